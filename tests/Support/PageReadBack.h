#pragma once

// Reads the first page of a PDF back into a 96 x 96 bitmap over white, as poppler draws it, and
// draws what it should show onto another alike.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/DrawingContext.h"
#include "Platform/PdfDocument.h"
#include "Platform/Surface.h"

namespace testsupport {

inline void drawPdfPageOnWhite(const std::vector<std::uint8_t>& pdf, pf::Surface& picture)
{
  const auto document = pf::PdfDocument::fromData(pdf);
  EXPECT_NE(document, nullptr) << "the page does not read back";
  if (document == nullptr) {
    return;
  }
  pf::DrawingContext context(picture);
  context.setFillColor(1, 1, 1, 1);
  context.fillRect({0, 0, 96, 96});
  context.setTransform({1, 0, 0, -1, 0, 96});
  context.drawPdfPage(*document, 0, {0, 0, 96, 96}, 1.0);
}

// A 96 x 96 bitmap of white with what `draw` draws on it: what a page read back should show.
template <typename Draw>
pf::Surface drawnOnWhite(Draw&& draw)
{
  pf::Surface picture = *pf::Surface::bitmap(96, 96);
  {
    pf::DrawingContext context(picture);
    context.setFillColor(1, 1, 1, 1);
    context.fillRect({0, 0, 96, 96});
    draw(context);
  }
  return picture;
}

}  // namespace testsupport

#pragma once

// Reads the first page of a PDF back into a 96 x 96 bitmap over white, as poppler draws it.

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

}  // namespace testsupport

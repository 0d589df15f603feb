#pragma once

// Reads the first page of a PDF back into a 96 x 96 bitmap over white, as poppler draws it, draws
// what it should show onto another alike, and tells how far two such pictures lie apart.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// How far two pictures of 96 x 96 lie apart over the square of rows and columns from `from` to
// `to`: the mean of the differences of their colour components (and of alpha where `alpha`) and
// the largest of them.
struct PictureDifference {
  double mean = 0.0;
  int most = 0;
};

inline PictureDifference pictureDifference(const pf::Surface& a, const pf::Surface& b, bool alpha = false,
                                           int from = 0, int to = 96)
{
  const int components = alpha ? 4 : 3;
  double sum = 0.0;
  int most = 0;
  for (int y = from; y < to; ++y) {
    for (int x = from; x < to; ++x) {
      const std::uint32_t p = a.bitmap()->row(y)[x];
      const std::uint32_t q = b.bitmap()->row(y)[x];
      for (int shift = 0; shift < components * 8; shift += 8) {
        const int d = std::abs(static_cast<int>((p >> shift) & 0xff) - static_cast<int>((q >> shift) & 0xff));
        sum += d;
        most = std::max(most, d);
      }
    }
  }
  const double side = to - from;
  return {sum / (side * side * components), most};
}

}  // namespace testsupport

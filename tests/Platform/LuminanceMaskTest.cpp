#include "Platform/DrawingContext.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "Platform/AlphaMask.h"
#include "Platform/Bitmap.h"
#include "Platform/PdfDocument.h"
#include "Platform/Surface.h"
#include "DrawingTestSupport.h"

namespace {

using drawingtest::kRed;
using drawingtest::kTransparent;
using drawingtest::pixelNear;
using drawingtest::Rgba8;

// A luminance mask shows by the mask's luminance times its alpha: white shows, grey shows in
// part, black and transparent hide. On a PDF page, whose masks Cairo can only write by alpha,
// the mask arrives as a bitmap of its luminance, in its place under the transformation.
TEST(DrawingLuminanceMask, ShowsByLuminanceOnBitmapsAndPdfPages)
{
  const auto draw = [](pf::DrawingContext& context) {
    context.scale(2.0, 2.0);  // the mask must land where the user space puts it
    context.beginMaskedGroup();
    context.setFillColor(1, 0, 0, 1);
    context.fillRect({0, 0, 40, 20});
    context.beginMask(pf::DrawingContext::MaskMode::Luminance);
    context.setFillColor(1, 1, 1, 1);
    context.fillRect({0, 0, 10, 20});
    context.setFillColor(0.5, 0.5, 0.5, 1);
    context.fillRect({10, 0, 10, 20});
    context.setFillColor(0, 0, 0, 1);
    context.fillRect({20, 0, 10, 20});
    context.setFillColor(1, 1, 1, 0.5);
    context.fillRect({30, 0, 10, 20});
    context.endMaskedGroup();
  };
  // Grey 0.5 is level 128 of 255 in every channel, so its luminance is 128 too.
  const std::uint8_t grey = static_cast<std::uint8_t>(pf::AlphaMask::luminanceLevel(128, 128, 128));
  const struct {
    int x;
    Rgba8 expected;
  } columns[] = {{10, kRed}, {30, {255, 0, 0, grey}}, {50, kTransparent}, {70, {255, 0, 0, 128}}};

  auto bitmap = pf::Surface::bitmap(80, 40);
  ASSERT_TRUE(bitmap);
  {
    pf::DrawingContext context(*bitmap);
    draw(context);
  }
  auto pdf = pf::Surface::pdf({80, 40});
  ASSERT_TRUE(pdf);
  {
    pf::DrawingContext context(*pdf);
    draw(context);
  }
  ASSERT_TRUE(pdf->finish());
  const auto document = pf::PdfDocument::fromData(pdf->data());
  ASSERT_NE(document, nullptr);
  auto pdfPixels = pf::Surface::bitmap(80, 40);
  {
    pf::DrawingContext context(*pdfPixels);
    context.setTransform({1, 0, 0, -1, 0, 40});
    context.drawPdfPage(*document, 0, {0, 0, 80, 40}, 1.0);
  }
  for (const auto& column : columns) {
    SCOPED_TRACE(column.x);
    EXPECT_TRUE(pixelNear(*bitmap, column.x, 20, column.expected));
    EXPECT_TRUE(pixelNear(*pdfPixels, column.x, 20, column.expected, 4));
  }
}

}  // namespace

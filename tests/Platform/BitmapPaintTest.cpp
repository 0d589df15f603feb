#include "Platform/DrawingContext.h"

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Platform/PdfDocument.h"
#include "Platform/Surface.h"
#include "DrawingTestSupport.h"

namespace {

using drawingtest::DrawingFixture;
using drawingtest::kBlue;
using drawingtest::kRed;
using drawingtest::kTransparent;
using drawingtest::pixelNear;

TEST_F(DrawingFixture, DrawsBitmapsYUpInTheirBox)
{
  auto bitmap = pf::Bitmap::create(2, 2);
  bitmap->setPixel(0, 0, kRed);  // top row red
  bitmap->setPixel(1, 0, kRed);
  bitmap->setPixel(0, 1, kBlue);  // bottom row blue
  bitmap->setPixel(1, 1, kBlue);
  context_.drawBitmap(*bitmap, {0, 0, 20, 20}, 1.0);
  // y-up in a y-down space: the top row lands at the box's maximum y (the bottom here).
  EXPECT_TRUE(pixelNear(surface_, 10, 2, kBlue));
  EXPECT_TRUE(pixelNear(surface_, 10, 17, kRed));
  EXPECT_TRUE(pixelNear(surface_, 0, 19, kRed));  // crisp to the edge

  // Under a flip (as an importer does) it is upright, and the opacity applies.
  context_.clear();
  context_.setTransform(pf::AffineTransform(1, 0, 0, -1, 0, 20));
  context_.drawBitmap(*bitmap, {0, 10, 20, 10}, 0.5);
  EXPECT_TRUE(pixelNear(surface_, 10, 2, {255, 0, 0, 128}, 2));
  EXPECT_TRUE(pixelNear(surface_, 10, 8, {0, 0, 255, 128}, 2));
  EXPECT_TRUE(pixelNear(surface_, 10, 15, kTransparent));
}

// A bitmap's pixels repeat as a tile too, at whatever size the transform gives them: 4 pixels
// shown as 10 units repeat every 10, not every 4.
TEST_F(DrawingFixture, RepeatsBitmapTilesAtTheirPlacedSize)
{
  std::optional<pf::Surface> tile = pf::Surface::bitmap(4, 4);
  ASSERT_TRUE(tile);
  {
    pf::DrawingContext tileContext(*tile);
    tileContext.setFillColor(0, 0, 1, 1);
    tileContext.fillRect({0, 0, 2, 4});
  }
  context_.drawTiledPattern(*tile, pf::AffineTransform::scaling(2.5, 2.5));
  for (const int x : {2, 12}) {
    EXPECT_TRUE(pixelNear(surface_, x, 5, kBlue)) << x;
  }
  for (const int x : {7, 17}) {
    EXPECT_TRUE(pixelNear(surface_, x, 5, kTransparent)) << x;
  }
}

// A picture used many times goes into a PDF once, placed where each use puts it; a plain bitmap
// reference is still copied for each draw.
TEST(DrawingSurface, ASharedBitmapDrawnManyTimesIsEmbeddedOnce)
{
  auto noise = std::make_shared<pf::Bitmap>(*pf::Bitmap::create(200, 200));
  std::mt19937 random(7);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) {
      const auto grey = static_cast<std::uint8_t>(random() & 0xFF);
      noise->setPixel(x, y, {grey, grey, grey, 255});
    }
  }
  const std::shared_ptr<const pf::Bitmap> shared = noise;
  const auto pdfOf = [&](int uses, bool byReference) {
    auto surface = pf::Surface::pdf({20.0 * uses, 20});
    {
      pf::DrawingContext context(*surface);
      for (int i = 0; i < uses; ++i) {
        if (byReference) {
          context.drawBitmap(*shared, {20.0 * i, 0, 20, 20}, 1.0);
        } else {
          context.drawBitmap(shared, {20.0 * i, 0, 20, 20}, 1.0);
        }
      }
    }
    EXPECT_TRUE(surface->finish());
    return surface->data();
  };
  const std::vector<std::uint8_t> once = pdfOf(1, false);
  const std::vector<std::uint8_t> twenty = pdfOf(20, false);
  EXPECT_LT(twenty.size(), once.size() * 2) << "the picture was written more than once";
  EXPECT_GT(pdfOf(20, true).size(), once.size() * 10);

  const auto document = pf::PdfDocument::fromData(twenty);
  ASSERT_NE(document, nullptr);
  auto pixels = pf::Surface::bitmap(400, 20);
  {
    pf::DrawingContext context(*pixels);
    context.setTransform({1, 0, 0, -1, 0, 20});
    context.drawPdfPage(*document, 0, {0, 0, 400, 20}, 1.0);
  }
  for (const int x : {5, 205, 395}) {
    EXPECT_EQ(pixels->bitmap()->pixel(x, 10).alpha, 255) << "no picture at " << x;
  }
}

}  // namespace

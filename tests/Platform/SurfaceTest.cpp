#include "Platform/Surface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

#include "Platform/Bitmap.h"
#include "Platform/DrawingContext.h"
#include "Platform/PdfDocument.h"
#include "DrawingTestSupport.h"

namespace {

using drawingtest::kBlue;
using drawingtest::kRed;
using drawingtest::kTransparent;
using drawingtest::pixelNear;
using drawingtest::QuietLog;
using drawingtest::Rgba8;

TEST(DrawingSurface, WritesPdfPagesOfTheGivenSize)
{
  auto surface = pf::Surface::pdf({200, 100});
  ASSERT_TRUE(surface.has_value());
  {
    pf::DrawingContext context(*surface);
    EXPECT_FALSE(context.isRaster());
    context.setFillColor(1, 0, 0, 1);
    context.fillRect({0, 0, 100, 50});  // top-left quarter
    auto bitmap = pf::Bitmap::create(1, 1);
    bitmap->setPixel(0, 0, kBlue);
    context.drawBitmap(*bitmap, {100, 50, 100, 50}, 1.0);  // bottom-right quarter
  }
  ASSERT_TRUE(surface->finish());
  const auto document = pf::PdfDocument::fromData(surface->data());
  ASSERT_NE(document, nullptr);
  ASSERT_EQ(document->pageCount(), 1);
  EXPECT_EQ(*document->pageSize(0), pf::Size(200, 100));

  // Read back by drawing the page upright into pixels.
  auto pixels = pf::Surface::bitmap(200, 100);
  {
    pf::DrawingContext context(*pixels);
    context.setTransform({1, 0, 0, -1, 0, 100});
    context.drawPdfPage(*document, 0, {0, 0, 200, 100}, 1.0);
  }
  EXPECT_TRUE(pixelNear(*pixels, 20, 20, kRed));
  EXPECT_TRUE(pixelNear(*pixels, 180, 80, kBlue));
  EXPECT_TRUE(pixelNear(*pixels, 180, 20, kTransparent));
}

TEST(DrawingSurface, EpsBoundingBoxIsThePage)
{
  auto surface = pf::Surface::eps({200, 100});
  ASSERT_TRUE(surface.has_value());
  {
    pf::DrawingContext context(*surface);
    context.fillRect({10, 10, 20, 20});
  }
  ASSERT_TRUE(surface->finish());
  const std::string text(surface->data().begin(), surface->data().end());
  EXPECT_EQ(text.rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0u);
  EXPECT_NE(text.find("%%BoundingBox: 0 0 200 100\n"), std::string::npos);
  EXPECT_EQ(text.find("%%BoundingBox: 10"), std::string::npos);
}

TEST(DrawingSurface, RefusesBadSizesAndUnwritableFiles)
{
  QuietLog quiet;
  EXPECT_FALSE(pf::Surface::pdf({0, 100}).has_value());
  EXPECT_FALSE(pf::Surface::eps({std::numeric_limits<double>::quiet_NaN(), 10}).has_value());
  EXPECT_FALSE(pf::Surface::bitmap(0, 5).has_value());
  EXPECT_FALSE(pf::Surface::bitmap(40000, 40000).has_value());

  auto surface = pf::Surface::pdfFile("/nonexistent-folder/out.pdf", {10, 10});
  ASSERT_TRUE(surface.has_value());
  EXPECT_FALSE(surface->finish());
  EXPECT_FALSE(surface->finish());  // twice
}

TEST(DrawingSurface, HandsItsPixelsBackWithoutACopy)
{
  auto surface = pf::Surface::bitmap(4, 3);
  ASSERT_TRUE(surface.has_value());
  const std::uint32_t* memory = surface->bitmap()->data();
  {
    pf::DrawingContext context(*surface);
    context.setFillColor(pf::Color::rgb(0, 0, 1));
    context.fillRect({0, 0, 2, 3});
  }
  std::optional<pf::Bitmap> pixels = std::move(*surface).takeBitmap();
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(pixels->data(), memory);
  EXPECT_EQ(pixels->pixel(1, 1), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(pixels->pixel(3, 1), (Rgba8{0, 0, 0, 0}));

  // Drawn into again through a new surface on the same memory.
  pf::Surface again = pf::Surface::onBitmap(std::move(*pixels));
  EXPECT_EQ(again.bitmap()->data(), memory);
  EXPECT_FALSE(std::move(*pf::Surface::pdf({10, 10})).takeBitmap().has_value());
}

TEST(DrawingSurface, BandsOfOneBitmapDrawTheWholePicture)
{
  // An anti-aliased circle and a rotated square across band edges, drawn whole and in bands of
  // 7, 6 and 7 rows (each band on a surface and a context of its own): the same pixels.
  const auto draw = [](pf::DrawingContext& context) {
    context.setFillColor(1, 0, 0, 0.8);
    context.fillPath(pf::Path().addEllipse({2.3, 3.1, 14.2, 13.7}));
    context.rotate(0.4);
    context.setFillColor(0, 0, 1, 0.5);
    context.fillRect({8, 2, 9, 9});
  };
  auto whole = pf::Bitmap::create(20, 20);
  auto banded = pf::Bitmap::create(20, 20);
  ASSERT_TRUE(whole && banded);
  {
    pf::Surface surface = pf::Surface::onBitmapRows(*whole, 0, 20);
    pf::DrawingContext context(surface);
    draw(context);
  }
  for (const auto& [first, rows] : {std::pair{0, 7}, std::pair{7, 6}, std::pair{13, 7}}) {
    pf::Surface surface = pf::Surface::onBitmapRows(*banded, first, rows);
    EXPECT_EQ(surface.bitmap(), nullptr);  // not the surface's own pixels
    pf::DrawingContext context(surface);
    draw(context);
    surface.flush();
  }
  EXPECT_EQ(std::memcmp(whole->data(), banded->data(), whole->byteCount()), 0);

  // Rows outside the bitmap are cut off; a band with none left draws nothing.
  for (const auto& [first, rows] : {std::pair{18, 10}, std::pair{-5, 7}, std::pair{25, 3}, std::pair{4, -1}}) {
    SCOPED_TRACE(first);
    auto bitmap = pf::Bitmap::create(20, 20);
    pf::Surface surface = pf::Surface::onBitmapRows(*bitmap, first, rows);
    pf::DrawingContext context(surface);
    context.setFillColor(pf::Color::rgb(0, 0, 1));
    context.fillRect({0, -100, 20, 300});
    surface.flush();
    const int from = std::clamp(first, 0, 20);
    const int to = std::clamp(first + std::max(rows, 0), 0, 20);
    for (int y = 0; y < 20; ++y) {
      EXPECT_EQ(bitmap->pixel(10, y).alpha, (y >= from && y < to) ? 255 : 0) << y;
    }
  }
}

TEST(DrawingSurface, WritesFilesOnlyWhenFinished)
{
  const std::string path = ::testing::TempDir() + "drawing-surface-test.pdf";
  std::remove(path.c_str());
  {
    auto unfinished = pf::Surface::pdfFile(path, {10, 10});
    ASSERT_TRUE(unfinished.has_value());
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  auto surface = pf::Surface::pdfFile(path, {10, 10});
  ASSERT_TRUE(surface->finish());
  EXPECT_EQ(::access(path.c_str(), F_OK), 0);
  std::remove(path.c_str());
}

// An EPS page turns what is translucent into a picture at 300 pixels an inch, drawn whole in
// memory: a page of 3000 points a side with one translucent square over a circle took 10 s and
// 1.7 GB. A page that large has its picture drawn coarser, within 9 million pixels; a page of
// ordinary size keeps 300 pixels an inch.
TEST(DrawingSurface, ALargeEpsPageTurnsWhatIsTranslucentIntoAPictureOfBoundedPixels)
{
  const struct {
    double side;  // points
    double resolution;
  } cases[] = {{600, 300}, {3000, 300 * std::sqrt(9.0 * 1024 * 1024) / (3000 * 300 / 72.0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    pf::Surface page = *pf::Surface::eps({c.side, c.side});
    EXPECT_NEAR(page.fallbackPixelsPerInch(), c.resolution, 0.01);
    {
      pf::DrawingContext context(page);
      context.setFillColor(0, 0, 1, 1);
      context.fillPath(pf::Path().addEllipse({0, 0, c.side / 2, c.side / 2}));
      context.setFillColor(1, 0, 0, 0.5);
      context.fillRect({c.side / 8, c.side / 8, c.side / 4, c.side / 4});
    }
    ASSERT_TRUE(page.finish());
    const std::string eps(page.data().begin(), page.data().end());
    // Cairo notes each picture's box and resolution, then writes its size.
    const std::size_t note = eps.find("% Fallback Image:");
    ASSERT_NE(note, std::string::npos) << "nothing was turned into pixels";
    int ppi = 0;
    ASSERT_EQ(std::sscanf(eps.c_str() + eps.find("res=", note), "res=%dppi", &ppi), 1);
    EXPECT_NEAR(ppi, c.resolution, 1.0);
    int width = 0;
    int height = 0;
    ASSERT_EQ(std::sscanf(eps.c_str() + eps.find("/Width", note), "/Width %d", &width), 1);
    ASSERT_EQ(std::sscanf(eps.c_str() + eps.find("/Height", note), "/Height %d", &height), 1);
    EXPECT_NEAR(width, c.side / 4 * c.resolution / 72.0, 2.0);
    EXPECT_NEAR(height, c.side / 4 * c.resolution / 72.0, 2.0);
  }
}

}  // namespace

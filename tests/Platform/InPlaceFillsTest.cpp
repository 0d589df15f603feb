#include "Platform/DrawingContext.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Platform/Surface.h"
#include "DrawingTestSupport.h"

namespace {

using drawingtest::kBlue;
using drawingtest::kRed;
using drawingtest::kTransparent;
using drawingtest::pixelNear;

// Fills that wait to be drawn together must give exactly the pixels of fills drawn one by one:
// anti-aliased edges at fractional positions, curves, rotation, both fill rules, translucent
// colours, and shapes that overlap or share pixels (those must not be merged).
TEST(DeferredFills, DrawTheSamePixelsAsOrdinaryFills)
{
  struct Fill {
    pf::Path path;
    pf::AffineTransform transform;
    pf::FillRule rule;
    pf::Color color;
  };
  const pf::Path square = pf::Path().addRect({-3.5, -3.5, 7, 7});
  const pf::Path circle = pf::Path().addEllipse({-4.2, -3.1, 8.4, 6.2});
  pf::Path ring = pf::Path().addEllipse({-6, -6, 12, 12});
  ring.addEllipse({-3, -3, 6, 6});
  const pf::Color red = pf::Color::rgb(0.8, 0.2, 0.1);
  const pf::Color translucent = pf::Color::rgb(0.1, 0.3, 0.8, 0.5);
  std::vector<std::pair<const char*, std::vector<Fill>>> scenes;
  std::vector<Fill> grid;
  for (int i = 0; i < 30; ++i) {
    grid.push_back({square, pf::AffineTransform::translation(5.25 + (i % 6) * 10.3, 5.6 + (i / 6) * 9.7),
                    pf::FillRule::NonZero, i % 7 == 3 ? translucent : red});
  }
  scenes.emplace_back("grid, one colour change", grid);
  std::vector<Fill> shapes;
  for (int i = 0; i < 12; ++i) {
    const pf::AffineTransform t =
        pf::AffineTransform::translation(8.4 + (i % 4) * 15.1, 8.9 + (i / 4) * 16.3).rotated(0.37 * i).scaled(1.1, 0.8);
    shapes.push_back({i % 3 == 0 ? ring : circle, t, i % 2 == 0 ? pf::FillRule::EvenOdd : pf::FillRule::NonZero,
                      translucent});
  }
  scenes.emplace_back("curves, rotation, both rules", shapes);
  std::vector<Fill> touching;
  for (int i = 0; i < 10; ++i) {
    // Each overlaps or shares edge pixels with the one before.
    touching.push_back({square, pf::AffineTransform::translation(10.5 + i * (i % 2 == 0 ? 4.0 : 7.0), 20.25),
                        pf::FillRule::NonZero, translucent});
  }
  scenes.emplace_back("overlapping and abutting, translucent", touching);

  for (const auto& [name, fills] : scenes) {
    SCOPED_TRACE(name);
    pf::Surface ordinary = *pf::Surface::bitmap(70, 60);
    pf::Surface deferred = *pf::Surface::bitmap(70, 60);
    {
      pf::DrawingContext context(ordinary);
      for (const Fill& fill : fills) {
        const pf::DrawingContext::StateGuard guard(context);
        context.setTransform(fill.transform);
        context.setFillColor(fill.color);
        context.fillPath(fill.path, fill.rule);
      }
    }
    {
      pf::DrawingContext context(deferred);
      for (const Fill& fill : fills) {
        const pf::Rect box = fill.path.controlPointBounds()->applying(fill.transform).insetBy(-1, -1);
        ASSERT_TRUE(context.fillPathDeferred(fill.path, fill.transform, fill.rule, fill.color, box));
      }
    }
    ASSERT_EQ(std::memcmp(ordinary.bitmap()->data(), deferred.bitmap()->data(), ordinary.bitmap()->byteCount()), 0);
  }
}

// Axis-aligned rectangles are written into the pixels without Cairo (see fillBoxInPlace): they
// must come out exactly as Cairo's own fills, whatever the edges' fractions, the colour (opaque,
// translucent, almost clear or almost opaque), the pixels below (clear, cleared again, drawn
// over), the rectangle's turning sense and transformation (scaled, quarter-turned, or turned a
// little, which Cairo draws), partly off the surface, and on a band of rows with an offset.
TEST(DeferredFills, RectanglesMatchCairoPixelForPixel)
{
  struct Fill {
    pf::Path path;
    pf::AffineTransform transform;
    pf::Color color;
  };
  std::mt19937 random(20261211);
  const auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  const pf::Color colours[] = {pf::Color::rgb(0.8, 0.2, 0.1), pf::Color::rgb(0.1, 0.3, 0.8, 0.5),
                               pf::Color::rgb(0.9, 0.9, 0.2, 0.003), pf::Color::rgb(0.3, 0.6, 0.5, 0.998),
                               pf::Color::rgb(0.2, 0.7, 0.3, 0.27), pf::Color::rgb(1, 1, 1)};
  std::vector<Fill> fills;
  for (int i = 0; i < 400; ++i) {
    const double width = i % 9 == 0 ? uniform(0.01, 0.9) : uniform(0.3, 14);
    const double height = i % 11 == 0 ? uniform(0.01, 0.9) : uniform(0.3, 14);
    pf::Path path = pf::Path().addRect({-width / 2, -height / 2, width, height});
    if (i % 4 == 1) {
      // The other turning sense, closed by a line back to the start.
      path = pf::Path()
                 .moveTo({-width / 2, -height / 2})
                 .lineTo({-width / 2, height / 2})
                 .lineTo({width / 2, height / 2})
                 .lineTo({width / 2, -height / 2})
                 .lineTo({-width / 2, -height / 2})
                 .closeSubpath();
    }
    // Positions on Cairo's 1/256 grid now and then (ties of its rounding), else anywhere; some
    // partly off the 64 x 60 surface.
    const double x = i % 5 == 0 ? std::round(uniform(-4, 68) * 512) / 512 : uniform(-4, 68);
    const double y = i % 7 == 0 ? std::round(uniform(-4, 64) * 512) / 512 : uniform(-4, 64);
    pf::AffineTransform transform = pf::AffineTransform::translation(x, y);
    if (i % 3 == 0) {
      transform = transform.scaled(uniform(0.5, 2), uniform(0.5, 2));
    }
    if (i % 13 == 0) {
      transform = transform.rotated(std::numbers::pi / 2);
    } else if (i % 17 == 0) {
      transform = transform.rotated(0.3);
    }
    fills.push_back({std::move(path), transform, colours[static_cast<std::size_t>(i) % std::size(colours)]});
  }
  // Drawn onto the rows 10 to 69 of an 64 x 80 bitmap: from clear, cleared again half way, and
  // over a background that Cairo drew.
  for (const int start : {0, 1, 2}) {
    SCOPED_TRACE(start);
    auto ordinary = pf::Bitmap::create(64, 80);
    auto deferred = pf::Bitmap::create(64, 80);
    ASSERT_TRUE(ordinary && deferred);
    for (pf::Bitmap* bitmap : {&*ordinary, &*deferred}) {
      const bool byCairo = bitmap == &*ordinary;
      pf::Surface surface = pf::Surface::onBitmapRows(*bitmap, 10, 60);
      pf::DrawingContext context(surface);
      if (start == 2) {
        context.setFillColor(pf::Color::rgb(0.4, 0.5, 0.6, 0.6));
        context.fillRect({3.3, 12.7, 50.1, 40.2});
      }
      for (std::size_t index = 0; index < fills.size(); ++index) {
        if (start == 1 && index == fills.size() / 2) {
          context.clear();
        }
        const Fill& fill = fills[index];
        if (byCairo) {
          const pf::DrawingContext::StateGuard guard(context);
          context.setTransform(fill.transform);
          context.setFillColor(fill.color);
          context.fillPath(fill.path);
        } else {
          const pf::Rect box = fill.path.controlPointBounds()->applying(fill.transform).insetBy(-1, -1);
          ASSERT_TRUE(context.fillPathDeferred(fill.path, fill.transform, pf::FillRule::NonZero, fill.color, box));
        }
      }
    }
    for (int row = 0; row < 80; ++row) {
      ASSERT_EQ(std::memcmp(ordinary->row(row).data(), deferred->row(row).data(), 64 * 4), 0) << "row " << row;
    }
  }
}

TEST(DeferredFills, AreDrawnBeforeTheStateChangesAndNotOnVectorSurfaces)
{
  const pf::Path square = pf::Path().addRect({0, 0, 10, 10});
  const pf::Color red = pf::Color::rgb(1, 0, 0);
  pf::Surface surface = *pf::Surface::bitmap(20, 20);
  pf::DrawingContext context(surface);
  context.translate(2, 0);
  ASSERT_TRUE(context.fillPathDeferred(square, pf::AffineTransform::translation(5, 5), pf::FillRule::NonZero, red,
                                       {4, 4, 12, 12}));
  // The transformation the context reports is its own, not the waiting fill's.
  EXPECT_EQ(context.transform(), pf::AffineTransform::translation(2, 0));
  // A clip made afterwards does not cut the waiting fill, and later drawing keeps the
  // context's transformation.
  context.clipToRect({0, 0, 3, 3});
  EXPECT_TRUE(pixelNear(surface, 10, 10, kRed));
  context.setFillColor(0, 0, 1, 1);
  context.fillRect({-2, 0, 20, 20});
  EXPECT_TRUE(pixelNear(surface, 3, 1, kBlue));
  EXPECT_TRUE(pixelNear(surface, 1, 1, kTransparent));
  EXPECT_TRUE(pixelNear(surface, 4, 4, kTransparent));

  // Refused, drawing nothing: what the ordinary calls refuse, and a box that is not finite.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  pf::Surface other = *pf::Surface::bitmap(20, 20);
  pf::DrawingContext fresh(other);
  EXPECT_FALSE(fresh.fillPathDeferred(square, pf::AffineTransform(0, 0, 0, 0, 1, 1), pf::FillRule::NonZero, red,
                                      {0, 0, 10, 10}));
  EXPECT_FALSE(fresh.fillPathDeferred(pf::Path().addRect({0, 0, nan, 1}), {}, pf::FillRule::NonZero, red,
                                      {0, 0, 10, 10}));
  EXPECT_FALSE(fresh.fillPathDeferred(square, {}, pf::FillRule::NonZero, red, {0, 0, nan, 10}));
  fresh.flushFills();
  EXPECT_TRUE(pixelNear(other, 5, 5, kTransparent));
  std::optional<pf::Surface> pdf = pf::Surface::pdf({20, 20});
  ASSERT_TRUE(pdf);
  pf::DrawingContext vector(*pdf);
  EXPECT_FALSE(vector.fillPathDeferred(square, {}, pf::FillRule::NonZero, red, {0, 0, 10, 10}));
}

TEST(DeferredFills, ABatchCrossingEachRowThousandsOfTimesIsSweptNotHandedToCairo)
{
  // 800 circles retracing one another: few elements each, but together every row of the
  // circle is crossed 1,600 times, which Cairo's scan conversion would keep sorted row by row.
  pf::Path retraced;
  for (int i = 0; i < 800; ++i) {
    retraced.addEllipse({20 + 0.01 * i, 20, 360, 360});
  }
  const pf::Path square = pf::Path().addRect({0, 0, 4, 4});
  const pf::Color red = pf::Color::rgb(1, 0, 0);
  pf::Surface surface = *pf::Surface::bitmap(400, 400);
  pf::DrawingContext context(surface);
  ASSERT_TRUE(context.fillPathDeferred(square, pf::AffineTransform::translation(1, 1), pf::FillRule::NonZero, red,
                                       {0, 0, 6, 6}));
  context.flushFills();
  EXPECT_EQ(context.denseBatchesDrawn(), 0);  // an ordinary batch goes to Cairo
  ASSERT_TRUE(context.fillPathDeferred(retraced, {}, pf::FillRule::NonZero, red, {19, 19, 370, 362}));
  context.flushFills();
  EXPECT_EQ(context.denseBatchesDrawn(), 1);
  EXPECT_TRUE(pixelNear(surface, 2, 2, kRed));
  EXPECT_TRUE(pixelNear(surface, 200, 200, kRed));
  EXPECT_TRUE(pixelNear(surface, 25, 25, kTransparent));
  EXPECT_TRUE(pixelNear(surface, 395, 395, kTransparent));
}

}  // namespace

namespace {

// A clip to whole rows keeps rectangles written in place: cut to the rows, they give the pixels
// Cairo gives them under the same clip, on a band of rows with an offset, the rows outside left
// as they were; other fills under it are Cairo's.
TEST(DeferredFills, RectanglesClippedToRowsMatchCairo)
{
  std::mt19937 random(20261218);
  const auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  struct Fill {
    pf::Rect rect;
    pf::Color color;
    int firstRow;
    int endRow;
  };
  std::vector<Fill> fills;
  for (int i = 0; i < 200; ++i) {
    const int first = 8 + static_cast<int>(uniform(0, 40));
    fills.push_back({pf::Rect(uniform(-5, 60), uniform(5, 70), uniform(0.3, 30), uniform(0.3, 30)),
                     i % 3 == 0 ? pf::Color::rgb(0.1, 0.3, 0.8, 0.5) : pf::Color::rgb(0.8, 0.2, 0.1),
                     first, first + static_cast<int>(uniform(0, 25))});
  }
  auto byCairo = pf::Bitmap::create(64, 80);
  auto inPlace = pf::Bitmap::create(64, 80);
  ASSERT_TRUE(byCairo && inPlace);
  for (pf::Bitmap* bitmap : {&*byCairo, &*inPlace}) {
    pf::Surface surface = pf::Surface::onBitmapRows(*bitmap, 10, 60);
    pf::DrawingContext context(surface);
    context.setFillColor(pf::Color::rgb(0.4, 0.5, 0.6, 0.6));
    context.fillRect({0, 0, 64, 80});
    for (const Fill& fill : fills) {
      const pf::DrawingContext::StateGuard guard(context);
      context.clipToRows(fill.firstRow, fill.endRow);
      const pf::Path path = pf::Path().addRect(fill.rect);
      if (bitmap == &*byCairo) {
        context.setFillColor(fill.color);
        context.fillPath(path);
      } else {
        ASSERT_TRUE(context.fillPathDeferred(path, pf::AffineTransform::identity(), pf::FillRule::NonZero, fill.color,
                                             fill.rect.insetBy(-1, -1)));
      }
    }
  }
  for (int row = 0; row < 80; ++row) {
    ASSERT_EQ(std::memcmp(byCairo->row(row).data(), inPlace->row(row).data(), 64 * 4), 0) << "row " << row;
  }
}

}  // namespace

namespace {

// A translucent colour laid whole again and again brings every pixel to one value: after the
// fills settlingOf answers, whatever was below, the pixel is the one it answers. An opaque colour
// takes one fill; a colour whose steps stop at a value or its neighbour settles nothing.
TEST(DeferredFills, ATranslucentColourLaidOftenEnoughSettlesEveryPixel)
{
  const std::optional<pf::DrawingContext::Settling> opaque = pf::DrawingContext::settlingOf(pf::Color::rgb(0.3, 0.6, 0.9), 64);
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->fills, 1);
  EXPECT_FALSE(pf::DrawingContext::settlingOf(pf::Color::rgb(0.1, 0.6, 0.3, 0.45), 64));
  const pf::Color grey = pf::Color::rgb(0, 0, 0, 0.5);
  const std::optional<pf::DrawingContext::Settling> settling = pf::DrawingContext::settlingOf(grey, 64);
  ASSERT_TRUE(settling);
  EXPECT_GT(settling->fills, 1);
  for (const pf::Color below : {pf::Color::rgb(1, 1, 1), pf::Color::rgb(0.2, 0.9, 0.4, 0.3), pf::Color::rgb(0, 0, 0, 0)}) {
    SCOPED_TRACE(below.description());
    pf::Surface surface = *pf::Surface::bitmap(4, 4);
    {
      pf::DrawingContext context(surface);
      context.setFillColor(below);
      context.fillRect({0, 0, 4, 4});
      context.setFillColor(grey);
      for (int fill = 0; fill < settling->fills; ++fill) {
        context.fillRect({-1, -1, 6, 6});
      }
    }
    surface.flush();
    EXPECT_EQ(surface.bitmap()->row(2)[2], settling->pixel);
  }
}

}  // namespace

#include "Platform/ConvexInterior.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Platform/DrawingContext.h"
#include "Platform/Surface.h"

namespace {

struct Shape {
  std::string name;
  pf::Path path;
  pf::AffineTransform transform;
};

pf::Path polygon(const std::vector<pf::Point>& points)
{
  pf::Path path;
  path.moveTo(points.front());
  for (std::size_t index = 1; index < points.size(); ++index) {
    path.lineTo(points[index]);
  }
  path.closeSubpath();
  return path;
}

// Every pixel whose square lies in the answered rectangle is painted whole by an opaque fill of
// the shape, whatever was below it: anti-aliased edges at fractional positions, curves, turned
// shapes, both turning senses, a circle whose points lie far beyond the bitmap, and rows that
// cut the shape or miss it.
TEST(ConvexInteriorRect, LiesWhereAnOpaqueFillPaintsEveryPixelWhole)
{
  const double huge = 4.0e9;
  const std::vector<Shape> shapes = {
      {"rectangle", pf::Path().addRect({-20.3, -11.7, 40.55, 23.1}), pf::AffineTransform::translation(40.2, 30.6)},
      {"rectangle turned 3 degrees", pf::Path().addRect({-25, -15, 50, 30}),
       pf::AffineTransform::translation(40, 30).rotated(3 * std::numbers::pi / 180)},
      {"ellipse", pf::Path().addEllipse({-30.2, -22.9, 60.4, 45.8}), pf::AffineTransform::translation(40.4, 30.1)},
      {"ellipse scaled and turned", pf::Path().addEllipse({-10, -10, 20, 20}),
       pf::AffineTransform::translation(41, 29).rotated(0.7).scaled(3.1, 1.7)},
      {"triangle, the other sense", polygon({{5.5, 3.2}, {12.1, 55.7}, {74.9, 40.3}}), pf::AffineTransform::identity()},
      {"circle far larger than the bitmap", pf::Path().addEllipse({-huge, -huge, 2 * huge, 2 * huge}),
       pf::AffineTransform::translation(huge * 0.7071 - 3, huge * 0.7071 - 5)},
  };
  const pf::Color paint = pf::Color::rgb(0.2, 0.6, 0.9);
  for (const Shape& shape : shapes) {
    for (const auto& [top, bottom] : {std::pair{0.0, 60.0}, std::pair{17.0, 23.0}, std::pair{2.0, 9.0}}) {
      SCOPED_TRACE(shape.name + " rows " + std::to_string(top) + "-" + std::to_string(bottom));
      const std::optional<pf::Rect> inside = pf::convexInteriorRect(shape.path, shape.transform, top, bottom, 0.5);
      if (!inside) {
        // Every shape has room across all the rows.
        EXPECT_NE(bottom - top, 60.0);
        continue;
      }
      EXPECT_GE(inside->minY(), top);
      EXPECT_LE(inside->maxY(), bottom);
      auto surface = pf::Surface::bitmap(80, 60);
      ASSERT_TRUE(surface);
      {
        pf::DrawingContext context(*surface);
        // A background of varied pixels, some clear, so that only a whole cover gives the colour.
        for (int y = 0; y < 60; y += 3) {
          context.setFillColor(pf::Color::rgb((y % 7) / 6.0, 0.3, 0.1, y % 2 == 0 ? 1.0 : 0.4));
          context.fillRect({0, static_cast<double>(y), 80, 2});
        }
        context.setTransform(shape.transform);
        context.setFillColor(paint);
        context.fillPath(shape.path);
      }
      surface->flush();
      const pf::Bitmap& bitmap = *surface->bitmap();
      auto reference = pf::Surface::bitmap(1, 1);
      ASSERT_TRUE(reference);
      {
        pf::DrawingContext context(*reference);
        context.setFillColor(paint);
        context.fillRect({-1, -1, 3, 3});
      }
      reference->flush();
      const std::uint32_t expected = reference->bitmap()->row(0)[0];
      long checked = 0;
      for (int y = static_cast<int>(std::ceil(inside->minY())); y + 1 <= inside->maxY() && y < 60; ++y) {
        for (int x = std::max(0, static_cast<int>(std::ceil(inside->minX()))); x + 1 <= inside->maxX() && x < 80; ++x) {
          ASSERT_EQ(bitmap.row(y)[static_cast<std::size_t>(x)], expected) << "pixel " << x << ", " << y;
          ++checked;
        }
      }
      EXPECT_GT(checked, 0);
    }
  }
}

// The rectangle is as large as the margin lets it be where that is plain: a rectangle's own, a
// circle's across the rows through its middle.
TEST(ConvexInteriorRect, TakesTheWholeInsideLessTheMargin)
{
  const std::optional<pf::Rect> box =
      pf::convexInteriorRect(pf::Path().addRect({10, 20, 30, 40}), pf::AffineTransform::identity(), 0, 100, 0.5);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->minX(), 10.5, 1e-9);
  EXPECT_NEAR(box->maxX(), 39.5, 1e-9);
  EXPECT_NEAR(box->minY(), 20.5, 1e-9);
  EXPECT_NEAR(box->maxY(), 59.5, 1e-9);
  // Rows 45 to 55 of a circle of radius 50 about (50, 50): the chord 5.5 from the middle.
  const std::optional<pf::Rect> band =
      pf::convexInteriorRect(pf::Path().addEllipse({0, 0, 100, 100}), pf::AffineTransform::identity(), 45, 55, 0.5);
  ASSERT_TRUE(band);
  const double half = std::sqrt(50.0 * 50.0 - 5.5 * 5.5);
  EXPECT_NEAR(band->minX(), 50 - half + 0.5, 0.05);
  EXPECT_NEAR(band->maxX(), 50 + half - 0.5, 0.05);
  EXPECT_DOUBLE_EQ(band->minY(), 45);
  EXPECT_DOUBLE_EQ(band->maxY(), 55);
}

// No answer where the inside is not known to be convex or has no room.
TEST(ConvexInteriorRect, RefusesWhatIsNotOneConvexOutline)
{
  pf::Path twoSquares = pf::Path().addRect({0, 0, 10, 10});
  twoSquares.addRect({20, 0, 10, 10});
  pf::Path star;
  for (int k = 0; k < 10; ++k) {
    const double radius = k % 2 == 0 ? 40 : 15;
    const double angle = k * std::numbers::pi / 5;
    const pf::Point p{50 + radius * std::sin(angle), 50 - radius * std::cos(angle)};
    k == 0 ? (void)star.moveTo(p) : (void)star.lineTo(p);
  }
  star.closeSubpath();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    pf::Path path;
    pf::AffineTransform transform;
  } cases[] = {
      {"two subpaths", twoSquares, pf::AffineTransform::identity()},
      {"a star", star, pf::AffineTransform::identity()},
      {"an L", polygon({{0, 0}, {60, 0}, {60, 20}, {20, 20}, {20, 60}, {0, 60}}), pf::AffineTransform::identity()},
      {"a bow tie", polygon({{0, 0}, {60, 60}, {60, 0}, {0, 60}}), pf::AffineTransform::identity()},
      {"wound twice", polygon({{50, 0}, {100, 50}, {50, 100}, {0, 50}, {50, 0}, {100, 50}, {50, 100}, {0, 50}}),
       pf::AffineTransform::identity()},
      {"a line", polygon({{0, 0}, {60, 60}}), pf::AffineTransform::identity()},
      {"a singular transformation", pf::Path().addRect({0, 0, 50, 50}), pf::AffineTransform(1, 0, 0, 0, 0, 0)},
      {"a point not finite", polygon({{0, 0}, {nan, 60}, {60, 0}}), pf::AffineTransform::identity()},
      {"thinner than twice the margin", pf::Path().addRect({0, 0, 100, 0.9}), pf::AffineTransform::identity()},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_FALSE(pf::convexInteriorRect(item.path, item.transform, 0, 100, 0.5));
  }
  // Rows that miss the shape.
  EXPECT_FALSE(pf::convexInteriorRect(pf::Path().addRect({0, 0, 50, 50}), pf::AffineTransform::identity(), 60, 90, 0.5));
}

}  // namespace

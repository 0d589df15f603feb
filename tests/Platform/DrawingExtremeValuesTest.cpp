// Values near the ends of a double (infinite sides, coordinates near 1e308) reaching the drawing
// code where it turns them into whole numbers: a page picture's size in pixels and the steps of a
// wide stroke's join. Each case once turned a NaN into an int.

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/PageBudgets.h"
#include "Platform/WideStrokeCover.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(DrawingExtremeValues, PagePicturesOfBoxesWithInfiniteOrHugeSidesHaveAFinitePositiveScaleOrNone)
{
  constexpr double kMostPixels = 16.0 * 1024.0 * 1024.0;
  struct Case {
    const char* name;
    pf::Rect box;
    bool pictured;
  };
  const Case cases[] = {
      {"an ordinary box", pf::Rect(0.5, 0.5, 10.0, 20.0), true},
      {"an infinite width", pf::Rect(0.0, 0.0, kInfinity, 10.0), false},
      {"an infinite height", pf::Rect(0.0, 0.0, 10.0, kInfinity), false},
      {"both sides infinite", pf::Rect(0.0, 0.0, kInfinity, kInfinity), false},
      {"a side from minus infinity", pf::Rect(-kInfinity, 0.0, kInfinity, 10.0), false},
      // Their area overflows: the scale comes from the sides' roots.
      {"sides of 1e308", pf::Rect(0.0, 0.0, 1e308, 1e308), true},
      {"a side of 1e308", pf::Rect(0.0, 0.0, 1e308, 1.0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<pf::detail::PagePicture> picture = pf::detail::pagePictureOf(c.box, 2.0, kMostPixels);
    ASSERT_EQ(picture.has_value(), c.pictured);
    if (!picture) {
      continue;
    }
    EXPECT_TRUE(std::isfinite(picture->scale));
    EXPECT_GT(picture->scale, 0.0);
    EXPECT_GE(picture->width, 1);
    EXPECT_GE(picture->height, 1);
    EXPECT_LE(picture->width, 32768);
    EXPECT_LE(picture->height, 32768);
    EXPECT_LE(static_cast<double>(picture->width) * picture->height, kMostPixels * 1.01 + 32768.0);
  }
  // The ordinary box keeps its resolution: from (0, 0) to (11, 21) at two pixels a unit.
  const std::optional<pf::detail::PagePicture> ordinary =
      pf::detail::pagePictureOf(pf::Rect(0.5, 0.5, 10.0, 20.0), 2.0, kMostPixels);
  ASSERT_TRUE(ordinary);
  EXPECT_EQ(ordinary->width, 22);
  EXPECT_EQ(ordinary->height, 42);
  EXPECT_EQ(ordinary->scale, 2.0);
}

TEST(DrawingExtremeValues, CornerTurnsOfDirectionsWhoseProductsOverflowAreTheTurnsOfTheirUnitVectors)
{
  struct Case {
    const char* name;
    pf::Point in;
    pf::Point out;
    double turn;  // NaN: none can be told
  };
  const double quarter = std::numbers::pi / 2;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"a left turn", {1.0, 0.0}, {0.0, 1.0}, quarter},
      {"straight on near 1e308", {1e308, 1e308}, {1e308, 1e308}, 0.0},
      {"a right turn near 1e308", {1e308, 1e308}, {1e308, -1e308}, -quarter},
      {"a left turn near 1e308", {1e308, -1e308}, {1e308, 1e308}, quarter},
      {"turning right back near 1e308", {1e308, 1e308}, {-1e308, -1e308}, std::numbers::pi},
      {"an infinite direction", {kInfinity, 0.0}, {1.0, 0.0}, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double turn = pf::detail::cornerTurn(c.in, c.out);
    if (std::isnan(c.turn)) {
      EXPECT_FALSE(std::isfinite(turn));
    } else {
      EXPECT_NEAR(std::abs(turn), std::abs(c.turn), 1e-12);
      if (c.turn != 0.0 && std::abs(c.turn) < std::numbers::pi) {
        EXPECT_EQ(turn > 0.0, c.turn > 0.0);
      }
    }
  }
}

// The area of a polygon, whichever way round.
double areaOf(const std::vector<pf::Point>& polygon)
{
  double twice = 0.0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const pf::Point& p = polygon[i];
    const pf::Point& q = polygon[(i + 1) % polygon.size()];
    twice += p.x * q.y - q.x * p.y;
  }
  return std::abs(twice) / 2;
}

// A stroke 20 wide turning right by a quarter turn, from north-east to south-east, at the origin:
// a box around its corner is covered wholly, the part beyond the ends of both lines by the join;
// a box north of the corner, beyond a bevel's edge (7.07 from the corner), not at all. The same
// at a scale where the lines, 1e158 long, overflow when their coordinates are multiplied.
TEST(DrawingExtremeValues, AWideStrokesJoinCoversItsCornerWhereTheProductsOfItsLinesOverflow)
{
  struct Case {
    const char* name;
    cairo_line_join_t join;
    pf::Rect box;  // at scale 1
    double uncovered;  // share of the box
  };
  const Case cases[] = {
      {"round join, box around the corner", CAIRO_LINE_JOIN_ROUND, pf::Rect(-0.5, -0.5, 1.0, 1.0), 0.0},
      {"mitred join, box around the corner", CAIRO_LINE_JOIN_MITER, pf::Rect(-0.5, -0.5, 1.0, 1.0), 0.0},
      {"bevelled join, box around the corner", CAIRO_LINE_JOIN_BEVEL, pf::Rect(-0.5, -0.5, 1.0, 1.0), 0.0},
      {"bevelled join, box beyond its edge", CAIRO_LINE_JOIN_BEVEL, pf::Rect(-0.5, 7.5, 1.0, 1.0), 1.0},
      {"mitred join, box within the miter", CAIRO_LINE_JOIN_MITER, pf::Rect(-0.5, 7.5, 1.0, 1.0), 0.0},
  };
  for (const double scale : {1.0, 1e150}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", scale " << scale);
      const double reach = 1e8 * scale;
      pf::detail::Polyline line;
      line.points = {{-reach, -reach}, {0.0, 0.0}, {reach, -reach}};
      const pf::Rect box(c.box.minX() * scale, c.box.minY() * scale, scale, scale);
      const double radius = 10.0 * scale;
      const pf::detail::WideJoins joins{c.join, 10.0, radius};
      double polygons = 0.0;
      const auto uncovered = pf::detail::uncoveredByWideStroke({line}, radius, CAIRO_LINE_CAP_BUTT, box, joins,
                                                               1e-6 * scale * scale, 1e9, polygons);
      ASSERT_TRUE(uncovered);
      double area = 0.0;
      for (const std::vector<pf::Point>& piece : *uncovered) {
        area += areaOf(piece);
      }
      EXPECT_NEAR(area / (scale * scale), c.uncovered, 1e-6);
    }
  }
}

}  // namespace

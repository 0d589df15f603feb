#include "MorvNode/Elements/StrokeOutline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Elements/PathParts.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "Platform/DrawingContext.h"
#include "Platform/Surface.h"
#include "RenderTestSupport.h"
#include "LongPathTestSupport.h"

namespace {

using longpathtest::AbortingRenderer;
using longpathtest::ContextRenderer;
using longpathtest::drawnInFourBands;
using longpathtest::ElementRendererTest;
using longpathtest::manySubpaths;
using longpathtest::shapesInGrid;
using longpathtest::wholePathAtOnce;
using rendertest::makePath;
using rendertest::Rgba8;

// The stroke of a long path is swept as the fill of its outline instead of stroked by the
// drawing library: its pixels are those of the whole path stroked at once, with every join and
// cap, across the bands of the pass, where subpaths run out of the bitmap, under a scale that is
// not the same across and down (the pen stays round on the device), and where subpaths overlap
// with a translucent colour (composited once, not once per subpath).
TEST_F(ElementRendererTest, TheStrokeOfALongPathIsSweptWithThePixelsOfTheWholeStroke)
{
  const pf::Rect canvas(0, 0, 300, 500);
  const auto star = [](pf::Path& path, pf::Point centre) {
    for (int corner = 0; corner < 10; ++corner) {
      const double angle = corner * std::numbers::pi / 5;
      const double radius = corner % 2 == 0 ? 4.2 : 1.2;
      const pf::Point at = centre + pf::Point(radius * std::sin(angle), -radius * std::cos(angle));
      corner == 0 ? path.moveTo(at) : path.lineTo(at);
    }
    path.closeSubpath();
  };
  const auto curve = [](pf::Path& path, pf::Point centre) {
    path.moveTo(centre + pf::Point(-3.5, 0));
    path.curveTo(centre + pf::Point(-3.5, -4), centre + pf::Point(3, -2), centre + pf::Point(3.5, 0));
    path.quadCurveTo(centre + pf::Point(0, 6), centre + pf::Point(-1, 1));
    path.lineTo(centre + pf::Point(-2, 1.5));
    path.curveTo(centre + pf::Point(-2, 0), centre + pf::Point(-3, 3), centre + pf::Point(-3.5, 0));
    path.closeSubpath();
  };
  const auto zigzag = [](pf::Path& path, pf::Point centre) {
    path.moveTo(centre + pf::Point(-4, 2));
    path.lineTo(centre + pf::Point(-2, -3));
    path.lineTo(centre + pf::Point(0, 2));
    path.lineTo(centre + pf::Point(2, -3));
    path.curveTo(centre + pf::Point(5, -3), centre + pf::Point(0, 4), centre + pf::Point(4, 4));
    path.moveTo(centre + pf::Point(-4, 4));
    path.quadCurveTo(centre + pf::Point(-1, 1), centre + pf::Point(1, 4));
    path.moveTo(centre + pf::Point(-4, -5.5));
    path.lineTo(centre + pf::Point(-1, -5));
    // A dot: a line of no length.
    path.moveTo(centre + pf::Point(4, -5));
    path.lineTo(centre + pf::Point(4, -5));
  };
  const auto waves = [](pf::Path& path, pf::Point top) {
    path.moveTo({top.x, 0});
    for (int step = 1; step <= 700; ++step) {
      const double y = step * 0.75;
      path.lineTo({top.x + 3 * std::sin(y / 7), y});
    }
  };
  const auto ring = [](pf::Path& path, pf::Point centre) {
    for (int side = 0; side < 900; ++side) {
      const double angle = side * 2 * std::numbers::pi / 900;
      const pf::Point at = centre + pf::Point(60 * std::cos(angle), 60 * std::sin(angle));
      side == 0 ? path.moveTo(at) : path.lineTo(at);
    }
    path.closeSubpath();
  };
  struct Case {
    const char* name;
    pf::Path path;
    double width;
    int cap;   // 0 butt, 1 square, 2 round
    int join;  // 0 miter, 1 round, 2 bevel
    double opacity;
    pf::Point stretch;  // the element's own scale across and down
    std::vector<double> scales;
  };
  const Case cases[] = {
      {"sharp stars, mitred (some beyond the limit)", shapesInGrid(canvas, 10, star), 0.8, 0, 0, 1, {1, 1},
       {0.3, 1, 4}},
      {"sharp stars, round", shapesInGrid(canvas, 10, star), 1.5, 0, 1, 1, {1, 1}, {1, 2.3}},
      {"sharp stars, bevelled", shapesInGrid(canvas, 10, star), 1.5, 0, 2, 1, {1, 1}, {1, 2.3}},
      {"closed curves, round, partly outside", shapesInGrid(pf::Rect(-60, -60, 420, 620), 9, curve), 1, 0, 1, 1,
       {1, 1}, {0.3, 1, 3.3}},
      {"open zigzags, butt", shapesInGrid(pf::Rect(-70, -70, 440, 640), 12, zigzag), 1.2, 0, 0, 1, {1, 1}, {1, 2.3}},
      {"open zigzags, square", shapesInGrid(pf::Rect(-70, -70, 440, 640), 12, zigzag), 1.2, 1, 2, 1, {1, 1}, {1, 2.3}},
      {"open zigzags, round", shapesInGrid(pf::Rect(-70, -70, 440, 640), 12, zigzag), 1.2, 2, 1, 1, {1, 1}, {1, 2.3}},
      {"long lines across the bands", shapesInGrid(pf::Rect(0, 0, 300, 12), 12, waves), 2, 2, 1, 1, {1, 1}, {1}},
      {"rings partly outside", shapesInGrid(pf::Rect(-100, -100, 500, 700), 140, ring), 3, 0, 0, 1, {1, 1}, {1}},
      {"stars under a stretch", shapesInGrid(canvas, 10, star), 1, 0, 0, 1, {1.6, 0.55}, {1, 2.3}},
      {"overlapping polygons, translucent", manySubpaths(1400, 14, false), 1.5, 0, 0, 0.45, {1, 1}, {0.4, 1, 2}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(elementdrawing::drawsByParts(test.path));
    // Centred on the element's position, which its stretch keeps in place.
    auto element = makePath(test.path.transformed(pf::AffineTransform::identity().translated(-150, -250)),
                            {150, 250}, pf::Color::rgb(0, 0, 0));
    element->scaleX(test.stretch.x, test.stretch.y);
    element->setFillOpacity(0);
    element->setStrokeWidth(test.width);
    element->setStrokeOpacity(test.opacity);
    element->setStrokeColor(pf::Color::rgb(0.8, 0.1, 0.3));
    element->setStrokeEndCap(test.cap);
    element->setStrokeJoints(test.join);
    for (const double scale : test.scales) {
      SCOPED_TRACE(scale);
      const std::shared_ptr<const pf::Bitmap> parts = drawnInFourBands(element, scale);
      ASSERT_NE(parts, nullptr);
      const pf::Bitmap whole = wholePathAtOnce(*element, scale, parts->width(), parts->height());
      int worst = 0;
      long difference = 0;
      long touched = 0;  // channels of pixels that either stroke covers
      for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
          const Rgba8 a = whole.pixel(x, y);
          const Rgba8 b = parts->pixel(x, y);
          if (a.red == 255 && a.green == 255 && a.blue == 255 && b.red == 255 && b.green == 255 && b.blue == 255) {
            continue;
          }
          for (const int channel : {std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)}) {
            worst = std::max(worst, channel);
            difference += channel;
            touched += 1;
          }
        }
      }
      ASSERT_GT(touched, 0);
      const double mean = static_cast<double>(difference) / static_cast<double>(touched);
      // Over the pixels either stroke covers, the levels differ by about a level on average: the
      // sweep samples rows a fifteenth of a pixel apart where the library measures areas, and
      // curves are flattened within the same tolerance but not at the same points (thin curved
      // strokes, all edge pixels, differ most). At one pixel, a sliver between two strokes
      // thinner than the samples' spacing may be seen whole or missed.
      EXPECT_LE(mean, 2.5);
      EXPECT_LE(worst, 56);
    }

    // Not one path is handed to the library's stroke.
    std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 500);
    ASSERT_TRUE(surface.has_value());
    pf::DrawingContext context(*surface);
    ContextRenderer renderer(context, 1);
    element->render(renderer);
    EXPECT_EQ(context.mostPathElementsDrawn(), 0U);
  }
}

// The sweep of a long stroke asks whether its pass is aborted while it gathers the outlines of
// its subpaths (every few thousand of them) and before every row of pixels, and stops there:
// no band whose rows were not all swept is handed on.
TEST_F(ElementRendererTest, TheSweepOfALongStrokeStopsWithinARowWhenItsPassIsAborted)
{
  const elementdrawing::BandStroke stroke{1.5, pf::LineCap::Round, pf::LineJoin::Miter, 10};
  struct Case {
    const char* name;
    pf::Path path;
    pf::Rect area;
    int firstAborted;
    int bandsHanded;
  };
  // Small triangles, 19,200 of them in the first band of rows.
  const pf::Path strip = shapesInGrid(pf::Rect(0, 0, 300, 16), 0.5, [](pf::Path& path, pf::Point centre) {
    path.moveTo(centre + pf::Point(-0.2, 0.2));
    path.lineTo(centre + pf::Point(0, -0.2));
    path.lineTo(centre + pf::Point(0.2, 0.2));
    path.closeSubpath();
  });
  const Case cases[] = {
      // 1,400 subpaths: no question while gathering, one a row; bands of 16 rows.
      {"after its first row", manySubpaths(1400, 14, false), pf::Rect(0, 0, 300, 500), 2, 0},
      {"after its seventeenth row", manySubpaths(1400, 14, false), pf::Rect(0, 0, 300, 500), 18, 1},
      // Asked every 4,096 subpaths while gathering.
      {"while gathering", strip, pf::Rect(0, 0, 300, 16), 1, 0},
      {"while gathering, later", strip, pf::Rect(0, 0, 300, 16), 3, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(elementdrawing::drawsByParts(test.path));
    std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 500);
    ASSERT_TRUE(surface.has_value());
    pf::DrawingContext context(*surface);
    AbortingRenderer renderer(context, 1, test.firstAborted);
    int bands = 0;
    EXPECT_EQ(elementdrawing::strokeInBands(context, test.path, stroke, test.area, renderer,
                                            [&](const elementdrawing::FillBand&) { ++bands; }),
              elementdrawing::PartsOutcome::Aborted);
    EXPECT_EQ(renderer.questions, test.firstAborted);
    EXPECT_EQ(bands, test.bandsHanded);

    // Not aborted, it draws.
    AbortingRenderer never(context, 1, std::numeric_limits<int>::max());
    EXPECT_EQ(elementdrawing::strokeInBands(context, test.path, stroke, test.area, never,
                                            [&](const elementdrawing::FillBand&) { ++bands; }),
              elementdrawing::PartsOutcome::Drawn);
    EXPECT_GT(bands, test.bandsHanded);
  }
}

}  // namespace

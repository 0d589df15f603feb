#include "MorvNode/Elements/SubpathStrokes.h"

#include <optional>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "MorvNode/Elements/PathParts.h"
#include "MorvNode/Elements/StrokeOutline.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "Platform/DrawingContext.h"
#include "Platform/Surface.h"
#include "RenderTestSupport.h"
#include "LongPathTestSupport.h"

namespace {

using longpathtest::ContextRenderer;
using longpathtest::ElementRendererTest;
using longpathtest::spreadPolygons;
using rendertest::makePath;

// A subpath of very many segments (one long line through the whole picture) is stroked in runs
// of them: no stroke is handed the whole subpath, whose crossings with itself would all be
// worked out at once; every segment is still stroked.
TEST_F(ElementRendererTest, ALongSubpathIsStrokedInRunsOfItsSegments)
{
  pf::Path path;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> x(0, 300);
  std::uniform_real_distribution<double> y(0, 500);
  path.moveTo({x(random), y(random)});
  for (int segment = 0; segment < 20000; ++segment) {
    path.lineTo({x(random), y(random)});
  }
  auto element = makePath(path, {0, 0}, pf::Color::rgb(0.1, 0.3, 0.9));
  element->setFillOpacity(0);
  element->setStrokeWidth(5);
  element->setStrokeOpacity(1);
  element->setStrokeColor(pf::Color::rgb(0.8, 0.1, 0.1));
  std::optional<pf::Surface> surface = pf::Surface::bitmap(30, 50);
  ASSERT_TRUE(surface.has_value());
  pf::DrawingContext context(*surface);
  context.scale(0.1, 0.1);
  ContextRenderer renderer(context, 0.1);
  element->render(renderer);
  EXPECT_GT(context.mostPathElementsDrawn(), 0U);
  EXPECT_LE(context.mostPathElementsDrawn(), elementdrawing::kStrokedElementsPerRun + 2);
  const std::optional<pf::Bitmap> bitmap = std::move(*surface).takeBitmap();
  ASSERT_TRUE(bitmap.has_value());
  EXPECT_GT(bitmap->pixel(15, 25).alpha, 200);  // lines everywhere
}

// Where the subpaths are long (polygons whose corners lie anywhere on the canvas), the library's
// strokes one subpath at a time cost less than the sweep, whose time grows with every sample row
// each line crosses: the stroke is left to them. Small subpaths of the same path drawn smaller
// are swept.
TEST_F(ElementRendererTest, AStrokeOfLongSubpathsIsLeftToTheLibrarySubpathBySubpath)
{
  const pf::Path path = spreadPolygons(600, 30);
  ASSERT_TRUE(elementdrawing::drawsByParts(path));
  const elementdrawing::BandStroke stroke{1, pf::LineCap::Butt, pf::LineJoin::Miter, 10};
  for (const double scale : {1.0, 0.02}) {
    SCOPED_TRACE(scale);
    // Each polygon runs up and down by about 30 x 167 units.
    const bool swept = 30 * 167 * scale <= elementdrawing::kSweptStrokeMostRise;
    std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 500);
    ASSERT_TRUE(surface.has_value());
    pf::DrawingContext context(*surface);
    context.scale(scale, scale);
    ContextRenderer renderer(context, scale);
    int bands = 0;
    EXPECT_EQ(elementdrawing::strokeInBands(context, path, stroke, pf::Rect(0, 0, 300, 500), renderer,
                                            [&](const elementdrawing::FillBand&) { ++bands; }),
              swept ? elementdrawing::PartsOutcome::Drawn : elementdrawing::PartsOutcome::NotByParts);
    EXPECT_EQ(bands > 0, swept);

    auto element = makePath(path, {0, 0}, pf::Color::rgb(0.1, 0.3, 0.9));
    element->setFillOpacity(0);
    element->setStrokeWidth(1 / scale);
    element->setStrokeOpacity(1);
    element->render(renderer);
    EXPECT_EQ(context.mostPathElementsDrawn(), swept ? 0U : 31U);  // a polygon: its move, 29 lines, its close
  }
}

}  // namespace

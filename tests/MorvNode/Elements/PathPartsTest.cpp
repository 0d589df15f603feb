#include "MorvNode/Elements/PathParts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Elements/ElementDrawing.h"
#include "MorvNode/Elements/CoverageSweep.h"
#include "MorvNode/Elements/OutlineCoverage.h"
#include "MorvNode/Elements/StrokeOutline.h"
#include "MorvNode/Elements/SubpathStrokes.h"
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
using longpathtest::spreadPolygons;
using longpathtest::wholePathAtOnce;
using rendertest::makePath;
using rendertest::Rgba8;

// `count` closed shapes of random curves around random centres in a 300 x 500 area, whose control
// points lie up to 16 units from the centre, and their ends up to 4: each curve bulges far beyond
// the rows its ends span, most of them cross themselves and each other.
pf::Path manyCurves(int count)
{
  pf::Path path;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> x(0, 300);
  std::uniform_real_distribution<double> y(0, 500);
  std::uniform_real_distribution<double> end(-4, 4);
  std::uniform_real_distribution<double> control(-16, 16);
  const auto near = [&random](pf::Point centre, std::uniform_real_distribution<double>& wander) {
    return centre + pf::Point(wander(random), wander(random));
  };
  for (int index = 0; index < count; ++index) {
    const pf::Point centre(x(random), y(random));
    path.moveTo(near(centre, end));
    for (int curve = 0; curve < 3; ++curve) {
      path.curveTo(near(centre, control), near(centre, control), near(centre, end));
    }
    path.quadCurveTo(near(centre, control), near(centre, end));
    path.closeSubpath();
  }
  return path;
}

// The same element drawn by the renderer (in bands, a long path by parts) and by one fill and
// one stroke of its whole path, as drawing it at once does.
void expectPartsDrawTheWholePath(const MVElementPath& element, double scale, int tolerance)
{
  const std::shared_ptr<const pf::Bitmap> parts = drawnInFourBands(element.copy(), scale);
  ASSERT_NE(parts, nullptr);
  const pf::Bitmap whole = wholePathAtOnce(element, scale, parts->width(), parts->height());
  int worst = 0;
  for (int y = 0; y < whole.height(); ++y) {
    for (int x = 0; x < whole.width(); ++x) {
      const Rgba8 a = whole.pixel(x, y);
      const Rgba8 b = parts->pixel(x, y);
      worst = std::max({worst, std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue),
                        std::abs(a.alpha - b.alpha)});
    }
  }
  EXPECT_LE(worst, tolerance);
}

// A path of very many subpaths is filled and stroked by sweeps: the pixels are those of the path
// drawn at once, within a few steps where edges cross a pixel (the sweep samples where the
// drawing library measures areas), at every scale:
// where the picture is small and every row holds thousands of crossing edges, and where it is
// larger than the bitmap and the winding of what lies left of the bitmap counts.
// (One test per layout and paint, as each draws large pictures at five scales.)
enum class ManySubpathsLayout { Crossing, Spread, Apart, Curves };

struct ManySubpathsCase {
  const char* name;
  ManySubpathsLayout layout;
  bool evenOdd;
  double fillOpacity;
  double strokeWidth;
  double strokeOpacity;
  int tolerance;  // the sweep's samples (rows a fifteenth of a pixel apart) against the library's
                  // areas, for fills and strokes alike: up to half a sample row's share of a
                  // pixel where an edge runs level; most where even-odd edges cross in a pixel,
                  // and where curves are flattened within the same tolerance at other points
};

class ManySubpathsTest : public ElementRendererTest, public ::testing::WithParamInterface<ManySubpathsCase> {};

TEST_P(ManySubpathsTest, APathOfManySubpathsIsDrawnByPartsWithThePixelsOfTheWhole)
{
  const ManySubpathsCase& test = GetParam();
  using Layout = ManySubpathsLayout;
  const pf::Path path = test.layout == Layout::Spread   ? spreadPolygons(560, 30)
                        : test.layout == Layout::Apart  ? manySubpaths(3600, 14, true)
                        : test.layout == Layout::Curves ? manyCurves(2800)
                                                        : manySubpaths(1400, 14, false);
  auto element = makePath(path, {0, 0}, pf::Color::rgb(0.1, 0.3, 0.9));
  ASSERT_GE(element->cgPath()->elementCount(), elementdrawing::kPartsMinimumElements);
  element->setEvenOddFillMode(test.evenOdd);
  element->setFillOpacity(test.fillOpacity);
  element->setStrokeWidth(test.strokeWidth);
  element->setStrokeOpacity(test.strokeOpacity);
  element->setStrokeColor(pf::Color::rgb(0.8, 0.1, 0.1));
  for (const double scale : {0.1, 0.37, 1.0, 1.37, 4.0}) {
    // Strokes are compared where the rectangles lie apart.
    if (test.strokeWidth > 0 && scale < 1) {
      continue;
    }
    SCOPED_TRACE(scale);
    expectPartsDrawTheWholePath(*element, scale, test.tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ManySubpathsTest,
    ::testing::Values(
        ManySubpathsCase{"CrossingNonZeroTranslucentFill", ManySubpathsLayout::Crossing, false, 0.5, 0, 0, 8},
        ManySubpathsCase{"CrossingEvenOddOpaqueFill", ManySubpathsLayout::Crossing, true, 1, 0, 0, 16},
        ManySubpathsCase{"SpreadOverTheCanvasNonZeroTranslucentFill", ManySubpathsLayout::Spread, false, 0.5, 0, 0, 8},
        ManySubpathsCase{"SpreadOverTheCanvasEvenOddTranslucentFill", ManySubpathsLayout::Spread, true, 0.5, 0, 0, 16},
        ManySubpathsCase{"CurvesBulgingBeyondTheirEndsNonZeroTranslucentFill", ManySubpathsLayout::Curves, false, 0.5,
                         0, 0, 24},
        ManySubpathsCase{"CurvesBulgingBeyondTheirEndsEvenOddOpaqueFill", ManySubpathsLayout::Curves, true, 1, 0, 0,
                         48},
        ManySubpathsCase{"ApartFilledAndStroked", ManySubpathsLayout::Apart, false, 0.7, 1.5, 1, 9},
        ManySubpathsCase{"ApartTranslucentStrokeOnly", ManySubpathsLayout::Apart, false, 0, 2, 0.4, 5}),
    [](const ::testing::TestParamInfo<ManySubpathsCase>& info) { return std::string(info.param.name); });

// Where a long path of shapes spread over the canvas is drawn small, its edges cross each other
// in every row: no fill or stroke of the drawing library is handed more than one subpath's
// elements (the fill is swept band by band and composited as levels), and each band of the sweep
// holds only the edges that cross its rows. The pixels stay those of the whole path.
// (One test per fill rule and scale: each fills its reference picture with the whole path.)
struct LongPathCase {
  const char* name;
  bool evenOdd;
  double scale;
};

class LongPathCallsTest : public ElementRendererTest, public ::testing::WithParamInterface<LongPathCase> {};

TEST_P(LongPathCallsTest, NoDrawingCallOfALongPathIsHandedTheEdgesOfTheWholePicture)
{
  const pf::Path path = spreadPolygons(2000, 30);
  const bool evenOdd = GetParam().evenOdd;
  const double scale = GetParam().scale;
  const int width = static_cast<int>(300 * scale);
  const int height = static_cast<int>(500 * scale);
  auto element = makePath(path, {0, 0}, pf::Color::rgb(0.1, 0.3, 0.9));
  element->setEvenOddFillMode(evenOdd);
  element->setFillOpacity(0.5);
  element->setStrokeWidth(0.5);
  element->setStrokeOpacity(1);
  element->setStrokeColor(pf::Color::rgb(0.8, 0.1, 0.1));
  std::optional<pf::Surface> surface = pf::Surface::bitmap(width, height);
  ASSERT_TRUE(surface.has_value());
  pf::DrawingContext context(*surface);
  context.scale(scale, scale);
  ContextRenderer renderer(context, scale);
  element->render(renderer);
  EXPECT_LE(context.mostPathElementsDrawn(), 32U);  // a polygon: its move, 29 lines, its close

  // The sweep's bands, each against the edges that reach its rows.
  const pf::Path device = path.transformed(element->stackTransform().matrix.concatenated(
      pf::AffineTransform::identity().scaled(scale, scale)));
  std::size_t bands = 0;
  std::optional<std::pair<double, double>> wrongBand;
  std::optional<pf::Surface> swept = pf::Surface::bitmap(width, height);
  std::optional<pf::Surface> whole = pf::Surface::bitmap(width, height);
  ASSERT_TRUE(swept && whole);
  {
    pf::DrawingContext sweeping(*swept);
    sweeping.setFillColor(pf::Color::white());
    sweeping.fillRect(pf::Rect(0, 0, width, height));
    sweeping.scale(scale, scale);
    sweeping.setFillColor(0.1, 0.3, 0.9, 0.5);
    ContextRenderer aborts(sweeping, scale);
    const elementdrawing::PartsOutcome outcome = elementdrawing::fillInBands(
        sweeping, path, evenOdd, pf::Rect(0, 0, width, height), aborts,
        [&](const elementdrawing::FillBand& band) {
          ++bands;
          std::size_t reaching = 0;
          pf::Point start;
          pf::Point current;
          const auto line = [&](pf::Point to) {
            reaching += std::max(to.y, current.y) > band.y && std::min(to.y, current.y) < band.y + band.height &&
                                to.y != current.y
                            ? 1
                            : 0;
            current = to;
          };
          for (const pf::PathElementView each : device.elements()) {
            if (each.type == pf::PathElementType::MoveTo) {
              start = current = each.points[0];
            } else {
              line(each.type == pf::PathElementType::CloseSubpath ? start : each.endPoint());
            }
          }
          if (band.edges > reaching) {
            wrongBand = std::make_pair(static_cast<double>(band.edges), static_cast<double>(reaching));
          }
          sweeping.fillCoverage(band.levels, band.width, band.height, band.stride, band.x, band.y);
        });
    EXPECT_EQ(outcome, elementdrawing::PartsOutcome::Drawn);
  }
  EXPECT_GT(bands, 1U);
  EXPECT_FALSE(wrongBand.has_value());
  {
    pf::DrawingContext context(*whole);
    context.setDenseFillsChecked(false);  // Cairo's finest cover, however many polygons cross each row
    context.setFillColor(pf::Color::white());
    context.fillRect(pf::Rect(0, 0, width, height));
    context.scale(scale, scale);
    context.setFillColor(0.1, 0.3, 0.9, 0.5);
    context.fillPath(path, evenOdd ? pf::FillRule::EvenOdd : pf::FillRule::NonZero);
  }
  const std::optional<pf::Bitmap> a = std::move(*swept).takeBitmap();
  const std::optional<pf::Bitmap> b = std::move(*whole).takeBitmap();
  ASSERT_TRUE(a && b);
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba8 p = a->pixel(x, y);
      const Rgba8 q = b->pixel(x, y);
      worst = std::max({worst, std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue),
                        std::abs(p.alpha - q.alpha)});
    }
  }
  EXPECT_LE(worst, evenOdd ? 16 : 8);
}

INSTANTIATE_TEST_SUITE_P(FillRulesAndScales, LongPathCallsTest,
                         ::testing::Values(LongPathCase{"NonZeroAtATenth", false, 0.1},
                                           LongPathCase{"NonZeroAtThreeTenths", false, 0.3},
                                           LongPathCase{"EvenOddAtATenth", true, 0.1},
                                           LongPathCase{"EvenOddAtThreeTenths", true, 0.3}),
                         [](const ::testing::TestParamInfo<LongPathCase>& info) { return std::string(info.param.name); });

// The sweep of a long fill asks whether its pass is aborted before every row of pixels, not only
// between bands (a band of an outline spread over the canvas holds tens of thousands of edges):
// aborted after its first row, the sweep stops there and hands on no band.
TEST_F(ElementRendererTest, TheSweepOfALongFillStopsWithinARowWhenItsPassIsAborted)
{
  const pf::Path path = spreadPolygons(600, 30);
  ASSERT_TRUE(elementdrawing::drawsByParts(path));
  std::optional<pf::Surface> surface = pf::Surface::bitmap(90, 150);
  ASSERT_TRUE(surface.has_value());
  pf::DrawingContext context(*surface);
  context.scale(0.3, 0.3);
  for (const int firstAborted : {2, 3, 17}) {
    SCOPED_TRACE(firstAborted);
    AbortingRenderer renderer(context, 0.3, firstAborted);
    std::vector<int> bandRows;
    const elementdrawing::PartsOutcome outcome = elementdrawing::fillInBands(
        context, path, false, pf::Rect(0, 0, 90, 150), renderer,
        [&](const elementdrawing::FillBand& band) { bandRows.push_back(band.y); });
    EXPECT_EQ(outcome, elementdrawing::PartsOutcome::Aborted);
    EXPECT_EQ(renderer.questions, firstAborted);
    // Bands of 16 rows: only those whose every row was swept before the abort are handed on.
    EXPECT_EQ(static_cast<int>(bandRows.size()), (firstAborted - 1) / 16);
  }
}

// Gathering the lines of tens of thousands of subpaths is itself long: the sweep asks whether its
// pass is aborted while it does, not only once it sweeps rows, and stops there when it is.
TEST_F(ElementRendererTest, TheSweepOfALongFillIsAbortedWhileItGathersItsLines)
{
  // Triangles with corners anywhere in 300 x 500: most of them cross the one row swept.
  const pf::Path path = spreadPolygons(20000, 3);
  ASSERT_TRUE(elementdrawing::drawsByParts(path));
  std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 1);
  ASSERT_TRUE(surface.has_value());
  pf::DrawingContext context(*surface);
  context.translate(0, -250);
  for (const int firstAborted : {1, 2}) {
    SCOPED_TRACE(firstAborted);
    AbortingRenderer renderer(context, 1, firstAborted);
    int bands = 0;
    const elementdrawing::PartsOutcome outcome = elementdrawing::fillInBands(
        context, path, false, pf::Rect(0, 0, 300, 1), renderer, [&](const elementdrawing::FillBand&) { ++bands; });
    EXPECT_EQ(outcome, elementdrawing::PartsOutcome::Aborted);
    EXPECT_EQ(renderer.questions, firstAborted);
    EXPECT_EQ(bands, 0);
  }
  // Not aborted: asked while gathering, and once for the row.
  AbortingRenderer never(context, 1, std::numeric_limits<int>::max());
  int bands = 0;
  EXPECT_EQ(elementdrawing::fillInBands(context, path, false, pf::Rect(0, 0, 300, 1), never,
                                        [&](const elementdrawing::FillBand&) { ++bands; }),
            elementdrawing::PartsOutcome::Drawn);
  EXPECT_GT(never.questions, 1);
  EXPECT_EQ(bands, 1);
}

// `count` closed shapes of one curve each, starting in 300 x 300 and ending near their start,
// whose handles lie up to 99,999 units away: each curve runs far beyond the picture and back (the
// stray handles of a broken file).
pf::Path farHandleCurves(int count)
{
  std::mt19937 random(99);
  std::uniform_real_distribution<double> place(0, 300);
  std::uniform_real_distribution<double> far(-99999, 99999);
  std::uniform_real_distribution<double> step(-3, 3);
  pf::Path path;
  for (int index = 0; index < count; ++index) {
    const pf::Point start(place(random), place(random));
    path.moveTo(start);
    path.curveTo(start + pf::Point(far(random), far(random)), start + pf::Point(far(random), far(random)),
                 start + pf::Point(step(random), step(random)));
    path.closeSubpath();
  }
  return path;
}

// The worst difference of any channel between two pictures of the same size.
int worstDifference(const pf::Bitmap& a, const pf::Bitmap& b)
{
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const Rgba8 p = a.pixel(x, y);
      const Rgba8 q = b.pixel(x, y);
      worst = std::max({worst, std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue),
                        std::abs(p.alpha - q.alpha)});
    }
  }
  return worst;
}

// A curve whose handles lie far away is flattened finely only where it reaches the pixels drawn:
// elsewhere the line between its ends (or the ends of a part of it) stands for it, which winds
// around none of the pixels and whose stroke covers none of them. So a long path of such curves
// costs lines in proportion to what it covers of the picture, not a thousand lines a curve, and
// its fill, its stroke and its outline have the pixels of the whole path drawn at once.
TEST_F(ElementRendererTest, CurvesWhoseHandlesLieFarAwayAreFlattenedFinelyOnlyWhereTheyReachThePicture)
{
  const int curves = 40;
  const pf::Path path = farHandleCurves(curves);
  const pf::Rect area(0, 0, 300, 300);
  const auto white = [] {
    std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 300);
    EXPECT_TRUE(surface.has_value());
    pf::DrawingContext context(*surface);
    context.setFillColor(pf::Color::white());
    context.fillRect(pf::Rect(0, 0, 300, 300));
    return std::move(*surface);
  };
  for (const bool evenOdd : {false, true}) {
    SCOPED_TRACE(evenOdd);
    pf::Surface swept = white();
    pf::Surface whole = white();
    {
      pf::DrawingContext context(swept);
      context.setFillColor(0.1, 0.3, 0.9, 0.5);
      ContextRenderer renderer(context, 1);
      EXPECT_EQ(elementdrawing::fillInBands(context, path, evenOdd, area, renderer,
                                            [&](const elementdrawing::FillBand& band) {
                                              context.fillCoverage(band.levels, band.width, band.height,
                                                                   band.stride, band.x, band.y);
                                            }),
                elementdrawing::PartsOutcome::Drawn);
    }
    {
      pf::DrawingContext context(whole);
      context.setFillColor(0.1, 0.3, 0.9, 0.5);
      context.fillPath(path, evenOdd ? pf::FillRule::EvenOdd : pf::FillRule::NonZero);
    }
    EXPECT_LE(worstDifference(*std::move(swept).takeBitmap(), *std::move(whole).takeBitmap()), evenOdd ? 24 : 16);
  }

  // Stroked subpath by subpath by the library (each curve runs up and down too far to be swept):
  // the parts of a curve handed to it away from the picture are lines too.
  {
    pf::Surface stroked = white();
    pf::Surface whole = white();
    const auto strokeSetUp = [](pf::DrawingContext& context) {
      context.setStrokeColor(0.8, 0.1, 0.1, 1);
      context.setLineWidth(2);
      context.setLineJoin(pf::LineJoin::Round);
    };
    {
      pf::DrawingContext context(stroked);
      strokeSetUp(context);
      ContextRenderer renderer(context, 1);
      EXPECT_EQ(elementdrawing::strokeInBands(context, path, {2, pf::LineCap::Butt, pf::LineJoin::Round, 10}, area,
                                              renderer, [](const elementdrawing::FillBand&) {}),
                elementdrawing::PartsOutcome::NotByParts);
      EXPECT_EQ(elementdrawing::strokeSubpathsOneByOne(context, path, elementdrawing::strokeOutset(2), area, renderer,
                                                       true, [&] { context.stroke(); }),
                elementdrawing::PartsOutcome::Drawn);
    }
    {
      // Each subpath stroked whole, as they are laid over each other.
      pf::DrawingContext context(whole);
      strokeSetUp(context);
      for (std::size_t begin = 0; begin < path.elementCount(); begin += 3) {
        pf::Path subpath;
        subpath.addSubpaths(path, begin, begin + 3);
        context.beginPath();
        context.addPath(subpath);
        context.stroke();
      }
    }
    EXPECT_LE(worstDifference(*std::move(stroked).takeBitmap(), *std::move(whole).takeBitmap()), 24);
  }

  // The outline: every line it flattens is drawn in each band (they all reach every band).
  pf::Surface outlined = white();
  pf::DrawingContext context(outlined);
  ContextRenderer renderer(context, 1);
  std::size_t mostLines = 0;
  EXPECT_EQ(elementdrawing::outlineInBands(context, path, 1.5, area, renderer,
                                           [&](const elementdrawing::FillBand& band) {
                                             mostLines = std::max(mostLines, band.edges);
                                           }),
            elementdrawing::PartsOutcome::Drawn);
  EXPECT_GT(mostLines, 0U);
  EXPECT_LE(mostLines, static_cast<std::size_t>(curves) * 100);
}

// Smooth quadratic curves between points of the picture, each reflecting the control point of
// the one before, the first a billion units off: each piece far larger than the picture is cut
// where it comes down to the picture's size at its end there, so a curve flattens into a few
// lines, not a chord for each of the thirty-odd halvings that bring it down to that size; and
// the fill swept from them has the pixels of the drawing library's own fill of the path.
TEST_F(ElementRendererTest, SmoothQuadsReflectingAFarControlFlattenIntoAFewLinesEach)
{
  constexpr int kCurves = 60;
  pf::Path path;
  pf::Point point(0, 0);
  pf::Point control(1e9, 1e9);
  path.moveTo(point);
  for (int k = 1; k <= kCurves; ++k) {
    if (k > 1) {
      control = point * 2 - control;
    }
    point = pf::Point(37 * k % 300 + 0.5, 91 * k % 300 + 0.5);
    path.quadCurveTo(control, point);
  }
  const pf::Rect area(0, 0, 300, 300);
  const std::optional<std::vector<elementdrawing::PartSubpath>> subpaths =
      elementdrawing::subpathsInArea(path, pf::AffineTransform(), 0, area);
  ASSERT_TRUE(subpaths.has_value());
  ASSERT_EQ(subpaths->size(), 1U);
  std::size_t lines = 0;
  EXPECT_TRUE(elementdrawing::flattenSubpath(
      subpaths->front(), pf::AffineTransform(), area,
      [&lines](pf::Point, pf::Point) {
        ++lines;
        return true;
      },
      [] {}));
  EXPECT_GT(lines, 2U * kCurves);
  EXPECT_LE(lines, 12U * kCurves);

  const auto white = [] {
    std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 300);
    EXPECT_TRUE(surface.has_value());
    pf::DrawingContext context(*surface);
    context.setFillColor(pf::Color::white());
    context.fillRect(pf::Rect(0, 0, 300, 300));
    return std::move(*surface);
  };
  pf::Surface swept = white();
  pf::Surface whole = white();
  {
    pf::DrawingContext context(swept);
    context.setFillColor(0.1, 0.3, 0.9, 1);
    ContextRenderer renderer(context, 1);
    EXPECT_EQ(elementdrawing::fillInBands(context, path, false, area, renderer,
                                          [&](const elementdrawing::FillBand& band) {
                                            context.fillCoverage(band.levels, band.width, band.height, band.stride,
                                                                 band.x, band.y);
                                          }),
              elementdrawing::PartsOutcome::Drawn);
  }
  {
    pf::DrawingContext context(whole);
    context.setFillColor(0.1, 0.3, 0.9, 1);
    context.fillPath(path);
  }
  const pf::Bitmap sweptBitmap = *std::move(swept).takeBitmap();
  const pf::Bitmap wholeBitmap = *std::move(whole).takeBitmap();
  int filled = 0;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 300; ++x) {
      filled += wholeBitmap.pixel(x, y).red < 128 ? 1 : 0;
    }
  }
  EXPECT_GT(filled, 300 * 300 / 10) << "the case fills little";
  EXPECT_LT(filled, 300 * 300 - 1000) << "the case fills all";
  EXPECT_LE(worstDifference(sweptBitmap, wholeBitmap), 24);
}

// A point that is not a number (which the smallest and largest of a box pass over) leaves a
// long path to the drawing library, which refuses it: no part of it is swept, stroked or
// outlined by parts.
TEST_F(ElementRendererTest, ALongPathWithAPointThatIsNotANumberIsNotDrawnByParts)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const pf::Point bad : {pf::Point(nan, 40), pf::Point(40, nan), pf::Point(nan, nan)}) {
    SCOPED_TRACE(bad.description());
    pf::Path path = manySubpaths(1400, 14, false);
    path.moveTo({20, 20});
    path.lineTo({200, 30});
    path.lineTo(bad);
    path.lineTo({30, 300});
    path.closeSubpath();
    ASSERT_TRUE(elementdrawing::drawsByParts(path));
    std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 500);
    ASSERT_TRUE(surface.has_value());
    pf::DrawingContext context(*surface);
    ContextRenderer renderer(context, 1);
    const pf::Rect area(0, 0, 300, 500);
    int bands = 0;
    const auto band = [&](const elementdrawing::FillBand&) { ++bands; };
    EXPECT_EQ(elementdrawing::fillInBands(context, path, false, area, renderer, band),
              elementdrawing::PartsOutcome::NotByParts);
    EXPECT_EQ(elementdrawing::strokeInBands(context, path, {1, pf::LineCap::Butt, pf::LineJoin::Miter, 10}, area,
                                            renderer, band),
              elementdrawing::PartsOutcome::NotByParts);
    EXPECT_EQ(elementdrawing::outlineInBands(context, path, 1.5, area, renderer, band),
              elementdrawing::PartsOutcome::NotByParts);
    int strokes = 0;
    EXPECT_EQ(elementdrawing::strokeSubpathsOneByOne(context, path, 2, area, renderer, true, [&] { ++strokes; }),
              elementdrawing::PartsOutcome::NotByParts);
    EXPECT_EQ(bands, 0);
    EXPECT_EQ(strokes, 0);
  }
}

}  // namespace

#include "MorvNode/Elements/CoverageSweep.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Elements/PathParts.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "Platform/DrawingContext.h"
#include "Platform/Surface.h"
#include "RenderTestSupport.h"
#include "LongPathTestSupport.h"

namespace {

using longpathtest::ContextRenderer;
using longpathtest::ElementRendererTest;

// Sweeps `subpaths` into `surface` in opaque black, filling each band's levels as the sweep
// hands it on; `outline` gives each subpath's edges.
elementdrawing::PartsOutcome sweepInBlack(pf::Surface& surface, elementdrawing::CoverageSweep& sweep,
                                          const std::vector<elementdrawing::PartSubpath>& subpaths,
                                          const elementdrawing::CoverageSweep::Outline& outline)
{
  pf::DrawingContext context(surface);
  context.setFillColor(0, 0, 0, 1);
  ContextRenderer renderer(context, 1);
  return sweep.sweep(
      subpaths, renderer,
      [&](const elementdrawing::FillBand& band) {
        context.fillCoverage(band.levels, band.width, band.height, band.stride, band.x, band.y);
      },
      outline);
}

// An outline that gives the sweep a subpath's edges as flattened within two million points
// about the origin (device space).
void addFlattenedEdges(const elementdrawing::PartSubpath& subpath, double, double, elementdrawing::CoverageSweep& into)
{
  elementdrawing::flattenSubpath(
      subpath, pf::AffineTransform(), pf::Rect(-1e6, -1e6, 2e6, 2e6),
      [&into](pf::Point from, pf::Point to) {
        into.addEdge(from, to);
        return true;
      },
      [] {});
}

// Fills `path` whole into `surface` in opaque black: the drawing library's own levels.
void fillInBlack(pf::Surface& surface, const pf::Path& path, pf::FillRule rule = pf::FillRule::NonZero)
{
  pf::DrawingContext context(surface);
  context.setFillColor(0, 0, 0, 1);
  context.fillPath(path, rule);
}

// Past its budget of sample rows crossed (here a small one), a band whose edges cross its rows
// many times a pixel is swept with fewer sample rows a pixel, so that its steps (one for each
// sample row each edge crosses) stay within kMostStepsPerPixel a pixel, and its levels stay those
// of the drawing library's fill on average; a band less dense keeps every sample row, and so does
// a picture within the budget however dense.
TEST_F(ElementRendererTest, BandsDenseInCrossingEdgesAreSweptWithFewerSampleRows)
{
  constexpr int kSide = 64;
  const struct {
    const char* name;
    int slivers;
    double budget;
    bool dense;
  } cases[] = {{"a few slivers", 40, 0, false},
               {"hundreds of slivers (some 5 crossings a pixel: 5 sample rows)", 160, 0, true},
               {"thousands of slivers", 3000, 0, true},
               {"thousands of slivers within the budget", 3000, elementdrawing::CoverageSweep::kFullSampleRowsCrossed,
                false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Thin slanted slivers from above the picture to below it, each crossing every row twice.
    std::mt19937 random(16);
    std::uniform_real_distribution<double> place(-20, kSide + 20);
    pf::Path path;
    for (int sliver = 0; sliver < c.slivers; ++sliver) {
      const double top = place(random);
      const double bottom = place(random);
      path.moveTo({top, -4}).lineTo({bottom, kSide + 4}).lineTo({bottom + 0.3, kSide + 4}).closeSubpath();
    }
    const pf::Rect area(0, 0, kSide, kSide);
    const std::optional<std::vector<elementdrawing::PartSubpath>> subpaths =
        elementdrawing::subpathsInArea(path, pf::AffineTransform(), 0, area);
    ASSERT_TRUE(subpaths.has_value());
    std::optional<pf::Surface> swept = pf::Surface::bitmap(kSide, kSide);
    std::optional<pf::Surface> whole = pf::Surface::bitmap(kSide, kSide);
    ASSERT_TRUE(swept && whole);
    elementdrawing::CoverageSweep sweep(area, false, c.budget);
    EXPECT_EQ(sweepInBlack(*swept, sweep, *subpaths, addFlattenedEdges), elementdrawing::PartsOutcome::Drawn);
    fillInBlack(*whole, path);
    const std::size_t bands = (kSide + elementdrawing::kBandRows - 1) / elementdrawing::kBandRows;
    EXPECT_EQ(sweep.denseBandsSwept(), c.dense ? bands : 0U);
    const pf::Bitmap ours = *std::move(*swept).takeBitmap();
    const pf::Bitmap cairos = *std::move(*whole).takeBitmap();
    double difference = 0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        difference += std::abs(ours.pixel(x, y).alpha - cairos.pixel(x, y).alpha);
      }
    }
    // Within 1.5% on average: at one sample row a pixel (the thousands of slivers) each level
    // comes from one row of samples, where the library measures every row's cover.
    EXPECT_LE(difference / (kSide * kSide), 4.0);
  }
}

// A long subpath's edges (here a comb of thin teeth, one subpath) are all given to the sweep
// when it reaches the subpath's top, and held until it reaches their band: in 16 bytes each, in
// blocks that grow without copies, read where they lie when their band is swept, with room made
// at once for those going on below it. Edges reaching far beyond the area are held over its
// columns only (a part left of it apart), and still cross it where the drawing library fills
// them.
TEST_F(ElementRendererTest, TheEdgesOfALongSubpathAreHeldCompactlyUntilTheirBandIsSwept)
{
  constexpr int kWidth = 256;
  constexpr std::size_t kLineBytes = 16;
  const struct {
    const char* name;
    int height;
    double top;     // the teeth's tips, in device rows
    double bottom;  // their roots
    double reach;   // how far left of its tip each tooth's root lies
    std::size_t linesPerEdge;  // held at most, with those going on below a band
  } cases[] = {{"teeth within one band", 16, 2, 12, 0.05, 1},
               {"teeth going on into the band below", 32, 8, 24, 0.05, 2},
               {"teeth reaching far left of the area", 16, 2, 12, 1e7, 2},
               {"teeth reaching far right of the area", 16, 2, 12, -1e7, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kTeeth = 12000;
    pf::Path path;
    path.moveTo({0, c.bottom});
    for (int tooth = 0; tooth < kTeeth; ++tooth) {
      const double x = kWidth * (tooth + 0.5) / kTeeth;
      path.lineTo({x, c.top}).lineTo({x - c.reach, c.bottom});
    }
    path.lineTo({kWidth, c.bottom}).closeSubpath();
    const pf::Rect area(0, 0, kWidth, c.height);
    const std::optional<std::vector<elementdrawing::PartSubpath>> subpaths =
        elementdrawing::subpathsInArea(path, pf::AffineTransform(), 0, area);
    ASSERT_TRUE(subpaths.has_value());
    std::optional<pf::Surface> swept = pf::Surface::bitmap(kWidth, c.height);
    std::optional<pf::Surface> whole = pf::Surface::bitmap(kWidth, c.height);
    ASSERT_TRUE(swept && whole);
    elementdrawing::CoverageSweep sweep(area, false);
    std::size_t edges = 0;
    EXPECT_EQ(sweepInBlack(*swept, sweep, *subpaths,
                           [&edges](const elementdrawing::PartSubpath& subpath, double, double,
                                    elementdrawing::CoverageSweep& into) {
                             elementdrawing::flattenSubpath(
                                 subpath, pf::AffineTransform(), pf::Rect(-1e9, -1e9, 2e9, 2e9),
                                 [&](pf::Point from, pf::Point to) {
                                   into.addEdge(from, to);
                                   ++edges;
                                   return true;
                                 },
                                 [] {});
                           }),
              elementdrawing::PartsOutcome::Drawn);
    ASSERT_GE(edges, 2U * kTeeth);
    // Besides the lines themselves, each band's last block may be part full.
    const std::size_t bands = (static_cast<std::size_t>(c.height) + elementdrawing::kBandRows - 1) /
                              elementdrawing::kBandRows;
    EXPECT_LE(sweep.mostEdgeBytesHeld(),
              kLineBytes * (c.linesPerEdge * edges + bands * elementdrawing::CoverageSweep::kBlockLines));
    fillInBlack(*whole, path);
    // Teeth this thin are many to a pixel: their cover is compared over the whole area.
    const pf::Bitmap ours = *std::move(*swept).takeBitmap();
    const pf::Bitmap cairos = *std::move(*whole).takeBitmap();
    double difference = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        difference += ours.pixel(x, y).alpha - cairos.pixel(x, y).alpha;
      }
    }
    EXPECT_LE(std::abs(difference) / (kWidth * c.height), 1.0);
  }
}

// Edges reaching far beyond the area (a million times its width) are held over its columns
// only, a part left of it apart: they still cross its rows where the drawing library fills them.
TEST_F(ElementRendererTest, EdgesReachingFarBeyondTheAreaCrossItWhereTheLibraryFillsThem)
{
  constexpr int kSide = 64;
  const struct {
    const char* name;
    std::vector<pf::Point> polygon;
  } cases[] = {{"a wedge from far left", {{-1e8, -1e8}, {50, 32}, {-1e8, 1e8}}},
               {"a wedge from far right", {{1e8, -1e8}, {10, 32}, {1e8, 1e8}}},
               {"a slanted strip across both sides", {{-1e8, 0}, {1e8, 60}, {1e8, 64}, {-1e8, 4}}},
               {"a steep strip from far above", {{20, -1e8}, {40, 70}, {60, 70}, {25, -1e8}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pf::Path path;
    path.moveTo(c.polygon.front());
    for (std::size_t point = 1; point < c.polygon.size(); ++point) {
      path.lineTo(c.polygon[point]);
    }
    path.closeSubpath();
    const pf::Rect area(0, 0, kSide, kSide);
    const std::optional<std::vector<elementdrawing::PartSubpath>> subpaths =
        elementdrawing::subpathsInArea(path, pf::AffineTransform(), 0, area);
    ASSERT_TRUE(subpaths.has_value());
    std::optional<pf::Surface> swept = pf::Surface::bitmap(kSide, kSide);
    std::optional<pf::Surface> whole = pf::Surface::bitmap(kSide, kSide);
    ASSERT_TRUE(swept && whole);
    elementdrawing::CoverageSweep sweep(area, false);
    EXPECT_EQ(sweepInBlack(*swept, sweep, *subpaths,
                           [&c](const elementdrawing::PartSubpath&, double, double, elementdrawing::CoverageSweep& into) {
                             for (std::size_t point = 0; point < c.polygon.size(); ++point) {
                               into.addEdge(c.polygon[point], c.polygon[(point + 1) % c.polygon.size()]);
                             }
                           }),
              elementdrawing::PartsOutcome::Drawn);
    fillInBlack(*whole, path);
    const pf::Bitmap ours = *std::move(*swept).takeBitmap();
    const pf::Bitmap cairos = *std::move(*whole).takeBitmap();
    int covered = 0;
    int worst = 0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        covered += cairos.pixel(x, y).alpha > 128 ? 1 : 0;
        worst = std::max(worst, std::abs(ours.pixel(x, y).alpha - cairos.pixel(x, y).alpha));
      }
    }
    EXPECT_GT(covered, kSide * 2) << "the case covers little";
    EXPECT_LT(covered, kSide * kSide - kSide * 2) << "the case covers all";
    EXPECT_LE(worst, 24);
  }
}

// Upright edges standing at one column (the sides of rectangles stacked over one another, as a
// group copied thousands of times makes them) change the winding there together, and so do
// slanted edges lying over one another: a sample row takes a step for each column or each place
// where some lie, not for each edge, and the levels stay the drawing library's, whatever the rule
// and wherever an edge starts or ends within a band.
TEST_F(ElementRendererTest, EdgesLyingOverOneAnotherAreSteppedTogether)
{
  constexpr int kSide = 64;
  constexpr int kCopies = 1001;
  const struct {
    const char* name;
    bool evenOdd;
    double top;     // the rectangles' top and bottom, in device rows
    double bottom;
    bool slanted;   // a triangle's slanted edges beside them, followed edge by edge
    double turn;    // the rectangles turned about the area's middle (their sides slanted alike)
  } cases[] = {{"stacked over the whole area", false, -5, 70, false, 0},
               {"stacked, even-odd", true, -5, 70, false, 0},
               {"starting and ending within bands", false, 5.3, 41.7, false, 0},
               {"beside a slanted triangle", false, 3, 60, true, 0},
               {"turned alike", false, 3, 60, false, 0.3},
               {"turned alike, even-odd", true, 3, 60, false, 0.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three rectangles over one another, each at three left and right sides, copied.
    pf::Path path;
    for (int copy = 0; copy < kCopies; ++copy) {
      const double left = std::array{2.0, 10.5, 20.25}[copy % 3];
      const double right = std::array{40.0, 50.5, 61.75}[copy % 3];
      path.moveTo({left, c.top}).lineTo({right, c.top}).lineTo({right, c.bottom}).lineTo({left, c.bottom}).closeSubpath();
    }
    if (c.turn != 0) {
      path = path.transformed(pf::AffineTransform::translation(32, 32).rotated(c.turn).translated(-32, -32));
    }
    if (c.slanted) {
      path.moveTo({5, -10}).lineTo({60, 74}).lineTo({0, 74}).closeSubpath();
    }
    const pf::Rect area(0, 0, kSide, kSide);
    const std::optional<std::vector<elementdrawing::PartSubpath>> subpaths =
        elementdrawing::subpathsInArea(path, pf::AffineTransform(), 0, area);
    ASSERT_TRUE(subpaths.has_value());
    std::optional<pf::Surface> swept = pf::Surface::bitmap(kSide, kSide);
    std::optional<pf::Surface> whole = pf::Surface::bitmap(kSide, kSide);
    ASSERT_TRUE(swept && whole);
    elementdrawing::CoverageSweep sweep(area, c.evenOdd);
    EXPECT_EQ(sweepInBlack(*swept, sweep, *subpaths, addFlattenedEdges), elementdrawing::PartsOutcome::Drawn);
    // Six columns of upright edges and the triangle's two slanted ones over every sample row, or
    // the three turned rectangles' twelve sides.
    const std::size_t sampleRows = kSide * elementdrawing::CoverageSweep::kSamplesDown;
    EXPECT_LE(sweep.longEdgeSteps(), sampleRows * (c.turn != 0 ? 12 : 6 + (c.slanted ? 2 : 0)));
    fillInBlack(*whole, path, c.evenOdd ? pf::FillRule::EvenOdd : pf::FillRule::NonZero);
    const pf::Bitmap ours = *std::move(*swept).takeBitmap();
    const pf::Bitmap cairos = *std::move(*whole).takeBitmap();
    int worst = 0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        worst = std::max(worst, std::abs(ours.pixel(x, y).alpha - cairos.pixel(x, y).alpha));
      }
    }
    EXPECT_LE(worst, 24);
  }
}

}  // namespace

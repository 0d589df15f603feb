#include "MorvNode/Elements/FillOutlineCache.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Elements/CoverageSweep.h"
#include "MorvNode/Elements/ElementRenderer.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "Platform/Cancellation.h"
#include "Platform/Path.h"
#include "RenderTestSupport.h"

namespace {

// A renderer without a context, for sweeps that hand their bands to the test.
class SweepRenderer : public ElementRenderer {
public:
  double renderingScale() const override { return 1; }
  double strokeRenderingScale() const override { return 1; }
  bool renderingAborted() const override { return false; }
  bool elementShouldRender() const override { return true; }
  void elementRendered() override {}
  pf::DrawingContext* renderingContext() override { return nullptr; }
};

struct Edge {
  pf::Point from;
  pf::Point to;
  long long weight;
};

struct Swept {
  std::vector<std::uint8_t> levels;  // the area's pixels, row after row
  std::size_t denseBands = 0;
  bool operator==(const Swept&) const = default;
};

// The coverage of `edges` over `area` (whole pixels), each edge given once with its weight or
// `weight` times one by one.
Swept sweepEdges(const std::vector<Edge>& edges, const pf::Rect& area, bool evenOdd, double budget, bool weighted)
{
  pf::Path box;
  box.addRect(area);
  const std::optional<std::vector<elementdrawing::PartSubpath>> subpaths =
      elementdrawing::subpathsInArea(box, pf::AffineTransform(), 0, area);
  const auto width = static_cast<std::size_t>(area.width());
  Swept swept;
  swept.levels.assign(width * static_cast<std::size_t>(area.height()), 0);
  elementdrawing::CoverageSweep sweep(area, evenOdd, budget);
  SweepRenderer renderer;
  bool given = false;
  const elementdrawing::PartsOutcome outcome = sweep.sweep(
      *subpaths, renderer,
      [&](const elementdrawing::FillBand& band) {
        for (int row = 0; row < band.height; ++row) {
          std::memcpy(swept.levels.data() + (static_cast<std::size_t>(band.y - static_cast<int>(area.minY()) + row)) * width +
                          static_cast<std::size_t>(band.x - static_cast<int>(area.minX())),
                      band.levels + static_cast<std::size_t>(row * band.stride), static_cast<std::size_t>(band.width));
        }
      },
      [&](const elementdrawing::PartSubpath&, double, double, elementdrawing::CoverageSweep& into) {
        if (given) {
          return;
        }
        given = true;
        for (const Edge& edge : edges) {
          if (weighted) {
            into.addEdge(edge.from, edge.to, edge.weight);
          } else {
            for (long long copy = 0; copy < edge.weight; ++copy) {
              into.addEdge(edge.from, edge.to);
            }
          }
        }
      });
  EXPECT_EQ(outcome, elementdrawing::PartsOutcome::Drawn);
  swept.denseBands = sweep.denseBandsSwept();
  return swept;
}

// A closed polygon through `points`, each edge of `weight`.
void addPolygon(std::vector<Edge>& edges, const std::vector<pf::Point>& points, long long weight)
{
  for (std::size_t index = 0; index < points.size(); ++index) {
    edges.push_back({points[index], points[(index + 1) % points.size()], weight});
  }
}

// One edge of a weight covers as that many edges laid on each other: whatever the rule, the
// weight (past what one line holds, against edges running the other way), the edge's length (a
// tall edge is followed row by row) or place (left of the area it winds every sample), and the
// density that chooses the sample rows counts each of them.
TEST(CoverageSweepWeights, AWeightedEdgeCoversAsItsCopiesOneByOne)
{
  const pf::Rect area(0, 0, 48, 40);
  const struct {
    const char* name;
    bool evenOdd;
    double budget;
    std::vector<Edge> edges;
  } cases[] = {
      {"a triangle three deep", false, elementdrawing::CoverageSweep::kFullSampleRowsCrossed,
       [] {
         std::vector<Edge> edges;
         addPolygon(edges, {{3.3, 2.7}, {44.1, 11.2}, {12.6, 37.9}}, 3);
         return edges;
       }()},
      {"an even number deep, even-odd", true, elementdrawing::CoverageSweep::kFullSampleRowsCrossed,
       [] {
         std::vector<Edge> edges;
         addPolygon(edges, {{3.3, 2.7}, {44.1, 11.2}, {12.6, 37.9}}, 2);
         addPolygon(edges, {{20.5, 5.25}, {30.75, 30.5}, {8.125, 20.2}}, 3);
         return edges;
       }()},
      {"heavier than a line holds, partly undone the other way", false,
       elementdrawing::CoverageSweep::kFullSampleRowsCrossed,
       [] {
         std::vector<Edge> edges;
         addPolygon(edges, {{5.5, 1.2}, {40.3, 3.9}, {37.7, 36.6}, {2.1, 30.4}}, 40);
         addPolygon(edges, {{5.5, 1.2}, {2.1, 30.4}, {37.7, 36.6}, {40.3, 3.9}}, 23);
         addPolygon(edges, {{10.5, 10.2}, {30.3, 12.9}, {20.7, 26.6}}, 17);
         return edges;
       }()},
      {"tall edges from far above to far below, some left of the area", false,
       elementdrawing::CoverageSweep::kFullSampleRowsCrossed,
       [] {
         std::vector<Edge> edges;
         addPolygon(edges, {{-30.2, -50.5}, {25.3, -40.1}, {31.7, 90.6}, {-12.4, 80.3}}, 21);
         addPolygon(edges, {{-8.2, -3.5}, {-2.3, 60.1}, {-6.4, 70.3}}, 5);
         return edges;
       }()},
      {"dense: many heavy slivers over a budget of none", false, 0, [] {
         std::vector<Edge> edges;
         for (int sliver = 0; sliver < 40; ++sliver) {
           const double top = -10 + sliver * 1.7;
           const double bottom = 58 - sliver * 1.3;
           addPolygon(edges, {{top, -4}, {bottom, 44}, {bottom + 0.3, 44}}, 5 + sliver % 19);
         }
         return edges;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Swept oneByOne = sweepEdges(c.edges, area, c.evenOdd, c.budget, false);
    const Swept weighted = sweepEdges(c.edges, area, c.evenOdd, c.budget, true);
    EXPECT_TRUE(oneByOne == weighted);
    EXPECT_EQ(weighted.denseBands > 0, c.budget == 0);  // the dense case is swept dense
    std::size_t covered = 0;
    for (const std::uint8_t level : weighted.levels) {
      covered += level != 0 ? 1 : 0;
    }
    EXPECT_GT(covered, 0U);  // the case draws something
  }
}

// A circle traced `turns` times round (one subpath of four quarters a turn), centred on the
// origin.
pf::Path retracedCircle(int turns, double radius)
{
  constexpr double kHandle = 0.5522847498;
  const double h = radius * kHandle;
  pf::Path path;
  path.moveTo({radius, 0});
  for (int turn = 0; turn < turns; ++turn) {
    path.curveTo({radius, h}, {h, radius}, {0, radius});
    path.curveTo({-h, radius}, {-radius, h}, {-radius, 0});
    path.curveTo({-radius, -h}, {-h, -radius}, {0, -radius});
    path.curveTo({h, -radius}, {radius, -h}, {radius, 0});
  }
  return path;
}

// A pentagon traced `turns` times round, every other time the other way (one subpath).
pf::Path pentagonForthAndBack(int turns)
{
  const std::vector<pf::Point> corners = {{10, 0}, {3.1, 9.5}, {-8.1, 5.9}, {-8.1, -5.9}, {3.1, -9.5}};
  pf::Path path;
  path.moveTo(corners[0]);
  for (int turn = 0; turn < turns; ++turn) {
    for (std::size_t step = 1; step <= corners.size(); ++step) {
      path.lineTo(corners[(turn % 2 == 0 ? step : corners.size() - step) % corners.size()]);
    }
  }
  return path;
}

// What is merged: the lines of a retraced outline once each, with the edges they stand for; lines
// traced forth and back cancel out; one whose lines lie apart is left to the sweep.
TEST(FillOutlineCache, MergesOnlyOutlinesThatRetraceThemselves)
{
  const pf::AffineTransform linear(3, 0.5, -0.25, 2, 0, 0);
  const std::shared_ptr<const FillOutlineCache::MergedOutline> round =
      FillOutlineCache::merge(retracedCircle(400, 20), linear);
  ASSERT_NE(round, nullptr);
  EXPECT_LT(round->lines.size() * 100, round->edges);
  for (const FillOutlineCache::WeightedLine& line : round->lines) {
    EXPECT_EQ(line.weight, 400);
  }

  const std::shared_ptr<const FillOutlineCache::MergedOutline> undone =
      FillOutlineCache::merge(pentagonForthAndBack(400), linear);
  ASSERT_NE(undone, nullptr);
  EXPECT_TRUE(undone->lines.empty());

  pf::Path apart;
  for (int shape = 0; shape < 3000; ++shape) {
    apart.addEllipse(pf::Rect(shape * 0.37, shape * 0.11, 5, 3));
  }
  EXPECT_EQ(FillOutlineCache::merge(apart, linear), nullptr);
  pf::Path far = retracedCircle(10, 20);
  far.lineTo({std::numeric_limits<double>::infinity(), 0});
  EXPECT_EQ(FillOutlineCache::merge(far, linear), nullptr);
}

// The cache keys a path by its identity only while it lives: a path made after one that is
// gone is flattened afresh, even at the same address with the same points.
TEST(FillOutlineCache, APathThatIsGoneIsNeverFoundAgain)
{
  FillOutlineCache cache;
  const pf::AffineTransform linear(2, 0, 0, 2, 0, 0);
  auto first = std::make_shared<const pf::Path>(retracedCircle(50, 10));
  ASSERT_NE(cache.outline(first, linear), nullptr);
  ASSERT_NE(cache.outline(first, linear), nullptr);
  EXPECT_EQ(cache.outlinesFlattened(), 1U);
  first.reset();
  const auto second = std::make_shared<const pf::Path>(pentagonForthAndBack(50));
  const std::shared_ptr<const FillOutlineCache::MergedOutline> merged = cache.outline(second, linear);
  ASSERT_NE(merged, nullptr);
  EXPECT_TRUE(merged->lines.empty());
  EXPECT_EQ(cache.outlinesFlattened(), 2U);
  EXPECT_EQ(cache.outline(nullptr, linear), nullptr);
}

// A render called off (its box deleted, its window closed) stops flattening within a few thousand
// lines, and what it left is not kept: the next render flattens the path whole.
TEST(FillOutlineCache, ACalledOffFlatteningStopsAndIsNotKept)
{
  FillOutlineCache cache;
  const pf::AffineTransform linear(2, 0, 0, 2, 0, 0);
  const auto path = std::make_shared<const pf::Path>(retracedCircle(2000, 20));
  {
    const std::atomic<bool> cancelled{true};
    const pf::ScopedCancellation scope(&cancelled);
    EXPECT_EQ(FillOutlineCache::merge(*path, linear), nullptr);
    EXPECT_EQ(cache.outline(path, linear), nullptr);
  }
  const std::shared_ptr<const FillOutlineCache::MergedOutline> merged = cache.outline(path, linear);
  ASSERT_NE(merged, nullptr);
  EXPECT_GT(merged->edges, 10 * FillOutlineCache::kCancelCheckLines);
  EXPECT_EQ(cache.outlinesFlattened(), 2U);
}

// Frames that slide a long retraced outline (an animation, a box moved in the preview) are drawn
// from one flattening, shared by every band of every pass while only the translation changes,
// and each frame is the picture a renderer of its own draws afresh, byte for byte.
TEST(FillOutlineCache, SlidFramesFlattenOnceAndEqualFramesDrawnAfresh)
{
  rendertest::TestDefaults defaults;
  const auto path = std::make_shared<const pf::Path>(retracedCircle(5000, 30));
  ASSERT_TRUE(elementdrawing::drawsByParts(*path));
  auto element = std::make_shared<MVElementPath>();
  element->setCgPath(path);
  element->setFillColor(pf::Color::rgb(0.2, 0.4, 0.8));
  const auto frameAt = [&element](double x, double scale) {
    std::shared_ptr<MVElement> frame = element->copy();  // the same path, placed anew
    frame->setPositionX(x, 40);
    frame->scaleX(scale, scale);
    return std::shared_ptr<const MVElement>(std::move(frame));
  };
  const auto draw = [](MVElementRenderer& renderer, const std::shared_ptr<const MVElement>& frame) {
    renderer.setInputRenderingElement(frame);
    renderer.setRenderingSize(100, 80);
    renderer.setMaximumBandCount(4);
    renderer.setBalancesBands(false);
    renderer.startRendering();
    const std::shared_ptr<const pf::Bitmap> bitmap = renderer.outputBitmap();
    EXPECT_NE(bitmap, nullptr);
    return bitmap ? std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bitmap->data()),
                                              reinterpret_cast<const std::uint8_t*>(bitmap->data()) +
                                                  bitmap->byteCount())
                  : std::vector<std::uint8_t>();
  };
  MVElementRenderer exporting;
  const struct {
    double x;
    double scale;
    std::size_t flattened;  // by the exporting renderer, so far
  } frames[] = {{50, 1, 1}, {52.5, 1, 1}, {57.3125, 1, 1}, {80.7, 1, 1}, {50, 1.25, 2}, {45.5, 1.25, 2}};
  for (const auto& f : frames) {
    SCOPED_TRACE(testing::Message() << "x " << f.x << " scale " << f.scale);
    const std::shared_ptr<const MVElement> frame = frameAt(f.x, f.scale);
    const std::vector<std::uint8_t> kept = draw(exporting, frame);
    EXPECT_EQ(exporting.fillOutlineCache().outlinesFlattened(), f.flattened);
    MVElementRenderer fresh;
    EXPECT_TRUE(kept == draw(fresh, frame));
    EXPECT_EQ(fresh.fillOutlineCache().outlinesFlattened(), 1U);
  }
}

}  // namespace

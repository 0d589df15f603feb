#include "MorvNode/Elements/OutlineCoverage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>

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
using longpathtest::ElementRendererTest;
using longpathtest::manySubpaths;
using longpathtest::shapesInGrid;
using longpathtest::spreadPolygons;
using rendertest::makePath;
using rendertest::Rgba8;

// The outline of a long path drawn into an area of fewer rows than a band (a thin strip of a
// wide picture, as a thread's share of a wide bitmap may be) draws those rows as the outline
// over a taller area draws them.
TEST_F(ElementRendererTest, TheOutlineOfALongPathCoversAnAreaOfFewerRowsThanABand)
{
  const pf::Path path = spreadPolygons(600, 30);
  // Wider than the pixels of a band of an outline over so many columns take.
  const int width = 6000;
  const int tall = 40;
  const auto outlined = [&](int rows) {
    std::optional<pf::Surface> surface = pf::Surface::bitmap(width, tall);
    EXPECT_TRUE(surface.has_value());
    {
      pf::DrawingContext context(*surface);
      context.setFillColor(pf::Color::white());
      context.fillRect(pf::Rect(0, 0, width, tall));
      context.translate(0, -200);
      context.scale(20, 1);
      context.setStrokeColor(0.8, 0.1, 0.1, 1);
      ContextRenderer renderer(context, 1);
      EXPECT_EQ(elementdrawing::outlineInBands(context, path, 1.5, pf::Rect(0, 0, width, rows), renderer,
                                               [&](const elementdrawing::FillBand& band) {
                                                 EXPECT_LE(band.y + band.height, rows);
                                                 context.strokeCoverage(band.levels, band.width, band.height,
                                                                        band.stride, band.x, band.y);
                                               }),
                elementdrawing::PartsOutcome::Drawn);
    }
    return *std::move(*surface).takeBitmap();
  };
  const pf::Bitmap reference = outlined(tall);
  for (const int rows : {1, 5, 15}) {
    SCOPED_TRACE(rows);
    const pf::Bitmap strip = outlined(rows);
    int worst = 0;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < width; ++x) {
        const Rgba8 p = strip.pixel(x, y);
        const Rgba8 q = reference.pixel(x, y);
        worst = std::max({worst, std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue)});
      }
    }
    EXPECT_LE(worst, 1);
  }
}

// The outline of a long path asks whether its pass is aborted every few hundred lines, while it
// flattens them and while it draws them, and stops at once when it is: nothing is handed on.
TEST_F(ElementRendererTest, TheOutlineOfALongPathStopsWithinAFewHundredLinesWhenItsPassIsAborted)
{
  const int polygons = 600;
  const int corners = 30;
  const pf::Path path = spreadPolygons(polygons, corners);
  std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 500);
  ASSERT_TRUE(surface.has_value());
  pf::DrawingContext context(*surface);
  for (const int firstAborted : {1, 2, 40, 100}) {
    SCOPED_TRACE(firstAborted);
    AbortingRenderer renderer(context, 1, firstAborted);
    int bands = 0;
    EXPECT_EQ(elementdrawing::outlineInBands(context, path, 1.5, pf::Rect(0, 0, 300, 500), renderer,
                                             [&](const elementdrawing::FillBand&) { ++bands; }),
              elementdrawing::PartsOutcome::Aborted);
    EXPECT_EQ(renderer.questions, firstAborted);
    EXPECT_EQ(bands, 0);
  }
  // Not aborted: every line is flattened and drawn, with a question at least every
  // kOutlineLinesPerCheck of them.
  AbortingRenderer never(context, 1, std::numeric_limits<int>::max());
  int bands = 0;
  EXPECT_EQ(elementdrawing::outlineInBands(context, path, 1.5, pf::Rect(0, 0, 300, 500), never,
                                           [&](const elementdrawing::FillBand&) { ++bands; }),
            elementdrawing::PartsOutcome::Drawn);
  EXPECT_GE(static_cast<std::size_t>(never.questions),
            2 * static_cast<std::size_t>(polygons * corners) / elementdrawing::kOutlineLinesPerCheck);
  EXPECT_GT(bands, 0);
}

// The selection outline of a long path is stroked in bands on several threads, as the path is
// drawn: the same pixels as stroked in one piece.
TEST_F(ElementRendererTest, TheOutlineOfALongPathIsStrokedInBandsWithThePixelsOfOnePiece)
{
  auto element = makePath(manySubpaths(1400, 14, false), {0, 0}, pf::Color::rgb(0, 0, 0));
  element->addNodeToHistory("3");
  MVElementRenderer whole;
  MVElementRenderer banded;
  for (MVElementRenderer* renderer : {&whole, &banded}) {
    renderer->setInputRenderingElement(element);
    renderer->setRenderingSize(300, 500);
    renderer->setDisplayScale(1.37);
    renderer->setSelectedNodeIDs({"3"});
    renderer->setArtboardSelected(true);
  }
  whole.setMaximumBandCount(1);
  banded.setMaximumBandCount(4);
  whole.startRenderingSelection();
  banded.startRenderingSelection();
  ASSERT_TRUE(rendertest::sameBitmaps(whole.outputBitmap(), banded.outputBitmap()));
  EXPECT_GT(whole.outputBitmap()->pixel(150, 340).alpha, 0);  // outlines across the middle, not only at the edges
}

// The selection outline of `element` drawn at once by the drawing library on a transparent
// bitmap of `width` x `height`, as the selection pass sets its line: 1.5 device units, round
// joins, butt ends, in `color`.
pf::Bitmap outlineAtOnce(const MVElementPath& element, double scale, int width, int height, const pf::Color& color)
{
  std::optional<pf::Surface> surface = pf::Surface::bitmap(width, height);
  EXPECT_TRUE(surface.has_value());
  {
    pf::DrawingContext context(*surface);
    context.clear();
    context.scale(scale, scale);
    context.concat(element.stackTransform().matrix);
    context.beginPath();
    context.addPath(*element.cgPath());
    context.setTransform(pf::AffineTransform::identity());
    context.setStrokeColor(color);
    context.setLineWidth(1.5);
    context.setLineJoin(pf::LineJoin::Round);
    context.setLineCap(pf::LineCap::Butt);
    context.stroke();
  }
  return *std::move(*surface).takeBitmap();
}

// The selection outline of a long path is drawn as levels of coverage, line by line, instead of
// by the drawing library's strokes (whose cost grows with the rows each subpath spans): it looks
// as the outline stroked at once does, with its round joins and butt ends, within a few steps of
// anti-aliasing at each pixel; where it crosses the bands of the pass and where it runs out of
// the bitmap. No subpath is handed to the library.
TEST_F(ElementRendererTest, TheSelectionOutlineOfALongPathLooksAsOneStrokeOfIt)
{
  const pf::Rect canvas(0, 0, 300, 500);
  const pf::Rect beyond(-37, -41, 380, 590);  // shapes cut by every edge of the bitmap
  const pf::Color outline = pf::Color::rgb(0.9, 0.2, 0.1);
  struct Case {
    const char* name;
    pf::Path path;
  };
  const Case cases[] = {
      {"stars with sharp corners", shapesInGrid(canvas, 10,
                                                [](pf::Path& path, pf::Point centre) {
                                                  for (int corner = 0; corner < 10; ++corner) {
                                                    const double angle = corner * std::numbers::pi / 5;
                                                    const double radius = corner % 2 == 0 ? 4.2 : 1.2;
                                                    const pf::Point at = centre + pf::Point(radius * std::sin(angle),
                                                                                            -radius * std::cos(angle));
                                                    corner == 0 ? path.moveTo(at) : path.lineTo(at);
                                                  }
                                                  path.closeSubpath();
                                                })},
      {"closed curves", shapesInGrid(pf::Rect(-60, -60, 420, 620), 9,
                                     [](pf::Path& path, pf::Point centre) {
                                       path.moveTo(centre + pf::Point(-3.5, 0));
                                       path.curveTo(centre + pf::Point(-3.5, -4), centre + pf::Point(3, -2),
                                                    centre + pf::Point(3.5, 0));
                                       path.quadCurveTo(centre + pf::Point(0, 6), centre + pf::Point(-1, 1));
                                       path.lineTo(centre + pf::Point(-2, 1.5));
                                       path.curveTo(centre + pf::Point(-2, 0), centre + pf::Point(-3, 3),
                                                    centre + pf::Point(-3.5, 0));
                                       path.closeSubpath();
                                     })},
      {"open zigzags and curves", shapesInGrid(pf::Rect(-70, -70, 440, 640), 12,
                                               [](pf::Path& path, pf::Point centre) {
                                                 path.moveTo(centre + pf::Point(-4, 2));
                                                 path.lineTo(centre + pf::Point(-2, -3));
                                                 path.lineTo(centre + pf::Point(0, 2));
                                                 path.lineTo(centre + pf::Point(2, -3));
                                                 path.curveTo(centre + pf::Point(5, -3), centre + pf::Point(0, 4),
                                                              centre + pf::Point(4, 4));
                                                 path.moveTo(centre + pf::Point(-4, 4));
                                                 path.quadCurveTo(centre + pf::Point(-1, 1), centre + pf::Point(1, 4));
                                                 path.moveTo(centre + pf::Point(-4, -5.5));
                                                 path.lineTo(centre + pf::Point(-1, -5));
                                               })},
      {"long lines across the bands", shapesInGrid(pf::Rect(0, 0, 300, 12), 12,
                                                   [](pf::Path& path, pf::Point top) {
                                                     path.moveTo({top.x, 0});
                                                     for (int step = 1; step <= 700; ++step) {
                                                       const double y = step * 0.75;
                                                       path.lineTo({top.x + 3 * std::sin(y / 7), y});
                                                     }
                                                   })},
      {"rings partly outside", shapesInGrid(pf::Rect(-100, -100, 500, 700), 140,
                                            [](pf::Path& path, pf::Point centre) {
                                              for (int side = 0; side < 900; ++side) {
                                                const double angle = side * 2 * std::numbers::pi / 900;
                                                const pf::Point at =
                                                    centre + pf::Point(60 * std::cos(angle), 60 * std::sin(angle));
                                                side == 0 ? path.moveTo(at) : path.lineTo(at);
                                              }
                                              path.closeSubpath();
                                            })},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(elementdrawing::drawsByParts(test.path));
    auto element = makePath(test.path, {0, 0}, pf::Color::rgb(0, 0, 0));
    element->addNodeToHistory("5");
    for (const double scale : {1.0, 2.3}) {
      SCOPED_TRACE(scale);
      MVElementRenderer renderer;
      renderer.setInputRenderingElement(element);
      renderer.setRenderingSize(300, 500);
      renderer.setDisplayScale(scale);
      renderer.setSelectedNodeIDs({"5"});
      renderer.setSelectionOutlineColor(outline);
      renderer.setMaximumBandCount(4);
      renderer.startRenderingSelection();
      const std::shared_ptr<const pf::Bitmap> parts = renderer.outputBitmap();
      ASSERT_NE(parts, nullptr);
      const pf::Bitmap whole = outlineAtOnce(*element, scale, parts->width(), parts->height(), outline);
      int worst = 0;   // alpha
      int colour = 0;  // where both cover the pixel wholly
      long difference = 0;
      long covered = 0;
      for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
          const Rgba8 a = whole.pixel(x, y);
          const Rgba8 b = parts->pixel(x, y);
          worst = std::max(worst, std::abs(a.alpha - b.alpha));
          if (a.alpha == 255 && b.alpha == 255) {
            colour = std::max({colour, std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
          }
          difference += std::abs(a.alpha - b.alpha);
          covered += a.alpha;
        }
      }
      // Levels of one line are its cover across the pixel, where the library measures the area:
      // a few steps apart. Where the path comes back within a pixel of itself without a sharp
      // join (the loop of a curve), a pixel keeps the most one of its lines covers: up to a
      // quarter less than the two together.
      EXPECT_LE(worst, 72);
      EXPECT_EQ(colour, 0);
      // Over the whole outline, the levels differ by a small share of what it covers.
      EXPECT_LE(static_cast<double>(difference), 0.06 * static_cast<double>(covered));
      EXPECT_GT(covered, 0);
    }

    // Drawn without a stroke of the drawing library.
    std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 500);
    ASSERT_TRUE(surface.has_value());
    pf::DrawingContext context(*surface);
    context.setStrokeColor(outline);
    context.setLineWidth(1.5);
    context.setLineJoin(pf::LineJoin::Round);
    ContextRenderer renderer(context, 1);
    element->renderSelection(renderer, {"5"});
    EXPECT_EQ(context.mostPathElementsDrawn(), 0U);
  }
}

}  // namespace

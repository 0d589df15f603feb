#include "Platform/DrawingContext.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <cairo.h>

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

#include "Platform/Bitmap.h"
#include "Platform/Cancellation.h"
#include "Platform/Surface.h"
#include "DrawingTestSupport.h"

namespace {

using drawingtest::DenseStroke;
using drawingtest::drawDenseStroke;
using drawingtest::DrawnStroke;
using drawingtest::farHandleCurves;
using drawingtest::picturesDiffer;
using drawingtest::pixelsCovered;
using drawingtest::QuietLog;
using drawingtest::sameExceptAtEdges;
using drawingtest::zigzagAcross;

// Strokes dense in lines. A stroke whose lines, all told, cross the rows of the clip too many
// times is drawn a few whole subpaths at a time into a coverage mask, through which its colour
// is painted once; past a second budget, without smoothing.

// `count` subpaths of a line, a curve and a line each, anywhere on a picture of 96 x 96, closed
// or not. The same subpaths for the same count.
pf::Path strokeSubpaths(int count, bool closed)
{
  std::mt19937 random(static_cast<unsigned>(count));
  std::uniform_real_distribution<double> place(-8.0, 104.0);
  pf::Path path;
  for (int k = 0; k < count; ++k) {
    path.moveTo({place(random), place(random)})
        .lineTo({place(random), place(random)})
        .curveTo({place(random), place(random)}, {place(random), place(random)}, {place(random), place(random)})
        .lineTo({place(random), place(random)});
    if (closed) {
      path.closeSubpath();
    }
  }
  return path;
}

const std::vector<DenseStroke>& denseStrokes()
{
  static const std::vector<DenseStroke> cases = {
      {"open, round caps and joins", false, pf::LineCap::Round, pf::LineJoin::Round, {}, 0, {0, 0, 1, 1},
       pf::BlendMode::Normal, pf::AffineTransform(), std::nullopt},
      {"open, butt caps, miter joins", false, pf::LineCap::Butt, pf::LineJoin::Miter, {}, 0, {0, 0, 1, 1},
       pf::BlendMode::Normal, pf::AffineTransform(), std::nullopt},
      {"open, square caps, bevel joins", false, pf::LineCap::Square, pf::LineJoin::Bevel, {}, 0, {0, 0, 1, 1},
       pf::BlendMode::Normal, pf::AffineTransform(), std::nullopt},
      {"closed, miter joins", true, pf::LineCap::Butt, pf::LineJoin::Miter, {}, 0, {1, 0, 0, 1},
       pf::BlendMode::Normal, pf::AffineTransform(), std::nullopt},
      {"closed, round joins, translucent", true, pf::LineCap::Butt, pf::LineJoin::Round, {}, 0, {1, 0, 0, 0.5},
       pf::BlendMode::Normal, pf::AffineTransform(), std::nullopt},
      {"open, dashed from an offset", false, pf::LineCap::Butt, pf::LineJoin::Miter, {7, 3, 2, 3}, 4,
       {0, 0.5, 0, 1}, pf::BlendMode::Normal, pf::AffineTransform(), std::nullopt},
      {"closed, dashed, round caps, translucent", true, pf::LineCap::Round, pf::LineJoin::Round, {5, 4}, 1,
       {0, 0.5, 0, 0.6}, pf::BlendMode::Normal, pf::AffineTransform(), std::nullopt},
      {"open, translucent, multiplied", false, pf::LineCap::Round, pf::LineJoin::Round, {}, 0, {0.2, 0.4, 1, 0.7},
       pf::BlendMode::Multiply, pf::AffineTransform(), std::nullopt},
      {"turned and scaled, clipped", false, pf::LineCap::Square, pf::LineJoin::Miter, {}, 0, {0, 0, 1, 0.8},
       pf::BlendMode::Normal, pf::AffineTransform::translation(48, 48).rotated(0.4).scaled(0.8, 1.2).translated(-48, -48),
       pf::Rect(10, 20, 60, 50)},
  };
  return cases;
}

// Batches are whole subpaths, so caps, joins and dashes (laid out along each subpath from its
// start) are Cairo's own, and the colour is painted once through the coverage of all of them,
// so a translucent stroke does not darken where batches overlap, and once through the clip. A
// single batch draws Cairo's pixels within a level. Of several, the pixels are those of Cairo's
// stroke of the whole path except at antialiased edges where strokes of two batches cross:
// there the mask gathers coverages a and b as a + b - ab, where the whole stroke has the area
// their union covers of the pixel, at most a quarter of full coverage apart (64 levels, plus
// rounding); 24 subpaths crossing one another on this small picture meet at about a tenth of
// its pixels. A dash out of phase, a batch drawn twice, a cap at a seam or a clip applied twice
// would differ by more, or over far more pixels.
TEST(DrawingSurface, StrokesDenseInLinesDrawnInBatchesDrawWhatCairoDrawsWhole)
{
  const auto budgets = [](pf::DrawingContext& context) {
    context.setStrokeBudgets(0.0, 0.0, std::numeric_limits<double>::infinity());
  };
  for (const DenseStroke& c : denseStrokes()) {
    SCOPED_TRACE(c.name);
    // Eight subpaths and a dot off the picture: two batches, the second drawing nothing.
    const pf::Path oneBatch = strokeSubpaths(8, c.closed).moveTo({-50, -50}).lineTo({-50, -50});
    const DrawnStroke ours = drawDenseStroke(c, oneBatch, 2.0, budgets);
    EXPECT_EQ(ours.batched, 1);
    EXPECT_EQ(ours.rough, 0);
    EXPECT_EQ(ours.mostSubpaths, 8);
    // Where a turned clip's edge crosses the stroke's, the clip's coverage multiplies the mask's
    // instead of cutting the outline: the same bound as at a seam, along the clip's edge.
    const auto [oneDiffering, oneWorst] =
        picturesDiffer(ours.surface, drawDenseStroke(c, oneBatch, 2.0, nullptr).surface, 1);
    EXPECT_LE(oneDiffering, c.clip ? 2 * (60 + 50) : 0);
    EXPECT_LE(oneWorst, 66);

    const pf::Path path = strokeSubpaths(24, c.closed);
    const DrawnStroke batched = drawDenseStroke(c, path, 2.0, budgets);
    EXPECT_EQ(batched.mostSubpaths, 8);
    const DrawnStroke cairos = drawDenseStroke(c, path, 2.0, nullptr);
    const auto [differing, worst] = picturesDiffer(batched.surface, cairos.surface, 2);
    EXPECT_LE(worst, 66);
    EXPECT_LE(differing, 96 * 96 / 8);
    const DrawnStroke background = drawDenseStroke(c, pf::Path(), 2.0, nullptr);
    EXPECT_GT(picturesDiffer(cairos.surface, background.surface, 0).first, 96 * 96 / 4) << "the case draws little";
  }
  // Stroked wide enough to cover all of a turned clip, the picture is the clip's own coverage,
  // its antialiased edges weighed once: within 12 levels of Cairo's (which cuts the whole
  // stroke's outline by the clip instead, 11 apart at most here; weighed twice, 23).
  const DenseStroke& clipped = denseStrokes().back();
  const pf::Path path = strokeSubpaths(24, false);
  const DrawnStroke ours = drawDenseStroke(clipped, path, 200.0, budgets);
  EXPECT_EQ(ours.batched, 1);
  EXPECT_EQ(picturesDiffer(ours.surface, drawDenseStroke(clipped, path, 200.0, nullptr).surface, 12).first, 0);
}

// A stroke drawn in batches (or in runs) stops between them once the drawing is no longer wanted, and shows
// nothing of what it drew.
TEST(DrawingSurface, AStrokeInBatchesStopsWhenNoLongerWanted)
{
  const DenseStroke& c = denseStrokes().front();
  const std::atomic<bool> cancelled = true;
  const pf::ScopedCancellation cancellation(&cancelled);
  const DrawnStroke stopped = drawDenseStroke(c, strokeSubpaths(24, c.closed), 2.0, [](pf::DrawingContext& context) {
    context.setStrokeBudgets(0.0, 0.0, std::numeric_limits<double>::infinity());
  });
  EXPECT_EQ(stopped.batched, 1);
  EXPECT_EQ(stopped.mostSubpaths, 8);
  EXPECT_EQ(picturesDiffer(stopped.surface, drawDenseStroke(c, pf::Path(), 2.0, nullptr).surface, 0).first, 0);
  // So does one subpath drawn in runs, between runs.
  const DrawnStroke runs = drawDenseStroke(c, zigzagAcross(40, false, false), 7.0, [](pf::DrawingContext& context) {
    const double unpriced = std::numeric_limits<double>::infinity();
    context.setStrokeBudgets(unpriced, unpriced, unpriced, 150);
  });
  EXPECT_EQ(runs.runs, 1);
  EXPECT_EQ(picturesDiffer(runs.surface, drawDenseStroke(c, pf::Path(), 7.0, nullptr).surface, 0).first, 0);
}

// The visible pieces of curves reaching far off the picture are stroked as any stroke is:
// priced, and drawn a few subpaths at a time when they cross the picture by the thousand (one
// stroke of them all took Cairo seconds for 25,000 such curves).
TEST(DrawingSurface, FarCurvesStrokedInPiecesArePricedAsAnyStroke)
{
  pf::Surface surface = *pf::Surface::bitmap(64, 64);
  pf::DrawingContext context(surface);
  // Cairo's road, not the sweep that such a stroke otherwise takes.
  context.setStrokeBudgets(pf::DrawingContext::kStrokePricingLines, pf::DrawingContext::kBatchedStrokeLinesPerRow,
                           pf::DrawingContext::kRoughStrokeWork, pf::DrawingContext::kStrokeRunEdges,
                           pf::DrawingContext::kStrokeRunLinesPerRow, pf::DrawingContext::kLongSubpathLinesPerRow,
                           std::numeric_limits<double>::infinity());
  context.setTransform(pf::AffineTransform::scaling(0.064, 0.064));
  context.setLineWidth(40);
  context.setStrokeColor(0, 0, 0, 1);
  // Quadratic curves (as cubics) whose control points lie 1e9 units off, as in a file of them.
  std::mt19937 random(25000);
  std::uniform_int_distribution<int> place(0, 1000);
  pf::Path curves;
  for (int curve = 0; curve < 3000; ++curve) {
    const pf::Point start(place(random), place(random));
    const pf::Point control(curve % 2 == 0 ? 1e9 : -1e9, 1e9);
    const pf::Point end(place(random), place(random));
    curves.moveTo(start).curveTo(start + (control - start) * (2.0 / 3.0), end + (control - end) * (2.0 / 3.0), end);
  }
  context.strokePath(curves);
  EXPECT_EQ(context.batchedStrokesDrawn(), 1);
  EXPECT_GT(context.mostSubpathsStrokedAtOnce(), 0);
  EXPECT_LE(context.mostSubpathsStrokedAtOnce(), 8);
  EXPECT_GT(pixelsCovered(*surface.bitmap(), 1), 64 * 64 / 4) << "the case draws little";
}

// Smooth quadratic curves between points on a canvas of 1000 units, each reflecting the control
// point of the one before, the first a billion units off (a file of 60,000 of them took seconds
// to draw): each curve shows as two rays, from its start and into its end, and the stroke as a
// straight line through each point, the tangents there being one. The fill and the stroke of the
// path flatten it once between them, into a few lines for each curve rather than a chord for
// each of the thirty-odd halvings that bring a piece of it down to the picture's size at each
// end; the stroke draws the lines through the points.
TEST(DrawingSurface, SmoothQuadsReflectingAFarControlAreFlattenedOnceInFewLinesEach)
{
  constexpr int kCurves = 60;
  std::vector<pf::Point> points = {{0, 0}};
  std::vector<pf::Point> controls = {{1e9, 1e9}};
  pf::Path curves;
  curves.moveTo(points[0]);
  for (int k = 1; k <= kCurves; ++k) {
    if (k > 1) {
      controls.push_back(points.back() * 2 - controls.back());
    }
    points.emplace_back(37 * k % 1000 + 0.5, 91 * k % 1000 + 0.5);
    curves.quadCurveTo(controls.back(), points.back());
  }
  constexpr double kWidth = 10;
  const auto stroke = [&curves](pf::DrawingContext& context) {
    context.setTransform(pf::AffineTransform::scaling(0.1, 0.1));
    context.setStrokeColor(0, 0, 0, 1);
    context.setLineWidth(kWidth);
    context.strokePath(curves);
  };
  pf::Surface surface = *pf::Surface::bitmap(100, 100);
  pf::DrawingContext context(surface);
  context.setTransform(pf::AffineTransform::scaling(0.1, 0.1));
  context.setFillColor(1, 0, 0, 1);
  context.fillPath(curves);
  const double lines = context.farLinesFlattened();
  EXPECT_GT(lines, 2.0 * kCurves);
  EXPECT_LE(lines, 12.0 * kCurves);
  stroke(context);

  // The stroke alone, and the lines through the points as Cairo strokes them: each from where
  // the curves into and out of the point are 20,000 units off, to which they run straight
  // within a hundredth of a pixel.
  pf::Surface stroked = *pf::Surface::bitmap(100, 100);
  {
    pf::DrawingContext strokeOnly(stroked);
    stroke(strokeOnly);
    EXPECT_GT(strokeOnly.farLinesFlattened(), 0.0);
    EXPECT_LE(strokeOnly.farLinesFlattened(), 12.0 * kCurves);
  }
  pf::Surface expected = *pf::Surface::bitmap(100, 100);
  {
    pf::DrawingContext reference(expected);
    reference.setTransform(pf::AffineTransform::scaling(0.1, 0.1));
    cairo_t* cr = reference.handle();
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_line_width(cr, kWidth);
    const auto on = [&](int k, double t) {
      // The quadratic from points[k] through controls[k] to points[k + 1].
      const double u = 1 - t;
      return points[k] * (u * u) + controls[k] * (2 * u * t) + points[k + 1] * (t * t);
    };
    constexpr double kOff = 1e-5;  // the parameter 20,000 units along a ray
    for (int k = 0; k <= kCurves; ++k) {
      const pf::Point from = k == 0 ? points[0] : on(k - 1, 1 - kOff);
      const pf::Point to = k == kCurves ? points[kCurves] : on(k, kOff);
      cairo_move_to(cr, from.x, from.y);
      cairo_line_to(cr, points[k].x, points[k].y);
      cairo_line_to(cr, to.x, to.y);
    }
    cairo_stroke(cr);
  }
  EXPECT_GT(pixelsCovered(*expected.bitmap(), 1), 1000) << "the case draws little";
  EXPECT_TRUE(sameExceptAtEdges(*stroked.bitmap(), *expected.bitmap()));
  // The stroke after the fill drew from the fill's copy: what it draws is the same.
  EXPECT_EQ(context.farLinesFlattened(), lines);
}

// The same curves with the first control nearer, so that the pieces a cut leaves running out
// from the picture are spread unevenly along their rays (a control four million units off, a
// few thousand times the picture's size, spreads them most): each such piece is a straight line
// within the flatness, and is flattened as one line whatever the spread, as at a billion.
TEST(DrawingSurface, RaysOfSmoothQuadsAreOneLineEachHoweverFarTheirControl)
{
  constexpr int kCurves = 60;
  for (const double far : {4e6, 1e7, 1e9}) {
    SCOPED_TRACE(testing::Message() << "control " << far << " off");
    std::vector<pf::Point> controls = {{far, far}};
    pf::Point last(0, 0);
    pf::Path curves;
    curves.moveTo(last);
    for (int k = 1; k <= kCurves; ++k) {
      if (k > 1) {
        controls.push_back(last * 2 - controls.back());
      }
      last = pf::Point(37 * k % 1000 + 0.5, 91 * k % 1000 + 0.5);
      curves.quadCurveTo(controls.back(), last);
    }
    // Three times the size, as a picture 3000 pixels wide draws a page: past the drawing
    // library's range, the path is a far one.
    pf::Surface surface = *pf::Surface::bitmap(3000, 3000);
    pf::DrawingContext context(surface);
    context.setTransform(pf::AffineTransform::scaling(3, 3));
    context.setFillColor(1, 0, 0, 1);
    context.fillPath(curves);
    // Each curve's two rays and the chords beyond.
    EXPECT_GT(context.farLinesFlattened(), 2.0 * kCurves);
    EXPECT_LE(context.farLinesFlattened(), 4.0 * kCurves);
  }
}

// Past the second budget the batches are drawn without smoothing: a pixel is covered or not by
// its centre, so the union of the batches is exactly what Cairo draws of the whole path without
// smoothing, byte for byte; the log says so once for the context, however many strokes.
TEST(DrawingSurface, StrokesTooDenseToSmoothAreDrawnWithoutSmoothingAndLoggedOnce)
{
  for (const DenseStroke& c : denseStrokes()) {
    SCOPED_TRACE(c.name);
    testsupport::QuietLog quiet;
    const auto budgets = [](pf::DrawingContext& context) { context.setStrokeBudgets(0.0, 0.0, 0.0); };
    // Eight subpaths and a dot off the picture: two batches, the second drawing nothing.
    const pf::Path oneBatch = strokeSubpaths(8, c.closed).moveTo({-50, -50}).lineTo({-50, -50});
    const DrawnStroke ours = drawDenseStroke(c, oneBatch, 2.0, budgets);
    EXPECT_EQ(ours.batched, 1);
    EXPECT_EQ(ours.rough, 1);
    EXPECT_EQ(ours.mostSubpaths, 8);
    if (!c.clip) {  // a turned clip still smooths its own edges
      const DrawnStroke cairos = drawDenseStroke(c, oneBatch, 2.0, nullptr, CAIRO_ANTIALIAS_NONE);
      EXPECT_EQ(picturesDiffer(ours.surface, cairos.surface, 0), std::make_pair(0, 0));
    }
    // Of several batches, every pixel is the background or the stroke's colour over it, and
    // nearly all are what Cairo draws of the whole path without smoothing.
    if (c.color[3] == 1.0 && !c.clip) {
      const pf::Path path = strokeSubpaths(24, c.closed);
      const DrawnStroke batched = drawDenseStroke(c, path, 2.0, budgets);
      const DrawnStroke background = drawDenseStroke(c, pf::Path(), 2.0, nullptr);
      const DrawnStroke cairos = drawDenseStroke(c, path, 2.0, nullptr, CAIRO_ANTIALIAS_NONE);
      int between = 0;
      for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 96; ++x) {
          const std::uint32_t p = batched.surface.bitmap()->row(y)[x];
          between += p != background.surface.bitmap()->row(y)[x] && p != cairos.surface.bitmap()->row(y)[x] ? 1 : 0;
        }
      }
      EXPECT_EQ(between, 0);
      EXPECT_LE(picturesDiffer(batched.surface, cairos.surface, 0).first, 96 * 96 / 50);
    }
  }
  testsupport::LogCapture log;
  pf::Surface surface = *pf::Surface::bitmap(96, 96);
  pf::DrawingContext context(surface);
  context.setStrokeBudgets(0.0, 0.0, 0.0);
  context.strokePath(strokeSubpaths(24, false));
  context.strokePath(strokeSubpaths(30, true));
  EXPECT_EQ(context.roughStrokesDrawn(), 2);
  int logged = 0;
  for (const std::string& line : log.lines()) {
    logged += line.starts_with("Warning, stroke of ") && line.ends_with(" drawn without smoothing: smoothing it would take too long") ? 1 : 0;
  }
  EXPECT_EQ(logged, 1);
}

// Strokes under the budgets are Cairo's own, byte for byte: a few curves, as many short lines
// as stay unpriced, and more than that whose lines cross few rows each (priced, not batched),
// plain and dashed.
TEST(DrawingSurface, OrdinaryStrokesAreCairosOwnByteForByte)
{
  const auto shortLines = [](int count) {
    std::mt19937 random(static_cast<unsigned>(count));
    std::uniform_real_distribution<double> place(0.0, 96.0);
    pf::Path path;
    for (int k = 0; k < count; ++k) {
      const pf::Point start(place(random), place(random));
      path.moveTo(start).lineTo({start.x + 3.0, start.y + 0.5});
    }
    return path;
  };
  const DenseStroke plain = denseStrokes()[0];
  DenseStroke dashed = denseStrokes()[5];
  const struct {
    const char* name;
    pf::Path path;
    const DenseStroke& style;
  } cases[] = {
      {"a few curves", strokeSubpaths(6, false), plain},
      {"a few closed curves, dashed", strokeSubpaths(6, true), dashed},
      {"short lines, unpriced", shortLines(1000), plain},
      {"short lines, priced", shortLines(3000), plain},
      {"short lines, priced, dashed", shortLines(3000), dashed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DrawnStroke ours = drawDenseStroke(c.style, c.path, 1.5, [](pf::DrawingContext&) {});
    EXPECT_EQ(ours.batched, 0);
    const DrawnStroke cairos = drawDenseStroke(c.style, c.path, 1.5, nullptr);
    EXPECT_EQ(std::memcmp(ours.surface.bitmap()->data(), cairos.surface.bitmap()->data(),
                          ours.surface.bitmap()->byteCount()),
              0);
  }
}

// Thousands of curves whose handles lie far off the picture (open ones stroked wide with round
// caps, closed ones with round joins) cross one another in every row: Cairo's rasteriser is
// handed a few subpaths of them at a time, and what it is handed grows no more with their count.
TEST(DrawingSurface, StrokesOfThousandsOfFarHandleCurvesAreHandedToCairoAFewSubpathsAtATime)
{
  for (const int count : {1500, 3000}) {
    SCOPED_TRACE(count);
    pf::Surface surface = *pf::Surface::bitmap(100, 100);
    pf::DrawingContext context(surface);
    // Cairo's road, not the sweep that such a stroke otherwise takes.
    context.setStrokeBudgets(pf::DrawingContext::kStrokePricingLines, pf::DrawingContext::kBatchedStrokeLinesPerRow,
                             pf::DrawingContext::kRoughStrokeWork, pf::DrawingContext::kStrokeRunEdges,
                             pf::DrawingContext::kStrokeRunLinesPerRow, pf::DrawingContext::kLongSubpathLinesPerRow,
                             std::numeric_limits<double>::infinity());
    context.scale(0.1, 0.1);
    context.setStrokeColor(0.2, 0.4, 0.8, 1);
    context.setLineWidth(30);
    context.setLineCap(pf::LineCap::Round);
    context.strokePath(farHandleCurves(count, false));
    context.setLineWidth(12);
    context.setLineCap(pf::LineCap::Butt);
    context.setLineJoin(pf::LineJoin::Round);
    context.strokePath(farHandleCurves(count, true));
    EXPECT_EQ(context.batchedStrokesDrawn(), 2);
    EXPECT_EQ(context.roughStrokesDrawn(), 0);
    EXPECT_LE(context.mostSubpathsStrokedAtOnce(), 8);
    EXPECT_LT(context.mostLinesStrokedAtOnce(), 1000.0);
    EXPECT_GT(pixelsCovered(*surface.bitmap()), 100 * 100 / 2);
  }
}

// A stroke whose outline, as Cairo makes it before it scan-converts it, holds more edges than
// the budget (each round join adds a fan of the pen's vertices) is drawn in runs of its pieces
// into the coverage mask. With round joins, cut at a vertex and given round caps there, the runs
// cover what the whole stroke covers; with butt caps they overlap by a piece, whose join with
// the next the later run draws. Through the mask a translucent stroke darkens nowhere where runs
// meet. The pixels are Cairo's whole stroke's but at antialiased edges that two runs draw (a
// seam's join, an overlapping piece's sides): coverage a and a gathered as 2a - a^2, at most a
// quarter of full coverage apart. A join left out, a run drawn twice, a square cap at a seam
// or a dash out of phase would differ by far more. Square caps and dashes keep a subpath whole.
TEST(DrawingSurface, StrokesOfTooManyRoundJoinEdgesAreDrawnInRunsAsCairoDrawsThemWhole)
{
  const DenseStroke roundAll{"", false, pf::LineCap::Round, pf::LineJoin::Round, {}, 0, {0, 0, 1, 1},
                             pf::BlendMode::Normal, pf::AffineTransform(), std::nullopt};
  DenseStroke butt = roundAll;
  butt.cap = pf::LineCap::Butt;
  DenseStroke translucentButt = butt;
  translucentButt.color[3] = 0.5;
  DenseStroke translucentRound = roundAll;
  translucentRound.color[0] = 1;
  translucentRound.color[3] = 0.6;
  DenseStroke turnedAndClipped = roundAll;
  turnedAndClipped.transform =
      pf::AffineTransform::translation(48, 48).rotated(0.4).scaled(0.8, 1.2).translated(-48, -48);
  turnedAndClipped.clip = pf::Rect(10, 20, 60, 50);
  DenseStroke square = roundAll;
  square.cap = pf::LineCap::Square;
  DenseStroke dashed = butt;
  dashed.dashes = {9, 4};
  const struct {
    const char* name;
    pf::Path path;
    const DenseStroke& style;
    bool cut;
  } cases[] = {
      {"open lines, round caps", zigzagAcross(40, false, false), roundAll, true},
      {"open lines, butt caps", zigzagAcross(40, false, false), butt, true},
      {"closed lines, butt caps, translucent", zigzagAcross(40, false, true), translucentButt, true},
      {"closed lines, round caps, translucent", zigzagAcross(40, false, true), translucentRound, true},
      {"open curves, round caps", zigzagAcross(24, true, false), roundAll, true},
      {"closed curves, butt caps", zigzagAcross(24, true, true), butt, true},
      {"turned, scaled and clipped", zigzagAcross(40, false, false), turnedAndClipped, true},
      {"square caps", zigzagAcross(40, false, false), square, false},
      {"dashed", zigzagAcross(40, false, false), dashed, false},
  };
  constexpr double kRunEdges = 150;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DrawnStroke ours = drawDenseStroke(c.style, c.path, 7.0, [](pf::DrawingContext& context) {
      const double unpriced = std::numeric_limits<double>::infinity();
      context.setStrokeBudgets(unpriced, unpriced, unpriced, kRunEdges);
    });
    const int runs = ours.runs;
    const double mostEdges = ours.mostEdges;
    if (c.cut) {
      EXPECT_GT(runs, 4);
      EXPECT_LE(mostEdges, kRunEdges);
    } else {
      EXPECT_EQ(runs, 0);
    }
    const DrawnStroke cairos = drawDenseStroke(c.style, c.path, 7.0, nullptr);
    const auto [differing, worst] = picturesDiffer(ours.surface, cairos.surface, 2);
    EXPECT_LE(worst, 66);
    // About a dozen pixels a seam at most here (a seam's join, an overlapping piece's sides);
    // along a turned clip's edge as in the batches.
    EXPECT_LE(differing, (c.style.clip ? 2 * (60 + 50) : 0) + runs * 15);
    const DrawnStroke background = drawDenseStroke(c.style, pf::Path(), 7.0, nullptr);
    EXPECT_GT(picturesDiffer(cairos.surface, background.surface, 0).first, 96 * 96 / 4) << "the case draws little";
  }
}

// A long subpath whose lines cross the rows of the clip many times over (40,000 arcs retracing
// a circle) is drawn in runs whose lines cross them a few times each, whatever its joins, when
// its caps are butt (or round, with round joins): runs overlap by a piece, whose join with the
// next the later run draws, so each mitred or bevelled corner is drawn whole by one run. The
// pixels are Cairo's whole stroke's but at antialiased edges that two runs draw, as above (the
// sides of a whole overlapping piece, some 40 pixels for these curves); drawn without smoothing,
// as Cairo draws it whole without, they are the same but for a few pixels a seam. Round caps
// with mitred joins, square caps and dashes keep the subpath whole.
TEST(DrawingSurface, ALongSubpathCrossingTheRowsManyTimesIsStrokedInRunsAsCairoDrawsItWhole)
{
  const DenseStroke miter{"", false, pf::LineCap::Butt, pf::LineJoin::Miter, {}, 0, {0, 0, 1, 1},
                          pf::BlendMode::Normal, pf::AffineTransform(), std::nullopt};
  DenseStroke bevel = miter;
  bevel.join = pf::LineJoin::Bevel;
  DenseStroke translucentMiter = miter;
  translucentMiter.color[0] = 1;
  translucentMiter.color[3] = 0.6;
  DenseStroke turnedAndClipped = miter;
  turnedAndClipped.transform =
      pf::AffineTransform::translation(48, 48).rotated(0.4).scaled(0.8, 1.2).translated(-48, -48);
  turnedAndClipped.clip = pf::Rect(10, 20, 60, 50);
  DenseStroke roundAll = miter;
  roundAll.cap = pf::LineCap::Round;
  roundAll.join = pf::LineJoin::Round;
  DenseStroke roundCapsMitred = miter;
  roundCapsMitred.cap = pf::LineCap::Round;
  DenseStroke square = miter;
  square.cap = pf::LineCap::Square;
  DenseStroke dashed = miter;
  dashed.dashes = {9, 4};
  const struct {
    const char* name;
    pf::Path path;
    const DenseStroke& style;
    bool cut;
  } cases[] = {
      {"open lines, mitred", zigzagAcross(40, false, false), miter, true},
      {"open lines, bevelled", zigzagAcross(40, false, false), bevel, true},
      {"closed lines, mitred, translucent", zigzagAcross(40, false, true), translucentMiter, true},
      {"closed curves, bevelled", zigzagAcross(24, true, true), bevel, true},
      {"open curves, mitred", zigzagAcross(24, true, false), miter, true},
      {"turned, scaled and clipped", zigzagAcross(40, false, false), turnedAndClipped, true},
      {"round caps and joins", zigzagAcross(40, false, false), roundAll, true},
      {"round caps, mitred", zigzagAcross(40, false, false), roundCapsMitred, false},
      {"square caps", zigzagAcross(40, false, false), square, false},
      {"dashed", zigzagAcross(40, false, false), dashed, false},
  };
  constexpr double kRunLinesPerRow = 2.0;
  for (const auto& c : cases) {
    for (const bool smooth : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (smooth ? "" : ", without smoothing"));
      const DrawnStroke ours = drawDenseStroke(c.style, c.path, 5.0, [smooth](pf::DrawingContext& context) {
        const double unlimited = std::numeric_limits<double>::infinity();
        context.setStrokeBudgets(0, 0, smooth ? unlimited : 0.0, unlimited, kRunLinesPerRow, kRunLinesPerRow);
      });
      if (c.cut) {
        EXPECT_GT(ours.runs, 4);
        // A run holds one piece more than fits (the one it overlaps the last run by).
        EXPECT_LE(ours.mostRows, kRunLinesPerRow * 96 + 45);
      } else {
        EXPECT_EQ(ours.runs, 0);
      }
      const DrawnStroke cairos =
          drawDenseStroke(c.style, c.path, 5.0, nullptr, smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
      const auto [differing, worst] = picturesDiffer(ours.surface, cairos.surface, 2);
      const int clipEdge = c.style.clip ? 2 * (60 + 50) : 0;
      if (smooth) {
        EXPECT_LE(worst, 72);
        EXPECT_LE(differing, clipEdge + ours.runs * 40);
      } else {
        EXPECT_LE(differing, clipEdge + ours.runs * 5);
      }
      const DrawnStroke background = drawDenseStroke(c.style, pf::Path(), 5.0, nullptr);
      EXPECT_GT(picturesDiffer(cairos.surface, background.surface, 0).first, 96 * 96 / 8) << "the case draws little";
    }
  }
  // Below the crossings that make a subpath long, it is stroked whole, as Cairo strokes it.
  const DrawnStroke whole = drawDenseStroke(miter, zigzagAcross(40, false, false), 5.0, [](pf::DrawingContext& context) {
    const double unlimited = std::numeric_limits<double>::infinity();
    context.setStrokeBudgets(0, 0, unlimited, unlimited, kRunLinesPerRow, 1000.0);
  });
  EXPECT_EQ(whole.runs, 0);
  const DrawnStroke cairos = drawDenseStroke(miter, zigzagAcross(40, false, false), 5.0, nullptr);
  EXPECT_EQ(picturesDiffer(whole.surface, cairos.surface, 0).first, 0);
}

// A plain stroke whose lines cross each row of the clip thousands of times over is swept into
// coverage from its outline (a band for each line, a wedge for each join, a shape for each cap,
// wound alike and filled together with the nonzero rule) instead of being handed to Cairo, with
// every cap and join: its pixels are Cairo's but at antialiased edges, where 4 x 4 samples a
// pixel measure the cover within some 40 levels of Cairo's exact measure. A join or cap left
// out, a band on the wrong side, or polygons wound against one another (their overlaps would
// cancel) would differ by far more, over far more pixels; a translucent stroke painted twice
// where polygons overlap would be darker there. Dashed strokes keep Cairo's own stroke.
TEST(DrawingSurface, AStrokeDenseInLinesIsSweptFromItsOutlineAsCairoDrawsIt)
{
  const auto sweptAlways = [](pf::DrawingContext& context) {
    const double unlimited = std::numeric_limits<double>::infinity();
    context.setStrokeBudgets(0, 0, unlimited, unlimited, pf::DrawingContext::kStrokeRunLinesPerRow,
                             pf::DrawingContext::kLongSubpathLinesPerRow, 0.0);
  };
  const struct {
    const char* name;
    pf::Path path;
  } paths[] = {
      {"lines", zigzagAcross(40, false, false)},
      {"curves, closed", zigzagAcross(24, true, true)},
      {"subpaths", strokeSubpaths(24, false)},
      {"a dot", pf::Path().moveTo({30, 30}).lineTo({30, 30}).moveTo({60, 60}).lineTo({70, 20})},
  };
  for (const DenseStroke& c : denseStrokes()) {
    for (const auto& p : paths) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << p.name);
      const DrawnStroke ours = drawDenseStroke(c, p.path, 5.0, sweptAlways);
      if (!c.dashes.empty()) {
        EXPECT_EQ(ours.swept, 0);
        continue;
      }
      EXPECT_EQ(ours.swept, 1);
      EXPECT_EQ(ours.runs, 0);
      const DrawnStroke cairos = drawDenseStroke(c, p.path, 5.0, nullptr);
      // Along a turned clip's edge, the clip's coverage multiplies the stroke's, as in batches.
      const auto [differing, worst] = picturesDiffer(ours.surface, cairos.surface, 40);
      EXPECT_LE(differing, c.clip ? 2 * (60 + 50) : 0);
      EXPECT_LE(worst, c.clip ? 72 : 56);
      const DrawnStroke background = drawDenseStroke(c, pf::Path(), 5.0, nullptr);
      EXPECT_GT(picturesDiffer(cairos.surface, background.surface, 0).first, 150) << "the case draws little";
    }
  }
}

}  // namespace

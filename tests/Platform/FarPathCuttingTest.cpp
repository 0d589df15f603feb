#include "Platform/DrawingContext.h"

#include <cmath>
#include <optional>
#include <numbers>
#include <string>

#include <cairo.h>

#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Platform/Surface.h"
#include "DrawingTestSupport.h"
#include "DrawnPages.h"

namespace {

using drawingtest::appendWhole;
using drawingtest::cairoCap;
using drawingtest::drawnOnBitmapAndPdf;
using drawingtest::farHandleCurves;
using drawingtest::kBlue;
using drawingtest::kindName;
using drawingtest::kRed;
using drawingtest::kTransparent;
using drawingtest::pageDescription;
using drawingtest::pageWork;
using drawingtest::pixelNear;
using drawingtest::pixelsCovered;
using drawingtest::sameExceptAtEdges;
using drawingtest::shownOnBitmap;
using drawingtest::vectorTargets;

// Fills, plain strokes and clips that reach beyond Cairo's coordinates draw what lies on the
// surface, instead of wrapping around to somewhere else or to nothing.
TEST(DrawingSurface, GeometryBeyondCairosRangeDrawsWhatShows)
{
  const auto surfaces = drawnOnBitmapAndPdf([](pf::DrawingContext& context) {
    context.setFillColor(1, 0, 0, 1);
    context.fillPath(pf::Path().moveTo({-3e9, 0}).lineTo({32, 0}).lineTo({32, 16}).lineTo({-3e9, 16}).closeSubpath());
    context.setStrokeColor(0, 0, 1, 1);
    context.setLineWidth(4);
    context.strokePath(pf::Path().moveTo({-3e9, 24}).lineTo({32, 24}));
    context.save();
    context.clipToRect({-3e9, 32, 3e9 + 32, 3e9});  // the lower left quarter
    context.fillRect({0, 0, 64, 64});
    context.restore();
  });
  // A translucent stroke that crosses the surface twice, its two crossings overlapping: they
  // blend once, as one stroke's parts do.
  const auto crossings = drawnOnBitmapAndPdf([](pf::DrawingContext& context) {
    context.setStrokeColor(0, 0, 1, 0.5);
    context.setLineWidth(8);
    context.strokePath(pf::Path().moveTo({-3e9, 30}).lineTo({3e9, 30}).lineTo({3e9, 34}).lineTo({-3e9, 34}));
  });
  for (const pf::Surface& surface : crossings) {
    EXPECT_TRUE(pixelNear(surface, 32, 32, {0, 0, 255, 128}, 4));
    EXPECT_TRUE(pixelNear(surface, 32, 27, {0, 0, 255, 128}, 4));
  }
  for (const pf::Surface& surface : surfaces) {
    EXPECT_TRUE(pixelNear(surface, 8, 8, kRed));
    EXPECT_TRUE(pixelNear(surface, 40, 8, kTransparent));
    EXPECT_TRUE(pixelNear(surface, 8, 24, kBlue));
    EXPECT_TRUE(pixelNear(surface, 40, 24, kTransparent));
    EXPECT_TRUE(pixelNear(surface, 8, 48, kRed));
    EXPECT_TRUE(pixelNear(surface, 40, 48, kTransparent));
  }
}

// Curves whose handles lie far off the picture (22,000 of them are a broken file of about 1 MB)
// are handed to Cairo cut to the area drawn: it flattens each curve whole, into lines that grow
// with the curve's size whatever part of it shows. Inside the picture they draw what Cairo
// draws of the whole curves, within a level except where edges antialias (the pieces are
// flattened apart, each within Cairo's tolerance): filled by either rule, stroked with miter
// joins, and as a clip, zoomed out (the file's thumbnail) and zoomed in on a corner of it; and
// so do lines that wind around the picture far off it.
TEST(DrawingSurface, CurvesReachingFarOffTheBitmapAreCutToIt)
{
  constexpr int kCurves = 60;
  pf::Path curves = farHandleCurves(kCurves, true);
  // Lines far off the canvas that wind around it three times, then come in through it: what
  // stands for them must wind around it as often.
  pf::Path spiral;
  for (int corner = 0; corner <= 240; ++corner) {
    const double angle = corner * 3 * 2 * std::numbers::pi / 240;
    const double radius = 20000 + 40 * corner;
    const pf::Point point(500 + radius * std::cos(angle), 500 + radius * std::sin(angle));
    corner == 0 ? spiral.moveTo(point) : spiral.lineTo(point);
  }
  spiral.lineTo({300, 520}).lineTo({640, 380}).closeSubpath();
  enum class Kind { Fill, EvenOddFill, Stroke, Clip };
  const pf::AffineTransform canvasIn64 = pf::AffineTransform::scaling(0.064, 0.064);
  const struct {
    const char* name;
    const pf::Path& path;
    Kind kind;
    pf::AffineTransform transform;
    // Cut, the lines Cairo makes at most. Whole, it makes 15,000 to 95,000 of the curves, and 242
    // of the spiral.
    double mostLines;
  } cases[] = {
      {"fill, the canvas in 64 pixels", curves, Kind::Fill, canvasIn64, 32.0 * kCurves},
      {"even-odd fill, turned", curves, Kind::EvenOddFill,
       pf::AffineTransform::translation(32, 32).rotated(0.3).scaled(0.05, 0.05).translated(-500, -500),
       32.0 * kCurves},
      {"fill, zoomed in on the middle", curves, Kind::Fill, pf::AffineTransform::scaling(2, 2).translated(-480, -480),
       32.0 * kCurves},
      {"stroke with miter joins", curves, Kind::Stroke, pf::AffineTransform::scaling(0.5, 0.5).translated(-400, -400),
       32.0 * kCurves},
      {"clip", curves, Kind::Clip, canvasIn64, 32.0 * kCurves},
      {"spiral, fill", spiral, Kind::Fill, canvasIn64, 40},
      {"spiral, even-odd fill", spiral, Kind::EvenOddFill, canvasIn64, 40},
      {"spiral, stroke", spiral, Kind::Stroke, pf::AffineTransform::scaling(0.5, 0.5).translated(-260, -460), 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pf::Surface cut = *pf::Surface::bitmap(64, 64);
    pf::Surface whole = *pf::Surface::bitmap(64, 64);
    double curveLines = 0.0;
    {
      pf::DrawingContext context(cut);
      context.setTransform(c.transform);
      context.setFillColor(0, 0, 1, 1);
      context.setStrokeColor(0, 0, 1, 1);
      context.setLineWidth(6);
      context.setLineJoin(pf::LineJoin::Miter);
      switch (c.kind) {
      case Kind::Fill:
        context.fillPath(c.path);
        break;
      case Kind::EvenOddFill:
        context.fillPath(c.path, pf::FillRule::EvenOdd);
        break;
      case Kind::Stroke:
        context.strokePath(c.path);
        break;
      case Kind::Clip:
        context.clipToPath(c.path);
        context.fillRect({0, 0, 1000, 1000});
        break;
      }
      curveLines = context.curvedPathLinesDrawn();
    }
    {
      pf::DrawingContext context(whole);
      context.setTransform(c.transform);
      cairo_t* cr = context.handle();
      cairo_set_source_rgba(cr, 0, 0, 1, 1);
      cairo_set_line_width(cr, 6);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      appendWhole(cr, c.path);
      switch (c.kind) {
      case Kind::Fill:
        cairo_fill(cr);
        break;
      case Kind::EvenOddFill:
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr);
        break;
      case Kind::Stroke:
        cairo_stroke(cr);
        break;
      case Kind::Clip:
        cairo_clip(cr);
        cairo_paint(cr);
        break;
      }
    }
    EXPECT_LT(curveLines, c.mostLines);
    EXPECT_TRUE(sameExceptAtEdges(*cut.bitmap(), *whole.bitmap()));
    EXPECT_GT(pixelsCovered(*whole.bitmap()), 64) << "the case draws little inside the picture";
  }
}

// A stroke of curves reaching far off the bitmap ends each subpath where it leaves the area its
// caps and joins can reach from (a closed one is handed from where it first comes back, through
// its start, to where it first leaves), instead of following the area's edge around: the caps
// where it ends lie as far outside as the joins they stand for. Inside the picture it draws what
// Cairo draws of the whole curves, as above, for every cap and join, open and closed.
TEST(DrawingSurface, StrokesOfCurvesReachingFarOffTheBitmapEndWhereTheyLeaveIt)
{
  const struct {
    pf::LineCap cap;
    pf::LineJoin join;
  } styles[] = {{pf::LineCap::Butt, pf::LineJoin::Miter},
                {pf::LineCap::Round, pf::LineJoin::Round},
                {pf::LineCap::Square, pf::LineJoin::Bevel}};
  // The lines handed at most: following the area's edge around instead, 14.4 and 4.5 a curve.
  constexpr int kCurves = 40;
  const struct {
    pf::AffineTransform transform;
    double mostLines;
  } views[] = {{pf::AffineTransform::scaling(0.064, 0.064), 12.5 * kCurves},
               {pf::AffineTransform::scaling(0.5, 0.5).translated(-400, -400), 3.0 * kCurves}};
  for (const bool closed : {false, true}) {
    const pf::Path curves = farHandleCurves(kCurves, closed);
    for (const auto& style : styles) {
      for (const auto& [view, mostLines] : views) {
        SCOPED_TRACE(std::string(closed ? "closed" : "open") + ", cap " + std::to_string(int(style.cap)) +
                     ", join " + std::to_string(int(style.join)) + ", scale " + std::to_string(view.a));
        pf::Surface cut = *pf::Surface::bitmap(64, 64);
        pf::Surface whole = *pf::Surface::bitmap(64, 64);
        double lines = 0.0;
        {
          pf::DrawingContext context(cut);
          context.setTransform(view);
          context.setStrokeColor(0, 0, 1, 1);
          context.setLineWidth(12);
          context.setLineCap(style.cap);
          context.setLineJoin(style.join);
          context.strokePath(curves);
          lines = context.curvedPathLinesDrawn();
        }
        {
          pf::DrawingContext context(whole);
          context.setTransform(view);
          cairo_t* cr = context.handle();
          cairo_set_source_rgba(cr, 0, 0, 1, 1);
          cairo_set_line_width(cr, 12);
          cairo_set_line_cap(cr, cairoCap(style.cap));
          cairo_set_line_join(cr, style.join == pf::LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                                  : style.join == pf::LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                      : CAIRO_LINE_JOIN_MITER);
          appendWhole(cr, curves);
          cairo_stroke(cr);
        }
        EXPECT_TRUE(sameExceptAtEdges(*cut.bitmap(), *whole.bitmap()));
        EXPECT_GT(pixelsCovered(*whole.bitmap(), 100), 64) << "the case draws little inside the picture";
        EXPECT_LT(lines, mostLines);
      }
    }
  }
}

// One subpath of `count` quadratics (as cubics) through points spread over a canvas of 1000
// units, each control the previous one reflected through the point between: from a first
// control `far` units off, every control stays about that far off, and each curve runs nearly
// straight out of the canvas from its start and back to its end.
pf::Path smoothQuadsReflectingAFarControl(int count, double far)
{
  pf::Path quads;
  pf::Point at(0, 0);
  pf::Point control(far, 0.6 * far);
  quads.moveTo(at);
  for (int k = 0; k < count; ++k) {
    const pf::Point end = k == 0 ? pf::Point(500, 500) : pf::Point(37 * k % 1000, 91 * k % 1000);
    quads.curveTo(at + (control - at) * (2.0 / 3.0), end + (control - end) * (2.0 / 3.0), end);
    control = end * 2 - control;
    at = end;
  }
  return quads.closeSubpath();
}

// Such curves' pieces near the picture lie within Cairo's tolerance of their chords, though
// the bend of their control polygons (the curve running unevenly along them) says otherwise:
// each is handed as that one line, a ray in and a ray out for each curve, instead of a line for
// every few hundred pixels of ray. Filled and stroked, they draw what Cairo draws of the whole
// curves.
TEST(DrawingSurface, CurvesRunningStraightAcrossTheBitmapAreHandedAsTheirChords)
{
  constexpr int kCurves = 32;
  constexpr int kSide = 512;
  const struct {
    double far;
    // The lines handed at most, a curve: the rays, and for the fill the lines around the
    // picture that stand for each run outside it. Halved for the bend, the control a hundred
    // canvases off made 9.7 a curve filled and 7.7 stroked.
    double mostFilled;
    double mostStroked;
  } cases[] = {{1.0e5, 8.5, 3.5}, {1.0e6, 8.5, 3.5}};
  for (const auto& c : cases) {
    const pf::Path quads = smoothQuadsReflectingAFarControl(kCurves, c.far);
    for (const bool stroked : {false, true}) {
      SCOPED_TRACE(std::string(stroked ? "stroke" : "fill") + ", control " + std::to_string(c.far) + " off");
      const pf::AffineTransform view = pf::AffineTransform::scaling(0.5, 0.5);
      pf::Surface cut = *pf::Surface::bitmap(kSide, kSide);
      pf::Surface whole = *pf::Surface::bitmap(kSide, kSide);
      double lines = 0.0;
      {
        pf::DrawingContext context(cut);
        context.setTransform(view);
        context.setFillColor(0, 0, 1, 1);
        context.setStrokeColor(0, 0, 1, 1);
        context.setLineWidth(4);
        stroked ? context.strokePath(quads) : context.fillPath(quads);
        lines = context.curvedPathLinesDrawn();
      }
      {
        pf::DrawingContext context(whole);
        context.setTransform(view);
        cairo_t* cr = context.handle();
        cairo_set_source_rgba(cr, 0, 0, 1, 1);
        cairo_set_line_width(cr, 4);
        appendWhole(cr, quads);
        stroked ? cairo_stroke(cr) : cairo_fill(cr);
      }
      EXPECT_TRUE(sameExceptAtEdges(*cut.bitmap(), *whole.bitmap()));
      EXPECT_GT(pixelsCovered(*whole.bitmap()), 1000) << "the case draws little inside the picture";
      EXPECT_LT(lines, (stroked ? c.mostStroked : c.mostFilled) * kCurves);
    }
  }
}

// Curves whose handles lie far off a vector page (PDF, EPS, a recording) are handed to it cut to
// the page: its target draws each curve whole when the page ends, and works through every line
// of a stroke's outline, round caps and joins included (22,000 of them, a file of 0.9 MB, took
// 20 seconds and 900 MB as a PDF). The page shows what the whole curves show, within what
// antialiasing changes at edges; its paths flatten into lines that follow what shows.
TEST(DrawingSurface, CurvesReachingFarOffAVectorPageAreCutToIt)
{
  constexpr int kCurves = 60;
  const pf::Path open = farHandleCurves(kCurves, false);
  const pf::Path closed = farHandleCurves(kCurves, true);
  enum class Kind { Fill, Stroke, Clip };
  const pf::AffineTransform canvasIn64 = pf::AffineTransform::scaling(0.064, 0.064);
  const struct {
    const char* name;
    const pf::Path& path;
    Kind kind;
    pf::AffineTransform transform;
    double width;
    pf::LineCap cap;
    pf::LineJoin join;
  } cases[] = {
      {"stroke, round caps", open, Kind::Stroke, canvasIn64, 30, pf::LineCap::Round, pf::LineJoin::Miter},
      {"stroke of closed curves, round joins, zoomed in", closed, Kind::Stroke,
       pf::AffineTransform::scaling(0.5, 0.5).translated(-400, -400), 12, pf::LineCap::Butt, pf::LineJoin::Round},
      {"fill, turned", closed, Kind::Fill,
       pf::AffineTransform::translation(32, 32).rotated(0.3).scaled(0.05, 0.05).translated(-500, -500), 1,
       pf::LineCap::Butt, pf::LineJoin::Miter},
      {"clip", closed, Kind::Clip, canvasIn64, 1, pf::LineCap::Butt, pf::LineJoin::Miter},
  };
  const auto draw = [](const auto& c, pf::DrawingContext& context) {
    context.setTransform(c.transform);
    context.setFillColor(0, 0, 1, 1);
    context.setStrokeColor(0, 0, 1, 1);
    context.setLineWidth(c.width);
    context.setLineCap(c.cap);
    context.setLineJoin(c.join);
    switch (c.kind) {
    case Kind::Fill:
      context.fillPath(c.path);
      break;
    case Kind::Stroke:
      context.strokePath(c.path);
      break;
    case Kind::Clip:
      context.clipToPath(c.path);
      context.fillRect({0, 0, 1000, 1000});
      break;
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cairo's own drawing of the whole curves into a bitmap.
    pf::Surface whole = *pf::Surface::bitmap(64, 64);
    {
      pf::DrawingContext context(whole);
      context.setTransform(c.transform);
      cairo_t* cr = context.handle();
      cairo_set_source_rgba(cr, 0, 0, 1, 1);
      cairo_set_line_width(cr, c.width);
      cairo_set_line_cap(cr, cairoCap(c.cap));
      cairo_set_line_join(cr, c.join == pf::LineJoin::Round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
      appendWhole(cr, c.path);
      if (c.kind == Kind::Clip) {
        cairo_clip(cr);
        cairo_paint(cr);
      } else {
        c.kind == Kind::Fill ? cairo_fill(cr) : cairo_stroke(cr);
      }
    }
    EXPECT_GT(pixelsCovered(*whole.bitmap()), 64) << "the case draws little inside the picture";
    for (pf::Surface& target : vectorTargets()) {
      SCOPED_TRACE(kindName(target.kind()));
      {
        pf::DrawingContext context(target);
        draw(c, context);
      }
      if (target.kind() == pf::Surface::Kind::Recording) {
        EXPECT_TRUE(sameExceptAtEdges(*shownOnBitmap(target).bitmap(), *whole.bitmap()));
        continue;
      }
      ASSERT_TRUE(target.finish());
      // Whole, the curves flatten into 18,000 to 100,000 lines, and their caps and joins into
      // more.
      EXPECT_LT(pageWork(pageDescription(target.data())).lines, 50.0 * kCurves);
      if (target.kind() == pf::Surface::Kind::Pdf) {
        EXPECT_TRUE(sameExceptAtEdges(*shownOnBitmap(target).bitmap(), *whole.bitmap(), 64));
      }
    }
  }
}

// Paths that stay near a vector page, a page's own shapes and a background larger than it,
// go to the page exactly as they are: the same path operators as Cairo writes for them.
TEST(DrawingSurface, PathsNearAVectorPageGoToItAsTheyAre)
{
  const struct {
    const char* name;
    pf::Path path;
    double width;
  } cases[] = {
      {"circle and curves", pf::Path().addEllipse({6, 8, 50, 40}).moveTo({4, 60}).curveTo({20, 20}, {40, 80}, {60, 10}),
       2},
      {"a background three times the page", pf::Path().addRect({-64, -64, 192, 192}), 1},
      {"a curve swinging a page's width off the page",
       pf::Path().moveTo({10, 10}).curveTo({120, -60}, {-60, 120}, {50, 60}).lineTo({60, 30}), 30},
      {"wide lines crossing the page", pf::Path().moveTo({-30, 10}).lineTo({90, 30}).lineTo({20, 80}), 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool fill : {false, true}) {
      for (const pf::Surface::Kind kind : {pf::Surface::Kind::Pdf, pf::Surface::Kind::Eps}) {
        SCOPED_TRACE(kindName(kind));
        const auto page = [kind] {
          return kind == pf::Surface::Kind::Pdf ? pf::Surface::pdf({64, 64}) : pf::Surface::eps({64, 64});
        };
        std::optional<pf::Surface> ours = page();
        std::optional<pf::Surface> cairos = page();
        {
          pf::DrawingContext context(*ours);
          context.setFillColor(0, 0, 1, 1);
          context.setStrokeColor(0, 0, 1, 1);
          context.setLineWidth(c.width);
          context.setLineJoin(pf::LineJoin::Round);
          fill ? context.fillPath(c.path) : context.strokePath(c.path);
        }
        {
          pf::DrawingContext context(*cairos);
          cairo_t* cr = context.handle();
          cairo_set_source_rgba(cr, 0, 0, 1, 1);
          cairo_set_line_width(cr, c.width);
          cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
          appendWhole(cr, c.path);
          fill ? cairo_fill(cr) : cairo_stroke(cr);
        }
        ASSERT_TRUE(ours->finish());
        ASSERT_TRUE(cairos->finish());
        const std::string paths = pageWork(pageDescription(cairos->data())).paths;
        EXPECT_FALSE(paths.empty());
        EXPECT_EQ(pageWork(pageDescription(ours->data())).paths, paths);
      }
    }
  }
}

}  // namespace

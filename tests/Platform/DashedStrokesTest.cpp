#include "Platform/DrawingContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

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
using drawingtest::kTransparent;
using drawingtest::pageDescription;
using drawingtest::PageWork;
using drawingtest::pageWork;
using drawingtest::pixelNear;
using drawingtest::pixelsCovered;
using drawingtest::shownOnBitmap;
using drawingtest::vectorTargets;

// A dashed line that runs far off the page (a stray coordinate in an imported file) has millions
// of dashes; Cairo lays out every one of them for a PDF page, which takes gigabytes for a longer
// line and fails the page. Only the dashes near the page are drawn, each where the whole line
// puts it, so what shows is the same.
TEST(DrawingSurface, DashedStrokesFarOffThePageKeepTheirVisibleDashes)
{
  // Where the pattern lands from x = 0 on: dashes over `on`, gaps over `off` (pixel columns
  // clear of the round caps' 1 on each side of a dash).
  const struct {
    double farX;
    std::vector<double> dashes;
    std::vector<int> on;
    std::vector<int> off;
  } cases[] = {
      // Beyond what Cairo holds as a coordinate: dashes over [0, 6), [16, 22)...
      {-1.6e8, {6, 10}, {3, 19, 51}, {11, 43}},
      // Within it: a hundred thousand dashes.
      {-1.6e6, {6, 10}, {3, 19, 51}, {11, 43}},
      // An odd list repeats with on and off swapped: dashes over [0, 6), [12, 16), [22, 28)...
      {-1.6e7, {6, 6, 4}, {3, 14, 25, 35}, {9, 19, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.farX);
    const auto surfaces = drawnOnBitmapAndPdf([&c](pf::DrawingContext& context) {
      context.setStrokeColor(0, 0, 1, 1);
      context.setLineWidth(2);
      context.setLineCap(pf::LineCap::Round);
      context.setLineDash(c.dashes, 0);
      // A whole number of periods from far off the left edge to x = 0, where the pattern starts
      // again. It falls by 1 on the way (Cairo takes the long way with lines that are not level).
      context.strokePath(pf::Path().moveTo({c.farX, 33}).lineTo({64, 32}));
    });
    for (const pf::Surface& surface : surfaces) {
      for (const int x : c.on) {
        EXPECT_TRUE(pixelNear(surface, x, 32, kBlue, 20));
      }
      for (const int x : c.off) {
        EXPECT_TRUE(pixelNear(surface, x, 32, kTransparent, 20));
      }
    }
  }
}

// The sum of the alpha of every pixel.
double ink(const pf::Bitmap& bitmap)
{
  double sum = 0.0;
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      sum += bitmap.pixel(x, y).alpha;
    }
  }
  return sum;
}

// Dashed strokes of ordinary paths are Cairo's own: the same pixels as the path stroked straight
// by Cairo with the same pattern, curves and all, including a curve large enough to be kept
// aside on a bitmap (see keepCurvedPath) that runs off the picture.
TEST(DrawingSurface, OrdinaryDashedStrokesDrawWhatCairoDraws)
{
  const struct {
    const char* name;
    pf::Path path;
    pf::AffineTransform transform;
    std::vector<double> dashes;
    double offset;
    pf::LineCap cap;
    pf::LineJoin join;
    double alpha;
  } cases[] = {
      {"ellipse and curves",
       pf::Path().addEllipse({6, 8, 50, 40}).moveTo({4, 60}).curveTo({20, 20}, {40, 80}, {60, 10}),
       pf::AffineTransform(), {4, 3}, 1.5, pf::LineCap::Round, pf::LineJoin::Round, 1.0},
      {"a large curve off the picture, translucent",
       pf::Path().moveTo({10, 10}).curveTo({600, -300}, {-400, 500}, {50, 60}).lineTo({60, 30}),
       pf::AffineTransform(), {6, 2}, 0.0, pf::LineCap::Butt, pf::LineJoin::Miter, 0.5},
      {"odd list, turned", pf::Path().moveTo({10, 10}).lineTo({50, 14}).lineTo({30, 50}).closeSubpath(),
       pf::AffineTransform::translation(32, 32).rotated(0.4).translated(-32, -32), {5, 2, 3}, 7.0,
       pf::LineCap::Square, pf::LineJoin::Miter, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pf::Surface ours = *pf::Surface::bitmap(64, 64);
    pf::Surface cairos = *pf::Surface::bitmap(64, 64);
    {
      pf::DrawingContext context(ours);
      context.setTransform(c.transform);
      context.setStrokeColor(0, 0, 1, c.alpha);
      context.setLineWidth(2);
      context.setLineCap(c.cap);
      context.setLineJoin(c.join);
      context.setLineDash(c.dashes, c.offset);
      context.strokePath(c.path);
      EXPECT_EQ(context.dashedLinesMeasured(), 0.0);
    }
    {
      pf::DrawingContext context(cairos);
      context.setTransform(c.transform);
      cairo_t* cr = context.handle();
      cairo_set_source_rgba(cr, 0, 0, 1, c.alpha);
      cairo_set_line_width(cr, 2);
      cairo_set_line_cap(cr, c.cap == pf::LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                             : c.cap == pf::LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                            : CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(cr, c.join == pf::LineJoin::Round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
      cairo_set_dash(cr, c.dashes.data(), static_cast<int>(c.dashes.size()), c.offset);
      appendWhole(cr, c.path);
      cairo_stroke(cr);
    }
    EXPECT_EQ(std::memcmp(ours.bitmap()->data(), cairos.bitmap()->data(), ours.bitmap()->byteCount()), 0);
    EXPECT_GT(pixelsCovered(*ours.bitmap(), 100), 20);
  }
}

// The dashes of `path` (surface space) laid out exactly, each a subpath of its own, as Cairo lays
// them out (each subpath from `offset` into the pattern `dashes`, an even list) but along the
// path flattened within 1e-4 pixels and measured in doubles, without Cairo's fixed-point
// coordinates. Only the dashes within `near` are kept (what lies outside is not drawn).
pf::Path exactDashes(const pf::Path& path, const std::vector<double>& dashes, double offset, const pf::Rect& near)
{
  pf::Path kept;
  const auto inside = [&near](pf::Point p) {
    return p.x >= near.minX() && p.x <= near.maxX() && p.y >= near.minY() && p.y <= near.maxY();
  };
  std::size_t dash = 0;
  double left = 0.0;  // of the current dash or gap
  bool open = false;  // a dash is being added
  pf::Point at;
  const auto advance = [&](pf::Point to) {
    double length = std::hypot(to.x - at.x, to.y - at.y);
    const pf::Point from = at;
    double done = 0.0;
    while (length - done > 0.0) {
      const double step = std::min(left, length - done);
      done += step;
      left -= step;
      const pf::Point p = from + (to - from) * (done / length);
      if (dash % 2 == 0) {
        if (inside(p) || inside(at)) {
          if (!open) {
            kept.moveTo(at);
            open = true;
          }
          kept.lineTo(p);
        } else {
          open = false;  // off the picture: the cap lies beyond it
        }
      }
      at = p;
      if (left <= 0.0) {
        dash = (dash + 1) % dashes.size();
        left = dashes[dash];
        open = false;
      }
    }
    at = to;
  };
  const pf::Path flat = path.flattened(1e-4);
  for (const pf::PathElementView element : flat.elements()) {
    if (element.type == pf::PathElementType::MoveTo) {
      // Into the pattern by `offset`.
      dash = 0;
      left = offset;
      while (left >= dashes[dash]) {
        left -= dashes[dash];
        dash = (dash + 1) % dashes.size();
      }
      left = dashes[dash] - left;
      open = false;
      at = element.points[0];
    } else if (element.type == pf::PathElementType::LineTo) {
      advance(element.points[0]);
    }
  }
  return kept;
}

// Dashed curves whose handles lie far off the picture (a broken file's stray handles) lay out
// their dashes piece by piece: flattened finely near the picture only, each far piece measured
// along its length without being flattened, so that the dashes that come back into the picture
// lie where the whole curve puts them. What shows is the dashes laid out exactly along the
// curves (within what antialiasing and the blending of pieces that overlap change at edges),
// whether the path lies within Cairo's coordinates or has a point beyond them; the lines
// measured stay few, on a bitmap and on a PDF page.
TEST(DrawingSurface, DashedCurvesReachingFarOffThePictureMeasureLinesNearItOnly)
{
  // Open curves: where a closed one's two ends meet, Cairo joins the first and last dash.
  constexpr int kCurves = 40;
  pf::Path curves = farHandleCurves(kCurves, false);
  // A line beyond Cairo's coordinates, far off the picture: the whole path is cut before Cairo
  // sees it.
  pf::Path farPoint = pf::Path().moveTo({-4e8, -5000}).lineTo({-4e8 + 30, -5000});
  farPoint.addPath(curves);
  const pf::AffineTransform canvasIn64 = pf::AffineTransform::scaling(0.064, 0.064);
  const struct {
    const char* name;
    const pf::Path& path;
    pf::AffineTransform transform;
    std::vector<double> dashes;
    double width;
  } cases[] = {
      // Whole, Cairo would lay out more dashes than it is handed (kMaxLaidOutDashes).
      {"within Cairo's range, fine dashes", curves, canvasIn64, {20, 10}, 24},
      {"with a point beyond it", farPoint, canvasIn64, {50, 30}, 30},
      {"with a point beyond it, turned and zoomed in", farPoint,
       pf::AffineTransform::translation(32, 32).rotated(0.5).scaled(0.25, 0.25).translated(-500, -500), {50, 30}, 40},
  };
  constexpr double kOffset = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stroke = [&c](pf::DrawingContext& context) {
      context.setTransform(c.transform);
      context.setStrokeColor(0, 0, 1, 1);
      context.setLineWidth(c.width);
      context.setLineDash(c.dashes, kOffset);
      context.strokePath(c.path);
      // Whole, Cairo flattens each of these curves into 300 to 1,000 lines.
      EXPECT_GT(context.dashedLinesMeasured(), 0.0);
      EXPECT_LT(context.dashedLinesMeasured(), 60.0 * kCurves);
    };
    pf::Surface ours = *pf::Surface::bitmap(64, 64);
    {
      pf::DrawingContext context(ours);
      stroke(context);
    }
    {
      auto pdf = pf::Surface::pdf({64, 64});
      pf::DrawingContext context(*pdf);
      stroke(context);
    }
    // The curves alone, their dashes laid out exactly in surface space and stroked as one path.
    pf::Surface reference = *pf::Surface::bitmap(64, 64);
    {
      const double scale = std::sqrt(std::abs(c.transform.determinant()));
      std::vector<double> surfaceDashes;
      for (const double dash : c.dashes) {
        surfaceDashes.push_back(dash * scale);
      }
      pf::DrawingContext context(reference);
      cairo_t* cr = context.handle();
      cairo_set_source_rgba(cr, 0, 0, 1, 1);
      cairo_set_line_width(cr, c.width * scale);
      appendWhole(cr, exactDashes(curves.transformed(c.transform), surfaceDashes, kOffset * scale,
                                  pf::Rect(-8, -8, 80, 80)));
      cairo_stroke(cr);
    }
    // Pieces that overlap blend once as a group, each antialiased on its own: a pixel that two
    // of them cover in part takes (a + b - ab) where one stroke takes the area they cover
    // together, a quarter of full coverage apart at most (and a few levels more where the
    // pieces are flattened, within 0.05 pixels).
    int worst = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        worst = std::max(worst, std::abs(ours.bitmap()->pixel(x, y).alpha - reference.bitmap()->pixel(x, y).alpha));
      }
    }
    EXPECT_LE(worst, 80);
    EXPECT_GT(pixelsCovered(*reference.bitmap()), 64) << "the case draws little inside the picture";
  }
}

// Dashes finer than half a pixel, laid out piece by piece (the line reaches beyond Cairo's
// coordinates), show as their average: the line drawn solid with its colour scaled by the share
// of its length that dashes and caps cover, as much ink as Cairo's own dashes of the part that
// shows. Patterns a pixel long are still laid out dash by dash.
TEST(DrawingSurface, DashesFinerThanHalfAPixelFarOffThePictureShowTheirAverage)
{
  const struct {
    std::vector<double> dashes;
    pf::LineCap cap;
    double width;
  } cases[] = {
      {{0.1, 0.2}, pf::LineCap::Butt, 8},
      {{0.05, 0.05, 0.3}, pf::LineCap::Butt, 8},  // odd: each on once in two periods
      {{0.06, 0.34}, pf::LineCap::Square, 0.24},  // the caps cover three quarters
      {{0.02, 0.38}, pf::LineCap::Round, 2},      // the caps cover it all
      {{0.3, 0.7}, pf::LineCap::Butt, 8},  // laid out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dashes[1]);
    const auto ink = [&c](double fromX) {
      pf::Surface surface = *pf::Surface::bitmap(64, 64);
      {
        pf::DrawingContext context(surface);
        context.setStrokeColor(0, 0, 1, 1);
        context.setLineWidth(c.width);
        context.setLineCap(c.cap);
        context.setLineDash(c.dashes, 0);
        context.strokePath(pf::Path().moveTo({fromX, 32}).lineTo({80, 32}));
      }
      double sum = 0.0;
      for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
          sum += surface.bitmap()->pixel(x, y).alpha;
        }
      }
      return sum;
    };
    const double ours = ink(-4e8);
    const double cairos = ink(-20);  // within range, with few dashes: Cairo's own
    EXPECT_NEAR(ours / cairos, 1.0, 0.04);
  }
}

// A vector page lays out every dash of a dashed stroke, and strokes each with its caps, when it
// ends (the visible pieces of 2,000 curves with far handles crossing a page held 400,000). The
// visible pieces of a stroke of more dashes than kMaxLaidOutDashes are written as their
// average: solid, narrowed to the share of the line that dashes and caps cover (a PostScript
// page has no translucency), as much ink as Cairo's own dashes show. Patterns of fewer dashes
// are written as dashes.
TEST(DrawingSurface, DashedStrokesOfMoreDashesThanAPageLaysOutShowTheirAverage)
{
  // 21 lines 3 wide covering the page, reaching `beyond` past it on either side.
  const auto lines = [](double beyond) {
    pf::Path path;
    for (int k = 0; k < 21; ++k) {
      path.moveTo({-beyond, 3 * k + 1.5}).lineTo({64 + beyond, 3 * k + 1.5});
    }
    return path;
  };
  const pf::Path far = lines(1e5);
  const struct {
    const char* name;
    std::vector<double> dashes;
    pf::LineCap cap;
    bool averaged;
  } cases[] = {
      {"134,000 dashes across the page", {0.004, 0.006}, pf::LineCap::Butt, true},
      {"an odd list, round caps", {0.0005, 0.002, 0.0025}, pf::LineCap::Round, true},
      {"1,300 dashes", {0.4, 0.6}, pf::LineCap::Butt, false},
  };
  constexpr double kWidth = 3.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cairo's own dashes of the part that shows.
    pf::Surface cairos = *pf::Surface::bitmap(64, 64);
    {
      pf::DrawingContext context(cairos);
      cairo_t* cr = context.handle();
      cairo_set_source_rgba(cr, 0, 0, 1, 1);
      cairo_set_line_width(cr, kWidth);
      cairo_set_line_cap(cr, cairoCap(c.cap));
      cairo_set_dash(cr, c.dashes.data(), static_cast<int>(c.dashes.size()), 0.0);
      appendWhole(cr, lines(4));
      cairo_stroke(cr);
    }
    for (pf::Surface& target : vectorTargets()) {
      if (target.kind() == pf::Surface::Kind::Recording) {
        continue;  // replayed on a bitmap, which draws fine dashes as their average anyway
      }
      SCOPED_TRACE(kindName(target.kind()));
      {
        pf::DrawingContext context(target);
        context.setStrokeColor(0, 0, 1, 1);
        context.setLineWidth(kWidth);
        context.setLineCap(c.cap);
        context.setLineDash(c.dashes, 0);
        context.strokePath(far);
      }
      ASSERT_TRUE(target.finish());
      const PageWork work = pageWork(pageDescription(target.data()));
      if (c.averaged) {
        EXPECT_EQ(work.dashes, 0.0);
      } else {
        EXPECT_GT(work.dashes, 1'000.0);
      }
      EXPECT_LT(work.dashes, 100'000.0);
      if (target.kind() == pf::Surface::Kind::Pdf) {
        EXPECT_NEAR(ink(*shownOnBitmap(target).bitmap()) / ink(*cairos.bitmap()), 1.0, 0.1);
      }
    }
  }
}

// A dashed path with more dashes within the picture than a stroke lays out (an imported file's
// 20,000 arcs retracing a circle held three million) is drawn as what its dashes cover, without
// laying out or measuring any dash: on a bitmap, and on a page as the path's own elements, not
// as the lines of its dashes. One pass of fine dashes shows as their share of the line; a circle
// retraced hundreds of times over, the dashes falling anywhere along it, as a solid ring, also
// where it crosses the picture's edges and is cut to it first.
TEST(DrawingSurface, DashesRetracingThePictureBeyondWhatAStrokeLaysOutShowWhatTheyCover)
{
  const auto circles = [](int passes, double radius) {
    pf::Path path;
    for (int k = 0; k < passes; ++k) {
      path.addEllipse({32 - radius, 32 - radius, 2 * radius, 2 * radius});
    }
    return path;
  };
  pf::Path sideBySide;
  for (int k = 0; k < 21; ++k) {
    sideBySide.moveTo({2, 3 * k + 1.5}).lineTo({62, 3 * k + 1.5});
  }
  const struct {
    const char* name;
    pf::Path path;
    std::vector<double> dashes;
    double covered;  // of the undashed stroke's ink
    bool asItIs;     // else cut to the picture, its runs written as lines
  } cases[] = {
      {"a circle across the picture's edges retraced 500 times", circles(500, 40), {0.175, 0.075}, 1.0, false},
      {"a circle retraced 800 times, 126,000 dashes", circles(800, 25), {0.7, 0.3}, 1.0, true},
      {"21 lines side by side, 126,000 dashes", sideBySide, {0.004, 0.006}, 0.4, true},
  };
  // The dashed strokes drawn as their average.
  const auto draw = [](pf::Surface& target, const pf::Path& path, const std::vector<double>& dashes, bool asItIs) {
    pf::DrawingContext context(target);
    context.setStrokeColor(0, 0, 1, 1);
    context.setLineWidth(3);
    context.setLineJoin(pf::LineJoin::Round);  // reaching 2.5 units past the line
    context.setLineDash(dashes, 0);
    context.strokePath(path);
    if (asItIs) {
      EXPECT_EQ(context.dashedLinesMeasured(), 0.0);
    }
    return context.dashAveragesDrawn();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cairo's own stroke of the path, undashed.
    pf::Surface solid = *pf::Surface::bitmap(64, 64);
    {
      pf::DrawingContext context(solid);
      cairo_t* cr = context.handle();
      cairo_set_source_rgba(cr, 0, 0, 1, 1);
      cairo_set_line_width(cr, 3);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      appendWhole(cr, c.path);
      cairo_stroke(cr);
    }
    const double solidInk = ink(*solid.bitmap());
    std::vector<pf::Surface> targets = vectorTargets();
    targets.push_back(*pf::Surface::bitmap(64, 64));
    for (pf::Surface& target : targets) {
      SCOPED_TRACE(target.kind() == pf::Surface::Kind::Bitmap ? "bitmap" : kindName(target.kind()));
      EXPECT_EQ(draw(target, c.path, c.dashes, c.asItIs), 1);
      if (target.kind() == pf::Surface::Kind::Bitmap) {
        // Runs cut to the picture are stroked in batches there, whose edges darken where they
        // retrace each other: only the path stroked as it is shows its ink exactly.
        if (c.asItIs) {
          EXPECT_NEAR(ink(*target.bitmap()) / solidInk, c.covered, 0.03);
        }
        continue;
      }
      ASSERT_TRUE(target.finish());
      if (target.kind() == pf::Surface::Kind::Recording) {
        continue;  // replayed on a bitmap: as above
      }
      // The path's own elements, not the lines of its dashes or of their runs.
      const PageWork work = pageWork(pageDescription(target.data()));
      EXPECT_EQ(work.dashes, 0.0);
      if (c.asItIs) {
        const auto written = static_cast<double>(std::count(work.paths.begin(), work.paths.end(), '\n'));
        EXPECT_LE(written, 1.5 * static_cast<double>(c.path.elementCount()));
      }
      if (target.kind() == pf::Surface::Kind::Pdf) {
        EXPECT_NEAR(ink(*shownOnBitmap(target).bitmap()) / solidInk, c.covered, 0.05);
      }
    }
  }
}

}  // namespace

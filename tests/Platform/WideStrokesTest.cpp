#include "Platform/DrawingContext.h"

#include <cmath>
#include <limits>
#include <utility>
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
using drawingtest::DenseStroke;
using drawingtest::drawDenseStroke;
using drawingtest::DrawnStroke;
using drawingtest::farHandleCurves;
using drawingtest::kindName;
using drawingtest::pageDescription;
using drawingtest::pageWork;
using drawingtest::picturesDiffer;
using drawingtest::pixelNear;
using drawingtest::pixelsCovered;
using drawingtest::sameExceptAtEdges;
using drawingtest::shownOnBitmap;
using drawingtest::vectorTargets;

// A stroke far wider than the picture covers the same pixels at any width beyond twice the
// farthest its path lies from the picture (for miter and bevel joins, more by how sharply its
// corners turn), and is handed to Cairo that narrow: Cairo flattens every round join and cap into
// a number of lines that grows with the square root of its radius (a few hundred thousand a
// corner for a width of 1e12). Such strokes are filled as the area they cover unless finding it
// costs too much: here they are never.
TEST(DrawingSurface, StrokesFarWiderThanThePictureAreNarrowedToWhatShows)
{
  // Right-angled corners: a miter or bevel join's edge lies out by 0.7 of half the width.
  pf::Path zigzag = pf::Path().moveTo({2, 20});
  for (int corner = 1; corner <= 40; ++corner) {
    zigzag.lineTo({2 + corner * 1.5, corner % 2 == 0 ? 20.0 : 21.5});
  }
  const struct {
    const char* name;
    pf::Path path;
    pf::AffineTransform transform;
    pf::LineCap cap;
    pf::LineJoin join;
    bool narrowed;
  } cases[] = {
      {"zigzag, butt caps", pf::Path().moveTo({70, 10}).lineTo({90, 40}).lineTo({75, 45}).lineTo({95, 60}),
       pf::AffineTransform(), pf::LineCap::Butt, pf::LineJoin::Round, true},
      {"one line, square caps, scaled and turned", pf::Path().moveTo({-30, 2}).lineTo({-10, 6}),
       pf::AffineTransform::translation(32, 32).rotated(0.7).scaled(1.5, 0.5), pf::LineCap::Square,
       pf::LineJoin::Round, true},
      {"curve and line, round caps", pf::Path().moveTo({10, 30}).curveTo({20, 0}, {40, 60}, {50, 30}).lineTo({58, 20}),
       pf::AffineTransform(), pf::LineCap::Round, pf::LineJoin::Round, true},
      {"hairpins, round caps", pf::Path().moveTo({10, 20}).lineTo({50, 22}).lineTo({12, 24}).lineTo({52, 40}),
       pf::AffineTransform(), pf::LineCap::Round, pf::LineJoin::Round, true},
      {"hairpins seen from far, butt caps", pf::Path().moveTo({-200, 20}).lineTo({-160, 22}).lineTo({-198, 24}),
       pf::AffineTransform(), pf::LineCap::Butt, pf::LineJoin::Round, true},
      {"single lines, round caps, miter joins", pf::Path().moveTo({10, 10}).lineTo({14, 40}).moveTo({30, 5}).lineTo({31, 9}),
       pf::AffineTransform(), pf::LineCap::Round, pf::LineJoin::Miter, true},
      {"miter corner", pf::Path().moveTo({10, 10}).lineTo({50, 40}).lineTo({20, 50}), pf::AffineTransform(),
       pf::LineCap::Butt, pf::LineJoin::Miter, true},
      {"zigzag, miter joins", zigzag, pf::AffineTransform(), pf::LineCap::Butt, pf::LineJoin::Miter, true},
      {"zigzag, bevel joins, scaled and turned", zigzag,
       pf::AffineTransform::translation(32, 32).rotated(0.7).scaled(1.5, 0.5).translated(-32, -32),
       pf::LineCap::Butt, pf::LineJoin::Bevel, true},
      {"a miter corner that turns right back is kept as it is",
       pf::Path().moveTo({10, 10}).lineTo({50, 40}).lineTo({10, 10}), pf::AffineTransform(), pf::LineCap::Butt,
       pf::LineJoin::Miter, false},
  };
  constexpr double kWidth = 1e9;
  constexpr double kReferenceWidth = 1000.0;  // already covers what shows, and is cheap for Cairo
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pf::Surface ours = *pf::Surface::bitmap(64, 64);
    pf::Surface cairos = *pf::Surface::bitmap(64, 64);
    {
      pf::DrawingContext context(ours);
      context.setWideStrokeCoverWork(0);
      context.setTransform(c.transform);
      context.setStrokeColor(0, 0, 1, 1);
      context.setLineWidth(c.narrowed ? kWidth : kReferenceWidth);
      context.setLineCap(c.cap);
      context.setLineJoin(c.join);
      context.strokePath(c.path);
      if (c.narrowed) {
        EXPECT_LT(context.widestLineStroked(), 2000.0);
      } else {
        EXPECT_EQ(context.widestLineStroked(), kReferenceWidth);
      }
      EXPECT_EQ(context.lineWidth(), c.narrowed ? kWidth : kReferenceWidth);
    }
    {
      pf::DrawingContext context(cairos);
      context.setTransform(c.transform);
      cairo_t* cr = context.handle();
      cairo_set_source_rgba(cr, 0, 0, 1, 1);
      cairo_set_line_width(cr, kReferenceWidth);
      cairo_set_line_cap(cr, c.cap == pf::LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                             : c.cap == pf::LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                            : CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(cr, c.join == pf::LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                              : c.join == pf::LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                              : CAIRO_LINE_JOIN_MITER);
      appendWhole(cr, c.path);
      cairo_stroke(cr);
    }
    int differing = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        differing += pixelNear(ours, x, y, cairos.bitmap()->pixel(x, y), 2) ? 0 : 1;
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(pixelsCovered(*ours.bitmap(), 100), 20);
  }
}

// A plain stroke whose half width reaches past the picture from every point of its path, by
// twice over, is filled as the area it covers of the picture: the picture less what no line's
// band, join or cap reaches. Nothing of it is handed to Cairo's stroker, at whatever width, and
// the picture is what Cairo draws of the stroke at a width that covers the same (a thousand
// units, a corner turning right back leaving no join at any width), within what antialiasing
// changes at edges; or, where every point lies within reach of a join or of the loops' bends,
// the whole picture.
TEST(DrawingSurface, StrokesFarWiderThanABitmapAreFilledAsTheAreaTheyCover)
{
  pf::Path zigzag = pf::Path().moveTo({0, 20});
  for (int corner = 1; corner <= 200; ++corner) {
    zigzag.lineTo({corner * 0.2, corner % 2 == 0 ? 20.0 : 44.0});
  }
  pf::Path rightAngles = pf::Path().moveTo({2, 20});
  for (int corner = 1; corner <= 40; ++corner) {
    rightAngles.lineTo({2 + corner * 1.5, corner % 2 == 0 ? 20.0 : 21.5});
  }
  // Corners that turn right back, as Cairo holds them (in 256ths of a pixel).
  const pf::Path uTurn = pf::Path().moveTo({10, 30}).lineTo({50, 34}).lineTo({30, 32});
  const pf::Path backOnItself = pf::Path().moveTo({10, 10}).lineTo({50, 40}).lineTo({10, 10});
  const pf::AffineTransform turned =
      pf::AffineTransform::translation(32, 32).rotated(0.7).scaled(1.5, 0.5).translated(-32, -32);
  const struct {
    const char* name;
    pf::Path path;
    pf::AffineTransform transform;
    pf::LineCap cap;
    pf::LineJoin join;
    bool coversPicture = false;
  } cases[] = {
      {"zigzag of 200 corners", zigzag, pf::AffineTransform(), pf::LineCap::Butt, pf::LineJoin::Round},
      {"corner, scaled and turned", pf::Path().moveTo({20, 20}).lineTo({40, 20}).lineTo({40, 40}), turned,
       pf::LineCap::Butt, pf::LineJoin::Round},
      {"hairpins seen from far", pf::Path().moveTo({-200, 20}).lineTo({-160, 22}).lineTo({-198, 24}),
       pf::AffineTransform(), pf::LineCap::Butt, pf::LineJoin::Round},
      {"closed triangle and a lone line",
       pf::Path().moveTo({20, 20}).lineTo({40, 25}).lineTo({25, 40}).closeSubpath().moveTo({50, 50}).lineTo({52, 60}),
       pf::AffineTransform(), pf::LineCap::Butt, pf::LineJoin::Round},
      {"one line", pf::Path().moveTo({10, 10}).lineTo({30, 50}), pf::AffineTransform(), pf::LineCap::Butt,
       pf::LineJoin::Miter},
      {"40 right-angled bevel corners, turned", rightAngles, turned, pf::LineCap::Butt, pf::LineJoin::Bevel},
      {"a miter corner turning right back", backOnItself, pf::AffineTransform(), pf::LineCap::Butt,
       pf::LineJoin::Miter},
      {"a bevel corner turning right back, turned", backOnItself, turned, pf::LineCap::Butt, pf::LineJoin::Bevel},
      {"round caps of a hairpin", uTurn, pf::AffineTransform(), pf::LineCap::Round, pf::LineJoin::Bevel},
      {"square caps of lines turning right back, scaled",
       pf::Path().moveTo({12, 30}).lineTo({50, 30}).lineTo({20, 30}),
       pf::AffineTransform::translation(-8, 24).scaled(1.5, 0.5), pf::LineCap::Square, pf::LineJoin::Miter},
      {"round dot", pf::Path().moveTo({70, 70}).closeSubpath(), pf::AffineTransform(), pf::LineCap::Round,
       pf::LineJoin::Miter, true},
      {"loops with far handles", farHandleCurves(20, true), pf::AffineTransform::scaling(0.064, 0.064),
       pf::LineCap::Butt, pf::LineJoin::Miter, true},
  };
  constexpr double kReferenceWidth = 1000.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pf::Surface cairos = *pf::Surface::bitmap(64, 64);
    {
      pf::DrawingContext context(cairos);
      context.setTransform(c.transform);
      cairo_t* cr = context.handle();
      cairo_set_source_rgba(cr, 0, 0, 1, 1);
      cairo_set_line_width(cr, kReferenceWidth);
      cairo_set_line_cap(cr, cairoCap(c.cap));
      cairo_set_line_join(cr, c.join == pf::LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                              : c.join == pf::LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                              : CAIRO_LINE_JOIN_MITER);
      if (c.coversPicture) {
        cairo_paint(cr);
      } else {
        appendWhole(cr, c.path);
        cairo_stroke(cr);
      }
    }
    EXPECT_GT(pixelsCovered(*cairos.bitmap(), 100), 20);
    for (const double width : {1e7, 1e12}) {
      SCOPED_TRACE(width);
      pf::Surface ours = *pf::Surface::bitmap(64, 64);
      pf::DrawingContext context(ours);
      context.setTransform(c.transform);
      context.setStrokeColor(0, 0, 1, 1);
      context.setLineWidth(width);
      context.setLineCap(c.cap);
      context.setLineJoin(c.join);
      context.strokePath(c.path);
      EXPECT_EQ(context.widestLineStroked(), 0.0);
      EXPECT_EQ(context.curvedPathLinesDrawn(), 0.0);
      EXPECT_LE(context.wideStrokeCoverLinesDrawn(), 24.0);
      EXPECT_TRUE(sameExceptAtEdges(*ours.bitmap(), *cairos.bitmap(), 16));
    }
  }
}

// A thousand loops with far handles stroked far wider than the picture, with miter joins, in a
// preview 300 pixels wide: each loop reaches everywhere, so that Cairo, handed them, flattened
// each finely along its whole length and stroked them all at that width (24,000 of them took
// minutes). The picture is covered wholly, and Cairo is handed the area's few lines, also where
// a handle lies beyond what Cairo can hold. A large path turning right back on itself leaves the
// picture beyond the turn uncovered; where finding that costs more than its budget, the path is
// stroked by Cairo as it was given, to the same picture.
TEST(DrawingSurface, FarHandleLoopsFarWiderThanABitmapAreNotFlattened)
{
  const pf::Path loops = farHandleCurves(1000, true);
  // One loop's handle lies beyond what Cairo can hold, where the path is kept aside.
  pf::Path loopsReachingFarther = farHandleCurves(200, true);
  loopsReachingFarther.moveTo({864, 975}).curveTo({-5e7, -2838}, {-5809, 41422}, {867, 976}).closeSubpath();
  const pf::Path turningBack = pf::Path().moveTo({-1000, 600}).lineTo({700, 640}).lineTo({-150, 620});
  const struct {
    const char* name;
    const pf::Path& path;
    double width;
    double work;
    bool filled;
  } cases[] = {
      {"loops", loops, 1e12, pf::DrawingContext::kWideStrokeCoverWork, true},
      {"loops, one reaching beyond Cairo's range", loopsReachingFarther, 1e12,
       pf::DrawingContext::kWideStrokeCoverWork, true},
      {"lines turning right back", turningBack, 1e5, pf::DrawingContext::kWideStrokeCoverWork, true},
      {"lines turning right back, found too costly", turningBack, 1e5, 10, false},
  };
  std::vector<pf::Surface> pictures;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pf::Surface surface = *pf::Surface::bitmap(300, 300);
    {
      pf::DrawingContext context(surface);
      context.setWideStrokeCoverWork(c.work);
      context.scale(0.3, 0.3);
      context.setStrokeColor(0, 0, 0, 1);
      context.setLineWidth(c.width);
      context.setLineJoin(pf::LineJoin::Miter);
      context.strokePath(c.path);
      if (c.filled) {
        EXPECT_EQ(context.curvedPathLinesDrawn(), 0.0);
        EXPECT_EQ(context.widestLineStroked(), 0.0);
        EXPECT_GE(context.wideStrokeCoverLinesDrawn(), 4.0);
        EXPECT_LE(context.wideStrokeCoverLinesDrawn(), 12.0);
      } else {
        EXPECT_GT(context.curvedPathLinesDrawn(), 0.0);
        EXPECT_EQ(context.wideStrokeCoverLinesDrawn(), 0.0);
      }
    }
    pictures.push_back(std::move(surface));
  }
  EXPECT_EQ(pixelsCovered(*pictures[0].bitmap()), 300 * 300);
  EXPECT_EQ(pixelsCovered(*pictures[1].bitmap()), 300 * 300);
  const int beyondTheTurn = 300 * 300 - pixelsCovered(*pictures[2].bitmap(), 1);
  EXPECT_GT(beyondTheTurn, 3000);
  EXPECT_TRUE(sameExceptAtEdges(*pictures[3].bitmap(), *pictures[2].bitmap(), 16));
}

// A zigzag of thousands of round joins stroked far wider than the picture (narrowed to what
// covers it, still thousands of pixels), where the area it covers is not filled instead (finding
// it cost too much): whole, the outline of 70,000 of them held 800 MB at once on a picture 3000
// pixels wide. Cairo is handed runs of no more than the budget of edges, and the picture is
// covered as the whole stroke covers it (wholly, but for the ends' butt caps).
TEST(DrawingSurface, AZigzagOfRoundJoinsWiderThanThePictureIsStrokedInRunsOfBoundedOutline)
{
  pf::Path zigzag = pf::Path().moveTo({0, 0});
  for (int corner = 0; corner < 8000; ++corner) {
    zigzag.lineTo({corner * 0.001, corner % 2 == 0 ? 0.0 : 500.0});
  }
  pf::Surface surface = *pf::Surface::bitmap(300, 300);
  pf::DrawingContext context(surface);
  context.setWideStrokeCoverWork(0);
  context.scale(0.3, 0.3);
  context.setStrokeColor(0, 0, 0, 1);
  context.setLineWidth(1e12);
  context.setLineJoin(pf::LineJoin::Round);
  context.strokePath(zigzag);
  EXPECT_GT(context.strokeRunsDrawn(), 1);
  EXPECT_LE(context.mostStrokeEdgesAtOnce(), pf::DrawingContext::kStrokeRunEdges);
  EXPECT_EQ(pixelsCovered(*surface.bitmap()), 300 * 300);
}

// Round caps whose radius reaches past the whole picture from every point of the path cover the
// picture beyond their ends as square caps do, and are drawn so: Cairo makes each round one a fan
// of hundreds or thousands of the pen's vertices. Hairpins (corners that turn right back, which
// keep a bevel or miter stroke as wide as it is) stroked 2,000 wide with round caps: each
// subpath's outline holds a few edges (the two caps alone held over 400), and the picture is
// Cairo's own of the whole stroke.
TEST(DrawingSurface, RoundCapsReachingPastThePictureAreNoFansOfThePen)
{
  pf::Path hairpins;
  for (int k = 0; k < 20; ++k) {
    hairpins.moveTo({10.0 + k * 4, 20}).lineTo({10.2 + k * 4, 60.0 + k}).lineTo({10.4 + k * 4, 20});
  }
  for (const pf::LineJoin join : {pf::LineJoin::Bevel, pf::LineJoin::Miter}) {
    SCOPED_TRACE(static_cast<int>(join));
    DenseStroke style{"", false, pf::LineCap::Round, join, {}, 0, {0.6, 0, 0.3, 1}, pf::BlendMode::Normal,
                      pf::AffineTransform::translation(48, 48).rotated(0.3).translated(-48, -48), pf::Rect(5, 5, 80, 70)};
    // Every stroke priced for its outline's edges (and handed to Cairo, not filled as the area it
    // covers).
    const DrawnStroke ours = drawDenseStroke(style, hairpins, 2000, [](pf::DrawingContext& context) {
      const double unpriced = std::numeric_limits<double>::infinity();
      context.setWideStrokeCoverWork(0);
      context.setStrokeBudgets(unpriced, unpriced, unpriced, 300);
    });
    EXPECT_LT(ours.mostEdges, 300);
    const DrawnStroke cairos = drawDenseStroke(style, hairpins, 2000, nullptr);
    EXPECT_EQ(picturesDiffer(ours.surface, cairos.surface, 1).first, 0);
  }
}

// A stroke of lines far wider than a vector page is written as the area it covers of the page:
// its target would work through each round join even at the width that covers the same area of
// the page, a hundred lines or more each (a zigzag of 70,000 corners 1e12 wide took 12 seconds
// and 870 MB as a PDF). The page shows what Cairo draws of the stroke, within what antialiasing
// changes at edges. Curves are taken as the lines they flatten into: Cairo strokes a curve with
// round joins along it whatever the path's, so that at the width a sharp miter corner elsewhere
// leaves, each bend of a curve took thousands of lines (200 loops with far handles, 18 seconds
// and 940 MB as a PDF).
// 200 loops whose handles lie 100,000 off the page, after a line from beyond Cairo's range:
// near the page, at the flatness far pieces are cut with, they come to 300,000 lines.
pf::Path farLoopsAfterALineFromFarOff()
{
  pf::Path farLoops = pf::Path().moveTo({-1e7, 30}).lineTo({30, 30});
  for (int k = 0; k < 200; ++k) {
    const pf::Point at(5 + (k % 20) * 3, 5 + (k / 20) * 5);
    farLoops.moveTo(at)
        .curveTo(at + pf::Point(1e5 * std::cos(k), 1e5 * std::sin(k)),
                 at + pf::Point(1e5 * std::cos(1.7 * k + 1), 1e5 * std::sin(1.7 * k + 1)), at + pf::Point(0.5, 0.5))
        .closeSubpath();
  }
  return farLoops;
}

TEST(DrawingSurface, StrokesFarWiderThanAVectorPageAreWrittenAsTheAreaTheyCover)
{
  pf::Path zigzag = pf::Path().moveTo({0, 20});
  for (int corner = 1; corner <= 200; ++corner) {
    zigzag.lineTo({corner * 0.2, corner % 2 == 0 ? 20.0 : 44.0});
  }
  // A miter or bevel join covers the wedge of a round one as far as its edge, here 0.7 of the
  // way out: these are narrowed too.
  pf::Path rightAngles = pf::Path().moveTo({2, 20});
  for (int corner = 1; corner <= 40; ++corner) {
    rightAngles.lineTo({2 + corner * 1.5, corner % 2 == 0 ? 20.0 : 21.5});
  }
  // Twenty loops, each of some fifteen lines flattened, and a corner that turns nearly right
  // back, which leaves a miter stroke hundreds of times the page wide.
  const auto loop = [](pf::Path path, pf::Point at) {
    return path.moveTo(at).curveTo(at + pf::Point(10, -10), at + pf::Point(10, 10), at).closeSubpath();
  };
  pf::Path loops = pf::Path().moveTo({30, 30}).lineTo({33, 30}).lineTo({31, 30.008});
  for (int k = 0; k < 20; ++k) {
    loops = loop(loops, pf::Point(4.3 + (k % 5) * 12, 4.6 + (k / 5) * 14));
  }
  // A corner that turns right back leaves a bevel or miter join of no area, whatever the width.
  const pf::Path uTurn = pf::Path().moveTo({30, 30}).lineTo({33, 30}).lineTo({31, 30});
  // The zigzag from a point beyond Cairo's coordinates: the path reaches the page as the pieces
  // of it near the page (an imported drawing scaled far up does too).
  pf::Path farZigzag = pf::Path().moveTo({-1e7, 30});
  for (int corner = 0; corner <= 200; ++corner) {
    farZigzag.lineTo({corner * 0.2, corner % 2 == 0 ? 20.0 : 44.0});
  }
  // A dashed zigzag: its dashes are as many bands and joins across the page.
  const auto denseZigzag = [](pf::Path path) {
    for (int corner = 0; corner <= 200; ++corner) {
      path.lineTo({corner * 0.3, corner % 2 == 0 ? 20.0 : 44.0});
    }
    return path;
  };
  const pf::Path farLoops = farLoopsAfterALineFromFarOff();
  const std::vector<double> dashes = {30, 20};
  // From a point beyond what is handed to Cairo whole, though within what it holds (so that its
  // own stroke of the path at the reference width shows where the dashes fall).
  const pf::Path farDenseZigzag = denseZigzag(pf::Path().moveTo({-5e6, 30}));
  constexpr double kWidth = 1e12;
  constexpr double kReferenceWidth = 1000.0;  // already covers what shows, and is cheap for Cairo
  const struct {
    const char* name;
    pf::Path path;
    pf::AffineTransform transform;
    pf::LineCap cap;
    pf::LineJoin join;
    double corners;
    // Every point of the page lies within half the width of the path, which the round joins
    // along its curves reach (Cairo's own stroke of curves this wide turns their outline
    // inside out where they bend tighter than it, and leaves gaps).
    bool coversPage = false;
    std::vector<double> dashes = {};
  } cases[] = {
      {"zigzag of 200 corners, butt caps", zigzag, pf::AffineTransform(), pf::LineCap::Butt, pf::LineJoin::Round,
       200},
      {"corner, scaled and turned", pf::Path().moveTo({20, 20}).lineTo({40, 20}).lineTo({40, 40}),
       pf::AffineTransform::translation(32, 32).rotated(0.7).scaled(1.5, 0.5).translated(-32, -32),
       pf::LineCap::Butt, pf::LineJoin::Round, 1},
      {"hairpins seen from far", pf::Path().moveTo({-200, 20}).lineTo({-160, 22}).lineTo({-198, 24}),
       pf::AffineTransform(), pf::LineCap::Butt, pf::LineJoin::Round, 1},
      {"closed triangle and a lone line",
       pf::Path().moveTo({20, 20}).lineTo({40, 25}).lineTo({25, 40}).closeSubpath().moveTo({50, 50}).lineTo({52, 60}),
       pf::AffineTransform(), pf::LineCap::Butt, pf::LineJoin::Round, 3},
      {"one line, butt caps, miter joins", pf::Path().moveTo({10, 10}).lineTo({30, 50}), pf::AffineTransform(),
       pf::LineCap::Butt, pf::LineJoin::Miter, 0},
      {"40 right-angled miter corners", rightAngles, pf::AffineTransform(), pf::LineCap::Butt, pf::LineJoin::Miter, 40},
      {"40 right-angled bevel corners, turned", rightAngles,
       pf::AffineTransform::translation(32, 32).rotated(0.7).translated(-32, -32), pf::LineCap::Butt,
       pf::LineJoin::Bevel, 40},
      {"round caps cover the page", pf::Path().moveTo({10, 10}).lineTo({14, 40}).lineTo({20, 12}),
       pf::AffineTransform(), pf::LineCap::Round, pf::LineJoin::Round, 1},
      {"curve and line, round caps", pf::Path().moveTo({10, 30}).curveTo({20, 0}, {40, 60}, {50, 30}).lineTo({58, 20}),
       pf::AffineTransform(), pf::LineCap::Round, pf::LineJoin::Round, 1},
      {"loops and a sharp miter corner", loops, pf::AffineTransform(), pf::LineCap::Butt, pf::LineJoin::Miter, 300,
       true},
      {"a loop and a corner turning right back", loop(uTurn, {20.3, 20.6}), pf::AffineTransform(), pf::LineCap::Butt,
       pf::LineJoin::Miter, 15, true},
      {"lines turning right back, bevel joins", pf::Path().moveTo({10, 30}).lineTo({50, 30}).lineTo({12, 30}),
       pf::AffineTransform(), pf::LineCap::Butt, pf::LineJoin::Bevel, 2},
      // Each round cap covers only what lies beyond its end, as far as the picture goes.
      {"lines turning right back, round caps", pf::Path().moveTo({10, 30}).lineTo({50, 34}).lineTo({30, 32}),
       pf::AffineTransform(), pf::LineCap::Round, pf::LineJoin::Bevel, 2},
      {"zigzag from a point beyond Cairo's range, round joins", farZigzag, pf::AffineTransform(), pf::LineCap::Butt,
       pf::LineJoin::Round, 200, true},
      // Past the cover's budget (kWideCoverLines), they are taken coarser.
      {"loops with far handles after a line from beyond Cairo's range", farLoops, pf::AffineTransform(),
       pf::LineCap::Butt, pf::LineJoin::Round, 5'000, true},
      {"dashed zigzag, round joins", denseZigzag(pf::Path().moveTo({0, 20})), pf::AffineTransform(),
       pf::LineCap::Butt, pf::LineJoin::Round, 200, false, dashes},
      {"dashed zigzag from a far point, round joins", farDenseZigzag, pf::AffineTransform(), pf::LineCap::Butt,
       pf::LineJoin::Round, 200, false, dashes},
      {"dashed corner, round caps", pf::Path().moveTo({10, 10}).lineTo({14, 40}).lineTo({20, 12}),
       pf::AffineTransform(), pf::LineCap::Round, pf::LineJoin::Round, 2, true, {4, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto setUp = [&c](cairo_t* cr, double width) {
      cairo_set_source_rgba(cr, 0, 0, 1, 1);
      cairo_set_line_width(cr, width);
      cairo_set_dash(cr, c.dashes.data(), static_cast<int>(c.dashes.size()), 0.0);
      cairo_set_line_cap(cr, cairoCap(c.cap));
      cairo_set_line_join(cr, c.join == pf::LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                              : c.join == pf::LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                              : CAIRO_LINE_JOIN_MITER);
    };
    pf::Surface cairos = *pf::Surface::bitmap(64, 64);
    {
      pf::DrawingContext context(cairos);
      context.setTransform(c.transform);
      setUp(context.handle(), kReferenceWidth);
      if (c.coversPage) {
        cairo_paint(context.handle());
      } else {
        appendWhole(context.handle(), c.path);
        cairo_stroke(context.handle());
      }
    }
    EXPECT_GT(pixelsCovered(*cairos.bitmap(), 100), 20);
    for (pf::Surface& target : vectorTargets()) {
      SCOPED_TRACE(kindName(target.kind()));
      {
        pf::DrawingContext context(target);
        context.setTransform(c.transform);
        context.setStrokeColor(0, 0, 1, 1);
        context.setLineWidth(kWidth);
        context.setLineCap(c.cap);
        context.setLineJoin(c.join);
        context.setLineDash(c.dashes, 0);
        context.strokePath(c.path);
      }
      if (target.kind() == pf::Surface::Kind::Recording) {
        EXPECT_TRUE(sameExceptAtEdges(*shownOnBitmap(target).bitmap(), *cairos.bitmap(), 16));
        continue;
      }
      ASSERT_TRUE(target.finish());
      // At the narrowed width, each round join alone flattens into about a hundred lines.
      const double lines = pageWork(pageDescription(target.data())).lines;
      if (c.corners > 1) {
        EXPECT_LT(lines, 20 * c.corners);
      }
      if (c.coversPage) {
        EXPECT_LE(lines, 8);  // the page's box, however many lines the path holds
      }
      if (target.kind() == pf::Surface::Kind::Pdf) {
        EXPECT_TRUE(sameExceptAtEdges(*shownOnBitmap(target).bitmap(), *cairos.bitmap(), 64));
      }
    }
  }
}

// The far pieces of a stroke far wider than a vector page are taken coarser past some ten
// thousand lines: the lines they would come to at the usual flatness are counted, not made and
// thrown away (200 loops with handles 100,000 off the page came to 300,000 lines flattened only
// to be replaced, seconds a unit in the fuzz build). A stroke of usual width keeps them all.
TEST(DrawingSurface, FarPiecesOfAStrokeFarWiderThanAVectorPageAreFlattenedOnlyCoarser)
{
  const pf::Path farLoops = farLoopsAfterALineFromFarOff();
  const struct {
    const char* name;
    double width;
    bool filledFirst;
    double leastLines;
    double mostLines;
  } cases[] = {
      {"1e12 wide", 1e12, false, 1'000, 30'000},
      // The fill's copy is counted, not flattened again.
      {"1e12 wide after a fill", 1e12, true, 1'000, 330'000},
      {"200,000 wide", 2e5, false, 100'000, 1e9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (pf::Surface& target : vectorTargets()) {
      SCOPED_TRACE(kindName(target.kind()));
      pf::DrawingContext context(target);
      context.setFillColor(0, 1, 0, 1);
      if (c.filledFirst) {
        context.fillPath(farLoops);
      }
      const double filled = context.farLinesFlattened();
      context.setStrokeColor(0, 0, 1, 1);
      context.setLineWidth(c.width);
      context.strokePath(farLoops);
      EXPECT_GE(context.farLinesFlattened(), c.leastLines);
      EXPECT_LE(context.farLinesFlattened(), c.mostLines);
      if (c.filledFirst) {
        EXPECT_LE(context.farLinesFlattened() - filled, 30'000);
      }
    }
  }
}

// What a stroke far wider than the picture covers is found from the bands, joins and caps of its
// lines one at a time, and only until the picture is covered: a line across the page and on into
// a zigzag of 20,000 round corners, all one subpath, covers it with its first band, where the
// 40,000 bands and joins of the subpath were all made before any was taken away from the picture.
TEST(DrawingSurface, TheCoverOfAStrokeFarWiderThanThePictureIsMadeOnlyUntilItCoversIt)
{
  pf::Path zigzag = pf::Path().moveTo({-10, 20}).lineTo({80, 20});
  for (int corner = 1; corner <= 20'000; ++corner) {
    zigzag.lineTo({corner * 0.003, corner % 2 == 0 ? 20.0 : 44.0});
  }
  std::vector<pf::Surface> targets = vectorTargets();
  targets.push_back(*pf::Surface::bitmap(64, 64));
  for (pf::Surface& target : targets) {
    SCOPED_TRACE(target.kind() == pf::Surface::Kind::Bitmap ? "bitmap" : kindName(target.kind()));
    {
      pf::DrawingContext context(target);
      context.setStrokeColor(0, 0, 1, 1);
      context.setLineWidth(1e12);
      context.setLineJoin(pf::LineJoin::Round);
      context.strokePath(zigzag);
      EXPECT_GT(context.wideStrokeCoverPolygons(), 0.0);
      EXPECT_LT(context.wideStrokeCoverPolygons(), 100.0);
    }
    if (target.kind() == pf::Surface::Kind::Bitmap) {
      EXPECT_EQ(pixelsCovered(*target.bitmap(), 250), 64 * 64);
    } else if (target.kind() == pf::Surface::Kind::Pdf) {
      ASSERT_TRUE(target.finish());
      EXPECT_EQ(pixelsCovered(*shownOnBitmap(target).bitmap(), 250), 64 * 64);
    }
  }
}

}  // namespace

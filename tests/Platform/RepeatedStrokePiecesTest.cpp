#include "Platform/DrawingContext.h"

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

#include "Platform/Bitmap.h"
#include "Platform/Ghostscript.h"
#include "Platform/Surface.h"
#include "DrawingTestSupport.h"
#include "DrawnPages.h"

namespace {

using drawingtest::DenseStroke;
using drawingtest::drawDenseStroke;
using drawingtest::DrawnStroke;
using drawingtest::fillDenselyOnPage;
using drawingtest::finishedAndReadBack;
using drawingtest::picturesDiffer;
using drawingtest::QuietLog;
using drawingtest::retracedCircle;

TEST(DrawingSurface, AStrokeRetracingItselfIsOutlinedOnce)
{
  const auto toAndFro = [](int passes) {
    pf::Path path = pf::Path().moveTo({8, 60});
    for (int pass = 0; pass < passes; ++pass) {
      path.curveTo({8, 38}, {26, 20}, {48, 20}).curveTo({70, 20}, {88, 38}, {88, 60});
      path.curveTo({88, 38}, {70, 20}, {48, 20}).curveTo({26, 20}, {8, 38}, {8, 60});
    }
    return path;
  };
  // Square caps become lines at the path's two ends, in user space however it is transformed.
  const pf::AffineTransform squeezed =
      pf::AffineTransform().translated(48, 48).rotated(0.4).scaled(1.0, 0.6).translated(-48, -48);
  const std::pair<pf::LineCap, pf::AffineTransform> styles[] = {{pf::LineCap::Butt, {}},
                                                                {pf::LineCap::Round, {}},
                                                                {pf::LineCap::Square, {}},
                                                                {pf::LineCap::Square, squeezed}};
  for (const auto& [cap, transform] : styles) {
    SCOPED_TRACE(static_cast<int>(cap));
    const bool leftOut = true;
    const pf::LineJoin join = cap == pf::LineCap::Round ? pf::LineJoin::Round : pf::LineJoin::Miter;
    const DenseStroke translucent{"", false, cap, join, {}, 0, {0.8, 0, 0.2, 0.5},
                                  pf::BlendMode::Normal, transform, std::nullopt};
    double polygons[2] = {0, 0};
    int index = 0;
    for (const int passes : {2000, 4000}) {
      SCOPED_TRACE(passes);
      const DrawnStroke ours = drawDenseStroke(translucent, toAndFro(passes), 3.0, [](pf::DrawingContext&) {});
      // Four curves a pass, all but those of one pass (and for butt caps the pairs of them) left out.
      EXPECT_GT(ours.piecesLeftOut, leftOut ? 4.0 * passes - 16 : -1.0);
      EXPECT_LE(ours.piecesLeftOut, leftOut ? 4.0 * passes : 0.0);
      EXPECT_EQ(ours.swept, leftOut ? 0 : 1);
      EXPECT_EQ(ours.runs, 0);
      EXPECT_EQ(ours.batched, 0);
      polygons[index++] = ours.polygons;
      const DrawnStroke cairos = drawDenseStroke(translucent, toAndFro(1), 3.0, nullptr);
      const auto [differing, worst] = picturesDiffer(ours.surface, cairos.surface, 40);
      EXPECT_EQ(differing, 0);
      EXPECT_LE(worst, 56);
    }
    EXPECT_EQ(polygons[0], polygons[1]);
    EXPECT_LT(polygons[0], 2000.0);
  }
  // A subpath of no length shows as a square with square caps, which lines cannot stand for:
  // such a stroke is stroked whole.
  const DenseStroke square{"", false, pf::LineCap::Square, pf::LineJoin::Miter, {}, 0, {0.8, 0, 0.2, 0.5},
                           pf::BlendMode::Normal, pf::AffineTransform(), std::nullopt};
  const auto withDot = [&toAndFro](int passes) {
    pf::Path path = toAndFro(passes);
    path.moveTo({48, 80}).lineTo({48, 80});
    return path;
  };
  const DrawnStroke ours = drawDenseStroke(square, withDot(2000), 3.0, [](pf::DrawingContext&) {});
  EXPECT_EQ(ours.piecesLeftOut, 0.0);
  const DrawnStroke cairos = drawDenseStroke(square, withDot(1), 3.0, nullptr);
  EXPECT_EQ(picturesDiffer(ours.surface, cairos.surface, 40).first, 0);
}

// A circle retraced many times (or once), stroked `width` wide (4.2 points by default) in opaque black
// with `cap` and `join` on a page of 96 x 96 (`kind`), over a larger circle retraced more often
// and filled with the alpha `fillAlpha` (none at 0), and read back as fillDenselyOnPage reads
// its page.
struct StrokeOnPage {
  pf::Surface picture;
  int strokePictures = 0;       // see pageStrokePicturesDrawn
  int runs = 0;                 // see strokeRunsDrawn
  double piecesLeftOut = 0.0;   // see repeatedStrokePiecesLeftOut
  std::string bytes;            // the page's
};

StrokeOnPage strokeRetracedCircleOnPage(pf::Surface::Kind kind, pf::LineCap cap, pf::LineJoin join, double fillAlpha,
                                        double width = 60, bool once = false)
{
  // Dense enough to be filled as a picture (see fillDenselyOnPage), long enough to be priced;
  // `once`: the circle stroked once.
  static const pf::Path filled = retracedCircle(6000);
  static const pf::Path retraced = retracedCircle(1500);
  static const pf::Path single = retracedCircle(1);
  const pf::Path& stroked = once ? single : retraced;
  pf::Surface page = kind == pf::Surface::Kind::Pdf ? *pf::Surface::pdf({96, 96}) : *pf::Surface::eps({96, 96});
  StrokeOnPage drawn{*pf::Surface::bitmap(96, 96)};
  {
    QuietLog quiet;
    pf::DrawingContext context(page);
    context.setTransform(pf::AffineTransform(0.08, 0, 0, 0.08, 8, 8));
    if (fillAlpha > 0.0) {
      context.setFillColor(1, 0, 0, fillAlpha);
      context.fillPath(filled);
    }
    // Within the area the fill's picture covers (bands of 32 of its rows).
    context.setTransform(pf::AffineTransform(0.07, 0, 0, 0.07, 13, 13));
    context.setStrokeColor(0, 0, 0, 1);
    context.setLineWidth(width);
    context.setLineCap(cap);
    context.setLineJoin(join);
    context.strokePath(stroked);
    drawn.strokePictures = context.pageStrokePicturesDrawn();
    drawn.runs = context.strokeRunsDrawn();
    drawn.piecesLeftOut = context.repeatedStrokePiecesLeftOut();
  }
  drawn.bytes = finishedAndReadBack(page, kind, drawn.picture);
  return drawn;
}

// A stroke that retraces itself goes to an EPS page once, whether or not the page turns it into
// pixels (here: within the area a translucent dense fill's picture covers): its pieces met again
// are left out before the page sees it, so it is short and goes as paths. Handed to the page in
// runs, the page measured every run as it laid the page out and scan-converted every one into its
// picture (40,000 arcs retracing a circle took 7 s). Read back, the page shows what a PDF page of
// the circle stroked once shows. (A long stroke the page turns into pixels goes as a picture:
// see ALongSubpathOnAVectorPageIsWrittenInRunsAsTheWholeStrokeShows.)
TEST(DrawingSurface, AStrokeRetracingItselfGoesToAnEpsPageOnce)
{
  const struct {
    const char* name;
    pf::LineCap cap;
    pf::LineJoin join;
    double fillAlpha;
  } cases[] = {
      {"butt caps over a translucent fill", pf::LineCap::Butt, pf::LineJoin::Miter, 0.5},
      {"round caps and joins over a translucent fill", pf::LineCap::Round, pf::LineJoin::Round, 0.5},
      {"nothing translucent under it", pf::LineCap::Butt, pf::LineJoin::Miter, 0.0},
  };
  const bool readBack = pf::Ghostscript::isAvailable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StrokeOnPage eps = strokeRetracedCircleOnPage(pf::Surface::Kind::Eps, c.cap, c.join, c.fillAlpha);
    EXPECT_EQ(eps.strokePictures, 0);
    // 6,000 curves retracing one circle: its four quarters and their joins are drawn.
    EXPECT_GT(eps.piecesLeftOut, 5900);
    EXPECT_EQ(eps.runs, 0);
    if (c.fillAlpha == 0.0) {
      EXPECT_EQ(eps.bytes.find("Fallback Image"), std::string::npos) << "an opaque stroke became a picture";
    }
    if (!readBack || c.fillAlpha == 0.0) {
      continue;
    }
    // A PDF page of the circle stroked once.
    const StrokeOnPage pdf = strokeRetracedCircleOnPage(pf::Surface::Kind::Pdf, c.cap, c.join, c.fillAlpha, 60, true);
    EXPECT_EQ(pdf.strokePictures, 0);
    const auto [differing, worst] = picturesDiffer(eps.picture, pdf.picture, 24);
    EXPECT_LE(differing, 150) << worst;

    const StrokeOnPage unstroked = strokeRetracedCircleOnPage(pf::Surface::Kind::Pdf, c.cap, c.join, c.fillAlpha, 0);
    EXPECT_GT(picturesDiffer(pdf.picture, unstroked.picture, 24).first, 400) << "the stroke does not show";
  }
  if (!readBack) {
    GTEST_SKIP() << "gs is not installed: the pages were not read back";
  }
}

}  // namespace

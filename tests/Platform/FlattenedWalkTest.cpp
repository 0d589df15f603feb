#include "Platform/DrawingContext.h"

#include <limits>
#include <optional>

#include <cairo.h>

#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Platform/Surface.h"
#include "DrawingTestSupport.h"

namespace {

using drawingtest::appendWhole;
using drawingtest::pixelDifference;
using drawingtest::retracedCircle;

// A fill, stroke or clip priced or swept by its lines flattens the path a part at a time, never
// holding the whole flattened copy (40,000 arcs retracing a circle flatten into 11 million
// lines on a picture 3000 pixels wide): what is held at once stays within a part's curves,
// whatever the length of the subpath, and the path drawn is left as it was (the pictures are
// those the whole copy gave: see DenseFillsTest, ClipCoverageTest and StrokesInPartsTest).
TEST(DrawingSurface, APathPricedOrSweptByItsLinesIsFlattenedAPartAtATime)
{
  // 12,000 quarters in one subpath, each flattened into some 40 lines at this scale.
  const pf::Path path = retracedCircle(3000);
  enum class Drawn { Fill, Stroke, Clip };
  const struct {
    const char* name;
    Drawn drawn;
  } cases[] = {{"dense fill", Drawn::Fill}, {"long stroke", Drawn::Stroke}, {"dense clip", Drawn::Clip}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pf::Surface surface = *pf::Surface::bitmap(300, 300);
    pf::DrawingContext context(surface);
    context.setTransform(pf::AffineTransform().scaled(0.3, 0.3));
    context.setFillColor(1, 0, 0, 0.5);
    context.setStrokeColor(0, 0, 0, 1);
    context.setLineWidth(5);
    // Round caps with miter joins: the stroke of every pass is swept (with other caps, or round
    // caps and joins, the passes met again are left out before, see
    // AStrokeRetracingItselfIsOutlinedOnce).
    context.setLineCap(pf::LineCap::Round);
    context.setLineJoin(pf::LineJoin::Miter);
    switch (c.drawn) {
    case Drawn::Fill:
      context.fillPath(path);
      EXPECT_EQ(context.denseFillsDrawn(), 1);
      break;
    case Drawn::Stroke:
      context.strokePath(path);
      EXPECT_EQ(context.sweptStrokesDrawn(), 1);
      break;
    case Drawn::Clip:
      context.clipToPath(path);
      context.fillRect({0, 0, 1000, 1000});
      EXPECT_EQ(context.denseFillsDrawn(), 1);
      break;
    }
    const std::size_t held = context.mostFlattenedLinesHeld();
    // Swept piece by piece, without a flattened copy, the quarters met again not flattened again:
    // four of them, some 20 lines each.
    if (c.drawn == Drawn::Stroke) {
      EXPECT_GT(context.strokeOutlinePolygons(), 100.0) << "the path was not outlined";
    } else {
      EXPECT_GT(context.linesWalked(), 50.0) << "the path was not walked";
    }
    EXPECT_LT(context.linesWalked(), 1000.0);
    // 1,024 quarters of about 40 lines each; the whole subpath flattens into some 500,000.
    EXPECT_LE(held, 1024u * 64);
    // Drawn: the circle's inside, or its rim.
    EXPECT_NE(surface.bitmap()->row(150)[c.drawn == Drawn::Stroke ? 285 : 150], 0u);
  }
}

// A fill or stroke whose large curves would flatten into more lines than the context allows
// them flattens them coarser, within half a pixel, and every pass over them (the cut, the walk
// that prices or sweeps them, Cairo's own) works through about that many instead: 40,000 arcs
// retracing a circle on a picture 3000 pixels wide flatten into millions at Cairo's tolerance.
// The picture stays close to Cairo's own at its tolerance; under the limit nothing changes.
TEST(DrawingSurface, CurvesFlatteningIntoMoreLinesThanAllowedAreFlattenedCoarserNearThePicture)
{
  // 3,200 quarters, each some 20 lines at Cairo's tolerance on this picture: dense enough that
  // the fill is swept.
  const pf::Path path = retracedCircle(800);
  enum class Drawn { Fill, Stroke };
  struct Picture {
    pf::Surface surface;
    double linesWalked = 0;
    double linesCut = 0;
  };
  // Drawn by the context, its curves allowed `allowed` lines (every fill and stroke priced by
  // its lines), or by Cairo straight, whole.
  const auto draw = [&path](Drawn drawn, std::optional<double> allowed) {
    Picture picture{*pf::Surface::bitmap(300, 300)};
    pf::DrawingContext context(picture.surface);
    context.setFillColor(0.9, 0.8, 0.2, 1);
    context.fillPath(pf::Path().addRect({0, 150, 300, 150}));
    context.setTransform(pf::AffineTransform().scaled(0.3, 0.3));
    context.setFillColor(1, 0, 0, 0.5);
    context.setStrokeColor(0, 0, 0.6, 1);
    context.setLineWidth(10);
    // Round caps with miter joins: every pass is cut and walked (see
    // APathPricedOrSweptByItsLinesIsFlattenedAPartAtATime).
    context.setLineCap(pf::LineCap::Round);
    context.setLineJoin(pf::LineJoin::Miter);
    if (!allowed) {
      cairo_t* cr = context.handle();
      appendWhole(cr, path);
      if (drawn == Drawn::Fill) {
        cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
        cairo_fill(cr);
      } else {
        cairo_set_source_rgba(cr, 0, 0, 0.6, 1);
        cairo_stroke(cr);
      }
      return picture;
    }
    const double unlimited = std::numeric_limits<double>::infinity();
    context.setStrokeBudgets(0, unlimited, unlimited, unlimited, unlimited, unlimited);
    context.setFlattenedCurveLines(*allowed);
    drawn == Drawn::Fill ? context.fillPath(path) : context.strokePath(path);
    picture.linesWalked = context.linesWalked();
    picture.linesCut = context.curvedPathLinesDrawn();
    return picture;
  };
  // Over the 300 x 300 pixels: the mean of each pixel's largest difference in a component, the
  // pixels that differ and those that differ by more than 96 levels.
  struct Differences {
    double mean = 0;
    int differing = 0;
    int far = 0;
  };
  const auto differences = [](const pf::Surface& a, const pf::Surface& b) {
    Differences found;
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 300; ++x) {
        const int difference = pixelDifference(a.bitmap()->row(y)[x], b.bitmap()->row(y)[x]);
        found.mean += difference / (300.0 * 300.0);
        found.differing += difference > 0 ? 1 : 0;
        found.far += difference > 96 ? 1 : 0;
      }
    }
    return found;
  };
  const double unlimited = std::numeric_limits<double>::infinity();
  for (const Drawn drawn : {Drawn::Fill, Drawn::Stroke}) {
    SCOPED_TRACE(drawn == Drawn::Fill ? "fill" : "stroke");
    const Picture whole = draw(drawn, unlimited);
    // The sweeps flatten each of the repeated quarters once: the cut counts them all.
    ASSERT_GT(whole.linesCut, 3200 * 10) << "the path was not cut";
    const Picture cairos = draw(drawn, std::nullopt);
    const struct {
      const char* name;
      double allowed;
      double mostLines;  // walked, and cut, as a share of the lines at Cairo's tolerance
      double leastLines;
    } cases[] = {
        // The limit counts the lines the curves are estimated to flatten into (the cut's).
        {"under the limit", whole.linesCut * 1.5, 1.0, 1.0},
        {"at twice the limit", whole.linesCut / 2, 0.6, 0.4},
        // Never coarser than half a pixel, five times Cairo's tolerance: some 1 / sqrt(5).
        {"far past the limit", whole.linesCut / 100, 0.6, 0.35},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const Picture ours = draw(drawn, c.allowed);
      EXPECT_LE(ours.linesWalked, c.mostLines * whole.linesWalked);
      EXPECT_GE(ours.linesWalked, c.leastLines * whole.linesWalked);
      EXPECT_LE(ours.linesCut, c.mostLines * whole.linesCut * 1.05);
      // Close to Cairo's own picture: a few levels off along the rim's edges, no pixel far off.
      const Differences fromCairos = differences(ours.surface, cairos.surface);
      EXPECT_LE(fromCairos.mean, 0.75);
      EXPECT_LE(fromCairos.far, 30);
      if (c.mostLines == 1.0) {
        EXPECT_EQ(ours.linesWalked, whole.linesWalked);
        EXPECT_EQ(differences(ours.surface, whole.surface).differing, 0);
      }
    }
  }
}

}  // namespace

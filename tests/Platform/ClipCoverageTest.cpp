#include "Platform/DrawingContext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>

#include <cairo.h>

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

#include "Platform/Bitmap.h"
#include "Platform/Cancellation.h"
#include "Platform/Ghostscript.h"
#include "Platform/Surface.h"
#include "DrawingTestSupport.h"
#include "DrawnPages.h"

namespace {

using drawingtest::appendWhole;
using drawingtest::crossingCurves;
using drawingtest::finishedAndReadBack;
using drawingtest::kBlue;
using drawingtest::kRed;
using drawingtest::picturesDiffer;
using drawingtest::pixelsCovered;
using drawingtest::QuietLog;

// A clip as dense is swept too, and clips to the whole pixels it covers at least half of:
// where Cairo's finest clip covers a pixel nearly whole or hardly at all, so does it, and under
// the nonzero rule blocks of 64 pixels are as covered on the whole (under even-odd, where most
// pixels are covered about half, a half either way). Once the drawing is no longer wanted it
// hides everything.
TEST(DrawingSurface, ADenseClipOnABitmapClipsToTheWholePixelsItCoversMostOf)
{
  const pf::Path curves = crossingCurves(3000);
  for (const pf::FillRule rule : {pf::FillRule::NonZero, pf::FillRule::EvenOdd}) {
    SCOPED_TRACE(rule == pf::FillRule::EvenOdd ? "even-odd" : "nonzero");
    pf::Surface ours = *pf::Surface::bitmap(64, 64);
    {
      pf::DrawingContext context(ours);
      context.setTransform(pf::AffineTransform::scaling(0.064, 0.064));
      context.clipToPath(curves, rule);
      context.setFillColor(0, 0, 1, 1);
      context.fillRect({0, 0, 1000, 1000});
      EXPECT_EQ(context.denseFillsDrawn(), 1);
    }
    pf::Surface theirs = *pf::Surface::bitmap(64, 64);
    {
      cairo_t* cr = cairo_create(theirs.handle());
      cairo_scale(cr, 0.064, 0.064);
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
      cairo_set_fill_rule(cr, rule == pf::FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      appendWhole(cr, curves);
      cairo_clip(cr);
      cairo_set_source_rgba(cr, 0, 0, 1, 1);
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_flush(theirs.handle());
    }
    int wrong = 0;
    int worstBlock = 0;
    int covered = 0;
    for (int top = 0; top < 64; top += 8) {
      for (int left = 0; left < 64; left += 8) {
        int difference = 0;
        for (int y = top; y < top + 8; ++y) {
          for (int x = left; x < left + 8; ++x) {
            const int level = ours.bitmap()->pixel(x, y).alpha;
            const int cairos = theirs.bitmap()->pixel(x, y).alpha;
            EXPECT_TRUE(level == 0 || level == 255);
            wrong += (cairos >= 224 && level == 0) || (cairos <= 32 && level == 255) ? 1 : 0;
            difference += level - cairos;
            covered += level != 0 ? 1 : 0;
          }
        }
        worstBlock = std::max(worstBlock, std::abs(difference) / 64);
      }
    }
    EXPECT_LE(wrong, 64 * 64 / 100);
    EXPECT_LE(worstBlock, rule == pf::FillRule::EvenOdd ? 128 : 16);
    EXPECT_GT(covered, 64 * 64 / 4) << "the case shows little";
  }
  pf::Surface stopped = *pf::Surface::bitmap(64, 64);
  {
    pf::DrawingContext context(stopped);
    const std::atomic<bool> cancelled = true;
    const pf::ScopedCancellation cancellation(&cancelled);
    context.setTransform(pf::AffineTransform::scaling(0.064, 0.064));
    context.clipToPath(curves);
    context.setFillColor(0, 0, 1, 1);
    context.fillRect({0, 0, 1000, 1000});
  }
  EXPECT_EQ(pixelsCovered(*stopped.bitmap(), 1), 0);
}

// A half circle traced to and fro thousands of times (an imported outline of arcs that retrace
// one circle) crosses every row of its span thousands of times. With butt caps (or round caps
// and joins) the pieces, or pairs of pieces, met again are left out before anything else sees
// the path: Cairo strokes one pass. With square caps (which would reach past each piece) its
// stroke is swept, not cut into runs for Cairo, and its lines and joins met again are left out
// of the outline, so the polygons made are those of one pass however many passes there are.
// Either way the translucent stroke shows as Cairo's stroke of one pass does (the same area,
// painted once).

// A many-sided polygon round (cx, cy): few lines cross each row, so it is no dense clip.
pf::Path wavyPolygon(int vertices, double cx, double cy, double phase)
{
  pf::Path clip;
  for (int i = 0; i < vertices; ++i) {
    const double angle = 2.0 * std::numbers::pi * i / vertices;
    const double radius = 30.0 + 10.0 * std::sin(7.0 * angle + phase);
    const pf::Point point{cx + radius * std::cos(angle), cy + radius * std::sin(angle)};
    i == 0 ? clip.moveTo(point) : clip.lineTo(point);
  }
  clip.closeSubpath();
  return clip;
}

// Cairo intersects a clip path anew with everything drawn under it, and for each band: seconds
// for a clip of far curves. A clip of thousands of lines is kept as its coverage instead, and
// what is drawn under it is composited through that; drawing it cannot composite so (copy,
// clear, Cairo's context handed out) gets the clip as paths after all. Each looks as it does under
// Cairo's own clip (setDenseFillsChecked(false) keeps that): where an edge of each crosses one
// pixel, their coverages multiply there, up to an eighth off.
TEST(DrawingSurface, WhatIsDrawnUnderAClipOfManyLinesLooksAsUnderCairosClip)
{
  struct Case {
    const char* name;
    int clipVertices;
    std::function<void(pf::DrawingContext&)> draw;
    int softClips;
    int hardened;
  };
  const pf::Path ring = pf::Path().addEllipse({14, 14, 68, 68});
  const pf::Path box = pf::Path().addRect({20, 8, 50, 80});
  const auto strokeRing = [&](pf::DrawingContext& context) {
    context.setLineWidth(6);
    context.setStrokeColor(0.1, 0.2, 0.7, 0.8);
    context.strokePath(ring);
  };
  const auto fillBox = [&](pf::DrawingContext& context) {
    context.setFillColor(0.7, 0.1, 0.3, 0.6);
    context.fillPath(box);
  };
  auto bitmap = pf::Bitmap::create(2, 2);
  bitmap->setPixel(0, 0, kRed);
  bitmap->setPixel(1, 1, kBlue);
  const Case cases[] = {
      {"a stroke, 6,000 lines", 6000, strokeRing, 1, 0},
      {"a stroke, 64 lines", 64, strokeRing, 0, 0},
      {"a fill", 6000, fillBox, 1, 0},
      {"a multiplied fill",
       6000,
       [&](pf::DrawingContext& context) {
         context.setBlendMode(pf::BlendMode::Multiply);
         fillBox(context);
       },
       1, 0},
      {"a gradient",
       6000,
       [](pf::DrawingContext& context) {
         pf::Gradient gradient;
         gradient.push_back({0.0, pf::Color::rgb(1, 0, 0, 1)});
         gradient.push_back({1.0, pf::Color::rgb(0, 0, 1, 0.5)});
         context.drawLinearGradient(gradient, {0, 0}, {96, 96});
       },
       1, 0},
      {"a bitmap", 6000, [&](pf::DrawingContext& context) { context.drawBitmap(*bitmap, {10, 10, 70, 60}, 0.7); }, 1,
       0},
      {"a translucent group",
       6000,
       [&](pf::DrawingContext& context) {
         context.beginTransparencyGroup();
         fillBox(context);
         strokeRing(context);
         context.endTransparencyGroup(0.5);
       },
       1, 0},
      {"a masked group",
       6000,
       [&](pf::DrawingContext& context) {
         context.beginMaskedGroup();
         fillBox(context);
         context.beginMask();
         context.setFillColor(0, 0, 0, 1);
         context.fillPath(pf::Path().addEllipse({30, 0, 66, 66}));
         context.endMaskedGroup();
       },
       1, 0},
      {"within a second such clip",
       6000,
       [&](pf::DrawingContext& context) {
         context.clipToPath(wavyPolygon(6000, 56, 40, 1.0));
         fillBox(context);
       },
       2, 0},
      {"a copied fill",
       6000,
       [&](pf::DrawingContext& context) {
         context.setBlendMode(pf::BlendMode::Copy);
         fillBox(context);
       },
       1, 1},
      {"a clear", 6000, [](pf::DrawingContext& context) { context.clear(); }, 1, 1},
      {"a fill after the clip's restore",
       6000,
       [&](pf::DrawingContext& context) {
         context.restore();
         context.save();
         fillBox(context);
       },
       1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pf::Path clip = wavyPolygon(c.clipVertices, 48, 48, 0.0);
    const auto draw = [&](bool ours, int* softClips, int* hardened) {
      pf::Surface surface = *pf::Surface::bitmap(96, 96);
      {
        pf::DrawingContext context(surface);
        context.setDenseFillsChecked(ours);
        context.setFillColor(0.9, 0.8, 0.2, 1);
        context.fillPath(pf::Path().addRect({0, 48, 96, 48}));
        context.save();
        context.clipToPath(clip);
        c.draw(context);
        context.restore();
        if (ours) {
          *softClips = context.softClipsMade();
          *hardened = context.softClipsHardened();
        }
      }
      return surface;
    };
    int softClips = -1;
    int hardened = -1;
    const pf::Surface ours = draw(true, &softClips, &hardened);
    const pf::Surface cairos = draw(false, nullptr, nullptr);
    EXPECT_EQ(softClips, c.softClips);
    EXPECT_EQ(hardened, c.hardened);
    const auto [differing, worst] = picturesDiffer(ours, cairos, 32);
    EXPECT_EQ(differing, 0) << "worst " << worst;
  }
}

// One clip path named by thousands of elements, each placed apart and the path moved back by as
// much (as an SVG's clipPath is), was handed to Cairo, read back and matched for every element and
// every band: 2,000 shapes under one clip of 6,000 lines took seconds a band. A path that lands
// where one given before landed, within the same clip, is found as given; one that lands
// elsewhere, or within another clip, is made anew. Each looks as under Cairo's own clip.
TEST(DrawingSurface, AClipOfManyLinesGivenAgainElsewhereMovedBackIsFoundAsGiven)
{
  const struct {
    const char* name;
    double nudge;         // a point moved so far, from the seventh element on
    bool withinAnother;   // the elements are drawn within a second such clip
    int made;
    int found;
  } cases[] = {
      {"the same clip each time", 0.0, false, 1, 11},
      {"a point a unit off from the seventh element on", 1.0, false, 2, 10},
      {"a point a hundredth off", 0.01, false, 1, 11},
      {"within another such clip", 0.0, true, 2, 11},
  };
  const pf::Path clip = wavyPolygon(6000, 48, 48, 0.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pf::Path nudged = clip;
    if (c.nudge != 0.0) {
      nudged = pf::Path();
      int index = 0;
      for (const pf::PathElement& element : clip.elements()) {
        const pf::Point point = element.points[0];
        const pf::Point moved = index++ == 3000 ? pf::Point(point.x + c.nudge, point.y) : point;
        element.type == pf::PathElementType::MoveTo   ? nudged.moveTo(moved)
        : element.type == pf::PathElementType::LineTo ? nudged.lineTo(moved)
                                                      : nudged.closeSubpath();
      }
    }
    const auto draw = [&](bool ours, int* made, int* found) {
      pf::Surface surface = *pf::Surface::bitmap(96, 96);
      {
        pf::DrawingContext context(surface);
        context.setDenseFillsChecked(ours);
        if (c.withinAnother) {
          context.clipToPath(wavyPolygon(6000, 56, 40, 1.0));
        }
        for (int element = 0; element < 12; ++element) {
          const pf::AffineTransform placed = pf::AffineTransform::translation(element * 7.3, 90 - element * 8.1);
          context.save();
          context.setTransform(placed);
          context.clipToPath((element < 6 ? clip : nudged).transformed(*placed.inverted()));
          context.setFillColor(0.1 * element, 0.3, 0.6, 0.7);
          context.fillRect(pf::Rect(-element * 7.3, element * 8.1 - 90, 8, 96).offsetBy(element * 8.0, 0));
          context.restore();
        }
        if (ours) {
          *made = context.softClipsMade();
          *found = context.clipsFoundAsGiven();
        }
      }
      return surface;
    };
    int made = -1;
    int found = -1;
    const pf::Surface ours = draw(true, &made, &found);
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(found, c.found);
    const auto [differing, worst] = picturesDiffer(ours, draw(false, nullptr, nullptr), 32);
    EXPECT_EQ(differing, 0) << "worst " << worst;
  }
}

// An EPS page turns what is translucent into a picture, and Cairo drew that picture through the
// clip's paths again for each drawing: seconds for a clip of far curves. Under a clip of thousands
// of lines, what the page turns into pixels is composited through the clip's coverage at the
// page's fallback resolution instead, and what stays vectors is clipped to its paths; elements
// that each name the same clip share one. Read back, the page shows what a PDF page shows.
TEST(DrawingSurface, WhatAnEpsPageTurnsIntoPixelsUnderAClipOfManyLinesGoesThroughItsCoverage)
{
  const pf::Path clip = wavyPolygon(6000, 48, 48, 0.0);
  const pf::Path ring = pf::Path().addEllipse({14, 14, 68, 68});
  const auto drawn = [&](pf::Surface::Kind kind, int& made, int& reused) {
    pf::Surface page = kind == pf::Surface::Kind::Pdf ? *pf::Surface::pdf({96, 96}) : *pf::Surface::eps({96, 96});
    pf::Surface picture = *pf::Surface::bitmap(96, 96);
    {
      QuietLog quiet;
      pf::DrawingContext context(page);
      context.setFillColor(0.2, 0.6, 0.2, 1);
      context.fillRect({0, 0, 96, 40});
      for (int element = 0; element < 3; ++element) {
        context.save();
        context.clipToPath(clip);
        if (element == 0) {
          context.setFillColor(1, 0, 0, 0.5);  // translucent: pixels
          context.fillRect({0, 30, 96, 50});
        } else if (element == 1) {
          context.setStrokeColor(0, 0, 1, 1);  // over those pixels: a picture
          context.setLineWidth(6);
          context.strokePath(ring);
        } else {
          context.setFillColor(0.9, 0.8, 0.1, 1);  // opaque, clear of them: vectors
          context.fillRect({0, 0, 96, 24});
        }
        context.restore();
      }
      made = context.softClipsMade();
      reused = context.softClipsReused();
    }
    finishedAndReadBack(page, kind, picture);
    return picture;
  };
  int made = 0;
  int reused = 0;
  const pf::Surface eps = drawn(pf::Surface::Kind::Eps, made, reused);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(reused, 2);
  // A PDF page writes the paths with each drawing (within a budget, see below).
  const pf::Surface pdf = drawn(pf::Surface::Kind::Pdf, made, reused);
  if (!pf::Ghostscript::isAvailable()) {
    GTEST_SKIP() << "gs is not installed: the pages were not read back";
  }
  const auto [differing, worst] = picturesDiffer(eps, pdf, 32);
  EXPECT_LE(differing, 40) << worst;
  const auto [shown, most] = picturesDiffer(eps, *pf::Surface::bitmap(96, 96), 32);
  EXPECT_GT(shown, 96 * 96 / 2) << "the page shows little";
}

// Cairo writes a clip's paths again with each drawing under it: a clip of 6,000 lines over 12,000
// shapes made a PDF of 340 MB. Once a page has written as many clip lines as it may, what is
// drawn under such clips goes through their coverage, written once, and the page says so once.
// Read back, it shows what the page of vectors shows.
TEST(DrawingSurface, APageWritesTheLinesOfClipsOfManyLinesWithinABudget)
{
  const pf::Path clip = wavyPolygon(6000, 48, 48, 0.0);
  const auto drawn = [&](double budget, std::string& bytes, int& warnings) {
    pf::Surface page = *pf::Surface::pdf({96, 96});
    pf::Surface picture = *pf::Surface::bitmap(96, 96);
    testsupport::LogCapture log;
    {
      pf::DrawingContext context(page);
      context.setPageClipLinesLeft(budget);
      for (int element = 0; element < 24; ++element) {
        context.save();
        context.clipToPath(clip);
        context.setFillColor(element % 2, 0.3, 1 - element % 2, 0.6);
        context.fillRect({element * 4.0, 0, 6, 96});
        context.restore();
      }
    }
    bytes = finishedAndReadBack(page, pf::Surface::Kind::Pdf, picture);
    warnings = log.countContaining("clips of many lines named again and again are drawn through their coverage");
    return picture;
  };
  std::string vectors;
  std::string budgeted;
  int unbudgetedWarnings = -1;
  int warnings = -1;
  const pf::Surface all = drawn(1.0e9, vectors, unbudgetedWarnings);
  const pf::Surface some = drawn(4 * 6000.5, budgeted, warnings);
  EXPECT_EQ(unbudgetedWarnings, 0);
  EXPECT_EQ(warnings, 1);
  EXPECT_LT(budgeted.size() * 2, vectors.size());
  const auto [differing, worst] = picturesDiffer(some, all, 32);
  EXPECT_LE(differing, 40) << worst;
}

}  // namespace

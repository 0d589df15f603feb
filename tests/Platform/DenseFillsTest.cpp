#include "Platform/DrawingContext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include <cairo.h>

#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Platform/Cancellation.h"
#include "Platform/Ghostscript.h"
#include "Platform/Surface.h"
#include "DrawingTestSupport.h"
#include "DrawnPages.h"

namespace {

using drawingtest::appendWhole;
using drawingtest::crossingCurves;
using drawingtest::DenseFillOnPage;
using drawingtest::fillDenselyOnPage;
using drawingtest::picturesDiffer;
using drawingtest::pixelsCovered;
using drawingtest::retracedCircle;

// Such a fill, or clip, takes the dense road (see isDenseFill), whatever the path's size on the
// picture and however far it reaches; a few of the curves, and ordinary drawing, do not.
TEST(DrawingSurface, AFillOfThousandsOfLinesCrossingThePictureIsDrawnAsDense)
{
  const struct {
    const char* name;
    pf::Path path;
    int dense;
  } cases[] = {
      {"60 far-handle curves", crossingCurves(60), 0},
      {"3000 far-handle curves", crossingCurves(3000), 1},
      {"a circle 58 pixels wide retraced 6000 times", retracedCircle(6000), 1},
      {"8000 curves with handles beyond the drawing library's range", crossingCurves(8000, 1'000'000'000), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool clip : {false, true}) {
      pf::Surface surface = *pf::Surface::bitmap(64, 64);
      pf::DrawingContext context(surface);
      context.setTransform(pf::AffineTransform::scaling(0.064, 0.064));
      context.setFillColor(0, 0, 1, 1);
      if (clip) {
        context.clipToPath(c.path);
      } else {
        context.fillPath(c.path);
      }
      // The path is flattened once at most to tell whether it is dense, and on a bitmap swept
      // from the same walk.
      EXPECT_LE(context.flatteningWalks(), 1U) << (clip ? "clip" : "fill");
      context.fillPath(pf::Path().addRect({100, 100, 800, 800}));
      EXPECT_EQ(context.denseFillsDrawn(), c.dense) << (clip ? "clip" : "fill");
    }
  }
}

// On a bitmap the dense fill is swept (Cairo sorts its crossings row by row, which for curves
// like these takes it seconds at the size of a page): what Cairo draws at its finest within the
// sweep's 4 x 4 samples, for each rule, translucent too; cut by the clip; and, once the drawing
// is no longer wanted, stopped without drawing the rest.
TEST(DrawingSurface, ADenseFillOnABitmapIsSweptWithinTheClipAndStopsWhenNoLongerWanted)
{
  const pf::Path curves = crossingCurves(3000);
  const auto ours = [&](pf::FillRule rule, double alpha, std::optional<pf::Rect> clip, bool cancelled) {
    pf::Surface surface = *pf::Surface::bitmap(64, 64);
    pf::DrawingContext context(surface);
    if (clip) {
      context.clipToRect(*clip);
    }
    context.setTransform(pf::AffineTransform::scaling(0.064, 0.064));
    context.setFillColor(0, 0, 1, alpha);
    const std::atomic<bool> flag = cancelled;
    const pf::ScopedCancellation cancellation(&flag);
    context.fillPath(curves, rule);
    EXPECT_EQ(context.denseFillsDrawn(), 1);
    return surface;
  };
  for (const pf::FillRule rule : {pf::FillRule::NonZero, pf::FillRule::EvenOdd}) {
    for (const double alpha : {1.0, 0.5}) {
      SCOPED_TRACE(testing::Message() << (rule == pf::FillRule::EvenOdd ? "even-odd" : "nonzero") << ", alpha "
                                      << alpha);
      pf::Surface theirs = *pf::Surface::bitmap(64, 64);
      {
        cairo_t* cr = cairo_create(theirs.handle());
        cairo_scale(cr, 0.064, 0.064);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
        cairo_set_fill_rule(cr, rule == pf::FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_set_source_rgba(cr, 0, 0, 1, alpha);
        appendWhole(cr, curves);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(theirs.handle());
      }
      const pf::Surface swept = ours(rule, alpha, std::nullopt, false);
      // Each pixel of this drawing has dozens of lines across it. Under the nonzero rule nearly
      // every pixel is covered whole; under even-odd each sample is as good as a coin's throw,
      // so only blocks of pixels are compared: 64 pixels' mean levels.
      const int block = rule == pf::FillRule::EvenOdd ? 8 : 1;
      int worst = 0;
      int covered = 0;
      for (int top = 0; top < 64; top += block) {
        for (int left = 0; left < 64; left += block) {
          int difference = 0;
          for (int y = top; y < top + block; ++y) {
            for (int x = left; x < left + block; ++x) {
              difference += static_cast<int>(swept.bitmap()->pixel(x, y).alpha) -
                            static_cast<int>(theirs.bitmap()->pixel(x, y).alpha);
              covered += theirs.bitmap()->pixel(x, y).alpha > 0 ? 1 : 0;
            }
          }
          worst = std::max(worst, std::abs(difference) / (block * block));
        }
      }
      EXPECT_LE(worst, block == 1 ? 4 * 16 : 16);  // a line moves each of a pixel's 4 rows by a sample
      EXPECT_GT(covered, 64 * 64 / 4) << "the case draws little";
    }
  }
  const pf::Surface clipped = ours(pf::FillRule::NonZero, 1.0, pf::Rect(10, 20, 30, 24), false);
  int outside = 0;
  int inside = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool within = x >= 10 && x < 40 && y >= 20 && y < 44;
      (within ? inside : outside) += clipped.bitmap()->pixel(x, y).alpha > 0 ? 1 : 0;
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 30 * 24 / 4);
  EXPECT_EQ(pixelsCovered(*ours(pf::FillRule::NonZero, 1.0, std::nullopt, true).bitmap(), 1), 0);
}

// A dense fill's budget of sample rows is counted over the whole picture: drawn in bands, each
// on a surface of its own, it is sampled as when drawn at once (before, each band weighed only
// its own rows against the budget and kept all its samples, four times the work), also where
// the path is cut to each band first.
TEST(DrawingSurface, ADenseFillDrawnInBandsIsSampledAsWhenDrawnAtOnce)
{
  constexpr int kSide = 640;
  constexpr int kBandRows = 160;  // a whole number of the sweep's bands
  // 12,000 slivers from above the picture to below it: 24,000 lines across its 640 rows, some
  // 60 million rows of samples, past the budget in all, within it in any band.
  pf::Path slivers;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> place(-50, kSide + 50);
  for (int sliver = 0; sliver < 12000; ++sliver) {
    const double top = place(random);
    const double bottom = place(random);
    slivers.moveTo({top, -5}).lineTo({bottom, kSide + 5}).lineTo({bottom + 0.4, kSide + 5}).closeSubpath();
  }
  // The same with a speck far beyond the drawing library's range: the path is cut to each
  // band's box before it is swept, the rest of its lines left out.
  pf::Path farSpeck = slivers;
  farSpeck.moveTo({1e9, 1e9}).lineTo({1e9 + 1, 1e9}).lineTo({1e9, 1e9 + 1}).closeSubpath();
  const struct {
    const char* name;
    pf::Path path;
  } cases[] = {{"slivers", slivers}, {"slivers and a far speck", farSpeck}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto draw = [&](pf::Surface& surface) {
      pf::DrawingContext context(surface);
      context.setFillColor(0, 0, 1, 1);
      context.fillPath(c.path);
      EXPECT_EQ(context.denseFillsDrawn(), 1);
      return context.denseSampleRowsSwept();
    };
    std::optional<pf::Bitmap> whole = pf::Bitmap::create(kSide, kSide);
    std::optional<pf::Bitmap> banded = pf::Bitmap::create(kSide, kSide);
    ASSERT_TRUE(whole && banded);
    double wholeRows = 0;
    {
      pf::Surface surface = pf::Surface::onBitmapRows(*whole, 0, kSide);
      wholeRows = draw(surface);
    }
    double bandedRows = 0;
    for (int first = 0; first < kSide; first += kBandRows) {
      pf::Surface surface = pf::Surface::onBitmapRows(*banded, first, kBandRows);
      bandedRows += draw(surface);
    }
    // One sample row a pixel where the lines are dense: about a quarter of all of them.
    EXPECT_GT(wholeRows, 0);
    EXPECT_NEAR(bandedRows, wholeRows, wholeRows * 0.05);
    long difference = 0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        difference += std::abs(static_cast<int>(whole->pixel(x, y).alpha) - static_cast<int>(banded->pixel(x, y).alpha));
      }
    }
    EXPECT_LT(static_cast<double>(difference) / (kSide * kSide), 2.0);
  }
}

// A fill dense in crossing lines on an EPS page is handed to the page as a picture of its
// coverage at the page's fallback resolution, swept in slabs of rows crossed by a bounded number
// of lines: where the page turns it into pixels when it is written (under a translucent colour,
// within a group, or under anything translucent drawn later), it would scan-convert the whole
// fill itself (40,000 arcs retracing a circle took minutes). An opaque fill outside any group
// goes as a stencil, which the page keeps as it is (no picture of the page's pixels). Read back,
// the page shows what the same fill shows on a PDF page, which holds it as paths.
TEST(DrawingSurface, ADenseFillOnAnEpsPageGoesToItAsAPictureOfItsCoverage)
{
  constexpr std::size_t kSmallSlab = 200000;
  const struct {
    const char* name;
    double alpha;
    std::optional<double> groupOpacity;
    std::size_t slabLines;
    bool stencil;
  } cases[] = {
      {"translucent", 0.5, std::nullopt, pf::DrawingContext::kPagePictureSlabLines, false},
      {"translucent, in slabs", 0.5, std::nullopt, kSmallSlab, false},
      {"opaque, within a translucent group", 1.0, 0.6, pf::DrawingContext::kPagePictureSlabLines, false},
      {"opaque", 1.0, std::nullopt, pf::DrawingContext::kPagePictureSlabLines, true},
  };
  const bool readBack = pf::Ghostscript::isAvailable();
  std::size_t wholeLines = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DenseFillOnPage eps = fillDenselyOnPage(pf::Surface::Kind::Eps, c.alpha, c.groupOpacity, c.slabLines);
    EXPECT_EQ(eps.pictures, 1);
    EXPECT_EQ(eps.bytes.find("Fallback Image") == std::string::npos, c.stencil);
    if (c.slabLines == kSmallSlab) {
      // No band of 32 rows of the picture (a fifth of the circle's lines cross the top one) is
      // crossed by more lines than the slab's budget here.
      EXPECT_GT(eps.linesHeld, 0u);
      EXPECT_LE(eps.linesHeld, kSmallSlab);
      EXPECT_LT(eps.linesHeld * 2, wholeLines);
    } else {
      wholeLines = std::max(wholeLines, eps.linesHeld);
    }
    if (!readBack) {
      continue;
    }
    const DenseFillOnPage pdf = fillDenselyOnPage(pf::Surface::Kind::Pdf, c.alpha, c.groupOpacity);
    EXPECT_EQ(pdf.pictures, 0);
    // The disc's rim (some 230 pixels round) may differ, antialiased apart, and a stencil's rim
    // (whole pixels of the page's resolution, read back smaller) twice as wide; nothing else.
    EXPECT_LE(picturesDiffer(eps.picture, pdf.picture, 8).first, c.stencil ? 700 : 300);
    const DenseFillOnPage blank = fillDenselyOnPage(pf::Surface::Kind::Pdf, 0.0, std::nullopt);
    EXPECT_GT(picturesDiffer(pdf.picture, blank.picture, 8).first, 3000) << "the disc does not show";
  }
  if (!readBack) {
    GTEST_SKIP() << "gs is not installed: the pages were not read back";
  }
}

}  // namespace

/*
 * Tests of pf::DrawingContext on the shared 20 x 20 bitmap fixture: each test sets fill or stroke
 * state, draws, and checks chosen pixels against straight RGBA values within a small tolerance.
 * Several tests bracket drawing in StateGuard, TransparencyGroupGuard or a masked group and then
 * check that the state from before is back. Tests that make the context refuse and log a call hold
 * a QuietLog or LogCapture, and some count the lines it catches.
 */
#include "Platform/DrawingContext.h"

#include <limits>
#include <optional>

#include <cairo.h>

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

#include "Platform/Bitmap.h"
#include "Platform/Surface.h"
#include "DrawingTestSupport.h"

namespace {

using drawingtest::DrawingFixture;
using drawingtest::kBlue;
using drawingtest::kRed;
using drawingtest::kTransparent;
using drawingtest::pixelNear;
using drawingtest::QuietLog;
using drawingtest::Rgba8;

// The 10 x 10 square moved by (5, 5) covers pixels 5 to 14 each way, so pixels 4 and 15 lie just
// outside it on either side.
TEST_F(DrawingFixture, FillsPathsUnderTheTransform)
{
  EXPECT_TRUE(context_.isRaster());
  context_.setFillColor(1, 0, 0, 1);
  context_.translate(5, 5);
  context_.fillPath(pf::Path().addRect({0, 0, 10, 10}));
  EXPECT_TRUE(pixelNear(surface_, 10, 10, kRed));
  EXPECT_TRUE(pixelNear(surface_, 5, 5, kRed));
  EXPECT_TRUE(pixelNear(surface_, 4, 4, kTransparent));
  EXPECT_TRUE(pixelNear(surface_, 15, 15, kTransparent));
}

// The line runs from x = 4 to 16 with half-width 2: square and round caps reach back to x = 2, so
// they mostly cover pixel 2, while a butt cap stops at x = 4.
TEST_F(DrawingFixture, StrokesWithCapsAndWidth)
{
  const struct {
    pf::LineCap cap;
    bool coversBeyondEnd;
  } cases[] = {{pf::LineCap::Butt, false}, {pf::LineCap::Square, true}, {pf::LineCap::Round, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cap));
    context_.clear();
    context_.setStrokeColor(0, 0, 1, 1);
    context_.setStrokeStyle({4.0, c.cap, pf::LineJoin::Miter, 10.0});
    context_.strokePath(pf::Path().moveTo({4, 10}).lineTo({16, 10}));
    EXPECT_TRUE(pixelNear(surface_, 10, 9, kBlue));
    EXPECT_TRUE(pixelNear(surface_, 10, 13, kTransparent));  // width 4: rows 8 to 11
    EXPECT_EQ(surface_.bitmap()->pixel(2, 10).alpha > 200, c.coversBeyondEnd);
  }
}

TEST_F(DrawingFixture, ClipsWithBothFillRules)
{
  // Two squares turning the same way: even-odd leaves a hole, non-zero does not.
  pf::Path rings;
  // Outer square 2 to 18, inner 7 to 13: pixel 4 is in the ring only, pixel 10 in both, pixel 0
  // outside the clip.
  rings.addRect({2, 2, 16, 16}).addRect({7, 7, 6, 6});
  for (const auto rule : {pf::FillRule::EvenOdd, pf::FillRule::NonZero}) {
    SCOPED_TRACE(static_cast<int>(rule));
    context_.clear();
    {
      // The guard's scope ends before the pixel checks, so each pass of the loop starts with no
      // clip.
      pf::DrawingContext::StateGuard guard(context_);
      context_.clipToPath(rings, rule);
      context_.setFillColor(1, 0, 0, 1);
      context_.fillRect({0, 0, 20, 20});
    }
    EXPECT_TRUE(pixelNear(surface_, 4, 4, kRed));
    EXPECT_TRUE(pixelNear(surface_, 0, 0, kTransparent));
    EXPECT_TRUE(pixelNear(surface_, 10, 10, rule == pf::FillRule::EvenOdd ? kTransparent : kRed));
  }
  // The guard restored the clip and the fill colour (black by default).
  context_.fillRect({0, 0, 20, 20});
  // Pixel (0, 0) lay outside every clip, so black there shows the clip is gone.
  EXPECT_TRUE(pixelNear(surface_, 0, 0, {0, 0, 0, 255}));
}

// Worked values: multiply gives 255 × 128 / 255 = 128 red; screen gives red 255 and green and blue
// 255 − (255 × 127 / 255) ≈ 128; difference gives |255 − 128| = 127 red and 128 for the others.
TEST_F(DrawingFixture, BlendsByElementCode)
{
  const struct {
    int code;
    Rgba8 expected;  // red drawn over opaque mid grey
  } cases[] = {
      {0, {255, 0, 0, 255}},         // normal
      {-3, {255, 0, 0, 255}},        // below 0: normal
      {1, {128, 0, 0, 255}},         // multiply
      {2, {255, 128, 128, 255}},     // screen
      {6, {127, 128, 128, 255}},     // difference
      {12, {255, 128, 128, 255}},    // 10 and above: the mode set before (screen) stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Normal first, so the grey background is painted plainly and not blended over the previous
    // case.
    context_.setBlendMode(pf::BlendMode::Normal);
    context_.setFillColor(128 / 255.0, 128 / 255.0, 128 / 255.0, 1);
    context_.fillRect({0, 0, 20, 20});
    // Screen is preset so that a code mapping to no mode leaves it in force, which shows the code
    // changed nothing.
    context_.setBlendMode(pf::BlendMode::Screen);
    if (const auto mode = pf::blendModeForElementCode(c.code)) {
      context_.setBlendMode(*mode);
    }
    context_.setFillColor(1, 0, 0, 1);
    context_.fillRect({0, 0, 20, 20});
    EXPECT_TRUE(pixelNear(surface_, 10, 10, c.expected, 2));
  }
  EXPECT_EQ(pf::blendModeForElementCode(7), pf::BlendMode::Saturation);
  EXPECT_EQ(pf::blendModeForElementCode(8), pf::BlendMode::Color);
  EXPECT_EQ(pf::blendModeForElementCode(9), pf::BlendMode::Luminosity);
  EXPECT_EQ(pf::blendModeForElementCode(10), std::nullopt);
}

TEST_F(DrawingFixture, GroupOpacityAppliesOnceToOverlaps)
{
  context_.setFillColor(0, 0, 1, 1);
  {
    // Both squares draw into the group at full alpha; 0.5 applies when the group ends, giving 128
    // in the overlap (x 8 to 11) and outside it alike.
    pf::DrawingContext::TransparencyGroupGuard group(context_, 0.5);
    context_.fillRect({0, 0, 12, 20});
    context_.fillRect({8, 0, 12, 20});
  }
  // The overlap is as transparent as the rest: the group is composited once.
  EXPECT_TRUE(pixelNear(surface_, 10, 10, {0, 0, 255, 128}, 2));
  EXPECT_TRUE(pixelNear(surface_, 2, 10, {0, 0, 255, 128}, 2));
  // Global alpha multiplies plain fills.
  context_.clear();
  // Global alpha 0.5 times the colour's 0.5 gives 0.25, about 64 of 255.
  context_.setAlpha(0.5);
  context_.setFillColor(1, 0, 0, 0.5);
  context_.fillRect({0, 0, 20, 20});
  EXPECT_TRUE(pixelNear(surface_, 10, 10, {255, 0, 0, 64}, 2));
}

TEST_F(DrawingFixture, RefusesMatricesCairoCannotTake)
{
  QuietLog quiet;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  context_.translate(5, 0);
  const pf::AffineTransform before = context_.transform();
  // Each refused call returns false and leaves the transform as it was; a zero scale and the
  // matrix with determinant 1 × 4 − 2 × 2 = 0 are both singular.
  EXPECT_FALSE(context_.scale(0, 1));
  EXPECT_FALSE(context_.scale(nan, 1));
  EXPECT_FALSE(context_.translate(std::numeric_limits<double>::infinity(), 0));
  EXPECT_FALSE(context_.concat({1, 2, 2, 4, 0, 0}));  // singular
  EXPECT_FALSE(context_.setTransform({1, 0, 0, nan, 0, 0}));
  EXPECT_EQ(context_.transform(), before);
  // A path with a NaN point and an empty box draw nothing; the context still draws.
  context_.setFillColor(1, 0, 0, 1);
  context_.fillPath(pf::Path().moveTo({0, 0}).lineTo({nan, 3}).lineTo({3, 3}));
  auto bitmap = pf::Bitmap::create(1, 1);
  context_.drawBitmap(*bitmap, {0, 0, 0, 10}, 1.0);
  context_.setLineWidth(nan);
  // Under the earlier translate(5, 0) this square covers x 5 to 9: red at 7 and empty at 2 show
  // the translation survived the refusals.
  context_.fillRect({0, 0, 5, 5});
  EXPECT_TRUE(pixelNear(surface_, 7, 2, kRed));
  EXPECT_TRUE(pixelNear(surface_, 2, 2, kTransparent));
}

TEST_F(DrawingFixture, IgnoresUnbalancedRestoresAndGroupEnds)
{
  QuietLog quiet;
  // With nothing open, this restore and group end are ignored.
  context_.restore();
  context_.endTransparencyGroup(1.0);
  context_.save();
  context_.beginTransparencyGroup();
  context_.restore();  // does not match the open group: ignored
  context_.setFillColor(1, 0, 0, 1);
  context_.fillRect({0, 0, 20, 20});
  // The group ends first, then the matching save is restored; the red fill reaches the surface
  // through the group.
  context_.endTransparencyGroup(1.0);
  context_.restore();
  EXPECT_TRUE(pixelNear(surface_, 10, 10, kRed));
}

TEST_F(DrawingFixture, MasksByTheMaskAlpha)
{
  context_.beginMaskedGroup();
  context_.setFillColor(1, 0, 0, 1);
  context_.fillRect({0, 0, 20, 20});
  // Only the left half gets mask coverage, at alpha 0.5, so red shows there at about 128 and
  // nothing shows on the right.
  context_.beginMask();
  context_.setFillColor(0, 0, 0, 0.5);
  context_.fillRect({0, 0, 10, 20});
  context_.endMaskedGroup();
  EXPECT_TRUE(pixelNear(surface_, 5, 10, {255, 0, 0, 128}));
  EXPECT_TRUE(pixelNear(surface_, 15, 10, kTransparent));
  // The state drawn with before the group is back; calls out of order are ignored.
  QuietLog quiet;
  // No masked group is open, so both calls are ignored; black at (17, 2) shows the fill colour set
  // inside the group was undone.
  context_.beginMask();
  context_.endMaskedGroup();
  context_.fillRect({15, 0, 5, 5});
  EXPECT_TRUE(pixelNear(surface_, 17, 2, {0, 0, 0, 255}));
}

TEST_F(DrawingFixture, RepeatsRecordedTiles)
{
  std::optional<pf::Surface> tile = pf::Surface::recording({10, 10});
  ASSERT_TRUE(tile);
  {
    pf::DrawingContext tileContext(*tile);
    tileContext.setFillColor(0, 0, 1, 1);
    tileContext.fillRect({0, 0, 5, 10});
    tileContext.fillRect({5, 0, 20, 10});  // beyond the tile: dropped
  }
  // The whole 10 x 10 tile is blue, so with the shift of 2 every column tested lands on blue.
  context_.drawTiledPattern(*tile, pf::AffineTransform::translation(2, 0));
  EXPECT_TRUE(pixelNear(surface_, 3, 5, kBlue));
  EXPECT_TRUE(pixelNear(surface_, 13, 5, kBlue));
  EXPECT_TRUE(pixelNear(surface_, 7, 5, kBlue));
  testsupport::LogCapture quiet;
  std::optional<pf::Surface> page = pf::Surface::pdf({10, 10});
  ASSERT_TRUE(page);
  context_.drawTiledPattern(*page, pf::AffineTransform());
  context_.drawTiledPattern(*tile, pf::AffineTransform::scaling(0, 1));
  // One log line is expected for the PDF page used as a tile and one for the singular scaling.
  EXPECT_EQ(quiet.lines().size(), 2u);
  // A recording with a zero side is refused.
  EXPECT_FALSE(pf::Surface::recording({0, 10}));
}

TEST_F(DrawingFixture, DashesAndRefusesBadOnes)
{
  context_.setStrokeColor(0, 0, 1, 1);
  context_.setLineWidth(4);
  // Pattern on 0 to 4, off 4 to 8: pixel 2 falls in a dash, pixel 6 in a gap.
  context_.setLineDash({4, 4}, 0);
  context_.strokePath(pf::Path().moveTo({0, 10}).lineTo({20, 10}));
  EXPECT_TRUE(pixelNear(surface_, 2, 10, kBlue));
  EXPECT_TRUE(pixelNear(surface_, 6, 10, kTransparent));
  testsupport::LogCapture quiet;
  context_.setLineDash({4, -1}, 0);  // solid again, logged
  context_.strokePath(pf::Path().moveTo({0, 4}).lineTo({20, 4}));
  EXPECT_TRUE(pixelNear(surface_, 6, 4, kBlue));
  // Only the bad dash array logs a line.
  EXPECT_EQ(quiet.lines().size(), 1u);
}

TEST_F(DrawingFixture, StartsOverAfterACairoFailure)
{
  QuietLog quiet;
  context_.save();
  context_.translate(5, 5);
  cairo_restore(context_.handle());  // behind the context's back: an unbalanced restore
  cairo_restore(context_.handle());  // Cairo is now in its permanent error state
  context_.setFillColor(1, 0, 0, 1);
  context_.fillRect({0, 0, 2, 2});  // fails, is logged, and the context starts over
  context_.restore();               // belongs to the lost state: ignored
  context_.fillRect({0, 0, 2, 2});
  EXPECT_TRUE(pixelNear(surface_, 1, 1, {0, 0, 0, 255}));  // identity again, default colour
  // Had the translation by (5, 5) been kept, the second fill would have covered pixel (6, 6).
  EXPECT_TRUE(pixelNear(surface_, 6, 6, kTransparent));
}

}  // namespace

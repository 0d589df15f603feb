#include "Platform/DrawingContext.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <cairo.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "Support/LogCapture.h"
#include "Support/PageReadBack.h"

#include "Platform/AlphaMask.h"
#include "Platform/Bitmap.h"
#include "Platform/Cancellation.h"
#include "Platform/Ghostscript.h"
#include "Platform/Log.h"
#include "Platform/PdfDocument.h"
#include "Platform/Surface.h"

namespace {

using Rgba8 = pf::Bitmap::Rgba8;

using testsupport::QuietLog;

// Straight components within `tolerance` of the expected ones.
::testing::AssertionResult pixelNear(const pf::Surface& surface, int x, int y, Rgba8 expected, int tolerance = 3)
{
  const Rgba8 p = surface.bitmap()->pixel(x, y);
  const int worst = std::max({std::abs(p.red - expected.red), std::abs(p.green - expected.green),
                              std::abs(p.blue - expected.blue), std::abs(p.alpha - expected.alpha)});
  if (worst <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(p.red) << " " << int(p.green)
                                       << " " << int(p.blue) << " " << int(p.alpha) << ", expected "
                                       << int(expected.red) << " " << int(expected.green) << " "
                                       << int(expected.blue) << " " << int(expected.alpha);
}

constexpr Rgba8 kTransparent{0, 0, 0, 0};
constexpr Rgba8 kRed{255, 0, 0, 255};
constexpr Rgba8 kBlue{0, 0, 255, 255};

// A 20 x 20 bitmap surface and a context on it.
class DrawingFixture : public ::testing::Test {
protected:
  pf::Surface surface_ = *pf::Surface::bitmap(20, 20);
  pf::DrawingContext context_{surface_};
};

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
  rings.addRect({2, 2, 16, 16}).addRect({7, 7, 6, 6});
  for (const auto rule : {pf::FillRule::EvenOdd, pf::FillRule::NonZero}) {
    SCOPED_TRACE(static_cast<int>(rule));
    context_.clear();
    {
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
  EXPECT_TRUE(pixelNear(surface_, 0, 0, {0, 0, 0, 255}));
}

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
    context_.setBlendMode(pf::BlendMode::Normal);
    context_.setFillColor(128 / 255.0, 128 / 255.0, 128 / 255.0, 1);
    context_.fillRect({0, 0, 20, 20});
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
    pf::DrawingContext::TransparencyGroupGuard group(context_, 0.5);
    context_.fillRect({0, 0, 12, 20});
    context_.fillRect({8, 0, 12, 20});
  }
  // The overlap is as transparent as the rest: the group is composited once.
  EXPECT_TRUE(pixelNear(surface_, 10, 10, {0, 0, 255, 128}, 2));
  EXPECT_TRUE(pixelNear(surface_, 2, 10, {0, 0, 255, 128}, 2));
  // Global alpha multiplies plain fills.
  context_.clear();
  context_.setAlpha(0.5);
  context_.setFillColor(1, 0, 0, 0.5);
  context_.fillRect({0, 0, 20, 20});
  EXPECT_TRUE(pixelNear(surface_, 10, 10, {255, 0, 0, 64}, 2));
}

TEST_F(DrawingFixture, DrawsBitmapsYUpInTheirBox)
{
  auto bitmap = pf::Bitmap::create(2, 2);
  bitmap->setPixel(0, 0, kRed);  // top row red
  bitmap->setPixel(1, 0, kRed);
  bitmap->setPixel(0, 1, kBlue);  // bottom row blue
  bitmap->setPixel(1, 1, kBlue);
  context_.drawBitmap(*bitmap, {0, 0, 20, 20}, 1.0);
  // y-up in a y-down space: the top row lands at the box's maximum y (the bottom here).
  EXPECT_TRUE(pixelNear(surface_, 10, 2, kBlue));
  EXPECT_TRUE(pixelNear(surface_, 10, 17, kRed));
  EXPECT_TRUE(pixelNear(surface_, 0, 19, kRed));  // crisp to the edge

  // Under a flip (as an importer does) it is upright, and the opacity applies.
  context_.clear();
  context_.setTransform(pf::AffineTransform(1, 0, 0, -1, 0, 20));
  context_.drawBitmap(*bitmap, {0, 10, 20, 10}, 0.5);
  EXPECT_TRUE(pixelNear(surface_, 10, 2, {255, 0, 0, 128}, 2));
  EXPECT_TRUE(pixelNear(surface_, 10, 8, {0, 0, 255, 128}, 2));
  EXPECT_TRUE(pixelNear(surface_, 10, 15, kTransparent));
}

TEST_F(DrawingFixture, RefusesMatricesCairoCannotTake)
{
  QuietLog quiet;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  context_.translate(5, 0);
  const pf::AffineTransform before = context_.transform();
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
  context_.fillRect({0, 0, 5, 5});
  EXPECT_TRUE(pixelNear(surface_, 7, 2, kRed));
  EXPECT_TRUE(pixelNear(surface_, 2, 2, kTransparent));
}

TEST_F(DrawingFixture, IgnoresUnbalancedRestoresAndGroupEnds)
{
  QuietLog quiet;
  context_.restore();
  context_.endTransparencyGroup(1.0);
  context_.save();
  context_.beginTransparencyGroup();
  context_.restore();  // does not match the open group: ignored
  context_.setFillColor(1, 0, 0, 1);
  context_.fillRect({0, 0, 20, 20});
  context_.endTransparencyGroup(1.0);
  context_.restore();
  EXPECT_TRUE(pixelNear(surface_, 10, 10, kRed));
}

TEST_F(DrawingFixture, MasksByTheMaskAlpha)
{
  context_.beginMaskedGroup();
  context_.setFillColor(1, 0, 0, 1);
  context_.fillRect({0, 0, 20, 20});
  context_.beginMask();
  context_.setFillColor(0, 0, 0, 0.5);
  context_.fillRect({0, 0, 10, 20});
  context_.endMaskedGroup();
  EXPECT_TRUE(pixelNear(surface_, 5, 10, {255, 0, 0, 128}));
  EXPECT_TRUE(pixelNear(surface_, 15, 10, kTransparent));
  // The state drawn with before the group is back; calls out of order are ignored.
  QuietLog quiet;
  context_.beginMask();
  context_.endMaskedGroup();
  context_.fillRect({15, 0, 5, 5});
  EXPECT_TRUE(pixelNear(surface_, 17, 2, {0, 0, 0, 255}));
}

// A luminance mask shows by the mask's luminance times its alpha: white shows, grey shows in
// part, black and transparent hide. On a PDF page, whose masks Cairo can only write by alpha,
// the mask arrives as a bitmap of its luminance, in its place under the transformation.
TEST(DrawingLuminanceMask, ShowsByLuminanceOnBitmapsAndPdfPages)
{
  const auto draw = [](pf::DrawingContext& context) {
    context.scale(2.0, 2.0);  // the mask must land where the user space puts it
    context.beginMaskedGroup();
    context.setFillColor(1, 0, 0, 1);
    context.fillRect({0, 0, 40, 20});
    context.beginMask(pf::DrawingContext::MaskMode::Luminance);
    context.setFillColor(1, 1, 1, 1);
    context.fillRect({0, 0, 10, 20});
    context.setFillColor(0.5, 0.5, 0.5, 1);
    context.fillRect({10, 0, 10, 20});
    context.setFillColor(0, 0, 0, 1);
    context.fillRect({20, 0, 10, 20});
    context.setFillColor(1, 1, 1, 0.5);
    context.fillRect({30, 0, 10, 20});
    context.endMaskedGroup();
  };
  // Grey 0.5 is level 128 of 255 in every channel, so its luminance is 128 too.
  const std::uint8_t grey = static_cast<std::uint8_t>(pf::AlphaMask::luminanceLevel(128, 128, 128));
  const struct {
    int x;
    Rgba8 expected;
  } columns[] = {{10, kRed}, {30, {255, 0, 0, grey}}, {50, kTransparent}, {70, {255, 0, 0, 128}}};

  auto bitmap = pf::Surface::bitmap(80, 40);
  ASSERT_TRUE(bitmap);
  {
    pf::DrawingContext context(*bitmap);
    draw(context);
  }
  auto pdf = pf::Surface::pdf({80, 40});
  ASSERT_TRUE(pdf);
  {
    pf::DrawingContext context(*pdf);
    draw(context);
  }
  ASSERT_TRUE(pdf->finish());
  const auto document = pf::PdfDocument::fromData(pdf->data());
  ASSERT_NE(document, nullptr);
  auto pdfPixels = pf::Surface::bitmap(80, 40);
  {
    pf::DrawingContext context(*pdfPixels);
    context.setTransform({1, 0, 0, -1, 0, 40});
    context.drawPdfPage(*document, 0, {0, 0, 80, 40}, 1.0);
  }
  for (const auto& column : columns) {
    SCOPED_TRACE(column.x);
    EXPECT_TRUE(pixelNear(*bitmap, column.x, 20, column.expected));
    EXPECT_TRUE(pixelNear(*pdfPixels, column.x, 20, column.expected, 4));
  }
}

TEST_F(DrawingFixture, PaintsGradientsPaddedAndRefusesNonFiniteOnes)
{
  const pf::Gradient ramp = {{0.0, pf::Color::rgb(1, 0, 0)}, {1.0, pf::Color::rgb(0, 0, 1)}};
  context_.save();
  context_.clipToRect({0, 0, 20, 10});
  context_.drawLinearGradient(ramp, {5, 0}, {15, 0});
  context_.restore();
  EXPECT_TRUE(pixelNear(surface_, 1, 5, kRed));
  EXPECT_TRUE(pixelNear(surface_, 10, 5, {115, 0, 140, 255}, 6));  // 0.55 of the way at the pixel centre
  EXPECT_TRUE(pixelNear(surface_, 18, 5, kBlue));
  EXPECT_TRUE(pixelNear(surface_, 10, 15, kTransparent));

  context_.save();
  context_.clipToRect({0, 10, 20, 10});
  context_.drawRadialGradient(ramp, {10, 15}, 0, {10, 15}, 4);
  context_.restore();
  EXPECT_TRUE(pixelNear(surface_, 10, 15, {210, 0, 45, 255}, 8));
  EXPECT_TRUE(pixelNear(surface_, 1, 11, kBlue));

  testsupport::LogCapture quiet;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  context_.drawLinearGradient(ramp, {nan, 0}, {1, 1});
  context_.drawRadialGradient(ramp, {0, 0}, 0, {1, 1}, -1);
  EXPECT_EQ(quiet.lines().size(), 2u);
  EXPECT_TRUE(pixelNear(surface_, 1, 5, kRed));
}

// Stops as Cairo is handed them: clamped and never decreasing; a gradient of more stops than
// kMostGradientStops sampled evenly, so that its colours stay where they were.
TEST(DrawingGradients, DrawsAtMostTheMostStopsAtTheirColours)
{
  const pf::Color red = pf::Color::rgb(1, 0, 0);
  const pf::Color blue = pf::Color::rgb(0, 0, 1);
  const pf::Gradient unordered = {{0.5, red}, {-1.0, blue}, {2.0, red}};
  const pf::Gradient drawn = pf::DrawingContext::drawnStops(unordered);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].location, 0.5);
  EXPECT_EQ(drawn[1].location, 0.5);
  EXPECT_EQ(drawn[2].location, 1.0);

  // A ramp of many stops from red to blue, and a hard edge from red to blue half way.
  const std::size_t most = pf::DrawingContext::kMostGradientStops;
  for (const std::size_t count : {most + 1, std::size_t{20000}}) {
    SCOPED_TRACE(count);
    pf::Gradient ramp;
    pf::Gradient edge;
    for (std::size_t i = 0; i < count; ++i) {
      const double at = static_cast<double>(i) / static_cast<double>(count - 1);
      ramp.push_back({at, pf::Color::rgb(1 - at, 0, at)});
      edge.push_back({static_cast<double>(i) / static_cast<double>(count), i < count / 2 ? red : blue});
    }
    for (const auto* gradient : {&ramp, &edge}) {
      const pf::Gradient sampled = pf::DrawingContext::drawnStops(*gradient);
      ASSERT_EQ(sampled.size(), most);
      EXPECT_EQ(sampled.front().location, 0.0);
      EXPECT_EQ(sampled.back().location, 1.0);
      for (const pf::GradientStop& stop : sampled) {
        const bool isRamp = gradient == &ramp;
        const double blueness = isRamp ? stop.location : (stop.location < 0.5 ? 0.0 : 1.0);
        if (!isRamp && std::abs(stop.location - 0.5) < 0.01) {
          continue;  // on the edge
        }
        EXPECT_NEAR(stop.color.blue(), blueness, 1e-9) << stop.location;
        EXPECT_NEAR(stop.color.red(), 1.0 - blueness, 1e-9) << stop.location;
      }
    }
  }
}

TEST(DrawingGradients, MeanColourWeighsEachColourByItsShareAndAlpha)
{
  const pf::Color red = pf::Color::rgb(1, 0, 0);
  const pf::Color blue = pf::Color::rgb(0, 0, 1);
  const struct {
    pf::Gradient gradient;
    double red, blue, alpha;
  } cases[] = {
      {{{0.0, red}, {1.0, blue}}, 0.5, 0.5, 1.0},
      {{{0.75, red}, {0.75, blue}}, 0.75, 0.25, 1.0},                     // padded ends
      {{{0.0, red}, {0.5, red}, {0.5, pf::Color::rgb(0, 0, 1, 0)}}, 1.0, 0.0, 0.5},  // clear half
      {{{0.0, pf::Color::rgb(0, 0, 0, 0)}}, 0.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    const pf::Color mean = pf::DrawingContext::meanColor(c.gradient);
    EXPECT_NEAR(mean.red(), c.red, 1e-9);
    EXPECT_NEAR(mean.blue(), c.blue, 1e-9);
    EXPECT_NEAR(mean.alpha(), c.alpha, 1e-9);
  }
}

// A PDF page writes a repeating gradient as one function per repeat: a gradient a
// hundred-thousandth of the page long, repeated or reflected, linear or radial, drawn directly or
// in a recorded tile, is drawn as its mean colour (logged once), and the page stays small; one
// that repeats a few times stays as it is.
TEST(DrawingGradients, APdfPageSpendsABudgetOfGradientRepeats)
{
  const pf::Gradient ramp = {{0.0, pf::Color::rgb(1, 0, 0)}, {1.0, pf::Color::rgb(0, 0, 1)}};
  enum class Shape { Linear, Radial };
  const struct {
    const char* name;
    Shape shape;
    pf::GradientSpread spread;
    double length;
    bool inTile;
    bool meanDrawn;
  } cases[] = {
      {"linear repeat", Shape::Linear, pf::GradientSpread::Repeat, 1e-5, false, true},
      {"radial reflect", Shape::Radial, pf::GradientSpread::Reflect, 1e-5, false, true},
      {"linear in a tile", Shape::Linear, pf::GradientSpread::Reflect, 1e-5, true, true},
      {"few repeats", Shape::Linear, pf::GradientSpread::Repeat, 40.0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    auto surface = pf::Surface::pdf({200, 200});
    ASSERT_TRUE(surface);
    const auto paint = [&](pf::DrawingContext& context) {
      for (int shape = 0; shape < 2; ++shape) {
        if (c.shape == Shape::Linear) {
          context.drawLinearGradient(ramp, {0, 0}, {c.length, 0}, c.spread);
        } else {
          context.drawRadialGradient(ramp, {100, 100}, 0, {100, 100}, c.length, c.spread);
        }
      }
    };
    {
      pf::DrawingContext context(*surface);
      if (c.inTile) {
        std::optional<pf::Surface> tile = pf::Surface::recording({200, 200});
        ASSERT_TRUE(tile);
        {
          pf::DrawingContext tileContext(*tile);
          paint(tileContext);
        }
        context.drawTiledPattern(*tile, pf::AffineTransform());
      } else {
        paint(context);
      }
    }
    ASSERT_TRUE(surface->finish());
    EXPECT_LT(surface->data().size(), std::size_t{100'000});
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("mean colour") != std::string::npos; }),
              c.meanDrawn ? 1 : 0);
    const auto document = pf::PdfDocument::fromData(surface->data());
    ASSERT_NE(document, nullptr);
    auto pixels = pf::Surface::bitmap(200, 200);
    {
      pf::DrawingContext context(*pixels);
      context.setTransform({1, 0, 0, -1, 0, 200});
      context.drawPdfPage(*document, 0, {0, 0, 200, 200}, 1.0);
    }
    if (c.meanDrawn) {
      EXPECT_TRUE(pixelNear(*pixels, 37, 150, {128, 0, 128, 255}, 4));
    } else {
      EXPECT_TRUE(pixelNear(*pixels, 1, 100, kRed, 12));  // the start of a repeat
      EXPECT_TRUE(pixelNear(*pixels, 79, 100, kBlue, 12));  // the end of the next
    }
  }
}

// The budget is the page's, over all it draws: gradients each within it are drawn as they are
// until together they pass it.
TEST(DrawingGradients, APageOfManyRepeatingGradientsSpendsOneBudget)
{
  testsupport::LogCapture log;
  const pf::Gradient ramp = {{0.0, pf::Color::rgb(1, 0, 0)}, {1.0, pf::Color::rgb(0, 0, 1)}};
  // Each paint repeats 400,000 times across the page.
  const double length = 200.0 / 400'000.0;
  auto surface = pf::Surface::pdf({200, 200});
  ASSERT_TRUE(surface);
  {
    pf::DrawingContext context(*surface);
    for (int shape = 0; shape < 5; ++shape) {
      context.drawLinearGradient(ramp, {0, 0}, {length, 0}, pf::GradientSpread::Repeat);
    }
  }
  ASSERT_TRUE(surface->finish());
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("repeating 400000 times"), std::string::npos) << lines[0];
  // Two paints' functions, not five.
  EXPECT_LT(surface->data().size(), std::size_t{25'000'000});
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
  context_.drawTiledPattern(*tile, pf::AffineTransform::translation(2, 0));
  EXPECT_TRUE(pixelNear(surface_, 3, 5, kBlue));
  EXPECT_TRUE(pixelNear(surface_, 13, 5, kBlue));
  EXPECT_TRUE(pixelNear(surface_, 7, 5, kBlue));
  testsupport::LogCapture quiet;
  std::optional<pf::Surface> page = pf::Surface::pdf({10, 10});
  ASSERT_TRUE(page);
  context_.drawTiledPattern(*page, pf::AffineTransform());
  context_.drawTiledPattern(*tile, pf::AffineTransform::scaling(0, 1));
  EXPECT_EQ(quiet.lines().size(), 2u);
  EXPECT_FALSE(pf::Surface::recording({0, 10}));
}

// A bitmap's pixels repeat as a tile too, at whatever size the transform gives them: 4 pixels
// shown as 10 units repeat every 10, not every 4.
TEST_F(DrawingFixture, RepeatsBitmapTilesAtTheirPlacedSize)
{
  std::optional<pf::Surface> tile = pf::Surface::bitmap(4, 4);
  ASSERT_TRUE(tile);
  {
    pf::DrawingContext tileContext(*tile);
    tileContext.setFillColor(0, 0, 1, 1);
    tileContext.fillRect({0, 0, 2, 4});
  }
  context_.drawTiledPattern(*tile, pf::AffineTransform::scaling(2.5, 2.5));
  for (const int x : {2, 12}) {
    EXPECT_TRUE(pixelNear(surface_, x, 5, kBlue)) << x;
  }
  for (const int x : {7, 17}) {
    EXPECT_TRUE(pixelNear(surface_, x, 5, kTransparent)) << x;
  }
}

TEST_F(DrawingFixture, DashesAndRefusesBadOnes)
{
  context_.setStrokeColor(0, 0, 1, 1);
  context_.setLineWidth(4);
  context_.setLineDash({4, 4}, 0);
  context_.strokePath(pf::Path().moveTo({0, 10}).lineTo({20, 10}));
  EXPECT_TRUE(pixelNear(surface_, 2, 10, kBlue));
  EXPECT_TRUE(pixelNear(surface_, 6, 10, kTransparent));
  testsupport::LogCapture quiet;
  context_.setLineDash({4, -1}, 0);  // solid again, logged
  context_.strokePath(pf::Path().moveTo({0, 4}).lineTo({20, 4}));
  EXPECT_TRUE(pixelNear(surface_, 6, 4, kBlue));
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
  EXPECT_TRUE(pixelNear(surface_, 6, 6, kTransparent));
}

// Fills that wait to be drawn together must give exactly the pixels of fills drawn one by one:
// anti-aliased edges at fractional positions, curves, rotation, both fill rules, translucent
// colours, and shapes that overlap or share pixels (those must not be merged).
TEST(DeferredFills, DrawTheSamePixelsAsOrdinaryFills)
{
  struct Fill {
    pf::Path path;
    pf::AffineTransform transform;
    pf::FillRule rule;
    pf::Color color;
  };
  const pf::Path square = pf::Path().addRect({-3.5, -3.5, 7, 7});
  const pf::Path circle = pf::Path().addEllipse({-4.2, -3.1, 8.4, 6.2});
  pf::Path ring = pf::Path().addEllipse({-6, -6, 12, 12});
  ring.addEllipse({-3, -3, 6, 6});
  const pf::Color red = pf::Color::rgb(0.8, 0.2, 0.1);
  const pf::Color translucent = pf::Color::rgb(0.1, 0.3, 0.8, 0.5);
  std::vector<std::pair<const char*, std::vector<Fill>>> scenes;
  std::vector<Fill> grid;
  for (int i = 0; i < 30; ++i) {
    grid.push_back({square, pf::AffineTransform::translation(5.25 + (i % 6) * 10.3, 5.6 + (i / 6) * 9.7),
                    pf::FillRule::NonZero, i % 7 == 3 ? translucent : red});
  }
  scenes.emplace_back("grid, one colour change", grid);
  std::vector<Fill> shapes;
  for (int i = 0; i < 12; ++i) {
    const pf::AffineTransform t =
        pf::AffineTransform::translation(8.4 + (i % 4) * 15.1, 8.9 + (i / 4) * 16.3).rotated(0.37 * i).scaled(1.1, 0.8);
    shapes.push_back({i % 3 == 0 ? ring : circle, t, i % 2 == 0 ? pf::FillRule::EvenOdd : pf::FillRule::NonZero,
                      translucent});
  }
  scenes.emplace_back("curves, rotation, both rules", shapes);
  std::vector<Fill> touching;
  for (int i = 0; i < 10; ++i) {
    // Each overlaps or shares edge pixels with the one before.
    touching.push_back({square, pf::AffineTransform::translation(10.5 + i * (i % 2 == 0 ? 4.0 : 7.0), 20.25),
                        pf::FillRule::NonZero, translucent});
  }
  scenes.emplace_back("overlapping and abutting, translucent", touching);

  for (const auto& [name, fills] : scenes) {
    SCOPED_TRACE(name);
    pf::Surface ordinary = *pf::Surface::bitmap(70, 60);
    pf::Surface deferred = *pf::Surface::bitmap(70, 60);
    {
      pf::DrawingContext context(ordinary);
      for (const Fill& fill : fills) {
        const pf::DrawingContext::StateGuard guard(context);
        context.setTransform(fill.transform);
        context.setFillColor(fill.color);
        context.fillPath(fill.path, fill.rule);
      }
    }
    {
      pf::DrawingContext context(deferred);
      for (const Fill& fill : fills) {
        const pf::Rect box = fill.path.controlPointBounds()->applying(fill.transform).insetBy(-1, -1);
        ASSERT_TRUE(context.fillPathDeferred(fill.path, fill.transform, fill.rule, fill.color, box));
      }
    }
    ASSERT_EQ(std::memcmp(ordinary.bitmap()->data(), deferred.bitmap()->data(), ordinary.bitmap()->byteCount()), 0);
  }
}

// Axis-aligned rectangles are written into the pixels without Cairo (see fillBoxInPlace): they
// must come out exactly as Cairo's own fills, whatever the edges' fractions, the colour (opaque,
// translucent, almost clear or almost opaque), the pixels below (clear, cleared again, drawn
// over), the rectangle's turning sense and transformation (scaled, quarter-turned, or turned a
// little, which Cairo draws), partly off the surface, and on a band of rows with an offset.
TEST(DeferredFills, RectanglesMatchCairoPixelForPixel)
{
  struct Fill {
    pf::Path path;
    pf::AffineTransform transform;
    pf::Color color;
  };
  std::mt19937 random(20261211);
  const auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  const pf::Color colours[] = {pf::Color::rgb(0.8, 0.2, 0.1), pf::Color::rgb(0.1, 0.3, 0.8, 0.5),
                               pf::Color::rgb(0.9, 0.9, 0.2, 0.003), pf::Color::rgb(0.3, 0.6, 0.5, 0.998),
                               pf::Color::rgb(0.2, 0.7, 0.3, 0.27), pf::Color::rgb(1, 1, 1)};
  std::vector<Fill> fills;
  for (int i = 0; i < 400; ++i) {
    const double width = i % 9 == 0 ? uniform(0.01, 0.9) : uniform(0.3, 14);
    const double height = i % 11 == 0 ? uniform(0.01, 0.9) : uniform(0.3, 14);
    pf::Path path = pf::Path().addRect({-width / 2, -height / 2, width, height});
    if (i % 4 == 1) {
      // The other turning sense, closed by a line back to the start.
      path = pf::Path()
                 .moveTo({-width / 2, -height / 2})
                 .lineTo({-width / 2, height / 2})
                 .lineTo({width / 2, height / 2})
                 .lineTo({width / 2, -height / 2})
                 .lineTo({-width / 2, -height / 2})
                 .closeSubpath();
    }
    // Positions on Cairo's 1/256 grid now and then (ties of its rounding), else anywhere; some
    // partly off the 64 x 60 surface.
    const double x = i % 5 == 0 ? std::round(uniform(-4, 68) * 512) / 512 : uniform(-4, 68);
    const double y = i % 7 == 0 ? std::round(uniform(-4, 64) * 512) / 512 : uniform(-4, 64);
    pf::AffineTransform transform = pf::AffineTransform::translation(x, y);
    if (i % 3 == 0) {
      transform = transform.scaled(uniform(0.5, 2), uniform(0.5, 2));
    }
    if (i % 13 == 0) {
      transform = transform.rotated(std::numbers::pi / 2);
    } else if (i % 17 == 0) {
      transform = transform.rotated(0.3);
    }
    fills.push_back({std::move(path), transform, colours[static_cast<std::size_t>(i) % std::size(colours)]});
  }
  // Drawn onto the rows 10 to 69 of an 64 x 80 bitmap: from clear, cleared again half way, and
  // over a background that Cairo drew.
  for (const int start : {0, 1, 2}) {
    SCOPED_TRACE(start);
    auto ordinary = pf::Bitmap::create(64, 80);
    auto deferred = pf::Bitmap::create(64, 80);
    ASSERT_TRUE(ordinary && deferred);
    for (pf::Bitmap* bitmap : {&*ordinary, &*deferred}) {
      const bool byCairo = bitmap == &*ordinary;
      pf::Surface surface = pf::Surface::onBitmapRows(*bitmap, 10, 60);
      pf::DrawingContext context(surface);
      if (start == 2) {
        context.setFillColor(pf::Color::rgb(0.4, 0.5, 0.6, 0.6));
        context.fillRect({3.3, 12.7, 50.1, 40.2});
      }
      for (std::size_t index = 0; index < fills.size(); ++index) {
        if (start == 1 && index == fills.size() / 2) {
          context.clear();
        }
        const Fill& fill = fills[index];
        if (byCairo) {
          const pf::DrawingContext::StateGuard guard(context);
          context.setTransform(fill.transform);
          context.setFillColor(fill.color);
          context.fillPath(fill.path);
        } else {
          const pf::Rect box = fill.path.controlPointBounds()->applying(fill.transform).insetBy(-1, -1);
          ASSERT_TRUE(context.fillPathDeferred(fill.path, fill.transform, pf::FillRule::NonZero, fill.color, box));
        }
      }
    }
    for (int row = 0; row < 80; ++row) {
      ASSERT_EQ(std::memcmp(ordinary->row(row).data(), deferred->row(row).data(), 64 * 4), 0) << "row " << row;
    }
  }
}

TEST(DeferredFills, AreDrawnBeforeTheStateChangesAndNotOnVectorSurfaces)
{
  const pf::Path square = pf::Path().addRect({0, 0, 10, 10});
  const pf::Color red = pf::Color::rgb(1, 0, 0);
  pf::Surface surface = *pf::Surface::bitmap(20, 20);
  pf::DrawingContext context(surface);
  context.translate(2, 0);
  ASSERT_TRUE(context.fillPathDeferred(square, pf::AffineTransform::translation(5, 5), pf::FillRule::NonZero, red,
                                       {4, 4, 12, 12}));
  // The transformation the context reports is its own, not the waiting fill's.
  EXPECT_EQ(context.transform(), pf::AffineTransform::translation(2, 0));
  // A clip made afterwards does not cut the waiting fill, and later drawing keeps the
  // context's transformation.
  context.clipToRect({0, 0, 3, 3});
  EXPECT_TRUE(pixelNear(surface, 10, 10, kRed));
  context.setFillColor(0, 0, 1, 1);
  context.fillRect({-2, 0, 20, 20});
  EXPECT_TRUE(pixelNear(surface, 3, 1, kBlue));
  EXPECT_TRUE(pixelNear(surface, 1, 1, kTransparent));
  EXPECT_TRUE(pixelNear(surface, 4, 4, kTransparent));

  // Refused, drawing nothing: what the ordinary calls refuse, and a box that is not finite.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  pf::Surface other = *pf::Surface::bitmap(20, 20);
  pf::DrawingContext fresh(other);
  EXPECT_FALSE(fresh.fillPathDeferred(square, pf::AffineTransform(0, 0, 0, 0, 1, 1), pf::FillRule::NonZero, red,
                                      {0, 0, 10, 10}));
  EXPECT_FALSE(fresh.fillPathDeferred(pf::Path().addRect({0, 0, nan, 1}), {}, pf::FillRule::NonZero, red,
                                      {0, 0, 10, 10}));
  EXPECT_FALSE(fresh.fillPathDeferred(square, {}, pf::FillRule::NonZero, red, {0, 0, nan, 10}));
  fresh.flushFills();
  EXPECT_TRUE(pixelNear(other, 5, 5, kTransparent));
  std::optional<pf::Surface> pdf = pf::Surface::pdf({20, 20});
  ASSERT_TRUE(pdf);
  pf::DrawingContext vector(*pdf);
  EXPECT_FALSE(vector.fillPathDeferred(square, {}, pf::FillRule::NonZero, red, {0, 0, 10, 10}));
}

TEST(DrawingSurface, WritesPdfPagesOfTheGivenSize)
{
  auto surface = pf::Surface::pdf({200, 100});
  ASSERT_TRUE(surface.has_value());
  {
    pf::DrawingContext context(*surface);
    EXPECT_FALSE(context.isRaster());
    context.setFillColor(1, 0, 0, 1);
    context.fillRect({0, 0, 100, 50});  // top-left quarter
    auto bitmap = pf::Bitmap::create(1, 1);
    bitmap->setPixel(0, 0, kBlue);
    context.drawBitmap(*bitmap, {100, 50, 100, 50}, 1.0);  // bottom-right quarter
  }
  ASSERT_TRUE(surface->finish());
  const auto document = pf::PdfDocument::fromData(surface->data());
  ASSERT_NE(document, nullptr);
  ASSERT_EQ(document->pageCount(), 1);
  EXPECT_EQ(*document->pageSize(0), pf::Size(200, 100));

  // Read back by drawing the page upright into pixels.
  auto pixels = pf::Surface::bitmap(200, 100);
  {
    pf::DrawingContext context(*pixels);
    context.setTransform({1, 0, 0, -1, 0, 100});
    context.drawPdfPage(*document, 0, {0, 0, 200, 100}, 1.0);
  }
  EXPECT_TRUE(pixelNear(*pixels, 20, 20, kRed));
  EXPECT_TRUE(pixelNear(*pixels, 180, 80, kBlue));
  EXPECT_TRUE(pixelNear(*pixels, 180, 20, kTransparent));
}

// A picture used many times goes into a PDF once, placed where each use puts it; a plain bitmap
// reference is still copied for each draw.
TEST(DrawingSurface, ASharedBitmapDrawnManyTimesIsEmbeddedOnce)
{
  auto noise = std::make_shared<pf::Bitmap>(*pf::Bitmap::create(200, 200));
  std::mt19937 random(7);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) {
      const auto grey = static_cast<std::uint8_t>(random() & 0xFF);
      noise->setPixel(x, y, {grey, grey, grey, 255});
    }
  }
  const std::shared_ptr<const pf::Bitmap> shared = noise;
  const auto pdfOf = [&](int uses, bool byReference) {
    auto surface = pf::Surface::pdf({20.0 * uses, 20});
    {
      pf::DrawingContext context(*surface);
      for (int i = 0; i < uses; ++i) {
        if (byReference) {
          context.drawBitmap(*shared, {20.0 * i, 0, 20, 20}, 1.0);
        } else {
          context.drawBitmap(shared, {20.0 * i, 0, 20, 20}, 1.0);
        }
      }
    }
    EXPECT_TRUE(surface->finish());
    return surface->data();
  };
  const std::vector<std::uint8_t> once = pdfOf(1, false);
  const std::vector<std::uint8_t> twenty = pdfOf(20, false);
  EXPECT_LT(twenty.size(), once.size() * 2) << "the picture was written more than once";
  EXPECT_GT(pdfOf(20, true).size(), once.size() * 10);

  const auto document = pf::PdfDocument::fromData(twenty);
  ASSERT_NE(document, nullptr);
  auto pixels = pf::Surface::bitmap(400, 20);
  {
    pf::DrawingContext context(*pixels);
    context.setTransform({1, 0, 0, -1, 0, 20});
    context.drawPdfPage(*document, 0, {0, 0, 400, 20}, 1.0);
  }
  for (const int x : {5, 205, 395}) {
    EXPECT_EQ(pixels->bitmap()->pixel(x, 10).alpha, 255) << "no picture at " << x;
  }
}

TEST(DrawingSurface, EpsBoundingBoxIsThePage)
{
  auto surface = pf::Surface::eps({200, 100});
  ASSERT_TRUE(surface.has_value());
  {
    pf::DrawingContext context(*surface);
    context.fillRect({10, 10, 20, 20});
  }
  ASSERT_TRUE(surface->finish());
  const std::string text(surface->data().begin(), surface->data().end());
  EXPECT_EQ(text.rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0u);
  EXPECT_NE(text.find("%%BoundingBox: 0 0 200 100\n"), std::string::npos);
  EXPECT_EQ(text.find("%%BoundingBox: 10"), std::string::npos);
}

TEST(DrawingSurface, RefusesBadSizesAndUnwritableFiles)
{
  QuietLog quiet;
  EXPECT_FALSE(pf::Surface::pdf({0, 100}).has_value());
  EXPECT_FALSE(pf::Surface::eps({std::numeric_limits<double>::quiet_NaN(), 10}).has_value());
  EXPECT_FALSE(pf::Surface::bitmap(0, 5).has_value());
  EXPECT_FALSE(pf::Surface::bitmap(40000, 40000).has_value());

  auto surface = pf::Surface::pdfFile("/nonexistent-folder/out.pdf", {10, 10});
  ASSERT_TRUE(surface.has_value());
  EXPECT_FALSE(surface->finish());
  EXPECT_FALSE(surface->finish());  // twice
}

TEST(DrawingSurface, HandsItsPixelsBackWithoutACopy)
{
  auto surface = pf::Surface::bitmap(4, 3);
  ASSERT_TRUE(surface.has_value());
  const std::uint32_t* memory = surface->bitmap()->data();
  {
    pf::DrawingContext context(*surface);
    context.setFillColor(pf::Color::rgb(0, 0, 1));
    context.fillRect({0, 0, 2, 3});
  }
  std::optional<pf::Bitmap> pixels = std::move(*surface).takeBitmap();
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(pixels->data(), memory);
  EXPECT_EQ(pixels->pixel(1, 1), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(pixels->pixel(3, 1), (Rgba8{0, 0, 0, 0}));

  // Drawn into again through a new surface on the same memory.
  pf::Surface again = pf::Surface::onBitmap(std::move(*pixels));
  EXPECT_EQ(again.bitmap()->data(), memory);
  EXPECT_FALSE(std::move(*pf::Surface::pdf({10, 10})).takeBitmap().has_value());
}

TEST(DrawingSurface, BandsOfOneBitmapDrawTheWholePicture)
{
  // An anti-aliased circle and a rotated square across band edges, drawn whole and in bands of
  // 7, 6 and 7 rows (each band on a surface and a context of its own): the same pixels.
  const auto draw = [](pf::DrawingContext& context) {
    context.setFillColor(1, 0, 0, 0.8);
    context.fillPath(pf::Path().addEllipse({2.3, 3.1, 14.2, 13.7}));
    context.rotate(0.4);
    context.setFillColor(0, 0, 1, 0.5);
    context.fillRect({8, 2, 9, 9});
  };
  auto whole = pf::Bitmap::create(20, 20);
  auto banded = pf::Bitmap::create(20, 20);
  ASSERT_TRUE(whole && banded);
  {
    pf::Surface surface = pf::Surface::onBitmapRows(*whole, 0, 20);
    pf::DrawingContext context(surface);
    draw(context);
  }
  for (const auto& [first, rows] : {std::pair{0, 7}, std::pair{7, 6}, std::pair{13, 7}}) {
    pf::Surface surface = pf::Surface::onBitmapRows(*banded, first, rows);
    EXPECT_EQ(surface.bitmap(), nullptr);  // not the surface's own pixels
    pf::DrawingContext context(surface);
    draw(context);
    surface.flush();
  }
  EXPECT_EQ(std::memcmp(whole->data(), banded->data(), whole->byteCount()), 0);

  // Rows outside the bitmap are cut off; a band with none left draws nothing.
  for (const auto& [first, rows] : {std::pair{18, 10}, std::pair{-5, 7}, std::pair{25, 3}, std::pair{4, -1}}) {
    SCOPED_TRACE(first);
    auto bitmap = pf::Bitmap::create(20, 20);
    pf::Surface surface = pf::Surface::onBitmapRows(*bitmap, first, rows);
    pf::DrawingContext context(surface);
    context.setFillColor(pf::Color::rgb(0, 0, 1));
    context.fillRect({0, -100, 20, 300});
    surface.flush();
    const int from = std::clamp(first, 0, 20);
    const int to = std::clamp(first + std::max(rows, 0), 0, 20);
    for (int y = 0; y < 20; ++y) {
      EXPECT_EQ(bitmap->pixel(10, y).alpha, (y >= from && y < to) ? 255 : 0) << y;
    }
  }
}

TEST(DrawingSurface, WritesFilesOnlyWhenFinished)
{
  const std::string path = ::testing::TempDir() + "drawing-surface-test.pdf";
  std::remove(path.c_str());
  {
    auto unfinished = pf::Surface::pdfFile(path, {10, 10});
    ASSERT_TRUE(unfinished.has_value());
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  auto surface = pf::Surface::pdfFile(path, {10, 10});
  ASSERT_TRUE(surface->finish());
  EXPECT_EQ(::access(path.c_str(), F_OK), 0);
  std::remove(path.c_str());
}

}  // namespace

// What `draw` draws on a 64 x 64 bitmap, and on a PDF page read back into one.
std::vector<pf::Surface> drawnOnBitmapAndPdf(const std::function<void(pf::DrawingContext&)>& draw)
{
  std::vector<pf::Surface> surfaces;
  surfaces.push_back(*pf::Surface::bitmap(64, 64));
  {
    pf::DrawingContext context(surfaces.back());
    draw(context);
  }
  auto pdf = pf::Surface::pdf({64, 64});
  {
    pf::DrawingContext context(*pdf);
    draw(context);
  }
  EXPECT_TRUE(pdf->finish());
  const auto document = pf::PdfDocument::fromData(pdf->data());
  surfaces.push_back(*pf::Surface::bitmap(64, 64));
  if (document != nullptr) {
    pf::DrawingContext context(surfaces.back());
    context.setTransform({1, 0, 0, -1, 0, 64});
    context.drawPdfPage(*document, 0, {0, 0, 64, 64}, 1.0);
  }
  return surfaces;
}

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

// The path as it is, straight into Cairo.
void appendWhole(cairo_t* cr, const pf::Path& path)
{
  for (const pf::PathElementView element : path.elements()) {
    const auto& p = element.points;
    if (element.type == pf::PathElementType::MoveTo) {
      cairo_move_to(cr, p[0].x, p[0].y);
    } else if (element.type == pf::PathElementType::LineTo) {
      cairo_line_to(cr, p[0].x, p[0].y);
    } else if (element.type == pf::PathElementType::CurveTo) {
      cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
    } else if (element.type == pf::PathElementType::CloseSubpath) {
      cairo_close_path(cr);
    }
  }
}

cairo_line_cap_t cairoCap(pf::LineCap cap)
{
  return cap == pf::LineCap::Round ? CAIRO_LINE_CAP_ROUND : cap == pf::LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                                         : CAIRO_LINE_CAP_BUTT;
}

// Whether `drawn` has the coverage of `expected` (bitmaps of one size) within a level, and
// within `edgeLevels` where edges antialias: partly covered pixels and those beside a pixel
// covered otherwise.
::testing::AssertionResult sameExceptAtEdges(const pf::Bitmap& drawn, const pf::Bitmap& expected, int edgeLevels = 40)
{
  const int width = expected.width();
  const int height = expected.height();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int alpha = expected.pixel(x, y).alpha;
      bool edge = alpha != 0 && alpha != 255;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = std::clamp(x + dx, 0, width - 1);
          const int ny = std::clamp(y + dy, 0, height - 1);
          edge = edge || expected.pixel(nx, ny).alpha != alpha;
        }
      }
      const int difference = std::abs(drawn.pixel(x, y).alpha - alpha);
      if (difference > (edge ? edgeLevels : 1)) {
        return ::testing::AssertionFailure() << "alpha " << int(drawn.pixel(x, y).alpha) << " at (" << x << ", " << y
                                             << "), expected " << alpha;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The pixels whose alpha is `least` or more.
int pixelsCovered(const pf::Bitmap& bitmap, int least = 255)
{
  int covered = 0;
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      covered += bitmap.pixel(x, y).alpha >= least ? 1 : 0;
    }
  }
  return covered;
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

// `count` curves, each starting anywhere on a canvas of 1000 units, ending within 3 units of its
// start and with its handles anywhere up to 99,999 units away: each runs far off the canvas and
// back. The same curves for the same count.
pf::Path farHandleCurves(int count, bool closed)
{
  std::mt19937 random(99999);
  std::uniform_int_distribution<int> place(0, 1000);
  std::uniform_int_distribution<int> far(-99999, 99999);
  std::uniform_int_distribution<int> step(-3, 3);
  pf::Path curves;
  for (int curve = 0; curve < count; ++curve) {
    const pf::Point start(place(random), place(random));
    const pf::Point handle1(start.x + far(random), start.y + far(random));
    const pf::Point handle2(start.x + far(random), start.y + far(random));
    curves.moveTo(start).curveTo(handle1, handle2, {start.x + step(random), start.y + step(random)});
    if (closed) {
      curves.closeSubpath();
    }
  }
  return curves;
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

// `count` closed curves starting anywhere on a canvas of 1000 units, with handles up to 99,999
// units away: thousands of them keep as many lines crossing every row of the picture.
pf::Path crossingCurves(int count, int reach = 99999)
{
  std::mt19937 random(22000);
  std::uniform_int_distribution<int> place(0, 1000);
  std::uniform_int_distribution<int> far(-reach, reach);
  pf::Path path;
  for (int curve = 0; curve < count; ++curve) {
    const pf::Point start(place(random), place(random));
    path.moveTo(start)
        .curveTo({start.x + far(random), start.y + far(random)}, {start.x + far(random), start.y + far(random)},
                 {start.x + 1, start.y})
        .closeSubpath();
  }
  return path;
}

// A circle 900 units wide (a picture's width at this scale) traced `turns` times over, as
// quarter arcs: each row of the picture is crossed by twice as many lines.
pf::Path retracedCircle(int turns)
{
  constexpr double k = 0.5523 * 450;  // a quarter circle's handles
  pf::Path path = pf::Path().moveTo({950, 500});
  for (int turn = 0; turn < turns; ++turn) {
    path.curveTo({950, 500 + k}, {500 + k, 950}, {500, 950})
        .curveTo({500 - k, 950}, {50, 500 + k}, {50, 500})
        .curveTo({50, 500 - k}, {500 - k, 50}, {500, 50})
        .curveTo({500 + k, 50}, {950, 500 - k}, {950, 500});
  }
  return path;
}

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

// The largest difference of any component of two premultiplied pixels.
int pixelDifference(std::uint32_t a, std::uint32_t b)
{
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)));
  }
  return worst;
}

struct DenseStroke {
  const char* name;
  bool closed;
  pf::LineCap cap;
  pf::LineJoin join;
  std::vector<double> dashes;
  double dashOffset;
  double color[4];
  pf::BlendMode blend;
  pf::AffineTransform transform;
  std::optional<pf::Rect> clip;  // user space
};

struct DrawnStroke {
  pf::Surface surface;
  int batched = 0;  // the context's counts, when it stroked
  int rough = 0;
  int mostSubpaths = 0;
  int runs = 0;
  double mostEdges = 0;
  double mostRows = 0;
  int swept = 0;
  double polygons = 0;
  int strokePictures = 0;      // see pageStrokePicturesDrawn
  double piecesLeftOut = 0.0;  // see repeatedStrokePiecesLeftOut
};

// Draws a background and then `path` stroked as `c` says, onto a fresh 96 x 96 bitmap: by the
// context (`setUp` given the chance to set its budgets first) or by Cairo straight, whole.
DrawnStroke drawDenseStroke(const DenseStroke& c, const pf::Path& path, double width,
                            const std::function<void(pf::DrawingContext&)>& setUp,
                            cairo_antialias_t cairosAntialias = CAIRO_ANTIALIAS_DEFAULT)
{
  DrawnStroke drawn{*pf::Surface::bitmap(96, 96)};
  {
    pf::DrawingContext context(drawn.surface);
    context.setFillColor(0.9, 0.8, 0.2, 1);
    context.fillPath(pf::Path().addRect({0, 48, 96, 48}));
    context.setTransform(c.transform);
    if (c.clip) {
      context.clipToRect(*c.clip);
    }
    context.setLineWidth(width);
    context.setLineCap(c.cap);
    context.setLineJoin(c.join);
    context.setLineDash(c.dashes, c.dashOffset);
    context.setBlendMode(c.blend);
    context.setStrokeColor(c.color[0], c.color[1], c.color[2], c.color[3]);
    if (setUp) {
      setUp(context);
      context.strokePath(path);
      drawn.batched = context.batchedStrokesDrawn();
      drawn.rough = context.roughStrokesDrawn();
      drawn.mostSubpaths = context.mostSubpathsStrokedAtOnce();
      drawn.runs = context.strokeRunsDrawn();
      drawn.mostEdges = context.mostStrokeEdgesAtOnce();
      drawn.mostRows = context.mostStrokeRowsAtOnce();
      drawn.swept = context.sweptStrokesDrawn();
      drawn.polygons = context.strokeOutlinePolygons();
      drawn.piecesLeftOut = context.repeatedStrokePiecesLeftOut();
    } else {
      cairo_t* cr = context.handle();
      cairo_set_source_rgba(cr, c.color[0], c.color[1], c.color[2], c.color[3]);
      cairo_set_antialias(cr, cairosAntialias);
      appendWhole(cr, path);
      cairo_stroke(cr);
    }
  }  // drawn before the surface is handed on
  return drawn;
}

// The pixels in which two pictures of 96 x 96 differ by more than `tolerance` in any component
// (premultiplied), and the most any differs.
std::pair<int, int> picturesDiffer(const pf::Surface& a, const pf::Surface& b, int tolerance)
{
  int differing = 0;
  int worst = 0;
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 96; ++x) {
      const int difference = pixelDifference(a.bitmap()->row(y)[x], b.bitmap()->row(y)[x]);
      worst = std::max(worst, difference);
      differing += difference > tolerance ? 1 : 0;
    }
  }
  return {differing, worst};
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

// A zigzag of `corners` corners across a picture of 96 x 96, of lines or of curves that bulge
// out at each leg's middle, closed or not.
pf::Path zigzagAcross(int corners, bool curved, bool closed)
{
  pf::Path path = pf::Path().moveTo({8, 30});
  for (int corner = 1; corner <= corners; ++corner) {
    const pf::Point to(8 + corner * 80.0 / corners, corner % 2 == 0 ? 30.0 : 70.0);
    if (curved) {
      const pf::Point from = path.currentPoint().value_or(to);
      path.curveTo({from.x - 6, (from.y + to.y) / 2}, {to.x + 6, (from.y + to.y) / 2}, to);
    } else {
      path.lineTo(to);
    }
  }
  if (closed) {
    path.lineTo({88, 88}).closeSubpath();
  }
  return path;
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

// A half circle traced to and fro thousands of times (an imported outline of arcs that retrace
// one circle) crosses every row of its span thousands of times. With butt caps (or round caps
// and joins) the pieces, or pairs of pieces, met again are left out before anything else sees
// the path: Cairo strokes one pass. With square caps (which would reach past each piece) its
// stroke is swept, not cut into runs for Cairo, and its lines and joins met again are left out
// of the outline, so the polygons made are those of one pass however many passes there are.
// Either way the translucent stroke shows as Cairo's stroke of one pass does (the same area,
// painted once).
namespace {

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

}  // namespace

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

// The same stroke on a vector page of 96 x 96 (`kind`), drawn as drawDenseStroke draws it; a
// PDF page is read back into a bitmap (an EPS one shows nothing). `eps` answers the page's
// bytes when it is one.
DrawnStroke drawDenseStrokeOnPage(pf::Surface::Kind kind, const DenseStroke& c, const pf::Path& path, double width,
                                  const std::function<void(pf::DrawingContext&)>& setUp, std::string* eps = nullptr)
{
  pf::Surface page = kind == pf::Surface::Kind::Pdf ? *pf::Surface::pdf({96, 96}) : *pf::Surface::eps({96, 96});
  DrawnStroke drawn{*pf::Surface::bitmap(96, 96)};
  {
    pf::DrawingContext context(page);
    context.setFillColor(0.9, 0.8, 0.2, 1);
    context.fillPath(pf::Path().addRect({0, 48, 96, 48}));
    context.setTransform(c.transform);
    context.setLineWidth(width);
    context.setLineCap(c.cap);
    context.setLineJoin(c.join);
    context.setLineDash(c.dashes, c.dashOffset);
    context.setStrokeColor(c.color[0], c.color[1], c.color[2], c.color[3]);
    if (setUp) {
      setUp(context);
      context.strokePath(path);
      drawn.runs = context.strokeRunsDrawn();
      drawn.mostRows = context.mostStrokeRowsAtOnce();
      drawn.strokePictures = context.pageStrokePicturesDrawn();
    } else {
      cairo_t* cr = context.handle();
      cairo_set_source_rgba(cr, c.color[0], c.color[1], c.color[2], c.color[3]);
      appendWhole(cr, path);
      cairo_stroke(cr);
    }
  }
  EXPECT_TRUE(page.finish());
  if (eps != nullptr) {
    eps->assign(page.data().begin(), page.data().end());
  }
  if (kind == pf::Surface::Kind::Pdf) {
    const auto document = pf::PdfDocument::fromData(page.data());
    EXPECT_NE(document, nullptr);
    if (document != nullptr) {
      pf::DrawingContext context(drawn.surface);
      context.setTransform({1, 0, 0, -1, 0, 96});
      context.drawPdfPage(*document, 0, {0, 0, 96, 96}, 1.0);
    }
  }
  return drawn;
}

// A fill, stroke or clip priced or swept by its lines flattens the path a part at a time, never
// holding the whole flattened copy (40,000 arcs retracing a circle flatten into 11 million
// lines on a picture 3000 pixels wide): what is held at once stays within a part's curves,
// whatever the length of the subpath, and the path drawn is left as it was (the pictures are
// those the whole copy gave: see the tests of dense fills, clips and long strokes above).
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

// On a vector page a long subpath is written in runs as on a bitmap, where its caps and joins
// allow: the page's writer, and anything that turns it into pixels (a PostScript page under a
// translucent shape), would otherwise work through it whole (40,000 arcs retracing a circle
// under a translucent fill took over four minutes and 2 GB as an EPS). An opaque stroke is laid
// on run by run and stays plain paths (no picture on an EPS page); a translucent one is gathered
// into a mask first, so it blends once as the whole stroke does. Read back, the page shows what
// the whole stroke shows, but for the antialiased edges of the pieces two runs share.
TEST(DrawingSurface, ALongSubpathOnAVectorPageIsWrittenInRunsAsTheWholeStrokeShows)
{
  const DenseStroke miter{"", false, pf::LineCap::Butt, pf::LineJoin::Miter, {}, 0, {0, 0, 1, 1},
                          pf::BlendMode::Normal, pf::AffineTransform(), std::nullopt};
  DenseStroke translucent = miter;
  translucent.color[0] = 1;
  translucent.color[3] = 0.6;
  DenseStroke bevel = miter;
  bevel.join = pf::LineJoin::Bevel;
  DenseStroke roundAll = miter;
  roundAll.cap = pf::LineCap::Round;
  roundAll.join = pf::LineJoin::Round;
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
      {"closed lines, mitred, translucent", zigzagAcross(40, false, true), translucent, true},
      {"closed curves, bevelled", zigzagAcross(24, true, true), bevel, true},
      {"round caps and joins", zigzagAcross(40, false, false), roundAll, true},
      {"square caps", zigzagAcross(40, false, false), square, false},
      {"dashed", zigzagAcross(40, false, false), dashed, false},
  };
  constexpr double kRunLinesPerRow = 2.0;
  const auto budgets = [](pf::DrawingContext& context) {
    const double unlimited = std::numeric_limits<double>::infinity();
    context.setStrokeBudgets(0, 0, unlimited, unlimited, kRunLinesPerRow, kRunLinesPerRow);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DrawnStroke ours = drawDenseStrokeOnPage(pf::Surface::Kind::Pdf, c.style, c.path, 5.0, budgets);
    if (c.cut) {
      EXPECT_GT(ours.runs, 4);
      // A run holds one piece more than fits (the one it overlaps the last run by); a curve
      // counts the rows of its control polygon.
      EXPECT_LE(ours.mostRows, kRunLinesPerRow * 96 + 60);
    } else {
      EXPECT_EQ(ours.runs, 0);
    }
    const DrawnStroke whole = drawDenseStrokeOnPage(pf::Surface::Kind::Pdf, c.style, c.path, 5.0, nullptr);
    const auto [differing, worst] = picturesDiffer(ours.surface, whole.surface, 2);
    EXPECT_LE(worst, 72);
    EXPECT_LE(differing, ours.runs * 40);
    const DrawnStroke background =
        drawDenseStrokeOnPage(pf::Surface::Kind::Pdf, c.style, pf::Path(), 5.0, nullptr);
    EXPECT_GT(picturesDiffer(whole.surface, background.surface, 0).first, 96 * 96 / 8) << "the case draws little";

    std::string eps;
    const DrawnStroke onEps = drawDenseStrokeOnPage(pf::Surface::Kind::Eps, c.style, c.path, 5.0, budgets, &eps);
    if (c.style.color[3] == 1) {
      EXPECT_EQ(onEps.runs, ours.runs);
      EXPECT_EQ(onEps.strokePictures, 0);
      EXPECT_EQ(eps.find("Fallback Image"), std::string::npos) << "an opaque stroke became a picture";
    } else {
      // The page turns a translucent stroke into pixels: it goes to the page as one picture,
      // stroked there in runs as on a bitmap (of the picture's rows).
      EXPECT_EQ(onEps.strokePictures, 1);
      EXPECT_EQ(onEps.runs > 0, ours.runs > 0);
    }
  }
  // Below the crossings that make a subpath long, it is written whole.
  const DrawnStroke whole = drawDenseStrokeOnPage(pf::Surface::Kind::Pdf, miter, zigzagAcross(40, false, false), 5.0,
                                                  [](pf::DrawingContext& context) {
                                                    const double unlimited = std::numeric_limits<double>::infinity();
                                                    context.setStrokeBudgets(0, 0, unlimited, unlimited,
                                                                             kRunLinesPerRow, 1000.0);
                                                  });
  EXPECT_EQ(whole.runs, 0);
}

// Where a PostScript page turns a stroke into pixels (under anything translucent), it
// scan-converts it at its fallback resolution: a stroke that would cost more there than a bitmap
// smooths is recorded without smoothing, as a bitmap draws it (40,000 arcs retracing a circle
// under a translucent fill took 27 s smoothed). The page's own paths stay the same; a PDF page,
// which turns nothing into pixels, keeps the smoothing.
TEST(DrawingSurface, AStrokeTooCostlyToSmoothWhereAnEpsPageTurnsItIntoPixelsIsNotSmoothedThere)
{
  const pf::Path zigzag = zigzagAcross(40, false, false);
  const double unlimited = std::numeric_limits<double>::infinity();
  // The page's text but for the date it was made.
  const auto draw = [&](pf::Surface::Kind kind, double rough, int& roughStrokes) {
    pf::Surface page = kind == pf::Surface::Kind::Pdf ? *pf::Surface::pdf({96, 96}) : *pf::Surface::eps({96, 96});
    {
      QuietLog quiet;
      pf::DrawingContext context(page);
      context.setStrokeBudgets(0, 0, rough, unlimited, 2.0, 2.0);
      context.setLineWidth(5);
      context.setStrokeColor(0, 0, 1, 1);
      context.strokePath(zigzag);
      roughStrokes = context.roughStrokesDrawn();
    }
    EXPECT_TRUE(page.finish());
    std::string text(page.data().begin(), page.data().end());
    const std::size_t date = text.find("%%CreationDate");
    if (date != std::string::npos) {
      text.erase(date, text.find('\n', date) - date);
    }
    return text;
  };
  const struct {
    const char* name;
    pf::Surface::Kind kind;
    double rough;
    int roughStrokes;
  } cases[] = {
      {"EPS, past the budget", pf::Surface::Kind::Eps, 1.0, 1},
      {"EPS, within it", pf::Surface::Kind::Eps, unlimited, 0},
      {"PDF, past the budget", pf::Surface::Kind::Pdf, 1.0, 0},
  };
  int smoothStrokes = -1;
  const std::string eps = draw(pf::Surface::Kind::Eps, unlimited, smoothStrokes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int roughStrokes = -1;
    const std::string page = draw(c.kind, c.rough, roughStrokes);
    EXPECT_EQ(roughStrokes, c.roughStrokes);
    if (c.kind == pf::Surface::Kind::Eps) {
      EXPECT_EQ(page, eps) << "the page's paths changed";
    }
  }
}

// Finishes `page` (96 x 96, of `kind`) and returns its bytes; reads it back into `picture` on
// white, as a page is printed (where an EPS page turns into pixels, they are opaque): an EPS page
// through Ghostscript, `picture` left as it is where it cannot be read.
std::string finishedAndReadBack(pf::Surface& page, pf::Surface::Kind kind, pf::Surface& picture)
{
  EXPECT_TRUE(page.finish());
  std::optional<std::vector<std::uint8_t>> pdf;
  if (kind == pf::Surface::Kind::Pdf) {
    pdf = page.data();
  } else if (pf::Ghostscript::isAvailable()) {
    pdf = pf::Ghostscript::convertEpsToPdf(page.data());
  }
  if (pdf) {
    testsupport::drawPdfPageOnWhite(*pdf, picture);
  }
  return std::string(page.data().begin(), page.data().end());
}

// A circle retraced many times, filled on a vector page of 96 x 96 (`kind`) over an opaque
// background, with the colour's alpha `alpha`, within a group of `groupOpacity` when given, and
// read back into a bitmap (an EPS page through Ghostscript; a page it cannot read stays blank).
struct DenseFillOnPage {
  pf::Surface picture;
  int pictures = 0;            // see densePageFillPicturesDrawn
  std::size_t linesHeld = 0;   // see mostPagePictureLinesHeld
  std::string bytes;           // the page's
};
DenseFillOnPage fillDenselyOnPage(pf::Surface::Kind kind, double alpha, std::optional<double> groupOpacity,
                                  std::size_t slabLines = pf::DrawingContext::kPagePictureSlabLines)
{
  // 6,000 turns of a circle 72 points wide: some 860,000 rows crossed on a page of 96.
  static const pf::Path circle = retracedCircle(6000);
  pf::Surface page = kind == pf::Surface::Kind::Pdf ? *pf::Surface::pdf({96, 96}) : *pf::Surface::eps({96, 96});
  DenseFillOnPage drawn{*pf::Surface::bitmap(96, 96)};
  {
    pf::DrawingContext context(page);
    context.setPagePictureSlabLines(slabLines);
    context.setFillColor(0.2, 0.4, 0.9, 1);
    context.fillRect({0, 0, 96, 48});
    if (groupOpacity) {
      context.beginTransparencyGroup();
    }
    context.setTransform(pf::AffineTransform(0.08, 0, 0, 0.08, 8, 8));
    context.setFillColor(1, 0, 0, alpha);
    context.fillPath(circle);
    if (groupOpacity) {
      context.endTransparencyGroup(*groupOpacity);
    }
    EXPECT_EQ(context.denseFillsDrawn(), 1);
    drawn.pictures = context.densePageFillPicturesDrawn();
    drawn.linesHeld = context.mostPagePictureLinesHeld();
  }
  drawn.bytes = finishedAndReadBack(page, kind, drawn.picture);
  return drawn;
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

// A plain translucent fill (a rectangle, nothing dense) is turned into pixels by an EPS page just
// the same, and so is whatever part of a later stroke falls within it, which the page intersects
// with the lines of a clip that is not boxes (an arc under a clip of 2,000 far-handle curves took
// 15 s, 20,000 arcs over 100 s): such a stroke over any part of it goes to the page as one
// picture. An opaque fill, one clear of the stroke, or a box clip leaves the stroke as paths.
// Read back, the page shows what a PDF page shows.
TEST(DrawingSurface, AStrokeOverAPlainTranslucentFillThroughARoundClipGoesToAnEpsPageAsOnePicture)
{
  const struct {
    const char* name;
    pf::Rect filled;  // page units
    double alpha;
    bool roundClip;  // clipped to a circle, or to a box
    int pictures;
  } cases[] = {
      {"over part of a translucent rectangle", pf::Rect(0, 0, 48, 96), 0.5, true, 1},
      {"over a translucent rectangle covering it all", pf::Rect(0, 0, 96, 96), 0.5, true, 1},
      {"clear of a translucent rectangle", pf::Rect(0, 0, 6, 6), 0.5, true, 0},
      {"over an opaque rectangle", pf::Rect(0, 0, 48, 96), 1.0, true, 0},
      {"through a box clip", pf::Rect(0, 0, 48, 96), 0.5, false, 0},
  };
  static const pf::Path retraced = retracedCircle(1500);
  static const pf::Path single = retracedCircle(1);
  const auto drawn = [](pf::Surface::Kind kind, const pf::Path& stroked, const pf::Rect& filled, double alpha,
                        bool roundClip, int& pictures) {
    pf::Surface page = kind == pf::Surface::Kind::Pdf ? *pf::Surface::pdf({96, 96}) : *pf::Surface::eps({96, 96});
    pf::Surface picture = *pf::Surface::bitmap(96, 96);
    {
      QuietLog quiet;
      pf::DrawingContext context(page);
      if (roundClip) {
        context.clipToPath(pf::Path().addEllipse(pf::Rect(2, 2, 92, 92)));
      } else {
        context.clipToRect(pf::Rect(2, 2, 92, 92));
      }
      context.setFillColor(1, 0, 0, alpha);
      context.fillRect(filled);
      context.setTransform(pf::AffineTransform(0.07, 0, 0, 0.07, 13, 13));
      context.setStrokeColor(0, 0, 0, 1);
      context.setLineWidth(60);
      context.strokePath(stroked);
      pictures = context.pageStrokePicturesDrawn();
    }
    finishedAndReadBack(page, kind, picture);
    return picture;
  };
  const bool readBack = pf::Ghostscript::isAvailable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int pictures = 0;
    const pf::Surface eps =
        drawn(pf::Surface::Kind::Eps, retraced, c.filled, c.alpha, c.roundClip, pictures);
    EXPECT_EQ(pictures, c.pictures);
    if (!readBack || c.pictures == 0) {
      continue;
    }
    // A PDF page of the circle stroked once (see the test above).
    int none = 0;
    const pf::Surface pdf = drawn(pf::Surface::Kind::Pdf, single, c.filled, c.alpha, c.roundClip, none);
    EXPECT_EQ(none, 0);
    const auto [differing, worst] = picturesDiffer(eps, pdf, 24);
    EXPECT_LE(differing, 150) << worst;
  }
  if (!readBack) {
    GTEST_SKIP() << "gs is not installed: the pages were not read back";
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

// An EPS page turns what is translucent into a picture at 300 pixels an inch, drawn whole in
// memory: a page of 3000 points a side with one translucent square over a circle took 10 s and
// 1.7 GB. A page that large has its picture drawn coarser, within 9 million pixels; a page of
// ordinary size keeps 300 pixels an inch.
TEST(DrawingSurface, ALargeEpsPageTurnsWhatIsTranslucentIntoAPictureOfBoundedPixels)
{
  const struct {
    double side;  // points
    double resolution;
  } cases[] = {{600, 300}, {3000, 300 * std::sqrt(9.0 * 1024 * 1024) / (3000 * 300 / 72.0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    pf::Surface page = *pf::Surface::eps({c.side, c.side});
    EXPECT_NEAR(page.fallbackPixelsPerInch(), c.resolution, 0.01);
    {
      pf::DrawingContext context(page);
      context.setFillColor(0, 0, 1, 1);
      context.fillPath(pf::Path().addEllipse({0, 0, c.side / 2, c.side / 2}));
      context.setFillColor(1, 0, 0, 0.5);
      context.fillRect({c.side / 8, c.side / 8, c.side / 4, c.side / 4});
    }
    ASSERT_TRUE(page.finish());
    const std::string eps(page.data().begin(), page.data().end());
    // Cairo notes each picture's box and resolution, then writes its size.
    const std::size_t note = eps.find("% Fallback Image:");
    ASSERT_NE(note, std::string::npos) << "nothing was turned into pixels";
    int ppi = 0;
    ASSERT_EQ(std::sscanf(eps.c_str() + eps.find("res=", note), "res=%dppi", &ppi), 1);
    EXPECT_NEAR(ppi, c.resolution, 1.0);
    int width = 0;
    int height = 0;
    ASSERT_EQ(std::sscanf(eps.c_str() + eps.find("/Width", note), "/Width %d", &width), 1);
    ASSERT_EQ(std::sscanf(eps.c_str() + eps.find("/Height", note), "/Height %d", &height), 1);
    EXPECT_NEAR(width, c.side / 4 * c.resolution / 72.0, 2.0);
    EXPECT_NEAR(height, c.side / 4 * c.resolution / 72.0, 2.0);
  }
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

namespace {

// The page description of a PDF (its streams inflated and joined) or of an EPS file (its text).
std::string pageDescription(const std::vector<std::uint8_t>& bytes)
{
  const std::string text(bytes.begin(), bytes.end());
  if (text.rfind("%PDF", 0) != 0) {
    return text;
  }
  std::string joined;
  for (std::size_t at = text.find("stream\n"); at != std::string::npos; at = text.find("stream\n", at + 1)) {
    if (at >= 3 && text.compare(at - 3, 3, "end") == 0) {
      continue;
    }
    const std::size_t start = at + 7;
    const std::size_t end = text.find("endstream", start);
    if (end == std::string::npos) {
      break;
    }
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
      continue;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + start));
    zs.avail_in = static_cast<uInt>(end - start);
    std::vector<char> chunk(1 << 16);
    int status = Z_OK;
    while (status == Z_OK) {
      zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
      zs.avail_out = static_cast<uInt>(chunk.size());
      status = inflate(&zs, Z_NO_FLUSH);
      joined.append(chunk.data(), chunk.size() - zs.avail_out);
    }
    inflateEnd(&zs);
    joined += '\n';
  }
  return joined;
}

// What a page description asks of the one who draws it: about how many lines its paths flatten
// into (curves within 0.1 units of the page, as Cairo flattens them by default), each round join
// and cap of a stroke counted as the lines of its arc; about how many dashes its dashed strokes
// lay out (the length of their paths over the pattern's period); and its path operators with
// their operands, in order.
struct PageWork {
  double lines = 0.0;
  double dashes = 0.0;
  std::string paths;
};

PageWork pageWork(const std::string& description)
{
  constexpr double kTolerance = 0.1;
  PageWork work;
  std::vector<double> operands;
  std::vector<pf::AffineTransform> saved;
  pf::AffineTransform ctm;
  double width = 1.0;
  int cap = 0;
  int join = 0;
  pf::Point current;
  double segments = 0.0;  // of the path being built
  double subpaths = 0.0;
  double turning = 0.0;  // along its curves, in radians
  double length = 0.0;   // of the path being built, in its own units (curves by their hulls)
  pf::Point subpathStart;
  double dashPeriod = 0.0;  // 0 for solid strokes
  std::vector<double> savedDashPeriods;  // beside `saved`
  std::vector<double> dashArray;
  bool inDashArray = false;
  std::size_t at = 0;
  while (at < description.size()) {
    const std::size_t start = description.find_first_not_of(" \n\r\t", at);
    if (start == std::string::npos) {
      break;
    }
    at = description.find_first_of(" \n\r\t", start);
    std::string token = description.substr(start, at == std::string::npos ? std::string::npos : at - start);
    // A dash array: "[ 3 2] 0 d".
    if (token.front() == '[') {
      inDashArray = true;
      dashArray.clear();
      token.erase(0, 1);
    }
    if (inDashArray) {
      const bool ends = !token.empty() && token.back() == ']';
      if (ends) {
        token.pop_back();
        inDashArray = false;
      }
      if (!token.empty()) {
        dashArray.push_back(std::strtod(token.c_str(), nullptr));
      }
      continue;
    }
    char* end = nullptr;
    const double number = std::strtod(token.c_str(), &end);
    if (end == token.c_str() + token.size() && !token.empty()) {
      operands.push_back(number);
      continue;
    }
    const auto operand = [&operands](std::size_t back) {
      return operands.size() >= back ? operands[operands.size() - back] : 0.0;
    };
    const bool pathOperator =
        token == "m" || token == "l" || token == "c" || token == "h" || token == "re" || token == "rectfill";
    if (pathOperator) {
      for (const double value : operands) {
        work.paths += std::to_string(value) + ' ';
      }
      work.paths += token + '\n';
    }
    if (token == "q") {
      saved.push_back(ctm);
      savedDashPeriods.push_back(dashPeriod);
    } else if (token == "Q" && !saved.empty()) {
      ctm = saved.back();
      saved.pop_back();
      dashPeriod = savedDashPeriods.back();
      savedDashPeriods.pop_back();
    } else if (token == "cm" && operands.size() >= 6) {
      ctm = pf::AffineTransform::concat(
          pf::AffineTransform(operand(6), operand(5), operand(4), operand(3), operand(2), operand(1)), ctm);
    } else if (token == "w") {
      width = operand(1);
    } else if (token == "J") {
      cap = static_cast<int>(operand(1));
    } else if (token == "j") {
      join = static_cast<int>(operand(1));
    } else if (token == "d") {
      dashPeriod = 0.0;
      for (const double dash : dashArray) {
        dashPeriod += dash;
      }
    } else if (token == "m") {
      current = subpathStart = pf::Point(operand(2), operand(1));
      subpaths += 1;
    } else if (token == "l") {
      const pf::Point to(operand(2), operand(1));
      length += std::hypot(to.x - current.x, to.y - current.y);
      current = to;
      work.lines += 1;
      segments += 1;
    } else if (token == "h") {
      length += std::hypot(subpathStart.x - current.x, subpathStart.y - current.y);
      current = subpathStart;
    } else if (token == "re") {
      length += 2 * (std::abs(operand(2)) + std::abs(operand(1)));
      work.lines += 4;
      segments += 4;
      subpaths += 1;
    } else if (token == "c") {
      const pf::Point hull[] = {current, pf::Point(operand(6), operand(5)), pf::Point(operand(4), operand(3)),
                                pf::Point(operand(2), operand(1))};
      for (int k = 1; k < 4; ++k) {
        length += std::hypot(hull[k].x - hull[k - 1].x, hull[k].y - hull[k - 1].y);
      }
      const pf::Point p0 = ctm.apply(current);
      const pf::Point p1 = ctm.apply(pf::Point(operand(6), operand(5)));
      const pf::Point p2 = ctm.apply(pf::Point(operand(4), operand(3)));
      current = pf::Point(operand(2), operand(1));
      const pf::Point p3 = ctm.apply(current);
      const pf::Point bend1 = p0 - p1 * 2 + p2;
      const pf::Point bend2 = p1 - p2 * 2 + p3;
      const double bend = std::max(std::hypot(bend1.x, bend1.y), std::hypot(bend2.x, bend2.y));
      work.lines += std::max(1.0, std::ceil(std::sqrt(0.75 * bend / kTolerance)));
      segments += 1;
      // A curve is stroked with round joins along it whatever the path's joins: the pen turns as
      // far as its control polygon's legs do.
      const pf::Point legs[] = {p1 - p0, p2 - p1, p3 - p2};
      for (int k = 1; k < 3; ++k) {
        const double cross = legs[k - 1].x * legs[k].y - legs[k - 1].y * legs[k].x;
        const double dot = legs[k - 1].x * legs[k].x + legs[k - 1].y * legs[k].y;
        turning += std::abs(std::atan2(cross, dot));
      }
    } else if (token == "S" || token == "f" || token == "f*" || token == "n") {
      const double radius = width / 2 * std::sqrt(std::abs(ctm.determinant()));
      // Half a circle's lines for each join and cap.
      const double arc = radius > kTolerance ? std::numbers::pi / std::acos(1.0 - kTolerance / radius) / 2 : 1.0;
      if (token == "S") {
        work.lines += (join == 1 ? segments : 0.0) * arc + (cap == 1 ? 2 * subpaths : 0.0) * arc + turning / std::numbers::pi * arc;
        work.dashes += dashPeriod > 0.0 ? length / dashPeriod : 0.0;
      }
      segments = 0.0;
      subpaths = 0.0;
      turning = 0.0;
      length = 0.0;
    }
    operands.clear();
  }
  return work;
}

// The pixels a page (PDF) or a recording shows, drawn into a 64 x 64 bitmap; nothing for an EPS
// page.
pf::Surface shownOnBitmap(pf::Surface& target)
{
  pf::Surface shown = *pf::Surface::bitmap(64, 64);
  if (target.kind() == pf::Surface::Kind::Pdf) {
    const auto document = pf::PdfDocument::fromData(target.data());
    if (document != nullptr) {
      pf::DrawingContext context(shown);
      context.setTransform({1, 0, 0, -1, 0, 64});
      context.drawPdfPage(*document, 0, {0, 0, 64, 64}, 1.0);
    }
  } else if (target.kind() == pf::Surface::Kind::Recording) {
    pf::DrawingContext context(shown);
    cairo_t* cr = context.handle();
    cairo_set_source_surface(cr, target.handle(), 0, 0);
    cairo_paint(cr);
  }
  return shown;
}

// A 64 x 64 vector target of each kind: a PDF page, an EPS page and a recording.
std::vector<pf::Surface> vectorTargets()
{
  std::vector<pf::Surface> targets;
  targets.push_back(*pf::Surface::pdf({64, 64}));
  targets.push_back(*pf::Surface::eps({64, 64}));
  targets.push_back(*pf::Surface::recording({64, 64}));
  return targets;
}

const char* kindName(pf::Surface::Kind kind)
{
  return kind == pf::Surface::Kind::Pdf ? "PDF" : kind == pf::Surface::Kind::Eps ? "EPS" : "recording";
}

}  // namespace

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

TEST(DeferredFills, ABatchCrossingEachRowThousandsOfTimesIsSweptNotHandedToCairo)
{
  // 800 circles retracing one another: few elements each, but together every row of the
  // circle is crossed 1,600 times, which Cairo's scan conversion would keep sorted row by row.
  pf::Path retraced;
  for (int i = 0; i < 800; ++i) {
    retraced.addEllipse({20 + 0.01 * i, 20, 360, 360});
  }
  const pf::Path square = pf::Path().addRect({0, 0, 4, 4});
  const pf::Color red = pf::Color::rgb(1, 0, 0);
  pf::Surface surface = *pf::Surface::bitmap(400, 400);
  pf::DrawingContext context(surface);
  ASSERT_TRUE(context.fillPathDeferred(square, pf::AffineTransform::translation(1, 1), pf::FillRule::NonZero, red,
                                       {0, 0, 6, 6}));
  context.flushFills();
  EXPECT_EQ(context.denseBatchesDrawn(), 0);  // an ordinary batch goes to Cairo
  ASSERT_TRUE(context.fillPathDeferred(retraced, {}, pf::FillRule::NonZero, red, {19, 19, 370, 362}));
  context.flushFills();
  EXPECT_EQ(context.denseBatchesDrawn(), 1);
  EXPECT_TRUE(pixelNear(surface, 2, 2, kRed));
  EXPECT_TRUE(pixelNear(surface, 200, 200, kRed));
  EXPECT_TRUE(pixelNear(surface, 25, 25, kTransparent));
  EXPECT_TRUE(pixelNear(surface, 395, 395, kTransparent));
}

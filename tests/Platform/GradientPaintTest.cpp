#include "Platform/DrawingContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

#include "Platform/Bitmap.h"
#include "Platform/PdfDocument.h"
#include "Platform/Surface.h"
#include "DrawingTestSupport.h"

namespace {

using drawingtest::DrawingFixture;
using drawingtest::kBlue;
using drawingtest::kRed;
using drawingtest::kTransparent;
using drawingtest::pixelNear;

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

}  // namespace

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Platform/Image.h"
#include "Shared/SVG/ODSVG.h"
#include "Shared/SVG/ODSVGDrawing.h"
#include "Shared/SVG/SvgTestDocuments.h"
#include "Support/OutsideSvgRenderer.h"

namespace {

// A pixel laid over white, each channel 0 to 255.
std::array<double, 3> overWhite(const pf::Bitmap::Rgba8& pixel)
{
  const auto channel = [&](int value) { return (value * pixel.alpha + 255.0 * (255 - pixel.alpha)) / 255.0; };
  return {channel(pixel.red), channel(pixel.green), channel(pixel.blue)};
}

// Colours in every notation SVG and CSS give them are drawn as rsvg-convert draws them: a
// square of each, over white, within 1 of 255 in its middle. "transparent" was painted black
// (196 of 255 off over white); the alpha of rgba() was replaced by a fill-opacity or a
// stop-opacity in a style instead of scaled by it; a fill-opacity on a group did not reach a
// child that gave its own colour.
TEST(SvgColourDrawing, EveryNotationDrawsAsAnotherReaderDrawsIt)
{
  if (testsupport::rsvgConvertProgram().empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
  }
  const std::string square = "<rect x='20' y='20' width='60' height='60' ";
  const auto filled = [&](const std::string& attributes) { return square + attributes + "/>"; };
  const struct {
    const char* name;
    std::string body;
    bool middle = true;  // a gradient's middle is left out: the readers mix its ends a little apart
  } cases[] = {
      {"transparent", filled("fill='transparent'")},
      {"transparent in a style over a group's fill", "<g fill='red'>" + filled("style='fill:transparent'") + "</g>"},
      {"transparent stroke", filled("fill='none' stroke='transparent' stroke-width='10'")},
      {"rgb()", filled("fill='rgb(30, 144, 255)'")},
      {"rgb() of percentages", filled("fill='rgb(100%, 50%, 20%)'")},
      {"rgb() beyond the range", filled("fill='rgb(300, -20, 128)'")},
      {"rgba()", filled("fill='rgba(255, 0, 0, 0.5)'")},
      {"rgba() with a percentage alpha", filled("fill='rgba(0, 128, 0, 25%)'")},
      {"rgba() of no alpha", filled("fill='rgba(0, 0, 0, 0)'")},
      {"rgba() under a fill-opacity", filled("fill='rgba(0, 0, 255, 0.5)' fill-opacity='0.5'")},
      {"a group's fill-opacity over a child's own colour", "<g fill-opacity='0.4'>" + filled("fill='blue'") + "</g>"},
      {"a child's fill-opacity over a group's colour", "<g fill='green' fill-opacity='0.3'>" +
                                                           filled("fill-opacity='0.6'") + "</g>"},
      {"hsl()", filled("fill='hsl(200, 60%, 40%)'")},
      {"hsla()", filled("fill='hsla(30, 100%, 50%, 0.6)'")},
      {"hsl() with a unit on the hue", filled("fill='hsl(120deg, 100%, 25%)'")},
      {"#rgba", filled("fill='#f008'")},
      {"#rrggbbaa", filled("fill='#3366cc80'")},
      {"#rrggbbaa in a style", filled("style='fill:#00000040'")},
      {"currentColor", filled("color='darkorange' fill='currentColor'")},
      {"currentColor inherited", "<g color='teal'>" + filled("fill='currentColor'") + "</g>"},
      {"currentColor of a stroke", filled("color='purple' fill='none' stroke='currentColor' stroke-width='10'")},
      {"names in any case", filled("fill='DarkSlateGrey'")},
      {"rebeccapurple", filled("fill='rebeccapurple'")},
      {"a stroke in rgba() under a stroke-opacity",
       filled("fill='none' stroke='rgba(255, 0, 0, 0.6)' stroke-opacity='0.5' stroke-width='10'")},
      {"gradient stops in rgba() and a style",
       // Both ends a quarter opaque, so that no way of mixing them changes the middle.
       "<linearGradient id='g'><stop offset='0' stop-color='rgba(255, 0, 0, 0.25)'/>"
       "<stop offset='1' style='stop-color:#0000ff80;stop-opacity:0.5'/></linearGradient>" +
           filled("fill='url(#g)'"),
       false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = svgtest::document(c.body);
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(text);
    ASSERT_TRUE(svg);
    const std::optional<pf::Image> image = pf::Image::fromVectorDrawing(ODSVGDrawing::fromDocument(*svg));
    ASSERT_TRUE(image);
    const std::optional<pf::Bitmap> ours = image->renderedBitmap(1.0);
    ASSERT_TRUE(ours);
    const std::optional<pf::Bitmap> theirs = testsupport::rsvgConverted(text, ours->width(), ours->height(),
                                                                        testing::TempDir(), "colour-" + std::to_string(index++));
    ASSERT_TRUE(theirs);
    // The square's middle, a point on its stroke and two near its sides, away from edges.
    for (const auto& [x, y] : {std::pair{50, 50}, std::pair{20, 50}, std::pair{25, 50}, std::pair{75, 50}}) {
      if (x == 50 && !c.middle) {
        continue;
      }
      SCOPED_TRACE("at " + std::to_string(x) + ", " + std::to_string(y));
      const std::array<double, 3> a = overWhite(ours->pixel(x, y));
      const std::array<double, 3> b = overWhite(theirs->pixel(x, y));
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_LE(std::abs(a[channel] - b[channel]), 1.0) << "channel " << channel;
      }
    }
  }
}

}  // namespace

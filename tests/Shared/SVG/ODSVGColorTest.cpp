/*
 * Tests reading SVG and CSS colour text into colours, writing colours back as text, and the table
 * of predefined colour names. Every reading check compares all four components, each from 0 to 1,
 * within 1e-6. Reading covers names, hex of several lengths, rgb, rgba, hsl and hsla with
 * percentages, components pinned to their range, and text that is no colour. Writing covers hex,
 * its shorthand, rgba and none.
 */
#include "Shared/SVG/ODSVGColor.h"

#include <gtest/gtest.h>

namespace {

// An ASSERT inside a void helper returns only from the helper, so a missing colour fails without
// its components being checked, and the calling loop goes on.
void expectColor(const std::optional<pf::Color>& color, double red, double green, double blue, double alpha)
{
  ASSERT_TRUE(color.has_value());
  EXPECT_NEAR(color->red(), red, 1e-6);
  EXPECT_NEAR(color->green(), green, 1e-6);
  EXPECT_NEAR(color->blue(), blue, 1e-6);
  EXPECT_NEAR(color->alpha(), alpha, 1e-6);
}

TEST(SvgColorReading, EveryFormOfPureRed)
{
  // Case and surrounding whitespace are ignored, the hash is optional, and a hue of 360 wraps to
  // 0.
  for (const char* text : {"Red", "  red \n", "#f00", "#FF0000", "ff0000", "rgb(255,0,0)", "RGBA(255, 0, 0, 1)",
                           "hsl(0, 100%, 50%)", "hsl(360, 100%, 50%)"}) {
    SCOPED_TRACE(text);
    expectColor(ODSVGColor::colorFromString(text), 1, 0, 0, 1);
  }
}

TEST(SvgColorReading, NamesAlphaAndHue)
{
  // currentColor reads as opaque black, and none as clear black.
  expectColor(ODSVGColor::colorFromString("currentColor"), 0, 0, 0, 1);
  expectColor(ODSVGColor::colorFromString("grey"), 128.0 / 255, 128.0 / 255, 128.0 / 255, 1);
  expectColor(ODSVGColor::colorFromString("yellowgreen"), 154.0 / 255, 205.0 / 255, 50.0 / 255, 1);
  expectColor(ODSVGColor::colorFromString("rgba(0, 0, 255, 0.5)"), 0, 0, 1, 0.5);
  // rgb() takes a fourth component as alpha, just as rgba() does.
  expectColor(ODSVGColor::colorFromString("rgb(0,0,255,0.5)"), 0, 0, 1, 0.5);
  expectColor(ODSVGColor::colorFromString("none"), 0, 0, 0, 0);
  // Components the text left out read as 0.
  expectColor(ODSVGColor::colorFromString("rgb(255)"), 1, 0, 0, 1);

  const std::optional<pf::Color> green = ODSVGColor::colorFromString("hsl(120, 100%, 50%)");
  expectColor(green, 0, 1, 0, 1);
  // 480 degrees wraps to 120, the same hue as green.
  const std::optional<pf::Color> wrapped = ODSVGColor::colorFromString("hsl(480, 100%, 50%)");
  ASSERT_TRUE(wrapped);
  EXPECT_NEAR(wrapped->hue(), green->hue(), 1e-6);
}

// Percentages are shares of a component's range, and the hex forms with an alpha digit or pair
// carry that alpha, as the colour syntaxes of SVG and CSS define them.
TEST(SvgColorReading, PercentagesAndHexAlphaReadAsCssDefinesThem)
{
  struct Case {
    const char* text;
    double red, green, blue, alpha;
  };
  // Percentages are shares of the range, so 50% gives 0.5. The hex alpha pair 80 gives 128/255,
  // and the single digit 8 doubles to 88, which is 136/255.
  for (const Case& c : std::initializer_list<Case>{
           {"rgb(100%, 0%, 0%)", 1, 0, 0, 1},
           {"rgb(50%,100%,0%)", 0.5, 1, 0, 1},
           {"rgba(100%, 0%, 0%, 50%)", 1, 0, 0, 0.5},
           {"rgba(255, 0, 0, 0.25)", 1, 0, 0, 0.25},
           {"rgb(255 0 0 / 0.5)", 1, 0, 0, 0.5},
           {"#ff000080", 1, 0, 0, 128.0 / 255},
           {"#FF0000FF", 1, 0, 0, 1},
           {"#00ff0000", 0, 1, 0, 0},
           {"#f008", 1, 0, 0, 136.0 / 255},
           // The clear colour by name, as none (it was no colour, and the fill it named black).
           {"transparent", 0, 0, 0, 0},
           {" Transparent ", 0, 0, 0, 0},
           {"rebeccapurple", 0x66 / 255.0, 0x33 / 255.0, 0x99 / 255.0, 1},
           // Components beyond their range are pinned to it.
           {"rgb(300, -20, 128)", 1, 0, 128.0 / 255, 1},
           {"rgba(0, 0, 255, 1.5)", 0, 0, 1, 1},
           {"rgba(0, 0, 255, -2)", 0, 0, 1, 0},
           {"rgb(150%, 0%, 0%)", 1, 0, 0, 1},
           {"hsl(120, 150%, 50%)", 0, 1, 0, 1},
           {"hsla(-240, 100%, 50%, 0.5)", 0, 1, 0, 0.5},
           {"hsl(120deg, 100%, 50%)", 0, 1, 0, 1},
       }) {
    SCOPED_TRACE(c.text);
    expectColor(ODSVGColor::colorFromString(c.text), c.red, c.green, c.blue, c.alpha);
  }
}

TEST(SvgColorReading, TextThatIsNoColourGivesNothing)
{
  // Neither a bad digit, a reference nor an unknown name gives a colour.
  for (const char* text : {"ab", "#12345g", "", "url(#a)", "nocolour"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ODSVGColor::colorFromString(text), std::nullopt);
  }
}

TEST(SvgColorReading, HexOfOtherLengthsReadsTheLowBits)
{
  // Eight digits: the low 24 bits; more than eight saturate like a 32-bit hex scanner.
  expectColor(ODSVGColor::colorFromHEXString("80ff0000", 1), 1, 0, 0, 1);
  // Nine digits overflow 32 bits and saturate to all ones, so the low 24 bits read as white.
  expectColor(ODSVGColor::colorFromHEXString("123456789", 1), 1, 1, 1, 1);
  // The second argument becomes the alpha, and the short form f80 expands each digit to give
  // FF8800.
  expectColor(ODSVGColor::colorFromHEXString("#f80", 0.25), 1, 136.0 / 255, 0, 0.25);
  EXPECT_EQ(ODSVGColor::colorFromHEXString("#", 1), std::nullopt);
  EXPECT_TRUE(ODSVGColor::isHex(""));
}

TEST(SvgColorWriting, HexShorthandRgbaAndNone)
{
  const pf::Color orange = *ODSVGColor::colorFromHEXString("#FF8800", 1);
  // A true second flag writes the shorthand when each pair repeats. A true first flag writes hex
  // whatever the alpha, even for a clear colour. With the default flags, a partial alpha writes
  // rgba and a zero alpha writes none.
  EXPECT_EQ(ODSVGColor::colorStringFromColor(orange, false, true), "#F80");
  EXPECT_EQ(ODSVGColor::colorStringFromColor(orange, false, false), "#FF8800");
  EXPECT_EQ(ODSVGColor::colorStringFromColor(orange.withAlpha(0.5)), "rgba(255,136,0,0.5)");
  EXPECT_EQ(ODSVGColor::colorStringFromColor(orange.withAlpha(0.5), true, false), "#FF8800");
  EXPECT_EQ(ODSVGColor::colorStringFromColor(orange.withAlpha(0)), "none");
  EXPECT_EQ(ODSVGColor::colorStringFromColor(orange.withAlpha(0), true, true), "#F80");
}

TEST(SvgColorNames, TableAndReverseList)
{
  // The table holds 147 names at indexes 0 to 146 in ascending order, and 147 is past its end;
  // each name reads back as a colour.
  EXPECT_EQ(ODSVGColor::colorNameFromPredefinedColor(0), "aliceblue");
  EXPECT_EQ(ODSVGColor::colorNameFromPredefinedColor(146), "yellowgreen");
  EXPECT_EQ(ODSVGColor::colorNameFromPredefinedColor(147), std::nullopt);
  for (long i = 0; i < 147; ++i) {
    const std::optional<std::string> name = ODSVGColor::colorNameFromPredefinedColor(i);
    ASSERT_TRUE(name);
    SCOPED_TRACE(*name);
    EXPECT_TRUE(ODSVGColor::colorFromPredefinedColorName(*name));
    if (i > 0) {
      EXPECT_LT(*ODSVGColor::colorNameFromPredefinedColor(i - 1), *name);
    }
  }
}

}  // namespace

/*
 * Checks VectorParserSupport's SVG helpers and VectorParserText::leadingDouble against tables of
 * inputs and expected results. The helpers cover attribute lookup, number reading, path tokens,
 * number and flag scanning, transform lists, arcs added to a path, rounding and angles. Each
 * table-driven test wraps its cases in SCOPED_TRACE of the input text, so a failing expectation
 * names the text that caused it. The tests share no state: each one builds its own paths,
 * positions and logs.
 */
#include "Shared/VectorParser/VectorParserSupport.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Shared/VectorParser/VectorParserText.h"
#include "Support/LogCapture.h"

namespace {

using Support = VectorParserSupport;

// The name must match a whole attribute, in any letter case. Spaces or a tab may surround '='. If
// the name appears twice, the first value wins. An unquoted value, or a quote that never closes,
// gives nullopt.
TEST(VectorParserAttributes, ReadsQuotedValuesByWholeName)
{
  struct Case {
    const char* tag;
    const char* name;
    // nullopt where no quoted value is found for the name.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"~(<rect width="10" height="5"/>)~", "width", "10"},
      {R"~(<rect width ="12"/>)~", "width", "12"},
      {R"~(<rect WIDTH="7"/>)~", "width", "7"},
      // Single quotes as well; a value never reaches into the next attribute's quotes.
      {R"~(<rect width='10'/>)~", "width", "10"},
      {R"~(<rect width='10' height="20"/>)~", "width", "10"},
      {R"~(<rect height="20" width='1"0'/>)~", "width", "1\"0"},
      {R"~(<rect width=10 height="20"/>)~", "width", std::nullopt},
      {"<rect\twidth=\"4\"/>", "width", "4"},
      {R"~(<rect width= "6"/>)~", "width", "6"},
      {R"~(<line stroke-width="3"/>)~", "width", std::nullopt},
      {R"~(<ellipse rx="4" x="9"/>)~", "x", "9"},
      {R"~(<rect x="1" x="2"/>)~", "x", "1"},
      {R"~(<rect x="1/>)~", "x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(Support::svgParseParameterNamed(c.name, c.tag), c.expected);
  }
  // svgParseValueNamed keeps the leading number and drops a unit such as px or %. A missing
  // attribute reads as 0, as the circle without r shows.
  EXPECT_EQ(Support::svgParseValueNamed("x", R"~(<rect x="10px" y="50%"/>)~"), 10.0);
  EXPECT_EQ(Support::svgParseValueNamed("y", R"~(<rect x="10px" y="50%"/>)~"), 50.0);
  EXPECT_EQ(Support::svgParseValueNamed("r", R"~(<circle cx="1"/>)~"), 0.0);
}

// Numbers that no double holds are not read as 0: too large ones are infinite, and so are the
// words for infinity; "nan" is NaN. Too small ones are 0, and other words read no number.
TEST(VectorParserNumbers, OverflowIsInfiniteAndUnderflowIsZero)
{
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double expected;  // NaN: NaN expected
  };
  // "0.0001e309" gives 1e305 even though e309 alone would overflow, so the mantissa and exponent
  // are combined before overflow is judged. "0e99999" is 0, not infinite. "info" and "inherit"
  // read no number even though they begin like "inf".
  const Case cases[] = {
      {"10px", 10},         {" -2.5e1", -25},       {".5", 0.5},         {"1e400", kInfinity},
      {"-1e400", -kInfinity}, {"+1E+400", kInfinity}, {"123456789e301", kInfinity}, {"0.0001e309", 1e305},
      {"1e-400", 0},        {"0.00001e-320", 0},    {"1e308", 1e308},    {"-1.7e308", -1.7e308},
      {"inf", kInfinity},   {"-Infinity", -kInfinity}, {"NaN", std::nan("")}, {"nan,1", std::nan("")},
      {"info", 0},          {"inherit", 0},         {"none", 0},         {"", 0},
      {"1e99999999999999999999", kInfinity},        {"0e99999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const double value = VectorParserText::leadingDouble(c.text);
    // NaN never equals itself, so a NaN case is checked with isnan instead of EXPECT_EQ.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(value));
    } else {
      EXPECT_EQ(value, c.expected);
    }
  }
}

TEST(VectorParserTokens, SplitsCommandsNumbersAndDots)
{
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // A second dot starts a new number ("0.5.5" gives "0.5", ".5"). A sign after a digit starts one
  // too, but an exponent's sign stays in its number. A trailing 'e' with no digits is dropped.
  // Reading stops at the first thing that is not a token, so "+3-+4" keeps only "+3", "10 x 20"
  // only "10" and "5,,6" only "5".
  const Case cases[] = {
      {"M10-20", {"M", "10", "-20"}},
      {"1e-5,2", {"1e-5", "2"}},
      {"0.5.5", {"0.5", ".5"}},
      {"1.2.3.4", {"1.2", ".3", ".4"}},
      {"10,10 20,20,", {"10", "10", "20", "20"}},
      {"l5\t6\nz", {"l", "5", "6", "z"}},
      {"-4,4 -4,-104", {"-4", "4", "-4", "-104"}},
      {"1.5e+2 1E-5-.5e", {"1.5e+2", "1E-5", "-.5"}},
      {"+3-+4", {"+3"}},
      {"10 x 20", {"10"}},
      {"5,,6", {"5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Support::svgParsePointArrayFromString(c.text), c.expected);
  }
  // Empty text gives no vector at all, not an empty one.
  EXPECT_FALSE(Support::svgParsePointArrayFromString("").has_value());

  // svgGetPointFromArray pairs the entries at index and index + 1. Index 2 of three entries has no
  // partner, so it gets (-9999, -9999), the same as a null array.
  const std::vector<std::string> three{"1", "2", "3"};
  EXPECT_EQ(Support::svgGetPointFromArray(&three, 0), pf::Point(1, 2));
  EXPECT_EQ(Support::svgGetPointFromArray(&three, 2), pf::Point(-9999, -9999));
  EXPECT_EQ(Support::svgGetPointFromArray(nullptr, 0), pf::Point(-9999, -9999));
}

// Numbers of the SVG grammar one after another, and arc flags that need no separator.
TEST(VectorParserTokens, ScansNumbersAndFlags)
{
  const std::string_view text = " -4-104,.5.5 1e2e3 inf 7";
  std::size_t position = 0;
  std::vector<double> numbers;
  // Each call skips separators and moves position past the number it reads. When no number starts,
  // the call gives nullopt and the loop ends.
  while (const std::optional<double> number = Support::svgScanNumber(text, position)) {
    numbers.push_back(*number);
  }
  // "1e2e3" is 1e2 and then "e3", which no number starts: the scan stops there.
  EXPECT_EQ(numbers, (std::vector<double>{-4, -104, 0.5, 0.5, 100}));
  EXPECT_EQ(text.substr(position), "e3 inf 7");
  // The position is reset with "word = 0" before each lone word. On "info" the failed scan leaves
  // it at 0.
  std::size_t word = 0;
  EXPECT_TRUE(std::isinf(*Support::svgScanNumber("-Infinity", word)));
  EXPECT_TRUE(std::isnan(*Support::svgScanNumber("nan", word = 0)));
  EXPECT_FALSE(Support::svgScanNumber("info", word = 0).has_value());
  EXPECT_EQ(word, 0u);

  std::size_t at = 0;
  const std::string_view flags = "01,1 10.5";
  std::vector<bool> read;
  // A flag is a single '0' or '1' character, so "01" gives two flags and "10.5" gives true, then
  // false. Commas and spaces between flags are skipped, and ".5" is no flag, so the scan stops
  // before it.
  while (const std::optional<bool> flag = Support::svgScanFlag(flags, at)) {
    read.push_back(*flag);
  }
  EXPECT_EQ(read, (std::vector<bool>{false, true, true, true, false}));
  EXPECT_EQ(flags.substr(at), ".5");
}

TEST(VectorParserTransforms, ReadsListsInSvgOrder)
{
  struct Case {
    const char* text;
    pf::Point in;
    pf::Point out;
  };
  // The rightmost function meets the point first. For "translate(10,0) scale(2,2)", (1,0) scales
  // to (2,0) and then translates to (12,0). "rotate(180 10 0)" turns about (10,0), taking (0,0) to
  // (20,0). A function with the wrong number of arguments leaves the point unchanged: skewX(45 1)
  // keeps (0,1), and matrix(1,0,0) keeps (1,1).
  const Case cases[] = {
      {"rotate(90)", {1, 0}, {0, 1}},
      {"translate(10,0) scale(2,2)", {1, 0}, {12, 0}},
      {"translate(10, 20)", {0, 0}, {10, 20}},
      {"translate(10 20)", {0, 0}, {10, 20}},
      {"translate(10)", {0, 0}, {10, 0}},
      {"translate (10 20)", {0, 0}, {10, 20}},
      {"translate( 10 , 20 )", {0, 0}, {10, 20}},
      {"translate(10-20)", {0, 0}, {10, -20}},
      {"translate(1e1,-2e-1)", {0, 0}, {10, -0.2}},
      {"scale(2)translate(1,1)", {0, 0}, {2, 2}},
      {"scale(3)", {1, 1}, {3, 3}},
      {"matrix(1,0,0,1,5,6)", {1, 1}, {6, 7}},
      {"rotate(90deg)", {1, 0}, {0, 1}},
      {"rotate(180 10 0)", {0, 0}, {20, 0}},
      {"TRANSLATE(1px,2px)", {0, 0}, {1, 2}},
      {"skewX(45) translate(1,1)", {0, 0}, {2, 1}},
      {"skewY(45)", {1, 0}, {1, 1}},
      {"skewX(45 1)", {0, 1}, {0, 1}},
      {"matrix(1,0,0)", {1, 1}, {1, 1}},
      {"", {4, 5}, {4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const pf::Point p = Support::svgAffineTransformFromString(c.text).apply(c.in);
    EXPECT_NEAR(p.x, c.out.x, 1e-9);
    EXPECT_NEAR(p.y, c.out.y, 1e-9);
  }
}

TEST(VectorParserArcs, SmallRadiiGrowToAHalfEllipseBetweenTheEnds)
{
  pf::Path path;
  path.moveTo({0, 0});
  // Radii of 1 cannot reach across a chord of 20. The expected box shows them grown to 10, half
  // the chord, so the arc is a half circle through both ends.
  Support::svgAddArcToPoint({20, 0}, {1, 1}, 0, true, false, path);
  const auto box = path.bounds();
  ASSERT_TRUE(box.has_value());
  EXPECT_NEAR(box->minX(), 0.0, 1e-6);
  EXPECT_NEAR(box->maxX(), 20.0, 1e-6);
  // With the sweep flag the arc runs towards increasing angles: from the left end over the top
  // (y-down), a half circle of radius 10 about the chord's middle.
  EXPECT_NEAR(box->height(), 10.0, 1e-3);
  EXPECT_NEAR(box->minY(), -10.0, 1e-3);
  EXPECT_NEAR(path.currentPoint()->x, 20.0, 1e-9);
  EXPECT_NEAR(path.currentPoint()->y, 0.0, 1e-9);
}

TEST(VectorParserArcs, OnlyRotatedUnequalRadiiWarn)
{
  testsupport::LogCapture log;
  // LogCapture counts messages equal to this text, so it must match the logged warning word for
  // word.
  const char* warning =
      "Warning, SVG parsing of <PATH> ARC command doesn't support angled rotated arcs with different x/y radius. "
      "User curve commands instead!";
  pf::Path path;
  path.moveTo({0, 0});
  // Rotation with equal radii and unequal radii without rotation both pass silently. Only the
  // third call, rotated 30 with radii 10 and 5, warns.
  Support::svgAddArcToPoint({10, 10}, {10, 10}, 45, false, false, path);
  Support::svgAddArcToPoint({20, 0}, {10, 5}, 0, false, true, path);
  EXPECT_EQ(log.count(warning), 0);
  Support::svgAddArcToPoint({30, 10}, {10, 5}, 30, false, false, path);
  EXPECT_EQ(log.count(warning), 1);
  EXPECT_TRUE(path.isFinite());
}

TEST(VectorParserArcs, DegenerateArcsStayFinite)
{
  pf::Path zeroRadius;
  zeroRadius.moveTo({0, 0});
  // A zero radius turns the arc into a straight line to the end point.
  Support::svgAddArcToPoint({10, 0}, {0, 5}, 0, true, false, zeroRadius);
  EXPECT_EQ(zeroRadius.elements().back().type, pf::PathElementType::LineTo);

  pf::Path samePoint;
  samePoint.moveTo({3, 3});
  // When the end point equals the current point, nothing is added after the moveTo. A path with no
  // current point gets nothing at all.
  Support::svgAddArcToPoint({3, 3}, {5, 5}, 0, true, false, samePoint);
  EXPECT_EQ(samePoint.elementCount(), 1u);

  pf::Path noStart;
  Support::svgAddArcToPoint({3, 3}, {5, 5}, 0, true, false, noStart);
  EXPECT_TRUE(noStart.isEmpty());
}

TEST(VectorParserRounding, RoundsHalvesAwayFromZero)
{
  // Halves go away from zero in both directions: 2.5 gives 3 and -2.5 gives -3.
  EXPECT_DOUBLE_EQ(Support::roundToDecimals(4, 1.23456), 1.2346);
  EXPECT_DOUBLE_EQ(Support::roundToDecimals(4, -1.23456), -1.2346);
  EXPECT_DOUBLE_EQ(Support::roundToDecimals(0, 2.5), 3.0);
  EXPECT_DOUBLE_EQ(Support::roundToDecimals(0, -2.5), -3.0);
  EXPECT_NEAR(Support::svgAngle({1, 0}, {0, 1}), M_PI / 2.0, 1e-12);
  // The angle is signed: turning from (1,0) to (0,-1) gives -π/2.
  EXPECT_NEAR(Support::svgAngle({1, 0}, {0, -1}), -M_PI / 2.0, 1e-12);
  // Rounding may push the cosine past 1: the angle stays a number.
  EXPECT_FALSE(std::isnan(Support::svgAngle({1.0 + 1e-15, 0}, {1, 0})));
}

}  // namespace

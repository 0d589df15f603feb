/*
 * Checks the SVG helper functions through their public results only, with each test feeding
 * literal attribute text and comparing against the expected numbers, keywords, ids or paths. The
 * number scanner, the keyword tables, `url(#id)` references, percentage and unit lengths, and path
 * closing are covered in turn. Table-driven cases use `SCOPED_TRACE`, so a failure names its
 * input. The locale test changes process-wide state and restores it before returning.
 */
#include "Shared/SVG/ODSVGUtils.h"

#include <clocale>
#include <vector>

#include <gtest/gtest.h>

#include "Shared/SVG/ODSVGUnitLength.h"

namespace {

// One scanner input and every number expected from it, in order; an empty vector means no number
// is found.
struct ScanCase {
  const char* text;
  std::vector<double> numbers;
};

TEST(SvgNumberScanner, SplitsAtSignsSecondPointsAndEveryOtherCharacter)
{
  // The cases pin down the splitting rules: a sign starts a new number unless it follows an
  // exponent mark ("1e-5" is one value). A second point starts a new number ("1.5.5" gives 1.5 and
  // 0.5). Letters, commas and other bytes only separate numbers. "1e999" overflows to `HUGE_VAL`.
  const ScanCase cases[] = {
      {"10-5", {10, -5}},
      {"1e-5", {1e-5}},
      {"1E+2,3", {100, 3}},
      {"1.5.5", {1.5, 0.5}},
      {"-.5.5", {-0.5, 0.5}},
      {"1..5", {1}},
      {"M10,20L30 40z", {10, 20, 30, 40}},
      {"0110", {110}},
      {"rgb(255, 0,0)", {255, 0, 0}},
      {"e5 - +", {0, 0, 0}},
      {"abc", {}},
      {"", {}},
      {"1e999", {HUGE_VAL}},
      {"\xff\xfe" "7\x01" "8", {7, 8}},
  };
  for (const ScanCase& c : cases) {
    // The trace carries the input text, so a failing comparison reports which case broke.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ODSVGUtils::scanFloatsFromString(c.text), c.numbers);
  }
}

TEST(SvgNumberScanner, IgnoresTheProcessLocale)
{
  // A locale with a decimal comma must not change how "1.5" reads.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // `setlocale` may overwrite the string it returned on its next call, so the name is copied
  // before the locale is changed.
  const std::string saved = previous ? previous : "C";
  // When the locale is missing, nothing has changed and the test is skipped with the original
  // locale in place.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    GTEST_SKIP() << "no German locale installed";
  }
  // Under a decimal-comma locale, "2,5" must still split into 2 and 5, and "1.5" must stay one
  // number.
  EXPECT_EQ(ODSVGUtils::scanFloatsFromString("1.5 2,5"), (std::vector<double>{1.5, 2, 5}));
  // `EXPECT_EQ` does not abort the test, so this restore always runs after the check.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(SvgNumberScanner, NumberObjectIsTakenAtSinglePrecision)
{
  // Passing 0.1 as a number object must yield the float-rounded value, 0.100000001490116..., not
  // the double 0.1.
  const std::vector<double> numbers = ODSVGUtils::commandParameters(0.1);
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(numbers[0], static_cast<double>(0.1f));
}

// Unknown or differently cased keywords land on a fallback: "Round" as a line cap gives 1, which
// differs from "round" as a line join (2).
TEST(SvgKeywords, MapToTheirValuesAndFallBack)
{
  EXPECT_EQ(ODSVGUtils::windingRuleForString("evenodd"), 1);
  EXPECT_EQ(ODSVGUtils::windingRuleForString("nonzero"), 0);
  EXPECT_EQ(ODSVGUtils::windingRuleForString("inherit"), 2);
  EXPECT_EQ(ODSVGUtils::lineJoinStyleForString("bevel"), 3);
  EXPECT_EQ(ODSVGUtils::lineJoinStyleForString("miter"), 1);
  EXPECT_EQ(ODSVGUtils::lineJoinStyleForString("round"), 2);
  EXPECT_EQ(ODSVGUtils::lineCapStyleForString("square"), 3);
  EXPECT_EQ(ODSVGUtils::lineCapStyleForString("inherit"), 4);
  EXPECT_EQ(ODSVGUtils::lineCapStyleForString("Round"), 1);
  EXPECT_EQ(ODSVGUtils::unitTypeForString("userSpaceOnUse"), 0);
  EXPECT_EQ(ODSVGUtils::unitTypeForString("objectBoundingBox"), 1);
}

TEST(SvgKeywords, BlendModesReadAndWriteAllSixteen)
{
  const char* names[] = {"normal",     "multiply",   "screen",     "overlay",    "darken",     "lighten",
                         "color-dodge", "color-burn", "soft-light", "hard-light", "difference", "exclusion",
                         "hue",        "saturation", "color",      "luminosity"};
  // The index into `names` is the blend mode's number, so the table's order is the mapping being
  // checked.
  for (int mode = 0; mode < 16; ++mode) {
    SCOPED_TRACE(names[mode]);
    EXPECT_EQ(ODSVGUtils::blendModeForString(names[mode]), mode);
    // Mode 0 ("normal") has no mix-blending name (see the `nullopt` check below), so only modes 1
    // to 15 are written back.
    if (mode > 0) {
      EXPECT_EQ(ODSVGUtils::mixBlendingModeForBlendMode(mode), names[mode]);
    }
  }
  // A capitalised name still reads as its mode, while a name outside the sixteen falls back to 0.
  EXPECT_EQ(ODSVGUtils::blendModeForString("Multiply"), 1);
  EXPECT_EQ(ODSVGUtils::blendModeForString("plus-lighter"), 0);
  EXPECT_EQ(ODSVGUtils::mixBlendingModeForBlendMode(0), std::nullopt);
  EXPECT_EQ(ODSVGUtils::mixBlendingModeForBlendMode(16), std::nullopt);
}

TEST(SvgKeywords, HtmlNamesAreReadAsGroupsExceptTheMissingHeadings)
{
  // The list holds 118 names. Lookup ignores case ("DIV"), and "h3" is absent from the list even
  // though "h6" is present.
  EXPECT_EQ(ODSVGCommonHTMLElementNames().size(), 118u);
  EXPECT_TRUE(ODSVGIsCommonHTMLElementName("DIV"));
  EXPECT_TRUE(ODSVGIsCommonHTMLElementName("h6"));
  EXPECT_FALSE(ODSVGIsCommonHTMLElementName("h3"));
  EXPECT_FALSE(ODSVGIsCommonHTMLElementName("circle"));
}

TEST(SvgReferences, DefUrlTakesTheFirstReference)
{
  // Only the first `url(...)` counts. Blanks are allowed before the parenthesis and around the
  // `#id`, and an empty id yields an empty string rather than `nullopt`.
  EXPECT_EQ(ODSVGUtils::defURL("url(#grad1)"), "grad1");
  EXPECT_EQ(ODSVGUtils::defURL("url( #a) b url(#c)"), "a");
  EXPECT_EQ(ODSVGUtils::defURL("url (#a);"), "a");
  EXPECT_EQ(ODSVGUtils::defURL("url(#)"), "");
  EXPECT_EQ(ODSVGUtils::defURL("red"), std::nullopt);
  // An unclosed parenthesis or a reference to another file gives no id.
  EXPECT_EQ(ODSVGUtils::defURL("url(#open"), std::nullopt);
  EXPECT_EQ(ODSVGUtils::defURL("url(http://example.com/x.svg#a)"), std::nullopt);
  // Quoted references, and blanks before the closing parenthesis, as CSS writes them.
  EXPECT_EQ(ODSVGUtils::defURL("url('#grad1')"), "grad1");
  // Inside matching quotes, blanks belong to the id ("a b"), and text after the closing
  // parenthesis is ignored.
  EXPECT_EQ(ODSVGUtils::defURL("url( \"#a b\" ) red"), "a b");
  EXPECT_EQ(ODSVGUtils::defURL("url(#a )"), "a");
  // A quote that is never closed, or text between the closing quote and the parenthesis, rejects
  // the whole reference.
  EXPECT_EQ(ODSVGUtils::defURL("url('#a)"), std::nullopt);
  EXPECT_EQ(ODSVGUtils::defURL("url('#a'x)"), std::nullopt);
}

TEST(SvgNumbers, PercentFallBackAndShortText)
{
  // A percentage is taken of the second argument: 50% of 300 = 150. A plain number ignores that
  // argument.
  EXPECT_DOUBLE_EQ(ODSVGUtils::floatValue("50%", 300), 150);
  EXPECT_DOUBLE_EQ(ODSVGUtils::floatValue("50", 300), 50);
  EXPECT_DOUBLE_EQ(ODSVGUtils::floatValue("12px"), 12);
  // Whole values drop their decimals ("3"), but any other value keeps exactly the requested
  // digits, so 2.5 becomes "2.50".
  EXPECT_EQ(ODSVGShortFloatStringWithPrecision(2, 3.0), "3");
  EXPECT_EQ(ODSVGShortFloatStringWithPrecision(2, 3.14159), "3.14");
  EXPECT_EQ(ODSVGShortFloatStringWithPrecision(2, 2.5), "2.50");
  EXPECT_EQ(ODSVGShortFloatString(0.5), "0.5");
}

TEST(SvgUnitLength, ReadsPlainNumbersPercentagesAndInherit)
{
  // A percentage is stored as a fraction (50% becomes 0.5) yet written back with its sign.
  // Computing it against 200 gives 0.5 × 200 = 100.
  const std::optional<ODSVGUnitLength> half = ODSVGUnitLength::unitWithString("50%");
  ASSERT_TRUE(half);
  EXPECT_DOUBLE_EQ(half->value(), 0.5);
  EXPECT_EQ(half->type(), ODSVGUnitLength::kPercentage);
  EXPECT_EQ(half->stringValue(), "50%");
  EXPECT_DOUBLE_EQ(half->computeValue(200), 100);

  const std::optional<ODSVGUnitLength> plain = ODSVGUnitLength::unitWithString("12.5");
  ASSERT_TRUE(plain);
  EXPECT_DOUBLE_EQ(plain->value(), 12.5);
  EXPECT_EQ(plain->type(), ODSVGUnitLength::kPlain);
  EXPECT_EQ(plain->stringValue(), "12.5");
  EXPECT_DOUBLE_EQ(plain->computeValue(200), 12.5);

  // "inherit" is not a length, so no unit is made.
  EXPECT_EQ(ODSVGUnitLength::unitWithString("inherit"), std::nullopt);
  // The percentage-string reader takes "0.25" as a fraction already, so against 400 it gives 100.
  const std::optional<ODSVGUnitLength> fraction = ODSVGUnitLength::unitWithPercentageString("0.25");
  ASSERT_TRUE(fraction);
  EXPECT_DOUBLE_EQ(fraction->computeValue(400), 100);
}

// Absolute units are converted to user units (96 per inch); pixels, plain numbers and the
// relative units keep their number, and an exponent is no "em".
TEST(SvgUnitLength, AbsoluteUnitsConvertToUserUnits)
{
  // One length text and its expected size in user units.
  struct Case {
    const char* text;
    double userUnits;
  };
  // The numbers trace the conversions: 1 in = 96. 10 mm = 10 × 96 / 25.4 ≈ 37.80. 2 em at 12 px =
  // 24, and 2 ex = 12, so an ex counts as half an em. Surrounding blanks and an upper-case unit
  // are accepted.
  for (const Case& c : std::initializer_list<Case>{{"1in", 96},
                                                   {"2.54cm", 96},
                                                   {"25.4mm", 96},
                                                   {"72pt", 96},
                                                   {"6pc", 96},
                                                   {" 10MM ", 10 * 96 / 25.4},
                                                   {"12px", 12},
                                                   {"12", 12},
                                                   // At the default font size, 12 pixels.
                                                   {"2em", 24},
                                                   {"2ex", 12},
                                                   {"1e1mm", 10 * 96 / 25.4},
                                                   {"-1in", -96}}) {
    SCOPED_TRACE(c.text);
    const std::optional<ODSVGUnitLength> length = ODSVGUnitLength::unitWithString(c.text);
    // `ASSERT` stops this case before `length` is dereferenced when parsing fails.
    ASSERT_TRUE(length);
    EXPECT_NEAR(length->value(), c.userUnits, 1e-4);
    // After conversion, every length is plain, so `computeValue` will not scale it again.
    EXPECT_EQ(length->type(), ODSVGUnitLength::kPlain);
    // `floatValue` must agree with the unit reader, and the 500 reference must not matter because
    // none of these texts is a percentage.
    EXPECT_NEAR(ODSVGUtils::floatValue(c.text, 500), c.userUnits, 1e-4);
  }
}

TEST(SvgPathConversion, AutoCloseClosesOnlyAnOpenLastSubpath)
{
  // Two lines leave the subpath open, so the conversion must append a close element at the end.
  pf::Path open;
  open.moveTo({0, 0}).lineTo({1, 0}).lineTo({1, 1});
  const std::optional<pf::Path> closed = ODSVGUtils::newCGPathFromBezierPath(open);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->elements().back().type, pf::PathElementType::CloseSubpath);

  pf::Path lone;
  lone.moveTo({3, 3});
  // A path holding only a move comes back equal to its input, while an empty path gives no path at
  // all.
  EXPECT_EQ(ODSVGUtils::newCGPathFromBezierPath(lone), lone);
  EXPECT_EQ(ODSVGUtils::newCGPathFromBezierPath(pf::Path()), std::nullopt);
}

}  // namespace

/*
 * Helpers for reading SVG attribute text and for path geometry. Number lists, arc data and viewBox
 * values all go through one scanner that cuts numbers at separators and sign changes. Lengths get
 * their unit scale from absoluteUnitFactor, and keywords map to small integer codes. url(#...)
 * references, preserveAspectRatio and HTML element names are matched by hand. Many results are
 * rounded to float precision, and the only shared state is tables built once in function-local
 * statics.
 */
#include "Shared/SVG/ODSVGUtils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "Platform/Format.h"
#include "Platform/Numbers.h"

namespace {

// The bytes that may appear inside a number; every other byte separates numbers.
bool isNumberCharacter(char c)
{
  return (c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '+' || c == '-' || c == '.';
}

std::string lowerCased(std::string_view text)
{
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return result;
}

// Rounds through float, so 0.1 comes back as the float nearest 0.1.
double singlePrecision(double value)
{
  return static_cast<double>(static_cast<float>(value));
}

// The position is the blend-mode code used by both lookups below; 0 is normal.
constexpr std::array<const char*, 16> kBlendModeNames = {
    "normal",     "multiply",   "screen",     "overlay",    "darken",     "lighten",
    "color-dodge", "color-burn", "soft-light", "hard-light", "difference", "exclusion",
    "hue",        "saturation", "color",      "luminosity"};

}  // namespace

namespace {

// The next number at or after `position`: separators (every byte that is no number character)
// are skipped, and the number ends at a separator, at the end of the text, before a sign that
// does not follow an exponent letter, or before a second decimal point. `position` ends after
// the number; nullopt when only separators remain.
std::optional<double> scanNextFloat(std::string_view text, std::size_t& position)
{
  const std::size_t length = text.size();
  while (position < length && !isNumberCharacter(text[position])) {
    ++position;
  }
  if (position == length) {
    return std::nullopt;
  }
  const std::size_t start = position;
  bool hasPoint = false;
  // Traces: "10-5" ends before '-' and gives 10 then -5. "1e-5" stays one number because the sign
  // follows 'e'. "1.5.5" ends before the second point and gives 1.5 then .5.
  for (std::size_t i = start; i < length; ++i) {
    const char c = text[i];
    const bool hadPoint = hasPoint;
    if (c == '.') {
      hasPoint = true;
    }
    bool ends = i + 1 == length;
    if (!ends) {
      const char next = text[i + 1];
      ends = !isNumberCharacter(next) || ((next == '+' || next == '-') && c != 'e' && c != 'E') ||
             (next == '.' && hadPoint);
    }
    if (ends) {
      position = i + 1;
      return pf::doubleValue(text.substr(start, i + 1 - start));
    }
  }
  position = length;
  return std::nullopt;  // not reached: the last byte always ends the number
}

}  // namespace

std::vector<double> ODSVGUtils::scanFloatsFromString(std::string_view text)
{
  std::vector<double> numbers;
  std::size_t position = 0;
  // Reads until only separators remain, so "0,0 100-50" gives 0, 0, 100, -50, and a text with no
  // numbers gives an empty list.
  while (const std::optional<double> number = scanNextFloat(text, position)) {
    numbers.push_back(*number);
  }
  return numbers;
}

std::vector<double> ODSVGUtils::arcParameters(std::string_view text)
{
  // Sets of seven: rx ry rotation large-arc sweep x y. A flag is the one character 0 or 1, so
  // compact data such as "a1 1 0 00 10 10" or "a5 5 0 1110 10" still reads; any other text in a
  // flag's place is read as a number, as elsewhere.
  constexpr std::size_t kSet = 7;
  std::vector<double> numbers;
  std::size_t position = 0;
  for (;;) {
    // The slot is counted modulo seven, so the flag rule applies in every set of a repeated arc
    // command, not only the first.
    const std::size_t slot = numbers.size() % kSet;
    if (slot == 3 || slot == 4) {
      while (position < text.size() && !isNumberCharacter(text[position])) {
        ++position;
      }
      // If the flag's place starts with anything but 0 or 1, say "2" or ".5", the general scanner
      // below reads it.
      if (position < text.size() && (text[position] == '0' || text[position] == '1')) {
        numbers.push_back(text[position] == '1' ? 1.0 : 0.0);
        ++position;
        continue;
      }
    }
    const std::optional<double> number = scanNextFloat(text, position);
    if (!number) {
      break;
    }
    numbers.push_back(*number);
  }
  return numbers;
}

std::vector<double> ODSVGUtils::commandParameters(std::string_view text)
{
  return scanFloatsFromString(text);
}

std::vector<double> ODSVGUtils::commandParameters(double number)
{
  return {singlePrecision(number)};
}

int ODSVGUtils::windingRuleForString(std::string_view text)
{
  // Only exact, case-sensitive words count: "evenodd" gives 1, "inherit" 2, and every other text,
  // "nonzero" included, 0.
  if (text == "evenodd") {
    return 1;
  }
  return text == "inherit" ? 2 : 0;
}

int ODSVGUtils::lineJoinStyleForString(std::string_view text)
{
  // "round" gives 2, "bevel" 3, "inherit" 4; "miter" and any unknown word give 1.
  if (text == "round") {
    return 2;
  }
  if (text == "bevel") {
    return 3;
  }
  return text == "inherit" ? 4 : 1;
}

int ODSVGUtils::lineCapStyleForString(std::string_view text)
{
  // Same codes as line joins, with "square" in the place of bevel; "butt" and unknown words give
  // 1.
  if (text == "round") {
    return 2;
  }
  if (text == "square") {
    return 3;
  }
  return text == "inherit" ? 4 : 1;
}

int ODSVGUtils::unitTypeForString(std::string_view text)
{
  // Only the exact "userSpaceOnUse" gives 0; objectBoundingBox and anything else give 1.
  return text == "userSpaceOnUse" ? 0 : 1;
}

int ODSVGUtils::fontWeightTraitForString(std::string_view text, double* weight)
{
  // A null weight pointer skips the numeric read. The weight is the text's numeric value, while
  // only the word "bold" returns 2, so "700" sets the weight to 700 and returns 1.
  if (weight) {
    *weight = pf::doubleValue(text);
  }
  return text == "bold" ? 2 : 1;
}

int ODSVGUtils::fontStyleStringForString(std::string_view text)
{
  // "oblique" and "normal" both give 1; only "italic" gives 4.
  return text == "italic" ? 4 : 1;
}

int ODSVGUtils::blendModeForString(std::string_view text)
{
  // Case-insensitive: "Multiply" gives 1. An unknown name gives 0, the same as "normal".
  const std::string lower = lowerCased(text);
  for (std::size_t i = 0; i < kBlendModeNames.size(); ++i) {
    if (lower == kBlendModeNames[i]) {
      return static_cast<int>(i);
    }
  }
  return 0;
}

std::optional<std::string> ODSVGUtils::mixBlendingModeForBlendMode(int blendMode)
{
  // Code 0 (normal) gives nullopt, just as an out-of-range code does; 1 gives "multiply".
  if (blendMode < 1 || blendMode > 15) {
    return std::nullopt;
  }
  return std::string(kBlendModeNames[static_cast<std::size_t>(blendMode)]);
}

std::optional<std::string> ODSVGUtils::defURL(std::string_view text)
{
  // The first "url", an optional white-space character, "(", an optional white-space
  // character, "#", then the shortest text up to ")". Scanned by hand: linear in the text.
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  // A "url" that fails to match, such as "url(x)" or "url  (#a)" with two spaces, moves the search
  // to the next "url" after it.
  for (std::size_t at = text.find("url"); at != std::string_view::npos; at = text.find("url", at + 1)) {
    std::size_t i = at + 3;
    if (i < text.size() && isSpace(text[i])) {
      ++i;
    }
    if (i >= text.size() || text[i] != '(') {
      continue;
    }
    ++i;
    if (i < text.size() && isSpace(text[i])) {
      ++i;
    }
    // CSS allows the reference in quotes: url('#a') and url("#a").
    const char quote = i < text.size() && (text[i] == '\'' || text[i] == '"') ? text[i] : '\0';
    if (quote != '\0') {
      ++i;
    }
    if (i >= text.size() || text[i] != '#') {
      continue;
    }
    ++i;
    // The reference text stops at ")" (or its closing quote) and may not run over a line end.
    std::size_t end = i;
    while (end < text.size() && text[end] != ')' && text[end] != '\n' && text[end] != '\r' &&
           (quote == '\0' || text[end] != quote)) {
      ++end;
    }
    if (quote != '\0') {
      // A quoted reference needs its closing quote, then optional spaces, then ')': url( '#a' )
      // gives "a".
      if (end >= text.size() || text[end] != quote) {
        continue;
      }
      std::size_t close = end + 1;
      while (close < text.size() && isSpace(text[close])) {
        ++close;
      }
      if (close < text.size() && text[close] == ')') {
        return std::string(text.substr(i, end - i));
      }
      continue;
    }
    // Unquoted: trailing spaces before ')' are trimmed, so "url(#grad )" gives "grad"; a line
    // break before ')' fails this match.
    if (end < text.size() && text[end] == ')') {
      std::size_t last = end;
      while (last > i && isSpace(text[last - 1])) {
        --last;
      }
      return std::string(text.substr(i, last - i));
    }
  }
  return std::nullopt;
}

std::vector<double> ODSVGUtils::parseViewBox(std::string_view text)
{
  return scanFloatsFromString(text);
}

std::optional<pf::AffineTransform> ODSVGUtils::viewBoxTransform(const pf::Rect& viewBox, pf::Size size,
                                                                 std::string_view preserveAspectRatio)
{
  // Non-finite or empty boxes and sizes give nullopt, so no scale below divides by zero.
  if (!viewBox.isFinite() || !(viewBox.size.width > 0.0) || !(viewBox.size.height > 0.0) || !(size.width > 0.0) ||
      !(size.height > 0.0)) {
    return std::nullopt;
  }
  const std::string text = lowerCased(preserveAspectRatio);
  double scaleX = size.width / viewBox.width();
  double scaleY = size.height / viewBox.height();
  // Where the box goes along each axis: 0 at the start, 0.5 in the middle, 1 at the end.
  double alignX = 0.5;
  double alignY = 0.5;
  // With "none", the two scales stay separate and fill the size exactly. Otherwise one scale is
  // used: the larger for "slice", the smaller for meet or no value. The alignment defaults to the
  // middle, and keywords are found as substrings of the lowercased text.
  if (text.find("none") == std::string::npos) {
    const double scale = text.find("slice") != std::string::npos ? std::max(scaleX, scaleY) : std::min(scaleX, scaleY);
    scaleX = scale;
    scaleY = scale;
    if (text.find("xmin") != std::string::npos) {
      alignX = 0.0;
    } else if (text.find("xmax") != std::string::npos) {
      alignX = 1.0;
    }
    if (text.find("ymin") != std::string::npos) {
      alignY = 0.0;
    } else if (text.find("ymax") != std::string::npos) {
      alignY = 1.0;
    }
  }
  // Example: viewBox 0 0 100 50 into 200 by 200 with xMidYMid: the scales are 2 and 4, meet picks
  // 2, and the scaled box is 200 by 100. The y offset is (200 - 100) * 0.5 = 50, centring it.
  const pf::AffineTransform transform =
      pf::AffineTransform::translation((size.width - viewBox.size.width * scaleX) * alignX - viewBox.origin.x * scaleX,
                                       (size.height - viewBox.size.height * scaleY) * alignY - viewBox.origin.y * scaleY)
          .scaled(scaleX, scaleY);
  // A box with a huge origin or scale can still overflow; a non-finite result gives nullopt.
  if (!transform.isFinite()) {
    return std::nullopt;
  }
  return transform;
}

double ODSVGUtils::absoluteUnitFactor(std::string_view length)
{
  // Walks past the number (white space, sign, digits and points, exponent) and takes the rest as
  // the unit.
  std::size_t i = 0;
  const auto digitAt = [&length](std::size_t at) { return at < length.size() && length[at] >= '0' && length[at] <= '9'; };
  while (i < length.size() && (length[i] == ' ' || length[i] == '\t' || length[i] == '\n' || length[i] == '\r')) {
    ++i;
  }
  if (i < length.size() && (length[i] == '+' || length[i] == '-')) {
    ++i;
  }
  while (digitAt(i) || (i < length.size() && length[i] == '.')) {
    ++i;
  }
  // An exponent needs a digit after its letter and sign, so that "2em" keeps its unit.
  if (i < length.size() && (length[i] == 'e' || length[i] == 'E')) {
    const std::size_t digits = (i + 1 < length.size() && (length[i + 1] == '+' || length[i + 1] == '-')) ? i + 2 : i + 1;
    if (digitAt(digits)) {
      i = digits;
      while (digitAt(i)) {
        ++i;
      }
    }
  }
  // Unit matching is case-insensitive and ignores trailing white space: "3MM " gives 96 / 25.4.
  std::string unit = lowerCased(length.substr(i));
  while (!unit.empty() && (unit.back() == ' ' || unit.back() == '\t' || unit.back() == '\n' || unit.back() == '\r')) {
    unit.pop_back();
  }
  if (unit == "in") {
    return 96.0;
  }
  if (unit == "cm") {
    return 96.0 / 2.54;
  }
  if (unit == "mm") {
    return 96.0 / 25.4;
  }
  if (unit == "pt") {
    return 96.0 / 72.0;
  }
  if (unit == "pc") {
    return 16.0;
  }
  // The font-relative units at the default font size, 12 pixels (an x-height of half of it),
  // which the lengths read here do not look up.
  if (unit == "em") {
    return kDefaultFontPixels;
  }
  if (unit == "ex") {
    return kDefaultFontPixels / 2.0;
  }
  // px, a bare number, a percentage and any unknown unit all give 1.
  return 1.0;
}

double ODSVGUtils::userUnitsOfLength(std::string_view length)
{
  // "1in" gives 96, "12pt" gives 16.
  return static_cast<double>(static_cast<float>(pf::doubleValue(length))) * absoluteUnitFactor(length);
}

double ODSVGUtils::floatValue(std::string_view text, double fallBackForPercent)
{
  const double value = singlePrecision(pf::doubleValue(text));
  // Any '%' in the text makes it a percentage of the fallback: "50%" with 300 gives 150.
  if (text.find('%') != std::string_view::npos) {
    return value * (fallBackForPercent / 100.0);
  }
  return value * absoluteUnitFactor(text);
}

double ODSVGUtils::floatValue(std::string_view text)
{
  // "inherit" returns a fixed negative marker instead of a parsed value.
  if (text == "inherit") {
    return -99.9999991;
  }
  return singlePrecision(pf::doubleValue(text));
}

int ODSVGUtils::typeForCommandString(std::string_view letter)
{
  // Any lowercase ASCII letter gives 1 (a relative command in SVG path data), otherwise 0: "m"
  // gives 1, "M" 0.
  for (const char c : letter) {
    if (c >= 'a' && c <= 'z') {
      return 1;
    }
  }
  return 0;
}

double ODSVGUtils::angleBetweenPointA(pf::Point a, pf::Point b)
{
  const float lengthA = std::sqrt(static_cast<float>(a.x) * static_cast<float>(a.x) +
                                  static_cast<float>(a.y) * static_cast<float>(a.y));
  const float lengthB = std::sqrt(static_cast<float>(b.x) * static_cast<float>(b.x) +
                                  static_cast<float>(b.y) * static_cast<float>(b.y));
  // The lengths are taken at float precision, and the cosine is rounded to float before acos.
  const float cosine = static_cast<float>((a.x * b.x + a.y * b.y) / (static_cast<double>(lengthA) * lengthB));
  double result = std::acos(cosine);
  // The sign comes from the cross product a.x*b.y - a.y*b.x: a=(1,0), b=(0,1) gives +π/2, and
  // swapping them gives -π/2.
  if (a.y * b.x > a.x * b.y) {
    result = -result;
  }
  return result;
}

std::optional<pf::Path> ODSVGUtils::newCGPathFromBezierPath(const pf::Path& path)
{
  if (path.isEmpty()) {
    return std::nullopt;
  }
  pf::Path result;
  bool closed = true;
  // Each element is copied as it is; `closed` records whether the last drawing element was
  // followed by a close.
  for (const pf::PathElementView element : path.elements()) {
    switch (element.type) {
      case pf::PathElementType::MoveTo:
        result.moveTo(element.points[0]);
        break;
      case pf::PathElementType::LineTo:
        result.lineTo(element.points[0]);
        closed = false;
        break;
      case pf::PathElementType::QuadCurveTo:
        result.quadCurveTo(element.points[0], element.points[1]);
        closed = false;
        break;
      case pf::PathElementType::CurveTo:
        result.curveTo(element.points[0], element.points[1], element.points[2]);
        closed = false;
        break;
      case pf::PathElementType::CloseSubpath:
        result.closeSubpath();
        closed = true;
        break;
    }
  }
  // An open last subpath gets a close, so M0,0 L10,0 L10,10 comes back as a triangle; a path of
  // bare moves gets none.
  if (!closed) {
    result.closeSubpath();
  }
  return result;
}

pf::Path ODSVGUtils::newFlippedCGPath(const pf::Path& path)
{
  const std::optional<pf::Rect> box = path.bounds();
  // A path without bounds flips without a shift.
  const double height = box ? box->height() : 0.0;
  // A translation by (0, h) followed by a flip of the y axis: (x, y) -> (x, -(y + h)).
  return path.transformed(pf::AffineTransform(1, 0, 0, -1, 0, -height));
}

const std::vector<std::string>& ODSVGCommonHTMLElementNames()
{
  static const std::vector<std::string> names = {
      "a",        "abbr",     "acronym",    "address",  "applet",   "embed",      "object",   "area",
      "article",  "aside",    "audio",      "b",        "base",     "basefont",   "bdi",      "bdo",
      "big",      "blockquote", "body",     "br",       "button",   "canvas",     "caption",  "center",
      "cite",     "code",     "col",        "colgroup", "datalist", "dd",         "del",      "details",
      "dfn",      "dialog",   "dir",        "ul",       "div",      "dl",         "dt",       "em",
      "fieldset", "figcaption", "figure",   "font",     "footer",   "form",       "frame",    "frameset",
      "h1",       "h6",       "head",       "header",   "hr",       "html",       "i",        "iframe",
      "img",      "input",    "ins",        "kbd",      "label",    "legend",     "li",       "link",
      "main",     "map",      "mark",       "menu",     "menuitem", "meta",       "meter",    "nav",
      "noframes", "noscript", "ol",         "optgroup", "option",   "output",     "p",        "param",
      "picture",  "pre",      "progress",   "q",        "rp",       "rt",         "ruby",     "s",
      "samp",     "script",   "section",    "select",   "small",    "source",     "video",    "span",
      "strike",   "strong",   "style",      "sub",      "summary",  "sup",        "table",    "tbody",
      "td",       "template", "textarea",   "tfoot",    "th",       "thead",      "time",     "title",
      "tr",       "track",    "tt",         "u",        "var",      "wbr"};
  return names;
}

bool ODSVGIsCommonHTMLElementName(std::string_view name)
{
  // Built once from the list; lookups are lowercased, so "DIV" matches.
  static const std::unordered_set<std::string> lookup(ODSVGCommonHTMLElementNames().begin(),
                                                      ODSVGCommonHTMLElementNames().end());
  return lookup.count(lowerCased(name)) != 0;
}

std::string ODSVGShortFloatString(double number)
{
  return pf::format("%g", number);
}

std::string ODSVGShortFloatStringWithPrecision(long precision, double number)
{
  // Precision is held to 0 to 40 digits.
  const std::string text = pf::formatF(number, static_cast<int>(std::clamp(precision, 0L, 40L)));
  const double value = pf::doubleValue(text);
  const long long whole = pf::saturatingCast<long long>(value);
  // When the rounded value is a whole number at float precision, the integer is written: precision
  // 2 turns 3.004 into "3.00" and then "3", while 2.5 stays "2.50".
  if (static_cast<float>(value) == static_cast<float>(whole)) {
    return pf::format("%ld", whole);
  }
  return text;
}

bool ODSVGIsLegalCommandCharacter(char16_t character)
{
  // The twenty SVG path command letters, in both cases.
  switch (character) {
    case u'M': case u'm': case u'Z': case u'z': case u'L': case u'l': case u'H': case u'h':
    case u'V': case u'v': case u'C': case u'c': case u'S': case u's': case u'Q': case u'q':
    case u'T': case u't': case u'A': case u'a':
      return true;
    default:
      return false;
  }
}

double angle(double ax, double ay, double bx, double by)
{
  return ODSVGUtils::angleBetweenPointA({ax, ay}, {bx, by});
}

double ratio(double ax, double ay, double bx, double by)
{
  // The cosine of the angle between the two vectors, with the lengths at float precision: (1,0)
  // and (0,1) give 0.
  const float lengthA = std::sqrt(static_cast<float>(ax) * static_cast<float>(ax) +
                                  static_cast<float>(ay) * static_cast<float>(ay));
  const float lengthB = std::sqrt(static_cast<float>(bx) * static_cast<float>(bx) +
                                  static_cast<float>(by) * static_cast<float>(by));
  return (ax * bx + ay * by) / (static_cast<double>(lengthA) * lengthB);
}

double radians_to_degrees(double radians)
{
  // The factor is 180/π: π/2 gives 90.
  return radians * 57.29577951308232;
}

double degrees_to_radians(double degrees)
{
  return degrees / 180.0 * 3.141592653589793;
}

double magnitude(double x, double y)
{
  // Computed in float: (3,4) gives 5.
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  return std::sqrt(fx * fx + fy * fy);
}

void ODSVGAddQuadCurveToPoint(pf::Path& path, pf::Point end, pf::Point control)
{
  const std::optional<pf::Point> current = path.currentPoint();
  // Without a current point there is nothing to start from, so the path is left unchanged.
  if (!current) {
    return;
  }
  // A quadratic curve is drawn as a cubic whose controls lie two thirds of the way from each end
  // to the quadratic control: start (0,0), control (3,3), end (6,0) gives controls (2,2) and
  // (4,2).
  constexpr double k = 0.6666666666666666;
  const pf::Point start = *current;
  const pf::Point control1(start.x + k * (control.x - start.x), start.y + k * (control.y - start.y));
  const pf::Point control2(end.x + k * (control.x - end.x), end.y + k * (control.y - end.y));
  path.curveTo(control1, control2, end);
}

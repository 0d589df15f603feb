/*
 * Converts SVG and CSS colour text to pf::Color and back. colorFromString trims and lowercases its
 * input, then tries in turn: the name table, the clear-colour words, the rgb and hsl functional
 * forms, hex with alpha, and finally plain hex through colorFromHEXString. The functional forms
 * are split by colorArguments, and hsl values go through ODSVGColorCSSHSLToHSB. The name table is
 * a function-local static built on first use from kNamedColors plus two extra entries; the same
 * array serves index lookups in colorNameFromPredefinedColor. colorStringFromColor works the other
 * way, choosing "none", an rgba() form or hex from the alpha and its flags.
 */
#include "Shared/SVG/ODSVGColor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Format.h"
#include "Platform/Numbers.h"
#include "Shared/SVG/ODSVGUtils.h"

namespace {

// The 147 SVG 1.1 colour keywords in alphabetical order.
constexpr std::pair<const char*, const char*> kNamedColors[] = {
    {"aliceblue", "f0f8ff"},       {"antiquewhite", "faebd7"},  {"aqua", "00ffff"},
    {"aquamarine", "7fffd4"},      {"azure", "f0ffff"},         {"beige", "f5f5dc"},
    {"bisque", "ffe4c4"},          {"black", "000000"},         {"blanchedalmond", "ffebcd"},
    {"blue", "0000ff"},            {"blueviolet", "8a2be2"},    {"brown", "a52a2a"},
    {"burlywood", "deb887"},       {"cadetblue", "5f9ea0"},     {"chartreuse", "7fff00"},
    {"chocolate", "d2691e"},       {"coral", "ff7f50"},         {"cornflowerblue", "6495ed"},
    {"cornsilk", "fff8dc"},        {"crimson", "dc143c"},       {"cyan", "00ffff"},
    {"darkblue", "00008b"},        {"darkcyan", "008b8b"},      {"darkgoldenrod", "b8860b"},
    {"darkgray", "a9a9a9"},        {"darkgreen", "006400"},     {"darkgrey", "a9a9a9"},
    {"darkkhaki", "bdb76b"},       {"darkmagenta", "8b008b"},   {"darkolivegreen", "556b2f"},
    {"darkorange", "ff8c00"},      {"darkorchid", "9932cc"},    {"darkred", "8b0000"},
    {"darksalmon", "e9967a"},      {"darkseagreen", "8fbc8f"},  {"darkslateblue", "483d8b"},
    {"darkslategray", "2f4f4f"},   {"darkslategrey", "2f4f4f"}, {"darkturquoise", "00ced1"},
    {"darkviolet", "9400d3"},      {"deeppink", "ff1493"},      {"deepskyblue", "00bfff"},
    {"dimgray", "696969"},         {"dimgrey", "696969"},       {"dodgerblue", "1e90ff"},
    {"firebrick", "b22222"},       {"floralwhite", "fffaf0"},   {"forestgreen", "228b22"},
    {"fuchsia", "ff00ff"},         {"gainsboro", "dcdcdc"},     {"ghostwhite", "f8f8ff"},
    {"gold", "ffd700"},            {"goldenrod", "daa520"},     {"gray", "808080"},
    {"green", "008000"},           {"greenyellow", "adff2f"},   {"grey", "808080"},
    {"honeydew", "f0fff0"},        {"hotpink", "ff69b4"},       {"indianred", "cd5c5c"},
    {"indigo", "4b0082"},          {"ivory", "fffff0"},         {"khaki", "f0e68c"},
    {"lavender", "e6e6fa"},        {"lavenderblush", "fff0f5"}, {"lawngreen", "7cfc00"},
    {"lemonchiffon", "fffacd"},    {"lightblue", "add8e6"},     {"lightcoral", "f08080"},
    {"lightcyan", "e0ffff"},       {"lightgoldenrodyellow", "fafad2"}, {"lightgray", "d3d3d3"},
    {"lightgreen", "90ee90"},      {"lightgrey", "d3d3d3"},     {"lightpink", "ffb6c1"},
    {"lightsalmon", "ffa07a"},     {"lightseagreen", "20b2aa"}, {"lightskyblue", "87cefa"},
    {"lightslategray", "778899"},  {"lightslategrey", "778899"}, {"lightsteelblue", "b0c4de"},
    {"lightyellow", "ffffe0"},     {"lime", "00ff00"},          {"limegreen", "32cd32"},
    {"linen", "faf0e6"},           {"magenta", "ff00ff"},       {"maroon", "800000"},
    {"mediumaquamarine", "66cdaa"}, {"mediumblue", "0000cd"},   {"mediumorchid", "ba55d3"},
    {"mediumpurple", "9370db"},    {"mediumseagreen", "3cb371"}, {"mediumslateblue", "7b68ee"},
    {"mediumspringgreen", "00fa9a"}, {"mediumturquoise", "48d1cc"}, {"mediumvioletred", "c71585"},
    {"midnightblue", "191970"},    {"mintcream", "f5fffa"},     {"mistyrose", "ffe4e1"},
    {"moccasin", "ffe4b5"},        {"navajowhite", "ffdead"},   {"navy", "000080"},
    {"oldlace", "fdf5e6"},         {"olive", "808000"},         {"olivedrab", "6b8e23"},
    {"orange", "ffa500"},          {"orangered", "ff4500"},     {"orchid", "da70d6"},
    {"palegoldenrod", "eee8aa"},   {"palegreen", "98fb98"},     {"paleturquoise", "afeeee"},
    {"palevioletred", "db7093"},   {"papayawhip", "ffefd5"},    {"peachpuff", "ffdab9"},
    {"peru", "cd853f"},            {"pink", "ffc0cb"},          {"plum", "dda0dd"},
    {"powderblue", "b0e0e6"},      {"purple", "800080"},        {"red", "ff0000"},
    {"rosybrown", "bc8f8f"},       {"royalblue", "4169e1"},     {"saddlebrown", "8b4513"},
    {"salmon", "fa8072"},          {"sandybrown", "f4a460"},    {"seagreen", "2e8b57"},
    {"seashell", "fff5ee"},        {"sienna", "a0522d"},        {"silver", "c0c0c0"},
    {"skyblue", "87ceeb"},         {"slateblue", "6a5acd"},     {"slategray", "708090"},
    {"slategrey", "708090"},       {"snow", "fffafa"},          {"springgreen", "00ff7f"},
    {"steelblue", "4682b4"},       {"tan", "d2b48c"},           {"teal", "008080"},
    {"thistle", "d8bfd8"},         {"tomato", "ff6347"},        {"turquoise", "40e0d0"},
    {"violet", "ee82ee"},          {"wheat", "f5deb3"},         {"white", "ffffff"},
    {"whitesmoke", "f5f5f5"},      {"yellow", "ffff00"},        {"yellowgreen", "9acd32"},
};
// The array's own size is the count; the assertion keeps the index range of
// colorNameFromPredefinedColor at 0..146.
constexpr std::size_t kNamedColorCount = sizeof(kNamedColors) / sizeof(kNamedColors[0]);
static_assert(kNamedColorCount == 147);

// The name table: the keywords, "currentcolor" as black and "rebeccapurple".
const std::unordered_map<std::string, std::string>& colorTable()
{
  // A function-local static is initialised once, on the first call, and the language makes that
  // initialisation thread-safe; afterwards the map is only read.
  static const std::unordered_map<std::string, std::string> table = [] {
    std::unordered_map<std::string, std::string> map;
    for (const auto& [name, hex] : kNamedColors) {
      map.emplace(name, hex);
    }
    // emplace does not replace an existing key, so these two entries count only because no keyword
    // in the array has the same name.
    map.emplace("currentcolor", "000000");
    // The one keyword CSS added since, which other readers of SVG draw too.
    map.emplace("rebeccapurple", "663399");
    return map;
  }();
  return table;
}

bool isBlank(char c)
{
  // ASCII whitespace only; other characters are kept by trimmed.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text)
{
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// Only ASCII A to Z are lowered; other bytes are copied unchanged, so name lookups match keywords
// written in any ASCII case.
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

int hexDigit(char c)
{
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  // -1 marks a non-digit; callers test for a negative result.
  return -1;
}

double component(std::uint32_t value, int shift)
{
  // One byte of the packed value as a share of 255: shift 16 on 0x80FF00 takes 0x80, giving
  // 128/255, about 0.502. The division is done in float precision.
  return static_cast<double>(static_cast<float>((value >> shift) & 0xFFu) / 255.0f);
}

// The arguments of a functional colour, "rgb(100%, 50%, 0%)" or "rgba(255 0 0 / 0.5)": each a
// number and whether a "%" followed it. Commas, blanks, the slash and the parentheses separate.
std::vector<std::pair<double, bool>> colorArguments(std::string_view text)
{
  std::vector<std::pair<double, bool>> arguments;
  // Only the text after the first parenthesis is read, so the function name itself is never taken
  // as an argument.
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) {
    return arguments;
  }
  text.remove_prefix(open + 1);
  const auto separates = [](char c) { return c == ',' || c == '/' || c == '(' || c == ')' || isBlank(c); };
  std::size_t position = 0;
  while (position < text.size()) {
    while (position < text.size() && separates(text[position])) {
      ++position;
    }
    const std::size_t start = position;
    while (position < text.size() && !separates(text[position])) {
      ++position;
    }
    // An empty token can only happen at the end of the text, after trailing separators, so the
    // loop stops there.
    if (position == start) {
      break;
    }
    const std::string_view item = text.substr(start, position - start);
    // The number is read by pf::doubleValue; the flag records whether the token ends in '%', so
    // "50%" gives (doubleValue of "50%", true).
    arguments.emplace_back(pf::doubleValue(item), item.back() == '%');
  }
  return arguments;
}

// "#rgba" and "#rrggbbaa": the colour with its alpha digits, or nothing for any other text.
std::optional<pf::Color> hexColorWithAlpha(std::string_view text)
{
  // The lengths include the '#': five for "#rgba" and nine for "#rrggbbaa". Six- and three-digit
  // hex is left to colorFromHEXString.
  if (text.size() != 5 && text.size() != 9) {
    return std::nullopt;
  }
  if (text.front() != '#' || !ODSVGColor::isHex(text.substr(1))) {
    return std::nullopt;
  }
  std::string digits(text.substr(1));
  if (digits.size() == 4) {
    // Each short digit is doubled: "#f80c" becomes "ff8800cc".
    digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2], digits[3], digits[3]};
  }
  std::uint32_t bits = 0;
  for (const char c : digits) {
    bits = bits * 16 + static_cast<std::uint32_t>(hexDigit(c));
  }
  // The digits pack as red in the top byte down to alpha in the bottom byte, so all four come out
  // of one number.
  return pf::Color::rgb(component(bits, 24), component(bits, 16), component(bits, 8), component(bits, 0));
}

}  // namespace

std::optional<pf::Color> ODSVGColor::colorFromString(std::string_view text)
{
  text = trimmed(text);
  // Text shorter than three characters matches no form; the shortest forms, such as "red" or
  // "#rgb"-style hex without a '#', have three characters.
  if (text.size() < 3) {
    return std::nullopt;
  }
  const std::string lower = lowerCased(text);
  const auto& table = colorTable();
  if (const auto found = table.find(lower); found != table.end()) {
    // Named colours are always opaque.
    return colorFromHEXString(found->second, 1.0);
  }
  // "transparent" is CSS's name for the clear colour: it paints nothing, as "none" does.
  if (lower == "none" || lower == "transparent") {
    return pf::Color::rgb(0, 0, 0, 0);
  }
  const std::string_view prefix = std::string_view(lower).substr(0, 3);
  // Only the first three letters are compared, so "rgba(" and "hsla(" take this branch too, as
  // does any other text starting with those letters.
  if (prefix == "rgb" || prefix == "hsl") {
    const std::vector<std::pair<double, bool>> arguments = colorArguments(lower);
    // Components not given read as 0. A percentage is a share of the component's whole range,
    // so rgb(100%, 0%, 0%) is red and an alpha of 50% is a half.
    auto number = [&](std::size_t index) { return index < arguments.size() ? arguments[index].first : 0.0; };
    auto isPercentage = [&](std::size_t index) { return index < arguments.size() && arguments[index].second; };
    // Components beyond their range are pinned to it, as CSS says.
    const auto unit = [](double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); };
    double alpha = 1.0;
    // Alpha is read only when there are exactly four arguments; three or five leave it at 1.
    if (arguments.size() == 4) {
      alpha = unit(isPercentage(3) ? number(3) / 100.0 : number(3));
    }
    if (prefix == "rgb") {
      const auto channel = [&](std::size_t index) {
        // A plain number is a share of 255 and a percentage a share of 100: "rgb(100%, 50%, 0%)"
        // gives 1, 0.5 and 0, and "rgb(255 0 0)" gives 1, 0 and 0.
        return unit(isPercentage(index) ? number(index) / 100.0 : number(index) / 255.0);
      };
      return pf::Color::rgb(channel(0), channel(1), channel(2), alpha);
    }
    // Hues a whole number of turns apart are the same hue.
    const double hue = std::isfinite(number(0)) ? std::fmod(number(0), 360.0) : 0.0;
    const std::array<double, 3> hsb =
        ODSVGColorCSSHSLToHSB(hue, 100.0 * unit(number(1) / 100.0), 100.0 * unit(number(2) / 100.0));
    return pf::Color::hsb(hsb[0], hsb[1], hsb[2], alpha);
  }
  // Hex with alpha is tried before plain hex, which would otherwise read "#rrggbbaa" as its low 24
  // bits.
  if (std::optional<pf::Color> withAlpha = hexColorWithAlpha(lower)) {
    return withAlpha;
  }
  // The last resort also takes hex without a '#': "abc" is no keyword and is read as aabbcc.
  return colorFromHEXString(lower, 1.0);
}

std::optional<pf::Color> ODSVGColor::colorFromPredefinedColorName(std::string_view name)
{
  const auto& table = colorTable();
  const auto found = table.find(lowerCased(trimmed(name)));
  if (found == table.end()) {
    return std::nullopt;
  }
  return colorFromHEXString(found->second, 1.0);
}

std::optional<pf::Color> ODSVGColor::colorFromHEXString(std::string_view text, double alpha)
{
  // isHex accepts '#' at any position; only a leading one is stripped below, and any later '#'
  // stops the digit reading.
  if (text.empty() || !isHex(text)) {
    return std::nullopt;
  }
  if (text.front() == '#') {
    text.remove_prefix(1);
  }
  std::string digits(text);
  if (digits.size() == 3) {
    // "f80" becomes "ff8800".
    digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  }
  // One unsigned 32-bit number; reading stops at the first non-digit and saturates on
  // overflow, as a hex scanner does.
  std::uint64_t value = 0;
  std::size_t read = 0;
  for (const char c : digits) {
    const int digit = hexDigit(c);
    if (digit < 0) {
      break;
    }
    // Capped at 0xFFFFFFFF after each digit, so long input stays within 32 bits instead of
    // wrapping.
    value = std::min<std::uint64_t>(value * 16 + static_cast<std::uint64_t>(digit), 0xFFFFFFFFull);
    ++read;
  }
  // Nothing read, as with "#" alone or "##", gives no colour.
  if (read == 0) {
    return std::nullopt;
  }
  const auto bits = static_cast<std::uint32_t>(value);
  // Only the low 24 bits are used: "11223344" gives red 0x22, green 0x33 and blue 0x44.
  return pf::Color::rgb(component(bits, 16), component(bits, 8), component(bits, 0), alpha);
}

bool ODSVGColor::isHex(std::string_view text)
{
  for (const char c : text) {
    if (c != '#' && hexDigit(c) < 0) {
      return false;
    }
  }
  return true;
}

bool ODSVGColor::isColor(std::string_view text)
{
  // A check on the prefix only; it does not parse the colour, and names or "hsl(" give false.
  return text.starts_with("#") || text.starts_with("rgb");
}

pf::Color ODSVGColor::changeAlphaOnColor(const pf::Color& color, double alpha)
{
  return color.withAlpha(alpha);
}

std::string ODSVGColor::colorStringFromColor(const pf::Color& color, bool forceHex, bool allowShorthand)
{
  const pf::Color working = computeColorSpace(color);
  // Alpha is taken in hundredths and channels in steps of 255, each converted with
  // pf::saturatingCast.
  const int a = pf::saturatingCast<int>(working.alpha() * 100.0);
  const int r = pf::saturatingCast<int>(working.red() * 255.0);
  const int g = pf::saturatingCast<int>(working.green() * 255.0);
  const int b = pf::saturatingCast<int>(working.blue() * 255.0);
  // Clear colours become "none" unless forceHex is set; forceHex writes hex with no alpha at all.
  if (!forceHex && a == 0) {
    return "none";
  }
  if (!forceHex && a != 100) {
    // Alpha 0.5 gives a = 50 and "rgba(255,0,0,0.5)" for red; %g drops trailing zeros.
    return pf::format("rgba(%d,%d,%d,%g)", r, g, b, static_cast<double>(static_cast<float>(a) / 100.0f));
  }
  if (allowShorthand) {
    const std::string red = pf::format("%02X", r);
    const std::string green = pf::format("%02X", g);
    const std::string blue = pf::format("%02X", b);
    // Shorthand needs both hex digits of every channel to match: FF8800 becomes "#F80", while
    // FF8801 stays six digits.
    if (red[0] == red[1] && green[0] == green[1] && blue[0] == blue[1]) {
      return pf::format("#%c%c%c", red[0], green[0], blue[0]);
    }
  }
  return pf::format("#%02X%02X%02X", r, g, b);
}

std::string ODSVGColor::colorStringFromColor(const pf::Color& color)
{
  return colorStringFromColor(color, false, true);
}

std::optional<std::string> ODSVGColor::colorNameFromPredefinedColor(long index)
{
  if (index < 0 || index >= static_cast<long>(kNamedColorCount)) {
    return std::nullopt;
  }
  // Only the 147 array keywords have indices; "currentcolor" and "rebeccapurple" have none. Index
  // 0 is "aliceblue".
  return std::string(kNamedColors[index].first);
}

std::array<double, 3> ODSVGColorCSSHSLToHSB(double hue, double saturation, double lightness)
{
  const double turns = hue * 0.0027777778450399637;
  // Taking away the floor of the scaled hue leaves its fractional part, so negative hues also land
  // in 0..1.
  const double wrapped = turns - static_cast<double>(std::floor(static_cast<float>(turns)));
  // Twice the lightness as a share. The lines below give brightness (l2 + s) / 2 and saturation 2s
  // / (l2 + s): lightness 50 and saturation 100 give l2 = 1, t = 1, s = 1, brightness 1 and
  // saturation 1.
  const double l2 = lightness * 0.01 + lightness * 0.01;
  const double t = l2 < 1.0 ? l2 : 2.0 - l2;
  const double s = t * (saturation * 0.01);
  const double brightness = (l2 + s) * 0.5;
  // Zero saturation, or black, gives saturation 0 instead of dividing by zero.
  const double hsbSaturation = s != 0.0 ? 2.0 * s / (l2 + s) : 0.0;
  return {wrapped, hsbSaturation, brightness};
}

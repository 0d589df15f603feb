/*
 * Gives the path readers their byte-string tools: ASCII-only case folding, case-insensitive search
 * and compare, non-overlapping replace, two splitters and a reader of a number at the start of a
 * text. The number reader takes the sign itself, turns the words nan, inf and infinity into those
 * values, and hands the rest to std::from_chars. When from_chars reports a range error,
 * overflows() decides from the decimal exponent of the first significant digit whether the result
 * is an infinity or 0, without converting anything.
 */
#include "Shared/VectorParser/VectorParserText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

char lowerAscii(char c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

// Whether the text starts with the word (any case) not followed by a letter: "inf" but not
// "info".
bool startsWithWord(std::string_view text, std::string_view word)
{
  if (text.size() < word.size()) {
    return false;
  }
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (lowerAscii(text[k]) != word[k]) {
      return false;
    }
  }
  if (text.size() == word.size()) {
    return true;
  }
  // The next character is folded too, so "INFx" is refused just like "infx".
  const char next = lowerAscii(text[word.size()]);
  return !(next >= 'a' && next <= 'z');
}

// For a decimal number that no double holds (from_chars' range error): whether its magnitude
// is too large rather than too small. The decimal exponent of its first significant digit is
// what decides; the exponent text saturates instead of overflowing.
bool overflows(std::string_view number)
{
  std::size_t i = 0;
  long long leadingPlace = 0;  // decimal place of the first significant digit, 0 for the units
  bool significant = false;
  long long integerDigits = 0;
  while (i < number.size() && isDigit(number[i])) {
    if (significant || number[i] != '0') {
      significant = true;
      ++integerDigits;
    }
    ++i;
  }
  if (significant) {
    leadingPlace = integerDigits - 1;
  } else {
    if (i < number.size() && number[i] == '.') {
      ++i;
    }
    long long zeros = 0;
    while (i < number.size() && number[i] == '0') {
      ++zeros;
      ++i;
    }
    leadingPlace = -(zeros + 1);
  }
  // The remaining mantissa digits cannot move the leading place, so they are skipped without being
  // counted.
  while (i < number.size() && (isDigit(number[i]) || number[i] == '.')) {
    ++i;
  }
  long long exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
      negativeExponent = number[i] == '-';
      ++i;
    }
    while (i < number.size() && isDigit(number[i])) {
      // Capping the exponent at 1e9 keeps the multiply from overflowing long long, and the cap is
      // still far past any double's range.
      exponent = std::min(exponent * 10 + (number[i] - '0'), 1000000000LL);
      ++i;
    }
    if (negativeExponent) {
      exponent = -exponent;
    }
  }
  // "1e400" gives 0 + 400 > 0 and so overflows, while "12e-400" gives 1 - 400 and so is too small.
  return leadingPlace + exponent > 0;
}

}  // namespace

std::size_t VectorParserText::findCaseInsensitive(std::string_view text, std::string_view needle, std::size_t from)
{
  if (needle.empty()) {
    return from <= text.size() ? from : std::string_view::npos;
  }
  if (text.size() < needle.size()) {
    return std::string_view::npos;
  }
  const char first = lowerAscii(needle.front());
  // This is the last index where the needle still fits. A `from` past it skips the loop and
  // returns npos, and it also keeps text[i + k] below in range.
  const std::size_t last = text.size() - needle.size();
  for (std::size_t i = from; i <= last; ++i) {
    if (lowerAscii(text[i]) != first) {
      continue;
    }
    std::size_t k = 1;
    while (k < needle.size() && lowerAscii(text[i + k]) == lowerAscii(needle[k])) {
      ++k;
    }
    if (k == needle.size()) {
      return i;
    }
  }
  return std::string_view::npos;
}

bool VectorParserText::equalsCaseInsensitive(std::string_view a, std::string_view b)
{
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) {
      return false;
    }
  }
  return true;
}

std::string VectorParserText::lowercased(std::string_view text)
{
  std::string result(text);
  for (char& c : result) {
    c = lowerAscii(c);
  }
  return result;
}

// The early return leaves the text untouched, with no copy, when `from` never occurs.
void VectorParserText::replaceAll(std::string& text, std::string_view from, std::string_view to)
{
  if (from.empty()) {
    return;
  }
  std::size_t position = text.find(from);
  if (position == std::string::npos) {
    return;
  }
  std::string result;
  result.reserve(text.size());
  std::size_t copied = 0;
  while (position != std::string::npos) {
    result.append(text, copied, position - copied);
    result.append(to);
    // The search resumes after the whole match, so replacing "aa" in "aaa" makes only one
    // replacement.
    copied = position + from.size();
    position = text.find(from, copied);
  }
  result.append(text, copied, std::string::npos);
  text = std::move(result);
}

// "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::string_view> VectorParserText::split(std::string_view text, char separator)
{
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Only spaces and tabs separate pieces, so newlines stay inside them.
std::vector<std::string_view> VectorParserText::splitAtBlanks(std::string_view text)
{
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
      ++i;
    }
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
      ++i;
    }
    if (i > start) {
      pieces.push_back(text.substr(start, i - start));
    }
  }
  return pieces;
}

double VectorParserText::leadingDouble(std::string_view text)
{
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
    ++i;
  }
  bool negative = false;
  // The sign is stripped here and multiplied back in later, because from_chars refuses a leading
  // '+'.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const double sign = negative ? -1.0 : 1.0;
  // The words from_chars would read are no numbers of a file, but a number all the same: they
  // give what they name, so that the reader refuses them rather than drawing them at 0.
  const std::string_view rest = text.substr(i);
  if (startsWithWord(rest, "nan")) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (startsWithWord(rest, "infinity") || startsWithWord(rest, "inf")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  // A lone sign, a lone ".", or text such as "e5" or "px" reads as 0, because from_chars is only
  // called once a digit, or a point followed by a digit, is there.
  if (i >= text.size() || !(isDigit(text[i]) || (text[i] == '.' && i + 1 < text.size() && isDigit(text[i + 1])))) {
    return 0.0;
  }
  double value = 0.0;
  // from_chars stops at the first character outside the number, so "10px" reads 10 and the rest of
  // the text is ignored.
  const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Too small a magnitude is 0; too large one is infinite.
    return overflows(text.substr(i)) ? sign * std::numeric_limits<double>::infinity() : 0.0;
  }
  if (error != std::errc()) {
    return 0.0;
  }
  return sign * value;
}

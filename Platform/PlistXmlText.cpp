/*
 * Converts between the text forms of the XML property list and values: integers, reals and dates
 * are parsed from element text, dates are formatted back, and raw file bytes are identified and
 * converted to UTF-8. Dates go through a proleptic Gregorian day count from the Unix epoch.
 * daysFromCivil serves parsing and civilFromDays serves formatting, while
 * PlistValue::kReferenceDateUnixTime shifts Unix seconds to seconds since the reference date.
 * guessEncoding looks at the start of the file to pick the encoding that toUtf8 then converts
 * from, using appendUtf8 for every encoding other than UTF-8.
 */
#include "Platform/PlistXmlText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Platform/Numbers.h"
#include "Platform/PlistValue.h"

namespace pf::plist_detail {

namespace {

// Folds only ASCII A-Z to lower case by adding 32; bytes of 0x80 and up must match exactly, which
// suffices for the ASCII names compared here.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) {
      return false;
    }
  }
  return true;
}

// ---- Calendar (proleptic Gregorian, UTC) ----

// Days from 1970-01-01 to the given civil date.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
  // Counts years from March so the leap day falls last: January and February belong to the
  // previous year. Example 1970-01-01: year becomes 1969, era 4, yearOfEra 369, dayOfYear 306,
  // dayOfEra 135080, and 4*146097+135080-719468 gives 0.
  year -= month <= 2 ? 1 : 0;
  // Floor division by 400 for negative years keeps yearOfEra within 0-399; 146097 is the number of
  // days in 400 Gregorian years.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // Maps March to 0 through February to 11; (153*m+2)/5 is the number of days before month m of
  // the March-based year.
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

CivilDate civilFromDays(std::int64_t days)
{
  // Inverse of daysFromCivil: moves the epoch to the March-based year 0, then splits the days into
  // 400-year eras. Example 0: dayOfEra 135080, yearOfEra 369, dayOfYear 306, mp 10, giving month
  // 1, day 1 and year 369+1600+1 = 1970.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days counted so far in the era so that one division by 365 gives the year
  // within it.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Whether the XML declaration at the start of `bytes` names Latin-1 as the encoding.
bool declaresLatin1(std::string_view bytes)
{
  if (bytes.size() < 6 || bytes.substr(0, 5) != "<?xml" || !isXmlBlank(bytes[5])) {
    return false;
  }
  // Stops at the first '?', which ends the declaration, so nothing after it is taken for the
  // encoding.
  for (std::size_t i = 6; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == '?') {
      return false;
    }
    if (bytes[i] != 'e' || bytes[i + 1] != 'n') {
      continue;
    }
    // The version comes before the encoding and cannot hold "en": this is the encoding.
    std::size_t at = i;
    // Any other word at the first "en" means no encoding is read from the declaration.
    if (bytes.substr(at, 8) != "encoding") {
      return false;
    }
    at += 8;
    while (at < bytes.size() && isXmlBlank(bytes[at])) {
      ++at;
    }
    if (at >= bytes.size() || bytes[at] != '=') {
      return false;
    }
    ++at;
    while (at < bytes.size() && isXmlBlank(bytes[at])) {
      ++at;
    }
    // Either quote is accepted; the one found opens the value and must also close it, as in
    // encoding='ISO-8859-1'.
    const char quote = at < bytes.size() && bytes[at] == '"' ? '"' : '\'';
    if (at >= bytes.size() || bytes[at] != quote) {
      return false;
    }
    const std::size_t start = ++at;
    while (at < bytes.size() && isNameChar(static_cast<unsigned char>(bytes[at]))) {
      ++at;
    }
    if (at >= bytes.size() || bytes[at] != quote) {
      return false;
    }
    const std::string_view name = bytes.substr(start, at - start);
    // Only these two names, in any ASCII case, count; any other declared encoding leaves
    // guessEncoding answering UTF-8.
    return equalsIgnoringCase(name, "iso-8859-1") || equalsIgnoringCase(name, "latin1");
  }
  return false;
}

}  // namespace

std::string_view trimmed(std::string_view text)
{
  // Strips only the four XML blank characters; any other whitespace stays and makes the number
  // parsers fail.
  while (!text.empty() && isXmlBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isXmlBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<std::int64_t> parseInteger(std::string_view text)
{
  text = trimmed(text);
  bool negative = false;
  // One sign is taken here because from_chars for an unsigned type accepts neither '+' nor '-'; a
  // second sign makes the parse fail.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // Requiring more than two characters leaves a bare "0x" as decimal text, which then fails on the
  // 'x'. Example "-0x10" reads 16 in base 16, then becomes -16.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t magnitude = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // On overflow from_chars still moves ptr past every digit, so an overlong number reaches the
  // saturation below rather than failing here; no digits at all fails.
  if (text.empty() || result.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  // Values beyond the signed 64-bit range saturate.
  constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (result.ec == std::errc::result_out_of_range || magnitude > top + (negative ? 1 : 0)) {
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  if (negative) {
    // Magnitude top+1 is allowed only when negative and maps straight to the minimum, which
    // negating an int64_t cannot produce, as for "-9223372036854775808".
    return magnitude == top + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  return static_cast<std::int64_t>(magnitude);
}

std::optional<double> parseReal(std::string_view text)
{
  text = trimmed(text);
  // Special values are matched before parseDouble, in any ASCII case, so "NaN", "-Infinity" and
  // the writer's "+infinity" all read back.
  if (equalsIgnoringCase(text, "nan") || equalsIgnoringCase(text, "+nan") || equalsIgnoringCase(text, "-nan")) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  for (std::string_view name : {"inf", "+inf", "infinity", "+infinity"}) {
    if (equalsIgnoringCase(text, name)) {
      return std::numeric_limits<double>::infinity();
    }
  }
  for (std::string_view name : {"-inf", "-infinity"}) {
    if (equalsIgnoringCase(text, name)) {
      return -std::numeric_limits<double>::infinity();
    }
  }
  double value = 0.0;
  if (!parseDouble(text, value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> parseDate(std::string_view text)
{
  text = trimmed(text);
  // values holds year, month, day, hour, minute and second; separators[i] must follow field i,
  // with nothing required after the seconds.
  int values[6] = {};
  const char separators[6] = {'-', '-', 'T', ':', ':', '\0'};
  const char* cursor = text.data();
  const char* end = text.data() + text.size();
  bool negativeYear = false;
  // A leading '-' marks a year before year 0 and is removed here so that from_chars reads only the
  // year's digits.
  if (cursor < end && *cursor == '-') {
    negativeYear = true;
    ++cursor;
  }
  for (int i = 0; i < 6; ++i) {
    // Each field needs at least one digit; from_chars for int takes a '-' of its own, which the
    // range check below rejects for month through second.
    const auto result = std::from_chars(cursor, end, values[i]);
    if (result.ec != std::errc() || result.ptr == cursor) {
      return std::nullopt;
    }
    cursor = result.ptr;
    if (separators[i] != '\0') {
      if (cursor >= end || *cursor != separators[i]) {
        return std::nullopt;
      }
      ++cursor;
    }
  }
  double fraction = 0.0;
  // The fraction of a second is whatever run of digits follows the '.', possibly none.
  if (cursor < end && *cursor == '.') {
    const char* digits = cursor;
    ++cursor;
    while (cursor < end && *cursor >= '0' && *cursor <= '9') {
      ++cursor;
    }
    // digits starts at the point: "0" and ".25" read as a plain number.
    std::string fractionText = "0";
    fractionText.append(digits, cursor);
    if (!parseDouble(fractionText, fraction)) {
      return std::nullopt;
    }
  }
  // The 'Z' is optional; without it the time is still read as UTC.
  if (cursor < end && *cursor == 'Z') {
    ++cursor;
  }
  if (cursor != end) {
    return std::nullopt;
  }
  const int month = values[1];
  const int day = values[2];
  // Hour 24 and second 60 pass this check and carry into the next day or minute through the sum
  // below.
  if (month < 1 || month > 12 || day < 1 || day > 31 || values[3] < 0 || values[3] > 24 || values[4] < 0 ||
      values[4] > 59 || values[5] < 0 || values[5] > 60) {
    return std::nullopt;
  }
  const std::int64_t year = negativeYear ? -static_cast<std::int64_t>(values[0]) : values[0];
  const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Example 2001-01-01T00:00:00Z: days is 11323, so unixSeconds is 978307200 before the
  // reference-date shift.
  const double unixSeconds = static_cast<double>(days) * 86400.0 + values[3] * 3600.0 + values[4] * 60.0 +
                             values[5] + fraction;
  return unixSeconds - PlistValue::kReferenceDateUnixTime;
}

std::string formatDate(double secondsSinceReferenceDate)
{
  // Floor rather than truncation, so a time before the epoch moves to the earlier second and
  // fractions are dropped.
  double unixSeconds = std::floor(secondsSinceReferenceDate + PlistValue::kReferenceDateUnixTime);
  // Keep the year within four digits either way; the XML form has no room for more.
  constexpr double kLowest = -62135596800.0;  // 0001-01-01
  constexpr double kHighest = 253402300799.0; // 9999-12-31 23:59:59
  // Written as !(>=) so that a NaN, which fails every comparison, is clamped to the lowest date
  // too; minus infinity lands there and plus infinity at the highest.
  if (!(unixSeconds >= kLowest)) {
    unixSeconds = kLowest;
  }
  if (unixSeconds > kHighest) {
    unixSeconds = kHighest;
  }
  const auto total = static_cast<std::int64_t>(unixSeconds);
  std::int64_t days = total / 86400;
  // Division truncates toward zero, so a negative remainder is moved into the previous day.
  // Example -1 second: days 0 and rest -1 become days -1 and rest 86399, written
  // 1969-12-31T23:59:59Z.
  std::int64_t rest = total % 86400;
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  const CivilDate date = civilFromDays(days);
  // After the clamping the year has at most four digits, well within the buffer.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(date.year),
                date.month, date.day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return buffer;
}

void appendUtf8(std::uint32_t c, std::string& out)
{
  // Example U+00E9: 0xC0|0x03 and 0x80|0x29 give the bytes C3 A9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

TextEncoding guessEncoding(std::string_view bytes)
{
  // With fewer than four bytes none of the tests below is tried, not even the two-byte UTF-16
  // ones.
  if (bytes.size() < 4) {
    return TextEncoding::Utf8;
  }
  const auto d0 = static_cast<unsigned char>(bytes[0]);
  const auto d1 = static_cast<unsigned char>(bytes[1]);
  const auto d2 = static_cast<unsigned char>(bytes[2]);
  const auto d3 = static_cast<unsigned char>(bytes[3]);
  // UTF-32 is tested before UTF-16 because the UTF-32 little-endian mark FF FE 00 00 also begins
  // with the UTF-16 little-endian mark FF FE. Without a mark, the zero bytes around '<' give the
  // width and byte order.
  if ((d0 == 0 && d1 == 0 && d2 == 0xFE && d3 == 0xFF) || (d0 == 0 && d1 == 0 && d2 == 0 && d3 == '<')) {
    return TextEncoding::Utf32BigEndian;
  }
  if ((d0 == 0xFF && d1 == 0xFE && d2 == 0 && d3 == 0) || (d0 == '<' && d1 == 0 && d2 == 0 && d3 == 0)) {
    return TextEncoding::Utf32LittleEndian;
  }
  if ((d0 == 0xFE && d1 == 0xFF) || (d0 == 0 && d1 == '<')) {
    return TextEncoding::Utf16BigEndian;
  }
  if ((d0 == 0xFF && d1 == 0xFE) || (d0 == '<' && d1 == 0)) {
    return TextEncoding::Utf16LittleEndian;
  }
  // Latin-1 and UTF-8 share their ASCII bytes, so only the declaration can tell them apart.
  if (declaresLatin1(bytes)) {
    return TextEncoding::Latin1;
  }
  return TextEncoding::Utf8;
}

std::string toUtf8(std::string_view bytes, TextEncoding encoding)
{
  std::string out;
  const auto byte = [&bytes](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  switch (encoding) {
  case TextEncoding::Utf8:
    // UTF-8 is copied as it is; no validity check is made here.
    out.assign(bytes);
    break;
  case TextEncoding::Latin1:
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Each Latin-1 byte is the code point of the same value; bytes 0x80-0xFF become two UTF-8
      // bytes.
      appendUtf8(byte(i), out);
    }
    break;
  case TextEncoding::Utf16BigEndian:
  case TextEncoding::Utf16LittleEndian: {
    const bool big = encoding == TextEncoding::Utf16BigEndian;
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) {
      // Assembles unit i from bytes 2i and 2i+1 in the chosen order.
      return big ? (byte(2 * i) << 8) | byte(2 * i + 1) : byte(2 * i) | (byte(2 * i + 1) << 8);
    };
    out.reserve(units);
    for (std::size_t i = 0; i < units;) {
      const std::uint32_t lead = unit(i);
      // A byte-order mark FEFF is not removed: it is converted like any other character.
      if (lead < 0xD800 || lead >= 0xE000) {
        appendUtf8(lead, out);
        ++i;
      } else if (lead < 0xDC00 && i + 1 < units && unit(i + 1) - 0xDC00 < 0x400) {
        appendUtf8(0x10000 + ((lead & 0x3FF) << 10) + (unit(i + 1) & 0x3FF), out);
        i += 2;
      } else {
        // A trail surrogate alone, or a lead surrogate without a trail after it, is skipped one
        // unit at a time.
        ++i;
      }
    }
    break;
  }
  case TextEncoding::Utf32BigEndian:
  case TextEncoding::Utf32LittleEndian: {
    const bool big = encoding == TextEncoding::Utf32BigEndian;
    out.reserve(bytes.size() / 4);
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      appendUtf8(big ? (byte(i) << 24) | (byte(i + 1) << 16) | (byte(i + 2) << 8) | byte(i + 3)
                     : byte(i) | (byte(i + 1) << 8) | (byte(i + 2) << 16) | (byte(i + 3) << 24),
                 out);
    }
    break;
  }
  }
  return out;
}

}  // namespace pf::plist_detail

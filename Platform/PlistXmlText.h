#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The text of the XML property-list form, shared by its reader and writer: blanks and names as
// XML spells them, the encodings a file may come in, and the text forms of numbers and dates.
namespace pf::plist_detail {

inline bool isXmlBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Letters, '_', ':' and every byte of a multi-byte character start a name.
constexpr bool isNameStart(unsigned char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

constexpr bool isNameChar(unsigned char c)
{
  return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

std::string_view trimmed(std::string_view text);

// Decimal or 0x-hexadecimal, signed; values beyond the 64-bit range saturate.
std::optional<std::int64_t> parseInteger(std::string_view text);
// A decimal real, or nan and inf(inity) in any case with an optional sign.
std::optional<double> parseReal(std::string_view text);
// Seconds since the reference date from "YYYY-MM-DDTHH:MM:SSZ" (fractional seconds allowed).
std::optional<double> parseDate(std::string_view text);
// Whole seconds, as the original platform's XML writer stores dates; years kept to 1-9999.
std::string formatDate(double secondsSinceReferenceDate);

// The bytes of code point `c` in the UTF-8 pattern, for any 32-bit value: values past U+10FFFF
// and surrogates give ill-formed bytes, which the text checks later turn into U+FFFD.
void appendUtf8(std::uint32_t c, std::string& out);

enum class TextEncoding { Utf8, Utf16BigEndian, Utf16LittleEndian, Utf32BigEndian, Utf32LittleEndian, Latin1 };

// The encoding from the byte-order mark, from how "<" or "<?" is spelt, or from the
// declaration; UTF-8 otherwise.
TextEncoding guessEncoding(std::string_view bytes);
// `bytes` in `encoding`, as UTF-8. Unpaired UTF-16 surrogates are left out; an odd last byte
// of UTF-16 or a partial last unit of UTF-32 is ignored.
std::string toUtf8(std::string_view bytes, TextEncoding encoding);

}  // namespace pf::plist_detail

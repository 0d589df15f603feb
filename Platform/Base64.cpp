/*
 * Encodes bytes as padded base64, optionally cut into prefixed lines, and decodes base64 text in
 * the standard or URL alphabet. base64Encoded only wraps appendBase64 into a fresh string. The
 * decoder collects six bits per digit and emits a byte whenever eight are gathered.
 */
#include "Platform/Base64.h"

#include <cstdint>

namespace pf {

void appendBase64(std::string& out, std::span<const std::uint8_t> bytes, std::size_t lineLength,
                  std::string_view linePrefix)
{
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Every started group of three bytes takes four characters: 4 bytes give 8.
  const std::size_t characters = (bytes.size() + 2) / 3 * 4;
  const std::size_t lines = lineLength == 0 ? 0 : (characters + lineLength - 1) / lineLength;
  // One prefix and one line feed are reserved for each line.
  out.reserve(out.size() + characters + lines * (linePrefix.size() + 1));
  std::size_t column = 0;  // characters written on the current line
  const auto put = [&](char c) {
    if (lineLength != 0 && column == 0) {
      out += linePrefix;
    }
    out += c;
    if (lineLength != 0 && ++column == lineLength) {
      out += '\n';
      column = 0;
    }
  };
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Missing bytes read as zero: the single byte 0x4D gives n = 0x4D0000, whose top two sextets
    // are 19 and 16, written "TQ==".
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
    put(alphabet[(n >> 18) & 63]);
    put(alphabet[(n >> 12) & 63]);
    put(left > 1 ? alphabet[(n >> 6) & 63] : '=');
    put(left > 2 ? alphabet[n & 63] : '=');
  }
  // A last line shorter than lineLength still gets its line feed.
  if (column != 0) {
    out += '\n';
  }
}

std::string base64Encoded(std::span<const std::uint8_t> bytes, std::size_t lineLength, std::string_view linePrefix)
{
  std::string encoded;
  appendBase64(encoded, bytes, lineLength, linePrefix);
  return encoded;
}

std::optional<std::vector<std::uint8_t>> base64Decoded(std::string_view text)
{
  const auto digitOf = [](char c) {
    if (c >= 'A' && c <= 'Z') {
      return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
      return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
      return c - '0' + 52;
    }
    if (c == '+' || c == '-') {
      return 62;
    }
    if (c == '/' || c == '_') {
      return 63;
    }
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t accumulator = 0;
  int bits = 0;
  bool padded = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      continue;
    }
    if (c == '=') {
      padded = true;
      continue;
    }
    const int digit = digitOf(c);
    // A digit after '=' makes the whole text refused.
    if (digit < 0 || padded) {
      return std::nullopt;
    }
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(digit);
    bits += 6;
    // Two digits give 12 bits: one byte goes out and 4 bits wait. At most 13 bits are ever
    // pending, so the bits shifted out of the 32-bit accumulator are never needed, and fewer than
    // 8 bits left at the end are dropped.
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xff));
    }
  }
  return bytes;
}

}  // namespace pf

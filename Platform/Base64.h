#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

// `bytes` in base64 (the standard alphabet, padded with '='). With a line length, the text is cut
// into lines of that many characters, each starting with `linePrefix` and ended by a line feed
// (the last one may be shorter); no bytes give no lines.
std::string base64Encoded(std::span<const std::uint8_t> bytes, std::size_t lineLength = 0,
                          std::string_view linePrefix = {});
// The same appended to `out`, without a copy of the text on the side (large pictures in SVG).
void appendBase64(std::string& out, std::span<const std::uint8_t> bytes, std::size_t lineLength = 0,
                  std::string_view linePrefix = {});

// The bytes of base64 `text`: blanks (spaces, tabs, line and page breaks) are skipped, the URL
// alphabet's '-' and '_' are read as '+' and '/', and padding ends the data (only padding and
// blanks may follow it). Nothing when any other character is met.
std::optional<std::vector<std::uint8_t>> base64Decoded(std::string_view text);

}  // namespace pf

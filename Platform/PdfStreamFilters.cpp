// Decoders of the filters a content stream or an object stream may use (Flate, ASCIIHex,
// ASCII85, RunLength, LZW), written for the scan rather than for drawing: each stops at `most`
// bytes of output and sets `cut` when there was more, so a stream that inflates a thousandfold
// costs no more than its allowance; what came out before an error is kept, as poppler keeps it.
// Predictors and the filters of pictures are not undone here (their data holds no operators).

#include "Platform/PdfScanParts.h"

#include <algorithm>

#include <zlib.h>

namespace pf::pdfscan {

// Inflates in 16 KiB chunks and appends each to `out`, so memory grows only with the output kept,
// never past `most`.
std::vector<std::uint8_t> inflateAtMost(std::span<const std::uint8_t> data, std::size_t most, bool& cut)
{
  std::vector<std::uint8_t> out;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    return out;
  }
  stream.next_in = const_cast<Bytef*>(data.data());
  // Only the first uInt-max bytes of the input are handed to zlib; any bytes after that are never
  // read.
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max()));
  std::uint8_t chunk[16384];
  while (true) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    const int status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = sizeof chunk - stream.avail_out;
    // `out.size()` never exceeds `most`, so the subtraction cannot wrap. For example, with most
    // 20000, 16384 bytes already kept and 16384 more produced, only 3616 are kept and `cut` is
    // set.
    if (produced > most - out.size()) {
      out.insert(out.end(), chunk, chunk + (most - out.size()));
      cut = true;
      break;
    }
    out.insert(out.end(), chunk, chunk + produced);
    // Stream end, a data error, or a round that produced nothing all end the loop, and the bytes
    // inflated so far stay in `out`.
    if (status != Z_OK || produced == 0) {
      break;
    }
  }
  inflateEnd(&stream);
  return out;
}

int hexValue(std::uint8_t c)
{
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::vector<std::uint8_t> hexDecoded(std::span<const std::uint8_t> data, std::size_t most, bool& cut)
{
  std::vector<std::uint8_t> out;
  // The first digit of a pair that is still waiting for its second digit, or -1 when no digit is
  // pending.
  int high = -1;
  for (const std::uint8_t c : data) {
    if (c == '>') {
      break;
    }
    const int value = hexValue(c);
    // Any byte that is not a hex digit, white space included, is passed over.
    if (value < 0) {
      continue;
    }
    if (high < 0) {
      high = value;
      continue;
    }
    if (out.size() == most) {
      cut = true;
      return out;
    }
    out.push_back(static_cast<std::uint8_t>(high << 4 | value));
    high = -1;
  }
  // An odd digit count pads the last digit with zero, so "A>" gives 0xA0.
  if (high >= 0 && out.size() < most) {
    out.push_back(static_cast<std::uint8_t>(high << 4));
  }
  return out;
}

std::vector<std::uint8_t> ascii85Decoded(std::span<const std::uint8_t> data, std::size_t most, bool& cut)
{
  std::vector<std::uint8_t> out;
  std::uint32_t group = 0;
  int digits = 0;
  // Writes the top `bytes` bytes of `group` high byte first. It returns false once `most` is
  // reached, and then the caller stops decoding.
  const auto emit = [&](int bytes) {
    for (int i = 0; i < bytes; ++i) {
      if (out.size() == most) {
        cut = true;
        return false;
      }
      out.push_back(static_cast<std::uint8_t>(group >> (24 - 8 * i)));
    }
    return true;
  };
  for (const std::uint8_t c : data) {
    if (c == '~') {
      break;
    }
    // 'z' stands for four zero bytes only at the start of a group; inside a group it is passed
    // over as an invalid byte.
    if (c == 'z' && digits == 0) {
      group = 0;
      if (!emit(4)) {
        return out;
      }
      continue;
    }
    if (c < '!' || c > 'u') {
      continue;
    }
    group = group * 85 + static_cast<std::uint32_t>(c - '!');
    if (++digits == 5) {
      if (!emit(4)) {
        return out;
      }
      group = 0;
      digits = 0;
    }
  }
  // A partial group of n digits is padded with the highest digit (84) and gives n-1 bytes; for
  // example, 3 digits give 2 bytes. A lone leftover digit gives nothing.
  if (digits > 1) {
    for (int i = digits; i < 5; ++i) {
      group = group * 85 + 84;
    }
    emit(digits - 1);
  }
  return out;
}

std::vector<std::uint8_t> runLengthDecoded(std::span<const std::uint8_t> data, std::size_t most, bool& cut)
{
  std::vector<std::uint8_t> out;
  // A length byte of 128 marks the end of the data.
  for (std::size_t at = 0; at < data.size() && data[at] != 128;) {
    const std::uint8_t length = data[at++];
    // Lengths 0..127 copy length+1 literal bytes. Lengths 129..255 repeat the next byte 257-length
    // times, so 255 gives 2 copies and 129 gives 128.
    const std::size_t count = length < 128 ? length + 1u : 257u - length;
    // The whole run is checked against the room left, so a run that does not fit is left out whole
    // rather than cut.
    if (count > most - out.size()) {
      cut = true;
      return out;
    }
    if (length < 128) {
      // A literal run cut short by the end of the data copies only the bytes that are there.
      const std::size_t available = std::min(count, data.size() - at);
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + available));
      at += available;
    } else if (at < data.size()) {
      out.insert(out.end(), count, data[at++]);
    }
  }
  return out;
}

std::vector<std::uint8_t> lzwDecoded(std::span<const std::uint8_t> data, std::size_t most, bool& cut)
{
  std::vector<std::uint8_t> out;
  // Entry i of the table is code 258+i.
  std::vector<std::pair<int, std::uint8_t>> table;  // (prefix code, last byte) of codes from 258
  std::vector<std::uint8_t> entry;
  // Follows the prefix links back to a literal byte, then reverses, so `entry` holds the code's
  // bytes in order.
  const auto expand = [&](int code) {
    entry.clear();
    while (code >= 258) {
      entry.push_back(table[static_cast<std::size_t>(code - 258)].second);
      code = table[static_cast<std::size_t>(code - 258)].first;
    }
    entry.push_back(static_cast<std::uint8_t>(code));
    std::reverse(entry.begin(), entry.end());
  };
  std::uint32_t bits = 0;
  int held = 0;
  int width = 9;
  int previous = -1;
  std::size_t at = 0;
  while (true) {
    while (held < width && at < data.size()) {
      bits = bits << 8 | data[at++];
      held += 8;
    }
    if (held < width) {
      break;
    }
    const int code = static_cast<int>(bits >> (held - width) & ((1u << width) - 1));
    held -= width;
    // Code 256 clears the table and starts over with 9-bit codes.
    if (code == 256) {
      table.clear();
      width = 9;
      previous = -1;
      continue;
    }
    if (code == 257) {
      break;
    }
    const int next = 258 + static_cast<int>(table.size());
    // The first code after the start or after a clear must be a literal byte.
    if (previous < 0) {
      if (code > 255) {
        break;
      }
      expand(code);
    } else if (code < next) {
      expand(code);
      if (next < 4096) {
        table.emplace_back(previous, entry.front());
      }
    } else if (code == next) {
      expand(previous);
      entry.push_back(entry.front());
      if (next < 4096) {
        table.emplace_back(previous, entry.front());
      }
    } else {
      break;
    }
    if (entry.size() > most - out.size()) {
      out.insert(out.end(), entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(most - out.size()));
      cut = true;
      return out;
    }
    out.insert(out.end(), entry.begin(), entry.end());
    previous = code;
    const int size = 258 + static_cast<int>(table.size());
    // The width widens one code before the table fills: at 253 entries the size is 511, size+1
    // reaches 512, and codes become 10 bits. The width never goes above 12.
    width = size + 1 >= 4096 ? 12 : size + 1 >= 2048 ? 12 : size + 1 >= 1024 ? 11 : size + 1 >= 512 ? 10 : 9;
  }
  return out;
}

// Takes full and abbreviated filter names. An unknown filter gives nullopt, so the caller can tell
// it apart from empty output.
std::optional<std::vector<std::uint8_t>> undoneFilter(std::string_view filter, std::span<const std::uint8_t> data,
                                                      std::size_t most, bool& cut)
{
  if (filter == "FlateDecode" || filter == "Fl") {
    return inflateAtMost(data, most, cut);
  }
  if (filter == "ASCIIHexDecode" || filter == "AHx") {
    return hexDecoded(data, most, cut);
  }
  if (filter == "ASCII85Decode" || filter == "A85") {
    return ascii85Decoded(data, most, cut);
  }
  if (filter == "LZWDecode" || filter == "LZW") {
    return lzwDecoded(data, most, cut);
  }
  if (filter == "RunLengthDecode" || filter == "RL") {
    return runLengthDecoded(data, most, cut);
  }
  return std::nullopt;
}

}  // namespace pf::pdfscan

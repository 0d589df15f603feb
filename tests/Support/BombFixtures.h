#pragma once

// Decompression bombs for tests and benchmarks: valid pictures whose files are tiny but decode
// to huge bitmaps. Written a row at a time, so the fixture never exists as a bitmap.

#include <cstdint>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace testsupport {

namespace detail {

inline void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

inline void putPngChunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& data)
{
  putBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  putBigEndian32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace detail

// A valid 1-bit grey PNG of `width` x `height` pixels, all black, not interlaced, its data
// deflated at zlib's best (16,000 x 16,000 pixels in about 31 KB); `dpi` 0 writes no resolution.
inline std::vector<std::uint8_t> flatPngBomb(std::uint32_t width, std::uint32_t height, double dpi = 0.0)
{
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  detail::putBigEndian32(header, width);
  detail::putBigEndian32(header, height);
  header.insert(header.end(), {1, 0, 0, 0, 0});  // depth 1, grey, deflate, adaptive filters, no interlace
  detail::putPngChunk(out, "IHDR", header);
  if (dpi > 0.0) {
    std::vector<std::uint8_t> physical;
    const auto perMetre = static_cast<std::uint32_t>(dpi / 0.0254 + 0.5);
    detail::putBigEndian32(physical, perMetre);
    detail::putBigEndian32(physical, perMetre);
    physical.push_back(1);  // per metre
    detail::putPngChunk(out, "pHYs", physical);
  }
  // Each row: filter byte 0, then zero bytes.
  const std::vector<std::uint8_t> row(1 + (width + 7) / 8, 0);
  std::vector<std::uint8_t> compressed;
  z_stream stream{};
  deflateInit(&stream, Z_BEST_COMPRESSION);
  std::uint8_t buffer[65536];
  for (std::uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    stream.next_in = last ? nullptr : const_cast<Bytef*>(row.data());
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      stream.next_out = buffer;
      stream.avail_out = sizeof buffer;
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      compressed.insert(compressed.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  detail::putPngChunk(out, "IDAT", compressed);
  detail::putPngChunk(out, "IEND", {});
  return out;
}

}  // namespace testsupport

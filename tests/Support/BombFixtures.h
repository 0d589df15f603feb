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

// A valid 1-bit TIFF of `width` x `height` white pixels in one strip of CCITT group 4 (a white row
// below a white row is a single bit: 6,400 x 6,400 pixels in under a kilobyte), little-endian;
// `dpi` 0 writes no resolution.
inline std::vector<std::uint8_t> flatTiffBomb(std::uint32_t width, std::uint32_t height, std::uint32_t dpi = 0)
{
  // The strip: a bit 1 (vertical mode, no change) a row, then two end-of-line codes.
  std::vector<std::uint8_t> strip((height + 24 + 7) / 8, 0);
  const auto setBit = [&strip](std::size_t bit) {
    strip[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
  };
  for (std::size_t bit = 0; bit < height; ++bit) {
    setBit(bit);
  }
  setBit(height + 11);
  setBit(height + 23);
  struct Entry {
    std::uint16_t tag;
    std::uint16_t type;  // 3 short, 4 long, 5 rational
    std::uint32_t value;  // a rational's numerator (its denominator is 1), placed after the directory
  };
  // Width, height, 1 bit, group 4, white is zero, the strip's offset (below), 1 sample, one strip
  // of all the rows, its bytes.
  std::vector<Entry> entries = {{256, 4, width},  {257, 4, height}, {258, 3, 1},
                                {259, 3, 4},      {262, 3, 0},      {273, 4, 0},
                                {277, 3, 1},      {278, 4, height}, {279, 4, static_cast<std::uint32_t>(strip.size())}};
  if (dpi > 0) {
    entries.insert(entries.end(), {{282, 5, dpi}, {283, 5, dpi}, {296, 3, 2}});
  }
  std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put = [&out](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  };
  const std::uint32_t rationalsAt = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  const std::uint32_t stripAt = rationalsAt + (dpi > 0 ? 16 : 0);
  put(static_cast<std::uint32_t>(entries.size()), 2);
  std::uint32_t rational = rationalsAt;
  for (const Entry& entry : entries) {
    put(entry.tag, 2);
    put(entry.type, 2);
    put(1, 4);
    if (entry.type == 5) {
      put(rational, 4);
      rational += 8;
    } else {
      put(entry.tag == 273 ? stripAt : entry.value, entry.type == 3 ? 2 : 4);
      if (entry.type == 3) {
        put(0, 2);
      }
    }
  }
  put(0, 4);
  if (dpi > 0) {
    put(dpi, 4), put(1, 4), put(dpi, 4), put(1, 4);
  }
  out.insert(out.end(), strip.begin(), strip.end());
  return out;
}

// A BMP whose header claims 40,000 x 40,000 pixels (beyond the pixel cap) in 58 bytes.
inline std::vector<std::uint8_t> bmpClaimingTooManyPixels()
{
  std::vector<std::uint8_t> bmp(58, 0);
  const auto put = [&bmp](std::size_t at, std::uint32_t value, int bytes) {
    for (int index = 0; index < bytes; ++index) {
      bmp[at + index] = static_cast<std::uint8_t>(value >> (8 * index));
    }
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put(2, 58, 4);      // file size
  put(10, 54, 4);     // where the pixels start
  put(14, 40, 4);     // the information header's size
  put(18, 40000, 4);  // width
  put(22, 40000, 4);  // height
  put(26, 1, 2);      // planes
  put(28, 24, 2);     // bits a pixel
  return bmp;
}

}  // namespace testsupport

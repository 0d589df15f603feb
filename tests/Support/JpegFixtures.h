#pragma once

// JPEG files for tests and benchmarks, written a row at a time by libjpeg (so a large picture
// never exists as a bitmap).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace testsupport {

// Fills row `y`: width x components bytes.
using JpegRowFiller = std::function<void(int y, std::uint8_t* row)>;

struct JpegOptions {
  int components = 3;  // 1 grey, 3 colour
  bool progressive = false;
  int dpi = 0;  // 0: no resolution
  bool optimizedTables = false;  // Huffman tables fitted to the picture (a flat one: two bits a block)
  bool arithmetic = false;       // arithmetic coding in place of Huffman tables
};

// A JPEG at quality 75.
inline std::vector<std::uint8_t> writeJpeg(int width, int height, const JpegOptions& options, const JpegRowFiller& fill)
{
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = options.components;
  info.in_color_space = options.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 75, TRUE);
  if (options.progressive) {
    jpeg_simple_progression(&info);
  }
  info.optimize_coding = options.optimizedTables ? TRUE : FALSE;
  info.arith_code = options.arithmetic ? TRUE : FALSE;
  info.density_unit = 1;
  info.X_density = static_cast<UINT16>(options.dpi);
  info.Y_density = static_cast<UINT16>(options.dpi);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * options.components);
  for (int y = 0; y < height; ++y) {
    fill(y, row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// A grey progressive JPEG of `scans` scans of the one band of all AC coefficients, each scan
// nothing but end-of-band runs of 32,767 blocks (15 bits a run): every scan passes over every
// block of the picture in a few bytes. No coefficient is ever set, so it decodes mid-grey.
// Refining: a first scan of the band's upper bits, then `scans` scans that refine its last bit
// (each looks at all 63 coefficients of every block it passes).
enum class EndOfBandScans { First, Refining };
inline std::vector<std::uint8_t> writeEndOfBandScansJpeg(int width, int height, int scans,
                                                         EndOfBandScans kind = EndOfBandScans::First)
{
  std::vector<std::uint8_t> out = {0xff, 0xd8};
  auto segment = [&](std::uint8_t marker, const std::vector<std::uint8_t>& payload) {
    const std::size_t length = payload.size() + 2;
    out.insert(out.end(), {0xff, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), payload.begin(), payload.end());
  };
  std::vector<std::uint8_t> quantisation(65, 1);  // table 0 of 8 bits, then 64 steps of 1
  quantisation[0] = 0x00;
  segment(0xdb, quantisation);
  segment(0xc2, {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                 static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1, 0x11, 0});
  // Huffman tables of one code each, "0": a DC difference of 0, and an AC end-of-band run of
  // 2^14 blocks and more (14 bits follow).
  for (const std::uint8_t table : {std::uint8_t{0x00}, std::uint8_t{0x10}}) {
    std::vector<std::uint8_t> payload(17, 0);  // the class and table, then 16 counts of codes by length
    payload[0] = table;
    payload[1] = 1;
    payload.push_back(table == 0x00 ? 0x00 : 0xe0);
    segment(0xc4, payload);
  }
  const long long blocks = static_cast<long long>((width + 7) / 8) * ((height + 7) / 8);
  std::vector<std::uint8_t> data;
  std::uint32_t bits = 0;
  int held = 0;
  auto put = [&](std::uint32_t value, int count) {
    bits = (bits << count) | value;
    held += count;
    while (held >= 8) {
      const auto byte = static_cast<std::uint8_t>(bits >> (held - 8));
      data.push_back(byte);
      if (byte == 0xff) {
        data.push_back(0x00);  // stuffed
      }
      held -= 8;
    }
  };
  for (long long left = blocks; left > 0; left -= 32767) {
    put(0, 1);
    put(0x3fff, 14);  // a run of 32,767 blocks
  }
  if (held > 0) {
    put((1u << (8 - held)) - 1, 8 - held);  // padded with ones
  }
  // Component 1, tables 0/0, band 1 to 63, then the bits: Ah (refined before) << 4 | Al.
  auto scan = [&](std::uint8_t bits) {
    segment(0xda, {1, 1, 0x00, 1, 63, bits});
    out.insert(out.end(), data.begin(), data.end());
  };
  if (kind == EndOfBandScans::Refining) {
    scan(0x01);
  }
  for (int i = 0; i < scans; ++i) {
    scan(kind == EndOfBandScans::Refining ? 0x10 : 0x00);
  }
  out.insert(out.end(), {0xff, 0xd9});
  return out;
}

}  // namespace testsupport

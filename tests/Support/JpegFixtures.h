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

}  // namespace testsupport

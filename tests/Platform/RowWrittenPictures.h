#pragma once

// Test pictures written a row at a time through the codecs' own libraries (PNG, GIF, TIFF, JPEG),
// so a fixture of millions of pixels never exists as a bitmap; a pattern whose samples differ
// from pixel to pixel; and the reference a reduced read is held to: the picture read whole, its
// rows averaged by the reducer.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Support/BombFixtures.h"
#include "Support/JpegFixtures.h"
#include "Support/TiffFixtures.h"

namespace rowpictures {

// Fills one stored row (y) of `bytes` bytes.
using RowFiller = std::function<void(int y, std::uint8_t* row)>;

inline void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

inline void flushNothing(png_structp) {}

// A PNG's palette and transparency (tRNS), where it has them.
struct PngColours {
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;  // of the first entries
  std::optional<png_uint_16> transparentLevel;  // of a grey picture, or red = green = blue of RGB
  // A tRNS chunk of these bytes put in as they stand (libpng writes none out of range).
  std::vector<std::uint8_t> rawTransparency;
};

// A PNG of `bitDepth`-bit grey (`colorType` 0) or another colour type, compressed at zlib's best,
// rows from `fill`; `dpi` 0 writes no resolution.
inline std::vector<std::uint8_t> writePng(int width, int height, int bitDepth, int colorType, bool interlaced, double dpi,
                                   const RowFiller& fill, const PngColours& colours = {})
{
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the fixture";
    return {};
  }
  png_set_write_fn(png, &out, appendBytes, flushNothing);
  png_set_compression_level(png, 9);
  png_set_filter(png, 0, PNG_FILTER_NONE);  // rows of one colour need none, and trying them all is slow
  png_set_IHDR(png, info, width, height, bitDepth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (dpi > 0.0) {
    const auto perMetre = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
    png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  }
  if (!colours.palette.empty()) {
    png_set_check_for_invalid_index(png, 0);  // indices past the palette's end are written as they are
    png_set_PLTE(png, info, colours.palette.data(), static_cast<int>(colours.palette.size()));
  }
  if (!colours.paletteAlpha.empty()) {
    png_set_tRNS(png, info, colours.paletteAlpha.data(), static_cast<int>(colours.paletteAlpha.size()), nullptr);
  }
  if (colours.transparentLevel) {
    png_color_16 level{};
    level.gray = level.red = level.green = level.blue = *colours.transparentLevel;
    png_set_tRNS(png, info, nullptr, 0, &level);
  }
  png_write_info(png, info);
  const int passes = interlaced ? png_set_interlace_handling(png) : 1;
  std::vector<std::uint8_t> row(png_get_rowbytes(png, info));
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      fill(y, row.data());
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (!colours.rawTransparency.empty()) {
    // Before the first IDAT: the signature, then chunks of length, type, data and CRC.
    std::size_t at = 8;
    while (at + 8 <= out.size() && std::memcmp(out.data() + at + 4, "IDAT", 4) != 0) {
      at += 12 + (std::size_t{out[at]} << 24 | std::size_t{out[at + 1]} << 16 | std::size_t{out[at + 2]} << 8 |
                  out[at + 3]);
    }
    std::vector<std::uint8_t> chunk;
    testsupport::detail::putPngChunk(chunk, "tRNS", colours.rawTransparency);
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
  }
  return out;
}

// A JPEG of `components` (1 grey, 3 colour) written a row at a time; quality 75.
inline std::vector<std::uint8_t> writeJpeg(int width, int height, int components, bool progressive, int dpi,
                                    const RowFiller& fill)
{
  return testsupport::writeJpeg(width, height, {components, progressive, dpi, false}, fill);
}

inline int appendGif(GifFileType* gif, const GifByteType* data, int length)
{
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// Where a GIF's one frame lies on its screen.
struct GifFrame {
  int left;
  int top;
  int width;
  int height;
};

// A GIF's colours: its map (a power of two of them) and its transparent index, if any.
struct GifColours {
  std::vector<GifColorType> map{{0, 0, 0}, {255, 255, 255}};
  int transparentIndex = NO_TRANSPARENT_COLOR;
};

// A GIF of one frame (over the whole screen unless `frame` says where), indices of the frame's
// row y from `fill`; black and white unless `colours` says otherwise. An interlaced frame's rows
// are written in the order of its passes.
inline std::vector<std::uint8_t> writeGif(int width, int height, bool interlaced, const RowFiller& fill,
                                   std::optional<GifFrame> frame = std::nullopt, const GifColours& colours = {})
{
  const GifFrame placed = frame.value_or(GifFrame{0, 0, width, height});
  std::vector<std::uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, appendGif, &error);
  std::vector<GifColorType> entries = colours.map;
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
  EGifSetGifVersion(gif, true);
  EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
  if (colours.transparentIndex != NO_TRANSPARENT_COLOR) {
    GraphicsControlBlock control{};
    control.TransparentColor = colours.transparentIndex;
    GifByteType block[4];
    const std::size_t length = EGifGCBToExtension(&control, block);
    EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block), GIF_OK);
  }
  EXPECT_EQ(EGifPutImageDesc(gif, placed.left, placed.top, placed.width, placed.height, interlaced, nullptr), GIF_OK);
  std::vector<GifPixelType> row(static_cast<std::size_t>(placed.width));
  const int passStart[] = {0, 4, 2, 1};
  const int passStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
    for (int y = interlaced ? passStart[pass] : 0; y < placed.height; y += interlaced ? passStep[pass] : 1) {
      fill(y, row.data());
      EXPECT_EQ(EGifPutLine(gif, row.data(), placed.width), GIF_OK);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// How a test TIFF is laid out. The filler writes each stored row with its samples interleaved
// (TIFFScanlineSize bytes); a planar file takes each sample's plane from them.
struct TiffLayout {
  int bits = 8;
  int samples = 1;
  int photometric = PHOTOMETRIC_MINISBLACK;
  int compression = COMPRESSION_ADOBE_DEFLATE;
  std::uint32_t rowsPerStrip = 64;
  std::uint32_t tileSide = 0;  // tiles of this side (a multiple of 16) instead of strips
  bool planar = false;         // each sample in strips or tiles of its own (8 bits a sample)
  int extraSample = -1;        // the kind of the last sample (EXTRASAMPLE_*), -1 for none
  int orientation = ORIENTATION_TOPLEFT;
  double dpiX = 0.0;  // 0: no resolution
  double dpiY = 0.0;
};

inline std::vector<std::uint8_t> writeTiff(int width, int height, const TiffLayout& layout, const RowFiller& fill)
{
  std::vector<std::uint8_t> out = testsupport::tiffWrittenBy([&](TIFF* tiff) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    if (layout.compression == COMPRESSION_ADOBE_DEFLATE) {
      TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 9);
    }
    if (layout.extraSample >= 0) {
      const auto kind = static_cast<std::uint16_t>(layout.extraSample);
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
      // Entry i: (i x 16, 255 - i x 16, i x 8), of 16 bits.
      std::vector<std::uint16_t> red(1u << layout.bits), green(red.size()), blue(red.size());
      for (std::size_t i = 0; i < red.size(); ++i) {
        red[i] = static_cast<std::uint16_t>((i * 16 % 256) * 257);
        green[i] = static_cast<std::uint16_t>((255 - i * 16 % 256) * 257);
        blue[i] = static_cast<std::uint16_t>((i * 8 % 256) * 257);
      }
      TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    if (layout.photometric == PHOTOMETRIC_YCBCR && layout.compression == COMPRESSION_JPEG) {
      TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // we hand it RGB rows
    }
    if (layout.dpiX > 0.0) {
      TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(layout.dpiX));
      TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(layout.dpiY > 0.0 ? layout.dpiY : layout.dpiX));
    }
    if (layout.tileSide == 0) {
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
    } else {
      TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tileSide);
      TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tileSide);
    }
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * layout.bits * layout.samples + 7) / 8;
    const int planes = layout.planar ? layout.samples : 1;
    // Row y of `plane`: the interleaved row, or its samples of that plane.
    std::vector<std::uint8_t> interleaved(rowBytes);
    std::vector<std::uint8_t> row(rowBytes);
    const auto planeRow = [&](int y, int plane) -> const std::uint8_t* {
      fill(y, interleaved.data());
      if (!layout.planar) {
        return interleaved.data();
      }
      for (int x = 0; x < width; ++x) {
        row[static_cast<std::size_t>(x)] = interleaved[static_cast<std::size_t>(x) * layout.samples + plane];
      }
      return row.data();
    };
    const std::size_t planeRowBytes = layout.planar ? static_cast<std::size_t>(width) : rowBytes;
    for (int plane = 0; plane < planes; ++plane) {
      if (layout.tileSide == 0) {
        for (int y = 0; y < height; ++y) {
          EXPECT_EQ(TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(planeRow(y, plane)), static_cast<std::uint32_t>(y),
                                      static_cast<std::uint16_t>(plane)),
                    1);
        }
        continue;
      }
      const std::uint32_t side = layout.tileSide;
      const std::size_t tileRowBytes = static_cast<std::size_t>(TIFFTileRowSize(tiff));
      std::vector<std::uint8_t> band(planeRowBytes * side);
      std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tiff)));
      for (std::uint32_t top = 0; top < static_cast<std::uint32_t>(height); top += side) {
        std::fill(band.begin(), band.end(), 0);
        for (std::uint32_t r = 0; r < side && top + r < static_cast<std::uint32_t>(height); ++r) {
          std::memcpy(band.data() + r * planeRowBytes, planeRow(static_cast<int>(top + r), plane), planeRowBytes);
        }
        for (std::uint32_t left = 0; left < static_cast<std::uint32_t>(width); left += side) {
          const std::size_t start = tileRowBytes * (left / side);
          std::fill(tile.begin(), tile.end(), 0);
          for (std::uint32_t r = 0; r < side; ++r) {
            std::memcpy(tile.data() + r * tileRowBytes, band.data() + r * planeRowBytes + start,
                        std::min(tileRowBytes, planeRowBytes - start));
          }
          EXPECT_GE(TIFFWriteTile(tiff, tile.data(), left, top, 0, static_cast<std::uint16_t>(plane)), 0);
        }
      }
    }
  });
  EXPECT_FALSE(out.empty());
  return out;
}

// A grey TIFF, Deflate in strips of 64 rows, rows from `fill`.
inline std::vector<std::uint8_t> writeTiff(int width, int height, const RowFiller& fill)
{
  return writeTiff(width, height, TiffLayout{}, fill);
}

inline RowFiller zeros(std::size_t bytes)
{
  return [bytes](int, std::uint8_t* row) { std::memset(row, 0, bytes); };
}

// A picture of `width` x `height` whose samples differ from pixel to pixel and block to block.
inline std::uint8_t patternSample(int x, int y, int sample)
{
  return static_cast<std::uint8_t>(x * 7 + y * 13 + sample * 50 + (x * y) % 31);
}

// Rows of `samples` interleaved samples of `bits` (1, 4, 8 or 16) from patternSample: a sample of
// fewer bits takes the high bits, one of 16 bits spreads it over both bytes.
inline RowFiller patternRows(int width, int samples, int bits)
{
  return [=](int y, std::uint8_t* row) {
    const std::size_t bytes = (static_cast<std::size_t>(width) * samples * bits + 7) / 8;
    std::memset(row, 0, bytes);
    for (int x = 0; x < width; ++x) {
      for (int s = 0; s < samples; ++s) {
        const std::uint8_t value = patternSample(x, y, s);
        const std::size_t index = static_cast<std::size_t>(x) * samples + s;
        if (bits == 16) {
          const std::uint16_t wide = static_cast<std::uint16_t>(value * 257);
          std::memcpy(row + index * 2, &wide, 2);  // libtiff takes native order
        } else if (bits == 8) {
          row[index] = value;
        } else {
          const unsigned level = value >> (8 - bits);
          row[index * bits / 8] |= static_cast<std::uint8_t>(level << (8 - bits - index * bits % 8));
        }
      }
    }
  };
}

// The picture read whole, averaged by the reducer: what a reduced read must give.
inline std::optional<pf::Bitmap> reducedWholeRead(const std::vector<std::uint8_t>& bytes, int factor)
{
  const std::optional<pf::DecodedBitmap> whole = pf::decodeBitmap(bytes);
  if (!whole) {
    return std::nullopt;
  }
  auto reducer = pf::codec::BoxReducer::create(whole->bitmap.width(), whole->bitmap.height(), factor);
  for (int y = 0; y < whole->bitmap.height(); ++y) {
    reducer->addWordRow(whole->bitmap.row(y).data());
  }
  return reducer->take();
}

// Each pixel of `actual` within `tolerance` levels of `expected`, the sizes equal.
inline void expectSamePicture(const pf::Bitmap& actual, const pf::Bitmap& expected, int tolerance)
{
  ASSERT_EQ(actual.width(), expected.width());
  ASSERT_EQ(actual.height(), expected.height());
  int differing = 0;
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      const pf::Bitmap::Rgba8 a = actual.pixel(x, y);
      const pf::Bitmap::Rgba8 e = expected.pixel(x, y);
      const bool near = std::abs(a.red - e.red) <= tolerance && std::abs(a.green - e.green) <= tolerance &&
                        std::abs(a.blue - e.blue) <= tolerance && std::abs(a.alpha - e.alpha) <= tolerance;
      if (!near && ++differing <= 3) {
        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << int(a.red) << " " << int(a.green) << " "
                      << int(a.blue) << " " << int(a.alpha) << " against " << int(e.red) << " " << int(e.green)
                      << " " << int(e.blue) << " " << int(e.alpha);
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace rowpictures

// Pictures whose files are small but decode to huge bitmaps ("decompression bombs"): over the
// pixel budget of their file they are read reduced, or refused with the reason, and the memory
// they take stays within the budget. Ordinary pictures under it are read at their full size.
// The fixtures are written here a row at a time through the libraries themselves, so a file of
// 40 million pixels never exists as a bitmap in the test.

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "Platform/Cancellation.h"
#include "Platform/CodecSupport.h"
#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Support/BombFixtures.h"
#include "Support/JpegFixtures.h"
#include "Support/LogCapture.h"
#include "Support/TiffFixtures.h"

namespace {

// Fills one stored row (y) of `bytes` bytes.
using RowFiller = std::function<void(int y, std::uint8_t* row)>;

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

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
std::vector<std::uint8_t> writePng(int width, int height, int bitDepth, int colorType, bool interlaced, double dpi,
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
std::vector<std::uint8_t> writeJpeg(int width, int height, int components, bool progressive, int dpi,
                                    const RowFiller& fill)
{
  return testsupport::writeJpeg(width, height, {components, progressive, dpi, false}, fill);
}

int appendGif(GifFileType* gif, const GifByteType* data, int length)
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
std::vector<std::uint8_t> writeGif(int width, int height, bool interlaced, const RowFiller& fill,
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

std::vector<std::uint8_t> writeTiff(int width, int height, const TiffLayout& layout, const RowFiller& fill)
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
std::vector<std::uint8_t> writeTiff(int width, int height, const RowFiller& fill)
{
  return writeTiff(width, height, TiffLayout{}, fill);
}

RowFiller zeros(std::size_t bytes)
{
  return [bytes](int, std::uint8_t* row) { std::memset(row, 0, bytes); };
}

// 6,400 x 6,400 pixels: 41 million, just over the smallest budget, so the fixtures stay quick.
constexpr int kBombSide = 6400;

struct BombCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> make;
  int reducedSide;  // 0: refused
  double dpi;       // of the reduced picture
  const char* reasonStart;
  pf::Bitmap::Rgba8 pixel;  // of the reduced picture, everywhere
};

// Each codec's bombs: flat pictures, tiny files. Read reduced by the smallest factor that brings
// them within the budget (JPEG by a power of two), their resolution divided by it; or refused
// before their bitmap is allocated.
TEST(ImageBudget, BombsAreReadReducedOrRefused)
{
  constexpr pf::Bitmap::Rgba8 kBlack{0, 0, 0, 255};
  constexpr pf::Bitmap::Rgba8 kGrey{128, 128, 128, 255};
  const BombCase cases[] = {
      {"1-bit grey PNG, 600 dpi, all black",
       [] { return writePng(kBombSide, kBombSide, 1, PNG_COLOR_TYPE_GRAY, false, 600, zeros(kBombSide / 8)); },
       kBombSide / 2, 300, "the picture was read at half of its size a side: its 6,400 x 6,400 pixels", kBlack},
      // Columns of black and white alternate: each block of 2 x 2 averages to mid grey.
      {"1-bit grey PNG of stripes",
       [] {
         return writePng(kBombSide, kBombSide, 1, PNG_COLOR_TYPE_GRAY, false, 0,
                         [](int, std::uint8_t* row) { std::memset(row, 0x55, kBombSide / 8); });
       },
       kBombSide / 2, 36, "the picture was read at half", kGrey},
      {"RGBA PNG, translucent red",
       [] {
         return writePng(kBombSide, kBombSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, 0, [](int, std::uint8_t* row) {
           for (int x = 0; x < kBombSide; ++x) {
             row[x * 4] = 255, row[x * 4 + 1] = 0, row[x * 4 + 2] = 0, row[x * 4 + 3] = 128;
           }
         });
       },
       kBombSide / 2, 36, "the picture was read at half", {255, 0, 0, 128}},
      // Its passes' sums, one a block of its opaque greys, fit the file's budget: halved as well.
      {"interlaced 1-bit grey PNG",
       [] { return writePng(kBombSide, kBombSide, 1, PNG_COLOR_TYPE_GRAY, true, 0, zeros(kBombSide / 8)); },
       kBombSide / 2, 36, "the picture was read at half of its size a side: its 6,400 x 6,400 pixels", kBlack},
      {"grey JPEG, 300 dpi",
       [] {
         return writeJpeg(kBombSide, kBombSide, 1, false, 300,
                          [](int, std::uint8_t* row) { std::memset(row, 128, kBombSide); });
       },
       kBombSide / 2, 150, "the picture was read at half of its size a side: its 6,400 x 6,400 pixels", kGrey},
      {"progressive grey JPEG",
       [] {
         return writeJpeg(kBombSide, kBombSide, 1, true, 72,
                          [](int, std::uint8_t* row) { std::memset(row, 0, kBombSide); });
       },
       kBombSide / 2, 36, "the picture was read at half", kBlack},
      {"GIF", [] { return writeGif(kBombSide, kBombSide, false, zeros(kBombSide)); }, kBombSide / 2, 36,
       "the picture was read at half", kBlack},
      {"interlaced GIF", [] { return writeGif(kBombSide, kBombSide, true, zeros(kBombSide)); }, kBombSide / 2, 36,
       "the picture was read at half", kBlack},
      {"Deflate TIFF in strips, 600 dpi",
       [] {
         TiffLayout layout;
         layout.dpiX = 600;
         return writeTiff(kBombSide, kBombSide, layout, zeros(kBombSide));
       },
       kBombSide / 2, 300, "the picture was read at half of its size a side: its 6,400 x 6,400 pixels", kBlack},
      {"1-bit fax TIFF in tiles",
       [] {
         TiffLayout layout;
         layout.bits = 1;
         layout.compression = COMPRESSION_CCITTFAX4;
         layout.tileSide = 512;
         return writeTiff(kBombSide, kBombSide, layout, zeros(kBombSide / 8));
       },
       kBombSide / 2, 36, "the picture was read at half", kBlack},
      // One strip: decoded a row at a time.
      {"1-bit fax TIFF in one strip",
       [] {
         TiffLayout layout;
         layout.bits = 1;
         layout.compression = COMPRESSION_CCITTFAX4;
         layout.rowsPerStrip = kBombSide;
         layout.photometric = PHOTOMETRIC_MINISWHITE;
         return writeTiff(kBombSide, kBombSide, layout, zeros(kBombSide / 8));
       },
       kBombSide / 2, 36, "the picture was read at half", {255, 255, 255, 255}},
      // A row of its tiles alone would hold 6,400 x 6,400 pixels.
      {"TIFF of one tile",
       [] {
         TiffLayout layout;
         layout.bits = 1;
         layout.compression = COMPRESSION_CCITTFAX4;
         layout.tileSide = kBombSide;
         return writeTiff(kBombSide, kBombSide, layout, zeros(kBombSide / 8));
       },
       0, 0,
       "the picture is too large to read reduced: a row of its tiles holds 6,400 x 6,400 pixels, more than a "
       "file of ",
       {}},
  };
  for (const BombCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = c.make();
    ASSERT_FALSE(bytes.empty());
    ASSERT_LT(static_cast<std::int64_t>(bytes.size()) * pf::limits::kPixelsPerFileByte,
              std::int64_t{kBombSide} * kBombSide)
        << "the fixture is no bomb: " << bytes.size() << " bytes";
    testsupport::LogCapture log;
    pf::ImageRefusalCapture note;
    pf::Bitmap::resetPeakLiveBytes();
    const std::size_t before = pf::Bitmap::liveBytes();
    const std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(bytes);
    EXPECT_EQ(note.reason().rfind(c.reasonStart, 0), 0U) << note.reason();
    if (c.reducedSide == 0) {
      EXPECT_FALSE(decoded);
      EXPECT_EQ(pf::Bitmap::peakLiveBytes(), before) << "pixels were allocated for a refused file";
      EXPECT_GE(log.countContaining("image refused: " + note.reason()), 1);
      continue;
    }
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bitmap.width(), c.reducedSide);
    EXPECT_EQ(decoded->bitmap.height(), c.reducedSide);
    EXPECT_DOUBLE_EQ(decoded->dpiX, c.dpi);
    EXPECT_DOUBLE_EQ(decoded->dpiY, c.dpi);
    // Only the reduced bitmap was ever held.
    EXPECT_EQ(pf::Bitmap::peakLiveBytes() - before, decoded->bitmap.byteCount());
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{c.reducedSide / 2, c.reducedSide / 3},
                               std::pair{c.reducedSide - 1, c.reducedSide - 1}}) {
      const pf::Bitmap::Rgba8 p = decoded->bitmap.pixel(x, y);
      EXPECT_NEAR(p.red, c.pixel.red, 1) << x << ", " << y;
      EXPECT_NEAR(p.green, c.pixel.green, 1) << x << ", " << y;
      EXPECT_NEAR(p.blue, c.pixel.blue, 1) << x << ", " << y;
      EXPECT_EQ(p.alpha, c.pixel.alpha) << x << ", " << y;
    }
    EXPECT_EQ(log.countContaining("image read reduced: " + note.reason()), 1);
  }
}

// A GIF whose frame covers a part of a screen over the budget: the screen around the frame is
// transparent in the reduced picture (its rows above and below the frame are counted, not read),
// the frame white where it lies.
TEST(ImageBudget, AGifFrameOnALargeScreenIsReadReduced)
{
  constexpr int kWidth = 8000;
  constexpr int kHeight = 6000;
  const auto bytes = writeGif(kWidth, kHeight, false, [](int, std::uint8_t* row) { std::memset(row, 1, 300); },
                              GifFrame{1000, 2000, 300, 200});
  testsupport::QuietLog quiet;
  const std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(bytes);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->bitmap.width(), kWidth / 2);
  ASSERT_EQ(decoded->bitmap.height(), kHeight / 2);
  const struct {
    int x;
    int y;
    pf::Bitmap::Rgba8 pixel;
  } probes[] = {
      {0, 0, {0, 0, 0, 0}},      {550, 1050, {255, 255, 255, 255}}, {649, 1099, {255, 255, 255, 255}},
      {650, 1050, {0, 0, 0, 0}}, {550, 999, {0, 0, 0, 0}},          {550, 1100, {0, 0, 0, 0}},
      {3999, 2999, {0, 0, 0, 0}},
  };
  for (const auto& p : probes) {
    EXPECT_EQ(decoded->bitmap.pixel(p.x, p.y), p.pixel) << p.x << ", " << p.y;
  }
}

// The picture keeps its size in points when it is read reduced: the document looks the same.
TEST(ImageBudget, AReducedPictureKeepsItsSize)
{
  const auto bytes = writePng(kBombSide, kBombSide, 1, PNG_COLOR_TYPE_GRAY, false, 600, zeros(kBombSide / 8));
  testsupport::QuietLog quiet;
  const std::optional<pf::Image> image = pf::Image::fromData(bytes);
  ASSERT_TRUE(image);
  EXPECT_DOUBLE_EQ(image->size().width, kBombSide * 72.0 / 600.0);
  EXPECT_DOUBLE_EQ(image->size().height, kBombSide * 72.0 / 600.0);
  EXPECT_EQ(image->pixelSize(), (std::pair{kBombSide / 2, kBombSide / 2}));
}

// Ordinary pictures under the budget are read at their full size, with no note: a 600-dpi scan of
// an A4 page in 1-bit grey (35 million pixels, within the 40 million any file may have), and a
// photo whose file holds far more than a byte for every 48 pixels.
TEST(ImageBudget, OrdinaryPicturesAreReadWhole)
{
  // 210 x 297 mm at 600 dpi; a black frame and a ruled line every 100 rows.
  constexpr int kScanWidth = 4961;
  constexpr int kScanHeight = 7016;
  const auto scan = writePng(kScanWidth, kScanHeight, 1, PNG_COLOR_TYPE_GRAY, false, 600, [](int y, std::uint8_t* row) {
    std::memset(row, y % 100 == 0 ? 0x00 : 0xff, (kScanWidth + 7) / 8);
    row[0] &= 0x7f;
  });
  std::mt19937 random(7);
  const auto photo = writeJpeg(1200, 900, 3, false, 240, [&](int y, std::uint8_t* row) {
    for (int x = 0; x < 1200; ++x) {
      row[x * 3 + 0] = static_cast<std::uint8_t>(x / 5 + random() % 40);
      row[x * 3 + 1] = static_cast<std::uint8_t>(y / 4 + random() % 40);
      row[x * 3 + 2] = static_cast<std::uint8_t>(random() % 256);
    }
  });
  const struct {
    const char* name;
    const std::vector<std::uint8_t>& bytes;
    int width;
    int height;
    double dpi;
  } cases[] = {
      {"1-bit A4 scan at 600 dpi", scan, kScanWidth, kScanHeight, 600},
      {"photo", photo, 1200, 900, 240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    pf::ImageRefusalCapture note;
    const std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(c.bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bitmap.width(), c.width);
    EXPECT_EQ(decoded->bitmap.height(), c.height);
    EXPECT_DOUBLE_EQ(decoded->dpiX, c.dpi);
    EXPECT_EQ(note.reason(), "");
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
  }
  const std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(scan);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->bitmap.pixel(0, 1), (pf::Bitmap::Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(decoded->bitmap.pixel(1, 1), (pf::Bitmap::Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(decoded->bitmap.pixel(kScanWidth - 1, 100), (pf::Bitmap::Rgba8{0, 0, 0, 255}));
}

// The budget: 40 million pixels, or 48 for each byte of the file when that is more, never over
// the cap; the factor is the smallest that brings a picture within it.
TEST(ImageBudget, BudgetAndFactor)
{
  EXPECT_EQ(pf::fullSizePixelBudget(0), 40'000'000);
  EXPECT_EQ(pf::fullSizePixelBudget(31'190), 40'000'000);
  EXPECT_EQ(pf::fullSizePixelBudget(1'000'000), 48'000'000);
  EXPECT_EQ(pf::fullSizePixelBudget(100'000'000), pf::limits::kBitmapPixels);
  EXPECT_EQ(pf::codec::reductionFactor(6000, 6000, 40'000'000), 1);
  EXPECT_EQ(pf::codec::reductionFactor(6400, 6400, 40'000'000), 2);
  EXPECT_EQ(pf::codec::reductionFactor(16000, 16000, 40'000'000), 3);
  EXPECT_EQ(pf::codec::reductionFactor(32767, 8192, 40'000'000), 3);
  EXPECT_EQ(pf::codec::reductionFactor(16001, 1, 4'000), 5);
  EXPECT_EQ(pf::codec::fileSizeText(740), "740 bytes");
  EXPECT_EQ(pf::codec::fileSizeText(31'190), "31 KB");
  EXPECT_EQ(pf::codec::fileSizeText(2'400'000), "2.4 MB");
}

// Pictures read under one shared budget take their pixels from it: the second of two pictures
// that together exceed it is read reduced, and nothing is shared outside the scope.
TEST(ImageBudget, PicturesOfOneFileShareItsBudget)
{
  const testsupport::QuietLog quiet;
  const std::vector<std::uint8_t> picture = testsupport::flatPngBomb(100, 100);
  {
    const pf::SharedPixelBudget shared(15'000);
    const std::optional<pf::DecodedBitmap> first = pf::decodeBitmap(picture);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bitmap.width(), 100);
    EXPECT_EQ(shared.left(), 5'000);
    EXPECT_EQ(pf::fullSizePixelBudget(picture.size()), 5'000);
    const pf::ImageRefusalCapture note;
    const std::optional<pf::DecodedBitmap> second = pf::decodeBitmap(picture);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->bitmap.width(), 50);
    EXPECT_EQ(note.reason(), "the picture was read at half of its size a side: its 100 x 100 pixels are more than what "
                             "is left of the pixels its document may decode");
    EXPECT_DOUBLE_EQ(second->dpiX, first->dpiX / 2);
    EXPECT_EQ(shared.left(), 2'500);
    {
      const pf::SharedPixelBudget inner(1);
      EXPECT_EQ(pf::fullSizePixelBudget(picture.size()), 1);
    }
    EXPECT_EQ(pf::SharedPixelBudget::current(), &shared);
  }
  EXPECT_EQ(pf::SharedPixelBudget::current(), nullptr);
  EXPECT_EQ(pf::fullSizePixelBudget(picture.size()), pf::limits::kFullSizePixels);
}

// Once next to nothing is left of the pictures' total, a picture is refused, saying so, rather
// than read as a few pixels of one colour (a 100 x 100 picture with 1 pixel left read as 1 x 1).
TEST(ImageBudget, APictureWithNextToNothingLeftOfTheTotalIsRefused)
{
  const testsupport::QuietLog quiet;
  const std::vector<std::uint8_t> picture = testsupport::flatPngBomb(100, 100);
  const pf::SharedPixelBudget held(10'001, pf::SharedPixelBudget::Sharing::Held);
  ASSERT_TRUE(pf::decodeBitmap(picture));
  EXPECT_EQ(held.left(), 1);
  const pf::ImageRefusalCapture note;
  EXPECT_FALSE(pf::decodeBitmap(picture));
  EXPECT_EQ(note.reason(), "the picture's 100 x 100 pixels are more than what is left of the pixels the open "
                           "documents' pictures may hold at once");
}

// The pictures held at once share their total besides the budget of the file that holds them:
// each picture read pays both, the tighter one binds, and the note of a reduced read names it.
TEST(ImageBudget, PicturesHeldAtOnceShareTheirTotal)
{
  const testsupport::QuietLog quiet;
  const std::vector<std::uint8_t> picture = testsupport::flatPngBomb(100, 100);
  const pf::SharedPixelBudget held(12'000, pf::SharedPixelBudget::Sharing::Held);
  EXPECT_EQ(pf::SharedPixelBudget::currentOfFile(), nullptr);
  {
    const pf::SharedPixelBudget file(100'000);
    EXPECT_EQ(pf::SharedPixelBudget::currentOfFile(), &file);
    const std::optional<pf::DecodedBitmap> first = pf::decodeBitmap(picture);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bitmap.width(), 100);
    EXPECT_EQ(held.left(), 2'000);
    EXPECT_EQ(file.left(), 90'000);
    EXPECT_EQ(pf::filePixelBudget(picture.size()), 90'000);
    EXPECT_EQ(pf::fullSizePixelBudget(picture.size()), 2'000);
    const pf::ImageRefusalCapture note;
    const std::optional<pf::DecodedBitmap> second = pf::decodeBitmap(picture);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->bitmap.width(), 34);
    EXPECT_EQ(note.reason(), "the picture was read at a third of its size a side: its 100 x 100 pixels are more than "
                             "what is left of the pixels the open documents' pictures may hold at once");
    EXPECT_EQ(held.spent(), 10'000 + 34 * 34);
  }
  EXPECT_EQ(pf::SharedPixelBudget::current(), &held);
  EXPECT_EQ(pf::SharedPixelBudget::currentOfFile(), nullptr);
  EXPECT_EQ(pf::filePixelBudget(picture.size()), pf::limits::kFullSizePixels);
}

// The pictures held that are far larger than their files share an allowance of their own besides
// the total: it bounds the read like any budget, and the note of a reduced read names it only
// where neither the file's budget nor the total alone would have read the picture as small.
TEST(ImageBudget, PicturesFarLargerThanTheirFilesShareTheirAllowance)
{
  const testsupport::QuietLog quiet;
  const std::vector<std::uint8_t> picture = testsupport::flatPngBomb(100, 100);
  const struct {
    const char* name;
    std::int64_t file;       // what is left of the file's budget
    std::int64_t outsized;   // what is left of the allowance
    int width;               // of the picture read
    const char* allowance;   // named by the note
  } cases[] = {
      {"the allowance binds", 100'000, 5'000, 50,
       "what is left of the pixels that pictures far larger than their files may hold at once"},
      {"the allowance binds harder", 100'000, 1'200, 34,
       "what is left of the pixels that pictures far larger than their files may hold at once"},
      {"the file's budget alone reads it as small", 3'000, 2'600, 50,
       "what is left of the pixels its document may decode"},
      {"nothing binds", 100'000, 10'000, 100, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pf::SharedPixelBudget held(1'000'000, pf::SharedPixelBudget::Sharing::Held);
    const pf::SharedPixelBudget outsized(c.outsized, pf::SharedPixelBudget::Sharing::HeldOutsized);
    const pf::SharedPixelBudget file(c.file);
    EXPECT_EQ(pf::SharedPixelBudget::currentOfFile(), &file);
    EXPECT_EQ(pf::filePixelBudget(picture.size()), std::min<std::int64_t>(c.file, pf::limits::kFullSizePixels));
    const pf::ImageRefusalCapture note;
    const std::optional<pf::DecodedBitmap> read = pf::decodeBitmap(picture);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bitmap.width(), c.width);
    EXPECT_EQ(held.spent(), c.width * c.width);
    EXPECT_EQ(outsized.spent(), c.width * c.width);
    if (c.allowance == nullptr) {
      EXPECT_EQ(note.reason(), "");
    } else {
      EXPECT_TRUE(note.reason().ends_with(std::string("pixels are more than ") + c.allowance)) << note.reason();
    }
  }
}

// The reducer averages each block premultiplied (a transparent pixel lends no colour), and the
// partial blocks at the right and bottom edges average what they hold.
TEST(ImageBudget, ReducerAveragesBlocksPremultiplied)
{
  // 5 x 3 reduced by 2: blocks of 2 x 2, 1 x 2, 2 x 1 and 1 x 1.
  auto reducer = pf::codec::BoxReducer::create(5, 3, 2);
  ASSERT_TRUE(reducer);
  const std::uint8_t rows[3][20] = {
      {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255, 10, 20, 30, 255},
      {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255, 30, 40, 50, 255},
      {0, 255, 0, 255, 0, 255, 0, 255, 9, 9, 9, 0, 200, 100, 0, 128, 1, 2, 3, 255},
  };
  for (const auto& row : rows) {
    reducer->addStraightRow(row);
  }
  const pf::Bitmap reduced = reducer->take();
  ASSERT_EQ(reduced.width(), 3);
  ASSERT_EQ(reduced.height(), 2);
  // Two opaque red pixels and two transparent ones: red at half alpha, straight red.
  EXPECT_EQ(reduced.pixel(0, 0), (pf::Bitmap::Rgba8{255, 0, 0, 128}));
  EXPECT_EQ(reduced.pixel(1, 0), (pf::Bitmap::Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(reduced.pixel(2, 0), (pf::Bitmap::Rgba8{20, 30, 40, 255}));
  EXPECT_EQ(reduced.pixel(0, 1), (pf::Bitmap::Rgba8{0, 255, 0, 255}));
  // (200, 100, 0) at alpha 64, kept premultiplied, reads back with red 199.
  EXPECT_EQ(reduced.pixel(1, 1), (pf::Bitmap::Rgba8{199, 100, 0, 64}));
  EXPECT_EQ(reduced.pixel(2, 1), (pf::Bitmap::Rgba8{1, 2, 3, 255}));
}

// Each block's average rounds its exact sum, however large the factor: random straight rows
// (opaque greys among them) reduced by factors up to a block wider than the row, against the
// sums divided one by one; and a sum half-way between two levels, rounded up.
TEST(ImageBudget, ReducerRoundsExactlyAtEveryFactor)
{
  {
    // Red 1 x 255 + 1 x 128 over three pixels: 383 / 765, exactly half-way to 1.
    auto reducer = pf::codec::BoxReducer::create(3, 1, 3);
    const std::uint8_t row[12] = {1, 0, 0, 255, 1, 0, 0, 128, 0, 0, 0, 0};
    reducer->addStraightRow(row);
    EXPECT_EQ(reducer->take().row(0)[0], 0x80010000u);
  }
  constexpr int kWidth = 2003;
  std::mt19937 random(17);
  for (const int factor : {2, 3, 7, 64, 255, 1001, 2003, 4096}) {
    SCOPED_TRACE(factor);
    const int height = std::min(factor, 40) + 3;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      const auto level = static_cast<std::uint8_t>(random());
      const bool grey = random() % 2 == 0;
      pixels[i] = level;
      pixels[i + 1] = grey ? level : static_cast<std::uint8_t>(random());
      pixels[i + 2] = grey ? level : static_cast<std::uint8_t>(random());
      pixels[i + 3] = grey ? 255 : static_cast<std::uint8_t>(random());
    }
    auto reducer = pf::codec::BoxReducer::create(kWidth, height, factor);
    ASSERT_TRUE(reducer);
    for (int y = 0; y < height; ++y) {
      reducer->addStraightRow(pixels.data() + static_cast<std::size_t>(y) * kWidth * 4);
    }
    const pf::Bitmap reduced = reducer->take();
    for (int by = 0; by < reduced.height(); ++by) {
      for (int bx = 0; bx < reduced.width(); ++bx) {
        std::uint64_t sums[4] = {};
        std::uint64_t count = 0;
        for (int y = by * factor; y < std::min(height, (by + 1) * factor); ++y) {
          for (int x = bx * factor; x < std::min(kWidth, (bx + 1) * factor); ++x, ++count) {
            const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
            sums[0] += p[0] * p[3];
            sums[1] += p[1] * p[3];
            sums[2] += p[2] * p[3];
            sums[3] += p[3] * 255u;
          }
        }
        const std::uint64_t whole = 255 * count;
        const auto average = [whole](std::uint64_t sum) { return static_cast<std::uint32_t>((sum + whole / 2) / whole); };
        const std::uint32_t expected =
            average(sums[3]) << 24 | average(sums[0]) << 16 | average(sums[1]) << 8 | average(sums[2]);
        ASSERT_EQ(reduced.row(by)[static_cast<std::size_t>(bx)], expected) << bx << ", " << by;
      }
    }
  }
}

// A read whose owner no longer wants it (a box deleted, a document closed) stops at its first
// check: no picture, one quiet log line, and no reason kept for the user. The same bytes read
// whole outside the scope.
TEST(ImageBudget, ACalledOffReadStopsQuietly)
{
  const RowFiller stripes = [](int y, std::uint8_t* row) { std::memset(row, y % 2 == 0 ? 0x0f : 0xf0, 800); };
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* line;
  } cases[] = {
      {"PNG", writePng(800, 600, 8, PNG_COLOR_TYPE_GRAY, false, 0, stripes), "PNG image read called off"},
      {"interlaced PNG", writePng(800, 600, 8, PNG_COLOR_TYPE_GRAY, true, 0, stripes), "PNG image read called off"},
      {"PNG read reduced",
       writePng(kBombSide, kBombSide, 1, PNG_COLOR_TYPE_GRAY, false, 0, zeros(kBombSide / 8)),
       "PNG image read called off"},
      {"JPEG", writeJpeg(800, 600, 1, false, 0, stripes), "JPEG image read called off"},
      {"progressive JPEG", writeJpeg(800, 600, 1, true, 0, stripes), "JPEG image read called off"},
      {"GIF", writeGif(800, 600, false, zeros(800)), "GIF image read called off"},
      {"interlaced GIF", writeGif(800, 600, true, zeros(800)), "GIF image read called off"},
      {"GIF read reduced", writeGif(kBombSide, kBombSide, false, zeros(kBombSide)), "GIF image read called off"},
      {"TIFF", writeTiff(800, 600, stripes), "TIFF image read called off"},
      {"TIFF read reduced", writeTiff(kBombSide, kBombSide, zeros(kBombSide)), "TIFF image read called off"},
      {"interlaced PNG read reduced",
       writePng(kBombSide, kBombSide, 1, PNG_COLOR_TYPE_GRAY, true, 0, zeros(kBombSide / 8)),
       "PNG image read called off"},
      {"interlaced GIF read reduced", writeGif(kBombSide, kBombSide, true, zeros(kBombSide)),
       "GIF image read called off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      const std::atomic<bool> cancelled{true};
      const pf::ScopedCancellation scope(&cancelled);
      testsupport::LogCapture log;
      pf::ImageRefusalCapture note;
      EXPECT_FALSE(pf::decodeBitmap(c.bytes));
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_EQ(log.lines().front(), c.line);
      EXPECT_EQ(note.reason(), "");
    }
    testsupport::QuietLog quiet;
    EXPECT_TRUE(pf::decodeBitmap(c.bytes));
  }
  // A progressive JPEG is read scan by scan inside libjpeg before its first row is asked for:
  // called off, it stops before its first scan, so it never walks the scans that would refuse it.
  {
    const std::atomic<bool> cancelled{true};
    const pf::ScopedCancellation scope(&cancelled);
    testsupport::LogCapture log;
    pf::ImageRefusalCapture note;
    EXPECT_FALSE(pf::decodeBitmap(
        testsupport::writeEndOfBandScansJpeg(4000, 1200, 65, testsupport::EndOfBandScans::First)));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"JPEG image read called off"});
    EXPECT_EQ(note.reason(), "");
  }
  // Read whole, the stripes come out where they are stored: the rows of the TIFF (strips of 64)
  // and of the interlaced PNG arrive band by band and pass by pass.
  for (const auto* c : {&cases[1], &cases[8]}) {
    SCOPED_TRACE(c->name);
    const std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(c->bytes);
    ASSERT_TRUE(decoded);
    for (int y = 0; y < 600; ++y) {
      const std::uint8_t grey = y % 2 == 0 ? 0x0f : 0xf0;
      ASSERT_EQ(decoded->bitmap.pixel(y, y), (pf::Bitmap::Rgba8{grey, grey, grey, 255})) << y;
    }
  }
}

// A picture of `width` x `height` whose samples differ from pixel to pixel and block to block.
std::uint8_t patternSample(int x, int y, int sample)
{
  return static_cast<std::uint8_t>(x * 7 + y * 13 + sample * 50 + (x * y) % 31);
}

// Rows of `samples` interleaved samples of `bits` (1, 4, 8 or 16) from patternSample: a sample of
// fewer bits takes the high bits, one of 16 bits spreads it over both bytes.
RowFiller patternRows(int width, int samples, int bits)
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
std::optional<pf::Bitmap> reducedWholeRead(const std::vector<std::uint8_t>& bytes, int factor)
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
void expectSamePicture(const pf::Bitmap& actual, const pf::Bitmap& expected, int tolerance)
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

// A TIFF over its budget is read reduced in every layout its reader reads: strips a row at a time
// (one strip or many), tiles a row of tiles at a time (the last ones partly outside the picture),
// planes of their own, bit depths of 1 to 16, palette, alpha, CMYK, JPEG. The picture is the one
// read whole averaged in blocks, and keeps its size in points. 301 x 203 pixels within a budget
// of 10,000 are read at a third: 101 x 68, the last blocks partial.
TEST(ImageBudget, ATiffOverItsBudgetIsReadReducedInEveryLayout)
{
  constexpr int kWidth = 301;
  constexpr int kHeight = 203;
  const auto layout = [](int bits, int samples, int photometric, int compression, std::uint32_t rowsPerStrip,
                         std::uint32_t tileSide) {
    TiffLayout l;
    l.bits = bits;
    l.samples = samples;
    l.photometric = photometric;
    l.compression = compression;
    l.rowsPerStrip = rowsPerStrip;
    l.tileSide = tileSide;
    l.dpiX = 300;
    return l;
  };
  const auto planar = [](TiffLayout l) {
    l.planar = true;
    return l;
  };
  const auto withAlpha = [](TiffLayout l, int kind) {
    l.extraSample = kind;
    return l;
  };
  const struct {
    const char* name;
    TiffLayout layout;
    int tolerance;  // JPEG decodes alike, but not to the level
  } cases[] = {
      {"1-bit fax in strips of 64", layout(1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4, 64, 0), 0},
      {"1-bit min-is-white PackBits in one strip",
       layout(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, kHeight, 0), 0},
      {"8-bit grey LZW in tiles of 32", layout(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 0, 32), 0},
      {"16-bit grey Deflate in strips of 16", layout(16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, 16, 0),
       0},
      {"4-bit palette uncompressed", layout(4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 7, 0), 0},
      {"RGB in planes, strips of 8", planar(layout(8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 8, 0)), 0},
      {"RGB in planes, tiles of 16", planar(layout(8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 0, 16)), 0},
      {"RGBA unassociated in strips",
       withAlpha(layout(8, 4, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 64, 0), EXTRASAMPLE_UNASSALPHA), 0},
      {"16-bit RGBA associated in tiles",
       withAlpha(layout(16, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, 0, 32), EXTRASAMPLE_ASSOCALPHA), 0},
      {"16-bit CMYK in strips", layout(16, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW, 64, 0), 0},
      {"CMYK with alpha in tiles",
       withAlpha(layout(8, 5, PHOTOMETRIC_SEPARATED, COMPRESSION_ADOBE_DEFLATE, 0, 32), EXTRASAMPLE_UNASSALPHA), 0},
      {"CMYK with alpha in planes",
       planar(withAlpha(layout(8, 5, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, 16, 0), EXTRASAMPLE_ASSOCALPHA)), 0},
      {"YCbCr JPEG in strips of 16", layout(8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, 16, 0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes =
        writeTiff(kWidth, kHeight, c.layout, patternRows(kWidth, c.layout.samples, c.layout.bits));
    ASSERT_FALSE(bytes.empty());
    const std::optional<pf::Bitmap> expected = reducedWholeRead(bytes, 3);
    ASSERT_TRUE(expected);
    testsupport::LogCapture log;
    const pf::SharedPixelBudget shared(10'000);
    pf::ImageRefusalCapture note;
    pf::Bitmap::resetPeakLiveBytes();
    const std::size_t before = pf::Bitmap::liveBytes();
    const std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(bytes);
    ASSERT_TRUE(decoded) << note.reason();
    EXPECT_EQ(pf::Bitmap::peakLiveBytes() - before, decoded->bitmap.byteCount()) << "the picture was held whole";
    expectSamePicture(decoded->bitmap, *expected, c.tolerance);
    EXPECT_DOUBLE_EQ(decoded->dpiX, 100.0);
    EXPECT_DOUBLE_EQ(decoded->dpiY, 100.0);
    EXPECT_EQ(note.reason(), "the picture was read at a third of its size a side: its 301 x 203 pixels are more than "
                             "what is left of the pixels its document may decode");
    EXPECT_EQ(log.countContaining("Warning, TIFF image read reduced: " + note.reason() +
                                  " (301 x 203 pixels read as 101 x 68)"),
              1);
  }
}

// A strip of many rows (more than two million pixels) is decoded a row at a time, the reduced
// picture the same as from short strips.
TEST(ImageBudget, ATiffOfLongStripsIsReadReducedARowAtATime)
{
  constexpr int kSide = 1500;
  const struct {
    const char* name;
    int bits;
    int samples;
    int photometric;
    int compression;
  } cases[] = {
      {"8-bit grey LZW", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW},
      {"1-bit min-is-white PackBits", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS},
      {"4-bit palette Deflate", 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_ADOBE_DEFLATE},
      {"RGB Deflate", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TiffLayout layout;
    layout.bits = c.bits;
    layout.samples = c.samples;
    layout.photometric = c.photometric;
    layout.compression = c.compression;
    layout.rowsPerStrip = kSide;
    const auto bytes = writeTiff(kSide, kSide, layout, patternRows(kSide, c.samples, c.bits));
    const std::optional<pf::Bitmap> expected = reducedWholeRead(bytes, 3);
    ASSERT_TRUE(expected);
    const testsupport::QuietLog quiet;
    const pf::SharedPixelBudget shared(250'000);
    const std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(bytes);
    ASSERT_TRUE(decoded);
    expectSamePicture(decoded->bitmap, *expected, 0);
  }
}

// The same rows as a PNG and as a TIFF, each over the same budget, come out alike: the TIFF's
// reader averages as the PNG's does.
TEST(ImageBudget, ATiffIsReducedAsThePngOfItsPicture)
{
  constexpr int kWidth = 301;
  constexpr int kHeight = 203;
  const RowFiller rows = patternRows(kWidth, 1, 8);
  TiffLayout layout;
  layout.tileSide = 16;
  const auto tiff = writeTiff(kWidth, kHeight, layout, rows);
  const auto png = writePng(kWidth, kHeight, 8, PNG_COLOR_TYPE_GRAY, false, 0, rows);
  const testsupport::QuietLog quiet;
  std::optional<pf::DecodedBitmap> fromTiff, fromPng;
  {
    const pf::SharedPixelBudget shared(6'000);
    fromTiff = pf::decodeBitmap(tiff);
  }
  {
    const pf::SharedPixelBudget shared(6'000);
    fromPng = pf::decodeBitmap(png);
  }
  ASSERT_TRUE(fromTiff);
  ASSERT_TRUE(fromPng);
  EXPECT_EQ(fromTiff->bitmap.width(), 76);  // a quarter
  expectSamePicture(fromTiff->bitmap, fromPng->bitmap, 0);
}

// A turned TIFF is reduced as stored and then turned: its resolution and its size in points
// follow the turn.
TEST(ImageBudget, ATurnedTiffIsReducedThenTurned)
{
  constexpr int kWidth = 301;
  constexpr int kHeight = 203;
  TiffLayout layout;
  layout.samples = 3;
  layout.photometric = PHOTOMETRIC_RGB;
  layout.dpiX = 300;
  layout.dpiY = 150;
  const auto upright = writeTiff(kWidth, kHeight, layout, patternRows(kWidth, 3, 8));
  const testsupport::QuietLog quiet;
  std::optional<pf::DecodedBitmap> stored;
  {
    const pf::SharedPixelBudget shared(10'000);
    stored = pf::decodeBitmap(upright);
  }
  ASSERT_TRUE(stored);
  for (const int orientation : {3, 6, 8}) {
    SCOPED_TRACE(orientation);
    layout.orientation = orientation;
    const auto turned = writeTiff(kWidth, kHeight, layout, patternRows(kWidth, 3, 8));
    const pf::SharedPixelBudget shared(10'000);
    const std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(turned);
    ASSERT_TRUE(decoded);
    expectSamePicture(decoded->bitmap, *pf::codec::orientedUpright(stored->bitmap, orientation), 0);
    const bool swapped = orientation != 3;
    EXPECT_DOUBLE_EQ(decoded->dpiX, swapped ? 50.0 : 100.0);
    EXPECT_DOUBLE_EQ(decoded->dpiY, swapped ? 100.0 : 50.0);
  }
}

// What a reduced read must hold at once stays within the budget, or the picture is refused before
// its pixels are allocated: a row of tiles, a strip of samples in planes of their own. Damaged
// data stops the read at its first bad strip or tile; tiles far larger than the picture are
// refused before any is decoded.
TEST(ImageBudget, AReducedTiffRefusesWhatItCannotReadWithinItsBudget)
{
  constexpr int kWidth = 301;
  constexpr int kHeight = 203;
  TiffLayout tiles;
  tiles.tileSide = 64;  // 301 x 64 pixels a row of tiles
  TiffLayout planes;
  planes.samples = 3;
  planes.photometric = PHOTOMETRIC_RGB;
  planes.planar = true;
  planes.rowsPerStrip = 40;  // 301 x 40 pixels a strip
  // The file's own strip or tile in the middle of the picture, its bytes scrambled.
  const auto damaged = [](std::vector<std::uint8_t> bytes, std::uint32_t piece) {
    char path[] = "/tmp/morvalis-budget-XXXXXX";
    const int descriptor = mkstemp(path);
    EXPECT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(descriptor);
    TIFF* tiff = TIFFOpen(path, "r");
    const std::uint64_t offset = TIFFGetStrileOffset(tiff, piece);
    const std::uint64_t count = TIFFGetStrileByteCount(tiff, piece);
    TIFFClose(tiff);
    std::remove(path);
    for (std::uint64_t i = offset; i < offset + count; ++i) {
      bytes[i] = static_cast<std::uint8_t>(i * 37);
    }
    return bytes;
  };
  const auto rows = patternRows(kWidth, 1, 8);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"tiles of 64", writeTiff(kWidth, kHeight, tiles, rows),
       "the picture is too large to read reduced: a row of its tiles holds 301 x 64 pixels, more than what is left "
       "of the pixels its document may decode"},
      {"planes in strips of 40", writeTiff(kWidth, kHeight, planes, patternRows(kWidth, 3, 8)),
       "the picture is too large to read reduced: a strip holds 301 x 40 pixels, more than what is left of the "
       "pixels its document may decode"},
      {"a bad strip", damaged(writeTiff(kWidth, kHeight, TiffLayout{}, rows), 2), "the picture's data is damaged"},
      // Tiles of 8,192 x 8,192 for a picture of 301 x 203: 67 million pixels to decode for 61,000.
      {"tiles far larger than the picture", writeTiff(kWidth, kHeight, [] {
                                               TiffLayout l;
                                               l.bits = 1;
                                               l.compression = COMPRESSION_CCITTFAX4;
                                               l.tileSide = 8192;
                                               return l;
                                             }(), patternRows(kWidth, 1, 1)),
       "the picture's data is damaged"},
      {"a bad tile", damaged(writeTiff(kWidth, kHeight, [] {
                               TiffLayout l;
                               l.tileSide = 16;
                               return l;
                             }(), rows), 40),
       "the picture's data is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    const pf::SharedPixelBudget shared(10'000);
    pf::ImageRefusalCapture note;
    pf::Bitmap::resetPeakLiveBytes();
    const std::size_t before = pf::Bitmap::liveBytes();
    EXPECT_FALSE(pf::decodeBitmap(c.bytes));
    EXPECT_EQ(note.reason(), c.reason);
    EXPECT_EQ(log.countContaining("Error, TIFF image refused: " + note.reason()), 1);
    EXPECT_EQ(log.countContaining("image read reduced"), 0);
    if (std::string_view(c.reason).starts_with("the picture is too large")) {
      EXPECT_EQ(pf::Bitmap::peakLiveBytes(), before) << "pixels were allocated for a refused file";
    }
  }
}

struct PngBytes {
  const std::vector<std::uint8_t>* bytes;
  std::size_t offset;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t length)
{
  auto* in = static_cast<PngBytes*>(png_get_io_ptr(png));
  if (length > in->bytes->size() - in->offset) {
    png_error(png, "truncated");
  }
  std::memcpy(out, in->bytes->data() + in->offset, length);
  in->offset += length;
}

void ignoreWarning(png_structp, png_const_charp) {}

// The PNG as libpng expands it to straight 8-bit RGBA (every pass of an interlaced one), its
// rows averaged by the reducer: what a reduced read must give on every road, to the byte.
std::optional<pf::Bitmap> reducedExpandedRows(const std::vector<std::uint8_t>& bytes, int factor)
{
  PngBytes in{&bytes, 0};
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng could not read the fixture";
    return std::nullopt;
  }
  png_set_read_fn(png, &in, readPngBytes);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int width = static_cast<int>(png_get_image_width(png, info));
  const int height = static_cast<int>(png_get_image_height(png, info));
  EXPECT_EQ(png_get_rowbytes(png, info), static_cast<std::size_t>(width) * 4);
  pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    rows.push_back(pixels.data() + static_cast<std::size_t>(y) * width * 4);
  }
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  auto reducer = pf::codec::BoxReducer::create(width, height, factor);
  for (png_bytep row : rows) {
    reducer->addStraightRow(row);
  }
  return reducer->take();
}

// A PNG over its budget is read reduced, in every layout, to the very words the reducer gives its
// rows expanded to RGBA: grey and palette pictures from their packed rows, the others from RGBA.
// The fixture's rows differ from one another at the top, come in runs of three below, then
// differ from the row before in a byte or two, then alternate between two rows, and end in one
// flat run (as a bomb's do), so blocks mix fresh, repeated, partly summed, returning and copied
// rows; 61 x 61 pixels leave partial blocks at the right and the bottom for every factor. The
// same picture Adam7 interlaced is read to the same words from its seven passes, each pixel
// summed once.
TEST(ImageBudget, APngOverItsBudgetIsReadReducedInEveryLayout)
{
  constexpr int kWidth = 61;
  constexpr int kHeight = 61;
  // Palette entry i: (i x 16, 255 - i x 16, i x 8).
  const auto palette = [](int entries) {
    std::vector<png_color> colours;
    for (int i = 0; i < entries; ++i) {
      colours.push_back({static_cast<png_byte>(i * 16 % 256), static_cast<png_byte>(255 - i * 16 % 256),
                         static_cast<png_byte>(i * 8 % 256)});
    }
    return colours;
  };
  const auto alphas = [](int entries) {
    std::vector<png_byte> values;
    for (int i = 0; i < entries; ++i) {
      values.push_back(static_cast<png_byte>(i * 37 % 256));
    }
    return values;
  };
  const struct {
    const char* name;
    int bits;
    int colorType;
    PngColours colours;
    bool packed;  // read from its packed rows
  } layouts[] = {
      {"1-bit grey", 1, PNG_COLOR_TYPE_GRAY, {}, true},
      {"2-bit grey", 2, PNG_COLOR_TYPE_GRAY, {}, true},
      {"4-bit grey", 4, PNG_COLOR_TYPE_GRAY, {}, true},
      {"8-bit grey", 8, PNG_COLOR_TYPE_GRAY, {}, true},
      {"16-bit grey", 16, PNG_COLOR_TYPE_GRAY, {}, true},
      {"1-bit grey, white transparent", 1, PNG_COLOR_TYPE_GRAY, {.transparentLevel = 1}, true},
      {"4-bit grey, a level transparent", 4, PNG_COLOR_TYPE_GRAY, {.transparentLevel = 9}, true},
      {"8-bit grey, a level transparent", 8, PNG_COLOR_TYPE_GRAY, {.transparentLevel = 100}, true},
      {"2-bit grey, tRNS past the depth", 2, PNG_COLOR_TYPE_GRAY, {.rawTransparency = {0, 6}}, true},
      {"8-bit grey, tRNS past the depth", 8, PNG_COLOR_TYPE_GRAY, {.rawTransparency = {1, 44}}, true},
      {"16-bit grey, a level transparent", 16, PNG_COLOR_TYPE_GRAY, {.transparentLevel = 100 * 257}, false},
      {"8-bit grey and alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, {}, false},
      {"16-bit grey and alpha", 16, PNG_COLOR_TYPE_GRAY_ALPHA, {}, false},
      {"1-bit palette", 1, PNG_COLOR_TYPE_PALETTE, {.palette = palette(2)}, true},
      {"2-bit palette, translucent", 2, PNG_COLOR_TYPE_PALETTE, {.palette = palette(4), .paletteAlpha = alphas(3)},
       true},
      {"4-bit palette", 4, PNG_COLOR_TYPE_PALETTE, {.palette = palette(16)}, true},
      {"4-bit palette of 5 entries, indices past its end", 4, PNG_COLOR_TYPE_PALETTE, {.palette = palette(5)}, true},
      {"8-bit palette", 8, PNG_COLOR_TYPE_PALETTE, {.palette = palette(256)}, true},
      {"8-bit palette, some entries translucent", 8, PNG_COLOR_TYPE_PALETTE,
       {.palette = palette(200), .paletteAlpha = alphas(150)}, true},
      {"RGB", 8, PNG_COLOR_TYPE_RGB, {}, false},
      {"RGB, a colour transparent", 8, PNG_COLOR_TYPE_RGB, {.transparentLevel = 50}, false},
      {"16-bit RGB", 16, PNG_COLOR_TYPE_RGB, {}, false},
      {"RGBA", 8, PNG_COLOR_TYPE_RGB_ALPHA, {}, false},
      {"16-bit RGBA", 16, PNG_COLOR_TYPE_RGB_ALPHA, {}, false},
  };
  // Stored row y shows pattern row key(y): fresh rows, runs of three, then row 15 with a byte
  // inverted (a different one each row), rows 3 and 4 in turn, and row 15 to the end.
  const auto key = [](int y) { return y < 12 ? y : y < 21 ? 12 + (y - 12) / 3 : y >= 33 && y < 41 ? 3 + y % 2 : 15; };
  for (const auto& layout : layouts) {
    const int samples = layout.colorType == PNG_COLOR_TYPE_RGB         ? 3
                        : layout.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                        : layout.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                        : 1;
    const RowFiller pattern = patternRows(kWidth, samples, layout.bits);
    const std::size_t rowBytes = (std::size_t{kWidth} * samples * layout.bits + 7) / 8;
    const auto written = [&](bool interlaced) {
      return writePng(
          kWidth, kHeight, layout.bits, layout.colorType, interlaced, 0,
          [&](int y, std::uint8_t* row) {
            pattern(key(y), row);
            if (y >= 21 && y <= 32) {
              row[static_cast<std::size_t>(y - 21) * 5 % rowBytes] ^= 0xff;
            }
          },
          layout.colours);
    };
    const std::vector<std::uint8_t> stored = written(false);
    const std::vector<std::uint8_t> interlaced = written(true);
    ASSERT_FALSE(stored.empty()) << layout.name;
    ASSERT_FALSE(interlaced.empty()) << layout.name;
    for (const auto& [bytes, isInterlaced, factor] :
         {std::tuple{&stored, false, 2}, {&stored, false, 3}, {&stored, false, 7}, {&interlaced, true, 2},
          {&interlaced, true, 3}, {&interlaced, true, 7}}) {
      SCOPED_TRACE(std::string(layout.name) + (isInterlaced ? ", interlaced" : "") + ", reduced by " +
                   std::to_string(factor));
      const std::optional<pf::Bitmap> expected = reducedExpandedRows(stored, factor);
      ASSERT_TRUE(expected);
      // The budget of the reduced size exactly, of the pictures held: the read takes this factor.
      // (The passes' sums are bounded by the file's budget, which is the file's own here.)
      const pf::SharedPixelBudget shared(std::int64_t{expected->width()} * expected->height(),
                                         pf::SharedPixelBudget::Sharing::Held);
      pf::ImageRefusalCapture note;
      testsupport::QuietLog quiet;
      const std::int64_t summedBefore = pf::codec::BoxReducer::pixelsSummedOnThread();
      const std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(*bytes);
      ASSERT_TRUE(decoded) << note.reason();
      const std::int64_t summed = pf::codec::BoxReducer::pixelsSummedOnThread() - summedBefore;
      ASSERT_EQ(decoded->bitmap.width(), expected->width());
      ASSERT_EQ(decoded->bitmap.height(), expected->height());
      for (int y = 0; y < expected->height(); ++y) {
        const std::span<const std::uint32_t> actual = decoded->bitmap.row(y);
        const std::span<const std::uint32_t> wanted = expected->row(y);
        const auto differs = std::mismatch(actual.begin(), actual.end(), wanted.begin());
        ASSERT_EQ(differs.first, actual.end()) << "pixel " << differs.first - actual.begin() << ", " << y << ": "
                                               << std::hex << *differs.first << " against " << *differs.second;
      }
      // Packed rows sum again only what differs from the row before; passes sum every pixel once.
      if (isInterlaced) {
        EXPECT_EQ(summed, kHeight * kWidth);
      } else if (layout.packed) {
        EXPECT_LT(summed, kHeight * kWidth * 2 / 3);
      } else {
        EXPECT_EQ(summed, kHeight * kWidth);
      }
    }
  }
}

// The first frame of a GIF read whole, its rows averaged by the reducer: what a reduced read of
// it must give, interlaced or not, to the byte.
std::optional<pf::Bitmap> reducedWholeGif(const std::vector<std::uint8_t>& bytes, int factor)
{
  const std::optional<pf::DecodedBitmap> whole = pf::decodeGif(bytes);
  if (!whole) {
    ADD_FAILURE() << "the fixture is not read whole";
    return std::nullopt;
  }
  auto reducer = pf::codec::BoxReducer::create(whole->bitmap.width(), whole->bitmap.height(), factor);
  for (int y = 0; y < whole->bitmap.height(); ++y) {
    reducer->addWordRow(whole->bitmap.row(y).data());
  }
  return reducer->take();
}

void expectSameWords(const pf::Bitmap& actual, const pf::Bitmap& wanted)
{
  ASSERT_EQ(actual.width(), wanted.width());
  ASSERT_EQ(actual.height(), wanted.height());
  for (int y = 0; y < wanted.height(); ++y) {
    const std::span<const std::uint32_t> got = actual.row(y);
    const std::span<const std::uint32_t> want = wanted.row(y);
    const auto differs = std::mismatch(got.begin(), got.end(), want.begin());
    ASSERT_EQ(differs.first, got.end()) << "pixel " << differs.first - got.begin() << ", " << y << ": " << std::hex
                                        << *differs.first << " against " << *differs.second;
  }
}

// An interlaced GIF frame over its budget is read reduced from its four passes to the words its
// twin stored in order is read as: a frame over the whole screen of opaque greys (summed from its
// indices), one of colours with a transparent index, and one on a part of the screen, its rows
// and columns off the screen left out. 53 x 41 pixels leave partial blocks for every factor.
TEST(ImageBudget, AnInterlacedGifOverItsBudgetIsReadAsItsTwinStoredInOrder)
{
  constexpr int kWidth = 53;
  constexpr int kHeight = 41;
  // Rows of the frame, `width` indices each.
  const auto indices = [](int modulo, int width) {
    return [modulo, width](int y, std::uint8_t* row) {
      for (int x = 0; x < width; ++x) {
        row[x] = static_cast<std::uint8_t>((x * 7 + y * 3 + (x * y) % 5) % modulo);
      }
    };
  };
  const GifColours greys{{{0, 0, 0}, {90, 90, 90}, {200, 200, 200}, {255, 255, 255}}};
  const GifColours colours{{{0, 0, 0}, {250, 10, 10}, {10, 250, 10}, {10, 10, 250}, {255, 255, 0}, {0, 255, 255},
                            {128, 0, 128}, {255, 255, 255}},
                           3};
  const struct {
    const char* name;
    std::optional<GifFrame> frame;
    GifColours colours;
    int modulo;  // indices from 0 to below it; past the map's end they leave the pixel transparent
  } cases[] = {
      {"opaque greys over the screen", std::nullopt, greys, 4},
      {"colours, one transparent, indices past the map", std::nullopt, colours, 11},
      {"a frame on a part of the screen, past its edges", GifFrame{20, 9, 40, 37}, colours, 8},
  };
  for (const auto& c : cases) {
    const int frameWidth = c.frame ? c.frame->width : kWidth;
    const std::vector<std::uint8_t> stored =
        writeGif(kWidth, kHeight, false, indices(c.modulo, frameWidth), c.frame, c.colours);
    const std::vector<std::uint8_t> interlaced =
        writeGif(kWidth, kHeight, true, indices(c.modulo, frameWidth), c.frame, c.colours);
    for (const int factor : {2, 3, 7}) {
      SCOPED_TRACE(std::string(c.name) + ", reduced by " + std::to_string(factor));
      const std::optional<pf::Bitmap> expected = reducedWholeGif(stored, factor);
      ASSERT_TRUE(expected);
      for (const auto* bytes : {&stored, &interlaced}) {
        const pf::SharedPixelBudget held(std::int64_t{expected->width()} * expected->height(),
                                         pf::SharedPixelBudget::Sharing::Held);
        pf::ImageRefusalCapture note;
        testsupport::QuietLog quiet;
        const std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(*bytes);
        ASSERT_TRUE(decoded) << note.reason();
        EXPECT_EQ(note.reason().rfind("the picture was read at", 0), 0u) << note.reason();
        expectSameWords(decoded->bitmap, *expected);
      }
    }
  }
}

// An interlaced picture read reduced holds its passes' sums only while it is read: what it costs
// the budgets afterwards is the reduced picture alone. The sums held beside the reduced picture
// (three words a block for colours, half a word for greys that may be transparent, none for
// opaque greys) are kept within the file's budget: where the factor of the pictures held would
// not fit them there, the picture is reduced further, to the words its twin stored in order is
// read as at that factor.
TEST(ImageBudget, AnInterlacedPictureHoldsItsSumsWithinTheFilesBudget)
{
  constexpr int kWidth = 61;
  constexpr int kHeight = 47;
  const auto gifIndices = [](int y, std::uint8_t* row) {
    for (int x = 0; x < kWidth; ++x) {
      row[x] = static_cast<std::uint8_t>((x + 2 * y) % 3);
    }
  };
  const GifColours gifColours{{{0, 0, 0}, {250, 10, 10}, {10, 250, 10}, {255, 255, 255}}, 2};
  const struct {
    const char* name;
    std::function<std::vector<std::uint8_t>(bool interlaced)> make;
    int heldFactor;  // the budget of the pictures held allows this
    int fileBudget;
    int factor;  // read by
  } cases[] = {
      // 3 x 31 x 24 words at a half, 3 x 21 x 16 = 1,008 at a third, 3 x 16 x 12 = 576 at a quarter.
      {"RGBA PNG",
       [](bool interlaced) {
         return writePng(kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, interlaced, 0, patternRows(kWidth, 4, 8));
       },
       2, 1000, 4},
      {"RGBA PNG within its file's budget",
       [](bool interlaced) {
         return writePng(kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, interlaced, 0, patternRows(kWidth, 4, 8));
       },
       2, 3 * 31 * 24, 2},
      // None beside the picture.
      {"4-bit grey PNG",
       [](bool interlaced) {
         return writePng(kWidth, kHeight, 4, PNG_COLOR_TYPE_GRAY, interlaced, 0, patternRows(kWidth, 1, 4));
       },
       2, 1000, 2},
      {"GIF of colours",
       [&](bool interlaced) { return writeGif(kWidth, kHeight, interlaced, gifIndices, std::nullopt, gifColours); }, 3,
       1000, 4},
      // Half a word a block: 372.
      {"black and white GIF, white transparent",
       [&](bool interlaced) {
         return writeGif(kWidth, kHeight, interlaced, gifIndices, std::nullopt, GifColours{.transparentIndex = 1});
       },
       2, 744, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> stored = c.make(false);
    const std::vector<std::uint8_t> interlaced = c.make(true);
    const std::int64_t heldPixels = pf::codec::reducedSide(kWidth, c.heldFactor) *
                                    pf::codec::reducedSide(kHeight, c.heldFactor);
    std::optional<pf::Bitmap> twin;
    {
      const pf::SharedPixelBudget held(pf::codec::reducedSide(kWidth, c.factor) *
                                           pf::codec::reducedSide(kHeight, c.factor),
                                       pf::SharedPixelBudget::Sharing::Held);
      testsupport::QuietLog quiet;
      std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(stored);
      ASSERT_TRUE(decoded);
      twin = std::move(decoded->bitmap);
    }
    const pf::SharedPixelBudget held(heldPixels, pf::SharedPixelBudget::Sharing::Held);
    const pf::SharedPixelBudget file(c.fileBudget, pf::SharedPixelBudget::Sharing::File);
    pf::ImageRefusalCapture note;
    testsupport::QuietLog quiet;
    const std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(interlaced);
    ASSERT_TRUE(decoded) << note.reason();
    EXPECT_EQ(decoded->bitmap.width(), pf::codec::reducedSide(kWidth, c.factor));
    EXPECT_EQ(decoded->bitmap.height(), pf::codec::reducedSide(kHeight, c.factor));
    expectSameWords(decoded->bitmap, *twin);
    const std::int64_t reducedPixels = std::int64_t{decoded->bitmap.width()} * decoded->bitmap.height();
    EXPECT_EQ(held.left(), heldPixels - reducedPixels);
    EXPECT_EQ(file.left(), c.fileBudget - reducedPixels);
    EXPECT_EQ(file.spent(), reducedPixels);
  }
}

// A flat 1-bit PNG bomb of 16,000 x 16,000 pixels is averaged from its first row's bytes alone:
// every later row is the same bytes, and every row of blocks after the first is a copy. The
// reduced read sums no more pixels than a few rows hold (read expanded to RGBA, it summed all
// 256 million).
TEST(ImageBudget, AFlatPngBombIsReducedFromItsRowBytes)
{
  const std::vector<std::uint8_t> bytes = testsupport::flatPngBomb(16000, 16000);
  testsupport::QuietLog quiet;
  pf::ImageRefusalCapture note;
  const std::int64_t before = pf::codec::BoxReducer::pixelsSummedOnThread();
  const std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->bitmap.width(), 5334);
  EXPECT_LE(pf::codec::BoxReducer::pixelsSummedOnThread() - before, 4 * 16000);
  EXPECT_EQ(decoded->bitmap.pixel(5333, 5333), (pf::Bitmap::Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(decoded->bitmap.pixel(2000, 4000), (pf::Bitmap::Rgba8{0, 0, 0, 255}));
}

}  // namespace

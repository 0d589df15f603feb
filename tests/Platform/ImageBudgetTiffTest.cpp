// TIFFs over their pixel budget are read reduced a row (or a row of tiles) at a time in every
// layout their reader reads, to the picture read whole and averaged in blocks; what cannot be read
// within the budget is refused before its pixels are allocated.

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
#include <png.h>
#include <tiffio.h>

#include "Platform/Cancellation.h"
#include "Platform/CodecSupport.h"
#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "RowWrittenPictures.h"
#include "Support/BombFixtures.h"
#include "Support/LogCapture.h"

namespace {

using namespace rowpictures;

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

}  // namespace

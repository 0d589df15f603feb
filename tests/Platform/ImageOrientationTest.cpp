// Photos and print files: orientation tags of JPEG (EXIF) and TIFF, and separated (CMYK) TIFFs
// with alpha or 16-bit inks. The fixtures are written here: JPEGs by our encoder with an EXIF
// block spliced in, TIFFs through libtiff.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "Platform/CodecSupport.h"
#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Support/BombFixtures.h"
#include "Support/ExifFixtures.h"
#include "Support/LogCapture.h"

namespace {

using testsupport::QuietLog;

constexpr pf::Bitmap::Rgba8 kRed{255, 0, 0, 255};
constexpr pf::Bitmap::Rgba8 kGreen{0, 255, 0, 255};
constexpr pf::Bitmap::Rgba8 kBlue{0, 0, 255, 255};
constexpr pf::Bitmap::Rgba8 kWhite{255, 255, 255, 255};

// A stored picture of four blocks: red top left, green top right, blue bottom left, white
// bottom right. Wider than high, so a turn shows in the size too.
pf::Bitmap quadrants(int width, int height)
{
  auto bitmap = pf::Bitmap::create(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      bitmap->setPixel(x, y, bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed));
    }
  }
  return std::move(*bitmap);
}

// What each orientation shows upright: the colours in the corners (top left, top right, bottom
// left, bottom right) and whether width and height trade places.
struct OrientationCase {
  int orientation;
  pf::Bitmap::Rgba8 topLeft, topRight, bottomLeft, bottomRight;
  bool swapsAxes;
};

const OrientationCase kOrientations[] = {
    {1, kRed, kGreen, kBlue, kWhite, false},   // upright
    {2, kGreen, kRed, kWhite, kBlue, false},   // mirrored left to right
    {3, kWhite, kBlue, kGreen, kRed, false},   // half turn
    {4, kBlue, kWhite, kRed, kGreen, false},   // mirrored top to bottom
    {5, kRed, kBlue, kGreen, kWhite, true},    // mirrored along the main diagonal
    {6, kBlue, kRed, kWhite, kGreen, true},    // a phone held upright: turn a quarter clockwise
    {7, kWhite, kGreen, kBlue, kRed, true},    // mirrored along the other diagonal
    {8, kGreen, kWhite, kRed, kBlue, true},    // turn a quarter anticlockwise
};

bool near(pf::Bitmap::Rgba8 a, pf::Bitmap::Rgba8 b, int tolerance)
{
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

std::string text(pf::Bitmap::Rgba8 c)
{
  return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
         std::to_string(c.alpha);
}

// Checks the four corner blocks, sampled `inset` pixels in from each corner.
void expectCorners(const pf::Bitmap& bitmap, const OrientationCase& expected, int inset, int tolerance)
{
  const int right = bitmap.width() - 1 - inset;
  const int bottom = bitmap.height() - 1 - inset;
  const struct {
    const char* corner;
    int x, y;
    pf::Bitmap::Rgba8 colour;
  } corners[] = {{"top left", inset, inset, expected.topLeft},
                 {"top right", right, inset, expected.topRight},
                 {"bottom left", inset, bottom, expected.bottomLeft},
                 {"bottom right", right, bottom, expected.bottomRight}};
  for (const auto& corner : corners) {
    const pf::Bitmap::Rgba8 seen = bitmap.pixel(corner.x, corner.y);
    EXPECT_TRUE(near(seen, corner.colour, tolerance))
        << corner.corner << ": " << text(seen) << " instead of " << text(corner.colour);
  }
}

using testsupport::exifSegment;

std::vector<std::uint8_t> orientedJpeg(const pf::Bitmap& stored, int orientation, double dpiX, double dpiY,
                                       bool bigEndian = false)
{
  return testsupport::jpegWithExifOrientation(stored, orientation, dpiX, dpiY, bigEndian);
}

std::vector<std::uint8_t> fileBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string temporaryPath(const std::string& name)
{
  return ::testing::TempDir() + "/orientation-test-" + name;
}

// An 8-bit RGB TIFF of `stored` tagged with `orientation` and the resolutions given.
std::vector<std::uint8_t> orientedTiff(const pf::Bitmap& stored, int orientation, float dpiX, float dpiY)
{
  const std::string path = temporaryPath("oriented.tif");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tiff, nullptr);
  if (tiff == nullptr) {
    return {};
  }
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(stored.width()));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(stored.height()));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(orientation));
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, dpiX);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, dpiY);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2u);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(stored.width()) * 3);
  for (int y = 0; y < stored.height(); ++y) {
    for (int x = 0; x < stored.width(); ++x) {
      const pf::Bitmap::Rgba8 c = stored.pixel(x, y);
      row[x * 3] = c.red, row[x * 3 + 1] = c.green, row[x * 3 + 2] = c.blue;
    }
    TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(tiff);
  return fileBytes(path);
}

// A separated (CMYK) TIFF with one alpha sample after the inks: `pixels` holds C, M, Y, K, A
// per pixel at full scale of the sample size (255 or 65535).
std::vector<std::uint8_t> cmykTiff(int width, int height, int bits, std::uint16_t alphaKind,
                                   const std::vector<std::uint16_t>& pixels, bool planar, bool tiled = false)
{
  const std::string path = temporaryPath("cmyk.tif");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tiff, nullptr);
  if (tiff == nullptr) {
    return {};
  }
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 5);
  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &alphaKind);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  const int bytes = bits / 8;
  if (tiled) {
    // One 16 x 16 tile, interleaved samples; the picture fills its top left corner.
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16u);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16u);
    std::vector<std::uint8_t> tile(16 * 16 * 5 * static_cast<std::size_t>(bytes));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int sample = 0; sample < 5; ++sample) {
          const std::uint16_t value = pixels[(static_cast<std::size_t>(y) * width + x) * 5 + sample];
          std::uint8_t* target = tile.data() + ((static_cast<std::size_t>(y) * 16 + x) * 5 + sample) * bytes;
          if (bytes == 2) {
            std::memcpy(target, &value, 2);
          } else {
            *target = static_cast<std::uint8_t>(value);
          }
        }
      }
    }
    TIFFWriteTile(tiff, tile.data(), 0, 0, 0, 0);
    TIFFClose(tiff);
    return fileBytes(path);
  }
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1u);
  const int planes = planar ? 5 : 1;
  const int perPixel = planar ? 1 : 5;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * perPixel * bytes);
  for (int plane = 0; plane < planes; ++plane) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int s = 0; s < perPixel; ++s) {
          const std::uint16_t value = pixels[(static_cast<std::size_t>(y) * width + x) * 5 + (planar ? plane : s)];
          std::uint8_t* target = row.data() + (static_cast<std::size_t>(x) * perPixel + s) * bytes;
          if (bytes == 2) {
            std::memcpy(target, &value, 2);  // libtiff takes native 16-bit samples
          } else {
            *target = static_cast<std::uint8_t>(value);
          }
        }
      }
      TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), static_cast<std::uint16_t>(plane));
    }
  }
  TIFFClose(tiff);
  return fileBytes(path);
}

TEST(ImageOrientation, JpegWithExifOrientationArrivesUpright)
{
  const pf::Bitmap stored = quadrants(48, 32);
  for (const OrientationCase& expected : kOrientations) {
    for (const bool bigEndian : {false, true}) {
      SCOPED_TRACE("orientation " + std::to_string(expected.orientation) + (bigEndian ? " MM" : " II"));
      const std::vector<std::uint8_t> jpeg = orientedJpeg(stored, expected.orientation, 144, 72, bigEndian);
      const auto decoded = pf::decodeJpeg(jpeg);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->bitmap.width(), expected.swapsAxes ? 32 : 48);
      EXPECT_EQ(decoded->bitmap.height(), expected.swapsAxes ? 48 : 32);
      expectCorners(decoded->bitmap, expected, 6, 24);
      // The size in points follows the turn: 48 stored pixels at 144 dpi are 24 points wide,
      // 32 at 72 dpi are 32 points high; turned, the axes trade both.
      const auto image = pf::Image::fromData(jpeg);
      ASSERT_TRUE(image);
      EXPECT_EQ(image->size(), expected.swapsAxes ? pf::Size(32, 24) : pf::Size(24, 32));
    }
  }
}

TEST(ImageOrientation, TiffWithOrientationTagArrivesUpright)
{
  const pf::Bitmap stored = quadrants(6, 4);
  for (const OrientationCase& expected : kOrientations) {
    SCOPED_TRACE("orientation " + std::to_string(expected.orientation));
    const std::vector<std::uint8_t> tiff = orientedTiff(stored, expected.orientation, 144.0f, 72.0f);
    const auto decoded = pf::decodeTiff(tiff);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bitmap.width(), expected.swapsAxes ? 4 : 6);
    EXPECT_EQ(decoded->bitmap.height(), expected.swapsAxes ? 6 : 4);
    expectCorners(decoded->bitmap, expected, 0, 0);
    const auto image = pf::Image::fromData(tiff);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), expected.swapsAxes ? pf::Size(4, 3) : pf::Size(3, 4));
  }
}

// The upright picture by the orientation's definition, one pixel at a time: where each upright
// pixel (x, y) lies in the stored picture.
pf::Bitmap referenceTurn(const pf::Bitmap& stored, int orientation)
{
  const int w = stored.width();
  const int h = stored.height();
  const bool swap = orientation >= 5 && orientation <= 8;
  auto upright = pf::Bitmap::create(swap ? h : w, swap ? w : h);
  for (int y = 0; y < upright->height(); ++y) {
    for (int x = 0; x < upright->width(); ++x) {
      int column = x;
      int row = y;
      switch (orientation) {
      case 2: column = w - 1 - x; break;
      case 3: column = w - 1 - x, row = h - 1 - y; break;
      case 4: row = h - 1 - y; break;
      case 5: column = y, row = x; break;
      case 6: column = y, row = h - 1 - x; break;
      case 7: column = w - 1 - y, row = h - 1 - x; break;
      case 8: column = w - 1 - y, row = x; break;
      default: break;
      }
      upright->row(y)[x] = stored.row(row)[column];
    }
  }
  return std::move(*upright);
}

// Index of the first word where two bitmaps differ, or -1 when equal in size and words.
long firstDifference(const pf::Bitmap& a, const pf::Bitmap& b)
{
  if (a.width() != b.width() || a.height() != b.height()) {
    return 0;
  }
  const std::size_t count = static_cast<std::size_t>(a.width()) * a.height();
  for (std::size_t i = 0; i < count; ++i) {
    if (a.data()[i] != b.data()[i]) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

// A picture whose every pixel differs, of sizes that end in part tiles and part bands (the turn
// works in squares of 64 pixels).
pf::Bitmap distinctPixels(int width, int height)
{
  auto bitmap = pf::Bitmap::createForOverwrite(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bitmap->row(y)[x] = 0xff000000u | static_cast<std::uint32_t>(y * width + x);
    }
  }
  return std::move(*bitmap);
}

TEST(ImageOrientation, EveryOrientationTurnsPixelExact)
{
  for (const auto& [width, height] : {std::pair{150, 97}, std::pair{1, 70}, std::pair{130, 1}, std::pair{64, 64}}) {
    const pf::Bitmap stored = distinctPixels(width, height);
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", orientation " +
                   std::to_string(orientation));
      const pf::Bitmap expected = referenceTurn(stored, orientation);
      const auto whole = pf::codec::orientedUpright(stored, orientation);
      ASSERT_TRUE(whole);
      EXPECT_EQ(firstDifference(*whole, expected), -1);
      // The same band by band, as a reader that decodes a band at a time places them; the bands
      // here are of 40 rows, so that they end inside a tile.
      auto banded = pf::Bitmap::create(expected.width(), expected.height());
      for (int first = 0; first < height; first += 40) {
        const int count = std::min(40, height - first);
        pf::codec::placeStoredRows(stored.row(first).data(), static_cast<std::size_t>(width), width, height, first,
                                   count, orientation, *banded);
      }
      EXPECT_EQ(firstDifference(*banded, expected), -1);
    }
  }
}

// A turned photo is the upright-stored decode turned, pixel for pixel, and is decoded without a
// second whole bitmap: each band of rows goes to its turned place as it is decoded.
TEST(ImageOrientation, TurnedJpegIsTheStoredPictureTurnedAndHoldsOneBitmap)
{
  auto stored = pf::Bitmap::create(150, 97);
  for (int y = 0; y < 97; ++y) {
    for (int x = 0; x < 150; ++x) {
      stored->setPixel(x, y, {static_cast<std::uint8_t>(x * 7 ^ y * 3), static_cast<std::uint8_t>(x + 2 * y),
                              static_cast<std::uint8_t>((x * y) % 251), 255});
    }
  }
  const auto asStored = pf::decodeJpeg(orientedJpeg(*stored, 1, 72, 72));
  ASSERT_TRUE(asStored);
  for (int orientation = 2; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const std::vector<std::uint8_t> jpeg = orientedJpeg(*stored, orientation, 72, 72);
    pf::Bitmap::resetPeakLiveBytes();
    const std::size_t before = pf::Bitmap::liveBytes();
    const auto decoded = pf::decodeJpeg(jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(pf::Bitmap::peakLiveBytes() - before, decoded->bitmap.byteCount());
    EXPECT_EQ(firstDifference(decoded->bitmap, referenceTurn(asStored->bitmap, orientation)), -1);
  }
}

TEST(ImageOrientation, ExifReaderSurvivesDamagedBlocks)
{
  const std::vector<std::uint8_t> segment = exifSegment(6, false);
  const std::vector<std::uint8_t> block(segment.begin() + 4, segment.end());  // after marker and length
  ASSERT_EQ(pf::codec::exifOrientation(block), 6);

  const auto patched = [&](std::size_t offset, std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> copy = block;
    std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<std::ptrdiff_t>(offset));
    return copy;
  };
  const struct {
    const char* name;
    std::vector<std::uint8_t> block;
  } damaged[] = {
      {"empty", {}},
      {"prefix only", std::vector<std::uint8_t>(block.begin(), block.begin() + 6)},
      {"no byte order", patched(6, {'X', 'X'})},
      {"wrong magic", patched(8, {43, 0})},
      {"directory far past the end", patched(10, {0xff, 0xff, 0xff, 0xff})},
      {"directory at the last byte", patched(10, {static_cast<std::uint8_t>(block.size() - 7), 0, 0, 0})},
      // A count beyond the block: the walk stops at its end (the orientation tag renamed).
      {"entry count past the end", [&] {
         std::vector<std::uint8_t> copy = patched(14, {0xff, 0xff});
         copy[6 + 8 + 2 + 12] = 0x13;
         return copy;
       }()},
      {"orientation 0", patched(6 + 8 + 2 + 12 + 8, {0, 0})},
      {"orientation 9", patched(6 + 8 + 2 + 12 + 8, {9, 0})},
      {"orientation as a long", patched(6 + 8 + 2 + 12 + 2, {4, 0})},
      {"cut in the orientation entry", std::vector<std::uint8_t>(block.begin(), block.begin() + 6 + 8 + 2 + 12 + 6)},
      {"not EXIF", patched(0, {'X', 'M', 'P'})},
  };
  for (const auto& item : damaged) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(pf::codec::exifOrientation(item.block), std::nullopt);
  }
  // Every cut of the block reads safely (the sanitizers of the debug build watch the reads).
  for (std::size_t length = 0; length < block.size(); ++length) {
    const std::optional<int> orientation =
        pf::codec::exifOrientation(std::span<const std::uint8_t>(block.data(), length));
    EXPECT_TRUE(!orientation || *orientation == 6);
  }
}

TEST(ImageOrientation, DamagedExifLeavesTheJpegAsStored)
{
  const pf::Bitmap stored = quadrants(48, 32);
  std::vector<std::uint8_t> jpeg = orientedJpeg(stored, 6, 72, 72);
  // The orientation entry's type becomes LONG: not a value we read, so the picture stays as stored.
  const std::size_t exif = 4 + ((static_cast<std::size_t>(jpeg[4]) << 8) | jpeg[5]);
  jpeg[exif + 4 + 6 + 8 + 2 + 12 + 2] = 4;
  const auto decoded = pf::decodeJpeg(jpeg);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->bitmap.width(), 48);
  expectCorners(decoded->bitmap, kOrientations[0], 6, 24);
}

// CMYK(A) pixels: none transparent, cyan, magenta at half alpha, black ink, white paper.
struct CmykCase {
  const char* name;
  int bits;
  std::uint16_t alphaKind;
  bool planar;
  bool tiled = false;
};

TEST(ImageOrientation, CmykTiffKeepsItsAlphaAtEightAndSixteenBits)
{
  const CmykCase cases[] = {
      {"8-bit unassociated", 8, EXTRASAMPLE_UNASSALPHA, false},
      {"8-bit associated", 8, EXTRASAMPLE_ASSOCALPHA, false},
      {"16-bit unassociated", 16, EXTRASAMPLE_UNASSALPHA, false},
      {"16-bit associated", 16, EXTRASAMPLE_ASSOCALPHA, false},
      {"16-bit planar", 16, EXTRASAMPLE_UNASSALPHA, true},
      {"16-bit tiled", 16, EXTRASAMPLE_ASSOCALPHA, false, true},
  };
  for (const CmykCase& item : cases) {
    SCOPED_TRACE(item.name);
    const std::uint16_t full = item.bits == 16 ? 65535 : 255;
    const std::uint16_t half = item.bits == 16 ? 32768 : 128;
    const bool associated = item.alphaKind == EXTRASAMPLE_ASSOCALPHA;
    // Magenta at half alpha: associated inks are stored times the alpha.
    const std::uint16_t halfMagenta = associated ? half : full;
    const std::vector<std::uint16_t> pixels = {
        0,    0, 0, 0,    0,     // transparent
        full, 0, 0, 0,    full,  // cyan
        0, halfMagenta, 0, 0, half,  // magenta, half covered
        0,    0, 0, full, full,  // black ink
        0,    0, 0, 0,    full,  // paper
        0,    0, 0, 0,    0,     // transparent
    };
    const std::vector<std::uint8_t> tiff = cmykTiff(3, 2, item.bits, item.alphaKind, pixels, item.planar, item.tiled);
    const auto decoded = pf::decodeTiff(tiff);
    ASSERT_TRUE(decoded);
    const pf::Bitmap& bitmap = decoded->bitmap;
    ASSERT_EQ(bitmap.width(), 3);
    ASSERT_EQ(bitmap.height(), 2);
    EXPECT_EQ(bitmap.pixel(0, 0).alpha, 0);
    EXPECT_EQ(bitmap.pixel(2, 1).alpha, 0);
    EXPECT_TRUE(near(bitmap.pixel(1, 0), {0, 255, 255, 255}, 1)) << text(bitmap.pixel(1, 0));
    EXPECT_TRUE(near(bitmap.pixel(2, 0), {255, 0, 255, 128}, 2)) << text(bitmap.pixel(2, 0));
    EXPECT_TRUE(near(bitmap.pixel(0, 1), {0, 0, 0, 255}, 1)) << text(bitmap.pixel(0, 1));
    EXPECT_TRUE(near(bitmap.pixel(1, 1), {255, 255, 255, 255}, 1)) << text(bitmap.pixel(1, 1));
  }
}

TEST(ImageOrientation, DamagedCmykTiffGivesNothing)
{
  const std::vector<std::uint16_t> pixels(3 * 2 * 5, 1000);
  const std::vector<std::uint8_t> tiff = cmykTiff(3, 2, 16, EXTRASAMPLE_UNASSALPHA, pixels, false);
  ASSERT_TRUE(pf::decodeTiff(tiff));
  QuietLog quiet;
  for (std::size_t cut = 8; cut < tiff.size(); cut += 7) {
    SCOPED_TRACE(cut);
    const std::vector<std::uint8_t> truncated(tiff.begin(), tiff.begin() + static_cast<std::ptrdiff_t>(cut));
    const auto decoded = pf::decodeTiff(truncated);  // nothing or a picture, never a fault
    if (decoded) {
      EXPECT_EQ(decoded->bitmap.width(), 3);
    }
  }
}

// The file's own bytes stand for the picture read from them only where every reader shows them
// as ours read them: a still PNG or an upright JPEG, read whole.
TEST(ImageOrientation, OnlyAFileReadWholeAndUprightStandsForItsPicture)
{
  auto stored = pf::Bitmap::create(8, 4);
  stored->fill({10, 200, 30, 255});
  const std::vector<std::uint8_t> png = *pf::encodePng(*stored);
  // The same PNG made an animation: an acTL chunk right after its header (8 + 25 bytes).
  std::vector<std::uint8_t> animated(png.begin(), png.begin() + 33);
  testsupport::detail::putPngChunk(animated, "acTL", {0, 0, 0, 1, 0, 0, 0, 0});
  animated.insert(animated.end(), png.begin() + 33, png.end());
  const struct {
    const char* label;
    std::vector<std::uint8_t> file;
    int width;  // of the picture read
    int height;
    const char* mediaType;  // nullptr: none
  } cases[] = {
      {"a PNG read whole", png, 8, 4, "image/png"},
      {"a PNG read at another size", png, 4, 2, nullptr},
      {"an animated PNG", animated, 8, 4, nullptr},
      {"a PNG cut inside its header", std::vector<std::uint8_t>(png.begin(), png.begin() + 20), 8, 4, nullptr},
      {"a JPEG without EXIF", *pf::encodeJpeg(*stored, 0.9, {255, 255, 255, 255}), 8, 4, "image/jpeg"},
      {"a JPEG stored upright", testsupport::jpegWithExifOrientation(*stored, 1, 72, 72), 8, 4, "image/jpeg"},
      {"a JPEG turned a half turn (its size unchanged)", testsupport::jpegWithExifOrientation(*stored, 3, 72, 72), 8, 4,
       nullptr},
      {"a JPEG read at another size", testsupport::jpegWithExifOrientation(*stored, 1, 72, 72), 4, 2, nullptr},
      {"a GIF", *pf::encodeGif(*stored), 8, 4, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = pf::Bitmap::create(c.width, c.height);
    const std::optional<std::string_view> type = pf::mediaTypeShowingAsRead(c.file, *read);
    EXPECT_EQ(type.has_value(), c.mediaType != nullptr);
    if (type && c.mediaType) {
      EXPECT_EQ(*type, c.mediaType);
    }
  }
  // Our reader shows the animated PNG as its first picture, whole.
  const std::optional<pf::DecodedBitmap> first = pf::decodePng(animated);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bitmap.pixel(7, 3), (pf::Bitmap::Rgba8{10, 200, 30, 255}));
}

}  // namespace

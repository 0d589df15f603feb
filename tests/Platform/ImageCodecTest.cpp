#include "Platform/ImageCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "Support/JpegFixtures.h"
#include "Support/LogCapture.h"

#include "Platform/GifWriter.h"
#include "Platform/Image.h"
#include "Platform/Log.h"

namespace {

using testsupport::QuietLog;

// 32 x 24: a colour ramp in x and y, a transparent left quarter, a half-transparent band.
pf::Bitmap testBitmap()
{
  auto bitmap = pf::Bitmap::create(32, 24);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) {
      const std::uint8_t alpha = x < 8 ? 0 : (y < 6 ? 128 : 255);
      bitmap->setPixel(x, y, {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 10), 200, alpha});
    }
  }
  return std::move(*bitmap);
}

// Largest difference of any straight component over the pixels whose source alpha is at least
// `minimumAlpha` (colours of transparent pixels carry no information).
int largestDifference(const pf::Bitmap& a, const pf::Bitmap& b, int minimumAlpha, bool compareAlpha)
{
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const auto p = a.pixel(x, y);
      const auto q = b.pixel(x, y);
      if (p.alpha < minimumAlpha) {
        continue;
      }
      worst = std::max({worst, std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue)});
      if (compareAlpha) {
        worst = std::max(worst, std::abs(p.alpha - q.alpha));
      }
    }
  }
  return worst;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t length)
{
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) {
      crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

void putBigEndian32(std::uint8_t* p, std::uint32_t value)
{
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
}

TEST(ImageCodec, SniffsFormatsFromTheirBytes)
{
  const struct {
    std::string bytes;
    pf::ImageFormat format;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n rest", 13), pf::ImageFormat::Png},
      {std::string("\xff\xd8\xff\xe0", 4), pf::ImageFormat::Jpeg},
      {std::string("II*\0", 4), pf::ImageFormat::Tiff},
      {std::string("MM\0*", 4), pf::ImageFormat::Tiff},
      {"GIF89a", pf::ImageFormat::Gif},
      {"%!PS-Adobe-3.0 EPSF-3.0\n", pf::ImageFormat::Eps},
      {"junk before %PDF-1.4\n", pf::ImageFormat::Pdf},
      {"", pf::ImageFormat::Unknown},
      {"\x89PN", pf::ImageFormat::Unknown},
      {"hello world", pf::ImageFormat::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(pf::sniffImageFormat({data, c.bytes.size()}), c.format);
  }
}

TEST(ImageCodec, RoundTripsEveryFormat)
{
  const pf::Bitmap source = testBitmap();
  const struct {
    const char* name;
    std::function<std::optional<std::vector<std::uint8_t>>(const pf::Bitmap&)> encode;
    pf::ImageFormat format;
    int minimumAlpha;  // pixels compared
    bool compareAlpha;
    int tolerance;
  } cases[] = {
      {"png", [](const pf::Bitmap& b) { return pf::encodePng(b, 144.0); }, pf::ImageFormat::Png, 128, true, 1},
      {"tiff", [](const pf::Bitmap& b) { return pf::encodeTiff(b, 144.0); }, pf::ImageFormat::Tiff, 128, true, 2},
      {"jpeg", [](const pf::Bitmap& b) { return pf::encodeJpeg(b, 1.0, {0, 0, 0, 255}, 144.0); },
       pf::ImageFormat::Jpeg, 255, false, 12},
      {"gif", [](const pf::Bitmap& b) { return pf::encodeGif(b); }, pf::ImageFormat::Gif, 255, true, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = c.encode(source);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(pf::sniffImageFormat(*bytes), c.format);
    const auto decoded = pf::decodeBitmap(*bytes);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->bitmap.width(), 32);
    ASSERT_EQ(decoded->bitmap.height(), 24);
    EXPECT_LE(largestDifference(source, decoded->bitmap, c.minimumAlpha, c.compareAlpha), c.tolerance);
    if (c.format != pf::ImageFormat::Gif) {
      EXPECT_NEAR(decoded->dpiX, 144.0, 0.5);
      EXPECT_NEAR(decoded->dpiY, 144.0, 0.5);
    }
    if (c.format == pf::ImageFormat::Gif || c.format == pf::ImageFormat::Png) {
      EXPECT_EQ(decoded->bitmap.pixel(2, 12).alpha, 0);  // transparency survives
    }
  }
}

TEST(ImageCodec, PngHasAnAlphaChannelOnlyWhenAPixelIsNotOpaque)
{
  // The colour type is the IHDR byte after the signature, the chunk header, the size and the
  // bit depth: 2 RGB, 6 RGBA.
  constexpr std::size_t kColorTypeOffset = 8 + 8 + 8 + 1;
  pf::Bitmap opaque = testBitmap();
  for (int y = 0; y < opaque.height(); ++y) {
    for (int x = 0; x < opaque.width(); ++x) {
      auto pixel = opaque.pixel(x, y);
      pixel.alpha = 255;
      opaque.setPixel(x, y, pixel);
    }
  }
  pf::Bitmap oneTranslucent = opaque;
  oneTranslucent.setPixel(31, 23, {10, 20, 30, 254});
  const struct {
    const char* name;
    const pf::Bitmap* bitmap;
    std::uint8_t colorType;
  } cases[] = {{"opaque", &opaque, 2}, {"one translucent pixel", &oneTranslucent, 6}, {"ramp", nullptr, 6}};
  const pf::Bitmap ramp = testBitmap();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pf::Bitmap& source = c.bitmap != nullptr ? *c.bitmap : ramp;
    const auto bytes = pf::encodePng(source);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_GT(bytes->size(), kColorTypeOffset);
    EXPECT_EQ((*bytes)[kColorTypeOffset], c.colorType);
    const auto decoded = pf::decodeBitmap(*bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_LE(largestDifference(source, decoded->bitmap, 1, true), 1);
  }
}

TEST(ImageCodec, JpegFlattensOntoTheBackground)
{
  const pf::Bitmap source = testBitmap();
  const auto bytes = pf::encodeJpeg(source, 0.99, {255, 0, 0, 255});
  ASSERT_TRUE(bytes.has_value());
  const auto decoded = pf::decodeJpeg(*bytes);
  ASSERT_TRUE(decoded.has_value());
  const auto transparent = decoded->bitmap.pixel(2, 12);
  EXPECT_GT(transparent.red, 235);
  EXPECT_LT(transparent.green, 20);
  EXPECT_EQ(transparent.alpha, 255);
  EXPECT_DOUBLE_EQ(decoded->dpiX, 72.0);
}

TEST(ImageCodec, AnimatedGifKeepsEveryFrame)
{
  auto red = pf::Bitmap::create(4, 4);
  auto blue = pf::Bitmap::create(4, 4);
  red->fill({255, 0, 0, 255});
  blue->fill({0, 0, 255, 255});
  pf::GifWriter writer(4, 4, 0);
  ASSERT_TRUE(writer.addFrame(*red, 0.25));
  ASSERT_TRUE(writer.addFrame(*blue, 0.25));
  const auto bytes = writer.finish();
  ASSERT_TRUE(bytes.has_value());
  const std::string text(bytes->begin(), bytes->end());
  EXPECT_NE(text.find("NETSCAPE2.0"), std::string::npos);
  // Two graphic control blocks with a delay of 25 hundredths.
  const std::string control("\x21\xf9\x04", 3);
  const auto first = text.find(control);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find(control, first + 1), std::string::npos);
  EXPECT_EQ(static_cast<std::uint8_t>(text[first + 4]), 25);
  // The decoder shows the first frame.
  const auto decoded = pf::decodeGif(*bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->bitmap.pixel(1, 1), (pf::Bitmap::Rgba8{255, 0, 0, 255}));
}

TEST(ImageCodec, GifWriterRefusesMismatchedFrames)
{
  QuietLog quiet;
  auto frame = pf::Bitmap::create(3, 3);
  pf::GifWriter writer(4, 4, std::nullopt);
  EXPECT_FALSE(writer.addFrame(*frame, 0.1));
  EXPECT_FALSE(writer.finish().has_value());  // no frame was written
  frame = pf::Bitmap::create(4, 4);
  EXPECT_FALSE(writer.addFrame(*frame, 0.1));  // after finish
}

TEST(ImageCodec, GifQuantisingStopsWhenAsked)
{
  auto frame = pf::Bitmap::create(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      frame->setPixel(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x ^ y), 255});
    }
  }
  // Never asked to stop: the same frame as without the question, and the question is asked as
  // the work goes on (or an abandon would wait for the whole frame).
  int asked = 0;
  const auto kept = pf::GifWriter::quantize(*frame, [&asked] { return ++asked < 0; });
  const auto plain = pf::GifWriter::quantize(*frame);
  ASSERT_TRUE(kept && plain);
  EXPECT_EQ(kept->indexes, plain->indexes);
  EXPECT_EQ(kept->palette, plain->palette);
  ASSERT_GE(asked, 256);  // once a row at least while remapping

  // Asked to stop at each point in turn: the work stops there, silently.
  testsupport::LogCapture log;
  for (const int stopAt : {1, 2, asked / 2, asked}) {
    SCOPED_TRACE(stopAt);
    int asks = 0;
    EXPECT_FALSE(pf::GifWriter::quantize(*frame, [&asks, stopAt] { return ++asks >= stopAt; }).has_value());
    EXPECT_EQ(asks, stopAt);
  }
  EXPECT_TRUE(log.lines().empty());
}

std::vector<std::uint8_t> imageFixture(const std::string& name)
{
  std::ifstream in(std::string(MORVALIS_TEST_DATA_DIR) + "/Images/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// TIFFs in YCbCr as ffmpeg writes them (see tests/data/Images/README): chroma shared among blocks
// of pixels, Zip, LZW or PackBits, video-range reference black and white. Each reads as ffmpeg
// itself decodes it, within the rounding of the two conversions and of chroma spread over its
// block (ffmpeg interpolates it, the TIFF reader repeats it). ImageMagick 6 reads the 4:2:0 one
// with colours wrong by 40 % on average; libtiff's own conversion and ffmpeg agree.
TEST(ImageCodec, YCbCrTiffsOfFfmpegReadAsFfmpegDecodesThem)
{
  for (const char* name : {"ffmpeg-yuv420p-deflate.tif", "ffmpeg-yuv422p-lzw.tif", "ffmpeg-yuv444p-packbits.tif"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> file = imageFixture(name);
    const std::vector<std::uint8_t> reference = imageFixture(std::string(name) + ".png");
    ASSERT_FALSE(file.empty());
    const auto theirs = pf::decodePng(reference);
    ASSERT_TRUE(theirs);
    const int width = theirs->bitmap.width();
    const int height = theirs->bitmap.height();
    // Read whole, and read reduced by 2 a side (against ffmpeg's decode averaged likewise), as a
    // picture over the budget the open pictures share is read.
    for (const int factor : {1, 2}) {
      SCOPED_TRACE(factor);
      std::optional<pf::DecodedBitmap> ours;
      {
        const testsupport::QuietLog quiet;  // the reduced read is noted
        const pf::SharedPixelBudget shared(factor == 1 ? 1'000'000 : (width / 2) * (height / 2));
        ours = pf::decodeBitmap(file);
      }
      ASSERT_TRUE(ours);
      ASSERT_EQ(ours->bitmap.width(), width / factor);
      ASSERT_EQ(ours->bitmap.height(), height / factor);
      double sum = 0.0;
      for (int y = 0; y < height / factor; ++y) {
        for (int x = 0; x < width / factor; ++x) {
          int want[3] = {0, 0, 0};
          for (int dy = 0; dy < factor; ++dy) {
            for (int dx = 0; dx < factor; ++dx) {
              const pf::Bitmap::Rgba8 q = theirs->bitmap.pixel(x * factor + dx, y * factor + dy);
              want[0] += q.red;
              want[1] += q.green;
              want[2] += q.blue;
            }
          }
          const pf::Bitmap::Rgba8 p = ours->bitmap.pixel(x, y);
          EXPECT_EQ(p.alpha, 255);
          const int blocks = factor * factor;
          sum += std::max({std::abs(p.red - want[0] / blocks), std::abs(p.green - want[1] / blocks),
                           std::abs(p.blue - want[2] / blocks)});
        }
      }
      EXPECT_LT(sum / ((width / factor) * (height / factor)), 2.0);
    }
  }
}

TEST(ImageCodec, HostileInputGivesNothing)
{
  QuietLog quiet;
  const pf::Bitmap source = testBitmap();
  const auto png = pf::encodePng(source);
  const auto jpeg = pf::encodeJpeg(source, 0.9, {255, 255, 255, 255});
  const auto tiff = pf::encodeTiff(source);
  const auto gif = pf::encodeGif(source);
  ASSERT_TRUE(png && jpeg && tiff && gif);
  // A JPEG large enough that a cut falls inside its scan data (libjpeg itself would pad it).
  auto large = pf::Bitmap::create(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      large->setPixel(x, y, {static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(x * y), 90, 255});
    }
  }
  const auto largeJpeg = pf::encodeJpeg(*large, 0.9, {0, 0, 0, 255});
  ASSERT_TRUE(largeJpeg && largeJpeg->size() > 4000);

  const auto cut = [](const std::vector<std::uint8_t>& bytes, std::size_t keep) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
  };
  // The first half of a JPEG, then a marker: its scan cut short by the end of the picture (or a
  // restart marker out of place), the file otherwise whole.
  const auto endedEarly = [&](const std::vector<std::uint8_t>& bytes, std::uint8_t marker = 0xd9) {
    auto out = cut(bytes, bytes.size() / 2);
    out.insert(out.end(), {0xff, marker});
    if (marker != 0xd9) {
      out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end());
    }
    return out;
  };
  // A PNG declaring 100000 x 100000 pixels (valid CRC), and one just over the pixel cap.
  auto hugePng = *png;
  putBigEndian32(&hugePng[16], 100000);
  putBigEndian32(&hugePng[20], 100000);
  putBigEndian32(&hugePng[29], crc32(&hugePng[12], 17));
  auto overCapPng = *png;
  putBigEndian32(&overCapPng[16], 20000);
  putBigEndian32(&overCapPng[20], 20000);
  putBigEndian32(&overCapPng[29], crc32(&overCapPng[12], 17));
  // A JPEG whose frame header declares 65000 x 65000.
  auto hugeJpeg = *jpeg;
  for (std::size_t i = 2; i + 8 < hugeJpeg.size(); ++i) {
    if (hugeJpeg[i] == 0xff && hugeJpeg[i + 1] == 0xc0) {
      hugeJpeg[i + 5] = 0xfd, hugeJpeg[i + 6] = 0xe8, hugeJpeg[i + 7] = 0xfd, hugeJpeg[i + 8] = 0xe8;
      break;
    }
  }
  // A TIFF whose directory declares 60000 x 60000 pixels (little-endian, as we write it).
  auto hugeTiff = *tiff;
  const auto read16 = [&](std::size_t at) { return hugeTiff[at] | (hugeTiff[at + 1] << 8); };
  const std::size_t directory = read16(4) | (read16(6) << 16);
  for (int entry = 0; entry < read16(directory); ++entry) {
    const std::size_t at = directory + 2 + 12 * static_cast<std::size_t>(entry);
    if (read16(at) == 256 || read16(at) == 257) {  // image width, image length
      hugeTiff[at + 8] = 0x60, hugeTiff[at + 9] = 0xea, hugeTiff[at + 10] = 0, hugeTiff[at + 11] = 0;
    }
  }
  // A GIF whose screen is 65535 x 65535.
  auto hugeGif = *gif;
  hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = 0xff;
  // Corrupt PNG pixel data (the CRC no longer matches).
  auto corruptPng = *png;
  corruptPng[corruptPng.size() / 2] ^= 0x55;
  const std::vector<std::uint8_t> garbage(300, 0xab);
  std::vector<std::uint8_t> pngSignatureOnly(png->begin(), png->begin() + 8);

  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"truncated png", cut(*png, png->size() / 2)},
      {"png signature only", pngSignatureOnly},
      {"corrupt png", corruptPng},
      {"huge png", hugePng},
      {"over-cap png", overCapPng},
      {"truncated jpeg", cut(*jpeg, jpeg->size() / 2)},
      {"jpeg header only", cut(*jpeg, 20)},
      {"jpeg cut in its scan", cut(*largeJpeg, largeJpeg->size() * 3 / 4)},
      {"jpeg whose scan is cut short by its end marker", endedEarly(*largeJpeg)},
      {"jpeg whose scan is cut short by a restart marker", endedEarly(*largeJpeg, 0xd0)},
      {"huge jpeg", hugeJpeg},
      {"truncated tiff", cut(*tiff, tiff->size() / 2)},
      {"tiff header only", cut(*tiff, 8)},
      {"huge tiff", hugeTiff},
      {"truncated gif", cut(*gif, gif->size() / 2)},
      {"huge gif", hugeGif},
      {"garbage", garbage},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(pf::decodeBitmap(c.bytes).has_value());
  }
  // Each decoder on bytes of another format.
  EXPECT_FALSE(pf::decodePng(*jpeg).has_value());
  EXPECT_FALSE(pf::decodeJpeg(*png).has_value());
  EXPECT_FALSE(pf::decodeTiff(*gif).has_value());
  EXPECT_FALSE(pf::decodeGif(*tiff).has_value());
}

// A little-endian TIFF whose directory claims `width` x `height` pixels in strips of
// `rowsPerStrip` rows (0: one strip), or tiles, that hold `stored` bytes each; with `shared` all
// of them point at the same bytes. The directory's entries: tag, type (3 short, 4 long), count,
// value or the offset of the values.
std::vector<std::uint8_t> claimingTiff(std::uint32_t width, std::uint32_t height, std::uint16_t samples,
                                       std::uint16_t bits, std::uint16_t compression, std::uint32_t tileSide,
                                       std::uint32_t stored, std::uint32_t rowsPerStrip = 0, bool shared = false)
{
  rowsPerStrip = rowsPerStrip ? rowsPerStrip : height;
  struct Entry {
    std::uint16_t tag, type;
    std::vector<std::uint32_t> values;
  };
  const std::uint32_t across = tileSide ? (width + tileSide - 1) / tileSide : 1;
  const std::uint32_t down = tileSide ? (height + tileSide - 1) / tileSide : (height + rowsPerStrip - 1) / rowsPerStrip;
  const std::uint32_t pieces = across * down;
  std::vector<Entry> entries = {{256, 4, {width}},
                                {257, 4, {height}},
                                {258, 3, std::vector<std::uint32_t>(samples, bits)},
                                {259, 3, {compression}},
                                {262, 3, {samples == 3 ? 2u : (bits == 1 ? 0u : 1u)}},
                                {273, 4, {}},
                                {277, 3, {samples}},
                                {278, 4, {rowsPerStrip}},
                                {279, 4, std::vector<std::uint32_t>(pieces, stored)}};
  if (tileSide) {
    entries = {entries[0], entries[1], entries[2], entries[3], entries[4], entries[6],
               {322, 4, {tileSide}}, {323, 4, {tileSide}}, {324, 4, {}},
               {325, 4, std::vector<std::uint32_t>(pieces, stored)}};
  }
  const std::size_t directoryEnd = 8 + 2 + entries.size() * 12 + 4;
  // Values that do not fit in an entry follow the directory, then the pixel data.
  std::vector<std::uint8_t> extra;
  std::vector<std::uint8_t> out{'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put = [](std::vector<std::uint8_t>& to, std::uint32_t value, int length) {
    for (int i = 0; i < length; ++i) {
      to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  };
  std::size_t extraSize = 0;
  for (Entry& entry : entries) {
    const bool offsets = entry.tag == 273 || entry.tag == 324;
    const std::size_t count = offsets ? pieces : entry.values.size();
    const std::size_t size = count * (entry.type == 3 ? 2 : 4);
    extraSize += size > 4 ? size : 0;
  }
  const std::size_t dataStart = directoryEnd + extraSize;
  for (Entry& entry : entries) {
    if (entry.tag == 273 || entry.tag == 324) {
      for (std::uint32_t i = 0; i < pieces; ++i) {
        entry.values.push_back(static_cast<std::uint32_t>(dataStart + (shared ? 0 : static_cast<std::size_t>(i) * stored)));
      }
    }
  }
  put(out, static_cast<std::uint32_t>(entries.size()), 2);
  for (const Entry& entry : entries) {
    const int length = entry.type == 3 ? 2 : 4;
    put(out, entry.tag, 2);
    put(out, entry.type, 2);
    put(out, static_cast<std::uint32_t>(entry.values.size()), 4);
    if (entry.values.size() * length <= 4) {
      std::vector<std::uint8_t> inline4;
      for (const std::uint32_t value : entry.values) {
        put(inline4, value, length);
      }
      inline4.resize(4, 0);
      out.insert(out.end(), inline4.begin(), inline4.end());
    } else {
      put(out, static_cast<std::uint32_t>(directoryEnd + extra.size()), 4);
      for (const std::uint32_t value : entry.values) {
        put(extra, value, length);
      }
    }
  }
  put(out, 0, 4);
  out.insert(out.end(), extra.begin(), extra.end());
  for (std::uint32_t i = 0; i < (shared ? 1 : pieces) * stored; ++i) {
    out.push_back(static_cast<std::uint8_t>(i * 131 + 7));
  }
  return out;
}

// A TIFF that claims far more pixels than its strips or tiles hold is refused before its bitmap
// is allocated: libtiff's RGBA reader would otherwise fill a gigabyte for a few hundred bytes.
// The same layouts with their data whole are read.
TEST(ImageCodec, TiffClaimingMoreThanItsDataHoldsAllocatesNothing)
{
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } hostile[] = {
      {"RGB, uncompressed, one strip", claimingTiff(16000, 16000, 3, 8, COMPRESSION_NONE, 0, 180)},
      {"grey, LZW, one strip", claimingTiff(16000, 16000, 1, 8, COMPRESSION_LZW, 0, 180)},
      {"RGB, Deflate, tiles", claimingTiff(16000, 16000, 3, 8, COMPRESSION_ADOBE_DEFLATE, 4000, 10)},
      {"bilevel, fax, one strip", claimingTiff(16000, 16000, 1, 1, COMPRESSION_CCITTFAX4, 0, 100)},
      {"RGB, PackBits, one strip", claimingTiff(4000, 4000, 3, 8, COMPRESSION_PACKBITS, 0, 500)},
      {"RGB, uncompressed, every strip on the same row of data",
       claimingTiff(16000, 16000, 3, 8, COMPRESSION_NONE, 0, 48000, 1, true)},
      // xz gives at most about 7,000 to one: 768 MB cannot come from 80 KB.
      {"RGB, LZMA, one strip", claimingTiff(16000, 16000, 3, 8, COMPRESSION_LZMA, 0, 80000)},
      // PixarLog deflates its samples: 768 MB cannot come from 300 KB.
      {"RGB, PixarLog, one strip", claimingTiff(16000, 16000, 3, 8, COMPRESSION_PIXARLOG, 0, 300000)},
  };
  for (const auto& c : hostile) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.bytes.size(), 1000000U);
    testsupport::LogCapture log;
    pf::Bitmap::resetPeakLiveBytes();
    const std::size_t before = pf::Bitmap::liveBytes();
    EXPECT_FALSE(pf::decodeTiff(c.bytes));
    EXPECT_EQ(pf::Bitmap::peakLiveBytes(), before) << "pixels were allocated for a refused file";
    EXPECT_EQ(log.countContaining("cannot hold the pixels its directory claims"), 1)
        << (log.lines().empty() ? "" : log.lines().front());
  }
  // A compression that libtiff cannot decode is refused before anything is allocated, whatever
  // its data would allow.
  {
    testsupport::LogCapture log;
    pf::ImageRefusalCapture refusal;
    pf::Bitmap::resetPeakLiveBytes();
    const std::size_t before = pf::Bitmap::liveBytes();
    EXPECT_FALSE(pf::decodeTiff(claimingTiff(16000, 16000, 3, 8, 12345, 0, 30000)));
    EXPECT_EQ(pf::Bitmap::peakLiveBytes(), before) << "pixels were allocated for a refused file";
    EXPECT_EQ(refusal.reason(), "the TIFF's compression is not supported");
  }
  // Zstandard can give 32,768 bytes for one, so 24 KB may claim 16,000 x 16,000 RGB pixels; junk
  // is found in the first row of the first strip, before the picture or the strip is allocated.
  {
    testsupport::LogCapture log;
    pf::ImageRefusalCapture refusal;
    pf::Bitmap::resetPeakLiveBytes();
    const std::size_t before = pf::Bitmap::liveBytes();
    EXPECT_FALSE(pf::decodeTiff(claimingTiff(16000, 16000, 3, 8, COMPRESSION_ZSTD, 0, 24000)));
    EXPECT_EQ(pf::Bitmap::peakLiveBytes(), before) << "pixels were allocated for a refused file";
    EXPECT_EQ(refusal.reason(), "the picture's data is damaged");
  }
  // The same layouts with their data whole are read: 6 x 5 RGB, uncompressed, in one strip and in
  // one tile of 16 x 16.
  for (const std::uint32_t tileSide : {0u, 16u}) {
    SCOPED_TRACE(tileSide ? "tile" : "strip");
    const std::uint32_t bytes = tileSide ? tileSide * tileSide * 3 : 6 * 5 * 3;
    const auto decoded = pf::decodeTiff(claimingTiff(6, 5, 3, 8, COMPRESSION_NONE, tileSide, bytes));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bitmap.width(), 6);
    EXPECT_EQ(decoded->bitmap.height(), 5);
    // The data bytes are (i x 131 + 7) mod 256; the last pixel's three samples start at byte i.
    const std::uint32_t i = 3 * (4 * (tileSide ? tileSide : 6) + 5);
    const auto sample = [](std::uint32_t at) { return static_cast<std::uint8_t>(at * 131 + 7); };
    EXPECT_EQ(decoded->bitmap.pixel(5, 4), (pf::Bitmap::Rgba8{sample(i), sample(i + 1), sample(i + 2), 255}));
  }
}

// A refusal tells the user why, in words, through the capture that the caller holds; the log line
// holds the same words. The first refusal is kept, and captures nest.
TEST(ImageCodec, RefusalsTellTheUserWhy)
{
  testsupport::LogCapture log;
  const auto png = pf::encodePng(testBitmap());
  ASSERT_TRUE(png);
  auto overCapPng = *png;
  putBigEndian32(&overCapPng[16], 20000);
  putBigEndian32(&overCapPng[20], 20000);
  putBigEndian32(&overCapPng[29], crc32(&overCapPng[12], 17));
  auto corruptPng = *png;
  corruptPng[corruptPng.size() / 2] ^= 0x55;
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"TIFF of junk that claims 16,000 x 16,000", claimingTiff(16000, 16000, 3, 8, COMPRESSION_NONE, 0, 180),
       "the picture claims more pixels than the file holds"},
      {"PNG over the pixel cap", overCapPng,
       "the picture is larger than Morvalis opens (at most 32,767 pixels a side and 268 million pixels)"},
      {"PNG of damaged data", corruptPng, "the picture's data is damaged"},
      {"bytes of no picture format", std::vector<std::uint8_t>(300, 0xab),
       "the file is not a picture in a format Morvalis reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    pf::ImageRefusalCapture refusal;
    EXPECT_FALSE(pf::Image::fromData(c.bytes));
    EXPECT_EQ(refusal.reason(), c.reason);
    EXPECT_GE(log.countContaining(c.reason), 1) << (log.lines().empty() ? "" : log.lines().front());
  }
  {
    pf::ImageRefusalCapture outer;
    {
      pf::ImageRefusalCapture inner;
      EXPECT_FALSE(pf::decodeBitmap(corruptPng));
      EXPECT_FALSE(pf::decodeBitmap(overCapPng));
      EXPECT_EQ(inner.reason(), "the picture's data is damaged");
    }
    EXPECT_EQ(outer.reason(), "");
    EXPECT_TRUE(pf::decodeBitmap(*png));
    EXPECT_EQ(outer.reason(), "");
    EXPECT_FALSE(pf::decodeBitmap(overCapPng));
    EXPECT_NE(outer.reason().find("larger than"), std::string::npos);
  }
  EXPECT_FALSE(pf::decodeBitmap(corruptPng));  // no capture: logged only
}

// A progressive JPEG is read scan by scan before its first row is given, each scan passing over
// the blocks of its components; a scan of end-of-band runs does so in a few bytes. Up to 64
// passes over the picture's blocks are read (encoders use a dozen or two), more are refused
// before they are walked. A scan that refines a band looks at each of its coefficients in every
// block it passes, 63 times a first scan's work: up to four such passes over every coefficient
// are read (encoders refine each two or three times).
TEST(ImageCodec, JpegOfMoreScansThanEncodersWriteIsRefused)
{
  using testsupport::EndOfBandScans;
  testsupport::LogCapture log;
  const struct {
    const char* name;
    int width;
    int height;
    int scans;
    EndOfBandScans kind;
    bool read;
  } cases[] = {
      {"one scan", 256, 192, 1, EndOfBandScans::First, true},
      {"64 scans, as many passes as read", 256, 192, 64, EndOfBandScans::First, true},
      {"65 scans", 256, 192, 65, EndOfBandScans::First, false},
      {"5,000 scans in 95 KB", 256, 192, 5000, EndOfBandScans::First, false},
      {"65 scans, each of three runs over 75,000 blocks", 4000, 1200, 65, EndOfBandScans::First, false},
      {"two refining scans, as encoders write", 256, 192, 2, EndOfBandScans::Refining, true},
      {"four refining scans of 63 coefficients", 256, 192, 4, EndOfBandScans::Refining, true},
      {"five refining scans", 256, 192, 5, EndOfBandScans::Refining, false},
      {"40 refining scans, far fewer passes over the blocks than read", 4000, 1200, 40, EndOfBandScans::Refining,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    pf::ImageRefusalCapture refusal;
    const auto decoded = pf::decodeBitmap(testsupport::writeEndOfBandScansJpeg(c.width, c.height, c.scans, c.kind));
    EXPECT_EQ(decoded.has_value(), c.read);
    if (c.read && decoded) {
      EXPECT_EQ(decoded->bitmap.width(), c.width);
      EXPECT_NEAR(decoded->bitmap.pixel(c.width / 2, c.height / 2).red, 128, 2);
      EXPECT_EQ(refusal.reason(), "");
    } else if (!c.read) {
      EXPECT_EQ(refusal.reason(), "the picture is stored in more scans than Morvalis reads");
      EXPECT_EQ(log.countContaining("more scans than Morvalis reads"), 1);
    }
  }
  // libjpeg's own progressive scans (each band begun, then refined) of a grey and a colour picture.
  for (const int components : {1, 3}) {
    SCOPED_TRACE(components);
    testsupport::JpegOptions options;
    options.components = components;
    options.progressive = true;
    const auto decoded = pf::decodeBitmap(testsupport::writeJpeg(
        320, 240, options, [&](int, std::uint8_t* row) { std::fill_n(row, 320 * components, std::uint8_t{200}); }));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bitmap.width(), 320);
    EXPECT_NEAR(decoded->bitmap.pixel(160, 120).red, 200, 3);
  }
}

// Randomly damaged and cut copies of valid files of every format: each decoder must refuse them
// or give a picture of the size it states, never read or write out of bounds (run under ASan).
TEST(ImageCodec, SurvivesDamagedFiles)
{
  QuietLog quiet;
  const pf::Bitmap source = testBitmap();
  const struct {
    const char* name;
    std::optional<std::vector<std::uint8_t>> bytes;
  } files[] = {
      {"png", pf::encodePng(source, 144.0)},
      {"jpeg", pf::encodeJpeg(source, 0.8, {255, 255, 255, 255})},
      {"tiff", pf::encodeTiff(source, 144.0)},
      {"gif", pf::encodeGif(source)},
  };
  std::mt19937 generator(7);
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    ASSERT_TRUE(file.bytes);
    for (int round = 0; round < 300; ++round) {
      auto damaged = *file.bytes;
      const int changes = 1 + static_cast<int>(generator() % 4);
      for (int i = 0; i < changes; ++i) {
        const std::size_t at = generator() % damaged.size();
        switch (generator() % 6) {
        case 0:
          damaged.resize(at + 1);
          break;
        case 1:
          damaged[at] = 0xff;
          break;
        case 2:
          damaged[at] = 0;
          break;
        default:
          damaged[at] = static_cast<std::uint8_t>(generator());
          break;
        }
      }
      const auto decoded = pf::decodeBitmap(damaged);
      if (decoded) {
        EXPECT_TRUE(pf::Bitmap::isAllowedSize(decoded->bitmap.width(), decoded->bitmap.height()));
        EXPECT_TRUE(std::isfinite(decoded->dpiX) && decoded->dpiX > 0);
        EXPECT_TRUE(std::isfinite(decoded->dpiY) && decoded->dpiY > 0);
      }
    }
  }
}

TEST(Bitmap, RefusesSizesOutsideTheCaps)
{
  QuietLog quiet;
  EXPECT_FALSE(pf::Bitmap::create(0, 10).has_value());
  EXPECT_FALSE(pf::Bitmap::create(10, -1).has_value());
  EXPECT_FALSE(pf::Bitmap::create(pf::limits::kBitmapSide + 1, 1).has_value());
  EXPECT_FALSE(pf::Bitmap::create(20000, 20000).has_value());  // over the pixel cap
  EXPECT_TRUE(pf::Bitmap::create(1, 1).has_value());
}

TEST(Bitmap, StoresPremultipliedAndReadsStraight)
{
  auto bitmap = pf::Bitmap::create(2, 1);
  bitmap->setPixel(0, 0, {255, 128, 0, 128});
  EXPECT_EQ(bitmap->data()[0], 0x80804000u);  // premultiplied 0xAARRGGBB
  const auto back = bitmap->pixel(0, 0);
  EXPECT_EQ(back.red, 255);
  EXPECT_NEAR(back.green, 128, 1);
  EXPECT_EQ(back.alpha, 128);
  EXPECT_EQ(bitmap->pixel(5, 0), pf::Bitmap::Rgba8{});  // outside

  const pf::Bitmap flat = bitmap->flattenedOnto({0, 0, 255, 255});
  const auto p = flat.pixel(0, 0);
  EXPECT_EQ(p.alpha, 255);
  EXPECT_NEAR(p.red, 128, 1);
  EXPECT_NEAR(p.blue, 127, 1);
  EXPECT_EQ(flat.pixel(1, 0), (pf::Bitmap::Rgba8{0, 0, 255, 255}));
}

}  // namespace

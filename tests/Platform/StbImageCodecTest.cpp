// Windows bitmaps and Photoshop files: the layouts their writers use, files written by an outside
// tool, and files whose headers claim more than they hold. The small files are written here, the
// format's own way; the outside ones lie in tests/data/Images.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Support/LogCapture.h"

namespace {

using Rgba8 = pf::Bitmap::Rgba8;

// A small picture whose pixels all differ, with alpha 255, 0 or a middle value when asked.
std::vector<Rgba8> distinctPixels(int width, int height, bool withAlpha)
{
  std::vector<Rgba8> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int i = y * width + x;
      const std::uint8_t alpha = !withAlpha ? 255 : (i % 3 == 0 ? 255 : (i % 3 == 1 ? 0 : 160));
      pixels.push_back({static_cast<std::uint8_t>(x * 40 + 10), static_cast<std::uint8_t>(y * 60 + 5),
                        static_cast<std::uint8_t>((x * 37 + y * 91) % 256), alpha});
    }
  }
  return pixels;
}

void putLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int length)
{
  for (int i = 0; i < length; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

void putBig(std::vector<std::uint8_t>& out, std::uint32_t value, int length)
{
  for (int i = length - 1; i >= 0; --i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

// A BMP with a 40-byte header: 24 or 32 bits a pixel (blue, green, red, alpha), or 8 bits
// through a palette of the picture's own colours; rows bottom-up unless `topDown`.
std::vector<std::uint8_t> bmpFile(const std::vector<Rgba8>& pixels, int width, int height, int bits, bool topDown)
{
  std::vector<std::uint8_t> rows;
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  for (int r = 0; r < height; ++r) {
    const int y = topDown ? r : height - 1 - r;
    const std::size_t start = rows.size();
    for (int x = 0; x < width; ++x) {
      const Rgba8 p = pixels[static_cast<std::size_t>(y) * width + x];
      if (bits == 8) {
        rows.push_back(static_cast<std::uint8_t>(y * width + x));
        continue;
      }
      rows.insert(rows.end(), {p.blue, p.green, p.red});
      if (bits == 32) {
        rows.push_back(p.alpha);
      }
    }
    rows.resize(start + rowBytes, 0);
  }
  const std::uint32_t paletteBytes = bits == 8 ? 256 * 4 : 0;
  std::vector<std::uint8_t> out{'B', 'M'};
  putLittle(out, static_cast<std::uint32_t>(54 + paletteBytes + rows.size()), 4);
  putLittle(out, 0, 4);
  putLittle(out, 54 + paletteBytes, 4);
  putLittle(out, 40, 4);
  putLittle(out, static_cast<std::uint32_t>(width), 4);
  putLittle(out, static_cast<std::uint32_t>(topDown ? -height : height), 4);
  putLittle(out, 1, 2);
  putLittle(out, static_cast<std::uint32_t>(bits), 2);
  putLittle(out, 0, 4);  // uncompressed
  putLittle(out, static_cast<std::uint32_t>(rows.size()), 4);
  putLittle(out, 2835, 4);
  putLittle(out, 2835, 4);
  putLittle(out, bits == 8 ? 256 : 0, 4);
  putLittle(out, 0, 4);
  if (bits == 8) {
    for (int i = 0; i < 256; ++i) {
      const Rgba8 p = i < static_cast<int>(pixels.size()) ? pixels[static_cast<std::size_t>(i)] : Rgba8{};
      out.insert(out.end(), {p.blue, p.green, p.red, 0});
    }
  }
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

// PackBits of one channel's samples, in runs of at most 128 literal bytes.
void packBits(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& samples)
{
  for (std::size_t i = 0; i < samples.size();) {
    std::size_t run = 1;
    while (i + run < samples.size() && run < 128 && samples[i + run] == samples[i]) {
      ++run;
    }
    if (run >= 2) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(samples[i]);
      i += run;
      continue;
    }
    const std::size_t literal = std::min<std::size_t>(128, samples.size() - i);
    out.push_back(static_cast<std::uint8_t>(literal - 1));
    out.insert(out.end(), samples.begin() + static_cast<std::ptrdiff_t>(i),
               samples.begin() + static_cast<std::ptrdiff_t>(i + literal));
    i += literal;
  }
}

// An RGB Photoshop file holding only the composite picture: planes of red, green, blue (and
// alpha with four channels), 8 or 16 bits, raw or PackBits.
std::vector<std::uint8_t> psdFile(const std::vector<Rgba8>& pixels, int width, int height, int channels, int depth,
                                  bool runLength)
{
  std::vector<std::uint8_t> out{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  putBig(out, static_cast<std::uint32_t>(channels), 2);
  putBig(out, static_cast<std::uint32_t>(height), 4);
  putBig(out, static_cast<std::uint32_t>(width), 4);
  putBig(out, static_cast<std::uint32_t>(depth), 2);
  putBig(out, 3, 2);  // RGB
  putBig(out, 0, 4);  // colour mode data
  putBig(out, 0, 4);  // image resources
  putBig(out, 0, 4);  // layers
  putBig(out, runLength ? 1 : 0, 2);
  const auto plane = [&](int channel) {
    std::vector<std::uint8_t> samples;
    for (const Rgba8& p : pixels) {
      samples.push_back(channel == 0 ? p.red : channel == 1 ? p.green : channel == 2 ? p.blue : p.alpha);
    }
    return samples;
  };
  if (runLength) {
    // The row lengths are not needed by the reader; the channels' runs follow them.
    for (int i = 0; i < height * channels; ++i) {
      putBig(out, 0, 2);
    }
    for (int channel = 0; channel < channels; ++channel) {
      packBits(out, plane(channel));
    }
    return out;
  }
  for (int channel = 0; channel < channels; ++channel) {
    for (const std::uint8_t sample : plane(channel)) {
      out.push_back(sample);
      if (depth == 16) {
        out.push_back(sample);  // 257 x sample: its top byte is the sample
      }
    }
  }
  return out;
}

void expectPixels(const pf::Bitmap& bitmap, const std::vector<Rgba8>& expected, int width, int height)
{
  ASSERT_EQ(bitmap.width(), width);
  ASSERT_EQ(bitmap.height(), height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba8 want = expected[static_cast<std::size_t>(y) * width + x];
      const Rgba8 seen = bitmap.pixel(x, y);
      // Colours of transparent pixels are not kept (the bitmap is premultiplied), and colours of
      // half-transparent ones round through the premultiplication.
      const int tolerance = want.alpha == 255 ? 0 : 2;
      if (want.alpha == 0) {
        EXPECT_EQ(seen.alpha, 0) << x << "," << y;
        continue;
      }
      EXPECT_NEAR(seen.red, want.red, tolerance) << x << "," << y;
      EXPECT_NEAR(seen.green, want.green, tolerance) << x << "," << y;
      EXPECT_NEAR(seen.blue, want.blue, tolerance) << x << "," << y;
      EXPECT_EQ(seen.alpha, want.alpha) << x << "," << y;
    }
  }
}

TEST(BmpAndPsdReading, ReadsTheLayoutsTheirWritersUse)
{
  constexpr int kWidth = 7;  // odd: BMP rows of 24 bits are padded
  constexpr int kHeight = 5;
  const std::vector<Rgba8> opaque = distinctPixels(kWidth, kHeight, false);
  const std::vector<Rgba8> translucent = distinctPixels(kWidth, kHeight, true);
  // Photoshop stores the composite of a translucent pixel over white; the reader takes white
  // back out, so a picture with only opaque and clear pixels reads back as written.
  std::vector<Rgba8> opaqueOrClear = translucent;
  for (Rgba8& p : opaqueOrClear) {
    p.alpha = p.alpha == 255 ? 255 : 0;
  }
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    const std::vector<Rgba8>* expected;
    pf::ImageFormat format;
  } cases[] = {
      {"BMP 24 bits bottom-up", bmpFile(opaque, kWidth, kHeight, 24, false), &opaque, pf::ImageFormat::Bmp},
      {"BMP 24 bits top-down", bmpFile(opaque, kWidth, kHeight, 24, true), &opaque, pf::ImageFormat::Bmp},
      {"BMP 32 bits with alpha", bmpFile(translucent, kWidth, kHeight, 32, false), &translucent, pf::ImageFormat::Bmp},
      {"BMP 8 bits with palette", bmpFile(opaque, kWidth, kHeight, 8, false), &opaque, pf::ImageFormat::Bmp},
      {"PSD 8 bits raw", psdFile(opaque, kWidth, kHeight, 3, 8, false), &opaque, pf::ImageFormat::Psd},
      {"PSD 8 bits run-length", psdFile(opaque, kWidth, kHeight, 3, 8, true), &opaque, pf::ImageFormat::Psd},
      {"PSD 16 bits raw", psdFile(opaque, kWidth, kHeight, 3, 16, false), &opaque, pf::ImageFormat::Psd},
      {"PSD with alpha", psdFile(opaqueOrClear, kWidth, kHeight, 4, 8, true), &opaqueOrClear, pf::ImageFormat::Psd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pf::sniffImageFormat(c.file), c.format);
    const auto decoded = pf::decodeBitmap(c.file);
    ASSERT_TRUE(decoded);
    expectPixels(decoded->bitmap, *c.expected, kWidth, kHeight);
    // A picture at 72 dots per inch: one point a pixel.
    const auto image = pf::Image::fromData(c.file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), pf::Size(kWidth, kHeight));
  }
}

std::vector<std::uint8_t> dataFile(const std::string& name)
{
  std::ifstream in(std::string(MORVALIS_TEST_DATA_DIR) + "/Images/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Files written by ImageMagick from one 5 x 3 picture (see tests/data/Images/README): a BMP of 24
// bits, one with alpha in a version 4 header with bit fields, one with a palette, and a
// Photoshop file with a layer beside its composite.
TEST(BmpAndPsdReading, ReadsFilesOfAnOutsideWriter)
{
  std::vector<Rgba8> expected;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      expected.push_back({static_cast<std::uint8_t>(x * 50 + 10), static_cast<std::uint8_t>(y * 100 + 20),
                          static_cast<std::uint8_t>((x * 37 + y * 91) % 256), 255});
    }
  }
  for (const char* name : {"picture-24.bmp", "picture-32-bitfields.bmp", "picture-palette.bmp", "picture.psd"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> file = dataFile(name);
    ASSERT_FALSE(file.empty());
    const auto decoded = pf::decodeBitmap(file);
    ASSERT_TRUE(decoded);
    expectPixels(decoded->bitmap, expected, 5, 3);
  }
}

TEST(BmpAndPsdReading, TellsBitmapsFromTextThatBeginsTheSame)
{
  EXPECT_EQ(pf::sniffImageFormat(std::vector<std::uint8_t>{'B', 'M', 'W', ' ', 'c', 'a', 'r', 's', ' ', 'a', 'n',
                                                           'd', ' ', 'v', 'a', 'n', 's', '.'}),
            pf::ImageFormat::Unknown);
  EXPECT_EQ(pf::sniffImageFormat(std::vector<std::uint8_t>{'8', 'B', 'P', 'S', 0, 2}), pf::ImageFormat::Unknown);
}

// A header that claims more pixels than the file holds is refused before any pixel is allocated:
// the reader library would fill the missing rows with black, a gigabyte for a few dozen bytes.
TEST(BmpAndPsdReading, RefusesHeadersThatClaimMoreThanTheFileHolds)
{
  const std::vector<Rgba8> opaque = distinctPixels(4, 4, false);
  const auto withSize = [](std::vector<std::uint8_t> file, std::size_t widthAt, std::size_t heightAt, bool big,
                           std::uint32_t width, std::uint32_t height) {
    for (int i = 0; i < 4; ++i) {
      const int shift = big ? 8 * (3 - i) : 8 * i;
      file[widthAt + i] = static_cast<std::uint8_t>(width >> shift);
      file[heightAt + i] = static_cast<std::uint8_t>(height >> shift);
    }
    return file;
  };
  const std::vector<std::uint8_t> bmp = bmpFile(opaque, 4, 4, 24, false);
  const std::vector<std::uint8_t> psdRaw = psdFile(opaque, 4, 4, 3, 8, false);
  const std::vector<std::uint8_t> psdRuns = psdFile(opaque, 4, 4, 3, 8, true);
  std::vector<std::uint8_t> runLengthBmp = bmp;
  runLengthBmp[30] = 1;  // compression: 8-bit runs
  std::vector<std::uint8_t> greyPsd = psdRaw;
  greyPsd[25] = 1;  // colour mode: greyscale
  std::vector<std::uint8_t> runsOf16Bits = psdRuns;
  runsOf16Bits[23] = 16;
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* logged;
  } cases[] = {
      {"BMP of 16,000 x 16,000 in 70 bytes", withSize(bmp, 18, 22, false, 16000, 16000), "cannot hold"},
      {"BMP of 1 x 16,000", withSize(bmp, 18, 22, false, 1, 16000), "cannot hold"},
      {"BMP over the pixel cap", withSize(bmp, 18, 22, false, 32767, 32767), "refused"},
      {"BMP of negative width", withSize(bmp, 18, 22, false, 0xfffffff0u, 4), "BMP"},
      {"BMP of zero height", withSize(bmp, 18, 22, false, 4, 0), "BMP"},
      {"BMP cut in its header", std::vector<std::uint8_t>(bmp.begin(), bmp.begin() + 20), "BMP"},
      {"BMP cut in its rows", std::vector<std::uint8_t>(bmp.begin(), bmp.end() - 20), "cannot hold"},
      {"BMP of runs", runLengthBmp, "BMP"},
      {"PSD raw of 16,000 x 16,000", withSize(psdRaw, 18, 14, true, 16000, 16000), "cannot hold"},
      {"PSD of runs of 16,000 x 16,000", withSize(psdRuns, 18, 14, true, 16000, 16000), "cannot hold"},
      {"PSD cut in its pixels", std::vector<std::uint8_t>(psdRaw.begin(), psdRaw.end() - 3), "cannot hold"},
      {"PSD cut in its sections", std::vector<std::uint8_t>(psdRaw.begin(), psdRaw.begin() + 30), "PSD"},
      {"PSD of greys", greyPsd, "PSD"},
      {"PSD of 16-bit runs", runsOf16Bits, "not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    pf::Bitmap::resetPeakLiveBytes();
    const std::size_t before = pf::Bitmap::liveBytes();
    EXPECT_FALSE(pf::decodeBitmap(c.file));
    EXPECT_EQ(pf::Bitmap::peakLiveBytes(), before) << "pixels were allocated for a refused file";
    EXPECT_EQ(log.countContaining(c.logged), 1) << (log.lines().empty() ? "" : log.lines().front());
  }
}

}  // namespace

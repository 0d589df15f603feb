// Windows bitmaps and Photoshop files: the layouts their writers use, files written by an outside
// tool, and files whose headers claim more than they hold. The small files are written here, the
// format's own way; the outside ones lie in tests/data/Images.

#include <algorithm>
#include <array>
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

// PackBits of one row's bytes, in runs of at most 128 bytes.
std::vector<std::uint8_t> packBits(const std::vector<std::uint8_t>& samples)
{
  std::vector<std::uint8_t> out;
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
  return out;
}

// What the layer section of a Photoshop file says about a fourth channel of the composite.
enum class Layers {
  None,                // no layer section: an extra channel is a saved selection
  Counted,             // one layer, counted as usual: the same
  NegativeCount,       // one layer, counted negative: the first extra channel is transparency
  NegativeCountLr16,   // the same in an "Lr16" block after an empty layer info, as 16-bit files do
};

// The layer and mask section (with its length) holding one empty layer of four channels.
std::vector<std::uint8_t> layerSection(Layers layers)
{
  if (layers == Layers::None) {
    return {0, 0, 0, 0};
  }
  std::vector<std::uint8_t> info;
  putBig(info, layers == Layers::Counted ? 1u : 0xffffu, 2);
  for (int i = 0; i < 4; ++i) {
    putBig(info, 0, 4);  // top, left, bottom, right: an empty layer
  }
  putBig(info, 4, 2);
  for (const std::uint32_t id : {0u, 1u, 2u, 0xffffu}) {
    putBig(info, id, 2);
    putBig(info, 2, 4);  // its data: the compression code alone
  }
  info.insert(info.end(), {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
  putBig(info, 12, 4);  // extra data: no mask, no blending ranges, an empty name padded to 4
  putBig(info, 0, 4);
  putBig(info, 0, 4);
  putBig(info, 0, 4);
  for (int i = 0; i < 4; ++i) {
    putBig(info, 0, 2);
  }
  std::vector<std::uint8_t> section;
  if (layers == Layers::NegativeCountLr16) {
    putBig(section, 0, 4);  // empty layer info
    putBig(section, 0, 4);  // no global mask
    section.insert(section.end(), {'8', 'B', 'I', 'M', 'L', 'r', '1', '6'});
    putBig(section, static_cast<std::uint32_t>(info.size()), 4);
  } else {
    putBig(section, static_cast<std::uint32_t>(info.size()), 4);
  }
  section.insert(section.end(), info.begin(), info.end());
  if (layers != Layers::NegativeCountLr16) {
    putBig(section, 0, 4);  // no global mask
  }
  std::vector<std::uint8_t> out;
  putBig(out, static_cast<std::uint32_t>(section.size()), 4);
  out.insert(out.end(), section.begin(), section.end());
  return out;
}

// An RGB Photoshop file of the composite picture: planes of red, green, blue (and the alpha
// values as a fourth channel with four channels), 8 or 16 bits, raw or PackBits rows after a
// table of their lengths, as Photoshop writes them.
std::vector<std::uint8_t> psdFile(const std::vector<Rgba8>& pixels, int width, int height, int channels, int depth,
                                  bool runLength, Layers layers = Layers::None)
{
  std::vector<std::uint8_t> out{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  putBig(out, static_cast<std::uint32_t>(channels), 2);
  putBig(out, static_cast<std::uint32_t>(height), 4);
  putBig(out, static_cast<std::uint32_t>(width), 4);
  putBig(out, static_cast<std::uint32_t>(depth), 2);
  putBig(out, 3, 2);  // RGB
  putBig(out, 0, 4);  // colour mode data
  putBig(out, 0, 4);  // image resources
  const std::vector<std::uint8_t> section = layerSection(layers);
  out.insert(out.end(), section.begin(), section.end());
  putBig(out, runLength ? 1 : 0, 2);
  // One row of one channel, 16-bit samples as 257 x sample (its top byte is the sample).
  const auto row = [&](int channel, int y) {
    std::vector<std::uint8_t> samples;
    for (int x = 0; x < width; ++x) {
      const Rgba8 p = pixels[static_cast<std::size_t>(y) * width + x];
      const std::uint8_t sample = channel == 0 ? p.red : channel == 1 ? p.green : channel == 2 ? p.blue : p.alpha;
      samples.push_back(sample);
      if (depth == 16) {
        samples.push_back(sample);
      }
    }
    return samples;
  };
  if (runLength) {
    std::vector<std::vector<std::uint8_t>> rows;
    for (int channel = 0; channel < channels; ++channel) {
      for (int y = 0; y < height; ++y) {
        rows.push_back(packBits(row(channel, y)));
        putBig(out, static_cast<std::uint32_t>(rows.back().size()), 2);
      }
    }
    for (const auto& packed : rows) {
      out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
  }
  for (int channel = 0; channel < channels; ++channel) {
    for (int y = 0; y < height; ++y) {
      const std::vector<std::uint8_t> samples = row(channel, y);
      out.insert(out.end(), samples.begin(), samples.end());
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
      {"PSD 16 bits run-length", psdFile(opaque, kWidth, kHeight, 3, 16, true), &opaque, pf::ImageFormat::Psd},
      {"PSD with alpha", psdFile(opaqueOrClear, kWidth, kHeight, 4, 8, true, Layers::NegativeCount), &opaqueOrClear,
       pf::ImageFormat::Psd},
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

// The premultiplied components of a straight pixel, rounded.
std::array<int, 4> premultiplied(Rgba8 p)
{
  const auto times = [&](int c) { return (c * p.alpha + 127) / 255; };
  return {times(p.red), times(p.green), times(p.blue), p.alpha};
}

// Files beside ImageMagick's decode of them (see tests/data/Images/README): an OS/2 BMP of 256
// colours in three-byte palette entries, a 16-bit run-length Photoshop file, a translucent one
// with its layer, a flattened one whose fourth channel is a saved selection, and ImageMagick's
// greyscale and CMYK files, with and without transparency, and its RGB one whose translucent
// colours are stored straight. Each pixel is within one level of 255 of ImageMagick's, compared
// premultiplied (the colour of a clear pixel is no part of the picture).
TEST(BmpAndPsdReading, MatchesImageMagicksDecodeWithinOneLevel)
{
  for (const char* name :
       {"picture-os2-palette.bmp", "picture-16bit-runs.psd", "translucent-runs.psd", "selection-channel.psd",
        "im-grey.psd", "im-cmyk.psd", "im-grey-alpha.psd", "im-cmyk-alpha.psd", "im-rgb-alpha.psd",
        "im-cmyk-16bit.psd", "im-rgb-alpha-16bit.psd"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> file = dataFile(name);
    const std::vector<std::uint8_t> reference = dataFile(std::string(name) + ".rgba");
    ASSERT_FALSE(file.empty());
    const auto decoded = pf::decodeBitmap(file);
    ASSERT_TRUE(decoded);
    const pf::Bitmap& bitmap = decoded->bitmap;
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(bitmap.width()) * bitmap.height() * 4);
    int worst = 0;
    for (int y = 0; y < bitmap.height(); ++y) {
      for (int x = 0; x < bitmap.width(); ++x) {
        const std::uint8_t* r = reference.data() + (static_cast<std::size_t>(y) * bitmap.width() + x) * 4;
        const std::uint32_t word = bitmap.row(y)[static_cast<std::size_t>(x)];
        const std::array<int, 4> seen = {static_cast<int>(word >> 16 & 0xff), static_cast<int>(word >> 8 & 0xff),
                                         static_cast<int>(word & 0xff), static_cast<int>(word >> 24)};
        const std::array<int, 4> want = premultiplied({r[0], r[1], r[2], r[3]});
        for (int i = 0; i < 4; ++i) {
          worst = std::max(worst, std::abs(seen[static_cast<std::size_t>(i)] - want[static_cast<std::size_t>(i)]));
        }
      }
    }
    EXPECT_LE(worst, 1);
  }
}

// A fourth channel of a Photoshop composite is its transparency only when the layer section says
// so (a negative layer count); without layers, or with layers counted as usual, it is a saved
// selection and the picture is opaque, its colours as stored. Transparency takes the white that
// the composite was stored over back out.
TEST(BmpAndPsdReading, FourthChannelIsTransparencyOnlyWhereTheFileSaysSo)
{
  constexpr int kWidth = 6;
  constexpr int kHeight = 4;
  std::vector<Rgba8> stored = distinctPixels(kWidth, kHeight, true);
  for (Rgba8& p : stored) {
    p.alpha = p.alpha == 160 ? 117 : p.alpha;  // a selection's middle value
    // Colours a composite over white can hold: no darker than white leaves under the alpha.
    const auto overWhite = [&](std::uint8_t& c) { c = static_cast<std::uint8_t>(std::max<int>(c, 255 - p.alpha)); };
    overWhite(p.red);
    overWhite(p.green);
    overWhite(p.blue);
  }
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    bool transparency;
  } cases[] = {
      {"no layers", psdFile(stored, kWidth, kHeight, 4, 8, true, Layers::None), false},
      {"no layers, raw", psdFile(stored, kWidth, kHeight, 4, 8, false, Layers::None), false},
      {"layers counted as usual", psdFile(stored, kWidth, kHeight, 4, 8, true, Layers::Counted), false},
      {"negative layer count", psdFile(stored, kWidth, kHeight, 4, 8, true, Layers::NegativeCount), true},
      {"negative layer count, 16 bits", psdFile(stored, kWidth, kHeight, 4, 16, false, Layers::NegativeCount), true},
      {"negative count in an Lr16 block", psdFile(stored, kWidth, kHeight, 4, 16, true, Layers::NegativeCountLr16),
       true},
      {"five channels, no layers", psdFile(stored, kWidth, kHeight, 5, 8, true, Layers::None), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = pf::decodePsd(c.file);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->bitmap.width(), kWidth);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Rgba8 p = stored[static_cast<std::size_t>(y) * kWidth + x];
        const std::uint32_t word = decoded->bitmap.row(y)[static_cast<std::size_t>(x)];
        std::uint32_t want = 0xff000000u | static_cast<std::uint32_t>(p.red) << 16 |
                             static_cast<std::uint32_t>(p.green) << 8 | p.blue;
        if (c.transparency) {
          const auto unmatted = [&](std::uint8_t v) { return static_cast<std::uint32_t>(std::max(0, v - (255 - p.alpha))); };
          want = p.alpha == 0 ? 0u
                              : static_cast<std::uint32_t>(p.alpha) << 24 | unmatted(p.red) << 16 |
                                    unmatted(p.green) << 8 | unmatted(p.blue);
        }
        EXPECT_EQ(word, want) << x << "," << y;
      }
    }
  }
}

// The pixels of a palette BMP whose palette is shorter than its indices reach take its first
// colour, alike in every build (the library left them to whatever its stack held).
TEST(BmpAndPsdReading, PaletteIndicesPastThePaletteReadItsFirstColour)
{
  // 4 x 2 pixels of 8 bits, a palette of three colours, indices 0 to 7.
  const std::vector<std::uint8_t> palette = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
  std::vector<std::uint8_t> file{'B', 'M'};
  const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(palette.size());
  putLittle(file, offset + 8, 4);
  putLittle(file, 0, 4);
  putLittle(file, offset, 4);
  putLittle(file, 40, 4);
  putLittle(file, 4, 4);
  putLittle(file, 2, 4);
  putLittle(file, 1, 2);
  putLittle(file, 8, 2);
  putLittle(file, 0, 4);
  putLittle(file, 8, 4);
  putLittle(file, 2835, 4);
  putLittle(file, 2835, 4);
  putLittle(file, 3, 4);  // colours used
  putLittle(file, 0, 4);
  file.insert(file.end(), palette.begin(), palette.end());
  file.insert(file.end(), {4, 5, 6, 7, 0, 1, 2, 3});  // bottom row first
  const auto decoded = pf::decodeBmp(file);
  ASSERT_TRUE(decoded);
  const Rgba8 first{30, 20, 10, 255};
  const Rgba8 expected[2][4] = {{first, {60, 50, 40, 255}, {90, 80, 70, 255}, first}, {first, first, first, first}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(decoded->bitmap.pixel(x, y), expected[y][x]) << x << "," << y;
    }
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
// the reader would fill the missing rows with black, a gigabyte for a few dozen bytes. The user
// learns why, and the log line says the same.
TEST(BmpAndPsdReading, RefusesHeadersThatClaimMoreThanTheFileHolds)
{
  const std::vector<Rgba8> opaque = distinctPixels(4, 4, false);
  const auto withSize = [](std::vector<std::uint8_t> file, std::size_t widthAt, std::size_t heightAt, bool big,
                           std::uint32_t width, std::uint32_t height, int length = 4) {
    for (int i = 0; i < length; ++i) {
      const int shift = big ? 8 * (length - 1 - i) : 8 * i;
      file[widthAt + i] = static_cast<std::uint8_t>(width >> shift);
      file[heightAt + i] = static_cast<std::uint8_t>(height >> shift);
    }
    return file;
  };
  const std::vector<std::uint8_t> bmp = bmpFile(opaque, 4, 4, 24, false);
  const std::vector<std::uint8_t> psdRaw = psdFile(opaque, 4, 4, 3, 8, false);
  const std::vector<std::uint8_t> psdRuns = psdFile(opaque, 4, 4, 3, 8, true);
  const std::vector<std::uint8_t> paletteBmp = bmpFile(opaque, 4, 4, 8, false);
  std::vector<std::uint8_t> runLengthBmp = bmp;
  runLengthBmp[30] = 1;  // compression: 8-bit runs
  // The pixels said to begin 40 bytes on: the rows fit after the header, not after that offset.
  // A compression field of 2^31 and over: stb takes it for uncompressed rows, filled with black.
  std::vector<std::uint8_t> unknownCompression = withSize(bmp, 18, 22, false, 16000, 16000);
  std::fill(unknownCompression.begin() + 30, unknownCompression.begin() + 34, std::uint8_t{0x98});
  std::vector<std::uint8_t> pixelsFurtherOn = bmp;
  pixelsFurtherOn[10] = 54 + 40;
  std::vector<std::uint8_t> noBits = withSize(bmp, 18, 22, false, 16000, 16000);
  noBits[28] = 0;  // bits a pixel
  std::vector<std::uint8_t> indexedPsd = psdRaw;
  indexedPsd[25] = 2;  // colour mode: indexed
  // A Photoshop file of 40 bytes with no channels that claims 16,384 x 16,384 pixels.
  std::vector<std::uint8_t> noChannels = withSize(psdRaw, 18, 14, true, 16384, 16384);
  noChannels[13] = 0;
  noChannels.resize(40);
  // Rows whose table claims more runs than follow it.
  std::vector<std::uint8_t> longRows = psdRuns;
  for (std::size_t at = 40; at < 40 + 4 * 3 * 2; at += 2) {
    longRows[at] = 0x10;
  }
  // A row that the table says is empty, in a picture of 16,000 x 16,000.
  std::vector<std::uint8_t> emptyRows = withSize(psdRuns, 18, 14, true, 16000, 16000);
  emptyRows.resize(40);
  emptyRows.resize(40 + 16000 * 3 * 2, 0);
  const std::vector<std::uint8_t> os2 = dataFile("picture-os2-palette.bmp");
  ASSERT_FALSE(os2.empty());
  const std::string claimsMore = "the picture claims more pixels than the file holds";
  const std::string damaged = "the picture's data is damaged";
  const std::string tooLarge = "the picture is larger than Morvalis opens";
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    std::string reason;  // the start of what the user is told
  } cases[] = {
      {"BMP of 16,000 x 16,000 in 70 bytes", withSize(bmp, 18, 22, false, 16000, 16000), claimsMore},
      {"BMP of 1 x 16,000", withSize(bmp, 18, 22, false, 1, 16000), claimsMore},
      {"BMP whose pixels begin past the header", pixelsFurtherOn, claimsMore},
      // Its rows begin after the palette: counted from the header's end, 1,024 bytes too soon.
      {"palette BMP cut in its rows", std::vector<std::uint8_t>(paletteBmp.begin(), paletteBmp.end() - 8), claimsMore},
      {"BMP of no bits a pixel", noBits, claimsMore},
      {"OS/2 BMP of 16,000 x 16,000", withSize(os2, 18, 20, false, 16000, 16000, 2), claimsMore},
      {"BMP over the pixel cap", withSize(bmp, 18, 22, false, 32767, 32767), tooLarge},
      {"BMP of negative width", withSize(bmp, 18, 22, false, 0xfffffff0u, 4), damaged},
      {"BMP of zero height", withSize(bmp, 18, 22, false, 4, 0), damaged},
      {"BMP cut in its header", std::vector<std::uint8_t>(bmp.begin(), bmp.begin() + 20), damaged},
      {"BMP cut in its rows", std::vector<std::uint8_t>(bmp.begin(), bmp.end() - 20), claimsMore},
      {"BMP of runs", runLengthBmp, "run-length compressed BMP files are not supported"},
      {"BMP of 16,000 x 16,000 of an unknown compression", unknownCompression,
       "BMP files of this compression are not supported"},
      {"PSD raw of 16,000 x 16,000", withSize(psdRaw, 18, 14, true, 16000, 16000), claimsMore},
      {"PSD of runs of 16,000 x 16,000", withSize(psdRuns, 18, 14, true, 16000, 16000), claimsMore},
      {"PSD of empty rows of 16,000 x 16,000", emptyRows, claimsMore},
      {"PSD whose rows claim more runs than it holds", longRows, claimsMore},
      {"PSD of no channels of 16,384 x 16,384", noChannels, damaged},
      {"PSD cut in its pixels", std::vector<std::uint8_t>(psdRaw.begin(), psdRaw.end() - 3), claimsMore},
      {"PSD cut in its sections", std::vector<std::uint8_t>(psdRaw.begin(), psdRaw.begin() + 30), damaged},
      {"PSD of palette indices", indexedPsd,
       "only RGB, greyscale and CMYK Photoshop files are supported (this one is indexed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    pf::ImageRefusalCapture refusal;
    pf::Bitmap::resetPeakLiveBytes();
    const std::size_t before = pf::Bitmap::liveBytes();
    EXPECT_FALSE(pf::decodeBitmap(c.file));
    EXPECT_EQ(pf::Bitmap::peakLiveBytes(), before) << "pixels were allocated for a refused file";
    EXPECT_EQ(refusal.reason().rfind(c.reason, 0), 0U) << refusal.reason();
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(lines.size(), 1U);
    EXPECT_TRUE(!lines.empty() && lines.front().find(refusal.reason()) != std::string::npos)
        << (lines.empty() ? "" : lines.front());
  }
}

}  // namespace

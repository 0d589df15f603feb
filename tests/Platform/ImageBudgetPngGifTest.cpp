// PNGs and GIFs over their pixel budget are read reduced as they are decoded, row by row and
// pass by pass (interlaced ones within the file's budget too), to the same words as the picture
// read whole and averaged by the reducer.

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

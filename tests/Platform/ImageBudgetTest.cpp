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

}  // namespace

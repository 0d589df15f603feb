// Pictures drawn far smaller than their pixels, on a bitmap and on PDF and EPS pages.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Platform/DrawingContext.h"
#include "Platform/ReducedBitmaps.h"
#include "Platform/Surface.h"
#include "Support/LogCapture.h"
#include "Support/PageReadBack.h"

namespace {

// An opaque picture with detail at every scale: a gradient, squares of 37 pixels, thin lines.
std::shared_ptr<const pf::Bitmap> detailedPicture(int width, int height)
{
  pf::Bitmap bitmap = *pf::Bitmap::create(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint32_t* row = bitmap.row(y).data();
    for (int x = 0; x < width; ++x) {
      const bool square = (x / 37 + y / 37) % 2 == 0;
      const bool line = x % 11 == 0;
      const std::uint32_t red = line ? 0 : static_cast<std::uint32_t>(255 * x / width);
      const std::uint32_t green = square ? 200 : 0;
      const std::uint32_t blue = static_cast<std::uint32_t>(255 * y / height);
      row[x] = 0xff000000u | red << 16 | green << 8 | blue;
    }
  }
  return std::make_shared<const pf::Bitmap>(std::move(bitmap));
}

// An opaque picture of gradients only, `tint` its green.
std::shared_ptr<const pf::Bitmap> smoothPicture(int width, int height, std::uint8_t tint)
{
  pf::Bitmap bitmap = *pf::Bitmap::create(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint32_t* row = bitmap.row(y).data();
    for (int x = 0; x < width; ++x) {
      row[x] = 0xff000000u | static_cast<std::uint32_t>(255 * x / width) << 16 | std::uint32_t{tint} << 8 |
               static_cast<std::uint32_t>(255 * y / height);
    }
  }
  return std::make_shared<const pf::Bitmap>(std::move(bitmap));
}

// The sizes of the pictures a PDF or EPS page holds, in the order written ("/Width w" then
// "/Height h" in each picture's dictionary).
std::vector<std::pair<int, int>> pictureSizes(const std::vector<std::uint8_t>& data)
{
  const std::string text(data.begin(), data.end());
  std::vector<std::pair<int, int>> sizes;
  for (std::size_t at = text.find("/Width "); at != std::string::npos; at = text.find("/Width ", at + 1)) {
    int width = 0;
    int height = 0;
    const std::size_t heightAt = text.find("/Height ", at);
    if (heightAt != std::string::npos && std::sscanf(text.c_str() + at, "/Width %d", &width) == 1 &&
        std::sscanf(text.c_str() + heightAt, "/Height %d", &height) == 1) {
      sizes.emplace_back(width, height);
    }
  }
  return sizes;
}

}  // namespace

// Cairo's filter reads every pixel a picture covers each time it is drawn: a 6,000 x 6,000
// picture drawn 66 times as thumbnails took 5.8 s. Drawn far smaller than its pixels, it is read
// from a copy averaged in blocks, made once for all its draws, and looks as Cairo draws it (whose
// filter averages up to 16 pixels a side, so the cases stay within that).
TEST(ReducedBitmaps, APictureDrawnFarSmallerThanItsPixelsIsReadFromACopyMadeOnce)
{
  const auto picture = detailedPicture(750, 501);
  const std::int64_t madeAtFirst = pf::reducedbitmaps::counts().made;
  const struct {
    const char* name;
    pf::Rect box;
    double turn;  // degrees about the box's centre
  } cases[] = {{"an eighth", {1, 1, 93.75, 62.6}, 0},
               {"a tenth, its edges inside pixels", {10.3, 20.6, 75.1, 50.1}, 0},
               {"turned", {12, 22, 72, 48}, 30},
               {"stretched, a sixteenth high", {2, 30, 90, 501.0 / 16}, 0},
               {"a third, drawn as it is", {-100, -100, 250, 167}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto drawn = [&](bool shared, pf::Surface& surface) {
      pf::DrawingContext context(surface);
      context.setFillColor(1, 1, 1, 1);
      context.fillRect({0, 0, 96, 96});
      const pf::Point centre{c.box.midX(), c.box.midY()};
      ASSERT_TRUE(context.concat(pf::AffineTransform::translation(centre.x, centre.y)
                                     .rotated(c.turn * M_PI / 180.0)
                                     .translated(-centre.x, -centre.y)));
      if (shared) {
        context.drawBitmap(picture, c.box, 1.0);
      } else {
        context.drawBitmap(*picture, c.box, 1.0);  // straight through Cairo
      }
    };
    pf::Surface reduced = *pf::Surface::bitmap(96, 96);
    pf::Surface direct = *pf::Surface::bitmap(96, 96);
    const std::int64_t madeBefore = pf::reducedbitmaps::counts().made;
    drawn(true, reduced);
    drawn(false, direct);
    const auto [mean, most] = testsupport::pictureDifference(reduced, direct, true);
    EXPECT_LT(mean, 1.5);
    EXPECT_LE(most, 48);
    const std::int64_t madeOnce = pf::reducedbitmaps::counts().made;
    EXPECT_LE(madeOnce - madeBefore, 1);
    for (int again = 0; again < 10; ++again) {
      pf::Surface surface = *pf::Surface::bitmap(96, 96);
      drawn(true, surface);
    }
    EXPECT_EQ(pf::reducedbitmaps::counts().made, madeOnce) << "the copy was made again";
  }
  const pf::reducedbitmaps::Counts counts = pf::reducedbitmaps::counts();
  EXPECT_EQ(counts.made - madeAtFirst, 2) << "the cases drawn smaller share two copies: blocks of 4 x 4 and, "
                                              "stretched, 4 x 8";
  EXPECT_LE(counts.pixels, pf::reducedbitmaps::kMostPixels);
}

// Cairo writes an EPS page's picture again each time it is drawn, at up to 750 ns a pixel, and
// reads a PDF's whole each time: one picture of 36 million pixels drawn 300 times, from a file of
// 24 KB, took 15 s as a PDF and over two minutes as an EPS. A page holds its pictures within a
// budget of pixels (each time drawn on an EPS page, a 16th each time again on a PDF page); past
// it, they are written at the page's resolution where they are placed, within as many pixels
// again, and then as their mean colour, and the page says so once. (The budgets are set small
// here.)
TEST(ReducedBitmaps, ThePicturesOfAPdfOrEpsPageHoldAtMostTheirBudget)
{
  {
    SCOPED_TRACE("PDF: one picture drawn 40 times, then others");
    testsupport::LogCapture log;
    const auto again = smoothPicture(300, 300, 0);  // 90,000 pixels, a 16th each time again
    std::vector<std::shared_ptr<const pf::Bitmap>> others;
    for (int tint = 1; tint <= 3; ++tint) {
      others.push_back(smoothPicture(300, 300, static_cast<std::uint8_t>(80 * tint)));
    }
    const auto draw = [&](pf::DrawingContext& context, bool page) {
      if (page) {
        context.setPageBitmapPixelsLeft(500'000);
      }
      for (int k = 0; k < 40; ++k) {
        context.drawBitmap(again, {static_cast<double>(k % 8) * 12, static_cast<double>(k / 8) * 12, 12, 12}, 1.0);
      }
      if (page) {
        EXPECT_EQ(log.countContaining("Warning, the pictures drawn on a PDF page"), 0);
      }
      for (std::size_t k = 0; k < others.size(); ++k) {
        context.drawBitmap(others[k], {static_cast<double>(k) * 32, 72, 24, 24}, 1.0);
      }
    };
    pf::Surface page = *pf::Surface::pdf({96, 96});
    {
      pf::DrawingContext context(page);
      draw(context, true);
    }
    ASSERT_TRUE(page.finish());
    // 90,000 + 39 x 90,000 / 16 + 2 x 90,000 fit the 500,000; the last is written at 300 pixels an
    // inch of its 24 points.
    const std::vector<std::pair<int, int>> expected = {{300, 300}, {300, 300}, {300, 300}, {100, 100}};
    EXPECT_EQ(pictureSizes(page.data()), expected);
    EXPECT_EQ(log.countContaining("Warning, the pictures drawn on a PDF page hold more than 32 million pixels: the "
                                  "further ones are written at 300 pixels an inch of where they are placed, within "
                                  "as many pixels again, then as their mean colour"),
              1);
    // Read back, the page shows each picture, the one written coarser too.
    pf::Surface readBack = *pf::Surface::bitmap(96, 96);
    testsupport::drawPdfPageOnWhite(page.data(), readBack);
    pf::Surface drawn = testsupport::drawnOnWhite([&](pf::DrawingContext& context) { draw(context, false); });
    EXPECT_LT(testsupport::pictureDifference(readBack, drawn, true).mean, 2.0);
  }
  {
    SCOPED_TRACE("EPS: one picture drawn again and again");
    testsupport::LogCapture log;
    const auto picture = detailedPicture(150, 150);  // 22,500 pixels each time
    pf::Surface page = *pf::Surface::eps({400, 400});
    {
      pf::DrawingContext context(page);
      context.setPageBitmapPixelsLeft(40'000);
      context.drawBitmap(picture, {0, 0, 400, 400}, 1.0);  // within the budget
      context.drawBitmap(picture, {0, 0, 10, 10}, 1.0);    // at 300 pixels an inch: 42 a side
      context.drawBitmap(picture, {0, 0, 400, 400}, 1.0);  // as it is, from the 38,236 again
      context.drawBitmap(picture, {0, 0, 400, 400}, 1.0);  // within the 15,736 pixels left
      context.drawBitmap(picture, {0, 0, 400, 400}, 1.0);  // nothing left: its mean colour
    }
    ASSERT_TRUE(page.finish());
    const std::vector<std::pair<int, int>> expected = {{150, 150}, {42, 42}, {150, 150}, {126, 126}, {1, 1}};
    EXPECT_EQ(pictureSizes(page.data()), expected);
    EXPECT_EQ(log.countContaining("Warning, the pictures drawn on an EPS page hold more than 4 million pixels, "
                                  "counted each time one is drawn"),
              1);
  }
}

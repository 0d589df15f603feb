#include "MorvNode/Editor/PictureCover.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Platform/DrawingContext.h"
#include "Platform/Path.h"
#include "Platform/Surface.h"

namespace {

constexpr int kSide = 48;  // pixels of the pictures drawn

// The alpha of each pixel of a pen of `halfWidth` with round ends along the segment from `a` to
// `b` (a dot where they meet), as Cairo draws the curves' edges: what the cover is judged by.
std::vector<int> penAlpha(QPointF a, QPointF b, double halfWidth)
{
  std::optional<pf::Bitmap> bitmap = pf::Bitmap::create(kSide, kSide);
  EXPECT_TRUE(bitmap.has_value());
  {
    pf::Surface surface = pf::Surface::onBitmapRows(*bitmap, 0, kSide);
    pf::DrawingContext context(surface);
    context.setLineCap(pf::LineCap::Round);
    context.setLineJoin(pf::LineJoin::Round);
    context.setLineWidth(2 * halfWidth);
    context.setStrokeColor(pf::Color::rgb(0.2, 0.4, 0.8, 1.0));
    pf::Path path;
    path.moveTo(pf::Point(a.x(), a.y()));
    path.lineTo(pf::Point(b.x(), b.y()));
    context.strokePath(path);
  }
  std::vector<int> alpha;
  for (int y = 0; y < kSide; ++y) {
    const std::uint32_t* row = bitmap->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap->width());
    for (int x = 0; x < kSide; ++x) {
      alpha.push_back(static_cast<int>(row[x] >> 24));
    }
  }
  return alpha;
}

struct Pen {
  const char* name;
  double length;     // pixels (zero: a dot)
  double angle;      // degrees
  double halfWidth;  // pixels
};

// The curves' edge pens and end dots at one, one and a half and two device pixels per point, in
// the directions of curves.
const Pen kPens[] = {
  {"flat edge", 30.0, 0.0, 2.5},       {"steep edge", 30.0, 80.0, 2.5},    {"slanted edge", 25.0, 33.0, 2.5},
  {"short edge", 1.5, 120.0, 2.5},     {"edge at 1.5", 28.0, -17.0, 3.75}, {"edge at 2", 28.0, 45.0, 5.0},
  {"upright edge", 20.0, 90.0, 2.5},   {"dot", 0.0, 0.0, 4.0},             {"dot at 2", 0.0, 0.0, 8.0},
  {"thin pen", 20.0, 10.0, 1.0},
};

class PictureCoverTest : public ::testing::TestWithParam<Pen> {};

TEST_P(PictureCoverTest, WhatAPenCoversWholeCairoPaintsOpaqueAndWhatCairoTouchesThePenTouches)
{
  const Pen pen = GetParam();
  std::mt19937 random(7);
  std::uniform_real_distribution<double> offset(0.0, 1.0);
  for (int trial = 0; trial < 12; ++trial) {
    const QPointF a(kSide / 2.0 - pen.length / 2 * std::cos(pen.angle * M_PI / 180) + offset(random),
                    kSide / 2.0 - pen.length / 2 * std::sin(pen.angle * M_PI / 180) + offset(random));
    const QPointF b = a + QPointF(pen.length * std::cos(pen.angle * M_PI / 180), pen.length * std::sin(pen.angle * M_PI / 180));
    const std::vector<int> alpha = penAlpha(a, b, pen.halfWidth);
    PictureCover cover(kSide, kSide);
    cover.open(QRect(0, 0, kSide, kSide));
    cover.cover(a, b, pen.halfWidth);
    int covered = 0;
    int opaque = 0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const int shown = alpha[static_cast<std::size_t>(y * kSide + x)];
        opaque += shown == 255 ? 1 : 0;
        if (!cover.isOpen(x, y)) {
          ++covered;
          EXPECT_EQ(shown, 255) << pen.name << " covers pixel " << x << "," << y << " that Cairo paints partly";
        }
        PictureCover one(kSide, kSide);
        one.open(QRect(x, y, 1, 1));
        if (shown > 0) {
          EXPECT_TRUE(one.touchesOpen(a, b, pen.halfWidth)) << pen.name << " misses pixel " << x << "," << y;
        }
      }
    }
    // Not a cover that hides nothing: most of what Cairo paints whole counts as covered, and
    // pixels far from the pen are not touched.
    if (pen.halfWidth >= 2.5) {
      EXPECT_GT(covered * 2, opaque) << pen.name;
    }
    PictureCover far(kSide, kSide);
    far.open(QRect(0, 0, 2, 2));
    EXPECT_FALSE(far.touchesOpen(a, b, pen.halfWidth)) << pen.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Pens, PictureCoverTest, ::testing::ValuesIn(kPens));

TEST(PictureCoverRectTest, ARectangleCoversOnlyThePixelsItFillsWhole)
{
  const QRectF rects[] = {QRectF(4, 6, 20, 10), QRectF(3.5, 2.25, 17.75, 9.5), QRectF(10.3, 10.7, 0.9, 5)};
  for (const QRectF& rect : rects) {
    PictureCover cover(kSide, kSide);
    cover.open(QRect(0, 0, kSide, kSide));
    cover.coverRect(rect);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const bool inside = rect.contains(QRectF(x, y, 1, 1));
        if (!cover.isOpen(x, y)) {
          EXPECT_TRUE(inside) << x << "," << y;
        }
      }
    }
    // A rectangle on whole pixels keeps its inner pixels.
    if (rect == rects[0]) {
      EXPECT_FALSE(cover.isOpen(10, 10));
    }
  }
}

TEST(PictureCoverRectTest, OnlyOpenedPixelsCountAndCoveringThemAllLeavesNothingOpen)
{
  PictureCover cover(kSide, kSide);
  EXPECT_TRUE(cover.isAllHidden());
  EXPECT_FALSE(cover.touchesOpen(QPointF(10, 10), QPointF(30, 10), 2.5));
  cover.open(QRect(8, 8, 4, 4));
  EXPECT_FALSE(cover.isOpen(7, 8));
  EXPECT_TRUE(cover.isOpen(8, 8));
  EXPECT_FALSE(cover.touchesOpen(QPointF(20, 20), QPointF(40, 30), 2.5));
  EXPECT_TRUE(cover.touchesOpen(QPointF(14, 10), QPointF(40, 30), 2.5));
  cover.coverRect(QRectF(0, 0, 20, 20));
  EXPECT_TRUE(cover.isAllHidden());
}

}  // namespace

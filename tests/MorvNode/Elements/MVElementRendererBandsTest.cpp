#include "MorvNode/Elements/MVElementRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "LongPathTestSupport.h"

namespace {

using longpathtest::ElementRendererTest;
using rendertest::makeGroup;
using rendertest::makePath;
using rendertest::makeRect;

// ---- Passes in bands

// Artwork that crosses band edges in every way a pass draws: translucent and blended fills,
// strokes with mitred points, rotated and scaled paths, a group clipped to a circle, a leaf with
// nothing to draw, and leaves wholly outside the artboard.
std::shared_ptr<MVElementGroup> bandedArtwork()
{
  std::vector<std::shared_ptr<MVElement>> leaves;
  for (int i = 0; i < 60; ++i) {
    const double x = 15 + (i * 37) % 270;
    const double y = 10 + (i * 53) % 480;
    auto leaf = makePath(i % 3 == 0 ? MVElementPath::cgPathForCircleWithRadius(6 + i % 7)
                                    : MVElementPath::cgPathForRectangleWithWidth(9 + i % 5, 14),
                         {x, y}, pf::Color::rgb((i % 5) / 4.0, (i % 3) / 2.0, 1 - (i % 7) / 6.0));
    leaf->setFillOpacity(i % 4 == 0 ? 0.6 : 1.0);
    leaf->setBlendMode(i % 6);
    if (i % 5 == 0) {
      leaf->rotate(17.0 * i);
      leaf->scaleX(1.5, 0.7);
    }
    if (i % 4 == 1) {
      leaf->setStrokeWidth(3 + i % 4);
      leaf->setStrokeColor(pf::Color::rgb(0.2, 0.1, 0.6));
      leaf->setStrokeOpacity(0.8);
    }
    leaves.push_back(std::move(leaf));
  }
  // Narrow triangles pointing down, their tips every 5 rows: whatever the band edges, some
  // stroke's mitred tip reaches past an edge that its path stops short of.
  for (int k = 0; k < 100; ++k) {
    auto spike = makePath(pf::Path().moveTo({-2, -10}).lineTo({2, -10}).lineTo({0, 0}).closeSubpath(),
                          {7.0 + (k * 29) % 286, 3 + 5.0 * k}, pf::Color::rgb(1, 1, 0));
    spike->setStrokeWidth(2);
    spike->setStrokeColor(pf::Color::rgb(0, 0, 0));
    spike->setStrokeJoints(0);
    leaves.push_back(std::move(spike));
  }
  auto hidden = makeRect({100, 100, 50, 50}, pf::Color::rgb(1, 0, 0));
  hidden->setFillOpacity(0);
  leaves.push_back(std::move(hidden));
  leaves.push_back(makeRect({-80, 200, 40, 40}, pf::Color::rgb(1, 0, 0)));
  leaves.push_back(makeRect({100, 700, 40, 40}, pf::Color::rgb(1, 0, 0)));
  auto clipped = makeGroup({makeRect({60, 100, 200, 300}, pf::Color::rgb(0, 0.5, 0)),
                            makeRect({20, 240, 260, 30}, pf::Color::rgb(0.5, 0, 0.5))});
  clipped->setClipPath(std::make_shared<const pf::Path>(pf::Path().addEllipse({70, 140, 170, 230})));
  leaves.push_back(std::move(clipped));
  return makeGroup(std::move(leaves));
}

TEST_F(ElementRendererTest, BandsDrawTheSamePixelsAsOnePiece)
{
  const std::shared_ptr<const MVElement> artwork = bandedArtwork();
  for (const double scale : {1.0, 1.37}) {
    SCOPED_TRACE(scale);
    MVElementRenderer whole;
    MVElementRenderer banded;
    rendertest::setUpOnWhite(whole, artwork, scale, 1);
    rendertest::setUpOnWhite(banded, artwork, scale, 4);
    whole.startRendering();
    const std::shared_ptr<const pf::Bitmap> expected = whole.outputBitmap();
    ASSERT_NE(expected, nullptr);
    // The second banded pass moves its band edges after the first one's work.
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      banded.startRendering();
      const std::shared_ptr<const pf::Bitmap> actual = banded.outputBitmap();
      ASSERT_NE(actual, nullptr);
      ASSERT_EQ(actual->byteCount(), expected->byteCount());
      EXPECT_EQ(std::memcmp(actual->data(), expected->data(), expected->byteCount()), 0);
      // Every visible leaf counts once, whichever bands drew it.
      EXPECT_EQ(banded.numberOfRenderedElements(), whole.numberOfRenderedElements());
    }
  }
}

// How far two bitmaps of one size are apart: the pixels that differ, and the largest difference
// of one channel.
struct PixelDifference {
  long pixels = 0;
  int mostPerChannel = 0;
};

PixelDifference pixelDifference(const pf::Bitmap& a, const pf::Bitmap& b)
{
  PixelDifference difference;
  const auto* left = reinterpret_cast<const unsigned char*>(a.data());
  const auto* right = reinterpret_cast<const unsigned char*>(b.data());
  for (std::size_t pixel = 0; pixel + 4 <= std::min(a.byteCount(), b.byteCount()); pixel += 4) {
    int most = 0;
    for (std::size_t channel = pixel; channel < pixel + 4; ++channel) {
      most = std::max(most, std::abs(left[channel] - right[channel]));
    }
    difference.pixels += most > 0 ? 1 : 0;
    difference.mostPerChannel = std::max(difference.mostPerChannel, most);
  }
  return difference;
}

// 100,000 small shapes in a moved and scaled group, running off the artboard at the left and the
// bottom: mostly plain fills of three colours, some translucent, stroked, turned or blended, and
// groups of them clipped to circles. Each band draws only the leaves that reach into it; the
// count must be that of one band and the pixels those of one band, whatever the band edges, up to
// the rounding of an edge pixel here and there: plain fills go to Cairo in batches, and which
// neighbours share a batch (and so a row of Cairo's rasteriser) depends on the band.
std::shared_ptr<MVElementGroup> manySmallShapes()
{
  const auto square = std::make_shared<const pf::Path>(MVElementPath::cgPathForSquareWithSide(1.6));
  const pf::Color colours[] = {pf::Color::rgb(0.8, 0.2, 0.1), pf::Color::rgb(0.1, 0.3, 0.8),
                               pf::Color::rgb(0.2, 0.7, 0.3)};
  const auto leaf = [&](int i, double x, double y) {
    auto path = std::make_shared<MVElementPath>();
    path->setCgPath(square);
    path->setPositionX(x, y);
    path->setFillColor(colours[i % 3]);
    if (i % 7 == 0) {
      path->setFillOpacity(0.5);
    }
    if (i % 11 == 0) {
      path->setStrokeWidth(0.6);
      path->setStrokeColor(pf::Color::black());
    }
    if (i % 13 == 0) {
      path->rotate(30);
    }
    if (i % 17 == 0) {
      path->setBlendMode(1);
    }
    return path;
  };
  std::vector<std::shared_ptr<MVElement>> children;
  for (int i = 0; i < 100000; ++i) {
    children.push_back(leaf(i, (i % 400) * 1.5, (i / 400) * 1.5));
  }
  for (int k = 0; k < 20; ++k) {
    std::vector<std::shared_ptr<MVElement>> members;
    for (int i = 0; i < 50; ++i) {
      members.push_back(leaf(i, 30.0 * k + (i % 10) * 2.5, 20.0 * k + (i / 10) * 2.5));
    }
    auto clipped = makeGroup(std::move(members));
    clipped->setClipPath(
        std::make_shared<const pf::Path>(pf::Path().addEllipse({30.0 * k + 2, 20.0 * k + 2, 18, 9})));
    children.push_back(std::move(clipped));
  }
  auto moved = makeGroup(std::move(children));
  moved->setPositionX(-10, 30);
  moved->scaleX(1.02, 1.1);
  return makeGroup({std::move(moved)});
}

TEST_F(ElementRendererTest, BandsOfManySmallShapesDrawWhatOneBandDraws)
{
  const std::shared_ptr<const MVElement> artwork = manySmallShapes();
  MVElementRenderer whole;
  whole.setMaximumBandCount(1);
  whole.setInputRenderingElement(artwork);
  whole.setRenderingSize(600, 400);
  whole.startRendering();
  const std::shared_ptr<const pf::Bitmap> expected = whole.outputBitmap();
  ASSERT_NE(expected, nullptr);
  EXPECT_GT(whole.numberOfRenderedElements(), 50000);
  EXPECT_LT(whole.numberOfRenderedElements(), 100000);
  for (const int bands : {4, 6}) {
    SCOPED_TRACE(bands);
    MVElementRenderer banded;
    banded.setMaximumBandCount(bands);
    banded.setInputRenderingElement(artwork);
    banded.setRenderingSize(600, 400);
    // Each later pass moves its band edges after the one before's work.
    for (int pass = 0; pass < 3; ++pass) {
      SCOPED_TRACE(pass);
      banded.startRendering();
      const std::shared_ptr<const pf::Bitmap> actual = banded.outputBitmap();
      ASSERT_NE(actual, nullptr);
      ASSERT_EQ(actual->byteCount(), expected->byteCount());
      const PixelDifference difference = pixelDifference(*actual, *expected);
      EXPECT_LE(difference.pixels, 12);
      EXPECT_LE(difference.mostPerChannel, 4);
      EXPECT_EQ(banded.numberOfRenderedElements(), whole.numberOfRenderedElements());
    }
  }
}

}  // namespace

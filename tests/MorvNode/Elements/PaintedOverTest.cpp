#include "MorvNode/Elements/MVElementRenderer.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Elements/ElementRenderer.h"
#include "RenderTestSupport.h"
#include "LongPathTestSupport.h"

namespace {

using longpathtest::ElementRendererTest;
using rendertest::makeGroup;
using rendertest::makePath;
using rendertest::makeRect;

constexpr int kBands = 4;

// A tree drawn by a pass in bands, where a band leaves out the paths that later fills paint
// over, and by a pass in one piece, which draws every leaf.
struct Scene {
  std::string name;
  std::shared_ptr<const MVElement> tree;
  long long paintedOver;  // in all bands at scale 1; -1: some
};

pf::Color shade(int i)
{
  return pf::Color::rgb((i % 7) / 6.0, (i % 5) / 4.0, (i % 3) / 2.0);
}

std::vector<Scene> scenes()
{
  std::vector<Scene> all;
  {
    // Each covers the artboard: in every band, all but the last are painted over.
    std::vector<std::shared_ptr<MVElement>> leaves;
    for (int i = 0; i < 50; ++i) {
      leaves.push_back(makeRect({-10.0 - i, -7.0 - i, 330.0 + 2 * i, 520.0 + 2 * i}, shade(i)));
    }
    all.push_back({"covered", makeGroup(std::move(leaves)), kBands * 49});
  }
  {
    // Overlapping at fractional edges: many wholly under later ones, many only in part.
    std::vector<std::shared_ptr<MVElement>> leaves;
    for (int i = 0; i < 400; ++i) {
      leaves.push_back(makeRect({(i % 20) * 13.1 - 20.35, (i / 20) * 23.7 - 30.6, 80.3 + (i % 3) * 7.7, 95.45}, shade(i)));
    }
    all.push_back({"partly covered, fractional edges", makeGroup(std::move(leaves)), -1});
  }
  {
    // Circles, ellipses and turned rectangles, anti-aliased along their edges.
    std::vector<std::shared_ptr<MVElement>> leaves;
    for (int i = 0; i < 120; ++i) {
      const pf::Point at{(i % 10) * 29.3 + 3.7, (i / 10) * 41.9 + 5.2};
      std::shared_ptr<MVElementPath> leaf =
          i % 3 == 0   ? makePath(MVElementPath::cgPathForCircleWithRadius(61.3), at, shade(i))
          : i % 3 == 1 ? makePath(MVElementPath::cgPathForEllipseWithWidth(150.5, 90.2, nullptr), at, shade(i))
                       : makePath(MVElementPath::cgPathForRectangleWithWidth(120.6, 110.1), at, shade(i));
      if (i % 3 == 2) {
        leaf->rotate(3.0 + i);
      }
      if (i % 11 == 0) {
        leaf->setStrokeWidth(4);
        leaf->setStrokeColor(pf::Color::rgb(0, 0, 0));
        leaf->setStrokeOpacity(0.5);
      }
      leaves.push_back(std::move(leaf));
    }
    all.push_back({"curves and turns", makeGroup(std::move(leaves)), -1});
  }
  // Translucent fills of one colour, stacked: a pixel under enough of them ends as they make it,
  // for a colour whose integer steps lead every pixel to one value (black at half opacity, in 8);
  // one whose steps stop at a value or its neighbour, depending on where they start, settles
  // nothing. Rectangles (written in place), circles and turned rectangles (drawn by Cairo).
  const auto stacked = [](pf::Color colour, double opacity) {
    std::vector<std::shared_ptr<MVElement>> leaves;
    for (int i = 0; i < 90; ++i) {
      const pf::Point at{150.3 + (i % 9) * 1.7, 250.6 - (i % 7) * 2.3};
      std::shared_ptr<MVElementPath> leaf =
          i < 30   ? makePath(MVElementPath::cgPathForRectangleWithWidth(340.5, 540.25), at, colour)
          : i < 60 ? makePath(MVElementPath::cgPathForCircleWithRadius(330.7), at, colour)
                   : makePath(MVElementPath::cgPathForRectangleWithWidth(420.5, 640.25), at, colour);
      if (i >= 60) {
        leaf->rotate(3.0 + i % 4);
      }
      leaf->setFillOpacity(opacity);
      leaves.push_back(std::move(leaf));
    }
    return makeGroup(std::move(leaves));
  };
  all.push_back({"translucent, one colour that settles, stacked", stacked(pf::Color::rgb(0, 0, 0), 0.5), -1});
  all.push_back({"translucent, one colour that does not settle, stacked", stacked(pf::Color::rgb(0.1, 0.6, 0.3), 0.45), 0});
  {
    // Two translucent colours by turns: no run of one colour is long enough to settle a pixel.
    std::vector<std::shared_ptr<MVElement>> leaves;
    for (int i = 0; i < 60; ++i) {
      auto leaf = makeRect({-10.5 - i % 3, -8.25, 330.5, 520.75}, i % 2 == 0 ? pf::Color::rgb(0.9, 0.2, 0.1) : pf::Color::rgb(0.1, 0.2, 0.9));
      leaf->setFillOpacity(0.5);
      leaves.push_back(std::move(leaf));
    }
    all.push_back({"translucent, two colours by turns", makeGroup(std::move(leaves)), 0});
  }
  // What lies on top paints over nothing: a translucent fill, a blended fill, a fill in a
  // clipped group, an outline that is not convex.
  const auto under = [] { return makeRect({20.5, 30.25, 200.3, 300.6}, pf::Color::rgb(0.9, 0.1, 0.2)); };
  const pf::Rect everywhere(-5, -5, 310, 510);
  {
    auto top = makeRect(everywhere, pf::Color::rgb(0.1, 0.5, 0.9));
    top->setFillOpacity(0.6);
    all.push_back({"translucent on top", makeGroup({under(), top}), 0});
  }
  {
    auto top = makeRect(everywhere, pf::Color::rgb(0.1, 0.5, 0.9));
    top->setBlendMode(2);
    all.push_back({"blended on top", makeGroup({under(), top}), 0});
  }
  {
    auto clipped = makeGroup({makeRect(everywhere, pf::Color::rgb(0.1, 0.5, 0.9))});
    clipped->setClipPath(std::make_shared<const pf::Path>(pf::Path().addEllipse({10, 10, 280, 480})));
    all.push_back({"clipped on top", makeGroup({under(), clipped}), 0});
  }
  {
    auto ring = makePath(pf::Path()
                             .moveTo({-200, -300})
                             .lineTo({200, -300})
                             .lineTo({200, 300})
                             .lineTo({0, 0})
                             .lineTo({-200, 300})
                             .closeSubpath(),
                         {150, 250}, pf::Color::rgb(0.1, 0.5, 0.9));
    all.push_back({"not convex on top", makeGroup({under(), ring}), 0});
  }
  return all;
}

// A band leaves out, or draws in fewer rows, what later opaque fills paint over whole: the
// pixels and the count of drawn leaves are those of a pass that draws everything.
TEST_F(ElementRendererTest, BandsLeaveOutWhatLaterFillsPaintOverWithTheSamePixels)
{
  for (const Scene& scene : scenes()) {
    for (const double scale : {1.0, 1.37}) {
      SCOPED_TRACE(scene.name + " at scale " + std::to_string(scale));
      MVElementRenderer whole;
      MVElementRenderer banded;
      rendertest::setUpOnWhite(whole, scene.tree, scale, 1);
      rendertest::setUpOnWhite(banded, scene.tree, scale, kBands);
      whole.startRendering();
      banded.startRendering();
      EXPECT_TRUE(rendertest::sameBitmaps(whole.outputBitmap(), banded.outputBitmap()));
      EXPECT_EQ(banded.numberOfRenderedElements(), whole.numberOfRenderedElements());
      EXPECT_EQ(whole.numberOfLeavesPaintedOver(), 0);
      if (scene.paintedOver < 0) {
        EXPECT_GT(banded.numberOfLeavesPaintedOver(), 0);
      } else if (scale == 1.0) {
        EXPECT_EQ(banded.numberOfLeavesPaintedOver(), scene.paintedOver);
      }
    }
  }
}

// Cancels the pass that draws it.
class CancellingElement : public MVElement {
public:
  explicit CancellingElement(MVElementRenderer& renderer) : renderer_(renderer) {}
  void render(ElementRenderer& renderer) const override
  {
    renderer_.cancelRunningPass();
    renderer.elementRendered();
  }

private:
  MVElementRenderer& renderer_;
};

// A pass cancelled in the middle of a band stops there: the paths the band leaves out are element
// boundaries like the others, where it finds the flag, and nothing more is drawn.
TEST_F(ElementRendererTest, ACancelEndsABandAmongPathsItLeavesOut)
{
  constexpr int kCovered = 20'000;
  MVElementRenderer renderer;
  std::vector<std::shared_ptr<MVElement>> leaves;
  leaves.push_back(std::make_shared<CancellingElement>(renderer));
  for (int i = 0; i < kCovered; ++i) {
    leaves.push_back(makeRect({-1, -1, 302, 502}, shade(i)));
  }
  renderer.setInputRenderingElement(makeGroup(std::move(leaves)));
  renderer.setRenderingSize(300, 500);
  renderer.setMaximumBandCount(kBands);
  renderer.startRendering();
  EXPECT_TRUE(renderer.lastPassCancelled());
  EXPECT_EQ(renderer.outputBitmap(), nullptr);
  // Whichever band found the flag first, none walked on past the cancelling leaf (the first
  // band, which counts, may find the flag before it draws that leaf).
  EXPECT_EQ(renderer.numberOfLeavesPaintedOver(), 0);
  EXPECT_LE(renderer.numberOfRenderedElements(), 1);
}

}  // namespace

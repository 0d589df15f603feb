#include "MorvNode/Elements/MVElementRenderer.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Elements/ElementRenderer.h"
#include "Platform/DrawingContext.h"
#include "Platform/Ghostscript.h"
#include "Platform/Image.h"
#include "Platform/PdfDocument.h"
#include "Platform/Surface.h"
#include "RenderTestSupport.h"
#include "LongPathTestSupport.h"

namespace {

using longpathtest::ElementRendererTest;
using rendertest::kBlue;
using rendertest::kRed;
using rendertest::kTransparent;
using rendertest::makeGroup;
using rendertest::makeRect;
using rendertest::pixelNear;
using rendertest::Rgba8;

TEST(ElementRendererSizes, PixelSizeRoundsHalvesAwayFromZero)
{
  const struct {
    double width, height, displayScale, retina;
    long pixelWidth, pixelHeight;
  } cases[] = {
      {300, 200, 1.5, 2, 900, 600},
      {3, 3, 0.5, 1, 2, 2},  // 1.5 rounds to 2
      {10, 0.2, 1, 1, 10, 0},
      {std::numeric_limits<double>::quiet_NaN(), 5, 1, 1, 0, 5},
  };
  for (const auto& size : cases) {
    SCOPED_TRACE(size.width);
    EXPECT_EQ(MVElementRenderer::pixelSize(size.width, size.height, size.displayScale, size.retina),
              std::make_pair(size.pixelWidth, size.pixelHeight));
  }
}

TEST_F(ElementRendererTest, ScalesAsElementsSeeThem)
{
  MVElementRenderer renderer;
  renderer.setDisplayScale(2);
  renderer.setRetinaScaling(2);
  EXPECT_EQ(renderer.renderingScale(), 2);
  EXPECT_EQ(renderer.strokeRenderingScale(), 4);
  EXPECT_EQ(renderer.description(), "<MVElementRenderer 'Untitled'>");
}

TEST_F(ElementRendererTest, UnusablePixelSizesAreLoggedAndThePassEnds)
{
  rendertest::QuietLog log;
  MVElementRenderer renderer;
  renderer.setRenderingThreadName("Thumb");
  renderer.setInputRenderingElement(makeRect({0, 0, 5, 5}, pf::Color::rgb(1, 0, 0)));
  renderer.setRenderingSize(0, 10);
  renderer.startRendering();
  EXPECT_FALSE(renderer.rendererBusyFlag());
  EXPECT_EQ(renderer.outputBitmap(), nullptr);
  EXPECT_EQ(log.count("Warning, render 'Thumb' starting with bad size: 0 x 10 "), 1);
  EXPECT_EQ(log.count("renderThread 'Thumb' renderElements, without valid cgContext"), 1);

  // Beyond the bitmap cap: refused with a line, no allocation, the pass still ends.
  renderer.setRenderingSize(1e6, 1e6);
  renderer.startRendering();
  EXPECT_FALSE(renderer.rendererBusyFlag());
  EXPECT_EQ(renderer.outputBitmap(), nullptr);
  EXPECT_EQ(log.count("Error, rendering thread 'Thumb' failed to create NSBitmapImageRep 1000000 x1000000 "), 1);

  renderer.setRenderingSize(10, 10);
  renderer.startRendering();
  ASSERT_NE(renderer.outputBitmap(), nullptr);
  EXPECT_TRUE(pixelNear(*renderer.outputBitmap(), 2, 2, kRed));
}

TEST_F(ElementRendererTest, FitShrinksAndCentresLargeTreesOnly)
{
  MVElementRenderer renderer;
  renderer.setInputRenderingElement(makeRect({0, 0, 200, 100}, pf::Color::rgb(1, 0, 0)));
  renderer.setRenderingSize(50, 50);
  renderer.setScaleElementsDownToFit(true);
  renderer.startRendering();
  EXPECT_DOUBLE_EQ(renderer.elementFitScale(), 46.0 / 200);
  // The tree spans x 2..48 and y 13.5..36.5.
  const auto bitmap = renderer.outputBitmap();
  EXPECT_TRUE(pixelNear(*bitmap, 3, 25, kRed));
  EXPECT_TRUE(pixelNear(*bitmap, 47, 25, kRed));
  EXPECT_TRUE(pixelNear(*bitmap, 1, 25, kTransparent));
  EXPECT_TRUE(pixelNear(*bitmap, 25, 12, kTransparent));
  EXPECT_TRUE(pixelNear(*bitmap, 25, 37, kTransparent));
  // The caller's zoom stays as it was set: a second pass fits the same way.
  EXPECT_EQ(renderer.displayScale(), 1);
  renderer.startRendering();
  EXPECT_TRUE(pixelNear(*renderer.outputBitmap(), 47, 25, kRed));

  renderer.setInputRenderingElement(makeRect({10, 10, 20, 20}, pf::Color::rgb(1, 0, 0)));
  renderer.startRendering();
  EXPECT_EQ(renderer.elementFitScale(), 1);
  EXPECT_TRUE(pixelNear(*renderer.outputBitmap(), 25, 25, kRed));  // centred: 15..35
  EXPECT_TRUE(pixelNear(*renderer.outputBitmap(), 13, 25, kTransparent));
}

// A thumbnail of a tree of many leaves stops at its leaf budget and shows what it drew; without
// a budget the same pass draws every leaf.
TEST_F(ElementRendererTest, APassStopsAtItsLeafBudgetAndShowsWhatItDrew)
{
  constexpr int kSide = 64;  // one leaf a pixel, row after row
  std::vector<std::shared_ptr<MVElement>> leaves;
  for (int i = 0; i < kSide * kSide; ++i) {
    leaves.push_back(makeRect({static_cast<double>(i % kSide), static_cast<double>(i / kSide), 1, 1},
                              pf::Color::rgb(1, 0, 0)));
  }
  MVElementRenderer renderer;
  renderer.setInputRenderingElement(makeGroup(std::move(leaves)));
  renderer.setRenderingSize(kSide, kSide);
  renderer.setMaximumBandCount(1);
  for (const long long budget : {0LL, 1000LL}) {
    SCOPED_TRACE(budget);
    renderer.setLeafBudget(budget);
    renderer.startRendering();
    const auto bitmap = renderer.outputBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(pixelNear(*bitmap, 0, 0, kRed));
    if (budget == 0) {
      EXPECT_EQ(renderer.numberOfRenderedElements(), kSide * kSide);
      EXPECT_TRUE(pixelNear(*bitmap, kSide - 1, kSide - 1, kRed));
    } else {
      // Counted in steps of a few hundred: the pass ends within one step past the budget.
      EXPECT_GE(renderer.numberOfRenderedElements(), budget);
      EXPECT_LT(renderer.numberOfRenderedElements(), budget + 512);
      EXPECT_TRUE(pixelNear(*bitmap, kSide - 1, kSide - 1, kTransparent));
    }
  }
}

// Leaves under many nested clips cost their clips too: a budget that the leaves alone would not
// reach stops the pass, which shows what it drew and says it stopped. Without clips the same
// leaves fit the budget.
TEST_F(ElementRendererTest, APassPricesLeavesByTheClipsAroundThem)
{
  constexpr int kSide = 64;  // one leaf a pixel, row after row
  constexpr int kClips = 50;
  constexpr long long kBudget = 2 * kSide * kSide;
  for (const bool clipped : {false, true}) {
    SCOPED_TRACE(clipped);
    std::vector<std::shared_ptr<MVElement>> leaves;
    for (int i = 0; i < kSide * kSide; ++i) {
      leaves.push_back(makeRect({static_cast<double>(i % kSide), static_cast<double>(i / kSide), 1, 1},
                                pf::Color::rgb(1, 0, 0)));
    }
    std::shared_ptr<MVElement> tree = makeGroup(std::move(leaves));
    for (int i = 0; clipped && i < kClips; ++i) {
      std::shared_ptr<MVElementGroup> group = makeGroup({tree});
      pf::Path clip;
      clip.addRect({0, 0, kSide, kSide});
      group->setClipPath(std::make_shared<const pf::Path>(std::move(clip)));
      tree = group;
    }
    MVElementRenderer renderer;
    renderer.setInputRenderingElement(tree);
    renderer.setRenderingSize(kSide, kSide);
    renderer.setMaximumBandCount(1);
    renderer.setLeafBudget(kBudget);
    renderer.startRendering();
    const auto bitmap = renderer.outputBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(pixelNear(*bitmap, 0, 0, kRed));
    EXPECT_EQ(renderer.leafBudgetReached(), clipped);
    if (clipped) {
      // Each leaf costs 51: the pass ends within a few leaves past the budget's 161.
      EXPECT_LT(renderer.numberOfRenderedElements(), 200);
      EXPECT_TRUE(pixelNear(*bitmap, kSide - 1, kSide - 1, kTransparent));
    } else {
      EXPECT_EQ(renderer.numberOfRenderedElements(), kSide * kSide);
      EXPECT_TRUE(pixelNear(*bitmap, kSide - 1, kSide - 1, kRed));
    }
  }
}

TEST_F(ElementRendererTest, BackgroundFillsOrClearsTheReusedBuffer)
{
  MVElementRenderer renderer;
  renderer.setRenderingSize(10, 10);
  renderer.setInputRenderingElement(makeRect({0, 0, 10, 10}, pf::Color::rgb(1, 0, 0)));
  renderer.startRendering();
  const std::uint32_t* firstBuffer = renderer.outputBitmap()->data();

  // Nobody holds the result: the next pass draws into the same memory, cleared first.
  renderer.setInputRenderingElement(makeRect({0, 0, 5, 5}, pf::Color::rgb(0, 0, 1)));
  renderer.startRendering();
  auto held = renderer.outputBitmap();
  EXPECT_EQ(held->data(), firstBuffer);
  EXPECT_TRUE(pixelNear(*held, 2, 2, kBlue));
  EXPECT_TRUE(pixelNear(*held, 7, 7, kTransparent));

  // A held result stays as it is; the pass draws into a new buffer, over a half-opaque background.
  renderer.setBackgroundColor(pf::Color::rgb(0, 1, 0));
  renderer.setDrawBackgroundFlag(true);
  renderer.setBackgroundOpacity(0.5);
  renderer.setInputRenderingElement(nullptr);
  renderer.startRendering();
  EXPECT_NE(renderer.outputBitmap()->data(), held->data());
  EXPECT_TRUE(pixelNear(*renderer.outputBitmap(), 7, 7, Rgba8{0, 255, 0, 128}));
  EXPECT_TRUE(pixelNear(*held, 2, 2, kBlue));

  renderer.setDrawBackgroundFlag(false);
  renderer.startRendering();
  EXPECT_TRUE(pixelNear(*renderer.outputBitmap(), 7, 7, kTransparent));
  ASSERT_TRUE(renderer.outputImage());
  EXPECT_EQ(renderer.outputImage()->size(), pf::Size(10, 10));
}

// ---- Export

std::shared_ptr<MVElement> exportTree()
{
  // Red top-left quarter, blue bottom-right quarter of a 100 x 60 artboard.
  return makeGroup({makeRect({0, 0, 50, 30}, pf::Color::rgb(1, 0, 0)), makeRect({50, 30, 50, 30}, pf::Color::rgb(0, 0, 1))});
}

void expectExportedPage(const pf::PdfDocument& document, double scale)
{
  ASSERT_EQ(document.pageCount(), 1);
  EXPECT_EQ(*document.pageSize(0), pf::Size(100 * scale, 60 * scale));
  const std::optional<pf::Bitmap> page = pf::Image(*document.pageSize(0), {pf::Image::PdfRepresentation{
                                                                               std::shared_ptr<const pf::PdfDocument>(
                                                                                   &document, [](const auto*) {}),
                                                                               0}})
                                             .renderedBitmap(1.0 / scale);
  ASSERT_TRUE(page);
  EXPECT_TRUE(pixelNear(*page, 10, 10, kRed));
  EXPECT_TRUE(pixelNear(*page, 90, 50, kBlue));
  EXPECT_TRUE(pixelNear(*page, 90, 10, Rgba8{255, 255, 255, 255}));  // the background
}

TEST_F(ElementRendererTest, ExportsAPdfPageOfTheArtboardSize)
{
  MVElementRenderer renderer;
  renderer.setInputRenderingElement(exportTree());
  renderer.setRenderingSize(100, 60);
  renderer.setDisplayScale(2);
  renderer.setRetinaScaling(2);  // not used for export
  renderer.setBackgroundColor(pf::Color::white());
  renderer.setDrawBackgroundFlag(true);
  renderer.setBackgroundOpacity(1);
  const auto pdf = renderer.renderDocument(pf::Surface::Kind::Pdf);
  ASSERT_TRUE(pdf);
  const auto document = pf::PdfDocument::fromData(*pdf);
  ASSERT_NE(document, nullptr);
  expectExportedPage(*document, 2);
  EXPECT_FALSE(renderer.rendererBusyFlag());
  EXPECT_EQ(renderer.numberOfRenderedElements(), 2);
}

TEST_F(ElementRendererTest, ExportsEpsThatReadsBackAtTheArtboardSize)
{
  if (!pf::Ghostscript::isAvailable()) {
    GTEST_SKIP() << "gs is not installed";
  }
  MVElementRenderer renderer;
  renderer.setInputRenderingElement(exportTree());
  renderer.setRenderingSize(100, 60);
  renderer.setBackgroundColor(pf::Color::white());
  renderer.setDrawBackgroundFlag(true);
  renderer.setBackgroundOpacity(1);
  const auto eps = renderer.renderDocument(pf::Surface::Kind::Eps);
  ASSERT_TRUE(eps);
  const auto image = pf::Image::fromEps(*eps);
  ASSERT_TRUE(image);
  ASSERT_NE(image->vectorDocument(), nullptr);
  expectExportedPage(*image->vectorDocument(), 1);
}

// An EPS page turns each translucent drawing into a picture of its box, drawing the page again
// for each piece of the area they cover: thousands of translucent shapes took seconds. Thousands
// of translucent children of one group go there as one group, one picture; a blended child, fewer
// translucent children or a group among them leave them as they were.
TEST_F(ElementRendererTest, ManyTranslucentChildrenOnAnEpsPageAreOnePicture)
{
  const auto dots = [](int count, bool oneBlended, bool oneGroup) {
    std::vector<std::shared_ptr<MVElement>> children;
    for (int i = 0; i < count; ++i) {
      auto dot = rendertest::makeRect(pf::Rect((i * 37) % 90, (i * 53) % 50, 4, 4), pf::Color::rgb(0.2, 0.4, 0.8));
      dot->setFillOpacity(0.6);
      if (oneBlended && i == 7) {
        dot->setBlendMode(1);
      }
      children.push_back(std::move(dot));
    }
    if (oneGroup) {
      children.push_back(rendertest::makeGroup({rendertest::makeRect({0, 0, 2, 2}, pf::Color::rgb(1, 0, 0))}));
    }
    return rendertest::makeGroup(std::move(children));
  };
  const struct {
    const char* label;
    std::shared_ptr<MVElementGroup> tree;
    bool onePicture;
  } cases[] = {
      {"5,000 translucent dots", dots(5000, false, false), true},
      {"one of them multiplied", dots(5000, true, false), false},
      {"a group among them", dots(5000, false, true), false},
      {"2,000 translucent dots", dots(2000, false, false), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MVElementRenderer renderer;
    renderer.setInputRenderingElement(c.tree);
    renderer.setRenderingSize(100, 60);
    const auto eps = renderer.renderDocument(pf::Surface::Kind::Eps);
    ASSERT_TRUE(eps);
    const std::string bytes(eps->begin(), eps->end());
    std::size_t pictures = 0;
    for (std::size_t at = bytes.find("% Fallback Image"); at != std::string::npos;
         at = bytes.find("% Fallback Image", at + 1)) {
      ++pictures;
    }
    if (c.onePicture) {
      EXPECT_EQ(pictures, 1u);
    } else {
      EXPECT_GT(pictures, 1u);
    }
  }
}

// An EPS export of a page over about 10 inches a side draws its pictures coarser (see
// pf::Surface::eps), and says so; an ordinary page says nothing.
TEST_F(ElementRendererTest, ALargeEpsExportSaysItsPicturesAreCoarser)
{
  for (const auto& [side, warnings] : {std::pair{4000, 1}, std::pair{600, 0}}) {
    SCOPED_TRACE(side);
    rendertest::QuietLog log;
    auto square = rendertest::makeRect(pf::Rect(0, 0, side / 2.0, side / 2.0), pf::Color::rgb(1, 0, 0));
    square->setFillOpacity(0.5);
    MVElementRenderer renderer;
    renderer.setInputRenderingElement(rendertest::makeGroup({square}));
    renderer.setRenderingSize(side, side);
    ASSERT_TRUE(renderer.renderDocument(pf::Surface::Kind::Eps));
    EXPECT_EQ(log.countContaining("Warning, an EPS page of"), warnings);
    EXPECT_EQ(log.countContaining("turns what is translucent on it into pixels at 55 pixels an inch, not 300"), warnings);
  }
}

TEST_F(ElementRendererTest, ExportClipsTreesThatLeaveTheArtboard)
{
  // A larger target shows what an export pass draws beyond the artboard (20 x 20).
  const auto exportInto = [](std::shared_ptr<MVElement> tree) {
    auto surface = pf::Surface::bitmap(40, 40);
    {
      pf::DrawingContext context(*surface);
      MVElementRenderer renderer;
      renderer.setExportMode(true);
      renderer.setExportContext(&context);
      renderer.setRenderingSize(20, 20);
      renderer.setInputRenderingElement(std::move(tree));
      renderer.startRendering();
      EXPECT_FALSE(renderer.rendererBusyFlag());
    }
    return *surface->bitmap();
  };
  const pf::Bitmap outside = exportInto(makeRect({0, 0, 30, 30}, pf::Color::rgb(1, 0, 0)));
  EXPECT_TRUE(pixelNear(outside, 15, 15, kRed));
  EXPECT_TRUE(pixelNear(outside, 25, 15, kTransparent));

  // A tree inside the artboard is left unclipped (a child group's own drawing is not affected).
  auto inside = makeGroup({makeRect({0, 0, 10, 10}, pf::Color::rgb(1, 0, 0))});
  EXPECT_TRUE(pixelNear(exportInto(inside), 5, 5, kRed));

  defaults_.defaults().setBool("Copy always include clipping rect", true);
  const pf::Bitmap always = exportInto(makeRect({0, 0, 30, 30}, pf::Color::rgb(1, 0, 0)));
  EXPECT_TRUE(pixelNear(always, 25, 15, kTransparent));
}

TEST_F(ElementRendererTest, ExportWithoutContextLogsAndClearsBusy)
{
  rendertest::QuietLog log;
  MVElementRenderer renderer;
  renderer.setExportMode(true);
  renderer.setRenderingSize(10, 10);
  renderer.setInputRenderingElement(makeRect({0, 0, 10, 10}, pf::Color::rgb(1, 0, 0)));
  renderer.startRendering();
  EXPECT_EQ(log.count("rendering in export mode, no printOperation!"), 1);
  EXPECT_EQ(log.count("ERROR, could not get a graphics context, aborting redering!"), 1);
  EXPECT_FALSE(renderer.rendererBusyFlag());

  renderer.setExportMode(false);
  renderer.startRendering();
  EXPECT_TRUE(pixelNear(*renderer.outputBitmap(), 5, 5, kRed));
}

// A rectangle that counts how often it is drawn, by any band's thread.
class CountingRect : public MVElementPath {
public:
  explicit CountingRect(pf::Rect rect)
  {
    setCgPath(std::make_shared<const pf::Path>(MVElementPath::cgPathForRectangleWithWidth(rect.width(), rect.height())));
    setPositionX(rect.center().x, rect.center().y);
    setFillColor(pf::Color::rgb(1, 0, 0));
  }
  void render(ElementRenderer& renderer) const override
  {
    draws.fetch_add(1);
    MVElementPath::render(renderer);
  }
  mutable std::atomic<int> draws{0};
};

// A lone leaf reaches every band: it is drawn in one piece, not once per band (a large imported
// vector image was read and drawn once per band, one band after the other).
TEST_F(ElementRendererTest, ALoneLeafIsDrawnOncePerPass)
{
  for (const bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "in a group" : "alone");
    auto leaf = std::make_shared<CountingRect>(pf::Rect(0, 0, 300, 500));
    const std::shared_ptr<const MVElement> tree = grouped ? std::shared_ptr<const MVElement>(makeGroup({leaf})) : leaf;
    MVElementRenderer renderer;
    renderer.setMaximumBandCount(4);
    renderer.setInputRenderingElement(tree);
    renderer.setRenderingSize(300, 500);
    renderer.startRendering();
    ASSERT_NE(renderer.outputBitmap(), nullptr);
    EXPECT_TRUE(pixelNear(*renderer.outputBitmap(), 150, 450, kRed));
    EXPECT_EQ(leaf->draws.load(), 1);
  }
}

TEST_F(ElementRendererTest, CountsTheVisibleLeavesThatReachIntoTheBitmap)
{
  // Inside: a square at the top and one at the bottom (other bands when banded); outside: a
  // square left of the artboard and one below it; and a square with nothing to draw.
  auto hidden = makeRect({5, 5, 5, 5}, pf::Color::rgb(1, 0, 0));
  hidden->setFillOpacity(0);
  const std::shared_ptr<const MVElement> tree =
      makeGroup({makeRect({2, 2, 5, 5}, pf::Color::rgb(1, 0, 0)), makeRect({2, 290, 5, 5}, pf::Color::rgb(1, 0, 0)),
                 makeRect({-20, 100, 5, 5}, pf::Color::rgb(1, 0, 0)), makeRect({2, 320, 5, 5}, pf::Color::rgb(1, 0, 0)),
                 std::move(hidden)});
  for (const int bands : {1, 4}) {
    SCOPED_TRACE(bands);
    MVElementRenderer renderer;
    renderer.setMaximumBandCount(bands);
    renderer.setInputRenderingElement(tree);
    renderer.setRenderingSize(20, 300);
    renderer.startRendering();
    EXPECT_EQ(renderer.numberOfRenderedElements(), 2);
    EXPECT_TRUE(pixelNear(*renderer.outputBitmap(), 4, 292, kRed));
  }
}

}  // namespace

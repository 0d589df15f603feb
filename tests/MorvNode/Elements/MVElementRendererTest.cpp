#include "MorvNode/Elements/MVElementRenderer.h"

#include <atomic>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Elements/ElementDrawing.h"
#include "MorvNode/Elements/CoverageSweep.h"
#include "MorvNode/Elements/OutlineCoverage.h"
#include "MorvNode/Elements/StrokeOutline.h"
#include "MorvNode/Elements/SubpathStrokes.h"
#include "MorvNode/Elements/ElementRenderer.h"
#include "MorvNode/Elements/MVElementRendererDelegate.h"
#include "Platform/DrawingContext.h"
#include "Platform/Ghostscript.h"
#include "Platform/Image.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/PdfDocument.h"
#include "Platform/Surface.h"
#include "Platform/WorkQueue.h"
#include "RenderTestSupport.h"

namespace {

using rendertest::kBlue;
using rendertest::kGreen;
using rendertest::kRed;
using rendertest::kTransparent;
using rendertest::kWhite;
using rendertest::makePath;
using rendertest::makeGroup;
using rendertest::makeRect;
using rendertest::pixelNear;
using rendertest::Rgba8;

class ElementRendererTest : public ::testing::Test {
protected:
  rendertest::TestDefaults defaults_;
};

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
    for (MVElementRenderer* renderer : {&whole, &banded}) {
      renderer->setInputRenderingElement(artwork);
      renderer->setRenderingSize(300, 500);
      renderer->setDisplayScale(scale);
      renderer->setBackgroundColor(pf::Color::white());
      renderer->setDrawBackgroundFlag(true);
      renderer->setBackgroundOpacity(1);
    }
    whole.setMaximumBandCount(1);
    banded.setMaximumBandCount(4);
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

// An imported outline: `count` closed polygons of `corners` corners each, every corner within 12
// units of a random centre in a 300 x 500 area (most of them cross themselves and each other),
// or, `apart`, small squares in a grid that never touch.
pf::Path manySubpaths(int count, int corners, bool apart)
{
  pf::Path path;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> x(0, 300);
  std::uniform_real_distribution<double> y(0, 500);
  std::uniform_real_distribution<double> wander(-12, 12);
  for (int index = 0; index < count; ++index) {
    if (apart) {
      path.addRect(pf::Rect(3 + (index % 60) * 5, 3 + (index / 60) * 5, 2.5, 2.5));
      continue;
    }
    const pf::Point centre(x(random), y(random));
    path.moveTo(centre + pf::Point(wander(random), wander(random)));
    for (int corner = 1; corner < corners; ++corner) {
      path.lineTo(centre + pf::Point(wander(random), wander(random)));
    }
    path.closeSubpath();
  }
  return path;
}

// Polygons whose corners lie anywhere in 300 x 500: every edge crosses most rows and most of the
// other edges, as in an imported outline of shapes spread over the whole canvas.
pf::Path spreadPolygons(int count, int corners)
{
  pf::Path path;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> x(0, 300);
  std::uniform_real_distribution<double> y(0, 500);
  for (int index = 0; index < count; ++index) {
    path.moveTo({x(random), y(random)});
    for (int corner = 1; corner < corners; ++corner) {
      path.lineTo({x(random), y(random)});
    }
    path.closeSubpath();
  }
  return path;
}

// `count` closed shapes of random curves around random centres in a 300 x 500 area, whose control
// points lie up to 16 units from the centre, and their ends up to 4: each curve bulges far beyond
// the rows its ends span, most of them cross themselves and each other.
pf::Path manyCurves(int count)
{
  pf::Path path;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> x(0, 300);
  std::uniform_real_distribution<double> y(0, 500);
  std::uniform_real_distribution<double> end(-4, 4);
  std::uniform_real_distribution<double> control(-16, 16);
  const auto near = [&random](pf::Point centre, std::uniform_real_distribution<double>& wander) {
    return centre + pf::Point(wander(random), wander(random));
  };
  for (int index = 0; index < count; ++index) {
    const pf::Point centre(x(random), y(random));
    path.moveTo(near(centre, end));
    for (int curve = 0; curve < 3; ++curve) {
      path.curveTo(near(centre, control), near(centre, control), near(centre, end));
    }
    path.quadCurveTo(near(centre, control), near(centre, end));
    path.closeSubpath();
  }
  return path;
}

// `element` drawn by the renderer over white, 300 x 500 at `scale`, in four bands (a long path
// by parts); null when the pass gave no picture.
std::shared_ptr<const pf::Bitmap> drawnInFourBands(std::shared_ptr<const MVElement> element, double scale)
{
  MVElementRenderer renderer;
  renderer.setInputRenderingElement(std::move(element));
  renderer.setRenderingSize(300, 500);
  renderer.setDisplayScale(scale);
  renderer.setBackgroundColor(pf::Color::white());
  renderer.setDrawBackgroundFlag(true);
  renderer.setBackgroundOpacity(1);
  renderer.setMaximumBandCount(4);
  renderer.startRendering();
  return renderer.outputBitmap();
}

// `element` drawn at once by the drawing library over white, as drawing its whole path at once
// does: one fill, then one stroke in device units with the element's caps and joins.
pf::Bitmap wholePathAtOnce(const MVElementPath& element, double scale, int width, int height)
{
  std::optional<pf::Surface> surface = pf::Surface::bitmap(width, height);
  EXPECT_TRUE(surface.has_value());
  {
    pf::DrawingContext context(*surface);
    context.setFillColor(pf::Color::white());
    context.fillRect(pf::Rect(0, 0, width, height));
    context.scale(scale, scale);
    context.concat(element.stackTransform().matrix);
    if (element.fillOpacity() > 0) {
      const pf::Color fill = element.fillColor().value_or(pf::Color::black());
      context.setFillColor(fill.red(), fill.green(), fill.blue(), element.fillOpacity());
      context.fillPath(*element.cgPath(), element.evenOddFillMode() ? pf::FillRule::EvenOdd : pf::FillRule::NonZero);
    }
    if (element.strokeWidth() > 0) {
      context.beginPath();
      context.addPath(*element.cgPath());
      context.setTransform(pf::AffineTransform::identity());
      const pf::Color stroke = element.strokeColor().value_or(pf::Color::black());
      context.setStrokeColor(stroke.red(), stroke.green(), stroke.blue(), element.strokeOpacity());
      context.setLineWidth(element.strokeWidth() * scale);
      context.setLineCap(*elementdrawing::lineCap(element.strokeEndCap()));
      context.setLineJoin(*elementdrawing::lineJoin(element.strokeJoints()));
      context.stroke();
    }
  }
  return *std::move(*surface).takeBitmap();
}

// The same element drawn by the renderer (in bands, a long path by parts) and by one fill and
// one stroke of its whole path, as drawing it at once does.
void expectPartsDrawTheWholePath(const MVElementPath& element, double scale, int tolerance)
{
  const std::shared_ptr<const pf::Bitmap> parts = drawnInFourBands(element.copy(), scale);
  ASSERT_NE(parts, nullptr);
  const pf::Bitmap whole = wholePathAtOnce(element, scale, parts->width(), parts->height());
  int worst = 0;
  for (int y = 0; y < whole.height(); ++y) {
    for (int x = 0; x < whole.width(); ++x) {
      const Rgba8 a = whole.pixel(x, y);
      const Rgba8 b = parts->pixel(x, y);
      worst = std::max({worst, std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue),
                        std::abs(a.alpha - b.alpha)});
    }
  }
  EXPECT_LE(worst, tolerance);
}

// A path of very many subpaths is filled and stroked by sweeps: the pixels are those of the path
// drawn at once, within a few steps where edges cross a pixel (the sweep samples where the
// drawing library measures areas), at every scale:
// where the picture is small and every row holds thousands of crossing edges, and where it is
// larger than the bitmap and the winding of what lies left of the bitmap counts.
// (One test per layout and paint, as each draws large pictures at five scales.)
enum class ManySubpathsLayout { Crossing, Spread, Apart, Curves };
struct ManySubpathsCase {
  const char* name;
  ManySubpathsLayout layout;
  bool evenOdd;
  double fillOpacity;
  double strokeWidth;
  double strokeOpacity;
  int tolerance;  // the sweep's samples (rows a fifteenth of a pixel apart) against the library's
                  // areas, for fills and strokes alike: up to half a sample row's share of a
                  // pixel where an edge runs level; most where even-odd edges cross in a pixel,
                  // and where curves are flattened within the same tolerance at other points
};

class ManySubpathsTest : public ElementRendererTest, public ::testing::WithParamInterface<ManySubpathsCase> {};

TEST_P(ManySubpathsTest, APathOfManySubpathsIsDrawnByPartsWithThePixelsOfTheWhole)
{
  const ManySubpathsCase& test = GetParam();
  using Layout = ManySubpathsLayout;
  const pf::Path path = test.layout == Layout::Spread   ? spreadPolygons(560, 30)
                        : test.layout == Layout::Apart  ? manySubpaths(3600, 14, true)
                        : test.layout == Layout::Curves ? manyCurves(2800)
                                                        : manySubpaths(1400, 14, false);
  auto element = makePath(path, {0, 0}, pf::Color::rgb(0.1, 0.3, 0.9));
  ASSERT_GE(element->cgPath()->elementCount(), elementdrawing::kPartsMinimumElements);
  element->setEvenOddFillMode(test.evenOdd);
  element->setFillOpacity(test.fillOpacity);
  element->setStrokeWidth(test.strokeWidth);
  element->setStrokeOpacity(test.strokeOpacity);
  element->setStrokeColor(pf::Color::rgb(0.8, 0.1, 0.1));
  for (const double scale : {0.1, 0.37, 1.0, 1.37, 4.0}) {
    // Strokes are compared where the rectangles lie apart.
    if (test.strokeWidth > 0 && scale < 1) {
      continue;
    }
    SCOPED_TRACE(scale);
    expectPartsDrawTheWholePath(*element, scale, test.tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ManySubpathsTest,
    ::testing::Values(
        ManySubpathsCase{"CrossingNonZeroTranslucentFill", ManySubpathsLayout::Crossing, false, 0.5, 0, 0, 8},
        ManySubpathsCase{"CrossingEvenOddOpaqueFill", ManySubpathsLayout::Crossing, true, 1, 0, 0, 16},
        ManySubpathsCase{"SpreadOverTheCanvasNonZeroTranslucentFill", ManySubpathsLayout::Spread, false, 0.5, 0, 0, 8},
        ManySubpathsCase{"SpreadOverTheCanvasEvenOddTranslucentFill", ManySubpathsLayout::Spread, true, 0.5, 0, 0, 16},
        ManySubpathsCase{"CurvesBulgingBeyondTheirEndsNonZeroTranslucentFill", ManySubpathsLayout::Curves, false, 0.5,
                         0, 0, 24},
        ManySubpathsCase{"CurvesBulgingBeyondTheirEndsEvenOddOpaqueFill", ManySubpathsLayout::Curves, true, 1, 0, 0,
                         48},
        ManySubpathsCase{"ApartFilledAndStroked", ManySubpathsLayout::Apart, false, 0.7, 1.5, 1, 9},
        ManySubpathsCase{"ApartTranslucentStrokeOnly", ManySubpathsLayout::Apart, false, 0, 2, 0.4, 5}),
    [](const ::testing::TestParamInfo<ManySubpathsCase>& info) { return std::string(info.param.name); });

// An element renderer that draws into a given context, without bands or batches.
class ContextRenderer : public ElementRenderer {
public:
  explicit ContextRenderer(pf::DrawingContext& context, double scale) : context_(context), scale_(scale) {}
  double renderingScale() const override { return scale_; }
  double strokeRenderingScale() const override { return scale_; }
  bool renderingAborted() const override { return false; }
  bool elementShouldRender() const override { return true; }
  void elementRendered() override {}
  pf::DrawingContext* renderingContext() override { return &context_; }

private:
  pf::DrawingContext& context_;
  double scale_;
};

// Where a long path of shapes spread over the canvas is drawn small, its edges cross each other
// in every row: no fill or stroke of the drawing library is handed more than one subpath's
// elements (the fill is swept band by band and composited as levels), and each band of the sweep
// holds only the edges that cross its rows. The pixels stay those of the whole path.
// (One test per fill rule and scale: each fills its reference picture with the whole path.)
struct LongPathCase {
  const char* name;
  bool evenOdd;
  double scale;
};

class LongPathCallsTest : public ElementRendererTest, public ::testing::WithParamInterface<LongPathCase> {};

TEST_P(LongPathCallsTest, NoDrawingCallOfALongPathIsHandedTheEdgesOfTheWholePicture)
{
  const pf::Path path = spreadPolygons(2000, 30);
  const bool evenOdd = GetParam().evenOdd;
  const double scale = GetParam().scale;
  const int width = static_cast<int>(300 * scale);
  const int height = static_cast<int>(500 * scale);
  auto element = makePath(path, {0, 0}, pf::Color::rgb(0.1, 0.3, 0.9));
  element->setEvenOddFillMode(evenOdd);
  element->setFillOpacity(0.5);
  element->setStrokeWidth(0.5);
  element->setStrokeOpacity(1);
  element->setStrokeColor(pf::Color::rgb(0.8, 0.1, 0.1));
  std::optional<pf::Surface> surface = pf::Surface::bitmap(width, height);
  ASSERT_TRUE(surface.has_value());
  pf::DrawingContext context(*surface);
  context.scale(scale, scale);
  ContextRenderer renderer(context, scale);
  element->render(renderer);
  EXPECT_LE(context.mostPathElementsDrawn(), 32U);  // a polygon: its move, 29 lines, its close

  // The sweep's bands, each against the edges that reach its rows.
  const pf::Path device = path.transformed(element->stackTransform().matrix.concatenated(
      pf::AffineTransform::identity().scaled(scale, scale)));
  std::size_t bands = 0;
  std::optional<std::pair<double, double>> wrongBand;
  std::optional<pf::Surface> swept = pf::Surface::bitmap(width, height);
  std::optional<pf::Surface> whole = pf::Surface::bitmap(width, height);
  ASSERT_TRUE(swept && whole);
  {
    pf::DrawingContext sweeping(*swept);
    sweeping.setFillColor(pf::Color::white());
    sweeping.fillRect(pf::Rect(0, 0, width, height));
    sweeping.scale(scale, scale);
    sweeping.setFillColor(0.1, 0.3, 0.9, 0.5);
    ContextRenderer aborts(sweeping, scale);
    const elementdrawing::PartsOutcome outcome = elementdrawing::fillInBands(
        sweeping, path, evenOdd, pf::Rect(0, 0, width, height), aborts,
        [&](const elementdrawing::FillBand& band) {
          ++bands;
          std::size_t reaching = 0;
          pf::Point start;
          pf::Point current;
          const auto line = [&](pf::Point to) {
            reaching += std::max(to.y, current.y) > band.y && std::min(to.y, current.y) < band.y + band.height &&
                                to.y != current.y
                            ? 1
                            : 0;
            current = to;
          };
          for (const pf::PathElementView each : device.elements()) {
            if (each.type == pf::PathElementType::MoveTo) {
              start = current = each.points[0];
            } else {
              line(each.type == pf::PathElementType::CloseSubpath ? start : each.endPoint());
            }
          }
          if (band.edges > reaching) {
            wrongBand = std::make_pair(static_cast<double>(band.edges), static_cast<double>(reaching));
          }
          sweeping.fillCoverage(band.levels, band.width, band.height, band.stride, band.x, band.y);
        });
    EXPECT_EQ(outcome, elementdrawing::PartsOutcome::Drawn);
  }
  EXPECT_GT(bands, 1U);
  EXPECT_FALSE(wrongBand.has_value());
  {
    pf::DrawingContext context(*whole);
    context.setDenseFillsChecked(false);  // Cairo's finest cover, however many polygons cross each row
    context.setFillColor(pf::Color::white());
    context.fillRect(pf::Rect(0, 0, width, height));
    context.scale(scale, scale);
    context.setFillColor(0.1, 0.3, 0.9, 0.5);
    context.fillPath(path, evenOdd ? pf::FillRule::EvenOdd : pf::FillRule::NonZero);
  }
  const std::optional<pf::Bitmap> a = std::move(*swept).takeBitmap();
  const std::optional<pf::Bitmap> b = std::move(*whole).takeBitmap();
  ASSERT_TRUE(a && b);
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba8 p = a->pixel(x, y);
      const Rgba8 q = b->pixel(x, y);
      worst = std::max({worst, std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue),
                        std::abs(p.alpha - q.alpha)});
    }
  }
  EXPECT_LE(worst, evenOdd ? 16 : 8);
}

INSTANTIATE_TEST_SUITE_P(FillRulesAndScales, LongPathCallsTest,
                         ::testing::Values(LongPathCase{"NonZeroAtATenth", false, 0.1},
                                           LongPathCase{"NonZeroAtThreeTenths", false, 0.3},
                                           LongPathCase{"EvenOddAtATenth", true, 0.1},
                                           LongPathCase{"EvenOddAtThreeTenths", true, 0.3}),
                         [](const ::testing::TestParamInfo<LongPathCase>& info) { return std::string(info.param.name); });

// A renderer whose pass is aborted from its `firstAborted`th question on; counts the questions.
class AbortingRenderer : public ContextRenderer {
public:
  AbortingRenderer(pf::DrawingContext& context, double scale, int firstAborted)
      : ContextRenderer(context, scale), firstAborted_(firstAborted)
  {
  }
  bool renderingAborted() const override { return ++questions >= firstAborted_; }
  mutable int questions = 0;

private:
  int firstAborted_;
};

// The sweep of a long fill asks whether its pass is aborted before every row of pixels, not only
// between bands (a band of an outline spread over the canvas holds tens of thousands of edges):
// aborted after its first row, the sweep stops there and hands on no band.
TEST_F(ElementRendererTest, TheSweepOfALongFillStopsWithinARowWhenItsPassIsAborted)
{
  const pf::Path path = spreadPolygons(600, 30);
  ASSERT_TRUE(elementdrawing::drawsByParts(path));
  std::optional<pf::Surface> surface = pf::Surface::bitmap(90, 150);
  ASSERT_TRUE(surface.has_value());
  pf::DrawingContext context(*surface);
  context.scale(0.3, 0.3);
  for (const int firstAborted : {2, 3, 17}) {
    SCOPED_TRACE(firstAborted);
    AbortingRenderer renderer(context, 0.3, firstAborted);
    std::vector<int> bandRows;
    const elementdrawing::PartsOutcome outcome = elementdrawing::fillInBands(
        context, path, false, pf::Rect(0, 0, 90, 150), renderer,
        [&](const elementdrawing::FillBand& band) { bandRows.push_back(band.y); });
    EXPECT_EQ(outcome, elementdrawing::PartsOutcome::Aborted);
    EXPECT_EQ(renderer.questions, firstAborted);
    // Bands of 16 rows: only those whose every row was swept before the abort are handed on.
    EXPECT_EQ(static_cast<int>(bandRows.size()), (firstAborted - 1) / 16);
  }
}

// Gathering the lines of tens of thousands of subpaths is itself long: the sweep asks whether its
// pass is aborted while it does, not only once it sweeps rows, and stops there when it is.
TEST_F(ElementRendererTest, TheSweepOfALongFillIsAbortedWhileItGathersItsLines)
{
  // Triangles with corners anywhere in 300 x 500: most of them cross the one row swept.
  const pf::Path path = spreadPolygons(20000, 3);
  ASSERT_TRUE(elementdrawing::drawsByParts(path));
  std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 1);
  ASSERT_TRUE(surface.has_value());
  pf::DrawingContext context(*surface);
  context.translate(0, -250);
  for (const int firstAborted : {1, 2}) {
    SCOPED_TRACE(firstAborted);
    AbortingRenderer renderer(context, 1, firstAborted);
    int bands = 0;
    const elementdrawing::PartsOutcome outcome = elementdrawing::fillInBands(
        context, path, false, pf::Rect(0, 0, 300, 1), renderer, [&](const elementdrawing::FillBand&) { ++bands; });
    EXPECT_EQ(outcome, elementdrawing::PartsOutcome::Aborted);
    EXPECT_EQ(renderer.questions, firstAborted);
    EXPECT_EQ(bands, 0);
  }
  // Not aborted: asked while gathering, and once for the row.
  AbortingRenderer never(context, 1, std::numeric_limits<int>::max());
  int bands = 0;
  EXPECT_EQ(elementdrawing::fillInBands(context, path, false, pf::Rect(0, 0, 300, 1), never,
                                        [&](const elementdrawing::FillBand&) { ++bands; }),
            elementdrawing::PartsOutcome::Drawn);
  EXPECT_GT(never.questions, 1);
  EXPECT_EQ(bands, 1);
}

// `count` closed shapes of one curve each, starting in 300 x 300 and ending near their start,
// whose handles lie up to 99,999 units away: each curve runs far beyond the picture and back (the
// stray handles of a broken file).
pf::Path farHandleCurves(int count)
{
  std::mt19937 random(99);
  std::uniform_real_distribution<double> place(0, 300);
  std::uniform_real_distribution<double> far(-99999, 99999);
  std::uniform_real_distribution<double> step(-3, 3);
  pf::Path path;
  for (int index = 0; index < count; ++index) {
    const pf::Point start(place(random), place(random));
    path.moveTo(start);
    path.curveTo(start + pf::Point(far(random), far(random)), start + pf::Point(far(random), far(random)),
                 start + pf::Point(step(random), step(random)));
    path.closeSubpath();
  }
  return path;
}

// The worst difference of any channel between two pictures of the same size.
int worstDifference(const pf::Bitmap& a, const pf::Bitmap& b)
{
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const Rgba8 p = a.pixel(x, y);
      const Rgba8 q = b.pixel(x, y);
      worst = std::max({worst, std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue),
                        std::abs(p.alpha - q.alpha)});
    }
  }
  return worst;
}

// A curve whose handles lie far away is flattened finely only where it reaches the pixels drawn:
// elsewhere the line between its ends (or the ends of a part of it) stands for it, which winds
// around none of the pixels and whose stroke covers none of them. So a long path of such curves
// costs lines in proportion to what it covers of the picture, not a thousand lines a curve, and
// its fill, its stroke and its outline have the pixels of the whole path drawn at once.
TEST_F(ElementRendererTest, CurvesWhoseHandlesLieFarAwayAreFlattenedFinelyOnlyWhereTheyReachThePicture)
{
  const int curves = 40;
  const pf::Path path = farHandleCurves(curves);
  const pf::Rect area(0, 0, 300, 300);
  const auto white = [] {
    std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 300);
    EXPECT_TRUE(surface.has_value());
    pf::DrawingContext context(*surface);
    context.setFillColor(pf::Color::white());
    context.fillRect(pf::Rect(0, 0, 300, 300));
    return std::move(*surface);
  };
  for (const bool evenOdd : {false, true}) {
    SCOPED_TRACE(evenOdd);
    pf::Surface swept = white();
    pf::Surface whole = white();
    {
      pf::DrawingContext context(swept);
      context.setFillColor(0.1, 0.3, 0.9, 0.5);
      ContextRenderer renderer(context, 1);
      EXPECT_EQ(elementdrawing::fillInBands(context, path, evenOdd, area, renderer,
                                            [&](const elementdrawing::FillBand& band) {
                                              context.fillCoverage(band.levels, band.width, band.height,
                                                                   band.stride, band.x, band.y);
                                            }),
                elementdrawing::PartsOutcome::Drawn);
    }
    {
      pf::DrawingContext context(whole);
      context.setFillColor(0.1, 0.3, 0.9, 0.5);
      context.fillPath(path, evenOdd ? pf::FillRule::EvenOdd : pf::FillRule::NonZero);
    }
    EXPECT_LE(worstDifference(*std::move(swept).takeBitmap(), *std::move(whole).takeBitmap()), evenOdd ? 24 : 16);
  }

  // Stroked subpath by subpath by the library (each curve runs up and down too far to be swept):
  // the parts of a curve handed to it away from the picture are lines too.
  {
    pf::Surface stroked = white();
    pf::Surface whole = white();
    const auto strokeSetUp = [](pf::DrawingContext& context) {
      context.setStrokeColor(0.8, 0.1, 0.1, 1);
      context.setLineWidth(2);
      context.setLineJoin(pf::LineJoin::Round);
    };
    {
      pf::DrawingContext context(stroked);
      strokeSetUp(context);
      ContextRenderer renderer(context, 1);
      EXPECT_EQ(elementdrawing::strokeInBands(context, path, {2, pf::LineCap::Butt, pf::LineJoin::Round, 10}, area,
                                              renderer, [](const elementdrawing::FillBand&) {}),
                elementdrawing::PartsOutcome::NotByParts);
      EXPECT_EQ(elementdrawing::strokeSubpathsOneByOne(context, path, elementdrawing::strokeOutset(2), area, renderer,
                                                       true, [&] { context.stroke(); }),
                elementdrawing::PartsOutcome::Drawn);
    }
    {
      // Each subpath stroked whole, as they are laid over each other.
      pf::DrawingContext context(whole);
      strokeSetUp(context);
      for (std::size_t begin = 0; begin < path.elementCount(); begin += 3) {
        pf::Path subpath;
        subpath.addSubpaths(path, begin, begin + 3);
        context.beginPath();
        context.addPath(subpath);
        context.stroke();
      }
    }
    EXPECT_LE(worstDifference(*std::move(stroked).takeBitmap(), *std::move(whole).takeBitmap()), 24);
  }

  // The outline: every line it flattens is drawn in each band (they all reach every band).
  pf::Surface outlined = white();
  pf::DrawingContext context(outlined);
  ContextRenderer renderer(context, 1);
  std::size_t mostLines = 0;
  EXPECT_EQ(elementdrawing::outlineInBands(context, path, 1.5, area, renderer,
                                           [&](const elementdrawing::FillBand& band) {
                                             mostLines = std::max(mostLines, band.edges);
                                           }),
            elementdrawing::PartsOutcome::Drawn);
  EXPECT_GT(mostLines, 0U);
  EXPECT_LE(mostLines, static_cast<std::size_t>(curves) * 100);
}

// Smooth quadratic curves between points of the picture, each reflecting the control point of
// the one before, the first a billion units off: each piece far larger than the picture is cut
// where it comes down to the picture's size at its end there, so a curve flattens into a few
// lines, not a chord for each of the thirty-odd halvings that bring it down to that size; and
// the fill swept from them has the pixels of the drawing library's own fill of the path.
TEST_F(ElementRendererTest, SmoothQuadsReflectingAFarControlFlattenIntoAFewLinesEach)
{
  constexpr int kCurves = 60;
  pf::Path path;
  pf::Point point(0, 0);
  pf::Point control(1e9, 1e9);
  path.moveTo(point);
  for (int k = 1; k <= kCurves; ++k) {
    if (k > 1) {
      control = point * 2 - control;
    }
    point = pf::Point(37 * k % 300 + 0.5, 91 * k % 300 + 0.5);
    path.quadCurveTo(control, point);
  }
  const pf::Rect area(0, 0, 300, 300);
  const std::optional<std::vector<elementdrawing::PartSubpath>> subpaths =
      elementdrawing::subpathsInArea(path, pf::AffineTransform(), 0, area);
  ASSERT_TRUE(subpaths.has_value());
  ASSERT_EQ(subpaths->size(), 1U);
  std::size_t lines = 0;
  EXPECT_TRUE(elementdrawing::flattenSubpath(
      subpaths->front(), pf::AffineTransform(), area,
      [&lines](pf::Point, pf::Point) {
        ++lines;
        return true;
      },
      [] {}));
  EXPECT_GT(lines, 2U * kCurves);
  EXPECT_LE(lines, 12U * kCurves);

  const auto white = [] {
    std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 300);
    EXPECT_TRUE(surface.has_value());
    pf::DrawingContext context(*surface);
    context.setFillColor(pf::Color::white());
    context.fillRect(pf::Rect(0, 0, 300, 300));
    return std::move(*surface);
  };
  pf::Surface swept = white();
  pf::Surface whole = white();
  {
    pf::DrawingContext context(swept);
    context.setFillColor(0.1, 0.3, 0.9, 1);
    ContextRenderer renderer(context, 1);
    EXPECT_EQ(elementdrawing::fillInBands(context, path, false, area, renderer,
                                          [&](const elementdrawing::FillBand& band) {
                                            context.fillCoverage(band.levels, band.width, band.height, band.stride,
                                                                 band.x, band.y);
                                          }),
              elementdrawing::PartsOutcome::Drawn);
  }
  {
    pf::DrawingContext context(whole);
    context.setFillColor(0.1, 0.3, 0.9, 1);
    context.fillPath(path);
  }
  const pf::Bitmap sweptBitmap = *std::move(swept).takeBitmap();
  const pf::Bitmap wholeBitmap = *std::move(whole).takeBitmap();
  int filled = 0;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 300; ++x) {
      filled += wholeBitmap.pixel(x, y).red < 128 ? 1 : 0;
    }
  }
  EXPECT_GT(filled, 300 * 300 / 10) << "the case fills little";
  EXPECT_LT(filled, 300 * 300 - 1000) << "the case fills all";
  EXPECT_LE(worstDifference(sweptBitmap, wholeBitmap), 24);
}

// Sweeps `subpaths` into `surface` in opaque black, filling each band's levels as the sweep
// hands it on; `outline` gives each subpath's edges.
elementdrawing::PartsOutcome sweepInBlack(pf::Surface& surface, elementdrawing::CoverageSweep& sweep,
                                          const std::vector<elementdrawing::PartSubpath>& subpaths,
                                          const elementdrawing::CoverageSweep::Outline& outline)
{
  pf::DrawingContext context(surface);
  context.setFillColor(0, 0, 0, 1);
  ContextRenderer renderer(context, 1);
  return sweep.sweep(
      subpaths, renderer,
      [&](const elementdrawing::FillBand& band) {
        context.fillCoverage(band.levels, band.width, band.height, band.stride, band.x, band.y);
      },
      outline);
}

// An outline that gives the sweep a subpath's edges as flattened within two million points
// about the origin (device space).
void addFlattenedEdges(const elementdrawing::PartSubpath& subpath, double, double, elementdrawing::CoverageSweep& into)
{
  elementdrawing::flattenSubpath(
      subpath, pf::AffineTransform(), pf::Rect(-1e6, -1e6, 2e6, 2e6),
      [&into](pf::Point from, pf::Point to) {
        into.addEdge(from, to);
        return true;
      },
      [] {});
}

// Fills `path` whole into `surface` in opaque black: the drawing library's own levels.
void fillInBlack(pf::Surface& surface, const pf::Path& path, pf::FillRule rule = pf::FillRule::NonZero)
{
  pf::DrawingContext context(surface);
  context.setFillColor(0, 0, 0, 1);
  context.fillPath(path, rule);
}

// Past its budget of sample rows crossed (here a small one), a band whose edges cross its rows
// many times a pixel is swept with fewer sample rows a pixel, so that its steps (one for each
// sample row each edge crosses) stay within kMostStepsPerPixel a pixel, and its levels stay those
// of the drawing library's fill on average; a band less dense keeps every sample row, and so does
// a picture within the budget however dense.
TEST_F(ElementRendererTest, BandsDenseInCrossingEdgesAreSweptWithFewerSampleRows)
{
  constexpr int kSide = 64;
  const struct {
    const char* name;
    int slivers;
    double budget;
    bool dense;
  } cases[] = {{"a few slivers", 40, 0, false},
               {"hundreds of slivers (some 5 crossings a pixel: 5 sample rows)", 160, 0, true},
               {"thousands of slivers", 3000, 0, true},
               {"thousands of slivers within the budget", 3000, elementdrawing::CoverageSweep::kFullSampleRowsCrossed,
                false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Thin slanted slivers from above the picture to below it, each crossing every row twice.
    std::mt19937 random(16);
    std::uniform_real_distribution<double> place(-20, kSide + 20);
    pf::Path path;
    for (int sliver = 0; sliver < c.slivers; ++sliver) {
      const double top = place(random);
      const double bottom = place(random);
      path.moveTo({top, -4}).lineTo({bottom, kSide + 4}).lineTo({bottom + 0.3, kSide + 4}).closeSubpath();
    }
    const pf::Rect area(0, 0, kSide, kSide);
    const std::optional<std::vector<elementdrawing::PartSubpath>> subpaths =
        elementdrawing::subpathsInArea(path, pf::AffineTransform(), 0, area);
    ASSERT_TRUE(subpaths.has_value());
    std::optional<pf::Surface> swept = pf::Surface::bitmap(kSide, kSide);
    std::optional<pf::Surface> whole = pf::Surface::bitmap(kSide, kSide);
    ASSERT_TRUE(swept && whole);
    elementdrawing::CoverageSweep sweep(area, false, c.budget);
    EXPECT_EQ(sweepInBlack(*swept, sweep, *subpaths, addFlattenedEdges), elementdrawing::PartsOutcome::Drawn);
    fillInBlack(*whole, path);
    const std::size_t bands = (kSide + elementdrawing::kBandRows - 1) / elementdrawing::kBandRows;
    EXPECT_EQ(sweep.denseBandsSwept(), c.dense ? bands : 0U);
    const pf::Bitmap ours = *std::move(*swept).takeBitmap();
    const pf::Bitmap cairos = *std::move(*whole).takeBitmap();
    double difference = 0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        difference += std::abs(ours.pixel(x, y).alpha - cairos.pixel(x, y).alpha);
      }
    }
    // Within 1.5% on average: at one sample row a pixel (the thousands of slivers) each level
    // comes from one row of samples, where the library measures every row's cover.
    EXPECT_LE(difference / (kSide * kSide), 4.0);
  }
}

// A long subpath's edges (here a comb of thin teeth, one subpath) are all given to the sweep
// when it reaches the subpath's top, and held until it reaches their band: in 16 bytes each, in
// blocks that grow without copies, read where they lie when their band is swept, with room made
// at once for those going on below it. Edges reaching far beyond the area are held over its
// columns only (a part left of it apart), and still cross it where the drawing library fills
// them.
TEST_F(ElementRendererTest, TheEdgesOfALongSubpathAreHeldCompactlyUntilTheirBandIsSwept)
{
  constexpr int kWidth = 256;
  constexpr std::size_t kLineBytes = 16;
  const struct {
    const char* name;
    int height;
    double top;     // the teeth's tips, in device rows
    double bottom;  // their roots
    double reach;   // how far left of its tip each tooth's root lies
    std::size_t linesPerEdge;  // held at most, with those going on below a band
  } cases[] = {{"teeth within one band", 16, 2, 12, 0.05, 1},
               {"teeth going on into the band below", 32, 8, 24, 0.05, 2},
               {"teeth reaching far left of the area", 16, 2, 12, 1e7, 2},
               {"teeth reaching far right of the area", 16, 2, 12, -1e7, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kTeeth = 12000;
    pf::Path path;
    path.moveTo({0, c.bottom});
    for (int tooth = 0; tooth < kTeeth; ++tooth) {
      const double x = kWidth * (tooth + 0.5) / kTeeth;
      path.lineTo({x, c.top}).lineTo({x - c.reach, c.bottom});
    }
    path.lineTo({kWidth, c.bottom}).closeSubpath();
    const pf::Rect area(0, 0, kWidth, c.height);
    const std::optional<std::vector<elementdrawing::PartSubpath>> subpaths =
        elementdrawing::subpathsInArea(path, pf::AffineTransform(), 0, area);
    ASSERT_TRUE(subpaths.has_value());
    std::optional<pf::Surface> swept = pf::Surface::bitmap(kWidth, c.height);
    std::optional<pf::Surface> whole = pf::Surface::bitmap(kWidth, c.height);
    ASSERT_TRUE(swept && whole);
    elementdrawing::CoverageSweep sweep(area, false);
    std::size_t edges = 0;
    EXPECT_EQ(sweepInBlack(*swept, sweep, *subpaths,
                           [&edges](const elementdrawing::PartSubpath& subpath, double, double,
                                    elementdrawing::CoverageSweep& into) {
                             elementdrawing::flattenSubpath(
                                 subpath, pf::AffineTransform(), pf::Rect(-1e9, -1e9, 2e9, 2e9),
                                 [&](pf::Point from, pf::Point to) {
                                   into.addEdge(from, to);
                                   ++edges;
                                   return true;
                                 },
                                 [] {});
                           }),
              elementdrawing::PartsOutcome::Drawn);
    ASSERT_GE(edges, 2U * kTeeth);
    // Besides the lines themselves, each band's last block may be part full.
    const std::size_t bands = (static_cast<std::size_t>(c.height) + elementdrawing::kBandRows - 1) /
                              elementdrawing::kBandRows;
    EXPECT_LE(sweep.mostEdgeBytesHeld(),
              kLineBytes * (c.linesPerEdge * edges + bands * elementdrawing::CoverageSweep::kBlockLines));
    fillInBlack(*whole, path);
    // Teeth this thin are many to a pixel: their cover is compared over the whole area.
    const pf::Bitmap ours = *std::move(*swept).takeBitmap();
    const pf::Bitmap cairos = *std::move(*whole).takeBitmap();
    double difference = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        difference += ours.pixel(x, y).alpha - cairos.pixel(x, y).alpha;
      }
    }
    EXPECT_LE(std::abs(difference) / (kWidth * c.height), 1.0);
  }
}

// Edges reaching far beyond the area (a million times its width) are held over its columns
// only, a part left of it apart: they still cross its rows where the drawing library fills them.
TEST_F(ElementRendererTest, EdgesReachingFarBeyondTheAreaCrossItWhereTheLibraryFillsThem)
{
  constexpr int kSide = 64;
  const struct {
    const char* name;
    std::vector<pf::Point> polygon;
  } cases[] = {{"a wedge from far left", {{-1e8, -1e8}, {50, 32}, {-1e8, 1e8}}},
               {"a wedge from far right", {{1e8, -1e8}, {10, 32}, {1e8, 1e8}}},
               {"a slanted strip across both sides", {{-1e8, 0}, {1e8, 60}, {1e8, 64}, {-1e8, 4}}},
               {"a steep strip from far above", {{20, -1e8}, {40, 70}, {60, 70}, {25, -1e8}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pf::Path path;
    path.moveTo(c.polygon.front());
    for (std::size_t point = 1; point < c.polygon.size(); ++point) {
      path.lineTo(c.polygon[point]);
    }
    path.closeSubpath();
    const pf::Rect area(0, 0, kSide, kSide);
    const std::optional<std::vector<elementdrawing::PartSubpath>> subpaths =
        elementdrawing::subpathsInArea(path, pf::AffineTransform(), 0, area);
    ASSERT_TRUE(subpaths.has_value());
    std::optional<pf::Surface> swept = pf::Surface::bitmap(kSide, kSide);
    std::optional<pf::Surface> whole = pf::Surface::bitmap(kSide, kSide);
    ASSERT_TRUE(swept && whole);
    elementdrawing::CoverageSweep sweep(area, false);
    EXPECT_EQ(sweepInBlack(*swept, sweep, *subpaths,
                           [&c](const elementdrawing::PartSubpath&, double, double, elementdrawing::CoverageSweep& into) {
                             for (std::size_t point = 0; point < c.polygon.size(); ++point) {
                               into.addEdge(c.polygon[point], c.polygon[(point + 1) % c.polygon.size()]);
                             }
                           }),
              elementdrawing::PartsOutcome::Drawn);
    fillInBlack(*whole, path);
    const pf::Bitmap ours = *std::move(*swept).takeBitmap();
    const pf::Bitmap cairos = *std::move(*whole).takeBitmap();
    int covered = 0;
    int worst = 0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        covered += cairos.pixel(x, y).alpha > 128 ? 1 : 0;
        worst = std::max(worst, std::abs(ours.pixel(x, y).alpha - cairos.pixel(x, y).alpha));
      }
    }
    EXPECT_GT(covered, kSide * 2) << "the case covers little";
    EXPECT_LT(covered, kSide * kSide - kSide * 2) << "the case covers all";
    EXPECT_LE(worst, 24);
  }
}

// Upright edges standing at one column (the sides of rectangles stacked over one another, as a
// group copied thousands of times makes them) change the winding there together, and so do
// slanted edges lying over one another: a sample row takes a step for each column or each place
// where some lie, not for each edge, and the levels stay the drawing library's, whatever the rule
// and wherever an edge starts or ends within a band.
TEST_F(ElementRendererTest, EdgesLyingOverOneAnotherAreSteppedTogether)
{
  constexpr int kSide = 64;
  constexpr int kCopies = 1001;
  const struct {
    const char* name;
    bool evenOdd;
    double top;     // the rectangles' top and bottom, in device rows
    double bottom;
    bool slanted;   // a triangle's slanted edges beside them, followed edge by edge
    double turn;    // the rectangles turned about the area's middle (their sides slanted alike)
  } cases[] = {{"stacked over the whole area", false, -5, 70, false, 0},
               {"stacked, even-odd", true, -5, 70, false, 0},
               {"starting and ending within bands", false, 5.3, 41.7, false, 0},
               {"beside a slanted triangle", false, 3, 60, true, 0},
               {"turned alike", false, 3, 60, false, 0.3},
               {"turned alike, even-odd", true, 3, 60, false, 0.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three rectangles over one another, each at three left and right sides, copied.
    pf::Path path;
    for (int copy = 0; copy < kCopies; ++copy) {
      const double left = std::array{2.0, 10.5, 20.25}[copy % 3];
      const double right = std::array{40.0, 50.5, 61.75}[copy % 3];
      path.moveTo({left, c.top}).lineTo({right, c.top}).lineTo({right, c.bottom}).lineTo({left, c.bottom}).closeSubpath();
    }
    if (c.turn != 0) {
      path = path.transformed(pf::AffineTransform::translation(32, 32).rotated(c.turn).translated(-32, -32));
    }
    if (c.slanted) {
      path.moveTo({5, -10}).lineTo({60, 74}).lineTo({0, 74}).closeSubpath();
    }
    const pf::Rect area(0, 0, kSide, kSide);
    const std::optional<std::vector<elementdrawing::PartSubpath>> subpaths =
        elementdrawing::subpathsInArea(path, pf::AffineTransform(), 0, area);
    ASSERT_TRUE(subpaths.has_value());
    std::optional<pf::Surface> swept = pf::Surface::bitmap(kSide, kSide);
    std::optional<pf::Surface> whole = pf::Surface::bitmap(kSide, kSide);
    ASSERT_TRUE(swept && whole);
    elementdrawing::CoverageSweep sweep(area, c.evenOdd);
    EXPECT_EQ(sweepInBlack(*swept, sweep, *subpaths, addFlattenedEdges), elementdrawing::PartsOutcome::Drawn);
    // Six columns of upright edges and the triangle's two slanted ones over every sample row, or
    // the three turned rectangles' twelve sides.
    const std::size_t sampleRows = kSide * elementdrawing::CoverageSweep::kSamplesDown;
    EXPECT_LE(sweep.longEdgeSteps(), sampleRows * (c.turn != 0 ? 12 : 6 + (c.slanted ? 2 : 0)));
    fillInBlack(*whole, path, c.evenOdd ? pf::FillRule::EvenOdd : pf::FillRule::NonZero);
    const pf::Bitmap ours = *std::move(*swept).takeBitmap();
    const pf::Bitmap cairos = *std::move(*whole).takeBitmap();
    int worst = 0;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        worst = std::max(worst, std::abs(ours.pixel(x, y).alpha - cairos.pixel(x, y).alpha));
      }
    }
    EXPECT_LE(worst, 24);
  }
}

// A point that is not a number (which the smallest and largest of a box pass over) leaves a
// long path to the drawing library, which refuses it: no part of it is swept, stroked or
// outlined by parts.
TEST_F(ElementRendererTest, ALongPathWithAPointThatIsNotANumberIsNotDrawnByParts)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const pf::Point bad : {pf::Point(nan, 40), pf::Point(40, nan), pf::Point(nan, nan)}) {
    SCOPED_TRACE(bad.description());
    pf::Path path = manySubpaths(1400, 14, false);
    path.moveTo({20, 20});
    path.lineTo({200, 30});
    path.lineTo(bad);
    path.lineTo({30, 300});
    path.closeSubpath();
    ASSERT_TRUE(elementdrawing::drawsByParts(path));
    std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 500);
    ASSERT_TRUE(surface.has_value());
    pf::DrawingContext context(*surface);
    ContextRenderer renderer(context, 1);
    const pf::Rect area(0, 0, 300, 500);
    int bands = 0;
    const auto band = [&](const elementdrawing::FillBand&) { ++bands; };
    EXPECT_EQ(elementdrawing::fillInBands(context, path, false, area, renderer, band),
              elementdrawing::PartsOutcome::NotByParts);
    EXPECT_EQ(elementdrawing::strokeInBands(context, path, {1, pf::LineCap::Butt, pf::LineJoin::Miter, 10}, area,
                                            renderer, band),
              elementdrawing::PartsOutcome::NotByParts);
    EXPECT_EQ(elementdrawing::outlineInBands(context, path, 1.5, area, renderer, band),
              elementdrawing::PartsOutcome::NotByParts);
    int strokes = 0;
    EXPECT_EQ(elementdrawing::strokeSubpathsOneByOne(context, path, 2, area, renderer, true, [&] { ++strokes; }),
              elementdrawing::PartsOutcome::NotByParts);
    EXPECT_EQ(bands, 0);
    EXPECT_EQ(strokes, 0);
  }
}

// The outline of a long path drawn into an area of fewer rows than a band (a thin strip of a
// wide picture, as a thread's share of a wide bitmap may be) draws those rows as the outline
// over a taller area draws them.
TEST_F(ElementRendererTest, TheOutlineOfALongPathCoversAnAreaOfFewerRowsThanABand)
{
  const pf::Path path = spreadPolygons(600, 30);
  // Wider than the pixels of a band of an outline over so many columns take.
  const int width = 6000;
  const int tall = 40;
  const auto outlined = [&](int rows) {
    std::optional<pf::Surface> surface = pf::Surface::bitmap(width, tall);
    EXPECT_TRUE(surface.has_value());
    {
      pf::DrawingContext context(*surface);
      context.setFillColor(pf::Color::white());
      context.fillRect(pf::Rect(0, 0, width, tall));
      context.translate(0, -200);
      context.scale(20, 1);
      context.setStrokeColor(0.8, 0.1, 0.1, 1);
      ContextRenderer renderer(context, 1);
      EXPECT_EQ(elementdrawing::outlineInBands(context, path, 1.5, pf::Rect(0, 0, width, rows), renderer,
                                               [&](const elementdrawing::FillBand& band) {
                                                 EXPECT_LE(band.y + band.height, rows);
                                                 context.strokeCoverage(band.levels, band.width, band.height,
                                                                        band.stride, band.x, band.y);
                                               }),
                elementdrawing::PartsOutcome::Drawn);
    }
    return *std::move(*surface).takeBitmap();
  };
  const pf::Bitmap reference = outlined(tall);
  for (const int rows : {1, 5, 15}) {
    SCOPED_TRACE(rows);
    const pf::Bitmap strip = outlined(rows);
    int worst = 0;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < width; ++x) {
        const Rgba8 p = strip.pixel(x, y);
        const Rgba8 q = reference.pixel(x, y);
        worst = std::max({worst, std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue)});
      }
    }
    EXPECT_LE(worst, 1);
  }
}

// The outline of a long path asks whether its pass is aborted every few hundred lines, while it
// flattens them and while it draws them, and stops at once when it is: nothing is handed on.
TEST_F(ElementRendererTest, TheOutlineOfALongPathStopsWithinAFewHundredLinesWhenItsPassIsAborted)
{
  const int polygons = 600;
  const int corners = 30;
  const pf::Path path = spreadPolygons(polygons, corners);
  std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 500);
  ASSERT_TRUE(surface.has_value());
  pf::DrawingContext context(*surface);
  for (const int firstAborted : {1, 2, 40, 100}) {
    SCOPED_TRACE(firstAborted);
    AbortingRenderer renderer(context, 1, firstAborted);
    int bands = 0;
    EXPECT_EQ(elementdrawing::outlineInBands(context, path, 1.5, pf::Rect(0, 0, 300, 500), renderer,
                                             [&](const elementdrawing::FillBand&) { ++bands; }),
              elementdrawing::PartsOutcome::Aborted);
    EXPECT_EQ(renderer.questions, firstAborted);
    EXPECT_EQ(bands, 0);
  }
  // Not aborted: every line is flattened and drawn, with a question at least every
  // kOutlineLinesPerCheck of them.
  AbortingRenderer never(context, 1, std::numeric_limits<int>::max());
  int bands = 0;
  EXPECT_EQ(elementdrawing::outlineInBands(context, path, 1.5, pf::Rect(0, 0, 300, 500), never,
                                           [&](const elementdrawing::FillBand&) { ++bands; }),
            elementdrawing::PartsOutcome::Drawn);
  EXPECT_GE(static_cast<std::size_t>(never.questions),
            2 * static_cast<std::size_t>(polygons * corners) / elementdrawing::kOutlineLinesPerCheck);
  EXPECT_GT(bands, 0);
}

// A subpath of very many segments (one long line through the whole picture) is stroked in runs
// of them: no stroke is handed the whole subpath, whose crossings with itself would all be
// worked out at once; every segment is still stroked.
TEST_F(ElementRendererTest, ALongSubpathIsStrokedInRunsOfItsSegments)
{
  pf::Path path;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> x(0, 300);
  std::uniform_real_distribution<double> y(0, 500);
  path.moveTo({x(random), y(random)});
  for (int segment = 0; segment < 20000; ++segment) {
    path.lineTo({x(random), y(random)});
  }
  auto element = makePath(path, {0, 0}, pf::Color::rgb(0.1, 0.3, 0.9));
  element->setFillOpacity(0);
  element->setStrokeWidth(5);
  element->setStrokeOpacity(1);
  element->setStrokeColor(pf::Color::rgb(0.8, 0.1, 0.1));
  std::optional<pf::Surface> surface = pf::Surface::bitmap(30, 50);
  ASSERT_TRUE(surface.has_value());
  pf::DrawingContext context(*surface);
  context.scale(0.1, 0.1);
  ContextRenderer renderer(context, 0.1);
  element->render(renderer);
  EXPECT_GT(context.mostPathElementsDrawn(), 0U);
  EXPECT_LE(context.mostPathElementsDrawn(), elementdrawing::kStrokedElementsPerRun + 2);
  const std::optional<pf::Bitmap> bitmap = std::move(*surface).takeBitmap();
  ASSERT_TRUE(bitmap.has_value());
  EXPECT_GT(bitmap->pixel(15, 25).alpha, 200);  // lines everywhere
}

// The selection outline of a long path is stroked in bands on several threads, as the path is
// drawn: the same pixels as stroked in one piece.
TEST_F(ElementRendererTest, TheOutlineOfALongPathIsStrokedInBandsWithThePixelsOfOnePiece)
{
  auto element = makePath(manySubpaths(1400, 14, false), {0, 0}, pf::Color::rgb(0, 0, 0));
  element->addNodeToHistory("3");
  MVElementRenderer whole;
  MVElementRenderer banded;
  for (MVElementRenderer* renderer : {&whole, &banded}) {
    renderer->setInputRenderingElement(element);
    renderer->setRenderingSize(300, 500);
    renderer->setDisplayScale(1.37);
    renderer->setSelectedNodeIDs({"3"});
    renderer->setArtboardSelected(true);
  }
  whole.setMaximumBandCount(1);
  banded.setMaximumBandCount(4);
  whole.startRenderingSelection();
  banded.startRenderingSelection();
  const std::shared_ptr<const pf::Bitmap> expected = whole.outputBitmap();
  const std::shared_ptr<const pf::Bitmap> actual = banded.outputBitmap();
  ASSERT_NE(expected, nullptr);
  ASSERT_NE(actual, nullptr);
  ASSERT_EQ(actual->byteCount(), expected->byteCount());
  EXPECT_EQ(std::memcmp(actual->data(), expected->data(), expected->byteCount()), 0);
  EXPECT_GT(expected->pixel(150, 340).alpha, 0);  // outlines across the middle, not only at the edges
}

// Long paths of shapes that never touch, each shape drawn by `shape` at the centre of a cell of a
// grid over `over`.
pf::Path shapesInGrid(const pf::Rect& over, double cell, const std::function<void(pf::Path&, pf::Point)>& shape)
{
  pf::Path path;
  for (double y = over.minY() + cell / 2; y < over.maxY(); y += cell) {
    for (double x = over.minX() + cell / 2; x < over.maxX(); x += cell) {
      shape(path, {x, y});
    }
  }
  return path;
}

// The selection outline of `element` drawn at once by the drawing library on a transparent
// bitmap of `width` x `height`, as the selection pass sets its line: 1.5 device units, round
// joins, butt ends, in `color`.
pf::Bitmap outlineAtOnce(const MVElementPath& element, double scale, int width, int height, const pf::Color& color)
{
  std::optional<pf::Surface> surface = pf::Surface::bitmap(width, height);
  EXPECT_TRUE(surface.has_value());
  {
    pf::DrawingContext context(*surface);
    context.clear();
    context.scale(scale, scale);
    context.concat(element.stackTransform().matrix);
    context.beginPath();
    context.addPath(*element.cgPath());
    context.setTransform(pf::AffineTransform::identity());
    context.setStrokeColor(color);
    context.setLineWidth(1.5);
    context.setLineJoin(pf::LineJoin::Round);
    context.setLineCap(pf::LineCap::Butt);
    context.stroke();
  }
  return *std::move(*surface).takeBitmap();
}

// The selection outline of a long path is drawn as levels of coverage, line by line, instead of
// by the drawing library's strokes (whose cost grows with the rows each subpath spans): it looks
// as the outline stroked at once does, with its round joins and butt ends, within a few steps of
// anti-aliasing at each pixel; where it crosses the bands of the pass and where it runs out of
// the bitmap. No subpath is handed to the library.
TEST_F(ElementRendererTest, TheSelectionOutlineOfALongPathLooksAsOneStrokeOfIt)
{
  const pf::Rect canvas(0, 0, 300, 500);
  const pf::Rect beyond(-37, -41, 380, 590);  // shapes cut by every edge of the bitmap
  const pf::Color outline = pf::Color::rgb(0.9, 0.2, 0.1);
  struct Case {
    const char* name;
    pf::Path path;
  };
  const Case cases[] = {
      {"stars with sharp corners", shapesInGrid(canvas, 10,
                                                [](pf::Path& path, pf::Point centre) {
                                                  for (int corner = 0; corner < 10; ++corner) {
                                                    const double angle = corner * std::numbers::pi / 5;
                                                    const double radius = corner % 2 == 0 ? 4.2 : 1.2;
                                                    const pf::Point at = centre + pf::Point(radius * std::sin(angle),
                                                                                            -radius * std::cos(angle));
                                                    corner == 0 ? path.moveTo(at) : path.lineTo(at);
                                                  }
                                                  path.closeSubpath();
                                                })},
      {"closed curves", shapesInGrid(pf::Rect(-60, -60, 420, 620), 9,
                                     [](pf::Path& path, pf::Point centre) {
                                       path.moveTo(centre + pf::Point(-3.5, 0));
                                       path.curveTo(centre + pf::Point(-3.5, -4), centre + pf::Point(3, -2),
                                                    centre + pf::Point(3.5, 0));
                                       path.quadCurveTo(centre + pf::Point(0, 6), centre + pf::Point(-1, 1));
                                       path.lineTo(centre + pf::Point(-2, 1.5));
                                       path.curveTo(centre + pf::Point(-2, 0), centre + pf::Point(-3, 3),
                                                    centre + pf::Point(-3.5, 0));
                                       path.closeSubpath();
                                     })},
      {"open zigzags and curves", shapesInGrid(pf::Rect(-70, -70, 440, 640), 12,
                                               [](pf::Path& path, pf::Point centre) {
                                                 path.moveTo(centre + pf::Point(-4, 2));
                                                 path.lineTo(centre + pf::Point(-2, -3));
                                                 path.lineTo(centre + pf::Point(0, 2));
                                                 path.lineTo(centre + pf::Point(2, -3));
                                                 path.curveTo(centre + pf::Point(5, -3), centre + pf::Point(0, 4),
                                                              centre + pf::Point(4, 4));
                                                 path.moveTo(centre + pf::Point(-4, 4));
                                                 path.quadCurveTo(centre + pf::Point(-1, 1), centre + pf::Point(1, 4));
                                                 path.moveTo(centre + pf::Point(-4, -5.5));
                                                 path.lineTo(centre + pf::Point(-1, -5));
                                               })},
      {"long lines across the bands", shapesInGrid(pf::Rect(0, 0, 300, 12), 12,
                                                   [](pf::Path& path, pf::Point top) {
                                                     path.moveTo({top.x, 0});
                                                     for (int step = 1; step <= 700; ++step) {
                                                       const double y = step * 0.75;
                                                       path.lineTo({top.x + 3 * std::sin(y / 7), y});
                                                     }
                                                   })},
      {"rings partly outside", shapesInGrid(pf::Rect(-100, -100, 500, 700), 140,
                                            [](pf::Path& path, pf::Point centre) {
                                              for (int side = 0; side < 900; ++side) {
                                                const double angle = side * 2 * std::numbers::pi / 900;
                                                const pf::Point at =
                                                    centre + pf::Point(60 * std::cos(angle), 60 * std::sin(angle));
                                                side == 0 ? path.moveTo(at) : path.lineTo(at);
                                              }
                                              path.closeSubpath();
                                            })},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(elementdrawing::drawsByParts(test.path));
    auto element = makePath(test.path, {0, 0}, pf::Color::rgb(0, 0, 0));
    element->addNodeToHistory("5");
    for (const double scale : {1.0, 2.3}) {
      SCOPED_TRACE(scale);
      MVElementRenderer renderer;
      renderer.setInputRenderingElement(element);
      renderer.setRenderingSize(300, 500);
      renderer.setDisplayScale(scale);
      renderer.setSelectedNodeIDs({"5"});
      renderer.setSelectionOutlineColor(outline);
      renderer.setMaximumBandCount(4);
      renderer.startRenderingSelection();
      const std::shared_ptr<const pf::Bitmap> parts = renderer.outputBitmap();
      ASSERT_NE(parts, nullptr);
      const pf::Bitmap whole = outlineAtOnce(*element, scale, parts->width(), parts->height(), outline);
      int worst = 0;   // alpha
      int colour = 0;  // where both cover the pixel wholly
      long difference = 0;
      long covered = 0;
      for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
          const Rgba8 a = whole.pixel(x, y);
          const Rgba8 b = parts->pixel(x, y);
          worst = std::max(worst, std::abs(a.alpha - b.alpha));
          if (a.alpha == 255 && b.alpha == 255) {
            colour = std::max({colour, std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
          }
          difference += std::abs(a.alpha - b.alpha);
          covered += a.alpha;
        }
      }
      // Levels of one line are its cover across the pixel, where the library measures the area:
      // a few steps apart. Where the path comes back within a pixel of itself without a sharp
      // join (the loop of a curve), a pixel keeps the most one of its lines covers: up to a
      // quarter less than the two together.
      EXPECT_LE(worst, 72);
      EXPECT_EQ(colour, 0);
      // Over the whole outline, the levels differ by a small share of what it covers.
      EXPECT_LE(static_cast<double>(difference), 0.06 * static_cast<double>(covered));
      EXPECT_GT(covered, 0);
    }

    // Drawn without a stroke of the drawing library.
    std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 500);
    ASSERT_TRUE(surface.has_value());
    pf::DrawingContext context(*surface);
    context.setStrokeColor(outline);
    context.setLineWidth(1.5);
    context.setLineJoin(pf::LineJoin::Round);
    ContextRenderer renderer(context, 1);
    element->renderSelection(renderer, {"5"});
    EXPECT_EQ(context.mostPathElementsDrawn(), 0U);
  }
}

// The stroke of a long path is swept as the fill of its outline instead of stroked by the
// drawing library: its pixels are those of the whole path stroked at once, with every join and
// cap, across the bands of the pass, where subpaths run out of the bitmap, under a scale that is
// not the same across and down (the pen stays round on the device), and where subpaths overlap
// with a translucent colour (composited once, not once per subpath).
TEST_F(ElementRendererTest, TheStrokeOfALongPathIsSweptWithThePixelsOfTheWholeStroke)
{
  const pf::Rect canvas(0, 0, 300, 500);
  const auto star = [](pf::Path& path, pf::Point centre) {
    for (int corner = 0; corner < 10; ++corner) {
      const double angle = corner * std::numbers::pi / 5;
      const double radius = corner % 2 == 0 ? 4.2 : 1.2;
      const pf::Point at = centre + pf::Point(radius * std::sin(angle), -radius * std::cos(angle));
      corner == 0 ? path.moveTo(at) : path.lineTo(at);
    }
    path.closeSubpath();
  };
  const auto curve = [](pf::Path& path, pf::Point centre) {
    path.moveTo(centre + pf::Point(-3.5, 0));
    path.curveTo(centre + pf::Point(-3.5, -4), centre + pf::Point(3, -2), centre + pf::Point(3.5, 0));
    path.quadCurveTo(centre + pf::Point(0, 6), centre + pf::Point(-1, 1));
    path.lineTo(centre + pf::Point(-2, 1.5));
    path.curveTo(centre + pf::Point(-2, 0), centre + pf::Point(-3, 3), centre + pf::Point(-3.5, 0));
    path.closeSubpath();
  };
  const auto zigzag = [](pf::Path& path, pf::Point centre) {
    path.moveTo(centre + pf::Point(-4, 2));
    path.lineTo(centre + pf::Point(-2, -3));
    path.lineTo(centre + pf::Point(0, 2));
    path.lineTo(centre + pf::Point(2, -3));
    path.curveTo(centre + pf::Point(5, -3), centre + pf::Point(0, 4), centre + pf::Point(4, 4));
    path.moveTo(centre + pf::Point(-4, 4));
    path.quadCurveTo(centre + pf::Point(-1, 1), centre + pf::Point(1, 4));
    path.moveTo(centre + pf::Point(-4, -5.5));
    path.lineTo(centre + pf::Point(-1, -5));
    // A dot: a line of no length.
    path.moveTo(centre + pf::Point(4, -5));
    path.lineTo(centre + pf::Point(4, -5));
  };
  const auto waves = [](pf::Path& path, pf::Point top) {
    path.moveTo({top.x, 0});
    for (int step = 1; step <= 700; ++step) {
      const double y = step * 0.75;
      path.lineTo({top.x + 3 * std::sin(y / 7), y});
    }
  };
  const auto ring = [](pf::Path& path, pf::Point centre) {
    for (int side = 0; side < 900; ++side) {
      const double angle = side * 2 * std::numbers::pi / 900;
      const pf::Point at = centre + pf::Point(60 * std::cos(angle), 60 * std::sin(angle));
      side == 0 ? path.moveTo(at) : path.lineTo(at);
    }
    path.closeSubpath();
  };
  struct Case {
    const char* name;
    pf::Path path;
    double width;
    int cap;   // 0 butt, 1 square, 2 round
    int join;  // 0 miter, 1 round, 2 bevel
    double opacity;
    pf::Point stretch;  // the element's own scale across and down
    std::vector<double> scales;
  };
  const Case cases[] = {
      {"sharp stars, mitred (some beyond the limit)", shapesInGrid(canvas, 10, star), 0.8, 0, 0, 1, {1, 1},
       {0.3, 1, 4}},
      {"sharp stars, round", shapesInGrid(canvas, 10, star), 1.5, 0, 1, 1, {1, 1}, {1, 2.3}},
      {"sharp stars, bevelled", shapesInGrid(canvas, 10, star), 1.5, 0, 2, 1, {1, 1}, {1, 2.3}},
      {"closed curves, round, partly outside", shapesInGrid(pf::Rect(-60, -60, 420, 620), 9, curve), 1, 0, 1, 1,
       {1, 1}, {0.3, 1, 3.3}},
      {"open zigzags, butt", shapesInGrid(pf::Rect(-70, -70, 440, 640), 12, zigzag), 1.2, 0, 0, 1, {1, 1}, {1, 2.3}},
      {"open zigzags, square", shapesInGrid(pf::Rect(-70, -70, 440, 640), 12, zigzag), 1.2, 1, 2, 1, {1, 1}, {1, 2.3}},
      {"open zigzags, round", shapesInGrid(pf::Rect(-70, -70, 440, 640), 12, zigzag), 1.2, 2, 1, 1, {1, 1}, {1, 2.3}},
      {"long lines across the bands", shapesInGrid(pf::Rect(0, 0, 300, 12), 12, waves), 2, 2, 1, 1, {1, 1}, {1}},
      {"rings partly outside", shapesInGrid(pf::Rect(-100, -100, 500, 700), 140, ring), 3, 0, 0, 1, {1, 1}, {1}},
      {"stars under a stretch", shapesInGrid(canvas, 10, star), 1, 0, 0, 1, {1.6, 0.55}, {1, 2.3}},
      {"overlapping polygons, translucent", manySubpaths(1400, 14, false), 1.5, 0, 0, 0.45, {1, 1}, {0.4, 1, 2}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(elementdrawing::drawsByParts(test.path));
    // Centred on the element's position, which its stretch keeps in place.
    auto element = makePath(test.path.transformed(pf::AffineTransform::identity().translated(-150, -250)),
                            {150, 250}, pf::Color::rgb(0, 0, 0));
    element->scaleX(test.stretch.x, test.stretch.y);
    element->setFillOpacity(0);
    element->setStrokeWidth(test.width);
    element->setStrokeOpacity(test.opacity);
    element->setStrokeColor(pf::Color::rgb(0.8, 0.1, 0.3));
    element->setStrokeEndCap(test.cap);
    element->setStrokeJoints(test.join);
    for (const double scale : test.scales) {
      SCOPED_TRACE(scale);
      const std::shared_ptr<const pf::Bitmap> parts = drawnInFourBands(element, scale);
      ASSERT_NE(parts, nullptr);
      const pf::Bitmap whole = wholePathAtOnce(*element, scale, parts->width(), parts->height());
      int worst = 0;
      long difference = 0;
      long touched = 0;  // channels of pixels that either stroke covers
      for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
          const Rgba8 a = whole.pixel(x, y);
          const Rgba8 b = parts->pixel(x, y);
          if (a.red == 255 && a.green == 255 && a.blue == 255 && b.red == 255 && b.green == 255 && b.blue == 255) {
            continue;
          }
          for (const int channel : {std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)}) {
            worst = std::max(worst, channel);
            difference += channel;
            touched += 1;
          }
        }
      }
      ASSERT_GT(touched, 0);
      const double mean = static_cast<double>(difference) / static_cast<double>(touched);
      // Over the pixels either stroke covers, the levels differ by about a level on average: the
      // sweep samples rows a fifteenth of a pixel apart where the library measures areas, and
      // curves are flattened within the same tolerance but not at the same points (thin curved
      // strokes, all edge pixels, differ most). At one pixel, a sliver between two strokes
      // thinner than the samples' spacing may be seen whole or missed.
      EXPECT_LE(mean, 2.5);
      EXPECT_LE(worst, 56);
    }

    // Not one path is handed to the library's stroke.
    std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 500);
    ASSERT_TRUE(surface.has_value());
    pf::DrawingContext context(*surface);
    ContextRenderer renderer(context, 1);
    element->render(renderer);
    EXPECT_EQ(context.mostPathElementsDrawn(), 0U);
  }
}

// Where the subpaths are long (polygons whose corners lie anywhere on the canvas), the library's
// strokes one subpath at a time cost less than the sweep, whose time grows with every sample row
// each line crosses: the stroke is left to them. Small subpaths of the same path drawn smaller
// are swept.
TEST_F(ElementRendererTest, AStrokeOfLongSubpathsIsLeftToTheLibrarySubpathBySubpath)
{
  const pf::Path path = spreadPolygons(600, 30);
  ASSERT_TRUE(elementdrawing::drawsByParts(path));
  const elementdrawing::BandStroke stroke{1, pf::LineCap::Butt, pf::LineJoin::Miter, 10};
  for (const double scale : {1.0, 0.02}) {
    SCOPED_TRACE(scale);
    // Each polygon runs up and down by about 30 x 167 units.
    const bool swept = 30 * 167 * scale <= elementdrawing::kSweptStrokeMostRise;
    std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 500);
    ASSERT_TRUE(surface.has_value());
    pf::DrawingContext context(*surface);
    context.scale(scale, scale);
    ContextRenderer renderer(context, scale);
    int bands = 0;
    EXPECT_EQ(elementdrawing::strokeInBands(context, path, stroke, pf::Rect(0, 0, 300, 500), renderer,
                                            [&](const elementdrawing::FillBand&) { ++bands; }),
              swept ? elementdrawing::PartsOutcome::Drawn : elementdrawing::PartsOutcome::NotByParts);
    EXPECT_EQ(bands > 0, swept);

    auto element = makePath(path, {0, 0}, pf::Color::rgb(0.1, 0.3, 0.9));
    element->setFillOpacity(0);
    element->setStrokeWidth(1 / scale);
    element->setStrokeOpacity(1);
    element->render(renderer);
    EXPECT_EQ(context.mostPathElementsDrawn(), swept ? 0U : 31U);  // a polygon: its move, 29 lines, its close
  }
}

// The sweep of a long stroke asks whether its pass is aborted while it gathers the outlines of
// its subpaths (every few thousand of them) and before every row of pixels, and stops there:
// no band whose rows were not all swept is handed on.
TEST_F(ElementRendererTest, TheSweepOfALongStrokeStopsWithinARowWhenItsPassIsAborted)
{
  const elementdrawing::BandStroke stroke{1.5, pf::LineCap::Round, pf::LineJoin::Miter, 10};
  struct Case {
    const char* name;
    pf::Path path;
    pf::Rect area;
    int firstAborted;
    int bandsHanded;
  };
  // Small triangles, 19,200 of them in the first band of rows.
  const pf::Path strip = shapesInGrid(pf::Rect(0, 0, 300, 16), 0.5, [](pf::Path& path, pf::Point centre) {
    path.moveTo(centre + pf::Point(-0.2, 0.2));
    path.lineTo(centre + pf::Point(0, -0.2));
    path.lineTo(centre + pf::Point(0.2, 0.2));
    path.closeSubpath();
  });
  const Case cases[] = {
      // 1,400 subpaths: no question while gathering, one a row; bands of 16 rows.
      {"after its first row", manySubpaths(1400, 14, false), pf::Rect(0, 0, 300, 500), 2, 0},
      {"after its seventeenth row", manySubpaths(1400, 14, false), pf::Rect(0, 0, 300, 500), 18, 1},
      // Asked every 4,096 subpaths while gathering.
      {"while gathering", strip, pf::Rect(0, 0, 300, 16), 1, 0},
      {"while gathering, later", strip, pf::Rect(0, 0, 300, 16), 3, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(elementdrawing::drawsByParts(test.path));
    std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 500);
    ASSERT_TRUE(surface.has_value());
    pf::DrawingContext context(*surface);
    AbortingRenderer renderer(context, 1, test.firstAborted);
    int bands = 0;
    EXPECT_EQ(elementdrawing::strokeInBands(context, test.path, stroke, test.area, renderer,
                                            [&](const elementdrawing::FillBand&) { ++bands; }),
              elementdrawing::PartsOutcome::Aborted);
    EXPECT_EQ(renderer.questions, test.firstAborted);
    EXPECT_EQ(bands, test.bandsHanded);

    // Not aborted, it draws.
    AbortingRenderer never(context, 1, std::numeric_limits<int>::max());
    EXPECT_EQ(elementdrawing::strokeInBands(context, test.path, stroke, test.area, never,
                                            [&](const elementdrawing::FillBand&) { ++bands; }),
              elementdrawing::PartsOutcome::Drawn);
    EXPECT_GT(bands, test.bandsHanded);
  }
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

// ---- Passes off the main thread

// Blocks the pass that draws it until the test lets it go.
class Gate {
public:
  void enterAndWait()
  {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  // Until `count` passes (or bands of one) wait at the gate.
  void waitUntilEntered(int count = 1)
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= count; });
  }
  void release()
  {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool released_ = false;
};

// A slow leaf: drawing it waits at the gate.
class GateElement : public MVElement {
public:
  explicit GateElement(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  void render(ElementRenderer& renderer) const override
  {
    gate_->enterAndWait();
    renderer.elementRendered();
  }

private:
  std::shared_ptr<Gate> gate_;
};

// 40 one-pixel squares along the top rows, then `gate` (when given), then a square over the
// bottom half: partial images taken at the gate show the top and not the bottom.
std::shared_ptr<MVElementGroup> progressiveArtwork(pf::Color colour, std::shared_ptr<Gate> gate)
{
  std::vector<std::shared_ptr<MVElement>> children;
  for (int i = 0; i < 40; ++i) {
    children.push_back(makeRect({static_cast<double>(i % 20), static_cast<double>(i / 20), 1, 1}, colour));
  }
  if (gate) {
    children.push_back(std::make_shared<GateElement>(std::move(gate)));
  }
  children.push_back(makeRect({0, 10, 20, 10}, colour));
  return makeGroup(std::move(children));
}

// The partial images and the reports, in the order they arrive.
class ProgressDelegate : public MVElementRendererDelegate {
public:
  struct Event {
    bool complete;
    std::shared_ptr<const pf::Bitmap> image;
  };
  void renderThreadFinished(MVElementRenderer& renderer) override { events.push_back({true, renderer.outputBitmap()}); }
  void renderThreadPartialImageReady(MVElementRenderer& renderer, std::shared_ptr<const pf::Bitmap> image) override
  {
    (void)renderer;
    events.push_back({false, std::move(image)});
  }

  std::vector<Event> events;
};

class RecordingDelegate : public MVElementRendererDelegate {
public:
  void renderThreadFinished(MVElementRenderer& renderer) override
  {
    ++calls;
    outputs.push_back(renderer.outputBitmap());
  }

  int calls = 0;
  std::vector<std::shared_ptr<const pf::Bitmap>> outputs;
};

class RendererThreads : public ElementRendererTest {
protected:
  RendererThreads() { pf::RunLoop::setCurrent(&loop_); }
  ~RendererThreads() override { pf::RunLoop::setCurrent(nullptr); }

  pf::ManualRunLoop loop_;
  std::unique_ptr<pf::WorkQueue> queue_ = pf::WorkQueue::serial("com.oradel.MorvalisTestRendering");
};

TEST_F(RendererThreads, StartsWhileBusyAbortAndRestartOnceWithTheNewestTree)
{
  RecordingDelegate delegate;
  MVElementRenderer renderer;
  renderer.setDelegate(&delegate);
  renderer.setRenderingSize(20, 20);
  auto gate = std::make_shared<Gate>();
  // The slow leaf comes first; the red square after it is never reached once aborted.
  renderer.setInputRenderingElement(makeGroup({std::make_shared<GateElement>(gate), makeRect({0, 0, 20, 20}, pf::Color::rgb(1, 0, 0))}));
  queue_->post([&] { renderer.startRendering(); });
  gate->waitUntilEntered();
  EXPECT_TRUE(renderer.rendererBusyFlag());
  EXPECT_GT(renderer.renderStartTime(), renderer.renderEndTime());  // running

  // A burst of requests while the pass runs: each only asks for an abort and a restart.
  renderer.setInputRenderingElement(makeRect({0, 0, 10, 20}, pf::Color::rgb(0, 1, 0)));
  renderer.startRendering();
  renderer.setInputRenderingElement(makeRect({0, 0, 20, 20}, pf::Color::rgb(0, 0, 1)));
  renderer.startRendering();
  EXPECT_TRUE(renderer.rendererAbortFlag());
  EXPECT_TRUE(renderer.rendererRestartFlag());
  gate->release();
  queue_->waitUntilIdle();

  EXPECT_FALSE(renderer.rendererBusyFlag());
  EXPECT_FALSE(renderer.rendererAbortFlag());
  EXPECT_EQ(delegate.calls, 0);  // reports arrive through the run loop
  EXPECT_EQ(loop_.runPending(), 1);
  ASSERT_EQ(delegate.calls, 1);
  ASSERT_NE(delegate.outputs[0], nullptr);
  EXPECT_TRUE(pixelNear(*delegate.outputs[0], 15, 10, kBlue));  // the newest tree only
  EXPECT_EQ(renderer.numberOfRenderedElements(), 1);
  EXPECT_LE(renderer.renderStartTime(), renderer.renderEndTime());
  EXPECT_GE(renderer.renderTime(), 0);
}

TEST_F(RendererThreads, SelectionPassesHaveTheirOwnFlags)
{
  RecordingDelegate delegate;
  MVElementRenderer renderer;
  renderer.setDelegate(&delegate);
  renderer.setRenderingSize(20, 20);
  auto gate = std::make_shared<Gate>();
  renderer.setInputRenderingElement(makeGroup({std::make_shared<GateElement>(gate)}));
  queue_->post([&] { renderer.startRendering(); });
  gate->waitUntilEntered();

  // The selection overlay runs beside the busy main pass.
  renderer.setSelectedNodeIDs({"1"});
  std::unique_ptr<pf::WorkQueue> selectionQueue = pf::WorkQueue::serial("com.oradel.MorvalisTestSelection");
  selectionQueue->post([&] { renderer.startRenderingSelection(); });
  selectionQueue->waitUntilIdle();
  EXPECT_TRUE(renderer.rendererBusyFlag());
  EXPECT_FALSE(renderer.rendererSelectionBusyFlag());
  gate->release();
  queue_->waitUntilIdle();
  EXPECT_EQ(loop_.runPending(), 2);
  EXPECT_EQ(delegate.calls, 2);
}

TEST_F(RendererThreads, PassesOnTheMainThreadReportNothing)
{
  ProgressDelegate delegate;
  MVElementRenderer renderer;
  renderer.setDelegate(&delegate);
  renderer.setRenderingSize(20, 20);
  renderer.setPartialImageInterval(1e-9);  // no partial images either
  renderer.setInputRenderingElement(progressiveArtwork(pf::Color::rgb(1, 0, 0), nullptr));
  renderer.startRendering();
  EXPECT_EQ(loop_.runPending(), 0);
  EXPECT_TRUE(delegate.events.empty());
  EXPECT_NE(renderer.outputBitmap(), nullptr);
}

TEST_F(RendererThreads, PartialImagesShowTheDrawingSoFarBeforeTheCompleteImage)
{
  ProgressDelegate delegate;
  MVElementRenderer renderer;
  renderer.setDelegate(&delegate);
  renderer.setRenderingSize(20, 20);
  renderer.setPartialImageInterval(1e-9);  // an image as often as the renderer takes one
  auto gate = std::make_shared<Gate>();
  renderer.setInputRenderingElement(progressiveArtwork(pf::Color::rgb(1, 0, 0), gate));
  queue_->post([&] { renderer.startRendering(); });
  gate->waitUntilEntered();

  loop_.runPending();
  ASSERT_FALSE(delegate.events.empty());
  for (const ProgressDelegate::Event& event : delegate.events) {
    EXPECT_FALSE(event.complete);
    ASSERT_NE(event.image, nullptr);
    EXPECT_TRUE(pixelNear(*event.image, 0, 0, kRed));
    EXPECT_TRUE(pixelNear(*event.image, 10, 15, kTransparent));  // not drawn yet
  }
  const std::size_t partials = delegate.events.size();

  gate->release();
  queue_->waitUntilIdle();
  loop_.runPending();
  // Perhaps more partial images, then the complete image last.
  ASSERT_GT(delegate.events.size(), partials);
  for (std::size_t index = 0; index + 1 < delegate.events.size(); ++index) {
    EXPECT_FALSE(delegate.events[index].complete) << index;
  }
  EXPECT_TRUE(delegate.events.back().complete);
  EXPECT_TRUE(pixelNear(*delegate.events.back().image, 10, 15, kRed));
}

TEST_F(RendererThreads, NoPartialImagesOfAnAbortedPassOrAfterANewerImage)
{
  ProgressDelegate delegate;
  MVElementRenderer renderer;
  renderer.setDelegate(&delegate);
  renderer.setRenderingSize(20, 20);
  renderer.setPartialImageInterval(1e-9);

  // Partial images of the red pass are queued when a start aborts it for the blue tree.
  auto gate = std::make_shared<Gate>();
  renderer.setInputRenderingElement(progressiveArtwork(pf::Color::rgb(1, 0, 0), gate));
  queue_->post([&] { renderer.startRendering(); });
  gate->waitUntilEntered();
  EXPECT_TRUE(loop_.hasPending());
  renderer.setInputRenderingElement(progressiveArtwork(pf::Color::rgb(0, 0, 1), nullptr));
  renderer.startRendering();
  gate->release();
  queue_->waitUntilIdle();
  // The restarted pass took partial images too, but its complete image was out before any
  // of them could be shown: only the report arrives.
  loop_.runPending();
  ASSERT_EQ(delegate.events.size(), 1U);
  EXPECT_TRUE(delegate.events[0].complete);
  EXPECT_TRUE(pixelNear(*delegate.events[0].image, 10, 15, kBlue));

  // Two whole passes before the main thread looks: both reports show the newest image, and no
  // partial image of either comes after them.
  delegate.events.clear();
  for (const pf::Color colour : {pf::Color::rgb(1, 0, 0), pf::Color::rgb(0, 1, 0)}) {
    renderer.setInputRenderingElement(progressiveArtwork(colour, nullptr));
    queue_->post([&] { renderer.startRendering(); });
    queue_->waitUntilIdle();
  }
  loop_.runPending();
  ASSERT_EQ(delegate.events.size(), 2U);
  for (const ProgressDelegate::Event& event : delegate.events) {
    EXPECT_TRUE(event.complete);
    EXPECT_TRUE(pixelNear(*event.image, 10, 15, kGreen));
  }
}

TEST_F(RendererThreads, PartialImagesOfBandsHoldOnlyWhatThePassDrew)
{
  ProgressDelegate delegate;
  MVElementRenderer renderer;
  renderer.setDelegate(&delegate);
  // Four bands, wherever the balance from the last pass puts their edges (each has 16 rows or
  // more).
  renderer.setRenderingSize(16, 256);
  renderer.setMaximumBandCount(4);
  renderer.setBackgroundColor(pf::Color::white());
  renderer.setDrawBackgroundFlag(true);
  renderer.setBackgroundOpacity(1);
  renderer.setPartialImageInterval(1e-9);

  // A green pass first, delivered and let go of: the next pass reuses its buffer.
  renderer.setInputRenderingElement(makeRect({0, 0, 16, 256}, pf::Color::rgb(0, 1, 0)));
  queue_->post([&] { renderer.startRendering(); });
  queue_->waitUntilIdle();
  loop_.runPending();
  delegate.events.clear();

  // Red strips of 1 x 256 side by side, every column but the last (each band draws all of them),
  // then the gate (each band stops there), then red everywhere. A band asks for an image at its
  // 16th element boundary, just before the gate, when it has drawn its strips.
  auto gate = std::make_shared<Gate>();
  std::vector<std::shared_ptr<MVElement>> children;
  constexpr int kStrips = 15;
  for (int i = 0; i < kStrips; ++i) {
    children.push_back(makeRect({static_cast<double>(i), 0, 1, 256}, pf::Color::rgb(1, 0, 0)));
  }
  children.push_back(std::make_shared<GateElement>(gate));
  children.push_back(makeRect({0, 0, 16, 256}, pf::Color::rgb(1, 0, 0)));
  renderer.setInputRenderingElement(makeGroup(std::move(children)));
  queue_->post([&] { renderer.startRendering(); });
  gate->waitUntilEntered(4);

  // The first image asked for is complete before any band reaches the gate (each band passes
  // its boundaries up to the gate after it was asked). Nothing of the green pass shows through.
  loop_.runPending();
  ASSERT_FALSE(delegate.events.empty());
  for (const ProgressDelegate::Event& event : delegate.events) {
    EXPECT_FALSE(event.complete);
    int red = 0;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 16; ++x) {
        const Rgba8 pixel = event.image->pixel(x, y);
        ASSERT_TRUE(pixel == kWhite || pixel == kRed) << x << ", " << y;
        red += pixel == kRed ? 1 : 0;
      }
    }
    EXPECT_GT(red, 0);  // the band that asked had drawn strips
    EXPECT_LE(red, kStrips * 256);
  }

  gate->release();
  queue_->waitUntilIdle();
  loop_.runPending();
  EXPECT_TRUE(delegate.events.back().complete);
  EXPECT_TRUE(pixelNear(*delegate.events.back().image, 8, 100, kRed));
}

TEST_F(RendererThreads, PassesWithoutDelegateLogAndKeepTheResult)
{
  rendertest::QuietLog log;
  MVElementRenderer renderer;
  renderer.setRenderingThreadName("Orphan");
  renderer.setRenderingSize(10, 10);
  queue_->post([&] { renderer.startRendering(); });
  queue_->waitUntilIdle();
  EXPECT_EQ(log.count("Error, renderThread 'Orphan' finished with no delegate to report back to"), 1);
  EXPECT_NE(renderer.outputBitmap(), nullptr);
  EXPECT_EQ(loop_.runPending(), 0);

  // A caller that draws on a thread of its own and reads the result itself (an export's frames)
  // is no orphan: nothing is logged, and nobody is told.
  log.clear();
  renderer.setCallerReadsResults(true);
  queue_->post([&] { renderer.startRendering(); });
  queue_->waitUntilIdle();
  EXPECT_TRUE(log.lines().empty());
  EXPECT_NE(renderer.outputBitmap(), nullptr);
  EXPECT_EQ(loop_.runPending(), 0);
}

TEST_F(RendererThreads, ReportsForAGoneRendererAreDropped)
{
  RecordingDelegate delegate;
  {
    MVElementRenderer renderer;
    renderer.setDelegate(&delegate);
    renderer.setRenderingSize(10, 10);
    queue_->post([&] { renderer.startRendering(); });
    queue_->waitUntilIdle();
  }
  EXPECT_EQ(loop_.runPending(), 1);
  EXPECT_EQ(delegate.calls, 0);
}

TEST_F(RendererThreads, AReportKeepsItsBitmapFromBeingReused)
{
  RecordingDelegate delegate;
  MVElementRenderer renderer;
  renderer.setDelegate(&delegate);
  renderer.setRenderingSize(10, 10);
  const auto pass = [&](pf::Color colour) {
    renderer.setInputRenderingElement(makeRect({0, 0, 10, 10}, colour));
    queue_->post([&] { renderer.startRendering(); });
    queue_->waitUntilIdle();
    return renderer.outputBitmap()->data();
  };
  const std::uint32_t* first = pass(pf::Color::rgb(1, 0, 0));
  // The first report is not delivered yet: the second pass draws into a new buffer.
  const std::uint32_t* second = pass(pf::Color::rgb(0, 1, 0));
  EXPECT_NE(second, first);
  EXPECT_EQ(loop_.runPending(), 2);
  ASSERT_EQ(delegate.calls, 2);
  EXPECT_TRUE(pixelNear(*delegate.outputs[1], 5, 5, kGreen));

  // Delivered and let go of: the next pass reuses the buffer.
  delegate.outputs.clear();
  EXPECT_EQ(pass(pf::Color::rgb(0, 0, 1)), second);
  EXPECT_EQ(loop_.runPending(), 1);
  EXPECT_TRUE(pixelNear(*delegate.outputs[0], 5, 5, kBlue));
}

// Forwards to the renderer of the pass; on its `trigger`th question whether the pass is aborted,
// first runs `onTrigger` (a change of the input), and counts the questions.
class TrippingRenderer final : public ElementRenderer {
public:
  TrippingRenderer(ElementRenderer& pass, int trigger, const std::function<void()>& onTrigger)
      : pass_(pass), trigger_(trigger), onTrigger_(onTrigger)
  {
  }
  double renderingScale() const override { return pass_.renderingScale(); }
  double strokeRenderingScale() const override { return pass_.strokeRenderingScale(); }
  bool renderingAborted() const override
  {
    if (++questions_ == trigger_ && onTrigger_) {
      onTrigger_();
    }
    return pass_.renderingAborted();
  }
  bool elementShouldRender() const override { return pass_.elementShouldRender(); }
  void elementRendered() override { pass_.elementRendered(); }
  pf::DrawingContext* renderingContext() override { return pass_.renderingContext(); }
  void elementSkipped() override { pass_.elementSkipped(); }
  bool enlargesClips() const override { return pass_.enlargesClips(); }
  bool batchesFills() const override { return pass_.batchesFills(); }
  const pf::Rect* drawingArea() const override { return pass_.drawingArea(); }
  void elementOutsideDrawingArea(const MVElement& element, const pf::Rect& deviceBox) override
  {
    pass_.elementOutsideDrawingArea(element, deviceBox);
  }
  std::string description() const override { return pass_.description(); }
  int questions() const { return questions_; }

private:
  ElementRenderer& pass_;
  int trigger_;
  const std::function<void()>& onTrigger_;
  mutable int questions_ = 0;
};

// An imported outline of many subpaths whose drawing and selection outline ask their renderer
// through a TrippingRenderer.
class TrippingPath : public MVElementPath {
public:
  void render(ElementRenderer& renderer) const override
  {
    TrippingRenderer tripping(renderer, trigger, onTrigger);
    MVElementPath::render(tripping);
    questions += tripping.questions();
  }
  void renderSelectionOutline(ElementRenderer& renderer) const override
  {
    TrippingRenderer tripping(renderer, trigger, onTrigger);
    MVElementPath::renderSelectionOutline(tripping);
    questions += tripping.questions();
  }
  int trigger = 0;
  std::function<void()> onTrigger;
  mutable int questions = 0;
};

// A pass whose input changes while it draws one long path stops inside that path, at the next
// part, and draws the newest input: for the fill, for a stroke alone and for the selection
// outline.
TEST_F(RendererThreads, APassWhoseInputChangedStopsInsideALongPath)
{
  struct Case {
    const char* name;
    bool filled;
    bool selection;
  };
  for (const Case test : {Case{"fill and stroke", true, false}, Case{"stroke alone", false, false},
                          Case{"selection outline", true, true}}) {
    SCOPED_TRACE(test.name);
    RecordingDelegate delegate;
    MVElementRenderer renderer;
    renderer.setDelegate(&delegate);
    renderer.setRenderingSize(300, 500);
    renderer.setMaximumBandCount(1);
    renderer.setSelectedNodeIDs({"7"});
    const auto tripping = [&] {
      auto path = std::make_shared<TrippingPath>();
      path->setCgPath(std::make_shared<const pf::Path>(manySubpaths(1400, 14, false)));
      path->setFillColor(pf::Color::rgb(1, 0, 0));
      path->setFillOpacity(test.filled ? 1 : 0);
      path->setStrokeColor(pf::Color::rgb(1, 0, 0));
      path->setStrokeWidth(1);
      path->addNodeToHistory("7");
      return path;
    };
    const auto start = [&] {
      queue_->post([&] { test.selection ? renderer.startRenderingSelection() : renderer.startRendering(); });
      queue_->waitUntilIdle();
    };

    // Undisturbed, the path asks between its parts.
    const std::shared_ptr<TrippingPath> whole = tripping();
    renderer.setInputRenderingElement(whole);
    start();
    ASSERT_GT(whole->questions, 3);
    EXPECT_EQ(loop_.runPending(), 1);

    // The third question comes after the new input and the start that asks for it.
    const std::shared_ptr<TrippingPath> stale = tripping();
    auto newest = makeRect({0, 0, 300, 500}, pf::Color::rgb(0, 0, 1));
    newest->addNodeToHistory("7");
    stale->trigger = 3;
    stale->onTrigger = [&] {
      renderer.setInputRenderingElement(newest);
      test.selection ? renderer.startRenderingSelection() : renderer.startRendering();
    };
    renderer.setInputRenderingElement(stale);
    start();
    EXPECT_EQ(stale->questions, 3);  // no part drawn after the abort
    EXPECT_EQ(loop_.runPending(), 1);
    ASSERT_EQ(delegate.calls, 2);
    ASSERT_NE(delegate.outputs[1], nullptr);
    if (test.selection) {
      // The newest rectangle's outline along the edge, nothing of the stale path inside.
      EXPECT_EQ(delegate.outputs[1]->pixel(150, 250).alpha, 0);
      EXPECT_GT(delegate.outputs[1]->pixel(0, 250).alpha, 0);
    } else {
      EXPECT_TRUE(pixelNear(*delegate.outputs[1], 150, 250, kBlue));
      EXPECT_EQ(renderer.numberOfRenderedElements(), 1);
    }
  }
}

// A pass whose input has gone (the box deleted, the selection emptied) is cancelled: it stops
// inside its long path at the next part, reports without a picture and leaves the renderer
// idle. A start that follows the cancel while the pass still runs wins: the pass draws the
// newest input instead.
TEST_F(RendererThreads, ACancelledPassStopsInsideALongPathAndPublishesNothing)
{
  struct Case {
    const char* name;
    bool selection;
    bool startAfterCancel;
  };
  for (const Case test : {Case{"bitmap pass", false, false}, Case{"selection pass", true, false},
                          Case{"bitmap pass, started again", false, true},
                          Case{"selection pass, started again", true, true}}) {
    SCOPED_TRACE(test.name);
    RecordingDelegate delegate;
    MVElementRenderer renderer;
    renderer.setDelegate(&delegate);
    renderer.setRenderingSize(300, 500);
    renderer.setMaximumBandCount(1);
    renderer.setSelectedNodeIDs({"7"});
    auto stale = std::make_shared<TrippingPath>();
    stale->setCgPath(std::make_shared<const pf::Path>(manySubpaths(1400, 14, false)));
    stale->setFillColor(pf::Color::rgb(1, 0, 0));
    stale->setStrokeColor(pf::Color::rgb(1, 0, 0));
    stale->setStrokeWidth(1);
    stale->addNodeToHistory("7");
    auto newest = makeRect({0, 0, 300, 500}, pf::Color::rgb(0, 0, 1));
    newest->addNodeToHistory("7");
    bool answered = false;
    stale->trigger = 3;
    stale->onTrigger = [&] {
      answered = test.selection ? renderer.cancelRunningSelectionPass() : renderer.cancelRunningPass();
      if (test.startAfterCancel) {
        renderer.setInputRenderingElement(newest);
        test.selection ? renderer.startRenderingSelection() : renderer.startRendering();
      }
    };
    renderer.setInputRenderingElement(stale);
    queue_->post([&] { test.selection ? renderer.startRenderingSelection() : renderer.startRendering(); });
    queue_->waitUntilIdle();

    EXPECT_TRUE(answered);
    EXPECT_EQ(stale->questions, 3);  // no part drawn after the cancel
    EXPECT_FALSE(renderer.rendererBusyFlag());
    EXPECT_FALSE(renderer.rendererSelectionBusyFlag());
    EXPECT_EQ(loop_.runPending(), 1);
    ASSERT_EQ(delegate.calls, 1);  // one report either way: the caller's busy state ends
    const bool cancelled = test.selection ? renderer.lastSelectionPassCancelled() : renderer.lastPassCancelled();
    if (!test.startAfterCancel) {
      EXPECT_TRUE(cancelled);
      EXPECT_EQ(delegate.outputs[0], nullptr);  // nothing of the old input is shown
      EXPECT_EQ(renderer.outputBitmap(), nullptr);
    } else {
      EXPECT_FALSE(cancelled);
      ASSERT_NE(delegate.outputs[0], nullptr);
      if (test.selection) {
        EXPECT_EQ(delegate.outputs[0]->pixel(150, 250).alpha, 0);
        EXPECT_GT(delegate.outputs[0]->pixel(0, 250).alpha, 0);
      } else {
        EXPECT_TRUE(pixelNear(*delegate.outputs[0], 150, 250, kBlue));
      }
    }

    // Nothing runs now: a cancel is refused and the next start draws as usual.
    EXPECT_FALSE(test.selection ? renderer.cancelRunningSelectionPass() : renderer.cancelRunningPass());
    renderer.setInputRenderingElement(newest);
    queue_->post([&] { test.selection ? renderer.startRenderingSelection() : renderer.startRendering(); });
    queue_->waitUntilIdle();
    EXPECT_EQ(loop_.runPending(), 1);
    ASSERT_EQ(delegate.calls, 2);
    ASSERT_NE(delegate.outputs[1], nullptr);
    EXPECT_FALSE(test.selection ? renderer.lastSelectionPassCancelled() : renderer.lastPassCancelled());
  }
}

}  // namespace

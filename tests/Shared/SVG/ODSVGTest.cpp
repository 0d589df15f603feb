#include "Shared/SVG/ODSVG.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Platform/DrawingContext.h"
#include "Platform/Format.h"
#include "Platform/Ghostscript.h"
#include "Platform/PdfDocument.h"
#include "Platform/StrokeStyle.h"
#include "Platform/Surface.h"
#include "Shared/SVG/ODSVGGroupLayer.h"
#include "Shared/SVG/ODSVGLayer.h"
#include "Shared/SVG/ODSVGLayerTree.h"
#include "Shared/SVG/ODSVGParser.h"
#include "Shared/SVG/ODSVGShapeLayer.h"
#include "Shared/SVG/ODSVGTransaction.h"
#include "Support/HostileSvg.h"
#include "Support/LogCapture.h"
#include "Support/PageReadBack.h"

namespace {

std::shared_ptr<ODSVG> documentWith(const std::string& attributes, const std::string& body)
{
  return ODSVG::initWithSVGString("<svg xmlns=\"http://www.w3.org/2000/svg\" " + attributes + ">" + body + "</svg>");
}

TEST(ODSVGDrawingRect, FitsTheProposedShapeCentredOnWholePoints)
{
  struct Case {
    const char* label;
    const char* attributes;
    pf::Rect rect;
    double clipScale;
    double scale;
    pf::Rect drawing;
  };
  const Case cases[] = {
      {"proposed twice the view box", "width=\"200\" height=\"100\" viewBox=\"0 0 100 50\"", {0, 0, 200, 100}, 1, 2,
       {0, 0, 200, 100}},
      {"wide document in a square", "width=\"100\" height=\"50\" viewBox=\"0 0 100 50\"", {0, 0, 300, 300}, 3, 3,
       {0, 75, 300, 150}},
      {"offset rectangle", "width=\"10\" height=\"10\"", {5.25, 7, 20, 30}, 2, 2, {5, 12, 20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto svg = documentWith(c.attributes, "<rect width=\"10\" height=\"10\"/>");
    ASSERT_TRUE(svg);
    const std::optional<pf::Rect> drawing = svg->computeRectDrawingInRect(c.rect);
    ASSERT_TRUE(drawing);
    EXPECT_DOUBLE_EQ(svg->clipScale(), c.clipScale);
    EXPECT_DOUBLE_EQ(svg->scale(), c.scale);
    EXPECT_EQ(*drawing, c.drawing);
  }
}

TEST(ODSVGDrawing, AnEmptyRectangleDrawsNothingAndSaysSo)
{
  const auto svg = documentWith("width=\"10\" height=\"10\"", "<rect width=\"10\" height=\"10\" fill=\"red\"/>");
  ASSERT_TRUE(svg);
  std::optional<pf::Surface> surface = pf::Surface::bitmap(10, 10);
  pf::DrawingContext context(*surface);
  ODSVGError error;
  EXPECT_FALSE(svg->drawInRect(context, pf::Rect(0, 0, 0, 10), &error));
  EXPECT_EQ(error.code, ODSVGError::kCannotDraw);
  EXPECT_EQ(context.transform(), pf::AffineTransform());
  EXPECT_EQ(surface->bitmap()->pixel(5, 5).alpha, 0);
}

TEST(ODSVGDrawing, AViewBoxOriginShiftsTheContent)
{
  // The red square at (50, 50) of the view box is the page's top-left quarter.
  const auto svg = documentWith("width=\"100\" height=\"100\" viewBox=\"50 50 100 100\"",
                                "<rect x=\"50\" y=\"50\" width=\"50\" height=\"50\" fill=\"red\"/>");
  ASSERT_TRUE(svg);
  const std::optional<pf::Image> image = svg->imageWithSize(pf::Size(100, 100));
  ASSERT_TRUE(image && image->bitmap());
  EXPECT_EQ(image->bitmap()->pixel(25, 25), (pf::Bitmap::Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(image->bitmap()->pixel(75, 75).alpha, 0);
}

TEST(ODSVGPdf, OnePageOfTheViewBoxSize)
{
  const auto svg = documentWith("width=\"120\" height=\"60\"", "<circle cx=\"60\" cy=\"30\" r=\"20\" fill=\"blue\"/>");
  ASSERT_TRUE(svg);
  const std::vector<std::uint8_t> data = svg->PDFData();
  const std::shared_ptr<const pf::PdfDocument> pdf = pf::PdfDocument::fromData(data);
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->pageCount(), 1);
  EXPECT_EQ(pdf->pageSize(0), pf::Size(120, 60));
  const std::optional<pf::Image> image = svg->pdfImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), pf::Size(120, 60));
  // Vector mode is switched off again: the layers keep their masks.
  EXPECT_FALSE(svg->layer()->convertMasksToPaths());
}

// A PDF page writes a repeating gradient as one function per repeat: of fifty page-size shapes
// filled with a gradient repeating half a million times across each, the first two are written
// as they are and the others, past the page's budget, as their mean colour (logged once), so
// that the page is hardly larger than the page of two; a gradient repeating ten times across the
// page keeps its stripes.
TEST(ODSVGPdf, GradientsRepeatingPastThePagesBudgetAreDrawnAsTheirMeanColour)
{
  const auto pdfOf = [](const std::string& text, int meanColourLines) {
    testsupport::LogCapture log;
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(text);
    EXPECT_TRUE(svg) << (log.lines().empty() ? std::string() : log.lines().back());
    std::vector<std::uint8_t> data = svg ? svg->PDFData() : std::vector<std::uint8_t>();
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("mean colour") != std::string::npos; }),
              meanColourLines);
    return data;
  };
  const std::vector<std::uint8_t> two = pdfOf(hostile::repeatingGradients(2, "2e-3"), 0);
  const std::vector<std::uint8_t> fifty = pdfOf(hostile::repeatingGradients(50, "2e-3"), 1);
  EXPECT_GT(two.size(), std::size_t{1'000'000});
  EXPECT_LT(fifty.size(), two.size() + 100'000);
  ASSERT_TRUE(pf::PdfDocument::fromData(fifty));

  const std::shared_ptr<const pf::PdfDocument> stripes =
      pf::PdfDocument::fromData(pdfOf(hostile::repeatingGradients(1, "100"), 0));
  ASSERT_TRUE(stripes);
  auto pixels = pf::Surface::bitmap(1000, 1000);
  {
    pf::DrawingContext context(*pixels);
    context.setTransform({1, 0, 0, -1, 0, 1000});
    context.drawPdfPage(*stripes, 0, {0, 0, 1000, 1000}, 1.0);
  }
  // Both ends of the ramp show along a row.
  int reddest = 0;
  int bluest = 0;
  for (int x = 0; x < 1000; ++x) {
    const pf::Bitmap::Rgba8 pixel = pixels->bitmap()->pixel(x, 500);
    reddest = std::max(reddest, int(pixel.red));
    bluest = std::max(bluest, int(pixel.blue));
  }
  EXPECT_GT(reddest, 240);
  EXPECT_GT(bluest, 240);
}

TEST(ODSVGOverrides, ReplaceFillsAndStrokesAndRebuildTheTree)
{
  const auto svg = documentWith(
      "width=\"100\" height=\"100\"",
      "<rect width=\"40\" height=\"40\" fill=\"red\" stroke=\"blue\"/>"
      "<rect x=\"50\" width=\"40\" height=\"40\" fill=\"none\"/>");
  ASSERT_TRUE(svg);
  const auto colors = [&] {
    std::vector<std::string> names;
    for (const pf::Color& color : svg->visibleColors()) {
      names.push_back(color.description());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const pf::Color red = pf::Color::rgb(1, 0, 0);
  const pf::Color blue = pf::Color::rgb(0, 0, 1);
  const pf::Color green = pf::Color::rgb(0, 1, 0);
  std::vector<std::string> expected = {red.description(), blue.description()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(colors(), expected);

  const std::shared_ptr<ODSVGLayer> before = svg->layer();
  svg->setFillColor(green);
  EXPECT_NE(svg->layer(), before);
  // The transparent fill stays transparent; the red one takes the override.
  expected = {green.description(), blue.description()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(colors(), expected);

  svg->setFillColor(std::nullopt);
  svg->replaceColor(red, green);
  EXPECT_EQ(colors(), expected);
  // Removing replacements takes effect only when the tree is built again.
  svg->removeAllReplacementColors();
  EXPECT_EQ(colors(), expected);
  svg->setStrokeWidth(2);
  expected = {red.description(), blue.description()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(colors(), expected);
}

TEST(ODSVGLayers, MaskModeAndWalks)
{
  ODSVGGroupLayer root;
  auto child = std::make_shared<ODSVGGroupLayer>();
  auto leaf = std::make_shared<ODSVGShapeLayer>();
  auto mask = std::make_shared<ODSVGShapeLayer>();
  child->addSublayer(leaf);
  root.addSublayer(child);
  child->setMask(mask);
  EXPECT_TRUE(ODSVGLayer::deepestSublayersOfLayer(*leaf).empty());
  EXPECT_EQ(ODSVGLayer::deepestSublayersOfLayer(root), std::vector<ODSVGLayer*>{leaf.get()});

  int masksSeen = 0;
  ODSVGLayer::recursivelyWalkLayer(root, [&](ODSVGLayer& layer, bool isMask) {
    masksSeen += isMask ? 1 : 0;
    layer.setConvertMasksToPaths(true);
  });
  // Switching the mode on moved the mask aside before the walk looked for it.
  EXPECT_EQ(masksSeen, 0);
  EXPECT_EQ(child->mask(), nullptr);
  child->setConvertMasksToPaths(true);
  child->setConvertMasksToPaths(false);
  EXPECT_EQ(child->mask(), mask);
  EXPECT_EQ(leaf->mask(), nullptr);
}

TEST(ODSVGLayers, GeometryPlacesContentAndFramesFollow)
{
  ODSVGShapeLayer layer;
  layer.setFrame(pf::Rect(10, 20, 30, 40));
  EXPECT_EQ(layer.geometryTransform().apply(pf::Point(0, 0)), pf::Point(10, 20));
  EXPECT_EQ(layer.frame(), pf::Rect(10, 20, 30, 40));
  // A flip about the centre keeps the frame.
  layer.setAffineTransform(pf::AffineTransform::scaling(1, -1));
  EXPECT_EQ(layer.frame(), pf::Rect(10, 20, 30, 40));
  EXPECT_EQ(layer.geometryTransform().apply(pf::Point(0, 0)), pf::Point(10, 60));
}

}  // namespace

TEST(ODSVGLayers, AShapeGivenOnlyAStrokeColourDrawsTheDefaultStroke)
{
  // An open corner on pixel centres: a stroke 1 wide, butt caps and mitred joins.
  ODSVGShapeLayer layer;
  layer.setPath(pf::Path().moveTo(pf::Point(2.5, 2.5)).lineTo(pf::Point(8.5, 2.5)).lineTo(pf::Point(8.5, 8.5)));
  layer.setFillColor(std::nullopt);
  layer.setStrokeColor(pf::Color::black());
  std::optional<pf::Surface> surface = pf::Surface::bitmap(12, 12);
  ASSERT_TRUE(surface);
  {
    pf::DrawingContext context(*surface);
    layer.renderInContext(context);
  }
  struct Expected {
    int x, y, alpha;
    const char* why;
  };
  const Expected expected[] = {
      {5, 2, 255, "inside the stroke"},       {5, 1, 0, "above a stroke 1 wide"},
      {5, 3, 0, "below a stroke 1 wide"},     {2, 2, 128, "a butt cap ends at the start point"},
      {1, 2, 0, "nothing before the start"},  {8, 2, 255, "the mitred corner fills the pixel"},
  };
  for (const Expected& e : expected) {
    EXPECT_NEAR(surface->bitmap()->pixel(e.x, e.y).alpha, e.alpha, 3) << e.why;
  }
}

TEST(ODSVGLayers, AGroupOfManyShapesHoldsNoSpareRoomForSublayers)
{
  // A document's layers stay in memory for as long as it is shown: five shapes take five places.
  std::string shapes;
  for (int i = 0; i < 5; ++i) {
    shapes += "<rect x=\"" + std::to_string(i) + "\" width=\"1\" height=\"1\"/>";
  }
  const auto svg = documentWith("width=\"10\" height=\"10\"", "<g>" + shapes + "</g>");
  ASSERT_TRUE(svg);
  std::shared_ptr<const ODSVGLayer> layer = svg->layer();
  while (layer && layer->sublayers().size() == 1) {
    layer = layer->sublayers().front();
  }
  ASSERT_TRUE(layer);
  ASSERT_EQ(layer->sublayers().size(), 5u);
  EXPECT_EQ(layer->sublayers().capacity(), 5u);
}

namespace {

// `count` objects of `size` units on a page 1000 wide, each with a mask of its own that shows
// it through a white shape of its size (as an editor writes a mask per object).
std::string maskPerObject(int count, int size)
{
  std::string body;
  for (int i = 0; i < count; ++i) {
    const std::string box = pf::format("x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"", i % 30 * 33, i / 30 * 33,
                                       size, size);
    body += pf::format("<mask id=\"m%d\"><rect %@ fill=\"#ccc\"/></mask><rect %@ fill=\"blue\" mask=\"url(#m%d)\"/>",
                       i, box, box, i);
  }
  return body;
}

// Masks and clip paths are priced by the pixels their offscreen groups take, added up over the
// fan-out: a small file whose masks would take thousands of pages' worth is refused when read,
// with its reason in the error and the log; ordinary masks and clips are read and cost what
// they cover (at 300 pixels an inch, or 1,024 pixels along a small page's longer side).
TEST(ODSVGMaskCost, FanOutsAreRefusedAndOrdinaryMasksCostTheirArea)
{
  const auto largePage = [](const std::string& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\">" + body + "</svg>";
  };
  std::string axisClips;  // a plotting library's clip per artist: one rectangle each, drawn as a clip
  for (int i = 0; i < 500; ++i) {
    axisClips += pf::format("<clipPath id=\"c%d\"><rect width=\"800\" height=\"800\"/></clipPath>"
                            "<path d=\"M0 0 L900 900\" stroke=\"black\" clip-path=\"url(#c%d)\"/>",
                            i, i);
  }
  std::string pageMasks;  // two masks the size of the page
  for (int i = 0; i < 2; ++i) {
    pageMasks += pf::format("<mask id=\"p%d\"><rect width=\"1000\" height=\"1000\" fill=\"#888\"/></mask>"
                            "<rect width=\"1000\" height=\"1000\" fill=\"red\" mask=\"url(#p%d)\"/>",
                            i, i);
  }
  // Ten shapes filled with a pattern whose tile holds a fan-out of masks 5 deep: each shape draws
  // the tile's 31 groups of 100 x 100 units again.
  std::string fanOutInPattern = "<defs><pattern id=\"t\" width=\"100\" height=\"100\" patternUnits=\"userSpaceOnUse\">";
  for (int k = 0; k < 5; ++k) {
    const std::string next = k + 1 < 5 ? pf::format(" mask=\"url(#m%d)\"", k + 1) : std::string();
    fanOutInPattern += pf::format("<mask id=\"m%d\"><rect width=\"100\" height=\"100\" fill=\"white\"%@/>"
                                  "<rect x=\"1\" width=\"100\" height=\"100\" fill=\"white\"%@/></mask>",
                                  k, next, next);
  }
  fanOutInPattern += "<rect width=\"100\" height=\"100\" fill=\"red\" mask=\"url(#m0)\"/></pattern></defs>";
  for (int i = 0; i < 10; ++i) {
    fanOutInPattern += pf::format("<rect x=\"%d\" width=\"100\" height=\"100\" fill=\"url(#t)\"/>", i * 100);
  }
  const double smallPage = 1024.0 * 1024.0;  // a page 100 units wide, at 1,024 pixels along it
  const double inch = 300.0 / 72.0;          // pixels a unit on a large page
  const struct {
    const char* label;
    std::string text;
    std::optional<double> pixels;  // nullopt: refused
  } cases[] = {
      {"masks fanning out 13 deep", hostile::maskFanOut(13), std::nullopt},
      {"clip paths of two shapes fanning out 6 deep", hostile::maskFanOut(6, true), std::nullopt},
      {"masks fanning out 5 deep", hostile::maskFanOut(5), 31 * smallPage},
      {"300 objects with a mask each", largePage(maskPerObject(300, 30)), 300 * 30.0 * 30.0 * inch * inch},
      {"2 masks the size of a large page, each as large as a luminance mask gets", largePage(pageMasks),
       2 * pf::DrawingContext::kMaxLuminanceMaskPixels},
      {"500 clip paths of one rectangle", largePage(axisClips), 0.0},
      {"ten shapes filled with a pattern of masks 5 deep", largePage(fanOutInPattern), std::nullopt},
      {"one shape filled with it", largePage(fanOutInPattern.substr(0, fanOutInPattern.find("</defs>") + 7) +
                                            "<rect width=\"100\" height=\"100\" fill=\"url(#t)\"/>"),
       31 * 100.0 * 100.0 * inch * inch + 417.0 * 417.0 * ODSVGLayer::kTilePixelShare},
      // A bitmap draws each pattern layer's tile into pixels of its own, at the size it shows
      // (100 units: 417 pixels a side), a small one laid out 7 x 7 times into 256 pixels or more.
      {"a shape filled with a pattern of 10-unit tiles",
       largePage("<defs><pattern id=\"s\" width=\"10\" height=\"10\" patternUnits=\"userSpaceOnUse\">"
                 "<circle cx=\"5\" cy=\"5\" r=\"4\"/></pattern></defs><rect width=\"500\" height=\"500\" fill=\"url(#s)\"/>"),
       42.0 * 42.0 * (1 + 7 * 7) * ODSVGLayer::kTilePixelShare},
      {"patterns of shapes filled with patterns, 4 deep, 10 shapes each", hostile::patternFanOut(4, 10), std::nullopt},
      {"patterns of shapes filled with patterns, 2 deep, 25 shapes each", hostile::patternFanOut(2, 25), std::nullopt},
      {"translucent groups fanning out 4 deep, 10 copies each", hostile::translucentGroupFanOut(4, 10), std::nullopt},
      {"translucent groups 2 deep, 2 copies each", hostile::translucentGroupFanOut(2, 2), 6 * smallPage},
      {"a translucent group of two shapes, cut to what they draw",
       largePage("<g opacity=\"0.5\"><rect x=\"10\" y=\"10\" width=\"30\" height=\"30\"/>"
                 "<rect x=\"20\" y=\"20\" width=\"30\" height=\"30\"/></g>"),
       40.0 * 40.0 * 1.024 * 1.024},
      {"50 translucent groups the size of an A4 page (bitmap pixels, not a PDF's)",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"595\" height=\"842\">" +
           [] {
             std::string groups;
             for (int i = 0; i < 50; ++i) {
               groups += "<g opacity=\"0.9\"><rect width=\"595\" height=\"842\" fill=\"red\"/><circle r=\"5\"/></g>";
             }
             return groups;
           }() + "</svg>",
       50 * 595.0 * 842.0 * (1024.0 / 842.0) * (1024.0 / 842.0)},
      {"a translucent shape, drawn without a group", largePage("<rect width=\"900\" height=\"900\" opacity=\"0.5\"/>"),
       0.0},
  };
  const std::string reason = "this SVG's masks, clip paths, patterns and translucent groups would take more than 40,000,000 pixels to draw";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::LogCapture log;
    ODSVGError error;
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(c.text, &error);
    if (!c.pixels) {
      EXPECT_EQ(svg, nullptr);
      EXPECT_EQ(error.code, ODSVGError::kBuildFailed);
      EXPECT_EQ(error.reason, reason);
      EXPECT_EQ(log.countContaining("Error, ODSVG stopped reading: " + reason), 1);
      continue;
    }
    ASSERT_TRUE(svg);
    EXPECT_NEAR(svg->maskPixels(), *c.pixels, 1e-6 * *c.pixels);
    EXPECT_EQ(log.countContaining("stopped reading"), 0);
  }
}

// A vector page records a masked group's content and mask, and turns a luminance mask's
// recording into pixels by replaying it: each masked group in it replays its own recordings, and
// each level of them nested deeper three times over. Such replays are priced on a PDF page of the
// view box (a point a unit, 300 pixels an inch), and a document whose replays pass the limit is
// refused; masks a page writes as vectors (alpha masks, outside any luminance mask) replay nothing.
TEST(ODSVGMaskCost, MasksNestedInALuminanceMaskArePricedByWhatAPdfPageReplays)
{
  const auto largePage = [](const std::string& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\">" + body + "</svg>";
  };
  // A clip path of two shapes (so drawn through a group) over a group 200 x 100 units, with `inner`
  // inside the group.
  const auto clipped = [](const std::string& id, const std::string& inner) {
    return "<clipPath id=\"" + id + "\"><rect width=\"100\" height=\"100\"/><rect x=\"100\" width=\"100\" height=\"100\"/>"
           "</clipPath><g clip-path=\"url(#" + id + ")\"><rect width=\"300\" height=\"300\" fill=\"white\"/>" + inner +
           "</g>";
  };
  const double inch = 300.0 / 72.0;
  const double clippedPixels = 200.0 * 100.0 * inch * inch;
  const struct {
    const char* label;
    std::string text;
    std::optional<double> pixels;  // nullopt: refused
  } cases[] = {
      {"a clip path and mask chain 9 deep", hostile::clipAndMaskChain(9), std::nullopt},
      {"a clip path and mask chain 12 deep on a page 1000 units wide", hostile::clipAndMaskChain(12, 1000), std::nullopt},
      {"a luminance mask holding a clipped group",
       largePage("<mask id=\"m\">" + clipped("c", "") + "</mask><rect width=\"900\" height=\"900\" mask=\"url(#m)\"/>"),
       3.0 * clippedPixels},
      {"a luminance mask holding a clipped group inside another",
       largePage("<mask id=\"m\">" + clipped("c", clipped("d", "")) +
                 "</mask><rect width=\"900\" height=\"900\" mask=\"url(#m)\"/>"),
       (3.0 + 9.0) * clippedPixels},
      {"the clipped groups without the mask", largePage(clipped("c", clipped("d", ""))), 0.0},
      {"a mask of alpha holding them", largePage("<mask id=\"m\" mask-type=\"alpha\">" + clipped("c", clipped("d", "")) +
                                                 "</mask><rect width=\"900\" height=\"900\" mask=\"url(#m)\"/>"),
       0.0},
  };
  const std::string reason = "this SVG nests its masks and clip paths too deeply for a PDF page: they would take more "
                             "than 200,000,000 pixels to draw there";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::LogCapture log;
    ODSVGError error;
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(c.text, &error);
    if (!c.pixels) {
      EXPECT_EQ(svg, nullptr);
      EXPECT_EQ(error.code, ODSVGError::kBuildFailed);
      EXPECT_EQ(error.reason, reason);
      EXPECT_EQ(log.countContaining("Error, ODSVG stopped reading: " + reason), 1);
      continue;
    }
    ASSERT_TRUE(svg);
    EXPECT_NEAR(svg->replayedMaskPixels(), *c.pixels, 1e-6 * *c.pixels);
    EXPECT_EQ(log.countContaining("stopped reading"), 0);
  }
}

// A layer tree built with the pixel limit: how many layers it made, whether it stopped on the
// limit and what it priced, beside the price of the tree built whole without one.
struct PricedBuild {
  std::size_t layers = 0;
  bool stopped = false;
  double priced = 0.0;
  std::size_t wholeLayers = 0;
  double wholePrice = 0.0;
};

PricedBuild buildPriced(const std::string& text)
{
  ODSVGError error;
  const std::shared_ptr<ODSVGParser> root = ODSVGParser::initWithSVGString(text, &error);
  EXPECT_TRUE(root) << error.reason;
  if (!root) {
    return {};
  }
  const pf::Rect visible = root->viewBox();
  const double longerSide = std::max(visible.width(), visible.height());
  const double pixelsPerUnit = std::max(300.0 / 72.0, 1024.0 / longerSide);
  const double maxGroup = pf::DrawingContext::kMaxLuminanceMaskPixels;
  const ODSVGTransactionGuard transaction;
  PricedBuild result;
  ODSVGLayerTree limited;
  limited.setViewBox(visible);
  limited.setPixelLimit(visible, pixelsPerUnit, maxGroup, 1024.0 / longerSide, pf::limits::kSvgMaskPixels);
  limited.layerForNode(root);
  result.layers = limited.layerCount();
  result.stopped = limited.pixelLimitPassed();
  result.priced = limited.pricedPixels();
  ODSVGLayerTree whole;
  whole.setViewBox(visible);
  const std::shared_ptr<ODSVGLayer> layer = whole.layerForNode(root);
  result.wholeLayers = whole.layerCount();
  result.wholePrice = layer ? ODSVGLayer::maskGroupPixels(*layer, visible, pixelsPerUnit, maxGroup, 1024.0 / longerSide)
                            : 0.0;
  return result;
}

// The text with its body (what follows the definitions) inside `open` and `close`.
std::string bodyInside(const std::string& text, const std::string& open, const std::string& close)
{
  const std::size_t body = text.find("</defs>") + 7;
  return text.substr(0, body) + open + text.substr(body, text.size() - body - 6) + close + "</svg>";
}

// The tree prices its groups as it is built and stops once they pass the limit, so that a
// refused fan-out costs layers in proportion to the limit, not to its copies; what it prices
// never passes the whole tree's price (hidden, clear or shrunk copies, clip paths that lose
// their opacities), and a tree under the limit is built whole.
// An EPS page has no translucency: each translucent group becomes a fallback image there, made
// again for every group nested in it. Past what drawTreeAsPicture keeps its own groups to, the
// document is drawn as one picture and the page is asked for no group; a few translucent groups
// stay vector. An outline pass (opacity not applied) makes no group and no picture. Copies
// nested with nothing beside them pass their opacities down to the innermost: one group.
TEST(ODSVGMaskCost, NestedTranslucentGroupsOnAPostScriptPageAreDrawnAsOnePicture)
{
  const auto nestedCopies = [](int depth, bool besideAShape) {
    std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                       R"(width="200" height="200" viewBox="0 0 200 200"><defs>)";
    for (int level = 0; level < depth; ++level) {
      text += "<g id=\"u" + std::to_string(level) + "\"><use xlink:href=\"#u" + std::to_string(level + 1) +
              "\" opacity=\".99\"/>" +
              (besideAShape ? R"(<rect x="20" y="20" width="5" height="5" fill="green"/>)" : "") + "</g>";
    }
    return text + "<g id=\"u" + std::to_string(depth) +
           R"("><rect x="10" y="10" width="100" height="80" fill="red" stroke="blue" stroke-width="3"/></g>)"
           R"(</defs><use xlink:href="#u0"/></svg>)";
  };
  const struct {
    const char* label;
    int depth;
    bool besideAShape;
    bool appliesOpacity;
    std::size_t groupsOnPage;
    bool picture;
  } cases[] = {
      {"90 nested translucent copies, each beside a shape", 90, true, true, 0, true},
      {"3 of them", 3, true, true, 3, false},
      {"90, for the outlines only", 90, true, false, 0, false},
      {"90 nested translucent copies of one shape alone", 90, false, true, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(nestedCopies(c.depth, c.besideAShape));
    ASSERT_TRUE(svg);
    std::optional<pf::Surface> page = pf::Surface::eps({200, 200});
    ASSERT_TRUE(page);
    testsupport::LogCapture log;
    std::size_t groups = 0;
    {
      pf::DrawingContext context(*page);
      context.setAppliesOpacity(c.appliesOpacity);
      ASSERT_TRUE(svg->drawInRect(context, pf::Rect(0, 0, 200, 200)));
      groups = context.groupsMade();
    }
    EXPECT_EQ(groups, c.groupsOnPage);
    EXPECT_EQ(log.countContaining("drew an svg as a picture on a PostScript page"), c.picture ? 1 : 0);
    EXPECT_TRUE(page->finish());
  }
}

// The picture of a whole tree on a PostScript page is drawn at the page's fallback resolution, as
// the page draws its own pictures: on a page of 1000 points a side, 221 pixels an inch (at most
// 9 million pixels), not 300 within the luminance mask's 16 million (a 1 KB gear masked by its
// holes took 3.8 s to write as such an EPS, 1.5 s now).
TEST(ODSVGMaskCost, APictureOfTheTreeOnAPostScriptPageHoldsThePagesFallbackPixels)
{
  // A square with a hole that a luminance mask cuts.
  const std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">)"
                           R"(<mask id="hole"><rect width="100" height="100" fill="#fff"/>)"
                           R"(<circle cx="50" cy="50" r="20" fill="#000"/></mask>)"
                           R"svg(<g mask="url(#hole)"><rect x="10" y="10" width="80" height="80" fill="teal"/></g>)svg"
                           "</svg>";
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(text);
  ASSERT_TRUE(svg);
  std::optional<pf::Surface> page = pf::Surface::eps({1000, 1000});
  ASSERT_TRUE(page);
  testsupport::LogCapture log;
  const std::size_t before = pf::Bitmap::liveBytes();
  pf::Bitmap::resetPeakLiveBytes();
  {
    pf::DrawingContext context(*page);
    ASSERT_TRUE(svg->drawInRect(context, pf::Rect(0, 0, 1000, 1000)));
  }
  EXPECT_EQ(log.countContaining("drew an svg as a picture on a PostScript page"), 1);
  EXPECT_LE(static_cast<double>(pf::Bitmap::peakLiveBytes() - before), pf::limits::kPageFallbackPixels * 4 * 1.01);
  EXPECT_TRUE(page->finish());
}

// A PostScript page turns each translucent drawing into a picture of its box, drawing the page
// again for each piece of the area those boxes cover: 10,000 translucent dots took 6 s. Thousands
// of translucent shapes side by side go there as one group, which is one picture and looks the
// same (read back, as the PDF page of the same shapes); a blend mode, fewer translucent shapes (a
// picture of the group's whole box costs more than the pieces then) or a page that keeps
// translucency leave them as they were.
TEST(ODSVGMaskCost, ManyTranslucentShapesOnAPostScriptPageAreGatheredIntoOnePicture)
{
  // Of each three dots, `opaqueOfThree` are opaque.
  const auto dots = [](int count, int opaqueOfThree, bool oneBlended) {
    std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" width="96" height="96">)"
                       R"(<rect x="30" y="0" width="20" height="96" fill="navy"/>)";
    for (int i = 0; i < count; ++i) {
      const bool opaque = i % 3 < opaqueOfThree;
      text += pf::format("<circle cx=\"%d\" cy=\"%d\" r=\"3\" fill=\"#%06x\" fill-opacity=\"%s\"%s/>",
                         (i * 37) % 90 + 3, (i * 53) % 90 + 3, static_cast<int>((static_cast<unsigned>(i) * 0x3a5f1du) & 0xffffffu),
                         opaque ? "1" : "0.6",
                         oneBlended && i == 7 ? " style=\"mix-blend-mode:multiply\"" : "");
    }
    return text + "</svg>";
  };
  const struct {
    const char* label;
    std::string text;
    std::size_t groups;
  } cases[] = {
      {"5,000 translucent dots", dots(5000, 0, false), 1},
      {"7,000 dots, one in three opaque", dots(7000, 1, false), 1},
      {"7,000 dots, two in three opaque", dots(7000, 2, false), 0},
      {"5,000 translucent dots, one of them multiplied", dots(5000, 0, true), 0},
      {"2,000 translucent dots", dots(2000, 0, false), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(c.text);
    ASSERT_TRUE(svg);
    std::size_t groups = 0;
    std::optional<pf::Surface> eps = pf::Surface::eps({96, 96});
    {
      pf::DrawingContext context(*eps);
      ASSERT_TRUE(svg->drawInRect(context, pf::Rect(0, 0, 96, 96)));
      groups = context.groupsMade();
    }
    EXPECT_EQ(groups, c.groups);
    ASSERT_TRUE(eps->finish());
    const std::string bytes(eps->data().begin(), eps->data().end());
    std::size_t pictures = 0;
    for (std::size_t at = bytes.find("% Fallback Image"); at != std::string::npos;
         at = bytes.find("% Fallback Image", at + 1)) {
      ++pictures;
    }
    if (c.groups == 1) {
      EXPECT_EQ(pictures, 1u);
    }
    std::optional<pf::Surface> pdf = pf::Surface::pdf({96, 96});
    {
      pf::DrawingContext context(*pdf);
      ASSERT_TRUE(svg->drawInRect(context, pf::Rect(0, 0, 96, 96)));
      EXPECT_EQ(context.groupsMade(), 0u) << "a PDF page keeps translucency";
    }
    ASSERT_TRUE(pdf->finish());
    if (!pf::Ghostscript::isAvailable()) {
      continue;
    }
    // Read back, the EPS page shows what the PDF page shows.
    const auto readBack = [](const std::vector<std::uint8_t>& data) {
      pf::Surface picture = *pf::Surface::bitmap(96, 96);
      testsupport::drawPdfPageOnWhite(data, picture);
      return picture;
    };
    const std::optional<std::vector<std::uint8_t>> converted = pf::Ghostscript::convertEpsToPdf(eps->data());
    ASSERT_TRUE(converted);
    const pf::Surface fromEps = readBack(*converted);
    const pf::Surface fromPdf = readBack(pdf->data());
    // Thousands of dots on a small page: each pixel lies under a dozen, and the two readers round
    // each dot apart (a picture at 300 pixels an inch read back at 72 further still), so the pages
    // are compared on average.
    const double difference = testsupport::pictureDifference(fromEps, fromPdf).mean;
    // (The group composited at 0.7 instead differs by 17.)
    EXPECT_LE(difference, 5.0);
  }
  if (!pf::Ghostscript::isAvailable()) {
    GTEST_SKIP() << "gs is not installed: the pages were not read back";
  }
}

// One clip path of 600 points named by 300 shapes: every shape's clip layer held a copy of its
// path (a 6,000-point clip named by 2,000 squares took 200 MB). The layers of one path node share
// one path, and the shapes are drawn as with copies of their own.
TEST(ODSVGMaskCost, TheLayersOfOneClipPathNamedByManyShapesShareItsPath)
{
  std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><clipPath id="c"><polygon points=")";
  for (int i = 0; i < 600; ++i) {
    const double angle = 2.0 * std::numbers::pi * i / 600;
    text += pf::format("%g,%g ", 50 + (30 + 8 * std::sin(7 * angle)) * std::cos(angle),
                       50 + (30 + 8 * std::sin(7 * angle)) * std::sin(angle));
  }
  text += "\"/></clipPath>";
  for (int i = 0; i < 300; ++i) {
    text += pf::format(R"svg(<rect x="%d" y="%d" width="6" height="6" fill="blue" clip-path="url(#c)"/>)svg", (i * 7) % 94,
                       (i * 13) % 94);
  }
  text += "</svg>";
  ODSVGError error;
  const std::shared_ptr<ODSVGParser> root = ODSVGParser::initWithSVGString(text, &error);
  ASSERT_TRUE(root) << error.reason;
  const ODSVGTransactionGuard transaction;
  ODSVGLayerTree tree;
  tree.setViewBox(root->viewBox());
  const std::shared_ptr<ODSVGLayer> layer = tree.layerForNode(root);
  ASSERT_TRUE(layer);
  std::set<const pf::Path*> clipPaths;
  std::size_t clipLayers = 0;
  const std::function<void(const ODSVGLayer&)> walk = [&](const ODSVGLayer& each) {
    if (const auto* shape = dynamic_cast<const ODSVGShapeLayer*>(&each); shape && shape->path().elementCount() > 500) {
      clipPaths.insert(shape->sharedPath().get());
      ++clipLayers;
    }
    for (const auto& sublayer : each.sublayers()) {
      walk(*sublayer);
    }
    for (const auto* other : {each.mask().get(), each.maskingLayer().get()}) {
      if (other != nullptr) {
        walk(*other);
      }
    }
  };
  walk(*layer);
  EXPECT_EQ(clipLayers, 300u);
  EXPECT_EQ(clipPaths.size(), 1u);

  // Drawn, each square shows where the clip lets it through.
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(text);
  ASSERT_TRUE(svg);
  std::optional<pf::Surface> surface = pf::Surface::bitmap(100, 100);
  {
    pf::DrawingContext context(*surface);
    ASSERT_TRUE(svg->drawInRect(context, {0, 0, 100, 100}));
  }
  const pf::Bitmap& bitmap = *surface->bitmap();
  EXPECT_EQ(bitmap.pixel(20, 53).alpha, 0) << "within the clip, where no square lies";
  EXPECT_EQ(bitmap.pixel(3, 3).alpha, 0) << "a square outside the clip";
  EXPECT_EQ(bitmap.pixel(25, 60).blue, 255) << "a square inside it";
  EXPECT_EQ(bitmap.pixel(25, 60).alpha, 255);
}

// A PostScript page has no masks: it turns a masked group into pixels, replaying its content and
// its mask, and each replay replays the masked groups nested in them again. Groups that each clip
// and mask by the next, 12 deep, took 4 s on an EPS page of 32 points (found by fuzzing), where a
// PDF page writes the masks as they are. Such a nest on a PostScript page is drawn as one picture.
TEST(ODSVGMaskCost, MasksNestedDeepOnAPostScriptPageAreDrawnAsOnePicture)
{
  const auto chain = [](int depth) {
    std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><defs>)";
    for (int level = 0; level < depth; ++level) {
      text += pf::format(R"svg(<g id="e%d" clip-path="url(#e%d)" mask="url(#e%d)"><rect width="50" height="50"/></g>)svg",
                         level, level + 1, level + 1);
    }
    return text + pf::format(R"svg(<g id="e%d"><rect width="50" height="50"/></g></defs>)svg", depth) +
           R"svg(<g clip-path="url(#e0)"><rect width="100" height="100" fill="red"/></g></svg>)svg";
  };
  const struct {
    const char* label;
    int depth;
    bool postScript;
    bool picture;
  } cases[] = {
      {"12 deep on an EPS page", 12, true, true},
      {"12 deep on a PDF page", 12, false, false},
      {"2 deep on an EPS page", 2, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(chain(c.depth));
    ASSERT_TRUE(svg);
    testsupport::LogCapture log;
    std::optional<pf::Surface> page = c.postScript ? pf::Surface::eps({32, 32}) : pf::Surface::pdf({32, 32});
    {
      pf::DrawingContext context(*page);
      ASSERT_TRUE(svg->drawInRect(context, pf::Rect(0, 0, 32, 32)));
    }
    EXPECT_TRUE(page->finish());
    EXPECT_EQ(log.countContaining("drew an svg as a picture on a vector page"), c.picture ? 1 : 0);
  }
}

TEST(ODSVGMaskCost, TheTreeStopsBuildingOnceItsGroupsPassTheLimit)
{
  const std::string fanOut = hostile::translucentGroupFanOut(4, 10);
  const auto around = bodyInside;
  const std::string smallFanOut = hostile::translucentGroupFanOut(3, 10);
  const std::size_t defsEnd = smallFanOut.find("</defs>");
  const std::string fanOutAsClip = smallFanOut.substr(0, defsEnd) + "<clipPath id=\"c\"><use xlink:href=\"#g2\"/>" +
                                   "</clipPath></defs><rect width=\"100\" height=\"100\" clip-path=\"url(#c)\"/></svg>";
  const struct {
    const char* label;
    std::string text;
    bool refused;
  } cases[] = {
      {"translucent groups fanning out 4 deep, 10 copies each", fanOut, true},
      {"masks fanning out 6 deep", hostile::maskFanOut(6), true},
      {"translucent groups 2 deep, 2 copies each", hostile::translucentGroupFanOut(2, 2), false},
      {"the fan-out inside a clear group", around(fanOut, "<g opacity=\"0\">", "</g>"), false},
      {"the fan-out inside a hidden group", around(fanOut, "<g visibility=\"hidden\">", "</g>"), false},
      {"the fan-out shrunk to a hundredth", around(fanOut, "<g transform=\"scale(0.01)\">", "</g>"), false},
      {"the fan-out moved off the page", around(fanOut, "<g transform=\"translate(500 0)\">", "</g>"), false},
      {"a smaller fan-out as a clip path", fanOutAsClip, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const PricedBuild build = buildPriced(c.text);
    EXPECT_EQ(build.wholePrice > pf::limits::kSvgMaskPixels, c.refused) << build.wholePrice;
    EXPECT_EQ(build.stopped, c.refused);
    EXPECT_LE(build.priced, build.wholePrice * (1.0 + 1e-9));
    if (c.refused) {
      EXPECT_LE(build.layers, std::max<std::size_t>(build.wholeLayers / 10, 1000));
    } else {
      EXPECT_EQ(build.layers, build.wholeLayers);
    }
  }
  // Everything priced as it was built: the same sum as the whole tree's.
  const PricedBuild plain = buildPriced(hostile::translucentGroupFanOut(2, 2));
  EXPECT_NEAR(plain.priced, plain.wholePrice, 1e-9 * plain.wholePrice);
  EXPECT_GT(plain.priced, 0.0);
  const PricedBuild refused = buildPriced(fanOut);
  EXPECT_GT(refused.wholeLayers, 30'000u);
  EXPECT_LT(refused.layers, 1'000u);
}

// Uses whose copies are sure to take more pixels than the limit are refused before the copies
// are read (the elements read count what was read), with the same reason; a copy the text does
// not price for sure (hidden, clear, restyled, shrunk or moved away) is read and priced whole,
// and what the reading priced is never more than the document's price.
TEST(ODSVGMaskCost, UsesAreRefusedBeforeTheirCopiesAreRead)
{
  const std::string fanOut = hostile::translucentGroupFanOut(4, 10);
  const std::size_t defsEnd = fanOut.find("</defs>");
  std::string oneUse = fanOut.substr(0, defsEnd) + "<g id=\"all\">";
  for (int i = 0; i < 10; ++i) {
    oneUse += "<use xlink:href=\"#g3\" x=\"" + std::to_string(i) + "\"/>";
  }
  oneUse += "</g></defs><g transform=\"translate(-5 0)\"><use xlink:href=\"#all\"/></g></svg>";
  const std::string reason = "this SVG's masks, clip paths, patterns and translucent groups would take more than 40,000,000 pixels to draw";
  for (const auto& [label, text] : {std::pair<const char*, std::string>{"ten uses of a fan-out", fanOut},
                                    {"one use of ten uses of it, moved", oneUse}}) {
    SCOPED_TRACE(label);
    testsupport::LogCapture log;
    ODSVGError error;
    ODSVGParser::Budget budget;
    EXPECT_EQ(ODSVG::initWithSVGString(text, &error, budget), nullptr);
    EXPECT_EQ(error.code, ODSVGError::kBuildFailed);
    EXPECT_EQ(error.reason, reason);
    EXPECT_EQ(log.countContaining("Error, ODSVG stopped reading: " + reason), 1);
    EXPECT_EQ(log.countContaining("ODSVGParser stopped reading"), 0);
    // The fan-out stands for 33,000 elements; the first copy of a top group holds 3,333.
    EXPECT_LT(budget.elements, 100u);
    EXPECT_LT(budget.referenceCost, 100u);
  }

  const std::string smallFanOut = hostile::translucentGroupFanOut(2, 2);
  const std::string pageSize = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )";
  const struct {
    const char* label;
    std::string text;
    bool pricedWhileRead;  // the reading priced all there is
  } accepted[] = {
      {"a small fan-out", smallFanOut, true},
      {"the fan-out in a clear group", bodyInside(fanOut, "<g opacity=\"0\">", "</g>"), false},
      {"the fan-out in a hidden group", bodyInside(fanOut, "<g visibility=\"hidden\">", "</g>"), false},
      {"the fan-out in a clear document", pageSize + "opacity=\"0\"" + fanOut.substr(pageSize.size() - 1), false},
      {"the fan-out shrunk", bodyInside(fanOut, "<g transform=\"scale(0.01)\">", "</g>"), false},
      {"the fan-out moved off the page", bodyInside(fanOut, "<g transform=\"translate(0 100)\">", "</g>"), false},
      {"the fan-out used clear", [&] {
         const std::string use = "<use xlink:href=\"#g3\"/>";
         std::string text = fanOut;
         for (std::size_t at = text.find(use); at != std::string::npos; at = text.find(use, at + 1)) {
           text.replace(at, use.size(), "<use xlink:href=\"#g3\" opacity=\"0\"/>");
         }
         return text;
       }(), false},
      {"the fan-out made opaque by a style sheet",
       bodyInside(fanOut, "<style>g { opacity: 1 }</style>", ""), false},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.label);
    testsupport::LogCapture log;
    ODSVGError error;
    ODSVGParser::Budget budget;
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(c.text, &error, budget);
    ASSERT_TRUE(svg) << error.reason;
    const double price = svg->maskPixels();
    EXPECT_LE(price, pf::limits::kSvgMaskPixels);
    EXPECT_LE(budget.maskPixels, price * (1.0 + 1e-9));
    if (c.pricedWhileRead) {
      EXPECT_GT(price, 0.0);
      EXPECT_NEAR(budget.maskPixels, price, 1e-9 * price);
    }
    EXPECT_EQ(log.countContaining("stopped reading"), 0);
  }
}

// What a mask draws bounds the groups it is drawn through: strokes reach as far as their miters
// can, hidden layers draw nothing, and the cut lies on whole surface units around that area.
// A stroke reaches half its width beyond its path (a square cap at a slant, a miter up to its
// limit, further): cut wider, each group of a stroked shape took twice the pixels it needs, and
// cut narrower it would lose the corners. A stroke that cuts a paint to its outline holds its
// path beyond bounds of no size: the cut follows the path.
TEST(ODSVGMaskCost, GroupsAreCutToWhatTheMaskDraws)
{
  const struct {
    const char* label;
    pf::Rect frame;                  // of the shape's bounds, holding the path (0, 0, 10, 10)
    std::optional<pf::StrokeStyle> stroke;
    pf::Rect expected;
  } cases[] = {
      {"filled only", pf::Rect(20, 30, 10, 10), std::nullopt, pf::Rect(20, 30, 10, 10)},
      {"mitered to 4", pf::Rect(20, 30, 10, 10), pf::StrokeStyle{2, pf::LineCap::Butt, pf::LineJoin::Miter, 4},
       pf::Rect(16, 26, 18, 18)},
      {"miter limit below 1", pf::Rect(20, 30, 10, 10),
       pf::StrokeStyle{2, pf::LineCap::Butt, pf::LineJoin::Miter, 0.5}, pf::Rect(19, 29, 12, 12)},
      {"round joins", pf::Rect(20, 30, 10, 10), pf::StrokeStyle{2, pf::LineCap::Round, pf::LineJoin::Round, 10},
       pf::Rect(19, 29, 12, 12)},
      {"square caps", pf::Rect(20, 30, 10, 10), pf::StrokeStyle{2, pf::LineCap::Square, pf::LineJoin::Bevel, 10},
       pf::Rect(20 - std::sqrt(2.0), 30 - std::sqrt(2.0), 10 + 2 * std::sqrt(2.0), 10 + 2 * std::sqrt(2.0))},
      {"path beyond bounds of no size", pf::Rect(5, 5, 0, 0),
       pf::StrokeStyle{2, pf::LineCap::Butt, pf::LineJoin::Round, 10}, pf::Rect(4, 4, 12, 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ODSVGGroupLayer mask;
    auto shape = std::make_shared<ODSVGShapeLayer>();
    shape->setPath(pf::Path().addRect(pf::Rect(0, 0, 10, 10)));
    shape->setFrame(c.frame);
    shape->setFillColor(pf::Color::white());
    if (c.stroke) {
      shape->setStrokeColor(pf::Color::black());
      shape->setLineWidth(c.stroke->width);
      shape->setLineCap(c.stroke->cap);
      shape->setLineJoin(c.stroke->join);
      shape->setMiterLimit(c.stroke->miterLimit);
    }
    mask.addSublayer(shape);
    const std::optional<pf::Rect> area = ODSVGLayer::drawnArea(mask);
    ASSERT_TRUE(area);
    EXPECT_NEAR(area->minX(), c.expected.minX(), 1e-9);
    EXPECT_NEAR(area->minY(), c.expected.minY(), 1e-9);
    EXPECT_NEAR(area->maxX(), c.expected.maxX(), 1e-9);
    EXPECT_NEAR(area->maxY(), c.expected.maxY(), 1e-9);
    shape->setHidden(true);
    EXPECT_EQ(ODSVGLayer::drawnArea(mask), std::nullopt);
  }
}

// Whatever a stroke draws lies within the area it is cut to: sharp miters, square caps at a
// slant, miters past their limit (bevelled), each drawn and every touched pixel checked.
TEST(ODSVGMaskCost, StrokesDrawNothingBeyondTheirDrawnArea)
{
  // A sharp spike (about 14 degrees, its miter 8.4 times the width) and a slanted open end.
  const pf::Path spike = pf::Path().moveTo({44, 90}).lineTo({50, 40}).lineTo({56, 90}).lineTo({90, 70});
  const struct {
    const char* label;
    pf::StrokeStyle stroke;
  } cases[] = {
      {"a miter within its limit", {6, pf::LineCap::Butt, pf::LineJoin::Miter, 12}},
      {"a miter past its limit", {6, pf::LineCap::Butt, pf::LineJoin::Miter, 4}},
      {"square caps", {6, pf::LineCap::Square, pf::LineJoin::Bevel, 10}},
      {"round ends", {6, pf::LineCap::Round, pf::LineJoin::Round, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto shape = std::make_shared<ODSVGShapeLayer>();
    shape->setPath(spike);
    shape->setFrame(pf::Rect(0, 0, 100, 100));
    shape->setFillColor(std::nullopt);
    shape->setStrokeColor(pf::Color::black());
    shape->setLineWidth(c.stroke.width);
    shape->setLineCap(c.stroke.cap);
    shape->setLineJoin(c.stroke.join);
    shape->setMiterLimit(c.stroke.miterLimit);
    ODSVGGroupLayer root;
    root.addSublayer(shape);
    const std::optional<pf::Rect> area = ODSVGLayer::drawnArea(root);
    ASSERT_TRUE(area);
    std::optional<pf::Surface> surface = pf::Surface::bitmap(100, 100);
    ASSERT_TRUE(surface);
    {
      pf::DrawingContext context(*surface);
      root.renderInContext(context);
    }
    const std::optional<pf::Bitmap> bitmap = std::move(*surface).takeBitmap();
    ASSERT_TRUE(bitmap);
    int outside = 0;
    for (int y = 0; y < bitmap->height(); ++y) {
      for (int x = 0; x < bitmap->width(); ++x) {
        // A touched pixel lies within the area widened by one unit of antialiasing.
        const bool within = x + 1 >= area->minX() - 1 && x <= area->maxX() + 1 && y + 1 >= area->minY() - 1 &&
                            y <= area->maxY() + 1;
        outside += bitmap->pixel(x, y).alpha > 0 && !within ? 1 : 0;
      }
    }
    EXPECT_EQ(outside, 0);
  }
}

// Copies nested in translucent copies, each holding nothing but the next, composite as one
// group: the outer ones pass their opacities down to the innermost group (a clear group holding
// one composite is that composite), which draws with their product, not drawn again at each
// level (90 levels drew 90 groups, each the size of the shape). A level that holds anything
// beside its copy keeps its own group.
TEST(ODSVGMaskCost, NestedTranslucentCopiesCompositeAsOneGroup)
{
  const auto nested = [](int depth, const std::string& beside, const std::string& shape) {
    std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                       R"(width="100" height="100" viewBox="0 0 100 100"><defs>)";
    for (int level = 0; level < depth; ++level) {
      text += "<g id=\"u" + std::to_string(level) + "\"><use xlink:href=\"#u" + std::to_string(level + 1) +
              "\" opacity=\".8\"/>" + beside + "</g>";
    }
    return text + "<g id=\"u" + std::to_string(depth) + "\">" + shape + "</g></defs><use xlink:href=\"#u0\"/></svg>";
  };
  const std::string stroked = R"(<rect x="10" y="10" width="60" height="60" fill="red" stroke="blue" stroke-width="4"/>)";
  const std::string filled = R"(<rect x="10" y="10" width="60" height="60" fill="red"/>)";
  const std::string aside = R"(<rect x="80" y="80" width="5" height="5" fill="green"/>)";
  const double fiveLevels = std::pow(0.8, 5);
  const struct {
    const char* label;
    std::string text;
    std::size_t groups;
    std::optional<double> alphaInside;  // at (40, 40), exact for the product of the opacities
  } cases[] = {
      {"5 levels over a stroked shape", nested(5, "", stroked), 1, fiveLevels},
      {"5 levels over a filled shape", nested(5, "", filled), 1, fiveLevels},
      {"90 levels", nested(90, "", stroked), 1, std::pow(0.8, 90)},
      {"5 levels, each beside a shape", nested(5, aside, stroked), 5, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(c.text);
    ASSERT_TRUE(svg);
    std::optional<pf::Surface> surface = pf::Surface::bitmap(100, 100);
    ASSERT_TRUE(surface);
    std::size_t groups = 0;
    {
      pf::DrawingContext context(*surface);
      ASSERT_TRUE(svg->drawInRect(context, pf::Rect(0, 0, 100, 100)));
      groups = context.groupsMade();
    }
    EXPECT_EQ(groups, c.groups);
    const std::optional<pf::Bitmap> bitmap = std::move(*surface).takeBitmap();
    ASSERT_TRUE(bitmap);
    if (c.alphaInside) {
      const pf::Bitmap::Rgba8 inside = bitmap->pixel(40, 40);
      EXPECT_NEAR(inside.alpha, *c.alphaInside * 255.0, 1.5);
      EXPECT_EQ(inside.green, 0);
      EXPECT_EQ(inside.blue, 0);
    }
    // Priced as drawn: as one level where they composite as one, as many levels where not.
    const bool isStroked = c.text.find("stroke=") != std::string::npos;
    const std::shared_ptr<ODSVG> oneLevel = ODSVG::initWithSVGString(nested(1, "", isStroked ? stroked : filled));
    ASSERT_TRUE(oneLevel);
    EXPECT_NEAR(svg->maskPixels(), static_cast<double>(c.groups) * oneLevel->maskPixels(), 1e-6 * svg->maskPixels());
  }
}

// The reader prices translucent groups at a bitmap of 1,024 pixels a side; a bitmap four times
// larger draws each one sixteen times larger. There, a tree whose groups would take more than
// the limit is drawn as one picture of fewer pixels (the target is asked for no group); drawn
// at the size it was priced at, or larger but cut to a small part, its groups are drawn as such.
TEST(ODSVGMaskCost, ABitmapLargerThanPricedDrawsCostlyGroupsAsAPicture)
{
  std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">)";
  for (int i = 0; i < 30; ++i) {
    text += R"(<g opacity="0.5"><rect width="100" height="100" fill="red"/><rect width="100" height="100" fill="blue"/></g>)";
  }
  text += "</svg>";
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(text);
  ASSERT_TRUE(svg);
  EXPECT_GT(svg->maskPixels(), pf::limits::kSvgMaskPixels / 2.0);  // accepted, near the limit
  const struct {
    const char* label;
    int side;
    std::optional<pf::Rect> clip;
    std::size_t groups;
    bool picture;
  } cases[] = {
      {"at the size priced", 1024, std::nullopt, 30, false},
      {"four times larger", 4096, std::nullopt, 0, true},
      {"four times larger, a small part shown", 4096, pf::Rect(1000, 1000, 300, 300), 30, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<pf::Surface> surface = pf::Surface::bitmap(c.side, c.side);
    ASSERT_TRUE(surface);
    testsupport::LogCapture log;
    std::size_t groups = 0;
    {
      pf::DrawingContext context(*surface);
      if (c.clip) {
        context.clipToRect(*c.clip);
      }
      ASSERT_TRUE(svg->drawInRect(context, pf::Rect(0, 0, c.side, c.side)));
      groups = context.groupsMade();
    }
    EXPECT_EQ(groups, c.groups);
    EXPECT_EQ(log.countContaining("drew an svg as a picture of fewer pixels"), c.picture ? 1 : 0);
    const std::optional<pf::Bitmap> bitmap = std::move(*surface).takeBitmap();
    ASSERT_TRUE(bitmap);
    // Blue over blue thirty times at half: opaque blue, picture or not.
    const int at = c.clip ? 1100 : c.side / 2;
    const pf::Bitmap::Rgba8 middle = bitmap->pixel(at, at);
    EXPECT_GE(middle.alpha, 250);
    EXPECT_GE(middle.blue, 250);
    EXPECT_LE(middle.red, 5);
  }
}

TEST(ODSVGMaskCost, GroupsAreCutToTheSurfaceUnitsAroundTheirArea)
{
  std::optional<pf::Surface> surface = pf::Surface::bitmap(100, 100);
  ASSERT_TRUE(surface);
  {
    pf::DrawingContext context(*surface);
    context.scale(2, 2);
    ODSVGLayer::clipToDrawnArea(context, pf::Rect(10.2, 10.7, 5, 5));
    EXPECT_EQ(context.clipDeviceBox(), pf::Rect(19, 20, 13, 13));
    ODSVGLayer::clipToDrawnArea(context, std::nullopt);
    EXPECT_TRUE(context.clipDeviceBox().isEmpty());
  }
}

}  // namespace

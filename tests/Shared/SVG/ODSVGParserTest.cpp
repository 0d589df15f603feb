#include "Shared/SVG/ODSVGParser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Base64.h"
#include "Platform/Bitmap.h"
#include "Platform/ImageCodec.h"
#include "Shared/SVG/ODSVG.h"
#include "Shared/SVG/ODSVGGradient.h"
#include "Shared/SVG/ODSVGImage.h"
#include "Shared/SVG/ODSVGPath.h"
#include "Shared/SVG/ODSVGPattern.h"
#include "SvgTestDocuments.h"
#include "Support/BombFixtures.h"
#include "Support/LogCapture.h"
#include "Support/PipeWatchdog.h"

namespace {

const pf::Color kRed = pf::Color::rgb(1, 0, 0);
const pf::Color kBlue = pf::Color::rgb(0, 0, 1);

template <typename Node = ODSVGNode>
std::shared_ptr<Node> child(const std::shared_ptr<ODSVGGroup>& group, std::size_t index)
{
  if (!group || index >= group->children().size()) {
    return nullptr;
  }
  return std::dynamic_pointer_cast<Node>(group->children()[index]);
}

TEST(SvgParserSize, ViewBoxAndProposedSize)
{
  struct Case {
    const char* root;
    pf::Rect viewBox;
    pf::Size proposed;
  };
  const Case cases[] = {
      {"<svg width=\"100\" height=\"0\">", {0, 0, 100, 100}, {100, 100}},
      {"<svg width=\"50%\">", {0, 0, 50, 50}, {50, 50}},
      {"<svg height=\"30\">", {0, 0, 30, 30}, {30, 30}},
      {"<svg viewBox=\"0 0 10 20\">", {0, 0, 10, 20}, {10, 20}},
      {"<svg viewBox=\"5,5,10,20\" width=\"200\">", {5, 5, 10, 20}, {200, 20}},
      {"<svg width=\"200px\" height=\"100px\" viewBox=\"0 0 20 10\">", {0, 0, 20, 10}, {200, 100}},
      // A page in absolute units without a view box holds user units (pixels) of that size.
      {"<svg width=\"1in\" height=\"72pt\">", {0, 0, 96, 96}, {96, 96}},
      {"<svg width=\"2in\" height=\"1in\" viewBox=\"0 0 20 10\">", {0, 0, 20, 10}, {192, 96}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    const auto parser = ODSVGParser::initWithSVGString(std::string(c.root) + "</svg>");
    ASSERT_TRUE(parser);
    EXPECT_EQ(parser->viewBox(), c.viewBox);
    EXPECT_EQ(parser->proposedViewSize(), c.proposed);
    EXPECT_EQ(parser->name(), "svg");
  }
}

TEST(SvgParserErrors, CodesForUnusableText)
{
  struct Case {
    std::string text;
    long code;
  };
  const Case cases[] = {
      {"<svg width=\"10\"", ODSVGError::kXMLError},
      {"", ODSVGError::kXMLError},
      {"not xml at all", ODSVGError::kXMLError},
      {std::string("\x00\x01\xff\xfe<svg>\x07", 9), ODSVGError::kXMLError},
      {"<svg/>", ODSVGError::kNoUsableSize},
      {"<svg viewBox=\"0 0 100\"/>", ODSVGError::kNoUsableSize},
      {"<svg width=\"1e999\" height=\"5\"/>", ODSVGError::kNoUsableSize},
      {"<svg><font><glyph d=\"M0 0 L10 0\"/></font></svg>", ODSVGError::kNoUsableSize},
      {"<svg viewBox=\"0 0 9 9\"><path d=\"L1 1\"/></svg>", ODSVGError::kBuildFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ODSVGError error;
    EXPECT_EQ(ODSVGParser::initWithSVGString(c.text, &error), nullptr);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(ODSVG::initWithSVGString(c.text), nullptr);
  }
  ODSVGError fileError;
  EXPECT_EQ(ODSVGParser::initWithFileURL("/nonexistent/file.svg", &fileError), nullptr);
  EXPECT_EQ(fileError.code, ODSVGError::kUnreadableFile);
}

// Only regular files are read: a named pipe would block the import, a device never end.
TEST(SvgParserErrors, OnlyRegularFilesAreRead)
{
  testsupport::QuietLog quiet;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("morvalis-svg-pipe-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "folder.svg");
  const std::filesystem::path pipe = folder / "pipe.svg";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  testsupport::PipeWatchdog watchdog(pipe);  // lets a read that waits go, so the test ends
  for (const std::filesystem::path& file : {pipe, folder / "folder.svg", std::filesystem::path("/dev/zero")}) {
    SCOPED_TRACE(file.string());
    ODSVGError error;
    EXPECT_EQ(ODSVGParser::initWithFileURL(file.string(), &error), nullptr);
    EXPECT_EQ(error.code, ODSVGError::kUnreadableFile);
  }
  std::filesystem::remove_all(folder);
  EXPECT_FALSE(watchdog.blockedRead());
}

TEST(SvgParserErrors, FontDocumentNeedsNoSize)
{
  const auto font = ODSVGParser::initWithSVGString("<svg><font><glyph unicode=\"A\" d=\"M0 0 L10 10\"/></font></svg>");
  ASSERT_TRUE(font);
  EXPECT_TRUE(font->isFont());
  ASSERT_EQ(font->glyphs().size(), 1u);
  EXPECT_EQ(font->glyphs()[0]->unicode(), "0041");
  EXPECT_TRUE(font->children().empty());
}

// Rectangles follow SVG's rules for their size: no area or a negative size draws nothing. A
// missing ry takes rx, while ry alone (or beside a negative rx) leaves the corners square, as
// documents made here rely on; radii are at most half a side.
TEST(SvgParserElements, RectangleSizesAndCornerRadii)
{
  struct Case {
    const char* attributes;
    std::optional<pf::Rect> bounds;
    double rx;
    double ry;
  };
  const Case cases[] = {
      {"width=\"-20\" height=\"10\"", std::nullopt, 0, 0},
      {"width=\"20\" height=\"-10\"", std::nullopt, 0, 0},
      {"width=\"0\" height=\"10\"", std::nullopt, 0, 0},
      {"width=\"20\" height=\"10\" ry=\"3\"", pf::Rect(0, 0, 20, 10), 0, 3},
      {"width=\"20\" height=\"10\" rx=\"3\"", pf::Rect(0, 0, 20, 10), 3, 3},
      {"width=\"20\" height=\"10\" rx=\"-2\" ry=\"3\"", pf::Rect(0, 0, 20, 10), -2, 3},
      {"width=\"20\" height=\"10\" rx=\"40\"", pf::Rect(0, 0, 20, 10), 10, 5},
      {"width=\"20\" height=\"10\" rx=\"2\" ry=\"0\"", pf::Rect(0, 0, 20, 10), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const auto parser = svgtest::parse(std::string("<rect ") + c.attributes + "/>");
    ASSERT_TRUE(parser);
    ASSERT_EQ(parser->children().size(), 1u);
    const pf::Path path = child<ODSVGPath>(parser, 0)->path();
    if (!c.bounds) {
      EXPECT_TRUE(path.isEmpty());
      continue;
    }
    pf::Path expected;
    expected.addRoundedRect(*c.bounds, c.rx, c.ry);
    EXPECT_EQ(path, expected);
  }
}

// Circles and ellipses without a positive radius draw nothing (no mirrored oval), an ellipse's
// missing or "auto" radius takes the other one, and lines keep their coordinates in full, also
// in documents of small units.
TEST(SvgParserElements, OvalRadiiAndLineCoordinates)
{
  struct Case {
    const char* element;
    std::optional<pf::Rect> bounds;
  };
  const Case cases[] = {
      {"<circle cx=\"50\" cy=\"50\" r=\"-10\"/>", std::nullopt},
      {"<circle cx=\"50\" cy=\"50\" r=\"0\"/>", std::nullopt},
      {"<ellipse cx=\"50\" cy=\"50\" rx=\"-10\" ry=\"5\"/>", std::nullopt},
      {"<ellipse cx=\"50\" cy=\"50\" rx=\"10\" ry=\"0\"/>", std::nullopt},
      {"<ellipse cx=\"50\" cy=\"50\" rx=\"10\"/>", pf::Rect(40, 40, 20, 20)},
      {"<ellipse cx=\"50\" cy=\"50\" rx=\"auto\" ry=\"5\"/>", pf::Rect(45, 45, 10, 10)},
      {"<line x1=\"0.125\" y1=\"0.5\" x2=\"0.375\" y2=\"0.75\"/>", pf::Rect(0.125, 0.5, 0.25, 0.25)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    const auto parser = svgtest::parse(c.element);
    ASSERT_TRUE(parser);
    ASSERT_EQ(parser->children().size(), 1u);
    const pf::Path path = child<ODSVGPath>(parser, 0)->path();
    if (!c.bounds) {
      EXPECT_TRUE(path.isEmpty());
    } else {
      EXPECT_EQ(path.bounds(), c.bounds);
    }
  }
}

TEST(SvgParserElements, ShapesAndTheirPaths)
{
  const auto parser = svgtest::parse(
      "<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\" rx=\"4\"/>"
      "<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\" ry=\"4\"/>"
      "<rect x=\"10%\" width=\"50%\" height=\"5\"/>"
      "<polygon points=\"0,0 10,0 10\"/>"
      "<polygon points=\"0,0 10,0 10,10\"/>"
      "<polyline points=\"\"/>"
      "<line x1=\"1\" y1=\"2\" x2=\"1e12\" y2=\"-4.567\"/>"
      "<circle cx=\"50\" cy=\"50\" r=\"10\"/>"
      "<ellipse cx=\"50\" cy=\"50\" rx=\"10\" ry=\"5\"/>");
  ASSERT_TRUE(parser);
  ASSERT_EQ(parser->children().size(), 9u);
  auto pathAt = [&](std::size_t i) { return child<ODSVGPath>(parser, i)->path(); };

  pf::Path both;
  both.addRoundedRect(pf::Rect(10, 10, 20, 10), 4, 4);
  EXPECT_EQ(pathAt(0), both);
  pf::Path onlyY;
  onlyY.addRoundedRect(pf::Rect(10, 10, 20, 10), 0, 4);
  EXPECT_EQ(pathAt(1), onlyY);
  EXPECT_EQ(pathAt(2).bounds(), pf::Rect(10, 0, 50, 5));
  EXPECT_FALSE(child(parser, 0)->x());  // a rect's position is in its path, not its lengths
  EXPECT_DOUBLE_EQ(child(parser, 0)->width()->value(), 20);

  EXPECT_TRUE(pathAt(3).isEmpty());
  EXPECT_TRUE(pathAt(4).isClosed());
  EXPECT_TRUE(pathAt(5).isEmpty());
  EXPECT_EQ(pathAt(6).currentPoint(), pf::Point(static_cast<double>(1e12f), static_cast<double>(-4.567f)));
  EXPECT_EQ(pathAt(7).bounds(), pf::Rect(40, 40, 20, 20));
  EXPECT_EQ(pathAt(8).bounds(), pf::Rect(40, 45, 20, 10));
  EXPECT_EQ(child(parser, 7)->type(), ODSVGNode::kCircle);
  EXPECT_EQ(child(parser, 7)->parentNode(), parser.get());
}

TEST(SvgParserElements, UseCopiesElementsOfTheDocumentOnly)
{
  // A shape later in the file and outside definitions is not drawn by a use; a later symbol is.
  const auto later = svgtest::parse("<use xlink:href=\"#c\" x=\"5\" y=\"7\"/><circle id=\"c\" r=\"3\"/>");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->children().size(), 1u);  // nothing drawn for the use
  const auto laterSymbol = svgtest::parse(
      "<use xlink:href=\"#s\" x=\"5\" y=\"7\"/><symbol id=\"s\"><circle r=\"3\"/></symbol>");
  ASSERT_TRUE(laterSymbol);
  ASSERT_GE(laterSymbol->children().size(), 1u);
  const auto laterWrapper = child<ODSVGGroup>(laterSymbol, 0);
  ASSERT_TRUE(laterWrapper);
  EXPECT_EQ(laterWrapper->children().size(), 1u);

  const auto earlier = svgtest::parse(
      "<circle id=\"c\" r=\"3\" fill=\"red\"/><use xlink:href=\"#c\" x=\"5\" y=\"7\" fill=\"blue\" "
      "transform=\"scale(2)\"/>");
  ASSERT_TRUE(earlier);
  ASSERT_EQ(earlier->children().size(), 2u);
  const auto wrapper = child<ODSVGGroup>(earlier, 1);
  ASSERT_TRUE(wrapper);
  // The use's transform acts outside its x and y, as its list's first entry.
  ASSERT_EQ(wrapper->transforms().size(), 2u);
  EXPECT_EQ(wrapper->transforms()[0].command(), ODSVGTransform::kScale);
  EXPECT_EQ(wrapper->transforms()[1].command(), ODSVGTransform::kTranslate);
  EXPECT_EQ(wrapper->transforms()[1].parameters(), (std::vector<double>{5, 7}));
  const auto copy = child<ODSVGPath>(wrapper, 0);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, earlier->children()[0]);
  EXPECT_EQ(copy->identifier(), std::nullopt);
  EXPECT_EQ(copy->fillColor(), kBlue);
  EXPECT_EQ(copy->parentNode(), wrapper.get());
  EXPECT_TRUE(ODSVGConcatTransforms(copy->transforms()).isIdentity());
  EXPECT_EQ(copy->path(), child<ODSVGPath>(earlier, 0)->path());

  const auto defined = svgtest::parse("<use xlink:href=\"#r\"/><defs><rect id=\"r\" width=\"4\" height=\"4\"/></defs>");
  ASSERT_TRUE(defined);
  EXPECT_EQ(defined->children().size(), 1u);
  for (const char* outside : {"<use xlink:href=\"other.svg#c\"/>", "<use xlink:href=\"file:///etc/passwd\"/>",
                              "<use xlink:href=\"http://example.com/a.svg#c\"/>", "<use/>"}) {
    SCOPED_TRACE(outside);
    const auto parser = svgtest::parse(std::string("<circle id=\"c\" r=\"1\"/>") + outside);
    ASSERT_TRUE(parser);
    EXPECT_EQ(parser->children().size(), 1u);
  }
}

TEST(SvgParserElements, GradientReferenceMergesAttributesAndKeepsTheReferencedStops)
{
  const auto parser = svgtest::parse(
      "<defs>"
      "<linearGradient id=\"base\" x2=\"50\"><stop offset=\"0\" stop-color=\"red\"/>"
      "<stop offset=\"100%\" stop-color=\"blue\" stop-opacity=\"0.5\"/></linearGradient>"
      "<linearGradient id=\"derived\" xlink:href=\"#base\" gradientUnits=\"userSpaceOnUse\">"
      "<stop offset=\"0.5\" stop-color=\"green\"/></linearGradient>"
      "<radialGradient id=\"round\" fx=\"0.3\"><stop style=\"stop-color: blue\"/></radialGradient>"
      "</defs>"
      "<rect width=\"10\" height=\"10\" fill=\"url(#derived)\" stroke=\"url(#round)\"/>");
  ASSERT_TRUE(parser);
  const auto rect = child(parser, 0);
  ASSERT_TRUE(rect);
  const std::shared_ptr<ODSVGGradient> fill = rect->fillGradient();
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->type(), ODSVGNode::kLinearGradient);
  EXPECT_EQ(fill->units(), 0);
  ASSERT_TRUE(fill->gradient());
  ASSERT_EQ(fill->gradient()->size(), 2u);
  EXPECT_EQ((*fill->gradient())[0].color, kRed);
  EXPECT_EQ((*fill->gradient())[1].color, kBlue.withAlpha(0.5));
  EXPECT_DOUBLE_EQ((*fill->gradient())[1].location, 1);
  EXPECT_DOUBLE_EQ(fill->x2()->value(), 50);

  const std::shared_ptr<ODSVGGradient> stroke = rect->strokeGradient();
  ASSERT_TRUE(stroke);
  EXPECT_EQ(stroke->units(), 1);
  EXPECT_EQ((*stroke->gradient())[0].color, kBlue);
}

// A fill-opacity never paints a fill that is none or transparent (a stroke-only path with
// fill="none" fill-opacity="0.5" was filled in half-transparent black). The colour keeps its own
// alpha: the fill-opacity in force scales it when the layer is made (see the drawing's tests).
TEST(SvgParserAttributes, AFillOpacityLeavesANoneFillUnpainted)
{
  const auto parser = svgtest::parse(
      "<path fill=\"none\" fill-opacity=\"0.5\" d=\"M0 0\"/>"
      "<path fill=\"transparent\" fill-opacity=\"0.5\" d=\"M0 0\"/>"
      "<g fill=\"none\"><path fill-opacity=\"0.5\" d=\"M0 0\"/></g>"
      "<g fill=\"red\"><path fill-opacity=\"0.5\" d=\"M0 0\"/></g>");
  ASSERT_TRUE(parser);
  ASSERT_EQ(parser->children().size(), 4u);
  const std::shared_ptr<ODSVGNode> paths[] = {child(parser, 0), child(parser, 1),
                                              child(child<ODSVGGroup>(parser, 2), 0),
                                              child(child<ODSVGGroup>(parser, 3), 0)};
  const double alphas[] = {0.0, 0.0, 0.0, 1.0};
  for (std::size_t i = 0; i < std::size(paths); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(paths[i]);
    const std::optional<pf::Color> fill = paths[i]->fillColor();
    EXPECT_DOUBLE_EQ(fill ? fill->alpha() : 0.0, alphas[i]);
  }
}

TEST(SvgParserAttributes, StylesWinOverAttributesAndInheritanceReachesChildren)
{
  const auto parser = svgtest::parse(
      "<g fill=\"red\" stroke-width=\"3\" fill-rule=\"evenodd\"><path d=\"M0 0 L1 1\"/></g>"
      "<path style=\"fill: red\" fill=\"blue\" d=\"M0 0\"/>"
      "<path display=\"NONE\" d=\"M0 0\"/>"
      "<path fill=\"red\" fill-opacity=\"0.5\" opacity=\"50%\" stroke-dasharray=\"1, 2 3\" d=\"M0 0\"/>"
      "<path class=\"x y\" id=\"p\" mix-blend-mode=\"Multiply\" stroke-linecap=\"round\" d=\"M0 0\"/>"
      "<switch><rect width=\"1\" height=\"1\"/><circle r=\"1\"/></switch>");
  ASSERT_TRUE(parser);
  ASSERT_EQ(parser->children().size(), 6u);
  const auto inner = child(child<ODSVGGroup>(parser, 0), 0);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->fillColor(), kRed);
  EXPECT_DOUBLE_EQ(inner->strokeWidth()->value(), 3);
  EXPECT_EQ(inner->windingRule(), 1);

  EXPECT_EQ(child(parser, 1)->fillColor(), kRed);
  EXPECT_FALSE(child(parser, 2)->shouldRender());
  const auto faded = child(parser, 3);
  EXPECT_DOUBLE_EQ(faded->fillColor()->alpha(), 1.0);
  EXPECT_DOUBLE_EQ(faded->fillOpacity()->value(), 0.5);
  EXPECT_EQ(faded->opacity()->type(), ODSVGUnitLength::kPercentage);
  EXPECT_EQ(faded->strokeDashArray(), (std::vector<double>{1, 2, 3}));
  const auto named = child(parser, 4);
  EXPECT_EQ(named->classNameList(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(named->identifier(), "p");
  EXPECT_EQ(named->blendMode(), 1);
  EXPECT_EQ(named->lineCapStyle(), 2);
  EXPECT_EQ(child<ODSVGGroup>(parser, 5)->children().size(), 2u);
}

TEST(SvgParserAttributes, StyleSheetsApplyFromTheirPlaceOn)
{
  const auto parser = svgtest::parse(
      "<path class=\"a\" d=\"M0 0\"/>"
      "<style>/* sheet */ .a { fill: red } path.a { stroke: blue } #last { fill: green }</style>"
      "<path class=\"a\" d=\"M0 0\"/>"
      "<path class=\"a\" style=\"fill: blue\" d=\"M0 0\"/>"
      "<g><defs><style><![CDATA[ g > rect { fill: blue } ]]></style></defs><rect width=\"1\" height=\"1\"/></g>");
  ASSERT_TRUE(parser);
  EXPECT_EQ(child(parser, 0)->fillColor(), std::nullopt);
  EXPECT_EQ(child(parser, 1)->fillColor(), kRed);
  EXPECT_EQ(child(parser, 1)->strokeColor(), kBlue);
  EXPECT_EQ(child(parser, 2)->fillColor(), kBlue);
  EXPECT_EQ(child(child<ODSVGGroup>(parser, 3), 0)->fillColor(), kBlue);
}

// A mask whose every element is drawn through a filter that only turns it white keeping its
// alpha (cairo's SVG output writes each alpha mask so) shows by alpha: filters are not drawn,
// and read by luminance such a mask of black content hid everything. Any other filter, or an
// element without one, leaves the mask to luminance.
TEST(SvgParserElements, MasksThroughWhiteningFiltersShowByAlpha)
{
  const std::string whitening = "0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0 0 0 1 0";
  const auto filter = [](const std::string& primitives) { return "<filter id=\"f\">" + primitives + "</filter>"; };
  const auto matrix = [](const std::string& values, const std::string& extra = "") {
    return "<feColorMatrix type=\"matrix\" values=\"" + values + "\"" + extra + "/>";
  };
  const std::string filtered = "<g filter=\"url(#f)\"><rect width=\"5\" height=\"5\" fill-opacity=\"0.5\"/></g>";
  const struct {
    const char* name;
    std::string defs;
    std::string maskContent;
    bool alpha;
  } cases[] = {
      {"cairo's filter", filter(matrix(whitening, " in=\"SourceGraphic\"")), filtered, true},
      {"commas and no type", filter("<feColorMatrix values=\"0,0,0,0,1, 0,0,0,0,1, 0,0,0,0,1, 0,0,0,1,0\"/>"),
       filtered, true},
      {"two elements, both filtered", filter(matrix(whitening)), filtered + filtered, true},
      {"one element unfiltered", filter(matrix(whitening)), filtered + "<rect width=\"5\" height=\"5\"/>", false},
      {"a matrix that keeps the colours", filter(matrix("1 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0 0 0 1 0")), filtered, false},
      {"a matrix too short", filter(matrix("0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0 0 0 1")), filtered, false},
      {"a matrix too long", filter(matrix(whitening + " 0")), filtered, false},
      {"a second primitive", filter(matrix(whitening) + "<feGaussianBlur stdDeviation=\"2\"/>"), filtered, false},
      {"another input", filter(matrix(whitening, " in=\"SourceAlpha\"")), filtered, false},
      {"a missing filter", "", filtered, false},
      {"no filter element", "<linearGradient id=\"f\"/>", filtered, false},
      {"an empty mask", filter(matrix(whitening)), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parser = svgtest::parse("<defs>" + c.defs + "<mask id=\"m\">" + c.maskContent +
                                       "</mask></defs><rect width=\"10\" height=\"10\" mask=\"url(#m)\"/>");
    ASSERT_TRUE(parser);
    const auto rect = child(parser, 0);
    ASSERT_TRUE(rect && rect->mask());
    EXPECT_EQ(rect->mask()->maskTypeAlpha(), c.alpha);
  }
}

TEST(SvgParserElements, ClipPathsPatternsImagesAndNestedDocuments)
{
  const auto parser = svgtest::parse(
      "<defs><pattern id=\"p\" width=\"4\" height=\"4\"><rect width=\"2\" height=\"2\"/></pattern></defs>"
      "<clipPath id=\"c\"><rect width=\"5\" height=\"5\"/></clipPath>"
      "<rect width=\"10\" height=\"10\" clip-path=\"url(#c)\" fill=\"url(#p)\" mask=\"url(#missing)\"/>"
      "<image width=\"10\" height=\"10\" xlink:href=\"/etc/hostname\"/>"
      "<svg x=\"10\" y=\"20\" width=\"10\" height=\"10\"><rect width=\"5\" height=\"5\"/></svg>"
      "<svg x=\"1\"><rect width=\"5\" height=\"5\"/></svg>"
      "<text>skipped</text><foreignObject/><unknown/>");
  ASSERT_TRUE(parser);
  ASSERT_EQ(parser->children().size(), 3u);
  const auto rect = child(parser, 0);
  ASSERT_TRUE(rect->clipPath());
  EXPECT_EQ(rect->clipPath()->children().size(), 1u);
  ASSERT_TRUE(rect->fillPattern());
  EXPECT_EQ(rect->fillPattern()->children().size(), 1u);
  EXPECT_EQ(rect->mask(), nullptr);

  const auto image = child<ODSVGImage>(parser, 1);
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->image());

  const auto nested = child(parser, 2);
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->type(), ODSVGNode::kSVG);
  EXPECT_DOUBLE_EQ(nested->x()->value(), 10);
  ASSERT_TRUE(nested->svg());
  EXPECT_EQ(nested->svg()->viewBox(), pf::Rect(0, 0, 10, 10));
  EXPECT_EQ(parser->subSVGs(false).size(), 1u);
}

// A picture used many times, by uses or by images of the same data, is decoded once: every
// copy shares its pixels.
TEST(SvgParserElements, APictureUsedManyTimesIsDecodedOnce)
{
  auto bitmap = pf::Bitmap::create(3, 2);
  bitmap->setPixel(1, 1, {255, 0, 0, 255});
  const std::optional<std::vector<std::uint8_t>> png = pf::encodePng(*bitmap);
  ASSERT_TRUE(png);
  const std::string url = "data:image/png;base64," + pf::base64Encoded(*png);
  std::string body = "<image id=\"i\" width=\"3\" height=\"2\" href=\"" + url + "\"/>";
  for (int i = 1; i <= 30; ++i) {
    body += "<use href=\"#i\" x=\"" + std::to_string(i * 3) + "\"/>";
  }
  body += "<image width=\"3\" height=\"2\" y=\"5\" href=\"" + url + "\"/>";
  const auto parser = svgtest::parse(body);
  ASSERT_TRUE(parser);

  std::vector<const pf::Bitmap*> pixels;
  const std::function<void(const ODSVGNode&)> collect = [&](const ODSVGNode& node) {
    if (const auto* image = dynamic_cast<const ODSVGImage*>(&node); image && image->image()) {
      pixels.push_back(image->image()->bitmap());
    }
    if (const auto* group = dynamic_cast<const ODSVGGroup*>(&node)) {
      for (const std::shared_ptr<ODSVGNode>& child : group->children()) {
        collect(*child);
      }
    }
  };
  collect(*parser);
  ASSERT_EQ(pixels.size(), 32u);
  EXPECT_NE(pixels.front(), nullptr);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), pixels.front()), 32);
}

// The pictures of one document share the pixel budget of its text: two flat pictures of 21
// megapixels in a few KB exceed the 40 megapixels such a document may decode, so the second is
// read reduced.
TEST(SvgParserElements, PicturesShareTheDocumentsPixelBudget)
{
  const testsupport::QuietLog quiet;
  std::string body;
  for (const std::uint32_t side : {4600u, 4601u}) {
    body += "<image width=\"10\" height=\"10\" href=\"data:image/png;base64," +
            pf::base64Encoded(testsupport::flatPngBomb(side, side)) + "\"/>";
  }
  const auto parser = svgtest::parse(body);
  ASSERT_TRUE(parser);
  ASSERT_EQ(parser->children().size(), 2u);
  const auto first = child<ODSVGImage>(parser, 0);
  const auto second = child<ODSVGImage>(parser, 1);
  ASSERT_TRUE(first && first->image() && second && second->image());
  EXPECT_EQ(first->image()->bitmap()->width(), 4600);
  EXPECT_EQ(second->image()->bitmap()->width(), 2301);
  EXPECT_EQ(pf::SharedPixelBudget::current(), nullptr);
}

// Documents written to hurt: each ends with an error code, quickly, and without a crash.
struct HostileCase {
  const char* name;
  std::string body;
  const char* reason;  // what the refusal tells the user
};

std::string repeated(const std::string& text, int count)
{
  std::string result;
  for (int i = 0; i < count; ++i) {
    result += text;
  }
  return result;
}

std::string useBomb()
{
  std::string bomb = "<defs><path id=\"u0\" d=\"M0 0 L1 1\"/>";
  for (int level = 1; level <= 12; ++level) {
    bomb += "<g id=\"u" + std::to_string(level) + "\">";
    bomb += repeated("<use xlink:href=\"#u" + std::to_string(level - 1) + "\"/>", 10);
    bomb += "</g>";
  }
  return bomb + "</defs><use xlink:href=\"#u12\"/>";
}

// `depth` masks (or clip paths), each holding `fanOut` full-size shapes masked (or clipped) by
// the next one: fanOut^depth instances of the innermost, each drawn through offscreen groups.
std::string maskFanOut(int depth, int fanOut, bool clip = false)
{
  const std::string element = clip ? "clipPath" : "mask";
  const std::string attribute = clip ? "clip-path" : "mask";
  std::string body = "<defs>";
  for (int k = 0; k < depth; ++k) {
    const std::string next = k + 1 < depth ? " " + attribute + "=\"url(#m" + std::to_string(k + 1) + ")\"" : "";
    body += "<" + element + " id=\"m" + std::to_string(k) + "\">";
    for (int i = 0; i < fanOut; ++i) {
      body += "<rect x=\"" + std::to_string(i) + "\" width=\"100\" height=\"100\" fill=\"white\"" + next + "/>";
    }
    body += "</" + element + ">";
  }
  return body + "</defs><rect width=\"100\" height=\"100\" fill=\"red\" " + attribute + "=\"url(#m0)\"/>";
}

// Ten symbols, each using the one before ten times: one use stands for 10^10 shapes.
std::string symbolFanOut()
{
  std::string body = "<defs><symbol id=\"s0\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\"/></symbol>";
  for (int k = 1; k <= 10; ++k) {
    body += "<symbol id=\"s" + std::to_string(k) + "\" viewBox=\"0 0 10 10\">" +
            repeated("<use href=\"#s" + std::to_string(k - 1) + "\"/>", 10) + "</symbol>";
  }
  return body + "</defs><use href=\"#s10\"/>";
}

const HostileCase kHostileCases[] = {
    {"DeepNesting", repeated("<g>", 20000) + repeated("</g>", 20000), "this SVG nests its elements more than 256 deep"},
    {"NestedDocuments", repeated("<svg width=\"10\" height=\"10\">", 400) + repeated("</svg>", 400),
     "this SVG nests its elements more than 256 deep"},
    {"StyleMatching", "<style>rect ~ g { fill: red }</style><g>" + repeated("<g/>", 30000) + "</g>",
     "this SVG's style sheet takes too much work to apply"},
    {"UseCycle", "<g id=\"a\"><use xlink:href=\"#a\"/></g>", "this SVG refers to itself in a loop"},
    {"MutualUseCycle", "<defs><g id=\"a\"><use xlink:href=\"#b\"/></g><g id=\"b\"><use xlink:href=\"#a\"/></g>"
                       "</defs><use xlink:href=\"#a\"/>",
     "this SVG refers to itself in a loop"},
    {"GradientCycle", "<defs><linearGradient id=\"a\" xlink:href=\"#b\"/><linearGradient id=\"b\" "
                      "xlink:href=\"#a\"/></defs><rect width=\"1\" height=\"1\" fill=\"url(#a)\"/>",
     "this SVG refers to itself in a loop"},
    {"PaintCycle", "<defs><pattern id=\"p\"><rect width=\"1\" height=\"1\" fill=\"url(#p)\"/></pattern></defs>"
                   "<rect width=\"1\" height=\"1\" fill=\"url(#p)\"/>",
     "this SVG refers to itself in a loop"},
    {"BadPathData", "<path d=\"L 10 10\"/>", "this SVG has path data that does not begin with a move"},
    // Under the count of instances, but each masked shape is drawn through two offscreen groups.
    {"MaskFanOut", maskFanOut(15, 2), "this SVG's masks and clip paths would draw more than 200,000 shapes"},
    {"ClipFanOut", maskFanOut(16, 2, true), "this SVG's masks and clip paths would draw more than 200,000 shapes"},
    {"SymbolFanOut", symbolFanOut(), "this SVG refers to itself more than 200,000 times"},
    // 10,000 copies of 4 KB of path data, far under the count of instances: 40 MB of path data
    // from a text of 9 KB.
    {"LongPathCopies",
     "<defs><path id=\"p\" d=\"M0 0" + repeated(" L1 1 L2 0", 400) + "\"/><g id=\"g\">" +
         repeated("<use xlink:href=\"#p\"/>", 100) + "</g></defs>" + repeated("<use xlink:href=\"#g\"/>", 100),
     "this SVG holds more than 16 MB of path data, its copies included"},
};

class SvgParserHostileDocument : public testing::TestWithParam<HostileCase> {};

// The refusal says why, in the error and in the log.
TEST_P(SvgParserHostileDocument, EndsInABuildErrorWithItsReason)
{
  testsupport::LogCapture log;
  ODSVGError error;
  EXPECT_EQ(svgtest::parse(GetParam().body, &error), nullptr);
  EXPECT_EQ(error.code, ODSVGError::kBuildFailed);
  EXPECT_EQ(error.reason, GetParam().reason);
  EXPECT_EQ(log.countContaining(std::string("Error, ODSVGParser stopped reading: ") + GetParam().reason), 1);
}

INSTANTIATE_TEST_SUITE_P(Limits, SvgParserHostileDocument, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(SvgParserHostile, UseBombStopsAtTheElementLimit)
{
  // Ten uses per level over twelve levels would expand to 10^12 elements. A lower limit than
  // the default keeps the debug run short; the check is the same.
  ODSVGParser::Budget budget;
  budget.maxElements = 20000;
  ODSVGError error;
  EXPECT_EQ(ODSVGParser::initWithSVGString(svgtest::document(useBomb()), &error, nullptr, budget), nullptr);
  EXPECT_EQ(error.code, ODSVGError::kBuildFailed);
  EXPECT_TRUE(budget.exhausted);
  EXPECT_LE(budget.elements, 20001u);

  // A modest expansion stays within the limit and is drawn in full.
  std::string fewUses = "<defs><circle id=\"c\" r=\"1\"/></defs>" + repeated("<use xlink:href=\"#c\"/>", 500);
  const auto parser = svgtest::parse(fewUses);
  ASSERT_TRUE(parser);
  EXPECT_EQ(parser->children().size(), 500u);
}

// Groups e0..e(n-1) in the definitions, each clipped and masked by the next, and one shape
// clipped and masked by e0: every reference doubles what the references stand for.
std::string referenceChain(int length, const std::string& attributes = "clip-path=\"url(#e%d)\" mask=\"url(#e%d)\"")
{
  std::string body = "<defs>";
  for (int i = 0; i < length; ++i) {
    std::string refs;
    if (i + 1 < length) {
      refs = attributes;
      for (std::size_t at = refs.find("%d"); at != std::string::npos; at = refs.find("%d")) {
        refs.replace(at, 2, std::to_string(i + 1));
      }
    }
    body += "<g id=\"e" + std::to_string(i) + "\" " + refs + "><rect width=\"5\" height=\"5\"/></g>";
  }
  return body + "</defs><rect width=\"10\" height=\"10\" clip-path=\"url(#e0)\" mask=\"url(#e0)\"/>";
}

// A clip path or mask named twice is read once and shared, so the reading stays linear in the
// file; the instances it stands for (as the layer tree expands them) are still counted.
TEST(SvgParserHostile, ReferencesNamedTwiceAreReadOnce)
{
  ODSVGParser::Budget budget;
  ODSVGError error;
  const auto parser = ODSVGParser::initWithSVGString(svgtest::document(referenceChain(12)), &error, nullptr, budget);
  ASSERT_TRUE(parser);
  // Each of the 12 groups and its rect read once, and the shape: 25 elements, not 2^13.
  EXPECT_LE(budget.elements, 30u);
  // Group k costs its two elements and, but for the last, what its clip path and mask (group
  // k + 1, twice) stand for, with a group for the mask and one for the clip path unless that
  // is one plain shape (the last group). The shape names e0 twice.
  const auto clipGroupCost = [](int k) { return k < 11 ? pf::limits::kSvgMaskGroupCost : 0; };
  std::size_t cost = 2;
  for (int k = 10; k >= 0; --k) {
    cost = 2 + 2 * cost + clipGroupCost(k + 1) + pf::limits::kSvgMaskGroupCost;
  }
  EXPECT_EQ(budget.referenceCost, 2 * cost + clipGroupCost(0) + pf::limits::kSvgMaskGroupCost);
  const auto shape = parser->children().at(0);
  ASSERT_TRUE(shape->clipPath());
  EXPECT_EQ(shape->clipPath(), shape->mask());
  ASSERT_FALSE(shape->clipPath()->children().empty());
  const auto next = shape->clipPath()->clipPath();
  ASSERT_TRUE(next);
  EXPECT_EQ(next, shape->clipPath()->mask());
}

// Paints and gradient links share in the same way: a pattern whose shape is filled and stroked
// by the next pattern, and gradients each linked to the next.
TEST(SvgParserHostile, PaintReferencesAreReadOnce)
{
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"patterns", [] {
         std::string body = "<defs>";
         for (int i = 0; i < 12; ++i) {
           const std::string next = "url(#p" + std::to_string(i + 1) + ")";
           body += "<pattern id=\"p" + std::to_string(i) + "\" width=\"4\" height=\"4\"><rect width=\"2\" height=\"2\"" +
                   (i + 1 < 12 ? " fill=\"" + next + "\" stroke=\"" + next + "\"" : std::string()) + "/></pattern>";
         }
         return body + "</defs><rect width=\"10\" height=\"10\" fill=\"url(#p0)\"/>";
       }()},
      {"gradient links", [] {
         std::string body = "<defs><linearGradient id=\"g0\"><stop offset=\"0\" stop-color=\"red\"/></linearGradient>";
         for (int i = 1; i < 60; ++i) {
           body += "<linearGradient id=\"g" + std::to_string(i) + "\" xlink:href=\"#g" + std::to_string(i - 1) + "\"/>";
         }
         body += "</defs>";
         for (int i = 0; i < 60; ++i) {
           body += "<rect width=\"1\" height=\"1\" fill=\"url(#g" + std::to_string(i) + ")\"/>";
         }
         return body;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ODSVGParser::Budget budget;
    ODSVGError error;
    const auto parser = ODSVGParser::initWithSVGString(svgtest::document(c.body), &error, nullptr, budget);
    ASSERT_TRUE(parser);
    EXPECT_LE(budget.elements, 150u);
  }
}

// Twenty links stand for 2^21 instances: the parse stops at the reference limit with one
// log line, having read each element once, instead of building millions of nodes.
TEST(SvgParserHostile, ReferencesThatExpandBeyondTheLimitStopTheParse)
{
  testsupport::LogCapture log;
  ODSVGParser::Budget budget;
  ODSVGError error;
  EXPECT_EQ(ODSVGParser::initWithSVGString(svgtest::document(referenceChain(20)), &error, nullptr, budget), nullptr);
  EXPECT_EQ(error.code, ODSVGError::kBuildFailed);
  EXPECT_TRUE(budget.exhausted);
  EXPECT_LE(budget.elements, 45u);
  EXPECT_EQ(log.countContaining("Error, ODSVGParser stopped reading: this SVG"), 1);
  EXPECT_FALSE(error.reason.empty());

  // A use of each link is a fresh copy: the same chain through uses is priced before it is
  // expanded and refused without a copy made.
  log.clear();
  ODSVGParser::Budget useBudget;
  useBudget.maxReferenceCost = 5000;
  std::string uses = "<defs><rect id=\"u0\" width=\"1\" height=\"1\"/>";
  for (int i = 1; i <= 20; ++i) {
    const std::string previous = "<use xlink:href=\"#u" + std::to_string(i - 1) + "\"/>";
    uses += "<g id=\"u" + std::to_string(i) + "\">" + previous + previous + "</g>";
  }
  uses += "</defs><use xlink:href=\"#u20\"/>";
  EXPECT_EQ(ODSVGParser::initWithSVGString(svgtest::document(uses), &error, nullptr, useBudget), nullptr);
  EXPECT_TRUE(useBudget.exhausted);
  EXPECT_GT(useBudget.referenceCost, std::size_t{1} << 21);
  EXPECT_LE(useBudget.elements, 2u);
  EXPECT_EQ(log.countContaining("Error, ODSVGParser stopped reading: this SVG refers to itself more than 5,000 times"), 1);
}

// What is shared is what the reference would have read afresh: an element read after a style
// sheet takes its rules.
TEST(SvgParserHostile, SharedReferencesFollowTheStyleSheet)
{
  const auto parser = svgtest::parse(
      "<defs><clipPath id=\"c\"><rect class=\"a\" width=\"5\" height=\"5\"/></clipPath></defs>"
      "<rect width=\"1\" height=\"1\" clip-path=\"url(#c)\"/>"
      "<rect width=\"1\" height=\"1\" clip-path=\"url(#c)\"/>"
      "<style>.a { fill: blue }</style>"
      "<rect width=\"1\" height=\"1\" clip-path=\"url(#c)\"/>");
  ASSERT_TRUE(parser);
  ASSERT_EQ(parser->children().size(), 3u);
  const auto first = parser->children()[0]->clipPath();
  const auto second = parser->children()[1]->clipPath();
  const auto third = parser->children()[2]->clipPath();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, third);
  ASSERT_FALSE(third->children().empty());
  EXPECT_TRUE(third->children()[0]->fillColor().has_value());
  ASSERT_FALSE(first->children().empty());
  EXPECT_FALSE(first->children()[0]->fillColor().has_value());
}

// A use is priced before it is expanded: ten uses of ten uses ... of a shape is refused before a
// copy is made, whatever the limits of elements.
TEST(SvgParserHostile, UsesStandingForTooManyCopiesAreRefusedBeforeExpanding)
{
  ODSVGParser::Budget budget;
  ODSVGError error;
  EXPECT_EQ(ODSVGParser::initWithSVGString(svgtest::document(symbolFanOut()), &error, nullptr, budget), nullptr);
  EXPECT_TRUE(budget.exhausted);
  EXPECT_LE(budget.elements, 2u);  // the use, and nothing of what it stands for
  EXPECT_GT(budget.referenceCost, std::size_t{10'000'000'000u});

  // Within the limit, the same structure is drawn in full: 10^4 shapes of four levels.
  std::string few = "<defs><symbol id=\"s0\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\"/></symbol>";
  for (int k = 1; k <= 4; ++k) {
    few += "<symbol id=\"s" + std::to_string(k) + "\" viewBox=\"0 0 10 10\">" +
           repeated("<use href=\"#s" + std::to_string(k - 1) + "\"/>", 10) + "</symbol>";
  }
  ODSVGParser::Budget fewBudget;
  ASSERT_TRUE(ODSVGParser::initWithSVGString(svgtest::document(few + "</defs><use href=\"#s4\"/>"), &error, nullptr,
                                             fewBudget));
  EXPECT_FALSE(fewBudget.exhausted);
}

// A mask, or a clip path that is not one plain shape, counts its offscreen groups at each
// instance; a clip path of one plain shape is a clip and costs its shape only.
TEST(SvgParserHostile, MasksAndClipPathsCountTheGroupsTheyAreDrawnThrough)
{
  const struct {
    const char* name;
    std::string body;
    std::size_t cost;
  } cases[] = {
      // The mask's two elements at each of three references, and a group each time.
      {"mask", "<defs><mask id=\"m\"><rect width=\"9\" height=\"9\" fill=\"white\"/></mask></defs>" +
                   repeated("<rect width=\"1\" height=\"1\" mask=\"url(#m)\"/>", 3),
       3 * (2 + pf::limits::kSvgMaskGroupCost)},
      {"plain clip", "<defs><clipPath id=\"c\"><rect width=\"9\" height=\"9\"/></clipPath></defs>" +
                         repeated("<rect width=\"1\" height=\"1\" clip-path=\"url(#c)\"/>", 3),
       3 * 2},
      {"clip of two shapes", "<defs><clipPath id=\"c\"><rect width=\"9\" height=\"9\"/><circle r=\"3\"/></clipPath></defs>" +
                                 repeated("<rect width=\"1\" height=\"1\" clip-path=\"url(#c)\"/>", 3),
       3 * (3 + pf::limits::kSvgMaskGroupCost)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ODSVGParser::Budget budget;
    ODSVGError error;
    ASSERT_TRUE(ODSVGParser::initWithSVGString(svgtest::document(c.body), &error, nullptr, budget));
    EXPECT_EQ(budget.referenceCost, c.cost);
  }
  // A fan-out of masks within the limit is read; the same six levels deeper is not.
  ODSVGParser::Budget budget;
  ODSVGError error;
  EXPECT_TRUE(ODSVGParser::initWithSVGString(svgtest::document(maskFanOut(8, 2)), &error, nullptr, budget));
  EXPECT_FALSE(svgtest::parse(maskFanOut(14, 2), &error));
}

// A nested svg element is read where it stands: the text is loaded once, however deep the
// nesting, and the nested documents keep their own size, view box and position.
TEST(SvgParserNestedDocuments, AreReadInPlace)
{
  std::string nested;
  for (int i = 0; i < 100; ++i) {
    nested += "<svg width=\"50\" height=\"50\" viewBox=\"0 0 100 100\">";
  }
  nested += "<rect width=\"10\" height=\"10\"/>" + repeated("</svg>", 100);
  const std::string text = svgtest::document(nested);
  ODSVGParser::Budget budget;
  ODSVGError error;
  const auto parser = ODSVGParser::initWithSVGString(text, &error, nullptr, budget);
  ASSERT_TRUE(parser);
  EXPECT_EQ(budget.textBytes, text.size());
  EXPECT_EQ(parser->subSVGs(true).size(), 100u);
  const std::shared_ptr<ODSVGNode> first = child(parser, 0);
  ASSERT_TRUE(first && first->svg());
  EXPECT_EQ(first->svg()->viewBox(), pf::Rect(0, 0, 100, 100));
  EXPECT_EQ(first->svg()->proposedViewSize(), pf::Size(50, 50));

  // The identifiers and style sheet of a nested document are its own, as when it was read as
  // a text of its own: a use inside finds the nested element, not the outer one of the same
  // identifier, and a use outside does not see the nested style.
  const auto scoped = svgtest::parse(
      "<rect id=\"r\" width=\"1\" height=\"1\" fill=\"blue\"/>"
      "<svg x=\"5\" y=\"6\" width=\"20\" height=\"20\"><style>.n { fill: red }</style>"
      "<rect id=\"r\" class=\"n\" width=\"2\" height=\"2\"/><use href=\"#r\"/></svg>"
      "<rect class=\"n\" width=\"3\" height=\"3\"/>");
  ASSERT_TRUE(scoped);
  ASSERT_EQ(scoped->children().size(), 3u);
  const std::shared_ptr<ODSVGNode> group = child(scoped, 1);
  ASSERT_TRUE(group && group->svg());
  EXPECT_DOUBLE_EQ(group->x()->value(), 5);
  EXPECT_DOUBLE_EQ(group->y()->value(), 6);
  const auto inner = group->svg()->rootNode();
  ASSERT_EQ(inner->children().size(), 2u);
  EXPECT_EQ(inner->children()[0]->fillColor(), kRed);
  const auto used = std::dynamic_pointer_cast<ODSVGGroup>(inner->children()[1]);
  ASSERT_TRUE(used && !used->children().empty());
  EXPECT_EQ(used->children()[0]->fillColor(), kRed);
  EXPECT_FALSE(child(scoped, 2)->fillColor().has_value());
}

// An SVG whose numbers all overflow reads, but says that it draws nothing and why.
TEST(SvgDocumentNothingDrawn, SaysWhyNothingIsDrawn)
{
  const struct {
    const char* name;
    std::string body;
    std::optional<std::string> reason;
  } cases[] = {
      {"numbers out of range",
       "<path d=\"M10 10 L1e400 10 L20 20 Z\"/><polygon points=\"30,10 1e999,10 40,20\"/>"
       "<line x1=\"1e400\" y1=\"0\" x2=\"5\" y2=\"5\"/><rect width=\"1e400\" height=\"20\"/>"
       "<ellipse cx=\"60\" cy=\"50\" rx=\"1e999\" ry=\"10\"/>",
       "nothing in this SVG can be drawn: its numbers are out of range"},
      {"nothing at all", "<g/>", "nothing in this SVG can be drawn"},
      {"a shape", "<path d=\"M10 10 L1e400 10 L20 20 Z\"/><rect width=\"5\" height=\"5\"/>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(svgtest::document(c.body));
    ASSERT_TRUE(svg);
    EXPECT_EQ(svg->nothingDrawnReason(), c.reason);
  }
}

TEST(SvgParserHostile, HugeNumbersAndJunkInsideElementsDoNotCrash)
{
  const auto parser = svgtest::parse(
      "<path d=\"M1e400 -1e400 L1e308 1e308 C1e308 1e308 -1e308 -1e308 1e308 0 A1e308 1e-308 1e308 1 1 0 0 "
      "Q nan inf 1 1 T\x01\x02 99999999999999999999999 1\"/>"
      "<rect width=\"1e39\" height=\"-5\" rx=\"1e300\"/>"
      "<circle r=\"-1e400\"/>"
      "<polygon points=\"1e309 1e309 2 2\"/>"
      "<g transform=\"matrix(1e308 1e308 1e308 1e308 1e308 1e308) rotate(1e308 1e308) skewX(90)\"/>"
      "<path fill=\"rgb(1e309, -1e309, nan)\" stroke=\"hsl(1e309, 1e309%, 1e309%)\" d=\"M0 0\"/>"
      "<path stroke-dasharray=\"1e308 -1e308\" opacity=\"1e999%\" d=\"M0 0\"/>");
  ASSERT_TRUE(parser);
  EXPECT_EQ(parser->children().size(), 7u);
}

}  // namespace

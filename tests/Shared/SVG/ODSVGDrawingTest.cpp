#include "Shared/SVG/ODSVGDrawing.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Base64.h"
#include "Platform/Bitmap.h"
#include "Platform/Cancellation.h"
#include "Platform/DrawingContext.h"
#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Platform/Surface.h"
#include "Shared/SVG/SvgMaskFixtures.h"
#include "Shared/SVG/SvgPixelFixtures.h"
#include "Shared/SVG/SvgTestDocuments.h"
#include "Support/HostileSvg.h"
#include "Support/LogCapture.h"
#include "Support/OutsideSvgRenderer.h"

namespace {

std::shared_ptr<const pf::Image> drawingImage(ODSVG& svg)
{
  std::optional<pf::Image> image = pf::Image::fromVectorDrawing(ODSVGDrawing::fromDocument(svg));
  return image ? std::make_shared<const pf::Image>(std::move(*image)) : nullptr;
}

// `svg` (read from `text`) drawn by the drawing at `scale` and by rsvg-convert at the same size
// (named `name` in the test's folder); nullopt when either could not draw it.
std::optional<std::pair<pf::Bitmap, pf::Bitmap>> drawnByBoth(ODSVG& svg, const std::string& text, double scale,
                                                             const std::string& name)
{
  const std::shared_ptr<const pf::Image> drawn = drawingImage(svg);
  std::optional<pf::Bitmap> ours = drawn ? drawn->renderedBitmap(scale) : std::nullopt;
  if (!ours) {
    return std::nullopt;
  }
  std::optional<pf::Bitmap> theirs =
      testsupport::rsvgConverted(text, ours->width(), ours->height(), testing::TempDir(), name);
  if (!theirs) {
    return std::nullopt;
  }
  return std::pair{std::move(*ours), std::move(*theirs)};
}

// The document's PDF page (as the vector exports write it) at `scale`.
std::optional<pf::Bitmap> pageOf(ODSVG& svg, double scale)
{
  const std::optional<pf::Image> pdf = svg.pdfImage();
  return pdf ? pdf->renderedBitmap(scale) : std::nullopt;
}

// How near our pictures of a document come to rsvg-convert's, as the mean difference over white:
// the drawing's (the preview and the bitmap exports) and, where given, the document's PDF page's
// (the vector exports).
struct Likeness {
  double drawing;
  std::optional<double> page;
};

// Reads `text` and expects it drawn by us at `scale` as rsvg-convert draws it (named `name` in
// the test's folder), within `likeness`. Returns our drawing and theirs for further checks;
// nullopt, a failure, where either could not be made.
std::optional<std::pair<pf::Bitmap, pf::Bitmap>> expectDrawnAsRsvgDraws(const std::string& text, double scale,
                                                                        const std::string& name, Likeness likeness)
{
  // A document with pictures in it is too long to show.
  SCOPED_TRACE(text.size() <= 2000 ? text : std::string("(the document, ") + std::to_string(text.size()) + " bytes)");
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(text);
  if (!svg) {
    ADD_FAILURE() << "the document was not read";
    return std::nullopt;
  }
  std::optional<std::pair<pf::Bitmap, pf::Bitmap>> both = drawnByBoth(*svg, text, scale, name);
  if (!both) {
    ADD_FAILURE() << "a picture of the document was not made";
    return std::nullopt;
  }
  const auto& [ours, theirs] = *both;
  EXPECT_LT(testsupport::meanDifferenceOverWhite(ours, theirs), likeness.drawing);
  if (likeness.page) {
    const std::optional<pf::Bitmap> page = pageOf(*svg, scale);
    EXPECT_TRUE(page);
    if (page) {
      EXPECT_LT(testsupport::meanDifferenceOverWhite(*page, theirs), *likeness.page);
    }
  }
  return both;
}

// Pixels whose straight components differ by more than `tolerance` in any channel.
int differingPixels(const pf::Bitmap& a, const pf::Bitmap& b, int tolerance)
{
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const pf::Bitmap::Rgba8 p = a.pixel(x, y);
      const pf::Bitmap::Rgba8 q = b.pixel(x, y);
      const int alpha = std::abs(p.alpha - q.alpha);
      // Colours of (nearly) transparent pixels say little.
      const bool coloured = p.alpha > 16 && q.alpha > 16;
      const int colour = coloured ? std::max({std::abs(p.red - q.red), std::abs(p.green - q.green),
                                              std::abs(p.blue - q.blue)})
                                  : 0;
      count += std::max(alpha, colour) > tolerance ? 1 : 0;
    }
  }
  return count;
}

// The picture an SVG import used to show: the document drawn into a PDF page that poppler
// draws. The drawing must show the same, whatever the document's placement on its page.
TEST(SvgVectorDrawing, DrawsWhatThePdfOfTheDocumentShowed)
{
  std::vector<std::pair<std::string, std::string>> documents;
  for (const svgtest::PixelCase& fixture : svgtest::pixelCases()) {
    documents.emplace_back(fixture.name, svgtest::document(fixture.body));
  }
  const std::string shapes = "<rect x=\"60\" y=\"55\" width=\"30\" height=\"20\" fill=\"#c02040\"/>"
                             "<circle cx=\"110\" cy=\"120\" r=\"25\" fill=\"blue\" fill-opacity=\"0.5\"/>";
  documents.emplace_back("ViewBoxOffFromTheOrigin", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" "
                                                    "height=\"100\" viewBox=\"50 50 100 100\">" + shapes + "</svg>");
  documents.emplace_back("ProposedSizeOfAnotherShape", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" "
                                                       "height=\"100\" viewBox=\"50 50 100 100\">" + shapes + "</svg>");
  documents.emplace_back("SizeWithoutViewBox",
                         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"150\" height=\"80\">" + shapes + "</svg>");
  for (const auto& [name, text] : documents) {
    SCOPED_TRACE(name);
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(text);
    ASSERT_TRUE(svg);
    const std::optional<pf::Image> pdf = svg->pdfImage();
    ASSERT_TRUE(pdf);
    const std::shared_ptr<const pf::Image> drawn = drawingImage(*svg);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->size(), pdf->size());
    EXPECT_EQ(drawn->vectorDocument(), nullptr);
    const std::optional<pf::Bitmap> expected = pdf->renderedBitmap(2.0);
    const std::optional<pf::Bitmap> actual = drawn->renderedBitmap(2.0);
    ASSERT_TRUE(expected && actual);
    ASSERT_EQ(actual->width(), expected->width());
    ASSERT_EQ(actual->height(), expected->height());
    // Anti-aliased edges may round differently; the content may not differ.
    EXPECT_LE(differingPixels(*actual, *expected, 24), actual->width() * actual->height() / 100);
  }
}

// A gradient transform acts inside the gradient's own units: in the box's unit square for
// object-bounding-box gradients (the box's matrix outside it), in user space for user-space
// ones, and a gradient that takes another's geometry through href takes its transform too. The
// drawing is checked against an outside renderer's picture of the same document.
TEST(SvgVectorDrawing, GradientTransformsDrawAsAnotherReaderDrawsThem)
{
  if (testsupport::rsvgConvertProgram().empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
  }
  const std::string stops = "<stop offset=\"0\" stop-color=\"#f00\"/><stop offset=\"0.5\" stop-color=\"#ff0\"/>"
                            "<stop offset=\"1\" stop-color=\"#00f\"/>";
  // A box that is no square, off the origin, so that box units and user units differ.
  const std::string box = "<rect x=\"10\" y=\"20\" width=\"80\" height=\"50\" fill=\"url(#g)\"/>";
  struct Kind {
    const char* name;
    const char* element;
    const char* geometry;
  };
  const Kind kinds[] = {
      {"linear box", "linearGradient", "x1=\"0.1\" y1=\"0.2\" x2=\"0.9\" y2=\"0.6\""},
      {"linear user space", "linearGradient", "gradientUnits=\"userSpaceOnUse\" x1=\"20\" y1=\"30\" x2=\"80\" y2=\"60\""},
      {"radial box", "radialGradient", "cx=\"0.4\" cy=\"0.5\" r=\"0.4\" fx=\"0.3\" fy=\"0.4\""},
      {"radial user space", "radialGradient", "gradientUnits=\"userSpaceOnUse\" cx=\"45\" cy=\"45\" r=\"30\" fx=\"40\" fy=\"40\""},
  };
  struct Transform {
    const char* name;
    const char* box;
    const char* userSpace;
  };
  const Transform transforms[] = {
      {"translate", "translate(0.3 0.1)", "translate(15 8)"},
      {"rotate", "rotate(30)", "rotate(30 50 45)"},
      {"scale", "scale(0.5 1.5)", "translate(50 45) scale(0.6 1.2) translate(-50 -45)"},
      {"skew", "skewX(30)", "skewX(20)"},
  };
  std::vector<std::pair<std::string, std::string>> documents;
  for (const Kind& kind : kinds) {
    const bool userSpace = std::string(kind.name).find("user") != std::string::npos;
    for (const Transform& transform : transforms) {
      documents.emplace_back(std::string(kind.name) + " " + transform.name,
                             std::string("<").append(kind.element) + " id=\"g\" " + kind.geometry + " gradientTransform=\"" +
                                 (userSpace ? transform.userSpace : transform.box) + "\">" + stops + "</" +
                                 kind.element + ">" + box);
    }
  }
  documents.emplace_back("a radial gradient moved from the box's corner to its middle",
                         "<radialGradient id=\"g\" cx=\"0\" cy=\"0\" r=\"0.5\" gradientTransform=\"translate(0.5,0.5)\">" +
                             stops + "</radialGradient>" + box);
  documents.emplace_back("a transform taken through href",
                         "<linearGradient id=\"base\" gradientTransform=\"rotate(45)\">" + stops + "</linearGradient>"
                         "<linearGradient id=\"g\" xlink:href=\"#base\" x2=\"0.5\"/>" + box);
  documents.emplace_back("a transform of its own over the one of its href",
                         "<radialGradient id=\"base\" gradientTransform=\"rotate(45)\">" + stops + "</radialGradient>"
                         "<radialGradient id=\"g\" href=\"#base\" gradientTransform=\"translate(0.2 0)\"/>" + box);
  // User-space points are lengths even between 0 and 1: Cairo's SVG output writes every gradient
  // as a unit vector (or circle) that its transform stretches over the shape.
  documents.emplace_back("a user-space unit vector stretched over the box",
                         "<linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"1\" "
                         "y2=\"0\" gradientTransform=\"matrix(80,0,0,50,10,20)\">" + stops + "</linearGradient>" + box);
  documents.emplace_back("a user-space unit circle with its focus stretched over the box",
                         "<radialGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" cx=\"0.5\" cy=\"0.5\" fx=\"0.3\" "
                         "fy=\"0.4\" r=\"0.5\" gradientTransform=\"matrix(80,0,0,50,10,20)\">" + stops +
                             "</radialGradient>" + box);
  documents.emplace_back("user-space percentages of the view port, x2 left to its default",
                         "<linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\" x1=\"15%\" y1=\"0.5\">" + stops +
                             "</linearGradient>" + box);
  documents.emplace_back("user-space units taken through href",
                         "<linearGradient id=\"base\" gradientUnits=\"userSpaceOnUse\">" + stops + "</linearGradient>"
                         "<linearGradient id=\"g\" xlink:href=\"#base\" x1=\"0\" x2=\"1\" "
                         "gradientTransform=\"matrix(0,50,-80,0,90,20)\"/>" + box);
  documents.emplace_back("a transform and stops taken through a chain of hrefs",
                         "<linearGradient id=\"first\" gradientTransform=\"rotate(30)\">" + stops + "</linearGradient>"
                         "<linearGradient id=\"second\" xlink:href=\"#first\" x2=\"0.6\"/>"
                         "<linearGradient id=\"g\" xlink:href=\"#second\" x1=\"0.2\"/>" + box);

  int index = 0;
  for (const auto& [name, body] : documents) {
    SCOPED_TRACE(name);
    expectDrawnAsRsvgDraws(svgtest::document(body), 1.0, "gradient-transform-" + std::to_string(index++), {2.0});
  }
}

// Masks show by their content's luminance (by its alpha for mask-type alpha), only inside their
// region. The drawing (the preview and the bitmap exports) and the document's PDF (the vector
// exports, where a luminance mask arrives as a bitmap) match an outside renderer's picture.
TEST(SvgVectorDrawing, MasksDrawAsAnotherReaderDrawsThem)
{
  if (testsupport::rsvgConvertProgram().empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
  }
  std::vector<std::pair<std::string, std::string>> documents;
  for (const svgtest::MaskCase& fixture : svgtest::maskCases()) {
    documents.emplace_back(fixture.name, svgtest::document(fixture.body));
  }
  documents.emplace_back("a gear whose holes a mask cuts", svgtest::gearLogo());
  int index = 0;
  for (const auto& [name, text] : documents) {
    SCOPED_TRACE(name);
    const auto both = expectDrawnAsRsvgDraws(text, 2.0, "mask-" + std::to_string(index++), {1.0, 1.5});
    if (both) {
      const auto& [ours, theirs] = *both;
      EXPECT_LE(differingPixels(ours, theirs, 24), ours.width() * ours.height() / 200) << text;
    }
  }
}

// A PDF page repeats a pattern's tile at the tile's own size, a fraction of a unit as well as
// several (its recording kept only whole units, and a tile of 2.5 repeated every 3), and shows
// what another reader draws.
TEST(SvgVectorDrawing, PatternsOnAPdfPageRepeatAtTheirTilesSize)
{
  if (testsupport::rsvgConvertProgram().empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
  }
  const struct {
    const char* name;
    const char* tile;
  } cases[] = {
      {"2.5 units", R"(width="2.5" height="2.5"><rect width="1.25" height="1.25" fill="red"/>)"},
      {"0.75 by 3.4 units", R"(width="0.75" height="3.4"><rect width="0.5" height="2" fill="blue"/>)"},
      {"9.5 units, stroked", R"(width="9.5" height="9.5"><circle cx="4" cy="4" r="3" fill="green" stroke="black"/>)"},
  };
  const std::filesystem::path folder = testing::TempDir();
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="60" height="60" viewBox="0 0 60 60">)") +
                             R"(<defs><pattern id="p" patternUnits="userSpaceOnUse" )" + c.tile +
                             R"svg(</pattern></defs><rect width="60" height="60" fill="url(#p)"/></svg>)svg";
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(text);
    ASSERT_TRUE(svg);
    const std::optional<pf::Image> pdf = svg->pdfImage();
    ASSERT_TRUE(pdf);
    const std::optional<pf::Bitmap> page = pdf->renderedBitmap(4.0);
    ASSERT_TRUE(page);
    const std::optional<pf::Bitmap> theirs = testsupport::rsvgConverted(text, page->width(), page->height(), folder,
                                                                        "pattern-" + std::to_string(index++));
    ASSERT_TRUE(theirs);
    // poppler smooths the tiles' edges; tiles repeated a unit or so out of step differ by 80 or more.
    EXPECT_LT(testsupport::meanDifferenceOverWhite(*page, *theirs), 25.0);
  }
}

// A pattern shows what another reader draws on a bitmap (the preview and the bitmap exports) and
// on a PDF page: its tile repeated at the tile's own size (a bitmap repeated a tile of 2.5 every
// 3), moved, turned and skewed by its patternTransform (which was ignored), painting a stroke
// along the whole outline (only the corner's width of it showed), and as cairo's SVG output
// writes it: a transform matrix and a tile drawn through an alpha mask whose content a filter
// turns white (the mask hid everything).
TEST(SvgVectorDrawing, PatternsDrawAsAnotherReaderDrawsThem)
{
  if (testsupport::rsvgConvertProgram().empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
  }
  const std::string dots = R"svg(<circle cx="5" cy="5" r="3" fill="blue" stroke="black" stroke-width="0.8"/>)svg";
  const std::string bar = R"svg(<rect width="12" height="4" fill="green"/>)svg";
  const struct {
    const char* name;
    std::string body;
    // poppler smooths the edges of tiles a pixel or so wide on the page (tiles out of step, a
    // turn ignored or a stroke cut short differ by 5 to 120).
    double pageTolerance = 2.5;
  } cases[] = {
      {"a tile of 2.5 units", R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="2.5" height="2.5">)svg"
                              R"svg(<rect width="1.25" height="1.25" fill="red"/></pattern>)svg"
                              R"svg(<rect width="100" height="100" fill="url(#p)"/>)svg", 15.0},
      {"a tile of 0.75 by 3.4 units", R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="0.75" height="3.4">)svg"
                                      R"svg(<rect width="0.5" height="2" fill="blue"/></pattern>)svg"
                                      R"svg(<rect x="10" y="10" width="80" height="80" fill="url(#p)"/>)svg", 15.0},
      {"turned", R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="20" height="10" patternTransform="rotate(30)">)svg" +
                     bar + R"svg(</pattern><circle cx="50" cy="50" r="45" fill="url(#p)"/>)svg"},
      {"turned about a point and scaled, in box units",
       R"svg(<pattern id="p" width="0.25" height="0.2" patternTransform="rotate(-20 50 50) scale(1.2 0.8)">)svg" + bar +
           R"svg(</pattern><rect x="15" y="20" width="70" height="60" fill="url(#p)"/>)svg"},
      {"skewed and moved", R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="10" height="10" )svg"
                           R"svg(patternTransform="translate(3 4) skewX(25)">)svg" + dots +
                               R"svg(</pattern><rect x="5" y="5" width="90" height="90" fill="url(#p)"/>)svg"},
      {"a stroke", R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="10" height="10">)svg" + dots +
                       R"svg(</pattern><rect x="10" y="10" width="80" height="80" fill="none" stroke="url(#p)" stroke-width="8"/>)svg"},
      {"a gradient's stroke", R"svg(<linearGradient id="g"><stop offset="0" stop-color="red"/>)svg"
                              R"svg(<stop offset="1" stop-color="blue"/></linearGradient>)svg"
                              R"svg(<rect x="10" y="10" width="80" height="80" fill="none" stroke="url(#g)" stroke-width="8"/>)svg"},
      {"as cairo writes it",
       R"svg(<filter id="alpha" filterUnits="objectBoundingBox" x="0%" y="0%" width="100%" height="100%">)svg"
       R"svg(<feColorMatrix type="matrix" in="SourceGraphic" values="0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0 0 0 1 0"/></filter>)svg"
       R"svg(<mask id="m"><g filter="url(#alpha)"><rect width="25" height="20" style="fill:rgb(0%,0%,0%);fill-opacity:0.6"/></g></mask>)svg"
       R"svg(<g id="content"><path style="fill:rgb(0%,50%,0%)" d="M 2 2 L 14 2 L 14 8 L 2 8 Z"/></g>)svg"
       R"svg(<clipPath id="c"><rect width="25" height="20"/></clipPath>)svg"
       R"svg(<g id="tile" clip-path="url(#c)"><use xlink:href="#content" mask="url(#m)"/></g>)svg"
       R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="25" height="20" patternTransform="matrix(1,0,0,1,10,10)">)svg"
       R"svg(<use xlink:href="#tile"/></pattern>)svg"
       R"svg(<path style="fill:url(#p)" d="M 10 10 L 90 10 L 90 90 L 10 90 Z"/>)svg"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectDrawnAsRsvgDraws(svgtest::document(c.body), 4.0, "drawn-pattern-" + std::to_string(index++),
                           {2.5, c.pageTolerance});
  }
}

// A pattern's content in the units of the object it paints, in a view box fitted in the tile as
// its preserveAspectRatio asks, and taken with the pattern's sizes and units from the patterns its
// href names (xlink:href or plain href, through a chain) draws as another reader draws it. The
// content was read in user units, without view box, and a pattern naming another drew nothing.
TEST(SvgVectorDrawing, PatternContentUnitsViewBoxesAndHrefsDrawAsAnotherReaderDrawsThem)
{
  if (testsupport::rsvgConvertProgram().empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
  }
  const std::string square = R"svg(<rect x="20" y="20" width="60" height="60" fill="url(#p)"/>)svg";
  const std::string wide = R"svg(<rect x="10" y="30" width="80" height="40" fill="url(#p)"/>)svg";
  // A view box twice as wide as high, of a red and a blue half, in tiles of 20 x 20.
  const std::string halves = R"svg(<rect width="10" height="5" fill="red"/><rect x="10" width="10" height="10" fill="blue"/>)svg";
  const auto boxed = [&](const std::string& aspect) {
    return R"svg(<pattern id="p" patternUnits="userSpaceOnUse" width="20" height="20" viewBox="0 0 20 10" )svg" +
           aspect + ">" + halves + "</pattern>" + square;
  };
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"content in the object's units",
       R"svg(<pattern id="p" width="0.25" height="0.5" patternContentUnits="objectBoundingBox">)svg"
       R"svg(<rect width="0.125" height="0.25" fill="green"/><circle cx="0.2" cy="0.3" r="0.04" fill="blue"/></pattern>)svg" +
           wide},
      {"a view box, fitted and centred", boxed("")},
      {"a view box, fitted at the end", boxed(R"svg(preserveAspectRatio="xMaxYMax meet")svg")},
      {"a view box, sliced at the start", boxed(R"svg(preserveAspectRatio="xMinYMin slice")svg")},
      {"a view box, stretched", boxed(R"svg(preserveAspectRatio="none")svg")},
      {"a view box over the content's units",
       R"svg(<pattern id="p" width="0.5" height="0.5" viewBox="0 0 2 2" patternContentUnits="objectBoundingBox">)svg"
       R"svg(<rect width="1" height="1" fill="purple"/></pattern>)svg" + square},
      {"sizes and content through xlink:href",
       R"svg(<pattern id="base" patternUnits="userSpaceOnUse" width="12" height="8"><rect width="6" height="4" fill="teal"/></pattern>)svg"
       R"svg(<pattern id="p" xlink:href="#base" patternTransform="rotate(20)"/>)svg" + square},
      {"its own content, the base's sizes through href",
       R"svg(<pattern id="base" patternUnits="userSpaceOnUse" width="10" height="10"><rect width="9" height="9" fill="red"/></pattern>)svg"
       R"svg(<pattern id="p" href="#base"><circle cx="5" cy="5" r="4" fill="navy"/></pattern>)svg" + square},
      {"a chain of three, named before it is defined",
       R"svg(<pattern id="p" xlink:href="#middle" x="3"/>)svg"
       R"svg(<pattern id="middle" xlink:href="#base" width="0.2" height="0.25"/>)svg"
       R"svg(<pattern id="base" patternContentUnits="objectBoundingBox"><rect width="0.1" height="0.1" fill="orange"/></pattern>)svg" +
           wide},
      {"a cycle of hrefs draws nothing",
       R"svg(<pattern id="p" xlink:href="#q" width="10" height="10"/><pattern id="q" xlink:href="#p"/>)svg" + square},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectDrawnAsRsvgDraws(svgtest::document(c.body), 2.0, "pattern-units-" + std::to_string(index++), {2.5});
  }
}

// A picture keeps its proportions in its box unless told otherwise: fitted ("meet", the
// default) or filling it, cut to the box ("slice"), placed at the start, middle or end of
// what is left over, or stretched ("none"); as another reader draws it. It was stretched over
// the box whatever the element said.
TEST(SvgVectorDrawing, PicturesArePlacedAsTheirPreserveAspectRatioAsks)
{
  if (testsupport::rsvgConvertProgram().empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
  }
  // 40 x 20 pixels: red left of blue, a green bar along the top.
  pf::Bitmap picture = *pf::Bitmap::create(40, 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      picture.setPixel(x, y, y < 4 ? pf::Bitmap::Rgba8{0, 160, 0, 255}
                                   : x < 20 ? pf::Bitmap::Rgba8{255, 0, 0, 255} : pf::Bitmap::Rgba8{0, 0, 255, 255});
    }
  }
  const std::optional<std::vector<std::uint8_t>> png = pf::encodePng(picture);
  ASSERT_TRUE(png);
  const std::string url = "data:image/png;base64," + pf::base64Encoded(*png);
  const auto image = [&](const std::string& box, const std::string& aspect) {
    return "<image " + box + " " + aspect + " xlink:href=\"" + url + "\"/>";
  };
  const std::string tall = R"svg(x="10" y="10" width="40" height="80")svg";
  const std::string flat = R"svg(x="5" y="60" width="90" height="30")svg";
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"no attribute: fitted and centred", image(tall, "") + image(flat, "")},
      {"fitted at the start", image(tall, R"svg(preserveAspectRatio="xMinYMin meet")svg") +
                                  image(flat, R"svg(preserveAspectRatio="xMinYMin")svg")},
      {"fitted at the end", image(tall, R"svg(preserveAspectRatio="xMaxYMax")svg") +
                                image(flat, R"svg(preserveAspectRatio="xMaxYMax meet")svg")},
      {"sliced in the middle", image(tall, R"svg(preserveAspectRatio="xMidYMid slice")svg") +
                                   image(flat, R"svg(preserveAspectRatio="xMidYMid slice")svg")},
      {"sliced at the start and the end", image(tall, R"svg(preserveAspectRatio="xMinYMin slice")svg") +
                                              image(flat, R"svg(preserveAspectRatio="xMaxYMax slice")svg")},
      {"stretched", image(tall, R"svg(preserveAspectRatio="none")svg") + image(flat, R"svg(preserveAspectRatio="none")svg")},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The vector exports draw the same.
    expectDrawnAsRsvgDraws(svgtest::document(c.body), 2.0, "image-aspect-" + std::to_string(index++), {3.0, 3.0});
  }
}

// A PDF page replays the masks nested in a luminance mask three times over a level, in pixels
// that grow with the square of the drawing's size on the page: a chain of clip paths and masks
// that a page of its view box writes as vectors within the limit is drawn as a picture where it
// is placed four times as large (logged), and either way the page shows what a bitmap shows.
TEST(SvgVectorDrawing, MasksNestedPastWhatAPageReplaysAreDrawnAsAPicture)
{
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(hostile::clipAndMaskChain(6));
  ASSERT_TRUE(svg);
  const std::shared_ptr<const pf::Image> drawn = drawingImage(*svg);
  ASSERT_TRUE(drawn);
  const std::string line = "Warning, ODSVG drew an svg as a picture on a vector page: " + ODSVG::maskNestingReason();
  const struct {
    double scale;
    bool picture;
  } cases[] = {{1.0, false}, {4.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    testsupport::LogCapture log;
    const double side = 100.0 * c.scale;
    std::optional<pf::Surface> surface = pf::Surface::pdf(pf::Size(side, side));
    ASSERT_TRUE(surface);
    {
      pf::DrawingContext context(*surface);
      // Images draw y-up in their box: flipped, the page shows the drawing upright.
      ASSERT_TRUE(context.translate(0.0, side) && context.scale(1.0, -1.0));
      ASSERT_TRUE(drawn->draw(context, pf::Rect(0.0, 0.0, side, side), 1.0));
    }
    ASSERT_TRUE(surface->finish());
    EXPECT_EQ(log.countContaining(line), c.picture ? 1 : 0);
    const std::optional<pf::Image> page = pf::Image::fromPdf(surface->takeData());
    ASSERT_TRUE(page);
    const std::optional<pf::Bitmap> shown = page->renderedBitmap(100.0 / side);
    const std::optional<pf::Bitmap> expected = drawn->renderedBitmap(1.0);
    ASSERT_TRUE(shown && expected);
    ASSERT_EQ(shown->width(), expected->width());
    ASSERT_EQ(shown->height(), expected->height());
    EXPECT_EQ(expected->pixel(25, 25).alpha, 255);  // the chain shows its corner
    EXPECT_EQ(expected->pixel(75, 75).alpha, 0);
    EXPECT_LE(differingPixels(*shown, *expected, 24), shown->width() * shown->height() / 100);
  }
}

// The gear's holes are empty in the drawing: the gradient shows only on the gear itself.
TEST(SvgVectorDrawing, AMaskCutsTheHolesOfAGear)
{
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(svgtest::gearLogo());
  ASSERT_TRUE(svg);
  const std::shared_ptr<const pf::Image> drawn = drawingImage(*svg);
  ASSERT_TRUE(drawn);
  const std::optional<pf::Bitmap> bitmap = drawn->renderedBitmap(1.0);
  ASSERT_TRUE(bitmap);
  for (const auto& [x, y] : svgtest::gearHoles()) {
    EXPECT_EQ(bitmap->pixel(x, y).alpha, 0) << x << ", " << y;
  }
  EXPECT_EQ(bitmap->pixel(50, 23).alpha, 255);  // the gear between the top hole and the rim
  EXPECT_EQ(bitmap->pixel(2, 2).alpha, 0);      // outside the gear
}

// A root sized in percent with a view box fills the size of its view box, as other readers
// draw it, and its picture is that size; one percentage takes the other length in the view
// box's proportions. Without a view box the content's extent gives the size.
TEST(SvgVectorDrawing, ARootSizedInPercentFillsItsViewBox)
{
  const struct {
    const char* name;
    std::string text;
    pf::Size size;
  } cases[] = {
      {"both in percent", svgtest::percentRoot(), {400, 200}},
      {"a width of half the viewport",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50%\" height=\"100%\" viewBox=\"0 0 400 200\">"
       "<rect width=\"400\" height=\"200\" fill=\"#2a6fdb\"/><circle cx=\"100\" cy=\"100\" r=\"60\" "
       "fill=\"#f5c518\"/></svg>",
       {400, 200}},
      {"a height in user units",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" height=\"100\" viewBox=\"0 0 400 200\">"
       "<rect width=\"400\" height=\"200\" fill=\"#2a6fdb\"/><circle cx=\"300\" cy=\"100\" r=\"60\" "
       "fill=\"#f5c518\"/></svg>",
       {200, 100}},
      {"a width in user units",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100%\" viewBox=\"0 0 100 300\">"
       "<rect width=\"100\" height=\"300\" fill=\"#2a6fdb\"/><circle cx=\"50\" cy=\"50\" r=\"40\" "
       "fill=\"#f5c518\"/></svg>",
       {100, 300}},
  };
  const std::filesystem::path folder = testing::TempDir();
  int index = 0;
  for (const auto& fixture : cases) {
    SCOPED_TRACE(fixture.name);
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(fixture.text);
    ASSERT_TRUE(svg);
    EXPECT_EQ(svg->proposedViewSize(), fixture.size);
    // The picture is the view box's size, and the drawing fills it.
    const std::optional<pf::Image> pdf = svg->pdfImage();
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->size(), svg->viewBox().size);
    const std::shared_ptr<const pf::Image> drawn = drawingImage(*svg);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->size(), svg->viewBox().size);
    const std::optional<pf::Bitmap> ours = drawn->renderedBitmap(1.0);
    ASSERT_TRUE(ours);
    // The blue fills the whole picture, corners included.
    for (const auto& [x, y] : {std::pair(1, 1), std::pair(ours->width() - 2, ours->height() - 2)}) {
      EXPECT_EQ(ours->pixel(x, y).alpha, 255) << x << ", " << y;
    }
    if (testsupport::rsvgConvertProgram().empty()) {
      continue;
    }
    const std::optional<pf::Bitmap> theirs =
        testsupport::rsvgConverted(fixture.text, ours->width(), ours->height(), folder,
                                   "percent-" + std::to_string(index++));
    ASSERT_TRUE(theirs);
    EXPECT_LT(testsupport::meanDifferenceOverWhite(*ours, *theirs), 1.0);
  }

  // No view box: from the origin to the far corner of what the document draws.
  const std::shared_ptr<ODSVG> unboxed = ODSVG::initWithSVGString(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" height=\"100%\">"
      "<rect x=\"10\" y=\"20\" width=\"300\" height=\"100\" fill=\"#2a6fdb\"/></svg>");
  ASSERT_TRUE(unboxed);
  EXPECT_EQ(unboxed->viewBox(), pf::Rect(0, 0, 310, 120));
  EXPECT_EQ(unboxed->proposedViewSize(), pf::Size(310, 120));

  // A nested document in percent is sized by its parent's viewport: 100 x 30 here, where the
  // 2:1 drawing is 60 x 30, centred.
  const std::string nested =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 100\">"
      "<svg x=\"10\" y=\"20\" width=\"50%\" height=\"30%\" viewBox=\"0 0 400 200\">"
      "<rect width=\"400\" height=\"200\" fill=\"#2a6fdb\"/><circle cx=\"200\" cy=\"100\" r=\"80\" "
      "fill=\"#f5c518\"/></svg></svg>";
  const std::shared_ptr<ODSVG> parent = ODSVG::initWithSVGString(nested);
  ASSERT_TRUE(parent);
  const std::shared_ptr<const pf::Image> drawn = drawingImage(*parent);
  ASSERT_TRUE(drawn);
  const std::optional<pf::Bitmap> ours = drawn->renderedBitmap(2.0);
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->pixel(2 * 32, 2 * 22).alpha, 255);  // the nested drawing's top-left corner
  EXPECT_EQ(ours->pixel(2 * 88, 2 * 48).alpha, 255);  // and its bottom-right one
  EXPECT_EQ(ours->pixel(2 * 28, 2 * 35).alpha, 0);    // left of it
  if (!testsupport::rsvgConvertProgram().empty()) {
    const std::optional<pf::Bitmap> theirs =
        testsupport::rsvgConverted(nested, ours->width(), ours->height(), folder, "percent-nested");
    ASSERT_TRUE(theirs);
    EXPECT_LT(testsupport::meanDifferenceOverWhite(*ours, *theirs), 1.0);
  }
}

TEST(SvgVectorDrawing, KeepsTheLayersAndLetsTheParsedNodesGo)
{
  std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(
      svgtest::document("<rect x=\"10\" y=\"10\" width=\"80\" height=\"80\" fill=\"#ff0000\"/>"));
  ASSERT_TRUE(svg);
  const std::weak_ptr<ODSVGParser> nodes = svg->rootNode();
  const std::shared_ptr<const pf::Image> image = drawingImage(*svg);
  ASSERT_TRUE(image);
  svg.reset();
  EXPECT_TRUE(nodes.expired());
  const std::optional<pf::Bitmap> bitmap = image->renderedBitmap(1.0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->pixel(50, 50), svgtest::kRed);
  EXPECT_EQ(bitmap->pixel(5, 5), svgtest::kClear);
}

// Readers on several threads (the preview, the box's preview, the thumbnail) draw one drawing
// at once; under ThreadSanitizer this also shows that drawing only reads the shared layers,
// gradients, patterns and masks included.
TEST(SharedVectorDrawing, DrawsOnSeveralThreadsAtOnce)
{
  std::string body = "<defs><linearGradient id=\"ramp\"><stop offset=\"0\" stop-color=\"#f00\"/>"
                     "<stop offset=\"1\" stop-color=\"#00f\"/></linearGradient>"
                     "<pattern id=\"dots\" width=\"10\" height=\"10\" patternUnits=\"userSpaceOnUse\">"
                     "<circle cx=\"5\" cy=\"5\" r=\"3\" fill=\"url(#ramp)\"/></pattern>"
                     "<mask id=\"half\"><rect width=\"50\" height=\"100\" fill=\"white\"/>"
                     "<circle cx=\"70\" cy=\"50\" r=\"20\" fill=\"white\" fill-opacity=\"0.5\"/></mask></defs>"
                     "<rect width=\"100\" height=\"40\" fill=\"url(#ramp)\"/>"
                     "<rect y=\"40\" width=\"100\" height=\"30\" fill=\"url(#dots)\" stroke=\"url(#ramp)\"/>"
                     "<g mask=\"url(#half)\" opacity=\"0.8\"><rect y=\"70\" width=\"100\" height=\"30\" fill=\"green\"/></g>";
  for (int i = 0; i < 200; ++i) {
    body += "<path d=\"M" + std::to_string(i % 100) + " " + std::to_string(i / 2) +
            " c5 0 10 5 10 10 s-5 10 -10 10 z\" fill=\"#204080\" fill-opacity=\"0.3\"/>";
  }
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(svgtest::document(body));
  ASSERT_TRUE(svg);
  const std::shared_ptr<const pf::Image> image = drawingImage(*svg);
  ASSERT_TRUE(image);

  constexpr int kThreads = 4;
  std::vector<std::optional<pf::Bitmap>> results(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int index = 0; index < kThreads; ++index) {
    threads.emplace_back([&, index] {
      start.arrive_and_wait();
      for (int round = 0; round < 3; ++round) {
        results[static_cast<std::size_t>(index)] = image->renderedBitmap(1.5);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  const std::optional<pf::Bitmap> alone = image->renderedBitmap(1.5);
  ASSERT_TRUE(alone);
  for (const std::optional<pf::Bitmap>& result : results) {
    ASSERT_TRUE(result);
    EXPECT_EQ(differingPixels(*result, *alone, 0), 0);
  }
}

// A drawing made for a pass that is no longer wanted (its abort flag named for the thread) leaves
// out the layers it has not reached; outside such a pass, or while the flag is clear, it draws
// everything.
TEST(SvgVectorDrawing, ADrawingForAnAbortedPassLeavesOutTheLayersNotYetDrawn)
{
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
      "<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"red\"/>"
      "<rect x=\"20\" y=\"0\" width=\"20\" height=\"20\" fill=\"blue\"/></svg>");
  ASSERT_TRUE(svg);
  const std::shared_ptr<const pf::Image> drawn = drawingImage(*svg);
  ASSERT_TRUE(drawn);
  const auto opaquePixels = [&] {
    const std::optional<pf::Bitmap> bitmap = drawn->renderedBitmap(1.0);
    int count = 0;
    for (int y = 0; bitmap && y < bitmap->height(); ++y) {
      for (int x = 0; x < bitmap->width(); ++x) {
        count += bitmap->pixel(x, y).alpha > 0 ? 1 : 0;
      }
    }
    return count;
  };
  EXPECT_EQ(opaquePixels(), 40 * 20);
  std::atomic<bool> aborted = false;
  {
    const pf::ScopedCancellation pass(&aborted);
    EXPECT_EQ(opaquePixels(), 40 * 20);
    aborted = true;
    EXPECT_EQ(opaquePixels(), 0);
  }
  EXPECT_EQ(opaquePixels(), 40 * 20) << "the flag is the pass's, not the thread's for good";
}

}  // namespace

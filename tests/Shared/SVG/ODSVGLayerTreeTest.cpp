/*
 * Renders small SVG documents and checks chosen pixels, first through the layer tree drawn onto a
 * bitmap and then through the PDF image, and afterwards checks how pattern tiles are turned into
 * pixels. The parameterised SvgPixels suite runs each list of PixelCase bodies through render and
 * then expectProbes. The bool parameter picks the path, and the two instantiations are named after
 * it. The pattern-tile tests call ODSVGPatternLayer's sizing functions directly, sample a 32-pixel
 * bitmap for the mean colour of tiles smaller than a pixel, and count the recorded tiles an EPS
 * page replays.
 */
#include "Shared/SVG/ODSVGLayerTree.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Base64.h"
#include "Platform/DrawingContext.h"
#include "Platform/Surface.h"
#include "Shared/SVG/ODSVG.h"
#include "Shared/SVG/ODSVGGradientLayer.h"
#include "Shared/SVG/ODSVGGroupLayer.h"
#include "Shared/SVG/ODSVGImageLayer.h"
#include "Shared/SVG/ODSVGPatternLayer.h"
#include "Shared/SVG/ODSVGShapeLayer.h"
#include "Shared/SVG/ODSVGStrokeLayer.h"
#include "SvgPixelFixtures.h"
#include "SvgTestDocuments.h"
#include "Support/GraphicsFixtures.h"
#include "Support/LogCapture.h"

namespace {

using svgtest::PixelCase;
using svgtest::Probe;

// The 100 x 100 document drawn into a 100 x 100 bitmap, through the layer tree directly or
// through the PDF image the application uses.
std::optional<pf::Bitmap> render(const std::string& body, bool throughPdf)
{
  // A document that fails to parse gives nullopt, so the caller's ASSERT_TRUE reports that case by
  // its traced name.
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(svgtest::document(body));
  if (!svg) {
    return std::nullopt;
  }
  // The PDF path uses the image's own rendering at scale 1.0, so the resulting bitmap's size comes
  // from the image rather than from the surface below.
  if (throughPdf) {
    const std::optional<pf::Image> image = svg->pdfImage();
    if (!image) {
      return std::nullopt;
    }
    return image->renderedBitmap(1.0);
  }
  // The surface is exactly the document's size, so drawing into (0, 0, 100, 100) maps one user
  // unit to one pixel and a probe's coordinates are user coordinates.
  std::optional<pf::Surface> surface = pf::Surface::bitmap(100, 100);
  {
    // The braces end the context's lifetime before the surface is moved from to take its bitmap.
    pf::DrawingContext context(*surface);
    EXPECT_TRUE(svg->drawInRect(context, pf::Rect(0, 0, 100, 100)));
  }
  return std::move(*surface).takeBitmap();
}

// Every probe checks alpha. Colour is compared only when both the expected and the actual alpha
// are positive, so a kClear probe tests transparency alone. A tolerance of 12 allows for
// antialiasing and rounding on either path.
void expectProbes(const pf::Bitmap& bitmap, const std::vector<Probe>& probes, int tolerance)
{
  for (const Probe& probe : probes) {
    const pf::Bitmap::Rgba8 actual = bitmap.pixel(probe.x, probe.y);
    // Each failure is tagged with the probe's coordinates, on top of the case name traced by the
    // caller.
    SCOPED_TRACE("at " + std::to_string(probe.x) + ", " + std::to_string(probe.y));
    EXPECT_NEAR(actual.alpha, probe.expected.alpha, tolerance);
    // A fully transparent pixel carries no meaningful colour, so its channels are not compared.
    if (probe.expected.alpha > 0 && actual.alpha > 0) {
      EXPECT_NEAR(actual.red, probe.expected.red, tolerance);
      EXPECT_NEAR(actual.green, probe.expected.green, tolerance);
      EXPECT_NEAR(actual.blue, probe.expected.blue, tolerance);
    }
  }
}

// The parameter is true for the PDF image path and false for the layer tree.
class SvgPixels : public ::testing::TestWithParam<bool> {};

TEST_P(SvgPixels, DrawLikeTheReferenceRenderer)
{
  const bool throughPdf = GetParam();
  // ASSERT_TRUE returns from the test body, so a case that fails to render skips every case after
  // it in the list.
  for (const PixelCase& pixelCase : svgtest::pixelCases()) {
    SCOPED_TRACE(pixelCase.name);
    const std::optional<pf::Bitmap> bitmap = render(pixelCase.body, throughPdf);
    ASSERT_TRUE(bitmap);
    expectProbes(*bitmap, pixelCase.probes, 12);
  }
}

// Clip paths and masks in the user space of the element that refers to them: each transform
// (on the clip path or mask, on the element, on the children) acts once, and units of the
// object's bounding box map (0, 0) and (1, 1) to its corners. A transform on a mask element
// places its content as one on a clip path does.
std::vector<PixelCase> clipAndMaskCases()
{
  using svgtest::kClear;
  using svgtest::kRed;
  // The tag is left open on purpose: each case appends its own clip-path or mask attribute and
  // then "/>".
  const std::string fullRect = "<rect width=\"100\" height=\"100\" fill=\"red\"";
  // Worked placements follow. A 50-unit clip translated by 25 covers 25 to 75, so (30, 30) is red
  // and (20, 50) is clear. translate(20,20) scale(2) turns a 20-unit rect into 20 to 60. In
  // bounding-box units on the 80-unit box at 20, the values 0.25 and 0.75 become 40 and 80. With
  // translate(10,0), half of the 60-unit box (20 to 50) moves in user units to 30 to 60, not by
  // ten box widths. Two clips, or a clip and a mask, over 0 to 60 and 40 to 100 leave only 40 to
  // 60.
  return {
      {"ClipPathWithOwnTransform",
       "<clipPath id=\"c\" transform=\"translate(25,25)\"><rect width=\"50\" height=\"50\"/></clipPath>" + fullRect +
           " clip-path=\"url(#c)\"/>",
       {{30, 30, kRed}, {70, 70, kRed}, {20, 50, kClear}, {80, 50, kClear}, {50, 80, kClear}, {90, 90, kClear}}},
      {"ClipPathWithOwnTransformList",
       "<clipPath id=\"c\" transform=\"translate(20,20) scale(2)\"><rect width=\"20\" height=\"20\"/></clipPath>" +
           fullRect + " clip-path=\"url(#c)\"/>",
       {{25, 25, kRed}, {55, 55, kRed}, {15, 50, kClear}, {65, 50, kClear}}},
      {"MaskWithOwnTransform",
       "<mask id=\"m\" transform=\"translate(25,25)\"><rect width=\"50\" height=\"50\" fill=\"white\"/></mask>" +
           fullRect + " mask=\"url(#m)\"/>",
       {{30, 30, kRed}, {70, 70, kRed}, {20, 50, kClear}, {80, 80, kClear}}},
      {"ClipPathOnAShapeAwayFromTheOrigin",
       "<clipPath id=\"c\" transform=\"translate(10,0)\"><rect x=\"40\" y=\"40\" width=\"20\" height=\"20\"/>"
       "</clipPath><rect x=\"30\" y=\"30\" width=\"60\" height=\"60\" fill=\"red\" clip-path=\"url(#c)\"/>",
       {{65, 50, kRed}, {55, 45, kRed}, {45, 50, kClear}, {75, 50, kClear}, {65, 65, kClear}}},
      {"TransformOnTheClippedElement",
       "<clipPath id=\"c\"><rect width=\"25\" height=\"25\"/></clipPath>"
       "<rect width=\"50\" height=\"50\" fill=\"red\" transform=\"translate(50,50)\" clip-path=\"url(#c)\"/>",
       {{60, 60, kRed}, {80, 80, kClear}, {40, 40, kClear}, {20, 20, kClear}}},
      {"TransformOnAClippedGroup",
       "<clipPath id=\"c\"><rect width=\"50\" height=\"50\"/></clipPath>"
       "<g transform=\"translate(10,10)\" clip-path=\"url(#c)\">" + fullRect + "/></g>",
       {{55, 55, kRed}, {15, 15, kRed}, {65, 65, kClear}, {5, 5, kClear}}},
      {"TransformOnTheClipChildren",
       "<clipPath id=\"c\"><rect width=\"50\" height=\"50\" transform=\"translate(25,25)\"/></clipPath>" + fullRect +
           " clip-path=\"url(#c)\"/>",
       {{30, 30, kRed}, {70, 70, kRed}, {20, 20, kClear}, {80, 80, kClear}}},
      {"ClipPathInObjectBoundingBoxUnits",
       "<clipPath id=\"c\" clipPathUnits=\"objectBoundingBox\"><rect x=\"0.25\" y=\"0.25\" width=\"0.5\" "
       "height=\"0.5\"/></clipPath><rect x=\"20\" y=\"20\" width=\"80\" height=\"80\" fill=\"red\" "
       "clip-path=\"url(#c)\"/>",
       {{45, 45, kRed}, {75, 75, kRed}, {30, 30, kClear}, {90, 90, kClear}}},
      {"ClipPathInObjectBoundingBoxUnitsWithTransform",
       "<clipPath id=\"c\" clipPathUnits=\"objectBoundingBox\" transform=\"translate(10,0)\"><rect width=\"0.5\" "
       "height=\"1\"/></clipPath><rect x=\"20\" y=\"20\" width=\"60\" height=\"60\" fill=\"red\" "
       "clip-path=\"url(#c)\"/>",
       {{35, 50, kRed}, {55, 50, kRed}, {25, 50, kClear}, {65, 50, kClear}}},
      {"MaskContentInObjectBoundingBoxUnits",
       "<mask id=\"m\" maskContentUnits=\"objectBoundingBox\"><rect width=\"0.5\" height=\"1\" fill=\"white\"/>"
       "</mask><rect x=\"20\" y=\"20\" width=\"60\" height=\"60\" fill=\"red\" mask=\"url(#m)\"/>",
       {{30, 50, kRed}, {45, 50, kRed}, {55, 50, kClear}, {70, 50, kClear}}},
      {"ClipPathOnAClipPath",
       "<clipPath id=\"a\"><rect width=\"60\" height=\"100\"/></clipPath>"
       "<clipPath id=\"c\" clip-path=\"url(#a)\"><rect x=\"40\" width=\"60\" height=\"100\"/></clipPath>" +
           fullRect + " clip-path=\"url(#c)\"/>",
       {{50, 50, kRed}, {30, 50, kClear}, {70, 50, kClear}}},
      {"ClipPathAndMaskBothApply",
       "<clipPath id=\"c\"><rect width=\"60\" height=\"100\"/></clipPath>"
       "<mask id=\"m\"><rect x=\"40\" width=\"60\" height=\"100\" fill=\"white\"/></mask>" +
           fullRect + " clip-path=\"url(#c)\" mask=\"url(#m)\"/>",
       {{50, 50, kRed}, {30, 50, kClear}, {70, 50, kClear}}},
      {"ClipPathIgnoresStrokeAndOpacity",
       "<clipPath id=\"c\"><rect x=\"25\" y=\"25\" width=\"50\" height=\"50\" fill=\"none\" stroke=\"blue\" "
       "stroke-width=\"20\" opacity=\"0.5\"/></clipPath>" + fullRect + " clip-path=\"url(#c)\"/>",
       {{50, 50, kRed}, {30, 30, kRed}, {20, 50, kClear}, {80, 50, kClear}}},
  };
}

TEST_P(SvgPixels, ClipPathsAndMasksAreInTheUserSpaceOfTheirElement)
{
  // Clip and mask cases run through the same render and probe steps, so each case is checked on
  // both paths.
  const bool throughPdf = GetParam();
  for (const PixelCase& pixelCase : clipAndMaskCases()) {
    SCOPED_TRACE(pixelCase.name);
    const std::optional<pf::Bitmap> bitmap = render(pixelCase.body, throughPdf);
    ASSERT_TRUE(bitmap);
    expectProbes(*bitmap, pixelCase.probes, 12);
  }
}

// References and view boxes as SVG places them: plain href and the xlink form, elements and
// gradients named before they are defined, symbols scaled into the use's size, the use's own
// transform outside its x and y, and nested documents aligned by their preserveAspectRatio.
std::vector<PixelCase> referenceAndViewBoxCases()
{
  using svgtest::kBlue;
  using svgtest::kClear;
  using svgtest::kRed;
  // A 20-unit square with id "r", shared by the use cases.
  const std::string square = "<rect id=\"r\" width=\"20\" height=\"20\" fill=\"red\"/>";
  // Two identical red stops make the gradient solid red, so any probe inside the filled area is
  // red whatever its offset.
  const std::string redStops = "<stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" stop-color=\"red\"/>";
  // tenSquare.substr(0, 5) is "<rect". One case below splices an id in after it, giving the same
  // square a name for use.
  const std::string tenSquare = "<rect width=\"10\" height=\"10\" fill=\"red\"/>";
  // Worked placements follow. A symbol with viewBox 10 inside a 40-unit use is scaled by 4, so at
  // (50, 50) it covers 50 to 90. A use at x 40 of a use at x 10 puts the square at 50 to 70. A
  // use's x and y of 10 sit inside its scale(2), giving 20 to 40. A nested 100 by 50 viewport with
  // meet scales the 10-unit box by 5, so the square fills 0 to 50 (xMin) or 50 to 100 (xMax). With
  // none it stretches to 100 by 50. By CSS units, 10mm is about 37.8 px, 0.25in is 24 px, 60pt is
  // 80 px and 1pc is 16 px. So (80, 60) lies 20 px from the circle's centre, outside its 16 px
  // radius.
  return {
      {"UseWithPlainHref", "<defs>" + square + "</defs><use href=\"#r\" x=\"50\" y=\"50\"/>",
       {{60, 60, kRed}, {10, 10, kClear}}},
      {"UseOfALaterShapeDrawsOnlyTheShape", "<use xlink:href=\"#r\" x=\"50\" y=\"50\"/>" + square,
       {{60, 60, kClear}, {10, 10, kRed}, {30, 30, kClear}}},
      {"GradientDefinedAfterItsUse",
       "<rect width=\"50\" height=\"50\" fill=\"url(#g)\"/><linearGradient id=\"g\">" + redStops +
           "</linearGradient>",
       {{25, 25, kRed}, {75, 75, kClear}}},
      {"GradientStopsThroughPlainHref",
       "<linearGradient id=\"a\">" + redStops +
           "</linearGradient><linearGradient id=\"b\" href=\"#a\"/><rect width=\"50\" height=\"50\" "
           "fill=\"url(#b)\"/>",
       {{25, 25, kRed}}},
      {"SymbolViewBoxFillsTheUseSize",
       "<symbol id=\"s\" viewBox=\"0 0 10 10\">" + tenSquare +
           "</symbol><use href=\"#s\" x=\"50\" y=\"50\" width=\"40\" height=\"40\"/>",
       {{55, 55, kRed}, {85, 85, kRed}, {45, 45, kClear}, {95, 95, kClear}, {5, 5, kClear}}},
      {"SymbolWithoutViewBox", "<symbol id=\"s\">" + tenSquare + "</symbol><use xlink:href=\"#s\" x=\"50\" y=\"50\"/>",
       {{55, 55, kRed}, {45, 45, kClear}, {5, 5, kClear}}},
      {"UseOfAUseKeepsBothPositions",
       "<defs>" + square + "<use id=\"u\" href=\"#r\" x=\"10\"/></defs><use href=\"#u\" x=\"40\" y=\"50\"/>",
       {{55, 55, kRed}, {65, 65, kRed}, {45, 55, kClear}, {10, 10, kClear}}},
      {"UseTransformActsOutsideItsPosition",
       "<defs>" + tenSquare.substr(0, 5) + " id=\"t\"" + tenSquare.substr(5) +
           "</defs><use xlink:href=\"#t\" x=\"10\" y=\"10\" transform=\"scale(2)\"/>",
       {{25, 25, kRed}, {35, 35, kRed}, {15, 15, kClear}}},
      {"NestedSvgAlignedAtItsStart",
       "<svg width=\"100\" height=\"50\" viewBox=\"0 0 10 10\" preserveAspectRatio=\"xMinYMin meet\">" +
           tenSquare + "</svg>",
       {{10, 25, kRed}, {60, 25, kClear}, {50, 75, kClear}}},
      {"NestedSvgAlignedAtItsEnd",
       "<svg width=\"100\" height=\"50\" viewBox=\"0 0 10 10\" preserveAspectRatio=\"xMaxYMax\">" + tenSquare +
           "</svg>",
       {{90, 25, kRed}, {40, 25, kClear}}},
      {"NestedSvgStretchedWithoutAspect",
       "<svg width=\"100\" height=\"50\" viewBox=\"0 0 10 10\" preserveAspectRatio=\"none\">" + tenSquare +
           "</svg>",
       {{5, 25, kRed}, {95, 25, kRed}, {50, 75, kClear}}},
      {"LengthsInAbsoluteUnits",
       "<rect width=\"10mm\" height=\"0.25in\" fill=\"red\"/><circle cx=\"60pt\" cy=\"60pt\" r=\"1pc\" "
       "fill=\"blue\"/>",
       {{35, 20, kRed}, {20, 30, kClear}, {42, 10, kClear}, {80, 80, kBlue}, {80, 60, kClear}}},
      {"NestedSvgSliceFillsTheWidth",
       "<svg width=\"100\" height=\"50\" viewBox=\"0 0 10 10\" preserveAspectRatio=\"xMidYMin slice\">"
       "<rect width=\"10\" height=\"5\" fill=\"blue\"/></svg>",
       {{5, 25, kBlue}, {95, 25, kBlue}}},
  };
}

TEST_P(SvgPixels, ReferencesAndViewBoxesPlaceTheirContentAsSvgDoes)
{
  // Reference and view-box cases are checked on both paths through the same render and probe loop.
  const bool throughPdf = GetParam();
  for (const PixelCase& pixelCase : referenceAndViewBoxCases()) {
    SCOPED_TRACE(pixelCase.name);
    const std::optional<pf::Bitmap> bitmap = render(pixelCase.body, throughPdf);
    ASSERT_TRUE(bitmap);
    expectProbes(*bitmap, pixelCase.probes, 12);
  }
}

// The cascade's "!important", the inherited visibility and color properties, and paint with a
// fallback colour, as SVG and CSS define them.
std::vector<PixelCase> cascadeAndPaintCases()
{
  using svgtest::kBlue;
  using svgtest::kClear;
  using svgtest::kRed;
  // A 50-unit square left open; each case adds its paint attributes and closes the tag.
  const std::string square = "<rect width=\"50\" height=\"50\"";
  // "fill: blue ! IMPORTANT" checks that the marker is read with a space and in any letter case.
  // The rule "rect { fill: red !important }" beats the later, more specific "#s" because
  // importance outranks specificity. In the gradient cases, x2 of 0.5 on a 100-unit rect spans 0
  // to 50. Pad keeps blue beyond 50. Reflect runs back to red by 98. Repeat, inherited from "a"
  // through xlink:href while x2 comes from "g", restarts at red just past 50. A fallback colour
  // after url() is used only when the reference is missing.
  return {
      {"ImportantSheetRuleWinsOverTheStyleAttribute",
       "<style>.a { fill: red !important; }</style>" + square + " class=\"a\" style=\"fill: blue\"/>",
       {{25, 25, kRed}}},
      {"ImportantStyleAttributeWinsOverAnImportantRule",
       "<style>.a { fill: red !important; }</style>" + square + " class=\"a\" style=\"fill: blue ! IMPORTANT\"/>",
       {{25, 25, kBlue}}},
      {"ImportantValueStillReads", square + " style=\"fill: red !important\"/>", {{25, 25, kRed}}},
      {"LaterImportantRuleOfLowerSpecificity",
       "<style>rect { fill: red !important } #s { fill: blue }</style>" + square + " id=\"s\"/>",
       {{25, 25, kRed}}},
      {"HiddenShape", square + " fill=\"red\" visibility=\"hidden\"/>", {{25, 25, kClear}}},
      {"HiddenGroupHidesItsChildren",
       "<g style=\"visibility: hidden\">" + square + " fill=\"red\"/><g>" +
           "<rect x=\"50\" y=\"50\" width=\"50\" height=\"50\" fill=\"red\"/></g></g>",
       {{25, 25, kClear}, {75, 75, kClear}}},
      {"VisibleChildOfAHiddenGroup",
       "<g visibility=\"hidden\">" + square + " fill=\"red\"/><rect x=\"50\" y=\"50\" width=\"50\" "
       "height=\"50\" fill=\"blue\" visibility=\"visible\"/></g>",
       {{25, 25, kClear}, {75, 75, kBlue}}},
      {"CurrentColorFromTheGroup",
       "<g color=\"red\">" + square + " fill=\"currentColor\"/><rect x=\"50\" y=\"50\" width=\"50\" "
       "height=\"50\" style=\"color: blue; fill: currentcolor\"/></g>",
       {{25, 25, kRed}, {75, 75, kBlue}}},
      {"CurrentColorStroke",
       "<rect x=\"20\" y=\"20\" width=\"60\" height=\"60\" fill=\"none\" color=\"#00f\" stroke=\"currentColor\" "
       "stroke-width=\"10\"/>",
       {{20, 50, kBlue}, {50, 50, kClear}}},
      {"CurrentColorWithoutColorIsBlack", square + " fill=\"currentColor\"/>", {{25, 25, svgtest::kBlack}}},
      // A gradient over the left half of the box, red to blue, continued over the right half.
      {"GradientPadsByDefault",
       "<linearGradient id=\"g\" x2=\"0.5\"><stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" "
       "stop-color=\"blue\"/></linearGradient><rect width=\"100\" height=\"50\" fill=\"url(#g)\"/>",
       {{1, 25, kRed}, {60, 25, kBlue}, {98, 25, kBlue}}},
      {"GradientReflects",
       "<linearGradient id=\"g\" x2=\"0.5\" spreadMethod=\"reflect\"><stop offset=\"0\" stop-color=\"red\"/>"
       "<stop offset=\"1\" stop-color=\"blue\"/></linearGradient><rect width=\"100\" height=\"50\" "
       "fill=\"url(#g)\"/>",
       {{1, 25, kRed}, {49, 25, kBlue}, {51, 25, kBlue}, {98, 25, kRed}}},
      {"GradientRepeatsThroughItsReference",
       "<linearGradient id=\"a\" spreadMethod=\"repeat\"><stop offset=\"0\" stop-color=\"red\"/>"
       "<stop offset=\"1\" stop-color=\"blue\"/></linearGradient><linearGradient id=\"g\" x2=\"0.5\" "
       "xlink:href=\"#a\"/><rect width=\"100\" height=\"50\" fill=\"url(#g)\"/>",
       {{1, 25, kRed}, {48, 25, kBlue}, {51, 25, kRed}, {98, 25, kBlue}}},
      {"PaintFallsBackToItsColour", square + " fill=\"url(#missing) red\"/>", {{25, 25, kRed}}},
      {"PaintFallbackUnusedWhenTheReferenceIsFound",
       "<linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"blue\"/><stop offset=\"1\" stop-color=\"blue\"/>"
       "</linearGradient>" + square + " fill=\"url(#g) red\"/>",
       {{25, 25, kBlue}}},
  };
}

TEST_P(SvgPixels, CascadeVisibilityAndPaintFollowSvg)
{
  // Cascade, visibility and paint cases go through the same render and probe steps on both paths.
  const bool throughPdf = GetParam();
  for (const PixelCase& pixelCase : cascadeAndPaintCases()) {
    SCOPED_TRACE(pixelCase.name);
    const std::optional<pf::Bitmap> bitmap = render(pixelCase.body, throughPdf);
    ASSERT_TRUE(bitmap);
    expectProbes(*bitmap, pixelCase.probes, 12);
  }
}

// ::testing::Bool() runs every SvgPixels test once with false and once with true, and the lambda
// names the runs LayerTree and ThroughPdfImage.
INSTANTIATE_TEST_SUITE_P(LayerTreeAndPdfImage, SvgPixels, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ThroughPdfImage" : "LayerTree"; });

}  // namespace

// A bitmap draws a pattern's tile into as many pixels as the tile shows on it, at least one a
// side (a tile under a pixel turns into its mean colour, where a picture in it was drawn at its
// own size), and never more than the cap however large the tile or its scale: what a drawing
// spends on the tile is bounded, whatever the count of its repeats.
TEST(SvgPatternTiles, ABitmapDrawsATileAtItsShownSizeWithinTheCap)
{
  using Tile = ODSVGPatternLayer;
  // A NaN tile side must give an empty tile rather than a size.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // most is the side of the largest square within kMostTilePixels; a tile past the cap is expected
  // to shrink evenly to most by most.
  const int most = static_cast<int>(std::sqrt(Tile::kMostTilePixels));
  // side is the longest edge expected for a very long, thin tile.
  const int side = static_cast<int>(Tile::kMostTileSide);
  // Each case gives a tile size in pattern units, the transform to device space, and the pixel
  // width and height expected back.
  const struct {
    const char* name;
    pf::Size tile;
    pf::AffineTransform toDevice;
    int width;
    int height;
  } cases[] = {
      {"2.5 units four times over", {2.5, 2.5}, pf::AffineTransform::scaling(4, 4), 10, 10},
      {"a fraction of a pixel kept", {2.5, 1.2}, pf::AffineTransform::scaling(1, 1), 3, 2},
      {"under a pixel", {0.2, 0.2}, pf::AffineTransform::scaling(1, 1), 1, 1},
      {"turned a quarter", {0.2, 3}, pf::AffineTransform::rotation(std::numbers::pi / 2).scaled(2, 2), 1, 6},
      {"flipped", {3, 4}, pf::AffineTransform::scaling(-2, -1), 6, 4},
      {"past the cap, shrunk evenly", {10'000, 10'000}, pf::AffineTransform::scaling(1, 1), most, most},
      {"a long side cut to what a bitmap holds", {1e6, 1}, pf::AffineTransform::scaling(1, 1), side, 1},
      {"a huge scale", {1, 1}, pf::AffineTransform::scaling(1e100, 1e100), most, most},
      {"an empty tile", {0, 5}, pf::AffineTransform::scaling(1, 1), 0, 0},
      {"a tile not a number", {nan, 5}, pf::AffineTransform::scaling(1, 1), 0, 0},
      {"a flat transform", {5, 5}, pf::AffineTransform::scaling(0, 1), 0, 0},
      {"an overflowing tile", {1e300, 1e300}, pf::AffineTransform::scaling(1e300, 1e300), 0, 0},
  };
  // Worked sizes: 2.5 units scaled by 4 give 10 pixels. A side of 1.2 gives 2, so a fraction of a
  // pixel rounds up. A side of 0.2 gives 1, the least. With a quarter turn scaled by 2, the tile's
  // own sides become 0.4 and 6, giving 1 by 6 along the tile's axes rather than the device's. A
  // scale of -2 by -1 gives 6 by 4. Zero, NaN, flat and overflowing inputs all give 0 by 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Tile::TilePixels pixels = Tile::rasterTilePixels(c.tile, c.toDevice);
    EXPECT_EQ(pixels.width, c.width);
    EXPECT_EQ(pixels.height, c.height);
    // The product is taken in double so that checking the cap cannot itself overflow an int.
    EXPECT_LE(static_cast<double>(pixels.width) * pixels.height, Tile::kMostTilePixels);
    // Pixman steps back a repeated tile one at a time to find a pixel: what is repeated is the
    // tile laid out whole at least kLeastRepeatedSide pixels a side (a 3-pixel tile took 25 s
    // for a page), and less than twice that.
    if (pixels.width > 0) {
      // tilesLaidOut gives how many copies of the tile are laid out across and down. The checks
      // below bound count times side between kLeastRepeatedSide and just under twice it, unless
      // one copy already reaches the least side.
      const auto [across, down] = Tile::tilesLaidOut(pixels);
      // The same two bounds are checked for both axes, pairing each count with its tile side.
      for (const auto& [count, side] : {std::pair(across, pixels.width), std::pair(down, pixels.height)}) {
        EXPECT_GE(count * side, Tile::kLeastRepeatedSide) << count << " of " << side;
        EXPECT_TRUE(count == 1 || count * side < 2 * Tile::kLeastRepeatedSide) << count << " of " << side;
      }
    }
  }
}

// Tiles under a pixel, half red and half clear, show their mean (red at half opacity), straight
// on a bitmap and inside a larger tile: each is drawn into a pixel, and the repeats shrink as
// they are painted.
TEST(SvgPatternTiles, TilesUnderAPixelShowTheirMeanColour)
{
  // A 0.2-unit pattern whose left half is red and right half clear. Drawn 100 units into 32
  // pixels, each tile covers 0.064 pixels, well under one pixel.
  const std::string halves =
      R"svg(<pattern id="p0" patternUnits="userSpaceOnUse" width="0.2" height="0.2">)svg"
      R"svg(<rect width="0.1" height="0.2" fill="#ff0000"/></pattern>)svg";
  // The second case paints the same tile inside a 200-unit pattern, larger than the 100-unit rect,
  // so a single outer tile covers everything drawn.
  const struct {
    const char* name;
    std::string defs;
    const char* paint;
  } cases[] = {
      {"straight", halves, "p0"},
      {"inside a tile larger than the picture",
       halves + R"svg(<pattern id="p1" patternUnits="userSpaceOnUse" width="200" height="200">)svg"
                R"svg(<rect width="200" height="200" fill="url(#p0)"/></pattern>)svg",
       "p1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(svgtest::document(
        "<defs>" + c.defs + R"svg(</defs><rect width="100" height="100" fill="url(#)svg" + c.paint + R"svg()"/>)svg"));
    ASSERT_TRUE(svg);
    // A surface smaller than the document makes the scale 0.32, so the inner tiles fall under a
    // pixel.
    std::optional<pf::Surface> surface = pf::Surface::bitmap(32, 32);
    ASSERT_TRUE(surface);
    {
      pf::DrawingContext context(*surface);
      ASSERT_TRUE(svg->drawInRect(context, {0, 0, 32, 32}));
    }
    // Nine probes spread over the 32-pixel surface check that the mean colour holds everywhere,
    // not only in one region.
    for (const int y : {4, 16, 27}) {
      for (const int x : {4, 16, 27}) {
        // Each pixel holds alpha in the top byte, then red, then green and blue in the low 16
        // bits.
        const std::uint32_t pixel = surface->bitmap()->row(y)[x];  // premultiplied
        // Half coverage gives alpha near 128, and premultiplied red is near 128 as well. Green and
        // blue must be exactly zero.
        EXPECT_NEAR(static_cast<int>(pixel >> 24), 128, 16) << x << ", " << y << std::hex << " " << pixel;
        EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xff), 128, 16) << x << ", " << y << std::hex << " " << pixel;
        EXPECT_EQ(pixel & 0xffff, 0u) << x << ", " << y << std::hex << " " << pixel;
      }
    }
  }
}

// A PostScript page turns a repeated recording into pixels: a picture in the tile at the
// picture's own resolution over the recording's whole extent, and again for each pattern the
// tile is nested in (a 4,000-pixel picture three patterns deep took 9 s). A tile holding a
// picture, however deep in the patterns it holds, is drawn there into pixels of the size it
// shows, as on a bitmap, and the page replays no recording of it; a tile of shapes alone,
// nested or not, stays vectors.
TEST(SvgPatternTiles, APostScriptPageDrawsATileHoldingAPictureAsPixels)
{
  // The picture is base64-encoded into a data URL so it travels inside the SVG text. The size
  // check confirms the embedded picture is not trivially small.
  const std::string picture = "data:image/png;base64," + pf::base64Encoded(testsupport::noisePng(400, 7));
  ASSERT_GT(picture.size(), 1000u);
  // tileOf builds a userSpaceOnUse pattern of the given square side. std::to_string writes a
  // double with six decimals, for example 0.010000.
  const auto tileOf = [](const std::string& id, double side, const std::string& content) {
    const std::string size = std::to_string(side);
    return R"svg(<pattern id=")svg" + id + R"svg(" patternUnits="userSpaceOnUse" width=")svg" + size + R"svg(" height=")svg" + size +
           R"svg(">)svg" + content + "</pattern>";
  };
  // The picture is stretched with preserveAspectRatio none so that it fills its tile exactly.
  const auto pictureTile = [&](double side) {
    const std::string size = std::to_string(side);
    return tileOf("p0", side, R"svg(<image preserveAspectRatio="none" width=")svg" + size + R"svg(" height=")svg" + size +
                                  R"svg(" xlink:href=")svg" + picture + R"svg("/>)svg");
  };
  // nested(n) defines p0 as a 0.01-unit picture tile, then for each level k a 0.3-unit pattern
  // p(k) whose rect is filled with p(k-1). So nested(3) defines p0 to p3, and the case paints p3.
  const auto nested = [&](int levels) {
    std::string defs = pictureTile(0.01);
    for (int level = 1; level <= levels; ++level) {
      std::string fill = R"svg(<rect width="0.3" height="0.3" fill="url(#p)svg";
      fill += std::to_string(level - 1);
      fill += R"svg()"/>)svg";
      std::string id = "p";
      id += std::to_string(level);
      defs += tileOf(id, 0.3, fill);
    }
    return defs;
  };
  // Shapes with no picture, for the cases whose tiles are expected to stay as vectors.
  const std::string shapes = R"svg(<rect width="1" height="1" fill="red"/><circle cx="2" cy="2" r="1" fill="blue"/>)svg";
  // recordingsReplayed is the expected value of recordedTilesDrawn. It is 0 wherever a picture
  // sits in the tile, at any depth or behind a mask, and 1 for the cases holding shapes alone.
  const struct {
    const char* name;
    std::string defs;
    std::string paint;
    std::size_t recordingsReplayed;
  } cases[] = {
      {"a picture in a 0.01-unit tile", pictureTile(0.01), "p0", 0},
      {"a picture in a 0.3-unit tile", pictureTile(0.3), "p0", 0},
      {"a picture three patterns deep", nested(3), "p3", 0},
      {"shapes in a pattern in a pattern, kept as vectors",
       tileOf("p0", 3, shapes) + tileOf("p1", 7, R"svg(<rect width="6" height="6" fill="url(#p0)"/>)svg"), "p1", 1},
      {"a picture behind a mask", R"svg(<mask id="m"><image width="4" height="4" xlink:href=")svg" + picture + R"svg("/></mask>)svg" +
                                      tileOf("p0", 4, R"svg(<rect width="4" height="4" fill="green" mask="url(#m)"/>)svg"), "p0", 0},
      {"shapes alone, kept as vectors", tileOf("p0", 3, shapes), "p0", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<ODSVG> svg =
        ODSVG::initWithSVGString(svgtest::document("<defs>" + c.defs + R"svg(</defs><rect width="100" height="100" fill="url(#)svg" +
                                                   c.paint + R"svg()"/>)svg"));
    ASSERT_TRUE(svg);
    // The capture collects log lines during drawing and finishing. Any line containing "failed"
    // fails the case, and the first captured line is printed.
    const testsupport::LogCapture log;
    // The page is an EPS surface, so tiles go through the PostScript path rather than a bitmap.
    std::optional<pf::Surface> page = pf::Surface::eps({100, 100});
    ASSERT_TRUE(page);
    std::size_t replayed = 0;
    {
      pf::DrawingContext context(*page);
      ASSERT_TRUE(svg->drawInRect(context, {0, 0, 100, 100}));
      // The count is read while the context is still alive, before it is destroyed at the closing
      // brace.
      replayed = context.recordedTilesDrawn();
    }
    // finish must succeed before the replay count and the log are judged.
    ASSERT_TRUE(page->finish());
    EXPECT_EQ(replayed, c.recordingsReplayed);
    EXPECT_EQ(log.countContaining("failed"), 0) << (log.lines().empty() ? "" : log.lines().front());
  }
}

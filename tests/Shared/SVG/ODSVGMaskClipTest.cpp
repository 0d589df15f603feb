#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "Platform/Image.h"
#include "Shared/SVG/ODSVG.h"
#include "Shared/SVG/ODSVGDrawing.h"
#include "Shared/SVG/ODSVGError.h"

#include "Support/HostileSvg.h"
#include "Support/LogCapture.h"
#include "Support/OutsideSvgRenderer.h"

namespace {

// As a drawing program writes a mask made from a rectangle: a white rectangle with a style of its
// own that says stroke:none (a stroke layer that paints nothing), larger than the region the mask
// acts in, so that the region cuts it; `levels` groups nested one in another, each through that mask, around
// shapes of a few colours.
std::string nestedUnderPlainMask(int levels, const std::string& maskAttributes)
{
  std::string svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300">)~"
                    R"~(<defs><mask id="m" )~" + maskAttributes + ">"
                    R"~(<rect style="fill:#ffffff;fill-opacity:1;stroke:none" x="-200" y="-200" width="700" height="600"/>)~"
                    "</mask></defs>";
  for (int level = 0; level < levels; ++level) {
    svg += R"~(<g mask="url(#m)">)~";
    svg += "<rect x=\"" + std::to_string(level * 9) + "\" y=\"" + std::to_string(level * 6) +
           R"~(" width="40" height="30" fill=")~" + (level % 2 ? "#c04020" : "#2060a0") + "\"/>";
  }
  for (int level = 0; level < levels; ++level) {
    svg += "</g>";
  }
  return svg + "</svg>";
}

// A mask of one opaque white shape shows what a clip of that shape shows, and costs what the clip
// costs: no offscreen group. Its stroke of none (a stroke layer that paints nothing) and the
// region cutting it made it no clip: 40 groups nested through it were priced as 40 masks of the
// page, and the file was refused. It is read, costs no mask pixels, and draws as rsvg-convert
// draws it.
TEST(SvgMaskClips, APlainOpaqueMaskCutByItsRegionIsPricedAsTheClipItIs)
{
  for (const char* units : {R"~(maskUnits="userSpaceOnUse")~", ""}) {
    SCOPED_TRACE(units);
    const std::string text = nestedUnderPlainMask(40, units);
    testsupport::LogCapture log;
    ODSVGError error;
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(text, &error);
    ASSERT_TRUE(svg) << error.reason;
    EXPECT_EQ(log.countContaining("stopped reading"), 0);
    EXPECT_EQ(svg->maskPixels(), 0.0);
    EXPECT_EQ(svg->replayedMaskPixels(), 0.0);
    if (testsupport::rsvgConvertProgram().empty()) {
      continue;
    }
    const std::optional<pf::Image> image = pf::Image::fromVectorDrawing(ODSVGDrawing::fromDocument(*svg));
    ASSERT_TRUE(image);
    const std::optional<pf::Bitmap> ours = image->renderedBitmap(1.0);
    ASSERT_TRUE(ours);
    const std::optional<pf::Bitmap> theirs = testsupport::rsvgConverted(
        text, ours->width(), ours->height(), testing::TempDir(), std::string("plain-mask-") + (*units ? "user" : "box"));
    ASSERT_TRUE(theirs);
    EXPECT_LT(testsupport::meanDifferenceOverWhite(*ours, *theirs), 0.5);
  }
}

// What is no clip stays priced as a mask: a grey rectangle (by luminance it lets part through),
// a white one with a stroke, two shapes; and the fan-outs of masks stay refused.
TEST(SvgMaskClips, MasksThatAreNoClipKeepTheirPrice)
{
  const auto masked = [](const std::string& content) {
    return R"~(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><defs><mask id="m">)~" + content +
           R"~(</mask></defs><rect width="100" height="100" fill="red" mask="url(#m)"/></svg>)~";
  };
  for (const std::string& text :
       {masked(R"~(<rect x="-50" y="-50" width="200" height="200" fill="#808080"/>)~"),
        masked(R"~(<rect x="-50" y="-50" width="200" height="200" fill="white" stroke="black"/>)~"),
        masked(R"~(<rect x="-50" y="-50" width="200" height="200" fill="white"/><circle r="5" fill="white"/>)~")}) {
    SCOPED_TRACE(text);
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(text);
    ASSERT_TRUE(svg);
    EXPECT_GT(svg->maskPixels(), 0.0);
  }
  for (const std::string& text : {hostile::maskFanOut(13), hostile::maskFanOut(6, true)}) {
    EXPECT_EQ(ODSVG::initWithSVGString(text), nullptr);
  }
}

}  // namespace

/*
 * Tests the image element by storing bitmaps or vector images in a shared graphics store under a
 * name, building an element that refers to that name, rendering it and sampling pixels. The checks
 * cover orientation, tinting by fill colour and its cache, fill opacity and blend mode, and the
 * frame's width under rendering and backing scales. They also cover logging when an image is
 * missing and the XML symbol ids built from image names. A named image must be in the store before
 * rendering; if it is not, only the frame is drawn and one log line is written.
 */
#include "MorvNode/Elements/MVElementImage.h"

#include <utility>

#include <gtest/gtest.h>

#include "MorvNode/Elements/MVElementRenderer.h"
#include "MorvNode/Elements/MVSharedGraphicsStore.h"
#include "Platform/DrawingContext.h"
#include "Platform/Image.h"
#include "Platform/Surface.h"
#include "RenderTestSupport.h"
#include "Support/StrictXml.h"

namespace {

using rendertest::kBlue;
using rendertest::kGreen;
using rendertest::kRed;
using rendertest::kTransparent;
using rendertest::kWhite;
using rendertest::makeGroup;
using rendertest::pixelNear;
using rendertest::renderTree;
using rendertest::Rgba8;

// A bitmap of `width` x 2 pixels: the top row `top`, the bottom row `bottom`.
pf::Bitmap twoRows(int width, Rgba8 top, Rgba8 bottom)
{
  auto bitmap = pf::Bitmap::create(width, 2);
  // Every column gets the same pair of pixels, so only the row matters where a test samples.
  for (int x = 0; x < width; ++x) {
    bitmap->setPixel(x, 0, top);
    bitmap->setPixel(x, 1, bottom);
  }
  return *bitmap;
}

// A bitmap whose left half is white and right half transparent.
pf::Bitmap whiteLeftHalf()
{
  auto bitmap = pf::Bitmap::create(4, 4);
  for (int y = 0; y < 4; ++y) {
    // The loop stops at column 2 of 4, and the tint test expects columns 2 and 3 to render
    // transparent.
    for (int x = 0; x < 2; ++x) {
      bitmap->setPixel(x, y, kWhite);
    }
  }
  return *bitmap;
}

class ElementImage : public ::testing::Test {
protected:
  void storeBitmap(const std::string& name, pf::Bitmap bitmap)
  {
    // The image is registered under `name`, and elements built by makeImage find it through the
    // store_ they are given.
    store_->storeSharedElementGraphicObject(std::make_shared<const pf::Image>(pf::Image::fromBitmap(std::move(bitmap))),
                                            name);
  }

  // An image element of the box (x, y, w, h) showing `name`; flipped as the import node flips
  // it, so that the image appears upright.
  std::shared_ptr<MVElementImage> makeImage(const std::string& name, pf::Rect box, bool upright = true)
  {
    auto image = std::make_shared<MVElementImage>();
    image->setImageName(name);
    image->setSharedGraphics(store_);
    image->setWidth(box.width());
    image->setHeight(box.height());
    // The element is placed by the box's centre; for {0, 0, 40, 20} that is (20, 10), with the
    // size set just before.
    image->setPositionX(box.midX(), box.midY());
    if (upright) {
      // A y scale of -1 mirrors the element vertically; the first test shows that without it the
      // top row lands at the bottom.
      image->scaleX(1, -1);
    }
    return image;
  }

  rendertest::TestDefaults defaults_;
  // Each test gets a fresh store, shared by every element it builds.
  std::shared_ptr<MVSharedGraphicsStore> store_ = std::make_shared<MVSharedGraphicsStore>();
};

TEST_F(ElementImage, BitmapsDrawYUpInTheirBoxSoTheImportFlipMakesThemUpright)
{
  storeBitmap("rows", twoRows(4, kRed, kBlue));
  // The 2-row bitmap is stretched over 20 rows, so each bitmap row covers 10 rows: y = 3 falls in
  // the top row and y = 17 in the bottom.
  const auto upright = renderTree(makeImage("rows", {0, 0, 40, 20}), 40, 20);
  EXPECT_TRUE(pixelNear(*upright, 20, 3, kRed));
  EXPECT_TRUE(pixelNear(*upright, 20, 17, kBlue));

  const auto unflipped = renderTree(makeImage("rows", {0, 0, 40, 20}, false), 40, 20);
  EXPECT_TRUE(pixelNear(*unflipped, 20, 3, kBlue));
  EXPECT_TRUE(pixelNear(*unflipped, 20, 17, kRed));
}

TEST_F(ElementImage, TintMultipliesColoursAndKeepsTheImagesAlpha)
{
  storeBitmap("white", whiteLeftHalf());
  auto image = makeImage("white", {0, 0, 40, 40});
  image->setFillColor(pf::Color::rgb(1, 0, 0));
  const auto bitmap = renderTree(image, 40, 40);
  // Pure red multiplied by white gives red, while the transparent half keeps alpha 0, so x = 30
  // stays transparent.
  EXPECT_TRUE(pixelNear(*bitmap, 10, 20, kRed));
  EXPECT_TRUE(pixelNear(*bitmap, 30, 20, kTransparent));

  // Without a fill colour the image draws as it is.
  image->setFillColor(std::nullopt);
  EXPECT_TRUE(pixelNear(*renderTree(image, 40, 40), 10, 20, kWhite));
}

TEST_F(ElementImage, TintCacheIsKeyedByImageNameAndTintColour)
{
  storeBitmap("white", whiteLeftHalf());
  storeBitmap("rows", twoRows(4, kWhite, kWhite));
  auto image = makeImage("white", {0, 0, 40, 40});
  image->setFillColor(pf::Color::rgb(1, 0, 0));
  const auto red = image->tintedImage();
  ASSERT_NE(red, nullptr);
  // Getting the same pointer back shows the tinted image was reused, not rebuilt.
  EXPECT_EQ(image->tintedImage(), red);  // cached
  // The fill's own alpha is not part of the tint.
  image->setFillColor(pf::Color::rgb(1, 0, 0, 0.3));
  // Only the red, green and blue parts key the cache, so changing the alpha returns the same
  // image.
  EXPECT_EQ(image->tintedImage(), red);

  image->setFillColor(pf::Color::rgb(0, 1, 0));
  const auto green = image->tintedImage();
  ASSERT_NE(green, red);
  // The tinted image's own pixels hold the product, checked here before any rendering.
  EXPECT_EQ(green->pixel(0, 0), kGreen);
  EXPECT_TRUE(pixelNear(*renderTree(image, 40, 40), 10, 20, kGreen));

  // A new name gives a new tint of the new bitmap: 4 wide, with every pixel white times green.
  image->setImageName("rows");
  const auto rows = image->tintedImage();
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->width(), 4);
  EXPECT_EQ(rows->pixel(3, 1), kGreen);

  // A copy carries the cached tint.
  const auto copy = std::dynamic_pointer_cast<MVElementImage>(image->copy());
  EXPECT_EQ(copy->tintedImage(), rows);
}

TEST_F(ElementImage, ImagesWithoutPixelsCannotBeTinted)
{
  // The image has a size of 0.5 x 3 but no representations, so there are no pixels to tint.
  store_->storeSharedElementGraphicObject(std::make_shared<const pf::Image>(pf::Size(0.5, 3), std::vector<pf::Image::Representation>{}),
                                          "tiny");
  auto image = makeImage("tiny", {0, 0, 10, 10});
  image->setFillColor(pf::Color::rgb(1, 0, 0));
  EXPECT_EQ(image->tintedImage(), nullptr);
}

// Vector artwork that fills its page red.
class RedPage : public pf::VectorDrawing {
public:
  pf::Size pageSize() const override { return {20, 20}; }
  void drawPage(pf::DrawingContext& context) const override
  {
    context.setFillColor(pf::Color::rgb(1, 0, 0));
    context.fillRect({0, 0, 20, 20});
  }
};

TEST_F(ElementImage, VectorImagesDrawUntintedWithTheFillOpacity)
{
  auto surface = pf::Surface::pdf({20, 20});
  {
    pf::DrawingContext context(*surface);
    RedPage().drawPage(context);
  }
  ASSERT_TRUE(surface->finish());
  auto page = pf::Image::fromPdf(surface->data());
  ASSERT_TRUE(page);
  auto drawing = pf::Image::fromVectorDrawing(std::make_shared<const RedPage>());
  ASSERT_TRUE(drawing);
  // The same checks run for a PDF page and for a vector drawing, each stored under its loop name.
  for (const auto& [name, vector] : {std::pair{"PDF page", *page}, std::pair{"drawing", *drawing}}) {
    SCOPED_TRACE(name);
    store_->storeSharedElementGraphicObject(std::make_shared<const pf::Image>(vector), name);
    auto image = makeImage(name, {0, 0, 40, 40});
    image->setFillColor(pf::Color::rgb(0, 1, 0));  // no tint for vectors
    image->setFillOpacity(0.5);
    image->setBlendMode(1);  // nor blend mode
    const auto bitmap = renderTree(image, 40, 40, 1.0, 1.0, pf::Color::white());
    // Red at opacity 0.5 over white gives 255 in red and about 128 in green and blue, so neither
    // the green tint nor the multiply blend took effect.
    EXPECT_TRUE(pixelNear(*bitmap, 20, 20, Rgba8{255, 128, 128, 255}));
  }
}

TEST_F(ElementImage, BitmapsTakeFillOpacityAndBlendMode)
{
  storeBitmap("rows", twoRows(2, kRed, kRed));
  auto image = makeImage("rows", {0, 0, 10, 10});
  image->setBlendMode(1);  // multiply over grey 0.5
  // Multiplying red (255, 0, 0) with grey 0.5 gives (128, 0, 0).
  EXPECT_TRUE(pixelNear(*renderTree(image, 10, 10, 1.0, 1.0, pf::Color::grey(0.5)), 5, 5, Rgba8{128, 0, 0, 255}));
  image->setBlendMode(0);
  image->setFillOpacity(0.5);
  // Half-opaque red over white gives the same colour the vector test expects.
  EXPECT_TRUE(pixelNear(*renderTree(image, 10, 10, 1.0, 1.0, pf::Color::white()), 5, 5, Rgba8{255, 128, 128, 255}));
}

TEST_F(ElementImage, FrameWidthFollowsTheRenderingScaleOnly)
{
  storeBitmap("rows", twoRows(2, kWhite, kWhite));
  auto image = makeImage("rows", {10, 10, 20, 20});
  image->setStrokeWidth(2);
  image->setStrokeColor(pf::Color::rgb(1, 0, 0));
  // Rendering scale 3 on a backing scale of 2: the frame is 2 x 3 = 6 device pixels wide (a
  // path's stroke would be 12), centred on the box edge at x = 10 x 6 = 60.
  const auto bitmap = renderTree(image, 40, 40, 3.0, 2.0);
  // 40 points x rendering scale 3 x backing scale 2 = 240 device pixels.
  ASSERT_EQ(bitmap->width(), 240);
  // The 6-pixel frame spans 57 to 63 around the edge at 60. Pixel 56 lies outside both the frame
  // and the image, and pixel 63 lies past the frame's inner half, on the white image.
  EXPECT_TRUE(pixelNear(*bitmap, 57, 120, kRed));
  EXPECT_TRUE(pixelNear(*bitmap, 62, 120, kRed));
  EXPECT_TRUE(pixelNear(*bitmap, 56, 120, kTransparent));
  EXPECT_TRUE(pixelNear(*bitmap, 63, 120, kWhite));
}

TEST_F(ElementImage, MissingImagesAreLoggedAndStillFramed)
{
  rendertest::QuietLog log;
  storeBitmap("other", twoRows(2, kWhite, kWhite));
  auto image = makeImage("gone", {0, 0, 20, 20});
  image->setStrokeWidth(2);
  image->setStrokeColor(pf::Color::rgb(0, 0, 1));
  const auto bitmap = renderTree(image, 20, 20);
  // The frame is centred on the left edge at x = 0, and the missing image leaves the centre
  // transparent.
  EXPECT_TRUE(pixelNear(*bitmap, 0, 10, kBlue));
  EXPECT_TRUE(pixelNear(*bitmap, 10, 10, kTransparent));
  // One render of one missing image writes exactly one line.
  EXPECT_EQ(log.countContaining("render could not find image for imageName: gone"), 1);
}

TEST_F(ElementImage, NamesAndSymbolNames)
{
  auto a = makeImage("a.png [NSImage]", {0, 0, 1, 1});
  auto b = makeImage("b#1,'x'.pdf", {0, 0, 1, 1});
  auto again = makeImage("a.png [NSImage]", {0, 0, 1, 1});
  const auto group = makeGroup({a, makeGroup({b, again})});
  // Names are gathered through nested groups in first-seen order, and "a.png [NSImage]" is listed
  // once even though two elements use it.
  EXPECT_EQ(group->namesOfSharedGraphicObjects(), (std::vector<std::string>{"a.png [NSImage]", "b#1,'x'.pdf"}));
  EXPECT_EQ(a->elementTypeDescription(), "image element");
}

// Symbol ids are XML names that hold no import time: blanks, brackets and the other characters
// a name cannot hold become "_", a name cannot start with a digit, and the stored file's hash
// tells two files of one name apart.
TEST_F(ElementImage, SymbolIdsAreXmlNamesWithoutTheImportTime)
{
  const struct {
    std::string name;
    std::optional<std::size_t> hash;
    const char* id;
  } cases[] = {
      {"a.svg [2026-12-14 22:59:04 #42][NSImage]", 0x1234abcdULL, "a.svg-1234abcd"},
      {"a.svg [2026-12-15 08:00:00 #7][NSImage]", 0x1234abcdULL, "a.svg-1234abcd"},
      {"a.svg [2026-12-15 08:00:00 #7][NSImage]", 0xFFFFFFFF00000001ULL, "a.svg-00000001"},
      {"b#1,'x'\"<>.pdf", std::nullopt, "b_1_x_.pdf"},
      {"my logo (final).svg [2026-12-14 22:59:04 #3][NSImage]", std::nullopt, "my_logo_final_.svg"},
      {"1.png", std::nullopt, "_1.png"},
      {"-x", std::nullopt, "_-x"},
      {"caf\xc3\xa9 \xe2\x98\x95.svg", std::nullopt, "caf_.svg"},
      {"[NSImage]", std::nullopt, "image"},
      {"Marker[NSImage]", std::nullopt, "Marker"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = MVElementImage::svgSymbolIDForImageName(c.name, c.hash);
    EXPECT_EQ(id, c.id);
    // The id must parse as an element name, so it has to be a valid XML name.
    EXPECT_EQ(testsupport::xmlWellFormednessError("<" + id + "/>"), "");  // a name strict XML takes
    // XML reserves the colon for namespace prefixes, so an id must not contain one.
    EXPECT_EQ(id.find(':'), std::string::npos);
  }
}

}  // namespace

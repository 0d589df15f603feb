/*
 * Tests for a named store of shared graphics, fed either packed bytes or ready images, covering
 * how it answers a name as an image or as vector data. The helpers build the three inputs: SVG
 * text, a one-page PDF and PNG-encoded pixels. Each test makes its own store and captures the log,
 * checking the exact error and notice lines alongside the results. The later tests cover released
 * images, which the store finds only while another owner keeps them alive, and readers on other
 * threads racing the main thread's stores, releases and clears.
 */
#include "MorvNode/Elements/MVSharedGraphicsStore.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/DrawingContext.h"
#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Platform/PackedBytes.h"
#include "Platform/Surface.h"
#include "Support/LogCapture.h"
#include "RenderTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps raw bytes in a shared, immutable PackedBytes, the form in which the store takes data
// rather than images.
std::shared_ptr<const pf::PackedBytes> packed(const Bytes& bytes)
{
  return std::make_shared<const pf::PackedBytes>(std::span<const std::uint8_t>(bytes));
}

std::shared_ptr<const pf::PackedBytes> svgText()
{
  // A valid but empty 10 by 10 SVG document; the store cannot turn it into an image, so it serves
  // as pure vector data.
  const std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)";
  return packed(Bytes(text.begin(), text.end()));
}

Bytes pdfPage()
{
  // A 40 by 20 PDF page filled with one rectangle; its bytes are later compared with what the
  // store hands back for the decoded image.
  auto surface = pf::Surface::pdf({40, 20});
  {
    pf::DrawingContext context(*surface);
    context.setFillColor(pf::Color::rgb(1, 0, 0));
    context.fillRect({0, 0, 40, 20});
  }
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
  // void.
  EXPECT_TRUE(surface->finish());
  return surface->takeData();
}

std::shared_ptr<const pf::PackedBytes> pngData()
{
  // A 6 by 4 bitmap encoded as PNG; the width of 6 is what the decode test checks.
  auto bitmap = pf::Bitmap::create(6, 4);
  bitmap->fill({0, 0, 255, 255});
  return packed(*pf::encodePng(*bitmap));
}

TEST(MVSharedGraphicsStore, RefusesMissingNameOrObject)
{
  rendertest::QuietLog log;
  MVSharedGraphicsStore store;
  // An empty name and a null image are each refused with one error line, hence the count of 2 and
  // an empty store.
  store.storeSharedElementGraphicObject(svgText(), "");
  store.storeSharedElementGraphicObject(std::shared_ptr<const pf::Image>(), "empty");
  EXPECT_EQ(log.countContaining("ERROR, failed trying to save a shared graphics object"), 2);
  EXPECT_TRUE(store.objects().empty());
  EXPECT_FALSE(store.objectNamed("empty"));
}

TEST(MVSharedGraphicsStore, LooksUpSilentlyBeforeTheFirstStoreAndLogsMissingNamesAfter)
{
  rendertest::QuietLog log;
  MVSharedGraphicsStore store;
  // Before anything has been stored, misses are silent; after the first store, the miss on 'a' is
  // logged exactly once.
  EXPECT_EQ(store.sharedElementImageNamed("a"), nullptr);
  EXPECT_EQ(store.sharedElementVectorDataNamed("a"), nullptr);
  EXPECT_TRUE(log.lines().empty());

  store.storeSharedElementGraphicObject(svgText(), "svg");
  EXPECT_EQ(store.sharedElementImageNamed("a"), nullptr);
  EXPECT_EQ(store.sharedElementImageNamed(""), nullptr);
  EXPECT_EQ(log.count("ERROR, no shared graphics object with name 'a'"), 1);
}

TEST(MVSharedGraphicsStore, SvgTextIsNoImageButIsItsOwnVectorData)
{
  rendertest::QuietLog log;
  MVSharedGraphicsStore store;
  const auto text = svgText();
  store.storeSharedElementGraphicObject(text, "drawing.svg");

  // SVG text yields no image, with one error line, yet its vector data is the stored bytes
  // themselves.
  EXPECT_EQ(store.sharedElementImageNamed("drawing.svg"), nullptr);
  EXPECT_EQ(log.count("ERROR, could not create NSImage from shared data object 'drawing.svg' (SVG?)"), 1);
  EXPECT_EQ(store.sharedElementVectorDataNamed("drawing.svg"), text->bytes());

  // Large text is stored packed and handed out as its bytes.
  std::string large = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)";
  // Grown to at least twice the packing threshold so that packed() really produces packed storage,
  // asserted below.
  while (large.size() < 2 * pf::PackedBytes::kPackedFromBytes) {
    large += "<rect width=\"" + std::to_string(large.size() % 10) + "\" height=\"1\"/>\n";
  }
  large += "</svg>";
  const Bytes largeBytes(large.begin(), large.end());
  const auto largeText = packed(largeBytes);
  ASSERT_TRUE(largeText->isPacked());
  store.storeSharedElementGraphicObject(largeText, "large.svg");
  const auto data = store.sharedElementVectorDataNamed("large.svg");
  ASSERT_NE(data, nullptr);
  // The vector data comes back as the original unpacked bytes, while the stored entry still wraps
  // the same packed object.
  EXPECT_EQ(*data, largeBytes);
  EXPECT_EQ(store.objects().at("large.svg"), MVSharedGraphicObject(largeText));
}

TEST(MVSharedGraphicsStore, ImageDataIsDecodedOnRequest)
{
  rendertest::QuietLog log;
  MVSharedGraphicsStore store;
  store.storeSharedElementGraphicObject(pngData(), "dot.png");
  const auto image = store.sharedElementImageNamed("dot.png");
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->bitmap(), nullptr);
  EXPECT_EQ(image->bitmap()->width(), 6);
  EXPECT_EQ(log.countContaining("named 'dot.png' from saved vector graphics data"), 1);
}

TEST(MVSharedGraphicsStore, VectorDataOfStoredImages)
{
  rendertest::QuietLog log;
  MVSharedGraphicsStore store;
  const Bytes pdf = pdfPage();
  auto pdfImage = pf::Image::fromPdf(pdf);
  ASSERT_TRUE(pdfImage);
  store.storeSharedElementGraphicObject(std::make_shared<const pf::Image>(*pdfImage), "page [NSImage]");
  auto bitmap = pf::Bitmap::create(2, 2);
  store.storeSharedElementGraphicObject(std::make_shared<const pf::Image>(pf::Image::fromBitmap(*bitmap)), "pixels");

  // An image made from PDF gives back the PDF bytes it came from; a bitmap-only image has no
  // vector form and yields null with an error.
  const auto data = store.sharedElementVectorDataNamed("page [NSImage]");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(*data, pdf);
  EXPECT_EQ(log.count("Created vector NSData from saved image 'page [NSImage]'"), 1);

  EXPECT_EQ(store.sharedElementVectorDataNamed("pixels"), nullptr);
  EXPECT_EQ(log.count("ERROR, could not create vector NSData from shared image 'pixels'"), 1);
}

TEST(MVSharedGraphicsStore, StoredImagesAreHandedOutAsStoredAndSurviveRemoval)
{
  rendertest::QuietLog log;
  MVSharedGraphicsStore store;
  auto bitmap = pf::Bitmap::create(3, 3);
  const auto image = std::make_shared<const pf::Image>(pf::Image::fromBitmap(*bitmap));
  store.storeSharedElementGraphicObject(image, "name");
  // The removal is logged, and the lookup afterwards still returns the very same image pointer.
  store.removeSharedElementGraphicObjectNamed("name");
  EXPECT_EQ(log.count("removeSharedElementGraphicObjectNamed: name"), 1);
  EXPECT_EQ(store.sharedElementImageNamed("name"), image);

  // Replacing or clearing the store leaves a reader's object intact.
  const auto held = store.sharedElementImageNamed("name");
  // Overwriting the name with SVG text and then clearing the whole store must not invalidate the
  // pointer already held by the caller.
  store.storeSharedElementGraphicObject(svgText(), "name");
  store.removeAllObjects();
  EXPECT_TRUE(store.dictionaryExists());
  EXPECT_EQ(held->pixelSize(), std::make_pair(3, 3));
  EXPECT_EQ(store.sharedElementImageNamed("name"), nullptr);
}

// A publisher whose output no longer draws an image releases it: the name finds it while a tree
// being drawn still holds it, and nothing once it has gone; data is never released, and storing
// under the name again keeps the new object alive.
TEST(MVSharedGraphicsStore, AReleasedImageIsFoundOnlyWhileSomeoneHoldsIt)
{
  testsupport::LogCapture log;
  MVSharedGraphicsStore store;
  auto bitmap = pf::Bitmap::create(3, 3);
  auto image = std::make_shared<const pf::Image>(pf::Image::fromBitmap(*bitmap));
  const std::weak_ptr<const pf::Image> watched = image;
  store.storeSharedElementGraphicObject(image, "image");
  store.storeSharedElementGraphicObject(svgText(), "data");
  // Releasing leaves the image findable only while the test's own reference lives; releasing data
  // or an unknown name changes nothing, so both entries remain.
  store.releaseSharedElementImageNamed("image");
  store.releaseSharedElementImageNamed("data");
  store.releaseSharedElementImageNamed("missing");
  EXPECT_EQ(store.sharedElementImageNamed("image"), image);
  EXPECT_EQ(store.objects().size(), 2u);

  // Dropping the last outside reference frees the image, and its entry disappears: two objects
  // become one.
  image.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_FALSE(store.objectNamed("image").has_value());
  EXPECT_EQ(store.sharedElementImageNamed("image"), nullptr);
  EXPECT_TRUE(store.sharedElementVectorDataNamed("data"));
  EXPECT_EQ(store.objects().size(), 1u);
  // A tree made before its box let go of the image still names it: that is no fault to log,
  // unlike a name that was never stored.
  EXPECT_EQ(store.sharedElementImageNamed("image"), nullptr);
  // A released name that has since lapsed is not logged as missing; a name never stored is.
  EXPECT_EQ(log.countContaining("no shared graphics object"), 0);
  EXPECT_EQ(store.sharedElementImageNamed("missing"), nullptr);
  EXPECT_EQ(log.countContaining("no shared graphics object"), 1);

  auto again = std::make_shared<const pf::Image>(pf::Image::fromBitmap(*bitmap));
  const std::weak_ptr<const pf::Image> kept = again;
  // A fresh store under the released name holds its object strongly again, so it outlives the
  // caller's reference.
  store.storeSharedElementGraphicObject(again, "image");
  again.reset();
  EXPECT_FALSE(kept.expired());
  EXPECT_EQ(store.sharedElementImageNamed("image"), kept.lock());
}

// Rendering threads read while the main thread stores, releases and replaces: every answer is
// either nothing or a whole image (AddressSanitizer catches a freed one).
TEST(MVSharedGraphicsStore, ReadersOnOtherThreadsSeeWholeObjects)
{
  rendertest::QuietLog log;
  MVSharedGraphicsStore store;
  std::atomic<bool> stop = false;
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    // Any image a reader sees must be whole; every stored bitmap is between 1 and 7 pixels wide.
    readers.emplace_back([&] {
      while (!stop) {
        if (const auto image = store.sharedElementImageNamed("shared")) {
          EXPECT_GE(image->pixelSize().first, 1);
        }
      }
    });
  }
  // Widths cycle through 1 + round % 7, every third round releases the image at once, and every
  // fiftieth round clears the store.
  for (int round = 0; round < 300; ++round) {
    auto bitmap = pf::Bitmap::create(1 + round % 7, 2);
    store.storeSharedElementGraphicObject(std::make_shared<const pf::Image>(pf::Image::fromBitmap(*bitmap)), "shared");
    if (round % 3 == 0) {
      store.releaseSharedElementImageNamed("shared");  // gone at once: nobody else holds it
    }
    if (round % 50 == 0) {
      store.removeAllObjects();
    }
  }
  stop = true;
  for (std::thread& reader : readers) {
    reader.join();
  }
  // Round 299 is neither a multiple of 3 nor of 50, so its image stays stored and the lookup
  // succeeds.
  EXPECT_NE(store.sharedElementImageNamed("shared"), nullptr);
}

}  // namespace

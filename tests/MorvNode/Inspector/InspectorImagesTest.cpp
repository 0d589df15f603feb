#include "MorvNode/Inspector/InspectorImages.h"

#include <functional>
#include <memory>

#include <QColor>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include "MorvNode/Inspector/InspectorIcons.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "Platform/Bitmap.h"
#include "Support/OffscreenApplication.h"

namespace {

class InspectorImagesTest : public testing::Test {
protected:
  testsupport::OffscreenApplication application;
};

// The colour the picture is drawn in: that of its most opaque pixel.
QRgb ink(const QPixmap& picture)
{
  const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  QRgb strongest = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > qAlpha(strongest)) {
        strongest = image.pixel(x, y);
      }
    }
  }
  return strongest;
}

// The boxes share their small pictures, one per look: the same name, size and tint give the
// same picture, and another tint (a switch of the appearance) a picture of its own in that tint.
TEST_F(InspectorImagesTest, SmallPicturesAreSharedPerLook)
{
  const QColor red(200, 20, 20);
  const QColor blue(20, 20, 200);
  struct Case {
    const char* name;
    std::function<QPixmap(const QColor&)> make;
  };
  const Case cases[] = {
    {"keyframe marker", [](const QColor& tint) { return InspectorIcons::image("Keyframe", 10, tint); }},
    {"faded lock",
     [](const QColor& tint) { return InspectorIcons::faded(InspectorIcons::image("aspect_locked.png", 14, tint), 0.5); }},
    {"menu button", [](const QColor& tint) { return MVInterfaceAssets::image("NodeMenu", 12, tint); }},
    {"tinted template",
     [](const QColor& tint) {
       static const QPixmap black = [] {
         QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
         image.fill(Qt::transparent);
         image.setPixel(3, 3, qRgba(0, 0, 0, 255));
         return QPixmap::fromImage(image);
       }();
       return InspectorImages::tintedTemplate(black, tint);
     }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const QPixmap first = each.make(red);
    const QPixmap again = each.make(red);
    const QPixmap other = each.make(blue);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.cacheKey(), again.cacheKey()) << "one picture for one look";
    EXPECT_NE(first.cacheKey(), other.cacheKey());
    EXPECT_GT(qRed(ink(first)), qBlue(ink(first))) << "drawn in its own tint";
    EXPECT_GT(qBlue(ink(other)), qRed(ink(other))) << "drawn in its own tint";
  }
}

// A preview shows the renderer's pixels in place; the picture keeps the bitmap alive for as long
// as it (or a copy) is shown, and lets it go after.
TEST_F(InspectorImagesTest, APixmapSharingABitmapHoldsItUntilItGoes)
{
  auto made = pf::Bitmap::create(6, 4);
  ASSERT_TRUE(made);
  made->fill({0, 0, 255, 255});
  made->setPixel(2, 1, {255, 0, 0, 255});
  auto bitmap = std::make_shared<const pf::Bitmap>(std::move(*made));
  const std::weak_ptr<const pf::Bitmap> watch = bitmap;
  {
    QPixmap shown = InspectorImages::pixmapSharingBitmap(std::move(bitmap), 2.0);
    ASSERT_FALSE(shown.isNull());
    EXPECT_FALSE(watch.expired()) << "held by the picture";
    EXPECT_EQ(shown.devicePixelRatio(), 2.0);
    EXPECT_EQ(shown.deviceIndependentSize(), QSizeF(3, 2));
    const QImage pixels = shown.toImage();
    EXPECT_EQ(pixels.pixel(2, 1), qRgba(255, 0, 0, 255));
    EXPECT_EQ(pixels.pixel(0, 0), qRgba(0, 0, 255, 255));
    EXPECT_EQ(pixels.constBits(), reinterpret_cast<const uchar*>(watch.lock()->data())) << "not copied";
  }
  EXPECT_TRUE(watch.expired()) << "let go with the picture";
  EXPECT_TRUE(InspectorImages::pixmapSharingBitmap(nullptr, 1.0).isNull());
}

}  // namespace

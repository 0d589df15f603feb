#include "MorvNode/Inspector/InspectorImages.h"

#include <QPainter>

#include "MorvNode/Interface/SharedPixmaps.h"
#include "MorvNode/Model/InterfaceIconProvider.h"
#include "Platform/Bitmap.h"
#include "Platform/Image.h"

QImage InspectorImages::imageFromBitmap(const pf::Bitmap& bitmap)
{
  if (bitmap.width() <= 0 || bitmap.height() <= 0) {
    return {};
  }
  const QImage view(reinterpret_cast<const uchar*>(bitmap.data()), bitmap.width(), bitmap.height(),
                    static_cast<qsizetype>(bitmap.stride()), QImage::Format_ARGB32_Premultiplied);
  return view.copy();
}

QPixmap InspectorImages::pixmapSharingBitmap(std::shared_ptr<const pf::Bitmap> bitmap, double devicePixelRatio)
{
  if (bitmap == nullptr || bitmap->width() <= 0 || bitmap->height() <= 0) {
    return {};
  }
  // The image reads the bitmap's pixels in place and lets go of its share when its last copy
  // goes. Qt only reads them: a change to the image or pixmap would copy them first.
  auto* share = new std::shared_ptr<const pf::Bitmap>(std::move(bitmap));
  const pf::Bitmap& pixels = **share;
  QImage image(reinterpret_cast<const uchar*>(pixels.data()), pixels.width(), pixels.height(),
               static_cast<qsizetype>(pixels.stride()), QImage::Format_ARGB32_Premultiplied,
               [](void* held) { delete static_cast<std::shared_ptr<const pf::Bitmap>*>(held); }, share);
  image.setDevicePixelRatio(devicePixelRatio);
  // Kept in its own format, the pixmap takes the image over as it is.
  return QPixmap::fromImage(std::move(image), Qt::NoFormatConversion);
}

QPixmap InspectorImages::pixmapFromImage(const pf::Image& image, double scale)
{
  const std::optional<pf::Bitmap> rendered = image.renderedBitmap(scale);
  if (!rendered) {
    return {};
  }
  return QPixmap::fromImage(imageFromBitmap(*rendered));
}

QPixmap InspectorImages::iconNamed(const std::string& name)
{
  InterfaceIconProvider* provider = InterfaceIconProvider::installed();
  if (provider == nullptr || name.empty()) {
    return {};
  }
  // Rendered once for every pop-up and segment of every box that shows it.
  const QString key = SharedPixmaps::key("named icon", name, 0, QColor()) +
                      QStringLiteral("|%1").arg(reinterpret_cast<quintptr>(provider));
  return SharedPixmaps::pixmap(key, [&] {
    const std::shared_ptr<const pf::Image> icon = provider->interfaceIconImageNamed(name);
    return icon != nullptr ? pixmapFromImage(*icon, 2.0) : QPixmap();
  });
}

bool InspectorImages::isTemplateImage(const QImage& image)
{
  if (image.isNull()) {
    return false;
  }
  const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  bool drawn = false;
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      if ((row[x] & 0x00ffffffu) != 0) {
        return false;  // some colour other than black
      }
      drawn = drawn || qAlpha(row[x]) != 0;
    }
  }
  return drawn;
}

QPixmap InspectorImages::tintedTemplate(const QPixmap& pixmap, const QColor& color)
{
  if (!color.isValid() || pixmap.isNull()) {
    return pixmap;
  }
  // The shared icons come in a few tints, each made once.
  const QString key = QStringLiteral("tinted|%1|%2").arg(pixmap.cacheKey()).arg(color.rgba(), 0, 16);
  return SharedPixmaps::pixmap(key, [&] { return tint(pixmap, color); });
}

QPixmap InspectorImages::tint(const QPixmap& pixmap, const QColor& color)
{
  if (!isTemplateImage(pixmap.toImage())) {
    return pixmap;
  }
  QImage tinted = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&tinted);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(tinted.rect(), color);
  painter.end();
  return QPixmap::fromImage(tinted);
}

const char* InspectorImages::transformImageName(int transformType, bool twoAxis)
{
  switch (transformType) {
  case 1:
    return twoAxis ? "TransformOffset2D" : "TransformOffset1D";
  case 2:
    return "TransformScale";
  case 3:
  case 4:
    return "TransformSize";
  case 5:
    return "TransformRotation";
  case 6:
    return "TransformCount";
  default:
    return nullptr;
  }
}

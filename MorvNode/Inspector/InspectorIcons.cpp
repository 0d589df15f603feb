/*
 * Draws the inspector's small named icons (keyframe diamond, chain-link aspect lock, eye, folder)
 * with QPainter at twice their point size and caches them through SharedPixmaps. image resolves
 * the tint and builds a cache key from the name, size and colour; draw, the painting step, runs
 * only when the cache holds no pixmap for that key. faded makes translucent copies in the same
 * way, keyed by the source pixmap's cacheKey and the opacity, with fade doing the painting.
 */
#include "MorvNode/Inspector/InspectorIcons.h"

#include <algorithm>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "MorvNode/Interface/SharedPixmaps.h"

QPixmap InspectorIcons::image(std::string_view name, int size, QColor tint)
{
  // A size of zero or less returns a null pixmap before any cache lookup.
  if (size <= 0) {
    return {};
  }
  // The invalid tint is resolved before the key is made, so the key holds the actual colour and a
  // palette change yields a different entry.
  const QColor ink = tint.isValid() ? tint : QApplication::palette().color(QPalette::WindowText);
  // Every row of a kind shows the same few pictures: drawn once per look.
  return SharedPixmaps::pixmap(SharedPixmaps::key("inspector icon", name, size, ink),
                               [&] { return draw(name, size, ink); });
}

QPixmap InspectorIcons::draw(std::string_view name, int size, const QColor& ink)
{
  // The ratio is fixed at 2, so a size of 10 gives a 20-by-20 pixel pixmap shown at 10 points.
  const double ratio = 2.0;
  QPixmap pixmap(static_cast<int>(size * ratio), static_cast<int>(size * ratio));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  // The stroke scales with the icon but never drops below 1 point: size 10 gives 1, size 24 gives
  // 2.
  QPen pen(ink, std::max(1.0, s / 12.0));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  if (name == "Keyframe") {
    // A diamond.
    QPainterPath diamond;
    // Points inset by 1 keep the antialiased edge inside the pixmap.
    diamond.moveTo(s / 2, 1);
    diamond.lineTo(s - 1, s / 2);
    diamond.lineTo(s / 2, s - 1);
    diamond.lineTo(1, s / 2);
    diamond.closeSubpath();
    painter.fillPath(diamond, ink);
  } else if (name == "aspect_locked.png" || name == "aspect_unlocked.png") {
    // A chain link: two rounded links, joined while locked.
    const bool locked = name == "aspect_locked.png";
    // The upper link spans 0.05 to 0.47 of the height and the lower 0.53 to 0.95; the locked line
    // from 0.3 to 0.7 bridges the gap between them.
    const QRectF upper(s * 0.3, s * 0.05, s * 0.4, s * 0.42);
    const QRectF lower(s * 0.3, s * 0.53, s * 0.4, s * 0.42);
    painter.drawRoundedRect(upper, s * 0.15, s * 0.15);
    painter.drawRoundedRect(lower, s * 0.15, s * 0.15);
    if (locked) {
      painter.drawLine(QPointF(s / 2, s * 0.3), QPointF(s / 2, s * 0.7));
    }
  } else if (name == "DisplayVisible" || name == "DisplayHidden") {
    // An eye, crossed out while hidden.
    QPainterPath eye;
    eye.moveTo(1, s / 2);
    // Control points at 0.05 and 0.95 of the height make the upper and lower lids of the eye.
    eye.quadTo(s / 2, s * 0.05, s - 1, s / 2);
    eye.quadTo(s / 2, s * 0.95, 1, s / 2);
    painter.drawPath(eye);
    painter.setBrush(ink);
    painter.drawEllipse(QPointF(s / 2, s / 2), s * 0.14, s * 0.14);
    if (name == "DisplayHidden") {
      painter.drawLine(QPointF(s * 0.15, s * 0.85), QPointF(s * 0.85, s * 0.15));
    }
  } else if (name == "BrowseFile") {
    // An open folder.
    QPainterPath folder;
    folder.moveTo(1, s * 0.25);
    folder.lineTo(s * 0.4, s * 0.25);
    folder.lineTo(s * 0.5, s * 0.35);
    folder.lineTo(s - 1, s * 0.35);
    folder.lineTo(s - 1, s * 0.85);
    folder.lineTo(1, s * 0.85);
    folder.closeSubpath();
    painter.drawPath(folder);
  } else {
    // For an unknown name the blank pixmap is discarded and a null one returned.
    return {};
  }
  return pixmap;
}

QPixmap InspectorIcons::faded(const QPixmap& picture, double opacity)
{
  if (picture.isNull()) {
    return picture;
  }
  const QString key = QStringLiteral("faded|%1|%2").arg(picture.cacheKey()).arg(opacity);
  return SharedPixmaps::pixmap(key, [&] { return fade(picture, opacity); });
}

QPixmap InspectorIcons::fade(const QPixmap& picture, double opacity)
{
  QPixmap result(picture.size());
  // The same size and device pixel ratio keep the faded copy the same shape as the source when
  // drawn.
  result.setDevicePixelRatio(picture.devicePixelRatio());
  result.fill(Qt::transparent);
  QPainter painter(&result);
  // Opacity outside 0 to 1 is clamped here.
  painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
  painter.drawPixmap(0, 0, picture);
  return result;
}

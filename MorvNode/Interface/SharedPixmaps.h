#pragma once

#include <functional>
#include <string_view>

#include <QIcon>
#include <QPixmap>
#include <QString>

class QColor;

// Small pictures that many widgets show alike (a row's keyframe marker, a box's menu button, the
// item icons of a pop-up): each look is made once and shared by every widget that shows it (a
// QPixmap or QIcon shares its pixels between copies), so that a canvas of boxes holds one copy of
// each look rather than one per box. A key names everything a look depends on (name, size, tint,
// source picture), so a switch of the appearance asks for new looks and never changes kept ones.
// Past kMaxLooks the store starts again. Main thread only.
class SharedPixmaps {
public:
  static constexpr int kMaxLooks = 1024;

  // The pixmap kept under `key`, made by `make` (and kept) when there is none.
  static QPixmap pixmap(const QString& key, const std::function<QPixmap()>& make);
  // The icon kept under `key`, made by `make` (and kept) when there is none.
  static QIcon icon(const QString& key, const std::function<QIcon()>& make);
  // A key of a kind of look, its name, size and tint (an invalid tint included as such);
  // callers append what else their look depends on.
  static QString key(const char* kind, std::string_view name, int size, const QColor& tint);
};

/*
 * Keeps one copy of each pixmap and each icon by key, in one function-local hash per type, through
 * a shared lookup that makes a look on a miss and empties its hash once it holds kMaxLooks
 * entries.
 */
#include "MorvNode/Interface/SharedPixmaps.h"

#include <QColor>
#include <QHash>

namespace {

template <class Look>
Look kept(QHash<QString, Look>& store, const QString& key, const std::function<Look()>& make)
{
  if (const auto found = store.constFind(key); found != store.constEnd()) {
    return *found;
  }
  Look made = make();
  // The hash is emptied before the insert, so once it holds 1024 looks the new one becomes its
  // only entry.
  if (store.size() >= SharedPixmaps::kMaxLooks) {
    store.clear();  // the looks still shown stay with their widgets
  }
  store.insert(key, made);
  return made;
}

}  // namespace

QPixmap SharedPixmaps::pixmap(const QString& key, const std::function<QPixmap()>& make)
{
  static QHash<QString, QPixmap> store;
  return kept(store, key, make);
}

QIcon SharedPixmaps::icon(const QString& key, const std::function<QIcon()>& make)
{
  static QHash<QString, QIcon> store;
  return kept(store, key, make);
}

QString SharedPixmaps::key(const char* kind, std::string_view name, int size, const QColor& tint)
{
  return QStringLiteral("%1|%2|%3|%4")
    .arg(QLatin1StringView(kind), QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())))
    .arg(size)
    .arg(tint.isValid() ? QString::number(tint.rgba(), 16) : QStringLiteral("none"));
}

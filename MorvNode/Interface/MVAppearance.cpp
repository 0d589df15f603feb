#include "MorvNode/Interface/MVAppearance.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include "MorvNode/Interface/MVInterfaceAssets.h"

namespace {

struct Follower {
  std::vector<std::pair<std::string, std::function<void()>>> applies;
  bool applying = false;        // the functions' own palette changes do not run them again
  qint64 appliedFor = 0;        // the application palette the functions last ran for (its cache key)
};

std::unordered_map<QObject*, Follower>& followers()
{
  static std::unordered_map<QObject*, Follower> all;
  return all;
}

void applyAll(QObject* owner)
{
  const auto found = followers().find(owner);
  if (found == followers().end() || found->second.applying) {
    return;
  }
  found->second.applying = true;
  found->second.appliedFor = QGuiApplication::palette().cacheKey();
  // A function may add or replace functions of its owner: it runs from a copy.
  const std::vector<std::pair<std::string, std::function<void()>>> applies = found->second.applies;
  for (const auto& [aspect, apply] : applies) {
    apply();
  }
  if (const auto still = followers().find(owner); still != followers().end()) {
    still->second.applying = false;
  }
}

// Watches every object's events (as an event filter of the application) for a new palette,
// which it hears of twice. The application hears of it first, before its widgets: every owner's
// looks are made again on the next pass of the event loop, from the named colours and the
// application's palette. The widgets take it up in an order of Qt's own (a window and its views,
// on some platforms, only on later passes): an owner's looks are made again when its own palette
// has changed, so that a look made from the widget's colours sees them new.
class PaletteWatcher final : public QObject {
public:
  // Once per application object.
  static void install()
  {
    static QPointer<PaletteWatcher> watcher;
    QCoreApplication* application = QCoreApplication::instance();
    if (watcher == nullptr && application != nullptr) {
      watcher = new PaletteWatcher();
      watcher->setParent(application);
      application->installEventFilter(watcher);
    }
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::PaletteChange && watched != QCoreApplication::instance()) {
      applyAll(watched);
    } else if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance() &&
               !pending_) {
      pending_ = true;
      QMetaObject::invokeMethod(
        this,
        [this] {
          pending_ = false;
          std::vector<QObject*> owners;
          owners.reserve(followers().size());
          for (const auto& entry : followers()) {
            owners.push_back(entry.first);
          }
          // A function may destroy views, and their followers with them. Owners whose own
          // palette has changed since ran already.
          const qint64 palette = QGuiApplication::palette().cacheKey();
          for (QObject* owner : owners) {
            const auto found = followers().find(owner);
            if (found != followers().end() && found->second.appliedFor != palette) {
              applyAll(owner);
            }
          }
        },
        Qt::QueuedConnection);
    }
    return false;
  }

private:
  bool pending_ = false;
};

}  // namespace

void MVAppearance::follow(QObject* owner, std::string_view aspect, std::function<void()> apply)
{
  if (owner == nullptr || !apply) {
    return;
  }
  PaletteWatcher::install();
  auto [found, added] = followers().try_emplace(owner);
  if (added) {
    QObject::connect(owner, &QObject::destroyed, [owner] { followers().erase(owner); });
  }
  auto& applies = found->second.applies;
  const auto same =
    std::find_if(applies.begin(), applies.end(), [aspect](const auto& entry) { return entry.first == aspect; });
  if (same != applies.end()) {
    same->second = apply;
  } else {
    applies.emplace_back(std::string(aspect), apply);
  }
  // Applied now, and not again for the palette change this may make.
  found->second.applying = true;
  apply();
  if (const auto still = followers().find(owner); still != followers().end()) {
    still->second.applying = false;
  }
}

void MVAppearance::setTextColor(QWidget* widget, std::string_view colorName)
{
  follow(widget, "text colour",
         [widget, name = std::string(colorName)] { applyTextColor(widget, MVInterfaceAssets::color(name)); });
}

void MVAppearance::applyTextColor(QWidget* widget, const QColor& color)
{
  if (!color.isValid()) {
    return;
  }
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  palette.setColor(QPalette::ButtonText, color);
  widget->setPalette(palette);
}

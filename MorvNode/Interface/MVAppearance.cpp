#include "MorvNode/Interface/MVAppearance.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include "MorvNode/Interface/MVInterfaceAssets.h"

namespace {

struct Follower {
  std::uint64_t order = 0;  // when the owner first followed
  std::vector<std::pair<std::string, std::function<void()>>> applies;
};

std::unordered_map<QObject*, Follower>& followers()
{
  static std::unordered_map<QObject*, Follower> all;
  return all;
}

// Runs every owner's functions again, in the order the owners first followed.
void applyAll()
{
  // A widget with a style sheet took its palette from the application's when it was polished
  // and keeps it: polished again, it takes the new one (its children with it).
  for (QWidget* widget : QApplication::allWidgets()) {
    if (!widget->styleSheet().isEmpty()) {
      widget->setStyleSheet(widget->styleSheet());
    }
  }
  std::vector<std::pair<std::uint64_t, QObject*>> owners;
  owners.reserve(followers().size());
  for (const auto& [owner, follower] : followers()) {
    owners.emplace_back(follower.order, owner);
  }
  std::sort(owners.begin(), owners.end());
  // A function may destroy widgets (and with them followers): each owner is looked up afresh.
  for (const auto& [order, owner] : owners) {
    const auto found = followers().find(owner);
    if (found == followers().end() || found->second.order != order) {
      continue;
    }
    const std::vector<std::pair<std::string, std::function<void()>>> applies = found->second.applies;
    for (const auto& [aspect, apply] : applies) {
      apply();
    }
  }
}

// Watches the application for palette changes, one per application object. The application
// hears of a change before its widgets do: the looks are applied again on the next pass of the
// event loop, after all of them have taken the new palette (and before they repaint).
class PaletteWatcher final : public QObject {
public:
  explicit PaletteWatcher(QCoreApplication* application) : QObject(application)
  {
    application->installEventFilter(this);
  }

  static void ensure()
  {
    static QPointer<PaletteWatcher> watcher;
    QCoreApplication* application = QCoreApplication::instance();
    if (watcher == nullptr && application != nullptr) {
      watcher = new PaletteWatcher(application);
    }
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance() && !pending_) {
      pending_ = true;
      QMetaObject::invokeMethod(
        this,
        [this] {
          pending_ = false;
          applyAll();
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
  PaletteWatcher::ensure();
  static std::uint64_t nextOrder = 0;
  auto [found, added] = followers().try_emplace(owner);
  Follower& follower = found->second;
  if (added) {
    follower.order = nextOrder++;
    QObject::connect(owner, &QObject::destroyed, [owner] { followers().erase(owner); });
  }
  const auto same = std::find_if(follower.applies.begin(), follower.applies.end(),
                                 [aspect](const auto& entry) { return entry.first == aspect; });
  if (same != follower.applies.end()) {
    same->second = apply;
  } else {
    follower.applies.emplace_back(std::string(aspect), apply);
  }
  apply();
}

void MVAppearance::setTextColor(QWidget* widget, std::string_view colorName)
{
  follow(widget, "text colour", [widget, name = std::string(colorName)] {
    const QColor color = MVInterfaceAssets::color(name);
    if (!color.isValid()) {
      return;
    }
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
  });
}

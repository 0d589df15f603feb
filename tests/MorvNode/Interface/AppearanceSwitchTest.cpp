#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "MorvNode/Controller/MVControllerAnimation.h"
#include "MorvNode/Controller/MVMenu.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Inspector/MVParameterFileView.h"
#include "MorvNode/Inspector/MVParameterIndexView.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/DocumentWindowPanes.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "MorvNode/Interface/PreferencesWindow.h"
#include "MorvNode/Model/MVNode.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/ODAnimation/Timeline/ODTimelineAnimatorView.h"
#include "Shared/ODTextField/ODTextField.h"
#include "Support/ApplicationTest.h"
#include "Support/LogCapture.h"

namespace {

// How every widget of a window looks, by kind of widget: the colours of its palette's text and
// background roles, and the colour of each icon or picture it shows.
using Looks = std::map<std::string, std::set<std::string>>;

std::string colorText(const QColor& color)
{
  return color.name(QColor::HexArgb).toStdString();
}

// The colour a picture is drawn in: its pixels' colours averaged by their opacity ("none" for
// a fully transparent picture).
std::string inkOf(const QImage& picture)
{
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  long long red = 0;
  long long green = 0;
  long long blue = 0;
  long long weight = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      red += qRed(pixel) * qAlpha(pixel);
      green += qGreen(pixel) * qAlpha(pixel);
      blue += qBlue(pixel) * qAlpha(pixel);
      weight += qAlpha(pixel);
    }
  }
  if (weight == 0) {
    return "none";
  }
  return colorText(QColor(static_cast<int>(red / weight), static_cast<int>(green / weight),
                          static_cast<int>(blue / weight)));
}

std::string inkOf(const QIcon& icon)
{
  if (icon.isNull()) {
    return "no icon";
  }
  const QSize size(16, 16);
  return inkOf(icon.pixmap(size, 2.0, QIcon::Normal, QIcon::Off).toImage()) + "/" +
         inkOf(icon.pixmap(size, 2.0, QIcon::Normal, QIcon::On).toImage());
}

Looks looksOf(QWidget& window)
{
  Looks looks;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    const QPalette& palette = widget->palette();
    std::string look = "text " + colorText(palette.color(QPalette::Text)) + " window text " +
                       colorText(palette.color(QPalette::WindowText)) + " button text " +
                       colorText(palette.color(QPalette::ButtonText)) + " base " +
                       colorText(palette.color(QPalette::Base)) + " window " +
                       colorText(palette.color(QPalette::Window));
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      look += " icon " + inkOf(button->icon());
    }
    // Pictures of icon size: the artwork previews in boxes are drawn on other threads, in their
    // own time, and whatever the appearance.
    if (auto* label = qobject_cast<QLabel*>(widget);
        label != nullptr && !label->pixmap().isNull() && label->pixmap().deviceIndependentSize().width() <= 32) {
      look += " picture " + inkOf(label->pixmap().toImage());
    }
    if (auto* popup = qobject_cast<QComboBox*>(widget)) {
      for (int item = 0; item < popup->count(); ++item) {
        look += " item " + popup->itemText(item).toStdString() + " " + inkOf(popup->itemIcon(item));
      }
    }
    looks[widget->metaObject()->className()].insert(look);
  }
  return looks;
}

// A document window as the application makes it, with node boxes whose rows hold number
// fields, labels, check boxes and pop-ups with icons, and a timeline row for an animated
// parameter; all shown.
class AppearanceSwitchTest : public testsupport::ApplicationTest {
protected:
  AppearanceSwitchTest()
    : ApplicationTest(std::filesystem::temp_directory_path() /
                      ("morvalis-appearance-" + std::to_string(QCoreApplication::applicationPid())))
  {
  }

  ~AppearanceSwitchTest() override
  {
    InterfaceHelper::setInterfaceMode(0);
    closeDocuments();
  }

  // Chooses the appearance in the preferences' pop-up (1 light, 2 dark) and keeps it.
  void chooseAppearance(int mode)
  {
    controller_->showPreferencesWindow();
    PreferencesWindow* preferences = controller_->preferencesWindow();
    ASSERT_NE(preferences, nullptr);
    QComboBox* popup = preferences->interfaceModePopUp();
    popup->setCurrentIndex(mode);
    emit popup->activated(mode);
    preferences->closePreferencesWindow(true);
    QApplication::processEvents();
  }

  DocumentWindow* animatedDocument()
  {
    DocumentWindowPanes::install();
    DocumentWindow* window = controller_->newDocument();
    DocumentWindowPanes::remove();
    MVNodeController& nodes = window->document().nodeController();
    nodes.addNodeOfClass("RepeatGridNode", {300, 40}, false);
    nodes.addNodeOfClass("ElementImportNode", {520, 40}, false);
    nodes.addNodeOfClass("ValueMathNode", {300, 300}, false);
    nodes.addNodeOfClass("NoteNode", {520, 400}, false);
    window->document().undoManager()->closeEventGroup();
    // The shape's opacity, animated from the add-animation menu.
    const std::unique_ptr<MVMenu> menu = nodes.animation().animationAddAnimationMenu();
    bool animated = false;
    for (const MVMenuItem& node : menu->items) {
      if (node.submenu == nullptr || node.title.find("Shape") == std::string::npos) {
        continue;
      }
      for (const MVMenuItem& item : node.submenu->items) {
        if (!animated && item.title == "Opacity" && item.action) {
          item.action();
          animated = true;
        }
      }
    }
    window->resize(1400, 900);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
    EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return !window->findChildren<ODTimelineAnimatorView*>().isEmpty() &&
               window->findChildren<MVParameterIndexView*>().size() >= 2 &&
               !window->findChildren<ODTextField*>().isEmpty();
      },
      60000));
    QApplication::processEvents();
    return window;
  }

  testsupport::QuietLog quiet_;
};

// An open window switched from one appearance to another looks as a window made in the new one:
// the text and background of fields, labels, check boxes and the timeline row's label, the icons
// of its buttons and of pop-up items, and the pictures node boxes show.
TEST_F(AppearanceSwitchTest, AnOpenWindowFollowsASwitchOfTheAppearanceAsAFreshWindowLooks)
{
  const std::vector<std::vector<int>> switches{{0, 2}, {1, 2}, {2, 1}, {1, 2, 1}};
  for (const std::vector<int>& modes : switches) {
    std::string trace;
    for (const int mode : modes) {
      trace += mode == 0 ? " desktop" : mode == 1 ? " light" : " dark";
    }
    SCOPED_TRACE(trace);
    chooseAppearance(modes.front());
    DocumentWindow* open = animatedDocument();
    ASSERT_EQ(open->document().animationManager().animators().size(), 1U);
    for (std::size_t step = 1; step < modes.size(); ++step) {
      chooseAppearance(modes[step]);
    }
    DocumentWindow* fresh = animatedDocument();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The open window keeps its boxes through the switch; the fresh one has made all of its own.
    EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return open->findChildren<MVNodeView*>().size() == fresh->findChildren<MVNodeView*>().size();
      },
      60000));
    // The file rows' thumbnails are drawn on the reading queue, each window's in its own time:
    // the looks are compared once both show theirs.
    EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        for (DocumentWindow* window : {open, fresh}) {
          for (const MVParameterFileView* row : window->findChildren<MVParameterFileView*>()) {
            if (!row->isThumbnailShown()) {
              return false;
            }
          }
        }
        return true;
      },
      60000));
    const Looks switched = looksOf(*open);
    const Looks made = looksOf(*fresh);
    std::set<std::string> kinds;
    for (const Looks* window : {&switched, &made}) {
      for (const auto& entry : *window) {
        kinds.insert(entry.first);
      }
    }
    const auto looksOfKind = [](const Looks& window, const std::string& kind) {
      const auto found = window.find(kind);
      return found != window.end() ? found->second : std::set<std::string>();
    };
    for (const std::string& kind : kinds) {
      SCOPED_TRACE(kind);
      EXPECT_EQ(looksOfKind(switched, kind), looksOfKind(made, kind));
    }
    open->closeWithoutAsking();
    fresh->closeWithoutAsking();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace

#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "Platform/UserDefaults.h"
#include "Shared/FeedbackManager/AlertPresenter.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace testsupport {

// Records the alerts shown while installed.
class RecordingAlerts : public AlertPresenter {
public:
  RecordingAlerts() { FeedbackManager::setAlertPresenter(this); }
  ~RecordingAlerts() override { FeedbackManager::setAlertPresenter(nullptr); }
  RecordingAlerts(const RecordingAlerts&) = delete;
  RecordingAlerts& operator=(const RecordingAlerts&) = delete;
  void presentAlert(const std::string& title, const std::string& text) override { alerts.emplace_back(title, text); }
  std::vector<std::pair<std::string, std::string>> alerts;
};

// An offscreen application with one shown window, fresh user defaults with the interface's
// registered keys, and recorded alerts. Widgets under test go into `window`.
class UiTest : public ::testing::Test {
protected:
  UiTest()
  {
    defaults_ = std::make_shared<pf::UserDefaults>(::testing::TempDir() + "ui-test-defaults.plist");
    defaults_->registerDefaults({{"Enable Scroll Wheel Value Editing", pf::PlistValue(true)}});
    pf::UserDefaults::setStandard(defaults_);
    window.resize(400, 300);
  }
  ~UiTest() override
  {
    pf::UserDefaults::setStandard(std::make_shared<pf::UserDefaults>(::testing::TempDir() + "ui-test-defaults-empty.plist"));
  }

  // Shows the window and makes it the active one, so that focus works offscreen.
  void showWindow()
  {
    window.show();
    window.activateWindow();
    QApplication::processEvents();
  }
  pf::UserDefaults& defaults() { return *defaults_; }

  int argc_ = 1;
  char name_[9] = "ui_tests";
  char* argv_[2] = {name_, nullptr};
  QApplication application_{argc_, argv_};
  std::shared_ptr<pf::UserDefaults> defaults_;
  RecordingAlerts alerts;
  QWidget window;
};

// Whether a shown line edit shows its whole text: with the cursor at its start and then at its
// end (each painted, which is when the field scrolls), the text has not scrolled, the end lying
// one text advance right of the start, both inside the field.
inline ::testing::AssertionResult showsWholeText(QLineEdit& field)
{
  const int position = field.cursorPosition();
  const auto cursorAt = [&field](int at) {
    field.setCursorPosition(at);
    field.repaint();
    return field.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
  };
  const int start = cursorAt(0);
  const int end = cursorAt(static_cast<int>(field.text().size()));
  field.setCursorPosition(position);
  const int advance = field.fontMetrics().horizontalAdvance(field.text());
  if (std::abs(end - start - advance) > 1 || start < 0 || end > field.width()) {
    return ::testing::AssertionFailure() << "\"" << field.text().toStdString() << "\" (" << advance
                                         << " px) is cut in a field " << field.width() << " px wide (from "
                                         << start << " to " << end << ")";
  }
  return ::testing::AssertionSuccess();
}

// Enters `text` at the focused line edit's cursor as a user would: typed, or pasted with Ctrl+V
// where it is too long to type (key by key, a line edit lays out its whole text again on each
// key, and ten thousand keys took seconds).
inline void typeOrPaste(QLineEdit* field, const QString& text)
{
  if (text.size() <= 64) {
    QTest::keyClicks(field, text);
    return;
  }
  QGuiApplication::clipboard()->setText(text);
  QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

}  // namespace testsupport

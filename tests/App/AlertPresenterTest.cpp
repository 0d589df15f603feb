#include "MorvNode/Interface/QtAlertPresenter.h"

#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// Reads each message box as it is shown and dismisses it from the event loop; quits `loop` once
// `expected` boxes were seen. Also notes how many boxes were open at once.
class BoxWatcher : public QObject {
public:
  BoxWatcher(QEventLoop& loop, std::size_t expected) : loop_(loop), expected_(expected)
  {
    QApplication::instance()->installEventFilter(this);
  }
  std::vector<std::pair<QString, QString>> seen;  // title, text
  std::vector<QString> windowTitles;
  std::vector<QWidget*> parents;
  int mostOpenAtOnce = 0;
  std::vector<bool> handlerDoneWhenShown;
  const bool* handlerDone = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box != nullptr && event->type() == QEvent::Show) {
      seen.emplace_back(box->text(), box->informativeText());
      windowTitles.push_back(box->windowTitle());
      parents.push_back(box->parentWidget());
      handlerDoneWhenShown.push_back(handlerDone != nullptr && *handlerDone);
      int open = 0;
      for (const QWidget* widget : QApplication::topLevelWidgets()) {
        open += qobject_cast<const QMessageBox*>(widget) != nullptr && widget->isVisible() ? 1 : 0;
      }
      mostOpenAtOnce = std::max(mostOpenAtOnce, open + (box->isVisible() ? 0 : 1));
      QTimer::singleShot(0, box, [this, box] {
        box->accept();
        if (seen.size() == expected_) {
          QTimer::singleShot(0, &loop_, [this] { loop_.quit(); });
        }
      });
    }
    return false;
  }

private:
  QEventLoop& loop_;
  std::size_t expected_;
};

// A widget whose press raises an alert, as a canvas does at the end of a drag.
class AlertingWidget : public QWidget {
public:
  bool handlerDone = false;

protected:
  void mousePressEvent(QMouseEvent* event) override
  {
    handlerDone = false;
    FeedbackManager::showNSAlert(std::string("Infinite loop error"), std::string("Refused"));
    event->accept();
    handlerDone = true;
  }
};

class QtAlertPresenterTest : public testing::Test {
protected:
  QtAlertPresenterTest()
  {
    FeedbackManager::setAlertPresenter(&presenter);
    pf::setLogEcho(false);
  }
  ~QtAlertPresenterTest() override
  {
    pf::setLogEcho(true);
    FeedbackManager::setAlertPresenter(nullptr);
  }

  int argc_ = 1;
  char name_[9] = "ui_tests";
  char* argv_[2] = {name_, nullptr};
  QApplication application_{argc_, argv_};
  QtAlertPresenter presenter;
};

TEST_F(QtAlertPresenterTest, ShowsTitleAndTextModally)
{
  QEventLoop loop;
  BoxWatcher watcher(loop, 1);
  FeedbackManager::showNSAlert(std::nullopt, std::string("Something went wrong"));
  loop.exec();
  ASSERT_EQ(watcher.seen.size(), 1U);
  EXPECT_EQ(watcher.seen[0].first, "[no title]");
  EXPECT_EQ(watcher.seen[0].second, "Something went wrong");
}

// An alert raised while an event is handled opens once the handler has returned: its modal loop
// never runs beneath a half-done pointer action.
TEST_F(QtAlertPresenterTest, AnAlertRaisedInAHandlerOpensAfterTheHandlerReturned)
{
  AlertingWidget widget;
  widget.resize(50, 50);
  widget.show();
  QEventLoop loop;
  BoxWatcher watcher(loop, 1);
  watcher.handlerDone = &widget.handlerDone;
  QTimer::singleShot(0, &widget, [&widget] {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
  });
  loop.exec();
  ASSERT_EQ(watcher.seen.size(), 1U);
  EXPECT_EQ(watcher.seen[0].first, "Infinite loop error");
  EXPECT_EQ(watcher.handlerDoneWhenShown, std::vector<bool>{true});
}

// An alert opens over the window that was active when it was raised, even when another window
// is active by the time it opens, and carries its title in the window's title too.
TEST_F(QtAlertPresenterTest, AnAlertOpensOverTheWindowItWasRaisedInWithItsTitle)
{
  QWidget document;
  document.resize(300, 200);
  document.show();
  QApplication::setActiveWindow(&document);
  QWidget other;
  other.resize(100, 100);
  other.show();
  QEventLoop loop;
  BoxWatcher watcher(loop, 1);
  FeedbackManager::showNSAlert(std::string("Infinite loop error"), std::string("Refused"));
  QApplication::setActiveWindow(&other);
  loop.exec();
  ASSERT_EQ(watcher.seen.size(), 1U);
  EXPECT_EQ(watcher.windowTitles[0], "Infinite loop error");
  EXPECT_EQ(watcher.parents[0], &document);
}

// Alerts raised together, or while one is open, open one after another in order.
TEST_F(QtAlertPresenterTest, AlertsRaisedTogetherOpenOneAfterAnother)
{
  QEventLoop loop;
  BoxWatcher watcher(loop, 3);
  FeedbackManager::showNSAlert(std::string("First"), std::string("1"));
  FeedbackManager::showNSAlert(std::string("Second"), std::string("2"));
  // The third is raised from inside the first's modal loop.
  QTimer::singleShot(0, [] { FeedbackManager::showNSAlert(std::string("Third"), std::string("3")); });
  loop.exec();
  ASSERT_EQ(watcher.seen.size(), 3U);
  EXPECT_EQ(watcher.seen[0].first, "First");
  EXPECT_EQ(watcher.seen[1].first, "Second");
  EXPECT_EQ(watcher.seen[2].first, "Third");
  EXPECT_EQ(watcher.mostOpenAtOnce, 1);
}

}  // namespace

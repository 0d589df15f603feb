#pragma once

// The fixture of the document window's tests: the application as main() sets it up, offscreen,
// with alerts answered by the test, and the small steps the tests take as a user would.

#include "MorvNode/Interface/DocumentWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Controller/MVMenu.h"
#include "MorvNode/Controller/MVWarningsManager.h"
#include "MorvNode/Nodes/Elements/ElementNode.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Shared/ODTextField/ODTextField.h"
#include "MorvNode/Controller/MVControllerAnimation.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Editor/MVNodeViewNote.h"
#include "MorvNode/Editor/NodeEditorConnectionLayer.h"
#include "MorvNode/Editor/NodeEditorView.h"
#include "MorvNode/Inspector/MVParameterFileView.h"
#include "MorvNode/Inspector/MVParameterGraphicsView.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Interface/DocumentWindowPanes.h"
#include "MorvNode/Interface/ExportMenuExtension.h"
#include "MorvNode/Interface/MVDocumentController.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "MorvNode/Interface/InterfaceWidgetView.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Interface/MVPreviewContainer.h"
#include "MorvNode/Interface/MVPreviewView.h"
#include "MorvNode/Interface/MyPreviewPanel.h"
#include "MorvNode/Inspector/MVDragEditPanelView.h"
#include "MorvNode/Inspector/MVParameterStringView.h"
#include "MorvNode/Inspector/MVParameterValueExpressionView.h"
#include "MorvNode/Model/MVParameterString.h"
#include "MorvNode/Model/MVParameterValueExpression.h"
#include "MorvNode/Interface/NodeEditorPane.h"
#include "MorvNode/Interface/PreferencesWindow.h"
#include "MorvNode/Interface/QtPasteboard.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Nodes/Elements/ElementNode.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Notes/NoteNode.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"
#include "Shared/FeedbackManager/AlertPresenter.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/LockingSplitView/CollapsingSplitView.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/ODAnimation/Timeline/ODAnimationPanelView.h"
#include "Support/ApplicationTest.h"
#include "Support/GraphicsFixtures.h"
#include "Support/OlderDocument.h"
#include "Support/ReadingHold.h"
#include "Support/UiTestSupport.h"

namespace dwtest {

class RecordingAlerts : public AlertPresenter {
public:
  void presentAlert(const std::string& title, const std::string& text) override { shown.push_back(title + ": " + text); }
  std::vector<std::string> shown;
};

// The application as main() sets it up, offscreen, with a defaults store and a folder of its
// own; alerts are answered by the test (a queued press of the given button).
class DocumentWindowTest : public testsupport::ApplicationTest {
protected:
  DocumentWindowTest()
    : ApplicationTest(folderForTest("morvalis-window-"))
  {
    FeedbackManager::setAlertPresenter(&alerts_);
  }

  ~DocumentWindowTest() override
  {
    closeDocuments();
    FeedbackManager::setAlertPresenter(nullptr);
  }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  // A fresh controller in the fixture's place; `withoutDocuments` counts the launches it ends
  // with no document to show.
  void freshController(int& withoutDocuments)
  {
    controller_ = std::make_unique<MVDocumentController>();
    withoutDocuments = 0;
    QObject::connect(controller_.get(), &MVDocumentController::launchedWithoutDocuments,
                     [&withoutDocuments] { ++withoutDocuments; });
  }

  // A new document in the window as the application makes it, with its editor and warnings panes.
  DocumentWindow* newDocumentWithPanes()
  {
    DocumentWindowPanes::install();
    DocumentWindow* window = controller_->newDocument();
    DocumentWindowPanes::remove();
    return window;
  }

  // Shows the window and makes it the active one; whether it became active.
  static bool shownAndActive(DocumentWindow* window)
  {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowExposed(window, 60000) && QTest::qWaitForWindowActive(window, 60000);
  }

  // A new document with its panes, shown and active, and its last shape.
  DocumentWindow* shownDocumentWithPanes(ElementNode*& shape)
  {
    DocumentWindow* window = newDocumentWithPanes();
    EXPECT_TRUE(shownAndActive(window));
    shape = dynamic_cast<ElementNode*>(window->document().nodeController().nodeArray().back().get());
    return window;
  }

  // `keys` on a pass of the event loop of its own, as a user's keys come: the loop waits for the
  // next, and the window's menus follow the document then.
  static void pressOnItsOwnPass(QWidget* widget, const QKeySequence& keys)
  {
    QTest::keySequence(widget, keys);
    QEventLoop pass;
    QTimer::singleShot(5, &pass, &QEventLoop::quit);
    pass.exec();
  }

  // The shown value field of `window` reading `text` (once the editor has made its rows).
  ODTextField* shownField(DocumentWindow& window, const QString& text)
  {
    ODTextField* found = nullptr;
    waitFor([&] {
      for (ODTextField* field : window.findChildren<ODTextField*>()) {
        if (field->text() == text && field->isVisible()) {
          found = field;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // Presses `button` in the next modal message box, however many passes it takes to appear;
  // its text goes to `text` when given (which outlives the box). `then` runs once it is pressed:
  // the answer to a box that follows waits for this one, whatever the time between them.
  void answerNextMessageBox(QMessageBox::StandardButton button, QString* text = nullptr,
                            std::function<void()> then = {})
  {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button, text, then = std::move(then)] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        timer->stop();
        timer->deleteLater();
        if (text != nullptr) {
          *text = box->text();
        }
        box->button(button)->click();
        if (then) {
          then();
        }
      }
    });
    timer->start(10);
  }

  // Delivers the events posted so far and those they post, as one pass of the event loop does.
  static void passOfEvents()
  {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  // Runs the event loop until `done` holds; false when it did not within a generous limit.
  template <typename Condition>
  bool waitFor(Condition done)
  {
    return QTest::qWaitFor(done, 60000);
  }

  RecordingAlerts alerts_;
};

// Adds a shape node the way the editor does: one undoable step.
inline void addShape(DocumentWindow& window)
{
  window.document().nodeController().addNodeOfClass("ElementShapeNode", {40, 40}, false);
  window.document().undoManager()->closeEventGroup();
}

}  // namespace dwtest

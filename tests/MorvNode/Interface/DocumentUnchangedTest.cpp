// What a user does with a saved document without changing it: copying, the preferences, selecting,
// scrolling, zooming, exporting and reading a node's reference. None of it marks the document
// changed (no save is asked for) or leaves an undo step.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/MVPasteboard.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/NodeEditorBackgroundView.h"
#include "MorvNode/Editor/NodeEditorView.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Interface/ApplicationMenuExtension.h"
#include "MorvNode/Interface/ApplicationPanels.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/DocumentWindowPanes.h"
#include "MorvNode/Interface/ExportMenuExtension.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "MorvNode/Interface/MVPreviewContainer.h"
#include "MorvNode/Interface/MVPreviewView.h"
#include "MorvNode/Interface/PreferencesWindow.h"
#include "MorvNode/Interface/QtPasteboard.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "Platform/UndoManager.h"
#include "Shared/ODAnimation/Timeline/ODTimelineView.h"
#include "Support/ApplicationTest.h"
#include "Support/UiTestSupport.h"

namespace {

// The application as main() sets it up, offscreen, with its menus, its panels (the node
// reference) and the desktop's clipboard.
class DocumentUnchangedTest : public testsupport::ApplicationTest {
protected:
  // Registers the editor's view factories before any document is opened, and makes pasteboard_ the
  // general pasteboard for the fixture's lifetime. The destructor undoes this.
  DocumentUnchangedTest()
    : ApplicationTest(folderForTest("morvalis-unchanged-"))
  {
    NodeEditorView::registerViewFactories();
    MVPasteboard::setGeneral(&pasteboard_);
  }
  // The order matters. Documents close first, then the panels go, and the pasteboard is
  // unregistered here because pasteboard_ is a member and is destroyed only after this body has
  // run.
  ~DocumentUnchangedTest() override
  {
    closeDocuments();
    panels_.reset();
    QApplication::clipboard()->clear();
    MVPasteboard::setGeneral(nullptr);
    // The preferences cases save other appearances (pop-up indexes 1 and 2). This puts the
    // interface mode back to 0 so the next test starts from it.
    InterfaceHelper::setInterfaceMode(0);
  }

  // The default document saved, closed and opened again, shown with the keyboard, its graph
  // generated and its editor's views made.
  DocumentWindow* reopenedDocument()
  {
    // The file is made only on the first call in a fixture's folder. Later cases of the same test
    // reopen the same saved document.
    const std::string file = (folder_ / "Saved.mvdx").string();
    if (!std::filesystem::exists(file)) {
      DocumentWindow* made = controller_->newDocument();
      EXPECT_TRUE(made->saveToPath(file));
      made->closeWithoutAsking();
      // Closing is not immediate. Waiting until no window is left means the following openDocument
      // reads the file again.
      EXPECT_TRUE(QTest::qWaitFor([&] { return controller_->documentWindows().empty(); }, 60000));
    }
    // The panes are installed only around the opening, so this window is built with them and later
    // windows are not.
    DocumentWindowPanes::install();
    DocumentWindow* window = controller_->openDocument(file);
    DocumentWindowPanes::remove();
    if (window == nullptr) {
      return nullptr;
    }
    // Adds the export and application menu items to the window, so the menus the cases search by
    // title are in place.
    ExportMenuExtension::addToWindow(*window);
    ApplicationMenuExtension::addToWindow(*window);
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
    // Settles before returning, so each action starts from a generated, idle document whose undo
    // group is already closed.
    settle(*window);
    return window;
  }

  // Until the graph has regenerated, the editor has made its views and the passes are done.
  // Reopens the saved document, does `action` and lets the window settle: the document is not
  // edited and its undo stack is as it was. Closes the window after.
  void expectUnchangedAfter(const std::function<void(DocumentWindow&)>& action)
  {
    DocumentWindow* window = reopenedDocument();
    ASSERT_NE(window, nullptr);
    pf::UndoManager& undo = *window->document().undoManager();
    ASSERT_FALSE(window->isDocumentEdited());
    // This snapshot is compared after the action, a check beside canUndo that the undo manager's
    // content state did not move.
    const unsigned long long state = undo.contentState();
    action(*window);
    // settle closes the event group, so an edit made by the action becomes a finished step that
    // canUndo can see.
    settle(*window);
    EXPECT_FALSE(window->isDocumentEdited());
    // If a step was left, its name is streamed into the failure message.
    EXPECT_FALSE(undo.canUndo()) << undo.undoActionName();
    EXPECT_EQ(undo.contentState(), state);
    // Waiting for the list to empty makes the next case's reopenedDocument open a fresh window of
    // the file.
    window->closeWithoutAsking();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller_->documentWindows().empty(); }, 60000));
  }
  static void settle(DocumentWindow& window)
  {
    MVNodeController& nodes = window.document().nodeController();
    NodeEditorView* editor = window.nodeEditorView();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          if (editor != nullptr) {
            // A layout pass runs on every poll so that pending views get made while waiting. The
            // condition holds only when regeneration and generation are idle and the editor, if
            // there is one, has no pending views or held deferred passes.
            editor->layoutPass();
          }
          return !nodes.isRegenerationPending() && !nodes.isGenerating() &&
                 (editor == nullptr || (!editor->hasPendingViews() && !editor->areDeferredPassesHeld()));
        },
        60000));
    // A further 20 ms lets events queued after the condition became true be handled before the
    // group is closed.
    QTest::qWait(20);
    window.document().undoManager()->closeEventGroup();
  }

  // Looks first through the window's named menus, then for a QMenu child of the menu bar with that
  // object name. The text must match exactly, ampersands included. Returns nullptr when either the
  // menu or the item is missing.
  static QAction* menuAction(DocumentWindow& window, const QString& menu, const QString& title)
  {
    QMenu* found = window.menuNamed(menu);
    if (found == nullptr) {
      found = window.menuBar()->findChild<QMenu*>(menu);
    }
    if (found == nullptr) {
      return nullptr;
    }
    for (QAction* action : found->actions()) {
      if (action->text() == title) {
        return action;
      }
    }
    return nullptr;
  }

  // Press and release at a point of the editor's canvas, on the deepest widget there (as the
  // window system delivers them).
  static void clickCanvas(NodeEditorView& editor, QPointF canvasPoint, Qt::KeyboardModifiers modifiers = {})
  {
    QWidget* canvas = editor.canvas();
    // canvasPoint is truncated to whole pixels by toPoint. When no child is at that point, the
    // canvas itself takes the click.
    QWidget* target = canvas->childAt(canvasPoint.toPoint());
    if (target == nullptr) {
      target = canvas;
    }
    // Maps into the target's own coordinates. For example, a child placed at (100, 50) in the
    // canvas, clicked at canvas point (110, 60), gets local point (10, 10).
    const QPoint local = target->mapFrom(canvas, canvasPoint.toPoint());
    QTest::mouseClick(target, Qt::LeftButton, modifiers, local);
  }

  // Does the same as clickCanvas for any widget, without modifiers: the deepest child under local,
  // or the widget itself, gets the click in its own coordinates.
  static void clickWidget(QWidget& widget, QPoint local)
  {
    QWidget* target = widget.childAt(local);
    if (target == nullptr) {
      target = &widget;
    }
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&widget, local));
  }

  static void wheel(QWidget& widget, QPoint local, QPoint angle, Qt::KeyboardModifiers modifiers = {})
  {
    // angle is in eighths of a degree, so 120 is one standard notch and -240 is two notches down.
    // There is no pixel delta and the direction is not inverted. The event goes straight to
    // widget, not to a child.
    QWheelEvent event(QPointF(local), QPointF(widget.mapToGlobal(local)), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
  }

  static MVNode* nodeNamed(DocumentWindow& window, const std::string& name)
  {
    // Returns the first node with that display name, or nullptr if none has it.
    for (const auto& node : window.document().nodeController().nodeArray()) {
      if (node->displayName() == name) {
        return node.get();
      }
    }
    return nullptr;
  }

  PreferencesWindow& shownPreferences()
  {
    // Asks the controller to show its preferences window, then waits up to 60 s for it to be
    // exposed. The reference returned is to the controller's window.
    controller_->showPreferencesWindow();
    PreferencesWindow* preferences = controller_->preferencesWindow();
    EXPECT_NE(preferences, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(preferences, 60000));
    return *preferences;
  }

  static void pressButton(PreferencesWindow& preferences, QDialogButtonBox::StandardButton which)
  {
    // Takes the first button box found under the window and clicks the requested standard button
    // in it.
    QDialogButtonBox* buttons = preferences.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(which), Qt::LeftButton);
  }

  // Chooses an appearance in the preferences' pop-up with the keyboard, as a user does.
  static void chooseAppearance(PreferencesWindow& preferences, int index)
  {
    QComboBox* popUp = preferences.interfaceModePopUp();
    popUp->setFocus();
    // Arrow keys move the current index one step per press, as a user's keys would. Going from 0
    // to 2 takes two Down presses, and each press changes the choice.
    while (popUp->currentIndex() < index) {
      QTest::keyClick(popUp, Qt::Key_Down);
    }
    while (popUp->currentIndex() > index) {
      QTest::keyClick(popUp, Qt::Key_Up);
    }
  }

  // Registered as the general pasteboard by the constructor, so each Copy in the cases goes
  // through it.
  QtPasteboard pasteboard_;
  // Made with the fixture so the node reference is available, and released in the destructor after
  // the documents close.
  std::unique_ptr<ApplicationPanels> panels_ = std::make_unique<ApplicationPanels>();
};

TEST_F(DocumentUnchangedTest, CopyingSelectingScrollingAndTheReferenceAskForNoSave)
{
  using Action = std::function<void(DocumentWindow&)>;
  const std::vector<std::pair<std::string, Action>> cases = {
      {"nothing", [](DocumentWindow&) {}},
      {"a box clicked, then another with Shift, then the empty canvas",
       [](DocumentWindow& window) {
         NodeEditorView& editor = *window.nodeEditorView();
         const QRectF first = editor.nodeFrame(nodeNamed(window, "Shape 1"));
         const QRectF second = editor.nodeFrame(nodeNamed(window, "Artboard"));
         // Clicks halfway across the box's frame and 10 px below its top.
         clickCanvas(editor, first.topLeft() + QPointF(first.width() / 2, 10));
         EXPECT_TRUE(nodeNamed(window, "Shape 1")->selected());
         // Shift adds the second box to the selection instead of replacing it.
         clickCanvas(editor, second.topLeft() + QPointF(second.width() / 2, 10), Qt::ShiftModifier);
         EXPECT_TRUE(nodeNamed(window, "Artboard")->selected());
         // A point 40 px beyond the bottom right of all the boxes lands on empty canvas, which
         // clears the selection.
         clickCanvas(editor, editor.nodesRect().bottomRight() + QPointF(40, 40));
         EXPECT_TRUE(window.document().nodeController().selectedNodesArray().empty());
       }},
      {"a wire clicked",
       [](DocumentWindow& window) {
         NodeEditorView& editor = *window.nodeEditorView();
         const MVConnection* connection = window.document().nodeController().connectionArray().front().get();
         const auto [from, to] = editor.connectionEnds(connection);
         // The midpoint of the two ends is asserted to hit this connection before it is clicked,
         // so the click really lands on the wire.
         QPointF middle = (from + to) / 2;
         ASSERT_EQ(editor.connectionAtPoint(middle), connection);
         clickCanvas(editor, middle);
       }},
      {"a row clicked",
       [](DocumentWindow& window) {
         MVNode* shape = nodeNamed(window, "Shape 1");
         window.document().nodeController().selectNode(shape, false, false, true);
         MVParameterView* row = nullptr;
         // Keeps the last visible Size row belonging to Shape 1.
         for (MVParameterView* each : window.nodeEditorView()->findChildren<MVParameterView*>()) {
           if (each->parameter() != nullptr && each->parameter()->node() == shape && each->isVisible() &&
               each->parameter()->name() == "Size") {
             row = each;
           }
         }
         ASSERT_NE(row, nullptr);
         clickWidget(*row, QPoint(12, row->height() / 2));
       }},
      {"Select All, then Copy",
       [](DocumentWindow& window) {
         // With the editor focused, the Edit commands act on boxes. The menus are refreshed before
         // each lookup so their enabled state is current.
         window.nodeEditorView()->setFocus();
         window.updateMenuItems();
         menuAction(window, "Edit", "Select All")->trigger();
         window.updateMenuItems();
         QAction* copy = menuAction(window, "Edit", "Copy");
         // Copy is enabled here only because Select All selected the boxes.
         ASSERT_TRUE(copy->isEnabled());
         copy->trigger();
       }},
      {"the artwork copied as vectors and as a bitmap",
       [](DocumentWindow& window) {
         menuAction(window, "Edit", "Copy pattern vectors")->trigger();
         menuAction(window, "Edit", "Copy pattern bitmap")->trigger();
       }},
      {"an element of the preview clicked, then the space beside the artboard",
       [](DocumentWindow& window) {
         MVPreviewView& preview = window.previewView();
         // The centre of the preview is expected to hit an element and select its node. The corner
         // point (2, 2) lies beside the artboard and clears the selection.
         clickWidget(preview, preview.rect().center());
         EXPECT_FALSE(window.document().nodeController().selectedNodesArray().empty());
         clickWidget(preview, QPoint(2, 2));
         EXPECT_TRUE(window.document().nodeController().selectedNodesArray().empty());
       }},
      {"the editor and the preview scrolled",
       [](DocumentWindow& window) {
         NodeEditorView& editor = *window.nodeEditorView();
         const QPointF before = editor.visibleOrigin();
         wheel(*editor.viewport(), editor.viewport()->rect().center(), QPoint(0, -240));
         wheel(*editor.viewport(), editor.viewport()->rect().center(), QPoint(-240, 0));
         EXPECT_NE(editor.visibleOrigin(), before);
         // The zoom steps come before the preview's vertical bar is asserted to have a range to
         // scroll.
         window.changeZoom(1.2);
         window.changeZoom(1.2);
         window.changeZoom(1.2);
         QScrollArea& area = window.previewContainer().scrollArea();
         QScrollBar* bar = area.verticalScrollBar();
         ASSERT_GT(bar->maximum(), 0);
         const int value = bar->value();
         wheel(*area.viewport(), area.viewport()->rect().center(), QPoint(0, -120));
         EXPECT_NE(bar->value(), value);
         // Clicks 30 px from the right end of the horizontal bar, 5 px down.
         QTest::mouseClick(area.horizontalScrollBar(), Qt::LeftButton, {}, QPoint(area.horizontalScrollBar()->width() - 30, 5));
       }},
      {"the timeline clicked down its height (its ruler and rows)",
       [](DocumentWindow& window) {
         // The panel is opened and settled first, so the timeline widget exists when it is
         // searched for.
         window.openAnimationPanel();
         settle(window);
         // The timeline view declares no meta object of its own: found by its C++ type.
         ODTimelineView* timeline = nullptr;
         if (window.timelineWidget() != nullptr) {
           for (QWidget* each : window.timelineWidget()->findChildren<QWidget*>()) {
             if (auto* view = dynamic_cast<ODTimelineView*>(each)) {
               timeline = view;
             }
           }
         }
         ASSERT_NE(timeline, nullptr);
         // Clicks every 9 px down a line a third of the way across. For a height of 100 that is y
         // = 5, 14, …, 95: eleven clicks.
         for (int y = 5; y < timeline->height(); y += 9) {
           clickWidget(*timeline, QPoint(timeline->width() / 3, y));
         }
       }},
      {"the node reference opened from a box's menu",
       [](DocumentWindow& window) {
         NodeEditorView& editor = *window.nodeEditorView();
         QMenu* menu = editor.contextMenuForNode(nodeNamed(window, "Shape 1"));
         ASSERT_NE(menu, nullptr);
         QAction* help = nullptr;
         for (QAction* action : menu->actions()) {
           // Takes the last item whose text contains "reference" in any case.
           if (action->text().contains("reference", Qt::CaseInsensitive)) {
             help = action;
           }
         }
         ASSERT_NE(help, nullptr);
         help->trigger();
         // Waits up to 10 s for some window to become active after the reference is opened.
         EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() != nullptr; }, 10000));
       }},
  };
  for (const auto& [name, action] : cases) {
    SCOPED_TRACE(name);
    // Each case gets its own reopened window and its own checks, and the trace names the case in
    // any failure.
    expectUnchangedAfter([&action](DocumentWindow& window) { action(window); });
  }
}

// The preferences are the application's: opened and cancelled, or changed and saved (the
// appearance, light or dark, and the other settings), they change no open document.
TEST_F(DocumentUnchangedTest, ThePreferencesOpenedChangedOrCancelledAskForNoSave)
{
  using Action = std::function<void()>;
  // These actions take no window: the preferences are reached through the fixture, so each lambda
  // captures this.
  const std::vector<std::pair<std::string, Action>> cases = {
      {"opened and cancelled",
       [this] { pressButton(shownPreferences(), QDialogButtonBox::Cancel); }},
      {"opened and closed with Escape",
       [this] { QTest::keyClick(&shownPreferences(), Qt::Key_Escape); }},
      {"dark tried out, then cancelled",
       [this] {
         PreferencesWindow& preferences = shownPreferences();
         // Index 2 is the case names' dark appearance and index 1 the light one.
         chooseAppearance(preferences, 2);
         pressButton(preferences, QDialogButtonBox::Cancel);
       }},
      {"dark chosen and saved",
       [this] {
         PreferencesWindow& preferences = shownPreferences();
         chooseAppearance(preferences, 2);
         pressButton(preferences, QDialogButtonBox::Save);
       }},
      {"light chosen and saved",
       [this] {
         PreferencesWindow& preferences = shownPreferences();
         chooseAppearance(preferences, 1);
         pressButton(preferences, QDialogButtonBox::Save);
       }},
      {"the snap and the sizes changed and saved",
       [this] {
         PreferencesWindow& preferences = shownPreferences();
         // Toggles the snap box, and selecting the width field first makes the typed 640 replace
         // its text.
         QTest::mouseClick(preferences.checkBox("Snap nodes to grid"), Qt::LeftButton);
         preferences.sizeFieldX()->selectAll();
         QTest::keyClicks(preferences.sizeFieldX(), "640");
         pressButton(preferences, QDialogButtonBox::Save);
       }},
  };
  for (const auto& [name, action] : cases) {
    SCOPED_TRACE(name);
    expectUnchangedAfter([this, &action](DocumentWindow&) {
      action();
      // Whether cancelled, escaped or saved, the preferences window must be hidden afterwards.
      EXPECT_FALSE(controller_->preferencesWindow()->isVisible());
    });
  }
}

// The preview's display settings (repetitions and selection outlines shown) are the document's
// own: saved in its file and each change one undo step, so the document asks to be saved, and
// Undo brings it back to the saved state.
TEST_F(DocumentUnchangedTest, ThePreviewsDisplayTogglesAreChangesOfTheDocument)
{
  // One window serves both toggles, since each one is undone back to the saved state before the
  // next.
  DocumentWindow* window = reopenedDocument();
  ASSERT_NE(window, nullptr);
  pf::UndoManager& undo = *window->document().undoManager();
  const struct {
    const char* title;
    const char* actionName;
  } toggles[] = {{"Show Repetitions", "change preview repetitions display"},
                 {"Show Selection Outlines", "change preview selection outlines display"}};
  for (const auto& toggle : toggles) {
    SCOPED_TRACE(toggle.title);
    QAction* action = menuAction(*window, "View", toggle.title);
    ASSERT_NE(action, nullptr);
    action->trigger();
    settle(*window);
    EXPECT_TRUE(window->isDocumentEdited());
    EXPECT_EQ(undo.undoActionName(), toggle.actionName);
    // Undoing the single step returns the document to its saved state, so the next toggle starts
    // unedited.
    undo.undo();
    window->updateMenuItems();
    EXPECT_FALSE(window->isDocumentEdited());
  }
  // No wait is needed here: the destructor's closeDocuments runs after the test.
  window->closeWithoutAsking();
}

}  // namespace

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

namespace {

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
void addShape(DocumentWindow& window)
{
  window.document().nodeController().addNodeOfClass("ElementShapeNode", {40, 40}, false);
  window.document().undoManager()->closeEventGroup();
}

TEST_F(DocumentWindowTest, NewDocumentsAreUntitledAndNumbered)
{
  DocumentWindow* first = controller_->newDocument();
  DocumentWindow* second = controller_->newDocument();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->displayName(), "Untitled");
  EXPECT_EQ(second->displayName(), "Untitled 2");
  EXPECT_NE(first->document().nodeController().artboardNode(), nullptr);
  EXPECT_FALSE(first->isDocumentEdited());
  EXPECT_FALSE(first->document().undoManager()->canUndo());
  EXPECT_EQ(controller_->documentWindows().size(), 2u);
}

TEST_F(DocumentWindowTest, EditSaveReopenAndUndoBackToTheSavedState)
{
  DocumentWindow* window = controller_->newDocument();
  addShape(*window);
  EXPECT_TRUE(window->isDocumentEdited());
  EXPECT_FALSE(window->canRevert()) << "no file yet";

  const std::string file = path("Saved.mvdx");
  ASSERT_TRUE(window->saveToPath(file));
  EXPECT_FALSE(window->isDocumentEdited());
  EXPECT_EQ(window->displayName(), "Saved.mvdx");
  const std::size_t savedNodes = window->document().nodeController().nodeArray().size();

  addShape(*window);
  EXPECT_TRUE(window->isDocumentEdited());
  EXPECT_TRUE(window->canRevert());
  window->document().undoManager()->undo();
  EXPECT_FALSE(window->isDocumentEdited()) << "undo came back to the saved state";
  window->document().undoManager()->redo();
  EXPECT_TRUE(window->isDocumentEdited());

  // Opening an open file brings its window forward instead of a second copy.
  EXPECT_EQ(controller_->openDocument(file), window);
  window->closeWithoutAsking();
  ASSERT_TRUE(waitFor([&] { return controller_->documentWindows().empty(); }));

  DocumentWindow* reopened = controller_->openDocument(file);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->document().nodeController().nodeArray().size(), savedNodes);
  EXPECT_FALSE(reopened->isDocumentEdited());
  EXPECT_EQ(controller_->recentDocuments().value(0).toStdString(), std::filesystem::absolute(file).string());
}

// The node editor's picture once the window has settled: the graph regenerated, every box's
// preview and thumbnail shown, the editor's views made, scrolled and its wires drawn whole.
// A preview's pass ends on its own thread before its picture reaches the row through the run
// loop, so a row that is not rendering may not show its picture yet: the wait is for the picture.
QImage settledEditorPicture(DocumentWindow& window)
{
  NodeEditorView& editor = *window.nodeEditorView();
  editor.connectionLayer().setPaintBudget(1.0e9);  // a paint draws all that it has to
  MVNodeController& nodes = window.document().nodeController();
  const bool settled = QTest::qWaitFor(
      [&] {
        editor.layoutPass();
        if (nodes.isRegenerationPending() || nodes.isGenerating() || editor.hasPendingViews() ||
            editor.areDeferredPassesHeld()) {
          return false;
        }
        const QList<MVParameterGraphicsView*> previews = editor.findChildren<MVParameterGraphicsView*>();
        const QList<MVParameterFileView*> files = editor.findChildren<MVParameterFileView*>();
        return std::all_of(previews.begin(), previews.end(), [](const MVParameterGraphicsView* row) { return row->isPreviewShown(); }) &&
               std::all_of(files.begin(), files.end(), [](const MVParameterFileView* row) { return row->isThumbnailShown(); });
      },
      30000);
  EXPECT_TRUE(settled);
  // Drawn whole from what the editor holds now: parts drawn anew may lie a rounding step apart
  // where curves are cut by what hides them (NodeEditorConnectionLayer).
  editor.connectionLayer().invalidate();
  QImage picture = editor.viewport()->grab().toImage();
  EXPECT_FALSE(editor.connectionLayer().hasPendingArea());
  return picture;
}

// How many pixels of two pictures of one size differ; -1 when their sizes differ.
long differingPixels(const QImage& a, const QImage& b)
{
  if (a.size() != b.size()) {
    return -1;
  }
  const QImage first = a.convertToFormat(QImage::Format_ARGB32);
  const QImage second = b.convertToFormat(QImage::Format_ARGB32);
  long count = 0;
  for (int y = 0; y < first.height(); ++y) {
    const auto* one = reinterpret_cast<const QRgb*>(first.constScanLine(y));
    const auto* other = reinterpret_cast<const QRgb*>(second.constScanLine(y));
    for (int x = 0; x < first.width(); ++x) {
      count += one[x] != other[x] ? 1 : 0;
    }
  }
  return count;
}

// A saved document opens again with its editor drawn as it was, pixel for pixel: the boxes
// overlap as they did (one brought to the front by a click stays in front of a later one) and
// the wires stack among them as they did, over and under the boxes they cross.
TEST_F(DocumentWindowTest, AReopenedDocumentsEditorStacksBoxesAndWiresAsBeforeSaving)
{
  DocumentWindow* window = newDocumentWithPanes();
  window->resize(780, 700);  // within the screen: a larger saved frame reopens smaller
  ASSERT_TRUE(shownAndActive(window));
  MVNodeController& nodes = window->document().nodeController();
  NodeEditorView& editor = *window->nodeEditorView();
  auto* artboard = dynamic_cast<ArtboardNode*>(nodes.artboardNode());
  ASSERT_NE(artboard, nullptr);
  editor.layoutPass();
  const pf::Point board = editor.modelPointFromCanvas(editor.nodeFrame(artboard).topLeft());
  // Three shapes left of the artboard: the far one's wire runs across the two others, which
  // overlap each other; all three feed the artboard's layer.
  MVNode* far = nodes.addNodeOfClass("ElementShapeNode", {board.x - 480, board.y + 10}, false);
  MVNode* lower = nodes.addNodeOfClass("ElementShapeNode", {board.x - 270, board.y - 30}, false);
  MVNode* upper = nodes.addNodeOfClass("ElementShapeNode", {board.x - 210, board.y + 20}, false);
  MVParameterSocket* layer = artboard->layers().front()->inputSocket();
  for (MVNode* shape : {far, lower, upper}) {
    ASSERT_NE(nodes.addConnectionFromSocket(shape->graphicsParameterNamed("Graphics")->outputSocket(), layer), nullptr);
  }
  window->document().undoManager()->closeEventGroup();
  nodes.regenerate();  // the boxes' previews and warnings as the reopened document makes them
  editor.scrollToVisibleOrigin(QPointF(board.x - 520, board.y - 60));
  const QImage unclicked = settledEditorPicture(*window);
  // Boxes stacked in the order of the nodes: the file holds no order of its own.
  const auto savedStacking = [this, window](const std::string& name) -> std::optional<pf::PlistValue> {
    const std::string saved = path(name);
    EXPECT_TRUE(window->saveToPath(saved));
    std::optional<pf::PlistValue> read = pf::readPropertyListFile(saved);
    const pf::PlistValue* stacking = read && read->asDictionary() != nullptr
                                         ? read->asDictionary()->find("Node editor stacking order")
                                         : nullptr;
    return stacking != nullptr ? std::optional<pf::PlistValue>(*stacking) : std::nullopt;
  };
  EXPECT_FALSE(savedStacking("Unclicked.mvdx"));
  // A click on the box under the other brings it to the front, with its wire; then a click
  // beside the boxes leaves nothing selected (no selection border to tell apart).
  nodes.selectNode(lower, false, false, true);
  nodes.selectNode(nullptr, false, false, true);
  const QImage before = settledEditorPicture(*window);
  ASSERT_GT(differingPixels(before, unclicked), 0) << "the click brought nothing to the front";

  const std::string file = path("Stacked.mvdx");
  const std::optional<pf::PlistValue> stacking = savedStacking("Stacked.mvdx");
  ASSERT_TRUE(stacking && stacking->asArray() != nullptr);
  ASSERT_EQ(stacking->asArray()->size(), nodes.nodeArray().size());
  EXPECT_EQ(*stacking->asArray()->back().asString(), lower->nodeId()) << "the clicked box is the frontmost";
  const std::string copy = path("Stacked copy.mvdx");  // the saved file is the open document's own
  std::filesystem::copy_file(file, copy);
  DocumentWindowPanes::install();  // the editor pane, as the application opens documents
  DocumentWindow* reopened = controller_->openDocument(copy);
  DocumentWindowPanes::remove();
  ASSERT_NE(reopened, nullptr);
  ASSERT_NE(reopened, window);
  ASSERT_TRUE(shownAndActive(reopened));
  ASSERT_NE(reopened->nodeEditorView(), nullptr);
  EXPECT_EQ(reopened->nodeEditorView()->visibleOrigin(), editor.visibleOrigin());
  EXPECT_EQ(reopened->size(), window->size());
  const QImage after = settledEditorPicture(*reopened);
  EXPECT_EQ(differingPixels(after, before), 0);
  reopened->closeWithoutAsking();
  window->closeWithoutAsking();
}

// The alert after a failed save gives the system's reason, as the export alerts do.
TEST_F(DocumentWindowTest, AFailedSaveSaysWhyInItsAlert)
{
  DocumentWindow* window = controller_->newDocument();
  std::filesystem::create_directories(path("Taken.mvdx"));
  const struct {
    std::string file;
    std::string reason;
  } failures[] = {
      {path("missing folder/Saved.mvdx"), "No such file or directory"},
      {path("Taken.mvdx"), "Is a directory"},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.file);
    QString shown;
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &shown] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        timer->stop();
        timer->deleteLater();
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
      }
    });
    timer->start(10);
    EXPECT_FALSE(window->saveToPath(failure.file));
    EXPECT_EQ(shown.toStdString(),
              "The document could not be saved to \"" + failure.file + "\": " + failure.reason + ".");
    EXPECT_FALSE(window->document().fileURL().has_value());
  }
}

TEST_F(DocumentWindowTest, RevertReloadsTheFileAndAnUnreadableFileLeavesTheDocument)
{
  DocumentWindow* window = controller_->newDocument();
  const std::string file = path("Revert.mvdx");
  ASSERT_TRUE(window->saveToPath(file));
  const std::size_t savedNodes = window->document().nodeController().nodeArray().size();
  addShape(*window);

  answerNextMessageBox(QMessageBox::Discard);
  window->revertDocumentToSaved();
  EXPECT_EQ(window->document().nodeController().nodeArray().size(), savedNodes);
  EXPECT_FALSE(window->isDocumentEdited());
  EXPECT_FALSE(window->document().undoManager()->canUndo());

  addShape(*window);
  std::ofstream(file, std::ios::trunc) << "not a property list";
  answerNextMessageBox(QMessageBox::Discard, nullptr, [this] { answerNextMessageBox(QMessageBox::Ok); });
  window->revertDocumentToSaved();
  EXPECT_EQ(window->document().nodeController().nodeArray().size(), savedNodes + 1);
  EXPECT_TRUE(window->isDocumentEdited());
}

// A broken file and one that is gone (a recent document moved since) open no window, and the
// alert tells the two apart.
TEST_F(DocumentWindowTest, AnUnreadableOrMissingFileOpensNoWindowAndSaysWhich)
{
  const std::string broken = path("Broken.mvdx");
  std::ofstream(broken) << "<plist><dict><key>Nodes</key>";
  const struct {
    std::string file;
    QString says;
  } cases[] = {{broken, "\"Broken.mvdx\" could not be read as a Morvalis document."},
               {path("Gone.mvdx"), QString("\"Gone.mvdx\" does not exist in the folder %1. It may have been moved, "
                                           "renamed or deleted.")
                                       .arg(QString::fromStdString(std::filesystem::path(path("Gone.mvdx")).parent_path().string()))}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.file);
    QString said;
    answerNextMessageBox(QMessageBox::Ok, &said);
    EXPECT_EQ(controller_->openDocument(entry.file), nullptr);
    EXPECT_TRUE(controller_->documentWindows().empty());
    EXPECT_EQ(said, entry.says);
  }
}

// What the commands open (the open dialog, the recent documents) is read on a worker: the
// command returns before the document is read, the window keeps answering, and the window comes
// on a later pass of the event loop, once the read arrived. A second request for a file being
// read waits for the same read; a file that cannot be read gets the same alert as before.
TEST_F(DocumentWindowTest, DocumentsOpenedFromTheCommandsAreReadOffTheMainThread)
{
  DocumentWindow* window = controller_->newDocument();
  addShape(*window);
  const std::string file = path("Read ahead.mvdx");
  ASSERT_TRUE(window->saveToPath(file));
  const std::size_t savedNodes = window->document().nodeController().nodeArray().size();
  window->closeWithoutAsking();
  ASSERT_TRUE(waitFor([&] { return controller_->documentWindows().empty(); }));

  // From the recent documents, twice before the read arrives.
  QMenu recent;
  controller_->fillRecentMenu(recent);
  ASSERT_FALSE(recent.actions().isEmpty());
  recent.actions().front()->trigger();
  std::vector<DocumentWindow*> opened;
  controller_->openDocumentInBackground(file, nullptr, [&opened](DocumentWindow* each) { opened.push_back(each); });
  EXPECT_TRUE(controller_->isReadingDocuments());
  EXPECT_TRUE(controller_->documentWindows().empty()) << "no window before the read arrives";
  ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
  ASSERT_NE(opened.front(), nullptr);
  EXPECT_EQ(controller_->documentWindows().size(), 1u);
  EXPECT_EQ(opened.front()->document().nodeController().nodeArray().size(), savedNodes);
  EXPECT_FALSE(controller_->isReadingDocuments());

  // Missing: no window, the alert of a missing file, nullptr to the caller.
  QString said;
  answerNextMessageBox(QMessageBox::Ok, &said);
  opened.clear();
  controller_->openDocumentInBackground(path("Gone.mvdx"), nullptr,
                                        [&opened](DocumentWindow* each) { opened.push_back(each); });
  ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
  EXPECT_EQ(opened.front(), nullptr);
  EXPECT_TRUE(said.startsWith("\"Gone.mvdx\" does not exist")) << said.toStdString();
  EXPECT_EQ(controller_->documentWindows().size(), 1u);
}

TEST_F(DocumentWindowTest, QuitAsksEachUnsavedDocumentAndCancelStopsIt)
{
  controller_->newDocument();
  DocumentWindow* first = controller_->newDocument();
  DocumentWindow* second = controller_->newDocument();
  addShape(*first);
  addShape(*second);

  // Discard the first, cancel at the second: the second stays open with its changes.
  answerNextMessageBox(QMessageBox::Discard, nullptr, [this] { answerNextMessageBox(QMessageBox::Cancel); });
  EXPECT_FALSE(controller_->closeAllDocuments());
  ASSERT_TRUE(waitFor([&] { return controller_->documentWindows().size() == 1; }));
  EXPECT_EQ(controller_->documentWindows().front().data(), second);
  EXPECT_TRUE(second->isDocumentEdited());
}

// A tap of the space bar plays or stops the animation, over the node editor as over the preview.
TEST_F(DocumentWindowTest, ATapOfTheSpaceBarPlaysOrStops)
{
  ElementNode* shape = nullptr;
  DocumentWindow* window = shownDocumentWithPanes(shape);
  ODAnimationManager& animation = window->document().animationManager();
  for (QWidget* where : {static_cast<QWidget*>(window->nodeEditorView()), static_cast<QWidget*>(&window->previewView())}) {
    ASSERT_NE(where, nullptr);
    SCOPED_TRACE(where->metaObject()->className());
    where->setFocus();
    for (const bool playing : {true, false}) {
      QTest::keyPress(where, Qt::Key_Space);
      QTest::keyRelease(where, Qt::Key_Space);
      EXPECT_EQ(animation.isPlaying(), playing);
    }
  }
}

// A zoom is a view of the document, no change to it: no undo step, no save asked for.
TEST_F(DocumentWindowTest, ZoomFieldClampsAndSnapsWithoutChangingTheDocument)
{
  DocumentWindow* window = controller_->newDocument();
  MVPreviewView& preview = window->previewView();
  pf::UndoManager& undo = *window->document().undoManager();
  const double height = window->document().nodeController().artboardSize().height;
  auto* field = window->findChild<QLineEdit*>("displayScaleField");
  ASSERT_NE(field, nullptr);
  const auto type = [field](const char* text) {
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
  };
  type("250");
  EXPECT_DOUBLE_EQ(preview.displayScale(), 2.5);
  undo.closeEventGroup();
  // The artboard is drawn at most 10000 points high.
  type("10000000");
  EXPECT_DOUBLE_EQ(preview.displayScale(), 10000.0 / height);
  EXPECT_EQ(field->text().toStdString(), std::to_string(std::lround(1000000.0 / height)) + "%");
  undo.closeEventGroup();

  // The zoom command rounds to two decimals before it asks the view.
  preview.displayScaleChangedFromCommand(1.0);
  window->changeZoom(1.2);
  EXPECT_DOUBLE_EQ(preview.displayScale(), 1.2);
  window->changeZoom(1.2);
  EXPECT_DOUBLE_EQ(preview.displayScale(), 1.44);
  preview.displayScaleChangedFromCommand(1.0);
  window->changeZoom(0.8333333333333334);
  EXPECT_DOUBLE_EQ(preview.displayScale(), 0.83);
  window->changeZoom(0.0);  // fit
  preview.displayScaleRevert();
  undo.closeEventGroup();
  EXPECT_FALSE(undo.canUndo());
  EXPECT_FALSE(window->isDocumentEdited());
}

// However narrow the preview's pane, as narrow as its control strip lets it be, the zoom field
// shows its whole zoom, small and large ones too.
TEST_F(DocumentWindowTest, TheZoomFieldShowsItsWholeZoomInTheNarrowestPreview)
{
  DocumentWindow* window = controller_->newDocument();
  ASSERT_TRUE(shownAndActive(window));
  auto* field = window->findChild<QLineEdit*>("displayScaleField");
  ASSERT_NE(field, nullptr);
  QWidget* strip = field->parentWidget();
  for (const double scale : {1.0, 0.05, 1.2, 30.0}) {
    SCOPED_TRACE(scale);
    window->previewView().displayScaleChangedFromCommand(scale);
    strip->resize(strip->minimumSizeHint().width(), strip->height());
    EXPECT_TRUE(testsupport::showsWholeText(*field));
    EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
  }
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, TheZoomFieldShowsEachLaterZoomAndLeavingItTakesNothingBack)
{
  DocumentWindow* window = controller_->newDocument();
  ASSERT_TRUE(shownAndActive(window));
  MVPreviewView& preview = window->previewView();
  auto* field = window->findChild<QLineEdit*>("displayScaleField");
  ASSERT_NE(field, nullptr);
  QToolButton* fit = nullptr;
  for (QToolButton* button : window->previewContainer().findChildren<QToolButton*>()) {
    if (button->text() == "Fit") {
      fit = button;
    }
  }
  ASSERT_NE(fit, nullptr);
  const auto shown = [&] { return QString("%1%").arg(std::lround(preview.displayScale() * 100)); };

  // What is typed into the field (with or without Return) and how the zoom changes after.
  const struct {
    const char* name;
    const char* typed;  // nullptr: nothing
    bool returnPressed;
    std::function<void()> laterZoom;
  } cases[] = {
      {"committed, then Fit", "300", true, [&] { QTest::mouseClick(fit, Qt::LeftButton); }},
      {"typed without Return, then Fit", "300", false, [&] { QTest::mouseClick(fit, Qt::LeftButton); }},
      {"committed, then Zoom In", "200", true, [&] { window->changeZoom(1.2); }},
      {"nothing typed, then Zoom Out", nullptr, false, [&] { window->changeZoom(0.8333333333333334); }},
      // A command that leaves the zoom as it is still shows it; the typed text is dropped.
      {"typed without Return, then Actual Size at 100 %", "300", false, [&] { preview.displayScaleRevert(); }},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    preview.displayScaleChangedFromCommand(1.0);
    field->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == field; }));
    if (each.typed != nullptr) {
      field->selectAll();
      QTest::keyClicks(field, each.typed);
    }
    if (each.returnPressed) {
      QTest::keyClick(field, Qt::Key_Return);
      ASSERT_DOUBLE_EQ(preview.displayScale() * 100, std::atof(each.typed));
    }
    each.laterZoom();
    const double later = preview.displayScale();
    ASSERT_NE(later * 100, each.typed != nullptr ? std::atof(each.typed) : 100.0);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), shown());
    // The focus leaves the field: the later zoom stays.
    preview.setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == &preview; }));
    EXPECT_DOUBLE_EQ(preview.displayScale(), later);
    EXPECT_EQ(field->text(), shown());
  }
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, ZoomInAndOutMoveAtEveryScaleAndAStepAtALimitRecordsNothing)
{
  DocumentWindow* window = controller_->newDocument();
  MVPreviewView& preview = window->previewView();
  pf::UndoManager& undo = *window->document().undoManager();
  const double height = window->document().nodeController().artboardSize().height;
  const double smallest = 1.0 / height;
  const double largest = 10000.0 / height;
  constexpr double kIn = 1.2;
  constexpr double kOut = 0.8333333333333334;

  // From each scale, each command either moves the zoom its way by one undoable step or, at the
  // limit, changes nothing and records nothing.
  const struct {
    double start;
    double factor;
    bool moves;
  } cases[] = {{1.0, kIn, true},      {1.0, kOut, true},      {0.02, kIn, true},    {0.02, kOut, true},
               {0.01, kIn, true},     {0.01, kOut, true},     {smallest, kIn, true}, {smallest, kOut, false},
               {largest, kIn, false}, {largest, kOut, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " x " + std::to_string(c.factor));
    preview.displayScaleChangedFromCommand(c.start);
    undo.closeEventGroup();
    const double before = preview.displayScale();
    const unsigned long long state = undo.contentState();
    window->changeZoom(c.factor);
    undo.closeEventGroup();
    const double after = preview.displayScale();
    if (!c.moves) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(undo.contentState(), state);
      continue;
    }
    EXPECT_TRUE(c.factor > 1.0 ? after > before : after < before) << before << " -> " << after;
    // A whole number of points high.
    EXPECT_NEAR(after * height, std::round(after * height), 1e-9);
    // Zooming is no change to the document: nothing to undo.
    EXPECT_EQ(undo.contentState(), state);
  }

  // All the way down and up again: every press moves.
  preview.displayScaleChangedFromCommand(1.0);
  for (int press = 0; press < 100 && preview.displayScale() > smallest; ++press) {
    const double before = preview.displayScale();
    window->changeZoom(kOut);
    ASSERT_LT(preview.displayScale(), before);
  }
  EXPECT_DOUBLE_EQ(preview.displayScale(), smallest);
  for (int press = 0; press < 100 && preview.displayScale() < 1.0; ++press) {
    const double before = preview.displayScale();
    window->changeZoom(kIn);
    ASSERT_GT(preview.displayScale(), before);
  }
  EXPECT_GE(preview.displayScale(), 1.0);
  window->closeWithoutAsking();
}

// The preview of a shown window as a user first sees it.
class ShownPreviewTest : public DocumentWindowTest {
protected:
  void SetUp() override
  {
    window_ = controller_->newDocument();
    window_->resize(1100, 760);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_, 60000));
    area_ = &window_->previewContainer().scrollArea();
  }
  void TearDown() override { window_->closeWithoutAsking(); }

  MVPreviewView& preview() const { return window_->previewView(); }
  // The middle of the visible area as a fraction of the canvas.
  QPointF visibleCentre() const
  {
    const QWidget* clip = area_->viewport();
    return {(area_->horizontalScrollBar()->value() + clip->width() / 2.0) / preview().width(),
            (area_->verticalScrollBar()->value() + clip->height() / 2.0) / preview().height()};
  }

  DocumentWindow* window_ = nullptr;
  QScrollArea* area_ = nullptr;
};

TEST_F(ShownPreviewTest, AZoomKeepsTheMiddleOfWhatIsShown)
{
  // The scale before, where the view is scrolled to (a fraction of each scroll range, or none
  // without scroll bars), the scale after, and the middle expected after.
  const struct {
    const char* name;
    double before;
    std::optional<QPointF> scrolled;
    double after;
    QPointF middle;
  } cases[] = {
      {"from a view without scroll bars", 0.5, std::nullopt, 3.0, {0.5, 0.5}},
      {"from the middle", 3.0, QPointF(0.5, 0.5), 4.0, {0.5, 0.5}},
      {"from the top left corner", 3.0, QPointF(0.0, 0.0), 4.0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    preview().displayScaleChangedFromCommand(c.before);
    QPointF middle = c.middle;
    if (c.scrolled) {
      QScrollBar* horizontal = area_->horizontalScrollBar();
      QScrollBar* vertical = area_->verticalScrollBar();
      ASSERT_GT(horizontal->maximum(), 0);
      ASSERT_GT(vertical->maximum(), 0);
      horizontal->setValue(static_cast<int>(horizontal->maximum() * c.scrolled->x()));
      vertical->setValue(static_cast<int>(vertical->maximum() * c.scrolled->y()));
      if (c.scrolled->isNull()) {
        middle = visibleCentre();
      }
    } else {
      ASSERT_EQ(area_->horizontalScrollBar()->maximum(), 0);
      ASSERT_EQ(area_->verticalScrollBar()->maximum(), 0);
    }
    preview().displayScaleChangedFromCommand(c.after);
    ASSERT_DOUBLE_EQ(preview().displayScale(), c.after);
    const double pixel = 1.0 / std::min(preview().width(), preview().height());
    EXPECT_NEAR(visibleCentre().x(), middle.x(), pixel);
    EXPECT_NEAR(visibleCentre().y(), middle.y(), pixel);
  }
}

// The space bar held over the preview: a drag pans it.
// The separate preview panel opened and closed again leaves the window's preview as it was: the
// same zoom, the artboard drawn at the same place of the window, whether it was shown whole or
// zoomed in and scrolled, and whether the panel closed by the command or by Escape.
TEST_F(ShownPreviewTest, ThePreviewPanelOpenedAndClosedLeavesTheWindowsPreviewWhereItWas)
{
  const auto settle = [] {
    for (int pass = 0; pass < 4; ++pass) {  // layouts, then the scroll they ask for
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  };
  const auto artboardPlace = [this] {
    const QRect board = preview().artboardRect();
    return QRect(preview().mapTo(window_, board.topLeft()), board.size());
  };
  const struct {
    const char* name;
    double scale;  // 0: fitted
    bool byEscape;
  } cases[] = {
      {"fitted, closed by the command", 0.0, false},
      {"fitted, closed by Escape", 0.0, true},
      {"zoomed in and scrolled, closed by the command", 3.0, false},
      {"zoomed in and scrolled, closed by Escape", 3.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.scale == 0.0) {
      preview().displayScaleFit();
    } else {
      preview().displayScaleChangedFromCommand(c.scale);
    }
    settle();
    if (c.scale != 0.0) {
      QScrollBar* horizontal = area_->horizontalScrollBar();
      QScrollBar* vertical = area_->verticalScrollBar();
      ASSERT_GT(horizontal->maximum(), 0);
      ASSERT_GT(vertical->maximum(), 0);
      horizontal->setValue(horizontal->maximum() / 3);
      vertical->setValue(vertical->maximum() / 4);
      settle();
    }
    const double scale = preview().displayScale();
    const QRect before = artboardPlace();
    window_->openPreviewPanel();
    settle();
    ASSERT_TRUE(window_->previewPanel().isVisible());
    // A panel taller and narrower than the window's pane: the preview's canvas takes its size
    // there.
    window_->previewPanel().resize(500, 700);
    settle();
    if (c.byEscape) {
      QTest::keyClick(&window_->previewPanel(), Qt::Key_Escape);
    } else {
      window_->closePreviewPanel();
    }
    settle();
    ASSERT_FALSE(window_->previewPanel().isVisible());
    ASSERT_TRUE(window_->isPreviewContainerShown());
    EXPECT_EQ(preview().displayScale(), scale);
    const QRect after = artboardPlace();
    EXPECT_EQ(after, before) << "moved by " << after.x() - before.x() << ", " << after.y() - before.y();
  }
}

TEST_F(ShownPreviewTest, TheSpaceBarHeldOverThePreviewPansIt)
{
  preview().displayScaleChangedFromCommand(3.0);
  QScrollBar* horizontal = area_->horizontalScrollBar();
  ASSERT_TRUE(waitFor([&] { return horizontal->maximum() > 0; }));
  horizontal->setValue(horizontal->maximum() / 2);
  const int before = horizontal->value();
  preview().setFocus();
  QTest::keyPress(&preview(), Qt::Key_Space);
  const QPoint start = preview().mapFrom(area_->viewport(), area_->viewport()->rect().center());
  QTest::mousePress(&preview(), Qt::LeftButton, {}, start);
  QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(-60, 0)), preview().mapToGlobal(QPointF(start + QPoint(-60, 0))),
                   Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(&preview(), &move);
  QTest::mouseRelease(&preview(), Qt::LeftButton, {}, start + QPoint(-60, 0));
  QTest::qWait(600);  // held longer than a tap
  QTest::keyRelease(&preview(), Qt::Key_Space);
  EXPECT_NE(horizontal->value(), before) << "the drag did not pan";
  EXPECT_FALSE(window_->document().animationManager().isPlaying()) << "a held space bar is no tap";
}

TEST_F(ShownPreviewTest, ADocumentOpensScrolledWhereItsPreviewWasSaved)
{
  preview().displayScaleChangedFromCommand(3.0);
  ASSERT_TRUE(waitFor([&] {
    return area_->horizontalScrollBar()->maximum() >= 100 && area_->verticalScrollBar()->maximum() >= 200;
  }));
  for (const QPoint offset : {QPoint(100, 200), QPoint(37, 5)}) {
    SCOPED_TRACE(std::to_string(offset.x()) + ", " + std::to_string(offset.y()));
    area_->horizontalScrollBar()->setValue(offset.x());
    area_->verticalScrollBar()->setValue(offset.y());
    const std::string file = path("Scrolled.mvdx");
    ASSERT_TRUE(window_->saveToPath(file));
    // A copy: the saved file is the open document's own.
    const std::string copy = path("Scrolled " + std::to_string(offset.x()) + ".mvdx");
    std::filesystem::copy_file(file, copy);

    DocumentWindow* reopened = controller_->openDocument(copy);
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened, window_);
    reopened->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(reopened, 60000));
    const QScrollArea& area = reopened->previewContainer().scrollArea();
    waitFor([&] {
      return area.horizontalScrollBar()->value() == offset.x() && area.verticalScrollBar()->value() == offset.y();
    });
    EXPECT_EQ(area.horizontalScrollBar()->value(), offset.x());
    EXPECT_EQ(area.verticalScrollBar()->value(), offset.y());
    reopened->closeWithoutAsking();
  }
}

TEST_F(ShownPreviewTest, FitGivesOneScaleWhateverTheScrollBarsBefore)
{
  preview().displayScaleChangedFromCommand(1.0);
  passOfEvents();
  preview().displayScaleFit();
  passOfEvents();
  const double fitted = preview().displayScale();
  // The fitted artboard shows whole, without scroll bars.
  EXPECT_EQ(area_->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(area_->verticalScrollBar()->maximum(), 0);
  pf::UndoManager& undo = *window_->document().undoManager();
  for (const double before : {0.5, 3.0, 10.0}) {
    SCOPED_TRACE(before);
    preview().displayScaleChangedFromCommand(before);
    passOfEvents();
    window_->changeZoom(0.0);
    EXPECT_DOUBLE_EQ(preview().displayScale(), fitted);
    // Fit again changes nothing.
    passOfEvents();
    undo.closeEventGroup();
    const unsigned long long state = undo.contentState();
    window_->changeZoom(0.0);
    undo.closeEventGroup();
    EXPECT_DOUBLE_EQ(preview().displayScale(), fitted);
    EXPECT_EQ(undo.contentState(), state);
  }
}

TEST_F(DocumentWindowTest, ZoomKeysWorkAsKeyboardsTypeThem)
{
  DocumentWindow* window = controller_->newDocument();
  ASSERT_TRUE(shownAndActive(window));
  MVPreviewView& preview = window->previewView();
  // Ctrl++ is Ctrl+Shift+= on many keyboards, and Ctrl+= is what is pressed for it.
  const struct {
    QKeySequence keys;
    double scale;
  } cases[] = {{QKeySequence(Qt::CTRL | Qt::Key_Plus), 1.2},
               {QKeySequence(Qt::CTRL | Qt::Key_Equal), 1.2},
               {QKeySequence(Qt::CTRL | Qt::Key_Minus), 0.83}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.toString().toStdString());
    preview.displayScaleChangedFromCommand(1.0);
    pressOnItsOwnPass(window, c.keys);
    EXPECT_DOUBLE_EQ(preview.displayScale(), c.scale);
  }
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, SliderRangeWidensWithTheScale)
{
  DocumentWindow* window = controller_->newDocument();
  MVPreviewView& preview = window->previewView();
  const struct {
    double scale;
    double minimum;
    double maximum;
  } cases[] = {{1.0, 0.25, 3.0}, {10.0, 0.25, 20.0}, {25.0, 0.25, 60.0}, {0.2, 0.05, 3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    preview.setDisplayScale(c.scale);
    preview.updateDisplayScalingSliderMax();
    EXPECT_DOUBLE_EQ(preview.sliderMinimum(), c.minimum);
    EXPECT_DOUBLE_EQ(preview.sliderMaximum(), c.maximum);
  }
}

TEST_F(DocumentWindowTest, TheSliderRangeFollowsEachZoomAtOnce)
{
  DocumentWindow* window = controller_->newDocument();
  MVPreviewView& preview = window->previewView();
  auto* slider = window->findChild<QSlider*>("displayScaleSlider");
  ASSERT_NE(slider, nullptr);
  // Each zoom from the one before, and the slider's range (in hundredths) right after it.
  const struct {
    const char* name;
    std::function<void()> zoom;
    int minimum;
    int maximum;
  } steps[] = {
      {"field 300 %", [&] { preview.displayScaleChangedFromField(300); }, 25, 1000},
      {"field 2500 %", [&] { preview.displayScaleChangedFromField(2500); }, 25, 6000},
      {"100 %", [&] { preview.displayScaleRevert(); }, 25, 300},
      {"field 20 %", [&] { preview.displayScaleChangedFromField(20); }, 5, 300},
      {"Zoom In", [&] { window->changeZoom(1.2); }, 5, 300},
      {"command 1000 %", [&] { preview.displayScaleChangedFromCommand(10.0); }, 25, 2000},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.zoom();
    EXPECT_EQ(slider->minimum(), step.minimum);
    EXPECT_EQ(slider->maximum(), step.maximum);
    EXPECT_EQ(slider->value(), std::lround(preview.displayScale() * 100));
  }
}

TEST_F(DocumentWindowTest, DragEditOnThePreviewIgnoresEachSmallMoveOnItsOwn)
{
  DocumentWindow* window = controller_->newDocument();
  window->show();
  addShape(*window);
  MVNodeController& nodes = window->document().nodeController();
  auto* shape = dynamic_cast<ElementNode*>(nodes.nodeArray().back().get());
  ASSERT_NE(shape, nullptr);
  MVParameterValue2D* position = shape->positionParameter();
  MVPreviewView& preview = window->previewView();
  const double scale = preview.displayScale();
  auto send = [&](QEvent::Type type, QPointF point) {
    QMouseEvent event(type, point, preview.mapToGlobal(point), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&preview, &event);
  };
  // Horizontal pointer steps (view points) and the part of them that counts.
  const struct {
    std::vector<double> steps;
    double counted;
  } cases[] = {{{0.5, 0.5, 0.5, 0.5}, 0.0}, {{0.9, 0.9}, 0.0}, {{1.0}, 1.0}, {{0.5, 2.0, 0.5}, 2.0}, {{-3.0, 0.25}, -3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counted);
    // A press without a counted move is a click, which may change the selection: choose again.
    nodes.selectNode(shape, false, false, true);
    nodes.dragEditParameterSelected(position);
    ASSERT_TRUE(nodes.shouldShowDragEditPivot());
    const double before = position->valueX();
    QPointF point = QPointF(preview.rect().center());
    send(QEvent::MouseButtonPress, point);
    for (double step : c.steps) {
      point += QPointF(step, 0);
      send(QEvent::MouseMove, point);
    }
    send(QEvent::MouseButtonRelease, point);
    EXPECT_NEAR(position->valueX() - before, c.counted / scale, 1e-9);
  }

  // The drag's hint stays on the status line while statistics are refreshed (a long
  // generation), until the drag ends.
  nodes.selectNode(shape, false, false, true);
  nodes.dragEditParameterSelected(position);
  const QPointF start = QPointF(preview.rect().center());
  send(QEvent::MouseButtonPress, start);
  send(QEvent::MouseMove, start + QPointF(5, 0));
  const std::optional<std::string> hint("Hold Shift for only horizontal or vertical");
  ASSERT_EQ(preview.statusMessage(), hint);
  nodes.updateStatisticsPanelWithRenderer(nullptr);
  EXPECT_EQ(preview.statusMessage(), hint);
  send(QEvent::MouseButtonRelease, start + QPointF(5, 0));
  EXPECT_EQ(preview.statusMessage(), std::nullopt);
  window->closeWithoutAsking();
}

// Selecting a box shows its drag-edit strip above the preview, whole in this platform's fonts;
// a button of the strip chooses its parameter, and a drag on the preview then changes it, one
// undo step. The strip goes with the preview into its panel, and hides with an empty selection.
TEST_F(DocumentWindowTest, TheDragEditStripOfTheSelectedBoxSitsAboveThePreviewAndItsButtonsChooseWhatADragChanges)
{
  ElementNode* shape = nullptr;
  DocumentWindow* window = shownDocumentWithPanes(shape);
  ASSERT_NE(shape, nullptr);
  MVNodeController& nodes = window->document().nodeController();
  MVDragEditPanelView& strip = window->previewContainer().dragEditPanel();
  EXPECT_FALSE(strip.isVisible());

  nodes.selectNode(shape, false, false, true);
  ASSERT_TRUE(strip.isVisible());
  QScrollArea& previewArea = window->previewContainer().scrollArea();
  const QRect stripRect(strip.mapTo(window, QPoint(0, 0)), strip.size());
  const QRect previewRect(previewArea.mapTo(window, QPoint(0, 0)), previewArea.size());
  EXPECT_LE(stripRect.bottom(), previewRect.top());
  EXPECT_EQ(stripRect.left(), previewRect.left());
  EXPECT_EQ(strip.nodeTitleLabel()->text().toStdString(), shape->displayName());
  EXPECT_EQ(strip.nodeHeaderLabel()->text().toStdString(), shape->nodeClass().displayTypeName);
  for (const QLabel* label : {strip.nodeHeaderLabel(), strip.nodeTitleLabel()}) {
    const QFontMetrics metrics(label->font());
    EXPECT_GE(label->width(), metrics.horizontalAdvance(label->text())) << label->text().toStdString();
    EXPECT_GE(label->height(), metrics.height()) << label->text().toStdString();
    EXPECT_LE(label->geometry().bottom(), strip.height() - 1) << label->text().toStdString();
  }
  const std::vector<MVParameter*>& offered = nodes.dragEdit().availableParameters();
  MVParameterValue2D* position = shape->positionParameter();
  const auto index = std::find(offered.begin(), offered.end(), position) - offered.begin();
  const std::vector<QToolButton*> buttons = strip.visibleButtons();
  ASSERT_EQ(buttons.size(), offered.size());
  ASSERT_LT(index, static_cast<std::ptrdiff_t>(buttons.size()));
  EXPECT_LE(buttons.back()->geometry().right(), strip.width() - 1);

  QTest::mouseClick(buttons[static_cast<std::size_t>(index)], Qt::LeftButton);
  EXPECT_EQ(nodes.dragEdit().dragEditParameter(), position);
  MVPreviewView& preview = window->previewView();
  const double before = position->valueX();
  const QPoint start = preview.visibleRegion().boundingRect().center();
  QTest::mousePress(&preview, Qt::LeftButton, {}, start);
  for (int step = 1; step <= 4; ++step) {
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(10 * step, 0)),
                     QPointF(preview.mapToGlobal(start + QPoint(10 * step, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&preview, &move);
  }
  QTest::mouseRelease(&preview, Qt::LeftButton, {}, start + QPoint(40, 0));
  EXPECT_NEAR(position->valueX() - before, 40.0 / preview.displayScale(), 1e-9);
  window->document().undoManager()->undo();
  EXPECT_DOUBLE_EQ(position->valueX(), before);

  window->openPreviewPanel();
  EXPECT_EQ(strip.window(), &window->previewPanel());
  EXPECT_TRUE(strip.isVisible());
  window->closePreviewPanel();

  nodes.selectNode(nullptr, false, false, true);
  EXPECT_FALSE(strip.isVisible());
  window->closeWithoutAsking();
}

// Selecting a box brings its drag-edit strip, an empty selection takes it away: the preview,
// and the artwork drawn in it, stay where they are on screen, in the window and in the panel.
TEST_F(DocumentWindowTest, ThePreviewKeepsItsPlaceAsTheDragEditStripComesAndGoes)
{
  ElementNode* shape = nullptr;
  DocumentWindow* window = shownDocumentWithPanes(shape);
  ASSERT_NE(shape, nullptr);
  MVNodeController& nodes = window->document().nodeController();
  MVDragEditPanelView& strip = window->previewContainer().dragEditPanel();
  MVPreviewView& preview = window->previewView();
  const auto previewPlace = [&preview] { return QRect(preview.mapToGlobal(QPoint(0, 0)), preview.size()); };
  for (const bool inPanel : {false, true}) {
    SCOPED_TRACE(inPanel ? "in the preview panel" : "in the window");
    if (inPanel) {
      window->openPreviewPanel();
    }
    QApplication::processEvents();
    ASSERT_FALSE(strip.isVisible());
    const QRect unselected = previewPlace();
    nodes.selectNode(shape, false, false, true);
    QApplication::processEvents();
    ASSERT_TRUE(strip.isVisible());
    EXPECT_EQ(previewPlace(), unselected) << "the strip moved the preview";
    nodes.selectNode(nullptr, false, false, true);
    QApplication::processEvents();
    EXPECT_FALSE(strip.isVisible());
    EXPECT_EQ(previewPlace(), unselected) << "the strip's going moved the preview";
  }
  window->closePreviewPanel();
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, ThePreviewsHintsAreReadableInEitherAppearance)
{
  // The text of each hint panel of the preview against the panel's own fill, as drawn; the fill
  // is that of the appearance.
  const auto contrasts = [](MVPreviewView& preview) {
    std::vector<int> differences;
    for (InterfaceWidgetView* panel : preview.findChildren<InterfaceWidgetView*>()) {
      auto* label = panel->findChild<QLabel*>();
      if (label != nullptr && panel->isVisible()) {
        EXPECT_EQ(panel->color(), MVInterfaceAssets::color("NodeBackground"));
        const QColor text = label->palette().color(label->foregroundRole());
        differences.push_back(std::abs(text.lightness() - panel->color().lightness()));
      }
    }
    return differences;
  };
  // Appearance when the window is made, and the one switched to while it is open.
  const struct {
    long long made;
    long long switched;
  } cases[] = {{1, 1}, {2, 2}, {1, 2}, {2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.made) + " then " + std::to_string(c.switched));
    InterfaceHelper::setInterfaceMode(c.made);
    DocumentWindow* window = controller_->newDocument();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
    MVPreviewView& preview = window->previewView();
    ASSERT_TRUE(waitFor([&] { return preview.renderCount() > 0 && !preview.isRendering(); }));
    InterfaceHelper::setInterfaceMode(c.switched);
    QApplication::processEvents();  // the palette reaches the widgets in posted events
    preview.setStatusMessage(std::string("Hold Shift for only horizontal or vertical"));
    preview.setDragEditInfoText("X 150");
    const std::vector<int> differences = contrasts(preview);
    ASSERT_EQ(differences.size(), 2U);
    for (const int difference : differences) {
      EXPECT_GT(difference, 120);
    }
    window->closeWithoutAsking();
  }
  InterfaceHelper::setInterfaceMode(0);
}

TEST_F(DocumentWindowTest, PreviewRendersTheArtworkAndDisplaySettingsSurviveSaving)
{
  DocumentWindow* window = controller_->newDocument();
  MVPreviewView& preview = window->previewView();
  ASSERT_TRUE(waitFor([&] { return preview.renderCount() > 0 && !preview.isRendering(); }));
  EXPECT_FALSE(preview.patternImage().isNull());

  preview.displayScaleChangedFromCommand(0.5);
  // The View menu's item switches the repetitions and shows their state.
  QAction* repetitions = nullptr;
  for (QAction* action : window->menuNamed("View")->actions()) {
    if (action->text() == "Show Repetitions") {
      repetitions = action;
    }
  }
  ASSERT_NE(repetitions, nullptr);
  window->updateMenuItems();
  EXPECT_FALSE(repetitions->isChecked());
  repetitions->trigger();
  window->updateMenuItems();
  EXPECT_TRUE(preview.showRepetitions());
  EXPECT_TRUE(repetitions->isChecked());
  const std::string file = path("Display.mvdx");
  ASSERT_TRUE(window->saveToPath(file));
  window->closeWithoutAsking();

  DocumentWindow* reopened = controller_->openDocument(file);
  ASSERT_NE(reopened, nullptr);
  EXPECT_DOUBLE_EQ(reopened->previewView().displayScale(), 0.5);
  EXPECT_TRUE(reopened->previewView().showRepetitions());
}

TEST_F(DocumentWindowTest, AnArtboardWithoutBackgroundShowsTheViewThroughNotBlack)
{
  DocumentWindow* window = controller_->newDocument();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
  MVPreviewView& preview = window->previewView();
  ASSERT_TRUE(waitFor([&] { return preview.renderCount() > 0 && !preview.isRendering(); }));
  // The artboard's corner, clear of the default shapes, as the window shows it.
  const auto cornerPixel = [&] {
    const QPoint corner = preview.mapTo(&window->previewContainer(), preview.artboardRect().topLeft() + QPoint(3, 3));
    return window->previewContainer().grab().toImage().pixel(corner);
  };
  const QRgb withBackground = cornerPixel();
  EXPECT_EQ(withBackground, qRgb(255, 255, 255));

  auto* artboard = dynamic_cast<ArtboardNode*>(window->document().nodeController().artboardNode());
  ASSERT_NE(artboard, nullptr);
  const int renders = preview.renderCount();
  artboard->backgroundColorParameter()->setEnabled(false);
  ASSERT_TRUE(waitFor([&] { return preview.renderCount() > renders && !preview.isRendering(); }));
  const QRgb without = cornerPixel();
  EXPECT_EQ(qAlpha(without), 255);
  EXPECT_NE(without, qRgb(0, 0, 0));
  EXPECT_NE(without, withBackground);
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, PreviewMovesToThePanelAndBackAndTheAnimationPanelCollapses)
{
  DocumentWindow* window = controller_->newDocument();
  window->show();
  EXPECT_TRUE(window->isPreviewContainerShown());
  window->openPreviewPanel();
  EXPECT_TRUE(window->previewPanel().isVisible());
  EXPECT_FALSE(window->isPreviewContainerShown());
  EXPECT_EQ(window->previewPanel().windowTitle(), "Untitled preview");

  // With the preview in the panel, closing the timeline takes the whole bottom area away.
  window->closeAnimationPanel();
  EXPECT_TRUE(window->mainSplitView().isSecondViewCollapsed());
  window->openAnimationPanel();
  EXPECT_FALSE(window->mainSplitView().isSecondViewCollapsed());
  EXPECT_TRUE(window->isAnimationContainerShown());
  EXPECT_FALSE(window->isPreviewContainerShown());

  // Escape in the panel hides it and the preview goes back.
  QTest::keyClick(&window->previewPanel(), Qt::Key_Escape);
  EXPECT_FALSE(window->previewPanel().isVisible());
  EXPECT_TRUE(window->isPreviewContainerShown());
}

// Whether the preview sits in the shown panel, drawn there, and the window has let it go.
bool previewIsInThePanel(DocumentWindow& window)
{
  return window.previewPanel().isVisible() && window.previewContainer().window() == &window.previewPanel() &&
         window.previewContainer().isVisible() && !window.isPreviewContainerShown();
}

TEST_F(DocumentWindowTest, ThePreviewStaysInThePanelWhileTheFocusGoesBetweenTheWindows)
{
  DocumentWindow* window = controller_->newDocument();
  ASSERT_TRUE(shownAndActive(window));
  MyPreviewPanel& panel = window->previewPanel();
  window->togglePanelPreview();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel, 60000));
  ASSERT_TRUE(previewIsInThePanel(*window));
  const WId native = panel.winId();
  const QRect frame = panel.geometry();

  // The panel floats above the window only while the window is active; the change keeps it
  // where it is, with the preview, in the same native window.
  for (QWidget* active : {static_cast<QWidget*>(window), static_cast<QWidget*>(&panel), static_cast<QWidget*>(window)}) {
    SCOPED_TRACE(active == window ? "window active" : "panel active");
    active->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(active, 60000));
    waitFor([&] { return panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == (active == window); });
    EXPECT_TRUE(previewIsInThePanel(*window));
    EXPECT_EQ(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint), active == window);
    ASSERT_NE(panel.windowHandle(), nullptr);
    EXPECT_EQ(panel.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), active == window);
    EXPECT_EQ(panel.winId(), native);
    EXPECT_EQ(panel.geometry(), frame);
  }
  window->updateMenuItems();
  EXPECT_TRUE(window->previewView().separatePanelButton()->isChecked());

  // The panel's own close still gives the preview back.
  panel.close();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_TRUE(window->isPreviewContainerShown());
  EXPECT_EQ(window->previewContainer().window(), window);
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, ADocumentSavedWithThePanelOpenReopensWithThePreviewInIt)
{
  DocumentWindow* window = controller_->newDocument();
  window->show();
  window->openPreviewPanel();
  const std::string file = path("Panel.mvdx");
  ASSERT_TRUE(window->saveToPath(file));
  window->closeWithoutAsking();

  DocumentWindow* reopened = controller_->openDocument(file);
  ASSERT_NE(reopened, nullptr);
  reopened->show();
  reopened->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(reopened, 60000));
  EXPECT_TRUE(waitFor([&] { return previewIsInThePanel(*reopened); }));
  reopened->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, DeletingOnlyTheArtboardWarns)
{
  DocumentWindow* window = controller_->newDocument();
  MVNodeController& controller = window->document().nodeController();
  controller.selectNode(controller.artboardNode(), false, false, true);
  window->menuDelete();
  EXPECT_NE(controller.artboardNode(), nullptr);
  EXPECT_EQ(alerts_.shown, std::vector<std::string>{"Warning: You cannot delete the Artboard node."});

  // With another node selected as well, the other goes and nothing is said.
  const std::size_t before = controller.nodeArray().size();
  MVNode* shape = controller.addNodeOfClass("ElementShapeNode", {40, 40}, false);
  controller.selectNode(controller.artboardNode(), false, false, true);
  controller.selectNode(shape, true, false, true);
  window->menuDelete();
  EXPECT_EQ(controller.nodeArray().size(), before);
  EXPECT_EQ(alerts_.shown.size(), 1u);
}

TEST_F(DocumentWindowTest, ExportCommandsSitInTheFileMenuAndExportAgainWaitsForAnExport)
{
  DocumentWindow* window = controller_->newDocument();
  ExportMenuExtension::addToWindow(*window);
  QAction* exportFile = nullptr;
  QAction* exportAgain = nullptr;
  QAction* exportAnimation = nullptr;
  for (QAction* action : window->fileMenu()->actions()) {
    if (action->text() == "Export...") {
      exportFile = action;
    } else if (action->text() == "Export again") {
      exportAgain = action;
    } else if (action->text() == "Export Animation...") {
      exportAnimation = action;
    }
  }
  ASSERT_NE(exportFile, nullptr);
  ASSERT_NE(exportAgain, nullptr);
  ASSERT_NE(exportAnimation, nullptr);
  EXPECT_FALSE(exportAgain->isEnabled());
  // A change outside undo (the export settings) still counts as an unsaved change.
  EXPECT_FALSE(window->isDocumentEdited());
  window->document().markDocumentEdited();
  EXPECT_TRUE(window->isDocumentEdited());
}

TEST_F(DocumentWindowTest, TheNodeEditorAndTheAnimationPanelSitInTheWindowAndItClosesCleanly)
{
  DocumentWindow* window = newDocumentWithPanes();
  ASSERT_NE(window, nullptr);
  auto* pane = qobject_cast<NodeEditorPane*>(window->nodeEditorWidget());
  ASSERT_NE(pane, nullptr);
  NodeEditorView* editor = window->nodeEditorView();
  EXPECT_EQ(editor, pane->editor());
  addShape(*window);
  editor->layoutPass();
  EXPECT_NE(NodeEditorView::viewOfNode(window->document().nodeController().nodeArray().back().get()), nullptr);
  auto* panel = dynamic_cast<ODAnimationPanelView*>(window->timelineWidget());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->animationManager(), &window->document().animationManager());
  // Closing lets go of the document before the window's widgets go (with the controller, at the
  // end of the test): the panel is told and lets go of the manager.
  window->closeWithoutAsking();
  EXPECT_TRUE(controller_->documentWindows().empty());
}

// The first image of a new window comes before the editor's views (the views of a large graph
// would hold it back); the editor's passes wait for it, then make the views.
TEST_F(DocumentWindowTest, ThePreviewsFirstImageShowsBeforeTheEditorMakesItsViews)
{
  // A document opened from its file, with the window frame it was saved with (a new window
  // without one makes the views of its few boxes at once, to fit itself to them).
  const std::string file = path("FirstImage.mvdx");
  {
    DocumentWindow* made = newDocumentWithPanes();
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->saveToPath(file));
    made->closeWithoutAsking();
    ASSERT_TRUE(waitFor([&] { return controller_->documentWindows().empty(); }));
  }
  DocumentWindowPanes::install();
  DocumentWindow* window = controller_->openDocument(file);
  DocumentWindowPanes::remove();
  ASSERT_NE(window, nullptr);
  NodeEditorView* editor = window->nodeEditorView();
  ASSERT_NE(editor, nullptr);
  MVPreviewView& preview = window->previewView();
  ASSERT_TRUE(preview.isRendering());
  EXPECT_TRUE(editor->areDeferredPassesHeld());
  int viewsAtFirstImage = -1;
  class FirstImage : public QObject {
  public:
    FirstImage(MVPreviewView& preview, NodeEditorView& editor, int& views)
      : preview_(preview), editor_(editor), views_(views)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
      if (watched == &preview_ && event->type() == QEvent::Paint && preview_.renderCount() > 0 && views_ < 0) {
        views_ = editor_.nodeViewCount();
      }
      return false;
    }

  private:
    MVPreviewView& preview_;
    NodeEditorView& editor_;
    int& views_;
  } watcher(preview, *editor, viewsAtFirstImage);
  preview.installEventFilter(&watcher);
  ASSERT_TRUE(waitFor([&] { return viewsAtFirstImage >= 0 && editor->nodeViewCount() > 0; }));
  preview.removeEventFilter(&watcher);
  EXPECT_EQ(viewsAtFirstImage, 0);
  EXPECT_FALSE(editor->areDeferredPassesHeld());
}

// A second-generation document whose embedded picture is slow to read (the reading queue held)
// opens its window at once, the box saying "Updating..."; a save meanwhile keeps the picture's
// bytes, and the picture comes to the box once it is read.
TEST_F(DocumentWindowTest, AnOlderDocumentsWindowOpensBeforeItsEmbeddedPictureIsRead)
{
  MVParameterFile::setReadsOffMainThread(true);  // as the application does
  const std::unique_ptr<void, void (*)(void*)> restore(this, [](void*) {
    MVParameterFile::waitForBackgroundReading();
    MVParameterFile::setReadsOffMainThread(false);
  });
  const std::vector<std::uint8_t> picture = testsupport::bytesOf(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" fill="#c03020"/>)"
      R"(<!-- the window test's own --></svg>)");
  const std::string file = path("Older.mvdx");
  ASSERT_TRUE(pf::writePropertyListFile(pf::PlistValue(testsupport::olderDocumentEmbedding(picture, "red.svg")), file));

  auto slow = std::make_unique<testsupport::ReadingHold>();
  DocumentWindowPanes::install();
  DocumentWindow* window = controller_->openDocument(file);
  DocumentWindowPanes::remove();
  ASSERT_NE(window, nullptr);
  MVParameterFileView* row = nullptr;
  ASSERT_TRUE(waitFor([&] {
    const QList<MVParameterFileView*> rows = window->findChildren<MVParameterFileView*>();
    row = rows.isEmpty() ? nullptr : rows.front();
    return row != nullptr;
  }));
  passOfEvents();
  EXPECT_EQ(row->fileInfoLabel()->text().toStdString(), "Updating...");
  EXPECT_EQ(row->fileNameLabel()->toolTip().toStdString(), "red.svg");

  const std::string saved = path("Saved before the read.mvdx");
  ASSERT_TRUE(window->saveToPath(saved));
  const std::optional<pf::PlistValue> written = pf::readPropertyListFile(saved);
  ASSERT_TRUE(written && written->isDictionary());
  EXPECT_TRUE(testsupport::importBoxHolds(*written->asDictionary(), picture)) << "the picture's bytes were lost";
  const bool editedAfterSave = window->isDocumentEdited();

  slow.reset();
  // Passes of the event loop that wait for events, as the application's do: the rows are laid
  // out at the end of each.
  const auto afterPasses = [this](const std::function<bool()>& done) {
    return waitFor([&] {
      QEventLoop pass;
      QTimer::singleShot(5, &pass, &QEventLoop::quit);
      pass.exec();
      return done();
    });
  };
  EXPECT_TRUE(afterPasses([&] { return row->fileInfoLabel()->text() == "vectors 40 x 20"; }))
      << row->fileInfoLabel()->text().toStdString();
  EXPECT_TRUE(afterPasses([&] { return row->isThumbnailShown() && !row->filePreviewView()->pixmap().isNull(); }));
  EXPECT_EQ(window->isDocumentEdited(), editedAfterSave) << "the read's arrival changed the document";
}

TEST_F(DocumentWindowTest, AddingAnAnimationOpensTheCollapsedTimelineAndTheMenuShowsNodeIcons)
{
  DocumentWindow* window = newDocumentWithPanes();
  ASSERT_NE(window, nullptr);
  window->show();
  addShape(*window);
  auto* panel = dynamic_cast<ODAnimationPanelView*>(window->timelineWidget());
  ASSERT_NE(panel, nullptr);
  // The menu the timeline's button shows: each node's item carries its class's icon.
  QTest::mousePress(panel->addAnimationButton(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QMenu* menu = panel->addAnimationMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_FALSE(menu->actions().isEmpty());
  for (QAction* nodeItem : menu->actions()) {
    ASSERT_NE(nodeItem->menu(), nullptr) << nodeItem->text().toStdString();
    EXPECT_FALSE(nodeItem->icon().isNull()) << nodeItem->text().toStdString();
  }
  menu->close();

  // With the preview beside the timeline, and with the preview in its panel (the timeline then
  // fills the collapsed bottom area alone).
  for (std::size_t property : {0, 1}) {
    SCOPED_TRACE(property);
    if (property == 1) {
      window->openPreviewPanel();
    }
    window->closeAnimationPanel();
    ASSERT_TRUE(!window->isAnimationContainerShown() || window->mainSplitView().isSecondViewCollapsed());
    const std::unique_ptr<MVMenu> model = window->document().nodeController().animation().animationAddAnimationMenu();
    const MVMenuItem& item = model->items.back().submenu->items.at(property);
    ASSERT_TRUE(item.enabled && item.action);
    item.action();
    EXPECT_TRUE(window->isAnimationContainerShown());
    EXPECT_FALSE(window->mainSplitView().isSecondViewCollapsed());
  }
  EXPECT_EQ(window->document().animationManager().animators().size(), 2u);
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, PreferencesClampSizesAndCancelStoresNothing)
{
  controller_->showPreferencesWindow();
  PreferencesWindow* preferences = controller_->preferencesWindow();
  ASSERT_NE(preferences, nullptr);
  preferences->sizeFieldX()->setText("0");
  preferences->sizeFieldY()->setText("50000");
  preferences->checkBox("Snap nodes to grid")->setChecked(true);
  preferences->closePreferencesWindow(true);
  EXPECT_DOUBLE_EQ(defaults_->doubleForKey("New document default size X"), 1.0);
  EXPECT_DOUBLE_EQ(defaults_->doubleForKey("New document default size Y"), 20000.0);
  EXPECT_TRUE(defaults_->boolForKey("Snap nodes to grid"));

  controller_->showPreferencesWindow();
  EXPECT_EQ(preferences->sizeFieldY()->text(), "20000");
  // A text that is no number gives back the size the field held, also when saved.
  preferences->sizeFieldX()->setText("640");
  emit preferences->sizeFieldX()->editingFinished();
  preferences->sizeFieldX()->setText("abc");
  emit preferences->sizeFieldX()->editingFinished();
  EXPECT_EQ(preferences->sizeFieldX()->text(), "640");
  preferences->sizeFieldY()->setText("");
  preferences->closePreferencesWindow(true);
  EXPECT_DOUBLE_EQ(defaults_->doubleForKey("New document default size X"), 640.0);
  EXPECT_DOUBLE_EQ(defaults_->doubleForKey("New document default size Y"), 20000.0);

  controller_->showPreferencesWindow();
  preferences->checkBox("Snap nodes to grid")->setChecked(false);
  preferences->interfaceModePopUp()->setCurrentIndex(2);
  preferences->closePreferencesWindow(false);
  EXPECT_TRUE(defaults_->boolForKey("Snap nodes to grid"));
  EXPECT_EQ(defaults_->integerForKey("Interface Mode"), 0);
  EXPECT_FALSE(preferences->isVisible());
}

// Copies and PDF frames are drawn in millimetres for the stored index 0 and in points for any
// other: the pop-up names the unit they come out in, also for indexes an earlier menu stored.
TEST_F(DocumentWindowTest, PreferencesNameTheUnitCopiedVectorsComeOutIn)
{
  const struct {
    long long stored;
    QString shown;
  } cases[] = {{0, "mm"}, {1, "pt"}, {3, "pt"}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.stored);
    defaults_->setInteger("Copy vectors size units", entry.stored);
    controller_->showPreferencesWindow();
    PreferencesWindow* preferences = controller_->preferencesWindow();
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(preferences->sizeUnitsPopUp()->currentText(), entry.shown);
    preferences->closePreferencesWindow(false);
  }
  controller_->showPreferencesWindow();
  PreferencesWindow* preferences = controller_->preferencesWindow();
  preferences->sizeUnitsPopUp()->setCurrentText("mm");
  preferences->closePreferencesWindow(true);
  EXPECT_EQ(defaults_->integerForKey("Copy vectors size units"), 0);
}

TEST_F(DocumentWindowTest, LaunchOpensExactlyOneUntitledDocumentOnlyWhenAsked)
{
  // Whether the platform asks for the untitled document or not, one opens.
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    int withoutDocuments = 0;
    freshController(withoutDocuments);
    defaults_->setBool("Open New Document At Startup", true);
    controller_->applicationWillFinishLaunching();
    if (asked) {
      ASSERT_TRUE(controller_->applicationShouldOpenUntitledFile());
      controller_->newDocument();
      EXPECT_FALSE(controller_->applicationShouldOpenUntitledFile()) << "yes only once";
    }
    controller_->afterApplicationLaunch();
    EXPECT_EQ(controller_->documentWindows().size(), 1u);
    EXPECT_EQ(withoutDocuments, 0);
  }
  // Switched off: no document, and the application is told that it has none to show.
  int withoutDocuments = 0;
  freshController(withoutDocuments);
  defaults_->setBool("Open New Document At Startup", false);
  controller_->applicationWillFinishLaunching();
  EXPECT_FALSE(controller_->applicationShouldOpenUntitledFile());
  controller_->afterApplicationLaunch();
  EXPECT_TRUE(controller_->documentWindows().empty());
  EXPECT_EQ(withoutDocuments, 1);
}

// A document named at launch and closed (or quit from) before the launch's last step: the
// application has shown what it was asked for, and offers no open dialog over the quit.
TEST_F(DocumentWindowTest, ADocumentClosedBeforeTheLaunchEndsLeavesNothingToOffer)
{
  int withoutDocuments = 0;
  freshController(withoutDocuments);
  defaults_->setBool("Open New Document At Startup", false);
  controller_->applicationWillFinishLaunching();
  DocumentWindow* window = controller_->newDocument();
  ASSERT_NE(window, nullptr);
  window->closeWithoutAsking();
  ASSERT_FALSE(controller_->hasOpenDocuments());
  controller_->afterApplicationLaunch();
  EXPECT_EQ(withoutDocuments, 0);
  EXPECT_TRUE(controller_->documentWindows().empty());
}

TEST_F(DocumentWindowTest, SavedViewStateOpensTheAnimationPanelAndScrollsTheNodeEditor)
{
  DocumentWindow* window = newDocumentWithPanes();
  ASSERT_NE(window, nullptr);
  NodeEditorView* editor = window->nodeEditorView();
  ASSERT_NE(editor, nullptr);

  // An older file says whether its animations show; a newer one leaves the panel as it is.
  for (const bool open : {false, true, false}) {
    SCOPED_TRACE(open);
    MVDocumentViewState legacy;
    legacy.fromLegacyFile = true;
    legacy.animationPanelOpen = open;
    window->applyViewState(legacy);
    EXPECT_EQ(window->isAnimationContainerShown(), open);
  }
  MVDocumentViewState current;
  current.animationPanelOpen = true;
  window->applyViewState(current);
  EXPECT_FALSE(window->isAnimationContainerShown());

  current.scrollOffset = pf::Point(-300, 450);
  window->applyViewState(current);
  ASSERT_TRUE(waitFor([&] { return editor->visibleOrigin() == QPointF(-300, 450); }));
  MVDocumentViewState stored;
  window->storeViewState(stored);
  ASSERT_TRUE(stored.scrollOffset);
  EXPECT_EQ(stored.scrollOffset->x, -300);
  EXPECT_EQ(stored.scrollOffset->y, 450);
}

TEST_F(DocumentWindowTest, TheDividersOpenWhereTheyWereSaved)
{
  const auto splits = [](DocumentWindow& window) {
    return std::pair(window.findChild<CollapsingSplitView*>("mainSplitView"),
                     window.findChild<CollapsingSplitView*>("bottomSplitView"));
  };
  DocumentWindow* saved = newDocumentWithPanes();
  saved->resize(800, 560);  // inside the test screen, which a frame saved larger is fitted to
  saved->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(saved, 60000));
  auto [savedMain, savedBottom] = splits(*saved);
  ASSERT_TRUE(savedMain != nullptr && savedBottom != nullptr);
  savedMain->setDividerPosition(250);
  savedBottom->setDividerPosition(430);
  ASSERT_TRUE(waitFor([&] { return savedBottom->dividerLocation() == 430 && savedMain->dividerLocation() == 250; }));
  MVDocumentViewState state;
  saved->storeViewState(state);
  saved->closeWithoutAsking();

  // An opened document's window takes its state before it shows. (The journeys check the
  // same on a real display, where a window not yet shown has not laid out its panes.)
  DocumentWindow* window = newDocumentWithPanes();
  window->applyViewState(state);
  auto [main, bottom] = splits(*window);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
  EXPECT_EQ(main->sizes().value(0), 250);
  EXPECT_EQ(bottom->sizes().value(0), 430);
  window->closeWithoutAsking();
}

// A document saved in a window larger than this screen opens in a smaller one: each divider keeps
// its share of the window, so the timeline below keeps its rows, and no pane goes below its
// minimum, even for a divider saved past the end.
TEST_F(DocumentWindowTest, DividersSavedInALargerWindowKeepTheirShareAndThePanesTheirMinimum)
{
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize large(screen.width() * 2, screen.height() * 2);
  const struct {
    double mainLocation;  // in the large window
    double bottomLocation;
  } cases[] = {{large.height() * 0.6, large.width() * 0.4}, {large.height() * 3.0, large.width() * 3.0}};
  // The whole state a window saves, its frame and dividers then set as a larger screen had them.
  MVDocumentViewState saved;
  DocumentWindow* saving = newDocumentWithPanes();
  saving->storeViewState(saved);
  saving->closeWithoutAsking();
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.mainLocation);
    MVDocumentViewState state = saved;
    state.windowFrame = pf::Rect(0, 0, large.width(), large.height());
    ASSERT_TRUE(state.mainSplitView && state.bottomSplitView);
    state.mainSplitView->set("Divider Location", entry.mainLocation);
    state.bottomSplitView->set("Divider Location", entry.bottomLocation);
    DocumentWindow* window = newDocumentWithPanes();
    window->applyViewState(state);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
    ASSERT_LE(window->height(), screen.height());
    const auto* main = window->findChild<CollapsingSplitView*>("mainSplitView");
    const auto* bottom = window->findChild<CollapsingSplitView*>("bottomSplitView");
    for (const CollapsingSplitView* split : {main, bottom}) {
      const QList<int> sizes = split->sizes();
      EXPECT_GE(sizes.value(0), split->firstViewMinimumSize());
      EXPECT_GE(sizes.value(1), split->secondViewMinimumSize());
      EXPECT_LE(sizes.value(0) + sizes.value(1), split->totalSize());
    }
    if (entry.mainLocation < large.height()) {
      // The share of the window above the divider, as saved (the window's frame around it aside).
      const double chromeHeight = window->height() - main->totalSize();
      const double chromeWidth = window->width() - bottom->totalSize();
      EXPECT_NEAR(main->sizes().value(0) / main->totalSize(), entry.mainLocation / (large.height() - chromeHeight), 0.02);
      EXPECT_NEAR(bottom->sizes().value(0) / bottom->totalSize(), entry.bottomLocation / (large.width() - chromeWidth),
                  0.02);
    }
    window->closeWithoutAsking();
  }
}

}  // namespace

TEST_F(DocumentWindowTest, EditMenuCopiesAndPastesNodesWhileTheNodeEditorHasTheKeyboard)
{
  QtPasteboard pasteboard;
  MVPasteboard::setGeneral(&pasteboard);
  QApplication::clipboard()->clear();  // boxes copied before (by a test run earlier) are not pasted
  // The window as the application makes it: the editor sits in its pane beside the warnings.
  DocumentWindow* window = newDocumentWithPanes();
  ASSERT_NE(window, nullptr);
  NodeEditorView* editor = window->nodeEditorView();
  ASSERT_NE(editor, nullptr);
  addShape(*window);
  MVNodeController& nodes = window->document().nodeController();
  nodes.selectNode(nodes.nodeArray().back().get(), false, false, true);
  auto item = [window](const QString& title) -> QAction* {
    for (QAction* action : window->menuNamed("Edit")->actions()) {
      if (action->text() == title) {
        return action;
      }
    }
    return nullptr;
  };
  for (const char* title : {"Cut", "Copy", "Paste", "Select All", "Delete", "Duplicate"}) {
    ASSERT_NE(item(title), nullptr) << title;
  }
  window->show();
  window->activateWindow();
  editor->setFocus();
  ASSERT_TRUE(waitFor([editor] { return QApplication::focusWidget() == editor; }));
  window->updateMenuItems();
  EXPECT_TRUE(item("Copy")->isEnabled());
  EXPECT_TRUE(item("Cut")->isEnabled());
  EXPECT_TRUE(item("Select All")->isEnabled());
  EXPECT_FALSE(item("Paste")->isEnabled());  // nothing a paste reads on the clipboard

  const std::size_t before = nodes.nodeArray().size();
  item("Copy")->trigger();
  window->updateMenuItems();
  ASSERT_TRUE(item("Paste")->isEnabled());
  item("Paste")->trigger();
  window->document().undoManager()->closeEventGroup();
  EXPECT_EQ(nodes.nodeArray().size(), before + 1);
  EXPECT_EQ(window->document().undoManager()->undoActionName(), "pasting node");

  // Elsewhere the keys are the focused widget's.
  window->previewView().setFocus();
  ASSERT_TRUE(waitFor([editor] { return QApplication::focusWidget() != editor; }));
  window->updateMenuItems();
  EXPECT_FALSE(item("Copy")->isEnabled());
  EXPECT_FALSE(item("Paste")->isEnabled());
  EXPECT_FALSE(item("Select All")->isEnabled());
  window->closeWithoutAsking();
  QApplication::clipboard()->clear();
  MVPasteboard::setGeneral(nullptr);
}

// A new window fits its screen's available area, whatever that screen: it shows the boxes and
// the artboard as far as the area allows, zooming the preview out where the artboard lacks room,
// and opening it is no change of the document (nothing to undo, nothing to save).
TEST_F(DocumentWindowTest, ANewWindowLiesWithinItsScreensAvailableArea)
{
  DocumentWindow* window = newDocumentWithPanes();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(shownAndActive(window));
  ASSERT_NE(window->screen(), nullptr);
  const QRect available = window->screen()->availableGeometry();
  EXPECT_TRUE(available.contains(window->frameGeometry()))
      << window->width() << " x " << window->height() << " at " << window->x() << ", " << window->y() << " on "
      << available.width() << " x " << available.height();
  // The artboard whole at the preview's zoom: the canvas within the visible area.
  const QSize visible = window->previewContainer().scrollArea().maximumViewportSize();
  EXPECT_LE(window->previewView().width(), visible.width());
  EXPECT_LE(window->previewView().height(), visible.height());
  EXPECT_FALSE(window->document().undoManager()->canUndo());
  EXPECT_FALSE(window->isDocumentEdited());
  window->closeWithoutAsking();
}

// A document just opened, nothing clicked: its editor has the keyboard, and the Edit menu's node
// commands act on its boxes from the start, as they do once the editor is clicked.
TEST_F(DocumentWindowTest, EditCommandsActOnTheBoxesOfADocumentJustOpened)
{
  QtPasteboard pasteboard;
  MVPasteboard::setGeneral(&pasteboard);
  const std::string file = path("JustOpened.mvdx");
  {
    DocumentWindow* made = newDocumentWithPanes();
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->saveToPath(file));
    made->closeWithoutAsking();
    ASSERT_TRUE(waitFor([&] { return controller_->documentWindows().empty(); }));
  }
  struct Case {
    const char* name;
    bool newDocument;
  };
  for (const Case test : {Case{"opened", false}, Case{"new", true}}) {
    SCOPED_TRACE(test.name);
    DocumentWindowPanes::install();
    DocumentWindow* window = test.newDocument ? controller_->newDocument() : controller_->openDocument(file);
    DocumentWindowPanes::remove();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(shownAndActive(window));
    auto item = [window](const QString& title) -> QAction* {
      for (QAction* action : window->menuNamed("Edit")->actions()) {
        if (action->text() == title) {
          return action;
        }
      }
      return nullptr;
    };
    window->updateMenuItems();
    ASSERT_NE(item("Select All"), nullptr);
    EXPECT_TRUE(item("Select All")->isEnabled()) << "focus at " << (QApplication::focusWidget() != nullptr
                                                                         ? QApplication::focusWidget()->metaObject()->className()
                                                                         : "nothing");
    item("Select All")->trigger();
    MVNodeController& nodes = window->document().nodeController();
    EXPECT_EQ(nodes.selectedNodesArray().size(), nodes.nodeArray().size());
    window->updateMenuItems();
    for (const char* title : {"Cut", "Copy", "Delete", "Duplicate"}) {
      EXPECT_TRUE(item(title)->isEnabled()) << title;
    }
    item("Copy")->trigger();
    window->updateMenuItems();
    EXPECT_TRUE(item("Paste")->isEnabled());
    window->closeWithoutAsking();
    ASSERT_TRUE(waitFor([&] { return controller_->documentWindows().empty(); }));
  }
  // The boxes copied leave with the test: the next finds the clipboard as it was.
  QApplication::clipboard()->clear();
  MVPasteboard::setGeneral(nullptr);
}

TEST_F(DocumentWindowTest, AShapesWarningGoesWithItAndComesBackWithUndo)
{
  DocumentWindow* window = newDocumentWithPanes();
  MVNodeController& controller = window->document().nodeController();
  auto* manager = dynamic_cast<MVWarningsManager*>(controller.warningsManager());
  ASSERT_NE(manager, nullptr);
  ElementNode* shape = nullptr;
  for (const auto& node : controller.nodeArray()) {
    if (node->className() == "ElementShapeNode") {
      shape = static_cast<ElementNode*>(node.get());
    }
  }
  ASSERT_NE(shape, nullptr);
  ASSERT_TRUE(waitFor([&] { return manager->warningCount() == 0; }));
  // Its warning follows its own state: it is checked once, and listed after every generation.
  shape->fillColorParameter()->setEnabled(false);
  shape->strokeColorParameter()->setEnabled(false);
  window->document().undoManager()->closeEventGroup();
  ASSERT_TRUE(waitFor([&] { return manager->warningCount() == 1; }));
  controller.selectNode(shape, false, false, true);
  window->menuDelete();
  window->document().undoManager()->closeEventGroup();
  ASSERT_TRUE(waitFor([&] { return manager->warningCount() == 0; }));
  window->document().undoManager()->undo();
  EXPECT_TRUE(waitFor([&] { return manager->warningCount() == 1; })) << manager->warningCount();
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, UndoKeysInAFieldUndoItsCommittedValueAndOnlyTheTypingBeforeThat)
{
  ElementNode* shape = nullptr;
  DocumentWindow* window = shownDocumentWithPanes(shape);
  ASSERT_NE(shape, nullptr);
  const double width = shape->sizeParameter()->valueX();
  ODTextField* widthField = shownField(*window, QString::number(width));
  ASSERT_NE(widthField, nullptr);

  // A value field (the shape's size): once Return has committed, the keys undo and redo the
  // document; while typing, only the typing. (The zoom field changes no document: nothing to undo.)
  const struct {
    const char* name;
    QLineEdit* field;
    std::function<double()> value;
    double before;
    double typed;
    const char* shown;  // once committed
  } cases[] = {
      {"value field", widthField, [shape] { return shape->sizeParameter()->valueX(); }, width, 60, "60"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    each.field->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == each.field; }));
    each.field->selectAll();
    QTest::keyClicks(each.field, QString::number(each.typed));
    pressOnItsOwnPass(each.field, QKeySequence(Qt::Key_Return));
    window->document().undoManager()->closeEventGroup();
    ASSERT_DOUBLE_EQ(each.value(), each.typed);
    EXPECT_EQ(each.field->text(), each.shown);
    pressOnItsOwnPass(each.field, QKeySequence::Undo);
    EXPECT_DOUBLE_EQ(each.value(), each.before);
    pressOnItsOwnPass(each.field, QKeySequence::Redo);
    EXPECT_DOUBLE_EQ(each.value(), each.typed);

    const QString committed = each.field->text();
    QTest::keyClicks(each.field, "7");
    pressOnItsOwnPass(each.field, QKeySequence::Undo);
    EXPECT_EQ(each.field->text(), committed);
    EXPECT_DOUBLE_EQ(each.value(), each.typed);
    pressOnItsOwnPass(each.field, QKeySequence(Qt::Key_Escape));
  }
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, ATextAreaOfARowTakesTheUndoKeysOnlyForItsTypingAndIsCommittedBeforeASave)
{
  ElementNode* shape = nullptr;
  DocumentWindow* window = shownDocumentWithPanes(shape);
  ASSERT_NE(shape, nullptr);
  MVNodeController& controller = window->document().nodeController();
  MVNode* text = controller.addNodeOfClass("ElementTextNode", {300, 40}, false);
  MVNode* math = controller.addNodeOfClass("ValueMathNode", {520, 40}, false);
  window->document().undoManager()->closeEventGroup();
  auto* textParameter = dynamic_cast<MVParameterString*>(text->parameterNamed("Text"));
  MVParameterValueExpression* expression = nullptr;
  for (const auto& parameter : math->parameters()) {
    expression = expression != nullptr ? expression : dynamic_cast<MVParameterValueExpression*>(parameter.get());
  }
  ASSERT_NE(textParameter, nullptr);
  ASSERT_NE(expression, nullptr);
  const auto areaOf = [&](auto* row) -> QPlainTextEdit* { return row != nullptr ? row->textField() : nullptr; };
  QPlainTextEdit* textArea = nullptr;
  QPlainTextEdit* expressionArea = nullptr;
  ASSERT_TRUE(waitFor([&] {
    textArea = areaOf(window->findChild<MVParameterStringView*>());
    expressionArea = areaOf(window->findChild<MVParameterValueExpressionView*>());
    return textArea != nullptr && expressionArea != nullptr && textArea->isVisible() && expressionArea->isVisible();
  }));
  const std::string file = path("Texts.mvdx");
  ASSERT_TRUE(window->saveToPath(file));

  const struct {
    const char* name;
    QPlainTextEdit* area;
    std::function<std::string()> value;
    const char* typed;
  } cases[] = {
      {"text", textArea, [textParameter] { return textParameter->string().value_or(""); }, "Typed"},
      {"expression", expressionArea, [expression] { return expression->expressionString(); }, "2+3"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const std::string before = each.value();
    each.area->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == each.area; }));
    each.area->selectAll();
    QTest::keyClicks(each.area, each.typed);
    pressOnItsOwnPass(each.area, QKeySequence(Qt::Key_Return));
    window->document().undoManager()->closeEventGroup();
    ASSERT_EQ(each.value(), each.typed);
    // Committed: the keys undo and redo the document, and the area shows what it holds.
    pressOnItsOwnPass(each.area, QKeySequence::Undo);
    EXPECT_EQ(each.value(), before);
    EXPECT_EQ(each.area->toPlainText().toStdString(), before);
    pressOnItsOwnPass(each.area, QKeySequence::Redo);
    EXPECT_EQ(each.value(), each.typed);
    // While typing, only the typing.
    each.area->moveCursor(QTextCursor::End);
    QTest::keyClicks(each.area, "9");
    pressOnItsOwnPass(each.area, QKeySequence::Undo);
    EXPECT_EQ(each.area->toPlainText().toStdString(), each.typed);
    EXPECT_EQ(each.value(), each.typed);
    // Typed without Return, then saved: the save takes it in.
    QTest::keyClicks(each.area, "1");
    ASSERT_TRUE(window->save());
    EXPECT_EQ(each.value(), std::string(each.typed) + "1");
    EXPECT_FALSE(window->isDocumentEdited());
  }
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, AValueTypedWithoutReturnIsSavedAndClosingAsksAboutIt)
{
  ElementNode* shape = nullptr;
  DocumentWindow* window = shownDocumentWithPanes(shape);
  ASSERT_NE(shape, nullptr);
  const std::string file = path("Typed.mvdx");
  ASSERT_TRUE(window->saveToPath(file));
  ODTextField* widthField = shownField(*window, QString::number(shape->sizeParameter()->valueX()));
  ASSERT_NE(widthField, nullptr);
  widthField->setFocus();
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == widthField; }));

  // Typed, no Return: the save takes the value in.
  widthField->selectAll();
  QTest::keyClicks(widthField, "77");
  ASSERT_TRUE(window->save());
  EXPECT_EQ(shape->sizeParameter()->valueX(), 77);
  EXPECT_FALSE(window->isDocumentEdited());

  // Typed again: closing asks about it, and Cancel keeps the window and the value.
  QTest::keyClicks(widthField, "1");
  answerNextMessageBox(QMessageBox::Cancel);
  EXPECT_FALSE(window->close());
  EXPECT_EQ(shape->sizeParameter()->valueX(), 771);
  EXPECT_TRUE(window->isDocumentEdited());
  window->closeWithoutAsking();
  ASSERT_TRUE(waitFor([&] { return controller_->documentWindows().empty(); }));

  DocumentWindow* reopened = controller_->openDocument(file);
  ASSERT_NE(reopened, nullptr);
  const MVNode* saved = reopened->document().nodeController().nodeArray().back().get();
  EXPECT_EQ(dynamic_cast<const ElementNode&>(*saved).sizeParameter()->valueX(), 77);
  reopened->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, ANoteTypedIntoIsSavedClosingAsksAboutItAndUndoTakesBackTheTyping)
{
  ElementNode* shape = nullptr;
  DocumentWindow* window = shownDocumentWithPanes(shape);
  ASSERT_NE(shape, nullptr);
  auto* note = dynamic_cast<NoteNode*>(window->document().nodeController().addNodeOfClass("NoteNode", {300, 40}, false));
  ASSERT_NE(note, nullptr);
  window->document().undoManager()->closeEventGroup();
  QPlainTextEdit* area = nullptr;
  ASSERT_TRUE(waitFor([&] {
    const auto* box = dynamic_cast<const MVNodeViewNote*>(NodeEditorView::viewOfNode(note));
    area = box != nullptr ? box->noteField() : nullptr;
    return area != nullptr && area->isVisible();
  }));
  const std::string file = path("Note.mvdx");
  ASSERT_TRUE(window->saveToPath(file));
  area->setFocus();
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == area; }));
  area->moveCursor(QTextCursor::End);

  // While typing, the undo keys are the field's: the note and the document stay as they are.
  QTest::keyClicks(area, " X");
  pressOnItsOwnPass(area, QKeySequence::Undo);
  EXPECT_EQ(area->toPlainText().toStdString(), "Note text");
  ASSERT_NE(window->document().nodeController().nodeWithId(note->nodeId()), nullptr);
  EXPECT_FALSE(window->isDocumentEdited());

  // Typed, still in the field: the save takes the text in.
  QTest::keyClicks(area, " MORE");
  ASSERT_TRUE(window->save());
  EXPECT_EQ(note->noteText(), "Note text MORE");
  EXPECT_FALSE(window->isDocumentEdited());

  // Committed: the undo keys undo the document's step, the text and not the note.
  pressOnItsOwnPass(area, QKeySequence::Undo);
  ASSERT_NE(window->document().nodeController().nodeWithId(note->nodeId()), nullptr);
  EXPECT_EQ(note->noteText(), "Note text");
  EXPECT_EQ(area->toPlainText().toStdString(), "Note text");
  EXPECT_TRUE(window->isDocumentEdited());
  pressOnItsOwnPass(area, QKeySequence::Redo);
  EXPECT_EQ(note->noteText(), "Note text MORE");
  EXPECT_FALSE(window->isDocumentEdited());

  // Typed again: closing asks about it, and Cancel keeps the window and the text.
  area->moveCursor(QTextCursor::End);
  QTest::keyClicks(area, "!");
  answerNextMessageBox(QMessageBox::Cancel);
  EXPECT_FALSE(window->close());
  EXPECT_EQ(note->noteText(), "Note text MORE!");
  EXPECT_TRUE(window->isDocumentEdited());

  // Edit > Undo chosen with the pointer while typing takes back the typing, not the step before.
  window->document().undoManager()->closeEventGroup();
  window->activateWindow();
  area->setFocus();
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == area; }));
  QTest::keyClicks(area, "?");
  QAction* undo = nullptr;
  for (QAction* action : window->menuNamed("Edit")->actions()) {
    undo = action->text().startsWith("&Undo") ? action : undo;
  }
  ASSERT_NE(undo, nullptr);
  QTimer::singleShot(0, undo, &QAction::trigger);  // on a pass of its own, as a menu choice comes
  EXPECT_TRUE(waitFor([&] { return window->document().undoManager()->canRedo(); }));
  EXPECT_EQ(note->noteText(), "Note text MORE!");
  window->closeWithoutAsking();
  ASSERT_TRUE(waitFor([&] { return controller_->documentWindows().empty(); }));

  DocumentWindow* reopened = controller_->openDocument(file);
  ASSERT_NE(reopened, nullptr);
  bool found = false;
  for (const auto& node : reopened->document().nodeController().nodeArray()) {
    if (const auto* saved = dynamic_cast<const NoteNode*>(node.get())) {
      found = true;
      EXPECT_EQ(saved->noteText(), "Note text MORE");
    }
  }
  EXPECT_TRUE(found);
  reopened->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, TheNodeMenuAddsANodeInTheMiddleOfTheEditorSelectedAlone)
{
  DocumentWindow* window = newDocumentWithPanes();
  MVNodeController& controller = window->document().nodeController();
  QMenu* nodeMenu = window->menuNamed("Node");
  ASSERT_NE(nodeMenu, nullptr);
  ASSERT_FALSE(nodeMenu->actions().isEmpty());
  QMenu* addNode = nodeMenu->actions().front()->menu();
  ASSERT_NE(addNode, nullptr);
  EXPECT_EQ(addNode->title(), "Add node");
  // Every class of the catalogue, by category: the shape among the elements.
  QAction* shapeItem = nullptr;
  for (QAction* category : addNode->actions()) {
    if (category->menu() == nullptr) {
      continue;
    }
    for (QAction* item : category->menu()->actions()) {
      if (item->data().toString() == "ElementShapeNode") {
        shapeItem = item;
      }
    }
  }
  ASSERT_NE(shapeItem, nullptr);

  controller.selectNode(controller.artboardNode(), false, false, true);
  const std::size_t before = controller.nodeArray().size();
  shapeItem->trigger();
  window->document().undoManager()->closeEventGroup();
  ASSERT_EQ(controller.nodeArray().size(), before + 1);
  MVNode* added = controller.nodeArray().back().get();
  EXPECT_EQ(added->className(), "ElementShapeNode");
  EXPECT_EQ(controller.selectedNodesArray(), std::vector<MVNode*>{added});
  const QPointF middle = window->nodeEditorView()->visibleRect().center();
  EXPECT_EQ(added->initialNodeViewOrigin().x, std::round(middle.x() - 80));
  EXPECT_EQ(added->initialNodeViewOrigin().y, std::round(middle.y() - 20));
  window->document().undoManager()->undo();
  EXPECT_EQ(controller.nodeArray().size(), before);
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, StandardCommandsHaveTheirKeysOnADesktopWithoutATheme)
{
  DocumentWindow* window = newDocumentWithPanes();
  // Whatever the desktop names (a plain X session names no Save As or Preferences keys).
  const struct {
    const char* menu;
    const char* title;
    QKeySequence keys;
  } commands[] = {
      {"File", "&Save", QKeySequence(Qt::CTRL | Qt::Key_S)},
      {"File", "Save &As...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
      {"File", "&Close", QKeySequence(Qt::CTRL | Qt::Key_W)},
      {"File", "&Quit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {"Edit", "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
      {"Edit", "&Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.title);
    QAction* found = nullptr;
    for (QAction* action : window->menuNamed(command.menu)->actions()) {
      if (action->text().startsWith(command.title)) {
        found = action;
      }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->shortcuts().contains(command.keys)) << found->shortcut().toString().toStdString();
  }
  window->closeWithoutAsking();
}

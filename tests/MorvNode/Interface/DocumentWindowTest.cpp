// The document window and its documents: new, saved, reopened, reverted and refused files, quitting
// and launching, the window's panes, preferences and where the saved view state puts things.

#include <gtest/gtest.h>

#include "MorvNode/Interface/DocumentWindowTestSupport.h"

namespace {

using namespace dwtest;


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

}  // namespace

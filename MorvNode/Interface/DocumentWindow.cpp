#include "MorvNode/Interface/DocumentWindow.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Controller/MVNodeControllerEditorDelegate.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/NodeCatalogueMenus.h"
#include "MorvNode/Editor/NodeEditorView.h"
#include "MorvNode/Inspector/ControlWheelFilter.h"
#include "MorvNode/Inspector/MVDragEditPanelView.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "MorvNode/Interface/MVDocumentController.h"
#include "MorvNode/Interface/MVPreviewContainer.h"
#include "MorvNode/Interface/MVPreviewView.h"
#include "MorvNode/Interface/MyPreviewPanel.h"
#include "MorvNode/Interface/WindowContentFit.h"
#include "MorvNode/Model/MVNode.h"
#include "Platform/GeometryStrings.h"
#include "Platform/RunLoop.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/LockingSplitView/CollapsingSplitView.h"
#include "Shared/ODTextField/ODTextField.h"

namespace {

std::vector<DocumentWindow::PaneFactory>& nodeEditorFactory()
{
  static std::vector<DocumentWindow::PaneFactory> factory;
  return factory;
}

std::vector<DocumentWindow::PaneFactory>& timelineFactory()
{
  static std::vector<DocumentWindow::PaneFactory> factory;
  return factory;
}

std::vector<DocumentWindow::MenuExtension>& menuExtensions()
{
  static std::vector<DocumentWindow::MenuExtension> extensions;
  return extensions;
}

QRect qRect(const pf::Rect& rect)
{
  return QRect(static_cast<int>(std::lround(rect.origin.x)), static_cast<int>(std::lround(rect.origin.y)),
               static_cast<int>(std::lround(rect.width())), static_cast<int>(std::lround(rect.height())));
}

pf::Rect pfRect(const QRect& rect)
{
  return pf::Rect(rect.x(), rect.y(), rect.width(), rect.height());
}

// Nodes of the selection, last first, as the graph commands walk them.
std::vector<MVNode*> selectionLastFirst(MVNodeController& controller)
{
  std::vector<MVNode*> nodes = controller.selectedNodesArray();
  std::reverse(nodes.begin(), nodes.end());
  return nodes;
}

// Whether a text field holds an edit that is not in the document yet. A value field knows when
// its edit starts and ends (it commits on Return itself); a plain field is modified until its
// editing finishes (UndoKeysPassCommittedFields marks it unmodified then).
bool holdsUncommittedEdit(const QLineEdit& field)
{
  if (const auto* valueField = qobject_cast<const ODTextField*>(&field)) {
    return valueField->editStartContentString().has_value();
  }
  return field.isModified();
}

// A row's text area (a text or an expression) commits when its editing ends, and holds its
// typing until then.
bool holdsUncommittedEdit(const QPlainTextEdit& area)
{
  return area.document()->isModified();
}

// The undo keys go to a text field only while it holds an edit of its own, not yet committed.
// Once its value is in the document (after Return, or once the focus has left), Ctrl+Z and its
// redo undo the document as they do anywhere else in the window. A line edit otherwise takes
// the keys whenever it has the focus, and they only undo its typing: the change it made stays.
class UndoKeysPassCommittedFields final : public QObject {
public:
  // One for the application, made with the first window.
  static void install()
  {
    QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && application->findChild<QObject*>(kObjectName, Qt::FindDirectChildrenOnly) == nullptr) {
      application->installEventFilter(new UndoKeysPassCommittedFields(application));
    }
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    const QEvent::Type type = event->type();
    if (type != QEvent::FocusIn && type != QEvent::ShortcutOverride) {
      return false;
    }
    if (auto* area = qobject_cast<QPlainTextEdit*>(watched); area != nullptr && type == QEvent::ShortcutOverride) {
      return MVParameterView::isCommittedWhenEditingEnds(*area) && !holdsUncommittedEdit(*area) &&
             passUndoKeys(static_cast<QKeyEvent*>(event));
    }
    // Dialogs (a file dialog's name field) keep their keys: they have no document to undo.
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field == nullptr || qobject_cast<const QDialog*>(field->window()) != nullptr) {
      return false;
    }
    if (type == QEvent::FocusIn) {
      if (qobject_cast<const ODTextField*>(field) == nullptr) {  // a value field follows its own
        followCommits(*field);
      }
      return false;
    }
    return !holdsUncommittedEdit(*field) && passUndoKeys(static_cast<QKeyEvent*>(event));
  }

private:
  static constexpr const char* kObjectName = "undoKeysPassCommittedFields";
  static constexpr const char* kFollowed = "undoKeysFollowCommits";

  explicit UndoKeysPassCommittedFields(QObject* parent) : QObject(parent) { setObjectName(kObjectName); }

  // An undo or redo key is not the field's: the window's shortcut takes it.
  static bool passUndoKeys(QKeyEvent* key)
  {
    if (!key->matches(QKeySequence::Undo) && !key->matches(QKeySequence::Redo)) {
      return false;
    }
    key->ignore();
    return true;
  }

  // A plain field's edit is committed when its editing finishes. Its text is then set again as
  // it stands, which leaves it unmodified and empties its own history: an undo typed later
  // undoes only what was typed after.
  static void followCommits(QLineEdit& field)
  {
    if (!field.property(kFollowed).toBool()) {
      field.setProperty(kFollowed, true);
      connect(&field, &QLineEdit::editingFinished, &field, [&field] { field.setText(field.text()); });
    }
  }
};

// Holds the node editor's deferred passes while the first image of a just opened document is
// on its way to the preview, and lets them go once the preview has painted it (after that
// repaint of the window has reached the screen) or, at the latest, after kLongest: the first
// pass makes the views of the visible area, which for a graph of thousands of connections keeps
// the main thread busy for a while, and the image waited for it.
class EditorHeldUntilFirstImage final : public QObject {
public:
  static constexpr int kLongest = 1000;  // milliseconds

  // `released` runs when the passes are let go (not when the preview goes first).
  EditorHeldUntilFirstImage(MVPreviewView& preview, NodeEditorView& editor, std::function<void()> released)
    : QObject(&preview), preview_(preview), editor_(&editor), released_(std::move(released))
  {
    editor.holdDeferredPasses();
    preview.installEventFilter(this);
    QTimer::singleShot(kLongest, this, [this] { release(); });
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (watched == &preview_ && event->type() == QEvent::Paint && preview_.renderCount() > 0) {
      preview_.removeEventFilter(this);
      QMetaObject::invokeMethod(this, [this] { release(); }, Qt::QueuedConnection);
    }
    return false;
  }

private:
  void release()
  {
    if (editor_) {
      editor_->releaseDeferredPasses();
      editor_ = nullptr;
      if (released_) {
        released_();
      }
    }
    preview_.removeEventFilter(this);
    deleteLater();
  }

  MVPreviewView& preview_;           // the parent: outlives this
  QPointer<NodeEditorView> editor_;  // may go first, with its pane
  std::function<void()> released_;
};

}  // namespace

DocumentWindow::DocumentWindow(std::unique_ptr<MVDocument> document, MVDocumentController* controller, QWidget* parent)
  : QMainWindow(parent)
  , document_(std::move(document))
  , controller_(controller)
{
  setAttribute(Qt::WA_DeleteOnClose, false);
  resize(kUsualWidth, kUsualHeight);
  // Drops that no control below takes end here, so that a document dropped anywhere on the
  // window opens (DocumentDrops); anything else is refused as before.
  setAcceptDrops(true);
  UndoKeysPassCommittedFields::install();
  ControlWheelFilter::install();

  mainSplitView_ = new CollapsingSplitView(false, "Main SplitView", this);
  mainSplitView_->setObjectName("mainSplitView");
  mainSplitView_->setResizeDelegate(this);
  mainSplitView_->setFirstViewMinimumSize(120);
  mainSplitView_->setSecondViewMinimumSize(120);
  bottomSplitView_ = new CollapsingSplitView(true, "Bottom SplitView");
  bottomSplitView_->setObjectName("bottomSplitView");
  bottomSplitView_->setResizeDelegate(this);
  bottomSplitView_->setFirstViewMinimumSize(200);
  bottomSplitView_->setSecondViewMinimumSize(200);
  previewContainer_ = new MVPreviewContainer;
  previewView().setDocument(document_.get());

  QWidget* editor = nodeEditorFactory().empty() ? nullptr : nodeEditorFactory().front()(*this);
  mainSplitView_->setFirstViewContent(editor != nullptr ? editor : makePlaceholder(tr("Node editor")));
  QWidget* timeline = timelineFactory().empty() ? nullptr : timelineFactory().front()(*this);
  bottomSplitView_->setFirstViewContent(timeline != nullptr ? timeline : makePlaceholder(tr("Timeline")));
  bottomSplitView_->setSecondViewContent(previewContainer_);
  mainSplitView_->setSecondViewContent(bottomSplitView_);
  mainSplitView_->setSizes({420, 340});
  bottomSplitView_->setSizes({420, 680});
  setCentralWidget(mainSplitView_);

  previewPanel_ = new MyPreviewPanel(this);
  connect(previewPanel_, &MyPreviewPanel::panelClosed, this, [this] {
    if (!closing_ && !released_ && previewContainer_->parentWidget() == previewPanel_) {
      closePreviewPanel();
    }
  });
  connect(previewView().separatePanelButton(), &QAbstractButton::clicked, this, [this] { togglePanelPreview(); });

  buildMenus();
  for (const MenuExtension& extension : menuExtensions()) {
    extension(*this);
  }
  keepKeyboardAcrossMenus();

  document_->setWindow(this);
  MVNodeController& nodeController = document_->nodeController();
  nodeController.setPreviewView(&previewView());
  previewContainer_->dragEditPanel().setNodeController(&nodeController);

  // Menu states and the edited mark follow the document after every pass of the event loop.
  if (pf::RunLoop* runLoop = pf::RunLoop::current()) {
    menuUpdater_ = runLoop->addEndOfPassObserver([this] {
      if (!released_) {
        updateMenuItems();
      }
    });
  }
  updateTitle();
}

DocumentWindow::~DocumentWindow()
{
  // The focus moves while the widgets go, after this window's own part has gone.
  disconnect(focusWatch_);
  releaseResources();
  // The node editor and the animation panel refer to the document, which goes before the
  // window's child widgets would: they go first.
  setNodeEditorWidget(nullptr);
  setTimelineWidget(nullptr);
}

void DocumentWindow::setUpDocument()
{
  document_->windowControllerDidLoadNib();
  markClean();
  if (MVNodeControllerEditorDelegate* editor = document_->nodeController().nodeEditorView()) {
    editor->nodesChanged();
  }
  document_->nodeController().updateStatisticsPanelWithRenderer(nullptr);
  previewView().updateInterface();
  updateTitle();
  // The editor has the keyboard when the window opens: its keys and the Edit menu's node
  // commands work before anything is clicked.
  if (NodeEditorView* editor = nodeEditorView()) {
    editor->setFocus(Qt::OtherFocusReason);
  }
  QTimer::singleShot(10, this, [this] { updatePreviewPanelName(); });
  // The first generation runs now, and the editor's first pass waits for the preview's first
  // image (at most a second): that image is what the user waits for, and the views of a graph
  // of thousands of connections take the first pass a while.
  if (document_->nodeController().isRegenerationPending()) {
    document_->nodeController().regenerate();
  }
  if (NodeEditorView* editor = nodeEditorView(); editor != nullptr && previewView().isRendering()) {
    new EditorHeldUntilFirstImage(previewView(), *editor, [this] { editorHoldEnded(); });
  }
}

MVPreviewView& DocumentWindow::previewView() const
{
  return previewContainer_->previewView();
}

QWidget* DocumentWindow::makePlaceholder(const QString& text)
{
  auto* placeholder = new QLabel(text);
  placeholder->setAlignment(Qt::AlignCenter);
  placeholder->setEnabled(false);
  return placeholder;
}

// ---- Slots ----

void DocumentWindow::setNodeEditorFactory(PaneFactory factory)
{
  nodeEditorFactory().clear();
  if (factory) {
    nodeEditorFactory().push_back(std::move(factory));
  }
}

void DocumentWindow::setTimelineFactory(PaneFactory factory)
{
  timelineFactory().clear();
  if (factory) {
    timelineFactory().push_back(std::move(factory));
  }
}

void DocumentWindow::addMenuExtension(MenuExtension extension)
{
  if (extension) {
    menuExtensions().push_back(std::move(extension));
  }
}

void DocumentWindow::setNodeEditorWidget(QWidget* widget)
{
  mainSplitView_->setFirstViewContent(widget != nullptr ? widget : makePlaceholder(tr("Node editor")));
}

void DocumentWindow::setTimelineWidget(QWidget* widget)
{
  bottomSplitView_->setFirstViewContent(widget != nullptr ? widget : makePlaceholder(tr("Timeline")));
}

QWidget* DocumentWindow::nodeEditorWidget() const
{
  return mainSplitView_->firstViewContent();
}

NodeEditorView* DocumentWindow::nodeEditorView() const
{
  QWidget* pane = nodeEditorWidget();
  if (pane == nullptr) {
    return nullptr;
  }
  if (auto* editor = qobject_cast<NodeEditorView*>(pane)) {
    return editor;
  }
  return pane->findChild<NodeEditorView*>();
}

QWidget* DocumentWindow::timelineWidget() const
{
  return bottomSplitView_->firstViewContent();
}

QMenu* DocumentWindow::menuNamed(const QString& name) const
{
  if (name == "File") {
    return fileMenu_;
  }
  if (name == "Edit") {
    return editMenu_;
  }
  if (name == "View") {
    return viewMenu_;
  }
  if (name == "Node") {
    return nodeMenu_;
  }
  return nullptr;
}

// ---- Menus ----

void DocumentWindow::buildMenus()
{
  fileMenu_ = menuBar()->addMenu(tr("&File"));
  QAction* newAction = fileMenu_->addAction(tr("&New"));
  InterfaceHelper::setStandardShortcut(*newAction, QKeySequence::New, QKeySequence(Qt::CTRL | Qt::Key_N));
  connect(newAction, &QAction::triggered, this, [this] {
    if (controller_ != nullptr) {
      controller_->newDocument();
    }
  });
  QAction* openAction = fileMenu_->addAction(tr("&Open..."));
  InterfaceHelper::setStandardShortcut(*openAction, QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O));
  connect(openAction, &QAction::triggered, this, [this] {
    if (controller_ != nullptr) {
      controller_->openDocumentWithDialog(this);
    }
  });
  QMenu* recent = fileMenu_->addMenu(tr("Open &Recent"));
  connect(recent, &QMenu::aboutToShow, this, [this, recent] {
    if (controller_ != nullptr) {
      controller_->fillRecentMenu(*recent);
    }
  });
  fileMenu_->addSeparator();
  QAction* closeAction = fileMenu_->addAction(tr("&Close"));
  InterfaceHelper::setStandardShortcut(*closeAction, QKeySequence::Close, QKeySequence(Qt::CTRL | Qt::Key_W));
  connect(closeAction, &QAction::triggered, this, [this] { close(); });
  saveAction_ = fileMenu_->addAction(tr("&Save"));
  InterfaceHelper::setStandardShortcut(*saveAction_, QKeySequence::Save, QKeySequence(Qt::CTRL | Qt::Key_S));
  connect(saveAction_, &QAction::triggered, this, [this] { save(); });
  QAction* saveAsAction = fileMenu_->addAction(tr("Save &As..."));
  InterfaceHelper::setStandardShortcut(*saveAsAction, QKeySequence::SaveAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  connect(saveAsAction, &QAction::triggered, this, [this] { saveAs(); });
  revertAction_ = fileMenu_->addAction(tr("Revert to saved"));
  connect(revertAction_, &QAction::triggered, this, [this] { revertDocumentToSaved(); });
  fileMenu_->addSeparator();
  // Export commands go here, before this separator.
  exportAnchor_ = fileMenu_->addSeparator();
  QAction* preferences = fileMenu_->addAction(tr("Pre&ferences..."));
  InterfaceHelper::setStandardShortcut(*preferences, QKeySequence::Preferences, QKeySequence(Qt::CTRL | Qt::Key_Comma));
  preferences->setMenuRole(QAction::PreferencesRole);
  connect(preferences, &QAction::triggered, this, [this] {
    if (controller_ != nullptr) {
      controller_->showPreferencesWindow();
    }
  });
  fileMenu_->addSeparator();
  QAction* quitAction = fileMenu_->addAction(tr("&Quit"));
  InterfaceHelper::setStandardShortcut(*quitAction, QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
  quitAction->setMenuRole(QAction::QuitRole);
  connect(quitAction, &QAction::triggered, this, [this] {
    if (controller_ != nullptr) {
      controller_->quit();
    } else {
      close();
    }
  });

  editMenu_ = menuBar()->addMenu(tr("&Edit"));
  undoAction_ = editMenu_->addAction(tr("&Undo"));
  InterfaceHelper::setStandardShortcut(*undoAction_, QKeySequence::Undo, QKeySequence(Qt::CTRL | Qt::Key_Z));
  connect(undoAction_, &QAction::triggered, this, [this] {
    // Chosen from the menu while a field holds typing: the typing becomes the step undone.
    commitEditing();
    document_->undoManager()->undo();
    updateMenuItems();
  });
  redoAction_ = editMenu_->addAction(tr("&Redo"));
  InterfaceHelper::setStandardShortcut(*redoAction_, QKeySequence::Redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  connect(redoAction_, &QAction::triggered, this, [this] {
    document_->undoManager()->redo();
    updateMenuItems();
  });
  editMenu_->addSeparator();
  // The node clipboard and the selection: the node editor's commands while it has the keyboard
  // (updateMenuItems); elsewhere the keys are the focused widget's.
  auto nodeEditor = [this] { return nodeEditorView(); };
  cutAction_ = editMenu_->addAction(tr("Cut"));
  InterfaceHelper::setStandardShortcut(*cutAction_, QKeySequence::Cut, QKeySequence(Qt::CTRL | Qt::Key_X));
  connect(cutAction_, &QAction::triggered, this, [nodeEditor] {
    if (NodeEditorView* editor = nodeEditor()) {
      editor->cut();
    }
  });
  copyAction_ = editMenu_->addAction(tr("Copy"));
  InterfaceHelper::setStandardShortcut(*copyAction_, QKeySequence::Copy, QKeySequence(Qt::CTRL | Qt::Key_C));
  connect(copyAction_, &QAction::triggered, this, [nodeEditor] {
    if (NodeEditorView* editor = nodeEditor()) {
      editor->copy();
    }
  });
  pasteAction_ = editMenu_->addAction(tr("Paste"));
  InterfaceHelper::setStandardShortcut(*pasteAction_, QKeySequence::Paste, QKeySequence(Qt::CTRL | Qt::Key_V));
  connect(pasteAction_, &QAction::triggered, this, [nodeEditor] {
    if (NodeEditorView* editor = nodeEditor()) {
      editor->paste();
    }
  });
  selectAllAction_ = editMenu_->addAction(tr("Select All"));
  InterfaceHelper::setStandardShortcut(*selectAllAction_, QKeySequence::SelectAll, QKeySequence(Qt::CTRL | Qt::Key_A));
  connect(selectAllAction_, &QAction::triggered, this, [nodeEditor] {
    if (NodeEditorView* editor = nodeEditor()) {
      editor->selectAll();
    }
  });
  deleteAction_ = editMenu_->addAction(tr("Delete"));
  deleteAction_->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
  deleteAction_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(deleteAction_, &QAction::triggered, this, [this] { menuDelete(); });
  duplicateAction_ = editMenu_->addAction(tr("Duplicate"));
  duplicateAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  connect(duplicateAction_, &QAction::triggered, this, [this] { duplicate(); });

  viewMenu_ = menuBar()->addMenu(tr("&View"));
  QAction* zoomIn = viewMenu_->addAction(tr("Zoom In"));
  InterfaceHelper::setStandardShortcut(*zoomIn, QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Plus));
  // Where + is a shifted =, Ctrl+= is what is pressed for it.
  if (const QKeySequence equal(Qt::CTRL | Qt::Key_Equal); !zoomIn->shortcuts().contains(equal)) {
    zoomIn->setShortcuts(zoomIn->shortcuts() << equal);
  }
  connect(zoomIn, &QAction::triggered, this, [this] { changeZoom(1.2); });
  QAction* zoomOut = viewMenu_->addAction(tr("Zoom Out"));
  InterfaceHelper::setStandardShortcut(*zoomOut, QKeySequence::ZoomOut, QKeySequence(Qt::CTRL | Qt::Key_Minus));
  connect(zoomOut, &QAction::triggered, this, [this] { changeZoom(0.8333333333333334); });
  QAction* zoomFit = viewMenu_->addAction(tr("Zoom to Fit"));
  zoomFit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  connect(zoomFit, &QAction::triggered, this, [this] { changeZoom(0.0); });
  QAction* actualSize = viewMenu_->addAction(tr("Actual Size"));
  actualSize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
  connect(actualSize, &QAction::triggered, this, [this] { previewView().displayScaleRevert(); });
  viewMenu_->addSeparator();
  animationPanelAction_ = viewMenu_->addAction(tr("Animation Panel"));
  animationPanelAction_->setCheckable(true);
  animationPanelAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  connect(animationPanelAction_, &QAction::triggered, this, [this] { toggleAnimationPanel(); });
  previewPanelAction_ = viewMenu_->addAction(tr("Preview in Separate Panel"));
  previewPanelAction_->setCheckable(true);
  previewPanelAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
  connect(previewPanelAction_, &QAction::triggered, this, [this] { togglePanelPreview(); });
  showRepetitionsAction_ = viewMenu_->addAction(tr("Show Repetitions"));
  showRepetitionsAction_->setCheckable(true);
  connect(showRepetitionsAction_, &QAction::triggered, this, [this] { previewView().displayShowRepetitionsChanged(); });
  showOutlinesAction_ = viewMenu_->addAction(tr("Show Selection Outlines"));
  showOutlinesAction_->setCheckable(true);
  connect(showOutlinesAction_, &QAction::triggered, this,
          [this] { previewView().displayShowSelectionOutlinesChanged(); });

  nodeMenu_ = menuBar()->addMenu(tr("&Node"));
  // The catalogue's items (a hundred classes, each with its icon) are made when the menu is
  // first opened: a window that opens a document shows its first preview without them.
  auto* addNodeMenu = new QMenu(tr("Add node"), nodeMenu_);
  nodeMenu_->addMenu(addNodeMenu);
  const auto fillAddNodeMenu = [this, addNodeMenu] {
    if (!addNodeMenu->isEmpty()) {
      return;
    }
    NodeCatalogueMenus::appendAddNodeItems(addNodeMenu,
                                           [this](const std::string& className) { addNodeFromMenu(className); });
  };
  connect(nodeMenu_, &QMenu::aboutToShow, addNodeMenu, fillAddNodeMenu);
  connect(addNodeMenu, &QMenu::aboutToShow, addNodeMenu, fillAddNodeMenu);
  nodeMenu_->addSeparator();
  QAction* arrange = nodeMenu_->addAction(tr("Arrange"));
  connect(arrange, &QAction::triggered, this, [this] { arrangeNodes(); });
  unlinkAction_ = nodeMenu_->addAction(tr("Unlink"));
  connect(unlinkAction_, &QAction::triggered, this, [this] { unlinkNode(); });
  reverseAction_ = nodeMenu_->addAction(tr("Reverse order"));
  connect(reverseAction_, &QAction::triggered, this, [this] { reverseNodeConnectionsOrder(); });
  nodeMenu_->addSeparator();
  QAction* refreshAction = nodeMenu_->addAction(tr("Refresh"));
  refreshAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  connect(refreshAction, &QAction::triggered, this, [this] { refresh(); });
  autoRefreshAction_ = nodeMenu_->addAction(tr("Auto Refresh"));
  autoRefreshAction_->setCheckable(true);
  connect(autoRefreshAction_, &QAction::triggered, this, [this] { autoRefreshChanged(); });

  for (QMenu* menu : {fileMenu_, editMenu_, viewMenu_, nodeMenu_}) {
    connect(menu, &QMenu::aboutToShow, this, [this] {
      ++menusShown_;
      updateMenuItems();
    });
    connect(menu, &QMenu::aboutToHide, this, [this] { menusShown_ = std::max(0, menusShown_ - 1); });
  }
}

void DocumentWindow::keepKeyboardAcrossMenus()
{
  // A menu opened from the keyboard (Alt and its letter) finds the bar with the keyboard already.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    if (now == menuBar() && old != nullptr && old->window() == this) {
      focusBeforeMenu_ = old;
    }
  });
  const QList<QAction*> titles = menuBar()->actions();
  for (QAction* title : titles) {
    QMenu* menu = title->menu();
    if (menu == nullptr) {
      continue;
    }
    connect(menu, &QMenu::aboutToShow, this, [this] {
      QWidget* focus = QApplication::focusWidget();
      if (focus != nullptr && focus != menuBar() && focus->window() == this) {
        focusBeforeMenu_ = focus;
      }
    });
    // Checked once the menu is gone: the bar takes the keyboard after aboutToHide, and a menu
    // left for its neighbour (arrow keys, the pointer along the bar) leaves another one open.
    connect(menu, &QMenu::aboutToHide, this, [this] {
      QTimer::singleShot(0, this, [this] {
        if (focusBeforeMenu_ && menuBar()->hasFocus() && QApplication::activePopupWidget() == nullptr) {
          focusBeforeMenu_->setFocus(Qt::PopupFocusReason);
        }
      });
    });
  }
}

void DocumentWindow::addNodeFromMenu(const std::string& className)
{
  // Connected as a new node of the editor is.
  const NodeEditorView* editor = nodeEditorView();
  const pf::Point location = editor != nullptr ? editor->newNodeLocation() : pf::Point(0.0, 0.0);
  MVNodeController& controller = document_->nodeController();
  if (MVNode* node = controller.addNodeOfClass(className, location, true)) {
    controller.selectNode(node, false, false, true);
  }
}

bool DocumentWindow::editorTakesEditCommands(const NodeEditorView& editor, const QWidget* focus) const
{
  // Nothing of this window has the keyboard (a window just opened, one the window system has
  // not given the keyboard to yet): the commands are the editor's, as the window's first
  // choice. Another widget of the window that has it keeps them to itself.
  if (focus == nullptr || focus == this || focus->window() != this || focus == menuBar()) {
    return true;
  }
  return focus == &editor || editor.isAncestorOf(focus);
}

void DocumentWindow::updateMenuItems()
{
  pf::UndoManager& undo = *document_->undoManager();
  // A menu of this window's own bar is this window's: the user turned to it, whether or not the
  // window system has given it the keyboard yet (a click on the bar of a window behind another
  // opens the menu before the window comes to the front).
  const bool key = menusShown_ > 0 || isActiveWindow() || QApplication::activeWindow() == nullptr;
  const bool hasSelection = document_->nodeController().hasSelectedNodes();
  undoAction_->setEnabled(undo.canUndo());
  const std::string undoName = undo.undoActionName();
  undoAction_->setText(undoName.empty() ? tr("&Undo") : tr("&Undo %1").arg(QString::fromStdString(undoName)));
  redoAction_->setEnabled(undo.canRedo());
  const std::string redoName = undo.redoActionName();
  redoAction_->setText(redoName.empty() ? tr("&Redo") : tr("&Redo %1").arg(QString::fromStdString(redoName)));
  // Delete acts on nodes only while the editor has the keyboard; elsewhere the key is the
  // focused widget's.
  const QWidget* focus = QApplication::focusWidget();
  // While the bar has the keyboard (a menu opened from it with Alt), the commands are those of
  // the widget it took the keyboard from.
  if (focus == menuBar() && focusBeforeMenu_) {
    focus = focusBeforeMenu_;
  }
  const NodeEditorView* editor = nodeEditorView();
  const bool editorFocused = editor != nullptr && editorTakesEditCommands(*editor, focus);
  deleteAction_->setEnabled(key && hasSelection && editorFocused);
  const NodeEditorView* nodeEditor = editorFocused ? editor : nullptr;
  cutAction_->setEnabled(key && nodeEditor != nullptr && nodeEditor->validateMenuItem("Cut"));
  copyAction_->setEnabled(key && nodeEditor != nullptr && nodeEditor->validateMenuItem("Copy"));
  pasteAction_->setEnabled(key && nodeEditor != nullptr && nodeEditor->validateMenuItem("Paste"));
  selectAllAction_->setEnabled(key && nodeEditor != nullptr);
  duplicateAction_->setEnabled(key && hasSelection);
  unlinkAction_->setEnabled(key && hasSelection);
  reverseAction_->setEnabled(key && hasSelection);
  revertAction_->setEnabled(key && canRevert());
  autoRefreshAction_->setChecked(document_->nodeController().autoRegenerate());
  animationPanelAction_->setChecked(isAnimationContainerShown() && !mainSplitView_->isSecondViewCollapsed());
  previewPanelAction_->setChecked(previewPanel_->isVisible());
  showRepetitionsAction_->setChecked(previewView().showRepetitions());
  showOutlinesAction_->setChecked(previewView().showSelectionOutlines());
  // Qt redoes the title whenever the mark is set, changed or not; this runs after every pass.
  if (const bool edited = isDocumentEdited(); edited != isWindowModified()) {
    setWindowModified(edited);
  }
}

// ---- Files ----

QString DocumentWindow::displayName() const
{
  if (const std::optional<std::filesystem::path>& url = document_->fileURL()) {
    return QString::fromStdString(url->filename().string());
  }
  return untitledName_.isEmpty() ? tr("Untitled") : untitledName_;
}

void DocumentWindow::setUntitledName(QString name)
{
  untitledName_ = std::move(name);
  updateTitle();
}

void DocumentWindow::updateTitle()
{
  setWindowTitle(displayName() + "[*]");
  if (const std::optional<std::filesystem::path>& url = document_->fileURL()) {
    setWindowFilePath(QString::fromStdString(url->string()));
  }
  setWindowModified(isDocumentEdited());
}

bool DocumentWindow::isDocumentEdited() const
{
  // Export settings change outside undo and mark the document themselves.
  return document_->undoManager()->contentState() != savedContentState_ || document_->isMarkedEdited();
}

void DocumentWindow::markClean()
{
  savedContentState_ = document_->undoManager()->contentState();
  setWindowModified(false);
}

void DocumentWindow::commitEditing()
{
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr || (focus->window() != this && focus->window() != previewPanel_)) {
    return;
  }
  if (auto* area = qobject_cast<QPlainTextEdit*>(focus)) {
    // A text area of a row or of a box (a note's text): the row or the box commits it.
    for (QWidget* parent = area->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
      if (auto* row = qobject_cast<MVParameterView*>(parent)) {
        row->commitPendingEdit();
        return;
      }
      if (auto* box = qobject_cast<MVNodeView*>(parent)) {
        box->commitPendingEdit();
        return;
      }
    }
    return;
  }
  auto* field = qobject_cast<QLineEdit*>(focus);
  if (field == nullptr || !holdsUncommittedEdit(*field)) {
    return;
  }
  if (auto* valueField = qobject_cast<ODTextField*>(field)) {
    valueField->endEditing();
  } else {
    emit field->editingFinished();
  }
}

bool DocumentWindow::save()
{
  commitEditing();
  if (!document_->fileURL()) {
    return saveAs();
  }
  return saveToPath(document_->fileURL()->string());
}

bool DocumentWindow::saveAs()
{
  commitEditing();
  QString start = document_->fileURL() ? QString::fromStdString(document_->fileURL()->string())
                                       : displayName() + ".mvdx";
  QString path = QFileDialog::getSaveFileName(this, tr("Save As"), start, tr("Morvalis documents (*.mvdx)"));
  if (path.isEmpty()) {
    return false;
  }
  if (QFileInfo(path).suffix().isEmpty()) {
    path += ".mvdx";
  }
  return saveToPath(path.toStdString());
}

bool DocumentWindow::saveToPath(const std::string& path)
{
  // The step being built belongs to the saved state.
  document_->undoManager()->closeEventGroup();
  std::string reason;
  if (!document_->writeToURL(path, &reason)) {
    QMessageBox::warning(this, tr("The document could not be saved."),
                         tr("The document could not be saved to \"%1\": %2.")
                             .arg(QString::fromStdString(path), QString::fromStdString(reason)));
    return false;
  }
  document_->setFileURL(std::filesystem::path(path));
  markClean();
  updateTitle();
  QTimer::singleShot(100, this, [this] { updatePreviewPanelName(); });
  emit documentSaved(QString::fromStdString(path));
  return true;
}

bool DocumentWindow::canRevert() const
{
  return document_->fileURL().has_value() && document_->undoManager()->canUndo();
}

void DocumentWindow::revertDocumentToSaved()
{
  if (!document_->fileURL()) {
    return;
  }
  const QMessageBox::StandardButton answer = QMessageBox::question(
      this, tr("Revert to saved"),
      tr("Do you want to revert \"%1\" to the last saved version? Your current changes will be lost.").arg(displayName()),
      QMessageBox::Cancel | QMessageBox::Discard, QMessageBox::Cancel);
  if (answer != QMessageBox::Discard) {
    return;
  }
  if (!document_->revertToContentsOfURL(*document_->fileURL())) {
    QMessageBox::warning(this, tr("The document could not be reverted."),
                         tr("\"%1\" could not be read; the document is left as it was.").arg(displayName()));
    return;
  }
  markClean();
  previewView().updatePattern();
}

bool DocumentWindow::askToSaveChanges()
{
  commitEditing();
  if (!isDocumentEdited()) {
    return true;
  }
  raise();
  activateWindow();
  QMessageBox box(this);
  box.setIcon(QMessageBox::Warning);
  box.setText(tr("Do you want to save the changes made to the document \"%1\"?").arg(displayName()));
  box.setInformativeText(tr("Your changes will be lost if you don't save them."));
  box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Save);
  switch (box.exec()) {
  case QMessageBox::Save:
    return save();
  case QMessageBox::Discard:
    return true;
  default:
    return false;
  }
}

void DocumentWindow::closeWithoutAsking()
{
  closing_ = true;
  close();
}

void DocumentWindow::closeEvent(QCloseEvent* event)
{
  if (!closing_ && !askToSaveChanges()) {
    event->ignore();
    return;
  }
  closing_ = true;
  previewPanel_->hide();
  event->accept();
  releaseResources();
  emit documentClosed(this);
}

void DocumentWindow::releaseResources()
{
  if (released_) {
    return;
  }
  released_ = true;
  menuUpdater_ = pf::EndOfPassObserver();
  if (!document_) {
    return;
  }
  document_->undoManager()->removeAllActions();
  // The boxes' pictures stop before the nodes go one by one (a large graph takes a while).
  if (NodeEditorView* editor = nodeEditorView()) {
    editor->stopBoxPreviews();
  }
  previewView().releaseResources();
  previewContainer_->dragEditPanel().setNodeController(nullptr);
  document_->nodeController().setPreviewView(nullptr);
  document_->nodeController().releaseResources();
  document_->setWindow(nullptr);
}

void DocumentWindow::changeEvent(QEvent* event)
{
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || released_) {
    return;
  }
  // The panel floats above its window only while the window is active, and comes up above it
  // as the window does.
  if (previewPanel_->isVisible()) {
    previewPanel_->setFloating(isActiveWindow());
    if (isActiveWindow()) {
      previewPanel_->raise();
    }
  }
}

// ---- Panels ----

bool DocumentWindow::isAnimationContainerShown() const
{
  return bottomSplitView_->isFirstViewShown();
}

bool DocumentWindow::isPreviewContainerShown() const
{
  return bottomSplitView_->isSecondViewShown();
}

void DocumentWindow::openAnimationPanel()
{
  if (!isAnimationContainerShown()) {
    bottomSplitView_->expandFirstView();
  }
  if (mainSplitView_->isSecondViewCollapsed()) {
    mainSplitView_->expandSecondView();
  }
}

void DocumentWindow::closeAnimationPanel()
{
  if (isPreviewContainerShown()) {
    bottomSplitView_->collapseFirstView();
  } else if (mainSplitView_->isSecondViewShown()) {
    mainSplitView_->collapseSecondView();
  }
}

void DocumentWindow::toggleAnimationPanel()
{
  if (isAnimationContainerShown() && !mainSplitView_->isSecondViewCollapsed()) {
    closeAnimationPanel();
  } else {
    openAnimationPanel();
  }
}

void DocumentWindow::openPreviewPanel()
{
  if (previewContainer_->parentWidget() == previewPanel_) {
    previewPanel_->show();
    return;
  }
  if (isPreviewContainerShown()) {
    windowPreviewPlace_ = previewView().place();
    bottomSplitView_->collapseSecondView();
    if (!isAnimationContainerShown() && mainSplitView_->isSecondViewShown()) {
      mainSplitView_->collapseSecondView();
    }
  }
  // The container leaves the split view (parked as collapsed content) for the panel.
  previewContainer_->setParent(previewPanel_);
  previewPanel_->layout()->addWidget(previewContainer_);
  previewContainer_->show();
  updatePreviewPanelName();
  if (!previewPanel_->isVisible()) {
    previewPanel_->move(geometry().center() - previewPanel_->rect().center());
  }
  previewPanel_->show();
  previewPanel_->raise();
  previewPanel_->activateWindow();
  previewView().resizeView();
  previewView().updateInterface();
}

void DocumentWindow::closePreviewPanel()
{
  if (previewPanel_->isVisible()) {
    previewPanel_->hide();
  }
  if (previewContainer_->parentWidget() == previewPanel_) {
    previewPanel_->layout()->removeWidget(previewContainer_);
  }
  // The split view still counts the container as its collapsed second content: expanding puts
  // it back.
  if (!isPreviewContainerShown()) {
    bottomSplitView_->expandSecondView();
  }
  if (mainSplitView_->isSecondViewCollapsed()) {
    mainSplitView_->expandSecondView();
  }
  // The preview shows the artboard where it did before it left, once its pane has its size
  // again (the panes take their sizes in the coming layout passes).
  if (const std::optional<MVPreviewView::Place> place = std::exchange(windowPreviewPlace_, std::nullopt)) {
    previewView().returnToPlace(*place);
  } else {
    previewView().resizeView();
  }
  previewView().updateInterface();
}

void DocumentWindow::togglePanelPreview()
{
  if (previewPanel_->isVisible()) {
    closePreviewPanel();
  } else {
    openPreviewPanel();
  }
}

void DocumentWindow::updatePreviewPanelName()
{
  previewPanel_->setWindowTitle(tr("%1 preview").arg(displayName()));
}

void DocumentWindow::changeZoom(double factor)
{
  if (factor == 0.0) {
    previewView().displayScaleFit();
    return;
  }
  // Two decimals, as the steps read from 100 % (120 %, 144 %, 83 %). Below a few percent two
  // decimals cannot hold a step (2 % × 1.2 rounds back to 2 %): the step is then taken as it is.
  const double scale = previewView().displayScale();
  double next = std::round(scale * factor * 100.0) / 100.0;
  if (factor > 1.0 ? !(next > scale) : !(next < scale)) {
    next = scale * factor;
  }
  previewView().displayScaleChangedFromCommand(next);
}

void DocumentWindow::splitViewDidResizeSubviews(CollapsingSplitView& splitView)
{
  if (&splitView == mainSplitView_) {
    if (MVNodeControllerEditorDelegate* editor = document_->nodeController().nodeEditorView()) {
      editor->nodesChanged();
    }
  }
  if (previewContainer_->parentWidget() != previewPanel_) {
    previewView().resizeView();
  }
}

// ---- Graph commands ----

void DocumentWindow::menuDelete()
{
  MVNodeController& controller = document_->nodeController();
  const std::size_t before = controller.selectedNodesArray().size();
  const bool refused = !controller.removeNodes(selectionLastFirst(controller));
  if (refused && controller.selectedNodesArray().size() == before) {
    FeedbackManager::showNSAlert(std::string("Warning"), std::string("You cannot delete the Artboard node."));
  }
}

void DocumentWindow::duplicate()
{
  MVNodeController& controller = document_->nodeController();
  if (!controller.hasSelectedNodes()) {
    return;
  }
  if (MVNodeControllerEditorDelegate* editor = controller.nodeEditorView()) {
    editor->copy();
    editor->paste();
  }
}

void DocumentWindow::unlinkNode()
{
  document_->nodeController().unlinkSelectedNodes();
}

void DocumentWindow::reverseNodeConnectionsOrder()
{
  for (MVNode* node : selectionLastFirst(document_->nodeController())) {
    node->reverseConnectionOrder();
  }
}

void DocumentWindow::arrangeNodes()
{
  if (MVNodeControllerEditorDelegate* editor = document_->nodeController().nodeEditorView()) {
    editor->arrangeNodeViews();
  }
}

void DocumentWindow::refresh()
{
  document_->refresh();
}

void DocumentWindow::autoRefreshChanged()
{
  MVNodeController& controller = document_->nodeController();
  controller.setAutoRegenerate(!controller.autoRegenerate());
  if (controller.autoRegenerate()) {
    controller.scheduleRegeneration();
  }
  previewView().updateInterface();
}

// ---- Window state ----

bool DocumentWindow::isUsableWindowRect(const pf::Rect& rect)
{
  return rect.width() > 200.0 && rect.height() > 200.0 && rect.isFinite();
}

void DocumentWindow::applyWindowRect(const pf::Rect& rect, QWidget& window)
{
  if (!isUsableWindowRect(rect)) {
    return;
  }
  QRect frame = qRect(rect);
  QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    window.setGeometry(frame);
    return;
  }
  const QRect visible = screen->availableGeometry();
  const QRect onScreen = frame.intersected(visible);
  if (frame.width() <= onScreen.width() && frame.height() <= onScreen.height()) {
    window.setGeometry(frame);
    return;
  }
  frame.setWidth(std::min(frame.width(), visible.width()));
  frame.setHeight(std::min(frame.height(), visible.height()));
  frame.moveCenter(visible.center());
  window.setGeometry(frame);
}

void DocumentWindow::showEvent(QShowEvent* event)
{
  QMainWindow::showEvent(event);
  if (!shownOnce_ && !event->spontaneous()) {
    shownOnce_ = true;
    // A window given a size of its own (a saved frame, by whoever made it) keeps it.
    if (!frameRestored_ && size() == QSize(kUsualWidth, kUsualHeight) &&
        previewContainer_->parentWidget() != previewPanel_) {
      fitToContent();
    }
  }
}

void DocumentWindow::fitToContent()
{
  NodeEditorView* editor = nodeEditorView();
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  const QList<int> mainSizes = mainSplitView_->sizes();
  const QList<int> bottomSizes = bottomSplitView_->sizes();
  if (editor == nullptr || screen == nullptr || mainSizes.size() != 2 || bottomSizes.size() != 2) {
    return;
  }
  // Room around the artboard: what Zoom to Fit leaves (a tenth of it and 10 points).
  const pf::Size artboard = document_->nodeController().artboardSize();
  const double scale = previewView().displayScale();
  const QSize previewWanted(static_cast<int>(std::ceil(artboard.width * scale * 1.1 + 10.0)),
                            static_cast<int>(std::ceil(artboard.height * scale * 1.1 + 10.0)));
  // The boxes from the editor's top-left corner, with a margin beyond the last. A box's size is
  // known whole once its view has laid out its rows: the views of a small graph are made now,
  // before the preview's first image (a few boxes cost that image nothing); a large graph's
  // boxes could not all show anyway, and their views wait for the image.
  constexpr int kBoxesMargin = 16;
  constexpr std::size_t kBoxesMadeAtOnce = 64;
  if (document_->nodeController().nodeArray().size() <= kBoxesMadeAtOnce) {
    editor->layoutPass();
  }
  const QRectF boxes = editor->nodesRect();
  const QPointF origin = editor->visibleOrigin();
  const QSize editorWanted = boxes.isNull() ? QSize(0, 0)
                                            : QSize(static_cast<int>(std::ceil(boxes.right() - origin.x())) + kBoxesMargin,
                                                    static_cast<int>(std::ceil(boxes.bottom() - origin.y())) + kBoxesMargin);
  WindowContentFit::Layout now;
  now.window = size();
  now.editorPane = mainSizes[0];
  now.bottomPane = mainSizes[1];
  now.timelinePane = bottomSizes[0];
  now.previewPane = bottomSizes[1];
  now.editorShown = editor->maximumViewportSize();
  now.previewShown = previewContainer_->scrollArea().maximumViewportSize();
  // The frame the window system adds, where it is known already, is part of what must fit.
  const QSize frameExtra = frameGeometry().size() - size();
  const QRect available = screen->availableGeometry();
  const QRect room(available.topLeft(), available.size() - frameExtra);
  const WindowContentFit::Result fitted =
      WindowContentFit::fit(now, editorWanted, previewWanted, QSize(kUsualWidth, kUsualHeight), room);
  resize(fitted.window);
  if (!available.contains(frameGeometry())) {
    move(available.topLeft());
  }
  mainSplitView_->setSizes({fitted.editorPane, fitted.bottomPane});
  bottomSplitView_->setSizes({fitted.timelinePane, fitted.previewPane});
  if (QLayout* windowLayout = layout()) {
    windowLayout->activate();
  }
  if (!fitted.previewFits) {
    // Part of opening the window, not a step to undo.
    document_->pauseUndoRegistration();
    previewView().displayScaleFit();
    document_->resumeUndoRegistration();
  }
}

pf::PlistValue::Dictionary DocumentWindow::fittedSplitState(const pf::PlistValue::Dictionary& saved,
                                                             const CollapsingSplitView& splitView, int shrunkBy)
{
  const double total = splitView.totalSize();
  const double location = DictionaryValueExtras::doubleValueForKey(saved, "Divider Location");
  if (shrunkBy <= 0 || !(total > 0.0) || !(location > 1.0)) {
    return saved;
  }
  pf::PlistValue::Dictionary fitted = saved;
  DictionaryValueExtras::setDoubleValue(fitted, location * total / (total + shrunkBy), "Divider Location");
  return fitted;
}

void DocumentWindow::storeViewState(MVDocumentViewState& state) const
{
  state.windowFrame = pfRect(geometry());
  state.splitViewPart = mainSplitView_->dividerLocation();
  state.mainSplitView = mainSplitView_->descriptionDictionary();
  state.bottomSplitView = bottomSplitView_->descriptionDictionary();
  state.displaySettings = previewView().displaySettingsDictionary();
  state.previewPanelRect = pfRect(previewPanel_->geometry());
  state.previewPanelOpen = previewPanel_->isVisible();
  if (const NodeEditorView* editor = nodeEditorView()) {
    const QPointF origin = editor->visibleOrigin();
    state.scrollOffset = pf::Point(origin.x(), origin.y());
    std::vector<std::string> stacking = editor->stackingOrderUnlessNodeOrder();
    state.nodeStackingOrder =
        stacking.empty() ? std::nullopt : std::optional<std::vector<std::string>>(std::move(stacking));
  }
}

void DocumentWindow::applyViewState(const MVDocumentViewState& state)
{
  if (state.windowFrame) {
    applyWindowRect(*state.windowFrame, *this);
    frameRestored_ = frameRestored_ || isUsableWindowRect(*state.windowFrame);
  }
  std::optional<pf::PlistValue::Dictionary> displaySettings = state.displaySettings;
  if (state.fromLegacyFile && !displaySettings && (state.repeatOpacity || state.displayScaling)) {
    pf::PlistValue::Dictionary legacy;
    legacy.set("Display Repeat Opacity", state.repeatOpacity.value_or(0.5));
    legacy.set("Display Scaling", state.displayScaling.value_or(1.0));
    // Files of that generation had no switch of their own: any opacity above 0 shows them.
    legacy.set("Show Repetitions", state.repeatOpacity.value_or(0.5) > 0.0);
    legacy.set("Show Selection Outlines", true);
    if (state.previewScrollOffset) {
      legacy.set("Scroll Offset", pf::pointString(*state.previewScrollOffset));
    }
    displaySettings = std::move(legacy);
  }
  if (displaySettings) {
    previewView().loadDisplaySettings(displaySettings);
  }
  // The dividers go where they were in the window's own size. A window not shown yet has not
  // laid out its panes: the split views would place the dividers in their first, smaller size
  // and then stretch both sides when the window shows, moving the dividers off.
  if (QLayout* windowLayout = layout()) {
    windowLayout->activate();
  }
  // A file saved without a window holds empty split view states: nothing to apply. A window
  // saved larger than the screen now allows opens smaller: its dividers keep their share of it
  // (as they do when the window is made smaller), and the split views keep each pane's minimum.
  const std::optional<QSize> savedSize =
      state.windowFrame ? std::optional<QSize>(qRect(*state.windowFrame).size()) : std::nullopt;
  if (state.mainSplitView && !state.mainSplitView->empty()) {
    mainSplitView_->loadDescriptionDictionary(
        fittedSplitState(*state.mainSplitView, *mainSplitView_, savedSize ? savedSize->height() - height() : 0));
  }
  // The bottom split view sits in a pane of the main one, placed by that pane's layout.
  if (QWidget* pane = bottomSplitView_->parentWidget(); pane != nullptr && pane->layout() != nullptr) {
    pane->layout()->activate();
  }
  if (state.bottomSplitView && !state.bottomSplitView->empty()) {
    bottomSplitView_->loadDescriptionDictionary(
        fittedSplitState(*state.bottomSplitView, *bottomSplitView_, savedSize ? savedSize->width() - width() : 0));
  }
  if (state.fromLegacyFile && state.splitViewPart && *state.splitViewPart > 1.0) {
    mainSplitView_->setDividerPosition(*state.splitViewPart);
  }
  // Older files say whether the animation panel shows (it does when they hold animations);
  // newer ones keep it in the bottom split view's state.
  if (state.fromLegacyFile && state.animationPanelOpen) {
    if (*state.animationPanelOpen) {
      openAnimationPanel();
    } else {
      closeAnimationPanel();
    }
  }
  if (state.nodeStackingOrder) {
    if (NodeEditorView* editor = nodeEditorView()) {
      editor->restoreStackingOrder(*state.nodeStackingOrder);
    }
  }
  if (state.scrollOffset) {
    scrollNodeEditorTo(*state.scrollOffset);
  }
  if (state.previewPanelOpen.value_or(false)) {
    MVNodeController& controller = document_->nodeController();
    const bool wasLoading = controller.isLoadingFile();
    controller.setIsLoadingFile(true);
    openPreviewPanel();
    raise();
    controller.setIsLoadingFile(wasLoading);
    if (state.previewPanelRect) {
      applyWindowRect(*state.previewPanelRect, *previewPanel_);
    }
  }
}

void DocumentWindow::scrollNodeEditorTo(pf::Point offset)
{
  if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) {
    return;
  }
  // The editor has its node views and its size only once the window is shown and the pass has
  // ended: the scroll waits for both.
  const QPointF origin(std::clamp(offset.x, -1.0e6, 1.0e6), std::clamp(offset.y, -1.0e6, 1.0e6));
  QTimer::singleShot(0, this, [this, origin] {
    NodeEditorView* editor = nodeEditorView();
    if (editor == nullptr || released_) {
      return;
    }
    if (editor->areDeferredPassesHeld()) {
      heldEditorScroll_ = origin;  // made when the hold ends
      return;
    }
    editor->layoutPass();
    editor->scrollToVisibleOrigin(origin);
  });
}

void DocumentWindow::editorHoldEnded()
{
  NodeEditorView* editor = nodeEditorView();
  if (editor == nullptr || released_ || !heldEditorScroll_) {
    return;
  }
  const QPointF origin = *heldEditorScroll_;
  heldEditorScroll_.reset();
  editor->layoutPass();
  editor->scrollToVisibleOrigin(origin);
}

std::optional<std::vector<std::uint8_t>> DocumentWindow::previewImagePDFData()
{
  return previewView().pdfData();
}

std::vector<std::uint8_t> DocumentWindow::previewImageJPEGData(float compressionFactor)
{
  const QImage& image = previewView().patternImage();
  if (image.isNull()) {
    return {};
  }
  // JPEG has no alpha: flatten onto white.
  QImage flat(image.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  {
    QPainter painter(&flat);
    QImage plain = image;
    plain.setDevicePixelRatio(1.0);
    painter.drawImage(0, 0, plain);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const int quality = static_cast<int>(std::lround(std::clamp(compressionFactor, 0.0F, 1.0F) * 100.0F));
  if (!flat.save(&buffer, "JPEG", quality)) {
    return {};
  }
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void DocumentWindow::setStatusMessage(const std::optional<std::string>& message)
{
  previewView().setStatusMessage(message);
}

double DocumentWindow::previewDisplayScale() const
{
  return previewView().displayScale();
}

pf::PlistValue::Dictionary DocumentWindow::displaySettingsDictionary() const
{
  return previewView().displaySettingsDictionary();
}

void DocumentWindow::loadDisplaySettings(const pf::PlistValue::Dictionary& settings)
{
  previewView().loadDisplaySettings(settings);
  previewView().update();
}

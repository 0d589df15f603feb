#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointF>
#include <QPointer>

#include "MorvNode/Document/MVDocumentWindow.h"
#include "MorvNode/Interface/MVPreviewView.h"
#include "Platform/EndOfPassObserver.h"
#include "Platform/PlistValue.h"
#include "Platform/Point.h"
#include "Platform/Rect.h"
#include "Shared/LockingSplitView/CollapsingSplitViewDelegate.h"

class CollapsingSplitView;
class MVDocument;
class MVDocumentController;
class MVPreviewContainer;
class MVPreviewView;
class MyPreviewPanel;
class NodeEditorView;
class QAction;
class QLabel;
class QMenu;

// The window of one document, and the owner of that document. Two nested collapsing split views
// hold the node editor (top pane of the main split view) and, below it, the timeline (first
// pane of the bottom split view) beside the preview (second pane); the preview can move out
// into a separate floating panel. The window answers the document's window seam (view state,
// preview image, status line) and carries the document's menu commands.
//
// Other parts of the interface plug in here:
// - the node editor and the timeline through a pane factory (setNodeEditorFactory,
//   setTimelineFactory; the application registers them at start-up) or directly with
//   setNodeEditorWidget / setTimelineWidget; a placeholder stands in until then;
// - menu items through fileMenu() (new entries go before fileMenuExportAnchor(), the place of
//   the export commands) or any menu of menuNamed(), from a menu extension registered with
//   addMenuExtension, which runs for every new window once its menus are built.
//
// Closing asks about unsaved changes; the document and its resources go with the window.
class DocumentWindow : public QMainWindow, public MVDocumentWindow, public CollapsingSplitViewDelegate {
  Q_OBJECT

public:
  using PaneFactory = std::function<QWidget*(DocumentWindow& window)>;
  using MenuExtension = std::function<void(DocumentWindow& window)>;

  // The window's size when its content asks for no more and the screen allows it.
  static constexpr int kUsualWidth = 1100;
  static constexpr int kUsualHeight = 760;

  // The window takes the document; `controller` (the application's) outlives it and may be
  // nullptr in tests. Call setUpDocument() once the window exists.
  DocumentWindow(std::unique_ptr<MVDocument> document, MVDocumentController* controller, QWidget* parent = nullptr);
  ~DocumentWindow() override;

  // Builds the document (a file read before, else a new document from the default documents)
  // with the window in place, then marks it clean.
  void setUpDocument();

  MVDocument& document() const { return *document_; }
  MVPreviewView& previewView() const;
  MVPreviewContainer& previewContainer() const { return *previewContainer_; }
  CollapsingSplitView& mainSplitView() const { return *mainSplitView_; }
  CollapsingSplitView& bottomSplitView() const { return *bottomSplitView_; }
  MyPreviewPanel& previewPanel() const { return *previewPanel_; }

  // ---- Slots for the other parts of the interface ----
  static void setNodeEditorFactory(PaneFactory factory);
  static void setTimelineFactory(PaneFactory factory);
  static void addMenuExtension(MenuExtension extension);
  // The window takes the widget; the previous content (or the placeholder) is deleted.
  void setNodeEditorWidget(QWidget* widget);
  void setTimelineWidget(QWidget* widget);
  QWidget* nodeEditorWidget() const;
  // The node editor in the top pane (the pane itself or inside it); nullptr with a placeholder.
  NodeEditorView* nodeEditorView() const;
  QWidget* timelineWidget() const;
  QMenu* fileMenu() const { return fileMenu_; }
  QMenu* editMenu() const { return editMenu_; }
  // A separator in the File menu after Save As and Revert: export commands go before it.
  QAction* fileMenuExportAnchor() const { return exportAnchor_; }
  // "File", "Edit", "View", "Node"; nullptr for another name.
  QMenu* menuNamed(const QString& name) const;

  // ---- Files ----
  // The document's file name, or the untitled name the controller gave it.
  QString displayName() const;
  void setUntitledName(QString name);
  bool isDocumentEdited() const;
  // Commits the edit pending in the focused text field of this window (typed, without Return
  // yet), so that what is saved, exported or asked about includes it.
  void commitEditing();
  // Saves to the document's file, or asks for one; false when nothing was saved (cancelled or
  // failed, which is shown).
  bool save();
  bool saveAs();
  bool saveToPath(const std::string& path);
  // Asks, then reloads the file; an unreadable file leaves the document as it was.
  void revertDocumentToSaved();
  bool canRevert() const;
  // Asks about unsaved changes: true when the window may close (saved or discarded).
  bool askToSaveChanges();
  void markClean();
  // Closes without asking (after askToSaveChanges, or from tests).
  void closeWithoutAsking();

  // ---- Panels ----
  void openAnimationPanel() override;
  void closeAnimationPanel();
  void toggleAnimationPanel();
  void openPreviewPanel();
  void closePreviewPanel();
  void togglePanelPreview();
  void updatePreviewPanelName();
  bool isAnimationContainerShown() const;
  bool isPreviewContainerShown() const;
  // Zoom by a factor: 0 fits, 1.2 zooms in, 1 / 1.2 zooms out.
  void changeZoom(double factor);

  // ---- Graph commands ----
  // The Node menu's add-node items: a node of the class about the middle of the editor's
  // visible area, connected as the editor connects a new node, and selected alone.
  void addNodeFromMenu(const std::string& className);
  void menuDelete();
  void duplicate();
  void unlinkNode();
  void reverseNodeConnectionsOrder();
  void arrangeNodes();
  void refresh();
  void autoRefreshChanged();
  // The document's window commands are enabled by their titles' rule.
  void updateMenuItems();
  // Whether the Edit menu's node commands (Cut, Copy, Paste, Select All, Delete) go to the editor
  // with the keyboard at `focus` (the widget a menu of the bar took it from): they do while the
  // editor or a widget in it has it, and while no widget of this window has it; the editor need
  // not have been clicked first.
  bool editorTakesEditCommands(const NodeEditorView& editor, const QWidget* focus) const;

  // Puts a saved frame on a window, fitted to its screen; frames of 200 or less in either
  // direction are ignored.
  static void applyWindowRect(const pf::Rect& rect, QWidget& window);

  // ---- MVDocumentWindow ----
  void storeViewState(MVDocumentViewState& state) const override;
  void applyViewState(const MVDocumentViewState& state) override;
  // A split view's saved state with its divider moved to the same share of the split view's
  // size now, which is `shrunkBy` pixels smaller than when it was saved (as the window is).
  static pf::PlistValue::Dictionary fittedSplitState(const pf::PlistValue::Dictionary& saved,
                                                     const CollapsingSplitView& splitView, int shrunkBy);
  std::optional<std::vector<std::uint8_t>> previewImagePDFData() override;
  std::vector<std::uint8_t> previewImageJPEGData(float compressionFactor) override;
  void setStatusMessage(const std::optional<std::string>& message) override;
  double previewDisplayScale() const override;
  pf::PlistValue::Dictionary displaySettingsDictionary() const override;
  void loadDisplaySettings(const pf::PlistValue::Dictionary& settings) override;

  // ---- CollapsingSplitViewDelegate ----
  void splitViewDidResizeSubviews(CollapsingSplitView& splitView) override;
  void splitViewDidCollapse(CollapsingSplitView&) override {}
  void splitViewDidExpand(CollapsingSplitView&) override {}

signals:
  void documentClosed(DocumentWindow* window);
  void documentSaved(const QString& path);

protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // The first showing of a window of the usual size whose document brought no frame of its own
  // fits it to its content (fitToContent), before it is on the screen.
  void showEvent(QShowEvent* event) override;

private:
  void buildMenus();
  // A menu of the bar closed with Escape leaves the keyboard with the bar (Qt's keyboard mode):
  // it goes back to the widget that had it when the menu opened.
  void keepKeyboardAcrossMenus();
  void updateTitle();
  void releaseResources();
  QWidget* makePlaceholder(const QString& text);
  // Scrolls the node editor so that `offset` (editor coordinates) is at its top-left corner,
  // once the window is up.
  void scrollNodeEditorTo(pf::Point offset);
  // The editor's deferred passes were held for the first image and now run: a scroll that
  // waited for them is made.
  void editorHoldEnded();
  // Sizes the window to show every box of the editor and the whole artboard in the preview at
  // its zoom, within the available area of its screen; where the screen is too small for the
  // artboard, the preview is zoomed to fit (not an undo step). A frame larger than the area is
  // moved and cut into it.
  void fitToContent();
  // Whether a saved frame is one a window takes (applyWindowRect).
  static bool isUsableWindowRect(const pf::Rect& rect);

  std::unique_ptr<MVDocument> document_;
  MVDocumentController* controller_ = nullptr;  // the application's, outlives this window
  CollapsingSplitView* mainSplitView_ = nullptr;    // central widget
  CollapsingSplitView* bottomSplitView_ = nullptr;  // second pane of the main split view
  MVPreviewContainer* previewContainer_ = nullptr;  // in the bottom split view or the panel
  // Where the preview showed the artboard in the window when it left for the panel: it shows it
  // there again when it comes back.
  std::optional<MVPreviewView::Place> windowPreviewPlace_;
  MyPreviewPanel* previewPanel_ = nullptr;          // child window
  QString untitledName_;
  unsigned long long savedContentState_ = 0;
  bool closing_ = false;
  bool released_ = false;
  bool frameRestored_ = false;  // the document's view state gave the window its frame
  int menusShown_ = 0;  // menus of this window's bar open now
  bool shownOnce_ = false;
  std::optional<QPointF> heldEditorScroll_;  // editor coordinates, while the editor is held
  pf::EndOfPassObserver menuUpdater_;
  QPointer<QWidget> focusBeforeMenu_;  // this window's focus widget when a menu of the bar opened
  QMetaObject::Connection focusWatch_;  // the application's focus changes, while this window lives

  QMenu* fileMenu_ = nullptr;
  QMenu* editMenu_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QMenu* nodeMenu_ = nullptr;
  QAction* exportAnchor_ = nullptr;
  QAction* saveAction_ = nullptr;
  QAction* revertAction_ = nullptr;
  QAction* undoAction_ = nullptr;
  QAction* redoAction_ = nullptr;
  QAction* cutAction_ = nullptr;
  QAction* copyAction_ = nullptr;
  QAction* pasteAction_ = nullptr;
  QAction* selectAllAction_ = nullptr;
  QAction* deleteAction_ = nullptr;
  QAction* duplicateAction_ = nullptr;
  QAction* unlinkAction_ = nullptr;
  QAction* reverseAction_ = nullptr;
  QAction* autoRefreshAction_ = nullptr;
  QAction* animationPanelAction_ = nullptr;
  QAction* previewPanelAction_ = nullptr;
  QAction* showRepetitionsAction_ = nullptr;
  QAction* showOutlinesAction_ = nullptr;
};

#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "MorvNode/Editor/NodeHeaderLook.h"
#include "MorvNode/Inspector/KeptTextLabel.h"
#include "MorvNode/Inspector/MVParameterViewContainer.h"

class MVNode;
class MVParameter;
class MVParameterChangeModeView;
class MVParameterView;
class MVParameterViewAdapter;
class NodeViewEditorView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The box of one node on the editor canvas: a header (icon, type name, title, enabled switch,
// menu button), a warning badge, a selection border and one parameter row per parameter,
// stacked top to bottom. It changes only the node's own display name and enabled flag (through
// the node's setters, which record undo); every other pointer action goes to the canvas.
//
// The node owns a thin adapter (MVNodeViewAdapter) that refers to this widget; the canvas owns
// the widget. remove() ends it. Coordinates are the widget's own (y down, points). Main thread.
class MVNodeView : public QWidget, public MVParameterViewContainer {
  Q_OBJECT

public:
  static constexpr int kHeaderHeight = 32;      // points: rows start here
  static constexpr int kNoHeaderTop = 7;        // points: rows start here without a header
  static constexpr int kBottomMargin = 5;       // points below the last row
  static constexpr int kTitleStripHeight = 30;  // points: a double click here renames
  static constexpr int kHeaderTextX = 31;        // points: where the type name and title start
  static constexpr int kHeaderRightMargin = 6;   // points between the header's texts and the frame

  explicit MVNodeView(QWidget* parent = nullptr);
  ~MVNodeView() override;

  // Not owned: the node owns its view's adapter and outlives its use here.
  MVNode* node() const { return node_; }
  virtual void setNode(MVNode* node);
  NodeViewEditorView* nodeEditorView() const { return editor_; }
  void setNodeEditorView(NodeViewEditorView* editor) { editor_ = editor; }

  // Builds the header and the rows once, after setNode() and setNodeEditorView().
  virtual void initInterface();
  // A box that lies mostly under others is made without its rows, before initInterface(): its
  // header over its plain body, at the size the canvas keeps for it (the kind's measured shape),
  // so that a stack of thousands costs a header each. showRows() builds them once enough of the
  // box shows; until then the canvas places its sockets from the kept shape. Such a box draws
  // its header itself (NodeHeaderLook) and gets the header's widgets with its rows, or as soon
  // as the pointer comes over it; a click or a tool tip there does what the widget's would.
  void setRowsDeferred(bool deferred) { rowsDeferred_ = deferred; }
  bool hasDeferredRows() const { return rowsDeferred_; }
  void showRows();
  // Creates rows for parameters that have none, then stacks them. A hidden parameter gets its
  // row when it is first shown.
  void initParameterInterface();
  virtual void updateHeaderInterface();
  void updateInterfaceEnabledState();
  void updateInterfaceSelectionState();
  void updateInterfaceWarningsState();
  // Restacks the rows and fits the height, and the width: the class's (a simple math box's
  // follows its expression), widened where a row or the class's name needs more.
  virtual void sortParameterViews();
  // The box's width in points: the class's, except for a simple math box, which is 80 wide for
  // an expression shorter than 5 characters and 100 for one shorter than 8.
  static int nodeViewWidth(const MVNode& node);
  // Whether the box is as wide as its class says, whatever the node holds (all but a headless
  // mini math box, whose width follows its expression).
  static bool hasDefaultWidth(const MVNode& node);
  // After a "needs layout" mark: restack and refresh every state.
  virtual void layoutNode();
  void refreshGraphicsPreviews();
  // Hides the view (it no longer counts on the canvas) and forgets the node; the widget is deleted soon after.
  void remove();
  bool isRemoved() const { return removed_; }
  // Starts editing the title (nodes that can be renamed).
  void menuRename();
  // Ends title editing: a changed name is set on the node with an undo step.
  void finishRename();
  // Commits what was typed into the box's own text and not committed yet (before the document
  // is saved or closed). The title commits through its field; boxes with a text of their own
  // (a note) override this.
  virtual void commitPendingEdit() {}
  std::string description() const;

  // Where a drag of the selection started (canvas coordinates); kept for the canvas.
  QPoint dragStartOrigin() const { return dragStartOrigin_; }
  void setDragStartOrigin(QPoint origin) { dragStartOrigin_ = origin; }

  // The fill of a box, plain or showing its warnings, in the current appearance.
  static QColor backgroundColor(bool showsWarnings);

  // The header's widgets: none while the box draws its header itself (hasHeaderWidgets).
  bool hasHeaderWidgets() const { return titleLabel_ != nullptr; }
  QLabel* titleLabel() const { return titleLabel_; }
  QLineEdit* titleEditingField() const { return titleEditingField_; }
  QCheckBox* enabledButton() const { return enabledButton_; }
  QToolButton* warningButton() const { return warningButton_; }  // nullptr until a first warning
  bool isShowingSelection() const { return showsSelection_; }

  // The box's keyboard loop: the fields of its shown rows, in row order and within a row as the
  // row lists them (a pair's X before its Y), those that can take the keyboard now. Tab goes
  // from the last back to the first, Shift+Tab the other way.
  std::vector<QWidget*> keyLoop() const;

  // MVParameterViewContainer
  void rowNeedsLayout() override;
  void rowMouseEvent(MVParameterView* row, QMouseEvent* event) override;
  bool isDraggingConnection() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  // The header's parts follow the width.
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // The pointer over a box that draws its header itself gives it the header's widgets.
  void enterEvent(QEnterEvent* event) override;
  // Tab and Shift+Tab inside the box follow its keyboard loop (keyLoop) and never leave the box;
  // a box without a field that takes the keyboard passes them on.
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Asks for the node's layout pass (through its adapter), or lays out at once without one.
  void requestLayout();
  // Places the header's parts for the current width: the switch and the menu button at the
  // right end of the type name's line, the title below them over the strip's width. Boxes
  // whose header is laid out otherwise (a note) override it.
  virtual void placeHeader();
  // Whether the box covers what lies under it: its look fills its rounded outline with opaque
  // colours. Such a box tells the toolkit so (an opaque widget, masked to its outline), which
  // then paints nothing of what the box hides: boxes stacked close together (as pastes stack
  // them) would otherwise each paint whole, and a repaint of the canvas cost the sum of their
  // areas instead of the area shown. A note lets what lies under it show.
  virtual bool coversWhatLiesUnder() const { return true; }
  QLabel* iconView() const { return iconView_; }
  QLabel* typeLabel() const { return typeLabel_; }
  QToolButton* menuButton() const { return menuButton_; }

private:
  // The opaque attribute and the outline's mask, for the current size (coversWhatLiesUnder).
  void updateCoveredShape();
  // The fields of the box's rows in row order; with `shownOnly`, those that can take the
  // keyboard now.
  std::vector<QWidget*> rowKeyViews(bool shownOnly) const;
  // Orders the toolkit's focus chain of the box's fields as keyLoop() orders them.
  void orderFocusChain();
  // Makes `changeModeRow` the row of the node's "Selection Mode" too, dropping its own row.
  void presentSelectionModeIn(MVParameterChangeModeView* changeModeRow);
  void buildHeader();
  void buildWarningBadge();
  // Gives a box that draws its header itself the header's widgets, shown as its state says.
  void ensureHeaderWidgets();
  // Without the header's widgets: a left press on where the switch or the menu button is drawn
  // is theirs (the widgets are made for it); whether it was.
  bool pressDrawnHeaderButton(QMouseEvent* event);
  // A box without its rows takes the size the canvas keeps for its kind.
  void fitDeferredRowsSize();
  // The least width (points) at which the title shows the class's name whole; 0 without a header.
  int titleNeededWidth() const;
  // Whether the parameter's row must be there now.
  static bool needsRow(const MVParameter& parameter);
  // Places the parameter's new row in this box, builds and refreshes it.
  void buildRow(MVParameterView& row, MVParameter& parameter);
  static void logMissingRow(const MVParameter& parameter);
  // Gives a parameter whose row was left out its row now.
  void makeDeferredRow(MVParameter& parameter, MVParameterViewAdapter& adapter);
  // A name the header cannot show whole gets its whole text as its tool tip (the labels let the
  // pointer through to the box, which shows it); a name shown whole has none.
  void updateHeaderToolTips();
  void menuButtonPressed();
  // `source` is this view or one of its descendants: the widget whose coordinates the event has.
  void forwardMouseEvent(QWidget* source, QMouseEvent* event);

  MVNode* node_ = nullptr;  // owns this view's adapter; cleared when it goes
  NodeViewEditorView* editor_ = nullptr;  // the canvas, parent of this view, outlives it
  QLabel* iconView_ = nullptr;
  KeptTextLabel* typeLabel_ = nullptr;
  KeptTextLabel* titleLabel_ = nullptr;
  QCheckBox* enabledButton_ = nullptr;
  QToolButton* menuButton_ = nullptr;
  QToolButton* warningButton_ = nullptr;
  QLineEdit* titleEditingField_ = nullptr;  // only while the title is edited
  QPoint dragStartOrigin_;
  bool showsSelection_ = false;
  bool showsWarnings_ = false;
  // What the drawn header (no header widgets) showed when last marked for a paint.
  std::string drawnTitle_;
  std::optional<bool> drawnEnabled_;
  bool interfaceMade_ = false;  // by initInterface
  bool removed_ = false;
  bool rowsDeferred_ = false;  // see setRowsDeferred
  bool switchPressed_ = false;  // a press on the drawn switch, which its release toggles
  NodeHeaderLook headerLook_;  // draws the header while it has no widgets
};

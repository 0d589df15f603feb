#include "MorvNode/Editor/MVNodeView.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QToolButton>
#include <QToolTip>

#include "MorvNode/Editor/MVNodeViewAdapter.h"
#include "MorvNode/Editor/NodeEditorIcons.h"
#include "MorvNode/Editor/NodeViewEditorView.h"
#include "MorvNode/Inspector/KeptCheckBox.h"
#include "MorvNode/Inspector/KeptLook.h"
#include "MorvNode/Inspector/KeptTextLabel.h"
#include "MorvNode/Inspector/KeptToolButton.h"
#include "MorvNode/Inspector/MVParameterChangeModeView.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Inspector/MVParameterViewAdapter.h"
#include "MorvNode/Interface/HoverImageButton.h"
#include "MorvNode/Interface/MVAppearance.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVInterfaceFactories.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValueExpression.h"
#include "Platform/GeometryStrings.h"
#include "Platform/PlistValue.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

constexpr int kCornerRadius = 5;  // points

}  // namespace

MVNodeView::MVNodeView(QWidget* parent)
  : QWidget(parent)
{
  setMouseTracking(true);
  resize(140, 100);
}

MVNodeView::~MVNodeView() = default;

void MVNodeView::setNode(MVNode* node)
{
  node_ = node;
}

void MVNodeView::initInterface()
{
  if (node_ == nullptr) {
    FeedbackManager::log("Error, MVNodeView initInterface with no node assigned for the view");
    return;
  }
  resize(nodeViewWidth(*node_), height());
  interfaceMade_ = true;
  if (!rowsDeferred_) {
    buildHeader();  // a box made without its rows draws its header until it needs the widgets
  }
  updateHeaderInterface();
  if (rowsDeferred_) {
    fitDeferredRowsSize();
  } else {
    initParameterInterface();
  }
  updateInterfaceEnabledState();
  updateInterfaceSelectionState();
  updateInterfaceWarningsState();
}

void MVNodeView::showRows()
{
  if (!rowsDeferred_ || node_ == nullptr || removed_) {
    return;
  }
  rowsDeferred_ = false;
  ensureHeaderWidgets();
  initParameterInterface();
  updateInterfaceEnabledState();
  if (warningButton_ != nullptr) {
    warningButton_->raise();  // above every row
  }
}

void MVNodeView::fitDeferredRowsSize()
{
  if (editor_ == nullptr || node_ == nullptr) {
    return;
  }
  const pf::Size kept = editor_->keptFrameSize(*node_);
  const QSize size(static_cast<int>(std::lround(kept.width)), static_cast<int>(std::lround(kept.height)));
  if (size.isValid() && size != this->size()) {
    resize(size);
    update();
    if (parentWidget() != nullptr) {
      editor_->nodeMoved(*node_);  // its sockets moved with its edges
    }
  }
}

void MVNodeView::buildHeader()
{
  iconView_ = new QLabel(this);
  iconView_->setAttribute(Qt::WA_TransparentForMouseEvents);

  typeLabel_ = new KeptTextLabel(this);
  typeLabel_->setElideMode(Qt::ElideRight);
  typeLabel_->setFont(NodeHeaderLook::typeFont());
  typeLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  MVAppearance::setTextColor(typeLabel_, "NodeParameterLabel");

  titleLabel_ = new KeptTextLabel(this);
  titleLabel_->setElideMode(Qt::ElideRight);
  titleLabel_->setFont(NodeHeaderLook::titleFont());
  titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  MVAppearance::setTextColor(titleLabel_, "NodeTitle");

  enabledButton_ = new KeptCheckBox(this);
  enabledButton_->setToolTip(tr("Enable or disable the node"));
  enabledButton_->setFocusPolicy(Qt::NoFocus);
  connect(enabledButton_, &QCheckBox::clicked, this, [this](bool checked) {
    if (node_ != nullptr) {
      node_->setEnabled(checked);
    }
  });

  menuButton_ = new KeptToolButton(this);
  menuButton_->setAutoRaise(true);
  menuButton_->setFocusPolicy(Qt::NoFocus);
  MVAppearance::follow(menuButton_, "icon", [button = menuButton_] {
    button->setIcon(QIcon(MVInterfaceAssets::image("NodeMenu", 12)));
  });
  menuButton_->setToolTip(tr("Node menu"));
  connect(menuButton_, &QToolButton::pressed, this, [this] { menuButtonPressed(); });
  if (warningButton_ != nullptr) {
    warningButton_->raise();  // above the header
  }
  placeHeader();
}

void MVNodeView::buildWarningBadge()
{
  // The warnings badge glows in the warning colour while the pointer is over it.
  auto* warningBadge = new HoverImageButton(this);
  MVAppearance::follow(warningBadge, "icon", [warningBadge] {
    const QColor warningColor = MVInterfaceAssets::color("WarningColor");
    warningBadge->setImage(MVInterfaceAssets::image("WarningBadge", 14, warningColor).toImage());
    warningBadge->setHighlightColor(warningColor);
  });
  warningButton_ = warningBadge;
  warningButton_->resize(18, 18);
  warningButton_->setFocusPolicy(Qt::NoFocus);
  warningButton_->hide();
  connect(warningButton_, &QToolButton::clicked, this, [this] {
    if (editor_ != nullptr && node_ != nullptr) {
      editor_->showWarningsForNode(node_);
    }
  });
}

void MVNodeView::ensureHeaderWidgets()
{
  if (titleLabel_ != nullptr || node_ == nullptr || removed_) {
    return;
  }
  buildHeader();
  // Made after the box may have been shown: shown here, then hidden as the node says.
  for (QWidget* part : {static_cast<QWidget*>(iconView_), static_cast<QWidget*>(typeLabel_),
                        static_cast<QWidget*>(titleLabel_), static_cast<QWidget*>(enabledButton_),
                        static_cast<QWidget*>(menuButton_)}) {
    part->show();
  }
  updateHeaderInterface();
  updateInterfaceEnabledState();
  update();  // the drawn header goes
}

void MVNodeView::placeHeader()
{
  if (titleLabel_ == nullptr) {
    return;
  }
  const NodeHeaderLook::Parts parts =
    NodeHeaderLook::place(width(), !enabledButton_->isHidden(), !menuButton_->isHidden());
  iconView_->setGeometry(parts.icon);
  enabledButton_->setGeometry(parts.enabledSwitch);
  menuButton_->setGeometry(parts.menu);
  typeLabel_->setGeometry(parts.type);
  titleLabel_->setGeometry(parts.title);
  updateHeaderToolTips();
}

void MVNodeView::updateHeaderToolTips()
{
  for (KeptTextLabel* label : {typeLabel_, titleLabel_}) {
    const bool cut = label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width();
    const QString toolTip = cut ? label->text() : QString();
    if (label->toolTip() != toolTip) {
      label->setToolTip(toolTip);
    }
  }
}

void MVNodeView::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  if (event->oldSize().width() != width()) {
    placeHeader();
  }
  updateCoveredShape();
}

void MVNodeView::updateCoveredShape()
{
  if (!coversWhatLiesUnder()) {
    return;
  }
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Every pixel the look paints any of: the rounded outline (inset by half a point) with its
  // one-point pen reaches a circle of kCornerRadius + 0.5 about each corner arc's centre. The box
  // paints these pixels itself (paintEvent), the corners' edge pixels blended as the outline
  // covers them; the toolkit paints what lies under the pixels outside, which the look never
  // touches.
  const int w = width();
  const int h = height();
  const double inner = kCornerRadius + 0.5;  // the corner arcs' centres, from the edges
  const double outer = kCornerRadius + 0.5;  // the pen's outer edge about those centres
  QRegion shape(0, kCornerRadius, w, std::max(0, h - 2 * kCornerRadius));
  for (int row = 0; row < kCornerRadius && 2 * row < h; ++row) {
    const double dy = std::max(0.0, inner - (row + 1));  // from the centre to the row's nearest edge
    const double reach = std::sqrt(std::max(0.0, outer * outer - dy * dy));
    // The first column whose right edge passes the circle's left end.
    const int inset = std::max(0, static_cast<int>(std::floor(inner - reach)));
    if (w - 2 * inset <= 0) {
      continue;
    }
    shape += QRect(inset, row, w - 2 * inset, 1);
    shape += QRect(inset, h - 1 - row, w - 2 * inset, 1);
  }
  if (mask() != shape) {
    setMask(shape);
  }
}

void MVNodeView::updateHeaderInterface()
{
  if (node_ == nullptr) {
    return;
  }
  if (titleLabel_ == nullptr) {
    // Drawn from the node at the next paint; marked only when the title changed (each box
    // takes its layout again when it is selected, and a box marked by itself costs a window
    // a look at every box above it).
    if (drawnTitle_ != node_->displayName()) {
      drawnTitle_ = node_->displayName();
      update();
    }
    return;
  }
  if (!node_->hasNodeHeader()) {
    for (QWidget* part : {static_cast<QWidget*>(enabledButton_), static_cast<QWidget*>(iconView_),
                          static_cast<QWidget*>(typeLabel_), static_cast<QWidget*>(titleLabel_),
                          static_cast<QWidget*>(menuButton_)}) {
      part->hide();
    }
    return;
  }
  const bool buttonsChanged =
    enabledButton_->isHidden() == node_->canDisable() || menuButton_->isHidden() == node_->hasNodeMenuButton();
  enabledButton_->setHidden(!node_->canDisable());
  menuButton_->setHidden(!node_->hasNodeMenuButton());
  if (!node_->iconName().empty() && iconView_->pixmap().isNull()) {
    iconView_->setPixmap(NodeEditorIcons::nodeIcon(node_->className(), node_->iconName(), 18));
  }
  const QString type = QString::fromStdString(node_->nodeClass().displayTypeName);
  const QString title = QString::fromStdString(node_->displayName());
  const bool textChanged = titleLabel_->text() != title || typeLabel_->text() != type;
  if (typeLabel_->text() != type) {
    typeLabel_->setText(type);
  }
  if (titleLabel_->text() != title) {
    titleLabel_->setText(title);
  }
  if (buttonsChanged) {
    placeHeader();
  } else if (textChanged) {
    updateHeaderToolTips();
  }
}

bool MVNodeView::needsRow(const MVParameter& parameter)
{
  // A hidden row takes no room and shows nothing; its sockets are off, so no wire ends there.
  return !parameter.layoutHidden();
}

void MVNodeView::buildRow(MVParameterView& row, MVParameter& parameter)
{
  row.setParent(this);
  row.setGeometry(0, 0, width(), 100);
  row.setParameter(&parameter);
  row.initInterface();
  row.updateInterface();
  row.setHidden(parameter.layoutHidden());
}

void MVNodeView::initParameterInterface()
{
  if (node_ == nullptr || node_->parameters().empty() || rowsDeferred_) {
    return;
  }
  MVParameterChangeModeView* changeModeRow = nullptr;  // the last one made here
  for (const auto& parameter : node_->parameters()) {
    MVParameterView* row = MVParameterView::rowOf(*parameter);
    if (row == nullptr && parameter->parameterView() == nullptr) {
      if (changeModeRow != nullptr && parameter->name() == "Selection Mode") {
        continue;  // presented by the change-mode row, below
      }
      if (!needsRow(*parameter)) {
        // Most boxes hide many of their rows (those another choice of theirs shows): such a
        // row is made when its parameter first needs one.
        MVParameter* deferred = parameter.get();
        parameter->setParameterView(std::make_unique<MVParameterViewAdapter>(
          [box = QPointer<MVNodeView>(this), deferred](MVParameterViewAdapter& adapter) {
            if (box != nullptr && !box->removed_ && box->node_ == deferred->node() && needsRow(*deferred)) {
              box->makeDeferredRow(*deferred, adapter);
            }
          }));
        continue;
      }
      parameter->setParameterView(MVInterfaceFactories::shared().makeParameterView(*parameter));
      row = MVParameterView::rowOf(*parameter);
      if (row == nullptr) {
        logMissingRow(*parameter);
        parameter->setParameterView(nullptr);
        continue;
      }
      buildRow(*row, *parameter);
    }
    if (row == nullptr) {
      continue;
    }
    if (auto* changeMode = dynamic_cast<MVParameterChangeModeView*>(row)) {
      changeModeRow = changeMode;  // also one made later, when its parameter was first shown
    }
  }
  if (changeModeRow != nullptr) {
    presentSelectionModeIn(changeModeRow);
  }
  orderFocusChain();
  if (warningButton_ != nullptr) {
    warningButton_->raise();
  }
  sortParameterViews();
}

std::vector<QWidget*> MVNodeView::rowKeyViews(bool shownOnly) const
{
  std::vector<QWidget*> fields;
  if (node_ == nullptr) {
    return fields;
  }
  std::vector<const MVParameterView*> listed;  // a row presenting two parameters is listed once
  for (const auto& parameter : node_->parameters()) {
    const MVParameterView* row = MVParameterView::rowOf(*parameter);
    if (row == nullptr || row->parentWidget() != this ||
        std::find(listed.begin(), listed.end(), row) != listed.end()) {
      continue;
    }
    listed.push_back(row);
    if (shownOnly && row->isHidden()) {
      continue;
    }
    for (QWidget* field : row->keyViews()) {
      if (shownOnly && (!field->isVisibleTo(this) || !field->isEnabled() || !(field->focusPolicy() & Qt::TabFocus))) {
        continue;
      }
      fields.push_back(field);
    }
  }
  return fields;
}

std::vector<QWidget*> MVNodeView::keyLoop() const
{
  return rowKeyViews(true);
}

void MVNodeView::orderFocusChain()
{
  // The toolkit's chain moves only the widget it is given, never the partner that followed it
  // (a pair's Y stays where it was when its X moves): every field is placed after the one before
  // it, one by one. Tab itself follows keyLoop(); the chain serves what walks it otherwise.
  QWidget* previous = nullptr;
  for (QWidget* field : rowKeyViews(false)) {
    if (previous != nullptr) {
      QWidget::setTabOrder(previous, field);
    }
    previous = field;
  }
}

bool MVNodeView::focusNextPrevChild(bool next)
{
  // A box being hidden (removed, scrolled far away) hands the keyboard on as the toolkit does.
  if (removed_ || !isVisible()) {
    return QWidget::focusNextPrevChild(next);
  }
  const std::vector<QWidget*> loop = keyLoop();
  QWidget* focus = QApplication::focusWidget();
  if (loop.empty() || focus == nullptr || !isAncestorOf(focus)) {
    return QWidget::focusNextPrevChild(next);
  }
  QWidget* target = nullptr;
  const auto at = std::find(loop.begin(), loop.end(), focus);
  if (at != loop.end()) {
    const auto index = static_cast<std::size_t>(at - loop.begin());
    target = loop[(index + (next ? 1 : loop.size() - 1)) % loop.size()];
  } else {
    // From another control of the box (a check box, a pop-up): the first field of its row or a
    // later one, or the last field of a row before it; around the loop when there is none.
    const QWidget* focusRow = focus;
    while (focusRow->parentWidget() != this) {
      focusRow = focusRow->parentWidget();
    }
    const auto rowIndex = [this](const QWidget* row) {
      std::size_t index = 0;
      for (const auto& parameter : node_->parameters()) {
        if (MVParameterView::rowOf(*parameter) == row) {
          return index;
        }
        ++index;
      }
      return index;
    };
    const std::size_t from = rowIndex(focusRow);
    if (next) {
      const auto after = std::find_if(loop.begin(), loop.end(),
                                      [&](QWidget* field) { return rowIndex(field->parentWidget()) >= from; });
      target = after != loop.end() ? *after : loop.front();
    } else {
      const auto before = std::find_if(loop.rbegin(), loop.rend(),
                                       [&](QWidget* field) { return rowIndex(field->parentWidget()) < from; });
      target = before != loop.rend() ? *before : loop.back();
    }
  }
  target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void MVNodeView::presentSelectionModeIn(MVParameterChangeModeView* changeModeRow)
{
  // The node's "Selection Mode" has no row of its own: its pop-up is the change-mode row's, so
  // that one control shows it and follows every change of it, undo included.
  MVParameterIndex* selectionMode = node_->indexParameterNamed("Selection Mode");
  if (selectionMode == nullptr) {
    return;
  }
  MVParameterView* ownRow = MVParameterView::rowOf(*selectionMode);
  if (ownRow == changeModeRow) {
    return;
  }
  selectionMode->setParameterView(std::make_unique<MVParameterViewAdapter>(
    changeModeRow, MVParameterViewAdapter::Presents::AnotherParameter));
  delete ownRow;
  changeModeRow->setSelectionModeParameter(selectionMode);
  changeModeRow->initSelectionModeInterface();
  changeModeRow->updateInterface();
}

void MVNodeView::logMissingRow(const MVParameter& parameter)
{
  FeedbackManager::log("Error, MVNodeView initParameterInterface failed to create parameterView for parameter %@",
                       parameter.description());
}

void MVNodeView::makeDeferredRow(MVParameter& parameter, MVParameterViewAdapter& adapter)
{
  // The row of the parameter's kind, taken from the adapter it comes with: the parameter keeps
  // the adapter it has.
  std::unique_ptr<MVParameterInterfaceDelegate> made = MVInterfaceFactories::shared().makeParameterView(parameter);
  auto* madeAdapter = dynamic_cast<MVParameterViewAdapter*>(made.get());
  MVParameterView* row = madeAdapter != nullptr ? madeAdapter->takeView() : nullptr;
  if (row == nullptr) {
    logMissingRow(parameter);
    adapter.setView(nullptr);
    return;
  }
  adapter.setView(row);
  buildRow(*row, parameter);
  // Into the tab chain, under the warning badge, and stacked with the others.
  initParameterInterface();
}

void MVNodeView::sortParameterViews()
{
  if (node_ == nullptr) {
    return;
  }
  if (rowsDeferred_) {
    fitDeferredRowsSize();
    return;
  }
  int y = node_->hasNodeHeader() ? kHeaderHeight : kNoHeaderTop;
  // A simple math box fits its expression, and a box whose rows cannot show their content
  // whole at its class's width is as wide as its widest row needs; outputs move with its right
  // edge.
  int newWidth = std::max(nodeViewWidth(*node_), titleNeededWidth());
  for (const auto& parameter : node_->parameters()) {
    const MVParameterView* row = MVParameterView::rowOf(*parameter);
    if (row != nullptr && !row->isHidden()) {
      newWidth = std::max(newWidth, row->neededWidth());
    }
  }
  bool connectionsMoved = newWidth != width();
  if (newWidth != width()) {
    resize(newWidth, height());
  }
  std::vector<const MVParameterView*> placed;  // a row presenting two parameters is placed once
  for (const auto& parameter : node_->parameters()) {
    MVParameterView* row = MVParameterView::rowOf(*parameter);
    if (row == nullptr || std::find(placed.begin(), placed.end(), row) != placed.end()) {
      continue;
    }
    placed.push_back(row);
    if (row->isHidden()) {
      row->move(0, y);
      continue;
    }
    y += row->layoutSpaceAbove();
    if (row->y() != y) {
      if (parameter->hasConnectedInput() || parameter->hasConnectedOutput()) {
        connectionsMoved = true;
      }
      row->move(0, y);
    }
    if (row->width() != width()) {
      row->resize(width(), row->height());
      connectionsMoved = connectionsMoved || parameter->hasConnectedOutput();
    }
    y += row->height() + row->layoutSpaceBelow();
  }
  const int height = y + kBottomMargin;
  if (!connectionsMoved && height == this->height()) {
    return;
  }
  resize(width(), height);
  update();
  // Only this box's sockets moved: its own connections' ends are placed again, and the canvas
  // takes its new frame (the scrollable size, the boxes it may hide). A pass over every node and
  // connection instead cost each view made at thousands of wires a look-up of every wire's ends.
  if (editor_ != nullptr) {
    editor_->nodeMoved(*node_);
  }
}

int MVNodeView::titleNeededWidth() const
{
  if (node_ == nullptr || !node_->hasNodeHeader()) {
    return 0;
  }
  // The class's own name, in the title's font: every box of a class is as wide as the others,
  // whatever it was renamed to (a longer name is cut, and shown whole as a tool tip).
  const QString name = QString::fromStdString(node_->nodeClass().displayName);
  const QFont font = titleLabel_ != nullptr ? titleLabel_->font() : NodeHeaderLook::titleFont().resolve(this->font());
  const int advance = static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(name)));
  const QMargins margins = titleLabel_ != nullptr ? titleLabel_->contentsMargins() : QMargins();
  return kHeaderTextX + margins.left() + advance + margins.right() + kHeaderRightMargin;
}

bool MVNodeView::hasDefaultWidth(const MVNode& node)
{
  return node.hasNodeHeader() || node.className() != "ValueMiniMathNode";
}

int MVNodeView::nodeViewWidth(const MVNode& node)
{
  const int defaultWidth = static_cast<int>(node.nodeClass().nodeViewDefaultWidth);
  if (hasDefaultWidth(node)) {
    return defaultWidth;
  }
  const auto* expression = dynamic_cast<const MVParameterValueExpression*>(node.parameterNamed("Value"));
  if (expression == nullptr) {
    return defaultWidth;
  }
  // Characters as the text field counts them (UTF-16 units).
  const qsizetype length = QString::fromStdString(expression->expressionString()).size();
  return length < 5 ? 80 : length < 8 ? 100 : defaultWidth;
}

void MVNodeView::layoutNode()
{
  if (node_ == nullptr) {
    return;
  }
  sortParameterViews();
  if (node_->canRename()) {
    updateHeaderInterface();
  }
  updateInterfaceEnabledState();
  updateInterfaceSelectionState();
  updateInterfaceWarningsState();
}

void MVNodeView::updateInterfaceEnabledState()
{
  if (node_ == nullptr || !interfaceMade_) {
    return;
  }
  if (enabledButton_ != nullptr) {
    enabledButton_->setChecked(node_->enabled());
  } else if (node_->canDisable() && drawnEnabled_ != node_->enabled()) {
    drawnEnabled_ = node_->enabled();
    update();  // the drawn switch follows
  }
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
  if (node_->enabled() && effect != nullptr) {
    setGraphicsEffect(nullptr);
  } else if (!node_->enabled() && effect == nullptr) {
    auto* half = new QGraphicsOpacityEffect(this);
    half->setOpacity(0.5);
    setGraphicsEffect(half);
  }
}

void MVNodeView::updateInterfaceSelectionState()
{
  if (node_ == nullptr || node_->selected() == showsSelection_) {
    return;
  }
  showsSelection_ = node_->selected();
  // Through the canvas: a select-all marks thousands of boxes at once. A box with a window of
  // its own is not painted with the canvas.
  if (editor_ != nullptr && internalWinId() == 0) {
    editor_->repaintCanvasArea(geometry());
  } else {
    update();
  }
}

void MVNodeView::updateInterfaceWarningsState()
{
  if (node_ == nullptr || !interfaceMade_) {
    return;
  }
  const auto& warnings = node_->warningMessages();
  const bool shows = !warnings.empty();
  if (shows != showsWarnings_) {
    showsWarnings_ = shows;
    update();
  }
  if (shows && warningButton_ == nullptr) {
    // Made with the first warning: thousands of boxes without one need no badge widget.
    buildWarningBadge();
    warningButton_->raise();  // above every row
  }
  if (warningButton_ == nullptr) {
    return;
  }
  warningButton_->setVisible(shows);
  if (shows) {
    warningButton_->setToolTip(QString::fromStdString(
      warnings.size() == 1 ? warnings.front()
                           : pf::format("%ld warnings, click for more details", static_cast<long>(warnings.size()))));
    // On the box's corner, inside it: a child widget is cut at its parent's edge, and a badge
    // hanging over the corner showed as a clipped triangle.
    warningButton_->move(0, 0);
  }
}

void MVNodeView::refreshGraphicsPreviews()
{
  if (node_ == nullptr) {
    return;
  }
  for (const auto& parameter : node_->parameters()) {
    if (parameter->hasPreview() && parameter->parameterView() != nullptr) {
      parameter->parameterView()->setNeedsLayout();
    }
  }
}

void MVNodeView::remove()
{
  if (removed_) {
    return;
  }
  removed_ = true;
  node_ = nullptr;
  // Hidden, it takes no part in drawing or hit tests; it stays the canvas's child until it is
  // deleted, since leaving the window walks the window's whole focus chain (which made dropping
  // the views of a scrolled-away area quadratic).
  hide();
  deleteLater();  // this may run inside one of the view's own handlers
}

void MVNodeView::menuRename()
{
  ensureHeaderWidgets();
  if (node_ == nullptr || !node_->canRename() || titleLabel_ == nullptr) {
    return;
  }
  if (titleEditingField_ == nullptr) {
    const QRect title = titleLabel_->geometry();
    titleEditingField_ = new QLineEdit(this);
    titleEditingField_->setGeometry(title.x() - 2, title.y() - 2, std::max(20, width() - title.x() - 2),
                                    title.height() + 6);
    titleEditingField_->setFont(titleLabel_->font());
    titleEditingField_->setText(QString::fromStdString(node_->displayName()));
    titleEditingField_->selectAll();
    titleEditingField_->installEventFilter(this);
    connect(titleEditingField_, &QLineEdit::editingFinished, this, [this] { finishRename(); });
    titleEditingField_->show();
    titleLabel_->hide();
  }
  titleEditingField_->setFocus(Qt::OtherFocusReason);
}

void MVNodeView::finishRename()
{
  if (titleEditingField_ == nullptr) {
    return;
  }
  QLineEdit* field = titleEditingField_;
  titleEditingField_ = nullptr;  // editingFinished may come again while the field goes
  const std::string text = field->text().toStdString();
  if (node_ != nullptr && text != node_->displayName()) {
    node_->registerUndoProperty("displayName", pf::PlistValue(node_->displayName()));
    node_->setDisplayName(text);
    updateHeaderInterface();
  }
  field->hide();
  field->deleteLater();
  titleLabel_->show();
}

bool MVNodeView::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == titleEditingField_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    titleEditingField_->setText(QString::fromStdString(node_ != nullptr ? node_->displayName() : std::string()));
    finishRename();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

std::string MVNodeView::description() const
{
  const QRect frame = geometry();
  return pf::format("<%@ for node %@ (%@)>", metaObject()->className(),
                    node_ != nullptr ? node_->description() : std::string("(null)"),
                    pf::rectString(pf::Rect(frame.x(), frame.y(), frame.width(), frame.height())));
}

void MVNodeView::rowNeedsLayout()
{
  requestLayout();
}

void MVNodeView::requestLayout()
{
  if (node_ != nullptr && node_->nodeView() != nullptr) {
    node_->nodeView()->setNeedsLayout();
  } else {
    sortParameterViews();
  }
}

void MVNodeView::rowMouseEvent(MVParameterView* row, QMouseEvent* event)
{
  // The event's position is the row's own: the canvas maps it from the row.
  forwardMouseEvent(row != nullptr ? static_cast<QWidget*>(row) : this, event);
}

bool MVNodeView::event(QEvent* event)
{
  // A title or type name cut short shows whole in a tool tip over it.
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (titleLabel_ == nullptr && node_ != nullptr && node_->hasNodeHeader()) {
      // Over a drawn header: the widgets it stands for answer, made now.
      ensureHeaderWidgets();
      for (const QWidget* button : {static_cast<QWidget*>(enabledButton_), static_cast<QWidget*>(menuButton_)}) {
        if (button != nullptr && !button->isHidden() && button->geometry().contains(help->pos())) {
          QToolTip::showText(help->globalPos(), button->toolTip(), this, button->geometry());
          return true;
        }
      }
    }
    for (const KeptTextLabel* label : {titleLabel_, typeLabel_}) {
      if (label != nullptr && label->isVisible() && label->geometry().contains(help->pos()) &&
          !label->toolTip().isEmpty()) {
        QToolTip::showText(help->globalPos(), label->toolTip(), this, label->geometry());
        return true;
      }
    }
  }
  return QWidget::event(event);
}

bool MVNodeView::isDraggingConnection() const
{
  return editor_ != nullptr && editor_->isDraggingConnection();
}

void MVNodeView::forwardMouseEvent(QWidget* source, QMouseEvent* event)
{
  if (editor_ != nullptr) {
    editor_->editorMouseEvent(source, event);
  }
  event->accept();
}

void MVNodeView::enterEvent(QEnterEvent* event)
{
  QWidget::enterEvent(event);
  ensureHeaderWidgets();
}

bool MVNodeView::pressDrawnHeaderButton(QMouseEvent* event)
{
  if (titleLabel_ != nullptr || node_ == nullptr || !node_->hasNodeHeader() || event->button() != Qt::LeftButton) {
    return false;
  }
  const NodeHeaderLook::Parts parts = NodeHeaderLook::place(width(), node_->canDisable(), node_->hasNodeMenuButton());
  const QPoint at = event->position().toPoint();
  const bool onSwitch = node_->canDisable() && parts.enabledSwitch.contains(at);
  const bool onMenu = node_->hasNodeMenuButton() && parts.menu.contains(at);
  if (!onSwitch && !onMenu) {
    return false;
  }
  ensureHeaderWidgets();
  if (onMenu) {
    menuButtonPressed();
  } else {
    switchPressed_ = true;  // toggled at the release over it, as a click on the switch
  }
  event->accept();
  return true;
}

void MVNodeView::mousePressEvent(QMouseEvent* event)
{
  if (pressDrawnHeaderButton(event)) {
    return;
  }
  forwardMouseEvent(this, event);
}

void MVNodeView::mouseMoveEvent(QMouseEvent* event)
{
  if (switchPressed_) {
    event->accept();
    return;
  }
  forwardMouseEvent(this, event);
}

void MVNodeView::mouseReleaseEvent(QMouseEvent* event)
{
  if (switchPressed_ && event->button() == Qt::LeftButton) {
    switchPressed_ = false;
    if (enabledButton_ != nullptr && enabledButton_->geometry().contains(event->position().toPoint())) {
      enabledButton_->click();
    }
    event->accept();
    return;
  }
  forwardMouseEvent(this, event);
}

void MVNodeView::mouseDoubleClickEvent(QMouseEvent* event)
{
  forwardMouseEvent(this, event);
}

void MVNodeView::contextMenuEvent(QContextMenuEvent* event)
{
  if (editor_ == nullptr || node_ == nullptr) {
    return;
  }
  if (QMenu* menu = editor_->contextMenuForNode(node_)) {
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
  }
  event->accept();
}

void MVNodeView::menuButtonPressed()
{
  QMenu* menu = editor_ != nullptr && node_ != nullptr ? editor_->contextMenuForNode(node_) : nullptr;
  if (menu == nullptr) {
    FeedbackManager::log("Warning, %@ menuButtonPressed, no context menu to show from node %@", description(),
                         node_ != nullptr ? node_->description() : std::string("(null)"));
    menuButton_->setDown(false);
    return;
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
  menuButton_->setDown(false);
}

QColor MVNodeView::backgroundColor(bool showsWarnings)
{
  return MVInterfaceAssets::color(showsWarnings ? "WarningBackgroundColor" : "NodeBackground");
}

void MVNodeView::paintEvent(QPaintEvent* event)
{
  // The box is drawn in a few looks (one per size, state and tints of its rows), kept between
  // paints.
  const bool header = node_ != nullptr && node_->hasNodeHeader();
  const QColor background = backgroundColor(showsWarnings_);
  const QColor headerColor = MVInterfaceAssets::color("NodeHeader");
  const QColor border = MVInterfaceAssets::color("NodeBorder");
  const QColor selected = MVInterfaceAssets::color("NodeBorderSelected");
  KeptLook::Key key(u'n');
  key.add(background.rgba()).add(border.rgba()).add(showsSelection_);
  if (header) {
    key.add(headerColor.rgba());
  }
  if (showsSelection_) {
    key.add(selected.rgba());
  }
  // The tints of the rows reach into the gaps between them, beyond the rows' own areas.
  std::vector<std::pair<QRectF, QColor>> tints;
  for (QObject* child : children()) {
    const auto* row = qobject_cast<const MVParameterView*>(child);
    if (row != nullptr && !row->isHidden() && row->isBackgroundBoxShown()) {
      const QRect area = row->backgroundBoxRect().translated(row->pos());
      const QColor color = row->backgroundBoxColor();
      key.add(area.x()).add(area.y()).add(area.width()).add(area.height()).add(color.rgba());
      tints.emplace_back(QRectF(area), color);
    }
  }
  if (testAttribute(Qt::WA_OpaquePaintEvent) && graphicsEffect() == nullptr) {
    // Painted over nothing (an opaque widget): the corners' edge pixels, which the antialiased
    // outline covers in part, blend it with the canvas's colour, which is what mostly lies
    // there (over another box, the canvas's colour stands for that box's in those few pixels).
    QPainter(this).fillRect(rect(), MVInterfaceAssets::color("EditorBackground"));
  }
  KeptLook::paint(*this, std::move(key), [&](QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, kCornerRadius, kCornerRadius);
    painter.fillPath(outline, background);
    // The header and the rows' tints fill their part of the rounded outline. Only near the
    // corners does the outline cut a part: there it is filled clipped to the part (a clip by the
    // rounded path itself costs more than all the rest of the box).
    const QRectF straight = box.adjusted(0, kCornerRadius, 0, -kCornerRadius);
    auto fillPart = [&](const QRectF& part, const QColor& color) {
      const QRectF within = part & box;
      if (within.isEmpty()) {
        return;
      }
      if (straight.contains(within)) {
        painter.fillRect(within, color);
        return;
      }
      painter.save();
      painter.setClipRect(within);
      painter.fillPath(outline, color);
      painter.restore();
    };
    if (header) {
      fillPart(QRectF(0, 0, width(), kHeaderHeight - 3), headerColor);
    }
    for (const auto& [area, color] : tints) {
      fillPart(area, color);
    }
    painter.setPen(QPen(border, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    if (showsSelection_) {
      QPainterPath selection;
      selection.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCornerRadius, kCornerRadius);
      painter.setPen(QPen(selected, 2.0));
      painter.drawPath(selection);
    }
  });
  if (header && titleLabel_ == nullptr) {
    // Without its widgets, the header is drawn over the box's look, as they would show it.
    QPainter painter(this);
    headerLook_.paint(painter, *this, *node_, event->region());
  }
}

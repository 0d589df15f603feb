/*
 * Shows an index parameter as a name and a row of segments, plus a pop-up for the node's
 * selection-mode parameter. initInterface lets the base build its row, then replaces the base's
 * pop-up with the label and the segments. It also finds the selection-mode parameter when none was
 * set, and calls initSelectionModeInterface to build or refill that pop-up. updateInterface picks
 * the layout from the current index and sends the segments there, animated through move_ when
 * animatesMoves_ is on; resizeEvent puts them there at once. valueControlChanged sends the
 * segments' choice to the mode parameter and the pop-up's choice to the selection-mode parameter.
 */
#include "MorvNode/Inspector/MVParameterChangeModeView.h"

#include <algorithm>

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPropertyAnimation>
#include <QResizeEvent>

#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Inspector/MVSegmentedControl.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterIndex.h"

namespace {

// The label is centred on the pop-up's line by (24 - 15) / 2 = 4 points.
constexpr int kPopupHeight = 24;  // points
constexpr int kLabelHeight = 15;  // points

}  // namespace

MVParameterChangeModeView::MVParameterChangeModeView(QWidget* parent) : MVParameterIndexView(parent) {}

void MVParameterChangeModeView::setParameter(MVParameter* parameter)
{
  // Only a null parameter clears the selection-mode parameter; a new one keeps whatever was held,
  // and initInterface looks one up only when none is.
  if (parameter == nullptr) {
    selectionModeParameter_ = nullptr;
  }
  MVParameterIndexView::setParameter(parameter);
}

void MVParameterChangeModeView::initInterface()
{
  MVParameterIndexView::initInterface();
  if (parameter_ == nullptr) {
    return;
  }
  // The base's controls are dropped: building starts again from the row's top with this row's own
  // label and segments.
  setInterfaceBuildingPositionY(0.0);
  removePopupButton();
  const int w = width();
  const int count = static_cast<int>(parameter_->indexDisplayNames().size());

  selectorLabel_ = InspectorControls::label(this, QString(), "NodeParameterLabel", false);
  selectorLabel_->setGeometry(6, 3, std::max(0, w - 40), 15);
  selectorLabel_->setText(QString::fromStdString(parameter_->displayName()));

  parameterSelector_ = makeSegments(count, MVSegmentedControl::Tracking::SelectOne, 10);
  // Segments are 24 points each plus 3. Three modes on a 250-point row give a width of 75 at x
  // 172, the same place selectorOrigin gives for the non-selection layout (250 - 3 - 75).
  parameterSelector_->setGeometry(w - 6 - 24 * count, 2, 24 * count + 3, 20);
  // Starting the target at the built place lets updateInterface's first comparison tell whether a
  // move is needed.
  selectorTarget_ = parameterSelector_->pos();
  // Parented to the row, so the animation goes with it; it animates the segments' pos property.
  move_ = new QPropertyAnimation(parameterSelector_, "pos", this);
  move_->setDuration(kMoveMilliseconds);
  setInterfaceBuildingPositionY(parameterSelector_->y() + parameterSelector_->height());
  // The node's selection-mode parameter, when it has one, gets its pop-up.
  if (selectionModeParameter_ == nullptr && parameter_->node() != nullptr) {
    selectionModeParameter_ = parameter_->node()->indexParameterNamed("Selection Mode");
  }
  initSelectionModeInterface();
}

void MVParameterChangeModeView::initSelectionModeInterface()
{
  // Both are needed: before initInterface there are no segments to place the pop-up under.
  if (selectionModeParameter_ == nullptr || parameterSelector_ == nullptr) {
    return;
  }
  // Built once; a second call (the node view handing over the parameter) refills it.
  if (selectionModePopupButton_ != nullptr) {
    fillMenuForParameter(selectionModePopupButton_, *selectionModeParameter_);
    selectionModePopupButton_->setToolTip(QString::fromStdString(selectionModeParameter_->tooltip()));
    placeSelectionModeControls();
    return;
  }
  selectionModePopupButton_ = new QComboBox(this);
  fillMenuForParameter(selectionModePopupButton_, *selectionModeParameter_);
  selectionModePopupButton_->setToolTip(QString::fromStdString(selectionModeParameter_->tooltip()));
  connect(selectionModePopupButton_, &QComboBox::activated, this, [this] { valueControlChanged(selectionModePopupButton_); });
  selectionModeLabel_ = InspectorControls::label(this, QString(), "NodeParameterLabel", false);
  selectionModeLabel_->setText(tr("Selection"));
  placeSelectionModeControls();
  // Hidden until updateInterface finds the selection layout.
  selectionModePopupButton_->hide();
  selectionModeLabel_->hide();
}

void MVParameterChangeModeView::placeSelectionModeControls()
{
  if (selectionModePopupButton_ == nullptr) {
    return;
  }
  // Below the mode segments as the selection layout places them: the word and the pop-up on
  // one line when both fit there whole, else the pop-up on a line of its own.
  const int w = width();
  const int left = selectorLabel_->x();
  // The label's 15 points plus 4 plus the 20-point segments plus 3 put the pop-up line at 42,
  // below the segments, which stand at y 19 in that layout.
  const int top = selectorLabel_->height() + 4 + parameterSelector_->height() + 3;
  const int labelWidth = QFontMetrics(selectionModeLabel_->font()).horizontalAdvance(selectionModeLabel_->text());
  // Never wider than the room from left to 3 points short of the right edge.
  const int popupWidth = std::min(widthForEntries(*selectionModePopupButton_), std::max(0, w - left - 3));
  // Example: with a 250-point row, left 6, a 50-point word and a 120-point pop-up, 6 + 50 + 4 +
  // 120 = 180 fits within 247, so the pop-up is right-aligned at x 127.
  if (left + labelWidth + 4 + popupWidth <= w - 3) {
    selectionModeLabel_->setGeometry(left, top + (kPopupHeight - kLabelHeight) / 2, labelWidth, kLabelHeight);
    selectionModePopupButton_->setGeometry(w - 3 - popupWidth, top, popupWidth, kPopupHeight);
  } else {
    selectionModeLabel_->setGeometry(left, top, labelWidth, kLabelHeight);
    selectionModePopupButton_->setGeometry(left, top + kLabelHeight + 1, popupWidth, kPopupHeight);
  }
}

bool MVParameterChangeModeView::showsSelectionLayout() const
{
  // With four mode icons, only index 3 counts as the last mode.
  const bool lastMode = parameter_->index() == static_cast<long long>(parameter_->indexIcons().size()) - 1;
  return lastMode && selectionModeParameter_ != nullptr && !selectionModeParameter_->layoutHidden();
}

QPoint MVParameterChangeModeView::selectorOrigin(bool selectionLayout) const
{
  // Below the name in the selection layout, else at the right end of the name's line.
  return selectionLayout ? QPoint(selectorLabel_->x(), selectorLabel_->height() + 4)
                         : QPoint(width() - 3 - parameterSelector_->width(), 3);
}

void MVParameterChangeModeView::resizeEvent(QResizeEvent* event)
{
  MVParameterIndexView::resizeEvent(event);
  // A change of height only leaves every place as it was.
  if (event->oldSize().width() == width()) {
    return;
  }
  placeSelectionModeControls();
  // The segments follow the right edge at once: where they stand depends on the width and the
  // mode only, not on whether a refresh came after the box took its width (a box widens for its
  // widest row once all its rows are built).
  if (parameter_ != nullptr && parameterSelector_ != nullptr) {
    selectorLabel_->resize(std::max(0, width() - 40), selectorLabel_->height());
    selectorTarget_ = selectorOrigin(showsSelectionLayout());
    // A running move is stopped first, or it would keep carrying the segments toward an old
    // target.
    move_->stop();
    parameterSelector_->move(selectorTarget_);
  }
}

void MVParameterChangeModeView::updateInterface()
{
  if (parameter_ != nullptr && parameterSelector_ != nullptr) {
    selectorLabel_->setText(QString::fromStdString(parameter_->displayName()));
    selectorLabel_->setHidden(!parameter_->enabled());
    parameterSelector_->deselectAll();
    parameterSelector_->setSelected(static_cast<int>(parameter_->index()), true);

    const bool selectionLayout = showsSelectionLayout();
    selectorTarget_ = selectorOrigin(selectionLayout);
    const QPoint labelTarget(selectorLabel_->x(), selectionLayout ? 3 : 5);
    if (selectionModeLabel_ != nullptr) {
      selectionModeLabel_->setVisible(selectionLayout);
      selectionModePopupButton_->setVisible(selectionLayout);
    }
    // A running move is judged by where it ends, so a refresh with the same target during a move
    // does not restart it.
    const bool moving = move_->state() == QAbstractAnimation::Running;
    const QPoint current = moving ? move_->endValue().toPoint() : parameterSelector_->pos();
    if (current != selectorTarget_) {
      move_->stop();
      if (animatesMoves_) {
        // Starting from where the segments stand lets a move interrupted midway continue from
        // there.
        move_->setStartValue(parameterSelector_->pos());
        move_->setEndValue(selectorTarget_);
        move_->start();
      } else {
        parameterSelector_->move(selectorTarget_);
      }
    }
    if (selectorLabel_->pos() != labelTarget) {
      selectorLabel_->move(labelTarget);
    }
    if (selectionModeParameter_ != nullptr && selectionModePopupButton_ != nullptr) {
      // Signals are blocked so showing the model's index in the pop-up does not emit change
      // signals from it.
      const QSignalBlocker quiet(selectionModePopupButton_);
      selectionModePopupButton_->setCurrentIndex(static_cast<int>(selectionModeParameter_->index()));
    }
  }
  MVParameterIndexView::updateInterface();
}

void MVParameterChangeModeView::valueControlChanged(QObject* sender)
{
  if (sender == parameterSelector_ && parameterSelector_ != nullptr) {
    if (parameter_ != nullptr) {
      // The selected segment's index is the mode index.
      parameter_->setIndex(parameterSelector_->selectedSegment());
    }
    return;
  }
  if (sender == selectionModePopupButton_ && selectionModePopupButton_ != nullptr) {
    if (selectionModeParameter_ != nullptr) {
      selectionModeParameter_->setIndex(selectionModePopupButton_->currentIndex());
    }
    return;
  }
  MVParameterIndexView::valueControlChanged(sender);
}

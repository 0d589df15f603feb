/*
 * Builds and keeps current an inspector row for a two-number parameter: an X and a Y line, each
 * with a label and a field, a keyframe marker per axis, and an aspect-lock toggle. initInterface
 * creates the controls once and records each line's top in lineY_. updateInterface reads the
 * parameter's state (enabled, layout flags, connected sockets, animation, lock) to show, enable,
 * fill and move the controls, then calls placeRightControls so both fields widen to fit their
 * numbers. Edits from a field or the shared hover control reach valueControlChanged and go to
 * setValueX or setValueY by the field's tag or the control's index. The lock button goes through
 * aspectToggleButtonPressed, which ends with updateInterface so the toggle shows the parameter's
 * real state.
 */
#include "MorvNode/Inspector/MVParameterValue2DView.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QToolButton>

#include "MorvNode/Inspector/HoverControlsView.h"
#include "MorvNode/Inspector/WheelTurnUndo.h"
#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Inspector/InspectorIcons.h"
#include "MorvNode/Inspector/KeptToolButton.h"
#include "MorvNode/Interface/LineEditSizing.h"
#include "MorvNode/Interface/MVAppearance.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Shared/ODTextField/ODTextField.h"

namespace {

constexpr int kFieldWidth = 35;       // points
constexpr int kFieldHeight = 20;      // points
// With the base field width, kFieldRightInset - kFieldWidth leaves 10 points between the fields'
// right edge and the row's right edge.
constexpr int kFieldRightInset = 45;  // the fields' left edge, from the row's right edge
constexpr int kToggleWidth = 15;      // points
constexpr int kToggleHeight = 24;     // points
constexpr double kUnlockedOpacity = 0.4;  // of the open link's icon
constexpr double kForcedOpacity = 0.5;    // of the icon of a link locked for good

}  // namespace

MVParameterValue2DView::MVParameterValue2DView(QWidget* parent) : MVParameterNumberFieldsView(parent) {}

void MVParameterValue2DView::setParameter(MVParameter* parameter)
{
  // The cast yields null for a parameter of another kind; the methods below check parameter_ or
  // the fields before they use them, so such a row builds nothing.
  parameter_ = dynamic_cast<MVParameterValue2D*>(parameter);
  // parameter_ is set before the base call, so any interface work that call leads to already sees
  // the typed pointer.
  MVParameterNumberFieldsView::setParameter(parameter);
}

void MVParameterValue2DView::initInterface()
{
  // Without a parameter nothing is built, and the field pointers stay null for every later method
  // to test.
  if (!InspectorControls::beginInterface(*this, parameter_ != nullptr)) {
    return;
  }
  const QString toolTip = QString::fromStdString(parameter_->tooltip());
  // y runs down the row as makeLine builds each line; its final value becomes the row's building
  // position.
  double y = firstFieldTop();
  // Builds one line at the current y and stores its top in lineY_[tag]; the tag also goes on the
  // field, so valueControlChanged can tell the axis. With a first top of 10, the X line sits at
  // 10, the Y line at 29, and y ends at 48.
  const auto makeLine = [&](int tag, QLabel*& label, ODTextField*& field, QLabel*& marker) {
    const int top = static_cast<int>(y);
    lineY_[tag] = top;
    label = InspectorControls::label(this, toolTip, "NodeParameterText", true);
    // The label spans the row less 19 points (9 on the left, 10 on the right), with the field laid
    // over its right part; the width is clamped at 0 for a row not yet sized.
    label->setGeometry(9, top + 1, std::max(0, width() - 19), kFieldHeight);
    field = InspectorControls::valueField(*this, toolTip);
    // The field's left edge is at width - 45: in a 200-point row it runs from 155 to 190.
    field->setGeometry(width() - kFieldRightInset, top, kFieldWidth, kFieldHeight);
    field->setTag(tag);
    marker = InspectorControls::keyframeMarker(this);
    // The marker's first place, 12 points left of the field and 5 down; updateInterface and
    // placeRightControls move it later.
    marker->move(field->x() - 12, top + 5);
    // The two lines overlap by one point.
    y += kFieldHeight - 1;
  };
  makeLine(0, parameterFieldLabelX_, parameterFieldX_, animationMarkerX_);
  makeLine(1, parameterFieldLabelY_, parameterFieldY_, animationMarkerY_);
  // Tab moves from the X field to the Y field.
  setTabOrder(parameterFieldX_, parameterFieldY_);

  // Left of the fields, across the seam between them.
  aspectToggleButton_ = new KeptToolButton(this);
  // The toggle's right edge meets the Y field's left edge, and its top is 11 above the Y field.
  // With the Y line at 29 it spans 18 to 42, across the seam where the X line (10 to 30) and the Y
  // line (29 to 49) overlap.
  aspectToggleButton_->setGeometry(parameterFieldY_->x() - kToggleWidth, parameterFieldY_->y() - 11, kToggleWidth,
                                   kToggleHeight);
  aspectToggleButton_->setCheckable(true);
  aspectToggleButton_->setAutoRaise(true);
  // The button never takes focus, so a field being edited keeps it through the click;
  // aspectToggleButtonPressed looks for that focused field.
  aspectToggleButton_->setFocusPolicy(Qt::NoFocus);
  aspectToggleButton_->setToolTip(tr("Toggle lock x/y aspect"));
  // Open, the link is drawn faint; locked, in full; locked for good (the button disabled), at half.
  // The icon carries the dimming itself: an opacity effect would draw the button through a
  // picture of it made anew on every repaint of the canvas.
  MVAppearance::follow(aspectToggleButton_, "icon", [button = aspectToggleButton_] {
    // The icon is made inside the callback from the current NodeParameterLabel colour, so each run
    // of the callback tints the images anew.
    QIcon lock;
    const QColor ink = MVInterfaceAssets::color("NodeParameterLabel");
    const QPixmap unlocked = InspectorIcons::image("aspect_unlocked.png", 14, ink);
    const QPixmap locked = InspectorIcons::image("aspect_locked.png", 14, ink);
    lock.addPixmap(InspectorIcons::faded(unlocked, kUnlockedOpacity), QIcon::Normal, QIcon::Off);
    lock.addPixmap(locked, QIcon::Normal, QIcon::On);
    lock.addPixmap(InspectorIcons::faded(unlocked, kUnlockedOpacity), QIcon::Disabled, QIcon::Off);
    lock.addPixmap(InspectorIcons::faded(locked, kForcedOpacity), QIcon::Disabled, QIcon::On);
    button->setIcon(lock);
  });
  aspectToggleButton_->setIconSize(QSize(12, 14));
  // clicked is emitted after a checkable button has flipped its state, so isChecked in the handler
  // is the state the user asked for.
  connect(aspectToggleButton_, &QToolButton::clicked, this, [this] { aspectToggleButtonPressed(); });

  setInterfaceBuildingPositionY(y);
}

void MVParameterValue2DView::updateInterface()
{
  // A null X field means initInterface built nothing; the base update below still runs.
  if (parameter_ != nullptr && parameterFieldX_ != nullptr) {
    MVParameterValue2D& pair = *parameter_;
    const bool enabled = pair.enabled();
    // The X socket is the first input socket and the Y socket the second; a missing socket counts
    // as unconnected.
    MVParameterSocket* socketX = pair.inputSockets().size() > 0 ? pair.inputSockets()[0].get() : nullptr;
    MVParameterSocket* socketY = pair.inputSockets().size() > 1 ? pair.inputSockets()[1].get() : nullptr;
    const bool connectedX = socketX != nullptr && socketX->hasConnectedInput();
    const bool connectedY = socketY != nullptr && socketY->hasConnectedInput();
    const bool canEditX = pair.canEditValueX();
    const bool canEditY = pair.canEditValueY();

    // The lock.
    const bool toggleShown = pair.layoutHasAspectToggle() && enabled && pair.layoutShowX() && pair.layoutShowY() &&
                             !(connectedX && connectedY) && !pair.hasValueSource();
    // The lock shows only while both lines are shown and at least one axis is unconnected: with X
    // connected and Y not, it stays visible.
    aspectToggleButton_->setVisible(toggleShown);
    if (toggleShown) {
      aspectToggleButton_->setChecked(pair.aspectLocked());
      // It is disabled only while locked and forced, which draws the half-opacity locked icon. A
      // forced lock that is off stays clickable, and aspectToggleButtonPressed then only refreshes
      // the row.
      aspectToggleButton_->setEnabled(!(pair.aspectLocked() && pair.aspectLockForced()));
    }

    // Keyframe markers, moved clear of a shown lock.
    const bool markerX = pair.animatedX() && enabled && !pair.layoutHidden();
    const bool markerY = pair.animatedY() && enabled && !pair.layoutHidden();
    animationMarkerX_->setVisible(markerX);
    animationMarkerY_->setVisible(markerY);
    if (markerX || markerY) {
      // A shown 15-point toggle pushes the markers 13 points further left: a field at 155 puts
      // them at 130 instead of 143. placeRightControls, called below, shifts the markers with the
      // fields, so they keep this offset.
      const int x = parameterFieldX_->x() - 12 - (toggleShown ? aspectToggleButton_->width() - 2 : 0);
      animationMarkerX_->move(x, animationMarkerX_->y());
      animationMarkerY_->move(x, animationMarkerY_->y());
    }

    // The lines; a Y-only parameter shows its Y line on the first line.
    parameterFieldLabelX_->setText(QString::fromStdString(pair.displayNameX()));
    const bool showX = enabled && pair.layoutShowX();
    parameterFieldLabelX_->setVisible(showX);
    parameterFieldX_->setVisible(showX);
    InspectorControls::showValue(parameterFieldX_, pair.localValueX());
    parameterFieldX_->setEnabled(canEditX);
    parameterFieldLabelY_->setText(QString::fromStdString(pair.displayNameY()));
    const bool showY = enabled && pair.layoutShowY();
    parameterFieldLabelY_->setVisible(showY);
    parameterFieldY_->setVisible(showY);
    InspectorControls::showValue(parameterFieldY_, pair.localValueY());
    parameterFieldY_->setEnabled(canEditY);
    // This runs after both values are shown, so the widths follow the new text.
    placeRightControls();  // the fields fit the numbers they show
    // With the X line hidden, the Y label, field and marker move up to the first line's top (10
    // rather than 29 in the example above). The toggle is not moved, since it shows only when both
    // lines do.
    const int lineY = pair.layoutShowX() ? lineY_[1] : lineY_[0];
    parameterFieldLabelY_->move(parameterFieldLabelY_->x(), lineY + 1);
    parameterFieldY_->move(parameterFieldY_->x(), lineY);
    animationMarkerY_->move(animationMarkerY_->x(), lineY + 5);

    // Input sockets.
    const auto updateSocket = [&pair](MVParameterSocket* socket, bool shown, bool canEdit) {
      if (socket == nullptr) {
        return;
      }
      if (socket->hasConnectedInput()) {
        if (shown) {
          socket->setEnabled(true);
        }
      } else if (!canEdit && pair.disablesInputWithValueSource()) {
        socket->setEnabled(false);
      } else if (shown) {
        socket->setEnabled(true);
      }
    };
    updateSocket(socketX, pair.layoutShowX(), canEditX);
    updateSocket(socketY, pair.layoutShowY(), canEditY);

    HoverControlsView* controls = HoverControlsView::existingHoverControls();
    if (controls != nullptr && controls->isVisible() && controls->delegate() == this) {
      // The hover control shows Y's value while it serves field index 1, and X's for any other
      // index.
      controls->setDoubleValue(controls->fieldIndex() == 1 ? pair.localValueY() : pair.localValueX());
    }
  }
  // The base update runs even when the row has no parameter.
  MVParameterView::updateInterface();
}

double MVParameterValue2DView::socketInterfaceLocationForSocket(int index) const
{
  if (index == 0 && parameterFieldX_ != nullptr) {
    return parameterFieldX_->y() + 2.0;
  }
  if (index == 1 && parameterFieldY_ != nullptr) {
    return parameterFieldY_->y() + 2.0;
  }
  // This is used when the asked-for field doesn't exist or the index is not 0 or 1: index 0 gives
  // 4, 1 gives 19, 2 gives 34.
  return 15.0 * index + 4.0;
}

QWidget* MVParameterValue2DView::firstKeyView() const
{
  return parameterFieldX_;
}

QWidget* MVParameterValue2DView::lastKeyView() const
{
  return parameterFieldY_;
}

void MVParameterValue2DView::makeFirstResponder()
{
  if (parameterFieldX_ == nullptr || parameterFieldY_ == nullptr) {
    return;
  }
  // If the Y field has focus, nothing changes. Otherwise an enabled X field gets focus, and if X
  // is disabled, an enabled Y field does.
  if (parameterFieldX_->isEnabled() && !parameterFieldY_->hasFocus()) {
    if (!parameterFieldX_->hasFocus()) {
      parameterFieldX_->setFocus(Qt::OtherFocusReason);
    }
  } else if (parameterFieldY_->isEnabled() && !parameterFieldY_->hasFocus()) {
    parameterFieldY_->setFocus(Qt::OtherFocusReason);
  }
}

void MVParameterValue2DView::valueControlChanged(QObject* sender)
{
  double value = 0.0;
  int axis = 0;
  std::optional<std::uint64_t> wheelStep;
  // Fields carry the axis in their tag (0 for X, 1 for Y, set by makeLine); the hover control
  // carries it as its field index.
  if (auto* field = qobject_cast<ODTextField*>(sender)) {
    value = field->parseDoubleValue();
    axis = field->tag();
    wheelStep = field->wheelStepTime();
  } else if (auto* controls = qobject_cast<HoverControlsView*>(sender)) {
    value = controls->doubleValue();
    axis = static_cast<int>(controls->fieldIndex());
    wheelStep = controls->wheelStepTime();
  } else {
    MVParameterView::valueControlChanged(sender);
    return;
  }
  auto* control = qobject_cast<QWidget*>(sender);
  // A hidden sender is ignored, such as the X field of a Y-only parameter.
  if (control == nullptr || control->isHidden() || parameter_ == nullptr) {
    return;
  }
  ODTextField* field = axis == 1 ? parameterFieldY_ : parameterFieldX_;
  // A change from the hover control moves focus to the field of the axis it changed.
  if (field != nullptr && field != sender && !field->hasFocus()) {
    field->setFocus(Qt::OtherFocusReason);
  }
  // The lambda captures the axis and value, so WheelTurnUndo can run it later.
  const auto change = [this, axis, value] {
    if (axis == 1) {
      parameter_->setValueY(value);
    } else {
      parameter_->setValueX(value);
    }
  };
  if (wheelStep) {
    // A turn of the wheel is one step of Undo, as typing the value is.
    WheelTurnUndo::notch(*control, parameter_->undoDelegate(), *wheelStep, change);
  } else {
    change();
  }
}

void MVParameterValue2DView::aspectToggleButtonPressed()
{
  if (parameter_ == nullptr) {
    return;
  }
  // A forced lock can't change; the refresh sets the button, already flipped by the click, back to
  // the parameter's state.
  if (parameter_->aspectLockForced()) {
    updateInterface();
    return;
  }
  const bool lock = aspectToggleButton_->isChecked();
  // Only a change from unlocked to locked needs the typed values stored; unlocking keeps no ratio.
  if (!parameter_->aspectLocked()) {
    // The ratio is taken from what was typed: a pending edit is stored first.
    for (ODTextField* field : {parameterFieldX_, parameterFieldY_}) {
      if (field->hasFocus()) {
        // A field with edit start content has an edit in progress and is ended; a focused field
        // without one has its text stored directly through valueControlChanged.
        if (field->editStartContentString().has_value()) {
          field->endEditing();
        } else {
          valueControlChanged(field);
        }
      }
    }
  }
  parameter_->setAspectLocked(lock);
  // The parameter may refuse: the toggle shows the real state.
  updateInterface();
}

MVParameterValue* MVParameterValue2DView::fieldsParameter() const
{
  return parameter_;
}

void MVParameterValue2DView::textFieldMouseExited(ODTextField* field)
{
  HoverControlsView* controls = HoverControlsView::existingHoverControls();
  if (controls != nullptr && controls->isVisible() && controls->delegate() == this && !controls->isMouseOver() &&
      controls->lastField() == field) {
    controls->startHideTimer();
  }
}

void MVParameterValue2DView::placeRightControls()
{
  if (parameterFieldX_ == nullptr) {
    return;
  }
  // Both fields are as wide as the wider of their numbers needs (at least kFieldWidth), their
  // right edges fixed; what lies left of them moves with their left edges.
  const int fieldWidth = std::max({kFieldWidth, LineEditSizing::widthForText(*parameterFieldX_, parameterFieldX_->text()),
                                   LineEditSizing::widthForText(*parameterFieldY_, parameterFieldY_->text())});
  // A change of field width asks the container to lay out again.
  if (fieldWidth != parameterFieldX_->width()) {
    requestContainerLayout();  // the box may need to widen for the names to stay readable
  }
  parameterFieldX_->resize(fieldWidth, parameterFieldX_->height());
  parameterFieldY_->resize(fieldWidth, parameterFieldY_->height());
  // The right edge stays fixed: in a 200-point row, a needed width of 50 puts the fields at 140,
  // still ending at 190.
  const int fieldX = width() - kFieldRightInset + kFieldWidth - fieldWidth;
  // The shift is measured from where the X field is now, so calling this again with the same text
  // and row width moves nothing.
  const int shift = fieldX - parameterFieldX_->x();
  if (shift == 0) {
    return;
  }
  // Everything placed relative to the fields moves by the same amount. The labels start at 9 and
  // are only resized.
  for (QWidget* control : std::initializer_list<QWidget*>{parameterFieldX_, parameterFieldY_, animationMarkerX_,
                                                          animationMarkerY_, aspectToggleButton_}) {
    control->move(control->x() + shift, control->y());
  }
  parameterFieldLabelX_->resize(std::max(0, width() - 19), parameterFieldLabelX_->height());
  parameterFieldLabelY_->resize(std::max(0, width() - 19), parameterFieldLabelY_->height());
}

int MVParameterValue2DView::neededWidth() const
{
  if (parameterFieldX_ == nullptr) {
    return 0;
  }
  // The X label's font measures both names.
  const QFontMetrics metrics(parameterFieldLabelX_->font());
  // For a 9-point label position, a 60-point name and 35-point fields this gives 9 + 60 + 15 + 35
  // + 10 = 129.
  const int name = std::max(metrics.horizontalAdvance(parameterFieldLabelX_->text()),
                            metrics.horizontalAdvance(parameterFieldLabelY_->text()));
  // The name, the lock left of the fields, the fields, and the inset right of them.
  return parameterFieldLabelX_->x() + name + kToggleWidth + parameterFieldX_->width() + kFieldRightInset - kFieldWidth;
}

void MVParameterValue2DView::resizeEvent(QResizeEvent* event)
{
  MVParameterView::resizeEvent(event);
  // After a resize the fields keep their right edge 10 points from the new right edge, with the
  // controls left of them following.
  placeRightControls();
}

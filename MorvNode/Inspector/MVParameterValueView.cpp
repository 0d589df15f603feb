#include "MorvNode/Inspector/MVParameterValueView.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include <QLabel>

#include "MorvNode/Inspector/HoverControlsView.h"
#include "MorvNode/Inspector/WheelTurnUndo.h"
#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Interface/LineEditSizing.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "Shared/ODTextField/ODTextField.h"

namespace {

constexpr int kFieldWidth = 35;   // points
constexpr int kFieldHeight = 20;  // points
constexpr int kFieldRightInset = 45;  // the field's left edge, from the row's right edge
constexpr int kLabelX = 9;            // points from the row's left edge
constexpr int kMarkerSpace = 12;      // points left of the field kept for the keyframe marker

}  // namespace

MVParameterValueView::MVParameterValueView(QWidget* parent) : MVParameterNumberFieldsView(parent) {}

void MVParameterValueView::setParameter(MVParameter* parameter)
{
  parameter_ = dynamic_cast<MVParameterValue*>(parameter);
  MVParameterNumberFieldsView::setParameter(parameter);
}

void MVParameterValueView::initInterface()
{
  if (!InspectorControls::beginInterface(*this, parameter_ != nullptr)) {
    return;
  }
  const double y = firstFieldTop();
  lineTop_ = static_cast<int>(y);
  const QString toolTip = QString::fromStdString(parameter_->tooltip());
  parameterFieldLabel_ = InspectorControls::label(this, toolTip, "NodeParameterText", true);

  // The field covers the label's right part.
  parameterField_ = InspectorControls::valueField(*this, toolTip);
  setAnimationMarker(InspectorControls::keyframeMarker(this));
  placeControls();

  setInterfaceBuildingPositionY(parameterField_->y() + kFieldHeight);
}

void MVParameterValueView::placeControls()
{
  if (parameterField_ == nullptr) {
    return;
  }
  // The name runs left of the field and its keyframe marker; a name longer than that room has
  // a line of its own above the field.
  // The field is as wide as its number needs (at least kFieldWidth), its right edge fixed.
  const int fieldWidth = std::max(kFieldWidth, LineEditSizing::widthForText(*parameterField_, parameterField_->text()));
  const int fieldX = width() - kFieldRightInset + kFieldWidth - fieldWidth;
  const int fieldTop =
    InspectorControls::placeName(*parameterFieldLabel_, lineTop_,
                                 QRect(kLabelX, lineTop_ + 1, std::max(0, width() - 19), kFieldHeight),
                                 fieldX - kMarkerSpace - kLabelX);
  parameterField_->setGeometry(fieldX, fieldTop, fieldWidth, kFieldHeight);
  if (animationMarker() != nullptr) {
    animationMarker()->move(fieldX - kMarkerSpace, fieldTop + 5);
  }
}

void MVParameterValueView::updateInterface()
{
  if (parameter_ != nullptr && parameterField_ != nullptr) {
    const bool enabled = parameter_->enabled();
    const QString name = QString::fromStdString(parameter_->displayName());
    if (parameterFieldLabel_->text() != name) {
      parameterFieldLabel_->setText(name);
    }
    parameterFieldLabel_->setHidden(!enabled);
    const double value = parameter_->localValue();
    InspectorControls::showValue(parameterField_, value);
    // For the width too (a hidden row gets its resize events only once shown), and for the
    // width of the number shown.
    placeControls();
    parameterField_->setHidden(!enabled);
    parameterField_->setEnabled(parameter_->canEditValue());
    if (!parameter_->inputSockets().empty() && parameter_->disablesInputWithValueSource()) {
      parameter_->inputSockets().front()->setEnabled(!parameter_->hasValueSource());
    }
    HoverControlsView* controls = HoverControlsView::existingHoverControls();
    if (controls != nullptr && controls->isVisible() && controls->delegate() == this) {
      controls->setDoubleValue(value);
    }
  }
  MVParameterView::updateInterface();
}

double MVParameterValueView::socketInterfaceLocationForSocket(int) const
{
  return parameterField_ != nullptr ? parameterField_->y() + 2.0 : 0.0;
}

QWidget* MVParameterValueView::firstKeyView() const
{
  return parameterField_;
}

void MVParameterValueView::makeFirstResponder()
{
  if (parameterField_ != nullptr && !parameterField_->hasFocus()) {
    parameterField_->setFocus(Qt::OtherFocusReason);
  }
}

void MVParameterValueView::valueControlChanged(QObject* sender)
{
  double value = 0.0;
  std::optional<std::uint64_t> wheelStep;
  QWidget* control = qobject_cast<QWidget*>(sender);
  if (auto* field = qobject_cast<ODTextField*>(sender)) {
    value = field->parseDoubleValue();
    wheelStep = field->wheelStepTime();
  } else if (auto* controls = qobject_cast<HoverControlsView*>(sender)) {
    value = controls->doubleValue();
    wheelStep = controls->wheelStepTime();
  } else {
    MVParameterView::valueControlChanged(sender);
    return;
  }
  if (control == nullptr || control->isHidden()) {
    return;
  }
  if (control != parameterField_ && parameterField_ != nullptr && !parameterField_->hasFocus()) {
    makeFirstResponder();
  }
  if (parameter_ == nullptr) {
    return;
  }
  if (wheelStep) {
    // A turn of the wheel is one step of Undo, as typing the value is.
    WheelTurnUndo::notch(*control, parameter_->undoDelegate(), *wheelStep, [this, value] { parameter_->setValue(value); });
  } else {
    parameter_->setValue(value);
  }
}

MVParameterValue* MVParameterValueView::fieldsParameter() const
{
  return parameter_;
}

void MVParameterValueView::textFieldMouseExited(ODTextField*)
{
  HoverControlsView* controls = HoverControlsView::existingHoverControls();
  if (controls != nullptr && controls->isVisible() && controls->delegate() == this && !controls->isMouseOver()) {
    controls->startHideTimer();
  }
}


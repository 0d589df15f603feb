/*
 * Ties the number-field rows to the one shared hover control. The row releases the control when it
 * is destroyed or loses its parameter. A focused field reports its parameter and enabled state to
 * InspectorControls, and a hovered field takes the control for this row.
 */
#include "MorvNode/Inspector/MVParameterNumberFieldsView.h"

#include <algorithm>

#include "MorvNode/Inspector/HoverControlsView.h"
#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "Shared/ODTextField/ODTextField.h"

MVParameterNumberFieldsView::MVParameterNumberFieldsView(QWidget* parent) : MVParameterView(parent) {}

MVParameterNumberFieldsView::~MVParameterNumberFieldsView()
{
  InspectorControls::releaseHoverControls(this);
}

void MVParameterNumberFieldsView::setParameter(MVParameter* parameter)
{
  if (parameter == nullptr) {
    InspectorControls::releaseHoverControls(this);
  }
  MVParameterView::setParameter(parameter);
}

double MVParameterNumberFieldsView::firstFieldTop() const
{
  // With no header the building position is 0, so the clamp keeps the field at the row's top
  // rather than one point above it.
  return std::max(0.0, interfaceBuildingPositionY() - 1.0);
}

void MVParameterNumberFieldsView::textFieldBecameFirstResponder(ODTextField* field)
{
  if (MVParameterValue* parameter = fieldsParameter()) {
    InspectorControls::fieldTookFocus(*parameter, field->isEnabled());
  }
}

void MVParameterNumberFieldsView::textFieldMouseOver(ODTextField* field)
{
  HoverControlsView* controls = HoverControlsView::sharedHoverControls();
  // While the pointer is on the control and the control serves another row, that row keeps it.
  if (controls->isMouseOver() && controls->delegate() != this) {
    return;
  }
  controls->showForField(field);
  controls->setDelegate(this);
  controls->setParameter(fieldsParameter());
}

#pragma once

#include "MorvNode/Inspector/MVParameterNumberFieldsView.h"

class MVParameterValue;
class ODTextField;
class QLabel;

// The row of a one-number parameter: its name on the left, an expression-aware field for the
// number on the right, and a keyframe marker left of the field while the value is animated.
// While the pointer is over an editable field the row shows the shared hover control beside it
// and takes the control's changes like the field's. Values are stored through the parameter's
// setter (undo, invalidation, regeneration).
class MVParameterValueView : public MVParameterNumberFieldsView {
  Q_OBJECT

public:
  explicit MVParameterValueView(QWidget* parent = nullptr);

  void setParameter(MVParameter* parameter) override;
  MVParameterValue* valueParameter() const { return parameter_; }
  MVParameterValue* fieldsParameter() const override;

  void initInterface() override;
  void updateInterface() override;
  // The field's top plus 2 for every socket; 0 without a field.
  double socketInterfaceLocationForSocket(int index) const override;
  QWidget* firstKeyView() const override;
  void makeFirstResponder() override;
  // From the field: its evaluated text; from the hover control: its value.
  void valueControlChanged(QObject* sender) override;

  void textFieldMouseExited(ODTextField* field) override;

  QLabel* parameterFieldLabel() const { return parameterFieldLabel_; }
  ODTextField* parameterField() const { return parameterField_; }

protected:
  void placeControlsForWidth() override { placeControls(); }

private:
  // Places the name, the field and the keyframe marker for the current width and name.
  void placeControls();

  MVParameterValue* parameter_ = nullptr;  // owned by its node; cleared when it goes
  QLabel* parameterFieldLabel_ = nullptr;   // children
  ODTextField* parameterField_ = nullptr;
  int lineTop_ = 0;  // points: top of the row's controls, below the header
};

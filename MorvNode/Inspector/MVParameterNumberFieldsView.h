#pragma once

#include "MorvNode/Inspector/HoverControlsDelegate.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "Shared/ODTextField/ODTextFieldFirstResponderDelegate.h"
#include "Shared/ODTextField/ODTextFieldMouseTrackingDelegate.h"

class MVParameterValue;

// The base of the rows that edit numbers in expression-aware fields beside the shared hover
// control (the value and two-axis rows). The row follows its fields' pointer and focus, and lets
// the hover control go when it goes or loses its parameter, so that the control never keeps a
// row or a parameter that is gone. A field that takes focus makes its node the clicked one; the
// pointer over a field shows the hover control beside it, unless the pointer is on the control
// of another row.
class MVParameterNumberFieldsView : public MVParameterView,
                                    public HoverControlsDelegate,
                                    public ODTextFieldMouseTrackingDelegate,
                                    public ODTextFieldFirstResponderDelegate {
  Q_OBJECT

public:
  ~MVParameterNumberFieldsView() override;

  void setParameter(MVParameter* parameter) override;
  // The row's parameter as the hover control edits it; nullptr without one.
  virtual MVParameterValue* fieldsParameter() const = 0;

  void textFieldBecameFirstResponder(ODTextField* field) override;
  void textFieldMouseOver(ODTextField* field) override;

protected:
  explicit MVParameterNumberFieldsView(QWidget* parent);

  // The top (points, row coordinates) of the first line of fields: the field's frame reaches one
  // point into the header's gap; a row without header has none above it, and its field starts at
  // the top so that its frame is not cut by the row's edge.
  double firstFieldTop() const;
};

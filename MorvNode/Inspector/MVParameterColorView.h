#pragma once

#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Inspector/ParameterDragStep.h"

class MVParameterColor;
class MyColorWell;
class QLabel;

// The row of a colour parameter: a small colour well at the right of the name, or a full-width
// well without a name. Colours picked in the shared colour dialog reach the parameter at once;
// those of one drag across the dialog's picker make one undo step.
class MVParameterColorView : public MVParameterView {
  Q_OBJECT

public:
  explicit MVParameterColorView(QWidget* parent = nullptr);
  ~MVParameterColorView() override;

  void setParameter(MVParameter* parameter) override;
  void initInterface() override;
  void updateInterface() override;
  // The well's top + 2; 0 without a well.
  double socketInterfaceLocationForSocket(int index) const override;
  void valueControlChanged(QObject* sender) override;

  QLabel* parameterFieldLabel() const { return parameterFieldLabel_; }
  MyColorWell* parameterColorWell() const { return parameterColorWell_; }

protected:
  void placeControlsForWidth() override { placeControls(); }

private:
  // Places the name and the well for the current width and name.
  void placeControls();

  MVParameterColor* parameter_ = nullptr;  // owned by its node; cleared when it goes
  QLabel* parameterFieldLabel_ = nullptr;   // children
  MyColorWell* parameterColorWell_ = nullptr;
  ParameterDragStep pickStep_;
  int lineTop_ = 0;  // points: top of the row's controls, below the header
};

#pragma once

#include "MorvNode/Inspector/MVParameterTextAreaView.h"

class MVParameterValueExpression;
class QLabel;

// The row of a formula parameter: a short label naming the input variable the formula may use
// (shown while the parameter has an input socket), and a wrapping text area for the formula
// that grows to at most 60 points for long formulas and is tinted with the warning colour while
// the formula does not parse. Ending an edit stores the text through the parameter's setter.
class MVParameterValueExpressionView : public MVParameterTextAreaView {
  Q_OBJECT

public:
  static constexpr int kMaxTextHeight = 60;  // points

  explicit MVParameterValueExpressionView(QWidget* parent = nullptr);

  void setParameter(MVParameter* parameter) override;
  void initInterface() override;
  void updateInterface() override;
  // The text area's top + 3 for every socket; 0 without it.
  double socketInterfaceLocationForSocket(int index) const override;
  // The size the formula needs at the text area's width.
  QSize textContentSize() const;
  // Places the text area right of a shown input label and sizes it to its text.
  void updateTextFieldSize() override;

  QLabel* inputParameterLabel() const { return inputParameterLabel_; }

protected:
  void storeText(const std::string& text) override;

private:
  MVParameterValueExpression* parameter_ = nullptr;  // owned by its node; cleared when it goes
  QLabel* inputParameterLabel_ = nullptr;             // child
};

#pragma once

#include "MorvNode/Inspector/MVParameterTextAreaView.h"

class MVParameterString;

// The row of a text parameter: a wrapping text area that grows with its text up to 200 points
// and never becomes narrower than it was. Every end of editing stores the text (Return ends it;
// Shift+Return starts a new line).
class MVParameterStringView : public MVParameterTextAreaView {
  Q_OBJECT

public:
  static constexpr int kMaxTextHeight = 200;  // points

  explicit MVParameterStringView(QWidget* parent = nullptr);

  void setParameter(MVParameter* parameter) override;
  void initInterface() override;
  void updateInterface() override;
  void updateTextFieldSize() override;

protected:
  void storeText(const std::string& text) override;

private:
  MVParameterString* parameter_ = nullptr;  // owned by its node; cleared when it goes
};

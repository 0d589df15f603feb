/*
 * Binds a text parameter to the shared text-area row. It keeps its own typed pointer to the
 * parameter and builds the area below the header at the initial height. It stores each finished
 * edit with setString. On update it shows the parameter's string (an absent string shows as
 * empty), resizes the area, and hides it while the parameter is disabled.
 */
#include "MorvNode/Inspector/MVParameterStringView.h"

#include <algorithm>

#include <QPlainTextEdit>

#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Interface/MVAppearance.h"
#include "MorvNode/Model/MVParameterString.h"

namespace {

constexpr int kInitialHeight = 24;

}  // namespace

MVParameterStringView::MVParameterStringView(QWidget* parent)
  : MVParameterTextAreaView(ReturnStores::EveryTime, parent)
{
}

void MVParameterStringView::setParameter(MVParameter* parameter)
{
  parameter_ = dynamic_cast<MVParameterString*>(parameter);
  // Calls MVParameterView directly, because MVParameterTextAreaView declares no setParameter of
  // its own.
  MVParameterView::setParameter(parameter);
}

void MVParameterStringView::initInterface()
{
  // When beginInterface returns false, nothing is built and textField() stays null;
  // updateInterface and updateTextFieldSize check for that.
  if (!InspectorControls::beginInterface(*this, parameter_ != nullptr)) {
    return;
  }
  const int top = static_cast<int>(interfaceBuildingPositionY());
  makeTextArea(QRect(9, top, std::max(0, width() - 19), kInitialHeight), QString::fromStdString(parameter_->tooltip()),
               QString::fromStdString(parameter_->string().value_or(std::string())))
      ->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setInterfaceBuildingPositionY(top + kInitialHeight);
}

void MVParameterStringView::storeText(const std::string& text)
{
  if (parameter_ != nullptr) {
    parameter_->setString(text);
  }
}

void MVParameterStringView::updateInterface()
{
  if (parameter_ != nullptr && textField() != nullptr) {
    showText(QString::fromStdString(parameter_->string().value_or(std::string())));
    updateTextFieldSize();
    textField()->setHidden(!parameter_->enabled());
  }
  MVParameterView::updateInterface();
}

void MVParameterStringView::updateTextFieldSize()
{
  QPlainTextEdit* area = textField();
  if (area == nullptr) {
    return;
  }
  const int width = area->width();
  const int needed = InspectorControls::textAreaContentSize(*area).height();
  // Clamped to [24, 200]: a text needing 350 points gets 200 and scrolls, while one needing 10
  // keeps 24.
  const int height = std::max(kInitialHeight, std::min(kMaxTextHeight, needed));
  // Takes the larger of the current width and the row's width less 19, so the area grows with the
  // row but never shrinks.
  const int newWidth = std::max(width, std::max(0, this->width() - 19));
  // Only a real change resizes the area and refits the row; the textChanged hook calls this on
  // every keystroke.
  if (height != area->height() || newWidth != width) {
    area->resize(newWidth, height);
    resizeToFit();
  }
}

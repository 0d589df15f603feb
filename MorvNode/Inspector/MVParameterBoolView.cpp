/*
 * Shows a boolean parameter as one checkbox and writes the box's clicks back to it. setParameter
 * keeps a typed pointer, which is null when the parameter is no MVParameterBool, and then hands
 * the parameter to the base. initInterface builds the box at the building position and moves that
 * position down by the box's height. updateInterface refits the title, then mirrors the value and
 * the enabled state. valueControlChanged passes every other sender on to the base.
 */
#include "MorvNode/Inspector/MVParameterBoolView.h"

#include <QCheckBox>

#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Inspector/KeptCheckBox.h"
#include "MorvNode/Interface/MVAppearance.h"
#include "MorvNode/Model/MVParameterBool.h"

MVParameterBoolView::MVParameterBoolView(QWidget* parent) : MVParameterView(parent) {}

void MVParameterBoolView::setParameter(MVParameter* parameter)
{
  parameter_ = dynamic_cast<MVParameterBool*>(parameter);
  MVParameterView::setParameter(parameter);
}

void MVParameterBoolView::initInterface()
{
  // When beginInterface refuses, no box is made and parameterButton_ stays null, so
  // updateInterface and valueControlChanged leave the box alone.
  if (!InspectorControls::beginInterface(*this, parameter_ != nullptr)) {
    return;
  }
  const int top = static_cast<int>(interfaceBuildingPositionY());
  parameterButton_ = new KeptCheckBox(this);
  parameterButton_->setFont(labelFont());
  parameterButton_->setToolTip(QString::fromStdString(parameter_->tooltip()));
  MVAppearance::setTextColor(parameterButton_, "NodeParameterText");
  parameterButton_->move(10, top);
  fitTitle(QString::fromStdString(parameter_->displayName()));
  connect(parameterButton_, &QCheckBox::clicked, this, [this] { valueControlChanged(parameterButton_); });
  setInterfaceBuildingPositionY(top + parameterButton_->height());
}

void MVParameterBoolView::updateInterface()
{
  if (parameter_ != nullptr && parameterButton_ != nullptr) {
    const QString title = QString::fromStdString(parameter_->displayName());
    // Refitting only on a changed name keeps routine refreshes from re-wrapping the title.
    if (InspectorControls::fittedTitle(*parameterButton_) != title) {
      fitTitle(title);
    }
    parameterButton_->setChecked(parameter_->value());
    parameterButton_->setHidden(!parameter_->enabled());
  }
  MVParameterView::updateInterface();
}

void MVParameterBoolView::fitTitle(const QString& title)
{
  // A title too long for the row goes on more lines, the box at least one field high.
  InspectorControls::setFittedTitle(*parameterButton_, title, std::max(0, width() - parameterButton_->x() - 6));
  parameterButton_->resize(parameterButton_->width(), std::max(parameterButton_->height(), 20));
}

void MVParameterBoolView::valueControlChanged(QObject* sender)
{
  // Before the box exists, a null sender would equal parameterButton_; the second test sends it to
  // the base instead.
  if (sender != parameterButton_ || parameterButton_ == nullptr) {
    MVParameterView::valueControlChanged(sender);
    return;
  }
  if (parameter_ != nullptr) {
    parameter_->setValue(parameterButton_->isChecked());
  }
}

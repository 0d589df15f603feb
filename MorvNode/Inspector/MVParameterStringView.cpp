#include "MorvNode/Inspector/MVParameterStringView.h"

#include <algorithm>

#include <QKeyEvent>
#include <QPlainTextEdit>

#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Interface/MVAppearance.h"
#include "MorvNode/Model/MVParameterString.h"

namespace {

constexpr int kInitialHeight = 24;

}  // namespace

MVParameterStringView::MVParameterStringView(QWidget* parent) : MVParameterView(parent) {}

void MVParameterStringView::setParameter(MVParameter* parameter)
{
  parameter_ = dynamic_cast<MVParameterString*>(parameter);
  MVParameterView::setParameter(parameter);
}

void MVParameterStringView::initInterface()
{
  if (!InspectorControls::beginInterface(*this, parameter_ != nullptr)) {
    return;
  }
  const int top = static_cast<int>(interfaceBuildingPositionY());
  textField_ = InspectorControls::textArea(this, QRect(9, top, std::max(0, width() - 19), kInitialHeight),
                                           QString::fromStdString(parameter_->tooltip()),
                                           QString::fromStdString(parameter_->string().value_or(std::string())));
  textField_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(textField_, &QPlainTextEdit::textChanged, this, [this] {
    editing_ = editing_ || textField_->hasFocus();
    updateTextFieldSize();
  });
  setInterfaceBuildingPositionY(top + kInitialHeight);
}

bool MVParameterStringView::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == textField_) {
    if (event->type() == QEvent::FocusOut) {
      controlTextDidEndEditing();
    } else if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
        editing_ = true;
        controlTextDidEndEditing();
        return true;
      }
    }
  }
  return MVParameterView::eventFilter(watched, event);
}

void MVParameterStringView::controlTextDidEndEditing()
{
  if (!editing_) {
    return;
  }
  editing_ = false;
  if (parameter_ != nullptr && parameter_->enabled() && !parameter_->layoutHidden()) {
    parameter_->setString(textField_->toPlainText().toStdString());
  }
  textCommitted(*textField_);
}

void MVParameterStringView::updateInterface()
{
  if (parameter_ != nullptr && textField_ != nullptr) {
    const QString text = QString::fromStdString(parameter_->string().value_or(std::string()));
    if (!editing_ && textField_->toPlainText() != text) {
      textField_->setPlainText(text);
      textCommitted(*textField_);
      editing_ = false;
    }
    updateTextFieldSize();
    textField_->setHidden(!parameter_->enabled());
  }
  MVParameterView::updateInterface();
}

void MVParameterStringView::updateTextFieldSize()
{
  if (textField_ == nullptr) {
    return;
  }
  const int width = textField_->width();
  const int needed = InspectorControls::textAreaContentSize(*textField_).height();
  const int height = std::max(kInitialHeight, std::min(kMaxTextHeight, needed));
  const int newWidth = std::max(width, std::max(0, this->width() - 19));
  if (height != textField_->height() || newWidth != width) {
    textField_->resize(newWidth, height);
    resizeToFit();
  }
}

QWidget* MVParameterStringView::firstKeyView() const
{
  return textField_;
}

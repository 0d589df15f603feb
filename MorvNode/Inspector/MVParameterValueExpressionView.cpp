#include "MorvNode/Inspector/MVParameterValueExpressionView.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>

#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Interface/MVAppearance.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Model/MVParameterValueExpression.h"

namespace {

constexpr int kTextX = 9;
constexpr int kInitialTextHeight = 24;

}  // namespace

MVParameterValueExpressionView::MVParameterValueExpressionView(QWidget* parent) : MVParameterView(parent) {}

void MVParameterValueExpressionView::setParameter(MVParameter* parameter)
{
  parameter_ = dynamic_cast<MVParameterValueExpression*>(parameter);
  MVParameterView::setParameter(parameter);
}

void MVParameterValueExpressionView::initInterface()
{
  if (!InspectorControls::beginInterface(*this, parameter_ != nullptr)) {
    return;
  }
  const int top = static_cast<int>(interfaceBuildingPositionY());
  inputParameterLabel_ = InspectorControls::label(
      this, tr("Input variable that can be used in the expression to the right"), "NodeParameterText", true);
  inputParameterLabel_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  inputParameterLabel_->setGeometry(10, top + 2, 15, 20);
  inputParameterLabel_->setText(QString::fromStdString(parameter_->inputParameterName()));

  textField_ = InspectorControls::textArea(this, QRect(kTextX, top, std::max(0, width() - 19), kInitialTextHeight),
                                           QString::fromStdString(parameter_->tooltip()),
                                           QString::fromStdString(parameter_->expressionString()));
  textField_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  textField_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(textField_, &QPlainTextEdit::textChanged, this, [this] {
    editing_ = editing_ || textField_->hasFocus();
    updateTextFieldSize();
  });
  setInterfaceBuildingPositionY(top + kInitialTextHeight);
}

bool MVParameterValueExpressionView::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == textField_) {
    if (event->type() == QEvent::FocusOut) {
      controlTextDidEndEditing();
    } else if (event->type() == QEvent::KeyPress) {
      // Return ends the edit as in a one-line field; Shift+Return starts a new line.
      auto* key = static_cast<QKeyEvent*>(event);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
        controlTextDidEndEditing();
        return true;
      }
    }
  }
  return MVParameterView::eventFilter(watched, event);
}

void MVParameterValueExpressionView::controlTextDidEndEditing()
{
  if (!editing_) {
    return;
  }
  editing_ = false;
  if (parameter_ != nullptr && parameter_->enabled() && !parameter_->layoutHidden()) {
    parameter_->setExpressionString(textField_->toPlainText().toStdString());
  }
  textCommitted(*textField_);
}

void MVParameterValueExpressionView::updateInterface()
{
  if (parameter_ != nullptr && textField_ != nullptr) {
    inputParameterLabel_->setVisible(parameter_->enabled() && parameter_->hasInputSocket());
    const QString text = QString::fromStdString(parameter_->expressionString());
    if (!editing_ && textField_->toPlainText() != text) {
      const bool wasEditing = editing_;
      textField_->setPlainText(text);
      textCommitted(*textField_);
      editing_ = wasEditing;
    }
    updateTextFieldSize();
    MVAppearance::follow(textField_, "background", [field = textField_, error = parameter_->parsingErrorFlag()] {
      QPalette palette = field->palette();
      QColor background = QApplication::palette().color(QPalette::Base);
      if (error) {
        QColor warning = MVInterfaceAssets::color("WarningColor");
        warning.setAlphaF(0.3);
        // The tint over the control background, so that the text stays readable.
        background = QColor::fromRgbF(background.redF() * 0.7 + warning.redF() * 0.3,
                                      background.greenF() * 0.7 + warning.greenF() * 0.3,
                                      background.blueF() * 0.7 + warning.blueF() * 0.3);
      }
      palette.setColor(QPalette::Base, background);
      field->setPalette(palette);
    });
    textField_->setHidden(!parameter_->enabled());
  }
  MVParameterView::updateInterface();
}

QSize MVParameterValueExpressionView::textContentSize() const
{
  return InspectorControls::textAreaContentSize(*textField_);
}

void MVParameterValueExpressionView::updateTextFieldSize()
{
  if (textField_ == nullptr) {
    return;
  }
  int available = std::max(0, width() - 19);
  int x = kTextX;
  if (inputParameterLabel_->isVisibleTo(this)) {
    available -= inputParameterLabel_->width();
    x = inputParameterLabel_->x() + inputParameterLabel_->width();
  }
  textField_->setGeometry(x, textField_->y(), available, textField_->height());
  const QSize needed = textContentSize();
  const int height = std::max(kInitialTextHeight, std::min(kMaxTextHeight, needed.height()));
  if (height != textField_->height()) {
    textField_->resize(available, height);
    resizeToFit();
  }
}

double MVParameterValueExpressionView::socketInterfaceLocationForSocket(int) const
{
  return textField_ != nullptr ? textField_->y() + 3.0 : 0.0;
}

QWidget* MVParameterValueExpressionView::firstKeyView() const
{
  return textField_;
}

/*
 * Builds and refreshes an inspector row for a formula parameter: a small label with the input
 * variable's name, and the text area of MVParameterTextAreaView holding the formula. initInterface
 * builds both once. updateInterface shows the label only while the parameter has an input socket,
 * refreshes the text, resizes the area through updateTextFieldSize, and tints its background while
 * parsingErrorFlag is set. storeText writes edited text back through setExpressionString.
 */
#include "MorvNode/Inspector/MVParameterValueExpressionView.h"

#include <algorithm>

#include <QApplication>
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

MVParameterValueExpressionView::MVParameterValueExpressionView(QWidget* parent)
  : MVParameterTextAreaView(ReturnStores::AnEdit, parent)
{
}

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
  // Mouse events are turned back on so the label can show its tooltip on hover.
  inputParameterLabel_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  // The label sits at x 10 and is 15 wide; updateTextFieldSize moves the text area from 9 to 25
  // while the label is shown.
  inputParameterLabel_->setGeometry(10, top + 2, 15, 20);
  inputParameterLabel_->setText(QString::fromStdString(parameter_->inputParameterName()));

  QPlainTextEdit* area =
      makeTextArea(QRect(kTextX, top, std::max(0, width() - 19), kInitialTextHeight),
                   QString::fromStdString(parameter_->tooltip()), QString::fromStdString(parameter_->expressionString()));
  area->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Only the initial 24-point height is reserved here; later growth goes through resizeToFit in
  // updateTextFieldSize.
  setInterfaceBuildingPositionY(top + kInitialTextHeight);
}

void MVParameterValueExpressionView::storeText(const std::string& text)
{
  if (parameter_ != nullptr) {
    parameter_->setExpressionString(text);
  }
}

void MVParameterValueExpressionView::updateInterface()
{
  if (parameter_ != nullptr && textField() != nullptr) {
    inputParameterLabel_->setVisible(parameter_->enabled() && parameter_->hasInputSocket());
    showText(QString::fromStdString(parameter_->expressionString()));
    updateTextFieldSize();
    // The error flag is captured when this call is made, so each updateInterface registers the
    // current state.
    MVAppearance::follow(textField(), "background", [field = textField(), error = parameter_->parsingErrorFlag()] {
      QPalette palette = field->palette();
      QColor background = QApplication::palette().color(QPalette::Base);
      // The tint mixes 70% base with 30% warning: a white base and a pure red warning give (1,
      // 0.7, 0.7).
      if (error) {
        QColor warning = MVInterfaceAssets::color("WarningColor");
        warning.setAlphaF(0.3);
        // The tint over the control background, so that the text stays readable.
        background = QColor::fromRgbF(background.redF() * 0.7 + warning.redF() * 0.3,
                                      background.greenF() * 0.7 + warning.greenF() * 0.3,
                                      background.blueF() * 0.7 + warning.blueF() * 0.3);
      }
      // Without an error the Base colour goes back to the application's, which removes an earlier
      // tint.
      palette.setColor(QPalette::Base, background);
      field->setPalette(palette);
    });
    textField()->setHidden(!parameter_->enabled());
  }
  MVParameterView::updateInterface();
}

QSize MVParameterValueExpressionView::textContentSize() const
{
  return InspectorControls::textAreaContentSize(*textField());
}

void MVParameterValueExpressionView::updateTextFieldSize()
{
  QPlainTextEdit* area = textField();
  if (area == nullptr) {
    return;
  }
  // In a 200-point row, 181 points are available; with the label shown that drops to 166, starting
  // at x 25.
  int available = std::max(0, width() - 19);
  int x = kTextX;
  if (inputParameterLabel_->isVisibleTo(this)) {
    available -= inputParameterLabel_->width();
    x = inputParameterLabel_->x() + inputParameterLabel_->width();
  }
  area->setGeometry(x, area->y(), available, area->height());
  const QSize needed = textContentSize();
  // The height is kept between 24 and 60: content needing 100 gets 60, content needing 10 gets 24.
  const int height = std::max(kInitialTextHeight, std::min(kMaxTextHeight, needed.height()));
  // resizeToFit runs only when the height changed; a change of width alone is applied above
  // without it.
  if (height != area->height()) {
    area->resize(available, height);
    resizeToFit();
  }
}

double MVParameterValueExpressionView::socketInterfaceLocationForSocket(int) const
{
  // Every socket index gets the same place beside the text area.
  return textField() != nullptr ? textField()->y() + 3.0 : 0.0;
}

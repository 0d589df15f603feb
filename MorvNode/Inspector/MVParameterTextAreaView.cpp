/*
 * Runs the edit cycle of a text-area row. makeTextArea builds the area and marks an edit as under
 * way when its text changes while it has focus. eventFilter ends the edit on focus loss or an
 * unshifted Return. controlTextDidEndEditing then stores the text through the subclass's storeText
 * and reports the commit. showText replaces the shown text only while no edit is under way.
 */
#include "MorvNode/Inspector/MVParameterTextAreaView.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Model/MVParameter.h"

MVParameterTextAreaView::MVParameterTextAreaView(ReturnStores returnStores, QWidget* parent)
  : MVParameterView(parent)
  , returnStores_(returnStores)
{
}

QPlainTextEdit* MVParameterTextAreaView::makeTextArea(const QRect& geometry, const QString& toolTip, const QString& text)
{
  textField_ = InspectorControls::textArea(this, geometry, toolTip, text);
  connect(textField_, &QPlainTextEdit::textChanged, this, [this] {
    // Changed text counts as an edit only while the area has focus; text set while it is unfocused
    // leaves the flag as it was.
    editing_ = editing_ || textField_->hasFocus();
    updateTextFieldSize();
  });
  return textField_;
}

bool MVParameterTextAreaView::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == textField_) {
    if (event->type() == QEvent::FocusOut) {
      controlTextDidEndEditing();
    } else if (event->type() == QEvent::KeyPress) {
      // Return ends the edit as in a one-line field; Shift+Return starts a new line.
      auto* key = static_cast<QKeyEvent*>(event);
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
        editing_ = editing_ || returnStores_ == ReturnStores::EveryTime;
        controlTextDidEndEditing();
        // The Return is consumed, so the area never inserts it as a newline.
        return true;
      }
    }
  }
  return MVParameterView::eventFilter(watched, event);
}

void MVParameterTextAreaView::controlTextDidEndEditing()
{
  if (!editing_) {
    return;
  }
  // Cleared before storing, so a second end, such as the focus loss after Return, stores nothing
  // more.
  editing_ = false;
  const MVParameter* edited = parameter();
  if (edited != nullptr && edited->enabled() && !edited->layoutHidden()) {
    storeText(textField_->toPlainText().toStdString());
  }
  // Reports the commit even when the parameter is disabled or hidden and nothing was stored.
  textCommitted(*textField_);
}

void MVParameterTextAreaView::showText(const QString& text)
{
  if (!editing_ && textField_->toPlainText() != text) {
    textField_->setPlainText(text);
    textCommitted(*textField_);
    // setPlainText fires textChanged, which sets the flag when the area has focus; this line
    // undoes that.
    editing_ = false;  // the text shown is no edit, focus or not
  }
}

QWidget* MVParameterTextAreaView::firstKeyView() const
{
  return textField_;
}

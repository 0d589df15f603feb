#pragma once

#include <string>

#include "MorvNode/Inspector/MVParameterView.h"

class QPlainTextEdit;

// The base of the rows that edit their parameter's text in a wrapping text area (the text and the
// formula rows). An edit begins when the user types into the focused area and ends when the area
// loses focus or at Return (Shift+Return starts a new line); the row then stores the text while
// its parameter is enabled and shown. Showing the parameter's text starts no edit, and is held
// back while one is under way.
class MVParameterTextAreaView : public MVParameterView {
  Q_OBJECT

public:
  QPlainTextEdit* textField() const { return textField_; }
  QWidget* firstKeyView() const override;
  // Sizes the area to its text (each row has its own rule).
  virtual void updateTextFieldSize() = 0;
  // The edit ended: stores the text when the parameter is enabled and shown; nothing without an
  // edit under way.
  void controlTextDidEndEditing();
  void commitPendingEdit() override { controlTextDidEndEditing(); }

protected:
  // What Return stores: the text at every Return, edited or not, or only an edit under way (as
  // focus leaving the area does).
  enum class ReturnStores { EveryTime, AnEdit };
  MVParameterTextAreaView(ReturnStores returnStores, QWidget* parent);

  // Makes the row's text area (a child, watched by the row) showing `text`.
  QPlainTextEdit* makeTextArea(const QRect& geometry, const QString& toolTip, const QString& text);
  // Shows the parameter's text unless an edit is under way.
  void showText(const QString& text);
  // Hands the edited text to the parameter (only while it is enabled and shown).
  virtual void storeText(const std::string& text) = 0;

  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QPlainTextEdit* textField_ = nullptr;  // child
  ReturnStores returnStores_ = ReturnStores::AnEdit;
  bool editing_ = false;
};

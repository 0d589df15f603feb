#include "Shared/ODTextField/ODTextField.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QWheelEvent>

#include "Platform/Format.h"
#include "Platform/Numbers.h"
#include "Platform/UserDefaults.h"
#include "Shared/ExpressionParser/ODExpressionParser.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/ODTextField/ODTextFieldFirstResponderDelegate.h"
#include "Shared/ODTextField/ODTextFieldKeyTrackingDelegate.h"
#include "Shared/ODTextField/ODTextFieldMouseTrackingDelegate.h"

namespace {

// An optional minus, digits, and optionally a point followed by digits.
const QRegularExpression& numberPattern()
{
  static const QRegularExpression pattern(QStringLiteral("-?[0-9]\\d*(\\.\\d+)?"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// The leading number of a locale-free text ("12.5abc" gives 12.5, "1e+20px" 1e20); 0 when
// there is none.
double leadingNumber(const QString& text)
{
  const std::string bytes = text.toStdString();
  const char* begin = bytes.data();
  const char* end = bytes.data() + bytes.size();
  if (begin != end && *begin == '+') {
    ++begin;
  }
  double value = 0.0;
  const auto [next, error] = std::from_chars(begin, end, value, std::chars_format::general);
  if (error != std::errc() || next == begin) {
    return 0.0;
  }
  return value;
}

// A whole text that is one number in exponent notation, as the field shows large and small
// values ("1e+20", "-1.23457e-05"), with a point as separator. The expression grammar has no
// exponents, so the field reads these itself. nullopt for any other text.
std::optional<double> exponentNumber(const QString& text)
{
  static const QRegularExpression pattern(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)e[-+]?\\d+\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
  if (!pattern.match(text).hasMatch()) {
    return std::nullopt;
  }
  // Out of range ("1e999") is no value, as for any other text.
  const std::string bytes = text.trimmed().toStdString();
  const char* begin = bytes.data() + (bytes.front() == '+' ? 1 : 0);
  double value = 0.0;
  const auto [next, error] = std::from_chars(begin, bytes.data() + bytes.size(), value, std::chars_format::general);
  if (error != std::errc() || next != bytes.data() + bytes.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The text with the user's decimal separator turned into a point.
QString withPoint(QString text)
{
  const QString decimal = ODTextField::userLocale().decimalPoint();
  if (decimal != QStringLiteral(".")) {
    text.replace(decimal, QStringLiteral("."));
  }
  return text;
}

}  // namespace

ODTextField::ODTextField(QWidget* parent) : QLineEdit(parent)
{
  setMouseTracking(true);
  connect(this, &QLineEdit::textEdited, this, [this] { textWasEdited(); });
}

// ---- Values ----

QString ODTextField::stringForValue(double value, const QString& decimalSeparator)
{
  if (std::isnan(value)) {
    return QStringLiteral("0");
  }
  if (std::isinf(value)) {
    value = value > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
  }
  if (value == 0.0) {
    return QStringLiteral("0");  // also for -0
  }
  // As printf's "%g": the shortest of plain and exponent notation, trailing zeros dropped.
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                 kShownSignificantDigits);
  QString shown = QString::fromLatin1(buffer, static_cast<qsizetype>(end.ptr - buffer));
  shown.replace(QLatin1Char('.'), decimalSeparator);
  return shown;
}

void ODTextField::setDoubleValue(double value)
{
  showText(stringForValue(value, userLocale().decimalPoint()));
}

void ODTextField::setIntValue(int value)
{
  showText(QString::number(value));
}

void ODTextField::setIntegerValue(long long value)
{
  showText(QString::number(value));
}

void ODTextField::setStringValue(const QString& text)
{
  showText(text);
}

void ODTextField::showText(const QString& text)
{
  if (!editStartContentString_) {
    idleText_ = text;
  }
  setText(text);
  // A value longer than the field shows its first digits, not its last ones ("85.86956" rather
  // than "52173913"), unless the user is typing in it. A field that keeps the focus after its
  // edit ended (Return, then Undo) is not in use either.
  if (!hasFocus() || !editStartContentString_) {
    setCursorPosition(0);
  }
}

double ODTextField::parseDoubleValue()
{
  const QString current = text();
  const std::string typed = current.toStdString();
  if (ODExpressionParser::prepareExpressionString(typed).empty()) {
    showText(QStringLiteral("0"));
    return 0.0;
  }
  if (const std::optional<double> shown = exponentNumber(withPoint(current))) {
    return *shown;
  }
  const double result = ODExpressionParser::parseExpression(typed);
  // An infinite result (a number of thousands of digits, 1/0) is no value either.
  if (std::isfinite(result)) {
    return result;
  }
  QApplication::beep();
  double revertValue = 0.0;
  std::string informative;
  if (editStartContentString_) {
    informative = pf::format("Could not parse the expression '%@', will revert to previous value '%@'", typed,
                             editStartContentString_->toStdString());
    revertValue = ODExpressionParser::parseExpression(editStartContentString_->toStdString());
    if (!std::isfinite(revertValue)) {
      revertValue = 0.0;
    }
  } else {
    informative = pf::format("Could not parse the expression '%@', will set to 0 instead", typed);
  }
  FeedbackManager::log("ODTextField parse error, could not parse expression '%@', reverting to %g", typed, revertValue);
  FeedbackManager::showNSAlert(std::string("Expression parsing error"), informative);
  setDoubleValue(revertValue);
  return revertValue;
}

double ODTextField::doubleValue() const
{
  const QLocale locale = userLocale();
  const QString decimal = locale.decimalPoint();
  const QString grouping = locale.groupSeparator();
  QString cleaned = text();
  // A point as grouping separator would turn 12.5 into 125: it is taken for grouping only in a
  // text that also holds the decimal separator ("1.234,5").
  if (!grouping.isEmpty() && (grouping != QStringLiteral(".") || cleaned.contains(decimal))) {
    cleaned.remove(grouping);
  }
  cleaned.replace(QLatin1Char(':'), QLatin1Char('.'));
  const qsizetype firstComma = cleaned.indexOf(QLatin1Char(','));
  const qsizetype firstPoint = cleaned.indexOf(QLatin1Char('.'));
  if (firstComma >= 0 && firstPoint >= 0 && firstComma < firstPoint) {
    cleaned.remove(QLatin1Char(','));
  }
  cleaned.remove(QRegularExpression(QStringLiteral("\\s")));
  if (decimal != QStringLiteral(".")) {
    cleaned.replace(decimal, QStringLiteral("."));
  }
  return leadingNumber(cleaned);
}

int ODTextField::intValue() const
{
  return pf::roundedSaturatingCast<int>(doubleValue());
}

// ---- Simple value ----

bool ODTextField::stringIsNumber(const QString& text)
{
  return std::all_of(text.begin(), text.end(), [](QChar character) {
    return (character >= QLatin1Char('0') && character <= QLatin1Char('9')) || character == QLatin1Char('-') ||
           character == QLatin1Char('.');
  });
}

bool ODTextField::hasSimpleValue() const
{
  const QString current = text();
  if (stringIsNumber(current) || exponentNumber(withPoint(current))) {
    return true;
  }
  return current.size() >= 3 && numberPattern().match(current).hasMatch();
}

double ODTextField::simpleValue() const
{
  QString cleaned = text();
  cleaned.remove(QLatin1Char(' '));
  cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
  cleaned.replace(QLatin1Char(':'), QLatin1Char('.'));
  if (const std::optional<double> shown = exponentNumber(cleaned)) {
    return *shown;
  }
  if (!stringIsNumber(cleaned) && cleaned.size() >= 3) {
    const QRegularExpressionMatch match = numberPattern().match(cleaned);
    if (match.hasMatch()) {
      return leadingNumber(match.captured(0));
    }
  }
  return leadingNumber(cleaned);
}

void ODTextField::setSimpleValue(double value)
{
  const QString current = text();
  const QString shown = stringForValue(value, userLocale().decimalPoint());
  if (stringIsNumber(current) || exponentNumber(withPoint(current))) {
    setText(shown);
    return;
  }
  if (current.size() < 3) {
    return;
  }
  const QRegularExpressionMatch match = numberPattern().match(current);
  if (match.hasMatch()) {
    QString replaced = current;
    replaced.replace(match.capturedStart(0), match.capturedLength(0), shown);
    setText(replaced);
  }
}

// ---- Steps ----

double ODTextField::stepSizeForModifiers(Qt::KeyboardModifiers modifiers)
{
  if (modifiers & Qt::ControlModifier) {
    return 0.1;
  }
  if (modifiers & Qt::ShiftModifier) {
    return 10.0;
  }
  return 1.0;
}

int ODTextField::scrollDirection(double deltaX, double deltaY)
{
  int direction = 0;
  if (deltaY < -0.09 || (deltaY == 0.0 && deltaX < -0.09)) {
    direction = -1;
  }
  if (deltaY > 0.09 || (deltaY == 0.0 && deltaX > 0.09)) {
    direction = 1;
  }
  return direction;
}

// ---- Editing ----

void ODTextField::textWasEdited()
{
  if (!editStartContentString_) {
    editStartContentString_ = idleText_;
  }
}

void ODTextField::endEditing()
{
  // The action's receiver may show an alert, which takes focus: that ends nothing a second time.
  if (!editStartContentString_ || endingEdit_) {
    return;
  }
  endingEdit_ = true;
  // The action's receiver still finds the edit start when it calls parseDoubleValue.
  sendAction();
  endingEdit_ = false;
  editStartContentString_.reset();
  idleText_ = text();
}

bool ODTextField::event(QEvent* event)
{
  // Keep the keys the field handles from window shortcuts while it has focus.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && hasSimpleValue()) {
      event->accept();
      return true;
    }
    if (key->key() == Qt::Key_Escape && editStartContentString_) {
      event->accept();
      return true;
    }
  }
  return QLineEdit::event(event);
}

void ODTextField::keyPressEvent(QKeyEvent* event)
{
  if (event->key() == Qt::Key_Escape && editStartContentString_) {
    setText(*editStartContentString_);
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && hasSimpleValue()) {
    const double step = stepSizeForModifiers(event->modifiers()) * (event->key() == Qt::Key_Up ? 1.0 : -1.0);
    const double value = simpleValue() + step;
    setText(stringForValue(value, userLocale().decimalPoint()));
    sendAction();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    endEditing();
    selectAll();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void ODTextField::keyReleaseEvent(QKeyEvent* event)
{
  QLineEdit::keyReleaseEvent(event);
  if (keyTrackingDelegate_ != nullptr) {
    keyTrackingDelegate_->textFieldEdited(this);
  }
  if (sendActionOnEachKey_) {
    sendAction();
  }
}

void ODTextField::wheelEvent(QWheelEvent* event)
{
  // A field that does not step lets the wheel scroll what holds it (the editor, a panel).
  if (!pf::UserDefaults::standard().boolForKey(kScrollWheelEditingKey) || !isEnabled() || !hasSimpleValue()) {
    event->ignore();
    return;
  }
  // Stepping, the field keeps the whole turn: the view does not scroll away under the pointer.
  event->accept();
  // One notch of a wheel is 120 eighths of a degree: one line.
  const QPoint angle = event->angleDelta();
  const int direction = scrollDirection(angle.x() / 120.0, angle.y() / 120.0);
  const double change = direction * stepSizeForModifiers(event->modifiers());
  if (change == 0.0) {
    return;
  }
  setSimpleValue(simpleValue() + change);
  wheelStepTime_ = event->timestamp();
  sendAction();
  wheelStepTime_.reset();
  if (!hasFocus()) {
    setFocus(Qt::OtherFocusReason);
  }
}

void ODTextField::focusInEvent(QFocusEvent* event)
{
  QLineEdit::focusInEvent(event);
  if (firstResponderDelegate_ != nullptr) {
    firstResponderDelegate_->textFieldBecameFirstResponder(this);
  }
}

void ODTextField::focusOutEvent(QFocusEvent* event)
{
  QLineEdit::focusOutEvent(event);
  // A pop-up (a context menu) or another window (an alert, the user switching) takes focus only
  // for a while: the edit goes on.
  if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
    endEditing();
  }
}

// ---- Pointer ----

bool ODTextField::isObscuredAt(const QPoint& point) const
{
  if (parentWidget() == nullptr) {
    return true;
  }
  const QWidget* top = window();
  const QWidget* hit = top->childAt(mapTo(top, point));
  if (hit == nullptr) {
    return true;
  }
  return !(hit == this || isAncestorOf(hit) || hit->parentWidget() == parentWidget());
}

void ODTextField::enterEvent(QEnterEvent* event)
{
  QLineEdit::enterEvent(event);
  if (mouseTrackingDelegate_ != nullptr && isEnabled() && !isObscuredAt(event->position().toPoint()) && hasSimpleValue()) {
    mouseTrackingDelegate_->textFieldMouseOver(this);
  }
}

void ODTextField::leaveEvent(QEvent* event)
{
  QLineEdit::leaveEvent(event);
  if (mouseTrackingDelegate_ != nullptr) {
    mouseTrackingDelegate_->textFieldMouseExited(this);
  }
}

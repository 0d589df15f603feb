/*
 * Shows one floating slider-and-stepper overlay beside a numeric field and sends each changed
 * value to the row that owns it. The single instance is made lazily and kept in a QPointer, which
 * empties itself if the instance's host window deletes it; a post routine deletes any instance
 * still alive when the application goes. The slider, the stepper buttons, the default button and
 * the wheel all go through valueChanged, which rounds the value, shows it with setDoubleValue,
 * chooses the range again once a change is complete, and then tells the delegate.
 * valueRangeForValue picks the range, recalculateValueRange applies it, and the stepper increment
 * follows the slider's span. Hiding always ends in setVisible(false), which closes any open drag
 * step and drops the delegate; leaving the control starts the hide timer.
 */
#include "MorvNode/Inspector/HoverControlsView.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>

#include "MorvNode/Inspector/HoverControlsDelegate.h"
#include "MorvNode/Inspector/MySlider.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Platform/Numbers.h"
#include "Platform/UserDefaults.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/ODTextField/ODTextField.h"

// Shared by every instance: once a negative value has set it, valueRangeForValue picks ranges
// symmetric around 0 for every later value.
bool HoverControlsView::positiveNegativeRange_ = false;

namespace {

// The QPointer turns null when the widget is deleted along with its parent window, so
// sharedHoverControls then makes a new one.
QPointer<HoverControlsView>& sharedInstance()
{
  // Never destroyed: the application's post routine may read it after static destructors ran.
  static auto* instance = new QPointer<HoverControlsView>();
  return *instance;
}

// Widgets must go before the application does: an instance still alive then is deleted with it.
void deleteSharedInstance()
{
  // Once the instance is gone the pointer is null, and deleting null does nothing.
  delete sharedInstance().data();
}

constexpr int kWidth = 190;
constexpr int kHeight = 44;

}  // namespace

HoverControlsView* HoverControlsView::sharedHoverControls()
{
  QPointer<HoverControlsView>& instance = sharedInstance();
  if (instance.isNull()) {
    // Registered again for each new instance; once the first run has deleted the instance, later
    // runs find the pointer null.
    qAddPostRoutine(deleteSharedInstance);
    // Made without a parent; showForField moves it into the field's window.
    instance = new HoverControlsView;
  }
  return instance.data();
}

HoverControlsView* HoverControlsView::existingHoverControls()
{
  return sharedInstance().data();
}

HoverControlsView::HoverControlsView(QWidget* parent) : QWidget(parent)
{
  setAttribute(Qt::WA_StyledBackground);
  setAutoFillBackground(true);
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::NoFocus);
  resize(kWidth, kHeight);
  // Calls the base directly, so the override's timer, drag-step and delegate handling is skipped
  // while the object is still being built.
  QWidget::setVisible(false);

  valueSlider_ = new MySlider(this);
  valueSlider_->setGeometry(6, 4, 150, 22);
  valueSlider_->setFocusPolicy(Qt::NoFocus);
  valueMinValueLabel_ = new QLabel(this);
  valueMaxValueLabel_ = new QLabel(this);
  QFont small = font();
  small.setPointSizeF(8.0);
  for (QLabel* label : {valueMinValueLabel_, valueMaxValueLabel_}) {
    label->setFont(small);
    // Both labels start at the same place; updateDefaultButton then moves the maximum label to end
    // where the slider ends.
    label->setGeometry(6, 25, 72, 14);
  }
  valueMaxValueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  stepperUp_ = new QToolButton(this);
  stepperDown_ = new QToolButton(this);
  stepperUp_->setArrowType(Qt::UpArrow);
  stepperDown_->setArrowType(Qt::DownArrow);
  stepperUp_->setGeometry(kWidth - 26, 3, 20, 18);
  stepperDown_->setGeometry(kWidth - 26, 22, 20, 18);
  defaultValueButton_ = new QToolButton(this);
  defaultValueButton_->setText(QStringLiteral("⟲"));
  defaultValueButton_->setGeometry(kWidth - 48, 3, 20, 18);
  for (QToolButton* button : {stepperUp_, stepperDown_, defaultValueButton_}) {
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
  }

  // While the slider is held down, mouseUp is false, so the range stays fixed during a drag and is
  // chosen again on release.
  connect(valueSlider_, &MySlider::doubleValueChanged, this,
          [this] { valueChanged(Sender::Slider, !valueSlider_->isSliderDown()); });
  // One undo step spans the whole drag; it is closed on release or when the control hides.
  connect(valueSlider_, &QSlider::sliderPressed, this, [this] { dragStep_.open(parameter_); });
  connect(valueSlider_, &QSlider::sliderReleased, this, [this] {
    dragStep_.close();
    if (dynamicValueRange_) {
      recalculateValueRange();
    }
  });
  connect(stepperUp_, &QToolButton::clicked, this, [this] { step(1.0); });
  connect(stepperDown_, &QToolButton::clicked, this, [this] { step(-1.0); });
  connect(defaultValueButton_, &QToolButton::clicked, this, [this] { valueChanged(Sender::DefaultButton); });

  hideTimer_.setSingleShot(true);
  hideTimer_.setInterval(kHideDelayMilliseconds);
  connect(&hideTimer_, &QTimer::timeout, this, [this] { hideControls(); });

  updateDefaultButton();
  // With no parameter yet, this gives 0 to 100, widened to the slider's value.
  recalculateValueRange();
}

// ---- Range ----

HoverControlsView::ValueRange HoverControlsView::valueRangeForValue(double v, const MVParameterValue* parameter,
                                                                    bool& positiveNegativeRange)
{
  ValueRange range;
  // A negative value becomes the minimum and sets the flag for good.
  if (v < 0.0) {
    range.min = v;
    positiveNegativeRange = true;
  }
  if (v > 100.0) {
    range.max = v;
  }
  if (parameter == nullptr) {
    return range;
  }
  // Every row that holds applies in turn: the last one wins.
  if (!positiveNegativeRange) {
    // Each row covers a value from the previous bound up to its own. For example, v = 150 sits in
    // the band from 50 to 250, so {0, 150} becomes {0, 250}. A value of 100000 or more matches no
    // row and keeps 0 to v.
    static constexpr double kRows[][2] = {{2, 2},       {10, 10},     {50, 50},       {250, 250},        {500, 500},
                                          {1000, 1000}, {2000, 2000}, {10000, 10000}, {100000, 100000}};
    double lower = 0.0;
    for (const auto& row : kRows) {
      if (v >= lower && v < row[0]) {
        range = {0.0, row[1]};
      }
      lower = row[0];
    }
  } else {
    // The bounds shrink in turn, so the tightest one that still holds the value wins. For example,
    // v = -30 holds for 1000, 500, 250 and 50 but not for 10, giving {-50, 50}. At v = -2000 no
    // bound holds, giving {-2000, 100}.
    for (const double bound : {1000.0, 500.0, 250.0, 50.0, 10.0, 2.0}) {
      if (v > -bound && v < bound) {
        range = {-bound, bound};
      }
    }
  }
  // A preferred bound replaces the table's bound whenever it lies beyond the value, so it can
  // narrow the range as well as widen it. For example, v = 30 gives 0 to 50 from the table, and a
  // preferred maximum of 40 turns that into 0 to 40.
  if (parameter->hasPreferredValueRangeMax() && parameter->preferredValueRangeMax() > v) {
    range.max = parameter->preferredValueRangeMax();
  }
  if (parameter->hasPreferredValueRangeMin() && parameter->preferredValueRangeMin() < v) {
    range.min = parameter->preferredValueRangeMin();
  }
  // A unit-limited parameter (0 to 1 or -1 to 1) takes exactly its limits, replacing everything
  // chosen before.
  if (parameter->hasMinValueLimit() && parameter->hasMaxValueLimit() && parameter->maxValueLimit() == 1.0 &&
      (parameter->minValueLimit() == 0.0 || parameter->minValueLimit() == -1.0)) {
    range = {parameter->minValueLimit(), parameter->maxValueLimit()};
  }
  // Hard limits can only narrow the range, and they are applied last.
  if (parameter->hasMaxValueLimit() && parameter->maxValueLimit() < range.max) {
    range.max = parameter->maxValueLimit();
  }
  if (parameter->hasMinValueLimit() && parameter->minValueLimit() > range.min) {
    range.min = parameter->minValueLimit();
  }
  return range;
}

void HoverControlsView::recalculateValueRange()
{
  const ValueRange range = valueRangeForValue(valueSlider_->doubleValue(), parameter_, positiveNegativeRange_);
  valueRangeMin_ = range.min;
  valueRangeMax_ = range.max;
  valueSlider_->setMaxValue(range.max);
  valueSlider_->setMinValue(range.min);
  // A tick marks zero only when the range spans it.
  if (range.max > 0.0 && range.min < 0.0) {
    valueSlider_->setTickmarkValue(0.0);
  } else {
    valueSlider_->setNumberOfTickMarks(0);
  }
  valueMaxValueLabel_->setText(QString::fromStdString(pf::formatG(range.max)));
  valueMinValueLabel_->setText(QString::fromStdString(pf::formatG(range.min)));
  // The increment follows the new range at once, not only from the next value on.
  updateStepperIncrement();
}

void HoverControlsView::updateDefaultButton()
{
  // The default button is never shown: the slider takes its place up to 2 points before its
  // right edge, and the maximum label ends where the slider does.
  defaultValueButton_->setVisible(false);
  const QRect button = defaultValueButton_->geometry();
  QRect slider = valueSlider_->geometry();
  slider.setRight(button.right() - 2);
  valueSlider_->setGeometry(slider);
  QRect maximum = valueMaxValueLabel_->geometry();
  maximum.moveRight(slider.right());
  maximum.moveTop(valueMinValueLabel_->geometry().top());
  valueMaxValueLabel_->setGeometry(maximum);
}

// ---- Value ----

void HoverControlsView::setDoubleValue(double value)
{
  // The slider always contains the value; the chosen range stays as it is.
  valueSlider_->setMaxValue(value > valueRangeMax_ ? value : valueRangeMax_);
  valueSlider_->setMinValue(value < valueRangeMin_ ? value : valueRangeMin_);
  valueSlider_->setDoubleValue(value);
  if (parameter_ != nullptr) {
    // The stepper only follows the value while a parameter is set.
    stepperValue_ = value;
    updateStepperIncrement();
  }
  update();
}

void HoverControlsView::updateStepperIncrement()
{
  stepperIncrement_ = 1.0;
  // For example, a range of 0 to 2 for a non-integer parameter steps by 0.1, while 0 to 10 steps
  // by 1.
  if (parameter_ != nullptr && valueSlider_->maxValue() - valueSlider_->minValue() < 3.1 && !parameter_->isInteger()) {
    stepperIncrement_ = 0.1;
  }
}

double HoverControlsView::doubleValue() const
{
  return valueSlider_->doubleValue();
}

void HoverControlsView::setParameter(MVParameterValue* parameter)
{
  parameter_ = parameter;
  if (parameter == nullptr) {
    return;
  }
  // Every parameter turns dynamic ranging on, whatever was set before.
  dynamicValueRange_ = true;
  if (auto* pair = dynamic_cast<MVParameterValue2D*>(parameter)) {
    // Tag 1 selects the Y axis and any other tag selects X, so showForField must already have set
    // fieldIndex_.
    setDoubleValue(fieldIndex_ == 1 ? pair->valueY() : pair->valueX());
  } else {
    setDoubleValue(parameter->value());
  }
  updateDefaultButton();
  recalculateValueRange();
}

void HoverControlsView::valueChanged(Sender sender, bool mouseUp, double finestStep)
{
  double value = 0.0;
  switch (sender) {
  case Sender::Slider: {
    const double span = valueSlider_->maxValue() - valueSlider_->minValue();
    // Spans up to 4.1 round to hundredths, up to 20.1 to tenths, and wider spans to whole numbers.
    // For example, a span of 100 rounds 37.46 to 37.
    double precision = span < 4.1 ? 100.0 : span < 20.1 ? 10.0 : 1.0;
    // A wheel step finer than the slider's precision is kept (a tenth on a wide range).
    if (finestStep > 0.0) {
      // A wheel step of 0.1 on a span of 100 gives max(1, 10) = 10, so the tenth survives the
      // rounding.
      precision = std::max(precision, std::round(1.0 / finestStep));
    }
    value = std::round(valueSlider_->doubleValue() * precision) / precision;
    break;
  }
  case Sender::Stepper:
    value = stepperValue_;
    break;
  case Sender::DefaultButton:
    value = defaultValue_;
    break;
  }
  setDoubleValue(value);
  // Stepper and default-button changes always choose the range again; slider changes only do so on
  // mouse-up.
  if (dynamicValueRange_ && (sender != Sender::Slider || mouseUp)) {
    recalculateValueRange();
  }
  if (delegate_ != nullptr) {
    delegate_->valueControlChanged(this);
  }
}

void HoverControlsView::step(double direction)
{
  // Adds to the last value setDoubleValue gave the stepper, not to the slider's current value.
  stepperValue_ += direction * stepperIncrement_;
  valueChanged(Sender::Stepper);
}

// ---- Showing and hiding ----

void HoverControlsView::showForField(ODTextField* field)
{
  if (field == nullptr) {
    return;
  }
  lastField_ = field;
  QWidget* host = field->window();
  // window() returns the field itself when the field has no window above it, leaving nothing to
  // place the control in.
  if (host == field) {
    FeedbackManager::log("showHoverControlsForField nodeEditorView (superview) NULL!");
    return;
  }
  if (parentWidget() != host) {
    setParent(host);
  }
  const QPoint origin = field->mapTo(host, QPoint(0, 0));
  int x = origin.x() + field->width() + 1;
  // The control's lower edge lies a field's height and 7 points below the field's.
  const int y = origin.y() + 2 * field->height() + 7 - height();
  if (x + width() > host->width()) {
    // When the control would run past the host's right edge, it flips to the field's left side, 3
    // points clear.
    x = origin.x() - width() - 3;
  }
  move(x, y);
  setVisible(true);
  // setParameter reads this tag to choose the axis, so the order of calls matters.
  fieldIndex_ = field->tag();
}

ODTextField* HoverControlsView::lastField() const
{
  return qobject_cast<ODTextField*>(lastField_.data());
}

void HoverControlsView::releaseDelegate(HoverControlsDelegate* delegate)
{
  // Only the delegate that owns the control can hide it; a stale or null delegate leaves it alone.
  if (delegate != nullptr && delegate_ == delegate) {
    hideControls();
    parameter_ = nullptr;
  }
}

void HoverControlsView::startHideTimer()
{
  hideTimer_.start();
}

void HoverControlsView::hideControls()
{
  hideTimer_.stop();
  setVisible(false);
  lastField_.clear();
  mouseCurrentlyOver_ = false;
}

void HoverControlsView::setVisible(bool visible)
{
  hideTimer_.stop();
  if (!visible) {
    dragStep_.close();
    mouseCurrentlyOver_ = false;
    // A hidden control has no delegate, so the next row must call setDelegate again.
    delegate_ = nullptr;
    QWidget::setVisible(false);
    return;
  }
  QWidget::setVisible(true);
  // Raised so that sibling widgets in the host window do not cover it.
  raise();
}

// ---- Pointer ----

void HoverControlsView::enterEvent(QEnterEvent* event)
{
  QWidget::enterEvent(event);
  // Entering again before the timer fires keeps the control shown.
  hideTimer_.stop();
  mouseCurrentlyOver_ = true;
}

void HoverControlsView::leaveEvent(QEvent* event)
{
  QWidget::leaveEvent(event);
  // The control hides kHideDelayMilliseconds later unless the pointer comes back or a row stops
  // the timer.
  startHideTimer();
  mouseCurrentlyOver_ = false;
}

// Clicks and drags on the control's own background stop here, never reaching the canvas below.
void HoverControlsView::mousePressEvent(QMouseEvent* event)
{
  event->accept();
}

void HoverControlsView::mouseMoveEvent(QMouseEvent* event)
{
  event->accept();
}

void HoverControlsView::mouseReleaseEvent(QMouseEvent* event)
{
  event->accept();
}

void HoverControlsView::wheelEvent(QWheelEvent* event)
{
  // The turn is accepted before the setting is read, so it never reaches the widget below, even
  // with wheel editing off.
  event->accept();
  if (!pf::UserDefaults::standard().boolForKey(kScrollWheelEditingKey)) {
    return;
  }
  const QPoint angle = event->angleDelta();
  // angleDelta counts eighths of a degree, and 120 of them make one standard wheel notch.
  const int direction = ODTextField::scrollDirection(angle.x() / 120.0, angle.y() / 120.0);
  double stepSize = stepperIncrement_;
  // Control gives fine steps of 0.1 and Shift gives coarse steps of 10; otherwise the wheel steps
  // like the stepper.
  if (event->modifiers() & Qt::ControlModifier) {
    stepSize = 0.1;
  } else if (event->modifiers() & Qt::ShiftModifier) {
    stepSize = 10.0;
  }
  const double change = direction * stepSize;
  if (change == 0.0) {
    return;
  }
  // A scroll is no mouse-up: the range stays.
  valueSlider_->setDoubleValue(valueSlider_->doubleValue() + change);
  // The delegate can read this timestamp only during the valueChanged call below; it is cleared
  // right after.
  wheelStepTime_ = event->timestamp();
  valueChanged(Sender::Slider, false, stepSize);
  wheelStepTime_.reset();
}

void HoverControlsView::paintEvent(QPaintEvent* event)
{
  QWidget::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  // Shrunk by one pixel so that the right and bottom edges of the border fall inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

QString HoverControlsView::minimumLabelText() const
{
  return valueMinValueLabel_->text();
}

QString HoverControlsView::maximumLabelText() const
{
  return valueMaxValueLabel_->text();
}

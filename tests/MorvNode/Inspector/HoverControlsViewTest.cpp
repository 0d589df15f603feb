/*
 * Tests the shared hover controls that edit a numeric field: choosing a slider range from a value,
 * rounding slider and stepper edits, typed values, scroll-wheel steps, placement beside the field,
 * and hiding once the pointer leaves. The fixture attaches the one shared instance to a text field
 * and a recording delegate. Each edit the controls report lands in that delegate's list, so the
 * tests check the last value reported.
 */
#include "MorvNode/Inspector/HoverControlsView.h"

#include <vector>

#include <QEnterEvent>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "MorvNode/Inspector/HoverControlsDelegate.h"
#include "MorvNode/Inspector/MySlider.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Shared/ODTextField/ODTextField.h"
#include "Support/UiTestSupport.h"

namespace {

// Stands in for a parameter row: each change the controls report appends the sender's current
// value, so tests read the newest value with values.back() and count reports with values.size().
class RecordingRow : public HoverControlsDelegate {
public:
  void valueControlChanged(QObject* sender) override { values.push_back(qobject_cast<HoverControlsView*>(sender)->doubleValue()); }
  std::vector<double> values;
};

TEST(HoverControlsRange, ChoosesTheRangeByTableThenPreferencesThenLimits)
{
  auto plain = MVParameterValue::parameterWithName("Plain");
  auto unit = MVParameterValue::parameterWithName("Unit");
  unit->setMinValueLimit(0.0);
  unit->setMaxValueLimit(1.0);
  auto angle = MVParameterValue::parameterWithName("Angle");
  angle->setPreferredValueRangeMax(360.0);
  auto limited = MVParameterValue::parameterWithName("Limited");
  limited->setMinValueLimit(1.0);
  limited->setMaxValueLimit(40.0);
  struct Case {
    double value;
    const MVParameterValue* parameter;
    bool positiveNegative;
    double min;
    double max;
  };
  // Each case gives a value, a parameter and a symmetric flag, and the range expected for them;
  // for example 7 on a plain parameter gives 0 to 10, while 250 gives 0 to 500 because each table
  // bound is exclusive.
  const std::vector<Case> cases = {
      {7, plain.get(), false, 0, 10},         {1.5, plain.get(), false, 0, 2},
      {120, plain.get(), false, 0, 250},      {250, plain.get(), false, 0, 500},  // upper bounds exclusive
      {100000, plain.get(), false, 0, 100000}, {250000, plain.get(), false, 0, 250000},
      {7, plain.get(), true, -10, 10},        {-300, plain.get(), true, -500, 500},
      {-3000, plain.get(), true, -3000, 100}, {0.5, unit.get(), false, 0, 1},
      {0.3, unit.get(), true, 0, 1},          {45, angle.get(), false, 0, 360},
      {30, limited.get(), false, 1, 40},      {30, nullptr, false, 0, 100},
      {130, nullptr, false, 0, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << (c.positiveNegative ? " symmetric" : ""));
    // A fresh copy per case, since the call may set the flag and a switch in one case would
    // otherwise change the ranges of the next.
    bool positiveNegative = c.positiveNegative;
    const HoverControlsView::ValueRange range = HoverControlsView::valueRangeForValue(c.value, c.parameter, positiveNegative);
    EXPECT_EQ(range.min, c.min);
    EXPECT_EQ(range.max, c.max);
  }
  // The first negative value switches to symmetric ranges for good.
  bool positiveNegative = false;
  EXPECT_EQ(HoverControlsView::valueRangeForValue(-3, plain.get(), positiveNegative).min, -10);
  EXPECT_TRUE(positiveNegative);
  EXPECT_EQ(HoverControlsView::valueRangeForValue(7, plain.get(), positiveNegative).min, -10);
}

class HoverControlsTest : public testsupport::UiTest {
protected:
  // The field sits at (100, 40) and is 35 by 20; the placement test derives its expected positions
  // from these numbers.
  HoverControlsTest()
  {
    field = new ODTextField(&window);
    field->setGeometry(100, 40, 35, 20);
    parameter = MVParameterValue::parameterWithName("Value");
    // The controls are one shared instance, so every test attaches them afresh rather than relying
    // on an earlier state.
    controls = HoverControlsView::sharedHoverControls();
    showWindow();
  }
  void attach(double value)
  {
    // The value goes into the parameter before the controls receive it, so the range read right
    // after attach is chosen from this value.
    parameter->setValue(value);
    controls->showForField(field);
    controls->setDelegate(&row);
    controls->setParameter(parameter.get());
  }

  ODTextField* field = nullptr;  // owned by the window
  std::unique_ptr<MVParameterValue> parameter;
  HoverControlsView* controls = nullptr;
  RecordingRow row;
};

TEST_F(HoverControlsTest, SliderRoundsToTheRangesPrecisionAndTheStepperToItsIncrement)
{
  attach(7);
  EXPECT_EQ(controls->valueRangeMin(), 0);
  EXPECT_EQ(controls->valueRangeMax(), 10);
  EXPECT_EQ(controls->minimumLabelText(), "0");
  EXPECT_EQ(controls->maximumLabelText(), "10");
  EXPECT_EQ(controls->stepperIncrement(), 1.0);
  controls->valueSlider()->setDoubleValue(7.46);
  // On the 0 to 10 range the slider keeps tenths, so 7.46 is reported as 7.5; on 0 to 2 below it
  // keeps hundredths, so 1.234 becomes 1.23.
  controls->valueChanged(HoverControlsView::Sender::Slider, false);
  ASSERT_EQ(row.values.size(), 1u);
  EXPECT_DOUBLE_EQ(row.values[0], 7.5);

  attach(1.5);
  EXPECT_EQ(controls->valueRangeMax(), 2);
  EXPECT_EQ(controls->stepperIncrement(), 0.1);
  controls->valueSlider()->setDoubleValue(1.234);
  controls->valueChanged(HoverControlsView::Sender::Slider, true);
  EXPECT_DOUBLE_EQ(row.values.back(), 1.23);

  // A stepper click past the range's end chooses the range again around the new value.
  parameter->setIsInteger(true);
  attach(9);
  // An integer parameter at 9 steps by 1 to 10, which reaches the exclusive top of 0 to 10, so the
  // range is chosen again as 0 to 50.
  QTest::mouseClick(controls->stepperUpButton(), Qt::LeftButton);
  EXPECT_EQ(row.values.back(), 10.0);
  EXPECT_EQ(controls->valueRangeMax(), 50);
}

TEST_F(HoverControlsTest, ATypedValueWidensTheSliderUntilTheNextRangeChoice)
{
  attach(7);
  // The typed 30 lies outside 0 to 10: the slider stretches to 30 while the chosen range stays 0
  // to 10 until it is recalculated.
  controls->setDoubleValue(30);
  EXPECT_EQ(controls->valueSlider()->maxValue(), 30);
  EXPECT_EQ(controls->valueRangeMax(), 10);
  EXPECT_EQ(controls->doubleValue(), 30);
  controls->recalculateValueRange();
  EXPECT_EQ(controls->valueRangeMax(), 50);
}

TEST_F(HoverControlsTest, WheelStepsByTheIncrementTenOrATenth)
{
  attach(20);
  const auto wheel = [&](Qt::KeyboardModifiers modifiers, QPoint angle) {
    QWheelEvent event(QPointF(5, 5), controls->mapToGlobal(QPointF(5, 5)), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(controls, &event);
  };
  // Shift makes one notch ten increments, so 20 goes to 30.
  wheel(Qt::ShiftModifier, QPoint(0, 120));
  EXPECT_EQ(row.values.back(), 30);
  wheel(Qt::ControlModifier | Qt::ShiftModifier, QPoint(0, -120));  // a tenth survives the range's precision
  EXPECT_DOUBLE_EQ(row.values.back(), 29.9);
  wheel(Qt::NoModifier, QPoint(120, 60));  // diagonal: the vertical delta decides; whole steps on 0 to 50
  EXPECT_DOUBLE_EQ(row.values.back(), 31);
  EXPECT_EQ(controls->valueRangeMax(), 50);  // a scroll keeps the range
  // With wheel editing switched off in the defaults, the next scroll reports nothing and the list
  // keeps its three values.
  defaults().setBool(HoverControlsView::kScrollWheelEditingKey, false);
  wheel(Qt::NoModifier, QPoint(0, 120));
  EXPECT_EQ(row.values.size(), 3u);
}

TEST_F(HoverControlsTest, PlacedBesideTheFieldInsideItsWindow)
{
  attach(7);
  EXPECT_EQ(controls->parentWidget(), &window);
  EXPECT_TRUE(controls->isVisible());
  // The left edge lies one pixel right of the field (100 + 35 + 1 = 136).
  EXPECT_EQ(controls->x(), 100 + 35 + 1);
  EXPECT_EQ(controls->y() + controls->height(), 40 + 20 + 20 + 7);

  field->move(window.width() - 40, 40);
  controls->showForField(field);
  // Near the window's right edge, the controls go to the field's left instead, 3 pixels short of
  // it.
  EXPECT_EQ(controls->x(), window.width() - 40 - controls->width() - 3);

  // The two-axis field's tag chooses the axis.
  auto pair = MVParameterValue2D::parameterWithName("Size");
  pair->setValueX(3, 40);
  field->setTag(1);
  controls->showForField(field);
  controls->setParameter(pair.get());
  EXPECT_EQ(controls->fieldIndex(), 1);
  EXPECT_EQ(controls->doubleValue(), 40);
  // Detached here because the two-axis parameter is destroyed when the test ends.
  controls->setParameter(nullptr);
}

TEST_F(HoverControlsTest, HidesAfterThePointerLeftAndDropsItsOwner)
{
  attach(7);
  controls->startHideTimer();
  EXPECT_TRUE(controls->isHideTimerActive());
  // The pointer reaching the control in time keeps it.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(controls, &enter);
  EXPECT_FALSE(controls->isHideTimerActive());
  EXPECT_TRUE(controls->isMouseOver());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(controls, &leave);
  EXPECT_TRUE(controls->isHideTimerActive());
  // Waits up to a minute for the hide timer to fire; hiding clears the delegate and the remembered
  // field.
  EXPECT_TRUE(QTest::qWaitFor([&] { return controls->isHidden(); }, 60000));
  EXPECT_EQ(controls->delegate(), nullptr);
  EXPECT_EQ(controls->lastField(), nullptr);

  attach(7);
  RecordingRow other;
  // Releasing a delegate that is not the current one leaves the controls shown; only the current
  // delegate's release hides them.
  controls->releaseDelegate(&other);
  EXPECT_TRUE(controls->isVisible());
  controls->releaseDelegate(&row);
  EXPECT_TRUE(controls->isHidden());
}

TEST(MySliderTicks, MarksExplicitValuesAndSpacesTheRest)
{
  int argc = 1;
  char name[] = "ui_tests";
  char* argv[] = {name, nullptr};
  // A plain test without the UI fixture, so it builds the QApplication the slider needs itself.
  QApplication application(argc, argv);
  MySlider slider;
  slider.setMinValue(0);
  slider.setMaxValue(1);
  slider.setTickmarkValue(0.5);
  EXPECT_EQ(slider.tickmarkValue(), 0.5);
  EXPECT_EQ(slider.numberOfTickMarks(), 1);
  EXPECT_EQ(slider.tickMarkValueAtIndex(0), 0.5);
  slider.setTickmarkValues({});
  // With the explicit values cleared, three marks are spread evenly over 0 to 1, at 0, 0.5 and 1.
  slider.setNumberOfTickMarks(3);
  EXPECT_EQ(slider.tickMarkValueAtIndex(2), 1.0);
  EXPECT_EQ(slider.tickMarkValueAtIndex(1), 0.5);
}

}  // namespace

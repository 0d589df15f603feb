/*
 * Tests the inspector rows for single and paired number parameters in a shown window: typed
 * expressions, the shared hover control, undo grouping, the aspect lock, and how wide the fields
 * grow. Each test adds a row through the fixture, changes the model inside `step`, and calls
 * `updateInterface` so the widgets reflect the model before they are read. One `HoverControlsView`
 * instance is found through `existingHoverControls` and is handed to whichever row's field the
 * pointer enters. Alerts are collected in the fixture's `alerts` list, so a test can count them
 * and read their titles.
 */
#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QEnterEvent>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "MorvNode/Inspector/HoverControlsView.h"
#include "MorvNode/Inspector/MySlider.h"
#include "MorvNode/Inspector/MVParameterValue2DView.h"
#include "MorvNode/Inspector/MVParameterValueView.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "ParameterRowTestSupport.h"
#include "Shared/ODTextField/ODTextField.h"

namespace {

class ValueRowsTest : public ParameterRowTest {
protected:
  // Types `text` over the field's content and presses Return, as one user action (long text is
  // pasted).
  void type(ODTextField* field, const QString& text)
  {
    step([&] {
      // Events are processed after `setFocus` so the field has finished taking focus before
      // `selectAll`, and the typed text then replaces the whole content.
      field->setFocus();
      QApplication::processEvents();
      field->selectAll();
      testsupport::typeOrPaste(field, text);
      // Return commits the field, and the callers read the model straight after.
      QTest::keyClick(field, Qt::Key_Return);
    });
  }

  // The pointer comes over the field: the one hover control, shown beside it when it takes it.
  HoverControlsView* pointAt(ODTextField* field)
  {
    // The point (5, 5) is inside the field's top-left corner. It is mapped to window and global
    // coordinates so the event's three positions agree.
    QEnterEvent enter(QPointF(5, 5), field->mapTo(&window, QPointF(5, 5)), field->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(field, &enter);
    // This may be null, so callers assert on it before use.
    return HoverControlsView::existingHoverControls();
  }
};

TEST_F(ValueRowsTest, TypedExpressionsAreStoredAndUndone)
{
  MVParameterValue* value = nullptr;
  auto* row = addRow<MVParameterValue, MVParameterValueView>(MVParameterValue::parameterWithName("Width"), &value);
  ASSERT_NE(row, nullptr);
  showWindow();
  step([&] { value->setValue(5); });
  row->updateInterface();
  EXPECT_EQ(row->parameterField()->text(), "5");

  // The expression is evaluated before it is stored: 2*(3+4) gives 14. After `updateInterface` the
  // field shows the result, not the typed text.
  type(row->parameterField(), "2*(3+4)");
  EXPECT_EQ(value->value(), 14);
  row->updateInterface();
  EXPECT_EQ(row->parameterField()->text(), "14");
  // Undo returns to 5, so the typed commit was a single undo step.
  undo();
  EXPECT_EQ(value->value(), 5);

  // Hostile text leaves the value with the alert.
  for (const QString& text : {QString("(1+2"), QString("1e999"), QString("nan"), QString(10000, QLatin1Char('7'))}) {
    // Only the first 12 characters go into the trace, so the 10000-digit case does not flood the
    // output.
    SCOPED_TRACE(text.left(12).toStdString());
    // The list is cleared so that the size check counts only this case's alert.
    alerts.alerts.clear();
    // This puts "5" back into the field before the next text is typed over it.
    row->updateInterface();
    type(row->parameterField(), text);
    EXPECT_EQ(value->value(), 5);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].first, "Expression parsing error");
  }
}

TEST_F(ValueRowsTest, DisabledParameterHidesLabelAndField)
{
  MVParameterValue* value = nullptr;
  auto parameter = MVParameterValue::parameterWithName("Width");
  // Only a layout with an enable toggle has a header button that stays visible once the parameter
  // is disabled.
  parameter->setLayoutHasEnableToggle(true);
  auto* row = addRow<MVParameterValue, MVParameterValueView>(std::move(parameter), &value);
  showWindow();
  step([&] { value->setEnabled(false); });
  row->updateInterface();
  EXPECT_TRUE(row->parameterField()->isHidden());
  EXPECT_TRUE(row->parameterFieldLabel()->isHidden());
  ASSERT_NE(row->headerButton(), nullptr);
  EXPECT_FALSE(row->headerButton()->isHidden());
}

TEST_F(ValueRowsTest, HoverControlChangesGoToTheRowAndMoveFocus)
{
  MVParameterValue* value = nullptr;
  auto* row = addRow<MVParameterValue, MVParameterValueView>(MVParameterValue::parameterWithName("Width"), &value);
  MVParameterValue* other = nullptr;
  auto* otherRow = addRow<MVParameterValue, MVParameterValueView>(MVParameterValue::parameterWithName("Height"), &other);
  showWindow();
  step([&] { value->setValue(7); });
  row->updateInterface();

  ODTextField* field = row->parameterField();
  HoverControlsView* controls = pointAt(field);
  ASSERT_NE(controls, nullptr);
  EXPECT_TRUE(controls->isVisible());
  // The control belongs to the row whose field the pointer entered.
  EXPECT_EQ(controls->delegate(), static_cast<HoverControlsDelegate*>(row));
  EXPECT_EQ(controls->valueRangeMax(), 10);

  // The pointer on the control keeps it with this row while it crosses another row's field.
  QEnterEvent onControl(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(controls, &onControl);
  ODTextField* otherField = otherRow->parameterField();
  // The pointer crosses the other row's field while it is on the control, and the delegate must
  // not switch to that row.
  pointAt(otherField);
  EXPECT_EQ(controls->delegate(), static_cast<HoverControlsDelegate*>(row));

  step([&] {
    controls->valueSlider()->setDoubleValue(8.0);
    controls->valueChanged(HoverControlsView::Sender::Slider, true);
  });
  // A hover change moves focus to the row's own field, unlike a typed change in the other row
  // below.
  EXPECT_EQ(value->value(), 8.0);
  EXPECT_TRUE(field->hasFocus());
  // Undo restoring 7 shows that the slider change was one undo step.
  undo();
  EXPECT_EQ(value->value(), 7.0);

  // A typed change leaves focus where it is.
  otherField->setFocus();
  type(otherField, "3");
  EXPECT_EQ(other->value(), 3);
  EXPECT_TRUE(otherField->hasFocus());
}

TEST_F(ValueRowsTest, ADragOfTheHoverSliderIsOneUndoStep)
{
  MVParameterValue* value = nullptr;
  auto* row = addRow<MVParameterValue, MVParameterValueView>(MVParameterValue::parameterWithName("Width"), &value);
  showWindow();
  step([&] { value->setValue(7); });
  row->updateInterface();
  HoverControlsView* controls = pointAt(row->parameterField());
  ASSERT_NE(controls, nullptr);
  MySlider* slider = controls->valueSlider();

  // Each move of the drag on a pass of its own, as the pointer's moves come.
  step([&] { slider->setSliderDown(true); });
  for (const double moved : {8.0, 9.0, 10.0}) {
    step([&] {
      slider->setDoubleValue(moved);
      controls->valueChanged(HoverControlsView::Sender::Slider, false);
    });
  }
  step([&] { slider->setSliderDown(false); });
  EXPECT_EQ(value->value(), 10.0);
  // Undo goes straight back from 10 to 7, past 9 and 8, and redo replays the whole drag.
  undo();
  EXPECT_EQ(value->value(), 7.0);
  redo();
  EXPECT_EQ(value->value(), 10.0);

  // Hidden in the middle of a drag, the control closes the step it opened.
  step([&] { slider->setSliderDown(true); });
  step([&] {
    slider->setDoubleValue(4.0);
    controls->valueChanged(HoverControlsView::Sender::Slider, false);
  });
  // The slider is never released. Hiding the control still keeps 4 and ends the step, so undo
  // returns only to 10, the end of the earlier drag.
  step([&] { controls->hideControls(); });
  EXPECT_EQ(value->value(), 4.0);
  undo();
  EXPECT_EQ(value->value(), 10.0);
}

// The numbers cover many significant digits, a huge exponent, a tiny negative, a large negative
// integer and nan. The list ends with 3, so the width check after the loop sees a short number
// that follows long ones.
const double kWideNumbers[] = {32.116, 5.08440987416268, 1e20, -0.000123457, -1234567, std::nan(""), 3};

// A field is as wide as the number it shows needs in this platform's font (as "%g" writes it),
// its right edge kept where the row puts it; a short number keeps the field's own width.
TEST_F(ValueRowsTest, AFieldIsWideEnoughForTheNumberItShows)
{
  MVParameterValue* value = nullptr;
  auto* row = addRow<MVParameterValue, MVParameterValueView>(MVParameterValue::parameterWithName("Width"), &value);
  ASSERT_NE(row, nullptr);
  showWindow();
  ODTextField* field = row->parameterField();
  // The right edge and the width are taken before any number is shown. `least` is the width a
  // short number must return to.
  const int right = field->geometry().right();
  const int least = field->width();
  for (const double number : kWideNumbers) {
    step([&] { value->setValue(number); });
    row->updateInterface();
    // The field must show `stringForValue` of the local value with "." as the decimal separator.
    EXPECT_EQ(field->text(), ODTextField::stringForValue(value->localValue(), QStringLiteral(".")));
    EXPECT_TRUE(testsupport::showsWholeText(*field));
    EXPECT_EQ(field->geometry().right(), right);
    // A widened field grows only to the left and must still lie inside the row.
    EXPECT_TRUE(row->rect().contains(field->geometry()));
  }
  EXPECT_EQ(field->width(), least) << "3 fits the field's own width";
}

class Value2DRowTest : public ValueRowsTest {
protected:
  Value2DRowTest()
  {
    auto parameter = MVParameterValue2D::parameterWithName("Extent");
    // Every test in this fixture starts from an "Extent" pair with size presets, already shown in
    // the window.
    parameter->setSizePresets();
    row = addRow<MVParameterValue2D, MVParameterValue2DView>(std::move(parameter), &pair);
    showWindow();
  }
  MVParameterValue2D* pair = nullptr;
  MVParameterValue2DView* row = nullptr;
};

TEST_F(Value2DRowTest, TheLockCommitsTheTypedValueFirst)
{
  ASSERT_NE(row, nullptr);
  // Both axes are set in one call: X becomes 10 and Y becomes 40.
  step([&] { pair->setValueX(10, 40); });
  row->updateInterface();
  EXPECT_TRUE(row->aspectToggleButton()->isVisible());

  step([&] {
    row->parameterFieldX()->setFocus();
    QApplication::processEvents();
    row->parameterFieldX()->selectAll();
    QTest::keyClicks(row->parameterFieldX(), "80");
    // The click comes without Return. The lock must first commit the typed 80, and then lock at 80
    // / 40 = 2.
    QTest::mouseClick(row->aspectToggleButton(), Qt::LeftButton);
  });
  EXPECT_EQ(pair->valueX(), 80);
  EXPECT_TRUE(pair->aspectLocked());
  EXPECT_DOUBLE_EQ(pair->aspect(), 2);
  // With the aspect locked at 2, typing 50 for Y sets X to 50 * 2 = 100.
  type(row->parameterFieldY(), "50");
  EXPECT_EQ(pair->valueY(), 50);
  EXPECT_EQ(pair->valueX(), 100);
  // One undo restores both axes together, to Y 40 and X 80.
  undo();
  EXPECT_EQ(pair->valueY(), 40);
  EXPECT_EQ(pair->valueX(), 80);
}

TEST_F(Value2DRowTest, AForcedLockIsShownDisabledAndRefusesPresses)
{
  step([&] {
    pair->setAspectLocked(true);
    pair->setAspectLockForced(true);
  });
  row->updateInterface();
  EXPECT_TRUE(row->aspectToggleButton()->isChecked());
  EXPECT_FALSE(row->aspectToggleButton()->isEnabled());
  // The handler is called directly, which gets past the disabled button, and the forced lock must
  // still hold.
  row->aspectToggleButtonPressed();
  EXPECT_TRUE(pair->aspectLocked());

  // No longer forced, the lock can be opened again.
  step([&] {
    pair->setAspectLockForced(false);
    pair->setAspectLocked(false);
  });
  row->updateInterface();
  EXPECT_FALSE(row->aspectToggleButton()->isChecked());
  EXPECT_TRUE(row->aspectToggleButton()->isEnabled());
}

// The open link is drawn faint, the closed one in full, and one locked for good at half.
TEST_F(Value2DRowTest, TheLockIconIsDimmedByItsState)
{
  const QIcon icon = row->aspectToggleButton()->icon();
  // The icon's opacity is measured as the highest alpha of any pixel. The pixmap is rendered at 12
  // x 14 with a device pixel ratio of 2.
  auto strongest = [&](QIcon::Mode mode, QIcon::State state) {
    const QImage image = icon.pixmap(QSize(12, 14), 2.0, mode, state).toImage();
    int alpha = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        alpha = std::max(alpha, qAlpha(image.pixel(x, y)));
      }
    }
    return alpha;
  };
  EXPECT_EQ(strongest(QIcon::Normal, QIcon::On), 255);
  // 0.4 * 255 is about 102 and 0.5 * 255 is about 127.5. The tolerance of 2 allows for rounding in
  // the rendered pixels.
  EXPECT_NEAR(strongest(QIcon::Normal, QIcon::Off), 0.4 * 255, 2);
  EXPECT_NEAR(strongest(QIcon::Disabled, QIcon::On), 0.5 * 255, 2);
}

TEST_F(Value2DRowTest, AYOnlyParameterTakesOneLine)
{
  const int fullHeight = row->height();
  step([&] { pair->setLayoutShowX(false); });
  row->updateInterface();
  EXPECT_TRUE(row->parameterFieldX()->isHidden());
  // The Y field moves up to the line the hidden X field held, so the row gets shorter.
  EXPECT_EQ(row->parameterFieldY()->y(), row->parameterFieldX()->y());
  EXPECT_LT(row->height(), fullHeight);
  // The socket for index 1 follows the Y field, 2.0 below its top.
  EXPECT_EQ(row->socketInterfaceLocationForSocket(1), row->parameterFieldY()->y() + 2.0);
}

TEST_F(Value2DRowTest, HoverChangesGoToTheAxisOfTheirField)
{
  // X becomes 3 and Y becomes 4, so the control over the Y field must report index 1 and the value
  // 4.
  step([&] { pair->setValueX(3, 4); });
  row->updateInterface();
  ODTextField* fieldY = row->parameterFieldY();
  HoverControlsView* controls = pointAt(fieldY);
  ASSERT_NE(controls, nullptr);
  EXPECT_EQ(controls->fieldIndex(), 1);
  EXPECT_EQ(controls->doubleValue(), 4);
  step([&] {
    controls->valueSlider()->setDoubleValue(6);
    controls->valueChanged(HoverControlsView::Sender::Slider, true);
  });
  EXPECT_EQ(pair->valueY(), 6);
  // Only the axis of the pointed field changes, and X stays at 3.
  EXPECT_EQ(pair->valueX(), 3);
  EXPECT_TRUE(fieldY->hasFocus());
}

// Both fields fit the wider of their numbers, their right edges kept; at the width the row asks
// of its box, the names still read whole left of the lock.
TEST_F(Value2DRowTest, BothFieldsAreWideEnoughForTheirNumbersAndTheNamesStayReadable)
{
  // The inset is measured from the row's right edge because the row is resized inside the loop.
  const int rightInset = row->width() - row->parameterFieldX()->geometry().right();
  for (const double number : kWideNumbers) {
    step([&] {
      pair->setValueX(number);
      // Y differs from X in digits, sign and size; for 3 it is -0.428571 under "%g". Both fields
      // must fit the wider of the two texts.
      pair->setValueY(-number / 7.0);
    });
    row->updateInterface();
    // The row is widened to `neededWidth` when that is larger, so the checks run at the width the
    // row asks for.
    row->resize(std::max(row->width(), row->neededWidth()), row->height());
    for (ODTextField* field : {row->parameterFieldX(), row->parameterFieldY()}) {
      EXPECT_TRUE(testsupport::showsWholeText(*field));
      EXPECT_EQ(row->width() - field->geometry().right(), rightInset);
      EXPECT_TRUE(row->rect().contains(field->geometry()));
    }
    // Both fields take the same width, set by the wider number.
    EXPECT_EQ(row->parameterFieldX()->width(), row->parameterFieldY()->width());
    for (const QLabel* name : {row->parameterFieldLabelX(), row->parameterFieldLabelY()}) {
      // The right end of each name's text must not pass the lock button's left edge.
      EXPECT_LE(name->x() + name->fontMetrics().horizontalAdvance(name->text()), row->aspectToggleButton()->x())
        << name->text().toStdString() << " is covered";
    }
  }
}

}  // namespace

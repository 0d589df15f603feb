/*
 * Tests a numeric text field that evaluates its text as an expression and shows values as %g
 * writes them, with the default locale's decimal separator. It also steps the number in its text
 * with the arrow keys and the wheel. The fixture sets an English (United States) default locale,
 * places two fields in the window so focus can move between them, and resets the locale to C on
 * teardown. An edit begins with typing and ends with Return or the focus leaving, sending one
 * action signal; several tests read the field inside that signal to see what its owner would see.
 * Text that gives no number raises an alert that the test support records, and falls back to the
 * edit start's value, or to 0.
 */
#include "Shared/ODTextField/ODTextField.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "Shared/ExpressionParser/ODExpressionParser.h"
#include "Shared/ODTextField/ODTextFieldFirstResponderDelegate.h"
#include "Shared/ODTextField/ODTextFieldMouseTrackingDelegate.h"
#include "Support/LogCapture.h"
#include "Support/UiTestSupport.h"

namespace {

// Counts each callback, so tests can check that hover is reported only for an enabled field with a
// simple value, and that focus is reported once.
class RecordingDelegates : public ODTextFieldMouseTrackingDelegate, public ODTextFieldFirstResponderDelegate {
public:
  void textFieldMouseOver(ODTextField*) override { ++overs; }
  void textFieldMouseExited(ODTextField*) override { ++exits; }
  void textFieldBecameFirstResponder(ODTextField*) override { ++focused; }
  int overs = 0;
  int exits = 0;
  int focused = 0;
};

class ODTextFieldTest : public testsupport::UiTest {
protected:
  ODTextFieldTest()
  {
    // Each test starts in an English locale, so the point is the decimal separator. Tests that
    // switch to German rely on the destructor to put the default back.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    field = new ODTextField(&window);
    field->setGeometry(10, 10, 80, 20);
    other = new ODTextField(&window);
    other->setGeometry(10, 50, 80, 20);
  }
  ~ODTextFieldTest() override { QLocale::setDefault(QLocale::c()); }

  // Focuses the field, types `text` over its content (long text is pasted) and presses Return.
  void typeAndCommit(const QString& text)
  {
    field->setFocus();
    // Lets the focus change be delivered before selecting, so the typed text overwrites the whole
    // content.
    QApplication::processEvents();
    field->selectAll();
    testsupport::typeOrPaste(field, text);
    QTest::keyClick(field, Qt::Key_Return);
  }

  void wheel(ODTextField* target, QPoint angle, Qt::KeyboardModifiers modifiers)
  {
    // The pixel delta is left empty and only the angle delta carries the movement. 120 units are
    // one notch, which is why 6 is 0.05 lines further down.
    QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  }

  ODTextField* field = nullptr;  // owned by the window
  ODTextField* other = nullptr;
};

TEST_F(ODTextFieldTest, EvaluatesEmptyTextAndExpressions)
{
  field->setStringValue("");
  EXPECT_EQ(field->parseDoubleValue(), 0.0);
  EXPECT_EQ(field->text(), "0");

  field->setStringValue("2*(3+4)");
  EXPECT_EQ(field->parseDoubleValue(), 14.0);
  EXPECT_EQ(field->text(), "2*(3+4)");  // until the owner shows the stored value
  EXPECT_TRUE(alerts.alerts.empty());
}

// Text that gives no finite number never reaches the caller: the alert names both texts, the
// field shows and answers the edit start's value.
TEST_F(ODTextFieldTest, HostileTextRevertsToTheEditStartWithAnAlert)
{
  showWindow();
  // Unbalanced brackets, overflow to infinity, NaN, a number too large for a double, division by
  // zero and plain letters: none of them gives a finite number.
  const std::vector<QString> hostile = {"(1+2", "1e999", "nan", QString(10000, QLatin1Char('9')), "2/0", "abc"};
  for (const QString& text : hostile) {
    SCOPED_TRACE(text.left(20).toStdString());
    alerts.alerts.clear();
    testsupport::LogCapture log;
    field->setDoubleValue(5);
    QSignalSpy actions(field, &ODTextField::action);
    double parsed = -1;
    // The handler runs inside the action, so parsed holds what the owner reads at the edit's end:
    // the reverted 5, not the typed text.
    QObject::connect(field, &ODTextField::action, field, [&] { parsed = field->parseDoubleValue(); });
    typeAndCommit(text);
    // Disconnecting before the loop's next pass stops a handler that refers to this pass's parsed
    // from running again.
    QObject::disconnect(field, &ODTextField::action, field, nullptr);
    EXPECT_EQ(actions.count(), 1);
    EXPECT_EQ(parsed, 5.0);
    EXPECT_EQ(field->text(), "5");
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].first, "Expression parsing error");
    EXPECT_EQ(alerts.alerts[0].second, "Could not parse the expression '" + text.toStdString() +
                                           "', will revert to previous value '5'");
    // Each failed commit is logged once as well as alerted.
    EXPECT_EQ(log.countContaining("ODTextField parse error, could not parse expression '"), 1);
  }
  // Outside an edit there is no previous value to go back to.
  alerts.alerts.clear();
  testsupport::QuietLog quiet;
  // Outside an edit the field falls back to 0, and the alert says so instead of naming a previous
  // value.
  field->setStringValue("(");
  EXPECT_EQ(field->parseDoubleValue(), 0.0);
  EXPECT_EQ(field->text(), "0");
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0].second, "Could not parse the expression '(', will set to 0 instead");
}

TEST_F(ODTextFieldTest, EditSendsOneActionAtItsEndAndEscapeRestoresTheStart)
{
  showWindow();
  field->setDoubleValue(5);
  QSignalSpy actions(field, &ODTextField::action);

  // Focus alone is no edit.
  field->setFocus();
  // Moving the focus away with no keystroke in between sends no action.
  other->setFocus();
  EXPECT_EQ(actions.count(), 0);

  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, "17");
  ASSERT_TRUE(field->editStartContentString().has_value());
  EXPECT_EQ(*field->editStartContentString(), "5");
  // Escape puts the edit start's text back without sending an action; the count is still 1 after
  // the later focus change.
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_EQ(field->text(), "5");
  QTest::keyClicks(field, "8");
  // Leaving the field ends the edit: one action, and the edit start is forgotten afterwards.
  QString editStartSeenByAction;
  // The handler reads the edit start while the action runs: it still holds 5 there and is cleared
  // only afterwards.
  QObject::connect(field, &ODTextField::action, field, [&] { editStartSeenByAction = field->editStartContentString().value_or("none"); });
  other->setFocus();
  EXPECT_EQ(actions.count(), 1);
  EXPECT_EQ(editStartSeenByAction, "5");
  EXPECT_FALSE(field->editStartContentString().has_value());
}

TEST_F(ODTextFieldTest, ArrowKeysReplaceTheTextAndTheWheelKeepsItsUnit)
{
  showWindow();
  field->setStringValue("12 px");
  field->setFocus();
  QSignalSpy actions(field, &ODTextField::action);
  // Shift steps by 10, so '12 px' becomes 22, and an arrow key writes the bare number without the
  // unit. Down then gives 21, and Control with Shift steps by 0.1 to 20.9, each press sending an
  // action.
  QTest::keyClick(field, Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(field->text(), "22");
  QTest::keyClick(field, Qt::Key_Down);
  EXPECT_EQ(field->text(), "21");
  QTest::keyClick(field, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(field->text(), "20.9");
  EXPECT_EQ(actions.count(), 3);

  field->setStringValue("12 px");
  // The wheel steps the same way but keeps the text around the number: '12 px' plus 10 is '22 px'.
  wheel(field, QPoint(0, 120), Qt::ShiftModifier);
  EXPECT_EQ(field->text(), "22 px");
  wheel(field, QPoint(-60, 0), Qt::NoModifier);  // horizontal only: steps down
  EXPECT_EQ(field->text(), "21 px");
  wheel(field, QPoint(0, 6), Qt::NoModifier);  // 0.05 lines: nothing
  EXPECT_EQ(field->text(), "21 px");
  // Only the two wheel moves that changed the text added actions, so 3 + 2.
  EXPECT_EQ(actions.count(), 5);

  // The wheel gives focus to a field it changes.
  other->setIntValue(3);
  wheel(other, QPoint(0, 120), Qt::NoModifier);
  EXPECT_EQ(other->text(), "4");
  EXPECT_TRUE(other->hasFocus());

  // With this defaults key off, the wheel leaves the value alone.
  defaults().setBool(ODTextField::kScrollWheelEditingKey, false);
  wheel(other, QPoint(0, 120), Qt::NoModifier);
  EXPECT_EQ(other->text(), "4");
}

// Values show as "%g" writes them (six significant digits, exponents for the very large and
// the very small), and the field reads each shown form back, also as an edit's result.
TEST_F(ODTextFieldTest, ShowsValuesAsPercentGAndReadsThemBack)
{
  // Each value paired with the exact text %g gives for it.
  struct Case {
    double value;
    const char* shown;
  };
  // -0 and NaN show as 0, infinity is held to the largest finite double and shows as 1.79769e+308,
  // and 0.1 + 0.2 rounds to six digits as 0.3.
  const std::vector<Case> cases = {
    {32.116, "32.116"},       {5.08440987416268, "5.08441"}, {1e20, "1e+20"},         {1234567, "1.23457e+06"},
    {123456, "123456"},       {0.0001, "0.0001"},            {0.0000123, "1.23e-05"}, {-2.25, "-2.25"},
    {-1.5e-7, "-1.5e-07"},    {0.1 + 0.2, "0.3"},            {12.1 + 0.1, "12.2"},    {-0.0, "0"},
    {std::nan(""), "0"},      {std::numeric_limits<double>::infinity(), "1.79769e+308"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    field->setDoubleValue(c.value);
    EXPECT_EQ(field->text(), c.shown);
    // The checks compare against the shown text read back, not the original value, because %g
    // loses digits: 5.08440987416268 reads back as 5.08441.
    const double shown = std::strtod(c.shown, nullptr);
    EXPECT_DOUBLE_EQ(field->parseDoubleValue(), shown);
    EXPECT_TRUE(field->hasSimpleValue());
    EXPECT_DOUBLE_EQ(field->simpleValue(), shown);
    EXPECT_DOUBLE_EQ(field->doubleValue(), shown);
  }
  EXPECT_EQ(field->cursorPosition(), 0) << "a value shows its first digits while the field is not in use";
  // The arrow keys step the whole number shown, exponent included.
  field->setDoubleValue(1e20);
  field->setFocus();
  // 1e20 plus 1 rounds back to 1e20 in a double, so the text does not change.
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_EQ(field->text(), "1e+20");
  field->setDoubleValue(3e-5);
  QTest::keyClick(field, Qt::Key_Up);
  // 3e-5 shows as 3e-05, and the arrow steps the whole value to 1.00003 rather than stepping the
  // mantissa 3 to 4.
  EXPECT_EQ(field->text(), "1.00003");
  // Under German the comma is the decimal separator, both in the shown text and when it is read
  // back.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  field->setDoubleValue(0.5);
  EXPECT_EQ(field->text(), "0,5");
  EXPECT_EQ(field->parseDoubleValue(), 0.5);
  field->setDoubleValue(1.5e-7);
  EXPECT_EQ(field->text(), "1,5e-07");
  EXPECT_DOUBLE_EQ(field->parseDoubleValue(), 1.5e-7);
}

TEST_F(ODTextFieldTest, ReadsPlainNumbersWithTheUsersSeparatorsAndThePoint)
{
  struct Case {
    QLocale locale;
    const char* text;
    double value;
  };
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const QLocale german(QLocale::German, QLocale::Germany);
  // The locale's grouping separators are skipped, a colon reads as a decimal point in either
  // locale, spaces are trimmed, and text with no number reads 0. Under German both 12,5 and 12.5
  // read as 12.5, yet 1.234,5 is read with the point as grouping.
  const std::vector<Case> cases = {{english, "1,234.5", 1234.5}, {english, "12:5", 12.5}, {english, " 7 ", 7.0},
                                   {english, "px", 0.0},         {german, "12:5", 12.5},  {german, "12,5", 12.5},
                                   {german, "12.5", 12.5},       {german, "1.234,5", 1234.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString() + " " + c.text);
    QLocale::setDefault(c.locale);
    field->setStringValue(c.text);
    EXPECT_EQ(field->doubleValue(), c.value);
  }
  QLocale::setDefault(english);
  field->setStringValue("2.5");
  // intValue rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  EXPECT_EQ(field->intValue(), 3);
  field->setStringValue("-2.5");
  EXPECT_EQ(field->intValue(), -3);
}

TEST_F(ODTextFieldTest, FindsSimpleValues)
{
  struct Case {
    const char* text;
    bool has;
    double value;
  };
  // 'a1' has no simple value while 'a12' gives 12; empty text counts as 0, a leading minus belongs
  // to the number, and in the English locale a comma still reads as the decimal point.
  const std::vector<Case> cases = {{"a1", false, 0}, {"a12", true, 12}, {"", true, 0},        {"-3.5", true, -3.5},
                                   {"x -4 y", true, -4}, {"12 px", true, 12}, {"1,5 cm", true, 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    field->setStringValue(c.text);
    EXPECT_EQ(field->hasSimpleValue(), c.has);
    EXPECT_EQ(field->simpleValue(), c.value);
  }
  field->setStringValue("w 12.5 px");
  // setSimpleValue rewrites only the number and keeps the text around it; when there is no simple
  // value, the text is left as it was.
  field->setSimpleValue(13);
  EXPECT_EQ(field->text(), "w 13 px");
  field->setStringValue("a1");
  field->setSimpleValue(13);
  EXPECT_EQ(field->text(), "a1");
}

TEST_F(ODTextFieldTest, TellsDelegatesOfPointerAndFocus)
{
  showWindow();
  RecordingDelegates delegates;
  field->setMouseTrackingDelegate(&delegates);
  field->setFirstResponderTrackingDelegate(&delegates);
  field->setIntValue(4);
  // Enter is sent straight to the field, with its local, window and global positions.
  QEnterEvent enter(QPointF(5, 5), field->mapTo(&window, QPointF(5, 5)), field->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(field, &enter);
  EXPECT_EQ(delegates.overs, 1);
  // No simple value, or a disabled field: no hover.
  field->setStringValue("ab");
  // Neither this send nor the next one counts: 'ab' has no simple value, and then the field is
  // disabled.
  QApplication::sendEvent(field, &enter);
  field->setIntValue(4);
  field->setEnabled(false);
  QApplication::sendEvent(field, &enter);
  EXPECT_EQ(delegates.overs, 1);
  field->setEnabled(true);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(field, &leave);
  EXPECT_EQ(delegates.exits, 1);

  field->setFocus();
  // The focus notice arrives through the event loop, so pending events are processed before
  // counting.
  QApplication::processEvents();
  EXPECT_EQ(delegates.focused, 1);
}

TEST(ODTextFieldSteps, ScrollDirectionsAndStepSizes)
{
  EXPECT_EQ(ODTextField::scrollDirection(0, 0.05), 0);
  EXPECT_EQ(ODTextField::scrollDirection(-0.5, 0), -1);
  // A non-zero vertical delta decides the direction, and the horizontal one is used only when the
  // vertical one is 0. A vertical 0.05 is too small and gives 0.
  EXPECT_EQ(ODTextField::scrollDirection(-0.5, 0.3), 1);  // diagonal: the vertical delta wins
  EXPECT_EQ(ODTextField::scrollDirection(0.5, -0.3), -1);
  // Control with Shift gives 0.1, Shift alone 10, and no modifier 1.
  EXPECT_EQ(ODTextField::stepSizeForModifiers(Qt::ControlModifier | Qt::ShiftModifier), 0.1);
  EXPECT_EQ(ODTextField::stepSizeForModifiers(Qt::ShiftModifier), 10.0);
  EXPECT_EQ(ODTextField::stepSizeForModifiers(Qt::NoModifier), 1.0);
}

}  // namespace

// Return ends the edit but leaves the focus in the field; a value shown after that (an undo puts
// the old one back) is shown from its first digits, as in a field without focus. While the user
// types, a value shown keeps the cursor where the typing is.
TEST_F(ODTextFieldTest, AFieldThatKeptTheFocusAfterItsEditShowsTheFirstDigits)
{
  // The window is really shown and exposed, so focus and text scrolling behave as on screen.
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
  // The field is narrower than the text, so which digits are visible depends on the cursor
  // position.
  field->setGeometry(10, 10, 30, 20);  // narrower than "32.116"
  field->setDoubleValue(32.116);
  typeAndCommit("300");
  ASSERT_TRUE(field->hasFocus());
  ASSERT_FALSE(field->editStartContentString().has_value());

  // After Return the field keeps focus but no edit is running, so a value set now shows from its
  // start, with the cursor at 0.
  field->setDoubleValue(32.116);
  EXPECT_EQ(field->text(), "32.116");
  EXPECT_EQ(field->cursorPosition(), 0);

  QTest::keyClick(field, Qt::Key_End);
  QTest::keyClicks(field, "7");
  ASSERT_TRUE(field->editStartContentString().has_value());
  // While typing is under way, setting the text keeps the cursor after the typed digit, at the end
  // of the seven characters.
  field->setStringValue("32.1167");
  EXPECT_EQ(field->cursorPosition(), 7);
}

// A value row's field after the document's Undo: the value typed and committed with Return is
// taken back, and the field, which still has the keyboard but no edit of its own, shows the old
// value from its first digits.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "MorvNode/Inspector/MVParameterValueView.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Inspector/ParameterRowTestSupport.h"
#include "Shared/ODTextField/ODTextField.h"

namespace {

using ValueFieldAfterUndoTest = ParameterRowTest;

TEST_F(ValueFieldAfterUndoTest, ShowsTheFirstDigitsOfTheValueUndoPutsBack)
{
  MVParameterValue* value = nullptr;
  auto* row = addRow<MVParameterValue, MVParameterValueView>(MVParameterValue::parameterWithName("Width"), &value);
  ASSERT_NE(row, nullptr);
  showWindow();
  step([&] { value->setValue(32.116); });
  row->updateInterface();
  ODTextField* field = row->parameterField();
  ASSERT_EQ(field->text(), "32.116");

  step([&] {
    field->setFocus();
    QApplication::processEvents();
    field->selectAll();
    QTest::keyClicks(field, "300");
    QTest::keyClick(field, Qt::Key_Return);
  });
  ASSERT_EQ(value->value(), 300);
  undo();
  row->updateInterface();
  EXPECT_EQ(value->value(), 32.116);
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(field->text(), "32.116");
  EXPECT_EQ(field->cursorPosition(), 0) << "the field shows the end of its number";
}

}  // namespace

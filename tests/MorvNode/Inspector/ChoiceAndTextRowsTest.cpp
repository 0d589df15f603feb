/*
 * Tests inspector rows that tie a parameter to a widget: index pop-ups and segmented controls, the
 * change-mode row, switches, colour wells with the shared colour dialog, text and formula fields,
 * the font row and the function graph. Each test builds a parameter and passes it to addRow with a
 * view class, which returns the row and fills an out pointer with the stored parameter. The test
 * drives the widget inside step and reads the parameter back. Where it calls undo, the
 * expectations check that the value from before that step returns. updateInterface is called after
 * model changes so the widgets are read only once the row reflects them.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QColorDialog>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "MorvNode/Inspector/MVParameterBoolView.h"
#include "MorvNode/Inspector/MVParameterChangeModeView.h"
#include "MorvNode/Inspector/MVParameterColorView.h"
#include "MorvNode/Inspector/MVParameterFontView.h"
#include "MorvNode/Inspector/MVFontPanel.h"
#include "MorvNode/Inspector/MVParameterIndexSegmentView.h"
#include "MorvNode/Inspector/MVParameterIndexView.h"
#include "MorvNode/Inspector/MVParameterStringView.h"
#include "MorvNode/Inspector/MVParameterValueExpressionView.h"
#include "MorvNode/Inspector/MVParameterValueFunctionView.h"
#include "MorvNode/Inspector/MVSegmentedControl.h"
#include "MorvNode/Inspector/MyColorWell.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterFont.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterString.h"
#include "MorvNode/Model/MVParameterValueExpression.h"
#include "MorvNode/Model/MVParameterValueFunction.h"
#include "ParameterRowTestSupport.h"
#include "Platform/Font.h"

namespace {

using ChoiceAndTextRowsTest = ParameterRowTest;

// interfaceType goes to setLayoutInterfaceType unchanged; the tests pair 0 with the pop-up view, 1
// with the segment view and 2 with the change-mode view.
std::unique_ptr<MVParameterIndex> choice(const std::string& name, int interfaceType)
{
  auto parameter = MVParameterIndex::parameterWithName(name);
  parameter->setLayoutInterfaceType(interfaceType);
  // The "-" entry holds index 2 with an empty icon, so "Star" must stay at index 3 for the pop-up
  // indexes to match the parameter's.
  parameter->setIndexDisplayNames({"Circle", "Square", "-", "Star"});
  parameter->setIndexIcons({"icon_a", "icon_b", "", "icon_c"});
  return parameter;
}

TEST_F(ChoiceAndTextRowsTest, PopupSeparatorsKeepTheIndexesOfTheEntries)
{
  MVParameterIndex* index = nullptr;
  // addRow hands back the view and points index at the parameter the row edits.
  auto* row = addRow<MVParameterIndex, MVParameterIndexView>(choice("Shape", 0), &index);
  ASSERT_NE(row, nullptr);
  QComboBox* popup = row->parameterPopupButton();
  ASSERT_EQ(popup->count(), 4);
  EXPECT_EQ(popup->itemText(3), "Star");
  // Setting the pop-up and then calling valueControlChanged with it as sender is the path by which
  // the row reads the chosen index.
  step([&] {
    popup->setCurrentIndex(3);
    row->valueControlChanged(popup);
  });
  EXPECT_EQ(index->index(), 3);
  undo();
  // Index 0 is the value the parameter held before the change, so this undo reverts the whole
  // step.
  EXPECT_EQ(index->index(), 0);

  // New entries reach the pop-up at the next refresh.
  step([&] {
    index->setIndexNames({"one", "two"});
    index->setIndexDisplayNames({"One", "Two"});
  });
  // Only this refresh rebuilds the pop-up from the two new names, and after it the parameter no
  // longer reports changed indexes.
  row->updateInterface();
  EXPECT_EQ(popup->count(), 2);
  EXPECT_FALSE(index->indexesChanged());
}

TEST_F(ChoiceAndTextRowsTest, ClickingTheChosenSegmentTurnsTheChoiceOff)
{
  MVParameterIndex* index = nullptr;
  testsupport::QuietLog quiet;  // the test icons do not exist
  auto* row = addRow<MVParameterIndex, MVParameterIndexSegmentView>(choice("Shape", 1), &index);
  ASSERT_NE(row, nullptr);
  // A segmented row has no pop-up, so the accessor returns null.
  EXPECT_EQ(row->parameterPopupButton(), nullptr);
  showWindow();
  MVSegmentedControl* segments = row->parameterSelector();
  step([&] { QTest::mouseClick(segments->segment(1), Qt::LeftButton); });
  EXPECT_EQ(index->index(), 1);
  row->updateInterface();
  // A second click on the segment already chosen leaves no choice, stored as -1.
  step([&] { QTest::mouseClick(segments->segment(1), Qt::LeftButton); });
  EXPECT_EQ(index->index(), -1);
  row->updateInterface();
  for (int segment = 0; segment < segments->segmentCount(); ++segment) {
    EXPECT_FALSE(segments->isSelected(segment));
  }
  // Undo reverts only the last click, so the index returns to 1 rather than its starting value.
  undo();
  EXPECT_EQ(index->index(), 1);
}

TEST_F(ChoiceAndTextRowsTest, TheLastChangeModeShowsTheSelectionPopup)
{
  testsupport::QuietLog quiet;
  MVParameterIndex* selection = nullptr;
  auto selectionMode = MVParameterIndex::parameterWithName("Selection Mode");
  selectionMode->setIndexDisplayNames({"Index", "Pattern"});
  // Selection Mode starts hidden and is shown inside a step, so the change-mode row finds it
  // visible when it is built.
  selectionMode->setLayoutHidden(true);
  node->addParameter(std::move(selectionMode));
  selection = node->indexParameterNamed("Selection Mode");
  step([&] { selection->setLayoutHidden(false); });
  MVParameterIndex* mode = nullptr;
  auto parameter = choice("Change mode", 2);
  parameter->setIndexDisplayNames({"All", "Random", "Selection"});
  parameter->setIndexIcons({"a", "b", "c"});
  auto* row = addRow<MVParameterIndex, MVParameterChangeModeView>(std::move(parameter), &mode);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->selectionModePopupButton(), nullptr);
  showWindow();
  // The selection pop-up stays hidden until the last mode, "Selection" at index 2, is chosen.
  EXPECT_FALSE(row->selectionModePopupButton()->isVisible());
  step([&] { QTest::mouseClick(row->parameterSelector()->segment(2), Qt::LeftButton); });
  EXPECT_EQ(mode->index(), 2);
  row->updateInterface();
  EXPECT_TRUE(row->selectionModePopupButton()->isVisible());
  // Interface animation is off here: the segments are below the name at once.
  EXPECT_EQ(row->parameterSelector()->pos(), row->selectorTargetOrigin());
  EXPECT_GT(row->parameterSelector()->y(), row->selectorLabel()->y());
  step([&] {
    // The pop-up writes to the Selection Mode parameter, not to the row's own change-mode
    // parameter.
    row->selectionModePopupButton()->setCurrentIndex(1);
    row->valueControlChanged(row->selectionModePopupButton());
  });
  EXPECT_EQ(selection->index(), 1);
}

TEST_F(ChoiceAndTextRowsTest, SwitchAndColourRowsStoreWithUndo)
{
  MVParameterBool* flag = nullptr;
  auto* switchRow = addRow<MVParameterBool, MVParameterBoolView>(MVParameterBool::parameterWithName("Closed"), &flag);
  MVParameterColor* color = nullptr;
  auto* colorRow = addRow<MVParameterColor, MVParameterColorView>(MVParameterColor::parameterWithName("Fill"), &color);
  ASSERT_NE(switchRow, nullptr);
  ASSERT_NE(colorRow, nullptr);
  showWindow();
  const bool before = flag->value();
  // The click lands at (5, 8), inside the switch button, and flips the value whatever it was
  // before.
  step([&] { QTest::mouseClick(switchRow->parameterButton(), Qt::LeftButton, {}, QPoint(5, 8)); });
  EXPECT_EQ(flag->value(), !before);
  undo();
  EXPECT_EQ(flag->value(), before);

  const pf::Color original = color->localColor();
  MyColorWell* well = colorRow->parameterColorWell();
  step([&] {
    // Going through float components is why green is checked to within 1e-4 of 0.5 rather than for
    // equality.
    well->setColor(QColor::fromRgbF(0.25f, 0.5f, 1.0f, 1.0f));
    colorRow->valueControlChanged(well);
  });
  EXPECT_NEAR(color->localColor().green(), 0.5, 1e-4);
  undo();
  EXPECT_EQ(color->localColor(), original);
  // Another sender, or a hidden well, changes nothing.
  step([&] { colorRow->valueControlChanged(switchRow->parameterButton()); });
  well->hide();
  step([&] { colorRow->valueControlChanged(well); });
  EXPECT_EQ(color->localColor(), original);
}

TEST_F(ChoiceAndTextRowsTest, ADragInTheColourDialogIsOneUndoStep)
{
  MVParameterColor* color = nullptr;
  auto* colorRow = addRow<MVParameterColor, MVParameterColorView>(MVParameterColor::parameterWithName("Fill"), &color);
  ASSERT_NE(colorRow, nullptr);
  showWindow();
  const pf::Color original = color->localColor();
  MyColorWell* well = colorRow->parameterColorWell();
  step([&] { well->activate(); });
  QColorDialog* dialog = MyColorWell::sharedColorDialog(false);
  ASSERT_NE(dialog, nullptr);
  // The button goes down on the dialog's picker, the colour follows each move, then it goes up.
  QWidget* part = nullptr;
  // The loop keeps the last child whose class name ends in "ColorPicker", and the press goes to
  // that widget.
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    if (QString(child->metaObject()->className()).endsWith("ColorPicker")) {
      part = child;
    }
  }
  ASSERT_NE(part, nullptr);
  // Three colour changes fall between press and release; one undo restoring the original shows
  // they form a single undo step.
  step([&] { QTest::mousePress(part, Qt::LeftButton, {}, QPoint(2, 2)); });
  for (const float green : {0.2f, 0.4f, 0.6f}) {
    step([&] { dialog->setCurrentColor(QColor::fromRgbF(0.1f, green, 0.3f, 1.0f)); });
  }
  step([&] { QTest::mouseRelease(part, Qt::LeftButton, {}, QPoint(2, 2)); });
  // The stored colour is the last one set, with green at 0.6.
  EXPECT_NEAR(color->localColor().green(), 0.6, 1e-3);
  undo();
  EXPECT_EQ(color->localColor(), original);
  step([&] { well->deactivate(); });
}

TEST_F(ChoiceAndTextRowsTest, TextAndFormulaAreStoredAtTheEndOfTheirEdit)
{
  MVParameterString* text = nullptr;
  auto* textRow = addRow<MVParameterString, MVParameterStringView>(MVParameterString::parameterWithName("Text"), &text);
  MVParameterValueExpression* formula = nullptr;
  auto* formulaRow = addRow<MVParameterValueExpression, MVParameterValueExpressionView>(
      MVParameterValueExpression::parameterWithName("Formula"), &formula);
  ASSERT_NE(textRow, nullptr);
  ASSERT_NE(formulaRow, nullptr);
  showWindow();
  // "Start" is stored through step so that the undo after the edit has a value to return to.
  step([&] { text->setString(std::string("Start")); });
  textRow->updateInterface();

  step([&] {
    textRow->textField()->setFocus();
    QApplication::processEvents();
    textRow->textField()->selectAll();
    QTest::keyClicks(textRow->textField(), "Hello");
    // Return ends the edit, and only at that point is "Hello" stored.
    QTest::keyClick(textRow->textField(), Qt::Key_Return);
  });
  EXPECT_EQ(text->string(), std::optional<std::string>("Hello"));
  undo();
  EXPECT_EQ(text->string(), std::optional<std::string>("Start"));

  // Many lines grow the text up to its limit.
  const int oneLine = textRow->textField()->height();
  // Forty lines would be far taller than one line; the field grows but stops at kMaxTextHeight.
  textRow->textField()->setPlainText(QString("line\n").repeated(40));
  EXPECT_GT(textRow->textField()->height(), oneLine);
  EXPECT_LE(textRow->textField()->height(), MVParameterStringView::kMaxTextHeight);

  step([&] {
    formulaRow->textField()->setFocus();
    QApplication::processEvents();
    formulaRow->textField()->selectAll();
    QTest::keyClicks(formulaRow->textField(), "a*2");
    // Taking focus away ends the formula edit, and that is what stores "a*2".
    QApplication::focusWidget()->clearFocus();
  });
  EXPECT_EQ(formula->expressionString(), "a*2");
  // Two hundred repeats give a long formula; the field height still stays within its limit.
  formulaRow->textField()->setPlainText(QString("a+1+").repeated(200));
  EXPECT_LE(formulaRow->textField()->height(), MVParameterValueExpressionView::kMaxTextHeight);

  // A disabled parameter stores nothing.
  step([&] { formula->setEnabled(false); });
  // controlTextDidEndEditing ends the edit by hand, but the disabled parameter keeps "a*2".
  step([&] {
    formulaRow->textField()->setFocus();
    QTest::keyClicks(formulaRow->textField(), "+3");
    formulaRow->controlTextDidEndEditing();
  });
  EXPECT_EQ(formula->expressionString(), "a*2");
}

TEST_F(ChoiceAndTextRowsTest, FontRowTakesTheChosenFaceAtItsSize)
{
  MVParameterFont* font = nullptr;
  auto* row = addRow<MVParameterFont, MVParameterFontView>(MVParameterFont::parameterWithName("Font"), &font);
  ASSERT_NE(row, nullptr);
  // The family loses its space and the face follows a hyphen: "DejaVu Sans" with "Bold" gives
  // "DejaVuSans-Bold".
  EXPECT_EQ(MVFontPanel::postScriptNameOfFace("DejaVu Sans", "Bold"), "DejaVuSans-Bold");
  // Without a stored font the expected size is 12, so the test checks that the change keeps the
  // size and only switches the face.
  const double size = font->font() ? font->font()->pointSize() : 12.0;
  step([&] { row->changeFont("DejaVuSans-Bold"); });
  ASSERT_TRUE(font->font().has_value());
  EXPECT_EQ(font->font()->fontName(), "DejaVuSans-Bold");
  EXPECT_EQ(font->font()->pointSize(), size);
  row->updateInterface();
  // After a refresh the font button shows the PostScript name of the chosen face.
  EXPECT_EQ(row->fontButton()->text().toStdString(), "DejaVuSans-Bold");
}

TEST_F(ChoiceAndTextRowsTest, FunctionRowMovesItsTimeMarker)
{
  auto parameter = MVParameterValueFunction::parameterWithName("Function");
  parameter->setLayoutShowTime(true);
  MVParameterValueFunction* function = nullptr;
  auto* row = addRow<MVParameterValueFunction, MVParameterValueFunctionView>(std::move(parameter), &function);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->timeMarkerView(), nullptr);
  showWindow();
  EXPECT_EQ(row->graphSizeView()->height(), MVParameterValueFunctionView::kGraphHeight);
  // The row must be tall enough to hold the whole graph below its top offset.
  EXPECT_GE(row->height(), row->graphSizeView()->y() + MVParameterValueFunctionView::kGraphHeight);
  // Grabbing the row paints it, which draws the graph before the marker is positioned.
  const QPixmap drawn = row->grab();  // draws the graph
  EXPECT_FALSE(drawn.isNull());
  row->updateInterface();
  // At time 0 the marker is centred 2 points into the graph, whole inside the row.
  EXPECT_EQ(row->timeMarkerView()->x(), row->graphSizeView()->x() + 2 - row->timeMarkerView()->width() / 2);
  EXPECT_GE(row->timeMarkerView()->x(), 0);
}

}  // namespace

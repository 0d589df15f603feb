// Rows whose names are longer than the room beside their control, in this platform's fonts: the
// name takes a line of its own (or more lines, in a check box) and shows whole, the control stays
// inside the row and its socket follows it.
#include <string>

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "MorvNode/Inspector/MVParameterBoolView.h"
#include "MorvNode/Inspector/MVParameterColorView.h"
#include "MorvNode/Inspector/MVParameterFontView.h"
#include "MorvNode/Inspector/MVParameterSocketView.h"
#include "MorvNode/Inspector/MVParameterValueView.h"
#include "MorvNode/Inspector/MyColorWell.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterFont.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "ParameterRowTestSupport.h"
#include "Shared/ODTextField/ODTextField.h"

namespace {

using LongNamesFitTest = ParameterRowTest;

const char* const kShortName = "Count";
const char* const kLongName = "Horizontal repetitions of the pattern";

// The name shows whole where nothing covers it, and `control` lies inside the row.
void expectNameAndControlFit(const MVParameterView* row, const QLabel* name, const QWidget* control)
{
  const QFontMetrics metrics(name->font());
  if (name->wordWrap()) {
    EXPECT_FALSE(name->geometry().intersects(control->geometry()));
    const QRect needed = metrics.boundingRect(QRect(0, 0, name->width(), 100000), Qt::TextWordWrap, name->text());
    EXPECT_LE(needed.height(), name->height()) << name->text().toStdString();
  } else {
    const bool sameLine = name->geometry().intersects(control->geometry());
    const int room = sameLine ? control->x() - name->x() : name->width();
    EXPECT_LE(metrics.horizontalAdvance(name->text()), room) << name->text().toStdString();
  }
  EXPECT_TRUE(row->rect().contains(control->geometry()));
  EXPECT_TRUE(row->rect().contains(name->geometry()));
}

TEST_F(LongNamesFitTest, AValueRowPutsALongNameAboveItsField)
{
  int shortHeight = 0;
  for (const char* name : {kShortName, kLongName}) {
    SCOPED_TRACE(name);
    auto* row = addRow<MVParameterValue, MVParameterValueView>(MVParameterValue::parameterWithName(name));
    ASSERT_NE(row, nullptr);
    expectNameAndControlFit(row, row->parameterFieldLabel(), row->parameterField());
    ASSERT_FALSE(row->inputSocketViews().empty());
    EXPECT_EQ(row->inputSocketViews().front()->y(), row->parameterField()->y() + 2) << "the socket follows the field";
    if (name == kShortName) {
      shortHeight = row->height();
    } else {
      EXPECT_GT(row->height(), shortHeight);
    }
  }
}

TEST_F(LongNamesFitTest, AColourRowPutsALongNameAboveItsWell)
{
  for (const char* name : {kShortName, kLongName}) {
    SCOPED_TRACE(name);
    auto* row = addRow<MVParameterColor, MVParameterColorView>(MVParameterColor::parameterWithName(name));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->parameterFieldLabel(), nullptr);
    expectNameAndControlFit(row, row->parameterFieldLabel(), row->parameterColorWell());
  }
}

// A check box title too long for the row goes on more lines; its accessible name stays whole.
TEST_F(LongNamesFitTest, CheckBoxesBreakALongTitleIntoLines)
{
  const std::string name = "Multiple mirror planes across the whole pattern";
  auto* flagRow = addRow<MVParameterBool, MVParameterBoolView>(MVParameterBool::parameterWithName(name));
  auto enabled = MVParameterValue::parameterWithName(name);
  enabled->setLayoutHasEnableToggle(true);
  auto* headerRow = addRow<MVParameterValue, MVParameterValueView>(std::move(enabled));
  ASSERT_TRUE(flagRow != nullptr && headerRow != nullptr);
  for (const auto& [row, box] : {std::pair<MVParameterView*, QCheckBox*>{flagRow, flagRow->parameterButton()},
                                 std::pair<MVParameterView*, QCheckBox*>{headerRow, headerRow->headerButton()}}) {
    SCOPED_TRACE(row->metaObject()->className());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(row->rect().contains(box->geometry()));
    EXPECT_GE(box->width(), box->sizeHint().width());
    EXPECT_GE(box->height(), box->sizeHint().height());
    EXPECT_TRUE(box->text().contains(QLatin1Char('\n')));
    EXPECT_EQ(box->text().replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString(), name);
    EXPECT_EQ(box->accessibleName().toStdString(), name);
  }
  // The header's lines push the row's field down: nothing overlaps the check box.
  EXPECT_GE(headerRow->parameterField()->y(), headerRow->headerButton()->y() + headerRow->headerButton()->height() - 2);
}

// A face's name longer than the font button goes on two lines, broken after its family.
TEST_F(LongNamesFitTest, TheFontButtonShowsALongFaceNameWhole)
{
  auto* row = addRow<MVParameterFont, MVParameterFontView>(MVParameterFont::parameterWithName("Font"));
  ASSERT_NE(row, nullptr);
  const std::string face = "DejaVuSansCondensed-BoldOblique";
  step([&] { row->changeFont(face); });
  row->updateInterface();
  const QPushButton* button = row->fontButton();
  EXPECT_EQ(button->text().toStdString(), "DejaVuSansCondensed-\nBoldOblique");
  EXPECT_EQ(button->accessibleName().toStdString(), face);
  const QFontMetrics metrics(button->font());
  for (const QString& line : button->text().split(QLatin1Char('\n'))) {
    EXPECT_LE(metrics.horizontalAdvance(line), button->width()) << line.toStdString();
  }
  EXPECT_GE(button->height(), button->sizeHint().height());
  EXPECT_TRUE(row->rect().contains(button->geometry()));
}

}  // namespace

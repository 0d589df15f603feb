// The change-mode row of change boxes also presents the node's "Selection Mode": one pop-up
// shows the selection, and it follows every change of the parameter, undo included.
#include <string>
#include <vector>

#include <QComboBox>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Editor/EditorTestSupport.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Inspector/MVParameterChangeModeView.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Inspector/MVSegmentedControl.h"

namespace {

using ChangeModeRowTest = EditorFixture;

TEST_F(ChangeModeRowTest, OneSelectionPopUpFollowsTheModelAndUndo)
{
  for (const char* className : {"ChangeColorNode", "ChangeReplaceNode", "ChangeNode"}) {
    SCOPED_TRACE(className);
    step([&] { controller.removeAllNodes(); });
    MVNode* node = add(className, {40, 40});
    ASSERT_NE(node, nullptr);
    MVParameterIndex* modes = node->indexParameterNamed("Change Mode");
    MVParameterIndex* selection = node->indexParameterNamed("Selection Mode");
    ASSERT_TRUE(modes != nullptr && selection != nullptr);
    auto* row = dynamic_cast<MVParameterChangeModeView*>(MVParameterView::rowOf(*modes));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(MVParameterView::rowOf(*selection), row) << "the selection has no row of its own";
    step([&] { modes->setIndex(static_cast<long long>(modes->indexIcons().size()) - 1); });

    // Exactly one shown pop-up holds the selection's entries: the change-mode row's.
    const MVNodeView* box = NodeEditorView::viewOfNode(node);
    ASSERT_NE(box, nullptr);
    std::vector<QComboBox*> menus;
    for (QComboBox* menu : box->findChildren<QComboBox*>()) {
      if (menu->isVisibleTo(box) && menu->findText(QStringLiteral("Quarter")) >= 0) {
        menus.push_back(menu);
      }
    }
    ASSERT_EQ(menus.size(), 1u);
    QComboBox* menu = menus.front();
    EXPECT_EQ(menu, row->selectionModePopupButton());

    const long long before = selection->index();
    const int quarter = menu->findText(QStringLiteral("Quarter"));
    step([&] {
      menu->setCurrentIndex(quarter);
      emit menu->activated(quarter);
    });
    EXPECT_EQ(selection->index(), quarter);
    undo();
    EXPECT_EQ(selection->index(), before);
    EXPECT_EQ(menu->currentIndex(), before) << "the pop-up follows undo";
    redo();
    EXPECT_EQ(menu->currentText(), QStringLiteral("Quarter"));
    // A change from elsewhere (a pasted value, a script) shows too.
    step([&] { selection->setIndex(menu->findText(QStringLiteral("Third"))); });
    EXPECT_EQ(menu->currentText(), QStringLiteral("Third"));
  }
}

// The mode segments of a box stand where its width and mode put them: at the right end of the
// name's line of a box widened for its widest row (the function and graphics boxes), as built,
// after an edit to another box, after its undo, and in the last mode.
TEST_F(ChangeModeRowTest, TheModeSegmentsStayAtTheRightEndThroughEditsElsewhere)
{
  MVNode* artboard = add("ArtboardNode", {40, 400});
  ASSERT_NE(artboard, nullptr);
  auto* opacity = dynamic_cast<MVParameterValue*>(artboard->parameterNamed("Background Opacity"));
  ASSERT_NE(opacity, nullptr);
  double x = 300;
  for (const char* className : {"GroupApplyFunctionNode", "GroupApplyElementNode", "ChangeColorNode"}) {
    SCOPED_TRACE(className);
    MVNode* node = add(className, {x, 40});
    x += 250;
    ASSERT_NE(node, nullptr);
    MVParameterIndex* modes = node->indexParameterNamed("Change Mode");
    ASSERT_NE(modes, nullptr);
    auto* row = dynamic_cast<MVParameterChangeModeView*>(MVParameterView::rowOf(*modes));
    ASSERT_NE(row, nullptr);
    const MVSegmentedControl* segments = row->parameterSelector();
    ASSERT_NE(segments, nullptr);
    step([] {});
    const QRect built = segments->geometry();
    EXPECT_EQ(built.right(), row->width() - 4) << "3 points from the right edge of a row " << row->width() << " wide";

    const double before = opacity->value();
    step([&] { opacity->setValue(before / 2.0); });
    EXPECT_EQ(segments->geometry(), built) << "after an edit to the artboard";
    undo();
    ASSERT_EQ(opacity->value(), before);
    EXPECT_EQ(segments->geometry(), built) << "after its undo";

    // The last mode puts them below the name, and the first back where they were.
    step([&] { modes->setIndex(static_cast<long long>(modes->indexIcons().size()) - 1); });
    EXPECT_EQ(segments->x(), row->selectorLabel()->x());
    step([&] { modes->setIndex(0); });
    EXPECT_EQ(segments->geometry(), built);
  }
}

}  // namespace

/*
 * Tests the drag-edit controller by building a document with one selected node that has a
 * drag-editable parameter for each transform type, then driving drags through the controller's
 * start, move and end calls. Each call runs in its own step, and the tests check the resulting
 * values, status messages, undo grouping and the parameters on offer as the selection and nodes
 * change. A drag has to go in order: choose the parameter, start at a point, send zero or more
 * movements, then end. Two static helpers that find the selected element and its enclosing groups
 * are tested on a hand-built element tree.
 */
#include "MorvNode/Controller/MVDragEdit.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Controller/MVDragEditPanel.h"
#include "MorvNode/Document/DocumentTestSupport.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Platform/AffineTransform.h"

namespace {

// Counts the drag-edit notifications so the tests can check that a selection change reached the
// panel.
class RecordingPanel : public MVDragEditPanel {
public:
  void dragEditInterfaceChanged() override { ++interfaceChanges; }
  void dragEditSelectionChanged() override { ++selectionChanges; }
  int interfaceChanges = 0;
  int selectionChanges = 0;
};

// A shape node with a drag-editable parameter of every transform type, selected, in a real
// document, with a recording preview and panel. No generation runs, so the pivot stays at (0, 0).
class DragEditTest : public DocumentFixture {
protected:
  // The preview and panel are attached before the node is added and selected, so the notifications
  // caused by that selection are already recorded. Each parameter is set to its starting value in
  // a step after it is added, and every later test measures from these values.
  DragEditTest()
  {
    controller.setPreviewView(&preview);
    controller.dragEdit().setPanel(&panel);
    node = add("EditTestShapeNode");
    position = addPair("Position", 1, 10, 20);
    scale = addPair("Scale", 2, 1, 2);
    rotation = addValue("Rotation", 5, 30);
    count = addValue("Count", 6, 5);
    width = addValue("Width", 4, 10);
    step([&] { controller.selectNode(node, false, false, true); });
  }
  // Members of this class are destroyed before the base fixture that owns the controller, so the
  // panel pointer is cleared here to keep the controller from holding a destroyed panel.
  ~DragEditTest() override { controller.dragEdit().setPanel(nullptr); }

  // Sets the transform type before the parameter is handed to the node, then gives both axes their
  // starting value in a separate step.
  MVParameterValue2D* addPair(const std::string& name, int type, double x, double y)
  {
    auto parameter = MVParameterValue2D::parameterWithName(name);
    parameter->setDragEditTransformType(type);
    auto* added = dynamic_cast<MVParameterValue2D*>(node->addParameter(std::move(parameter)));
    step([&] { added->setValueX(x, y); });
    return added;
  }
  MVParameterValue* addValue(const std::string& name, int type, double value)
  {
    auto parameter = MVParameterValue::parameterWithName(name);
    parameter->setDragEditTransformType(type);
    auto* added = dynamic_cast<MVParameterValue*>(node->addParameter(std::move(parameter)));
    step([&] { added->setValue(value); });
    return added;
  }
  // Chooses the parameter and drags from `start` through the movements, each its own pass.
  // `tolerance`: output units about the pivot where the start counts as on it.
  void drag(MVParameter* parameter, pf::Point start, const std::vector<pf::Point>& moves, bool shift = false,
            double tolerance = 0.0)
  {
    // Each call runs in its own step, as a real drag arrives in separate events.
    step([&] { controller.dragEditParameterSelected(parameter); });
    step([&] { controller.displayViewValueDragOffsetStartAt(start.x, start.y, tolerance); });
    for (const pf::Point move : moves) {
      step([&] { controller.displayViewValueDragOffset(move.x, move.y, shift); });
    }
    step([&] { controller.displayViewValueDragOffsetEnd(); });
  }

  RecordingPreview preview;
  RecordingPanel panel;
  MVNode* node = nullptr;
  MVParameterValue2D* position = nullptr;
  MVParameterValue2D* scale = nullptr;
  MVParameterValue* rotation = nullptr;
  MVParameterValue* count = nullptr;
  MVParameterValue* width = nullptr;
};

// Position (type 1) adds the movement to the value without flipping y. For example, (10, 20) moved
// by (5, -3) gives (15, 17). With Shift only the larger movement counts: (5, -3) moves x alone,
// and (2, -6) moves y alone, giving (10, 14).
TEST_F(DragEditTest, OffsetsFollowThePointerAndShiftKeepsOneAxis)
{
  struct Case {
    pf::Point move;
    bool shift;
    double x;
    double y;
  };
  const std::vector<Case> cases = {{{5, -3}, false, 15, 17}, {{5, -3}, true, 15, 20}, {{2, -6}, true, 10, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.move.x << ", " << c.move.y << (c.shift ? " shift" : ""));
    // Drags add up, so each case starts again from (10, 20).
    step([&] { position->setValueX(10, 20); });
    drag(position, {0, 0}, {c.move}, c.shift);
    EXPECT_EQ(position->valueX(), c.x);
    EXPECT_EQ(position->valueY(), c.y);
  }
  EXPECT_EQ(preview.statusMessages.front(), std::optional<std::string>("Hold Shift for only horizontal or vertical"));
  EXPECT_EQ(preview.statusMessages.back(), std::nullopt);  // cleared at the end
}

TEST_F(DragEditTest, ScalesMeasureAgainstThePivot)
{
  struct Case {
    double startX;
    bool shift;
    double x;
    double y;
  };
  // From (10, 10) to (20, 15) about (0, 0): factors 2 and 1.5.
  const std::vector<Case> cases = {{1, false, 2, 3}, {1, true, 2, 4}, {0, false, 10, 3}};
  // With Shift, the larger factor (2) applies to both axes, so y goes from 2 to 4. A start value
  // of 0 cannot be multiplied, and the expected 10 equals the horizontal movement of 10.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startX << (c.shift ? " shift" : ""));
    step([&] { scale->setValueX(c.startX, 2); });
    drag(scale, {10, 10}, {{4, 2}, {6, 3}}, c.shift);
    EXPECT_DOUBLE_EQ(scale->valueX(), c.x);
    EXPECT_DOUBLE_EQ(scale->valueY(), c.y);
  }
}

// The rotation start (10, 0) is at 0 degrees about the pivot and the pointer ends at (0, 10),
// which is 90 degrees, so 30 becomes 120. In the Shift drag the pointer ends at (10, 3), about
// 16.70 degrees, which added to 30 gives 46.70.
TEST_F(DragEditTest, OneAxisValuesRotateCountAndScale)
{
  drag(rotation, {10, 0}, {{-10, 10}});
  EXPECT_NEAR(rotation->value(), 120, 1e-9);
  step([&] { rotation->setValue(30); });
  drag(rotation, {10, 0}, {{0, 3}}, true);  // 46.70 snaps to 45
  EXPECT_NEAR(rotation->value(), 45, 1e-9);
  EXPECT_EQ(preview.statusMessages.front(), std::optional<std::string>("Hold Shift for angle snapping"));

  // Count adds the horizontal movement and ignores the vertical one: 5 + 3.6 = 8.6.
  drag(count, {0, 0}, {{3.6, 1}});
  EXPECT_DOUBLE_EQ(count->value(), 8.6);
  // A scaled size grows with the distance from the pivot; a start on the pivot's line measures
  // from half the element's reach (without a box, a quarter of the size: 5 for 20).
  drag(width, {5, 0}, {{5, 0}});
  EXPECT_DOUBLE_EQ(width->value(), 20);
  // Width is now 20, so a start at x = 0 is measured from 5. The pointer ends at x = 5 + 5 = 10, a
  // factor of 2, giving 40.
  drag(width, {0, 5}, {{5, 0}});
  EXPECT_DOUBLE_EQ(width->value(), 40);
}

// Sizes (transform types 3 and 4) about the pivot at (0, 0), with no element to measure: a
// scaled size measures from at least a quarter of its value (half the reach of an element of
// that size about its centre) or the tolerance, on the press's side, so a press near the pivot
// never multiplies it; no drag takes a size across zero, unless the parameter itself offers
// values below zero (a change of size).
TEST_F(DragEditTest, SizesScaleWithoutAJumpNearThePivotAndNeverCrossZero)
{
  // Type 4 sizes multiply by the pointer's distance ratio. The type 3 sizes below ("Resize",
  // "Area", "Length") add the movement instead, as their expected values show.
  MVParameterValue2D* size = addPair("Extent", 4, 90, 90);
  MVParameterValue2D* resize = addPair("Resize", 3, 0, 0);
  // This preferred minimum below zero is what lets "Resize" end at (-5, -7) instead of stopping at
  // zero.
  step([&] { resize->setPreferredValueRangeMin(-10); });
  MVParameterValue2D* area = addPair("Area", 3, 50, 50);
  MVParameterValue* diameter = addValue("Diameter", 4, 10);
  MVParameterValue* length = addValue("Length", 3, 10);
  struct Case {
    const char* name;
    MVParameterValue* parameter;
    pf::Point startValue;
    pf::Point start;
    pf::Point move;
    bool shift;
    pf::Point expected;  // y unused for a one-axis value
  };
  const double tolerance = 3;  // output units
  // Worked traces with a tolerance of 3. For 90 the reference is 22.5, so a press at y = -1.5
  // measures from -22.5; moving down 16 gives -6.5, and 90 × 6.5 / 22.5 = 26. A press on the pivot
  // moved (9, 4.5) gives 31.5 / 22.5 and 27 / 22.5, which yields 126 and 108. For Diameter 10 the
  // quarter is 2.5, so the tolerance of 3 wins and a press at 1 measures from 3; 9 / 3 × 10 = 30.
  // Area adds: 50 + 10 = 60, and 50 - 70 stops at 0.
  const std::vector<Case> cases = {
      {"pair: pressed 1.5 above the pivot, dragged down", size, {90, 90}, {20, -1.5}, {0, 16}, false, {90, 26}},
      {"pair: pressed 1.5 above the pivot, dragged up", size, {90, 90}, {20, -1.5}, {0, -16}, false, {90, 154}},
      {"pair: pressed on the pivot", size, {90, 90}, {0, 0}, {9, 4.5}, false, {126, 108}},
      {"pair: far from the pivot scales", size, {90, 90}, {30, 40}, {10, 20}, false, {120, 135}},
      {"pair: crossing the pivot stops at zero", size, {90, 90}, {20, 40}, {-40, -60}, false, {0, 0}},
      {"pair: a start at zero dragged up stays at zero", size, {0, 0}, {20, 40}, {5, -5}, false, {5, 0}},
      {"pair: shift, the near axis dominates", size, {90, 60}, {1, 40}, {45, 0}, true, {270, 180}},
      {"pair: a mirrored size stays mirrored", size, {-40, 40}, {20, 40}, {-40, 0}, false, {0, 40}},
      {"pair: a change of size goes below zero", resize, {0, 0}, {20, 40}, {-5, -7}, false, {-5, -7}},
      {"pair: an offset size stops at zero", area, {50, 50}, {20, 40}, {-70, 10}, false, {0, 60}},
      {"value: pressed 1 right of the pivot", diameter, {10, 0}, {1, 30}, {6, 0}, false, {30, 0}},
      {"value: far from the pivot scales", diameter, {10, 0}, {10, 30}, {5, 0}, false, {15, 0}},
      {"value: crossing the pivot stops at zero", diameter, {10, 0}, {10, 30}, {-15, 0}, false, {0, 0}},
      {"value: an offset size stops at zero", length, {10, 0}, {10, 30}, {-15, 0}, false, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* pair = dynamic_cast<MVParameterValue2D*>(c.parameter);
    step([&] {
      if (pair != nullptr) {
        pair->setValueX(c.startValue.x, c.startValue.y);
      } else {
        c.parameter->setValue(c.startValue.x);
      }
    });
    // Two movements that add up to the case's: the value depends on where the pointer is.
    drag(c.parameter, c.start, {{c.move.x / 2, c.move.y / 2}, {c.move.x / 2, c.move.y / 2}}, c.shift, tolerance);
    if (pair != nullptr) {
      EXPECT_DOUBLE_EQ(pair->valueX(), c.expected.x);
      EXPECT_DOUBLE_EQ(pair->valueY(), c.expected.y);
    } else {
      EXPECT_DOUBLE_EQ(c.parameter->value(), c.expected.x);
    }
  }
}

// The aspect toggle has to be in the layout before the lock is set.
TEST_F(DragEditTest, AnAspectLockedPairChangesThroughTheDominantAxis)
{
  step([&] {
    scale->setLayoutHasAspectToggle(true);
    scale->setValueX(2, 4);
    scale->setAspectLocked(true);
  });
  // The pointer goes from (10, 10) to (11, 20), so y dominates with a factor of 2: y goes from 4
  // to 8, and x follows the 1:2 lock from 2 to 4.
  drag(scale, {10, 10}, {{1, 10}});  // mostly vertical: Y doubles, X follows the lock
  EXPECT_DOUBLE_EQ(scale->valueY(), 8);
  EXPECT_DOUBLE_EQ(scale->valueX(), 4);
  EXPECT_EQ(preview.statusMessages.front(), std::optional<std::string>("Scale parameter aspect locked"));
}

// While a drag runs, updating the statistics panel writes no status message, so the drag's hint
// stays visible. Once the drag ends, the same call writes exactly one.
TEST_F(DragEditTest, TheStatusLineIsLeftAloneWhileADragRuns)
{
  step([&] { controller.dragEditParameterSelected(position); });
  step([&] { controller.displayViewValueDragOffsetStartAt(0, 0); });
  step([&] { controller.displayViewValueDragOffset(5, 5, false); });
  preview.statusMessages.clear();
  controller.updateStatisticsPanelWithRenderer(nullptr);
  EXPECT_TRUE(preview.statusMessages.empty());
  step([&] { controller.displayViewValueDragOffsetEnd(); });
  preview.statusMessages.clear();
  controller.updateStatisticsPanelWithRenderer(nullptr);
  EXPECT_EQ(preview.statusMessages.size(), 1u);
}

TEST_F(DragEditTest, ADragIsOneUndoStepAndADragWithoutMovementNone)
{
  // Ten movements of (1, 2) take (10, 20) to (20, 40). A grouping level of 0 means the drag's undo
  // group was closed at its end, and a single undo reverts the whole drag.
  drag(position, {0, 0}, std::vector<pf::Point>(10, pf::Point(1, 2)));
  EXPECT_EQ(position->valueX(), 20);
  EXPECT_EQ(position->valueY(), 40);
  EXPECT_EQ(document.undoManager()->groupingLevel(), 0);
  undo();
  EXPECT_EQ(position->valueX(), 10);
  EXPECT_EQ(position->valueY(), 20);
  redo();
  EXPECT_EQ(position->valueX(), 20);

  const bool couldUndo = document.undoManager()->canUndo();
  const std::string lastStep = document.undoManager()->undoActionName();
  // A drag with no movement registers no undo action, so both the undo state and the action name
  // stay as they were.
  drag(position, {0, 0}, {});
  EXPECT_EQ(document.undoManager()->canUndo(), couldUndo);
  EXPECT_EQ(document.undoManager()->undoActionName(), lastStep);
}

TEST_F(DragEditTest, TheSelectionOffersItsParametersAndTheButtonsChoose)
{
  // Parameters are offered in the order they were added to the node, so button 1 chooses "Scale".
  const std::vector<MVParameter*> offered = controller.dragEdit().availableParameters();
  EXPECT_EQ(offered, (std::vector<MVParameter*>{position, scale, rotation, count, width}));
  EXPECT_GT(panel.interfaceChanges, 0);

  controller.dragEdit().dragEditParameterButtonPressed(1);
  EXPECT_EQ(controller.dragEdit().dragEditParameter(), scale);
  EXPECT_TRUE(scale->layoutDragEditSelected());
  EXPECT_TRUE(controller.shouldShowDragEditPivot());
  // Pressing the chosen button again un-chooses it; an index past the list does nothing.
  controller.dragEdit().dragEditParameterButtonPressed(1);
  EXPECT_EQ(controller.dragEdit().dragEditParameter(), nullptr);
  EXPECT_FALSE(scale->layoutDragEditSelected());
  EXPECT_FALSE(controller.shouldShowDragEditPivot());
  controller.dragEdit().dragEditParameterButtonPressed(9);
  EXPECT_EQ(controller.dragEdit().dragEditParameter(), nullptr);

  // A parameter that can no longer be edited leaves the offer and the choice.
  controller.dragEditParameterSelected(count);
  // Hiding the chosen parameter and refreshing the selection drops it from both the choice and the
  // offer, leaving 4 of the 5.
  step([&] { count->setLayoutHidden(true); });
  step([&] { controller.updateAfterSelectionChange(); });
  EXPECT_EQ(controller.dragEdit().dragEditParameter(), nullptr);
  EXPECT_EQ(controller.dragEdit().availableParameters().size(), 4u);

  // An empty selection clears everything; a removed node is forgotten.
  controller.dragEditParameterSelected(position);
  // Deselecting clears both the offer and the choice. Removing the selected node afterwards has
  // the same effect.
  step([&] { controller.selectNode(nullptr, false, false, true); });
  EXPECT_TRUE(controller.dragEdit().availableParameters().empty());
  EXPECT_EQ(controller.dragEdit().dragEditParameter(), nullptr);
  step([&] { controller.selectNode(node, false, false, true); });
  controller.dragEditParameterSelected(position);
  step([&] { controller.removeNode(node); });
  EXPECT_EQ(controller.dragEdit().dragEditParameter(), nullptr);
  EXPECT_TRUE(controller.dragEdit().availableParameters().empty());
}

TEST_F(DragEditTest, RemovingSelectedNodesLeavesTheOthersOnOffer)
{
  // Each extra node has one type 4 "Width" and is added to the selection. The first node's 5
  // parameters plus these 2 make 7 on offer.
  auto addNodeWithWidth = [&] {
    MVNode* added = add("EditTestShapeNode");
    auto parameter = MVParameterValue::parameterWithName("Width");
    parameter->setDragEditTransformType(4);
    MVParameter* width = added->addParameter(std::move(parameter));
    step([&] { controller.selectNode(added, true, false, true); });
    return std::pair{added, width};
  };
  const auto [second, secondWidth] = addNodeWithWidth();
  const auto [third, thirdWidth] = addNodeWithWidth();
  EXPECT_EQ(controller.dragEdit().availableParameters().size(), 7u);
  step([&] { controller.removeNode(node); });
  EXPECT_EQ(controller.dragEdit().availableParameters(), (std::vector<MVParameter*>{secondWidth, thirdWidth}));
  // `third` is copied into a named capture because a structured binding cannot be captured by a
  // lambda before C++20.
  step([&, leaving = third] { controller.removeNodes({leaving}); });
  EXPECT_EQ(controller.dragEdit().availableParameters(), std::vector<MVParameter*>{secondWidth});
  // An unselected node leaving changes nothing on offer.
  MVNode* unselected = add("EditTestShapeNode");
  step([&] { controller.removeNode(unselected); });
  EXPECT_EQ(controller.dragEdit().availableParameters(), std::vector<MVParameter*>{secondWidth});
  // Removing nodes also drops them from the selection, leaving only the second node.
  EXPECT_EQ(controller.selectedNodesArray(), std::vector<MVNode*>{second});
}

TEST_F(DragEditTest, ADisabledParameterIsEnabledByItsDrag)
{
  // Disabling the chosen parameter keeps it chosen, and dragging it enables it again. Count goes
  // from 5 by a horizontal movement of 2 to 7.
  controller.dragEditParameterSelected(count);
  step([&] { count->setEnabled(false); });
  EXPECT_EQ(controller.dragEdit().dragEditParameter(), count);
  drag(count, {0, 0}, {{2, 0}});
  EXPECT_TRUE(count->enabled());
  EXPECT_EQ(controller.dragEdit().dragEditParameter(), count);
  EXPECT_DOUBLE_EQ(count->value(), 7);
}

// The tree is outer (5) containing inner (6), which holds other (8, history "4") and then leaf (7,
// history "3"). With both histories the expected result is other, the first of the two in inner.
// The parents are listed innermost first.
TEST(DragEditPivot, FindsTheSelectedElementAndItsEnclosingGroups)
{
  auto leaf = std::make_shared<MVElementPath>();
  leaf->setElementID(7);
  leaf->setNodeHistory({"3"});
  auto other = std::make_shared<MVElementPath>();
  other->setElementID(8);
  other->setNodeHistory({"4"});
  auto inner = std::make_shared<MVElementGroup>();
  inner->setElementID(6);
  inner->addElement(other);
  inner->addElement(leaf);
  auto outer = std::make_shared<MVElementGroup>();
  outer->setElementID(5);
  outer->addElement(inner);

  EXPECT_EQ(MVDragEdit::selectedElementInGroup(*outer, {"3"}), leaf.get());
  EXPECT_EQ(MVDragEdit::selectedElementInGroup(*outer, {"4", "3"}), other.get());
  EXPECT_EQ(MVDragEdit::selectedElementInGroup(*outer, {"9"}), nullptr);
  const std::vector<const MVElementGroup*> parents = MVDragEdit::parentElementsOfElementWithID(7, *outer);
  EXPECT_EQ(parents, (std::vector<const MVElementGroup*>{inner.get(), outer.get()}));
  EXPECT_TRUE(MVDragEdit::parentElementsOfElementWithID(5, *outer).empty());  // the group's own ID is not tested
}

}  // namespace

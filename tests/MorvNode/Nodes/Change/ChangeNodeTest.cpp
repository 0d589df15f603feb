/*
 * Tests ChangeNode through MarkingChangeNode, a subclass whose change sets fill opacity to 0.25
 * and records the member index and the "Index" value published while it runs. The fixture
 * registers three classes with different mode sets: each-first and publishing, untransforming
 * without Group, and Group only. Each test builds nodes with marking, feeds a group or leaf, and
 * pulls the output. The tests cover Each, Selected and Group modes, output in drawn positions,
 * pass-through, connection warnings, which selection rows show, and older-generation records.
 */
#include "MorvNode/Nodes/Change/ChangeNode.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Nodes/Change/ChangeTestSupport.h"

namespace {

// A change node that marks what it changes (fill opacity 0.25) and records the member index
// and the published "Index" it saw.
class MarkingChangeNode : public ChangeNode {
public:
  explicit MarkingChangeNode(const Modes& modes) : ChangeNode(modes) {}
  // Copies ChangeNode's class info under a new name, with a factory that captures the modes; the
  // static vector keeps every copy alive, since the registry is handed a reference, and each call
  // adds a new entry.
  static const MVNodeClass& classFor(const char* name, const Modes& modes)
  {
    static std::vector<std::unique_ptr<MVNodeClass>> classes;
    auto info = std::make_unique<MVNodeClass>(ChangeNode::nodeClassInfo());
    info->className = name;
    info->create = [modes] { return std::make_unique<MarkingChangeNode>(modes); };
    classes.push_back(std::move(info));
    return *classes.back();
  }

  std::vector<long long> indexes;
  std::vector<long long> published;

protected:
  // Called for each element the node changes; it records currentElementIndex and reads the
  // published index under the key "<node ID> * Index" from the controller's index manager.
  void applyChangeToElement(MVElement& element) override
  {
    element.setFillOpacity(0.25);
    indexes.push_back(currentElementIndex());
    published.push_back(nodeController()->nodeIndexManager()->nodeIndex(nodeId() + " * Index"));
  }
};

class ChangeNodeTest : public ChangeGraphTest {
protected:
  // The three classes differ only in their Modes: initial Each with published indexes; no Group
  // mode with untransforming; and no Each or Selected mode, leaving Group alone.
  ChangeNodeTest()
  {
    MVClassRegistry& registry = MVClassRegistry::shared();
    registry.registerNodeClass(MarkingChangeNode::classFor(
        "TestMarkingChangeNode", {.initial = ChangeNode::kEach, .publishesIndexes = true}));
    registry.registerNodeClass(MarkingChangeNode::classFor(
        "TestUntransformingChangeNode", {.group = false, .initial = ChangeNode::kEach, .untransforms = true}));
    registry.registerNodeClass(MarkingChangeNode::classFor("TestGroupOnlyChangeNode", {.each = false, .selected = false}));
  }

  MarkingChangeNode* marking(const char* className = "TestMarkingChangeNode")
  {
    return add<MarkingChangeNode>(className);
  }
  // Picks a mode by its shown name, because positions differ between classes (the untransforming
  // class offers Each and Selected at 0 and 1).
  static void setMode(ChangeNode* node, const std::string& mode)
  {
    const auto& names = node->changeModeParameter()->indexNames();
    node->changeModeParameter()->setIndex(std::find(names.begin(), names.end(), mode) - names.begin());
  }
  // A reference dynamic_cast, so a non-group output throws std::bad_cast instead of giving an
  // empty list.
  static std::vector<double> opacities(const MVElement& element)
  {
    std::vector<double> result;
    for (const auto& member : dynamic_cast<const MVElementGroup&>(element).elementArray()) {
      result.push_back(member->fillOpacity());
    }
    return result;
  }
};

TEST_F(ChangeNodeTest, EachModeChangesEveryMemberOfACopyAndPublishesItsIndex)
{
  MarkingChangeNode* node = marking();
  const std::shared_ptr<MVElementGroup> input = row(3);
  feed(node, input);
  node->setMightHaveDynamicInput(true);  // as downstream of a per-element value
  const std::shared_ptr<const MVElement> output = pull(node);

  ASSERT_NE(output, nullptr);
  // A new group is output; the check on the input below shows the copy, not the input, takes the
  // change.
  EXPECT_NE(output.get(), input.get());
  EXPECT_EQ(opacities(*output), (std::vector<double>{0.25, 0.25, 0.25}));
  EXPECT_EQ(opacities(*input), (std::vector<double>{1, 1, 1}));  // the input is never changed
  EXPECT_EQ(node->indexes, (std::vector<long long>{0, 1, 2}));
  EXPECT_EQ(node->published, (std::vector<long long>{0, 1, 2}));
  // After the pull the index no longer reads as published: -1.
  EXPECT_EQ(controller().nodeIndex(node->nodeId() + " * Index"), -1);
  EXPECT_EQ(output->nodeHistory().size(), 0u);
  // The history lands on the changed members, not on the copied group.
  EXPECT_EQ(dynamic_cast<const MVElementGroup&>(*output).elementArray()[1]->historyLastNode(), node->nodeId());
}

TEST_F(ChangeNodeTest, SelectedModeChangesThePatternsMembersAndPublishesTheirPositions)
{
  MarkingChangeNode* node = marking();
  setMode(node, "Selected");
  feed(node, row(5));
  node->setMightHaveDynamicInput(true);
  const std::shared_ptr<const MVElement> output = pull(node);

  // The default pattern changes every other member of five: positions 0, 2 and 4, which are also
  // the indexes published.
  EXPECT_EQ(opacities(*output), (std::vector<double>{0.25, 1, 0.25, 1, 0.25}));
  EXPECT_EQ(node->published, (std::vector<long long>{0, 2, 4}));
  EXPECT_EQ(controller().nodeIndex(node->nodeId() + " * Index"), -1);

  node->selectionModeParameter()->setIndex(ChangeSelection::kSingle);
  node->selectionOffsetParameter()->setEnabled(true);
  node->selectionOffsetParameter()->setValue(7);
  // With the Single pattern, offset 7 over five members changes only position 2, as 7 wrapping
  // past 5 gives.
  EXPECT_EQ(opacities(*pull(node)), (std::vector<double>{1, 1, 0.25, 1, 1}));
}

TEST_F(ChangeNodeTest, GroupModeAndSingleElementsTakeTheChangeOnceAsAWhole)
{
  MarkingChangeNode* node = marking();
  setMode(node, "Group");
  feed(node, row(3));
  const std::shared_ptr<const MVElement> whole = pull(node);
  EXPECT_EQ(opacities(*whole), (std::vector<double>{0.25, 0.25, 0.25}));  // through the group's setter
  // In Group mode the change is applied once, at index 0, and reaches the members through the
  // group's setter.
  EXPECT_EQ(node->indexes, (std::vector<long long>{0}));
  EXPECT_EQ(whole->historyLastNode(), node->nodeId());

  // Selected mode with a single element: no pattern applies, the element changes.
  MarkingChangeNode* single = marking();
  setMode(single, "Selected");
  single->selectionModeParameter()->setIndex(ChangeSelection::kCounted);
  // A select count of 0 does not stop a single leaf from changing.
  single->parameterNamed<MVParameterValue>("Selection Select Count")->setValue(0);
  feed(single, leaf(0));
  EXPECT_EQ(pull(single)->fillOpacity(), 0.25);
}

TEST_F(ChangeNodeTest, UntransformingNodeOutputsMembersWhereTheyWereDrawn)
{
  MarkingChangeNode* node = marking("TestUntransformingChangeNode");
  std::shared_ptr<MVElementGroup> input = row(3);
  // The input is rotated, so its members are drawn somewhere other than their stored positions.
  input->rotate(90);
  input->setFillOpacity(1);
  feed(node, input);
  const auto output = std::dynamic_pointer_cast<const MVElementGroup>(pull(node));

  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->elementName(), "row");
  // The output carries no transform, or an empty one; the members themselves must hold the drawn
  // positions.
  EXPECT_FALSE(output->transformStack().has_value() && !output->transformStack()->empty());
  ASSERT_EQ(output->count(), 3);
  for (long k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const auto drawn = input->transformedElementAtIndex(k)->transformedBoundingBoxNested();
    const auto now = output->elementArray()[static_cast<std::size_t>(k)]->transformedBoundingBoxNested(
        output->affineTransform());
    // Each member's box under the output's transform must match where the input drew it, to within
    // 1e-9.
    ASSERT_TRUE(drawn && now);
    EXPECT_NEAR(now->minX(), drawn->minX(), 1e-9);
    EXPECT_NEAR(now->minY(), drawn->minY(), 1e-9);
  }

  // Selected: the unselected members are carried as transformed copies too.
  setMode(node, "Selected");
  EXPECT_EQ(opacities(*pull(node)), (std::vector<double>{0.25, 1, 0.25}));
}

TEST_F(ChangeNodeTest, MissingInputOrDisabledNodePassesTheInputThrough)
{
  MarkingChangeNode* node = marking();
  connectToLayer(node);
  // With no input the pull gives null, and the warning names the missing Graphics input.
  EXPECT_EQ(pull(node), nullptr);
  node->checkWarnings();
  EXPECT_EQ(node->warningMessages(),
            (std::vector<std::string>{"This node has no Graphics input connected, so no graphics will be output. Drag "
                                      "to add input graphic to the blue graphics input socket."}));

  const std::shared_ptr<MVElementGroup> input = row(2);
  feed(node, input);
  node->setEnabled(false);
  // A disabled node hands back the same input object and never calls the change.
  EXPECT_EQ(pull(node), input);
  EXPECT_TRUE(node->indexes.empty());

  // An empty group stays an empty group.
  node->setEnabled(true);
  MarkingChangeNode* empty = marking();
  feed(empty, std::make_shared<MVElementGroup>());
  const auto output = std::dynamic_pointer_cast<const MVElementGroup>(pull(empty));
  ASSERT_NE(output, nullptr);
  // An empty group comes out as a group with no members, not as null.
  EXPECT_EQ(output->count(), 0);
}

TEST_F(ChangeNodeTest, ConnectionWarnings)
{
  MarkingChangeNode* node = marking();
  // Warnings step through: nothing connected, then input only, then none once the output reaches a
  // layer.
  node->checkWarnings();
  EXPECT_EQ(node->warningMessages(),
            (std::vector<std::string>{"This node is not connected to any graphics input or output so it won't do "
                                      "anything. Drag connections from the blue graphics connections to connect it."}));
  feed(node, leaf(0));
  node->checkWarnings();
  EXPECT_EQ(node->warningMessages(),
            (std::vector<std::string>{"This node Graphics output is not connected to anything, so the output will "
                                      "not be added to the artboard. Drag the blue output graphics to an artboard "
                                      "graphics layer socket or another node."}));
  connectToLayer(node);
  node->checkWarnings();
  EXPECT_TRUE(node->warningMessages().empty());
}

TEST_F(ChangeNodeTest, SelectionRowsShowForTheirPatterns)
{
  MarkingChangeNode* node = marking();
  struct Row {
    const char* mode;
    long long pattern;
    bool selectionShown, seedShown, countsShown;
  };
  // Each row: mode, selection pattern, then whether the selection rows, the seed and the count
  // rows show; Each hides them all, and only Random shows the seed.
  for (const Row& r : {Row{"Each", ChangeSelection::kRandom, false, false, false},
                       Row{"Selected", ChangeSelection::kHalf, true, false, false},
                       Row{"Selected", ChangeSelection::kCounted, true, false, true},
                       Row{"Selected", ChangeSelection::kRandom, true, true, true}}) {
    SCOPED_TRACE(std::string(r.mode) + " " + std::to_string(r.pattern));
    setMode(node, r.mode);
    node->selectionModeParameter()->setIndex(r.pattern);
    node->updateLinkedParameters();
    EXPECT_EQ(!node->parameterNamed("Selection Mode")->layoutHidden(), r.selectionShown);
    EXPECT_EQ(!node->parameterNamed("Selection Offset")->layoutHidden(), r.selectionShown);
    EXPECT_EQ(!node->parameterNamed("Selection Seed")->layoutHidden(), r.seedShown);
    EXPECT_EQ(!node->parameterNamed("Selection Select Count")->layoutHidden(), r.countsShown);
    EXPECT_EQ(!node->parameterNamed("Selection Count heading")->layoutHidden(), r.countsShown);
  }
  EXPECT_FALSE(node->changeModeParameter()->layoutHidden());
  MarkingChangeNode* groupOnly = marking("TestGroupOnlyChangeNode");
  groupOnly->updateLinkedParameters();
  // A class offering Group alone hides its mode picker and sits in Group mode.
  EXPECT_TRUE(groupOnly->changeModeParameter()->layoutHidden());
  EXPECT_EQ(groupOnly->changeMode(), ChangeNode::kGroup);
}

TEST_F(ChangeNodeTest, OlderGenerationChangeModeAndOffset)
{
  // Offered: Each, Selected (positions 0, 1).
  MarkingChangeNode* node = marking("TestUntransformingChangeNode");
  pf::PlistValue::Dictionary record;
  // Stored 2 maps to Selected; stored 0 means Group, which this class does not offer, so the mode
  // stays; an out-of-range 7 falls back to position 0.
  record.set("Change Mode", pf::PlistValue(std::int64_t{2}));
  node->loadLegacyMV2NodeDictionary(record);
  EXPECT_EQ(node->changeMode(), ChangeNode::kSelected);
  record.set("Change Mode", pf::PlistValue(std::int64_t{0}));  // Group is not offered: unchanged
  node->loadLegacyMV2NodeDictionary(record);
  EXPECT_EQ(node->changeMode(), ChangeNode::kSelected);
  record.set("Change Mode", pf::PlistValue(std::int64_t{7}));
  node->loadLegacyMV2NodeDictionary(record);
  EXPECT_EQ(node->changeModeParameter()->index(), 0);
  // The offset's stored value is 1 by default: the toggle comes on.
  EXPECT_TRUE(node->selectionOffsetParameter()->enabled());

  // Older "Has ..." names map to the new parameter's enable toggle; other names pass through
  // unchanged.
  EXPECT_EQ(node->legacyMV2ParameterNameTranslation("Has Offset"), "Offset[ENABLE]");
  EXPECT_EQ(node->legacyMV2ParameterNameTranslation("Has Rotation"), "Rotation[ENABLE]");
  EXPECT_EQ(node->legacyMV2ParameterNameTranslation("Angle"), "Angle");
}

}  // namespace

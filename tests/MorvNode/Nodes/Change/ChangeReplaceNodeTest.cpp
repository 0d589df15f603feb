/*
 * Tests of the replace node, each built through the shared graph fixture. The `replace` helper
 * adds a node, sets its change mode, feeds it the input and, when a replacement is given, wires a
 * fixed graphics source into the node's replacement socket. Each test then pulls the output and
 * checks names, positions, transform stacks, the published Index or the warnings. The cases cover
 * group, each and selected modes, the input passing when nothing replaces it, a replacement driven
 * by the node's own Index, the reference sample and the ceiling on what the replacements may draw.
 */
#include "MorvNode/Nodes/Change/ChangeReplaceNode.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Controller/MVNodeIndexTable.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterNodeIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Nodes/Change/ChangeTestSupport.h"
#include "MorvNode/Nodes/Elements/ElementNode.h"
#include "MorvNode/Nodes/Values/ValueNodeIndexNode.h"

namespace {

// Adds a builder of replace nodes and a reader of the Index a node publishes to the shared graph
// fixture.
class ChangeReplaceNodeTest : public ChangeGraphTest {
protected:
  // A circle of radius 5 named "dot".
  static std::shared_ptr<MVElementPath> dot()
  {
    auto path = std::make_shared<MVElementPath>();
    path->setCgPath(std::make_shared<const pf::Path>(MVElementPath::cgPathForCircleWithRadius(5)));
    path->setWidth(10);
    path->setHeight(10);
    path->setElementName("dot");
    return path;
  }
  // Each call adds a fresh node. With a null `with` no source is added, so the replacement socket
  // stays unconnected; the pass-through test relies on this.
  ChangeReplaceNode* replace(int mode, std::shared_ptr<const MVElement> input, std::shared_ptr<const MVElement> with)
  {
    auto* node = add<ChangeReplaceNode>("ChangeReplaceNode");
    node->changeModeParameter()->setIndex(mode);
    feed(node, std::move(input));
    if (with != nullptr) {
      auto* source = add<FixedGraphicsNode>("TestFixedGraphicsNode");
      source->setElement(std::move(with));
      controller().addConnectionFromSocket(source->graphicsParameterNamed("Graphics")->outputSocket(),
                                           node->replacementElementParameter()->inputSocket());
    }
    return node;
  }
  // Looks up the node-index table under the key made of the node's id and "Index", the same key
  // the Index-following test selects by position.
  long long publishedIndex(MVNode* node)
  {
    return controller().nodeIndexManager()->nodeIndex(MVNodeIndexTable::key(node->nodeId(), "Index"));
  }
};

TEST_F(ChangeReplaceNodeTest, GroupModePutsOneReplacementOnTheInputsPivot)
{
  auto input = row(3);  // pivot at (10, 0)
  // The offset moves the pivot from (10, 0) to (15, 7), which is where the replacement is expected
  // to land; the rotation leaves the pivot in place.
  input->offsetPositionX(5, 7);
  input->rotate(30);
  // The position is the same whichever way "same transform" is set; only the transform stack
  // differs, holding one entry when it is on and none when it is off.
  for (const bool same : {false, true}) {
    SCOPED_TRACE(same);
    ChangeReplaceNode* node = replace(ChangeNode::kGroup, input, dot());
    node->sameTransformParameter()->setValue(same);
    const std::shared_ptr<const MVElement> output = pull(node);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->elementName(), "dot");
    EXPECT_DOUBLE_EQ(output->positionX(), 15);
    EXPECT_DOUBLE_EQ(output->positionY(), 7);
    EXPECT_EQ(output->transformStack().value_or(MVTransformStack{}).size(), same ? 1u : 0u);
  }
}

TEST_F(ChangeReplaceNodeTest, SelectedMembersAreReplacedInPlaceAndIndexIsPublished)
{
  auto input = row(4);
  input->offsetPositionX(100, 0);  // the group's own move still applies to its members
  ChangeReplaceNode* node = replace(ChangeNode::kSelected, input, dot());  // Half: members 0 and 2
  // The published Index is expected to read -1 once the pull has finished.
  node->setMightHaveDynamicInput(true);
  const auto output = std::dynamic_pointer_cast<const MVElementGroup>(pull(node));
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(names(output.get()), (std::vector<std::string>{"dot", "m1", "dot", "m3"}));
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_DOUBLE_EQ(output->elementArray()[k]->positionX(), 10.0 * static_cast<double>(k)) << k;
  }
  // 95 is member 0 at local x 0, plus the group's offset of 100, minus the dot's radius of 5, so
  // the members keep local positions and the group's move still applies to them.
  EXPECT_DOUBLE_EQ(output->transformedBoundingBoxNested()->minX(), 95);
  EXPECT_EQ(publishedIndex(node), -1);
}

TEST_F(ChangeReplaceNodeTest, WithoutReplacementTheInputPasses)
{
  // In every mode, with no replacement connected, the pull returns the very same input pointer,
  // not a copy.
  for (const int mode : {ChangeNode::kGroup, ChangeNode::kEach, ChangeNode::kSelected}) {
    SCOPED_TRACE(mode);
    const std::shared_ptr<MVElementGroup> input = row(3);
    EXPECT_EQ(pull(replace(mode, input, nullptr)), input);
  }
  const std::shared_ptr<MVElementGroup> empty = std::make_shared<MVElementGroup>();
  // An empty group in each mode also passes as the same pointer, even with a replacement
  // connected.
  EXPECT_EQ(pull(replace(ChangeNode::kEach, empty, dot())), empty);
}

TEST_F(ChangeReplaceNodeTest, AReplacementThatFollowsIndexDiffersPerMember)
{
  ChangeReplaceNode* node = replace(ChangeNode::kEach, row(3), nullptr);
  // A shape turned by the replace node's "Index" (in degrees), as the replacement.
  auto* shape = add<ElementNode>("ElementShapeNode");
  auto* index = add<ValueNodeIndexNode>("ValueNodeIndexNode");
  // The node's "Index" key is registered first so that `updateElementIndexes` lists it among the
  // names the value node can follow.
  controller().setNodeIndex("Index", node, 0);
  MVParameterNodeIndex& follow = index->indexParameter();
  follow.updateElementIndexes();
  const std::vector<std::string>& keys = follow.indexNames();
  // The entry is chosen by its position in `indexNames`, found by searching for the replace node's
  // key.
  follow.setIndex(std::find(keys.begin(), keys.end(), MVNodeIndexTable::key(node->nodeId(), "Index")) - keys.begin());
  MVParameterValue* rotation = shape->valueParameterNamed("Rotation");
  ASSERT_NE(rotation, nullptr);
  rotation->setEnabled(true);
  controller().addConnectionFromSocket(follow.outputSocket(), rotation->inputSocket());
  controller().addConnectionFromSocket(shape->graphicsParameterNamed("Graphics")->outputSocket(),
                                       node->replacementElementParameter()->inputSocket());
  // Once the node is connected to a layer and the dynamic value nodes are recomputed, the
  // controller marks the node as having dynamic input, which the next line checks.
  connectToLayer(node);
  controller().updateDynamicValueNodesArray();
  ASSERT_TRUE(node->mightHaveDynamicInput());

  const auto output = std::dynamic_pointer_cast<const MVElementGroup>(pull(node));
  ASSERT_NE(output, nullptr);
  ASSERT_EQ(output->count(), 3);
  std::vector<MVTransformStack> stacks;
  for (const auto& member : output->elementArray()) {
    stacks.push_back(member->transformStack().value_or(MVTransformStack{}));
  }
  // Neighbouring members differ because the replacement is evaluated again for each member, with
  // Index 0, 1 and 2 turning the shape by as many degrees.
  EXPECT_NE(stacks[0], stacks[1]);
  EXPECT_NE(stacks[1], stacks[2]);
}

TEST_F(ChangeReplaceNodeTest, TheNodeReferenceReplacesEveryOtherSampleSquareWithItsCircle)
{
  auto* node = add<ChangeReplaceNode>("ChangeReplaceNode");
  node->setReferenceMode(true);
  // With reference mode on and nothing connected, the node draws its own sample.
  const std::shared_ptr<const MVElement> output = pull(node);
  const std::vector<std::string> result = names(output.get());
  ASSERT_EQ(result.size(), 9u);
  for (std::size_t k = 0; k < result.size(); ++k) {
    // Even positions 0, 2, 4, 6 and 8 give five circles; the four odd positions stay rectangles.
    EXPECT_EQ(result[k], k % 2 == 0 ? "Replacement circle" : "Rectangle") << k;
  }
}

// Replacing every member with a large group multiplies what is drawn: the replacements of one
// output are held to the ceiling on what copies draw, in leaves or in path segments, the rest of
// the members staying as they are, and the node, its export and the log say so. A group of 200,000
// dots replaces one of three members; so does a group of 1,000 paths of 2,500 segments each.
TEST_F(ChangeReplaceNodeTest, ReplacementsStopAtTheCeilingOnWhatCopiesDraw)
{
  // One moveTo and 2,500 lineTo calls, laid out in rows of 50 points, so a group of 1,000 of these
  // paths holds 2,500,000 segments.
  auto longPath = std::make_shared<MVElementPath>();
  {
    pf::Path path;
    path.moveTo({0, 0});
    for (int k = 1; k <= 2500; ++k) {
      path.lineTo({static_cast<double>(k % 50), static_cast<double>(k / 50)});
    }
    longPath->setCgPath(std::make_shared<const pf::Path>(std::move(path)));
    longPath->setElementName("long");
  }
  // `warningStart` is a prefix, because the node's message continues past it.
  struct Case {
    const char* name;
    std::shared_ptr<const MVElement> member;
    long count;
    const char* warningStart;
  } cases[] = {
      {"leaves", dot(), 200'000, "The replacements of one node are limited to 250000 elements in all"},
      {"segments", longPath, 1'000, "The replacements of one node are limited to 4000000 path segments in all"},
  };
  // Leaves: one replacement of 200,000 fits under 250,000, but a second would make 400,000.
  // Segments: one of 2,500,000 fits under 4,000,000, but a second would make 5,000,000. So only
  // member 0 becomes "large".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto large = std::make_shared<MVElementGroup>();
    large->setElementName("large");
    for (long k = 0; k < c.count; ++k) {
      large->addElementWithoutRecalculatingPivot(c.member);
    }
    ChangeReplaceNode* node = replace(ChangeNode::kEach, row(3), large);
    const std::shared_ptr<const MVElement> output = pull(node);
    EXPECT_EQ(names(output.get()), (std::vector<std::string>{"large", "m1", "m2"}));
    node->checkWarnings();
    const std::vector<std::string>& messages = node->warningMessages();
    ASSERT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [&](const std::string& m) { return m.rfind(c.warningStart, 0) == 0; }));
    ASSERT_TRUE(node->outputCutWarning().has_value());
    EXPECT_NE(node->outputCutWarning()->find("replaces only 1 of its 3 members"), std::string::npos)
        << *node->outputCutWarning();
  }
  // A replacement that fits replaces every member, and nothing is cut.
  ChangeReplaceNode* node = replace(ChangeNode::kEach, row(3), dot());
  // Three dots of one leaf each stay far below both ceilings, so every member is replaced and no
  // cut warning is set.
  EXPECT_EQ(names(pull(node).get()), (std::vector<std::string>{"dot", "dot", "dot"}));
  EXPECT_EQ(node->outputCutWarning(), std::nullopt);
}

}  // namespace

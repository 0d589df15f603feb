/*
 * Tests MVNode through a FakeController that builds nodes by registered class name, a
 * RecordingUndo that collects undo records and a LogCapture that counts log lines. Each fixture
 * test starts from one "TestProcessNode" whose creation records have been cleared. The tests then
 * cover naming, parameter insertion and typed lookups, value getters, random seeding, undo of
 * property changes, warnings, copying, primary parameters and connection order. A final test
 * queries the class registry without a controller.
 */
#include "MorvNode/Model/MVNode.h"

#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "MorvNode/Model/MVClassRegistry.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterNodeIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Model/MVParameterValueExpression.h"
#include "Platform/GeometryStrings.h"
#include "Shared/RandomSource/RandomSource.h"

namespace {

// Fixture giving every test a fresh controller, undo recorder and log capture, plus one process
// node with ID 1.
class NodeTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Registration comes before addNode because the registry yields nothing for unknown class
    // names, as the last test shows.
    registerTestNodeClasses();
    node = controller.addNode("TestProcessNode");
    // After this, undo.records counts only what the test itself does, so one setEnabled(false)
    // leaves exactly one record.
    undo.records.clear();  // creation links the seed rows
  }

  LogCapture log;
  RecordingUndo undo;
  // Declared after undo because members are initialised in declaration order and the controller
  // keeps the recorder's address.
  FakeController controller{&undo};
  MVNode* node = nullptr;
};

// A lone node shows the bare class title. A second node numbers both by creation order. A custom
// name replaces the title but not the ID in the description.
TEST_F(NodeTest, DisplayNameCarriesTheIndexOnlyWithSeveralNodesAndTheClassTitle)
{
  EXPECT_EQ(node->displayName(), "Process");
  MVNode* other = controller.addNode("TestProcessNode");
  EXPECT_EQ(node->displayName(), "Process 1");
  EXPECT_EQ(other->displayName(), "Process 2");
  other->setDisplayName("Mine");
  EXPECT_EQ(other->displayName(), "Mine");
  EXPECT_EQ(other->displayFullName(), "Change Mine");
  EXPECT_EQ(node->description(), "<TestProcessNode 'Process 1' (ID:1)>");
}

// An index equal to the count is treated as out of range: the parameter is still appended, and the
// warning quotes that index.
TEST_F(NodeTest, AddParameterAtTheCountAppendsWithAWarning)
{
  const std::size_t count = node->parameters().size();
  node->addParameter(MVParameter::parameterWithName("Last"), static_cast<long>(count));
  EXPECT_EQ(node->parameters().back()->name(), "Last");
  EXPECT_EQ(log.countContaining("specified index " + std::to_string(count) + " is invalid, added parameter last"), 1);
  node->addParameter(MVParameter::parameterWithName("Front"), 0);
  EXPECT_EQ(node->parameters().front()->name(), "Front");
  // Inserting also sets the parameter's owning node.
  EXPECT_EQ(node->parameters().front()->node(), node);
  // An empty pointer adds nothing and returns null.
  EXPECT_EQ(node->addParameter(std::unique_ptr<MVParameter>()), nullptr);
}

TEST_F(NodeTest, TypedLookUpsFollowTheKinds)
{
  // The 2D parameter is found both as a value and as a 2D value, so the plain value lookup also
  // accepts the 2D kind.
  node->addParameter(MVParameterValue2D::parameterWithName("Size"));
  EXPECT_NE(node->valueParameterNamed("Size"), nullptr);
  EXPECT_NE(node->value2DParameterNamed("Size"), nullptr);
  // A lookup for the wrong kind returns null even though a parameter named "Value" exists.
  EXPECT_EQ(node->boolParameterNamed("Value"), nullptr);
  EXPECT_EQ(node->colorParameterNamed("Value"), nullptr);
  EXPECT_NE(node->colorParameterNamed("Color"), nullptr);
  EXPECT_NE(node->graphicsParameterNamed("Graphics"), nullptr);
  EXPECT_EQ(node->parameterNamed("Nothing"), nullptr);
}

TEST_F(NodeTest, ValueGettersRoundAndLogWhatIsMissing)
{
  struct Case {
    double stored;
    int expected;
  };
  // 2.5 gives 3 and -2.5 gives -3, so halves round away from zero; 1e300 is clamped to the int
  // maximum instead of overflowing.
  for (const Case c : {Case{2.5, 3}, Case{-2.5, -3}, Case{2.4, 2}, Case{1e300, std::numeric_limits<int>::max()}}) {
    SCOPED_TRACE(c.stored);
    node->valueParameterNamed("Value")->setValue(c.stored);
    EXPECT_EQ(node->intValueForParameterNamed("Value"), c.expected);
  }
  EXPECT_EQ(node->doubleValueForParameterNamed("Nothing"), 0.0);
  EXPECT_EQ(node->intValueForParameterNamed("Nothing"), 0);
  EXPECT_EQ(node->longValueForParameterNamed("Nothing"), 0);
  // A parameter of the wrong kind counts as missing: the bool getter returns false and logs "not
  // found".
  EXPECT_FALSE(node->boolValueForParameterNamed("Value"));
  EXPECT_EQ(node->colorValueForParameterNamed("Value"), std::nullopt);
  // The full line is "Error: ", then the node's description, the getter's name and the quoted
  // parameter name.
  EXPECT_EQ(log.count("Error: <TestProcessNode 'Process' (ID:1)> doubleValueForParameterNamed parameter 'Nothing' "
                      "not found"),
            1);
  EXPECT_EQ(log.countContaining("boolValueForParameterNamed parameter 'Value' not found"), 1);
}

TEST_F(NodeTest, SeedChangeReachesTheNodeBeforeTheController)
{
  MVParameterValue* seed = node->randomSeedParameter();
  ASSERT_NE(seed, nullptr);
  // A new node's seed is drawn from [0, 10000).
  EXPECT_GE(seed->localValue(), 0.0);
  EXPECT_LT(seed->localValue(), 10000.0);
  EXPECT_TRUE(seed->layoutHidden());  // until "Show seed" is enabled

  // Reads the node's seed from inside the controller callback; seeing 42 proves the node takes the
  // new seed before it forwards the change.
  struct SeedWatcher : FakeController {
    MVNode* watched = nullptr;
    long long seenSeed = -1;
    void parameterChanged(MVParameter* parameter, const std::string& property) override
    {
      seenSeed = watched->nodeRandomSeed();
      FakeController::parameterChanged(parameter, property);
    }
  } watcher;
  MVNode* watchedNode = watcher.addNode("TestProcessNode");
  watcher.watched = watchedNode;
  watchedNode->randomSeedParameter()->setValue(42.0);
  EXPECT_EQ(watcher.seenSeed, 42);

  watchedNode->showRandomSeedParameter()->setEnabled(true);
  EXPECT_FALSE(watchedNode->randomSeedParameter()->layoutHidden());
}

TEST_F(NodeTest, DrawsFollowTheSeedsAndNeedATable)
{
  // With no random source set, both draws return 0 and each logs its own line.
  EXPECT_EQ(node->randomDoubleWithSeed(5), 0.0);
  EXPECT_EQ(node->randomIntegerWithSeed(5), 0);
  EXPECT_EQ(log.countContaining("has no randomSource for randomDoubleWithSeed"), 1);
  EXPECT_EQ(log.countContaining("has no randomSource for randomIntegerWithSeed"), 1);

  const RandomSource table(RandomSource::kApplicationSeed);
  MVNode* twin = controller.addNode("TestProcessNode");
  for (MVNode* each : {node, twin}) {
    each->setRandomSource(&table);
    each->randomSeedParameter()->setValue(5.0);
    // The seed parameter is set before initRandomSeed so that the node seed starts at 5.
    each->initRandomSeed();
  }
  EXPECT_EQ(node->nodeRandomSeed(), 5);
  // The given seed is offset by the node seed: 3 + 5 draws table entry 8.
  EXPECT_EQ(node->randomDoubleWithSeed(3), table.randomDoubleWithSeed(8));
  node->updateIncrementalRandomSeed();
  twin->updateIncrementalRandomSeed();
  // The incremental seed is the table's double at the node seed (5), scaled by 10,000,000 and
  // truncated.
  EXPECT_EQ(node->randomIncrementalSeed(), static_cast<long long>(table.randomDoubleWithSeed(5) * 10000000.0));
  // Two nodes sharing one table and one seed draw the same values.
  EXPECT_EQ(node->randomIntegerWithSeed(1), twin->randomIntegerWithSeed(1));
  // Setting the parameter alone changes the twin's draws; no second initRandomSeed call is needed.
  twin->randomSeedParameter()->setValue(6.0);
  EXPECT_NE(node->randomDoubleWithSeed(1), twin->randomDoubleWithSeed(1));
}

TEST_F(NodeTest, LinkingChangesAreNotForwarded)
{
  controller.changes.clear();
  node->boolParameterNamed("Flag")->setValue(true);  // the linking hides "Linked"
  EXPECT_TRUE(node->parameterNamed("Linked")->layoutHidden());
  // The linked parameter changed too, yet only the Flag change reached the controller.
  ASSERT_EQ(controller.changes.size(), 1u);
  EXPECT_EQ(controller.changes[0].first, node->parameterNamed("Flag"));
}

TEST_F(NodeTest, EnableRecordsUndoAndRevertsWithTheReverseStep)
{
  // Enabling an already enabled node changes nothing, so no record is made.
  node->setEnabled(true);
  EXPECT_TRUE(undo.records.empty());

  node->setEnabled(false);
  ASSERT_EQ(undo.records.size(), 1u);
  EXPECT_EQ(undo.records[0].actionName, "disable process node");
  // An unknown property name is ignored without a record.
  node->revertProperty("propertyName", pf::PlistValue(true));  // unknown property: nothing
  EXPECT_FALSE(node->enabled());
  // Reverting with the stored old value restores the state and records the opposite step, so the
  // revert can itself be undone.
  node->revertProperty("enabled", *undo.records[0].state.find("propertyValue"));
  EXPECT_TRUE(node->enabled());
  ASSERT_EQ(undo.records.size(), 2u);
  EXPECT_EQ(undo.records[1].actionName, "enable process node");
}

// Where a box lies changes no artwork: its undo moves the box (whose view moves its own
// connections), and neither restacks every connection nor generates the artwork anew.
TEST_F(NodeTest, RevertingThePositionMovesTheBoxAndGeneratesNothing)
{
  // The recording view writes each origin it is moved to and each removal into calls.
  RecordingNodeView::Calls calls;
  node->setNodeView(std::make_unique<RecordingNodeView>(&calls));
  node->setInitialNodeViewOrigin({10, 20});
  // Each origin change records one "move process node" step; the second one holds (10, 20) as its
  // previous value.
  ASSERT_EQ(undo.records.size(), 1u);
  EXPECT_EQ(undo.records[0].actionName, "move process node");
  node->setInitialNodeViewOrigin({30, 40});
  controller.connectionsChangedCount = 0;
  controller.regenerationRequests = 0;

  node->revertProperty("position", *undo.records[1].state.find("propertyValue"));
  EXPECT_EQ(node->initialNodeViewOrigin(), pf::Point(10, 20));
  EXPECT_EQ(calls.origins, std::vector<pf::Point>{pf::Point(10, 20)});
  EXPECT_EQ(controller.connectionsChangedCount, 0);
  EXPECT_EQ(controller.regenerationRequests, 0);

  // A point string that does not parse to finite numbers leaves the origin unchanged.
  node->revertProperty("position", pf::PlistValue("{nan, 3}"));
  EXPECT_EQ(node->initialNodeViewOrigin(), pf::Point(10, 20));

  // Removing a node removes its view once and detaches both the view and the controller.
  node->remove();
  EXPECT_EQ(calls.removes, 1);
  EXPECT_EQ(node->nodeView(), nullptr);
  EXPECT_EQ(node->nodeController(), nullptr);
}

TEST_F(NodeTest, RenameRevertRecordsTheCurrentTitle)
{
  node->setDisplayName("Old");
  node->revertProperty("displayName", pf::PlistValue("Older"));
  EXPECT_EQ(node->displayName(), "Older");
  // Only the revert recorded a step; the earlier setDisplayName added none here.
  ASSERT_EQ(undo.records.size(), 1u);
  EXPECT_EQ(undo.records[0].actionName, "rename node");
  // The record holds the name being replaced, so undoing the revert returns to "Old".
  EXPECT_EQ(undo.records[0].state.find("propertyValue")->stringOr(), "Old");
}

TEST_F(NodeTest, WarningsAreKeptOnceAndNotInReferenceMode)
{
  // The same message added twice is kept once.
  node->addWarningMessage("Careful");
  node->addWarningMessage("Careful");
  EXPECT_EQ(node->warningMessages(), std::vector<std::string>{"Careful"});
  // checkWarnings rebuilds the list from the parameters, and none of the seeded ones warn, so the
  // manual message is dropped.
  node->checkWarnings();
  EXPECT_TRUE(node->warningMessages().empty());

  // In reference mode new warnings are discarded and selection is refused.
  node->setReferenceMode(true);
  node->addWarningMessage("Careful");
  EXPECT_TRUE(node->warningMessages().empty());
  node->setSelected(true);
  EXPECT_FALSE(node->selected());
}

// Kinds in the states the base's warning check reads.
struct BrokenExpression : MVParameterValueExpression {
  explicit BrokenExpression(const std::string& text)
  {
    setName("Formula");
    setExpressionString(text);
    valueForSocketIndex(0);  // fails to evaluate and raises the flag
  }
};
// A node index parameter with no node in the file publishing indexes, so the base check warns
// about it.
struct IndexWithoutPublishers : MVParameterNodeIndex {
  IndexWithoutPublishers() { setName("IndexParameter"); }
};

TEST_F(NodeTest, BaseWarningsComeFromShownEnabledParameters)
{
  MVParameter* formula = node->addParameter(std::make_unique<BrokenExpression>("2 +"));
  node->addParameter(std::make_unique<IndexWithoutPublishers>());
  EXPECT_TRUE(node->hasNodeIndexParameter());
  node->checkWarnings();
  // The messages follow parameter order: the formula was added before the index.
  EXPECT_EQ(node->warningMessages(),
            (std::vector<std::string>{"Could not parse expression '2 +'. Will output 0 instead",
                                      "Node indexes are used to generate dynamic input parameters in Group and "
                                      "Repeater nodes, but there are no nodes generating node indexes in this file."}));
  // A hidden parameter contributes no warning.
  formula->setLayoutHidden(true);
  node->checkWarnings();
  EXPECT_EQ(node->warningMessages().size(), 1u);
  node->setReferenceMode(true);
  node->checkWarnings();
  EXPECT_TRUE(node->warningMessages().empty());
}

TEST_F(NodeTest, WarningsFollowTheParameterListAsItChanges)
{
  MVParameter* index = node->addParameter(std::make_unique<IndexWithoutPublishers>());
  // Inserted at 0, the formula's warning now comes first.
  node->addParameter(std::make_unique<BrokenExpression>("1 *"), 0);  // ahead of the index
  const std::string parseWarning = "Could not parse expression '1 *'. Will output 0 instead";
  node->checkWarnings();
  ASSERT_EQ(node->warningMessages().size(), 2u);
  EXPECT_EQ(node->warningMessages().front(), parseWarning);

  // removeParameter hands ownership back. The next check no longer sees the index, so its warning
  // goes.
  const std::unique_ptr<MVParameter> removed = node->removeParameter(index);
  ASSERT_NE(removed, nullptr);
  node->checkWarnings();
  EXPECT_EQ(node->warningMessages(), std::vector<std::string>{parseWarning});
}

TEST_F(NodeTest, CopyTakesANewIdAndTheValues)
{
  node->valueParameterNamed("Value")->setValue(8.5);
  node->setDisplayName("Named");
  std::unique_ptr<MVNode> copy = node->copy();
  ASSERT_NE(copy, nullptr);
  // The copy asks the controller for the next free ID, 2, and keeps the values and custom name.
  EXPECT_EQ(copy->nodeId(), "2");
  EXPECT_EQ(copy->valueParameterNamed("Value")->localValue(), 8.5);
  EXPECT_EQ(copy->displayName(), "Named");

  node->remove();
  std::unique_ptr<MVNode> orphanCopy = node->copy();
  // With the node removed there is no controller, so the copy keeps ID 1 and logs the fact.
  EXPECT_EQ(orphanCopy->nodeId(), "1");
  EXPECT_EQ(log.countContaining("with no nodeController assigned, did not get new unique nodeID"), 1);
}

TEST_F(NodeTest, PrimaryParametersByType)
{
  EXPECT_EQ(node->primaryInputParameterForType(MVSocketType::Value), node->parameterNamed("Value"));
  EXPECT_EQ(node->primaryInputParameterForType(MVSocketType::Color), node->parameterNamed("Color"));
  EXPECT_EQ(node->primaryOutputParameterForType(MVSocketType::Element), node->parameterNamed("Graphics"));
  // No parameter has type None.
  EXPECT_EQ(node->primaryInputParameterForType(MVSocketType::None), nullptr);
  MVNode* source = controller.addNode("TestSourceNode");
  // The source node has no value input.
  EXPECT_EQ(source->primaryInputParameterForType(MVSocketType::Value), nullptr);
}

TEST_F(NodeTest, ReverseConnectionOrderReversesTheElementInputs)
{
  MVNode* first = controller.addNode("TestSourceNode");
  MVNode* second = controller.addNode("TestSourceNode");
  MVConnection* a = controller.connect(first->parameterNamed("Graphics"), node->parameterNamed("Graphics"));
  MVConnection* b = controller.connect(second->parameterNamed("Graphics"), node->parameterNamed("Graphics"));
  // Element members are named by source node ID in connection order: first is node 2, second is
  // node 3.
  EXPECT_EQ(memberNames(node->parameterNamed("Graphics")->element()),
            (std::vector<std::string>{"2 element", "3 element"}));
  undo.records.clear();

  node->reverseConnectionOrder();
  EXPECT_EQ(memberNames(node->parameterNamed("Graphics")->element()),
            (std::vector<std::string>{"3 element", "2 element"}));
  // One connections record for undo, and the saved order follows.
  ASSERT_EQ(undo.records.size(), 1u);
  EXPECT_EQ(undo.records[0].kind, "connections");
  ASSERT_EQ(controller.connections.size(), 2u);
  // The controller's connection list is reordered too, so the saved order puts b before a.
  EXPECT_EQ(controller.connections[0].get(), b);
  EXPECT_EQ(controller.connections[1].get(), a);
}

TEST(NodeRegistry, UnknownClassesMakeNothing)
{
  registerTestNodeClasses();
  // Unknown class names give null for both nodes and parameters, without throwing.
  EXPECT_EQ(MVClassRegistry::shared().createNode("NoSuchNode"), nullptr);
  EXPECT_EQ(MVClassRegistry::shared().createParameter("NoSuchParameter", "x"), nullptr);
  const MVNodeClass* info = MVClassRegistry::shared().nodeClass("TestSourceNode");
  ASSERT_NE(info, nullptr);
  // With no description of its own, a class falls back to the default tool tip text.
  EXPECT_EQ(info->effectiveDescriptionText(), "Default node tool tip text");
  EXPECT_EQ(MVClassRegistry::shared().createParameter("MVParameterValue", "x")->className(), "MVParameterValue");
}

}  // namespace

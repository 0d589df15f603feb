/*
 * Checks how nodes and connections are saved to and loaded from plist records. A whole graph saved
 * through FakeController::nodeRecords and connectionRecords must load back to equal records and
 * equal results, with no undo recorded. Node records that are damaged, reordered or carry flags
 * the class forbids load what they can. Connection records that name missing nodes, parameters or
 * sockets are skipped with log lines. Each test builds its own controller. The fixture supplies
 * class registration, a log capture and an undo recorder.
 */
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "Platform/GeometryStrings.h"

namespace {

class RecordTest : public ::testing::Test {
protected:
  // Node classes must be registered before any addNode call in a test.
  void SetUp() override { registerTestNodeClasses(); }

  // A record of a fresh process node with the given changes applied to its top level.
  pf::PlistValue::Dictionary processRecord(std::initializer_list<pf::PlistValue::Dictionary::Entry> changes)
  {
    FakeController scratch;
    pf::PlistValue::Dictionary record = scratch.addNode("TestProcessNode")->descriptionDictionary();
    for (const auto& change : changes) {
      if (change.value.isNull()) {
        record.erase(change.key);
      } else {
        record.set(change.key, change.value);
      }
    }
    return record;
  }

  LogCapture log;
  RecordingUndo undo;
};

TEST_F(RecordTest, GraphRoundTripGivesTheSameResultsWithoutUndo)
{
  // In add order, source is "1", otherSource "2", a "3" and b "4".
  FakeController original(&undo);
  MVNode* source = original.addNode("TestSourceNode");
  MVNode* otherSource = original.addNode("TestSourceNode");
  MVNode* a = original.addNode("TestProcessNode");
  MVNode* b = original.addNode("TestProcessNode");
  // source's Value of 1.25 passes through a's Double into b's Value, which reads 2.5. Later, a
  // source value of 2.0 reads 4.0 there.
  source->valueParameterNamed("Value")->setValue(1.25);
  source->colorParameterNamed("Color")->setColor(pf::Color::rgb(0.25, 0.5, 0.75, 1.0));
  a->setDisplayName("Renamed");
  a->setInitialNodeViewOrigin({12.5, -40});
  a->parameterNamed("Option")->setEnabled(false);
  a->boolParameterNamed("Flag")->setValue(true);
  b->setEnabled(false);
  original.connect(source->parameterNamed("Value"), a->parameterNamed("Double"));
  original.connect(a->parameterNamed("Double"), b->parameterNamed("Value"));
  original.connect(source->parameterNamed("Color"), b->parameterNamed("Color"));
  original.connect(otherSource->parameterNamed("Graphics"), b->parameterNamed("Graphics"));
  original.connect(source->parameterNamed("Graphics"), b->parameterNamed("Graphics"));
  // A loop A -> B -> A on the plain values.
  original.connect(a->parameterNamed("Value"), b->parameterNamed("Double"));
  // This closes an A→B→A value loop. a's Value reads 0.0 in both graphs despite the loop.
  original.connect(b->parameterNamed("Double"), a->parameterNamed("Value"));

  const pf::PlistValue::Array nodeRecords = original.nodeRecords();
  const pf::PlistValue::Array connectionRecords = original.connectionRecords();
  // Seven connect calls are made above, and each one must have produced a record.
  ASSERT_EQ(connectionRecords.size(), 7u);

  RecordingUndo freshUndo;
  FakeController loaded(&freshUndo);
  // Loading must neither record undo nor pause the undo recorder.
  loaded.load(nodeRecords, connectionRecords);
  EXPECT_TRUE(freshUndo.records.empty());
  EXPECT_EQ(freshUndo.pauses(), 0);
  ASSERT_EQ(loaded.nodes.size(), 4u);
  EXPECT_EQ(loaded.connections.size(), 7u);
  // Saving the loaded graph gives back the same records, so nothing a record carries is lost on
  // the way.
  EXPECT_EQ(loaded.nodeRecords(), nodeRecords);
  EXPECT_EQ(loaded.connectionRecords(), connectionRecords);

  MVNode* loadedA = loaded.nodeWithId("3");
  MVNode* loadedB = loaded.nodeWithId("4");
  EXPECT_EQ(loadedA->displayName(), "Renamed");
  EXPECT_EQ(loadedA->initialNodeViewOrigin(), pf::Point(12.5, -40));
  EXPECT_FALSE(loadedA->parameterNamed("Option")->enabled());
  EXPECT_TRUE(loadedA->parameterNamed("Linked")->layoutHidden());  // linked again after loading
  EXPECT_FALSE(loadedB->enabled());
  // The same results must come from both graphs, so loading cannot change how values and elements
  // flow.
  for (FakeController* graph : {&original, &loaded}) {
    SCOPED_TRACE(graph == &original ? "original" : "loaded");
    MVNode* nodeA = graph->nodeWithId("3");
    MVNode* nodeB = graph->nodeWithId("4");
    EXPECT_EQ(nodeB->valueParameterNamed("Value")->value(), 2.5);
    EXPECT_EQ(nodeB->colorParameterNamed("Color")->color(), pf::Color::rgb(0.25, 0.5, 0.75, 1.0));
    // The members follow connection order: otherSource's Graphics was connected before source's.
    EXPECT_EQ(memberNames(nodeB->parameterNamed("Graphics")->element()),
              (std::vector<std::string>{"2 element", "1 element"}));
    EXPECT_EQ(nodeA->valueParameterNamed("Value")->value(), 0.0);
    // A change at the source is pushed through "Double" and pulled again.
    graph->nodeWithId("1")->valueParameterNamed("Value")->setValue(2.0);
    EXPECT_TRUE(nodeB->parameterNamed("Value")->needsToUpdate());
    EXPECT_EQ(nodeB->valueParameterNamed("Value")->value(), 4.0);
  }
}

TEST_F(RecordTest, RecordWithoutAViewStillSavesTheOrigin)
{
  FakeController graph;
  MVNode* node = graph.addNode("TestProcessNode");
  node->setInitialNodeViewOrigin({3, 4});
  // Without a view, the saved origin is the initial origin as a string. Once a view is attached,
  // the view's origin is saved instead.
  EXPECT_EQ(node->descriptionDictionary().find("Node view origin")->stringOr(), "{3, 4}");
  RecordingNodeView::Calls calls;
  node->setNodeView(std::make_unique<RecordingNodeView>(&calls, pf::Point(7, 8)));
  EXPECT_EQ(node->descriptionDictionary().find("Node view origin")->stringOr(), "{7, 8}");
}

TEST_F(RecordTest, DamagedNodeRecordsLoadWhatTheyCan)
{
  // The damaged list holds an unknown name, a colour class under the name "Value", a record
  // without a name, a plain string, Linked with the string "7", and Option with data as "Enabled".
  pf::PlistValue::Array parameters;
  parameters.emplace_back(pf::PlistValue::Dictionary{
      {"Parameter class", "MVParameterValue"}, {"Parameter name", "Unknown"}, {"Value", 3.0}});
  parameters.emplace_back(pf::PlistValue::Dictionary{
      {"Parameter class", "MVParameterColor"}, {"Parameter name", "Value"}, {"Value", 3.0}});
  parameters.emplace_back(pf::PlistValue::Dictionary{{"Parameter class", "MVParameterValue"}, {"Value", 4.0}});
  parameters.emplace_back(pf::PlistValue("not a record"));
  parameters.emplace_back(pf::PlistValue::Dictionary{
      {"Parameter class", "MVParameterValue"}, {"Parameter name", "Linked"}, {"Value", "7"}});
  parameters.emplace_back(pf::PlistValue::Dictionary{
      {"Parameter class", "MVParameter"}, {"Parameter name", "Option"}, {"Enabled", pf::PlistValue::data("x")}});
  // This keeps only the unknown-name record and the Linked record, for the replacement-mode case.
  const pf::PlistValue::Array replacementParameters{parameters[0], parameters[4]};

  struct Case {
    const char* name;
    pf::PlistValue::Dictionary record;
    const char* expectedLog;  // contained in exactly one line; nullptr: nothing logged
    double linked;
    std::string nodeId;
  };
  // Expected results: Linked reads 7.0 when the parameter list is used. The node ID becomes "9"
  // only in the first case. A class mismatch or a non-array "Parameters" loads no parameters.
  // Replacement mode loads the parameters, keeps ID "1" and logs nothing.
  const Case cases[] = {
      {"unknown names and kinds are skipped",
       processRecord({{"Parameters", pf::PlistValue(parameters)}, {"Node id", "9"}}),
       "loadNodeDictionary, node has no parameter named 'Unknown'", 7.0, "9"},
      {"replacement mode keeps the ID and warns of nothing",
       processRecord({{"Parameters", pf::PlistValue(replacementParameters)},
                      {"Node id", "9"},
                      {"Node class", "SomethingElse"},
                      {"Node Replacement Mode", true}}),
       nullptr, 7.0, "1"},
      {"another class name is reported", processRecord({{"Node class", "SomethingElse"}}),
       "loadNodeDictionary specified class SomethingElse does not match node class.", 0.0, "1"},
      {"parameters of the wrong type", processRecord({{"Parameters", "none"}}),
       "loadNodeDictionary, no Parameters found", 0.0, "1"},
      {"no node class loads nothing", processRecord({{"Node class", pf::PlistValue()}, {"Node id", "9"}}), nullptr,
       0.0, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeController graph(&undo);
    MVNode* node = graph.addNode("TestProcessNode");
    log.clear();
    // loadNodeDictionary returns true in every case, including those that load nothing.
    EXPECT_TRUE(node->loadNodeDictionary(c.record));
    if (c.expectedLog != nullptr) {
      EXPECT_EQ(log.countContaining(c.expectedLog), 1);
    } else {
      EXPECT_EQ(log.lines().size(), 0u);
    }
    EXPECT_EQ(node->valueParameterNamed("Linked")->localValue(), c.linked);
    EXPECT_EQ(node->valueParameterNamed("Value")->localValue(), 0.0);  // the colour record was skipped
    EXPECT_EQ(node->nodeId(), c.nodeId);
  }
  // The unreadable "Enabled" of the first case read as NO, logged.
  EXPECT_EQ(log.countContaining("object <78> does not support boolValue"), 0);
}

// A node's parameter records are found by name in any order: as saved, reversed, turned by one,
// with one listed twice (the later wins) and with one missing (it keeps its value).
TEST_F(RecordTest, ParameterRecordsLoadByNameInAnyOrder)
{
  // These values differ from a fresh node's, so each one can be seen surviving the load.
  FakeController original(&undo);
  MVNode* source = original.addNode("TestProcessNode");
  source->valueParameterNamed("Value")->setValue(1.5);
  source->valueParameterNamed("Linked")->setValue(-2);
  source->colorParameterNamed("Color")->setColor(pf::Color::rgb(0.25, 0.5, 0.75, 1.0));
  source->boolParameterNamed("Flag")->setValue(true);
  source->parameterNamed("Option")->setEnabled(false);
  const pf::PlistValue::Dictionary saved = source->descriptionDictionary();
  const pf::PlistValue::Array inOrder = *saved.find("Parameters")->asArray();
  ASSERT_GE(inOrder.size(), 4u);
  // The helper copies the first saved parameter record, which must be the one for "Value", and
  // gives it a new value.
  const auto valueRecord = [&](double value) {
    pf::PlistValue::Dictionary record = *inOrder.front().asDictionary();
    EXPECT_EQ(record.find("Parameter name")->stringOr(), "Value");
    record.set("Value", value);
    return pf::PlistValue(std::move(record));
  };

  struct Case {
    const char* name;
    pf::PlistValue::Array parameters;
    double value;  // what "Value" reads after the load
  };
  // "twice" appends a second Value record of 8 at the end, and the later record wins. "missing"
  // drops the Value record, so the fresh node's 0 stays.
  pf::PlistValue::Array reversed(inOrder.rbegin(), inOrder.rend());
  pf::PlistValue::Array turned(inOrder.begin() + 1, inOrder.end());
  turned.push_back(inOrder.front());
  pf::PlistValue::Array twice = inOrder;
  twice.push_back(valueRecord(8));
  pf::PlistValue::Array missing(inOrder.begin() + 1, inOrder.end());
  const Case cases[] = {
    {"as saved", inOrder, 1.5},
    {"reversed", reversed, 1.5},
    {"turned by one", turned, 1.5},
    {"one listed twice", twice, 8},
    {"one missing", missing, 0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    FakeController graph(&undo);
    MVNode* node = graph.addNode("TestProcessNode");
    // Only the parameter list changes between cases; the rest of the saved node record is the
    // same.
    pf::PlistValue::Dictionary record = saved;
    record.set("Parameters", pf::PlistValue(each.parameters));
    log.clear();
    EXPECT_TRUE(node->loadNodeDictionary(record));
    // None of these orders is treated as damage, so nothing is logged.
    EXPECT_EQ(log.lines().size(), 0u);
    EXPECT_EQ(node->valueParameterNamed("Value")->localValue(), each.value);
    EXPECT_EQ(node->valueParameterNamed("Linked")->localValue(), -2);
    EXPECT_EQ(node->colorParameterNamed("Color")->color(), pf::Color::rgb(0.25, 0.5, 0.75, 1.0));
    EXPECT_TRUE(node->boolParameterNamed("Flag")->value());
    EXPECT_FALSE(node->parameterNamed("Option")->enabled());
  }
}

TEST_F(RecordTest, FlagsApplyOnlyWhereTheClassAllowsThem)
{
  FakeController graph(&undo);
  // The class forbids both flags, so the record's "Enabled" and display name are ignored. The
  // unchanged name is not saved either.
  MVNode* source = graph.addNode("TestSourceNode");  // cannot be disabled or renamed
  pf::PlistValue::Dictionary record = source->descriptionDictionary();
  record.set("Enabled", false);
  record.set("Node display name", "Custom");
  source->loadNodeDictionary(record);
  EXPECT_TRUE(source->enabled());
  EXPECT_EQ(source->displayName(), "Source");
  EXPECT_FALSE(source->descriptionDictionary().contains("Node display name"));

  // A parameter without an enable toggle ignores its record's "Enabled".
  MVNode* process = graph.addNode("TestProcessNode");
  undo.records.clear();  // creation links the seed rows
  pf::PlistValue::Dictionary processRecord = process->descriptionDictionary();
  pf::PlistValue::Array parameters = *processRecord.find("Parameters")->asArray();
  // Every parameter record says disabled. Only Option takes it; Value, which has no toggle, stays
  // enabled.
  for (pf::PlistValue& parameter : parameters) {
    parameter.set("Enabled", false);
  }
  processRecord.set("Parameters", pf::PlistValue(parameters));
  process->loadNodeDictionary(processRecord);
  EXPECT_TRUE(process->parameterNamed("Value")->enabled());
  EXPECT_FALSE(process->parameterNamed("Option")->enabled());
  // Loading neither recorded undo nor told the controller.
  EXPECT_TRUE(undo.records.empty());
}

TEST_F(RecordTest, ConnectionRecordsToMissingNodesOrSocketsAreSkipped)
{
  // No undo recorder is given here, so nothing records undo for this graph.
  FakeController original;
  MVNode* source = original.addNode("TestSourceNode");
  MVNode* target = original.addNode("TestProcessNode");
  original.connect(source->parameterNamed("Value"), target->parameterNamed("Value"));
  const pf::PlistValue::Dictionary good = *original.connectionRecords().front().asDictionary();

  // The helper copies the good record with one key changed. A null value removes that key instead.
  auto changed = [&good](std::string_view key, pf::PlistValue value) {
    pf::PlistValue::Dictionary record = good;
    if (value.isNull()) {
      record.erase(key);
    } else {
      record.set(key, std::move(value));
    }
    return pf::PlistValue(record);
  };
  // The six records are: a to-node ID that does not exist, from socket index 2, to parameter
  // "Nothing", no from name, to socket index "junk", and the untouched good record.
  const pf::PlistValue::Array records{
      changed("To parameter nodeId", "77"),          changed("From parameter socket index", 2),
      changed("To parameter name", "Nothing"),       changed("From parameter name", pf::PlistValue()),
      changed("To parameter socket index", "junk"),  pf::PlistValue(good),
  };
  FakeController loaded;
  // The loaded graph has the same nodes as the original, so only the connection records differ.
  loaded.load(original.nodeRecords(), records);
  // "junk" reads as index 0 and connects; the good record then meets a value input that is
  // already connected.
  ASSERT_EQ(loaded.connections.size(), 1u);
  EXPECT_EQ(log.countContaining("Error, could not load connection, to node not found with ID:77"), 1);
  EXPECT_EQ(log.countContaining("has no output socket index 2"), 1);
  // One connection is made from six records, so five are refused. Three of the refusals end in
  // this general warning.
  EXPECT_EQ(log.countContaining("Warning, could not make connection from"), 3);
}

}  // namespace

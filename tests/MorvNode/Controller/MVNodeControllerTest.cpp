/*
 * Tests MVNodeController through the ControllerTest fixture, whose controller, document, log, add,
 * connect and runTimer come from ControllerTestSupport.h. The tests build small graphs of test
 * node classes and check several areas: how node IDs are handed out across a reload, how an empty
 * or over-full artboard set is corrected on load, and which warnings and log lines unknown records
 * produce. Others cover undo registration, placement and auto-connection of new nodes, graph walks
 * and removal bridging, and the node index sessions that repeater nodes publish to index users.
 * Several tests rebuild a document in a second controller from the description records of the
 * first, because the records are what a saved file holds.
 */
#include "MorvNode/Controller/MVNodeController.h"

#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterNodeIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "Platform/UserDefaults.h"

namespace {

// Records of a small document made in a controller of its own.
pf::PlistValue::Array recordsOf(const MVNodeController& source)
{
  // Records are collected in node array order, so loadNodesFromArray in another controller sees
  // the nodes in the same order and keeps their saved IDs.
  pf::PlistValue::Array records;
  for (const auto& node : source.nodeArray()) {
    records.emplace_back(node->descriptionDictionary());
  }
  return records;
}

// The order of the input is kept, so the tests can compare exact sequences and not just sets.
std::vector<std::string> idsOf(const std::vector<MVNode*>& nodes)
{
  std::vector<std::string> ids;
  for (const MVNode* node : nodes) {
    ids.push_back(node->nodeId());
  }
  return ids;
}

// IDs in node array order, which is the order loading and insertion produce.
std::vector<std::string> idsOf(const MVNodeController& controller)
{
  std::vector<std::string> ids;
  for (const auto& node : controller.nodeArray()) {
    ids.push_back(node->nodeId());
  }
  return ids;
}

// After three adds the counter stands at 3. Removing node "3" lowers neither the counter nor any
// ID, so the reloaded controller must continue from the saved counter and hand out "4".
TEST_F(ControllerTest, NodeIdCounterSurvivesReload)
{
  add("ArtboardNode");
  add("TestElementNode");
  MVNode* last = add("TestElementNode");
  controller.removeNode(last);  // its ID "3" must not come back
  ASSERT_EQ(idsOf(controller), (std::vector<std::string>{"1", "2"}));
  const pf::PlistValue::Array saved = recordsOf(controller);
  const long savedCounter = controller.nodeIDCounter();

  // The reloaded controller shares the fixture's document, so the pause count below covers its
  // load. releaseResources at the end drops that link again.
  MVNodeController reloaded;
  reloaded.setDocument(&document);
  reloaded.setNodeIDCounter(savedCounter);
  reloaded.loadNodesFromArray(saved);
  EXPECT_EQ(idsOf(reloaded), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(reloaded.uniqueNodeID(), "4");
  // Element IDs are per session: a reloaded document starts again at 1.
  EXPECT_EQ(reloaded.uniqueElementID(), 1);
  EXPECT_EQ(reloaded.uniqueElementID(), 2);
  // Loading must leave every document pause it opens closed again.
  EXPECT_EQ(document.pauses(), 0);

  // No document and no records are involved: uniqueNodeID steps the counter and then returns it,
  // so 41 gives "42".
  MVNodeController restored;
  restored.setNodeIDCounter(41);
  EXPECT_EQ(restored.uniqueNodeID(), "42");
  reloaded.releaseResources();
}

TEST_F(ControllerTest, LoadedNodeIdsAreNeverHandedOutAgain)
{
  add("ArtboardNode");
  add("TestElementNode");
  add("TestElementNode");
  const pf::PlistValue::Array saved = recordsOf(controller);

  // A file without (or with a stale) node ID counter: new nodes must not take a loaded ID,
  // or connections and undo records would find the wrong node.
  for (const long counter : {0L, 2L, 3L, 7L}) {
    SCOPED_TRACE(counter);
    MVNodeController reloaded;
    reloaded.setNodeIDCounter(counter);
    reloaded.loadNodesFromArray(saved);
    ASSERT_EQ(idsOf(reloaded), (std::vector<std::string>{"1", "2", "3"}));
    // Worked case: counter 7 gives to_string(8) = "8". Counter 2 gives "4", because the loaded "3"
    // pushes the counter past it.
    EXPECT_EQ(reloaded.uniqueNodeID(), counter > 3 ? std::to_string(counter + 1) : "4");
  }
}

TEST_F(ControllerTest, LoadingKeepsExactlyOneArtboard)
{
  // No document is set on the scratch controller, and its nodes are added without auto-connection.
  // It serves only to produce records.
  MVNodeController scratch;
  scratch.addNodeOfClass("ArtboardNode", {0, 0}, false);
  scratch.addNodeOfClass("TestElementNode", {0, 0}, false);
  const pf::PlistValue::Array oneArtboard = recordsOf(scratch);
  // Three artboards (IDs 1, 3, 4) around an element node (ID 2).
  pf::PlistValue::Array threeArtboards = oneArtboard;
  for (const char* id : {"3", "4"}) {
    // A copy of the artboard record that differs only in its ID, so the array holds artboards 1, 3
    // and 4 around element 2.
    pf::PlistValue::Dictionary record = *oneArtboard.front().asDictionary();
    record.set("Node id", id);
    threeArtboards.emplace_back(std::move(record));
  }

  struct Case {
    const char* name;
    pf::PlistValue::Array records;
    bool withEditor;
    std::vector<std::string> expectedIds;
    const char* expectedLog;  // nullptr: no line about artboards
    pf::Point addedAt;
  };
  // The two empty cases differ only in whether an editor view is set. The expected origin of the
  // added artboard changes with it.
  const Case cases[] = {
      {"empty document, headless", {}, false, {"1"}, "No Artboard node, adding one!", {-160, 300}},
      {"empty document with an editor 800 wide", {}, true, {"1"}, "No Artboard node, adding one!", {640, 300}},
      {"three artboards keep the first", threeArtboards, false, {"1", "2"},
       "Too many artboard nodes! Removing all but the first", {}},
      {"one artboard", oneArtboard, false, {"1", "2"}, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    RecordingEditor editor;
    MVNodeController loaded;
    if (c.withEditor) {
      loaded.setNodeEditorView(&editor);
    }
    // Counter 4 matches the highest ID among the records, so no loaded ID is handed out again.
    loaded.setNodeIDCounter(4);
    loaded.loadNodesFromArray(c.records);
    if (c.records.empty()) {
      // The added artboard takes the next free ID.
      ASSERT_EQ(loaded.nodeArray().size(), 1u);
      EXPECT_EQ(loaded.nodeArray()[0]->className(), "ArtboardNode");
      EXPECT_EQ(loaded.nodeArray()[0]->initialNodeViewOrigin(), c.addedAt);
    } else {
      EXPECT_EQ(idsOf(loaded), c.expectedIds);
    }
    // Whatever the input, every case ends with exactly one artboard.
    EXPECT_EQ(loaded.nodeTypeCountForClass("ArtboardNode"), 1);
    EXPECT_FALSE(loaded.isLoadingFile());
    if (c.expectedLog != nullptr) {
      EXPECT_EQ(log.count(c.expectedLog), 1);
    } else {
      // "rtboard node" matches both the "No Artboard node" and the "Too many artboard nodes"
      // messages, so this checks that neither appears.
      EXPECT_EQ(log.countContaining("rtboard node"), 0);
    }
    // Loading asks for no regeneration by itself (the connections' load does).
    EXPECT_FALSE(loaded.isRegenerationPending());
  }
}

TEST_F(ControllerTest, UnknownClassesBecomeOneLoadingWarningEach)
{
  // The input has two records of one unknown class, one of another unknown class, and a value that
  // is not a dictionary.
  const pf::PlistValue::Array records = {
      pf::PlistValue::Dictionary{{"Node class", "NoSuchNode"}, {"Node id", "1"}},
      pf::PlistValue::Dictionary{{"Node class", "NoSuchNode"}, {"Node id", "2"}},
      pf::PlistValue::Dictionary{{"Node class", "OtherNode"}, {"Node id", "3"}},
      pf::PlistValue("not a record"),
  };
  controller.loadNodesFromArray(records);

  // One warning per distinct unknown class, in the order the classes were first met. The second
  // NoSuchNode record adds none.
  EXPECT_EQ(controller.fileLoadingWarnings(),
            (std::vector<std::string>{"The file contained an unknown node type 'NoSuchNode' that could not be loaded.",
                                      "The file contained an unknown node type 'OtherNode' that could not be loaded."}));
  // The creation error is logged per record, so it appears twice for the two NoSuchNode records.
  EXPECT_EQ(log.count("Error, createNodeWithDescriptionDictionary could not create node of class NoSuchNode"), 2);
  // Four failed loads: three unknown classes plus the non-dictionary value.
  EXPECT_EQ(log.countContaining("Error, loadNodesFromArray failed to load node from description: "), 4);
  // Only the artboard that loading adds.
  EXPECT_EQ(controller.nodeArray().size(), 1u);

  // Outside loading an unknown class is only logged.
  controller.clearFileLoadingWarnings();
  // Outside file loading an unknown class still fails and returns nullptr, but it adds no warning.
  EXPECT_EQ(controller.addNodeWithDescriptionDictionary({{"Node class", "NoSuchNode"}}), nullptr);
  EXPECT_TRUE(controller.fileLoadingWarnings().empty());
}

TEST_F(ControllerTest, RecordPositionFollowsNodeArrayIndex)
{
  add("TestElementNode");
  add("TestElementNode");
  // The record comes from node "3", which is then removed. That leaves two nodes, so valid insert
  // positions are 0 to 2, where 2 appends.
  const pf::PlistValue::Dictionary base = add("TestElementNode")->descriptionDictionary();
  controller.removeNode(controller.nodeArray().back().get());
  log.clear();

  struct Case {
    long long index;
    std::size_t expectedPosition;
    bool logged;
  };
  // Indexes 3 and -1 are out of range for two nodes. Both fall back to appending at position 2 and
  // log the warning once.
  for (const Case& c : {Case{0, 0, false}, Case{1, 1, false}, Case{2, 2, false}, Case{3, 2, true}, Case{-1, 2, true}}) {
    SCOPED_TRACE(c.index);
    log.clear();
    pf::PlistValue::Dictionary record = base;
    // A non-numeric ID does not collide with existing IDs and does not move the ID counter.
    record.set("Node id", "new");
    record.set("NodeArrayIndex", c.index);
    MVNode* node = controller.addNodeWithDescriptionDictionary(record);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(controller.nodeArray().at(c.expectedPosition).get(), node);
    EXPECT_EQ(log.countContaining("Adding node last instead."), c.logged ? 1 : 0);
    // The node is removed after each case, so every case starts from the same two nodes.
    controller.removeNode(node);
  }

  // A record without ID gets a fresh one (its connections cannot be restored).
  pf::PlistValue::Dictionary withoutId = base;
  withoutId.erase("Node id");
  MVNode* node = controller.addNodeWithDescriptionDictionary(withoutId);
  ASSERT_NE(node, nullptr);
  // The counter stood at 3 after the three adds, and the non-numeric "new" IDs left it there, so
  // the fresh ID is "4".
  EXPECT_EQ(node->nodeId(), "4");
  EXPECT_EQ(log.countContaining("no 'Node id' key in dictionary, generating new one"), 1);
}

TEST_F(ControllerTest, CreatingNodesRegistersOnlyTheirCreation)
{
  MVNode* node = add("TestProcessNode");  // its linking hides a row while it initialises
  ASSERT_NE(node, nullptr);
  // The fixture's document counts undo registrations by kind. Creating a node must register only
  // its creation, with no parameter changes, even though the node changes a row while it
  // initialises.
  EXPECT_EQ(document.count("creation"), 1);
  EXPECT_EQ(document.count("parameter"), 0);
  EXPECT_EQ(document.undo.undoActionName(), "adding Process node");
  // No document pause may be left open after creation.
  EXPECT_EQ(document.pauses(), 0);

  // A second artboard is refused.
  ASSERT_NE(add("ArtboardNode"), nullptr);
  // The second artboard is refused, and the controller reports this through an alert whose text is
  // checked in the log.
  EXPECT_EQ(add("ArtboardNode"), nullptr);
  EXPECT_EQ(log.count("[showNSAlert] 'Only one allowed' - 'Only one Artboard node is allowed per document.'"), 1);
  EXPECT_EQ(add("NoSuchNode"), nullptr);
  EXPECT_EQ(log.count("Error, addNodeOfClass could not create node. Invalid node class 'NoSuchNode'"), 1);
}

TEST_F(ControllerTest, AddedNodesArePlacedAndAutoConnected)
{
  auto* board = add<TestArtboardNode>("ArtboardNode");
  MVNode* change = add("TestProcessNode");
  // Without snapping the origin is rounded to whole points: 33.4 becomes 33 and -7.6 becomes -8.
  MVNode* placed = controller.addNodeOfClass("TestElementNode", {33.4, -7.6}, true);
  EXPECT_EQ(placed->initialNodeViewOrigin(), pf::Point(33, -8));
  // The first free element input wins over the artboard.
  ASSERT_EQ(controller.connectionArray().size(), 1u);
  // The process node has a free element input, so the new element connects to it and not to the
  // artboard. Exactly one connections undo entry is registered.
  EXPECT_EQ(controller.connectionArray()[0]->toNode(), change);
  EXPECT_EQ(document.count("connections"), 1);

  // The snapping setting is read from standard user defaults when the node is added, so only later
  // adds are affected.
  pf::UserDefaults::standard().setBool("Snap nodes to grid", true);
  MVNode* snapped = controller.addNodeOfClass("TestElementNode", {33.4, -7.6}, true);
  EXPECT_EQ(snapped->initialNodeViewOrigin(), pf::Point(30, -10));
  ASSERT_EQ(controller.connectionArray().size(), 2u);
  // The new element connects into placed, whose input is still free, because placed itself only
  // feeds change.
  EXPECT_EQ(controller.connectionArray()[1]->toNode(), placed);

  // Without auto-connection nothing is connected.
  controller.addNodeOfClass("TestElementNode", {0, 0}, false);
  EXPECT_EQ(controller.connectionArray().size(), 2u);

  // No free element input: the artboard's top layer.
  controller.removeNode(change);
  controller.removeNode(placed);
  controller.removeNode(snapped);
  // This removes the element added without auto-connection, leaving only the artboard.
  controller.removeNode(controller.nodeArray().back().get());
  ASSERT_EQ(controller.nodeArray().size(), 1u);
  // No node has a free element input any more, so the new element falls back to the artboard's top
  // layer.
  controller.addNodeOfClass("TestElementNode", {0, 0}, true);
  ASSERT_EQ(controller.connectionArray().size(), 1u);
  EXPECT_EQ(controller.connectionArray()[0]->toNode(), board);
}

TEST_F(ControllerTest, LinkedNodesWalkDepthFirstInConnectionOrder)
{
  MVNode* first = add("TestProcessNode");
  MVNode* middle = add("TestProcessNode");
  MVNode* last = add("TestProcessNode");
  // The chain is first → middle → last over the Graphics sockets.
  ASSERT_NE(connect(first, "Graphics", middle, "Graphics"), nullptr);
  ASSERT_NE(connect(middle, "Graphics", last, "Graphics"), nullptr);

  // Upstream only or downstream only leaves out the start node. With both directions the start
  // node comes first, followed by upstream nodes and then downstream ones.
  EXPECT_EQ(controller.nodesLinkedToNode(middle, true, false), (std::vector<MVNode*>{first}));
  EXPECT_EQ(controller.nodesLinkedToNode(middle, false, true), (std::vector<MVNode*>{last}));
  EXPECT_EQ(controller.nodesLinkedToNode(middle, true, true), (std::vector<MVNode*>{middle, first, last}));
  // A null node yields an empty list rather than an error.
  EXPECT_TRUE(controller.nodesLinkedToNode(nullptr, true, true).empty());

  // A loop back to the first node ends at nodes already met.
  ASSERT_NE(connect(last, "Graphics", first, "Graphics"), nullptr);
  EXPECT_EQ(idsOf(controller.nodesLinkedToNode(first, false, true)), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(idsOf(controller.nodesLinkedToNode(first, true, false)), (std::vector<std::string>{"3", "2"}));
}

TEST_F(ControllerTest, LookupsAndDisplayIndexes)
{
  MVNode* one = add("TestElementNode");
  MVNode* two = add("TestElementNode");
  MVNode* three = add("TestElementNode");
  EXPECT_EQ(controller.nodeTypeCountForClass("TestElementNode"), 3);
  EXPECT_EQ(controller.nodeTypeCountForClass("NoSuchNode"), 0);
  // Display indexes count 1-based among nodes of the same class, in array order.
  EXPECT_EQ(one->dynamicNodeDisplayIndex(), 1);
  EXPECT_EQ(two->dynamicNodeDisplayIndex(), 2);
  EXPECT_EQ(three->dynamicNodeDisplayIndex(), 3);
  EXPECT_EQ(three->displayName(), "TestElementNode 3");

  // Removing the first node of the class renumbers the rest, so two becomes 1.
  controller.removeNode(one);
  EXPECT_EQ(two->dynamicNodeDisplayIndex(), 1);
  EXPECT_EQ(controller.nodeTypeCountForClass("TestElementNode"), 2);

  // The later of two nodes sharing an ID wins.
  three->setNodeId("2");
  EXPECT_EQ(controller.nodeWithId("2"), three);
  // No node holds "1" any more: one was removed and three was renamed.
  EXPECT_EQ(controller.nodeWithId("1"), nullptr);
}

TEST_F(ControllerTest, DynamicInputFollowsRandomSources)
{
  auto* random = add<TestRandomNode>("TestRandomNode");
  MVNode* consumer = add("TestProcessNode");
  MVNode* further = add("TestProcessNode");
  MVNode* apart = add("TestProcessNode");
  connect(random, "Value", consumer, "Value");
  connect(consumer, "Graphics", further, "Graphics");

  // Only the random node counts as a dynamic value source.
  EXPECT_EQ(controller.dynamicValueNodeArray(), (std::vector<MVNode*>{random}));
  EXPECT_TRUE(random->mightHaveDynamicInput());
  // Dynamic input is inherited downstream through any chain of connections. apart has no path from
  // the random node.
  EXPECT_TRUE(consumer->mightHaveDynamicInput());
  EXPECT_TRUE(further->mightHaveDynamicInput());
  EXPECT_FALSE(apart->mightHaveDynamicInput());

  // Removing the source clears the flag on every node that depended on it.
  controller.removeNode(random);
  EXPECT_TRUE(controller.dynamicValueNodeArray().empty());
  EXPECT_FALSE(further->mightHaveDynamicInput());
}

TEST_F(ControllerTest, RemovingANodeBridgesItsInputsToItsOutputs)
{
  MVNode* source = add("TestProcessNode");
  MVNode* middle = add("TestProcessNode");
  MVNode* target = add("TestProcessNode");
  connect(source, "Value", middle, "Value");
  connect(middle, "Value", target, "Value");
  connect(middle, "Value", middle, "Double");  // a connection within the node bridges nothing
  ASSERT_EQ(controller.connectionArray().size(), 3u);
  // A queued parameter of the removed node must not be evaluated after it is gone.
  controller.scheduleRegenerationForParameter(middle->parameterNamed("Value"));

  // Removal bridges middle's incoming Value connection to its outgoing one. The self-connection is
  // dropped without a replacement.
  controller.removeNode(middle);
  ASSERT_EQ(controller.connectionArray().size(), 1u);
  const MVConnection& bridge = *controller.connectionArray().front();
  EXPECT_EQ(bridge.fromNode(), source);
  EXPECT_EQ(bridge.toNode(), target);
  EXPECT_EQ(document.count("removal"), 1);
  // The pending regeneration still fires once after the removal, without reaching the removed
  // node's queued parameter.
  EXPECT_EQ(runTimer(), 1);

  // A node that is not the controller's is left alone.
  TestElementNode foreign;
  controller.removeNode(&foreign);
  EXPECT_EQ(log.countContaining("node not in nodeArray"), 1);
  EXPECT_EQ(controller.nodeArray().size(), 2u);
}

TEST_F(ControllerTest, AParameterTakenOutOfItsNodeIsNoLongerQueued)
{
  MVNode* node = add("TestProcessNode");
  controller.scheduleRegenerationForParameter(node->parameterNamed("Value"));
  // removeParameter hands the parameter back as an owning pointer. Resetting it frees the
  // parameter while it is still queued.
  std::unique_ptr<MVParameter> removed = node->removeParameter(node->parameterNamed("Value"));
  ASSERT_NE(removed, nullptr);
  removed.reset();
  // Generating would evaluate the queued parameter (freed memory under the sanitizers).
  EXPECT_EQ(runTimer(), 1);
}

TEST_F(ControllerTest, ReleaseResourcesEmptiesTheDocument)
{
  add("ArtboardNode");
  MVNode* node = add("TestElementNode");
  // Before the release there is a selection, a connection and one armed timer, so each piece of
  // state is non-empty.
  controller.selectNode(node, false, false, false);
  connect(node, "Graphics", artboard(), "OutputLayer1");
  ASSERT_EQ(runLoop.armedTimerCount(), 1u);

  // Release clears nodes, connections, the selection, the artboard and the document link. It opens
  // no pause, registers no removal for undo, and disarms the timer.
  controller.releaseResources();
  EXPECT_TRUE(controller.nodeArray().empty());
  EXPECT_TRUE(controller.connectionArray().empty());
  EXPECT_FALSE(controller.hasSelectedNodes());
  EXPECT_EQ(controller.artboardNode(), nullptr);
  EXPECT_EQ(controller.document(), nullptr);
  EXPECT_FALSE(controller.isLoadingFile());
  EXPECT_EQ(document.pauses(), 0);
  EXPECT_EQ(document.count("removal"), 0);
  EXPECT_FALSE(controller.isRegenerationPending());
  EXPECT_EQ(runTimer(), 0);
}

// ---- Node indexes ----

TEST_F(ControllerTest, NodeIndexesAreStoredAndAnnouncedOnEverySet)
{
  // Node index keys are the publishing node's ID, then " * ", then the index name: "1 * Column".
  auto* repeater = add<TestRepeaterNode>("TestRepeaterNode");
  auto* first = add<TestIndexUserNode>("TestIndexUserNode");
  auto* second = add<TestIndexUserNode>("TestIndexUserNode");
  add("TestElementNode");  // not dynamic: never told
  const std::string key = repeater->nodeId() + " * Column";
  ASSERT_EQ(key, "1 * Column");

  controller.setNodeIndex("Column", repeater, 3);
  EXPECT_EQ(controller.nodeIndex(key), 3);
  // Each index user is notified with the key on every set.
  EXPECT_EQ(first->notifiedKeys, (std::vector<std::string>{key}));
  EXPECT_EQ(second->notifiedKeys, (std::vector<std::string>{key}));
  // Setting the same value again notifies again, giving two notifications each.
  controller.setNodeIndex("Column", repeater, 3);
  EXPECT_EQ(first->notifiedKeys.size(), 2u);

  // Ending the session resets the stored value to -1 and notifies nobody.
  controller.endNodeIndexSession("Column", repeater);
  EXPECT_EQ(controller.nodeIndex(key), -1);
  EXPECT_EQ(first->notifiedKeys.size(), 2u);

  // The publishing node is found only from a full key. "Column" has no ID part, so it yields
  // nullptr.
  EXPECT_EQ(controller.nodeIndexNodeFromIndex(key), repeater);
  EXPECT_EQ(controller.nodeIndexNodeFromIndex("Column"), nullptr);
  EXPECT_EQ(controller.nodeIndex("Column"), -1);
  // Keys never set, including the empty one, read -1.
  EXPECT_EQ(controller.nodeIndex(""), -1);

  // An empty index name or a null node is logged as an error and changes nothing: no value is
  // stored and no user is notified.
  controller.setNodeIndex("", repeater, 1);
  controller.setNodeIndex("Row", nullptr, 1);
  controller.endNodeIndexSession("Row", nullptr);
  EXPECT_EQ(log.count("Error, setNodeIndex called with indexName or nodeID null"), 2);
  EXPECT_EQ(log.count("Error, endNodeIndexSession called with indexName or nodeID null"), 1);
  EXPECT_EQ(first->notifiedKeys.size(), 2u);
}

TEST_F(ControllerTest, PublishingNodeRunsOneSessionPerGeneration)
{
  auto* board = add<TestArtboardNode>("ArtboardNode");
  auto* repeater = add<TestRepeaterNode>("TestRepeaterNode");
  MVNode* source = add("TestElementNode");
  auto* user = add<TestIndexUserNode>("TestIndexUserNode");
  connect(source, "Graphics", repeater, "Graphics");
  connect(repeater, "Graphics", board, "OutputLayer1");
  connect(user, "Value", repeater, "Value");  // the user's value drives the repeater
  const std::string key = repeater->nodeId() + " * Index";
  // The first generation runs here and its notifications are discarded, so only the regeneration
  // below is counted.
  runTimer();
  user->notifiedKeys.clear();

  // Marking the repeater's Graphics parameter stale makes regenerate rebuild it.
  repeater->graphicsParameterNamed("Graphics")->setNeedsToUpdate(true);
  controller.regenerate();
  // The reset before the build, then 0, 1, 2; the session's end tells nobody.
  EXPECT_EQ(user->notifiedKeys, (std::vector<std::string>(4, key)));
  // After the session the key reads -1 again. The three repetitions leave three elements.
  EXPECT_EQ(controller.nodeIndex(key), -1);
  EXPECT_EQ(controller.numberOfElements(), 3);
}

TEST_F(ControllerTest, RemovingANodeDropsOnlyItsIndexes)
{
  // Only keys beginning with "7 * " belong to node 7. "17 * Column" contains a 7 but has a
  // different ID part, and "Column" has none, so both stay.
  controller.loadNodeIndexes({{"7 * Column", 1}, {"7 * Row", 2}, {"17 * Column", 3}, {"Column", 4}});
  controller.removeElementIndexesForNodeID("7");
  std::vector<std::string> keys;
  for (const auto& entry : controller.nodeIndexes()) {
    keys.push_back(entry.key);
  }
  // The surviving keys keep their stored order.
  EXPECT_EQ(keys, (std::vector<std::string>{"17 * Column", "Column"}));
}

TEST_F(ControllerTest, FirstPublishedIndexDownstream)
{
  MVNode* value = add("TestProcessNode");
  MVNode* plain = add("TestProcessNode");
  auto* firstRepeater = add<TestRepeaterNode>("TestRepeaterNode");
  auto* secondRepeater = add<TestRepeaterNode>("TestRepeaterNode");
  // value feeds plain, firstRepeater and secondRepeater in that connection order.
  connect(value, "Graphics", plain, "Graphics");
  connect(value, "Graphics", firstRepeater, "Graphics");
  connect(value, "Graphics", secondRepeater, "Graphics");
  // The first downstream node that publishes an index, in connection order, supplies the key.
  EXPECT_EQ(controller.getFirstNodeIndexConnectedToNode(value), firstRepeater->nodeId() + " * Index");
  controller.removeElementIndexesForNodeID(firstRepeater->nodeId());
  // Once the first repeater's indexes are removed, the search moves on to the second repeater.
  EXPECT_EQ(controller.getFirstNodeIndexConnectedToNode(value), secondRepeater->nodeId() + " * Index");
  // plain has nothing downstream that publishes an index, so the result is nullopt.
  EXPECT_EQ(controller.getFirstNodeIndexConnectedToNode(plain), std::nullopt);
}

TEST_F(ControllerTest, RandomNodesDrawAfreshForEachRepetition)
{
  auto* randomValue = add<TestRandomNode>("TestRandomNode");
  auto* randomGraphics = add<TestRandomGraphicsNode>("TestRandomGraphicsNode");
  auto* repeater = add<TestRepeaterNode>("TestRepeaterNode");
  auto* changer = add<TestElementNode>("TestElementNode");
  auto* apart = add<TestElementNode>("TestElementNode");
  connect(randomValue, "Value", repeater, "Value");
  connect(randomGraphics, "Graphics", changer, "Graphics");
  connect(changer, "Graphics", repeater, "Graphics");
  // Counters are reset after setup, so only the calls below are counted.
  randomValue->redraws = 0;
  randomGraphics->redraws = 0;

  controller.updateRandomNodesForNode(changer);  // not a repeater: random values only
  EXPECT_EQ(randomValue->redraws, 1);
  EXPECT_EQ(randomGraphics->redraws, 0);
  // For a repeater both random nodes upstream are redrawn: the value node and the graphics one.
  controller.updateRandomNodesForNode(repeater);
  EXPECT_EQ(randomValue->redraws, 2);
  EXPECT_EQ(randomGraphics->redraws, 1);
  controller.updateRandomNodesForNode(apart);  // nothing dynamic upstream
  EXPECT_EQ(randomValue->redraws, 2);

  // Each published repetition redraws the random nodes once where the last draw was read; a
  // repetition that read nothing finds them stale still and marks nothing anew.
  MVParameterValue* drawn = randomValue->valueParameterNamed("Value");
  repeater->repetitions = 4;
  struct Case {
    bool readsEachDraw;
    int redraws;
  };
  // Read: the reset before the build publishes once more (-1) and draws; the first repetition
  // finds that draw unread (its input's pull read other nodes only), each later one draws again.
  for (const Case& c : {Case{true, 4}, Case{false, 1}}) {
    SCOPED_TRACE(c.readsEachDraw);
    (void)drawn->value();
    randomValue->redraws = 0;
    // The callback runs once per repetition while the repeater builds.
    repeater->eachRepetition = [&] {
      if (c.readsEachDraw) {
        EXPECT_TRUE(drawn->needsToUpdate());  // marked since the last read
        (void)drawn->value();
      }
    };
    // Pulling the element after marking the Graphics parameter stale triggers the build and its
    // four repetitions.
    repeater->graphicsParameterNamed("Graphics")->setNeedsToUpdate(true);
    (void)repeater->graphicsParameterNamed("Graphics")->element();
    EXPECT_EQ(randomValue->redraws, c.redraws);
    // The draw is left stale only when no repetition read it.
    EXPECT_EQ(drawn->needsToUpdate(), !c.readsEachDraw);
  }
  repeater->eachRepetition = nullptr;
}

TEST_F(ControllerTest, LoadedIndexChoiceWaitsForItsPublisher)
{
  // The user is saved before the repeater that publishes its key.
  MVNodeController scratch;
  // The user is added first and the repeater second, so on load the user's index choice is read
  // before its publisher exists.
  auto* user = dynamic_cast<TestIndexUserNode*>(scratch.addNodeOfClass("TestIndexUserNode", {0, 0}, false));
  auto* repeater = dynamic_cast<TestRepeaterNode*>(scratch.addNodeOfClass("TestRepeaterNode", {0, 0}, false));
  scratch.addNodeOfClass("ArtboardNode", {0, 0}, false);
  MVParameterNodeIndex* saved = user->elementIndexParameterNamed("IndexParameter");
  // This gathers the index names the user can choose from. Here that is the repeater's key alone.
  saved->updateElementIndexes();
  ASSERT_EQ(saved->indexNames(), (std::vector<std::string>{repeater->nodeId() + " * Index"}));
  const pf::PlistValue::Array records = recordsOf(scratch);

  // The fixture controller loads the records, and node 0 is the index user.
  controller.loadNodesFromArray(records);
  MVParameterNodeIndex* loaded = controller.nodeArray()[0]->elementIndexParameterNamed("IndexParameter");
  ASSERT_NE(loaded, nullptr);
  // Once the repeater has loaded, the choice needs no new index, and the saved key is kept under
  // the repeater's loaded ID.
  EXPECT_FALSE(loaded->needsNewIndexFlag());
  EXPECT_EQ(loaded->indexName(), "2 * Index");
  scratch.releaseResources();
}

}  // namespace

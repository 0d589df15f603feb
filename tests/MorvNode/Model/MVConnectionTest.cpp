/*
 * Checks when a parameter socket may take a connection, and what a connection does once it is
 * joined. The fixture registers the test node classes and then adds two source nodes and two
 * process nodes to a FakeController that records undo. Most cases build an unjoined MVConnection
 * with one end set and ask a socket whether it may take it. Other cases join sockets through the
 * controller. They then read the log, input element groups, preview history, loop marks, undo
 * records and saved records. Class registration must come before any addNode.
 */
#include "MorvNode/Model/MVConnection.h"

#include <memory>

#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "MorvNode/Elements/MVElement.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Model/MVParameterValue.h"

namespace {

// Two sources feeding two process nodes, with a recording document.
class ConnectionTest : public ::testing::Test {
protected:
  // The nodes are added in this order, and the saved-record test relies on it: source gets node ID
  // "1" and first gets "3".
  void SetUp() override
  {
    registerTestNodeClasses();
    source = controller.addNode("TestSourceNode");
    otherSource = controller.addNode("TestSourceNode");
    first = controller.addNode("TestProcessNode");
    second = controller.addNode("TestProcessNode");
  }

  // at() throws when the index is past the socket list, so a wrong index fails the test instead of
  // reading outside the vector.
  MVParameterSocket* output(MVNode* node, const char* name, std::size_t index = 0)
  {
    return node->parameterNamed(name)->outputSockets().at(index).get();
  }
  MVParameterSocket* input(MVNode* node, const char* name, std::size_t index = 0)
  {
    return node->parameterNamed(name)->inputSockets().at(index).get();
  }

  // Members are built in declaration order, so undo exists before controller takes its address.
  // They are destroyed in reverse order, so the controller goes first while the log and undo
  // recorder are still alive.
  LogCapture log;
  RecordingUndo undo;
  FakeController controller{&undo};
  MVNode* source = nullptr;
  MVNode* otherSource = nullptr;
  MVNode* first = nullptr;
  MVNode* second = nullptr;
};

TEST_F(ConnectionTest, RulesRefuseInOrder)
{
  MVParameterValue* firstValue = first->valueParameterNamed("Value");
  firstValue->setEnabled(true);

  // from and to are the ends already set on the connection being tested; a null end stays unset.
  // socket is the socket that is asked whether it may take that connection.
  struct Case {
    const char* name;
    MVParameterSocket* from;  // the connection's existing ends
    MVParameterSocket* to;
    MVParameterSocket* socket;  // the socket asked
    bool allowed;
  };
  const Case cases[] = {
      {"value output to value input", output(source, "Value"), nullptr, input(first, "Value"), true},
      {"rule 2: value output to colour input", output(source, "Value"), nullptr, input(first, "Color"), false},
      {"rule 4: output to output", output(source, "Value"), nullptr, output(first, "Value"), false},
      {"rule 5: input to input", nullptr, input(first, "Value"), input(second, "Value"), false},
      {"rule 6: a parameter's output to its own input", output(first, "Value"), nullptr, input(first, "Value"), false},
      {"another parameter of the same node", output(first, "Value"), nullptr, input(first, "Double"), true},
      {"rule 7: a parameter's input to its own output", nullptr, input(first, "Value"), output(first, "Value"), false},
      {"element output to element input", output(source, "Graphics"), nullptr, input(first, "Graphics"), true},
  };
  // Each case gets a fresh connection that is not joined to anything, so no case can affect the
  // rules checked in another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MVConnection connection;
    if (c.from != nullptr) {
      connection.setFromSocket(c.from);
    }
    if (c.to != nullptr) {
      connection.setToSocket(c.to);
    }
    EXPECT_EQ(c.socket->canConnectConnection(&connection), c.allowed);
  }
  // A second connection between two sockets already joined, from either end.
  ASSERT_NE(controller.connect(source->parameterNamed("Graphics"), first->parameterNamed("Graphics")), nullptr);
  // In one pass the connection starts at source's Graphics output; in the other it ends at first's
  // Graphics input. Either way, the socket already joined to that end refuses it and an unjoined
  // counterpart accepts it.
  for (const bool fromOutput : {true, false}) {
    SCOPED_TRACE(fromOutput ? "the same output into an input it feeds" : "an input back to the output feeding it");
    MVConnection connection;
    if (fromOutput) {
      connection.setFromSocket(output(source, "Graphics"));
    } else {
      connection.setToSocket(input(first, "Graphics"));
    }
    EXPECT_FALSE((fromOutput ? input(first, "Graphics") : output(source, "Graphics"))->canConnectConnection(&connection));
    EXPECT_TRUE((fromOutput ? input(second, "Graphics") : output(otherSource, "Graphics"))->canConnectConnection(&connection));
  }
  // This is the same duplicate check asked from a bare output socket, without building a
  // connection first.
  EXPECT_FALSE(input(first, "Graphics")->canConnectNewConnectionFrom(*output(source, "Graphics")));
  EXPECT_TRUE(input(first, "Graphics")->canConnectNewConnectionFrom(*output(otherSource, "Graphics")));
  // Rule 1 and a connection with no ends (type -1 passes rule 2 for any socket).
  MVConnection empty;
  // A connection with neither end set reports MVSocketType::None.
  EXPECT_EQ(empty.connectionType(), MVSocketType::None);
  EXPECT_FALSE(input(first, "Value")->canConnectConnection(nullptr));
  EXPECT_TRUE(input(first, "Color")->canConnectConnection(&empty));
}

// A second connection between two joined sockets is refused however many connections either end
// has, asked of either end; sockets not joined still take one.
TEST_F(ConnectionTest, ASecondConnectionIsRefusedWhicheverEndHasMoreConnections)
{
  // After these connections, first's Graphics input has two connections, from source and
  // otherSource. Source's Graphics output has two, to first and second. otherSource's output has
  // one, and third has none.
  MVNode* third = controller.addNode("TestProcessNode");
  for (MVNode* from : {source, otherSource}) {
    ASSERT_NE(controller.connect(from->parameterNamed("Graphics"), first->parameterNamed("Graphics")), nullptr);
  }
  ASSERT_NE(controller.connect(source->parameterNamed("Graphics"), second->parameterNamed("Graphics")), nullptr);
  struct Case {
    const char* name;
    MVParameterSocket* asked;
    MVParameterSocket* from;  // the connection's other end: an output for an input asked
    MVParameterSocket* to;
    bool allowed;
  };
  // A pair is refused only when the two sockets are already joined, whichever side has more
  // connections.
  const Case cases[] = {
    {"input of two, the output of one that feeds it", input(first, "Graphics"), output(otherSource, "Graphics"), nullptr,
     false},
    {"input of two, the output of two that feeds it", input(first, "Graphics"), output(source, "Graphics"), nullptr, false},
    {"input of two, an output of none", input(first, "Graphics"), output(second, "Graphics"), nullptr, true},
    {"output of two, the input of one it feeds", output(source, "Graphics"), nullptr, input(second, "Graphics"), false},
    {"output of two, an input of none", output(source, "Graphics"), nullptr, input(third, "Graphics"), true},
    {"output of one, an input of one it does not feed", output(otherSource, "Graphics"), nullptr,
     input(second, "Graphics"), true},
  };
  // Only the end opposite the asked socket is set, matching the comment on the Case fields.
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    MVConnection connection;
    if (each.from != nullptr) {
      connection.setFromSocket(each.from);
    } else {
      connection.setToSocket(each.to);
    }
    EXPECT_EQ(each.asked->canConnectConnection(&connection), each.allowed);
  }
}

TEST_F(ConnectionTest, ValueInputTakesOneConnectionElementInputSeveral)
{
  // A value input already holding a connection refuses a second one. connect then returns nullptr,
  // logs exactly one warning and leaves the count at one.
  ASSERT_NE(controller.connect(source->parameterNamed("Value"), first->parameterNamed("Value")), nullptr);
  EXPECT_EQ(controller.connect(otherSource->parameterNamed("Value"), first->parameterNamed("Value")), nullptr);
  EXPECT_EQ(log.countContaining("Warning, failed to connect"), 1);
  EXPECT_EQ(input(first, "Value")->inputConnections().size(), 1u);

  ASSERT_NE(controller.connect(source->parameterNamed("Graphics"), first->parameterNamed("Graphics")), nullptr);
  ASSERT_NE(controller.connect(otherSource->parameterNamed("Graphics"), first->parameterNamed("Graphics")), nullptr);
  // Two element connections into one input yield a group element. Its members follow connection
  // order: source's "1 element" first, then otherSource's "2 element".
  const std::shared_ptr<const MVElement> group = input(first, "Graphics")->inputElement();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->elementName(), "Change Process 1 input group");
  EXPECT_EQ(memberNames(group), (std::vector<std::string>{"1 element", "2 element"}));
  // Random upstream nodes draw afresh before the second input only.
  EXPECT_EQ(controller.randomUpdates, std::vector<MVNode*>{first});
}

TEST_F(ConnectionTest, ASocketHoldsOnlyConnectionsOfItsOwnDirection)
{
  // A connection with no ends passes the rules everywhere; it still only enters a socket at the
  // end that matches the socket's direction.
  MVConnection loose;
  // An output socket refuses an unjoined connection as an input connection, and an input socket
  // refuses it as an output connection. Neither socket's lists change.
  EXPECT_FALSE(output(first, "Value")->addInputConnection(&loose));
  EXPECT_FALSE(input(first, "Value")->addOutputConnection(&loose));
  EXPECT_TRUE(output(first, "Value")->inputConnections().empty());
  EXPECT_TRUE(output(first, "Value")->outputConnections().empty());

  // After a real connection, the output records it only as outgoing and the input records nothing
  // outgoing.
  ASSERT_NE(controller.connect(source->parameterNamed("Value"), first->parameterNamed("Value")), nullptr);
  EXPECT_EQ(output(source, "Value")->outputConnections().size(), 1u);
  EXPECT_TRUE(output(source, "Value")->inputConnections().empty());
  EXPECT_FALSE(output(source, "Value")->hasConnectedInput());
  EXPECT_TRUE(input(first, "Value")->outputConnections().empty());
  // Asking a socket to drop connections of the other direction leaves its own in place.
  output(source, "Value")->removeAllInputConnections();
  // Both sockets' lists in the other direction are empty, so these calls remove nothing. first's
  // Value keeps its input, as the next check shows.
  input(first, "Value")->removeAllOutputConnections();
  EXPECT_TRUE(first->parameterNamed("Value")->hasConnectedInput());
}

TEST_F(ConnectionTest, ElementGroupSkipsEmptyInputsAndIsNothingWhenAllAreEmpty)
{
  // The returned connections are not needed here; both Graphics outputs feed first's Graphics
  // input.
  controller.connect(source->parameterNamed("Graphics"), first->parameterNamed("Graphics"));
  controller.connect(otherSource->parameterNamed("Graphics"), first->parameterNamed("Graphics"));
  // The cast relies on addNode("TestSourceNode") having made a TestSourceNode.
  static_cast<TestSourceNode*>(otherSource)->producesNothing = true;
  EXPECT_EQ(memberNames(input(first, "Graphics")->inputElement()), std::vector<std::string>{"1 element"});

  static_cast<TestSourceNode*>(source)->producesNothing = true;
  // source already produced an element during the pull above. Clearing both caches makes the next
  // pull ask both sources again, and now both produce nothing.
  source->clearCachedValues();
  otherSource->clearCachedValues();
  EXPECT_EQ(input(first, "Graphics")->inputElement(), nullptr);
}

TEST_F(ConnectionTest, MistypedPullLogsAndStillRecordsThePreview)
{
  // The from end is a Color socket, so asking for a number is a type mismatch. It returns 0 and
  // logs once, yet the 0 is still kept as a preview value.
  MVConnection connection;
  connection.setFromSocket(output(source, "Color"));
  EXPECT_EQ(connection.getValue(), 0.0);
  EXPECT_EQ(log.countContaining("getValue from socket"), 1);
  EXPECT_EQ(connection.previewValues(), std::vector<double>{0.0});
  EXPECT_EQ(connection.previewIterations(), 1);
}

TEST_F(ConnectionTest, PreviewHistoryRestartsWithEachCycle)
{
  // Trace: pulls at 4 and then 5 give previews {4, 5}. Setting the new-cycle flag makes the next
  // pull start a fresh history, so the result is {5} with one iteration.
  source->valueParameterNamed("Value")->setValue(4.0);
  MVConnection* connection = controller.connect(source->parameterNamed("Value"), first->parameterNamed("Value"));
  connection->getValue();
  source->valueParameterNamed("Value")->setValue(5.0);
  connection->getValue();
  EXPECT_EQ(connection->previewValues(), (std::vector<double>{4.0, 5.0}));
  connection->setPreviewsNewCycleFlag(true);
  connection->getValue();
  EXPECT_EQ(connection->previewValues(), std::vector<double>{5.0});
  EXPECT_EQ(connection->previewIterations(), 1);

  // A new generation of the controller starts the history again at the connection's first pull,
  // without anybody marking the connection; the pulls after it in that generation add to it.
  source->valueParameterNamed("Value")->setValue(6.0);
  // Pulling at 6 appends to {5}, giving two iterations. Bumping generationCycleID makes the flag
  // read true with no call on the connection. The next two pulls then give {6, 6}, and the first
  // of them clears the flag.
  connection->getValue();
  EXPECT_EQ(connection->previewIterations(), 2);
  ++controller.generationCycleID;
  EXPECT_TRUE(connection->previewsNewCycleFlag());
  connection->getValue();
  connection->getValue();
  EXPECT_EQ(connection->previewValues(), (std::vector<double>{6.0, 6.0}));
  EXPECT_EQ(connection->previewIterations(), 2);
  EXPECT_FALSE(connection->previewsNewCycleFlag());
}

TEST_F(ConnectionTest, LoopIsCaughtOnPullAndPush)
{
  // Value feeds Value both ways, making a two-node loop.
  MVConnection* forward = controller.connect(first->parameterNamed("Value"), second->parameterNamed("Value"));
  MVConnection* back = controller.connect(second->parameterNamed("Value"), first->parameterNamed("Value"));
  ASSERT_NE(forward, nullptr);
  ASSERT_NE(back, nullptr);
  // The setup may log, so the log is cleared and only the loop messages below are counted.
  log.clear();

  // Push: the change circles once and stops at the connection it started through.
  first->valueParameterNamed("Value")->setValue(3.0);
  // The pushed change goes round the loop once. It logs once and marks the connection it first
  // passed through.
  EXPECT_EQ(log.countContaining("inputChanged caused infinite loop."), 1);
  EXPECT_TRUE(forward->hasInfiniteLoopProblem());

  // Pull: the repeated connection answers 0 and is marked; the outer pull completes with the
  // stored value because the delivered one came round the loop.
  EXPECT_EQ(first->valueParameterNamed("Value")->value(), 3.0);
  // The getting flags are checked as false: a pull that ended through the loop must not leave them
  // set, or later pulls would see a loop.
  EXPECT_TRUE(back->hasInfiniteLoopProblem());
  EXPECT_FALSE(back->isGettingValue());
  EXPECT_FALSE(forward->isGettingValue());
}

TEST_F(ConnectionTest, ElementLoopGivesNothing)
{
  // The Graphics outputs feed each other's inputs, so pulling first's element goes round the loop
  // and gives nothing.
  controller.connect(first->parameterNamed("Graphics"), second->parameterNamed("Graphics"));
  controller.connect(second->parameterNamed("Graphics"), first->parameterNamed("Graphics"));
  EXPECT_EQ(first->parameterNamed("Graphics")->element(), nullptr);
  // Which input gets the loop mark depends on where the pull meets the repeat, so either one is
  // accepted.
  EXPECT_TRUE(input(second, "Graphics")->inputHasInfiniteLoopProblems() ||
              input(first, "Graphics")->inputHasInfiniteLoopProblems());
}

TEST_F(ConnectionTest, DisablingAParameterRemovesItsConnectionsWithOneUndoRecordPerSocket)
{
  // The wiring is source→first Value, source→second Value and first Value→second Double. The two
  // pulls below fill the downstream values before undo is cleared.
  MVParameter* sourceValue = source->parameterNamed("Value");
  controller.connect(sourceValue, first->parameterNamed("Value"));
  controller.connect(sourceValue, second->parameterNamed("Value"));
  controller.connect(first->parameterNamed("Value"), second->parameterNamed("Double"));
  first->valueParameterNamed("Value")->value();
  second->valueParameterNamed("Double")->value();
  undo.records.clear();

  // Disabling the parameter drops first's Value input connection and its output connection. This
  // leaves only source→second.
  first->parameterNamed("Value")->setEnabled(false);

  int connectionRecords = 0;
  for (const auto& record : undo.records) {
    connectionRecords += record.kind == "connections" ? 1 : 0;
  }
  EXPECT_EQ(connectionRecords, 2);  // its output socket and its input socket
  EXPECT_EQ(controller.connections.size(), 1u);
  EXPECT_FALSE(first->parameterNamed("Value")->hasConnectedInput());
  // The formerly connected input downstream learned of the loss.
  EXPECT_TRUE(second->parameterNamed("Double")->needsToUpdate());
  EXPECT_EQ(output(source, "Value")->outputConnections().size(), 1u);
}

TEST_F(ConnectionTest, RecordNamesBothEndsAndALooseConnectionHasNone)
{
  // Node IDs come from the fixture's add order: source is "1" and first is "3". Socket index 0 is
  // the first socket on each parameter.
  MVConnection* connection = controller.connect(source->parameterNamed("Value"), first->parameterNamed("Double"));
  const auto record = connection->descriptionDictionary();
  ASSERT_TRUE(record.has_value());
  const pf::PlistValue::Dictionary expected{{"From parameter name", "Value"},    {"From parameter nodeId", "1"},
                                            {"From parameter socket index", 0}, {"To parameter name", "Double"},
                                            {"To parameter nodeId", "3"},       {"To parameter socket index", 0}};
  EXPECT_EQ(*record, expected);

  // With only one end set, the connection has no record to give.
  MVConnection loose;
  loose.setFromSocket(output(source, "Value"));
  EXPECT_FALSE(loose.descriptionDictionary().has_value());
}

TEST_F(ConnectionTest, TypeFollowsTheEnds)
{
  // The type comes from whichever end is set, and clearing that end returns it to None.
  MVConnection loose;
  EXPECT_EQ(loose.connectionType(), MVSocketType::None);
  loose.setToSocket(input(first, "Color"));
  EXPECT_EQ(loose.connectionType(), MVSocketType::Color);
  loose.setToSocket(nullptr);
  EXPECT_EQ(loose.connectionType(), MVSocketType::None);
  loose.setFromSocket(output(source, "Value"));
  EXPECT_EQ(loose.connectionType(), MVSocketType::Value);

  // A socket that goes away takes its type with it.
  {
    MVConnection dangling;
    // The socket has no parameter and lives on the heap, so it can be destroyed in the middle of
    // the test while the connection still points at it.
    auto socket = std::make_unique<MVParameterSocket>(nullptr, MVSocketType::Element);
    dangling.setToSocket(socket.get());
    ASSERT_EQ(dangling.toSocket(), socket.get());
    EXPECT_EQ(dangling.connectionType(), MVSocketType::Element);
    socket.reset();
    EXPECT_EQ(dangling.connectionType(), MVSocketType::None);
  }
}

// This test uses no fixture, so it registers the classes itself. It uses a controller with no undo
// recorder.
TEST(ConnectionLifetime, DestroyingEitherSideDetachesTheOther)
{
  registerTestNodeClasses();
  LogCapture log;
  FakeController controller;
  MVNode* source = controller.addNode("TestSourceNode");
  MVNode* target = controller.addNode("TestProcessNode");
  // connectionFromSocket hands back an owning pointer. Destroying it has to unhook both sockets,
  // as the next two checks show.
  auto connection = MVConnection::connectionFromSocket(source->parameterNamed("Value")->outputSockets()[0].get(),
                                                       target->parameterNamed("Value")->inputSockets()[0].get());
  connection.reset();
  EXPECT_FALSE(target->parameterNamed("Value")->hasConnectedInput());
  EXPECT_FALSE(source->parameterNamed("Value")->hasConnectedOutput());

  auto survivor = MVConnection::connectionFromSocket(source->parameterNamed("Value")->outputSockets()[0].get(),
                                                     target->parameterNamed("Value")->inputSockets()[0].get());
  // Clearing the nodes destroys the sockets while survivor still lives. Both of its ends become
  // null and it reports a loose end.
  controller.nodes.clear();  // the sockets go first
  EXPECT_TRUE(survivor->hasLooseEnd());
  EXPECT_EQ(survivor->fromSocket(), nullptr);
  EXPECT_EQ(survivor->toSocket(), nullptr);
}

}  // namespace

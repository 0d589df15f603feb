// The pointer on the node editor canvas: connections dragged, taken by an end, refused or dropped
// on empty canvas; boxes dragged, copied, selected with the rubber band; what lies under a box.
#include "MorvNode/Editor/NodeEditorView.h"

#include <string>
#include <vector>

#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Editor/EditorTestSupport.h"
#include "MorvNode/Editor/MVConnectionView.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/NodeEditorBackgroundView.h"
#include "MorvNode/Editor/NodeEditorOverlayView.h"
#include "MorvNode/Inspector/MVParameterSocketViewAdapter.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/UndoManager.h"
#include "Shared/FeedbackManager/AlertPresenter.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

using NodeEditorTest = EditorFixture;

pf::Point originOf(const MVNode* node)
{
  return node->initialNodeViewOrigin();
}

// The name of a node's first parameter with an input socket of that type; empty when none.
std::string firstInputOfType(const MVNode* node, MVSocketType type)
{
  for (const auto& parameter : node->parameters()) {
    for (const auto& socket : parameter->inputSockets()) {
      if (socket->socketType() == type && socket->enabled()) {
        return parameter->name();
      }
    }
  }
  return {};
}

// "<node ID>.<parameter>" of each connection in a socket's list, in list order.
std::vector<std::string> connectionsOf(const MVParameterSocket& socket)
{
  std::vector<std::string> list;
  for (const MVConnection* connection : socket.socketDirection() == MVSocketDirection::Input ? socket.inputConnections()
                                                                                        : socket.outputConnections()) {
    const MVParameterSocket* other = socket.socketDirection() == MVSocketDirection::Input ? connection->fromSocket()
                                                                                    : connection->toSocket();
    list.push_back(other != nullptr ? other->parameter()->nodeId() + "." + other->parameter()->name() : "?");
  }
  return list;
}

TEST_F(NodeEditorTest, DraggingFromAnOutputToAnInputConnectsWithOneUndoStep)
{
  MVNode* source = add("ValueNode", {20, 40});
  MVNode* math = add("ValueMathNode", {260, 40});
  drag(socketPoint(source, "Value", true), socketPoint(math, "A", false));
  EXPECT_EQ(connectionList(), std::vector<std::string>{"1.Value -> 2.A"});
  EXPECT_EQ(document.undoManager()->undoActionName(), "adding connection");
  const MVConnection* connection = controller.connectionArray().front().get();
  const MVConnectionView* view = NodeEditorView::viewOfConnection(connection);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(connection->isBeingEdited());
  EXPECT_EQ(view->fromEndLocation(), socketPoint(source, "Value", true));
  EXPECT_EQ(view->toEndLocation(), socketPoint(math, "A", false));
  EXPECT_EQ(editor->overlay()->currentlyEditedConnection(), nullptr);
  EXPECT_FALSE(editor->overlay()->isSocketHighlightAnimating());

  undo();
  EXPECT_TRUE(connectionList().empty());
  redo();
  EXPECT_EQ(connectionList(), std::vector<std::string>{"1.Value -> 2.A"});
  // The saved record names both ends.
  const auto record = controller.connectionDescriptionsArray();
  ASSERT_EQ(record.size(), 1U);
  EXPECT_EQ(*record[0].asDictionary()->find("To parameter name")->asString(), "A");
}
TEST_F(NodeEditorTest, PointerEventsOnRowsReachTheCanvasWhereTheyHappen)
{
  // Input sockets sit on the box's left edge, on their rows: a press there is a press on the row.
  MVNode* shape = add("ElementShapeNode", {20, 300});
  auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {400, 0}));
  ASSERT_NE(artboard, nullptr);
  MVNode* value = add("ValueNode", {-300, 40});
  const std::string layer = artboard->layers().front()->name();
  struct Case {
    MVNode* to;
    std::string input;
    MVNode* from;
    std::string output;
  };
  for (const Case& c : {Case{artboard, layer, shape, "Graphics"}, Case{shape, "Size", value, "Value"}}) {
    SCOPED_TRACE(c.input);
    const QPointF input = socketPoint(c.to, c.input, false);
    const QWidget* hit = editor->canvas()->childAt(input.toPoint());
    while (hit != nullptr && qobject_cast<const MVParameterView*>(hit) == nullptr) {
      hit = hit->parentWidget();
    }
    ASSERT_NE(hit, nullptr) << "the socket lies on its row";
    const pf::Point origin = originOf(c.to);

    // Hovering the socket lights it, and only it.
    dragTo(input + QPointF(1, 1));
    MVParameterSocket* socket = editor->socketAtLocation(input + QPointF(1, 1), 0);
    ASSERT_NE(socket, nullptr);
    ASSERT_EQ(socket->parameter()->node(), c.to);
    const auto* marker = dynamic_cast<const MVParameterSocketViewAdapter*>(socket->socketView());
    ASSERT_TRUE(marker != nullptr && marker->view() != nullptr);
    EXPECT_TRUE(marker->view()->hoverHighlight());
    dragTo(input + QPointF(30, 1));
    EXPECT_FALSE(marker->view()->hoverHighlight());

    // A new connection from the input to an output; the box stays.
    drag(input + QPointF(1, 1), socketPoint(c.from, c.output, true));
    const std::string expected = c.from->nodeId() + "." + c.output + " -> " + c.to->nodeId() + "." + socket->parameter()->name();
    EXPECT_EQ(originOf(c.to), origin);
    ASSERT_FALSE(connectionList().empty());
    EXPECT_EQ(connectionList().back(), expected);
    EXPECT_EQ(document.undoManager()->undoActionName(), "adding connection");

    // Its end, grabbed on the row, is dragged off into empty canvas: disconnected.
    const std::size_t count = connectionList().size();
    drag(input + QPointF(3, 0), canvasPoint({900, 650}));
    EXPECT_EQ(connectionList().size(), count - 1);
    EXPECT_EQ(document.undoManager()->undoActionName(), "remove connection");
    EXPECT_EQ(originOf(c.to), origin);
  }
}
TEST_F(NodeEditorTest, AConnectionThatWouldCloseALoopIsRefused)
{
  MVNode* first = add("ValueMathNode", {20, 40});
  MVNode* second = add("ValueMathNode", {260, 40});
  drag(socketPoint(first, "Value", true), socketPoint(second, "A", false));
  ASSERT_EQ(connectionList().size(), 1U);
  log.clear();
  drag(socketPoint(second, "Value", true), socketPoint(first, "B", false));
  EXPECT_EQ(connectionList(), std::vector<std::string>{"1.Value -> 2.A"});
  EXPECT_EQ(log.countContaining("[showNSAlert] 'Infinite loop error'"), 1);
  EXPECT_EQ(log.countContaining("results in an infinite loop, so it cannot be made."), 1);
}

// The refusal's alert runs a modal loop, which paints the canvas (the overlay's socket rings)
// and fires its timers. Whenever it opens, the refused connection is gone from the graph, and
// nothing of the drag may still point at it: the overlay is painted from inside the alert here.
TEST_F(NodeEditorTest, TheLoopAlertOpensWithNothingOfTheDragLeft)
{
  struct PaintingAlert : AlertPresenter {
    NodeEditorView* editor = nullptr;
    std::vector<std::string> titles;
    bool dragLeft = false;
    void presentAlert(const std::string& title, const std::string&) override
    {
      titles.push_back(title);
      editor->overlay()->repaint();
      dragLeft = dragLeft || editor->isDraggingConnection() || editor->currentlyEditedConnection() != nullptr ||
                 editor->overlay()->currentlyEditedConnection() != nullptr || editor->overlay()->isSocketHighlightAnimating();
    }
  };
  MVNode* first = add("ValueMathNode", {20, 40});
  MVNode* second = add("ValueMathNode", {260, 40});
  drag(socketPoint(first, "Value", true), socketPoint(second, "A", false));
  ASSERT_EQ(connectionList(), std::vector<std::string>{"1.Value -> 2.A"});
  struct Case {
    const char* what;
    QPointF from;
    QPointF to;
  };
  const std::vector<Case> cases = {
    {"a new connection back into the first node", socketPoint(second, "Value", true), socketPoint(first, "B", false)},
    {"the existing connection's end moved onto its own node", socketPoint(second, "A", false) + QPointF(1, 0),
     socketPoint(first, "A", false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PaintingAlert alert;
    alert.editor = editor.get();
    FeedbackManager::setAlertPresenter(&alert);
    drag(c.from, c.to);
    FeedbackManager::setAlertPresenter(nullptr);
    EXPECT_EQ(alert.titles, std::vector<std::string>{"Infinite loop error"});
    EXPECT_FALSE(alert.dragLeft);
    EXPECT_EQ(connectionList(), std::vector<std::string>{"1.Value -> 2.A"});
  }
}

// A refused connection or move leaves the graph and the undo stack as the press found them: no
// step that does nothing, no connection lost, each end in its place among its socket's
// connections (the order of an element input is the order of the layers). The next Undo undoes
// what came before.
TEST_F(NodeEditorTest, ARefusalLeavesTheGraphAndTheUndoStackAsThePressFoundThem)
{
  MVNode* first = add("ValueMathNode", {20, 40});
  MVNode* second = add("ValueMathNode", {260, 40});
  MVNode* shape = add("ElementShapeNode", {20, 300});
  MVNode* source = add("RepeatGridNode", {20, 700});
  MVNode* grid = add("RepeatGridNode", {320, 300});
  MVNode* group = add("RepeatGridNode", {620, 300});
  const std::string input = firstInputOfType(grid, MVSocketType::Element);
  ASSERT_FALSE(input.empty());
  drag(socketPoint(first, "Value", true), socketPoint(second, "A", false));
  // A chain source -> grid -> group, and the shape's connection moved from the source's input to
  // the group's: the one a press at the group's input takes (the newest) is not the last of its
  // list there.
  drag(socketPoint(shape, "Graphics", true), socketPoint(source, input, false));
  drag(socketPoint(source, "Graphics", true), socketPoint(grid, input, false));
  drag(socketPoint(grid, "Graphics", true), socketPoint(group, input, false));
  drag(socketPoint(source, input, false) + QPointF(1, 0), socketPoint(group, input, false));
  const std::vector<std::string> graph = connectionList();
  ASSERT_EQ(graph, (std::vector<std::string>{"1.Value -> 2.A", "3.Graphics -> 6." + input, "4.Graphics -> 5." + input,
                                             "5.Graphics -> 6." + input}));
  const MVParameterSocket& groupInput = *group->parameterNamed(input)->inputSockets().front();
  const std::vector<std::string> groupInputs = {"5.Graphics", "3.Graphics"};
  ASSERT_EQ(connectionsOf(groupInput), groupInputs);
  EXPECT_EQ(document.undoManager()->undoActionName(), "connection change");

  struct Case {
    const char* what;
    QPointF from;
    QPointF to;
  };
  const std::vector<Case> cases = {
    {"a new connection closing a loop", socketPoint(second, "Value", true), socketPoint(first, "B", false)},
    {"an input end moved onto its own node", socketPoint(second, "A", false) + QPointF(1, 0), socketPoint(first, "A", false)},
    {"an input end taken from among others moved into a loop", socketPoint(group, input, false) + QPointF(1, 0),
     socketPoint(source, input, false)},
    {"an output end moved into a loop", socketPoint(source, "Graphics", true) - QPointF(1, 0),
     socketPoint(group, "Graphics", true)},
    {"a new element connection closing a loop", socketPoint(group, "Graphics", true), socketPoint(source, input, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned long long undoState = document.undoManager()->contentState();
    log.clear();
    drag(c.from, c.to);
    EXPECT_EQ(log.countContaining("[showNSAlert] 'Infinite loop error'"), 1) << "no refusal: the case tests nothing";
    EXPECT_EQ(connectionList(), graph);
    EXPECT_EQ(connectionsOf(groupInput), groupInputs);
    EXPECT_EQ(document.undoManager()->contentState(), undoState) << document.undoManager()->undoActionName();
  }
  // Dropped where it was taken from, an end changes nothing and records nothing either.
  const unsigned long long undoState = document.undoManager()->contentState();
  const QPointF end = socketPoint(group, input, false) + QPointF(1, 0);
  press(end);
  dragTo(end + QPointF(-60, 80));
  release(socketPoint(group, input, false));
  EXPECT_EQ(connectionList(), graph);
  EXPECT_EQ(connectionsOf(groupInput), groupInputs);
  EXPECT_EQ(document.undoManager()->contentState(), undoState) << document.undoManager()->undoActionName();

  // Undo takes back the last change made, not a refusal.
  undo();
  EXPECT_EQ(connectionList(), (std::vector<std::string>{"1.Value -> 2.A", "3.Graphics -> 4." + input,
                                                        "4.Graphics -> 5." + input, "5.Graphics -> 6." + input}));
}

TEST_F(NodeEditorTest, GrabbingAConnectionEndMovesOrRemovesItAndEscapePutsItBack)
{
  MVNode* source = add("ValueNode", {20, 40});
  MVNode* math = add("ValueMathNode", {260, 40});
  drag(socketPoint(source, "Value", true), socketPoint(math, "A", false));
  const QPointF toEnd = socketPoint(math, "A", false);

  // Escape while dragging the end of an existing connection puts it back untouched.
  press(toEnd + QPointF(1, 1));
  dragTo(toEnd + QPointF(80, 120));
  EXPECT_TRUE(editor->isDraggingConnection());
  key(Qt::Key_Escape);
  release(toEnd + QPointF(80, 120));
  EXPECT_EQ(connectionList(), std::vector<std::string>{"1.Value -> 2.A"});
  EXPECT_EQ(document.undoManager()->undoActionName(), "adding connection");

  // Moved to another input: one "connection change".
  ASSERT_EQ(NodeEditorView::viewOfConnection(controller.connectionArray().front().get())->toEndLocation(), toEnd);
  MVNode* other = add("ValueMathNode", {260, 300});
  drag(toEnd + QPointF(1, 0), socketPoint(other, "A", false));
  EXPECT_EQ(connectionList(), std::vector<std::string>{"1.Value -> 3.A"});
  EXPECT_EQ(document.undoManager()->undoActionName(), "connection change");
  // Dropped on empty canvas: disconnected.
  drag(socketPoint(other, "A", false), canvasPoint({600, 500}));
  EXPECT_TRUE(connectionList().empty());
  EXPECT_EQ(document.undoManager()->undoActionName(), "remove connection");
  undo();
  EXPECT_EQ(connectionList(), std::vector<std::string>{"1.Value -> 3.A"});
}

// A press on a row's socket drags a connection, which is no click on the row: the row is not
// chosen for editing on the preview, as a plain click on it is.
TEST_F(NodeEditorTest, DraggingFromARowSocketDoesNotChooseTheRow)
{
  MVNode* source = add("ValueNode", {20, 40});
  MVNode* shape = add("ElementShapeNode", {260, 40});
  MVParameter* size = shape->parameterNamed("Size");
  ASSERT_NE(size->dragEditTransformType(), 0);
  const QPointF width = socketPoint(shape, "Size", false, 0);

  // A new connection drawn from the row's socket.
  drag(width, socketPoint(source, "Value", true));
  ASSERT_EQ(connectionList(), std::vector<std::string>{"1.Value -> 2.Size"});
  EXPECT_FALSE(size->layoutDragEditSelected());
  // Its end taken from the row and dropped on empty canvas.
  drag(width, canvasPoint({600, 500}));
  EXPECT_TRUE(connectionList().empty());
  EXPECT_FALSE(size->layoutDragEditSelected());

  // A click on the row's name chooses it.
  const MVParameterView* row = MVParameterView::rowOf(*size);
  ASSERT_NE(row, nullptr);
  const QPointF name = row->mapTo(editor->canvas(), QPoint(30, 6));
  press(name);
  release(name);
  EXPECT_TRUE(size->layoutDragEditSelected());
}

TEST_F(NodeEditorTest, ANewConnectionDroppedOnEmptyCanvasOffersNodesOrGoes)
{
  MVNode* source = add("ValueNode", {20, 40});
  defaults->setBool("Add nodes by dragging new connection", false);
  const unsigned long long undoState = document.undoManager()->contentState();
  drag(socketPoint(source, "Value", true), canvasPoint({400, 300}));
  EXPECT_TRUE(connectionList().empty());
  EXPECT_EQ(editor->addNodeMenu(), nullptr);
  EXPECT_EQ(document.undoManager()->contentState(), undoState) << document.undoManager()->undoActionName();

  defaults->setBool("Add nodes by dragging new connection", true);
  drag(socketPoint(source, "Value", true), canvasPoint({400, 300}));
  QMenu* menu = editor->addNodeMenu();
  ASSERT_NE(menu, nullptr);
  // Value operations and plain values fit a value output; choose the math node.
  QAction* math = nullptr;
  for (QAction* category : menu->actions()) {
    if (category->menu() != nullptr) {
      for (QAction* item : category->menu()->actions()) {
        if (item->data().toString() == "ValueMathNode") {
          math = item;
        }
      }
    }
  }
  ASSERT_NE(math, nullptr);
  step([&] {
    emit menu->triggered(math);
    menu->close();
  });
  runLoop.advance(0.05);
  ASSERT_EQ(controller.nodeArray().size(), 2U);
  EXPECT_EQ(controller.nodeArray()[1]->className(), "ValueMathNode");
  ASSERT_EQ(connectionList().size(), 1U);
  EXPECT_EQ(connectionList()[0].substr(0, 10), "1.Value ->");
}
TEST_F(NodeEditorTest, DraggingANodeMovesItSnapsItAndIsOneUndoStep)
{
  MVNode* node = add("ValueNode", {133, 47});
  const QPointF header = headerPoint(node);
  // Two points or less is a click, not a move.
  drag(header, header + QPointF(2, -2));
  EXPECT_EQ(originOf(node), pf::Point(133, 47));
  EXPECT_TRUE(node->selected());

  drag(header, header + QPointF(3, 0));
  EXPECT_EQ(originOf(node), pf::Point(136, 47));
  undo();
  EXPECT_EQ(originOf(node), pf::Point(133, 47));
  EXPECT_EQ(NodeEditorView::viewOfNode(node)->pos(), canvasPoint({133, 47}).toPoint());

  defaults->setBool("Snap nodes to grid", true);
  drag(header, header + QPointF(3, 0));
  EXPECT_EQ(originOf(node), pf::Point(150, 50));
}

TEST_F(NodeEditorTest, AltOrCtrlDragCopiesTheSelectionWithItsInnerConnections)
{
  MVNode* source = add("ValueNode", {20, 40});
  MVNode* math = add("ValueMathNode", {260, 40});
  add("ValueNode", {20, 300});  // not selected: neither copied nor connected
  drag(socketPoint(source, "Value", true), socketPoint(math, "A", false));
  step([&] {
    controller.selectNode(source, false, false, true);
    controller.selectNode(math, true, false, true);
  });
  for (Qt::KeyboardModifier modifier : {Qt::AltModifier, Qt::ControlModifier}) {
    SCOPED_TRACE(modifier);
    const std::size_t before = controller.nodeArray().size();
    drag(headerPoint(math), headerPoint(math) + QPointF(0, 200), modifier);
    ASSERT_EQ(controller.nodeArray().size(), before + 2);
    MVNode* copiedSource = controller.nodeArray()[before].get();
    MVNode* copiedMath = controller.nodeArray()[before + 1].get();
    EXPECT_EQ(copiedMath->className(), "ValueMathNode");
    EXPECT_EQ(originOf(copiedMath), pf::Point(originOf(math).x, originOf(math).y + 200));
    EXPECT_TRUE(copiedMath->selected());
    EXPECT_FALSE(math->selected());
    EXPECT_EQ(connectionList().back(), copiedSource->nodeId() + ".Value -> " + copiedMath->nodeId() + ".A");
    undo();
    EXPECT_EQ(controller.nodeArray().size(), before);
    step([&] {
      controller.selectNode(source, false, false, true);
      controller.selectNode(math, true, false, true);
    });
  }
  EXPECT_EQ(connectionList(), std::vector<std::string>{"1.Value -> 2.A"});
}

TEST_F(NodeEditorTest, AltOrCtrlOnAConnectedSocketStartsANewConnectionInsteadOfTakingTheEnd)
{
  MVNode* source = add("ValueNode", {20, 40});
  MVNode* math = add("ValueMathNode", {260, 40});
  drag(socketPoint(source, "Value", true), socketPoint(math, "A", false));
  ASSERT_EQ(connectionList(), std::vector<std::string>{"1.Value -> 2.A"});
  // Alt-drag is the window manager's on many desktops: Ctrl does the same.
  for (Qt::KeyboardModifier modifier : {Qt::AltModifier, Qt::ControlModifier}) {
    SCOPED_TRACE(modifier);
    drag(socketPoint(source, "Value", true), socketPoint(math, "B", false), modifier);
    EXPECT_EQ(connectionList(), (std::vector<std::string>{"1.Value -> 2.A", "1.Value -> 2.B"}));
    undo();
    EXPECT_EQ(connectionList(), std::vector<std::string>{"1.Value -> 2.A"});
  }
}

// A drag from an output that has connections onto an input makes a new connection from that
// output, whatever the modifiers, and keeps those it has: one Undo takes back only the new one.
// Dropped anywhere else the press has taken the output's newest connection by its end: on another
// output it moves there, on empty canvas it goes.
TEST_F(NodeEditorTest, ADragFromAConnectedOutputOntoAnInputAddsAConnectionAndKeepsTheOthers)
{
  MVNode* shape = add("ElementShapeNode", {20, 40});
  auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {420, 0}));
  ASSERT_NE(artboard, nullptr);
  MVNode* grid = add("RepeatGridNode", {420, 420});
  MVNode* value = add("ValueNode", {20, 500});
  MVNode* math = add("ValueMathNode", {220, 700});
  const std::string layer = artboard->layers().front()->name();
  const std::string gridInput = firstInputOfType(grid, MVSocketType::Element);
  ASSERT_FALSE(gridInput.empty());
  drag(socketPoint(shape, "Graphics", true), socketPoint(artboard, layer, false));
  drag(socketPoint(value, "Value", true), socketPoint(math, "A", false));
  const std::vector<std::string> graph = connectionList();
  ASSERT_EQ(graph.size(), 2U);
  struct Case {
    const char* what;
    MVNode* from;
    std::string output;
    MVNode* to;
    std::string input;
  };
  for (const Case& c : {Case{"a shape's graphics into a grid", shape, "Graphics", grid, gridInput},
                        Case{"a value into a second input", value, "Value", math, "B"}}) {
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
          Qt::KeyboardModifiers(Qt::AltModifier)}) {
      SCOPED_TRACE(std::string(c.what) + " with modifiers " + std::to_string(modifiers.toInt()));
      drag(socketPoint(c.from, c.output, true), socketPoint(c.to, c.input, false), modifiers);
      std::vector<std::string> expected = graph;
      expected.push_back(c.from->nodeId() + "." + c.output + " -> " + c.to->nodeId() + "." + c.input);
      EXPECT_EQ(connectionList(), expected);
      EXPECT_EQ(document.undoManager()->undoActionName(), "adding connection");
      undo();
      EXPECT_EQ(connectionList(), graph);
    }
  }

  // On the way, the press has taken the output's connection by its end; over an input that can
  // take a new connection from that output the connection is back and a new one runs there.
  MVNode* other = add("ElementShapeNode", {20, 900});
  const QPointF output = socketPoint(shape, "Graphics", true);
  const std::string taken = shape->nodeId() + ".Graphics -> " + artboard->nodeId() + "." + layer;
  press(output);
  dragTo(output + QPointF(60, 200));
  EXPECT_EQ(connectionList(), (std::vector<std::string>{"? -> " + artboard->nodeId() + "." + layer, graph[1]}));
  // The rings show both: the outputs the end can move to, the inputs a new connection can join.
  const std::vector<QPointF> rings = editor->overlay()->socketHighlightTargets();
  for (const QPointF& target : {socketPoint(other, "Graphics", true), socketPoint(grid, gridInput, false)}) {
    EXPECT_NE(std::find(rings.begin(), rings.end(), target), rings.end()) << target.x() << "," << target.y();
  }
  EXPECT_EQ(std::find(rings.begin(), rings.end(), socketPoint(math, "B", false)), rings.end());
  dragTo(socketPoint(grid, gridInput, false));
  EXPECT_EQ(connectionList(), (std::vector<std::string>{taken, graph[1], shape->nodeId() + ".Graphics -> ?"}));
  const MVConnectionView* back = NodeEditorView::viewOfConnection(controller.connectionArray().front().get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->fromEndLocation(), output) << "the connection put back is drawn from its output";
  EXPECT_TRUE(editor->currentlyEditedConnection() != nullptr && editor->currentlyEditedConnection()->toSocket() == nullptr);
  // An input of another kind takes nothing from it: the end follows the pointer there.
  dragTo(socketPoint(math, "B", false));
  EXPECT_EQ(connectionList(), (std::vector<std::string>{"? -> " + artboard->nodeId() + "." + layer, graph[1]}));
  // Onto another output: the connection moves there.
  release(socketPoint(other, "Graphics", true));
  EXPECT_EQ(connectionList(), (std::vector<std::string>{other->nodeId() + ".Graphics -> " + artboard->nodeId() + "." + layer,
                                                        graph[1]}));
  EXPECT_EQ(document.undoManager()->undoActionName(), "connection change");
  undo();
  EXPECT_EQ(connectionList(), graph);
  // Onto empty canvas: the connection goes.
  drag(output, canvasPoint({300, 380}));
  EXPECT_EQ(connectionList(), std::vector<std::string>{graph[1]});
  EXPECT_EQ(document.undoManager()->undoActionName(), "remove connection");
  undo();
  EXPECT_EQ(connectionList(), graph);
}
TEST_F(NodeEditorTest, RubberBandSelectsAndShiftTogglesThenDeleteRemovesWithUndo)
{
  MVNode* a = add("ValueNode", {20, 40});
  MVNode* b = add("ValueNode", {20, 200});
  MVNode* c = add("ValueMathNode", {300, 40});
  drag(socketPoint(a, "Value", true), socketPoint(c, "A", false));
  drag(canvasPoint({0, 20}), canvasPoint({200, 150}));
  EXPECT_EQ(controller.selectedNodesArray(), std::vector<MVNode*>{a});
  drag(canvasPoint({0, 20}), canvasPoint({200, 400}), Qt::ShiftModifier);
  EXPECT_EQ(controller.selectedNodesArray(), std::vector<MVNode*>{b});  // a left, b joined

  drag(canvasPoint({0, 20}), canvasPoint({600, 400}));
  EXPECT_EQ(controller.selectedNodesArray().size(), 3U);
  step([&] { editor->setFocus(); });
  key(Qt::Key_Delete);
  EXPECT_TRUE(controller.nodeArray().empty());
  EXPECT_TRUE(connectionList().empty());
  undo();
  EXPECT_EQ(controller.nodeArray().size(), 3U);
  EXPECT_EQ(connectionList(), std::vector<std::string>{"1.Value -> 3.A"});
  for (const auto& node : controller.nodeArray()) {
    EXPECT_NE(NodeEditorView::viewOfNode(node.get()), nullptr);
  }
}

TEST_F(NodeEditorTest, DeleteWhileEditingTextDeletesNoNodes)
{
  MVNode* node = add("ValueMathNode", {20, 40});
  step([&] { controller.selectNode(node, false, false, true); });
  doubleClick(headerPoint(node) + QPointF(10, 10));
  MVNodeView* view = NodeEditorView::viewOfNode(node);
  ASSERT_NE(view->titleEditingField(), nullptr);
  step([&] { view->titleEditingField()->setFocus(); });
  // A Delete that reaches the canvas while the field is edited deletes no nodes.
  step([&] { QTest::keyClick(editor.get(), Qt::Key_Delete); });
  EXPECT_EQ(controller.nodeArray().size(), 1U);
  // Renaming is one undo step; an unchanged name is none.
  step([&] {
    view->titleEditingField()->setText("Ratio");
    QTest::keyClick(view->titleEditingField(), Qt::Key_Return);
  });
  EXPECT_EQ(node->displayName(), "Ratio");
  EXPECT_EQ(view->titleLabel()->text(), QString("Ratio"));
  undo();
  EXPECT_NE(node->displayName(), "Ratio");
}

TEST_F(NodeEditorTest, SocketsAndConnectionEndsUnderAnotherNodeCannotBeGrabbed)
{
  MVNode* source = add("ValueNode", {20, 300});
  MVNode* below = add("ValueMathNode", {20, 40});
  const QPointF input = socketPoint(below, "A", false);
  EXPECT_EQ(editor->socketAtLocation(input, 1), below->parameterNamed("A")->inputSocket());
  EXPECT_EQ(editor->socketAtLocation(input + QPointF(9.9, 0), 1), below->parameterNamed("A")->inputSocket());
  EXPECT_EQ(editor->socketAtLocation(input + QPointF(10, 0), 1), nullptr);
  EXPECT_EQ(editor->socketAtLocation(input, 2), nullptr);
  // A node dropped over it hides the socket.
  const pf::Point inputModel = editor->modelPointFromCanvas(input);
  MVNode* above = add("ValueMathNode", {-40, inputModel.y - 20});
  step([&] { controller.selectNode(above, false, false, true); });
  EXPECT_EQ(editor->socketAtLocation(input, 1), nullptr);

  // Connected, the socket's end is hidden as well: a press there takes the box on top.
  step([&] { controller.selectNode(below, false, false, true); });
  drag(socketPoint(source, "Value", true), input);
  ASSERT_EQ(connectionList(), std::vector<std::string>{"1.Value -> 2.A"});
  EXPECT_EQ(editor->connectionWithEndAtLocation(input, 1), controller.connectionArray().front().get());
  step([&] { controller.selectNode(above, false, false, true); });
  EXPECT_EQ(editor->connectionWithEndAtLocation(input, 1), nullptr);
  const pf::Point aboveOrigin = originOf(above);
  drag(input, input + QPointF(0, 100));
  EXPECT_EQ(connectionList(), std::vector<std::string>{"1.Value -> 2.A"});
  EXPECT_EQ(originOf(above).y, aboveOrigin.y + 100);
}
}  // namespace

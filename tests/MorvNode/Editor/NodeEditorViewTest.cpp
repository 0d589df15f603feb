#include "MorvNode/Editor/NodeEditorView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Editor/EditorTestSupport.h"
#include "MorvNode/Editor/MVConnectionView.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/NodeEditorBackgroundView.h"
#include "MorvNode/Editor/NodeEditorOverlayView.h"
#include "MorvNode/Inspector/HoverControlsView.h"
#include "MorvNode/Inspector/MVParameterSocketView.h"
#include "MorvNode/Inspector/MVParameterSocketViewAdapter.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Model/MVConnection.h"
#include "Shared/ODTextField/ODTextField.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Model/MVParameterValueExpression.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/UndoManager.h"
#include "Shared/FeedbackManager/AlertPresenter.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Support/PipeWatchdog.h"

namespace {

using NodeEditorTest = EditorFixture;

// The Width and Height fields of a shape's box, in that order.
std::vector<QWidget*> sizeFieldsOf(MVNode* node)
{
  const MVParameterView* row = MVParameterView::rowOf(*node->parameterNamed("Size"));
  return row != nullptr ? row->keyViews() : std::vector<QWidget*>();
}

// Counts the widgets restacked among their siblings, as an event filter on them.
struct RestackCounter : QObject {
  int moves = 0;
  bool eventFilter(QObject*, QEvent* event) override
  {
    moves += event->type() == QEvent::ZOrderChange ? 1 : 0;
    return false;
  }
};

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

TEST_F(NodeEditorTest, LayoutPassMakesViewsRowsAndSocketsForEveryNode)
{
  MVNode* shape = add("ElementShapeNode", {40, 60});
  MVNode* math = add("ValueMathNode", {-300, -120});
  for (MVNode* node : {shape, math}) {
    const MVNodeView* view = NodeEditorView::viewOfNode(node);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(editor->modelPointFromCanvas(QPointF(view->pos())), originOf(node));
    EXPECT_EQ(view->width(), static_cast<int>(node->nodeClass().nodeViewDefaultWidth));
    for (const auto& parameter : node->parameters()) {
      const MVParameterView* row = MVParameterView::rowOf(*parameter);
      // A hidden row is made when its parameter is first shown (or connected).
      EXPECT_NE(parameter->parameterView(), nullptr) << parameter->name();
      if (parameter->layoutHidden()) {
        EXPECT_EQ(row, nullptr) << parameter->name();
        continue;
      }
      ASSERT_NE(row, nullptr) << parameter->name();
      EXPECT_EQ(row->parentWidget(), view);
      EXPECT_FALSE(row->isHidden()) << parameter->name();
      EXPECT_GE(row->y(), MVNodeView::kHeaderHeight);
    }
  }
  // The node reaching into negative coordinates widens the scrollable area, the view stays.
  EXPECT_LE(editor->contentRect().left(), -300.0);
  EXPECT_LE(editor->contentRect().top(), -120.0);
  EXPECT_EQ(editor->visibleOrigin(), QPointF(0, 0));
}

// A row left out while hidden comes when the box shows it: stacked in its place among the
// others, in the tab chain, and kept (hidden) when the choice goes back.
TEST_F(NodeEditorTest, AHiddenRowIsMadeWhenItsParameterIsShown)
{
  MVNode* shape = add("ElementShapeNode", {40, 60});
  auto* type = dynamic_cast<MVParameterIndex*>(shape->parameterNamed("Type"));
  MVParameter* sides = shape->parameterNamed("Sides");
  ASSERT_NE(type, nullptr);
  ASSERT_NE(sides, nullptr);
  ASSERT_TRUE(sides->layoutHidden());
  ASSERT_EQ(MVParameterView::rowOf(*sides), nullptr);
  const MVNodeView* view = NodeEditorView::viewOfNode(shape);
  ASSERT_NE(view, nullptr);
  const int heightBefore = view->height();

  step([&] { type->setIndex(5); });  // a polygon shows its sides
  ASSERT_FALSE(sides->layoutHidden());
  const MVParameterView* row = MVParameterView::rowOf(*sides);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->parentWidget(), view);
  EXPECT_FALSE(row->isHidden());
  EXPECT_GT(view->height(), heightBefore);
  // Stacked between the shown rows around it, without overlapping them.
  const MVParameterView* above = MVParameterView::rowOf(*type);
  const MVParameterView* below = MVParameterView::rowOf(*shape->parameterNamed("Size"));
  ASSERT_NE(above, nullptr);
  ASSERT_NE(below, nullptr);
  EXPECT_GE(row->y(), above->geometry().bottom());
  EXPECT_LE(row->geometry().bottom(), below->y());
  EXPECT_LE(row->geometry().bottom(), view->height());
  // Tab goes from the sides' field on to the next field of the box.
  QWidget* field = row->firstKeyView();
  ASSERT_NE(field, nullptr);
  QWidget* next = field->nextInFocusChain();
  while (next != nullptr && next != field && next->focusPolicy() == Qt::NoFocus) {
    next = next->nextInFocusChain();
  }
  EXPECT_EQ(next, below->firstKeyView());

  step([&] { type->setIndex(1); });
  EXPECT_EQ(MVParameterView::rowOf(*sides), row) << "kept once made";
  EXPECT_TRUE(row->isHidden());
  EXPECT_EQ(view->height(), heightBefore);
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

// A pipe, a device or a folder dropped on the canvas adds nothing and says why at once; a read
// that waited on the pipe would hang the application.
TEST_F(NodeEditorTest, DroppingAnythingButARegularFileAddsNoNodeAndDoesNotWait)
{
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("morvalis-drop-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "folder.svg");
  const std::filesystem::path pipe = folder / "pipe.svg";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  testsupport::PipeWatchdog watchdog(pipe);  // lets a read that waits go, so the test ends
  const std::size_t nodes = controller.nodeArray().size();
  for (const std::filesystem::path& file : {pipe, folder / "folder.svg", std::filesystem::path("/dev/zero")}) {
    EXPECT_FALSE(editor->dropFile(file, canvasPoint({100, 100}))) << file;
    EXPECT_EQ(log.count("Error, could not read " + file.string() + ": " +
                        (file == pipe ? "a named pipe" : file == "/dev/zero" ? "a character device" : "a folder") +
                        ", not a regular file"),
              1)
        << file;
  }
  std::filesystem::remove_all(folder);
  EXPECT_FALSE(watchdog.blockedRead());
  EXPECT_EQ(controller.nodeArray().size(), nodes);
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

TEST_F(NodeEditorTest, AFieldThatTakesTheKeyboardIsScrolledIntoSight)
{
  // A shape box whose Width shows at the bottom of the editor, its Height below the edge.
  const QRect area = editor->viewport()->rect();
  MVNode* probe = add("ElementShapeNode", {20, 0});
  const std::vector<QWidget*> probeFields = sizeFieldsOf(probe);
  ASSERT_EQ(probeFields.size(), 2U);
  const int widthBottom = probeFields[0]->mapTo(editor->viewport(), QPoint(0, probeFields[0]->height())).y();
  MVNode* node = add("ElementShapeNode", {300, static_cast<double>(area.height() - 4 - widthBottom)});
  const std::vector<QWidget*> fields = sizeFieldsOf(node);
  ASSERT_EQ(fields.size(), 2U);
  const auto fieldArea = [&](const QWidget* field) {
    return QRect(field->mapTo(editor->viewport(), QPoint(0, 0)), field->size());
  };
  ASSERT_TRUE(area.contains(fieldArea(fields[0])));
  ASSERT_FALSE(area.contains(fieldArea(fields[1])));

  // The user tabs to it from the Width.
  editor->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get(), 60000));
  step([&] { fields[0]->setFocus(Qt::MouseFocusReason); });
  step([&] { QTest::keyClick(fields[0], Qt::Key_Tab); });
  ASSERT_TRUE(fields[1]->hasFocus());
  EXPECT_TRUE(area.contains(fieldArea(fields[1])));
}

TEST_F(NodeEditorTest, ASimpleMathBoxIsAsWideAsItsExpressionNeeds)
{
  MVNode* math = add("ValueMiniMathNode", {20, 40});
  MVNode* target = add("ValueMathNode", {300, 40});
  drag(socketPoint(math, "Value", true), socketPoint(target, "A", false));
  ASSERT_EQ(connectionList().size(), 1U);
  auto* expression = math->parameterNamed<MVParameterValueExpression>("Value");
  ASSERT_NE(expression, nullptr);
  const MVNodeView* view = NodeEditorView::viewOfNode(math);
  EXPECT_EQ(view->width(), 80);  // "a/2"
  // Under 5 characters 80 points, under 8 100, else the class's width; and back.
  const struct {
    const char* text;
    int width;
  } cases[] = {{"a*22", 80}, {"a*222", 100}, {"a*22222", 100}, {"a*222222", 120}, {"a*2222222222", 120},
               {"a+1", 80}, {"a*2222", 100}, {"", 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    step([&] { expression->setExpressionString(c.text); });
    EXPECT_EQ(view->width(), c.width);
    // The output socket and its connection follow the right edge.
    EXPECT_EQ(socketPoint(math, "Value", true).x(), view->x() + c.width);
    const MVConnectionView* line = NodeEditorView::viewOfConnection(controller.connectionArray().front().get());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->fromEndLocation(), socketPoint(math, "Value", true));
    for (const MVParameterView* row : view->findChildren<MVParameterView*>()) {
      EXPECT_EQ(row->width(), c.width);
    }
  }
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

TEST_F(NodeEditorTest, ConnectionsStackAboveTheHigherOfTheirNodes)
{
  MVNode* source = add("ValueNode", {20, 40});
  MVNode* math = add("ValueMathNode", {260, 40});
  drag(socketPoint(source, "Value", true), socketPoint(math, "A", false));
  const MVConnection* connection = controller.connectionArray().front().get();
  auto position = [this](const QWidget* widget) { return editor->canvas()->children().indexOf(const_cast<QWidget*>(widget)); };
  const QWidget* view = NodeEditorView::viewOfConnection(connection);
  EXPECT_EQ(position(view), position(NodeEditorView::viewOfNode(math)) + 1);
  step([&] { controller.selectNode(source, false, false, true); });  // brought to the top
  EXPECT_EQ(position(view), position(NodeEditorView::viewOfNode(source)) + 1);
  EXPECT_LT(position(view), position(editor->overlay()));
}

TEST_F(NodeEditorTest, ConnectionsIntoOneLayerStackInArrayOrderAndACanvasInOrderMovesNothing)
{
  auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {300, 40}));
  ASSERT_NE(artboard, nullptr);
  MVParameterSocket* layer = artboard->layers().front()->inputSocket();
  for (int i = 0; i < 12; ++i) {
    MVNode* shape = add("ElementShapeNode", {20.0 + 8 * i, 40.0 + 8 * i});
    step([&] { controller.addConnectionFromSocket(shape->graphicsParameterNamed("Graphics")->outputSocket(), layer); });
  }
  // The artboard at the front: every connection lies above it, a later one above an earlier one.
  step([&] { controller.selectNode(artboard, false, false, true); });
  auto position = [this](const QWidget* widget) { return editor->canvas()->children().indexOf(const_cast<QWidget*>(widget)); };
  std::vector<QWidget*> views;
  for (const auto& connection : controller.connectionArray()) {
    views.push_back(NodeEditorView::viewOfConnection(connection.get()));
    ASSERT_NE(views.back(), nullptr);
  }
  ASSERT_EQ(views.size(), 12u);
  EXPECT_EQ(position(views.front()), position(NodeEditorView::viewOfNode(artboard)) + 1);
  for (std::size_t i = 1; i < views.size(); ++i) {
    EXPECT_EQ(position(views[i]), position(views[i - 1]) + 1) << i;
  }

  // Arranging them again moves none of them.
  RestackCounter counter;
  for (QWidget* view : views) {
    view->installEventFilter(&counter);
  }
  step([&] { editor->connectionsChanged(); });
  EXPECT_EQ(counter.moves, 0);
  for (QWidget* view : views) {
    view->removeEventFilter(&counter);
  }
}

TEST_F(NodeEditorTest, ALayerFedByShapesWithAndWithoutViewsIsRestackedByFewMoves)
{
  // Shapes near (with views) and far (without) in turn, all into one layer: the connections of
  // far shapes lie above every box, and each connection above the earlier ones.
  auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {20, 40}));
  ASSERT_NE(artboard, nullptr);
  MVParameterSocket* layer = artboard->layers().front()->inputSocket();
  std::vector<MVNode*> shapes;
  step([&] {
    for (int i = 0; i < 40; ++i) {
      const pf::Point origin = i % 2 == 0 ? pf::Point(300.0 + 6 * i, 40.0 + 6 * i) : pf::Point(9000.0 + 200 * i, 40.0);
      shapes.push_back(controller.addNodeOfClass("ElementShapeNode", origin, false));
      controller.addConnectionFromSocket(shapes.back()->graphicsParameterNamed("Graphics")->outputSocket(), layer);
    }
  });
  ASSERT_NE(NodeEditorView::viewOfNode(shapes[0]), nullptr);
  ASSERT_EQ(NodeEditorView::viewOfNode(shapes[1]), nullptr);
  RestackCounter counter;
  for (QObject* child : editor->canvas()->children()) {
    child->installEventFilter(&counter);
  }
  auto position = [this](const QWidget* widget) {
    return static_cast<int>(editor->canvas()->children().indexOf(const_cast<QWidget*>(widget)));
  };
  auto expectInOrder = [&] {
    int highestBox = -1;
    for (const MVNode* node : {static_cast<const MVNode*>(artboard), static_cast<const MVNode*>(shapes[0])}) {
      highestBox = std::max(highestBox, position(NodeEditorView::viewOfNode(node)));
    }
    int previous = -1;
    for (const auto& connection : controller.connectionArray()) {
      const int at = position(NodeEditorView::viewOfConnection(connection.get()));
      EXPECT_GT(at, previous);
      previous = at;
      if (NodeEditorView::viewOfNode(connection->fromNode()) == nullptr) {
        EXPECT_GT(at, highestBox);
      }
    }
  };

  // A near shape brought to the front moves itself and its connection, not the others.
  step([&] { controller.selectNode(shapes[0], false, false, true); });
  expectInOrder();
  EXPECT_LE(counter.moves, 8);
  // Arranged again, nothing moves, pass after pass.
  counter.moves = 0;
  for (int pass = 0; pass < 3; ++pass) {
    step([&] { editor->connectionsChanged(); });
  }
  EXPECT_EQ(counter.moves, 0);
  expectInOrder();

  // A near shape deleted keeps the others' connection views where they were; brought back by
  // undo (which restores every connection of the graph), the views made anew are in order.
  counter.moves = 0;
  std::map<const MVConnection*, const MVConnectionView*> viewsBefore;
  for (const auto& connection : controller.connectionArray()) {
    viewsBefore[connection.get()] = NodeEditorView::viewOfConnection(connection.get());
  }
  step([&] {
    controller.selectNode(shapes[2], false, false, true);
    editor->setFocus();
  });
  key(Qt::Key_Delete);
  ASSERT_EQ(controller.connectionArray().size(), 39U);
  for (const auto& connection : controller.connectionArray()) {
    EXPECT_EQ(NodeEditorView::viewOfConnection(connection.get()), viewsBefore[connection.get()]);
  }
  EXPECT_LE(counter.moves, 8);
  undo();
  ASSERT_EQ(controller.connectionArray().size(), 40U);
  expectInOrder();
  EXPECT_EQ(editor->canvas()->children().back(), editor->overlay());
}

TEST_F(NodeEditorTest, BoxViewsMadeAmongOthersStackByRankAfterRestacksADeleteAndItsUndo)
{
  // Three boxes in view, and one far to the right that has no view until the canvas scrolls to
  // it; the boxes apart, so that none hides another.
  std::vector<MVNode*> near;
  for (int i = 0; i < 3; ++i) {
    near.push_back(add("ValueNode", {40.0 + 200 * i, 60.0}));
  }
  MVNode* far = add("ValueNode", {3000, 60});
  ASSERT_EQ(NodeEditorView::viewOfNode(far), nullptr);
  // The ids of the node views as the canvas stacks them, and as their ranks have them.
  auto stacked = [&] {
    std::vector<std::string> ids;
    for (const QObject* child : editor->canvas()->children()) {
      if (const auto* view = qobject_cast<const MVNodeView*>(child); view != nullptr && !view->isRemoved()) {
        ids.push_back(view->node()->nodeId());
      }
    }
    return ids;
  };
  auto ranked = [&] {
    std::vector<std::string> order = editor->stackingOrderUnlessNodeOrder();
    if (order.empty()) {
      for (const auto& node : controller.nodeArray()) {
        order.push_back(node->nodeId());
      }
    }
    std::vector<std::string> ids;
    for (const std::string& id : order) {
      if (NodeEditorView::viewOfNode(controller.nodeWithId(id)) != nullptr) {
        ids.push_back(id);
      }
    }
    return ids;
  };
  auto scrollBy = [&](double dx) {
    step([&] { editor->scrollToVisibleOrigin(editor->visibleOrigin() + QPointF(dx, 0)); });
    makePendingViews();
  };

  // The middle box deleted (its view goes) and brought back by undo, another brought to the
  // front in between.
  std::vector<std::string> ids;
  for (const MVNode* node : {near[0], near[1], near[2], far}) {
    ids.push_back(node->nodeId());
  }
  step([&] { controller.removeNodes({near[1]}); });
  EXPECT_EQ(stacked(), ranked());
  step([&] { controller.selectNode(near[2], false, false, true); });
  undo();
  // The undo may have read the graph anew: the nodes are looked up again by their ids.
  for (MVNode*& node : near) {
    node = controller.nodeWithId(ids.at(static_cast<std::size_t>(&node - near.data())));
    ASSERT_NE(node, nullptr);
  }
  far = controller.nodeWithId(ids.back());
  ASSERT_NE(far, nullptr);
  ASSERT_NE(NodeEditorView::viewOfNode(near[1]), nullptr);
  EXPECT_EQ(stacked(), ranked());

  // The far box brought to the front while it has no view, then the first near one: the far
  // box's rank lies between the other near ones' and the first's.
  step([&] { controller.selectNode(far, false, false, true); });
  step([&] { controller.selectNode(near[0], false, false, true); });
  EXPECT_EQ(stacked(), ranked());
  // Scrolled to, the far box's view is made while the near ones keep theirs: under the first.
  scrollBy(1500);
  ASSERT_NE(NodeEditorView::viewOfNode(far), nullptr);
  const std::vector<std::string> placed = stacked();
  ASSERT_EQ(placed.size(), 4U);
  EXPECT_EQ(placed[2], far->nodeId());
  EXPECT_EQ(placed[3], near[0]->nodeId());
  EXPECT_EQ(placed, ranked());

  // Scrolled away and back: the views dropped and made again, among those that stayed.
  scrollBy(-3000);
  EXPECT_EQ(NodeEditorView::viewOfNode(far), nullptr);
  scrollBy(3000);
  EXPECT_NE(NodeEditorView::viewOfNode(far), nullptr);
  EXPECT_EQ(stacked(), ranked());
  EXPECT_EQ(editor->canvas()->children().back(), editor->overlay());
}

TEST_F(NodeEditorTest, ASelectedNodeComesToTheFrontHoweverItIsSelected)
{
  // The artboard lies below the shape where their boxes overlap.
  auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {20, 40}));
  ASSERT_NE(artboard, nullptr);
  MVNode* shape = add("ElementShapeNode", {60, 80});
  const std::string layer = artboard->layers().front()->name();
  drag(socketPoint(shape, "Graphics", true), socketPoint(artboard, layer, false));
  ASSERT_EQ(connectionList().size(), 1U);
  const QWidget* line = NodeEditorView::viewOfConnection(controller.connectionArray().front().get());
  ASSERT_NE(line, nullptr);
  const QPointF overlap = canvasPoint({100, 120});
  auto position = [this](const QWidget* widget) { return editor->canvas()->children().indexOf(const_cast<QWidget*>(widget)); };
  auto inFront = [&]() -> MVNode* {
    for (const QWidget* hit = editor->canvas()->childAt(overlap.toPoint()); hit != nullptr; hit = hit->parentWidget()) {
      if (const auto* view = qobject_cast<const MVNodeView*>(hit)) {
        return view->node();
      }
    }
    return nullptr;
  };
  // The connection lies just above the higher of its two boxes, whichever that is.
  auto expectConnectionAbove = [&](MVNode* top) {
    EXPECT_EQ(position(line), position(NodeEditorView::viewOfNode(top)) + 1);
    EXPECT_LT(position(line), position(editor->overlay()));
  };
  ASSERT_EQ(inFront(), shape);

  // A click on the artboard's header.
  press(headerPoint(artboard));
  release(headerPoint(artboard));
  EXPECT_EQ(inFront(), artboard);
  expectConnectionAbove(artboard);
  // Dragged by its visible part onto the shape, it stays in front; a press there takes it again.
  drag(headerPoint(artboard), headerPoint(artboard) + QPointF(10, 10));
  EXPECT_EQ(inFront(), artboard);

  // A rubber band over a part of the shape alone.
  const QRectF shapeFrame = NodeEditorView::viewOfNode(shape)->geometry();
  drag(QPointF(shapeFrame.right() + 40, shapeFrame.bottom() - 20), QPointF(shapeFrame.right() - 5, shapeFrame.bottom() - 10));
  ASSERT_EQ(controller.selectedNodesArray(), std::vector<MVNode*>{shape});
  EXPECT_EQ(inFront(), shape);
  expectConnectionAbove(shape);

  // Select all raises every box in the graph's order: the last one ends in front.
  press(headerPoint(artboard));
  release(headerPoint(artboard));
  ASSERT_EQ(inFront(), artboard);
  step([&] { editor->selectAll(); });
  EXPECT_EQ(inFront(), shape);

  // Selected by the controller (a click in the preview, a warning): in front as well.
  step([&] { controller.selectNode(artboard, false, false, true); });
  EXPECT_EQ(inFront(), artboard);
  expectConnectionAbove(artboard);

  // An added node comes in front.
  MVNode* added = add("ValueNode", {80, 100});
  EXPECT_EQ(inFront(), added);
}

TEST_F(NodeEditorTest, ArrangePlacesByConnectionsInOneUndoGroup)
{
  MVNode* shape = add("ElementShapeNode", {0, 200});
  auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {400, 0}));
  ASSERT_NE(artboard, nullptr);
  ASSERT_FALSE(artboard->layers().empty());
  MVNode* value = add("ValueNode", {600, 600});
  const std::string layer = artboard->layers().front()->name();
  drag(socketPoint(shape, "Graphics", true), socketPoint(artboard, layer, false));
  ASSERT_EQ(connectionList().size(), 1U);
  const std::string sizeInput = "Size";
  drag(socketPoint(value, "Value", true), socketPoint(shape, sizeInput, false));
  ASSERT_EQ(connectionList().size(), 2U);
  step([&] { editor->arrangeNodeViews(); });
  const MVNodeView* shapeView = NodeEditorView::viewOfNode(shape);
  // The artboard sits right of the shape, the value left of the shape with its output level
  // with the input it feeds.
  EXPECT_GE(originOf(artboard).x, originOf(shape).x + shapeView->width() + 20);
  EXPECT_EQ(originOf(value).x, originOf(shape).x - NodeEditorView::viewOfNode(value)->width() - 20);
  EXPECT_NEAR(socketPoint(value, "Value", true).y(), socketPoint(shape, sizeInput, false).y(), 1.0);
  EXPECT_EQ(document.undoManager()->undoActionName(), "arrange nodes");
  const pf::Point arranged = originOf(value);
  step([&] { editor->arrangeNodeViews(); });  // already arranged: nothing moves
  EXPECT_EQ(originOf(value), arranged);
  undo();
  EXPECT_EQ(originOf(value), pf::Point(600, 600));
  EXPECT_EQ(originOf(artboard), pf::Point(400, 0));
}

TEST_F(NodeEditorTest, SpaceDragPansAndScrollToNodeBringsItIntoView)
{
  MVNode* far = add("ValueNode", {2000, 100});
  step([&] { editor->setFocus(); });
  step([&] { QTest::keyPress(editor.get(), Qt::Key_Space); });
  EXPECT_TRUE(editor->spaceHeld());
  const QPointF start = canvasPoint({300, 300});
  press(start);
  dragTo(start + QPointF(-100, -50));
  release(start + QPointF(-100, -50));
  step([&] { QTest::keyRelease(editor.get(), Qt::Key_Space); });
  EXPECT_FALSE(editor->spaceHeld());
  EXPECT_EQ(editor->visibleOrigin(), QPointF(100, 50));

  step([&] { editor->scrollToNode(far); });
  const QRectF visible = editor->visibleRect();
  EXPECT_TRUE(visible.contains(QRectF(QPointF(2000, 100), QSizeF(NodeEditorView::viewOfNode(far)->size()))));
  const QPointF before = editor->visibleOrigin();
  step([&] { editor->scrollToNode(far); });  // already visible: no scroll
  EXPECT_EQ(editor->visibleOrigin(), before);
}

// Only a field the user tabs to with the Tab key scrolls the editor to bring it into sight; a
// field given the keyboard by the program (the drag-edit row's), by a click, or by the toolkit
// passing it on from a field that an undo hid (with a tab reason but no key) leaves the view
// where the user put it.
TEST_F(NodeEditorTest, OnlyTabbingToAFieldOutOfSightScrollsTheEditor)
{
  editor->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get(), 60000));
  // A shape box whose Size is in sight at the bottom of the editor, its next field below it.
  MVNode* probe = add("ElementShapeNode", {20, 0});
  const std::vector<QWidget*> probeFields = sizeFieldsOf(probe);
  ASSERT_EQ(probeFields.size(), 2U);
  const int heightBottom = probeFields[1]->mapTo(editor->viewport(), QPoint(0, probeFields[1]->height())).y();
  MVNode* node = add("ElementShapeNode", {300, static_cast<double>(editor->viewport()->height() - 4 - heightBottom)});
  step([] {});
  const std::vector<QWidget*> sizeFields = sizeFieldsOf(node);
  ASSERT_EQ(sizeFields.size(), 2U);
  QWidget* start = sizeFields[1];
  // The box's next field after the Height.
  const std::vector<QWidget*> loop = NodeEditorView::viewOfNode(node)->keyLoop();
  const auto after = std::find(loop.begin(), loop.end(), start);
  ASSERT_TRUE(after != loop.end() && after + 1 != loop.end());
  QWidget* field = *(after + 1);
  auto inSight = [&](const QWidget* widget) {
    return editor->viewport()->rect().contains(QRect(widget->mapTo(editor->viewport(), QPoint(0, 0)), widget->size()));
  };
  ASSERT_TRUE(inSight(start));
  ASSERT_FALSE(inSight(field));
  for (const Qt::FocusReason reason :
       {Qt::OtherFocusReason, Qt::MouseFocusReason, Qt::TabFocusReason, Qt::BacktabFocusReason}) {
    SCOPED_TRACE(static_cast<int>(reason));
    step([&] { editor->setFocus(); });
    const QPointF before = editor->visibleOrigin();
    step([&] { field->setFocus(reason); });
    ASSERT_TRUE(field->hasFocus());
    EXPECT_EQ(editor->visibleOrigin(), before);
  }

  step([&] { start->setFocus(Qt::MouseFocusReason); });
  ASSERT_TRUE(start->hasFocus());
  step([&] { QTest::keyClick(start, Qt::Key_Tab); });
  ASSERT_TRUE(field->hasFocus()) << "the next field follows the Height in the box's loop";
  EXPECT_TRUE(inSight(field)) << "tabbed to, the field is scrolled into sight";
}

// A scroller shows exactly while the boxes reach past the visible area along its axis, after
// each add, move and delete and their undo, with no resize of the editor between.
TEST_F(NodeEditorTest, ScrollersFollowTheBoxesWithoutAResize)
{
  const auto scrollers = [this] {
    return std::pair{editor->horizontalScrollBar()->isVisible(), editor->verticalScrollBar()->isVisible()};
  };
  using Shown = std::pair<bool, bool>;
  add("ValueNode", {40, 40});
  EXPECT_EQ(scrollers(), (Shown{false, false}));
  // Its header inside the visible area, the rest of the box below it.
  const int height = editor->viewport()->height();
  MVNode* low = add("ValueMathNode", {300, height - 40.0});
  EXPECT_EQ(scrollers(), (Shown{false, true}));
  drag(headerPoint(low), headerPoint(low) - QPointF(0, 300));
  EXPECT_EQ(scrollers(), (Shown{false, false}));
  undo();
  EXPECT_EQ(scrollers(), (Shown{false, true}));
  step([&] { controller.removeNode(low); });
  EXPECT_EQ(scrollers(), (Shown{false, false}));
  undo();
  EXPECT_EQ(scrollers(), (Shown{false, true}));
  add("ValueNode", {editor->viewport()->width() + 50.0, 40});
  EXPECT_EQ(scrollers(), (Shown{true, true}));
}

// The control stands beside a field: when the scrollable area grows or the canvas scrolls, the
// field moves away and the control goes.
TEST_F(NodeEditorTest, TheScrollableAreaGrowingOrScrollingHidesTheHoverControl)
{
  HoverControlsView* controls = HoverControlsView::sharedHoverControls();
  controls->show();
  add("ValueNode", {5000, 4000});
  EXPECT_EQ(HoverControlsView::existingHoverControls(), controls);
  EXPECT_FALSE(controls->isVisible());

  controls->show();
  step([&] { editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->value() + 32); });
  EXPECT_FALSE(controls->isVisible());
}

// Switched to the dark appearance and back while open, boxes and their rows show the colours of
// the appearance now in use.
TEST_F(NodeEditorTest, BoxesAndRowsTakeTheColoursOfANewAppearance)
{
  MVNode* node = add("ElementShapeNode", {20, 40});
  const QPalette light = QApplication::palette();
  ASSERT_FALSE(MVInterfaceAssets::isDarkAppearance());
  auto colours = [&] {
    const MVNodeView* view = NodeEditorView::viewOfNode(node);
    const MVParameterView* row = MVParameterView::rowOf(*node->parameterNamed("Size"));
    return std::pair{view->titleLabel()->palette().color(QPalette::WindowText),
                     row->headerLabel()->palette().color(QPalette::WindowText)};
  };
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    step([&] { QApplication::setPalette(dark ? QPalette(QColor(45, 45, 48)) : light); });
    // The views take up the new colours on the next pass of Qt's own event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    ASSERT_EQ(MVInterfaceAssets::isDarkAppearance(), dark);
    EXPECT_EQ(colours(), std::pair(MVInterfaceAssets::color("NodeTitle", dark),
                                   MVInterfaceAssets::color("NodeParameterLabel", dark)));
  }
}

// A title too long for its box ends in an ellipsis and shows whole in a tool tip over it.
TEST_F(NodeEditorTest, ATitleCutShortShowsWholeInAToolTip)
{
  MVNode* node = add("ValueNode", {20, 40});
  const std::string longName = "A value with a name far longer than its box is wide";
  for (const std::string& name : {std::string("Ratio"), longName}) {
    SCOPED_TRACE(name);
    MVNodeView* view = NodeEditorView::viewOfNode(node);
    ASSERT_NE(view, nullptr);
    step([&] {
      node->setDisplayName(name);
      view->updateHeaderInterface();
    });
    QToolTip::hideText();
    const QRect title = view->titleLabel()->geometry();
    QHelpEvent help(QEvent::ToolTip, title.center(), view->mapToGlobal(title.center()));
    QApplication::sendEvent(view, &help);
    const bool cut = name == longName;
    EXPECT_EQ(QToolTip::isVisible() && QToolTip::text() == QString::fromStdString(name), cut);
  }
  QToolTip::hideText();
}

TEST_F(NodeEditorTest, AConnectionIsDrawnAnewWhenItsLookOrItsEndsChange)
{
  MVNode* source = add("ValueNode", {20, 40});
  MVNode* math = add("ValueMathNode", {260, 40});
  drag(socketPoint(source, "Value", true), socketPoint(math, "A", false));
  MVConnectionView* view = NodeEditorView::viewOfConnection(controller.connectionArray().front().get());
  ASSERT_NE(view, nullptr);
  const QImage plain = view->grab().toImage();
  EXPECT_EQ(view->grab().toImage(), plain);
  step([&] { view->setSelected(true); });
  EXPECT_NE(view->grab().toImage(), plain);
  step([&] { view->setSelected(false); });
  EXPECT_EQ(view->grab().toImage(), plain);
  // Moving the math node down bends the curve into a new picture.
  drag(headerPoint(math), headerPoint(math) + QPointF(0, 60));
  const QImage bent = view->grab().toImage();
  EXPECT_NE(bent.size(), plain.size());
}

// The background laid from tiles shows what drawing it whole shows: the background colour and
// the 20-point grid anchored at the editor origin, in any area (across the origin, across tiles).
TEST_F(NodeEditorTest, TheGridShowsTheSameInAnyAreaItIsPaintedIn)
{
  NodeEditorBackgroundView& canvas = *editor->canvas();
  const QPoint origin = canvasPoint(pf::Point(0, 0)).toPoint();
  for (const QRect& area : {QRect(origin + QPoint(-57, -33), QSize(300, 200)),
                            QRect(origin + QPoint(413, 171), QSize(97, 310)), QRect(origin, QSize(1, 1))}) {
    SCOPED_TRACE(area.x() - origin.x());
    const QImage painted = canvas.grab(area).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage expected(area.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&expected);
    painter.translate(-area.topLeft());
    painter.fillRect(area, canvas.backgroundColor());
    QPainterPath grid;
    for (double x : NodeEditorBackgroundView::verticalGridLines(area.x(), area.width(), origin.x())) {
      grid.moveTo(x, area.top());
      grid.lineTo(x, area.top() + area.height());
    }
    for (double y : NodeEditorBackgroundView::verticalGridLines(area.y(), area.height(), origin.y())) {
      grid.moveTo(area.left(), y);
      grid.lineTo(area.left() + area.width(), y);
    }
    painter.setPen(QPen(canvas.gridColor(), 1.0));
    painter.drawPath(grid);
    painter.end();
    EXPECT_EQ(painted, expected);
  }
}

TEST(NodeEditorGrid, LinesFallOnWholePixelsAcrossTheOrigin)
{
  EXPECT_EQ(NodeEditorBackgroundView::verticalGridLines(-30, 80), (std::vector<double>{-19.5, 0.5, 20.5, 40.5}));
}

TEST(ConnectionViewGeometry, TangentAndFrame)
{
  EXPECT_DOUBLE_EQ(MVConnectionView::tangentLength({0, 0}, {10, 0}), 5.0);
  EXPECT_DOUBLE_EQ(MVConnectionView::tangentLength({0, 0}, {0, 300}), 30.0);
  EXPECT_DOUBLE_EQ(MVConnectionView::tangentLength({0, 0}, {0, 40}), 20.0);
  EXPECT_DOUBLE_EQ(MVConnectionView::tangentLength({0, 0}, {400, 0}), 100.0);
  // Backwards: the frame still reaches 20 points out of the output and into the input.
  EXPECT_EQ(MVConnectionView::frameForEnds({100, 50}, {40, 80}), QRect(10, 40, 120, 50));
}

TEST(ConnectionViewGeometry, OnlyThePartOfALongCurveInTheAreaIsKept)
{
  QPainterPath curve(QPointF(0, 0));
  curve.cubicTo(QPointF(4000, 0), QPointF(4000, 400), QPointF(8000, 400));
  // The whole curve inside: all of it, flattened.
  const QPainterPath whole = MVConnectionView::visiblePartOfPath(curve, QRectF(-10, -10, 8020, 420));
  EXPECT_EQ(whole.boundingRect(), curve.boundingRect());
  // A window in the middle: a piece reaching at most one flattened segment beyond it.
  const QRectF window(3500, 100, 1000, 200);
  const QPainterPath part = MVConnectionView::visiblePartOfPath(curve, window);
  ASSERT_FALSE(part.isEmpty());
  EXPECT_TRUE(part.boundingRect().intersects(window));
  EXPECT_LT(part.boundingRect().width(), 2000);
  EXPECT_TRUE(part.boundingRect().contains(QPointF(4000, 200)));
  // Beside the curve: nothing.
  EXPECT_TRUE(MVConnectionView::visiblePartOfPath(curve, QRectF(0, 300, 500, 100)).isEmpty());
  // A straight vertical line has no area: its segments still meet a window.
  QPainterPath line(QPointF(10, 0));
  line.lineTo(10, 1000);
  EXPECT_FALSE(MVConnectionView::visiblePartOfPath(line, QRectF(0, 400, 20, 20)).isEmpty());
}

}  // namespace

// ---- Views only near the visible area ----

// A value node and a math node on screen, and a math node far to the right (x 5000), which has
// no view until the canvas scrolls to it.
class NodeEditorFarNodeTest : public EditorFixture {
protected:
  NodeEditorFarNodeTest()
  {
    source = add("ValueNode", {20, 40});
    near = add("ValueMathNode", {260, 40});
    far = add("ValueMathNode", {5000, 40});
  }

  MVNode* source = nullptr;
  MVNode* near = nullptr;
  MVNode* far = nullptr;
};

TEST_F(NodeEditorFarNodeTest, ABoxMadeInTheMarginBringsItsConnectionsEndsToItsSockets)
{
  // Just right of the visible area, within the margin where boxes get views ahead of a scroll.
  const QRectF area = editor->viewArea();
  const double right = editor->canvas()->mapFrom(editor->viewport(), QPoint(editor->viewport()->width(), 0)).x();
  ASSERT_GT(area.right(), right + 200);
  const pf::Point origin = editor->modelPointFromCanvas(QPointF(right + 40, area.top() + 60));
  MVNode* edge = nullptr;
  step([&] {
    edge = controller.addNodeOfClass("ValueMathNode", origin, false);
    controller.addConnectionFromSocket(source->parameterNamed("Value")->outputSockets().front().get(),
                                       edge->parameterNamed("A")->inputSockets().front().get());
  });
  makePendingViews();  // the margin's views come as the time of a pass allows
  ASSERT_NE(NodeEditorView::viewOfNode(edge), nullptr);
  const MVConnectionView* view = NodeEditorView::viewOfConnection(controller.connectionArray().back().get());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->toEndLocation(), socketPoint(edge, "A", false));
  EXPECT_EQ(view->fromEndLocation(), socketPoint(source, "Value", true));
}

TEST_F(NodeEditorFarNodeTest, ABoxWithoutAViewFollowsItsRowsBeingHiddenAndShown)
{
  ASSERT_EQ(NodeEditorView::viewOfNode(far), nullptr);
  const double height = editor->nodeFrame(far).height();
  MVParameter* row = far->parameterNamed("A");
  ASSERT_NE(row, nullptr);
  step([&] { row->setLayoutHidden(true); });
  EXPECT_LT(editor->nodeFrame(far).height(), height);
  step([&] { row->setLayoutHidden(false); });
  EXPECT_EQ(editor->nodeFrame(far).height(), height);
}

// A box without a view stands in its kind's estimated size until a box of its kind is measured,
// then in that size; once it had a view of its own, in the size that view had. Each of the three
// comes at a different time from the box's rows changing, which the box is also told of.
TEST_F(NodeEditorFarNodeTest, ABoxWithoutAViewTakesTheSizeMeasuredLaterForItsKind)
{
  MVNode* alone = add("ValueRandomNode", {5000, 600});
  ASSERT_EQ(NodeEditorView::viewOfNode(alone), nullptr);
  const QSizeF estimated = editor->nodeFrame(alone).size();
  MVNode* shown = add("ValueRandomNode", {20, 300});
  ASSERT_NE(NodeEditorView::viewOfNode(shown), nullptr);
  const QSizeF measured(NodeEditorView::viewOfNode(shown)->size());
  ASSERT_NE(measured, estimated);
  EXPECT_EQ(editor->nodeFrame(alone).size(), measured);
  EXPECT_EQ(editor->nodeFrame(alone).topLeft(), canvasPoint({5000, 600}));
  const auto firstShownRow = [](MVNode* node) {
    for (const auto& parameter : node->parameters()) {
      if (!parameter->layoutHidden()) {
        return parameter.get();
      }
    }
    return static_cast<MVParameter*>(nullptr);
  };
  ASSERT_NE(firstShownRow(shown), nullptr);
  // A row hidden on the box with a view makes it shorter there: the box without one keeps the
  // measured size of its kind as it was.
  step([&] { firstShownRow(shown)->setLayoutHidden(true); });
  step([] {});
  EXPECT_EQ(editor->nodeFrame(alone).size(), measured);

  // Its own view, scrolled to, made shorter, then let go far away: it keeps that size.
  step([&] { editor->scrollToNode(alone); });
  MVNodeView* own = NodeEditorView::viewOfNode(alone);
  ASSERT_NE(own, nullptr);
  step([&] { firstShownRow(alone)->setLayoutHidden(true); });
  const QSizeF shorter(own->size());
  ASSERT_LT(shorter.height(), measured.height());
  step([&] { editor->scrollToVisibleOrigin(QPointF(0, 0)); });
  ASSERT_EQ(NodeEditorView::viewOfNode(alone), nullptr);
  EXPECT_EQ(editor->nodeFrame(alone).size(), shorter);
}

TEST_F(NodeEditorFarNodeTest, ANodeGetsItsViewWhenScrolledIntoViewAndLosesItFarAway)
{
  EXPECT_NE(NodeEditorView::viewOfNode(near), nullptr);
  ASSERT_EQ(NodeEditorView::viewOfNode(far), nullptr);
  EXPECT_EQ(MVParameterView::rowOf(*far->parameterNamed("A")), nullptr);
  // Its box counts all the same: the scrollable area reaches it, its size is that of its kind.
  const QRectF kept = editor->nodeFrame(far);
  EXPECT_EQ(kept.topLeft(), canvasPoint({5000, 40}));
  EXPECT_EQ(kept.size(), editor->nodeFrame(near).size());
  EXPECT_GE(editor->contentRect().right(), 5000.0 + kept.width());

  step([&] { editor->scrollToNode(far); });
  const MVNodeView* view = NodeEditorView::viewOfNode(far);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(QRectF(view->geometry()), kept);
  const MVParameterView* row = MVParameterView::rowOf(*far->parameterNamed("A"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->parentWidget(), view);
  // The near nodes are out of reach now, and go; the model keeps their places.
  EXPECT_EQ(NodeEditorView::viewOfNode(source), nullptr);
  EXPECT_EQ(editor->nodeFrame(source).topLeft(), canvasPoint({20, 40}));

  step([&] { editor->scrollToVisibleOrigin(QPointF(0, 0)); });
  EXPECT_NE(NodeEditorView::viewOfNode(source), nullptr);
  EXPECT_EQ(NodeEditorView::viewOfNode(source)->pos(), canvasPoint({20, 40}).toPoint());
  EXPECT_EQ(NodeEditorView::viewOfNode(far), nullptr);
  EXPECT_EQ(far->nodeView()->frameOrigin(), pf::Point(5000, 40));
  EXPECT_EQ(far->nodeView()->frameSize(), pf::Size(kept.width(), kept.height()));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(NodeEditorFarNodeTest, SelectingAndDraggingReachNodesWithoutViews)
{
  // Select All by key, then a drag of the node on screen moves the far one alike: one step.
  step([&] { editor->setFocus(); });
  key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(far->selected());
  drag(headerPoint(near), headerPoint(near) + QPointF(30, 20));
  EXPECT_EQ(near->initialNodeViewOrigin(), pf::Point(290, 60));
  EXPECT_EQ(far->initialNodeViewOrigin(), pf::Point(5030, 60));
  EXPECT_EQ(far->nodeView()->frameOrigin(), pf::Point(5030, 60));
  EXPECT_EQ(NodeEditorView::viewOfNode(far), nullptr);
  EXPECT_EQ(document.undoManager()->undoActionName().rfind("move ", 0), 0U);
  undo();
  EXPECT_EQ(far->initialNodeViewOrigin(), pf::Point(5000, 40));
  EXPECT_EQ(far->nodeView()->frameOrigin(), pf::Point(5000, 40));
  EXPECT_EQ(near->initialNodeViewOrigin(), pf::Point(260, 40));

  // A band over part of the far box selects it; one that misses it does not.
  step([&] { editor->selectNodesInRect(QRectF(canvasPoint({5100, 0}), QSizeF(20, 50)), false); });
  EXPECT_TRUE(far->selected());
  EXPECT_FALSE(near->selected());
  step([&] { editor->selectNodesInRect(QRectF(canvasPoint({4800, 0}), QSizeF(150, 20)), false); });
  EXPECT_FALSE(far->selected());
  // Its box is hit where it lies, though it has no view.
  EXPECT_EQ(editor->nodeAtPoint(canvasPoint({5010, 50})), far);
  EXPECT_EQ(editor->nodeAtPoint(canvasPoint({4990, 50})), nullptr);
}

TEST_F(NodeEditorFarNodeTest, AConnectionToANodeWithoutAViewEndsWhereItsSocketWillBe)
{
  step([&] {
    controller.addConnectionFromSocket(source->parameterNamed("Value")->outputSockets().front().get(),
                                       far->parameterNamed("B")->inputSockets().front().get());
  });
  const MVConnection* connection = controller.connectionArray().front().get();
  ASSERT_EQ(NodeEditorView::viewOfNode(far), nullptr);
  // It crosses the visible area, so it has a view; the far end comes from the measured box of
  // the near node of the same kind.
  const MVConnectionView* view = NodeEditorView::viewOfConnection(connection);
  ASSERT_NE(view, nullptr);
  const QPointF nearB = socketPoint(near, "B", false);
  const QPointF farEnd = nearB + canvasPoint({5000, 40}) - canvasPoint({260, 40});
  EXPECT_EQ(view->fromEndLocation(), socketPoint(source, "Value", true));
  EXPECT_EQ(view->toEndLocation(), farEnd);
  // Both ends and the line are hit where they are drawn.
  EXPECT_EQ(editor->connectionWithEndAtLocation(farEnd + QPointF(3, 0), 1), connection);
  EXPECT_EQ(editor->connectionAtPoint((view->fromEndLocation() + farEnd) / 2.0), connection);
  const MVParameterSocket* hit = editor->socketAtLocation(farEnd, 1);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->parameter()->node(), far);
  EXPECT_EQ(editor->socketAtLocation(farEnd, 2), nullptr);

  step([&] { editor->scrollToNode(far); });
  ASSERT_NE(NodeEditorView::viewOfNode(far), nullptr);
  EXPECT_EQ(socketPoint(far, "B", false), farEnd);
  // Now the source end is far away: the connection view keeps it where the source's box is.
  ASSERT_EQ(NodeEditorView::viewOfNode(source), nullptr);
  view = NodeEditorView::viewOfConnection(connection);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->toEndLocation(), farEnd);
  EXPECT_EQ(view->fromEndLocation(), editor->socketCenterInCanvas(connection->fromSocket()));
  EXPECT_EQ(editor->connectionWithEndAtLocation(farEnd, 1), connection);
}

TEST_F(NodeEditorFarNodeTest, ArrangingMovesNodesWithoutViews)
{
  // The far math node feeds nothing and is fed by nothing: a value feeding it moves left of it.
  MVNode* feeder = add("ValueNode", {5400, 400});
  step([&] {
    controller.addConnectionFromSocket(feeder->parameterNamed("Value")->outputSockets().front().get(),
                                       far->parameterNamed("A")->inputSockets().front().get());
  });
  ASSERT_EQ(NodeEditorView::viewOfNode(feeder), nullptr);
  step([&] { editor->arrangeNodeViews(); });
  EXPECT_LT(feeder->initialNodeViewOrigin().x + editor->nodeFrame(feeder).width(), 5000.0);
  EXPECT_EQ(document.undoManager()->undoActionName(), "arrange nodes");
  undo();
  EXPECT_EQ(feeder->initialNodeViewOrigin(), pf::Point(5400, 400));
}

TEST_F(NodeEditorTest, ASecondEditorOnTheSameGraphBuildsTheRowsAgain)
{
  MVNode* math = add("ValueMathNode", {40, 40});
  editor.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  editor = std::make_unique<NodeEditorView>();
  editor->resize(900, 700);
  editor->setNodeController(&controller);
  editor->show();
  step([] {});
  const MVNodeView* view = NodeEditorView::viewOfNode(math);
  ASSERT_NE(view, nullptr);
  const MVParameterView* row = MVParameterView::rowOf(*math->parameterNamed("A"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->parentWidget(), view);
}

TEST_F(NodeEditorFarNodeTest, ANodeBroughtToTheFrontWithoutAViewComesInFront)
{
  MVNode* over = add("ValueNode", {5030, 60});  // added later: above the far math node
  ASSERT_EQ(NodeEditorView::viewOfNode(over), nullptr);
  const QPointF overlap = canvasPoint({5040, 70});
  EXPECT_EQ(editor->nodeAtPoint(overlap), over);
  step([&] { controller.selectNode(far, false, false, true); });
  EXPECT_EQ(editor->nodeAtPoint(overlap), far);
  step([&] { editor->scrollToNode(far); });
  ASSERT_NE(NodeEditorView::viewOfNode(over), nullptr);
  ASSERT_NE(NodeEditorView::viewOfNode(far), nullptr);
  EXPECT_EQ(editor->nodeAtPoint(overlap), far);
  press(overlap);
  release(overlap);
  EXPECT_TRUE(far->selected());
  EXPECT_FALSE(over->selected());
}

TEST_F(NodeEditorFarNodeTest, AViewTheUserWorksInStaysWhenScrolledAway)
{
  MVNodeView* view = NodeEditorView::viewOfNode(near);
  ASSERT_NE(view, nullptr);
  step([&] { view->menuRename(); });
  ASSERT_NE(view->titleEditingField(), nullptr);
  step([&] { editor->scrollToNode(far); });
  EXPECT_EQ(NodeEditorView::viewOfNode(near), view);
  EXPECT_EQ(NodeEditorView::viewOfNode(source), nullptr);
  step([&] {
    view->titleEditingField()->setText("renamed");
    view->finishRename();
  });
  EXPECT_EQ(near->displayName(), "renamed");
  // Once done, the next change of the visible area lets it go.
  step([&] { editor->scrollToVisibleOrigin(editor->visibleOrigin() + QPointF(0, 1)); });
  EXPECT_EQ(NodeEditorView::viewOfNode(near), nullptr);
  EXPECT_EQ(near->nodeView()->frameOrigin(), pf::Point(260, 40));
}

// ---- Boxes stacked at one place ----

// Three shapes at one place, each wired into the artboard's layer, as pastes stack them: only
// the frontmost has a view, and the others are taken as lying under it until it goes.
class NodeEditorStackTest : public EditorFixture {
protected:
  NodeEditorStackTest()
  {
    artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {500, 40}));
    MVParameterSocket* layer = artboard->layers().front()->inputSocket();
    step([&] {
      for (int i = 0; i < 3; ++i) {
        stack.push_back(controller.addNodeOfClass("ElementShapeNode", {60, 60}, false));
        controller.addConnectionFromSocket(stack.back()->graphicsParameterNamed("Graphics")->outputSocket(), layer);
      }
    });
  }
  MVNode* front() const { return stack.back(); }

  ArtboardNode* artboard = nullptr;
  std::vector<MVNode*> stack;  // bottom first
};

TEST_F(NodeEditorStackTest, OnlyTheFrontmostBoxOfAStackHasAViewAndTakesThePointer)
{
  ASSERT_NE(NodeEditorView::viewOfNode(front()), nullptr);
  for (MVNode* under : {stack[0], stack[1]}) {
    EXPECT_EQ(NodeEditorView::viewOfNode(under), nullptr);
    EXPECT_TRUE(editor->isHiddenUnderBox(under));
    EXPECT_EQ(editor->nodeFrame(under), editor->nodeFrame(front()));
  }
  EXPECT_FALSE(editor->isHiddenUnderBox(front()));
  // Every wire ends at the one output shown, and a wire dropped there goes to the front box.
  const QPointF output = socketPoint(front(), "Graphics", true);
  for (const auto& connection : controller.connectionArray()) {
    EXPECT_EQ(editor->connectionEnds(connection.get()).first, output);
  }
  const MVParameterSocket* hit = editor->socketAtLocation(output, 2);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->parameter()->node(), front());
  EXPECT_EQ(editor->nodeAtPoint(editor->nodeFrame(front()).center()), front());
  // A band over the place selects the whole stack.
  step([&] { editor->selectNodesInRect(editor->nodeFrame(front()).adjusted(10, 10, -10, -10), false); });
  for (MVNode* node : stack) {
    EXPECT_TRUE(node->selected());
  }
}

TEST_F(NodeEditorStackTest, TheBoxUnderComesIntoViewWhenTheFrontOneMovesOrGoesAndHidesAgain)
{
  const QRectF place = editor->nodeFrame(front());
  // Dragged away: the middle box shows where it was, at once; the bottom one stays hidden.
  step([&] { controller.selectNode(nullptr, false, false, false); });
  drag(headerPoint(front()), headerPoint(front()) + QPointF(0, 300));
  const MVNodeView* middle = NodeEditorView::viewOfNode(stack[1]);
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(QRectF(middle->geometry()), place);
  EXPECT_TRUE(middle->isVisible());
  EXPECT_EQ(NodeEditorView::viewOfNode(stack[0]), nullptr);
  // The front box's view lies above the middle one's wherever they meet.
  undo();
  EXPECT_EQ(front()->initialNodeViewOrigin(), pf::Point(60, 60));
  EXPECT_NE(NodeEditorView::viewOfNode(front()), nullptr);
  EXPECT_EQ(NodeEditorView::viewOfNode(stack[1]), nullptr);

  // Brought to the front, the bottom box takes the place of the front one.
  step([&] { controller.selectNode(stack[0], false, false, true); });
  EXPECT_NE(NodeEditorView::viewOfNode(stack[0]), nullptr);
  EXPECT_EQ(NodeEditorView::viewOfNode(front()), nullptr);
  EXPECT_EQ(editor->nodeAtPoint(place.center()), stack[0]);

  // Deleted, the front box leaves the next one in view; undone, it is in front again.
  const std::string id = stack[0]->nodeId();
  step([&] { controller.removeNodes({stack[0]}); });
  EXPECT_NE(NodeEditorView::viewOfNode(front()), nullptr);
  EXPECT_EQ(editor->nodeViewCount(), 2);  // the front shape and the artboard
  undo();
  const MVNode* back = controller.nodeWithId(id);
  ASSERT_NE(back, nullptr);
  EXPECT_NE(NodeEditorView::viewOfNode(back), nullptr);
  EXPECT_EQ(editor->nodeAtPoint(place.center()), back);
  EXPECT_EQ(editor->nodeViewCount(), 2);
}

// A box of another size at the place shows around or over the others and has a view, and a note
// hides nothing. (A box pressed keeps its view under the copies a copy-drag puts over it: see
// AltOrCtrlDragCopiesTheSelectionWithItsInnerConnections.)
TEST_F(NodeEditorStackTest, ABoxOfAnotherSizeOrANoteHidesNothing)
{
  MVNode* value = nullptr;
  step([&] {
    value = controller.addNodeOfClass("ValueNode", {60, 60}, false);
    controller.addNodeOfClass("NoteNode", {60, 60}, false);
  });
  ASSERT_NE(editor->nodeFrame(value).size(), editor->nodeFrame(front()).size());
  EXPECT_NE(NodeEditorView::viewOfNode(value), nullptr);
  EXPECT_NE(NodeEditorView::viewOfNode(front()), nullptr);
  EXPECT_EQ(NodeEditorView::viewOfNode(stack[0]), nullptr);
}

// The stacking of the node editor canvas: connections above the higher of their boxes and in
// array order into one layer, box views by rank, a selected box brought to the front.
#include "MorvNode/Editor/NodeEditorView.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Editor/EditorTestSupport.h"
#include "MorvNode/Editor/MVConnectionView.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/NodeEditorBackgroundView.h"
#include "MorvNode/Editor/NodeEditorOverlayView.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"

namespace {

using NodeEditorTest = EditorFixture;

// Counts the widgets restacked among their siblings, as an event filter on them.
struct RestackCounter : QObject {
  int moves = 0;
  bool eventFilter(QObject*, QEvent* event) override
  {
    moves += event->type() == QEvent::ZOrderChange ? 1 : 0;
    return false;
  }
};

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
TEST_F(NodeEditorTest, BoxesBroughtToTheFrontTogetherAreRestackedByTheFewMovesTheirOrderNeeds)
{
  // Boxes on a close diagonal, each partly over the one before, all with views; the canvas
  // stacks them in the graph's order.
  std::vector<MVNode*> boxes;
  step([&] {
    for (int i = 0; i < 48; ++i) {
      boxes.push_back(controller.addNodeOfClass("ValueNode", pf::Point(20.0 + 9 * i, 40.0 + 5 * i), false));
    }
  });
  makePendingViews();
  for (const MVNode* node : boxes) {
    ASSERT_NE(NodeEditorView::viewOfNode(node), nullptr);
  }
  RestackCounter counter;
  for (QObject* child : editor->canvas()->children()) {
    child->installEventFilter(&counter);
  }
  auto stackedBoxes = [&] {
    std::vector<const MVNode*> order;
    for (const QObject* child : editor->canvas()->children()) {
      if (const auto* view = qobject_cast<const MVNodeView*>(child); view != nullptr && !view->isRemoved()) {
        order.push_back(view->node());
      }
    }
    return order;
  };
  auto inGraphOrderWith = [&](std::vector<const MVNode*> last) {
    std::vector<const MVNode*> order;
    for (const MVNode* node : boxes) {
      if (std::find(last.begin(), last.end(), node) == last.end()) {
        order.push_back(node);
      }
    }
    order.insert(order.end(), last.begin(), last.end());
    return order;
  };
  struct Case {
    const char* what;
    std::function<void()> action;
    std::vector<const MVNode*> onTop;  // in front at the end, lowest first
    int maxMoves;                      // node views and their connections' views restacked
  };
  const std::vector<Case> cases = {
    {"select all, the boxes in the graph's order already", [&] { editor->selectAll(); }, {}, 0},
    {"one box in the middle selected", [&] { controller.selectNode(boxes[20], false, false, true); }, {boxes[20]}, 1},
    {"select all again: only that box goes back", [&] { editor->selectAll(); }, {}, 1},
    {"the last then the first brought forward",
     [&] {
       controller.selectNode(boxes[47], false, false, false);
       controller.selectNode(boxes[0], false, false, true);
     },
     {boxes[47], boxes[0]},
     1},
    {"select all once more", [&] { editor->selectAll(); }, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    counter.moves = 0;
    step(c.action);
    EXPECT_EQ(stackedBoxes(), inGraphOrderWith(c.onTop));
    EXPECT_LE(counter.moves, c.maxMoves);
    EXPECT_EQ(editor->canvas()->children().back(), editor->overlay());
  }
  for (QObject* child : editor->canvas()->children()) {
    child->removeEventFilter(&counter);
  }
}
}  // namespace

// The node views made only near the visible area, and boxes stacked at one place: which boxes
// have views, and how those without one still take the pointer, moves and connections.
#include "MorvNode/Editor/NodeEditorView.h"

#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Editor/EditorTestSupport.h"
#include "MorvNode/Editor/MVConnectionView.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/NodeEditorBackgroundView.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/UndoManager.h"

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

// ---- Boxes mostly hidden under others ----

// A shape 20 points off another's place, over it (as pastes at a small offset stack them): the
// box under shows a strip of itself only, and is made without its rows, at its kind's size, its
// wire still ending at its output. Uncovered by any means (the box over it moved away, deleted,
// or the box under brought to the front by a click on what shows of it), it gets its rows, which
// take clicks and typing.
class MostlyHiddenFixture : public EditorFixture {
protected:
  MostlyHiddenFixture()
  {
    artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {600, 40}));
    step([&] {  // made together, as a document opened or a paste makes them
      under = controller.addNodeOfClass("ElementShapeNode", {100, 100}, false);
      over = controller.addNodeOfClass("ElementShapeNode", {120, 120}, false);
      controller.addConnectionFromSocket(under->graphicsParameterNamed("Graphics")->outputSocket(),
                                         artboard->layers().front()->inputSocket());
    });
    makePendingViews();
  }

  ArtboardNode* artboard = nullptr;
  MVNode* under = nullptr;
  MVNode* over = nullptr;
};

class NodeEditorMostlyHiddenTest : public MostlyHiddenFixture, public testing::WithParamInterface<const char*> {};

TEST_P(NodeEditorMostlyHiddenTest, GetsItsRowsWhenUncoveredAndTheyTakeTyping)
{
  const std::string how = GetParam();
  MVNodeView* view = NodeEditorView::viewOfNode(under);
  ASSERT_NE(view, nullptr);
  const MVNodeView* front = NodeEditorView::viewOfNode(over);
  ASSERT_NE(front, nullptr);
  EXPECT_TRUE(view->hasDeferredRows());
  EXPECT_FALSE(front->hasDeferredRows());
  auto* size = dynamic_cast<MVParameterValue2D*>(under->parameterNamed("Size"));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(MVParameterView::rowOf(*size), nullptr);
  EXPECT_EQ(view->size(), front->size());
  const MVConnection* wire = controller.connectionArray().front().get();
  const QPointF output = editor->connectionEnds(wire).first;
  EXPECT_EQ(output, socketPoint(over, "Graphics", true) - QPointF(20, 20));

  if (how == "moved away") {
    drag(headerPoint(over), headerPoint(over) + QPointF(0, 600));
  } else if (how == "deleted") {
    press(headerPoint(over));
    release(headerPoint(over));
    key(Qt::Key_Delete);
  } else {
    press(headerPoint(under));
    release(headerPoint(under));
  }
  makePendingViews();
  ASSERT_EQ(NodeEditorView::viewOfNode(under), view);
  EXPECT_FALSE(view->hasDeferredRows());
  const MVParameterView* row = MVParameterView::rowOf(*size);
  ASSERT_NE(row, nullptr);
  ASSERT_GE(row->keyViews().size(), 2U);
  EXPECT_EQ(editor->connectionEnds(wire).first, output);  // its measured output, where the kept one was

  editor->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get(), 60000));
  QWidget* width = row->keyViews().front();
  // What the canvas shows at the field's middle is the field, and a click there gives it the keys.
  const QPoint middle = width->mapTo(editor->canvas(), width->rect().center());
  QWidget* shown = editor->canvas()->childAt(middle);
  ASSERT_TRUE(shown == width || width->isAncestorOf(shown));
  step([&] { QTest::mouseClick(shown, Qt::LeftButton, {}, shown->mapFrom(editor->canvas(), middle)); });
  QWidget* focus = QApplication::focusWidget();
  ASSERT_TRUE(focus != nullptr && (focus == width || width->isAncestorOf(focus)));
  step([&] {
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focus, "77");
    QTest::keyClick(focus, Qt::Key_Return);
  });
  EXPECT_EQ(size->valueX(), 77.0);
}

INSTANTIATE_TEST_SUITE_P(Uncovered, NodeEditorMostlyHiddenTest,
                         testing::Values("moved away", "deleted", "brought to the front"));

// A note under a box is made whole however little of it shows: its text is its look.
using NodeEditorNoteUnderABoxTest = EditorFixture;

TEST_F(NodeEditorNoteUnderABoxTest, IsMadeWithItsText)
{
  MVNode* note = nullptr;
  step([&] {
    note = controller.addNodeOfClass("NoteNode", {100, 100}, false);
    controller.addNodeOfClass("ElementShapeNode", {110, 110}, false);
  });
  makePendingViews();
  const MVNodeView* view = NodeEditorView::viewOfNode(note);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->hasDeferredRows());
}

// The box under draws its header itself: no header widgets, until the pointer comes over it and
// gives it them, and the widgets show the same pixels (a name cut short, the icon, the switch and
// the menu button), its rows still waiting.
using NodeEditorDrawnHeaderTest = MostlyHiddenFixture;

namespace {

QImage headerPicture(MVNodeView& view)
{
  return view.grab(QRect(0, 0, view.width(), MVNodeView::kHeaderHeight)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Where two pictures of one size differ: "" when nowhere, else the count and the first pixel.
std::string differences(const QImage& a, const QImage& b)
{
  if (a.size() != b.size()) {
    return "sizes differ";
  }
  int count = 0;
  std::string first;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0) {
        first = std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  return count == 0 ? std::string() : std::to_string(count) + " pixels, first at " + first;
}

}  // namespace

TEST_F(NodeEditorDrawnHeaderTest, LooksAsItsWidgetsUntilThePointerBringsThem)
{
  MVNodeView* view = NodeEditorView::viewOfNode(under);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->hasDeferredRows());
  step([&] { under->setDisplayName("A name far longer than the header can show whole"); });
  EXPECT_FALSE(view->hasHeaderWidgets());
  EXPECT_EQ(view->titleLabel(), nullptr);
  EXPECT_EQ(view->enabledButton(), nullptr);
  const QImage drawn = headerPicture(*view);
  QEnterEvent enter(QPointF(40, 8), view->mapTo(view->window(), QPointF(40, 8)), view->mapToGlobal(QPointF(40, 8)));
  QApplication::sendEvent(view, &enter);
  ASSERT_TRUE(view->hasHeaderWidgets());
  ASSERT_NE(view->enabledButton(), nullptr);
  EXPECT_TRUE(view->enabledButton()->isVisibleTo(view));
  EXPECT_TRUE(view->titleLabel()->isVisibleTo(view));
  EXPECT_TRUE(view->hasDeferredRows());
  EXPECT_EQ(differences(headerPicture(*view), drawn), "");
}

// A click where the drawn switch is disables the node as the switch does (one undo step), without
// selecting it or bringing it to the front; a click again enables it.
TEST_F(NodeEditorDrawnHeaderTest, AClickOnTheDrawnSwitchIsTheSwitchs)
{
  MVNodeView* view = NodeEditorView::viewOfNode(under);
  ASSERT_NE(view, nullptr);
  ASSERT_FALSE(view->hasHeaderWidgets());
  const QPoint onSwitch(view->width() - 30, 9);  // where the switch lies, in the strip that shows
  const QPointF point = QPointF(view->pos() + onSwitch);
  ASSERT_EQ(editor->canvas()->childAt(point.toPoint()), view);
  step([&] {
    press(point);
    release(point);
  });
  EXPECT_FALSE(under->enabled());
  EXPECT_FALSE(under->selected());
  ASSERT_NE(view->enabledButton(), nullptr);
  EXPECT_FALSE(view->enabledButton()->isChecked());
  EXPECT_FALSE(document.undoManager()->undoActionName().empty());
  undo();
  EXPECT_TRUE(under->enabled());
}

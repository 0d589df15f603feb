#include "MorvNode/Editor/NodeEditorConnectionLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Editor/EditorTestSupport.h"
#include "MorvNode/Editor/MVConnectionView.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/NodeEditorBackgroundView.h"
#include "MorvNode/Editor/NodeEditorView.h"
#include "MorvNode/Editor/NodeEditorOverlayView.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"

namespace {

// Curves drawn by the canvas in one pass look as the views stacked among the boxes would.
class ConnectionLayerTest : public EditorFixture {
protected:
  // The complete picture: one paint draws the curves anew only for as long as its budget
  // allows (a loaded machine may leave part of them to the paints that follow).
  QImage paint() const
  {
    QImage image(editor->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (int paints = 0; paints == 0 || (editor->connectionLayer().hasPendingArea() && paints < 100); ++paints) {
      image.fill(Qt::transparent);
      editor->viewport()->render(&image);
    }
    return image;
  }
  // Paints until the picture is complete; answers the curves stroked on the way.
  int strokesUntilComplete(QImage& image) const
  {
    int strokes = 0;
    for (int paints = 0; paints == 0 || (editor->connectionLayer().hasPendingArea() && paints < 500); ++paints) {
      image = QImage(editor->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      editor->viewport()->render(&image);
      strokes += editor->connectionLayer().lastStrokeCount();
    }
    return strokes;
  }
  // The curves alone, as the canvas's layer shows them in the visible area, after one paint.
  QImage curvesPicture() const
  {
    const QRect visible(editor->canvas()->mapFrom(editor->viewport(), QPoint()), editor->viewport()->size());
    QImage image(visible.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    editor->overlay()->render(&image, QPoint(), QRegion(visible));
    return image;
  }
  // The curves as painted in parts until complete are those the layer paints whole at once.
  void expectSamePictureAsDrawnWhole(QImage& image) const
  {
    strokesUntilComplete(image);
    const QImage shown = curvesPicture();
    editor->connectionLayer().invalidate();
    strokesUntilComplete(image);
    EXPECT_TRUE(samePicture(shown, curvesPicture()));
  }
  // The curves alone at `ratio` device pixels per point, complete; answers the curves stroked
  // on the way in `strokes`.
  QImage curvesAt(double ratio, int& strokes) const
  {
    const QRect visible(editor->canvas()->mapFrom(editor->viewport(), QPoint()), editor->viewport()->size());
    QImage image(visible.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    strokes = 0;
    for (int paints = 0; paints == 0 || (editor->connectionLayer().hasPendingArea() && paints < 500); ++paints) {
      image.fill(Qt::transparent);
      editor->overlay()->render(&image, QPoint(), QRegion(visible));
      strokes += editor->connectionLayer().lastStrokeCount();
    }
    return image;
  }
  // The pixels in which two pictures of one size differ, and the most a channel differs by.
  static std::pair<int, int> differences(const QImage& a, const QImage& b)
  {
    int pixels = 0;
    int most = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
      const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
      const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
      for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
        const int by = std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                 std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
        pixels += by > 0 ? 1 : 0;
        most = std::max(most, by);
      }
    }
    return {pixels, most};
  }
  // The course of each connection's curve, flattened (canvas coordinates).
  std::map<const MVConnection*, QPolygonF> curveCourses() const
  {
    std::map<const MVConnection*, QPolygonF> courses;
    for (const auto& connection : controller.connectionArray()) {
      if (const MVConnectionView* view = NodeEditorView::viewOfConnection(connection.get())) {
        const QList<QPolygonF> polygons = view->curve().toSubpathPolygons();
        courses[connection.get()] = polygons.isEmpty() ? QPolygonF() : polygons.front();
      }
    }
    return courses;
  }
  // The colour painted at a canvas point.
  QColor pixelAt(const QImage& image, QPointF canvasPoint) const
  {
    const QPoint at = editor->canvas()->mapTo(editor->viewport(), canvasPoint.toPoint());
    return image.pixelColor(at);
  }
  // Whether two pictures of the canvas show the same: drawn anew in parts, a curve's
  // antialiased edge may come out a rounding step apart from one drawn whole, never more.
  static bool samePicture(const QImage& a, const QImage& b)
  {
    if (a.size() != b.size()) {
      return false;
    }
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y);
        const QRgb q = b.pixel(x, y);
        if (std::abs(qRed(p) - qRed(q)) > 16 || std::abs(qGreen(p) - qGreen(q)) > 16 ||
            std::abs(qBlue(p) - qBlue(q)) > 16 || std::abs(qAlpha(p) - qAlpha(q)) > 16) {
          return false;
        }
      }
    }
    return true;
  }
  static bool near(const QColor& a, const QColor& b)
  {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
  }
  // Connects a shape far left to the artboard far right: a long curve in the colour of
  // elements, which no box has.
  MVConnectionView* connectFar()
  {
    source = add("ElementShapeNode", {20, 40});
    auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {640, 40}));
    target = artboard;
    step([&] {
      controller.addConnectionFromSocket(source->graphicsParameterNamed("Graphics")->outputSocket(),
                                         artboard->layers().front()->inputSocket());
    });
    return NodeEditorView::viewOfConnection(controller.connectionArray().front().get());
  }

  // An artboard at the left and 60 shapes in rows to its right, each wired into its layer.
  std::vector<MVNode*> shapesWiredToAnArtboard()
  {
    auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {20, 20}));
    std::vector<MVNode*> shapes;
    if (artboard == nullptr) {
      return shapes;
    }
    MVParameterSocket* input = artboard->layers().front()->inputSocket();
    step([&] {
      for (int i = 0; i < 60; ++i) {
        MVNode* shape = controller.addNodeOfClass("ElementShapeNode", pf::Point(300.0 + (i % 6) * 160.0, 20.0 + (i / 6) * 90.0), false);
        controller.addConnectionFromSocket(shape->graphicsParameterNamed("Graphics")->outputSocket(), input);
        shapes.push_back(shape);
      }
    });
    return shapes;
  }

  MVNode* source = nullptr;
  MVNode* target = nullptr;
};

TEST_F(ConnectionLayerTest, ACurvePassesUnderABoxStackedAboveItAndOverItOnceItsNodeComesToTheFront)
{
  MVConnectionView* view = connectFar();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isHidden());  // drawn by the canvas, where the canvas stacks it
  const QPointF middle = view->curve().pointAtPercent(0.5);
  const QColor curveFill = view->colors().first;
  EXPECT_TRUE(near(pixelAt(paint(), middle), curveFill));

  // A box made later stands above the curve and hides it.
  MVNode* blocker = add("ValueNode", editor->modelPointFromCanvas(middle - QPointF(40, 30)));
  const MVNodeView* blockerView = NodeEditorView::viewOfNode(blocker);
  ASSERT_NE(blockerView, nullptr);
  ASSERT_TRUE(QRectF(blockerView->geometry()).contains(middle));
  EXPECT_FALSE(near(pixelAt(paint(), middle), curveFill));

  // Selected, the source comes to the front and its curve with it, over the box.
  step([&] { controller.selectNode(source, false, false, true); });
  EXPECT_TRUE(near(pixelAt(paint(), middle), view->colors().first));
}

TEST_F(ConnectionLayerTest, OnlyWhatChangedIsStrokedAgain)
{
  MVConnectionView* view = connectFar();
  ASSERT_NE(view, nullptr);
  const QPointF middle = view->curve().pointAtPercent(0.5);
  paint();
  const QImage unchanged = paint();
  EXPECT_EQ(editor->connectionLayer().lastStrokeCount(), 0);

  step([&] { view->setHoverHighlight(true); });
  const QImage highlighted = paint();
  EXPECT_GT(editor->connectionLayer().lastStrokeCount(), 0);
  EXPECT_TRUE(near(pixelAt(highlighted, middle), view->colors().first));
  EXPECT_FALSE(near(pixelAt(unchanged, middle), view->colors().first));

  // Moving the target away takes the curve along: nothing is left where it was.
  const QPointF before = view->toEndLocation();
  drag(headerPoint(target), headerPoint(target) + QPointF(0, 360));
  const QImage moved = paint();
  EXPECT_NE(view->toEndLocation(), before);
  EXPECT_FALSE(near(pixelAt(moved, before - QPointF(20, 0)), view->colors().first));
  EXPECT_TRUE(near(pixelAt(moved, view->curve().pointAtPercent(0.5)), view->colors().first));
}

TEST_F(ConnectionLayerTest, ManyLongCurvesAreDrawnOverSeveralPaintsAndEndComplete)
{
  // Shapes far and wide, all wired into the artboard in the visible area.
  auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {20, 20}));
  ASSERT_NE(artboard, nullptr);
  MVParameterSocket* input = artboard->layers().front()->inputSocket();
  step([&] {
    for (int i = 0; i < 300; ++i) {
      MVNode* shape = controller.addNodeOfClass("ElementShapeNode", pf::Point(400.0 + (i % 30) * 220.0, 20.0 + (i / 30) * 160.0), false);
      controller.addConnectionFromSocket(shape->graphicsParameterNamed("Graphics")->outputSocket(), input);
    }
  });
  editor->connectionLayer().invalidate();
  int paints = 0;
  QImage image;
  do {
    image = paint();
    ++paints;
  } while (editor->connectionLayer().hasPendingArea() && paints < 500);
  EXPECT_FALSE(editor->connectionLayer().hasPendingArea());
  // Each curve shows at its input end, just left of the socket.
  const MVConnectionView* last = NodeEditorView::viewOfConnection(controller.connectionArray().back().get());
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(near(pixelAt(image, last->curve().pointAtPercent(0.98)), last->colors().first));
  // Painted again, nothing changed: nothing is stroked.
  paint();
  EXPECT_EQ(editor->connectionLayer().lastStrokeCount(), 0);
}

TEST_F(ConnectionLayerTest, ANodeBroughtToTheFrontIsDrawnAnewOnlyWhereItAndItsCurvesShow)
{
  // Shapes in rows, each wired to the artboard at the left: a selected node comes to the front
  // with its curve, and the other curves keep their order among the boxes.
  const std::vector<MVNode*> shapes = shapesWiredToAnArtboard();
  ASSERT_EQ(shapes.size(), 60U);
  // Each paint draws all it has to: the strokes counted do not depend on how many fit in the
  // time of a paint on this machine.
  editor->connectionLayer().setPaintBudget(3600.0);
  // Its curve lies among the others: those above it get a picture of their own.
  editor->connectionLayer().setFewestCurvesAbove(0);
  QImage image;
  strokesUntilComplete(image);

  step([&] { controller.selectNode(shapes[7], false, false, true); });
  const int restackStrokes = strokesUntilComplete(image);
  editor->connectionLayer().invalidate();
  QImage fresh;
  const int allStrokes = strokesUntilComplete(fresh);
  EXPECT_TRUE(samePicture(image, fresh));  // the same picture as one drawn anew
  EXPECT_GT(restackStrokes, 0);
  EXPECT_LT(restackStrokes * 3, allStrokes);
}

TEST_F(ConnectionLayerTest, ABoxBroughtToTheFrontChangesThePictureOnlyWhereItPassesACurve)
{
  // A box made first lies below the curve made after it. Brought to the front, it passes that
  // curve: where the curve does not cross it, nothing is drawn anew, although the curve passes
  // through the same tile; where the curve crosses it, the box now hides the curve.
  MVNode* apart = add("ValueNode", {300, 20});
  MVConnectionView* view = connectFar();
  ASSERT_NE(view, nullptr);
  const QRect apartFrame = NodeEditorView::viewOfNode(apart)->geometry();
  const QPolygonF curve = view->curve().toFillPolygon();
  ASSERT_FALSE(curve.boundingRect().intersects(QRectF(apartFrame).adjusted(-10, -10, 10, 10)));
  const auto tileOf = [](QPointF p) {
    return QPoint(static_cast<int>(p.x()) / NodeEditorConnectionLayer::kTileSide,
                  static_cast<int>(p.y()) / NodeEditorConnectionLayer::kTileSide);
  };
  ASSERT_EQ(tileOf(apartFrame.center()), tileOf(view->curve().pointAtPercent(0.5)));
  QImage image;
  strokesUntilComplete(image);

  step([&] { controller.selectNode(apart, false, false, true); });
  EXPECT_EQ(strokesUntilComplete(image), 0);

  const QPointF middle = view->curve().pointAtPercent(0.5);
  MVNode* across = add("ValueNode", editor->modelPointFromCanvas(middle - QPointF(40, 30)));
  step([&] { controller.selectNode(source, false, false, true); });  // the curve over the box
  strokesUntilComplete(image);
  EXPECT_TRUE(near(pixelAt(image, middle), view->colors().first));
  step([&] { controller.selectNode(across, false, false, true); });  // the box over the curve
  EXPECT_GT(strokesUntilComplete(image), 0);
  EXPECT_FALSE(near(pixelAt(image, middle), view->colors().first));
  editor->connectionLayer().invalidate();
  QImage fresh;
  strokesUntilComplete(fresh);
  EXPECT_TRUE(samePicture(image, fresh));
}

TEST_F(ConnectionLayerTest, CurvesMadeAnewByAnUndoAreDrawnAnewOnlyWhereTheGraphChanged)
{
  // Beside the shapes, a value wired into a Math node in a corner. Undoing the Math node's
  // deletion restores every connection of the graph, each with a new view: those that look as
  // before take their places in the picture, and only the corner is drawn anew.
  ASSERT_EQ(shapesWiredToAnArtboard().size(), 60U);
  MVNode* value = add("ValueNode", {500, 560});
  MVNode* math = add("ValueMathNode", {700, 560});
  step([&] {
    controller.addConnectionFromSocket(value->parameterNamed("Value")->outputSocket(),
                                       math->parameterNamed("A")->inputSocket());
  });
  ASSERT_EQ(controller.connectionArray().size(), 61U);
  // The views of the margin all made first: a box's view made during the undo restacks the
  // curves of its node with it, and those of the input they share, a change of the picture
  // where they cross other boxes.
  makePendingViews();
  QImage image;
  strokesUntilComplete(image);
  step([&] {
    controller.selectNode(math, false, false, true);
    editor->setFocus();
  });
  key(Qt::Key_Delete);
  ASSERT_EQ(controller.connectionArray().size(), 60U);
  makePendingViews();
  // Each paint draws all it has to: the strokes counted do not depend on how many fit in the
  // time of a paint on this machine.
  editor->connectionLayer().setPaintBudget(3600.0);
  strokesUntilComplete(image);
  const MVConnectionView* before = NodeEditorView::viewOfConnection(controller.connectionArray().front().get());

  undo();
  ASSERT_EQ(controller.connectionArray().size(), 61U);
  ASSERT_NE(NodeEditorView::viewOfConnection(controller.connectionArray().front().get()), before);  // made anew
  const int undoStrokes = strokesUntilComplete(image);
  editor->connectionLayer().invalidate();
  QImage fresh;
  const int allStrokes = strokesUntilComplete(fresh);
  EXPECT_TRUE(samePicture(image, fresh));
  EXPECT_LT(undoStrokes * 3, allStrokes);
}

TEST_F(ConnectionLayerTest, TheCurveUnderThePointerIsDrawnOverThePictureExceptUnderBoxesAboveIt)
{
  MVConnectionView* view = connectFar();
  ASSERT_NE(view, nullptr);
  const QPointF middle = view->curve().pointAtPercent(0.5);
  const QPointF open = view->curve().pointAtPercent(0.25);
  // A box above the middle of the curve, and many curves crossing it into the same layer.
  MVNode* blocker = add("ValueNode", editor->modelPointFromCanvas(middle - QPointF(40, 30)));
  ASSERT_FALSE(QRectF(NodeEditorView::viewOfNode(blocker)->geometry()).contains(open));
  auto* artboard = dynamic_cast<ArtboardNode*>(target);
  ASSERT_NE(artboard, nullptr);
  step([&] {
    for (int i = 0; i < 40; ++i) {
      MVNode* shape = controller.addNodeOfClass("ElementShapeNode", pf::Point(20.0 + 8 * i, 300.0 + 6 * i), false);
      controller.addConnectionFromSocket(shape->graphicsParameterNamed("Graphics")->outputSocket(),
                                         artboard->layers().front()->inputSocket());
    }
  });
  QImage image;
  strokesUntilComplete(image);
  const QColor usual = pixelAt(image, open);

  step([&] { view->setHoverHighlight(true); });
  EXPECT_EQ(strokesUntilComplete(image), 1);  // the curve under the pointer alone
  const QColor highlighted = pixelAt(image, open);
  EXPECT_TRUE(near(highlighted, view->colors().first));
  EXPECT_FALSE(near(highlighted, usual));
  EXPECT_FALSE(near(pixelAt(image, middle), view->colors().first));  // the box above hides it

  step([&] { view->setHoverHighlight(false); });
  EXPECT_EQ(strokesUntilComplete(image), 0);
  EXPECT_TRUE(near(pixelAt(image, open), usual));
}

// Copies of a box stacked on one place (as pastes stack them), each wired into the artboard's
// layer, run one course: the layer strokes that course once, however many copies there are, and
// shows what one curve shows. A scroll by a wheel notch strokes them once too.
TEST_F(ConnectionLayerTest, CopiesStackedOnOnePlaceAreStrokedOnceWhereTheyRunOneCourse)
{
  auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {20, 20}));
  ASSERT_NE(artboard, nullptr);
  MVParameterSocket* input = artboard->layers().front()->inputSocket();
  QImage one;
  int strokesOfOne = 0;
  int copies = 0;
  for (const int wanted : {1, 8, 60}) {
    SCOPED_TRACE(wanted);
    step([&] {
      for (; copies < wanted; ++copies) {
        MVNode* shape = controller.addNodeOfClass("ElementShapeNode", pf::Point(500.0, 300.0), false);
        controller.addConnectionFromSocket(shape->graphicsParameterNamed("Graphics")->outputSocket(), input);
      }
    });
    makePendingViews();
    editor->connectionLayer().invalidate();
    QImage image;
    const int strokes = strokesUntilComplete(image);
    if (wanted == 1) {
      one = curvesPicture();
      strokesOfOne = strokes;
      ASSERT_GT(strokesOfOne, 0);
      continue;
    }
    EXPECT_EQ(strokes, strokesOfOne);
    const auto [pixels, most] = differences(curvesPicture(), one);
    EXPECT_EQ(pixels, 0) << "by up to " << most;
  }
  // Scrolled by a wheel notch's 60 points up, then back: the strip that comes into sight strokes
  // the course once.
  for (const double by : {-60.0, 60.0}) {
    step([&] { editor->scrollToVisibleOrigin(editor->visibleOrigin() + QPointF(0.0, by)); });
    QImage image;
    EXPECT_LE(strokesUntilComplete(image), strokesOfOne);
  }
}

// One box moved among many curves that converge on the artboard, and the move undone: the
// curves are drawn anew only around the box's former and present frames and the courses its
// curve took, only its own curve is stroked again, and no paint on the way shows a hole, a place
// where the pictures before and after the undo both show a curve and the paint shows neither.
TEST_F(ConnectionLayerTest, AnUndoAmongManyCurvesDrawsAnewOnlyWhereTheBoxAndItsCurveWereAndLeavesNoHoles)
{
  const std::vector<MVNode*> shapes = shapesWiredToAnArtboard();
  ASSERT_EQ(shapes.size(), 60U);
  MVNode* moved = shapes[6];  // next to the artboard, where the other curves pass
  // The views of the margin all made first: none comes during the undo.
  makePendingViews();
  // (Here a few dozen curves lie above the moved one, where thousands make their picture pay.)
  editor->connectionLayer().setFewestCurvesAbove(0);
  QImage image;
  strokesUntilComplete(image);
  const QRect frame = NodeEditorView::viewOfNode(moved)->geometry();
  const std::map<const MVConnection*, QPolygonF> courses = curveCourses();
  step([&] {
    controller.selectNode(moved, false, false, true);
    editor->prepareMoveOfSelectedNodes();
    editor->moveSelectedNodesToOffset(60.0, 70.0);
    editor->endMoveOfSelectedNodes();
  });
  strokesUntilComplete(image);
  const QImage before = curvesPicture();
  const QRect movedFrame = NodeEditorView::viewOfNode(moved)->geometry();
  ASSERT_NE(movedFrame, frame);
  const std::map<const MVConnection*, QPolygonF> movedCourses = curveCourses();

  // What the undo changes: the places the box and the curves that moved took, before and after,
  // with the reach of their pens, to the grain of the changed area.
  const int slack = 8 + NodeEditorConnectionLayer::kChangeCell;
  QRegion changed = QRegion(movedFrame.adjusted(-slack, -slack, slack, slack)) +
                    QRegion(frame.adjusted(-slack, -slack, slack, slack));
  for (const auto& [connection, course] : courses) {
    const QPolygonF& was = movedCourses.at(connection);
    if (was == course) {
      continue;
    }
    for (const QPolygonF* line : {&was, &course}) {
      for (qsizetype i = 1; i < line->size(); ++i) {
        changed += QRectF((*line)[i - 1], (*line)[i]).normalized().toAlignedRect().adjusted(-slack, -slack, slack, slack);
      }
    }
  }

  // The picture after the undo, complete; then the same undo again, each paint drawing one item.
  undo();
  const int undoStrokes = strokesUntilComplete(image);
  const QImage after = curvesPicture();
  ASSERT_EQ(NodeEditorView::viewOfNode(moved)->geometry(), frame);
  redo();
  strokesUntilComplete(image);
  ASSERT_TRUE(samePicture(curvesPicture(), before));
  undo();
  NodeEditorConnectionLayer& layer = editor->connectionLayer();
  layer.setPaintBudget(0.0);
  // Holes can only come where the picture is drawn anew: looked for around what changed.
  const QRect visible(editor->canvas()->mapFrom(editor->viewport(), QPoint()), editor->viewport()->size());
  const QRect looked = (changed.boundingRect().adjusted(-NodeEditorConnectionLayer::kTileSide, -NodeEditorConnectionLayer::kTileSide,
                                                       NodeEditorConnectionLayer::kTileSide, NodeEditorConnectionLayer::kTileSide) &
                        visible)
                         .translated(-visible.topLeft());
  const auto same = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 16 && std::abs(qGreen(a) - qGreen(b)) <= 16 &&
           std::abs(qBlue(a) - qBlue(b)) <= 16 && std::abs(qAlpha(a) - qAlpha(b)) <= 16;
  };
  QRegion drawn;
  int paints = 0;
  int holes = 0;
  int mostStrokes = 0;  // by one paint
  do {
    const QImage shown = curvesPicture();
    drawn += layer.lastDrawnArea();
    mostStrokes = std::max(mostStrokes, layer.lastStrokeCount());
    ++paints;
    for (int y = looked.top(); y <= looked.bottom(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
      const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
      const auto* is = reinterpret_cast<const QRgb*>(after.constScanLine(y));
      for (int x = looked.left(); x <= looked.right(); ++x) {
        holes += same(row[x], was[x]) || same(row[x], is[x]) ? 0 : 1;
      }
    }
  } while (layer.hasPendingArea() && paints < 2000);
  layer.setPaintBudget(NodeEditorConnectionLayer::kPaintBudget);
  EXPECT_EQ(holes, 0) << "pixels in neither picture over " << paints << " paints";
  // The box is still selected, in front with its curve: that curve alone is stroked again,
  // between the pictures of the curves below and of those above it, a part at a time.
  ASSERT_TRUE(moved->selected());
  EXPECT_EQ(mostStrokes, 1);
  EXPECT_GT(paints, 2);  // the undo's drawing was spread over paints
  EXPECT_TRUE(samePicture(curvesPicture(), after));
  // Drawn anew near what changed, not the whole tiles it touches (the canvas may restack a
  // view or two on the way, which changes the picture where they overlap what they passed).
  const auto areaOf = [](const QRegion& region) {
    long points = 0;
    for (const QRect& rect : region) {
      points += static_cast<long>(rect.width()) * rect.height();
    }
    return points;
  };
  const int side = NodeEditorConnectionLayer::kTileSide;
  QRegion tiles;
  for (const QRect& rect : changed) {
    const QPoint first(static_cast<int>(std::floor(rect.left() / double(side))), static_cast<int>(std::floor(rect.top() / double(side))));
    const QPoint last(static_cast<int>(std::floor(rect.right() / double(side))), static_cast<int>(std::floor(rect.bottom() / double(side))));
    tiles += QRect(first * side, (last + QPoint(1, 1)) * side - QPoint(1, 1));
  }
  EXPECT_GT(areaOf(drawn), 0);
  EXPECT_LT(areaOf(drawn) * 2, areaOf(tiles & visible));
  // At most once per tile it crosses, not with the curves wired after it, which lie above it.
  EXPECT_LE(undoStrokes, areaOf(tiles & visible) / (side * side));
  EXPECT_LT(areaOf(drawn - changed) * 10, areaOf(drawn));
}

// A box's undo and redo move its own curves, as its drag does: the canvas looks up the ends of
// those alone, nothing is generated anew (where a box lies changes no artwork), and the picture
// comes out as one drawn whole.
TEST_F(ConnectionLayerTest, AnUndoOrRedoOfAMovedBoxPlacesOnlyItsOwnCurvesAndGeneratesNothing)
{
  const std::vector<MVNode*> shapes = shapesWiredToAnArtboard();
  ASSERT_EQ(shapes.size(), 60U);
  MVNode* moved = shapes[6];
  makePendingViews();
  QImage image;
  strokesUntilComplete(image);
  const QRect frame = NodeEditorView::viewOfNode(moved)->geometry();
  step([&] {
    controller.selectNode(moved, false, false, true);
    editor->prepareMoveOfSelectedNodes();
    editor->moveSelectedNodesToOffset(60.0, 70.0);
    editor->endMoveOfSelectedNodes();
  });
  strokesUntilComplete(image);
  const QRect movedFrame = NodeEditorView::viewOfNode(moved)->geometry();
  ASSERT_NE(movedFrame, frame);
  // The generation the wires asked for, run (its timer fires only on the run loop's clock).
  for (int pass = 0; pass < 100 && controller.isRegenerationPending(); ++pass) {
    runLoop.advance(1.0);
    step([] {});
  }
  ASSERT_FALSE(controller.isRegenerationPending());
  const MVConnection* wire = moved->graphicsParameterNamed("Graphics")->outputSocket()->outputConnections().front();

  for (const bool undoing : {true, false}) {
    SCOPED_TRACE(undoing ? "undo" : "redo");
    const long long lookups = editor->socketCenterLookups();
    const long long generation = controller.currentGenerationCycleID();
    if (undoing) {
      undo();
    } else {
      redo();
    }
    EXPECT_EQ(NodeEditorView::viewOfNode(moved)->geometry(), undoing ? frame : movedFrame);
    // The box's one curve: its two ends.
    EXPECT_LE(editor->socketCenterLookups() - lookups, 2);
    EXPECT_FALSE(controller.isRegenerationPending());
    EXPECT_EQ(controller.currentGenerationCycleID(), generation);
    const MVConnectionView* view = NodeEditorView::viewOfConnection(wire);
    ASSERT_NE(view, nullptr);
    EXPECT_LT(QLineF(view->fromEndLocation(), socketPoint(moved, "Graphics", true)).length(), 0.5);
    expectSamePictureAsDrawnWhole(image);
  }
}

// A box dragged off a copy at its place uncovers the copy (which gets a view); the undo puts it
// back over the copy (whose view goes): only the two boxes' curves have their ends looked up.
TEST_F(ConnectionLayerTest, AnUndoThatCoversABoxAgainPlacesOnlyTheTwoBoxesCurves)
{
  const std::vector<MVNode*> shapes = shapesWiredToAnArtboard();
  ASSERT_EQ(shapes.size(), 60U);
  MVNode* copy = nullptr;
  step([&] {
    copy = controller.addNodeOfClass("ElementShapeNode", shapes[6]->initialNodeViewOrigin(), false);
    controller.addConnectionFromSocket(copy->graphicsParameterNamed("Graphics")->outputSocket(),
                                       shapes.front()->graphicsParameterNamed("Graphics")->outputSocket()->outputConnections().front()->toSocket());
  });
  makePendingViews();
  MVNode* under = shapes[6];
  ASSERT_TRUE(editor->isHiddenUnderBox(under));
  QImage image;
  strokesUntilComplete(image);
  step([&] {
    controller.selectNode(copy, false, false, true);
    editor->prepareMoveOfSelectedNodes();
    editor->moveSelectedNodesToOffset(60.0, 70.0);
    editor->endMoveOfSelectedNodes();
  });
  makePendingViews();
  ASSERT_FALSE(editor->isHiddenUnderBox(under));
  strokesUntilComplete(image);

  const long long lookups = editor->socketCenterLookups();
  undo();
  makePendingViews();
  EXPECT_TRUE(editor->isHiddenUnderBox(under));
  EXPECT_LE(editor->socketCenterLookups() - lookups, 4);  // two boxes, a curve each
  expectSamePictureAsDrawnWhole(image);
}

// Views that come and go with the area have only their own curves' ends looked up: a scroll
// that takes boxes' views away (their curves' ends then come from the kept shapes), and two
// boxes far away moved away and back by an undo and a redo, with the curve between them (which
// gets its view there).
// The picture comes out as one drawn whole.
TEST_F(ConnectionLayerTest, AScrollOrAMoveThatChangesTheViewsLooksUpOnlyTheCurvesConcerned)
{
  const std::vector<MVNode*> shapes = shapesWiredToAnArtboard();
  ASSERT_EQ(shapes.size(), 60U);
  MVNode* value = nullptr;
  MVNode* math = nullptr;
  step([&] {
    value = controller.addNodeOfClass("ValueNode", pf::Point(9000, 6000), false);
    math = controller.addNodeOfClass("ValueMathNode", pf::Point(9300, 6000), false);
    controller.addConnectionFromSocket(value->parameterNamed("Value")->outputSocket(),
                                       math->parameterNamed("A")->inputSocket());
  });
  const MVConnection* far = math->parameterNamed("A")->inputSocket()->inputConnections().front();
  makePendingViews();
  ASSERT_EQ(NodeEditorView::viewOfConnection(far), nullptr);
  QImage image;
  strokesUntilComplete(image);

  // Moved into the area, then the move undone and redone: the boxes go and come with their curve.
  step([&] {
    controller.selectNode(value, false, false, false);
    controller.selectNode(math, true, false, false);
    editor->prepareMoveOfSelectedNodes();
    editor->moveSelectedNodesToOffset(-8500.0, -5800.0);
    editor->endMoveOfSelectedNodes();
  });
  makePendingViews();
  ASSERT_NE(NodeEditorView::viewOfConnection(far), nullptr);
  strokesUntilComplete(image);
  for (const bool undoing : {true, false}) {
    SCOPED_TRACE(undoing ? "the far boxes' move undone" : "the far boxes' move redone");
    const long long lookups = editor->socketCenterLookups();
    if (undoing) {
      undo();
    } else {
      redo();
    }
    makePendingViews();
    const MVConnectionView* view = NodeEditorView::viewOfConnection(far);
    EXPECT_EQ(view == nullptr, undoing);
    if (view != nullptr) {
      EXPECT_LT(QLineF(view->toEndLocation(), socketPoint(math, "A", false)).length(), 0.5);
    }
    // The one curve's ends, when the boxes go or come and again as their views are made and
    // laid out: every curve's would be 122 each time.
    EXPECT_LE(editor->socketCenterLookups() - lookups, 20);
    expectSamePictureAsDrawnWhole(image);
  }
  {
    SCOPED_TRACE("a scroll that takes the right column's views away");
    step([&] { controller.selectNode(nullptr, false, false, false); });
    const MVNode* right = shapes[5];  // the first row's last box, its column the furthest right
    ASSERT_NE(NodeEditorView::viewOfNode(right), nullptr);
    ASSERT_NE(NodeEditorView::viewOfNode(shapes[4]), nullptr);
    const long long lookups = editor->socketCenterLookups();
    step([&] { editor->scrollToVisibleOrigin(editor->visibleOrigin() - QPointF(1200.0, 0.0)); });
    makePendingViews();
    ASSERT_EQ(NodeEditorView::viewOfNode(right), nullptr);
    ASSERT_NE(NodeEditorView::viewOfNode(shapes[4]), nullptr);
    // The ten boxes of that column, a curve each.
    EXPECT_LE(editor->socketCenterLookups() - lookups, 20);
    const MVConnectionView* view =
      NodeEditorView::viewOfConnection(right->graphicsParameterNamed("Graphics")->outputSocket()->outputConnections().front());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->fromEndLocation(), *editor->socketCenterInCanvas(right->graphicsParameterNamed("Graphics")->outputSocket()));
    expectSamePictureAsDrawnWhole(image);
  }
}

// A scroll moves the kept picture by the distance scrolled and draws only the strip that comes
// into sight: in every direction, at one and at two device pixels per point, the curves show as
// a picture drawn whole shows them (nothing of the former place left behind in the strip).
TEST_F(ConnectionLayerTest, AScrolledPictureShowsWhatAPictureDrawnWholeShows)
{
  ASSERT_EQ(shapesWiredToAnArtboard().size(), 60U);
  makePendingViews();
  NodeEditorConnectionLayer& layer = editor->connectionLayer();
  const QPointF start = editor->visibleOrigin() + QPointF(120.0, 100.0);
  struct Scroll {
    const char* name;
    QPointF by;  // points
  };
  const Scroll scrolls[] = {
    {"a wheel notch down", {0.0, 60.0}},   {"a wheel notch up", {0.0, -60.0}},  {"left", {-45.0, 0.0}},
    {"right and down", {37.0, 21.0}},      {"left and up", {-80.0, -13.0}},    {"by a point", {1.0, 1.0}},
    {"further than the area", {0.0, 5000.0}},
  };
  for (const double ratio : {1.0, 2.0}) {
    for (const Scroll& scroll : scrolls) {
      SCOPED_TRACE(scroll.name);
      SCOPED_TRACE(ratio);
      step([&] { editor->scrollToVisibleOrigin(start); });
      int strokes = 0;
      curvesAt(ratio, strokes);
      step([&] { editor->scrollToVisibleOrigin(start + scroll.by); });
      const QImage scrolled = curvesAt(ratio, strokes);
      layer.invalidate();
      const QImage whole = curvesAt(ratio, strokes);
      ASSERT_EQ(scrolled.size(), whole.size());
      EXPECT_TRUE(samePicture(scrolled, whole));
    }
  }
}

// Where many curves converge, the layer leaves out what the curves above hide whole: the
// picture comes out as one drawn with every curve, whether drawn whole or drawn anew in parts
// after an undo, at one and at two device pixels per point. (A stroke whose path is cut where
// it is hidden may come out a rounding step apart where it shows, as a part drawn anew may.)
TEST_F(ConnectionLayerTest, LeavingOutWhatIsHiddenLeavesThePictureAsDrawnWithEveryCurve)
{
  const std::vector<MVNode*> shapes = shapesWiredToAnArtboard();
  ASSERT_EQ(shapes.size(), 60U);
  MVNode* moved = shapes[6];  // next to the artboard, where the other curves pass
  makePendingViews();
  NodeEditorConnectionLayer& layer = editor->connectionLayer();
  // The curves above the moved one drawn in a picture of their own, too.
  layer.setFewestCurvesAbove(0);
  for (const double ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    int strokes = 0;
    curvesAt(ratio, strokes);
    step([&] {
      controller.selectNode(moved, false, false, true);
      editor->prepareMoveOfSelectedNodes();
      editor->moveSelectedNodesToOffset(60.0, 70.0);
      editor->endMoveOfSelectedNodes();
    });
    curvesAt(ratio, strokes);
    // Unselected, the box and its curve lie among the others, under those wired later.
    step([&] { controller.selectNode(moved, true, true, true); });
    ASSERT_FALSE(moved->selected());
    curvesAt(ratio, strokes);
    undo();
    const QImage drawnAnew = curvesAt(ratio, strokes);
    layer.invalidate();
    int leftOut = 0;
    const QImage whole = curvesAt(ratio, leftOut);
    layer.setLeavesOutHidden(false);
    layer.invalidate();
    int all = 0;
    const QImage everyCurve = curvesAt(ratio, all);
    layer.setLeavesOutHidden(true);
    ASSERT_EQ(whole.size(), everyCurve.size());
    EXPECT_TRUE(samePicture(whole, everyCurve));
    EXPECT_TRUE(samePicture(drawnAnew, everyCurve));
    // A rounding step in a few pixels, not a curve left out where it shows.
    EXPECT_LT(differences(whole, everyCurve).first, 100);
    EXPECT_LT(leftOut, all);  // not every curve shows
    redo();
  }
}

// The layer keeps what it drew between paints (the items, their flattened curves, the pictures
// of the items below and above the selected ones): after every edit in a row, with nothing
// forgotten in between, its picture shows what a layer made anew on the same canvas draws.
TEST_F(ConnectionLayerTest, AfterEachEditTheKeptPictureShowsWhatAFreshLayerDraws)
{
  const std::vector<MVNode*> shapes = shapesWiredToAnArtboard();
  ASSERT_EQ(shapes.size(), 60U);
  makePendingViews();
  const QRect visible(editor->canvas()->mapFrom(editor->viewport(), QPoint()), editor->viewport()->size());
  // The layer's picture of the visible area, complete.
  const auto pictureOf = [&visible](NodeEditorConnectionLayer& layer) {
    QImage image(visible.size(), QImage::Format_ARGB32_Premultiplied);
    for (int paints = 0; paints == 0 || (layer.hasPendingArea() && paints < 500); ++paints) {
      image.fill(Qt::transparent);
      QPainter painter(&image);
      painter.translate(-visible.topLeft());
      layer.paint(painter, visible);
    }
    return image;
  };
  NodeEditorConnectionLayer& kept = editor->connectionLayer();
  // The curves above a selected one (here a few dozen, where thousands make it pay) get a
  // picture of their own.
  kept.setFewestCurvesAbove(0);
  pictureOf(kept);
  MVNode* moved = shapes[7];
  MVNode* added = nullptr;
  MVParameterSocket* input = shapes[0]->graphicsParameterNamed("Graphics")->outputSocket()->outputConnections().front()->toSocket();
  const auto moveSelected = [this] {
    editor->prepareMoveOfSelectedNodes();
    editor->moveSelectedNodesToOffset(60.0, 70.0);
    editor->endMoveOfSelectedNodes();
  };
  struct Edit {
    const char* name;
    std::function<void()> run;
  };
  const Edit edits[] = {
    {"a box selected comes to the front with its curve", [&] { step([&] { controller.selectNode(moved, false, false, true); }); }},
    {"the selected box moved", [&] { step(moveSelected); }},
    {"the box deselected", [&] { step([&] { controller.selectNode(moved, true, true, true); }); }},
    {"the move undone", [&] { undo(); }},
    {"the move redone", [&] { redo(); }},
    {"a box whose curve lay above the first one's selected and moved",
     [&] {
       step([&] { controller.selectNode(shapes[40], false, false, true); });
       step(moveSelected);
     }},
    {"a box and its curve added",
     [&] {
       step([&] {
         added = controller.addNodeOfClass("ElementShapeNode", pf::Point(220.0, 120.0), false);
         controller.addConnectionFromSocket(added->graphicsParameterNamed("Graphics")->outputSocket(), input);
       });
     }},
    {"the added box selected and moved",
     [&] {
       step([&] { controller.selectNode(added, false, false, true); });
       step(moveSelected);
     }},
    {"the move and the added box undone",
     [&] {
       undo();
       undo();
     }},
    {"the canvas drawn beyond the visible area, then a box moved",
     [&] {
       const QRect beyond = visible.adjusted(0, 0, 0, visible.height());
       QImage image(beyond.size(), QImage::Format_ARGB32_Premultiplied);
       image.fill(Qt::transparent);
       editor->overlay()->render(&image, QPoint(), QRegion(beyond));
       step([&] { controller.selectNode(shapes[30], false, false, true); });
       step(moveSelected);
     }},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    edit.run();
    const QImage shown = pictureOf(kept);
    NodeEditorConnectionLayer fresh(*editor->canvas(), [&visible] { return visible; }, [](const QRect&) {});
    EXPECT_TRUE(samePicture(shown, pictureOf(fresh)));
  }
}

// Drawn over many paints, the layer asks for a paint of what each one drew beyond its own area
// and of one point of what is left, never of all that is left: a window paints every box under
// the area asked for, and where thousands of boxes overlap, a paint of the whole pending area at
// each step of the drawing cost many times the drawing. Shown by those paints alone, as a window
// shows it, the picture still ends complete.
TEST_F(ConnectionLayerTest, PaintsAskedForWhileDrawingCoverWhatWasDrawnAndEndWithTheWholePicture)
{
  ASSERT_EQ(shapesWiredToAnArtboard().size(), 60U);
  makePendingViews();
  const QRect visible(editor->canvas()->mapFrom(editor->viewport(), QPoint()), editor->viewport()->size());
  QRegion asked;
  NodeEditorConnectionLayer layer(*editor->canvas(), [&visible] { return visible; },
                                  [&asked](const QRect& area) { asked += area; });
  layer.setPaintBudget(0.0);  // one item of a tile a paint
  // A window's paint: what lies in the area is painted afresh, then the layer over it.
  const auto paintArea = [&visible](NodeEditorConnectionLayer& painted, QImage& image, const QRegion& area) {
    QPainter painter(&image);
    painter.translate(-visible.topLeft());
    painter.setClipRegion(area);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(visible, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painted.paint(painter, area);
  };
  QImage shown(visible.size(), QImage::Format_ARGB32_Premultiplied);
  shown.fill(Qt::transparent);
  paintArea(layer, shown, QRegion(visible));
  long askedPixels = 0;
  int paints = 1;
  while (!asked.isEmpty() && paints < 20000) {
    const QRegion area = std::exchange(asked, QRegion());
    for (const QRect& rect : area) {
      askedPixels += static_cast<long>(rect.width()) * rect.height();
    }
    paintArea(layer, shown, area);
    ++paints;
  }
  EXPECT_FALSE(layer.hasPendingArea());
  EXPECT_GT(paints, 20);
  // About the visible area once (each part drawn, and a point a paint), where asking for all
  // that is left at each paint asks for it many times over.
  EXPECT_LT(askedPixels, 2L * visible.width() * visible.height()) << paints << " paints";
  NodeEditorConnectionLayer whole(*editor->canvas(), [&visible] { return visible; }, [](const QRect&) {});
  whole.setPaintBudget(3600.0);
  QImage wholePicture(visible.size(), QImage::Format_ARGB32_Premultiplied);
  wholePicture.fill(Qt::transparent);
  paintArea(whole, wholePicture, QRegion(visible));
  EXPECT_FALSE(whole.hasPendingArea());
  EXPECT_TRUE(samePicture(shown, wholePicture));
}

}  // namespace

#include "MorvNode/Editor/NodeEditorView.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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
#include "MorvNode/Inspector/HoverControlsView.h"
#include "MorvNode/Inspector/MVParameterSocketViewAdapter.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValueExpression.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/UndoManager.h"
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

pf::Point originOf(const MVNode* node)
{
  return node->initialNodeViewOrigin();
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

// A box's rounded corners are smooth over the canvas: from the canvas's colour the pixels reach
// the border's through blends of the two (the outline drawn antialiased), along the top and the
// left edge of each corner's square and along its diagonal.
TEST_F(NodeEditorTest, ABoxsCornersBlendItsOutlineWithTheCanvas)
{
  MVNode* node = add("ValueNode", {101, 101});  // off the grid's lines
  const MVNodeView* view = NodeEditorView::viewOfNode(node);
  ASSERT_NE(view, nullptr);
  const QColor canvas = MVInterfaceAssets::color("EditorBackground");
  const QColor border = MVInterfaceAssets::color("NodeBorder");
  auto distance = [](QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
  };
  ASSERT_GT(distance(canvas, border), 24);
  const QRect corner(view->pos(), QSize(8, 8));
  const QImage image = editor->canvas()->grab(corner).toImage();
  ASSERT_EQ(image.size(), corner.size());  // a point a pixel
  EXPECT_EQ(distance(image.pixelColor(0, 0), canvas), 0);
  const std::vector<std::pair<std::string, QPoint>> ways = {{"top", {1, 0}}, {"left", {0, 1}}, {"diagonal", {1, 1}}};
  for (const auto& [name, step] : ways) {
    SCOPED_TRACE(name);
    QPoint at(0, 0);
    while (at.x() < image.width() && at.y() < image.height() && distance(image.pixelColor(at), canvas) <= 2) {
      at += step;
    }
    ASSERT_TRUE(at.x() < image.width() && at.y() < image.height());
    // The first pixel the outline reaches is a blend, well away from the border's colour (a
    // jagged corner steps from the canvas's colour straight to the border's).
    EXPECT_GT(distance(image.pixelColor(at), border), distance(canvas, border) / 3) << at.x() << ", " << at.y();
  }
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
}  // namespace

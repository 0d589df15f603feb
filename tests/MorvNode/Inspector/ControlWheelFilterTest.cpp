#include "MorvNode/Inspector/ControlWheelFilter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Editor/EditorTestSupport.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Inspector/WheelTurnUndo.h"
#include "MorvNode/Inspector/MVSegmentedControl.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Platform/UndoManager.h"

namespace {

using ControlWheelTest = EditorFixture;

// A wheel turn over `target` at its point `local` (one notch: 120 eighths of a degree; negative
// turns scroll down), delivered as the application delivers the window system's: to the widget
// under the pointer, then on to its parents while none takes it. Whether one took it.
// `time`: the event's time stamp, in milliseconds.
bool turnWheel(QWidget* target, QPointF local, int angle, std::uint64_t time = 0)
{
  for (QWidget* widget = target; widget != nullptr; widget = widget->parentWidget()) {
    QWheelEvent event(local, widget->mapToGlobal(local), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    event.setTimestamp(time);
    // As the application propagates: on unless the widget handled the event and accepted it (a
    // disabled widget handles none).
    if (QApplication::sendEvent(widget, &event) && event.isAccepted()) {
      return true;
    }
    if (widget->isWindow()) {
      return false;
    }
    local = widget->mapToParent(local);
  }
  return false;
}

// The Size parameter of a new shape box and its two fields (width, height); nullptr when the box
// has no such row.
MVParameterValue2D* shapeSize(MVNode& shape, QWidget*& width, QWidget*& height)
{
  auto* size = dynamic_cast<MVParameterValue2D*>(shape.parameterNamed("Size"));
  const MVParameterView* row = size != nullptr ? MVParameterView::rowOf(*size) : nullptr;
  if (row == nullptr || row->keyViews().size() < 2) {
    return nullptr;
  }
  width = row->keyViews()[0];
  height = row->keyViews()[1];
  return size;
}

// The shown controls of a box that are neither numeric fields nor text: pop-ups, switches,
// segments, buttons, sliders.
std::vector<QPointer<QWidget>> controlsOf(const QWidget& box)
{
  std::vector<QPointer<QWidget>> controls;
  for (QWidget* child : box.findChildren<QWidget*>()) {
    if (child->isVisible() && (qobject_cast<QComboBox*>(child) != nullptr || qobject_cast<QAbstractButton*>(child) != nullptr ||
                               qobject_cast<QAbstractSlider*>(child) != nullptr ||
                               qobject_cast<MVSegmentedControl*>(child) != nullptr)) {
      controls.emplace_back(child);
    }
  }
  return controls;
}

// Scrolling the editor, the wheel passes over every box: a pop-up (or switch, segment, slider)
// that comes under the pointer neither takes the turn nor changes its value, and the canvas goes
// on scrolling.
TEST_F(ControlWheelTest, TheWheelOverABoxsControlsScrollsTheCanvasAndChangesNothing)
{
  add("ValueNode", {40, 3000});  // far below: the canvas has room to scroll down
  int popUps = 0;
  for (const char* className : {"ElementShapeNode", "RepeatGridNode", "ChangeTransformNode", "ChangeColorNode", "ElementTextNode"}) {
    SCOPED_TRACE(className);
    MVNode* node = add(className, {20, 20});
    ASSERT_NE(node, nullptr);
    const MVNodeView* box = NodeEditorView::viewOfNode(node);
    ASSERT_NE(box, nullptr);
    const pf::PlistValue::Dictionary before = node->descriptionDictionary();
    const QPointF top = editor->visibleOrigin();
    for (const QPointer<QWidget>& control : controlsOf(*box)) {
      ASSERT_FALSE(control.isNull());
      SCOPED_TRACE(std::string(control->metaObject()->className()) + " " + control->toolTip().toStdString());
      popUps += qobject_cast<QComboBox*>(control.data()) != nullptr ? 1 : 0;
      step([&] { editor->scrollToVisibleOrigin(top); });
      document.undoManager()->removeAllActions();
      bool taken = false;
      step([&] { taken = turnWheel(control.data(), QRectF(control->rect()).center(), -120); });
      EXPECT_TRUE(taken) << "nothing took the turn";
      EXPECT_GT(editor->visibleOrigin().y(), top.y()) << "the canvas did not scroll";
      EXPECT_FALSE(document.undoManager()->canUndo()) << document.undoManager()->undoActionName();
    }
    EXPECT_TRUE(node->descriptionDictionary() == before) << "a value changed";
    step([&] { editor->scrollToVisibleOrigin(top); });
    step([&] { controller.removeNode(node); });
  }
  EXPECT_GT(popUps, 2);
}

// A numeric field steps its value when the preference allows it and then keeps the turn; with it
// off (or a field that cannot step: one whose value comes through a connection) the turn passes
// on and the canvas scrolls, changing nothing.
TEST_F(ControlWheelTest, ANumericFieldStepsItsValueWhenAllowedAndOtherwiseLetsTheCanvasScroll)
{
  add("ValueNode", {40, 3000});
  MVNode* shape = add("ElementShapeNode", {20, 20});
  QWidget* width = nullptr;
  QWidget* height = nullptr;
  MVParameterValue2D* size = shapeSize(*shape, width, height);
  ASSERT_NE(size, nullptr);
  const QPointF top = editor->visibleOrigin();
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "wheel editing on" : "wheel editing off");
    defaults->setBool("Enable Scroll Wheel Value Editing", allowed);
    step([&] { editor->scrollToVisibleOrigin(top); });
    document.undoManager()->removeAllActions();
    const double value = size->valueX();
    bool taken = false;
    step([&] { taken = turnWheel(width, QRectF(width->rect()).center(), -120); });
    EXPECT_TRUE(taken);
    EXPECT_EQ(size->valueX(), allowed ? value - 1.0 : value);
    if (allowed) {
      EXPECT_EQ(editor->visibleOrigin(), top) << "the canvas scrolled away from the field being changed";
    } else {
      EXPECT_GT(editor->visibleOrigin().y(), top.y()) << "the canvas did not scroll";
      EXPECT_FALSE(document.undoManager()->canUndo()) << document.undoManager()->undoActionName();
    }
  }
  // A value that comes through a connection: the field shows it and cannot step.
  defaults->setBool("Enable Scroll Wheel Value Editing", true);
  step([&] { editor->scrollToVisibleOrigin(top); });
  MVNode* source = add("ValueNode", {-300, 20});
  step([&] {
    controller.addConnectionFromSocket(source->parameterNamed("Value")->outputSockets().front().get(),
                                       size->inputSockets().front().get());
  });
  ASSERT_FALSE(width->isEnabled());
  bool taken = false;
  step([&] { taken = turnWheel(width, QRectF(width->rect()).center(), -120); });
  EXPECT_TRUE(taken);
  EXPECT_GT(editor->visibleOrigin().y(), top.y()) << "the canvas did not scroll";
}

// A turn of the wheel over a field is one step of Undo, as typing the value is, however many
// notches it has. The step ends when the pointer leaves the field, when the wheel rests (by the
// events' times: notches that come late to the application still belong to their turn), when a
// key is pressed or another change is made, or over another field.
TEST_F(ControlWheelTest, ATurnOfTheWheelOverAFieldIsOneUndoStep)
{
  defaults->setBool("Enable Scroll Wheel Value Editing", true);
  MVNode* shape = add("ElementShapeNode", {20, 20});
  QWidget* width = nullptr;
  QWidget* height = nullptr;
  MVParameterValue2D* size = shapeSize(*shape, width, height);
  ASSERT_NE(size, nullptr);
  step([&] { size->setAspectLocked(false); });  // each field its own value
  const double startWidth = size->valueX();
  const double startHeight = size->valueY();
  pf::UndoManager& stack = *document.undoManager();
  stack.removeAllActions();
  // Notches 30 ms apart by their time stamps, however long the application takes between them.
  std::uint64_t time = 5000;
  const auto notches = [&](QWidget* field, int count) {
    for (int i = 0; i < count; ++i) {
      time += 30;
      step([&] { turnWheel(field, QRectF(field->rect()).center(), 120, time); });
      runLoop.advance(2.0);
    }
  };
  // Every undo step, newest first: the width and height it takes back to.
  const auto undoAll = [&] {
    std::vector<std::pair<double, double>> steps;
    while (stack.canUndo() && steps.size() < 20) {
      undo();
      steps.emplace_back(size->valueX(), size->valueY());
    }
    return steps;
  };
  using Steps = std::vector<std::pair<double, double>>;

  notches(width, 13);
  EXPECT_EQ(size->valueX(), startWidth + 13);
  EXPECT_EQ(undoAll(), (Steps{{startWidth, startHeight}}));
  redo();
  EXPECT_EQ(size->valueX(), startWidth + 13) << "redo brings the whole turn back";
  stack.removeAllActions();
  step([&] { size->setValueX(startWidth); });
  stack.removeAllActions();

  struct Case {
    const char* what;
    std::function<void()> between;
  };
  const std::vector<Case> cases = {
    {"the wheel rests", [&] { time += WheelTurnUndo::kPause; }},
    {"the pointer leaves the field", [&] {
       step([&] {
         QEvent leave(QEvent::Leave);
         QApplication::sendEvent(width, &leave);
       });
     }},
    {"a key is pressed", [&] { step([&] { QTest::keyClick(editor.get(), Qt::Key_Escape); }); }},
    {"another change is made", [&] { step([&] { size->setValueY(startHeight + 50); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    notches(width, 3);
    c.between();
    const double afterFirst = size->valueX();
    const double heightBetween = size->valueY();
    notches(width, 2);
    EXPECT_EQ(size->valueX(), afterFirst + 2);
    const Steps steps = undoAll();
    ASSERT_GE(steps.size(), 2U);
    EXPECT_EQ(steps.front(), std::make_pair(afterFirst, heightBetween)) << "the second turn is a step of its own";
    EXPECT_EQ(steps.back(), std::make_pair(startWidth, startHeight));
    EXPECT_EQ(steps.size(), heightBetween == startHeight ? 2U : 3U);
    stack.removeAllActions();
  }

  // One field, then the other: two steps; modifier keys alone (Shift for steps of ten) end none.
  notches(width, 2);
  step([&] { QTest::keyPress(editor.get(), Qt::Key_Shift); });
  notches(width, 1);
  step([&] { QTest::keyRelease(editor.get(), Qt::Key_Shift); });
  notches(height, 4);
  EXPECT_EQ(undoAll(), (Steps{{startWidth + 3, startHeight}, {startWidth, startHeight}}));
}

// Outside the editor too (a panel, the reference window): over a pop-up or a slider in a scrolled
// area the wheel scrolls the area; a spin box is a numeric field: it steps when the preference
// allows it, and otherwise lets the area scroll too.
TEST_F(ControlWheelTest, InAScrolledPanelThePopUpAndTheSliderLetTheAreaScroll)
{
  ControlWheelFilter::install();
  QScrollArea area;
  area.resize(200, 150);
  auto* content = new QWidget;
  content->resize(180, 1000);
  auto* popUp = new QComboBox(content);
  popUp->addItems({"One", "Two", "Three"});
  popUp->move(10, 10);
  auto* slider = new QSlider(Qt::Horizontal, content);
  slider->setRange(0, 100);
  slider->move(10, 50);
  auto* spinBox = new QSpinBox(content);
  spinBox->setRange(-100, 100);
  spinBox->move(10, 90);
  area.setWidget(content);
  area.show();
  QScrollBar* scroller = area.verticalScrollBar();
  for (QWidget* control : std::vector<QWidget*>{popUp, slider}) {
    SCOPED_TRACE(control->metaObject()->className());
    scroller->setValue(0);
    EXPECT_TRUE(turnWheel(control, QRectF(control->rect()).center(), -120));
    EXPECT_GT(scroller->value(), 0) << "the area did not scroll";
    EXPECT_EQ(popUp->currentIndex(), 0);
    EXPECT_EQ(slider->value(), 0);
  }
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "wheel editing on" : "wheel editing off");
    defaults->setBool("Enable Scroll Wheel Value Editing", allowed);
    scroller->setValue(0);
    spinBox->setValue(0);
    EXPECT_TRUE(turnWheel(spinBox, QRectF(spinBox->rect()).center(), -120));
    EXPECT_EQ(scroller->value() > 0, !allowed) << "the area scrolls exactly when the spin box does not step";
    EXPECT_EQ(spinBox->value() < 0, allowed);
  }
}

}  // namespace

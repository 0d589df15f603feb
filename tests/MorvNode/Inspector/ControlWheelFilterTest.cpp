#include "MorvNode/Inspector/ControlWheelFilter.h"

#include <string>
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
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Editor/EditorTestSupport.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Inspector/MVSegmentedControl.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Platform/UndoManager.h"

namespace {

using ControlWheelTest = EditorFixture;

// A wheel turn over `target` at its point `local` (one notch: 120 eighths of a degree; negative
// turns scroll down), delivered as the application delivers the window system's: to the widget
// under the pointer, then on to its parents while none takes it. Whether one took it.
bool turnWheel(QWidget* target, QPointF local, int angle)
{
  for (QWidget* widget = target; widget != nullptr; widget = widget->parentWidget()) {
    QWheelEvent event(local, widget->mapToGlobal(local), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
    if (event.isAccepted()) {
      return true;
    }
    if (widget->isWindow()) {
      return false;
    }
    local = widget->mapToParent(local);
  }
  return false;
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

// Numeric fields keep their rule: they step their value when the preference allows it, and never
// pass the wheel on to the canvas.
TEST_F(ControlWheelTest, ANumericFieldStepsItsValueOnlyWhenAllowedAndNeverScrolls)
{
  add("ValueNode", {40, 3000});
  MVNode* shape = add("ElementShapeNode", {20, 20});
  auto* size = dynamic_cast<MVParameterValue2D*>(shape->parameterNamed("Size"));
  ASSERT_NE(size, nullptr);
  const MVParameterView* row = MVParameterView::rowOf(*size);
  ASSERT_NE(row, nullptr);
  ASSERT_FALSE(row->keyViews().empty());
  QWidget* width = row->keyViews().front();
  for (const bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "wheel editing on" : "wheel editing off");
    defaults->setBool("Enable Scroll Wheel Value Editing", allowed);
    const QPointF origin = editor->visibleOrigin();
    const double value = size->valueX();
    bool taken = false;
    step([&] { taken = turnWheel(width, QRectF(width->rect()).center(), 120); });
    EXPECT_TRUE(taken);
    EXPECT_EQ(editor->visibleOrigin(), origin);
    EXPECT_EQ(size->valueX(), allowed ? value + 1.0 : value);
  }
}

// Outside the editor too (a panel, the reference window): over a pop-up or a slider in a scrolled
// area the wheel scrolls the area; a spin box is a numeric field and follows the preference.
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
    EXPECT_TRUE(turnWheel(spinBox, QRectF(spinBox->rect()).center(), 120));
    EXPECT_EQ(scroller->value(), 0);
    EXPECT_EQ(spinBox->value() > 0, allowed);
  }
}

}  // namespace

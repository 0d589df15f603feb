#include "MorvNode/Inspector/MVDragEditPanelView.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "ParameterRowTestSupport.h"

namespace {

// Gives the node two drag-editable parameters: "Position" (an offset) and "Angle" (a rotation).
void addDragEditableParameters(MVNode& node)
{
  auto position = MVParameterValue2D::parameterWithName("Position");
  position->setDragEditTransformType(1);
  node.addParameter(std::move(position));
  auto angle = MVParameterValue::parameterWithName("Angle");
  angle->setDragEditTransformType(5);
  node.addParameter(std::move(angle));
}

// Two nodes with drag-editable parameters; the strip is registered with the controller.
class DragEditPanelTest : public ParameterRowTest {
protected:
  DragEditPanelTest()
  {
    other = add("EditTestShapeNode");
    for (MVNode* each : {node, other}) {
      addDragEditableParameters(*each);
    }
    panel = new MVDragEditPanelView(&window);
    panel->setNodeController(&controller);
    showWindow();
  }
  ~DragEditPanelTest() override { panel->setNodeController(nullptr); }

  MVNode* other = nullptr;
  MVDragEditPanelView* panel = nullptr;  // owned by the window
};

TEST_F(DragEditPanelTest, OffersTheSelectedNodesParametersGroupedByNode)
{
  EXPECT_FALSE(panel->isVisible());
  step([&] { controller.selectNode(node, false, false, true); });
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->visibleButtons().size(), 2u);

  step([&] { controller.selectNode(other, true, false, true); });
  EXPECT_EQ(panel->nodeHeaderLabel()->text(), "Selected");
  EXPECT_EQ(panel->nodeTitleLabel()->text(), "Multiple nodes");
  const std::vector<QToolButton*> buttons = panel->visibleButtons();
  ASSERT_EQ(buttons.size(), 4u);
  const int spacing = buttons[1]->x() - buttons[0]->x();
  EXPECT_EQ(buttons[2]->x() - buttons[1]->x(), spacing + MVDragEditPanelView::kNodeGroupGap);

  // A button chooses its parameter and widens by its name; pressing it again un-chooses it.
  QTest::mouseClick(buttons[1], Qt::LeftButton);
  MVParameter* chosen = controller.dragEdit().dragEditParameter();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->name(), "Angle");
  EXPECT_TRUE(buttons[1]->isChecked());
  EXPECT_GT(buttons[1]->width(), MVDragEditPanelView::kButtonSize);
  EXPECT_TRUE(panel->parameterLabel()->isVisible());
  QTest::mouseClick(buttons[1], Qt::LeftButton);
  EXPECT_EQ(controller.dragEdit().dragEditParameter(), nullptr);
  EXPECT_FALSE(buttons[1]->isChecked());

  step([&] { controller.selectNode(nullptr, false, false, true); });
  EXPECT_FALSE(panel->isVisible());
}

// Many selected nodes, their strip laid out as above the preview: it takes its host's width.
class DragEditStripOfManyNodesTest : public ParameterRowTest {
protected:
  static constexpr int kNodes = 60;  // 120 parameters: far more buttons than fit

  DragEditStripOfManyNodesTest()
  {
    addDragEditableParameters(*node);
    for (int index = 1; index < kNodes; ++index) {
      addDragEditableParameters(*add("EditTestShapeNode"));
    }
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    strip = new MVDragEditPanelView(&host);
    layout->addWidget(strip);
    host.setParent(&window);
    host.setGeometry(0, 0, 400, strip->height());
    strip->setNodeController(&controller);
    showWindow();
    step([&] {
      controller.selectNode(nullptr, false, false, false);
      for (const auto& each : controller.nodeArray()) {
        controller.selectNode(each.get(), true, false, false);
      }
      controller.updateAfterSelectionChange();
    });
  }
  ~DragEditStripOfManyNodesTest() override { strip->setNodeController(nullptr); }

  // Every button the strip has made, shown or not.
  std::size_t madeButtons() const { return static_cast<std::size_t>(strip->findChildren<QToolButton*>().size()); }

  // Fails unless the shown buttons are those of the first parameters, in order, each with its
  // parameter's tool tip, each lying whole inside the strip, the next one not fitting; and,
  // unless the strip was wider before (its buttons are kept), none made beyond those.
  void expectButtonsFillTheStrip(bool wasWider = false) const
  {
    const std::vector<MVParameter*>& offered = controller.dragEdit().availableParameters();
    const std::vector<QToolButton*> buttons = strip->visibleButtons();
    ASSERT_FALSE(buttons.empty());
    ASSERT_LT(buttons.size(), offered.size());
    if (!wasWider) {
      EXPECT_EQ(madeButtons(), buttons.size()) << "buttons made that cannot be seen";
    }
    for (std::size_t index = 0; index < buttons.size(); ++index) {
      SCOPED_TRACE(index);
      EXPECT_TRUE(buttons[index]->isVisible());
      EXPECT_TRUE(strip->rect().contains(buttons[index]->geometry()))
        << "a button cut by the strip's edge: " << buttons[index]->geometry().x() << "+"
        << buttons[index]->geometry().width() << " in " << strip->width();
      const MVParameter& parameter = *offered[index];
      EXPECT_EQ(buttons[index]->toolTip().toStdString(), parameter.node()->displayFullName() + " : " + parameter.displayName());
    }
    const int nextGap = offered[buttons.size()]->node() != offered[buttons.size() - 1]->node()
                          ? MVDragEditPanelView::kNodeGroupGap
                          : 0;
    EXPECT_GT(buttons.back()->geometry().right() + 2 + nextGap + MVDragEditPanelView::kButtonSize, strip->width())
      << "a button that fits was not made";
  }

  QWidget host;  // holds the strip in a layout, as the preview's container does
  MVDragEditPanelView* strip = nullptr;  // owned by the host
};

TEST_F(DragEditStripOfManyNodesTest, MakesOnlyTheButtonsThatBeginInsideTheStripAndMoreAsItWidens)
{
  ASSERT_EQ(controller.dragEdit().availableParameters().size(), 2u * kNodes);
  ASSERT_TRUE(strip->isVisible());
  EXPECT_EQ(strip->width(), 400);
  expectButtonsFillTheStrip();
  const std::size_t narrow = strip->visibleButtons().size();

  host.resize(1000, host.height());
  EXPECT_EQ(strip->width(), 1000);
  expectButtonsFillTheStrip();
  EXPECT_GT(strip->visibleButtons().size(), narrow);

  // A button made by the widening chooses its own parameter, widens by its name and pushes the
  // rest out; pressed again it un-chooses it.
  const std::size_t last = strip->visibleButtons().size() - 1;
  MVParameter* expected = controller.dragEdit().availableParameters()[last];
  QTest::mouseClick(strip->visibleButtons()[last], Qt::LeftButton);
  EXPECT_EQ(controller.dragEdit().dragEditParameter(), expected);
  const std::vector<QToolButton*> chosenLayout = strip->visibleButtons();
  ASSERT_GT(chosenLayout.size(), last);
  EXPECT_TRUE(chosenLayout[last]->isChecked());
  EXPECT_GT(chosenLayout[last]->width(), MVDragEditPanelView::kButtonSize);
  EXPECT_TRUE(strip->parameterLabel()->isVisible());
  EXPECT_EQ(chosenLayout.size(), last + 1) << "the widened button leaves room for no other";
  QTest::mouseClick(chosenLayout[last], Qt::LeftButton);
  EXPECT_EQ(controller.dragEdit().dragEditParameter(), nullptr);

  // Narrowed, the buttons beyond the edge go out of sight.
  host.resize(400, host.height());
  EXPECT_EQ(strip->visibleButtons().size(), narrow);
  for (QToolButton* button : strip->findChildren<QToolButton*>()) {
    EXPECT_EQ(button->isVisible(), strip->rect().contains(button->geometry()));
  }
}

// However narrow the strip, no button shows cut by its edge: one that does not fit whole is not
// shown, and the chosen one, widened by its name, shortens the name to the room left.
TEST_F(DragEditStripOfManyNodesTest, ShowsNoButtonCutByItsEdge)
{
  const int buttonsStart = strip->visibleButtons().front()->x();
  for (int extra = 0; extra <= 2 * (MVDragEditPanelView::kButtonSize + 1); ++extra) {
    const int width = buttonsStart + 3 * (MVDragEditPanelView::kButtonSize + 1) + extra;
    SCOPED_TRACE(width);
    host.resize(width, host.height());
    ASSERT_EQ(strip->width(), width);
    expectButtonsFillTheStrip(true);
  }
  // The last button that fits chosen: it stays, whole, its name shortened.
  host.resize(buttonsStart + 3 * (MVDragEditPanelView::kButtonSize + 1) + 30, host.height());
  const std::size_t last = strip->visibleButtons().size() - 1;
  QTest::mouseClick(strip->visibleButtons()[last], Qt::LeftButton);
  ASSERT_EQ(controller.dragEdit().dragEditParameter(), controller.dragEdit().availableParameters()[last]);
  const std::vector<QToolButton*> buttons = strip->visibleButtons();
  ASSERT_EQ(buttons.size(), last + 1);
  EXPECT_TRUE(buttons[last]->isChecked());
  EXPECT_EQ(buttons[last]->width(), MVDragEditPanelView::kButtonSize + strip->parameterLabel()->width());
  for (const QWidget* shown : {static_cast<const QWidget*>(buttons[last]), static_cast<const QWidget*>(strip->parameterLabel())}) {
    EXPECT_TRUE(strip->rect().contains(shown->geometry()))
      << shown->geometry().x() << "+" << shown->geometry().width() << " in " << strip->width();
  }
}

}  // namespace

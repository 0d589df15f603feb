/*
 * Tests the controller's animation support with a real ODAnimationManager that shares the
 * document's undo manager. Two local node classes supply animatable and non-animatable parameters.
 * The fixture registers them, wires the manager into the controller and adds one TestAnimatedNode,
 * which most tests act on. The tests check how the "Add animation" menus are built and what their
 * actions do, and that timeline clicks select the node. They also check that playback ticks
 * regenerate once each, and that only direct edits are keyed: values arriving through connections
 * or restored by undo are not. Removing a node drops the animators of its parameters.
 */
#include "MorvNode/Controller/MVControllerAnimation.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Controller/ControllerTestSupport.h"
#include "MorvNode/Controller/MVMenu.h"
#include "MorvNode/Model/MVClassRegistry.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/ODAnimation/ODAnimator.h"
#include "Shared/ODAnimation/ODAnimatorInterfaceDelegate.h"
#include "Shared/ODAnimation/ODAnimatorKeyframe.h"

namespace {

// "TestAnimatedNode": "Amount" (a plain value, 3), "Offset" (an unlocked two-axis value, 4 and
// 5), "Scale" (a locked two-axis value), "Computed" (a value its node computes) and a heading.
class TestAnimatedNode : public MVNode {
public:
  // Built once; the icon set here is what the menu test expects on the node's item.
  static const MVNodeClass& nodeClassInfo()
  {
    static const MVNodeClass nodeClass = [] {
      MVNodeClass info;
      info.className = "TestAnimatedNode";
      info.displayName = "Animated";
      info.iconName = "node_icon_value.png";
      info.create = [] { return std::make_unique<TestAnimatedNode>(); };
      return info;
    }();
    return nodeClass;
  }
  const MVNodeClass& nodeClass() const override { return nodeClassInfo(); }
  // The menu test expects submenu items in this parameter order: Amount, Offset x, Offset y, the
  // combined Offset item, then Scale x and Scale y.
  void initNodeParameters() override
  {
    MVNode::initNodeParameters();
    auto amount = MVParameterValue::parameterWithName("Amount");
    amount->setValue(3.0);
    addParameter(std::move(amount));
    auto offset = MVParameterValue2D::parameterWithName("Offset");
    offset->setPositionPresets();
    // x is 4 and y is 5; these become the keyed values when the combined item is used.
    offset->setValueX(4.0, 5.0);
    addParameter(std::move(offset));
    auto scale = MVParameterValue2D::parameterWithName("Scale");
    // Scale presets make it the locked pair, which gets per-axis items but no combined one.
    scale->setScalePresets();
    addParameter(std::move(scale));
    auto computed = MVParameterValue::parameterWithName("Computed");
    // A node-computed value is not offered in the menu.
    computed->setValueSource(this);
    addParameter(std::move(computed));
    addParameter(MVParameter::parameterWithName("Heading"));
  }
};

// "TestFixedNode": a value its node computes and a heading, nothing to animate.
class TestFixedNode : public MVNode {
public:
  // No display name or icon; the node only has to yield a null add-menu.
  static const MVNodeClass& nodeClassInfo()
  {
    static const MVNodeClass nodeClass = [] {
      MVNodeClass info;
      info.className = "TestFixedNode";
      info.create = [] { return std::make_unique<TestFixedNode>(); };
      return info;
    }();
    return nodeClass;
  }
  const MVNodeClass& nodeClass() const override { return nodeClassInfo(); }
  void initNodeParameters() override
  {
    MVNode::initNodeParameters();
    auto computed = MVParameterValue::parameterWithName("Computed");
    computed->setValueSource(this);
    addParameter(std::move(computed));
    addParameter(MVParameter::parameterWithName("Heading"));
  }
};

// A controller with a real animation manager on the manual run loop.
class ControllerAnimationTest : public ControllerTest {
protected:
  ControllerAnimationTest()
  {
    MVClassRegistry::shared().registerNodeClass(TestAnimatedNode::nodeClassInfo());
    MVClassRegistry::shared().registerNodeClass(TestFixedNode::nodeClassInfo());
    // The manager registers its steps on the document's undo manager, so animation edits sit in
    // the same stack the tests undo.
    manager.setUndoManager(&document.undo);
    controller.setAnimationManager(&manager);
    // Added after the manager is set, so the controller already knows the manager when this node
    // arrives.
    node = add("TestAnimatedNode");
  }
  ~ControllerAnimationTest() override
  {
    // Undo steps are dropped and the manager is detached from the controller while both still
    // exist.
    document.undo.removeAllActions();
    controller.setAnimationManager(nullptr);
  }

  std::vector<std::string> titles(const MVMenu& menu) const
  {
    std::vector<std::string> result;
    for (const MVMenuItem& item : menu.items) {
      result.push_back(item.title);
    }
    return result;
  }
  MVParameterValue2D* offset() const { return node->parameterNamed<MVParameterValue2D>("Offset"); }

  ODAnimationManager manager;
  MVNode* node = nullptr;
};

TEST_F(ControllerAnimationTest, TheAddMenuOffersEveryAnimatableProperty)
{
  // A node with nothing to animate gets no menu; the button menu then holds exactly one item, for
  // the animated node.
  EXPECT_EQ(controller.animation().animationAddAnimationMenuForNode(add("TestFixedNode")), nullptr);
  const std::unique_ptr<MVMenu> menu = controller.animation().menuForButton();
  EXPECT_EQ(menu->title, "Add animation");
  ASSERT_EQ(menu->items.size(), 1u);
  const MVMenuItem& nodeItem = menu->items[0];
  EXPECT_EQ(nodeItem.title, node->displayName());
  EXPECT_EQ(nodeItem.iconName, "node_icon_value.png");
  // The node item has no action; it only opens its submenu, whose items are not auto-enabled.
  EXPECT_FALSE(nodeItem.action);
  ASSERT_NE(nodeItem.submenu, nullptr);
  EXPECT_FALSE(nodeItem.submenu->autoenablesItems);

  MVParameter* scale = node->parameterNamed("Scale");
  const std::string x = offset()->animatorDisplayNameWithProperty("x");
  const std::string y = offset()->animatorDisplayNameWithProperty("y");
  // The locked scale has no combined item.
  EXPECT_EQ(titles(*nodeItem.submenu),
            (std::vector<std::string>{"Amount", x, y, x + " and " + y, scale->animatorDisplayNameWithProperty("x"),
                                      scale->animatorDisplayNameWithProperty("y")}));
  // Index 3 is the combined Offset item; its represented object names the parameter by persistent
  // identifier and the property "xy".
  const MVMenuItem& combined = nodeItem.submenu->items[3];
  EXPECT_EQ(combined.toolTip, "Add an animation track for " + x + " and " + y);
  EXPECT_EQ(combined.representedObject,
            (pf::PlistValue::Dictionary{{"persistentIdentifier", pf::PlistValue(offset()->persistentIdentifier())},
                                        {"propertyName", pf::PlistValue("xy")}}));
  EXPECT_EQ(controller.animation().animationAddAnimationMenuForNode(nullptr), nullptr);
}

TEST_F(ControllerAnimationTest, TheCombinedItemAddsBothAxesWithTheirCurrentValuesAtTheCurrentTime)
{
  // At time 1.5 the combined item keys x = 4 and y = 5, each at 1.5.
  manager.setCurrentTime(1.5);
  std::unique_ptr<MVMenu> menu = controller.animation().animationAddAnimationMenuForNode(node);
  menu->items[3].action();

  for (const auto& [property, value] : {std::pair{"x", 4.0}, std::pair{"y", 5.0}}) {
    SCOPED_TRACE(property);
    ODAnimator* animator = manager.animatorForTarget(offset(), property);
    ASSERT_NE(animator, nullptr);
    ASSERT_EQ(animator->keyFrames().size(), 1u);
    EXPECT_EQ(animator->keyFrames()[0]->timeSeconds(), 1.5);
    EXPECT_EQ(animator->keyFrames()[0]->doubleValue(), value);
  }
  EXPECT_TRUE(offset()->animatedX());
  EXPECT_TRUE(offset()->animatedY());
}

TEST_F(ControllerAnimationTest, AnAnimatedAxisIsDisabledButTheCombinedItemStillAddsTheOther)
{
  // Animates x directly first, so the menu is built with one axis already taken.
  controller.animation().animationMenuAddAnimation(
      {{"persistentIdentifier", pf::PlistValue(offset()->persistentIdentifier())}, {"propertyName", pf::PlistValue("x")}});
  std::unique_ptr<MVMenu> menu = controller.animation().animationAddAnimationMenuForNode(node);
  // items[1] is Offset x: disabled, with no represented object, while the combined item still
  // carries "xy".
  const MVMenuItem& xItem = menu->items[1];
  EXPECT_FALSE(xItem.enabled);
  EXPECT_EQ(xItem.toolTip, "This property is already animated");
  EXPECT_TRUE(xItem.representedObject.empty());
  ASSERT_EQ(menu->items[3].representedObject.find("propertyName")->stringOr(), "xy");

  // The combined action logs one error for the existing x and still adds y, giving 2 animators (x
  // from before, y now).
  menu->items[3].action();
  EXPECT_EQ(log.count("Error: animationMenuAddAnimation: animator already exists for " + offset()->description() +
                      " : x"),
            1);
  EXPECT_NE(manager.animatorForTarget(offset(), "y"), nullptr);
  EXPECT_EQ(manager.animators().size(), 2u);
}

TEST_F(ControllerAnimationTest, AStaleOrIncompleteMenuItemChangesNothing)
{
  std::unique_ptr<MVMenu> menu = controller.animation().animationAddAnimationMenuForNode(node);
  // The menu outlives the node, so its first item's action finds no parameter; the hand-made
  // dictionary lacks a persistentIdentifier. Each case logs once and adds nothing.
  controller.removeNode(node);
  menu->items[0].action();
  controller.animation().animationMenuAddAnimation({{"propertyName", pf::PlistValue("value")}});
  EXPECT_TRUE(manager.animators().empty());
  EXPECT_EQ(log.countContaining("Error: animationMenuAddAnimation: could not get parameter for persistentIdentifier"), 1);
  EXPECT_EQ(log.countContaining("is missing persistentIdentifier or propertyName"), 1);
}

TEST_F(ControllerAnimationTest, ClickingATimelineRowSelectsTheParameterNode)
{
  MVNode* other = add("TestAnimatedNode");
  controller.selectNode(other, false, false, true);
  ODAnimator* animator = manager.addAnimatorForTarget(node->parameterNamed("Amount"), "value");
  // Clicking the row replaces the selection with the parameter's node; a second click keeps that
  // single selection and leaves the animator selected.
  manager.animatorParameterClicked(animator);
  EXPECT_EQ(controller.selectedNodesArray(), std::vector<MVNode*>{node});
  manager.animatorParameterClicked(animator);
  EXPECT_EQ(controller.selectedNodesArray(), std::vector<MVNode*>{node});
  EXPECT_TRUE(animator->selected());
}

TEST_F(ControllerAnimationTest, PlaybackStepsTheTimeAndEachTickRegeneratesOnce)
{
  // Connecting Amount to the artboard's opacity gives the animated value something downstream to
  // regenerate.
  TestArtboardNode* board = add<TestArtboardNode>("ArtboardNode");
  ASSERT_NE(connect(node, "Amount", board, "Background Opacity"), nullptr);
  auto* amount = node->parameterNamed<MVParameterValue>("Amount");
  ODAnimator* animator = manager.addAnimatorForTarget(amount, "value");
  // The first argument is the value and the second the time: 0 at 0 s and 10 at 1 s. At 10 frames
  // per second each tick is 0.1 s, so frame 1 gives 1.0 and frame 3 gives 3.0.
  animator->addKeyframeWithValue(0.0, 0.0);
  animator->addKeyframeWithValue(10.0, 1.0);
  // Flushes the regeneration left by setup, so each tick below is measured alone; the parameter
  // record count is the baseline.
  runTimer();
  const int parameterRecords = document.count("parameter");
  manager.setFramerate(10.0);
  manager.play();

  // Each tick sets the value; the change asks for one regeneration 0.005 s later.
  for (int frame = 1; frame <= 3; ++frame) {
    SCOPED_TRACE(frame);
    // runTimer moves the clock on by 0.005 s, so later frames subtract it to land exactly on 0.2
    // and 0.3.
    runLoop.advance(frame == 1 ? 0.1 : 0.1 - MVNodeController::kRegenerationDelay);
    EXPECT_NEAR(manager.currentTime(), frame * 0.1, 1e-9);
    EXPECT_NEAR(amount->value(), frame * 1.0, 1e-9);
    const long long cycle = controller.currentGenerationCycleID();
    // A single timer fire, and the generation cycle advances by exactly one.
    EXPECT_EQ(runTimer(), 1);
    EXPECT_EQ(controller.currentGenerationCycleID(), cycle + 1);
  }
  manager.pause();
  // The animated values are not undo steps.
  EXPECT_EQ(document.count("parameter"), parameterRecords);
}

TEST_F(ControllerAnimationTest, EditingAnAnimatedValueKeysItAtTheCurrentTime)
{
  auto* amount = node->parameterNamed<MVParameterValue>("Amount");
  ODAnimator* animator = manager.addAnimatorForTarget(amount, "value");
  // With time at 0, setting 6 replaces the key at 0 instead of adding one; after the move to 2.0
  // the edit adds a key at 2.
  animator->addKeyframeWithValue(1.0, 0.0);
  amount->setValue(6.0);
  EXPECT_EQ(animator->keyFrames().size(), 1u);
  EXPECT_EQ(animator->keyFrameAtTime(0.0)->doubleValue(), 6.0);

  manager.setCurrentTime(2.0);
  amount->setValue(8.0);
  ASSERT_NE(animator->keyFrameAtTime(2.0), nullptr);
  EXPECT_EQ(animator->keyFrameAtTime(2.0)->doubleValue(), 8.0);
}

// A timeline row that counts what it is told.
struct CountingRow : ODAnimatorInterfaceDelegate {
  void updateInterface() override {}
  void animatorChanged(ODAnimator*) override { ++changes; }
  int changes = 0;
};

TEST_F(ControllerAnimationTest, AValueArrivingThroughAConnectionIsNotKeyedButItsRowIsTold)
{
  // inputSocket picks which input of the target receives the connection; keyed is the value keyed
  // at time 0, equal to the parameter's own initial value.
  struct Case {
    std::string parameter;
    std::string property;
    std::size_t inputSocket;
    double keyed;
  };
  // Offset y is fed through input socket 1 and x through socket 0.
  for (const Case& entry : {Case{"Amount", "value", 0, 3.0}, Case{"Offset", "x", 0, 4.0}, Case{"Offset", "y", 1, 5.0}}) {
    SCOPED_TRACE(entry.parameter + " " + entry.property);
    MVParameter* target = node->parameterNamed(entry.parameter);
    ODAnimator* animator = manager.addAnimatorForTarget(target, entry.property);
    animator->addKeyframeWithValue(entry.keyed, 0.0);
    CountingRow row;
    animator->setInterfaceDelegate(&row);
    // The time moves to 2 so any wrongful keying would appear as a second keyframe at 2.
    manager.setCurrentTime(2.0);
    MVNode* source = add("TestAnimatedNode");
    // 9 differs from every keyed value, so a keyed connection value would be visible.
    source->parameterNamed<MVParameterValue>("Amount")->setValue(9.0);

    MVConnection* connection = connect(source, "Amount", node, entry.parameter, 0, entry.inputSocket);
    ASSERT_NE(connection, nullptr);
    // The row learns that its animation no longer sets the value (it shows a warning).
    EXPECT_GT(row.changes, 0);
    // The later input change and the disconnect must add no key either.
    source->parameterNamed<MVParameterValue>("Amount")->setValue(11.0);  // the input changes again
    controller.removeConnection(connection);

    ASSERT_EQ(animator->keyFrames().size(), 1u);
    EXPECT_EQ(animator->keyFrames()[0]->timeSeconds(), 0.0);
    EXPECT_EQ(animator->keyFrames()[0]->doubleValue(), entry.keyed);
    // The row is a local, so it is detached before the iteration ends; removing the animator and
    // resetting the time lets the next case start clean.
    animator->setInterfaceDelegate(nullptr);
    manager.removeAnimator(animator);
    manager.setCurrentTime(0.0);
  }
  // An edit of the value itself is still keyed.
  auto* amount = node->parameterNamed<MVParameterValue>("Amount");
  // Same setup without a connection, to show a direct edit at time 2 is keyed.
  ODAnimator* animator = manager.addAnimatorForTarget(amount, "value");
  animator->addKeyframeWithValue(1.0, 0.0);
  manager.setCurrentTime(2.0);
  amount->setValue(6.0);
  ASSERT_NE(animator->keyFrameAtTime(2.0), nullptr);
  EXPECT_EQ(animator->keyFrameAtTime(2.0)->doubleValue(), 6.0);
}

TEST_F(ControllerAnimationTest, AValueThatUndoOrRedoPutsBackIsNotKeyed)
{
  auto* amount = node->parameterNamed<MVParameterValue>("Amount");
  ODAnimator* animator = manager.addAnimatorForTarget(amount, "value");
  animator->addKeyframeWithValue(3.0, 0.0);
  manager.setCurrentTime(2.0);
  // Only the step registered by hand remains to be undone.
  document.undo.removeAllActions();  // the animation is there from the start
  // A step that puts a value back, as the step of a connection does for the value it covered.
  document.undo.registerUndo([amount] { amount->setValue(7.0); });
  document.undo.closeEventGroup();
  document.undo.undo();
  EXPECT_EQ(amount->value(), 7.0);
  ASSERT_EQ(animator->keyFrames().size(), 1u);
  EXPECT_EQ(animator->keyFrameAtTime(2.0), nullptr);
  EXPECT_EQ(animator->keyFrames()[0]->doubleValue(), 3.0);
}

TEST_F(ControllerAnimationTest, RemovingANodeRemovesTheAnimatorsOfItsParameters)
{
  // Three animators belong to node and one to other; only other's survives the removal.
  manager.addAnimatorForTarget(offset(), "x");
  manager.addAnimatorForTarget(offset(), "y");
  manager.addAnimatorForTarget(node->parameterNamed("Amount"), "value");
  MVNode* other = add("TestAnimatedNode");
  ODAnimator* kept = manager.addAnimatorForTarget(other->parameterNamed("Amount"), "value");
  controller.removeNode(node);
  ASSERT_EQ(manager.animators().size(), 1u);
  EXPECT_EQ(manager.animators()[0].get(), kept);
}

}  // namespace

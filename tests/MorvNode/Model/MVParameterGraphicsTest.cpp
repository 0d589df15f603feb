/*
 * Tests that a graphics parameter builds its element once per change and shares it among readers,
 * rebuilds its preview only after a new build, drops changes pushed during its own build, and
 * schedules a preview refresh only where the preview shows. It also checks that a graphics layer's
 * visibility and name are undoable, that its record round-trips, and that a node shows a
 * nine-square reference for an empty input. The fixture registers a host node class whose graphics
 * source wraps its input in a group and counts the builds. It then adds one source node and one
 * host to a fake controller and clears the undo log, so each test counts records from zero.
 */
#include "MorvNode/Model/MVParameterGraphics.h"

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Model/MVClassRegistry.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"

namespace {

// A node whose "Graphics" parameter wraps its input in a group named "wrapped" (counting the
// builds) and whose "Layer" is a graphics layer. While `pushWhileBuilding` is set, building
// pushes a change into the parameter itself, as a source that touches its own inputs does.
class GraphicsHostNode : public MVNode {
public:
  // The class info is built once and serves both the registry in SetUp and nodeClass(), so the
  // registry and each instance report the same class.
  static const MVNodeClass& nodeClassInfo()
  {
    // A function-local static is initialised on the first call only, so registering it again in
    // every test's SetUp hands the registry the same object each time.
    static const MVNodeClass nodeClass = [] {
      MVNodeClass info;
      info.className = "GraphicsHostNode";
      info.displayName = "Host";
      info.displayTypeName = "Group";
      info.create = [] { return std::make_unique<GraphicsHostNode>(); };
      return info;
    }();
    return nodeClass;
  }
  const MVNodeClass& nodeClass() const override { return nodeClassInfo(); }

  // The base parameters are created first. Setting the host as the graphics source before adding
  // the parameter routes every build of "Graphics" through graphicsElementForParameter below.
  void initNodeParameters() override
  {
    MVNode::initNodeParameters();
    auto graphics = MVParameterGraphics::parameterWithName("Graphics");
    graphics->setGraphicsSource(this);
    addParameter(std::move(graphics));
    addParameter(MVParameterGraphicsLayer::parameterWithName("Layer 1"));
  }

  // Every call counts as a build, also one with a null input. The push comes before the null
  // check, so it happens whether or not an input is connected.
  std::shared_ptr<const MVElement> graphicsElementForParameter(MVParameter* parameter,
                                                         std::shared_ptr<const MVElement> inputElement) override
  {
    ++builds;
    if (pushWhileBuilding) {
      parameter->inputChanged();
    }
    // With nothing connected the result is null, not an empty group.
    if (!inputElement) {
      return nullptr;
    }
    auto group = std::make_shared<MVElementGroup>();
    group->setElementName("wrapped");
    // The group only holds the shared input element, so memberNames of the result lists the
    // input's name ("1 element").
    group->addElement(std::move(inputElement));
    return group;
  }

  // Read by the tests to tell a fresh build from a cached read.
  int builds = 0;
  // Makes the build call inputChanged() on the parameter being built.
  bool pushWhileBuilding = false;
};

// A row that counts its layouts.
class CountingRow : public MVParameterInterfaceDelegate {
public:
  explicit CountingRow(int* layouts) : layouts_(layouts) {}
  // Each layout request bumps the test's counter; the other delegate calls do nothing.
  void setNeedsLayout() override { ++*layouts_; }
  void makeFirstResponder() override {}
  void setHidden(bool) override {}

private:
  int* layouts_;  // owned by the test
};

class GraphicsParameterTest : public ::testing::Test {
protected:
  // Node classes must be registered before addNode, which creates nodes by class name. The
  // static_cast holds because the registered create() makes a GraphicsHostNode.
  void SetUp() override
  {
    registerTestNodeClasses();
    MVClassRegistry::shared().registerNodeClass(GraphicsHostNode::nodeClassInfo());
    source = controller.addNode("TestSourceNode");
    host = static_cast<GraphicsHostNode*>(controller.addNode("GraphicsHostNode"));
    graphics = host->graphicsParameterNamed("Graphics");
    layer = host->parameterNamed<MVParameterGraphicsLayer>("Layer 1");
    // Adding the nodes may leave undo records; clearing them lets the tests assert exact record
    // counts.
    undo.records.clear();
  }

  // Members are built in declaration order: undo must exist before the controller, which keeps its
  // address, and the controller is destroyed first.
  LogCapture log;
  RecordingUndo undo;
  FakeController controller{&undo};
  MVNode* source = nullptr;
  GraphicsHostNode* host = nullptr;
  MVParameterGraphics* graphics = nullptr;
  MVParameterGraphicsLayer* layer = nullptr;
};

TEST_F(GraphicsParameterTest, EveryReadSharesTheOneBuild)
{
  controller.connect(source->parameterNamed("Graphics"), graphics);
  // Set before the first read so the build is stamped with cycle 7.
  controller.generationCycleID = 7;
  const std::shared_ptr<const MVElement> first = graphics->element();
  const std::shared_ptr<const MVElement> second = graphics->element();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, graphics->cachedElement());
  EXPECT_EQ(host->builds, 1);
  EXPECT_EQ(graphics->lastUpdateGenerationCycleID(), 7);
  EXPECT_FALSE(graphics->needsToUpdate());
  EXPECT_EQ(memberNames(second), std::vector<std::string>{"1 element"});

  // A reader that changes what it got changes its own copy; the cache stays as built.
  std::shared_ptr<MVElement> changed = first->copy();
  changed->setElementName("changed");
  changed->rotate(45);
  EXPECT_EQ(graphics->cachedElement()->elementName(), "wrapped");
  EXPECT_EQ(graphics->element()->elementName(), "wrapped");
  // The rotation on the copy gave the cached element no transform stack.
  EXPECT_FALSE(graphics->cachedElement()->transformStack().has_value());

  // A change upstream makes the next read build again.
  source->clearCachedValues();
  source->parameterNamed("Graphics")->inputChanged();
  EXPECT_TRUE(graphics->needsToUpdate());
  graphics->element();
  EXPECT_EQ(host->builds, 2);
}

// A parameter with no graphics source passes its input along unchanged: null when unconnected, the
// source's own element when connected.
TEST_F(GraphicsParameterTest, WithoutSourceTheInputPassesThrough)
{
  auto plain = MVParameterGraphics::parameterWithName("Plain");
  EXPECT_EQ(plain->element(), nullptr);
  EXPECT_EQ(plain->previewElement(), nullptr);

  // "Passing" never gets setGraphicsSource, so the host's wrapping is not used for it, although it
  // belongs to the host.
  MVParameterGraphics* passing = host->addParameter(MVParameterGraphics::parameterWithName("Passing"));
  controller.connect(source->parameterNamed("Graphics"), passing);
  const std::shared_ptr<const MVElement> element = passing->element();
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->elementName(), "1 element");
  // Unlike the host's wrapped group, the passed-through element has no members.
  EXPECT_EQ(memberNames(element), std::vector<std::string>{});
}

TEST_F(GraphicsParameterTest, PreviewIsRebuiltOnlyAfterANewBuild)
{
  EXPECT_EQ(graphics->previewElement(), nullptr);
  controller.connect(source->parameterNamed("Graphics"), graphics);
  graphics->element();
  const std::shared_ptr<const MVElement> preview = graphics->previewElement();
  ASSERT_NE(preview, nullptr);
  // The preview's name is the parameter's description followed by " preview element".
  EXPECT_EQ(preview->elementName(), "<MVParameterGraphics [Group Host 'Graphics']> preview element");
  // The preview is a separate element from the cached build, and a second read returns that same
  // preview.
  EXPECT_NE(preview, graphics->cachedElement());
  EXPECT_EQ(graphics->previewElement(), preview);
  // Both are only read from now on, and their groups may keep what they measure; a copy, which
  // its maker may still change, may not.
  ASSERT_NE(graphics->cachedElement()->asGroup(), nullptr);
  EXPECT_TRUE(graphics->cachedElement()->asGroup()->isPublished());
  EXPECT_TRUE(preview->asGroup()->isPublished());
  EXPECT_FALSE(preview->copy()->asGroup()->isPublished());

  graphics->element();  // from the cache: the preview stays
  EXPECT_EQ(graphics->previewElement(), preview);
  // A change on the parameter itself marks it stale, so the next read builds and a new preview
  // follows.
  graphics->inputChanged();
  graphics->element();
  const std::shared_ptr<const MVElement> rebuilt = graphics->previewElement();
  EXPECT_NE(rebuilt, preview);
  EXPECT_EQ(preview->elementName(), rebuilt->elementName());  // the old one is left intact for its readers
}

// A change pushed from inside the build must leave the parameter neither stale nor generating and
// record no change, so the next read is still served from the cache.
TEST_F(GraphicsParameterTest, PushWhileBuildingIsDropped)
{
  controller.connect(source->parameterNamed("Graphics"), graphics);
  host->pushWhileBuilding = true;
  // Connecting records changes; clearing them means any entry would have come from the build.
  controller.changes.clear();
  graphics->element();
  EXPECT_FALSE(graphics->needsToUpdate());
  EXPECT_FALSE(graphics->isGenerating());
  EXPECT_TRUE(controller.changes.empty());
  graphics->element();
  EXPECT_EQ(host->builds, 1);
}

TEST_F(GraphicsParameterTest, PreviewRefreshIsScheduledOnlyWhereItShows)
{
  int layouts = 0;
  graphics->setParameterView(std::make_unique<CountingRow>(&layouts));

  // Unconnected input socket: nothing to refresh.
  graphics->inputChanged();
  EXPECT_TRUE(controller.scheduled.empty());
  EXPECT_TRUE(graphics->needsToUpdate());
  ASSERT_FALSE(controller.changes.empty());
  // An unconnected change is still recorded on the controller, keyed "graphics", and marks the
  // parameter stale.
  EXPECT_EQ(controller.changes.back(), std::make_pair(static_cast<MVParameter*>(graphics), std::string("graphics")));

  // Connected input, shown preview, nothing downstream: scheduled.
  controller.connect(source->parameterNamed("Graphics"), graphics);
  controller.scheduled.clear();
  graphics->inputChanged();
  EXPECT_EQ(controller.scheduled, std::vector<MVParameter*>{graphics});

  // Something downstream pulls it instead.
  MVNode* downstream = controller.addNode("TestProcessNode");
  controller.connect(graphics, downstream->parameterNamed("Graphics"));
  controller.scheduled.clear();
  graphics->inputChanged();
  // The downstream pull replaces the refresh: graphics itself no longer appears in the schedule.
  EXPECT_EQ(std::count(controller.scheduled.begin(), controller.scheduled.end(), graphics), 0);

  // A parameter without input socket, with a row and a preview, asks for itself.
  auto own = MVParameterGraphics::parameterWithName("Own");
  // The socket flag is set before the parameter is added to the host.
  own->setHasInputSocket(false);
  MVParameterGraphics* ownParameter = host->addParameter(std::move(own));
  int ownLayouts = 0;
  ownParameter->setParameterView(std::make_unique<CountingRow>(&ownLayouts));
  controller.scheduled.clear();
  ownParameter->inputChanged();
  EXPECT_EQ(controller.scheduled, std::vector<MVParameter*>{ownParameter});
  // Without a preview it does not.
  ownParameter->setLayoutHasPreview(false);
  controller.scheduled.clear();
  ownParameter->inputChanged();
  EXPECT_TRUE(controller.scheduled.empty());
}

TEST_F(GraphicsParameterTest, LayerVisibilityAndNameAreUndoable)
{
  EXPECT_TRUE(layer->visible());
  // A layer has no preview and no output sockets, only a single input socket.
  EXPECT_FALSE(layer->hasPreview());
  EXPECT_TRUE(layer->outputSockets().empty());
  ASSERT_EQ(layer->inputSockets().size(), 1u);

  controller.changes.clear();
  layer->setVisible(false);
  // Setting the same value again records nothing: one undo record and one change.
  layer->setVisible(false);
  ASSERT_EQ(undo.records.size(), 1u);
  // The action name uses the lowercased display name, and the record holds the previous value,
  // true.
  EXPECT_EQ(undo.records[0].actionName, "hide layer layer 1");
  EXPECT_EQ(undo.records[0].state.find("propertyValue")->toBool(), true);
  EXPECT_EQ(controller.changes.size(), 1u);
  EXPECT_EQ(controller.changes[0].second, "graphics");

  layer->setDisplayName("Background");
  ASSERT_EQ(undo.records.size(), 2u);
  EXPECT_EQ(undo.records[1].actionName, "rename layer");
  // A rename records the old display name. The description then shows the node, the parameter name
  // and the new display name.
  EXPECT_EQ(*undo.records[1].state.find("propertyValue")->asString(), "Layer 1");
  EXPECT_EQ(layer->description(), "<MVParameterGraphicsLayer [Host, Layer 1 'Background']>");

  // Undo: the reverse steps record their own inverses.
  layer->revertProperty("visible", pf::PlistValue(true));
  EXPECT_TRUE(layer->visible());
  EXPECT_EQ(undo.records.back().actionName, "show layer background");
  layer->revertProperty("displayName", pf::PlistValue("Layer 1"));
  EXPECT_EQ(layer->displayName(), "Layer 1");
}

TEST_F(GraphicsParameterTest, LayerRecordRoundTrip)
{
  layer->setVisible(false);
  layer->setDisplayName("Top");
  // The record stores visibility under "Visible" and the display name under "Display Name".
  const pf::PlistValue::Dictionary record = layer->descriptionDictionary();
  EXPECT_EQ(record.find("Visible")->toBool(), false);
  EXPECT_EQ(*record.find("Display Name")->asString(), "Top");

  auto loaded = MVParameterGraphicsLayer::parameterWithName("Layer 1");
  // A fresh layer of the same name loads the record and takes both values.
  EXPECT_TRUE(loaded->loadDescriptionDictionary(record));
  EXPECT_FALSE(loaded->visible());
  EXPECT_EQ(loaded->displayName(), "Top");

  // Missing keys keep the defaults.
  pf::PlistValue::Dictionary bare = record;
  bare.erase("Visible");
  bare.erase("Display Name");
  auto defaults = MVParameterGraphicsLayer::parameterWithName("Layer 1");
  EXPECT_TRUE(defaults->loadDescriptionDictionary(bare));
  EXPECT_TRUE(defaults->visible());
  EXPECT_EQ(defaults->displayName(), "Layer 1");

  // The layer class can be created by name through the registry.
  EXPECT_NE(MVClassRegistry::shared().createParameter("MVParameterGraphicsLayer", "Layer"), nullptr);
}

// A process node whose "Graphics" input has nothing connected gets a reference group named
// "Reference group" with nine members.
TEST(ReferenceGraphics, NodesShowNineSquaresForAMissingInput)
{
  RecordingUndo undo;
  FakeController controller{&undo};
  registerTestNodeClasses();
  MVNode* node = controller.addNode("TestProcessNode");
  const auto group = std::dynamic_pointer_cast<const MVElementGroup>(node->getReferenceInputGraphicsNamed("Graphics"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->elementName(), "Reference group");
  EXPECT_EQ(group->count(), 9);
}

}  // namespace

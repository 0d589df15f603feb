/*
 * Implements the fakes and test node classes that controller tests drive. RecordingDocument turns
 * each undo-state call into a record tagged with its kind, but only while its pause counter says
 * registration is on. The test nodes build real elements or values and count their builds, pulls
 * and redraws. Each class hands out one function-local static MVNodeClass made by testClass, and
 * registerControllerTestClasses puts all six into the shared registry. ControllerTest sets up the
 * run loop, the defaults, the registrations and the controller wiring before a test body runs, and
 * reverses the artboard registration and the defaults on teardown.
 */
#include "ControllerTestSupport.h"

#include <algorithm>

#include "MorvNode/Document/PreferenceDefaults.h"
#include "MorvNode/Elements/MVElement.h"
#include "MorvNode/Elements/MVElementDelegate.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Model/MVClassRegistry.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterNodeIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Platform/RunLoop.h"
#include "Platform/UserDefaults.h"

namespace {

// Yields null for a node outside a controller, so elements built by a detached node simply carry
// no controller.
MVElementDelegate* elementControllerOf(const MVNode& node)
{
  return node.nodeController() != nullptr ? node.nodeController()->elementDelegate() : nullptr;
}

// Every group the test nodes build goes through here; `controller` may be null (see
// elementControllerOf).
std::shared_ptr<MVElementGroup> makeGroup(MVElementDelegate* controller, const std::string& name)
{
  auto group = std::make_shared<MVElementGroup>();
  group->setNodeController(controller);
  group->setElementName(name);
  return group;
}

// The display name is the class name itself and no icon is set.
MVNodeClass testClass(const char* className, const char* typeName, std::function<std::unique_ptr<MVNode>()> create)
{
  MVNodeClass info;
  info.className = className;
  info.displayName = className;
  info.displayTypeName = typeName;
  info.create = std::move(create);
  return info;
}

}  // namespace

void RecordingDocument::record(Record entry)
{
  // One pause takes counter_ from 1 to 0, and entries are dropped until the matching resume; tests
  // rely on this to check that paused work leaves no record.
  if (isUndoRegistrationEnabled()) {
    records.push_back(std::move(entry));
  }
}

void RecordingDocument::storeParameterUndoState(const pf::PlistValue::Dictionary&, MVParameter*,
                                                const std::optional<std::string>& actionName)
{
  // Parameter records carry no node; the state dictionary and the parameter are ignored.
  record({"parameter", actionName, nullptr});
}

void RecordingDocument::storeNodeUndoState(const pf::PlistValue::Dictionary&, MVNode* node,
                                           const std::optional<std::string>& actionName)
{
  record({"node", actionName, node});
}

void RecordingDocument::storeNodeCreationUndoStateForNode(MVNode* node, const std::optional<std::string>& actionName)
{
  record({"creation", actionName, node});
}

void RecordingDocument::storeNodeRemovalUndoStateForNode(MVNode* node, const std::optional<std::string>& actionName)
{
  record({"removal", actionName, node});
}

// Both connection variants share the "connections" kind, so count cannot tell them apart.
void RecordingDocument::storeCurrentConnectionsUndoState(const std::optional<std::string>& actionName)
{
  record({"connections", actionName, nullptr});
}

void RecordingDocument::storeConnectionsUndoState(const pf::PlistValue::Array&,
                                                  const std::optional<std::string>& actionName)
{
  record({"connections", actionName, nullptr});
}

// Exact match on kind; an unknown kind counts 0.
int RecordingDocument::count(const std::string& kind) const
{
  return static_cast<int>(
      std::count_if(records.begin(), records.end(), [&kind](const Record& entry) { return entry.kind == kind; }));
}

const MVNodeClass& TestArtboardNode::nodeClassInfo()
{
  // Built once on first use; the create lambda makes a fresh node each time the registry
  // instantiates the class.
  static const MVNodeClass nodeClass =
      testClass("ArtboardNode", "Output", [] { return std::make_unique<TestArtboardNode>(); });
  return nodeClass;
}

void TestArtboardNode::initNodeParameters()
{
  MVNode::initNodeParameters();
  auto layer = MVParameterGraphicsLayer::parameterWithName("OutputLayer1");
  layer->setDisplayName("Top layer");
  layer_ = addParameter(std::move(layer));
  auto size = MVParameterValue2D::parameterWithName("Size");
  size->setHasInputSocket(false);
  size->setHasOutputSocket(false);
  // Both axes are set, giving a 200 by 200 artboard.
  size->setValueX(200.0, 200.0);
  size_ = addParameter(std::move(size));
  auto background = MVParameterColor::parameterWithName("Background Color");
  background->setLayoutHasEnableToggle(true);
  background->setColor(pf::Color::white());
  background_ = addParameter(std::move(background));
  auto opacity = MVParameterValue::parameterWithName("Background Opacity");
  opacity->setValue(1.0);
  opacity_ = addParameter(std::move(opacity));
}

void TestArtboardNode::parameterChanged(MVParameter* parameter, const std::string& propertyName)
{
  MVNode::parameterChanged(parameter, propertyName);
  // Regenerates only inside a controller and only while updates are on, so the switch-off in
  // layersOutputElement keeps its own reads from scheduling more work.
  if (nodeController() != nullptr && updateOnParameterChanges()) {
    nodeController()->scheduleRegeneration();
  }
}

std::shared_ptr<const MVElement> TestArtboardNode::layersOutputElement()
{
  // Counts every pull, including those that end with null.
  ++pulls;
  if (duringPull) {
    duringPull();
  }
  // Updates are turned off around the read and restored to their previous state, so a parameter
  // change fired while reading the layer input cannot schedule a regeneration mid-pull.
  const bool updating = updateOnParameterChanges();
  setUpdateOnParameterChanges(false);
  std::shared_ptr<const MVElement> input = layer_->hasConnectedInput() ? layer_->element() : nullptr;
  setUpdateOnParameterChanges(updating);
  // With no connected input the artboard outputs null rather than an empty group.
  if (input == nullptr) {
    return nullptr;
  }
  MVElementDelegate* controller = elementControllerOf(*this);
  // The result nests as "Artboard layers" → a group named after the layer's display name ("Top
  // layer") → the input element.
  auto layerGroup = makeGroup(controller, layer_->displayName());
  layerGroup->addElementWithoutRecalculatingPivot(input);
  auto layers = makeGroup(controller, "Artboard layers");
  layers->addElementWithoutRecalculatingPivot(layerGroup);
  return layers;
}

const MVNodeClass& TestElementNode::nodeClassInfo()
{
  static const MVNodeClass nodeClass =
      testClass("TestElementNode", "Element", [] { return std::make_unique<TestElementNode>(); });
  return nodeClass;
}

void TestElementNode::initNodeParameters()
{
  MVNode::initNodeParameters();
  auto graphics = MVParameterGraphics::parameterWithName("Graphics");
  graphics->setGraphicsSource(this);
  addParameter(std::move(graphics));
  addParameter(MVParameterValue::parameterWithName("Value"));
}

std::shared_ptr<const MVElement> TestElementNode::graphicsElementForParameter(MVParameter*,
                                                                       std::shared_ptr<const MVElement> inputElement)
{
  ++builds;
  // The replacement list is then marked stale, so the warnings the build leaves differ from the
  // ones checked before it.
  if (warningsAfterBuild) {
    warnings = *warningsAfterBuild;
    markWarningsStale();
  }
  MVElementDelegate* controller = elementControllerOf(*this);
  auto element = std::make_shared<MVElement>();
  element->setNodeController(controller);
  element->setElementName(nodeId() + " element");
  element->addNodeToHistory(nodeId());
  // With no input the output is the lone "<nodeId> element"; with input it is "<nodeId> group"
  // holding the input first and the new element second.
  if (inputElement == nullptr) {
    return element;
  }
  auto group = makeGroup(controller, nodeId() + " group");
  group->addElementWithoutRecalculatingPivot(inputElement);
  group->addElementWithoutRecalculatingPivot(element);
  return group;
}

void TestElementNode::checkWarnings()
{
  // Base warnings come first, then each stored string, in order; warningChecks counts the calls.
  MVNode::checkWarnings();
  ++warningChecks;
  for (const std::string& warning : warnings) {
    addWarningMessage(warning);
  }
}

const MVNodeClass& TestRandomNode::nodeClassInfo()
{
  static const MVNodeClass nodeClass =
      testClass("TestRandomNode", "Value", [] { return std::make_unique<TestRandomNode>(); });
  return nodeClass;
}

void TestRandomNode::initNodeParameters()
{
  MVNode::initNodeParameters();
  setHasRandomValueOutput(true);
  auto value = MVParameterValue::parameterWithName("Value");
  value->setHasInputSocket(false);
  addParameter(std::move(value));
}

void TestRandomNode::updateOutputParameters()
{
  ++redraws;
  // Each call counts a redraw, then reports an input change on "Value" so its value goes stale.
  valueParameterNamed("Value")->inputChanged();
}

const MVNodeClass& TestRandomGraphicsNode::nodeClassInfo()
{
  static const MVNodeClass nodeClass =
      testClass("TestRandomGraphicsNode", "Element", [] { return std::make_unique<TestRandomGraphicsNode>(); });
  return nodeClass;
}

void TestRandomGraphicsNode::initNodeParameters()
{
  TestElementNode::initNodeParameters();
  // Only the random-graphics flag is added; parameters and building come from TestElementNode.
  setHasRandomGraphicsOutput(true);
}

const MVNodeClass& TestIndexUserNode::nodeClassInfo()
{
  static const MVNodeClass nodeClass =
      testClass("TestIndexUserNode", "Value", [] { return std::make_unique<TestIndexUserNode>(); });
  return nodeClass;
}

void TestIndexUserNode::initNodeParameters()
{
  MVNode::initNodeParameters();
  auto index = MVParameterNodeIndex::parameterWithName("IndexParameter");
  // The manager is taken from the controller only if the node already has one when its parameters
  // are set up; otherwise it stays null.
  index->setNodeIndexManager(nodeController() != nullptr ? nodeController()->nodeIndexManager() : nullptr);
  addParameter(std::move(index));
  auto value = MVParameterValue::parameterWithName("Value");
  value->setHasInputSocket(false);
  addParameter(std::move(value));
}

void TestIndexUserNode::nodeIndexUpdated(const std::string& key)
{
  // Keys are kept in arrival order, duplicates included.
  notifiedKeys.push_back(key);
}

const MVNodeClass& TestRepeaterNode::nodeClassInfo()
{
  static const MVNodeClass nodeClass =
      testClass("TestRepeaterNode", "Repeat", [] { return std::make_unique<TestRepeaterNode>(); });
  return nodeClass;
}

void TestRepeaterNode::initNodeParameters()
{
  TestElementNode::initNodeParameters();
  setHasNodeIndexes(true);
}

void TestRepeaterNode::resetNodeIndexes()
{
  if (nodeController() != nullptr) {
    // -1 marks "Index" as outside any repetition.
    nodeController()->setNodeIndex("Index", this, -1);
  }
}

std::shared_ptr<const MVElement> TestRepeaterNode::graphicsElementForParameter(MVParameter*,
                                                                        std::shared_ptr<const MVElement> inputElement)
{
  ++builds;
  auto group = makeGroup(elementControllerOf(*this), nodeId() + " copies");
  // With repetitions 3, "Index" is published as 0, 1, 2, each followed by eachRepetition and one
  // copy of the input; with 0 or fewer the group stays empty but the session still ends.
  for (int index = 0; index < repetitions; ++index) {
    nodeController()->setNodeIndex("Index", this, index);
    if (eachRepetition) {
      eachRepetition();
    }
    if (inputElement != nullptr) {
      group->addElementWithoutRecalculatingPivot(inputElement->copy());
    }
  }
  nodeController()->endNodeIndexSession("Index", this);
  return group;
}

void registerControllerTestClasses()
{
  // The model test classes go in first. The constructor saves any existing "ArtboardNode" class
  // before this runs, and the destructor registers it again.
  registerTestNodeClasses();
  MVClassRegistry& registry = MVClassRegistry::shared();
  registry.registerNodeClass(TestArtboardNode::nodeClassInfo());
  registry.registerNodeClass(TestElementNode::nodeClassInfo());
  registry.registerNodeClass(TestRandomNode::nodeClassInfo());
  registry.registerNodeClass(TestRandomGraphicsNode::nodeClassInfo());
  registry.registerNodeClass(TestIndexUserNode::nodeClassInfo());
  registry.registerNodeClass(TestRepeaterNode::nodeClassInfo());
}

ControllerTest::ControllerTest()
{
  // Set first, so timers the controller schedules land on the manual loop that runTimer advances.
  pf::RunLoop::setCurrent(&runLoop);
  // The store lives in the test temp directory, is seeded with the preference table, and becomes
  // standard before the controller is wired.
  auto defaults = std::make_shared<pf::UserDefaults>(::testing::TempDir() + "controller-test-defaults.plist");
  defaults->registerDefaults(PreferenceDefaults::table());
  pf::UserDefaults::setStandard(defaults);
  if (const MVNodeClass* existing = MVClassRegistry::shared().nodeClass("ArtboardNode")) {
    previousArtboardClass_ = *existing;
  }
  registerControllerTestClasses();
  // The controller is wired only after the test classes are registered.
  controller.setDocument(&document);
  controller.setPreviewView(&preview);
  controller.setWarningsManager(&warnings);
}

ControllerTest::~ControllerTest()
{
  // The controller releases its resources before the registry and defaults it used are swapped
  // back.
  controller.releaseResources();
  if (previousArtboardClass_) {
    MVClassRegistry::shared().registerNodeClass(*previousArtboardClass_);
  }
  // Standard defaults move to a different file, so later code does not read this test's settings.
  pf::UserDefaults::setStandard(
      std::make_shared<pf::UserDefaults>(::testing::TempDir() + "controller-test-empty.plist"));
}

MVConnection* ControllerTest::connect(MVNode* from, const std::string& fromName, MVNode* to, const std::string& toName,
                                      std::size_t fromIndex, std::size_t toIndex)
{
  // at() throws std::out_of_range when either socket index is past the parameter's sockets.
  return controller.addConnectionFromSocket(from->parameterNamed(fromName)->outputSockets().at(fromIndex).get(),
                                            to->parameterNamed(toName)->inputSockets().at(toIndex).get());
}

/*
 * A node of the graph keeps its ordered parameter rows and attaches each to the node's controller
 * and undo delegate, whether it is added before or after they are set. Rows are found by name and
 * type, and changes to them come back through parameterChanged. There the rows that depend on
 * other rows are updated first, with forwarding switched off, and the change then goes to the
 * controller. The node also keeps a seed for its random draws and records undo steps when it is
 * enabled, renamed or moved. It saves itself as a plist record and loads from one, and copy() is
 * that round trip under a new ID. initWithNodeID runs setup with forwarding off and switches it on
 * at the end.
 */
#include "MorvNode/Model/MVNode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "MorvNode/Elements/MVElementDelegate.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Model/MVLegacyNodeRecordReader.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVNodeUndoDelegate.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterNodeIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Model/MVParameterValueExpression.h"
#include "MorvNode/Model/MVUndoRegistrationPause.h"
#include "Platform/GeometryStrings.h"
#include "Platform/Numbers.h"
#include "Platform/Unicode.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/RandomSource/RandomSource.h"

namespace {

// The kinds checkWarnings() reads (parse errors, missing node indexes).
// A stored text as it stands, without a copy; empty for another kind (as stringOr gives it).
std::string_view textOf(const pf::PlistValue& value)
{
  // asString answers null for any other kind; the view points into the stored text, so it is valid
  // only while `value` lives.
  const std::string* text = value.asString();
  return text != nullptr ? std::string_view(*text) : std::string_view();
}

bool hasWarningChecks(const MVParameter* parameter)
{
  // These are the only row kinds checkWarnings() reads, so only they enter warningParameters_.
  return dynamic_cast<const MVParameterValueExpression*>(parameter) != nullptr ||
         dynamic_cast<const MVParameterNodeIndex*>(parameter) != nullptr;
}

// What insertParameter asks of a row's kind.
struct KindTests {
  // Whether the row is a node-index row, which sets hasNodeIndexParameter_.
  bool nodeIndex = false;
  // Whether the row belongs in warningParameters_; a node-index row has both flags.
  bool warningChecks = false;
};

// The kind tests of `parameter`'s class, made once per class and thread: a node is built with
// tens of rows, and each dynamic_cast compares type names.
KindTests kindTestsOf(const MVParameter& parameter)
{
  // Found by the address of the dynamic type's type_info with a linear scan; thread_local, so no
  // lock is needed, and each thread builds its own list.
  thread_local std::vector<std::pair<const std::type_info*, KindTests>> known;
  const std::type_info* type = &typeid(parameter);
  for (const auto& [each, tests] : known) {
    if (each == type) {
      return tests;
    }
  }
  // Both casts run only the first time a class is seen on this thread; every later row of that
  // class takes the stored result.
  const KindTests tests{dynamic_cast<const MVParameterNodeIndex*>(&parameter) != nullptr, hasWarningChecks(&parameter)};
  known.emplace_back(type, tests);
  return tests;
}

// Seed sums wrap like two's-complement 64-bit integers.
std::int64_t wrappingSum(std::int64_t a, std::int64_t b, std::int64_t c = 0)
{
  // Unsigned addition wraps modulo 2^64 and the result is converted back, so INT64_MAX plus 1
  // gives INT64_MIN rather than overflowing a signed sum.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b) +
                                   static_cast<std::uint64_t>(c));
}

// Turns a draw into an integer: a draw of 0.25 becomes 2,500,000 once saturated.
constexpr double kRandomIntegerScale = 10000000.0;

}  // namespace

MVNode::~MVNode() = default;

const MVNodeClass& MVNode::nodeClassInfo()
{
  // Built once, on the first call; its create makes a plain MVNode, and copy() calls create to
  // make the new node.
  static const MVNodeClass nodeClass = [] {
    MVNodeClass base;
    base.create = [] { return std::make_unique<MVNode>(); };
    return base;
  }();
  return nodeClass;
}

// Setup order: the ID first, then rows, links and node indexes while parameterChanged forwards
// nothing, then forwarding on, and the definitions checked last.
void MVNode::initWithNodeID(const std::string& nodeId)
{
  setNodeId(nodeId);
  warningMessages_.clear();
  hasWarningMessages_ = false;
  loadingWarningMessages_.clear();
  // With the flag clear, changes made while the rows are built neither relink nor reach the
  // controller.
  updateOnParameterChanges_ = false;
  initNodeParameters();
  updateLinkedParameters();
  resetNodeIndexes();
  updateOnParameterChanges_ = true;
  // Runs only after forwarding is back on, so any change it makes reaches the controller.
  checkParameterDefinitions();
}

void MVNode::initNodeParameters()
{
  // The base setup adds no rows; it resets the name, header and enabled state straight on the
  // fields, so no undo is recorded and no UTF-8 check runs.
  setMightHaveDynamicInput(false);
  displayName_ = nodeClass().displayName;
  nodeTypeHeader_ = nodeClass().displayTypeName;
  enabled_ = true;
}

void MVNode::setNodeController(MVNodeDelegate* controller)
{
  nodeController_ = controller;
  // Rows already present take the new controller; rows added later get it in insertParameter.
  for (const auto& parameter : parameters_) {
    parameter->setNodeController(controller);
  }
}

void MVNode::setUndoDelegate(MVNodeUndoDelegate* undoDelegate)
{
  undoDelegate_ = undoDelegate;
  for (const auto& parameter : parameters_) {
    parameter->setUndoDelegate(undoDelegate);
  }
}

MVParameter* MVNode::addParameter(std::unique_ptr<MVParameter> parameter)
{
  // Appending at the current size needs no index check.
  return insertParameter(std::move(parameter), parameters_.size());
}

MVParameter* MVNode::addParameter(std::unique_ptr<MVParameter> parameter, long index)
{
  if (parameter == nullptr) {
    return nullptr;
  }
  // A negative index, or one at or past the end, is logged and the row is appended: with 3 rows,
  // index 3 logs and lands at position 3, and index 7 lands there too.
  if (index < 0 || static_cast<std::size_t>(index) >= parameters_.size()) {
    FeedbackManager::log("Warning, addParameter: %@ to %@ specified index %ld is invalid, added parameter last",
                         parameter->description(), description(), index);
    return insertParameter(std::move(parameter), parameters_.size());
  }
  return insertParameter(std::move(parameter), static_cast<std::size_t>(index));
}

MVParameter* MVNode::addParameterAfter(std::unique_ptr<MVParameter> parameter, std::string_view previous)
{
  if (parameter == nullptr) {
    return nullptr;
  }
  // The first row with that name wins, and the new row goes right after it; without a match it is
  // logged and appended.
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    if (parameters_[i]->name() == previous) {
      return insertParameter(std::move(parameter), i + 1);
    }
  }
  FeedbackManager::log("Warning, addParameter: %@ to %@ specified previous parameter %@ is missing, added parameter last",
                       parameter->description(), description(), std::string(previous));
  return insertParameter(std::move(parameter), parameters_.size());
}

MVParameter* MVNode::insertParameter(std::unique_ptr<MVParameter> parameter, std::size_t position)
{
  if (parameter == nullptr) {
    return nullptr;
  }
  MVParameter* added = parameter.get();
  // `position` must be at most the row count; every caller in this file passes either the count or
  // a checked index.
  parameters_.insert(parameters_.begin() + static_cast<std::ptrdiff_t>(position), std::move(parameter));
  // Any change to the row list bumps rowsRevision_, including removals.
  ++rowsRevision_;
  // The row is attached to node, undo delegate and controller before setupSockets runs.
  added->setNode(this);
  added->setUndoDelegate(undoDelegate_);
  added->setNodeController(nodeController_);
  added->setupSockets();
  const KindTests kind = kindTestsOf(*added);
  // Only ever set true here; removeParameter does not clear it, so nodeIndexUpdated keeps doing
  // its name look-up after such a row is gone.
  if (kind.nodeIndex) {
    hasNodeIndexParameter_ = true;
  }
  if (kind.warningChecks) {
    // Rare (expression and node-index kinds): the list is rebuilt to keep the parameter order.
    warningParameters_.clear();
    // Rebuilt from every row in order instead of appended, so the warnings appear in row order.
    for (const auto& parameter : parameters_) {
      if (hasWarningChecks(parameter.get())) {
        warningParameters_.push_back(parameter.get());
      }
    }
  }
  return added;
}

std::unique_ptr<MVParameter> MVNode::removeParameter(const MVParameter* parameter)
{
  // A null `parameter` never matches, because every stored row is non-null (insertParameter
  // rejects null).
  const auto found = std::find_if(parameters_.begin(), parameters_.end(),
                                  [parameter](const auto& candidate) { return candidate.get() == parameter; });
  if (parameter == nullptr || found == parameters_.end()) {
    return nullptr;
  }
  // The caller takes ownership; the row is out of the list before anyone is told.
  std::unique_ptr<MVParameter> removed = std::move(*found);
  parameters_.erase(found);
  ++rowsRevision_;
  std::erase(warningParameters_, removed.get());
  // The seed pointers are cleared so that updateLinkedParameters and parameterChanged never reach
  // a removed row.
  if (removed.get() == showRandomSeedParameter_) {
    showRandomSeedParameter_ = nullptr;
  }
  if (removed.get() == randomSeedParameter_) {
    randomSeedParameter_ = nullptr;
  }
  // The controller hears of the removal while the row still points back at this node.
  if (nodeController_ != nullptr) {
    nodeController_->parameterRemoved(removed.get());
  }
  // Detached last, so the removed row no longer reaches this node, its controller or its undo
  // delegate.
  removed->setNode(nullptr);
  removed->setNodeController(nullptr);
  removed->setUndoDelegate(nullptr);
  return removed;
}

MVParameter* MVNode::parameterNamed(std::string_view name) const
{
  return parameterNamed<MVParameter>(name);
}

MVParameterValue2D* MVNode::value2DParameterNamed(std::string_view name) const
{
  return parameterNamed<MVParameterValue2D>(name);
}

MVParameterValue* MVNode::valueParameterNamed(std::string_view name) const
{
  return parameterNamed<MVParameterValue>(name);
}

MVParameterIndex* MVNode::indexParameterNamed(std::string_view name) const
{
  return parameterNamed<MVParameterIndex>(name);
}

MVParameterNodeIndex* MVNode::elementIndexParameterNamed(std::string_view name) const
{
  return parameterNamed<MVParameterNodeIndex>(name);
}

MVParameterValueExpression* MVNode::expressionParameterNamed(std::string_view name) const
{
  return parameterNamed<MVParameterValueExpression>(name);
}

MVParameterBool* MVNode::boolParameterNamed(std::string_view name) const
{
  return parameterNamed<MVParameterBool>(name);
}

MVParameterColor* MVNode::colorParameterNamed(std::string_view name) const
{
  return parameterNamed<MVParameterColor>(name);
}

MVParameterGraphics* MVNode::graphicsParameterNamed(std::string_view name) const
{
  return parameterNamed<MVParameterGraphics>(name);
}

std::optional<pf::Color> MVNode::colorValueForParameterNamed(std::string_view name) const
{
  if (MVParameterColor* parameter = colorParameterNamed(name)) {
    return parameter->color();
  }
  FeedbackManager::log("Error: %@ colorValueForParameterNamed parameter '%@' not found", description(), name);
  return std::nullopt;
}

double MVNode::doubleValueForParameterNamed(std::string_view name) const
{
  if (MVParameterValue* parameter = valueParameterNamed(name)) {
    return parameter->value();
  }
  FeedbackManager::log("Error: %@ doubleValueForParameterNamed parameter '%@' not found", description(), name);
  return 0.0;
}

int MVNode::intValueForParameterNamed(std::string_view name) const
{
  if (MVParameterIndex* parameter = indexParameterNamed(name)) {
    // An index row comes first and is clamped to int: 3,000,000,000 gives 2,147,483,647.
    return std::clamp<long long>(parameter->index(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  }
  if (MVParameterValue* parameter = valueParameterNamed(name)) {
    // Without an index row, a value row of that name is rounded and saturated to int.
    return pf::roundedSaturatingCast<int>(parameter->value());
  }
  FeedbackManager::log("Error: %@ intValueForParameterNamed parameter '%@' not found", description(), name);
  return 0;
}

long long MVNode::longValueForParameterNamed(std::string_view name) const
{
  if (MVParameterIndex* parameter = indexParameterNamed(name)) {
    return parameter->index();
  }
  if (MVParameterValue* parameter = valueParameterNamed(name)) {
    return pf::roundedSaturatingCast<long long>(parameter->value());
  }
  FeedbackManager::log("Error: %@ longValueForParameterNamed parameter '%@' not found", description(), name);
  return 0;
}

bool MVNode::boolValueForParameterNamed(std::string_view name) const
{
  if (MVParameterBool* parameter = boolParameterNamed(name)) {
    return parameter->value();
  }
  FeedbackManager::log("Error: %@ boolValueForParameterNamed parameter '%@' not found", description(), name);
  return false;
}

void MVNode::parameterChanged(MVParameter* parameter, const std::string& propertyName)
{
  // Any row change makes the cached warnings out of date.
  warningsCurrent_ = false;
  // Changes made by the linking come back here with the flag clear: they neither link again
  // nor reach the controller.
  const bool forwarding = updateOnParameterChanges_;
  // Changes made by updateLinkedParameters re-enter this method with the flag clear; the saved
  // value is restored afterwards, so nested calls never relink.
  updateOnParameterChanges_ = false;
  if (forwarding) {
    updateLinkedParameters();
  }
  updateOnParameterChanges_ = forwarding;

  if (parameter != nullptr && parameter == randomSeedParameter_) {
    // Keeps the node seed equal to the seed row: 42.0 gives 42, and values outside the int64 range
    // are saturated.
    nodeRandomSeed_ = pf::saturatingCast<std::int64_t>(randomSeedParameter_->value());
  }
  // Reads the restored flag, so during initWithNodeID, and during nested linking calls, nothing
  // reaches the controller.
  if (nodeController_ != nullptr && updateOnParameterChanges_) {
    nodeController_->parameterChanged(parameter, propertyName);
  }
}

void MVNode::updateLinkedParameters()
{
  if (showRandomSeedParameter_ != nullptr && randomSeedParameter_ != nullptr) {
    // The seed row is shown only while the "Show seed" row is toggled on and is itself visible.
    const bool shown = showRandomSeedParameter_->enabled() && !showRandomSeedParameter_->layoutHidden();
    randomSeedParameter_->setLayoutHidden(!shown);
  }
}

void MVNode::updateDependentParameters()
{
  for (const auto& parameter : parameters_) {
    // Only rows fed from a value source are asked to read their input again.
    if (parameter->hasValueSource()) {
      parameter->inputChanged();
    }
  }
}

void MVNode::clearCachedValues()
{
  // At the maximum, every row is marked as needing an update before the increment wraps the count
  // to 0.
  if (refreshCount_.refreshes == std::numeric_limits<std::uint32_t>::max()) {
    // Before the count wraps, every parameter writes the refreshes it has not seen into its
    // flags: none can then take the wrapped count for the one it saw.
    for (const auto& parameter : parameters_) {
      parameter->setNeedsToUpdate(true);
    }
  }
  ++refreshCount_.refreshes;
  // The set of rows awaiting an update starts again from the full set of awaitable rows on each
  // refresh.
  parametersAwaitingUpdate_ = awaitableParameters_;
}

void MVNode::nodeIndexUpdated(const std::string& indexName)
{
  // Nodes that never had a node-index row skip the name look-up.
  if (!hasNodeIndexParameter_) {
    return;
  }
  // Only the row named "IndexParameter" is checked, and only when it is visible and uses the
  // updated index name.
  MVParameterNodeIndex* parameter = elementIndexParameterNamed("IndexParameter");
  if (parameter != nullptr && !parameter->layoutHidden() && parameter->indexName() == indexName) {
    parameter->inputChanged();
  }
}

void MVNode::reverseConnectionOrder()
{
  for (const auto& parameter : parameters_) {
    for (const auto& socket : parameter->inputSockets()) {
      // Only Element sockets with two or more connections change when reversed.
      if (socket->socketType() != MVSocketType::Element || socket->inputConnections().size() < 2) {
        continue;
      }
      // One record of the connection list before the change, so undo restores the old order.
      if (undoDelegate_ != nullptr) {
        // One undo record per reversed socket, taken before each change.
        undoDelegate_->storeCurrentConnectionsUndoState(std::nullopt);
      }
      socket->reverseInputConnections();
      if (nodeController_ != nullptr) {
        nodeController_->inputConnectionsReordered(socket.get());
      }
      // The controller learns of the new order before the socket re-reads its input.
      socket->inputChanged();
    }
  }
}

std::shared_ptr<const MVElement> MVNode::graphicsElementForParameter(MVParameter* parameter,
                                                               std::shared_ptr<const MVElement> inputElement)
{
  if (parameter != nullptr && parameter->name() == "Graphics") {
    FeedbackManager::log("graphicsElementForParameter Graphics requested but not implemented for %@", description());
  } else {
    FeedbackManager::log("graphicsElementForParameter requested but not implemented for parameter %@",
                         parameter != nullptr ? parameter->description() : std::string("(null)"));
  }
  // The base node logs and passes its input through unchanged; subclasses that output graphics
  // override this.
  return inputElement;
}

std::shared_ptr<const MVElement> MVNode::graphicsPreviewElementForParameter(MVParameter*,
                                                                           std::shared_ptr<const MVElement> element)
{
  // By default the preview is the element as given.
  return element;
}

pf::Color MVNode::colorForParameter(MVParameter*, const pf::Color& inputColor)
{
  FeedbackManager::log("colorForParameter requested but not implemented for %@", description());
  return inputColor;
}

double MVNode::valueForParameter(MVParameter* parameter, int fieldIndex, double inputValue)
{
  FeedbackManager::log("Warning: %@ valueForParameter requested but not implemented for parameter %@ field#%d",
                       description(), parameter != nullptr ? parameter->description() : std::string("(null)"),
                       fieldIndex);
  return inputValue;
}

bool MVNode::hasConnectedInput() const
{
  // Disabled or hidden rows do not count as connected.
  return std::any_of(parameters_.begin(), parameters_.end(), [](const auto& parameter) {
    return parameter->enabled() && !parameter->layoutHidden() && parameter->hasConnectedInput();
  });
}

bool MVNode::hasConnectedOutput() const
{
  return std::any_of(parameters_.begin(), parameters_.end(), [](const auto& parameter) {
    return parameter->enabled() && !parameter->layoutHidden() && parameter->hasConnectedOutput();
  });
}

MVParameter* MVNode::primaryInputParameterForType(MVSocketType type) const
{
  for (const auto& parameter : parameters_) {
    if (!parameter->hasInputSocket()) {
      continue;
    }
    const MVParameter* candidate = parameter.get();
    // A Value input matches either a value row or a row that answers a value; the first match in
    // row order wins.
    const bool matches = (type == MVSocketType::Value &&
                          (dynamic_cast<const MVParameterValue*>(candidate) != nullptr || candidate->answersValue())) ||
                         (type == MVSocketType::Color && dynamic_cast<const MVParameterColor*>(candidate) != nullptr) ||
                         (type == MVSocketType::Element && dynamic_cast<const MVParameterGraphics*>(candidate) != nullptr);
    if (matches) {
      return parameter.get();
    }
  }
  return nullptr;
}

MVParameter* MVNode::primaryOutputParameterForType(MVSocketType type) const
{
  for (const auto& parameter : parameters_) {
    if (!parameter->hasOutputSocket()) {
      continue;
    }
    const MVParameter* candidate = parameter.get();
    // For outputs, only answersValue counts for Value, so a value row that does not answer a value
    // is never picked.
    const bool matches = (type == MVSocketType::Value && candidate->answersValue()) ||
                         (type == MVSocketType::Color && dynamic_cast<const MVParameterColor*>(candidate) != nullptr) ||
                         (type == MVSocketType::Element && dynamic_cast<const MVParameterGraphics*>(candidate) != nullptr);
    if (matches) {
      return parameter.get();
    }
  }
  return nullptr;
}

std::string MVNode::displayName() const
{
  const std::string& classDisplayName = nodeClass().displayName;
  const std::string& stored = displayName_ ? *displayName_ : classDisplayName;
  // An unset or class-default name gets a number once the controller counts two or more nodes of
  // this class: class name "Circle" with index 3 gives "Circle 3".
  if (stored == classDisplayName && nodeController_ != nullptr &&
      nodeController_->nodeTypeCountForClass(className()) >= 2) {
    return pf::format("%@ %d", stored, dynamicNodeDisplayIndex_);
  }
  return stored;
}

void MVNode::setDisplayName(const std::string& displayName)
{
  // A caller may hand over bytes that are not UTF-8; the document could not save them.
  if (!pf::isValidUTF8(displayName)) {
    // Calls itself once with the repaired text, which then takes the else branch.
    setDisplayName(pf::wellFormedUTF8(displayName));
  } else if (displayName_ != displayName) {
    displayName_ = displayName;
  }
}

std::string MVNode::displayFullName() const
{
  return pf::format("%@ %@", nodeClass().displayTypeName, displayName());
}

std::string MVNode::description() const
{
  return pf::format("<%@ '%@' (ID:%@)>", className(), displayName(), nodeId_);
}

void MVNode::setEnabled(bool enabled)
{
  if (enabled == enabled_) {
    return;
  }
  if (nodeController_ != nullptr) {
    // The old value is recorded before the change, and only when there is a controller.
    registerUndoProperty("enabled", pf::PlistValue(enabled_));
  }
  enabled_ = enabled;
  warningsCurrent_ = false;
  // The box lays itself out again to show the new state.
  if (nodeView_) {
    nodeView_->setNeedsLayout();
  }
  if (nodeController_ != nullptr) {
    // Outputs are recomputed only while the node sits in a graph.
    updateOutputParameters();
  }
}

void MVNode::setSelected(bool selected)
{
  // Reference-mode nodes never change their selection.
  if (selected == selected_ || referenceMode_) {
    return;
  }
  selected_ = selected;
  if (nodeView_) {
    nodeView_->setNeedsLayout();
  }
}

void MVNode::setInitialNodeViewOrigin(pf::Point origin)
{
  // An exact comparison: the same origin records no undo step.
  if (origin.x == initialNodeViewOrigin_.x && origin.y == initialNodeViewOrigin_.y) {
    return;
  }
  if (nodeController_ != nullptr) {
    // The old origin is stored as a point string, the form revertProperty("position") parses.
    registerUndoProperty("position", pf::PlistValue(pf::pointString(initialNodeViewOrigin_)));
  }
  initialNodeViewOrigin_ = origin;
}

void MVNode::initNodeRandomSeedParameters(std::string_view after)
{
  std::unique_ptr<MVParameter> show = MVParameter::parameterWithName("Show seed");
  show->setDisplayName("Show seed");
  show->setTooltip("Show or edit random seed value used to generate random parameters in this node");
  show->setLayoutHasEnableToggle(true);
  show->setEnabled(false);
  // An empty `after` appends the toggle row at the end.
  showRandomSeedParameter_ = after.empty() ? addParameter(std::move(show)) : addParameterAfter(std::move(show), after);

  std::unique_ptr<MVParameterValue> seed = MVParameterValue::parameterWithName("Seed");
  seed->setDisplayName("Seed");
  seed->setPreferredValueRangeMin(0.0);
  seed->setPreferredValueRangeMax(10000.0);
  // A new node gets a seed from 0 to 9999 before the row is added.
  seed->setValue(static_cast<double>(std::rand() % 10000));  // a new node gets a seed from 0 to 9999
  seed->setIsInteger(true);
  seed->setTooltip("The random seed used for the random values of this node");
  // addParameterAfter returns the pointer it was given, here the MVParameterValue made above,
  // which the downcast relies on.
  randomSeedParameter_ = static_cast<MVParameterValue*>(addParameterAfter(std::move(seed), "Show seed"));
}

void MVNode::initRandomSeed()
{
  // The incremental seed restarts at 0, and the node seed is reread from the seed row (0 without
  // one).
  randomIncrementalSeed_ = 0;
  nodeRandomSeed_ =
      randomSeedParameter_ != nullptr ? pf::saturatingCast<std::int64_t>(randomSeedParameter_->value()) : 0;
}

void MVNode::updateIncrementalRandomSeed()
{
  // The next incremental seed comes from the current one plus the node seed; a draw of 0.5 gives
  // 5,000,000, and without a random source the seed becomes 0.
  const double draw = randomSource_ != nullptr
                          ? randomSource_->randomDoubleWithSeed(wrappingSum(randomIncrementalSeed_, nodeRandomSeed_))
                          : 0.0;
  randomIncrementalSeed_ = pf::saturatingCast<std::int64_t>(draw * kRandomIntegerScale);
}

void MVNode::incrementRandomIncrementalSeed()
{
  // Wraps like the other seed sums.
  randomIncrementalSeed_ = wrappingSum(randomIncrementalSeed_, 1);
}

double MVNode::randomDoubleWithSeed(long long index) const
{
  // Without a random source, each draw logs and answers 0.
  if (randomSource_ == nullptr) {
    FeedbackManager::log("Error, %@ has no randomSource for randomDoubleWithSeed", description());
    return 0.0;
  }
  // The same index, node seed and incremental seed always give the same draw from a given random
  // source.
  return randomSource_->randomDoubleWithSeed(wrappingSum(index, nodeRandomSeed_, randomIncrementalSeed_));
}

long long MVNode::randomIntegerWithSeed(long long index) const
{
  if (randomSource_ == nullptr) {
    FeedbackManager::log("Error, %@ has no randomSource for randomIntegerWithSeed", description());
    return 0;
  }
  const double draw = randomSource_->randomDoubleWithSeed(wrappingSum(index, nodeRandomSeed_, randomIncrementalSeed_));
  // For example, a draw of 0.123 gives 1,230,000.
  return pf::saturatingCast<long long>(draw * kRandomIntegerScale);
}

void MVNode::registerUndoProperty(const std::string& propertyName, const std::optional<pf::PlistValue>& oldValue)
{
  // Nodes without an undo delegate record nothing; reference-mode nodes skip the log as well.
  if (undoDelegate_ == nullptr) {
    if (!referenceMode_) {
      FeedbackManager::log("Warning, %@ registerUndoProperty:%@ with no undoDelegate set", description(), propertyName);
    }
    return;
  }
  // Registration stays off while loading (MVUndoRegistrationPause) and while undo itself is
  // applied.
  if (!undoDelegate_->isUndoRegistrationEnabled()) {
    return;
  }
  pf::PlistValue::Dictionary state;
  state.set("propertyName", propertyName);
  if (oldValue) {
    state.set("propertyValue", *oldValue);
  }
  // The stored state is the property name plus the old value; revertProperty receives that value
  // back.
  undoDelegate_->storeNodeUndoState(state, this, undoActionNameForProperty(propertyName));
}

std::string MVNode::undoActionNameForProperty(const std::string& propertyName) const
{
  const std::string label = pf::lowercased(displayName());
  if (propertyName == "enabled") {
    // Called before setEnabled changes enabled_, so an enabled node records "disable … node".
    return pf::format(enabled_ ? "disable %@ node" : "enable %@ node", label);
  }
  if (propertyName == "displayName") {
    return "rename node";
  }
  if (propertyName == "position") {
    return pf::format("move %@ node", label);
  }
  // Properties with no name of their own get a generic "<name> change" label.
  return pf::format("%@ change", label);
}

void MVNode::revertProperty(const std::string& propertyName, const pf::PlistValue& value)
{
  if (propertyName == "displayName") {
    // The current name is recorded first, so the step taken now can itself be undone (redo).
    registerUndoProperty("displayName", pf::PlistValue(displayName_ ? *displayName_ : nodeClass().displayName));
    setDisplayName(value.stringOr());
    if (nodeView_) {
      nodeView_->setNeedsLayout();
    }
  } else if (propertyName == "enabled") {
    // A value that is not a bool gives false.
    setEnabled(value.toBool().value_or(false));
  } else if (propertyName == "position") {
    const pf::Point origin = pf::pointFromString(value.stringOr());
    // A string that gives a NaN coordinate leaves the node where it is.
    if (std::isnan(origin.x) || std::isnan(origin.y)) {
      return;
    }
    setInitialNodeViewOrigin(origin);
    // Moves only the box; no generation or redraw follows.
    if (nodeView_) {
      // The box's own connection views follow it; where a box lies changes neither the other
      // connections nor the generated artwork, so nothing is generated or redrawn anew.
      nodeView_->setFrameOrigin(initialNodeViewOrigin_);
    }
  }
}

void MVNode::addWarningMessage(const std::string& message)
{
  // Reference-mode nodes collect no warnings, and a message already present is not added twice.
  if (referenceMode_ || std::find(warningMessages_.begin(), warningMessages_.end(), message) != warningMessages_.end()) {
    return;
  }
  warningMessages_.push_back(message);
  hasWarningMessages_ = true;
}

void MVNode::updateWarnings()
{
  checkWarnings();
  // Marked current only when the node's own state decides its warnings, it has no warning rows and
  // no rows with connected input.
  warningsCurrent_ = warningsFollowOwnState() && warningParameters_.empty() && parametersWithConnectedInput_ == 0;
}

void MVNode::checkWarnings()
{
  warningMessages_.clear();
  hasWarningMessages_ = false;
  if (parameters_.empty() || referenceMode_) {
    return;
  }
  for (const MVParameter* parameter : warningParameters_) {
    // Disabled or hidden rows raise no warnings.
    if (!parameter->enabled() || parameter->layoutHidden()) {
      continue;
    }
    // A row matches at most one of the two kinds, so each adds at most one message.
    if (const auto* expression = dynamic_cast<const MVParameterValueExpression*>(parameter)) {
      if (expression->parsingErrorFlag()) {
        addWarningMessage(
            pf::format("Could not parse expression '%@'. Will output 0 instead", expression->expressionString()));
      }
    }
    if (const auto* nodeIndex = dynamic_cast<const MVParameterNodeIndex*>(parameter)) {
      if (nodeIndex->indexNames().empty()) {
        addWarningMessage("Node indexes are used to generate dynamic input parameters in Group and Repeater nodes, "
                          "but there are no nodes generating node indexes in this file.");
      } else if (nodeIndex->invalidIndexFlag()) {
        addWarningMessage(pf::format("The selected node index '%@' is not available to this node and will be 0. "
                                     "Select a node index from a connected node after this one.",
                                     nodeIndex->indexDisplayName()));
      }
    }
  }
  // The element-limit warning comes last, after the row warnings.
  if (outputOverElementLimit_) {
    addWarningMessage(MVParameterGraphics::outputOverElementLimitWarning());
  }
}

// The name is not used; a null controller, or one that is not an element delegate, gives a null
// delegate to referenceGroup.
std::shared_ptr<const MVElement> MVNode::getReferenceInputGraphicsNamed(const std::string&)
{
  // The controller implements both delegate interfaces.
  return MVElementGroup::referenceGroup(dynamic_cast<MVElementDelegate*>(nodeController_));
}

pf::PlistValue::Dictionary MVNode::descriptionDictionary() const
{
  pf::PlistValue::Dictionary record;
  record.set("Node class", className());
  record.set("Node id", nodeId_);
  DictionaryValueExtras::setBoolValue(record, enabled_, "Enabled");
  // The name is saved only for nodes that can be renamed and whose stored name differs from the
  // class name.
  if (canRename() && displayName_ && *displayName_ != nodeClass().displayName) {
    record.set("Node display name", *displayName_);
  }
  // The box's origin when there is a box, else the stored one (headless documents keep it).
  const pf::Point origin = nodeView_ ? nodeView_->frameOrigin() : initialNodeViewOrigin_;
  // Stored as a point string, the form loadNodeDictionary and revertProperty parse.
  record.set("Node view origin", pf::pointString(origin));
  pf::PlistValue::Array parameterRecords;
  parameterRecords.reserve(parameters_.size());
  for (const auto& parameter : parameters_) {
    parameterRecords.emplace_back(parameter->descriptionDictionary());
  }
  record.set("Parameters", pf::PlistValue(std::move(parameterRecords)));
  return record;
}

bool MVNode::loadNodeDictionary(const pf::PlistValue::Dictionary& record)
{
  // Loading sets values without telling the node.
  warningsCurrent_ = false;
  // A record without a class loads nothing, but the linked rows are still updated.
  const pf::PlistValue* storedClass = record.find("Node class");
  if (storedClass == nullptr) {
    updateLinkedParameters();
    return true;
  }
  {
    // Undo stays paused for the whole block and resumes before the final linking.
    const MVUndoRegistrationPause paused(undoDelegate_);
    // Replacement: another class's record carried over by name; the node keeps its own ID.
    const bool replacementMode = record.contains("Node Replacement Mode");
    // A class mismatch is only logged; loading goes on, matching rows by name.
    if (!replacementMode && textOf(*storedClass) != className()) {
      FeedbackManager::log("Warning, %@ loadNodeDictionary specified class %@ does not match node class.",
                           description(), storedClass->stringOr());
    }
    // Nodes that cannot be disabled ignore a stored "Enabled".
    if (record.contains("Enabled") && canDisable()) {
      setEnabled(DictionaryValueExtras::boolValueForKey(record, "Enabled"));
    }
    // In replacement mode the node keeps its own ID; a numeric ID is kept as text, so 17 becomes
    // "17".
    if (const pf::PlistValue* storedId = record.find("Node id"); storedId != nullptr && !replacementMode) {
      if (storedId->isString()) {
        setNodeId(*storedId->asString());
      } else if (const std::optional<std::int64_t> number = storedId->isNumber() ? storedId->toInteger() : std::nullopt) {
        // Any other kind of ID value is ignored.
        setNodeId(std::to_string(*number));
      }
    }
    if (const pf::PlistValue* storedName = record.find("Node display name"); storedName != nullptr && canRename()) {
      setDisplayName(storedName->stringOr());
    }
    if (const pf::PlistValue* storedOrigin = record.find("Node view origin")) {
      setInitialNodeViewOrigin(pf::pointFromString(storedOrigin->stringOr()));
    }
    const pf::PlistValue* parameterRecords = record.find("Parameters");
    if (parameterRecords == nullptr || !parameterRecords->isArray()) {
      FeedbackManager::log("Warning, %@ loadNodeDictionary, no Parameters found", description());
    } else {
      // A record lists the parameters in the node's order: the one after the last found is
      // looked at first, and the whole list only when it is another (names are unique).
      std::size_t expected = 0;
      for (const pf::PlistValue& entry : *parameterRecords->asArray()) {
        const pf::PlistValue::Dictionary* parameterRecord = entry.asDictionary();
        const pf::PlistValue* name = parameterRecord != nullptr ? parameterRecord->find("Parameter name") : nullptr;
        if (name == nullptr || !name->isString()) {
          continue;
        }
        MVParameter* parameter = nullptr;
        // Example: rows A, B, C and a record listing A, C, B. A matches position 0; C misses
        // position 1 and the scan finds it at 2; B misses position 3 and the scan finds it at 1.
        if (expected < parameters_.size() && parameters_[expected]->name() == *name->asString()) {
          parameter = parameters_[expected].get();
          ++expected;
        } else {
          for (std::size_t index = 0; index < parameters_.size(); ++index) {
            if (parameters_[index]->name() == *name->asString()) {
              parameter = parameters_[index].get();
              // The next match is expected right after the row just found.
              expected = index + 1;
              break;
            }
          }
        }
        if (parameter == nullptr) {
          // Names missing from this class are expected in replacement mode and not logged.
          if (!replacementMode) {
            FeedbackManager::log("Warning, %@ loadNodeDictionary, node has no parameter named '%@'", description(),
                                 *name->asString());
          }
          continue;
        }
        const pf::PlistValue* parameterClass = parameterRecord->find("Parameter class");
        // The row is loaded only when the stored class name matches the row's class exactly.
        if (parameterClass == nullptr || textOf(*parameterClass) != parameter->className()) {
          continue;  // another kind under the same name: keep the default
        }
        // Loading a value neither tells the node nor records undo.
        parameter->setUpdateDelegatesOnValueChange(false);
        // Delegate updates are switched off only around this one load.
        parameter->loadDescriptionDictionary(*parameterRecord);
        parameter->setUpdateDelegatesOnValueChange(true);
      }
    }
  }
  // Runs after the undo pause ends, so linked rows match the loaded toggle.
  updateLinkedParameters();
  return true;
}

void MVNode::setNodeId(std::string nodeId)
{
  if (nodeId == nodeId_) {
    return;
  }
  // The old ID is kept so the controller can find the node under it.
  std::string previousId = std::exchange(nodeId_, std::move(nodeId));
  // Bumped only on a real change; the same ID returns early.
  ++nodeIdRevision_;
  if (nodeController_ != nullptr) {
    nodeController_->nodeIdChanged(this, previousId);
  }
}

std::unique_ptr<MVNode> MVNode::copy() const
{
  const MVNodeClass& info = nodeClass();
  // A class without a create function gives no copy.
  std::unique_ptr<MVNode> node = info.create ? info.create() : nullptr;
  if (node == nullptr) {
    return nullptr;
  }
  // The controller is set first, so initWithNodeID and the loading below reach the same controller
  // as the original.
  node->setNodeController(nodeController_);
  node->setUndoDelegate(undoDelegate_);
  node->setRandomSource(randomSource_);
  if (nodeController_ != nullptr) {
    // A fresh unique ID from the controller; without one, the copy reuses this node's ID.
    node->initWithNodeID(nodeController_->uniqueNodeID());
  } else {
    FeedbackManager::log("Warning, copying %@ with no nodeController assigned, did not get new unique nodeID",
                         description());
    node->initWithNodeID(nodeId_);
  }
  pf::PlistValue::Dictionary record = descriptionDictionary();
  // The new ID replaces the original's in the record, so loading does not give the copy the old ID
  // back.
  record.set("Node id", node->nodeId());
  node->loadNodeDictionary(record);
  return node;
}

void MVNode::remove()
{
  // Detaches the node from its graph; the rows keep their own controller pointers.
  nodeController_ = nullptr;
  randomSource_ = nullptr;
  if (nodeView_) {
    // The view is removed and released, so later changes have no box to lay out.
    nodeView_->remove();
    nodeView_.reset();
  }
}

bool MVNode::addKeyframesToAnimator(ODAnimator* /*animator*/) const
{
  // The base node has no keyframes to add.
  return false;
}

void MVNode::processImportedLegacyAnimations(const std::vector<ODAnimator*>& /*animators*/) {}

bool MVNode::loadLegacyMV2NodeDictionary(const pf::PlistValue::Dictionary& record)
{
  warningsCurrent_ = false;
  // The cached warnings go stale first, since the legacy reader sets values without telling the
  // node.
  return MVLegacyNodeRecordReader::load(*this, record);
}

/*
 * The base parameter of a node keeps its names, its enabled and hidden state and its sockets, and
 * reports every change of them to its node and the controller behind it. Each parameter tells its
 * node whether it can await and is awaiting an update, and whether it has a connected input, so
 * the node's counts stay right as state changes or the parameter moves between nodes. push()
 * carries a change downstream through the output sockets and asks for a regeneration where a chain
 * ends. Property changes go through registerUndoProperty, which also marks the node's warnings
 * stale; the record, undo and animator methods build on the same properties.
 */
#include "MorvNode/Model/MVParameter.h"

#include "MorvNode/Model/InterfaceIconProvider.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameterUndoDelegate.h"
#include "MorvNode/Model/MVStaleMarks.h"
#include "MorvNode/Model/MVUndoSubject.h"
#include "Platform/TextPool.h"
#include "Platform/Unicode.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// Tooltip formats of the sockets by type and direction; other types get none.
const char* socketTooltipFormat(MVSocketType type, MVSocketDirection direction)
{
  const bool input = direction == MVSocketDirection::Input;
  switch (type) {
  case MVSocketType::Value:
    return input ? "%@ value input" : "%@ value output";
  case MVSocketType::Color:
    return input ? "%@ color input" : "%@ color output";
  case MVSocketType::Element:
    return input ? "%@ graphics input" : "%@ graphics output";
  case MVSocketType::None:
    break;
  }
  // Reached for None and any other value; addSocketOfType then sets no tooltip.
  return nullptr;
}

// A stored text as it stands, without a copy; empty for another kind (as stringOr gives it).
std::string_view textOf(const pf::PlistValue& value)
{
  // asString gives nullptr for a value that is not text, which compares as empty; the view refers
  // into the record and must not outlive it.
  const std::string* text = value.asString();
  return text != nullptr ? std::string_view(*text) : std::string_view();
}

}  // namespace

std::unique_ptr<MVParameter> MVParameter::parameterWithName(const std::string& name)
{
  // The display name starts as the internal name; callers may set another afterwards.
  auto parameter = std::make_unique<MVParameter>();
  parameter->setName(name);
  parameter->setDisplayName(name);
  return parameter;
}

MVParameter::~MVParameter() = default;

void MVParameter::setDisplayName(const std::string& displayName)
{
  // The parameter keeps a pointer to the pool's entry for the text rather than a string of its
  // own.
  details_->displayName = &pf::TextPool::text(displayName);
  setViewNeedsLayout();
}

void MVParameter::setDisplayHeaderName(const std::string& displayHeaderName)
{
  details_->displayHeaderName = &pf::TextPool::text(displayHeaderName);
  setViewNeedsLayout();
}

std::string MVParameter::nodeId() const
{
  return node_ != nullptr ? node_->nodeId() : "?";
}

std::string MVParameter::persistentIdentifier() const
{
  // Without a node the identifier is the bare name; with one, node identifier "N" and name "Count"
  // give "N : Count".
  if (node_ == nullptr) {
    FeedbackManager::log("Warning, parameter %@ has no valueDelegate when generating persistentIdentifier", name());
    return name();
  }
  return pf::format("%@ : %@", node_->persistentIdentifier(), name());
}

std::string MVParameter::description() const
{
  return pf::format("<%@ [%@ '%@']>", className(), node_ != nullptr ? node_->displayFullName() : "Unknown node",
                    name());
}

void MVParameter::setEnabled(bool enabled)
{
  // An unchanged value skips everything but the layout mark at the end.
  if (enabled != enabled_) {
    if (node_ != nullptr) {
      // Sockets stay enabled only while the parameter is both enabled and shown; disabling one may
      // detach its connections.
      setSocketsEnableState(enabled && !layoutHidden_);
      // Records the value before the assignment below, so revertProperty restores the old state.
      registerUndoProperty("enabled", pf::PlistValue(enabled_));
    }
    // The state is taken before the flag changes so that tellNodeIfAwaitedChanged can compare old
    // and new.
    const AwaitState before = awaitState();
    enabled_ = enabled;
    tellNodeIfAwaitedChanged(before);
    markNodeWarningsStale();
    if (node_ != nullptr) {
      node_->parameterChanged(this, "enabled");
    }
  }
  setViewNeedsLayout();
}

void MVParameter::setLayoutHidden(bool hidden)
{
  if (hidden == layoutHidden_) {
    return;
  }
  setSocketsEnableState(!hidden && enabled_);
  // Unlike setEnabled, undo is registered only with an undo delegate, so a missing one logs no
  // warning here.
  if (node_ != nullptr && details_->undoDelegate != nullptr) {
    registerUndoProperty("layoutHidden", pf::PlistValue(layoutHidden_));
  }
  const AwaitState before = awaitState();
  layoutHidden_ = hidden;
  if (node_ != nullptr) {
    // The node learns that its rows changed before it hears about the await counts.
    node_->rowsChanged();
  }
  tellNodeIfAwaitedChanged(before);
  markNodeWarningsStale();
  setViewNeedsLayout();
}

void MVParameter::setLayoutDragEditSelected(bool selected)
{
  if (selected == layoutDragEditSelected_) {
    return;
  }
  layoutDragEditSelected_ = selected;
  if (details_->parameterView) {
    details_->parameterView->setNeedsLayout();
    if (selected) {
      // Only a selection moves focus to the row; a deselection just marks it for layout.
      details_->parameterView->makeFirstResponder();
    }
  }
}

bool MVParameter::canEditValue() const
{
  // hasConnectedInput also counts a reference-mode element input, so sample nodes are never
  // editable there; push drops the drag-edit handle by this test.
  return !layoutHidden_ && !hasConnectedInput();
}

bool MVParameter::hasPreview() const
{
  return !layoutHidden_ && enabled_;
}

std::unique_ptr<MVParameterSocket> MVParameter::createSocketOfType(MVSocketType type)
{
  return std::make_unique<MVParameterSocket>(this, type);
}

MVParameterSocket* MVParameter::addSocketOfType(MVSocketType type, MVSocketDirection direction)
{
  const bool input = direction == MVSocketDirection::Input;
  // The input count stops at UINT8_MAX; the next input is refused and nullptr returned, with
  // nothing added.
  if (input && inputSocketCount_ == UINT8_MAX) {
    FeedbackManager::log("Error, %@ has too many input sockets to add another", description());
    return nullptr;
  }
  std::unique_ptr<MVParameterSocket> socket = createSocketOfType(type);
  socket->setSocketDirection(direction);
  // Indexes count within each direction, taken before insertion: with two inputs and one output, a
  // new output gets index 1 and a new input index 2.
  socket->setSocketIndex(static_cast<int>(input ? inputSocketCount_ : details_->sockets.size() - inputSocketCount_));
  if (const char* tooltipFormat = socketTooltipFormat(type, direction)) {
    socket->setPooledTooltip(pf::TextPool::formatted(tooltipFormat, displayName()));
  }
  MVParameterSocket* added = socket.get();
  if (input) {
    // Inputs are inserted at the split point, so the sockets vector always holds every input
    // before every output.
    details_->sockets.insert(details_->sockets.begin() + inputSocketCount_, std::move(socket));
    ++inputSocketCount_;
  } else {
    details_->sockets.push_back(std::move(socket));
  }
  return added;
}

MVParameterSocket* MVParameter::addInputSocketOfType(MVSocketType type)
{
  return addSocketOfType(type, MVSocketDirection::Input);
}

MVParameterSocket* MVParameter::addOutputSocketOfType(MVSocketType type)
{
  return addSocketOfType(type, MVSocketDirection::Output);
}

void MVParameter::setSocketsEnableState(bool enabled)
{
  // By index: disabling a socket detaches connections, which reaches back into this parameter.
  for (std::size_t i = 0; i < outputSockets().size(); ++i) {
    outputSockets()[i]->setEnabled(enabled);
  }
  for (std::size_t i = 0; i < inputSockets().size(); ++i) {
    inputSockets()[i]->setEnabled(enabled);
  }
}

MVParameterSocket* MVParameter::inputSocket() const
{
  // Only the first input socket is answered; the warning flags a parameter that claims an input
  // but never added one.
  if (!inputSockets().empty()) {
    return inputSockets().front().get();
  }
  if (hasInputSocket_) {
    FeedbackManager::log(
        "Warning, %@ has no inputSockets when getting inputSocket even though hasInputSocket is true", description());
  }
  return nullptr;
}

MVParameterSocket* MVParameter::outputSocket() const
{
  if (!outputSockets().empty()) {
    return outputSockets().front().get();
  }
  if (hasOutputSocket_) {
    FeedbackManager::log(
        "Warning, %@ has no outputSockets when getting outputSocket even though hasOutputSocket is true",
        description());
  }
  return nullptr;
}

void MVParameter::changeNeedsToUpdate(bool needsToUpdate)
{
  // The flags are brought up to date with the node's refreshes first, as setNode does.
  catchUpWithRefresh();
  if (needsToUpdate) {
    // A request to update sets both axis flags even when the main flag is already set; clearing
    // leaves them as they are.
    needsToUpdateX_ = needsToUpdateY_ = true;
  }
  if (needsToUpdate == needsToUpdate_) {
    return;
  }
  if (!needsToUpdate) {
    // Clearing the flag counts as an evaluation for MVStaleMarks, noted before the flag changes.
    MVStaleMarks::noteEvaluated(*this);
  }
  needsToUpdate_ = needsToUpdate;
  // The flag moves the node's count of awaiting parameters only; whether the parameter can
  // await at all does not depend on it.
  if (node_ != nullptr && awaitable()) {
    node_->parameterAwaitStateChanged(false, true, needsToUpdate);
  }
}

void MVParameter::setNode(MVNode* node)
{
  // The flags hold the old node's refreshes before the parameter leaves it.
  catchUpWithRefresh();
  if (node_ != nullptr) {
    const AwaitState state = awaitState();
    // Leaving the old node withdraws both counts at once, whatever their values.
    node_->parameterAwaitStateChanged(state.awaitable, state.awaiting, false);
  }
  if (node_ != nullptr && hasConnectedInputSocket()) {
    node_->parameterInputConnectionChanged(false);
  }
  markNodeWarningsStale();
  node_ = node;
  // A detached parameter follows the shared no-node count; seenRefreshes_ starts at the current
  // count so only later refreshes apply.
  refreshCount_ = node_ != nullptr ? &node_->refreshCount() : &kNoNodeRefreshCount;
  seenRefreshes_ = refreshCount_->refreshes;
  if (node_ != nullptr) {
    const AwaitState state = awaitState();
    node_->parameterAwaitStateChanged(state.awaitable, state.awaiting, true);
    if (hasConnectedInputSocket()) {
      node_->parameterInputConnectionChanged(true);
    }
  }
  markNodeWarningsStale();
}

void MVParameter::markNodeWarningsStale() const
{
  if (node_ != nullptr) {
    node_->markWarningsStale();
  }
}

void MVParameter::tellNodeIfAwaitedChanged(AwaitState before) const
{
  // Awaitable and awaiting are reported in separate calls, each naming which count moves, and only
  // for what changed.
  const AwaitState now = awaitState();
  // The flags first: they share a line of memory with the node pointer.
  if ((now.awaitable != before.awaitable || now.awaiting != before.awaiting) && node_ != nullptr) {
    if (now.awaitable != before.awaitable) {
      node_->parameterAwaitStateChanged(true, false, now.awaitable);
    }
    if (now.awaiting != before.awaiting) {
      node_->parameterAwaitStateChanged(false, true, now.awaiting);
    }
  }
}

bool MVParameter::hasConnectedInput() const
{
  if (connectedInputSocketCount_ > 0) {
    return true;
  }
  // A sample node in the node reference shows its element inputs as connected.
  return node_ != nullptr && node_->referenceMode() && !inputSockets().empty() &&
         inputSockets().front()->socketType() == MVSocketType::Element;
}

void MVParameter::socketConnectedStateChanged(MVSocketDirection direction, bool connected)
{
  if (direction == MVSocketDirection::Input) {
    // The node hears only when the input crosses between none and some connected: going from one
    // connection to two tells it nothing.
    const bool before = hasConnectedInputSocket();
    connectedInputSocketCount_ = static_cast<std::uint8_t>(connectedInputSocketCount_ + (connected ? 1 : -1));
    if (node_ != nullptr && hasConnectedInputSocket() != before) {
      node_->parameterInputConnectionChanged(!before);
    }
  } else {
    connectedOutputSocketCount_ = static_cast<std::uint16_t>(connectedOutputSocketCount_ + (connected ? 1 : -1));
  }
  markNodeWarningsStale();
}

bool MVParameter::mightHaveDynamicInput() const
{
  // True when any input socket might deliver dynamic input; false with no input sockets.
  for (const auto& socket : inputSockets()) {
    if (socket->mightHaveDynamicInput()) {
      return true;
    }
  }
  return false;
}

void MVParameter::connectionsChanged()
{
  setViewNeedsLayout();
}

double MVParameter::valueForSocketIndex(int)
{
  // The base getters log and answer neutral values (0.0, black, nullptr) for subclasses that do
  // not override them.
  FeedbackManager::log("Warning, %@ default MVParameter getValue called, should be subclassed", description());
  return 0.0;
}

pf::Color MVParameter::color()
{
  FeedbackManager::log("Warning, %@ default MVParameter getColor called, should be subclassed", description());
  return pf::Color::black();
}

std::shared_ptr<const MVElement> MVParameter::element()
{
  FeedbackManager::log("Warning, %@ default MVParameter getElement called, should be subclassed", description());
  return nullptr;
}

void MVParameter::inputChanged()
{
  // A change of the whole input pushes through every output socket; inputChangedSocket pushes
  // through one.
  push(std::nullopt);
}

void MVParameter::inputChangedSocket(int index)
{
  push(index);
}

void MVParameter::push(std::optional<int> outputSocketIndex)
{
  // Reaches are recorded before the re-entry test, so a change arriving round a loop is still
  // marked.
  MVStaleMarks::pushReaches(*this);
  if (inInputChanged_) {
    return;  // a change arriving while this parameter pushes is dropped (loops end here)
  }
  // The Push object lasts for the whole of this call, across the downstream notifications.
  const MVStaleMarks::Push pushing;
  inInputChanged_ = true;
  setNeedsToUpdate(true);
  if (node_ != nullptr) {
    node_->parameterChanged(this, "value");
  }
  MVNodeDelegate* controller = node_ != nullptr ? node_->nodeController() : nullptr;
  // The drag-edit handle is dropped once the value can no longer be edited, as when an input was
  // just connected.
  if (layoutDragEditSelected_ && !canEditValue() && controller != nullptr) {
    controller->dragEditParameterSelected(nullptr);
  }
  if (outputSocketIndex) {
    outputChangedSocket(*outputSocketIndex);
  } else {
    outputChanged();
  }
  // The end of a downstream chain asks for the regeneration.
  if (!layoutHidden_ && enabled_ && !hasConnectedOutput() && (updateIfUnconnected_ || hasValueSource()) &&
      controller != nullptr) {
    controller->scheduleRegenerationForParameter(this);
  }
  inInputChanged_ = false;
}

void MVParameter::outputChanged()
{
  for (std::size_t index = 0; index < outputSockets().size(); ++index) {
    outputChangedSocket(static_cast<int>(index));
  }
}

void MVParameter::outputChangedSocket(int index)
{
  // An index outside the output sockets is ignored.
  if (index >= 0 && static_cast<std::size_t>(index) < outputSockets().size()) {
    outputSockets()[static_cast<std::size_t>(index)]->outputChanged();
  }
}

pf::PlistValue::Dictionary MVParameter::descriptionDictionary() const
{
  pf::PlistValue::Dictionary record;
  // The class and name let loading check the record; Enabled is stored as a boolean.
  record.set("Parameter class", std::string(className()));
  record.set("Parameter name", name());
  DictionaryValueExtras::setBoolValue(record, enabled_, "Enabled");
  return record;
}

bool MVParameter::loadDescriptionDictionary(const pf::PlistValue::Dictionary& record)
{
  markNodeWarningsStale();
  if (const pf::PlistValue* storedClass = record.find("Parameter class")) {
    // Mismatches of class or name are only logged; loading goes on.
    if (textOf(*storedClass) != className()) {
      FeedbackManager::log("Warning, %@ loadDescriptionDictionary class %@ mismatch", description(),
                           storedClass->stringOr());
    }
  }
  if (const pf::PlistValue* storedName = record.find("Parameter name")) {
    if (textOf(*storedName) != name()) {
      FeedbackManager::log("Warning, %@ loadDescriptionDictionary name %@ mismatch", description(),
                           storedName->stringOr());
    }
  }
  // Enabled is applied only to parameters that show an enable toggle and only when the record has
  // the key; setEnabled registers undo as usual.
  if (layoutHasEnableToggle_ && record.contains("Enabled")) {
    setEnabled(DictionaryValueExtras::boolValueForKey(record, "Enabled"));
  }
  // Always reports success.
  return true;
}

void MVParameter::registerUndoProperty(const std::string& propertyName, const std::optional<pf::PlistValue>& oldValue)
{
  // Every change of a property comes through here, also while loading and animating.
  markNodeWarningsStale();
  if (details_->undoDelegate == nullptr) {
    // In reference mode a missing undo delegate is expected and logs nothing.
    if (node_ == nullptr || !node_->referenceMode()) {
      FeedbackManager::log("Warning, %@ registerUndoProperty:%@ with no undoDelegate set, node:%@", description(),
                           propertyName, node_ != nullptr ? node_->description() : std::string("(null)"));
    }
    return;
  }
  if (!details_->undoDelegate->isUndoRegistrationEnabled()) {
    return;
  }
  pf::PlistValue::Dictionary state;
  state.set("parameterName", name());
  state.set("propertyName", propertyName);
  // Without an old value the state has no propertyValue entry.
  if (oldValue) {
    state.set("propertyValue", *oldValue);
  }
  // A value the node sets while it does not forward changes (it links a parameter to the user's
  // change: a radial's angle step follows its count) is part of that change's step, which keeps
  // the user's name.
  const bool following = node_ != nullptr && !node_->updateOnParameterChanges();
  details_->undoDelegate->storeParameterUndoState(state, this,
                                                  following ? std::nullopt : undoActionNameForProperty(propertyName));
}

bool MVParameter::isRecordingUndo() const
{
  return details_->undoDelegate != nullptr && details_->undoDelegate->isUndoRegistrationEnabled();
}

std::optional<std::string> MVParameter::undoActionNameForProperty(const std::string& propertyName) const
{
  if (propertyName == "layoutHidden") {
    // Hiding gets no action name of its own.
    return std::nullopt;
  }
  const std::string& label =
      propertyName == "enabled" && !displayHeaderName().empty() ? displayHeaderName() : displayName();
  if (propertyName == "enabled") {
    // setEnabled registers before it assigns, so enabled_ still holds the old value: an enabled
    // parameter being switched off reads "disable …".
    return pf::format(enabled_ ? "disable %@" : "enable %@", undoSubject(node_, label));
  }
  return pf::format("%@ change", undoSubject(node_, label));
}

void MVParameter::revertProperty(const std::string& propertyName, const pf::PlistValue& value)
{
  if (propertyName == "enabled") {
    // A value that is not a boolean reverts to false.
    setEnabled(value.toBool().value_or(false));
  } else if (propertyName == "layoutHidden") {
    setLayoutHidden(value.toBool().value_or(false));
  }
}

bool MVParameter::animatorCanAnimateProperty(const std::string&) const
{
  // The base class animates no property.
  return false;
}

void MVParameter::animatorSetProperty(const std::string& propertyName, const pf::PlistValue& value)
{
  FeedbackManager::log("%@ animatorSetProperty:%@ to:%@ not implemented", description(), propertyName, value);
}

void MVParameter::animatorProperty(const std::string&, bool setAnimated)
{
  // Layout is marked only when the animated flag actually changes.
  if (animated_ != setAnimated) {
    animated_ = setAnimated;
    setViewNeedsLayout();
  }
}

std::string MVParameter::animatorDisplayNameWithProperty(const std::string&) const
{
  // With header "Stroke" and display name "Width", a parameter showing its toggle or header label
  // is named "Stroke Width"; otherwise the display name alone.
  if ((layoutHasEnableToggle_ || layoutShowHeaderLabel_) && !displayHeaderName().empty() &&
      displayHeaderName() != displayName()) {
    return pf::format("%@ %@", displayHeaderName(), displayName());
  }
  return displayName();
}

std::string MVParameter::animatorOwnerDisplayName() const
{
  return node_ != nullptr ? node_->displayName() : std::string();
}

std::shared_ptr<const pf::Image> MVParameter::animatorIcon() const
{
  InterfaceIconProvider* icons = InterfaceIconProvider::installed();
  // No icon when detached, when the node names none, or when no icon provider is installed.
  if (node_ == nullptr || node_->iconName().empty() || icons == nullptr) {
    return nullptr;
  }
  return icons->interfaceIconImageNamed(node_->iconName());
}


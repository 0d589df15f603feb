/*
 * Implements a parameter's connection point: a non-owned list of connections of the socket's own
 * direction, the rules for joining them, and the relays for invalidation and pulls. Connections
 * call the add and remove methods as they attach and detach ends, and every list change ends in
 * connectionListChanged, which marks the wiring stale and tells the parameter when the list
 * becomes empty or non-empty. Invalidation goes from inputChanged into the parameter and from
 * outputChanged to each complete downstream connection. Pulls read the first input connection for
 * values and colours, and all of them for elements; a large element gather prefetches memory for
 * later pulls.
 */
#include "MorvNode/Model/MVParameterSocket.h"

#include <algorithm>
#include <iterator>

#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVConnectionDelegate.h"
#include "MorvNode/Model/MVStaleMarks.h"
#include "MorvNode/Model/MVConnectionUndoDelegate.h"
#include "MorvNode/Elements/MVElementDelegate.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameter.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// Value and colour sockets take at most one input connection (see hasRoomForInput).
bool isValueOrColor(MVSocketType type)
{
  return type == MVSocketType::Value || type == MVSocketType::Color;
}

}  // namespace

// A shared empty list lets the direction-filtered accessors return a reference for the wrong
// direction without allocating.
const std::vector<MVConnection*>& MVParameterSocket::noConnections()
{
  static const std::vector<MVConnection*> none;
  return none;
}

MVParameterSocket::MVParameterSocket(MVParameter* parameter, MVSocketType type) : type_(type), parameter_(parameter)
{
}

// Each listed connection is told to drop its pointer to this socket, so none is left pointing at a
// destroyed socket.
MVParameterSocket::~MVParameterSocket()
{
  for (MVConnection* connection : connections_) {
    connection->forgetSocket(this);
  }
}

bool MVParameterSocket::enabled() const
{
  // The socket's own flag is checked first; a socket with no parameter depends on that flag alone.
  if (!enabled_) {
    return false;
  }
  return parameter_ == nullptr || (parameter_->enabled() && !parameter_->layoutHidden());
}

void MVParameterSocket::setEnabled(bool enabled)
{
  if (enabled_ == enabled) {
    return;
  }
  enabled_ = enabled;
  // Disabling then drops every connection; enabling again restores none of them.
  if (socketView_) {
    socketView_->setNeedsLayout();
  }
  if (!enabled) {
    removeAllConnections();
  }
}

bool MVParameterSocket::canConnectConnection(const MVConnection* connection) const
{
  // A null connection is refused; otherwise the connection's own type and both its ends are
  // checked.
  return connection != nullptr &&
         canJoinEnds(connection->connectionType(), connection->fromSocket(), connection->toSocket(), connection);
}

bool MVParameterSocket::canConnectNewConnectionFrom(const MVParameterSocket& output) const
{
  // A null `to` stands for the end that would be this socket, and the type comes from the output
  // socket.
  return direction_ == MVSocketDirection::Input && output.socketDirection() == MVSocketDirection::Output &&
         canJoinEnds(output.socketType(), &output, nullptr);
}

bool MVParameterSocket::canJoinEnds(MVSocketType connectionType, const MVParameterSocket* from,
                                    const MVParameterSocket* to, const MVConnection* asking) const
{
  // Type None (a connection with no end yet) passes the type check with any socket type.
  if (connectionType != MVSocketType::None && connectionType != type_) {
    return false;
  }
  if (!enabled()) {
    return false;
  }
  if (from != nullptr && to == nullptr && direction_ == MVSocketDirection::Output) {
    return false;  // output to output
  }
  if (to != nullptr && from == nullptr && direction_ == MVSocketDirection::Input) {
    return false;  // input to input
  }
  // An end on this socket's own parameter with the same index is refused, e.g. a parameter's
  // output 0 into its own input 0.
  if (from != nullptr && from->parameter() == parameter_ && from->socketIndex() == index_) {
    return false;
  }
  if (to != nullptr && to->parameter() == parameter_ && to->socketIndex() == index_) {
    return false;
  }
  // A value or colour input that already has its connection refuses a second one.
  if (direction_ == MVSocketDirection::Input && !hasRoomForInput()) {
    return false;
  }
  // A second connection between the same two sockets adds nothing but the same input again (an
  // element input would hold the element twice). The connection asked about is not its own second.
  // Such a connection is listed by both sockets: the shorter list is searched (an input that
  // thousands of boxes feed would otherwise be walked once for each of them).
  const MVParameterSocket* other = direction_ == MVSocketDirection::Input ? from : to;
  // With no other end yet, there is nothing to compare against for a duplicate.
  if (other == nullptr) {
    return true;
  }
  // An attached connection is listed by both sockets, so either list finds a duplicate: for an
  // input of 5,000 connections and an output of 2, only the output's 2 are searched.
  const bool searchOther = other->connections_.size() < connections_.size();
  const MVParameterSocket* input = direction_ == MVSocketDirection::Input ? this : other;
  const MVParameterSocket* output = direction_ == MVSocketDirection::Input ? other : this;
  const std::vector<MVConnection*>& listed = searchOther ? other->connections_ : connections_;
  return std::none_of(listed.begin(), listed.end(), [&](const MVConnection* connection) {
    return connection != asking && connection->fromSocket() == output && connection->toSocket() == input;
  });
}

void MVParameterSocket::moveConnection(const MVConnection* connection, std::size_t position)
{
  // A connection not in the list leaves the list unchanged.
  const auto found = std::find(connections_.begin(), connections_.end(), connection);
  if (found == connections_.end()) {
    return;
  }
  MVConnection* moved = *found;
  connections_.erase(found);
  // The position is clamped after the erase: in a list of four, moving one to position 10 erases
  // it (three remain) and puts it back at index 3, the end.
  connections_.insert(connections_.begin() + static_cast<std::ptrdiff_t>(std::min(position, connections_.size())), moved);
}

bool MVParameterSocket::hasRoomForInput() const
{
  return !isValueOrColor(type_) || connections_.empty();
}

bool MVParameterSocket::addInputConnection(MVConnection* connection)
{
  // Only a refusal while disabled is logged; the other refusals return false silently.
  if (direction_ != MVSocketDirection::Input || !canConnectConnection(connection)) {
    if (!enabled()) {
      FeedbackManager::log("Warning, attempted addInputConnection to %@ while disabled", description());
    }
    return false;
  }
  connections_.push_back(connection);
  // More than one entry after the push means the list was non-empty before.
  connectionListChanged(connections_.size() > 1);
  // A connection with no upstream end yet is listed but delivers nothing, so no change is pushed.
  if (connection->fromSocket() != nullptr) {
    // The value before the connection takes effect is what undo restores.
    if (parameter_ != nullptr) {
      parameter_->storeParameterUndoValue();
    }
    inputChanged();
  }
  if (parameter_ != nullptr) {
    parameter_->connectionsChanged();
  }
  return true;
}

bool MVParameterSocket::addOutputConnection(MVConnection* connection)
{
  if (direction_ != MVSocketDirection::Output || !canConnectConnection(connection)) {
    if (!enabled()) {
      FeedbackManager::log("Warning, attempted addOutputConnection to %@ while disabled", description());
    }
    return false;
  }
  connections_.push_back(connection);
  connectionListChanged(connections_.size() > 1);
  return true;
}

void MVParameterSocket::removeInputConnection(MVConnection* connection)
{
  const auto found = std::find(connections_.begin(), connections_.end(), connection);
  // A null connection is logged as "(null)" rather than dereferenced.
  if (direction_ != MVSocketDirection::Input || found == connections_.end()) {
    FeedbackManager::log("Warning, %@ removeInputConnection: %@ but connection is not in inputConnections",
                         description(), connection != nullptr ? connection->description() : std::string("(null)"));
    return;
  }
  connections_.erase(found);
  // The list had at least the removed entry, so the previous state is non-empty.
  connectionListChanged(true);
  if (parameter_ != nullptr) {
    parameter_->connectionsChanged();
    parameter_->inputChangedSocket(index_);  // losing an input is a change
  }
}

void MVParameterSocket::removeOutputConnection(MVConnection* connection)
{
  const auto found = std::find(connections_.begin(), connections_.end(), connection);
  if (direction_ != MVSocketDirection::Output || found == connections_.end()) {
    FeedbackManager::log("Warning, %@ removeOutputConnection: %@ but connection is not in outputConnections",
                         description(), connection != nullptr ? connection->description() : std::string("(null)"));
    return;
  }
  connections_.erase(found);
  connectionListChanged(true);
}

void MVParameterSocket::removeAllInputConnections()
{
  removeAllConnectionsAs(MVSocketDirection::Input);
}

void MVParameterSocket::removeAllOutputConnections()
{
  removeAllConnectionsAs(MVSocketDirection::Output);
}

void MVParameterSocket::removeAllConnectionsAs(MVSocketDirection direction)
{
  // A socket of the other direction or with no connections records no undo and opens no batch.
  if (direction_ != direction || connections_.empty()) {
    return;
  }
  // The undo delegate is taken from the first connection, before any of them is detached.
  if (MVConnectionUndoDelegate* undo = connections_.front()->undoDelegate()) {
    undo->storeCurrentConnectionsUndoState(std::nullopt);
  }
  const bool input = direction == MVSocketDirection::Input;
  // The batch covers every detach in the loop and ends when this function returns.
  const MVConnectionDelegate::ScopedChangeBatch batch(connections_.front()->nodeController());
  // The loop ends only because each pass shortens the list: clearing this end is expected to
  // remove the entry (as noted below), and an entry that does not point back at this socket is
  // erased directly.
  while (!connections_.empty()) {
    MVConnection* connection = connections_.front();
    if ((input ? connection->toSocket() : connection->fromSocket()) == this) {
      // Takes it out of the list; may end the connection.
      if (input) {
        connection->setToSocket(nullptr);
      } else {
        connection->setFromSocket(nullptr);
      }
    } else {
      connections_.erase(connections_.begin());  // inconsistent entry: drop it
      connectionListChanged(true);
    }
  }
  // The parameter is told once, after every connection has gone.
  if (parameter_ != nullptr) {
    parameter_->connectionsChanged();
  }
}

void MVParameterSocket::removeAllConnections()
{
  removeAllInputConnections();
  removeAllOutputConnections();
  // Only the half matching the socket's direction does anything; the parameter is then told once
  // more.
  if (parameter_ != nullptr) {
    parameter_->connectionsChanged();
  }
}

bool MVParameterSocket::mightHaveDynamicInput() const
{
  // Loose connections and upstream sockets without a parameter do not count.
  return std::any_of(inputConnections().begin(), inputConnections().end(), [](const MVConnection* connection) {
    const MVParameterSocket* from = connection->fromSocket();
    if (from == nullptr || from->parameter() == nullptr) {
      return false;
    }
    const MVNode* node = from->parameter()->node();
    return node != nullptr && node->mightHaveDynamicInput();
  });
}

void MVParameterSocket::inputChanged()
{
  if (parameter_ != nullptr) {
    parameter_->inputChangedSocket(index_);
  }
}

void MVParameterSocket::outputChanged()
{
  // A push may remove connections from the list (and destroy them): walk a copy and skip
  // what is no longer in the list, so that the remaining consumers are all told.
  const std::vector<MVConnection*> connections = outputConnections();
  for (MVConnection* connection : connections) {
    if (std::find(outputConnections().begin(), outputConnections().end(), connection) == outputConnections().end()) {
      continue;
    }
    // Only connections with both ends are pushed; a dragged, half-made one has no consumer.
    if (connection->fromSocket() != nullptr && connection->toSocket() != nullptr) {
      connection->inputChanged();
    }
  }
}

double MVParameterSocket::outputValue()
{
  // The socket index is passed so a two-axis parameter answers per axis; a socket without a
  // parameter gives 0.0.
  return parameter_ != nullptr ? parameter_->valueForSocketIndex(index_) : 0.0;
}

pf::Color MVParameterSocket::outputColor()
{
  return parameter_ != nullptr ? parameter_->color() : pf::Color::black();
}

std::shared_ptr<const MVElement> MVParameterSocket::outputElement()
{
  return parameter_ != nullptr ? parameter_->element() : nullptr;
}

double MVParameterSocket::inputValue()
{
  // Only the first connection is read, since a value input holds one; a loose one gives 0.0.
  if (inputConnections().empty() || inputConnections().front()->fromSocket() == nullptr) {
    return 0.0;
  }
  return inputConnections().front()->getValue();
}

std::optional<pf::Color> MVParameterSocket::inputColor()
{
  // A connection with a loose end gives no colour, so the caller can keep its own.
  if (inputConnections().empty() || inputConnections().front()->hasLooseEnd()) {
    return std::nullopt;
  }
  return inputConnections().front()->getColor();
}

std::shared_ptr<const MVElement> MVParameterSocket::inputElement()
{
  if (inputConnections().empty()) {
    return nullptr;
  }
  // A single connection gives its element as is, without a group; the pull still happens before
  // the loop check discards a looping result.
  if (inputConnections().size() == 1) {
    MVConnection* connection = inputConnections().front();
    if (connection->fromSocket() == nullptr) {
      return nullptr;
    }
    std::shared_ptr<const MVElement> element = connection->getElement();
    return connection->hasInfiniteLoopProblem() ? nullptr : element;
  }

  MVNode* node = parameter_ != nullptr ? parameter_->node() : nullptr;
  MVNodeDelegate* controller = node != nullptr ? node->nodeController() : nullptr;
  // Gathered into a list of the final size first: a layer of many inputs would otherwise grow
  // the group's list step by step, copying it and freeing the old blocks on every step.
  MVElementGroup::Gathering elements;
  elements.reserve(inputConnections().size());
  // With 4,096 or more connections, each pull first asks for the memory of the ones ahead.
  const bool asksAhead = inputConnections().size() >= kElementPullsAskedAheadFrom;
  for (std::size_t i = 0; i < inputConnections().size(); ++i) {
    if (asksAhead) {
      prefetchElementPulls(i);
    }
    MVConnection* connection = inputConnections()[i];
    // A looping connection is skipped without being pulled.
    if (connection->hasInfiniteLoopProblem()) {
      continue;
    }
    // The first input uses the random state as it is; each later one has the upstream random nodes
    // draw again first.
    if (i > 0 && controller != nullptr) {
      // Random upstream nodes draw afresh for each input.
      controller->updateRandomNodesForNode(node);
    }
    elements.add(connection->getElement());
  }
  // When every connection was skipped for looping, nothing is returned instead of an empty group.
  if (elements.empty()) {
    return nullptr;
  }
  auto group = std::make_shared<MVElementGroup>();
  // The controller implements both delegate interfaces.
  group->setNodeController(dynamic_cast<MVElementDelegate*>(controller));
  // A node named "Shapes" gives "Shapes input group"; without a node the name is " input group".
  group->setElementName(pf::format("%@ input group", node != nullptr ? node->displayFullName() : std::string()));
  group->setGatheredElements(std::move(elements));
  return group;
}

void MVParameterSocket::prefetchElementPulls(std::size_t index) const
{
  const std::vector<MVConnection*>& connections = inputConnections();
  // Traced for index 10: step 0 touches connection 18, step 1 the socket of connection 17, step 2
  // the parameter of connection 16, and steps 3 to 7 the parameter's stages 0 to 4 for connections
  // 15 down to 11; on the next call each connection is one step further down its chain.
  for (int step = 0; step < kElementPullSteps; ++step) {
    const std::size_t ahead = index + static_cast<std::size_t>(kElementPullSteps - step);
    // Near the end of the list the steps past the last connection are skipped.
    if (ahead >= connections.size()) {
      continue;
    }
    const MVConnection* connection = connections[ahead];
    if (step == 0) {
      pf::prefetchMemory(connection, sizeof(MVConnection));
      continue;
    }
    const MVParameterSocket* socket = connection->fromSocket();
    // A loose connection or a socket without a parameter ends that connection's chain.
    if (socket == nullptr) {
      continue;
    }
    if (step == 1) {
      pf::prefetchMemory(socket, sizeof(MVParameterSocket));
      continue;
    }
    const MVParameter* parameter = socket->parameter();
    if (parameter == nullptr) {
      continue;
    }
    if (step == 2) {
      __builtin_prefetch(parameter);  // its table of virtual functions, for the steps after
    } else {
      parameter->prefetchElementPull(step - 3);
    }
  }
}

bool MVParameterSocket::inputHasInfiniteLoopProblems() const
{
  return std::any_of(inputConnections().begin(), inputConnections().end(),
                     [](const MVConnection* connection) { return connection->hasInfiniteLoopProblem(); });
}

std::string MVParameterSocket::description() const
{
  // The axis label is added only for value sockets of a parameter whose description mentions
  // "Value2D": index 0 gives "X ", 1 gives "Y ", any other index nothing.
  const std::string parameterText = parameter_ != nullptr ? parameter_->description() : "Unknown parameter";
  std::string axis;
  if (type_ == MVSocketType::Value && parameterText.find("Value2D") != std::string::npos) {
    axis = index_ == 0 ? "X " : index_ == 1 ? "Y " : "";
  }
  return pf::format("<MVParameterSocket %@ %@%@>", parameterText, axis,
                    direction_ == MVSocketDirection::Input ? "In" : "Out");
}

void MVParameterSocket::forgetConnection(const MVConnection* connection)
{
  // Taken before the erase; if the connection is not found, connectionListChanged still marks the
  // wiring stale but reports no state change.
  const bool hadConnections = !connections_.empty();
  // Searched from the end: connections go mostly newest first (a graph is cleared so), and an
  // input gathering 100,000 of them would otherwise be searched and shifted whole for each.
  const auto found = std::find(connections_.rbegin(), connections_.rend(), connection);
  if (found != connections_.rend()) {
    connections_.erase(std::next(found).base());
  }
  connectionListChanged(hadConnections);
}

void MVParameterSocket::connectionListChanged(bool hadConnections)
{
  // Every list change marks the wiring stale, even one that does not change whether the list is
  // empty.
  MVStaleMarks::noteWiringChanged();
  const bool hasConnections = !connections_.empty();
  // Only a switch between empty and non-empty reaches the parameter.
  if (parameter_ != nullptr && hasConnections != hadConnections) {
    parameter_->socketConnectedStateChanged(direction_, hasConnections);
  }
}

/*
 * Keeps a connection's two ends in step with their sockets, carries pushes and pulls across it,
 * and records what each pull passed for a preview. Each end setter first clears the old end and
 * tells the old socket, then offers the new socket, which may refuse, and finishes in endChanged,
 * which resets the preview history and may hand the connection to the controller. Pushes and pulls
 * guard against re-entry with isSettingValue_ and isGettingValue_, marking a loop instead of
 * recursing. Preview histories are tied to the controller's generation cycle through
 * previewCycleID_.
 */
#include "MorvNode/Model/MVConnection.h"

#include "MorvNode/Model/MVConnectionDelegate.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVStaleMarks.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

// The flag is shared with any inputChanged call still on the stack, which reads it after its push
// returns to learn that it must not touch this object.
MVConnection::~MVConnection()
{
  *alive_ = false;
  if (fromSocket_ != nullptr) {
    fromSocket_->forgetConnection(this);
  }
  if (toSocket_ != nullptr) {
    toSocket_->forgetConnection(this);
  }
}

std::unique_ptr<MVConnection> MVConnection::connectionFromSocket(MVParameterSocket* outputSocket,
                                                                 MVParameterSocket* inputSocket)
{
  auto connection = std::make_unique<MVConnection>();
  if (outputSocket != nullptr) {
    connection->setFromSocket(outputSocket);
  }
  if (inputSocket != nullptr) {
    connection->setToSocket(inputSocket);
  }
  return connection;
}

void MVConnection::setFromSocket(MVParameterSocket* socket)
{
  // Records whether an old output end existed; only then does endChanged report to the controller.
  const bool detached = fromSocket_ != nullptr;
  if (detached) {
    MVParameterSocket* old = fromSocket_;
    // The end is cleared and the type recomputed before the old socket hears of the removal, so
    // during removeOutputConnection this connection already has no output end and a type taken
    // from its input end alone.
    fromSocket_ = nullptr;
    updateType();
    old->removeOutputConnection(this);
  }
  if (socket != nullptr) {
    // The socket decides; only on acceptance do the end and type change, and an existing input end
    // gets a push because its source changed. A refusal leaves the output end empty.
    if (socket->addOutputConnection(this)) {
      fromSocket_ = socket;
      updateType();
      if (toSocket_ != nullptr) {
        toSocket_->inputChanged();
      }
    } else {
      FeedbackManager::log("Warning, failed to connect %@ to %@ output", description(), socket->description());
    }
  }
  // Runs even when nothing was attached or the socket refused, so the view redraws and the preview
  // history restarts after every call.
  endChanged(detached);
}

void MVConnection::setToSocket(MVParameterSocket* socket)
{
  const bool detached = toSocket_ != nullptr;
  if (detached) {
    MVParameterSocket* old = toSocket_;
    toSocket_ = nullptr;
    updateType();
    old->removeInputConnection(this);  // pushes the loss of the input into it
  }
  if (socket != nullptr) {
    // The socket pushes the change itself when it accepts.
    if (socket->addInputConnection(this)) {
      toSocket_ = socket;
      updateType();
    } else {
      FeedbackManager::log("Warning, failed to connect %@ to %@", description(), socket->description());
    }
  }
  endChanged(detached);
}

void MVConnection::endChanged(bool detachedOldSocket)
{
  // kNoPreviewCycle makes previewsNewCycleFlag true whatever the controller's cycle, including 0
  // without a controller.
  previewCycleID_ = kNoPreviewCycle;
  if (connectionView_) {
    connectionView_->setNeedsDisplay();
  }
  if (detachedOldSocket && nodeController_ != nullptr) {
    nodeController_->connectionChanged(this);  // may end this connection: nothing after it
  }
}

void MVConnection::updateType()
{
  type_ = fromSocket_ != nullptr ? fromSocket_->socketType()
          : toSocket_ != nullptr ? toSocket_->socketType()
                                 : MVSocketType::None;
}

MVNode* MVConnection::fromNode() const
{
  return fromSocket_ != nullptr && fromSocket_->parameter() != nullptr ? fromSocket_->parameter()->node() : nullptr;
}

MVNode* MVConnection::toNode() const
{
  return toSocket_ != nullptr && toSocket_->parameter() != nullptr ? toSocket_->parameter()->node() : nullptr;
}

void MVConnection::inputChanged()
{
  if (toSocket_ == nullptr) {
    return;
  }
  if (isSettingValue_) {
    // The push came back here through a loop of connections.
    hasInfiniteLoopProblem_ = true;
    FeedbackManager::log("Warning, %@ inputChanged caused infinite loop.", description());
    return;
  }
  // A push that gets through clears a loop mark left by an earlier one.
  hasInfiniteLoopProblem_ = false;
  isSettingValue_ = true;
  // This copy of the shared flag outlives the object, so reading it after the push is valid even
  // if the push destroyed the connection; only a surviving connection clears isSettingValue_.
  const std::shared_ptr<bool> alive = alive_;
  toSocket_->inputChanged();
  if (*alive) {
    isSettingValue_ = false;
  }
}

double MVConnection::getValue()
{
  double result = 0.0;
  if (fromSocket_ == nullptr) {
    FeedbackManager::log("Warning, %@ getValue with no fromSocket", description());
  } else if (fromSocket_->socketType() != MVSocketType::Value) {
    FeedbackManager::log("Warning, %@ getValue from socket %@ of wrong type", description(), fromSocket_->description());
  } else {
    // A re-entrant pull sets the mark while the outer pull is still running, so the outer pull
    // also skips recording its result below.
    hasInfiniteLoopProblem_ = false;
    if (isGettingValue_) {
      hasInfiniteLoopProblem_ = true;  // the pull came back here through a loop
      MVStaleMarks::noteEvaluated();    // a push would clear it again
    } else {
      isGettingValue_ = true;
      result = fromSocket_->outputValue();
      isGettingValue_ = false;
    }
  }
  // With a missing or mistyped output socket the mark keeps its earlier value, so 0.0 is recorded
  // unless a loop was marked before.
  if (!hasInfiniteLoopProblem_) {
    recordPreviewValue(result);
  }
  return result;
}

std::optional<pf::Color> MVConnection::getColor()
{
  if (fromSocket_ == nullptr) {
    FeedbackManager::log("Warning, %@ getColor with no fromSocket", description());
    return std::nullopt;
  }
  if (fromSocket_->socketType() != MVSocketType::Color) {
    FeedbackManager::log("Warning, %@ getColor, but fromSocket %@ is the wrong type", description(),
                         fromSocket_->description());
    return std::nullopt;
  }
  hasInfiniteLoopProblem_ = false;
  if (isGettingValue_) {
    hasInfiniteLoopProblem_ = true;
    MVStaleMarks::noteEvaluated();  // a push would clear it again
    return std::nullopt;
  }
  isGettingValue_ = true;
  const pf::Color color = fromSocket_->outputColor();
  isGettingValue_ = false;
  if (!hasInfiniteLoopProblem_) {
    recordPreviewColor(color);
  }
  return color;
}

std::shared_ptr<const MVElement> MVConnection::getElement()
{
  std::shared_ptr<const MVElement> element;
  if (fromSocket_ == nullptr) {
    FeedbackManager::log("Warning, %@ getElement with no fromSocket", description());
  } else if (fromSocket_->socketType() != MVSocketType::Element) {
    FeedbackManager::log("Warning, %@ getElement, but fromSocket %@ is the wrong type", description(),
                         fromSocket_->description());
  } else {
    hasInfiniteLoopProblem_ = false;
    if (isGettingValue_) {
      hasInfiniteLoopProblem_ = true;
      MVStaleMarks::noteEvaluated();  // a push would clear it again
    } else {
      isGettingValue_ = true;
      element = fromSocket_->outputElement();
      isGettingValue_ = false;
    }
  }
  if (!hasInfiniteLoopProblem_) {
    // Elements keep no history, only the count of pulls in this cycle.
    if (previewsNewCycleFlag()) {
      startPreviewCycle();
      previewIterations_ = 1;
    } else {
      ++previewIterations_;
    }
  }
  return element;
}

bool MVConnection::previewsNewCycleFlag() const
{
  // Without a controller both IDs start at 0, so the flag stays false until it is set or an end
  // changes.
  return previewCycleID_ != currentCycleID();
}

void MVConnection::setPreviewsNewCycleFlag(bool flag)
{
  if (flag) {
    // Clearing the flag stamps the current cycle instead, so the next pull adds to the present
    // history.
    previewCycleID_ = kNoPreviewCycle;
  } else {
    startPreviewCycle();
  }
}

long long MVConnection::currentCycleID() const
{
  return nodeController_ != nullptr ? nodeController_->currentGenerationCycleID() : 0;
}

void MVConnection::startPreviewCycle()
{
  previewCycleID_ = currentCycleID();
}

void MVConnection::recordPreviewValue(double value)
{
  // A new cycle, or the first value since the connection was made, restarts the history; three
  // pulls within one cycle then leave three values and a count of 3.
  if (previewsNewCycleFlag() || !hasPreviewValues_) {
    previewValues_.clear();
    hasPreviewValues_ = true;
    previewIterations_ = 0;
    startPreviewCycle();
  }
  previewValues_.push_back(value);
  ++previewIterations_;
}

void MVConnection::recordPreviewColor(const pf::Color& color)
{
  if (previewsNewCycleFlag() || !hasPreviewColors_) {
    previewColors_.clear();
    hasPreviewColors_ = true;
    previewIterations_ = 0;
    startPreviewCycle();
  }
  previewColors_.push_back(color);
  ++previewIterations_;
}

void MVConnection::remove()
{
  nodeController_ = nullptr;  // detaching reports nothing to the controller
  if (toSocket_ != nullptr) {
    setToSocket(nullptr);
  }
  if (fromSocket_ != nullptr) {
    setFromSocket(nullptr);
  }
  if (connectionView_) {
    connectionView_->remove();
    connectionView_.reset();
  }
}

std::optional<pf::PlistValue::Dictionary> MVConnection::descriptionDictionary() const
{
  // After this check both sockets are non-null.
  if (hasLooseEnd()) {
    return std::nullopt;
  }
  const MVParameter* from = fromSocket_->parameter();
  const MVParameter* to = toSocket_->parameter();
  if (from == nullptr || to == nullptr) {
    return std::nullopt;
  }
  pf::PlistValue::Dictionary record;
  record.set("From parameter name", from->name());
  record.set("From parameter nodeId", from->nodeId());
  DictionaryValueExtras::setIntValue(record, fromSocket_->socketIndex(), "From parameter socket index");
  record.set("To parameter name", to->name());
  record.set("To parameter nodeId", to->nodeId());
  DictionaryValueExtras::setIntValue(record, toSocket_->socketIndex(), "To parameter socket index");
  return record;
}

std::string MVConnection::description() const
{
  // An absent end shows as [ ], so a connection dragged from an output reads <MVConnection
  // [socket] - [ ]>.
  const std::string from = fromSocket_ != nullptr ? pf::format("[%@]", fromSocket_->description()) : "[ ]";
  const std::string to = toSocket_ != nullptr ? pf::format("[%@]", toSocket_->description()) : "[ ]";
  return pf::format("<%@ %@ - %@>", "MVConnection", from, to);
}

void MVConnection::forgetSocket(const MVParameterSocket* socket)
{
  // Both ends are checked and the type is recomputed from what remains; neither the socket nor the
  // controller is told.
  if (fromSocket_ == socket) {
    fromSocket_ = nullptr;
  }
  if (toSocket_ == socket) {
    toSocket_ = nullptr;
  }
  updateType();
}

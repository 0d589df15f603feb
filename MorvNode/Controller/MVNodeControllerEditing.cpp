// Graph editing operations of the controller (placing, replacing, duplicating, selection),
// auto-keying, renderer set-up and statistics.
#include <algorithm>
#include <cmath>

#include "MorvNode/Controller/MVArtboardSource.h"
#include "MorvNode/Controller/MVControllerAnimationDelegate.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Controller/MVNodeControllerEditorDelegate.h"
#include "MorvNode/Controller/MVNodeControllerOutputDelegate.h"
#include "MorvNode/Controller/MVStatisticsPanel.h"
#include "MorvNode/Controller/MVStatisticsTexts.h"
#include "MorvNode/Controller/MVWarningsCollector.h"
#include "MorvNode/Controller/NodeControllerDocumentProtocol.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVNodeInterfaceDelegate.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterNodeIndex.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Model/MVUndoRegistrationPause.h"
#include "Platform/Format.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// One of the two tests isArtboard applies: a node counts as an artboard when its class name equals
// this string, even if it does not implement MVArtboardSource.
constexpr const char* kArtboardClassName = "ArtboardNode";
// Also used as the rounding step for shifts in makeSpaceAfterNode and as the minimum room that
// loop expects between neighbouring boxes.
constexpr double kGridSpacing = 20.0;  // editor points

bool snapsToGrid()
{
  // The default is read on every call, so a change to the setting applies to the next placement
  // without anything being cached.
  return pf::UserDefaults::standard().boolForKey("Snap nodes to grid");
}

bool movesConnectedNodes()
{
  // Read on every call; when false, addNodeOfClass and addNodeOfClassOnConnection place the new
  // node without pushing any downstream box aside.
  return pf::UserDefaults::standard().boolForKey("Automatically move connected nodes");
}

bool isArtboard(const MVNode* node)
{
  // A null node gives false; duplicateNode relies on this test to refuse copying an artboard.
  return node != nullptr &&
         (node->className() == kArtboardClassName || dynamic_cast<const MVArtboardSource*>(node) != nullptr);
}

// The box's frame in editor coordinates; nullopt without a box.
struct BoxFrame {
  // left and top come from the view's frame origin and width from its frame size; no height is
  // kept because placement reads only the top edge and the horizontal extent.
  double left = 0.0;
  double top = 0.0;
  double width = 0.0;
  // For example, left 100 and width 140 give a right edge of 240.
  double right() const { return left + width; }
};

std::optional<BoxFrame> boxFrame(const MVNode* node)
{
  // A null node and a node without a view both give nullopt, and every caller treats that as "no
  // box" and skips the node.
  const MVNodeInterfaceDelegate* view = node != nullptr ? node->nodeView() : nullptr;
  if (view == nullptr) {
    return std::nullopt;
  }
  const pf::Point origin = view->frameOrigin();
  return BoxFrame{origin.x, origin.y, view->frameSize().width};
}

// The socket of `sockets` at `index` when there is one, else the first; nullptr for none.
MVParameterSocket* socketAtIndexOrFirst(const MVParameterSocketList& sockets, int index)
{
  // A negative or too large index falls through to the first socket: asking for index 2 of two
  // sockets gives sockets[0].
  if (index >= 0 && static_cast<std::size_t>(index) < sockets.size()) {
    return sockets[static_cast<std::size_t>(index)].get();
  }
  return sockets.empty() ? nullptr : sockets.front().get();
}

// Sets a flag for its lifetime.
class FlagScope {
public:
  // The destructor sets the flag back to false, not to whatever it held before, so a nested scope
  // on the same flag clears it when the inner scope ends.
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  // Copying is deleted so that exactly one object resets the flag.
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;
  ~FlagScope() { flag_ = false; }

private:
  bool& flag_;
};

}  // namespace

// ---- Placing nodes ----

double MVNodeController::snappedCoordinate(double coordinate)
{
  // The grid is offset by 10, giving lines at 10, 30, 50 and so on: 37 gives round(1.35)*20+10 =
  // 30, and 20 gives round(0.5) = 1, so 30, because std::round rounds halves away from zero.
  return std::round((coordinate - 10.0) / kGridSpacing) * kGridSpacing + 10.0;
}


// Measures the smallest gap between the node's right edge and any downstream box lying wholly to
// its right, then shifts downstream boxes right by the shortfall against `distance`.
void MVNodeController::makeSpaceAfterNode(MVNode* node, float distance, MVNode* firstConnectedNode)
{
  const std::optional<BoxFrame> frame = boxFrame(node);
  if (!frame) {
    return;
  }
  // firstConnectedNode, when given, is where the downstream walk starts; the gap is still measured
  // from `node`'s own right edge.
  const std::vector<MVNode*> downstream =
      nodesLinkedToNode(firstConnectedNode != nullptr ? firstConnectedNode : node, false, true);
  const double right = frame->right();
  // With no downstream box to the right, the gap stays at 9999, so the shift is negative for the
  // 40 and 180 this file passes, and nothing moves.
  double gap = 9999.0;
  for (MVNode* each : downstream) {
    if (const std::optional<BoxFrame> other = boxFrame(each); other && other->left > right) {
      gap = std::min(gap, other->left - right);
    }
  }
  // Example: distance 40 and a nearest gap of 15 give a shift of 25, which snapping turns into
  // round(1.25)*20 = 20.
  double shift = static_cast<double>(distance) - gap;
  if (snapsToGrid()) {
    shift = std::round(shift / kGridSpacing) * kGridSpacing;
  }
  // Written as !(shift > 0) so that a zero, negative or NaN shift all leave the layout alone.
  if (!(shift > 0.0)) {
    return;
  }
  double previousRight = 0.0;
  bool first = true;
  // Walks the boxes in the order nodesLinkedToNode returned them; a box after the first is
  // examined only while it sits closer than 20 to the previous box's right edge, measured after
  // that box moved.
  for (MVNode* each : downstream) {
    std::optional<BoxFrame> other = boxFrame(each);
    if (!other) {
      continue;
    }
    if (!first) {
      previousRight += kGridSpacing;
      // Example: the previous box now ends at 300 and this one starts at 310, which is less than
      // 320, so it is still pushed along.
      if (other->left >= previousRight) {
        break;  // the chain already has room from here on
      }
    }
    first = false;
    // Boxes that start at or left of the node's right edge are never moved, but they still set
    // previousRight for the next comparison.
    if (other->left > right) {
      other->left += shift;
      // nodeView() is non-null here because boxFrame returned a value for this node.
      each->nodeView()->setFrameOrigin(pf::Point(other->left, other->top));
    }
    previousRight = other->right();
  }
}

MVNode* MVNodeController::addNodeOfClass(const std::string& nodeClass, MVNode* node)
{
  // The connections undo state is stored before the node exists; it reuses the undo manager's
  // current action name when there is one, and otherwise passes nullopt.
  pf::UndoManager* undoManager = document_ != nullptr ? document_->undoManager() : nullptr;
  if (document_ != nullptr) {
    std::optional<std::string> actionName;
    if (undoManager != nullptr && !undoManager->undoActionName().empty()) {
      actionName = undoManager->undoActionName();
    }
    document_->storeCurrentConnectionsUndoState(actionName);
  }
  const std::optional<BoxFrame> frame = boxFrame(node);
  // The new box goes 20 to the right of the node's box at the same top, or at (20, 0) when there
  // is no box: a box at left 100, width 140 puts it at x 260.
  const pf::Point location = frame ? pf::Point(frame->left + 20.0 + frame->width, frame->top) : pf::Point(20.0, 0.0);
  MVNode* added = addNodeOfClass(nodeClass, location, false);
  if (added == nullptr) {
    return nullptr;
  }
  // With no node to follow, the added node is only placed and selected, with no connections
  // changed.
  if (node != nullptr) {
    if (movesConnectedNodes()) {
      makeSpaceAfterNode(node, 40.0F, nullptr);
    }
    MVParameter* output = node->primaryOutputParameterForType(MVSocketType::Element);
    MVParameter* addedOutput = added->primaryOutputParameterForType(MVSocketType::Element);
    MVParameter* addedInput = added->primaryInputParameterForType(MVSocketType::Element);
    if (output != nullptr && addedOutput != nullptr && addedOutput->outputSocket() != nullptr) {
      // The new node takes over every consumer of the node's element output.
      std::vector<MVConnection*> leaving;
      // All consumers are gathered before any end moves, so no socket's connection list is walked
      // while its ends are being changed.
      for (const auto& socket : output->outputSockets()) {
        leaving.insert(leaving.end(), socket->outputConnections().begin(), socket->outputConnections().end());
      }
      for (MVConnection* connection : leaving) {
        connection->setFromSocket(addedOutput->outputSocket());
      }
    }
    if (output != nullptr && output->outputSocket() != nullptr && addedInput != nullptr &&
        addedInput->inputSocket() != nullptr) {
      // This link is made only after consumers were moved; made earlier, it would sit among the
      // output's connections and be redirected too, joining the new node to itself.
      addConnectionFromSocket(output->outputSocket(), addedInput->inputSocket());
    }
  }
  selectNode(added, false, false, true);
  return added;
}

namespace {

// The first input of `node` that can take a connection of `type`: of the type, enabled and
// shown in the box. nullptr when there is none.
MVParameter* firstAcceptingInput(const MVNode& node, MVSocketType type)
{
  // Scans in the node's parameter order; only Value and Color can match, so any other type always
  // gives nullptr.
  for (const auto& parameter : node.parameters()) {
    if (!parameter->hasInputSocket() || !parameter->enabled() || parameter->layoutHidden()) {
      continue;
    }
    const MVParameter* candidate = parameter.get();
    // For Value, either a MVParameterValue or any parameter for which answersValue() is true is
    // accepted.
    const bool matches = (type == MVSocketType::Value && (dynamic_cast<const MVParameterValue*>(candidate) != nullptr ||
                                                          candidate->answersValue())) ||
                         (type == MVSocketType::Color && dynamic_cast<const MVParameterColor*>(candidate) != nullptr);
    if (matches) {
      return parameter.get();
    }
  }
  return nullptr;
}

// The first output of `node` for `type` that is shown; nullptr when there is none.
MVParameter* firstShownOutput(const MVNode& node, MVSocketType type)
{
  // A null primary output is returned at once without scanning; an Element request whose primary
  // output is hidden or disabled finds nothing in the scan, which only tests Value and Color.
  MVParameter* output = node.primaryOutputParameterForType(type);
  if (output == nullptr || (output->enabled() && !output->layoutHidden())) {
    return output;
  }
  for (const auto& parameter : node.parameters()) {
    if (parameter->hasOutputSocket() && parameter->enabled() && !parameter->layoutHidden() &&
        ((type == MVSocketType::Value && parameter->answersValue()) ||
         (type == MVSocketType::Color && dynamic_cast<const MVParameterColor*>(parameter.get()) != nullptr))) {
      return parameter.get();
    }
  }
  return nullptr;
}

}  // namespace

MVNode* MVNodeController::addNodeOfClassOnConnection(const std::string& nodeClass, MVConnection* connection,
                                                     pf::Point clickLocation)
{
  if (connection == nullptr) {
    return nullptr;
  }
  MVNode* fromNode = connection->fromNode();
  MVNode* toNode = connection->toNode();
  const MVSocketType type = connection->connectionType();
  // Taken before anything changes; it is stored at the end as the undo record of the connections
  // before the insertion.
  const pf::PlistValue::Array snapshot = connectionDescriptionsArray();

  // Placement: right of the from-node, level with it on element chains.
  pf::Point location = clickLocation;
  const std::optional<BoxFrame> fromFrame = boxFrame(fromNode);
  const std::optional<BoxFrame> toFrame = boxFrame(toNode);
  // Room is made only when both ends have boxes and the click lies less than 180 past the from
  // box's right edge.
  if (fromFrame && toFrame && movesConnectedNodes() && clickLocation.x < fromFrame->right() + 180.0) {
    makeSpaceAfterNode(fromNode, 180.0F, nullptr);
  }
  if (fromFrame) {
    // Example: from box right edge 240 and click x 300 differ by 60, so x becomes 260; with
    // snapping on it becomes round(12.5)*20+10 = 270.
    if (std::abs(clickLocation.x - fromFrame->right()) < 100.0) {
      location.x = fromFrame->right() + 20.0;
    }
    const bool nearFromNode = std::abs(clickLocation.y - fromFrame->top) < 100.0;
    const bool chainIsLevel = toFrame && std::abs(fromFrame->top - toFrame->top) < 1.0;
    // Only element connections level the new box with the from node; value and colour nodes stay
    // at the click height.
    if (type == MVSocketType::Element && (nearFromNode || chainIsLevel)) {
      location.y = fromFrame->top;
    }
  }
  if (snapsToGrid()) {
    location = pf::Point(snappedCoordinate(location.x), snappedCoordinate(location.y));
  }

  MVNode* added = nullptr;
  {
    // isAddingNodeOnConnection_ is true for the adding and rewiring, and false again before
    // nodeArrayChanged and checkWarnings run.
    FlagScope adding(isAddingNodeOnConnection_);
    added = addNodeOfClass(nodeClass, location, false);
    if (added != nullptr) {
      pf::UndoManager* undoManager = document_ != nullptr ? document_->undoManager() : nullptr;
      // The action name is read right after the node is added, before parameter changes rename the
      // step, and is put back at the end.
      const std::string actionName = undoManager != nullptr ? undoManager->undoActionName() : std::string();
      MVParameterSocket* fromSocket = connection->fromSocket();
      MVParameterSocket* toSocket = connection->toSocket();
      // A connection being drawn hands what flows through its fixed end to value and colour nodes.
      MVParameterSocket* fixedEnd = fromSocket != nullptr && toSocket == nullptr   ? fromSocket
                                    : fromSocket == nullptr && toSocket != nullptr ? toSocket
                                                                                   : nullptr;
      // fixedEnd is set only when exactly one end of the connection is attached; a complete or
      // fully loose connection proposes no value.
      if (fixedEnd != nullptr) {
        if (type == MVSocketType::Value) {
          added->setProposedValue(fixedEnd->outputValue());
        } else if (type == MVSocketType::Color) {
          added->setProposedValue(fixedEnd->outputColor());
        }
      }
      // A value or colour connection goes through the first input that can take it: enabled,
      // shown and of its type. When none can, a complete connection stays as it was.
      MVParameter* input = type == MVSocketType::Element ? added->primaryInputParameterForType(type)
                                                         : firstAcceptingInput(*added, type);
      // routedIn records whether the from side now reaches the new node's input, either by moving
      // the loose end of a drawn connection onto it or by a new connection that
      // addConnectionFromSocket actually created.
      bool routedIn = false;
      if (fromNode != nullptr) {
        if (input != nullptr && input->hasInputSocket() && input->inputSocket() != nullptr) {
          if (toNode == nullptr) {
            connection->setToSocket(input->inputSocket());
            routedIn = true;
          } else {
            routedIn = addConnectionFromSocket(fromSocket, input->inputSocket()) != nullptr;
          }
        } else if (type != MVSocketType::Element) {
          FeedbackManager::log("Warning, addNodeOfClassOnConnection: %@ has no enabled, visible input for the "
                               "connection %@, the connection is left as it was",
                               added->description(), connection->description());
        }
      }
      // Only a complete value or colour connection that could not be routed in keeps its from end;
      // element connections and connections drawn from an input get their from end moved onto the
      // new node's output.
      const bool keepConnection = type != MVSocketType::Element && fromNode != nullptr && toNode != nullptr && !routedIn;
      // Example: a complete element connection A to B gains a new link A to the new node, then its
      // own from end moves to the new node's output, giving A, then the new node, then B.
      if (toNode != nullptr && !keepConnection) {
        MVParameter* output = type == MVSocketType::Element ? added->primaryOutputParameterForType(type)
                                                            : firstShownOutput(*added, type);
        if (output != nullptr && output->outputSocket() != nullptr) {
          connection->setFromSocket(output->outputSocket());
        }
      }
      connectionsChanged();
      // The index parameter must be named "IndexParameter"; after its names are refreshed, the key
      // of the first connected node index selects its position, so names {a, b, c} with key "b"
      // give setIndex(1).
      if (added->hasNodeIndexParameter()) {
        if (MVParameterNodeIndex* indexParameter = added->elementIndexParameterNamed("IndexParameter")) {
          indexParameter->updateElementIndexes();
          if (const std::optional<std::string> key = getFirstNodeIndexConnectedToNode(added)) {
            const std::vector<std::string>& names = indexParameter->indexNames();
            const auto found = std::find(names.begin(), names.end(), *key);
            if (found != names.end()) {
              indexParameter->setIndex(found - names.begin());
            }
          }
        }
      }
      if (document_ != nullptr) {
        document_->storeConnectionsUndoState(snapshot, std::nullopt);
      }
      // The new inputs recorded their values under their own names meanwhile: the step is the
      // adding.
      if (undoManager != nullptr && !actionName.empty() && !undoManager->isUndoing() && !undoManager->isRedoing()) {
        // Nothing is renamed while undo or redo is replaying or when no name was read.
        undoManager->setActionName(actionName);
      }
    }
  }
  // These run even when no node was added.
  nodeArrayChanged();
  checkWarnings();
  return added;
}

// ---- Replacing, duplicating ----

void MVNodeController::replaceNode(MVNode* node, const std::string& nodeType)
{
  // A null node, an empty type or the node's own class leave everything as it is, with no undo
  // record stored.
  if (node == nullptr || nodeType.empty() || node->className() == nodeType) {
    return;
  }
  if (document_ != nullptr) {
    document_->storeCurrentConnectionsUndoState("replacing node");
  }
  const bool wasSelected = node->selected();
  // Taken before the node is removed, for the action name built after the scope.
  const std::string oldName = node->displayName();
  MVNode* replacement = nullptr;
  {
    FlagScope replacing(isReplacingNode_);
    const MVNodeInterfaceDelegate* view = node->nodeView();
    // The replacement takes the old box's origin, or a default point when the node has no view.
    replacement = addNodeOfClass(nodeType, view != nullptr ? view->frameOrigin() : pf::Point(), false);
    if (replacement == nullptr) {
      FeedbackManager::log("Error replacing node, could not create new node of type %@", nodeType);
      // Returning here still runs the FlagScope destructor, so isReplacingNode_ is cleared.
      return;
    }
    pf::PlistValue::Dictionary record = node->descriptionDictionary();
    // The old node's description is loaded into the new node with this key set to true, so
    // loadNodeDictionary can tell a replacement from an ordinary load.
    record.set("Node Replacement Mode", true);
    replacement->loadNodeDictionary(record);
    // Connections are moved before removeNode, so they no longer end at the old node when it goes.
    moveConnectionsToReplacement(node, replacement);
    removeNode(node);
    if (wasSelected) {
      selectNode(replacement, true, false, true);
    }
  }
  pf::UndoManager* undoManager = document_ != nullptr ? document_->undoManager() : nullptr;
  if (undoManager != nullptr && !undoManager->isUndoing() && !undoManager->isRedoing()) {
    undoManager->setActionName(pf::format("changing %@ node to %@", oldName, replacement->displayName()));
  }
}

void MVNodeController::moveConnectionsToReplacement(MVNode* node, MVNode* replacement)
{
  // A connection whose end moves may be replaced in the array: walk a copy.
  std::vector<MVConnection*> connections;
  for (const auto& connection : graph_.connections()) {
    connections.push_back(connection.get());
  }
  for (MVConnection* connection : connections) {
    const MVSocketType type = connection->connectionType();
    MVParameterSocket* fromSocket = connection->fromSocket();
    MVParameterSocket* toSocket = connection->toSocket();
    // A connection with both ends on the node has only its from end moved here, because of the
    // else-if.
    if (fromSocket != nullptr && connection->fromNode() == node) {
      MVParameter* target = replacement->parameterNamed(fromSocket->parameter()->name());
      if (target == nullptr || !target->hasOutputSocket()) {
        // Falls back to the primary output of the connection's type when the replacement has no
        // output parameter with the same name.
        target = replacement->primaryOutputParameterForType(type);
      }
      MVParameterSocket* socket = target != nullptr ? socketAtIndexOrFirst(target->outputSockets(), fromSocket->socketIndex())
                                                    : nullptr;
      // A socket of another type would refuse the end and the connection would be lost.
      if (socket != nullptr && socket->socketType() == type) {
        connection->setFromSocket(socket);
      }
    } else if (toSocket != nullptr && connection->toNode() == node) {
      MVParameter* target = replacement->parameterNamed(toSocket->parameter()->name());
      if (target == nullptr || !target->hasInputSocket()) {
        target = replacement->primaryInputParameterForType(type);
      }
      MVParameterSocket* socket = target != nullptr ? socketAtIndexOrFirst(target->inputSockets(), toSocket->socketIndex())
                                                    : nullptr;
      // An in-end also needs an enabled socket; a connection that cannot be moved keeps its end at
      // the old node.
      if (socket != nullptr && socket->socketType() == type && socket->enabled()) {
        connection->setToSocket(socket);
      }
    }
  }
}

MVNode* MVNodeController::duplicateNode(MVNode* node)
{
  if (node == nullptr) {
    return nullptr;
  }
  // No undo record is stored and nothing is added for an artboard.
  if (isArtboard(node)) {
    FeedbackManager::log("Warning, duplicateNode: only one Artboard node is allowed per document, not duplicating %@",
                         node->description());
    return nullptr;
  }
  std::unique_ptr<MVNode> created;
  {
    // Setting up the copy is no step of its own to undo.
    MVUndoRegistrationPause paused(document_);
    created = node->copy();
  }
  if (created == nullptr) {
    FeedbackManager::log("Error, duplicateNode could not copy %@", node->description());
    return nullptr;
  }
  if (const MVNodeInterfaceDelegate* view = node->nodeView()) {
    const pf::Point origin = view->frameOrigin();
    // The copy's box starts 20 right of and 20 below the original's.
    created->setInitialNodeViewOrigin(pf::Point(origin.x + 20.0, origin.y + 20.0));
  }
  MVNode* copy = created.get();
  const std::string actionName = pf::format("duplicating %@ node", node->displayName());
  if (document_ != nullptr) {
    // Both undo states are stored before the copy joins the graph, under the same action name.
    document_->storeNodeCreationUndoStateForNode(copy, actionName);
    document_->storeCurrentConnectionsUndoState(actionName);
  }
  // The graph takes ownership here; `copy` stays a plain pointer into it.
  graph_.appendNode(std::move(created));

  // The copy is fed like the node and feeds the same element consumers (value and colour
  // inputs take one connection, so those outputs are not copied). Connections added here come
  // after `count` and are not visited.
  const std::size_t count = graph_.connections().size();
  for (std::size_t index = 0; index < count; ++index) {
    MVConnection* connection = graph_.connections()[index].get();
    MVParameterSocket* fromSocket = connection->fromSocket();
    MVParameterSocket* toSocket = connection->toSocket();
    // Loose connections being drawn are skipped.
    if (fromSocket == nullptr || toSocket == nullptr) {
      continue;
    }
    if (connection->fromNode() == node && connection->connectionType() == MVSocketType::Element) {
      // Only element outputs are copied, and only when the copy has a graphics parameter of the
      // same name with an output socket.
      MVParameterGraphics* output = copy->parameterNamed<MVParameterGraphics>(fromSocket->parameter()->name());
      if (output != nullptr && output->outputSocket() != nullptr) {
        addConnectionFromSocket(output->outputSocket(), toSocket);
      }
    } else if (connection->toNode() == node) {
      // Any input connection is copied, to the copy's socket with the same index or its first
      // socket.
      MVParameter* input = copy->parameterNamed(toSocket->parameter()->name());
      MVParameterSocket* socket = input != nullptr ? socketAtIndexOrFirst(input->inputSockets(), toSocket->socketIndex())
                                                   : nullptr;
      if (socket != nullptr) {
        addConnectionFromSocket(fromSocket, socket);
      }
    }
  }
  selectNode(copy, false, false, true);
  nodeArrayChanged();
  if (nodeEditorView_ != nullptr) {
    nodeEditorView_->nodesChanged();
  }
  // The inputs recorded their values under their own names meanwhile: the step is the copy.
  pf::UndoManager* undoManager = document_ != nullptr ? document_->undoManager() : nullptr;
  if (undoManager != nullptr && !undoManager->isUndoing() && !undoManager->isRedoing()) {
    undoManager->setActionName(actionName);
  }
  return copy;
}

// ---- Selection ----

void MVNodeController::selectAndCenterOnNode(MVNode* node)
{
  selectNode(node, false, false, true);
  if (nodeEditorView_ != nullptr && node != nullptr) {
    // Scrolling needs both a view and a node; selection is attempted even for a null node.
    nodeEditorView_->scrollToNode(node);
  }
}

void MVNodeController::selectLinkedToNode(MVNode* node, bool before, bool after)
{
  for (MVNode* linked : nodesLinkedToNode(node, before, after)) {
    // Each linked node is added with its first flag true, the same form replaceNode uses to
    // restore a selected node, while other calls here pass false.
    selectNode(linked, true, false, false);
  }
}

void MVNodeController::parameterSelected(MVParameter* parameter)
{
  MVNode* node = parameter != nullptr ? parameter->node() : nullptr;
  // An already selected node leaves the selection untouched.
  if (node != nullptr && !node->selected()) {
    selectNode(node, false, false, true);
  }
}

void MVNodeController::showWarningsForNode(MVNode* node)
{
  if (node == nullptr) {
    return;
  }
  // A click on a selected node toggles the panel; on another node it selects that node and opens
  // the panel, so a second click can close it.
  if (node->selected()) {
    if (warningsManager_ != nullptr) {
      warningsManager_->toggleWarningsPanel();
    }
    return;
  }
  selectNode(node, false, false, true);
  if (warningsManager_ != nullptr) {
    warningsManager_->openWarningsPanel();
  }
}

// ---- Auto-keying ----

void MVNodeController::recordAnimatedChange(MVParameter* parameter, const std::string& propertyName)
{
  if (animationDelegate_ == nullptr || !parameter->animated()) {
    return;
  }
  // Only an edit of the parameter's own value is keyed. A value that arrives through a
  // connection (or leaves with one) is no edit: keying it would write the input's value into the
  // animation, unasked and outside the step that undoes the connection.
  // Nor is a value that undo or redo puts back: the keyframes have records of their own, and
  // keying the restored value would add a keyframe at whatever time is current then.
  const pf::UndoManager* undo = document_ != nullptr ? document_->undoManager() : nullptr;
  const bool replaying = undo != nullptr && (undo->isUndoing() || undo->isRedoing());
  if (animationDelegate_->hasAnimator(parameter, propertyName) && parameter->enabled() && !parameter->layoutHidden() &&
      !parameter->isPushingInputChange() && !replaying) {
    if (auto* value = dynamic_cast<MVParameterValue*>(parameter)) {
      auto* twoAxis = dynamic_cast<MVParameterValue2D*>(parameter);
      // For a two-axis value, only "y" keys valueY; any other property name, "x" included, keys
      // value(). Parameters that are not MVParameterValue are never keyed.
      const double keyed = propertyName == "y" && twoAxis != nullptr ? twoAxis->valueY() : value->value();
      animationDelegate_->setKeyframeValueAtCurrentTime(parameter, propertyName, keyed);
    }
  }
  // A connection that comes or goes decides whether the animation can set the value at all:
  // the rows show it.
  if (propertyName == "enabled" || parameter->isPushingInputChange()) {
    animationDelegate_->animatorsOfParameterChanged(parameter);
  }
}

// ---- Renderer set-up and statistics ----

void MVNodeController::setupRenderingThread(MVElementRenderer* renderer) const
{
  if (renderer == nullptr) {
    return;
  }
  // Copies the artboard size, background colour, drawing flag and opacity to the renderer; a null
  // renderer gets nothing.
  renderer->setRenderingSize(artboardSize_.width, artboardSize_.height);
  renderer->setBackgroundColor(backgroundColor_);
  renderer->setDrawBackgroundFlag(drawBackgroundFlag_);
  renderer->setBackgroundOpacity(backgroundOpacity_);
}

std::string MVNodeController::displayTimeFromTime(double seconds)
{
  // Formatting is left entirely to MVStatisticsTexts.
  return MVStatisticsTexts::displayTimeFromTime(seconds);
}

void MVNodeController::updateStatisticsPanelWithRenderer(const MVElementRenderer* renderer)
{
  const double current = MVGenerationScheduler::now();
  // When nothing is playing, the last frame time and the frame rate both stay 0.
  animationLastFrameRenderTime_ = 0.0;
  double fps = 0.0;
  if (animationDelegate_ != nullptr && animationDelegate_->isPlaying()) {
    animationLastFrameRenderTime_ = current - animationLastFrameStartTime_;
    fps = MVStatisticsTexts::previewFrameRate(animationLastFrameRenderTime_, animationDelegate_->framerate());
  }

  MVStatisticsTexts::Reading reading;
  reading.now = current;
  reading.updateStartTime = scheduler_.updateStartTime();
  reading.updateEndTime = scheduler_.updateEndTime();
  reading.updateTime = scheduler_.updateTime();
  reading.generationStartTime = scheduler_.generationStartTime();
  reading.generationEndTime = scheduler_.generationEndTime();
  reading.generationTime = scheduler_.generationTime();
  reading.numberOfElements = scheduler_.numberOfElements();
  reading.framesPerSecond = fps;
  if (renderer != nullptr) {
    MVStatisticsTexts::RendererReading rendererReading;
    rendererReading.displayScale = renderer->displayScale();
    rendererReading.renderingSizeWidth = renderer->renderingSizeWidth();
    rendererReading.renderingSizeHeight = renderer->renderingSizeHeight();
    rendererReading.retinaScaling = renderer->retinaScaling();
    rendererReading.renderTime = renderer->renderTime();
    rendererReading.renderStartTime = renderer->renderStartTime();
    rendererReading.renderEndTime = renderer->renderEndTime();
    // The renderer's times are measured on its own clock, so its "now" comes from renderClock, not
    // from the scheduler's now().
    rendererReading.now = MVElementRenderer::renderClock();
    rendererReading.numberOfRenderedElements = static_cast<long>(renderer->numberOfRenderedElements());
    reading.renderer = rendererReading;
  }

  const MVStatisticsTexts::Texts texts = MVStatisticsTexts::compose(reading);
  // Stored even when there is no statistics panel.
  numberOfRenderedElements_ = texts.numberOfRenderedElements;
  if (statisticsPanel_ != nullptr) {
    // Each panel text is set only when compose produced one, so a missing text leaves the previous
    // one showing.
    if (texts.renderSize) {
      statisticsPanel_->setRenderSizeText(*texts.renderSize);
    }
    if (texts.calculationTime) {
      statisticsPanel_->setCalculationTimeText(*texts.calculationTime);
    }
    if (texts.renderTime) {
      statisticsPanel_->setRenderTimeText(*texts.renderTime);
    }
    if (texts.elementCount) {
      statisticsPanel_->setElementCountText(*texts.elementCount);
    }
  }
  // A drag-edit's hint ("Hold Shift for uniform scale") stays until the drag ends.
  if (previewView_ != nullptr && !dragEdit_.isDragInProgress()) {
    previewView_->setStatusMessage(texts.status);
  }
}

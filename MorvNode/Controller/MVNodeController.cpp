/*
 * Keeps the document's node graph, its connections and everything tied to them in step: the
 * document (undo records and help), the editor view, the preview view, the warnings manager and
 * the animation manager. Node and connection edits go through this controller. It sets nodes up,
 * records undo state, and then notifies the other parts through nodeArrayChanged,
 * connectionsChanged and updateAfterSelectionChange. While changeBatches_ is above zero, those
 * three notifications only set flags, and the outermost endChangeBatch sends them. The scheduler
 * calls runGeneration, which reads the artboard settings, builds the output element, checks
 * warnings and updates the pattern views. While the graph is loading, most notifications and all
 * undo records are skipped.
 */
#include "MorvNode/Controller/MVNodeController.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "MorvNode/Controller/MVArtboardSource.h"
#include "MorvNode/Controller/MVControllerAnimation.h"
#include "MorvNode/Controller/MVControllerAnimationDelegate.h"
#include "MorvNode/Controller/MVNodeControllerEditorDelegate.h"
#include "MorvNode/Controller/MVNodeControllerOutputDelegate.h"
#include "MorvNode/Controller/MVNodeControllerReferenceDelegate.h"
#include "MorvNode/Controller/MVStatisticsTexts.h"
#include "MorvNode/Controller/MVSvgExportBody.h"
#include "MorvNode/Model/MVUndoRegistrationPause.h"
#include "MorvNode/Controller/MVWarningsCollector.h"
#include "MorvNode/Controller/NodeControllerDocumentProtocol.h"
#include "MorvNode/Elements/MVElement.h"
#include "MorvNode/Elements/MVSharedGraphicsStore.h"
#include "MorvNode/Model/InterfaceIconProvider.h"
#include "MorvNode/Model/MVChangeWave.h"
#include "MorvNode/Model/MVClassRegistry.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVNodeInterfaceDelegate.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVStaleMarks.h"
#include "MorvNode/Model/MVParameterNodeIndex.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Platform/Format.h"
#include "Platform/RunLoop.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/ODAnimation/ODAnimationManager.h"

namespace {

// Compared with className() to find the artboard, and used to create and count artboards. A
// document keeps exactly one of them.
constexpr const char* kArtboardClassName = "ArtboardNode";
// The name under which a node's node-index parameter is looked up while nodes are loaded.
constexpr const char* kIndexParameterName = "IndexParameter";

// True only while the manager replays an undo or a redo; a null manager counts as neither. Adding
// and removing nodes use this check so that they neither record undo state nor auto-connect during
// a replay.
bool isUndoingOrRedoing(const pf::UndoManager* undoManager)
{
  return undoManager != nullptr && (undoManager->isUndoing() || undoManager->isRedoing());
}

}  // namespace

// ---- Set-up ----

MVNodeController::MVNodeController()
    : animation_(std::make_unique<MVControllerAnimation>(*this)),
      scheduler_(graph_, [this] { runGeneration(); }, [this] { scheduleRegeneration(); }),
      sharedGraphicsStore_(std::make_shared<MVSharedGraphicsStore>())
{
}

// The animation delegate is detached and pending generation is cancelled before the graph is
// cleared, so nodes destroyed by clear() find no scheduled run waiting on them.
MVNodeController::~MVNodeController()
{
  // Going through setAnimationManager clears the manager's delegate only if it is still this
  // controller's animation object.
  setAnimationManager(nullptr);
  // Nodes may still call back while they are destroyed: every collaborator is alive here.
  scheduler_.cancel();
  graph_.clear();
}

// The old manager's delegate is cleared only when it still points at animation_, so a delegate
// that someone else set is left alone. A new manager gets animation_ as its delegate, and
// animation_ also becomes animationDelegate_. Passing null clears animationDelegate_ only if it
// was animation_.
void MVNodeController::setAnimationManager(ODAnimationManager* manager)
{
  if (animationManager_ != nullptr && animationManager_->delegate() == animation_.get()) {
    animationManager_->setDelegate(nullptr);
  }
  animationManager_ = manager;
  if (manager != nullptr) {
    manager->setDelegate(animation_.get());
    animationDelegate_ = animation_.get();
  } else if (animationDelegate_ == animation_.get()) {
    animationDelegate_ = nullptr;
  }
}

void MVNodeController::setNodeEditorView(MVNodeControllerEditorDelegate* view)
{
  // Only a non-null view that differs from the current one is initialized. Setting the same view
  // again skips initialize and updateDragEditInterface, and null is stored without either call.
  const bool isNew = view != nullptr && view != nodeEditorView_;
  nodeEditorView_ = view;
  if (isNew) {
    nodeEditorView_->initialize();
    updateDragEditInterface();
  }
}

// The controller, undo delegate and random source are set before initWithNodeID, so the node's
// initialization can already reach all three.
void MVNodeController::setUpNode(MVNode& node, const std::string& nodeId)
{
  node.setNodeController(this);
  node.setUndoDelegate(document_);
  node.setRandomSource(randomSource_);
  // The initial layout of a node being created is no step of its own to undo.
  MVUndoRegistrationPause paused(document_);
  node.initWithNodeID(nodeId);
}

// ---- Node IDs and element IDs ----

std::string MVNodeController::uniqueNodeID()
{
  return graph_.uniqueNodeID();
}

// Pre-increment: each call returns one more than the last, so IDs only grow within this
// controller.
long long MVNodeController::uniqueElementID()
{
  return ++elementIDCounter_;
}

// ---- Node array ----

MVNode* MVNodeController::addNodeWithDescriptionDictionary(const pf::PlistValue::Dictionary& record)
{
  // The graph builds the node from the record, and the callback sets it up with the ID the graph
  // chose.
  return graph_.addNodeWithDescriptionDictionary(
      record, [this](MVNode& node, const std::string& nodeId) { setUpNode(node, nodeId); });
}

// A null node returns null and adds nothing. Otherwise the node is set up before it joins the
// graph, so it is never in the array without its controller.
MVNode* MVNodeController::appendLoadedNode(std::unique_ptr<MVNode> node, const std::string& nodeId)
{
  if (node == nullptr) {
    return nullptr;
  }
  setUpNode(*node, nodeId);
  return graph_.appendNode(std::move(node));
}

// The inner block bounds the graph's LoadingScope: the node-index fixes and the artboard count run
// inside it, and updateNodeTypeCount runs after it has ended.
void MVNodeController::loadNodesFromArray(pf::PlistValue::Array records)
{
  {
    MVNodeGraph::LoadingScope loading(graph_);
    graph_.addNodesFromRecords(std::move(records),
                               [this](MVNode& node, const std::string& nodeId) { setUpNode(node, nodeId); });

    // Node-index parameters whose saved key was not published when they loaded take it now, or
    // the key that the nearest downstream publisher offers.
    const auto& nodes = graph_.nodes();
    // Walked by index over the live array. The loop only changes parameters, never the array.
    for (std::size_t index = 0; index < nodes.size(); ++index) {
      MVNode* node = nodes[index].get();
      MVParameterNodeIndex* parameter =
          node->hasNodeIndexParameter() ? node->elementIndexParameterNamed(kIndexParameterName) : nullptr;
      // Only parameters flagged as needing a new index are touched; every other parameter keeps
      // the index it loaded.
      if (parameter == nullptr || !parameter->needsNewIndexFlag()) {
        continue;
      }
      // The list of offered names is refreshed first, so the saved name is matched against keys
      // published now.
      parameter->updateElementIndexes();
      const std::vector<std::string>& names = parameter->indexNames();
      // The saved name is kept when it is still offered; otherwise the first node index connected
      // downstream is tried. Example: names {"A", "B"} with saved "B" gives setIndex(1) and clears
      // the flag.
      std::optional<std::string> name = parameter->loadedIndexName();
      if (std::find(names.begin(), names.end(), *name) == names.end()) {
        name = getFirstNodeIndexConnectedToNode(node);
      }
      // When the fallback yields no name, or a name not in the list, the parameter stays flagged
      // and its index is unchanged.
      const auto found = name ? std::find(names.begin(), names.end(), *name) : names.end();
      if (found != names.end()) {
        parameter->setIndex(found - names.begin());
        parameter->setNeedsNewIndexFlag(false);
      }
    }

    // Exactly one artboard.
    const auto artboardCount = std::count_if(nodes.begin(), nodes.end(), [](const auto& node) {
      return dynamic_cast<const MVArtboardSource*>(node.get()) != nullptr;
    });
    if (artboardCount > 1) {
      FeedbackManager::log("Too many artboard nodes! Removing all but the first");
      bool keptFirst = false;
      std::size_t index = 0;
      // The index only moves past nodes that are kept. removeNode takes a node out, and the next
      // one slides into the same slot. Example: [A1, X, A2, A3] keeps A1 and X, then removes A2
      // and A3 in turn at index 2.
      while (index < nodes.size()) {
        MVNode* node = nodes[index].get();
        if (dynamic_cast<MVArtboardSource*>(node) == nullptr) {
          ++index;
        } else if (!keptFirst) {
          keptFirst = true;
          ++index;
        } else {
          removeNode(node);  // the walk goes on at the same position
        }
      }
    } else if (artboardCount == 0) {
      FeedbackManager::log("No Artboard node, adding one!");
      // The new artboard goes 160 points left of the editor's right edge, at y 300. An editor 1000
      // points wide gives x 840; with no editor, x is -160.
      const double x = nodeEditorView_ != nullptr ? nodeEditorView_->frame().size.width - 160.0 : -160.0;
      addNodeOfClass(kArtboardClassName, pf::Point(x, 300.0), true);
    }
  }
  // Called after the loading scope has ended, so the counts include the artboard added or removed
  // above.
  updateNodeTypeCount();
}

// While a batch is open, this only notes the change; the outermost endChangeBatch calls it again.
// Otherwise it refreshes the type counts, the timeline, the dynamic value nodes and the editor,
// and then schedules a regeneration.
void MVNodeController::nodeArrayChanged()
{
  if (changeBatches_ > 0) {
    nodeArrayChangedWhileBatched_ = true;
    return;
  }
  updateNodeTypeCount();
  // The timeline is refreshed only when there are animators to show.
  if (animationManager_ != nullptr && !animationManager_->animators().empty()) {
    animationManager_->updateTimelineAnimators();
  }
  updateDynamicValueNodesArray();
  if (nodeEditorView_ != nullptr) {
    nodeEditorView_->nodesChanged();
  }
  scheduleRegeneration();
}

// Null when there is no artboard node or when it is not an MVArtboardSource.
MVArtboardSource* MVNodeController::artboard()
{
  return dynamic_cast<MVArtboardSource*>(artboardNode());
}

// Ignored when no document is attached.
void MVNodeController::showHelpForNodeType(const std::string& nodeClassName)
{
  if (document_ != nullptr) {
    document_->showHelpForNodeType(nodeClassName);
  }
}

// Returns null for an empty class name, for an unknown class (which is logged), for a class
// without an icon name, or when no icon provider is installed.
std::shared_ptr<const pf::Image> MVNodeController::nodeIconForNodeClass(const std::string& nodeClassName) const
{
  if (nodeClassName.empty()) {
    return nullptr;
  }
  const MVNodeClass* nodeClass = MVClassRegistry::shared().nodeClass(nodeClassName);
  if (nodeClass == nullptr) {
    FeedbackManager::log("Warning, nodeIconForNodeClass for class '%@', no such class loaded", nodeClassName);
    return nullptr;
  }
  InterfaceIconProvider* provider = InterfaceIconProvider::installed();
  if (nodeClass->iconName.empty() || provider == nullptr) {
    return nullptr;
  }
  return provider->interfaceIconImageNamed(nodeClass->iconName);
}

// The graph counts as loading and undo registration is paused for the whole teardown, so
// removeAllNodes records no undo and schedules no regeneration for each node. The document is held
// in a local so that resume reaches the same document that was paused, even though document_ is
// cleared afterwards.
void MVNodeController::releaseResources()
{
  graph_.setLoadingFile(true);
  NodeControllerDocumentProtocol* document = document_;
  if (document != nullptr) {
    document->pauseUndoRegistration();
  }
  // Trees are shared with rendering threads that may still draw a copy: only our reference goes.
  scheduler_.releaseOutputElement();
  removeAllNodes();
  graph_.clear();
  sharedGraphicsStore_->removeAllObjects();
  randomSource_ = nullptr;
  if (document != nullptr) {
    document->resumeUndoRegistration();
  }
  document_ = nullptr;
  graph_.setLoadingFile(false);
  // Cancelled last, after the loading flag is off, so anything scheduled during teardown is
  // dropped.
  scheduler_.cancel();
}

// Removes every reference that the selection, drag editing, the scheduler and the warnings keep to
// the node. removeNode calls this before the node it took is destroyed.
void MVNodeController::forgetNode(const MVNode* node)
{
  selection_.remove(node);
  dragEdit_.forgetNode(node);
  scheduler_.forgetNode(node);
  if (warningsManager_ != nullptr) {
    warningsManager_->removeWarningsFromSender(node);
  }
}

// ---- Editing operations the node array needs ----

MVNode* MVNodeController::addNodeOfClass(const std::string& nodeClass, pf::Point location, bool autoConnect)
{
  // Rounded to whole points before any snapping: (123.4, 47.6) becomes (123, 48).
  location = pf::Point(std::round(location.x), std::round(location.y));
  if (pf::UserDefaults::standard().boolForKey("Snap nodes to grid")) {
    location = pf::Point(snappedCoordinate(location.x), snappedCoordinate(location.y));
  }
  // The connections are captured before the node exists, so the undo of an auto-connection
  // restores them as they were. The snapshot is taken only when an auto-connection can follow.
  std::optional<pf::PlistValue::Array> connectionsSnapshot;
  if (autoConnect && !isLoadingFile() && !isReplacingNode_) {
    connectionsSnapshot = connectionDescriptionsArray();
  }
  std::unique_ptr<MVNode> created = MVClassRegistry::shared().createNode(nodeClass);
  if (created == nullptr) {
    FeedbackManager::log("Error, addNodeOfClass could not create node. Invalid node class '%@'", nodeClass);
    return nullptr;
  }
  // The counts are refreshed before the check, so stale counts cannot let a second artboard in. On
  // refusal, the created node is destroyed when `created` goes out of scope.
  if (nodeClass == kArtboardClassName) {
    updateNodeTypeCount();
    if (nodeTypeCountForClass(kArtboardClassName) > 0) {
      FeedbackManager::showNSAlert("Only one allowed", "Only one Artboard node is allowed per document.");
      return nullptr;
    }
  }

  // The origin is set before setUpNode, so the node's initialization already sees where it stands.
  created->setInitialNodeViewOrigin(location);
  setUpNode(*created, uniqueNodeID());
  MVNode* node = graph_.appendNode(std::move(created));
  // The action name below carries the node's display index among the nodes of its class.
  updateNodeTypeCount();

  const std::string actionName = pf::format("adding %@ node", node->displayName());
  pf::UndoManager* undoManager = document_ != nullptr ? document_->undoManager() : nullptr;
  // One group holds the creation record and any auto-connection, so a single undo takes back both.
  // The action name is set just before the group closes.
  if (undoManager != nullptr) {
    undoManager->beginUndoGrouping();
  }
  if (document_ != nullptr) {
    document_->storeNodeCreationUndoStateForNode(node, actionName);
  }

  // Auto-connection happens only for an element node added by hand: not while loading, during undo
  // or redo, or while replacing a node, and only when the caller asks and the user setting is on.
  if (!isLoadingFile() && !isUndoingOrRedoing(undoManager) && node->isElementNode() && !isReplacingNode_ &&
      autoConnect && pf::UserDefaults::standard().boolForKey("Auto connect new Element nodes")) {
    // The first free element input in array order, else the artboard's top layer.
    MVNode* artboardMet = nullptr;
    MVParameterGraphics* freeInput = nullptr;
    // The scan stops at the first node with a free "Graphics" input. Only when none is found is
    // artboardMet used, and then it is the last artboard in the array. Nodes whose header is
    // "Value" skip the input search, so they go to the artboard's top layer.
    for (const auto& other : graph_.nodes()) {
      if (other.get() == node) {
        continue;
      }
      if (other->className() == kArtboardClassName) {
        artboardMet = other.get();
      }
      if (node->nodeTypeHeader() != "Value") {
        MVParameterGraphics* graphics = other->graphicsParameterNamed("Graphics");
        if (graphics != nullptr && graphics->hasInputSocket() && !graphics->hasConnectedInput()) {
          freeInput = graphics;
          break;
        }
      }
    }
    MVParameterGraphics* output = node->graphicsParameterNamed("Graphics");
    // Null when the new node has no "Graphics" output socket; then nothing is connected.
    MVParameterSocket* outputSocket = output != nullptr && output->hasOutputSocket() ? output->outputSocket() : nullptr;
    MVParameterSocket* inputSocket = nullptr;
    if (freeInput != nullptr) {
      inputSocket = freeInput->inputSocket();
    } else if (auto* source = dynamic_cast<MVArtboardSource*>(artboardMet)) {
      const std::vector<MVParameterGraphicsLayer*> layers = source->layersArray();
      if (!layers.empty() && layers.front() != nullptr && layers.front()->hasInputSocket()) {
        inputSocket = layers.front()->inputSocket();
      }
    }
    // The connections' undo state is stored only when a connection was made and a snapshot was
    // taken before the node was added.
    if (outputSocket != nullptr && inputSocket != nullptr && addConnectionFromSocket(outputSocket, inputSocket) != nullptr &&
        connectionsSnapshot && document_ != nullptr) {
      document_->storeConnectionsUndoState(*connectionsSnapshot, std::nullopt);
    }
  }

  if (undoManager != nullptr) {
    undoManager->setActionName(actionName);
    undoManager->endUndoGrouping();
  }
  // Notifications and the warning check are skipped while loading or while a node is being added
  // on a connection.
  if (!isLoadingFile() && !isAddingNodeOnConnection_) {
    nodeArrayChanged();
    checkWarnings();
  }
  return node;
}

void MVNodeController::removeNode(MVNode* node)
{
  if (node == nullptr) {
    return;
  }
  // A node not in the graph is only logged, by its address.
  if (!graph_.indexOfNode(node)) {
    // Not ours: it may be gone already, so it is not read.
    FeedbackManager::log("Warning, removeNode: %@, node not in nodeArray", static_cast<const void*>(node));
    return;
  }
  if (!isLoadingFile() && nodeEditorView_ != nullptr) {
    nodeEditorView_->hideHoverControls();
  }
  // A node with thousands of connections changes the connections that often.
  const ScopedChangeBatch batch(this);
  // With forDeletion true, the node's inputs are still bridged to its outputs when not loading;
  // only the "unlinking node" action name and the regeneration call are left out.
  unlinkNode(node, true);
  // Index entries published under this node's ID are dropped, so readers no longer find its keys.
  removeElementIndexesForNodeID(node->nodeId());
  // Animators of the node's animated parameters are removed while the parameters still exist.
  if (animationDelegate_ != nullptr) {
    for (const auto& parameter : node->parameters()) {
      if (parameter->animated()) {
        animationDelegate_->removeAnimatorsOfParameter(parameter.get());
      }
    }
  }
  // The removal is recorded for undo only outside loading and outside an undo or redo replay.
  if (!isLoadingFile()) {
    pf::UndoManager* undoManager = document_ != nullptr ? document_->undoManager() : nullptr;
    if (!isUndoingOrRedoing(undoManager) && document_ != nullptr) {
      document_->storeNodeRemovalUndoStateForNode(node, pf::format("deleting %@ node", node->displayName()));
    }
    // A selected node is passed with addition and toggling on, with the interface update, so that
    // it leaves the selection before it goes.
    if (node->selected()) {
      selectNode(node, true, true, true);
    }
  }
  // The node's own teardown runs while it is still in the graph.
  node->remove();
  // Taken by identity: the steps above may have changed the array (undo records, selection).
  const std::unique_ptr<MVNode> removed = graph_.takeNode(node);
  if (!isLoadingFile() && selection_.remove(node)) {
    updateAfterSelectionChange();
  }
  // Nothing may keep pointing at the node once it is destroyed below.
  forgetNode(node);
  // While loading, the caller is left to send one notification for the whole load.
  if (!isLoadingFile()) {
    scheduleRegeneration();
    nodeArrayChanged();
  }
}

// All removals share one undo grouping, which `step` closes when it is destroyed. Nodes whose
// canDelete refuses are skipped, and the others are still removed. Example: three nodes with one
// refused removes two, names the step "deleting nodes" and returns false.
bool MVNodeController::removeNodes(std::vector<MVNode*> nodes)
{
  pf::UndoManager* undoManager = document_ != nullptr ? document_->undoManager() : nullptr;
  std::optional<pf::UndoManager::ScopedGrouping> step;
  if (undoManager != nullptr) {
    step.emplace(*undoManager);
  }
  bool refused = false;
  std::size_t removed = 0;
  {
    const ScopedChangeBatch batch(this);
    for (MVNode* node : nodes) {
      if (!node->canDelete()) {
        refused = true;
        continue;
      }
      removeNode(node);
      ++removed;
    }
  }
  // With one node removed, the name removeNode gave ("deleting … node") is kept.
  if (removed > 1 && undoManager != nullptr) {
    undoManager->setActionName("deleting nodes");
  }
  return !refused;
}

// Batches nest: only the end that brings the count back to zero sends the deferred notifications.
void MVNodeController::beginChangeBatch()
{
  ++changeBatches_;
}

void MVNodeController::endChangeBatch()
{
  // An unmatched end is logged and ignored, so the count never wraps below zero.
  if (changeBatches_ == 0) {
    FeedbackManager::log("Warning, endChangeBatch without beginChangeBatch");
    return;
  }
  if (--changeBatches_ > 0) {
    return;
  }
  // In the order a single change tells them.
  if (std::exchange(selectionChangedWhileBatched_, false)) {
    updateAfterSelectionChange();
  }
  if (std::exchange(connectionsChangedWhileBatched_, false)) {
    connectionsChanged();
  }
  if (std::exchange(nodeArrayChangedWhileBatched_, false)) {
    nodeArrayChanged();
  }
}

void MVNodeController::unlinkSelectedNodes()
{
  // The selection is unlinked in reverse order, and the batch turns all the connection changes
  // into one notification.
  const ScopedChangeBatch batch(this);
  const std::vector<MVNode*> selected = selectedNodesArray();
  for (auto node = selected.rbegin(); node != selected.rend(); ++node) {
    unlinkNode(*node, false);
  }
}

void MVNodeController::unlinkNode(MVNode* node, bool forDeletion)
{
  if (node == nullptr) {
    return;
  }
  // The whole set of connections is stored for undo before any is removed, outside loading.
  if (!isLoadingFile() && document_ != nullptr) {
    document_->storeCurrentConnectionsUndoState("unlinking node");
  }
  // The node's connections are those its sockets hold, taken in the graph's order (their
  // places in it), which decides the bridging below. Reading both ends of every connection of
  // the document instead, for each of thousands of nodes deleted together, took minutes.
  std::vector<MVConnection*> own;
  // Connections are gathered from the node's own sockets. A connection from the node to itself
  // appears once under an input and once under an output.
  for (const auto& parameter : node->parameters()) {
    for (const auto& socket : parameter->inputSockets()) {
      own.insert(own.end(), socket->inputConnections().begin(), socket->inputConnections().end());
    }
    for (const auto& socket : parameter->outputSockets()) {
      own.insert(own.end(), socket->outputConnections().begin(), socket->outputConnections().end());
    }
  }
  // Only those of the graph (a connection still being drawn is in none).
  std::erase_if(own, [](const MVConnection* connection) { return connection->placeInGraph() == 0; });
  // Sorting by place gives the graph's order, and it puts a connection listed by two of the node's
  // sockets next to itself, so unique drops the second copy.
  std::sort(own.begin(), own.end(),
            [](const MVConnection* a, const MVConnection* b) { return a->placeInGraph() < b->placeInGraph(); });
  own.erase(std::unique(own.begin(), own.end()), own.end());
  std::vector<MVConnection*> unlinked;
  std::vector<MVParameterSocket*> sources;
  std::vector<MVParameterSocket*> targets;
  for (MVConnection* connection : own) {
    const bool enters = connection->toNode() == node;
    const bool leaves = connection->fromNode() == node;
    // Only connections with an end on this node are unlinked.
    if (!enters && !leaves) {
      continue;
    }
    unlinked.push_back(connection);
    // A connection from the node to itself bridges nothing (it would outlive the node).
    if (enters && !leaves) {
      sources.push_back(connection->fromSocket());
    } else if (leaves && !enters) {
      targets.push_back(connection->toSocket());
    }
  }
  {
    // The batch turns the many removals into a single connectionsChanged.
    const ScopedChangeBatch batch(this);
    for (MVConnection* connection : unlinked) {
      removeConnection(connection);
    }
  }
  // Each source is bridged to at most one target: the first in order whose socket type matches and
  // whose connection is accepted. A target may receive several sources. Example: source S of type
  // B with targets T1 (type A) and T2 (type B) connects S to T2. Nothing is bridged while loading
  // or when either side is empty.
  if (!isLoadingFile() && !sources.empty() && !targets.empty()) {
    for (MVParameterSocket* source : sources) {
      for (MVParameterSocket* target : targets) {
        if (source != nullptr && target != nullptr && source->socketType() == target->socketType() &&
            addConnectionFromSocket(source, target) != nullptr) {
          break;
        }
      }
    }
  }
  // The action name is set only when undo is being recorded outside a replay, so an undo or redo
  // keeps its own name.
  if (!forDeletion) {
    // A value the bridge brings names its own change; the step is still the unlinking.
    pf::UndoManager* undo = !isLoadingFile() && document_ != nullptr ? document_->undoManager() : nullptr;
    if (undo != nullptr && undo->isUndoRegistrationEnabled() && !undo->isUndoing() && !undo->isRedoing()) {
      undo->setActionName("unlinking node");
    }
    scheduleRegeneration();
  }
}

// Inside the graph's loading scope, all connections go first in one pass, and index entries and
// warnings are cleared at once. Nodes are then removed from the back, so each removal leaves the
// rest in place. updateOnParameterChanges is turned off first so the node does not react to its
// own teardown.
void MVNodeController::removeAllNodes()
{
  {
    MVNodeGraph::LoadingScope loading(graph_);
    removeAllConnections();
    // At once, not a pass over the whole table or list for each node: closing a document of
    // 9,000 boxes that publish indexes took 26 s.
    nodeIndexTable_.removeIndexesOfEveryNode();
    if (warningsManager_ != nullptr) {
      warningsManager_->removeWarningsFromEveryNode();
    }
    while (!graph_.nodes().empty()) {
      MVNode* node = graph_.nodes().back().get();
      node->setUpdateOnParameterChanges(false);
      removeNode(node);
    }
  }
  // After the scope, the selection and the drag-edit interface are reset. nodeArrayChanged runs
  // only when no outer load is in progress.
  selection_.clear();
  updateDragEditInterface();
  if (!isLoadingFile()) {
    nodeArrayChanged();
  }
}

void MVNodeController::selectNode(MVNode* node, bool addition, bool toggleSelection, bool updateInterface)
{
  // The node is raised in the editor only when select reports a change, but keyboard focus is
  // restored in every case.
  if (selection_.select(node, addition, toggleSelection) && nodeEditorView_ != nullptr) {
    nodeEditorView_->moveNodeToTop(node);
  }
  if (nodeEditorView_ != nullptr) {
    nodeEditorView_->restoreKeyboardFocus(node);
  }
  if (updateInterface) {
    updateAfterSelectionChange();
  }
}

void MVNodeController::updateAfterSelectionChange()
{
  // While a batch is open, this only notes the change for endChangeBatch.
  if (changeBatches_ > 0) {
    selectionChangedWhileBatched_ = true;
    return;
  }
  updateDragEditInterface();
  updateDragEditPivot();
  if (previewView_ != nullptr) {
    previewView_->updateSelection();
  }
  if (warningsManager_ != nullptr) {
    warningsManager_->updateWarningsInterface();
  }
}

// ---- Regeneration and the generation cycle ----

void MVNodeController::scheduleRegenerationForParameter(MVParameter* parameter)
{
  // The parameter is queued only outside loading. scheduleRegeneration is still called, and it
  // returns at once while loading.
  if (parameter != nullptr && !isLoadingFile()) {
    scheduler_.queueParameterForRegeneration(parameter);
  }
  scheduleRegeneration();
}

void MVNodeController::scheduleRegeneration()
{
  if (isLoadingFile()) {
    return;
  }
  // With automatic regeneration off, nothing is scheduled; the preview shows a status message
  // instead.
  if (!autoRegenerate_) {
    if (previewView_ != nullptr) {
      previewView_->setStatusMessage(std::string(kAutoRefreshDisabledMessage));
    }
    return;
  }
  scheduleRegenerationForced();
}

// The artboard settings are read first, so the output is built with the current size and
// background. While pattern views are held, the views are only marked as behind.
void MVNodeController::runGeneration()
{
  getArtboardSettings();
  generateOutputElement();
  if (patternViewsHeld_) {
    patternViewsBehind_ = true;
    return;
  }
  updatePatternViews();
  if (std::exchange(refreshPreviewsAfterHold_, false)) {
    // The graphics rows asked for no picture while held: each shows its element now, drawn only
    // where it is not the one its picture shows.
    for (const auto& node : graph_.nodes()) {
      for (const auto& parameter : node->parameters()) {
        if (parameter->hasPreview() && parameter->parameterView() != nullptr) {
          parameter->parameterView()->setNeedsLayout();
        }
      }
    }
  }
}

// Releasing the hold when the views fell behind forces a regeneration, and the run after it lays
// out every graphics preview again.
void MVNodeController::setPatternViewsHeld(bool held)
{
  patternViewsHeld_ = held;
  if (!held && std::exchange(patternViewsBehind_, false)) {
    refreshPreviewsAfterHold_ = true;
    scheduleRegenerationForced();
  }
}

// The old values are kept, so nodes and views are told only about what changed. A size change from
// 800×600 to 1024×600 reaches every node's artboardSizeChanged; a background change alone only
// refreshes the graphics previews.
void MVNodeController::getArtboardSettings()
{
  const pf::Size previousSize = artboardSize_;
  const pf::Color previousColor = backgroundColor_;
  const double previousOpacity = backgroundOpacity_;
  const bool previousFlag = drawBackgroundFlag_;

  // Without an artboard, every setting keeps its last value and nothing is notified.
  if (MVArtboardSource* source = artboard()) {
    if (MVParameterColor* background = source->backgroundColorParameter()) {
      backgroundColor_ = background->color();
      drawBackgroundFlag_ = background->enabled();
      if (MVParameterValue* opacity = source->backgroundOpacityParameter()) {
        backgroundOpacity_ = opacity->value();
      }
    } else {
      FeedbackManager::log(
          "Warning, getArtboardSettings artboardNode %@ has no backgroundColorParameter. Setting drawBackgroundFlag to NO",
          graph_.cachedArtboardNode()->description());
      backgroundColor_ = pf::Color::white();
      drawBackgroundFlag_ = false;
    }
    if (MVParameterValue2D* size = source->sizeParameter()) {
      artboardSize_ = pf::Size(size->valueX(), size->valueY());
    }
    // The clipping rectangle is rebuilt on each read with the artboard present, from the origin
    // out to the artboard size.
    artboardClippingRect_ = pf::Rect(pf::Point(0.0, 0.0), artboardSize_);
  }

  if (artboardSize_.width != previousSize.width || artboardSize_.height != previousSize.height) {
    // One wave: a chain of boxes that each read the size is marked stale once, not once a box.
    const MVChangeWave wave;
    for (const auto& node : graph_.nodes()) {
      node->artboardSizeChanged();
    }
  }
  if (backgroundColor_ == previousColor && backgroundOpacity_ == previousOpacity && drawBackgroundFlag_ == previousFlag) {
    return;
  }
  for (const auto& node : graph_.nodes()) {
    if (MVNodeInterfaceDelegate* view = node->nodeView()) {
      view->refreshGraphicsPreviews();
    }
  }
}

void MVNodeController::generateOutputElement()
{
  // While a connection is being drawn or a file is loading, warnings are neither gathered nor
  // checked.
  const bool drawingConnection = nodeEditorView_ != nullptr && nodeEditorView_->currentlyEditedConnection() != nullptr;
  const bool checksWarnings = !drawingConnection && !isLoadingFile();
  // The warnings read every node's flags: they are read in the generation's own sweep through
  // the graph, while they are at hand, instead of in a second one.
  std::vector<MVNode*> warningNodes;
  const bool changedAfterSweep = scheduler_.generateOutputElement(
      checksWarnings ? MVGenerationScheduler::NodeVisit([this, &warningNodes](MVNode& node) {
        noteNodeForWarnings(node, warningNodes);
      })
                     : MVGenerationScheduler::NodeVisit());
  // The statistics panel is refreshed only for generations slower than the status threshold.
  if (scheduler_.generationTime() > MVStatisticsTexts::kStatusThreshold) {
    updateStatisticsPanelWithRenderer(nullptr);
  }
  updateDragEditPivot();
  if (checksWarnings) {
    // If the graph changed after the sweep, the nodes it noted may be out of date, so the whole
    // graph is checked again.
    if (changedAfterSweep) {
      checkWarnings();  // what the sweep saw may no longer hold
    } else {
      checkWarningsOfNodes(warningNodes);
    }
  }
}

void MVNodeController::updatePatternViews()
{
  if (previewView_ != nullptr) {
    previewView_->updatePattern();
  }
}

void MVNodeController::checkWarnings()
{
  std::vector<MVNode*> warningNodes;
  MVNode::sweep(graph_.nodes(),
                [this, &warningNodes](const std::unique_ptr<MVNode>& node) { noteNodeForWarnings(*node, warningNodes); });
  checkWarningsOfNodes(warningNodes);
}

// A node is listed when its warnings need checking, or when it has messages and a warnings manager
// is there to show them.
void MVNodeController::noteNodeForWarnings(MVNode& node, std::vector<MVNode*>& warningNodes) const
{
  // A node whose warnings follow its own state keeps them until it changes: in a document of
  // many shapes, most nodes have nothing to redo and nothing to list.
  if (node.warningsNeedCheck() || (warningsManager_ != nullptr && node.hasWarningMessages())) {
    warningNodes.push_back(&node);
  }
}

// The manager's list is reset and rebuilt from the given nodes. With fewer than two nodes, nothing
// is checked or listed, but the interface is still updated, which leaves it empty. A node view is
// laid out again only when its number of messages changed.
void MVNodeController::checkWarningsOfNodes(const std::vector<MVNode*>& warningNodes)
{
  if (warningsManager_ != nullptr) {
    warningsManager_->resetWarnings();
  }
  if (graph_.nodes().size() >= 2) {
    for (MVNode* node : warningNodes) {
      if (node->warningsNeedCheck()) {
        const std::size_t previousCount = node->warningMessages().size();
        node->updateWarnings();
        if (node->warningMessages().size() != previousCount && node->nodeView() != nullptr) {
          node->nodeView()->setNeedsLayout();
        }
      }
      if (warningsManager_ != nullptr) {
        for (const std::string& message : node->warningMessages()) {
          warningsManager_->addWarningMessage(message, node);
        }
      }
    }
  }
  if (warningsManager_ != nullptr) {
    warningsManager_->updateWarningsInterface();
  }
}

// The time since generation start is multiplied by 1000 and rounded: 0.0123 gives "[12 ms]".
void MVNodeController::debugTimeStamp(const std::string& text)
{
  const double milliseconds = std::round((MVGenerationScheduler::now() - scheduler_.generationStartTime()) * 1000.0);
  FeedbackManager::log("[%g ms] %@", milliseconds, text);
}

// ---- Node indexes ----

MVNode* MVNodeController::nodeIndexNodeFromIndex(const std::string& key)
{
  const std::optional<std::string_view> nodeId = MVNodeIndexTable::nodeIdOfKey(key);
  return nodeId ? nodeWithId(std::string(*nodeId)) : nullptr;
}

// The random-node marking runs before the arguments are checked. An empty name, a null node or a
// node without an ID is logged, and nothing is stored or notified.
void MVNodeController::setNodeIndex(const std::string& indexName, MVNode* node, long long value)
{
  updateRandomNodesForNode(node);
  if (indexName.empty() || node == nullptr || node->nodeId().empty()) {
    FeedbackManager::log("Error, setNodeIndex called with indexName or nodeID null");
    return;
  }
  const std::string key = MVNodeIndexTable::key(node->nodeId(), indexName);
  nodeIndexTable_.setIndex(key, value);
  // By index: a notified node may not change the list, but must not invalidate the walk if it did.
  // Only the readers: a repeater publishes for each repetition, and walking every random node of
  // the graph each time made a chain of them quadratic.
  const std::vector<MVNode*>& readers = graph_.nodeIndexReaders();
  for (std::size_t index = 0; index < readers.size(); ++index) {
    readers[index]->nodeIndexUpdated(key);
  }
}

// Rejects the same arguments as setNodeIndex and logs the same way; otherwise ends the session of
// the key built from the node ID and index name.
void MVNodeController::endNodeIndexSession(const std::string& indexName, MVNode* node)
{
  if (indexName.empty() || node == nullptr || node->nodeId().empty()) {
    FeedbackManager::log("Error, endNodeIndexSession called with indexName or nodeID null");
    return;
  }
  nodeIndexTable_.endSession(MVNodeIndexTable::key(node->nodeId(), indexName));
}

// Each node resets its own indexes; the controller's table is not touched here.
void MVNodeController::resetAllNodeIndexes()
{
  for (const auto& node : graph_.nodes()) {
    node->resetNodeIndexes();
  }
}

// Only nodes that might have dynamic input mark anything, tagged with the current generation
// cycle.
void MVNodeController::updateRandomNodesForNode(MVNode* node)
{
  if (node == nullptr || !node->mightHaveDynamicInput()) {
    return;
  }
  // Called for each repetition: a repeater's marking reaches the random graphics nodes too.
  randomMarking_.mark(node->isRepeaterNode(), currentGenerationCycleID());
}

// Passes the evaluation on to the random marking, which keeps the state between marks.
void MVNodeController::randomOutputEvaluated(MVNode* node)
{
  randomMarking_.outputEvaluated(node);
}

void MVNodeController::markedParameterEvaluated(const MVParameter& parameter)
{
  randomMarking_.markedParameterEvaluated(parameter);
}

// ---- Connections ----

MVConnection* MVNodeController::addConnectionFromSocket(MVParameterSocket* outputSocket, MVParameterSocket* inputSocket)
{
  std::unique_ptr<MVConnection> connection = MVConnection::connectionFromSocket(outputSocket, inputSocket);
  if (connection->fromSocket() != outputSocket || connection->toSocket() != inputSocket) {
    return nullptr;  // refused: the connection detaches from the socket it took when destroyed
  }
  connection->setUndoDelegate(document_);
  connection->setNodeController(this);
  MVConnection* added = graph_.appendConnection(std::move(connection));
  if (!isLoadingFile()) {
    // A connection with both ends gets the full connectionsChanged. A connection with a null end
    // (one being drawn) only tells the editor view.
    if (outputSocket != nullptr && inputSocket != nullptr) {
      connectionsChanged();
    } else if (nodeEditorView_ != nullptr) {
      nodeEditorView_->connectionsChanged();
    }
  }
  return added;
}

void MVNodeController::removeConnection(MVConnection* connection)
{
  bool hadLoopProblem = false;
  // The loop flag is read before remove(), and the connection is destroyed when `removed` leaves
  // this block.
  if (const std::unique_ptr<MVConnection> removed = graph_.takeConnection(connection)) {
    hadLoopProblem = removed->hasInfiniteLoopProblem();
    removed->remove();
  } else {
    // Not ours: it may be gone already, so it is not read.
    FeedbackManager::log("Warning, removeConnection: %@, connection not in connectionArray",
                         static_cast<const void*>(connection));
  }
  if (hadLoopProblem) {
    // Removing one connection of a loop may have broken it; the next evaluation marks it again.
    graph_.clearInfiniteLoopMarks();
  }
  if (!isLoadingFile()) {
    connectionsChanged();
  }
}

// The scope reports whether the graph was already loading, and only a call made outside a load
// notifies, once, after the scope ends.
void MVNodeController::removeAllConnections()
{
  bool wasLoading = false;
  {
    MVNodeGraph::LoadingScope loading(graph_);
    wasLoading = loading.wasLoading();
    graph_.detachAllConnections();
  }
  if (!wasLoading) {
    connectionsChanged();
  }
}

// A connection left with a loose end is removed unless it is being edited; in either case a
// regeneration is scheduled outside loading.
void MVNodeController::connectionChanged(MVConnection* connection)
{
  if (connection != nullptr && connection->hasLooseEnd() && !connection->isBeingEdited()) {
    removeConnection(connection);  // destroys it
  }
  if (!isLoadingFile()) {
    scheduleRegeneration();
  }
}

void MVNodeController::connectionsChanged()
{
  if (isLoadingFile()) {
    return;
  }
  // While a batch is open, this only notes the change for endChangeBatch.
  if (changeBatches_ > 0) {
    connectionsChangedWhileBatched_ = true;
    return;
  }
  updateDynamicValueNodesArray();
  // Whether an animation can set a value depends on the value's input: the timeline's rows
  // show it, also after an undo or a load that put the connections back.
  if (animationManager_ != nullptr && !animationManager_->animators().empty()) {
    animationManager_->updateTimelineAnimators();
  }
  if (nodeEditorView_ != nullptr) {
    nodeEditorView_->connectionsChanged();
  }
  scheduleRegeneration();
}

// Moving each of the socket's connections to the end, in socket order, makes their graph order
// match it. Example: a socket holding [c3, c1] leaves c3 and then c1 last.
void MVNodeController::inputConnectionsReordered(MVParameterSocket* socket)
{
  if (socket == nullptr) {
    return;
  }
  // The saved order follows the socket's order: its connections move to the end, in order.
  for (MVConnection* connection : socket->inputConnections()) {
    graph_.moveConnectionToEnd(connection);
  }
}

void MVNodeController::loadConnectionsFromArray(pf::PlistValue::Array records)
{
  // Records of the connections there are (the redo of a deletion, whose nodes took their
  // connections with them) are not connected anew: the graph keeps its connections and the
  // editor their views, instead of making thousands of them again.
  if (graph_.holdsConnectionsOf(records)) {
    artboardNode();
  } else {
    MVNodeGraph::LoadingScope loading(graph_);
    removeAllConnections();
    artboardNode();
    graph_.addConnectionsFromRecords(std::move(records), [this](MVParameterSocket* outputSocket, MVParameterSocket* inputSocket) {
      return addConnectionFromSocket(outputSocket, inputSocket);
    });
  }
  // Called on both paths; it returns at once if the caller is still loading.
  connectionsChanged();
}

// The graph reads the record and connects through addConnectionFromSocket, so refusals and
// notifications work as for a hand-made connection. skipTakenInputs is passed on unchanged.
MVConnection* MVNodeController::loadConnectionFromDescription(const pf::PlistValue::Dictionary& record,
                                                              bool skipTakenInputs)
{
  return graph_.loadConnectionFromDescription(
      record,
      [this](MVParameterSocket* outputSocket, MVParameterSocket* inputSocket) {
        return addConnectionFromSocket(outputSocket, inputSocket);
      },
      skipTakenInputs);
}

// ---- Shared graphics ----

MVSharedGraphicsElementsManager* MVNodeController::sharedGraphicsManager()
{
  // The store itself serves as the shared-graphics manager; its lifetime is the controller's
  // shared_ptr.
  return sharedGraphicsStore_.get();
}

// ---- SVG body of an export ----

MVSvgExportBody MVNodeController::svgExportBody() const
{
  // The body takes the output element, the store as a shared read-only reference, and the current
  // artboard settings. Each of the three string functions below builds a fresh body.
  return MVSvgExportBody(outputElement(), std::shared_ptr<const MVSharedGraphicsStore>(sharedGraphicsStore_),
                         {artboardSize_, renderingScale_, backgroundColor_, drawBackgroundFlag_, backgroundOpacity_});
}

std::string MVNodeController::svgArtboardBackgroundString() const
{
  return svgExportBody().artboardBackgroundString();
}

std::string MVNodeController::svgSymbolDefinitionsString() const
{
  return svgExportBody().symbolDefinitionsString();
}

std::string MVNodeController::svgOutputElementString() const
{
  return svgExportBody().outputElementString();
}

// ---- Other node requests ----

void MVNodeController::parameterChanged(MVParameter* parameter, const std::string& propertyName)
{
  if (parameter == nullptr) {
    return;
  }
  const bool isBool = dynamic_cast<MVParameterBool*>(parameter) != nullptr;
  if (!referenceMode_) {
    if (document_ == nullptr || !document_->isUndoRegistrationEnabled()) {
      return;
    }
    recordAnimatedChange(parameter, propertyName);
    if ((propertyName == "enabled" || isBool) && parameter->node() != nullptr && parameter->node()->selected()) {
      updateDragEditInterface();
    }
    return;
  }
  if (parameter->name() == "Change Mode" || parameter->name() == "Selection Mode") {
    return;
  }
  if (propertyName == "enabled" || isBool || dynamic_cast<MVParameterIndex*>(parameter) != nullptr) {
    if (nodeReferenceDelegate_ != nullptr) {
      nodeReferenceDelegate_->updateNodeReferenceText();
    } else {
      FeedbackManager::log("Warning, NodeController parameter changed in reference mode, no nodeReferenceDelegate set "
                           "to update reference text");
    }
  }
}


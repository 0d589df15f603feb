/*
 * Owns the nodes and connections of one graph and rebuilds them from property-list records. Nodes
 * sit in an ordered array of owning pointers, mirrored by an ID multimap and several derived
 * pointer lists (seeded, dynamic-value, index readers, random) that `takeNode` and `clear` must
 * prune together. Loading runs in order: `addNodesFromRecords` raises the ID counter over every
 * record, then builds each node through `addNodeWithDescriptionDictionary` and the caller's set-up
 * callback. `addConnectionsFromRecords` then resolves each record to nodes by ID, parameters by
 * name and sockets by index, and wires them through the caller's connect callback. Graph walks use
 * each node's recursive-checked flag as shared visited state, so two walks must not run at the
 * same time.
 */
#include "MorvNode/Controller/MVNodeGraph.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "MorvNode/Model/MVClassRegistry.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterNodeIndex.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Model/MVStaleMarks.h"
#include "Platform/Format.h"
#include "Platform/LoggedDescription.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// `artboardNode()` matches this against each node's class name to find the artboard node.
constexpr const char* kArtboardClassName = "ArtboardNode";
// `updateDynamicValueNodesArray` refreshes the element indexes of the parameter with this name.
constexpr const char* kIndexParameterName = "IndexParameter";
// `addConnectionsFromRecords` adds this at most once per call, however many of its records failed.
constexpr const char* kConnectionsLoadingWarning =
    "Warning, some node connections could not be loaded since the corresponding nodes or sockets have been changed "
    "and no automatic conversion was possible. The file may therefore produce a different result.";

// A node ID as records hold it: text, or (leniently) an integer number; nullopt otherwise.
std::optional<std::string> nodeIdText(const pf::PlistValue* value)
{
  if (value == nullptr) {
    return std::nullopt;
  }
  if (const std::string* text = value->asString()) {
    return *text;
  }
  // An integer ID becomes its decimal text, so 42 and "42" name the same node, and the text
  // matches what `uniqueNodeID` issues.
  if (value->isInteger()) {
    return pf::format("%lld", static_cast<long long>(*value->asInteger()));
  }
  return std::nullopt;
}

// The counter value a node ID stands for: a plain non-negative decimal "%ld"; nullopt for any
// other text (and for numbers past the counter's range).
std::optional<long> counterValueOfNodeId(const std::string& nodeId)
{
  long value = 0;
  const char* end = nodeId.data() + nodeId.size();
  const auto [stop, error] = std::from_chars(nodeId.data(), end, value);
  // `from_chars` on a signed type accepts a leading minus sign, hence the explicit check. The
  // empty test comes first so `front()` is never called on an empty string. For example, "12"
  // gives 12, while "12a" stops early and "99999999999999999999" reports out of range, so both
  // give nullopt.
  if (nodeId.empty() || nodeId.front() == '-' || error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

MVNodeGraph::~MVNodeGraph()
{
  // Clearing here destroys the connections before the nodes, in the order `clear` keeps.
  clear();
}

// ---- Node IDs ----

std::string MVNodeGraph::uniqueNodeID()
{
  // The counter holds the last ID issued: a counter of 5 issues "6". Loading raises it to the
  // largest numeric loaded ID so that fresh IDs pass every loaded one.
  ++nodeIDCounter_;
  return pf::format("%ld", nodeIDCounter_);
}

// ---- Node array ----

MVNode* MVNodeGraph::insertNode(std::unique_ptr<MVNode> node, std::size_t position)
{
  MVNode* inserted = node.get();
  // A position past the end appends.
  position = std::min(position, nodes_.size());
  nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(position), std::move(node));
  indexNode(inserted, inserted->nodeId());
  // Whether a node counts as seeded is decided only here, from its seed settings at insertion
  // time.
  if (inserted->randomSeedParameter() != nullptr || inserted->nodeRandomSeed() != 0 ||
      inserted->randomIncrementalSeed() != 0) {
    seededNodes_.push_back(inserted);
  }
  return inserted;
}

std::unique_ptr<MVNode> MVNodeGraph::takeNode(const MVNode* node)
{
  const std::optional<std::size_t> position = indexOfNode(node);
  if (!position) {
    return nullptr;
  }
  // The owning pointer moves out before the erase, so the node survives and belongs to the caller.
  std::unique_ptr<MVNode> taken = std::move(nodes_[*position]);
  nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(*position));
  // Unindexing uses the node's current ID and falls back to a full scan if that ID changed
  // unannounced.
  unindexNode(node, node->nodeId());
  // The derived lists hold plain pointers, so the node must leave each of them.
  std::erase(dynamicValueNodes_, node);
  std::erase(nodeIndexReaders_, node);
  std::erase(randomNodes_, node);
  std::erase(randomValueNodes_, node);
  MVStaleMarks::noteWiringChanged();
  std::erase(seededNodes_, node);
  // Dropping the cache makes `artboardNode()` scan again on its next call.
  if (artboardNode_ == node) {
    artboardNode_ = nullptr;
  }
  return taken;
}

void MVNodeGraph::clear()
{
  // Newest first: each leaves its sockets' lists from the end.
  while (!connections_.empty()) {
    connections_.pop_back();
  }
  // The nodes go only after every connection has been popped.
  nodes_.clear();
  nodesById_.clear();
  dynamicValueNodes_.clear();
  nodeIndexReaders_.clear();
  randomNodes_.clear();
  randomValueNodes_.clear();
  MVStaleMarks::noteWiringChanged();
  seededNodes_.clear();
  artboardNode_ = nullptr;
}

std::optional<std::size_t> MVNodeGraph::indexOfNode(const MVNode* node) const
{
  // From the end: the nodes asked for most are the newest, and a graph emptied (a document
  // closed) goes from its last node, which a search from the front would reach last every time.
  const auto found =
      std::find_if(nodes_.rbegin(), nodes_.rend(), [node](const auto& owned) { return owned.get() == node; });
  if (found == nodes_.rend()) {
    return std::nullopt;
  }
  // Converts the reverse iterator to a forward index. With 4 nodes, a match at `rbegin` (the last
  // node) gives 4 - 1 = 3.
  return static_cast<std::size_t>(nodes_.rend() - found) - 1;
}

MVNode* MVNodeGraph::nodeWithId(const std::string& nodeId) const
{
  const auto [first, last] = nodesById_.equal_range(nodeId);
  if (first == last) {
    return nullptr;
  }
  // A single entry needs no array scan.
  if (std::next(first) == last) {
    return first->second;
  }
  // Several nodes share the ID: the last in array order wins.
  const auto found = std::find_if(nodes_.rbegin(), nodes_.rend(),
                                  [&nodeId](const auto& node) { return node->nodeId() == nodeId; });
  return found != nodes_.rend() ? found->get() : nullptr;
}

void MVNodeGraph::nodeIdChanged(MVNode* node, const std::string& previousId)
{
  // The node is looked up under its old ID because the index still files it there.
  const auto [first, last] = nodesById_.equal_range(previousId);
  const auto entry = std::find_if(first, last, [node](const auto& each) { return each.second == node; });
  if (entry == last) {
    return;  // not in the array (yet): it is indexed when inserted
  }
  nodesById_.erase(entry);
  indexNode(node, node->nodeId());
}

void MVNodeGraph::indexNode(MVNode* node, const std::string& nodeId)
{
  // The multimap keeps duplicate keys, so a second node under the same ID adds an entry rather
  // than replacing one.
  nodesById_.emplace(nodeId, node);
}

void MVNodeGraph::unindexNode(const MVNode* node, const std::string& nodeId)
{
  const auto [first, last] = nodesById_.equal_range(nodeId);
  const auto entry = std::find_if(first, last, [node](const auto& each) { return each.second == node; });
  if (entry != last) {
    nodesById_.erase(entry);
    return;
  }
  // The ID changed unannounced: the entry is found by the node.
  std::erase_if(nodesById_, [node](const auto& each) { return each.second == node; });
}

MVNode* MVNodeGraph::artboardNode()
{
  if (artboardNode_ == nullptr) {
    // The loop does not stop at the first match, so with several artboard nodes the last in array
    // order is cached. With none, every call scans again.
    for (const auto& node : nodes_) {
      if (node->className() == kArtboardClassName) {
        artboardNode_ = node.get();
      }
    }
  }
  return artboardNode_;
}

void MVNodeGraph::updateNodeTypeCount()
{
  nodeTypeCount_.clear();
  for (const auto& node : nodes_) {
    // Each node gets a running 1-based count within its class in array order. Three nodes of one
    // class get 1, 2 and 3, and the stored count ends at 3.
    int& count = nodeTypeCount_[node->className()];
    ++count;
    node->setDynamicNodeDisplayIndex(count);
  }
}

int MVNodeGraph::nodeTypeCountForClass(std::string_view className) const
{
  const auto found = nodeTypeCount_.find(className);
  // A class that is unknown, or counted before any update, gives 0.
  return found != nodeTypeCount_.end() ? found->second : 0;
}

void MVNodeGraph::updateDynamicValueNodesArray()
{
  MVStaleMarks::noteWiringChanged();  // the random nodes a marking walks
  dynamicValueNodes_.clear();
  nodeIndexReaders_.clear();
  randomNodes_.clear();
  randomValueNodes_.clear();
  for (const auto& node : nodes_) {
    // Every flag is reset first, so a node no longer downstream of any source loses its mark.
    node->setMightHaveDynamicInput(false);
  }
  std::vector<MVNode*> sources;
  for (const auto& node : nodes_) {
    // Only nodes with a random value output, a random graphics output or a node-index parameter
    // enter the lists.
    if (!node->hasRandomValueOutput() && !node->hasRandomGraphicsOutput() && !node->hasNodeIndexParameter()) {
      continue;
    }
    if (MVParameterNodeIndex* parameter = node->elementIndexParameterNamed(kIndexParameterName)) {
      parameter->updateElementIndexes();
    }
    dynamicValueNodes_.push_back(node.get());
    if (node->hasNodeIndexParameter()) {
      nodeIndexReaders_.push_back(node.get());
    }
    if (node->hasRandomValueOutput() || node->hasRandomGraphicsOutput()) {
      randomNodes_.push_back(node.get());
    }
    if (node->hasRandomValueOutput()) {
      randomValueNodes_.push_back(node.get());
    }
    // Only nodes with a connected output start the marking walk.
    if (node->hasConnectedOutput()) {
      sources.push_back(node.get());
    }
  }
  // One walk from all of them: a walk for each visited the whole graph once a node, and a chain
  // of 9,000 random repeaters took minutes to be marked.
  for (MVNode* node : nodesLinkedToNodes(sources, false, true)) {
    node->setMightHaveDynamicInput(true);
  }
}

void MVNodeGraph::markDynamicInputForNodesConnectedTo(MVNode* node)
{
  if (node == nullptr) {
    return;
  }
  // The node is marked here itself because `nodesLinkedToNode` drops the start from its result.
  node->setMightHaveDynamicInput(true);
  for (MVNode* downstream : nodesLinkedToNode(node, false, true)) {
    downstream->setMightHaveDynamicInput(true);
  }
}

std::vector<MVNode*> MVNodeGraph::nodesLinkedToNode(MVNode* node, bool before, bool after)
{
  // A null node only resets every node's checked flag and yields nothing.
  if (node == nullptr) {
    for (const auto& each : nodes_) {
      each->setRecursiveCheckedFlag(false);
    }
    return {};
  }
  std::vector<MVNode*> linked = nodesLinkedToNodes({&node, 1}, before, after);
  // The start is always first in the result, because the flags are cleared and it is visited
  // first. It is kept only when both directions are asked for.
  if (!(before && after)) {
    linked.erase(linked.begin());
  }
  return linked;
}

std::vector<MVNode*> MVNodeGraph::nodesLinkedToNodes(std::span<MVNode* const> starts, bool before, bool after)
{
  // The flags are reset on every walk. They are node state, so one walk's marks would otherwise
  // block the next.
  for (const auto& each : nodes_) {
    each->setRecursiveCheckedFlag(false);
  }
  std::vector<MVNode*> linked;
  // Even with no starts, the flags are still reset before returning empty.
  if (starts.empty()) {
    return linked;
  }
  // The neighbours each node meets when it scans the connections in array order: sources
  // (before) through connections that enter it, consumers (after) through those that leave it.
  std::unordered_map<const MVNode*, std::vector<MVNode*>> neighbours;
  for (const auto& connection : connections_) {
    MVNode* from = connection->fromNode();
    MVNode* to = connection->toNode();
    // Dangling connections and self-loops add no neighbours.
    if (from == nullptr || to == nullptr || from == to) {
      continue;
    }
    if (before) {
      neighbours[to].push_back(from);
    }
    if (after) {
      neighbours[from].push_back(to);
    }
  }
  // Depth-first pre-order without recursion, so long chains cannot exhaust the stack; the
  // checked flag stops cycles.
  struct Visit {
    // Points into the `neighbours` map, which gets no insertions during the walk, so the pointer
    // stays valid.
    const std::vector<MVNode*>* candidates;
    std::size_t next;
  };
  std::vector<Visit> stack;
  const auto visit = [&](MVNode* visited) {
    visited->setRecursiveCheckedFlag(true);
    linked.push_back(visited);
    const auto found = neighbours.find(visited);
    if (found != neighbours.end()) {
      // A node with no neighbours gets no stack frame.
      stack.push_back({&found->second, 0});
    }
  };
  for (MVNode* start : starts) {
    // A start already reached from an earlier start is skipped, so each node appears in the result
    // once.
    if (start == nullptr || start->recursiveCheckedFlag()) {
      continue;
    }
    visit(start);
    while (!stack.empty()) {
      Visit& top = stack.back();
      if (top.next >= top.candidates->size()) {
        stack.pop_back();
        continue;
      }
      // Nodes are appended when first reached. With A→B, A→C and B→D walked forwards from A, the
      // result is A, B, D, C.
      MVNode* candidate = (*top.candidates)[top.next++];
      if (!candidate->recursiveCheckedFlag()) {
        visit(candidate);
      }
    }
  }
  return linked;
}

// ---- Connections ----

MVConnection* MVNodeGraph::appendConnection(std::unique_ptr<MVConnection> connection)
{
  MVConnection* added = connection.get();
  // Places only grow and are never reused. The first connection gets 1, and `takeConnection`
  // resets a removed one to 0.
  added->setPlaceInGraph(++lastConnectionPlace_);
  connections_.push_back(std::move(connection));
  return added;
}

std::unique_ptr<MVConnection> MVNodeGraph::takeConnection(const MVConnection* connection)
{
  const auto found = std::find_if(connections_.begin(), connections_.end(),
                                  [connection](const auto& owned) { return owned.get() == connection; });
  // The null check also covers a search that matched nothing.
  if (connection == nullptr || found == connections_.end()) {
    return nullptr;
  }
  std::unique_ptr<MVConnection> taken = std::move(*found);
  connections_.erase(found);
  taken->setPlaceInGraph(0);
  return taken;
}

void MVNodeGraph::detachAllConnections()
{
  while (!connections_.empty()) {
    std::unique_ptr<MVConnection> connection = std::move(connections_.back());
    // The connection is out of the array before `remove` runs, and it is destroyed at the end of
    // the iteration.
    connections_.pop_back();
    // Detaching must not start the node's change handling.
    if (MVNode* toNode = connection->toNode()) {
      // Change handling is switched off only around `remove` and is switched back on afterwards.
      toNode->setUpdateOnParameterChanges(false);
      connection->remove();
      toNode->setUpdateOnParameterChanges(true);
    } else {
      connection->remove();
    }
  }
}

void MVNodeGraph::moveConnectionToEnd(const MVConnection* connection)
{
  if (std::unique_ptr<MVConnection> moved = takeConnection(connection)) {
    // The connection is re-added with a fresh, highest place.
    appendConnection(std::move(moved));
  }
}

void MVNodeGraph::clearInfiniteLoopMarks()
{
  for (const auto& each : connections_) {
    if (each->hasInfiniteLoopProblem()) {
      each->setHasInfiniteLoopProblem(false);
      // Only connections whose flag was cleared ask their view to redraw.
      if (MVConnectionInterfaceDelegate* view = each->connectionView()) {
        view->setNeedsDisplay();
      }
    }
  }
}

pf::PlistValue::Array MVNodeGraph::connectionDescriptionsArray() const
{
  pf::PlistValue::Array records;
  records.reserve(connections_.size());
  for (const auto& connection : connections_) {
    // Connections that give no description are left out, so there can be fewer records than
    // connections.
    if (std::optional<pf::PlistValue::Dictionary> record = connection->descriptionDictionary()) {
      records.emplace_back(std::move(*record));
    }
  }
  return records;
}

bool MVNodeGraph::holdsConnectionsOf(const pf::PlistValue::Array& records) const
{
  if (records.size() != connections_.size()) {
    return false;
  }
  std::unordered_map<const MVConnection*, std::size_t> places;
  places.reserve(connections_.size());
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    const std::optional<pf::PlistValue::Dictionary> record = connections_[i]->descriptionDictionary();
    const pf::PlistValue::Dictionary* wanted = records[i].asDictionary();
    // Records must match connection by connection in array order. A connection with no description
    // makes the check fail.
    if (!record || wanted == nullptr || !(*record == *wanted)) {
      return false;
    }
    places.emplace(connections_[i].get(), i);
  }
  // Connected anew in array order, each socket would list its connections in that order.
  std::unordered_set<const MVParameterSocket*> checked;
  const auto inArrayOrder = [&places](const std::vector<MVConnection*>& listed) {
    std::size_t previous = 0;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const auto found = places.find(listed[i]);
      // Each socket's list must name graph connections at strictly rising array positions.
      // Positions 2, 5 pass; 5, 2 or a connection outside the array fail.
      if (found == places.end() || (i > 0 && found->second <= previous)) {
        return false;
      }
      previous = found->second;
    }
    return true;
  };
  for (const auto& connection : connections_) {
    const MVParameterSocket* from = connection->fromSocket();
    const MVParameterSocket* to = connection->toSocket();
    // `insert(...).second` is true only the first time a socket is seen, so each socket's list is
    // checked once.
    if ((checked.insert(from).second && !inArrayOrder(from->outputConnections())) ||
        (checked.insert(to).second && !inArrayOrder(to->inputConnections()))) {
      return false;
    }
  }
  return true;
}

// ---- Loading records ----

void MVNodeGraph::addFileLoadingWarning(const std::string& warning)
{
  // A warning is added only if that exact text is not already present.
  if (std::find(fileLoadingWarnings_.begin(), fileLoadingWarnings_.end(), warning) == fileLoadingWarnings_.end()) {
    fileLoadingWarnings_.push_back(warning);
  }
}

MVNode* MVNodeGraph::addNodeWithDescriptionDictionary(const pf::PlistValue::Dictionary& record, const NodeSetUp& setUp)
{
  const pf::PlistValue* storedClass = record.find("Node class");
  // A record without a class key is looked up under an empty class name.
  const std::string className = storedClass != nullptr ? storedClass->stringOr() : std::string();
  MVNode* added = nullptr;
  try {
    std::unique_ptr<MVNode> node = MVClassRegistry::shared().createNode(className);
    if (node == nullptr) {
      const std::string name = pf::loggedText(className);
      FeedbackManager::log("Error, createNodeWithDescriptionDictionary could not create node of class %@", name);
      // The user-facing warning is kept only while a file is loading. The log line is written in
      // every case.
      if (isLoadingFile_) {
        std::string warning = pf::format("The file contained an unknown node type '%@' that could not be loaded.", name);
        if (std::find(fileLoadingWarnings_.begin(), fileLoadingWarnings_.end(), warning) == fileLoadingWarnings_.end()) {
          fileLoadingWarnings_.push_back(std::move(warning));
        }
      }
      return nullptr;
    }

    std::optional<std::string> nodeId = nodeIdText(record.find("Node id"));
    std::optional<pf::PlistValue::Dictionary> renamed;
    // A missing or unreadable ID gets a fresh one. Connections recorded under the old ID then
    // cannot find this node.
    if (!nodeId) {
      FeedbackManager::log("Warning, createNodeWithDescriptionDictionary no 'Node id' key in dictionary, generating new "
                           "one (so connections won't be restored)");
      nodeId = uniqueNodeID();
    } else if (nodeWithId(*nodeId) != nullptr) {
      // Connections and undo records find nodes by ID: a second node under one ID could never
      // be found. The first keeps it, a later one gets a fresh ID.
      const std::string fresh = uniqueNodeID();
      FeedbackManager::log("Warning, createNodeWithDescriptionDictionary node id %@ is already in use, the node gets "
                           "the new id %@",
                           *nodeId, fresh);
      if (isLoadingFile_) {
        const std::string warning = "The file contained nodes with an ID already in use; they were given new IDs.";
        if (std::find(fileLoadingWarnings_.begin(), fileLoadingWarnings_.end(), warning) == fileLoadingWarnings_.end()) {
          fileLoadingWarnings_.push_back(warning);
        }
      }
      nodeId = fresh;
      // The record is copied so that the node's own loading reads the new ID while the caller's
      // record stays unchanged.
      renamed = record;
      renamed->set("Node id", fresh);  // the node's own loading reads its ID too
    } else if (const std::optional<long> number = counterValueOfNodeId(*nodeId)) {
      // A file whose counter is missing or stale must not make new nodes reuse a loaded ID:
      // connections and undo records find nodes by ID.
      nodeIDCounter_ = std::max(nodeIDCounter_, std::min(*number, kMaxNodeIDCounter));
    }
    // The set-up callback runs before insertion and receives the final ID.
    setUp(*node, *nodeId);

    std::size_t position = nodes_.size();
    if (record.contains("NodeArrayIndex")) {
      const long long index = DictionaryValueExtras::longValueForKey(record, "NodeArrayIndex");
      const auto count = static_cast<long long>(nodes_.size());
      // The count itself is allowed and means append. With 3 nodes, index 3 appends, while index 4
      // or -1 is logged and the node goes last.
      if (index >= 0 && index <= count) {
        position = static_cast<std::size_t>(index);
      } else {
        FeedbackManager::log("Warning, addNodeWithDescriptionDictionary specified NodeArrayIndex %ld, which is not valid "
                             "in node array with %ld nodes. Adding node last instead.",
                             index, count);
      }
    }
    added = insertNode(std::move(node), position);
    // The node is loaded after insertion, so it is already indexed and in the array.
    added->loadNodeDictionary(renamed ? *renamed : record);
    return added;
  } catch (const std::exception& exception) {
    FeedbackManager::log("Exception createNodeWithDescriptionDictionary, trying to create %@ node. Exception: %@",
                         pf::loggedText(className), exception.what());
    // If the exception came from `loadNodeDictionary`, the node is already in the array and is
    // returned. Earlier failures return null.
    return added;
  }
}

void MVNodeGraph::addNodesFromRecords(pf::PlistValue::Array records, const NodeSetUp& setUp)
{
  // Fresh IDs for duplicates must not take an ID that a later record holds.
  for (const pf::PlistValue& record : records) {
    const std::optional<std::string> nodeId = nodeIdText(record.find("Node id"));
    if (const std::optional<long> number = nodeId ? counterValueOfNodeId(*nodeId) : std::nullopt) {
      nodeIDCounter_ = std::max(nodeIDCounter_, std::min(*number, kMaxNodeIDCounter));
    }
  }
  for (pf::PlistValue& record : records) {
    // The record goes once its node is built: a large document's records are given back while
    // its nodes are made, instead of all being held until the last node.
    const pf::PlistValue done = std::exchange(record, pf::PlistValue());
    const pf::PlistValue::Dictionary* dictionary = done.asDictionary();
    // A record that is not a dictionary is logged as a failure and skipped.
    MVNode* node = dictionary != nullptr ? addNodeWithDescriptionDictionary(*dictionary, setUp) : nullptr;
    if (node == nullptr) {
      FeedbackManager::log("Error, loadNodesFromArray failed to load node from description: %@",
                           pf::loggedDescription(done));
      continue;
    }
    const std::vector<std::string>& warnings = node->loadingWarningMessages();
    // Node warnings are appended as they are, without the duplicate check `addFileLoadingWarning`
    // makes.
    fileLoadingWarnings_.insert(fileLoadingWarnings_.end(), warnings.begin(), warnings.end());
  }
}

MVConnection* MVNodeGraph::loadConnectionFromDescription(const pf::PlistValue::Dictionary& record,
                                                         const Connect& connect, bool skipTakenInputs)
{
  const std::optional<std::string> fromId = nodeIdText(record.find("From parameter nodeId"));
  const std::optional<std::string> toId = nodeIdText(record.find("To parameter nodeId"));
  MVNode* fromNode = nullptr;
  MVNode* toNode = nullptr;
  // If either ID is missing, both nodes stay null and the record is dropped without a log.
  if (fromId && toId) {
    fromNode = nodeWithId(*fromId);
    toNode = nodeWithId(*toId);
  }
  // A record whose nodes are both unknown is dropped silently. When only one is found, the missing
  // one is logged.
  if (fromNode == nullptr && toNode == nullptr) {
    return nullptr;
  }
  if (fromNode == nullptr || toNode == nullptr) {
    if (toNode == nullptr && toId) {
      FeedbackManager::log("Error, could not load connection, to node not found with ID:%@", *toId);
    }
    if (fromNode == nullptr && fromId) {
      FeedbackManager::log("Error, could not load connection, from node not found with ID:%@", *fromId);
    }
    return nullptr;
  }
  const pf::PlistValue* storedFromName = record.find("From parameter name");
  const pf::PlistValue* storedToName = record.find("To parameter name");
  // A record missing a parameter name is dropped without a log.
  if (storedFromName == nullptr || storedToName == nullptr) {
    return nullptr;
  }
  const std::string fromName = storedFromName->stringOr();
  const std::string toName = storedToName->stringOr();
  MVParameter* from = fromNode->parameterNamed(fromName);
  MVParameter* to = toNode->parameterNamed(toName);

  // The new input must not start the node's change handling while the graph is being rebuilt.
  struct UpdatesOff {
    MVNode* node;
    explicit UpdatesOff(MVNode* owner) : node(owner) { node->setUpdateOnParameterChanges(false); }
    UpdatesOff(const UpdatesOff&) = delete;
    UpdatesOff& operator=(const UpdatesOff&) = delete;
    ~UpdatesOff() { node->setUpdateOnParameterChanges(true); }
  } updatesOff(toNode);

  if (from == nullptr && to == nullptr) {
    FeedbackManager::log("Error, could not load connection from [%@ : %@] to [%@ : %@], no such parameters found in "
                         "either node",
                         fromNode->displayFullName(), fromName, toNode->displayFullName(), toName);
  } else if (from == nullptr) {
    FeedbackManager::log("Error, could not load connection from [%@ : %@], no such parameter found in node",
                         fromNode->displayFullName(), fromName);
  } else if (to == nullptr) {
    FeedbackManager::log("Error, could not load connection to [%@ : %@], no such parameter found in node",
                         toNode->displayFullName(), toName);
  } else {
    const int fromIndex = DictionaryValueExtras::intValueForKey(record, "From parameter socket index");
    const int toIndex = DictionaryValueExtras::intValueForKey(record, "To parameter socket index");
    MVParameterSocket* outputSocket = nullptr;
    MVParameterSocket* inputSocket = nullptr;
    // Out-of-range socket indexes are logged, and the record then falls through to the final
    // warning.
    if (fromIndex >= 0 && static_cast<std::size_t>(fromIndex) < from->outputSockets().size()) {
      outputSocket = from->outputSockets()[static_cast<std::size_t>(fromIndex)].get();
    } else {
      FeedbackManager::log("Error, loadConnectionsFromArray %@ has no output socket index %d", from->description(),
                           fromIndex);
    }
    if (toIndex >= 0 && static_cast<std::size_t>(toIndex) < to->inputSockets().size()) {
      inputSocket = to->inputSockets()[static_cast<std::size_t>(toIndex)].get();
    } else {
      FeedbackManager::log("Error, loadConnectionsFromArray %@ has no input socket index %d", to->description(), toIndex);
    }
    if (outputSocket != nullptr && inputSocket != nullptr) {
      // With `skipTakenInputs`, an input that has no room returns null without the final warning.
      if (skipTakenInputs && !inputSocket->hasRoomForInput()) {
        return nullptr;
      }
      // A record that repeats a connection already made (a file written before such repeats were
      // refused) stands for that one: the input keeps the source once, and nothing failed.
      for (MVConnection* existing : inputSocket->inputConnections()) {
        if (existing->fromSocket() == outputSocket) {
          FeedbackManager::log("Warning, skipped a repeated connection from %@ node parameter '%@' to %@ node parameter "
                               "'%@'.",
                               fromNode->displayFullName(), fromName, toNode->displayFullName(), toName);
          // The existing connection is returned, so the caller does not count the record as a
          // failure.
          return existing;
        }
      }
      // A null result from the connect callback falls through to the warning below.
      if (MVConnection* connection = connect(outputSocket, inputSocket)) {
        return connection;
      }
    }
  }
  // Reached when a parameter or socket was missing or the connect callback made nothing.
  FeedbackManager::log("Warning, could not make connection from %@ node parameter '%@' to %@ node parameter '%@'.",
                       fromNode->displayFullName(), fromName, toNode->displayFullName(), toName);
  return nullptr;
}

void MVNodeGraph::addConnectionsFromRecords(pf::PlistValue::Array records, const Connect& connect)
{
  int failures = 0;
  for (pf::PlistValue& next : records) {
    const pf::PlistValue record = std::exchange(next, pf::PlistValue());  // let go once read
    // Null records, including ones already emptied, are skipped and not counted as failures.
    if (record.isNull()) {
      continue;
    }
    const pf::PlistValue::Dictionary* dictionary = record.asDictionary();
    if (dictionary == nullptr) {
      FeedbackManager::log("Error, loadConnectionsFromArray record is not a dictionary: %@",
                           pf::loggedDescription(record));
      // Every failure, whatever its cause, leads to the same single general warning below.
      ++failures;
    } else if (loadConnectionFromDescription(*dictionary, connect) == nullptr) {
      ++failures;
    }
  }
  if (failures > 0) {
    fileLoadingWarnings_.emplace_back(kConnectionsLoadingWarning);
  }
}

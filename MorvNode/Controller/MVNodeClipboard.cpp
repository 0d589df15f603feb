/*
 * Turns selected nodes and the connections touching them into a property-list record, converts
 * that record to binary property-list bytes and back, and adds a record's nodes and connections to
 * a controller on paste or duplicate. Decoding rejects a record whose value kinds, string fields,
 * view offset or list sizes break the expected shape. When adding, each node gets a fresh id and
 * an old-to-new id map is built, so connection ends can be rewritten to join the copies. Node
 * creation runs under the loading flag with undo registration paused, and undo state is stored
 * once per node and once for all connections.
 */
#include "MorvNode/Controller/MVNodeClipboard.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Controller/NodeControllerDocumentProtocol.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVUndoRegistrationPause.h"
#include "Platform/GeometryStrings.h"
#include "Platform/LoggedDescription.h"
#include "Platform/PropertyList.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// Added to both x and y, so a node copied at (100, 60) pastes at (140, 100) before any scroll
// shift.
constexpr double kPasteOffset = 40.0;  // points right and down of the source box

// Only the kinds a record is made of; dates, UIDs (archiver references) and nulls are not.
bool holdsOnlyRecordKinds(const pf::PlistValue& value, int depth)
{
  // Caps nesting at 64 levels, which bounds the recursion on decoded input.
  if (depth > 64) {
    return false;
  }
  switch (value.type()) {
  case pf::PlistValue::Type::Bool:
  case pf::PlistValue::Type::Integer:
  case pf::PlistValue::Type::Real:
  case pf::PlistValue::Type::String:
  case pf::PlistValue::Type::Data:
    return true;
  case pf::PlistValue::Type::Array:
    // An array passes only if every entry passes; an empty array passes.
    return std::all_of(value.asArray()->begin(), value.asArray()->end(),
                       [depth](const pf::PlistValue& entry) { return holdsOnlyRecordKinds(entry, depth + 1); });
  case pf::PlistValue::Type::Dictionary:
    // Only values are checked here, never the keys.
    for (const auto& entry : *value.asDictionary()) {
      if (!holdsOnlyRecordKinds(entry.value, depth + 1)) {
        return false;
      }
    }
    return true;
  // Any other type, such as the dates, UIDs and nulls named above, fails the record.
  default:
    return false;
  }
}

// nullptr when the key is absent; `valid` goes false when it is not an array of dictionaries
// of at most `cap` entries.
const pf::PlistValue::Array* recordList(const pf::PlistValue::Dictionary& record, std::string_view key,
                                        std::size_t cap, bool& valid)
{
  const pf::PlistValue* value = record.find(key);
  if (value == nullptr) {
    return nullptr;
  }
  // Sets `valid` only to false, never back to true, so callers can share one flag across several
  // lists.
  const pf::PlistValue::Array* list = value->asArray();
  if (list == nullptr || list->size() > cap ||
      !std::all_of(list->begin(), list->end(), [](const pf::PlistValue& entry) { return entry.isDictionary(); })) {
    valid = false;
    return nullptr;
  }
  return list;
}

// Gives nullopt when "View offset" is absent, is not a string, or parses to a non-finite point.
std::optional<pf::Point> offsetIn(const pf::PlistValue::Dictionary& record)
{
  const pf::PlistValue* value = record.find("View offset");
  const std::string* text = value != nullptr ? value->asString() : nullptr;
  if (text == nullptr) {
    return std::nullopt;
  }
  const pf::Point point = pf::pointFromString(*text);
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
    return std::nullopt;
  }
  return point;
}

// NaN and infinities become 0; finite values are clamped to plus or minus kMaxCoordinate.
double keptInRange(double coordinate)
{
  if (!std::isfinite(coordinate)) {
    return 0.0;
  }
  return std::clamp(coordinate, -MVNodeClipboard::kMaxCoordinate, MVNodeClipboard::kMaxCoordinate);
}

// Sets the controller's loading flag for its lifetime: no regeneration while nodes arrive.
class LoadingGuard {
public:
  // The constructor sets the flag and the destructor clears it, so every exit from the enclosing
  // scope ends loading; copying is deleted so the flag is cleared once.
  explicit LoadingGuard(MVNodeController& controller) : controller_(controller) { controller_.setIsLoadingFile(true); }
  LoadingGuard(const LoadingGuard&) = delete;
  LoadingGuard& operator=(const LoadingGuard&) = delete;
  ~LoadingGuard() { controller_.setIsLoadingFile(false); }

private:
  MVNodeController& controller_;
};

}  // namespace

const std::vector<std::string>& MVNodeClipboard::imagePasteboardTypes()
{
  // Built once on first call; the returned reference stays valid for the rest of the program.
  static const std::vector<std::string> types = {"image/png",  "application/pdf", "image/svg+xml", "application/postscript",
                                                 "image/x-eps", "image/tiff",     "image/jpeg",    "image/gif",
                                                 "image/bmp",   "image/vnd.adobe.photoshop"};
  return types;
}

bool MVNodeClipboard::canPasteFromTypes(const std::vector<std::string>& available)
{
  const auto offered = [&available](const std::string& type) {
    return std::find(available.begin(), available.end(), type) != available.end();
  };
  const std::vector<std::string>& images = imagePasteboardTypes();
  // Exact string matches only: the clipboard type or any one image type is enough.
  return offered(kPasteboardType) || std::any_of(images.begin(), images.end(), offered);
}

double MVNodeClipboard::snappedCoordinate(double coordinate)
{
  // Rounds to the nearest grid line at 10 plus a multiple of 20: 37 gives 1.35, rounds to 1, so
  // 30; 20 gives 0.5, which std::round takes away from zero to 1, so 30.
  return std::round((coordinate - 10.0) / 20.0) * 20.0 + 10.0;
}

pf::PlistValue::Dictionary MVNodeClipboard::descriptionOfNodesAndConnections(MVNodeController& controller,
                                                                             const std::vector<MVNode*>& nodes)
{
  pf::PlistValue::Dictionary record;
  const NodeControllerDocumentProtocol* document = controller.document();
  // An empty identifier is stored when there is no document.
  record.set("Document", document != nullptr ? document->documentIdentifier() : std::string());
  pf::PlistValue::Array nodeRecords;
  std::unordered_set<const MVNode*> copied;
  // Null entries are skipped; a node listed twice is described twice.
  for (MVNode* node : nodes) {
    if (node == nullptr) {
      continue;
    }
    nodeRecords.emplace_back(node->descriptionDictionary());
    copied.insert(node);
  }
  record.set("Nodes", pf::PlistValue(std::move(nodeRecords)));
  pf::PlistValue::Array connectionRecords;
  for (const auto& connection : controller.connectionArray()) {
    // Kept when either end is copied, so links to uncopied nodes travel too; pasting decides later
    // whether they survive.
    if (!copied.contains(connection->fromNode()) && !copied.contains(connection->toNode())) {
      continue;
    }
    // Connections that give no description are left out.
    if (std::optional<pf::PlistValue::Dictionary> description = connection->descriptionDictionary()) {
      connectionRecords.emplace_back(std::move(*description));
    }
  }
  // The key is omitted when empty, and readers treat an absent list as no connections.
  if (!connectionRecords.empty()) {
    record.set("Connections", pf::PlistValue(std::move(connectionRecords)));
  }
  return record;
}

std::optional<std::vector<std::uint8_t>> MVNodeClipboard::encode(const pf::PlistValue::Dictionary& record,
                                                                 std::string& error)
{
  std::optional<std::vector<std::uint8_t>> bytes = pf::binaryPropertyList(pf::PlistValue(record));
  if (!bytes) {
    error = "the record cannot be written as a property list";
  }
  return bytes;
}

std::optional<pf::PlistValue::Dictionary> MVNodeClipboard::decode(std::span<const std::uint8_t> bytes,
                                                                  std::string& error)
{
  constexpr std::string_view kSignature = "bplist00";
  // The signature is checked before the parser sees the bytes.
  if (bytes.size() < kSignature.size() ||
      !std::equal(kSignature.begin(), kSignature.end(), bytes.begin(),
                  [](char expected, std::uint8_t actual) { return static_cast<std::uint8_t>(expected) == actual; })) {
    error = "not a binary property list";
    return std::nullopt;
  }
  std::string reason;
  std::optional<pf::PlistValue> value = pf::readPropertyList(bytes, &reason);
  if (!value) {
    // Uses the reader's own reason when it gives one.
    error = reason.empty() ? std::string("unreadable property list") : reason;
    return std::nullopt;
  }
  const pf::PlistValue::Dictionary* record = value->asDictionary();
  if (record == nullptr) {
    error = "the property list holds no dictionary";
    return std::nullopt;
  }
  // Runs only after the root is known to be a dictionary; the whole tree is checked from depth 0.
  if (!holdsOnlyRecordKinds(*value, 0)) {
    error = "the record holds values of a kind it may not hold";
    return std::nullopt;
  }
  // Both keys are optional, but when present they must be strings.
  for (const char* key : {"Document", "View offset"}) {
    if (const pf::PlistValue* text = record->find(key); text != nullptr && !text->isString()) {
      error = pf::format("\"%@\" is not a string", key);
      return std::nullopt;
    }
  }
  if (record->contains("View offset") && !offsetIn(*record)) {
    error = "\"View offset\" is not a point";
    return std::nullopt;
  }
  // Only the shared flag matters here; the returned list pointer is ignored.
  for (const auto& [key, cap] : {std::pair<const char*, std::size_t>{"Nodes", kMaxNodes}, {"Connections", kMaxConnections}}) {
    bool valid = true;
    recordList(*record, key, cap, valid);
    if (!valid) {
      error = pf::format("\"%@\" is not a list of at most %ld records", key, static_cast<long>(cap));
      return std::nullopt;
    }
  }
  // Returned as a copy, since `value` ends with this scope.
  return *record;
}

std::vector<MVNode*> MVNodeClipboard::addNodesAndConnectionsFromDictionary(MVNodeController& controller,
                                                                           const pf::PlistValue::Dictionary& record,
                                                                           bool paste, pf::Point currentOffset)
{
  NodeControllerDocumentProtocol* document = controller.document();
  const pf::PlistValue* storedDocument = record.find("Document");
  // True when the record names no document, or its name matches this document; a named record with
  // no current document counts as different.
  const bool sameDocument = storedDocument == nullptr ||
                            (document != nullptr && storedDocument->isString() &&
                             *storedDocument->asString() == document->documentIdentifier());
  // A missing offset falls back to the current one, which leaves `scrolled` false.
  const pf::Point storedOffset = offsetIn(record).value_or(currentOffset);
  const bool scrolled = storedOffset.x != currentOffset.x || storedOffset.y != currentOffset.y;
  const bool snap = scrolled && pf::UserDefaults::standard().boolForKey("Snap nodes to grid");

  bool valid = true;
  const pf::PlistValue::Array* nodeRecords = recordList(record, "Nodes", kMaxNodes, valid);
  const pf::PlistValue::Array* connectionRecords = recordList(record, "Connections", kMaxConnections, valid);
  // Both lists share one flag, so a malformed one stops the whole operation before any node is
  // touched.
  if (!valid) {
    FeedbackManager::log("Error pasting in node information, error: %@", "malformed node records");
    return {};
  }
  // Counts records before artboard nodes are skipped, so wording follows the record, not the
  // result.
  const bool single = nodeRecords != nullptr && nodeRecords->size() == 1;
  const std::string actionName =
    paste ? (single ? "pasting node" : "pasting nodes") : (single ? "duplicating node" : "duplicating nodes");

  std::vector<MVNode*> added;
  std::unordered_map<std::string, std::string> newIds;
  if (nodeRecords != nullptr) {
    if (!nodeRecords->empty()) {
      // Called only when records exist, so an empty list leaves the selection as it was.
      controller.selectNode(nullptr, false, false, false);
    }
    {
      // The guard ends before updateAfterSelectionChange and nodeArrayChanged, so those run with
      // loading off.
      LoadingGuard loading(controller);
      for (const pf::PlistValue& entry : *nodeRecords) {
        // A copy, so the id can be replaced without changing the record.
        pf::PlistValue::Dictionary nodeRecord = *entry.asDictionary();
        const pf::PlistValue* nodeClass = nodeRecord.find("Node class");
        if (nodeClass != nullptr && nodeClass->isString() && *nodeClass->asString() == "ArtboardNode") {
          FeedbackManager::log("Warning, pasting skips an artboard node, the document has its artboard");
          continue;
        }
        const pf::PlistValue* storedId = nodeRecord.find("Node id");
        const std::optional<std::string> oldId =
          storedId != nullptr && storedId->isString() ? std::optional<std::string>(*storedId->asString()) : std::nullopt;
        // A fresh id for each node keeps copies from reusing an id; the old id is mapped to the
        // new one below.
        const std::string freshId = controller.uniqueNodeID();
        nodeRecord.set("Node id", freshId);
        nodeRecord.erase("NodeArrayIndex");  // pasted nodes go last
        MVNode* node = nullptr;
        {
          // Registration is paused for creation and placement; undo state is stored explicitly
          // after this scope.
          MVUndoRegistrationPause paused(document);
          node = controller.addNodeWithDescriptionDictionary(nodeRecord);
          if (node == nullptr) {
            FeedbackManager::log("Error pasting node data, could not create node with description dictionary: %@",
                                 pf::loggedDescription(pf::PlistValue(nodeRecord)));
            continue;
          }
          if (paste) {
            // Example: origin (100, 60), stored offset (0, 0), current (0, -200): adding 40 gives
            // (140, 100), the shift gives (140, -100), and snapping gives (150, -110).
            pf::Point origin = node->initialNodeViewOrigin();
            origin.x += kPasteOffset;
            origin.y += kPasteOffset;
            if (scrolled) {
              origin.x += currentOffset.x - storedOffset.x;
              origin.y += currentOffset.y - storedOffset.y;
              if (snap) {
                origin = pf::Point(snappedCoordinate(origin.x), snappedCoordinate(origin.y));
              }
            }
            node->setInitialNodeViewOrigin(pf::Point(keptInRange(origin.x), keptInRange(origin.y)));
          }
        }
        if (oldId) {
          // Only records that carried a string id can have their connections remapped.
          newIds[*oldId] = node->nodeId();
        }
        if (document != nullptr) {
          document->storeNodeCreationUndoStateForNode(node, actionName);
        }
        controller.selectNode(node, true, false, false);
        added.push_back(node);
      }
    }
    // Runs once after the loop, even if every record was skipped.
    controller.updateAfterSelectionChange();
    controller.nodeArrayChanged();
  }

  if (connectionRecords != nullptr && !connectionRecords->empty()) {
    // The step gives back the connections as they were before the copies joined the graph.
    if (document != nullptr) {
      document->storeCurrentConnectionsUndoState(actionName);
    }
    // The batch lives until the end of this block and covers every connection load below.
    const MVNodeController::ScopedChangeBatch batch(&controller);
    for (const pf::PlistValue& entry : *connectionRecords) {
      pf::PlistValue::Dictionary connectionRecord = *entry.asDictionary();
      // At least one end on a new node (else it would double a connection of the graph); the
      // other end on a new node too, or on the same node of this document.
      bool keep = true;
      bool remapped = false;
      // A mapped end is rewritten to the copy; an unmapped end stays on the original node in the
      // same document, but rules out the connection across documents.
      for (const char* key : {"From parameter nodeId", "To parameter nodeId"}) {
        const pf::PlistValue* end = connectionRecord.find(key);
        // A missing end does not rule the connection out.
        if (end == nullptr) {
          continue;
        }
        const std::string endId = end->stringOr();
        if (const auto found = newIds.find(endId); found != newIds.end()) {
          connectionRecord.set(key, found->second);
          remapped = true;
        } else if (!sameDocument) {
          keep = false;
        }
      }
      // An input of this document that has its one connection keeps it: the copy's is skipped.
      if (keep && remapped) {
        controller.loadConnectionFromDescription(connectionRecord, true);
      }
    }
  }
  // Named whenever nodes were added or a connection list was present, even an empty one.
  if (document != nullptr && document->undoManager() != nullptr && (!added.empty() || connectionRecords != nullptr)) {
    document->undoManager()->setActionName(actionName);
  }
  // Added nodes in record order, without skipped or failed records.
  return added;
}

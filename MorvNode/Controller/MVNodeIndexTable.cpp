/*
 * Stores a document's node indexes in one dictionary keyed by "<node ID> * <index name>"; node
 * "12" with index "Index" gives "12 * Index". Reads turn a missing or non-numeric value into -1.
 * Removal reads each key's node ID back out and rebuilds the table in a single pass.
 */
#include "MorvNode/Controller/MVNodeIndexTable.h"

#include <algorithm>

#include "MorvNode/Model/MVNode.h"
#include "Platform/Format.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"

std::string MVNodeIndexTable::key(const std::string& nodeId, const std::string& indexName)
{
  return pf::format("%@ * %@", nodeId, indexName);
}

std::optional<std::string_view> MVNodeIndexTable::nodeIdOfKey(std::string_view key)
{
  // Splits at the first " *", so a node ID that itself holds " *" yields only the part before it.
  const std::size_t separator = key.find(" *");
  if (separator == std::string_view::npos) {
    return std::nullopt;
  }
  return key.substr(0, separator);
}

long long MVNodeIndexTable::index(const std::string& key) const
{
  const pf::PlistValue* value = indexes_.find(key);
  if (key.empty() || value == nullptr) {
    return -1;
  }
  return value->toInteger().value_or(-1);
}

void MVNodeIndexTable::setIndex(const std::string& key, long long value)
{
  indexes_.set(key, pf::PlistValue(value));
}

void MVNodeIndexTable::endSession(const std::string& key)
{
  // The key stays in the table with -1, so contains() and firstIndexKeyOf still find it.
  DictionaryValueExtras::setIntValue(indexes_, -1, key);
}

std::optional<std::string> MVNodeIndexTable::firstIndexKeyOf(const std::vector<MVNode*>& nodes) const
{
  for (MVNode* node : nodes) {
    if (!node->hasNodeIndexes()) {
      continue;
    }
    // Only the node's "Index" key is tried; its other index names are not looked at.
    std::string indexKey = key(node->nodeId(), "Index");
    if (indexes_.contains(indexKey)) {
      return indexKey;
    }
  }
  return std::nullopt;
}

void MVNodeIndexTable::removeIndexesForNodeID(const std::string& nodeId)
{
  removeKeysOfNodes([&nodeId](std::string_view keyNodeId) { return keyNodeId == nodeId; });
}

void MVNodeIndexTable::removeIndexesOfEveryNode()
{
  removeKeysOfNodes([](std::string_view) { return true; });
}

void MVNodeIndexTable::removeKeysOfNodes(const std::function<bool(std::string_view)>& removes)
{
  const auto removed = [&removes](const std::string& key) {
    const std::optional<std::string_view> keyNodeId = nodeIdOfKey(key);
    return keyNodeId && removes(*keyNodeId);
  };
  const auto& entries = indexes_.entries();
  // When no key matches, the table is left as it is rather than rebuilt.
  if (std::none_of(entries.begin(), entries.end(), [&](const auto& entry) { return removed(entry.key); })) {
    return;
  }
  // The kept keys in one new table: erasing key by key re-indexed the whole table for each, and
  // closing a document of 9,000 boxes that publish indexes took 26 s.
  pf::PlistValue::Dictionary kept;
  for (const auto& [key, value] : entries) {
    // Kept entries are copied in the table's own order; a key without " *" never counts as
    // removed.
    if (!removed(key)) {
      kept.set(key, value);
    }
  }
  indexes_ = std::move(kept);
}

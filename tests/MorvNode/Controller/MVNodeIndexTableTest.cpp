/*
 * Checks MVNodeIndexTable, which stores indexes under keys of the form "<node id> * <name>". The
 * tests cover how a key splits into its node id, how missing or unreadable values read as -1, how
 * one node's keys are removed while keys that only look alike stay, and how the first publishing
 * node with a stored index is found. Each test builds its own table, so no state passes between
 * them.
 */
#include "MorvNode/Controller/MVNodeIndexTable.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Model/MVClassRegistry.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/ModelTestSupport.h"

namespace {

TEST(NodeIndexTable, KeysSplitAtTheFirstSeparator)
{
  struct Case {
    std::string key;
    std::optional<std::string> nodeId;
  };
  // Only the exact separator " * " splits a key, and the id is everything before its first
  // occurrence: "3 * Row * Index" gives "3" and " * Index" gives an empty id, while "Index" and
  // "12*Index" have no id at all.
  const std::vector<Case> cases = {
      {"12 * Index", "12"},
      {" * Index", ""},
      {"3 * Row * Index", "3"},
      {"Index", std::nullopt},
      {"12*Index", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::optional<std::string_view> nodeId = MVNodeIndexTable::nodeIdOfKey(c.key);
    // The returned view is turned into an owned string so it can be compared with the case's
    // std::optional<std::string>.
    EXPECT_EQ(nodeId ? std::optional<std::string>(*nodeId) : std::nullopt, c.nodeId);
  }
  EXPECT_EQ(MVNodeIndexTable::key("7", "Index"), "7 * Index");
}

TEST(NodeIndexTable, MissingOrUnreadableValuesAreMinusOne)
{
  MVNodeIndexTable table;
  pf::PlistValue::Dictionary saved;
  saved.set("1 * Index", 4);
  saved.set("2 * Index", pf::PlistValue::Array{});  // no number at all
  saved.set("3 * Index", "2");  // numbers in text are read as the text's number
  table.load(saved);
  EXPECT_EQ(table.index("1 * Index"), 4);
  EXPECT_EQ(table.index("2 * Index"), -1);
  EXPECT_EQ(table.index("3 * Index"), 2);
  EXPECT_EQ(table.index("9 * Index"), -1);
  EXPECT_EQ(table.index(""), -1);

  table.setIndex("1 * Index", 5);
  // After endSession the key is still in the table, yet index reads it as -1.
  table.endSession("3 * Index");
  EXPECT_EQ(table.index("1 * Index"), 5);
  EXPECT_TRUE(table.contains("3 * Index"));
  EXPECT_EQ(table.index("3 * Index"), -1);
}

TEST(NodeIndexTable, RemovingANodesKeysSparesLookAlikes)
{
  MVNodeIndexTable table;
  // "12 * Index" and "21 * Index" contain a 1, and "Index" has no id. Removal for node "1" matches
  // the id exactly, so only "1 * Index" and "1 * Row" go, and the rest keep their insertion order.
  for (const char* key : {"1 * Index", "1 * Row", "12 * Index", "Index", "21 * Index"}) {
    table.setIndex(key, 0);
  }
  table.removeIndexesForNodeID("1");
  std::vector<std::string> left;
  for (const auto& [key, value] : table.indexes().entries()) {
    left.push_back(key);
  }
  EXPECT_EQ(left, (std::vector<std::string>{"12 * Index", "Index", "21 * Index"}));
}

// A table large enough to be looked up through its index: what is left after a node's keys go,
// and after every node's keys go at once, keeps its order, its values and its lookups.
TEST(NodeIndexTable, RemovalFromALargeTableKeepsTheRestInOrderAndFindable)
{
  MVNodeIndexTable table;
  for (int node = 1; node <= 3000; ++node) {
    table.setIndex(std::to_string(node) + " * Index", node);
    if (node == 1500) {
      table.setIndex("Stray", 7);
    }
  }
  table.removeIndexesForNodeID("1500");
  EXPECT_EQ(table.indexes().size(), 3000U);
  EXPECT_FALSE(table.contains("1500 * Index"));
  for (int node : {1, 1499, 1501, 3000}) {
    SCOPED_TRACE(node);
    EXPECT_EQ(table.index(std::to_string(node) + " * Index"), node);
  }
  // "Stray" was added right after "1500 * Index", so once that key goes, "Stray" sits at position
  // 1499 and "1501 * Index" moves up to 1500.
  EXPECT_EQ(table.indexes().entries()[1499].key, "Stray");
  EXPECT_EQ(table.indexes().entries()[1500].key, "1501 * Index");

  // Only "Stray", which has no node id, survives, and the table still takes new keys afterwards.
  table.removeIndexesOfEveryNode();
  ASSERT_EQ(table.indexes().size(), 1U);
  EXPECT_EQ(table.index("Stray"), 7);
  table.setIndex("2 * Index", 2);
  EXPECT_EQ(table.index("2 * Index"), 2);
}

TEST(NodeIndexTable, FirstIndexKeyIsTheFirstPublishingNodeWithAStoredIndex)
{
  registerTestNodeClasses();
  std::vector<std::unique_ptr<MVNode>> owned;
  std::vector<MVNode*> nodes;
  for (const char* nodeId : {"1", "2", "3"}) {
    owned.push_back(MVClassRegistry::shared().createNode("TestProcessNode"));
    owned.back()->initWithNodeID(nodeId);
    nodes.push_back(owned.back().get());
  }
  MVNodeIndexTable table;
  table.setIndex("1 * Index", 0);  // node 1 publishes no indexes
  table.setIndex("3 * Index", 0);
  // No node publishes yet, so stored keys alone give no result.
  EXPECT_EQ(table.firstIndexKeyOf(nodes), std::nullopt);
  nodes[0]->setHasNodeIndexes(true);
  nodes[1]->setHasNodeIndexes(true);  // publishes, but has no stored index
  nodes[2]->setHasNodeIndexes(true);
  // The order of the given nodes decides. Node 2 comes first but has no stored key, so node 3's
  // key wins over node 1's.
  EXPECT_EQ(table.firstIndexKeyOf({nodes[1], nodes[2], nodes[0]}), "3 * Index");
  EXPECT_EQ(table.firstIndexKeyOf({}), std::nullopt);
}

}  // namespace

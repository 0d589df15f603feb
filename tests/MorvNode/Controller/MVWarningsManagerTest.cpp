/*
 * Checks MVWarningsManager against a view and a delegate that only record what they are told. The
 * tests cover which repeated entries are dropped, and how the badge, rows and side panel follow
 * the list once updateWarningsInterface runs. They also cover which entries go when one sender or
 * every node is removed. resetWarnings must run before addWarningMessage keeps anything, since a
 * fresh manager keeps no additions.
 */
#include "MorvNode/Controller/MVWarningsManager.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Controller/MVWarningsManagerView.h"
#include "MorvNode/Controller/WarningsManagerDelegate.h"
#include "MorvNode/Model/MVNode.h"

namespace {

// Records each view call in plain fields so the test can read back what the manager last told the
// view. The badge reads 0 before any call and -1 once hidden.
class RecordingWarningsView : public MVWarningsManagerView {
public:
  void showWarningsBadge(long count) override { badge = count; }
  void hideWarningsBadge() override { badge = -1; }
  void openWarningsPanel() override { open = true; }
  void closeWarningsPanel() override { open = false; }
  void updateWarningsList(const std::vector<MVWarningsManager::Entry>& entries) override
  {
    rows.clear();
    for (const auto& entry : entries) {
      rows.push_back(entry.message);
    }
  }
  void updateWarningsListSelection() override { ++selectionRefreshes; }

  long badge = 0;  // -1: hidden
  bool open = false;
  std::vector<std::string> rows;
  int selectionRefreshes = 0;
};

// Collects every node the manager asks to centre on, in the order asked.
class RecordingDelegate : public WarningsManagerDelegate {
public:
  void selectAndCenterOnNode(MVNode* node) override { centred.push_back(node); }
  std::vector<MVNode*> centred;
};

// The messages in list order, so a whole list can be compared in one expectation.
std::vector<std::string> messages(const MVWarningsManager& manager)
{
  std::vector<std::string> result;
  for (const auto& entry : manager.warningMessagesArray()) {
    result.push_back(entry.message);
  }
  return result;
}

TEST(MVWarningsManager, OnlyARepeatOfTheLastEntryIsDropped)
{
  MVNode first;
  MVNode second;
  // Only an entry whose message and sender both equal the last kept entry is dropped. The same
  // message from another node, or the same message coming back after a different one, is kept.
  const struct {
    const char* name;
    std::vector<std::pair<const char*, MVNode*>> added;
    std::vector<std::string> kept;
  } cases[] = {
      {"same message, same node", {{"A", &first}, {"A", &first}}, {"A"}},
      {"same message, two nodes", {{"A", &first}, {"A", &second}}, {"A", "A"}},
      {"A, B, A from one node", {{"A", &first}, {"B", &first}, {"A", &first}}, {"A", "B", "A"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    MVWarningsManager manager;
    // Each case starts from a reset manager, because without a reset nothing added is kept.
    manager.resetWarnings();
    for (const auto& [message, sender] : each.added) {
      manager.addWarningMessage(message, sender);
    }
    EXPECT_EQ(messages(manager), each.kept);
    // warningCount matches the kept entries, so a dropped repeat is not counted.
    EXPECT_EQ(manager.warningCount(), static_cast<long>(each.kept.size()));
  }

  // Before the first reset there is no list to add to.
  MVWarningsManager fresh;
  fresh.addWarningMessage("A", &first);
  EXPECT_EQ(fresh.warningCount(), 0);
}

TEST(MVWarningsManager, TheInterfaceFollowsTheList)
{
  MVNode node;
  RecordingWarningsView view;
  MVWarningsManager manager;
  manager.setView(&view);
  manager.resetWarnings();
  for (const char* message : {"One", "Two", "Three"}) {
    manager.addWarningMessage(message, &node);
  }
  manager.updateWarningsInterface();
  // Three entries give a badge of 3 and three rows in the order they were added, and the list
  // selection is refreshed at least once.
  EXPECT_EQ(view.badge, 3);
  EXPECT_EQ(view.rows, (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_GT(view.selectionRefreshes, 0);

  // The panel starts closed, so toggling opens it, and the manager reports it open just as the
  // view shows.
  manager.toggleWarningsPanel();
  EXPECT_TRUE(view.open);
  EXPECT_TRUE(manager.isWarningsPanelOpen());

  // A reset followed by one warning leaves the open panel open, because only an empty list closes
  // it.
  manager.resetWarnings();
  manager.addWarningMessage("Only", &node);
  manager.updateWarningsInterface();
  EXPECT_EQ(view.badge, 1);
  EXPECT_EQ(view.rows, std::vector<std::string>{"Only"});
  EXPECT_TRUE(view.open);

  // An empty list hides the badge and closes the open side list.
  manager.resetWarnings();
  manager.updateWarningsInterface();
  EXPECT_EQ(view.badge, -1);
  EXPECT_FALSE(view.open);
  EXPECT_FALSE(manager.isWarningsPanelOpen());
}

TEST(MVWarningsManager, ClicksAndRemovedSenders)
{
  MVNode first;
  MVNode second;
  RecordingDelegate delegate;
  MVWarningsManager manager;
  manager.warningItemClicked(&first);  // no delegate: nothing
  manager.setDelegate(&delegate);
  // A click on no node does not reach the delegate, so only the click on second is passed on.
  manager.warningItemClicked(nullptr);
  manager.warningItemClicked(&second);
  EXPECT_EQ(delegate.centred, std::vector<MVNode*>{&second});

  manager.resetWarnings();
  manager.addWarningMessage("A", &first);
  manager.addWarningMessage("B", &second);
  manager.addWarningMessage("C", &first);
  // Both of first's entries go, not only its latest one, and B keeps its place.
  manager.removeWarningsFromSender(&first);
  EXPECT_EQ(messages(manager), std::vector<std::string>{"B"});

  // All nodes going at once: the warnings of no node stay.
  manager.addWarningMessage("Of no node", nullptr);
  manager.addWarningMessage("D", &first);
  // Only the entry with a null sender stays, and the entries of every node go.
  manager.removeWarningsFromEveryNode();
  EXPECT_EQ(messages(manager), std::vector<std::string>{"Of no node"});
}

}  // namespace

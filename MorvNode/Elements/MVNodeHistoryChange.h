#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The newest entry of a node history, holding the entries before it. Appending an ID makes one
// entry that shares the list before it, so an element passed down a chain of N nodes that each
// stamp it gets a list of N entries that every level's element shares, not N lists of up to N
// IDs each (a chain of 9,500 boxes held 45 million IDs). Never changed once made (but for its
// release, which lets go of a long list an entry at a time rather than through a call per
// entry, which could exhaust a small thread stack).
struct MVNodeHistoryEntry {
  MVNodeHistoryEntry(std::string id, std::shared_ptr<const MVNodeHistoryEntry> before);
  ~MVNodeHistoryEntry();
  MVNodeHistoryEntry(const MVNodeHistoryEntry&) = delete;
  MVNodeHistoryEntry& operator=(const MVNodeHistoryEntry&) = delete;

  std::string nodeId;
  // The entries before this one; nullptr for the first. Mutable only for the release.
  mutable std::shared_ptr<const MVNodeHistoryEntry> previous;
  std::size_t size = 1;  // entries up to and including this one
};

// An element's node history: the IDs of the nodes that produced or changed it, oldest first;
// nullptr for an empty one. A list is never changed once made, so copies of an element share
// their source's list (a reference count, no copy) and may be read on any thread; a change
// gives the element a new list, sharing the old one.
using MVNodeHistory = std::shared_ptr<const MVNodeHistoryEntry>;

namespace nodehistory {
// The list of `ids`, oldest first; nullptr for none.
MVNodeHistory made(const std::vector<std::string>& ids);
// `history` with `nodeId` appended.
MVNodeHistory appending(const MVNodeHistory& history, std::string_view nodeId);
// The IDs, oldest first.
std::vector<std::string> ids(const MVNodeHistory& history);
// Whether `test` answers true for one of the IDs (newest first).
template <typename Test>
bool containsIf(const MVNodeHistory& history, const Test& test)
{
  for (const MVNodeHistoryEntry* entry = history.get(); entry != nullptr; entry = entry->previous.get()) {
    if (test(entry->nodeId)) {
      return true;
    }
  }
  return false;
}
}  // namespace nodehistory

// One change of node history applied to many elements: a group and every member it reaches,
// or a repeater's repetitions. Elements that shared one list before the change share one list
// after it, so stamping a thousand copies of one shape makes one new list, not a thousand. Use
// one change for one generation step on the main thread; it is not shared between threads.
class MVNodeHistoryChange {
public:
  // Appends `nodeId` to each history. The ID's text must outlive the change (a node's ID, an
  // argument of the caller).
  [[nodiscard]] static MVNodeHistoryChange appending(std::string_view nodeId);
  // The same with `nodeEntry`, the one-entry list {nodeId} made beforehand (a node keeps its
  // own for the elements it makes): an empty history becomes that list itself, shared, and no
  // new list is made for it.
  [[nodiscard]] static MVNodeHistoryChange appending(std::string_view nodeId, MVNodeHistory nodeEntry);
  // Replaces each history with `nodeIds` (oldest first); an empty list empties it.
  [[nodiscard]] static MVNodeHistoryChange replacingWith(std::vector<std::string> nodeIds);

  // What `history` becomes under the change: the list made before for the same list, else a
  // new one.
  MVNodeHistory applied(const MVNodeHistory& history);
  bool isAppending() const { return keepsHistory_; }

private:
  // Remembered lists per appending change. Elements met in one walk rarely carry more than a
  // few distinct lists (the group's own, its members', a nested group's); beyond that a list is
  // made per element, which is only slower.
  static constexpr std::size_t kRemembered = 4;

  MVNodeHistoryChange(std::string_view nodeId, MVNodeHistory replacement, bool keepsHistory);

  std::string_view nodeId_;    // appended by an appending change; not owned
  MVNodeHistory replacement_;  // the one list of a replacing change; an appending change's for an empty history
  bool keepsHistory_;
  // Old list and the list it became, oldest first round the ring. Holding the old lists keeps
  // their addresses from being reused by new lists while the change lives.
  std::array<std::pair<MVNodeHistory, MVNodeHistory>, kRemembered> remembered_;
  std::size_t rememberedCount_ = 0;
  std::size_t nextSlot_ = 0;
};

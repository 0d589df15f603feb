/*
 * Keeps node histories as shared linked lists whose newest entry points back at the entries before
 * it, and applies one history change to many elements. made() and appending() only put new entries
 * in front of an existing list. ids() walks back from the newest entry and fills a vector from its
 * end, so the IDs come out oldest first. A change either hands out one fixed list or appends its
 * ID, remembering which old list became which new one so that elements that shared a list still
 * share one.
 */
#include "MorvNode/Elements/MVNodeHistoryChange.h"

#include <algorithm>

MVNodeHistoryEntry::MVNodeHistoryEntry(std::string id, std::shared_ptr<const MVNodeHistoryEntry> before)
  : nodeId(std::move(id))
  , previous(std::move(before))
  , size(previous != nullptr ? previous->size + 1 : 1)
{
}

MVNodeHistoryEntry::~MVNodeHistoryEntry()
{
  // The entries nobody else holds are let go one after another; the first one still shared
  // stops the walk (its other owners let go of it later).
  std::shared_ptr<const MVNodeHistoryEntry> next = std::move(previous);
  // use_count() == 1 means only `next` holds the entry. Its own previous is moved out before
  // `next` is dropped, so each destroyed entry has an empty previous and no destructor recurses.
  while (next != nullptr && next.use_count() == 1) {
    std::shared_ptr<const MVNodeHistoryEntry> after = std::move(next->previous);
    next = std::move(after);  // releases the entry just emptied
  }
}

namespace nodehistory {

MVNodeHistory made(const std::vector<std::string>& ids)
{
  MVNodeHistory history;
  for (const std::string& id : ids) {
    history = std::make_shared<const MVNodeHistoryEntry>(id, std::move(history));
  }
  return history;
}

MVNodeHistory appending(const MVNodeHistory& history, std::string_view nodeId)
{
  return std::make_shared<const MVNodeHistoryEntry>(std::string(nodeId), history);
}

std::vector<std::string> ids(const MVNodeHistory& history)
{
  std::vector<std::string> list(history != nullptr ? history->size : 0);
  std::size_t index = list.size();
  for (const MVNodeHistoryEntry* entry = history.get(); entry != nullptr && index > 0; entry = entry->previous.get()) {
    list[--index] = entry->nodeId;
  }
  return list;
}

}  // namespace nodehistory

MVNodeHistoryChange::MVNodeHistoryChange(std::string_view nodeId, MVNodeHistory replacement, bool keepsHistory)
  : nodeId_(nodeId)
  , replacement_(std::move(replacement))
  , keepsHistory_(keepsHistory)
{
}

MVNodeHistoryChange MVNodeHistoryChange::appending(std::string_view nodeId)
{
  return MVNodeHistoryChange(nodeId, nullptr, true);
}

MVNodeHistoryChange MVNodeHistoryChange::appending(std::string_view nodeId, MVNodeHistory nodeEntry)
{
  return MVNodeHistoryChange(nodeId, std::move(nodeEntry), true);
}

MVNodeHistoryChange MVNodeHistoryChange::replacingWith(std::vector<std::string> nodeIds)
{
  return MVNodeHistoryChange(std::string_view(), nodehistory::made(nodeIds), false);
}

MVNodeHistory MVNodeHistoryChange::applied(const MVNodeHistory& history)
{
  // An appending change built with a prepared one-entry list gives an empty history that list
  // itself. Without one, replacement_ is nullptr and the change falls through to appending.
  if (!keepsHistory_ || (!history && replacement_)) {
    return replacement_;
  }
  for (std::size_t i = 0; i < rememberedCount_; ++i) {
    if (remembered_[i].first == history) {
      return remembered_[i].second;
    }
  }
  MVNodeHistory made = nodehistory::appending(history, nodeId_);
  // Once all kRemembered slots are full, the oldest pair is overwritten: the fifth distinct list
  // goes into slot 0.
  remembered_[nextSlot_] = {history, made};
  nextSlot_ = (nextSlot_ + 1) % kRemembered;
  rememberedCount_ = std::min(rememberedCount_ + 1, kRemembered);
  return made;
}

/*
 * Keeps one window's node warnings in an optional list and mirrors it to the view when there is
 * one: the badge count, the rebuilt rows and their selection, and whether the side list is open.
 * The collector calls fill the list between resetWarnings and updateWarningsInterface, and row
 * clicks go on to the delegate. Each view or delegate call is skipped while that pointer is null,
 * so the list also works headless.
 */
#include "MorvNode/Controller/MVWarningsManager.h"

#include <algorithm>

#include "MorvNode/Controller/MVWarningsManagerView.h"
#include "MorvNode/Controller/WarningsManagerDelegate.h"

void MVWarningsManager::resetWarnings()
{
  entries_.emplace();
}

void MVWarningsManager::addWarningMessage(const std::string& message, MVNode* sender)
{
  // There is no list before the first reset or rebuild, so a warning added then is dropped, not
  // kept.
  if (!entries_) {
    return;
  }
  // Only a repeat of the entry just before is dropped: A, A from one sender leaves one entry, but
  // A, B, A keeps all three.
  if (!entries_->empty() && entries_->back().sender == sender && entries_->back().message == message) {
    return;
  }
  entries_->push_back(Entry{message, sender});
}

void MVWarningsManager::updateWarningsInterface()
{
  if (warningCount() > 0) {
    if (view_ != nullptr) {
      view_->showWarningsBadge(warningCount());
    }
    updateWarningsList();
    return;
  }
  if (view_ != nullptr) {
    view_->hideWarningsBadge();
  }
  // With nothing left to show, an open side list is closed.
  if (panelOpen_) {
    closeWarningsPanel();
  }
}

void MVWarningsManager::removeWarningsFromSender(const MVNode* sender)
{
  if (entries_ && sender != nullptr) {
    std::erase_if(*entries_, [sender](const Entry& entry) { return entry.sender == sender; });
  }
}

void MVWarningsManager::removeWarningsFromEveryNode()
{
  if (entries_) {
    // Entries with a null sender belong to no node and are kept.
    std::erase_if(*entries_, [](const Entry& entry) { return entry.sender != nullptr; });
  }
}

void MVWarningsManager::openWarningsPanel()
{
  // The rows are rebuilt before the panel is marked open, so it opens on the current entries; this
  // also creates the list if it does not exist yet.
  updateWarningsList();
  panelOpen_ = true;
  if (view_ != nullptr) {
    view_->openWarningsPanel();
  }
}

void MVWarningsManager::closeWarningsPanel()
{
  panelOpen_ = false;
  if (view_ != nullptr) {
    view_->closeWarningsPanel();
  }
}

void MVWarningsManager::toggleWarningsPanel()
{
  if (panelOpen_) {
    closeWarningsPanel();
  } else {
    openWarningsPanel();
  }
}

void MVWarningsManager::updateWarningsList()
{
  if (!entries_) {
    // Opening the panel before any reset starts the list empty here, and warnings added after that
    // are kept.
    entries_.emplace();
  }
  if (view_ != nullptr) {
    view_->updateWarningsList(*entries_);
  }
  updateWarningsListSelection();
}

void MVWarningsManager::updateWarningsListSelection()
{
  if (view_ != nullptr) {
    view_->updateWarningsListSelection();
  }
}

void MVWarningsManager::warningItemClicked(MVNode* node)
{
  if (node != nullptr && delegate_ != nullptr) {
    delegate_->selectAndCenterOnNode(node);
  }
}

const std::vector<MVWarningsManager::Entry>& MVWarningsManager::warningMessagesArray() const
{
  // While there is no list, a static empty vector is returned, so the reference stays valid.
  static const std::vector<Entry> kNone;
  return entries_ ? *entries_ : kNone;
}

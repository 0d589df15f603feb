/*
 * Keeps the selection vector and its membership set in step with each node's selected flag. A
 * repeated select with both addition and toggle takes the node out again.
 */
#include "MorvNode/Controller/MVNodeSelection.h"

#include "MorvNode/Model/MVNode.h"

bool MVNodeSelection::select(MVNode* node, bool addition, bool toggleSelection)
{
  if (!addition) {
    // Only nodes still flagged are reset before both containers are emptied.
    for (MVNode* selected : nodes_) {
      if (selected->selected()) {
        selected->setSelected(false);
      }
    }
    clear();
  }
  if (node == nullptr) {
    return false;
  }
  if (members_.insert(node).second) {
    nodes_.push_back(node);
    node->setSelected(true);
    return true;
  }
  if (addition && toggleSelection) {
    remove(node);
    node->setSelected(false);
  }
  return false;
}

bool MVNodeSelection::remove(const MVNode* node)
{
  if (members_.erase(node) == 0) {
    return false;
  }
  // The set answers first, so an unselected node costs no linear search.
  std::erase(nodes_, node);
  return true;
}

void MVNodeSelection::toggleEnabled() const
{
  // Enabling may change the selection's interface; walk a copy.
  const std::vector<MVNode*> selected = nodes_;
  for (MVNode* node : selected) {
    if (node->canDisable()) {
      node->setEnabled(!node->enabled());
    }
  }
}

#include "MorvNode/Model/MVUndoSubject.h"

#include "MorvNode/Model/MVNode.h"
#include "Platform/Format.h"
#include "Platform/Unicode.h"

std::string undoSubject(const MVNode* node, const std::string& label)
{
  const std::string nodeName = node != nullptr ? pf::lowercased(node->displayName()) : std::string();
  const std::string lowered = pf::lowercased(label);
  if (nodeName.empty()) {
    return lowered;
  }
  if (lowered.size() > nodeName.size() && lowered.compare(0, nodeName.size(), nodeName) == 0 &&
      lowered[nodeName.size()] == ' ') {
    return lowered;
  }
  return pf::format("%@ %@", nodeName, lowered);
}

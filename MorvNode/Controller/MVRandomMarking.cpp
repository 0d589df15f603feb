#include "MorvNode/Controller/MVRandomMarking.h"

#include <algorithm>
#include <utility>

#include "MorvNode/Controller/MVNodeGraph.h"
#include "MorvNode/Model/MVChangeWave.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Model/MVStaleMarks.h"

void MVRandomMarking::mark(bool graphicsToo, long long cycle)
{
  ++markings_;
  const bool outsidePushes = !MVStaleMarks::pushUnderWay();
  const std::uint64_t allEpoch = MVStaleMarks::epoch(true);
  const std::uint64_t valueEpoch = MVStaleMarks::epoch(false);
  Kind& kind = graphicsToo ? all_ : values_;
  const std::uint64_t epoch = graphicsToo ? allEpoch : valueEpoch;
  // Taken now: what is evaluated while this marking runs is kept for the next one. A marking of
  // every node pushes the values' nodes too (those evaluated since are among its own).
  std::vector<MVNode*> evaluated = std::exchange(kind.evaluated, {});
  const bool overflowed = std::exchange(kind.overflowed, false);
  if (graphicsToo) {
    values_.evaluated.clear();
    values_.overflowed = false;
  }
  const bool partial = outsidePushes && !overflowed && kind.epoch == epoch && kind.cycle == cycle;
  {
    // The random nodes of a chain mark what lies below them once, not once for each random node
    // above it.
    const MVChangeWave wave;
    if (partial) {
      for (MVNode* node : inGraphOrder(std::move(evaluated))) {
        if (graphicsToo || node->hasRandomValueOutput()) {
          push(node);
        }
      }
    } else {
      orderBuilt_ = false;
      // By index: a pushed node may not change the list, but must not invalidate the walk if it did.
      const std::vector<MVNode*>& nodes = graphicsToo ? graph_.randomNodes() : graph_.randomValueNodes();
      for (std::size_t index = 0; index < nodes.size(); ++index) {
        push(nodes[index]);
      }
    }
  }
  // Remembered only where the marking itself evaluated nothing but random outputs (whose nodes
  // are noted for the next one): every node of the kind is then marked together.
  const bool allSettled = outsidePushes && MVStaleMarks::epoch(true) == allEpoch;
  const bool valuesSettled = outsidePushes && MVStaleMarks::epoch(false) == valueEpoch;
  if (graphicsToo) {
    all_.epoch = allSettled ? allEpoch : 0;
    all_.cycle = cycle;
    // Every random output marked, the values' markings reach nothing new either.
    values_.epoch = allSettled && valuesSettled ? valueEpoch : 0;
    values_.cycle = cycle;
  } else {
    values_.epoch = valuesSettled ? valueEpoch : 0;
    values_.cycle = cycle;
  }
}

void MVRandomMarking::outputEvaluated(MVNode* node)
{
  if (node == nullptr) {
    return;
  }
  const std::size_t most = graph_.randomNodes().size();
  note(all_, node, most);
  if (node->hasRandomValueOutput()) {
    note(values_, node, most);
  }
}

void MVRandomMarking::markedParameterEvaluated(const MVParameter& parameter)
{
  MVNode* start = parameter.node();
  if (start == nullptr) {
    MVStaleMarks::noteEvaluated();
    return;
  }
  // Upstream by the wires a marking's push came down: only their sources were reached.
  std::vector<MVNode*> stack{start};
  while (!stack.empty()) {
    MVNode* node = stack.back();
    stack.pop_back();
    if (node->randomMarkingVisit() == markings_) {
      continue;  // walked since the last marking: what lies above it is listed
    }
    node->setRandomMarkingVisit(markings_);
    if (node->hasRandomValueOutput() || node->hasRandomGraphicsOutput()) {
      noteRandomNode(node);  // its marking may reach this node's other parameters
    }
    for (const auto& input : node->parameters()) {
      for (const auto& socket : input->inputSockets()) {
        for (const MVConnection* connection : socket->inputConnections()) {
          const MVParameterSocket* from = connection->fromSocket();
          const MVParameter* source = from != nullptr ? from->parameter() : nullptr;
          MVNode* above = source != nullptr ? source->node() : nullptr;
          if (above == nullptr || !source->reachedByRandomMarking()) {
            continue;
          }
          if (source->isRandomOutput() && (above->hasRandomValueOutput() || above->hasRandomGraphicsOutput())) {
            noteRandomNode(above);  // a border: its own marking reaches what lies below
            continue;
          }
          stack.push_back(above);
        }
      }
    }
  }
}

void MVRandomMarking::noteRandomNode(MVNode* node)
{
  outputEvaluated(node);
  if (!node->hasRandomValueOutput()) {
    // A marking of the values alone passes through a random graphics node: the values above it
    // were not looked for.
    values_.overflowed = true;
    values_.evaluated.clear();
  }
}

void MVRandomMarking::note(Kind& kind, MVNode* node, std::size_t most)
{
  if (kind.overflowed) {
    return;
  }
  if (kind.evaluated.size() >= most) {
    kind.overflowed = true;
    kind.evaluated.clear();
    return;
  }
  kind.evaluated.push_back(node);
}

std::vector<MVNode*> MVRandomMarking::inGraphOrder(std::vector<MVNode*> nodes)
{
  if (!orderBuilt_) {
    order_.clear();
    const std::vector<MVNode*>& all = graph_.randomNodes();
    for (std::size_t index = 0; index < all.size(); ++index) {
      order_.emplace(all[index], index);
    }
    orderBuilt_ = true;
  }
  std::vector<std::pair<std::size_t, MVNode*>> placed;
  placed.reserve(nodes.size());
  for (MVNode* node : nodes) {
    const auto found = order_.find(node);
    if (found != order_.end()) {
      placed.emplace_back(found->second, node);
    }
  }
  std::sort(placed.begin(), placed.end());
  placed.erase(std::unique(placed.begin(), placed.end()), placed.end());
  nodes.clear();
  for (const auto& [index, node] : placed) {
    nodes.push_back(node);
  }
  return nodes;
}

void MVRandomMarking::push(MVNode* node)
{
  ++pushedNodes_;
  const MVStaleMarks::Marking marking(*node);
  node->updateOutputParameters();
}

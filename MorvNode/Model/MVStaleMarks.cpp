#include "MorvNode/Model/MVStaleMarks.h"

#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameter.h"

namespace {

thread_local std::uint64_t allEpoch = 1;    // a marking of every random node
thread_local std::uint64_t valueEpoch = 1;  // a marking of the random values alone
thread_local int pushDepth = 0;
thread_local const MVNode* markedNode = nullptr;  // the node the controller marks, if any
thread_local int markedDepth = 0;                 // the push depth its marking started at

}  // namespace

std::uint64_t MVStaleMarks::epoch(bool graphicsToo)
{
  return graphicsToo ? allEpoch : valueEpoch;
}

void MVStaleMarks::noteEvaluated(const MVParameter& parameter)
{
  MVNode* node = parameter.node();
  if (parameter.isRandomOutput() && node != nullptr && node->nodeController() != nullptr) {
    if (!node->hasRandomValueOutput()) {
      ++valueEpoch;  // a random graphics node is no border for a marking of the values alone
    }
    node->nodeController()->randomOutputEvaluated(node);
    return;
  }
  // A parameter no marking has reached lies in no marking's way: a marking reaches it only after
  // a rewiring or after a parameter that stopped the pushes (reached) stops generating, and both
  // advance the epochs themselves. Its own evaluation (a count read the first time) changes
  // nothing a marking would do.
  if (!parameter.reachedByRandomMarking()) {
    return;
  }
  if (node != nullptr && node->nodeController() != nullptr) {
    node->nodeController()->markedParameterEvaluated(parameter);
    return;
  }
  noteEvaluated();
}

void MVStaleMarks::noteEvaluated()
{
  ++allEpoch;
  ++valueEpoch;
}

void MVStaleMarks::noteWiringChanged()
{
  noteEvaluated();
}

MVStaleMarks::Marking::Marking(const MVNode& node)
  : outer_(markedNode), outerDepth_(markedDepth)
{
  markedNode = &node;
  markedDepth = pushDepth;
}

MVStaleMarks::Marking::~Marking()
{
  markedNode = outer_;
  markedDepth = outerDepth_;
}

void MVStaleMarks::pushReaches(MVParameter& parameter)
{
  if (markedNode == nullptr) {
    return;
  }
  parameter.setReachedByRandomMarking();
  if (pushDepth == markedDepth && parameter.node() == markedNode) {
    parameter.setIsRandomOutput();
  }
}

MVStaleMarks::Push::Push()
{
  ++pushDepth;
}

MVStaleMarks::Push::~Push()
{
  --pushDepth;
}

bool MVStaleMarks::pushUnderWay()
{
  return pushDepth > 0;
}

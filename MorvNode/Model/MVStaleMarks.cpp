#include "MorvNode/Model/MVStaleMarks.h"

namespace {

thread_local std::uint64_t currentEpoch = 1;
thread_local int pushDepth = 0;

}  // namespace

std::uint64_t MVStaleMarks::epoch()
{
  return currentEpoch;
}

void MVStaleMarks::noteEvaluated()
{
  ++currentEpoch;
}

void MVStaleMarks::noteWiringChanged()
{
  ++currentEpoch;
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

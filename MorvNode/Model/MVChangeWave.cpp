/*
 * Tracks nesting per thread: only the outermost constructor takes a new number from lastWave, and
 * only its destructor resets it to 0.
 */
#include "MorvNode/Model/MVChangeWave.h"

namespace {

thread_local std::uint64_t openWave = 0;
thread_local std::uint64_t lastWave = 0;
thread_local int depth = 0;

}  // namespace

MVChangeWave::MVChangeWave()
{
  if (depth++ == 0) {
    openWave = ++lastWave;
  }
}

MVChangeWave::~MVChangeWave()
{
  if (--depth == 0) {
    openWave = 0;
  }
}

std::uint64_t MVChangeWave::current()
{
  return openWave;
}

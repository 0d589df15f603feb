#pragma once

#include <chrono>

#include <time.h>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The CPU time of the calling (main) thread: on a busy machine the wall time of a step counts
// the waits for a core too, this only the work.
inline double threadSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1.0e-9;
}

// A step's wall time and the main thread's CPU time, in seconds.
struct Timed {
  double wall = 0.0;
  double cpu = 0.0;
};

template <typename Step>
Timed timed(Step step)
{
  const auto start = Clock::now();
  const double startCpu = threadSeconds();
  step();
  return {secondsSince(start), threadSeconds() - startCpu};
}

}  // namespace bench

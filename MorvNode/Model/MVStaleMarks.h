#pragma once

#include <cstdint>

// Tells whether marking parameters stale once more can change anything. A push marks a parameter
// and everything downstream of it stale, stopping only at a parameter that is generating or
// already pushing. Marking the same parameters again reaches no further and marks nothing new
// until a parameter is evaluated (its flag or an axis flag clears), a generation ends (a
// parameter stops blocking the push) or a wire is added or removed: each of those advances the
// epoch. Between two equal readings taken outside any push, a second marking of the same set is
// therefore redundant. Model work runs on the main thread; the counts are that thread's own.
class MVStaleMarks {
public:
  // Advanced by each event after which a marking can reach or mark more; never 0.
  static std::uint64_t epoch();
  static void noteEvaluated();  // a stale parameter became fresh, or stopped generating
  static void noteWiringChanged();

  // Held while a parameter pushes: a push under way blocks its parameter, so a marking made
  // inside it may reach less than the same marking made outside.
  class Push {
  public:
    Push();
    ~Push();
    Push(const Push&) = delete;
    Push& operator=(const Push&) = delete;
  };
  static bool pushUnderWay();
};

#pragma once

#include <atomic>

namespace pf {

// Lets long work that knows nothing of who asked for it (a vector image's layer tree being drawn,
// a file's outline being read, a thumbnail drawn while a file is read) stop early once its result
// is no longer wanted. The owner of the work names its cancel flag for the calling thread while
// the work runs (ScopedCancellation), and long loops ask cancellationRequested() between their
// parts and leave out the rest. What work stopped so gives is never used: its owner drops it.
// One flag per thread; scopes nest, the inner one wins until it ends.

namespace detail {
inline const std::atomic<bool>*& cancellationFlag()
{
  thread_local const std::atomic<bool>* flag = nullptr;
  return flag;
}

inline std::atomic<bool>& everythingCancelled()
{
  static std::atomic<bool> cancelled = false;
  return cancelled;
}
}  // namespace detail

// Whether the work running on this thread has been cancelled (by its own flag, or by
// cancelAllWork); false outside any scope.
inline bool cancellationRequested()
{
  const std::atomic<bool>* flag = detail::cancellationFlag();
  return flag != nullptr &&
         (flag->load(std::memory_order_relaxed) || detail::everythingCancelled().load(std::memory_order_relaxed));
}

// The cancel flag named for this thread's work, or nullptr outside any scope: for work that must
// watch it from another thread while this one is held in a library call.
inline const std::atomic<bool>* cancellationFlagOfThisThread()
{
  return detail::cancellationFlag();
}

// Whether cancelAllWork was called.
inline bool cancellationOfAllWorkRequested()
{
  return detail::everythingCancelled().load(std::memory_order_relaxed);
}

// The program ends: every scope cancels its work from now on, whatever its flag says.
inline void cancelAllWork()
{
  detail::everythingCancelled().store(true, std::memory_order_relaxed);
}

class ScopedCancellation {
public:
  // `flag` must outlive the scope; nullptr: nothing cancels the work in the scope.
  explicit ScopedCancellation(const std::atomic<bool>* flag) : previous_(detail::cancellationFlag())
  {
    detail::cancellationFlag() = flag;
  }
  ~ScopedCancellation() { detail::cancellationFlag() = previous_; }
  ScopedCancellation(const ScopedCancellation&) = delete;
  ScopedCancellation& operator=(const ScopedCancellation&) = delete;

private:
  const std::atomic<bool>* previous_;
};

}  // namespace pf

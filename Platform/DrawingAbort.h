#pragma once

#include <atomic>

namespace pf {

// Lets drawing code that knows nothing of the pass it serves (a vector image's layer tree, a
// thumbnail drawn for a file being read) stop early once that pass is no longer wanted. The pass
// names its abort flag for the calling thread while it draws (ScopedDrawingAbort), and long
// drawing loops ask drawingAborted() between their parts and leave out the rest. The pixels of a
// pass stopped so are never shown: its owner drops them. One flag per thread; scopes nest, the
// inner one wins until it ends.

namespace detail {
inline const std::atomic<bool>*& drawingAbortFlag()
{
  thread_local const std::atomic<bool>* flag = nullptr;
  return flag;
}
}  // namespace detail

// Whether the pass drawing on this thread has been aborted; false outside any pass.
inline bool drawingAborted()
{
  const std::atomic<bool>* flag = detail::drawingAbortFlag();
  return flag != nullptr && flag->load(std::memory_order_relaxed);
}

class ScopedDrawingAbort {
public:
  // `flag` must outlive the scope; nullptr: nothing aborts the drawing in the scope.
  explicit ScopedDrawingAbort(const std::atomic<bool>* flag) : previous_(detail::drawingAbortFlag())
  {
    detail::drawingAbortFlag() = flag;
  }
  ~ScopedDrawingAbort() { detail::drawingAbortFlag() = previous_; }
  ScopedDrawingAbort(const ScopedDrawingAbort&) = delete;
  ScopedDrawingAbort& operator=(const ScopedDrawingAbort&) = delete;

private:
  const std::atomic<bool>* previous_;
};

}  // namespace pf

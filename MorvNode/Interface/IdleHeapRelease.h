#pragma once

#include <cstddef>

// Hands the heap that rendering freed back to the system once the application has been quiet
// for a moment. Drawing a large picture (tens of thousands of paths) fills and frees hundreds of
// megabytes in the rendering threads' heaps, which the allocator would otherwise keep, and the
// next such picture takes more beside them. Each call restarts the wait, so a drag that renders
// many frames pays nothing until it ends; the release then happens only when much is free.
// Main thread only.
class IdleHeapRelease {
public:
  // Milliseconds of quiet after the last call before the heap is looked at.
  static constexpr int kQuietMs = 1000;
  // Free heap, in bytes, worth giving back: a few megabytes, well below what a large file's
  // drawing leaves beside the file itself (its outline is a few tens of megabytes: keeping as
  // much again free would double what the window holds). Giving back takes about a millisecond
  // per hundred megabytes of heap, once per quiet moment.
  static constexpr unsigned long kFreeBytesToRelease = 4ul << 20;

  // Called when a render has finished (a picture drawn off the main thread has arrived).
  static void afterRender();
  // How often afterRender was called since the start; for tests.
  static std::size_t renderReports();

  // Whether a quiet moment counts the free heap. Counting walks every free block of every heap:
  // in the heap of a graph of thousands of boxes, tens of milliseconds, after every box preview
  // an undo or a scroll drew. What a render freed it had first taken, so the heap is counted
  // only once the process's resident memory grew since the last count (or since it last stood
  // lower: memory given back in between lowers the mark) by `bytes`, or by an eighth of what
  // was resident then where that is more: the count costs in proportion to the heap, and so
  // does the growth that calls for one (a large picture's hundreds of megabytes still do).
  class GrowthGate {
  public:
    explicit GrowthGate(std::size_t bytes) : bytes_(bytes) {}
    // `resident`: the process's resident bytes now; 0 (unknown) always counts.
    bool shouldCount(std::size_t resident);
    // The heap was counted (and maybe given back); `resident` as it stands after.
    void counted(std::size_t resident);

  private:
    std::size_t bytes_;
    std::size_t mark_ = 0;
    bool marked_ = false;
  };
};

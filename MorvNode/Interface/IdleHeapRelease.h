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
  // much again free would double what the window holds).
  static constexpr unsigned long kFreeBytesToRelease = 4ul << 20;

  // Called when a render has finished (a picture drawn off the main thread has arrived).
  static void afterRender();
  // How often afterRender was called since the start; for tests.
  static std::size_t renderReports();
  // Called when boxes have gone from a graph (deleted, undone): what they held is freed without
  // the resident memory growing, so the next quiet moment counts the heap whatever its growth.
  static void afterRemoval();

  // Whether a quiet moment gives the free heap back: at least kFreeBytesToRelease free, and at
  // least as much free as in use. A large picture's drawing frees several times what the
  // document holds, and that goes back. The free blocks an edit leaves among the graph's (the
  // records a paste read, the nodes an undo removed) are fewer than those in use and are what
  // the next edit of its size takes again: giving them back walked every free block and handed
  // back tens of megabytes page by page (a third of a second after a paste or a redo of 2,048
  // boxes, a second after the key), and the next paste met each page with a fault.
  static bool isWorthGivingBack(std::size_t freeBytes, std::size_t usedBytes);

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
    // The next quiet moment counts, whatever the growth: boxes went, and what they held was
    // freed without the resident memory growing.
    void countNext() { countNext_ = true; }

  private:
    std::size_t bytes_;
    std::size_t mark_ = 0;
    bool marked_ = false;
    bool countNext_ = false;
  };

private:
  static void startQuietWait();
};

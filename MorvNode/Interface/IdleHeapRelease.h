#pragma once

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

  // Called when a render has finished.
  static void afterRender();
};

#pragma once

#include <cstddef>

namespace pf {

// Sets up the C library's allocator for an interactive application: called once, first thing in
// main. glibc keeps freed small blocks in "fast bins" and merges all of them at once whenever a
// large block is freed; after a document of 100,000 elements is replaced, that merge holds the
// main thread for about ten milliseconds. Without fast bins small blocks are merged as they are
// freed (the per-thread caches still serve the most frequent sizes), so no single free stalls.
// The threads share two heaps instead of one each: a large picture drawn in bands leaves each
// band thread's heap full of freed pieces among a few live ones, which stay resident and grow
// with every further picture (hundreds of megabytes after a few mode switches of a large import);
// with two heaps those pieces serve the next picture. Drawing is not held up by it: the threads
// allocate little while they draw, and the per-thread caches serve them first.
void configureAllocatorForInteractiveUse();

// Gives the pages of freed heap back to the system, after large transient work: a save or a copy
// of thousands of boxes builds their records and text (hundreds of thousands of blocks, tens of
// megabytes), and frees them among blocks that stay. glibc gives back on its own only a free top
// of the heap larger than its trim threshold, so without this the pages stay resident until
// reused. Every arena's free pages are released (malloc_trim); about a millisecond per hundred
// megabytes of heap. Under a sanitizer's allocator it does nothing.
void releaseFreedHeap();
// How many times releaseFreedHeap ran in this process (a release is not cheap: it walks every
// free block and hands their pages back, and the next work that takes that memory again meets
// each page with a fault).
std::size_t freedHeapReleases();

// The bytes the heaps (every arena) hold free and in use, without the blocks mapped on their own.
// Counting the free blocks walks the heaps' lists: for a quiet moment after work that may have
// used much memory, not for every small step. Zeros under a sanitizer's allocator.
struct HeapUse {
  std::size_t freeBytes = 0;
  std::size_t usedBytes = 0;
};
HeapUse heapUse();

// The main thread's heap for the start of an application. A start fills tens of megabytes of
// fresh heap (the window system, the documents' values and nodes), and a fresh process meets each
// new 4 KiB page with a page fault: on a virtual machine about ten microseconds each, and a
// building of nodes whose memory is spread over thousands of pages also misses the address cache
// on every few nodes. So the heap grows at once by about what the start will fill, and that
// range asks the system for huge pages (2 MiB), one fault each, where the system offers them on
// request. Opening 1,000 nodes then builds in 37 ms instead of 61.
//
// Made on the main thread first thing in main, before other threads allocate; end() (or the
// destructor) lets the heap grow and shrink in its usual steps again, and takes back the request
// for huge pages, here and on the workers' heaps marked below. Under a sanitizer's
// allocator, or where the heap cannot grow in place, it does nothing.
class StartupHeap {
public:
  explicit StartupHeap(std::size_t bytes);
  ~StartupHeap();
  StartupHeap(const StartupHeap&) = delete;
  StartupHeap& operator=(const StartupHeap&) = delete;

  void end();
  // The range the heap grew by: nullptr and 0 when nothing was done.
  const void* start() const { return start_; }
  std::size_t bytes() const { return bytes_; }

private:
  void* start_ = nullptr;
  std::size_t bytes_ = 0;
};

// A worker that is about to fill much of its thread's heap (reading a document at launch) asks
// for huge pages there too, for the reasons above: the mapping that holds the thread's heap, and
// the reserve glibc keeps beside it to grow into, are marked until the start ends (the
// StartupHeap's end()). Answers whether they were. Under
// AddressSanitizer or ThreadSanitizer, whose allocators serve malloc from regions shared by size
// rather than from a heap per thread, nothing is marked.
bool preferHugePagesForThisThreadsHeap();

}  // namespace pf

#include "Platform/Allocator.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace pf {

namespace {

// glibc's own rules for these thresholds end, once large blocks come and go, at blocks under
// 32 MiB from the heap and a free top over 64 MiB kept. They are set instead: blocks under 32 MiB
// from the heap, and a free top over 8 MiB given back as it is freed. malloc_trim gives back the
// free pages among a heap's blocks, but only the main heap's top: a worker's heap, where a large
// file was read, would keep up to 64 MiB at its top for good.
constexpr int kMmapThreshold = 32 * 1024 * 1024;
constexpr int kTrimThreshold = 8 * 1024 * 1024;
// While the startup heap fills, a free top is kept up to this (the heap's padding is kept anyway).
constexpr int kStartupTrimThreshold = 64 * 1024 * 1024;
constexpr int kDefaultTopPad = 128 * 1024;
constexpr std::size_t kProbeBytes = 60 * 1024;  // under the smallest mmap threshold
constexpr std::size_t kMostProbes = 64;

// The ranges of the workers' heaps marked for huge pages, until the start ends.
std::mutex& hugeRangesMutex()
{
  static std::mutex mutex;
  return mutex;
}
std::vector<std::pair<void*, std::size_t>>& hugeRanges()
{
  static std::vector<std::pair<void*, std::size_t>> ranges;
  return ranges;
}

// Once the start is over, freed parts of a range marked for huge pages are no longer filled
// again: the system's background merging would make whole huge pages of them, with the freed
// holes resident again (tens of megabytes after a large import, growing while the window is
// idle).
void endHugePages(void* start, std::size_t bytes)
{
  (void)madvise(start, bytes, MADV_NOHUGEPAGE);
}

}  // namespace

void configureAllocatorForInteractiveUse()
{
  // Under a sanitizer the allocator is the sanitizer's own and this changes nothing; there is
  // nothing for a user to do about either answer, so it is not checked.
  (void)mallopt(M_MXFAST, 0);
  (void)mallopt(M_ARENA_MAX, 2);
  (void)mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  (void)mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

namespace {

std::atomic<std::size_t> freedHeapReleaseCount{0};

}  // namespace

void releaseFreedHeap()
{
  freedHeapReleaseCount.fetch_add(1, std::memory_order_relaxed);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  (void)malloc_trim(0);  // answers only whether anything was released
#endif
}

std::size_t freedHeapReleases()
{
  return freedHeapReleaseCount.load(std::memory_order_relaxed);
}

HeapUse heapUse()
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  const struct mallinfo2 info = mallinfo2();  // summed over every arena
  return {info.fordblks, info.uordblks};
#else
  return {};
#endif
}

StartupHeap::StartupHeap(std::size_t bytes)
{
  if (bytes < kProbeBytes || bytes > static_cast<std::size_t>(INT_MAX)) {
    return;
  }
  auto* const before = static_cast<char*>(sbrk(0));
  if (before == reinterpret_cast<char*>(-1) || mallopt(M_TOP_PAD, static_cast<int>(bytes)) != 1) {
    return;
  }
  (void)mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  (void)mallopt(M_TRIM_THRESHOLD, kStartupTrimThreshold);
  // Small blocks until the heap grows: with the padding it grows by `bytes` beyond the block.
  std::vector<void*> probes;
  probes.reserve(kMostProbes);
  while (static_cast<char*>(sbrk(0)) == before && probes.size() < kMostProbes) {
    probes.push_back(std::malloc(kProbeBytes));
  }
  auto* const after = static_cast<char*>(sbrk(0));
  for (auto probe = probes.rbegin(); probe != probes.rend(); ++probe) {
    std::free(*probe);
  }
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(before) + page - 1) & ~(page - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(after) & ~(page - 1);
  if (after == reinterpret_cast<char*>(-1) || last <= first) {
    return;  // the heap did not grow in place: not glibc's heap, or no room
  }
  start_ = reinterpret_cast<void*>(first);
  bytes_ = last - first;
  // Refused harmlessly where huge pages are off: the pages then come one by one as before.
  (void)madvise(start_, bytes_, MADV_HUGEPAGE);
}

StartupHeap::~StartupHeap()
{
  end();
}

void StartupHeap::end()
{
  if (bytes_ > 0) {
    (void)mallopt(M_TOP_PAD, kDefaultTopPad);
    (void)mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    endHugePages(start_, bytes_);
  }
  {
    const std::lock_guard<std::mutex> lock(hugeRangesMutex());
    for (const auto& [start, bytes] : hugeRanges()) {
      endHugePages(start, bytes);
    }
    hugeRanges().clear();
  }
  start_ = nullptr;
  bytes_ = 0;
}

bool preferHugePagesForThisThreadsHeap()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The next block of the thread may lie in another of the sanitizer's regions than the probe.
  return false;
#else
  void* probe = std::malloc(64);
  const auto at = reinterpret_cast<std::uintptr_t>(probe);
  std::free(probe);
  // The mapping holding the probe, and the one right after it when that is the heap's reserve
  // (anonymous and inaccessible): from /proc/self/maps, so nothing is assumed of glibc's layout.
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) {
    return false;
  }
  std::uintptr_t first = 0;
  std::uintptr_t last = 0;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long start = 0;
    unsigned long end = 0;
    char permissions[5] = {};
    unsigned long offset = 0;
    char device[16] = {};
    unsigned long inode = 0;
    int consumed = 0;
    if (std::sscanf(line, "%lx-%lx %4s %lx %15s %lu %n", &start, &end, permissions, &offset, device, &inode,
                    &consumed) < 6) {
      continue;
    }
    const bool anonymous = inode == 0 && (line[consumed] == '\n' || line[consumed] == '\0');
    if (last == 0 && at >= start && at < end) {
      if (!anonymous || permissions[0] != 'r' || permissions[1] != 'w') {
        break;  // not a heap of its own (the main heap is [heap], and sanitizers' differ)
      }
      first = start;
      last = end;
    } else if (last != 0) {
      if (start == last && anonymous && permissions[0] == '-' && permissions[1] == '-') {
        last = end;
      }
      break;
    }
  }
  std::fclose(maps);
  if (last <= first || madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) != 0) {
    return false;
  }
  const std::lock_guard<std::mutex> lock(hugeRangesMutex());
  hugeRanges().emplace_back(reinterpret_cast<void*>(first), last - first);
  return true;
#endif
}

}  // namespace pf

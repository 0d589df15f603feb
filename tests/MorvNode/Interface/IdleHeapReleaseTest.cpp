/*
 * Tests the two choices IdleHeapRelease makes at quiet moments: whether GrowthGate lets the free
 * heap be counted, judged by how far resident memory grew since the last count, and whether
 * isWorthGivingBack finds enough free memory to release. Each gate case replays its moments in
 * order, calling countNext before a moment that follows a removal and counted with the resident
 * size left after release.
 */
#include "MorvNode/Interface/IdleHeapRelease.h"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// One quiet moment: the resident memory then, whether the heap is counted, and (when it is)
// the resident memory after the count gave back what was free.
struct Moment {
  std::size_t resident;
  bool counts;
  // Only read when the moment counts; it becomes the gate's new mark.
  std::size_t after = 0;
  bool afterRemoval = false;  // boxes went just before the moment
};

struct GateCase {
  std::string name;
  std::vector<Moment> moments;
};

}  // namespace

TEST(IdleHeapReleaseTest, TheFreeHeapIsCountedOnlyAfterTheResidentMemoryGrewByWhatIsWorthGivingBack)
{
  const std::vector<GateCase> cases = {
    {"the first quiet moment counts", {{20 * kMiB, true, 20 * kMiB}}},
    {"renders that took little memory are not counted, however many",
     {{20 * kMiB, true, 20 * kMiB}, {21 * kMiB, false}, {23 * kMiB, false}, {22 * kMiB, false}}},
    {"a render that took as much as is worth giving back is counted",
     {{20 * kMiB, true, 20 * kMiB}, {24 * kMiB, true, 21 * kMiB}, {24 * kMiB, false}, {25 * kMiB, true, 20 * kMiB}}},
    {"memory given back in between lowers the mark",
     {{20 * kMiB, true, 20 * kMiB}, {10 * kMiB, false}, {13 * kMiB, false}, {14 * kMiB, true, 14 * kMiB}}},
    {"in a large process the growth that counts is an eighth of what was resident",
     {{800 * kMiB, true, 800 * kMiB}, {850 * kMiB, false}, {899 * kMiB, false}, {900 * kMiB, true, 820 * kMiB},
      {922 * kMiB, false}, {923 * kMiB, true, 800 * kMiB}}},
    {"an unknown resident size always counts",
     {{20 * kMiB, true, 20 * kMiB}, {0, true, 0}, {20 * kMiB, true, 20 * kMiB}, {0, true, 20 * kMiB}}},
    {"boxes gone free memory without growth: the moment after counts, once",
     {{100 * kMiB, true, 100 * kMiB}, {100 * kMiB, true, 80 * kMiB, true}, {81 * kMiB, false}}},
  };
  for (const GateCase& each : cases) {
    SCOPED_TRACE(each.name);
    // A fresh gate for each case keeps marks from carrying over; 4 MiB is the least growth that
    // counts, so after 20 MiB, 23 is refused and 24 counts.
    IdleHeapRelease::GrowthGate gate(4 * kMiB);
    for (std::size_t i = 0; i < each.moments.size(); ++i) {
      SCOPED_TRACE("quiet moment " + std::to_string(i));
      const Moment& moment = each.moments[i];
      if (moment.afterRemoval) {
        // Must come before shouldCount so the flagged moment counts without growth, and only that
        // one.
        gate.countNext();
      }
      const bool counts = gate.shouldCount(moment.resident);
      EXPECT_EQ(counts, moment.counts);
      if (counts) {
        // Skipped when refused, so the mark stays where it was.
        gate.counted(moment.after);
      }
    }
  }
}

TEST(IdleHeapReleaseTest, AQuietMomentGivesTheFreeHeapBackOnlyWhenAtLeastAsMuchIsFreeAsInUse)
{
  const struct {
    const char* name;
    std::size_t freeBytes;
    std::size_t usedBytes;
    bool givesBack;
  } cases[] = {
    {"a large picture's drawing freed several times what the document holds", 300 * kMiB, 60 * kMiB, true},
    {"as much free as in use", 50 * kMiB, 50 * kMiB, true},
    // The window after a paste of 2,048 boxes onto as many, and after its redo.
    {"the records a paste read, among the graph's boxes", 38 * kMiB, 110 * kMiB, false},
    {"the nodes an undo removed, among those left", 36 * kMiB, 112 * kMiB, false},
    {"little free, however small the heap", 3 * kMiB, kMiB, false},
    {"an unknown heap (a sanitizer's allocator)", 0, 0, false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(IdleHeapRelease::isWorthGivingBack(each.freeBytes, each.usedBytes), each.givesBack);
  }
}

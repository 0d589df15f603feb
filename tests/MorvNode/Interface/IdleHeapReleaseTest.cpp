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
  std::size_t after = 0;
};

struct GateCase {
  std::string name;
  std::vector<Moment> moments;
};

}  // namespace

TEST(IdleHeapReleaseTest, TheFreeHeapIsCountedOnlyAfterTheResidentMemoryGrewByTheBytesWorthGivingBack)
{
  const std::vector<GateCase> cases = {
    {"the first quiet moment counts", {{100 * kMiB, true, 100 * kMiB}}},
    {"renders that took little memory are not counted, however many",
     {{100 * kMiB, true, 100 * kMiB}, {101 * kMiB, false}, {103 * kMiB, false}, {102 * kMiB, false}}},
    {"a render that took as much as is worth giving back is counted",
     {{100 * kMiB, true, 100 * kMiB}, {104 * kMiB, true, 101 * kMiB}, {104 * kMiB, false}, {105 * kMiB, true, 100 * kMiB}}},
    {"memory given back in between lowers the mark",
     {{100 * kMiB, true, 100 * kMiB}, {60 * kMiB, false}, {63 * kMiB, false}, {64 * kMiB, true, 64 * kMiB}}},
    {"an unknown resident size always counts",
     {{100 * kMiB, true, 100 * kMiB}, {0, true, 0}, {100 * kMiB, true, 100 * kMiB}, {0, true, 100 * kMiB}}},
  };
  for (const GateCase& each : cases) {
    SCOPED_TRACE(each.name);
    IdleHeapRelease::GrowthGate gate(4 * kMiB);
    for (std::size_t i = 0; i < each.moments.size(); ++i) {
      SCOPED_TRACE("quiet moment " + std::to_string(i));
      const Moment& moment = each.moments[i];
      const bool counts = gate.shouldCount(moment.resident);
      EXPECT_EQ(counts, moment.counts);
      if (counts) {
        gate.counted(moment.after);
      }
    }
  }
}

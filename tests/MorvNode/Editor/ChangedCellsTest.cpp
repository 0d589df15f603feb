/*
 * Tests ChangedCells, which takes a block as top, left, bottom and right, marks cells and answers
 * their count, their runs along each row and the box around them. Thousands of seeded random marks
 * are checked against a std::set, which drops duplicates and marks outside the block, and against
 * runs built from it by plainRuns. A reversed block holds nothing. A block millions of cells a
 * side answers the box of its marks and counts every cell in that box.
 */
#include "MorvNode/Editor/ChangedCells.h"

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using CellRun = ChangedCells::Run;

// The runs of `cells` worked out plainly: sorted by row then column, neighbours joined.
std::vector<CellRun> plainRuns(const std::set<std::pair<int, int>>& cells)
{
  std::vector<CellRun> runs;
  // The set yields cells by row, then by column, so a cell one column past the last run in the
  // same row extends that run: (2,4), (2,5) and (2,7) give {2,4,5} and {2,7,7}.
  for (const auto& [row, column] : cells) {
    if (!runs.empty() && runs.back().row == row && runs.back().last == column - 1) {
      runs.back().last = column;
    } else {
      runs.push_back({row, column, column});
    }
  }
  return runs;
}

TEST(ChangedCells, MarksEachCellOnceInRowsAndRunsAsASortedSetWould)
{
  struct Case {
    const char* name;
    int top, left, bottom, right;  // the block
    int spread;                    // marks fall in [-spread, spread) around the block's corner
  };
  const Case cases[] = {
    {"block at the origin", 0, 0, 40, 60, 70},
    {"block of negative cells", -30, -50, -1, -2, 60},
    {"block across the origin", -7, -9, 8, 11, 20},
    {"single cell", 3, 3, 3, 3, 5},
  };
  // A fixed seed makes every run of the test mark the same cells.
  std::mt19937 random(7);
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    ChangedCells cells(each.top, each.left, each.bottom, each.right);
    std::set<std::pair<int, int>> expected;
    std::uniform_int_distribution<int> offset(-each.spread, each.spread);
    for (int i = 0; i < 3000; ++i) {
      const int row = each.top + offset(random);
      const int column = each.left + offset(random);
      cells.mark(row, column);
      if (row >= each.top && row <= each.bottom && column >= each.left && column <= each.right) {
        expected.emplace(row, column);  // outside the block nothing counts
      }
    }
    EXPECT_EQ(cells.count(), expected.size());
    EXPECT_EQ(cells.runs(), plainRuns(expected));
    // Random marks could all fall outside the block, and then there would be no box to compare.
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(cells.box().has_value());
    // Starting at the extremes lets the first cell set all four bounds.
    int top = INT_MAX, left = INT_MAX, bottom = INT_MIN, right = INT_MIN;
    for (const auto& [row, column] : expected) {
      top = std::min(top, row);
      bottom = std::max(bottom, row);
      left = std::min(left, column);
      right = std::max(right, column);
    }
    EXPECT_EQ(*cells.box(), (ChangedCells::Box{top, left, bottom, right}));
  }
}

TEST(ChangedCells, EmptyAndReversedBlocksHoldNothing)
{
  ChangedCells none(0, 0, 9, 9);
  EXPECT_TRUE(none.isEmpty());
  EXPECT_EQ(none.count(), 0u);
  EXPECT_TRUE(none.runs().empty());
  // Top 5 lies below bottom 4, so no cell is inside the block and neither mark counts.
  ChangedCells reversed(5, 5, 4, 9);
  reversed.mark(5, 5);
  reversed.mark(4, 6);
  EXPECT_TRUE(reversed.isEmpty());
  EXPECT_TRUE(reversed.runs().empty());
}

TEST(ChangedCells, ABlockTooLargeForATableAnswersTheBoxOfItsMarks)
{
  // Millions of cells a side: the marks' box stands for them, every mark inside it.
  ChangedCells cells(-2'000'000, -2'000'000, 2'000'000, 2'000'000);
  cells.mark(10, 20);
  cells.mark(12, 18);
  cells.mark(10, 20);
  ASSERT_TRUE(cells.box().has_value());
  EXPECT_EQ(*cells.box(), (ChangedCells::Box{10, 18, 12, 20}));
  // The box spans 3 rows by 3 columns, so 9 cells count, though only two distinct cells were
  // marked.
  EXPECT_EQ(cells.count(), 9u);
  EXPECT_EQ(cells.runs(), (std::vector<ChangedCells::Run>{{10, 18, 20}, {11, 18, 20}, {12, 18, 20}}));
}

}  // namespace

/*
 * Collects the marked cells of a block. The constructor sizes the block and chooses whether a byte
 * table fits. mark drops cells outside the block, uses the table (made at the first mark) to count
 * each cell once, and grows the box. count and runs read the table, or the whole box when there is
 * no table.
 */
#include "MorvNode/Editor/ChangedCells.h"

#include <algorithm>

ChangedCells::ChangedCells(int top, int left, int bottom, int right) : top_(top), left_(left)
{
  if (bottom < top || right < left) {
    return;
  }
  rows_ = static_cast<long long>(bottom) - top + 1;
  columns_ = static_cast<long long>(right) - left + 1;
  // The table is made at the first mark: most blocks of a paint see none.
  hasTable_ = static_cast<unsigned long long>(rows_) <= kMostTableCells / static_cast<unsigned long long>(columns_);
}

void ChangedCells::mark(int row, int column)
{
  const long long y = static_cast<long long>(row) - top_;
  const long long x = static_cast<long long>(column) - left_;
  if (y < 0 || y >= rows_ || x < 0 || x >= columns_) {
    return;
  }
  if (hasTable_) {
    if (table_.empty()) {
      table_.assign(static_cast<std::size_t>(rows_ * columns_), 0);
    }
    std::uint8_t& cell = table_[static_cast<std::size_t>(y * columns_ + x)];
    // A cell already marked stops here, so count_ counts each cell once and the box is left as it
    // is.
    if (cell != 0) {
      return;
    }
    cell = 1;
    ++count_;
  }
  if (!box_) {
    box_ = Box{row, column, row, column};
    return;
  }
  box_->top = std::min(box_->top, row);
  box_->left = std::min(box_->left, column);
  box_->bottom = std::max(box_->bottom, row);
  box_->right = std::max(box_->right, column);
}

std::size_t ChangedCells::count() const
{
  if (!box_) {
    return 0;
  }
  if (hasTable_) {
    return count_;
  }
  // With no table the box's area is the count: marks at (0, 0) and (2, 3) give 3 x 4 = 12.
  return static_cast<std::size_t>((static_cast<long long>(box_->bottom) - box_->top + 1) *
                                  (static_cast<long long>(box_->right) - box_->left + 1));
}

std::vector<ChangedCells::Run> ChangedCells::runs() const
{
  std::vector<Run> runs;
  if (!box_) {
    return runs;
  }
  if (!hasTable_) {
    for (int row = box_->top; row <= box_->bottom; ++row) {
      runs.push_back({row, box_->left, box_->right});
    }
    return runs;
  }
  // Only the box's part of the table is read.
  const auto isMarked = [this](int row, int column) {
    return table_[static_cast<std::size_t>((static_cast<long long>(row) - top_) * columns_ +
                                           (static_cast<long long>(column) - left_))] != 0;
  };
  for (int row = box_->top; row <= box_->bottom; ++row) {
    for (int column = box_->left; column <= box_->right; ++column) {
      if (!isMarked(row, column)) {
        continue;
      }
      const int first = column;
      // Marks at columns 2, 3 and 5 give runs 2–3 and 5–5; the for loop's ++column then steps past
      // the unmarked cell that ended a run.
      while (column < box_->right && isMarked(row, column + 1)) {
        ++column;
      }
      runs.push_back({row, first, column});
    }
  }
  return runs;
}

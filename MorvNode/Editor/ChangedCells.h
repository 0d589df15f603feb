#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The cells of a grid that changed, each counted once, within a bounded block of the grid
// (rows and columns are cell indexes, any sign). A mark is one look into a table of the block,
// where a sorted set costs a node and a walk for each: a thousand curves that appear at once
// mark their cells a hundred thousand times. Cells outside the block are dropped.
//
// A block too large for a table (kMostTableCells) keeps only the box of the cells marked; its
// runs are then that box's rows, which hold every marked cell and more.
class ChangedCells {
public:
  // More cells than this are not given a table (a byte each).
  static constexpr std::size_t kMostTableCells = std::size_t{1} << 22;

  // A row's cells from `first` to `last` column (both included).
  struct Run {
    int row = 0;
    int first = 0;
    int last = 0;
    bool operator==(const Run&) const = default;
  };
  // Rows and columns from the first to the last (both included), in cells.
  struct Box {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    bool operator==(const Box&) const = default;
  };

  // The block from (`top`, `left`) to (`bottom`, `right`), both included; empty when reversed.
  ChangedCells(int top, int left, int bottom, int right);

  void mark(int row, int column);
  // How many cells are marked; with no table, the cells of the box.
  [[nodiscard]] std::size_t count() const;
  [[nodiscard]] bool isEmpty() const { return !box_.has_value(); }
  // The box of the marked cells; nullopt when none is.
  [[nodiscard]] const std::optional<Box>& box() const { return box_; }
  // The marked cells as each row's runs of neighbouring cells, rows from the top, each row's
  // runs from the left.
  [[nodiscard]] std::vector<Run> runs() const;

private:
  int top_ = 0;
  int left_ = 0;
  long long rows_ = 0;     // 0: an empty block
  long long columns_ = 0;
  bool hasTable_ = false;
  std::vector<std::uint8_t> table_;  // rows_ x columns_, row by row; 1 for a marked cell
  std::size_t count_ = 0;
  std::optional<Box> box_;
};

#pragma once

// The coverage of a fill whose lines cross one another by the thousand in every row (curves
// reaching far off the picture and back), for a bitmap. Cairo keeps the lines crossing each row
// of samples sorted, which costs it far more than stepping through them once such lines cross
// one another: 22,000 such curves filled as a 1024-pixel picture take it 8 s with 4 x 4 samples
// a pixel, 40 s with its finest. Here each pixel holds the same 4 x 4 samples, but the
// crossings of a row of samples are counted, not sorted: each line adds its direction to the
// winding from the first sample at or right of where it crosses, and one walk along the row
// sums them. The work is a step for each row of samples each line crosses, and one for each
// sample of the area.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Point.h"

namespace pf {

class FillSweep {
public:
  static constexpr int kSamples = 4;    // across and down a pixel
  static constexpr int kBandRows = 32;  // pixel rows swept at a time
  // The work is a step for each row of samples each line crosses. Once the lines cross more rows
  // of samples than kFullSampleRowsCrossed in all over the whole picture (whatever part of it is
  // swept, so that a picture drawn in bands is sampled alike in each), a band whose lines cross its rows more than
  // kDenseCrossingsPerPixel times a pixel on average (tens of thousands of lines across the
  // picture, from curves reaching far off it and back: no pixel there shows any one of them) is
  // sampled one row a pixel, its kDenseSampleRow, each sample standing for the column's kSamples.
  // Honest dense drawings cross a row well under once a pixel, and a small picture however dense
  // keeps all its samples.
  static constexpr double kDenseCrossingsPerPixel = 8.0;
  static constexpr double kFullSampleRowsCrossed = 5.0e7;
  static constexpr int kDenseSampleRow = kSamples / 2;

  // Device rows [top, bottom) of the whole picture the area is part of.
  struct Rows {
    double top = 0.0;
    double bottom = 0.0;
  };

  // Covers the pixels [left, left + width) x [top, top + height) of device space; `evenOdd`: the
  // fill rule (else nonzero).
  // `fullSampleRows`: kFullSampleRowsCrossed, or another budget for tests. `picture`: the rows
  // of the whole picture, over which the budget is counted; none (the default) for the area's.
  FillSweep(int left, int top, int width, int height, bool evenOdd,
            double fullSampleRows = kFullSampleRowsCrossed, std::optional<Rows> picture = std::nullopt);

  // One line of the fill's closed polygons, in device space. Lines that cross no row of samples
  // of the area, or lie wholly right of it, change no winding there and are left out; those left
  // of it change the winding from its first sample on. Each is held in 16 bytes, in blocks of
  // kBlockLines by the band its first row of samples lies in: a store that grows without the
  // slack and the copies of one grown line by line, and that needs no count of them beforehand.
  void addLine(Point from, Point to);
  static constexpr std::size_t kBlockLines = 4096;
  // From now on, a line added on a line added before (the same two points, either way round) is
  // summed into it, their changes of the winding together: a path that retraces itself (40,000
  // arcs going round one circle) is swept as the few lines it covers, each of the weight of its
  // passes, a step for each row of samples each crosses and not for each pass. The coverage is
  // the same. Merging stops (what was merged is kept) once more than kMostMergedLines lines are
  // apart, or fewer than one in kLeastMerging of the first lines at a power of two past 4,096
  // were summed into others.
  void mergeRepeats();
  // `weight` lines from `from` to `to` at once (a curve met that many times, flattened once); not
  // merged. A weight below 1 adds nothing.
  void addLine(Point from, Point to, long long weight);
  static constexpr std::size_t kMostMergedLines = std::size_t{1} << 18;
  static constexpr std::size_t kLeastMerging = 2;
  // The lines summed into lines added before.
  std::size_t linesMerged() const { return linesMerged_; }
  // Rows of samples of the picture crossed by lines left out of the area's (a path cut to the
  // area before it came here): counted toward the budget only.
  void addPictureSampleRows(double rows) { pictureSampleRows_ += std::max(rows, 0.0); }
  // Starts over, without lines, on the rows [top, top + height) of the same columns: a fill
  // swept in slabs of rows (the blocks of the slab before were freed as it was swept, and the
  // heap hands them to this one).
  void restart(int top, int height);

  // One band of the coverage: `rows` rows of `width` levels (0 to 255), `stride` bytes apart,
  // for the pixels from (`x`, `y`).
  using Band = std::function<void(const std::uint8_t* levels, int stride, int x, int y, int width, int rows)>;
  // The area: its top left pixel and its size.
  int left() const { return left_; }
  int top() const { return top_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Sweeps the area band by band from the top and hands each band that the fill covers anywhere
  // to `band`. `stop` is asked before each band; once it answers true the sweep ends there, and
  // answers false. The lines go as their bands are reached: a sweep is made once.
  bool sweep(const Band& band, const std::function<bool()>& stop);

  // Rows of samples that lines have crossed, summed over the lines (what the sweep steps through).
  double sampleRowsCrossed() const { return sampleRowsCrossed_; }
  // Rows of samples of the whole picture that lines cross, summed over them (what the budget
  // is weighed against).
  double pictureSampleRowsCrossed() const { return pictureSampleRows_; }
  // Rows of samples stepped through by the last sweep, summed over the lines.
  double sampleRowsStepped() const { return sampleRowsStepped_; }
  // The lines added (held until the sweep reaches their band), and the bytes their blocks hold
  // now (a band's blocks go once it is reached).
  std::size_t linesHeld() const { return linesHeld_; }
  std::size_t bytesHeld() const { return blocksHeld_ * kBlockLines * sizeof(Line); }
  // The bands swept one sample row a pixel (see kDenseCrossingsPerPixel).
  int denseBands() const { return denseBands_; }

private:
  // A line, by the rows of samples of the area it crosses, [first, first + rows), from the
  // area's top; `first` is held within the band of its block. The step is held to a float's
  // precision: over a line of any length within the largest area it moves the crossings by
  // under a thousandth of a sample.
  struct Line {
    double x;    // where it crosses the first, in samples from the area's left
    float step;  // how far it moves across from one row to the next, in samples
    std::uint32_t rows : 17;  // at most kSamples * 32,767
    std::uint32_t firstInBand : 7;
    std::uint32_t down : 1;  // +weight to the winding, else -weight
    std::uint32_t weightLess1 : 7;  // the lines it stands for, less one (see mergeRepeats)
  };
  static constexpr std::uint32_t kMostLineWeight = 128;
  static_assert(kSamples * 32767 < (1 << 17), "a line's rows fit their bits");
  // Holds a line of `weight` lines from `from` down to `to`, each changing the winding by
  // `direction`, for the sweep.
  void store(Point from, Point to, int direction, long long weight);
  // Hands the merged lines to the store.
  void storeMerged();
  struct MergedLine {
    Point upper;
    Point lower;
    long long winding;  // +1 for each line down, -1 for each line up
  };
  bool merging_ = false;
  std::vector<MergedLine> merged_;
  std::vector<std::uint32_t> mergeSlots_;  // an index in merged_ plus one; 0 when free
  std::size_t mergeAsked_ = 0;
  std::size_t linesMerged_ = 0;
  static_assert(kBandRows * kSamples <= 128, "a line's first row in its band fits its bits");
  struct Block {
    std::unique_ptr<Line[]> lines;
    std::size_t size = 0;
  };

  int left_;
  int top_;
  int width_;
  int height_;
  bool evenOdd_;
  double fullSampleRows_;
  Rows picture_;
  std::vector<std::vector<Block>> bands_;  // the lines by the band of their first row of samples
  std::size_t linesHeld_ = 0;
  std::size_t blocksHeld_ = 0;
  double sampleRowsCrossed_ = 0.0;
  double pictureSampleRows_ = 0.0;
  double sampleRowsStepped_ = 0.0;
  int denseBands_ = 0;
};

}  // namespace pf

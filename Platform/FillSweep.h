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
  // of it change the winding from its first sample on.
  void addLine(Point from, Point to);
  // Rows of samples of the picture crossed by lines left out of the area's (a path cut to the
  // area before it came here): counted toward the budget only.
  void addPictureSampleRows(double rows) { pictureSampleRows_ += std::max(rows, 0.0); }
  // Room for `lines` lines, made once.
  void reserve(std::size_t lines) { lines_.reserve(lines); }
  // Starts over, without lines, on the rows [top, top + height) of the same columns, keeping the
  // room made for lines: a fill swept in slabs of rows writes its lines into memory already
  // touched (each slab's fresh store of tens of megabytes cost as much again in page faults).
  void restart(int top, int height);
  // The lines kept (those that cross a row of samples of the area and are not wholly right of it).
  std::size_t linesHeld() const { return lines_.size(); }

  // One band of the coverage: `rows` rows of `width` levels (0 to 255), `stride` bytes apart,
  // for the pixels from (`x`, `y`).
  using Band = std::function<void(const std::uint8_t* levels, int stride, int x, int y, int width, int rows)>;
  // Sweeps the area band by band from the top and hands each band that the fill covers anywhere
  // to `band`. `stop` is asked before each band; once it answers true the sweep ends there, and
  // answers false.
  bool sweep(const Band& band, const std::function<bool()>& stop);

  // Rows of samples that lines have crossed, summed over the lines (what the sweep steps through).
  double sampleRowsCrossed() const { return sampleRowsCrossed_; }
  // Rows of samples of the whole picture that lines cross, summed over them (what the budget
  // is weighed against).
  double pictureSampleRowsCrossed() const { return pictureSampleRows_; }
  // Rows of samples stepped through by the last sweep, summed over the lines.
  double sampleRowsStepped() const { return sampleRowsStepped_; }
  // The bands swept one sample row a pixel (see kDenseCrossingsPerPixel).
  int denseBands() const { return denseBands_; }

private:
  // A line, by the rows of samples of the area it crosses.
  struct Line {
    double x;     // where it crosses the first, in samples from the area's left
    double step;  // how far it moves across from one row to the next, in samples
    std::int32_t first;  // the rows it crosses, [first, end), from the area's top
    std::int32_t end;
    std::int32_t direction;  // +1 downwards, -1 upwards
  };

  int left_;
  int top_;
  int width_;
  int height_;
  bool evenOdd_;
  double fullSampleRows_;
  Rows picture_;
  std::vector<Line> lines_;
  double sampleRowsCrossed_ = 0.0;
  double pictureSampleRows_ = 0.0;
  double sampleRowsStepped_ = 0.0;
  int denseBands_ = 0;
};

}  // namespace pf

/*
 * Answers, for each leaf told from the top down, the band's rows in which it can still show, then
 * records where it paints whole. add measures the leaf against the spans left by the leaves told
 * earlier, and only afterwards widens those spans with its own paint, so a leaf never hides
 * itself. paintOver keeps one span per row and counts the rows that reach from edge to edge, which
 * whole() compares with the row count.
 */
#include "MorvNode/Elements/BandCover.h"

#include <algorithm>
#include <cmath>

#include "Platform/Numbers.h"

namespace {

// A device coordinate as a whole pixel edge, rounded by `round` and held within [low, high].
int pixelEdge(double value, double (*round)(double), int low, int high)
{
  // The rounded value is cast, then held within [low, high], so an edge never leaves the band or
  // the bitmap.
  return std::clamp(pf::saturatingCast<int>(round(value)), low, high);
}

}  // namespace

BandCover::BandCover(int firstRow, int rowCount, int width)
    : firstRow_(firstRow),
      width_(std::max(width, 0)),
      spans_(static_cast<std::size_t>(std::max(rowCount, 0)), {0, 0}),
      runs_(spans_.size())
{
}

BandCover::Rows BandCover::rowsOf(const std::optional<pf::Rect>& touched) const
{
  if (!touched || !touched->isFinite()) {
    // A leaf with no box, or a box that is not finite, may draw in any row.
    return band();
  }
  const int endRow = firstRow_ + static_cast<int>(spans_.size());
  // Columns are taken outwards (floor left, ceil right): x from 3.2 to 3.9 gives [3, 4), one
  // column, while a box wholly right of the bitmap clamps to [width, width) and reaches no row.
  if (pixelEdge(touched->minX(), std::floor, 0, width_) >= pixelEdge(touched->maxX(), std::ceil, 0, width_)) {
    return {};
  }
  return {pixelEdge(touched->minY(), std::floor, firstRow_, endRow),
          pixelEdge(touched->maxY(), std::ceil, firstRow_, endRow)};
}

BandCover::Rows BandCover::add(const std::optional<pf::Rect>& touched, const std::optional<pf::Rect>& paintedWhole,
                               Laying laying)
{
  // Once every row is full, nothing told later shows, and its paint adds nothing.
  if (whole()) {
    return {};
  }
  const int endRow = firstRow_ + static_cast<int>(spans_.size());
  Rows shows = band();
  int left = 0;
  int right = width_;
  const Rows reached = rowsOf(touched);
  if (touched && touched->isFinite()) {
    // Every pixel the box reaches into, at least in part.
    left = pixelEdge(touched->minX(), std::floor, 0, width_);
    right = pixelEdge(touched->maxX(), std::ceil, 0, width_);
    // Only rows whose span does not hold all of [left, right) show; the answer is one range from
    // the first such row to the last, so covered rows between them are still included.
    shows = {};
    for (int row = reached.first; row < reached.end; ++row) {
      const auto& [from, to] = spans_[static_cast<std::size_t>(row - firstRow_)];
      if (!(from <= left && right <= to)) {
        shows.first = shows.empty() ? row : shows.first;
        shows.end = row + 1;
      }
    }
  }
  // The pixels whose squares lie within the whole paint.
  Rows painted;
  int paintLeft = 0;
  int paintRight = 0;
  if (paintedWhole && paintedWhole->isFinite() && laying.fills >= 1) {
    // Here edges are taken inwards (ceil low, floor high), so only whole pixel squares count: x
    // from 2.5 to 6.0 gives [3, 6).
    paintLeft = pixelEdge(paintedWhole->minX(), std::ceil, 0, width_);
    paintRight = pixelEdge(paintedWhole->maxX(), std::floor, 0, width_);
    if (paintLeft < paintRight) {
      painted = {pixelEdge(paintedWhole->minY(), std::ceil, firstRow_, endRow),
                 pixelEdge(paintedWhole->maxY(), std::floor, firstRow_, endRow)};
    }
  }
  // This runs after shows is found, so the leaf's own paint never hides the leaf itself.
  for (int row = reached.first; row < reached.end; ++row) {
    const auto index = static_cast<std::size_t>(row - firstRow_);
    Run& run = runs_[index];
    const bool paints = row >= painted.first && row < painted.end;
    if (paints && laying.fills == 1) {
      paintOver(index, paintLeft, paintRight);
    }
    if (paints && laying.fills > 1) {
      // Another of the last fills over the run's pixels, or the first of a new run.
      if (run.fills > 0 && run.colour == laying.colour) {
        run.first = std::max(run.first, paintLeft);
        run.end = std::min(run.end, paintRight);
        ++run.fills;
      } else {
        run = {laying.colour, 1, paintLeft, paintRight};
      }
      // From the fill that brings the count to the colour's number of fills on, the run's span
      // counts as painted over.
      if (run.fills >= laying.fills && run.first < run.end) {
        paintOver(index, run.first, run.end);
      }
    } else if (run.fills > 0 && left < run.end && run.first < right) {
      // Something else is drawn over the run's pixels before its fills.
      run.fills = 0;
    }
  }
  return shows;
}

void BandCover::paintOver(std::size_t row, int left, int right)
{
  auto& [from, to] = spans_[row];
  // Checked first, so a row already full is not counted twice.
  const bool wasFull = from <= 0 && to >= width_;
  // Overlapping or adjoining spans merge: [10, 20) with [20, 30) gives [10, 30); an empty span
  // takes the new one as it is.
  if (from >= to || (left <= to && from <= right)) {
    from = from >= to ? left : std::min(from, left);
    to = std::max(to, right);
  } else if (right - left > to - from) {
    from = left;
    to = right;
  }
  if (!wasFull && from <= 0 && to >= width_) {
    ++fullRows_;
  }
}

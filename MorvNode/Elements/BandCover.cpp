#include "MorvNode/Elements/BandCover.h"

#include <algorithm>
#include <cmath>

#include "Platform/Numbers.h"

namespace {

// A device coordinate as a whole pixel edge, rounded by `round` and held within [low, high].
int pixelEdge(double value, double (*round)(double), int low, int high)
{
  return std::clamp(pf::saturatingCast<int>(round(value)), low, high);
}

}  // namespace

BandCover::BandCover(int firstRow, int rowCount, int width)
    : firstRow_(firstRow), width_(std::max(width, 0)), spans_(static_cast<std::size_t>(std::max(rowCount, 0)), {0, 0})
{
}

BandCover::Rows BandCover::rowsOf(const std::optional<pf::Rect>& touched) const
{
  if (!touched || !touched->isFinite()) {
    return band();
  }
  const int endRow = firstRow_ + static_cast<int>(spans_.size());
  if (pixelEdge(touched->minX(), std::floor, 0, width_) >= pixelEdge(touched->maxX(), std::ceil, 0, width_)) {
    return {};
  }
  return {pixelEdge(touched->minY(), std::floor, firstRow_, endRow),
          pixelEdge(touched->maxY(), std::ceil, firstRow_, endRow)};
}

BandCover::Rows BandCover::add(const std::optional<pf::Rect>& touched, const std::optional<pf::Rect>& paintedWhole)
{
  if (whole()) {
    return {};
  }
  Rows shows = band();
  if (touched && touched->isFinite()) {
    // Every pixel the box reaches into, at least in part.
    const int left = pixelEdge(touched->minX(), std::floor, 0, width_);
    const int right = pixelEdge(touched->maxX(), std::ceil, 0, width_);
    const Rows reached = rowsOf(touched);
    shows = {};
    for (int row = reached.first; row < reached.end; ++row) {
      const auto& [from, to] = spans_[static_cast<std::size_t>(row - firstRow_)];
      if (!(from <= left && right <= to)) {
        shows.first = shows.empty() ? row : shows.first;
        shows.end = row + 1;
      }
    }
  }
  const int endRow = firstRow_ + static_cast<int>(spans_.size());
  if (paintedWhole && paintedWhole->isFinite()) {
    // The pixels whose squares lie within it.
    const int left = pixelEdge(paintedWhole->minX(), std::ceil, 0, width_);
    const int right = pixelEdge(paintedWhole->maxX(), std::floor, 0, width_);
    const int top = pixelEdge(paintedWhole->minY(), std::ceil, firstRow_, endRow);
    const int bottom = pixelEdge(paintedWhole->maxY(), std::floor, firstRow_, endRow);
    if (left < right) {
      for (int row = top; row < bottom; ++row) {
        auto& [from, to] = spans_[static_cast<std::size_t>(row - firstRow_)];
        const bool wasFull = from <= 0 && to >= width_;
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
    }
  }
  return shows;
}

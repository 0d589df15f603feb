#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "Platform/Rect.h"

// What the later leaves of one band of a bitmap pass paint over: told the band's leaves from the
// last drawn to the first, it answers the rows in which each of them can still show. A pixel that
// a later leaf paints whole and opaque, in the normal blend mode, ends as that leaf makes it,
// whatever was drawn there before; a leaf whose every pixel is so painted over need not be drawn
// at all, and one painted over in some rows need be drawn only in the others. Kept as one span of
// painted-over pixels per row (device space), which adjoining or overlapping fills widen; where
// two spans of a row lie apart, the wider one is kept, so that what it answers is sure, not all.
class BandCover {
public:
  // The rows [first, end) of the band, device space; empty when the leaf is painted over.
  struct Rows {
    int first = 0;
    int end = 0;
    bool empty() const { return first >= end; }
  };

  // The band's rows [firstRow, firstRow + rowCount) of a bitmap `width` pixels wide.
  BandCover(int firstRow, int rowCount, int width);

  // A leaf that draws nothing outside `touched` (device space; nullopt: anywhere in the band):
  // the band's rows in which any of its pixels is not painted over by the leaves told before it.
  // Then `paintedWhole` (device space), where the leaf paints every pixel whole and opaque, if
  // anywhere, counts as painted over for the leaves told after it.
  Rows add(const std::optional<pf::Rect>& touched, const std::optional<pf::Rect>& paintedWhole);
  // The band's rows that `touched` reaches into (see add).
  Rows rowsOf(const std::optional<pf::Rect>& touched) const;
  // Every pixel of the band is painted over: no leaf told from now on shows.
  bool whole() const { return fullRows_ == static_cast<int>(spans_.size()); }
  // The band's own rows.
  Rows band() const { return {firstRow_, firstRow_ + static_cast<int>(spans_.size())}; }

private:
  int firstRow_;
  int width_;
  std::vector<std::pair<int, int>> spans_;  // per row of the band, the pixels [first, second) painted over
  int fullRows_ = 0;                        // rows painted over from edge to edge
};

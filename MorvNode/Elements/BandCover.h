#pragma once

#include <cstdint>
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
// A translucent colour laid whole over a pixel often enough brings it to one value, whatever was
// below (see pf::DrawingContext::settlingOf): the last fills over a pixel, all of one such colour,
// paint it over too. Each row keeps one run of them, over the span they all paint whole.
class BandCover {
public:
  // How a fill lays its colour where it paints whole: `fills` of it, one after the other, decide
  // a pixel (1 for an opaque colour); `colour` tells colours laid alike apart.
  struct Laying {
    int fills = 1;
    std::uint32_t colour = 0;
  };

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
  // Then `paintedWhole` (device space), where the leaf paints every pixel whole, laid as
  // `laying` says, counts towards what is painted over for the leaves told after it.
  Rows add(const std::optional<pf::Rect>& touched, const std::optional<pf::Rect>& paintedWhole, Laying laying);
  // The same for an opaque whole paint.
  Rows add(const std::optional<pf::Rect>& touched, const std::optional<pf::Rect>& paintedWhole)
  {
    return add(touched, paintedWhole, Laying{1, 0});
  }
  // The band's rows that `touched` reaches into (see add).
  Rows rowsOf(const std::optional<pf::Rect>& touched) const;
  // Every pixel of the band is painted over: no leaf told from now on shows.
  bool whole() const { return fullRows_ == static_cast<int>(spans_.size()); }
  // The band's own rows.
  Rows band() const { return {firstRow_, firstRow_ + static_cast<int>(spans_.size())}; }

private:
  int firstRow_;
  int width_;
  // The last fills told over a span of a row, all of one translucent colour.
  struct Run {
    std::uint32_t colour = 0;
    int fills = 0;  // 0: none
    int first = 0;
    int end = 0;
  };
  // Counts the pixels [left, right) of the row as painted over.
  void paintOver(std::size_t row, int left, int right);

  std::vector<std::pair<int, int>> spans_;  // per row of the band, the pixels [first, second) painted over
  std::vector<Run> runs_;                   // per row of the band
  int fullRows_ = 0;                        // rows painted over from edge to edge
};

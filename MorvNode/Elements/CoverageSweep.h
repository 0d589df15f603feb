#pragma once

// Scanline rasterisation of the polygons a long path flattens to, into anti-aliased coverage by
// supersampling. Each pixel holds kSamplesAcross by kSamplesDown samples; along each sample row
// (a sub-scanline) every edge that crosses it changes the winding number from the first sample
// at or right of the crossing, and a sample is inside where the winding is non-zero (or odd).
// A pixel's level is the share of its samples inside. The scan goes down band by band of
// kBandRows scanlines; an edge table keyed by the band of each edge's top feeds the active edges,
// which leave once the scan passes their bottom. Crossings are not sorted: within a sample row
// they are counted into a row of winding changes, and a 64-bit mask a pixel tells where they lie,
// so a pixel without one is wholly inside or outside.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "MorvNode/Elements/PathParts.h"
#include "Platform/Point.h"
#include "Platform/Rect.h"

class ElementRenderer;

namespace pf {
class DrawingContext;
class Path;
}

namespace elementdrawing {

// The coverage of closed polygons over the whole pixels of an area, swept band by band. Each
// subpath's edges are gathered once, when the scan reaches the top of its box, and each edge is
// kept only until the scan passes it.
class CoverageSweep {
public:
  // Samples a pixel holds across and down: a level is the share of them covered. Down as many as
  // the drawing library samples a pixel's rows; across enough that the levels come within a few
  // steps of those it draws (it measures each sample row's cover exactly).
  static constexpr std::size_t kSamplesAcross = 64;
  static constexpr std::size_t kSamplesDown = 15;
  // The sweep's work is a step for each sample row each edge crosses. Where the subpaths' elements
  // times the rows their boxes span (a bound on the rows their lines cross, for lines, over the
  // whole picture: at most kMaxCoverageSide each, whatever part of it is swept) come to
  // more than kFullSampleRowsCrossed sample rows at kSamplesDown a pixel, a band whose edges
  // cross its rows more than kDenseCrossingsPerPixel times a pixel on average (tens of thousands
  // of lines across the picture, from curves reaching far off it and back: no pixel there shows
  // any one of them) is sampled kDenseSamplesDown rows a pixel instead. A small picture however
  // dense keeps all its samples, and honest dense drawings (a chart of 20,000 points crosses a
  // row some 540 times) stay far below the density.
  static constexpr double kDenseCrossingsPerPixel = 16.0;
  static constexpr double kFullSampleRowsCrossed = 2.0e8;
  static constexpr std::size_t kDenseSamplesDown = 3;
  // The edges of subpaths are gathered with a check for an abort after this many subpaths.
  static constexpr std::size_t kSubpathsPerCheck = 4096;

  // Gives the edges of a subpath to the sweep (addEdge), in device space. Edges that lie wholly
  // outside device rows `top` to `bottom` (those the sweep covers) may be left out.
  using Outline = std::function<void(const PartSubpath& subpath, double top, double bottom, CoverageSweep& sweep)>;

  // `pixels`: whole pixels, at most kMaxCoverageSide a side; `evenOdd`: the fill rule.
  // `fullSampleRows`: kFullSampleRowsCrossed, or another budget for tests.
  CoverageSweep(const pf::Rect& pixels, bool evenOdd, double fullSampleRows = kFullSampleRowsCrossed);

  // One edge of the polygons, in device space; level edges and those wholly below, above or
  // right of the pixels change no winding there and are dropped.
  void addEdge(pf::Point from, pf::Point to)
  {
    if (from.y == to.y || std::min(from.x, to.x) >= right_) {
      return;
    }
    const double edgeTop = std::min(from.y, to.y);
    const double edgeBottom = std::max(from.y, to.y);
    if (edgeBottom <= top_ || edgeTop >= bottom_) {
      return;
    }
    edgeTable_[bandOf(edgeTop)].push_back({from, to});
  }

  // Sweeps the polygons that `outline` gives for each of `subpaths` and hands each band that
  // they cover anywhere to `drawBand`. The pass's abort is checked every kSubpathsPerCheck
  // subpaths gathered in a band, and before each scanline; an aborted band is not handed on.
  PartsOutcome sweep(const std::vector<PartSubpath>& subpaths, ElementRenderer& renderer,
                     const std::function<void(const FillBand&)>& drawBand, const Outline& outline);
  // The bands swept with kDenseSamplesDown sample rows a pixel so far.
  std::size_t denseBandsSwept() const { return denseBands_; }

private:
  struct Edge {
    pf::Point from;
    pf::Point to;
  };
  // An edge that crosses more sample rows of the band than it is worth storing crossings for:
  // followed row by row as the band is swept.
  struct LongEdge {
    double x0;  // x at y0
    double y0;
    double slope;  // dx / dy
    std::uint32_t first;  // its sample rows in the band, [first, last)
    std::uint32_t last;
    int direction;
  };
  static constexpr std::size_t kBandSampleRows = kBandRows * kSamplesDown;

  std::size_t bandOf(double y) const;
  // The first sample row of the band whose centre lies at or below `y`.
  std::size_t firstSampleRow(double y) const;
  // Records where `edge` crosses the sample rows of the band; answers whether it crosses any.
  bool crossBand(const Edge& edge);
  // Counts the samples of one sample row inside, pixel by pixel, into covered_.
  void sweepSampleRow(std::size_t sampleRow);

  double left_;
  double top_;
  double right_;
  double bottom_;
  std::size_t columns_;
  std::size_t rows_;
  std::size_t bands_;
  bool evenOdd_;
  double fullSampleRows_;
  // The edges by the band their top lies in, and those the band being swept may cross.
  std::vector<std::vector<Edge>> edgeTable_;
  std::vector<Edge> active_;

  // The band being swept.
  double bandTop_ = 0;
  double bandBottom_ = 0;
  std::size_t sampleRows_ = 0;
  std::size_t samplesDown_ = kSamplesDown;  // the band's sample rows a pixel
  std::size_t denseBands_ = 0;
  bool densityChecked_ = false;  // the subpaths' bound passes kFullSampleRowsCrossed
  std::array<double, kBandSampleRows> sampleYs_{};  // the sample rows' centres
  // Where an edge crosses a sample row, one word each, by sample row: whether the edge runs down
  // (+1 to the winding, as the drawing library counts, else -1) and the first sample column at
  // or right of the crossing. Each row's buffer keeps its size from band to band.
  std::array<std::vector<std::uint32_t>, kBandSampleRows> crossings_;
  // The long edges by the first sample row they cross, and those crossing the row being swept.
  std::array<std::vector<LongEdge>, kBandSampleRows> longStarting_;
  std::vector<LongEdge> crossingLong_;
  // The edges wholly left of the pixels, as the changes of winding they make at the first sample
  // column from each sample row on (one more row past the last), and their sum down to the row
  // being swept.
  std::array<int, kBandSampleRows + 1> leftChanges_{};
  int leftWinding_ = 0;
  // Windings change at sample columns: kSamplesAcross a pixel, one more past the last.
  std::vector<int> changes_;
  // Which samples of a pixel have a change of winding on the sample row, one bit each (the
  // other pixels are covered wholly or not at all).
  std::vector<std::uint64_t> changed_;
  std::vector<std::uint16_t> covered_;  // samples inside, per pixel of the scanline
  std::size_t stride_;
  std::vector<std::uint8_t> levels_;
};

// Sweeps the fill of `path` (under the context's transformation, with the rule `evenOdd` says)
// over `area` of device space, band by band, and hands each band that it covers anywhere to
// `drawBand` (which composites it, see DrawingContext::fillCoverage). The pass's abort is
// checked while the path's edges are gathered and before each scanline (an aborted band is not
// handed on).
PartsOutcome fillInBands(pf::DrawingContext& context, const pf::Path& path, bool evenOdd, const pf::Rect& area,
                         ElementRenderer& renderer, const std::function<void(const FillBand&)>& drawBand);

}  // namespace elementdrawing

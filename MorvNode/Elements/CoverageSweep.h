#pragma once

// Scanline rasterisation of the polygons a long path flattens to, into anti-aliased coverage by
// supersampling. Each pixel holds kSamplesAcross by kSamplesDown samples; along each sample row
// (a sub-scanline) every edge that crosses it changes the winding number from the first sample
// at or right of the crossing, and a sample is inside where the winding is non-zero (or odd).
// A pixel's level is the share of its samples inside. The scan goes down band by band of
// kBandRows scanlines; an edge table keyed by the band of each edge's first sample row feeds the
// edges crossing the band being swept, which leave once the scan passes their bottom. Crossings
// are not sorted: within a sample row they are counted into a row of winding changes, and a
// 64-bit mask a pixel tells where they lie, so a pixel without one is wholly inside or outside.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
  // any one of them) is sampled kDenseSamplesDown rows a pixel instead. Past kStepsBoundedPast
  // times that bound (thousands of such curves over a picture of millions of pixels: a few
  // crossings a pixel there come to a billion steps), a band is sampled with the most rows a
  // pixel among kSampleRowsChoices whose steps come to at most kMostStepsPerPixel a pixel, down to
  // one row a pixel. A small picture however dense keeps all its samples, and honest dense
  // drawings (a chart of 20,000 points crosses a row some 540 times) stay far below the density.
  static constexpr double kDenseCrossingsPerPixel = 16.0;
  static constexpr double kFullSampleRowsCrossed = 2.0e8;
  static constexpr std::size_t kDenseSamplesDown = 3;
  static constexpr double kStepsBoundedPast = 10.0;
  static constexpr double kMostStepsPerPixel = 48.0;
  static constexpr std::array<std::size_t, 4> kSampleRowsChoices{kSamplesDown, 5, kDenseSamplesDown, 1};
  // The edges of subpaths are gathered with a check for an abort after this many subpaths.
  static constexpr std::size_t kSubpathsPerCheck = 4096;

  // Gives the edges of a subpath to the sweep (addEdge), in device space. Edges that lie wholly
  // outside device rows `top` to `bottom` (those the sweep covers) may be left out.
  using Outline = std::function<void(const PartSubpath& subpath, double top, double bottom, CoverageSweep& sweep)>;

  // `pixels`: whole pixels, at most kMaxCoverageSide a side; `evenOdd`: the fill rule.
  // `fullSampleRows`: kFullSampleRowsCrossed, or another budget for tests.
  CoverageSweep(const pf::Rect& pixels, bool evenOdd, double fullSampleRows = kFullSampleRowsCrossed);

  // One edge of the polygons, in device space; level edges and those wholly below, above or
  // right of the pixels change no winding there and are dropped. Each is held in 16 bytes, by the
  // sample rows of the area it crosses, in blocks of kBlockLines by the band its first one lies
  // in (a store that grows without the slack and the copies of one grown edge by edge), until
  // the sweep reaches that band.
  //
  // `weight` edges lying on the same line (an outline that retraces itself, see FillOutlineCache)
  // are held as one edge that changes the winding by `weight` at each of its crossings, in runs
  // of at most kMostLineWeight: the coverage is the same as for as many edges added one by one,
  // and so is the choice of sample rows (the density counts each of them). A weight below 1
  // changes nothing.
  void addEdge(pf::Point from, pf::Point to, long long weight = 1);
  static constexpr std::size_t kBlockLines = 4096;
  static constexpr long long kMostLineWeight = 16;

  // Sweeps the polygons that `outline` gives for each of `subpaths` and hands each band that
  // they cover anywhere to `drawBand`. The pass's abort is checked every kSubpathsPerCheck
  // subpaths gathered in a band, and before each scanline; an aborted band is not handed on.
  PartsOutcome sweep(const std::vector<PartSubpath>& subpaths, ElementRenderer& renderer,
                     const std::function<void(const FillBand&)>& drawBand, const Outline& outline);
  // The bands swept with fewer than kSamplesDown sample rows a pixel so far.
  std::size_t denseBandsSwept() const { return denseBands_; }
  // The most bytes the edges held at once, in their blocks and among those crossing the band
  // being swept (what a sweep keeps besides one band's coverage and crossings).
  std::size_t mostEdgeBytesHeld() const { return mostEdgeBytes_; }
  // The steps the sweep took along the long edges, row by row: one for each long edge a sample
  // row crosses, and one for each column where upright long edges stand (they are taken
  // together there).
  std::size_t longEdgeSteps() const { return longEdgeSteps_; }

private:
  // An edge, by the sample rows of the area it crosses, [first, first + rows), counted from the
  // area's top kSamplesDown a pixel; `first` is held within the band (of kBandSampleRows) of its
  // block. The rows of a band swept with fewer rows a pixel are among these (the middle one of
  // each run of kSamplesDown / samplesDown_). An edge is held only over the columns of the
  // area: rows where it lies left of them are held apart as a line of its own there (`step` 0,
  // `at` below 0), which changes the winding from the first sample on; rows right of them are
  // left out. So the step, held to a float's precision, moves its crossings by far less than a
  // sample over the rows held.
  struct Line {
    double at;   // the sample column it crosses the first at, less half a column
    float step;  // how far it moves across from one row to the next, in sample columns
    std::uint32_t rows : 19;  // at most kSamplesDown * kMaxCoverageSide
    std::uint32_t firstInBand : 8;
    std::uint32_t down : 1;  // +weight to the winding, else -weight
    std::uint32_t weightLess1 : 4;  // the edges it stands for, less one
  };
  struct Block {
    std::unique_ptr<Line[]> lines;
    std::size_t size = 0;
    std::size_t capacity = 0;
  };
  static constexpr std::size_t kFirstBlockLines = 64;
  // An edge that crosses more sample rows of the band than it is worth storing crossings for:
  // followed row by row as the band is swept.
  struct LongEdge {
    double at;    // as a Line's, at the sample row `first`
    double step;  // from one sample row of the band to the next
    std::uint32_t first;  // its sample rows in the band, [first, last)
    std::uint32_t last;
    int direction;  // the change of winding it makes (its weight, signed): that of coincident edges, summed
  };
  // Where upright long edges start or end at a sample row of the band: their change of the
  // winding at `column` from that row on, and the edges standing there (+1 or -1). Those at one
  // column change the winding there together, as a rectangle's sides do, so a sample row takes
  // a step for each column they stand at, not for each of them.
  struct UprightChange {
    std::uint32_t column;
    int change;
    int edges;
  };
  static constexpr std::size_t kBandSampleRows = kBandRows * kSamplesDown;
  static_assert(kBandSampleRows <= 256, "a line's first row in its band fits its bits");
  static_assert(kSamplesDown * static_cast<std::size_t>(kMaxCoverageSide) < (std::size_t{1} << 19),
                "a line's rows fit their bits");
  static_assert(kMostLineWeight <= 16, "a line's weight fits its bits");
  static_assert(std::ranges::all_of(kSampleRowsChoices, [](std::size_t rows) { return kSamplesDown % rows == 0; }),
                "a sparser band's sample rows are among the others");

  std::size_t bandOf(double y) const;
  // Holds the sample rows [first, end) of an edge, `at` and `step` as a Line's.
  void holdLine(std::size_t first, std::size_t end, double at, double step, bool down, long long weight);
  // The index, among the band's sample rows, of the first at or below its fine sample row `row`
  // (kSamplesDown a pixel, from the band's top).
  std::size_t sampleIndexFrom(std::size_t row) const;
  // Where `line` (from its first row in the band) crosses the sample rows of the band: counted
  // into the rows' and the long edges' places first, then `Place`d there.
  template <bool Place>
  void crossBand(const Line& line, std::size_t bandFineRows);
  // Long edges starting at one sample row of the band that cross every row at the same place
  // (copies of one outline drawn over one another) are followed as one, their changes summed:
  // each row's are kept from longFrom_[row] to longNext_[row].
  void mergeCoincidentLongEdges();
  // Clears what upright edges left at the columns of the band swept before, and makes room for
  // the band's `changes` of them.
  void startUprightEdges(std::size_t changes);
  // Counts the samples of one sample row inside, pixel by pixel, into covered_.
  void sweepSampleRow(std::size_t sampleRow);
  void noteEdgeBytes();

  double left_;
  double top_;
  double right_;
  double bottom_;
  std::size_t columns_;
  std::size_t rows_;
  std::size_t bands_;
  bool evenOdd_;
  double fullSampleRows_;
  // The edges by the band their first sample row lies in, and those crossing the band being
  // swept (each held from its first row in the band on).
  std::vector<std::vector<Block>> edgeTable_;
  std::vector<Line> active_;
  std::vector<Line> goingOn_;  // those going on below the band, while it is swept
  std::size_t linesRoom_ = 0;  // in the blocks held
  std::size_t mostEdgeBytes_ = 0;
  std::size_t bandBeingSwept_ = 0;

  // The band being swept.
  double bandTop_ = 0;
  std::size_t sampleRows_ = 0;
  std::size_t samplesDown_ = kSamplesDown;  // the band's sample rows a pixel
  std::size_t rowsApart_ = 1;                // kSamplesDown / samplesDown_
  std::size_t denseBands_ = 0;
  bool densityChecked_ = false;  // the subpaths' bound passes kFullSampleRowsCrossed
  bool stepsBounded_ = false;    // and kStepsBoundedPast times it
  // Where the edges cross the sample rows of the band, one word each, row after row (each row's
  // from crossingsFrom_[row] to crossingsFrom_[row + 1]): whether the edge runs down (+1 to the
  // winding, as the drawing library counts, else -1, times the edge's weight, held less one) and
  // the first sample column at or right of the crossing (one past the last where it lies right
  // of them). The edges are counted first, so the buffer is made once, as large as the densest
  // band needs, and kept from band to band.
  std::unique_ptr<std::uint32_t[]> crossings_;
  std::size_t crossingsRoom_ = 0;
  std::array<std::size_t, kBandSampleRows + 2> crossingsFrom_{};
  std::array<std::size_t, kBandSampleRows + 1> crossingsNext_{};  // where each row's next goes
  // The long edges by the first sample row they cross (likewise, from longFrom_[row] to
  // longFrom_[row + 1]), and those crossing the row being swept.
  std::unique_ptr<LongEdge[]> longEdges_;
  std::size_t longEdgesRoom_ = 0;
  std::array<std::size_t, kBandSampleRows + 2> longFrom_{};
  std::array<std::size_t, kBandSampleRows + 1> longNext_{};
  std::vector<LongEdge> crossingLong_;
  // The upright long edges' starts and ends by sample row (likewise), and, over the band being
  // swept, the change of winding and the edges standing at each sample column (made when a band
  // first has one), with the columns where edges stand.
  std::unique_ptr<UprightChange[]> uprightChanges_;
  std::size_t uprightChangesRoom_ = 0;
  std::array<std::size_t, kBandSampleRows + 3> uprightFrom_{};
  std::array<std::size_t, kBandSampleRows + 2> uprightNext_{};
  std::vector<int> uprightWinding_;
  std::vector<int> uprightEdges_;
  std::vector<std::uint8_t> uprightListed_;
  std::vector<std::uint32_t> uprightColumns_;
  std::size_t longEdgeSteps_ = 0;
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
// The same for a path the renderer may keep the merged outline of (see FillOutlineCache): one
// that retraces itself is swept from the outline, flattened once under the linear part of the
// context's transformation and placed at its translation, into the coverage its edges give one
// by one.
PartsOutcome fillInBands(pf::DrawingContext& context, const pf::SharedPath& path, bool evenOdd, const pf::Rect& area,
                         ElementRenderer& renderer, const std::function<void(const FillBand&)>& drawBand);

}  // namespace elementdrawing

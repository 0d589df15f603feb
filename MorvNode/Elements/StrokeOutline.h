#pragma once

// A stroker for long paths: the stroke of a flattened path as an outline polygon whose non-zero
// fill covers what the stroke covers, handed to the coverage sweep (CoverageSweep) as edges.
// For each line of the path, the offset line a half width to its left and the one to its right
// (run backwards), tied at each end by the join with the next line (miter, round, bevel) or by
// the cap (butt, square, round). Every piece of the stroke (a line's band, a join's wedge, a cap)
// is wound the same way, so the winding number is at least one wherever any piece covers,
// however they overlap: the coverage is that of the whole path stroked at once.
//
// pf::StrokeOutline (the drawing context's dense strokes) outlines a stroke too, but does not
// serve here: it hands on a convex polygon for each line, join and cap, its pen the circle of a
// user-space half width under the transformation (an ellipse on the device) with arcs stepped
// from each join's own side, and it remembers lines and joins to leave out their repeats. This
// one chains a run's sides into one outline whose open ends may go without a cap (the runs that
// stop where elements are left out of a band's rows), its pen a circle in device units whose
// vertices stand at fixed angles. Drawn through the other, a stroke's rim would move by up to the
// pens' tolerance, and a run cut by a band would gain caps it does not have.

#include <cstddef>
#include <functional>
#include <vector>

#include "MorvNode/Elements/PathParts.h"
#include "Platform/Point.h"
#include "Platform/Rect.h"
#include "Platform/StrokeStyle.h"

class ElementRenderer;

namespace pf {
class DrawingContext;
class Path;
}

namespace elementdrawing {

class CoverageSweep;

// The outline of one stroke, run by run of flattened lines. On the side a join turns away from
// (its outer side) the chain follows the join: bevel, miter or an arc through the vertices of a
// polygonal pen; on the inner side it crosses straight over, or through the join's point where a
// line is too short for the two sides to overlap there.
class StrokeOutline {
public:
  StrokeOutline(double half, pf::LineCap cap, pf::LineJoin join, double miterLimit);

  // A run of lines of one subpath: `points` in order, each apart from the one before; a closed
  // run ends at its first point (or next to it). `drawn`: the run had a line (of no length perhaps), so
  // that a run of one point is a dot. An open run is capped at its start and its end as `capped`
  // says: an end where the subpath goes on (by lines that are not drawn, far enough from the area
  // swept that neither they nor their joins reach it) has no cap, and leaves the chain open there.
  // (No member initializers: a default argument of the class it is nested in could not use them.)
  struct Capped {
    bool start;
    bool end;
  };
  void addRun(const std::vector<pf::Point>& points, bool closed, bool drawn, CoverageSweep& sweep,
              Capped capped = {true, true});

private:
  struct Segment {
    pf::Point from;
    pf::Point to;
    pf::Point unit;    // along, length 1
    // A half width long, a quarter turn from `unit` (as +x turns to +y): its side is called left.
    pf::Point normal;
    double length;
  };

  Segment segment(pf::Point from, pf::Point to) const;

  // From `from` to `to` along the pen around `centre`, turning by `turn` radians (negative: the
  // way every piece of the outline is wound), through the pen's vertices strictly between.
  void arc(pf::Point centre, pf::Point from, pf::Point to, double turn, CoverageSweep& sweep);

  void addJoin(const Segment& before, const Segment& after, CoverageSweep& sweep);

  // The inner side of a join: straight over where both lines are long enough that their bands
  // overlap across the join (the triangle it cuts off lies in both), else through its point.
  void innerLine(pf::Point from, pf::Point to, pf::Point centre, const Segment& before, const Segment& after,
                 double sine, CoverageSweep& sweep);

  void addCaps(const Segment& first, const Segment& last, Capped capped, CoverageSweep& sweep);

  // A cap at `at`, facing `unit`, from `at + normal` around to `at - normal`.
  void addCap(pf::Point at, pf::Point normal, pf::Point unit, CoverageSweep& sweep);

  // A run of no length: a round cap draws the pen; other caps draw nothing (which way a square
  // would face is not known).
  void addDot(pf::Point centre, CoverageSweep& sweep);

  double half_;
  pf::LineCap cap_;
  pf::LineJoin join_;
  double miterLimit_;
  std::vector<pf::Point> pen_;
  double penStep_ = 0;
  std::vector<Segment> segments_;
};


// A solid stroke of a path drawn by parts, in device units: its width (a circular pen, whatever
// the context's transformation), its caps and joins, and the miter limit.
struct BandStroke {
  double width;
  pf::LineCap cap;
  pf::LineJoin join;
  double miterLimit;
};
// Sweeps the stroke of `path` (flattened under the context's transformation) over `area` of
// device space as the non-zero fill of its outline (see StrokeOutline), so that the levels are
// those of the whole path stroked at once, where subpaths overlap too, to within a sample's share
// of a pixel. Hands each band it covers to `drawBand` (see fillInBands; composited once, see
// DrawingContext::strokeCoverage). The pass's abort is checked while the outline is gathered and
// before each scanline. NotByParts (nothing drawn): a point is not finite, the width or miter
// limit cannot be drawn this way, or the subpaths are long enough (they run up and down by more
// than kSweptStrokeMostRise device units each, on average) that the library strokes them one by
// one in less time; stroke the path otherwise then.
PartsOutcome strokeInBands(pf::DrawingContext& context, const pf::Path& path, const BandStroke& stroke,
                           const pf::Rect& area, ElementRenderer& renderer,
                           const std::function<void(const FillBand&)>& drawBand);
// Measured on outlines of tens of thousands of subpaths: small closed curves (running up and down
// by about 580 device units each at 400 %) draw in less time swept, polygons of 30 corners spread
// over the canvas (about 750 at 25 %, and more when larger) in less time one by one.
constexpr double kSweptStrokeMostRise = 640;

}  // namespace elementdrawing

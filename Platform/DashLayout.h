#pragma once

// Dashes laid out as Cairo lays them, and measures of what a dash pattern covers.
//
// Cairo lays out every dash of a stroke before it draws any, and a PDF page keeps them all: a
// dashed line ten million periods long takes gigabytes. A dashed stroke that reaches beyond
// Cairo's coordinates, or that Cairo would flatten into more than kMaxLaidOutDashes lines or lay
// out in as many dashes (curves with stray handles far off the page), is laid out here only near
// what shows: the paths are flattened near the area as CurveCutNearArea.h flattens them, and each
// far piece of curve becomes its chord carrying the length of its piece, measured (not flattened)
// by halving it until its control polygon and chord agree within kFarLengthTolerance (a cubic's
// length from them, (chord + polygon) / 2, is exact for a line and its error falls sixteenfold at
// each halving: Gravesen). The dashes, laid out in user space along the whole length, so come back
// into the area within about a hundredth of a pixel of where the whole path puts them. Past
// kMostLengthSplits halvings of a piece, or kMostLengthSteps for a stroke, a piece's length is
// taken from its polygon and chord as they stand, within a few percent.
//
// Where even the dashes near the area would be too many (a pattern finer than half a pixel, or a
// path retraced many times over), the stroke is drawn as a solid line of its average coverage
// (dashShare, dashCoverage): a circle retraced a hundred times over with a sparse pattern is a
// solid ring. On a bitmap the dashes of separate visible stretches can differ from one stroke by
// up to a quarter of full coverage where their antialiased edges overlap.

#include <array>
#include <vector>

#include <cairo.h>

#include "Platform/AffineTransform.h"
#include "Platform/CairoBridge.h"
#include "Platform/CurveCutNearArea.h"
#include "Platform/Path.h"
#include "Platform/Point.h"
#include "Platform/Rect.h"

namespace pf::detail {

// Cairo lays out every dash of a stroke before it draws any, and a PDF page keeps them all: a
// dashed line ten million periods long takes gigabytes. Beyond this many dashes, only the
// dashes near the visible area are laid out.
constexpr double kMaxLaidOutDashes = 1.0e5;

// How closely DashedLines measures a far piece of curve, in surface units: the dashes that come
// back into the area land within about this much of where the piece's exact length puts them.
constexpr double kFarLengthTolerance = 0.01;
// The deepest a far piece is halved to measure it, and the most steps (each the control polygon
// and chord of two halves) one stroke takes to measure its far pieces; past either, a piece's
// length is taken from its polygon and chord as they stand, within a few percent.
constexpr int kMostLengthSplits = 20;
constexpr double kMostLengthSteps = 1 << 20;

// A cubic's length from its control polygon and chord, (chord + polygon) / 2: exact for a line,
// and its error falls sixteenfold each time the curve is halved (Gravesen).
double roughLength(const std::array<Point, 4>& q);

// The dashes of an open line (or of a closed one, `closed`, its last point joined back to its
// first) laid out as Cairo lays them: from `offset` into `pattern` (alternating on and off
// lengths, an even list), each dash a line of its own keeping the corners it spans. A dash that
// runs over the start of a closed line is joined to the one it meets there; one that goes all
// the way round is closed. A dash of no length is a line of one point twice (caps draw it).
std::vector<Polyline> dashesAlong(const std::vector<Point>& points, bool closed, const std::vector<double>& pattern,
                                  double offset);

// Paths (user space, mapped to the surface by `toDevice`) flattened for a dashed stroke cut to
// `box` (surface space): near the box within `flatness`, as addCubicNear flattens them, and
// each piece of curve whose control points all lie outside the box as its chord. Each chord
// carries the length of its piece, measured by halving it until polygon and chord agree
// (kFarLengthTolerance) rather than by flattening it: the dashes, laid out in user space along
// the whole length, come back into the box where the whole path puts them, and the work follows
// the part near the box, not how far the curves swing beyond it.
class DashedLines {
public:
  DashedLines(const AffineTransform& toDevice, const Rect& box, double flatness)
      : toDevice_(toDevice), box_(box), flatness_(flatness),
        tolerance_(kFarLengthTolerance / std::sqrt(std::abs(toDevice.determinant())))
  {
  }

  void add(const Path& path)
  {
    forEachElement(
        path, [&](Point to) { lines.push_back({{to}, false, {}}); },
        [&](Point from, Point to) { line(to, distance(from, to)); },
        [&](const std::array<Point, 4>& q) { cubic(q, 0); },
        [&](Point, Point) {
          if (!lines.empty()) {
            lines.back().closed = true;
          }
        });
  }

  std::vector<Polyline> lines;  // user space
  double linesMade = 0.0;

private:
  void line(Point to, double along)
  {
    if (lines.empty()) {
      return;  // not met: every subpath of a Path starts with a move
    }
    lines.back().points.push_back(to);
    lines.back().lengths.push_back(along);
    linesMade += 1;
  }

  void cubic(const std::array<Point, 4>& q, int splits)
  {
    const std::array<Point, 4> d = {toDevice_.apply(q[0]), toDevice_.apply(q[1]), toDevice_.apply(q[2]),
                                    toDevice_.apply(q[3])};
    const bool finite =
        std::all_of(d.begin(), d.end(), [](Point p) { return std::isfinite(p.x) && std::isfinite(p.y); });
    if (!finite || curveReach(d, box_) == CurveReach::Outside) {
      line(q[3], measured(q, roughLength(q), tolerance_, 0));
      return;
    }
    // As addCubicNear, in surface space.
    const double deviation =
        2.0 * std::max(length(d[0] * 0.5 - d[1] + d[2] * 0.5), length(d[1] * 0.5 - d[2] + d[3] * 0.5));
    const double pieces = std::sqrt(0.75 * deviation / flatness_);
    if (!(pieces > 2.0) || splits >= kMaxNearSplits) {
      Point previous = q[0];
      farcurve::evenSteps(q, pieces, [&](Point point) {
        line(point, distance(previous, point));
        previous = point;
      });
      return;
    }
    // Cut or halved in user space: an affine map keeps the pieces of a curve its pieces.
    if (const std::optional<double> t = farcurve::nearEndCut(d, box_, kMaxNearSplits - splits - 1)) {
      if (const auto pieces = farcurve::cutAt(q, *t); farcurve::finite(pieces)) {
        cubic(pieces[0], splits + 1);
        cubic(pieces[1], splits + 1);
        return;
      }
    }
    const auto halves = farcurve::halves(q);
    cubic(halves[0], splits + 1);
    cubic(halves[1], splits + 1);
  }

  // The length of the cubic `q` (user space), `rough` its roughLength, within about `tolerance`.
  double measured(const std::array<Point, 4>& q, double rough, double tolerance, int splits)
  {
    if (splits >= kMostLengthSplits || stepsLeft_ <= 0.0) {
      return rough;
    }
    stepsLeft_ -= 1.0;
    const auto halves = farcurve::halves(q);
    const double first = roughLength(halves[0]);
    const double second = roughLength(halves[1]);
    if (!(std::abs(first + second - rough) > tolerance)) {
      return first + second;
    }
    return measured(halves[0], first, tolerance / 2, splits + 1) +
           measured(halves[1], second, tolerance / 2, splits + 1);
  }

  AffineTransform toDevice_;
  Rect box_;
  double flatness_;
  double tolerance_;  // user units
  double stepsLeft_ = kMostLengthSteps;
};

// The length of a dash pattern's period: an odd list repeats with on and off swapped.
double dashPeriod(const std::vector<double>& dashes);

// Cairo's current dash pattern: its lengths, its offset and its period (see dashPeriod).
struct DashPattern {
  std::vector<double> dashes;
  double offset = 0.0;
  double period = 0.0;
};
DashPattern dashPatternOf(cairo_t* cr);

// How far a cap of `cap` reaches along the line, both ends of a dash together.
double capLength(cairo_line_cap_t cap, double halfWidth);

// The share of its line that the dashes of a pattern cover (`period` its dashPeriod), each
// widened by `capLength` of caps; at most the whole line.
double dashShare(const std::vector<double>& dashes, double period, double capLength);

// What dashes covering `share` of their line cover of the area the line covers, when the line
// (`inked` its length times its width) lies within a box of `boxArea`: where it passes k times
// over the same area, the dashes falling anywhere along it leave (1 - share)^k of it uncovered
// (a circle retraced a hundred times over is a solid ring). k is taken as the line's area over
// the box's, at least 1: a bound from below where the line leaves part of the box bare.
double dashCoverage(double share, double inked, double boxArea);

// About what Cairo makes of paths (user space, mapped to the surface by `toDevice`) stroked whole
// with dashes: the lines it flattens them into within `tolerance` (surface units), each curve
// also counted as the pieces of kCurveCutSide that appendCurvedPaths halves it into, and their
// length in user units.
struct WholeStroke {
  double lines = 0.0;
  double length = 0.0;
};

WholeStroke wholeStrokeOf(const std::vector<const Path*>& paths, const AffineTransform& toDevice, double tolerance);

}  // namespace pf::detail

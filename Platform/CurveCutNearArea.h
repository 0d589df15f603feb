#pragma once

// Cutting paths to an area: a segment to a box (Liang and Barsky: the segment's parameter range
// inside each of the box's four half-planes, intersected), a polygon to a box (Sutherland and
// Hodgman: cut by each edge's half-plane in turn; inside the box it covers the same area with
// either fill rule, the cut adding edges along the box only), a convex polygon to a half-plane,
// and curves flattened near an area only: a cubic is halved exactly (at t = 1/2) until each
// piece's control points lie wholly outside the area (the piece becomes its chord: curve and
// chord bound a region within the hull of the control points, so a fill or a stroke cut to the
// area is the same either way) or it lies within the flatness of its chord. The work follows the
// part of a curve near the area, not how far the curve swings beyond it; a piece is halved at
// most kMaxNearSplits times, and a curve far larger than the area is first cut where its end
// pieces come down to the area's size (see FarCurveCut.h).
//
// The sizes here are surface units; which paths are cut, and how a curve is halved, do not
// depend on the area drawn, so a picture drawn in bands gets the same pixels in each band as
// drawn whole.

#include <array>
#include <cstddef>
#include <vector>

#include "Platform/CairoBridge.h"
#include "Platform/FarCurveCut.h"
#include "Platform/Path.h"
#include "Platform/Point.h"
#include "Platform/Rect.h"

namespace pf::detail {

// Cairo flattens each curve whole on a bitmap, into lines that grow with the curve's size
// whatever part of it is drawn, and works on each line beside the picture in every row it spans:
// a curve whose handles lie far beyond the picture (a stray handle in an imported file) costs
// thousands of lines for a few pixels. A path larger than this (surface units, either way) is
// handed to Cairo cut to the area drawn (see CurveCut). The size, and so which paths are cut and
// how, does not depend on the area: a picture drawn in bands gets the same pixels in each band
// as drawn whole.
constexpr double kCurveCutSide = 256.0;
// A vector target (PDF, EPS, a recording) keeps the curves it is handed and draws them only when
// its page ends, each whole: it works through every line of a stroke's outline, caps and joins
// included, to find what the stroke covers. There a path is cut only when it reaches farther
// beyond the area that shows than this many times that area's size (and than kCurveCutSide):
// paths near the page, the page's own and a background larger than it, go to the target as they
// are, and within the area a cut path keeps every curve that lies wholly inside it as it is.
constexpr double kVectorCutReach = 1.0;
// A curve (or piece of one) that Cairo flattens into at most this many lines, and no larger than
// kCurveCutSide, is handed whole.
constexpr double kWholeCurveLines = 16.0;
constexpr int kMostCurveSplits = 48;
// On a bitmap, a piece across the area within Cairo's tolerance of its chord, no larger than
// this (surface units, the largest surface's side), is handed as that line. Chords reaching a
// hundred thousand units off, each ray drawn as one line from the picture to there, lost the
// thin wedge between two rays where it crosses the picture, filled and stroked.
constexpr double kChordSide = 32768.0;

// The flatness, in surface units, of far geometry cut that way.
constexpr double kFarFlatness = 0.05;

// The part [t0, t1] of the segment a-b inside `box` (Liang and Barsky); false when none.
bool clipSegment(Point a, Point b, const Rect& box, double& t0, double& t1);

// The polygon cut to `box` (Sutherland and Hodgman): inside the box it covers the same area
// with either fill rule; the cut adds edges along the box only.
std::vector<Point> clipPolygon(std::vector<Point> polygon, const Rect& box);

// The part of a convex polygon on the side of the line through `at` across `out` (a unit vector)
// that `out` points away from, up to `distance` along it.
std::vector<Point> clipPolygonBeyond(const std::vector<Point>& polygon, Point at, Point out, double distance);

// The deepest a curve is halved while its pieces are sorted into near and far.
constexpr int kMaxNearSplits = 40;

// The cubic from `start` through c1, c2 to `end`, added to `flat` (a Path, or a LinesNearCount)
// as lines: its pieces whose control points all lie outside `box` as their chord (curve and
// chord bound a region within the hull of the control points, so a fill or a stroke cut to the
// box is the same either way), the others within `flatness`: a piece within it of its chord as
// the chord (see withinOfChord). The work follows the part near the box, not how far the curve
// swings beyond it.
template <typename Flat>
void addCubicNear(Flat& flat, Point start, Point c1, Point c2, Point end, const Rect& box, double flatness,
                  int splits = 0)
{
  const double minX = std::min({start.x, c1.x, c2.x, end.x});
  const double minY = std::min({start.y, c1.y, c2.y, end.y});
  const Rect hull(minX, minY, std::max({start.x, c1.x, c2.x, end.x}) - minX,
                  std::max({start.y, c1.y, c2.y, end.y}) - minY);
  if (!hull.intersects(box) || farcurve::withinOfChord({start, c1, c2, end}, flatness)) {
    flat.lineTo(end);
    return;
  }
  // From the bound on the second derivative; halved coordinates first, so that far points of
  // the largest size stay finite.
  const double deviation = 2.0 * std::max(length(start * 0.5 - c1 + c2 * 0.5), length(c1 * 0.5 - c2 + end * 0.5));
  const double pieces = std::sqrt(0.75 * deviation / flatness);
  if (!(pieces > 2.0) || splits >= kMaxNearSplits) {
    farcurve::evenSteps({start, c1, c2, end}, pieces, [&flat](Point to) { flat.lineTo(to); });
    return;
  }
  // A piece far larger than the box is cut where it comes down to the box's size at an end
  // near it: a few lines there and a chord beyond, rather than a chord for each halving.
  if (const auto pieces = farcurve::cutNearEnd({start, c1, c2, end}, box, kMaxNearSplits - splits - 1)) {
    for (const farcurve::Cubic& piece : *pieces) {
      addCubicNear(flat, piece[0], piece[1], piece[2], piece[3], box, flatness, splits + 1);
    }
    return;
  }
  for (const farcurve::Cubic& half : farcurve::halves({start, c1, c2, end})) {
    addCubicNear(flat, half[0], half[1], half[2], half[3], box, flatness, splits + 1);
  }
}

// What flattenedNear would make of a path, counted as it is made but not kept: its elements,
// moves and closes as a Path adds them.
class LinesNearCount {
public:
  void moveTo(Point p)
  {
    start_ = current_ = p;
    open_ = true;
    ++elements_;
  }
  void lineTo(Point p)
  {
    if (!open_) {
      if (elements_ == 0) {
        return;  // refused by a Path too: no current point
      }
      moveTo(current_);  // a Path starts a subpath after a close where the closed one started
    }
    current_ = p;
    ++elements_;
  }
  void closeSubpath()
  {
    if (open_) {
      current_ = start_;
      open_ = false;
      ++elements_;
    }
  }
  std::optional<Point> currentPoint() const { return elements_ > 0 ? std::optional<Point>(current_) : std::nullopt; }
  double elementCount() const { return static_cast<double>(elements_); }

private:
  Point start_;
  Point current_;
  bool open_ = false;
  std::size_t elements_ = 0;
};

// `path` (surface space) added to `flat` (a Path, or a LinesNearCount) flattened for a cut to
// `box`: see addCubicNear.
template <typename Flat>
void addFlattenedNear(Flat& flat, const Path& path, const Rect& box, double flatness)
{
  Point current;
  for (const PathElementView element : path.elements()) {
    const auto& p = element.points;
    switch (element.type) {
    case PathElementType::MoveTo:
      flat.moveTo(p[0]);
      break;
    case PathElementType::LineTo:
      flat.lineTo(p[0]);
      break;
    case PathElementType::QuadCurveTo:
      // The cubic with the same curve: control points two thirds of the way to the quad's.
      addCubicNear(flat, current, current + (p[0] - current) * (2.0 / 3.0), p[1] + (p[0] - p[1]) * (2.0 / 3.0), p[1],
                   box, flatness);
      break;
    case PathElementType::CurveTo:
      addCubicNear(flat, current, p[0], p[1], p[2], box, flatness);
      break;
    case PathElementType::CloseSubpath:
      flat.closeSubpath();
      break;
    }
    if (const std::optional<Point> point = flat.currentPoint()) {
      current = *point;
    }
  }
}

// A path in surface space flattened for a cut to `box`: see addCubicNear.
Path flattenedNear(const Path& path, const Rect& box, double flatness);

// The elements flattenedNear would make of `path`, without making them.
double linesNear(const Path& path, const Rect& box, double flatness);

// Hands `line` the lines of the cubic `q` flattened within `tolerance`, leaving out the pieces
// whose control points all lie above `top` or below `bottom`: none of their lines crosses a row
// between, and a fill swept over those rows only needs the lines that do. Halved exactly (at
// t = 1/2) down to pieces of a few lines, so the work follows the part within the rows.
template <typename Line>
void flattenCubicWithinRows(const std::array<Point, 4>& q, double top, double bottom, double tolerance, Line&& line,
                            int splits = 0)
{
  const auto [minY, maxY] = std::minmax({q[0].y, q[1].y, q[2].y, q[3].y});
  if (maxY < top || minY > bottom) {
    return;
  }
  const double pieces = curveLines(q, tolerance);
  if (!(pieces > 8.0) || splits >= kMaxNearSplits) {
    Point from = q[0];
    farcurve::evenSteps(q, pieces, [&](Point to) {
      line(from, to);
      from = to;
    });
    return;
  }
  const auto halves = farcurve::halves(q);
  flattenCubicWithinRows(halves[0], top, bottom, tolerance, line, splits + 1);
  flattenCubicWithinRows(halves[1], top, bottom, tolerance, line, splits + 1);
}

}  // namespace pf::detail

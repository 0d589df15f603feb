#pragma once

// Cutting a curve far larger than the area drawn where it comes near that area.
//
// The flatteners that draw only what shows of a curve (DrawingContext's far and curved paths,
// the long paths drawn by parts) halve a curve until each piece lies wholly outside the area,
// when it becomes its chord, or is flat enough. A curve whose handles lie a billion units away
// and whose ends lie on the page is halved some thirty times at each end before its pieces
// there come down to the page's size, each halving leaving a chord: tens of lines for what
// shows as two short rays. Cut instead at the parameter where the piece at an end near the area
// first comes down to the area's size, the curve leaves a few lines there and one chord beyond.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "Platform/Point.h"
#include "Platform/Rect.h"

namespace pf::farcurve {

using Cubic = std::array<Point, 4>;

// A piece of curve is cut near an end only when its control box is larger than this many times
// the area, that end lying within half the area's size of it; others are halved.
constexpr double kCutRatio = 4.0;
// The most halvings a cut stands for (its parameter is a power of two, exact in a double).
constexpr int kMostCutHalvings = 60;

// The longer side of the box of the control points.
inline double controlSide(const Cubic& q)
{
  const auto [minX, maxX] = std::minmax({q[0].x, q[1].x, q[2].x, q[3].x});
  const auto [minY, maxY] = std::minmax({q[0].y, q[1].y, q[2].y, q[3].y});
  return std::max(maxX - minX, maxY - minY);
}

// Whether the curve `q` lies within `tolerance` of the line between its ends: both control
// points within 4/3 `tolerance` of it and between its ends along it (every point of the curve
// is a weighted mean of the four, at most 3/4 of the way off towards them). A piece that a cut
// leaves running straight out from the area (a handle far off the area pulls the curve nearly
// straight towards it) is its line, however unevenly the curve is spread along it: the bend of
// its control polygon counts that spread as a bend, and would make it several lines.
inline bool withinOfChord(const Cubic& q, double tolerance)
{
  const double dx = q[3].x - q[0].x;
  const double dy = q[3].y - q[0].y;
  const double length2 = dx * dx + dy * dy;
  if (!(length2 > 0.0) || !std::isfinite(length2)) {
    return false;
  }
  const double most = 4.0 / 3.0 * tolerance;
  for (const Point control : {q[1], q[2]}) {
    const double vx = control.x - q[0].x;
    const double vy = control.y - q[0].y;
    const double along = vx * dx + vy * dy;
    const double across = vx * dy - vy * dx;
    if (!(along >= 0.0 && along <= length2 && across * across <= most * most * length2)) {
      return false;
    }
  }
  return true;
}

// The pieces [0, t] and [t, 1] (de Casteljau): the same curve, meeting at one point.
inline std::array<Cubic, 2> cutAt(const Cubic& q, double t)
{
  const double u = 1.0 - t;
  const auto at = [t, u](Point a, Point b) { return Point(a.x * u + b.x * t, a.y * u + b.y * t); };
  const Point q01 = at(q[0], q[1]);
  const Point q12 = at(q[1], q[2]);
  const Point q23 = at(q[2], q[3]);
  const Point q012 = at(q01, q12);
  const Point q123 = at(q12, q23);
  const Point middle = at(q012, q123);
  return {{{q[0], q01, q012, middle}, {middle, q123, q23, q[3]}}};
}

// The two halves, at t = 1/2 (each point halved before the sum, so that two large finite
// coordinates cannot overflow).
inline std::array<Cubic, 2> halves(const Cubic& q)
{
  return cutAt(q, 0.5);
}

// The point of `q` at the parameter `t`.
inline Point pointAt(const Cubic& q, double t)
{
  const double u = 1.0 - t;
  return q[0] * (u * u * u) + q[1] * (3 * u * u * t) + q[2] * (3 * u * t * t) + q[3] * (t * t * t);
}

// Hands `to` the points ending the `pieces` lines (rounded up, at least one, at most 4,096) that
// cut `q` at even steps of its parameter: the last is its end, exactly.
template <typename To>
void evenSteps(const Cubic& q, double pieces, To&& to)
{
  const int count = pieces >= 1.0 ? static_cast<int>(std::min(std::ceil(pieces), 4096.0)) : 1;
  for (int i = 1; i < count; ++i) {
    to(pointAt(q, static_cast<double>(i) / count));
  }
  to(q[3]);
}

// Whether every point of both pieces is finite.
inline bool finite(const std::array<Cubic, 2>& pieces)
{
  for (const Cubic& piece : pieces) {
    for (const Point point : piece) {
      if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
        return false;
      }
    }
  }
  return true;
}

// Where to cut `q` (in the space of `area`) instead of halving it: at the end that lies near
// `area` (the start first), the parameter 2^-k (or 1 - 2^-k) of the fewest halvings k, at least
// two, that bring the piece at that end down to the area's size, within `mostHalvings`.
// nullopt when `q` is not far larger than the area, neither end lies near it, or one halving
// does: then it is halved.
inline std::optional<double> nearEndCut(const Cubic& q, const Rect& area, int mostHalvings)
{
  const double areaSide = std::max(area.width(), area.height());
  if (!(controlSide(q) > kCutRatio * areaSide)) {
    return std::nullopt;
  }
  const Rect near = area.insetBy(-areaSide / 2, -areaSide / 2);
  mostHalvings = std::min(mostHalvings, kMostCutHalvings);
  for (const bool atStart : {true, false}) {
    if (!near.contains(atStart ? q[0] : q[3])) {
      continue;
    }
    Cubic piece = q;
    double share = 1.0;
    int halvings = 0;
    while (halvings < mostHalvings && !(controlSide(piece) <= areaSide)) {
      piece = halves(piece)[atStart ? 0 : 1];
      share *= 0.5;
      ++halvings;
    }
    if (halvings < 2) {
      return std::nullopt;
    }
    return atStart ? share : 1.0 - share;
  }
  return std::nullopt;
}

// `q` cut as nearEndCut says; nullopt where it is to be halved, or a piece's point is not finite.
inline std::optional<std::array<Cubic, 2>> cutNearEnd(const Cubic& q, const Rect& area, int mostHalvings)
{
  const std::optional<double> t = nearEndCut(q, area, mostHalvings);
  if (!t) {
    return std::nullopt;
  }
  std::array<Cubic, 2> pieces = cutAt(q, *t);
  if (!finite(pieces)) {
    return std::nullopt;
  }
  return pieces;
}

}  // namespace pf::farcurve

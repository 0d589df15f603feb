/*
 * Provides what dashed strokes need to be laid out or averaged: pieces of a path are measured, a
 * polyline is split into dashes by walking its segments against the remaining length of the
 * current dash or gap, and a dash pattern is reduced to a period, a covered share and an area
 * coverage. Cairo's own dash state is read into a DashPattern that the other measures take.
 */
#include "Platform/DashLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pf::detail {

double roughLength(const std::array<Point, 4>& q)
{
  return 0.5 * (distance(q[0], q[3]) + distance(q[0], q[1]) + distance(q[1], q[2]) + distance(q[2], q[3]));
}

std::vector<Polyline> dashesAlong(const std::vector<Point>& points, bool closed, const std::vector<double>& pattern,
                                  double offset)
{
  std::vector<Polyline> dashes;
  if (points.empty() || pattern.empty()) {
    return dashes;
  }
  std::size_t index = 0;
  // Whole entries of the pattern are used up by the offset, so `index` ends on the dash or gap the
  // start falls in: pattern {4, 2} with offset 5 leaves offset 1 at index 1, a gap with 1 left.
  while (offset >= pattern[index]) {
    offset -= pattern[index];
    index = (index + 1) % pattern.size();
  }
  double left = pattern[index] - offset;  // of the current dash or gap
  bool on = index % 2 == 0;
  const bool onAtStart = on;
  if (on) {
    dashes.push_back({{points.front()}, false, {}});
  }
  std::vector<Point> walk = points;
  if (closed) {
    walk.push_back(points.front());
  }
  bool whole = on;  // one dash from the start so far
  for (std::size_t i = 1; i < walk.size(); ++i) {
    const Point a = walk[i - 1];
    const Point b = walk[i];
    const double length = distance(a, b);
    double done = 0.0;
    // Each dash or gap that ends within what is left of this segment is ended here; with `<=`, one
    // ending exactly at the vertex switches at that vertex.
    while (left <= length - done) {
      done += left;
      // A segment of no length places the point at `a` instead of dividing by zero.
      const Point p = a + (b - a) * (length > 0.0 ? done / length : 0.0);
      if (on) {
        dashes.back().points.push_back(p);
        whole = false;
      } else {
        dashes.push_back({{p}, false, {}});
      }
      on = !on;
      index = (index + 1) % pattern.size();
      left = pattern[index];  // of no length, it ends here again
    }
    left -= length - done;
    if (on) {
      dashes.back().points.push_back(b);
    }
  }
  // Only a closed line that starts and ends inside a dash needs joining at its start.
  if (closed && on && onAtStart && !dashes.empty()) {
    if (whole) {
      dashes.back().points.pop_back();  // the close draws the last edge
      dashes.back().closed = true;
    } else if (dashes.size() > 1) {
      Polyline& last = dashes.back();
      // The front dash's first point is the line's start, which the last dash already ends on, so
      // it is skipped.
      last.points.insert(last.points.end(), dashes.front().points.begin() + 1, dashes.front().points.end());
      dashes.front() = std::move(last);
      dashes.pop_back();
    }
  }
  // Dashes of one point (a dash of no length) draw their caps at it.
  for (Polyline& dash : dashes) {
    if (dash.points.size() == 1) {
      dash.points.push_back(dash.points.front());
    }
  }
  return dashes;
}

double dashPeriod(const std::vector<double>& dashes)
{
  double period = 0.0;
  for (const double dash : dashes) {
    period += dash;
  }
  // An odd list is run twice, with on and off swapped the second time: {3} has period 6.
  return dashes.size() % 2 == 1 ? 2 * period : period;
}

double capLength(cairo_line_cap_t cap, double halfWidth)
{
  // Both ends together: square caps add a half width each; two round caps add a circle's area, pi
  // times halfWidth squared, over the line's width 2 * halfWidth.
  return cap == CAIRO_LINE_CAP_SQUARE  ? 2.0 * halfWidth
         : cap == CAIRO_LINE_CAP_ROUND ? std::numbers::pi / 2.0 * halfWidth
                                       : 0.0;
}

double dashShare(const std::vector<double>& dashes, double period, double capLength)
{
  // Over a period, every dash of an odd list is on once.
  double on = 0.0;
  double onCount = 0.0;
  // In an even list only even entries are on; in an odd list, over its doubled period, each entry
  // is on once, so {3} gives 3 of 6 plus one dash's caps.
  const std::size_t step = dashes.size() % 2 == 1 ? 1 : 2;
  for (std::size_t i = 0; i < dashes.size(); i += step) {
    on += dashes[i];
    onCount += 1.0;
  }
  return std::min(1.0, (on + onCount * capLength) / period);
}

double dashCoverage(double share, double inked, double boxArea)
{
  const double passes = boxArea > 0.0 && inked > boxArea ? inked / boxArea : 1.0;
  // With share 0.5 over three passes, 1 - 0.5^3 = 0.875 is covered; one pass leaves the share
  // itself.
  const double coverage = 1.0 - std::pow(1.0 - share, passes);
  return std::isfinite(coverage) ? std::clamp(coverage, share, 1.0) : share;
}

WholeStroke wholeStrokeOf(const std::vector<const Path*>& paths, const AffineTransform& toDevice, double tolerance)
{
  WholeStroke whole;
  for (const Path* path : paths) {
    forEachPiece(
        *path,
        [&](Point from, Point to) {
          whole.lines += 1.0;
          whole.length += distance(from, to);
        },
        [&](const std::array<Point, 4>& q) {
          const std::array<Point, 4> d = {toDevice.apply(q[0]), toDevice.apply(q[1]), toDevice.apply(q[2]),
                                          toDevice.apply(q[3])};
          // Each curve counts as at least one line, plus one for each kCurveCutSide of its device
          // length.
          whole.lines += std::max(1.0, curveLines(d, tolerance)) + roughLength(d) / kCurveCutSide;
          whole.length += roughLength(q);
        });
  }
  return whole;
}

DashPattern dashPatternOf(cairo_t* cr)
{
  DashPattern pattern;
  // A negative count is taken as no dashes.
  pattern.dashes.resize(static_cast<std::size_t>(std::max(cairo_get_dash_count(cr), 0)));
  cairo_get_dash(cr, pattern.dashes.data(), &pattern.offset);
  pattern.period = dashPeriod(pattern.dashes);
  return pattern;
}

}  // namespace pf::detail

#include "MorvNode/Elements/StrokeOutline.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "MorvNode/Elements/CoverageSweep.h"
#include "MorvNode/Elements/ElementDrawing.h"
#include "Platform/DrawingContext.h"
#include "Platform/Path.h"

namespace elementdrawing {

namespace {

// Lines of a swept stroke shorter than this (device units) are left out.
constexpr double kShortestStrokeLine = 1e-9;

}  // namespace

StrokeOutline::StrokeOutline(double half, pf::LineCap cap, pf::LineJoin join, double miterLimit)
    : half_(half), cap_(cap), join_(join), miterLimit_(miterLimit)
{
  // The pen: a polygon whose sides stay within the flattening tolerance of the circle, an even
  // count of at least four vertices.
  int count = 4;
  if (kFlatteningTolerance < half) {
    const double step = std::acos(1 - kFlatteningTolerance / half);
    count = static_cast<int>(std::min(std::ceil(2 * std::numbers::pi / step), 4096.0));
    count += count % 2;
    count = std::max(count, 4);
  }
  penStep_ = 2 * std::numbers::pi / count;
  pen_.reserve(static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) {
    pen_.emplace_back(half * std::cos(index * penStep_), half * std::sin(index * penStep_));
  }
}

void StrokeOutline::addRun(const std::vector<pf::Point>& points, bool closed, bool drawn, CoverageSweep& sweep,
                           Capped capped)
{
  const std::size_t count = points.size();
  if (count < 2) {
    if (count == 1 && drawn) {
      addDot(points.front(), sweep);
    }
    return;
  }
  segments_.clear();
  for (std::size_t index = 0; index + 1 < count; ++index) {
    segments_.push_back(segment(points[index], points[index + 1]));
  }
  for (const Segment& each : segments_) {
    // Its left side forwards, its right side backwards.
    sweep.addEdge(each.from + each.normal, each.to + each.normal);
    sweep.addEdge(each.to - each.normal, each.from - each.normal);
  }
  for (std::size_t index = 0; index + 1 < segments_.size(); ++index) {
    addJoin(segments_[index], segments_[index + 1], sweep);
  }
  if (closed) {
    addJoin(segments_.back(), segments_.front(), sweep);
  } else {
    addCaps(segments_.front(), segments_.back(), capped, sweep);
  }
}

StrokeOutline::Segment StrokeOutline::segment(pf::Point from, pf::Point to) const
{
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  const pf::Point unit(dx / length, dy / length);
  return {from, to, unit, pf::Point(-unit.y * half_, unit.x * half_), length};
}

void StrokeOutline::arc(pf::Point centre, pf::Point from, pf::Point to, double turn, CoverageSweep& sweep)
{
  const double start = std::atan2(from.y - centre.y, from.x - centre.x);
  const double end = start + turn;
  const auto count = static_cast<long>(pen_.size());
  long index = static_cast<long>(std::ceil(start / penStep_)) - 1;
  pf::Point at = from;
  for (; static_cast<double>(index) * penStep_ > end + 1e-9; --index) {
    if (static_cast<double>(index) * penStep_ >= start - 1e-9) {
      continue;
    }
    const pf::Point vertex = centre + pen_[static_cast<std::size_t>(((index % count) + count) % count)];
    sweep.addEdge(at, vertex);
    at = vertex;
  }
  sweep.addEdge(at, to);
}

void StrokeOutline::addJoin(const Segment& before, const Segment& after, CoverageSweep& sweep)
{
  const pf::Point centre = after.from;
  const double cross = before.unit.x * after.unit.y - before.unit.y * after.unit.x;
  const double dot = before.unit.x * after.unit.x + before.unit.y * after.unit.y;
  // The left side is the outer one where the path turns away from it (or back on itself).
  const bool leftOuter = cross < 0 || (cross == 0 && dot < 0);
  // Outer side: from the end of the side before to the start of the side after, in the
  // direction that side's chain runs.
  const pf::Point outerFrom = leftOuter ? before.to + before.normal : after.from - after.normal;
  const pf::Point outerTo = leftOuter ? after.from + after.normal : before.to - before.normal;
  // Inner side, in the direction its chain runs.
  if (leftOuter) {
    innerLine(after.from - after.normal, before.to - before.normal, centre, before, after, std::abs(cross), sweep);
  } else {
    innerLine(before.to + before.normal, after.from + after.normal, centre, before, after, std::abs(cross), sweep);
  }
  if (cross == 0 && dot > 0) {
    // Straight on: the sides meet.
    sweep.addEdge(outerFrom, outerTo);
    return;
  }
  switch (join_) {
  case pf::LineJoin::Round:
    arc(centre, outerFrom, outerTo, -std::abs(std::atan2(cross, dot)), sweep);
    return;
  case pf::LineJoin::Miter:
    // Within the limit where 1 / sin(half the angle between the lines) <= limit.
    if (miterLimit_ * miterLimit_ * (1 + dot) >= 2) {
      // The tip lies along the bisector, a half width over the cosine of half the turn away.
      const pf::Point through = (before.normal + after.normal) * (1 / (1 + dot));
      const pf::Point tip = leftOuter ? centre + through : centre - through;
      sweep.addEdge(outerFrom, tip);
      sweep.addEdge(tip, outerTo);
      return;
    }
    break;
  case pf::LineJoin::Bevel:
    break;
  }
  sweep.addEdge(outerFrom, outerTo);
}

void StrokeOutline::innerLine(pf::Point from, pf::Point to, pf::Point centre, const Segment& before,
                              const Segment& after, double sine, CoverageSweep& sweep)
{
  if (std::min(before.length, after.length) >= half_ * sine) {
    sweep.addEdge(from, to);
  } else {
    sweep.addEdge(from, centre);
    sweep.addEdge(centre, to);
  }
}

void StrokeOutline::addCaps(const Segment& first, const Segment& last, Capped capped, CoverageSweep& sweep)
{
  if (capped.end) {
    // From the end of the left side, around the end, to the end of the right side.
    addCap(last.to, last.normal, last.unit, sweep);
  }
  if (capped.start) {
    // The start, facing backwards: from the right side around to the left.
    addCap(first.from, -first.normal, -first.unit, sweep);
  }
}

void StrokeOutline::addCap(pf::Point at, pf::Point normal, pf::Point unit, CoverageSweep& sweep)
{
  const pf::Point left = at + normal;
  const pf::Point right = at - normal;
  switch (cap_) {
  case pf::LineCap::Butt:
    sweep.addEdge(left, right);
    return;
  case pf::LineCap::Square: {
    const pf::Point ahead = unit * half_;
    sweep.addEdge(left, left + ahead);
    sweep.addEdge(left + ahead, right + ahead);
    sweep.addEdge(right + ahead, right);
    return;
  }
  case pf::LineCap::Round:
    arc(at, left, right, -std::numbers::pi, sweep);
    return;
  }
}

void StrokeOutline::addDot(pf::Point centre, CoverageSweep& sweep)
{
  if (cap_ != pf::LineCap::Round) {
    return;
  }
  // Wound as the pen's arcs are, by falling angles.
  for (std::size_t index = 0; index < pen_.size(); ++index) {
    sweep.addEdge(centre + pen_[(index + 1) % pen_.size()], centre + pen_[index]);
  }
}

PartsOutcome strokeInBands(pf::DrawingContext& context, const pf::Path& path, const BandStroke& stroke,
                           const pf::Rect& area, ElementRenderer& renderer,
                           const std::function<void(const FillBand&)>& drawBand)
{
  if (!(stroke.width > 0 && stroke.width <= kMaxDeviceLineWidth) || !(stroke.miterLimit >= 1) ||
      !std::isfinite(stroke.miterLimit)) {
    return PartsOutcome::NotByParts;
  }
  const double half = stroke.width / 2;
  const pf::AffineTransform device = context.transform();
  // A mitred corner reaches the limit times the half width; a square cap the half diagonal.
  const double outset = half * std::max(stroke.join == pf::LineJoin::Miter ? stroke.miterLimit : 1.0,
                                        std::numbers::sqrt2) + 1;
  const std::optional<ReachedPixels> reached = reachedPixels(path, device, outset, area);
  if (!reached) {
    return PartsOutcome::NotByParts;
  }
  if (reached->subpaths.empty()) {
    return PartsOutcome::Drawn;
  }
  // How far the subpaths' control polygons run up and down on the device, on average: the
  // sweep's time grows with it (every sample row each side of each line crosses), the library's
  // with it too but a pixel row at a time, after a cost of its own for each subpath.
  double rise = 0;
  for (const PartSubpath& subpath : reached->subpaths) {
    auto element = subpath.first;
    double last = device.apply((*element).points[0]).y;
    for (std::size_t index = subpath.begin; index < subpath.end; ++index, ++element) {
      const pf::PathElementView view = *element;
      for (int point = 0; point < view.pointCount(); ++point) {
        const double y = device.apply(view.points[static_cast<std::size_t>(point)]).y;
        rise += std::abs(y - last);
        last = y;
      }
    }
  }
  if (rise > kSweptStrokeMostRise * static_cast<double>(reached->subpaths.size())) {
    return PartsOutcome::NotByParts;
  }
  StrokeOutline outline(half, stroke.cap, stroke.join, stroke.miterLimit);
  // Curves are flattened finely only where their outline may reach the swept pixels (see
  // flattenSubpath): the stroke of the line that stands for a curve elsewhere, its joins among it,
  // lies within `outset` of the curve's control box, as the curve's does.
  const pf::Rect detail = reached->pixels.insetBy(-outset, -outset);
  // The run being gathered; the first run of a part of a subpath (from its start or a close) up
  // to the first element left out, kept until the part ends: a close joins the last run to it at
  // the start, an open end leaves it on its own with its cap at the start.
  std::vector<pf::Point> points;
  std::vector<pf::Point> firstRun;
  const auto strokeOutline = [&](const PartSubpath& subpath, double top, double bottom, CoverageSweep& sweep) {
    const pf::Point start = device.apply((*subpath.first).points[0]);
    points.assign(1, start);
    bool drawn = false;
    // Whether an element of this part (from the start or the last close) was left out: its runs
    // are open then, without caps where elements are left out.
    bool leftOutAny = false;
    // Lines of next to no length are left out: their direction cannot be worked out (the next
    // line starts where they do, within as little).
    const auto add = [&](std::vector<pf::Point>& run, pf::Point to) {
      if (std::abs(to.x - run.back().x) + std::abs(to.y - run.back().y) > kShortestStrokeLine) {
        run.push_back(to);
      }
    };
    const auto line = [&](pf::Point, pf::Point to) {
      drawn = true;
      add(points, to);
      return true;
    };
    // Elements whose outline (within `outset` of their points) cannot reach the swept rows are
    // not flattened: nor are the joins at their ends, which lie within `outset` of their points
    // too. The runs on either side end there without a cap (an open end of the outline outside
    // the swept rows changes no winding within them).
    const auto reaches = [&](double from, double to) { return to + outset >= top && from - outset <= bottom; };
    const auto leftOut = [&](pf::Point end) {
      if (leftOutAny) {
        outline.addRun(points, false, false, sweep, {false, false});
      } else {
        // The run from the start may join the last run of this part at the start, where it is
        // closed.
        firstRun = points;
        leftOutAny = true;
      }
      points.assign(1, end);
      drawn = false;
    };
    // A close ends a closed run; lines after it start a run of their own from the same point.
    const auto close = [&] {
      if (leftOutAny) {
        // The last run comes back to the start and goes on along the first run.
        for (std::size_t index = 1; index < firstRun.size(); ++index) {
          add(points, firstRun[index]);
        }
        outline.addRun(points, false, false, sweep, {false, false});
      } else {
        outline.addRun(points, true, drawn, sweep);
      }
      points.assign(1, start);
      drawn = false;
      leftOutAny = false;
    };
    flattenSubpath(subpath, device, detail, reaches, line, close, leftOut);
    if (leftOutAny) {
      outline.addRun(points, false, false, sweep, {false, true});
      outline.addRun(firstRun, false, false, sweep, {true, false});
    } else {
      outline.addRun(points, false, drawn, sweep);
    }
  };
  CoverageSweep sweep(reached->pixels, false);
  return sweep.sweep(reached->subpaths, renderer, drawBand, strokeOutline);
}

}  // namespace elementdrawing

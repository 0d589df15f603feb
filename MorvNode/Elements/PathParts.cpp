/*
 * Finds which subpaths of a path reach a device-space area, the whole pixels their boxes cover,
 * and copies of subpaths whose curves away from a detail rectangle become straight lines.
 * subpathsInArea walks the elements once, splitting at each move, and records each subpath's
 * element range, point count, outset device box and first element. reachedPixels builds on it,
 * uniting those boxes within the area into one pixel rectangle. appendSubpathWithinDetail replays
 * a recorded subpath from its stored iterator, raising quadratics to cubics and handing each cubic
 * to appendCubicWithinDetail, which splits it recursively up to kMostSplits.
 */
#include "MorvNode/Elements/PathParts.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <limits>

#include "MorvNode/Elements/ElementDrawing.h"
#include "MorvNode/Elements/ElementRenderer.h"
#include "Platform/DrawingContext.h"

namespace elementdrawing {

bool drawsByParts(const pf::Path& path)
{
  // The test counts elements only, not their points.
  return path.elementCount() >= kPartsMinimumElements;
}

pf::Rect visibleDeviceArea(pf::DrawingContext& context, const ElementRenderer& renderer)
{
  const pf::Rect clip = context.clipDeviceBox();
  if (const pf::Rect* area = renderer.drawingArea()) {
    // Where the clip and the drawing area do not meet, the area is an empty rectangle.
    return clip.intersection(*area).value_or(pf::Rect());
  }
  return clip;
}

std::optional<std::vector<PartSubpath>> subpathsInArea(const pf::Path& path, const pf::AffineTransform& device,
                                                        double outset, const pf::Rect& area)
{
  const pf::PathElements elements = path.elements();
  std::vector<PartSubpath> subpaths;
  std::size_t begin = 0;
  // `begin` and `end` are element indices: each subpath spans [begin, end), and the next starts
  // where this one ended.
  for (auto next = elements.begin(); next != elements.end();) {
    const pf::PathElements::Iterator first = next;
    // One subpath: its first element and the rest up to the next move.
    std::size_t end = begin;
    std::size_t points = 0;
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    // A do-while, so a subpath always takes its first element even when it is a move; it stops
    // before the next move.
    do {
      const pf::PathElementView element = *next;
      for (int point = 0; point < element.pointCount(); ++point) {
        const pf::Point p = element.points[static_cast<std::size_t>(point)];
        // Tested point by point: min and max would pass over a NaN.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
          return std::nullopt;
        }
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
      }
      points += static_cast<std::size_t>(element.pointCount());
      ++next;
      ++end;
    } while (next != elements.end() && next.type() != pf::PathElementType::MoveTo);
    // Only false when no element of the run had a point: such a run gets no box and is left out,
    // though `begin` still moves past it.
    if (minX <= maxX) {
      const pf::Rect box = pf::Rect(minX, minY, maxX - minX, maxY - minY).applying(device).insetBy(-outset, -outset);
      // The transformation or the outset can overflow to infinity; then the whole path is refused,
      // not just this subpath.
      if (!box.isFinite()) {
        return std::nullopt;
      }
      if (!outsideArea(box, area)) {
        subpaths.push_back({begin, end, points, box, first});
      }
    }
    begin = end;
  }
  return subpaths;
}

namespace {

// The whole pixels of `area` that the boxes of `subpaths` (at least one) reach: a band's levels
// cover them. Nullopt when wider or higher than a coverage is swept.
std::optional<pf::Rect> coveredPixels(const std::vector<PartSubpath>& subpaths, const pf::Rect& area)
{
  // Needs at least one subpath (front).
  pf::Rect reach = subpaths.front().box;
  for (const PartSubpath& subpath : subpaths) {
    reach = reach.united(subpath.box);
  }
  // Snapped outward to whole pixels and kept within `area`, at least one pixel each way: boxes
  // from 10.3 to 12.2 across, in an area from 0 to 100, give left 10 and right 13, three columns.
  const double left = std::floor(std::max(reach.minX(), area.minX()));
  const double top = std::floor(std::max(reach.minY(), area.minY()));
  const double right = std::max(left + 1, std::ceil(std::min(reach.maxX(), area.maxX())));
  const double bottom = std::max(top + 1, std::ceil(std::min(reach.maxY(), area.maxY())));
  // Written negated so that a NaN side is refused too.
  if (!(right - left <= kMaxCoverageSide && bottom - top <= kMaxCoverageSide)) {
    return std::nullopt;
  }
  return pf::Rect(left, top, right - left, bottom - top);
}

}  // namespace

namespace {

// The cubic curve e[0] (the current point) to e[3] in the subpath's own space, appended to `out`
// as flattening::cubic would flatten it in device space, but halves that reach `detail` kept as
// curves.
void appendCubicWithinDetail(pf::Path& out, const std::array<pf::Point, 4>& e, const pf::AffineTransform& device,
                             const pf::Rect& detail, int splits)
{
  std::array<pf::Point, 4> p;
  for (std::size_t index = 0; index < 4; ++index) {
    p[index] = device.apply(e[index]);
  }
  const flattening::Reach reach = flattening::reachOf(p, detail);
  // Wholly away from the detail: one line to its end replaces the curve.
  if (reach == flattening::Reach::Outside) {
    out.lineTo(e[3]);
    return;
  }
  // The larger second difference of the control points bounds how far the curve bends; pieces
  // estimates how many lines flattening needs for it.
  const double bend = std::max(
      flattening::length(p[0].x - 2 * p[1].x + p[2].x, p[0].y - 2 * p[1].y + p[2].y),
      flattening::length(p[1].x - 2 * p[2].x + p[3].x, p[1].y - 2 * p[2].y + p[3].y));
  // Kept as a curve when it lies within the detail, is flat enough to stay unsplit, or has been
  // split as often as allowed.
  if (reach == flattening::Reach::Within || flattening::pieces(bend * 3 / 4) <= flattening::kUnsplitPieces ||
      splits >= flattening::kMostSplits) {
    out.curveTo(e[1], e[2], e[3]);
    return;
  }
  // Cut or halved in the subpath's own space: an affine map keeps the pieces of a curve its
  // pieces.
  if (const std::optional<double> t = pf::farcurve::nearEndCut(p, detail, flattening::kMostSplits - splits - 1)) {
    const std::array<std::array<pf::Point, 4>, 2> pieces = pf::farcurve::cutAt(e, *t);
    // A cut whose pieces are not finite falls through to halving.
    if (pf::farcurve::finite(pieces)) {
      appendCubicWithinDetail(out, pieces[0], device, detail, splits + 1);
      appendCubicWithinDetail(out, pieces[1], device, detail, splits + 1);
      return;
    }
  }
  // Halved at t = 0.5 by repeated midpoints.
  const pf::Point e01 = flattening::midpoint(e[0], e[1]);
  const pf::Point e12 = flattening::midpoint(e[1], e[2]);
  const pf::Point e23 = flattening::midpoint(e[2], e[3]);
  const pf::Point e012 = flattening::midpoint(e01, e12);
  const pf::Point e123 = flattening::midpoint(e12, e23);
  const pf::Point middle = flattening::midpoint(e012, e123);
  appendCubicWithinDetail(out, {e[0], e01, e012, middle}, device, detail, splits + 1);
  appendCubicWithinDetail(out, {middle, e123, e23, e[3]}, device, detail, splits + 1);
}

}  // namespace

void appendSubpathWithinDetail(pf::Path& out, const pf::Path& path, const PartSubpath& subpath,
                               const pf::AffineTransform& device, const pf::Rect& detail)
{
  // A subpath whose box lies within the detail is copied unchanged.
  if (detail.contains(subpath.box)) {
    out.addSubpaths(path, subpath.begin, subpath.end);
    return;
  }
  auto element = subpath.first;
  const pf::Point start = (*element).points[0];
  out.moveTo(start);
  pf::Point current = start;
  ++element;
  // Starts after the first element, which became the move above; `element` advances in step with
  // `index`.
  for (std::size_t index = subpath.begin + 1; index < subpath.end; ++index, ++element) {
    const pf::PathElementView view = *element;
    switch (view.type) {
    case pf::PathElementType::LineTo:
      out.lineTo(view.points[0]);
      break;
    case pf::PathElementType::QuadCurveTo: {
      const pf::Point control = view.points[0];
      const pf::Point end = view.points[1];
      // A quadratic raised to the same cubic: each inner control point lies two thirds of the way
      // from an end towards the quadratic's control point.
      appendCubicWithinDetail(out,
                              {current, current + (control - current) * (2.0 / 3), end + (control - end) * (2.0 / 3),
                               end},
                              device, detail, 0);
      break;
    }
    case pf::PathElementType::CurveTo:
      appendCubicWithinDetail(out, {current, view.points[0], view.points[1], view.points[2]}, device, detail, 0);
      break;
    case pf::PathElementType::CloseSubpath:
      out.closeSubpath();
      // A close has no point of its own, so `current` is set here and the update below is skipped.
      current = start;
      continue;
    default:
      // Other element types add nothing and leave the current point as it is.
      continue;
    }
    current = view.endPoint();
  }
}

std::optional<ReachedPixels> reachedPixels(const pf::Path& path, const pf::AffineTransform& device, double outset,
                                           const pf::Rect& area)
{
  std::optional<std::vector<PartSubpath>> inArea = subpathsInArea(path, device, outset, area);
  if (!inArea) {
    return std::nullopt;
  }
  if (inArea->empty()) {
    // No subpath reaches the area: an empty result, which outlineInBands takes as drawn with
    // nothing to do.
    return ReachedPixels{};
  }
  const std::optional<pf::Rect> pixels = coveredPixels(*inArea, area);
  if (!pixels) {
    return std::nullopt;
  }
  return ReachedPixels{std::move(*inArea), *pixels};
}

}  // namespace elementdrawing

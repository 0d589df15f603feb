#include "MorvNode/Elements/PathParts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "MorvNode/Elements/ElementDrawing.h"
#include "MorvNode/Elements/ElementRenderer.h"
#include "Platform/DrawingContext.h"

namespace elementdrawing {

bool drawsByParts(const pf::Path& path)
{
  return path.elementCount() >= kPartsMinimumElements;
}

pf::Rect visibleDeviceArea(pf::DrawingContext& context, const ElementRenderer& renderer)
{
  const pf::Rect clip = context.clipDeviceBox();
  if (const pf::Rect* area = renderer.drawingArea()) {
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
  for (auto next = elements.begin(); next != elements.end();) {
    const pf::PathElements::Iterator first = next;
    // One subpath: its first element and the rest up to the next move.
    std::size_t end = begin;
    std::size_t points = 0;
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    do {
      const pf::PathElementView element = *next;
      for (int point = 0; point < element.pointCount(); ++point) {
        const pf::Point p = element.points[static_cast<std::size_t>(point)];
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
      }
      points += static_cast<std::size_t>(element.pointCount());
      ++next;
      ++end;
    } while (next != elements.end() && next.type() != pf::PathElementType::MoveTo);
    if (minX <= maxX) {
      const pf::Rect box = pf::Rect(minX, minY, maxX - minX, maxY - minY).applying(device).insetBy(-outset, -outset);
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
  pf::Rect reach = subpaths.front().box;
  for (const PartSubpath& subpath : subpaths) {
    reach = reach.united(subpath.box);
  }
  const double left = std::floor(std::max(reach.minX(), area.minX()));
  const double top = std::floor(std::max(reach.minY(), area.minY()));
  const double right = std::max(left + 1, std::ceil(std::min(reach.maxX(), area.maxX())));
  const double bottom = std::max(top + 1, std::ceil(std::min(reach.maxY(), area.maxY())));
  if (!(right - left <= kMaxCoverageSide && bottom - top <= kMaxCoverageSide)) {
    return std::nullopt;
  }
  return pf::Rect(left, top, right - left, bottom - top);
}

}  // namespace

std::optional<ReachedPixels> reachedPixels(const pf::Path& path, const pf::AffineTransform& device, double outset,
                                           const pf::Rect& area)
{
  std::optional<std::vector<PartSubpath>> inArea = subpathsInArea(path, device, outset, area);
  if (!inArea) {
    return std::nullopt;
  }
  if (inArea->empty()) {
    return ReachedPixels{};
  }
  const std::optional<pf::Rect> pixels = coveredPixels(*inArea, area);
  if (!pixels) {
    return std::nullopt;
  }
  return ReachedPixels{std::move(*inArea), *pixels};
}

}  // namespace elementdrawing

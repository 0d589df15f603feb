#include "MorvNode/Elements/ElementDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "MorvNode/Elements/ElementRenderer.h"
#include "MorvNode/Elements/MVElement.h"
#include "Platform/BlendMode.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Platform/DrawingContext.h"
#include "Platform/Path.h"

namespace {

// Cairo drops or cuts strokes wider than a few hundred thousand device units. 2^18 device units
// already cover every bitmap we draw (at most 32767 pixels a side) from a path inside it, so a
// wider stroke is drawn at this width.
constexpr double kMaxDeviceLineWidth = 262144;
// Cairo's miter limit unless a pass sets another (bitmap passes do not).
constexpr double kDefaultMiterLimit = 10;
// A tile of a path filled by tiles holds about this many path elements, where the subpaths are
// spread evenly: few enough that a pass stops soon after it is aborted, and that the drawing
// library's rows carry few edges (it keeps a row's edges in a list sorted by x, which it walks
// for every edge that starts); many enough that the calls per tile cost little.
constexpr double kElementsPerTile = 16384;
// Strokes drawn subpath by subpath check for an abort after this many elements (a stroke costs
// far more per element than a fill).
constexpr std::size_t kStrokedElementsPerCheck = 2048;
// Tiles are this many times as wide as they are high: a row of a tile is what the library walks.
constexpr double kTileAspect = 8;
// Subpaths that cross tile edges are drawn once per tile they reach: tiles are made larger until
// they hold at most this many times the path's elements (a path of a few huge subpaths ends up
// in one tile).
constexpr double kMostTileCopies = 3;

// One subpath of a path drawn by parts: its elements and its box on the device.
struct PartSubpath {
  std::size_t begin;
  std::size_t end;
  std::size_t points;  // held by the elements [begin, end)
  pf::Rect box;
};

}  // namespace

namespace elementdrawing {

pf::DrawingContext* renderingContextFor(const MVElement& element, ElementRenderer& renderer)
{
  if (element.hasReleasedResources()) {
    FeedbackManager::log("Warning, tried to render released element %@, rendererObject: %@", element.description(),
                         renderer.description());
    return nullptr;
  }
  return renderer.renderingContext();
}

bool concatElementTransform(pf::DrawingContext& context, const pf::AffineTransform& transform,
                            ElementRenderer& renderer)
{
  if (transform.isIdentity()) {
    return true;
  }
  const pf::AffineTransform product = context.transform().concatenated(transform);
  // Checked here, silently, so that a broken element does not write a line per frame; the
  // renderer reports the count.
  if (!product.isFiniteAndInvertible() || !context.setTransform(product)) {
    renderer.elementSkipped();
    return false;
  }
  return true;
}

std::optional<DevicePlacement> devicePlacement(const pf::AffineTransform& parents, const pf::AffineTransform& transform,
                                               const pf::Rect& box, double outset)
{
  const pf::AffineTransform product = parents.concatenated(transform);
  // An element the drawing code would skip (and count as skipped) is left to it.
  if (!product.isFiniteAndInvertible() || !std::isfinite(outset)) {
    return std::nullopt;
  }
  const pf::Rect device = box.applying(product).insetBy(-outset, -outset);
  if (!device.isFinite()) {
    return std::nullopt;
  }
  return DevicePlacement{product, device};
}

bool outsideDrawingArea(const pf::Rect& box, const ElementRenderer& renderer)
{
  const pf::Rect* area = renderer.drawingArea();
  return area != nullptr && outsideArea(box, *area);
}

bool outsideArea(const pf::Rect& box, const pf::Rect& area)
{
  return box.maxX() < area.minX() || box.minX() > area.maxX() || box.maxY() < area.minY() || box.minY() > area.maxY();
}

double strokeOutset(double width)
{
  return width > 0 ? std::min(width, kMaxDeviceLineWidth) / 2 * kDefaultMiterLimit + 1 : 1.0;
}

void setContextBlendMode(pf::DrawingContext& context, int blendModeCode)
{
  if (const std::optional<pf::BlendMode> mode = pf::blendModeForElementCode(blendModeCode)) {
    context.setBlendMode(*mode);
  }
}

std::optional<pf::LineCap> lineCap(int code)
{
  switch (code) {
  case 0:
    return pf::LineCap::Butt;
  case 1:
    return pf::LineCap::Square;
  case 2:
    return pf::LineCap::Round;
  default:
    return std::nullopt;
  }
}

std::optional<pf::LineJoin> lineJoin(int code)
{
  switch (code) {
  case 0:
    return pf::LineJoin::Miter;
  case 1:
    return pf::LineJoin::Round;
  case 2:
    return pf::LineJoin::Bevel;
  default:
    return std::nullopt;
  }
}

void strokeCurrentPathInDeviceSpace(pf::DrawingContext& context, const std::optional<pf::Color>& color,
                                    double opacity, double width, int capCode, int joinCode)
{
  const pf::AffineTransform elementTransform = context.transform();
  context.setTransform(pf::AffineTransform::identity());
  const pf::Color rgb = color.value_or(pf::Color::black());
  context.setStrokeColor(rgb.red(), rgb.green(), rgb.blue(), opacity);
  context.setLineWidth(width > 0 ? std::min(width, kMaxDeviceLineWidth) : 0.0);
  if (const std::optional<pf::LineCap> cap = lineCap(capCode)) {
    context.setLineCap(*cap);
  }
  if (const std::optional<pf::LineJoin> join = lineJoin(joinCode)) {
    context.setLineJoin(*join);
  }
  context.stroke();
  context.setTransform(elementTransform);
}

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

namespace {

// The subpaths of `path` whose device box (under `device`, grown by `outset`) reaches `area`,
// in order; nullopt when a point is not finite.
std::optional<std::vector<PartSubpath>> subpathsInArea(const pf::Path& path, const pf::AffineTransform& device,
                                                        double outset, const pf::Rect& area)
{
  const pf::PathElements elements = path.elements();
  std::vector<PartSubpath> subpaths;
  std::size_t begin = 0;
  for (auto next = elements.begin(); next != elements.end();) {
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
        subpaths.push_back({begin, end, points, box});
      }
    }
    begin = end;
  }
  return subpaths;
}

}  // namespace

PartsOutcome drawInTiles(pf::DrawingContext& context, const pf::Path& path, double outset, const pf::Rect& area,
                          ElementRenderer& renderer, const std::function<void(const pf::Path&)>& drawTile)
{
  const pf::AffineTransform device = context.transform();
  // The subpaths that reach the area, with their device boxes; the others add nothing to its
  // pixels.
  std::optional<std::vector<PartSubpath>> inArea = subpathsInArea(path, device, outset, area);
  if (!inArea) {
    // Drawn at once, the drawing library refuses the path as a whole (and says so).
    return PartsOutcome::NotByParts;
  }
  const std::vector<PartSubpath>& subpaths = *inArea;
  if (subpaths.empty()) {
    return PartsOutcome::Drawn;
  }
  double kept = 0;
  pf::Rect reach = subpaths.front().box;
  for (const PartSubpath& subpath : subpaths) {
    kept += static_cast<double>(subpath.end - subpath.begin);
    reach = reach.united(subpath.box);
  }
  // Whole pixels, so that each pixel belongs to one tile.
  const double left = std::floor(std::max(reach.minX(), area.minX()));
  const double top = std::floor(std::max(reach.minY(), area.minY()));
  const double columns = std::max(1.0, std::ceil(std::min(reach.maxX(), area.maxX())) - left);
  const double rows = std::max(1.0, std::ceil(std::min(reach.maxY(), area.maxY())) - top);
  const double tileArea = columns * rows * kElementsPerTile / kept;
  double height = std::clamp(std::floor(std::sqrt(tileArea / kTileAspect)), 1.0, rows);
  double width = std::clamp(std::floor(height * kTileAspect), 1.0, columns);
  std::size_t across = 1;
  std::size_t down = 1;
  const auto tileOf = [](double at, double origin, double size, std::size_t count) {
    const double tile = std::floor((at - origin) / size);
    return static_cast<std::size_t>(std::clamp(tile, 0.0, static_cast<double>(count - 1)));
  };
  for (;;) {
    across = static_cast<std::size_t>(std::ceil(columns / width));
    down = static_cast<std::size_t>(std::ceil(rows / height));
    if (across * down <= 1) {
      break;
    }
    double copies = 0;
    for (const PartSubpath& subpath : subpaths) {
      const std::size_t wide =
          tileOf(subpath.box.maxX(), left, width, across) - tileOf(subpath.box.minX(), left, width, across) + 1;
      const std::size_t high =
          tileOf(subpath.box.maxY(), top, height, down) - tileOf(subpath.box.minY(), top, height, down) + 1;
      copies += static_cast<double>(wide * high) * static_cast<double>(subpath.end - subpath.begin);
    }
    if (copies <= kMostTileCopies * kept) {
      break;
    }
    width = std::min(width * 2, columns);
    height = std::min(height * 2, rows);
  }
  std::vector<std::vector<std::uint32_t>> members(across * down);
  for (std::size_t index = 0; index < subpaths.size(); ++index) {
    const pf::Rect& box = subpaths[index].box;
    const std::size_t lastColumn = tileOf(box.maxX(), left, width, across);
    const std::size_t lastRow = tileOf(box.maxY(), top, height, down);
    for (std::size_t row = tileOf(box.minY(), top, height, down); row <= lastRow; ++row) {
      for (std::size_t column = tileOf(box.minX(), left, width, across); column <= lastColumn; ++column) {
        members[row * across + column].push_back(static_cast<std::uint32_t>(index));
      }
    }
  }
  for (std::size_t tile = 0; tile < members.size(); ++tile) {
    if (members[tile].empty()) {
      continue;
    }
    if (renderer.renderingAborted()) {
      return PartsOutcome::Aborted;
    }
    std::size_t count = 0;
    std::size_t points = 0;
    for (const std::uint32_t index : members[tile]) {
      count += subpaths[index].end - subpaths[index].begin;
      points += subpaths[index].points;
    }
    pf::Path part;
    part.reserve(count, points);
    for (const std::uint32_t index : members[tile]) {
      part.addSubpaths(path, subpaths[index].begin, subpaths[index].end);
    }
    const double tileLeft = left + static_cast<double>(tile % across) * width;
    const double tileTop = top + static_cast<double>(tile / across) * height;
    const pf::DrawingContext::StateGuard guard(context);
    context.setTransform(pf::AffineTransform::identity());
    // The last column and row end with the area (their tiles may be cut short).
    context.clipToRect(pf::Rect(tileLeft, tileTop, std::min(width, left + columns - tileLeft),
                                std::min(height, top + rows - tileTop)));
    context.setTransform(device);
    drawTile(part);
  }
  return PartsOutcome::Drawn;
}

PartsOutcome strokeSubpathsOneByOne(pf::DrawingContext& context, const pf::Path& path, double outset,
                                    const pf::Rect& area, ElementRenderer& renderer, const std::function<void()>& stroke)
{
  const std::optional<std::vector<PartSubpath>> subpaths =
      subpathsInArea(path, context.transform(), outset, area);
  if (!subpaths) {
    return PartsOutcome::NotByParts;
  }
  std::size_t sinceCheck = 0;
  for (const PartSubpath& each : *subpaths) {
    sinceCheck += each.end - each.begin;
    if (sinceCheck >= kStrokedElementsPerCheck) {
      sinceCheck = 0;
      if (renderer.renderingAborted()) {
        return PartsOutcome::Aborted;
      }
    }
    pf::Path subpath;
    subpath.reserve(each.end - each.begin, each.points);
    subpath.addSubpaths(path, each.begin, each.end);
    context.beginPath();
    context.addPath(subpath);
    stroke();
  }
  return PartsOutcome::Drawn;
}

void setFillColor(pf::DrawingContext& context, const std::optional<pf::Color>& color, double alpha)
{
  const pf::Color rgb = color.value_or(pf::Color::black());
  context.setFillColor(rgb.red(), rgb.green(), rgb.blue(), alpha);
}

}  // namespace elementdrawing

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
// Strokes drawn subpath by subpath check for an abort after this many elements (a stroke costs
// far more per element than a fill).
constexpr std::size_t kStrokedElementsPerCheck = 2048;
// A tile of a path filled by tiles is given about this many edges at most where the path allows
// it: few enough that the drawing library's list of a row's edges (which it sorts and walks for
// every sub-row) stays small and in cache, many enough that the calls per tile cost little.
constexpr double kEdgesPerTile = 4096;
// Tiles are square, whole pixels, between these sides: a smaller tile adds more pieces of edges
// cut at its sides than it saves.
constexpr double kSmallestTileSide = 16;
constexpr double kLargestTileSide = 1024;
// Curves are flattened to lines within this many device units, the drawing library's own
// tolerance, so that cutting them at tile sides leaves the pixels as they were.
constexpr double kFlatteningTolerance = 0.1;
// The drawing library keeps coordinates in fixed point with this many steps a unit; a tile keeps
// the winding of what lies left of it at that resolution.
constexpr double kFixedSteps = 256;

// One subpath of a path drawn by parts: its elements and its box on the device.
struct PartSubpath {
  std::size_t begin;
  std::size_t end;
  std::size_t points;  // held by the elements [begin, end)
  pf::Rect box;
  pf::PathElements::Iterator first;  // at the element `begin`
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

}  // namespace

namespace {

// A line of a path in device space, in the path's direction; never horizontal.
struct DeviceEdge {
  pf::Point from;
  pf::Point to;
  double top() const { return std::min(from.y, to.y); }
  double bottom() const { return std::max(from.y, to.y); }
};

// The lines of the subpaths of `path` in `kept` (every subpath closed, as a fill closes it),
// mapped to device space with curves flattened; horizontal lines are left out (they add nothing
// to a fill).
std::vector<DeviceEdge> deviceEdges(const pf::Path& path, const std::vector<PartSubpath>& kept,
                                    const pf::AffineTransform& device)
{
  pf::Path inArea;
  std::size_t elements = 0;
  std::size_t points = 0;
  for (const PartSubpath& subpath : kept) {
    elements += subpath.end - subpath.begin;
    points += subpath.points;
  }
  const bool all = elements == path.elementCount();
  if (!all) {
    inArea.reserve(elements, points);
    for (const PartSubpath& subpath : kept) {
      inArea.addSubpaths(path, subpath.begin, subpath.end);
    }
  }
  const pf::Path flat = (all ? path : inArea).transformed(device).flattened(kFlatteningTolerance);
  std::vector<DeviceEdge> edges;
  edges.reserve(flat.elementCount());
  pf::Point start;
  pf::Point current;
  bool open = false;
  const auto line = [&](pf::Point to) {
    if (to.y != current.y) {
      edges.push_back({current, to});
    }
    current = to;
  };
  for (const pf::PathElementView element : flat.elements()) {
    switch (element.type) {
    case pf::PathElementType::MoveTo:
      if (open) {
        line(start);
      }
      start = current = element.points[0];
      open = true;
      break;
    case pf::PathElementType::CloseSubpath:
      line(start);
      open = false;
      break;
    default:  // flattened: lines only
      line(element.endPoint());
      break;
    }
  }
  if (open) {
    line(start);
  }
  return edges;
}

// The pieces of a tile's path: the edges within the tile, joined where one goes on from the
// last, each run closed outside the tile on its right.
class TilePathBuilder {
public:
  // `outside`: an x right of the tile, where runs are closed.
  explicit TilePathBuilder(double outside) : outside_(outside) {}
  void add(pf::Point from, pf::Point to)
  {
    if (!open_ || from != end_) {
      closeRun();
      path_.moveTo(from);
      start_ = from;
      open_ = true;
    }
    path_.lineTo(to);
    end_ = to;
  }
  // Ends the open run: a closed subpath where it came back to its start, else by a detour to
  // the right of the tile (a vertical line there changes no pixel left of it).
  void closeRun()
  {
    if (!open_) {
      return;
    }
    if (end_ != start_) {
      path_.lineTo(pf::Point(outside_, end_.y));
      path_.lineTo(pf::Point(outside_, start_.y));
    }
    path_.closeSubpath();
    open_ = false;
  }
  pf::Path& path() { return path_; }
  bool empty() const { return path_.isEmpty(); }
  void reset()
  {
    path_ = pf::Path();
    open_ = false;
  }

private:
  pf::Path path_;
  pf::Point start_;
  pf::Point end_;
  bool open_ = false;
  double outside_;
};

// Adds to `path` rectangles from x = `left` to `right` whose left sides wind as `winding` says:
// winding[i] is the winding number of what lies left of the tile on the fixed-point rows
// [top + i / kFixedSteps, top + (i + 1) / kFixedSteps). A rectangle per level of the winding, so
// that the lines added are as many as the winding's changes. Even-odd keeps its parity only.
void addLeftWinding(pf::Path& path, const std::vector<int>& deltas, double left, double right, double top,
                    bool evenOdd, std::vector<double>& opened)
{
  opened.clear();  // the row each open level began at, level 1 first
  int level = 0;   // the signed level open so far
  int winding = 0;
  const auto rowY = [top](std::size_t row) { return top + static_cast<double>(row) / kFixedSteps; };
  const auto closeLevel = [&](double y, bool positive) {
    const double from = opened.back();
    opened.pop_back();
    // The left side runs down for a positive winding (as a downward edge adds one).
    if (positive) {
      path.moveTo(pf::Point(left, from)).lineTo(pf::Point(left, y)).lineTo(pf::Point(right, y));
      path.lineTo(pf::Point(right, from)).closeSubpath();
    } else {
      path.moveTo(pf::Point(left, y)).lineTo(pf::Point(left, from)).lineTo(pf::Point(right, from));
      path.lineTo(pf::Point(right, y)).closeSubpath();
    }
  };
  for (std::size_t row = 0; row < deltas.size(); ++row) {
    if (deltas[row] == 0) {
      continue;
    }
    winding += deltas[row];
    const int wanted = evenOdd ? (winding & 1) : winding;
    if (wanted == level) {
      continue;
    }
    const double y = rowY(row);
    // Levels beyond the wanted one (or of the other sign) close here; missing ones open.
    while (level > 0 && level > std::max(wanted, 0)) {
      closeLevel(y, true);
      --level;
    }
    while (level < 0 && level < std::min(wanted, 0)) {
      closeLevel(y, false);
      ++level;
    }
    while (level < wanted) {
      opened.push_back(y);
      ++level;
    }
    while (level > wanted) {
      opened.push_back(y);
      --level;
    }
  }
  // The changes sum to none over a band; a level still open ends with the band.
  const double end = rowY(deltas.size() - 1);
  for (; level > 0; --level) {
    closeLevel(end, true);
  }
  for (; level < 0; ++level) {
    closeLevel(end, false);
  }
}

}  // namespace

PartsOutcome drawInTiles(pf::DrawingContext& context, const pf::Path& path, bool evenOdd, const pf::Rect& area,
                         ElementRenderer& renderer, const std::function<void(const pf::Path&)>& drawTile)
{
  const pf::AffineTransform device = context.transform();
  // The subpaths that reach the area; the others add nothing to its pixels (a subpath that does
  // not reach it cannot wind around it).
  std::optional<std::vector<PartSubpath>> inArea = subpathsInArea(path, device, 1.0, area);
  if (!inArea) {
    // Drawn at once, the drawing library refuses the path as a whole (and says so).
    return PartsOutcome::NotByParts;
  }
  if (inArea->empty()) {
    return PartsOutcome::Drawn;
  }
  pf::Rect reach = inArea->front().box;
  for (const PartSubpath& subpath : *inArea) {
    reach = reach.united(subpath.box);
  }
  // Whole pixels, so that each pixel belongs to one tile.
  const double left = std::floor(std::max(reach.minX(), area.minX()));
  const double top = std::floor(std::max(reach.minY(), area.minY()));
  const double right = std::max(left + 1, std::ceil(std::min(reach.maxX(), area.maxX())));
  const double bottom = std::max(top + 1, std::ceil(std::min(reach.maxY(), area.maxY())));
  std::vector<DeviceEdge> edges = deviceEdges(path, *inArea, device);
  inArea.reset();
  // Edges wholly above, below or right of the tiles change none of their pixels.
  std::erase_if(edges, [&](const DeviceEdge& edge) {
    return edge.bottom() <= top || edge.top() >= bottom || std::min(edge.from.x, edge.to.x) >= right;
  });
  if (edges.empty()) {
    return PartsOutcome::Drawn;
  }

  // The side: the largest whose tiles are given at most kEdgesPerTile edges, where the edges are
  // spread evenly (an edge is cut into one piece per tile it crosses).
  double span = 0;
  for (const DeviceEdge& edge : edges) {
    span += std::min(std::abs(edge.to.x - edge.from.x), right - left) + (edge.bottom() - edge.top());
  }
  const double count = static_cast<double>(edges.size());
  double side = kLargestTileSide;
  for (;;) {
    const double tiles = std::ceil((right - left) / side) * std::ceil((bottom - top) / side);
    if (side <= kSmallestTileSide || (count + span / side) / tiles <= kEdgesPerTile) {
      break;
    }
    side /= 2;
  }
  const auto across = static_cast<std::size_t>(std::ceil((right - left) / side));
  const auto down = static_cast<std::size_t>(std::ceil((bottom - top) / side));

  // Each band of tiles holds the edges that cross its rows. Edges are taken in the path's order
  // (so that a tile's pieces join up where the path goes on): those starting in a band are merged
  // into those still reaching down from the bands above.
  std::vector<std::vector<std::uint32_t>> starting(down);
  for (std::size_t index = 0; index < edges.size(); ++index) {
    const double first = std::floor((std::max(edges[index].top(), top) - top) / side);
    starting[std::min(static_cast<std::size_t>(first), down - 1)].push_back(static_cast<std::uint32_t>(index));
  }
  const auto rowsPerBand = static_cast<std::size_t>(side * kFixedSteps);
  std::vector<std::uint32_t> active;
  std::vector<std::uint32_t> merged;
  std::vector<TilePathBuilder> tiles;
  tiles.reserve(across);
  for (std::size_t column = 0; column < across; ++column) {
    // A line right of the tile, outside its clip.
    tiles.emplace_back(std::min(left + static_cast<double>(column + 1) * side, right) + 1);
  }
  // leftOf[column]: the changes of winding, row by row, that edges left of the column add
  // (column 0: left of the tiles), summed over the columns in turn.
  std::vector<std::vector<int>> leftOf(across, std::vector<int>(rowsPerBand + 1, 0));
  std::vector<bool> leftOfUsed(across, false);
  std::vector<int> winding(rowsPerBand + 1, 0);
  std::vector<double> opened;
  for (std::size_t band = 0; band < down; ++band) {
    const double bandTop = top + static_cast<double>(band) * side;
    const double bandBottom = std::min(bandTop + side, bottom);
    merged.clear();
    std::merge(active.begin(), active.end(), starting[band].begin(), starting[band].end(), std::back_inserter(merged));
    std::vector<std::uint32_t>().swap(starting[band]);
    active.clear();
    for (const std::uint32_t index : merged) {
      if (edges[index].bottom() > bandBottom) {
        active.push_back(index);
      }
    }
    std::fill(leftOfUsed.begin(), leftOfUsed.end(), false);
    const auto rowOf = [&](double y) {
      return static_cast<std::size_t>(std::clamp(std::lround((y - bandTop) * kFixedSteps), 0L,
                                                 static_cast<long>(rowsPerBand)));
    };
    // A piece of an edge left of `column`'s tiles adds its winding to every column from there on.
    const auto windLeft = [&](std::size_t column, pf::Point from, pf::Point to) {
      if (column >= across) {
        return;
      }
      const std::size_t fromRow = rowOf(from.y);
      const std::size_t toRow = rowOf(to.y);
      if (fromRow == toRow) {
        return;
      }
      const int direction = toRow > fromRow ? 1 : -1;
      leftOf[column][std::min(fromRow, toRow)] += direction;
      leftOf[column][std::max(fromRow, toRow)] -= direction;
      leftOfUsed[column] = true;
    };
    for (const std::uint32_t index : merged) {
      const DeviceEdge& edge = edges[index];
      if (edge.bottom() <= bandTop || edge.top() >= bandBottom) {
        continue;
      }
      // The edge's piece within the band's rows, in its direction.
      const auto atY = [&edge](double y) {
        if (y == edge.from.y) {
          return edge.from;
        }
        if (y == edge.to.y) {
          return edge.to;
        }
        const double t = (y - edge.from.y) / (edge.to.y - edge.from.y);
        return pf::Point(edge.from.x + t * (edge.to.x - edge.from.x), y);
      };
      const pf::Point from = atY(std::clamp(edge.from.y, bandTop, bandBottom));
      const pf::Point to = atY(std::clamp(edge.to.y, bandTop, bandBottom));
      if (from.y == to.y) {
        continue;
      }
      const double minX = std::min(from.x, to.x);
      const double maxX = std::max(from.x, to.x);
      if (minX >= right) {
        continue;
      }
      const auto atX = [&](double x) {
        if (x == from.x) {
          return from;
        }
        if (x == to.x) {
          return to;
        }
        const double t = (x - from.x) / (to.x - from.x);
        return pf::Point(x, from.y + t * (to.y - from.y));
      };
      // The part of the piece within [x0, x1], in its direction.
      const auto within = [&](double x0, double x1) {
        const pf::Point a = atX(std::clamp(from.x, x0, x1));
        const pf::Point b = atX(std::clamp(to.x, x0, x1));
        return std::pair<pf::Point, pf::Point>(a, b);
      };
      if (minX < left) {
        const auto [a, b] = within(minX, left);
        windLeft(0, a, b);
        if (maxX <= left) {
          continue;
        }
      }
      const double firstColumn = std::floor((std::max(minX, left) - left) / side);
      const double lastColumn = std::floor((std::min(maxX, right) - left) / side);
      for (auto column = static_cast<std::size_t>(firstColumn);
           column <= static_cast<std::size_t>(std::min(lastColumn, static_cast<double>(across - 1))); ++column) {
        const double columnLeft = left + static_cast<double>(column) * side;
        const double columnRight = std::min(columnLeft + side, right);
        if (minX == maxX) {
          tiles[column].add(from, to);
          windLeft(column + 1, from, to);
          break;
        }
        const auto [a, b] = within(std::max(minX, columnLeft), std::min(maxX, columnRight));
        if (a == b) {
          continue;
        }
        tiles[column].add(a, b);
        windLeft(column + 1, a, b);
      }
    }

    std::fill(winding.begin(), winding.end(), 0);
    bool anyWinding = false;
    for (std::size_t column = 0; column < across; ++column) {
      const double columnLeft = left + static_cast<double>(column) * side;
      const double columnRight = std::min(columnLeft + side, right);
      const double outside = columnRight + 1;
      TilePathBuilder& tile = tiles[column];
      tile.closeRun();
      if (leftOfUsed[column]) {
        anyWinding = true;
        for (std::size_t row = 0; row <= rowsPerBand; ++row) {
          winding[row] += leftOf[column][row];
        }
        std::fill(leftOf[column].begin(), leftOf[column].end(), 0);
      }
      if (tile.empty()) {
        // A tile no edge reaches is covered wholly or not at all: its left side's winding says.
        if (!anyWinding) {
          continue;
        }
      }
      if (anyWinding) {
        addLeftWinding(tile.path(), winding, columnLeft, outside, bandTop, evenOdd, opened);
      }
      if (tile.empty()) {
        continue;
      }
      if (renderer.renderingAborted()) {
        return PartsOutcome::Aborted;
      }
      {
        const pf::DrawingContext::StateGuard guard(context);
        context.setTransform(pf::AffineTransform::identity());
        context.clipToRect(pf::Rect(columnLeft, bandTop, columnRight - columnLeft, bandBottom - bandTop));
        drawTile(tile.path());
      }
      tile.reset();
    }
  }
  return PartsOutcome::Drawn;
}

namespace {

// Strokes one subpath of many elements in runs of kStrokedElementsPerRun elements, each run
// from the start of the last element of the run before it, so that every join is drawn; a
// closed subpath's last run goes on along its first segment, for the join at its start. With
// butt ends, the runs together cover the stroke of the whole subpath.
PartsOutcome strokeSubpathInRuns(pf::DrawingContext& context, const PartSubpath& subpath, ElementRenderer& renderer,
                                 const std::function<void()>& stroke)
{
  auto element = subpath.first;
  const pf::Point start = (*element).points[0];
  ++element;
  pf::Path run;
  run.moveTo(start);
  std::size_t inRun = 0;
  pf::Point from = start;  // where the current element starts
  std::optional<pf::PathElement> firstSegment;
  const auto append = [&run](const pf::PathElement& segment) {
    switch (segment.type) {
    case pf::PathElementType::LineTo:
      run.lineTo(segment.points[0]);
      break;
    case pf::PathElementType::QuadCurveTo:
      run.quadCurveTo(segment.points[0], segment.points[1]);
      break;
    case pf::PathElementType::CurveTo:
      run.curveTo(segment.points[0], segment.points[1], segment.points[2]);
      break;
    default:
      break;
    }
  };
  const auto strokeRun = [&] {
    context.beginPath();
    context.addPath(run);
    stroke();
  };
  for (std::size_t index = subpath.begin + 1; index < subpath.end; ++index, ++element) {
    const pf::PathElementView view = *element;
    pf::PathElement segment = view;
    if (view.type == pf::PathElementType::CloseSubpath) {
      segment = pf::PathElement{pf::PathElementType::LineTo, {start, pf::Point(), pf::Point()}};
    }
    append(segment);
    if (!firstSegment) {
      firstSegment = segment;
    }
    if (view.type == pf::PathElementType::CloseSubpath) {
      append(*firstSegment);
    }
    ++inRun;
    if (inRun >= kStrokedElementsPerRun && index + 1 < subpath.end) {
      strokeRun();
      if (renderer.renderingAborted()) {
        return PartsOutcome::Aborted;
      }
      run = pf::Path();
      run.moveTo(from);
      append(segment);
      inRun = 1;
    }
    from = segment.endPoint();
  }
  strokeRun();
  return PartsOutcome::Drawn;
}

}  // namespace

PartsOutcome strokeSubpathsOneByOne(pf::DrawingContext& context, const pf::Path& path, double outset,
                                    const pf::Rect& area, ElementRenderer& renderer, bool buttEnds,
                                    const std::function<void()>& stroke)
{
  const std::optional<std::vector<PartSubpath>> subpaths =
      subpathsInArea(path, context.transform(), outset, area);
  if (!subpaths) {
    return PartsOutcome::NotByParts;
  }
  std::size_t sinceCheck = 0;
  std::optional<pf::LineCap> capBefore;
  for (const PartSubpath& each : *subpaths) {
    sinceCheck += each.end - each.begin;
    if (sinceCheck >= kStrokedElementsPerCheck) {
      sinceCheck = 0;
      if (renderer.renderingAborted()) {
        return PartsOutcome::Aborted;
      }
    }
    const std::size_t length = each.end - each.begin;
    if (length > kStrokedElementsPerRun && buttEnds) {
      const PartsOutcome outcome = strokeSubpathInRuns(context, each, renderer, stroke);
      if (outcome != PartsOutcome::Drawn) {
        return outcome;
      }
      continue;
    }
    pf::Path subpath;
    subpath.reserve(length, each.points);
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

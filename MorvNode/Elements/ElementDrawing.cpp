#include "MorvNode/Elements/ElementDrawing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <tuple>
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
// A long fill is swept in bands of this many rows of pixels, each band's levels composited at
// once; the pass checks for an abort before each row.
constexpr std::size_t kBandRows = 16;
// The lines of a long fill are gathered with a check for an abort after this many subpaths.
constexpr std::size_t kSubpathsPerCheck = 4096;
// Samples a pixel holds across and down: a level is the share of them the fill covers. Down as
// many as the drawing library samples a pixel's rows; across enough that the levels come within
// a few steps of those it draws (it measures each sample row's cover exactly).
constexpr std::size_t kSamplesAcross = 64;
constexpr std::size_t kSamplesDown = 15;
// The largest side, in pixels, of the area a long fill is swept over (bitmaps are at most 32767
// pixels a side).
constexpr double kMaxCoverageSide = 32768;
// Lines of a swept stroke shorter than this (device units) are left out.
constexpr double kShortestStrokeLine = 1e-9;
// Curves are flattened to lines within this many device units, the drawing library's own
// tolerance.
constexpr double kFlatteningTolerance = 0.1;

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

// The subpaths of `path` that reach `area` (see subpathsInArea) and the whole pixels their boxes
// cover there. No subpaths (and no pixels) when none reaches it; nullopt when a point is not
// finite or the pixels are wider or higher than a coverage is swept: the path is drawn at once
// then, where the drawing library refuses it (and says so) or draws it whole.
struct ReachedPixels {
  std::vector<PartSubpath> subpaths;
  pf::Rect pixels;
};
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

}  // namespace

namespace {

// Walks one subpath in device space (under `device`) with its curves flattened to lines within
// kFlatteningTolerance, as many as each control polygon's bend needs: `line(from, to)` for each
// line, `close()` after the line a close adds back to the start (where the next line starts).
// An element whose device points (its start among them) lie within rows `top` to `bottom` that
// `reaches(top, bottom)` refuses is not flattened: `leftOut(end)` is called instead, with the
// point it ends at (its lines lie within its points' rows, as a curve lies within its control
// points). Answers false, at once, when `line` does.
template <typename Reaches, typename Line, typename Close, typename LeftOut>
bool walkDeviceLines(const PartSubpath& subpath, const pf::AffineTransform& device, Reaches&& reaches, Line&& line,
                     Close&& close, LeftOut&& leftOut)
{
  const auto pieces = [](double bend) {
    return std::clamp(std::ceil(std::sqrt(bend / kFlatteningTolerance)), 1.0, 1000.0);
  };
  const auto length = [](double x, double y) { return std::sqrt(x * x + y * y); };
  auto element = subpath.first;
  const pf::Point start = device.apply((*element).points[0]);
  pf::Point current = start;
  const auto to = [&](pf::Point next) {
    const pf::Point from = current;
    current = next;
    return line(from, next);
  };
  ++element;
  for (std::size_t index = subpath.begin + 1; index < subpath.end; ++index, ++element) {
    const pf::PathElementView view = *element;
    if (view.type == pf::PathElementType::CloseSubpath) {
      if (reaches(std::min(current.y, start.y), std::max(current.y, start.y))) {
        if (!to(start)) {
          return false;
        }
      } else {
        current = start;
        leftOut(start);
      }
      close();
      continue;
    }
    if (view.type != pf::PathElementType::LineTo && view.type != pf::PathElementType::QuadCurveTo &&
        view.type != pf::PathElementType::CurveTo) {
      continue;
    }
    const int count = view.pointCount();
    std::array<pf::Point, 3> points;
    double top = current.y;
    double bottom = current.y;
    for (int point = 0; point < count; ++point) {
      const pf::Point at = device.apply(view.points[static_cast<std::size_t>(point)]);
      points[static_cast<std::size_t>(point)] = at;
      top = std::min(top, at.y);
      bottom = std::max(bottom, at.y);
    }
    const pf::Point end = points[static_cast<std::size_t>(count - 1)];
    if (!reaches(top, bottom)) {
      current = end;
      leftOut(end);
      continue;
    }
    const pf::Point p0 = current;
    const pf::Point p1 = points[0];
    const pf::Point p2 = points[1];
    if (view.type == pf::PathElementType::QuadCurveTo) {
      const double n = pieces(length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y) / 4);
      for (double i = 1; i < n; ++i) {
        const double t = i / n;
        const double u = 1 - t;
        if (!to(pf::Point(u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
                          u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y))) {
          return false;
        }
      }
    } else if (view.type == pf::PathElementType::CurveTo) {
      const pf::Point p3 = points[2];
      const double bend = std::max(length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                                   length(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
      const double n = pieces(bend * 3 / 4);
      for (double i = 1; i < n; ++i) {
        const double t = i / n;
        const double u = 1 - t;
        const double a = u * u * u;
        const double b = 3 * u * u * t;
        const double c = 3 * u * t * t;
        const double d = t * t * t;
        if (!to(pf::Point(a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y))) {
          return false;
        }
      }
    }
    if (!to(end)) {
      return false;
    }
  }
  return true;
}

// The same walk with every element flattened.
template <typename Line, typename Close>
bool walkDeviceLines(const PartSubpath& subpath, const pf::AffineTransform& device, Line&& line, Close&& close)
{
  return walkDeviceLines(
      subpath, device, [](double, double) { return true; }, std::forward<Line>(line), std::forward<Close>(close),
      [](pf::Point) {});
}

// Sweeps the edges `outline(subpath, top, bottom, edge)` gives for each of `subpaths` (by
// `edge(from, to)`, in device space) over the whole pixels `pixels`, band by band, counting the
// winding at kSamplesAcross by kSamplesDown samples a pixel with the rule `evenOdd` says, and hands
// each band that it covers anywhere to `drawBand`. Each band asks the subpaths that reach its rows
// (device rows `top` to `bottom`) for their edges again and keeps only where they cross its sample
// rows, so that no edge is stored and an edge costs the rows it spans; `outline` may leave out
// edges that lie wholly above or below those rows. The pass's abort is checked every
// kSubpathsPerCheck subpaths a band asks, and before each row.
template <typename Outline>
PartsOutcome sweepSubpaths(const std::vector<PartSubpath>& subpaths, const pf::Rect& pixels, bool evenOdd,
                           ElementRenderer& renderer, const std::function<void(const FillBand&)>& drawBand,
                           Outline&& outline)
{
  const double left = pixels.minX();
  const double top = pixels.minY();
  const double right = pixels.maxX();
  const double bottom = pixels.maxY();
  const auto columns = static_cast<std::size_t>(right - left);
  const auto rows = static_cast<std::size_t>(bottom - top);
  const std::size_t bands = (rows + kBandRows - 1) / kBandRows;
  const auto bandOf = [&](double y) {
    return static_cast<std::size_t>(
        std::clamp(std::floor((y - top) / static_cast<double>(kBandRows)), 0.0, static_cast<double>(bands - 1)));
  };
  // The subpaths by the first band their box reaches; those that reach the band being swept.
  std::vector<std::vector<std::uint32_t>> starting(bands);
  for (std::size_t index = 0; index < subpaths.size(); ++index) {
    starting[bandOf(subpaths[index].box.minY())].push_back(static_cast<std::uint32_t>(index));
  }
  std::vector<std::uint32_t> active;
  // Windings change at sample columns: kSamples of them a pixel, one more past the last.
  const std::size_t sampleColumns = columns * kSamplesAcross;
  std::vector<int> changes(sampleColumns + 1, 0);
  // Which samples of a pixel have a change of winding on the sample row, one bit each (the
  // other pixels are covered wholly or not at all).
  static_assert(kSamplesAcross == 64);
  std::vector<std::uint64_t> changed(columns + 1, 0);
  std::vector<std::uint16_t> covered(columns, 0);
  const auto stride = static_cast<std::size_t>(pf::DrawingContext::coverageStride(static_cast<int>(columns)));
  std::vector<std::uint8_t> levels(stride * kBandRows, 0);
  const double samplesAcross = static_cast<double>(kSamplesAcross);
  const double samplesDown = static_cast<double>(kSamplesDown);
  // Where an edge crosses a sample row of the band, one word each, by sample row: whether the
  // edge runs down (+1 to the winding, as the drawing library counts, else -1) and the first
  // sample column at or right of the crossing. Each row's buffer keeps its size from band to band.
  static_assert(kMaxCoverageSide * kSamplesAcross <= (1 << 23));
  constexpr std::uint32_t kDownBit = 1U << 23;
  constexpr std::uint32_t kColumnBits = kDownBit - 1;
  std::array<std::vector<std::uint32_t>, kBandRows * kSamplesDown> crossings;
  // The last column a crossing may change: the samples right of the last pixel are not counted.
  const double lastSampleColumn = static_cast<double>(sampleColumns) - 1;
  // The first sample column at or right of a crossing at column `at` (at most lastSampleColumn):
  // its ceiling, worked out from its whole part, and 0 left of the area.
  const auto firstColumnAtOrRight = [](double at) {
    if (!(at > 0)) {
      return std::uint32_t{0};
    }
    const auto column = static_cast<std::uint32_t>(at);
    return column + (static_cast<double>(column) < at ? 1U : 0U);
  };
  // Edges that cross more sample rows of the band than this are not gathered as crossings but
  // followed row by row as the band is swept (as many crossings, without storing them).
  constexpr std::size_t kGatheredMostRows = 2 * kSamplesDown;
  struct LongEdge {
    double x0;  // x at y0
    double y0;
    double slope;  // dx / dy
    std::uint32_t first;  // its sample rows in the band, [first, last)
    std::uint32_t last;
    int direction;
  };
  // The long edges by the first sample row they cross, and those that cross the sample row being
  // swept.
  std::array<std::vector<LongEdge>, kBandRows * kSamplesDown> longStarting;
  std::vector<LongEdge> crossingLong;
  std::array<double, kBandRows * kSamplesDown> sampleYs{};
  for (std::size_t band = 0; band < bands; ++band) {
    const double bandTop = top + static_cast<double>(band * kBandRows);
    const std::size_t bandRows = std::min(kBandRows, rows - band * kBandRows);
    const double bandBottom = bandTop + static_cast<double>(bandRows);
    std::erase_if(active, [&](std::uint32_t index) { return subpaths[index].box.maxY() < bandTop; });
    active.insert(active.end(), starting[band].begin(), starting[band].end());
    std::vector<std::uint32_t>().swap(starting[band]);
    if (active.empty()) {
      continue;
    }
    const std::size_t sampleRows = bandRows * kSamplesDown;
    // The sample rows' centres; an edge counts where top <= y < bottom.
    for (std::size_t index = 0; index < sampleRows; ++index) {
      sampleYs[index] = bandTop + static_cast<double>(index / kSamplesDown) +
                        (static_cast<double>(index % kSamplesDown) + 0.5) / samplesDown;
    }
    const auto sampleY = [&](std::size_t index) { return sampleYs[index]; };
    // The first sample row whose centre lies at or below `y`: found from the rows' spacing, then
    // settled against the same y the rows are given.
    const auto firstRow = [&](double y) {
      const double guess = std::ceil((y - bandTop) * samplesDown - 0.5);
      auto index = static_cast<std::size_t>(guess > 0 ? std::min(guess, static_cast<double>(sampleRows)) : 0.0);
      while (index > 0 && sampleY(index - 1) >= y) {
        --index;
      }
      while (index < sampleRows && sampleY(index) < y) {
        ++index;
      }
      return index;
    };
    for (std::vector<std::uint32_t>& row : crossings) {
      row.clear();
    }
    for (std::vector<LongEdge>& row : longStarting) {
      row.clear();
    }
    std::size_t edgesInBand = 0;
    const auto edge = [&](pf::Point from, pf::Point to) {
      if (from.y == to.y || std::min(from.x, to.x) >= right) {
        return;
      }
      const bool down = to.y > from.y;
      const double edgeTop = down ? from.y : to.y;
      const double edgeBottom = down ? to.y : from.y;
      if (edgeBottom <= bandTop || edgeTop >= bandBottom) {
        return;
      }
      ++edgesInBand;
      const double slope = (to.x - from.x) / (to.y - from.y);
      const std::uint32_t direction = down ? kDownBit : 0;
      const std::size_t first = firstRow(edgeTop);
      const std::size_t last = firstRow(edgeBottom);
      if (last - first > kGatheredMostRows) {
        longStarting[first].push_back({from.x, from.y, slope, static_cast<std::uint32_t>(first),
                                       static_cast<std::uint32_t>(last), down ? 1 : -1});
        return;
      }
      for (std::size_t index = first; index < last; ++index) {
        // Samples at or right of the crossing change their winding: from the first column at or
        // right of `at` (its ceiling, worked out from its whole part), the first one where `at`
        // lies left of the area.
        const double at = (from.x + (sampleY(index) - from.y) * slope - left) * samplesAcross - 0.5;
        if (!(at <= lastSampleColumn)) {
          continue;
        }
        const std::uint32_t column = firstColumnAtOrRight(at);
        crossings[index].push_back(direction | column);
      }
    };
    std::size_t sinceCheck = 0;
    for (const std::uint32_t index : active) {
      // Checked while the edges are gathered too: tens of thousands of subpaths take a large
      // share of a second.
      if (++sinceCheck == kSubpathsPerCheck) {
        sinceCheck = 0;
        if (renderer.renderingAborted()) {
          return PartsOutcome::Aborted;
        }
      }
      outline(subpaths[index], bandTop, bandBottom, edge);
    }
    crossingLong.clear();
    std::fill(levels.begin(), levels.end(), 0);
    bool anyCovered = false;
    for (std::size_t row = 0; row < bandRows; ++row) {
      // Checked every row: where tens of thousands of edges cross the band (an outline spread
      // over the canvas), one band's sweep is a large share of a second.
      if (renderer.renderingAborted()) {
        return PartsOutcome::Aborted;
      }
      for (std::size_t sample = 0; sample < kSamplesDown; ++sample) {
        const std::size_t sampleRow = row * kSamplesDown + sample;
        bool anyChange = !crossings[sampleRow].empty();
        for (const std::uint32_t crossing : crossings[sampleRow]) {
          const std::uint32_t column = crossing & kColumnBits;
          changes[column] += (crossing & kDownBit) != 0 ? 1 : -1;
          changed[column / kSamplesAcross] |= std::uint64_t{1} << (column % kSamplesAcross);
        }
        const double y = sampleYs[sampleRow];
        crossingLong.insert(crossingLong.end(), longStarting[sampleRow].begin(), longStarting[sampleRow].end());
        // Each long edge's crossing, as a gathered one's; those past their last row are dropped on
        // the way.
        std::size_t kept = 0;
        for (std::size_t index = 0; index < crossingLong.size(); ++index) {
          const LongEdge& edge = crossingLong[index];
          if (edge.last <= sampleRow) {
            continue;
          }
          const double at = (edge.x0 + (y - edge.y0) * edge.slope - left) * samplesAcross - 0.5;
          const int direction = edge.direction;
          if (kept != index) {
            crossingLong[kept] = crossingLong[index];
          }
          ++kept;
          if (!(at <= lastSampleColumn)) {
            continue;
          }
          const std::uint32_t column = firstColumnAtOrRight(at);
          changes[column] += direction;
          changed[column / kSamplesAcross] |= std::uint64_t{1} << (column % kSamplesAcross);
          anyChange = true;
        }
        crossingLong.resize(kept);
        if (!anyChange) {
          continue;
        }
        int winding = 0;
        int* change = changes.data();
        for (std::size_t column = 0; column < columns; ++column, change += kSamplesAcross) {
          if (changed[column] == 0) {
            const bool inside = evenOdd ? (winding & 1) != 0 : winding != 0;
            covered[column] = static_cast<std::uint16_t>(covered[column] + (inside ? kSamplesAcross : 0));
            continue;
          }
          // From one change to the next, the samples share a winding.
          std::uint64_t bits = changed[column];
          changed[column] = 0;
          unsigned count = 0;
          unsigned from = 0;
          while (bits != 0) {
            const auto at = static_cast<unsigned>(std::countr_zero(bits));
            bits &= bits - 1;
            const bool inside = evenOdd ? (winding & 1) != 0 : winding != 0;
            count += inside ? at - from : 0;
            winding += change[at];
            change[at] = 0;
            from = at;
          }
          const bool inside = evenOdd ? (winding & 1) != 0 : winding != 0;
          count += inside ? static_cast<unsigned>(kSamplesAcross) - from : 0;
          covered[column] = static_cast<std::uint16_t>(covered[column] + count);
        }
      }
      std::uint8_t* line = levels.data() + row * stride;
      for (std::size_t column = 0; column < columns; ++column) {
        constexpr std::size_t kWhole = kSamplesAcross * kSamplesDown;
        const std::size_t count = covered[column];
        line[column] = static_cast<std::uint8_t>(std::min<std::size_t>(255, (count * 255 + kWhole / 2) / kWhole));
        anyCovered = anyCovered || count != 0;
        covered[column] = 0;
      }
    }
    if (!anyCovered) {
      continue;
    }
    drawBand(FillBand{levels.data(), static_cast<int>(columns), static_cast<int>(bandRows), static_cast<int>(stride),
                      static_cast<int>(left), static_cast<int>(bandTop), edgesInBand});
  }
  return PartsOutcome::Drawn;
}

}  // namespace

PartsOutcome fillInBands(pf::DrawingContext& context, const pf::Path& path, bool evenOdd, const pf::Rect& area,
                         ElementRenderer& renderer, const std::function<void(const FillBand&)>& drawBand)
{
  const pf::AffineTransform device = context.transform();
  // The subpaths that reach the area; the others add nothing to its pixels (a subpath that does
  // not reach it cannot wind around it).
  const std::optional<ReachedPixels> reached = reachedPixels(path, device, 1.0, area);
  if (!reached) {
    return PartsOutcome::NotByParts;
  }
  if (reached->subpaths.empty()) {
    return PartsOutcome::Drawn;
  }
  // Each subpath's lines, closed as a fill closes it. Elements wholly above or below the band's
  // rows are not flattened: no line of theirs crosses a sample row of it.
  const auto sweptSubpath = [&](const PartSubpath& subpath, double top, double bottom, auto& edge) {
    const pf::Point start = device.apply((*subpath.first).points[0]);
    pf::Point last = start;
    walkDeviceLines(
        subpath, device, [&](double from, double to) { return to >= top && from <= bottom; },
        [&](pf::Point from, pf::Point to) {
          edge(from, to);
          last = to;
          return true;
        },
        [] {}, [&](pf::Point end) { last = end; });
    edge(last, start);
  };
  return sweepSubpaths(reached->subpaths, reached->pixels, evenOdd, renderer, drawBand, sweptSubpath);
}

namespace {

// The outline of a stroke as closed chains of lines in device space, which filled under the
// non-zero rule cover what the stroke covers: for each line of the path, its side a half width to
// the left and the one to the right (run backwards), tied at each end by the join with the next
// line or the cap. Every piece of the stroke (a line's band, a join's wedge, a cap) is wound the
// same way, so the winding is at least one wherever any piece covers, however they overlap.
// On the side a join turns away from (its outer side) the chain follows the join: bevel, miter or
// an arc through the vertices of a polygonal pen; on the inner side it crosses straight over, or
// through the join's point where a line is too short for the two sides to overlap there.
class StrokeOutline {
public:
  StrokeOutline(double half, pf::LineCap cap, pf::LineJoin join, double miterLimit)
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
  template <typename Edge>
  void addRun(const std::vector<pf::Point>& points, bool closed, bool drawn, Edge& edge, Capped capped = {true, true})
  {
    const std::size_t count = points.size();
    if (count < 2) {
      if (count == 1 && drawn) {
        addDot(points.front(), edge);
      }
      return;
    }
    segments_.clear();
    for (std::size_t index = 0; index + 1 < count; ++index) {
      segments_.push_back(segment(points[index], points[index + 1]));
    }
    for (const Segment& each : segments_) {
      // Its left side forwards, its right side backwards.
      edge(each.from + each.normal, each.to + each.normal);
      edge(each.to - each.normal, each.from - each.normal);
    }
    for (std::size_t index = 0; index + 1 < segments_.size(); ++index) {
      addJoin(segments_[index], segments_[index + 1], edge);
    }
    if (closed) {
      addJoin(segments_.back(), segments_.front(), edge);
    } else {
      addCaps(segments_.front(), segments_.back(), capped, edge);
    }
  }

private:
  struct Segment {
    pf::Point from;
    pf::Point to;
    pf::Point unit;    // along, length 1
    // A half width long, a quarter turn from `unit` (as +x turns to +y): its side is called left.
    pf::Point normal;
    double length;
  };

  Segment segment(pf::Point from, pf::Point to) const
  {
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    const pf::Point unit(dx / length, dy / length);
    return {from, to, unit, pf::Point(-unit.y * half_, unit.x * half_), length};
  }

  // From `from` to `to` along the pen around `centre`, turning by `turn` radians (negative: the
  // way every piece of the outline is wound), through the pen's vertices strictly between.
  template <typename Edge>
  void arc(pf::Point centre, pf::Point from, pf::Point to, double turn, Edge& edge)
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
      edge(at, vertex);
      at = vertex;
    }
    edge(at, to);
  }

  template <typename Edge>
  void addJoin(const Segment& before, const Segment& after, Edge& edge)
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
      innerLine(after.from - after.normal, before.to - before.normal, centre, before, after, std::abs(cross), edge);
    } else {
      innerLine(before.to + before.normal, after.from + after.normal, centre, before, after, std::abs(cross), edge);
    }
    if (cross == 0 && dot > 0) {
      // Straight on: the sides meet.
      edge(outerFrom, outerTo);
      return;
    }
    switch (join_) {
    case pf::LineJoin::Round:
      arc(centre, outerFrom, outerTo, -std::abs(std::atan2(cross, dot)), edge);
      return;
    case pf::LineJoin::Miter:
      // Within the limit where 1 / sin(half the angle between the lines) <= limit.
      if (miterLimit_ * miterLimit_ * (1 + dot) >= 2) {
        // The tip lies along the bisector, a half width over the cosine of half the turn away.
        const pf::Point through = (before.normal + after.normal) * (1 / (1 + dot));
        const pf::Point tip = leftOuter ? centre + through : centre - through;
        edge(outerFrom, tip);
        edge(tip, outerTo);
        return;
      }
      break;
    case pf::LineJoin::Bevel:
      break;
    }
    edge(outerFrom, outerTo);
  }

  // The inner side of a join: straight over where both lines are long enough that their bands
  // overlap across the join (the triangle it cuts off lies in both), else through its point.
  template <typename Edge>
  void innerLine(pf::Point from, pf::Point to, pf::Point centre, const Segment& before, const Segment& after,
                 double sine, Edge& edge)
  {
    if (std::min(before.length, after.length) >= half_ * sine) {
      edge(from, to);
    } else {
      edge(from, centre);
      edge(centre, to);
    }
  }

  template <typename Edge>
  void addCaps(const Segment& first, const Segment& last, Capped capped, Edge& edge)
  {
    if (capped.end) {
      // From the end of the left side, around the end, to the end of the right side.
      addCap(last.to, last.normal, last.unit, edge);
    }
    if (capped.start) {
      // The start, facing backwards: from the right side around to the left.
      addCap(first.from, -first.normal, -first.unit, edge);
    }
  }

  // A cap at `at`, facing `unit`, from `at + normal` around to `at - normal`.
  template <typename Edge>
  void addCap(pf::Point at, pf::Point normal, pf::Point unit, Edge& edge)
  {
    const pf::Point left = at + normal;
    const pf::Point right = at - normal;
    switch (cap_) {
    case pf::LineCap::Butt:
      edge(left, right);
      return;
    case pf::LineCap::Square: {
      const pf::Point ahead = unit * half_;
      edge(left, left + ahead);
      edge(left + ahead, right + ahead);
      edge(right + ahead, right);
      return;
    }
    case pf::LineCap::Round:
      arc(at, left, right, -std::numbers::pi, edge);
      return;
    }
  }

  // A run of no length: a round cap draws the pen; other caps draw nothing (which way a square
  // would face is not known).
  template <typename Edge>
  void addDot(pf::Point centre, Edge& edge)
  {
    if (cap_ != pf::LineCap::Round) {
      return;
    }
    // Wound as the pen's arcs are, by falling angles.
    for (std::size_t index = 0; index < pen_.size(); ++index) {
      edge(centre + pen_[(index + 1) % pen_.size()], centre + pen_[index]);
    }
  }

  double half_;
  pf::LineCap cap_;
  pf::LineJoin join_;
  double miterLimit_;
  std::vector<pf::Point> pen_;
  double penStep_ = 0;
  std::vector<Segment> segments_;
};

}  // namespace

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
  // The run being gathered; the first run of a part of a subpath (from its start or a close) up
  // to the first element left out, kept until the part ends: a close joins the last run to it at
  // the start, an open end leaves it on its own with its cap at the start.
  std::vector<pf::Point> points;
  std::vector<pf::Point> firstRun;
  const auto sweptSubpath = [&](const PartSubpath& subpath, double top, double bottom, auto& edge) {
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
    // Elements whose outline (within `outset` of their points) cannot reach the band's rows are
    // not flattened: nor are the joins at their ends, which lie within `outset` of their points
    // too. The runs on either side end there without a cap (an open end of the outline outside
    // the band's rows changes no winding within them).
    const auto reaches = [&](double from, double to) { return to + outset >= top && from - outset <= bottom; };
    const auto leftOut = [&](pf::Point end) {
      if (leftOutAny) {
        outline.addRun(points, false, false, edge, {false, false});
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
        outline.addRun(points, false, false, edge, {false, false});
      } else {
        outline.addRun(points, true, drawn, edge);
      }
      points.assign(1, start);
      drawn = false;
      leftOutAny = false;
    };
    walkDeviceLines(subpath, device, reaches, line, close, leftOut);
    if (leftOutAny) {
      outline.addRun(points, false, false, edge, {false, true});
      outline.addRun(firstRun, false, false, edge, {true, false});
    } else {
      outline.addRun(points, false, drawn, edge);
    }
  };
  return sweepSubpaths(reached->subpaths, reached->pixels, false, renderer, drawBand, sweptSubpath);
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

namespace {

// A line of an outline in device space, relative to the top left of the levels. Its ends are
// butt where an open subpath ends, round elsewhere (where it meets the next line).
struct OutlineLine {
  pf::Point from;
  pf::Point to;
  bool buttFrom;
  bool buttTo;
  // How far along from each end the line runs close to the line it meets there (at a sharp
  // join): there the two lines cover parts of the same pixels, which are sampled (see
  // addLineCoverage). 0 where the join is blunt or the end is butt.
  float sharpFrom;
  float sharpTo;
};

// Joins of less than this angle between two lines are sharp: their lines cover parts of the same
// pixels farther from the join than a line's width.
constexpr double kSharpJoinSine = 0.87;  // sin(60 degrees), half of a join of 120 degrees

// Marks the sharp joins of the run of lines [begin, end), which meets its start again when
// `closed`.
void markSharpJoins(std::vector<OutlineLine>& lines, std::size_t begin, std::size_t end, bool closed, double width)
{
  const auto unit = [](const OutlineLine& line) {
    const double dx = line.to.x - line.from.x;
    const double dy = line.to.y - line.from.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    return std::make_tuple(dx / length, dy / length, length);
  };
  const std::size_t count = end - begin;
  if (count < 2) {
    return;
  }
  const std::size_t joins = closed ? count : count - 1;
  // Each line's direction, worked out once: the line after one join is the line before the next.
  auto [bx, by, bLength] = unit(lines[begin]);
  for (std::size_t join = 0; join < joins; ++join) {
    OutlineLine& before = lines[begin + join];
    OutlineLine& after = lines[begin + (join + 1) % count];
    const double ax = bx;
    const double ay = by;
    const double aLength = bLength;
    std::tie(bx, by, bLength) = unit(after);
    // Half the angle between the lines where they meet: its sine.
    const double halfSine = std::sqrt(std::max(0.0, (1 + ax * bx + ay * by) / 2));
    if (halfSine >= kSharpJoinSine) {
      continue;
    }
    // Along this far, the lines lie within a width and a pixel of each other.
    const double close = (width + 1) / (2 * std::max(halfSine, 1e-3)) + 1;
    before.sharpTo = static_cast<float>(std::min(close, aLength));
    after.sharpFrom = static_cast<float>(std::min(close, bLength));
  }
}

// The share of a pixel whose centre lies `distance` device units from a line of half width
// `half` that the line covers: the overlap of the pixel's unit extent across the line with the
// line's own.
inline double coverAcross(double distance, double half)
{
  return std::clamp(std::min(distance + 0.5, half) - std::max(distance - 0.5, -half), 0.0, 1.0);
}

// Points of a pixel, relative to its centre, where the lines that meet at a sharp join are
// sampled: one in each of kJoinSamples columns and rows.
constexpr int kJoinSamples = 32;
struct JoinSamples {
  float x[kJoinSamples];
  float y[kJoinSamples];
};
constexpr JoinSamples joinSamples()
{
  JoinSamples samples{};
  for (int index = 0; index < kJoinSamples; ++index) {
    samples.x[index] = (static_cast<float>(index) + 0.5f) / kJoinSamples - 0.5f;
    samples.y[index] = (static_cast<float>((index * 13) % kJoinSamples) + 0.5f) / kJoinSamples - 0.5f;
  }
  return samples;
}
constexpr JoinSamples kJoinSamplePoints = joinSamples();
// The bit of each sample.
constexpr std::array<std::uint32_t, kJoinSamples> joinSampleBits()
{
  std::array<std::uint32_t, kJoinSamples> bits{};
  for (int index = 0; index < kJoinSamples; ++index) {
    bits[static_cast<std::size_t>(index)] = 1u << index;
  }
  return bits;
}
constexpr std::array<std::uint32_t, kJoinSamples> kJoinSampleBits = joinSampleBits();
// Lines of an outline shorter than this (device units) are left out, as lines of no length are:
// their direction cannot be worked out.
constexpr double kShortestOutlineLine = 1e-6;
// Lines of an outline that run across at most this many device units have the distances of every
// pixel of their box worked out, rather than of the pixels near them row by row.
constexpr double kBoxedLineMostWidth = 4;
// An outline is drawn in bands of about this many pixels: their levels, distances and samples
// stay in the processor's cache.
constexpr int kOutlineBandPixels = 1 << 16;

// One band of an outline being drawn: `rows` rows of `columns` pixels, for each its level
// (`stride` bytes a row), its nearest line and its samples (one a pixel, `columns` a row).
struct OutlineBand {
  std::uint8_t* levels;
  std::size_t stride;
  // The square of the distance from each pixel's centre to the nearest line with round ends
  // (the most any of them covers follows from it); +infinity where none is near.
  float* nearest;
  // The samples of each pixel that lines near sharp joins cover, one bit each.
  std::uint32_t* samples;
  int columns;
  int rows;
  bool anyNear = false;
  bool anySampled = false;
  bool anyLevel = false;
};

// Calls `pixels(row, columnFrom, columnTo)` for each row of `band` with the pixels whose centres
// may lie within `reach` of `line` (its rows and, in each, its columns).
template <typename Pixels>
void forPixelsNear(const OutlineLine& line, double reach, const OutlineBand& band, Pixels&& pixels)
{
  const double ax = line.from.x;
  const double ay = line.from.y;
  const double dx = line.to.x - ax;
  const double dy = line.to.y - ay;
  const auto rowFrom = static_cast<int>(
      std::clamp(std::floor(std::min(ay, line.to.y) - reach), 0.0, static_cast<double>(band.rows)));
  const auto rowTo = static_cast<int>(
      std::clamp(std::ceil(std::max(ay, line.to.y) + reach), 0.0, static_cast<double>(band.rows)));
  // Along the line (0 at `from`, 1 at `to`) per device unit down, and where `reach` above and
  // below a row's centres lie.
  // A line that runs down less than this is taken as level (1 / dy would not be finite).
  const bool level = std::abs(dy) < 1e-9;
  const double perRow = level ? 0.0 : 1 / dy;
  const double reachAlong = std::abs(reach * perRow);
  for (int row = rowFrom; row < rowTo; ++row) {
    const double y = row + 0.5;
    // The part of the line within `reach` of this row's centres, across.
    double xa = ax;
    double xb = line.to.x;
    if (!level) {
      const double t = (y - ay) * perRow;
      const double t0 = std::max(t - reachAlong, 0.0);
      const double t1 = std::min(t + reachAlong, 1.0);
      if (t0 > t1) {
        continue;
      }
      xa = ax + t0 * dx;
      xb = ax + t1 * dx;
    } else if (std::abs(ay - y) >= reach) {
      continue;
    }
    if (xa > xb) {
      std::swap(xa, xb);
    }
    const auto columnFrom =
        static_cast<int>(std::clamp(std::floor(xa - reach), 0.0, static_cast<double>(band.columns)));
    const auto columnTo = static_cast<int>(std::clamp(std::ceil(xb + reach), 0.0, static_cast<double>(band.columns)));
    if (columnFrom < columnTo) {
      pixels(row, columnFrom, columnTo);
    }
  }
}

// Adds the coverage of `line` (half width `half`) to `band`, the most at each pixel. A pixel's
// cover is the share of it across the line that the line covers (exact for a line alone): for
// a line with round ends, that follows from the distance to the line, so only the nearest
// distance is kept; a butt end cuts the cover along the line, so the level of a line with a
// butt end is worked out at once. Where two lines meet at a sharp join, each covers a part of
// the same pixels (on either side of the pixel's centre): near such joins the samples each
// covers are added too, and their count makes the pixel's level where it is larger.
void addLineCoverage(const OutlineLine& line, double half, double reach, OutlineBand& band)
{
  const double ax = line.from.x;
  const double ay = line.from.y;
  const double dx = line.to.x - ax;
  const double dy = line.to.y - ay;
  const double length = std::sqrt(dx * dx + dy * dy);
  const double ux = dx / length;  // along the line, unit
  const double uy = dy / length;
  if (!line.buttFrom && !line.buttTo) {
    const auto fx = static_cast<float>(dx);
    const auto fy = static_cast<float>(dy);
    const auto inverse = static_cast<float>(1 / (length * length));
    const auto x0 = static_cast<float>(ax);
    const auto nearRow = [&](int row, int columnFrom, int columnTo) {
      float* nearest = band.nearest + static_cast<std::size_t>(row) * static_cast<std::size_t>(band.columns);
      const auto py = static_cast<float>(row + 0.5 - ay);
      for (int column = columnFrom; column < columnTo; ++column) {
        const float px = static_cast<float>(column) + 0.5f - x0;
        const float t = std::min(std::max((px * fx + py * fy) * inverse, 0.0f), 1.0f);
        const float ex = px - t * fx;
        const float ey = py - t * fy;
        nearest[column] = std::min(nearest[column], ex * ex + ey * ey);
      }
    };
    if (std::abs(dx) <= kBoxedLineMostWidth) {
      // A line that runs across a few pixels at most: every pixel of its box (grown by `reach`)
      // is given its distance, which costs less than working out where each row's pixels within
      // `reach` begin and end. The pixels of the box farther than `reach` from the line count for
      // nothing (their distances are too far to cover them).
      const auto rowFrom = static_cast<int>(
          std::clamp(std::floor(std::min(ay, line.to.y) - reach), 0.0, static_cast<double>(band.rows)));
      const auto rowTo = static_cast<int>(
          std::clamp(std::ceil(std::max(ay, line.to.y) + reach), 0.0, static_cast<double>(band.rows)));
      const auto columnFrom = static_cast<int>(
          std::clamp(std::floor(std::min(ax, line.to.x) - reach), 0.0, static_cast<double>(band.columns)));
      const auto columnTo = static_cast<int>(
          std::clamp(std::ceil(std::max(ax, line.to.x) + reach), 0.0, static_cast<double>(band.columns)));
      for (int row = rowFrom; row < rowTo; ++row) {
        nearRow(row, columnFrom, columnTo);
      }
    } else {
      forPixelsNear(line, reach, band, nearRow);
    }
    band.anyNear = true;
  } else {
    forPixelsNear(line, reach, band, [&](int row, int columnFrom, int columnTo) {
      std::uint8_t* levels = band.levels + static_cast<std::size_t>(row) * band.stride;
      const double py = row + 0.5 - ay;
      for (int column = columnFrom; column < columnTo; ++column) {
        const double px = column + 0.5 - ax;
        const double along = px * ux + py * uy;  // from `from`, towards `to`
        const double across = std::abs(px * uy - py * ux);
        double distance = across;
        double cover = 1.0;
        if (along < 0.5) {
          if (line.buttFrom) {
            cover = std::clamp(along + 0.5, 0.0, 1.0);
          } else if (along < 0) {
            distance = std::sqrt(along * along + across * across);
          }
        }
        if (along > length - 0.5) {
          if (line.buttTo) {
            cover *= std::clamp(length - along + 0.5, 0.0, 1.0);
          } else if (along > length) {
            distance = std::sqrt((along - length) * (along - length) + across * across);
          }
        }
        cover *= coverAcross(distance, half);
        if (cover > 0) {
          const auto level = static_cast<std::uint8_t>(cover * 255 + 0.5);
          levels[column] = std::max(levels[column], level);
          band.anyLevel = true;
        }
      }
    });
  }
  if (line.sharpFrom <= 0 && line.sharpTo <= 0) {
    return;
  }
  // Along the line, the sampled stretches: up to `sampledFrom` from its start, from `sampledTo`
  // on (a pixel's reach beyond the stretch where the lines run close). A line with a sharp join
  // at an end has no butt end there.
  const double sampledFrom = line.sharpFrom > 0 ? line.sharpFrom + 1.0 : -1.0e9;
  const double sampledTo = line.sharpTo > 0 ? length - line.sharpTo - 1.0 : 1.0e9;
  float alongStep[kJoinSamples];
  float acrossStep[kJoinSamples];
  for (int index = 0; index < kJoinSamples; ++index) {
    const double sx = kJoinSamplePoints.x[index];
    const double sy = kJoinSamplePoints.y[index];
    alongStep[index] = static_cast<float>(sx * ux + sy * uy);
    acrossStep[index] = static_cast<float>(sx * uy - sy * ux);
  }
  const auto halfSquared = static_cast<float>(half * half);
  const auto end = static_cast<float>(length);
  const float start = line.buttFrom ? 0.0f : -1.0e9f;
  const float stop = line.buttTo ? end : 1.0e9f;
  // A pixel whose centre lies this far from the line has no sample within it.
  const double outside = half + std::numbers::sqrt2 / 2;
  // A pixel whose centre lies this near a line with round ends is wholly covered already.
  const auto whole = static_cast<float>(std::max(half - 0.5, 0.0) * std::max(half - 0.5, 0.0));
  forPixelsNear(line, reach, band, [&](int row, int columnFrom, int columnTo) {
    const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(band.columns);
    std::uint32_t* samples = band.samples + rowStart;
    const float* nearest = band.nearest + rowStart;
    const double py = row + 0.5 - ay;
    for (int column = columnFrom; column < columnTo; ++column) {
      if (samples[column] == ~0u || (half > 0.5 && nearest[column] <= whole)) {
        continue;
      }
      const double px = column + 0.5 - ax;
      const double along = px * ux + py * uy;
      const double across = px * uy - py * ux;
      const double beyondEnds = std::min(along, 0.0) + std::max(along - length, 0.0);
      if ((along >= sampledFrom && along <= sampledTo) ||
          beyondEnds * beyondEnds + across * across >= outside * outside) {
        continue;
      }
      const auto alongCentre = static_cast<float>(along);
      const auto acrossCentre = static_cast<float>(across);
      // Without branches, so that the samples are tested side by side.
      std::uint32_t bits = 0;
      for (int index = 0; index < kJoinSamples; ++index) {
        const float a = alongCentre + alongStep[index];
        const float c = acrossCentre + acrossStep[index];
        const float beyond = std::min(a, 0.0f) + std::max(a - end, 0.0f);
        const std::uint32_t inside = static_cast<std::uint32_t>(beyond * beyond + c * c < halfSquared) &
                                     static_cast<std::uint32_t>(a >= start) & static_cast<std::uint32_t>(a <= stop);
        bits |= (0u - inside) & kJoinSampleBits[index];
      }
      samples[column] |= bits;
    }
    band.anySampled = true;
  });
}

// Turns what the lines left in `band` into its levels: the cover of the nearest round-ended
// line, or of the samples near sharp joins, where either is more than the level there. Resets
// the distances and samples for the next band. Answers whether any pixel is covered.
bool settleOutlineBand(OutlineBand& band, double half)
{
  const auto reachSquared = static_cast<float>((half + 0.5) * (half + 0.5));
  const std::size_t columns = static_cast<std::size_t>(band.columns);
  bool any = band.anyLevel;
  for (int row = 0; row < band.rows; ++row) {
    std::uint8_t* levels = band.levels + static_cast<std::size_t>(row) * band.stride;
    float* nearest = band.nearest + static_cast<std::size_t>(row) * columns;
    std::uint32_t* samples = band.samples + static_cast<std::size_t>(row) * columns;
    for (std::size_t column = 0; column < columns; ++column) {
      std::uint8_t level = levels[column];
      if (band.anyNear && nearest[column] < reachSquared) {
        const double cover = coverAcross(std::sqrt(static_cast<double>(nearest[column])), half);
        level = std::max(level, static_cast<std::uint8_t>(cover * 255 + 0.5));
      }
      nearest[column] = std::numeric_limits<float>::infinity();
      if (band.anySampled && samples[column] != 0) {
        const auto count = static_cast<unsigned>(std::popcount(samples[column]));
        level = std::max(level, static_cast<std::uint8_t>((count * 255 + kJoinSamples / 2) / kJoinSamples));
        samples[column] = 0;
      }
      levels[column] = level;
      any = any || level != 0;
    }
  }
  band.anyNear = false;
  band.anySampled = false;
  band.anyLevel = false;
  return any;
}

}  // namespace

PartsOutcome outlineInBands(pf::DrawingContext& context, const pf::Path& path, double width, const pf::Rect& area,
                            ElementRenderer& renderer, const std::function<void(const FillBand&)>& drawBand)
{
  if (!(width > 0 && width <= kThinOutlineMostWidth)) {
    return PartsOutcome::NotByParts;
  }
  const double half = width / 2;
  // A pixel whose centre lies farther than this from every line is not covered.
  const double reach = half + 0.5;
  const pf::AffineTransform device = context.transform();
  const std::optional<ReachedPixels> reached = reachedPixels(path, device, reach + 1, area);
  if (!reached) {
    return PartsOutcome::NotByParts;
  }
  if (reached->subpaths.empty()) {
    return PartsOutcome::Drawn;
  }
  const std::vector<PartSubpath>& inArea = reached->subpaths;
  const pf::Rect& covered = reached->pixels;
  const double left = covered.minX();
  const double top = covered.minY();
  const auto columns = static_cast<int>(covered.size.width);
  const auto rows = static_cast<int>(covered.size.height);
  // Bands of rows whose levels and samples take a few megabytes at most; each draws the
  // subpaths that reach it, line by line as they are flattened (lines are never gathered for
  // more than one subpath).
  const int bandRows = std::clamp(kOutlineBandPixels / columns, static_cast<int>(kBandRows), rows);
  const auto stride = static_cast<std::size_t>(pf::DrawingContext::coverageStride(columns));
  const std::size_t pixels = static_cast<std::size_t>(columns) * static_cast<std::size_t>(bandRows);
  std::vector<std::uint8_t> levels(stride * static_cast<std::size_t>(bandRows), 0);
  std::vector<float> nearest(pixels, std::numeric_limits<float>::infinity());
  std::vector<std::uint32_t> samples(pixels, 0);
  std::vector<OutlineLine> lines;
  std::size_t sinceCheck = 0;
  const auto aborted = [&] {
    if (++sinceCheck < kOutlineLinesPerCheck) {
      return false;
    }
    sinceCheck = 0;
    return renderer.renderingAborted();
  };
  for (int firstRow = 0; firstRow < rows; firstRow += bandRows) {
    const int endRow = std::min(rows, firstRow + bandRows);
    // Device rows of the band, and the reach of a line beyond them.
    const double bandTop = top + firstRow - reach - 1;
    const double bandBottom = top + endRow + reach + 1;
    std::fill(levels.begin(), levels.end(), 0);
    OutlineBand band{levels.data(), stride, nearest.data(), samples.data(), columns, endRow - firstRow};
    std::size_t drawn = 0;
    for (const PartSubpath& subpath : inArea) {
      if (subpath.box.maxY() < bandTop || subpath.box.minY() > bandBottom) {
        continue;
      }
      // The subpath's lines, relative to (left, top) with rows relative to the band; lines of no
      // length are left out (a butt end draws nothing there, and a join is drawn by the lines
      // that meet at it).
      lines.clear();
      std::size_t runStart = 0;
      bool stopped = false;
      const double originY = top + firstRow;
      const auto line = [&](pf::Point from, pf::Point to) {
        if (aborted()) {
          stopped = true;
          return false;
        }
        if (std::abs(to.x - from.x) + std::abs(to.y - from.y) > kShortestOutlineLine) {
          lines.push_back({pf::Point(from.x - left, from.y - originY), pf::Point(to.x - left, to.y - originY), false,
                           false, 0, 0});
        }
        return true;
      };
      // A close ends a closed run of lines: round all round. What follows it is a run of its own.
      const auto close = [&] {
        markSharpJoins(lines, runStart, lines.size(), true, width);
        runStart = lines.size();
      };
      walkDeviceLines(subpath, device, line, close);
      if (stopped) {
        return PartsOutcome::Aborted;
      }
      if (lines.size() > runStart) {
        markSharpJoins(lines, runStart, lines.size(), false, width);
        lines[runStart].buttFrom = true;
        lines.back().buttTo = true;
      }
      for (const OutlineLine& each : lines) {
        if (aborted()) {
          return PartsOutcome::Aborted;
        }
        addLineCoverage(each, half, reach, band);
      }
      drawn += lines.size();
    }
    const bool anyCovered = settleOutlineBand(band, half);
    if (anyCovered) {
      drawBand(FillBand{levels.data(), columns, endRow - firstRow, static_cast<int>(stride), static_cast<int>(left),
                        static_cast<int>(top) + firstRow, drawn});
    }
  }
  return PartsOutcome::Drawn;
}

void setFillColor(pf::DrawingContext& context, const std::optional<pf::Color>& color, double alpha)
{
  const pf::Color rgb = color.value_or(pf::Color::black());
  context.setFillColor(rgb.red(), rgb.green(), rgb.blue(), alpha);
}

}  // namespace elementdrawing

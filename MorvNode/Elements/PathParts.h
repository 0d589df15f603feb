#pragma once

// Drawing a very long path by parts: the subpaths that reach the visible area, the whole pixels
// their boxes cover, and curve flattening in device space, shared by the coverage sweep
// (CoverageSweep), the stroker (StrokeOutline), the thin-outline rasteriser (OutlineCoverage) and
// the strokes left to the drawing library (SubpathStrokes).
//
// Paths of very many subpaths (an imported outline of tens of thousands of shapes) are drawn
// by parts, so that a pass can stop between them and the drawing library is not handed work
// that grows faster than the path:
// - Fills are scan-converted here into coverage (anti-aliasing by supersampling) that is then
//   composited with the fill's colour. The library, given one fill, keeps its active edges
//   sorted along every scanline, which costs the square of the path wherever many edges cross
//   (an outline of shapes spread over the canvas, or any large outline drawn small). Counting
//   the winding number at fixed samples keeps no order: the time grows with the scanlines each
//   edge crosses and the pixels, and the coverage is that of the whole path filled at once.
// - Solid strokes of small subpaths are scan-converted the same way, as the non-zero fill of
//   the stroke's outline polygon, so a translucent stroke is composited once where subpaths
//   overlap.
// - Other strokes (dashed ones, those of long subpaths) are left to the library subpath by
//   subpath, long subpaths in overlapping runs of segments.
// Subpaths that lie wholly outside the visible area are left out of all of them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/AffineTransform.h"
#include "Platform/FarCurveCut.h"
#include "Platform/Path.h"
#include "Platform/Rect.h"

class ElementRenderer;

namespace pf {
class DrawingContext;
}

namespace elementdrawing {

// Whether `path` is drawn by parts: at least this many elements.
constexpr std::size_t kPartsMinimumElements = 16384;
bool drawsByParts(const pf::Path& path);
// The area of device space that drawing on `context` can change for `renderer`: its drawing
// area (a band) where it has one, within the context's clip.
pf::Rect visibleDeviceArea(pf::DrawingContext& context, const ElementRenderer& renderer);
// Drawn: every part is drawn. Aborted: the pass was aborted between parts. NotByParts (nothing
// drawn): a point is not finite; draw the path at once, which refuses it.
enum class PartsOutcome { Drawn, Aborted, NotByParts };
// The coverage of a fill or an outline over one band of scanlines: `height` rows of `width`
// levels (0 outside, 255 wholly covered), `stride` bytes apart, whose first lies at pixel (x, y)
// of the device; `edges`: the lines of the path that cross the band (that reach it, for an
// outline).
struct FillBand {
  const std::uint8_t* levels;
  int width;
  int height;
  int stride;
  int x;
  int y;
  std::size_t edges;
};

// Curves are flattened to lines within this many device units, the drawing library's own
// tolerance.
constexpr double kFlatteningTolerance = 0.1;
// The largest side, in pixels, of the area whose coverage is worked out (bitmaps are at most
// 32767 pixels a side).
constexpr double kMaxCoverageSide = 32768;
// Coverage is handed on in bands of this many scanlines (at least), each composited at once.
constexpr std::size_t kBandRows = 16;

// One subpath of a path drawn by parts: its elements and its bounding box on the device.
struct PartSubpath {
  std::size_t begin;
  std::size_t end;
  std::size_t points;  // held by the elements [begin, end)
  pf::Rect box;
  pf::PathElements::Iterator first;  // at the element `begin`
};

// The subpaths of `path` whose device box (under `device`, grown by `outset`) reaches `area`,
// in order; nullopt when a point is not finite.
std::optional<std::vector<PartSubpath>> subpathsInArea(const pf::Path& path, const pf::AffineTransform& device,
                                                        double outset, const pf::Rect& area);

// The subpaths of `path` that reach `area` (see subpathsInArea) and the whole pixels their boxes
// cover there. No subpaths (and no pixels) when none reaches it; nullopt when a point is not
// finite or the pixels are wider or higher than kMaxCoverageSide: the path is drawn at once
// then, where the drawing library refuses it (and says so) or draws it whole.
struct ReachedPixels {
  std::vector<PartSubpath> subpaths;
  pf::Rect pixels;
};
std::optional<ReachedPixels> reachedPixels(const pf::Path& path, const pf::AffineTransform& device, double outset,
                                           const pf::Rect& area);

// Curves are flattened within kFlatteningTolerance only where they reach the area being drawn:
// a curve, or a half of one, whose control box lies wholly outside `detail` (device space: the
// pixels drawn, grown by what a line's drawing reaches beyond it) becomes the line between its
// ends. That line lies in the control box too, so nothing of it reaches `detail` either, and
// the loop it closes with the curve winds around no point of `detail`: a fill's winding and a
// stroke's cover there are the curve's. A curve that reaches beyond `detail` is halved until
// each half lies within it, outside it, or is flattened into few lines anyway, so that the
// lines of a curve whose handles lie far away (up to a thousand each) grow with what it covers
// of `detail`, not with its length; one far larger than `detail` is cut at once where it comes
// down to its size at an end near it (see FarCurveCut.h).
namespace flattening {

// A curve (or half) flattened into at most this many lines is not halved any further.
constexpr double kUnsplitPieces = 16;
// Halvings of one curve at most: far more than a curve within the largest bitmap needs to come
// down to kUnsplitPieces lines (each halving quarters its bend).
constexpr int kMostSplits = 48;

inline double pieces(double bend)
{
  return std::clamp(std::ceil(std::sqrt(bend / kFlatteningTolerance)), 1.0, 1000.0);
}

inline double length(double x, double y)
{
  return std::sqrt(x * x + y * y);
}

inline pf::Point midpoint(pf::Point a, pf::Point b)
{
  // Halved first: the sum of two large finite coordinates could overflow.
  return pf::Point(a.x * 0.5 + b.x * 0.5, a.y * 0.5 + b.y * 0.5);
}

// Where a cubic's control points (device space), and so the curve, lie against `detail`.
enum class Reach { Outside, Across, Within };
inline Reach reachOf(const std::array<pf::Point, 4>& p, const pf::Rect& detail)
{
  double minX = p[0].x;
  double maxX = p[0].x;
  double minY = p[0].y;
  double maxY = p[0].y;
  for (std::size_t index = 1; index < 4; ++index) {
    minX = std::min(minX, p[index].x);
    maxX = std::max(maxX, p[index].x);
    minY = std::min(minY, p[index].y);
    maxY = std::max(maxY, p[index].y);
  }
  if (maxX < detail.minX() || minX > detail.maxX() || maxY < detail.minY() || minY > detail.maxY()) {
    return Reach::Outside;
  }
  const bool within = minX >= detail.minX() && maxX <= detail.maxX() && minY >= detail.minY() &&
                      maxY <= detail.maxY();
  return within ? Reach::Within : Reach::Across;
}

// The cubic curve p0 (the current point) to p3, in device space, flattened into lines: `to(end)`
// for each. Answers false, at once, when `to` does.
template <typename To>
bool cubic(const std::array<pf::Point, 4>& p, const pf::Rect& detail, To& to, int splits)
{
  const Reach reach = reachOf(p, detail);
  if (reach == Reach::Outside) {
    return to(p[3]);
  }
  const double bend = std::max(length(p[0].x - 2 * p[1].x + p[2].x, p[0].y - 2 * p[1].y + p[2].y),
                               length(p[1].x - 2 * p[2].x + p[3].x, p[1].y - 2 * p[2].y + p[3].y));
  const double n = pieces(bend * 3 / 4);
  if (reach == Reach::Within || n <= kUnsplitPieces || splits >= kMostSplits) {
    for (double i = 1; i < n; ++i) {
      const double t = i / n;
      const double u = 1 - t;
      const double a = u * u * u;
      const double b = 3 * u * u * t;
      const double c = 3 * u * t * t;
      const double d = t * t * t;
      if (!to(pf::Point(a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x,
                        a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y))) {
        return false;
      }
    }
    return to(p[3]);
  }
  // A piece far larger than `detail` is cut where it comes down to its size at an end near it:
  // a few lines there and a chord beyond, rather than a chord for each halving.
  if (const auto cut = pf::farcurve::cutNearEnd(p, detail, kMostSplits - splits - 1)) {
    return cubic((*cut)[0], detail, to, splits + 1) && cubic((*cut)[1], detail, to, splits + 1);
  }
  // Halved at t = 1/2 (de Casteljau): each half is the same curve, exactly.
  const pf::Point p01 = midpoint(p[0], p[1]);
  const pf::Point p12 = midpoint(p[1], p[2]);
  const pf::Point p23 = midpoint(p[2], p[3]);
  const pf::Point p012 = midpoint(p01, p12);
  const pf::Point p123 = midpoint(p12, p23);
  const pf::Point middle = midpoint(p012, p123);
  return cubic({p[0], p01, p012, middle}, detail, to, splits + 1) &&
         cubic({middle, p123, p23, p[3]}, detail, to, splits + 1);
}

}  // namespace flattening

// Flattens one subpath in device space (under `device`): each curve becomes as many lines as its
// control polygon's bend needs to stay within kFlatteningTolerance where it reaches `detail`
// (see above), and the line between its ends wherever it does not. Calls `line(from, to)` for
// each line and `close()` after the line a close adds back to the start (where the next line
// starts). An element whose device points (its start among them) lie within rows `top` to
// `bottom` that `reaches(top, bottom)` refuses is not flattened: `leftOut(end)` is called
// instead, with the point it ends at (a curve lies within the rows of its control points).
// Answers false, at once, when `line` does. The subpath's points are finite (see
// subpathsInArea).
template <typename Reaches, typename Line, typename Close, typename LeftOut>
bool flattenSubpath(const PartSubpath& subpath, const pf::AffineTransform& device, const pf::Rect& detail,
                    Reaches&& reaches, Line&& line, Close&& close, LeftOut&& leftOut)
{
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
      // The same curve as a cubic: its control points two thirds of the way to the quadratic's.
      if (!flattening::cubic({p0, p0 + (p1 - p0) * (2.0 / 3), p2 + (p1 - p2) * (2.0 / 3), p2}, detail, to, 0)) {
        return false;
      }
    } else if (view.type == pf::PathElementType::CurveTo) {
      if (!flattening::cubic({p0, p1, p2, points[2]}, detail, to, 0)) {
        return false;
      }
    } else if (!to(end)) {
      return false;
    }
  }
  return true;
}

// Appends `subpath` (of a path whose device space is under `device`) to `out`, in its own space,
// with its curves as flattenSubpath halves them: a curve, or a half of one, whose device control
// box lies wholly outside `detail` becomes the line between its ends; where it reaches `detail`
// it stays a curve (the same curve, halved exactly). For the drawing library's strokes, which
// flatten a curve over its whole length however little of it they draw. A subpath whose device
// box lies within `detail` is appended as it is.
void appendSubpathWithinDetail(pf::Path& out, const pf::Path& path, const PartSubpath& subpath,
                               const pf::AffineTransform& device, const pf::Rect& detail);

// The same flattening with every element flattened.
template <typename Line, typename Close>
bool flattenSubpath(const PartSubpath& subpath, const pf::AffineTransform& device, const pf::Rect& detail,
                    Line&& line, Close&& close)
{
  return flattenSubpath(
      subpath, device, detail, [](double, double) { return true; }, std::forward<Line>(line),
      std::forward<Close>(close), [](pf::Point) {});
}

}  // namespace elementdrawing

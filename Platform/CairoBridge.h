#pragma once

// What passes between the drawing context's geometry and Cairo, shared by the files that draw:
// matrices, fill rules and operators, paths copied out of Cairo and handed back to it, the boxes
// Cairo reads, owners of Cairo's objects, and the measures of curves that every cut and budget
// uses (how many lines Cairo flattens a curve into, where its control points lie against an
// area). Nothing here draws; each function is a plain translation or measure, exact where Cairo
// is exact (its fixed-point coordinates are exact doubles in surface space).
//
// Cairo keeps path coordinates in 24.8 fixed point, about 8.4 million surface units either way:
// geometry beyond kCairoCoordinateLimit is never handed to it as it is (see FarPathCutting.cpp).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <cairo.h>

#include "Platform/AffineTransform.h"
#include "Platform/BlendMode.h"
#include "Platform/Path.h"
#include "Platform/Point.h"
#include "Platform/Rect.h"
#include "Platform/StrokeStyle.h"

namespace pf {
class Bitmap;
}

namespace pf::detail {

// A channel or an alpha within [0, 1]: NaN as 0, infinities as the nearer end.
inline double unitValue(double value)
{
  return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : (value > 0.0 ? 1.0 : 0.0);
}

// The Cairo operator of a blend mode.
cairo_operator_t cairoOperator(BlendMode mode);

// Cairo's line cap and join for ours; nullopt for a value outside our enumerations.
std::optional<cairo_line_cap_t> cairoLineCap(LineCap cap);
std::optional<cairo_line_join_t> cairoLineJoin(LineJoin join);

// Ours for Cairo's line cap and join; butt caps and miter joins for a value we do not know.
LineCap lineCapOf(cairo_line_cap_t cap);
LineJoin lineJoinOf(cairo_line_join_t join);

// Cairo keeps path coordinates in 24.8 fixed point: beyond about 8.4 million surface units they
// wrap around and land anywhere (a stray coordinate in an imported file drew nothing, or lines
// across the page). Geometry that reaches beyond this limit is cut to the area around the
// surface before Cairo sees it; the margin keeps Cairo's own rounding off the limit.
constexpr double kCairoCoordinateLimit = 4.0e6;

// Whether a box in surface space reaches beyond what Cairo holds (kCairoCoordinateLimit).
inline bool reachesBeyondCairo(const Rect& deviceBox)
{
  return !(std::max({std::abs(deviceBox.minX()), std::abs(deviceBox.maxX()), std::abs(deviceBox.minY()),
                     std::abs(deviceBox.maxY())}) <= kCairoCoordinateLimit);
}

// Where a curve's control points (surface space), and so the curve, lie against `area`.
enum class CurveReach { Outside, Across, Within };

inline CurveReach curveReach(const std::array<Point, 4>& d, const Rect& area)
{
  const auto [minX, maxX] = std::minmax({d[0].x, d[1].x, d[2].x, d[3].x});
  const auto [minY, maxY] = std::minmax({d[0].y, d[1].y, d[2].y, d[3].y});
  if (maxX < area.minX() || minX > area.maxX() || maxY < area.minY() || minY > area.maxY()) {
    return CurveReach::Outside;
  }
  const bool within = minX >= area.minX() && maxX <= area.maxX() && minY >= area.minY() && maxY <= area.maxY();
  return within ? CurveReach::Within : CurveReach::Across;
}

// About how many lines a flattening within `tolerance` makes of the curve (surface space): the
// bound on a cubic's distance from its chords, from its control polygon's bend.
inline double curveLines(const std::array<Point, 4>& d, double tolerance)
{
  const Point bend1 = d[0] - d[1] * 2 + d[2];
  const Point bend2 = d[1] - d[2] * 2 + d[3];
  const double bend = std::sqrt(std::max(bend1.x * bend1.x + bend1.y * bend1.y, bend2.x * bend2.x + bend2.y * bend2.y));
  return std::sqrt(0.75 * bend / tolerance);
}

// Walks `path` element by element as Cairo is handed it: `move(to)` where each subpath starts,
// `line(from, to)` for each line, `cubic(q)` for each curve (a quadratic as the cubic of the same
// curve: control points two thirds of the way to the quadratic's) and `close(from, start)` where
// a subpath closes. Points stay in the path's own space.
template <typename Move, typename Line, typename Cubic, typename Close>
void forEachElement(const Path& path, Move&& move, Line&& line, Cubic&& cubic, Close&& close)
{
  Point current;
  Point start;
  for (const PathElementView element : path.elements()) {
    const auto& p = element.points;
    switch (element.type) {
    case PathElementType::MoveTo:
      move(p[0]);
      current = start = p[0];
      break;
    case PathElementType::LineTo:
      line(current, p[0]);
      current = p[0];
      break;
    case PathElementType::CloseSubpath:
      close(current, start);
      current = start;
      break;
    case PathElementType::QuadCurveTo:
      cubic(std::array<Point, 4>{current, current + (p[0] - current) * (2.0 / 3.0), p[1] + (p[0] - p[1]) * (2.0 / 3.0),
                                 p[1]});
      current = p[1];
      break;
    case PathElementType::CurveTo:
      cubic(std::array<Point, 4>{current, p[0], p[1], p[2]});
      current = p[2];
      break;
    }
  }
}

// Walks `path` piece by piece: `line(from, to)` for each line (a subpath's closing one too) and
// `cubic(q)` for each curve (a quadratic as the cubic of the same curve).
template <typename Line, typename Cubic>
void forEachPiece(const Path& path, Line&& line, Cubic&& cubic)
{
  forEachElement(path, [](Point) {}, line, cubic, line);
}

// About how many lines the curves of `path` flatten into within `tolerance`, in the device
// space `toDevice` maps it to (its lines left out: no tolerance makes them fewer).
double curveLinesOf(const Path& path, const AffineTransform& toDevice, double tolerance);

// One subpath of a flat path; `closed` when it ends with a close. `lengths`, when not empty,
// holds for each line (from points[i] to points[i + 1]) the length along the path it stands for,
// where that differs from its own (a chord for a far piece of curve, see DashedLines); the
// closing line is always its own length.
struct Polyline {
  std::vector<Point> points;
  bool closed = false;
  std::vector<double> lengths;
};

// The subpaths of a flat path (moves, lines and closes) as polylines.
std::vector<Polyline> polylinesOf(const Path& flat);

// A path copied out of Cairo (which it destroys) as a Path; empty when the copy failed.
Path pathRead(const cairo_path_t* path);

// pathRead, the copy destroyed.
Path pathOf(cairo_path_t* path);

// Cairo's current path, flattened, in user space.
std::vector<Polyline> cairoPolylines(cairo_t* cr);

// Matrices and fill rules between Morvalis and Cairo.
inline cairo_fill_rule_t cairoFillRule(FillRule rule)
{
  return rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

inline AffineTransform fromCairo(const cairo_matrix_t& m)
{
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

inline cairo_matrix_t toCairo(const AffineTransform& t)
{
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  return m;
}

// The box of the current path's points (its curves' handles included: Cairo keeps it without
// flattening anything).
Rect pathExtentsOf(cairo_t* cr);

// The box of the current clip, in user space.
Rect clipExtentsOf(cairo_t* cr);

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct PatternDeleter {
  void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
struct PathDeleter {
  void operator()(cairo_path_t* path) const { cairo_path_destroy(path); }
};

// The alpha of a bitmap's pixels as a mask; null when it cannot be made.
std::unique_ptr<cairo_surface_t, SurfaceDeleter> alphaOf(const Bitmap& bitmap);

// Cairo's current path in surface space, where its own coordinates (fixed point) are exact
// doubles, with the transformation left at identity and the one it replaced in `matrix`, for the
// caller to put back; nullptr (the transformation put back) when the copy failed.
cairo_path_t* copyPathInSurfaceSpace(cairo_t* cr, cairo_matrix_t& matrix);

// One step of a 64-bit hash: `word` mixed into `hash`.
std::uint64_t mixed(std::uint64_t hash, std::uint64_t word);

// Adds one element of a Cairo path (`data` its header) to the current path.
void appendPathData(cairo_t* cr, const cairo_path_data_t* data);

// Appends `path` to `data` as Cairo lays out a path's data, each point mapped by `first` and then
// by `second` (quadratic curves as the cubics with the same curve): whatever the coordinates,
// which Cairo itself could not hold.
void appendPathData(const Path& path, const AffineTransform& first, const AffineTransform& second,
                    std::vector<cairo_path_data_t>& data);

}  // namespace pf::detail

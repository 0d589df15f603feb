#include "Platform/DrawingContext.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <cairo.h>

#include "Platform/Allocator.h"
#include "Platform/AlphaMask.h"
#include "Platform/Bitmap.h"
#include "Platform/Cancellation.h"
#include "Platform/Color.h"
#include "Platform/FarCurveCut.h"
#include "Platform/FillSweep.h"
#include "Platform/Log.h"
#include "Platform/PdfDocument.h"
#include "Platform/ReducedBitmaps.h"
#include "Platform/StrokeOutline.h"
#include "Platform/Surface.h"

namespace pf {

namespace {

// What the repeating gradients of one PDF or EPS surface may still repeat (see
// DrawingContext::kMaxVectorGradientRepeats), kept with the surface, and the budget of the
// vector surface drawn on this thread now: the one its outermost context opened.
// What the drawing of a PDF or EPS surface may still write, its pages together.
struct PageBudget {
  double left = DrawingContext::kMaxVectorGradientRepeats;  // repeats of gradients
  bool logged = false;
  double clipLinesLeft = DrawingContext::kMostPageClipLines;
  bool clipLinesLogged = false;
  // The pixels the bitmaps written may still hold (see DrawingContext::kMostPageBitmapPixels),
  // and the bitmaps written so far, by address (each kept alive by the surface while it lives).
  double bitmapPixelsLeft = DrawingContext::kMostPageBitmapPixels;
  double coarserBitmapPixelsLeft = DrawingContext::kMostPageBitmapPixels;  // past it, written coarser
  bool postScript = false;
  bool bitmapsLogged = false;
  std::unordered_map<const Bitmap*, std::weak_ptr<const Bitmap>> bitmapsWritten;
};
const cairo_user_data_key_t kPageBudgetKey{};
thread_local PageBudget* tPageBudget = nullptr;


double unitValue(double value)
{
  return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : (value > 0.0 ? 1.0 : 0.0);
}

cairo_operator_t cairoOperator(BlendMode mode)
{
  switch (mode) {
  case BlendMode::Normal:
    return CAIRO_OPERATOR_OVER;
  case BlendMode::Multiply:
    return CAIRO_OPERATOR_MULTIPLY;
  case BlendMode::Screen:
    return CAIRO_OPERATOR_SCREEN;
  case BlendMode::Overlay:
    return CAIRO_OPERATOR_OVERLAY;
  case BlendMode::Darken:
    return CAIRO_OPERATOR_DARKEN;
  case BlendMode::Lighten:
    return CAIRO_OPERATOR_LIGHTEN;
  case BlendMode::Difference:
    return CAIRO_OPERATOR_DIFFERENCE;
  case BlendMode::Hue:
    return CAIRO_OPERATOR_HSL_HUE;
  case BlendMode::Saturation:
    return CAIRO_OPERATOR_HSL_SATURATION;
  case BlendMode::Color:
    return CAIRO_OPERATOR_HSL_COLOR;
  case BlendMode::Luminosity:
    return CAIRO_OPERATOR_HSL_LUMINOSITY;
  case BlendMode::ColorDodge:
    return CAIRO_OPERATOR_COLOR_DODGE;
  case BlendMode::ColorBurn:
    return CAIRO_OPERATOR_COLOR_BURN;
  case BlendMode::SoftLight:
    return CAIRO_OPERATOR_SOFT_LIGHT;
  case BlendMode::HardLight:
    return CAIRO_OPERATOR_HARD_LIGHT;
  case BlendMode::Exclusion:
    return CAIRO_OPERATOR_EXCLUSION;
  case BlendMode::Copy:
    return CAIRO_OPERATOR_SOURCE;
  case BlendMode::DestinationIn:
    return CAIRO_OPERATOR_DEST_IN;
  case BlendMode::Clear:
    return CAIRO_OPERATOR_CLEAR;
  }
  return CAIRO_OPERATOR_OVER;
}

// Cairo keeps path coordinates in 24.8 fixed point: beyond about 8.4 million surface units they
// wrap around and land anywhere (a stray coordinate in an imported file drew nothing, or lines
// across the page). Geometry that reaches beyond this limit is cut to the area around the
// surface before Cairo sees it; the margin keeps Cairo's own rounding off the limit.
constexpr double kCairoCoordinateLimit = 4.0e6;
// The most lines (curves counted as the lines Cairo flattens them into) whose strokes far wider
// than a vector page are written as the area they cover of it from the lines themselves; beyond
// them, each curve stands for the few pieces it bends evenly in (see linesCoveringAsWide).
constexpr double kWideCoverLines = 100'000;
// The least area of a piece left uncovered that is kept (surface pixels): far less than any
// level of coverage shows.
constexpr double kLeastUncoveredArea = 1e-6;
// The most lines (about) that the far pieces of a stroke far wider than a vector page are taken
// as near it (see strokeNearPieces).
constexpr double kWideFarLines = 10'000;
// The flatness, in surface units, of far geometry cut that way.
constexpr double kFarFlatness = 0.05;
// Cairo lays out every dash of a stroke before it draws any, and a PDF page keeps them all: a
// dashed line ten million periods long takes gigabytes. Beyond this many dashes, only the
// dashes near the visible area are laid out.
constexpr double kMaxLaidOutDashes = 1.0e5;

bool reachesBeyondCairo(const Rect& deviceBox)
{
  return !(std::max({std::abs(deviceBox.minX()), std::abs(deviceBox.maxX()), std::abs(deviceBox.minY()),
                     std::abs(deviceBox.maxY())}) <= kCairoCoordinateLimit);
}

// Cairo flattens each curve whole on a bitmap, into lines that grow with the curve's size
// whatever part of it is drawn, and works on each line beside the picture in every row it spans:
// a curve whose handles lie far beyond the picture (a stray handle in an imported file) costs
// thousands of lines for a few pixels. A path larger than this (surface units, either way) is
// handed to Cairo cut to the area drawn (see CurveCut). The size, and so which paths are cut and
// how, does not depend on the area: a picture drawn in bands gets the same pixels in each band
// as drawn whole.
constexpr double kCurveCutSide = 256.0;
// A vector target (PDF, EPS, a recording) keeps the curves it is handed and draws them only when
// its page ends, each whole: it works through every line of a stroke's outline, caps and joins
// included, to find what the stroke covers. There a path is cut only when it reaches farther
// beyond the area that shows than this many times that area's size (and than kCurveCutSide):
// paths near the page, the page's own and a background larger than it, go to the target as they
// are, and within the area a cut path keeps every curve that lies wholly inside it as it is.
constexpr double kVectorCutReach = 1.0;
// A curve (or piece of one) that Cairo flattens into at most this many lines, and no larger than
// kCurveCutSide, is handed whole.
constexpr double kWholeCurveLines = 16.0;
constexpr int kMostCurveSplits = 48;
// On a bitmap, a piece across the area within Cairo's tolerance of its chord, no larger than
// this (surface units, the largest surface's side), is handed as that line. Chords reaching a
// hundred thousand units off, each ray drawn as one line from the picture to there, lost the
// thin wedge between two rays where it crosses the picture, filled and stroked.
constexpr double kChordSide = 32768.0;

// Where a curve's control points (surface space), and so the curve, lie against `area`.
enum class CurveReach { Outside, Across, Within };
CurveReach curveReach(const std::array<Point, 4>& d, const Rect& area)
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
double curveLines(const std::array<Point, 4>& d, double tolerance)
{
  const Point bend1 = d[0] - d[1] * 2 + d[2];
  const Point bend2 = d[1] - d[2] * 2 + d[3];
  const double bend = std::sqrt(std::max(bend1.x * bend1.x + bend1.y * bend1.y, bend2.x * bend2.x + bend2.y * bend2.y));
  return std::sqrt(0.75 * bend / tolerance);
}

// Walks `path` piece by piece: `line(from, to)` for each line (a subpath's closing one too) and
// `cubic(q)` for each curve (a quadratic as the cubic of the same curve).
template <typename Line, typename Cubic>
void forEachPiece(const Path& path, Line&& line, Cubic&& cubic)
{
  Point current;
  Point start;
  for (const PathElementView element : path.elements()) {
    const auto& p = element.points;
    switch (element.type) {
    case PathElementType::MoveTo:
      current = start = p[0];
      break;
    case PathElementType::LineTo:
      line(current, p[0]);
      current = p[0];
      break;
    case PathElementType::CloseSubpath:
      line(current, start);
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

// About how many lines the curves of `path` flatten into within `tolerance`, in the device
// space `toDevice` maps it to (its lines left out: no tolerance makes them fewer).
double curveLinesOf(const Path& path, const AffineTransform& toDevice, double tolerance)
{
  double lines = 0.0;
  forEachPiece(
      path, [](Point, Point) {},
      [&](const std::array<Point, 4>& q) {
        lines += curveLines({toDevice.apply(q[0]), toDevice.apply(q[1]), toDevice.apply(q[2]), toDevice.apply(q[3])},
                            tolerance);
      });
  return lines;
}

// One subpath of a flat path; `closed` when it ends with a close. `lengths`, when not empty,
// holds for each line (from points[i] to points[i + 1]) the length along the path it stands for,
// where that differs from its own (a chord for a far piece of curve, see DashedLines); the
// closing line is always its own length.
struct Polyline {
  std::vector<Point> points;
  bool closed = false;
  std::vector<double> lengths;
};

std::vector<Polyline> polylinesOf(const Path& flat)
{
  std::vector<Polyline> lines;
  for (const PathElementView element : flat.elements()) {
    switch (element.type) {
    case PathElementType::MoveTo:
      lines.push_back({{element.points[0]}, false});
      break;
    case PathElementType::CloseSubpath:
      if (!lines.empty()) {
        lines.back().closed = true;
      }
      break;
    default:
      if (!lines.empty()) {
        lines.back().points.push_back(element.endPoint());
      }
      break;
    }
  }
  return lines;
}

// A path copied out of Cairo (which it destroys) as a Path; empty when the copy failed.
Path pathRead(const cairo_path_t* path)
{
  Path copy;
  if (path->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
      const cairo_path_data_t& data = path->data[i];
      const auto point = [&path, i](int k) { return Point(path->data[i + k].point.x, path->data[i + k].point.y); };
      switch (data.header.type) {
      case CAIRO_PATH_MOVE_TO:
        copy.moveTo(point(1));
        break;
      case CAIRO_PATH_LINE_TO:
        copy.lineTo(point(1));
        break;
      case CAIRO_PATH_CURVE_TO:
        copy.curveTo(point(1), point(2), point(3));
        break;
      case CAIRO_PATH_CLOSE_PATH:
        copy.closeSubpath();
        break;
      }
    }
  }
  return copy;
}

Path pathOf(cairo_path_t* path)
{
  Path copy = pathRead(path);
  cairo_path_destroy(path);
  return copy;
}

// Cairo's current path, flattened, in user space.
std::vector<Polyline> cairoPolylines(cairo_t* cr)
{
  return polylinesOf(pathOf(cairo_copy_path_flat(cr)));
}

// The part [t0, t1] of the segment a-b inside `box` (Liang and Barsky); false when none.
bool clipSegment(Point a, Point b, const Rect& box, double& t0, double& t1)
{
  t0 = 0.0;
  t1 = 1.0;
  const Point d = b - a;
  const double p[4] = {-d.x, d.x, -d.y, d.y};
  const double q[4] = {a.x - box.minX(), box.maxX() - a.x, a.y - box.minY(), box.maxY() - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) {
        return false;
      }
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
  }
  return t0 <= t1;
}

// The polygon cut to `box` (Sutherland and Hodgman): inside the box it covers the same area
// with either fill rule; the cut adds edges along the box only.
std::vector<Point> clipPolygon(std::vector<Point> polygon, const Rect& box)
{
  const auto cutBy = [&polygon](auto inside, auto crossing) {
    std::vector<Point> kept;
    kept.reserve(polygon.size() + 2);
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      const Point a = polygon[(i + polygon.size() - 1) % polygon.size()];
      const Point b = polygon[i];
      if (inside(b)) {
        if (!inside(a)) {
          kept.push_back(crossing(a, b));
        }
        kept.push_back(b);
      } else if (inside(a)) {
        kept.push_back(crossing(a, b));
      }
    }
    polygon = std::move(kept);
  };
  const auto atX = [](double x) {
    return [x](Point a, Point b) { return Point(x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)); };
  };
  const auto atY = [](double y) {
    return [y](Point a, Point b) { return Point(a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y); };
  };
  cutBy([&](Point p) { return p.x >= box.minX(); }, atX(box.minX()));
  cutBy([&](Point p) { return p.x <= box.maxX(); }, atX(box.maxX()));
  cutBy([&](Point p) { return p.y >= box.minY(); }, atY(box.minY()));
  cutBy([&](Point p) { return p.y <= box.maxY(); }, atY(box.maxY()));
  return polygon;
}

// The part of a convex polygon on the side of the line through `at` across `out` (a unit vector)
// that `out` points away from, up to `distance` along it.
std::vector<Point> clipPolygonBeyond(const std::vector<Point>& polygon, Point at, Point out, double distance)
{
  const auto depth = [&](Point p) { return (p.x - at.x) * out.x + (p.y - at.y) * out.y - distance; };
  std::vector<Point> kept;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point a = polygon[(i + polygon.size() - 1) % polygon.size()];
    const Point b = polygon[i];
    const double da = depth(a);
    const double db = depth(b);
    if ((da <= 0.0) != (db <= 0.0)) {
      kept.push_back(a + (b - a) * (da / (da - db)));
    }
    if (db <= 0.0) {
      kept.push_back(b);
    }
  }
  return kept;
}

cairo_fill_rule_t cairoFillRule(FillRule rule)
{
  return rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

AffineTransform fromCairo(const cairo_matrix_t& m)
{
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

cairo_matrix_t toCairo(const AffineTransform& t)
{
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  return m;
}

// The box Cairo reads with `read` (a corner and the opposite one), in user space.
Rect extentsOf(cairo_t* cr, void (*read)(cairo_t*, double*, double*, double*, double*))
{
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  read(cr, &x0, &y0, &x1, &y1);
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

// The box of the current path's points (its curves' handles included: Cairo keeps it without
// flattening anything).
Rect pathExtentsOf(cairo_t* cr)
{
  return extentsOf(cr, cairo_path_extents);
}

Rect clipExtentsOf(cairo_t* cr)
{
  return extentsOf(cr, cairo_clip_extents);
}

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
std::unique_ptr<cairo_surface_t, SurfaceDeleter> alphaOf(const Bitmap& bitmap)
{
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> mask(
      cairo_image_surface_create(CAIRO_FORMAT_A8, bitmap.width(), bitmap.height()));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  cairo_surface_flush(mask.get());
  unsigned char* data = cairo_image_surface_get_data(mask.get());
  const int stride = cairo_image_surface_get_stride(mask.get());
  for (int row = 0; row < bitmap.height(); ++row) {
    const std::uint32_t* from = bitmap.row(row).data();
    unsigned char* to = data + static_cast<std::ptrdiff_t>(row) * stride;
    for (int x = 0; x < bitmap.width(); ++x) {
      to[x] = static_cast<unsigned char>(from[x] >> 24);
    }
  }
  cairo_surface_mark_dirty(mask.get());
  return mask;
}

// ---- Fills written in place
//
// A plain fill of an axis-aligned rectangle is what most generated artwork draws by the
// thousand. Drawn by Cairo, each one costs a trip through its whole machinery, including pools
// that every thread shares (which is what stops passes in bands from gaining on one thread). The
// functions below write such a fill into the pixels exactly as Cairo 1.16 does on an ARGB image
// surface without clip: the corners rounded to Cairo's 24.8 fixed point, each pixel's coverage
// from the rectangle's fractional edges, an opaque colour laid over with linear interpolation
// and a translucent one composited OVER with the coverage as mask, all in Cairo's and Pixman's
// integer arithmetic. DrawingContextTest compares them with Cairo's own fills pixel for pixel.

// Cairo's conversion of a device coordinate to its 24.8 fixed point: the sum rounds the value to
// the nearest 1/256 (halves to even), whose count of 1/256 the low 32 bits of the sum hold.
std::int32_t cairoFixed(double value)
{
  const double shifted = value + 26388279066624.0;  // 1.5 * 2^44
  std::uint64_t bits = 0;
  std::memcpy(&bits, &shifted, sizeof bits);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

// A colour channel in [0, 1] as Cairo keeps it, in 16 bits.
std::uint32_t cairoShort(double value)
{
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(value * 65535.0 + 0.5));
}

constexpr std::uint32_t kRedBlue = 0x00ff00ff;

// Two channels (bits 0-7 and 16-23) times a / 255, as Cairo's span fillers round.
std::uint32_t cairoMultiply(std::uint32_t x, std::uint32_t a)
{
  const std::uint32_t t = (x & kRedBlue) * a + 0x007f007f;
  return ((t + ((t >> 8) & kRedBlue)) >> 8) & kRedBlue;
}

// The same as Pixman rounds.
std::uint32_t pixmanMultiply(std::uint32_t x, std::uint32_t a)
{
  const std::uint32_t t = (x & kRedBlue) * a + 0x00800080;
  return ((t + ((t >> 8) & kRedBlue)) >> 8) & kRedBlue;
}

// Two channels added, each saturating at 255.
std::uint32_t addSaturating(std::uint32_t x, std::uint32_t y)
{
  std::uint32_t t = x + y;
  t |= 0x01000100 - ((t >> 8) & kRedBlue);
  return t & kRedBlue;
}

// Premultiplied ARGB, the colour and the surface's pixel alike.
struct BoxPainter {
  std::uint32_t pixel;
  bool opaque;

  void paint(std::uint32_t* row, int x0, int x1, std::uint32_t coverage) const
  {
    if (coverage == 0) {
      return;
    }
    if (opaque) {
      // Cairo's in-place fill of an opaque colour: the pixel itself under full coverage, else
      // interpolated towards it.
      if (coverage == 0xff) {
        std::fill(row + x0, row + x1, pixel);
        return;
      }
      const std::uint32_t rest = 0xff - coverage;
      const std::uint32_t redBlue = cairoMultiply(pixel, coverage);
      const std::uint32_t alphaGreen = cairoMultiply(pixel >> 8, coverage);
      for (int x = x0; x < x1; ++x) {
        const std::uint32_t d = row[x];
        row[x] = addSaturating(redBlue, cairoMultiply(d, rest)) |
                 (addSaturating(alphaGreen, cairoMultiply(d >> 8, rest)) << 8);
      }
      return;
    }
    // Pixman's OVER of a solid colour through a coverage mask: the colour times the coverage,
    // over the pixel.
    const std::uint32_t redBlue = pixmanMultiply(pixel, coverage);
    const std::uint32_t alphaGreen = pixmanMultiply(pixel >> 8, coverage);
    const std::uint32_t rest = 0xff - (alphaGreen >> 16);
    for (int x = x0; x < x1; ++x) {
      const std::uint32_t d = row[x];
      row[x] = addSaturating(pixmanMultiply(d, rest), redBlue) |
               (addSaturating(pixmanMultiply(d >> 8, rest), alphaGreen) << 8);
    }
  }
};

// One band of rows of the rectangle [left, right) (fixed point, inside the surface) with the
// vertical coverage `coverage` (0-256): partial pixels at fractional edges, full ones between.
void paintBoxRows(const BoxPainter& painter, unsigned char* pixels, int stride, int firstRow, int rowCount,
                  std::int32_t left, std::int32_t right, std::uint32_t coverage)
{
  int x1 = left >> 8;
  int x2 = right >> 8;
  struct Run {
    int x0, x1;
    std::uint32_t coverage;
  } runs[3];
  int count = 0;
  if (x2 > x1) {
    if ((left & 0xff) != 0) {
      runs[count++] = {x1, x1 + 1, coverage * (256 - static_cast<std::uint32_t>(left & 0xff)) >> 8};
      ++x1;
    }
    if (x2 > x1) {
      runs[count++] = {x1, x2, coverage - (coverage >> 8)};
    }
    if ((right & 0xff) != 0) {
      runs[count++] = {x2, x2 + 1, coverage * static_cast<std::uint32_t>(right & 0xff) >> 8};
    }
  } else {
    runs[count++] = {x2, x2 + 1, coverage * static_cast<std::uint32_t>(right - left) >> 8};
  }
  for (int row = firstRow; row < firstRow + rowCount; ++row) {
    auto* line = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(row) * stride);
    for (int index = 0; index < count; ++index) {
      painter.paint(line, runs[index].x0, runs[index].x1, runs[index].coverage & 0xff);
    }
  }
}

// The rectangle [left, right) x [top, bottom) (fixed point, inside the surface, not empty).
void paintBox(const BoxPainter& painter, unsigned char* pixels, int stride, std::int32_t left, std::int32_t top,
              std::int32_t right, std::int32_t bottom)
{
  int y1 = top >> 8;
  const int y2 = bottom >> 8;
  if (y2 > y1) {
    if ((top & 0xff) != 0) {
      paintBoxRows(painter, pixels, stride, y1, 1, left, right, 256 - static_cast<std::uint32_t>(top & 0xff));
      ++y1;
    }
    if (y2 > y1) {
      paintBoxRows(painter, pixels, stride, y1, y2 - y1, left, right, 256);
    }
    if ((bottom & 0xff) != 0) {
      paintBoxRows(painter, pixels, stride, y2, 1, left, right, static_cast<std::uint32_t>(bottom & 0xff));
    }
  } else {
    paintBoxRows(painter, pixels, stride, y1, 1, left, right, static_cast<std::uint32_t>(bottom - top));
  }
}


// The deepest a curve is halved while its pieces are sorted into near and far.
constexpr int kMaxNearSplits = 40;

// The cubic from `start` through c1, c2 to `end`, added to `flat` (a Path, or a LinesNearCount)
// as lines: its pieces whose control points all lie outside `box` as their chord (curve and
// chord bound a region within the hull of the control points, so a fill or a stroke cut to the
// box is the same either way), the others within `flatness`: a piece within it of its chord as
// the chord (see withinOfChord). The work follows the part near the box, not how far the curve
// swings beyond it.
template <typename Flat>
void addCubicNear(Flat& flat, Point start, Point c1, Point c2, Point end, const Rect& box, double flatness,
                  int splits = 0)
{
  const double minX = std::min({start.x, c1.x, c2.x, end.x});
  const double minY = std::min({start.y, c1.y, c2.y, end.y});
  const Rect hull(minX, minY, std::max({start.x, c1.x, c2.x, end.x}) - minX,
                  std::max({start.y, c1.y, c2.y, end.y}) - minY);
  if (!hull.intersects(box) || farcurve::withinOfChord({start, c1, c2, end}, flatness)) {
    flat.lineTo(end);
    return;
  }
  // From the bound on the second derivative; halved coordinates first, so that far points of
  // the largest size stay finite.
  const double deviation = 2.0 * std::max(length(start * 0.5 - c1 + c2 * 0.5), length(c1 * 0.5 - c2 + end * 0.5));
  const double pieces = std::sqrt(0.75 * deviation / flatness);
  if (!(pieces > 2.0) || splits >= kMaxNearSplits) {
    farcurve::evenSteps({start, c1, c2, end}, pieces, [&flat](Point to) { flat.lineTo(to); });
    return;
  }
  // A piece far larger than the box is cut where it comes down to the box's size at an end
  // near it: a few lines there and a chord beyond, rather than a chord for each halving.
  if (const auto pieces = farcurve::cutNearEnd({start, c1, c2, end}, box, kMaxNearSplits - splits - 1)) {
    for (const farcurve::Cubic& piece : *pieces) {
      addCubicNear(flat, piece[0], piece[1], piece[2], piece[3], box, flatness, splits + 1);
    }
    return;
  }
  for (const farcurve::Cubic& half : farcurve::halves({start, c1, c2, end})) {
    addCubicNear(flat, half[0], half[1], half[2], half[3], box, flatness, splits + 1);
  }
}

// What flattenedNear would make of a path, counted as it is made but not kept: its elements,
// moves and closes as a Path adds them.
class LinesNearCount {
public:
  void moveTo(Point p)
  {
    start_ = current_ = p;
    open_ = true;
    ++elements_;
  }
  void lineTo(Point p)
  {
    if (!open_) {
      if (elements_ == 0) {
        return;  // refused by a Path too: no current point
      }
      moveTo(current_);  // a Path starts a subpath after a close where the closed one started
    }
    current_ = p;
    ++elements_;
  }
  void closeSubpath()
  {
    if (open_) {
      current_ = start_;
      open_ = false;
      ++elements_;
    }
  }
  std::optional<Point> currentPoint() const { return elements_ > 0 ? std::optional<Point>(current_) : std::nullopt; }
  double elementCount() const { return static_cast<double>(elements_); }

private:
  Point start_;
  Point current_;
  bool open_ = false;
  std::size_t elements_ = 0;
};

// `path` (surface space) added to `flat` (a Path, or a LinesNearCount) flattened for a cut to
// `box`: see addCubicNear.
template <typename Flat>
void addFlattenedNear(Flat& flat, const Path& path, const Rect& box, double flatness)
{
  Point current;
  for (const PathElementView element : path.elements()) {
    const auto& p = element.points;
    switch (element.type) {
    case PathElementType::MoveTo:
      flat.moveTo(p[0]);
      break;
    case PathElementType::LineTo:
      flat.lineTo(p[0]);
      break;
    case PathElementType::QuadCurveTo:
      // The cubic with the same curve: control points two thirds of the way to the quad's.
      addCubicNear(flat, current, current + (p[0] - current) * (2.0 / 3.0), p[1] + (p[0] - p[1]) * (2.0 / 3.0), p[1],
                   box, flatness);
      break;
    case PathElementType::CurveTo:
      addCubicNear(flat, current, p[0], p[1], p[2], box, flatness);
      break;
    case PathElementType::CloseSubpath:
      flat.closeSubpath();
      break;
    }
    if (const std::optional<Point> point = flat.currentPoint()) {
      current = *point;
    }
  }
}

// A path in surface space flattened for a cut to `box`: see addCubicNear.
Path flattenedNear(const Path& path, const Rect& box, double flatness)
{
  Path flat;
  flat.reserve(path.elementCount(), path.elementCount());
  addFlattenedNear(flat, path, box, flatness);
  return flat;
}

// The elements flattenedNear would make of `path`, without making them.
double linesNear(const Path& path, const Rect& box, double flatness)
{
  LinesNearCount count;
  addFlattenedNear(count, path, box, flatness);
  return count.elementCount();
}

// How closely DashedLines measures a far piece of curve, in surface units: the dashes that come
// back into the area land within about this much of where the piece's exact length puts them.
constexpr double kFarLengthTolerance = 0.01;
// The deepest a far piece is halved to measure it, and the most steps (each the control polygon
// and chord of two halves) one stroke takes to measure its far pieces; past either, a piece's
// length is taken from its polygon and chord as they stand, within a few percent.
constexpr int kMostLengthSplits = 20;
constexpr double kMostLengthSteps = 1 << 20;

// A cubic's length from its control polygon and chord, (chord + polygon) / 2: exact for a line,
// and its error falls sixteenfold each time the curve is halved (Gravesen).
double roughLength(const std::array<Point, 4>& q)
{
  return 0.5 * (distance(q[0], q[3]) + distance(q[0], q[1]) + distance(q[1], q[2]) + distance(q[2], q[3]));
}

// The dashes of an open line (or of a closed one, `closed`, its last point joined back to its
// first) laid out as Cairo lays them: from `offset` into `pattern` (alternating on and off
// lengths, an even list), each dash a line of its own keeping the corners it spans. A dash that
// runs over the start of a closed line is joined to the one it meets there; one that goes all
// the way round is closed. A dash of no length is a line of one point twice (caps draw it).
std::vector<Polyline> dashesAlong(const std::vector<Point>& points, bool closed, const std::vector<double>& pattern,
                                  double offset)
{
  std::vector<Polyline> dashes;
  if (points.empty() || pattern.empty()) {
    return dashes;
  }
  std::size_t index = 0;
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
    while (left <= length - done) {
      done += left;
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
  if (closed && on && onAtStart && !dashes.empty()) {
    if (whole) {
      dashes.back().points.pop_back();  // the close draws the last edge
      dashes.back().closed = true;
    } else if (dashes.size() > 1) {
      Polyline& last = dashes.back();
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

// Paths (user space, mapped to the surface by `toDevice`) flattened for a dashed stroke cut to
// `box` (surface space): near the box within `flatness`, as addCubicNear flattens them, and
// each piece of curve whose control points all lie outside the box as its chord. Each chord
// carries the length of its piece, measured by halving it until polygon and chord agree
// (kFarLengthTolerance) rather than by flattening it: the dashes, laid out in user space along
// the whole length, come back into the box where the whole path puts them, and the work follows
// the part near the box, not how far the curves swing beyond it.
class DashedLines {
public:
  DashedLines(const AffineTransform& toDevice, const Rect& box, double flatness)
      : toDevice_(toDevice), box_(box), flatness_(flatness),
        tolerance_(kFarLengthTolerance / std::sqrt(std::abs(toDevice.determinant())))
  {
  }

  void add(const Path& path)
  {
    Point current;
    Point start;
    for (const PathElementView element : path.elements()) {
      const auto& p = element.points;
      switch (element.type) {
      case PathElementType::MoveTo:
        lines.push_back({{p[0]}, false, {}});
        current = start = p[0];
        break;
      case PathElementType::LineTo:
        line(p[0], distance(current, p[0]));
        current = p[0];
        break;
      case PathElementType::QuadCurveTo:
        // The cubic with the same curve: control points two thirds of the way to the quad's.
        cubic({current, current + (p[0] - current) * (2.0 / 3.0), p[1] + (p[0] - p[1]) * (2.0 / 3.0), p[1]}, 0);
        current = p[1];
        break;
      case PathElementType::CurveTo:
        cubic({current, p[0], p[1], p[2]}, 0);
        current = p[2];
        break;
      case PathElementType::CloseSubpath:
        if (!lines.empty()) {
          lines.back().closed = true;
        }
        current = start;
        break;
      }
    }
  }

  std::vector<Polyline> lines;  // user space
  double linesMade = 0.0;

private:
  void line(Point to, double along)
  {
    if (lines.empty()) {
      return;  // not met: every subpath of a Path starts with a move
    }
    lines.back().points.push_back(to);
    lines.back().lengths.push_back(along);
    linesMade += 1;
  }

  void cubic(const std::array<Point, 4>& q, int splits)
  {
    const std::array<Point, 4> d = {toDevice_.apply(q[0]), toDevice_.apply(q[1]), toDevice_.apply(q[2]),
                                    toDevice_.apply(q[3])};
    const bool finite =
        std::all_of(d.begin(), d.end(), [](Point p) { return std::isfinite(p.x) && std::isfinite(p.y); });
    if (!finite || curveReach(d, box_) == CurveReach::Outside) {
      line(q[3], measured(q, roughLength(q), tolerance_, 0));
      return;
    }
    // As addCubicNear, in surface space.
    const double deviation =
        2.0 * std::max(length(d[0] * 0.5 - d[1] + d[2] * 0.5), length(d[1] * 0.5 - d[2] + d[3] * 0.5));
    const double pieces = std::sqrt(0.75 * deviation / flatness_);
    if (!(pieces > 2.0) || splits >= kMaxNearSplits) {
      Point previous = q[0];
      farcurve::evenSteps(q, pieces, [&](Point point) {
        line(point, distance(previous, point));
        previous = point;
      });
      return;
    }
    // Cut or halved in user space: an affine map keeps the pieces of a curve its pieces.
    if (const std::optional<double> t = farcurve::nearEndCut(d, box_, kMaxNearSplits - splits - 1)) {
      if (const auto pieces = farcurve::cutAt(q, *t); farcurve::finite(pieces)) {
        cubic(pieces[0], splits + 1);
        cubic(pieces[1], splits + 1);
        return;
      }
    }
    const auto halves = farcurve::halves(q);
    cubic(halves[0], splits + 1);
    cubic(halves[1], splits + 1);
  }

  // The length of the cubic `q` (user space), `rough` its roughLength, within about `tolerance`.
  double measured(const std::array<Point, 4>& q, double rough, double tolerance, int splits)
  {
    if (splits >= kMostLengthSplits || stepsLeft_ <= 0.0) {
      return rough;
    }
    stepsLeft_ -= 1.0;
    const auto halves = farcurve::halves(q);
    const double first = roughLength(halves[0]);
    const double second = roughLength(halves[1]);
    if (!(std::abs(first + second - rough) > tolerance)) {
      return first + second;
    }
    return measured(halves[0], first, tolerance / 2, splits + 1) +
           measured(halves[1], second, tolerance / 2, splits + 1);
  }

  AffineTransform toDevice_;
  Rect box_;
  double flatness_;
  double tolerance_;  // user units
  double stepsLeft_ = kMostLengthSteps;
};

// The length of a dash pattern's period: an odd list repeats with on and off swapped.
double dashPeriod(const std::vector<double>& dashes)
{
  double period = 0.0;
  for (const double dash : dashes) {
    period += dash;
  }
  return dashes.size() % 2 == 1 ? 2 * period : period;
}

// How far a cap of `cap` reaches along the line, both ends of a dash together.
double capLength(cairo_line_cap_t cap, double halfWidth)
{
  return cap == CAIRO_LINE_CAP_SQUARE  ? 2.0 * halfWidth
         : cap == CAIRO_LINE_CAP_ROUND ? std::numbers::pi / 2.0 * halfWidth
                                       : 0.0;
}

// The share of its line that the dashes of a pattern cover (`period` its dashPeriod), each
// widened by `capLength` of caps; at most the whole line.
double dashShare(const std::vector<double>& dashes, double period, double capLength)
{
  // Over a period, every dash of an odd list is on once.
  double on = 0.0;
  double onCount = 0.0;
  const std::size_t step = dashes.size() % 2 == 1 ? 1 : 2;
  for (std::size_t i = 0; i < dashes.size(); i += step) {
    on += dashes[i];
    onCount += 1.0;
  }
  return std::min(1.0, (on + onCount * capLength) / period);
}

// What dashes covering `share` of their line cover of the area the line covers, when the line
// (`inked` its length times its width) lies within a box of `boxArea`: where it passes k times
// over the same area, the dashes falling anywhere along it leave (1 - share)^k of it uncovered
// (a circle retraced a hundred times over is a solid ring). k is taken as the line's area over
// the box's, at least 1: a bound from below where the line leaves part of the box bare.
double dashCoverage(double share, double inked, double boxArea)
{
  const double passes = boxArea > 0.0 && inked > boxArea ? inked / boxArea : 1.0;
  const double coverage = 1.0 - std::pow(1.0 - share, passes);
  return std::isfinite(coverage) ? std::clamp(coverage, share, 1.0) : share;
}

// About what Cairo makes of paths (user space, mapped to the surface by `toDevice`) stroked whole
// with dashes: the lines it flattens them into within `tolerance` (surface units), each curve
// also counted as the pieces of kCurveCutSide that appendCurvedPaths halves it into, and their
// length in user units.
struct WholeStroke {
  double lines = 0.0;
  double length = 0.0;
};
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
          whole.lines += std::max(1.0, curveLines(d, tolerance)) + roughLength(d) / kCurveCutSide;
          whole.length += roughLength(q);
        });
  }
  return whole;
}

// Hands `line` the lines of the cubic `q` flattened within `tolerance`, leaving out the pieces
// whose control points all lie above `top` or below `bottom`: none of their lines crosses a row
// between, and a fill swept over those rows only needs the lines that do. Halved exactly (at
// t = 1/2) down to pieces of a few lines, so the work follows the part within the rows.
template <typename Line>
void flattenCubicWithinRows(const std::array<Point, 4>& q, double top, double bottom, double tolerance, Line&& line,
                            int splits = 0)
{
  const auto [minY, maxY] = std::minmax({q[0].y, q[1].y, q[2].y, q[3].y});
  if (maxY < top || minY > bottom) {
    return;
  }
  const double pieces = curveLines(q, tolerance);
  if (!(pieces > 8.0) || splits >= kMaxNearSplits) {
    Point from = q[0];
    farcurve::evenSteps(q, pieces, [&](Point to) {
      line(from, to);
      from = to;
    });
    return;
  }
  const auto halves = farcurve::halves(q);
  flattenCubicWithinRows(halves[0], top, bottom, tolerance, line, splits + 1);
  flattenCubicWithinRows(halves[1], top, bottom, tolerance, line, splits + 1);
}

// A path is flattened at most this many of its elements at a time (see walkFlattened).
constexpr int kFlattenedPartElements = 1024;

// Cairo's current path in surface space, where its own coordinates (fixed point) are exact
// doubles, with the transformation left at identity and the one it replaced in `matrix`, for the
// caller to put back; nullptr (the transformation put back) when the copy failed.
cairo_path_t* copyPathInSurfaceSpace(cairo_t* cr, cairo_matrix_t& matrix)
{
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  if (path->status != CAIRO_STATUS_SUCCESS) {
    cairo_path_destroy(path);
    cairo_set_matrix(cr, &matrix);
    return nullptr;
  }
  return path;
}

}  // namespace

template <typename Move, typename Line>
bool DrawingContext::walkFlattened(Move&& move, Line&& line)
{
  ++flatteningWalks_;
  cairo_t* cr = context_.get();
  // In surface space: the path is put back as it was, and each curve flattens into the lines it
  // flattens into in the whole.
  cairo_matrix_t matrix;
  cairo_path_t* path = copyPathInSurfaceSpace(cr, matrix);
  if (path == nullptr) {
    return false;
  }
  Point start;
  Point at;
  int inPart = 0;
  // Flattens the part gathered as Cairo's path (from a move to where it starts) and walks it.
  const auto walkPart = [&] {
    if (inPart > 0) {
      cairo_path_t* flat = cairo_copy_path_flat(cr);
      if (flat->status == CAIRO_STATUS_SUCCESS) {
        mostFlattenedLinesHeld_ = std::max(mostFlattenedLinesHeld_, static_cast<std::size_t>(flat->num_data / 2));
        Point last;
        for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
          const cairo_path_data_t& part = flat->data[i];
          if (part.header.type == CAIRO_PATH_CLOSE_PATH) {
            continue;
          }
          const Point point(flat->data[i + 1].point.x, flat->data[i + 1].point.y);
          if (part.header.type == CAIRO_PATH_LINE_TO) {
            line(last, point);
            linesWalked_ += 1;
          }
          last = point;
        }
      }
      cairo_path_destroy(flat);
    }
    inPart = 0;
    cairo_new_path(cr);
    cairo_move_to(cr, at.x, at.y);
  };
  cairo_new_path(cr);
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* data = &path->data[i];
    switch (data->header.type) {
    case CAIRO_PATH_MOVE_TO:
      walkPart();
      start = at = Point(data[1].point.x, data[1].point.y);
      move(start);
      cairo_new_path(cr);
      cairo_move_to(cr, at.x, at.y);
      break;
    case CAIRO_PATH_LINE_TO:
      at = Point(data[1].point.x, data[1].point.y);
      cairo_line_to(cr, at.x, at.y);
      ++inPart;
      break;
    case CAIRO_PATH_CURVE_TO:
      at = Point(data[3].point.x, data[3].point.y);
      cairo_curve_to(cr, data[1].point.x, data[1].point.y, data[2].point.x, data[2].point.y, at.x, at.y);
      ++inPart;
      break;
    case CAIRO_PATH_CLOSE_PATH:
      // The line back to the start, which Cairo would leave out of a part where it has no length.
      if (at == start) {
        line(at, start);
      } else {
        cairo_line_to(cr, start.x, start.y);
        ++inPart;
      }
      at = start;
      break;
    }
    if (inPart >= kFlattenedPartElements) {
      walkPart();
    }
  }
  walkPart();
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  cairo_path_destroy(path);
  cairo_set_matrix(cr, &matrix);
  return true;
}

void DrawingContext::ContextDeleter::operator()(cairo_t* context) const
{
  cairo_destroy(context);
}

DrawingContext::DrawingContext(Surface& surface)
    : surface_(surface.handle()), context_(cairo_create(surface.handle())), raster_(surface.isRaster())
{
  {
    double scaleX = 1.0;
    double scaleY = 1.0;
    cairo_surface_get_device_scale(surface_, &scaleX, &scaleY);
    pictureHeight_ = scaleY > 0.0 ? surface.pictureHeight() / scaleY : surface.pictureHeight();
  }
  if ((surface.kind() == Surface::Kind::Pdf || surface.kind() == Surface::Kind::Eps) && !tPageBudget) {
    auto* budget = static_cast<PageBudget*>(cairo_surface_get_user_data(surface_, &kPageBudgetKey));
    if (!budget) {
      budget = new PageBudget();
      if (surface.kind() == Surface::Kind::Eps) {
        budget->postScript = true;
        budget->bitmapPixelsLeft = kMostEpsPageBitmapPixels;
        budget->coarserBitmapPixelsLeft = kMostEpsPageBitmapPixels;
      }
      if (cairo_surface_set_user_data(surface_, &kPageBudgetKey, budget, [](void* data) {
            delete static_cast<PageBudget*>(data);
          }) != CAIRO_STATUS_SUCCESS) {
        delete budget;
        budget = nullptr;
      }
    }
    tPageBudget = budget;
    opensPageBudget_ = budget != nullptr;
  }
  if (cairo_status(context_.get()) != CAIRO_STATUS_SUCCESS) {
    log("Error, drawing context on a failed surface: %@", cairo_status_to_string(cairo_status(context_.get())));
    broken_ = true;
    return;
  }
  double scaleX = 0.0;
  double scaleY = 0.0;
  cairo_surface_get_device_scale(surface_, &scaleX, &scaleY);
  if (raster_ && cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_ARGB32 && scaleX == 1.0 && scaleY == 1.0) {
    pixels_ = cairo_image_surface_get_data(surface_);
    pixelStride_ = cairo_image_surface_get_stride(surface_);
    pixelWidth_ = cairo_image_surface_get_width(surface_);
    pixelHeight_ = cairo_image_surface_get_height(surface_);
    cairo_surface_get_device_offset(surface_, &deviceOffsetX_, &deviceOffsetY_);
  }
}

DrawingContext::~DrawingContext()
{
  flushFills();
  syncPixelsWrittenInPlace();
  if (opensPageBudget_) {
    tPageBudget = nullptr;
  }
  for (const auto& [bitmap, source] : sharedSources_) {
    cairo_surface_destroy(source);
  }
}

cairo_t* DrawingContext::cairo()
{
  flushFills();
  syncPixelsWrittenInPlace();
  return context_.get();
}

void DrawingContext::paintWithAlpha(cairo_t* cr, double alpha)
{
  if (style_.softClip && !inSoftClipGroup_) {
    paintThroughSoftClip(cr, alpha);
  } else {
    cairo_paint_with_alpha(cr, alpha);
  }
  // Whether Cairo now takes the surface for clear is not followed here: fills go through Cairo
  // until it has drawn one itself (see fillBoxInPlace).
  surfaceNotClear_ = false;
}

void DrawingContext::syncPixelsWrittenInPlace()
{
  if (pixelsWrittenInPlace_) {
    pixelsWrittenInPlace_ = false;
    cairo_surface_mark_dirty(surface_);
  }
}

namespace {

// A picture of an area of a page (surface space, the page's unit the point): its whole pixels
// cover the area from its top left corner rounded down.
struct PagePicture {
  double left = 0.0;  // surface space, whole units
  double top = 0.0;
  double scale = 1.0;  // pixels a unit
  int width = 1;       // pixels
  int height = 1;

  // From surface space to the picture's pixels.
  AffineTransform toPicture() const { return AffineTransform(scale, 0.0, 0.0, scale, -left * scale, -top * scale); }

  // The matrix of a pattern that places the picture's pixels from (x, y) on, over the page.
  cairo_matrix_t placed(int x = 0, int y = 0) const
  {
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, scale, 0.0, 0.0, scale, -(left * scale + x), -(top * scale + y));
    return matrix;
  }

  // The area (surface space) of the picture's `columns` by `rows` pixels from (x, y) on.
  Rect onPage(int x, int y, int columns, int rows) const
  {
    return Rect(left + x / scale, top + y / scale, columns / scale, rows / scale);
  }
};

// The picture of `box` (surface space) at `pixelsPerUnit`, made coarser where it would hold more
// than `mostPixels` or be wider or taller than a bitmap's 32,767 pixels. Nullopt for an empty box.
std::optional<PagePicture> pagePictureOf(const Rect& box, double pixelsPerUnit, double mostPixels)
{
  PagePicture picture;
  picture.left = std::floor(box.minX());
  picture.top = std::floor(box.minY());
  const double boxWidth = std::ceil(box.maxX()) - picture.left;
  const double boxHeight = std::ceil(box.maxY()) - picture.top;
  if (!(boxWidth > 0.0 && boxHeight > 0.0)) {
    return std::nullopt;
  }
  double scale = pixelsPerUnit;
  const double pixels = boxWidth * boxHeight * scale * scale;
  if (pixels > mostPixels) {
    scale *= std::sqrt(mostPixels / pixels);
  }
  picture.scale = std::min({scale, 32767.0 / boxWidth, 32767.0 / boxHeight});
  picture.width = std::max(1, static_cast<int>(std::ceil(boxWidth * picture.scale)));
  picture.height = std::max(1, static_cast<int>(std::ceil(boxHeight * picture.scale)));
  return picture;
}

// Paints the source through `mask`, a picture's pixels laid over the page where `picture` lies.
void maskPlaced(cairo_t* cr, cairo_surface_t* mask, const PagePicture& picture)
{
  std::unique_ptr<cairo_pattern_t, PatternDeleter> pattern(cairo_pattern_create_for_surface(mask));
  const cairo_matrix_t placed = picture.placed();
  cairo_pattern_set_matrix(pattern.get(), &placed);
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  cairo_mask(cr, pattern.get());
  cairo_set_matrix(cr, &matrix);
}

}  // namespace

// ---- Clips kept as their coverage

struct DrawingContext::SoftClip {
  // A8, its top left pixel at (left, top). On a page it is made when first needed, at the page's
  // fallback resolution: its pixels are those of `picture` over `box`.
  mutable std::unique_ptr<cairo_surface_t, SurfaceDeleter> coverage;
  int left = 0;  // surface space, whole pixels
  int top = 0;
  bool onPage = false;
  Rect box;  // surface space: what a page's clip may show
  mutable std::optional<PagePicture> picture;
  // The clip paths it stands for, in surface space, with their fill rules and lines: what Cairo
  // is given should the clip be needed as paths after all.
  struct Part {
    std::shared_ptr<cairo_path_t> path;
    cairo_fill_rule_t rule;
    double lines;
  };
  std::vector<Part> parts;
  std::uint64_t key = 0;  // see softClipCandidate
  // What it may show, in surface space.
  Rect shown() const
  {
    return onPage ? box
                  : Rect(left, top, cairo_image_surface_get_width(coverage.get()),
                         cairo_image_surface_get_height(coverage.get()));
  }

  double lines() const
  {
    double sum = 0.0;
    for (const Part& part : parts) {
      sum += part.lines;
    }
    return sum;
  }
};

namespace {

// The same elements, their points within a sixteenth of a unit: the paths of one clip under
// transformations that differ in their last bits (elements nested apart) land on neighbouring
// steps of Cairo's fixed point here and there. The padding of a path's headers is left out.
bool samePath(const cairo_path_t& a, const cairo_path_t& b)
{
  constexpr double kNear = 1.0 / 16.0;
  if (a.num_data != b.num_data) {
    return false;
  }
  for (int i = 0; i < a.num_data; i += a.data[i].header.length) {
    const cairo_path_data_t* x = &a.data[i];
    const cairo_path_data_t* y = &b.data[i];
    if (x->header.type != y->header.type || x->header.length != y->header.length || x->header.length < 1) {
      return false;
    }
    for (int k = 1; k < x->header.length; ++k) {
      if (!(std::abs(x[k].point.x - y[k].point.x) <= kNear && std::abs(x[k].point.y - y[k].point.y) <= kNear)) {
        return false;
      }
    }
  }
  return true;
}

std::uint64_t mixed(std::uint64_t hash, std::uint64_t word)
{
  hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
  return hash ^ (hash >> 32);
}

// Clips to `box` (surface space), keeping the current path as it is when `keepPath`.
void clipToSurfaceBox(cairo_t* cr, const Rect& box, bool keepPath)
{
  std::unique_ptr<cairo_path_t, PathDeleter> current(keepPath ? cairo_copy_path(cr) : nullptr);
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, box.minX(), box.minY(), box.width(), box.height());
  cairo_clip(cr);
  cairo_set_matrix(cr, &matrix);
  if (current && current->status == CAIRO_STATUS_SUCCESS) {
    cairo_append_path(cr, current.get());
  }
}

}  // namespace

std::shared_ptr<cairo_path_t> DrawingContext::softClipCandidate(FillRule rule, std::uint64_t& key)
{
  cairo_t* cr = context_.get();
  cairo_matrix_t matrix;
  cairo_path_t* copied = copyPathInSurfaceSpace(cr, matrix);
  if (copied == nullptr) {
    return nullptr;
  }
  cairo_set_matrix(cr, &matrix);
  std::shared_ptr<cairo_path_t> path(copied, PathDeleter());
  // The path, its rule, the clip's box it is swept over and the clip kept before it.
  const Rect box = nearDeviceBox(0.0);
  std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
  hash = mixed(hash, static_cast<std::uint64_t>(rule == FillRule::EvenOdd));
  // In whole units too: the box comes out of the transformations it was clipped under.
  for (const double value : {box.minX(), box.minY(), box.maxX(), box.maxY()}) {
    hash = mixed(hash, static_cast<std::uint64_t>(std::llround(std::clamp(value, -1.0e9, 1.0e9))));
  }
  hash = mixed(hash, style_.softClip ? style_.softClip->key : 0);
  // Whole units (see samePath): a point within a sixteenth of one rarely rounds apart.
  for (int i = 0; i < path->num_data && path->status == CAIRO_STATUS_SUCCESS; i += path->data[i].header.length) {
    const cairo_path_data_t* data = &path->data[i];
    hash = mixed(hash, static_cast<std::uint64_t>(data->header.type));
    for (int k = 1; k < data->header.length; ++k) {
      hash = mixed(hash, static_cast<std::uint64_t>(std::llround(data[k].point.x)));
      hash = mixed(hash, static_cast<std::uint64_t>(std::llround(data[k].point.y)));
    }
  }
  key = hash;
  return path;
}

bool DrawingContext::clipKeptBefore(const cairo_path_t& path, FillRule rule, std::uint64_t key)
{
  const cairo_fill_rule_t cairoRule = cairoFillRule(rule);
  const auto found = std::find_if(softClipsKept_.begin(), softClipsKept_.end(), [&](const auto& kept) {
    return kept->key == key && kept->parts.back().rule == cairoRule && samePath(*kept->parts.back().path, path) &&
           kept->parts.size() == (style_.softClip ? style_.softClip->parts.size() + 1 : 1);
  });
  if (found == softClipsKept_.end()) {
    return false;
  }
  clipToKeptSoftClip(found);
  return true;
}

void DrawingContext::clipToKeptSoftClip(std::vector<std::shared_ptr<const SoftClip>>::iterator kept)
{
  std::shared_ptr<const SoftClip> soft = *kept;
  softClipsKept_.erase(kept);
  softClipsKept_.push_back(soft);
  clipToSurfaceBox(context_.get(), soft->shown(), false);
  style_.softClip = std::move(soft);
  style_.clipped = true;
  ++softClipsReused_;
}

bool DrawingContext::clipGivenBefore(const Path& path, FillRule rule, const AffineTransform& transform,
                                     const Rect& box)
{
  // As samePath: the same clip under transformations that differ in their last bits.
  constexpr double kNear = 1.0 / 16.0;
  const auto near = [](Point a, Point b) { return std::abs(a.x - b.x) <= kNear && std::abs(a.y - b.y) <= kNear; };
  const auto sameOwner = [](const auto& a, const auto& b) { return !a.owner_before(b) && !b.owner_before(a); };
  for (auto given = clipsGiven_.rbegin(); given != clipsGiven_.rend(); ++given) {
    if (given->rule != rule || given->path.elementCount() != path.elementCount() ||
        !near(given->box.origin, box.origin) || !near(Point(given->box.maxX(), given->box.maxY()), Point(box.maxX(), box.maxY())) ||
        !sameOwner(given->within, style_.softClip)) {
      continue;
    }
    // The same elements, each point where the one given before landed on the surface.
    bool same = true;
    const PathElements mine = given->path.elements();
    const PathElements theirs = path.elements();
    for (auto a = mine.begin(), b = theirs.begin(); same && b != theirs.end(); ++a, ++b) {
      const PathElementView x = *a;
      const PathElementView y = *b;
      same = x.type == y.type;
      for (int k = 0; same && k < y.pointCount(); ++k) {
        same = near(x.points[k], transform.apply(y.points[k]));
      }
    }
    if (!same) {
      continue;
    }
    const std::shared_ptr<const SoftClip> soft = given->soft.lock();
    const auto kept = std::find(softClipsKept_.begin(), softClipsKept_.end(), soft);
    if (soft == nullptr || kept == softClipsKept_.end()) {
      return false;  // no longer kept: made again
    }
    clipToKeptSoftClip(kept);
    ++clipsFoundAsGiven_;
    return true;
  }
  return false;
}

void DrawingContext::setPageClipLinesLeft(double lines)
{
  if (tPageBudget != nullptr) {
    tPageBudget->clipLinesLeft = lines;
  }
}

void DrawingContext::setPageBitmapPixelsLeft(double pixels)
{
  if (tPageBudget != nullptr) {
    tPageBudget->bitmapPixelsLeft = pixels;
    tPageBudget->coarserBitmapPixelsLeft = pixels;
  }
}

bool DrawingContext::spendPageClipLines(double lines)
{
  if (tPageBudget == nullptr) {
    return true;
  }
  PageBudget& budget = *tPageBudget;
  if (lines <= budget.clipLinesLeft) {
    budget.clipLinesLeft -= lines;
    return true;
  }
  if (!budget.clipLinesLogged) {
    budget.clipLinesLogged = true;
    log("Warning, clips of many lines named again and again are drawn through their coverage at %g pixels an inch: "
        "the clip paths of a PDF or EPS file may hold %g lines in all",
        fallbackPixelsPerUnit() * 72.0, kMostPageClipLines);
  }
  return false;
}

void DrawingContext::keepSoftClip(const std::shared_ptr<const SoftClip>& soft)
{
  softClipsKept_.push_back(soft);
  if (softClipsKept_.size() > kSoftClipsKept) {
    softClipsKept_.erase(softClipsKept_.begin());
  }
}

namespace {

bool blendsWithBelow(cairo_operator_t op)
{
  return op != CAIRO_OPERATOR_SOURCE && op != CAIRO_OPERATOR_CLEAR && op != CAIRO_OPERATOR_DEST_IN;
}

}  // namespace

void DrawingContext::clipSoftly(FillSweep& sweep, FillRule rule, double lines, std::shared_ptr<cairo_path_t> path,
                                std::uint64_t key)
{
  cairo_t* cr = context_.get();
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  const int columns = sweep.width();
  const int rows = sweep.height();
  const int left = static_cast<int>(sweep.left());
  const int top = static_cast<int>(sweep.top());
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
  const std::size_t held = sweep.bytesHeld();
  const bool whole = columns > 0 && rows > 0 &&
                     sweep.sweep(
                         [&](const std::uint8_t* band, int stride, int x, int y, int bandWidth, int bandRows) {
                           for (int row = 0; row < bandRows; ++row) {
                             std::copy_n(band + static_cast<std::ptrdiff_t>(row) * stride, bandWidth,
                                         &levels[static_cast<std::size_t>(y - top + row) * columns + (x - left)]);
                           }
                         },
                         [] { return cancellationRequested(); });
  sweptSampleRows_ += sweep.sampleRowsStepped();
  sweptLinesReleased(held);
  // Within a clip kept before, the product of both; then the box of what shows at all.
  const SoftClip* prior = style_.softClip.get();
  const unsigned char* priorLevels = nullptr;
  int priorStride = 0;
  int priorWidth = 0;
  int priorHeight = 0;
  if (prior != nullptr) {
    cairo_surface_flush(prior->coverage.get());
    priorLevels = cairo_image_surface_get_data(prior->coverage.get());
    priorStride = cairo_image_surface_get_stride(prior->coverage.get());
    priorWidth = cairo_image_surface_get_width(prior->coverage.get());
    priorHeight = cairo_image_surface_get_height(prior->coverage.get());
  }
  int x0 = columns;
  int x1 = 0;
  int y0 = rows;
  int y1 = 0;
  for (int y = 0; whole && y < rows; ++y) {
    std::uint8_t* row = &levels[static_cast<std::size_t>(y) * columns];
    const int priorY = top + y - (prior != nullptr ? prior->top : 0);
    for (int x = 0; x < columns; ++x) {
      if (row[x] == 0) {
        continue;
      }
      if (prior != nullptr) {
        const int priorX = left + x - prior->left;
        const unsigned level = priorLevels != nullptr && priorX >= 0 && priorX < priorWidth && priorY >= 0 &&
                                       priorY < priorHeight
                                   ? priorLevels[static_cast<std::ptrdiff_t>(priorY) * priorStride + priorX]
                                   : 0u;
        row[x] = static_cast<std::uint8_t>((row[x] * level + 127u) / 255u);
        if (row[x] == 0) {
          continue;
        }
      }
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + 1);
      y0 = std::min(y0, y);
      y1 = y + 1;
    }
  }
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> coverage;
  if (x0 < x1) {
    coverage.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0));
  }
  if (!coverage || cairo_surface_status(coverage.get()) != CAIRO_STATUS_SUCCESS) {
    cairo_clip(cr);  // nothing shows, or no longer wanted: nothing more does
    cairo_set_matrix(cr, &matrix);
    return;
  }
  unsigned char* data = cairo_image_surface_get_data(coverage.get());
  const int stride = cairo_image_surface_get_stride(coverage.get());
  for (int y = y0; y < y1; ++y) {
    std::copy_n(&levels[static_cast<std::size_t>(y) * columns + x0], x1 - x0,
                data + static_cast<std::ptrdiff_t>(y - y0) * stride);
  }
  cairo_surface_mark_dirty(coverage.get());
  cairo_set_matrix(cr, &matrix);
  clipToSurfaceBox(cr, Rect(left + x0, top + y0, x1 - x0, y1 - y0), false);
  auto soft = std::make_shared<SoftClip>();
  soft->coverage = std::move(coverage);
  soft->left = left + x0;
  soft->top = top + y0;
  if (prior != nullptr) {
    soft->parts = prior->parts;
  }
  soft->parts.push_back({std::move(path), cairoFillRule(rule), lines});
  soft->key = key;
  keepSoftClip(soft);
  style_.softClip = std::move(soft);
  ++softClipsMade_;
}

void DrawingContext::hardenSoftClip()
{
  if (!style_.softClip || broken_) {
    return;
  }
  const std::shared_ptr<const SoftClip> soft = std::move(style_.softClip);
  style_.softClip.reset();
  ++softClipsHardened_;
  clipToPathsOf(*soft);
  check("clip");
}

void DrawingContext::clipToPathsOf(const SoftClip& soft)
{
  cairo_t* cr = cairo();
  // The path being built stays as it is.
  std::unique_ptr<cairo_path_t, PathDeleter> current(cairo_copy_path(cr));
  const cairo_fill_rule_t rule = cairo_get_fill_rule(cr);
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  for (const SoftClip::Part& part : soft.parts) {
    cairo_new_path(cr);
    cairo_append_path(cr, part.path.get());
    cairo_set_fill_rule(cr, part.rule);
    cairo_clip(cr);
    style_.clipLines = std::max(style_.clipLines, part.lines);
  }
  cairo_set_fill_rule(cr, rule);
  cairo_set_matrix(cr, &matrix);
  if (current->status == CAIRO_STATUS_SUCCESS) {
    cairo_append_path(cr, current.get());
  }
}

void DrawingContext::clipOnPageSoftly(FillRule rule, double lines, std::shared_ptr<cairo_path_t> path,
                                      std::uint64_t key)
{
  cairo_t* cr = context_.get();
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  // The box of its points (its curves' handles included), within the clip's: Cairo's clip.
  const Rect points = pathExtentsOf(cr);
  cairo_new_path(cr);
  const std::optional<Rect> shown = points.intersection(nearDeviceBox(0.0));
  if (!shown || shown->isEmpty()) {
    cairo_clip(cr);  // nothing shows
    cairo_set_matrix(cr, &matrix);
    return;
  }
  cairo_set_matrix(cr, &matrix);
  clipToSurfaceBox(cr, *shown, false);
  auto soft = std::make_shared<SoftClip>();
  soft->onPage = true;
  soft->box = *shown;
  if (style_.softClip) {
    soft->parts = style_.softClip->parts;
  }
  soft->parts.push_back({std::move(path), cairoFillRule(rule), lines});
  soft->key = key;
  keepSoftClip(soft);
  style_.softClip = std::move(soft);
  ++softClipsMade_;
}

bool DrawingContext::pageSoftCoverage(const SoftClip& soft)
{
  if (!soft.onPage || soft.coverage) {
    return soft.coverage != nullptr;
  }
  // Drawn on a bitmap at the page's fallback resolution, where the clip's paths are swept.
  soft.picture = pagePictureOf(soft.box, fallbackPixelsPerUnit(), kMostPageCoveragePixels);
  if (!soft.picture) {
    return false;
  }
  std::optional<Surface> picture = Surface::bitmap(soft.picture->width, soft.picture->height);
  if (!picture) {
    return false;
  }
  {
    DrawingContext drawing(*picture);
    drawing.setTransform(soft.picture->toPicture());
    for (const SoftClip::Part& part : soft.parts) {
      drawing.clipToPath(pathRead(part.path.get()),
                         part.rule == CAIRO_FILL_RULE_EVEN_ODD ? FillRule::EvenOdd : FillRule::NonZero);
    }
    drawing.setFillColor(0.0, 0.0, 0.0, 1.0);
    drawing.fillRect(soft.box);
    sweptSampleRows_ += drawing.denseSampleRowsSwept();
  }
  const Bitmap* drawn = picture->bitmap();
  soft.coverage = drawn != nullptr ? alphaOf(*drawn) : nullptr;
  return soft.coverage != nullptr;
}

bool DrawingContext::writesPathsOnPage(const SoftClip& soft, bool pixelsOnPage)
{
  return soft.onPage && ((!pixelsOnPage && spendPageClipLines(soft.lines())) || !pageSoftCoverage(soft));
}

template <typename Draw>
void DrawingContext::throughSoftClip(const std::optional<Rect>& deviceBox, bool pixelsOnPage, Draw&& draw)
{
  if (!style_.softClip || inSoftClipGroup_ || broken_) {
    draw();
    return;
  }
  cairo_t* cr = cairo();
  if (!blendsWithBelow(cairo_get_operator(cr))) {
    hardenSoftClip();
    draw();
    return;
  }
  const SoftClip& soft = *style_.softClip;
  if (writesPathsOnPage(soft, pixelsOnPage)) {
    // Written as vectors: the page clips them to the paths, for this drawing only.
    cairo_save(cr);
    clipToPathsOf(soft);
    draw();
    if (context_.get() == cr && !broken_) {
      cairo_restore(cr);
    }
    return;
  }
  cairo_save(cr);
  if (deviceBox) {
    // Within the clip's box, in whole pixels, the path being built kept as it is.
    const Rect shown = soft.shown();
    const double x0 = std::max(std::floor(deviceBox->minX()) - 1.0, std::floor(shown.minX()));
    const double y0 = std::max(std::floor(deviceBox->minY()) - 1.0, std::floor(shown.minY()));
    const double x1 = std::min(std::ceil(deviceBox->maxX()) + 1.0, std::ceil(shown.maxX()));
    const double y1 = std::min(std::ceil(deviceBox->maxY()) + 1.0, std::ceil(shown.maxY()));
    clipToSurfaceBox(cr, Rect(x0, y0, std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0)), true);
  }
  cairo_push_group(cr);
  inSoftClipGroup_ = true;
  draw();
  inSoftClipGroup_ = false;
  if (context_.get() != cr || broken_) {
    return;  // a failure started over without the group
  }
  cairo_pop_group_to_source(cr);
  paintThroughSoftClip(cr, 1.0);
  cairo_restore(cr);
}

std::optional<Rect> DrawingContext::pendingDeviceBox(double reach)
{
  cairo_t* cr = context_.get();
  std::optional<Rect> box;
  bool told = true;
  const auto add = [&](const Rect& user, const AffineTransform& ctm) {
    // What `reach` user units come to at most in surface space, in any direction.
    const double grown = reach * std::hypot(std::hypot(ctm.a, ctm.b), std::hypot(ctm.c, ctm.d));
    const Rect device = ctm.apply(user).insetBy(-grown, -grown);
    if (!device.isFinite()) {
      told = false;
      return;
    }
    box = box ? box->united(device) : device;
  };
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  add(pathExtentsOf(cr), fromCairo(matrix));
  for (const std::vector<KeptPath>* kept : {&farPaths_, &curvedPaths_}) {
    for (const KeptPath& path : *kept) {
      if (const std::optional<Rect> bounds = path.path.bounds()) {
        add(*bounds, path.ctm);
      }
    }
  }
  return told ? box : std::nullopt;
}

void DrawingContext::paintThroughSoftClip(cairo_t* cr, double alpha)
{
  if (!blendsWithBelow(cairo_get_operator(cr))) {
    hardenSoftClip();
    cairo_paint_with_alpha(cr, alpha);
    return;
  }
  const std::shared_ptr<const SoftClip> soft = style_.softClip;
  const bool postscript = cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS;
  if (writesPathsOnPage(*soft, postscript && (alpha < 1.0 || turnedIntoPixelsOnPage()))) {
    cairo_save(cr);
    clipToPathsOf(*soft);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    return;
  }
  std::unique_ptr<cairo_pattern_t, PatternDeleter> source(cairo_pattern_reference(cairo_get_source(cr)));
  if (alpha < 1.0) {
    cairo_push_group(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_pop_group_to_source(cr);
  }
  if (soft->onPage) {
    maskPlaced(cr, soft->coverage.get(), *soft->picture);
  } else {
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    cairo_mask_surface(cr, soft->coverage.get(), soft->left, soft->top);
    cairo_set_matrix(cr, &matrix);
  }
  cairo_set_source(cr, source.get());
}

DrawingContext::InPlace DrawingContext::fillBoxInPlace(const Path& path, const AffineTransform& transform,
                                                       const double color[4], const PixelBox& box)
{
  if (pixels_ == nullptr || style_.clipped || cairo_get_group_target(context_.get()) != surface_) {
    return InPlace::NotHere;
  }
  // A rectangle: a move, three lines, maybe a fourth back to the start, and the close.
  const PathElements elements = path.elements();
  const std::size_t count = elements.size();
  if (count != 5 && count != 6) {
    return InPlace::NotHere;
  }
  std::size_t index = 0;
  for (auto element = elements.begin(); element != elements.end(); ++element, ++index) {
    const PathElementType wanted = index == 0           ? PathElementType::MoveTo
                                   : index + 1 == count ? PathElementType::CloseSubpath
                                                        : PathElementType::LineTo;
    if (element.type() != wanted) {
      return InPlace::NotHere;
    }
  }
  // The corners where Cairo puts them: mapped as appendPath maps them, moved by the surface's
  // device offset, rounded to fixed point.
  std::int32_t x[5];
  std::int32_t y[5];
  index = 0;
  for (auto element = elements.begin(); index + 1 < count; ++element, ++index) {
    const Point q = transform.apply((*element).points[0]);
    const double deviceX = q.x + deviceOffsetX_;
    const double deviceY = q.y + deviceOffsetY_;
    // Far beyond any bitmap: Cairo's fixed point would wrap.
    if (!(std::abs(deviceX) < 1.0e6) || !(std::abs(deviceY) < 1.0e6)) {
      return InPlace::NotHere;
    }
    x[index] = cairoFixed(deviceX);
    y[index] = cairoFixed(deviceY);
  }
  if (count == 6 && (x[4] != x[0] || y[4] != y[0])) {
    return InPlace::NotHere;
  }
  const bool across = y[0] == y[1] && x[1] == x[2] && y[2] == y[3] && x[3] == x[0];
  const bool down = x[0] == x[1] && y[1] == y[2] && x[2] == x[3] && y[3] == y[0];
  if (!across && !down) {
    return InPlace::NotHere;
  }
  const std::uint32_t alpha = cairoShort(color[3]);
  if (alpha < 0x100) {
    return InPlace::Drawn;  // Cairo draws nothing in a colour this transparent
  }
  const std::int32_t left = std::max(std::min(x[0], x[2]), 0);
  const std::int32_t right = std::min(std::max(x[0], x[2]), pixelWidth_ << 8);
  const std::int32_t top = std::max(std::min(y[0], y[2]), 0);
  const std::int32_t bottom = std::min(std::max(y[0], y[2]), pixelHeight_ << 8);
  if (left >= right || top >= bottom) {
    return InPlace::Drawn;  // nothing of it on the surface
  }
  if (deferred_.count > 0 && deferredFillsTouch(box)) {
    flushFills();
  }
  if (!surfaceNotClear_) {
    // Cairo may take the surface for clear, and then draws this fill otherwise: it draws it
    // itself (part of it is on the surface), which leaves the surface known not to be clear.
    return InPlace::DrawnByCairo;
  }
  if (!pixelsWrittenInPlace_) {
    cairo_surface_flush(surface_);
    pixelsWrittenInPlace_ = true;
  }
  const std::uint32_t pixel = (alpha >> 8 << 24) | (cairoShort(color[0] * color[3]) >> 8 << 16) |
                              (cairoShort(color[1] * color[3]) & 0xff00) | (cairoShort(color[2] * color[3]) >> 8);
  const BoxPainter painter{pixel, alpha >= 0xff00};
  paintBox(painter, pixels_, pixelStride_, left, top, right, bottom);
  return InPlace::Drawn;
}

bool DrawingContext::check(const char* operation)
{
  const cairo_status_t status = cairo_status(context_.get());
  if (status == CAIRO_STATUS_SUCCESS) {
    return true;
  }
  if (broken_) {
    return false;
  }
  log("Error, drawing %@ failed: %@", operation, cairo_status_to_string(status));
  // A Cairo context stays in its error state for good: start over on the same surface.
  context_.reset(cairo_create(surface_));
  deferred_.count = 0;  // their path went with the old context
  deferred_.boxes.clear();
  farPaths_.clear();
  curvedPaths_.clear();
  for (Frame& frame : frames_) {
    frame.live = false;
  }
  style_ = Style();
  if (cairo_status(context_.get()) != CAIRO_STATUS_SUCCESS) {
    log("Error, drawing surface unusable: %@", cairo_status_to_string(cairo_status(context_.get())));
    broken_ = true;
  }
  return false;
}

void DrawingContext::save()
{
  if (!broken_) {
    cairo_save(cairo());
  }
  frames_.push_back({FrameKind::Save, style_, !broken_});
}

void DrawingContext::restore()
{
  if (frames_.empty() || frames_.back().kind != FrameKind::Save) {
    log("Error, drawing context restore without a matching save");
    return;
  }
  const Frame frame = frames_.back();
  frames_.pop_back();
  style_ = frame.style;
  if (frame.live && !broken_) {
    cairo_restore(cairo());
    check("restore");
  }
}

AffineTransform DrawingContext::transform() const
{
  if (deferred_.count > 0) {
    return deferred_.transform;  // the fills waiting set their own
  }
  cairo_matrix_t m;
  cairo_get_matrix(context_.get(), &m);
  return fromCairo(m);
}

bool DrawingContext::acceptTransform(const AffineTransform& product, const char* operation)
{
  if (!product.isFiniteAndInvertible()) {
    log("Error, drawing transform %@ refused, result not finite or not invertible: %@", operation,
        product.description());
    return false;
  }
  return true;
}

bool DrawingContext::setTransform(const AffineTransform& transform)
{
  if (!acceptTransform(transform, "set")) {
    return false;
  }
  const cairo_matrix_t m = toCairo(transform);
  cairo_set_matrix(cairo(), &m);
  return check("set transform");
}

bool DrawingContext::concat(const AffineTransform& inner)
{
  if (!inner.isFiniteAndInvertible()) {
    log("Error, drawing transform concat refused, not finite or not invertible: %@", inner.description());
    return false;
  }
  const AffineTransform current = transform();
  if (!acceptTransform(current.concatenated(inner), "concat")) {
    return false;
  }
  const cairo_matrix_t m = toCairo(inner);
  cairo_transform(cairo(), &m);
  return check("concat");
}

bool DrawingContext::translate(double dx, double dy)
{
  return concat(AffineTransform::translation(dx, dy));
}

bool DrawingContext::scale(double sx, double sy)
{
  return concat(AffineTransform::scaling(sx, sy));
}

bool DrawingContext::rotate(double radians)
{
  return concat(AffineTransform::rotation(radians));
}

void DrawingContext::setFillColor(double red, double green, double blue, double alpha)
{
  style_.fill[0] = unitValue(red);
  style_.fill[1] = unitValue(green);
  style_.fill[2] = unitValue(blue);
  style_.fill[3] = unitValue(alpha);
}

void DrawingContext::setStrokeColor(double red, double green, double blue, double alpha)
{
  style_.stroke[0] = unitValue(red);
  style_.stroke[1] = unitValue(green);
  style_.stroke[2] = unitValue(blue);
  style_.stroke[3] = unitValue(alpha);
}

void DrawingContext::setFillColor(const Color& color)
{
  setFillColor(color.red(), color.green(), color.blue(), color.alpha());
}

void DrawingContext::setStrokeColor(const Color& color)
{
  setStrokeColor(color.red(), color.green(), color.blue(), color.alpha());
}

void DrawingContext::setAlpha(double alpha)
{
  style_.alpha = appliesOpacity_ ? unitValue(alpha) : 1.0;
}

void DrawingContext::setLineWidth(double width)
{
  if (std::isnan(width)) {
    log("Error, drawing line width NaN, using 0");
  }
  const double usable = std::isfinite(width) ? std::max(width, 0.0) : (width > 0.0 ? 1.0e6 : 0.0);
  cairo_set_line_width(cairo(), usable);
}

double DrawingContext::lineWidth() const
{
  return cairo_get_line_width(context_.get());
}

double DrawingContext::miterLimit() const
{
  return cairo_get_miter_limit(context_.get());
}

LineCap DrawingContext::lineCap() const
{
  switch (cairo_get_line_cap(context_.get())) {
  case CAIRO_LINE_CAP_SQUARE:
    return LineCap::Square;
  case CAIRO_LINE_CAP_ROUND:
    return LineCap::Round;
  default:
    return LineCap::Butt;
  }
}

LineJoin DrawingContext::lineJoin() const
{
  switch (cairo_get_line_join(context_.get())) {
  case CAIRO_LINE_JOIN_ROUND:
    return LineJoin::Round;
  case CAIRO_LINE_JOIN_BEVEL:
    return LineJoin::Bevel;
  default:
    return LineJoin::Miter;
  }
}

bool DrawingContext::dashed() const
{
  return cairo_get_dash_count(context_.get()) > 0;
}

void DrawingContext::setLineCap(LineCap cap)
{
  switch (cap) {
  case LineCap::Butt:
    cairo_set_line_cap(cairo(), CAIRO_LINE_CAP_BUTT);
    break;
  case LineCap::Square:
    cairo_set_line_cap(cairo(), CAIRO_LINE_CAP_SQUARE);
    break;
  case LineCap::Round:
    cairo_set_line_cap(cairo(), CAIRO_LINE_CAP_ROUND);
    break;
  }
}

void DrawingContext::setLineJoin(LineJoin join)
{
  switch (join) {
  case LineJoin::Miter:
    cairo_set_line_join(cairo(), CAIRO_LINE_JOIN_MITER);
    break;
  case LineJoin::Round:
    cairo_set_line_join(cairo(), CAIRO_LINE_JOIN_ROUND);
    break;
  case LineJoin::Bevel:
    cairo_set_line_join(cairo(), CAIRO_LINE_JOIN_BEVEL);
    break;
  }
}

void DrawingContext::setMiterLimit(double limit)
{
  if (std::isnan(limit)) {
    log("Error, drawing miter limit NaN, using 1");
  }
  cairo_set_miter_limit(cairo(), std::isfinite(limit) ? std::max(limit, 1.0) : (limit > 0.0 ? 1.0e6 : 1.0));
}

void DrawingContext::setStrokeStyle(const StrokeStyle& style)
{
  setLineWidth(style.width);
  setLineCap(style.cap);
  setLineJoin(style.join);
  setMiterLimit(style.miterLimit);
}

void DrawingContext::setLineDash(const std::vector<double>& lengths, double phase)
{
  double sum = 0.0;
  bool usable = std::isfinite(phase);
  for (const double length : lengths) {
    usable = usable && std::isfinite(length) && length >= 0.0;
    sum += length;
  }
  if (!usable) {
    log("Error, drawing dash pattern with a negative or non-finite length refused");
  }
  if (!usable || !(sum > 0.0) || !std::isfinite(sum)) {
    cairo_set_dash(cairo(), nullptr, 0, 0.0);
    return;
  }
  cairo_set_dash(cairo(), lengths.data(), static_cast<int>(lengths.size()), phase);
  check("dash");
}

void DrawingContext::setBlendMode(BlendMode mode)
{
  style_.blendMode = appliesOpacity_ ? mode : BlendMode::Normal;
  cairo_set_operator(cairo(), cairoOperator(style_.blendMode));
}

BlendMode DrawingContext::blendMode() const
{
  return style_.blendMode;
}

void DrawingContext::setSource(const double color[4])
{
  // Without opacity, a colour that shows at all shows opaque; a clear one stays clear.
  const double alpha = appliesOpacity_ ? color[3] * style_.alpha : (color[3] > 0.0 ? 1.0 : 0.0);
  cairo_set_source_rgba(cairo(), color[0], color[1], color[2], alpha);
}

// Hands a path's curves and lines to Cairo (their points in Cairo's user space, which `ctm` maps
// to the surface) cut to `area` (surface space).
//
// A curve is halved (exactly, at t = 1/2) until each piece is flattened into few lines and is no
// larger than kCurveCutSide, or lies wholly outside the area; on a bitmap, a piece within Cairo's
// tolerance of its chord is handed as that line. How a curve is halved does not
// depend on the area: the pieces drawn are the same whatever the area, and so are the pixels. A
// piece whose control box lies wholly outside the area becomes the line between its ends. That
// line lies in the control box too, so nothing of it reaches the area either, and the loop it
// closes with the curve winds around no point of the area.
//
// The lines outside the area that follow one another (a run) would still each cross Cairo's rows
// beside the picture, where each costs it work in every row: a run is replaced by a path of a few
// lines with the same ends that stays outside the area and turns around it by the same angle,
// seen from its centre (from the run's start, straight away from the centre to the area's edge,
// along the edge, past its corners, to where the run's end lies straight away from the centre,
// and out to that end). The loop the two close lies outside the area and turns around it by no
// angle at all, so it winds around none of its points: a fill's winding and a clip's inside the
// area are the path's, and so is a stroke's cover when the area is widened by the farthest the
// stroke reaches from its line.
//
// A stroke on a bitmap (endsRuns) has no winding to keep: there a run ends the subpath where it
// starts and a new one starts where it ends. The caps put there lie within the stroke's reach of
// points outside the area, as the joins they stand for did, and the outline lost with the run
// bounds a band around the run, which winds around no point of the area: what shows is the same.
// A closed subpath so cut is handed from where its first run ends, around through the line that
// closes it, its start (a join, as before) and on to where its first run starts. The route
// around the area, whose lines beside the picture each span many of its rows, is not drawn.
//
// So Cairo's lines grow with what the path covers of the area, not with its length.
struct DrawingContext::CurveCut {
  cairo_t* cr;
  AffineTransform ctm;
  AffineTransform toUser;  // the inverse of ctm
  Rect area;
  double tolerance;      // Cairo's, in surface units
  bool vector;           // a vector target: pieces are split only where they cross the area
  // A stroke's on a bitmap (the area widened by the farthest its caps and joins reach): a run
  // ends the subpath instead of being routed around the area (see endRun, closeSubpath).
  bool endsRuns = false;
  double lines = 0.0;    // see curvedPathLinesDrawn
  // With endsRuns, the current subpath as handed so far: pieces, each from a move.
  struct Step {
    cairo_path_data_type_t type;
    Point p1, p2, p3;
  };
  std::vector<std::vector<Step>> pieces;
  // The run of lines outside the area being gathered: its start (surface space), the points it
  // goes through (user space, the last one exact) and the angle it turns around the centre.
  std::vector<Point> run;
  Point runStart;
  Point runLast;  // surface space
  double turned = 0.0;

  Point centre() const { return Point(area.midX(), area.midY()); }

  // The angle the line a-b (surface space, outside the area) turns around the centre.
  double angleOf(Point a, Point b) const
  {
    const Point u = a - centre();
    const Point v = b - centre();
    return std::atan2(u.x * v.y - u.y * v.x, u.x * v.x + u.y * v.y);
  }

  void moveTo(Point p)
  {
    if (!endsRuns) {
      cairo_move_to(cr, p.x, p.y);
      return;
    }
    endSubpath();
    pieces.push_back({{CAIRO_PATH_MOVE_TO, p, {}, {}}});
  }

  void lineTo(Point p)
  {
    if (!endsRuns) {
      cairo_line_to(cr, p.x, p.y);
    } else if (pieces.empty()) {
      pieces.push_back({{CAIRO_PATH_MOVE_TO, p, {}, {}}});  // as Cairo takes a line from no point
    } else {
      pieces.back().push_back({CAIRO_PATH_LINE_TO, p, {}, {}});
    }
  }

  void curveTo(Point c1, Point c2, Point end)
  {
    if (!endsRuns) {
      cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
    } else {
      if (pieces.empty()) {
        pieces.push_back({{CAIRO_PATH_MOVE_TO, c1, {}, {}}});
      }
      pieces.back().push_back({CAIRO_PATH_CURVE_TO, c1, c2, end});
    }
  }

  // Hands the steps of `piece` after its move to Cairo.
  void handOn(const std::vector<Step>& piece) const
  {
    for (std::size_t i = 1; i < piece.size(); ++i) {
      const Step& step = piece[i];
      if (step.type == CAIRO_PATH_LINE_TO) {
        cairo_line_to(cr, step.p1.x, step.p1.y);
      } else {
        cairo_curve_to(cr, step.p1.x, step.p1.y, step.p2.x, step.p2.y, step.p3.x, step.p3.y);
      }
    }
  }

  // Hands the subpath gathered to Cairo, closed or not.
  void endSubpath(bool closed = false)
  {
    if (pieces.empty()) {
      return;
    }
    const Point start = pieces.front().front().p1;
    if (pieces.size() == 1) {
      cairo_move_to(cr, start.x, start.y);
      handOn(pieces.front());
      if (closed) {
        cairo_close_path(cr);
      }
    } else {
      // Open, each piece a subpath of its own. Closed, from the end of the first run around,
      // through the line that closes it and its start (a join like any other, which a cap at the
      // start would not draw), to where the first run starts.
      for (std::size_t i = closed ? 1 : 0; i < pieces.size(); ++i) {
        cairo_move_to(cr, pieces[i].front().p1.x, pieces[i].front().p1.y);
        handOn(pieces[i]);
      }
      if (closed) {
        cairo_line_to(cr, start.x, start.y);
        handOn(pieces.front());
      }
    }
    pieces.clear();
  }

  void closeSubpath()
  {
    if (!endsRuns) {
      cairo_close_path(cr);
      return;
    }
    const Point start = pieces.empty() ? Point() : pieces.front().front().p1;
    const bool any = !pieces.empty();
    endSubpath(true);
    if (any) {
      pieces.push_back({{CAIRO_PATH_MOVE_TO, start, {}, {}}});  // Cairo goes on from the start
    }
  }

  // A line outside the area from the current point (`from`, surface space) to `user`.
  void outside(Point from, Point user, Point device)
  {
    if (run.empty()) {
      runStart = from;
      runLast = from;
      turned = 0.0;
    }
    turned += angleOf(runLast, device);
    runLast = device;
    run.push_back(user);
  }

  // Where the line from the centre towards `p` (surface space) leaves the area.
  Point onEdge(Point p) const
  {
    const Point c = centre();
    const Point d = p - c;
    double t = std::numeric_limits<double>::infinity();
    if (d.x != 0.0) {
      t = std::min(t, ((d.x > 0 ? area.maxX() : area.minX()) - c.x) / d.x);
    }
    if (d.y != 0.0) {
      t = std::min(t, ((d.y > 0 ? area.maxY() : area.minY()) - c.y) / d.y);
    }
    return std::isfinite(t) ? c + d * t : c;
  }

  // Hands the run gathered to Cairo, replaced where that takes fewer lines.
  void endRun()
  {
    if (run.empty()) {
      return;
    }
    if (endsRuns) {
      // The subpath ends where the run starts and starts again where it ends: the caps there,
      // like the joins they replace, lie outside the area.
      pieces.push_back({{CAIRO_PATH_MOVE_TO, run.back(), {}, {}}});
      lines += 1;
      run.clear();
      return;
    }
    const Point c = centre();
    const double from = std::atan2(runStart.y - c.y, runStart.x - c.x);
    const double to = from + turned;
    // The corners passed on the way along the edge, in order.
    std::vector<Point> corners;
    const Point corner[4] = {{area.minX(), area.minY()}, {area.maxX(), area.minY()}, {area.maxX(), area.maxY()},
                             {area.minX(), area.maxY()}};
    const double step = turned > 0 ? 1.0 : -1.0;
    const double most = 4.0 * (std::abs(turned) / (2 * std::numbers::pi) + 1.0);
    if (most + 3 < static_cast<double>(run.size())) {
      struct Passed {
        double angle;
        Point point;
      };
      std::vector<Passed> passed;
      for (const Point& k : corner) {
        const double at = std::atan2(k.y - c.y, k.x - c.x);
        // Every turn of it between the two angles.
        const double low = std::min(from, to);
        const double high = std::max(from, to);
        for (double a = at + 2 * std::numbers::pi * std::ceil((low - at) / (2 * std::numbers::pi)); a < high;
             a += 2 * std::numbers::pi) {
          if (a > low) {
            passed.push_back({a, k});
          }
        }
      }
      std::sort(passed.begin(), passed.end(),
                [step](const Passed& a, const Passed& b) { return step * a.angle < step * b.angle; });
      corners.push_back(onEdge(runStart));
      for (const Passed& k : passed) {
        corners.push_back(k.point);
      }
      corners.push_back(onEdge(runLast));
    }
    if (!corners.empty() && corners.size() + 1 < run.size()) {
      for (const Point& k : corners) {
        const Point p = toUser.apply(k);
        lineTo(p);
      }
      lineTo(run.back());
      lines += static_cast<double>(corners.size() + 1);
    } else {
      for (const Point& p : run) {
        lineTo(p);
      }
      lines += static_cast<double>(run.size());
    }
    run.clear();
  }

  void line(Point fromUser, Point toUser)
  {
    const Point a = ctm.apply(fromUser);
    const Point b = ctm.apply(toUser);
    if (std::max(a.x, b.x) < area.minX() || std::min(a.x, b.x) > area.maxX() || std::max(a.y, b.y) < area.minY() ||
        std::min(a.y, b.y) > area.maxY()) {
      outside(a, toUser, b);
      return;
    }
    endRun();
    lineTo(toUser);
    lines += 1;
  }

  void curve(const std::array<Point, 4>& p, int splits)
  {
    const std::array<Point, 4> d = {ctm.apply(p[0]), ctm.apply(p[1]), ctm.apply(p[2]), ctm.apply(p[3])};
    const CurveReach reach = curveReach(d, area);
    if (reach == CurveReach::Outside) {
      outside(d[0], p[3], d[3]);
      return;
    }
    // On a bitmap, a piece within the tolerance of its chord is that line (see kChordSide), as
    // Cairo would flatten it, however unevenly the curve runs along it. The bend of the control polygon counts that
    // spread as a bend: a curve whose handle lies a hundred pictures off runs nearly straight
    // across the picture from its end, and was halved into a line for every few hundred pixels
    // of that ray (and a chord for every halving beyond it).
    if (!vector && farcurve::controlSide(d) <= kChordSide && farcurve::withinOfChord(d, tolerance)) {
      endRun();
      lines += 1;
      lineTo(p[3]);
      return;
    }
    const double count = std::max(1.0, std::ceil(curveLines(d, tolerance)));
    // A vector target flattens a curve only to find what its stroke covers: there a piece that
    // crosses the area is halved only while larger than the area (and kCurveCutSide), and one
    // inside it is handed as it is.
    const bool halved = vector ? reach == CurveReach::Across &&
                                     farcurve::controlSide(d) > std::max({kCurveCutSide, area.width(), area.height()})
                               : count > 1.0 && (count > kWholeCurveLines || farcurve::controlSide(d) > kCurveCutSide);
    if (splits < kMostCurveSplits && halved) {
      const auto halves = farcurve::halves(p);
      curve(halves[0], splits + 1);
      curve(halves[1], splits + 1);
      return;
    }
    endRun();
    lines += count;
    curveTo(p[1], p[2], p[3]);
  }
};

void DrawingContext::appendPath(const Path& path, const AffineTransform* mapping, CurveCut* cut)
{
  cairo_t* cr = context_.get();  // no flush: waiting fills append through here
  // AffineTransform::apply maps a point with the operations Cairo applies through its matrix, in
  // the same order, so that a path mapped here lands on exactly the same device coordinates.
  const auto to = [mapping](Point point) { return mapping != nullptr ? mapping->apply(point) : point; };
  Point current;
  Point subpathStart;
  for (const PathElementView element : path.elements()) {
    const auto& p = element.points;
    switch (element.type) {
    case PathElementType::MoveTo: {
      const Point q = to(p[0]);
      if (cut != nullptr) {
        cut->endRun();
        cut->moveTo(q);
      } else {
        cairo_move_to(cr, q.x, q.y);
      }
      current = subpathStart = p[0];
      break;
    }
    case PathElementType::LineTo: {
      const Point q = to(p[0]);
      if (cut != nullptr) {
        cut->line(to(current), q);
      } else {
        cairo_line_to(cr, q.x, q.y);
      }
      current = p[0];
      break;
    }
    case PathElementType::QuadCurveTo: {
      // The cubic with the same curve: control points two thirds of the way to the quad's.
      const Point c1 = to(current + (p[0] - current) * (2.0 / 3.0));
      const Point c2 = to(p[1] + (p[0] - p[1]) * (2.0 / 3.0));
      const Point end = to(p[1]);
      if (cut != nullptr) {
        cut->curve({to(current), c1, c2, end}, 0);
      } else {
        cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
      }
      current = p[1];
      break;
    }
    case PathElementType::CurveTo: {
      const Point c1 = to(p[0]);
      const Point c2 = to(p[1]);
      const Point end = to(p[2]);
      if (cut != nullptr) {
        cut->curve({to(current), c1, c2, end}, 0);
      } else {
        cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
      }
      current = p[2];
      break;
    }
    case PathElementType::CloseSubpath:
      if (cut != nullptr) {
        cut->endRun();
        cut->closeSubpath();
      } else {
        cairo_close_path(cr);
      }
      current = subpathStart;
      break;
    }
  }
  if (cut != nullptr) {
    cut->endRun();
    cut->endSubpath();
  }
}

void DrawingContext::beginPath()
{
  cairo_new_path(cairo());
  farPaths_.clear();
  curvedPaths_.clear();
  pathElements_ = 0;
}

void DrawingContext::addPath(const Path& path)
{
  flushFills();
  pathElements_ += path.elementCount();
  if (!path.isFinite()) {
    log("Error, drawing path with a non-finite point refused");
    return;
  }
  const AffineTransform ctm = transform();
  if (const std::optional<Rect> box = path.controlPointBounds()) {
    const Rect deviceBox = ctm.apply(*box);
    if (reachesBeyondCairo(deviceBox)) {
      keepFarPath(path, ctm);
      return;
    }
    if (raster_ ? std::max(deviceBox.size.width, deviceBox.size.height) > kCurveCutSide
                : reachesFarBeyondClip(deviceBox)) {
      keepCurvedPath(path, ctm);
      return;
    }
  }
  appendPath(path);
  check("add path");
}

void DrawingContext::addRect(const Rect& rect)
{
  if (!rect.isFinite()) {
    log("Error, drawing rectangle %@ refused", rect.description());
    return;
  }
  const Rect r = rect.standardized();
  if (const AffineTransform ctm = transform(); reachesBeyondCairo(ctm.apply(r))) {
    keepFarPath(Path().addRect(r), ctm);
    return;
  }
  cairo_rectangle(cairo(), r.origin.x, r.origin.y, r.size.width, r.size.height);
  check("add rectangle");
}

bool DrawingContext::reachesFarBeyondClip(const Rect& deviceBox) const
{
  const Rect clip = nearDeviceBox(0.0);
  const double margin = std::max(kCurveCutSide, kVectorCutReach * std::max(clip.width(), clip.height()));
  const Rect near = clip.insetBy(-margin, -margin);
  return deviceBox.minX() < near.minX() || deviceBox.maxX() > near.maxX() || deviceBox.minY() < near.minY() ||
         deviceBox.maxY() > near.maxY();
}

void DrawingContext::keepFarPath(const Path& path, const AffineTransform& ctm)
{
  // Flattened when it is drawn, near the area that shows only (its far parts become chords).
  farPaths_.push_back({path, ctm});
}

void DrawingContext::keepCurvedPath(const Path& path, const AffineTransform& ctm)
{
  curvedPaths_.push_back({path, ctm});
}

void DrawingContext::appendCurvedPaths(double reach)
{
  if (curvedPaths_.empty()) {
    return;
  }
  cairo_t* cr = cairo();
  cairo_matrix_t current;
  cairo_get_matrix(cr, &current);
  // Widened by two pixels more for the antialiasing at its edges and Cairo's rounding. With no
  // reach, an area that holds every curve whole (the kept paths lie within Cairo's range).
  const Rect whole(-kCairoCoordinateLimit, -kCairoCoordinateLimit, 2 * kCairoCoordinateLimit,
                   2 * kCairoCoordinateLimit);
  CurveCut cut{cr, AffineTransform(), AffineTransform(),
               reach < 0 ? whole : nearDeviceBox(reach).insetBy(-2.0, -2.0), cairo_get_tolerance(cr), !raster_};
  // A stroke's run outside the area ends its subpath (a fill's or clip's, reach 0, must keep
  // winding around the area as the path does).
  cut.endsRuns = raster_ && reach > 0.0;
  for (const KeptPath& kept : curvedPaths_) {
    // Added under the transformation it came with, as addPath would have added it (which took
    // only an invertible one).
    const std::optional<AffineTransform> toUser = kept.ctm.inverted();
    if (!toUser) {
      continue;
    }
    const cairo_matrix_t m = toCairo(kept.ctm);
    cairo_set_matrix(cr, &m);
    cut.ctm = kept.ctm;
    cut.toUser = *toUser;
    appendPath(kept.path, nullptr, &cut);
  }
  cairo_set_matrix(cr, &current);
  curvedPaths_.clear();
  curvedPathLines_ += cut.lines;
}

Rect DrawingContext::nearDeviceBox(double margin) const
{
  cairo_t* cr = context_.get();
  margin = std::isfinite(margin) ? std::abs(margin) : 0.0;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const Rect visible = fromCairo(m).apply(clipExtentsOf(cr).insetBy(-margin, -margin));
  constexpr double kHalf = kCairoCoordinateLimit / 2;
  const double minX = std::clamp(visible.minX(), -kHalf, kHalf);
  const double minY = std::clamp(visible.minY(), -kHalf, kHalf);
  return Rect(minX, minY, std::clamp(visible.maxX(), -kHalf, kHalf) - minX,
              std::clamp(visible.maxY(), -kHalf, kHalf) - minY);
}

double DrawingContext::appendFarPathsCut()
{
  farRowsCutAway_ = 0.0;
  if (farPaths_.empty()) {
    return 0.0;
  }
  cairo_t* cr = cairo();
  // Cut in surface space and handed to Cairo in the current user space, which it maps back (the
  // current transformation is always invertible: setTransform refuses any other).
  const std::optional<AffineTransform> toUser = transform().inverted();
  if (!toUser) {
    farPaths_.clear();
    return 0.0;
  }
  const Rect box = nearDeviceBox(1.0);
  double lines = 0.0;
  // The rows of the picture above and below the box.
  const double aboveEnd = std::clamp(box.minY(), 0.0, pictureHeight_);
  const double belowStart = std::clamp(box.maxY(), 0.0, pictureHeight_);
  const auto rowsAt = [](double top, double bottom, double from, double to) {
    return std::max(0.0, std::min(bottom, to) - std::max(top, from));
  };
  for (const KeptPath& path : farPaths_) {
    for (const Polyline& line : polylinesOf(farPathFlattened(path, box))) {
      // Closed, as a fill closes it.
      for (std::size_t i = 0; i < line.points.size(); ++i) {
        const Point from = line.points[i];
        const Point to = line.points[(i + 1) % line.points.size()];
        const double top = std::min(from.y, to.y);
        const double bottom = std::max(from.y, to.y);
        farRowsCutAway_ += rowsAt(top, bottom, 0.0, aboveEnd) + rowsAt(top, bottom, belowStart, pictureHeight_);
      }
      const std::vector<Point> cut = clipPolygon(line.points, box);
      if (cut.size() < 3) {
        continue;
      }
      for (std::size_t i = 0; i < cut.size(); ++i) {
        const Point p = toUser->apply(cut[i]);
        if (i == 0) {
          cairo_move_to(cr, p.x, p.y);
        } else {
          cairo_line_to(cr, p.x, p.y);
        }
      }
      cairo_close_path(cr);
      lines += static_cast<double>(cut.size());
    }
  }
  farPaths_.clear();
  return lines;
}

Rect DrawingContext::farFlatteningBox(const Rect& box)
{
  // Widened by an eighth of its size: a stroke's caps and joins reach a little beyond the box of
  // the fill of the same path, which then serves both.
  const double margin = std::max(box.width(), box.height()) / 8 + 16.0;
  return box.insetBy(-margin, -margin);
}

const Path* DrawingContext::keptFarFlattening(const KeptPath& kept, const Rect& box) const
{
  for (auto flattened = flattenedFarPaths_.rbegin(); flattened != flattenedFarPaths_.rend(); ++flattened) {
    if (flattened->kept.ctm == kept.ctm && flattened->box.contains(box) && flattened->kept.path == kept.path) {
      return &flattened->flat;
    }
  }
  return nullptr;
}

double DrawingContext::farPathLines(const KeptPath& kept, const Rect& box) const
{
  if (const Path* flat = keptFarFlattening(kept, box)) {
    return static_cast<double>(flat->elementCount());
  }
  return linesNear(kept.path.transformed(kept.ctm), farFlatteningBox(box), kFarFlatness);
}

const Path& DrawingContext::farPathFlattened(const KeptPath& kept, const Rect& box)
{
  if (const Path* flat = keptFarFlattening(kept, box)) {
    return *flat;
  }
  const Rect near = farFlatteningBox(box);
  Path flat = flattenedNear(kept.path.transformed(kept.ctm), near, kFarFlatness);
  farLinesFlattened_ += static_cast<double>(flat.elementCount());
  if (flattenedFarPaths_.size() >= kFlattenedFarPathsKept) {
    flattenedFarPaths_.erase(flattenedFarPaths_.begin());
  }
  flattenedFarPaths_.push_back({kept, near, std::move(flat)});
  return flattenedFarPaths_.back().flat;
}

bool DrawingContext::strokeNearPieces()
{
  cairo_t* cr = cairo();
  const int dashCount = cairo_get_dash_count(cr);
  if (farPaths_.empty() && dashCount == 0) {
    return false;
  }
  std::vector<double> dashes(static_cast<std::size_t>(dashCount));
  double dashOffset = 0.0;
  cairo_get_dash(cr, dashes.data(), &dashOffset);
  double period = 0.0;
  for (const double dash : dashes) {
    period += dash;
  }
  if (dashCount % 2 == 1) {
    period *= 2;  // an odd list repeats with on and off swapped
  }
  // Everything in user space, where Cairo measures dashes, cut to the area around the surface
  // widened by the farthest a cap or join reaches from the line.
  const AffineTransform ctm = transform();
  const std::optional<AffineTransform> toUser = ctm.inverted();
  if (!toUser) {
    farPaths_.clear();
    return false;  // not met: setTransform refuses a transformation without inverse
  }
  const double halfWidth = cairo_get_line_width(cr) / 2;
  const double reach =
      halfWidth * (cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER ? std::max(1.0, cairo_get_miter_limit(cr)) : 1.0) +
      1.0;
  const Rect deviceBox = nearDeviceBox(reach);
  std::vector<Polyline> lines;
  if (dashCount == 0) {
    lines = cairoPolylines(cr);
    // On a vector target, a stroke whose half width reaches past the area the pieces are cut to
    // is written as the area they cover, a band and a join of some ten lines for each line (see
    // fillWideStrokeCover): past kWideFarLines lines, its far curves are taken coarser, their
    // lines growing with the inverse square root of the flatness (200 curves with far handles
    // near a page came as 300,000 lines, which took seconds as a PDF and half a minute in a
    // checked build). The lines are counted first, not made: a flattening that is then thrown
    // away for the coarser one cost a checked build seconds in allocations alone.
    const Rect userBox = toUser->apply(deviceBox);
    const bool wide = !raster_ && halfWidth > 2.0 * std::hypot(userBox.width(), userBox.height());
    double coarser = 1.0;
    if (wide) {
      double flatLines = 0.0;
      for (const KeptPath& kept : farPaths_) {
        flatLines += farPathLines(kept, deviceBox);
      }
      if (flatLines > kWideFarLines) {
        coarser = flatLines / kWideFarLines;
      }
    }
    for (const KeptPath& kept : farPaths_) {
      if (coarser == 1.0) {
        for (Polyline& line : polylinesOf(farPathFlattened(kept, deviceBox).transformed(*toUser))) {
          lines.push_back(std::move(line));
        }
        continue;
      }
      const Path flat = flattenedNear(kept.path.transformed(kept.ctm), deviceBox, kFarFlatness * coarser * coarser);
      farLinesFlattened_ += static_cast<double>(flat.elementCount());
      for (Polyline& line : polylinesOf(flat.transformed(*toUser))) {
        lines.push_back(std::move(line));
      }
    }
  } else {
    // The dashes are laid out along the whole length: the current path, the kept curved paths
    // (not yet added) and the far ones, each in the current user space.
    const Path current = pathOf(cairo_copy_path(cr));
    std::vector<Path> mapped;
    mapped.reserve(curvedPaths_.size() + farPaths_.size());
    std::vector<const Path*> paths = {&current};
    for (const std::vector<KeptPath>* kept : {&curvedPaths_, &farPaths_}) {
      for (const KeptPath& path : *kept) {
        if (path.ctm == ctm) {
          paths.push_back(&path.path);
        } else {
          mapped.push_back(path.path.transformed(AffineTransform::concat(path.ctm, *toUser)));
          paths.push_back(&mapped.back());
        }
      }
    }
    if (farPaths_.empty()) {
      // A stroke whose half width reaches past the clip from every point of the path is laid
      // out here too on a vector target, which would work through its caps and joins at that
      // width (see strokeWithinClip).
      std::optional<Rect> extent;
      for (const Path* path : paths) {
        if (const std::optional<Rect> box = path->controlPointBounds()) {
          extent = extent ? extent->united(*box) : *box;
        }
      }
      const double diagonal = extent ? diagonalWithClip(*extent) : 0.0;
      const bool wide = !raster_ && std::isfinite(diagonal) && diagonal > 0.0 && halfWidth > 2.0 * diagonal;
      const WholeStroke whole = wholeStrokeOf(paths, ctm, cairo_get_tolerance(cr));
      if (!wide && !(whole.length / period > kMaxLaidOutDashes) && whole.lines <= kMostWholeDashedLines) {
        return false;
      }
    }
    DashedLines flat(ctm, deviceBox, kFarFlatness);
    for (const Path* path : paths) {
      flat.add(*path);
    }
    lines = std::move(flat.lines);
    dashedLinesMeasured_ += flat.linesMade;
    curvedPaths_.clear();
  }
  farPaths_.clear();
  const Rect box = toUser->apply(deviceBox);

  // The runs: the visible stretches of each subpath, each stroked from `start` into the pattern.
  struct Run {
    std::vector<Point> points;
    double start = 0.0;
    bool closed = false;
  };
  std::vector<Run> runs;
  Run run;
  const auto endRun = [&runs, &run](bool closed) {
    if (!run.points.empty()) {
      run.closed = closed;
      runs.push_back(std::move(run));
      run = Run();
    }
  };
  for (const Polyline& line : lines) {
    std::vector<Point> points = line.points;
    if (line.closed) {
      points.push_back(points.front());
    }
    if (points.size() < 2) {
      continue;  // a lone move draws nothing
    }
    bool wholeRun = true;  // the subpath so far is one run from its start
    double along = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) {
      const Point a = points[i - 1];
      const Point b = points[i];
      const double segment = i - 1 < line.lengths.size() ? line.lengths[i - 1] : distance(a, b);
      double t0 = 0.0;
      double t1 = 0.0;
      if (!clipSegment(a, b, box, t0, t1)) {
        endRun(false);
        wholeRun = false;
      } else {
        if (t0 > 0.0 || run.points.empty()) {
          endRun(false);
          wholeRun = wholeRun && t0 == 0.0 && i == 1;
          run.points.push_back(a + (b - a) * t0);
          run.start = along + segment * t0;
        }
        run.points.push_back(a + (b - a) * t1);
        if (t1 < 1.0) {
          endRun(false);
          wholeRun = false;
        }
      }
      along += segment;
    }
    if (line.closed && wholeRun && !run.points.empty()) {
      run.points.pop_back();  // the close draws the last edge with its join
      endRun(true);
    }
    endRun(false);
  }

  cairo_save(cr);
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;
  const cairo_operator_t blending = cairo_get_operator(cr);
  const bool solid = cairo_pattern_get_rgba(cairo_get_source(cr), &red, &green, &blue, &alpha) == CAIRO_STATUS_SUCCESS;
  // Dashes finer than kFinestDashPeriod on a bitmap show as their average (a thumbnail of a
  // dense pattern would otherwise cost Cairo a polygon for each of hundreds of thousands of
  // dashes a few hundredths of a pixel long): a solid line whose colour is scaled by the share of
  // its length the dashes and their caps cover.
  const double stretch = std::sqrt(0.5 * (ctm.a * ctm.a + ctm.b * ctm.b + ctm.c * ctm.c + ctm.d * ctm.d) +
                                   0.5 * std::hypot(ctm.a * ctm.a + ctm.c * ctm.c - ctm.b * ctm.b - ctm.d * ctm.d,
                                                    2.0 * (ctm.a * ctm.b + ctm.c * ctm.d)));
  // A vector target lays out every dash it is handed, and strokes each with its caps and joins,
  // when its page ends (the visible pieces of 2,000 far curves hold 400,000 dashes, which took
  // seconds and hundreds of megabytes in a checked build): beyond kMaxLaidOutDashes of them,
  // they show as their average too, on a bitmap as well (Cairo's dasher takes each in turn),
  // on a page as the line narrowed to the share of it they cover. Of fewer, a stroke whose half width reaches past the clip
  // from every point of the runs is handed over as its dashes, each a line of its own, for
  // strokeWithinClip to write as the area they cover (of which the dashes that cover nothing
  // of the clip give nothing).
  double runLength = 0.0;
  double runMinX = std::numeric_limits<double>::infinity();
  double runMinY = runMinX;
  double runMaxX = -runMinX;
  double runMaxY = -runMinX;
  for (const Run& piece : runs) {
    for (std::size_t i = 0; i < piece.points.size(); ++i) {
      const Point p = piece.points[i];
      runMinX = std::min(runMinX, p.x);
      runMinY = std::min(runMinY, p.y);
      runMaxX = std::max(runMaxX, p.x);
      runMaxY = std::max(runMaxY, p.y);
      if (i > 0 || piece.closed) {
        runLength += distance(piece.points[i > 0 ? i - 1 : piece.points.size() - 1], p);
      }
    }
  }
  const double diagonal = runs.empty() ? 0.0 : diagonalWithClip(Rect(runMinX, runMinY, runMaxX - runMinX, runMaxY - runMinY));
  const bool wide = !raster_ && dashCount > 0 && std::isfinite(diagonal) && diagonal > 0.0 && halfWidth > 2.0 * diagonal;
  const bool manyDashes = dashCount > 0 && !(runLength / period <= kMaxLaidOutDashes);
  const bool averaged = dashCount > 0 && ((raster_ && solid && period * stretch < kFinestDashPeriod) || manyDashes);
  const double strokeAlpha = style_.stroke[3];
  if (averaged) {
    ++dashAverages_;
    // User areas: the runs' line, and the box they lie in widened by its half width.
    const double share =
        dashCoverage(dashShare(dashes, period, capLength(cairo_get_line_cap(cr), halfWidth)), runLength * 2.0 * halfWidth,
                     (runMaxX - runMinX + 2.0 * halfWidth) * (runMaxY - runMinY + 2.0 * halfWidth));
    if (raster_ && solid) {
      alpha *= share;
      cairo_set_source_rgba(cr, red, green, blue, alpha);
      style_.stroke[3] *= share;  // as a swept stroke paints it (see strokeSwept)
    } else {
      // Narrowed rather than faded: a page takes any source so, and a PostScript page has no
      // translucency (it would draw a faded stroke as pictures of the parts it covers).
      cairo_set_line_width(cr, 2.0 * halfWidth * share);
    }
  }
  const auto addRun = [cr](const Run& piece) {
    cairo_move_to(cr, piece.points.front().x, piece.points.front().y);
    for (std::size_t i = 1; i < piece.points.size(); ++i) {
      cairo_line_to(cr, piece.points[i].x, piece.points[i].y);
    }
    if (piece.closed) {
      cairo_close_path(cr);
    }
  };
  if (dashCount == 0 || averaged) {
    // One stroke of every run, which blends once where they overlap, priced as any other (tens
    // of thousands of far curves leave as many runs crossing the picture). On a vector target,
    // a stroke far wider than the clip is narrowed or written as the area it covers as any other
    // is: its page would work through every round join at the full width when it ends (a zigzag
    // of 2,000 corners 1e12 wide, scaled far off the page, took 43 seconds and 5.4 GB as a PDF).
    // A bitmap takes the runs at the width they have, as it always did.
    cairo_new_path(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    double lines = 0.0;
    for (const Run& piece : runs) {
      addRun(piece);
      lines += static_cast<double>(piece.points.size());
    }
    raster_ ? strokePriced(lines) : strokeWithinClip(lines);
    style_.stroke[3] = strokeAlpha;
    cairo_restore(cr);  // the source, width and dashes as they were
    return true;
  }
  if (wide) {
    // Odd lists repeat with on and off swapped.
    std::vector<double> pattern = dashes;
    if (dashCount % 2 == 1) {
      pattern.insert(pattern.end(), dashes.begin(), dashes.end());
    }
    cairo_new_path(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    double lines = 0.0;
    for (const Run& piece : runs) {
      double offset = std::fmod(dashOffset + piece.start, period);
      offset = !std::isfinite(offset) ? 0.0 : offset < 0 ? offset + period : offset;
      for (const Polyline& dash : dashesAlong(piece.points, piece.closed, pattern, offset)) {
        addRun({dash.points, 0.0, dash.closed});
        lines += static_cast<double>(dash.points.size());
      }
    }
    strokeWithinClip(lines);
    cairo_restore(cr);  // the source and dashes as they were
    return true;
  }
  // Each run from its own place in the pattern. Runs that overlap must blend once, as one stroke
  // does: with several, they are drawn opaque into a group that is then painted with the
  // stroke's alpha. An opaque colour drawn over what is there blends the same either way,
  // without the group.
  const bool grouped = runs.size() > 1 && !(solid && alpha >= 1.0 && blending == CAIRO_OPERATOR_OVER);
  if (grouped) {
    cairo_push_group(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (solid) {
      cairo_set_source_rgba(cr, red, green, blue, 1.0);
    } else {
      alpha = 1.0;
    }
  }
  for (const Run& piece : runs) {
    cairo_new_path(cr);
    // A length beyond what a double holds (points near its largest) starts the pattern afresh.
    double offset = std::fmod(dashOffset + piece.start, period);
    offset = !std::isfinite(offset) ? 0.0 : offset < 0 ? offset + period : offset;
    cairo_set_dash(cr, dashes.data(), dashCount, offset);
    addRun(piece);
    cairo_stroke(cr);
  }
  if (grouped) {
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, blending);
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_restore(cr);  // the source, operator and dashes as they were
  cairo_new_path(cr);
  return true;
}

void DrawingContext::pathConsumed()
{
  mostPathElements_ = std::max(mostPathElements_, pathElements_);
  pathElements_ = 0;
}

bool DrawingContext::mayBeDense(double elements, double cutLines) const
{
  // A path of many elements may be dense at any size: 40,000 arcs retracing one circle a few
  // pixels wide keep tens of thousands of lines crossing each of its rows.
  return denseFillsChecked_ && (elements > kDenseCheckLines || cutLines > kDenseCheckLines);
}

bool DrawingContext::denseRows(double rows, const Rect& box)
{
  return rows > kDenseEdgesPerRow * std::max(box.height(), 1.0);
}

bool DrawingContext::isDenseFill()
{
  // The heights of the lines in pixels, summed: what the scan conversion steps through.
  double rows = 0.0;
  const Rect box = nearDeviceBox(0.0);
  const bool read = walkFlattened([](Point) {}, [&](Point from, Point to) { rows += std::abs(to.y - from.y); });
  return read && denseRows(rows, box);
}

std::optional<FillSweep> DrawingContext::denseFillSweep(FillRule rule, bool* dense, const cairo_path_t* read)
{
  const Rect box = nearDeviceBox(0.0);
  const double left = std::floor(box.minX());
  const double top = std::floor(box.minY());
  // A clip's box is within the surface, which Cairo keeps within 32,767 pixels a side.
  const double width = std::clamp(std::ceil(box.maxX()) - left, 0.0, 32767.0);
  const double height = std::clamp(std::ceil(box.maxY()) - top, 0.0, 32767.0);
  // The budget counts the rows of the whole picture, also those of a far path cut away.
  std::optional<FillSweep> sweep(std::in_place, static_cast<int>(left), static_cast<int>(top),
                                 static_cast<int>(width), static_cast<int>(height), rule == FillRule::EvenOdd,
                                 FillSweep::kFullSampleRowsCrossed, FillSweep::Rows{0.0, pictureHeight_});
  // A path that retraces itself is swept as the lines it covers, each of the weight of its passes.
  sweep->mergeRepeats();
  // The heights of the lines in pixels, summed (what Cairo's scan conversion would step
  // through), as the lines go to the sweep, every subpath closed. A curve met again (the same
  // four points) is flattened once, its lines handed on with the weight of its passes: 40,000
  // arcs retracing a circle flatten a few quarters.
  cairo_t* cr = cairo();
  std::unique_ptr<cairo_path_t, PathDeleter> copied;
  const cairo_path_t* path = read;
  if (path == nullptr) {
    cairo_matrix_t matrix;
    copied.reset(copyPathInSurfaceSpace(cr, matrix));
    if (!copied) {
      return std::nullopt;
    }
    cairo_set_matrix(cr, &matrix);
    path = copied.get();
  }
  const double tolerance = cairo_get_tolerance(cr);
  double rows = 0.0;
  ++flatteningWalks_;
  const auto flatten = [&](const std::array<Point, 4>& q, long long weight) {
    Point from = q[0];
    farcurve::evenSteps(q, curveLines(q, tolerance), [&](Point to) {
      linesWalked_ += 1;
      rows += std::abs(to.y - from.y) * static_cast<double>(weight);
      sweep->addLine(from, to, weight);
      from = to;
    });
  };
  using CurveKey = std::array<std::uint64_t, 8>;
  struct CurveHash {
    std::size_t operator()(const CurveKey& key) const
    {
      std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
      for (const std::uint64_t word : key) {
        hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
        hash ^= hash >> 32;
      }
      return static_cast<std::size_t>(hash);
    }
  };
  struct Met {
    std::array<Point, 4> q;
    long long times;
  };
  std::unordered_map<CurveKey, std::size_t, CurveHash> seen;
  std::vector<Met> curves;
  std::size_t asked = 0;
  bool merging = true;
  constexpr std::size_t kMostCurvesMet = std::size_t{1} << 16;
  Point start;
  Point last;
  const auto lineTo = [&](Point to) {
    rows += std::abs(to.y - last.y);
    sweep->addLine(last, to);
    last = to;
  };
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* data = &path->data[i];
    switch (data->header.type) {
    case CAIRO_PATH_MOVE_TO:
      lineTo(start);
      start = last = Point(data[1].point.x, data[1].point.y);
      break;
    case CAIRO_PATH_LINE_TO:
      lineTo(Point(data[1].point.x, data[1].point.y));
      break;
    case CAIRO_PATH_CURVE_TO: {
      const std::array<Point, 4> q = {last, Point(data[1].point.x, data[1].point.y),
                                      Point(data[2].point.x, data[2].point.y), Point(data[3].point.x, data[3].point.y)};
      last = q[3];
      ++asked;
      // A path that repeats too few of its curves is not worth the table.
      if (merging && asked >= 4096 && std::has_single_bit(asked) && curves.size() * 2 > asked) {
        merging = false;
      }
      if (merging) {
        CurveKey key;
        for (int k = 0; k < 4; ++k) {
          key[2 * k] = std::bit_cast<std::uint64_t>(q[k].x);
          key[2 * k + 1] = std::bit_cast<std::uint64_t>(q[k].y);
        }
        if (const auto found = seen.find(key); found != seen.end()) {
          ++curves[found->second].times;
          break;
        }
        if (curves.size() < kMostCurvesMet) {
          seen.emplace(key, curves.size());
          curves.push_back({q, 1});
          break;
        }
      }
      flatten(q, 1);
      break;
    }
    case CAIRO_PATH_CLOSE_PATH:
      lineTo(start);
      break;
    }
  }
  lineTo(start);
  copied.reset();
  for (const Met& met : curves) {
    flatten(met.q, met.times);
  }
  sweep->addPictureSampleRows(farRowsCutAway_ * FillSweep::kSamples);
  const bool isDense = denseRows(rows, box);
  if (dense != nullptr) {
    *dense = isDense;
    return sweep;
  }
  if (!isDense) {
    return std::nullopt;
  }
  return sweep;
}

double DrawingContext::curvedPathsTolerance(double tolerance) const
{
  if (!raster_ || curvedPaths_.empty() || !(tolerance > 0.0) || tolerance >= kCoarsestTolerance) {
    return tolerance;
  }
  double lines = 0.0;
  for (const KeptPath& kept : curvedPaths_) {
    lines += curveLinesOf(kept.path, kept.ctm, tolerance);
  }
  if (!(lines > flattenedCurveLines_)) {
    return tolerance;
  }
  // A curve flattens into lines that go as one over the square root of the tolerance.
  const double over = lines / flattenedCurveLines_;
  return std::min(tolerance * over * over, kCoarsestTolerance);
}

void DrawingContext::fill(FillRule rule)
{
  const double elements = static_cast<double>(pathElements_);
  pathConsumed();
  const double linesBefore = curvedPathLines_;
  cairo_t* cr = cairo();
  std::optional<Rect> reached;
  bool pixelsOnPage = false;
  if (style_.softClip) {
    reached = pendingDeviceBox(0.0);
    setSource(style_.fill);
    pixelsOnPage = cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS && turnedIntoPixelsOnPage();
  }
  throughSoftClip(reached, pixelsOnPage, [&] {
    // Put back on every way out: the cut, the sweep and Cairo's fill all flatten at it.
    const double tolerance = cairo_get_tolerance(cr);
    cairo_set_tolerance(cr, curvedPathsTolerance(tolerance));
    fillFlattened(rule, elements, linesBefore);
    cairo_set_tolerance(cr, tolerance);
  });
}

void DrawingContext::fillFlattened(FillRule rule, double elements, double linesBefore)
{
  appendCurvedPaths(0.0);
  const double farLines = appendFarPathsCut();
  cairo_t* cr = cairo();
  const cairo_antialias_t antialias = cairo_get_antialias(cr);
  cairo_set_fill_rule(cr, cairoFillRule(rule));
  setSource(style_.fill);
  if (mayBeDense(elements, curvedPathLines_ - linesBefore + farLines)) {
    if (raster_) {
      if (std::optional<FillSweep> sweep = denseFillSweep(rule)) {
        ++denseFills_;
        paintSwept(*sweep, style_.fill);
        cairo_new_path(cr);
        check("fill");
        return;
      }
    } else if (isDenseFill()) {
      ++denseFills_;
      if (cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS) {
        ++densePageFillPictures_;
        fillSweptOnPage(rule, !turnedIntoPixelsOnPage());
        cairo_new_path(cr);
        check("fill");
        return;
      }
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
    }
  }
  if (!raster_ && cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS && turnedIntoPixelsOnPage()) {
    fillTurnedIntoPixelsOnPage();
  }
  cairo_fill(cr);
  cairo_set_antialias(cr, antialias);
  check("fill");
}

bool DrawingContext::clippedToBoxes() const
{
  cairo_rectangle_list_t* boxes = cairo_copy_clip_rectangle_list(context_.get());
  const bool representable = boxes->status == CAIRO_STATUS_SUCCESS;
  cairo_rectangle_list_destroy(boxes);
  return representable;
}

void DrawingContext::fillTurnedIntoPixelsOnPage()
{
  // The box of the path's points (its curves' handles included: Cairo keeps it without
  // flattening anything), within the clip's.
  cairo_t* cr = cairo();
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  const Rect box = fromCairo(matrix).apply(pathExtentsOf(cr));
  if (!box.isFinite()) {
    return;
  }
  if (const std::optional<Rect> shown = box.intersection(nearDeviceBox(0.0))) {
    pagePixelsPainted(*shown);
  }
}

bool DrawingContext::opaqueColourOver()
{
  cairo_t* cr = cairo();
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;
  const bool solid = cairo_pattern_get_rgba(cairo_get_source(cr), &red, &green, &blue, &alpha) == CAIRO_STATUS_SUCCESS;
  return solid && alpha >= 1.0 && cairo_get_operator(cr) == CAIRO_OPERATOR_OVER;
}

bool DrawingContext::turnedIntoPixelsOnPage()
{
  // A group or mask is composited when it ends, perhaps translucent: the page may turn all it
  // holds into pixels then. A group that only saved the state composites nothing.
  const bool composited = std::any_of(frames_.begin(), frames_.end(), [](const Frame& frame) {
    return frame.live && frame.kind != FrameKind::Save && frame.composites;
  });
  return !opaqueColourOver() || composited;
}


void DrawingContext::fillSweptOnPage(FillRule rule, bool stencil)
{
  cairo_t* cr = cairo();
  // Pixels a point, the page's unit: those of the picture the page makes where it turns into
  // pixels, unless the picture would be too large.
  double xResolution = 0.0;
  double yResolution = 0.0;
  cairo_surface_get_fallback_resolution(surface_, &xResolution, &yResolution);
  const std::optional<PagePicture> picture =
      pagePictureOf(nearDeviceBox(0.0), std::max(std::min(xResolution, yResolution), 1.0) / 72.0,
                    kMostPagePicturePixels);
  if (!picture) {
    return;
  }
  const int width = picture->width;
  const int height = picture->height;
  const AffineTransform toPicture = picture->toPicture();

  // The path in the page's units, read once.
  cairo_matrix_t matrix;
  cairo_path_t* path = copyPathInSurfaceSpace(cr, matrix);
  if (path == nullptr) {
    return;
  }
  // Walks the lines of the path in the picture's pixels, every subpath closed, its curves
  // flattened there within Cairo's tolerance, leaving out the pieces of curve wholly above row
  // `top` or below row `bottom`.
  const double tolerance = cairo_get_tolerance(cr);
  const auto walk = [&](double top, double bottom, auto&& line) {
    Point start;
    Point at;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
      const cairo_path_data_t* data = &path->data[i];
      switch (data->header.type) {
      case CAIRO_PATH_MOVE_TO:
        line(at, start);
        start = at = toPicture.apply(Point(data[1].point.x, data[1].point.y));
        break;
      case CAIRO_PATH_LINE_TO: {
        const Point to = toPicture.apply(Point(data[1].point.x, data[1].point.y));
        line(at, to);
        at = to;
        break;
      }
      case CAIRO_PATH_CURVE_TO: {
        const std::array<Point, 4> q = {at, toPicture.apply(Point(data[1].point.x, data[1].point.y)),
                                        toPicture.apply(Point(data[2].point.x, data[2].point.y)),
                                        toPicture.apply(Point(data[3].point.x, data[3].point.y))};
        flattenCubicWithinRows(q, top, bottom, tolerance, line);
        at = q[3];
        break;
      }
      case CAIRO_PATH_CLOSE_PATH:
        line(at, start);
        at = start;
        break;
      }
    }
    line(at, start);
  };
  // The lines crossing each band of rows, as changes from band to band: the slabs are planned by
  // them, each holding at most the budget of lines (a line is counted in every band it crosses).
  constexpr int kRows = FillSweep::kBandRows;
  const int bands = (height + kRows - 1) / kRows;
  std::vector<std::int64_t> crossing(static_cast<std::size_t>(bands) + 1, 0);
  double rowsCrossed = 0.0;  // pixel rows, summed over the lines
  walk(0.0, height, [&](Point from, Point to) {
    const double y0 = std::min(from.y, to.y);
    const double y1 = std::max(from.y, to.y);
    if (!(y0 < y1) || y1 <= 0.0 || y0 >= height) {
      return;
    }
    rowsCrossed += std::min(y1, static_cast<double>(height)) - std::max(y0, 0.0);
    ++crossing[static_cast<std::size_t>(std::clamp(std::floor(y0 / kRows), 0.0, bands - 1.0))];
    --crossing[static_cast<std::size_t>(std::clamp(std::floor(y1 / kRows), 0.0, bands - 1.0)) + 1];
  });
  for (int band = 1; band < bands; ++band) {
    crossing[static_cast<std::size_t>(band)] += crossing[static_cast<std::size_t>(band) - 1];
  }

  // Each band of coverage, copied, is a mask of the fill's source placed over its pixels: the page
  // keeps it until it is written.
  const auto paint = [&](const std::uint8_t* levels, int stride, int x, int y, int bandWidth, int rows) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, bandWidth, rows);
    if (cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(mask);
      unsigned char* data = cairo_image_surface_get_data(mask);
      const int maskStride = cairo_image_surface_get_stride(mask);
      for (int row = 0; row < rows; ++row) {
        unsigned char* to = data + static_cast<std::ptrdiff_t>(row) * maskStride;
        const std::uint8_t* from = levels + static_cast<std::ptrdiff_t>(row) * stride;
        if (stencil) {
          for (int x = 0; x < bandWidth; ++x) {
            to[x] = from[x] >= 128 ? 255 : 0;
          }
        } else {
          std::memcpy(to, from, static_cast<std::size_t>(bandWidth));
        }
      }
      cairo_surface_mark_dirty(mask);
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
      const cairo_matrix_t placed = picture->placed(x, y);
      cairo_pattern_set_matrix(pattern, &placed);
      cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
      cairo_mask(cr, pattern);
      cairo_pattern_destroy(pattern);
      if (!stencil) {
        pagePixelsPainted(picture->onPage(x, y, bandWidth, rows));
      }
    }
    cairo_surface_destroy(mask);
  };
  // The slabs: from the first band on, the bands whose crossings sum to the budget (at least one
  // band each), those no line crosses left out (the winding there is the same throughout, which
  // closed lines make 0).
  struct Slab {
    int top;
    int rows;
  };
  std::vector<Slab> slabs;
  for (int first = 0; first < bands;) {
    std::int64_t lines = crossing[static_cast<std::size_t>(first)];
    int end = first + 1;
    while (end < bands && lines + crossing[static_cast<std::size_t>(end)] <=
                              static_cast<std::int64_t>(pagePictureSlabLines_)) {
      lines += crossing[static_cast<std::size_t>(end)];
      ++end;
    }
    if (lines > 0) {
      slabs.push_back({first * kRows, std::min(end * kRows, height) - first * kRows});
    }
    first = end;
  }
  // One sweep for every slab. Its bands dense in crossing lines are sampled more thinly when the
  // whole fill's lines cross more rows of samples than a sweep of it takes in full (as one sweep
  // of the whole would), and never otherwise.
  const bool manyRows = rowsCrossed * FillSweep::kSamples > FillSweep::kFullSampleRowsCrossed;
  FillSweep sweep(0, 0, width, 0, rule == FillRule::EvenOdd,
                  manyRows ? 0.0 : std::numeric_limits<double>::infinity(),
                  FillSweep::Rows{0.0, static_cast<double>(height)});
  for (const Slab& slab : slabs) {
    sweep.restart(slab.top, slab.rows);
    walk(slab.top, slab.top + slab.rows, [&sweep](Point from, Point to) { sweep.addLine(from, to); });
    mostPagePictureLinesHeld_ = std::max(mostPagePictureLinesHeld_, sweep.linesHeld());
    // A drawing no longer wanted stops between bands.
    if (!sweep.sweep(paint, [] { return cancellationRequested(); })) {
      break;
    }
  }
  cairo_path_destroy(path);
  cairo_set_matrix(cr, &matrix);
}

void DrawingContext::pagePixelsPainted(const Rect& box)
{
  // Bands of one picture come one below the other, as wide as each other: one box for them.
  if (!pagePixelBoxes_.empty()) {
    Rect& last = pagePixelBoxes_.back();
    if (last.minX() == box.minX() && last.maxX() == box.maxX() && std::abs(last.maxY() - box.minY()) < 1e-6) {
      last = last.united(box);
      return;
    }
  }
  pagePixelBoxes_.push_back(box);
}

void DrawingContext::paintSwept(FillSweep& sweep, const double color[4])
{
  const std::size_t held = sweep.bytesHeld();
  // A drawing no longer wanted stops between bands (Cairo's own fill could not).
  sweep.sweep(
      [this, color](const std::uint8_t* levels, int stride, int x, int y, int bandWidth, int rows) {
        maskWithCoverage(color, levels, bandWidth, rows, stride, x, y);
      },
      [] { return cancellationRequested(); });
  sweptSampleRows_ += sweep.sampleRowsStepped();
  sweptLinesReleased(held);
}

void DrawingContext::sweptLinesReleased(std::size_t held)
{
  // The sweep's blocks of lines were freed among the heap's blocks (on a drawing thread, in a
  // heap of its own), where their pages stay resident, and the next drawing's large buffers
  // would be taken beside them.
  if (held >= kReleasedSweepBytes) {
    releaseFreedHeap();
  }
}

int DrawingContext::coverageStride(int width)
{
  return cairo_format_stride_for_width(CAIRO_FORMAT_A8, std::max(width, 1));
}

void DrawingContext::fillCoverage(const std::uint8_t* levels, int width, int height, int stride, int x, int y)
{
  throughSoftClip(Rect(x, y, width, height), true,
                  [&] { maskWithCoverage(style_.fill, levels, width, height, stride, x, y); });
}

void DrawingContext::strokeCoverage(const std::uint8_t* levels, int width, int height, int stride, int x, int y)
{
  throughSoftClip(Rect(x, y, width, height), true,
                  [&] { maskWithCoverage(style_.stroke, levels, width, height, stride, x, y); });
}

void DrawingContext::maskWithCoverage(const double color[4], const std::uint8_t* levels, int width, int height,
                                      int stride, int x, int y)
{
  if (levels == nullptr || width <= 0 || height <= 0 || stride < coverageStride(width)) {
    return;
  }
  // Cairo reads the levels in place; the surface goes before they do.
  cairo_surface_t* mask = cairo_image_surface_create_for_data(const_cast<unsigned char*>(levels), CAIRO_FORMAT_A8,
                                                              width, height, stride);
  cairo_t* cr = cairo();
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  setSource(color);
  cairo_mask_surface(cr, mask, x, y);
  cairo_set_matrix(cr, &matrix);
  cairo_surface_destroy(mask);
  check("fill");
}

void DrawingContext::stroke()
{
  const double elements = static_cast<double>(pathElements_);
  pathConsumed();
  setSource(style_.stroke);
  const double linesBefore = curvedPathLines_;
  std::optional<Rect> reached;
  if (style_.softClip) {
    // Half the width out, as far again at a square cap's corner or a miter's tip.
    const double width = cairo_get_line_width(cairo());
    const double tip = lineJoin() == LineJoin::Miter ? std::max(miterLimit(), std::sqrt(2.0)) : std::sqrt(2.0);
    reached = pendingDeviceBox(0.5 * width * tip);
  }
  // On a page, a stroke over what the page turns into pixels is drawn as a picture (see
  // strokePictureOnPage).
  const bool pixelsOnPage =
      style_.softClip && cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS &&
      (turnedIntoPixelsOnPage() || !reached ||
       std::any_of(pagePixelBoxes_.begin(), pagePixelBoxes_.end(),
                   [&reached](const Rect& pixels) { return pixels.intersects(*reached); }));
  throughSoftClip(reached, pixelsOnPage, [&] {
    if (dashed()) {
      if (const std::optional<double> share = manyShownDashesCoverage()) {
        strokeDashAverage(*share, elements, linesBefore);
      } else if (!strokeNearPieces()) {
        appendCurvedPaths(-1.0);  // Cairo lays out the dashes along the curves as they are
        strokePriced(elements + curvedPathLines_ - linesBefore);
      }
    } else {
      strokeUndashed(elements, linesBefore);
    }
  });
  check("stroke");
}

void DrawingContext::strokeUndashed(double elements, double linesBefore)
{
  if (raster_ && wideStrokeCoverWork_ > 0.0 && fillWideStrokeOnBitmap()) {
    return;
  }
  cairo_t* cr = cairo();
  const cairo_line_cap_t cap = cairo_get_line_cap(cr);
  const double once = leaveOutRepeatedStrokePieces(elements);  // may draw square caps as lines
  // The farthest a join or cap reaches from the line, in user units.
  const double halfWidth = lineWidth() / 2;
  const double miter = lineJoin() == LineJoin::Miter ? miterLimit() : 1.0;
  // The cut, the pricing walk and Cairo's stroke all flatten at it.
  const double tolerance = cairo_get_tolerance(cr);
  cairo_set_tolerance(cr, curvedPathsTolerance(tolerance));
  appendCurvedPaths(halfWidth * std::max(miter, lineCap() == LineCap::Square ? std::sqrt(2.0) : 1.0));
  if (!strokeNearPieces()) {
    strokeWithinClip(once + curvedPathLines_ - linesBefore);
  }
  cairo_set_tolerance(cr, tolerance);
  cairo_set_line_cap(cr, cap);
}

std::optional<double> DrawingContext::manyShownDashesCoverage()
{
  cairo_t* cr = cairo();
  const int dashCount = cairo_get_dash_count(cr);
  if (dashCount == 0) {
    return std::nullopt;
  }
  std::vector<double> dashes(static_cast<std::size_t>(dashCount));
  double dashOffset = 0.0;
  cairo_get_dash(cr, dashes.data(), &dashOffset);
  const double period = dashPeriod(dashes);
  const AffineTransform ctm = transform();
  const std::optional<AffineTransform> toUser = ctm.inverted();
  if (!(period > 0.0) || !toUser) {
    return std::nullopt;
  }
  const double halfWidth = cairo_get_line_width(cr) / 2;
  const double reach =
      halfWidth * (cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER ? std::max(1.0, cairo_get_miter_limit(cr)) : 1.0) +
      1.0;
  const Rect box = nearDeviceBox(reach);
  // The length (user units) of the pieces lying wholly within the box, each curve by its chord,
  // which is no longer than the curve: a bound from below on the dashes Cairo would lay out there.
  double shown = 0.0;
  std::optional<Rect> shownBox;  // surface space
  const auto within = [&](const std::array<Point, 4>& d) {
    if (curveReach(d, box) != CurveReach::Within) {
      return false;
    }
    const auto [minX, maxX] = std::minmax({d[0].x, d[1].x, d[2].x, d[3].x});
    const auto [minY, maxY] = std::minmax({d[0].y, d[1].y, d[2].y, d[3].y});
    const Rect piece(minX, minY, maxX - minX, maxY - minY);
    shownBox = shownBox ? shownBox->united(piece) : piece;
    return true;
  };
  const auto add = [&](const Path& path, const AffineTransform& toDevice) {
    forEachPiece(
        path,
        [&](Point from, Point to) {
          if (within({toDevice.apply(from), toDevice.apply(from), toDevice.apply(to), toDevice.apply(to)})) {
            shown += distance(from, to);
          }
        },
        [&](const std::array<Point, 4>& q) {
          if (within({toDevice.apply(q[0]), toDevice.apply(q[1]), toDevice.apply(q[2]), toDevice.apply(q[3])})) {
            shown += distance(q[0], q[3]);
          }
        });
  };
  add(pathOf(cairo_copy_path(cr)), ctm);
  for (const std::vector<KeptPath>* kept : {&curvedPaths_, &farPaths_}) {
    for (const KeptPath& path : *kept) {
      // Measured in the current user space, where the dashes are laid out.
      const AffineTransform toCurrent = AffineTransform::concat(path.ctm, *toUser);
      add(path.path.transformed(toCurrent), ctm);
    }
  }
  if (!(shown / period > kMaxLaidOutDashes) || !shownBox) {
    return std::nullopt;
  }
  const double share = dashShare(dashes, period, capLength(cairo_get_line_cap(cr), halfWidth));
  // Surface areas: the line's, and the box it lies in widened by its half width.
  const double scale = std::abs(ctm.determinant());
  const double widen = halfWidth * std::sqrt(scale);
  return dashCoverage(share, shown * 2.0 * halfWidth * scale,
                      (shownBox->width() + 2.0 * widen) * (shownBox->height() + 2.0 * widen));
}

void DrawingContext::strokeDashAverage(double share, double elements, double linesBefore)
{
  cairo_t* cr = cairo();
  ++dashAverages_;
  cairo_save(cr);
  cairo_set_dash(cr, nullptr, 0, 0.0);
  const double strokeAlpha = style_.stroke[3];
  if (raster_) {
    // One stroke of the whole path blends once where it retraces itself, as its dashes did.
    style_.stroke[3] *= share;
    setSource(style_.stroke);
  } else {
    cairo_set_line_width(cr, cairo_get_line_width(cr) * share);
  }
  strokeUndashed(elements, linesBefore);
  style_.stroke[3] = strokeAlpha;
  cairo_restore(cr);  // the width, source and dashes as they were
}

namespace {

// Where each open subpath of `path` ends, and the way out of it there (a unit vector, in the
// space `toCurrent` maps to): its two ends, as a square cap lies beyond them. Nullopt when a
// subpath has no length or no way out can be told (a square cap draws a square there).
std::optional<std::vector<std::pair<Point, Point>>> openEnds(const Path& path, const AffineTransform& toCurrent)
{
  std::vector<std::pair<Point, Point>> ends;
  std::vector<Point> points;  // of the subpath being read, in the current space
  bool good = true;
  const auto way = [](Point from, Point to) -> std::optional<Point> {
    const Point d = to - from;
    const double length = std::hypot(d.x, d.y);
    if (!(length > 0.0) || !std::isfinite(length)) {
      return std::nullopt;
    }
    return Point(d.x / length, d.y / length);
  };
  const auto endSubpath = [&](bool closed) {
    if (closed || points.size() < 2) {
      points.clear();
      return;
    }
    // The first point that differs from an end gives the way out of it.
    std::optional<Point> out;
    for (std::size_t i = 1; i < points.size() && !out; ++i) {
      out = way(points[i], points.front());
    }
    std::optional<Point> in;
    for (std::size_t i = points.size() - 1; i-- > 0 && !in;) {
      in = way(points[i], points.back());
    }
    if (!out || !in) {
      good = false;
    } else {
      ends.emplace_back(points.front(), *out);
      ends.emplace_back(points.back(), *in);
    }
    points.clear();
  };
  Point start;  // of the subpath, where one after a close starts too
  for (const PathElementView element : path.elements()) {
    if (element.type == PathElementType::MoveTo) {
      endSubpath(false);
      start = toCurrent.apply(element.points[0]);
    } else if (element.type == PathElementType::CloseSubpath) {
      endSubpath(true);
      points.push_back(start);
      continue;
    } else if (points.empty()) {
      points.push_back(start);
    }
    for (int k = 0; k < element.pointCount(); ++k) {
      points.push_back(toCurrent.apply(element.points[k]));
    }
  }
  endSubpath(false);
  if (!good) {
    return std::nullopt;
  }
  return ends;
}

// `path` with a line beyond each of `ends` (current space) as long as a square cap reaches,
// mapped back by `fromCurrent`: stroked with butt caps, as the path stroked with square caps.
void addSquareCapLines(Path& path, const std::vector<std::pair<Point, Point>>& ends, double halfWidth,
                       const AffineTransform& fromCurrent)
{
  for (const auto& [at, out] : ends) {
    path.moveTo(fromCurrent.apply(at));
    path.lineTo(fromCurrent.apply(at + out * halfWidth));
  }
}

}  // namespace

double DrawingContext::leaveOutRepeatedStrokePieces(double elements)
{
  cairo_t* cr = cairo();
  const cairo_line_cap_t cap = cairo_get_line_cap(cr);
  const bool roundCaps = cap == CAIRO_LINE_CAP_ROUND && cairo_get_line_join(cr) == CAIRO_LINE_JOIN_ROUND;
  const bool squareCaps = cap == CAIRO_LINE_CAP_SQUARE;
  if (elements <= strokePricingLines_ || dashed() || !(cap == CAIRO_LINE_CAP_BUTT || roundCaps || squareCaps)) {
    return elements;
  }
  // Every path of the stroke in the current user space's terms: kept ones with their own.
  const AffineTransform ctm = transform();
  const std::optional<AffineTransform> toUser = ctm.inverted();
  if (!toUser) {
    return elements;
  }
  struct Part {
    Path* kept;  // nullptr: what Cairo holds
    Path path;
    AffineTransform toCurrent;
  };
  std::vector<Part> parts;
  for (std::vector<KeptPath>* kept : {&curvedPaths_, &farPaths_}) {
    for (KeptPath& path : *kept) {
      parts.push_back({&path.path, {}, AffineTransform::concat(path.ctm, *toUser)});
    }
  }
  parts.push_back({nullptr, pathOf(cairo_copy_path(cr)), AffineTransform()});
  // Square caps: the repeats are left out as for butt caps, and each open subpath's ends get the
  // line a square cap covers, for every part alike, once any part repeats itself.
  std::vector<std::vector<std::pair<Point, Point>>> ends;
  if (squareCaps) {
    for (const Part& part : parts) {
      const std::optional<std::vector<std::pair<Point, Point>>> found =
          openEnds(part.kept ? *part.kept : part.path, part.toCurrent);
      if (!found) {
        return elements;  // a dot or an end without a way out keeps Cairo's square caps
      }
      ends.push_back(*found);
    }
  }
  double leftOut = 0.0;
  bool reduced = false;
  std::vector<std::optional<Path>> onceOf;
  for (const Part& part : parts) {
    const Path& path = part.kept ? *part.kept : part.path;
    onceOf.push_back(path.elementCount() > 0 ? strokedWithoutRepeats(path, roundCaps, leftOut) : std::nullopt);
    reduced = reduced || onceOf.back().has_value();
  }
  if (!reduced) {
    return elements;
  }
  const double halfWidth = cairo_get_line_width(cr) / 2;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    Part& part = parts[i];
    Path& path = part.kept ? *part.kept : part.path;
    const double before = static_cast<double>(path.elementCount());
    if (onceOf[i]) {
      path = std::move(*onceOf[i]);
    }
    if (squareCaps) {
      const std::optional<AffineTransform> fromCurrent = part.toCurrent.inverted();
      if (fromCurrent) {
        addSquareCapLines(path, ends[i], halfWidth, *fromCurrent);
      }
    }
    elements += static_cast<double>(path.elementCount()) - before;
    if (!part.kept && (onceOf[i] || squareCaps)) {
      cairo_new_path(cr);
      appendPath(path);
    }
  }
  if (squareCaps) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);  // put back once the stroke is drawn
  }
  repeatedStrokePieces_ += leftOut;
  return std::max(elements, 0.0);
}

void DrawingContext::setStrokeBudgets(double priced, double batched, double rough, double runEdges,
                                      double runLinesPerRow, double longLinesPerRow, double sweptLinesPerRow)
{
  sweptStrokeLinesPerRow_ = sweptLinesPerRow;
  strokePricingLines_ = priced;
  batchedStrokeLinesPerRow_ = batched;
  roughStrokeWork_ = rough;
  strokeRunEdges_ = runEdges;
  strokeRunLinesPerRow_ = runLinesPerRow;
  longSubpathLinesPerRow_ = longLinesPerRow;
}

double DrawingContext::strokeRows(std::vector<double>& subpathLines, std::vector<double>& subpathRows)
{
  subpathLines.clear();
  subpathRows.clear();
  const Rect box = nearDeviceBox(0.0);
  // The rows of the clip between two heights (surface space).
  const auto rowsBetween = [&box](double a, double b) {
    return std::max(0.0, std::min(std::max(a, b), box.maxY()) - std::max(std::min(a, b), box.minY()));
  };
  double rows = 0.0;
  walkFlattened(
      [&](Point) {
        subpathLines.push_back(0.0);
        subpathRows.push_back(0.0);
      },
      [&](Point from, Point to) {
        const double crossed = rowsBetween(from.y, to.y);
        rows += crossed;
        if (!subpathLines.empty()) {
          subpathLines.back() += 1;
          subpathRows.back() += crossed;
        }
      });
  return rows;
}

void DrawingContext::strokedAtOnce(const std::vector<double>& subpathLines)
{
  double total = 0.0;
  for (const double count : subpathLines) {
    total += count;
  }
  mostLinesStrokedAtOnce_ = std::max(mostLinesStrokedAtOnce_, total);
  mostSubpathsStrokedAtOnce_ = std::max(mostSubpathsStrokedAtOnce_, static_cast<int>(subpathLines.size()));
}

namespace {

// The vertices of Cairo's pen, the polygon that stands for a circle of `radius` device units
// (within `tolerance`) in round joins and caps: a join turning by an angle adds about that
// fraction of a whole turn of them, a round cap half of them.
double penVertices(double radius, double tolerance)
{
  if (!(radius > tolerance)) {
    return 4.0;
  }
  return std::max(4.0, std::ceil(2.0 * std::numbers::pi / std::acos(1.0 - tolerance / radius)));
}

// The angle between two directions, 0 to pi; 0 when either has no length.
double turnBetween(Point a, Point b)
{
  const double cross = a.x * b.y - a.y * b.x;
  const double dot = a.x * b.x + a.y * b.y;
  return cross == 0.0 && dot == 0.0 ? 0.0 : std::atan2(std::abs(cross), dot);
}

void appendPathData(cairo_t* cr, const cairo_path_data_t* data)
{
  switch (data->header.type) {
  case CAIRO_PATH_MOVE_TO:
    cairo_move_to(cr, data[1].point.x, data[1].point.y);
    break;
  case CAIRO_PATH_LINE_TO:
    cairo_line_to(cr, data[1].point.x, data[1].point.y);
    break;
  case CAIRO_PATH_CURVE_TO:
    cairo_curve_to(cr, data[1].point.x, data[1].point.y, data[2].point.x, data[2].point.y, data[3].point.x,
                   data[3].point.y);
    break;
  case CAIRO_PATH_CLOSE_PATH:
    cairo_close_path(cr);
    break;
  }
}

}  // namespace

double DrawingContext::strokePenVertices()
{
  cairo_t* cr = cairo();
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // The longest axis of the ellipse the transformation makes of a circle of the half width.
  const double sum = m.xx * m.xx + m.yx * m.yx + m.xy * m.xy + m.yy * m.yy;
  const double difference = m.xx * m.xx + m.yx * m.yx - m.xy * m.xy - m.yy * m.yy;
  const double mixed = m.xx * m.xy + m.yx * m.yy;
  const double major = std::sqrt((sum + std::sqrt(difference * difference + 4.0 * mixed * mixed)) / 2.0);
  return penVertices(cairo_get_line_width(cr) / 2.0 * major, cairo_get_tolerance(cr));
}

std::vector<DrawingContext::StrokedSubpath> DrawingContext::strokeOutlineEdges(const cairo_path_t& path)
{
  cairo_t* cr = cairo();
  const double pen = strokePenVertices();
  const double tolerance = cairo_get_tolerance(cr);
  const bool roundJoins = cairo_get_line_join(cr) == CAIRO_LINE_JOIN_ROUND;
  const bool roundCaps = cairo_get_line_cap(cr) == CAIRO_LINE_CAP_ROUND;
  // A join: a few edges, or for a round one the pen's vertices along its turn.
  const auto join = [&](double turn) { return 2.0 + (roundJoins ? turn / (2.0 * std::numbers::pi) * pen : 0.0); };
  // The matrix taken once: AffineTransform::apply maps a point as Cairo's matrix does.
  cairo_matrix_t userToDevice;
  cairo_get_matrix(cr, &userToDevice);
  const AffineTransform toDevice = fromCairo(userToDevice);
  const auto device = [&toDevice](Point p) { return toDevice.apply(p); };
  const Rect box = nearDeviceBox(0.0);
  // The rows of the clip between two points (user space).
  const auto rowsBetween = [&](Point a, Point b) {
    const double ya = device(a).y;
    const double yb = device(b).y;
    return std::max(0.0, std::min(std::max(ya, yb), box.maxY()) - std::max(std::min(ya, yb), box.minY()));
  };
  std::vector<StrokedSubpath> subpaths;
  Point start;
  Point at;
  // The direction of the subpath's first piece and of the piece that ends where the next
  // begins; none (no length) until there is one.
  Point firstDirection;
  Point lastDirection;
  // The edges of the join of a piece leaving along `leaving` with the piece before it.
  const auto joinBefore = [&](Point leaving) {
    if (leaving == Point()) {
      return 0.0;
    }
    double edges = 0.0;
    if (lastDirection != Point()) {
      edges = join(turnBetween(lastDirection, leaving));
    } else {
      firstDirection = leaving;
    }
    return edges;
  };
  for (int i = 0; i < path.num_data; i += path.data[i].header.length) {
    const cairo_path_data_t* data = &path.data[i];
    if (data->header.type == CAIRO_PATH_MOVE_TO) {
      subpaths.push_back(StrokedSubpath{i, i + data->header.length, roundCaps ? pen : 4.0, {}});
      start = at = Point(data[1].point.x, data[1].point.y);
      firstDirection = Point();
      lastDirection = Point();
      continue;
    }
    if (subpaths.empty()) {
      subpaths.push_back(StrokedSubpath{i, i, roundCaps ? pen : 4.0, {}});
    }
    StrokedSubpath& subpath = subpaths.back();
    subpath.end = i + data->header.length;
    StrokedElement element{i, 0.0, false};
    switch (data->header.type) {
    case CAIRO_PATH_LINE_TO:
    case CAIRO_PATH_CLOSE_PATH: {
      const Point to = data->header.type == CAIRO_PATH_LINE_TO ? Point(data[1].point.x, data[1].point.y) : start;
      element.hasLength = to != at;
      element.edges = 2.0 + joinBefore(to - at);
      element.rows = rowsBetween(at, to);
      if (element.hasLength) {
        lastDirection = to - at;
      }
      at = to;
      if (data->header.type == CAIRO_PATH_CLOSE_PATH && firstDirection != Point() && lastDirection != Point()) {
        element.edges += join(turnBetween(lastDirection, firstDirection));
      }
      break;
    }
    case CAIRO_PATH_CURVE_TO: {
      const std::array<Point, 4> q = {at, Point(data[1].point.x, data[1].point.y),
                                      Point(data[2].point.x, data[2].point.y), Point(data[3].point.x, data[3].point.y)};
      element.hasLength = q[1] != at || q[2] != at || q[3] != at;
      // Its legs (of length) and the turns between them: the curve turns no more than they do.
      std::vector<Point> legs;
      for (int k = 0; k < 3; ++k) {
        if (q[k + 1] != q[k]) {
          legs.push_back(q[k + 1] - q[k]);
        }
      }
      double turning = 0.0;
      for (std::size_t k = 1; k < legs.size(); ++k) {
        turning += turnBetween(legs[k - 1], legs[k]);
      }
      const std::array<Point, 4> d = {device(q[0]), device(q[1]), device(q[2]), device(q[3])};
      element.edges = 2.0 * std::max(1.0, curveLines(d, tolerance)) + (roundJoins ? turning / (2.0 * std::numbers::pi) * pen : 0.0) +
                      (legs.empty() ? 0.0 : joinBefore(legs.front()));
      element.rows = rowsBetween(q[0], q[1]) + rowsBetween(q[1], q[2]) + rowsBetween(q[2], q[3]);
      if (!legs.empty()) {
        lastDirection = legs.back();
      }
      at = q[3];
      break;
    }
    default:
      break;
    }
    subpath.elements.push_back(element);
  }
  return subpaths;
}

void DrawingContext::strokePriced(double lines)
{
  cairo_t* cr = cairo();
  if (!raster_) {
    strokeOnPage(lines);
    return;
  }
  // Cairo makes the whole outline of a stroke before it scan-converts it: a round join or cap
  // adds a fan of the pen's vertices, which for a stroke thousands of pixels wide are thousands.
  // A stroke whose outline would hold more than the budget of edges is drawn in parts that do
  // not (whatever it costs in rows).
  std::vector<StrokedSubpath> outline;
  cairo_path_t* path = nullptr;
  double edges = 0.0;
  if (lines * (1.5 * strokePenVertices() + 4.0) > strokeRunEdges_) {
    path = cairo_copy_path(cr);
    if (path->status == CAIRO_STATUS_SUCCESS) {
      outline = strokeOutlineEdges(*path);
      for (const StrokedSubpath& subpath : outline) {
        edges += subpath.edges();
      }
    }
  }
  // Priced by its outline already, a stroke whose pieces (curves by their control polygons) cross
  // the clip's rows as often as a swept stroke's lines do is swept without a walk of its lines.
  if (!outline.empty() && lines > strokePricingLines_ && !dashed()) {
    double rows = 0.0;
    for (const StrokedSubpath& subpath : outline) {
      rows += subpath.rows();
    }
    if (rows > sweptStrokeLinesPerRow_ * std::max(nearDeviceBox(0.0).height(), 1.0) && strokeSwept()) {
      cairo_path_destroy(path);
      return;
    }
  }
  const bool overBudget = edges > strokeRunEdges_;
  if (!overBudget) {
    cairo_path_destroy(path);
    path = nullptr;
    mostStrokeEdgesAtOnce_ = std::max(mostStrokeEdgesAtOnce_, edges);
  }
  if (lines <= strokePricingLines_ && !overBudget) {
    strokeUnderClip();
    return;
  }
  std::vector<double> subpathLines;
  std::vector<double> subpathRows;
  const double work = strokeRows(subpathLines, subpathRows);
  const double clipRows = std::max(nearDeviceBox(0.0).height(), 1.0);
  if (!dashed() && work > sweptStrokeLinesPerRow_ * clipRows && strokeSwept()) {
    cairo_path_destroy(path);
    return;
  }
  const bool smooth = work <= roughStrokeWork_;
  const bool priced = !smooth || work > batchedStrokeLinesPerRow_ * clipRows;
  if (!priced && !overBudget) {
    strokedAtOnce(subpathLines);
    strokeUnderClip();
    return;
  }
  // Batches of whole subpaths bound the lines crossing each row only where the subpaths are
  // short: a subpath whose lines alone cross the rows many times over is cut into runs.
  const double longRows = priced ? longSubpathLinesPerRow_ * clipRows : std::numeric_limits<double>::infinity();
  const bool longSubpath = std::any_of(subpathRows.begin(), subpathRows.end(), [longRows](double rows) { return rows > longRows; });
  const double runRows = longSubpath ? strokeRunLinesPerRow_ * clipRows : std::numeric_limits<double>::infinity();
  if (longSubpath && path == nullptr) {
    path = cairo_copy_path(cr);
    if (path->status == CAIRO_STATUS_SUCCESS) {
      outline = strokeOutlineEdges(*path);
    } else {
      cairo_path_destroy(path);
      path = nullptr;
    }
  }
  if (!smooth) {
    ++roughStrokes_;
    if (!roughStrokeLogged_) {
      roughStrokeLogged_ = true;
      log("Warning, stroke of about %@ lines drawn without smoothing: smoothing it would take too long",
          static_cast<long long>(std::llround(lines)));
    }
  }
  ++batchedStrokes_;
  if (path != nullptr) {
    strokeInParts(*path, outline, subpathLines, smooth, priced ? kStrokeBatchSubpaths : std::numeric_limits<int>::max(),
                  runRows, true);
    cairo_path_destroy(path);
    return;
  }
  strokeInBatches(subpathLines, smooth);
}

bool DrawingContext::strokeSwept()
{
  cairo_t* cr = cairo();
  cairo_matrix_t userToSurface;
  cairo_get_matrix(cr, &userToSurface);
  StrokeOutline::Pen pen;
  pen.halfWidth = cairo_get_line_width(cr) / 2.0;
  pen.cap = lineCap();
  pen.join = lineJoin();
  pen.miterLimit = miterLimit();
  pen.linear = fromCairo(userToSurface);
  pen.penVertices = strokePenVertices();
  if (!StrokeOutline::isUsable(pen) || pen.penVertices > kMostSweptPenVertices) {
    return false;
  }
  const Rect box = nearDeviceBox(0.0);
  const double left = std::floor(box.minX());
  const double top = std::floor(box.minY());
  // A clip's box is within the surface, which Cairo keeps within 32,767 pixels a side.
  const double width = std::clamp(std::ceil(box.maxX()) - left, 0.0, 32767.0);
  const double height = std::clamp(std::ceil(box.maxY()) - top, 0.0, 32767.0);
  FillSweep sweep(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height),
                  false, FillSweep::kFullSampleRowsCrossed, FillSweep::Rows{0.0, pictureHeight_});
  StrokeOutline outline(pen, [&sweep](Point from, Point to) { sweep.addLine(from, to); });
  cairo_matrix_t matrix;
  cairo_path_t* path = copyPathInSurfaceSpace(cr, matrix);
  if (path == nullptr) {
    return false;
  }
  cairo_set_matrix(cr, &matrix);
  // Each curve flattened at even steps of its parameter within half Cairo's tolerance, its
  // lines joined round among themselves (see StrokeOutline::curveTo): Cairo's own stroke keeps
  // nearer the curve than chords within its tolerance do (a ring 3 pixels wide, flattened within
  // half a pixel, showed its chords along its edges).
  const double tolerance = cairo_get_tolerance(cr) / 2.0;
  Point at;
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    if (sweep.linesHeld() > kMostSweptStrokeLines) {
      cairo_path_destroy(path);
      return false;
    }
    const cairo_path_data_t* data = &path->data[i];
    switch (data->header.type) {
    case CAIRO_PATH_MOVE_TO:
      at = Point(data[1].point.x, data[1].point.y);
      outline.moveTo(at);
      break;
    case CAIRO_PATH_LINE_TO:
      at = Point(data[1].point.x, data[1].point.y);
      outline.lineTo(at);
      break;
    case CAIRO_PATH_CURVE_TO: {
      const std::array<Point, 4> q = {at, Point(data[1].point.x, data[1].point.y),
                                      Point(data[2].point.x, data[2].point.y), Point(data[3].point.x, data[3].point.y)};
      outline.curveTo(q[1], q[2], q[3], curveLines(q, tolerance));
      at = q[3];
      break;
    }
    case CAIRO_PATH_CLOSE_PATH:
      outline.close();
      break;
    }
  }
  cairo_path_destroy(path);
  outline.finish();
  linesWalked_ += outline.linesOutlined();
  ++sweptStrokes_;
  strokeOutlinePolygons_ += static_cast<double>(outline.polygonsMade());
  // Painted once through the clip, as a stroke of the whole path is: where the outline's
  // polygons overlap, the winding only grows.
  paintSwept(sweep, style_.stroke);
  cairo_new_path(cr);
  return true;
}

void DrawingContext::strokeOnPage(double lines)
{
  cairo_t* cr = cairo();
  const cairo_line_cap_t cap = cairo_get_line_cap(cr);
  const bool cuttable = !dashed() && (cap == CAIRO_LINE_CAP_BUTT ||
                                      (cap == CAIRO_LINE_CAP_ROUND && cairo_get_line_join(cr) == CAIRO_LINE_JOIN_ROUND));
  // A PostScript page turns whatever lies under or within something translucent into pixels,
  // scan-converting each stroke there at its fallback resolution.
  const bool postscript = cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS;
  // Through a clip of anything but boxes the page intersects each stroke it turns into pixels
  // with the clip's lines, a cost of the one's lines times the other's (an arc under a clip of
  // 2,000 far-handle curves took 15 s); a picture's mask has only its pixels composited.
  if (postscript && (lines > strokePricingLines_ || !clippedToBoxes()) && strokePictureOnPage()) {
    return;
  }
  if (lines <= strokePricingLines_ || (!cuttable && !postscript)) {
    cairo_stroke(cr);
    return;
  }
  cairo_path_t* path = cairo_copy_path(cr);
  if (path->status != CAIRO_STATUS_SUCCESS) {
    cairo_path_destroy(path);
    cairo_stroke(cr);
    return;
  }
  // Priced as on a bitmap, by the rows of the page each subpath's lines cross (its curves'
  // control polygons'), without flattening it: only a subpath that alone crosses every row many
  // times over is cut into runs; any other stroke is written as it is.
  const std::vector<StrokedSubpath> outline = strokeOutlineEdges(*path);
  const double pageRows = std::max(nearDeviceBox(0.0).height(), 1.0);
  const double longRows = longSubpathLinesPerRow_ * pageRows;
  const bool longSubpath = cuttable && std::any_of(outline.begin(), outline.end(), [longRows](const StrokedSubpath& subpath) {
    return subpath.rows() > longRows;
  });
  // Where a PostScript page turns a stroke into pixels, one that would cost more than a bitmap's
  // smoothed stroke may at that resolution is drawn there without smoothing, as on a bitmap (the
  // page's own paths have none): 40,000 arcs retracing a circle under a translucent fill took 27 s
  // so at 300 pixels an inch, some 5 s unsmoothed. Elsewhere on the page it is the same stroke.
  const cairo_antialias_t antialias = cairo_get_antialias(cr);
  const double tolerance = cairo_get_tolerance(cr);
  bool smooth = true;
  double fallbackScale = 1.0;
  if (postscript) {
    double xResolution = 0.0;
    double yResolution = 0.0;
    cairo_surface_get_fallback_resolution(surface_, &xResolution, &yResolution);
    double rows = 0.0;
    for (const StrokedSubpath& subpath : outline) {
      rows += subpath.rows();
    }
    fallbackScale = std::max(yResolution, 1.0) / 72.0;
    smooth = rows * fallbackScale <= roughStrokeWork_;
  }
  if (!smooth) {
    ++roughStrokes_;
    if (!roughStrokeLogged_) {
      roughStrokeLogged_ = true;
      log("Warning, stroke of about %@ lines drawn without smoothing where the page turns it into pixels: "
          "smoothing it would take too long",
          static_cast<long long>(std::llround(lines)));
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_tolerance(cr, tolerance * std::max(fallbackScale, 1.0));
  }
  if (!longSubpath) {
    cairo_path_destroy(path);
    cairo_stroke(cr);
    cairo_set_antialias(cr, antialias);
    cairo_set_tolerance(cr, tolerance);
    return;
  }
  ++batchedStrokes_;
  // An opaque stroke drawn over what lies below is the same laid on in overlapping runs, and
  // stays plain paths on the page (a PostScript page would turn a mask into a picture); any other
  // is gathered into a mask first, as on a bitmap, so it blends once.
  const bool masked = !opaqueColourOver();
  strokeInParts(*path, outline, {}, smooth, std::numeric_limits<int>::max(), strokeRunLinesPerRow_ * pageRows, masked);
  cairo_path_destroy(path);
  cairo_set_antialias(cr, antialias);
  cairo_set_tolerance(cr, tolerance);
}

std::optional<Rect> DrawingContext::strokeDeviceBox(const Path& path, const AffineTransform& ctm, double miter) const
{
  const std::optional<Rect> bounds = path.bounds(ctm);
  if (!bounds) {
    return std::nullopt;
  }
  // The farthest a join or cap reaches from the path, in surface units.
  const double reach = lineWidth() / 2 * std::max(miter, lineCap() == LineCap::Square ? std::sqrt(2.0) : 1.0) *
                       std::max(std::hypot(ctm.a, ctm.b), std::hypot(ctm.c, ctm.d));
  const Rect box = bounds->insetBy(-reach, -reach);
  if (!box.isFinite()) {
    return std::nullopt;
  }
  return box.intersection(nearDeviceBox(0.0));
}

namespace {

// A piece of a stroked path: its start, handles and end (a line's handles are its ends).
using StrokePiece = std::array<double, 8>;
struct StrokePieceHash {
  std::size_t operator()(const std::array<double, 16>& pair) const
  {
    std::size_t hash = 0;
    for (const double value : pair) {
      hash = hash * 1000003u ^ std::hash<double>()(value);
    }
    return hash;
  }
};

// Takes a stroked path's elements in order and keeps the pieces whose stroke covers what the
// whole path's stroke covers, each drawn once (see DrawingContext::strokedWithoutRepeats). It
// holds only the pieces kept, the one before and the first of the subpath: a path that repeats
// nothing is given up early, before its table grows with it.
class RepeatedPieces {
public:
  explicit RepeatedPieces(bool roundCaps) : roundCaps_(roundCaps) {}

  void moveTo(Point p)
  {
    endSubpath(false);
    start_ = at_ = p;
  }
  void lineTo(Point p)
  {
    piece(at_, at_, p, p);
    at_ = p;
  }
  void curveTo(Point c1, Point c2, Point to)
  {
    piece(at_, c1, c2, to);
    at_ = to;
  }
  void close()
  {
    piece(at_, at_, start_, start_);
    at_ = start_;
    endSubpath(true);
  }
  // false once too few of the pieces so far repeat: none of the first 4,096, or fewer than half
  // past 65,536 (the table would hold most of them).
  bool worthGoingOn() const { return worth_; }
  // The pieces kept, where fewer than half the pieces are; adds those left out to `piecesLeftOut`.
  std::optional<Path> finish(double& piecesLeftOut)
  {
    endSubpath(false);
    if (!worth_ || !(piecesKept_ * 2 < pieces_)) {
      return std::nullopt;
    }
    piecesLeftOut += static_cast<double>(pieces_ - piecesKept_);
    return std::move(kept_);
  }

private:
  // With round caps and joins a stroke is the union of its pieces' own strokes with round caps;
  // with butt caps, of the strokes of each piece with the one before it (its join with it
  // included), and of a piece without one alone. A piece, or a pair, met again adds nothing.
  void piece(Point from, Point c1, Point c2, Point to)
  {
    // A stroke draws nothing for a piece of no length, and joins the pieces on either side.
    if (from == c1 && from == c2 && from == to) {
      return;
    }
    const StrokePiece p = {from.x, from.y, c1.x, c1.y, c2.x, c2.y, to.x, to.y};
    ++pieces_;
    if (roundCaps_) {
      keep(nullptr, p);
    } else if (inSubpath_ == 0) {
      first_ = p;  // an open subpath's first piece is drawn with the second
    } else {
      keep(&previous_, p);
    }
    previous_ = p;
    ++inSubpath_;
    if (pieces_ >= 4096 && std::has_single_bit(pieces_) &&
        (repeats_ == 0 || (pieces_ >= 65536 && !(piecesKept_ * 2 < pieces_)))) {
      worth_ = false;
    }
  }
  void endSubpath(bool closed)
  {
    if (!roundCaps_ && inSubpath_ == 1) {
      keep(nullptr, first_);
    } else if (!roundCaps_ && inSubpath_ > 1 && closed) {
      keep(&previous_, first_);  // the closing join
    }
    inSubpath_ = 0;
  }
  void keep(const StrokePiece* before, const StrokePiece& p)
  {
    std::array<double, 16> key{};
    std::copy(p.begin(), p.end(), key.begin());
    if (before != nullptr) {
      std::copy(before->begin(), before->end(), key.begin() + 8);
    } else {
      key[8] = std::numeric_limits<double>::infinity();  // no piece before it
    }
    if (!drawn_.insert(key).second) {
      ++repeats_;
      return;
    }
    const StrokePiece& first = before != nullptr ? *before : p;
    kept_.moveTo({first[0], first[1]});
    if (before != nullptr) {
      append(*before);
    }
    append(p);
  }
  void append(const StrokePiece& p)
  {
    if (p[0] == p[2] && p[1] == p[3] && p[4] == p[6] && p[5] == p[7]) {
      kept_.lineTo({p[6], p[7]});
    } else {
      kept_.curveTo({p[2], p[3]}, {p[4], p[5]}, {p[6], p[7]});
    }
    ++piecesKept_;
  }

  bool roundCaps_;
  bool worth_ = true;
  Point start_;
  Point at_;
  StrokePiece first_{};
  StrokePiece previous_{};
  std::size_t inSubpath_ = 0;  // pieces of the current subpath
  std::size_t pieces_ = 0;
  std::size_t piecesKept_ = 0;
  std::size_t repeats_ = 0;
  std::unordered_set<std::array<double, 16>, StrokePieceHash> drawn_;
  Path kept_;
};

}  // namespace

std::optional<Path> DrawingContext::strokedWithoutRepeats(const Path& path, bool roundCaps, double& piecesLeftOut)
{
  RepeatedPieces pieces(roundCaps);
  Point at;
  Point start;
  for (const PathElementView element : path.elements()) {
    if (!pieces.worthGoingOn()) {
      break;
    }
    const Point* p = element.points;
    switch (element.type) {
    case PathElementType::MoveTo:
      pieces.moveTo(p[0]);
      start = at = p[0];
      break;
    case PathElementType::LineTo:
      pieces.lineTo(p[0]);
      at = p[0];
      break;
    case PathElementType::QuadCurveTo:
      // As the cubic Cairo is handed for it (see appendPath).
      pieces.curveTo(at + (p[0] - at) * (2.0 / 3.0), p[1] + (p[0] - p[1]) * (2.0 / 3.0), p[1]);
      at = p[1];
      break;
    case PathElementType::CurveTo:
      pieces.curveTo(p[0], p[1], p[2]);
      at = p[2];
      break;
    case PathElementType::CloseSubpath:
      pieces.close();
      at = start;
      break;
    }
  }
  return pieces.finish(piecesLeftOut);
}

bool DrawingContext::strokePictureOnPage()
{
  cairo_t* cr = cairo();
  Path path = pathOf(cairo_copy_path(cr));
  // A stroke of a path that retraces itself is drawn once, where the stroke's style allows.
  const cairo_line_cap_t cap = cairo_get_line_cap(cr);
  const bool roundCaps = cap == CAIRO_LINE_CAP_ROUND && cairo_get_line_join(cr) == CAIRO_LINE_JOIN_ROUND;
  double piecesLeftOut = 0.0;
  if (!dashed() && (cap == CAIRO_LINE_CAP_BUTT || roundCaps)) {
    if (std::optional<Path> once = strokedWithoutRepeats(path, roundCaps, piecesLeftOut)) {
      path = std::move(*once);
    }
  }
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  const std::optional<Rect> box =
      strokeDeviceBox(path, fromCairo(matrix), lineJoin() == LineJoin::Miter ? farthestMiterReach() : 1.0);
  if (!box || box->isEmpty()) {
    return false;
  }
  // The page scan-converts whatever part of the stroke falls within such an area, through the
  // clip: under a clip of many lines that costs per line of the stroke per line of the clip
  // (20,000 arcs under 2,000 far-handle curves took minutes), a picture's mask only its pixels.
  const bool underPixels = std::any_of(pagePixelBoxes_.begin(), pagePixelBoxes_.end(),
                                       [&box](const Rect& pixels) {
                                         const std::optional<Rect> common = pixels.intersection(*box);
                                         return common && !common->isEmpty();
                                       });
  if (!underPixels && !turnedIntoPixelsOnPage()) {
    return false;
  }
  // At the page's fallback resolution, as the page would scan-convert it, within the picture
  // sizes of a dense fill's.
  const std::optional<PagePicture> layout = pagePictureOf(*box, fallbackPixelsPerUnit(), kMostPagePicturePixels);
  if (!layout) {
    return false;
  }
  const int width = layout->width;
  const int height = layout->height;
  std::optional<Surface> picture = Surface::bitmap(width, height);
  if (!picture) {
    return false;
  }
  {
    // The stroke as a bitmap draws it, with this context's budgets, in its own width, joins,
    // caps and dashes, opaque: its coverage.
    DrawingContext drawing(*picture);
    drawing.setStrokeBudgets(strokePricingLines_, batchedStrokeLinesPerRow_, roughStrokeWork_, strokeRunEdges_,
                             strokeRunLinesPerRow_, longSubpathLinesPerRow_);
    drawing.setTransform(AffineTransform::concat(fromCairo(matrix), layout->toPicture()));
    drawing.setLineWidth(lineWidth());
    drawing.setLineCap(lineCap());
    drawing.setLineJoin(lineJoin());
    drawing.setMiterLimit(miterLimit());
    if (const int count = cairo_get_dash_count(cr); count > 0) {
      std::vector<double> dashes(static_cast<std::size_t>(count));
      double phase = 0.0;
      cairo_get_dash(cr, dashes.data(), &phase);
      drawing.setLineDash(dashes, phase);
    }
    drawing.setStrokeColor(0.0, 0.0, 0.0, 1.0);
    repeatedStrokePieces_ += piecesLeftOut;
    drawing.addPath(path);
    drawing.stroke();
    strokeRuns_ += drawing.strokeRunsDrawn();
    batchedStrokes_ += drawing.batchedStrokesDrawn();
    roughStrokes_ += drawing.roughStrokesDrawn();
    mostStrokeEdgesAtOnce_ = std::max(mostStrokeEdgesAtOnce_, drawing.mostStrokeEdgesAtOnce());
  }
  cairo_new_path(cr);
  if (cancellationRequested()) {
    return true;
  }
  // Its alpha, the page's mask of the stroke's source, in the current clip and operator.
  const Bitmap* drawn = picture->bitmap();
  if (const auto mask = drawn != nullptr ? alphaOf(*drawn) : nullptr) {
    maskPlaced(cr, mask.get(), *layout);
    ++pageStrokePictures_;
  }
  return true;
}

void DrawingContext::strokeInBatches(const std::vector<double>& subpathLines, bool smooth)
{
  cairo_t* cr = cairo();
  if (subpathLines.size() <= static_cast<std::size_t>(kStrokeBatchSubpaths)) {
    // One batch: stroked as it is (a long zigzag's one subpath needs no mask).
    strokedAtOnce(subpathLines);
    const cairo_antialias_t antialias = cairo_get_antialias(cr);
    if (!smooth) {
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    }
    cairo_stroke(cr);
    cairo_set_antialias(cr, antialias);
    return;
  }
  cairo_path_t* path = cairo_copy_path(cr);
  if (path->status != CAIRO_STATUS_SUCCESS) {
    cairo_path_destroy(path);
    cairo_stroke(cr);
    return;
  }
  strokeInParts(*path, {}, subpathLines, smooth, kStrokeBatchSubpaths, std::numeric_limits<double>::infinity(), true);
  cairo_path_destroy(path);
}

void DrawingContext::strokeInParts(const cairo_path_t& path, const std::vector<StrokedSubpath>& outline,
                                   const std::vector<double>& subpathLines, bool smooth, int subpathsPerBatch,
                                   double runRows, bool masked)
{
  cairo_t* cr = cairo();
  cairo_new_path(cr);
  // The coverage of every batch, gathered at full strength on a mask of the clip's box; the
  // state (width, joins, caps, dashes, transformation) is the stroke's own. The clip applies
  // when the mask is painted, once: applied to the batches as well, its antialiased edges would
  // weigh twice.
  if (masked) {
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_reset_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 1.0);
  }
  if (!smooth) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  }
  int batchSubpaths = 0;
  double batchLines = 0.0;
  double batchEdges = 0.0;
  double batchRows = 0.0;
  const auto strokeBatch = [&] {
    if (batchSubpaths == 0) {
      return;
    }
    mostLinesStrokedAtOnce_ = std::max(mostLinesStrokedAtOnce_, batchLines);
    mostSubpathsStrokedAtOnce_ = std::max(mostSubpathsStrokedAtOnce_, batchSubpaths);
    mostStrokeEdgesAtOnce_ = std::max(mostStrokeEdgesAtOnce_, batchEdges);
    mostStrokeRowsAtOnce_ = std::max(mostStrokeRowsAtOnce_, batchRows);
    cairo_stroke(cr);
    batchSubpaths = 0;
    batchLines = 0.0;
    batchEdges = 0.0;
    batchRows = 0.0;
  };
  // With round joins a stroke is the union of its pieces' strokes with round ends, so a subpath
  // may be cut at any vertex and its runs given round caps; with butt caps, whatever the joins,
  // runs that overlap by one piece draw every join, and their ends add nothing beyond the
  // pieces' own bands. Round caps at a cut where the joins are mitred or bevelled would show
  // beyond a bevel, and so would square caps anywhere; dashes are laid out along the whole
  // subpath. Those keep a subpath whole.
  const cairo_line_cap_t cap = cairo_get_line_cap(cr);
  const bool cuttable = !dashed() && (cap == CAIRO_LINE_CAP_BUTT ||
                                      (cap == CAIRO_LINE_CAP_ROUND && cairo_get_line_join(cr) == CAIRO_LINE_JOIN_ROUND));
  std::size_t subpath = 0;
  int i = 0;
  bool cancelled = false;
  while (i < path.num_data && !cancelled) {
    // The subpath from this move (or, at the start, from whatever comes first) to the next.
    const int begin = i;
    i += path.data[i].header.length;
    while (i < path.num_data && path.data[i].header.type != CAIRO_PATH_MOVE_TO) {
      i += path.data[i].header.length;
    }
    const StrokedSubpath* priced = subpath < outline.size() && outline[subpath].begin == begin ? &outline[subpath] : nullptr;
    const double lines = subpath < subpathLines.size() ? subpathLines[subpath] : 0.0;
    const double edges = priced != nullptr ? priced->edges() : 0.0;
    const double rows = priced != nullptr ? priced->rows() : 0.0;
    ++subpath;
    if (batchSubpaths > 0 && (batchSubpaths >= subpathsPerBatch || batchEdges + edges > strokeRunEdges_)) {
      strokeBatch();
      // A drawing no longer wanted stops between batches.
      cancelled = cancellationRequested();
      if (cancelled) {
        break;
      }
    }
    if (priced != nullptr && (edges > strokeRunEdges_ || rows > runRows) && cuttable) {
      cancelled = !strokeSubpathInRuns(path, *priced, cap == CAIRO_LINE_CAP_ROUND, runRows);
      continue;
    }
    for (int k = begin; k < i; k += path.data[k].header.length) {
      appendPathData(cr, &path.data[k]);
    }
    ++batchSubpaths;
    batchLines += lines;
    batchEdges += edges;
    batchRows += rows;
  }
  if (cancelled) {
    cairo_new_path(cr);
    if (masked) {
      cairo_pattern_destroy(cairo_pop_group(cr));
    }
    return;
  }
  strokeBatch();
  if (!masked) {
    return;
  }
  cairo_pattern_t* coverage = cairo_pop_group(cr);
  cairo_mask(cr, coverage);
  cairo_pattern_destroy(coverage);
}

bool DrawingContext::strokeSubpathInRuns(const cairo_path_t& path, const StrokedSubpath& subpath, bool roundCaps,
                                         double runRows)
{
  cairo_t* cr = cairo();
  if (subpath.elements.empty()) {
    return true;
  }
  const cairo_path_data_t* move = &path.data[subpath.begin];
  const Point start = move->header.type == CAIRO_PATH_MOVE_TO ? Point(move[1].point.x, move[1].point.y) : Point();
  cairo_new_path(cr);
  cairo_move_to(cr, start.x, start.y);
  double runEdges = subpath.capEdges;
  double rowsOfRun = 0.0;
  int runElements = 0;
  bool cut = false;
  Point at = start;
  Point lastFrom = start;  // where the last element began
  const StrokedElement* last = nullptr;
  const auto endPoint = [&path, &start](const StrokedElement& element) {
    const cairo_path_data_t* data = &path.data[element.index];
    switch (data->header.type) {
    case CAIRO_PATH_LINE_TO:
      return Point(data[1].point.x, data[1].point.y);
    case CAIRO_PATH_CURVE_TO:
      return Point(data[3].point.x, data[3].point.y);
    default:
      return start;
    }
  };
  // An element of a run; a close, once the subpath is cut, is the line back to its start.
  const auto append = [&](const StrokedElement& element) {
    const cairo_path_data_t* data = &path.data[element.index];
    if (data->header.type == CAIRO_PATH_CLOSE_PATH && cut) {
      cairo_line_to(cr, start.x, start.y);
    } else {
      appendPathData(cr, data);
    }
  };
  const auto strokeRun = [&] {
    mostSubpathsStrokedAtOnce_ = std::max(mostSubpathsStrokedAtOnce_, 1);
    mostStrokeEdgesAtOnce_ = std::max(mostStrokeEdgesAtOnce_, runEdges);
    mostStrokeRowsAtOnce_ = std::max(mostStrokeRowsAtOnce_, rowsOfRun);
    ++strokeRuns_;
    cairo_stroke(cr);
  };
  for (const StrokedElement& element : subpath.elements) {
    if (runElements > 0 && last != nullptr && last->hasLength &&
        (runEdges + element.edges > strokeRunEdges_ || rowsOfRun + element.rows > runRows)) {
      strokeRun();
      if (cancellationRequested()) {
        return false;  // a drawing no longer wanted stops between runs
      }
      cut = true;
      runEdges = subpath.capEdges;
      rowsOfRun = 0.0;
      runElements = 0;
      if (roundCaps) {
        cairo_move_to(cr, at.x, at.y);
      } else {
        // From the start of the last element, so that its join with this one is drawn.
        cairo_move_to(cr, lastFrom.x, lastFrom.y);
        append(*last);
        runEdges += last->edges;
        rowsOfRun += last->rows;
        runElements = 1;
      }
    }
    const bool closes = path.data[element.index].header.type == CAIRO_PATH_CLOSE_PATH;
    append(element);
    if (closes && cut && !roundCaps && subpath.elements.front().hasLength) {
      // On along the first element, for the join at the start.
      append(subpath.elements.front());
    }
    runEdges += element.edges;
    rowsOfRun += element.rows;
    ++runElements;
    lastFrom = at;
    at = endPoint(element);
    last = &element;
  }
  strokeRun();
  return true;
}

namespace {

// Calls `corner` with the cosine of half the angle the path's direction turns by at each of its
// corners (1 where it goes straight on, 0 where it turns right back), until it answers false;
// false when the path cannot be read.
template <typename Corner>
bool forEachCorner(cairo_t* cr, Corner&& corner)
{
  cairo_path_t* path = cairo_copy_path(cr);
  if (path->status != CAIRO_STATUS_SUCCESS) {
    cairo_path_destroy(path);
    return false;
  }
  bool going = true;
  Point start;
  Point at;
  std::optional<Point> firstDirection;  // of the subpath's first piece
  std::optional<Point> lastDirection;   // of the piece that ends where the next begins
  const auto unit = [](Point v) { return v * (1.0 / std::hypot(v.x, v.y)); };
  // A piece from `at` leaving along `leaving` and arriving along `arriving` (both of length).
  const auto piece = [&](Point leaving, Point arriving) {
    leaving = unit(leaving);
    if (lastDirection) {
      const double dot = std::clamp(lastDirection->x * leaving.x + lastDirection->y * leaving.y, -1.0, 1.0);
      going = going && corner(std::sqrt((1.0 + dot) / 2));
    } else {
      firstDirection = leaving;
    }
    lastDirection = unit(arriving);
  };
  const auto lineTo = [&](Point to) {
    if (to != at) {
      piece(to - at, to - at);
    }
    at = to;
  };
  for (int i = 0; i < path->num_data && going; i += path->data[i].header.length) {
    const cairo_path_data_t* data = &path->data[i];
    switch (data->header.type) {
    case CAIRO_PATH_MOVE_TO:
      start = at = Point(data[1].point.x, data[1].point.y);
      firstDirection.reset();
      lastDirection.reset();
      break;
    case CAIRO_PATH_LINE_TO:
      lineTo(Point(data[1].point.x, data[1].point.y));
      break;
    case CAIRO_PATH_CURVE_TO: {
      const Point b(data[1].point.x, data[1].point.y);
      const Point c(data[2].point.x, data[2].point.y);
      const Point d(data[3].point.x, data[3].point.y);
      // Its tangents at its ends: towards the first handle apart from its start, and from the
      // last one apart from its end.
      const Point leaving = b != at ? b - at : c != at ? c - at : d - at;
      const Point arriving = d != c ? d - c : d != b ? d - b : d - at;
      if (leaving != Point() && arriving != Point()) {
        piece(leaving, arriving);
      }
      at = d;
      break;
    }
    case CAIRO_PATH_CLOSE_PATH:
      lineTo(start);
      if (firstDirection) {
        piece(*firstDirection, *firstDirection);  // the last piece meets the first
      }
      firstDirection.reset();
      lastDirection.reset();
      break;
    }
  }
  cairo_path_destroy(path);
  return true;
}

// How far the join of the path's sharpest corner reaches from the corner, per half width of the
// stroke: the cosine of half the angle its direction turns by there (1 without corners, 0 at a
// corner that turns right back). A bevel's edge lies that far out; a miter's tip farther, along
// the same wedge. Pieces of no length are not there for Cairo either.
double sharpestCornerReach(cairo_t* cr)
{
  double reach = 1.0;
  const bool read = forEachCorner(cr, [&reach](double cosine) {
    reach = std::min(reach, cosine);
    return reach > 0.0;
  });
  return read ? reach : 0.0;
}

}  // namespace

double DrawingContext::farthestMiterReach()
{
  // A miter's tip lies 1 / cosine half widths from its corner, drawn within the limit; beyond
  // it, a bevel's edge lies within one.
  const double limit = miterLimit();
  double reach = 1.0;
  const bool read = forEachCorner(cairo(), [&](double cosine) {
    if (cosine * limit >= 1.0) {
      reach = std::max(reach, 1.0 / cosine);
    }
    return true;
  });
  return read ? reach : limit;
}

namespace {

// The signed area of a polygon (positive when its points turn counterclockwise, y up).
double signedArea(const std::vector<Point>& polygon)
{
  double twice = 0.0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point a = polygon[i];
    const Point b = polygon[(i + 1) % polygon.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2;
}

// How a stroke's corners are joined: Cairo's join, its miter limit, and half the stroke's width.
struct WideJoins {
  cairo_line_join_t join = CAIRO_LINE_JOIN_ROUND;
  double miterLimit = 10.0;
  double halfWidth = 0.0;
};

// What a plain stroke of `lines` covers of `box` (user space) when half its width reaches
// farther than any point of the box lies from any point of the lines, as `radius` does too:
// polygons, all turning one way, whose union (nonzero rule) is that cover. Each line covers the
// band across the box of the points whose foot falls on it; each join the wedge between its
// lines' outer normals, for a bevel (or a miter beyond its limit) only as far out as its edge,
// half the width times the cosine of half the corner's turn (nothing for a corner that turns
// right back); a round or square cap of an open subpath the points beyond its end (the
// half-plane from its end away from its last piece: the cap's half disc or half square reaches
// past the box); a round or square dot the whole box (then the box alone is answered).
//
// The polygons of one subpath, `line`, are handed to `visit` one at a time as they are made,
// with false, until it answers false; a dot hands the whole box, with true, and nothing else.
// False when `visit` stopped it.
template <typename Visit>
bool visitWideStrokeCover(const Polyline& line, double radius, cairo_line_cap_t cap, const Rect& box,
                          const WideJoins& joins, Visit&& visit)
{
  const auto add = [&box, &visit](std::vector<Point> polygon) {
    polygon = clipPolygon(std::move(polygon), box);
    const double area = polygon.size() < 3 ? 0.0 : signedArea(polygon);
    if (area < 0.0) {
      std::reverse(polygon.begin(), polygon.end());
    }
    return area == 0.0 || visit(std::move(polygon), false);
  };
  if (line.points.size() < 2 && !line.closed) {
    return true;  // a lone move draws nothing
  }
  // Cairo skips lines of no length.
  std::vector<Point> points;
  for (const Point& p : line.points) {
    if (points.empty() || p != points.back()) {
      points.push_back(p);
    }
  }
  if (line.closed && points.size() > 1 && points.back() == points.front()) {
    points.pop_back();
  }
  if (points.size() == 1) {
    if (cap != CAIRO_LINE_CAP_BUTT) {
      // A dot as wide as the stroke.
      return visit(std::vector<Point>{{box.minX(), box.minY()}, {box.maxX(), box.minY()}, {box.maxX(), box.maxY()},
                                      {box.minX(), box.maxY()}},
                   true);
    }
    return true;
  }
  const std::size_t count = points.size();
  if (!line.closed && cap != CAIRO_LINE_CAP_BUTT) {
    // Beyond each end along its piece.
    const auto beyond = [&](Point end, Point from) {
      const Point out = (end - from) * (radius / distance(end, from));
      const Point side(-out.y, out.x);
      return add({end - side, end + side, end + side + out, end - side + out});
    };
    if (!beyond(points.front(), points[1]) || !beyond(points.back(), points[count - 2])) {
      return false;
    }
  }
  const std::size_t segments = line.closed ? count : count - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const Point a = points[i];
    const Point b = points[(i + 1) % count];
    const Point along = (b - a) * (1.0 / distance(a, b));
    const Point normal = Point(-along.y, along.x) * radius;
    if (!add({a - normal, b - normal, b + normal, a + normal})) {
      return false;
    }
  }
  for (std::size_t i = line.closed ? 0 : 1; i < (line.closed ? count : count - 1); ++i) {
    const Point v = points[i];
    const Point in = v - points[(i + count - 1) % count];
    const Point out = points[(i + 1) % count] - v;
    const double turn = std::atan2(in.x * out.y - in.y * out.x, in.x * out.x + in.y * out.y);
    if (turn == 0.0) {
      continue;
    }
    // From the incoming line's normal on the side away from the turn, around by the turn, in
    // steps of at most an eighth of a turn, out far enough that the chords stay beyond radius.
    const double start = std::atan2(in.y, in.x) + (turn > 0.0 ? -0.5 : 0.5) * std::numbers::pi;
    const int steps = static_cast<int>(std::ceil(std::abs(turn) / (std::numbers::pi / 4)));
    const double step = turn / steps;
    const double reach = radius / std::cos(step / 2);
    std::vector<Point> wedge = {v};
    for (int k = 0; k <= steps; ++k) {
      wedge.push_back(v + Point(std::cos(start + k * step), std::sin(start + k * step)) * reach);
    }
    if (joins.join != CAIRO_LINE_JOIN_ROUND) {
      const double cosine = std::cos(turn);  // of the angle between the lines' directions
      const bool mitered =
          joins.join == CAIRO_LINE_JOIN_MITER && 2.0 <= joins.miterLimit * joins.miterLimit * (1.0 + cosine);
      // Out along the bisector of the lines' outer normals, as the incoming line's direction
      // less the outgoing one's is (their normals, near a corner that turns right back, all but
      // cancel, and the rounding left of their sum points anywhere).
      const Point outward = in * (1.0 / std::hypot(in.x, in.y)) - out * (1.0 / std::hypot(out.x, out.y));
      const double length = std::hypot(outward.x, outward.y);
      const double edge = joins.halfWidth * std::sqrt(std::max(0.0, (1.0 + cosine) / 2));
      if (!mitered && edge < radius) {
        if (!(length > 0.0)) {
          continue;
        }
        wedge = clipPolygonBeyond(wedge, v, outward * (1.0 / length), edge);
      }
    }
    if (!add(std::move(wedge))) {
      return false;
    }
  }
  return true;
}

// The polygons of the cover of every subpath of `lines`, as visitWideStrokeCover makes them; the
// whole box alone where one is a dot.
std::vector<std::vector<Point>> wideStrokeCover(const std::vector<Polyline>& lines, double radius,
                                                cairo_line_cap_t cap, const Rect& box, const WideJoins& joins)
{
  std::vector<std::vector<Point>> cover;
  for (const Polyline& line : lines) {
    const bool whole = !visitWideStrokeCover(line, radius, cap, box, joins, [&cover](std::vector<Point> polygon, bool box) {
      if (box) {
        cover = {std::move(polygon)};
        return false;
      }
      cover.push_back(std::move(polygon));
      return true;
    });
    if (whole) {
      break;
    }
  }
  return cover;
}

// Where along a cubic (parameter 0 to 1) its tangent turns direction (its inflections) and
// every eighth of a turn between: the pieces between these bend one way, each by less than a
// right angle.
std::vector<double> evenlyBendingPieces(const std::array<Point, 4>& q)
{
  const auto derivative = [&q](double t) {
    const double u = 1.0 - t;
    return (q[1] - q[0]) * (u * u) + (q[2] - q[1]) * (2.0 * u * t) + (q[3] - q[2]) * (t * t);
  };
  const auto cross = [](Point a, Point b) { return a.x * b.y - a.y * b.x; };
  // Sampled finely enough that no piece between two samples turns right round (only a cusp,
  // where the tangent flips, turns faster, and there the pieces are split anyway).
  constexpr int kSamples = 64;
  std::vector<double> cuts = {0.0};
  Point last = derivative(0.0);
  double turned = 0.0;
  for (int k = 1; k <= kSamples; ++k) {
    const double t = static_cast<double>(k) / kSamples;
    const Point next = derivative(t);
    if (next == Point()) {
      continue;
    }
    if (last == Point()) {
      last = next;
      continue;
    }
    const double turn = std::atan2(cross(last, next), last.x * next.x + last.y * next.y);
    if (turned != 0.0 && turn != 0.0 && (turn > 0.0) != (turned > 0.0)) {
      cuts.push_back(t - 0.5 / kSamples);  // an inflection, or a cusp, about here
      turned = 0.0;
    }
    turned += turn;
    if (std::abs(turned) > std::numbers::pi / 4) {
      cuts.push_back(t);
      turned = 0.0;
    }
    last = next;
  }
  if (cuts.back() != 1.0) {
    cuts.push_back(1.0);
  }
  return cuts;
}

// The subpaths of `path` as lines, each curve handed to `curve` with the point it starts from,
// its data, and a function that adds a line to the subpath.
template <typename Curve>
std::vector<Polyline> subpathLinesWith(const cairo_path_t& path, Curve&& curve)
{
  std::vector<Polyline> lines;
  const auto lineTo = [&lines](Point to) {
    if (lines.empty()) {
      lines.push_back({{to}, false});
    } else {
      lines.back().points.push_back(to);
    }
  };
  for (int i = 0; i < path.num_data; i += path.data[i].header.length) {
    const cairo_path_data_t* data = &path.data[i];
    switch (data->header.type) {
    case CAIRO_PATH_MOVE_TO:
      lines.push_back({{Point(data[1].point.x, data[1].point.y)}, false});
      break;
    case CAIRO_PATH_LINE_TO:
      lineTo(Point(data[1].point.x, data[1].point.y));
      break;
    case CAIRO_PATH_CLOSE_PATH:
      if (!lines.empty()) {
        lines.back().closed = true;
        // Whatever follows a close starts where the subpath did.
        lines.push_back({{lines.back().points.front()}, false});
      }
      break;
    case CAIRO_PATH_CURVE_TO:
      curve(lines.empty() ? Point() : lines.back().points.back(), data, lineTo);
      break;
    }
  }
  // A close leaves a subpath of one point behind it, which draws nothing unless it goes on.
  std::erase_if(lines, [](const Polyline& line) { return line.points.size() < 2 && !line.closed; });
  return lines;
}

// The subpaths of `path` as lines for the area a stroke far wider than the page covers of it.
// There a curve stands for the pieces it bends evenly in (see evenlyBendingPieces): the stroke
// of a piece covers, in the page, what that of its chord does with stubs of no visible length
// along the piece's tangents at its ends, each band and join of the stroke of the curve's own
// flattened lines being covered by theirs. Stroked as they are, curves that wide would each
// turn the pen (tens of thousands of vertices a turn) along every bend of theirs, whatever the
// path's joins, when a PDF page ends, and so would whatever reads the page (two hundred
// closed curves with far handles took 18 seconds and 940 MB as a PDF).
std::vector<Polyline> linesCoveringAsWide(const cairo_path_t& path)
{
  return subpathLinesWith(path, [](Point a, const cairo_path_data_t* data, const auto& lineTo) {
    const std::array<Point, 4> q = {a, Point(data[1].point.x, data[1].point.y),
                                    Point(data[2].point.x, data[2].point.y), Point(data[3].point.x, data[3].point.y)};
    const double stub =
        1e-7 * (farcurve::controlSide(q) + std::abs(q[0].x) + std::abs(q[0].y) + std::abs(q[3].x) + std::abs(q[3].y));
    if (!(stub > 0.0) || !std::isfinite(stub) || (q[1] == a && q[2] == a && q[3] == a)) {
      lineTo(q[3]);  // a curve of no length, or of coordinates beyond measure
      return;
    }
    const auto at = [&q](double t) {
      const double u = 1.0 - t;
      return q[0] * (u * u * u) + q[1] * (3.0 * u * u * t) + q[2] * (3.0 * u * t * t) + q[3] * (t * t * t);
    };
    // The tangent's direction at t, as a step of the stub's length (from the points about it
    // where the curve stops there).
    const auto along = [&](double t) {
      const double u = 1.0 - t;
      Point d = (q[1] - q[0]) * (u * u) + (q[2] - q[1]) * (2.0 * u * t) + (q[3] - q[2]) * (t * t);
      if (d == Point()) {
        d = at(std::min(1.0, t + 1e-6)) - at(std::max(0.0, t - 1e-6));
      }
      const double length = std::hypot(d.x, d.y);
      return length > 0.0 ? d * (stub / length) : Point();
    };
    const std::vector<double> cuts = evenlyBendingPieces(q);
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      const Point p = k == 0 ? q[0] : k + 1 == cuts.size() ? q[3] : at(cuts[k]);
      const Point step = along(cuts[k]);
      if (k > 0) {
        lineTo(p - step);
        lineTo(p);
      }
      if (k + 1 < cuts.size()) {
        lineTo(p + step);
      }
    }
  });
}

// The subpaths of `path` as lines, each curve as the lines Cairo flattens it into within its
// tolerance (see linesCoveringAsWide). The lines of a flattened curve
// leave and arrive some degrees off its own tangents, which at such widths tilts the edges of
// its joins and ends across the page: each curve keeps a stub of no visible length along each
// of its end tangents. `cr`'s current path is replaced.
std::vector<Polyline> flattenedKeepingEndTangents(cairo_t* cr, const cairo_path_t& path)
{
  return subpathLinesWith(path, [cr](Point a, const cairo_path_data_t* data, const auto& lineTo) {
    const Point b(data[1].point.x, data[1].point.y);
    const Point c(data[2].point.x, data[2].point.y);
    const Point d(data[3].point.x, data[3].point.y);
    const Point leaving = b != a ? b - a : c != a ? c - a : d - a;
    const Point arriving = d != c ? d - c : d != b ? d - b : d - a;
    const double size = farcurve::controlSide({a, b, c, d});
    const double stub = 1e-7 * (size + std::abs(a.x) + std::abs(a.y) + std::abs(d.x) + std::abs(d.y));
    const auto along = [stub](Point v) { return v * (stub / std::hypot(v.x, v.y)); };
    if (leaving == Point() || !(stub > 0.0) || !std::isfinite(stub)) {
      lineTo(d);  // a curve of no length, or of coordinates beyond measure
      return;
    }
    cairo_new_path(cr);
    cairo_move_to(cr, a.x, a.y);
    cairo_curve_to(cr, b.x, b.y, c.x, c.y, d.x, d.y);
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    lineTo(a + along(leaving));
    if (flat->status == CAIRO_STATUS_SUCCESS) {
      for (int k = 0; k < flat->num_data; k += flat->data[k].header.length) {
        if (flat->data[k].header.type == CAIRO_PATH_LINE_TO) {
          const Point to(flat->data[k + 1].point.x, flat->data[k + 1].point.y);
          if (to != d) {
            lineTo(to);
          }
        }
      }
    }
    cairo_path_destroy(flat);
    lineTo(d - along(arriving));
    lineTo(d);
  });
}

// The subpaths of `path` (`cr`'s user space) as lines whose stroke far wider than the page covers
// of it what the path's does: each curve as the lines Cairo flattens it into, or, past
// kWideCoverLines in all, as the pieces it bends evenly in. `cr`'s current path is replaced.
std::vector<Polyline> linesForWideCover(cairo_t* cr, const cairo_path_t& path)
{
  // About the lines the path flattens into: beyond the budget, its curves are taken coarser.
  double flatLines = 0.0;
  Point start;
  Point at;
  for (int i = 0; i < path.num_data; i += path.data[i].header.length) {
    const cairo_path_data_t* data = &path.data[i];
    flatLines += 1.0;
    if (data->header.type == CAIRO_PATH_MOVE_TO) {
      start = at = Point(data[1].point.x, data[1].point.y);
    } else if (data->header.type == CAIRO_PATH_LINE_TO) {
      at = Point(data[1].point.x, data[1].point.y);
    } else if (data->header.type == CAIRO_PATH_CLOSE_PATH) {
      at = start;
    } else if (data->header.type == CAIRO_PATH_CURVE_TO) {
      std::array<Point, 4> d = {at, Point(data[1].point.x, data[1].point.y), Point(data[2].point.x, data[2].point.y),
                                Point(data[3].point.x, data[3].point.y)};
      at = d[3];
      for (Point& p : d) {
        cairo_user_to_device(cr, &p.x, &p.y);
      }
      flatLines += std::max(0.0, curveLines(d, cairo_get_tolerance(cr)));
    }
  }
  return flatLines > kWideCoverLines ? linesCoveringAsWide(path) : flattenedKeepingEndTangents(cr, path);
}

// Appends to `outside` what of `piece` (convex) lies outside `cover` (convex): convex pieces
// apart from one another, each cut off by one of the cover's edges, those of no more area than
// `least` left out. The work it took: the points of the piece held against each edge.
double subtractConvex(const std::vector<Point>& piece, const std::vector<Point>& cover, double least,
                      std::vector<std::vector<Point>>& outside)
{
  const double turn = signedArea(cover) > 0.0 ? 1.0 : -1.0;
  // Towards the cover's inside from its edge from point i (nothing for an edge of no length).
  const auto inward = [&](std::size_t i) {
    const Point along = cover[(i + 1) % cover.size()] - cover[i];
    return Point(-along.y, along.x) * turn;
  };
  const auto depth = [](Point p, Point at, Point in) { return (p.x - at.x) * in.x + (p.y - at.y) * in.y; };
  double work = static_cast<double>(piece.size() * cover.size());
  // Untouched when it lies wholly beyond one edge.
  for (std::size_t i = 0; i < cover.size(); ++i) {
    const Point in = inward(i);
    if (in != Point() &&
        std::all_of(piece.begin(), piece.end(), [&](Point p) { return depth(p, cover[i], in) <= 0.0; })) {
      outside.push_back(piece);
      return work;
    }
  }
  std::vector<Point> rest = piece;
  for (std::size_t i = 0; i < cover.size() && rest.size() >= 3; ++i) {
    const Point in = inward(i);
    if (in == Point()) {
      continue;
    }
    work += static_cast<double>(rest.size());
    std::vector<Point> beyond = clipPolygonBeyond(rest, cover[i], in, 0.0);
    if (beyond.size() >= 3 && std::abs(signedArea(beyond)) > least) {
      outside.push_back(std::move(beyond));
    }
    rest = clipPolygonBeyond(rest, cover[i], -in, 0.0);
  }
  return work;  // what is left of the piece lies within the cover
}

// Appends `path` to `data` as Cairo lays out a path's data, each point mapped by `first` and then
// by `second` (quadratic curves as the cubics with the same curve): whatever the coordinates,
// which Cairo itself could not hold.
void appendPathData(const Path& path, const AffineTransform& first, const AffineTransform& second,
                    std::vector<cairo_path_data_t>& data)
{
  const auto header = [&data](cairo_path_data_type_t type, int length) {
    cairo_path_data_t item;
    item.header.type = type;
    item.header.length = length;
    data.push_back(item);
  };
  const auto point = [&](Point p) {
    const Point q = second.apply(first.apply(p));
    cairo_path_data_t item;
    item.point.x = q.x;
    item.point.y = q.y;
    data.push_back(item);
  };
  Point current;
  Point start;
  for (const PathElementView element : path.elements()) {
    const auto& p = element.points;
    switch (element.type) {
    case PathElementType::MoveTo:
      header(CAIRO_PATH_MOVE_TO, 2);
      point(p[0]);
      current = start = p[0];
      break;
    case PathElementType::LineTo:
      header(CAIRO_PATH_LINE_TO, 2);
      point(p[0]);
      current = p[0];
      break;
    case PathElementType::QuadCurveTo:
      header(CAIRO_PATH_CURVE_TO, 4);
      point(current + (p[0] - current) * (2.0 / 3.0));
      point(p[1] + (p[0] - p[1]) * (2.0 / 3.0));
      point(p[1]);
      current = p[1];
      break;
    case PathElementType::CurveTo:
      header(CAIRO_PATH_CURVE_TO, 4);
      point(p[0]);
      point(p[1]);
      point(p[2]);
      current = p[2];
      break;
    case PathElementType::CloseSubpath:
      header(CAIRO_PATH_CLOSE_PATH, 1);
      current = start;
      break;
    }
  }
}

// What a plain stroke of `lines` leaves uncovered of `box` when half its width reaches farther
// than any point of the box lies from any point of the lines, as `radius` does too (see
// wideStrokeCover): convex pieces apart from one another, those of no more area than `least`
// left out. Each subpath's cover is taken from the pieces in turn, until none is left; nullopt
// once that has taken more than `budget` work (see subtractConvex) or left more than
// kMostUncoveredPieces pieces. The cover's polygons are made one at a time, and only until
// nothing is left (a single subpath of a zigzag with tens of thousands of corners covers the box
// with its first band): each made is counted in `polygonsMade`.
std::optional<std::vector<std::vector<Point>>> uncoveredByWideStroke(const std::vector<Polyline>& lines, double radius,
                                                                     cairo_line_cap_t cap, const Rect& box,
                                                                     const WideJoins& joins, double least,
                                                                     double budget, double& polygonsMade)
{
  std::vector<std::vector<Point>> uncovered = {
      {{box.minX(), box.minY()}, {box.maxX(), box.minY()}, {box.maxX(), box.maxY()}, {box.minX(), box.maxY()}}};
  std::vector<std::vector<Point>> left;
  double work = 0.0;
  bool overBudget = false;
  const auto subtract = [&](std::vector<Point> polygon, bool) {
    polygonsMade += 1.0;
    left.clear();
    for (const std::vector<Point>& piece : uncovered) {
      work += subtractConvex(piece, polygon, least, left);
    }
    uncovered.swap(left);
    if (uncovered.empty()) {
      return false;
    }
    overBudget = work > budget || uncovered.size() > DrawingContext::kMostUncoveredPieces;
    return !overBudget;
  };
  for (std::size_t i = 0; i < lines.size() && !uncovered.empty(); ++i) {
    visitWideStrokeCover(lines[i], radius, cap, box, joins, subtract);
    if (overBudget) {
      return std::nullopt;
    }
  }
  return uncovered;
}

// Sets `cr`'s path to `box` less the `pieces` within it (apart from one another) under the
// even-odd rule, which the caller restores: the edges of the path.
double setBoxLessPieces(cairo_t* cr, const Rect& box, const std::vector<std::vector<Point>>& pieces)
{
  cairo_new_path(cr);
  cairo_rectangle(cr, box.minX(), box.minY(), box.width(), box.height());
  double edges = 4.0;
  for (const std::vector<Point>& piece : pieces) {
    cairo_move_to(cr, piece.front().x, piece.front().y);
    for (std::size_t i = 1; i < piece.size(); ++i) {
      cairo_line_to(cr, piece[i].x, piece[i].y);
    }
    cairo_close_path(cr);
    edges += static_cast<double>(piece.size());
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  return edges;
}

}  // namespace

bool DrawingContext::fillWideStrokeOnBitmap()
{
  cairo_t* cr = cairo();
  const double halfWidth = cairo_get_line_width(cr) / 2;
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  const AffineTransform ctm = fromCairo(matrix);
  const std::optional<AffineTransform> toUser = ctm.inverted();
  if (!toUser) {
    return false;
  }
  // The box around the path, its kept curved paths and the clip (user space).
  const Rect clip = clipExtentsOf(cr);
  std::optional<Rect> around;
  if (cairo_has_current_point(cr)) {
    around = pathExtentsOf(cr);
  }
  for (const std::vector<KeptPath>* kept : {&curvedPaths_, &farPaths_}) {
    for (const KeptPath& path : *kept) {
      if (const std::optional<Rect> box = path.path.controlPointBounds()) {
        const Rect user = toUser->apply(path.ctm.apply(*box));
        around = around ? around->united(user) : user;
      }
    }
  }
  if (!around) {
    return false;
  }
  const Rect all = around->united(clip);
  const double diagonal = std::hypot(all.width(), all.height());
  if (!(std::isfinite(diagonal) && diagonal > 0.0 && halfWidth > 2.0 * diagonal)) {
    return false;
  }
  // The whole path, its curved paths added as they are (they lie within Cairo's range), read
  // back in the current user space, and its far paths mapped there; put back as it was when the
  // cover is not filled.
  cairo_path_t* saved = cairo_copy_path(cr);
  if (saved->status != CAIRO_STATUS_SUCCESS) {
    cairo_path_destroy(saved);
    return false;
  }
  for (const KeptPath& kept : curvedPaths_) {
    if (kept.ctm.inverted()) {
      const cairo_matrix_t m = toCairo(kept.ctm);
      cairo_set_matrix(cr, &m);
      appendPath(kept.path);
    }
  }
  cairo_set_matrix(cr, &matrix);
  cairo_path_t* path = cairo_copy_path(cr);
  std::vector<Polyline> lines;
  const bool read = path->status == CAIRO_STATUS_SUCCESS;
  if (read && farPaths_.empty()) {
    lines = linesForWideCover(cr, *path);
  } else if (read) {
    // Curves beyond Cairo's range are not flattened by it: all are taken as the pieces they
    // bend evenly in.
    std::vector<cairo_path_data_t> data(path->data, path->data + path->num_data);
    for (const KeptPath& far : farPaths_) {
      appendPathData(far.path, far.ctm, *toUser, data);
    }
    cairo_path_t whole{CAIRO_STATUS_SUCCESS, data.data(), static_cast<int>(data.size())};
    lines = linesCoveringAsWide(whole);
  }
  cairo_path_destroy(path);
  const auto putBack = [&] {
    cairo_new_path(cr);
    cairo_append_path(cr, saved);
    cairo_path_destroy(saved);
  };
  if (!read) {
    putBack();
    return false;
  }
  // Every point of the box lies within `radius` of every point of the path, and within half the
  // width.
  const double radius = 2.0 * diagonal;
  const double margin = 0.01 * diagonal;
  const Rect box(clip.minX() - margin, clip.minY() - margin, clip.width() + 2 * margin, clip.height() + 2 * margin);
  const WideJoins joins{cairo_get_line_join(cr), cairo_get_miter_limit(cr), halfWidth};
  const std::optional<std::vector<std::vector<Point>>> uncovered =
      uncoveredByWideStroke(lines, radius, cairo_get_line_cap(cr), box, joins,
                            kLeastUncoveredArea / std::abs(ctm.determinant()), wideStrokeCoverWork_,
                            wideStrokeCoverPolygons_);
  if (!uncovered) {
    putBack();  // too costly to find: Cairo strokes it
    return false;
  }
  cairo_path_destroy(saved);
  curvedPaths_.clear();
  farPaths_.clear();
  const cairo_fill_rule_t rule = cairo_get_fill_rule(cr);
  wideStrokeCoverLines_ += setBoxLessPieces(cr, box, *uncovered);
  cairo_fill(cr);
  cairo_set_fill_rule(cr, rule);
  return true;
}

bool DrawingContext::fillWideStrokeCover(double radius, double halfWidth)
{
  cairo_t* cr = cairo();
  cairo_path_t* path = cairo_copy_path(cr);
  if (path->status != CAIRO_STATUS_SUCCESS) {
    cairo_path_destroy(path);
    return false;
  }
  const std::vector<Polyline> lines = linesForWideCover(cr, *path);
  cairo_path_destroy(path);
  // A little beyond the clip, so that no edge of the cover lies along it.
  const double margin = 0.01 * radius / 2;
  const Rect box = clipExtentsOf(cr).insetBy(-margin, -margin);
  const cairo_line_cap_t cap = cairo_get_line_cap(cr);
  const WideJoins joins{cairo_get_line_join(cr), cairo_get_miter_limit(cr), halfWidth};
  const cairo_fill_rule_t rule = cairo_get_fill_rule(cr);
  // Written as the box less what the stroke leaves uncovered of it where that is found within
  // the budget (a few lines however long the path), else as the cover of every line.
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  const double scale = std::abs(fromCairo(matrix).determinant());
  if (const auto uncovered = uncoveredByWideStroke(lines, radius, cap, box, joins, kLeastUncoveredArea / scale,
                                                   kWideStrokeCoverWork, wideStrokeCoverPolygons_)) {
    setBoxLessPieces(cr, box, *uncovered);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, rule);
    return true;
  }
  const std::vector<std::vector<Point>> cover = wideStrokeCover(lines, radius, cap, box, joins);
  wideStrokeCoverPolygons_ += static_cast<double>(cover.size());
  cairo_new_path(cr);
  for (const std::vector<Point>& polygon : cover) {
    cairo_move_to(cr, polygon.front().x, polygon.front().y);
    for (std::size_t i = 1; i < polygon.size(); ++i) {
      cairo_line_to(cr, polygon[i].x, polygon[i].y);
    }
    cairo_close_path(cr);
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  cairo_set_fill_rule(cr, rule);
  return true;
}

double DrawingContext::diagonalWithClip(const Rect& pathBox) const
{
  const Rect around = pathBox.united(clipExtentsOf(context_.get()));
  return std::hypot(around.width(), around.height());
}

void DrawingContext::strokeWithinClip(double lines)
{
  cairo_t* cr = cairo();
  const double width = cairo_get_line_width(cr);
  // With round joins a stroke is the union of the lines' bands, of the caps and of a circle's
  // sector outside every corner. Once half the width exceeds the farthest any point of the clip
  // lies from any point of the path (the diagonal of the box around both, in user units), every
  // band covers exactly the clip points whose foot falls on its line, every cap those beyond its
  // end and every sector those in its angle, whatever the width beyond: twice that diagonal
  // covers in the clip what the width does. A miter or bevel join covers the same wedge as far
  // as its edge, which lies out by half the width times the cosine of half the corner's turn:
  // with such joins the width is narrowed only to where that edge lies as far out as the round
  // join's radius does, and not at all for a corner that turns right back (subpaths of single
  // open lines or curves have no corners).
  // Cairo flattens each round part into a number of lines that grows with the square root of its
  // radius in pixels, which for a width of 1e12 is some hundred thousand per corner.
  double narrowed = width;
  const double diagonal = diagonalWithClip(pathExtentsOf(cr));
  const bool farther = std::isfinite(diagonal) && diagonal > 0.0;
  const double reach = cairo_get_line_join(cr) == CAIRO_LINE_JOIN_ROUND ? 1.0 : sharpestCornerReach(cr);
  if (reach > 0.0 && farther && width > 4.0 * diagonal / reach) {
    narrowed = 4.0 * diagonal / reach;
  }
  widestLineStroked_ = std::max(widestLineStroked_, narrowed);
  // A round cap whose radius reaches past every point of the clip from every point of the path
  // covers the clip points beyond its end, as a square cap of that width does; Cairo makes the
  // round one of the pen's vertices, about 2 pi times the square root of the radius in pixels
  // (a corner that turns right back keeps a bevel or miter stroke as wide as it is, and 2,000
  // subpaths 1e12 wide took minutes and gigabytes).
  const cairo_line_cap_t cap = cairo_get_line_cap(cr);
  const bool squared = cap == CAIRO_LINE_CAP_ROUND && farther && narrowed / 2 > 1.5 * diagonal;
  if (squared) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  }
  // A vector target works through every round join and cap of the stroke, however wide, when
  // its page ends (a zigzag of tens of thousands of corners takes seconds and gigabytes), and
  // a corner that turns right back keeps the stroke as wide as it is (one such corner and a
  // curve 1e12 wide took 11 seconds and 600 MB as a PDF): there a stroke whose half width
  // reaches past the clip from every point of the path is written as the area it covers of the
  // clip.
  const bool covered =
      !raster_ && farther && width / 2 > 2.0 * diagonal && fillWideStrokeCover(2.0 * diagonal, width / 2);
  if (!covered && narrowed == width) {
    strokePriced(lines);
  } else if (!covered) {
    cairo_set_line_width(cr, narrowed);
    strokePriced(lines);
    cairo_set_line_width(cr, width);
  }
  cairo_set_line_cap(cr, cap);
}

void DrawingContext::clip(FillRule rule)
{
  const double elements = static_cast<double>(pathElements_);
  pathElements_ = 0;
  const double linesBefore = curvedPathLines_;
  appendCurvedPaths(0.0);
  const double farLines = appendFarPathsCut();
  cairo_t* cr = cairo();
  cairo_set_fill_rule(cr, cairoFillRule(rule));
  style_.clipped = true;
  const double lines = elements + curvedPathLines_ - linesBefore + farLines;
  // Past what Cairo intersects quickly with everything drawn under it, a clip is swept or kept
  // as its coverage; one kept so before (elements that each name the same clip) is used again.
  const cairo_surface_type_t type = cairo_surface_get_type(surface_);
  const bool page = !raster_ && (type == CAIRO_SURFACE_TYPE_PS || type == CAIRO_SURFACE_TYPE_PDF);
  std::shared_ptr<cairo_path_t> candidate;
  std::uint64_t key = 0;
  if (denseFillsChecked_ && lines > kClipLinesForAGroup && (raster_ || page)) {
    candidate = softClipCandidate(rule, key);
    if (candidate && clipKeptBefore(*candidate, rule, key)) {
      check("clip");
      return;
    }
  }
  if (raster_ && (mayBeDense(elements, curvedPathLines_ - linesBefore + farLines) || candidate)) {
    bool dense = false;
    if (std::optional<FillSweep> sweep = denseFillSweep(rule, &dense, candidate.get()); sweep && (dense || candidate)) {
      if (dense) {
        ++denseFills_;
        clipSwept(*sweep);
      } else {
        clipSoftly(*sweep, rule, lines, std::move(candidate), key);
      }
      check("clip");
      return;
    }
  }
  if (page && candidate) {
    clipOnPageSoftly(rule, lines, std::move(candidate), key);
    check("clip");
    return;
  }
  style_.clipLines = std::max(style_.clipLines, lines);
  cairo_clip(cr);
  check("clip");
}

void DrawingContext::clipSwept(FillSweep& sweep)
{
  cairo_t* cr = context_.get();
  cairo_new_path(cr);
  const int columns = sweep.width();
  const int rows = sweep.height();
  const double left = sweep.left();
  const double top = sweep.top();
  if (columns == 0 || rows == 0) {
    cairo_clip(cr);  // nothing shows
    return;
  }
  // Which pixels the clip covers at least half of, a bit each.
  const std::size_t rowWords = (static_cast<std::size_t>(columns) + 63) / 64;
  std::vector<std::uint64_t> inside(rowWords * static_cast<std::size_t>(rows), 0);
  const std::size_t held = sweep.bytesHeld();
  const bool whole = sweep.sweep(
      [&](const std::uint8_t* levels, int stride, int, int y, int bandWidth, int bandRows) {
        for (int row = 0; row < bandRows; ++row) {
          std::uint64_t* bits = &inside[static_cast<std::size_t>(y - static_cast<int>(top) + row) * rowWords];
          const std::uint8_t* level = levels + static_cast<std::ptrdiff_t>(row) * stride;
          for (int x = 0; x < bandWidth; ++x) {
            bits[x / 64] |= level[x] >= 128 ? std::uint64_t{1} << (x % 64) : 0;
          }
        }
      },
      [] { return cancellationRequested(); });
  sweptSampleRows_ += sweep.sampleRowsStepped();
  sweptLinesReleased(held);
  if (!whole) {
    cairo_clip(cr);  // no longer wanted: nothing more shows
    return;
  }
  // Cairo clips to whole-pixel boxes without a scan conversion. Runs of covered pixels become
  // boxes, grown down while the rows below have the same runs; a clip of more boxes than
  // kMostClipBoxes takes cells of 2, 4, ... pixels a side instead, covered where most of their
  // pixels are.
  const auto covered = [&](int x, int y) {
    return ((inside[static_cast<std::size_t>(y) * rowWords + static_cast<std::size_t>(x) / 64] >> (x % 64)) & 1) != 0;
  };
  struct Box {
    int x;
    int y;
    int width;
    int height;
  };
  std::vector<Box> boxes;
  for (int cell = 1;; cell *= 2) {
    boxes.clear();
    std::vector<std::size_t> open;  // the boxes of the row of cells above, in order
    std::vector<std::pair<int, int>> runs;
    std::vector<std::pair<int, int>> above;
    bool tooMany = false;
    for (int y = 0; y < rows && !tooMany; y += cell) {
      runs.clear();
      const int cellRows = std::min(cell, rows - y);
      for (int x = 0; x < columns; x += cell) {
        const int cellColumns = std::min(cell, columns - x);
        int count = 0;
        for (int cy = y; cy < y + cellRows; ++cy) {
          for (int cx = x; cx < x + cellColumns; ++cx) {
            count += covered(cx, cy) ? 1 : 0;
          }
        }
        if (2 * count >= cellRows * cellColumns) {
          if (!runs.empty() && runs.back().second == x) {
            runs.back().second = x + cellColumns;
          } else {
            runs.emplace_back(x, x + cellColumns);
          }
        }
      }
      if (runs == above && !runs.empty()) {
        for (const std::size_t index : open) {
          boxes[index].height += cellRows;
        }
        continue;
      }
      open.clear();
      for (const auto& [from, to] : runs) {
        open.push_back(boxes.size());
        boxes.push_back({from, y, to - from, cellRows});
      }
      above = runs;
      tooMany = boxes.size() > kMostClipBoxes;
    }
    if (!tooMany) {
      break;
    }
  }
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  for (const Box& b : boxes) {
    cairo_rectangle(cr, left + b.x, top + b.y, b.width, b.height);
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
  cairo_set_matrix(cr, &matrix);
  style_.clipBoxes = std::max(style_.clipBoxes, boxes.size());
}

void DrawingContext::strokeUnderClip()
{
  cairo_t* cr = cairo();
  if ((style_.clipBoxes <= kClipBoxesForAGroup && !(style_.clipLines > kClipLinesForAGroup)) ||
      cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) {
    cairo_stroke(cr);
    return;
  }
  ++strokesGroupedUnderClip_;
  const Rect clipBox = clipExtentsOf(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_save(cr);
  cairo_reset_clip(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, clipBox.minX(), clipBox.minY(), clipBox.width(), clipBox.height());
  cairo_clip(cr);
  cairo_append_path(cr, path);
  cairo_path_destroy(path);
  cairo_push_group(cr);
  cairo_stroke(cr);
  cairo_pattern_t* group = cairo_pop_group(cr);
  cairo_restore(cr);  // the boxes again
  cairo_new_path(cr);
  cairo_pattern_t* source = cairo_pattern_reference(cairo_get_source(cr));
  cairo_set_source(cr, group);
  cairo_paint(cr);
  cairo_set_source(cr, source);
  cairo_pattern_destroy(source);
  cairo_pattern_destroy(group);
}

bool DrawingContext::fillPathDeferred(const Path& path, const AffineTransform& transform, FillRule rule,
                                      const Color& rgba, const Rect& deviceBox)
{
  if (!raster_ || broken_ || style_.softClip || !deviceBox.isFinite() || reachesBeyondCairo(deviceBox) ||
      !transform.isFiniteAndInvertible() || !path.isFinite()) {
    return false;
  }
  // Whole pixels, so that two fills in the same batch never share one; far-off boxes are
  // clamped, which keeps them apart from everything on a bitmap.
  const auto cell = [](double value, double (*round)(double)) {
    return static_cast<long>(std::clamp(round(value), -1.0e9, 1.0e9));
  };
  const PixelBox box{cell(deviceBox.minX(), std::floor), cell(deviceBox.minY(), std::floor),
                     cell(deviceBox.maxX(), std::ceil), cell(deviceBox.maxY(), std::ceil)};
  const double color[4] = {unitValue(rgba.red()), unitValue(rgba.green()), unitValue(rgba.blue()),
                           unitValue(rgba.alpha())};
  const InPlace inPlace = fillBoxInPlace(path, transform, color, box);
  if (inPlace == InPlace::Drawn) {
    return true;
  }
  if (deferred_.count > 0 &&
      (!std::equal(color, color + 4, deferred_.color) || rule != deferred_.rule ||
       deferred_.count >= kMaxDeferredFills || deferredFillsTouch(box))) {
    flushFills();
  }
  cairo_t* cr = context_.get();
  if (deferred_.count == 0) {
    deferred_.transform = DrawingContext::transform();  // put back when the fills are drawn
    std::copy(color, color + 4, deferred_.color);
    deferred_.rule = rule;
    deferred_.extent = box;
    cairo_new_path(cr);  // the waiting fills own the current path
    farPaths_.clear();
    curvedPaths_.clear();
    // Their paths come mapped to device space (appendPath's mapping, as Cairo would map them).
    cairo_identity_matrix(cr);
  }
  appendPath(path, &transform);
  ++deferred_.count;
  deferred_.lines += static_cast<double>(path.elementCount()) +
                     curveLinesOf(path, transform, cairo_get_tolerance(cr));
  deferred_.boxes.push_back(box);
  deferred_.extent = {std::min(deferred_.extent.x0, box.x0), std::min(deferred_.extent.y0, box.y0),
                      std::max(deferred_.extent.x1, box.x1), std::max(deferred_.extent.y1, box.y1)};
  if (!check("add path")) {
    return true;
  }
  if (inPlace == InPlace::DrawnByCairo) {
    flushFills();
    surfaceNotClear_ = cairo_status(context_.get()) == CAIRO_STATUS_SUCCESS;
  }
  return true;
}

bool DrawingContext::deferredFillsTouch(const PixelBox& box) const
{
  const auto overlap = [](const PixelBox& a, const PixelBox& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
  };
  if (!overlap(box, deferred_.extent)) {
    return false;
  }
  return std::any_of(deferred_.boxes.begin(), deferred_.boxes.end(),
                     [&](const PixelBox& waiting) { return overlap(box, waiting); });
}

void DrawingContext::flushFills()
{
  // One fill for the batch: a pixel of one shape may round differently than a fill of its own
  // would give it (by a level or two, now and then), as Cairo samples a row that several shapes
  // share as a whole.
  if (deferred_.count == 0) {
    return;
  }
  deferred_.count = 0;
  deferred_.boxes.clear();
  const double lines = std::exchange(deferred_.lines, 0.0);
  syncPixelsWrittenInPlace();
  cairo_t* cr = context_.get();
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // Short paths may still cross each row thousands of times together (arcs retracing one
  // circle), which Cairo's scan conversion keeps sorted row by row: such a batch is swept, as a
  // dense fill of one long path is. Its paths are in device space, and Cairo's matrix the identity.
  bool swept = false;
  if (mayBeDense(lines, 0.0)) {
    farRowsCutAway_ = 0.0;  // a batch holds no far path cut away
    if (std::optional<FillSweep> sweep = denseFillSweep(deferred_.rule)) {
      ++denseFills_;
      ++denseBatches_;
      const std::size_t held = sweep->bytesHeld();
      sweep->sweep(
          [this](const std::uint8_t* levels, int stride, int x, int y, int bandWidth, int rows) {
            maskWithCoverage(deferred_.color, levels, bandWidth, rows, stride, x, y);
          },
          [] { return cancellationRequested(); });
      sweptSampleRows_ += sweep->sampleRowsStepped();
      sweptLinesReleased(held);
      cairo_new_path(cr);
      swept = true;
    }
  }
  const cairo_matrix_t m = toCairo(deferred_.transform);
  cairo_set_matrix(cr, &m);
  if (!swept) {
    cairo_set_fill_rule(cr, cairoFillRule(deferred_.rule));
    cairo_set_source_rgba(cr, deferred_.color[0], deferred_.color[1], deferred_.color[2], deferred_.color[3]);
    cairo_fill(cr);
  }
  cairo_set_operator(cr, cairoOperator(style_.blendMode));
  check("fill");
}

void DrawingContext::fillPath(const Path& path, FillRule rule)
{
  beginPath();
  addPath(path);
  fill(rule);
}

void DrawingContext::strokePath(const Path& path)
{
  beginPath();
  addPath(path);
  stroke();
}

void DrawingContext::clipToPath(const Path& path, FillRule rule)
{
  beginPath();
  if (!path.isFinite()) {
    // Clipping to nothing would hide everything; a refused clip leaves the clip as it was.
    log("Error, drawing clip path with a non-finite point refused");
    return;
  }
  // Found again as given, the path is not handed to Cairo again (a clip of many lines kept as
  // its coverage, see clipGivenBefore).
  const AffineTransform placed = transform();
  const Rect box = nearDeviceBox(0.0);
  if (clipGivenBefore(path, rule, placed, box)) {
    check("clip");
    return;
  }
  const std::shared_ptr<const SoftClip> within = style_.softClip;
  addPath(path);
  clip(rule);
  if (style_.softClip != nullptr && style_.softClip != within) {
    clipsGiven_.push_back(ClipGiven{path.transformed(placed), rule, box, within, style_.softClip});
    if (clipsGiven_.size() > kSoftClipsKept) {
      clipsGiven_.erase(clipsGiven_.begin());
    }
  }
}

void DrawingContext::fillRect(const Rect& rect)
{
  beginPath();
  addRect(rect);
  fill(FillRule::NonZero);
}

void DrawingContext::strokeRect(const Rect& rect)
{
  beginPath();
  addRect(rect);
  stroke();
}

void DrawingContext::clipToRect(const Rect& rect)
{
  beginPath();
  if (!rect.isFinite()) {
    log("Error, drawing clip rectangle %@ refused", rect.description());
    return;
  }
  addRect(rect);
  clip(FillRule::NonZero);
}

void DrawingContext::clearRect(const Rect& rect)
{
  hardenSoftClip();
  cairo_t* cr = cairo();
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_new_path(cr);
  if (rect.isFinite()) {
    const Rect r = rect.standardized();
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_fill(cr);
  } else {
    log("Error, drawing clear rectangle %@ refused", rect.description());
  }
  cairo_restore(cr);
  check("clear rectangle");
}

void DrawingContext::clear()
{
  hardenSoftClip();
  cairo_t* cr = cairo();
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  surfaceNotClear_ = false;  // a clearing paint leaves the surface clear to Cairo
  cairo_restore(cr);
  check("clear");
}

bool DrawingContext::flattensTranslucency() const
{
  return appliesOpacity_ && cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS;
}

bool DrawingContext::turnsRepeatsIntoPixels() const
{
  return cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS;
}

double DrawingContext::fallbackPixelsPerUnit() const
{
  if (raster_) {
    return 1.0;
  }
  double resolutionX = 0.0;
  double resolutionY = 0.0;
  cairo_surface_get_fallback_resolution(surface_, &resolutionX, &resolutionY);
  // Coarser than a point on a page so large that its pictures would be too (see Surface::eps).
  const double scale = std::max(resolutionX, resolutionY) / 72.0;
  return std::isfinite(scale) ? std::clamp(scale, 1.0 / 72.0, 16.0) : 1.0;
}

void DrawingContext::beginTransparencyGroup()
{
  if (!appliesOpacity_) {
    if (!broken_) {
      cairo_save(cairo());
    }
    frames_.push_back({FrameKind::Group, style_, !broken_, MaskMode::Alpha, false});
    check("begin transparency group");
    return;
  }
  if (!broken_) {
    cairo_push_group(cairo());
    ++groupsMade_;
  }
  frames_.push_back({FrameKind::Group, style_, !broken_});
  check("begin transparency group");
}

void DrawingContext::endTransparencyGroup(double opacity)
{
  if (frames_.empty() || frames_.back().kind != FrameKind::Group) {
    log("Error, drawing context transparency group ended without a matching begin");
    return;
  }
  const Frame frame = frames_.back();
  frames_.pop_back();
  style_ = frame.style;
  if (!frame.live || broken_) {
    return;
  }
  cairo_t* cr = cairo();
  if (!frame.composites) {
    cairo_restore(cr);
    check("end transparency group");
    return;
  }
  cairo_pop_group_to_source(cr);  // restores the state saved at begin, operator included
  paintWithAlpha(cr, unitValue(opacity) * style_.alpha);
  check("end transparency group");
}

void DrawingContext::beginMaskedGroup()
{
  if (!broken_) {
    cairo_push_group(cairo());
    ++groupsMade_;
  }
  frames_.push_back({FrameKind::Masked, style_, !broken_});
  check("begin masked group");
}

void DrawingContext::beginMask(MaskMode mode)
{
  if (frames_.empty() || frames_.back().kind != FrameKind::Masked) {
    log("Error, drawing context mask begun without a masked group");
    return;
  }
  const bool live = frames_.back().live && !broken_;
  if (live) {
    cairo_push_group(cairo());
    ++groupsMade_;
  }
  frames_.push_back({FrameKind::Mask, style_, live, mode});
  check("begin mask");
}

void DrawingContext::endMaskedGroup()
{
  if (frames_.size() < 2 || frames_.back().kind != FrameKind::Mask ||
      frames_[frames_.size() - 2].kind != FrameKind::Masked) {
    log("Error, drawing context masked group ended without a matching begin");
    return;
  }
  const Frame mask = frames_.back();
  frames_.pop_back();
  const Frame content = frames_.back();
  frames_.pop_back();
  style_ = content.style;
  if (!content.live || !mask.live || broken_) {
    return;  // a failure dropped both groups (every open frame dies with it)
  }
  cairo_t* cr = cairo();
  std::unique_ptr<cairo_pattern_t, PatternDeleter> maskPattern(cairo_pop_group(cr));
  if (mask.maskMode == MaskMode::Luminance) {
    maskPattern.reset(luminanceMask(maskPattern.get()));
  }
  cairo_pop_group_to_source(cr);  // restores the state saved at beginMaskedGroup
  if (!maskPattern) {
    // No mask could be made, or none of it can show: the content shows nothing.
    check("end masked group");
    return;
  }
  throughSoftClip(std::nullopt, cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS, [&] {
    if (style_.alpha < 1.0) {
      cairo_push_group(cr);
      cairo_mask(cr, maskPattern.get());
      cairo_pop_group_to_source(cr);
      paintWithAlpha(cr, style_.alpha);
    } else {
      cairo_mask(cr, maskPattern.get());
    }
  });
  check("end masked group");
}

cairo_pattern_t* DrawingContext::luminanceMask(cairo_pattern_t* group)
{
  cairo_surface_t* groupSurface = nullptr;
  if (cairo_pattern_get_surface(group, &groupSurface) != CAIRO_STATUS_SUCCESS || groupSurface == nullptr) {
    log("Error, drawing context luminance mask without a group surface");
    return nullptr;
  }
  const auto toLuminance = [](cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    for (int y = 0; y < height && data != nullptr; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < width; ++x) {
        const std::uint32_t pixel = row[x];
        // Premultiplied components: the weighted sum is already luminance times alpha. Only
        // the alpha of a mask counts; the pixel is kept premultiplied white.
        const std::uint32_t level =
            AlphaMask::luminanceLevel((pixel >> 16) & 0xffu, (pixel >> 8) & 0xffu, pixel & 0xffu);
        row[x] = level * 0x01010101u;
      }
    }
    cairo_surface_mark_dirty(surface);
  };
  if (cairo_surface_get_type(groupSurface) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_image_surface_get_format(groupSurface) == CAIRO_FORMAT_ARGB32) {
    // A bitmap target: the group is a bitmap of the target's pixels, turned where it is.
    toLuminance(groupSurface);
    return cairo_pattern_reference(group);
  }
  // A vector target. The group's pattern space is device space (its matrix is the user space's
  // transformation); the part of device space that can show anything is the clip's, cut to the
  // mask's own ink where the group records it.
  cairo_t* cr = context_.get();
  const Rect clip = clipDeviceBox();
  double minX = clip.minX();
  double minY = clip.minY();
  double maxX = clip.maxX();
  double maxY = clip.maxY();
  if (cairo_surface_get_type(groupSurface) == CAIRO_SURFACE_TYPE_RECORDING) {
    double inkX = 0.0;
    double inkY = 0.0;
    double inkWidth = 0.0;
    double inkHeight = 0.0;
    cairo_recording_surface_ink_extents(groupSurface, &inkX, &inkY, &inkWidth, &inkHeight);
    double offsetX = 0.0;
    double offsetY = 0.0;
    cairo_surface_get_device_offset(groupSurface, &offsetX, &offsetY);
    minX = std::max(minX, inkX - offsetX);
    minY = std::max(minY, inkY - offsetY);
    maxX = std::min(maxX, inkX - offsetX + inkWidth);
    maxY = std::min(maxY, inkY - offsetY + inkHeight);
  }
  minX = std::floor(minX);
  minY = std::floor(minY);
  maxX = std::ceil(maxX);
  maxY = std::ceil(maxY);
  if (!(maxX > minX) || !(maxY > minY)) {
    return nullptr;  // nothing of the mask can show
  }
  double resolutionX = 0.0;
  double resolutionY = 0.0;
  cairo_surface_get_fallback_resolution(surface_, &resolutionX, &resolutionY);
  double scale = std::clamp(std::max(resolutionX, resolutionY) / 72.0, 1.0, 16.0);
  const double area = (maxX - minX) * (maxY - minY);
  if (area * scale * scale > kMaxLuminanceMaskPixels) {
    scale = std::sqrt(kMaxLuminanceMaskPixels / area);
  }
  const int width = std::max(1, static_cast<int>(std::ceil((maxX - minX) * scale)));
  const int height = std::max(1, static_cast<int>(std::ceil((maxY - minY) * scale)));
  cairo_surface_t* bitmap = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(bitmap) != CAIRO_STATUS_SUCCESS) {
    log("Error, drawing context luminance mask of %d x %d: %@", width, height,
        cairo_status_to_string(cairo_surface_status(bitmap)));
    cairo_surface_destroy(bitmap);
    return nullptr;
  }
  {
    cairo_t* raster = cairo_create(bitmap);
    cairo_scale(raster, width / (maxX - minX), height / (maxY - minY));
    cairo_translate(raster, -minX, -minY);
    cairo_pattern_t* source = cairo_pattern_create_for_surface(groupSurface);
    cairo_set_source(raster, source);
    cairo_paint(raster);
    cairo_pattern_destroy(source);
    cairo_destroy(raster);
  }
  toLuminance(bitmap);
  cairo_pattern_t* result = cairo_pattern_create_for_surface(bitmap);
  cairo_surface_destroy(bitmap);
  // User space to device space, then to the bitmap's pixels.
  cairo_matrix_t userToPixels;
  cairo_get_matrix(cr, &userToPixels);
  cairo_matrix_t deviceToPixels;
  cairo_matrix_init_scale(&deviceToPixels, width / (maxX - minX), height / (maxY - minY));
  cairo_matrix_translate(&deviceToPixels, -minX, -minY);
  cairo_matrix_multiply(&userToPixels, &userToPixels, &deviceToPixels);
  cairo_pattern_set_matrix(result, &userToPixels);
  cairo_pattern_set_filter(result, CAIRO_FILTER_GOOD);
  return result;
}

double DrawingContext::linearGradientRepeats(Point start, Point end, const Rect& area)
{
  // The span of the area's corners along the gradient, in gradient lengths.
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double squared = dx * dx + dy * dy;
  if (!(squared > 0.0)) {
    return 0.0;
  }
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  for (const Point& corner : {Point(area.minX(), area.minY()), Point(area.maxX(), area.minY()),
                              Point(area.minX(), area.maxY()), Point(area.maxX(), area.maxY())}) {
    const double t = ((corner.x - start.x) * dx + (corner.y - start.y) * dy) / squared;
    low = std::min(low, t);
    high = std::max(high, t);
  }
  const double span = high - low;
  return std::isnan(span) ? std::numeric_limits<double>::infinity() : span;
}

double DrawingContext::radialGradientRepeats(Point startCenter, double startRadius, Point endCenter,
                                             double endRadius, const Rect& area)
{
  // A circle of the gradient grows by the radii's difference and moves by the centres' distance
  // each repeat: the area's farthest corner from either centre, with the radii, is crossed in
  // about that many steps of the larger of the two.
  const double step = std::max(std::abs(endRadius - startRadius), std::hypot(endCenter.x - startCenter.x,
                                                                              endCenter.y - startCenter.y));
  if (!(step > 0.0)) {
    return 0.0;
  }
  double reach = 0.0;
  for (const Point& corner : {Point(area.minX(), area.minY()), Point(area.maxX(), area.minY()),
                              Point(area.minX(), area.maxY()), Point(area.maxX(), area.maxY())}) {
    for (const Point& center : {startCenter, endCenter}) {
      reach = std::max(reach, std::hypot(corner.x - center.x, corner.y - center.y));
    }
  }
  const double repeats = (2.0 * reach + startRadius + endRadius) / step;
  return std::isnan(repeats) ? std::numeric_limits<double>::infinity() : repeats;
}

Gradient DrawingContext::drawnStops(const Gradient& gradient)
{
  Gradient stops;
  stops.reserve(std::min(gradient.size(), kMostGradientStops));
  double previous = 0.0;
  for (const GradientStop& stop : gradient) {
    previous = std::max(previous, unitValue(stop.location));
    if (gradient.size() <= kMostGradientStops) {
      stops.push_back({previous, stop.color});
    }
  }
  if (gradient.size() <= kMostGradientStops) {
    return stops;
  }
  // Sampled in one walk along the stops: each sample lies at or past the stop last passed.
  const auto location = [&](std::size_t i) { return unitValue(gradient[i].location); };
  std::size_t next = 0;  // the first stop past the sample
  double passed = 0.0;   // the clamped location of the stop before `next`
  for (std::size_t k = 0; k < kMostGradientStops; ++k) {
    const double at = static_cast<double>(k) / static_cast<double>(kMostGradientStops - 1);
    while (next < gradient.size() && std::max(passed, location(next)) <= at) {
      passed = std::max(passed, location(next));
      ++next;
    }
    Color color;
    if (next == 0) {
      color = gradient.front().color;
    } else if (next == gradient.size()) {
      color = gradient.back().color;
    } else {
      const Color& from = gradient[next - 1].color;
      const Color& to = gradient[next].color;
      const double span = std::max(passed, location(next)) - passed;
      const double f = span > 0.0 ? (at - passed) / span : 1.0;
      const auto mix = [f](double a, double b) { return unitValue(a + (b - a) * f); };
      color = Color::rgb(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()),
                         mix(from.alpha(), to.alpha()));
    }
    stops.push_back({at, color});
  }
  return stops;
}

Color DrawingContext::meanColor(const Gradient& gradient)
{
  // Colours are interpolated straight between stops and continue beyond the ends: each piece
  // adds its length times the mean of its ends, each colour weighted by its alpha.
  double sum[4] = {0.0, 0.0, 0.0, 0.0};
  const auto add = [&](const Color& from, const Color& to, double length) {
    const double a0 = unitValue(from.alpha());
    const double a1 = unitValue(to.alpha());
    sum[0] += length * (unitValue(from.red()) * a0 + unitValue(to.red()) * a1) / 2.0;
    sum[1] += length * (unitValue(from.green()) * a0 + unitValue(to.green()) * a1) / 2.0;
    sum[2] += length * (unitValue(from.blue()) * a0 + unitValue(to.blue()) * a1) / 2.0;
    sum[3] += length * (a0 + a1) / 2.0;
  };
  if (gradient.empty()) {
    return Color::grey(0.0, 0.0);
  }
  double previous = 0.0;
  Color previousColor = gradient.front().color;
  for (const GradientStop& stop : gradient) {
    const double location = std::max(previous, unitValue(stop.location));
    add(previousColor, stop.color, location - previous);
    previous = location;
    previousColor = stop.color;
  }
  add(previousColor, previousColor, 1.0 - previous);
  if (!(sum[3] > 0.0)) {
    return Color::grey(0.0, 0.0);
  }
  return Color::rgb(unitValue(sum[0] / sum[3]), unitValue(sum[1] / sum[3]), unitValue(sum[2] / sum[3]),
                    unitValue(sum[3]));
}

void DrawingContext::paintGradient(const Gradient& gradient, cairo_pattern_t* pattern, GradientSpread spread)
{
  std::unique_ptr<cairo_pattern_t, PatternDeleter> owned(pattern);
  if (spread != GradientSpread::Pad && tPageBudget) {
    // Priced over the clip's box in user space, where the pattern's points are.
    cairo_t* cr = cairo();
    const Rect area = clipExtentsOf(cr);
    double repeats = 0.0;
    if (cairo_pattern_get_type(pattern) == CAIRO_PATTERN_TYPE_LINEAR) {
      double sx = 0.0;
      double sy = 0.0;
      double ex = 0.0;
      double ey = 0.0;
      cairo_pattern_get_linear_points(pattern, &sx, &sy, &ex, &ey);
      repeats = linearGradientRepeats(Point(sx, sy), Point(ex, ey), area);
    } else {
      double cx0 = 0.0;
      double cy0 = 0.0;
      double r0 = 0.0;
      double cx1 = 0.0;
      double cy1 = 0.0;
      double r1 = 0.0;
      cairo_pattern_get_radial_circles(pattern, &cx0, &cy0, &r0, &cx1, &cy1, &r1);
      repeats = radialGradientRepeats(Point(cx0, cy0), r0, Point(cx1, cy1), r1, area);
    }
    PageBudget& budget = *tPageBudget;
    if (!(repeats <= budget.left)) {
      if (!budget.logged) {
        budget.logged = true;
        log("Warning, a gradient repeating %g times across what it paints is drawn as its mean colour: the "
            "gradients of a PDF or EPS file may repeat %g times in all",
            repeats, kMaxVectorGradientRepeats);
      }
      const Color mean = meanColor(drawnStops(gradient));
      cairo_set_source_rgba(cr, mean.red(), mean.green(), mean.blue(), mean.alpha());
      paintWithAlpha(cr, style_.alpha);
      check("paint gradient");
      return;
    }
    budget.left -= repeats;
  }
  for (const GradientStop& stop : drawnStops(gradient)) {
    cairo_pattern_add_color_stop_rgba(pattern, stop.location, unitValue(stop.color.red()),
                                      unitValue(stop.color.green()), unitValue(stop.color.blue()),
                                      unitValue(stop.color.alpha()));
  }
  switch (spread) {
    case GradientSpread::Pad:
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
      break;
    case GradientSpread::Reflect:
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REFLECT);
      break;
    case GradientSpread::Repeat:
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
      break;
  }
  cairo_t* cr = cairo();
  cairo_set_source(cr, pattern);
  paintWithAlpha(cr, style_.alpha);
  check("paint gradient");
}

void DrawingContext::drawLinearGradient(const Gradient& gradient, Point start, Point end, GradientSpread spread)
{
  if (!start.isFinite() || !end.isFinite()) {
    log("Error, drawing linear gradient from %@ to %@ refused", start.description(), end.description());
    return;
  }
  if (gradient.empty() || broken_) {
    return;
  }
  paintGradient(gradient, cairo_pattern_create_linear(start.x, start.y, end.x, end.y), spread);
}

void DrawingContext::drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius,
                                        Point endCenter, double endRadius, GradientSpread spread)
{
  if (!startCenter.isFinite() || !endCenter.isFinite() || !std::isfinite(startRadius) || !std::isfinite(endRadius) ||
      startRadius < 0.0 || endRadius < 0.0) {
    log("Error, drawing radial gradient from %@ radius %g to %@ radius %g refused", startCenter.description(),
        startRadius, endCenter.description(), endRadius);
    return;
  }
  if (gradient.empty() || broken_) {
    return;
  }
  paintGradient(gradient,
                cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y,
                                            endRadius),
                spread);
}

void DrawingContext::drawTiledPattern(const Surface& tile, const AffineTransform& tileToUser, TileSampling sampling)
{
  if (tile.kind() != Surface::Kind::Recording && tile.kind() != Surface::Kind::Bitmap) {
    log("Error, drawing tiled pattern from a surface that is no recording or bitmap");
    return;
  }
  const std::optional<AffineTransform> userToTile = tileToUser.inverted();
  if (!userToTile) {
    log("Error, drawing tiled pattern refused, transform not finite or not invertible: %@", tileToUser.description());
    return;
  }
  if (broken_) {
    return;
  }
  std::unique_ptr<cairo_pattern_t, PatternDeleter> pattern(cairo_pattern_create_for_surface(tile.handle()));
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REPEAT);
  if (sampling == TileSampling::Bilinear) {
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_BILINEAR);
  }
  const cairo_matrix_t m = toCairo(*userToTile);
  cairo_pattern_set_matrix(pattern.get(), &m);
  if (tile.kind() == Surface::Kind::Recording) {
    ++recordedTilesDrawn_;
  }
  cairo_t* cr = cairo();
  cairo_set_source(cr, pattern.get());
  paintWithAlpha(cr, style_.alpha);
  check("draw tiled pattern");
}

void DrawingContext::applyBoxTransform(const Rect& box, double contentWidth, double contentHeight)
{
  // Content top-left (0, 0) goes to the box's minimum x and maximum y: y-up inside the box.
  const Rect r = box.standardized();
  cairo_t* cr = cairo();
  cairo_translate(cr, r.minX(), r.maxY());
  cairo_scale(cr, r.width() / contentWidth, -r.height() / contentHeight);
}

bool DrawingContext::acceptsBitmapBox(const Bitmap& bitmap, const Rect& box)
{
  if (!box.isFinite()) {
    log("Error, drawing bitmap into box %@ refused", box.description());
    return false;
  }
  if (box.isEmpty() || bitmap.width() < 1 || bitmap.height() < 1 || broken_ || !drawsBitmaps_) {
    return false;
  }
  const Rect r = box.standardized();
  const AffineTransform placement =
      transform()
          .translated(r.minX(), r.maxY())
          .scaled(r.width() / static_cast<double>(bitmap.width()), -r.height() / static_cast<double>(bitmap.height()));
  return acceptTransform(placement, "bitmap box");
}

namespace {

// A surface that reads the bitmap's pixels in place; Cairo never writes to a source.
cairo_surface_t* surfaceReading(const Bitmap& bitmap)
{
  return cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap.data())), CAIRO_FORMAT_ARGB32,
      bitmap.width(), bitmap.height(), static_cast<int>(bitmap.stride()));
}

const cairo_user_data_key_t kSharedBitmapKey{};

}  // namespace

void DrawingContext::drawBitmap(const Bitmap& bitmap, const Rect& box, double opacity)
{
  if (!acceptsBitmapBox(bitmap, box)) {
    return;
  }
  // A pixel target composites at once, so Cairo may read the bitmap in place. A vector target
  // keeps its sources until the page ends, so it gets a copy that Cairo owns.
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> source;
  if (raster_) {
    source.reset(surfaceReading(bitmap));
  } else {
    source.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width(), bitmap.height()));
    if (cairo_surface_status(source.get()) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(source.get());
      unsigned char* target = cairo_image_surface_get_data(source.get());
      const int targetStride = cairo_image_surface_get_stride(source.get());
      for (int y = 0; y < bitmap.height(); ++y) {
        std::copy_n(bitmap.row(y).data(), bitmap.width(), reinterpret_cast<std::uint32_t*>(target + y * targetStride));
      }
      cairo_surface_mark_dirty(source.get());
    }
  }
  paintBitmapSource(source.get(), bitmap, box, opacity);
}

void DrawingContext::drawBitmap(const std::shared_ptr<const Bitmap>& bitmap, const Rect& box, double opacity,
                                const std::shared_ptr<const std::vector<std::uint8_t>>& jpeg)
{
  if (!bitmap || !acceptsBitmapBox(*bitmap, box)) {
    return;
  }
  if (raster_) {
    // A picture drawn far smaller than its pixels is read from a copy reduced once for all its
    // draws, not through Cairo's filter over every pixel it covers each time.
    const Rect r = box.standardized();
    const AffineTransform placement =
        transform().scaled(r.width() / static_cast<double>(bitmap->width()),
                           r.height() / static_cast<double>(bitmap->height()));
    const int factorX = reducedbitmaps::factorFor(std::hypot(placement.a, placement.b));
    const int factorY = reducedbitmaps::factorFor(std::hypot(placement.c, placement.d));
    const std::shared_ptr<const Bitmap> drawn = reducedbitmaps::reduced(bitmap, factorX, factorY);
    if (drawn && drawn != bitmap) {
      const std::unique_ptr<cairo_surface_t, SurfaceDeleter> source(surfaceReading(*drawn));
      paintBitmapSource(
          source.get(), *drawn, box, opacity,
          Size(bitmap->width() / static_cast<double>(factorX), bitmap->height() / static_cast<double>(factorY)));
      return;
    }
    const std::unique_ptr<cairo_surface_t, SurfaceDeleter> source(surfaceReading(*bitmap));
    paintBitmapSource(source.get(), *bitmap, box, opacity);
    return;
  }
  const std::shared_ptr<const Bitmap> written =
      tPageBudget ? bitmapWithinPageBudget(bitmap, box, jpeg != nullptr) : bitmap;
  cairo_surface_t*& source = sharedSources_[written.get()];
  if (source == nullptr) {
    source = surfaceReading(*written);
    // The surface holds the bitmap for as long as the target holds the surface.
    auto* owner = new std::shared_ptr<const Bitmap>(written);
    if (cairo_surface_set_user_data(source, &kSharedBitmapKey, owner, [](void* data) {
          delete static_cast<std::shared_ptr<const Bitmap>*>(data);
        }) != CAIRO_STATUS_SUCCESS) {
      delete owner;
    }
    if (jpeg && written == bitmap) {
      auto* bytes = new std::shared_ptr<const std::vector<std::uint8_t>>(jpeg);
      if (cairo_surface_set_mime_data(source, CAIRO_MIME_TYPE_JPEG, jpeg->data(), jpeg->size(),
                                      [](void* data) {
                                        delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(data);
                                      },
                                      bytes) != CAIRO_STATUS_SUCCESS) {
        delete bytes;
      }
    }
  }
  paintBitmapSource(source, *written, box, opacity);
}

std::shared_ptr<const Bitmap> DrawingContext::bitmapWithinPageBudget(const std::shared_ptr<const Bitmap>& bitmap,
                                                                     const Rect& box, bool embedsJpeg)
{
  PageBudget& budget = *tPageBudget;
  // What writing `picture` costs the page: its pixels (a 16th of them for a JPEG written as its
  // file, which Cairo copies as it is), or a 16th of that for a PDF's picture written before,
  // which the page refers to again.
  const auto price = [&](const std::shared_ptr<const Bitmap>& picture) {
    const double pixels = static_cast<double>(picture->width()) * picture->height() /
                          (embedsJpeg && picture == bitmap ? 16.0 : 1.0);
    const auto found = budget.bitmapsWritten.find(picture.get());
    const bool before = found != budget.bitmapsWritten.end() && !found->second.owner_before(picture) &&
                        !picture.owner_before(found->second);
    return budget.postScript || !before ? pixels : pixels / 16.0;
  };
  const auto spend = [&](const std::shared_ptr<const Bitmap>& picture, double pixels, double& left) {
    left = std::max(0.0, left - pixels);
    budget.bitmapsWritten[picture.get()] = picture;
    return picture;
  };
  if (const double pixels = price(bitmap); pixels <= budget.bitmapPixelsLeft) {
    return spend(bitmap, pixels, budget.bitmapPixelsLeft);
  }
  // Past the budget: the pixels the page's own pictures have where this one is placed, within
  // what is left of as many again; a picture left too few is written as one pixel, its mean
  // colour.
  double resolutionX = 72.0;
  double resolutionY = 72.0;
  cairo_surface_get_fallback_resolution(surface_, &resolutionX, &resolutionY);
  const Rect r = box.standardized();
  const AffineTransform placement = transform().scaled(r.width() / static_cast<double>(bitmap->width()),
                                                       r.height() / static_cast<double>(bitmap->height()));
  double width = std::min(std::hypot(placement.a, placement.b) * resolutionX / 72.0, 1.0) * bitmap->width();
  double height = std::min(std::hypot(placement.c, placement.d) * resolutionY / 72.0, 1.0) * bitmap->height();
  if (!std::isfinite(width) || !std::isfinite(height)) {
    width = height = 1.0;
  }
  if (const double left = budget.coarserBitmapPixelsLeft; width * height > left) {
    const double shrink = std::sqrt(left / (width * height));
    width *= shrink;
    height *= shrink;
  }
  if (width * height < kLeastPageBitmapPixels) {
    width = height = 1.0;
  }
  if (!budget.bitmapsLogged) {
    budget.bitmapsLogged = true;
    log("Warning, the pictures drawn on %@ page hold more than %g million pixels%@: the further ones are written at "
        "%.0f pixels an inch of where they are placed, within as many pixels again, then as their mean colour",
        budget.postScript ? "an EPS" : "a PDF",
        (budget.postScript ? kMostEpsPageBitmapPixels : kMostPageBitmapPixels) / (1024.0 * 1024.0),
        budget.postScript ? ", counted each time one is drawn" : "", resolutionX);
  }
  std::shared_ptr<const Bitmap> copy =
      reducedbitmaps::resized(bitmap, std::max(1, static_cast<int>(std::ceil(width))),
                              std::max(1, static_cast<int>(std::ceil(height))));
  if (!copy) {
    copy = bitmap;
  }
  return spend(copy, price(copy), budget.coarserBitmapPixelsLeft);
}

void DrawingContext::paintBitmapSource(cairo_surface_t* source, const Bitmap& bitmap, const Rect& box, double opacity)
{
  paintBitmapSource(source, bitmap, box, opacity, Size(bitmap.width(), bitmap.height()));
}

void DrawingContext::paintBitmapSource(cairo_surface_t* source, const Bitmap& bitmap, const Rect& box, double opacity,
                                       Size content)
{
  if (const cairo_status_t status = cairo_surface_status(source); status != CAIRO_STATUS_SUCCESS) {
    log("Error, drawing bitmap %d x %d failed: %@", bitmap.width(), bitmap.height(), cairo_status_to_string(status));
    return;
  }
  const double width = content.width;
  const double height = content.height;
  cairo_t* cr = cairo();
  cairo_save(cr);
  applyBoxTransform(box, width, height);
  cairo_set_source_surface(cr, source, 0.0, 0.0);
  // Pad, not transparent, beyond the edges: a stretched bitmap keeps crisp borders where pixels
  // are made (here or when a recording is played). A PDF, PostScript or SVG target places the
  // image as it is, and would instead write a padded copy of it for every draw.
  if (raster_ || cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_RECORDING) {
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  }
  cairo_new_path(cr);
  cairo_rectangle(cr, 0.0, 0.0, width, height);
  cairo_clip(cr);
  paintWithAlpha(cr, unitValue(opacity) * style_.alpha);
  cairo_restore(cr);
  check("draw bitmap");
}

void DrawingContext::drawPdfPage(const PdfDocument& document, int pageIndex, const Rect& box, double opacity)
{
  if (!box.isFinite()) {
    log("Error, drawing PDF page into box %@ refused", box.description());
    return;
  }
  const std::optional<Size> pageSize = document.pageSize(pageIndex);
  if (!pageSize) {
    log("Error, drawing PDF page %d refused: the document has %d pages", pageIndex + 1, document.pageCount());
    return;
  }
  if (box.isEmpty() || pageSize->width <= 0.0 || pageSize->height <= 0.0 || broken_) {
    return;
  }
  const Rect r = box.standardized();
  const AffineTransform placement = transform()
                                        .translated(r.minX(), r.maxY())
                                        .scaled(r.width() / pageSize->width, -r.height() / pageSize->height);
  if (!acceptTransform(placement, "PDF page box")) {
    return;
  }
  const double alpha = unitValue(opacity) * style_.alpha;
  cairo_t* cr = cairo();
  cairo_save(cr);
  applyBoxTransform(box, pageSize->width, pageSize->height);
  cairo_new_path(cr);
  cairo_rectangle(cr, 0.0, 0.0, pageSize->width, pageSize->height);
  cairo_clip(cr);
  // Vector pages draw with normal compositing; a group carries the opacity.
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // Drawn by the PDF library straight to Cairo: through a clip kept as its coverage as a group.
  const bool grouped = alpha < 1.0 || style_.softClip;
  if (grouped) {
    cairo_push_group(cr);
  }
  const bool drawn = document.renderPage(pageIndex, cr);
  if (grouped) {
    cairo_pop_group_to_source(cr);
    paintWithAlpha(cr, alpha);
  }
  cairo_restore(cr);
  if (check("draw PDF page") && !drawn) {
    log("Error, drawing PDF page %d failed", pageIndex + 1);
  }
}

}  // namespace pf

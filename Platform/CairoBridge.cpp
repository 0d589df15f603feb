/*
 * Translates between the program's drawing types and Cairo's. Line caps and joins each use one
 * table that both directions search, so an entry added there maps both ways; blend modes map by a
 * switch. Paths are copied out of Cairo into Path and written back as raw Cairo path records, and
 * a bitmap's alpha becomes an A8 mask surface. On success, copyPathInSurfaceSpace leaves the
 * context at the identity matrix, so the caller must restore it from the matrix that call fills.
 */
#include "Platform/CairoBridge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

#include "Platform/Bitmap.h"

namespace pf::detail {

namespace {

// The box Cairo reads with `read` (a corner and the opposite one), in user space.
Rect extentsOf(cairo_t* cr, void (*read)(cairo_t*, double*, double*, double*, double*))
{
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  read(cr, &x0, &y0, &x1, &y1);
  // Cairo reports two opposite corners, and the size is their difference: corners (2, 3) and (10,
  // 7) give Rect(2, 3, 8, 4).
  return Rect(x0, y0, x1 - x0, y1 - y0);
}


// The line caps and joins beside Cairo's; the first of each is what any other Cairo value reads as.
constexpr std::array<std::pair<LineCap, cairo_line_cap_t>, 3> kCairoCaps{{{LineCap::Butt, CAIRO_LINE_CAP_BUTT},
                                                                         {LineCap::Square, CAIRO_LINE_CAP_SQUARE},
                                                                         {LineCap::Round, CAIRO_LINE_CAP_ROUND}}};
constexpr std::array<std::pair<LineJoin, cairo_line_join_t>, 3> kCairoJoins{{{LineJoin::Miter, CAIRO_LINE_JOIN_MITER},
                                                                            {LineJoin::Round, CAIRO_LINE_JOIN_ROUND},
                                                                            {LineJoin::Bevel, CAIRO_LINE_JOIN_BEVEL}}};

// Cairo's value of `ours` in `table`; null for a value the table lacks.
template <typename Ours, typename Theirs, std::size_t N>
const Theirs* cairoValue(const std::array<std::pair<Ours, Theirs>, N>& table, Ours ours)
{
  // A linear search over the three entries; the returned pointer addresses the constexpr table
  // itself, so it stays valid.
  for (const auto& [mine, cairos] : table) {
    if (mine == ours) {
      return &cairos;
    }
  }
  return nullptr;
}

// Our value of Cairo's `theirs` in `table`.
template <typename Ours, typename Theirs, std::size_t N>
Ours ourValue(const std::array<std::pair<Ours, Theirs>, N>& table, Theirs theirs)
{
  for (const auto& [mine, cairos] : table) {
    if (cairos == theirs) {
      return mine;
    }
  }
  // A Cairo value the table lacks reads as its first entry: Butt for caps, Miter for joins.
  return table.front().first;
}

}  // namespace

std::optional<cairo_line_cap_t> cairoLineCap(LineCap cap)
{
  // Null means the cap is not in the table, such as an integer cast to LineCap, and the caller
  // gets nullopt instead of a guessed value.
  if (const cairo_line_cap_t* value = cairoValue(kCairoCaps, cap)) {
    return *value;
  }
  return std::nullopt;
}

std::optional<cairo_line_join_t> cairoLineJoin(LineJoin join)
{
  if (const cairo_line_join_t* value = cairoValue(kCairoJoins, join)) {
    return *value;
  }
  return std::nullopt;
}

LineCap lineCapOf(cairo_line_cap_t cap)
{
  return ourValue(kCairoCaps, cap);
}

LineJoin lineJoinOf(cairo_line_join_t join)
{
  return ourValue(kCairoJoins, join);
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
  // Reached only for a value outside the listed enumerators; it falls back to ordinary over
  // compositing.
  return CAIRO_OPERATOR_OVER;
}

double curveLinesOf(const Path& path, const AffineTransform& toDevice, double tolerance)
{
  // Only cubic pieces add to the count, since straight pieces get an empty callback. Control
  // points are moved to device space first, so `tolerance` is measured in the space of the
  // transformed points.
  double lines = 0.0;
  forEachPiece(
      path, [](Point, Point) {},
      [&](const std::array<Point, 4>& q) {
        lines += curveLines({toDevice.apply(q[0]), toDevice.apply(q[1]), toDevice.apply(q[2]), toDevice.apply(q[3])},
                            tolerance);
      });
  return lines;
}

std::vector<Polyline> polylinesOf(const Path& flat)
{
  std::vector<Polyline> lines;
  // The path should already be flat: every element other than MoveTo and CloseSubpath adds only
  // its end point, so a curve would become a straight step.
  for (const PathElementView element : flat.elements()) {
    switch (element.type) {
    case PathElementType::MoveTo:
      lines.push_back({{element.points[0]}, false});
      break;
    case PathElementType::CloseSubpath:
      // A close or a segment that comes before any MoveTo has no polyline to join, and it is
      // dropped.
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

Path pathRead(const cairo_path_t* path)
{
  Path copy;
  // A path that Cairo failed to produce gives an empty Path.
  if (path->status == CAIRO_STATUS_SUCCESS) {
    // A record's header length counts the header and its points (2 for move or line, 4 for curve,
    // 1 for close), so stepping by it reaches the next header.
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
  // pathOf owns and destroys the Cairo path; pathRead is for a path the caller still owns.
  cairo_path_destroy(path);
  return copy;
}

std::vector<Polyline> cairoPolylines(cairo_t* cr)
{
  // cairo_copy_path_flat has already replaced curves with lines, which polylinesOf needs.
  return polylinesOf(pathOf(cairo_copy_path_flat(cr)));
}

Rect pathExtentsOf(cairo_t* cr)
{
  return extentsOf(cr, cairo_path_extents);
}

Rect clipExtentsOf(cairo_t* cr)
{
  return extentsOf(cr, cairo_clip_extents);
}

std::unique_ptr<cairo_surface_t, SurfaceDeleter> alphaOf(const Bitmap& bitmap)
{
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> mask(
      cairo_image_surface_create(CAIRO_FORMAT_A8, bitmap.width(), bitmap.height()));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) {
    // Null when Cairo could not create the mask surface.
    return nullptr;
  }
  // The flush before writing the surface's memory directly and the mark_dirty after it keep
  // Cairo's view of the pixels consistent.
  cairo_surface_flush(mask.get());
  unsigned char* data = cairo_image_surface_get_data(mask.get());
  const int stride = cairo_image_surface_get_stride(mask.get());
  // The A8 stride may be wider than the width, so each row uses the surface's stride. Alpha is the
  // top byte of each word, and premultiplying does not change it.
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

cairo_path_t* copyPathInSurfaceSpace(cairo_t* cr, cairo_matrix_t& matrix)
{
  // With the identity matrix, cairo_copy_path returns coordinates in surface space rather than the
  // current user space.
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  if (path->status != CAIRO_STATUS_SUCCESS) {
    cairo_path_destroy(path);
    // The matrix is restored only on failure, so a caller restores it only after a non-null
    // result.
    cairo_set_matrix(cr, &matrix);
    return nullptr;
  }
  return path;
}

std::uint64_t mixed(std::uint64_t hash, std::uint64_t word)
{
  // Xor brings the word in, multiplying by a fixed odd constant spreads it toward the high bits,
  // and the shift folds them back down; the result depends on the order of the words.
  hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
  return hash ^ (hash >> 32);
}

void appendPathData(cairo_t* cr, const cairo_path_data_t* data)
{
  // `data` points at a header, and its points follow in data[1] to data[3]. A type not listed
  // appends nothing.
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

void appendPathData(const Path& path, const AffineTransform& first, const AffineTransform& second,
                    std::vector<cairo_path_data_t>& data)
{
  // Records follow Cairo's layout, in which the header length includes the header itself.
  const auto header = [&data](cairo_path_data_type_t type, int length) {
    cairo_path_data_t item;
    item.header.type = type;
    item.header.length = length;
    data.push_back(item);
  };
  const auto point = [&](Point p) {
    // `first` is applied before `second`, so the stored point is in `second`'s output space.
    const Point q = second.apply(first.apply(p));
    cairo_path_data_t item;
    item.point.x = q.x;
    item.point.y = q.y;
    data.push_back(item);
  };
  forEachElement(
      path,
      [&](Point to) {
        header(CAIRO_PATH_MOVE_TO, 2);
        point(to);
      },
      [&](Point, Point to) {
        header(CAIRO_PATH_LINE_TO, 2);
        point(to);
      },
      [&](const std::array<Point, 4>& q) {
        // Only the last three control points are written, since the first is already the current
        // point.
        header(CAIRO_PATH_CURVE_TO, 4);
        point(q[1]);
        point(q[2]);
        point(q[3]);
      },
      [&](Point, Point) { header(CAIRO_PATH_CLOSE_PATH, 1); });
}

}  // namespace pf::detail

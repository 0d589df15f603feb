// Strokes far wider than the area drawn, and the reach of their joins.
//
// A plain stroke with round joins (or with no corners) wider than four times the diagonal around
// its path and the visible area is handed to Cairo that wide instead (strokeWithinClip): inside
// the visible area it covers the same pixels, and Cairo would flatten every round join or cap of
// a 1e12-wide stroke into about a million lines. Dashed strokes and paths with miter or bevel
// corners keep their width. A plain stroke (any joins and caps) whose half width exceeds twice
// that diagonal is not stroked on a bitmap: the visible area less what no line, join or cap of it
// reaches is filled instead (fillWideStrokeOnBitmap, see WideStrokeCover.h), and on a PDF or EPS
// page written so, a rectangle and the few pieces left uncovered however long the path. The box
// a stroke may cover is widened by the farthest its mitred joins reach (farthestMiterReach): a
// miter's tip lies 1 / cosine half widths from its corner (the cosine of half the turn), within
// the miter limit; beyond it a bevel's edge lies within one.

#include "Platform/DrawingContext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <cairo.h>

#include "Platform/CairoBridge.h"
#include "Platform/Log.h"
#include "Platform/WideStrokeCover.h"

namespace pf {

using namespace detail;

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

// On a bitmap, fills for a plain stroke of the current path and its kept curved and far paths
// (see keepCurvedPath, keepFarPath) whose half width reaches beyond the clip from every point
// of the path by twice over, the area it covers of the clip instead: the clip's box less what
// no band, join or cap of the stroke reaches (see wideStrokeCover), found subpath by subpath
// until nothing is left, curves taken as the lines they flatten into (far paths' as the pieces
// they bend evenly in). Cairo would flatten every curve finely
// wherever its stroke reaches (everywhere), and stroke at that width, or at the width that
// covers the same pixels (which a corner that turns right back leaves as it is), every line:
// 24,000 loops with far handles took minutes. false (nothing drawn, the paths as they were)
// when the stroke is not that wide, or finding what it leaves uncovered costs more than
// kWideStrokeCoverWork or leaves more than kMostUncoveredPieces pieces.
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

}  // namespace pf

#include "Platform/WideStrokeCover.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "Platform/CurveCutNearArea.h"
#include "Platform/DrawingContext.h"
#include "Platform/Numbers.h"

namespace pf::detail {

namespace {

// The length of `v`, also where the sum of its squares overflows (coordinates beyond 1e154).
double lengthOf(Point v)
{
  const double plain = length(v);
  return std::isfinite(plain) ? plain : std::hypot(v.x, v.y);
}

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
      const Point out = (end - from) * (radius / lengthOf(end - from));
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
    const Point along = (b - a) * (1.0 / lengthOf(b - a));
    const Point normal = Point(-along.y, along.x) * radius;
    if (!add({a - normal, b - normal, b + normal, a + normal})) {
      return false;
    }
  }
  for (std::size_t i = line.closed ? 0 : 1; i < (line.closed ? count : count - 1); ++i) {
    const Point v = points[i];
    const Point in = v - points[(i + count - 1) % count];
    const Point out = points[(i + 1) % count] - v;
    const double turn = cornerTurn(in, out);
    if (turn == 0.0 || !std::isfinite(turn)) {
      continue;  // straight on, or a corner whose directions cannot be told
    }
    // From the incoming line's normal on the side away from the turn, around by the turn, in
    // steps of at most an eighth of a turn, out far enough that the chords stay beyond radius.
    const double start = std::atan2(in.y, in.x) + (turn > 0.0 ? -0.5 : 0.5) * std::numbers::pi;
    const int steps = saturatingCast<int>(std::ceil(std::abs(turn) / (std::numbers::pi / 4)));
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

}  // namespace

double cornerTurn(Point in, Point out)
{
  const double turn = std::atan2(in.x * out.y - in.y * out.x, in.x * out.x + in.y * out.y);
  if (std::isfinite(turn)) {
    return turn;
  }
  // The products overflowed (directions near 1e308 long): the same angle between unit vectors.
  const double inLength = std::hypot(in.x, in.y);
  const double outLength = std::hypot(out.x, out.y);
  const Point a = in * (1.0 / inLength);
  const Point b = out * (1.0 / outLength);
  return std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y);
}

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

}  // namespace pf::detail

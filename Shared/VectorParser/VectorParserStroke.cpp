#include "Shared/VectorParser/VectorParserStroke.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace {

// A point of a subpath followed by straight pieces: `corner` where two elements of the path meet
// (joined in the style's join), not where a curve was cut into pieces (joined round).
struct Vertex {
  pf::Point point;
  bool corner = true;
};

// Pieces a curve is cut into so that each stays within `tolerance` of it (Wang's formula: the
// curve's largest second difference, of degree `degree`).
int curvePieces(double secondDifference, int degree, double tolerance)
{
  const double factor = degree == 3 ? 0.75 : 0.25;
  const double pieces = std::ceil(std::sqrt(factor * secondDifference / tolerance));
  if (!(pieces >= 1.0)) {
    return 1;
  }
  return static_cast<int>(std::min(pieces, static_cast<double>(VectorParserStroke::kMaxCurvePieces)));
}

// The dash lengths as a stroke uses them: an even count (an odd list runs twice), or none for a
// solid stroke (no lengths, a negative or non-finite one, or all of them zero).
std::vector<double> dashCycle(const std::vector<double>& lengths)
{
  double total = 0.0;
  for (const double length : lengths) {
    if (!(length >= 0.0) || !std::isfinite(length)) {
      return {};
    }
    total += length;
  }
  if (!(total > 0.0) || !std::isfinite(total)) {
    return {};
  }
  std::vector<double> cycle = lengths;
  if (cycle.size() % 2 == 1) {
    cycle.insert(cycle.end(), lengths.begin(), lengths.end());
  }
  return cycle;
}

class StrokeBuilder {
public:
  StrokeBuilder(const pf::StrokeStyle& style, const VectorParserStroke::Dashes& dashes,
                const pf::AffineTransform& transform, double tolerance, std::size_t maxElements)
      : style_(style), transform_(transform), radius_(style.width / 2.0), tolerance_(tolerance),
        maxElements_(maxElements), dashes_(dashCycle(dashes.lengths)), dashOffset_(dashes.offset)
  {
    // The widest step of a round part that stays within the tolerance of its circle.
    const double sagitta = std::min(tolerance_, radius_) / radius_;
    arcStep_ = std::max(2.0 * std::acos(1.0 - sagitta), 1e-3);
  }

  // Follows the path's subpaths; false once the outline is over its budget.
  bool addPath(const pf::Path& shape)
  {
    std::vector<Vertex> vertices;
    bool closed = false;
    pf::Point current;
    pf::Point start;
    const auto finishSubpath = [&] {
      const bool fits = dashes_.empty() ? addSubpath(vertices, closed) : addDashes(vertices, closed);
      vertices.clear();
      closed = false;
      return fits;
    };
    for (const pf::PathElementView element : shape.elements()) {
      switch (element.type) {
      case pf::PathElementType::MoveTo:
        if (!finishSubpath()) {
          return false;
        }
        start = element.points[0];
        vertices.push_back({start, true});
        break;
      case pf::PathElementType::LineTo:
        vertices.push_back({element.points[0], true});
        break;
      case pf::PathElementType::QuadCurveTo: {
        const pf::Point c = element.points[0];
        const pf::Point end = element.points[1];
        const int pieces = curvePieces(pf::length(current - c * 2.0 + end), 2, tolerance_);
        for (int i = 1; i < pieces; ++i) {
          const double t = static_cast<double>(i) / pieces;
          const double u = 1.0 - t;
          vertices.push_back({current * (u * u) + c * (2.0 * u * t) + end * (t * t), false});
        }
        vertices.push_back({end, true});
        break;
      }
      case pf::PathElementType::CurveTo: {
        const pf::Point c1 = element.points[0];
        const pf::Point c2 = element.points[1];
        const pf::Point end = element.points[2];
        const double second =
            std::max(pf::length(current - c1 * 2.0 + c2), pf::length(c1 - c2 * 2.0 + end));
        const int pieces = curvePieces(second, 3, tolerance_);
        for (int i = 1; i < pieces; ++i) {
          const double t = static_cast<double>(i) / pieces;
          const double u = 1.0 - t;
          vertices.push_back(
              {current * (u * u * u) + c1 * (3.0 * u * u * t) + c2 * (3.0 * u * t * t) + end * (t * t * t), false});
        }
        vertices.push_back({end, true});
        break;
      }
      case pf::PathElementType::CloseSubpath:
        closed = true;
        if (!finishSubpath()) {
          return false;
        }
        // A segment after a close starts at the closed subpath's start (the path adds that move).
        break;
      }
      current = element.type == pf::PathElementType::CloseSubpath ? start : element.endPoint();
      // Each vertex gives at least a piece of five elements: a subpath past the budget is known
      // before it is followed.
      if (vertices.size() > maxElements_ / 5 + 1) {
        return false;
      }
    }
    return finishSubpath();
  }

  pf::Path take() { return std::move(outline_); }

private:
  // The dashes of one subpath, each an open subpath's pieces with its caps; the pattern starts
  // again, at the offset, on every subpath. False once over the budget.
  bool addDashes(std::vector<Vertex>& vertices, bool closed)
  {
    if (vertices.empty()) {
      return true;
    }
    if (closed && vertices.size() > 1) {
      vertices.push_back({vertices.front().point, true});
    }
    double total = 0.0;
    for (const double length : dashes_) {
      total += length;
    }
    double phase = std::fmod(dashOffset_, total);
    if (!std::isfinite(phase)) {
      phase = 0.0;
    }
    if (phase < 0.0) {
      phase += total;
    }
    std::size_t index = 0;
    while (phase >= dashes_[index] && phase > 0.0) {
      phase -= dashes_[index];
      index = (index + 1) % dashes_.size();
    }
    double left = dashes_[index] - phase;
    std::vector<Vertex> dash;
    if (index % 2 == 0) {
      dash.push_back(vertices.front());
    }
    for (std::size_t i = 1; i < vertices.size(); ++i) {
      const pf::Point a = vertices[i - 1].point;
      const pf::Point b = vertices[i].point;
      const double length = pf::length(b - a);
      double along = 0.0;
      while (length - along > left) {
        along += left;
        const pf::Point cut = a + (b - a) * (along / length);
        if (index % 2 == 0) {
          dash.push_back({cut, true});
          if (!addSubpath(dash, false)) {
            return false;
          }
          dash.clear();
        } else {
          dash.push_back({cut, true});
        }
        index = (index + 1) % dashes_.size();
        left = dashes_[index];
        // Every dash adds a piece of at least five elements: a pattern too fine for the budget
        // is known before it is followed along a long path.
        if (++dashCount_ > maxElements_ / 5 + 1) {
          return false;
        }
      }
      left -= length - along;
      if (index % 2 == 0) {
        dash.push_back(vertices[i]);
      }
    }
    if (index % 2 == 0 && !dash.empty()) {
      return addSubpath(dash, false);
    }
    return true;
  }

  // One subpath's pieces; false once over the budget.
  bool addSubpath(std::vector<Vertex>& vertices, bool closed)
  {
    // Points that repeat the one before add no piece; a corner there stays a corner.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      if (kept > 0 && vertices[i].point == vertices[kept - 1].point) {
        vertices[kept - 1].corner = vertices[kept - 1].corner || vertices[i].corner;
        continue;
      }
      vertices[kept++] = vertices[i];
    }
    vertices.resize(kept);
    if (closed && vertices.size() > 1 && vertices.back().point == vertices.front().point) {
      vertices.pop_back();
    }
    if (vertices.empty()) {
      return true;
    }
    if (vertices.size() == 1) {
      // A subpath of no length: round and square caps paint a dot, turned along x.
      const pf::Point p = vertices.front().point;
      if (style_.cap == pf::LineCap::Round) {
        fan(p, {radius_, 0.0}, 2.0 * std::numbers::pi);
      } else if (style_.cap == pf::LineCap::Square) {
        polygon_ = {p + pf::Point{-radius_, -radius_}, p + pf::Point{radius_, -radius_},
                    p + pf::Point{radius_, radius_}, p + pf::Point{-radius_, radius_}};
        emit();
      }
      return !overBudget_;
    }
    const std::size_t count = vertices.size();
    const std::size_t segments = closed ? count : count - 1;
    const auto direction = [&](std::size_t segment) {
      const pf::Point d = vertices[(segment + 1) % count].point - vertices[segment].point;
      return d * (1.0 / pf::length(d));
    };
    for (std::size_t i = 0; i < segments && !overBudget_; ++i) {
      const pf::Point a = vertices[i].point;
      const pf::Point b = vertices[(i + 1) % count].point;
      const pf::Point d = direction(i);
      const pf::Point normal = pf::Point{-d.y, d.x} * radius_;
      polygon_ = {a + normal, b + normal, b - normal, a - normal};
      emit();
      // The join at the segment's start: every inner vertex, and the start of a closed subpath.
      if (i > 0 || closed) {
        const std::size_t before = i > 0 ? i - 1 : segments - 1;
        join(a, direction(before), d, vertices[i].corner ? style_.join : pf::LineJoin::Round);
      }
    }
    if (!closed && !overBudget_) {
      cap(vertices.front().point, direction(0) * -1.0);
      cap(vertices.back().point, direction(segments - 1));
    }
    return !overBudget_;
  }

  // The outside of the corner at `p` from direction `in` to direction `out` (unit vectors).
  void join(pf::Point p, pf::Point in, pf::Point out, pf::LineJoin kind)
  {
    const double turnCross = pf::cross(in, out);
    const double turnDot = pf::dot(in, out);
    if (turnCross == 0.0 && turnDot > 0.0) {
      return;  // straight on
    }
    if (turnCross == 0.0) {
      // Turned right back: only a round join reaches beyond the two ends, around the front.
      if (kind == pf::LineJoin::Round) {
        fan(p, pf::Point{-in.y, in.x} * radius_, -std::numbers::pi);
      }
      return;
    }
    // The outside lies away from the turn.
    const double side = turnCross > 0.0 ? -1.0 : 1.0;
    const pf::Point from = pf::Point{-in.y, in.x} * (radius_ * side);
    const pf::Point to = pf::Point{-out.y, out.x} * (radius_ * side);
    const double turn = std::atan2(turnCross, turnDot);
    if (kind == pf::LineJoin::Round) {
      fan(p, from, turn);
      return;
    }
    const double halfCos = std::cos(turn / 2.0);
    if (kind == pf::LineJoin::Miter && halfCos > 0.0 && 1.0 / halfCos <= style_.miterLimit) {
      const pf::Point bisector = from + to;
      const pf::Point tip = p + bisector * (radius_ / halfCos / pf::length(bisector));
      polygon_ = {p, p + from, tip, p + to};
    } else {
      polygon_ = {p, p + from, p + to};
    }
    emit();
  }

  // The end at `p` of a stroke running out in direction `out` (a unit vector).
  void cap(pf::Point p, pf::Point out)
  {
    const pf::Point normal = pf::Point{-out.y, out.x} * radius_;
    if (style_.cap == pf::LineCap::Square) {
      const pf::Point ahead = out * radius_;
      polygon_ = {p + normal, p + normal + ahead, p - normal + ahead, p - normal};
      emit();
    } else if (style_.cap == pf::LineCap::Round) {
      fan(p, normal, -std::numbers::pi);  // from the left side around the front
    }
  }

  // The part of the circle about `center` from the vector `from` through `sweep` radians.
  void fan(pf::Point center, pf::Point from, double sweep)
  {
    const int steps = static_cast<int>(std::min(std::ceil(std::abs(sweep) / arcStep_), 1024.0));
    polygon_.clear();
    polygon_.push_back(center);
    for (int i = 0; i <= std::max(steps, 1); ++i) {
      const double angle = sweep * i / std::max(steps, 1);
      const double c = std::cos(angle);
      const double s = std::sin(angle);
      polygon_.push_back(center + pf::Point{from.x * c - from.y * s, from.x * s + from.y * c});
    }
    emit();
  }

  // Maps the polygon being built and appends it, wound with positive area; one of no area adds
  // nothing.
  void emit()
  {
    if (overBudget_) {
      return;
    }
    double area = 0.0;
    for (pf::Point& p : polygon_) {
      p = transform_.apply(p);
    }
    for (std::size_t i = 0; i < polygon_.size(); ++i) {
      area += pf::cross(polygon_[i], polygon_[(i + 1) % polygon_.size()]);
    }
    if (!(area != 0.0) || !std::isfinite(area)) {
      return;
    }
    if (outline_.elementCount() + polygon_.size() + 1 > maxElements_) {
      overBudget_ = true;
      return;
    }
    if (area < 0.0) {
      std::reverse(polygon_.begin(), polygon_.end());
    }
    outline_.moveTo(polygon_.front());
    for (std::size_t i = 1; i < polygon_.size(); ++i) {
      outline_.lineTo(polygon_[i]);
    }
    outline_.closeSubpath();
  }

  const pf::StrokeStyle& style_;
  const pf::AffineTransform& transform_;
  double radius_;
  double tolerance_;  // in the shape's own coordinates
  std::size_t maxElements_;
  double arcStep_ = 0.0;
  std::vector<double> dashes_;  // on and off lengths in turn, in the shape's own coordinates
  double dashOffset_ = 0.0;
  std::size_t dashCount_ = 0;
  std::vector<pf::Point> polygon_;
  pf::Path outline_;
  bool overBudget_ = false;
};

}  // namespace

std::optional<pf::Path> VectorParserStroke::outline(const pf::Path& shape, const pf::StrokeStyle& style,
                                                    const pf::AffineTransform& transform, double tolerance,
                                                    std::size_t maxElements, const Dashes& dashes)
{
  if (!(style.width > 0.0) || !std::isfinite(style.width) || !transform.isFinite() ||
      transform.determinant() == 0.0 || !shape.isFinite()) {
    return pf::Path();
  }
  // The tolerance where the shape is: divided by the largest stretch of the transform.
  const double squares = transform.a * transform.a + transform.b * transform.b + transform.c * transform.c +
                         transform.d * transform.d;
  const double determinant = transform.determinant();
  const double stretch = std::sqrt((squares + std::sqrt(std::max(squares * squares - 4.0 * determinant * determinant,
                                                                 0.0))) / 2.0);
  double ownTolerance = tolerance / stretch;
  if (!(ownTolerance > 0.0) || !std::isfinite(ownTolerance)) {
    ownTolerance = style.width / 16.0;
  }
  StrokeBuilder builder(style, dashes, transform, ownTolerance, maxElements);
  if (!builder.addPath(shape)) {
    return std::nullopt;
  }
  return builder.take();
}

bool VectorParserStroke::fillHidesStroke(const pf::Path& shape, double width)
{
  if (!(width >= 0.0) || !std::isfinite(width)) {
    return false;
  }
  // Each subpath as the polygon of its end points: its area and length are under the shape's
  // own where it curves, which keeps the answer on the side of drawing the stroke.
  bool any = false;
  bool closed = true;
  double area = 0.0;
  double length = 0.0;
  std::optional<pf::Point> start;
  pf::Point last;
  const auto ends = [&]() {
    if (!start) {
      return true;
    }
    const bool returns = closed || (last.x == start->x && last.y == start->y);
    area += last.x * start->y - start->x * last.y;
    const bool covered = returns && std::abs(area) / 2.0 >= width * length;
    start.reset();
    return covered;
  };
  for (const pf::PathElement element : shape.elements()) {
    if (element.type == pf::PathElementType::MoveTo) {
      if (!ends()) {
        return false;
      }
      start = element.points[0];
      last = element.points[0];
      closed = false;
      area = 0.0;
      length = 0.0;
      continue;
    }
    if (!start) {
      return false;  // a segment without a start: nothing to judge it by
    }
    if (element.type == pf::PathElementType::CloseSubpath) {
      closed = true;
      length += std::hypot(start->x - last.x, start->y - last.y);
      continue;
    }
    const pf::Point end = element.points[static_cast<std::size_t>(element.pointCount() - 1)];
    area += last.x * end.y - end.x * last.y;
    length += std::hypot(end.x - last.x, end.y - last.y);
    last = end;
    any = true;
  }
  return ends() && any;
}

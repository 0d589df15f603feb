#include "Platform/StrokeOutline.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

namespace pf {

namespace {

AffineTransform linearPart(const AffineTransform& t)
{
  return AffineTransform(t.a, t.b, t.c, t.d, 0.0, 0.0);
}

Point pointAt(const std::array<Point, 4>& q, double t)
{
  const double u = 1.0 - t;
  return q[0] * (u * u * u) + q[1] * (3 * u * u * t) + q[2] * (3 * u * t * t) + q[3] * (t * t * t);
}

// `v` turned by `angle` radians (from +x towards +y).
Point turned(Point v, double angle)
{
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  return Point(v.x * c - v.y * s, v.x * s + v.y * c);
}

// The bits of a point's coordinates, in an order that does not depend on which end comes first.
std::pair<std::uint64_t, std::uint64_t> bitsOf(Point p)
{
  return {std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y)};
}

std::uint64_t hashOf(const std::uint64_t (&words)[8])
{
  std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
  for (const std::uint64_t word : words) {
    hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
    hash ^= hash >> 32;
  }
  return hash;
}

}  // namespace

bool StrokeOutline::isUsable(const Pen& pen)
{
  const AffineTransform linear = linearPart(pen.linear);
  return std::isfinite(pen.halfWidth) && pen.halfWidth > 0.0 && linear.isFinite() && linear.inverted().has_value();
}

StrokeOutline::StrokeOutline(const Pen& pen, Edge edge)
    : pen_(pen), toUser_(linearPart(pen.linear).inverted().value_or(AffineTransform())), edge_(std::move(edge)),
      halfWidth_(pen.halfWidth), slots_(1024, 0)
{
  const double vertices = std::isfinite(pen.penVertices) ? std::clamp(pen.penVertices, 4.0, 1.0e5) : 4.0;
  angleStep_ = 2.0 * std::numbers::pi / vertices;
  cosineStep_ = std::cos(angleStep_);
}

bool StrokeOutline::seen(const Key& key)
{
  if (!remembering_) {
    return false;
  }
  ++asked_;
  // A path that does not repeat itself is not worth the table: checked at each power of two.
  if (asked_ >= 4096 && std::has_single_bit(asked_) && keys_.size() * kLeastRepeating > asked_) {
    remembering_ = false;
    std::vector<Key>().swap(keys_);
    std::vector<std::uint32_t>().swap(slots_);
    return false;
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hashOf(key.words) & mask;
  while (slots_[slot] != 0) {
    if (keys_[slots_[slot] - 1] == key) {
      ++repeats_;
      return true;
    }
    slot = (slot + 1) & mask;
  }
  if (keys_.size() >= kMostRemembered) {
    return false;
  }
  keys_.push_back(key);
  slots_[slot] = static_cast<std::uint32_t>(keys_.size());
  if (keys_.size() * 2 > slots_.size()) {
    grow();
  }
  return false;
}

void StrokeOutline::grow()
{
  std::vector<std::uint32_t>(slots_.size() * 2, 0).swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t index = 0; index < keys_.size(); ++index) {
    std::size_t slot = hashOf(keys_[index].words) & mask;
    while (slots_[slot] != 0) {
      slot = (slot + 1) & mask;
    }
    slots_[slot] = static_cast<std::uint32_t>(index + 1);
  }
}

bool StrokeOutline::seenLine(Point a, Point b)
{
  auto first = bitsOf(a);
  auto second = bitsOf(b);
  if (second < first) {
    std::swap(first, second);
  }
  // The rest are a NaN's bits, which no join's directions have.
  return seen(Key{{first.first, first.second, second.first, second.second, ~0ULL, ~0ULL, ~0ULL, ~0ULL}});
}

bool StrokeOutline::seenCurve(Point start, Point control1, Point control2, Point end)
{
  const auto a = bitsOf(start);
  const auto b = bitsOf(control1);
  const auto c = bitsOf(control2);
  const auto d = bitsOf(end);
  return seen(Key{{a.first, a.second, b.first, b.second, c.first, c.second, d.first, d.second}});
}

bool StrokeOutline::seenJoin(Point corner, const Side& in, const Side& out, LineJoin kind)
{
  const auto at = bitsOf(corner);
  const auto from = bitsOf(in.direction);
  const auto to = bitsOf(out.direction);
  return seen(Key{{at.first, at.second, from.first, from.second, to.first, to.second, static_cast<std::uint64_t>(kind),
                   ~0ULL}});
}

StrokeOutline::Side StrokeOutline::sideOf(Point from, Point to) const
{
  return sideAlong(to - from);
}

StrokeOutline::Side StrokeOutline::sideAlong(Point deviceDirection) const
{
  const Point direction = toUser_.applyToVector(deviceDirection);
  const double length = std::sqrt(dot(direction, direction));
  if (!(length > 0.0) || !std::isfinite(length)) {
    return Side{Point(), Point()};
  }
  const Point left = Point(-direction.y, direction.x) * (halfWidth_ / length);
  return Side{direction, toDevice(left)};
}

void StrokeOutline::polygon(const Point* points, std::size_t count)
{
  if (count < 3) {
    return;
  }
  double area = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    area += cross(points[i], points[(i + 1) % count]);
  }
  if (!(area != 0.0) || !std::isfinite(area)) {
    return;  // covers nothing (or cannot be drawn)
  }
  ++polygons_;
  // Every polygon wound the same way (positive area in device space): the winding of their
  // edges together is above 0 exactly within their union.
  if (area > 0.0) {
    for (std::size_t i = 0; i < count; ++i) {
      edge_(points[i], points[(i + 1) % count]);
    }
  } else {
    for (std::size_t i = count; i > 0; --i) {
      edge_(points[i % count], points[i - 1]);
    }
  }
}

void StrokeOutline::band(Point from, Point to, const Side& side)
{
  const Point points[4] = {from + side.offset, to + side.offset, to - side.offset, from - side.offset};
  polygon(points, 4);
}

void StrokeOutline::arc(Point centre, Point from, double angle, std::vector<Point>& points) const
{
  const double steps = std::ceil(std::abs(angle) / angleStep_);
  const int count = std::isfinite(steps) ? static_cast<int>(std::clamp(steps, 1.0, 1.0e5)) : 1;
  for (int i = 0; i <= count; ++i) {
    points.push_back(centre + toDevice(turned(from, angle * i / count)));
  }
}

void StrokeOutline::join(Point corner, const Side& in, const Side& out, LineJoin kind)
{
  const double turn = cross(in.direction, out.direction);
  const double along = dot(in.direction, out.direction);
  if (turn == 0.0 && along > 0.0) {
    return;  // straight on: the bands meet edge to edge
  }
  const double lengths = std::sqrt(dot(in.direction, in.direction) * dot(out.direction, out.direction));
  // The outer side, where the bands leave a gap that the join fills (away from the turn).
  const double outer = turn > 0.0 ? -1.0 : 1.0;
  const Point inLeft = Point(-in.direction.y, in.direction.x) * (halfWidth_ / std::sqrt(dot(in.direction, in.direction)));
  const Point outLeft =
      Point(-out.direction.y, out.direction.x) * (halfWidth_ / std::sqrt(dot(out.direction, out.direction)));
  const Point u0 = inLeft * outer;
  const Point u1 = outLeft * outer;
  scratch_.clear();
  switch (kind) {
  case LineJoin::Round:
    if (turn != 0.0 && along >= cosineStep_ * lengths) {
      // Within a step of the pen: its two points.
      scratch_ = {corner, corner + toDevice(u0), corner + toDevice(u1)};
      break;
    }
    scratch_.push_back(corner);
    if (turn == 0.0) {
      // Turned right back: the half of the pen's circle ahead.
      arc(corner, u0, -std::numbers::pi, scratch_);
    } else {
      arc(corner, u0, std::atan2(cross(u0, u1), dot(u0, u1)), scratch_);
    }
    break;
  case LineJoin::Miter: {
    // As the drawing library decides: mitred while the miter's length over the width is
    // within the limit, 1 / sin(half the angle between the lines) <= limit.
    const double cosine = along / lengths;
    const double limit = pen_.miterLimit;
    if (turn != 0.0 && 2.0 <= limit * limit * (1.0 + cosine)) {
      const Point tip = (u0 + u1) * (1.0 / (1.0 + cosine));
      scratch_ = {corner, corner + toDevice(u0), corner + toDevice(tip), corner + toDevice(u1)};
      break;
    }
    [[fallthrough]];
  }
  case LineJoin::Bevel:
    scratch_ = {corner, corner + toDevice(u0), corner + toDevice(u1)};
    break;
  }
  polygon(scratch_.data(), scratch_.size());
}

void StrokeOutline::cap(Point at, const Side& side, bool atEnd)
{
  if (pen_.cap == LineCap::Butt) {
    return;
  }
  const double length = std::sqrt(dot(side.direction, side.direction));
  const Point ahead = side.direction * ((atEnd ? halfWidth_ : -halfWidth_) / length);
  const Point left = Point(-side.direction.y, side.direction.x) * (halfWidth_ / length);
  scratch_.clear();
  if (pen_.cap == LineCap::Square) {
    scratch_ = {at + toDevice(left), at + toDevice(left + ahead), at + toDevice(ahead - left), at - toDevice(left)};
  } else {
    // From the left side round through the point ahead to the right side.
    arc(at, left, atEnd ? -std::numbers::pi : std::numbers::pi, scratch_);
  }
  polygon(scratch_.data(), scratch_.size());
}

void StrokeOutline::roundDot(Point centre)
{
  scratch_.clear();
  arc(centre, Point(halfWidth_, 0.0), 2.0 * std::numbers::pi, scratch_);
  scratch_.pop_back();  // the first point again
  polygon(scratch_.data(), scratch_.size());
}

void StrokeOutline::moveTo(Point at)
{
  endSubpath();
  inSubpath_ = true;
  anyLine_ = false;
  start_ = at_ = at;
  hasFirst_ = false;
  hasLast_ = false;
}

void StrokeOutline::turnTo(const Side& side, LineJoin kind)
{
  if (hasLast_) {
    if (!seenJoin(at_, last_, side, kind)) {
      join(at_, last_, side, kind);
    }
  } else {
    hasFirst_ = true;
    first_ = side;
  }
  last_ = side;
  hasLast_ = true;
}

void StrokeOutline::lineTo(Point to)
{
  if (!inSubpath_) {
    moveTo(to);  // as the drawing library takes a line from no point
    return;
  }
  anyLine_ = true;
  linesOutlined_ += 1;
  lineOn(to, pen_.join);
}

void StrokeOutline::lineOn(Point to, LineJoin kind)
{
  if (to == at_) {
    return;
  }
  const Side side = sideOf(at_, to);
  if (side.direction == Point()) {
    return;
  }
  if (!seenLine(at_, to)) {
    band(at_, to, side);
  }
  turnTo(side, kind);
  at_ = to;
}

void StrokeOutline::curveTo(Point control1, Point control2, Point end, double pieces)
{
  if (!inSubpath_) {
    moveTo(at_);
  }
  const std::array<Point, 4> q = {at_, control1, control2, end};
  // The tangents at its ends: towards the first control point apart from the end.
  Point startDirection;
  for (const Point p : {control1, control2, end}) {
    if (p != at_) {
      startDirection = p - at_;
      break;
    }
  }
  Point endDirection;
  for (const Point p : {control2, control1, at_}) {
    if (p != end) {
      endDirection = end - p;
      break;
    }
  }
  const Side startSide = sideAlong(startDirection);
  const Side endSide = sideAlong(endDirection);
  if (startSide.direction == Point() || endSide.direction == Point()) {
    lineTo(end);
    return;
  }
  anyLine_ = true;
  turnTo(startSide, pen_.join);
  if (seenCurve(q[0], q[1], q[2], q[3])) {
    // Its bands and joins, up to its end's tangent, are drawn already.
    last_ = endSide;
    at_ = end;
    return;
  }
  const double steps = std::isfinite(pieces) ? std::clamp(std::ceil(pieces), 1.0, 4096.0) : 1.0;
  const int count = static_cast<int>(steps);
  linesOutlined_ += steps;
  for (int i = 1; i <= count; ++i) {
    lineOn(i == count ? end : pointAt(q, static_cast<double>(i) / count), LineJoin::Round);
  }
  turnTo(endSide, LineJoin::Round);
  at_ = end;
}

void StrokeOutline::close()
{
  if (!inSubpath_) {
    return;
  }
  anyLine_ = true;
  if (at_ != start_) {
    lineTo(start_);
  }
  if (hasFirst_ && hasLast_) {
    if (!seenJoin(start_, last_, first_, pen_.join)) {
      join(start_, last_, first_, pen_.join);
    }
  } else if (pen_.cap == LineCap::Round) {
    roundDot(start_);
  }
  // Goes on from the start, a subpath of its own that draws nothing unless more follows.
  inSubpath_ = false;
  moveTo(start_);
}

void StrokeOutline::endSubpath()
{
  if (!inSubpath_) {
    return;
  }
  inSubpath_ = false;
  if (hasFirst_) {
    cap(start_, first_, false);
    cap(at_, last_, true);
  } else if (anyLine_ && pen_.cap == LineCap::Round) {
    // A subpath of no length shows as a dot with round caps (with others, as nothing).
    roundDot(start_);
  }
}

void StrokeOutline::finish()
{
  endSubpath();
}

}  // namespace pf

#pragma once

// The area a stroke covers, as convex polygons whose union is that area: a band for each line
// of the flattened path, a wedge for each join (mitred, bevelled or round) and a shape for each
// cap, as the drawing library strokes them. Every polygon is wound the same way round, so that
// their edges filled together with the nonzero rule (a FillSweep) cover exactly their union,
// however they overlap: a stroke turned into coverage in one sweep, without the outline the
// drawing library makes of the whole path before it scan-converts it (whose rows of crossing
// lines it keeps sorted: 40,000 arcs retracing a circle took it seconds in runs of a few).
//
// Points come in device space (the path as flattened there); the pen is a circle of the half
// width in user space, which `linear` (the user-to-device transformation's linear part) maps to
// device space. The edges go out in device space.
//
// A line or a join already drawn (the same points, either way round) is left out the next time
// it comes: it covers nothing more. A path that retraces itself thousands of times is outlined
// once. Those remembered are bounded (kMostRemembered); a path that repeats too little of itself
// to be worth them stops being checked.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Platform/AffineTransform.h"
#include "Platform/Point.h"
#include "Platform/StrokeStyle.h"

namespace pf {

class StrokeOutline {
public:
  struct Pen {
    double halfWidth = 0.5;  // user units
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    double miterLimit = 10.0;
    AffineTransform linear;  // user to device; its translation is not used
    // The vertices of the polygon that stands for the pen's circle in round joins and caps (as
    // many as the drawing library's pen has at its tolerance), at least 4.
    double penVertices = 4.0;
  };
  // Takes each edge of the polygons, in device space.
  using Edge = std::function<void(Point from, Point to)>;

  // `pen.linear` must be invertible (see isUsable), `pen.halfWidth` above 0.
  StrokeOutline(const Pen& pen, Edge edge);
  // Whether a stroke with `pen` can be outlined here: a finite, invertible transformation and a
  // finite half width above 0.
  static bool isUsable(const Pen& pen);

  // A subpath starts at `at`; the one before ends with its caps.
  void moveTo(Point at);
  void lineTo(Point to);
  // A cubic from the current point, flattened into `pieces` lines (rounded up, at least one) at
  // even steps of its parameter. It joins what comes before and after it along its tangents at
  // its ends, and its own lines join round, as the drawing library strokes a curve (its outline
  // follows the curve's turns).
  void curveTo(Point control1, Point control2, Point end, double pieces);
  // The line back to the subpath's start and the join there, without caps; what follows goes on
  // from the start.
  void close();
  // Ends the last subpath with its caps.
  void finish();

  // The polygons handed on so far, and the lines, joins and curves left out as drawn already (a
  // curve met again is not flattened again).
  std::size_t polygonsMade() const { return polygons_; }
  std::size_t repeatsLeftOut() const { return repeats_; }
  // The lines given and the lines the curves were flattened into, curves met again left out.
  double linesOutlined() const { return linesOutlined_; }
  // The most lines and joins remembered to leave out their repeats, and the least share of the
  // first ones met that must be repeats for them to be kept remembering (one in kLeastRepeating).
  static constexpr std::size_t kMostRemembered = std::size_t{1} << 18;
  static constexpr std::size_t kLeastRepeating = 2;

private:
  // By their bits: a line's two ends, in a set order (so that the line met the other way round
  // has the same key), the rest a NaN's; a join's corner, the directions it joins and its kind,
  // the last a NaN's; or a curve's four points.
  struct Key {
    std::uint64_t words[8];
    bool operator==(const Key&) const = default;
  };
  // Whether the key was met before (then it is left out); remembers it otherwise.
  bool seen(const Key& key);
  bool seenLine(Point a, Point b);
  bool seenCurve(Point start, Point control1, Point control2, Point end);
  void grow();

  // A direction and its offset: the user-space direction of a line, and the device-space
  // offset of half the width to its left.
  struct Side {
    Point direction;  // user space, not normalised
    Point offset;     // device space
  };
  Side sideOf(Point from, Point to) const;
  bool seenJoin(Point corner, const Side& in, const Side& out, LineJoin kind);
  // The side of a device-space direction.
  Side sideAlong(Point direction) const;
  // Joins the last line to one along `side` at the current point, or takes `side` as the
  // subpath's first.
  void turnTo(const Side& side, LineJoin kind);
  // The line from the current point to `to` (none where it has no length), joined to the last
  // with a join of `kind`.
  void lineOn(Point to, LineJoin kind);
  // The device offset of the user-space vector `v`.
  Point toDevice(Point v) const { return pen_.linear.applyToVector(v); }
  void polygon(const Point* points, std::size_t count);
  void band(Point from, Point to, const Side& side);
  void join(Point corner, const Side& in, const Side& out, LineJoin kind);
  // The points of the pen's circle around `centre` from the user offset `from` turning by
  // `angle` (radians, either way), both ends included.
  void arc(Point centre, Point from, double angle, std::vector<Point>& points) const;
  void cap(Point at, const Side& side, bool atEnd);
  // The pen's whole polygon around `centre`: a round cap's subpath of no length.
  void roundDot(Point centre);
  void endSubpath();

  Pen pen_;
  AffineTransform toUser_;  // the inverse of pen_.linear's linear part
  Edge edge_;
  double halfWidth_ = 0.5;
  double angleStep_ = 0.0;  // radians between the pen's vertices
  double cosineStep_ = 1.0;  // its cosine

  // The subpath being outlined.
  bool inSubpath_ = false;
  bool anyLine_ = false;  // a line (of length or not) or a close was given
  Point start_;
  Point at_;
  bool hasFirst_ = false;
  Side first_;  // the side the subpath starts along
  bool hasLast_ = false;
  Side last_;

  std::vector<std::uint32_t> slots_;  // a line's or join's index plus one; 0 when free
  std::vector<Key> keys_;
  std::size_t asked_ = 0;
  bool remembering_ = true;
  std::size_t polygons_ = 0;
  std::size_t repeats_ = 0;
  double linesOutlined_ = 0.0;
  std::vector<Point> scratch_;
};

}  // namespace pf

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/AffineTransform.h"
#include "Platform/Point.h"
#include "Platform/Rect.h"
#include "Platform/StrokeStyle.h"

namespace pf {

// Each value holds the element's point count in its high four bits (see pathElementPointCount):
// a path keeps the value as a byte, and a walk through it steps over an element's points with a
// shift.
enum class PathElementType { MoveTo = 0x10, LineTo = 0x11, QuadCurveTo = 0x22, CurveTo = 0x33, CloseSubpath = 0x04 };

// Points an element of `type` has: 1 for MoveTo and LineTo, 2 for QuadCurveTo, 3 for CurveTo,
// none for CloseSubpath.
constexpr int pathElementPointCount(PathElementType type)
{
  return static_cast<int>(static_cast<unsigned>(type) >> 4);
}

// One element of a path. Points in drawing order: MoveTo and LineTo use points[0]; QuadCurveTo
// uses the control point then the end point; CurveTo the two control points then the end
// point; CloseSubpath none. The points it does not use are at the origin.
struct PathElement {
  PathElementType type = PathElementType::MoveTo;
  std::array<Point, 3> points{};

  int pointCount() const { return pathElementPointCount(type); }
  Point endPoint() const { return points[static_cast<std::size_t>(pointCount() > 0 ? pointCount() - 1 : 0)]; }
  friend bool operator==(const PathElement&, const PathElement&) = default;
};

namespace detail {

// An element's type as a path keeps it: the value as a byte, its point count in the high four
// bits.
constexpr std::uint8_t elementCode(PathElementType type)
{
  return static_cast<std::uint8_t>(type);
}
constexpr PathElementType codeType(std::uint8_t code)
{
  return static_cast<PathElementType>(code);
}
constexpr std::size_t codePointCount(std::uint8_t code)
{
  return code >> 4;
}

// A path's elements in one heap block, so that a path costs one allocation: the points first,
// then the element codes, each list with room to grow. Copies are cut to size.
class PathLists {
public:
  PathLists() = default;
  PathLists(const PathLists& other);
  PathLists(PathLists&& other) noexcept;
  PathLists& operator=(const PathLists& other);
  PathLists& operator=(PathLists&& other) noexcept;
  ~PathLists();

  std::size_t codeCount() const { return codeCount_; }
  std::size_t pointCount() const { return pointCount_; }
  const std::uint8_t* codes() const { return reinterpret_cast<const std::uint8_t*>(block_ + pointCapacity_); }
  const Point* points() const { return block_; }
  Point* points() { return block_; }

  // Appends a code and its points, coordinate by coordinate: built as a temporary, a point
  // passed in two registers was stored in two halves and read back whole, and the read waited
  // for the stores to drain.
  template <typename... Points>
  void append(std::uint8_t code, Points... points)
  {
    constexpr std::size_t kCount = sizeof...(Points);
    if (codeCount_ == codeCapacity_ || pointCount_ + kCount > pointCapacity_) [[unlikely]] {
      grow(1, kCount);
    }
    reinterpret_cast<std::uint8_t*>(block_ + pointCapacity_)[codeCount_++] = code;
    [[maybe_unused]] Point* out = block_ + pointCount_;
    ((out->x = points.x, out->y = points.y, ++out), ...);
    pointCount_ += kCount;
  }
  // Appends `codeCount` codes and `pointCount` points (from another path: not from this one).
  void append(const std::uint8_t* codes, std::size_t codeCount, const Point* points, std::size_t pointCount);
  // Room for `codes` codes and `points` points in all.
  void reserve(std::size_t codes, std::size_t points);

  friend bool operator==(const PathLists& a, const PathLists& b);

private:
  // Moves the lists to a block with room for `codes` and `points` more, growing each list that
  // lacks it to at least twice its room.
  void grow(std::size_t codes, std::size_t points);
  // Moves the lists to a block of exactly this room (at least their sizes).
  void reallocate(std::size_t codeCapacity, std::size_t pointCapacity);

  Point* block_ = nullptr;  // owned; pointCapacity_ points, then codeCapacity_ codes
  std::size_t pointCount_ = 0;
  std::size_t pointCapacity_ = 0;
  std::size_t codeCount_ = 0;
  std::size_t codeCapacity_ = 0;
};

}  // namespace detail

// An element where its path keeps it: its type and its pointCount() points in order, read in
// place. Valid while the path lives and is not changed; converts to a PathElement value.
struct PathElementView {
  PathElementType type = PathElementType::MoveTo;
  const Point* points = nullptr;

  int pointCount() const { return pathElementPointCount(type); }
  // The origin for a close, as for a PathElement.
  Point endPoint() const { return pointCount() > 0 ? points[pointCount() - 1] : Point(); }
  operator PathElement() const;
};

class Path;

// The elements of a path, read where the path keeps them. A view: valid while its path lives
// and is not changed. Walking it hands out each element in place (a PathElementView) at a step
// per element; operator[] copies one out as a PathElement, finding its points through the
// path's block index (a short scan), so readers that visit every element walk.
class PathElements {
public:
  class Iterator {
  public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;  // hands out values, not references
    using value_type = PathElement;
    using difference_type = std::ptrdiff_t;
    using reference = PathElementView;

    Iterator() = default;
    PathElementView operator*() const { return {type(), points_}; }
    PathElementType type() const { return detail::codeType(*code_); }
    Iterator& operator++()
    {
      points_ += detail::codePointCount(*code_);
      ++code_;
      return *this;
    }
    Iterator operator++(int)
    {
      Iterator before = *this;
      ++*this;
      return before;
    }
    // Iterators of one path compare by element, whichever view made them.
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.code_ == b.code_; }

  private:
    friend class PathElements;
    Iterator(const std::uint8_t* code, const Point* points) : code_(code), points_(points) {}

    const std::uint8_t* code_ = nullptr;  // detail::elementCode of the element
    const Point* points_ = nullptr;       // the element's first point
  };

  Iterator begin() const;
  Iterator end() const;
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // The element at `index` (< size()).
  PathElement operator[](std::size_t index) const;
  PathElement front() const { return *begin(); }
  PathElement back() const;

private:
  friend class Path;
  explicit PathElements(const Path& path) : path_(&path) {}

  const Path* path_;  // not owned; outlives the view
};

enum class FillRule { NonZero, EvenOdd };

// The direction an arc runs in: towards increasing angles (from +x towards +y, clockwise on the
// y-down output) or towards decreasing angles.
enum class ArcDirection { IncreasingAngle, DecreasingAngle };

// A vector path of move, line, quadratic, cubic and close elements, in the coordinates of
// whoever holds it (element space for an element's geometry).
//
// A path is a value: it is built with the mutating calls below and, once handed on, shared as
// std::shared_ptr<const Path> and never changed again (build a new one to change geometry).
// Every subpath starts with a MoveTo: a segment added after a close starts a new subpath at the
// closed one's start point with an explicit MoveTo, as drawing libraries do.
class Path {
public:
  Path() = default;

  // Building. A segment without a current point is refused with a log line and leaves the
  // path unchanged (check currentPoint() first where input may lack a move).
  // The builders that shapes call per point are defined here, so that their points stay in
  // registers (see appendElement).
  Path& moveTo(Point p)
  {
    subpathStartPoint_ = lists_.pointCount();
    subpathOpen_ = true;
    appendElement(PathElementType::MoveTo, p);
    return *this;
  }
  Path& lineTo(Point p)
  {
    if (!subpathOpen_ && !startSegment("Error, path lineTo %@ without a current point, ignored", p)) {
      return *this;
    }
    appendElement(PathElementType::LineTo, p);
    return *this;
  }
  Path& quadCurveTo(Point control, Point end);
  Path& curveTo(Point control1, Point control2, Point end)
  {
    if (!subpathOpen_ && !startSegment("Error, path curveTo %@ without a current point, ignored", end)) {
      return *this;
    }
    appendElement(PathElementType::CurveTo, control1, control2, end);
    return *this;
  }
  // Closes the current subpath; nothing when it is already closed or there is none.
  Path& closeSubpath();
  // Room for `elements` elements with `points` points in all (see pathElementPointCount): a
  // builder that knows its size allocates once instead of growing the lists step by step.
  void reserve(std::size_t elements, std::size_t points)
  {
    lists_.reserve(elements, points);
  }

  // A closed subpath from the minimum corner of the standardized rectangle, along +x first:
  // (minX, minY), (maxX, minY), (maxX, maxY), (minX, maxY).
  Path& addRect(const Rect& rect);
  // A closed ellipse inscribed in the standardized rectangle, four cubic quarters from
  // (maxX, midY) towards increasing angles (the same turning sense as addRect).
  Path& addEllipse(const Rect& rect);
  // A rectangle with elliptical corners of radii rx, ry (clamped to half the width and height;
  // zero or negative radii give a plain rectangle). Starts on the top edge after the top-left
  // corner and runs in the same sense as addRect.
  Path& addRoundedRect(const Rect& rect, double rx, double ry);
  // A circular arc about `center` from startAngle to endAngle (radians), as cubic pieces of at
  // most 90 degrees. With a current point, a line joins it to the arc's start when they differ;
  // without one, the arc starts with a move. The sweep runs in `direction`; an end angle behind
  // the start in that direction is reached by going on past the full turn, and a requested
  // sweep of a full turn or more draws one full circle. Every point is mapped through
  // `matrix` (an elliptical or rotated arc). Non-finite arguments, or angles so far apart that
  // their difference is not finite, add nothing and log.
  Path& addArc(Point center, double radius, double startAngle, double endAngle, ArcDirection direction,
               const AffineTransform& matrix = AffineTransform());
  // Appends every element of `other` (its subpaths keep their moves and closes).
  Path& addPath(const Path& other);
  Path& addPath(const Path& other, const AffineTransform& matrix);
  // Appends the elements [begin, end) of `other`: whole subpaths, from the MoveTo at `begin`. A
  // range that does not start with a MoveTo is refused with a log line; `end` is cut to the
  // path's end.
  Path& addSubpaths(const Path& other, std::size_t begin, std::size_t end);
  // Maps every point in place (for paths still being built).
  Path& transform(const AffineTransform& matrix);

  [[nodiscard]] Path transformed(const AffineTransform& matrix) const;
  // A copy with every curve replaced by line segments that stay within `tolerance` of it
  // (tolerance <= 0 or NaN uses 0.01). Moves and closes are kept.
  [[nodiscard]] Path flattened(double tolerance) const;

  // Reading.
  bool isEmpty() const { return lists_.codeCount() == 0; }
  std::size_t elementCount() const { return lists_.codeCount(); }
  PathElements elements() const { return PathElements(*this); }
  // The end of the last element; after a close, the start of the closed subpath. nullopt for an
  // empty path.
  std::optional<Point> currentPoint() const;
  // True when the path has at least one segment or close and every subpath that draws ends
  // with a close.
  bool isClosed() const;
  // Every point is finite.
  bool isFinite() const;

  // Tight box of what the path covers: curve extrema, not control points. nullopt for an empty
  // path. A MoveTo that starts no segment (a trailing move, or one followed by another move) does
  // not count, except in a path that has no segments at all, whose box spans its move points
  // (a one-point polygon measures as a zero-size box at that point).
  std::optional<Rect> bounds() const;
  // bounds() of the path mapped through `matrix`, without building the mapped copy (the tight
  // box of a turned path is not the turned tight box).
  std::optional<Rect> bounds(const AffineTransform& matrix) const;
  // Box of every point including control points, with the same rule for lone moves; cheaper
  // than bounds() and never smaller.
  std::optional<Rect> controlPointBounds() const;

  // Fill containment: every subpath counts as closed. Points exactly on an edge follow the
  // half-open rule (minimum edges in, maximum edges out, for a rectangle). NaN points: false.
  bool contains(Point p, FillRule rule) const;
  // True when p lies in the area the stroke of `style` paints: segment bodies, joins at corners
  // (miter within the limit, else bevel; round; bevel), caps at the ends of open subpaths.
  // Curves are followed to within a small fraction of the line width. A width <= 0 or NaN hits
  // nothing.
  bool strokeContains(Point p, const StrokeStyle& style) const;

  friend bool operator==(const Path&, const Path&) = default;

  // Asks for the memory that freeing the path's lists reads and writes (their blocks and the
  // allocator's headers before them), for an owner about to release it.
  void prefetchForRelease() const;

private:
  friend class PathElements;

  // Elements per block of the point index: reaching an element's points scans at most this
  // many types.
  static constexpr std::size_t kBlockSize = 32;

  // Before a segment while no subpath is open: false (logged with `refusal`, which formats the
  // end point) without a current point; after a close, starts a new subpath at the closed one's
  // start.
  bool startSegment(std::string_view refusal, Point end);
  // Appends an element of `type` with its points (see PathLists::append).
  template <typename... Points>
  void appendElement(PathElementType type, Points... points)
  {
    if (lists_.codeCount() % kBlockSize == 0 && lists_.codeCount() != 0) [[unlikely]] {
      startBlock();
    }
    lists_.append(detail::elementCode(type), points...);
  }
  // Notes where the points of the element about to be appended start, at a block's first element.
  void startBlock();
  // Appends the elements [begin, end) of `other` (whole or part of its lists).
  void appendElements(const Path& other, std::size_t begin, std::size_t end);
  // Index in the points of the first point of element `index` (<= elementCount()).
  std::size_t firstPointIndex(std::size_t index) const;

  // Each element is a byte of type among the codes and the points it has (pathElementPointCount)
  // among the points, in element order: a shape of a move, eight cubics and a close holds 10
  // bytes and 25 points (410 bytes), where elements of a type and room for three points took 560.
  detail::PathLists lists_;
  std::vector<std::size_t> blockStarts_;  // [b - 1]: point index of element b * kBlockSize's first point
  std::size_t subpathStartPoint_ = 0;     // point index of the current subpath's MoveTo point
  bool subpathOpen_ = false;              // a subpath is started and not closed
};

inline PathElements::Iterator PathElements::begin() const
{
  return Iterator(path_->lists_.codes(), path_->lists_.points());
}

inline PathElements::Iterator PathElements::end() const
{
  return Iterator(path_->lists_.codes() + path_->lists_.codeCount(),
                  path_->lists_.points() + path_->lists_.pointCount());
}

inline std::size_t PathElements::size() const
{
  return path_->lists_.codeCount();
}

using SharedPath = std::shared_ptr<const Path>;

}  // namespace pf

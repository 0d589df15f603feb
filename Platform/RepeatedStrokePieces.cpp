// Strokes that retrace themselves: each piece drawn once.
//
// Every target draws a stroke that retraces itself as it draws it once, but measures, cuts and
// writes each piece: 40,000 arcs retracing a circle took seconds to write as a PDF page and to
// sweep into a bitmap. Before a stroke of many elements is laid out, its path is taken apart into
// pieces (a line's handles are its ends; a quadratic counts as the cubic Cairo is handed for it),
// hashed, and those met before are left out: with round caps and joins each piece met for the
// first time is kept, with butt caps each pair of a piece and the one before it (their join), as
// subpaths of their own. Square caps become lines beyond each open subpath's ends and the caps
// butt. Where fewer than half the pieces would be left out the path is stroked as it is; dashes
// (laid along the whole path) keep it whole.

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

namespace pf {

using namespace detail;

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

}  // namespace pf

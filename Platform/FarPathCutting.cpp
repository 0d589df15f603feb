// Paths that reach far beyond the area drawn, cut near it before Cairo sees them.
//
// Cairo keeps path coordinates in 24.8 fixed point: beyond about 8.4 million surface units they
// wrap around and land anywhere (a stray coordinate in an imported file drew nothing, or lines
// across the page). A path reaching beyond kCairoCoordinateLimit is kept aside (keepFarPath) and
// cut to the area around the surface when it is filled, stroked or clipped, flattened finely only
// near that area (CurveCutNearArea.h). On a bitmap Cairo flattens each curve whole, into lines
// that grow with the curve's size whatever part of it is drawn: a path larger than kCurveCutSide
// is kept as a curved path (keepCurvedPath) and handed to Cairo through CurveCut, its curves
// halved near the area and its runs of lines outside the area replaced by a route around it.
// A vector target (PDF, EPS, a recording) keeps the curves it is handed and works through each
// whole when its page ends: there a path is cut only when it reaches farther beyond the area that
// shows than kVectorCutReach times that area's size; its curves are split where they cross the
// page's edge and what lies off the page is replaced by lines around it, so the file no longer
// holds the whole curves. What the page shows is the same.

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
#include "Platform/CurveCutNearArea.h"
#include "Platform/FarCurveCut.h"
#include "Platform/Log.h"

namespace pf {

using namespace detail;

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
  forEachElement(
      path,
      [&](Point start) {
        const Point q = to(start);
        if (cut != nullptr) {
          cut->endRun();
          cut->moveTo(q);
        } else {
          cairo_move_to(cr, q.x, q.y);
        }
      },
      [&](Point from, Point end) {
        const Point q = to(end);
        if (cut != nullptr) {
          cut->line(to(from), q);
        } else {
          cairo_line_to(cr, q.x, q.y);
        }
      },
      [&](const std::array<Point, 4>& curve) {
        const Point c1 = to(curve[1]);
        const Point c2 = to(curve[2]);
        const Point end = to(curve[3]);
        if (cut != nullptr) {
          cut->curve({to(curve[0]), c1, c2, end}, 0);
        } else {
          cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
        }
      },
      [&](Point, Point) {
        if (cut != nullptr) {
          cut->endRun();
          cut->closeSubpath();
        } else {
          cairo_close_path(cr);
        }
      });
  if (cut != nullptr) {
    cut->endRun();
    cut->endSubpath();
  }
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

}  // namespace pf

// Strokes priced before Cairo draws them, and drawn in batches, in runs or as swept outlines.
//
// Cairo's scan conversion steps through each line of a stroke's outline row by row and keeps the
// lines of each row sorted: 22,000 curves crossing a picture of 300 x 300 took minutes stroked
// whole. A path of more than kStrokePricingLines lines is priced by the rows of the clip its
// lines cross, summed over them (strokeRows). On a bitmap, past kBatchedStrokeLinesPerRow per row
// its subpaths are stroked kStrokeBatchSubpaths at a time into a coverage mask painted once
// through the clip (a translucent stroke blends once where batches overlap), and past
// kRoughStrokeWork without smoothing (logged once). A subpath whose lines alone cross the clip's
// rows more than kLongSubpathLinesPerRow times each is drawn in runs of kStrokeRunLinesPerRow
// crossings a row, where its caps are butt (with any joins) or round with round joins: runs
// overlap by one piece, whose antialiased edges can be up to a quarter of full coverage darker
// than in Cairo's whole stroke. Square caps, round caps with mitred or bevelled joins, and dashes
// keep a subpath whole. A solid stroke of small parts is swept instead as the coverage of its
// outline (StrokeOutline, FillSweep). Strokes on PDF and EPS pages: see PageStrokes.cpp.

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

#include "Platform/AlphaMask.h"
#include "Platform/CairoBridge.h"
#include "Platform/Cancellation.h"
#include "Platform/ClipCoverage.h"
#include "Platform/FillSweep.h"
#include "Platform/FlattenedWalk.h"
#include "Platform/Log.h"
#include "Platform/Numbers.h"
#include "Platform/PageBudgets.h"
#include "Platform/StrokeOutline.h"
#include "Platform/Surface.h"

namespace pf {

using namespace detail;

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

}  // namespace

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

// Strokes the current path. On a bitmap, a stroke whose outline (as Cairo makes it before it
// scan-converts it) would hold more than kStrokeRunEdges edges is drawn in parts of no more,
// into a mask as below: whole subpaths a few at a time, and a subpath that alone holds more,
// with round joins and round or butt caps, in runs of its pieces (a round join's fan grows
// with the square root of its radius in pixels: 70,000 corners of a stroke wider than a
// picture 3000 pixels wide held 800 MB at once). A path of more than kStrokePricingLines lines
// (`lines`, about) is priced first by the rows of the clip its lines cross, summed over them
// (Cairo's scan conversion steps through each line row by row, and keeps the lines of each row
// sorted, which for tens of thousands of lines crossing one another takes minutes). Past
// kBatchedStrokeLinesPerRow per row of the clip its subpaths are stroked a batch at a time
// (kStrokeBatchSubpaths, whole subpaths, so that dashes keep their phase) into a coverage mask
// the size of the clip, through which the source is painted once (so a translucent stroke
// blends once where batches overlap, as a stroke of the whole path does). Past
// kRoughStrokeWork it is drawn so without smoothing (logged once a context), in a fifth of the
// time. A subpath whose lines alone cross the clip's rows more than kLongSubpathLinesPerRow
// times on average is then drawn in runs of kStrokeRunLinesPerRow, where its joins and caps allow (see
// strokeSubpathInRuns): batches do not help one long subpath, and 40,000 arcs retracing a
// circle across a picture of 300 x 300 took Cairo a minute and a half and 600 MB as one
// stroke, a second in runs of a few arcs. Stroked whole, 22,000 curves crossing a picture of 300 x 300 take minutes; in batches
// of 8, about a second (smaller batches cost more for each, larger ones more for the lines
// each row holds; smoothed, a row crossed costs about 0.2 microseconds, so the budget stands
// for under two seconds); without smoothing, a fraction of a second.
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
          roundedSaturatingCast<long long>(lines));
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
  FillSweep sweep(saturatingCast<int>(left), saturatingCast<int>(top), saturatingCast<int>(width),
                  saturatingCast<int>(height),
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

}  // namespace pf

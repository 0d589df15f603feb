// Strokes laid out near the area that shows: dashed strokes whose whole layout would be too
// large, and the far pieces of strokes far wider than a vector page.
//
// strokeNearPieces cuts the paths (user space, where Cairo measures dashes) to the area around the
// surface widened by the farthest a cap or join reaches, lays the dashes out along the whole
// length with far pieces of curve measured rather than flattened (DashLayout.h), and hands Cairo
// only the dashes that reach the area. A pattern too fine or too many times retraced to lay out
// even there (manyShownDashesCoverage) is drawn as the solid line of its average coverage
// (strokeDashAverage): faded to that share on a bitmap, narrowed to it on a vector target. The far
// pieces of a stroke far wider than a vector page are taken as about kWideFarLines lines near it.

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
#include "Platform/DashLayout.h"
#include "Platform/Log.h"

namespace pf {

using namespace detail;

namespace {

// The most lines (about) that the far pieces of a stroke far wider than a vector page are taken
// as near it (see strokeNearPieces).
constexpr double kWideFarLines = 10'000;

}  // namespace

bool DrawingContext::strokeNearPieces()
{
  cairo_t* cr = cairo();
  const int dashCount = cairo_get_dash_count(cr);
  if (farPaths_.empty() && dashCount == 0) {
    return false;
  }
  const auto [dashes, dashOffset, period] = dashPatternOf(cr);
  // Everything in user space, where Cairo measures dashes, cut to the area around the surface
  // widened by the farthest a cap or join reaches from the line.
  const AffineTransform ctm = transform();
  const std::optional<AffineTransform> toUser = ctm.inverted();
  if (!toUser) {
    farPaths_.clear();
    return false;  // not met: setTransform refuses a transformation without inverse
  }
  const double halfWidth = cairo_get_line_width(cr) / 2;
  const double reach =
      halfWidth * (cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER ? std::max(1.0, cairo_get_miter_limit(cr)) : 1.0) +
      1.0;
  const Rect deviceBox = nearDeviceBox(reach);
  std::vector<Polyline> lines;
  if (dashCount == 0) {
    lines = cairoPolylines(cr);
    // On a vector target, a stroke whose half width reaches past the area the pieces are cut to
    // is written as the area they cover, a band and a join of some ten lines for each line (see
    // fillWideStrokeCover): past kWideFarLines lines, its far curves are taken coarser, their
    // lines growing with the inverse square root of the flatness (200 curves with far handles
    // near a page came as 300,000 lines, which took seconds as a PDF and half a minute in a
    // checked build). The lines are counted first, not made: a flattening that is then thrown
    // away for the coarser one cost a checked build seconds in allocations alone.
    const Rect userBox = toUser->apply(deviceBox);
    const bool wide = !raster_ && halfWidth > 2.0 * std::hypot(userBox.width(), userBox.height());
    double coarser = 1.0;
    if (wide) {
      double flatLines = 0.0;
      for (const KeptPath& kept : farPaths_) {
        flatLines += farPathLines(kept, deviceBox);
      }
      if (flatLines > kWideFarLines) {
        coarser = flatLines / kWideFarLines;
      }
    }
    for (const KeptPath& kept : farPaths_) {
      if (coarser == 1.0) {
        for (Polyline& line : polylinesOf(farPathFlattened(kept, deviceBox).transformed(*toUser))) {
          lines.push_back(std::move(line));
        }
        continue;
      }
      const Path flat = flattenedNear(kept.path.transformed(kept.ctm), deviceBox, kFarFlatness * coarser * coarser);
      farLinesFlattened_ += static_cast<double>(flat.elementCount());
      for (Polyline& line : polylinesOf(flat.transformed(*toUser))) {
        lines.push_back(std::move(line));
      }
    }
  } else {
    // The dashes are laid out along the whole length: the current path, the kept curved paths
    // (not yet added) and the far ones, each in the current user space.
    const Path current = pathOf(cairo_copy_path(cr));
    std::vector<Path> mapped;
    mapped.reserve(curvedPaths_.size() + farPaths_.size());
    std::vector<const Path*> paths = {&current};
    for (const std::vector<KeptPath>* kept : {&curvedPaths_, &farPaths_}) {
      for (const KeptPath& path : *kept) {
        if (path.ctm == ctm) {
          paths.push_back(&path.path);
        } else {
          mapped.push_back(path.path.transformed(AffineTransform::concat(path.ctm, *toUser)));
          paths.push_back(&mapped.back());
        }
      }
    }
    if (farPaths_.empty()) {
      // A stroke whose half width reaches past the clip from every point of the path is laid
      // out here too on a vector target, which would work through its caps and joins at that
      // width (see strokeWithinClip).
      std::optional<Rect> extent;
      for (const Path* path : paths) {
        if (const std::optional<Rect> box = path->controlPointBounds()) {
          extent = extent ? extent->united(*box) : *box;
        }
      }
      const double diagonal = extent ? diagonalWithClip(*extent) : 0.0;
      const bool wide = !raster_ && std::isfinite(diagonal) && diagonal > 0.0 && halfWidth > 2.0 * diagonal;
      const WholeStroke whole = wholeStrokeOf(paths, ctm, cairo_get_tolerance(cr));
      if (!wide && !(whole.length / period > kMaxLaidOutDashes) && whole.lines <= kMostWholeDashedLines) {
        return false;
      }
    }
    DashedLines flat(ctm, deviceBox, kFarFlatness);
    for (const Path* path : paths) {
      flat.add(*path);
    }
    lines = std::move(flat.lines);
    dashedLinesMeasured_ += flat.linesMade;
    curvedPaths_.clear();
  }
  farPaths_.clear();
  const Rect box = toUser->apply(deviceBox);

  // The runs: the visible stretches of each subpath, each stroked from `start` into the pattern.
  struct Run {
    std::vector<Point> points;
    double start = 0.0;
    bool closed = false;
  };
  std::vector<Run> runs;
  Run run;
  const auto endRun = [&runs, &run](bool closed) {
    if (!run.points.empty()) {
      run.closed = closed;
      runs.push_back(std::move(run));
      run = Run();
    }
  };
  for (const Polyline& line : lines) {
    std::vector<Point> points = line.points;
    if (line.closed) {
      points.push_back(points.front());
    }
    if (points.size() < 2) {
      continue;  // a lone move draws nothing
    }
    bool wholeRun = true;  // the subpath so far is one run from its start
    double along = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) {
      const Point a = points[i - 1];
      const Point b = points[i];
      const double segment = i - 1 < line.lengths.size() ? line.lengths[i - 1] : distance(a, b);
      double t0 = 0.0;
      double t1 = 0.0;
      if (!clipSegment(a, b, box, t0, t1)) {
        endRun(false);
        wholeRun = false;
      } else {
        if (t0 > 0.0 || run.points.empty()) {
          endRun(false);
          wholeRun = wholeRun && t0 == 0.0 && i == 1;
          run.points.push_back(a + (b - a) * t0);
          run.start = along + segment * t0;
        }
        run.points.push_back(a + (b - a) * t1);
        if (t1 < 1.0) {
          endRun(false);
          wholeRun = false;
        }
      }
      along += segment;
    }
    if (line.closed && wholeRun && !run.points.empty()) {
      run.points.pop_back();  // the close draws the last edge with its join
      endRun(true);
    }
    endRun(false);
  }

  cairo_save(cr);
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;
  const cairo_operator_t blending = cairo_get_operator(cr);
  const bool solid = cairo_pattern_get_rgba(cairo_get_source(cr), &red, &green, &blue, &alpha) == CAIRO_STATUS_SUCCESS;
  // Dashes finer than kFinestDashPeriod on a bitmap show as their average (a thumbnail of a
  // dense pattern would otherwise cost Cairo a polygon for each of hundreds of thousands of
  // dashes a few hundredths of a pixel long): a solid line whose colour is scaled by the share of
  // its length the dashes and their caps cover.
  const double stretch = std::sqrt(0.5 * (ctm.a * ctm.a + ctm.b * ctm.b + ctm.c * ctm.c + ctm.d * ctm.d) +
                                   0.5 * std::hypot(ctm.a * ctm.a + ctm.c * ctm.c - ctm.b * ctm.b - ctm.d * ctm.d,
                                                    2.0 * (ctm.a * ctm.b + ctm.c * ctm.d)));
  // A vector target lays out every dash it is handed, and strokes each with its caps and joins,
  // when its page ends (the visible pieces of 2,000 far curves hold 400,000 dashes, which took
  // seconds and hundreds of megabytes in a checked build): beyond kMaxLaidOutDashes of them,
  // they show as their average too, on a bitmap as well (Cairo's dasher takes each in turn),
  // on a page as the line narrowed to the share of it they cover. Of fewer, a stroke whose half width reaches past the clip
  // from every point of the runs is handed over as its dashes, each a line of its own, for
  // strokeWithinClip to write as the area they cover (of which the dashes that cover nothing
  // of the clip give nothing).
  double runLength = 0.0;
  double runMinX = std::numeric_limits<double>::infinity();
  double runMinY = runMinX;
  double runMaxX = -runMinX;
  double runMaxY = -runMinX;
  for (const Run& piece : runs) {
    for (std::size_t i = 0; i < piece.points.size(); ++i) {
      const Point p = piece.points[i];
      runMinX = std::min(runMinX, p.x);
      runMinY = std::min(runMinY, p.y);
      runMaxX = std::max(runMaxX, p.x);
      runMaxY = std::max(runMaxY, p.y);
      if (i > 0 || piece.closed) {
        runLength += distance(piece.points[i > 0 ? i - 1 : piece.points.size() - 1], p);
      }
    }
  }
  const double diagonal = runs.empty() ? 0.0 : diagonalWithClip(Rect(runMinX, runMinY, runMaxX - runMinX, runMaxY - runMinY));
  const bool wide = !raster_ && dashCount > 0 && std::isfinite(diagonal) && diagonal > 0.0 && halfWidth > 2.0 * diagonal;
  const bool manyDashes = dashCount > 0 && !(runLength / period <= kMaxLaidOutDashes);
  const bool averaged = dashCount > 0 && ((raster_ && solid && period * stretch < kFinestDashPeriod) || manyDashes);
  const double strokeAlpha = style_.stroke[3];
  if (averaged) {
    ++dashAverages_;
    // User areas: the runs' line, and the box they lie in widened by its half width.
    const double share =
        dashCoverage(dashShare(dashes, period, capLength(cairo_get_line_cap(cr), halfWidth)), runLength * 2.0 * halfWidth,
                     (runMaxX - runMinX + 2.0 * halfWidth) * (runMaxY - runMinY + 2.0 * halfWidth));
    if (raster_ && solid) {
      alpha *= share;
      cairo_set_source_rgba(cr, red, green, blue, alpha);
      style_.stroke[3] *= share;  // as a swept stroke paints it (see strokeSwept)
    } else {
      // Narrowed rather than faded: a page takes any source so, and a PostScript page has no
      // translucency (it would draw a faded stroke as pictures of the parts it covers).
      cairo_set_line_width(cr, 2.0 * halfWidth * share);
    }
  }
  const auto addRun = [cr](const Run& piece) {
    cairo_move_to(cr, piece.points.front().x, piece.points.front().y);
    for (std::size_t i = 1; i < piece.points.size(); ++i) {
      cairo_line_to(cr, piece.points[i].x, piece.points[i].y);
    }
    if (piece.closed) {
      cairo_close_path(cr);
    }
  };
  if (dashCount == 0 || averaged) {
    // One stroke of every run, which blends once where they overlap, priced as any other (tens
    // of thousands of far curves leave as many runs crossing the picture). On a vector target,
    // a stroke far wider than the clip is narrowed or written as the area it covers as any other
    // is: its page would work through every round join at the full width when it ends (a zigzag
    // of 2,000 corners 1e12 wide, scaled far off the page, took 43 seconds and 5.4 GB as a PDF).
    // A bitmap takes the runs at the width they have, as it always did.
    cairo_new_path(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    double lines = 0.0;
    for (const Run& piece : runs) {
      addRun(piece);
      lines += static_cast<double>(piece.points.size());
    }
    raster_ ? strokePriced(lines) : strokeWithinClip(lines);
    style_.stroke[3] = strokeAlpha;
    cairo_restore(cr);  // the source, width and dashes as they were
    return true;
  }
  if (wide) {
    // Odd lists repeat with on and off swapped.
    std::vector<double> pattern = dashes;
    if (dashCount % 2 == 1) {
      pattern.insert(pattern.end(), dashes.begin(), dashes.end());
    }
    cairo_new_path(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    double lines = 0.0;
    for (const Run& piece : runs) {
      double offset = std::fmod(dashOffset + piece.start, period);
      offset = !std::isfinite(offset) ? 0.0 : offset < 0 ? offset + period : offset;
      for (const Polyline& dash : dashesAlong(piece.points, piece.closed, pattern, offset)) {
        addRun({dash.points, 0.0, dash.closed});
        lines += static_cast<double>(dash.points.size());
      }
    }
    strokeWithinClip(lines);
    cairo_restore(cr);  // the source and dashes as they were
    return true;
  }
  // Each run from its own place in the pattern. Runs that overlap must blend once, as one stroke
  // does: with several, they are drawn opaque into a group that is then painted with the
  // stroke's alpha. An opaque colour drawn over what is there blends the same either way,
  // without the group.
  const bool grouped = runs.size() > 1 && !(solid && alpha >= 1.0 && blending == CAIRO_OPERATOR_OVER);
  if (grouped) {
    cairo_push_group(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (solid) {
      cairo_set_source_rgba(cr, red, green, blue, 1.0);
    } else {
      alpha = 1.0;
    }
  }
  for (const Run& piece : runs) {
    cairo_new_path(cr);
    // A length beyond what a double holds (points near its largest) starts the pattern afresh.
    double offset = std::fmod(dashOffset + piece.start, period);
    offset = !std::isfinite(offset) ? 0.0 : offset < 0 ? offset + period : offset;
    cairo_set_dash(cr, dashes.data(), dashCount, offset);
    addRun(piece);
    cairo_stroke(cr);
  }
  if (grouped) {
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, blending);
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_restore(cr);  // the source, operator and dashes as they were
  cairo_new_path(cr);
  return true;
}

std::optional<double> DrawingContext::manyShownDashesCoverage()
{
  cairo_t* cr = cairo();
  const int dashCount = cairo_get_dash_count(cr);
  if (dashCount == 0) {
    return std::nullopt;
  }
  const auto [dashes, dashOffset, period] = dashPatternOf(cr);
  const AffineTransform ctm = transform();
  const std::optional<AffineTransform> toUser = ctm.inverted();
  if (!(period > 0.0) || !toUser) {
    return std::nullopt;
  }
  const double halfWidth = cairo_get_line_width(cr) / 2;
  const double reach =
      halfWidth * (cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER ? std::max(1.0, cairo_get_miter_limit(cr)) : 1.0) +
      1.0;
  const Rect box = nearDeviceBox(reach);
  // The length (user units) of the pieces lying wholly within the box, each curve by its chord,
  // which is no longer than the curve: a bound from below on the dashes Cairo would lay out there.
  double shown = 0.0;
  std::optional<Rect> shownBox;  // surface space
  const auto within = [&](const std::array<Point, 4>& d) {
    if (curveReach(d, box) != CurveReach::Within) {
      return false;
    }
    const auto [minX, maxX] = std::minmax({d[0].x, d[1].x, d[2].x, d[3].x});
    const auto [minY, maxY] = std::minmax({d[0].y, d[1].y, d[2].y, d[3].y});
    const Rect piece(minX, minY, maxX - minX, maxY - minY);
    shownBox = shownBox ? shownBox->united(piece) : piece;
    return true;
  };
  const auto add = [&](const Path& path, const AffineTransform& toDevice) {
    forEachPiece(
        path,
        [&](Point from, Point to) {
          if (within({toDevice.apply(from), toDevice.apply(from), toDevice.apply(to), toDevice.apply(to)})) {
            shown += distance(from, to);
          }
        },
        [&](const std::array<Point, 4>& q) {
          if (within({toDevice.apply(q[0]), toDevice.apply(q[1]), toDevice.apply(q[2]), toDevice.apply(q[3])})) {
            shown += distance(q[0], q[3]);
          }
        });
  };
  add(pathOf(cairo_copy_path(cr)), ctm);
  for (const std::vector<KeptPath>* kept : {&curvedPaths_, &farPaths_}) {
    for (const KeptPath& path : *kept) {
      // Measured in the current user space, where the dashes are laid out.
      const AffineTransform toCurrent = AffineTransform::concat(path.ctm, *toUser);
      add(path.path.transformed(toCurrent), ctm);
    }
  }
  if (!(shown / period > kMaxLaidOutDashes) || !shownBox) {
    return std::nullopt;
  }
  const double share = dashShare(dashes, period, capLength(cairo_get_line_cap(cr), halfWidth));
  // Surface areas: the line's, and the box it lies in widened by its half width.
  const double scale = std::abs(ctm.determinant());
  const double widen = halfWidth * std::sqrt(scale);
  return dashCoverage(share, shown * 2.0 * halfWidth * scale,
                      (shownBox->width() + 2.0 * widen) * (shownBox->height() + 2.0 * widen));
}

void DrawingContext::strokeDashAverage(double share, double elements, double linesBefore)
{
  cairo_t* cr = cairo();
  ++dashAverages_;
  cairo_save(cr);
  cairo_set_dash(cr, nullptr, 0, 0.0);
  const double strokeAlpha = style_.stroke[3];
  if (raster_) {
    // One stroke of the whole path blends once where it retraces itself, as its dashes did.
    style_.stroke[3] *= share;
    setSource(style_.stroke);
  } else {
    cairo_set_line_width(cr, cairo_get_line_width(cr) * share);
  }
  strokeUndashed(elements, linesBefore);
  style_.stroke[3] = strokeAlpha;
  cairo_restore(cr);  // the width, source and dashes as they were
}

}  // namespace pf

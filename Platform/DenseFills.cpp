// Fills dense in crossing lines: swept by FillSweep instead of Cairo's scan conversion.
//
// Cairo keeps the lines crossing each row sorted, which takes minutes for tens of thousands of
// lines that all cross the picture (a file of curves reaching far off it). A fill whose path
// crosses each row of the drawn area more than kDenseEdgesPerRow times on average (isDenseFill,
// asked only of fills of more than kDenseCheckLines elements, or of large curved and far paths)
// is swept on a bitmap with 4 x 4 samples a pixel, as Cairo's coarser scan conversion, in a step
// for each row of samples a line crosses, composited band by band through the clip. Once such a
// fill's lines cross more than FillSweep::kFullSampleRowsCrossed rows of samples over the whole picture (a
// bitmap drawn in bands is sampled alike in each), a band of 32 rows they cross more than 8 times
// a pixel on average is sampled 4 x 1 a pixel. The path is walked flattened a part at a time
// (FlattenedWalk.h), never held whole.
//
// On a PostScript page, which turns what lies under anything translucent into pixels with
// Cairo's own scan conversion, a dense fill is written as a picture of its coverage at the page's
// fallback resolution (300 pixels an inch, coarser past kMostPagePicturePixels), swept in slabs of
// rows crossed by at most a budget of lines: under a translucent colour or within a group or mask
// as levels of coverage, an opaque one as a stencil whose pixels are wholly in or out (at least
// half covered), which the page keeps as it is.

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

#include "Platform/Allocator.h"
#include "Platform/AlphaMask.h"
#include "Platform/CairoBridge.h"
#include "Platform/Cancellation.h"
#include "Platform/ClipCoverage.h"
#include "Platform/CurveCutNearArea.h"
#include "Platform/FillSweep.h"
#include "Platform/FlattenedWalk.h"
#include "Platform/Log.h"
#include "Platform/Numbers.h"
#include "Platform/PageBudgets.h"

namespace pf {

using namespace detail;

bool DrawingContext::mayBeDense(double elements, double cutLines) const
{
  // A path of many elements may be dense at any size: 40,000 arcs retracing one circle a few
  // pixels wide keep tens of thousands of lines crossing each of its rows.
  return denseFillsChecked_ && (elements > kDenseCheckLines || cutLines > kDenseCheckLines);
}

bool DrawingContext::denseRows(double rows, const Rect& box)
{
  return rows > kDenseEdgesPerRow * std::max(box.height(), 1.0);
}

bool DrawingContext::isDenseFill()
{
  // The heights of the lines in pixels, summed: what the scan conversion steps through.
  double rows = 0.0;
  const Rect box = nearDeviceBox(0.0);
  const bool read = walkFlattened([](Point) {}, [&](Point from, Point to) { rows += std::abs(to.y - from.y); });
  return read && denseRows(rows, box);
}

std::optional<FillSweep> DrawingContext::denseFillSweep(FillRule rule, bool* dense, const cairo_path_t* read)
{
  const Rect box = nearDeviceBox(0.0);
  const double left = std::floor(box.minX());
  const double top = std::floor(box.minY());
  // A clip's box is within the surface, which Cairo keeps within 32,767 pixels a side.
  const double width = std::clamp(std::ceil(box.maxX()) - left, 0.0, 32767.0);
  const double height = std::clamp(std::ceil(box.maxY()) - top, 0.0, 32767.0);
  // The budget counts the rows of the whole picture, also those of a far path cut away.
  std::optional<FillSweep> sweep(std::in_place, saturatingCast<int>(left), saturatingCast<int>(top),
                                 saturatingCast<int>(width), saturatingCast<int>(height), rule == FillRule::EvenOdd,
                                 FillSweep::kFullSampleRowsCrossed, FillSweep::Rows{0.0, pictureHeight_});
  // A path that retraces itself is swept as the lines it covers, each of the weight of its passes.
  sweep->mergeRepeats();
  // The heights of the lines in pixels, summed (what Cairo's scan conversion would step
  // through), as the lines go to the sweep, every subpath closed. A curve met again (the same
  // four points) is flattened once, its lines handed on with the weight of its passes: 40,000
  // arcs retracing a circle flatten a few quarters.
  cairo_t* cr = cairo();
  std::unique_ptr<cairo_path_t, PathDeleter> copied;
  const cairo_path_t* path = read;
  if (path == nullptr) {
    cairo_matrix_t matrix;
    copied.reset(copyPathInSurfaceSpace(cr, matrix));
    if (!copied) {
      return std::nullopt;
    }
    cairo_set_matrix(cr, &matrix);
    path = copied.get();
  }
  const double tolerance = cairo_get_tolerance(cr);
  double rows = 0.0;
  ++flatteningWalks_;
  const auto flatten = [&](const std::array<Point, 4>& q, long long weight) {
    Point from = q[0];
    farcurve::evenSteps(q, curveLines(q, tolerance), [&](Point to) {
      linesWalked_ += 1;
      rows += std::abs(to.y - from.y) * static_cast<double>(weight);
      sweep->addLine(from, to, weight);
      from = to;
    });
  };
  using CurveKey = std::array<std::uint64_t, 8>;
  struct CurveHash {
    std::size_t operator()(const CurveKey& key) const
    {
      std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
      for (const std::uint64_t word : key) {
        hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
        hash ^= hash >> 32;
      }
      return static_cast<std::size_t>(hash);
    }
  };
  struct Met {
    std::array<Point, 4> q;
    long long times;
  };
  std::unordered_map<CurveKey, std::size_t, CurveHash> seen;
  std::vector<Met> curves;
  std::size_t asked = 0;
  bool merging = true;
  constexpr std::size_t kMostCurvesMet = std::size_t{1} << 16;
  Point start;
  Point last;
  const auto lineTo = [&](Point to) {
    rows += std::abs(to.y - last.y);
    sweep->addLine(last, to);
    last = to;
  };
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* data = &path->data[i];
    switch (data->header.type) {
    case CAIRO_PATH_MOVE_TO:
      lineTo(start);
      start = last = Point(data[1].point.x, data[1].point.y);
      break;
    case CAIRO_PATH_LINE_TO:
      lineTo(Point(data[1].point.x, data[1].point.y));
      break;
    case CAIRO_PATH_CURVE_TO: {
      const std::array<Point, 4> q = {last, Point(data[1].point.x, data[1].point.y),
                                      Point(data[2].point.x, data[2].point.y), Point(data[3].point.x, data[3].point.y)};
      last = q[3];
      ++asked;
      // A path that repeats too few of its curves is not worth the table.
      if (merging && asked >= 4096 && std::has_single_bit(asked) && curves.size() * 2 > asked) {
        merging = false;
      }
      if (merging) {
        CurveKey key;
        for (int k = 0; k < 4; ++k) {
          key[2 * k] = std::bit_cast<std::uint64_t>(q[k].x);
          key[2 * k + 1] = std::bit_cast<std::uint64_t>(q[k].y);
        }
        if (const auto found = seen.find(key); found != seen.end()) {
          ++curves[found->second].times;
          break;
        }
        if (curves.size() < kMostCurvesMet) {
          seen.emplace(key, curves.size());
          curves.push_back({q, 1});
          break;
        }
      }
      flatten(q, 1);
      break;
    }
    case CAIRO_PATH_CLOSE_PATH:
      lineTo(start);
      break;
    }
  }
  lineTo(start);
  copied.reset();
  for (const Met& met : curves) {
    flatten(met.q, met.times);
  }
  sweep->addPictureSampleRows(farRowsCutAway_ * FillSweep::kSamples);
  const bool isDense = denseRows(rows, box);
  if (dense != nullptr) {
    *dense = isDense;
    return sweep;
  }
  if (!isDense) {
    return std::nullopt;
  }
  return sweep;
}

void DrawingContext::fillFlattened(FillRule rule, double elements, double linesBefore)
{
  appendCurvedPaths(0.0);
  const double farLines = appendFarPathsCut();
  cairo_t* cr = cairo();
  const cairo_antialias_t antialias = cairo_get_antialias(cr);
  cairo_set_fill_rule(cr, cairoFillRule(rule));
  setSource(style_.fill);
  if (mayBeDense(elements, curvedPathLines_ - linesBefore + farLines)) {
    if (raster_) {
      if (std::optional<FillSweep> sweep = denseFillSweep(rule)) {
        ++denseFills_;
        paintSwept(*sweep, style_.fill);
        cairo_new_path(cr);
        check("fill");
        return;
      }
    } else if (isDenseFill()) {
      ++denseFills_;
      if (cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS) {
        ++densePageFillPictures_;
        fillSweptOnPage(rule, !turnedIntoPixelsOnPage());
        cairo_new_path(cr);
        check("fill");
        return;
      }
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
    }
  }
  if (!raster_ && cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS && turnedIntoPixelsOnPage()) {
    fillTurnedIntoPixelsOnPage();
  }
  cairo_fill(cr);
  cairo_set_antialias(cr, antialias);
  check("fill");
}

bool DrawingContext::clippedToBoxes() const
{
  cairo_rectangle_list_t* boxes = cairo_copy_clip_rectangle_list(context_.get());
  const bool representable = boxes->status == CAIRO_STATUS_SUCCESS;
  cairo_rectangle_list_destroy(boxes);
  return representable;
}

void DrawingContext::fillTurnedIntoPixelsOnPage()
{
  // The box of the path's points (its curves' handles included: Cairo keeps it without
  // flattening anything), within the clip's.
  cairo_t* cr = cairo();
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  const Rect box = fromCairo(matrix).apply(pathExtentsOf(cr));
  if (!box.isFinite()) {
    return;
  }
  if (const std::optional<Rect> shown = box.intersection(nearDeviceBox(0.0))) {
    pagePixelsPainted(*shown);
  }
}

bool DrawingContext::opaqueColourOver()
{
  cairo_t* cr = cairo();
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;
  const bool solid = cairo_pattern_get_rgba(cairo_get_source(cr), &red, &green, &blue, &alpha) == CAIRO_STATUS_SUCCESS;
  return solid && alpha >= 1.0 && cairo_get_operator(cr) == CAIRO_OPERATOR_OVER;
}

bool DrawingContext::turnedIntoPixelsOnPage()
{
  // A group or mask is composited when it ends, perhaps translucent: the page may turn all it
  // holds into pixels then. A group that only saved the state composites nothing.
  const bool composited = std::any_of(frames_.begin(), frames_.end(), [](const Frame& frame) {
    return frame.live && frame.kind != FrameKind::Save && frame.composites;
  });
  return !opaqueColourOver() || composited;
}

// Fills the current path on a PostScript page through its coverage, swept by FillSweep at the
// page's fallback resolution (kMostPagePicturePixels at most) over the clip's box, in slabs of
// rows crossed by at most pagePictureSlabLines_ lines (for each, only the curves that reach
// its rows are flattened), each band handed to the page as a mask of the fill's source in the
// current clip, operator and alpha. Where the page turns the fill into pixels, or anything
// translucent drawn over it later, Cairo would scan-convert the whole fill itself, keeping the
// lines crossing each row sorted (40,000 arcs retracing a circle took minutes); a mask only has
// its pixels composited. A fill the page keeps as it is gets a `stencil`, each pixel wholly in
// or out (at least half covered: in), which the page holds as such rather than as pixels.
// Stops between bands once the drawing is no longer wanted (cancellationRequested).
void DrawingContext::fillSweptOnPage(FillRule rule, bool stencil)
{
  cairo_t* cr = cairo();
  // Pixels a point, the page's unit: those of the picture the page makes where it turns into
  // pixels, unless the picture would be too large.
  double xResolution = 0.0;
  double yResolution = 0.0;
  cairo_surface_get_fallback_resolution(surface_, &xResolution, &yResolution);
  const std::optional<PagePicture> picture =
      pagePictureOf(nearDeviceBox(0.0), std::max(std::min(xResolution, yResolution), 1.0) / 72.0,
                    kMostPagePicturePixels);
  if (!picture) {
    return;
  }
  const int width = picture->width;
  const int height = picture->height;
  const AffineTransform toPicture = picture->toPicture();

  // The path in the page's units, read once.
  cairo_matrix_t matrix;
  cairo_path_t* path = copyPathInSurfaceSpace(cr, matrix);
  if (path == nullptr) {
    return;
  }
  // Walks the lines of the path in the picture's pixels, every subpath closed, its curves
  // flattened there within Cairo's tolerance, leaving out the pieces of curve wholly above row
  // `top` or below row `bottom`.
  const double tolerance = cairo_get_tolerance(cr);
  const auto walk = [&](double top, double bottom, auto&& line) {
    Point start;
    Point at;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
      const cairo_path_data_t* data = &path->data[i];
      switch (data->header.type) {
      case CAIRO_PATH_MOVE_TO:
        line(at, start);
        start = at = toPicture.apply(Point(data[1].point.x, data[1].point.y));
        break;
      case CAIRO_PATH_LINE_TO: {
        const Point to = toPicture.apply(Point(data[1].point.x, data[1].point.y));
        line(at, to);
        at = to;
        break;
      }
      case CAIRO_PATH_CURVE_TO: {
        const std::array<Point, 4> q = {at, toPicture.apply(Point(data[1].point.x, data[1].point.y)),
                                        toPicture.apply(Point(data[2].point.x, data[2].point.y)),
                                        toPicture.apply(Point(data[3].point.x, data[3].point.y))};
        flattenCubicWithinRows(q, top, bottom, tolerance, line);
        at = q[3];
        break;
      }
      case CAIRO_PATH_CLOSE_PATH:
        line(at, start);
        at = start;
        break;
      }
    }
    line(at, start);
  };
  // The lines crossing each band of rows, as changes from band to band: the slabs are planned by
  // them, each holding at most the budget of lines (a line is counted in every band it crosses).
  constexpr int kRows = FillSweep::kBandRows;
  const int bands = (height + kRows - 1) / kRows;
  std::vector<std::int64_t> crossing(static_cast<std::size_t>(bands) + 1, 0);
  double rowsCrossed = 0.0;  // pixel rows, summed over the lines
  walk(0.0, height, [&](Point from, Point to) {
    const double y0 = std::min(from.y, to.y);
    const double y1 = std::max(from.y, to.y);
    if (!(y0 < y1) || y1 <= 0.0 || y0 >= height) {
      return;
    }
    rowsCrossed += std::min(y1, static_cast<double>(height)) - std::max(y0, 0.0);
    ++crossing[saturatingCast<std::size_t>(std::clamp(std::floor(y0 / kRows), 0.0, bands - 1.0))];
    --crossing[saturatingCast<std::size_t>(std::clamp(std::floor(y1 / kRows), 0.0, bands - 1.0)) + 1];
  });
  for (int band = 1; band < bands; ++band) {
    crossing[static_cast<std::size_t>(band)] += crossing[static_cast<std::size_t>(band) - 1];
  }

  // Each band of coverage, copied, is a mask of the fill's source placed over its pixels: the page
  // keeps it until it is written.
  const auto paint = [&](const std::uint8_t* levels, int stride, int x, int y, int bandWidth, int rows) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, bandWidth, rows);
    if (cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(mask);
      unsigned char* data = cairo_image_surface_get_data(mask);
      const int maskStride = cairo_image_surface_get_stride(mask);
      for (int row = 0; row < rows; ++row) {
        unsigned char* to = data + static_cast<std::ptrdiff_t>(row) * maskStride;
        const std::uint8_t* from = levels + static_cast<std::ptrdiff_t>(row) * stride;
        if (stencil) {
          for (int x = 0; x < bandWidth; ++x) {
            to[x] = from[x] >= 128 ? 255 : 0;
          }
        } else {
          std::memcpy(to, from, static_cast<std::size_t>(bandWidth));
        }
      }
      cairo_surface_mark_dirty(mask);
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
      const cairo_matrix_t placed = picture->placed(x, y);
      cairo_pattern_set_matrix(pattern, &placed);
      cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
      cairo_mask(cr, pattern);
      cairo_pattern_destroy(pattern);
      if (!stencil) {
        pagePixelsPainted(picture->onPage(x, y, bandWidth, rows));
      }
    }
    cairo_surface_destroy(mask);
  };
  // The slabs: from the first band on, the bands whose crossings sum to the budget (at least one
  // band each), those no line crosses left out (the winding there is the same throughout, which
  // closed lines make 0).
  struct Slab {
    int top;
    int rows;
  };
  std::vector<Slab> slabs;
  for (int first = 0; first < bands;) {
    std::int64_t lines = crossing[static_cast<std::size_t>(first)];
    int end = first + 1;
    while (end < bands && lines + crossing[static_cast<std::size_t>(end)] <=
                              saturatingCast<std::int64_t>(pagePictureSlabLines_)) {
      lines += crossing[static_cast<std::size_t>(end)];
      ++end;
    }
    if (lines > 0) {
      slabs.push_back({first * kRows, std::min(end * kRows, height) - first * kRows});
    }
    first = end;
  }
  // One sweep for every slab. Its bands dense in crossing lines are sampled more thinly when the
  // whole fill's lines cross more rows of samples than a sweep of it takes in full (as one sweep
  // of the whole would), and never otherwise.
  const bool manyRows = rowsCrossed * FillSweep::kSamples > FillSweep::kFullSampleRowsCrossed;
  FillSweep sweep(0, 0, width, 0, rule == FillRule::EvenOdd,
                  manyRows ? 0.0 : std::numeric_limits<double>::infinity(),
                  FillSweep::Rows{0.0, static_cast<double>(height)});
  for (const Slab& slab : slabs) {
    sweep.restart(slab.top, slab.rows);
    walk(slab.top, slab.top + slab.rows, [&sweep](Point from, Point to) { sweep.addLine(from, to); });
    mostPagePictureLinesHeld_ = std::max(mostPagePictureLinesHeld_, sweep.linesHeld());
    // A drawing no longer wanted stops between bands.
    if (!sweep.sweep(paint, [] { return cancellationRequested(); })) {
      break;
    }
  }
  cairo_path_destroy(path);
  cairo_set_matrix(cr, &matrix);
}

void DrawingContext::pagePixelsPainted(const Rect& box)
{
  // Bands of one picture come one below the other, as wide as each other: one box for them.
  if (!pagePixelBoxes_.empty()) {
    Rect& last = pagePixelBoxes_.back();
    if (last.minX() == box.minX() && last.maxX() == box.maxX() && std::abs(last.maxY() - box.minY()) < 1e-6) {
      last = last.united(box);
      return;
    }
  }
  pagePixelBoxes_.push_back(box);
}

void DrawingContext::paintSwept(FillSweep& sweep, const double color[4])
{
  const std::size_t held = sweep.bytesHeld();
  // A drawing no longer wanted stops between bands (Cairo's own fill could not).
  sweep.sweep(
      [this, color](const std::uint8_t* levels, int stride, int x, int y, int bandWidth, int rows) {
        maskWithCoverage(color, levels, bandWidth, rows, stride, x, y);
      },
      [] { return cancellationRequested(); });
  sweptSampleRows_ += sweep.sampleRowsStepped();
  sweptLinesReleased(held);
}

void DrawingContext::sweptLinesReleased(std::size_t held)
{
  // The sweep's blocks of lines were freed among the heap's blocks (on a drawing thread, in a
  // heap of its own), where their pages stay resident, and the next drawing's large buffers
  // would be taken beside them.
  if (held >= kReleasedSweepBytes) {
    releaseFreedHeap();
  }
}

int DrawingContext::coverageStride(int width)
{
  return cairo_format_stride_for_width(CAIRO_FORMAT_A8, std::max(width, 1));
}

void DrawingContext::fillCoverage(const std::uint8_t* levels, int width, int height, int stride, int x, int y)
{
  throughSoftClip(Rect(x, y, width, height), true,
                  [&] { maskWithCoverage(style_.fill, levels, width, height, stride, x, y); });
}

void DrawingContext::strokeCoverage(const std::uint8_t* levels, int width, int height, int stride, int x, int y)
{
  throughSoftClip(Rect(x, y, width, height), true,
                  [&] { maskWithCoverage(style_.stroke, levels, width, height, stride, x, y); });
}

void DrawingContext::maskWithCoverage(const double color[4], const std::uint8_t* levels, int width, int height,
                                      int stride, int x, int y)
{
  if (levels == nullptr || width <= 0 || height <= 0 || stride < coverageStride(width)) {
    return;
  }
  // Cairo reads the levels in place; the surface goes before they do.
  cairo_surface_t* mask = cairo_image_surface_create_for_data(const_cast<unsigned char*>(levels), CAIRO_FORMAT_A8,
                                                              width, height, stride);
  cairo_t* cr = cairo();
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  setSource(color);
  cairo_mask_surface(cr, mask, x, y);
  cairo_set_matrix(cr, &matrix);
  cairo_surface_destroy(mask);
  check("fill");
}

}  // namespace pf

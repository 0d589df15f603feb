// Strokes on a PDF or EPS page.
//
// A vector surface works through each stroke whole when its page ends, and wherever it turns the
// page into pixels (a PostScript page under anything translucent) scan-converts it whole as a
// bitmap's stroke would be. A subpath whose lines alone cross the page's rows more than
// kLongSubpathLinesPerRow times on average (its crossings counted by its curves' control
// polygons) is written in runs of kStrokeRunLinesPerRow, as on a bitmap, where its joins and caps
// allow: an opaque one straight onto the page as paths, any other gathered into a mask first so
// that it blends once (40,000 arcs retracing a circle under a translucent fill took over four
// minutes and 2 GB as an EPS written whole). On a PostScript page a stroke the page would turn
// into pixels anyway (translucent, in a group, or within an area a dense fill's picture already
// turns into pixels) is drawn into a picture of its coverage at the page's fallback resolution,
// with this context's budgets, and handed to the page once as a mask of the stroke's source. The
// picture covers the stroke's box widened by the farthest its joins and caps reach
// (strokeDeviceBox); a box that cannot be pictured leaves the stroke to the page.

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

void DrawingContext::strokeOnPage(double lines)
{
  cairo_t* cr = cairo();
  const cairo_line_cap_t cap = cairo_get_line_cap(cr);
  const bool cuttable = !dashed() && (cap == CAIRO_LINE_CAP_BUTT ||
                                      (cap == CAIRO_LINE_CAP_ROUND && cairo_get_line_join(cr) == CAIRO_LINE_JOIN_ROUND));
  // A PostScript page turns whatever lies under or within something translucent into pixels,
  // scan-converting each stroke there at its fallback resolution.
  const bool postscript = cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS;
  // Through a clip of anything but boxes the page intersects each stroke it turns into pixels
  // with the clip's lines, a cost of the one's lines times the other's (an arc under a clip of
  // 2,000 far-handle curves took 15 s); a picture's mask has only its pixels composited.
  if (postscript && (lines > strokePricingLines_ || !clippedToBoxes()) && strokePictureOnPage()) {
    return;
  }
  if (lines <= strokePricingLines_ || (!cuttable && !postscript)) {
    cairo_stroke(cr);
    return;
  }
  cairo_path_t* path = cairo_copy_path(cr);
  if (path->status != CAIRO_STATUS_SUCCESS) {
    cairo_path_destroy(path);
    cairo_stroke(cr);
    return;
  }
  // Priced as on a bitmap, by the rows of the page each subpath's lines cross (its curves'
  // control polygons'), without flattening it: only a subpath that alone crosses every row many
  // times over is cut into runs; any other stroke is written as it is.
  const std::vector<StrokedSubpath> outline = strokeOutlineEdges(*path);
  const double pageRows = std::max(nearDeviceBox(0.0).height(), 1.0);
  const double longRows = longSubpathLinesPerRow_ * pageRows;
  const bool longSubpath = cuttable && std::any_of(outline.begin(), outline.end(), [longRows](const StrokedSubpath& subpath) {
    return subpath.rows() > longRows;
  });
  // Where a PostScript page turns a stroke into pixels, one that would cost more than a bitmap's
  // smoothed stroke may at that resolution is drawn there without smoothing, as on a bitmap (the
  // page's own paths have none): 40,000 arcs retracing a circle under a translucent fill took 27 s
  // so at 300 pixels an inch, some 5 s unsmoothed. Elsewhere on the page it is the same stroke.
  const cairo_antialias_t antialias = cairo_get_antialias(cr);
  const double tolerance = cairo_get_tolerance(cr);
  bool smooth = true;
  double fallbackScale = 1.0;
  if (postscript) {
    double xResolution = 0.0;
    double yResolution = 0.0;
    cairo_surface_get_fallback_resolution(surface_, &xResolution, &yResolution);
    double rows = 0.0;
    for (const StrokedSubpath& subpath : outline) {
      rows += subpath.rows();
    }
    fallbackScale = std::max(yResolution, 1.0) / 72.0;
    smooth = rows * fallbackScale <= roughStrokeWork_;
  }
  if (!smooth) {
    ++roughStrokes_;
    if (!roughStrokeLogged_) {
      roughStrokeLogged_ = true;
      log("Warning, stroke of about %@ lines drawn without smoothing where the page turns it into pixels: "
          "smoothing it would take too long",
          roundedSaturatingCast<long long>(lines));
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_tolerance(cr, tolerance * std::max(fallbackScale, 1.0));
  }
  if (!longSubpath) {
    cairo_path_destroy(path);
    cairo_stroke(cr);
    cairo_set_antialias(cr, antialias);
    cairo_set_tolerance(cr, tolerance);
    return;
  }
  ++batchedStrokes_;
  // An opaque stroke drawn over what lies below is the same laid on in overlapping runs, and
  // stays plain paths on the page (a PostScript page would turn a mask into a picture); any other
  // is gathered into a mask first, as on a bitmap, so it blends once.
  const bool masked = !opaqueColourOver();
  strokeInParts(*path, outline, {}, smooth, std::numeric_limits<int>::max(), strokeRunLinesPerRow_ * pageRows, masked);
  cairo_path_destroy(path);
  cairo_set_antialias(cr, antialias);
  cairo_set_tolerance(cr, tolerance);
}

std::optional<Rect> DrawingContext::strokeDeviceBox(const Path& path, const AffineTransform& ctm, double miter) const
{
  const std::optional<Rect> bounds = path.bounds(ctm);
  if (!bounds) {
    return std::nullopt;
  }
  // The farthest a join or cap reaches from the path, in surface units.
  const double reach = lineWidth() / 2 * std::max(miter, lineCap() == LineCap::Square ? std::sqrt(2.0) : 1.0) *
                       std::max(std::hypot(ctm.a, ctm.b), std::hypot(ctm.c, ctm.d));
  const Rect box = bounds->insetBy(-reach, -reach);
  if (!box.isFinite()) {
    return std::nullopt;
  }
  return box.intersection(nearDeviceBox(0.0));
}

bool DrawingContext::strokePictureOnPage()
{
  cairo_t* cr = cairo();
  Path path = pathOf(cairo_copy_path(cr));
  // A stroke of a path that retraces itself is drawn once, where the stroke's style allows.
  const cairo_line_cap_t cap = cairo_get_line_cap(cr);
  const bool roundCaps = cap == CAIRO_LINE_CAP_ROUND && cairo_get_line_join(cr) == CAIRO_LINE_JOIN_ROUND;
  double piecesLeftOut = 0.0;
  if (!dashed() && (cap == CAIRO_LINE_CAP_BUTT || roundCaps)) {
    if (std::optional<Path> once = strokedWithoutRepeats(path, roundCaps, piecesLeftOut)) {
      path = std::move(*once);
    }
  }
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  const std::optional<Rect> box =
      strokeDeviceBox(path, fromCairo(matrix), lineJoin() == LineJoin::Miter ? farthestMiterReach() : 1.0);
  if (!box || box->isEmpty()) {
    return false;
  }
  // The page scan-converts whatever part of the stroke falls within such an area, through the
  // clip: under a clip of many lines that costs per line of the stroke per line of the clip
  // (20,000 arcs under 2,000 far-handle curves took minutes), a picture's mask only its pixels.
  const bool underPixels = std::any_of(pagePixelBoxes_.begin(), pagePixelBoxes_.end(),
                                       [&box](const Rect& pixels) {
                                         const std::optional<Rect> common = pixels.intersection(*box);
                                         return common && !common->isEmpty();
                                       });
  if (!underPixels && !turnedIntoPixelsOnPage()) {
    return false;
  }
  // At the page's fallback resolution, as the page would scan-convert it, within the picture
  // sizes of a dense fill's.
  const std::optional<PagePicture> layout = pagePictureOf(*box, fallbackPixelsPerUnit(), kMostPagePicturePixels);
  if (!layout) {
    return false;
  }
  const int width = layout->width;
  const int height = layout->height;
  std::optional<Surface> picture = Surface::bitmap(width, height);
  if (!picture) {
    return false;
  }
  {
    // The stroke as a bitmap draws it, with this context's budgets, in its own width, joins,
    // caps and dashes, opaque: its coverage.
    DrawingContext drawing(*picture);
    drawing.setStrokeBudgets(strokePricingLines_, batchedStrokeLinesPerRow_, roughStrokeWork_, strokeRunEdges_,
                             strokeRunLinesPerRow_, longSubpathLinesPerRow_);
    drawing.setTransform(AffineTransform::concat(fromCairo(matrix), layout->toPicture()));
    drawing.setLineWidth(lineWidth());
    drawing.setLineCap(lineCap());
    drawing.setLineJoin(lineJoin());
    drawing.setMiterLimit(miterLimit());
    if (const int count = cairo_get_dash_count(cr); count > 0) {
      std::vector<double> dashes(static_cast<std::size_t>(count));
      double phase = 0.0;
      cairo_get_dash(cr, dashes.data(), &phase);
      drawing.setLineDash(dashes, phase);
    }
    drawing.setStrokeColor(0.0, 0.0, 0.0, 1.0);
    repeatedStrokePieces_ += piecesLeftOut;
    drawing.addPath(path);
    drawing.stroke();
    strokeRuns_ += drawing.strokeRunsDrawn();
    batchedStrokes_ += drawing.batchedStrokesDrawn();
    roughStrokes_ += drawing.roughStrokesDrawn();
    mostStrokeEdgesAtOnce_ = std::max(mostStrokeEdgesAtOnce_, drawing.mostStrokeEdgesAtOnce());
  }
  cairo_new_path(cr);
  if (cancellationRequested()) {
    return true;
  }
  // Its alpha, the page's mask of the stroke's source, in the current clip and operator.
  const Bitmap* drawn = picture->bitmap();
  if (const auto mask = drawn != nullptr ? alphaOf(*drawn) : nullptr) {
    maskPlaced(cr, mask.get(), *layout);
    ++pageStrokePictures_;
  }
  return true;
}

}  // namespace pf

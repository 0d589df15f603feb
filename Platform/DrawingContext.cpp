#include "Platform/DrawingContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include <cairo.h>

#include "Platform/Bitmap.h"
#include "Platform/CairoBridge.h"
#include "Platform/Cancellation.h"
#include "Platform/ClipCoverage.h"
#include "Platform/Color.h"
#include "Platform/CurveCutNearArea.h"
#include "Platform/FillSweep.h"
#include "Platform/Log.h"
#include "Platform/PageBudgets.h"
#include "Platform/StrokeOutline.h"
#include "Platform/Surface.h"

// DrawingContext: the front over Cairo's state (transformation, clip, colours, line style, groups
// and masks) and the calls the renderer makes. Each algorithm behind those calls lives in a file
// of its own: ClipCoverage.cpp (clips kept as boxes or coverage), InPlaceFills.cpp (fills written
// into the pixels as Cairo would), FarPathCutting.cpp and CurveCutNearArea (paths cut near the
// area), DashedStrokes.cpp and DashLayout (dashes laid out near the area), DenseFills.cpp (fills
// swept), StrokesInParts.cpp (strokes priced, batched, in runs), PageStrokes.cpp (strokes on PDF
// and EPS pages), RepeatedStrokePieces.cpp,
// WideStrokes.cpp and WideStrokeCover (strokes far wider than the page), GradientPaint.cpp,
// BitmapPaint.cpp (bitmaps, tiles and PDF pages), LuminanceMask.cpp, and PageBudgets (what a PDF
// or EPS page may still write); CairoBridge (what passes between our values and Cairo's).

namespace pf {

using namespace detail;

void DrawingContext::ContextDeleter::operator()(cairo_t* context) const
{
  cairo_destroy(context);
}

DrawingContext::DrawingContext(Surface& surface)
    : surface_(surface.handle()), context_(cairo_create(surface.handle())), raster_(surface.isRaster())
{
  {
    double scaleX = 1.0;
    double scaleY = 1.0;
    cairo_surface_get_device_scale(surface_, &scaleX, &scaleY);
    pictureHeight_ = scaleY > 0.0 ? surface.pictureHeight() / scaleY : surface.pictureHeight();
  }
  if ((surface.kind() == Surface::Kind::Pdf || surface.kind() == Surface::Kind::Eps) && !tPageBudget) {
    auto* budget = static_cast<PageBudget*>(cairo_surface_get_user_data(surface_, &kPageBudgetKey));
    if (!budget) {
      budget = new PageBudget();
      if (surface.kind() == Surface::Kind::Eps) {
        budget->postScript = true;
        budget->bitmapPixelsLeft = limits::kEpsPagePicturePixels;
        budget->coarserBitmapPixelsLeft = limits::kEpsPagePicturePixels;
      }
      if (cairo_surface_set_user_data(surface_, &kPageBudgetKey, budget, [](void* data) {
            delete static_cast<PageBudget*>(data);
          }) != CAIRO_STATUS_SUCCESS) {
        delete budget;
        budget = nullptr;
      }
    }
    tPageBudget = budget;
    opensPageBudget_ = budget != nullptr;
  }
  if (cairo_status(context_.get()) != CAIRO_STATUS_SUCCESS) {
    log("Error, drawing context on a failed surface: %@", cairo_status_to_string(cairo_status(context_.get())));
    broken_ = true;
    return;
  }
  double scaleX = 0.0;
  double scaleY = 0.0;
  cairo_surface_get_device_scale(surface_, &scaleX, &scaleY);
  if (raster_ && cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_ARGB32 && scaleX == 1.0 && scaleY == 1.0) {
    pixels_ = cairo_image_surface_get_data(surface_);
    pixelStride_ = cairo_image_surface_get_stride(surface_);
    pixelWidth_ = cairo_image_surface_get_width(surface_);
    pixelHeight_ = cairo_image_surface_get_height(surface_);
    cairo_surface_get_device_offset(surface_, &deviceOffsetX_, &deviceOffsetY_);
  }
}

DrawingContext::~DrawingContext()
{
  flushFills();
  syncPixelsWrittenInPlace();
  if (opensPageBudget_) {
    tPageBudget = nullptr;
  }
  for (const auto& [bitmap, source] : sharedSources_) {
    cairo_surface_destroy(source);
  }
}

cairo_t* DrawingContext::cairo()
{
  flushFills();
  syncPixelsWrittenInPlace();
  return context_.get();
}

void DrawingContext::paintWithAlpha(cairo_t* cr, double alpha)
{
  if (style_.softClip && !inSoftClipGroup_) {
    paintThroughSoftClip(cr, alpha);
  } else {
    cairo_paint_with_alpha(cr, alpha);
  }
  // Whether Cairo now takes the surface for clear is not followed here: fills go through Cairo
  // until it has drawn one itself (see fillBoxInPlace).
  surfaceNotClear_ = false;
}

void DrawingContext::syncPixelsWrittenInPlace()
{
  if (pixelsWrittenInPlace_) {
    pixelsWrittenInPlace_ = false;
    cairo_surface_mark_dirty(surface_);
  }
}

bool DrawingContext::check(const char* operation)
{
  const cairo_status_t status = cairo_status(context_.get());
  if (status == CAIRO_STATUS_SUCCESS) {
    return true;
  }
  if (broken_) {
    return false;
  }
  log("Error, drawing %@ failed: %@", operation, cairo_status_to_string(status));
  // A Cairo context stays in its error state for good: start over on the same surface.
  context_.reset(cairo_create(surface_));
  deferred_.count = 0;  // their path went with the old context
  deferred_.boxes.clear();
  farPaths_.clear();
  curvedPaths_.clear();
  for (Frame& frame : frames_) {
    frame.live = false;
  }
  style_ = Style();
  if (cairo_status(context_.get()) != CAIRO_STATUS_SUCCESS) {
    log("Error, drawing surface unusable: %@", cairo_status_to_string(cairo_status(context_.get())));
    broken_ = true;
  }
  return false;
}

void DrawingContext::save()
{
  if (!broken_) {
    cairo_save(cairo());
  }
  frames_.push_back({FrameKind::Save, style_, !broken_});
}

void DrawingContext::restore()
{
  if (frames_.empty() || frames_.back().kind != FrameKind::Save) {
    log("Error, drawing context restore without a matching save");
    return;
  }
  const Frame frame = frames_.back();
  frames_.pop_back();
  style_ = frame.style;
  if (frame.live && !broken_) {
    cairo_restore(cairo());
    check("restore");
  }
}

AffineTransform DrawingContext::transform() const
{
  if (deferred_.count > 0) {
    return deferred_.transform;  // the fills waiting set their own
  }
  cairo_matrix_t m;
  cairo_get_matrix(context_.get(), &m);
  return fromCairo(m);
}

bool DrawingContext::acceptTransform(const AffineTransform& product, const char* operation)
{
  if (!product.isFiniteAndInvertible()) {
    log("Error, drawing transform %@ refused, result not finite or not invertible: %@", operation,
        product.description());
    return false;
  }
  return true;
}

bool DrawingContext::setTransform(const AffineTransform& transform)
{
  if (!acceptTransform(transform, "set")) {
    return false;
  }
  const cairo_matrix_t m = toCairo(transform);
  cairo_set_matrix(cairo(), &m);
  return check("set transform");
}

bool DrawingContext::concat(const AffineTransform& inner)
{
  if (!inner.isFiniteAndInvertible()) {
    log("Error, drawing transform concat refused, not finite or not invertible: %@", inner.description());
    return false;
  }
  const AffineTransform current = transform();
  if (!acceptTransform(current.concatenated(inner), "concat")) {
    return false;
  }
  const cairo_matrix_t m = toCairo(inner);
  cairo_transform(cairo(), &m);
  return check("concat");
}

bool DrawingContext::translate(double dx, double dy)
{
  return concat(AffineTransform::translation(dx, dy));
}

bool DrawingContext::scale(double sx, double sy)
{
  return concat(AffineTransform::scaling(sx, sy));
}

bool DrawingContext::rotate(double radians)
{
  return concat(AffineTransform::rotation(radians));
}

void DrawingContext::setFillColor(double red, double green, double blue, double alpha)
{
  style_.fill[0] = unitValue(red);
  style_.fill[1] = unitValue(green);
  style_.fill[2] = unitValue(blue);
  style_.fill[3] = unitValue(alpha);
}

void DrawingContext::setStrokeColor(double red, double green, double blue, double alpha)
{
  style_.stroke[0] = unitValue(red);
  style_.stroke[1] = unitValue(green);
  style_.stroke[2] = unitValue(blue);
  style_.stroke[3] = unitValue(alpha);
}

void DrawingContext::setFillColor(const Color& color)
{
  setFillColor(color.red(), color.green(), color.blue(), color.alpha());
}

void DrawingContext::setStrokeColor(const Color& color)
{
  setStrokeColor(color.red(), color.green(), color.blue(), color.alpha());
}

void DrawingContext::setAlpha(double alpha)
{
  style_.alpha = appliesOpacity_ ? unitValue(alpha) : 1.0;
}

void DrawingContext::setLineWidth(double width)
{
  if (std::isnan(width)) {
    log("Error, drawing line width NaN, using 0");
  }
  const double usable = std::isfinite(width) ? std::max(width, 0.0) : (width > 0.0 ? 1.0e6 : 0.0);
  cairo_set_line_width(cairo(), usable);
}

double DrawingContext::lineWidth() const
{
  return cairo_get_line_width(context_.get());
}

double DrawingContext::miterLimit() const
{
  return cairo_get_miter_limit(context_.get());
}

LineCap DrawingContext::lineCap() const
{
  return lineCapOf(cairo_get_line_cap(context_.get()));
}

LineJoin DrawingContext::lineJoin() const
{
  return lineJoinOf(cairo_get_line_join(context_.get()));
}

bool DrawingContext::dashed() const
{
  return cairo_get_dash_count(context_.get()) > 0;
}

void DrawingContext::setLineCap(LineCap cap)
{
  if (const std::optional<cairo_line_cap_t> value = cairoLineCap(cap)) {
    cairo_set_line_cap(cairo(), *value);
  }
}

void DrawingContext::setLineJoin(LineJoin join)
{
  if (const std::optional<cairo_line_join_t> value = cairoLineJoin(join)) {
    cairo_set_line_join(cairo(), *value);
  }
}

void DrawingContext::setMiterLimit(double limit)
{
  if (std::isnan(limit)) {
    log("Error, drawing miter limit NaN, using 1");
  }
  cairo_set_miter_limit(cairo(), std::isfinite(limit) ? std::max(limit, 1.0) : (limit > 0.0 ? 1.0e6 : 1.0));
}

void DrawingContext::setStrokeStyle(const StrokeStyle& style)
{
  setLineWidth(style.width);
  setLineCap(style.cap);
  setLineJoin(style.join);
  setMiterLimit(style.miterLimit);
}

void DrawingContext::setLineDash(const std::vector<double>& lengths, double phase)
{
  double sum = 0.0;
  bool usable = std::isfinite(phase);
  for (const double length : lengths) {
    usable = usable && std::isfinite(length) && length >= 0.0;
    sum += length;
  }
  if (!usable) {
    log("Error, drawing dash pattern with a negative or non-finite length refused");
  }
  if (!usable || !(sum > 0.0) || !std::isfinite(sum)) {
    cairo_set_dash(cairo(), nullptr, 0, 0.0);
    return;
  }
  cairo_set_dash(cairo(), lengths.data(), static_cast<int>(lengths.size()), phase);
  check("dash");
}

void DrawingContext::setBlendMode(BlendMode mode)
{
  style_.blendMode = appliesOpacity_ ? mode : BlendMode::Normal;
  cairo_set_operator(cairo(), cairoOperator(style_.blendMode));
}

BlendMode DrawingContext::blendMode() const
{
  return style_.blendMode;
}

void DrawingContext::setSource(const double color[4])
{
  // Without opacity, a colour that shows at all shows opaque; a clear one stays clear.
  const double alpha = appliesOpacity_ ? color[3] * style_.alpha : (color[3] > 0.0 ? 1.0 : 0.0);
  cairo_set_source_rgba(cairo(), color[0], color[1], color[2], alpha);
}

void DrawingContext::beginPath()
{
  cairo_new_path(cairo());
  farPaths_.clear();
  curvedPaths_.clear();
  pathElements_ = 0;
}

void DrawingContext::addPath(const Path& path)
{
  flushFills();
  pathElements_ += path.elementCount();
  if (!path.isFinite()) {
    log("Error, drawing path with a non-finite point refused");
    return;
  }
  const AffineTransform ctm = transform();
  if (const std::optional<Rect> box = path.controlPointBounds()) {
    const Rect deviceBox = ctm.apply(*box);
    if (reachesBeyondCairo(deviceBox)) {
      keepFarPath(path, ctm);
      return;
    }
    if (raster_ ? std::max(deviceBox.size.width, deviceBox.size.height) > kCurveCutSide
                : reachesFarBeyondClip(deviceBox)) {
      keepCurvedPath(path, ctm);
      return;
    }
  }
  appendPath(path);
  check("add path");
}

void DrawingContext::addRect(const Rect& rect)
{
  if (!rect.isFinite()) {
    log("Error, drawing rectangle %@ refused", rect.description());
    return;
  }
  const Rect r = rect.standardized();
  if (const AffineTransform ctm = transform(); reachesBeyondCairo(ctm.apply(r))) {
    keepFarPath(Path().addRect(r), ctm);
    return;
  }
  cairo_rectangle(cairo(), r.origin.x, r.origin.y, r.size.width, r.size.height);
  check("add rectangle");
}

void DrawingContext::pathConsumed()
{
  mostPathElements_ = std::max(mostPathElements_, pathElements_);
  pathElements_ = 0;
}

double DrawingContext::curvedPathsTolerance(double tolerance) const
{
  if (!raster_ || curvedPaths_.empty() || !(tolerance > 0.0) || tolerance >= kCoarsestTolerance) {
    return tolerance;
  }
  double lines = 0.0;
  for (const KeptPath& kept : curvedPaths_) {
    lines += curveLinesOf(kept.path, kept.ctm, tolerance);
  }
  if (!(lines > flattenedCurveLines_)) {
    return tolerance;
  }
  // A curve flattens into lines that go as one over the square root of the tolerance.
  const double over = lines / flattenedCurveLines_;
  return std::min(tolerance * over * over, kCoarsestTolerance);
}

void DrawingContext::fill(FillRule rule)
{
  const double elements = static_cast<double>(pathElements_);
  pathConsumed();
  const double linesBefore = curvedPathLines_;
  cairo_t* cr = cairo();
  std::optional<Rect> reached;
  bool pixelsOnPage = false;
  if (style_.softClip) {
    reached = pendingDeviceBox(0.0);
    setSource(style_.fill);
    pixelsOnPage = cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS && turnedIntoPixelsOnPage();
  }
  throughSoftClip(reached, pixelsOnPage, [&] {
    // Put back on every way out: the cut, the sweep and Cairo's fill all flatten at it.
    const double tolerance = cairo_get_tolerance(cr);
    cairo_set_tolerance(cr, curvedPathsTolerance(tolerance));
    fillFlattened(rule, elements, linesBefore);
    cairo_set_tolerance(cr, tolerance);
  });
}

void DrawingContext::stroke()
{
  const double elements = static_cast<double>(pathElements_);
  pathConsumed();
  setSource(style_.stroke);
  const double linesBefore = curvedPathLines_;
  std::optional<Rect> reached;
  if (style_.softClip) {
    // Half the width out, as far again at a square cap's corner or a miter's tip.
    const double width = cairo_get_line_width(cairo());
    const double tip = lineJoin() == LineJoin::Miter ? std::max(miterLimit(), std::sqrt(2.0)) : std::sqrt(2.0);
    reached = pendingDeviceBox(0.5 * width * tip);
  }
  // On a page, a stroke over what the page turns into pixels is drawn as a picture (see
  // strokePictureOnPage).
  const bool pixelsOnPage =
      style_.softClip && cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS &&
      (turnedIntoPixelsOnPage() || !reached ||
       std::any_of(pagePixelBoxes_.begin(), pagePixelBoxes_.end(),
                   [&reached](const Rect& pixels) { return pixels.intersects(*reached); }));
  throughSoftClip(reached, pixelsOnPage, [&] {
    if (dashed()) {
      if (const std::optional<double> share = manyShownDashesCoverage()) {
        strokeDashAverage(*share, elements, linesBefore);
      } else if (!strokeNearPieces()) {
        appendCurvedPaths(-1.0);  // Cairo lays out the dashes along the curves as they are
        strokePriced(elements + curvedPathLines_ - linesBefore);
      }
    } else {
      strokeUndashed(elements, linesBefore);
    }
  });
  check("stroke");
}

void DrawingContext::strokeUndashed(double elements, double linesBefore)
{
  if (raster_ && wideStrokeCoverWork_ > 0.0 && fillWideStrokeOnBitmap()) {
    return;
  }
  cairo_t* cr = cairo();
  const cairo_line_cap_t cap = cairo_get_line_cap(cr);
  const double once = leaveOutRepeatedStrokePieces(elements);  // may draw square caps as lines
  // The farthest a join or cap reaches from the line, in user units.
  const double halfWidth = lineWidth() / 2;
  const double miter = lineJoin() == LineJoin::Miter ? miterLimit() : 1.0;
  // The cut, the pricing walk and Cairo's stroke all flatten at it.
  const double tolerance = cairo_get_tolerance(cr);
  cairo_set_tolerance(cr, curvedPathsTolerance(tolerance));
  appendCurvedPaths(halfWidth * std::max(miter, lineCap() == LineCap::Square ? std::sqrt(2.0) : 1.0));
  if (!strokeNearPieces()) {
    strokeWithinClip(once + curvedPathLines_ - linesBefore);
  }
  cairo_set_tolerance(cr, tolerance);
  cairo_set_line_cap(cr, cap);
}

void DrawingContext::clip(FillRule rule)
{
  const double elements = static_cast<double>(pathElements_);
  pathElements_ = 0;
  const double linesBefore = curvedPathLines_;
  appendCurvedPaths(0.0);
  const double farLines = appendFarPathsCut();
  cairo_t* cr = cairo();
  cairo_set_fill_rule(cr, cairoFillRule(rule));
  style_.clipped = true;
  const double lines = elements + curvedPathLines_ - linesBefore + farLines;
  // Past what Cairo intersects quickly with everything drawn under it, a clip is swept or kept
  // as its coverage; one kept so before (elements that each name the same clip) is used again.
  const cairo_surface_type_t type = cairo_surface_get_type(surface_);
  const bool page = !raster_ && (type == CAIRO_SURFACE_TYPE_PS || type == CAIRO_SURFACE_TYPE_PDF);
  std::shared_ptr<cairo_path_t> candidate;
  std::uint64_t key = 0;
  if (denseFillsChecked_ && lines > kClipLinesForAGroup && (raster_ || page)) {
    candidate = softClipCandidate(rule, key);
    if (candidate && clipKeptBefore(*candidate, rule, key)) {
      check("clip");
      return;
    }
  }
  if (raster_ && (mayBeDense(elements, curvedPathLines_ - linesBefore + farLines) || candidate)) {
    bool dense = false;
    if (std::optional<FillSweep> sweep = denseFillSweep(rule, &dense, candidate.get()); sweep && (dense || candidate)) {
      if (dense) {
        ++denseFills_;
        clipSwept(*sweep);
      } else {
        clipSoftly(*sweep, rule, lines, std::move(candidate), key);
      }
      check("clip");
      return;
    }
  }
  if (page && candidate) {
    clipOnPageSoftly(rule, lines, std::move(candidate), key);
    check("clip");
    return;
  }
  style_.clipLines = std::max(style_.clipLines, lines);
  cairo_clip(cr);
  check("clip");
}

void DrawingContext::fillPath(const Path& path, FillRule rule)
{
  beginPath();
  addPath(path);
  fill(rule);
}

void DrawingContext::strokePath(const Path& path)
{
  beginPath();
  addPath(path);
  stroke();
}

void DrawingContext::clipToPath(const Path& path, FillRule rule)
{
  beginPath();
  if (!path.isFinite()) {
    // Clipping to nothing would hide everything; a refused clip leaves the clip as it was.
    log("Error, drawing clip path with a non-finite point refused");
    return;
  }
  // Found again as given, the path is not handed to Cairo again (a clip of many lines kept as
  // its coverage, see clipGivenBefore).
  const AffineTransform placed = transform();
  const Rect box = nearDeviceBox(0.0);
  if (clipGivenBefore(path, rule, placed, box)) {
    check("clip");
    return;
  }
  const std::shared_ptr<const SoftClip> within = style_.softClip;
  addPath(path);
  clip(rule);
  if (style_.softClip != nullptr && style_.softClip != within) {
    clipsGiven_.push_back(ClipGiven{path.transformed(placed), rule, box, within, style_.softClip});
    if (clipsGiven_.size() > kSoftClipsKept) {
      clipsGiven_.erase(clipsGiven_.begin());
    }
  }
}

void DrawingContext::fillRect(const Rect& rect)
{
  beginPath();
  addRect(rect);
  fill(FillRule::NonZero);
}

void DrawingContext::strokeRect(const Rect& rect)
{
  beginPath();
  addRect(rect);
  stroke();
}

void DrawingContext::clipToRect(const Rect& rect)
{
  beginPath();
  if (!rect.isFinite()) {
    log("Error, drawing clip rectangle %@ refused", rect.description());
    return;
  }
  addRect(rect);
  clip(FillRule::NonZero);
}

void DrawingContext::clipToRows(int first, int end)
{
  const bool clipped = style_.clipped;
  const AffineTransform current = transform();
  setTransform(AffineTransform::identity());
  const double width = raster_ ? static_cast<double>(pixelWidth_) : nearDeviceBox(0.0).width();
  clipToRect(Rect(raster_ ? -deviceOffsetX_ : nearDeviceBox(0.0).minX(), first, width,
                  std::max(0, end - first)));
  setTransform(current);
  if (raster_) {
    // A clip of whole rows across the surface: what is drawn in them is drawn as without it.
    style_.clipped = clipped;
    style_.firstRow = std::max(style_.firstRow, first + deviceOffsetY_);
    style_.endRow = std::min(style_.endRow, end + deviceOffsetY_);
  }
}

void DrawingContext::clearRect(const Rect& rect)
{
  hardenSoftClip();
  cairo_t* cr = cairo();
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_new_path(cr);
  if (rect.isFinite()) {
    const Rect r = rect.standardized();
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_fill(cr);
  } else {
    log("Error, drawing clear rectangle %@ refused", rect.description());
  }
  cairo_restore(cr);
  check("clear rectangle");
}

void DrawingContext::clear()
{
  hardenSoftClip();
  cairo_t* cr = cairo();
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  surfaceNotClear_ = false;  // a clearing paint leaves the surface clear to Cairo
  cairo_restore(cr);
  check("clear");
}

bool DrawingContext::flattensTranslucency() const
{
  return appliesOpacity_ && cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS;
}

bool DrawingContext::turnsRepeatsIntoPixels() const
{
  return cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS;
}

double DrawingContext::fallbackPixelsPerUnit() const
{
  if (raster_) {
    return 1.0;
  }
  double resolutionX = 0.0;
  double resolutionY = 0.0;
  cairo_surface_get_fallback_resolution(surface_, &resolutionX, &resolutionY);
  // Coarser than a point on a page so large that its pictures would be too (see Surface::eps).
  const double scale = std::max(resolutionX, resolutionY) / 72.0;
  return std::isfinite(scale) ? std::clamp(scale, 1.0 / 72.0, 16.0) : 1.0;
}

void DrawingContext::beginTransparencyGroup()
{
  if (!appliesOpacity_) {
    if (!broken_) {
      cairo_save(cairo());
    }
    frames_.push_back({FrameKind::Group, style_, !broken_, MaskMode::Alpha, false});
    check("begin transparency group");
    return;
  }
  if (!broken_) {
    cairo_push_group(cairo());
    ++groupsMade_;
  }
  frames_.push_back({FrameKind::Group, style_, !broken_});
  check("begin transparency group");
}

void DrawingContext::endTransparencyGroup(double opacity)
{
  if (frames_.empty() || frames_.back().kind != FrameKind::Group) {
    log("Error, drawing context transparency group ended without a matching begin");
    return;
  }
  const Frame frame = frames_.back();
  frames_.pop_back();
  style_ = frame.style;
  if (!frame.live || broken_) {
    return;
  }
  cairo_t* cr = cairo();
  if (!frame.composites) {
    cairo_restore(cr);
    check("end transparency group");
    return;
  }
  cairo_pop_group_to_source(cr);  // restores the state saved at begin, operator included
  paintWithAlpha(cr, unitValue(opacity) * style_.alpha);
  check("end transparency group");
}

void DrawingContext::beginMaskedGroup()
{
  if (!broken_) {
    cairo_push_group(cairo());
    ++groupsMade_;
  }
  frames_.push_back({FrameKind::Masked, style_, !broken_});
  check("begin masked group");
}

void DrawingContext::beginMask(MaskMode mode)
{
  if (frames_.empty() || frames_.back().kind != FrameKind::Masked) {
    log("Error, drawing context mask begun without a masked group");
    return;
  }
  const bool live = frames_.back().live && !broken_;
  if (live) {
    cairo_push_group(cairo());
    ++groupsMade_;
  }
  frames_.push_back({FrameKind::Mask, style_, live, mode});
  check("begin mask");
}

void DrawingContext::endMaskedGroup()
{
  if (frames_.size() < 2 || frames_.back().kind != FrameKind::Mask ||
      frames_[frames_.size() - 2].kind != FrameKind::Masked) {
    log("Error, drawing context masked group ended without a matching begin");
    return;
  }
  const Frame mask = frames_.back();
  frames_.pop_back();
  const Frame content = frames_.back();
  frames_.pop_back();
  style_ = content.style;
  if (!content.live || !mask.live || broken_) {
    return;  // a failure dropped both groups (every open frame dies with it)
  }
  cairo_t* cr = cairo();
  std::unique_ptr<cairo_pattern_t, PatternDeleter> maskPattern(cairo_pop_group(cr));
  if (mask.maskMode == MaskMode::Luminance) {
    maskPattern.reset(luminanceMask(maskPattern.get()));
  }
  cairo_pop_group_to_source(cr);  // restores the state saved at beginMaskedGroup
  if (!maskPattern) {
    // No mask could be made, or none of it can show: the content shows nothing.
    check("end masked group");
    return;
  }
  throughSoftClip(std::nullopt, cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS, [&] {
    if (style_.alpha < 1.0) {
      cairo_push_group(cr);
      cairo_mask(cr, maskPattern.get());
      cairo_pop_group_to_source(cr);
      paintWithAlpha(cr, style_.alpha);
    } else {
      cairo_mask(cr, maskPattern.get());
    }
  });
  check("end masked group");
}

}  // namespace pf

// Bitmaps, repeated tiles and PDF pages drawn into the context.
//
// A bitmap is read by Cairo in place (never copied); a tile (a bitmap or a recording) is repeated
// by Cairo as the pattern it is, never drawn tile by tile. The pictures a PDF page holds come to at
// most limits::kPdfPagePicturePixels, each counted the first time it is drawn there and a sixteenth each
// time again (an EPS page, which writes a picture again each time it is drawn, counts each time);
// past that budget pictures are written at the page's resolution where they are placed, within
// as many pixels again, and then coarser (bitmapWithinPageBudget, see PageBudgets.h).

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

#include "Platform/Bitmap.h"
#include "Platform/CairoBridge.h"
#include "Platform/ClipCoverage.h"
#include "Platform/Log.h"
#include "Platform/Numbers.h"
#include "Platform/PageBudgets.h"
#include "Platform/PdfDocument.h"
#include "Platform/ReducedBitmaps.h"
#include "Platform/Surface.h"

namespace pf {

using namespace detail;

namespace {

// A surface that reads the bitmap's pixels in place; Cairo never writes to a source.
cairo_surface_t* surfaceReading(const Bitmap& bitmap)
{
  return cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap.data())), CAIRO_FORMAT_ARGB32,
      bitmap.width(), bitmap.height(), static_cast<int>(bitmap.stride()));
}

const cairo_user_data_key_t kSharedBitmapKey{};

}  // namespace

void DrawingContext::drawBitmap(const Bitmap& bitmap, const Rect& box, double opacity)
{
  if (!acceptsBitmapBox(bitmap, box)) {
    return;
  }
  // A pixel target composites at once, so Cairo may read the bitmap in place. A vector target
  // keeps its sources until the page ends, so it gets a copy that Cairo owns.
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> source;
  if (raster_) {
    source.reset(surfaceReading(bitmap));
  } else {
    source.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width(), bitmap.height()));
    if (cairo_surface_status(source.get()) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(source.get());
      unsigned char* target = cairo_image_surface_get_data(source.get());
      const int targetStride = cairo_image_surface_get_stride(source.get());
      for (int y = 0; y < bitmap.height(); ++y) {
        std::copy_n(bitmap.row(y).data(), bitmap.width(), reinterpret_cast<std::uint32_t*>(target + y * targetStride));
      }
      cairo_surface_mark_dirty(source.get());
    }
  }
  paintBitmapSource(source.get(), bitmap, box, opacity);
}

void DrawingContext::drawBitmap(const std::shared_ptr<const Bitmap>& bitmap, const Rect& box, double opacity,
                                const std::shared_ptr<const std::vector<std::uint8_t>>& jpeg)
{
  if (!bitmap || !acceptsBitmapBox(*bitmap, box)) {
    return;
  }
  if (raster_) {
    // A picture drawn far smaller than its pixels is read from a copy reduced once for all its
    // draws, not through Cairo's filter over every pixel it covers each time.
    const Rect r = box.standardized();
    const AffineTransform placement =
        transform().scaled(r.width() / static_cast<double>(bitmap->width()),
                           r.height() / static_cast<double>(bitmap->height()));
    const int factorX = reducedbitmaps::factorFor(std::hypot(placement.a, placement.b));
    const int factorY = reducedbitmaps::factorFor(std::hypot(placement.c, placement.d));
    const std::shared_ptr<const Bitmap> drawn = reducedbitmaps::reduced(bitmap, factorX, factorY);
    if (drawn && drawn != bitmap) {
      const std::unique_ptr<cairo_surface_t, SurfaceDeleter> source(surfaceReading(*drawn));
      paintBitmapSource(
          source.get(), *drawn, box, opacity,
          Size(bitmap->width() / static_cast<double>(factorX), bitmap->height() / static_cast<double>(factorY)));
      return;
    }
    const std::unique_ptr<cairo_surface_t, SurfaceDeleter> source(surfaceReading(*bitmap));
    paintBitmapSource(source.get(), *bitmap, box, opacity);
    return;
  }
  const std::shared_ptr<const Bitmap> written =
      tPageBudget ? bitmapWithinPageBudget(bitmap, box, jpeg != nullptr) : bitmap;
  cairo_surface_t*& source = sharedSources_[written.get()];
  if (source == nullptr) {
    source = surfaceReading(*written);
    // The surface holds the bitmap for as long as the target holds the surface.
    auto* owner = new std::shared_ptr<const Bitmap>(written);
    if (cairo_surface_set_user_data(source, &kSharedBitmapKey, owner, [](void* data) {
          delete static_cast<std::shared_ptr<const Bitmap>*>(data);
        }) != CAIRO_STATUS_SUCCESS) {
      delete owner;
    }
    if (jpeg && written == bitmap) {
      auto* bytes = new std::shared_ptr<const std::vector<std::uint8_t>>(jpeg);
      if (cairo_surface_set_mime_data(source, CAIRO_MIME_TYPE_JPEG, jpeg->data(), jpeg->size(),
                                      [](void* data) {
                                        delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(data);
                                      },
                                      bytes) != CAIRO_STATUS_SUCCESS) {
        delete bytes;
      }
    }
  }
  paintBitmapSource(source, *written, box, opacity);
}

std::shared_ptr<const Bitmap> DrawingContext::bitmapWithinPageBudget(const std::shared_ptr<const Bitmap>& bitmap,
                                                                     const Rect& box, bool embedsJpeg)
{
  PageBudget& budget = *tPageBudget;
  // What writing `picture` costs the page: its pixels (a 16th of them for a JPEG written as its
  // file, which Cairo copies as it is), or a 16th of that for a PDF's picture written before,
  // which the page refers to again.
  const auto price = [&](const std::shared_ptr<const Bitmap>& picture) {
    const double pixels = static_cast<double>(picture->width()) * picture->height() /
                          (embedsJpeg && picture == bitmap ? 16.0 : 1.0);
    const auto found = budget.bitmapsWritten.find(picture.get());
    const bool before = found != budget.bitmapsWritten.end() && !found->second.owner_before(picture) &&
                        !picture.owner_before(found->second);
    return budget.postScript || !before ? pixels : pixels / 16.0;
  };
  const auto spend = [&](const std::shared_ptr<const Bitmap>& picture, double pixels, double& left) {
    left = std::max(0.0, left - pixels);
    budget.bitmapsWritten[picture.get()] = picture;
    return picture;
  };
  if (const double pixels = price(bitmap); pixels <= budget.bitmapPixelsLeft) {
    return spend(bitmap, pixels, budget.bitmapPixelsLeft);
  }
  // Past the budget: the pixels the page's own pictures have where this one is placed, within
  // what is left of as many again; a picture left too few is written as one pixel, its mean
  // colour.
  double resolutionX = 72.0;
  double resolutionY = 72.0;
  cairo_surface_get_fallback_resolution(surface_, &resolutionX, &resolutionY);
  const Rect r = box.standardized();
  const AffineTransform placement = transform().scaled(r.width() / static_cast<double>(bitmap->width()),
                                                       r.height() / static_cast<double>(bitmap->height()));
  double width = std::min(std::hypot(placement.a, placement.b) * resolutionX / 72.0, 1.0) * bitmap->width();
  double height = std::min(std::hypot(placement.c, placement.d) * resolutionY / 72.0, 1.0) * bitmap->height();
  if (!std::isfinite(width) || !std::isfinite(height)) {
    width = height = 1.0;
  }
  if (const double left = budget.coarserBitmapPixelsLeft; width * height > left) {
    const double shrink = std::sqrt(left / (width * height));
    width *= shrink;
    height *= shrink;
  }
  if (width * height < kLeastPageBitmapPixels) {
    width = height = 1.0;
  }
  if (!budget.bitmapsLogged) {
    budget.bitmapsLogged = true;
    log("Warning, the pictures drawn on %@ page hold more than %g million pixels%@: the further ones are written at "
        "%.0f pixels an inch of where they are placed, within as many pixels again, then as their mean colour",
        budget.postScript ? "an EPS" : "a PDF",
        (budget.postScript ? limits::kEpsPagePicturePixels : limits::kPdfPagePicturePixels) / (1024.0 * 1024.0),
        budget.postScript ? ", counted each time one is drawn" : "", resolutionX);
  }
  std::shared_ptr<const Bitmap> copy =
      reducedbitmaps::resized(bitmap, std::max(1, saturatingCast<int>(std::ceil(width))),
                              std::max(1, saturatingCast<int>(std::ceil(height))));
  if (!copy) {
    copy = bitmap;
  }
  return spend(copy, price(copy), budget.coarserBitmapPixelsLeft);
}

void DrawingContext::paintBitmapSource(cairo_surface_t* source, const Bitmap& bitmap, const Rect& box, double opacity)
{
  paintBitmapSource(source, bitmap, box, opacity, Size(bitmap.width(), bitmap.height()));
}

void DrawingContext::paintBitmapSource(cairo_surface_t* source, const Bitmap& bitmap, const Rect& box, double opacity,
                                       Size content)
{
  if (const cairo_status_t status = cairo_surface_status(source); status != CAIRO_STATUS_SUCCESS) {
    log("Error, drawing bitmap %d x %d failed: %@", bitmap.width(), bitmap.height(), cairo_status_to_string(status));
    return;
  }
  const double width = content.width;
  const double height = content.height;
  cairo_t* cr = cairo();
  cairo_save(cr);
  applyBoxTransform(box, width, height);
  cairo_set_source_surface(cr, source, 0.0, 0.0);
  // Pad, not transparent, beyond the edges: a stretched bitmap keeps crisp borders where pixels
  // are made (here or when a recording is played). A PDF, PostScript or SVG target places the
  // image as it is, and would instead write a padded copy of it for every draw.
  if (raster_ || cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_RECORDING) {
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  }
  cairo_new_path(cr);
  cairo_rectangle(cr, 0.0, 0.0, width, height);
  cairo_clip(cr);
  paintWithAlpha(cr, unitValue(opacity) * style_.alpha);
  cairo_restore(cr);
  check("draw bitmap");
}

void DrawingContext::drawPdfPage(const PdfDocument& document, int pageIndex, const Rect& box, double opacity)
{
  if (!box.isFinite()) {
    log("Error, drawing PDF page into box %@ refused", box.description());
    return;
  }
  const std::optional<Size> pageSize = document.pageSize(pageIndex);
  if (!pageSize) {
    log("Error, drawing PDF page %d refused: the document has %d pages", pageIndex + 1, document.pageCount());
    return;
  }
  if (box.isEmpty() || pageSize->width <= 0.0 || pageSize->height <= 0.0 || broken_) {
    return;
  }
  const Rect r = box.standardized();
  const AffineTransform placement = transform()
                                        .translated(r.minX(), r.maxY())
                                        .scaled(r.width() / pageSize->width, -r.height() / pageSize->height);
  if (!acceptTransform(placement, "PDF page box")) {
    return;
  }
  const double alpha = unitValue(opacity) * style_.alpha;
  cairo_t* cr = cairo();
  cairo_save(cr);
  applyBoxTransform(box, pageSize->width, pageSize->height);
  cairo_new_path(cr);
  cairo_rectangle(cr, 0.0, 0.0, pageSize->width, pageSize->height);
  cairo_clip(cr);
  // Vector pages draw with normal compositing; a group carries the opacity.
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // Drawn by the PDF library straight to Cairo: through a clip kept as its coverage as a group.
  const bool grouped = alpha < 1.0 || style_.softClip;
  if (grouped) {
    cairo_push_group(cr);
  }
  const bool drawn = document.renderPage(pageIndex, cr);
  if (grouped) {
    cairo_pop_group_to_source(cr);
    paintWithAlpha(cr, alpha);
  }
  cairo_restore(cr);
  if (check("draw PDF page") && !drawn) {
    log("Error, drawing PDF page %d failed", pageIndex + 1);
  }
}

void DrawingContext::drawTiledPattern(const Surface& tile, const AffineTransform& tileToUser, TileSampling sampling)
{
  if (tile.kind() != Surface::Kind::Recording && tile.kind() != Surface::Kind::Bitmap) {
    log("Error, drawing tiled pattern from a surface that is no recording or bitmap");
    return;
  }
  const std::optional<AffineTransform> userToTile = tileToUser.inverted();
  if (!userToTile) {
    log("Error, drawing tiled pattern refused, transform not finite or not invertible: %@", tileToUser.description());
    return;
  }
  if (broken_) {
    return;
  }
  std::unique_ptr<cairo_pattern_t, PatternDeleter> pattern(cairo_pattern_create_for_surface(tile.handle()));
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REPEAT);
  if (sampling == TileSampling::Bilinear) {
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_BILINEAR);
  }
  const cairo_matrix_t m = toCairo(*userToTile);
  cairo_pattern_set_matrix(pattern.get(), &m);
  if (tile.kind() == Surface::Kind::Recording) {
    ++recordedTilesDrawn_;
  }
  cairo_t* cr = cairo();
  cairo_set_source(cr, pattern.get());
  paintWithAlpha(cr, style_.alpha);
  check("draw tiled pattern");
}

void DrawingContext::applyBoxTransform(const Rect& box, double contentWidth, double contentHeight)
{
  // Content top-left (0, 0) goes to the box's minimum x and maximum y: y-up inside the box.
  const Rect r = box.standardized();
  cairo_t* cr = cairo();
  cairo_translate(cr, r.minX(), r.maxY());
  cairo_scale(cr, r.width() / contentWidth, -r.height() / contentHeight);
}

bool DrawingContext::acceptsBitmapBox(const Bitmap& bitmap, const Rect& box)
{
  if (!box.isFinite()) {
    log("Error, drawing bitmap into box %@ refused", box.description());
    return false;
  }
  if (box.isEmpty() || bitmap.width() < 1 || bitmap.height() < 1 || broken_ || !drawsBitmaps_) {
    return false;
  }
  const Rect r = box.standardized();
  const AffineTransform placement =
      transform()
          .translated(r.minX(), r.maxY())
          .scaled(r.width() / static_cast<double>(bitmap.width()), -r.height() / static_cast<double>(bitmap.height()));
  return acceptTransform(placement, "bitmap box");
}

}  // namespace pf

/*
 * Turns a premultiplied ARGB Bitmap into a Cairo A8 surface of coverage levels, taken either from
 * each pixel's alpha or from the luminance of its premultiplied colour, and paints opaque white
 * through that surface stretched over a box. fromLuminance and fromAlpha both go through
 * fromLevels, which checks the size and has levelsOfBitmap fill the surface row by row with a
 * per-pixel function, then hands the surface over to the mask. level reads those bytes back, and
 * paint draws them inside a Cairo save/restore pair.
 */
#include "Platform/AlphaMask.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "Platform/Bitmap.h"
#include "Platform/DrawingContext.h"
#include "Platform/Log.h"

namespace pf {

void AlphaMask::SurfaceDeleter::operator()(cairo_surface_t* surface) const
{
  cairo_surface_destroy(surface);
}

namespace {

// The bitmap's pixels as mask levels, each pixel's level from `levelOf` (premultiplied ARGB).
template <typename LevelOf>
std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> levelsOfBitmap(const Bitmap& bitmap, LevelOf levelOf)
{
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_A8, bitmap.width(), bitmap.height()), cairo_surface_destroy);
  // Cairo reports a failed creation through the surface's status rather than a null pointer, so
  // the status is what is checked.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    log("Error, alpha mask surface: %@", cairo_status_to_string(cairo_surface_status(surface.get())));
    return {nullptr, cairo_surface_destroy};
  }
  // Direct writes to an image surface's memory are bracketed by a flush before and mark_dirty
  // after, so Cairo neither holds pending drawing nor keeps stale cached data.
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < bitmap.height(); ++y) {
    const std::uint32_t* source =
        bitmap.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width());
    // A8 rows are padded to the surface's stride, while the bitmap's rows are packed at width
    // words each.
    unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < bitmap.width(); ++x) {
      row[x] = static_cast<unsigned char>(levelOf(source[x]));
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

}  // namespace

std::optional<AlphaMask> AlphaMask::fromLuminance(const Bitmap& bitmap)
{
  return fromLevels(bitmap, false);
}

std::optional<AlphaMask> AlphaMask::fromAlpha(const Bitmap& bitmap)
{
  return fromLevels(bitmap, true);
}

std::optional<AlphaMask> AlphaMask::fromLevels(const Bitmap& bitmap, bool alphaOnly)
{
  if (bitmap.width() < 1 || bitmap.height() < 1) {
    log("Error, alpha mask from an empty bitmap");
    return std::nullopt;
  }
  // Alpha is the top byte of the word. Because the colour is premultiplied, its luminance already
  // carries the alpha: opaque white 0xffffffff gives (255 × 65536 + 32768) >> 16 = 255, since the
  // three weights sum to 65536.
  auto surface = alphaOnly ? levelsOfBitmap(bitmap, [](std::uint32_t pixel) { return pixel >> 24; })
                           : levelsOfBitmap(bitmap, [](std::uint32_t pixel) {
                               return luminanceLevel((pixel >> 16) & 0xffu, (pixel >> 8) & 0xffu, pixel & 0xffu);
                             });
  if (!surface) {
    return std::nullopt;
  }
  AlphaMask mask;
  mask.width_ = bitmap.width();
  mask.height_ = bitmap.height();
  mask.surface_.reset(surface.release());
  return mask;
}

std::uint8_t AlphaMask::level(int x, int y) const
{
  // Outside the mask, or without a surface, the level is 0, which hides.
  if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) {
    return 0;
  }
  const unsigned char* data = cairo_image_surface_get_data(surface_.get());
  return data[static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_.get()) + x];
}

void AlphaMask::paint(DrawingContext& context, const Rect& box) const
{
  const Rect r = box.standardized();
  // Written as !(> 0) so that a NaN size is refused as well as zero and negative ones.
  if (!surface_ || !r.isFinite() || !(r.size.width > 0.0) || !(r.size.height > 0.0)) {
    return;
  }
  cairo_t* cairo = context.handle();
  cairo_save(cairo);
  cairo_translate(cairo, r.origin.x, r.origin.y);
  // Maps the mask's pixel grid onto the box: a mask 100 pixels wide over a box 200 units wide is
  // scaled by 2.
  cairo_scale(cairo, r.size.width / width_, r.size.height / height_);
  cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgba(cairo, 1.0, 1.0, 1.0, std::clamp(context.alpha(), 0.0, 1.0));
  cairo_mask_surface(cairo, surface_.get(), 0.0, 0.0);
  // Undoes the translation, scale, operator and source, so the caller's context state is as it
  // was.
  cairo_restore(cairo);
}

}  // namespace pf

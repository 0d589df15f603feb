// Masks read by their luminance: the popped group of a mask turned into a mask of its luminance
// for the current user space (in place when it is a bitmap); on a vector page, a bitmap at the
// page's fallback resolution.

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
#include "Platform/Log.h"
#include "Platform/Numbers.h"

namespace pf {

using namespace detail;

cairo_pattern_t* DrawingContext::luminanceMask(cairo_pattern_t* group)
{
  cairo_surface_t* groupSurface = nullptr;
  if (cairo_pattern_get_surface(group, &groupSurface) != CAIRO_STATUS_SUCCESS || groupSurface == nullptr) {
    log("Error, drawing context luminance mask without a group surface");
    return nullptr;
  }
  const auto toLuminance = [](cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    for (int y = 0; y < height && data != nullptr; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < width; ++x) {
        const std::uint32_t pixel = row[x];
        // Premultiplied components: the weighted sum is already luminance times alpha. Only
        // the alpha of a mask counts; the pixel is kept premultiplied white.
        const std::uint32_t level =
            AlphaMask::luminanceLevel((pixel >> 16) & 0xffu, (pixel >> 8) & 0xffu, pixel & 0xffu);
        row[x] = level * 0x01010101u;
      }
    }
    cairo_surface_mark_dirty(surface);
  };
  if (cairo_surface_get_type(groupSurface) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_image_surface_get_format(groupSurface) == CAIRO_FORMAT_ARGB32) {
    // A bitmap target: the group is a bitmap of the target's pixels, turned where it is.
    toLuminance(groupSurface);
    return cairo_pattern_reference(group);
  }
  // A vector target. The group's pattern space is device space (its matrix is the user space's
  // transformation); the part of device space that can show anything is the clip's, cut to the
  // mask's own ink where the group records it.
  cairo_t* cr = context_.get();
  const Rect clip = clipDeviceBox();
  double minX = clip.minX();
  double minY = clip.minY();
  double maxX = clip.maxX();
  double maxY = clip.maxY();
  if (cairo_surface_get_type(groupSurface) == CAIRO_SURFACE_TYPE_RECORDING) {
    double inkX = 0.0;
    double inkY = 0.0;
    double inkWidth = 0.0;
    double inkHeight = 0.0;
    cairo_recording_surface_ink_extents(groupSurface, &inkX, &inkY, &inkWidth, &inkHeight);
    double offsetX = 0.0;
    double offsetY = 0.0;
    cairo_surface_get_device_offset(groupSurface, &offsetX, &offsetY);
    minX = std::max(minX, inkX - offsetX);
    minY = std::max(minY, inkY - offsetY);
    maxX = std::min(maxX, inkX - offsetX + inkWidth);
    maxY = std::min(maxY, inkY - offsetY + inkHeight);
  }
  minX = std::floor(minX);
  minY = std::floor(minY);
  maxX = std::ceil(maxX);
  maxY = std::ceil(maxY);
  if (!(maxX > minX) || !(maxY > minY)) {
    return nullptr;  // nothing of the mask can show
  }
  double resolutionX = 0.0;
  double resolutionY = 0.0;
  cairo_surface_get_fallback_resolution(surface_, &resolutionX, &resolutionY);
  double scale = std::clamp(std::max(resolutionX, resolutionY) / 72.0, 1.0, 16.0);
  const double area = (maxX - minX) * (maxY - minY);
  if (area * scale * scale > kMaxLuminanceMaskPixels) {
    scale = std::sqrt(kMaxLuminanceMaskPixels / area);
  }
  const int width = std::max(1, saturatingCast<int>(std::ceil((maxX - minX) * scale)));
  const int height = std::max(1, saturatingCast<int>(std::ceil((maxY - minY) * scale)));
  cairo_surface_t* bitmap = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(bitmap) != CAIRO_STATUS_SUCCESS) {
    log("Error, drawing context luminance mask of %d x %d: %@", width, height,
        cairo_status_to_string(cairo_surface_status(bitmap)));
    cairo_surface_destroy(bitmap);
    return nullptr;
  }
  {
    cairo_t* raster = cairo_create(bitmap);
    cairo_scale(raster, width / (maxX - minX), height / (maxY - minY));
    cairo_translate(raster, -minX, -minY);
    cairo_pattern_t* source = cairo_pattern_create_for_surface(groupSurface);
    cairo_set_source(raster, source);
    cairo_paint(raster);
    cairo_pattern_destroy(source);
    cairo_destroy(raster);
  }
  toLuminance(bitmap);
  cairo_pattern_t* result = cairo_pattern_create_for_surface(bitmap);
  cairo_surface_destroy(bitmap);
  // User space to device space, then to the bitmap's pixels.
  cairo_matrix_t userToPixels;
  cairo_get_matrix(cr, &userToPixels);
  cairo_matrix_t deviceToPixels;
  cairo_matrix_init_scale(&deviceToPixels, width / (maxX - minX), height / (maxY - minY));
  cairo_matrix_translate(&deviceToPixels, -minX, -minY);
  cairo_matrix_multiply(&userToPixels, &userToPixels, &deviceToPixels);
  cairo_pattern_set_matrix(result, &userToPixels);
  cairo_pattern_set_filter(result, CAIRO_FILTER_GOOD);
  return result;
}

}  // namespace pf

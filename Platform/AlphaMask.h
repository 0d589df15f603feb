#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/Rect.h"

typedef struct _cairo_surface cairo_surface_t;

namespace pf {

class Bitmap;
class DrawingContext;

// A coverage bitmap of one byte per pixel (Cairo's A8 format): 0 hides, 255 shows. It turns a
// grey rendering into a mask that drawing is composited through.
class AlphaMask {
public:
  // One level per pixel from the grey of the premultiplied colour (luminance times alpha):
  // white shows, black and transparent hide. nullopt (logged) for an empty bitmap or when no
  // surface could be made.
  static std::optional<AlphaMask> fromLuminance(const Bitmap& bitmap);
  // One level per pixel from the alpha alone: colours play no part.
  static std::optional<AlphaMask> fromAlpha(const Bitmap& bitmap);
  // The level of a premultiplied colour (0-255 components): its luminance times its alpha, with
  // the weights of SVG luminance masks (0.2125 red, 0.7154 green, 0.0721 blue) on the sRGB
  // components, rounded.
  static constexpr std::uint32_t luminanceLevel(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
  {
    return (red * 13927u + green * 46884u + blue * 4725u + 32768u) >> 16;
  }

  int width() const { return width_; }
  int height() const { return height_; }
  std::uint8_t level(int x, int y) const;  // 0 outside the mask

  // Paints opaque white through the mask stretched over `box` (user space, first row along the
  // minimum y edge), in the context's current clip, times its alpha. Between
  // DrawingContext::beginMask and endMaskedGroup this makes the mask the levels themselves.
  // An empty or non-finite box paints nothing.
  void paint(DrawingContext& context, const Rect& box) const;

private:
  struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const;
  };
  AlphaMask() = default;
  static std::optional<AlphaMask> fromLevels(const Bitmap& bitmap, bool alphaOnly);

  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace pf

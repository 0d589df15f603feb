#pragma once

// A clip kept as its coverage (DrawingContext::SoftClip), and the drawing that goes through it
// (DrawingContext::throughSoftClip), for the files that draw under a clip. See ClipCoverage.cpp.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <cairo.h>

#include "Platform/CairoBridge.h"
#include "Platform/DrawingContext.h"
#include "Platform/PageBudgets.h"

namespace pf::detail {

// Whether drawing with `op` blends with what lies below (a group of it composites as it does).
bool blendsWithBelow(cairo_operator_t op);

// Clips to `box` (surface space), keeping the current path as it is when `keepPath`.
void clipToSurfaceBox(cairo_t* cr, const Rect& box, bool keepPath);

}  // namespace pf::detail

namespace pf {

struct DrawingContext::SoftClip {
  // A8, its top left pixel at (left, top). On a page it is made when first needed, at the page's
  // fallback resolution: its pixels are those of `picture` over `box`.
  mutable std::unique_ptr<cairo_surface_t, detail::SurfaceDeleter> coverage;
  int left = 0;  // surface space, whole pixels
  int top = 0;
  bool onPage = false;
  Rect box;  // surface space: what a page's clip may show
  mutable std::optional<detail::PagePicture> picture;
  // The clip paths it stands for, in surface space, with their fill rules and lines: what Cairo
  // is given should the clip be needed as paths after all.
  struct Part {
    std::shared_ptr<cairo_path_t> path;
    cairo_fill_rule_t rule;
    double lines;
  };
  std::vector<Part> parts;
  std::uint64_t key = 0;  // see softClipCandidate
  // What it may show, in surface space.
  Rect shown() const
  {
    return onPage ? box
                  : Rect(left, top, cairo_image_surface_get_width(coverage.get()),
                         cairo_image_surface_get_height(coverage.get()));
  }

  double lines() const
  {
    double sum = 0.0;
    for (const Part& part : parts) {
      sum += part.lines;
    }
    return sum;
  }
};

// Draws through the clip kept as its coverage, if any: `draw` goes into a group clipped to
// `deviceBox` (surface space; the clip's box when none), composited through the coverage.
// On a PDF or EPS page, which Cairo writes such a clip's paths to again for each drawing under
// it, and which an EPS page turns into a fallback picture through those paths again wherever it
// is translucent, a clip of that many lines is kept as its paths and box: drawing the page
// writes as vectors is clipped to the paths for that drawing, while the page may still write
// them (kMostPageClipLines), and drawing an EPS page turns into pixels (`pixelsOnPage`), or any
// past that budget, is composited through the clip's coverage at the page's fallback
// resolution, made when first needed (pageSoftCoverage) and written once.
template <typename Draw>
void DrawingContext::throughSoftClip(const std::optional<Rect>& deviceBox, bool pixelsOnPage, Draw&& draw)
{
  if (!style_.softClip || inSoftClipGroup_ || broken_) {
    draw();
    return;
  }
  cairo_t* cr = cairo();
  if (!detail::blendsWithBelow(cairo_get_operator(cr))) {
    hardenSoftClip();
    draw();
    return;
  }
  const SoftClip& soft = *style_.softClip;
  if (writesPathsOnPage(soft, pixelsOnPage)) {
    // Written as vectors: the page clips them to the paths, for this drawing only.
    cairo_save(cr);
    clipToPathsOf(soft);
    draw();
    if (context_.get() == cr && !broken_) {
      cairo_restore(cr);
    }
    return;
  }
  cairo_save(cr);
  if (deviceBox) {
    // Within the clip's box, in whole pixels, the path being built kept as it is.
    const Rect shown = soft.shown();
    const double x0 = std::max(std::floor(deviceBox->minX()) - 1.0, std::floor(shown.minX()));
    const double y0 = std::max(std::floor(deviceBox->minY()) - 1.0, std::floor(shown.minY()));
    const double x1 = std::min(std::ceil(deviceBox->maxX()) + 1.0, std::ceil(shown.maxX()));
    const double y1 = std::min(std::ceil(deviceBox->maxY()) + 1.0, std::ceil(shown.maxY()));
    detail::clipToSurfaceBox(cr, Rect(x0, y0, std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0)), true);
  }
  cairo_push_group(cr);
  inSoftClipGroup_ = true;
  draw();
  inSoftClipGroup_ = false;
  if (context_.get() != cr || broken_) {
    return;  // a failure started over without the group
  }
  cairo_pop_group_to_source(cr);
  paintThroughSoftClip(cr, 1.0);
  cairo_restore(cr);
}

}  // namespace pf

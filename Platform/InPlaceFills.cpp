// Fills written in place: a plain fill of an axis-aligned rectangle, and fills that wait to be
// drawn together.
//
// A plain fill of an axis-aligned rectangle is what most generated artwork draws by the
// thousand. Drawn by Cairo, each one costs a trip through its whole machinery, including pools
// that every thread shares (which is what stops passes in bands from gaining on one thread). The
// functions below write such a fill into the pixels exactly as Cairo 1.16 does on an ARGB image
// surface without clip: the corners rounded to Cairo's 24.8 fixed point, each pixel's coverage
// from the rectangle's fractional edges, an opaque colour laid over with linear interpolation
// and a translucent one composited OVER with the coverage as mask, all in Cairo's and Pixman's
// integer arithmetic. InPlaceFillsTest compares them with Cairo's own fills pixel for pixel.

// Cairo's conversion of a device coordinate to its 24.8 fixed point: the sum rounds the value to
//
// Fills of paths that are not such rectangles wait (DeferredFills, at most kMaxDeferredFills,
// their boxes apart) as Cairo's current path in device space and are drawn with one Cairo call
// when the colour, rule or state changes or a drawing would touch them.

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
#include "Platform/Cancellation.h"
#include "Platform/FillSweep.h"
#include "Platform/Log.h"
#include "Platform/Numbers.h"

namespace pf {

using namespace detail;

namespace {

// Cairo's conversion of a device coordinate to its 24.8 fixed point: the sum rounds the value to
// the nearest 1/256 (halves to even), whose count of 1/256 the low 32 bits of the sum hold.
std::int32_t cairoFixed(double value)
{
  const double shifted = value + 26388279066624.0;  // 1.5 * 2^44
  std::uint64_t bits = 0;
  std::memcpy(&bits, &shifted, sizeof bits);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

// A colour channel in [0, 1] as Cairo keeps it, in 16 bits.
std::uint32_t cairoShort(double value)
{
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(value * 65535.0 + 0.5));
}

constexpr std::uint32_t kRedBlue = 0x00ff00ff;

// Two channels (bits 0-7 and 16-23) times a / 255, as Cairo's span fillers round.
std::uint32_t cairoMultiply(std::uint32_t x, std::uint32_t a)
{
  const std::uint32_t t = (x & kRedBlue) * a + 0x007f007f;
  return ((t + ((t >> 8) & kRedBlue)) >> 8) & kRedBlue;
}

// The same as Pixman rounds.
std::uint32_t pixmanMultiply(std::uint32_t x, std::uint32_t a)
{
  const std::uint32_t t = (x & kRedBlue) * a + 0x00800080;
  return ((t + ((t >> 8) & kRedBlue)) >> 8) & kRedBlue;
}

// Two channels added, each saturating at 255.
std::uint32_t addSaturating(std::uint32_t x, std::uint32_t y)
{
  std::uint32_t t = x + y;
  t |= 0x01000100 - ((t >> 8) & kRedBlue);
  return t & kRedBlue;
}

// Premultiplied ARGB, the colour and the surface's pixel alike.
struct BoxPainter {
  std::uint32_t pixel;
  bool opaque;

  void paint(std::uint32_t* row, int x0, int x1, std::uint32_t coverage) const
  {
    if (coverage == 0) {
      return;
    }
    if (opaque) {
      // Cairo's in-place fill of an opaque colour: the pixel itself under full coverage, else
      // interpolated towards it.
      if (coverage == 0xff) {
        std::fill(row + x0, row + x1, pixel);
        return;
      }
      const std::uint32_t rest = 0xff - coverage;
      const std::uint32_t redBlue = cairoMultiply(pixel, coverage);
      const std::uint32_t alphaGreen = cairoMultiply(pixel >> 8, coverage);
      for (int x = x0; x < x1; ++x) {
        const std::uint32_t d = row[x];
        row[x] = addSaturating(redBlue, cairoMultiply(d, rest)) |
                 (addSaturating(alphaGreen, cairoMultiply(d >> 8, rest)) << 8);
      }
      return;
    }
    // Pixman's OVER of a solid colour through a coverage mask: the colour times the coverage,
    // over the pixel.
    const std::uint32_t redBlue = pixmanMultiply(pixel, coverage);
    const std::uint32_t alphaGreen = pixmanMultiply(pixel >> 8, coverage);
    const std::uint32_t rest = 0xff - (alphaGreen >> 16);
    for (int x = x0; x < x1; ++x) {
      const std::uint32_t d = row[x];
      row[x] = addSaturating(pixmanMultiply(d, rest), redBlue) |
               (addSaturating(pixmanMultiply(d >> 8, rest), alphaGreen) << 8);
    }
  }
};

// One band of rows of the rectangle [left, right) (fixed point, inside the surface) with the
// vertical coverage `coverage` (0-256): partial pixels at fractional edges, full ones between.
void paintBoxRows(const BoxPainter& painter, unsigned char* pixels, int stride, int firstRow, int rowCount,
                  std::int32_t left, std::int32_t right, std::uint32_t coverage)
{
  int x1 = left >> 8;
  int x2 = right >> 8;
  struct Run {
    int x0, x1;
    std::uint32_t coverage;
  } runs[3];
  int count = 0;
  if (x2 > x1) {
    if ((left & 0xff) != 0) {
      runs[count++] = {x1, x1 + 1, coverage * (256 - static_cast<std::uint32_t>(left & 0xff)) >> 8};
      ++x1;
    }
    if (x2 > x1) {
      runs[count++] = {x1, x2, coverage - (coverage >> 8)};
    }
    if ((right & 0xff) != 0) {
      runs[count++] = {x2, x2 + 1, coverage * static_cast<std::uint32_t>(right & 0xff) >> 8};
    }
  } else {
    runs[count++] = {x2, x2 + 1, coverage * static_cast<std::uint32_t>(right - left) >> 8};
  }
  for (int row = firstRow; row < firstRow + rowCount; ++row) {
    auto* line = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(row) * stride);
    for (int index = 0; index < count; ++index) {
      painter.paint(line, runs[index].x0, runs[index].x1, runs[index].coverage & 0xff);
    }
  }
}

// The rectangle [left, right) x [top, bottom) (fixed point, inside the surface, not empty).
void paintBox(const BoxPainter& painter, unsigned char* pixels, int stride, std::int32_t left, std::int32_t top,
              std::int32_t right, std::int32_t bottom)
{
  int y1 = top >> 8;
  const int y2 = bottom >> 8;
  if (y2 > y1) {
    if ((top & 0xff) != 0) {
      paintBoxRows(painter, pixels, stride, y1, 1, left, right, 256 - static_cast<std::uint32_t>(top & 0xff));
      ++y1;
    }
    if (y2 > y1) {
      paintBoxRows(painter, pixels, stride, y1, y2 - y1, left, right, 256);
    }
    if ((bottom & 0xff) != 0) {
      paintBoxRows(painter, pixels, stride, y2, 1, left, right, static_cast<std::uint32_t>(bottom & 0xff));
    }
  } else {
    paintBoxRows(painter, pixels, stride, y1, 1, left, right, static_cast<std::uint32_t>(bottom - top));
  }
}

}  // namespace

DrawingContext::InPlace DrawingContext::fillBoxInPlace(const Path& path, const AffineTransform& transform,
                                                       const double color[4], const PixelBox& box)
{
  if (pixels_ == nullptr || style_.clipped || cairo_get_group_target(context_.get()) != surface_) {
    return InPlace::NotHere;
  }
  // A rectangle: a move, three lines, maybe a fourth back to the start, and the close.
  const PathElements elements = path.elements();
  const std::size_t count = elements.size();
  if (count != 5 && count != 6) {
    return InPlace::NotHere;
  }
  std::size_t index = 0;
  for (auto element = elements.begin(); element != elements.end(); ++element, ++index) {
    const PathElementType wanted = index == 0           ? PathElementType::MoveTo
                                   : index + 1 == count ? PathElementType::CloseSubpath
                                                        : PathElementType::LineTo;
    if (element.type() != wanted) {
      return InPlace::NotHere;
    }
  }
  // The corners where Cairo puts them: mapped as appendPath maps them, moved by the surface's
  // device offset, rounded to fixed point.
  std::int32_t x[5];
  std::int32_t y[5];
  index = 0;
  for (auto element = elements.begin(); index + 1 < count; ++element, ++index) {
    const Point q = transform.apply((*element).points[0]);
    const double deviceX = q.x + deviceOffsetX_;
    const double deviceY = q.y + deviceOffsetY_;
    // Far beyond any bitmap: Cairo's fixed point would wrap.
    if (!(std::abs(deviceX) < 1.0e6) || !(std::abs(deviceY) < 1.0e6)) {
      return InPlace::NotHere;
    }
    x[index] = cairoFixed(deviceX);
    y[index] = cairoFixed(deviceY);
  }
  if (count == 6 && (x[4] != x[0] || y[4] != y[0])) {
    return InPlace::NotHere;
  }
  const bool across = y[0] == y[1] && x[1] == x[2] && y[2] == y[3] && x[3] == x[0];
  const bool down = x[0] == x[1] && y[1] == y[2] && x[2] == x[3] && y[3] == y[0];
  if (!across && !down) {
    return InPlace::NotHere;
  }
  const std::uint32_t alpha = cairoShort(color[3]);
  if (alpha < 0x100) {
    return InPlace::Drawn;  // Cairo draws nothing in a colour this transparent
  }
  const std::int32_t left = std::max(std::min(x[0], x[2]), 0);
  const std::int32_t right = std::min(std::max(x[0], x[2]), pixelWidth_ << 8);
  // Within the rows clipToRows keeps, whole rows of the surface.
  const double surfaceRows = pixelHeight_;
  const auto firstRow = static_cast<std::int32_t>(std::clamp(style_.firstRow, 0.0, surfaceRows)) << 8;
  const auto endRow = static_cast<std::int32_t>(std::clamp(style_.endRow, 0.0, surfaceRows)) << 8;
  const std::int32_t top = std::max(std::min(y[0], y[2]), firstRow);
  const std::int32_t bottom = std::min(std::max(y[0], y[2]), endRow);
  if (left >= right || top >= bottom) {
    return InPlace::Drawn;  // nothing of it on the surface
  }
  if (deferred_.count > 0 && deferredFillsTouch(box)) {
    flushFills();
  }
  if (!surfaceNotClear_) {
    // Cairo may take the surface for clear, and then draws this fill otherwise: it draws it
    // itself (part of it is on the surface), which leaves the surface known not to be clear.
    return InPlace::DrawnByCairo;
  }
  if (!pixelsWrittenInPlace_) {
    cairo_surface_flush(surface_);
    pixelsWrittenInPlace_ = true;
  }
  const std::uint32_t pixel = (alpha >> 8 << 24) | (cairoShort(color[0] * color[3]) >> 8 << 16) |
                              (cairoShort(color[1] * color[3]) & 0xff00) | (cairoShort(color[2] * color[3]) >> 8);
  const BoxPainter painter{pixel, alpha >= 0xff00};
  paintBox(painter, pixels_, pixelStride_, left, top, right, bottom);
  return InPlace::Drawn;
}

std::optional<DrawingContext::Settling> DrawingContext::settlingOf(const Color& rgba, int most)
{
  const double alphaValue = unitValue(rgba.alpha());
  const std::uint32_t alpha = cairoShort(alphaValue);
  if (alpha < 0x100) {
    return std::nullopt;  // drawn as nothing: it takes no pixel anywhere
  }
  const std::uint32_t pixel = (alpha >> 8 << 24) | (cairoShort(unitValue(rgba.red()) * alphaValue) >> 8 << 16) |
                              (cairoShort(unitValue(rgba.green()) * alphaValue) & 0xff00) |
                              (cairoShort(unitValue(rgba.blue()) * alphaValue) >> 8);
  // Over a whole pixel as BoxPainter lays it (Pixman's rounding): the lightest and the darkest
  // pixels bound every other one along the way (each step keeps the order of its channels'
  // values), so once they meet, every pixel has.
  const BoxPainter painter{pixel, alpha >= 0xff00};
  std::uint32_t low = 0;
  std::uint32_t high = 0xffffffff;
  for (int fills = 1; fills <= most; ++fills) {
    painter.paint(&low, 0, 1, 0xff);
    painter.paint(&high, 0, 1, 0xff);
    if (low == high) {
      return Settling{fills, low, pixel};
    }
  }
  return std::nullopt;
}

bool DrawingContext::fillPathDeferred(const Path& path, const AffineTransform& transform, FillRule rule,
                                      const Color& rgba, const Rect& deviceBox)
{
  if (!raster_ || broken_ || style_.softClip || !deviceBox.isFinite() || reachesBeyondCairo(deviceBox) ||
      !transform.isFiniteAndInvertible() || !path.isFinite()) {
    return false;
  }
  // Whole pixels, so that two fills in the same batch never share one; far-off boxes are
  // clamped, which keeps them apart from everything on a bitmap.
  const auto cell = [](double value, double (*round)(double)) {
    return saturatingCast<long>(std::clamp(round(value), -1.0e9, 1.0e9));
  };
  const PixelBox box{cell(deviceBox.minX(), std::floor), cell(deviceBox.minY(), std::floor),
                     cell(deviceBox.maxX(), std::ceil), cell(deviceBox.maxY(), std::ceil)};
  const double color[4] = {unitValue(rgba.red()), unitValue(rgba.green()), unitValue(rgba.blue()),
                           unitValue(rgba.alpha())};
  const InPlace inPlace = fillBoxInPlace(path, transform, color, box);
  if (inPlace == InPlace::Drawn) {
    return true;
  }
  if (deferred_.count > 0 &&
      (!std::equal(color, color + 4, deferred_.color) || rule != deferred_.rule ||
       deferred_.count >= kMaxDeferredFills || deferredFillsTouch(box))) {
    flushFills();
  }
  cairo_t* cr = context_.get();
  if (deferred_.count == 0) {
    deferred_.transform = DrawingContext::transform();  // put back when the fills are drawn
    std::copy(color, color + 4, deferred_.color);
    deferred_.rule = rule;
    deferred_.extent = box;
    cairo_new_path(cr);  // the waiting fills own the current path
    farPaths_.clear();
    curvedPaths_.clear();
    // Their paths come mapped to device space (appendPath's mapping, as Cairo would map them).
    cairo_identity_matrix(cr);
  }
  appendPath(path, &transform);
  ++deferred_.count;
  deferred_.lines += static_cast<double>(path.elementCount()) +
                     curveLinesOf(path, transform, cairo_get_tolerance(cr));
  deferred_.boxes.push_back(box);
  deferred_.extent = {std::min(deferred_.extent.x0, box.x0), std::min(deferred_.extent.y0, box.y0),
                      std::max(deferred_.extent.x1, box.x1), std::max(deferred_.extent.y1, box.y1)};
  if (!check("add path")) {
    return true;
  }
  if (inPlace == InPlace::DrawnByCairo) {
    flushFills();
    surfaceNotClear_ = cairo_status(context_.get()) == CAIRO_STATUS_SUCCESS;
  }
  return true;
}

bool DrawingContext::deferredFillsTouch(const PixelBox& box) const
{
  const auto overlap = [](const PixelBox& a, const PixelBox& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
  };
  if (!overlap(box, deferred_.extent)) {
    return false;
  }
  return std::any_of(deferred_.boxes.begin(), deferred_.boxes.end(),
                     [&](const PixelBox& waiting) { return overlap(box, waiting); });
}

void DrawingContext::flushFills()
{
  // One fill for the batch: a pixel of one shape may round differently than a fill of its own
  // would give it (by a level or two, now and then), as Cairo samples a row that several shapes
  // share as a whole.
  if (deferred_.count == 0) {
    return;
  }
  deferred_.count = 0;
  deferred_.boxes.clear();
  const double lines = std::exchange(deferred_.lines, 0.0);
  syncPixelsWrittenInPlace();
  cairo_t* cr = context_.get();
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // Short paths may still cross each row thousands of times together (arcs retracing one
  // circle), which Cairo's scan conversion keeps sorted row by row: such a batch is swept, as a
  // dense fill of one long path is. Its paths are in device space, and Cairo's matrix the identity.
  bool swept = false;
  if (mayBeDense(lines, 0.0)) {
    farRowsCutAway_ = 0.0;  // a batch holds no far path cut away
    if (std::optional<FillSweep> sweep = denseFillSweep(deferred_.rule)) {
      ++denseFills_;
      ++denseBatches_;
      const std::size_t held = sweep->bytesHeld();
      sweep->sweep(
          [this](const std::uint8_t* levels, int stride, int x, int y, int bandWidth, int rows) {
            maskWithCoverage(deferred_.color, levels, bandWidth, rows, stride, x, y);
          },
          [] { return cancellationRequested(); });
      sweptSampleRows_ += sweep->sampleRowsStepped();
      sweptLinesReleased(held);
      cairo_new_path(cr);
      swept = true;
    }
  }
  const cairo_matrix_t m = toCairo(deferred_.transform);
  cairo_set_matrix(cr, &m);
  if (!swept) {
    cairo_set_fill_rule(cr, cairoFillRule(deferred_.rule));
    cairo_set_source_rgba(cr, deferred_.color[0], deferred_.color[1], deferred_.color[2], deferred_.color[3]);
    cairo_fill(cr);
  }
  cairo_set_operator(cr, cairoOperator(style_.blendMode));
  check("fill");
}

}  // namespace pf

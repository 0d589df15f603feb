/*
 * Keeps the budget of the vector surface drawn on this thread, sizes the pixel picture of a page
 * area, and paints a source through such a picture's mask. The DrawingContext budget methods touch
 * the budget only while tPageBudget is set, and otherwise do nothing or succeed.
 */
#include "Platform/PageBudgets.h"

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
#include "Platform/Log.h"
#include "Platform/Numbers.h"

namespace pf::detail {

const cairo_user_data_key_t kPageBudgetKey{};
// Null while no vector surface's outermost context has set it; each method below checks it first.
constinit thread_local PageBudget* tPageBudget = nullptr;

std::optional<PagePicture> pagePictureOf(const Rect& box, double pixelsPerUnit, double mostPixels)
{
  PagePicture picture;
  picture.left = std::floor(box.minX());
  picture.top = std::floor(box.minY());
  // The sides span the box's rounded-out edges: x from 0.5 to 10.2 gives left 0, width 11.
  const double boxWidth = std::ceil(box.maxX()) - picture.left;
  const double boxHeight = std::ceil(box.maxY()) - picture.top;
  // A box with an infinite side (a stroke's box widened by a far miter) has no picture: its scale
  // would be nought and its size in pixels NaN.
  if (!(boxWidth > 0.0 && boxHeight > 0.0) || !std::isfinite(boxWidth) || !std::isfinite(boxHeight)) {
    return std::nullopt;
  }
  double scale = pixelsPerUnit;
  const double pixels = boxWidth * boxHeight * scale * scale;
  // Scaling both sides by the root of most/pixels shrinks the area by most/pixels. For example, a
  // 2,000 by 1,000 box at scale 2 is 8e6 pixels; with most 2e6, the scale halves to 1.
  if (pixels > mostPixels) {
    // Where the product overflows (sides near 1e308), the same scale from the sides' roots.
    scale = std::isfinite(pixels) ? scale * std::sqrt(mostPixels / pixels)
                                  : std::sqrt(mostPixels) / std::sqrt(boxWidth) / std::sqrt(boxHeight);
  }
  // Each side is also capped at 32,767 pixels.
  picture.scale = std::min({scale, 32767.0 / boxWidth, 32767.0 / boxHeight});
  if (!(picture.scale > 0.0) || !std::isfinite(picture.scale)) {
    return std::nullopt;
  }
  // Rounded up so the pixels cover the whole box, and never fewer than one.
  picture.width = std::max(1, saturatingCast<int>(std::ceil(boxWidth * picture.scale)));
  picture.height = std::max(1, saturatingCast<int>(std::ceil(boxHeight * picture.scale)));
  return picture;
}

void maskPlaced(cairo_t* cr, cairo_surface_t* mask, const PagePicture& picture)
{
  std::unique_ptr<cairo_pattern_t, PatternDeleter> pattern(cairo_pattern_create_for_surface(mask));
  const cairo_matrix_t placed = picture.placed();
  cairo_pattern_set_matrix(pattern.get(), &placed);
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  // The identity makes the pattern matrix map surface space to the picture's pixels; the saved
  // matrix is put back afterwards.
  cairo_identity_matrix(cr);
  cairo_mask(cr, pattern.get());
  cairo_set_matrix(cr, &matrix);
}

}  // namespace pf::detail

namespace pf {

using namespace detail;

void DrawingContext::setPageClipLinesLeft(double lines)
{
  if (tPageBudget != nullptr) {
    tPageBudget->clipLinesLeft = lines;
  }
}

void DrawingContext::setPageBitmapPixelsLeft(double pixels)
{
  if (tPageBudget != nullptr) {
    tPageBudget->bitmapPixelsLeft = pixels;
    // The full-resolution and coarser budgets restart at the same value.
    tPageBudget->coarserBitmapPixelsLeft = pixels;
  }
}

bool DrawingContext::spendPageClipLines(double lines)
{
  if (tPageBudget == nullptr) {
    return true;
  }
  PageBudget& budget = *tPageBudget;
  // Lines are taken only when all of them fit: with 300 left and 500 asked, 300 stay and the call
  // fails.
  if (lines <= budget.clipLinesLeft) {
    budget.clipLinesLeft -= lines;
    return true;
  }
  if (!budget.clipLinesLogged) {
    budget.clipLinesLogged = true;
    log("Warning, clips of many lines named again and again are drawn through their coverage at %g pixels an inch: "
        "the clip paths of a PDF or EPS file may hold %g lines in all",
        fallbackPixelsPerUnit() * 72.0, kMostPageClipLines);
  }
  return false;
}

}  // namespace pf

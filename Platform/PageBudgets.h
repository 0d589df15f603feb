#pragma once

// What the drawing of a PDF or EPS surface may still write, its pages together, and the pictures
// of page areas drawn as pixels.
//
// A vector page keeps what it is handed and works through it when the page ends: a gradient that
// repeats a million times is written as a million stripes, a clip of thousands of lines is
// written again with every shape drawn under it, a bitmap drawn a thousand times is written a
// thousand times (on an EPS page). Each of these is a budget of the surface (PageBudget), opened
// by the surface's outermost context and shared by every context drawing on it on this thread:
// gradient repeats (kMaxVectorGradientRepeats; past it a gradient is drawn as the mean of its
// colours), lines of clip paths (kMostPageClipLines; past it, drawing under such a clip goes
// through the clip's coverage), and bitmap pixels (limits::kPdfPagePicturePixels; past it pictures are
// written at the page's resolution where they are placed, then coarser). Each is logged once
// when first exceeded.
//
// Where a page turns an area into pixels anyway, that area is drawn as a PagePicture: its whole
// pixels over the area at the page's fallback resolution, made coarser where it would hold more
// than a given number of pixels or be wider or taller than a bitmap's 32,767 pixels.

#include <memory>
#include <optional>
#include <unordered_map>

#include <cairo.h>

#include "Platform/AffineTransform.h"
#include "Platform/DrawingContext.h"
#include "Platform/Rect.h"

namespace pf::detail {

// What the repeating gradients of one PDF or EPS surface may still repeat (see
// DrawingContext::kMaxVectorGradientRepeats), kept with the surface, and the budget of the
// vector surface drawn on this thread now: the one its outermost context opened.
// What the drawing of a PDF or EPS surface may still write, its pages together.
struct PageBudget {
  double left = DrawingContext::kMaxVectorGradientRepeats;  // repeats of gradients
  bool logged = false;
  double clipLinesLeft = DrawingContext::kMostPageClipLines;
  bool clipLinesLogged = false;
  // The pixels the bitmaps written may still hold (see limits::kPdfPagePicturePixels),
  // and the bitmaps written so far, by address (each kept alive by the surface while it lives).
  double bitmapPixelsLeft = limits::kPdfPagePicturePixels;
  double coarserBitmapPixelsLeft = limits::kPdfPagePicturePixels;  // past it, written coarser
  bool postScript = false;
  bool bitmapsLogged = false;
  std::unordered_map<const Bitmap*, std::weak_ptr<const Bitmap>> bitmapsWritten;
};

// The key of the PageBudget a vector surface keeps, and the budget of the vector surface drawn
// on this thread now: the one its outermost context opened (null on a bitmap).
extern const cairo_user_data_key_t kPageBudgetKey;
extern constinit thread_local PageBudget* tPageBudget;

// A picture of an area of a page (surface space, the page's unit the point): its whole pixels
// cover the area from its top left corner rounded down.
struct PagePicture {
  double left = 0.0;  // surface space, whole units
  double top = 0.0;
  double scale = 1.0;  // pixels a unit
  int width = 1;       // pixels
  int height = 1;

  // From surface space to the picture's pixels.
  AffineTransform toPicture() const { return AffineTransform(scale, 0.0, 0.0, scale, -left * scale, -top * scale); }

  // The matrix of a pattern that places the picture's pixels from (x, y) on, over the page.
  cairo_matrix_t placed(int x = 0, int y = 0) const
  {
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, scale, 0.0, 0.0, scale, -(left * scale + x), -(top * scale + y));
    return matrix;
  }

  // The area (surface space) of the picture's `columns` by `rows` pixels from (x, y) on.
  Rect onPage(int x, int y, int columns, int rows) const
  {
    return Rect(left + x / scale, top + y / scale, columns / scale, rows / scale);
  }
};

// The picture of `box` (surface space) at `pixelsPerUnit`, made coarser where it would hold more
// than `mostPixels` or be wider or taller than a bitmap's 32,767 pixels. Nullopt for an empty box,
// one with an infinite side, or a scale that is not a positive number.
std::optional<PagePicture> pagePictureOf(const Rect& box, double pixelsPerUnit, double mostPixels);

// Paints the source through `mask`, a picture's pixels laid over the page where `picture` lies.
void maskPlaced(cairo_t* cr, cairo_surface_t* mask, const PagePicture& picture);

}  // namespace pf::detail

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Bitmap.h"
#include "Platform/PdfDocument.h"
#include "Platform/Rect.h"
#include "Platform/Size.h"
#include "Platform/VectorDrawing.h"

namespace pf {

class DrawingContext;

// A picture with a size in points and one or more representations of its content: pixels, a
// PDF page, EPS (kept with the PDF that Ghostscript made of it, which is what is drawn), or a
// vector drawing that draws itself (a parsed SVG document).
// Images are values that share their (immutable) representations, so copies are cheap and can
// be handed to rendering threads.
class Image {
public:
  struct BitmapRepresentation {
    std::shared_ptr<const Bitmap> bitmap;  // premultiplied, see Bitmap
    // The file's own JPEG bytes where they store `bitmap` as it was read (whole, upright, grey or
    // RGB), else nullptr: a PDF or EPS page embeds them in its place (DrawingContext::drawBitmap).
    std::shared_ptr<const std::vector<std::uint8_t>> jpeg;
  };
  struct PdfRepresentation {
    std::shared_ptr<const PdfDocument> document;
    int pageIndex = 0;
  };
  struct EpsRepresentation {
    std::shared_ptr<const std::vector<std::uint8_t>> eps;  // the original EPS bytes
    std::shared_ptr<const PdfDocument> pdf;                 // its conversion; page 0 is drawn
  };
  struct VectorDrawingRepresentation {
    std::shared_ptr<const VectorDrawing> drawing;
  };
  using Representation =
      std::variant<BitmapRepresentation, PdfRepresentation, EpsRepresentation, VectorDrawingRepresentation>;

  // A bitmap at a resolution: its size in points is pixels x 72 / dpi (72 for an unusable dpi).
  static Image fromBitmap(Bitmap bitmap, double dpiX = 72.0, double dpiY = 72.0);
  // One page (0-based) of a PDF, at the page's size; nullopt (logged) when unreadable, when the
  // pictures the page draws, inline ones included, claim more pixels in all than
  // filePixelBudget allows the file (claimedPagePixels; each picture by the larger of its
  // dictionary's size and what its data decodes to), when its drawing cannot be read
  // through to count them, when Ghostscript finds the page too costly to draw
  // (Ghostscript::checkPdfPage), or when gs ran and could not measure it and poppler does not
  // draw it within a page's limits in a process of its own (PdfDocument::pageAsSvg); the reason
  // is noted for the user. Without gs every page the count takes is taken.
  static std::optional<Image> fromPdf(std::span<const std::uint8_t> pdf, int pageIndex = 0);
  // EPS through Ghostscript, at its bounding box's size; nullopt (logged with the reason) when
  // `gs` is missing or fails, meets a limit of its conversion, or finds the PDF it made too costly
  // to draw (limits in proportion to the EPS's size).
  static std::optional<Image> fromEps(std::span<const std::uint8_t> eps);
  // The drawing at its page size; nullopt (logged) for no drawing or an empty page.
  static std::optional<Image> fromVectorDrawing(std::shared_ptr<const VectorDrawing> drawing);
  // A bitmap read by decodeBitmap (PNG, JPEG, TIFF, GIF, BMP, PSD), a JPEG with its file where
  // that stores it as read (BitmapRepresentation::jpeg); nullopt (logged) when it cannot be read.
  static std::optional<Image> fromBitmapData(std::span<const std::uint8_t> bytes);
  // Any of the above but a drawing, told apart by the bytes (PNG, JPEG, TIFF, GIF, PDF, EPS).
  static std::optional<Image> fromData(std::span<const std::uint8_t> bytes);
  // Reads the file (a regular one only, at most 1 GiB) and goes on as fromData; nullopt (logged)
  // on any failure.
  static std::optional<Image> fromFile(const std::string& path);

  Image(Size size, std::vector<Representation> representations);

  // Size in points (what the image measures when drawn at scale 1).
  Size size() const { return size_; }
  void setSize(Size size) { size_ = size; }
  const std::vector<Representation>& representations() const { return representations_; }

  // The last bitmap representation, or nullptr.
  const Bitmap* bitmap() const { return sharedBitmap().get(); }
  // The JPEG bytes of the last bitmap representation, or nullptr.
  std::shared_ptr<const std::vector<std::uint8_t>> sharedBitmapJpeg() const;
  std::shared_ptr<const Bitmap> sharedBitmap() const;
  // The PDF of the last PDF or EPS representation (for EPS its conversion), or nullptr; the
  // page to draw is `vectorPageIndex()`.
  const PdfDocument* vectorDocument() const;
  int vectorPageIndex() const;
  // The last vector drawing representation, or nullptr.
  const VectorDrawing* vectorDrawing() const;
  // Whether the image draws as vectors (a drawing, a PDF or an EPS): such artwork is never tinted.
  bool isVector() const { return vectorDrawing() != nullptr || vectorDocument() != nullptr; }
  // Pixel size of the first representation when it is a bitmap, else the point size with the
  // fractions dropped.
  std::pair<int, int> pixelSize() const;

  // Draws into `box` (user space, y-up inside the box, see DrawingContext::drawBitmap) with
  // `opacity` times the global alpha: the vector drawing when there is one, else the PDF or EPS
  // page, else the bitmap. Vectors composite normally, bitmaps in the current blend mode. False
  // when there is no representation to draw.
  bool draw(DrawingContext& context, const Rect& box, double opacity) const;

  // The image rendered upright (top row first) into a transparent bitmap of its point size times
  // `scale`, rounded (at least 1 pixel); nullopt (logged) for an empty or over-cap size.
  std::optional<Bitmap> renderedBitmap(double scale = 1.0) const;

private:
  Size size_;
  std::vector<Representation> representations_;
};

}  // namespace pf

#include "Platform/Image.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Platform/CodecSupport.h"
#include "Platform/BlendMode.h"
#include "Platform/DrawingContext.h"
#include "Platform/FileAccess.h"
#include "Platform/Format.h"
#include "Platform/Ghostscript.h"
#include "Platform/ImageCodec.h"
#include "Platform/Log.h"
#include "Platform/Numbers.h"
#include "Platform/PdfImageScan.h"
#include "Platform/ReadRefusal.h"
#include "Platform/Surface.h"

namespace pf {

namespace {


// Whether page `pageIndex` of `document` is drawn, as gs measured it: not when found too slow or
// too large (logged, with the reason noted for the user). A page gs did not measure (it is
// missing, failed on the page, or was stopped waiting on something) gets no more than a measured
// one: poppler draws it once in a process of its own, within processor time and memory of the
// same order as gs's check (PdfDocument::pageAsSvg, whose page Paths mode then reuses), and it is
// refused when that does not get through, or when that process cannot be started (which says
// nothing of the page, and is told as such). Drawn here unmeasured, a picture poppler is decoding
// could not be stopped, nor the core it keeps busy given back when the window closes.
bool isDrawable(Ghostscript::PageCost cost, const PdfDocument& document, int pageIndex, std::string_view kind)
{
  if (cost != Ghostscript::PageCost::Unmeasured) {
    return cost == Ghostscript::PageCost::Drawable;
  }
  bool notStarted = false;
  if (document.pageAsSvg(pageIndex, &notStarted)) {
    return true;
  }
  if (notStarted) {
    const std::string reason = format(
        "this %@ could not be measured by Ghostscript, and the program that draws such a page apart could not be started",
        kind);
    log("Error, %@ refused: %@ (page %d of %lu bytes of PDF: \"%@\" could not be run)", kind, reason, pageIndex + 1,
        static_cast<unsigned long>(document.data().size()), std::string(PdfDocument::kPageSvgProgram));
    noteReadRefusal(reason);
    return false;
  }
  const std::string reason =
      format("this %@ cannot be drawn within the time and memory a page may take, nor measured by Ghostscript", kind);
  log("Error, %@ refused: %@ (page %d of %lu bytes of PDF: drawn in a process of its own within %g s, it did not "
      "get through)",
      kind, reason, pageIndex + 1, static_cast<unsigned long>(document.data().size()),
      std::chrono::duration<double>(PdfDocument::pageSvgTimeLimit(document.data().size())).count());
  noteReadRefusal(reason);
  return false;
}

// Whether the pictures page `pageIndex` of a PDF draws claim no more pixels in all than a file
// of `fileBytes` may hold in use (as a bitmap file's own); poppler would decode each at its full
// size to draw it, and gs's page check does not decode pictures. Over it, when the page's
// drawing cannot be read through to count its inline images, or when its forms drawn within forms
// and its pictures decoded again at each draw come to more than poppler draws in the time of gs's
// page check, the PDF is refused (logged, with the reason noted for the user).
bool picturesFit(std::span<const std::uint8_t> pdf, const PdfDocument& document, int pageIndex,
                 std::size_t fileBytes, std::string_view kind)
{
  const PictureClaim claim = claimedPagePixels(pdf, pageIndex, document.pageCount());
  const std::string pictures =
      claim.pageTraced ? format("the pictures of page %d of a file", pageIndex + 1) : std::string("the pictures of a file");
  if (claim.unreadable != PictureClaim::Unreadable::No) {
    using Unreadable = PictureClaim::Unreadable;
    const std::string reason =
        claim.unreadable == Unreadable::Encrypted
            ? format("the %@'s encryption is unknown or inconsistent, so its pictures cannot be counted", kind)
        : claim.unreadable == Unreadable::PictureData
            ? format("the size of a picture inside the %@ cannot be read from its data", kind)
            : format("the %@'s drawing cannot be read through to count its pictures", kind);
    log("Error, %@ refused: %@ (%@ of %lu bytes: %@)", kind, reason, pictures, static_cast<unsigned long>(pdf.size()),
        claim.unreadable == Unreadable::PastAllowance
            ? format("its content streams inflate to more than %@ bytes",
                     groupedThousands(contentStreamAllowance(pdf.size())))
        : claim.unreadable == Unreadable::Encrypted
            ? std::string("its streams are encrypted in a way not known here, its trailers do not agree on how, or "
                          "they need a password")
        : claim.unreadable == Unreadable::PictureData
            ? std::string("a JPEG, JPEG 2000 or JBIG2 picture's header is not found in the first megabyte of its "
                          "data once its other filters are undone, or those filters are not known here")
            : std::string("a content stream is encoded with a predictor, too many filters or a picture's filter"));
    noteReadRefusal(reason);
    return false;
  }
  const std::int64_t budget = filePixelBudget(fileBytes);
  if (claim.pixels > budget) {
    // A picture whose data decodes to more than its dictionary says is named as such: the user
    // sees a small picture described and would not guess a large one.
    const bool beyondStated = claim.pixels - claim.decodedBeyondStated <= budget;
    const std::string reason =
        beyondStated ? format("a picture inside the %@ decodes to far more pixels than it says it has, more than the "
                              "file can hold in use",
                              kind)
                     : format("the %@'s pictures claim more pixels than the file can hold in use", kind);
    log("Error, %@ refused: %@ (%@ pixels claimed by %@ of %lu bytes, %@ of them beyond what the pictures' "
        "dictionaries say, more than their %@)",
        kind, reason, groupedThousands(static_cast<std::size_t>(claim.pixels)), pictures,
        static_cast<unsigned long>(fileBytes), groupedThousands(static_cast<std::size_t>(claim.decodedBeyondStated)),
        groupedThousands(static_cast<std::size_t>(budget)));
    noteReadRefusal(reason);
    return false;
  }
  // Forms within forms, and pictures drawn over and over: what the page draws once its forms are
  // expanded, and the pictures poppler decodes again at each draw, against what poppler draws at
  // its fastest in the time gs's page check is allowed (gs may not find the page to measure it).
  const std::chrono::milliseconds time = Ghostscript::pageCheckTimeLimit(fileBytes);
  const std::int64_t drawable = drawnBytesAllowance(time);
  if (drawingCost(claim) <= drawable) {
    return true;
  }
  const std::int64_t again = picturesDecodedAgain(claim);
  // Pictures painted over the page again and again are named as such: the page may draw little.
  const bool painting = paintingCost(claim) > drawable / 2;
  const std::string reason =
      painting ? format("this %@ paints its pictures over the page again and again, more than can be drawn in time", kind)
               : format("this %@ draws parts of itself over and over, more than can be drawn in time", kind);
  log("Error, %@ refused: %@ (%@ of %lu bytes draws %@ bytes of content once its forms are expanded%@%@, more than the "
      "%@ drawn in %g s)",
      kind, reason, claim.pageTraced ? format("page %d of a file", pageIndex + 1) : std::string("a page of a file"),
      static_cast<unsigned long>(fileBytes), groupedThousands(static_cast<std::size_t>(claim.drawnBytes)),
      again > 0 ? format(" and decodes its pictures again for %@ pixels more", groupedThousands(static_cast<std::size_t>(again)))
                : std::string(),
      painting
          ? format(", its pictures painting %@ pixels at a pixel a point (as %@ bytes)",
                   groupedThousands(static_cast<std::size_t>(claim.paintedPixels)),
                   groupedThousands(static_cast<std::size_t>(paintingCost(claim))))
          : std::string(),
      groupedThousands(static_cast<std::size_t>(drawable)), std::chrono::duration<double>(time).count());
  noteReadRefusal(reason);
  return false;
}

}  // namespace

Image::Image(Size size, std::vector<Representation> representations)
    : size_(size), representations_(std::move(representations))
{
}

Image Image::fromBitmap(Bitmap bitmap, double dpiX, double dpiY)
{
  const Size size(bitmap.width() * 72.0 / codec::usableDpiOr72(dpiX), bitmap.height() * 72.0 / codec::usableDpiOr72(dpiY));
  return Image(size, {BitmapRepresentation{std::make_shared<const Bitmap>(std::move(bitmap))}});
}

std::optional<Image> Image::fromPdf(std::span<const std::uint8_t> pdf, int pageIndex)
{
  auto document = PdfDocument::fromData(pdf);
  if (!document) {
    return std::nullopt;
  }
  const std::optional<Size> size = document->pageSize(pageIndex);
  if (!size) {
    log("Error, PDF page %d requested of a document with %d pages", pageIndex + 1, document->pageCount());
    return std::nullopt;
  }
  // poppler cannot be stopped in the middle of a page: a page too costly to draw is refused
  // before it is drawn at all (logged, with the reason for the user).
  if (!picturesFit(pdf, *document, pageIndex, pdf.size(), "PDF") ||
      !isDrawable(Ghostscript::checkPdfPage(pdf, pageIndex), *document, pageIndex, "PDF")) {
    return std::nullopt;
  }
  return Image(*size, {PdfRepresentation{std::move(document), pageIndex}});
}

std::optional<Image> Image::fromVectorDrawing(std::shared_ptr<const VectorDrawing> drawing)
{
  if (!drawing) {
    log("Error, image of no vector drawing");
    return std::nullopt;
  }
  const Size size = drawing->pageSize();
  if (!(size.width > 0.0) || !(size.height > 0.0) || !std::isfinite(size.width) || !std::isfinite(size.height)) {
    log("Error, image of a vector drawing of %gx%g points", size.width, size.height);
    return std::nullopt;
  }
  return Image(size, {VectorDrawingRepresentation{std::move(drawing)}});
}

std::optional<Image> Image::fromEps(std::span<const std::uint8_t> eps)
{
  // The limits go by the EPS the user gave, also for the PDF made of it: a small program can
  // make, in a moment, a PDF that costs far more to draw (forms within forms).
  const auto pdf = Ghostscript::convertEpsToPdf(eps);
  if (!pdf) {
    return std::nullopt;
  }
  auto document = PdfDocument::fromData(*pdf);
  if (!document || !picturesFit(*pdf, *document, 0, eps.size(), "EPS") ||
      !isDrawable(Ghostscript::checkPdfPage(*pdf, 0, Ghostscript::pageCheckTimeLimit(eps.size()), "EPS"), *document, 0,
                  "EPS")) {
    return std::nullopt;
  }
  const Size size = *document->pageSize(0);
  auto original = std::make_shared<const std::vector<std::uint8_t>>(eps.begin(), eps.end());
  return Image(size, {EpsRepresentation{std::move(original), std::move(document)}});
}

std::optional<Image> Image::fromData(std::span<const std::uint8_t> bytes)
{
  switch (sniffImageFormat(bytes)) {
  case ImageFormat::Pdf:
    return fromPdf(bytes);
  case ImageFormat::Eps:
    return fromEps(bytes);
  case ImageFormat::Unknown: {
    const std::string reason = "the file is not a picture in a format Morvalis reads";
    noteImageRefusal(reason);
    log("Error, image data of %lu bytes in an unknown format: %@", static_cast<unsigned long>(bytes.size()), reason);
    return std::nullopt;
  }
  default:
    break;
  }
  return fromBitmapData(bytes);
}

std::optional<Image> Image::fromBitmapData(std::span<const std::uint8_t> bytes)
{
  auto decoded = decodeBitmap(bytes);
  if (!decoded) {
    return std::nullopt;
  }
  Image image = fromBitmap(std::move(decoded->bitmap), decoded->dpiX, decoded->dpiY);
  if (const Bitmap* pixels = image.bitmap();
      pixels && codec::jpegEmbedsAsReadAt(bytes, pixels->width(), pixels->height())) {
    std::get<BitmapRepresentation>(image.representations_.front()).jpeg =
        std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  }
  return image;
}

std::shared_ptr<const std::vector<std::uint8_t>> Image::sharedBitmapJpeg() const
{
  for (auto it = representations_.rbegin(); it != representations_.rend(); ++it) {
    if (const auto* representation = std::get_if<BitmapRepresentation>(&*it)) {
      return representation->jpeg;
    }
  }
  return nullptr;
}

std::optional<Image> Image::fromFile(const std::string& path)
{
  const std::optional<std::vector<std::uint8_t>> bytes = readRegularFile(path, limits::kFileBytes);
  if (!bytes) {
    return std::nullopt;  // logged with the reason
  }
  return fromData(*bytes);
}

std::shared_ptr<const Bitmap> Image::sharedBitmap() const
{
  for (auto it = representations_.rbegin(); it != representations_.rend(); ++it) {
    if (const auto* representation = std::get_if<BitmapRepresentation>(&*it)) {
      return representation->bitmap;
    }
  }
  return nullptr;
}

const PdfDocument* Image::vectorDocument() const
{
  for (auto it = representations_.rbegin(); it != representations_.rend(); ++it) {
    if (const auto* pdf = std::get_if<PdfRepresentation>(&*it)) {
      return pdf->document.get();
    }
    if (const auto* eps = std::get_if<EpsRepresentation>(&*it)) {
      return eps->pdf.get();
    }
  }
  return nullptr;
}

int Image::vectorPageIndex() const
{
  for (auto it = representations_.rbegin(); it != representations_.rend(); ++it) {
    if (const auto* pdf = std::get_if<PdfRepresentation>(&*it)) {
      return pdf->pageIndex;
    }
    if (std::holds_alternative<EpsRepresentation>(*it)) {
      return 0;
    }
  }
  return 0;
}

const VectorDrawing* Image::vectorDrawing() const
{
  for (auto it = representations_.rbegin(); it != representations_.rend(); ++it) {
    if (const auto* vector = std::get_if<VectorDrawingRepresentation>(&*it)) {
      return vector->drawing.get();
    }
  }
  return nullptr;
}

std::pair<int, int> Image::pixelSize() const
{
  if (!representations_.empty()) {
    if (const auto* first = std::get_if<BitmapRepresentation>(&representations_.front()); first && first->bitmap) {
      return {first->bitmap->width(), first->bitmap->height()};
    }
  }
  return {saturatingCast<int>(size_.width), saturatingCast<int>(size_.height)};
}

namespace {

// The drawing's page over `box`, y-up as DrawingContext::drawPdfPage places a page, clipped to
// the page, composited normally, with `opacity` times the global alpha applied to it as a whole.
void drawPageInBox(DrawingContext& context, const VectorDrawing& drawing, const Rect& box, double opacity)
{
  const Size page = drawing.pageSize();
  if (!box.isFinite()) {
    log("Error, drawing vector artwork into box %@ refused", box.description());
    return;
  }
  if (box.isEmpty() || !(page.width > 0.0) || !(page.height > 0.0)) {
    return;
  }
  const double unitOpacity = std::clamp(std::isnan(opacity) ? 0.0 : opacity, 0.0, 1.0);
  const double alpha = unitOpacity * context.alpha();
  if (!(alpha > 0.0)) {
    return;
  }
  const Rect r = box.standardized();
  const DrawingContext::StateGuard guard(context);
  if (!context.concat(AffineTransform(r.width() / page.width, 0.0, 0.0, -r.height() / page.height, r.minX(), r.maxY()))) {
    return;  // logged
  }
  context.clipToRect(Rect(0.0, 0.0, page.width, page.height));
  context.setBlendMode(BlendMode::Normal);
  const bool grouped = alpha < 1.0;
  if (grouped) {
    context.beginTransparencyGroup();
  }
  // The artwork's own opacities start from 1 inside: the alpha is the group's.
  context.setAlpha(1.0);
  drawing.drawPage(context);
  if (grouped) {
    context.endTransparencyGroup(unitOpacity);  // times the global alpha saved at the begin
  }
}

}  // namespace

bool Image::draw(DrawingContext& context, const Rect& box, double opacity) const
{
  if (const VectorDrawing* drawing = vectorDrawing()) {
    drawPageInBox(context, *drawing, box, opacity);
    return true;
  }
  if (const PdfDocument* document = vectorDocument()) {
    context.drawPdfPage(*document, vectorPageIndex(), box, opacity);
    return true;
  }
  if (const std::shared_ptr<const Bitmap> pixels = sharedBitmap()) {
    context.drawBitmap(pixels, box, opacity, sharedBitmapJpeg());
    return true;
  }
  return false;
}

std::optional<Bitmap> Image::renderedBitmap(double scale) const
{
  const double width = size_.width * scale;
  const double height = size_.height * scale;
  const int pixelWidth = std::max(1, roundedSaturatingCast<int>(width));
  const int pixelHeight = std::max(1, roundedSaturatingCast<int>(height));
  if (!(width > 0.0) || !(height > 0.0)) {
    log("Error, image of %gx%g points cannot be rendered at scale %g", size_.width, size_.height, scale);
    return std::nullopt;
  }
  auto surface = Surface::bitmap(pixelWidth, pixelHeight);
  if (!surface) {
    return std::nullopt;
  }
  {
    DrawingContext context(*surface);
    // draw() places images y-up in their box; a y-up box over the bitmap makes them upright.
    context.setTransform(AffineTransform(1, 0, 0, -1, 0, pixelHeight));
    if (!draw(context, Rect(0, 0, pixelWidth, pixelHeight), 1.0)) {
      log("Error, image without a representation to render");
      return std::nullopt;
    }
  }
  return *surface->bitmap();
}

}  // namespace pf

/*
 * Wraps Cairo surfaces of four kinds: bitmaps drawn into pixel memory, recordings, and PDF or EPS
 * pages whose stream is gathered in memory. Vector surfaces send Cairo's output through
 * Output::write into a heap buffer. finish() then closes the Cairo surface, resets EPS bounding
 * boxes to the page and may write the bytes to a file; only after that do data() and takeData()
 * hand the bytes out. release() drops the Cairo surface before the pixels or buffer it writes
 * into, and destruction and move assignment both go through it.
 */
#include "Platform/Surface.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>

#include "Platform/FileAccess.h"
#include "Platform/Log.h"
#include "Platform/Numbers.h"

namespace pf {

namespace {

constexpr double kMaxPagePoints = 1.0e6;  // beyond any real page; keeps Cairo's numbers sane

}  // namespace

// Where a vector surface's bytes go: memory, copied to the target file (writeFileAtomically)
// when the surface is finished.
struct Surface::Output {
  std::vector<std::uint8_t> bytes;
  std::string path;  // target file; empty for memory
  // Set by the first finish(). Until then data() and takeData() give nothing, and a second
  // finish() is refused.
  bool finished = false;

  // Cairo's stream callback. The closure is the heap-allocated Output, so the pointer Cairo holds
  // stays valid when the owning Surface is moved.
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length)
  {
    auto* output = static_cast<Output*>(closure);
    // Every chunk is appended and success is always returned, so a failed status comes only from
    // Cairo itself.
    output->bytes.insert(output->bytes.end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
  }
};

namespace {

// Cairo gives an EPS the bounding box of what was drawn; ours is the page, as for PDF, so that
// an export keeps the artboard's size and position whatever it holds. PostScript has no byte
// offsets, so the comment lines can be rewritten in place.
void setEpsBoundingBox(std::vector<std::uint8_t>& bytes, Size pageSize)
{
  // The integer box rounds up, so a 595.3 x 841.9 page gives "0 0 596 842". The HiRes line keeps
  // the unrounded sizes.
  const std::string box = format("0 0 %ld %ld", static_cast<long>(std::ceil(pageSize.width)),
                                 static_cast<long>(std::ceil(pageSize.height)));
  const std::string hiResBox = format("0 0 %@ %@", formatShortest(pageSize.width), formatShortest(pageSize.height));
  std::string text(bytes.begin(), bytes.end());
  std::string result;
  result.reserve(text.size() + 64);
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t end = text.find('\n', position);
    // A last line with no newline ends at the end of the text. If it is a box line, its
    // replacement still gains a "\n".
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + position, end - position);
    // Every line with one of these prefixes is replaced, wherever it occurs. All other lines are
    // copied unchanged.
    if (line.starts_with("%%BoundingBox:")) {
      result += "%%BoundingBox: " + box + "\n";
    } else if (line.starts_with("%%HiResBoundingBox:")) {
      result += "%%HiResBoundingBox: " + hiResBox + "\n";
    } else if (line.starts_with("%%PageBoundingBox:")) {
      result += "%%PageBoundingBox: " + box + "\n";
    } else {
      result += line;
    }
    position = end;
  }
  bytes.assign(result.begin(), result.end());
}

}  // namespace

void Surface::SurfaceDeleter::operator()(cairo_surface_t* surface) const
{
  cairo_surface_destroy(surface);
}

Surface::Surface(Kind kind, Size size) : kind_(kind), size_(size) {}

Surface::Surface(Surface&&) noexcept = default;

// This surface is released, and so finished, before the other's members are taken. Moving
// other.surface_ leaves the other with nothing to finish in its own release().
Surface& Surface::operator=(Surface&& other) noexcept
{
  if (this != &other) {
    release();
    kind_ = other.kind_;
    size_ = other.size_;
    pictureHeight_ = other.pictureHeight_;
    pixels_ = std::move(other.pixels_);
    output_ = std::move(other.output_);
    surface_ = std::move(other.surface_);
  }
  return *this;
}

Surface::~Surface()
{
  release();
}

void Surface::release()
{
  // Finished first: a context that outlives its surface (a caller's mistake) then gets errors
  // instead of writing into freed memory. Then the Cairo surface goes before the memory it
  // writes into.
  // A recording is not finished: vector pages replay it when they end, after it is released.
  if (surface_) {
    if (kind_ != Kind::Recording) {
      cairo_surface_finish(surface_.get());
    }
    surface_.reset();
  }
}

std::optional<Surface> Surface::bitmap(int pixelWidth, int pixelHeight)
{
  auto pixels = Bitmap::create(pixelWidth, pixelHeight);
  if (!pixels) {
    return std::nullopt;
  }
  return onBitmap(std::move(*pixels));
}

Surface Surface::onBitmap(Bitmap bitmap)
{
  // The Bitmap lives on the heap, so the data pointer given to Cairo survives moves of the
  // Surface.
  Surface surface(Kind::Bitmap, Size(bitmap.width(), bitmap.height()));
  surface.pixels_ = std::make_unique<Bitmap>(std::move(bitmap));
  Bitmap& pixels = *surface.pixels_;
  // Bitmap's layout is Cairo's ARGB32 (premultiplied native words, stride = width x 4).
  surface.surface_.reset(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                             CAIRO_FORMAT_ARGB32, pixels.width(), pixels.height(),
                                                             static_cast<int>(pixels.stride())));
  if (const cairo_status_t status = cairo_surface_status(surface.surface_.get()); status != CAIRO_STATUS_SUCCESS) {
    // Only a moved-from (empty) bitmap gets here; the surface stays in its error state and every
    // drawing on it is refused by the context.
    log("Error, bitmap surface %d x %d failed: %@", pixels.width(), pixels.height(),
        cairo_status_to_string(status));
  }
  return surface;
}

Surface Surface::onBitmapRows(Bitmap& bitmap, int firstRow, int rowCount)
{
  // Bounds are clamped to the bitmap. Height 100, firstRow 90, rowCount 20 gives first 90, end 100
  // and 10 rows. firstRow -5, rowCount 10 gives rows 0 to 5. The sum uses long so that a large
  // rowCount cannot overflow int.
  const int first = std::clamp(firstRow, 0, bitmap.height());
  const int end = static_cast<int>(std::clamp(static_cast<long>(firstRow) + std::max(rowCount, 0), 0L,
                                              static_cast<long>(bitmap.height())));
  const int rows = std::max(end - first, 0);
  Surface surface(Kind::Bitmap, Size(bitmap.width(), rows));
  // size_ holds only the band. This records the whole bitmap's height.
  surface.pictureHeight_ = bitmap.height();
  // pixels_ stays empty: Cairo writes straight into the caller's bitmap, which must outlive this
  // surface.
  unsigned char* start = reinterpret_cast<unsigned char*>(bitmap.data()) + static_cast<std::size_t>(first) * bitmap.stride();
  surface.surface_.reset(cairo_image_surface_create_for_data(start, CAIRO_FORMAT_ARGB32, bitmap.width(), rows,
                                                             static_cast<int>(bitmap.stride())));
  if (const cairo_status_t status = cairo_surface_status(surface.surface_.get()); status != CAIRO_STATUS_SUCCESS) {
    log("Error, bitmap band surface %d x %d failed: %@", bitmap.width(), rows, cairo_status_to_string(status));
    return surface;
  }
  // The band's first row is the bitmap's row `first`: user space stays the whole bitmap's.
  cairo_surface_set_device_offset(surface.surface_.get(), 0.0, -static_cast<double>(first));
  return surface;
}

std::optional<Surface> Surface::vector(Kind kind, Size pageSize, const std::string* path)
{
  const char* kindName = kind == Kind::Pdf ? "PDF" : "EPS";
  // Non-finite, zero, negative or oversized pages are refused before Cairo sees them.
  if (!pageSize.isFinite() || pageSize.width <= 0.0 || pageSize.height <= 0.0 || pageSize.width > kMaxPagePoints ||
      pageSize.height > kMaxPagePoints) {
    log("Error, %@ surface page size %gx%g refused", kindName, pageSize.width, pageSize.height);
    return std::nullopt;
  }
  Surface surface(kind, pageSize);
  surface.output_ = std::make_unique<Output>();
  Output& output = *surface.output_;
  if (path) {
    output.path = *path;
  }
  if (kind == Kind::Pdf) {
    surface.surface_.reset(cairo_pdf_surface_create_for_stream(Output::write, &output, pageSize.width, pageSize.height));
  } else {
    surface.surface_.reset(cairo_ps_surface_create_for_stream(Output::write, &output, pageSize.width, pageSize.height));
    // Turns the PostScript output into Encapsulated PostScript.
    cairo_ps_surface_set_eps(surface.surface_.get(), 1);
  }
  if (const cairo_status_t status = cairo_surface_status(surface.surface_.get()); status != CAIRO_STATUS_SUCCESS) {
    log("Error, %@ surface failed: %@", kindName, cairo_status_to_string(status));
    return std::nullopt;
  }
  // Pixels needed to rasterise the whole page at the default fallback resolution, converting
  // points at 72 per inch. Above the limit, the resolution is scaled by the square root of limit
  // over need. A page needing 4 times the limit gets half the resolution, so the pixel count lands
  // on the limit.
  const double pixels = pageSize.width * pageSize.height * std::pow(kFallbackPixelsPerInch / 72.0, 2.0);
  const double resolution =
      pixels > limits::kPageFallbackPixels ? kFallbackPixelsPerInch * std::sqrt(limits::kPageFallbackPixels / pixels) : kFallbackPixelsPerInch;
  cairo_surface_set_fallback_resolution(surface.surface_.get(), resolution, resolution);
  return surface;
}

std::optional<Surface> Surface::recording(Size size)
{
  if (!size.isFinite() || size.width <= 0.0 || size.height <= 0.0 || size.width > kMaxPagePoints ||
      size.height > kMaxPagePoints) {
    log("Error, recording surface size %gx%g refused", size.width, size.height);
    return std::nullopt;
  }
  Surface surface(Kind::Recording, size);
  // The recording is bounded to the given size from the origin.
  const cairo_rectangle_t extents{0.0, 0.0, size.width, size.height};
  surface.surface_.reset(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
  if (const cairo_status_t status = cairo_surface_status(surface.surface_.get()); status != CAIRO_STATUS_SUCCESS) {
    log("Error, recording surface failed: %@", cairo_status_to_string(status));
    return std::nullopt;
  }
  return surface;
}

std::optional<Surface> Surface::pdf(Size pageSize)
{
  return vector(Kind::Pdf, pageSize, nullptr);
}

std::optional<Surface> Surface::pdfFile(const std::string& path, Size pageSize)
{
  return vector(Kind::Pdf, pageSize, &path);
}

std::optional<Surface> Surface::eps(Size pageSize)
{
  return vector(Kind::Eps, pageSize, nullptr);
}

std::optional<Surface> Surface::epsFile(const std::string& path, Size pageSize)
{
  return vector(Kind::Eps, pageSize, &path);
}

// Returns 0 for bitmap and recording surfaces, and for a surface already released.
double Surface::fallbackPixelsPerInch() const
{
  double x = 0.0;
  double y = 0.0;
  if (surface_ && (kind_ == Kind::Pdf || kind_ == Kind::Eps)) {
    cairo_surface_get_fallback_resolution(surface_.get(), &x, &y);
  }
  return std::min(x, y);
}

const Bitmap* Surface::bitmap() const
{
  if (!pixels_) {
    return nullptr;
  }
  // Flushes pending Cairo drawing into the pixels before the caller reads them.
  cairo_surface_flush(surface_.get());
  return pixels_.get();
}

void Surface::flush()
{
  if (surface_) {
    cairo_surface_flush(surface_.get());
  }
}

// The Cairo surface is finished and destroyed first, so nothing writes into the pixels once they
// are moved out.
std::optional<Bitmap> Surface::takeBitmap() &&
{
  if (!pixels_) {
    return std::nullopt;
  }
  release();
  Bitmap pixels = std::move(*pixels_);
  pixels_.reset();
  return pixels;
}

bool Surface::finish()
{
  if (!output_) {
    // Bitmap and recording surfaces have nothing to finish.
    return true;
  }
  const char* kindName = kind_ == Kind::Pdf ? "PDF" : "EPS";
  Output& output = *output_;
  if (output.finished) {
    log("Error, %@ surface finished twice", kindName);
    return false;
  }
  output.finished = true;
  // Finishing pushes the remaining output through Output::write, so the bytes are complete before
  // the status is read.
  cairo_surface_finish(surface_.get());
  const cairo_status_t status = cairo_surface_status(surface_.get());
  bool ok = status == CAIRO_STATUS_SUCCESS;
  if (!ok) {
    log("Error, %@ output failed: %@", kindName, cairo_status_to_string(status));
  }
  if (ok && kind_ == Kind::Eps) {
    setEpsBoundingBox(output.bytes, size_);
  }
  if (ok && !output.path.empty()) {
    ok = writeFileAtomically(output.path, output.bytes);  // logged when it fails
  }
  if (!ok) {
    // On any failure the bytes are dropped, so data() returns an empty result.
    output.bytes.clear();
  }
  return ok;
}

const std::vector<std::uint8_t>& Surface::data() const
{
  // A static empty vector lets a reference be returned for unfinished or non-vector surfaces.
  static const std::vector<std::uint8_t> empty;
  return output_ && output_->finished ? output_->bytes : empty;
}

std::vector<std::uint8_t> Surface::takeData()
{
  // Before finish() nothing is handed out, even bytes already streamed.
  if (!output_ || !output_->finished) {
    return {};
  }
  return std::move(output_->bytes);
}

}  // namespace pf

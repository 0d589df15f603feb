// Image data as imports bring it: PNG, JPEG (turned by its EXIF block), TIFF, GIF, BMP and PSD
// through their decoders, PDF through poppler. A decoded bitmap encodes to PNG that decodes to
// the same size, a picture read reduced is never stood for by its file's bytes, and a refusal
// tells the user why; a PDF page draws once Ghostscript has read it through (a separate process,
// stopped at its limit), and a page it refuses is not drawn.
// EPS is left out: it runs a separate process with a time limit of its own. A picture read whole
// is read a second time within a small allowance of pixels, so that small inputs reach the
// readers' reduced roads.
#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzCheck.h"
#include "Platform/Ghostscript.h"
#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Platform/Log.h"
#include "Platform/PdfDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  pf::setLogEcho(false);
  const std::span<const std::uint8_t> bytes(data, size);
  switch (pf::sniffImageFormat(bytes)) {
  case pf::ImageFormat::Pdf:
    if (const auto image = pf::Image::fromPdf(bytes)) {
      // Small pages only: a hostile page size is refused by the bitmap cap anyway. Without gs
      // nothing bounds what a page costs to draw (forms within forms run for minutes).
      if (image->size().width * image->size().height < 1e6 && pf::Ghostscript::isAvailable()) {
        (void)image->renderedBitmap(0.25);
      }
    }
    return 0;
  case pf::ImageFormat::Eps:
    return 0;
  default:
    break;
  }
  pf::ImageRefusalCapture refusal;
  const auto decoded = pf::decodeBitmap(bytes);
  // A refusal says why; a picture read whole says nothing, and one read reduced says so.
  FUZZ_CHECK(decoded.has_value() || !refusal.reason().empty());
  FUZZ_CHECK(!decoded || refusal.reason().empty() || refusal.reason().starts_with("the picture was read at "));
  // A picture read reduced is never stood for by its file's bytes (the SVG export embeds those of
  // a PNG or JPEG read whole).
  if (decoded && !refusal.reason().empty()) {
    FUZZ_CHECK(!pf::mediaTypeShowingAsRead(bytes, decoded->bitmap));
  }
  // The round trip through PNG is checked on pictures of up to 4 million pixels: encoding the
  // hundreds of millions a small file may claim (read reduced to tens of millions) costs the
  // fuzzer seconds a unit, and shows nothing a smaller picture does not.
  constexpr std::int64_t kRoundTripPixels = 4'000'000;
  if (decoded && static_cast<std::int64_t>(decoded->bitmap.width()) * decoded->bitmap.height() <= kRoundTripPixels) {
    const auto png = pf::encodePng(decoded->bitmap);
    FUZZ_CHECK(png.has_value());
    const auto again = pf::decodePng(*png);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->bitmap.width() == decoded->bitmap.width() && again->bitmap.height() == decoded->bitmap.height());
  }
  // A picture read whole, read again within a small allowance, as one of many pictures of an SVG:
  // it is read reduced (its reader's reduced road, reached by small inputs), or refused with the
  // reason. A TIFF read reduced fits the allowance. A picture read reduced already is not read
  // again: a bomb's second read would cost as much as its first.
  constexpr std::int64_t kSmallAllowance = 1024;
  if (!decoded || !refusal.reason().empty() ||
      static_cast<std::int64_t>(decoded->bitmap.width()) * decoded->bitmap.height() <= kSmallAllowance) {
    return 0;
  }
  const pf::SharedPixelBudget shared(kSmallAllowance);
  pf::ImageRefusalCapture sharedRefusal;
  const auto reduced = pf::decodeBitmap(bytes);
  FUZZ_CHECK(reduced.has_value() || !sharedRefusal.reason().empty());
  FUZZ_CHECK(!reduced || sharedRefusal.reason().empty() || sharedRefusal.reason().starts_with("the picture was read at "));
  if (reduced && pf::sniffImageFormat(bytes) == pf::ImageFormat::Tiff) {
    FUZZ_CHECK(static_cast<std::int64_t>(reduced->bitmap.width()) * reduced->bitmap.height() <= kSmallAllowance);
  }
  return 0;
}

// How MVParameterFile reads bytes into the forms it holds, on any thread: the picture (through
// the image decoders, else the SVG library's layer tree), counted against the pixels all pictures
// may hold, and found again by content while anyone holds it; the outline (the path reader's first
// record, else one read from the picture), placed on its page; and the limit that stopped either
// reader, in the user's words.
#include "MorvNode/Model/MVParameterFile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <string_view>
#include <variant>

#include "MorvNode/Model/MVDecodedGraphicStores.h"
#include "MorvNode/Model/MVReadRefusalReason.h"
#include "Platform/Cancellation.h"
#include "Platform/ImageCodec.h"
#include "Platform/Unicode.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/SVG/ODSVG.h"
#include "Shared/SVG/ODSVGDrawing.h"
#include "Shared/VectorParser/VectorGraphicsParser.h"

namespace {

// Bytes given to the image decoders and the SVG library (not found by content), any thread.
std::atomic<std::size_t> decoderRuns{0};

// The bytes as an SVG document of the SVG library; nullptr for bytes that are no UTF-8 text or
// no document it reads.
std::shared_ptr<ODSVG> svgDocumentFromData(std::span<const std::uint8_t> data)
{
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  if (text.empty() || !pf::isValidUTF8(text)) {
    return nullptr;
  }
  return ODSVG::initWithSVGString(text);
}

// The reader's record as the parameter holds it: where the file names a page of some area, the
// path moves so that the page's centre is the origin (the outline keeps its place on the page,
// as the image shows it); otherwise it stays centred by its own box.
MVParameterFile::ParsedPath placedOnPage(VectorParserPathStruct record)
{
  MVParameterFile::ParsedPath parsed;
  parsed.evenOdd = record.evenOdd;
  if (record.page && record.page->width() > 0.0 && record.page->height() > 0.0) {
    const pf::Point centre = record.page->center();
    // Moved in place (a large outline is not copied), once it is known to stay finite.
    const pf::Rect moved =
        record.path.bounds().value_or(pf::Rect()).offsetBy(-centre.x, -centre.y);
    if (moved.isFinite()) {
      record.path.transform(pf::AffineTransform::translation(-centre.x, -centre.y));
      parsed.page = record.page->size;
    }
  }
  parsed.path = std::make_shared<const pf::Path>(std::move(record.path));
  return parsed;
}

}  // namespace

using fileparameter::ContentKey;
using fileparameter::decodedImages;
using fileparameter::heldPictures;
using fileparameter::HeldPictures;
using fileparameter::keyOf;

bool MVParameterFile::canParseGraphicData(std::span<const std::uint8_t> data)
{
  try {
    if (imageFromData(data)) {
      return true;
    }
    if (svgDocumentFromData(data)) {
      return true;
    }
    const std::optional<ParsedPath> parsed = parserPathFromData(data);
    return parsed && parsed->path;
  } catch (const std::exception& exception) {
    FeedbackManager::log("Exception in MVParameterFile canParseGraphicData, exception: %@", exception.what());
    return false;
  }
}

std::shared_ptr<const pf::Image> MVParameterFile::imageFromData(std::span<const std::uint8_t> data)
{
  return decodeImage(data).image;
}

MVParameterFile::DecodedGraphic MVParameterFile::decodeImage(std::span<const std::uint8_t> data)
{
  DecodedGraphic decoded;
  if (data.empty()) {
    return decoded;
  }
  try {
    const ContentKey key = keyOf(data);
    if (std::shared_ptr<const pf::Image> known = decodedImages().find(key, &decoded.imageLimitReason)) {
      // An image of bytes that the image decoders read is none of the SVG library's.
      decoded.svgDocument = known->vectorDrawing() != nullptr;
      decoded.image = std::move(known);
      return decoded;
    }
    ++decoderRuns;
    MVReadRefusalReason why;
    // The pictures read here take what they decode to from what the pictures held leave, and
    // what they decode to beyond what the file accounts for from what is left of the allowance
    // of pictures far larger than their files.
    HeldPictures& held = heldPictures();
    const std::int64_t accounted = fileparameter::honestPixels(data.size());
    const pf::SharedPixelBudget pixels(held.left(), pf::SharedPixelBudget::Sharing::Held);
    const pf::SharedPixelBudget outsized(accounted + held.outsizedLeft(),
                                         pf::SharedPixelBudget::Sharing::HeldOutsized);
    std::optional<pf::Image> image;
    // Only bytes of an image format go to the image decoders: SVG text and whatever else the
    // other readers take are no image data in an unknown format.
    if (pf::sniffImageFormat(data) != pf::ImageFormat::Unknown) {
      image = pf::Image::fromData(data);
    }
    const std::shared_ptr<ODSVG> svg = image ? nullptr : svgDocumentFromData(data);
    if (svg != nullptr) {
      decoded.svgDocument = true;
      // The picture is the document's layer tree, drawn directly; the parsed nodes go with
      // the document object at the end of this scope.
      if (std::shared_ptr<const ODSVGDrawing> drawing = ODSVGDrawing::fromDocument(*svg)) {
        image = pf::Image::fromVectorDrawing(std::move(drawing));
      }
    }
    decoded.imageLimitReason = why.finish();
    if (image) {
      decoded.image =
          held.hold(std::move(*image), pixels.spent(), std::max<std::int64_t>(pixels.spent() - accounted, 0));
      decodedImages().store(key, decoded.image, decoded.imageLimitReason);
    }
  } catch (const std::exception& exception) {
    FeedbackManager::log("Exception in MVParameterFile imageFromData, exception: %@", exception.what());
    decoded.image = nullptr;
  }
  return decoded;
}

std::size_t MVParameterFile::decodedImageCount()
{
  return decodedImages().liveCount();
}

std::size_t MVParameterFile::imageDecoderRuns()
{
  return decoderRuns;
}

std::int64_t MVParameterFile::heldPicturePixels()
{
  return heldPictures().held();
}

std::int64_t MVParameterFile::heldOutsizedPicturePixels()
{
  return heldPictures().outsizedHeld();
}

void MVParameterFile::setHeldPicturePixelTotal(std::int64_t pixels)
{
  heldPictures().setTotal(pixels);
}

void MVParameterFile::setOutsizedPicturePixelAllowance(std::int64_t pixels)
{
  heldPictures().setOutsizedTotal(pixels);
}

std::optional<MVParameterFile::ParsedPath> MVParameterFile::parserPathFromData(std::span<const std::uint8_t> data)
{
  if (data.empty()) {
    return std::nullopt;
  }
  try {
    std::optional<VectorParserPaths> paths = VectorGraphicsParser::parserPathsFromData(data);
    if (!paths || paths->empty()) {
      return std::nullopt;
    }
    return placedOnPage(std::move(paths->front()));
  } catch (const std::exception& exception) {
    FeedbackManager::log("Exception in VectorGraphicsParser cgPathFromData, exception: %@", exception.what());
    return std::nullopt;
  }
}

std::shared_ptr<const pf::Bitmap> MVParameterFile::getImageBitmapRep(const pf::Image* image, const std::string& owner)
{
  if (image == nullptr) {
    FeedbackManager::log("%@ getImageBitmapRep failed, image nil", owner);
    return nullptr;
  }
  std::shared_ptr<const pf::Bitmap> last;
  for (const pf::Image::Representation& representation : image->representations()) {
    if (const auto* bitmap = std::get_if<pf::Image::BitmapRepresentation>(&representation)) {
      if (bitmap->bitmap) {
        last = bitmap->bitmap;
      }
    }
  }
  // Every bitmap here is 32-bit RGBA already.
  if (last) {
    return last;
  }
  const auto width = static_cast<long>(image->size().width);
  const auto height = static_cast<long>(image->size().height);
  if (!(width >= 1 && height >= 1)) {
    FeedbackManager::log("Error: %@ getImageBitmapRep with 0x0 size image", owner);
    return nullptr;
  }
  pf::Image truncated = *image;
  truncated.setSize(pf::Size(static_cast<double>(width), static_cast<double>(height)));
  std::optional<pf::Bitmap> rendered = truncated.renderedBitmap(1.0);
  if (!rendered) {
    FeedbackManager::log("%@ getImageBitmapRep failed to create bitmapImageRep with size %ldx%ld", owner, width, height);
    return nullptr;
  }
  return std::make_shared<const pf::Bitmap>(std::move(*rendered));
}

MVParameterFile::DecodedGraphic MVParameterFile::decodeGraphicData(std::span<const std::uint8_t> data)
{
  // The detection of canParseGraphicData, keeping what it decoded: an EPS image costs a
  // Ghostscript run and a large SVG document a long parse, which the caches then need not
  // repeat.
  DecodedGraphic decoded = decodeImage(data);
  if (!decoded.image) {
    decoded.path = readPath(data, nullptr, false, decoded.pathLimitReason);
  }
  return decoded;
}

std::optional<MVParameterFile::ParsedPath> MVParameterFile::readPath(std::span<const std::uint8_t> bytes,
                                                                     std::shared_ptr<const pf::Image> image,
                                                                     bool decodeIfNeeded, std::string& reason)
{
  // The outline of a bitmap whose picture is decoded already comes from that picture: reading it
  // from the bytes would decode them again and hold a second picture of the same size meanwhile.
  const pf::ImageFormat format = pf::sniffImageFormat(bytes);
  const bool bitmapFormat = format != pf::ImageFormat::Unknown && format != pf::ImageFormat::Pdf &&
                            format != pf::ImageFormat::Eps;
  if (!(image && image->bitmap() != nullptr && bitmapFormat)) {
    std::optional<ParsedPath> parsed;
    {
      MVReadRefusalReason why;
      parsed = parserPathFromData(bytes);
      reason = why.finish();
    }
    if (parsed) {
      return parsed;
    }
  }
  if (!image && decodeIfNeeded && !pf::cancellationRequested()) {
    image = decodeImage(bytes).image;
  }
  if (!image || pf::cancellationRequested()) {
    return std::nullopt;
  }
  try {
    std::optional<VectorParserPaths> paths = VectorGraphicsParser::parserPathsFromImage(*image);
    if (paths && !paths->empty()) {
      return placedOnPage(std::move(paths->front()));
    }
  } catch (const std::exception& exception) {
    FeedbackManager::log("Exception in VectorGraphicsParser cgPathFromImage, exception: %@", exception.what());
  }
  return std::nullopt;
}

std::optional<std::pair<long, long>> MVParameterFile::renderedPixelSize(const pf::Image& image)
{
  if (const pf::Bitmap* bitmap = image.bitmap()) {
    return std::pair<long, long>(bitmap->width(), bitmap->height());
  }
  // getImageBitmapRep renders at the point size truncated to whole pixels.
  const double width = std::trunc(image.size().width);
  const double height = std::trunc(image.size().height);
  if (!(width >= 1.0 && height >= 1.0) || !pf::Bitmap::isAllowedSize(static_cast<std::int64_t>(std::min(width, 1.0e9)),
                                                                      static_cast<std::int64_t>(std::min(height, 1.0e9)))) {
    return std::nullopt;
  }
  return std::pair<long, long>(static_cast<long>(width), static_cast<long>(height));
}

bool MVParameterFile::readsAsSvgDocument(std::span<const std::uint8_t> data)
{
  return svgDocumentFromData(data) != nullptr;
}

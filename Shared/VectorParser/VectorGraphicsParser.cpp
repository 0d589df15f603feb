#include "Shared/VectorParser/VectorGraphicsParser.h"

#include <cmath>
#include <exception>
#include <string>
#include <variant>

#include "Platform/DrawingContext.h"
#include "Platform/ImageCodec.h"
#include "Platform/Limits.h"
#include "Platform/PdfDocument.h"
#include "Platform/Surface.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/VectorParser/VectorParserEPSOperators.h"
#include "Shared/VectorParser/VectorParserEPSReader.h"
#include "Shared/VectorParser/VectorParserSVGReader.h"
#include "Shared/VectorParser/VectorParserText.h"

namespace {

using Text = VectorParserText;

// The bytes as text, one character per byte (Latin-1): every byte decodes, and everything the
// readers look for is ASCII.
std::string_view asText(std::span<const std::uint8_t> data)
{
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

bool tooLarge(std::size_t size, std::string* reason)
{
  if (size <= pf::limits::kOutlineTextBytes) {
    return false;
  }
  FeedbackManager::log("ERROR creating path from data, %ld bytes is more than the %ld the path reader reads",
                       static_cast<long>(size), static_cast<long>(pf::limits::kOutlineTextBytes));
  if (reason != nullptr) {
    *reason = "the file is larger than the " + std::to_string(pf::limits::kOutlineTextBytes >> 20) +
              " MB the outline reader reads";
  }
  return true;
}

// Makes the record's page the page drawn onto Cairo's EPS page, `size` in points. Cairo's EPS
// header bounds what was drawn, in whole points, and its page is as high as the drawn one rounded
// up to a whole point: the drawing is flipped by that height ("1 0 0 -1 0 116 cm" for a page of
// 115.2), so the page drawn lies that much less its own height up the EPS page.
void placeOnDrawnPage(VectorParserPathStruct& record, std::string_view eps, pf::Size size)
{
  const std::optional<pf::Rect> inked = VectorParserEPSOperators::boundingBoxOf(eps);
  if (!inked || !record.page) {
    return;
  }
  double flippedHeight = size.height;
  const std::string_view flip = "\n1 0 0 -1 0 ";
  if (const std::size_t found = eps.find(flip); found != std::string_view::npos) {
    const std::string_view rest = eps.substr(found + flip.size(), 40);
    if (const double height = Text::leadingDouble(rest);
        std::isfinite(height) && height >= size.height && height < size.height + 1.0) {
      flippedHeight = height;
    }
  }
  const pf::Rect placed = *record.page;
  record.page = pf::Rect(placed.minX() - inked->minX(), placed.minY() - inked->minY() + flippedHeight - size.height,
                         size.width, size.height);
}

// Says, in the log line the box's warning is taken from and to the caller, that an EPS the line
// reader cannot follow has no outline, since it could not be read another way either.
void unreadableEps(std::string_view word, std::string* reason)
{
  std::string text = "this EPS file draws through PostScript the outline reader does not follow (\"" +
                     std::string(word.substr(0, 40)) +
                     "\"), and Ghostscript could not convert it to a page it reads; it has no outline";
  FeedbackManager::log("Warning, EPS path reader: %@", text);
  if (reason != nullptr) {
    *reason = std::move(text);
  }
}

void clear(std::string* reason)
{
  if (reason != nullptr) {
    reason->clear();
  }
}

}  // namespace

std::optional<VectorParserPaths> VectorGraphicsParser::parserPathsFromData(std::span<const std::uint8_t> data,
                                                                          std::string* reason)
{
  clear(reason);
  if (data.empty()) {
    FeedbackManager::log("ERROR creating path from data, no data");
    return std::nullopt;
  }
  if (tooLarge(data.size(), reason)) {
    return std::nullopt;
  }
  const std::string_view text = asText(data);
  if (Text::containsCaseInsensitive(text, "<svg") && Text::containsCaseInsensitive(text, "</svg>")) {
    return parserPathsFromSVGString(text, reason);
  }
  // An EPS whose every operator the line reader follows is read line by line; any other (its own
  // procedures, text, pictures, transforms) is read through the page Ghostscript makes of it, as
  // a PDF's page is read.
  if (Text::containsCaseInsensitive(text, "EPS") && Text::containsCaseInsensitive(text, "%%EndPageSetup") &&
      VectorParserEPSReader::unfollowedOperator(text).empty()) {
    return parserPathsFromEPSString(text, reason);
  }
  // Anything else is read as an image only when it is in an image format; other data (SVG text
  // without its closing tag, plain text) yields nothing, without a message.
  const pf::ImageFormat format = pf::sniffImageFormat(data);
  if (format == pf::ImageFormat::Unknown) {
    return std::nullopt;
  }
  const std::optional<pf::Image> image = pf::Image::fromData(data);
  if (!image) {
    if (format == pf::ImageFormat::Eps) {
      if (const std::string word = VectorParserEPSReader::unfollowedOperator(text); !word.empty()) {
        unreadableEps(word, reason);
      }
    }
    return std::nullopt;
  }
  return parserPathsFromImage(*image, reason);
}

std::optional<VectorParserPaths> VectorGraphicsParser::parserPathsFromImage(const pf::Image& image,
                                                                           std::string* reason)
{
  clear(reason);
  std::shared_ptr<const std::vector<std::uint8_t>> eps;
  for (const pf::Image::Representation& representation : image.representations()) {
    if (const auto* epsRepresentation = std::get_if<pf::Image::EpsRepresentation>(&representation)) {
      if (epsRepresentation->eps) {
        eps = epsRepresentation->eps;
      }
    }
  }
  // The file's own EPS is read line by line when the reader follows all of it; otherwise its page
  // as Ghostscript converted it is read, as a PDF's page is.
  if (eps) {
    if (eps->empty() || tooLarge(eps->size(), reason)) {
      return std::nullopt;
    }
    const std::string word = VectorParserEPSReader::unfollowedOperator(asText(*eps));
    if (word.empty()) {
      return outlineOfEps(asText(*eps), reason);
    }
    if (image.vectorDocument() == nullptr) {
      unreadableEps(word, reason);
      return std::nullopt;
    }
  }
  if (!image.isVector()) {
    return std::nullopt;
  }
  return outlineOfVectorPage(image, reason);
}

std::optional<VectorParserPaths> VectorGraphicsParser::outlineOfVectorPage(const pf::Image& image, std::string* reason)
{
  // A PDF page or a vector drawing is drawn onto an EPS page, which the EPS reader reads.
  std::optional<std::vector<std::uint8_t>> converted = epsDataFromVectorImage(image);
  // A PDF draws its transparency itself, and a PostScript page turns a translucent shape that
  // overlaps another into a picture, outline lost (our own drawings leave their opacity out);
  // its text goes there as fonts, whose glyphs the EPS reader does not draw. Such a page is
  // read from an SVG page, which keeps both as paths.
  const pf::PdfDocument* document = image.vectorDrawing() == nullptr ? image.vectorDocument() : nullptr;
  const auto needsSvgPage = [](std::string_view eps) {
    return eps.find("% Fallback Image") != std::string_view::npos ||
           eps.find("%%BeginResource: font") != std::string_view::npos;
  };
  if (converted && document != nullptr && needsSvgPage(asText(*converted))) {
    if (const std::optional<std::string> svg = document->pageAsSvg(image.vectorPageIndex())) {
      VectorParserPaths paths = parserPathsFromSVGString(*svg, reason);
      if (paths.empty()) {
        FeedbackManager::log("ERROR could parse any vector paths from the PDF page's SVG");
        return std::nullopt;
      }
      return paths;
    }
  }
  if (!converted || converted->empty() || tooLarge(converted->size(), reason)) {
    return std::nullopt;
  }
  std::optional<VectorParserPaths> paths = outlineOfEps(asText(*converted), reason);
  if (paths && !paths->empty() && paths->front().page) {
    placeOnDrawnPage(paths->front(), asText(*converted), image.size());
  }
  return paths;
}

std::optional<VectorParserPaths> VectorGraphicsParser::outlineOfEps(std::string_view eps, std::string* reason)
{
  std::optional<VectorParserPaths> paths = parserPathsFromEPSString(eps, reason);
  if (paths && paths->empty()) {
    FeedbackManager::log("ERROR could parse any vector paths from the EPS data");
    return std::nullopt;
  }
  return paths;
}

VectorParserPaths VectorGraphicsParser::parserPathsFromSVGString(std::string_view text, std::string* reason)
{
  clear(reason);
  if (tooLarge(text.size(), reason)) {
    return {};
  }
  return VectorParserSVGReader::parserPathsFromSVGString(text, reason);
}

std::optional<VectorParserPaths> VectorGraphicsParser::parserPathsFromEPSString(std::string_view text,
                                                                               std::string* reason)
{
  clear(reason);
  if (tooLarge(text.size(), reason)) {
    return VectorParserPaths();
  }
  return VectorParserEPSReader::parserPathsFromEPSString(text, reason);
}

std::optional<VectorParserPaths> VectorGraphicsParser::parserPathsFromEPSData(std::span<const std::uint8_t> data)
{
  FeedbackManager::log("DEBUG: SWITCH TO USING the generic parserPathsFromData instead of parserPathsFromEPSData!");
  if (data.empty()) {
    FeedbackManager::log("ERROR creating path from EPS data, no data");
    return std::nullopt;
  }
  return parserPathsFromEPSString(asText(data));
}

std::optional<pf::Path> VectorGraphicsParser::cgPathFromData(std::span<const std::uint8_t> data)
{
  FeedbackManager::log("DEPRECATED Don't use the cgPathFromData in VectorGraphicsParser, use parserPathsFromData to "
                       "get access to EOFill flag instead");
  try {
    std::optional<VectorParserPaths> paths = parserPathsFromData(data);
    if (!paths || paths->empty()) {
      return std::nullopt;
    }
    return std::move(paths->front().path);
  } catch (const std::exception& exception) {
    FeedbackManager::log("Exception in VectorGraphicsParser cgPathFromData, exception: %@", exception.what());
    return std::nullopt;
  }
}

std::optional<pf::Path> VectorGraphicsParser::cgPathFromImage(const pf::Image& image)
{
  FeedbackManager::log("DEPRECATED Don't use the cgPathFromImage in VectorGraphicsParser, use parserPathsFromImage "
                       "to get access to EOFill flag instead");
  try {
    std::optional<VectorParserPaths> paths = parserPathsFromImage(image);
    if (!paths || paths->empty()) {
      return std::nullopt;
    }
    return std::move(paths->front().path);
  } catch (const std::exception& exception) {
    FeedbackManager::log("Exception in VectorGraphicsParser cgPathFromImage, exception: %@", exception.what());
    return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> VectorGraphicsParser::epsDataFromVectorImage(const pf::Image& image)
{
  const pf::Size pageSize = image.size();
  std::optional<pf::Surface> surface = pf::Surface::eps(pageSize);
  if (!surface) {
    return std::nullopt;
  }
  {
    pf::DrawingContext context(*surface);
    // Images are drawn y-up inside their box; flipping the context first keeps the artwork
    // upright on the EPS page.
    context.concat(pf::AffineTransform(1.0, 0.0, 0.0, -1.0, 0.0, pageSize.height));
    // The EPS is read back for its paths only: bitmaps would be written out for nothing, and
    // opacity would turn the shapes under it into fallback images without a path in them (one
    // per nested translucent group).
    context.setDrawsBitmaps(false);
    context.setAppliesOpacity(false);
    image.draw(context, pf::Rect(0.0, 0.0, pageSize.width, pageSize.height), 1.0);
  }
  if (!surface->finish()) {
    FeedbackManager::log("ERROR converting vector artwork to EPS, the EPS surface failed");
    return std::nullopt;
  }
  return surface->takeData();
}

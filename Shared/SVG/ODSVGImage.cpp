/*
 * Turns data URLs into bytes and loads them as bitmap images on an image node, and builds the
 * node's rectangular outline. dataFromDataURL removes white space, splits the header from the
 * payload at the first comma and decodes the payload as base64 or percent escapes.
 * loadFromBase64EncodedString passes those bytes to pf::Image::fromBitmapData and stores only an
 * image that decodes. path makes its rectangle once, from the node's width and height.
 */
#include "Shared/SVG/ODSVGImage.h"

#include <span>
#include <string>

#include "Platform/Base64.h"
#include "Platform/ImageCodec.h"
#include "Shared/SVG/ODSVGPath.h"

namespace {

int hexValue(char c)
{
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  // -1 marks a character that is not a hex digit.
  return -1;
}

std::vector<std::uint8_t> decodePercentEscapes(std::string_view text)
{
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' counts as an escape only when two hex digits follow it; "%41" gives byte 0x41, while
    // "%4" or "%zz" are kept byte for byte.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<std::uint8_t>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      // This skips the two digits; the loop increment then moves past the escape.
      i += 2;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(text[i]));
    }
  }
  return bytes;
}

}  // namespace

std::shared_ptr<ODSVGNode> ODSVGImage::copy() const
{
  std::shared_ptr<ODSVGImage> node = makeCopy(*this);
  node->image_ = image_;
  node->preserveAspectRatio_ = preserveAspectRatio_;
  return node;
}

std::optional<std::vector<std::uint8_t>> ODSVGImage::dataFromDataURL(std::string_view text)
{
  // The prefix check is case-sensitive.
  if (!text.starts_with("data:")) {
    return std::nullopt;
  }
  std::string compact;
  compact.reserve(text.size());
  for (const char c : text) {
    // White space is dropped everywhere, header included, before the comma is searched for.
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') {
      compact.push_back(c);
    }
  }
  const std::size_t comma = compact.find(',');
  if (comma == std::string::npos) {
    return std::nullopt;
  }
  // The header lies between the five characters of "data:" and the comma, e.g. "image/png;base64".
  const std::string_view header = std::string_view(compact).substr(5, comma - 5);
  const std::string_view payload = std::string_view(compact).substr(comma + 1);
  // Only the ";base64" suffix decides the decoding; the media type is not checked.
  if (header.ends_with(";base64")) {
    return pf::base64Decoded(payload);
  }
  return decodePercentEscapes(payload);
}

void ODSVGImage::loadFromBase64EncodedString(std::string_view text)
{
  const std::optional<std::vector<std::uint8_t>> data = dataFromDataURL(text);
  // A failed decode or empty bytes returns early, leaving whatever image the node already had.
  if (!data || data->empty()) {
    return;
  }
  // Bitmaps only: an embedded PDF or EPS would start outside work (EPS runs a converter).
  std::optional<pf::Image> image = pf::Image::fromBitmapData(std::span<const std::uint8_t>(*data));
  if (!image) {
    return;
  }
  setImage(std::move(*image));
}

const std::shared_ptr<ODSVGPath>& ODSVGImage::path()
{
  // The outline is built once; later changes to width or height do not rebuild it.
  if (!imagePath_) {
    imagePath_ = std::make_shared<ODSVGPath>();
    // A missing length counts as 0.
    const double w = width() ? width()->value() : 0.0;
    const double h = height() ? height()->value() : 0.0;
    pf::Path outline;
    outline.moveTo({0, 0}).lineTo({w, 0}).lineTo({w, h}).lineTo({0, h}).closeSubpath();
    imagePath_->overwritePath(std::move(outline));
  }
  return imagePath_;
}

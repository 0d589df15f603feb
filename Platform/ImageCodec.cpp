#include "Platform/ImageCodec.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Platform/CodecSupport.h"
#include "Platform/Log.h"

namespace pf {

namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix)
{
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Reads an unsigned 16- or 32-bit value of the EXIF block's byte order; false past the end.
bool readExifUnsigned(std::span<const std::uint8_t> tiff, std::size_t offset, std::size_t length, bool bigEndian,
                      std::uint32_t* value)
{
  if (offset > tiff.size() || length > tiff.size() - offset) {
    return false;
  }
  std::uint32_t result = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint32_t byte = tiff[offset + (bigEndian ? i : length - 1 - i)];
    result = (result << 8) | byte;
  }
  *value = result;
  return true;
}

}  // namespace

namespace codec {

std::optional<int> exifOrientation(std::span<const std::uint8_t> block)
{
  using namespace std::string_view_literals;
  constexpr std::string_view kExifPrefix = "Exif\0\0"sv;
  if (!startsWith(block, kExifPrefix)) {
    return std::nullopt;
  }
  // Offsets inside EXIF count from the TIFF header that follows the prefix.
  const std::span<const std::uint8_t> tiff = block.subspan(kExifPrefix.size());
  bool bigEndian = false;
  if (startsWith(tiff, "MM"sv)) {
    bigEndian = true;
  } else if (!startsWith(tiff, "II"sv)) {
    return std::nullopt;
  }
  std::uint32_t magic = 0;
  std::uint32_t directory = 0;
  if (!readExifUnsigned(tiff, 2, 2, bigEndian, &magic) || magic != 42 ||
      !readExifUnsigned(tiff, 4, 4, bigEndian, &directory)) {
    return std::nullopt;
  }
  std::uint32_t entryCount = 0;
  if (!readExifUnsigned(tiff, directory, 2, bigEndian, &entryCount)) {
    return std::nullopt;
  }
  constexpr std::uint32_t kOrientationTag = 274;
  constexpr std::uint32_t kTypeShort = 3;
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    // 12 bytes an entry: tag, type, count, then the value itself when it fits in 4 bytes.
    const std::size_t entry = static_cast<std::size_t>(directory) + 2 + static_cast<std::size_t>(i) * 12;
    std::uint32_t tag = 0;
    std::uint32_t type = 0;
    std::uint32_t count = 0;
    if (!readExifUnsigned(tiff, entry, 2, bigEndian, &tag) || !readExifUnsigned(tiff, entry + 2, 2, bigEndian, &type) ||
        !readExifUnsigned(tiff, entry + 4, 4, bigEndian, &count)) {
      return std::nullopt;
    }
    if (tag != kOrientationTag) {
      continue;
    }
    std::uint32_t value = 0;
    if (type != kTypeShort || count < 1 || !readExifUnsigned(tiff, entry + 8, 2, bigEndian, &value) ||
        !isKnownOrientation(static_cast<int>(value))) {
      return std::nullopt;
    }
    return static_cast<int>(value);
  }
  return std::nullopt;
}

std::optional<Bitmap> orientedUpright(Bitmap stored, int orientation)
{
  if (!isKnownOrientation(orientation) || orientation == kOrientationUpright) {
    return stored;
  }
  const int w = stored.width();
  const int h = stored.height();
  const bool swap = orientationSwapsAxes(orientation);
  auto upright = Bitmap::createForOverwrite(swap ? h : w, swap ? w : h);
  if (!upright) {
    log("Error, no memory to turn a %d x %d image upright", w, h);
    return std::nullopt;
  }
  const int outWidth = upright->width();
  const int outHeight = upright->height();
  for (int y = 0; y < outHeight; ++y) {
    const std::span<std::uint32_t> row = upright->row(y);
    for (int x = 0; x < outWidth; ++x) {
      // The stored column and row that is seen at (x, y).
      int column = x;
      int storedRow = y;
      switch (orientation) {
      case 2:  // mirrored left to right
        column = w - 1 - x;
        break;
      case 3:  // half turn
        column = w - 1 - x;
        storedRow = h - 1 - y;
        break;
      case 4:  // mirrored top to bottom
        storedRow = h - 1 - y;
        break;
      case 5:  // stored rows run down the left edge, columns from the top
        column = y;
        storedRow = x;
        break;
      case 6:  // stored rows run from the right edge: a quarter turn clockwise shows it
        column = y;
        storedRow = h - 1 - x;
        break;
      case 7:  // rows from the right, columns from the bottom
        column = w - 1 - y;
        storedRow = h - 1 - x;
        break;
      case 8:  // rows from the left, columns from the bottom: a quarter turn anticlockwise
        column = w - 1 - y;
        storedRow = x;
        break;
      default:
        break;
      }
      row[static_cast<std::size_t>(x)] = stored.row(storedRow)[static_cast<std::size_t>(column)];
    }
  }
  return upright;
}

}  // namespace codec

ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes)
{
  using namespace std::string_view_literals;
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n"sv)) {
    return ImageFormat::Png;
  }
  if (startsWith(bytes, "\xff\xd8\xff"sv)) {
    return ImageFormat::Jpeg;
  }
  if (startsWith(bytes, "II*\0"sv) || startsWith(bytes, "MM\0*"sv) || startsWith(bytes, "II+\0"sv) ||
      startsWith(bytes, "MM\0+"sv)) {
    return ImageFormat::Tiff;
  }
  if (startsWith(bytes, "GIF87a"sv) || startsWith(bytes, "GIF89a"sv)) {
    return ImageFormat::Gif;
  }
  if (startsWith(bytes, "%!PS"sv) || startsWith(bytes, "\xc5\xd0\xd3\xc6"sv)) {
    return ImageFormat::Eps;
  }
  // PDF readers accept the header a little way into the file.
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 1024));
  if (head.find("%PDF-") != std::string_view::npos) {
    return ImageFormat::Pdf;
  }
  return ImageFormat::Unknown;
}

std::optional<DecodedBitmap> decodeBitmap(std::span<const std::uint8_t> bytes)
{
  switch (sniffImageFormat(bytes)) {
  case ImageFormat::Png:
    return decodePng(bytes);
  case ImageFormat::Jpeg:
    return decodeJpeg(bytes);
  case ImageFormat::Tiff:
    return decodeTiff(bytes);
  case ImageFormat::Gif:
    return decodeGif(bytes);
  case ImageFormat::Pdf:
  case ImageFormat::Eps:
  case ImageFormat::Unknown:
    break;
  }
  log("Error, image data of %lu bytes is not PNG, JPEG, TIFF or GIF", static_cast<unsigned long>(bytes.size()));
  return std::nullopt;
}

}  // namespace pf

// BMP and Photoshop (PSD) reading through stb_image (declared in ImageCodec.h); a PSD gives the
// composite picture that the file stores beside its layers.
//
// stb_image is built here from Debian's header, with only these two readers: none of its other
// readers (PNG, JPEG, GIF...) can be reached, and the readers are compiled with our sanitizers
// and fuzzing instrumentation like the rest of the code. stb reports failures as a return value
// and a per-thread reason (no jumps, no exceptions).
//
// stb fills what a file lacks with zeros instead of refusing it, so a header that claims a huge
// picture would be decoded into a huge black bitmap. Before stb allocates anything, the claimed
// size is checked against the pixel cap and against the bytes the file holds for its pixels.

#include "Platform/ImageCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/CodecSupport.h"
#include "Platform/Log.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_PSD
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 32767  // Bitmap::kMaxSide
// The output buffer is adopted by the bitmap, which frees it with std::free.
#define STBI_MALLOC(size) std::malloc(size)
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#include <stb_image.h>

namespace pf {

namespace {

static_assert(STBI_MAX_DIMENSIONS == Bitmap::kMaxSide);

std::uint32_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t length)
{
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  }
  return value;
}

std::uint32_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t length)
{
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    value = (value << 8) | bytes[offset + i];
  }
  return value;
}

// Why a BMP cannot hold the picture its header claims (stb reads missing rows as black), or an
// empty string. Only the uncompressed layouts that stb reads are checked; it refuses the others.
std::string bmpShortfall(std::span<const std::uint8_t> bytes, int width, int height)
{
  constexpr std::size_t kFileHeader = 14;
  if (bytes.size() < kFileHeader + 16) {
    return "header truncated";
  }
  const std::uint32_t headerSize = littleEndian(bytes, 14, 4);
  const bool core = headerSize == 12;  // the oldest header: 16-bit sizes, no compression field
  const std::size_t bitsOffset = kFileHeader + (core ? 10 : 14);
  if (!core && bytes.size() < kFileHeader + 20) {
    return "header truncated";
  }
  const std::uint64_t bitsPerPixel = littleEndian(bytes, bitsOffset, 2);
  const std::uint32_t compression = core ? 0 : littleEndian(bytes, kFileHeader + 16, 4);
  if (compression != 0 && compression != 3) {
    return {};
  }
  // Rows are padded to whole 32-bit words; the last row's padding may be left out.
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
  const std::uint64_t lastRowBytes = (static_cast<std::uint64_t>(width) * bitsPerPixel + 7) / 8;
  const std::uint64_t needed = kFileHeader + headerSize + rowBytes * (static_cast<std::uint64_t>(height) - 1) + lastRowBytes;
  if (needed > bytes.size()) {
    return "its " + std::to_string(bytes.size()) + " bytes cannot hold " + std::to_string(width) + " x " +
           std::to_string(height) + " pixels of " + std::to_string(bitsPerPixel) + " bits";
  }
  return {};
}

// The same for a PSD's composite picture: planes of raw samples, or PackBits runs (at most 128
// pixels from two bytes) after a table of row lengths. stb reads the first four channels.
std::string psdShortfall(std::span<const std::uint8_t> bytes, int width, int height)
{
  constexpr std::size_t kHeader = 26;
  if (bytes.size() < kHeader) {
    return "header truncated";
  }
  const std::uint64_t channels = bigEndian(bytes, 12, 2);
  const std::uint64_t depth = bigEndian(bytes, 22, 2);
  // Colour mode data, image resources and layers: each a 32-bit length and that many bytes.
  std::uint64_t position = kHeader;
  for (int section = 0; section < 3; ++section) {
    if (position + 4 > bytes.size()) {
      return "sections truncated";
    }
    position += 4 + static_cast<std::uint64_t>(bigEndian(bytes, static_cast<std::size_t>(position), 4));
  }
  if (position + 2 > bytes.size()) {
    return "composite picture missing";
  }
  const std::uint32_t compression = bigEndian(bytes, static_cast<std::size_t>(position), 2);
  position += 2;
  const std::uint64_t available = bytes.size() - position;
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const std::uint64_t channelsRead = std::min<std::uint64_t>(channels, 4);
  std::uint64_t needed = 0;
  if (compression == 0) {
    needed = channelsRead * pixels * (depth / 8);
  } else if (compression == 1) {
    if (depth != 8) {
      // stb would read 16-bit runs as 8-bit samples: a wrong picture, not a refusal.
      return "runs of 16-bit samples are not supported";
    }
    needed = static_cast<std::uint64_t>(height) * channels * 2 + channelsRead * 2 * ((pixels + 127) / 128);
  } else {
    return {};  // stb refuses it
  }
  if (needed > available) {
    return "its " + std::to_string(available) + " bytes of pixel data cannot hold " + std::to_string(width) + " x " +
           std::to_string(height) + " pixels";
  }
  return {};
}

using Shortfall = std::string (*)(std::span<const std::uint8_t>, int, int);

std::optional<DecodedBitmap> decodeWithStb(std::span<const std::uint8_t> bytes, const char* formatName,
                                           Shortfall shortfall)
{
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    log("Error, %@ data of %lu bytes unreadable", formatName, static_cast<unsigned long>(bytes.size()));
    return std::nullopt;
  }
  const int length = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int components = 0;
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &components)) {
    log("Error, %@ data unreadable: %@", formatName, stbi_failure_reason());
    return std::nullopt;
  }
  if (height < 0 && height != INT32_MIN) {
    height = -height;  // a BMP stored top row first
  }
  if (!Bitmap::isAllowedSize(width, height)) {
    log("Error, %@ image size %d x %d refused", formatName, width, height);
    return std::nullopt;
  }
  if (const std::string why = shortfall(bytes, width, height); !why.empty()) {
    log("Error, %@ data unreadable: %@", formatName, why);
    return std::nullopt;
  }
  int decodedWidth = 0;
  int decodedHeight = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), length, &decodedWidth, &decodedHeight, &components, 4);
  if (pixels == nullptr) {
    log("Error, %@ data unreadable: %@", formatName, stbi_failure_reason());
    return std::nullopt;
  }
  if (decodedWidth != width || decodedHeight != height) {
    std::free(pixels);
    log("Error, %@ data unreadable: its header and its pixels disagree on the size", formatName);
    return std::nullopt;
  }
  // stb's RGBA bytes become the bitmap's words in place: same size, one buffer.
  auto bitmap = Bitmap::adoptMallocPixels(width, height, reinterpret_cast<std::uint32_t*>(pixels));
  if (!bitmap) {
    return std::nullopt;
  }
  codec::premultiplyRgbaInPlace(*bitmap);
  return DecodedBitmap{std::move(*bitmap), 72.0, 72.0};
}

}  // namespace

std::optional<DecodedBitmap> decodeBmp(std::span<const std::uint8_t> bytes)
{
  return decodeWithStb(bytes, "BMP", bmpShortfall);
}

std::optional<DecodedBitmap> decodePsd(std::span<const std::uint8_t> bytes)
{
  return decodeWithStb(bytes, "PSD", psdShortfall);
}

}  // namespace pf

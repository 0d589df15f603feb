// BMP reading through stb_image (declared in ImageCodec.h; the library itself is built in
// StbImage.cpp).
//
// stb fills what a file lacks with zeros instead of refusing it, so a header that claims a huge
// picture would be decoded into a huge black bitmap. Before stb allocates anything, the claimed
// size is checked against the pixel cap and against the bytes the file holds for its pixels,
// counted from where the file header says they begin.
//
// Palette pictures reach stb in a copy of our own making, with a 40-byte header and a palette of
// every index the pixels can hold: stb counts the three-byte palette entries of the oldest
// (12-byte) header four short and leaves indices past a short palette unset, so those pixels
// took whatever its stack held. Indices past the file's palette read its first colour.

#include "Platform/ImageCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/CodecSupport.h"
#include "Platform/Log.h"
#include "Platform/StbImage.h"

namespace pf {

namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kCoreHeader = 12;  // the oldest header: 16-bit sizes, 3-byte palette entries
constexpr std::uint32_t kInfoHeader = 40;

std::uint32_t littleEndian(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t length)
{
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  }
  return value;
}

void putLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int length)
{
  for (int i = 0; i < length; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

// What the headers say about the stored pixels.
struct BmpLayout {
  std::uint32_t headerSize = 0;
  std::uint32_t pixelsOffset = 0;  // bfOffBits: where the rows begin
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t compression = 0;
  std::uint32_t coloursUsed = 0;  // 0: as many as the bits allow
};

// The layout, or an empty optional with the reason in `detail`.
std::optional<BmpLayout> bmpLayout(std::span<const std::uint8_t> bytes, std::string* detail)
{
  if (bytes.size() < kFileHeader + 16) {
    *detail = "header truncated";
    return std::nullopt;
  }
  BmpLayout layout;
  layout.pixelsOffset = littleEndian(bytes, 10, 4);
  layout.headerSize = littleEndian(bytes, 14, 4);
  const bool core = layout.headerSize == kCoreHeader;
  if (!core && bytes.size() < kFileHeader + 36) {
    *detail = "header truncated";
    return std::nullopt;
  }
  layout.bitsPerPixel = littleEndian(bytes, kFileHeader + (core ? 10 : 14), 2);
  layout.compression = core ? 0 : littleEndian(bytes, kFileHeader + 16, 4);
  layout.coloursUsed = core ? 0 : littleEndian(bytes, kFileHeader + 32, 4);
  if (layout.pixelsOffset < kFileHeader + layout.headerSize || layout.pixelsOffset > bytes.size()) {
    *detail = "its pixels are said to begin at byte " + std::to_string(layout.pixelsOffset);
    return std::nullopt;
  }
  return layout;
}

// Why the file cannot hold the picture its header claims (stb reads missing rows as black), or
// an empty string. Only the uncompressed layouts are checked; the others are refused before.
std::string bmpShortfall(std::span<const std::uint8_t> bytes, const BmpLayout& layout, int width, int height)
{
  if (layout.compression != 0 && layout.compression != 3) {
    return {};
  }
  // Rows are padded to whole 32-bit words; the last row's padding may be left out. A picture
  // counts at least one bit a pixel, whatever its header says.
  const std::uint64_t bits = std::max<std::uint64_t>(layout.bitsPerPixel, 1);
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const std::uint64_t lastRowBytes = (static_cast<std::uint64_t>(width) * bits + 7) / 8;
  const std::uint64_t needed =
      layout.pixelsOffset + rowBytes * (static_cast<std::uint64_t>(height) - 1) + lastRowBytes;
  if (needed > bytes.size()) {
    return "its " + std::to_string(bytes.size() - layout.pixelsOffset) + " bytes from byte " +
           std::to_string(layout.pixelsOffset) + " on cannot hold " + std::to_string(width) + " x " +
           std::to_string(height) + " pixels of " + std::to_string(bits) + " bits";
  }
  return {};
}

// A copy of a palette BMP that stb reads alike in every build: a 40-byte header with the
// picture's size, and a palette of 2^bits entries (B, G, R, 0), the file's own first and then
// its first colour again; the rows follow as stored. Empty when the palette is missing.
std::vector<std::uint8_t> withFullPalette(std::span<const std::uint8_t> bytes, const BmpLayout& layout, int width,
                                          int storedHeight)
{
  const bool core = layout.headerSize == kCoreHeader;
  const std::size_t entryBytes = core ? 3 : 4;
  const std::size_t paletteStart = kFileHeader + layout.headerSize;
  const std::uint32_t slots = 1u << layout.bitsPerPixel;
  std::size_t count = layout.coloursUsed != 0 && layout.coloursUsed <= slots ? layout.coloursUsed : slots;
  count = std::min(count, (layout.pixelsOffset - paletteStart) / entryBytes);
  if (count == 0) {
    return {};
  }
  const std::span<const std::uint8_t> rows = bytes.subspan(layout.pixelsOffset);
  const std::uint32_t newOffset = static_cast<std::uint32_t>(kFileHeader + kInfoHeader + 4 * slots);
  std::vector<std::uint8_t> out;
  out.reserve(newOffset + rows.size());
  out.insert(out.end(), {'B', 'M'});
  putLittleEndian(out, static_cast<std::uint32_t>(newOffset + rows.size()), 4);
  putLittleEndian(out, 0, 4);
  putLittleEndian(out, newOffset, 4);
  putLittleEndian(out, kInfoHeader, 4);
  putLittleEndian(out, static_cast<std::uint32_t>(width), 4);
  putLittleEndian(out, static_cast<std::uint32_t>(storedHeight), 4);
  putLittleEndian(out, 1, 2);
  putLittleEndian(out, layout.bitsPerPixel, 2);
  putLittleEndian(out, 0, 4);  // uncompressed
  putLittleEndian(out, static_cast<std::uint32_t>(rows.size()), 4);
  putLittleEndian(out, 0, 4);
  putLittleEndian(out, 0, 4);
  putLittleEndian(out, slots, 4);
  putLittleEndian(out, 0, 4);
  for (std::uint32_t i = 0; i < slots; ++i) {
    const std::uint8_t* entry = bytes.data() + paletteStart + (i < count ? i : 0) * entryBytes;
    out.insert(out.end(), {entry[0], entry[1], entry[2], 0});
  }
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

}  // namespace

std::optional<DecodedBitmap> decodeBmp(std::span<const std::uint8_t> bytes)
{
  std::string detail;
  const std::optional<BmpLayout> layout = bmpLayout(bytes, &detail);
  if (!layout) {
    codec::refuse("BMP", codec::kDamagedData, detail);
    return std::nullopt;
  }
  if (layout->compression == 1 || layout->compression == 2) {
    codec::refuse("BMP", "run-length compressed BMP files are not supported");
    return std::nullopt;
  }
  // stb reads the field as a signed number: a value of 2^31 and over is not refused there and
  // reads as uncompressed rows, the missing ones as black, whatever size the header claims.
  if (layout->compression != 0 && layout->compression != 3) {
    codec::refuse("BMP", "BMP files of this compression are not supported",
                  "compression " + std::to_string(layout->compression));
    return std::nullopt;
  }
  int width = 0;
  int storedHeight = 0;
  std::string failure;
  if (!stb::bmpInfo(bytes, &width, &storedHeight, &failure)) {
    codec::refuse("BMP", codec::kDamagedData, failure);
    return std::nullopt;
  }
  // A negative height marks rows stored top first.
  const int height = storedHeight < 0 && storedHeight != INT32_MIN ? -storedHeight : storedHeight;
  if (!Bitmap::isAllowedSize(width, height)) {
    codec::refuseSize("BMP", width, height);
    return std::nullopt;
  }
  if (const std::string why = bmpShortfall(bytes, *layout, width, height); !why.empty()) {
    codec::refuse("BMP", codec::kClaimsMorePixelsThanFileHolds, why);
    return std::nullopt;
  }
  std::vector<std::uint8_t> copy;
  std::span<const std::uint8_t> input = bytes;
  const bool palette = layout->bitsPerPixel == 1 || layout->bitsPerPixel == 4 || layout->bitsPerPixel == 8;
  if (palette && layout->compression == 0) {
    copy = withFullPalette(bytes, *layout, width, storedHeight);
    if (copy.empty()) {
      codec::refuse("BMP", codec::kDamagedData, "its palette is missing");
      return std::nullopt;
    }
    input = copy;
  }
  int decodedWidth = 0;
  int decodedHeight = 0;
  std::uint8_t* pixels = stb::loadBmpRgba(input, &decodedWidth, &decodedHeight, &failure);
  copy = {};
  if (pixels == nullptr) {
    codec::refuse("BMP", codec::kDamagedData, failure);
    return std::nullopt;
  }
  if (decodedWidth != width || decodedHeight != height) {
    std::free(pixels);
    codec::refuse("BMP", codec::kDamagedData, "its header and its pixels disagree on the size");
    return std::nullopt;
  }
  // stb's RGBA bytes become the bitmap's words in place: same size, one buffer.
  auto bitmap = Bitmap::adoptMallocPixels(width, height, reinterpret_cast<std::uint32_t*>(pixels));
  if (!bitmap) {
    codec::refuse("BMP", codec::kNoMemoryForPicture);
    return std::nullopt;
  }
  codec::premultiplyRgbaInPlace(*bitmap);
  return DecodedBitmap{std::move(*bitmap), 72.0, 72.0};
}

}  // namespace pf

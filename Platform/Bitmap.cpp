/*
 * Owns premultiplied ARGB pixels, one 32-bit word per pixel in rows of width words, taken from
 * malloc or calloc and given back by FreePixels. FreePixels also lowers a process-wide count of
 * live pixel bytes that the allocating paths raise, and those paths keep the count's peak. The
 * factories check the size first; the constructor throws bad_alloc when memory runs out.
 * premultipliedWord and straightFromWord convert between straight RGBA bytes and words for pixel
 * access, import, export and flattening onto an opaque matte.
 */
#include "Platform/Bitmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "Platform/Color.h"
#include "Platform/Log.h"

namespace pf {

namespace {

std::uint8_t multiplyAlpha(unsigned component, unsigned alpha)
{
  // Rounded component x alpha / 255 without a division.
  const unsigned t = component * alpha + 128;
  // Example: 255 × 255 gives t = 65153, then (65153 + 254) >> 8 = 255. 128 × 128 gives t = 16512,
  // then (16512 + 64) >> 8 = 64, matching 16384 / 255 rounded.
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// Pixels of a large bitmap are asked for huge pages (2 MiB) before they are first written. A
// fresh 4 KiB page costs a fault when first written, and a photo of 48 megapixels meets 47,000
// of them: on a virtual machine more time than decoding it. A picture turned a quarter writes
// across its rows, which with small pages also misses the address cache on every row. Blocks
// this large are never carved from a shared heap (glibc maps them on their own from 32 MiB at
// the latest), so only this bitmap's own mapping is marked, and it goes away whole when freed.
constexpr std::size_t kHugePageBitmapBytes = 32u * 1024 * 1024;

void preferHugePages([[maybe_unused]] void* pixels, [[maybe_unused]] std::size_t bytes)
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  if (bytes < kHugePageBitmapBytes) {
    return;
  }
  constexpr std::uintptr_t kHugePage = 2u * 1024 * 1024;
  const auto start = reinterpret_cast<std::uintptr_t>(pixels);
  // Only whole huge pages inside the block are marked: the start is rounded up and the end rounded
  // down to 2 MiB.
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
  if (last > first) {
    // Only a request: where the system offers no huge pages the bitmap simply has small ones.
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#endif
}

std::atomic<std::size_t> liveBitmapBytes{0};
std::atomic<std::size_t> peakBitmapBytes{0};

}  // namespace

void Bitmap::countAllocated(std::size_t bytes)
{
  // fetch_add returns the old total, so adding `bytes` gives the total that includes this block.
  const std::size_t now = liveBitmapBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::size_t highest = peakBitmapBytes.load(std::memory_order_relaxed);
  // A failed exchange reloads `highest`. The loop ends once the peak holds this total or a larger
  // one stored by another thread.
  while (now > highest && !peakBitmapBytes.compare_exchange_weak(highest, now, std::memory_order_relaxed)) {
  }
}

void Bitmap::FreePixels::operator()(std::uint32_t* pixels) const
{
  // Subtracts the same byte count that was added when the pixels were counted.
  liveBitmapBytes.fetch_sub(bytes, std::memory_order_relaxed);
  std::free(pixels);
}

std::size_t Bitmap::liveBytes()
{
  return liveBitmapBytes.load(std::memory_order_relaxed);
}

std::size_t Bitmap::peakLiveBytes()
{
  return peakBitmapBytes.load(std::memory_order_relaxed);
}

void Bitmap::resetPeakLiveBytes()
{
  peakBitmapBytes.store(liveBitmapBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

bool Bitmap::isAllowedSize(std::int64_t width, std::int64_t height)
{
  // The && short-circuits, so the pixel count is only multiplied once both sides are within range.
  return width >= 1 && height >= 1 && width <= limits::kBitmapSide && height <= limits::kBitmapSide && width * height <= limits::kBitmapPixels;
}

Bitmap::Bitmap(int width, int height, bool cleared) : width_(width), height_(height)
{
  // No size check here: the sizes that reach this constructor come from checked factories or from
  // an existing bitmap.
  const std::size_t words = static_cast<std::size_t>(width) * height;
  // calloc gives transparent black (all zero words); malloc leaves the pixels undefined until
  // written.
  void* pixels = cleared ? std::calloc(words, sizeof(std::uint32_t)) : std::malloc(words * sizeof(std::uint32_t));
  if (pixels == nullptr) {
    throw std::bad_alloc();
  }
  const std::size_t bytes = words * sizeof(std::uint32_t);
  preferHugePages(pixels, bytes);
  countAllocated(bytes);
  pixels_ = std::unique_ptr<std::uint32_t[], FreePixels>(static_cast<std::uint32_t*>(pixels), FreePixels{bytes});
}

std::optional<Bitmap> Bitmap::adoptMallocPixels(int width, int height, std::uint32_t* pixels)
{
  // Ownership passes in even on refusal: the pointer is freed here, so the caller must not use it
  // afterwards.
  if (pixels == nullptr || !isAllowedSize(width, height)) {
    std::free(pixels);
    log("Error, bitmap of %d x %d pixels refused", width, height);
    return std::nullopt;
  }
  Bitmap bitmap;
  bitmap.width_ = width;
  bitmap.height_ = height;
  const std::size_t bytes = static_cast<std::size_t>(width) * height * sizeof(std::uint32_t);
  countAllocated(bytes);
  bitmap.pixels_ = std::unique_ptr<std::uint32_t[], FreePixels>(pixels, FreePixels{bytes});
  return bitmap;
}

Bitmap::Bitmap(const Bitmap& other) : Bitmap(other.width_, other.height_)
{
  if (other.pixels_) {
    // The delegated constructor allocates the same size uncleared; the copy fills every byte.
    std::memcpy(pixels_.get(), other.pixels_.get(), other.byteCount());
  }
}

Bitmap& Bitmap::operator=(const Bitmap& other)
{
  if (this != &other) {
    // Copy, then move: if the copy throws bad_alloc, *this is left unchanged.
    Bitmap copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The moved-from bitmap is left 0 × 0 with no pixels.
Bitmap::Bitmap(Bitmap&& other) noexcept
    : width_(std::exchange(other.width_, 0)), height_(std::exchange(other.height_, 0)), pixels_(std::move(other.pixels_))
{
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept
{
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  pixels_ = std::move(other.pixels_);
  return *this;
}

std::optional<Bitmap> Bitmap::createForOverwrite(int width, int height)
{
  if (!isAllowedSize(width, height)) {
    log("Error, bitmap size %d x %d refused (at least 1 x 1, at most %d per side and %lld pixels)", width, height,
        limits::kBitmapSide, static_cast<long long>(limits::kBitmapPixels));
    return std::nullopt;
  }
  return Bitmap(width, height);
}

std::optional<Bitmap> Bitmap::create(int width, int height)
{
  if (!isAllowedSize(width, height)) {
    // Sending the refusal through createForOverwrite keeps its log message in one place.
    return createForOverwrite(width, height);  // refused, and logged, there
  }
  return Bitmap(width, height, true);
}

std::optional<Bitmap> Bitmap::fromStraightRgba(int width, int height, std::span<const std::uint8_t> bytes,
                                               std::size_t rowBytes)
{
  const std::size_t rowLength = static_cast<std::size_t>(width) * 4;
  // rowBytes allows padded rows, and the last row needs only its own pixels: 10 × 3 pixels with
  // rowBytes 48 need 48 × 2 + 40 = 136 bytes. Sizes that are not positive are left to
  // createForOverwrite to refuse.
  if (width >= 1 && height >= 1 && (rowBytes < rowLength || bytes.size() < rowBytes * (height - 1) + rowLength)) {
    log("Error, bitmap data of %lu bytes too short for %d x %d pixels", static_cast<unsigned long>(bytes.size()),
        width, height);
    return std::nullopt;
  }
  auto created = createForOverwrite(width, height);
  if (!created) {
    return std::nullopt;
  }
  Bitmap& bitmap = *created;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* source = bytes.data() + rowBytes * y;
    std::uint32_t* target = bitmap.pixels_.get() + static_cast<std::size_t>(width) * y;
    for (int x = 0; x < width; ++x, source += 4) {
      target[x] = premultipliedWord({source[0], source[1], source[2], source[3]});
    }
  }
  return created;
}

Bitmap::Rgba8 Bitmap::rgba8(const Color& color)
{
  // Components are expected in 0..1, so that the rounded product fits a byte.
  const auto byte = [](double component) { return static_cast<std::uint8_t>(std::lround(component * 255.0)); };
  return {byte(color.red()), byte(color.green()), byte(color.blue()), byte(color.alpha())};
}

std::uint32_t Bitmap::premultipliedWord(Rgba8 value)
{
  const unsigned a = value.alpha;
  // Example: straight red 255 at alpha 128 becomes the word 0x80800000.
  return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(multiplyAlpha(value.red, a)) << 16) |
         (static_cast<std::uint32_t>(multiplyAlpha(value.green, a)) << 8) | multiplyAlpha(value.blue, a);
}

Bitmap::Rgba8 Bitmap::straightFromWord(std::uint32_t word)
{
  const unsigned a = word >> 24;
  if (a == 0) {
    // A fully transparent pixel has no recoverable colour, so all four bytes are zero.
    return {};
  }
  const auto unmultiply = [a](unsigned component) {
    // Rounded division; min caps a component larger than its alpha. Example: 64 at alpha 128 gives
    // (16320 + 64) / 128 = 128.
    return static_cast<std::uint8_t>(std::min(255u, (component * 255 + a / 2) / a));
  };
  return {unmultiply((word >> 16) & 0xff), unmultiply((word >> 8) & 0xff), unmultiply(word & 0xff),
          static_cast<std::uint8_t>(a)};
}

Bitmap::Rgba8 Bitmap::pixel(int x, int y) const
{
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    return {};
  }
  return straightFromWord(pixels_[static_cast<std::size_t>(y) * width_ + x]);
}

void Bitmap::setPixel(int x, int y, Rgba8 value)
{
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    return;
  }
  pixels_[static_cast<std::size_t>(y) * width_ + x] = premultipliedWord(value);
}

void Bitmap::fill(Rgba8 value)
{
  std::fill_n(pixels_.get(), static_cast<std::size_t>(width_) * height_, premultipliedWord(value));
}

std::unique_ptr<std::uint8_t[]> Bitmap::toStraightRgba() const
{
  // make_unique_for_overwrite leaves the bytes uninitialised; straightRgbaRow writes each row.
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(byteCount());
  for (int y = 0; y < height_; ++y) {
    straightRgbaRow(y, std::span<std::uint8_t>(bytes.get() + stride() * static_cast<std::size_t>(y), stride()));
  }
  return bytes;
}

void Bitmap::straightRgbaRow(int y, std::span<std::uint8_t> out) const
{
  std::uint8_t* to = out.data();
  // Writes four bytes per pixel, so `out` needs room for width × 4 bytes; its size is not checked.
  for (const std::uint32_t word : row(y)) {
    const Rgba8 p = straightFromWord(word);
    to[0] = p.red;
    to[1] = p.green;
    to[2] = p.blue;
    to[3] = p.alpha;
    to += 4;
  }
}

bool Bitmap::isOpaque() const
{
  const std::size_t count = static_cast<std::size_t>(width_) * height_;
  for (std::size_t i = 0; i < count; ++i) {
    // Stops at the first pixel whose alpha byte is below 255.
    if ((pixels_[i] >> 24) != 0xff) {
      return false;
    }
  }
  return true;
}

Bitmap Bitmap::flattenedOnto(Rgba8 matte) const
{
  // Allocated uncleared, because flattenRowOnto writes every word of each row.
  Bitmap result(width_, height_);
  for (int y = 0; y < height_; ++y) {
    flattenRowOnto(y, matte, result.row(y));
  }
  return result;
}

void Bitmap::flattenRowOnto(int y, Rgba8 matte, std::span<std::uint32_t> out) const
{
  // A row out of range, or an output span shorter than the row, leaves `out` untouched.
  if (y < 0 || y >= height_ || out.size() < static_cast<std::size_t>(width_)) {
    return;
  }
  const std::span<const std::uint32_t> source = row(y);
  const std::uint32_t matteWord = 0xff000000u | (static_cast<std::uint32_t>(matte.red) << 16) |
                                  (static_cast<std::uint32_t>(matte.green) << 8) | matte.blue;
  for (int x = 0; x < width_; ++x) {
    const std::uint32_t word = source[x];
    // Artwork is mostly opaque or empty: those pixels need no arithmetic.
    if (word >= 0xff000000u) {
      out[x] = word;
      continue;
    }
    if (word == 0) {
      out[x] = matteWord;
      continue;
    }
    // Premultiplied source over an opaque matte: c = s + m x (1 - a).
    const unsigned inverse = 255 - (word >> 24);
    const unsigned r = ((word >> 16) & 0xff) + multiplyAlpha(matte.red, inverse);
    const unsigned g = ((word >> 8) & 0xff) + multiplyAlpha(matte.green, inverse);
    const unsigned b = (word & 0xff) + multiplyAlpha(matte.blue, inverse);
    // Caps each sum at 255, so that a colour component larger than its alpha cannot carry into the
    // next channel.
    out[x] = 0xff000000u | (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) | std::min(b, 255u);
  }
}

}  // namespace pf

#include "Platform/ReducedBitmaps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include <cairo.h>


namespace pf::reducedbitmaps {

namespace {

// At most this many copies are kept, however small: a document of thousands of icons drawn small
// would otherwise make the search for the least recently used one long.
constexpr std::size_t kMostKept = 256;

// One copy, made once by whichever thread asks first while the others wait for it.
struct Slot {
  std::mutex mutex;
  std::shared_ptr<const Bitmap> reduced;
};

struct Entry {
  std::weak_ptr<const Bitmap> source;
  std::shared_ptr<Slot> slot;
  std::int64_t pixels = 0;  // of the copy, once made
  std::uint64_t lastUse = 0;
};

struct Cache {
  std::mutex mutex;
  // By bitmap and the copy's size; a copy averaged in blocks is told apart by a negative width.
  std::map<std::tuple<const Bitmap*, int, int>, Entry> entries;
  std::int64_t pixels = 0;
  std::int64_t made = 0;
  std::uint64_t uses = 0;

  // Drops the least recently used copies, those of bitmaps gone first, until what is kept fits.
  void trim()
  {
    std::erase_if(entries, [this](const auto& item) {
      if (!item.second.source.expired()) {
        return false;
      }
      pixels -= item.second.pixels;
      return true;
    });
    while (!entries.empty() && (pixels > kMostPixels || entries.size() > kMostKept)) {
      auto oldest = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second.lastUse < b.second.lastUse;
      });
      pixels -= oldest->second.pixels;
      entries.erase(oldest);
    }
  }
};

Cache& cache()
{
  static Cache instance;
  return instance;
}

bool sameOwner(const std::weak_ptr<const Bitmap>& kept, const std::shared_ptr<const Bitmap>& bitmap)
{
  return !kept.owner_before(bitmap) && !bitmap.owner_before(kept);
}

// `bitmap` averaged in blocks of `factorX` x `factorY` pixels (premultiplied, so colours weigh by
// their coverage), the last blocks of a row or column over the pixels they hold.
std::shared_ptr<const Bitmap> averaged(const Bitmap& bitmap, int factorX, int factorY)
{
  const int width = (bitmap.width() + factorX - 1) / factorX;
  const int height = (bitmap.height() + factorY - 1) / factorY;
  std::optional<Bitmap> copy = Bitmap::createForOverwrite(width, height);
  if (!copy) {
    return nullptr;
  }
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(width) * 4);
  for (int blockRow = 0; blockRow < height; ++blockRow) {
    std::fill(sums.begin(), sums.end(), 0);
    const int top = blockRow * factorY;
    const int bottom = std::min(bitmap.height(), top + factorY);
    for (int y = top; y < bottom; ++y) {
      const std::uint32_t* row = bitmap.row(y).data();
      for (int block = 0; block < width; ++block) {
        const int right = std::min(bitmap.width(), (block + 1) * factorX);
        std::uint32_t alpha = 0, red = 0, green = 0, blue = 0;
        for (int x = block * factorX; x < right; ++x) {
          const std::uint32_t word = row[x];
          alpha += word >> 24;
          red += (word >> 16) & 0xffu;
          green += (word >> 8) & 0xffu;
          blue += word & 0xffu;
        }
        std::uint64_t* sum = &sums[static_cast<std::size_t>(block) * 4];
        sum[0] += alpha;
        sum[1] += red;
        sum[2] += green;
        sum[3] += blue;
      }
    }
    std::uint32_t* out = copy->row(blockRow).data();
    for (int block = 0; block < width; ++block) {
      const std::uint64_t count = static_cast<std::uint64_t>(bottom - top) *
                                  static_cast<std::uint64_t>(std::min(bitmap.width(), (block + 1) * factorX) - block * factorX);
      const std::uint64_t* sum = &sums[static_cast<std::size_t>(block) * 4];
      const auto mean = [count](std::uint64_t total) { return static_cast<std::uint32_t>((total + count / 2) / count); };
      out[block] = mean(sum[0]) << 24 | mean(sum[1]) << 16 | mean(sum[2]) << 8 | mean(sum[3]);
    }
  }
  return std::make_shared<const Bitmap>(std::move(*copy));
}

// `bitmap`, or its part (`contentWidth` x `contentHeight` of its pixels, the rest padding), drawn
// into `width` x `height` pixels.
std::shared_ptr<const Bitmap> filtered(const Bitmap& bitmap, double contentWidth, double contentHeight, int width,
                                       int height)
{
  std::optional<Bitmap> copy = Bitmap::create(width, height);
  if (!copy) {
    return nullptr;
  }
  cairo_surface_t* source = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap.data())), CAIRO_FORMAT_ARGB32,
      bitmap.width(), bitmap.height(), static_cast<int>(bitmap.stride()));
  cairo_surface_t* target =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy->data()), CAIRO_FORMAT_ARGB32, width,
                                          height, static_cast<int>(copy->stride()));
  cairo_t* cr = cairo_create(target);
  cairo_scale(cr, width / contentWidth, height / contentHeight);
  cairo_set_source_surface(cr, source, 0.0, 0.0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  cairo_surface_destroy(source);
  return drawn ? std::make_shared<const Bitmap>(std::move(*copy)) : nullptr;
}

// The copy of `bitmap` under `key`, made by `make` unless it is kept.
template <typename Make>
std::shared_ptr<const Bitmap> kept(const std::shared_ptr<const Bitmap>& bitmap,
                                   const std::tuple<const Bitmap*, int, int>& key, Make&& make)
{
  Cache& copies = cache();
  std::shared_ptr<Slot> slot;
  {
    const std::lock_guard lock(copies.mutex);
    Entry& entry = copies.entries[key];
    if (!entry.slot || !sameOwner(entry.source, bitmap)) {
      // New, or left by a bitmap gone whose place another took.
      copies.pixels -= entry.pixels;
      entry = Entry{bitmap, std::make_shared<Slot>(), 0, 0};
    }
    entry.lastUse = ++copies.uses;
    slot = entry.slot;
  }
  std::shared_ptr<const Bitmap> copy;
  bool madeHere = false;
  {
    const std::lock_guard lock(slot->mutex);
    if (!slot->reduced) {
      slot->reduced = make();
      madeHere = slot->reduced != nullptr;
    }
    copy = slot->reduced;
  }
  if (madeHere) {
    const std::lock_guard lock(copies.mutex);
    ++copies.made;
    const auto found = copies.entries.find(key);
    if (found != copies.entries.end() && found->second.slot == slot) {
      found->second.pixels = static_cast<std::int64_t>(copy->width()) * copy->height();
      copies.pixels += found->second.pixels;
    }
    copies.trim();
  }
  return copy;
}

}  // namespace

int factorFor(double scale)
{
  if (!(scale > 0.0) || !std::isfinite(scale) || scale > 0.25) {
    return 1;
  }
  // The block side may reach 1 / (2 x scale): two of the copy's pixels to each drawn one.
  const double most = std::min(1.0 / (2.0 * scale), 65536.0);
  return static_cast<int>(std::bit_floor(static_cast<unsigned>(most)));
}

std::shared_ptr<const Bitmap> reduced(const std::shared_ptr<const Bitmap>& bitmap, int factorX, int factorY)
{
  if (!bitmap || factorX < 1 || factorY < 1 || (factorX == 1 && factorY == 1)) {
    return bitmap;
  }
  return kept(bitmap, {bitmap.get(), -factorX, -factorY}, [&] { return averaged(*bitmap, factorX, factorY); });
}

std::shared_ptr<const Bitmap> resized(const std::shared_ptr<const Bitmap>& bitmap, int width, int height)
{
  if (!bitmap || width < 1 || height < 1 || width > bitmap->width() || height > bitmap->height() ||
      (width == bitmap->width() && height == bitmap->height())) {
    return bitmap;
  }
  // Filtered from the copy averaged in the largest blocks that keep the size asked for: each
  // size asked for then reads a few pixels for each it makes, not the whole bitmap.
  const int factorX = static_cast<int>(std::bit_floor(static_cast<unsigned>(bitmap->width() / width)));
  const int factorY = static_cast<int>(std::bit_floor(static_cast<unsigned>(bitmap->height() / height)));
  const std::shared_ptr<const Bitmap> base = reduced(bitmap, factorX, factorY);
  if (!base) {
    return nullptr;
  }
  return kept(bitmap, {bitmap.get(), width, height}, [&] {
    return filtered(*base, bitmap->width() / static_cast<double>(factorX),
                    bitmap->height() / static_cast<double>(factorY), width, height);
  });
}

Counts counts()
{
  Cache& copies = cache();
  const std::lock_guard lock(copies.mutex);
  return Counts{static_cast<int>(copies.entries.size()), copies.pixels, copies.made};
}

}  // namespace pf::reducedbitmaps

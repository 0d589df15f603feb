#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "MorvNode/Model/MVParameterFile.h"
#include "Platform/Bitmap.h"
#include "Platform/Image.h"
#include "Platform/PackedBytes.h"

// What the file parameters have read of their bytes, kept for all of them at once and found
// again by the bytes' content: the pixels the pictures hold against their shared totals, the
// images decoded (while anyone holds them) and what was learnt of images read before (after they
// have gone). Used by MVParameterFile's decoding, its reads off the main thread and its caches.
// Any thread.
namespace fileparameter {

// The bytes' length and 64-bit hash, by which what was read of them is found again: the same
// for bytes held packed (PackedBytes::contentHash) as for the bytes themselves.
using ContentKey = std::pair<std::size_t, std::size_t>;


inline ContentKey keyOf(std::span<const std::uint8_t> data)
{
  return ContentKey{data.size(), pf::PackedBytes::hashOf(data)};
}

inline ContentKey keyOf(const pf::PackedBytes& data)
{
  return ContentKey{data.size(), data.contentHash()};
}

// The pixels of the pictures the boxes hold, in every document open: each picture read takes
// what it decoded to (its bitmap, an SVG's pictures) for as long as anyone holds the image or one
// of its bitmaps, and gives it back when the last of them lets go. A picture read while the others
// hold nearly all of the total is read reduced to what is left. What a picture holds beyond what
// its file accounts for is also taken from a much smaller allowance, which bounds it the same way.
// Any thread.
class HeldPictures {
public:
  std::int64_t held() const { return held_.load(); }
  std::int64_t left() const { return std::max<std::int64_t>(total_.load() - held_.load(), 0); }
  std::int64_t outsizedHeld() const { return outsizedHeld_.load(); }
  std::int64_t outsizedLeft() const
  {
    return std::max<std::int64_t>(outsizedTotal_.load() - outsizedHeld_.load(), 0);
  }
  void setTotal(std::int64_t pixels) { total_ = pixels; }
  void setOutsizedTotal(std::int64_t pixels) { outsizedTotal_ = pixels; }

  // The image, holding `pixels` of the total, `outsized` of them from the allowance of pictures far
  // larger than their files, until it and every bitmap of it have gone.
  std::shared_ptr<const pf::Image> hold(pf::Image image, std::int64_t pixels, std::int64_t outsized)
  {
    auto share = std::make_shared<const Share>(this, pixels, outsized);
    std::vector<pf::Image::Representation> representations = image.representations();
    for (pf::Image::Representation& representation : representations) {
      if (auto* bitmap = std::get_if<pf::Image::BitmapRepresentation>(&representation); bitmap && bitmap->bitmap) {
        const pf::Bitmap* pixelsOf = bitmap->bitmap.get();
        auto owner = std::make_shared<const HeldBitmap>(HeldBitmap{std::move(bitmap->bitmap), share});
        bitmap->bitmap = std::shared_ptr<const pf::Bitmap>(owner, pixelsOf);
      }
    }
    auto owner = std::make_shared<const HeldImage>(
        HeldImage{pf::Image(image.size(), std::move(representations)), std::move(share)});
    return std::shared_ptr<const pf::Image>(owner, &owner->image);
  }

private:
  struct Share {
    Share(HeldPictures* pictures, std::int64_t pixels, std::int64_t outsized)
        : pictures(pictures), pixels(pixels), outsized(outsized)
    {
      pictures->held_ += pixels;
      pictures->outsizedHeld_ += outsized;
    }
    ~Share()
    {
      pictures->held_ -= pixels;
      pictures->outsizedHeld_ -= outsized;
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    HeldPictures* pictures;
    std::int64_t pixels;
    std::int64_t outsized;
  };
  struct HeldBitmap {
    std::shared_ptr<const pf::Bitmap> bitmap;
    std::shared_ptr<const Share> share;
  };
  struct HeldImage {
    pf::Image image;
    std::shared_ptr<const Share> share;
  };
  std::atomic<std::int64_t> total_{pf::limits::kHeldPicturePixels};
  std::atomic<std::int64_t> held_{0};
  std::atomic<std::int64_t> outsizedTotal_{pf::limits::kOutsizedPicturePixels};
  std::atomic<std::int64_t> outsizedHeld_{0};
};


// The pixels the pictures of a file of `fileBytes` may hold without drawing on the allowance of
// pictures far larger than their files.
std::int64_t honestPixels(std::size_t fileBytes);

// The one total of every document open; never destroyed.
HeldPictures& heldPictures();

// The images decoded so far, by the content of their bytes, each held only as long as someone
// else holds it: every parameter, undo step and reloaded document that holds the same bytes
// shares one image (one parsed SVG tree), and decoding them again costs a look-up. Each keeps
// the limit its reader met, which every box that shares it shows. Any thread.
class DecodedImages {
public:
  using Key = ContentKey;

  // The image of the key while it is held, with the limit its reader met in `limitReason`.
  std::shared_ptr<const pf::Image> find(const Key& key, std::string* limitReason = nullptr)
  {
    const std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
      if (entry.key == key) {
        std::shared_ptr<const pf::Image> image = entry.image.lock();
        if (image && limitReason != nullptr) {
          *limitReason = entry.limitReason;
        }
        return image;
      }
    }
    return nullptr;
  }

  void store(const Key& key, const std::shared_ptr<const pf::Image>& image, const std::string& limitReason)
  {
    const std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) { return entry.key == key || entry.image.expired(); });
    entries_.push_back(Entry{key, image, limitReason});
  }

  std::size_t liveCount()
  {
    const std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const Entry& entry) { return entry.image.expired(); });
    return entries_.size();
  }

private:
  struct Entry {
    Key key;
    std::weak_ptr<const pf::Image> image;
    std::string limitReason;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;  // few: the documents open hold a handful of files
};


DecodedImages& decodedImages();

// What was learnt of the images of bytes read before, by content, kept after the images have
// gone: a few numbers and a thumbnail each. An output that draws the outline of bytes read
// before (an undone import, a pasted box) so learns their type, size and thumbnail without
// parsing them again. The kRemembered most recent reads. Any thread.
class LearntImages {
public:
  struct Learnt {
    std::optional<MVParameterFile::ImageFacts> facts;  // nullopt: the bytes give no image
    bool svgDocument = false;
    std::shared_ptr<const pf::Bitmap> thumbnail;  // nullptr until one is made
    std::string limitReason;  // what stopped the image's reader, in the user's words
  };

  std::optional<Learnt> find(const ContentKey& key)
  {
    const std::lock_guard lock(mutex_);
    const auto found = entryOf(key);
    return found != entries_.end() ? std::optional<Learnt>(found->learnt) : std::nullopt;
  }

  // Replaces what was learnt of the key, keeping a thumbnail made before when `learnt` has none.
  void remember(const ContentKey& key, Learnt learnt)
  {
    const std::lock_guard lock(mutex_);
    const auto found = entryOf(key);
    if (found != entries_.end()) {
      if (!learnt.thumbnail) {
        learnt.thumbnail = found->learnt.thumbnail;
      }
      entries_.erase(found);
    }
    entries_.push_back(Entry{key, std::move(learnt)});
    if (entries_.size() > kRemembered) {
      entries_.erase(entries_.begin());
    }
  }

  void rememberThumbnail(const ContentKey& key, const std::shared_ptr<const pf::Bitmap>& thumbnail)
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = entryOf(key); found != entries_.end()) {
      found->learnt.thumbnail = thumbnail;
    }
  }

private:
  static constexpr std::size_t kRemembered = 16;
  struct Entry {
    ContentKey key;
    Learnt learnt;
  };
  // The caller holds mutex_.
  std::vector<Entry>::iterator entryOf(const ContentKey& key)
  {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.key == key; });
  }
  std::mutex mutex_;
  std::vector<Entry> entries_;  // the oldest first
};


LearntImages& learntImages();

}  // namespace fileparameter

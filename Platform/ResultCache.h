#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pf {

// Results of work on a file's bytes done by a process of its own (a conversion, a check, a page
// written as SVG), failures included, keyed by the bytes, the time limit and the page: stored
// data is looked up again on every draw and every load, and by every box that holds it. At most
// 64 results and `maxBytes` of bytes and results, the least recently used dropped first. Any
// thread.
template <typename Result>
class ResultCache {
public:
  explicit ResultCache(std::size_t maxBytes = std::size_t{256} << 20) : maxBytes_(maxBytes) {}

  struct Key {
    std::span<const std::uint8_t> bytes;
    std::size_t hash;
    std::chrono::milliseconds limit;
    int page;
  };

  static Key keyOf(std::span<const std::uint8_t> bytes, std::chrono::milliseconds limit, int page)
  {
    return Key{bytes,
               std::hash<std::string_view>{}(
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
               limit, page};
  }

  std::optional<Result> find(const Key& key)
  {
    const std::lock_guard lock(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (entry->hash == key.hash && entry->limit == key.limit && entry->page == key.page &&
          entry->bytes.size() == key.bytes.size() &&
          std::equal(key.bytes.begin(), key.bytes.end(), entry->bytes.begin())) {
        entries_.splice(entries_.begin(), entries_, entry);  // most recently used first
        return entries_.front().result;
      }
    }
    return std::nullopt;
  }

  void insert(const Key& key, const Result& result, std::size_t resultBytes)
  {
    const std::size_t bytes = key.bytes.size() + resultBytes;
    if (bytes > maxBytes_) {
      return;
    }
    const std::lock_guard lock(mutex_);
    entries_.push_front(Entry{{key.bytes.begin(), key.bytes.end()}, key.hash, key.limit, key.page, result, bytes});
    bytes_ += bytes;
    while (entries_.size() > kMaxEntries || bytes_ > maxBytes_) {
      bytes_ -= entries_.back().size;
      entries_.pop_back();
    }
  }

private:
  static constexpr std::size_t kMaxEntries = 64;
  const std::size_t maxBytes_;

  struct Entry {
    std::vector<std::uint8_t> bytes;
    std::size_t hash;
    std::chrono::milliseconds limit;
    int page;
    Result result;
    std::size_t size;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;
  std::size_t bytes_ = 0;
};

}  // namespace pf

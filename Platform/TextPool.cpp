#include "Platform/TextPool.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Platform/Format.h"

namespace pf {

namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

std::mutex& poolMutex()
{
  static std::mutex mutex;
  return mutex;
}

// A pooled formatting by the identities of its format and arguments (the second may be absent).
struct FormattedKey {
  const char* format;
  const std::string* first;
  const std::string* second;
  bool operator==(const FormattedKey&) const = default;
};

struct FormattedKeyHash {
  std::size_t operator()(const FormattedKey& key) const
  {
    const std::hash<const void*> hash;
    std::size_t seed = hash(key.format);
    for (const void* part : {static_cast<const void*>(key.first), static_cast<const void*>(key.second)}) {
      seed ^= hash(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
  }
};

// Per thread, so that a hit takes no lock; each entry points into the pool, which never frees.
// As with texts, each entry remembers the one asked for after it (a node's sockets ask in the
// same order for every node of a class), which is compared first.
const std::string& pooledFormatting(const char* format, const std::string& first, const std::string* second)
{
  struct Remembered {
    const std::string* pooled = nullptr;
    std::pair<const FormattedKey, Remembered>* next = nullptr;
  };
  using Entry = std::pair<const FormattedKey, Remembered>;
  thread_local std::unordered_map<FormattedKey, Remembered, FormattedKeyHash> remembered;
  thread_local Entry* last = nullptr;
  const FormattedKey key{format, &first, second};
  Entry* entry = last != nullptr ? last->second.next : nullptr;
  if (entry == nullptr || !(entry->first == key)) {
    if (const auto found = remembered.find(key); found != remembered.end()) {
      entry = &*found;
    } else {
      const std::string& pooled =
        TextPool::text(second != nullptr ? pf::format(format, first, *second) : pf::format(format, first));
      entry = &*remembered.emplace(key, Remembered{&pooled}).first;
    }
    if (last != nullptr) {
      last->second.next = entry;
    }
  }
  last = entry;
  return *entry->second.pooled;
}

// The process's pool, behind its lock.
const std::string& sharedText(std::string_view text)
{
  // Node-based: pooled strings never move while others are added.
  static auto* const pool = new std::unordered_set<std::string, TextHash, std::equal_to<>>();
  const std::lock_guard lock(poolMutex());
  const auto found = pool->find(text);
  if (found != pool->end()) {
    return *found;
  }
  return *pool->emplace(text).first;
}

std::shared_ptr<const std::vector<std::string>> sharedList(const std::vector<std::string>& list)
{
  static auto* const pool = new std::map<std::vector<std::string>, std::shared_ptr<const std::vector<std::string>>>();
  const std::lock_guard lock(poolMutex());
  auto [entry, added] = pool->try_emplace(list);
  if (added) {
    entry->second = std::make_shared<const std::vector<std::string>>(list);
  }
  return entry->second;
}

}  // namespace

const std::string& TextPool::formatted(const char* format, const std::string& pooledArgument)
{
  return pooledFormatting(format, pooledArgument, nullptr);
}

const std::string& TextPool::formatted(const char* format, const std::string& pooledFirst,
                                      const std::string& pooledSecond)
{
  return pooledFormatting(format, pooledFirst, &pooledSecond);
}

const std::string& TextPool::text(std::string_view text)
{
  // Per thread, so that a hit takes no lock. Each text remembers the one asked for after it: a
  // node being built asks for its class's texts in the same order every time, so the text
  // expected next is compared first, without a look-up. The keys view the pooled copies, which
  // never move or go; entries of the map stay where they are too.
  struct Remembered {
    const std::string* pooled = nullptr;
    Remembered* next = nullptr;  // the text asked for after this one, the last time
  };
  thread_local std::unordered_map<std::string_view, Remembered> remembered;
  thread_local Remembered* last = nullptr;
  // The same text again (a row's name, then its label) leaves the order as it was.
  if (last != nullptr && *last->pooled == text) {
    return *last->pooled;
  }
  Remembered* entry = last != nullptr ? last->next : nullptr;
  if (entry == nullptr || *entry->pooled != text) {
    if (const auto found = remembered.find(text); found != remembered.end()) {
      entry = &found->second;
    } else {
      const std::string& pooled = sharedText(text);
      entry = &remembered.emplace(pooled, Remembered{&pooled}).first->second;
    }
    if (last != nullptr) {
      last->next = entry;
    }
  }
  last = entry;
  return *entry->pooled;
}

std::shared_ptr<const std::vector<std::string>> TextPool::list(const std::vector<std::string>& list)
{
  // Per thread by the texts' hash, so that a hit takes no lock and no walk of the shared map;
  // a hit is still compared whole.
  thread_local std::unordered_multimap<std::size_t, std::shared_ptr<const std::vector<std::string>>> remembered;
  std::size_t hash = list.size();
  for (const std::string& each : list) {
    hash ^= std::hash<std::string_view>{}(each) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  }
  const auto [first, last] = remembered.equal_range(hash);
  for (auto entry = first; entry != last; ++entry) {
    if (*entry->second == list) {
      return entry->second;
    }
  }
  std::shared_ptr<const std::vector<std::string>> pooled = sharedList(list);
  remembered.emplace(hash, pooled);
  return pooled;
}

}  // namespace pf

#pragma once

// What the XML form of a property list costs to write and read back, for the fuzz targets that
// check that round trip: the XML form writes a shared value in every place, so a few hundred
// bytes of shared objects may expand there to hundreds of megabytes, which tells nothing more
// of the writer.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "Platform/PlistValue.h"

namespace fuzzcost {

// A million values written, read and checked took 20 s under the sanitizers, and 4 MB of XML
// took 2 s of CPU, over the fuzzer's time limit on a busy machine: the round trip is checked up
// to about 1 MB of XML.
constexpr std::uint64_t kMaxExpandedForXml = 1 << 20;

// How deep containers nest in the value (a shared container measured once).
inline std::uint64_t nestingDepth(const pf::PlistValue& value, std::unordered_map<const void*, std::uint64_t>& measured)
{
  const void* storage = value.sharedStorage();
  if (storage != nullptr) {
    if (const auto found = measured.find(storage); found != measured.end()) {
      return found->second;
    }
  }
  std::uint64_t depth = 0;
  if (const auto* array = value.asArray()) {
    for (const auto& element : *array) {
      depth = std::max(depth, 1 + nestingDepth(element, measured));
    }
  }
  if (const auto* dictionary = value.asDictionary()) {
    for (const auto& entry : *dictionary) {
      depth = std::max(depth, 1 + nestingDepth(entry.value, measured));
    }
  }
  if (storage != nullptr) {
    measured.emplace(storage, depth);
  }
  return depth;
}

// What the value costs written out once every shared container is counted in each place, up
// to `limit` (the count stops growing there): `perValue` for each value (its tags and the
// indentation of its line) and a unit for each byte of its text or data.
inline std::uint64_t expandedCount(const pf::PlistValue& value, std::unordered_map<const void*, std::uint64_t>& counted,
                                   std::uint64_t limit, std::uint64_t perValue)
{
  const void* storage = value.sharedStorage();
  if (storage != nullptr) {
    if (const auto found = counted.find(storage); found != counted.end()) {
      return found->second;
    }
  }
  std::uint64_t count = perValue;
  if (const std::string* text = value.asString()) {
    count += text->size();
  } else if (const auto bytes = value.dataBytes()) {
    count += bytes->size();
  }
  if (const auto* array = value.asArray()) {
    for (const auto& element : *array) {
      count = std::min(limit, count + expandedCount(element, counted, limit, perValue));
    }
  }
  if (const auto* dictionary = value.asDictionary()) {
    for (const auto& entry : *dictionary) {
      count = std::min(limit, count + expandedCount(entry.value, counted, limit, perValue));
    }
  }
  if (storage != nullptr) {
    counted.emplace(storage, count);
  }
  return count;
}

// Whether the XML form of the value is within kMaxExpandedForXml.
inline bool xmlRoundTripAffordable(const pf::PlistValue& value)
{
  std::unordered_map<const void*, std::uint64_t> counted;
  std::unordered_map<const void*, std::uint64_t> measured;
  const std::uint64_t perValue = 16 + nestingDepth(value, measured);  // a tab of indentation a level
  return expandedCount(value, counted, kMaxExpandedForXml + 1, perValue) <= kMaxExpandedForXml;
}

}  // namespace fuzzcost

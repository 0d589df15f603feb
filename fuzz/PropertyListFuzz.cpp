// Property lists in either form: reading never fails badly, and whatever was read is written
// back in a form that reads again (the XML form well-formed for a strict reader too).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "FuzzCheck.h"
#include "Platform/Log.h"
#include "Platform/PropertyList.h"
#include "Platform/Unicode.h"
#include "Support/StrictXml.h"

namespace {

// Every string of the value is valid UTF-8, keys included. A shared container is checked once.
bool allTextValid(const pf::PlistValue& value, std::unordered_set<const void*>& checked, int depth = 0)
{
  if (depth > 600) {
    return false;
  }
  if (const std::string* text = value.asString()) {
    return pf::isValidUTF8(*text);
  }
  if (value.sharedStorage() != nullptr && !checked.insert(value.sharedStorage()).second) {
    return true;
  }
  if (const auto* array = value.asArray()) {
    for (const auto& element : *array) {
      if (!allTextValid(element, checked, depth + 1)) {
        return false;
      }
    }
  }
  if (const auto* dictionary = value.asDictionary()) {
    for (const auto& entry : *dictionary) {
      if (!pf::isValidUTF8(entry.key) || !allTextValid(entry.value, checked, depth + 1)) {
        return false;
      }
    }
  }
  return true;
}

// How deep containers nest in the value (a shared container measured once).
std::uint64_t nestingDepth(const pf::PlistValue& value, std::unordered_map<const void*, std::uint64_t>& measured)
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
std::uint64_t expandedCount(const pf::PlistValue& value, std::unordered_map<const void*, std::uint64_t>& counted,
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

// The XML form writes a shared value in every place: a file of a few hundred bytes of shared
// objects may expand there to hundreds of megabytes, which tells nothing more of the writer.
// A million values written, read and checked took 20 s under the sanitizers: the round trip is
// checked up to about 4 MB of XML.
constexpr std::uint64_t kMaxExpandedForXml = 1 << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  pf::setLogEcho(false);
  std::string error;
  const auto value = pf::readPropertyList(std::span<const std::uint8_t>(data, size), &error);
  if (!value) {
    return 0;
  }
  std::unordered_set<const void*> checked;
  FUZZ_CHECK(allTextValid(*value, checked));
  if (const auto binary = pf::binaryPropertyList(*value)) {
    FUZZ_CHECK(pf::readPropertyList(std::span<const std::uint8_t>(*binary), &error).has_value());
  }
  std::unordered_map<const void*, std::uint64_t> counted;
  std::unordered_map<const void*, std::uint64_t> measured;
  const std::uint64_t perValue = 16 + nestingDepth(*value, measured);  // a tab of indentation a level
  if (expandedCount(*value, counted, kMaxExpandedForXml + 1, perValue) > kMaxExpandedForXml) {
    return 0;
  }
  if (const auto xml = pf::xmlPropertyList(*value)) {
    FUZZ_CHECK(testsupport::xmlWellFormednessError(*xml).empty());
    FUZZ_CHECK(pf::readPropertyList(*xml, &error).has_value());
  }
  return 0;
}

// How many times a page's annotations have poppler draw each stream. poppler draws the appearance
// of every entry of a page's /Annots, each time it is listed, however many annotations share one
// appearance: 10,000 annotations naming one form of 200 squares take it 5 s, as the form drawn
// 10,000 times by a content stream does. The page's /Annots and what its annotations name are
// read a step of indirection at a time (the annotations, then the dictionaries they name, then
// theirs), each object read at most once a step, so time and memory go by the file's size
// however the annotations share their parts.

#include "Platform/PdfScanParts.h"

#include <algorithm>
#include <iterator>

namespace pf::pdfscan {

bool leadsAway(std::string_view key)
{
  static constexpr std::string_view kKeys[] = {"Parent", "Kids", "P",     "Dest", "D",     "Pg",
                                               "Next",   "Prev", "First", "Last", "Thumb"};
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

namespace {

// Objects at one step of indirection from the annotations, each with the times it is reached.
using Weights = std::unordered_map<std::int64_t, std::int64_t>;

// Dictionaries given by reference below an annotation that are followed (an /AP, then its states).
constexpr int kMostSteps = 2;

}  // namespace

std::unordered_map<std::int64_t, std::int64_t> annotationDraws(const Found& found, std::span<const std::uint8_t> page)
{
  std::unordered_map<std::int64_t, std::int64_t> draws;
  const ObjectFacts facts = factsOf(readOnBody(found, page));
  Weights annotations;
  // What an annotation written in the array names: a stream it draws, or a dictionary of its own
  // (an /AP or states by reference) a step further.
  Weights next;
  std::unordered_map<std::int64_t, bool> isStream;  // of the objects named, found once each
  const auto named = [&](const ObjectFacts::Reference& reference, std::int64_t times, Weights& further) {
    if (leadsAway(reference.key)) {
      return;
    }
    const auto [known, added] = isStream.try_emplace(reference.number, false);
    if (added) {
      const auto definitions = found.objects.find(reference.number);
      if (definitions == found.objects.end()) {
        return;
      }
      for (const auto body : definitions->second) {
        known->second = known->second || factsOf(body).stream;
      }
    }
    if (known->second) {
      draws[reference.number] = saturatingAdd(draws[reference.number], times);
    } else {
      further[reference.number] = saturatingAdd(further[reference.number], times);
    }
  };
  std::vector<std::int64_t> listed;
  for (const ObjectFacts::Reference& reference : facts.references) {
    if (reference.key == "Annots" && reference.inTopDictionary) {
      listed.push_back(reference.number);
    } else if (reference.topKey == "Annots" && !reference.inTopDictionary) {
      named(reference, 1, next);  // within an annotation written in the page's array
    }
  }
  // "/Annots 9 0 R": an array of its own, whose entries are the annotations.
  const auto array = listed.size() == 1 ? found.objects.find(listed.front()) : found.objects.end();
  if (array != found.objects.end()) {
    std::vector<ObjectFacts> arrays;
    for (const auto body : array->second) {
      arrays.push_back(factsOf(readOnBody(found, body)));
    }
    if (std::none_of(arrays.begin(), arrays.end(), [](const ObjectFacts& f) { return f.stream || f.dictionary; })) {
      listed.clear();
      for (const ObjectFacts& entries : arrays) {
        for (const ObjectFacts::Reference& reference : entries.references) {
          if (reference.key.empty()) {
            listed.push_back(reference.number);
          } else {
            named(reference, 1, next);
          }
        }
      }
    }
  }
  for (const std::int64_t number : listed) {
    annotations[number] = saturatingAdd(annotations[number], 1);
  }
  // The annotations, then the dictionaries they name by reference, a step at a time.
  Weights current = std::move(annotations);
  for (int step = 0; step <= kMostSteps && !current.empty(); ++step) {
    Weights further = step == 0 ? std::move(next) : Weights();
    for (const auto& [number, times] : current) {
      const auto definitions = found.objects.find(number);
      if (definitions == found.objects.end()) {
        continue;
      }
      for (const auto body : definitions->second) {
        const ObjectFacts object = factsOf(readOnBody(found, body));
        if (object.stream) {
          draws[number] = saturatingAdd(draws[number], times);
          continue;
        }
        for (const ObjectFacts::Reference& reference : object.references) {
          named(reference, times, further);
        }
      }
    }
    current = std::move(further);
  }
  return draws;
}

}  // namespace pf::pdfscan

/*
 * Marks one longest strictly increasing run of the keys that are not skipped. Each key extends or
 * replaces an entry of ends and records its predecessor, and the chain is walked back from the
 * last end.
 */
#include "MorvNode/Editor/KeptOrder.h"

#include <algorithm>

std::vector<bool> inLongestIncreasingRun(const std::vector<std::size_t>& keys, std::size_t skipped)
{
  // ends[k]: the index in `keys` of the smallest last key of an increasing run of length k + 1.
  std::vector<std::size_t> ends;
  std::vector<std::size_t> previous(keys.size(), skipped);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == skipped) {
      continue;
    }
    const auto at = std::lower_bound(ends.begin(), ends.end(), keys[i],
                                     [&keys](std::size_t end, std::size_t key) { return keys[end] < key; });
    if (at != ends.begin()) {
      previous[i] = *(at - 1);
    }
    if (at == ends.end()) {
      ends.push_back(i);
    } else {
      *at = i;
    }
  }
  std::vector<bool> in(keys.size(), false);
  // For keys {3, 1, 2}, ends becomes {1, 2} with previous[2] = 1, so indexes 1 and 2 are marked.
  for (std::size_t i = ends.empty() ? skipped : ends.back(); i != skipped; i = previous[i]) {
    in[i] = true;
  }
  return in;
}

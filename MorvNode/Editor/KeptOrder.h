#pragma once

#include <cstddef>
#include <vector>

// Which of `keys` (those other than `skipped`) form a longest run that increases in their order:
// the members of a list that kept their order when others moved. Restacking a canvas, only the
// others need to move (a node brought to the front and its connections, say). O(n log n).
std::vector<bool> inLongestIncreasingRun(const std::vector<std::size_t>& keys, std::size_t skipped);

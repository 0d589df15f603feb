#pragma once

#include <cstddef>
#include <string>

#include "Platform/PlistValue.h"

namespace pf {

// What a log line quotes of a value read from a file.
constexpr std::size_t kLoggedDescriptionBytes = 2000;

// The value's description() cut to at most `maxBytes` (on a character boundary) and an
// ellipsis, for values read from a file, which may be megabytes: what lies past the cut is not
// visited.
std::string loggedDescription(const PlistValue& value, std::size_t maxBytes = kLoggedDescriptionBytes);

}  // namespace pf

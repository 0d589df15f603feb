#pragma once

#include <cstddef>
#include <string>

#include "Platform/PlistValue.h"

namespace pf {

// What a log line quotes of a value read from a file, and of a name read from a file (which a
// warning may quote too).
constexpr std::size_t kLoggedDescriptionBytes = 2000;
constexpr std::size_t kLoggedNameBytes = 200;

// The text cut to at most `maxBytes` (on a character boundary) and an ellipsis: a name read
// from a file can be megabytes long, and each record of a file may give it again.
std::string loggedText(const std::string& text, std::size_t maxBytes = kLoggedNameBytes);

// The value's description() cut to at most `maxBytes` (on a character boundary) and an
// ellipsis, for values read from a file, which may be megabytes: what lies past the cut is not
// visited.
std::string loggedDescription(const PlistValue& value, std::size_t maxBytes = kLoggedDescriptionBytes);

}  // namespace pf

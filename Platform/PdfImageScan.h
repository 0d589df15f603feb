#pragma once

#include <cstdint>
#include <span>

namespace pf {

// The pixels a PDF's image XObjects claim in all (Width x Height of each dictionary of /Subtype
// /Image, saturating), found in the bytes themselves without drawing anything: in the file's own
// dictionaries and in its object streams (/Type /ObjStm, FlateDecode), each inflated at most to
// a size in proportion to the file's. A size given by reference is looked up among the objects
// that are a whole number (in the file or in its object streams); one not found there, and inline
// images in content streams, are not counted. Time and memory go by the file's size.
std::int64_t claimedImagePixels(std::span<const std::uint8_t> pdf);

}  // namespace pf

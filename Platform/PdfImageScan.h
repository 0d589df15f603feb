#pragma once

#include <cstdint>
#include <span>

namespace pf {

// The pixels a PDF's image XObjects claim in all (Width x Height of each dictionary of /Subtype
// /Image, saturating), found in the bytes themselves without drawing anything: in the file's own
// dictionaries and in its object streams (/Type /ObjStm, FlateDecode), each inflated at most to
// a size in proportion to the file's. Time and memory go by the file's size. Images whose size is
// given by an indirect reference, and inline images in content streams, are not counted.
std::int64_t claimedImagePixels(std::span<const std::uint8_t> pdf);

}  // namespace pf

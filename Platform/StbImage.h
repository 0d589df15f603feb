#pragma once

#include <cstdint>
#include <span>
#include <string>

// stb_image's BMP reader, compiled on its own in StbImage.cpp (not part of the public interface):
// the library is built there from Debian's header with that one reader and with its own
// sanitizer settings, apart from our checks around it in StbImageCodec.cpp.
namespace pf::stb {

// The size a BMP's header states (the height negative for rows stored top first); false with
// the library's reason when it does not read the header.
bool bmpInfo(std::span<const std::uint8_t> bytes, int* width, int* height, std::string* failure);

// The picture as straight RGBA bytes, 4 a pixel, top row first, in a buffer from std::malloc
// that the caller frees; nullptr with the library's reason when it refuses the data.
std::uint8_t* loadBmpRgba(std::span<const std::uint8_t> bytes, int* width, int* height, std::string* failure);

}  // namespace pf::stb

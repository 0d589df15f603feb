// stb_image, built from Debian's header with only its BMP reader: none of its other readers
// (PNG, JPEG, PSD...) can be reached. It reports failures as a return value and a per-thread
// reason (no jumps, no exceptions). The checks that bound what a file may make it do are ours,
// in StbImageCodec.cpp.

#include "Platform/StbImage.h"

#include <climits>
#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 32767  // limits::kBitmapSide
// The output buffer is adopted by a bitmap, which frees it with std::free.
#define STBI_MALLOC(size) std::malloc(size)
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#include <stb_image.h>

namespace pf::stb {

bool bmpInfo(std::span<const std::uint8_t> bytes, int* width, int* height, std::string* failure)
{
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    *failure = "unreadable size";
    return false;
  }
  int components = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), width, height, &components)) {
    *failure = stbi_failure_reason();
    return false;
  }
  return true;
}

std::uint8_t* loadBmpRgba(std::span<const std::uint8_t> bytes, int* width, int* height, std::string* failure)
{
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    *failure = "unreadable size";
    return nullptr;
  }
  int components = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), width, height, &components, 4);
  if (pixels == nullptr) {
    *failure = stbi_failure_reason();
  }
  return pixels;
}

}  // namespace pf::stb

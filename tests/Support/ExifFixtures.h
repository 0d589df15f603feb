#pragma once

// JPEG fixtures with an EXIF orientation, as cameras write them, made from our own encoder's
// output.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "Platform/Bitmap.h"
#include "Platform/ImageCodec.h"

namespace testsupport {

// An APP1 EXIF block whose first directory holds the orientation (and one other tag before it,
// as cameras write them), in either byte order.
inline std::vector<std::uint8_t> exifSegment(int orientation, bool bigEndian)
{
  std::vector<std::uint8_t> tiff;
  const auto put16 = [&](unsigned value) {
    if (bigEndian) {
      tiff.push_back(static_cast<std::uint8_t>(value >> 8));
      tiff.push_back(static_cast<std::uint8_t>(value));
    } else {
      tiff.push_back(static_cast<std::uint8_t>(value));
      tiff.push_back(static_cast<std::uint8_t>(value >> 8));
    }
  };
  const auto put32 = [&](std::uint32_t value) {
    if (bigEndian) {
      put16(value >> 16);
      put16(value & 0xffff);
    } else {
      put16(value & 0xffff);
      put16(value >> 16);
    }
  };
  tiff.push_back(bigEndian ? 'M' : 'I');
  tiff.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  put32(8);  // the first directory follows the header
  put16(2);  // two entries
  put16(271), put16(2), put32(4), put32(0);  // "Make", its text elsewhere (never read)
  put16(274), put16(3), put32(1), put16(static_cast<unsigned>(orientation)), put16(0);
  put32(0);  // no next directory
  const std::uint8_t prefix[] = {0xff, 0xe1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  std::vector<std::uint8_t> segment(sizeof prefix + tiff.size());
  std::copy(std::begin(prefix), std::end(prefix), segment.begin());
  std::copy(tiff.begin(), tiff.end(), segment.begin() + static_cast<std::ptrdiff_t>(sizeof prefix));
  const std::size_t length = segment.size() - 2;
  segment[2] = static_cast<std::uint8_t>(length >> 8);
  segment[3] = static_cast<std::uint8_t>(length);
  return segment;
}

// Our encoder's JPEG (JFIF, `dpiX` on both axes, then `dpiY` patched in) with the EXIF block
// after the JFIF marker, where cameras put it.
inline std::vector<std::uint8_t> jpegWithExifOrientation(const pf::Bitmap& stored, int orientation, double dpiX,
                                                         double dpiY, bool bigEndian = false)
{
  std::vector<std::uint8_t> jpeg = *pf::encodeJpeg(stored, 1.0, {255, 255, 255, 255}, dpiX);
  // SOI, then APP0 "JFIF": length at 4, density unit at 13, X density at 14, Y density at 16.
  jpeg[16] = static_cast<std::uint8_t>(static_cast<int>(dpiY) >> 8);
  jpeg[17] = static_cast<std::uint8_t>(static_cast<int>(dpiY));
  const std::size_t afterJfif = 4 + ((static_cast<std::size_t>(jpeg[4]) << 8) | jpeg[5]);
  const std::vector<std::uint8_t> exif = exifSegment(orientation, bigEndian);
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(afterJfif), exif.begin(), exif.end());
  return jpeg;
}

}  // namespace testsupport

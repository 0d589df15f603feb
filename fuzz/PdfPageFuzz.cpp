// A PDF page read and drawn as the import box reads and draws it: the file opened by poppler, its
// page's pictures priced by what they decode to and its forms by what they draw (claimedPagePixels),
// then, when it is taken, the page drawn at a quarter of its size and into a thumbnail of 128
// pixels. Whatever the bytes, this ends without a crash, a hang or a leak.
// Ghostscript is left out (PATH holds no gs here): it is a process of its own with a limit of its
// own, and without it nothing but the scan stands between the bytes and poppler, so a slow unit
// here is a page the scan lets through at more than it costs. Pages far larger than a screen are
// drawn by their size as a bitmap's cap allows, as the box draws them.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>

#include "FuzzCheck.h"
#include "Platform/Ghostscript.h"
#include "Platform/Image.h"
#include "Platform/Log.h"
#include "Platform/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  // Once, before the first input (the corpus replay calls no initialiser of its own).
  static const bool withoutGhostscript = [] { return ::setenv("PATH", "/nonexistent", 1) == 0; }();
  FUZZ_CHECK(withoutGhostscript);
  pf::setLogEcho(false);
  FUZZ_CHECK(!pf::Ghostscript::isAvailable());
  const std::span<const std::uint8_t> bytes(data, size);
  if (pf::sniffImageFormat(bytes) != pf::ImageFormat::Pdf) {
    return 0;
  }
  const pf::ImageRefusalCapture refusal;  // what a refused page says goes no further
  for (int page = 0; page < 2; ++page) {
    const auto image = pf::Image::fromPdf(bytes, page);
    if (!image) {
      continue;
    }
    const pf::Size pageSize = image->size();
    if (!(pageSize.width > 0.0) || !(pageSize.height > 0.0)) {
      continue;
    }
    (void)image->renderedBitmap(0.25);
    const double thumbnail = 128.0 / std::max(pageSize.width, pageSize.height);
    (void)image->renderedBitmap(thumbnail);
  }
  return 0;
}

// A PDF page read and drawn as the import box reads and draws it: the file opened by poppler, its
// page's pictures priced by what they decode to and its forms by what they draw (claimedPagePixels),
// then, when it is taken, the page drawn at a quarter of its size and into a thumbnail of 128
// pixels. Whatever the bytes, this ends without a crash, a hang or a leak.
// Ghostscript is left out (PATH holds no gs here), and so is the page's drawing apart that stands
// in for it (a stand-in that writes an empty page takes its place): both are processes of their own
// with limits of their own, and without them nothing but the scan stands between the bytes and
// poppler, so a slow unit here is a page the scan lets through at more than it costs. Pages far larger than a screen are
// drawn by their size as a bitmap's cap allows, as the box draws them.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "FuzzCheck.h"
#include "Platform/Ghostscript.h"
#include "Platform/Image.h"
#include "Platform/Log.h"
#include "Platform/ImageCodec.h"
#include "Platform/PdfDocument.h"

namespace {

// A page-drawing program that draws nothing: it writes an empty SVG page where it is told to
// (its third argument), so every page it is asked of is taken. It lives in a folder of this
// process's own, removed when the process ends.
char standInFolder[] = "/tmp/pdf-page-fuzz-XXXXXX";

bool drawApartStandIn()
{
  if (::mkdtemp(standInFolder) == nullptr) {
    return false;
  }
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(standInFolder, ignored);
  });
  const std::filesystem::path program = std::filesystem::path(standInFolder) / "draws-nothing";
  {
    std::ofstream out(program);
    out << "#!/bin/sh\nprintf '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>' > \"$3\"\n";
    if (!out) {
      return false;
    }
  }
  std::error_code error;
  std::filesystem::permissions(program, std::filesystem::perms::owner_all, error);
  if (error) {
    return false;
  }
  pf::PdfDocument::setPageSvgProgram(program.string());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  // Once, before the first input (the corpus replay calls no initialiser of its own).
  static const bool withoutGhostscript = [] { return ::setenv("PATH", "/nonexistent", 1) == 0; }();
  FUZZ_CHECK(withoutGhostscript);
  static const bool standIn = drawApartStandIn();
  FUZZ_CHECK(standIn);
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

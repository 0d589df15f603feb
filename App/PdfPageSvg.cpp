// morvalis-pdf-page-svg INPUT.pdf PAGE OUTPUT.svg
//
// Writes page PAGE (from 1) of a PDF as an SVG page, for the application's Paths mode
// (PdfDocument::pageAsSvg runs it). It is a process of its own because Cairo's SVG surface keeps
// a little of every translucent group it writes until the process ends: here, that is at once.
// Exit status 0 when the SVG was written; otherwise 1, with the reason on standard error.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Platform/FileAccess.h"
#include "Platform/PdfDocument.h"

// What Cairo keeps is freed with the process: a leak check at its end would only report that.
extern "C" const char* __lsan_default_options()
{
  return "detect_leaks=0";
}

int main(int argc, char** argv)
{
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s INPUT.pdf PAGE OUTPUT.svg\n", argc > 0 ? argv[0] : "morvalis-pdf-page-svg");
    return 2;
  }
  char* end = nullptr;
  const long page = std::strtol(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || page < 1 || page > 1000000) {
    std::fprintf(stderr, "Error, no page %s\n", argv[2]);
    return 1;
  }
  // The caller keeps its PDFs to what it may read; this only guards against an unexpected file.
  constexpr std::size_t kMostBytes = std::size_t{1} << 30;
  const std::optional<std::vector<std::uint8_t>> bytes = pf::readRegularFile(argv[1], kMostBytes);
  if (!bytes) {
    return 1;  // logged
  }
  const std::shared_ptr<const pf::PdfDocument> document = pf::PdfDocument::fromData(*bytes);
  if (!document) {
    return 1;  // logged
  }
  const std::optional<std::string> svg = document->drawPageAsSvg(static_cast<int>(page - 1));
  if (!svg) {
    return 1;  // logged
  }
  std::ofstream out(argv[3], std::ios::binary);
  out.write(svg->data(), static_cast<std::streamsize>(svg->size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "Error, could not write %s\n", argv[3]);
    return 1;
  }
  return 0;
}

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Bitmap.h"
#include "Platform/DrawingContext.h"
#include "Platform/ImageCodec.h"
#include "Platform/Surface.h"

namespace testsupport {

inline std::vector<std::uint8_t> bytesOf(std::string_view text)
{
  return {text.begin(), text.end()};
}

// A one-page PDF of the given size made with Cairo: `draw` paints into it (y-down from the
// page's top-left, points). Empty when Cairo fails.
inline std::vector<std::uint8_t> pdfBytes(pf::Size pageSize, const std::function<void(pf::DrawingContext&)>& draw)
{
  std::optional<pf::Surface> surface = pf::Surface::pdf(pageSize);
  if (!surface) {
    return {};
  }
  {
    pf::DrawingContext context(*surface);
    draw(context);
  }
  if (!surface->finish()) {
    return {};
  }
  return surface->takeData();
}

// A small EPS file around a drawing body, with the prolog aliases of common drawing programs.
inline std::string epsText(const std::string& body, int width = 100, int height = 100)
{
  return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " + std::to_string(width) + " " + std::to_string(height) +
         "\n%%EndComments\n%%BeginProlog\n/m { moveto } bind def\n/l { lineto } bind def\n/f { fill } bind def\n"
         "/h { closepath } bind def\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n%%BeginPageSetup\n%%EndPageSetup\n" +
         body + "\nshowpage\n%%PageTrailer\n%%Trailer\n%%EOF\n";
}

// An SVG of small triangles on a 100 x 100 drawing, at least `bytes` long: text that deflates
// well, as large imported files do.
inline std::string manyTrianglesSvg(std::size_t bytes)
{
  std::string svg = R"~(<svg width="100" height="100">)~";
  for (long i = 0; svg.size() < bytes; ++i) {
    const long x = i * 37 % 90;
    const long y = i * 53 % 90;
    svg += "<path d=\"M" + std::to_string(x) + " " + std::to_string(y) + " L" + std::to_string(x + 9) + " " +
           std::to_string(y) + " L" + std::to_string(x + 4) + " " + std::to_string(y + 9) + " Z\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

// A PNG of `side` x `side` pixels of noise, which deflate cannot shrink: some 3 bytes of file a
// pixel, as honest as a photo. Empty when it cannot be made.
inline std::vector<std::uint8_t> noisePng(int side, std::uint32_t seed)
{
  std::optional<pf::Bitmap> bitmap = pf::Bitmap::create(side, side);
  if (!bitmap) {
    return {};
  }
  std::uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      state = state * 1664525u + 1013904223u;
      bitmap->setPixel(x, y, {static_cast<std::uint8_t>(state >> 24), static_cast<std::uint8_t>(state >> 16),
                              static_cast<std::uint8_t>(state >> 8), 255});
    }
  }
  return pf::encodePng(*bitmap).value_or(std::vector<std::uint8_t>());
}

}  // namespace testsupport

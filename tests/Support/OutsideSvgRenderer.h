#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Bitmap.h"
#include "Platform/ImageCodec.h"

namespace testsupport {

// The rsvg-convert program on PATH (librsvg's command-line renderer), an independent reader of
// SVG files; empty when it is not installed.
inline std::filesystem::path rsvgConvertProgram()
{
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    if (folder.empty()) {
      continue;
    }
    std::error_code error;
    const std::filesystem::path candidate = std::filesystem::path(folder) / "rsvg-convert";
    if (std::filesystem::is_regular_file(candidate, error)) {
      return candidate;
    }
  }
  return {};
}

// The SVG text as rsvg-convert draws it at `width` x `height` pixels; the files are written to
// and read from `folder` under `stem`. nullopt when the program fails.
inline std::optional<pf::Bitmap> rsvgConverted(const std::string& svgText, int width, int height,
                                               const std::filesystem::path& folder, const std::string& stem)
{
  const std::filesystem::path program = rsvgConvertProgram();
  if (program.empty()) {
    return std::nullopt;
  }
  const std::filesystem::path input = folder / (stem + ".svg");
  const std::filesystem::path output = folder / (stem + ".png");
  {
    std::ofstream file(input, std::ios::binary);
    file << svgText;
  }
  const auto quoted = [](const std::filesystem::path& path) {
    std::string text = "'";
    text += path.string();
    text += '\'';
    return text;
  };
  const std::string command = quoted(program) + " --width " + std::to_string(width) + " --height " +
                              std::to_string(height) + " --output " + quoted(output) + " " + quoted(input);
  if (std::system(command.c_str()) != 0) {
    return std::nullopt;
  }
  std::ifstream file(output, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::optional<pf::DecodedBitmap> decoded = pf::decodePng(bytes);
  if (!decoded) {
    return std::nullopt;
  }
  return std::move(decoded->bitmap);
}

// The mean difference of two pictures of one size, 0 to 255: each pixel laid over white, the
// largest of its three channel differences, averaged over the pixels. -1 for pictures of
// different sizes.
inline double meanDifferenceOverWhite(const pf::Bitmap& a, const pf::Bitmap& b)
{
  if (a.width() != b.width() || a.height() != b.height() || a.width() == 0 || a.height() == 0) {
    return -1.0;
  }
  const auto overWhite = [](int channel, int alpha) { return (channel * alpha + 255 * (255 - alpha)) / 255.0; };
  double total = 0.0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const pf::Bitmap::Rgba8 p = a.pixel(x, y);
      const pf::Bitmap::Rgba8 q = b.pixel(x, y);
      total += std::max({std::abs(overWhite(p.red, p.alpha) - overWhite(q.red, q.alpha)),
                         std::abs(overWhite(p.green, p.alpha) - overWhite(q.green, q.alpha)),
                         std::abs(overWhite(p.blue, p.alpha) - overWhite(q.blue, q.alpha))});
    }
  }
  return total / (static_cast<double>(a.width()) * a.height());
}

}  // namespace testsupport

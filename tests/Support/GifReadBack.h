#pragma once

// Reads an animated GIF back with giflib, independently of our writer: frame count, loop record,
// delays, the screen size, and the colours of every frame.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "Platform/Bitmap.h"

namespace testsupport {

struct GifRead {
  int frames = 0;
  std::optional<int> loopCount;  // from the NETSCAPE2.0 record
  // Straight colour of a pixel of the last frame; alpha 0 for the transparent index.
  pf::Bitmap::Rgba8 pixel(int x, int y) const { return last[static_cast<std::size_t>(y * width + x)]; }
  int width = 0;
  int height = 0;
  std::vector<pf::Bitmap::Rgba8> last;
  // Straight colours of every frame, alpha 0 for the transparent index.
  std::vector<std::vector<pf::Bitmap::Rgba8>> frameColors;
  std::vector<int> delays;  // hundredths of a second, per frame
};

inline GifRead readGif(const std::filesystem::path& path)
{
  GifRead result;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
    return result;
  }
  result.frames = gif->ImageCount;
  result.width = gif->SWidth;
  // The loop record comes before the first frame, among that frame's extension blocks.
  const auto findLoop = [&result](const ExtensionBlock* blocks, int count) {
    for (int e = 0; e + 1 < count; ++e) {
      if (blocks[e].Function == APPLICATION_EXT_FUNC_CODE && blocks[e].ByteCount == 11 &&
          std::string(reinterpret_cast<const char*>(blocks[e].Bytes), 11) == "NETSCAPE2.0") {
        const ExtensionBlock& data = blocks[e + 1];
        result.loopCount = data.Bytes[1] | (data.Bytes[2] << 8);
      }
    }
  };
  findLoop(gif->ExtensionBlocks, gif->ExtensionBlockCount);
  if (gif->ImageCount > 0) {
    findLoop(gif->SavedImages[0].ExtensionBlocks, gif->SavedImages[0].ExtensionBlockCount);
  }
  for (int i = 0; i < gif->ImageCount; ++i) {
    GraphicsControlBlock frameControl{};
    DGifSavedExtensionToGCB(gif, i, &frameControl);
    result.delays.push_back(frameControl.DelayTime);
  }
  result.height = gif->SHeight;
  // Every frame covers the whole screen (our writer's frames do).
  for (int frame = 0; frame < gif->ImageCount; ++frame) {
    const SavedImage& image = gif->SavedImages[frame];
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(gif, frame, &control);
    const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
    std::vector<pf::Bitmap::Rgba8> colors;
    for (int i = 0; i < image.ImageDesc.Width * image.ImageDesc.Height; ++i) {
      const int index = image.RasterBits[i];
      const GifColorType color = map->Colors[index];
      colors.push_back({color.Red, color.Green, color.Blue,
                        static_cast<std::uint8_t>(index == control.TransparentColor ? 0 : 255)});
    }
    result.frameColors.push_back(std::move(colors));
  }
  if (!result.frameColors.empty()) {
    result.last = result.frameColors.back();
  }
  DGifCloseFile(gif, &error);
  return result;
}

}  // namespace testsupport

// GIF reading through giflib and single-picture writing through GifWriter (declared in
// ImageCodec.h).

#include "Platform/ImageCodec.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "Platform/CodecSupport.h"
#include "Platform/GifWriter.h"
#include "Platform/Log.h"

namespace pf {

namespace {

struct GifInput {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;
};

int gifInput(GifFileType* gif, GifByteType* out, int length)
{
  auto* input = static_cast<GifInput*>(gif->UserData);
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(length, 0)), input->size - input->offset);
  std::memcpy(out, input->data + input->offset, count);
  input->offset += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* gif) const
  {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

std::string gifErrorText(int error)
{
  const char* text = GifErrorString(error);
  return text ? text : "unknown error";
}

// Skips the data blocks of an extension, reading its graphics control block when it is one.
bool readExtension(GifFileType* gif, int* transparentIndex)
{
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
    return false;
  }
  if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
    GraphicsControlBlock control{};
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
      *transparentIndex = control.TransparentColor;
    }
  }
  while (block) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
      return false;
    }
  }
  return true;
}

// Writes a frame's line of colour indices into its row of the picture (`row`, the whole width);
// transparent and unknown indices leave the row's pixels as they are.
void placeLine(const GifPixelType* line, const GifImageDesc& frame, const ColorMapObject& map, int transparentIndex,
               std::span<std::uint32_t> row)
{
  const int width = static_cast<int>(row.size());
  for (int column = 0; column < frame.Width; ++column) {
    const int x = frame.Left + column;
    const int index = line[column];
    if (x < 0 || x >= width || index == transparentIndex || index >= map.ColorCount) {
      continue;
    }
    const GifColorType c = map.Colors[index];
    row[static_cast<std::size_t>(x)] = Bitmap::premultipliedWord({c.Red, c.Green, c.Blue, 255});
  }
}

// Interlaced frames store their rows in four passes: from these rows, every so many.
constexpr int kPassStart[] = {0, 4, 2, 1};
constexpr int kPassStep[] = {8, 8, 4, 2};

// The interlaced first frame of a picture over its budget: its rows, pass by pass, are summed
// for the whole reduced picture and averaged at the end (PassReducer), to the words the same
// frame not interlaced is read as. The sums it holds meanwhile are kept within the file's
// budget: where they would not fit, it is reduced further. Rows of the screen the frame does not
// cover are transparent and add nothing. A frame whose colours are all greys (a black and white
// scan), opaque or transparent, is summed from its indices: beside the reduced picture it holds
// a 16-bit count a block, not three words.
std::optional<DecodedBitmap> decodeInterlacedFrameReduced(GifFileType* gif, int width, int height,
                                                          int transparentIndex, int factor, std::size_t fileBytes)
{
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  // The colour of each index as placeLine draws it: the transparent index and those past the
  // map's end leave the pixel transparent.
  std::vector<Bitmap::Rgba8> colours(256, Bitmap::Rgba8{0, 0, 0, 0});
  for (int index = 0; index < map->ColorCount && index < 256; ++index) {
    const GifColorType c = map->Colors[index];
    colours[static_cast<std::size_t>(index)] = {c.Red, c.Green, c.Blue, 255};
  }
  if (transparentIndex >= 0 && transparentIndex < 256) {
    colours[static_cast<std::size_t>(transparentIndex)] = {0, 0, 0, 0};
  }
  codec::PassReducer::Sums sums = codec::PassReducer::sumsForPackedColours(8, colours);
  if (sums == codec::PassReducer::Sums::OpaqueGreys &&
      (frame.Left != 0 || frame.Top != 0 || frame.Width < width || frame.Height < height)) {
    sums = codec::PassReducer::Sums::Greys;  // the screen around the frame is transparent
  }
  const bool greys = sums != codec::PassReducer::Sums::Colours;
  factor = codec::PassReducer::reducedFactorWithin(width, height, factor, sums, filePixelBudget(fileBytes));
  if (factor > codec::kMaxReduction) {
    codec::refuseOverBudget("GIF", width, height, fileBytes, "too little left to read it reduced");
    return std::nullopt;
  }
  auto reducer = codec::PassReducer::create(width, height, factor, sums);
  if (!reducer) {
    codec::refuse("GIF", codec::kNoMemoryForPicture);
    return std::nullopt;
  }
  if (greys) {
    reducer->setPackedColours(8, colours);
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
  int rowsRead = 0;
  for (int pass = 0; pass < 4; ++pass) {
    for (int frameRow = kPassStart[pass]; frameRow < frame.Height; frameRow += kPassStep[pass]) {
      if (rowsRead++ % codec::kCancelCheckRows == 0 && codec::readCalledOff("GIF")) {
        return std::nullopt;
      }
      if (DGifGetLine(gif, line.data(), frame.Width) != GIF_OK) {
        codec::refuse("GIF", codec::kDamagedData, gifErrorText(gif->Error));
        return std::nullopt;
      }
      const int y = frame.Top + frameRow;
      if (y < 0 || y >= height) {
        continue;
      }
      if (greys) {
        // The frame's columns from its left edge, those past the screen left out.
        reducer->addPackedPixels(y, frame.Left, 1, frame.Width, line.data());
        continue;
      }
      std::fill(row.begin(), row.end(), 0u);
      placeLine(line.data(), frame, *map, transparentIndex, row);
      reducer->addWordRow(y, row.data());
    }
  }
  codec::noteReducedRead("GIF", width, height, factor, fileBytes);
  return DecodedBitmap{reducer->take(), 72.0 / factor, 72.0 / factor};
}

// The first frame of a picture over its budget, its rows averaged in blocks of `factor` x
// `factor` as they are decoded.
std::optional<DecodedBitmap> decodeFrameReduced(GifFileType* gif, int width, int height, int transparentIndex,
                                                int factor, std::size_t fileBytes)
{
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (frame.Interlace) {
    return decodeInterlacedFrameReduced(gif, width, height, transparentIndex, factor, fileBytes);
  }
  auto reducer = codec::BoxReducer::create(width, height, factor);
  if (!reducer) {
    codec::refuse("GIF", codec::kNoMemoryForPicture);
    return std::nullopt;
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    if (y % codec::kCancelCheckRows == 0 && codec::readCalledOff("GIF")) {
      return std::nullopt;
    }
    // Rows of the screen above and below the frame are transparent: a frame of a few pixels on
    // a screen of 200 million costs the rows of the reduced picture, not the screen's.
    const int frameRow = y - frame.Top;
    if (frameRow < 0 || frameRow >= frame.Height) {
      reducer->addClearRow();
      continue;
    }
    std::fill(row.begin(), row.end(), 0u);
    if (DGifGetLine(gif, line.data(), frame.Width) != GIF_OK) {
      codec::refuse("GIF", codec::kDamagedData, gifErrorText(gif->Error));
      return std::nullopt;
    }
    placeLine(line.data(), frame, *map, transparentIndex, row);
    reducer->addWordRow(row.data());
  }
  codec::noteReducedRead("GIF", width, height, factor, fileBytes);
  return DecodedBitmap{reducer->take(), 72.0 / factor, 72.0 / factor};
}

}  // namespace

std::optional<DecodedBitmap> decodeGif(std::span<const std::uint8_t> bytes)
{
  GifInput input{bytes.data(), bytes.size(), 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, gifInput, &error));
  if (!gif) {
    codec::refuse("GIF", codec::kDamagedData, gifErrorText(error));
    return std::nullopt;
  }
  const int width = gif->SWidth;
  const int height = gif->SHeight;
  if (!Bitmap::isAllowedSize(width, height)) {
    codec::refuseSize("GIF", width, height);
    return std::nullopt;
  }
  int transparentIndex = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) {
      codec::refuse("GIF", codec::kDamagedData, gifErrorText(gif->Error));
      return std::nullopt;
    }
    if (record == EXTENSION_RECORD_TYPE) {
      if (!readExtension(gif.get(), &transparentIndex)) {
        codec::refuse("GIF", codec::kDamagedData, gifErrorText(gif->Error));
        return std::nullopt;
      }
      continue;
    }
    if (record == TERMINATE_RECORD_TYPE) {
      codec::refuse("GIF", codec::kDamagedData, "no image");
      return std::nullopt;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) {
      continue;
    }
    if (DGifGetImageDesc(gif.get()) != GIF_OK) {
      codec::refuse("GIF", codec::kDamagedData, gifErrorText(gif->Error));
      return std::nullopt;
    }
    // The first frame only; later frames of an animation are not shown.
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || frame.Width < 1 || frame.Height < 1 ||
        static_cast<std::int64_t>(frame.Width) * frame.Height > limits::kBitmapPixels) {
      codec::refuse("GIF", codec::kDamagedData, "frame without colours or of size " + std::to_string(frame.Width) + " x " +
                                                  std::to_string(frame.Height));
      return std::nullopt;
    }
    const int factor = codec::reductionFactor(width, height, fullSizePixelBudget(bytes.size()));
    if (factor > codec::kMaxReduction) {
      codec::refuseOverBudget("GIF", width, height, bytes.size(), "too little left to read it reduced");
      return std::nullopt;
    }
    if (factor > 1) {
      return decodeFrameReduced(gif.get(), width, height, transparentIndex, factor, bytes.size());
    }
    auto bitmap = Bitmap::create(width, height);
    if (!bitmap) {
      codec::refuse("GIF", codec::kNoMemoryForPicture);
      return std::nullopt;
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = frame.Interlace ? kPassStart[pass] : 0;
      const int step = frame.Interlace ? kPassStep[pass] : 1;
      for (int row = start, done = 0; row < frame.Height; row += step, ++done) {
        if (done % codec::kCancelCheckRows == 0 && codec::readCalledOff("GIF")) {
          return std::nullopt;
        }
        if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK) {
          codec::refuse("GIF", codec::kDamagedData, gifErrorText(gif->Error));
          return std::nullopt;
        }
        const int y = frame.Top + row;
        if (y < 0 || y >= height) {
          continue;
        }
        placeLine(line.data(), frame, *map, transparentIndex, bitmap->row(y));
      }
    }
    return DecodedBitmap{std::move(*bitmap), 72.0, 72.0};
  }
}

std::optional<std::vector<std::uint8_t>> encodeGif(const Bitmap& bitmap)
{
  GifWriter writer(bitmap.width(), bitmap.height(), std::nullopt);
  if (!writer.addFrame(bitmap, 0.0)) {
    return std::nullopt;
  }
  return writer.finish();
}

}  // namespace pf

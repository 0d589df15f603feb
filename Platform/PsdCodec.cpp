// Photoshop (PSD) reading (declared in ImageCodec.h): the composite picture that a file stores
// beside its layers for readers that do not draw layers.
//
// The file: a 26-byte header (channels, size, bits a channel, colour mode), three sections that
// each begin with their length (colour mode data, image resources, layers and masks), then the
// composite: a compression code and one plane a channel, either raw samples or PackBits runs after
// a table of every row's length. Samples are big-endian. The planes are the colours of the mode
// (grey; red, green, blue; or cyan, magenta, yellow, black stored as 255 less the ink, so 255 is
// no ink), then any extra channels.
//
// An extra channel is transparency only where the layer section says so: a negative layer count
// marks the first extra channel as the composite's transparency. Otherwise an extra channel is a
// saved selection, and the picture is opaque. Photoshop stores a translucent composite over
// white, and white is taken back out; other writers store its colours straight, which shows where
// a colour is darker than white could leave it (255 less the alpha), and those are only
// premultiplied.
//
// Before the bitmap is allocated, the bytes the header claims are checked against the file: the
// planes of raw samples, or the row table and every row's runs (PackBits gives at most 128 bytes
// for two). Work and memory stay bounded by the file.

#include "Platform/ImageCodec.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/CodecSupport.h"
#include "Platform/Log.h"

namespace pf {

namespace {

constexpr std::uint32_t kModeGrey = 1;
constexpr std::uint32_t kModeRgb = 3;
constexpr std::uint32_t kModeCmyk = 4;

// The colour planes of the modes read, 0 for the others.
std::uint32_t colourPlanes(std::uint32_t mode)
{
  switch (mode) {
  case kModeGrey:
    return 1;
  case kModeRgb:
    return 3;
  case kModeCmyk:
    return 4;
  default:
    return 0;
  }
}

// Big-endian reads that never pass the end: `at` moves on, and `ok` turns false for good at the
// first read past the end.
class BigEndianReader {
public:
  explicit BigEndianReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint32_t read(std::size_t length)
  {
    if (!ok_ || at_ > bytes_.size() || length > bytes_.size() - at_) {
      ok_ = false;
      return 0;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
      value = (value << 8) | bytes_[at_ + i];
    }
    at_ += length;
    return value;
  }
  void skip(std::uint64_t length)
  {
    if (!ok_ || length > bytes_.size() - std::min(at_, bytes_.size())) {
      ok_ = false;
      return;
    }
    at_ += static_cast<std::size_t>(length);
  }
  bool ok() const { return ok_; }
  std::size_t at() const { return at_; }
  void moveTo(std::size_t at)
  {
    at_ = at;
    ok_ = ok_ && at <= bytes_.size();
  }

private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

const char* colourModeName(std::uint32_t mode)
{
  switch (mode) {
  case 0:
    return "black and white";
  case 1:
    return "greyscale";
  case 2:
    return "indexed";
  case 3:
    return "RGB";
  case 4:
    return "CMYK";
  case 7:
    return "multichannel";
  case 8:
    return "duotone";
  case 9:
    return "Lab";
  default:
    return "of an unknown colour mode";
  }
}

// Whether the layers and masks section (from its length field at `at`) marks the composite's
// first extra channel as its transparency: a negative layer count, in the layer info itself or,
// for files of 16 and 32 bits, in the "Lr16", "Lr32" or "Layr" block that follows it.
bool layerSectionMarksTransparency(std::span<const std::uint8_t> bytes, std::size_t at)
{
  BigEndianReader reader(bytes);
  reader.moveTo(at);
  const std::uint32_t sectionLength = reader.read(4);
  if (!reader.ok() || sectionLength < 4) {
    return false;
  }
  const std::size_t sectionEnd = reader.at() + std::min<std::size_t>(sectionLength, bytes.size() - reader.at());
  const auto negative = [](std::uint32_t count) { return (count & 0x8000u) != 0; };
  const std::uint32_t layerInfoLength = reader.read(4);
  const std::size_t layerInfoStart = reader.at();
  if (layerInfoLength >= 2) {
    const std::uint32_t count = reader.read(2);
    return reader.ok() && negative(count);
  }
  reader.moveTo(layerInfoStart + layerInfoLength);
  reader.skip(reader.read(4));  // global layer mask info
  // Tagged blocks: "8BIM" or "8B64", a key, a length and the data, each padded to an even length.
  while (reader.ok() && reader.at() + 12 <= sectionEnd) {
    const std::uint32_t signature = reader.read(4);
    if (signature != 0x3842494du && signature != 0x38423634u) {  // "8BIM", "8B64"
      return false;
    }
    const std::uint32_t key = reader.read(4);
    const std::uint32_t length = reader.read(4);
    if (key == 0x4c723136u || key == 0x4c723332u || key == 0x4c617972u) {  // "Lr16", "Lr32", "Layr"
      const std::uint32_t count = length >= 2 ? reader.read(2) : 0;
      return reader.ok() && negative(count);
    }
    reader.skip(length + (length & 1u));
  }
  return false;
}

// Unpacks one row of PackBits runs into `row`; false when the runs end before the row is full.
// A run that passes the row's end is cut there.
bool unpackRow(std::span<const std::uint8_t> runs, std::span<std::uint8_t> row)
{
  std::size_t in = 0;
  std::size_t out = 0;
  while (out < row.size()) {
    if (in >= runs.size()) {
      return false;
    }
    const std::uint8_t header = runs[in++];
    if (header == 128) {
      continue;  // no operation
    }
    if (header < 128) {
      const std::size_t literal = header + 1u;
      if (literal > runs.size() - in) {
        return false;
      }
      const std::size_t kept = std::min(literal, row.size() - out);
      std::copy_n(runs.begin() + static_cast<std::ptrdiff_t>(in), kept, row.begin() + static_cast<std::ptrdiff_t>(out));
      in += literal;
      out += kept;
      continue;
    }
    if (in >= runs.size()) {
      return false;
    }
    const std::size_t repeat = 257u - header;
    const std::size_t kept = std::min(repeat, row.size() - out);
    std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(out), kept, runs[in++]);
    out += kept;
  }
  return true;
}

struct PsdLayout {
  int width = 0;
  int height = 0;
  std::uint32_t channels = 0;       // in the file
  std::uint32_t colours = 3;        // the planes of the colour mode: 1, 3 or 4
  std::uint32_t channelsRead = 3;   // the colours, and transparency when the file has it
  std::uint32_t bytesPerSample = 1;
  bool runLength = false;
  std::size_t dataStart = 0;                   // the first plane, or the row table
  std::vector<std::uint32_t> rowLengths;       // of the runs, channel by channel, when run-length
};

// Writes one row of one channel's samples into the bitmap's words (0xAARRGGBB, straight colour):
// grey into red, green and blue; red, green and blue (or cyan, magenta and yellow, turned to
// colour when black comes) into their lanes; black and transparency into the top byte. The first
// colour channel sets the top byte to 255.
void placeRow(const PsdLayout& layout, std::uint32_t channel, const std::uint8_t* samples, std::uint32_t* words)
{
  const bool grey = layout.colours == 1 && channel == 0;
  const int shift = channel >= 3 || (layout.colours == 1 && channel == 1) ? 24 : 16 - 8 * static_cast<int>(channel);
  const std::uint32_t keep = ~(0xffu << shift);
  const bool black = layout.colours == 4 && channel == 3;
  for (int x = 0; x < layout.width; ++x) {
    std::uint32_t value = samples[static_cast<std::size_t>(x) * layout.bytesPerSample];
    if (layout.bytesPerSample == 2) {
      value = ((value << 8 | samples[static_cast<std::size_t>(x) * 2 + 1]) + 128) / 257;
    }
    if (grey) {
      words[x] = 0xff000000u | value << 16 | value << 8 | value;
    } else if (black) {
      // Each stored sample is the share of light its ink lets through; black lets through `value`.
      const std::uint32_t w = words[x];
      const auto lit = [&](int at) { return (((w >> at) & 0xffu) * value + 127) / 255 << at; };
      words[x] = 0xff000000u | lit(16) | lit(8) | lit(0);
    } else {
      words[x] = channel == 0 ? 0xff000000u | value << 16 : (words[x] & keep) | value << shift;
    }
  }
}

// Whether a translucent composite can have been stored over white: no colour of a pixel darker
// than white leaves under its alpha (a pixel of alpha a over white is at least 255 - a, give or
// take a level of rounding). Words hold straight colour with alpha in the top byte.
bool storedOverWhite(const Bitmap& bitmap)
{
  const std::uint32_t* words = bitmap.data();
  const std::size_t count = static_cast<std::size_t>(bitmap.width()) * bitmap.height();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t w = words[i];
    const std::uint32_t least = 255 - (w >> 24);
    const std::uint32_t darkest = std::min({(w >> 16) & 0xffu, (w >> 8) & 0xffu, w & 0xffu});
    if (darkest + 1 < least) {
      return false;
    }
  }
  return true;
}

// Each pixel of `bitmap` (alpha in the top byte) that is not opaque replaced by what
// `channel(word, alpha, shift)` makes of each of its colour channels, its alpha kept.
template <typename Channel>
void changeTranslucentPixels(Bitmap& bitmap, Channel channel)
{
  std::uint32_t* words = bitmap.data();
  const std::size_t count = static_cast<std::size_t>(bitmap.width()) * bitmap.height();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t w = words[i];
    const std::uint32_t alpha = w >> 24;
    if (alpha == 255) {
      continue;
    }
    words[i] = alpha << 24 | channel(w, alpha, 16) | channel(w, alpha, 8) | channel(w, alpha, 0);
  }
}

// A composite stored over white, with straight alpha in the top byte: white taken back out
// gives the premultiplied colour c - (255 - alpha), no less than 0.
void removeWhiteMatte(Bitmap& bitmap)
{
  changeTranslucentPixels(bitmap, [](std::uint32_t w, std::uint32_t alpha, int shift) {
    const std::uint32_t matte = 255 - alpha;
    const std::uint32_t c = (w >> shift) & 0xffu;
    return (c > matte ? c - matte : 0u) << shift;
  });
}

// Straight colour, alpha in the top byte, premultiplied in place.
void premultiply(Bitmap& bitmap)
{
  changeTranslucentPixels(bitmap, [](std::uint32_t w, std::uint32_t alpha, int shift) {
    return (((w >> shift) & 0xffu) * alpha + 127) / 255 << shift;
  });
}

}  // namespace

std::optional<DecodedBitmap> decodePsd(std::span<const std::uint8_t> bytes)
{
  BigEndianReader reader(bytes);
  const std::uint32_t signature = reader.read(4);
  const std::uint32_t version = reader.read(2);
  reader.skip(6);
  PsdLayout layout;
  layout.channels = reader.read(2);
  const std::uint32_t height = reader.read(4);
  const std::uint32_t width = reader.read(4);
  const std::uint32_t depth = reader.read(2);
  const std::uint32_t mode = reader.read(2);
  if (!reader.ok() || signature != 0x38425053u) {  // "8BPS"
    codec::refuse("PSD", codec::kDamagedData, "header truncated or not a Photoshop file");
    return std::nullopt;
  }
  if (version != 1) {
    codec::refuse("PSD", "large-document Photoshop files (PSB) are not supported");
    return std::nullopt;
  }
  layout.colours = colourPlanes(mode);
  if (layout.colours == 0) {
    codec::refuse("PSD", std::string("only RGB, greyscale and CMYK Photoshop files are supported (this one is ") +
                             colourModeName(mode) + ")");
    return std::nullopt;
  }
  if (depth != 8 && depth != 16) {
    codec::refuse("PSD", "Photoshop files of " + std::to_string(depth) +
                             " bits a channel are not supported (only of 8 and 16)");
    return std::nullopt;
  }
  if (layout.channels < layout.colours) {
    codec::refuse("PSD", codec::kDamagedData,
                  std::string(colourModeName(mode)) + " in " + std::to_string(layout.channels) + " channels");
    return std::nullopt;
  }
  if (!Bitmap::isAllowedSize(width, height)) {
    codec::refuseSize("PSD", width, height);
    return std::nullopt;
  }
  layout.width = static_cast<int>(width);
  layout.height = static_cast<int>(height);
  layout.bytesPerSample = depth / 8;
  // Colour mode data and image resources are skipped; the layer section is only asked whether
  // the composite has transparency.
  reader.skip(reader.read(4));
  reader.skip(reader.read(4));
  const std::size_t layerSection = reader.at();
  reader.skip(reader.read(4));
  const std::uint32_t compression = reader.read(2);
  if (!reader.ok()) {
    codec::refuse("PSD", codec::kDamagedData, "its sections run past its end");
    return std::nullopt;
  }
  if (compression > 1) {
    codec::refuse("PSD", "ZIP-compressed Photoshop pictures are not supported");
    return std::nullopt;
  }
  layout.runLength = compression == 1;
  const bool transparency =
      layout.channels > layout.colours && layerSectionMarksTransparency(bytes, layerSection);
  layout.channelsRead = layout.colours + (transparency ? 1 : 0);
  layout.dataStart = reader.at();

  // What the file holds against what its header claims, before anything is allocated.
  const std::uint64_t available = bytes.size() - layout.dataStart;
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * layout.bytesPerSample;
  std::string shortfall;
  if (!layout.runLength) {
    const std::uint64_t needed = rowBytes * height * layout.channelsRead;
    if (needed > available) {
      shortfall = std::to_string(available) + " bytes of pixel data for " + std::to_string(needed);
    }
  } else {
    const std::uint64_t tableBytes = static_cast<std::uint64_t>(height) * layout.channels * 2;
    const std::uint64_t leastRun = (rowBytes + 127) / 128 * 2;
    if (tableBytes > available) {
      shortfall = "its row table is cut";
    } else {
      layout.rowLengths.resize(static_cast<std::size_t>(height) * layout.channelsRead);
      std::uint64_t stored = 0;
      for (std::size_t i = 0; i < layout.rowLengths.size(); ++i) {
        const std::uint32_t length = reader.read(2);
        if (length < leastRun) {
          shortfall = "a row of " + std::to_string(length) + " bytes for " + std::to_string(rowBytes);
          break;
        }
        layout.rowLengths[i] = length;
        stored += length;
      }
      if (shortfall.empty() && stored > available - tableBytes) {
        shortfall = std::to_string(available - tableBytes) + " bytes of runs for rows of " + std::to_string(stored);
      }
      layout.dataStart += static_cast<std::size_t>(tableBytes);
    }
  }
  if (!shortfall.empty()) {
    codec::refuse("PSD", codec::kClaimsMorePixelsThanFileHolds,
                  std::to_string(width) + " x " + std::to_string(height) + " pixels, " + shortfall);
    return std::nullopt;
  }

  auto bitmap = Bitmap::createForOverwrite(layout.width, layout.height);
  if (!bitmap) {
    codec::refuse("PSD", codec::kNoMemoryForPicture);
    return std::nullopt;
  }
  std::vector<std::uint8_t> row(layout.runLength ? static_cast<std::size_t>(rowBytes) : 0);
  std::size_t at = layout.dataStart;
  for (std::uint32_t channel = 0; channel < layout.channelsRead; ++channel) {
    for (int y = 0; y < layout.height; ++y) {
      const std::uint8_t* samples = bytes.data() + at;
      if (layout.runLength) {
        const std::uint32_t length = layout.rowLengths[channel * height + static_cast<std::size_t>(y)];
        if (!unpackRow(bytes.subspan(at, length), row)) {
          codec::refuse("PSD", codec::kDamagedData, "the runs of row " + std::to_string(y) + " end too early");
          return std::nullopt;
        }
        samples = row.data();
        at += length;
      } else {
        at += static_cast<std::size_t>(rowBytes);
      }
      placeRow(layout, channel, samples, bitmap->row(y).data());
    }
  }
  if (transparency) {
    if (storedOverWhite(*bitmap)) {
      removeWhiteMatte(*bitmap);
    } else {
      premultiply(*bitmap);
    }
  }
  return DecodedBitmap{std::move(*bitmap), 72.0, 72.0};
}

}  // namespace pf

// What a PDF picture decodes to, read from its own stream rather than from its dictionary: poppler
// hands a picture's data to the decoder its filter names, which decodes the picture the data
// describes whatever /Width and /Height say (a dictionary of 100 x 100 over a JPEG of 30000 x
// 30000 decodes 900 million pixels). Read here without decoding anything:
//   - DCTDecode: the frame header (SOF0 to SOF15 but DHT, JPG and DAC) found by walking the
//     markers from SOI, its lines and samples per line;
//   - JPXDecode: the SIZ marker of the codestream (a bare one, or inside the jp2c box of a JP2
//     file), each component's plane of (Xsiz - XOsiz) x (Ysiz - YOsiz) reduced by its sampling,
//     since the decoder holds a plane a component; a JP2 file's ihdr too, when larger;
//   - JBIG2Decode: the page information of each page (width x height, or x the end of its last
//     stripe when the height is left open), or, when they come to more, the regions of its region
//     segments and the patterns of its pattern dictionaries, each of which the decoder decodes
//     pixel by pixel into a bitmap of its own before it is placed on its page (a scan's one region
//     over its page is counted once).
// The filters before the picture's (Flate, ASCIIHex, ASCII85, LZW, RunLength) and the file's
// encryption are undone over the first kHeaderBytes of output only. Limits: a header not found in
// those bytes leaves the size unknown (and the page is refused, not guessed); a JBIG2 stream's
// globals (/JBIG2Globals, symbol dictionaries) and a CCITT picture's /DecodeParms are not read.

#include "Platform/PdfScanParts.h"

#include <algorithm>
#include <iterator>

namespace pf::pdfscan {

namespace {

// The output read for a picture's header once the filters before the picture's are undone: its
// markers or segments before the size come first in any file an encoder writes, and a few
// kilobytes hold them; a megabyte leaves room for large metadata before a JPEG's frame.
constexpr std::size_t kHeaderBytes = std::size_t{1} << 20;

std::uint32_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count)
{
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = value << 8 | bytes[at + i];
  }
  return value;
}

bool has(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count)
{
  return at <= bytes.size() && count <= bytes.size() - at;
}

// The JPEG frame's lines x samples per line; nullopt when no frame comes before the first scan
// or the end.
std::optional<std::int64_t> jpegPixels(std::span<const std::uint8_t> data)
{
  // Bytes before the start of the picture are passed over, as the decoder passes over them.
  static constexpr std::uint8_t kStart[] = {0xff, 0xd8};
  const auto start = std::search(data.begin(), data.end(), std::begin(kStart), std::end(kStart));
  if (start == data.end()) {
    return std::nullopt;
  }
  std::size_t at = static_cast<std::size_t>(start - data.begin()) + 2;
  while (has(data, at, 2)) {
    if (data[at] != 0xff) {
      ++at;  // bytes between segments: libjpeg passes over them to the next marker
      continue;
    }
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xff) {
      ++at;  // fill byte
      continue;
    }
    at += 2;
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
      continue;  // TEM, RSTn, SOI: no length
    }
    if (marker == 0xd9 || marker == 0xda || !has(data, at, 2)) {
      return std::nullopt;  // EOI or a scan before any frame
    }
    const std::size_t length = bigEndian(data, at, 2);
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame) {
      if (length < 7 || !has(data, at, 7)) {
        return std::nullopt;
      }
      return pixelsOf(bigEndian(data, at + 5, 2), bigEndian(data, at + 3, 2));
    }
    at += std::max<std::size_t>(length, 2);
  }
  return std::nullopt;
}

// The planes a JPEG 2000 codestream's SIZ marker describes, in samples; nullopt without one.
std::optional<std::int64_t> codestreamPixels(std::span<const std::uint8_t> data)
{
  // SOC, then SIZ: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz, Csiz, then
  // Ssiz, XRsiz and YRsiz for each component.
  if (!has(data, 0, 42) || data[0] != 0xff || data[1] != 0x4f || data[2] != 0xff || data[3] != 0x51) {
    return std::nullopt;
  }
  const std::int64_t xSize = bigEndian(data, 8, 4), ySize = bigEndian(data, 12, 4);
  const std::int64_t xOffset = bigEndian(data, 16, 4), yOffset = bigEndian(data, 20, 4);
  const std::int64_t width = xSize - xOffset, height = ySize - yOffset;
  const std::size_t components = bigEndian(data, 40, 2);
  std::int64_t samples = 0;
  for (std::size_t i = 0; i < components; ++i) {
    const std::size_t at = 42 + 3 * i;
    if (!has(data, at, 3)) {
      // The components the header is cut before are taken at full size.
      samples = saturatingAdd(samples, saturatingTimes(static_cast<std::int64_t>(components - i), pixelsOf(width, height)));
      break;
    }
    const std::int64_t xStep = std::max<std::int64_t>(1, data[at + 1]), yStep = std::max<std::int64_t>(1, data[at + 2]);
    samples = saturatingAdd(samples, pixelsOf((width + xStep - 1) / xStep, (height + yStep - 1) / yStep));
  }
  return std::max(samples, pixelsOf(width, height));
}

// A JP2 file's boxes: the codestream of its jp2c box, or the size its ihdr box gives (height,
// width, components), whichever is larger; a bare codestream as it stands.
std::optional<std::int64_t> jpxPixels(std::span<const std::uint8_t> data)
{
  if (const auto bare = codestreamPixels(data)) {
    return bare;
  }
  std::optional<std::int64_t> pixels;
  const auto take = [&](std::int64_t found) { pixels = std::max(pixels.value_or(0), found); };
  // Boxes within boxes are walked through the jp2h superbox only, where ihdr stands.
  std::vector<std::span<const std::uint8_t>> levels{data};
  while (!levels.empty()) {
    std::span<const std::uint8_t> level = levels.back();
    levels.pop_back();
    std::size_t at = 0;
    while (has(level, at, 8)) {
      std::uint64_t length = bigEndian(level, at, 4);
      const std::uint32_t type = bigEndian(level, at + 4, 4);
      std::size_t header = 8;
      if (length == 1) {
        if (!has(level, at, 16)) {
          break;
        }
        length = std::uint64_t{bigEndian(level, at + 8, 4)} << 32 | bigEndian(level, at + 12, 4);
        header = 16;
      } else if (length == 0) {
        length = level.size() - at;
      }
      if (length < header) {
        break;
      }
      const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(length, level.size() - at)) + at;
      const std::span<const std::uint8_t> content = level.subspan(at + header, end - at - header);
      if (type == 0x6a703268 /* jp2h */ && levels.size() < 4) {
        levels.push_back(content);
      } else if (type == 0x69686472 /* ihdr */ && has(content, 0, 10)) {
        take(saturatingTimes(std::max<std::int64_t>(1, bigEndian(content, 8, 2)),
                             pixelsOf(bigEndian(content, 4, 4), bigEndian(content, 0, 4))));
      } else if (type == 0x6a703263 /* jp2c */) {
        if (const auto codestream = codestreamPixels(content)) {
          take(*codestream);
        }
      }
      at = end;
    }
  }
  return pixels;
}

// The pixels a JBIG2 stream of embedded segments (no file header, as a PDF holds them) has its
// decoder make: its pages', or its regions' and pattern dictionaries' when they come to more.
// Nullopt when no segment can be read.
std::optional<std::int64_t> jbig2Pixels(std::span<const std::uint8_t> data)
{
  std::int64_t pixels = 0;  // of the pages
  std::int64_t decoded = 0;  // of the regions and patterns
  bool any = false;
  std::size_t at = 0;
  std::int64_t openWidth = 0;   // of a page whose height is left to its stripes
  std::int64_t openHeight = 0;  // the end of its last stripe so far
  const auto closeOpenPage = [&] {
    pixels = saturatingAdd(pixels, pixelsOf(openWidth, openHeight));
    openWidth = openHeight = 0;
  };
  while (has(data, at, 6)) {
    const std::uint32_t number = bigEndian(data, at, 4);
    const std::uint8_t flags = data[at + 4];
    const unsigned type = flags & 0x3f;
    at += 5;
    std::uint32_t referred = data[at] >> 5;
    if (referred == 7) {
      if (!has(data, at, 4)) {
        break;
      }
      referred = bigEndian(data, at, 4) & 0x1fffffff;
      at += 4 + (referred + 8) / 8;
    } else {
      at += 1;
    }
    const std::size_t referredSize = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
    at += referred * referredSize + ((flags & 0x40) ? 4 : 1);
    if (!has(data, at, 4)) {
      break;
    }
    const std::uint32_t length = bigEndian(data, at, 4);
    at += 4;
    const std::span<const std::uint8_t> segment = data.subspan(std::min(at, data.size()));
    any = true;
    switch (type) {
    case 48:  // page information: width, height (0xffffffff: striped, ended by its stripes)
      if (has(segment, 0, 8)) {
        closeOpenPage();
        const std::uint32_t height = bigEndian(segment, 4, 4);
        if (height == 0xffffffff) {
          openWidth = bigEndian(segment, 0, 4);
        } else {
          pixels = saturatingAdd(pixels, pixelsOf(bigEndian(segment, 0, 4), height));
        }
      }
      break;
    case 50:  // end of stripe: the last row of the stripe
      if (has(segment, 0, 4)) {
        openHeight = std::max<std::int64_t>(openHeight, std::int64_t{bigEndian(segment, 0, 4)} + 1);
      }
      break;
    case 16:  // pattern dictionary: flags, width, height, largest grey value
      if (has(segment, 0, 7)) {
        decoded = saturatingAdd(decoded, saturatingTimes(std::int64_t{bigEndian(segment, 3, 4)} + 1,
                                                         pixelsOf(segment[1], segment[2])));
      }
      break;
    case 4: case 6: case 7: case 20: case 22: case 23: case 36: case 38: case 39: case 40: case 42: case 43:
      // a region: its information (width, height, x, y) comes first
      if (has(segment, 0, 8)) {
        decoded = saturatingAdd(decoded, pixelsOf(bigEndian(segment, 0, 4), bigEndian(segment, 4, 4)));
      }
      break;
    default:
      break;
    }
    if (length == 0xffffffff) {
      break;  // a region of unknown length runs to a marker; its size is counted above
    }
    at += length;
  }
  closeOpenPage();
  return any ? std::optional<std::int64_t>(std::max(pixels, decoded)) : std::nullopt;
}

}  // namespace

PictureSize decodedPictureSize(const Found& found, const ObjectFacts& facts)
{
  PictureSize size;
  if (!facts.stream || facts.filters.empty() || facts.filters.size() > kMostFilters) {
    return size;
  }
  const std::string_view last = facts.filters.back();
  std::optional<std::int64_t> (*reader)(std::span<const std::uint8_t>) = nullptr;
  if (last == "DCTDecode" || last == "DCT") {
    reader = jpegPixels;
  } else if (last == "JPXDecode") {
    reader = jpxPixels;
  } else if (last == "JBIG2Decode") {
    reader = jbig2Pixels;
  } else {
    return size;
  }
  size.known = false;
  std::vector<std::uint8_t> decoded;
  const std::optional<std::span<const std::uint8_t>> input = dataToFilter(found, facts, decoded);
  if (!input) {
    return size;
  }
  std::span<const std::uint8_t> data = *input;
  bool cut = false;
  for (std::size_t i = 0; i + 1 < facts.filters.size(); ++i) {
    bool thisCut = false;
    std::optional<std::vector<std::uint8_t>> undone = undoneFilter(facts.filters[i], data, kHeaderBytes, thisCut);
    if (!undone) {
      return size;  // a filter the scan does not undo before a picture's: its size is unknown
    }
    decoded = std::move(*undone);
    cut = cut || thisCut;
    data = decoded;
  }
  if (const auto pixels = reader(data)) {
    size.known = true;
    size.pixels = *pixels;
  } else if (!cut && !facts.predictor) {
    // The whole data was read and holds no size: the decoder finds nothing to decode either.
    size.known = true;
  }
  return size;
}

std::int64_t largestOf(const Found& found, std::int64_t direct, const std::vector<std::int64_t>& references)
{
  std::int64_t side = direct;
  for (const std::int64_t reference : references) {
    const auto known = found.integers.find(reference);
    if (known != found.integers.end()) {
      side = std::max(side, known->second);
    }
  }
  return side;
}

std::int64_t picturePixels(const Found& found, const ObjectFacts& facts)
{
  const std::int64_t stated = pixelsOf(largestOf(found, facts.width, facts.widthReferences),
                                       largestOf(found, facts.height, facts.heightReferences));
  return std::max(stated, decodedPictureSize(found, facts).pixels);
}

}  // namespace pf::pdfscan

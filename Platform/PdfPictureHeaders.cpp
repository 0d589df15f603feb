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
//     over its page is counted once); and the same of the segments of its globals
//     (/DecodeParms /JBIG2Globals), which the decoder reads first, as its own;
//   - CCITTFaxDecode: /DecodeParms /Columns (1728 unless given) x /Rows, the rows the decoder
//     makes of that many pixels each (at least one), whatever its coding (/K).
// The filters before the picture's (Flate, ASCIIHex, ASCII85, LZW, RunLength) and the file's
// encryption are undone over the first kHeaderBytes of output only. Limits: a header not found in
// those bytes leaves the size unknown (and the page is refused, not guessed). The symbols of a
// JBIG2 symbol dictionary are coded within its data: they are decoded for their sizes
// (PdfJbig2Symbols.cpp) up to what the file may hold; a dictionary coded in a way not decoded
// there (Huffman tables, refinement, contexts taken from another) counts its declared symbols
// only, the rest left to the page's measurement as for any picture.

#include "Platform/PdfScanParts.h"

#include <algorithm>
#include <iterator>

#include "Platform/ImageCodec.h"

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

// How a JBIG2 stream's segments are read: symbol dictionaries are decoded up to `most` pixels;
// `cut` tells that the data read stops short of the stream's; `unknown` is set when a symbol
// dictionary cannot be priced (its data runs out before its symbols, or is cut short).
struct Jbig2Reading {
  std::int64_t most = 0;
  bool cut = false;
  bool unknown = false;
};

// The pixels a JBIG2 stream of embedded segments (no file header, as a PDF holds them) has its
// decoder make: its pages', or its regions', pattern dictionaries' and symbol dictionaries' when
// they come to more. Nullopt when no segment can be read.
std::optional<std::int64_t> jbig2Pixels(std::span<const std::uint8_t> data, Jbig2Reading& reading)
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
    case 0:  // symbol dictionary: its symbols decoded for their sizes
      if (length == 0xffffffff || (length > segment.size() && reading.cut)) {
        reading.unknown = true;
      } else if (const std::optional<std::int64_t> symbols =
                     jbig2SymbolPixels(segment.first(std::min<std::size_t>(length, segment.size())),
                                       std::max<std::int64_t>(0, reading.most - decoded))) {
        decoded = saturatingAdd(decoded, *symbols);
      } else {
        reading.unknown = true;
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

// What the stream `facts` describes reads as once the filters before its last are undone, over
// kHeaderBytes at most (`cut` set when there was more); nullopt when the data cannot be decrypted
// or a filter before the last is not one the scan undoes.
std::optional<std::span<const std::uint8_t>> dataBeforeLastFilter(const Found& found, const ObjectFacts& facts,
                                                                  std::vector<std::uint8_t>& storage, bool& cut)
{
  const std::optional<std::span<const std::uint8_t>> input = dataToFilter(found, facts, storage);
  if (!input) {
    return std::nullopt;
  }
  std::span<const std::uint8_t> data = *input;
  for (std::size_t i = 0; i + 1 < facts.filters.size(); ++i) {
    bool thisCut = false;
    std::optional<std::vector<std::uint8_t>> undone = undoneFilter(facts.filters[i], data, kHeaderBytes, thisCut);
    if (!undone) {
      return std::nullopt;
    }
    storage = std::move(*undone);
    cut = cut || thisCut;
    data = storage;
  }
  return data;
}

// The picture's dictionary, read from its object's start to its data; nullopt when it cannot be.
std::optional<Value> pictureDictionary(const ObjectFacts& facts)
{
  if (facts.body == nullptr || facts.data.data() == nullptr || facts.data.data() < facts.body) {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> head(facts.body, static_cast<std::size_t>(facts.data.data() - facts.body));
  Lexer lexer(head, 0);
  std::optional<Value> dictionary = valueOf(lexer);
  if (!dictionary || dictionary->kind != Lexer::Kind::DictionaryOpen) {
    return std::nullopt;
  }
  return dictionary;
}

// The decode parameters of the picture's own filter, the last: /DecodeParms (or /DP), a
// dictionary or an array of one for each filter; null when there are none.
const Value* lastFilterParameters(const Value& dictionary, std::size_t filters)
{
  const Value* parameters = dictionary["DecodeParms"];
  if (!parameters) {
    parameters = dictionary["DP"];
  }
  if (parameters && parameters->kind == Lexer::Kind::ArrayOpen) {
    parameters = filters > 0 && parameters->items.size() >= filters ? &parameters->items[filters - 1] : nullptr;
  }
  return parameters && parameters->kind == Lexer::Kind::DictionaryOpen ? parameters : nullptr;
}

// A whole number given directly or by reference to an object that is one; nullopt otherwise.
std::optional<std::int64_t> numberOf(const Found& found, const Value* value)
{
  if (value && value->reference >= 0) {
    const auto known = found.integers.find(value->reference);
    return known == found.integers.end() ? std::nullopt : std::optional<std::int64_t>(known->second);
  }
  return wholeNumberOf(value);
}

// The pixels a CCITT picture's decoder makes: /Columns (1728 unless given, at least 1) by /Rows
// (at least one).
std::int64_t ccittPixels(const Found& found, const Value* parameters)
{
  const std::int64_t columns = std::max<std::int64_t>(1, numberOf(found, parameters ? (*parameters)["Columns"] : nullptr).value_or(1728));
  const std::int64_t rows = std::max<std::int64_t>(1, numberOf(found, parameters ? (*parameters)["Rows"] : nullptr).value_or(1));
  return pixelsOf(columns, rows);
}

// What a JBIG2 picture's globals add: the segments of the stream /JBIG2Globals names, priced as
// the picture's own. A name of no stream found adds nothing, as the decoder then has none; one
// whose data cannot be read leaves the size unknown.
PictureSize jbig2GlobalsSize(const Found& found, const Value* parameters, std::int64_t most)
{
  PictureSize size;
  const Value* globals = parameters ? (*parameters)["JBIG2Globals"] : nullptr;
  if (!globals || globals->reference < 0) {
    return size;
  }
  const auto definitions = found.objects.find(globals->reference);
  if (definitions == found.objects.end()) {
    return size;
  }
  for (const std::span<const std::uint8_t> body : definitions->second) {
    const ObjectFacts facts = factsOf(body);
    if (!facts.stream) {
      continue;
    }
    std::vector<std::uint8_t> storage;
    bool cut = false;
    // The globals' own filters are all undone: they hold segments, not a picture.
    ObjectFacts segments = facts;
    segments.filters.push_back("JBIG2Decode");
    const std::optional<std::span<const std::uint8_t>> data =
        facts.filters.size() < kMostFilters ? dataBeforeLastFilter(found, segments, storage, cut) : std::nullopt;
    if (!data) {
      size.known = false;
      return size;
    }
    Jbig2Reading reading{std::max<std::int64_t>(0, most - size.pixels), cut};
    size.pixels = saturatingAdd(size.pixels, jbig2Pixels(*data, reading).value_or(0));
    if (reading.unknown) {
      size.known = false;
      return size;
    }
  }
  return size;
}

}  // namespace

namespace {
PictureSize decodedPictureSizeOnce(const Found& found, const ObjectFacts& facts);
}  // namespace

PictureSize decodedPictureSize(const Found& found, const ObjectFacts& facts)
{
  if (!facts.stream || facts.filters.empty() || facts.filters.back() != "JBIG2Decode" || facts.data.data() == nullptr) {
    return decodedPictureSizeOnce(found, facts);
  }
  const auto [known, added] = found.jbig2Sizes.try_emplace(facts.data.data());
  if (added) {
    const PictureSize size = decodedPictureSizeOnce(found, facts);
    known->second = {size.known, size.pixels};
  }
  return PictureSize{known->second.first, known->second.second};
}

namespace {

PictureSize decodedPictureSizeOnce(const Found& found, const ObjectFacts& facts)
{
  PictureSize size;
  if (!facts.stream || facts.filters.empty() || facts.filters.size() > kMostFilters) {
    return size;
  }
  const std::string_view last = facts.filters.back();
  std::optional<std::int64_t> (*reader)(std::span<const std::uint8_t>) = nullptr;
  const bool ccitt = last == "CCITTFaxDecode" || last == "CCF";
  const bool jbig2 = last == "JBIG2Decode";
  if (last == "DCTDecode" || last == "DCT") {
    reader = jpegPixels;
  } else if (last == "JPXDecode") {
    reader = jpxPixels;
  } else if (!ccitt && !jbig2) {
    return size;
  }
  const std::optional<Value> dictionary = pictureDictionary(facts);
  const Value* parameters = dictionary ? lastFilterParameters(*dictionary, facts.filters.size()) : nullptr;
  if (ccitt) {
    size.pixels = ccittPixels(found, parameters);
    return size;
  }
  size.known = false;
  std::vector<std::uint8_t> decoded;
  bool cut = false;
  const std::optional<std::span<const std::uint8_t>> data = dataBeforeLastFilter(found, facts, decoded, cut);
  if (!data) {
    return size;  // not decrypted, or a filter the scan does not undo before a picture's: unknown
  }
  // Symbol dictionaries are decoded to a little past what the file may hold in all.
  const std::int64_t most = saturatingAdd(filePixelBudget(found.file.size()), 1);
  Jbig2Reading reading{most, cut};
  if (const auto pixels = jbig2 ? jbig2Pixels(*data, reading) : reader(*data)) {
    size.known = !reading.unknown;
    size.pixels = *pixels;
  } else if (!cut && !facts.predictor) {
    // The whole data was read and holds no size: the decoder finds nothing to decode either.
    size.known = true;
  }
  if (size.known && jbig2) {
    // The globals are decoded first: both take from one allowance.
    const PictureSize globals = jbig2GlobalsSize(found, parameters, std::max<std::int64_t>(0, most - size.pixels));
    size.known = globals.known;
    size.pixels = saturatingAdd(size.pixels, globals.pixels);
  }
  return size;
}

}  // namespace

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

std::int64_t picturePixels(const Found& found, const ObjectFacts& facts, bool* unknown)
{
  const std::int64_t stated = pixelsOf(largestOf(found, facts.width, facts.widthReferences),
                                       largestOf(found, facts.height, facts.heightReferences));
  const PictureSize decoded = decodedPictureSize(found, facts);
  if (unknown != nullptr && !decoded.known) {
    *unknown = true;
  }
  return std::max(stated, decoded.pixels);
}

}  // namespace pf::pdfscan

// The symbols of a JBIG2 symbol dictionary, priced by decoding them as the decoder does: their
// heights and widths are arithmetic-coded integers between the symbols' bitmaps, and each bitmap
// is decoded pixel by pixel before the next size can be read, so a dictionary of a few bytes may
// declare thousands of symbols of thousands of pixels a side (the decoder's input runs on as
// 0xFF bytes past its end). The decoding follows ITU-T T.88: the MQ arithmetic decoder (Annex E),
// the integer decoding procedure (Annex A.2) and generic region decoding of templates 0 to 3 with
// their adaptive pixels (6.2.5), as a symbol dictionary uses it (no typical prediction, no
// skipping). Time and memory go by `most`: decoding stops once the symbols' pixels pass it, and
// holds at most a symbol's rows its template reaches back to. A dictionary whose data runs out
// before its symbols do is not priced: the decoder reads on as if its data were all ones. One
// coded in a way not decoded here (Huffman tables, refinement, contexts another dictionary left)
// is priced by its header alone.

#include "Platform/PdfScanParts.h"

#include <array>

namespace pf::pdfscan {

namespace {

// The bytes of filling the decoder may read past a dictionary's data (or at the marker that ends
// it) before its symbols are all decoded: an encoder's data holds every symbol, the decoder reading
// ahead of it by two bytes at most.
constexpr std::size_t kMostFilling = 4;

struct QeState {
  std::uint16_t qe;
  std::uint8_t nextMps;
  std::uint8_t nextLps;
  bool switchMps;
};

// T.88 Table E.1.
constexpr std::array<QeState, 47> kQe = {{
    {0x5601, 1, 1, true},    {0x3401, 2, 6, false},   {0x1801, 3, 9, false},   {0x0AC1, 4, 12, false},
    {0x0521, 5, 29, false},  {0x0221, 38, 33, false}, {0x5601, 7, 6, true},    {0x5401, 8, 14, false},
    {0x4801, 9, 14, false},  {0x3801, 10, 14, false}, {0x3001, 11, 17, false}, {0x2401, 12, 18, false},
    {0x1C01, 13, 20, false}, {0x1601, 29, 21, false}, {0x5601, 15, 14, true},  {0x5401, 16, 14, false},
    {0x5101, 17, 15, false}, {0x4801, 18, 16, false}, {0x3801, 19, 17, false}, {0x3401, 20, 18, false},
    {0x3001, 21, 19, false}, {0x2801, 22, 19, false}, {0x2401, 23, 20, false}, {0x2201, 24, 21, false},
    {0x1C01, 25, 22, false}, {0x1801, 26, 23, false}, {0x1601, 27, 24, false}, {0x1401, 28, 25, false},
    {0x1201, 29, 26, false}, {0x1101, 30, 27, false}, {0x0AC1, 31, 28, false}, {0x09C1, 32, 29, false},
    {0x08A1, 33, 30, false}, {0x0521, 34, 31, false}, {0x0441, 35, 32, false}, {0x02A1, 36, 33, false},
    {0x0221, 37, 34, false}, {0x0141, 38, 35, false}, {0x0111, 39, 36, false}, {0x0085, 40, 37, false},
    {0x0049, 41, 38, false}, {0x0025, 42, 39, false}, {0x0015, 43, 40, false}, {0x0009, 44, 41, false},
    {0x0005, 45, 42, false}, {0x0001, 45, 43, false}, {0x5601, 46, 46, false},
}};

// A context's state: its index into kQe and its more probable symbol.
struct Context {
  std::uint8_t index = 0;
  std::uint8_t mps = 0;
};

// The MQ decoder over `data`, which reads as 0xFF bytes past its end.
class ArithmeticDecoder {
public:
  explicit ArithmeticDecoder(std::span<const std::uint8_t> data) : data_(data)
  {
    high_ = byteAt(0);
    low_ = 0;
    byteIn();
    high_ = ((high_ << 7) & 0xffff) | ((low_ >> 9) & 0x7f);
    low_ = (low_ << 7) & 0xffff;
    count_ -= 7;
    a_ = 0x8000;
  }

  int decode(Context& context)
  {
    const QeState& state = kQe[context.index];
    int bit = 0;
    std::uint32_t a = a_ - state.qe;
    if (high_ < state.qe) {
      // The less probable interval, exchanged where it is the larger.
      if (a < state.qe) {
        bit = context.mps;
        context.index = state.nextMps;
      } else {
        bit = 1 - context.mps;
        if (state.switchMps) {
          context.mps = static_cast<std::uint8_t>(bit);
        }
        context.index = state.nextLps;
      }
      a = state.qe;
    } else {
      high_ -= state.qe;
      if ((a & 0x8000) != 0) {
        a_ = a;
        return context.mps;
      }
      if (a < state.qe) {
        bit = 1 - context.mps;
        if (state.switchMps) {
          context.mps = static_cast<std::uint8_t>(bit);
        }
        context.index = state.nextLps;
      } else {
        bit = context.mps;
        context.index = state.nextMps;
      }
    }
    do {
      if (count_ == 0) {
        byteIn();
      }
      a <<= 1;
      high_ = ((high_ << 1) & 0xffff) | ((low_ >> 15) & 1);
      low_ = (low_ << 1) & 0xffff;
      --count_;
    } while ((a & 0x8000) == 0);
    a_ = a;
    return bit;
  }

  // The bytes of filling read in place of data: past its end, or at a marker that ends it.
  std::size_t filled() const { return filled_; }

private:
  std::uint32_t byteAt(std::size_t at) const { return at < data_.size() ? data_[at] : 0xff; }

  void byteIn()
  {
    if (byteAt(at_) == 0xff) {
      if (byteAt(at_ + 1) > 0x8f) {
        low_ += 0xff00;
        count_ = 8;
        ++filled_;
      } else {
        ++at_;
        low_ += byteAt(at_) << 9;
        count_ = 7;
      }
    } else {
      ++at_;
      low_ += byteAt(at_) << 8;
      count_ = 8;
      filled_ += at_ >= data_.size() ? 1 : 0;
    }
    if (low_ > 0xffff) {
      high_ += low_ >> 16;
      low_ &= 0xffff;
    }
  }

  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
  std::uint32_t high_ = 0;
  std::uint32_t low_ = 0;
  std::uint32_t a_ = 0;
  int count_ = 0;
  std::size_t filled_ = 0;
};

// The integer decoding procedure (IADH, IADW, ...), each with its own 512 contexts; nullopt for
// the out-of-band value.
class IntegerDecoder {
public:
  std::optional<std::int64_t> decode(ArithmeticDecoder& decoder)
  {
    previous_ = 1;
    const int sign = bits(decoder, 1);
    std::int64_t value = 0;
    if (bits(decoder, 1) == 0) {
      value = bits(decoder, 2);
    } else if (bits(decoder, 1) == 0) {
      value = bits(decoder, 4) + 4;
    } else if (bits(decoder, 1) == 0) {
      value = bits(decoder, 6) + 20;
    } else if (bits(decoder, 1) == 0) {
      value = bits(decoder, 8) + 84;
    } else if (bits(decoder, 1) == 0) {
      value = bits(decoder, 12) + 340;
    } else {
      value = bits(decoder, 32) + 4436;
    }
    if (sign == 0) {
      return value;
    }
    return value > 0 ? std::optional<std::int64_t>(-value) : std::nullopt;
  }

private:
  std::int64_t bits(ArithmeticDecoder& decoder, int count)
  {
    std::int64_t value = 0;
    for (int i = 0; i < count; ++i) {
      const int bit = decoder.decode(contexts_[previous_]);
      previous_ = previous_ < 256 ? (previous_ << 1 | bit) : (((previous_ << 1 | bit) & 511) | 256);
      value = value << 1 | bit;
    }
    return value;
  }

  std::array<Context, 512> contexts_{};
  unsigned previous_ = 1;
};

// A pixel of a template: its offset from the pixel decoded, and its bit in the context.
struct TemplatePixel {
  int dx;
  int dy;
  int bit;
};

// A generic region template: its fixed pixels, each row's side by side from left to right with
// falling bits (`rows`: its first pixel's offset and bit, and how many), and its adaptive pixels.
struct Template {
  struct Row {
    int dy;
    int from;
    int to;
    int topBit;
  };
  std::vector<Row> rows;
  std::vector<TemplatePixel> adaptive;
};

// Generic region templates 0 to 3 (T.88 Figures 3 to 6), with the bits of their adaptive pixels
// in order (A1 to A4; templates 1 to 3 have A1 alone).
Template templateOf(int number, const std::array<std::int8_t, 8>& adaptive)
{
  Template pixels;
  const auto row = [&](int dy, int from, int to, int topBit) { pixels.rows.push_back({dy, from, to, topBit}); };
  std::vector<int> adaptiveBits;
  switch (number) {
  case 0:
    row(-2, -1, 1, 14);
    row(-1, -2, 2, 9);
    row(0, -4, -1, 3);
    adaptiveBits = {4, 10, 11, 15};
    break;
  case 1:
    row(-2, -1, 2, 12);
    row(-1, -2, 2, 8);
    row(0, -3, -1, 2);
    adaptiveBits = {3};
    break;
  case 2:
    row(-2, -1, 1, 9);
    row(-1, -2, 1, 6);
    row(0, -2, -1, 1);
    adaptiveBits = {2};
    break;
  default:
    row(-1, -3, 1, 9);
    row(0, -4, -1, 3);
    adaptiveBits = {4};
    break;
  }
  for (std::size_t i = 0; i < adaptiveBits.size(); ++i) {
    pixels.adaptive.push_back({adaptive[2 * i], adaptive[2 * i + 1], adaptiveBits[i]});
  }
  return pixels;
}

// Decodes a bitmap of `width` x `height` pixels by generic region decoding with `shape` (its
// template), keeping only the rows the template reaches back to, each with a blank margin as wide
// as the template reaches sideways (adaptive pixels at most 128 away), so that no pixel read is
// checked against the bitmap's sides. A row's fixed pixels stand side by side in the context:
// their part of it moves along a pixel a step.
// False, the bitmap left part decoded, once the decoder reads more than kMostFilling bytes of
// filling.
bool decodeBitmap(ArithmeticDecoder& decoder, std::vector<Context>& contexts, const Template& shape,
                  std::int64_t width, std::int64_t height)
{
  constexpr std::int64_t kMargin = 132;
  struct Window {
    Template::Row row;
    int low;        // the rightmost pixel's bit
    unsigned mask;  // of the row's bits
    const std::uint8_t* pixels = nullptr;
    unsigned bits = 0;
  };
  std::vector<Window> windows;
  int reach = 2;
  for (const Template::Row& row : shape.rows) {
    const int low = row.topBit - (row.to - row.from);
    windows.push_back({row, low, ((2u << row.topBit) - 1u) & ~((1u << low) - 1u)});
    reach = std::max(reach, -row.dy);
  }
  struct Single {
    TemplatePixel pixel;
    const std::uint8_t* pixels = nullptr;
  };
  std::vector<Single> adaptive;  // those before the pixel decoded; the others read as blank
  for (const TemplatePixel& pixel : shape.adaptive) {
    if (pixel.dy < 0 || (pixel.dy == 0 && pixel.dx < 0)) {
      adaptive.push_back({pixel});
      reach = std::max(reach, -pixel.dy);
    }
  }
  const std::int64_t rows = std::min<std::int64_t>(height, reach + 1);
  const std::int64_t stride = width + 2 * kMargin;
  std::vector<std::uint8_t> kept(static_cast<std::size_t>(rows * stride), 0);
  const std::vector<std::uint8_t> blank(static_cast<std::size_t>(stride), 0);
  const auto rowAt = [&](std::int64_t y) { return (y < 0 ? blank.data() : kept.data() + (y % rows) * stride) + kMargin; };
  for (std::int64_t y = 0; y < height; ++y) {
    if (decoder.filled() > kMostFilling) {
      return false;
    }
    std::uint8_t* current = kept.data() + (y % rows) * stride + kMargin;
    std::fill_n(current, width, std::uint8_t{0});
    for (Window& window : windows) {
      window.pixels = rowAt(y + window.row.dy);
      window.bits = 0;
      for (int dx = window.row.from; dx <= window.row.to; ++dx) {
        window.bits |= static_cast<unsigned>(window.pixels[dx]) << (window.row.topBit - (dx - window.row.from));
      }
    }
    for (Single& single : adaptive) {
      single.pixels = rowAt(y + single.pixel.dy) + single.pixel.dx;
    }
    for (std::int64_t x = 0; x < width; ++x) {
      unsigned context = 0;
      for (const Window& window : windows) {
        context |= window.bits;
      }
      for (const Single& single : adaptive) {
        context |= static_cast<unsigned>(single.pixels[x]) << single.pixel.bit;
      }
      current[x] = static_cast<std::uint8_t>(decoder.decode(contexts[context]));
      for (Window& window : windows) {
        window.bits = ((window.bits << 1) & window.mask) |
                      static_cast<unsigned>(window.pixels[x + 1 + window.row.to]) << window.low;
      }
    }
  }
  return true;
}

}  // namespace

std::optional<std::int64_t> jbig2SymbolPixels(std::span<const std::uint8_t> segment, std::int64_t most)
{
  if (segment.size() < 2) {
    return 0;  // nothing the decoder can read either
  }
  const unsigned flags = static_cast<unsigned>(segment[0]) << 8 | segment[1];
  const bool huffman = (flags & 0x1) != 0;
  const bool refinement = (flags & 0x2) != 0;
  const bool inheritsContexts = (flags & 0x100) != 0;
  const int templateNumber = static_cast<int>(flags >> 10 & 3);
  // The adaptive pixels of generic coding (none under Huffman tables), then refinement's (template
  // 0 alone has them), then the counts of exported and of new symbols.
  const std::size_t adaptiveBytes = huffman ? 0 : templateNumber == 0 ? 8 : 2;
  const std::size_t refinementBytes = refinement && (flags & 0x1000) == 0 ? 4 : 0;
  const std::size_t counts = 2 + adaptiveBytes + refinementBytes;
  if (segment.size() < counts + 8) {
    return 0;
  }
  const std::int64_t newSymbols = std::int64_t{segment[counts + 4]} << 24 | std::int64_t{segment[counts + 5]} << 16 |
                                  std::int64_t{segment[counts + 6]} << 8 | segment[counts + 7];
  // The decoder keeps a bitmap's pointer (8 bytes, two pixels' worth) for each symbol declared,
  // whatever it decodes.
  std::int64_t pixels = saturatingTimes(2, newSymbols);
  if (pixels > most || huffman || refinement || inheritsContexts) {
    // Symbols coded with Huffman tables, refined from others or decoded with contexts another
    // dictionary left are not decoded here: their price is what the header declares, the rest
    // left to the page's measurement.
    return pixels;
  }
  std::array<std::int8_t, 8> adaptive{};
  for (std::size_t i = 0; i < adaptiveBytes; ++i) {
    adaptive[i] = static_cast<std::int8_t>(segment[2 + i]);
  }
  const Template shape = templateOf(templateNumber, adaptive);
  std::vector<Context> contexts(std::size_t{1} << (templateNumber == 0 ? 16 : templateNumber == 1 ? 13 : 10));
  ArithmeticDecoder decoder(segment.subspan(counts + 8));
  IntegerDecoder heights;
  IntegerDecoder widths;
  std::int64_t height = 0;
  std::int64_t decoded = 0;
  while (decoded < newSymbols) {
    const std::optional<std::int64_t> heightStep = heights.decode(decoder);
    if (!heightStep) {
      break;
    }
    height += *heightStep;
    if (height < 0 || height > kMostSide) {
      break;  // the decoder gives up on the dictionary
    }
    std::int64_t width = 0;
    while (decoded < newSymbols) {
      const std::optional<std::int64_t> widthStep = widths.decode(decoder);
      if (!widthStep) {
        break;  // the end of the height class
      }
      width += *widthStep;
      if (width < 0 || width > kMostSide) {
        return pixels;
      }
      pixels = saturatingAdd(pixels, pixelsOf(width, height));
      if (pixels > most) {
        return pixels;
      }
      // Symbols left to decode once the data has run out are made of nothing: no encoder writes
      // that, and the decoder would decode them on from its filling, at no cost to the file.
      if (!decodeBitmap(decoder, contexts, shape, width, height) ||
          (++decoded < newSymbols && decoder.filled() > kMostFilling)) {
        return std::nullopt;
      }
    }
  }
  return pixels;
}

}  // namespace pf::pdfscan

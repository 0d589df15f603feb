#include "Platform/ImageCodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Platform/CodecSupport.h"
#include "Platform/Format.h"
#include "Platform/Log.h"
#include "Platform/Numbers.h"

namespace pf {

namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix)
{
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Reads an unsigned 16- or 32-bit value of the EXIF block's byte order; false past the end.
bool readExifUnsigned(std::span<const std::uint8_t> tiff, std::size_t offset, std::size_t length, bool bigEndian,
                      std::uint32_t* value)
{
  if (offset > tiff.size() || length > tiff.size() - offset) {
    return false;
  }
  std::uint32_t result = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint32_t byte = tiff[offset + (bigEndian ? i : length - 1 - i)];
    result = (result << 8) | byte;
  }
  *value = result;
  return true;
}

// What a file of `fileBytes` may decode to on its own (see fullSizePixelBudget).
std::int64_t fileOwnPixelBudget(std::size_t fileBytes)
{
  const std::int64_t byBytes = static_cast<std::int64_t>(std::min<std::size_t>(fileBytes, limits::kBitmapPixels)) *
                               limits::kPixelsPerFileByte;
  return std::min(limits::kBitmapPixels, std::max(limits::kFullSizePixels, byBytes));
}

}  // namespace

namespace codec {

std::optional<int> exifOrientation(std::span<const std::uint8_t> block)
{
  using namespace std::string_view_literals;
  constexpr std::string_view kExifPrefix = "Exif\0\0"sv;
  if (!startsWith(block, kExifPrefix)) {
    return std::nullopt;
  }
  // Offsets inside EXIF count from the TIFF header that follows the prefix.
  const std::span<const std::uint8_t> tiff = block.subspan(kExifPrefix.size());
  bool bigEndian = false;
  if (startsWith(tiff, "MM"sv)) {
    bigEndian = true;
  } else if (!startsWith(tiff, "II"sv)) {
    return std::nullopt;
  }
  std::uint32_t magic = 0;
  std::uint32_t directory = 0;
  if (!readExifUnsigned(tiff, 2, 2, bigEndian, &magic) || magic != 42 ||
      !readExifUnsigned(tiff, 4, 4, bigEndian, &directory)) {
    return std::nullopt;
  }
  std::uint32_t entryCount = 0;
  if (!readExifUnsigned(tiff, directory, 2, bigEndian, &entryCount)) {
    return std::nullopt;
  }
  constexpr std::uint32_t kOrientationTag = 274;
  constexpr std::uint32_t kTypeShort = 3;
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    // 12 bytes an entry: tag, type, count, then the value itself when it fits in 4 bytes.
    const std::size_t entry = static_cast<std::size_t>(directory) + 2 + static_cast<std::size_t>(i) * 12;
    std::uint32_t tag = 0;
    std::uint32_t type = 0;
    std::uint32_t count = 0;
    if (!readExifUnsigned(tiff, entry, 2, bigEndian, &tag) || !readExifUnsigned(tiff, entry + 2, 2, bigEndian, &type) ||
        !readExifUnsigned(tiff, entry + 4, 4, bigEndian, &count)) {
      return std::nullopt;
    }
    if (tag != kOrientationTag) {
      continue;
    }
    std::uint32_t value = 0;
    if (type != kTypeShort || count < 1 || !readExifUnsigned(tiff, entry + 8, 2, bigEndian, &value) ||
        !isKnownOrientation(static_cast<int>(value))) {
      return std::nullopt;
    }
    return static_cast<int>(value);
  }
  return std::nullopt;
}

int reductionFactor(std::int64_t width, std::int64_t height, std::int64_t budget)
{
  budget = std::max<std::int64_t>(budget, 1);
  int factor = 1;
  while (reducedSide(width, factor) * reducedSide(height, factor) > budget) {
    ++factor;
  }
  return factor;
}

std::string fileSizeText(std::size_t bytes)
{
  if (bytes < 1000) {
    return format("%@ bytes", groupedThousands(bytes));
  }
  if (bytes < 999500) {
    return format("%@ KB", groupedThousands((bytes + 500) / 1000));
  }
  return format("%@ MB", formatF(static_cast<double>(bytes) / 1e6, 1));
}

namespace {

std::string pictureSizeText(std::int64_t width, std::int64_t height)
{
  return format("%@ x %@", groupedThousands(static_cast<std::size_t>(width)),
                groupedThousands(static_cast<std::size_t>(height)));
}

// "half", "a third", ... "an eighth", then "1/9" and so on: how much of each side was read.
std::string fractionText(int factor)
{
  static constexpr const char* kWords[] = {"half", "a third", "a quarter", "a fifth", "a sixth", "a seventh", "an eighth"};
  if (factor >= 2 && factor <= 8) {
    return kWords[factor - 2];
  }
  return format("1/%d", factor);
}

// What the budgets of files allow (see filePixelBudget), in the user's words: the file's own, or
// what is left of the budget its document's pictures share.
std::string fileAllowanceText(std::size_t fileBytes)
{
  if (filePixelBudget(fileBytes) < fileOwnPixelBudget(fileBytes)) {
    return "what is left of the pixels its document may decode";
  }
  return format("a file of %@ can hold in use", fileSizeText(fileBytes));
}

// What the binding budget allows, in the user's words: the file's own, what is left of the
// budget its document's pictures share, or what is left of the total of the pictures held; or,
// where none of these alone would have read the picture as it was (`explains` tells whether a
// budget would have), what is left of the allowance of the pictures held that are far larger than
// their files.
std::string allowanceText(std::size_t fileBytes, const std::function<bool(std::int64_t budget)>& explains)
{
  std::int64_t held = limits::kBitmapPixels;
  std::int64_t outsized = limits::kBitmapPixels;
  for (const SharedPixelBudget* budget = SharedPixelBudget::current(); budget != nullptr; budget = budget->enclosing()) {
    if (budget->sharing() == SharedPixelBudget::Sharing::Held) {
      held = std::min(held, budget->left());
    } else if (budget->sharing() == SharedPixelBudget::Sharing::HeldOutsized) {
      outsized = std::min(outsized, budget->left());
    }
  }
  const std::int64_t file = filePixelBudget(fileBytes);
  if (outsized < std::min(held, file) && !explains(std::min(held, file))) {
    return "what is left of the pixels that pictures far larger than their files may hold at once";
  }
  if (held < file) {
    return "what is left of the pixels the open documents' pictures may hold at once";
  }
  return fileAllowanceText(fileBytes);
}

}  // namespace

void noteReducedRead(std::string_view formatName, std::int64_t width, std::int64_t height, int factor,
                     std::size_t fileBytes)
{
  const std::string note = format("the picture was read at %@ of its size a side: its %@ pixels are more than %@",
                                  fractionText(factor), pictureSizeText(width, height),
                                  allowanceText(fileBytes, [&](std::int64_t budget) {
                                    return reductionFactor(width, height, budget) >= factor;
                                  }));
  noteImageRefusal(note);
  log("Warning, %@ image read reduced: %@ (%lld x %lld pixels read as %lld x %lld)", std::string(formatName), note,
      static_cast<long long>(width), static_cast<long long>(height),
      static_cast<long long>(reducedSide(width, factor)), static_cast<long long>(reducedSide(height, factor)));
}

void refuseOverBudget(std::string_view formatName, std::int64_t width, std::int64_t height, std::size_t fileBytes,
                      const std::string& detail)
{
  refuse(formatName,
         format("the picture's %@ pixels are more than %@", pictureSizeText(width, height),
                allowanceText(fileBytes, [&](std::int64_t budget) { return width * height > budget; })),
         detail);
}

void refuseHeldPiecesOverBudget(std::string_view formatName, std::string_view piece, std::int64_t width,
                                std::int64_t rows, std::size_t fileBytes, const std::string& detail)
{
  refuse(formatName,
         format("the picture is too large to read reduced: %@ holds %@ pixels, more than %@", std::string(piece),
                pictureSizeText(width, rows), fileAllowanceText(fileBytes)),
         detail);
}

namespace {

thread_local std::int64_t reducerPixelsSummed = 0;

// Division by a fixed divisor through its reciprocal, the quotient corrected to the exact one: a
// few multiplications where a division of 64 bits takes dozens of cycles. Numerators stay below
// 2^53 (a block's sums are at most 32,767^2 x 255 x 255 and a half), so they are exact doubles and
// the estimate is off by one at most.
class ExactDivision {
public:
  explicit ExactDivision(std::uint64_t divisor) : divisor_(divisor), inverse_(1.0 / static_cast<double>(divisor)) {}
  std::uint64_t operator()(std::uint64_t numerator) const
  {
    auto quotient = static_cast<std::uint64_t>(static_cast<double>(numerator) * inverse_);
    if (quotient * divisor_ > numerator) {
      --quotient;
    } else if ((quotient + 1) * divisor_ <= numerator) {
      ++quotient;
    }
    return quotient;
  }

private:
  std::uint64_t divisor_;
  double inverse_;
};

// Whether the 8 bytes of `a` and `b` at `at` (or the bytes left, fewer than 8) are the same.
bool sameWord(const std::uint8_t* a, const std::uint8_t* b, std::size_t at, std::size_t size)
{
  if (at + 8 > size) {
    return std::memcmp(a + at, b + at, size - at) == 0;
  }
  std::uint64_t wordA, wordB;
  std::memcpy(&wordA, a + at, 8);
  std::memcpy(&wordB, b + at, 8);
  return wordA == wordB;
}

// Writes the average of each block of a row of blocks into `out`: `sums` holds four per block
// (red, green and blue times alpha, alpha times 255, summed over `rows` rows of the picture of
// `width` pixels, `factor` columns a block), and is left zero for the next row of blocks.
void writeBlockAverages(std::uint64_t* sums, int rows, int width, int factor, std::span<std::uint32_t> out)
{
  // Every sum counts 255 x (pixels) for a full component: one rounding to 8 bits each, and a
  // colour never above its alpha. Blocks are full but for the last.
  const std::uint64_t fullWhole = 255u * static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(factor);
  const ExactDivision byFullWhole(fullWhole);
  // A block whose sums are those of the block before it (a flat picture) has its pixel.
  std::uint64_t previous[4] = {~std::uint64_t{0}, 0, 0, 0};
  std::uint64_t previousColumns = 0;
  std::uint32_t previousPixel = 0;
  for (std::size_t c = 0; c < out.size(); ++c, sums += 4) {
    const std::uint64_t columns = static_cast<std::uint64_t>(std::min(width - static_cast<int>(c) * factor, factor));
    if (columns == previousColumns && sums[0] == previous[0] && sums[1] == previous[1] && sums[2] == previous[2] &&
        sums[3] == previous[3]) {
      out[c] = previousPixel;
    } else {
      const std::uint64_t whole = 255u * static_cast<std::uint64_t>(rows) * columns;
      const ExactDivision byWhole = whole == fullWhole ? byFullWhole : ExactDivision(whole);
      const auto average = [&](std::uint64_t sum) { return static_cast<std::uint32_t>(byWhole(sum + whole / 2)); };
      if (sums[0] == sums[1] && sums[1] == sums[2] && sums[3] == whole * 255u) {
        // Opaque grey: one average.
        out[c] = 0xff000000u | (average(sums[0]) * 0x010101u);
      } else {
        out[c] = (average(sums[3]) << 24) | (average(sums[0]) << 16) | (average(sums[1]) << 8) | average(sums[2]);
      }
      std::copy(sums, sums + 4, previous);
      previousColumns = columns;
      previousPixel = out[c];
    }
    sums[0] = sums[1] = sums[2] = sums[3] = 0;
  }
}

}  // namespace

std::int64_t BoxReducer::pixelsSummedOnThread()
{
  return reducerPixelsSummed;
}

std::optional<BoxReducer> BoxReducer::create(int width, int height, int factor)
{
  auto reduced = Bitmap::createForOverwrite(static_cast<int>(reducedSide(width, factor)),
                                            static_cast<int>(reducedSide(height, factor)));
  if (!reduced) {
    return std::nullopt;
  }
  return BoxReducer(width, height, factor, std::move(*reduced));
}

BoxReducer::BoxReducer(int width, int height, int factor, Bitmap reduced)
    : width_(width), height_(height), factor_(factor), reduced_(std::move(reduced)),
      sums_(static_cast<std::size_t>(reduced_->width()) * 4, 0)
{
}

void BoxReducer::setPackedColours(int bits, std::span<const Bitmap::Rgba8> colours)
{
  addOwedPackedRows();
  packedBits_ = bits;
  const int values = 1 << bits;
  weights_.assign(static_cast<std::size_t>(values) * 4, 0);
  opaqueGrey_ = true;
  for (int v = 0; v < values; ++v) {
    const Bitmap::Rgba8 colour =
        v < static_cast<int>(colours.size()) ? colours[static_cast<std::size_t>(v)] : Bitmap::Rgba8{0, 0, 0, 255};
    const std::uint32_t a = colour.alpha;
    weights_[4 * v] = colour.red * a;
    weights_[4 * v + 1] = colour.green * a;
    weights_[4 * v + 2] = colour.blue * a;
    weights_[4 * v + 3] = a * 255u;
    levels_[static_cast<std::size_t>(v)] = colour.red;
    opaqueGrey_ = opaqueGrey_ && a == 255 && colour.green == colour.red && colour.blue == colour.red;
  }
  bool identity = bits == 8;
  for (int v = 0; identity && v < values; ++v) {
    identity = levels_[static_cast<std::size_t>(v)] == v;
  }
  // Values to sum: grey levels where the colours are opaque greys (one sum a block, not four),
  // else the values themselves. Below 8 bits they are unpacked a byte at a time through a table.
  unpackNeeded_ = bits < 8 || (opaqueGrey_ && !identity);
  // A byte's values take 8 bytes of the table whatever their number, so that each is copied as
  // one word; `unpacked_` has room for the last word's spare bytes.
  const int perByte = 8 / bits;
  unpackTable_.assign(bits < 8 ? std::size_t{256} * 8 : 0, 0);
  for (int byte = 0; bits < 8 && byte < 256; ++byte) {
    for (int i = 0; i < perByte; ++i) {
      const int value = (byte >> (8 - bits * (i + 1))) & (values - 1);
      unpackTable_[static_cast<std::size_t>(byte * 8 + i)] =
          static_cast<std::uint8_t>(opaqueGrey_ ? levels_[static_cast<std::size_t>(value)] : value);
    }
  }
  const std::size_t bytes = (static_cast<std::size_t>(width_) * static_cast<std::size_t>(bits) + 7) / 8;
  lastPacked_.assign(bytes, 0);
  olderPacked_.assign(bytes, 0);
  unpacked_.assign(bytes * perByte + 8, 0);
  packedSums_.assign(sums_.size(), 0);
  olderSums_.assign(sums_.size(), 0);
  packedSince_.assign(sums_.size() / 4, 0);
  hasLastPacked_ = false;
  hasOlderPacked_ = false;
}

void BoxReducer::addPackedRow(const std::uint8_t* packed)
{
  if (row_ >= height_) {
    return;
  }
  const std::size_t bytes = lastPacked_.size();
  const int blocks = static_cast<int>(packedSince_.size());
  if (!hasLastPacked_) {
    sumPackedBlocks(packed, 0, blocks);
    std::memcpy(lastPacked_.data(), packed, bytes);
    hasLastPacked_ = true;
    lastPackedSource_ = ++packedRowsSummed_;
  } else if (std::memcmp(packed, lastPacked_.data(), bytes) != 0) {
    if (hasOlderPacked_ && std::memcmp(packed, olderPacked_.data(), bytes) == 0) {
      // The row before the last again (rows that alternate, a checkerboard's): its sums are kept.
      addOwedPackedRows(0, blocks);
      std::swap(lastPacked_, olderPacked_);
      std::swap(packedSums_, olderSums_);
      std::swap(lastPackedSource_, olderPackedSource_);
    } else {
      addChangedPackedRow(packed);
    }
  }
  ++packedRows_;
  noteRowSource(lastPackedSource_);
  endRow();
}

void BoxReducer::addChangedPackedRow(const std::uint8_t* packed)
{
  const std::size_t bytes = lastPacked_.size();
  const int blocks = static_cast<int>(packedSince_.size());
  // Only the blocks under runs of changed bytes are summed again: a row that differs from the one
  // before it in a few places (a line drawing's) costs those places. A run ends at 8 bytes that
  // are the same. A row that differs throughout is summed whole beside the last one, which is
  // kept with its sums for a row that returns to it.
  const int perByte = 8 / packedBits_;
  int summedTo = 0;  // the blocks before it are summed
  std::size_t at = 0;
  while (at < bytes) {
    if (sameWord(packed, lastPacked_.data(), at, bytes)) {
      at += 8;
      continue;
    }
    std::size_t end = at + 8;
    while (end < bytes && !sameWord(packed, lastPacked_.data(), end, bytes)) {
      end += 8;
    }
    end = std::min(end, bytes);
    if (at == 0 && end == bytes) {
      addOwedPackedRows(0, blocks);
      std::swap(lastPacked_, olderPacked_);
      std::swap(packedSums_, olderSums_);
      std::swap(lastPackedSource_, olderPackedSource_);
      hasOlderPacked_ = true;
      sumPackedBlocks(packed, 0, blocks);
      break;
    }
    const int firstPixel = static_cast<int>(at) * perByte;
    const int endPixel = std::min(width_, static_cast<int>(end) * perByte);
    const int endBlock = (endPixel - 1) / factor_ + 1;
    sumPackedBlocks(packed, std::max(summedTo, firstPixel / factor_), endBlock);
    summedTo = endBlock;
    // On from the byte of the first pixel not summed.
    at = std::max(end, static_cast<std::size_t>(endBlock) * factor_ / perByte);
  }
  std::memcpy(lastPacked_.data(), packed, bytes);
  lastPackedSource_ = ++packedRowsSummed_;
}

void BoxReducer::sumPackedBlocks(const std::uint8_t* packed, int firstBlock, int endBlock)
{
  if (firstBlock >= endBlock) {
    return;
  }
  const int left = firstBlock * factor_;
  const int right = std::min(width_, endBlock * factor_);
  reducerPixelsSummed += right - left;
  // What the blocks' sums so far owe the rows of this row of blocks that had them.
  addOwedPackedRows(firstBlock, endBlock);
  const std::uint8_t* values = packed;
  if (unpackNeeded_) {
    if (packedBits_ == 8) {
      for (int x = left; x < right; ++x) {
        unpacked_[static_cast<std::size_t>(x)] = levels_[packed[x]];
      }
    } else {
      const int perByte = 8 / packedBits_;
      for (int byte = left / perByte; byte <= (right - 1) / perByte; ++byte) {
        std::memcpy(unpacked_.data() + static_cast<std::size_t>(byte) * perByte,
                    unpackTable_.data() + static_cast<std::size_t>(packed[byte]) * 8, 8);
      }
    }
    values = unpacked_.data();
  }
  std::uint32_t* sums = packedSums_.data() + static_cast<std::size_t>(firstBlock) * 4;
  for (int block = firstBlock; block < endBlock; ++block, sums += 4) {
    const int blockLeft = block * factor_;
    const int blockRight = std::min(width_, blockLeft + factor_);
    if (opaqueGrey_) {
      // An opaque grey pixel counts its level times 255 in each component, and alpha 255 x 255.
      std::uint32_t level = 0;
      for (int x = blockLeft; x < blockRight; ++x) {
        level += values[x];
      }
      sums[0] = sums[1] = sums[2] = level * 255u;
      sums[3] = static_cast<std::uint32_t>(blockRight - blockLeft) * 255u * 255u;
      continue;
    }
    std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
    for (int x = blockLeft; x < blockRight; ++x) {
      const std::uint32_t* weight = weights_.data() + 4 * static_cast<std::size_t>(values[x]);
      red += weight[0];
      green += weight[1];
      blue += weight[2];
      alpha += weight[3];
    }
    sums[0] = red;
    sums[1] = green;
    sums[2] = blue;
    sums[3] = alpha;
  }
}

void BoxReducer::addOwedPackedRows(int firstBlock, int endBlock)
{
  std::uint64_t* sums = sums_.data() + static_cast<std::size_t>(firstBlock) * 4;
  const std::uint32_t* rowSums = packedSums_.data() + static_cast<std::size_t>(firstBlock) * 4;
  for (int block = firstBlock; block < endBlock; ++block, sums += 4, rowSums += 4) {
    int& since = packedSince_[static_cast<std::size_t>(block)];
    const auto times = static_cast<std::uint64_t>(packedRows_ - since);
    since = packedRows_;
    sums[0] += rowSums[0] * times;
    sums[1] += rowSums[1] * times;
    sums[2] += rowSums[2] * times;
    sums[3] += rowSums[3] * times;
  }
}

void BoxReducer::addOwedPackedRows()
{
  if (packedRows_ == 0) {
    return;
  }
  addOwedPackedRows(0, static_cast<int>(packedSince_.size()));
  std::fill(packedSince_.begin(), packedSince_.end(), 0);
  packedRows_ = 0;
}

void BoxReducer::noteRowSource(std::int64_t source)
{
  if (row_ % factor_ == 0) {
    blockRowSource_ = source;
  } else if (blockRowSource_ != source) {
    blockRowSource_ = 0;
  }
}

template <class SumBlock>
void BoxReducer::addUnpackedRow(SumBlock sumBlock)
{
  if (row_ >= height_) {
    return;
  }
  reducerPixelsSummed += width_;
  noteRowSource(0);
  std::uint64_t* sums = sums_.data();
  for (int left = 0; left < width_; left += factor_, sums += 4) {
    sumBlock(left, std::min(width_, left + factor_), sums);
  }
  endRow();
}

void BoxReducer::addStraightRow(const std::uint8_t* rgba)
{
  addUnpackedRow([rgba](int left, int right, std::uint64_t* sums) {
    // A block's row sums fit 32 bits: at most 32,767 pixels of 255 x 255.
    std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
    for (const std::uint8_t* p = rgba + static_cast<std::size_t>(left) * 4; p != rgba + static_cast<std::size_t>(right) * 4; p += 4) {
      const std::uint32_t a = p[3];
      red += p[0] * a;
      green += p[1] * a;
      blue += p[2] * a;
      alpha += a;
    }
    sums[0] += red;
    sums[1] += green;
    sums[2] += blue;
    sums[3] += alpha * 255u;
  });
}

void BoxReducer::addOpaqueGreyRow(const std::uint8_t* grey)
{
  // An opaque pixel counts each component times 255, and its alpha 255 x 255.
  addUnpackedRow([grey](int left, int right, std::uint64_t* sums) {
    std::uint32_t level = 0;
    for (int x = left; x < right; ++x) {
      level += grey[x];
    }
    const std::uint64_t weighted = static_cast<std::uint64_t>(level) * 255u;
    sums[0] += weighted;
    sums[1] += weighted;
    sums[2] += weighted;
    sums[3] += static_cast<std::uint64_t>(right - left) * 255u * 255u;
  });
}

void BoxReducer::addWordRow(const std::uint32_t* words)
{
  // Premultiplied components count 255 times, as straight ones times alpha do.
  addUnpackedRow([words](int left, int right, std::uint64_t* sums) {
    std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
    for (int x = left; x < right; ++x) {
      const std::uint32_t w = words[x];
      red += (w >> 16) & 0xffu;
      green += (w >> 8) & 0xffu;
      blue += w & 0xffu;
      alpha += w >> 24;
    }
    sums[0] += static_cast<std::uint64_t>(red) * 255u;
    sums[1] += static_cast<std::uint64_t>(green) * 255u;
    sums[2] += static_cast<std::uint64_t>(blue) * 255u;
    sums[3] += static_cast<std::uint64_t>(alpha) * 255u;
  });
}

void BoxReducer::addClearRow()
{
  if (row_ < height_) {
    noteRowSource(0);
    endRow();
  }
}

void BoxReducer::endRow()
{
  ++row_;
  if (row_ % factor_ != 0 && row_ != height_) {
    return;
  }
  const int target = (row_ - 1) / factor_;
  const int rows = row_ - target * factor_;
  const std::span<std::uint32_t> out = reduced_->row(target);
  if (blockRowSource_ != 0 && blockRowSource_ == lastBlockRowSource_ && rows == lastBlockRowHeight_) {
    // Every row of these blocks is the packed row the blocks above were made of alone (nothing of
    // it is in the sums yet): the same pixels.
    std::fill(packedSince_.begin(), packedSince_.end(), 0);
    packedRows_ = 0;
    const std::span<const std::uint32_t> above = reduced_->row(target - 1);
    std::copy(above.begin(), above.end(), out.begin());
    return;
  }
  addOwedPackedRows();
  lastBlockRowSource_ = blockRowSource_;
  lastBlockRowHeight_ = rows;
  writeBlockAverages(sums_.data(), rows, width_, factor_, out);
}

PassReducer::Sums PassReducer::sumsForPackedColours(int bits, std::span<const Bitmap::Rgba8> colours)
{
  Sums sums = Sums::OpaqueGreys;
  for (int v = 0; v < (1 << bits); ++v) {
    const Bitmap::Rgba8 colour =
        v < static_cast<int>(colours.size()) ? colours[static_cast<std::size_t>(v)] : Bitmap::Rgba8{0, 0, 0, 255};
    if (colour.alpha == 0) {
      sums = Sums::Greys;
    } else if (colour.alpha != 255 || colour.green != colour.red || colour.blue != colour.red) {
      return Sums::Colours;
    }
  }
  return sums;
}

std::int64_t PassReducer::sumWords(std::int64_t width, std::int64_t height, int factor, Sums sums)
{
  const std::int64_t blocks = reducedSide(width, factor) * reducedSide(height, factor);
  switch (sums) {
    case Sums::OpaqueGreys:
      return 0;
    case Sums::Greys:
      return (blocks + 1) / 2;
    case Sums::Colours:
      break;
  }
  return blocks * 3;
}

int PassReducer::reducedFactorWithin(std::int64_t width, std::int64_t height, int factor, Sums sums,
                                     std::int64_t budget)
{
  while (factor <= kMaxReduction && sumWords(width, height, factor, sums) > budget) {
    ++factor;
  }
  return factor;
}

void PassReducer::FreeHeld::operator()(void* held) const
{
  std::free(held);
}

std::optional<PassReducer> PassReducer::create(int width, int height, int factor, Sums sums)
{
  static_assert(std::uint64_t{kMaxReduction} * kMaxReduction * 255u * 255u <= 0xffffffffu,
                "a block's sums fit 32 bits");
  static_assert(kMaxReduction * kMaxReduction <= 0xffff, "a block's count of pixels fits 16 bits");
  if (factor < 1 || factor > kMaxReduction) {
    log("Error, a picture cannot be reduced by %d", factor);
    return std::nullopt;
  }
  // Cleared: the first sums start at zero.
  auto reduced =
      Bitmap::create(static_cast<int>(reducedSide(width, factor)), static_cast<int>(reducedSide(height, factor)));
  if (!reduced) {
    return std::nullopt;
  }
  void* held = nullptr;
  if (const std::int64_t words = sumWords(width, height, factor, sums); words > 0) {
    // calloc: the zero pages of a large block are not touched until a pass adds to them.
    held = std::calloc(static_cast<std::size_t>(words), sizeof(std::uint32_t));
    if (held == nullptr) {
      log("Error, no memory for the sums of a picture of %d x %d pixels reduced by %d", width, height, factor);
      return std::nullopt;
    }
  }
  return PassReducer(width, height, factor, sums, std::move(*reduced), held);
}

PassReducer::PassReducer(int width, int height, int factor, Sums sums, Bitmap reduced, void* held)
    : width_(width), height_(height), factor_(factor), sums_(sums), reduced_(std::move(reduced)), held_(held),
      blockOfColumn_(static_cast<std::size_t>(width)), values_(static_cast<std::size_t>(width) + 8)
{
  for (int x = 0; x < width; ++x) {
    blockOfColumn_[static_cast<std::size_t>(x)] = static_cast<std::uint32_t>(x / factor);
  }
}

void PassReducer::setPackedColours(int bits, std::span<const Bitmap::Rgba8> colours)
{
  packedBits_ = bits;
  const int values = 1 << bits;
  weights_.assign(static_cast<std::size_t>(values) * 4, 0);
  for (int v = 0; v < values; ++v) {
    const Bitmap::Rgba8 colour =
        v < static_cast<int>(colours.size()) ? colours[static_cast<std::size_t>(v)] : Bitmap::Rgba8{0, 0, 0, 255};
    const std::uint32_t a = colour.alpha;
    weights_[4 * v] = a * 255u;
    weights_[4 * v + 1] = colour.red * a;
    weights_[4 * v + 2] = colour.green * a;
    weights_[4 * v + 3] = colour.blue * a;
    // A transparent grey adds nothing to the sums of greys.
    levels_[static_cast<std::size_t>(v)] = a == 255 ? colour.red : 0;
    opaque_[static_cast<std::size_t>(v)] = a == 255 ? 1 : 0;
  }
  // Below 8 bits each byte's values are unpacked at once: 8 bytes of the table for each byte
  // whatever their number, so that they are copied as one word (values_ has room for the spare).
  const int perByte = 8 / bits;
  unpackTable_.assign(bits < 8 ? std::size_t{256} * 8 : 0, 0);
  for (int byte = 0; bits < 8 && byte < 256; ++byte) {
    for (int i = 0; i < perByte; ++i) {
      unpackTable_[static_cast<std::size_t>(byte * 8 + i)] =
          static_cast<std::uint8_t>((byte >> (8 - bits * (i + 1))) & (values - 1));
    }
  }
}

void PassReducer::unpack(const std::uint8_t* packed, int count)
{
  if (packedBits_ == 8) {
    std::memcpy(values_.data(), packed, static_cast<std::size_t>(count));
    return;
  }
  const int perByte = 8 / packedBits_;
  const int bytes = (count + perByte - 1) / perByte;
  for (int byte = 0; byte < bytes; ++byte) {
    std::memcpy(values_.data() + static_cast<std::size_t>(byte) * perByte,
                unpackTable_.data() + static_cast<std::size_t>(packed[byte]) * 8, 8);
  }
}

void PassReducer::addPackedPixels(int y, int firstColumn, int step, int count, const std::uint8_t* packed)
{
  if (y < 0 || y >= height_ || firstColumn < 0 || step < 1 || firstColumn >= width_) {
    return;
  }
  count = std::min(count, (width_ - firstColumn + step - 1) / step);
  if (count <= 0) {
    return;
  }
  reducerPixelsSummed += count;
  unpack(packed, count);
  const std::uint8_t* values = values_.data();
  const int blockRow = y / factor_;
  std::uint32_t* first = reduced_->row(blockRow).data();
  const std::size_t blocksAcross = static_cast<std::size_t>(reduced_->width());
  const std::uint32_t* blockOf = blockOfColumn_.data() + firstColumn;
  switch (sums_) {
    case Sums::OpaqueGreys:
      for (int i = 0; i < count; ++i, blockOf += step) {
        first[*blockOf] += levels_[values[i]];
      }
      return;
    case Sums::Greys: {
      auto* counts = static_cast<std::uint16_t*>(held_.get()) + static_cast<std::size_t>(blockRow) * blocksAcross;
      for (int i = 0; i < count; ++i, blockOf += step) {
        first[*blockOf] += levels_[values[i]];
        counts[*blockOf] = static_cast<std::uint16_t>(counts[*blockOf] + opaque_[values[i]]);
      }
      return;
    }
    case Sums::Colours: {
      std::uint32_t* colours =
          static_cast<std::uint32_t*>(held_.get()) + static_cast<std::size_t>(blockRow) * blocksAcross * 3;
      for (int i = 0; i < count; ++i, blockOf += step) {
        const std::uint32_t* weight = weights_.data() + 4 * static_cast<std::size_t>(values[i]);
        std::uint32_t* block = colours + 3 * static_cast<std::size_t>(*blockOf);
        first[*blockOf] += weight[0];
        block[0] += weight[1];
        block[1] += weight[2];
        block[2] += weight[3];
      }
      return;
    }
  }
}

void PassReducer::addStraightPixels(int y, int firstColumn, int step, int count, const std::uint8_t* rgba)
{
  if (sums_ != Sums::Colours || y < 0 || y >= height_ || firstColumn < 0 || step < 1 || firstColumn >= width_) {
    return;
  }
  count = std::min(count, (width_ - firstColumn + step - 1) / step);
  if (count <= 0) {
    return;
  }
  reducerPixelsSummed += count;
  const int blockRow = y / factor_;
  std::uint32_t* first = reduced_->row(blockRow).data();
  std::uint32_t* colours = static_cast<std::uint32_t*>(held_.get()) +
                           static_cast<std::size_t>(blockRow) * static_cast<std::size_t>(reduced_->width()) * 3;
  const std::uint32_t* blockOf = blockOfColumn_.data() + firstColumn;
  for (const std::uint8_t* p = rgba; p != rgba + static_cast<std::size_t>(count) * 4; p += 4, blockOf += step) {
    const std::uint32_t a = p[3];
    std::uint32_t* block = colours + 3 * static_cast<std::size_t>(*blockOf);
    first[*blockOf] += a * 255u;
    block[0] += p[0] * a;
    block[1] += p[1] * a;
    block[2] += p[2] * a;
  }
}

void PassReducer::addWordRow(int y, const std::uint32_t* words)
{
  if (sums_ != Sums::Colours || y < 0 || y >= height_) {
    return;
  }
  reducerPixelsSummed += width_;
  const int blockRow = y / factor_;
  std::uint32_t* first = reduced_->row(blockRow).data();
  std::uint32_t* colours = static_cast<std::uint32_t*>(held_.get()) +
                           static_cast<std::size_t>(blockRow) * static_cast<std::size_t>(reduced_->width()) * 3;
  // Premultiplied components count 255 times, as straight ones times alpha do.
  for (int x = 0; x < width_; ++x) {
    const std::uint32_t w = words[x];
    const std::uint32_t blockIndex = blockOfColumn_[static_cast<std::size_t>(x)];
    std::uint32_t* block = colours + 3 * static_cast<std::size_t>(blockIndex);
    first[blockIndex] += (w >> 24) * 255u;
    block[0] += ((w >> 16) & 0xffu) * 255u;
    block[1] += ((w >> 8) & 0xffu) * 255u;
    block[2] += (w & 0xffu) * 255u;
  }
}

Bitmap PassReducer::take()
{
  const int blocksAcross = reduced_->width();
  std::vector<std::uint64_t> rowSums(static_cast<std::size_t>(blocksAcross) * 4, 0);
  for (int target = 0; target < reduced_->height(); ++target) {
    const int rows = std::min(factor_, height_ - target * factor_);
    const std::span<std::uint32_t> out = reduced_->row(target);
    const std::size_t rowStart = static_cast<std::size_t>(target) * static_cast<std::size_t>(blocksAcross);
    for (int c = 0; c < blocksAcross; ++c) {
      std::uint64_t* block = rowSums.data() + 4 * static_cast<std::size_t>(c);
      const std::uint64_t first = out[static_cast<std::size_t>(c)];
      if (sums_ == Sums::Colours) {
        const std::uint32_t* colours = static_cast<const std::uint32_t*>(held_.get()) + (rowStart + c) * 3;
        block[0] = colours[0];
        block[1] = colours[1];
        block[2] = colours[2];
        block[3] = first;
        continue;
      }
      // An opaque grey pixel counts its level times 255 in each component, and alpha 255 x 255.
      const std::uint64_t opaque =
          sums_ == Sums::Greys ? std::uint64_t{static_cast<const std::uint16_t*>(held_.get())[rowStart + c]}
                               : static_cast<std::uint64_t>(std::min(width_ - c * factor_, factor_)) *
                                     static_cast<std::uint64_t>(rows);
      block[0] = block[1] = block[2] = first * 255u;
      block[3] = opaque * 255u * 255u;
    }
    writeBlockAverages(rowSums.data(), rows, width_, factor_, out);
  }
  held_.reset();
  return std::move(*reduced_);
}

void placeStoredRows(const std::uint32_t* band, std::size_t bandStride, int storedWidth, int storedHeight,
                     int firstRow, int rowCount, int orientation, Bitmap& upright)
{
  const auto width = static_cast<std::size_t>(storedWidth);
  if (!orientationSwapsAxes(orientation)) {
    // Rows stay rows: each is copied whole, reversed for the mirrors of 2 and 3, to its row.
    const bool mirrored = orientation == 2 || orientation == 3;
    const bool upsideDown = orientation == 3 || orientation == 4;
    for (int r = 0; r < rowCount; ++r) {
      const std::uint32_t* source = band + static_cast<std::size_t>(r) * bandStride;
      const int storedRow = firstRow + r;
      std::uint32_t* target = upright.row(upsideDown ? storedHeight - 1 - storedRow : storedRow).data();
      if (mirrored) {
        std::reverse_copy(source, source + width, target);
      } else {
        std::copy(source, source + width, target);
      }
    }
    return;
  }
  // Stored column c becomes upright row c (5, 6) or width - 1 - c (7, 8); stored row r becomes
  // upright column r (5, 8) or height - 1 - r (6, 7). Square tiles of the band are turned one
  // at a time: a tile's source rows and target rows both stay in the first-level cache, where a
  // plain loop over the whole picture misses it on every pixel of one side. Inside a tile, blocks
  // of 4 x 4 pixels are turned in vector registers where the processor has them.
  constexpr int kTile = 64;
  const bool columnsFromBottom = orientation == 7 || orientation == 8;
  const bool rowsFromRight = orientation == 6 || orientation == 7;
  const auto targetRow = [&](int column) {
    return upright.row(columnsFromBottom ? storedWidth - 1 - column : column).data();
  };
  // The upright column of band row r.
  const auto targetColumn = [&](int r) {
    const int storedRow = firstRow + r;
    return static_cast<std::size_t>(rowsFromRight ? storedHeight - 1 - storedRow : storedRow);
  };
  const auto placeOne = [&](int r, int c) {
    targetRow(c)[targetColumn(r)] = band[static_cast<std::size_t>(r) * bandStride + static_cast<std::size_t>(c)];
  };
  for (int r0 = 0; r0 < rowCount; r0 += kTile) {
    const int r1 = std::min(rowCount, r0 + kTile);
    for (int c0 = 0; c0 < storedWidth; c0 += kTile) {
      const int c1 = std::min(storedWidth, c0 + kTile);
      int r = r0;
#if defined(__SSE2__)
      for (; r + 4 <= r1; r += 4) {
        const std::uint32_t* source = band + static_cast<std::size_t>(r) * bandStride;
        // The four rows land side by side in each target row: from column targetColumn(r) on, or
        // reversed, ending there.
        const std::size_t x = rowsFromRight ? targetColumn(r + 3) : targetColumn(r);
        int c = c0;
        for (; c + 4 <= c1; c += 4) {
          const auto load = [&](std::size_t row) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + row * bandStride + c));
          };
          const __m128i a = load(0), b = load(1), e = load(2), d = load(3);
          const __m128i ab01 = _mm_unpacklo_epi32(a, b), ed01 = _mm_unpacklo_epi32(e, d);
          const __m128i ab23 = _mm_unpackhi_epi32(a, b), ed23 = _mm_unpackhi_epi32(e, d);
          __m128i columns[4] = {_mm_unpacklo_epi64(ab01, ed01), _mm_unpackhi_epi64(ab01, ed01),
                                _mm_unpacklo_epi64(ab23, ed23), _mm_unpackhi_epi64(ab23, ed23)};
          for (int j = 0; j < 4; ++j) {
            if (rowsFromRight) {
              columns[j] = _mm_shuffle_epi32(columns[j], _MM_SHUFFLE(0, 1, 2, 3));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(targetRow(c + j) + x), columns[j]);
          }
        }
        for (; c < c1; ++c) {
          for (int i = 0; i < 4; ++i) {
            placeOne(r + i, c);
          }
        }
      }
#endif
      for (; r < r1; ++r) {
        for (int c = c0; c < c1; ++c) {
          placeOne(r, c);
        }
      }
    }
  }
}

std::optional<Bitmap> orientedUpright(Bitmap stored, int orientation)
{
  if (!isKnownOrientation(orientation) || orientation == kOrientationUpright) {
    return stored;
  }
  const int w = stored.width();
  const int h = stored.height();
  if (!orientationSwapsAxes(orientation)) {
    // Mirrors and the half turn keep the size: done in place, no second bitmap.
    if (orientation == 3) {
      std::reverse(stored.data(), stored.data() + static_cast<std::size_t>(w) * h);
      return stored;
    }
    if (orientation == 2) {
      for (int y = 0; y < h; ++y) {
        const std::span<std::uint32_t> row = stored.row(y);
        std::reverse(row.begin(), row.end());
      }
      return stored;
    }
    for (int y = 0; y < h / 2; ++y) {
      const std::span<std::uint32_t> top = stored.row(y);
      std::swap_ranges(top.begin(), top.end(), stored.row(h - 1 - y).begin());
    }
    return stored;
  }
  auto upright = Bitmap::createForOverwrite(h, w);
  if (!upright) {
    log("Error, no memory to turn a %d x %d image upright", w, h);
    return std::nullopt;
  }
  placeStoredRows(stored.data(), static_cast<std::size_t>(w), w, h, 0, h, orientation, *upright);
  return upright;
}

}  // namespace codec

ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes)
{
  using namespace std::string_view_literals;
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n"sv)) {
    return ImageFormat::Png;
  }
  if (startsWith(bytes, "\xff\xd8\xff"sv)) {
    return ImageFormat::Jpeg;
  }
  if (startsWith(bytes, "II*\0"sv) || startsWith(bytes, "MM\0*"sv) || startsWith(bytes, "II+\0"sv) ||
      startsWith(bytes, "MM\0+"sv)) {
    return ImageFormat::Tiff;
  }
  if (startsWith(bytes, "GIF87a"sv) || startsWith(bytes, "GIF89a"sv)) {
    return ImageFormat::Gif;
  }
  if (startsWith(bytes, "BM"sv) && bytes.size() >= 18) {
    // The size of the header that follows the 14-byte file header, stored little-endian.
    const std::uint32_t headerSize = bytes[14] | (bytes[15] << 8) | (bytes[16] << 16) | (static_cast<std::uint32_t>(bytes[17]) << 24);
    for (const std::uint32_t known : {12u, 40u, 52u, 56u, 64u, 108u, 124u}) {
      if (headerSize == known) {
        return ImageFormat::Bmp;
      }
    }
  }
  if (startsWith(bytes, "8BPS\0\x01"sv)) {
    return ImageFormat::Psd;
  }
  if (startsWith(bytes, "%!PS"sv) || startsWith(bytes, "\xc5\xd0\xd3\xc6"sv)) {
    return ImageFormat::Eps;
  }
  // PDF readers accept the header a little way into the file.
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 1024));
  if (head.find("%PDF-") != std::string_view::npos) {
    return ImageFormat::Pdf;
  }
  return ImageFormat::Unknown;
}

namespace {

SharedPixelBudget*& currentSharedPixelBudget()
{
  thread_local SharedPixelBudget* budget = nullptr;
  return budget;
}

}  // namespace

SharedPixelBudget::SharedPixelBudget(std::int64_t pixels, Sharing sharing)
    : left_(std::max<std::int64_t>(pixels, 0)), sharing_(sharing), previous_(currentSharedPixelBudget())
{
  currentSharedPixelBudget() = this;
}

SharedPixelBudget::~SharedPixelBudget()
{
  currentSharedPixelBudget() = previous_;
}

SharedPixelBudget* SharedPixelBudget::current()
{
  return currentSharedPixelBudget();
}

SharedPixelBudget* SharedPixelBudget::currentOfFile()
{
  SharedPixelBudget* budget = currentSharedPixelBudget();
  while (budget != nullptr && budget->sharing() != Sharing::File) {
    budget = budget->enclosing();
  }
  return budget;
}

std::int64_t filePixelBudget(std::size_t fileBytes)
{
  std::int64_t budget = fileOwnPixelBudget(fileBytes);
  for (const SharedPixelBudget* shared = SharedPixelBudget::current(); shared != nullptr; shared = shared->enclosing()) {
    if (shared->sharing() == SharedPixelBudget::Sharing::File) {
      budget = std::min(budget, shared->left());
    }
  }
  return budget;
}

std::int64_t fullSizePixelBudget(std::size_t fileBytes)
{
  std::int64_t budget = fileOwnPixelBudget(fileBytes);
  for (const SharedPixelBudget* shared = SharedPixelBudget::current(); shared != nullptr; shared = shared->enclosing()) {
    budget = std::min(budget, shared->left());
  }
  return budget;
}

namespace {

std::optional<DecodedBitmap> decodeAnyBitmap(std::span<const std::uint8_t> bytes)
{
  switch (sniffImageFormat(bytes)) {
  case ImageFormat::Png:
    return decodePng(bytes);
  case ImageFormat::Jpeg:
    return decodeJpeg(bytes);
  case ImageFormat::Tiff:
    return decodeTiff(bytes);
  case ImageFormat::Gif:
    return decodeGif(bytes);
  case ImageFormat::Bmp:
    return decodeBmp(bytes);
  case ImageFormat::Psd:
    return decodePsd(bytes);
  case ImageFormat::Pdf:
  case ImageFormat::Eps:
  case ImageFormat::Unknown:
    break;
  }
  const std::string reason = "the file is not a picture in a format Morvalis reads";
  noteImageRefusal(reason);
  log("Error, image data of %lu bytes is not PNG, JPEG, TIFF, GIF, BMP or PSD: %@",
      static_cast<unsigned long>(bytes.size()), reason);
  return std::nullopt;
}

}  // namespace

std::optional<DecodedBitmap> decodeBitmap(std::span<const std::uint8_t> bytes)
{
  std::optional<DecodedBitmap> decoded = decodeAnyBitmap(bytes);
  if (decoded) {
    const std::int64_t pixels = static_cast<std::int64_t>(decoded->bitmap.width()) * decoded->bitmap.height();
    for (SharedPixelBudget* shared = SharedPixelBudget::current(); shared != nullptr; shared = shared->enclosing()) {
      shared->spend(pixels);
    }
  }
  return decoded;
}

namespace {

std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t at)
{
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         std::uint32_t{bytes[at + 3]};
}

// Whether the PNG's header gives `width` x `height` and no chunk before its data makes it an
// animation (acTL): other readers would show the animation, ours shows its first picture.
bool pngStoresStillAt(std::span<const std::uint8_t> bytes, int width, int height)
{
  constexpr std::size_t kSignature = 8;
  constexpr std::size_t kChunkOverhead = 12;  // length, type and CRC
  if (bytes.size() < kSignature + kChunkOverhead + 8 || bigEndian32(bytes, kSignature + 4) != 0x49484452 /* IHDR */) {
    return false;
  }
  if (bigEndian32(bytes, kSignature + 8) != static_cast<std::uint32_t>(width) ||
      bigEndian32(bytes, kSignature + 12) != static_cast<std::uint32_t>(height)) {
    return false;
  }
  for (std::size_t at = kSignature; at + kChunkOverhead <= bytes.size();) {
    const std::uint32_t length = bigEndian32(bytes, at);
    const std::uint32_t type = bigEndian32(bytes, at + 4);
    if (type == 0x49444154 /* IDAT */) {
      return true;
    }
    if (type == 0x6163544c /* acTL */) {
      return false;
    }
    if (length > bytes.size() - at - kChunkOverhead) {
      return false;
    }
    at += kChunkOverhead + length;
  }
  return false;
}

}  // namespace

std::optional<std::string_view> mediaTypeShowingAsRead(std::span<const std::uint8_t> bytes, const Bitmap& read)
{
  switch (sniffImageFormat(bytes)) {
  case ImageFormat::Png:
    if (pngStoresStillAt(bytes, read.width(), read.height())) {
      return "image/png";
    }
    break;
  case ImageFormat::Jpeg:
    if (codec::jpegStoresUprightAt(bytes, read.width(), read.height())) {
      return "image/jpeg";
    }
    break;
  default:
    break;
  }
  return std::nullopt;
}

}  // namespace pf

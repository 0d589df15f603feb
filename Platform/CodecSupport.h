#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Bitmap.h"
#include "Platform/Cancellation.h"
#include "Platform/ImageCodec.h"
#include "Platform/Log.h"

// Helpers shared by the image codecs (not part of the public interface).
namespace pf::codec {

// Reasons of refusals, in words for the user (see ImageRefusalCapture).
inline constexpr std::string_view kClaimsMorePixelsThanFileHolds = "the picture claims more pixels than the file holds";
inline constexpr std::string_view kLargerThanAllowed =
    "the picture is larger than Morvalis opens (at most 32,767 pixels a side and 268 million pixels)";
inline constexpr std::string_view kDamagedData = "the picture's data is damaged";
inline constexpr std::string_view kNoMemoryForPicture = "there is not enough memory for the picture";

// Refuses image data: logs "Error, <format> image refused: <reason> (<detail>)" (the detail, in
// the reader's own terms, left out when empty) and records the reason for the user.
inline void refuse(std::string_view formatName, std::string_view reason, const std::string& detail = {})
{
  const std::string reasonText(reason);
  noteImageRefusal(reasonText);
  if (detail.empty()) {
    log("Error, %@ image refused: %@", std::string(formatName), reasonText);
  } else {
    log("Error, %@ image refused: %@ (%@)", std::string(formatName), reasonText, detail);
  }
}

// Readers ask cancellationRequested() every this many rows (or between strips and tiles), so a
// read whose result is no longer wanted stops within a few milliseconds.
inline constexpr int kCancelCheckRows = 32;

// Whether the read running on this thread was called off; if so, logs "<format> image read called
// off". No reason is kept for the user: the owner of the read drops its result.
inline bool readCalledOff(std::string_view formatName)
{
  if (!cancellationRequested()) {
    return false;
  }
  log("%@ image read called off", std::string(formatName));
  return true;
}

// Refuses a picture size that Bitmap::isAllowedSize refuses: no pixels at all is damage, more
// than the caps is too large.
inline void refuseSize(std::string_view formatName, std::int64_t width, std::int64_t height)
{
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  refuse(formatName, width < 1 || height < 1 ? kDamagedData : kLargerThanAllowed, size);
}

// The pixel budget of a file (see fullSizePixelBudget): pictures over it are read reduced by a
// whole factor a side, or refused where their reader cannot reduce them cheaply.

// The smallest whole factor f (1 when none is needed) that brings ceil(width / f) x
// ceil(height / f) within `budget`.
int reductionFactor(std::int64_t width, std::int64_t height, std::int64_t budget);

// The most a picture is reduced a side. Past it so little is left of a budget the open pictures
// share that the picture would be read as a few pixels of one colour: it is refused instead,
// saying which budget is spent.
inline constexpr int kMaxReduction = 64;

// The picture's side reduced by `factor`, rounded up (the last block may be partial).
inline std::int64_t reducedSide(std::int64_t side, int factor)
{
  return (side + factor - 1) / factor;
}

// The user's words for a file's size: "740 bytes", "31 KB", "2.4 MB".
std::string fileSizeText(std::size_t bytes);

// Tells that a picture over its budget was read reduced: logs "Warning, <format> image read
// reduced: <note> (<w> x <h> pixels read as <rw> x <rh>)" and keeps the note (a sentence such as
// "the picture was read at a quarter of its 16,000 x 16,000 pixels, more than a file of 31 KB can
// hold in use") for the user, as a refusal's reason is kept: the picture is shown, but not whole.
void noteReducedRead(std::string_view formatName, std::int64_t width, std::int64_t height, int factor,
                     std::size_t fileBytes);

// Refuses a picture over its budget that its reader cannot reduce cheaply; `detail` says why not.
void refuseOverBudget(std::string_view formatName, std::int64_t width, std::int64_t height, std::size_t fileBytes,
                      const std::string& detail);

// Refuses a picture over its budget whose reader would still hold more than filePixelBudget at
// once, besides the reduced picture, to read it reduced: `piece` names what it holds ("a row of
// its tiles"), `rows` rows of `width` pixels.
void refuseHeldPiecesOverBudget(std::string_view formatName, std::string_view piece, std::int64_t width,
                                std::int64_t rows, std::size_t fileBytes, const std::string& detail);

// Averages each `factor` x `factor` block of a picture's rows into one pixel of a bitmap that
// much smaller, a row at a time: a reader reduces a picture while it decodes it and never holds
// it whole. Blocks at the right and bottom edges that the picture does not fill average the
// pixels they hold. Colours are averaged premultiplied, so transparent pixels lend no colour.
//
// Rows of packed samples (grey levels or palette indices) are averaged from their bytes, each
// value's colour looked up once per pixel, never expanded to RGBA; a row sums again only the
// blocks where its bytes differ from the row before it (a row the same adds that row's block
// sums again, a row back to the one before takes its kept sums), and a row of blocks made of the
// same row as the row of blocks before it copies its pixels: a flat picture, a line drawing or
// rows that alternate cost their rows' bytes, not their pixels.
class BoxReducer {
public:
  // nullopt (logged) when the reduced bitmap cannot be allocated.
  static std::optional<BoxReducer> create(int width, int height, int factor);

  // The colours of the values of packed rows of `bits` (1, 2, 4 or 8) bits a sample: `colours`
  // holds the straight colour of each value (values past its end are opaque black), for every
  // packed row that follows.
  void setPackedColours(int bits, std::span<const Bitmap::Rgba8> colours);
  // The next stored row, `width` samples packed as set by setPackedColours, the first sample of
  // a byte in its highest bits.
  void addPackedRow(const std::uint8_t* packed);

  // The next stored row, `width` pixels of straight R, G, B, A bytes.
  void addStraightRow(const std::uint8_t* rgba);
  // The next stored row, `width` bytes of opaque grey.
  void addOpaqueGreyRow(const std::uint8_t* grey);
  // The next stored row, `width` premultiplied words (the bitmap's own layout).
  void addWordRow(const std::uint32_t* words);
  // The next stored row, wholly transparent: it adds nothing to its blocks but its count.
  void addClearRow();
  // Rows added so far.
  int rowsAdded() const { return row_; }
  // The reduced bitmap, once every row has been added.
  Bitmap take() { return std::move(*reduced_); }

  // The pixels that the reducers of this thread have summed one by one so far (a repeated packed
  // row or a copied row of blocks counts none): the work a reduced read did, for tests.
  static std::int64_t pixelsSummedOnThread();

private:
  BoxReducer(int width, int height, int factor, Bitmap reduced);
  // Adds to the sums what the packed rows of this row of blocks owe them: each block's packed sums
  // times the rows since they changed last. The first form for the blocks from `firstBlock` to
  // before `endBlock` (before they change); the second for all, at the end of a row of blocks.
  void addOwedPackedRows(int firstBlock, int endBlock);
  void addOwedPackedRows();
  // Takes a packed row that differs from the last one and from the one kept before it.
  void addChangedPackedRow(const std::uint8_t* packed);
  // Sums the blocks from `firstBlock` to before `endBlock` of a packed row into packedSums_.
  void sumPackedBlocks(const std::uint8_t* packed, int firstBlock, int endBlock);
  // Notes which packed row (0: none) the row being added is, for the row of blocks it belongs to.
  void noteRowSource(std::int64_t source);
  // Adds the next stored row of unpacked pixels: `sumBlock(left, right, sums)` adds the row's
  // pixels from `left` to before `right` to the four sums of their reduced column.
  template <class SumBlock>
  void addUnpackedRow(SumBlock sumBlock);
  void endRow();

  int width_;
  int height_;
  int factor_;
  int row_ = 0;
  std::optional<Bitmap> reduced_;
  // Per reduced column: the sums of red, green and blue times alpha, and of alpha times 255.
  std::vector<std::uint64_t> sums_;

  // Packed rows: per value, red, green and blue times alpha and alpha times 255; and its grey
  // level, summed alone where every value is an opaque grey (`opaqueGrey_`).
  int packedBits_ = 8;
  std::vector<std::uint32_t> weights_;
  std::array<std::uint8_t, 256> levels_{};
  bool opaqueGrey_ = false;
  // Whether the values are unpacked (below 8 bits) or turned into levels before they are summed,
  // into `unpacked_`, each byte's through `unpackTable_`.
  bool unpackNeeded_ = false;
  std::vector<std::uint8_t> unpackTable_;
  std::vector<std::uint8_t> unpacked_;
  // The last packed row added, its sums per reduced column (a block's row sums fit 32 bits: at
  // most 32,767 pixels of 255 x 255), the packed rows of the current row of blocks, and per
  // block, how many of them its sums were added to sums_ for.
  std::vector<std::uint8_t> lastPacked_;
  std::vector<std::uint32_t> packedSums_;
  bool hasLastPacked_ = false;
  int packedRows_ = 0;
  std::vector<int> packedSince_;
  // The packed row before the last that differed from it throughout, with its sums: rows that
  // alternate are summed once each.
  std::vector<std::uint8_t> olderPacked_;
  std::vector<std::uint32_t> olderSums_;
  bool hasOlderPacked_ = false;
  // Which packed row (a count of those summed) the last and the older one are.
  std::int64_t lastPackedSource_ = 0;
  std::int64_t olderPackedSource_ = 0;
  // Which packed row (a count of those summed) every row of the current row of blocks was, 0
  // when its rows differ or are not packed; and the same for the last row of blocks written,
  // with its height. A row of blocks made of the same row as the one above, as high, is a copy.
  std::int64_t packedRowsSummed_ = 0;
  std::int64_t blockRowSource_ = 0;
  std::int64_t lastBlockRowSource_ = 0;
  int lastBlockRowHeight_ = 0;
};

// Averages the blocks of a picture whose pixels arrive in passes that each cross the whole
// picture (an interlaced PNG's seven, an interlaced GIF frame's four), as BoxReducer averages
// them in order: no row of blocks is complete before the last pass, so it keeps the sums of every
// block of the reduced picture and divides once, at the end. Each block sums the same pixels
// whatever their order, so the reduced picture is the one BoxReducer makes of the same picture,
// word for word. The cost is the pixels decoded, each summed once.
//
// A block's first sum is kept in its pixel's word of the reduced picture until the end; the
// others, as few as the picture's colours need (Sums), are held beside it while the picture is
// read: sumWords() words of 4 bytes (a pixel's worth). Like the rows and tiles other readers hold
// besides the picture they keep, they are bounded by the file's budget (filePixelBudget, what is
// left of it when the file's pictures share one), which reducedFactorWithin() keeps them to; they
// are released when the read ends, so what the read costs the budgets after it is the reduced
// picture alone.
class PassReducer {
public:
  // What is summed for each block: the levels of pixels that are all opaque greys (in the pixel's
  // word alone); the levels and the count of the opaque ones where every pixel is an opaque grey
  // or wholly transparent (the count held beside, in half a word); or alpha times 255, and red,
  // green and blue times alpha (three words beside).
  enum class Sums { OpaqueGreys, Greys, Colours };
  // The sums for packed values of these colours (as BoxReducer::setPackedColours).
  static Sums sumsForPackedColours(int bits, std::span<const Bitmap::Rgba8> colours);
  // The words of sums held beside the reduced picture for a picture reduced by `factor`.
  static std::int64_t sumWords(std::int64_t width, std::int64_t height, int factor, Sums sums);
  // The smallest factor from `factor` up whose sums fit `budget` words (past kMaxReduction when
  // none up to it does).
  static int reducedFactorWithin(std::int64_t width, std::int64_t height, int factor, Sums sums,
                                 std::int64_t budget);

  // nullopt (logged) when the reduced bitmap or the sums cannot be allocated. Sums of greys take
  // packed pixels of the colours they were chosen for alone.
  static std::optional<PassReducer> create(int width, int height, int factor, Sums sums);

  // The colours of packed samples of `bits` (1, 2, 4 or 8) bits, as BoxReducer::setPackedColours.
  void setPackedColours(int bits, std::span<const Bitmap::Rgba8> colours);
  // `count` pixels of row `y` at columns `firstColumn`, `firstColumn` + `step`, ...: samples
  // packed as set by setPackedColours (the first in a byte's highest bits), or straight R, G, B, A
  // bytes (sums of colours only).
  void addPackedPixels(int y, int firstColumn, int step, int count, const std::uint8_t* packed);
  void addStraightPixels(int y, int firstColumn, int step, int count, const std::uint8_t* rgba);
  // Row `y` whole, `width` premultiplied words (the bitmap's own layout; sums of colours only).
  void addWordRow(int y, const std::uint32_t* words);
  // The reduced bitmap, once every pixel has been added.
  Bitmap take();

private:
  PassReducer(int width, int height, int factor, Sums sums, Bitmap reduced, void* held);
  // The values of `count` packed samples, each byte's through unpackTable_ below 8 bits, into
  // values_.
  void unpack(const std::uint8_t* packed, int count);

  struct FreeHeld {
    void operator()(void* held) const;
  };

  int width_;
  int height_;
  int factor_;
  Sums sums_;
  // The reduced picture, each block's first sum in its word until take(). Sums fit 32 bits: at
  // most 64 x 64 pixels of 255 x 255 (kMaxReduction a side).
  std::optional<Bitmap> reduced_;
  // The other sums of each block, row by row of blocks: the counts of opaque greys (16 bits), or
  // red, green and blue times alpha.
  std::unique_ptr<void, FreeHeld> held_;
  // Each column's block.
  std::vector<std::uint32_t> blockOfColumn_;
  // Packed samples: bits, and per value the four sums' weights, its grey level (0 where it is
  // transparent) and whether it is opaque.
  int packedBits_ = 8;
  std::vector<std::uint32_t> weights_;
  std::array<std::uint8_t, 256> levels_{};
  std::array<std::uint8_t, 256> opaque_{};
  std::vector<std::uint8_t> unpackTable_;
  std::vector<std::uint8_t> values_;
};

// Resolutions outside this range are treated as "not stated" (72 dpi): a zero or absurd value
// in a file must not turn a picture into a speck or a continent.
inline bool isUsableDpi(double dpi)
{
  return std::isfinite(dpi) && dpi >= 1.0 && dpi <= 100000.0;
}

inline double usableDpiOr72(double dpi)
{
  return isUsableDpi(dpi) ? dpi : 72.0;
}

// Converts straight RGBA bytes (R, G, B, A per pixel), stored in place of the bitmap's words,
// into the bitmap's premultiplied native words. Decoders that read RGBA rows straight into the
// bitmap's buffer finish with this.
inline void premultiplyRgbaInPlace(Bitmap& bitmap)
{
  auto* bytes = reinterpret_cast<std::uint8_t*>(bitmap.data());
  std::uint32_t* words = bitmap.data();
  const std::size_t count = static_cast<std::size_t>(bitmap.width()) * bitmap.height();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = bytes + i * 4;
    words[i] = Bitmap::premultipliedWord({p[0], p[1], p[2], p[3]});
  }
}

// Orientation values of EXIF and TIFF (tag 274): how the stored rows and columns map onto the
// picture as it is meant to be seen. 1 is upright; 2-4 mirror or turn it by a half turn; 5-8
// also swap its axes (the stored width is the visible height).
constexpr int kOrientationUpright = 1;

inline bool isKnownOrientation(int orientation)
{
  return orientation >= 1 && orientation <= 8;
}

inline bool orientationSwapsAxes(int orientation)
{
  return orientation >= 5 && orientation <= 8;
}

// The stored pixels turned upright (top row first, as meant to be seen); the bitmap itself for
// orientation 1 or a value outside 1-8. Mirrors and the half turn are done in place; the quarter
// turns (5-8) need a second bitmap. nullopt only when that cannot be allocated.
std::optional<Bitmap> orientedUpright(Bitmap stored, int orientation);

// Writes a band of stored rows into their places in the upright picture, for readers that decode
// a band at a time and so never hold the stored picture whole. `band` holds `rowCount` stored
// rows of `storedWidth` words each, `bandStride` words apart; its first row is stored row
// `firstRow` of a picture `storedHeight` rows high. `upright` has the turned size already
// (storedHeight x storedWidth for 5-8). Orientation 1 and values outside 1-8 copy the rows.
void placeStoredRows(const std::uint32_t* band, std::size_t bandStride, int storedWidth, int storedHeight,
                     int firstRow, int rowCount, int orientation, Bitmap& upright);

// Rows a band reader decodes at a time before placing them: a multiple of the turn's tile, and
// a band of a 8,000-pixel-wide photo is 2 MB.
constexpr int kOrientationBandRows = 64;

// The orientation stored in an EXIF block (the payload of a JPEG APP1 marker, starting with
// "Exif\0\0"): the value of tag 274 in the first directory. nullopt when the block is not EXIF,
// is damaged or does not state a value of 1-8. Every read is bounds-checked against the block.
std::optional<int> exifOrientation(std::span<const std::uint8_t> block);

// Whether the JPEG stores `width` x `height` pixels upright (no EXIF turn): then its picture read
// whole is its stored picture. False for anything that is not such a JPEG; no log line.
bool jpegStoresUprightAt(std::span<const std::uint8_t> bytes, int width, int height);
// The same, and it is 8-bit, Huffman-coded, grey or RGB (not CMYK): a PDF or EPS page may then
// embed the file itself for that picture, drawn as its readers draw it.
bool jpegEmbedsAsReadAt(std::span<const std::uint8_t> bytes, int width, int height);

}  // namespace pf::codec

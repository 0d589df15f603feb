// PNG reading and writing through libpng (declared in ImageCodec.h).
//
// libpng reports errors by longjmp. Every function that calls setjmp below is C-style: it holds
// only plain data, so the jump never skips a C++ destructor. Objects with destructors (the
// png structs' guard, the row table, the output buffer) live in the callers' frames.

#include "Platform/ImageCodec.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

#include "Platform/CodecSupport.h"
#include "Platform/Log.h"

namespace pf {

namespace {

// Plain data shared with libpng's callbacks; lives in the caller's frame.
struct PngIo {
  const std::uint8_t* input = nullptr;
  std::size_t inputSize = 0;
  std::size_t offset = 0;
  std::vector<std::uint8_t>* output = nullptr;
  char message[256] = {};
};

[[noreturn]] void pngError(png_structp png, png_const_charp message)
{
  auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
  std::snprintf(io->message, sizeof io->message, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp)
{
  // Warnings (unknown chunks, bad gamma...) do not stop a picture from being shown.
}

void pngRead(png_structp png, png_bytep out, png_size_t length)
{
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  if (length > io->inputSize - io->offset) {
    png_error(png, "truncated data");
  }
  std::memcpy(out, io->input + io->offset, length);
  io->offset += length;
}

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  io->output->insert(io->output->end(), data, data + length);
}

void pngFlush(png_structp) {}

class PngReadGuard {
public:
  explicit PngReadGuard(PngIo& io)
      : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, pngError, pngWarning)),
        info_(png_ ? png_create_info_struct(png_) : nullptr)
  {
  }
  ~PngReadGuard() { png_destroy_read_struct(png_ ? &png_ : nullptr, info_ ? &info_ : nullptr, nullptr); }
  PngReadGuard(const PngReadGuard&) = delete;
  PngReadGuard& operator=(const PngReadGuard&) = delete;
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

private:
  png_structp png_;
  png_infop info_;
};

class PngWriteGuard {
public:
  explicit PngWriteGuard(PngIo& io)
      : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, pngError, pngWarning)),
        info_(png_ ? png_create_info_struct(png_) : nullptr)
  {
  }
  ~PngWriteGuard() { png_destroy_write_struct(png_ ? &png_ : nullptr, info_ ? &info_ : nullptr); }
  PngWriteGuard(const PngWriteGuard&) = delete;
  PngWriteGuard& operator=(const PngWriteGuard&) = delete;
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

private:
  png_structp png_;
  png_infop info_;
};

// PNG stores whole pixels per metre, so 144 dpi comes back as 143.9926; a value that close to
// a whole dpi is taken as that dpi.
double dpiFromPixelsPerMeter(png_uint_32 pixelsPerMeter)
{
  const double dpi = pixelsPerMeter * 0.0254;
  const double whole = std::round(dpi);
  return std::abs(dpi - whole) < 0.05 ? whole : dpi;
}

struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  double dpiX = 72.0;
  double dpiY = 72.0;
  bool interlaced = false;
  int passes = 1;  // of an interlaced picture read whole, 7 (read reduced, its passes are read one by one)
  // Rows of grey levels or palette indices of `packedBits` bits, as stored (16-bit grey scaled to
  // 8), for a reduced read: the reducer averages them from their bytes through `packedColours`.
  bool packedRows = false;
  int packedBits = 8;
  std::vector<Bitmap::Rgba8> packedColours;  // of each value, straight
};

// The colours libpng expands the values of a grey picture (at most 8 bits) or a palette picture
// to: grey levels stretched to 8 bits, the level tRNS names (compared at the stored depth)
// transparent; palette entries with tRNS's alpha where it has one, entries past the palette's end
// black.
std::vector<Bitmap::Rgba8> packedRowColours(png_structp png, png_infop info, png_byte colorType, int bits)
{
  std::vector<Bitmap::Rgba8> colours;
  png_bytep transAlpha = nullptr;
  int transCount = 0;
  png_color_16p transColour = nullptr;
  const bool hasTrans = png_get_tRNS(png, info, &transAlpha, &transCount, &transColour) != 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) == 0) {
      entries = 0;
    }
    colours.resize(std::size_t{1} << bits, Bitmap::Rgba8{0, 0, 0, 255});
    for (int i = 0; i < entries && i < static_cast<int>(colours.size()); ++i) {
      colours[i] = {palette[i].red, palette[i].green, palette[i].blue, 255};
    }
    for (int i = 0; hasTrans && transAlpha != nullptr && i < transCount && i < static_cast<int>(colours.size()); ++i) {
      colours[i].alpha = transAlpha[i];
    }
    return colours;
  }
  const unsigned levels = (1u << bits) - 1u;
  for (unsigned v = 0; v <= levels; ++v) {
    const auto level = static_cast<std::uint8_t>(v * 255u / levels);
    colours.push_back({level, level, level, 255});
  }
  if (hasTrans && transColour != nullptr) {
    colours[transColour->gray & levels].alpha = 0;
  }
  return colours;
}

// Reads the header and sets up the transformations to 8-bit straight RGBA; a grey or palette
// picture over `budget` pixels (read reduced) keeps its packed rows instead (`packedRows`): the
// reducer reads their bytes, a fraction of RGBA's. An interlaced picture read whole has libpng
// place each pass's pixels in the rows; read reduced, its passes come as they are stored, each
// row holding that pass's pixels alone. C-style (setjmp).
bool readPngHeader(png_structp png, png_infop info, PngIo* io, std::int64_t budget, PngHeader* header)
{
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  png_set_read_fn(png, io, pngRead);
  png_set_user_limits(png, limits::kBitmapSide, limits::kBitmapSide);
  png_set_chunk_malloc_max(png, 64u << 20);
  png_read_info(png, info);

  const png_byte colorType = png_get_color_type(png, info);
  const int storedBits = png_get_bit_depth(png, info);
  const bool hasTrans = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const std::int64_t pixels =
      static_cast<std::int64_t>(png_get_image_width(png, info)) * png_get_image_height(png, info);
  header->packedRows = (colorType == PNG_COLOR_TYPE_PALETTE ||
                        (colorType == PNG_COLOR_TYPE_GRAY && (storedBits <= 8 || !hasTrans))) &&
                       pixels > budget;
  if (header->packedRows) {
    png_set_scale_16(png);
    header->packedBits = std::min(storedBits, 8);
    header->packedColours = packedRowColours(png, info, colorType, header->packedBits);
  } else {
    png_set_expand(png);  // palette to RGB, gray below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
      png_set_gray_to_rgb(png);
    }
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !hasTrans) {
      png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    }
  }
  header->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  header->passes = pixels > budget ? 1 : png_set_interlace_handling(png);
  png_read_update_info(png, info);

  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  png_uint_32 resX = 0;
  png_uint_32 resY = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    header->dpiX = codec::usableDpiOr72(dpiFromPixelsPerMeter(resX));
    header->dpiY = codec::usableDpiOr72(dpiFromPixelsPerMeter(resY));
  }
  const png_size_t rowBytes =
      header->packedRows ? (static_cast<png_size_t>(header->width) * header->packedBits + 7) / 8
                         : static_cast<png_size_t>(header->width) * 4;
  if (png_get_rowbytes(png, info) != rowBytes) {
    png_error(png, "unexpected row layout");
  }
  return true;
}

// Reads every row into `rows`, pass by pass: each pass of an interlaced picture adds its pixels
// to the rows. False on damage or once the read is called off (a check every few dozen rows).
// C-style (setjmp).
bool readPngRows(png_structp png, png_bytepp rows, png_uint_32 height, int passes)
{
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      if (y % codec::kCancelCheckRows == 0 && cancellationRequested()) {
        return false;
      }
      png_read_row(png, rows[y], nullptr);
    }
  }
  return true;
}

// Reads the rows of a picture that is not interlaced one at a time into `row` (width x 4 bytes,
// or packed samples) and hands each to `reducer`. C-style (setjmp): the reducer lives in the
// caller's frame. False on damage or once the read is called off.
bool readPngRowsReduced(png_structp png, png_bytep row, png_uint_32 height, bool packed, codec::BoxReducer* reducer)
{
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  for (png_uint_32 y = 0; y < height; ++y) {
    if (y % codec::kCancelCheckRows == 0 && cancellationRequested()) {
      return false;
    }
    png_read_row(png, row, nullptr);
    if (packed) {
      reducer->addPackedRow(row);
    } else {
      reducer->addStraightRow(row);
    }
  }
  return true;
}

constexpr int kPngCompressionLevel = 4;

// Writes a whole bitmap, a row at a time made straight in `row` (stride() bytes, the caller's):
// as RGB when `opaque` (libpng drops the alpha byte of each pixel), else as RGBA. C-style (setjmp).
bool writePngImage(png_structp png, png_infop info, PngIo* io, const Bitmap& bitmap, std::uint8_t* row,
                   png_uint_32 pixelsPerMeter, bool opaque)
{
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  png_set_write_fn(png, io, pngWrite, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width()), static_cast<png_uint_32>(bitmap.height()), 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (pixelsPerMeter != 0) {
    png_set_pHYs(png, info, pixelsPerMeter, pixelsPerMeter, PNG_RESOLUTION_METER);
  }
  // zlib's level 4: a photo of 9 million pixels compresses in 2.2 s rather than 5.9 s at the
  // default level 6, to the same size; flat drawings come out 2% larger in the same time.
  png_set_compression_level(png, kPngCompressionLevel);
  png_write_info(png, info);
  if (opaque) {
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  }
  for (int y = 0; y < bitmap.height(); ++y) {
    bitmap.straightRgbaRow(y, std::span<std::uint8_t>(row, bitmap.stride()));
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

// Reads the seven passes of an interlaced picture as they are stored, each row of a pass holding
// its pixels alone, and hands them to `reducer` at their places in the picture. C-style
// (setjmp): the reducer lives in the caller's frame. False on damage or once the read is called
// off.
bool readPngPassesReduced(png_structp png, png_bytep row, png_uint_32 width, png_uint_32 height, bool packed,
                          codec::PassReducer* reducer)
{
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  png_uint_32 rowsRead = 0;
  for (int pass = 0; pass < 7; ++pass) {
    // libpng skips the passes that hold no pixels of a small picture.
    const png_uint_32 columns = PNG_PASS_COLS(width, pass);
    const png_uint_32 rows = PNG_PASS_ROWS(height, pass);
    if (columns == 0 || rows == 0) {
      continue;
    }
    for (png_uint_32 passRow = 0; passRow < rows; ++passRow) {
      if (rowsRead++ % codec::kCancelCheckRows == 0 && cancellationRequested()) {
        return false;
      }
      png_read_row(png, row, nullptr);
      const auto y = static_cast<int>(PNG_ROW_FROM_PASS_ROW(passRow, pass));
      const int step = 1 << PNG_PASS_COL_SHIFT(pass);
      if (packed) {
        reducer->addPackedPixels(y, PNG_PASS_START_COL(pass), step, static_cast<int>(columns), row);
      } else {
        reducer->addStraightPixels(y, PNG_PASS_START_COL(pass), step, static_cast<int>(columns), row);
      }
    }
  }
  return true;
}

// Reads a picture over its budget through `reducer` (nullopt: no memory for it), `read` taking
// a row buffer and the reducer, and answers the reduced picture, or nullopt with the refusal noted.
template <typename Reducer, typename Read>
std::optional<DecodedBitmap> readReduced(std::optional<Reducer> reducer, png_structp png, png_infop info, PngIo& io,
                                         const PngHeader& header, int factor, std::size_t fileBytes, Read&& read)
{
  if (!reducer) {
    codec::refuse("PNG", codec::kNoMemoryForPicture);
    return std::nullopt;
  }
  if (header.packedRows) {
    reducer->setPackedColours(header.packedBits, header.packedColours);
  }
  std::vector<png_byte> row(png_get_rowbytes(png, info));
  if (!read(row.data(), &*reducer)) {
    if (codec::readCalledOff("PNG")) {
      return std::nullopt;
    }
    codec::refuse("PNG", codec::kDamagedData, io.message);
    return std::nullopt;
  }
  codec::noteReducedRead("PNG", header.width, header.height, factor, fileBytes);
  return DecodedBitmap{reducer->take(), header.dpiX / factor, header.dpiY / factor};
}

// An interlaced picture over its budget: its passes are summed for the whole reduced picture and
// averaged at the end (PassReducer), to the words the same picture not interlaced is read as.
// The sums it holds meanwhile are kept within the file's budget: where they would not fit, it is
// reduced further.
std::optional<DecodedBitmap> decodePngPassesReduced(png_structp png, png_infop info, PngIo& io,
                                                    const PngHeader& header, int factor, std::size_t fileBytes)
{
  const codec::PassReducer::Sums sums =
      header.packedRows ? codec::PassReducer::sumsForPackedColours(header.packedBits, header.packedColours)
                        : codec::PassReducer::Sums::Colours;
  factor = codec::PassReducer::reducedFactorWithin(header.width, header.height, factor, sums,
                                                   filePixelBudget(fileBytes));
  if (factor > codec::kMaxReduction) {
    codec::refuseOverBudget("PNG", header.width, header.height, fileBytes, "too little left to read it reduced");
    return std::nullopt;
  }
  return readReduced(
      codec::PassReducer::create(static_cast<int>(header.width), static_cast<int>(header.height), factor, sums),
      png, info, io, header, factor, fileBytes, [&](png_bytep row, codec::PassReducer* reducer) {
        return readPngPassesReduced(png, row, header.width, header.height, header.packedRows, reducer);
      });
}

// A picture over its budget, its rows averaged in blocks of `factor` x `factor` as they are
// decoded: the full-size picture is never held.
std::optional<DecodedBitmap> decodePngReduced(png_structp png, png_infop info, PngIo& io, const PngHeader& header,
                                              int factor, std::size_t fileBytes)
{
  if (header.interlaced) {
    return decodePngPassesReduced(png, info, io, header, factor, fileBytes);
  }
  return readReduced(codec::BoxReducer::create(static_cast<int>(header.width), static_cast<int>(header.height), factor),
                     png, info, io, header, factor, fileBytes, [&](png_bytep row, codec::BoxReducer* reducer) {
                       return readPngRowsReduced(png, row, header.height, header.packedRows, reducer);
                     });
}

}  // namespace

std::optional<DecodedBitmap> decodePng(std::span<const std::uint8_t> bytes)
{
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    codec::refuse("PNG", codec::kDamagedData, "no PNG signature");
    return std::nullopt;
  }
  PngIo io;
  io.input = bytes.data();
  io.inputSize = bytes.size();
  PngReadGuard guard(io);
  if (!guard.png() || !guard.info()) {
    codec::refuse("PNG", codec::kNoMemoryForPicture, "libpng could not start");
    return std::nullopt;
  }
  PngHeader header;
  const std::int64_t budget = fullSizePixelBudget(bytes.size());
  if (!readPngHeader(guard.png(), guard.info(), &io, budget, &header)) {
    codec::refuse("PNG", codec::kDamagedData, io.message);
    return std::nullopt;
  }
  if (!Bitmap::isAllowedSize(header.width, header.height)) {
    codec::refuseSize("PNG", header.width, header.height);
    return std::nullopt;
  }
  const int factor = codec::reductionFactor(header.width, header.height, budget);
  if (factor > codec::kMaxReduction) {
    codec::refuseOverBudget("PNG", header.width, header.height, bytes.size(), "too little left to read it reduced");
    return std::nullopt;
  }
  if (factor > 1) {
    return decodePngReduced(guard.png(), guard.info(), io, header, factor, bytes.size());
  }
  auto bitmap = Bitmap::createForOverwrite(static_cast<int>(header.width), static_cast<int>(header.height));
  if (!bitmap) {
    codec::refuse("PNG", codec::kNoMemoryForPicture);
    return std::nullopt;
  }
  // libpng writes straight RGBA bytes into the bitmap's own buffer; they become premultiplied
  // words afterwards.
  std::vector<png_bytep> rows(header.height);
  auto* base = reinterpret_cast<png_bytep>(bitmap->data());
  for (png_uint_32 y = 0; y < header.height; ++y) {
    rows[y] = base + bitmap->stride() * y;
  }
  if (!readPngRows(guard.png(), rows.data(), header.height, header.passes)) {
    if (codec::readCalledOff("PNG")) {
      return std::nullopt;
    }
    codec::refuse("PNG", codec::kDamagedData, io.message);
    return std::nullopt;
  }
  codec::premultiplyRgbaInPlace(*bitmap);
  return DecodedBitmap{std::move(*bitmap), header.dpiX, header.dpiY};
}

std::optional<std::vector<std::uint8_t>> encodePng(const Bitmap& bitmap, double dpi)
{
  if (bitmap.width() < 1 || bitmap.height() < 1) {
    log("Error, PNG encoding of an empty bitmap");
    return std::nullopt;
  }
  std::vector<std::uint8_t> output;
  PngIo io;
  io.output = &output;
  PngWriteGuard guard(io);
  if (!guard.png() || !guard.info()) {
    log("Error, PNG encoding failed: libpng could not start");
    return std::nullopt;
  }
  // The picture is made straight a row at a time: no second whole picture is held beside it.
  const auto row = std::make_unique_for_overwrite<std::uint8_t[]>(bitmap.stride());
  const png_uint_32 pixelsPerMeter =
      codec::isUsableDpi(dpi) && dpi != 72.0 ? static_cast<png_uint_32>(dpi / 0.0254 + 0.5) : 0;
  // An opaque image (the usual export with a background) needs no alpha channel: a quarter less
  // to filter and compress.
  if (!writePngImage(guard.png(), guard.info(), &io, bitmap, row.get(), pixelsPerMeter, bitmap.isOpaque())) {
    log("Error, PNG encoding failed: %@", io.message);
    return std::nullopt;
  }
  return output;
}

}  // namespace pf

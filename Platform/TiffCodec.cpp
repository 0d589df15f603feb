// TIFF reading and writing through libtiff (declared in ImageCodec.h), on memory buffers.
//
// libtiff reports errors through handlers and return codes (no jumps). The handlers are set per
// file (TIFFOpenOptions), never process-wide, so concurrent decodes keep their messages apart.

#include "Platform/ImageCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

#include "Platform/CodecSupport.h"
#include "Platform/Log.h"

namespace pf {

namespace {

// A file in memory: read-only over the input span, or growing into `output`.
struct MemoryFile {
  const std::uint8_t* input = nullptr;
  std::vector<std::uint8_t>* output = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
  std::string error;  // first error libtiff reported
};

tmsize_t memoryRead(thandle_t handle, void* buffer, tmsize_t length)
{
  auto* file = static_cast<MemoryFile*>(handle);
  if (length <= 0 || file->position >= file->size) {
    return 0;
  }
  const std::size_t count = std::min(static_cast<std::size_t>(length), file->size - file->position);
  const std::uint8_t* source = file->output ? file->output->data() : file->input;
  std::memcpy(buffer, source + file->position, count);
  file->position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t memoryWrite(thandle_t handle, void* buffer, tmsize_t length)
{
  auto* file = static_cast<MemoryFile*>(handle);
  if (!file->output || length < 0) {
    return -1;
  }
  const std::size_t end = file->position + static_cast<std::size_t>(length);
  if (end > file->output->size()) {
    file->output->resize(end);
  }
  std::memcpy(file->output->data() + file->position, buffer, static_cast<std::size_t>(length));
  file->position = end;
  file->size = std::max(file->size, end);
  return length;
}

toff_t memorySeek(thandle_t handle, toff_t offset, int whence)
{
  auto* file = static_cast<MemoryFile*>(handle);
  std::size_t base = 0;
  if (whence == SEEK_CUR) {
    base = file->position;
  } else if (whence == SEEK_END) {
    base = file->size;
  }
  const std::uint64_t target = base + offset;
  // A reader may not seek past its data; a writer may (the gap is filled on the next write).
  if (!file->output && target > file->size) {
    return static_cast<toff_t>(-1);
  }
  file->position = static_cast<std::size_t>(target);
  return target;
}

int memoryClose(thandle_t)
{
  return 0;
}

toff_t memorySize(thandle_t handle)
{
  return static_cast<MemoryFile*>(handle)->size;
}

// A file being read is already in memory: libtiff reads it in place as if mapped. Its unmapped
// road refuses uncompressed tiles ("Invalid tile byte count"), and copies every strip.
int memoryMap(thandle_t handle, void** base, toff_t* size)
{
  auto* file = static_cast<MemoryFile*>(handle);
  if (file->output != nullptr || file->input == nullptr) {
    return 0;
  }
  *base = const_cast<std::uint8_t*>(file->input);  // libtiff only reads a file opened to read
  *size = file->size;
  return 1;
}

void memoryUnmap(thandle_t, void*, toff_t) {}

int tiffError(TIFF*, void* userData, const char* module, const char* format, va_list arguments)
{
  auto* file = static_cast<MemoryFile*>(userData);
  if (file->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    file->error = module ? std::string(module) + ": " + text : std::string(text);
  }
  return 1;  // handled: libtiff's process-wide handler stays quiet
}

int tiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
  return 1;  // unknown tags and the like do not stop a picture
}

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct TiffDeleter {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

std::unique_ptr<TIFF, TiffDeleter> openMemoryTiff(MemoryFile& file, const char* mode)
{
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) {
    return nullptr;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(limits::kBitmapPixels) * 4);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiffError, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiffWarning, &file);
  return std::unique_ptr<TIFF, TiffDeleter>(TIFFClientOpenExt("memory", mode, &file, memoryRead, memoryWrite,
                                                              memorySeek, memoryClose, memorySize, memoryMap,
                                                              memoryUnmap, options.get()));
}

// The TIFF in `bytes`, read in place through `file` ("r" maps it: see memoryMap); refused, and
// null, when libtiff takes it for no TIFF.
std::unique_ptr<TIFF, TiffDeleter> openTiffToRead(std::span<const std::uint8_t> bytes, MemoryFile& file)
{
  file.input = bytes.data();
  file.size = bytes.size();
  auto tiff = openMemoryTiff(file, "r");
  if (!tiff) {
    codec::refuse("TIFF", codec::kDamagedData, file.error.empty() ? std::string("not a TIFF file") : file.error);
  }
  return tiff;
}

double tiffDpi(TIFF* tiff, ttag_t tag, std::uint16_t unit)
{
  float resolution = 0.0f;
  if (unit == RESUNIT_NONE || !TIFFGetField(tiff, tag, &resolution)) {
    return 72.0;
  }
  return codec::usableDpiOr72(unit == RESUNIT_CENTIMETER ? resolution * 2.54 : resolution);
}

struct RgbaImageGuard {
  TIFFRGBAImage image{};
  bool begun = false;
  ~RgbaImageGuard()
  {
    if (begun) {
      TIFFRGBAImageEnd(&image);
    }
  }
  // Starts libtiff's RGBA reader on `tiff`, stopping at the first strip or tile that does not
  // decode. False, with libtiff's reason in `error`, when it cannot read the file's layout.
  bool begin(TIFF* tiff, std::string& error)
  {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&image, tiff, 1, message)) {
      error = message;
      return false;
    }
    begun = true;
    return true;
  }
};

// The orientation libtiff is asked for so that it hands the rows over as stored: it turns 1-4
// itself and reads 5-8 as if they were 1-4 (it cannot swap axes); we turn every case ourselves.
std::uint16_t storedOrderRequest(int orientation)
{
  return static_cast<std::uint16_t>(codec::orientationSwapsAxes(orientation) ? orientation - 4 : orientation);
}

// Whether a separated (CMYK) image needs our own reader: libtiff's RGBA reader takes only 8-bit
// inks and drops an alpha channel (its transparent pixels come out black).
struct CmykLayout {
  std::uint16_t bitsPerSample = 8;
  std::uint16_t samplesPerPixel = 4;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  int alphaSample = -1;        // index of the alpha sample, -1 without one
  bool associatedAlpha = false;  // inks premultiplied by alpha
};

// Bounds on what a file may make us allocate besides the bitmap: samples a pixel, and bytes of
// one band of strips or tiles.
constexpr std::uint16_t kMaxCmykSamples = 16;
constexpr std::uint64_t kMaxReadBuffer = static_cast<std::uint64_t>(limits::kBitmapPixels) * 4;

std::optional<CmykLayout> cmykLayoutNeedingOwnReader(TIFF* tiff)
{
  std::uint16_t photometric = 0;
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_SEPARATED) {
    return std::nullopt;
  }
  std::uint16_t inkSet = INKSET_CMYK;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
  CmykLayout layout;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
  std::uint16_t extraCount = 0;
  std::uint16_t* extraKinds = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
  if (inkSet != INKSET_CMYK || layout.samplesPerPixel < 4 || layout.samplesPerPixel > kMaxCmykSamples ||
      extraCount > layout.samplesPerPixel - 4 ||
      (layout.bitsPerSample != 8 && layout.bitsPerSample != 16)) {
    return std::nullopt;
  }
  // The extra samples follow the inks; the first one marked as alpha is the alpha. Unspecified
  // extra samples are not alpha.
  for (std::uint16_t i = 0; i < extraCount && extraKinds != nullptr; ++i) {
    if (extraKinds[i] == EXTRASAMPLE_ASSOCALPHA || extraKinds[i] == EXTRASAMPLE_UNASSALPHA) {
      layout.alphaSample = layout.samplesPerPixel - extraCount + i;
      layout.associatedAlpha = extraKinds[i] == EXTRASAMPLE_ASSOCALPHA;
      break;
    }
  }
  if (layout.bitsPerSample == 8 && layout.alphaSample < 0) {
    return std::nullopt;  // libtiff reads plain 8-bit CMYK as it always has
  }
  return layout;
}

// One stored row of CMYK(A) samples (each scaled to 0..1) into premultiplied words. The inks
// turn into RGB as libtiff does for 8-bit CMYK (each channel (1 - ink) x (1 - black)).
class CmykRowConverter {
public:
  explicit CmykRowConverter(const CmykLayout& layout) : layout_(layout) {}

  double sample(const std::uint8_t* pixel, int index) const
  {
    if (layout_.bitsPerSample == 16) {
      std::uint16_t value = 0;
      std::memcpy(&value, pixel + index * 2, 2);  // libtiff hands 16-bit samples in native order
      return value / 65535.0;
    }
    return pixel[index] / 255.0;
  }

  std::uint32_t word(const std::uint8_t* pixel) const
  {
    const double alpha = layout_.alphaSample >= 0 ? sample(pixel, layout_.alphaSample) : 1.0;
    if (alpha <= 0.0) {
      return 0;
    }
    double inks[4];
    for (int i = 0; i < 4; ++i) {
      inks[i] = sample(pixel, i);
      if (layout_.associatedAlpha) {
        inks[i] = std::min(1.0, inks[i] / alpha);
      }
    }
    const auto channel = [&](double ink) {
      return static_cast<std::uint8_t>(std::lround((1.0 - ink) * (1.0 - inks[3]) * 255.0));
    };
    return Bitmap::premultipliedWord(
        {channel(inks[0]), channel(inks[1]), channel(inks[2]), static_cast<std::uint8_t>(std::lround(alpha * 255.0))});
  }

  std::size_t bytesPerPixel() const
  {
    return static_cast<std::size_t>(layout_.samplesPerPixel) * (layout_.bitsPerSample / 8);
  }

private:
  CmykLayout layout_;
};

// Where a reader puts the stored rows it converts, top to bottom: into the picture read whole, or
// through a reducer that averages them into a smaller one.
class StoredRows {
public:
  explicit StoredRows(Bitmap& picture) : picture_(&picture) {}
  StoredRows(codec::BoxReducer& reducer, std::uint32_t width) : reducer_(&reducer), row_(width) {}

  // Where stored row `y` goes, the stored width of premultiplied words.
  std::uint32_t* words(std::uint32_t y)
  {
    return picture_ != nullptr ? picture_->row(static_cast<int>(y)).data() : row_.data();
  }
  // Row `y` is written.
  void done()
  {
    if (reducer_ != nullptr) {
      reducer_->addWordRow(row_.data());
    }
  }

private:
  Bitmap* picture_ = nullptr;
  codec::BoxReducer* reducer_ = nullptr;
  std::vector<std::uint32_t> row_;
};

// Reads a separated image with our converter into `rows`, in stored order. Strips and tiles,
// interleaved or planar samples. False (with the reason in `error`) on damaged data.
bool readCmyk(TIFF* tiff, const CmykLayout& layout, std::uint32_t width, std::uint32_t height, StoredRows& rows,
              std::string& error)
{
  const CmykRowConverter converter(layout);
  const std::size_t pixelBytes = converter.bytesPerPixel();
  const std::size_t sampleBytes = layout.bitsPerSample / 8;
  // Interleaved samples of one row, gathered from planes or tiles when the file keeps them apart.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * pixelBytes);
  const auto convertRow = [&](std::uint32_t y) {
    std::uint32_t* words = rows.words(y);
    for (std::uint32_t x = 0; x < width; ++x) {
      words[x] = converter.word(row.data() + static_cast<std::size_t>(x) * pixelBytes);
    }
    rows.done();
  };
  if (TIFFIsTiled(tiff)) {
    if (layout.planar != PLANARCONFIG_CONTIG) {
      error = "planar tiled CMYK is not supported";
      return false;
    }
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileSize = TIFFTileSize(tiff);
    if (tileWidth == 0 || tileHeight == 0 || tileSize <= 0 ||
        static_cast<std::uint64_t>(tileWidth) * tileHeight * pixelBytes > static_cast<std::uint64_t>(tileSize) ||
        static_cast<std::uint64_t>(tileSize) > kMaxReadBuffer ||
        static_cast<std::uint64_t>(width) * pixelBytes * tileHeight > kMaxReadBuffer) {
      error = "bad tile size";
      return false;
    }
    // One band of tiles at a time, interleaved into full rows.
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileSize));
    std::vector<std::uint8_t> band(static_cast<std::size_t>(width) * pixelBytes * tileHeight);
    for (std::uint32_t top = 0; top < height; top += tileHeight) {
      const std::uint32_t bandRows = std::min(tileHeight, height - top);
      for (std::uint32_t left = 0; left < width; left += tileWidth) {
        if (cancellationRequested()) {
          return false;
        }
        if (TIFFReadTile(tiff, tile.data(), left, top, 0, 0) < 0) {
          return false;
        }
        const std::uint32_t columns = std::min(tileWidth, width - left);
        for (std::uint32_t r = 0; r < bandRows; ++r) {
          std::memcpy(band.data() + (static_cast<std::size_t>(r) * width + left) * pixelBytes,
                      tile.data() + static_cast<std::size_t>(r) * tileWidth * pixelBytes, columns * pixelBytes);
        }
      }
      for (std::uint32_t r = 0; r < bandRows; ++r) {
        std::memcpy(row.data(), band.data() + static_cast<std::size_t>(r) * width * pixelBytes, row.size());
        convertRow(top + r);
      }
    }
    return true;
  }
  if (layout.planar == PLANARCONFIG_CONTIG) {
    const tmsize_t scanlineSize = TIFFScanlineSize(tiff);
    if (scanlineSize <= 0 || static_cast<std::size_t>(scanlineSize) < row.size()) {
      error = "bad row size";
      return false;
    }
    std::vector<std::uint8_t> scanline(static_cast<std::size_t>(scanlineSize));
    for (std::uint32_t y = 0; y < height; ++y) {
      if (y % codec::kCancelCheckRows == 0 && cancellationRequested()) {
        return false;
      }
      if (TIFFReadScanline(tiff, scanline.data(), y, 0) < 0) {
        return false;
      }
      std::memcpy(row.data(), scanline.data(), row.size());
      convertRow(y);
    }
    return true;
  }
  // Planar: each sample has its own strips. One band of strips (one per plane) at a time.
  std::uint32_t rowsPerStrip = height;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
  const std::uint64_t bandBytes = static_cast<std::uint64_t>(rowsPerStrip) * width * sampleBytes;
  if (bandBytes * layout.samplesPerPixel > kMaxReadBuffer) {
    error = "strips too large";
    return false;
  }
  std::vector<std::vector<std::uint8_t>> planes(layout.samplesPerPixel,
                                                std::vector<std::uint8_t>(static_cast<std::size_t>(bandBytes)));
  for (std::uint32_t top = 0; top < height; top += rowsPerStrip) {
    if (cancellationRequested()) {
      return false;
    }
    const std::uint32_t bandRows = std::min(rowsPerStrip, height - top);
    const auto wanted = static_cast<tmsize_t>(static_cast<std::uint64_t>(bandRows) * width * sampleBytes);
    for (std::uint16_t plane = 0; plane < layout.samplesPerPixel; ++plane) {
      if (TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, top, plane), planes[plane].data(), wanted) < wanted) {
        return false;
      }
    }
    for (std::uint32_t r = 0; r < bandRows; ++r) {
      for (std::uint32_t x = 0; x < width; ++x) {
        for (std::uint16_t plane = 0; plane < layout.samplesPerPixel; ++plane) {
          std::memcpy(row.data() + static_cast<std::size_t>(x) * pixelBytes + plane * sampleBytes,
                      planes[plane].data() + (static_cast<std::size_t>(r) * width + x) * sampleBytes, sampleBytes);
        }
      }
      convertRow(top + r);
    }
  }
  return true;
}

// The most bytes of decoded samples that one stored byte can give, by compression, as each
// scheme's own format allows (measured on pictures of one colour where a bound is not plain from
// the format):
// - PackBits repeats a byte at most 128 times for two: 64 to one.
// - LZW's strings grow by one byte a code until its table of 4,096 is full: about 1,500 to one.
// - Deflate copies at most 258 bytes for a code of at least a bit or two: 1,032 to one; PixarLog
//   deflates 16-bit samples that may decode to 32-bit ones, twice that.
// - a JPEG block of one colour takes at least two bits.
// - LZMA (xz) gives about 6,800 to one (100 MB of zeros in 14,676 bytes).
// - Zstandard stores a block of up to 128 KB of one byte in four bytes: 32,768 to one (100 MB of
//   zeros in 3,084 bytes). Its bound is no tighter than that of the rarer schemes (WebP, JBIG,
//   LERC), which code a picture of one colour in a few bytes whatever its size.
// Junk that claims the most a scheme allows is found in the first row of its first strip or tile
// (see firstRowDecodes), and damaged data further on stops the read there (see readRgba).
std::uint64_t largestExpansion(std::uint16_t compression)
{
  switch (compression) {
  case COMPRESSION_NONE:
    return 1;
  case COMPRESSION_PACKBITS:
    return 64;
  case COMPRESSION_LZW:
    return 1500;
  case COMPRESSION_ADOBE_DEFLATE:
  case COMPRESSION_DEFLATE:
    return 1100;
  case COMPRESSION_PIXARLOG:
    return 2200;
  case COMPRESSION_JPEG:
  case COMPRESSION_OJPEG:
    return 2048;
  case COMPRESSION_LZMA:
    return 8192;
  default:
    return 32768;
  }
}

// Why the file cannot hold the pixels its directory claims, or an empty string. libtiff's RGBA
// reader goes on past missing or short strips and tiles (their pixels stay as they were), so a
// few hundred bytes that claim 16,000 x 16,000 pixels would fill a bitmap of a gigabyte before
// the file is refused. The bytes that the strips or tiles hold inside the file (each one's count,
// cut at the end of the data, and all of them together no more than the file) must be able to
// give the samples claimed.
std::string tiffDataShortfall(TIFF* tiff, std::size_t fileSize)
{
  const bool tiled = TIFFIsTiled(tiff) != 0;
  const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  if (pieces == 0) {
    return "no strips or tiles";
  }
  std::uint64_t stored = 0;
  for (std::uint32_t i = 0; i < pieces; ++i) {
    int failed = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &failed);
    const std::uint64_t count = failed ? 0 : TIFFGetStrileByteCountWithErr(tiff, i, &failed);
    if (!failed && offset < fileSize) {
      stored += std::min<std::uint64_t>(count, fileSize - offset);
    }
  }
  // Strips that point at the same bytes would let a small file count its data many times over.
  stored = std::min<std::uint64_t>(stored, fileSize);
  std::uint32_t height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t samples = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  const bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                   compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
  bool enough = false;
  if (fax) {
    // Two-dimensional fax coding can give a row that repeats the one above in a single bit.
    enough = stored * 8 >= static_cast<std::uint64_t>(height) * planes;
  } else {
    const std::uint64_t claimed = tiled ? static_cast<std::uint64_t>(TIFFTileSize64(tiff)) * pieces
                                        : static_cast<std::uint64_t>(TIFFScanlineSize64(tiff)) * height * planes;
    const std::uint64_t expansion = largestExpansion(compression);
    enough = stored >= claimed / expansion + (claimed % expansion != 0 ? 1 : 0);
  }
  if (!enough) {
    return std::to_string(stored) + " bytes of " + (tiled ? "tiles" : "strips") +
           " in the file cannot hold the pixels its directory claims";
  }
  return {};
}

// Why the tiles cannot be read, or an empty string: each is decoded whole, so tiles far larger
// than the picture (a mark of a damaged directory, such as 200 x 150 pixels in tiles 5 million
// pixels wide) would cost the work of all their pixels. Their pixels together may pass the
// picture's four times over, or 40 million (small pictures in a writer's usual tiles).
std::string oversizedTiles(TIFF* tiff, std::uint32_t width, std::uint32_t height)
{
  if (!TIFFIsTiled(tiff)) {
    return {};
  }
  std::uint32_t tileWidth = 0;
  std::uint32_t tileHeight = 0;
  TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
  if (tileWidth == 0 || tileHeight == 0) {
    return "tiles of no size";
  }
  const std::uint64_t across = (static_cast<std::uint64_t>(width) + tileWidth - 1) / tileWidth;
  const std::uint64_t down = (static_cast<std::uint64_t>(height) + tileHeight - 1) / tileHeight;
  const std::uint64_t tilePixels = across * down * tileWidth * tileHeight;
  const std::uint64_t allowed =
      std::max<std::uint64_t>(static_cast<std::uint64_t>(width) * height * 4, limits::kFullSizePixels);
  if (tilePixels > allowed) {
    return "tiles of " + std::to_string(tileWidth) + " x " + std::to_string(tileHeight) + " pixels";
  }
  return {};
}

// Decodes the first row of the first strip or tile before anything the size of the picture is
// allocated: libtiff's readers allocate and clear a buffer of a whole strip or tile before they
// decode its first byte, 768 MB for a strip of 16,000 x 16,000 RGB pixels, so junk that claims
// such a strip would cost that much memory and seconds of clearing it. False when that row does
// not decode.
bool firstRowDecodes(TIFF* tiff)
{
  // JPEG's YCbCr samples, shared out among blocks of pixels, decode a row of blocks at a time;
  // libjpeg gives them as RGB rows, as the readers ask for them too.
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR) {
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  const bool tiled = TIFFIsTiled(tiff) != 0;
  const tmsize_t pieceSize = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
  const tmsize_t rowSize = tiled ? TIFFTileRowSize(tiff) : TIFFScanlineSize(tiff);
  if (pieceSize <= 0 || rowSize <= 0) {
    return false;
  }
  const tmsize_t wanted = std::min(pieceSize, rowSize);
  if (static_cast<std::uint64_t>(wanted) > kMaxReadBuffer) {
    return false;
  }
  std::vector<std::uint8_t> probe(static_cast<std::size_t>(wanted));
  const tmsize_t read = tiled ? TIFFReadEncodedTile(tiff, 0, probe.data(), wanted)
                              : TIFFReadEncodedStrip(tiff, 0, probe.data(), wanted);
  return read > 0;
}

// libtiff's words hold R in the low byte, then G, B and A, already premultiplied; ours hold
// 0xAARRGGBB.
void wordsFromLibtiff(std::uint32_t* words, std::size_t count)
{
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t w = words[i];
    words[i] = (w & 0xff00ff00u) | ((w & 0xffu) << 16) | ((w >> 16) & 0xffu);
  }
}

// libtiff's RGBA reader, in stored order, into `bitmap`.
bool readRgba(TIFF* tiff, int orientation, Bitmap& bitmap, std::string& error)
{
  // Stop at the first strip or tile that does not decode: the picture is refused then anyway, and
  // the strips after it are neither decoded nor converted.
  RgbaImageGuard rgba;
  if (!rgba.begin(tiff, error)) {
    return false;
  }
  rgba.image.req_orientation = storedOrderRequest(orientation);
  const auto width = static_cast<std::uint32_t>(bitmap.width());
  const auto height = static_cast<std::uint32_t>(bitmap.height());
  // A band of whole strips or tiles at a time, of at least kCancelCheckRows rows, so that a read
  // called off stops between bands. The rows are asked for in stored order (never flipped top to
  // bottom), so each band lands at its own rows of the bitmap.
  std::uint32_t unit = height;
  if (TIFFIsTiled(tiff)) {
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &unit);
  } else {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &unit);
  }
  unit = std::clamp<std::uint32_t>(unit, 1, height);
  const std::uint32_t bandRows =
      std::min<std::uint64_t>(height, (static_cast<std::uint64_t>(codec::kCancelCheckRows) + unit - 1) / unit * unit);
  for (std::uint32_t top = 0; top < height; top += bandRows) {
    if (cancellationRequested()) {
      return false;
    }
    rgba.image.row_offset = static_cast<int>(top);
    if (!TIFFRGBAImageGet(&rgba.image, bitmap.data() + static_cast<std::size_t>(top) * width, width,
                          std::min(bandRows, height - top))) {
      return false;
    }
  }
  wordsFromLibtiff(bitmap.data(), static_cast<std::size_t>(width) * height);
  return true;
}

// Compressions whose codec decodes a strip a row at a time, holding no more than a row of it.
// The others (PixarLog, SGI LogLuv, JBIG, WebP, LERC, old-style JPEG, ...) decode a whole strip
// into a buffer of their own before they give its first row.
bool decodesRowByRow(std::uint16_t compression)
{
  switch (compression) {
  case COMPRESSION_NONE:
  case COMPRESSION_CCITTRLE:
  case COMPRESSION_CCITTFAX3:
  case COMPRESSION_CCITTFAX4:
  case COMPRESSION_CCITTRLEW:
  case COMPRESSION_LZW:
  case COMPRESSION_PACKBITS:
  case COMPRESSION_ADOBE_DEFLATE:
  case COMPRESSION_DEFLATE:
  case COMPRESSION_JPEG:
  case COMPRESSION_LZMA:
  case COMPRESSION_ZSTD:
    return true;
  default:
    return false;
  }
}

// The stored rows a reduced read decodes and holds at once: a row of tiles; a strip where each
// sample has strips of its own (a row needs all of them, and each plane's strip decodes from its
// start) or where the codec decodes whole strips; else a row (or the two or four of a YCbCr
// block, a trifle).
struct HeldPieces {
  std::uint32_t width;
  std::uint32_t rows;
  const char* piece;  // in the user's words
};

HeldPieces heldPieces(TIFF* tiff, std::uint32_t width, std::uint32_t height)
{
  if (TIFFIsTiled(tiff)) {
    // A tile is decoded whole, however far it reaches past the picture.
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    return {std::max(width, tileWidth), std::max<std::uint32_t>(tileHeight, 1), "a row of its tiles"};
  }
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t samples = 1;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if ((planar == PLANARCONFIG_SEPARATE && samples > 1) || !decodesRowByRow(compression)) {
    std::uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    return {width, std::clamp<std::uint32_t>(rowsPerStrip, 1, height), "a strip"};
  }
  return {width, 1, "a row"};
}

// The rows of one YCbCr block that libtiff's conversion takes together (1 for other pictures).
std::uint32_t blockRows(const TIFFRGBAImage& image)
{
  if (image.photometric != PHOTOMETRIC_YCBCR) {
    return 1;
  }
  std::uint16_t across = 1;
  std::uint16_t down = 1;
  TIFFGetFieldDefaulted(image.tif, TIFFTAG_YCBCRSUBSAMPLING, &across, &down);
  return std::clamp<std::uint32_t>(down, 1, 4);
}

// A reduced read decodes a strip of interleaved samples whole up to this many pixels (8 MB of
// words), a row at a time above.
constexpr std::uint64_t kWholeStripPixels = std::uint64_t{1} << 21;

// The grey level of each pixel of each stored byte of an opaque grey picture of 1, 2, 4 or 8 bits
// a pixel, from the map libtiff's conversion uses (its words hold the level in each colour): such
// a picture is reduced as rows of levels, a quarter of the work of words.
struct GreyLevels {
  std::uint32_t pixelsPerByte = 1;
  std::uint8_t levels[256][8] = {};

  // `columns` pixels of a stored row (from its first byte) as levels.
  void expand(const std::uint8_t* source, std::uint32_t columns, std::uint8_t* target) const
  {
    std::uint32_t x = 0;
    switch (pixelsPerByte) {
    case 1:
      for (; x < columns; ++x) {
        target[x] = levels[source[x]][0];
      }
      return;
    case 8:
      for (; x + 8 <= columns; x += 8) {
        std::memcpy(target + x, levels[*source++], 8);
      }
      break;
    default:
      for (; x + pixelsPerByte <= columns; x += pixelsPerByte) {
        std::memcpy(target + x, levels[*source++], pixelsPerByte);
      }
      break;
    }
    if (x < columns) {
      std::memcpy(target + x, levels[*source], columns - x);
    }
  }
};

std::optional<GreyLevels> greyLevels(const TIFFRGBAImage& image)
{
  const bool grey = image.photometric == PHOTOMETRIC_MINISWHITE || image.photometric == PHOTOMETRIC_MINISBLACK;
  const std::uint16_t bits = image.bitspersample;
  if (!grey || !image.isContig || image.samplesperpixel != 1 || image.alpha != 0 || image.BWmap == nullptr ||
      (bits != 1 && bits != 2 && bits != 4 && bits != 8)) {
    return std::nullopt;
  }
  GreyLevels levels;
  levels.pixelsPerByte = 8u / bits;
  for (int byte = 0; byte < 256; ++byte) {
    for (std::uint32_t i = 0; i < levels.pixelsPerByte; ++i) {
      levels.levels[byte][i] = static_cast<std::uint8_t>(image.BWmap[byte][i] & 0xffu);
    }
  }
  return levels;
}

// Reads a picture through libtiff's conversion to premultiplied words (its "put" routines, which
// read every layout libtiff's RGBA reader reads) and hands each stored row to `reducer`, holding
// no more than the pieces heldPieces counts: rows of strips are decoded a block at a time (libtiff's
// own reader decodes a strip whole), tiles a row of tiles at a time. False (with the reason in
// `error`) on damaged data or once the read is called off.
bool readRgbaReduced(TIFF* tiff, std::uint32_t width, std::uint32_t height, codec::BoxReducer& reducer,
                     std::string& error)
{
  RgbaImageGuard rgba;
  if (!rgba.begin(tiff, error)) {
    return false;
  }
  TIFFRGBAImage& image = rgba.image;
  // Planes of separate samples, as libtiff's reader takes them: one colour (grey, palette) or
  // three, then the alpha.
  const bool grey = image.photometric == PHOTOMETRIC_MINISWHITE || image.photometric == PHOTOMETRIC_MINISBLACK ||
                    image.photometric == PHOTOMETRIC_PALETTE;
  const std::uint16_t colours = grey ? 1 : 3;
  const std::uint16_t planes = image.isContig ? 1 : static_cast<std::uint16_t>(colours + (image.alpha != 0 ? 1 : 0));
  if (!image.isContig && planes > image.samplesperpixel) {
    error = "fewer samples than planes";
    return false;
  }
  const std::optional<GreyLevels> levels = greyLevels(image);
  // The words of a band of `rows` rows: a word a pixel, or a byte a pixel of grey levels.
  const auto bandWords = [&](std::uint32_t rows) {
    const std::size_t pixels = static_cast<std::size_t>(width) * rows;
    return levels ? (pixels + 3) / 4 : pixels;
  };
  // Hands `count` rows of `band` (libtiff's words, or grey levels, the stored width apart) to the
  // reducer.
  const auto reduceBand = [&](std::uint32_t* band, std::uint32_t count) {
    if (levels) {
      const auto* grey = reinterpret_cast<const std::uint8_t*>(band);
      for (std::uint32_t r = 0; r < count; ++r) {
        reducer.addOpaqueGreyRow(grey + static_cast<std::size_t>(r) * width);
      }
      return;
    }
    wordsFromLibtiff(band, static_cast<std::size_t>(width) * count);
    for (std::uint32_t r = 0; r < count; ++r) {
      reducer.addWordRow(band + static_cast<std::size_t>(r) * width);
    }
  };
  // Converts `count` rows of `columns` pixels from `pieces` (one a plane), each row `skipped`
  // pixels short of the next (`sourceStride` bytes apart), into the band from column `x` on.
  const auto put = [&](std::uint32_t* band, std::uint32_t x, std::uint32_t y, std::uint32_t columns,
                       std::uint32_t count, std::uint32_t skipped, std::size_t sourceStride,
                       const std::vector<std::vector<std::uint8_t>>& pieces) {
    if (levels) {
      auto* grey = reinterpret_cast<std::uint8_t*>(band) + x;
      for (std::uint32_t r = 0; r < count; ++r) {
        levels->expand(pieces[0].data() + r * sourceStride, columns, grey + static_cast<std::size_t>(r) * width);
      }
      return;
    }
    // libtiff's routines count the pixels they skip at the end of each row, in the source and in
    // the band.
    const auto sourceSkip = static_cast<std::int32_t>(skipped);
    const auto targetSkip = static_cast<std::int32_t>(width - columns);
    std::uint32_t* target = band + x;
    if (image.isContig) {
      image.put.contig(&image, target, x, y, columns, count, sourceSkip, targetSkip,
                       const_cast<std::uint8_t*>(pieces[0].data()));
      return;
    }
    auto* first = const_cast<std::uint8_t*>(pieces[0].data());
    auto* second = colours == 1 ? first : const_cast<std::uint8_t*>(pieces[1].data());
    auto* third = colours == 1 ? first : const_cast<std::uint8_t*>(pieces[2].data());
    auto* alpha = image.alpha != 0 ? const_cast<std::uint8_t*>(pieces[colours].data()) : nullptr;
    image.put.separate(&image, target, x, y, columns, count, sourceSkip, targetSkip, first, second, third, alpha);
  };

  if (TIFFIsTiled(tiff)) {
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileSize = TIFFTileSize(tiff);
    const auto tileRowSize = static_cast<std::size_t>(TIFFTileRowSize(tiff));
    if (tileWidth == 0 || tileHeight == 0 || tileSize <= 0 ||
        tileRowSize * tileHeight > static_cast<std::size_t>(tileSize) ||
        static_cast<std::uint64_t>(tileSize) * planes > kMaxReadBuffer ||
        static_cast<std::uint64_t>(width) * tileHeight * 4 > kMaxReadBuffer) {
      error = "bad tile size";
      return false;
    }
    std::vector<std::vector<std::uint8_t>> tiles(planes, std::vector<std::uint8_t>(static_cast<std::size_t>(tileSize)));
    std::vector<std::uint32_t> band(bandWords(std::min(tileHeight, height)));
    for (std::uint32_t top = 0; top < height; top += tileHeight) {
      const std::uint32_t count = std::min(tileHeight, height - top);
      for (std::uint32_t left = 0; left < width; left += tileWidth) {
        if (cancellationRequested()) {
          return false;
        }
        for (std::uint16_t plane = 0; plane < planes; ++plane) {
          if (TIFFReadTile(tiff, tiles[plane].data(), left, top, 0, plane) < 0) {
            return false;
          }
        }
        // A tile at the right edge holds columns past the picture: they are skipped.
        const std::uint32_t columns = std::min(tileWidth, width - left);
        put(band.data(), left, top, columns, count, tileWidth - columns, tileRowSize, tiles);
      }
      reduceBand(band.data(), count);
    }
    return true;
  }

  const tmsize_t scanlineSize = TIFFScanlineSize(tiff);
  if (scanlineSize <= 0) {
    error = "bad row size";
    return false;
  }
  std::uint32_t rowsPerStrip = height;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
  const std::uint32_t unit = blockRows(image);
  // Each strip decoded whole (each sample's, where they lie in planes): so it must be, of
  // planes, and it is quicker for strips of a few rows (a codec such as Deflate copies what it
  // gives at each call). Strips of many rows are decoded a row at a time.
  if (!image.isContig || (unit == 1 && static_cast<std::uint64_t>(width) * rowsPerStrip <= kWholeStripPixels)) {
    const std::uint64_t stripBytes = static_cast<std::uint64_t>(scanlineSize) * rowsPerStrip;
    if (stripBytes * planes > kMaxReadBuffer || static_cast<std::uint64_t>(width) * rowsPerStrip * 4 > kMaxReadBuffer) {
      error = "strips too large";
      return false;
    }
    std::vector<std::vector<std::uint8_t>> strips(planes,
                                                  std::vector<std::uint8_t>(static_cast<std::size_t>(stripBytes)));
    std::vector<std::uint32_t> band(bandWords(rowsPerStrip));
    for (std::uint32_t top = 0; top < height; top += rowsPerStrip) {
      if (cancellationRequested()) {
        return false;
      }
      const std::uint32_t count = std::min(rowsPerStrip, height - top);
      const auto wanted = static_cast<tmsize_t>(static_cast<std::uint64_t>(scanlineSize) * count);
      for (std::uint16_t plane = 0; plane < planes; ++plane) {
        if (TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, top, plane), strips[plane].data(), wanted) < wanted) {
          return false;
        }
      }
      put(band.data(), 0, top, width, count, 0, static_cast<std::size_t>(scanlineSize), strips);
      reduceBand(band.data(), count);
    }
    return true;
  }
  // Interleaved samples in strips: the rows of one block at a time, decoded in order.
  if (static_cast<std::uint64_t>(scanlineSize) * unit > kMaxReadBuffer) {
    error = "rows too large";
    return false;
  }
  std::vector<std::vector<std::uint8_t>> samples(
      1, std::vector<std::uint8_t>(static_cast<std::size_t>(scanlineSize) * unit));
  std::vector<std::uint32_t> band(bandWords(unit));
  for (std::uint32_t top = 0; top < height; top += unit) {
    // The unit (1, 2 or 4) divides kCancelCheckRows.
    if (top % codec::kCancelCheckRows == 0 && cancellationRequested()) {
      return false;
    }
    const std::uint32_t count = std::min(unit, height - top);
    for (std::uint32_t r = 0; r < count; ++r) {
      if (TIFFReadScanline(tiff, samples[0].data() + static_cast<std::size_t>(r) * scanlineSize, top + r, 0) < 0) {
        return false;
      }
    }
    put(band.data(), 0, top, width, count, 0, static_cast<std::size_t>(scanlineSize), samples);
    reduceBand(band.data(), count);
  }
  return true;
}

// What decodeTiff learnt of a picture from its directory.
struct TiffPicture {
  std::uint32_t width;  // stored
  std::uint32_t height;
  int orientation;
  double dpiX;  // stored
  double dpiY;

  // The picture turned upright, read reduced by `factor`: its resolution follows the turn and
  // the reduction, so its size in points stays.
  DecodedBitmap upright(Bitmap turned, int factor) const
  {
    const bool swapped = codec::orientationSwapsAxes(orientation);
    return DecodedBitmap{std::move(turned), (swapped ? dpiY : dpiX) / factor, (swapped ? dpiX : dpiY) / factor};
  }
};

// A picture over its budget, its stored rows averaged in blocks of `factor` x `factor` as they
// are decoded (see readRgbaReduced and readCmyk), then turned upright: the full-size picture is
// never held. The file is opened afresh: a reader that decodes strips a row at a time must begin
// each strip at its start, and the check of the first row left the first strip part read.
std::optional<DecodedBitmap> decodeTiffReduced(std::span<const std::uint8_t> bytes, const TiffPicture& picture,
                                               const std::optional<CmykLayout>& cmyk, int factor)
{
  MemoryFile file;
  auto tiff = openTiffToRead(bytes, file);
  if (!tiff) {
    return std::nullopt;
  }
  auto reducer = codec::BoxReducer::create(static_cast<int>(picture.width), static_cast<int>(picture.height), factor);
  if (!reducer) {
    codec::refuse("TIFF", codec::kNoMemoryForPicture);
    return std::nullopt;
  }
  std::string reason;
  bool read = false;
  if (cmyk) {
    StoredRows rows(*reducer, picture.width);
    read = readCmyk(tiff.get(), *cmyk, picture.width, picture.height, rows, reason);
  } else {
    read = readRgbaReduced(tiff.get(), picture.width, picture.height, *reducer, reason);
  }
  if (!read && codec::readCalledOff("TIFF")) {
    return std::nullopt;
  }
  if (!read || !file.error.empty() || reducer->rowsAdded() != static_cast<int>(picture.height)) {
    const std::string& why = !file.error.empty() ? file.error : reason;
    codec::refuse("TIFF", codec::kDamagedData, why.empty() ? std::string("image data damaged") : why);
    return std::nullopt;
  }
  auto upright = codec::orientedUpright(reducer->take(), picture.orientation);
  if (!upright) {
    codec::refuse("TIFF", codec::kNoMemoryForPicture);
    return std::nullopt;
  }
  const bool swapped = codec::orientationSwapsAxes(picture.orientation);
  codec::noteReducedRead("TIFF", swapped ? picture.height : picture.width, swapped ? picture.width : picture.height,
                         factor, bytes.size());
  return picture.upright(std::move(*upright), factor);
}

}  // namespace

std::optional<DecodedBitmap> decodeTiff(std::span<const std::uint8_t> bytes)
{
  MemoryFile file;
  auto tiff = openTiffToRead(bytes, file);
  if (!tiff) {
    return std::nullopt;
  }
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (!Bitmap::isAllowedSize(width, height)) {
    codec::refuseSize("TIFF", width, height);
    return std::nullopt;
  }
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
  if (!TIFFIsCODECConfigured(compression)) {
    codec::refuse("TIFF", "the TIFF's compression is not supported", "scheme " + std::to_string(compression));
    return std::nullopt;
  }
  if (const std::string why = tiffDataShortfall(tiff.get(), bytes.size()); !why.empty()) {
    codec::refuse("TIFF", codec::kClaimsMorePixelsThanFileHolds, size + ", " + why);
    return std::nullopt;
  }
  // libtiff's readers take samples of 1 to 16 bits; a directory that claims thousands gives rows
  // of gigabytes.
  std::uint16_t bitsPerSample = 1;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  if (bitsPerSample < 1 || bitsPerSample > 16) {
    codec::refuse("TIFF", codec::kDamagedData, size + ", samples of " + std::to_string(bitsPerSample) + " bits");
    return std::nullopt;
  }
  if (const std::string why = oversizedTiles(tiff.get(), width, height); !why.empty()) {
    codec::refuse("TIFF", codec::kDamagedData, size + ", " + why);
    return std::nullopt;
  }
  std::uint16_t storedOrientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &storedOrientation);
  const int orientation =
      codec::isKnownOrientation(storedOrientation) ? storedOrientation : codec::kOrientationUpright;
  const std::optional<CmykLayout> cmyk = cmykLayoutNeedingOwnReader(tiff.get());
  // Our CMYK reader decodes a row or a tile at a time into buffers it bounds itself.
  if (!cmyk && (!firstRowDecodes(tiff.get()) || !file.error.empty())) {
    codec::refuse("TIFF", codec::kDamagedData,
                  "the first row of its first " + std::string(TIFFIsTiled(tiff.get()) ? "tile" : "strip") +
                      " does not decode" + (file.error.empty() ? std::string() : ": " + file.error));
    return std::nullopt;
  }
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  const TiffPicture picture{width, height, orientation, tiffDpi(tiff.get(), TIFFTAG_XRESOLUTION, unit),
                            tiffDpi(tiff.get(), TIFFTAG_YRESOLUTION, unit)};
  const std::int64_t budget = fullSizePixelBudget(bytes.size());
  if (const int factor = codec::reductionFactor(width, height, budget); factor > codec::kMaxReduction) {
    codec::refuseOverBudget("TIFF", width, height, bytes.size(), size + ", too little left to read it reduced");
    return std::nullopt;
  } else if (factor > 1) {
    // What the read holds besides the reduced picture is its working memory, not a picture held:
    // it is bounded as the file's budget bounds it.
    const HeldPieces held = heldPieces(tiff.get(), width, height);
    if (static_cast<std::int64_t>(held.width) * held.rows > filePixelBudget(bytes.size())) {
      codec::refuseHeldPiecesOverBudget("TIFF", held.piece, held.width, held.rows, bytes.size(),
                                        size + ", " + std::to_string(held.rows) + " rows at once");
      return std::nullopt;
    }
    tiff.reset();
    return decodeTiffReduced(bytes, picture, cmyk, factor);
  }
  auto bitmap = Bitmap::createForOverwrite(static_cast<int>(width), static_cast<int>(height));
  if (!bitmap) {
    codec::refuse("TIFF", codec::kNoMemoryForPicture);
    return std::nullopt;
  }
  std::string reason;
  StoredRows rows(*bitmap);
  const bool read = cmyk ? readCmyk(tiff.get(), *cmyk, width, height, rows, reason)
                         : readRgba(tiff.get(), orientation, *bitmap, reason);
  if (!read && codec::readCalledOff("TIFF")) {
    return std::nullopt;
  }
  if (!read || !file.error.empty()) {
    const std::string& why = !file.error.empty() ? file.error : reason;
    codec::refuse("TIFF", codec::kDamagedData, why.empty() ? std::string("image data damaged") : why);
    return std::nullopt;
  }
  // The picture as meant to be seen: its size in points and resolution follow the turn.
  auto upright = codec::orientedUpright(std::move(*bitmap), orientation);
  if (!upright) {
    codec::refuse("TIFF", codec::kNoMemoryForPicture);
    return std::nullopt;
  }
  return picture.upright(std::move(*upright), 1);
}

std::optional<std::vector<std::uint8_t>> encodeTiff(const Bitmap& bitmap, double dpi)
{
  if (bitmap.width() < 1 || bitmap.height() < 1) {
    log("Error, TIFF encoding of an empty bitmap");
    return std::nullopt;
  }
  std::vector<std::uint8_t> output;
  MemoryFile file;
  file.output = &output;
  bool written = false;
  {
    auto tiff = openMemoryTiff(file, "w");
    if (!tiff) {
      log("Error, TIFF encoding failed: %@", file.error);
      return std::nullopt;
    }
    TIFF* t = tiff.get();
    const std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;  // our pixels are premultiplied
    const float resolution = static_cast<float>(codec::usableDpiOr72(dpi));
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(bitmap.width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(bitmap.height()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, resolution);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, resolution);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    std::vector<std::uint8_t> row(bitmap.stride());
    bool ok = true;
    for (int y = 0; y < bitmap.height() && ok; ++y) {
      const auto words = bitmap.row(y);
      for (int x = 0; x < bitmap.width(); ++x) {
        const std::uint32_t w = words[x];
        row[x * 4 + 0] = static_cast<std::uint8_t>(w >> 16);
        row[x * 4 + 1] = static_cast<std::uint8_t>(w >> 8);
        row[x * 4 + 2] = static_cast<std::uint8_t>(w);
        row[x * 4 + 3] = static_cast<std::uint8_t>(w >> 24);
      }
      ok = TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    written = ok && TIFFWriteDirectory(t) == 1;
  }  // TIFFClose flushes the rest
  if (!written || !file.error.empty()) {
    log("Error, TIFF encoding failed: %@", file.error.empty() ? std::string("write error") : file.error);
    return std::nullopt;
  }
  output.resize(file.size);
  return output;
}

}  // namespace pf

// Photos and hostile bitmaps: what a camera photo of 48 megapixels costs to read in each EXIF
// orientation, beside the same file upright and beside a plain libjpeg-turbo decode of it; and
// what small files that claim 16,000 x 16,000 pixels cost (a TIFF of a few hundred bytes, a
// Zstandard TIFF of junk, a Photoshop file without channels, a BMP whose rows begin past its
// header), each beside a plain file of the same size on disk; and decompression bombs, valid
// flat pictures whose small files hold huge bitmaps (1-bit PNGs of 8,000 and 16,000
// pixels a side in 8 and 31 KB, PNGs of a line drawing, a checkerboard, a palette ramp and one RGB
// colour, each also interlaced, a grey JPEG of 14,000 pixels a side in 766 KB), read reduced within their files'
// budget, each beside a plain file of its size; and TIFF bombs of 16,000 x
// 16,000 pixels (1-bit fax and 8-bit Deflate, in strips and in tiles), read reduced a row or a row
// of tiles at a time, each beside a plain TIFF of its size. Time is the decoding thread's CPU
// time; "peak_MB" is the most heap held during the decode beyond what was held before it
// (HeapCounter), and "bitmap_MB" the bitmap that comes out.
//
// The photo is made here: 8,000 x 6,000 pixels of smooth colour and fine noise, encoded by our
// encoder at quality 0.9 (about a camera's bytes a pixel), with the EXIF block of each
// orientation spliced in. MORVALIS_PHOTO_MEGAPIXELS sets another size.

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include "HeapCounter.h"
#include "Platform/Bitmap.h"
#include "Platform/CodecSupport.h"
#include "Platform/ImageCodec.h"
#include "Platform/Log.h"
#include "Support/BombFixtures.h"
#include "Support/JpegFixtures.h"
#include "Support/TiffFixtures.h"
#include "Support/ExifFixtures.h"

namespace {

double threadSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

const pf::Bitmap& photo()
{
  static const pf::Bitmap bitmap = [] {
    const char* setting = std::getenv("MORVALIS_PHOTO_MEGAPIXELS");
    const double megapixels = setting != nullptr ? std::atof(setting) : 48.0;
    const int width = static_cast<int>(std::lround(std::sqrt(megapixels * 1e6 * 4.0 / 3.0)));
    const int height = width * 3 / 4;
    auto made = pf::Bitmap::createForOverwrite(width, height);
    std::mt19937 noise(11);
    for (int y = 0; y < height; ++y) {
      const std::span<std::uint32_t> row = made->row(y);
      for (int x = 0; x < width; ++x) {
        const unsigned grain = noise() & 15;
        const unsigned r = (x * 200 / width + grain) & 255;
        const unsigned g = (y * 220 / height + grain) & 255;
        const unsigned b = ((x + y) * 90 / width + 60 + grain) & 255;
        row[x] = 0xff000000u | (r << 16) | (g << 8) | b;
      }
    }
    return std::move(*made);
  }();
  return bitmap;
}

const std::vector<std::uint8_t>& photoFile(int orientation)
{
  static std::map<int, std::vector<std::uint8_t>> files;
  auto found = files.find(orientation);
  if (found == files.end()) {
    found = files.emplace(orientation, testsupport::jpegWithExifOrientation(photo(), orientation, 72, 72)).first;
  }
  return found->second;
}

void reportHeap(benchmark::State& state, std::size_t before, std::size_t bitmapBytes)
{
  if (heapcounter::available()) {
    state.counters["peak_MB"] = static_cast<double>(heapcounter::peakBytes() - before) / 1e6;
  }
  state.counters["bitmap_MB"] = static_cast<double>(bitmapBytes) / 1e6;
}

// Our reader: decode, and turn upright as the EXIF block says. Argument: the orientation. The
// upright photo is decoded once more at the end (orientation 1 again), so that the first row does
// not carry the start-up of the process's first large allocation alone.
void jpegPhotoDecode(benchmark::State& state)
{
  const int orientation = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t>& file = photoFile(orientation);
  std::size_t bitmapBytes = 0;
  std::size_t before = 0;
  for (auto _ : state) {
    before = heapcounter::bytesInUse();
    heapcounter::restartPeak();
    const double start = threadSeconds();
    auto decoded = pf::decodeJpeg(file);
    state.SetIterationTime(threadSeconds() - start);
    if (!decoded) {
      state.SkipWithError("decode failed");
      return;
    }
    bitmapBytes = decoded->bitmap.byteCount();
  }
  reportHeap(state, before, bitmapBytes);
}
BENCHMARK(jpegPhotoDecode)->DenseRange(1, 8)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The turn alone, as the reader does it: each band of 64 decoded rows, fresh in the cache as the
// decoder leaves it (copied from the photo untimed), placed in a new bitmap of the turned size;
// only the placing is timed. Orientation 1 writes the bands into the bitmap as they are: the
// writing that the upright decode does too (libjpeg-turbo puts its rows straight there), so a
// turn costs its row less that one.
void turnBands(benchmark::State& state)
{
  const int orientation = static_cast<int>(state.range(0));
  const pf::Bitmap& stored = photo();
  const bool swapped = pf::codec::orientationSwapsAxes(orientation);
  const auto width = static_cast<std::size_t>(stored.width());
  std::vector<std::uint32_t> band(width * pf::codec::kOrientationBandRows);
  for (auto _ : state) {
    double seconds = 0.0;
    auto upright = pf::Bitmap::createForOverwrite(swapped ? stored.height() : stored.width(),
                                                  swapped ? stored.width() : stored.height());
    for (int first = 0; first < stored.height(); first += pf::codec::kOrientationBandRows) {
      const int count = std::min(pf::codec::kOrientationBandRows, stored.height() - first);
      std::copy_n(stored.row(first).data(), width * static_cast<std::size_t>(count), band.data());
      const double start = threadSeconds();
      pf::codec::placeStoredRows(band.data(), width, stored.width(), stored.height(), first, count, orientation,
                                 *upright);
      seconds += threadSeconds() - start;
    }
    state.SetIterationTime(seconds);
    benchmark::DoNotOptimize(upright->data());
  }
}
BENCHMARK(turnBands)->DenseRange(1, 8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Baseline: libjpeg-turbo alone, the same file into one buffer of 4 bytes a pixel, not turned.
struct PlainError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void plainErrorExit(j_common_ptr info)
{
  std::longjmp(reinterpret_cast<PlainError*>(info->err)->jump, 1);
}

bool plainDecode(const std::vector<std::uint8_t>& file, std::uint8_t** pixels, bool hugePages)
{
  jpeg_decompress_struct info{};
  PlainError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = plainErrorExit;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
  *pixels = static_cast<std::uint8_t*>(std::malloc(stride * info.output_height));
  if (hugePages) {
    const auto start = reinterpret_cast<std::uintptr_t>(*pixels);
    const std::uintptr_t first = (start + (1u << 21) - 1) & ~std::uintptr_t{(1u << 21) - 1};
    const std::uintptr_t last = (start + stride * info.output_height) & ~std::uintptr_t{(1u << 21) - 1};
    if (last > first) {
      (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = *pixels + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// Argument 1: the buffer asks for huge pages, as our bitmaps of this size do; 0: it does not, as
// a plain program's buffer would not (each fresh 4 KiB page then costs a fault).
void plainLibjpegDecode(benchmark::State& state)
{
  const std::vector<std::uint8_t>& file = photoFile(1);
  const bool hugePages = state.range(0) != 0;
  std::size_t before = 0;
  for (auto _ : state) {
    before = heapcounter::bytesInUse();
    heapcounter::restartPeak();
    std::uint8_t* pixels = nullptr;
    const double start = threadSeconds();
    const bool ok = plainDecode(file, &pixels, hugePages);
    state.SetIterationTime(threadSeconds() - start);
    std::free(pixels);
    if (!ok) {
      state.SkipWithError("decode failed");
      return;
    }
  }
  reportHeap(state, before, photo().byteCount());
}
BENCHMARK(plainLibjpegDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A little-endian TIFF of `width` x `height` RGB pixels in one strip of `stored` bytes of junk,
// marked with `compression`.
std::vector<std::uint8_t> claimingTiff(std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                                       std::uint32_t stored)
{
  std::vector<std::uint8_t> out{'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put = [&out](std::uint32_t value, int length) {
    for (int i = 0; i < length; ++i) {
      out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  };
  const std::uint32_t directoryEnd = 8 + 2 + 9 * 12 + 4;
  const std::uint32_t bitsAt = directoryEnd;
  const std::uint32_t dataAt = bitsAt + 6;
  const std::uint32_t entries[][4] = {{256, 4, 1, width},      {257, 4, 1, height}, {258, 3, 3, bitsAt},
                                      {259, 3, 1, compression}, {262, 3, 1, 2},      {273, 4, 1, dataAt},
                                      {277, 3, 1, 3},           {278, 4, 1, height}, {279, 4, 1, stored}};
  put(9, 2);
  for (const auto& entry : entries) {
    put(entry[0], 2);
    put(entry[1], 2);
    put(entry[2], 4);
    put(entry[3], entry[1] == 3 && entry[2] == 1 ? 2 : 4);
    if (entry[1] == 3 && entry[2] == 1) {
      put(0, 2);
    }
  }
  put(0, 4);
  put(8, 2), put(8, 2), put(8, 2);
  std::mt19937 junk(5);
  for (std::uint32_t i = 0; i < stored; ++i) {
    out.push_back(static_cast<std::uint8_t>(junk()));
  }
  return out;
}

template <typename Decode>
void decodeMeasured(benchmark::State& state, const std::vector<std::uint8_t>& file, const Decode& decode)
{
  pf::setLogEcho(false);
  std::size_t before = 0;
  std::size_t bitmapBytes = 0;
  for (auto _ : state) {
    before = heapcounter::bytesInUse();
    heapcounter::restartPeak();
    const double start = threadSeconds();
    auto decoded = decode(file);
    state.SetIterationTime(threadSeconds() - start);
    bitmapBytes = decoded ? decoded->bitmap.byteCount() : 0;
  }
  pf::setLogEcho(true);
  reportHeap(state, before, bitmapBytes);
  state.counters["file_bytes"] = static_cast<double>(file.size());
}

void decodeTiffMeasured(benchmark::State& state, const std::vector<std::uint8_t>& file)
{
  decodeMeasured(state, file, [](const auto& bytes) { return pf::decodeTiff(bytes); });
}

// 16,000 x 16,000 RGB pixels in one uncompressed strip that holds 180 bytes: 316 bytes in all.
void tiffClaimingMoreThanItHolds(benchmark::State& state)
{
  static const std::vector<std::uint8_t> file = claimingTiff(16000, 16000, 1, 180);
  decodeTiffMeasured(state, file);
}
BENCHMARK(tiffClaimingMoreThanItHolds)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Baseline: a plain TIFF of about the same size, 10 x 10 pixels, as our encoder writes it.
void plainSmallTiff(benchmark::State& state)
{
  static const std::vector<std::uint8_t> file = [] {
    auto bitmap = pf::Bitmap::create(10, 10);
    bitmap->fill({200, 100, 50, 255});
    return *pf::encodeTiff(*bitmap);
  }();
  decodeTiffMeasured(state, file);
}
BENCHMARK(plainSmallTiff)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// ---- Files made to hurt, each beside a plain file of its size ----

// A noisy picture of about `bytes` bytes as a file of our encoder (LZW TIFF).
std::vector<std::uint8_t> plainTiffOfAbout(std::size_t bytes)
{
  int side = 8;
  for (;;) {
    auto bitmap = pf::Bitmap::createForOverwrite(side, side);
    std::mt19937 noise(3);
    for (int y = 0; y < side; ++y) {
      for (std::uint32_t& word : bitmap->row(y)) {
        word = 0xff000000u | (noise() & 0xffffffu);
      }
    }
    std::vector<std::uint8_t> file = *pf::encodeTiff(*bitmap);
    if (file.size() >= bytes) {
      return file;
    }
    side += std::max(1, side / 8);
  }
}

// Zstandard junk of 24 KB that claims 16,000 x 16,000 RGB pixels: within what Zstandard can
// give (32,768 to one), so only the read finds the junk, at its first strip.
void tiffZstdJunkClaiming16000(benchmark::State& state)
{
  static const std::vector<std::uint8_t> file = claimingTiff(16000, 16000, 50000, 24000);
  decodeTiffMeasured(state, file);
}
BENCHMARK(tiffZstdJunkClaiming16000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void plainTiffOf24KB(benchmark::State& state)
{
  static const std::vector<std::uint8_t> file = plainTiffOfAbout(24000);
  decodeTiffMeasured(state, file);
}
BENCHMARK(plainTiffOf24KB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A Photoshop header (26 bytes) of `channels` channels of 8 bits, RGB, in a file of `size` bytes
// whose remaining bytes are zeros (empty sections, raw samples) unless `samples` are given.
std::vector<std::uint8_t> psdOf(std::uint16_t channels, std::uint32_t side, std::size_t size,
                                const std::vector<std::uint8_t>& samples = {})
{
  std::vector<std::uint8_t> file(size, 0);
  const std::uint8_t header[] = {'8', 'B', 'P', 'S', 0, 1};
  std::copy(std::begin(header), std::end(header), file.begin());
  file[13] = static_cast<std::uint8_t>(channels);
  for (const std::size_t at : {14u, 18u}) {
    file[at + 2] = static_cast<std::uint8_t>(side >> 8);
    file[at + 3] = static_cast<std::uint8_t>(side);
  }
  file[23] = 8;
  file[25] = 3;  // RGB
  std::copy(samples.begin(), samples.end(), file.end() - static_cast<std::ptrdiff_t>(samples.size()));
  return file;
}

// A Photoshop file of 40 bytes, with no channels, that claims 16,384 x 16,384 pixels.
std::vector<std::uint8_t> psdWithoutChannels()
{
  return psdOf(0, 16384, 40);
}

// A plain Photoshop file of 2 x 2 raw RGB pixels: 52 bytes.
std::vector<std::uint8_t> plainSmallPsd()
{
  std::vector<std::uint8_t> samples;
  for (int i = 0; i < 12; ++i) {
    samples.push_back(static_cast<std::uint8_t>(i * 20));
  }
  return psdOf(3, 2, 52, samples);
}

void psdWithoutChannelsClaiming16384(benchmark::State& state)
{
  static const std::vector<std::uint8_t> file = psdWithoutChannels();
  decodeMeasured(state, file, [](const auto& bytes) { return pf::decodePsd(bytes); });
}
BENCHMARK(psdWithoutChannelsClaiming16384)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void plainPsdOfTheSameSize(benchmark::State& state)
{
  static const std::vector<std::uint8_t> file = plainSmallPsd();
  decodeMeasured(state, file, [](const auto& bytes) { return pf::decodePsd(bytes); });
}
BENCHMARK(plainPsdOfTheSameSize)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A BMP of 24 bits, 40,054 bytes, whose header claims 16,000 x 16,000 pixels in rows said to
// begin 40 bytes past the header.
std::vector<std::uint8_t> bmpOf(std::uint32_t width, std::uint32_t height, std::uint32_t offset, std::size_t size)
{
  std::vector<std::uint8_t> file{'B', 'M'};
  const auto put = [&file](std::uint32_t value, int length) {
    for (int i = 0; i < length; ++i) {
      file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  };
  put(static_cast<std::uint32_t>(size), 4);
  put(0, 4);
  put(offset, 4);
  put(40, 4);
  put(width, 4);
  put(height, 4);
  put(1, 2);
  put(24, 2);
  put(0, 4);
  put(0, 4);
  put(2835, 4);
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  std::mt19937 noise(9);
  while (file.size() < size) {
    file.push_back(static_cast<std::uint8_t>(noise()));
  }
  return file;
}

void bmpClaiming16000(benchmark::State& state)
{
  static const std::vector<std::uint8_t> file = bmpOf(16000, 16000, 54 + 40, 40054);
  decodeMeasured(state, file, [](const auto& bytes) { return pf::decodeBmp(bytes); });
}
BENCHMARK(bmpClaiming16000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Baseline: a plain BMP of the same size, 115 x 115 pixels.
void plainBmpOfTheSameSize(benchmark::State& state)
{
  static const std::vector<std::uint8_t> file = bmpOf(115, 115, 54, 54 + 116 * 3 * 115);
  decodeMeasured(state, file, [](const auto& bytes) { return pf::decodeBmp(bytes); });
}
BENCHMARK(plainBmpOfTheSameSize)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// ---- Decompression bombs, each beside a plain file of its size ----

// A noisy picture of about `bytes` bytes as a file of our PNG encoder.
std::vector<std::uint8_t> plainPngOfAbout(std::size_t bytes)
{
  int side = 8;
  for (;;) {
    auto bitmap = pf::Bitmap::createForOverwrite(side, side);
    std::mt19937 noise(4);
    for (int y = 0; y < side; ++y) {
      for (std::uint32_t& word : bitmap->row(y)) {
        word = 0xff000000u | (noise() & 0xffffffu);
      }
    }
    std::vector<std::uint8_t> file = *pf::encodePng(*bitmap);
    if (file.size() >= bytes) {
      return file;
    }
    side += std::max(1, side / 8);
  }
}

void decodeBitmapMeasured(benchmark::State& state, const std::vector<std::uint8_t>& file)
{
  decodeMeasured(state, file, [](const auto& bytes) { return pf::decodeBitmap(bytes); });
}

void appendPngBytes(png_structp png, png_bytep data, png_size_t length)
{
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

// A PNG written a row at a time by libpng at zlib's best, without filters (as a drawing program
// writes flat art); rows of png_get_rowbytes bytes from `fill`; a palette picture's entry i is
// (i, 255 - i, i / 2). An interlaced one is written by libpng's Adam7 passes from the same rows.
template <typename Fill>
std::vector<std::uint8_t> pngOfRows(int width, int height, int bits, int colorType, const Fill& fill,
                                    bool interlaced = false)
{
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> row;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, appendPngBytes, flushNothing);
  png_set_compression_level(png, 9);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, width, height, bits, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) {
    palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i / 2)};
  }
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette, 1 << bits);
  }
  png_write_info(png, info);
  const int passes = interlaced ? png_set_interlace_handling(png) : 1;
  row.resize(png_get_rowbytes(png, info));
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      fill(y, row.data(), row.size());
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// 1-bit grey, all black: 16,000 x 16,000 pixels in 31 KB, 8,000 x 8,000 in 8 KB.
void pngBombClaiming16000(benchmark::State& state)
{
  static const std::vector<std::uint8_t> file = testsupport::flatPngBomb(16000, 16000);
  decodeBitmapMeasured(state, file);
}
BENCHMARK(pngBombClaiming16000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void plainPngOf31KB(benchmark::State& state)
{
  static const std::vector<std::uint8_t> file = plainPngOfAbout(31000);
  decodeBitmapMeasured(state, file);
}
BENCHMARK(plainPngOf31KB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void pngBombClaiming8000(benchmark::State& state)
{
  static const std::vector<std::uint8_t> file = testsupport::flatPngBomb(8000, 8000);
  decodeBitmapMeasured(state, file);
}
BENCHMARK(pngBombClaiming8000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void plainPngOf8KB(benchmark::State& state)
{
  static const std::vector<std::uint8_t> file = plainPngOfAbout(7800);
  decodeBitmapMeasured(state, file);
}
BENCHMARK(plainPngOf8KB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Reduced reads of PNG bombs of other kinds, each beside a plain PNG of its size. A 1-bit line
// drawing of 16,000 x 16,000 pixels (a diagonal: every row differs from the one before in a
// byte or two); 1-bit rows of a checkerboard (every row differs from the one before wholly, the
// worst a picture of packed rows can do); an 8-bit palette picture of 16,000 x 16,000 whose
// rows are the same ramp of its 256 colours; an RGB picture of 8,000 x 8,000 of one colour,
// read from rows expanded to RGBA; and a flat black 1-bit picture of 6,400 x 6,400 (the size of
// the interlaced bomb of the fuzzing corpus). Each also Adam7 interlaced, from the same rows:
// its passes are summed for the whole reduced picture and divided at the end.
const std::vector<std::uint8_t>& pngBombOfKind(int kind, bool interlaced)
{
  static std::map<std::pair<int, bool>, std::vector<std::uint8_t>> files;
  std::vector<std::uint8_t>& file = files[{kind, interlaced}];
  if (!file.empty()) {
    return file;
  }
  switch (kind) {
    case 0:
      file = pngOfRows(
          16000, 16000, 1, PNG_COLOR_TYPE_GRAY,
          [](int y, std::uint8_t* row, std::size_t bytes) {
            std::fill_n(row, bytes, std::uint8_t{0xff});
            row[y / 8] = static_cast<std::uint8_t>(~(0x80u >> (y % 8)));
          },
          interlaced);
      break;
    case 1:
      file = pngOfRows(
          16000, 16000, 1, PNG_COLOR_TYPE_GRAY,
          [](int y, std::uint8_t* row, std::size_t bytes) {
            std::fill_n(row, bytes, static_cast<std::uint8_t>(y % 2 == 0 ? 0x55 : 0xaa));
          },
          interlaced);
      break;
    case 2:
      file = pngOfRows(
          16000, 16000, 8, PNG_COLOR_TYPE_PALETTE,
          [](int, std::uint8_t* row, std::size_t bytes) {
            for (std::size_t x = 0; x < bytes; ++x) {
              row[x] = static_cast<std::uint8_t>(x / 4);
            }
          },
          interlaced);
      break;
    case 3:
      file = pngOfRows(
          8000, 8000, 8, PNG_COLOR_TYPE_RGB,
          [](int, std::uint8_t* row, std::size_t bytes) {
            for (std::size_t x = 0; x < bytes; x += 3) {
              row[x] = 200, row[x + 1] = 120, row[x + 2] = 40;
            }
          },
          interlaced);
      break;
    default:
      file = pngOfRows(
          6400, 6400, 1, PNG_COLOR_TYPE_GRAY,
          [](int, std::uint8_t* row, std::size_t bytes) { std::fill_n(row, bytes, std::uint8_t{0}); }, interlaced);
      break;
  }
  return file;
}

void pngBombOfKind(benchmark::State& state)
{
  decodeBitmapMeasured(state, pngBombOfKind(static_cast<int>(state.range(0)), state.range(1) != 0));
}
BENCHMARK(pngBombOfKind)
    ->ArgNames({"line_checker_palette_rgb_flat", "interlaced"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void plainPngOfTheBombsSize(benchmark::State& state)
{
  static std::map<int, std::vector<std::uint8_t>> files;
  const int kind = static_cast<int>(state.range(0));
  if (files[kind].empty()) {
    files[kind] = plainPngOfAbout(pngBombOfKind(kind, false).size());
  }
  decodeBitmapMeasured(state, files[kind]);
}
BENCHMARK(plainPngOfTheBombsSize)
    ->ArgName("line_checker_palette_rgb_flat")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// A baseline JPEG of one grey, 14,000 x 14,000 pixels, with optimised Huffman tables (two bits a
// block of 8 x 8): 766 KB. Written a row at a time by libjpeg.
std::vector<std::uint8_t> flatGreyJpeg(int side)
{
  return testsupport::writeJpeg(side, side, {.components = 1, .optimizedTables = true},
                                [side](int, std::uint8_t* row) { std::fill_n(row, side, std::uint8_t{90}); });
}

void jpegBombClaiming14000(benchmark::State& state)
{
  static const std::vector<std::uint8_t> file = flatGreyJpeg(14000);
  decodeBitmapMeasured(state, file);
}
BENCHMARK(jpegBombClaiming14000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Baseline: a noisy photo of about the same size from our encoder.
void plainJpegOf766KB(benchmark::State& state)
{
  static const std::vector<std::uint8_t> file = [] {
    int side = 64;
    for (;;) {
      auto bitmap = pf::Bitmap::createForOverwrite(side, side);
      std::mt19937 noise(6);
      for (int y = 0; y < side; ++y) {
        for (std::uint32_t& word : bitmap->row(y)) {
          word = 0xff000000u | (noise() & 0xffffffu);
        }
      }
      std::vector<std::uint8_t> file = *pf::encodeJpeg(*bitmap, 0.9, {255, 255, 255, 255});
      if (file.size() >= 766000) {
        return file;
      }
      side += std::max(1, side / 8);
    }
  }();
  decodeBitmapMeasured(state, file);
}
BENCHMARK(plainJpegOf766KB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A TIFF of `side` x `side` grey pixels of one colour, `bits` (1 or 8) a pixel, in strips of 64
// rows or in tiles of `tileSide`, written by libtiff a row at a time (through a file: libtiff
// writes no memory buffers of its own).
std::vector<std::uint8_t> tiffBomb(std::uint32_t side, int bits, std::uint16_t compression, std::uint32_t tileSide)
{
  return testsupport::tiffWrittenBy([&](TIFF* tiff) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_ADOBE_DEFLATE) {
      TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 9);
    }
    const std::size_t rowBytes = (static_cast<std::size_t>(side) * bits + 7) / 8;
    if (tileSide == 0) {
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 64);
      std::vector<std::uint8_t> row(rowBytes, 0);
      for (std::uint32_t y = 0; y < side; ++y) {
        TIFFWriteScanline(tiff, row.data(), y, 0);
      }
    } else {
      TIFFSetField(tiff, TIFFTAG_TILEWIDTH, tileSide);
      TIFFSetField(tiff, TIFFTAG_TILELENGTH, tileSide);
      std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tiff)), 0);
      for (std::uint32_t top = 0; top < side; top += tileSide) {
        for (std::uint32_t left = 0; left < side; left += tileSide) {
          TIFFWriteTile(tiff, tile.data(), left, top, 0, 0);
        }
      }
    }
  });
}

// The TIFF bombs: 1-bit fax (CCITT group 4) and 8-bit Deflate, each in strips and in tiles of
// 512, 16,000 x 16,000 pixels. Argument: the index.
const std::vector<std::uint8_t>& tiffBombFile(int index)
{
  static std::map<int, std::vector<std::uint8_t>> files;
  auto found = files.find(index);
  if (found == files.end()) {
    const bool fax = index < 2;
    found = files
                .emplace(index, tiffBomb(16000, fax ? 1 : 8, fax ? COMPRESSION_CCITTFAX4 : COMPRESSION_ADOBE_DEFLATE,
                                         index % 2 == 0 ? 0 : 512))
                .first;
  }
  return found->second;
}

const char* const kTiffBombNames[] = {"1-bit fax in strips", "1-bit fax in tiles", "8-bit Deflate in strips",
                                      "8-bit Deflate in tiles"};

// Read reduced, a third a side (5,334 x 5,334): the reduced bitmap and a row (or a row of tiles)
// of the stored picture are all that is held.
void tiffBombClaiming16000(benchmark::State& state)
{
  const int index = static_cast<int>(state.range(0));
  state.SetLabel(kTiffBombNames[index]);
  decodeBitmapMeasured(state, tiffBombFile(index));
}
BENCHMARK(tiffBombClaiming16000)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Baseline: a noisy picture in a TIFF of our encoder of about the bomb's size.
void plainTiffOfTheBombsSize(benchmark::State& state)
{
  const int index = static_cast<int>(state.range(0));
  state.SetLabel(kTiffBombNames[index]);
  static std::map<int, std::vector<std::uint8_t>> files;
  auto found = files.find(index);
  if (found == files.end()) {
    found = files.emplace(index, plainTiffOfAbout(tiffBombFile(index).size())).first;
  }
  decodeBitmapMeasured(state, found->second);
}
BENCHMARK(plainTiffOfTheBombsSize)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

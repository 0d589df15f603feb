// JPEG reading and writing through libjpeg-turbo (declared in ImageCodec.h).
//
// libjpeg reports fatal errors through error_exit, which must not return: ours longjmps. Every
// function that calls setjmp below is C-style (plain data only), so the jump never skips a C++
// destructor; the decompressor's guard, the row table and the output live in the callers.

#include "Platform/ImageCodec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "Platform/CodecSupport.h"
#include "Platform/Limits.h"
#include "Platform/Log.h"

namespace pf {

namespace {

// Plain data: the libjpeg error manager first (libjpeg sees only that), then our jump target.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  bool damaged;  // set by a warning that the data was cut short or corrupt (jpegEmitMessage)
  bool scansPastAllowance;  // set by the scan count (JpegScanCount) as it stops the read
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegErrorExit(j_common_ptr info)
{
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

// libjpeg reads on past data it cannot take and calls it a warning: a file that ends early
// (JWRN_JPEG_EOF), a scan cut short by a marker (JWRN_HIT_MARKER: a 693-byte file claiming 32000
// x 8000 pixels would be read as all grey), a restart marker out of its place, a code no table
// holds. It then pads what is missing with grey; a picture so padded is not the file's, and is
// refused with libjpeg's words for why. Bytes between segments (JWRN_EXTRANEOUS_DATA) lose
// nothing of the picture and are passed over, as are the other warnings.
void jpegEmitMessage(j_common_ptr info, int level)
{
  auto* error = reinterpret_cast<JpegError*>(info->err);
  if (level >= 0 || error->damaged) {
    return;
  }
  const int code = info->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC || code == JWRN_HUFF_BAD_CODE) {
    error->damaged = true;
    (*info->err->format_message)(info, error->message);
  }
}

void setUpError(JpegError& error)
{
  jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.emit_message = jpegEmitMessage;
  error.damaged = false;
  error.scansPastAllowance = false;
  error.message[0] = '\0';
}

// A picture stored in several scans is read whole before its first row is given; the scans' work
// is bounded by limits::kJpegScanPassesOverBlocks and limits::kJpegRefinementPasses.
constexpr long long kCoefficientsPerBlock = DCTSIZE2;

// libjpeg's progress monitor, which it calls between the pieces of input it reads (before each
// row of blocks of a scan): it counts the blocks each scan walks and the coefficients each
// refining scan looks at, once per scan, and stops the read once either passes its allowance.
// It also stops a read that is called off: a picture of many scans is read whole inside
// jpeg_start_decompress, before the first row is asked for, and that can take seconds.
// Plain data, the monitor first (libjpeg sees only that).
struct JpegScanCount {
  jpeg_progress_mgr manager;
  int scan;                   // the last scan counted, 0 before any
  long long pictureBlocks;    // of every component, 0 until the first scan
  long long blocksWalked;     // by the scans counted so far
  long long coefficientsRefined;  // looked at by the refining scans counted so far
};

long long blocksOf(const jpeg_component_info& component)
{
  return static_cast<long long>(component.width_in_blocks) * component.height_in_blocks;
}

void jpegCountScan(j_common_ptr common)
{
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  auto* count = reinterpret_cast<JpegScanCount*>(common->progress);
  if (cancellationRequested()) {
    std::longjmp(reinterpret_cast<JpegError*>(common->err)->jump, 1);  // the caller asks why
  }
  if (info->input_scan_number == count->scan || info->comps_in_scan < 1) {
    return;
  }
  count->scan = info->input_scan_number;
  if (count->pictureBlocks == 0) {
    for (int i = 0; i < info->num_components; ++i) {
      count->pictureBlocks += blocksOf(info->comp_info[i]);
    }
  }
  long long blocks = 0;
  for (int i = 0; i < info->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
    blocks += blocksOf(*info->cur_comp_info[i]);
  }
  count->blocksWalked += blocks;
  // Only a progressive picture refines (Ah, the bit refined before, is set); its band is Ss to Se.
  if (info->progressive_mode && info->Ah != 0) {
    count->coefficientsRefined += blocks * std::clamp(info->Se - info->Ss + 1, 1, static_cast<int>(kCoefficientsPerBlock));
  }
  const long long pictureBlocks = std::max(count->pictureBlocks, 1LL);
  const bool pastBlocks = count->blocksWalked > limits::kJpegScanPassesOverBlocks * pictureBlocks;
  const bool pastCoefficients =
      count->coefficientsRefined > limits::kJpegRefinementPasses * kCoefficientsPerBlock * pictureBlocks;
  if (pastBlocks || pastCoefficients) {
    auto* error = reinterpret_cast<JpegError*>(common->err);
    error->scansPastAllowance = true;
    if (pastBlocks) {
      std::snprintf(error->message, sizeof error->message, "%d scans pass over its blocks more than %lld times",
                    count->scan, limits::kJpegScanPassesOverBlocks);
    } else {
      std::snprintf(error->message, sizeof error->message,
                    "%d scans refine its coefficients more than %lld times over", count->scan,
                    limits::kJpegRefinementPasses);
    }
    std::longjmp(error->jump, 1);
  }
}

// libjpeg's own memory besides the bitmap is bounded by the file's pixel budget, and never above
// limits::kJpegWorkingBytes: a progressive or multi-scan picture keeps the coefficients of its
// whole full-size picture (two bytes a sample, up to six bytes a pixel) however much it is
// reduced, and libjpeg stops with "backing store not supported" when they do not fit.
constexpr long kJpegWorkingBytesPerBudgetPixel = 6;

long jpegWorkingMemory(std::size_t fileBytes)
{
  return std::min(limits::kJpegWorkingBytes,
                  static_cast<long>(filePixelBudget(fileBytes) * kJpegWorkingBytesPerBudgetPixel));
}

struct JpegHeader {
  JDIMENSION width;
  JDIMENSION height;
  bool cmyk;
  bool invertedCmyk;
  double dpiX;
  double dpiY;
  int orientation;  // of the EXIF block, 1 (upright) without one
  // Whether the file may stand for its picture in a PDF or PostScript page, whose readers all
  // take 8-bit Huffman-coded grey or colour (baseline or progressive), not arithmetic coding.
  bool embeddable;
};

// Creates the decompressor and reads the header. C-style (setjmp). `created` tells the caller
// whether jpeg_destroy_decompress is due, also after a failure.
bool readJpegHeader(jpeg_decompress_struct* info, JpegError* error, const std::uint8_t* data, unsigned long size,
                    long workingMemory, bool* created, JpegHeader* header)
{
  info->err = &error->manager;
  if (setjmp(error->jump)) {
    return false;
  }
  jpeg_create_decompress(info);
  *created = true;
  info->mem->max_memory_to_use = workingMemory;
  jpeg_mem_src(info, data, size);
  // libjpeg skips APP1 unless asked to keep it; EXIF (the orientation) lives there.
  jpeg_save_markers(info, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(info, TRUE);

  header->cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  header->embeddable = !header->cmyk && !info->arith_code && info->data_precision == 8 &&
                       (info->num_components == 1 || info->num_components == 3);
  header->invertedCmyk = header->cmyk && info->saw_Adobe_marker;
  // Colour arrives as the bitmap's words (0xAARRGGBB in native byte order) with alpha 255, so
  // it needs neither reordering nor premultiplying.
  info->out_color_space =
      header->cmyk ? JCS_CMYK : (std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB);
  header->dpiX = 72.0;
  header->dpiY = 72.0;
  if (info->saw_JFIF_marker && (info->density_unit == 1 || info->density_unit == 2)) {
    const double factor = info->density_unit == 2 ? 2.54 : 1.0;
    header->dpiX = codec::usableDpiOr72(info->X_density * factor);
    header->dpiY = codec::usableDpiOr72(info->Y_density * factor);
  }
  header->width = info->image_width;
  header->height = info->image_height;
  header->orientation = codec::kOrientationUpright;
  for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 1 || marker->data == nullptr) {
      continue;
    }
    if (const std::optional<int> orientation =
            codec::exifOrientation(std::span<const std::uint8_t>(marker->data, marker->data_length))) {
      header->orientation = *orientation;
      break;
    }
  }
  return true;
}

// Starts decompressing, at 1 / `denominator` of the stored size (1, 2, 4 or 8). C-style (setjmp).
bool startJpegRows(jpeg_decompress_struct* info, JpegError* error, JpegScanCount* scans, unsigned denominator,
                   JDIMENSION width, JDIMENSION height)
{
  if (setjmp(error->jump)) {
    return false;
  }
  scans->manager.progress_monitor = jpegCountScan;
  info->progress = &scans->manager;
  info->scale_num = 1;
  info->scale_denom = denominator;
  jpeg_start_decompress(info);
  if (info->output_components != 4 || info->output_width != width || info->output_height != height) {
    std::snprintf(error->message, sizeof error->message, "unexpected output layout");
    return false;
  }
  return true;
}

// Decompresses the next `count` rows into `rows` (4 bytes per pixel). False on damage or once the
// read is called off (a check every few dozen rows). C-style (setjmp).
bool readJpegRows(jpeg_decompress_struct* info, JpegError* error, JSAMPROW* rows, JDIMENSION count)
{
  if (setjmp(error->jump)) {
    return false;
  }
  JDIMENSION done = 0;
  JDIMENSION nextCheck = 0;
  while (done < count) {
    if (done >= nextCheck) {
      if (cancellationRequested()) {
        return false;
      }
      nextCheck = done + codec::kCancelCheckRows;
    }
    done += jpeg_read_scanlines(info, rows + done, count - done);
    if (error->damaged) {
      return false;
    }
  }
  return true;
}

// Ends decompressing after the last row. C-style (setjmp).
bool finishJpegRows(jpeg_decompress_struct* info, JpegError* error)
{
  if (setjmp(error->jump)) {
    return false;
  }
  // libjpeg reads what is left of the file to its end (every scan of a sequential picture
  // stored in several), where a cut scan also shows.
  jpeg_finish_decompress(info);
  if (error->damaged) {
    return false;
  }
  return true;
}

// Naive CMYK to RGB, in place: the four ink bytes of each pixel become its opaque word. Adobe
// files store the inks inverted (255 = no ink).
void cmykToWords(std::uint32_t* pixels, std::size_t count, bool inverted)
{
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t ink[4];
    std::memcpy(ink, pixels + i, 4);
    unsigned c = ink[0], m = ink[1], y = ink[2], k = ink[3];
    if (!inverted) {
      c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    }
    pixels[i] = 0xff000000u | ((c * k / 255) << 16) | ((m * k / 255) << 8) | (y * k / 255);
  }
}

// Compresses the bitmap flattened onto the opaque background, a band of kJpegBandRows rows at a
// time through `band` (kJpegBandRows x width words, the caller's). C-style (setjmp): nothing here
// owns memory. libjpeg allocates `*output` with malloc; the caller frees it, also after a failure.
constexpr int kJpegBandRows = 16;

bool writeJpeg(jpeg_compress_struct* info, JpegError* error, bool* created, unsigned char** output,
               unsigned long* outputSize, const Bitmap& bitmap, Bitmap::Rgba8 background, std::uint32_t* band,
               int quality, int dpi)
{
  const auto width = static_cast<JDIMENSION>(bitmap.width());
  const auto height = static_cast<JDIMENSION>(bitmap.height());
  info->err = &error->manager;
  if (setjmp(error->jump)) {
    return false;
  }
  jpeg_create_compress(info);
  *created = true;
  jpeg_mem_dest(info, output, outputSize);
  info->image_width = width;
  info->image_height = height;
  info->input_components = 4;
  // The bitmap's words are 0xAARRGGBB in native byte order.
  info->in_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  if (quality >= 90) {
    // Full-resolution colour at high quality: thin coloured lines of artwork stay sharp.
    info->comp_info[0].h_samp_factor = 1;
    info->comp_info[0].v_samp_factor = 1;
  }
  info->write_JFIF_header = TRUE;
  info->density_unit = 1;
  info->X_density = static_cast<UINT16>(dpi);
  info->Y_density = static_cast<UINT16>(dpi);
  jpeg_start_compress(info, TRUE);
  JSAMPROW rows[kJpegBandRows];
  while (info->next_scanline < height) {
    const JDIMENSION first = info->next_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(kJpegBandRows, height - first);
    for (JDIMENSION i = 0; i < count; ++i) {
      std::uint32_t* row = band + static_cast<std::size_t>(i) * width;
      bitmap.flattenRowOnto(static_cast<int>(first + i), background, std::span<std::uint32_t>(row, width));
      rows[i] = reinterpret_cast<JSAMPROW>(row);
    }
    JDIMENSION written = 0;
    while (written < count) {
      written += jpeg_write_scanlines(info, rows + written, count - written);
    }
  }
  jpeg_finish_compress(info);
  return true;
}

class DecompressGuard {
public:
  ~DecompressGuard()
  {
    if (created) {
      jpeg_destroy_decompress(&info);
    }
  }
  jpeg_decompress_struct info{};
  bool created = false;
};

class CompressGuard {
public:
  ~CompressGuard()
  {
    if (created) {
      jpeg_destroy_compress(&info);
    }
    std::free(output);
  }
  jpeg_compress_struct info{};
  bool created = false;
  unsigned char* output = nullptr;
  unsigned long outputSize = 0;
};

// A decompressor of a file's bytes with the header read: the error target libjpeg jumps to, the
// decompressor itself and what its header says.
struct JpegRead {
  JpegError error;
  JpegScanCount scans{};
  DecompressGuard guard;
  JpegHeader header{};
};

// Sets up `read` for `bytes` and reads the header. Nothing when it is read, else why not.
std::optional<std::string> readHeaderOf(std::span<const std::uint8_t> bytes, JpegRead& read)
{
  if (bytes.size() < 3 || bytes[0] != 0xff || bytes[1] != 0xd8) {
    return "no JPEG signature";
  }
  setUpError(read.error);
  if (!readJpegHeader(&read.guard.info, &read.error, bytes.data(), static_cast<unsigned long>(bytes.size()),
                      jpegWorkingMemory(bytes.size()), &read.guard.created, &read.header)) {
    return std::string(read.error.message);
  }
  return std::nullopt;
}

constexpr std::string_view kScansPastAllowance = "the picture is stored in more scans than Morvalis reads";

// Refuses a picture whose data stopped libjpeg: one stored in more scans than are read says so, a
// picture whose coefficients need more memory than its file's budget allows is over budget,
// anything else is damaged.
void refuseJpegData(const JpegError& error, const JpegHeader& header, std::size_t fileBytes)
{
  if (error.scansPastAllowance) {
    codec::refuse("JPEG", kScansPastAllowance, error.message);
    return;
  }
  if (error.manager.msg_code == JERR_NO_BACKING_STORE) {
    codec::refuseOverBudget("JPEG", header.width, header.height, fileBytes,
                            "its scans keep every coefficient of the full-size picture");
    return;
  }
  codec::refuse("JPEG", codec::kDamagedData, error.message);
}

}  // namespace

std::optional<DecodedBitmap> decodeJpeg(std::span<const std::uint8_t> bytes)
{
  JpegRead read;
  if (const std::optional<std::string> failure = readHeaderOf(bytes, read)) {
    codec::refuse("JPEG", codec::kDamagedData, *failure);
    return std::nullopt;
  }
  if (!Bitmap::isAllowedSize(read.header.width, read.header.height)) {
    codec::refuseSize("JPEG", read.header.width, read.header.height);
    return std::nullopt;
  }
  // A picture over its budget is decoded at a half, a quarter or an eighth of its size a side by
  // libjpeg itself (its inverse transforms give the smaller blocks directly): the smallest of
  // these that brings it within the budget. An eighth always does: the caps allow no more than
  // 64 times the smallest budget.
  const int needed =
      codec::reductionFactor(read.header.width, read.header.height, fullSizePixelBudget(bytes.size()));
  const unsigned denominator = needed <= 1 ? 1 : std::bit_ceil(static_cast<unsigned>(needed));
  if (denominator > 8) {
    codec::refuseOverBudget("JPEG", read.header.width, read.header.height, bytes.size(), "more than an eighth a side");
    return std::nullopt;
  }
  const int factor = static_cast<int>(denominator);
  // Cameras store the sensor's rows and say in EXIF how to turn them. The picture is made in its
  // turned size at once: a turned photo is decoded a band of rows at a time and each band put in
  // its place, so no second whole bitmap is held. Its size in points and resolution follow the
  // turn.
  const auto outputWidth = static_cast<JDIMENSION>(codec::reducedSide(read.header.width, factor));
  const auto outputHeight = static_cast<JDIMENSION>(codec::reducedSide(read.header.height, factor));
  const int storedWidth = static_cast<int>(outputWidth);
  const int storedHeight = static_cast<int>(outputHeight);
  const bool swapped = codec::orientationSwapsAxes(read.header.orientation);
  auto bitmap = Bitmap::createForOverwrite(swapped ? storedHeight : storedWidth, swapped ? storedWidth : storedHeight);
  if (!bitmap) {
    codec::refuse("JPEG", codec::kNoMemoryForPicture);
    return std::nullopt;
  }
  if (!startJpegRows(&read.guard.info, &read.error, &read.scans, denominator, outputWidth, outputHeight)) {
    if (codec::readCalledOff("JPEG")) {
      return std::nullopt;
    }
    refuseJpegData(read.error, read.header, bytes.size());
    return std::nullopt;
  }
  const bool turned = read.header.orientation != codec::kOrientationUpright;
  const JDIMENSION bandRows = turned ? codec::kOrientationBandRows : outputHeight;
  std::vector<std::uint32_t> band(turned ? static_cast<std::size_t>(bandRows) * outputWidth : 0);
  std::vector<JSAMPROW> rows(bandRows);
  for (JDIMENSION first = 0; first < outputHeight; first += bandRows) {
    const JDIMENSION count = std::min(bandRows, outputHeight - first);
    // Upright photos go straight into the bitmap's rows.
    std::uint32_t* target = turned ? band.data() : bitmap->row(static_cast<int>(first)).data();
    for (JDIMENSION i = 0; i < count; ++i) {
      rows[i] = reinterpret_cast<JSAMPROW>(target + static_cast<std::size_t>(i) * outputWidth);
    }
    if (!readJpegRows(&read.guard.info, &read.error, rows.data(), count)) {
      if (codec::readCalledOff("JPEG")) {
        return std::nullopt;
      }
      refuseJpegData(read.error, read.header, bytes.size());
      return std::nullopt;
    }
    if (read.header.cmyk) {
      cmykToWords(target, static_cast<std::size_t>(count) * outputWidth, read.header.invertedCmyk);
    }
    if (turned) {
      codec::placeStoredRows(band.data(), outputWidth, storedWidth, storedHeight, static_cast<int>(first),
                             static_cast<int>(count), read.header.orientation, *bitmap);
    }
  }
  if (!finishJpegRows(&read.guard.info, &read.error)) {
    refuseJpegData(read.error, read.header, bytes.size());
    return std::nullopt;
  }
  if (factor > 1) {
    codec::noteReducedRead("JPEG", read.header.width, read.header.height, factor, bytes.size());
    read.header.dpiX /= factor;
    read.header.dpiY /= factor;
  }
  return DecodedBitmap{std::move(*bitmap), swapped ? read.header.dpiY : read.header.dpiX,
                       swapped ? read.header.dpiX : read.header.dpiY};
}

std::optional<std::vector<std::uint8_t>> encodeJpeg(const Bitmap& bitmap, double quality, Bitmap::Rgba8 background,
                                                    double dpi)
{
  if (bitmap.width() < 1 || bitmap.height() < 1) {
    log("Error, JPEG encoding of an empty bitmap");
    return std::nullopt;
  }
  background.alpha = 255;
  std::vector<std::uint32_t> band(static_cast<std::size_t>(bitmap.width()) * kJpegBandRows);
  const double factor = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 0.9;
  const int jpegQuality = std::clamp(static_cast<int>(std::lround(factor * 100.0)), 1, 100);
  const int density = static_cast<int>(std::lround(std::min(codec::usableDpiOr72(dpi), 65535.0)));

  JpegError error;
  setUpError(error);
  CompressGuard guard;
  if (!writeJpeg(&guard.info, &error, &guard.created, &guard.output, &guard.outputSize, bitmap, background,
                 band.data(), jpegQuality, density)) {
    log("Error, JPEG encoding failed: %@", error.message);
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(guard.output, guard.output + guard.outputSize);
}

namespace codec {

bool jpegStoresUprightAt(std::span<const std::uint8_t> bytes, int width, int height)
{
  JpegRead read;
  if (readHeaderOf(bytes, read)) {
    return false;
  }
  return read.header.orientation == kOrientationUpright && read.header.width == static_cast<JDIMENSION>(width) &&
         read.header.height == static_cast<JDIMENSION>(height);
}

bool jpegEmbedsAsReadAt(std::span<const std::uint8_t> bytes, int width, int height)
{
  JpegRead read;
  if (readHeaderOf(bytes, read)) {
    return false;
  }
  return read.header.orientation == kOrientationUpright && read.header.embeddable &&
         read.header.width == static_cast<JDIMENSION>(width) && read.header.height == static_cast<JDIMENSION>(height);
}

}  // namespace codec

}  // namespace pf

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Bitmap.h"
#include "Platform/Limits.h"
#include "Platform/ReadRefusal.h"

namespace pf {

// Reading and writing the pixel formats, and telling file formats apart by their bytes.
// Every decoder survives hostile input (truncated or corrupt data, absurd sizes): it logs one
// line and answers nullopt. Every encoder answers the file's bytes, or nullopt with a log line.
// A decoder's work and memory are bounded by what the file holds: a header that claims more
// pixels than its data can give (at the best ratio its compression achieves) is refused before
// any pixel is allocated.

// A decoder's memory is also bounded by the file's size: a picture of more pixels than
// fullSizePixelBudget allows its file (a flat picture that its compression shrinks a
// thousandfold, a "decompression bomb") is read reduced by a whole factor a side, its blocks
// averaged, where its reader can do so while it decodes (JPEG, PNG and GIF, TIFF whose row of
// tiles, or strip where it must be decoded whole, is within the budget); its resolution shrinks
// by the same factor, so its size in points stays. An interlaced PNG or GIF is summed pass by
// pass for the whole reduced picture, to the same pixels as the picture stored in order; the
// sums it holds meanwhile are kept within the file's budget (filePixelBudget), reducing it
// further where they would not fit. Other TIFFs are refused over the budget; BMP and PSD cannot
// exceed it (their layouts give at most about 21 pixels a byte).
// A reduced read leaves a note in the read refusal scope, as a refusal leaves its reason, and
// logs a warning.

// What a file of `fileBytes` may decode to at its full size: 40 million pixels (a 600-dpi scan of
// a page, an 8K frame, any camera's photo), or 48 pixels for each byte of the file when that is
// more (photos hold well under a pixel a byte, flat drawings rarely 50), never over
// limits::kBitmapPixels; and no more than is left of any SharedPixelBudget open on the thread.
std::int64_t fullSizePixelBudget(std::size_t fileBytes);

// The same, bounded by the budgets of files only (Sharing::File), not by what the pictures held
// at once have left: for what a reader uses besides the picture it keeps (JPEG's working memory,
// the pictures a PDF decodes each time it is drawn), which is not held.
std::int64_t filePixelBudget(std::size_t fileBytes);

// Pictures that share a budget: while a SharedPixelBudget lives on a thread, fullSizePixelBudget
// answers there no more than is left of it, and each picture decodeBitmap reads takes its pixels
// from it. The pictures of one file (an SVG's data URLs) share its budget, so a small file of many
// pictures decodes no more than its own size allows however it splits them; the pictures held at
// once (an application's documents) share their total, so many small files do not add up past it.
// Scopes nest, and every open one bounds and pays for what is read within it.
class SharedPixelBudget {
public:
  // Whose pixels the budget bounds; a picture read reduced for it says so in the user's words.
  enum class Sharing {
    File,  // the pictures of one file
    Held,  // the pictures held at once, read in turn
    // The pictures held at once that hold far more pixels than their files' sizes account for (a
    // flat picture its compression shrinks a thousandfold), read in turn: they share an allowance
    // much smaller than honest pictures do.
    HeldOutsized,
  };
  explicit SharedPixelBudget(std::int64_t pixels, Sharing sharing = Sharing::File);
  ~SharedPixelBudget();
  SharedPixelBudget(const SharedPixelBudget&) = delete;
  SharedPixelBudget& operator=(const SharedPixelBudget&) = delete;

  // The innermost budget of this thread, or nullptr.
  static SharedPixelBudget* current();
  // The innermost budget of this thread shared by the pictures of one file, or nullptr.
  static SharedPixelBudget* currentOfFile();
  Sharing sharing() const { return sharing_; }
  std::int64_t left() const { return left_; }
  // The pixels read within the scope so far (also past what it allowed).
  std::int64_t spent() const { return spent_; }
  void spend(std::int64_t pixels)
  {
    left_ = pixels >= left_ ? 0 : left_ - pixels;
    spent_ += pixels;
  }
  // The scope it opened within, or nullptr.
  SharedPixelBudget* enclosing() const { return previous_; }

private:
  std::int64_t left_;
  std::int64_t spent_ = 0;
  Sharing sharing_;
  SharedPixelBudget* previous_;
};

// A refusal of image data leaves its reason, in words for the user (a short phrase such as "the
// picture claims more pixels than the file holds", without a final stop), in the innermost read
// refusal scope of its thread: the one mechanism every reader reports through. The log line of
// the refusal holds the same words.
using ImageRefusalCapture = ReadRefusalScope;

// Records a refusal's reason for the innermost scope of this thread. Decoders call it through
// codec::refuse.
inline void noteImageRefusal(const std::string& reason)
{
  noteReadRefusal(reason);
}

enum class ImageFormat { Unknown, Png, Jpeg, Tiff, Gif, Bmp, Psd, Pdf, Eps };

// The format of a file from its first bytes (signatures, not extensions). PDF is recognised by
// "%PDF-" within the first 1024 bytes; EPS by "%!PS" or the DOS EPS binary header; BMP by "BM"
// followed by one of the known header sizes (two letters alone begin too many other files).
ImageFormat sniffImageFormat(std::span<const std::uint8_t> bytes);

// A decoded bitmap with the resolution stored in its file (72 dots per inch when the file says
// nothing usable). Its size in points is pixels x 72 / dpi on each axis.
struct DecodedBitmap {
  Bitmap bitmap;
  double dpiX = 72.0;
  double dpiY = 72.0;
};

// Any of PNG, JPEG, TIFF (first page), GIF (first frame), BMP or PSD (the composite picture),
// chosen by sniffing.
std::optional<DecodedBitmap> decodeBitmap(std::span<const std::uint8_t> bytes);

std::optional<DecodedBitmap> decodePng(std::span<const std::uint8_t> bytes);
std::optional<DecodedBitmap> decodeJpeg(std::span<const std::uint8_t> bytes);
std::optional<DecodedBitmap> decodeTiff(std::span<const std::uint8_t> bytes);
std::optional<DecodedBitmap> decodeGif(std::span<const std::uint8_t> bytes);
// Uncompressed BMP (1 to 32 bits a pixel, bit fields, top-down rows, the 12-byte header of the
// oldest files); run-length BMPs are refused. A file too short for the size its header claims,
// counted from where its header says the pixels begin, is refused before any decoding. Palette
// indices past the palette's end read its first colour.
std::optional<DecodedBitmap> decodeBmp(std::span<const std::uint8_t> bytes);
// The composite picture of an RGB Photoshop file (8 or 16 bits, raw or run-length), as the file
// stores it for readers that do not draw layers; other colour modes, depths and the large
// document format are refused. A fourth channel is transparency only where the file says so
// (its layer section marks the first extra channel as the merged picture's transparency);
// otherwise it is a saved selection and the picture is opaque. A file too short for the size its
// header claims is refused before any decoding.
std::optional<DecodedBitmap> decodePsd(std::span<const std::uint8_t> bytes);

// The media type ("image/png" or "image/jpeg") under which the file's own bytes show `read`, the
// picture decodeBitmap read from them, as it was read: a still PNG, or a JPEG stored upright (no
// EXIF turn), read whole (its stored size is `read`'s). nullopt, without a log line, for other
// formats and for pictures read reduced or turned: those are written anew from their pixels.
// Looks at the headers only.
std::optional<std::string_view> mediaTypeShowingAsRead(std::span<const std::uint8_t> bytes, const Bitmap& read);

// 8-bit RGBA PNG; a pHYs chunk records `dpi` unless it is 72 (or not finite and positive).
std::optional<std::vector<std::uint8_t>> encodePng(const Bitmap& bitmap, double dpi = 72.0);
// Baseline JPEG. `quality` is the compression factor 0..1 (1 best); the bitmap is flattened onto
// the opaque `background` first, since JPEG has no alpha.
std::optional<std::vector<std::uint8_t>> encodeJpeg(const Bitmap& bitmap, double quality,
                                                    Bitmap::Rgba8 background, double dpi = 72.0);
// LZW-compressed 8-bit RGBA TIFF with associated (premultiplied) alpha.
std::optional<std::vector<std::uint8_t>> encodeTiff(const Bitmap& bitmap, double dpi = 72.0);
// Single-frame GIF with a palette of at most 256 colours (quantised and dithered); pixels below
// half alpha become the transparent index. `GifWriter` writes animations.
std::optional<std::vector<std::uint8_t>> encodeGif(const Bitmap& bitmap);

}  // namespace pf

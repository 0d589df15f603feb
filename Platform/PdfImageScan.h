#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pf {

// The pixels a PDF's pictures claim, found in the bytes themselves without drawing anything.
struct PictureClaim {
  // Why a content stream could not be read through for its inline images: the streams read
  // inflate past their allowance (in proportion to the file); one is encoded with a predictor,
  // a chain of more than four filters, or a picture's filter (its data holds no operators that
  // can be read); or the file is encrypted in a way the scan cannot undo (it needs a password,
  // its handler is not the standard one of revisions 2 to 6, or its trailers do not agree). The
  // pixels are then a part only. PictureData: a JPEG, JPEG 2000 or JBIG2 picture's data does not
  // say its size within the bytes read for it (PdfPictureHeaders.cpp).
  enum class Unreadable { No, PastAllowance, Encoding, Encrypted, PictureData };

  // Of each picture, the larger of Width x Height and what its own data decodes to (a JPEG's
  // frame, a JPEG 2000 codestream's planes, a JBIG2 stream's pages and regions), saturating.
  std::int64_t pixels = 0;
  // Of those, the pixels by which pictures' data decode to more than their dictionaries say.
  std::int64_t decodedBeyondStated = 0;
  bool pageTraced = false;      // only what the page draws was counted; else the whole file
  Unreadable unreadable = Unreadable::No;
  std::size_t contentBytes = 0;  // content streams read through, once their filters are undone
  // What the page draws once its forms are expanded, in bytes of content: each content stream
  // (once its filters are undone) and, for each form it draws, the form's own cost and a fixed
  // cost of drawing a form, saturating; the most there is when a form comes to draw itself or
  // cannot be read through.
  std::int64_t drawnBytes = 0;
  // The pixels the pictures the page draws decode to over every time they are drawn, saturating:
  // poppler decodes a picture whole again at each draw, however small it is drawn (one drawn by a
  // form the page draws 300 times, 300 times over).
  std::int64_t drawnPicturePixels = 0;
  // The pixels the pictures the page draws paint over every draw, at a pixel a point as the page
  // is drawn for its box, each draw clipped to the page's box (and to the box of each form it
  // lies within), saturating: Cairo paints a picture through its matrix whatever its own size, so
  // one of 2 x 2 pixels drawn over the whole page a thousand times paints the page a thousand
  // times. A draw placed in a way the scan cannot follow counts the whole page.
  std::int64_t paintedPixels = 0;
};

// What drawing the page costs, in bytes of plain content as drawnBytesAllowance counts them: what
// it draws once its forms are expanded, the pictures it decodes again beyond the pixels
// `claim.pixels` counts once (those of its pictures, which the file's allowance of pixels prices):
// a pixel decoded and drawn takes poppler about as long as a byte of plain content; and the
// pixels its pictures paint, several to a byte.
std::int64_t drawingCost(const PictureClaim& claim);
// Of that, the pixels of pictures decoded again.
std::int64_t picturesDecodedAgain(const PictureClaim& claim);
// Of that, what painting the pictures costs (PictureClaim::paintedPixels), in bytes of content.
std::int64_t paintingCost(const PictureClaim& claim);

// The most PictureClaim::drawnBytes poppler draws in `time` of processor time, at its fastest
// (plain operators and forms of a few, drawn small): a page over it takes longer.
std::int64_t drawnBytesAllowance(std::chrono::milliseconds time);

// The bytes of content streams, once their filters are undone, read through for the inline
// images of a file of `fileBytes`: 64 a byte, at least 4 MB and at most 64 MB.
std::size_t contentStreamAllowance(std::size_t fileBytes);

// The whole file: every image dictionary (/Subtype /Image, its /Width or /W and /Height or /H,
// whole or real numbers), in the file's own dictionaries and in its object streams (/Type
// /ObjStm, FlateDecode, each inflated at most to a size in proportion to the file's); and every
// inline image (BI ... ID) in the streams that are not pictures, their filters undone (Flate,
// LZW, RunLength, ASCIIHex, ASCII85) within contentStreamAllowance. In an encrypted file the
// streams (object streams too) are decrypted first, when it opens without a password
// (PdfSecurity). A size given by reference is looked up among the objects that are a
// number (in the file or in its object streams); one not found there is not counted. An object is
// found wherever its heading ("n g obj") stands, and a trailer wherever its word does, within what
// reads as a string or a stream's data too, as poppler finds them repairing the file; a dictionary
// still open at the end (a trailer cut off) is taken as it stands. Time and memory go by the
// file's size.
PictureClaim claimedImagePixels(std::span<const std::uint8_t> pdf);

// Page `pageIndex` of the `pageCount` poppler finds: the pictures of every object the page
// refers to, at any depth (its contents, resources, forms and their forms, soft masks, patterns,
// Type 3 fonts, annotations' appearances), and of those its ancestors in the page tree hand down;
// not through the keys that lead to other pages (the page tree's, destinations', an
// annotation's page, chains of actions) nor to a thumbnail. When the page tree cannot be followed soundly (no single catalogue,
// an object of the tree defined twice or missing, a count of pages other than `pageCount`,
// objects within objects, a reference to an object not found), the whole file is counted as
// claimedImagePixels counts it.
PictureClaim claimedPagePixels(std::span<const std::uint8_t> pdf, int pageIndex, int pageCount);

}  // namespace pf

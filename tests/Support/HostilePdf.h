#pragma once

// PDF and EPS files that cost far more to draw than their size says, for the tests and the
// benchmarks of the import's limits.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

namespace hostile {

// `head` (the header line and any comment) followed by `objects`, numbered from 1 (the first is
// the catalogue), their cross-reference table and the trailer, which holds `trailerEntries` (each
// with its leading space) after /Size and /Root. `objectEnd` follows each object.
inline std::vector<std::uint8_t> assembledPdf(std::string pdf, const std::vector<std::string>& objects,
                                              const std::string& trailerEntries = {},
                                              const std::string& objectEnd = "\nendobj\n")
{
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + objectEnd;
  }
  const std::size_t table = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" + trailerEntries +
         " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  return {pdf.begin(), pdf.end()};
}

// A PDF of one 200 x 200 point page whose content draws form F0; each form F<k> draws F<k+1>
// `fan` times (at half size, on a grid of four columns), and the last of `depth` forms fills a
// blue square. The page stands for fan^(depth-1) squares in some 2 KB plus 0.5 KB a level: depth
// 3 is harmless, depth 9 of fan 10 is 10^8 squares in 4.4 KB. `note` goes into a comment, to
// make files of the same drawing that differ in their bytes.
inline std::vector<std::uint8_t> formFanOutPdf(int depth, int fan, const std::string& note = {});

// The objects of formFanOutPdf, numbered from 1.
inline std::vector<std::string> formFanOutObjects(int depth, int fan)
{
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /F0 5 0 R >> "
      ">> >>"};
  const std::string content = "q 2 0 0 2 0 0 cm /F0 Do Q\n";
  objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  for (int level = 0; level < depth; ++level) {
    std::string body;
    std::string resources;
    if (level + 1 < depth) {
      for (int copy = 0; copy < fan; ++copy) {
        body += "q 0.5 0 0 0.5 " + std::to_string(copy % 4 * 25) + " " + std::to_string(copy / 4 * 25) + " cm /F" +
                std::to_string(level + 1) + " Do Q\n";
      }
      resources = "/Resources << /XObject << /F" + std::to_string(level + 1) + " " + std::to_string(level + 6) +
                  " 0 R >> >> ";
    } else {
      body = "0 0 1 rg 0 0 100 100 re f\n";
    }
    objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] " + resources + "/Length " +
                      std::to_string(body.size()) + " >>\nstream\n" + body + "endstream");
  }
  return objects;
}

inline std::vector<std::uint8_t> formFanOutPdf(int depth, int fan, const std::string& note)
{
  std::string pdf = "%PDF-1.4\n";
  if (!note.empty()) {
    pdf += "% " + note + "\n";
  }
  return assembledPdf(std::move(pdf), formFanOutObjects(depth, fan));
}

// formFanOutPdf with each "endobj" run into the heading of the next object ("endobj6 0 obj",
// the white space between lost), its cross-reference table still pointing at each heading:
// poppler reads each object where the table puts it, and draws every form.
inline std::vector<std::uint8_t> formFanOutPdfWithHeadingsRunIn(int depth, int fan)
{
  return assembledPdf("%PDF-1.4\n", formFanOutObjects(depth, fan), {}, "\nendobj");
}

// formFanOutPdf damaged as a fuzzer damaged it: after its end, a second definition of form F1
// (the later one counts) whose last lines are garbled bytes, without "endstream", and a trailer
// whose "startxref" points past the end. gs then gives up on the page at once ("Page drawing
// error occurred") and ends with success; poppler repairs the file and draws every form.
// `depth` is at least 3.
inline std::vector<std::uint8_t> damagedFormFanOutPdf(int depth, int fan, const std::string& note = {})
{
  std::vector<std::uint8_t> pdf = formFanOutPdf(depth, fan, note);
  std::string text(pdf.begin(), pdf.end());
  const std::size_t start = text.find("6 0 obj");
  const std::size_t end = text.find("endstream", start);
  std::string form = text.substr(start, end - start);
  for (int line = 0; line < 2; ++line) {
    form.erase(form.rfind('\n', form.size() - 2) + 1);
  }
  form += "q 0." + std::string(80, '\xff') + "\n";
  text += form + "trailer\n<< /Size " + std::to_string(depth + 5) + " /Root 1 0 R >>\nstartxref\n999999\n%%EOF\n";
  return {text.begin(), text.end()};
}

// Honest PDFs that draw forms more than once, for what must keep opening: a page of 200 x 200
// points whose content (or, with `fromAnnotation`, the appearance of an annotation over the page)
// draws form S0, a blue star of some 200 bytes, `uses` times on a grid, as a map draws its
// symbol; with `depth` above 1, each form draws the next once, and only the last the star.
inline std::vector<std::uint8_t> symbolMapPdf(int uses, int depth = 1, bool fromAnnotation = false)
{
  std::string grid;
  for (int use = 0; use < uses; ++use) {
    grid += "q 0.05 0 0 0.05 " + std::to_string(use % 40 * 5) + " " + std::to_string(use / 40 % 40 * 5) +
            " cm /S0 Do Q\n";
  }
  const auto stream = [](const std::string& entries, const std::string& content) {
    return "<< " + entries + "/Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream";
  };
  const std::string drawsStar = "/Resources << /XObject << /S0 7 0 R >> >> ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " +
          (fromAnnotation ? std::string("/Annots [5 0 R] >>") : drawsStar + ">>"),
      stream("", fromAnnotation ? "0 0 1 rg 0 0 5 5 re f\n" : grid),
      fromAnnotation ? "<< /Type /Annot /Subtype /Stamp /Rect [0 0 200 200] /P 3 0 R /AP << /N 6 0 R >> >>" : "null",
      fromAnnotation ? stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] " + drawsStar, grid) : "null"};
  const std::string star = "0 0 1 rg 50 100 m 61 65 l 98 65 l 68 43 l 79 8 l 50 29 l 21 8 l 32 43 l 2 65 l 39 65 l "
                           "h f 0 0 0.5 RG 2 w 50 100 m 61 65 l 98 65 l 68 43 l 79 8 l 50 29 l 21 8 l 32 43 l 2 65 l "
                           "39 65 l h S\n";
  for (int level = 0; level < depth; ++level) {
    const bool last = level + 1 == depth;
    objects.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] " +
                                 (last ? std::string() : "/Resources << /XObject << /S0 " + std::to_string(level + 8) +
                                                             " 0 R >> >> "),
                             last ? star : "/S0 Do\n"));
  }
  return assembledPdf("%PDF-1.4\n", objects);
}

// The deflated (zlib) rows of a grey picture of `width` x `height` pixels of `bits` (1 or 8) a
// pixel, all black, or in stripes when `striped`.
inline std::string deflatedPicture(int width, int height, int bits, bool striped = false)
{
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 7) / 8;
  std::vector<std::uint8_t> row(rowBytes, 0);
  std::string deflated;
  z_stream stream{};
  deflateInit(&stream, Z_BEST_COMPRESSION);
  unsigned char chunk[65536];
  for (int y = 0; y <= height; ++y) {
    if (striped && y < height) {
      for (std::size_t x = 0; x < rowBytes; ++x) {
        row[x] = static_cast<std::uint8_t>((x / 16 + static_cast<std::size_t>(y) / 16) % 2 ? 0xff : 0x40);
      }
    }
    stream.next_in = row.data();
    stream.avail_in = y < height ? static_cast<uInt>(rowBytes) : 0;
    const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
    do {
      stream.next_out = chunk;
      stream.avail_out = sizeof chunk;
      deflate(&stream, flush);
      deflated.append(reinterpret_cast<const char*>(chunk), sizeof chunk - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return deflated;
}

// `text` deflated (zlib).
inline std::string deflated(const std::string& text)
{
  std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(text.size())));
  uLongf size = static_cast<uLongf>(out.size());
  compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9);
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
}

// A PDF of one 200 x 200 point page that draws one grey image of `width` x `height` pixels of
// `bits` (1 or 8) a pixel, all black, FlateDecode: 20000 x 20000 of 8 bits is some 390 KB that
// poppler decodes to 400 million pixels to draw; 1 bit is some 50 KB for the same. A pattern of
// stripes is drawn instead when `striped`, so a photo-sized image is not all one shade. With
// `sizesByReference` the image's Width and Height are objects of their own that it refers to.
inline std::vector<std::uint8_t> imagePdf(int width, int height, int bits, bool striped = false,
                                          bool sizesByReference = false)
{
  const std::string picture = deflatedPicture(width, height, bits, striped);
  const std::string content = "q 200 0 0 200 0 0 cm /Im0 Do Q\n";
  const std::string widthValue = sizesByReference ? "6 0 R" : std::to_string(width);
  const std::string heightValue = sizesByReference ? "7 0 R" : std::to_string(height);
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> "
      ">> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /XObject /Subtype /Image /Width " + widthValue + " /Height " + heightValue +
          " /ColorSpace /DeviceGray /BitsPerComponent " + std::to_string(bits) + " /Filter /FlateDecode /Length " +
          std::to_string(picture.size()) + " >>\nstream\n" + picture + "\nendstream"};
  if (sizesByReference) {
    objects.push_back(std::to_string(width));
    objects.push_back(std::to_string(height));
  }
  std::string pdf = "%PDF-1.4\n";
  return assembledPdf(std::move(pdf), objects);
}

// A PDF of one 300 x 100 point page that draws one grey picture of `side` x `side` pixels of
// `bits` (1 or 8) a pixel, in stripes, deflated, `draws` times as tiles of 10 points: poppler
// decodes the picture again for each draw (4000 x 4000 of 8 bits drawn 300 times is a file of some
// 100 KB that took it over a minute).
inline std::vector<std::uint8_t> pictureDrawnManyTimesPdf(int side, int draws, int bits = 8)
{
  const std::string picture = deflatedPicture(side, side, bits, true);
  std::string content;
  for (int draw = 0; draw < draws; ++draw) {
    content += "q 10 0 0 10 " + std::to_string(draw % 30 * 10) + " " + std::to_string(draw / 30 % 10 * 10) +
               " cm /Im0 Do Q\n";
  }
  return assembledPdf(
      "%PDF-1.4\n",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> "
       ">> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
       "<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " + std::to_string(side) +
           " /ColorSpace /DeviceGray /BitsPerComponent " + std::to_string(bits) + " /Filter /FlateDecode /Length " +
           std::to_string(picture.size()) + " >>\nstream\n" + picture + "\nendstream"});
}

// How paintedPicturePdf draws its picture: as a picture resource ("/Im0 Do"), as an inline image
// (BI ... EI) of the same two by two pixels, or through a form whose box the picture fills, the form
// drawn with the matrix instead.
enum class PaintedBy { Resource, InlineImage, Form };

// A PDF of one `pageSide` x `pageSide` point page whose deflated content draws a grey picture of 2
// x 2 pixels `draws` times, each through a matrix of `side` points a side centred on the page, or
// (`offPage`) as far beside it: each draw on the page paints the page's whole area at whatever
// resolution it is drawn at, one beside it paints nothing. 10,000 draws are some 2 KB.
inline std::vector<std::uint8_t> paintedPicturePdf(int pageSide, int draws, double side, PaintedBy by,
                                                   bool offPage = false)
{
  char matrix[160];
  const double corner = offPage ? pageSide + side : (pageSide - side) / 2.0;
  std::snprintf(matrix, sizeof matrix, "q %.0f 0 0 %.0f %.0f %.0f cm ", side, side, corner, corner);
  const std::string draw = by == PaintedBy::InlineImage ? "BI /W 2 /H 2 /CS /G /BPC 8 ID \x20\x60\xa0\xe0 EI Q\n"
                           : by == PaintedBy::Form      ? "/F0 Do Q\n"
                                                        : "/Im0 Do Q\n";
  std::string content;
  for (int i = 0; i < draws; ++i) {
    content += matrix + draw;
  }
  const std::string data = deflated(content);
  const std::string box = std::to_string(pageSide);
  const std::string picture = "\x20\x60\xa0\xe0";
  const std::string form = "q 1 0 0 1 0 0 cm /Im0 Do Q\n";
  return assembledPdf(
      "%PDF-1.4\n",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + box + " " + box +
           "] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R /F0 6 0 R >> >> >>",
       "<< /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream",
       "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 4 "
       ">>\nstream\n" + picture + "\nendstream",
       "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im0 5 0 R >> >> /Length " +
           std::to_string(form.size()) + " >>\nstream\n" + form + "endstream"});
}

// A PDF of one 200 x 200 point page whose deflated content stream draws `count` inline grey
// images of `width` x `height` pixels of 8 bits, each given two bytes of data: poppler decodes
// each at its full size, taking what follows in the stream as its data (one of 20000 x 20000
// takes it seconds and 1.5 GB). A thousand of them are some 2 KB.
inline std::vector<std::uint8_t> inlineImagePdf(int count, int width, int height)
{
  std::string content;
  for (int i = 0; i < count; ++i) {
    content += "q 200 0 0 200 0 0 cm BI /W " + std::to_string(width) + " /H " + std::to_string(height) +
               " /CS /G /BPC 8 ID \x7f\x7f EI Q\n";
  }
  const std::string data = deflated(content);
  return assembledPdf("%PDF-1.4\n", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                     "<< /Filter /FlateDecode /Length " + std::to_string(data.size()) +
                                         " >>\nstream\n" + data + "\nendstream"});
}

// A PDF of `pages` pages of 200 x 200 points, each drawing a picture of its own of `width` x
// `height` pixels of 1 bit, all black, deflated (6000 x 6000 is some 4.5 KB), as scans are.
inline std::vector<std::uint8_t> picturePagesPdf(int pages, int width, int height)
{
  const std::string picture = deflatedPicture(width, height, 1);
  const std::string content = "q 200 0 0 200 0 0 cm /Im0 Do Q\n";
  std::string kids;
  for (int page = 0; page < pages; ++page) {
    kids += std::to_string(3 + 3 * page) + " 0 R ";
  }
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>"};
  for (int page = 0; page < pages; ++page) {
    const int first = 3 + 3 * page;
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(first + 1) +
                      " 0 R /Resources << /XObject << /Im0 " + std::to_string(first + 2) + " 0 R >> >> >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                      std::to_string(height) + " /ImageMask true /BitsPerComponent 1 /Filter /FlateDecode /Length " +
                      std::to_string(picture.size()) + " >>\nstream\n" + picture + "\nendstream");
  }
  return assembledPdf("%PDF-1.4\n", objects);
}

// An EPS of 10 x 10 points whose loop strokes a short line `count` times: 10^8 is a program of
// 140 bytes that Ghostscript works on for minutes.
inline std::string strokeLoopEps(long long count, const std::string& note = {})
{
  return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n" + (note.empty() ? std::string() : "% " + note + "\n") +
         "0 1 " + std::to_string(count) + " { pop 0 0 moveto 1 1 lineto stroke } for\nshowpage\n%%EOF\n";
}

// An EPS of 200 x 200 points of PostScript forms within forms, as formFanOutPdf: Ghostscript
// turns its 5 KB into a PDF of 5 KB in a moment, keeping the forms, and that PDF is the same
// 10^8 squares for depth 9 of fan 10.
inline std::string formFanOutEps(int depth, int fan)
{
  std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 200\n";
  const auto form = [](int level, const std::string& paint) {
    return "/F" + std::to_string(level) +
           " << /FormType 1 /BBox [0 0 100 100] /Matrix [1 0 0 1 0 0] /PaintProc { pop " + paint + " } >> def\n";
  };
  eps += form(depth - 1, "0 0 1 setrgbcolor 0 0 100 100 rectfill");
  for (int level = depth - 2; level >= 0; --level) {
    std::string paint;
    for (int copy = 0; copy < fan; ++copy) {
      paint += "gsave " + std::to_string(copy % 4 * 25) + " " + std::to_string(copy / 4 * 25) +
               " translate 0.5 0.5 scale F" + std::to_string(level + 1) + " execform grestore ";
    }
    eps += form(level, paint);
  }
  return eps + "2 2 scale F0 execform\nshowpage\n%%EOF\n";
}

// Pictures whose data decodes to another size than their dictionary says: a decoder decodes what
// the data describes.

// Big-endian bytes of `value`, `count` of them.
inline std::string bigEndianBytes(std::uint64_t value, int count)
{
  std::string out;
  for (int i = count - 1; i >= 0; --i) {
    out += static_cast<char>((value >> (8 * i)) & 0xff);
  }
  return out;
}

// A JPEG 2000 codestream of one grey component of `width` x `height` samples in one tile: SOC,
// SIZ, COD (no wavelet levels, reversible), QCD, one tile part of one empty packet, EOC. Some 70
// bytes that a decoder allocates and decodes the whole plane of (4 bytes a sample) to draw.
inline std::string jpxCodestream(std::uint32_t width, std::uint32_t height)
{
  std::string out = "\xff\x4f";  // SOC
  out += "\xff\x51" + bigEndianBytes(41, 2) + bigEndianBytes(0, 2) + bigEndianBytes(width, 4) +
         bigEndianBytes(height, 4) + bigEndianBytes(0, 4) + bigEndianBytes(0, 4) + bigEndianBytes(width, 4) +
         bigEndianBytes(height, 4) + bigEndianBytes(0, 4) + bigEndianBytes(0, 4) + bigEndianBytes(1, 2) +
         std::string("\x07\x01\x01", 3);  // SIZ: 8-bit unsigned, no subsampling
  // COD: no precincts, LRCP, 1 layer, no colour transform, 0 levels, 64 x 64 code blocks, 5-3.
  out += "\xff\x52" + bigEndianBytes(12, 2) + std::string("\x00\x00\x00\x01\x00\x00\x04\x04\x00\x01", 10);
  out += "\xff\x5c" + bigEndianBytes(4, 2) + std::string("\x40\x40", 2);  // QCD: none, 2 guard bits
  out += "\xff\x90" + bigEndianBytes(10, 2) + bigEndianBytes(0, 2) + bigEndianBytes(0, 4) +
         std::string("\x00\x01", 2);                               // SOT, to the end
  out += "\xff\x93" + std::string("\x00", 1) + "\xff\xd9";  // SOD, an empty packet, EOC
  return out;
}

// The same codestream in a JP2 file: its signature, file type, header (ihdr of `width` x
// `height`) and codestream boxes.
inline std::string jp2File(std::uint32_t width, std::uint32_t height)
{
  const auto box = [](const std::string& type, const std::string& content) {
    return bigEndianBytes(content.size() + 8, 4) + type + content;
  };
  const std::string ihdr = bigEndianBytes(height, 4) + bigEndianBytes(width, 4) + bigEndianBytes(1, 2) +
                           std::string("\x07\x07\x00\x00", 4);
  const std::string colour = std::string("\x01\x00\x00", 3) + bigEndianBytes(17, 4);  // greyscale
  return box("jP  ", "\x0d\x0a\x87\x0a") + box("ftyp", "jp2 " + bigEndianBytes(0, 4) + "jp2 ") +
         box("jp2h", box("ihdr", ihdr) + box("colr", colour)) + box("jp2c", jpxCodestream(width, height));
}

// A JBIG2 stream as a PDF holds it (segments, no file header): a page of `width` x `height` and
// one immediate generic region over all of it whose few bytes of arithmetic-coded data a decoder
// decodes pixel by pixel to the region's end, then the page's end.
inline std::string jbig2Page(std::uint32_t width, std::uint32_t height)
{
  const auto segment = [](std::uint32_t number, std::uint8_t type, const std::string& data) {
    return bigEndianBytes(number, 4) + static_cast<char>(type) + std::string("\x00\x01", 2) +
           bigEndianBytes(data.size(), 4) + data;
  };
  const std::string pageInformation = bigEndianBytes(width, 4) + bigEndianBytes(height, 4) + bigEndianBytes(0, 4) +
                                      bigEndianBytes(0, 4) + std::string("\x00\x00\x00", 3);
  const std::string region = bigEndianBytes(width, 4) + bigEndianBytes(height, 4) + bigEndianBytes(0, 4) +
                             bigEndianBytes(0, 4) + std::string("\x00", 1) +                    // region information
                             std::string("\x00", 1) + std::string("\x03\xff\xfd\xff\x02\xfe\xfe\xfe", 8) +  // template 0
                             std::string("\x00\x00\x00\x00", 4);
  return segment(0, 48, pageInformation) + segment(1, 38, region) + segment(2, 49, "");
}

// A JBIG2 pattern dictionary segment alone, of `count` patterns of `width` x `height` pixels
// (each at most 255), its data four bytes: the decoder decodes all the patterns side by side into
// one bitmap, pixel by pixel (4,000 of 255 x 255 in globals of 30 bytes took poppler 14 s a draw).
inline std::string jbig2PatternDictionary(std::uint8_t width, std::uint8_t height, std::uint32_t count)
{
  const std::string data = std::string("\x00", 1) + static_cast<char>(width) + static_cast<char>(height) +
                           bigEndianBytes(count - 1, 4) + std::string("\x00\x00\x00\x00", 4);
  return bigEndianBytes(0, 4) + std::string("\x10\x00\x01", 3) + bigEndianBytes(data.size(), 4) + data;
}

// An MQ arithmetic encoder (ITU-T T.88 Annex E) with the integer encoding procedure (Annex A),
// enough to write a JBIG2 symbol dictionary of blank symbols.
class Jbig2ArithmeticEncoder {
public:
  struct Context {
    int index = 0;
    int mps = 0;
  };

  void encode(Context& context, int bit)
  {
    static constexpr unsigned kQe[47] = {
        0x5601, 0x3401, 0x1801, 0x0AC1, 0x0521, 0x0221, 0x5601, 0x5401, 0x4801, 0x3801, 0x3001, 0x2401,
        0x1C01, 0x1601, 0x5601, 0x5401, 0x5101, 0x4801, 0x3801, 0x3401, 0x3001, 0x2801, 0x2401, 0x2201,
        0x1C01, 0x1801, 0x1601, 0x1401, 0x1201, 0x1101, 0x0AC1, 0x09C1, 0x08A1, 0x0521, 0x0441, 0x02A1,
        0x0221, 0x0141, 0x0111, 0x0085, 0x0049, 0x0025, 0x0015, 0x0009, 0x0005, 0x0001, 0x5601};
    static constexpr int kNextMps[47] = {1,  2,  3,  4,  5,  38, 7,  8,  9,  10, 11, 12, 13, 29, 15, 16,
                                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                         33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46};
    static constexpr int kNextLps[47] = {1,  6,  9,  12, 29, 33, 6,  14, 14, 14, 17, 18, 20, 21, 14, 14,
                                         15, 16, 17, 18, 19, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                         30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46};
    const unsigned qe = kQe[context.index];
    a_ -= qe;
    if (bit == context.mps) {
      if ((a_ & 0x8000) != 0) {
        c_ += qe;
        return;
      }
      if (a_ < qe) {
        a_ = qe;
      } else {
        c_ += qe;
      }
      context.index = kNextMps[context.index];
    } else {
      if (a_ < qe) {
        c_ += qe;
      } else {
        a_ = qe;
      }
      if (context.index == 0 || context.index == 6 || context.index == 14) {
        context.mps = 1 - context.mps;
      }
      context.index = kNextLps[context.index];
    }
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--count_ == 0) {
        byteOut();
      }
    } while ((a_ & 0x8000) == 0);
  }

  // `value` by the integer encoding procedure of `contexts` (512 of them); nullopt: out of band.
  void encodeInteger(std::vector<Context>& contexts, std::optional<long long> value)
  {
    unsigned previous = 1;
    const auto bits = [&](unsigned long long v, int count) {
      for (int i = count - 1; i >= 0; --i) {
        const int bit = static_cast<int>(v >> i & 1);
        encode(contexts[previous], bit);
        previous = previous < 256 ? (previous << 1 | bit) : (((previous << 1 | bit) & 511) | 256);
      }
    };
    const long long magnitude = value ? (*value < 0 ? -*value : *value) : 0;
    bits(!value || *value < 0 ? 1 : 0, 1);
    if (magnitude < 4) {
      bits(0, 1), bits(static_cast<unsigned long long>(magnitude), 2);
    } else if (magnitude < 20) {
      bits(2, 2), bits(static_cast<unsigned long long>(magnitude - 4), 4);
    } else if (magnitude < 84) {
      bits(6, 3), bits(static_cast<unsigned long long>(magnitude - 20), 6);
    } else if (magnitude < 340) {
      bits(14, 4), bits(static_cast<unsigned long long>(magnitude - 84), 8);
    } else if (magnitude < 4436) {
      bits(30, 5), bits(static_cast<unsigned long long>(magnitude - 340), 12);
    } else {
      bits(31, 5), bits(static_cast<unsigned long long>(magnitude - 4436), 32);
    }
  }

  // The coded bytes, flushed and ended by the marker 0xFF 0xAC.
  std::string finished()
  {
    const unsigned top = c_ + a_;
    c_ |= 0xffff;
    if (c_ >= top) {
      c_ -= 0x8000;
    }
    c_ <<= count_;
    byteOut();
    c_ <<= count_;
    byteOut();
    std::string out = bytes_;
    if (!out.empty() && static_cast<unsigned char>(out.back()) != 0xff) {
      out += '\xff';
    }
    out += '\xac';
    // The first byte out stands before the data.
    return out.substr(1);
  }

private:
  void byteOut()
  {
    if (last() == 0xff) {
      bytes_ += static_cast<char>(c_ >> 20);
      c_ &= 0xfffff;
      count_ = 7;
    } else if (c_ < 0x8000000) {
      bytes_ += static_cast<char>(c_ >> 19);
      c_ &= 0x7ffff;
      count_ = 8;
    } else {
      bytes_.back() = static_cast<char>(last() + 1);
      if (last() == 0xff) {
        c_ &= 0x7ffffff;
        bytes_ += static_cast<char>(c_ >> 20);
        c_ &= 0xfffff;
        count_ = 7;
      } else {
        bytes_ += static_cast<char>(c_ >> 19);
        c_ &= 0x7ffff;
        count_ = 8;
      }
    }
  }
  unsigned last() const { return static_cast<unsigned char>(bytes_.back()); }

  unsigned a_ = 0x8000;
  unsigned c_ = 0;
  int count_ = 12;
  std::string bytes_ = std::string(1, '\0');  // the byte before the data
};

// A JBIG2 symbol dictionary segment alone (arithmetic coding, template 0, its adaptive pixels
// nominal), of `count` blank symbols of `width` x `height` pixels in one height class, all
// exported, its pixels coded at a small fraction of a bit each. `declared`, when not 0, is the
// count of new symbols its header declares instead. Without `pixelsCoded` its data ends after the
// first symbol's size: the decoder then reads on as if past its end, decoding every symbol
// declared (100 of 2000 x 2000 in 50 bytes of globals are 400 million pixels decoded).
inline std::string jbig2SymbolDictionary(int count, int width, int height, std::uint32_t declared = 0,
                                         bool pixelsCoded = true)
{
  Jbig2ArithmeticEncoder encoder;
  std::vector<Jbig2ArithmeticEncoder::Context> heights(512), widths(512), exported(512), generic(65536);
  encoder.encodeInteger(heights, height);
  for (int symbol = 0; symbol < (pixelsCoded ? count : 1); ++symbol) {
    encoder.encodeInteger(widths, symbol == 0 ? width : 0);
    for (long long pixel = 0; pixelsCoded && pixel < static_cast<long long>(width) * height; ++pixel) {
      encoder.encode(generic[0], 0);  // blank: every neighbour blank, context 0
    }
  }
  if (pixelsCoded) {
    encoder.encodeInteger(widths, std::nullopt);
    encoder.encodeInteger(exported, 0);
    encoder.encodeInteger(exported, count);
  }
  const std::string data = std::string("\x00\x00", 2) + std::string("\x03\xff\xfd\xff\x02\xfe\xfe\xfe", 8) +
                           bigEndianBytes(static_cast<std::uint32_t>(count), 4) +
                           bigEndianBytes(declared != 0 ? declared : static_cast<std::uint32_t>(count), 4) +
                           encoder.finished();
  return bigEndianBytes(0, 4) + std::string("\x00\x00\x01", 3) + bigEndianBytes(data.size(), 4) + data;
}

// A PDF of one 200 x 200 point page that draws one grey picture whose dictionary says `stated` x
// `stated` pixels and whose data, under `filter` (a name or an array of names, and what follows it
// in the dictionary, such as its /DecodeParms), is `data`; `more` objects follow it, from 6 0 R.
inline std::vector<std::uint8_t> pictureDataPdf(const std::string& filter, const std::string& data, int stated = 100,
                                                const std::string& note = {}, const std::vector<std::string>& more = {})
{
  const std::string content = "q 200 0 0 200 0 0 cm /Im0 Do Q\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> "
      ">> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(stated) + " /Height " + std::to_string(stated) +
          " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter " + filter + " /Length " + std::to_string(data.size()) +
          " >>\nstream\n" + data + "\nendstream"};
  objects.insert(objects.end(), more.begin(), more.end());
  return assembledPdf("%PDF-1.5\n" + (note.empty() ? std::string() : "% " + note + "\n"), objects);
}

// A stream object of `data` under `entries` (its /Filter, say).
inline std::string streamObject(const std::string& data, const std::string& entries = {})
{
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A page of 200 x 200 points whose content draws a small square, and whose annotations draw one
// appearance, a form of `squares` squares, as they are written.
enum class AnnotationsWritten {
  OneListedOverAndOver,  // one annotation object, /Annots naming it `annotations` times
  EachAnObject,          // `annotations` objects, each naming the appearance
  InTheArray,            // `annotations` dictionaries written in the page's /Annots
  ArrayOfItsOwn,         // /Annots an array object of its own, naming one annotation over and over
  AppearanceByReference, // each annotation's /AP an object of its own, its /N a dictionary of states
  EachDrawingOneForm,    // in the page's array, each with an appearance of its own drawing the form
};
inline std::string squaresContent(int squares)
{
  std::string content;
  for (int i = 0; i < squares; ++i) {
    content += std::to_string(i % 19 * 10) + " " + std::to_string(i / 19 % 19 * 10) + " 8 8 re f\n";
  }
  return content;
}

inline std::vector<std::uint8_t> sharedAppearancePdf(int annotations, int squares, AnnotationsWritten how)
{
  const auto stream = [](const std::string& entries, const std::string& content) {
    return "<< " + entries + "/Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  };
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 200 200] ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "", stream("", "0 0 1 rg 0 0 5 5 re f"), stream(form, squaresContent(squares))};
  std::string annots;
  const auto times = [&](const std::string& text) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(annotations));
    for (int i = 0; i < annotations; ++i) {
      out += text;
    }
    return out;
  };
  const std::string annotation = "<< /Type /Annot /Subtype /Stamp /Rect [0 0 200 200] /AP << /N 5 0 R >> >>";
  switch (how) {
  case AnnotationsWritten::OneListedOverAndOver:
    annots = "[" + times("6 0 R ") + "]";
    objects.push_back(annotation);
    break;
  case AnnotationsWritten::EachAnObject:
    annots = "[";
    for (int i = 0; i < annotations; ++i) {
      annots += std::to_string(6 + i) + " 0 R ";
      objects.push_back(annotation);
    }
    annots += "]";
    break;
  case AnnotationsWritten::InTheArray:
    annots = "[" + times(annotation) + "]";
    break;
  case AnnotationsWritten::ArrayOfItsOwn:
    annots = "6 0 R";
    objects.push_back("[" + times("7 0 R ") + "]");
    objects.push_back(annotation);
    break;
  case AnnotationsWritten::AppearanceByReference:
    annots = "[" + times("6 0 R ") + "]";
    objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [0 0 200 200] /AS /On /AP 7 0 R >>");
    objects.push_back("<< /N 8 0 R >>");
    objects.push_back("<< /On 5 0 R >>");
    break;
  case AnnotationsWritten::EachDrawingOneForm:
    annots = "[" + times("<< /Subtype /Stamp /Rect [0 0 200 200] /AP << /N 6 0 R >> >>") + "]";
    objects.push_back(stream(form + "/Resources << /XObject << /H 5 0 R >> >> ", "/H Do"));
    break;
  }
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots " + annots + " >>";
  return assembledPdf("%PDF-1.4\n", objects);
}

// A page whose content draws a form of `squares` squares `draws` times after a string holding
// `hiding` (such as "(endstream)"), the stream's /Length given as `length` says: "direct", "object"
// (an object of its own after the stream), or "wrong" (0).
inline std::vector<std::uint8_t> drawsAfterAFalseEndPdf(const std::string& hiding, int draws, int squares,
                                                         const std::string& length)
{
  std::string content = hiding + " Tj\n";
  for (int i = 0; i < draws; ++i) {
    content += "/F Do\n";
  }
  const std::string size = std::to_string(content.size() + 1);
  const std::string lengthValue = length == "direct" ? size : length == "object" ? "6 0 R" : "0";
  return assembledPdf(
      "%PDF-1.4\n",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /F 5 0 R >> >> >>",
       "<< /Length " + lengthValue + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Length " + std::to_string(squaresContent(squares).size()) +
           " >>\nstream\n" + squaresContent(squares) + "endstream",
       size});
}

}  // namespace hostile

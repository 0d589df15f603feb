// What the PDF scan counts of a page's drawing where the file's structure hides how often
// something is drawn: annotations sharing an appearance, stream data that runs past a false
// "endstream", dictionaries that nest or hide their brackets in strings and comments, object
// streams, incremental updates, cross-reference streams and page trees that loop.
#include "Platform/PdfImageScan.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "Platform/Ghostscript.h"
#include "Support/HostilePdf.h"

namespace {

using Unreadable = pf::PictureClaim::Unreadable;
using hostile::AnnotationsWritten;

std::int64_t allowanceOf(const std::vector<std::uint8_t>& pdf)
{
  return pf::drawnBytesAllowance(pf::Ghostscript::pageCheckTimeLimit(pdf.size()));
}

std::vector<std::uint8_t> onePagePdf(const std::string& page, const std::vector<std::string>& more = {},
                                     const std::string& content = "0 0 1 rg 0 0 5 5 re f")
{
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + page + " >>",
                                      hostile::streamObject(content)};
  objects.insert(objects.end(), more.begin(), more.end());
  return hostile::assembledPdf("%PDF-1.4\n", objects);
}

// poppler draws the appearance of every entry of a page's /Annots, each time it is listed: 10,000
// annotations sharing one appearance of 200 squares took it 5 s, and were counted as one draw.
// Here the appearance is of 2,000 squares.
// Each annotation's draw is counted however the annotations are written (objects, dictionaries
// in the array, the array an object of its own, the appearance and its states by reference, or an
// appearance of its own drawing a shared form), for the page followed and for the whole file.
TEST(PdfScanDraws, AnAppearanceCountsAtEachAnnotationThatDrawsIt)
{
  constexpr int kSquares = 2000;  // an appearance of some 30 KB
  constexpr std::int64_t kForm = kSquares * 15;  // its content, at least
  struct Case {
    std::string name;
    int annotations;
    AnnotationsWritten how;
    bool fits;
  };
  const Case cases[] = {
      {"one annotation listed 20,000 times", 20000, AnnotationsWritten::OneListedOverAndOver, false},
      {"4,000 annotation objects", 4000, AnnotationsWritten::EachAnObject, false},
      {"20,000 annotations in the page's array", 20000, AnnotationsWritten::InTheArray, false},
      {"an array of its own listing one 20,000 times", 20000, AnnotationsWritten::ArrayOfItsOwn, false},
      {"appearance and states by reference, 20,000 times", 20000, AnnotationsWritten::AppearanceByReference, false},
      {"20,000 appearances drawing one form", 20000, AnnotationsWritten::EachDrawingOneForm, false},
      {"50 annotations sharing an appearance", 50, AnnotationsWritten::InTheArray, true},
      {"one annotation", 1, AnnotationsWritten::EachAnObject, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> pdf = hostile::sharedAppearancePdf(c.annotations, kSquares, c.how);
    for (const int pageCount : {1, 2}) {  // 2: the page tree disagrees, the whole file is counted
      SCOPED_TRACE(pageCount);
      const pf::PictureClaim claim = pf::claimedPagePixels(pdf, 0, pageCount);
      EXPECT_EQ(claim.pageTraced, pageCount == 1);
      EXPECT_EQ(claim.unreadable, Unreadable::No);
      EXPECT_GE(claim.drawnBytes, c.annotations * kForm);
      EXPECT_EQ(pf::drawingCost(claim) <= allowanceOf(pdf), c.fits) << claim.drawnBytes;
    }
  }
}

// An "endobj" within the page's /Annots (a fuzzer put "<</Subo Q endstream endobj 5 0 obj << ..."
// there) does not end the page to poppler, which reads on and drew the 1,900 annotations after
// it (15 s): they are counted, for the page followed and for the whole file.
TEST(PdfScanDraws, AnnotationsAfterAnEndobjWithinThePageAreCounted)
{
  std::vector<std::uint8_t> pdf = hostile::sharedAppearancePdf(2000, 2000, AnnotationsWritten::InTheArray);
  std::string text(pdf.begin(), pdf.end());
  const std::string annotation = "<< /Type /Annot";
  std::size_t at = text.find(annotation);
  for (int i = 0; i < 100; ++i) {
    at = text.find(annotation, at + 1);
  }
  text.insert(at, "<</Subo Q\nendstream\nendobj\n5 0 obj\n<< /Type /XObject /Subtype /Image /BitsPe");
  pdf.assign(text.begin(), text.end());
  for (const int pageCount : {1, 2}) {
    SCOPED_TRACE(pageCount);
    const pf::PictureClaim claim = pf::claimedPagePixels(pdf, 0, pageCount);
    EXPECT_GE(claim.drawnBytes, std::int64_t{1900} * 2000 * 15);
    EXPECT_GT(pf::drawingCost(claim), allowanceOf(pdf));
  }
}

// A stream's data runs as poppler reads it: to where its /Length ends when "endstream" follows
// there (given directly or by an object after the stream), else to the first word "endstream"
// poppler finds (a string "(endstream)" is none). A content stream whose string held "endstream"
// before 20,000 draws of a form of 200 squares was read up to it (2 bytes) and took poppler 10 s.
TEST(PdfScanDraws, AStreamRunsToWherePopplerEndsIt)
{
  struct Case {
    std::string hiding;
    std::string length;
  };
  const Case cases[] = {
      {"(endstream)", "direct"},         {"(endstream)", "object"},           {"(endstream)", "wrong"},
      {"( endstream\nendobj\n)", "direct"}, {"( endstream\nendobj\n)", "object"}, {"(x) Tj % endstream\n()", "wrong"},
      {"<656e6473747265616d>", "wrong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hiding + ", length " + c.length);
    const std::vector<std::uint8_t> pdf = hostile::drawsAfterAFalseEndPdf(c.hiding, 20000, 200, c.length);
    const pf::PictureClaim claim = pf::claimedPagePixels(pdf, 0, 1);
    EXPECT_TRUE(claim.pageTraced);
    EXPECT_GE(claim.drawnBytes, std::int64_t{20000} * 200 * 15);
    EXPECT_GT(pf::drawingCost(claim), allowanceOf(pdf));
  }
  // The same stream drawing the form twice is read whole and passes.
  const std::vector<std::uint8_t> honest = hostile::drawsAfterAFalseEndPdf("(endstream)", 2, 200, "direct");
  const pf::PictureClaim claim = pf::claimedPagePixels(honest, 0, 1);
  EXPECT_GE(claim.drawnBytes, 2 * 200 * 15);
  EXPECT_LE(pf::drawingCost(claim), allowanceOf(honest));
}

// A picture's dictionary is read through its nesting, and through strings (with escapes and
// parentheses nested), hexadecimal strings and comments that hold ">>": the size that follows
// them is found, for the page followed and for the whole file.
TEST(PdfScanDraws, ADictionaryIsReadThroughWhatHidesItsEnd)
{
  const std::string picture = "/Width 30000 /Height 30000 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string tricky[] = {
      "/DecodeParms << /K -1 /Columns << /A << /B 1 >> >> >>",
      "/Note (a >> b)",
      "/Note (a \\) >> \\\\)",
      "/Note (nested (paren >> ) theses >>)",
      "/Note (a\\\n>>)",
      "% a comment >> endobj\n",
      "/Note <3e3e3e3e>",
      "/Array [ << /X 1 >> [ (>>) ] <4142> ]",
      "/Empty << >> /Nested << /A [ << >> ] >>",
  };
  for (const std::string& before : tricky) {
    SCOPED_TRACE(before);
    const std::vector<std::uint8_t> pdf = onePagePdf(
        "/Resources << /XObject << /Im 5 0 R >> >>",
        {"<< /Type /XObject /Subtype /Image " + before + " " + picture + " /Length 1 >>\nstream\nx\nendstream"},
        "q 200 0 0 200 0 0 cm /Im Do Q");
    for (const int pageCount : {1, 2}) {
      SCOPED_TRACE(pageCount);
      EXPECT_GE(pf::claimedPagePixels(pdf, 0, pageCount).pixels, std::int64_t{30000} * 30000);
    }
    EXPECT_GE(pf::claimedImagePixels(pdf).pixels, std::int64_t{30000} * 30000);
  }
}

std::string deflatedText(const std::string& text)
{
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), 9);
  out.resize(size);
  return out;
}

// Objects held in an object stream, also one whose /Filter is an array, are found: a picture
// whose sizes are numbers held there, and a page tree held there, its trailer a cross-reference
// stream.
TEST(PdfScanDraws, ObjectsInObjectStreamsAreFound)
{
  for (const std::string filter : {"/FlateDecode", "[/FlateDecode]"}) {
    SCOPED_TRACE(filter);
    // Objects 7 and 8, the picture's sizes, in object stream 6.
    const std::string header = "7 0 8 6 ";
    const std::string held = header + "30000 30000";
    const std::vector<std::uint8_t> pdf = onePagePdf(
        "/Resources << /XObject << /Im 5 0 R >> >>",
        {"<< /Type /XObject /Subtype /Image /Width 7 0 R /Height 8 0 R /ColorSpace /DeviceGray /BitsPerComponent 8 "
         "/Length 1 >>\nstream\nx\nendstream",
         hostile::streamObject(deflatedText(held), "/Type /ObjStm /N 2 /First " + std::to_string(header.size()) +
                                                       " /Filter " + filter)},
        "q 200 0 0 200 0 0 cm /Im Do Q");
    EXPECT_GE(pf::claimedPagePixels(pdf, 0, 1).pixels, std::int64_t{30000} * 30000);
    EXPECT_GE(pf::claimedImagePixels(pdf).pixels, std::int64_t{30000} * 30000);
  }
  // The catalogue, page tree and page in an object stream, the trailer a cross-reference stream:
  // the page is followed, and its annotations counted.
  const std::vector<std::uint8_t> annotated = hostile::sharedAppearancePdf(20000, 200, AnnotationsWritten::OneListedOverAndOver);
  std::string text(annotated.begin(), annotated.end());
  const auto objectText = [&](int number) {
    const std::size_t start = text.find("\n" + std::to_string(number) + " 0 obj\n") + 1;
    const std::size_t body = text.find('\n', start) + 1;
    return text.substr(body, text.find("\nendobj", body) - body);
  };
  std::string offsets;
  std::string bodies;
  for (const int number : {1, 2, 3, 6}) {
    offsets += std::to_string(number) + " " + std::to_string(bodies.size()) + " ";
    bodies += objectText(number) + "\n";
  }
  std::string pdf = "%PDF-1.5\n4 0 obj\n" + objectText(4) + "\nendobj\n5 0 obj\n" + objectText(5) + "\nendobj\n";
  pdf += "7 0 obj\n" +
         hostile::streamObject(deflatedText(offsets + bodies), "/Type /ObjStm /N 4 /First " + std::to_string(offsets.size()) +
                                                                   " /Filter [/FlateDecode]") +
         "\nendobj\n";
  pdf += "8 0 obj\n" + hostile::streamObject(deflatedText(std::string(9 * 4, '\0')), "/Type /XRef /Size 9 /W [1 2 1] /Root 1 0 R /Filter /FlateDecode") +
         "\nendobj\nstartxref\n0\n%%EOF\n";
  const std::vector<std::uint8_t> bytes(pdf.begin(), pdf.end());
  const pf::PictureClaim claim = pf::claimedPagePixels(bytes, 0, 1);
  EXPECT_TRUE(claim.pageTraced);
  EXPECT_GE(claim.drawnBytes, std::int64_t{20000} * 200 * 15);
  EXPECT_GT(pf::drawingCost(claim), allowanceOf(bytes));
}

// An incremental update that defines the page again with annotations (the page tree is then not
// followed: the whole file is counted), or its content stream again drawing a form 20,000 times,
// is counted, every definition, as poppler may take the latest; a page tree whose /Kids come back
// to a node is not followed, and the whole file is counted in time.
TEST(PdfScanDraws, UpdatesAndLoopsAreCounted)
{
  const std::string form = hostile::streamObject(hostile::squaresContent(200), "/Type /XObject /Subtype /Form /BBox [0 0 200 200]");
  std::string draws;
  for (int i = 0; i < 20000; ++i) {
    draws += "/F Do\n";
  }
  const std::vector<std::uint8_t> plain = onePagePdf("/Resources << /XObject << /F 5 0 R >> >>", {form});
  const auto updated = [&](const std::string& update) {
    std::vector<std::uint8_t> pdf = plain;
    const std::string tail = update + "trailer\n<< /Size 7 /Root 1 0 R >>\n%%EOF\n";
    pdf.insert(pdf.end(), tail.begin(), tail.end());
    return pdf;
  };
  std::string listed;
  for (int i = 0; i < 20000; ++i) {
    listed += "6 0 R ";
  }
  const auto looping = [&] {
    std::vector<std::uint8_t> pdf = onePagePdf("/Resources << /XObject << /F 5 0 R >> >>", {form}, draws);
    std::string text(pdf.begin(), pdf.end());
    text.replace(text.find("/Kids [3 0 R]"), 13, "/Kids [3 0 R 2 0 R]");
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  struct Case {
    std::string name;
    std::vector<std::uint8_t> pdf;
    bool traced;  // the page tree is still followed
  };
  const Case cases[] = {
      {"the page again, with annotations",
       updated("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [" + listed +
               "] >>\nendobj\n6 0 obj\n<< /Type /Annot /Subtype /Stamp /Rect [0 0 200 200] /AP << /N 5 0 R >> >>\nendobj\n"),
       false},
      {"the contents again", updated("4 0 obj\n" + hostile::streamObject(draws) + "\nendobj\n"), true},
      {"a page tree that loops", looping(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pf::PictureClaim claim = pf::claimedPagePixels(c.pdf, 0, 1);
    EXPECT_EQ(claim.pageTraced, c.traced);
    EXPECT_EQ(claim.unreadable, Unreadable::No);
    EXPECT_GT(pf::drawingCost(claim), allowanceOf(c.pdf)) << claim.drawnBytes;
  }
}

// Each fill or stroke made while a pattern is the colour draws the pattern's cell again (5,000
// fills with a pattern of 200 squares took poppler 4.2 s, and gs, which keeps the cell, 0.14 s);
// a colour set after it, or a Q back to a colour, ends that.
TEST(PdfScanDraws, APatternCountsAtEachPaintingWithIt)
{
  const std::string pattern = hostile::streamObject(
      hostile::squaresContent(2000), "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 200 200] "
                                     "/XStep 200 /YStep 200");
  const auto filled = [](const std::string& op, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
      out += "0 0 200 200 re " + op + "\n";
    }
    return out;
  };
  struct Case {
    std::string name;
    std::string content;
    std::int64_t draws;  // of the pattern, at least
    bool fits;
  };
  const Case cases[] = {
      {"5,000 fills", "/Pattern cs /P scn\n" + filled("f", 5000), 5000, false},
      {"5,000 strokes", "/Pattern CS /P SCN\n" + filled("S", 5000), 5000, false},
      {"5,000 fills, the pattern kept by q and Q", "/Pattern cs /P scn q 0 g Q\n" + filled("f", 5000), 5000, false},
      {"5,000 fills after a colour", "/Pattern cs /P scn 0 0 1 rg\n" + filled("f", 5000), 0, true},
      {"5,000 fills after Q back to a colour", "q /Pattern cs /P scn Q\n" + filled("f", 5000), 0, true},
      {"a fill", "/Pattern cs /P scn\n" + filled("f", 1), 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> pdf = onePagePdf("/Resources << /Pattern << /P 5 0 R >> >>", {pattern}, c.content);
    const pf::PictureClaim claim = pf::claimedPagePixels(pdf, 0, 1);
    EXPECT_GE(claim.drawnBytes, c.draws * 2000 * 15);
    EXPECT_EQ(pf::drawingCost(claim) <= allowanceOf(pdf), c.fits) << claim.drawnBytes;
  }
}

// A string left open within a form's dictionary ("/XO(bject << /F1 6 0 R >> ...", as a fuzzer
// put it into the first of forms nine deep drawing ten each) runs over the forms after it, which
// the scan took for that form's own body: poppler drew them (over 100 s), and the form may stand
// for any of them.
TEST(PdfScanDraws, AFormWhoseStringRunsOverTheFormsAfterItMayBeAnyOfThem)
{
  std::vector<std::string> objects = hostile::formFanOutObjects(9, 10);
  std::string& first = objects[4];
  first.insert(first.find("/XObject") + 3, "(");
  const std::vector<std::uint8_t> pdf = hostile::assembledPdf("%PDF-1.4\n", objects);
  for (const int pageCount : {1, 2}) {
    SCOPED_TRACE(pageCount);
    const pf::PictureClaim claim = pf::claimedPagePixels(pdf, 0, pageCount);
    EXPECT_GE(claim.drawnBytes, std::int64_t{10000000} * 256);
    EXPECT_GT(pf::drawingCost(claim), allowanceOf(pdf));
  }
}

// A picture poppler reaches only by reading a damaged object on into the stream after it is
// priced by that stream's data as one met as itself: a JBIG2 symbol dictionary whose data runs
// out before its symbols (a fuzzed page of 952 bytes that took poppler 527 s and 2.4 GB) leaves
// the page unreadable, not priced by the dictionary's 100 x 100.
TEST(PdfScanDraws, APictureReadOnIntoItsDataIsPricedByIt)
{
  std::ifstream in(std::filesystem::path(MORVALIS_TEST_DATA_DIR) / "Pdf" / "picture-read-on-into-a-jbig2-symbol-dictionary.pdf",
                   std::ios::binary);
  const std::vector<std::uint8_t> pdf((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(pdf.empty());
  for (const int pageCount : {1, 2}) {
    SCOPED_TRACE(pageCount);
    EXPECT_EQ(pf::claimedPagePixels(pdf, 0, pageCount).unreadable, Unreadable::PictureData);
  }
}

}  // namespace

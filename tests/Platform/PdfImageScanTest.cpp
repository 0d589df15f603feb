#include "Platform/PdfImageScan.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Ghostscript.h"
#include "Support/EncryptedPdf.h"
#include "Support/HostilePdf.h"
#include "Support/JpegFixtures.h"

namespace {

using Unreadable = pf::PictureClaim::Unreadable;

// A PDF of one page whose content stream is `content`, under the dictionary entries `entries`
// (its filters), and whose resources are `resources`; objects numbered from 5 follow.
std::vector<std::uint8_t> pagePdf(const std::string& content, const std::string& entries = {},
                                  const std::string& resources = {}, const std::vector<std::string>& more = {})
{
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << " + resources + " >> >>",
      "<< " + entries + " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  objects.insert(objects.end(), more.begin(), more.end());
  return hostile::assembledPdf("%PDF-1.4\n", objects);
}

std::string image(int width, int height, const std::string& entries = {})
{
  return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " + std::to_string(height) +
         " /ColorSpace /DeviceGray /BitsPerComponent 8 " + entries + " /Length 1 >>\nstream\nx\nendstream";
}

std::string form(const std::string& content, const std::string& resources)
{
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << " + resources + " >> /Length " +
         std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// Codes of 9 bits, each a byte as it stands, between a clear and the end: LZW that a reader
// decodes whatever table it builds (for fewer than 250 bytes).
std::string lzwOfLiterals(const std::string& text)
{
  std::vector<int> codes = {256};
  for (const char c : text) {
    codes.push_back(static_cast<unsigned char>(c));
  }
  codes.push_back(257);
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  for (const int code : codes) {
    bits = bits << 9 | static_cast<std::uint32_t>(code);
    held += 9;
    while (held >= 8) {
      out += static_cast<char>(bits >> (held - 8));
      held -= 8;
    }
  }
  if (held > 0) {
    out += static_cast<char>(bits << (8 - held));
  }
  return out;
}

std::string hexOf(const std::string& bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out + ">";
}

// Inline images are read as poppler reads their dictionaries, under every filter a content
// stream may have; a stream that cannot be read through within the allowance, or that is
// encoded with a predictor, is said to be unreadable rather than counted short.
TEST(PdfImageScan, InlineImagesClaimTheSizesTheirDictionariesGive)
{
  const std::string plain = "q BI /W 300 /H 200 /BPC 8 /CS /G ID \x01\x02 EI Q";
  const std::string runs = std::string(1, static_cast<char>(plain.size() - 1)) + plain + "\x80";
  struct Case {
    std::string content;
    std::string entries;
    std::int64_t pixels;
    Unreadable unreadable = Unreadable::No;
  };
  const Case cases[] = {
      {plain, "", 60000},
      {"BI /Width 300.0 /Height 200 /ImageMask true /BPC 1 ID \x01 EI", "", 60000},
      {"BI /D [1 0] /DP << /W 5 /H 5 >> /Note (ID) /W 10 /H 10 ID x EI", "", 100},
      {"BI /W 10 ID x EI xBI /W 10 /H 10 ID x EI", "", 0},
      {"BI /W 20000 /H 20000 /CS /G /BPC 8 ID \x7f\x7f EI\nBI/W 2/H 2 ID x EI", "", 400000004},
      {hostile::deflated(plain), "/Filter /FlateDecode", 60000},
      {hexOf(hostile::deflated(plain)), "/Filter [/ASCIIHexDecode /FlateDecode]", 60000},
      {lzwOfLiterals(plain), "/Filter /LZWDecode", 60000},
      {runs, "/Filter /RunLengthDecode", 60000},
      {hostile::deflated(plain), "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>", 0,
       Unreadable::Encoding},
      {hostile::deflated(std::string(std::size_t{5} << 20, ' ') + plain), "/Filter /FlateDecode", 0,
       Unreadable::PastAllowance},
      {plain, "/Filter /DCTDecode", 0, Unreadable::Encoding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries + ": " + c.content.substr(0, 60));
    const std::vector<std::uint8_t> pdf = pagePdf(c.content, c.entries);
    for (const pf::PictureClaim& claim : {pf::claimedImagePixels(pdf), pf::claimedPagePixels(pdf, 0, 1)}) {
      EXPECT_EQ(claim.unreadable, c.unreadable);
      if (c.unreadable == Unreadable::No) {
        EXPECT_EQ(claim.pixels, c.pixels);
      }
    }
  }
}

// An object whose heading the syntax around it hides (within a string or a hexadecimal string
// that never ends, or a stream's data without its "endstream") is still found, as poppler finds
// it when it repairs the file.
TEST(PdfImageScan, AnObjectIsFoundWhereverItsHeadingStands)
{
  const std::string content = "q 200 0 0 200 0 0 cm BI /W 20000 /H 20000 /CS /G /BPC 8 ID \x7f\x7f EI Q";
  const std::string hiders[] = {
      "<< /Filter /FlateDecode /Lengt( 306 >>\nstream\nx\n",
      "<< /Title <0a1b\n",
      "<< /Length 2 >>\nstream\nxx\n",
  };
  for (const std::string& hider : hiders) {
    SCOPED_TRACE(hider);
    for (const std::string& entries : {std::string(), std::string("/Filter /FlateDecode")}) {
      const std::vector<std::uint8_t> plain =
          pagePdf(entries.empty() ? content : hostile::deflated(content), entries);
      std::string text(plain.begin(), plain.end());
      text.insert(text.find("4 0 obj"), "4 0 obj\n" + hider);
      const std::vector<std::uint8_t> pdf(text.begin(), text.end());
      for (const pf::PictureClaim& claim : {pf::claimedImagePixels(pdf), pf::claimedPagePixels(pdf, 0, 1)}) {
        EXPECT_EQ(claim.unreadable, Unreadable::No);
        EXPECT_GE(claim.pixels, 400000000);
      }
    }
  }
}

// A page claims the pictures of whatever it refers to, through forms, their resources, soft
// masks, annotations' appearances and what the page tree hands down, and no other page's; where
// the tree cannot be followed soundly the whole file is counted.
TEST(PdfImageScan, APageClaimsThePicturesItDraws)
{
  struct Case {
    std::string name;
    std::vector<std::uint8_t> pdf;
    int pageCount;
    std::int64_t pagePixels;
    bool traced;
    std::int64_t filePixels;
  };
  const std::string twoPages = "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>";
  const auto twoPagePdf = [&](const std::string& firstPage, const std::vector<std::string>& more) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", twoPages, firstPage,
                                        "<< /Length 8 >>\nstream\n/Im0 Do\n\nendstream",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R "
                                        "/Resources << /XObject << /Im0 6 0 R >> >> >>",
                                        image(1000, 1000)};
    objects.insert(objects.end(), more.begin(), more.end());
    return hostile::assembledPdf("%PDF-1.4\n", objects);
  };
  const Case cases[] = {
      {"forms within forms, their inline images and soft masks",
       pagePdf("/F0 Do", "", "/XObject << /F0 5 0 R >>",
               {form("/F1 Do BI /W 30 /H 20 ID x EI", "/XObject << /F1 6 0 R >>"),
                form("/Im0 Do", "/XObject << /Im0 7 0 R >>"), image(100, 100, "/SMask 8 0 R"), image(100, 50)}),
       1, 600 + 10000 + 5000, true, 600 + 10000 + 5000},
      {"a picture's stream drawn as the page's contents",
       hostile::assembledPdf("%PDF-1.4\n",
                             {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R "
                              "/Resources << /XObject << /Im0 4 0 R >> >> >>",
                              "<< /Subtype /Image /Width 2 /Height 2 /Length 30 >>\nstream\nBI /W 300 /H 200 ID x "
                              "EI /Im0 Do\nendstream"}),
       1, 4 + 60000, true, 4 + 60000},
      {"/XObject resources of their own, named also as patterns",
       pagePdf("/Im0 Do", "", "/XObject 5 0 R /Pattern 6 0 R",
               {"<< /Im0 7 0 R /Im1 8 0 R >>", "<< /P0 8 0 R >>", image(10, 10),
                "<< /Subtype /Image /Width 2 /Height 2 /Length 19 >>\nstream\nBI /W 30 /H 20 ID x\nendstream"}),
       1, 100 + 4 + 600, true, 100 + 4 + 600},
      {"an inline image's dictionary begun in one content stream and ended in the next",
       hostile::assembledPdf("%PDF-1.4\n",
                             {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R >>", "[6 0 R 5 0 R]",
                              "<< /Length 16 >>\nstream\n/H 200 ID x EI\nendstream",
                              "<< /Length 9 >>\nstream\nq BI /W 300\nendstream"}),
       1, 60000, true, 60000},
      {"resources handed down by the page tree",
       hostile::assembledPdf("%PDF-1.4\n",
                             {"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /XObject << /Im0 5 0 R >> >> >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R >>",
                              "<< /Length 7 >>\nstream\n/Im0 Do\nendstream", image(300, 200)}),
       1, 60000, true, 60000},
      {"an annotation's appearance, and links to the other page",
       twoPagePdf("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Annots [7 0 R 8 0 R] >>",
                  {"<< /Type /Annot /Subtype /Stamp /Rect [0 0 9 9] /P 3 0 R /AP << /N 9 0 R >> >>",
                   "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest [5 0 R /Fit] /A << /S /GoTo /D [5 0 R "
                   "/XYZ 0 0 1] /Next << /S /GoTo /D [5 0 R /Fit] >> >> >>",
                   form("/Im0 Do", "/XObject << /Im0 10 0 R >>"), image(50, 50)}),
       2, 2500, true, 1002500},
      {"a page defined twice",
       [&] {
         std::vector<std::uint8_t> pdf = twoPagePdf("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>", {});
         const std::string update = "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >> endobj\n";
         pdf.insert(pdf.end(), update.begin(), update.end());
         return pdf;
       }(),
       2, 1000000, false, 1000000},
      {"a count of pages other than poppler's",
       twoPagePdf("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>", {}), 3, 1000000, false, 1000000},
      {"a reference to an object not found",
       twoPagePdf("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Resources 9 0 R >>", {}), 2, 1000000, false,
       1000000},
      {"a page tree in a loop",
       hostile::assembledPdf("%PDF-1.4\n", {"<< /Type /Catalog /Pages 2 0 R >>",
                                            "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 1 >>",
                                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>", image(10, 10)}),
       1, 100, false, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pf::PictureClaim page = pf::claimedPagePixels(c.pdf, 0, c.pageCount);
    EXPECT_EQ(page.pixels, c.pagePixels);
    EXPECT_EQ(page.pageTraced, c.traced);
    EXPECT_EQ(page.unreadable, Unreadable::No);
    EXPECT_EQ(pf::claimedImagePixels(c.pdf).pixels, c.filePixels);
  }
  // Each page of scans holds its own picture: every page claims its own, the file all four.
  const std::vector<std::uint8_t> scans = hostile::picturePagesPdf(4, 600, 500);
  EXPECT_EQ(pf::claimedImagePixels(scans).pixels, 4 * 300000);
  for (int pageIndex = 0; pageIndex < 4; ++pageIndex) {
    EXPECT_EQ(pf::claimedPagePixels(scans, pageIndex, 4).pixels, 300000);
  }
}

// The objects of a page that draws an inline picture of 20000 x 20000 in its deflated content,
// and a picture whose sizes are objects of a deflated object stream (of 20000 x 30000), and of
// metadata that holds what reads as an inline picture of 1 pixel (counted in the whole file):
// in an encrypted file all of it is seen once the streams are decrypted.
std::vector<std::string> encryptedPageObjects()
{
  const std::string content =
      hostile::deflated("q 200 0 0 200 0 0 cm BI /W 20000 /H 20000 /CS /G /BPC 8 ID \x7f\x7f EI Q /Im0 Do");
  const std::string sizes = hostile::deflated("10 0 11 6 20000\n30000\n");
  return {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R "
          ">> >> >>",
          "<< /Filter /FlateDecode /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
              "\nendstream",
          "<< /Type /XObject /Subtype /Image /Width 10 0 R /Height 11 0 R /ColorSpace /DeviceGray /BitsPerComponent 8 "
          "/Length 1 >>\nstream\nx\nendstream",
          "<< /Type /Metadata /Subtype /XML /Length 25 >>\nstream\n<m>BI /W 1 /H 1 ID x</m>\nendstream",
          "<< /Type /ObjStm /N 2 /First 10 /Filter /FlateDecode /Length " + std::to_string(sizes.size()) +
              " >>\nstream\n" + sizes + "\nendstream"};
}

// Every encryption a file may have and still open without a password (RC4 of 40 to 128 bits,
// crypt filters of RC4 and AES-128, metadata left plain, AES-256, a file whose owner's password
// is the empty one): its content streams and object streams are decrypted before they are read.
TEST(PdfImageScan, AnEncryptedFilesStreamsAreReadDecrypted)
{
  for (const hostile::PdfEncryption& encryption : hostile::encryptionsOpenedWithoutPassword()) {
    SCOPED_TRACE(encryption.name);
    const std::vector<std::uint8_t> pdf = hostile::encryptedPdf(encryptedPageObjects(), encryption);
    const pf::PictureClaim page = pf::claimedPagePixels(pdf, 0, 1);
    EXPECT_EQ(page.unreadable, Unreadable::No);
    EXPECT_TRUE(page.pageTraced);
    EXPECT_EQ(page.pixels, 400000000 + 600000000);
    const pf::PictureClaim file = pf::claimedImagePixels(pdf);
    EXPECT_EQ(file.unreadable, Unreadable::No);
    EXPECT_EQ(file.pixels, 400000000 + 600000000 + 1);
    // The content stream's object left open, objects within it: still decrypted as its own.
    std::string text(pdf.begin(), pdf.end());
    const std::size_t contentEnd = text.find("endobj", text.find("4 0 obj"));
    text.insert(contentEnd, "20 0 obj 21 0 obj 22 0 obj 23 0 obj 24 0 obj 25 0 obj 26 0 obj 27 0 obj 28 0 obj\n");
    const std::vector<std::uint8_t> nested(text.begin(), text.end());
    for (const pf::PictureClaim& claim : {pf::claimedImagePixels(nested), pf::claimedPagePixels(nested, 0, 1)}) {
      EXPECT_EQ(claim.unreadable, Unreadable::No);
      EXPECT_EQ(claim.pixels, 400000000 + 600000000 + 1);
    }
    // The trailer's /ID garbled, its dictionary never closed (the file cut off; a stream met
    // first): poppler takes the trailer as it stands, /Encrypt and all.
    for (const std::string ending : {"<a0\xf6 3080 %%EOF\n", "<a0\xf6\n9 0 obj\n<< /Length 1 >>\nstream\nx\nendstream\n"}) {
      std::string cut(pdf.begin(), pdf.end());
      cut.resize(cut.find('>', cut.find("/ID [<")) + 1);
      cut += ending;
      const std::vector<std::uint8_t> cutPdf(cut.begin(), cut.end());
      EXPECT_EQ(pf::claimedImagePixels(cutPdf).pixels, 400000000 + 600000000 + 1);
      const pf::PictureClaim cutPage = pf::claimedPagePixels(cutPdf, 0, 1);
      EXPECT_EQ(cutPage.unreadable, Unreadable::No);
      EXPECT_EQ(cutPage.pixels, 400000000 + 600000000);
    }
  }
}

// The PDF with its cross-reference table and trailer moved into the data of a stream (object 99),
// where "startxref" still finds them: a reader that steps over streams' data sees no trailer.
std::string withTrailerInAStream(std::vector<std::uint8_t> bytes)
{
  std::string pdf(bytes.begin(), bytes.end());
  const std::size_t table = pdf.rfind("\nxref\n") + 1;
  const std::size_t end = pdf.find("startxref", table);
  const std::string section = pdf.substr(table, end - table);
  const std::string head = "99 0 obj\n<< /Length " + std::to_string(section.size()) + " >>\nstream\n";
  pdf.replace(table, end - table, head + section + "\nendstream\nendobj\n");
  const std::size_t offset = pdf.rfind("startxref\n") + 10;
  pdf.replace(offset, pdf.find('\n', offset) - offset, std::to_string(table + head.size()));
  return pdf;
}

// An encryption the scan cannot undo (a password needed, another handler, entries that do not
// hold together, trailers that do not agree, wherever they stand) leaves the drawing unread,
// never counted short; an /Encrypt outside the trailer says nothing of the file.
TEST(PdfImageScan, AnEncryptionThatCannotBeUndoneLeavesTheDrawingUnread)
{
  const std::vector<std::uint8_t> openable =
      hostile::encryptedPdf(encryptedPageObjects(), hostile::encryptionsOpenedWithoutPassword()[1]);
  const std::string text(openable.begin(), openable.end());
  const auto edited = [&](const std::string& from, const std::string& to) {
    std::string copy = text;
    const std::size_t at = copy.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    copy.replace(at, from.size(), to);
    return std::vector<std::uint8_t>(copy.begin(), copy.end());
  };
  hostile::PdfEncryption withPassword = hostile::encryptionsOpenedWithoutPassword()[4];
  withPassword.userPassword = "user";
  struct Case {
    std::string name;
    std::vector<std::uint8_t> pdf;
  };
  const Case cases[] = {
      {"a user's password", hostile::encryptedPdf(encryptedPageObjects(), withPassword)},
      {"another handler", edited("/Filter /Standard", "/Filter /Adobe.PubSec")},
      {"a revision not known", edited("/R 3", "/R 7")},
      {"no /O", edited("/O <", "/Q <")},
      {"/U short", edited("/U <", "/U <00")},
      {"/Encrypt not found", edited("/Encrypt 8 0 R", "/Encrypt 80 0 R")},
      {"/Encrypt not a dictionary", edited("/Encrypt 8 0 R", "/Encrypt (8 0 R)")},
      {"/ID of another file", edited("/ID [<", "/ID [<00")},
      {"/ID a name", edited("/ID [", "/ID /x [")},
      {"/StmF not among /CF", [&] {
         const std::vector<std::uint8_t> aes =
             hostile::encryptedPdf(encryptedPageObjects(), hostile::encryptionsOpenedWithoutPassword()[4]);
         std::string copy(aes.begin(), aes.end());
         copy.replace(copy.find("/StmF /StdCF"), 12, "/StmF /OurCF");
         return std::vector<std::uint8_t>(copy.begin(), copy.end());
       }()},
      {"AES-128 of a 40-bit key", hostile::encryptedPdf(encryptedPageObjects(), [] {
         hostile::PdfEncryption short40 = hostile::encryptionsOpenedWithoutPassword()[4];
         short40.keyBits = 40;
         return short40;
       }())},
      {"a crypt filter not known", hostile::encryptedPdf(encryptedPageObjects(), [] {
         hostile::PdfEncryption unknown = hostile::encryptionsOpenedWithoutPassword()[4];
         unknown.method = "AESV9";
         return unknown;
       }())},
      {"a trailer of an update without /Encrypt",
       [&] {
         std::string copy = text + "trailer\n<< /Size 9 /Root 1 0 R >>\n%%EOF\n";
         return std::vector<std::uint8_t>(copy.begin(), copy.end());
       }()},
      {"two /Encrypt", [&] {
         std::string copy = text + "9 0 obj << /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >> endobj\n"
                                   "trailer\n<< /Size 10 /Root 1 0 R /Encrypt 9 0 R >>\n%%EOF\n";
         return std::vector<std::uint8_t>(copy.begin(), copy.end());
       }()},
      // poppler, repairing a file, finds a trailer by its word wherever it stands.
      {"a trailer without /Encrypt in a stream's data", [&] {
         const std::string hidden = "trailer\n<< /Size 10 /Root 1 0 R >>\n";
         std::string copy = text + "9 0 obj\n<< /Length " + std::to_string(hidden.size()) + " >>\nstream\n" + hidden +
                            "endstream\nendobj\n";
         return std::vector<std::uint8_t>(copy.begin(), copy.end());
       }()},
      {"a trailer whose /Encrypt is a string, in a string", [&] {
         std::string copy = text + "9 0 obj (\ntrailer\n<< /Size 10 /Root 1 0 R /Encrypt (8 0 R) >>\n) endobj\n";
         return std::vector<std::uint8_t>(copy.begin(), copy.end());
       }()},
      {"plain, then encrypted with its trailer in a stream's data", [&] {
         const std::string copy = withTrailerInAStream(hostile::assembledPdf("%PDF-1.7\n", encryptedPageObjects())) +
                                  withTrailerInAStream(openable);
         return std::vector<std::uint8_t>(copy.begin(), copy.end());
       }()},
      {"encrypted, then plain with its trailer in a stream's data", [&] {
         const std::string copy = text + withTrailerInAStream(hostile::assembledPdf("%PDF-1.7\n", encryptedPageObjects()));
         return std::vector<std::uint8_t>(copy.begin(), copy.end());
       }()},
      {"three encrypted revisions, each trailer in a stream's data", [&] {
         const std::vector<hostile::PdfEncryption>& all = hostile::encryptionsOpenedWithoutPassword();
         const std::string copy = withTrailerInAStream(hostile::encryptedPdf(encryptedPageObjects(), all[0])) +
                                  withTrailerInAStream(hostile::encryptedPdf(encryptedPageObjects(), all[4])) +
                                  withTrailerInAStream(openable);
         return std::vector<std::uint8_t>(copy.begin(), copy.end());
       }()},
      {"two revisions run together, the second's trailer in a stream's data and its /Encrypt garbled",
       [] {
         std::ifstream in(std::filesystem::path(MORVALIS_TEST_DATA_DIR) / "Pdf" / "encrypted-two-revisions.pdf",
                          std::ios::binary);
         std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         EXPECT_FALSE(bytes.empty());
         return bytes;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const pf::PictureClaim& claim : {pf::claimedImagePixels(c.pdf), pf::claimedPagePixels(c.pdf, 0, 1)}) {
      EXPECT_EQ(claim.unreadable, Unreadable::Encrypted);
    }
  }
  // The file's own trailer within what reads as a string, or within a stream's data: poppler
  // takes it, the count too.
  std::string swallowed = text;
  swallowed.insert(swallowed.find("xref\n"), "(");
  for (const std::string& hidden : {swallowed, withTrailerInAStream(openable)}) {
    const std::vector<std::uint8_t> pdf(hidden.begin(), hidden.end());
    for (const pf::PictureClaim& claim : {pf::claimedImagePixels(pdf), pf::claimedPagePixels(pdf, 0, 1)}) {
      EXPECT_EQ(claim.unreadable, Unreadable::No);
      EXPECT_GE(claim.pixels, 400000000 + 600000000);
    }
  }
  // A plain file whose page says /Encrypt is read as it stands.
  const std::vector<std::uint8_t> plain = pagePdf("BI /W 300 /H 200 ID x EI", "", "", {});
  std::string marked(plain.begin(), plain.end());
  marked.replace(marked.find("/Type /Page "), 12, "/Type /Page /Encrypt 1 0 R ");
  const std::vector<std::uint8_t> markedPdf(marked.begin(), marked.end());
  for (const pf::PictureClaim& claim : {pf::claimedImagePixels(markedPdf), pf::claimedPagePixels(markedPdf, 0, 1)}) {
    EXPECT_EQ(claim.unreadable, Unreadable::No);
    EXPECT_EQ(claim.pixels, 60000);
  }
}

// A stream poppler reads as drawing, filtered as a picture (JPEG, JPEG 2000, fax, JBIG2) or by
// a crypt filter of its own, holds operators that cannot be read: the page is unreadable. A
// picture so filtered is a picture.
TEST(PdfImageScan, ADrawingFilteredAsAPictureIsUnreadable)
{
  for (const std::string filter : {"/DCTDecode", "/JPXDecode", "/CCITTFaxDecode", "/JBIG2Decode", "/Crypt",
                                   "[/FlateDecode /DCTDecode]"}) {
    SCOPED_TRACE(filter);
    const std::vector<std::uint8_t> contents = pagePdf("BI /W 300 /H 200 ID x EI", "/Filter " + filter);
    const std::vector<std::uint8_t> inForm =
        pagePdf("/F0 Do", "", "/XObject << /F0 5 0 R >>",
                {"<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] /Filter " + filter +
                 " /Length 1 >>\nstream\nx\nendstream"});
    for (const auto& pdf : {contents, inForm}) {
      EXPECT_EQ(pf::claimedPagePixels(pdf, 0, 1).unreadable, Unreadable::Encoding);
      EXPECT_EQ(pf::claimedImagePixels(pdf).unreadable, Unreadable::Encoding);
    }
  }
  const std::vector<std::uint8_t> photo =
      pagePdf("/Im0 Do", "", "/XObject << /Im0 5 0 R >>", {image(3000, 2000, "/Filter /DCTDecode")});
  EXPECT_EQ(pf::claimedPagePixels(photo, 0, 1).unreadable, Unreadable::No);
  EXPECT_EQ(pf::claimedPagePixels(photo, 0, 1).pixels, 6000000);
  EXPECT_EQ(pf::claimedImagePixels(photo).pixels, 6000000);
}

// Where a dictionary's value is due, poppler takes whatever token comes as the value, ">>" and "]"
// too, and reads on to the next ">>": "<< / >> /Filter /JPXDecode >> stream" is a JPEG 2000 stream
// to it, an empty key's value the first ">>". The scan reads the same dictionary, for a page's
// drawing, a form's, and a picture's sizes and filters.
TEST(PdfImageScan, AClosingBracketWhereAValueIsDueIsTheValue)
{
  const struct {
    const char* name;
    std::string before;  // the entries a closing bracket follows as a value
  } cases[] = {
      {"an empty key", "/ >>"},
      {"a key", "/Type >>"},
      {"an empty key, then a word", "/ >> ColorSpace"},
      {"an array's bracket", "/ ]"},
      {"within a nested dictionary", "/DecodeParms << / >> >>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> contents = pagePdf("BI /W 3 /H 2 ID x EI", c.before + " /Filter /JPXDecode");
    const std::vector<std::uint8_t> inForm =
        pagePdf("/F0 Do", "", "/XObject << /F0 5 0 R >>",
                {"<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] " + c.before + " /Filter /JPXDecode /Length 1 >>\nstream\nx\nendstream"});
    for (const auto& pdf : {contents, inForm}) {
      EXPECT_EQ(pf::claimedPagePixels(pdf, 0, 1).unreadable, Unreadable::Encoding);
      EXPECT_EQ(pf::claimedImagePixels(pdf).unreadable, Unreadable::Encoding);
    }
    const std::vector<std::uint8_t> picture =
        pagePdf("/Im0 Do", "", "/XObject << /Im0 5 0 R >>",
                {"<< /Type /XObject /Subtype /Image " + c.before +
                 " /Width 3000 /Height 2000 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >>\nstream\nx\nendstream"});
    EXPECT_EQ(pf::claimedPagePixels(picture, 0, 1).unreadable, Unreadable::No);
    EXPECT_EQ(pf::claimedPagePixels(picture, 0, 1).pixels, 6000000);
  }
  // A picture's last key taking ">>" for its value: poppler reads the dictionary on, over the
  // picture's own data, into the next object's dictionary, and takes that object's stream for the
  // picture's data, here a JPEG 2000 codestream of 30000 x 30000.
  const std::string codestream = hostile::jpxCodestream(30000, 30000);
  const std::vector<std::uint8_t> readOn = pagePdf(
      "/Im0 Do", "", "/XObject << /Im0 5 0 R >>",
      {"<< /Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 "
       "/Filter /JPXDecode /Length!1 >>\nstream\nx\nendstream",
       "<< /Length " + std::to_string(codestream.size()) + " >>\nstream\n" + codestream + "\nendstream"});
  const pf::PictureClaim readOnClaim = pf::claimedPagePixels(readOn, 0, 1);
  EXPECT_EQ(readOnClaim.unreadable, Unreadable::No);
  EXPECT_GE(readOnClaim.drawnPicturePixels, std::int64_t{30000} * 30000);
}

std::string repeated(const std::string& text, int times)
{
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += text;
  }
  return out;
}

// A page drawing a form ten times, which draws `object` (number 7) `times` times; `after` objects
// that are null follow it.
std::vector<std::uint8_t> drawnTenTimesOver(int times, const std::string& object, int after)
{
  std::vector<std::string> objects = {form(repeated("q 0.5 0 0 0.5 0 0 cm /F Do Q\n", 10), "/XObject << /F 6 0 R >>"),
                                      form(repeated("/B Do\n", times), "/XObject << /B 7 0 R >>"), object};
  objects.insert(objects.end(), static_cast<std::size_t>(after), "null");
  return pagePdf("/F Do", "", "/XObject << /F 5 0 R >>", objects);
}

}  // namespace

// What a page draws once its forms are expanded: each form drawn counts its content and the
// cost of drawing a form every time, wherever its name is looked up (its own resources, by
// reference, or those it inherits), the page's contents and its annotations' appearances alike,
// also when the page tree cannot be followed. Honest pages of forms stay well within what poppler
// draws in the time of gs's check; forms within forms (10^8 squares in 4.4 KB, and the same
// damaged as a fuzzer damaged it) are past it by far.
TEST(PdfImageScan, FormsAreCountedEachTimeTheyAreDrawn)
{
  struct Case {
    std::string name;
    std::vector<std::uint8_t> pdf;
    int pageCount;
    std::int64_t least;  // drawn bytes at least
    bool fits;
  };
  constexpr std::int64_t kStar = 150;  // the symbol's bytes, at least
  constexpr std::int64_t kFormDraw = 256;
  const std::string leaf = "0 0 1 rg 0 0 10 10 re f";
  const std::string inheritsResources = "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 7 >>\nstream\n/F1 Do\n\nendstream";
  const Case cases[] = {
      {"symbol map", hostile::symbolMapPdf(3000), 1, 3000 * (kStar + kFormDraw), true},
      {"symbol map from an annotation", hostile::symbolMapPdf(3000, 1, true), 1, 3000 * (kStar + kFormDraw), true},
      {"symbol map, three forms deep", hostile::symbolMapPdf(3000, 3, true), 1, 3000 * (kStar + 3 * kFormDraw), true},
      {"narrow forms, 60 deep", hostile::symbolMapPdf(1, 60), 1, kStar + 60 * kFormDraw, true},
      {"forms three deep", hostile::formFanOutPdf(3, 10), 1, 100 * kFormDraw, true},
      // Forms named alike, each in its own resources: F0 draws F0 of its own, which draws a leaf.
      {"names alike in own resources",
       pagePdf("/F0 Do /F0 Do", "", "/XObject << /F0 5 0 R >>",
               {form("/F0 Do /F0 Do /F0 Do", "/XObject << /F0 6 0 R >>"), form(leaf, "")}),
       1, 8 * kFormDraw, true},
      // Resources and their /XObject given by reference; a form without resources inherits F1.
      {"resources by reference",
       pagePdf(std::string(20, ' ') + "/F0 Do", "", "/XObject << /F0 5 0 R /F1 7 0 R >>",
               {"<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources 8 0 R /Length 13 >>\nstream\n/F2 Do /F2 Do\nendstream",
                inheritsResources, form(leaf, ""), "<< /XObject 9 0 R >>", "<< /F2 6 0 R >>"}),
       1, 5 * kFormDraw, true},
      // #xx in a name stands for the byte.
      {"names written with #", pagePdf("/F#30 Do /F0 Do", "", "/XObject << /F#30 5 0 R >>", {form(leaf, "")}), 1,
       2 * kFormDraw, true},
      // 10^5 squares through forms: poppler takes seconds to draw them, each form some 200
      // bytes of plain content; the same behind a first form whose dictionary is left open,
      // which poppler reads on into the second and draws as it (gs reads no page of it).
      {"forms six deep", hostile::formFanOutPdf(6, 10), 1, std::int64_t{100000} * kFormDraw, false},
      {"forms seven deep, the first left open", [] {
         std::vector<std::string> objects = hostile::formFanOutObjects(7, 10);
         objects[4] = "<< /Type /XObject /Subtype /Form /BBox";
         return hostile::assembledPdf("%PDF-1.4\n", objects);
       }(),
       1, std::int64_t{100000} * kFormDraw, false},
      {"forms nine deep", hostile::formFanOutPdf(9, 10), 1, std::int64_t{100000000} * kFormDraw, false},
      {"forms nine deep, damaged", hostile::damagedFormFanOutPdf(9, 10), 1, std::int64_t{100000000} * kFormDraw, false},
      {"forms nine deep, each heading run into the endobj before",
       hostile::formFanOutPdfWithHeadingsRunIn(9, 10), 1, std::int64_t{100000000} * kFormDraw, false},
      {"forms nine deep, headings run in, the whole file", hostile::formFanOutPdfWithHeadingsRunIn(9, 10), 2,
       std::int64_t{100000000} * kFormDraw, false},
      {"forms nine deep, the whole file", hostile::formFanOutPdf(9, 10), 2, std::int64_t{100000000} * kFormDraw, false},
      // An "endobj" within the dictionary of the fifth form (as a fuzzer put it there): poppler
      // passes over it as a key that is no name, and reads on to the form's resources and stream.
      {"forms nine deep, an endobj within the fifth one's dictionary", [] {
         std::vector<std::string> objects = hostile::formFanOutObjects(9, 10);
         std::string& fifth = objects[8];
         fifth.insert(fifth.find(']') + 1, "endobj");
         return hostile::assembledPdf("%PDF-1.4\n", objects);
       }(),
       1, std::int64_t{100000000} * kFormDraw, false},
      // Forms five deep whose last draws an object that is no stream (a damaged form, its
      // dictionary never closed): poppler reads it again at each of its 10^5 draws.
      {"forms five deep drawing a damaged object", [] {
         const std::string row = "q 0.5 0 0 0.5 0 0 cm /F Do Q\n";
         std::vector<std::string> forms;
         for (int level = 0; level < 5; ++level) {
           std::string content;
           for (int i = 0; i < 10; ++i) {
             content += row;
           }
           forms.push_back(form(content, "/XObject << /F " + std::to_string(6 + level) + " 0 R >>"));
         }
         std::string damaged = "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObje";
         for (int i = 0; i < 20; ++i) {
           damaged += row;
         }
         forms.push_back(damaged);
         return pagePdf("/F Do", "", "/XObject << /F 5 0 R >>", forms);
       }(),
       1, 100000 * (kFormDraw + 600), false},
      // The page's form is damaged: its dictionary runs on into the forms after it, nine deep
      // drawing ten each, whose keys and stream poppler takes for its own (their headings, no
      // names, passed over) and draws.
      {"a damaged form read on into forms after it", [] {
         std::vector<std::string> forms = {"<< /Type /XObject /Subtypecm /F2 Do Q\nq 0.5 0 0 0.5 50 0 cm /F2 Do Q"};
         for (int level = 0; level < 9; ++level) {
           forms.push_back(form(repeated("q 0.5 0 0 0.5 0 0 cm /F Do Q\n", 10),
                                level < 8 ? "/XObject << /F " + std::to_string(7 + level) + " 0 R >>" : ""));
         }
         return pagePdf("/F Do", "", "/XObject << /F 5 0 R >>", forms);
       }(),
       1, std::int64_t{100000000} * kFormDraw, false},
      {"a name standing for an object that is no stream", pagePdf("/F0 Do /F0 Do", "", "/XObject << /F0 5 0 R >>", {"<< /Type /Font >>"}),
       1, 2 * kFormDraw, true},
      // An object that is no stream, drawn by a form drawn ten times: poppler reads it anew at
      // each draw and reports each word it cannot take. Left open, it is read on through the
      // 2,000 objects after it and the cross-reference table each time; closed, its 2,000 keys
      // that are no names are reported one by one; its twin of names and values is read as
      // plain content.
      {"an object left open, read on through the rest of the file", drawnTenTimesOver(500, "<< /Type /XObjec", 2000), 1,
       std::int64_t{5000} * 40000 * 4, false},
      {"a dictionary whose keys are no names", drawnTenTimesOver(50, "<< " + repeated("0 65535 f\n", 2000) + ">>", 0), 1,
       std::int64_t{500} * 20000 * 4, false},
      {"a dictionary of names and values", drawnTenTimesOver(50, "<< " + repeated("/Key 65535\n", 2000) + ">>", 0), 1,
       std::int64_t{500} * 22000, true},
      // A name drawn from a string or after an inline image's data is counted whatever it is.
      {"forms behind a string", pagePdf("BI /W 1 /H 1 ID EI ( EI /F0 Do /F0 Do )", "", "/XObject << /F0 5 0 R >>", {form(leaf, "")}),
       1, 2 * kFormDraw, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pf::PictureClaim claim = pf::claimedPagePixels(c.pdf, 0, c.pageCount);
    EXPECT_EQ(claim.unreadable, Unreadable::No);
    EXPECT_GE(claim.drawnBytes, c.least);
    EXPECT_EQ(claim.drawnBytes <= pf::drawnBytesAllowance(pf::Ghostscript::pageCheckTimeLimit(c.pdf.size())), c.fits)
        << claim.drawnBytes;
  }
}

// poppler decodes a picture whole each time it is drawn, however small: the pictures a page draws
// are added up over every draw, through the forms that draw them and for the whole file alike, and
// what is decoded beyond the pictures' own pixels is priced as drawing. One picture of 4000 x 4000
// drawn twice stays within what a small file may draw; drawn 300 times (a minute of poppler's time),
// or by a form the page draws ten times three times over, it is far past it. A soft mask is decoded
// with its picture; a JPEG whose data says more than its dictionary is priced by its data at every
// draw.
TEST(PdfImageScan, PicturesAreCountedEachTimeTheyAreDrawn)
{
  struct Case {
    std::string name;
    std::vector<std::uint8_t> pdf;
    int pageCount;
    std::int64_t drawnPixels;
    bool fits;
  };
  constexpr std::int64_t kPicture = 4000 * 4000;
  const std::string jpeg = [] {
    const std::vector<std::uint8_t> bytes = testsupport::writeJpeg(400, 300, {}, [](int, std::uint8_t* row) {
      std::fill(row, row + 400 * 3, std::uint8_t{128});
    });
    return std::string(bytes.begin(), bytes.end());
  }();
  const std::string jpegPicture = "<< /Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceRGB "
                                  "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
                                  std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream";
  const Case cases[] = {
      {"drawn once", hostile::pictureDrawnManyTimesPdf(4000, 1), 1, kPicture, true},
      {"drawn twice", hostile::pictureDrawnManyTimesPdf(4000, 2), 1, 2 * kPicture, true},
      {"drawn 300 times", hostile::pictureDrawnManyTimesPdf(4000, 300), 1, 300 * kPicture, false},
      {"drawn 300 times, the whole file", hostile::pictureDrawnManyTimesPdf(4000, 300), 2, 300 * kPicture, false},
      {"drawn three times by a form drawn ten times",
       pagePdf(repeated("/F Do\n", 10), "", "/XObject << /F 5 0 R >>",
               {form("/P Do /P Do /P Do", "/XObject << /P 6 0 R >>"), image(2000, 2000)}),
       1, 30 * 2000 * 2000, false},
      {"a picture and its soft mask drawn ten times",
       pagePdf(repeated("/P Do\n", 10), "", "/XObject << /P 5 0 R >>", {image(300, 200, "/SMask 6 0 R"), image(300, 200)}),
       1, 10 * 2 * 300 * 200, true},
      {"small pictures drawn a thousand times", pagePdf(repeated("/P Do\n", 1000), "", "/XObject << /P 5 0 R >>", {image(64, 64)}),
       1, 1000 * 64 * 64, true},
      {"a JPEG drawn 50 times, by what its frame says", pagePdf(repeated("/P Do\n", 50), "", "/XObject << /P 5 0 R >>", {jpegPicture}),
       1, 50 * 400 * 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pf::PictureClaim claim = pf::claimedPagePixels(c.pdf, 0, c.pageCount);
    EXPECT_EQ(claim.unreadable, Unreadable::No);
    EXPECT_EQ(claim.drawnPicturePixels, c.drawnPixels);
    EXPECT_EQ(pf::picturesDecodedAgain(claim), std::max<std::int64_t>(0, c.drawnPixels - claim.pixels));
    EXPECT_EQ(pf::drawingCost(claim) <= pf::drawnBytesAllowance(pf::Ghostscript::pageCheckTimeLimit(c.pdf.size())), c.fits)
        << pf::drawingCost(claim);
  }
}

// A form that comes to draw itself, directly or through others, draws without end, and a page
// that reaches one is past any allowance; the count itself ends at once.
TEST(PdfImageScan, AFormThatDrawsItselfIsUnbounded)
{
  const std::vector<std::vector<std::uint8_t>> pdfs = {
      pagePdf("/F0 Do", "", "/XObject << /F0 5 0 R >>", {form("/F0 Do", "/XObject << /F0 5 0 R >>")}),
      pagePdf("/F0 Do", "", "/XObject << /F0 5 0 R >>",
              {form("/F1 Do", "/XObject << /F1 6 0 R >>"), form("/F2 Do", "/XObject << /F2 7 0 R >>"),
               form("/F0 Do", "/XObject << /F0 5 0 R >>")}),
      // Through the resources it inherits.
      pagePdf("/F0 Do", "", "/XObject << /F0 5 0 R >>", {form("/F0 Do", "")}),
  };
  for (std::size_t i = 0; i < pdfs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(pf::claimedPagePixels(pdfs[i], 0, 1).drawnBytes, std::int64_t{1} << 60);
    EXPECT_GT(pf::claimedImagePixels(pdfs[i]).drawnBytes, std::int64_t{1} << 60);
  }
}

namespace {

std::string textOf(const std::vector<std::uint8_t>& bytes)
{
  return {bytes.begin(), bytes.end()};
}

}  // namespace

// A picture is priced by what its own data decodes to, where that is more than its dictionary
// says: the JPEG's frame, the JPEG 2000 codestream's planes (bare or in a JP2 file), the JBIG2
// stream's page and regions; behind the filters undone before the picture's, and in an encrypted
// file. A picture whose data says what its dictionary says is counted once.
TEST(PdfImageScan, PicturesArePricedByWhatTheirDataDecodesTo)
{
  const std::string bigJpeg = textOf(testsupport::writeEndOfBandScansJpeg(30000, 30000, 1));
  struct Case {
    const char* name;
    std::string filter;
    std::string data;
    std::int64_t pixels;
  };
  const std::int64_t stated = 100 * 100;
  const std::int64_t big = std::int64_t{30000} * 30000;
  const Case cases[] = {
      {"progressive JPEG", "/DCTDecode", bigJpeg, big},
      {"JPEG after bytes before its start", "/DCTDecode", "junk" + bigJpeg, big},
      {"deflated JPEG", "[/FlateDecode /DCTDecode]", hostile::deflated(bigJpeg), big},
      {"JPEG of the stated size", "/DCTDecode", textOf(testsupport::writeEndOfBandScansJpeg(100, 100, 1)), stated},
      {"JPEG smaller than stated", "/DCTDecode", textOf(testsupport::writeEndOfBandScansJpeg(10, 10, 1)), stated},
      {"JPEG 2000 codestream", "/JPXDecode", hostile::jpxCodestream(30000, 30000), big},
      {"JP2 file", "/JPXDecode", hostile::jp2File(60000, 60000), std::int64_t{60000} * 60000},
      {"JPEG 2000 of the stated size", "/JPXDecode", hostile::jpxCodestream(100, 100), stated},
      {"JBIG2 page and region", "/JBIG2Decode", hostile::jbig2Page(30000, 30000), big},
      {"JBIG2 scan of the stated size", "/JBIG2Decode", hostile::jbig2Page(100, 100), stated},
      {"JBIG2 regions over a small page", "/JBIG2Decode",
       hostile::jbig2Page(100, 100) + hostile::jbig2Page(30000, 30000).substr(30, 41), big + stated},
      {"data with no header", "/DCTDecode", "x", stated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> pdf = hostile::pictureDataPdf(c.filter, c.data);
    for (const pf::PictureClaim& claim : {pf::claimedPagePixels(pdf, 0, 1), pf::claimedImagePixels(pdf)}) {
      EXPECT_EQ(claim.unreadable, Unreadable::No);
      EXPECT_EQ(claim.pixels, c.pixels);
      EXPECT_EQ(claim.decodedBeyondStated, c.pixels - stated);
    }
  }
}

// A JBIG2 picture's globals are decoded before its own segments, and priced as its own: a region
// of 30000 x 30000 or 4,000 patterns of 255 x 255 in them make a liar of a page of 100 x 100, plain
// or deflated; globals whose
// data cannot be read leave the size unknown, and globals named but not found add nothing, as the
// decoder then has none. A CCITT picture decodes /Columns x /Rows of its /DecodeParms (a dictionary,
// one of an array, numbers by reference), whatever its dictionary's size.
TEST(PdfImageScan, JbigGlobalsAndCcittParametersArePriced)
{
  struct Case {
    const char* name;
    std::string filter;
    std::string data;
    std::vector<std::string> more;
    std::int64_t pixels;  // -1: unreadable
  };
  const std::int64_t stated = 100 * 100;
  const std::int64_t big = std::int64_t{30000} * 30000;
  const std::string page = hostile::jbig2Page(100, 100);
  const std::string region = hostile::jbig2Page(30000, 30000).substr(30, 41);
  const std::string withGlobals = "/JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>";
  const Case cases[] = {
      {"JBIG2 globals holding a large region", withGlobals, page, {hostile::streamObject(region)}, big + stated},
      {"JBIG2 globals deflated", withGlobals, page,
       {hostile::streamObject(hostile::deflated(region), "/Filter /FlateDecode")}, big + stated},
      {"JBIG2 globals of a page's size", withGlobals, page, {hostile::streamObject(page)}, stated + stated},
      {"JBIG2 globals holding a pattern dictionary", withGlobals, page,
       {hostile::streamObject(hostile::jbig2PatternDictionary(255, 255, 4000))}, std::int64_t{4000} * 255 * 255 + stated},
      {"JBIG2 globals under a filter not undone", withGlobals, page,
       {hostile::streamObject(region, "/Filter /DCTDecode")}, -1},
      {"JBIG2 globals not found", "/JBIG2Decode /DecodeParms << /JBIG2Globals 9 0 R >>", page, {}, stated},
      {"CCITT of more columns and rows than stated", "/CCITTFaxDecode /DecodeParms << /K -1 /Columns 30000 /Rows 30000 >>",
       "x", {}, big},
      {"CCITT sizes by reference", "/CCITTFaxDecode /DecodeParms << /Columns 6 0 R /Rows 7 0 R >>", "x",
       {"30000", "30000"}, big},
      {"CCITT parameters in an array", "[/FlateDecode /CCITTFaxDecode] /DecodeParms [null << /Columns 30000 /Rows 30000 >>]",
       hostile::deflated("x"), {}, big},
      {"CCITT of the stated size", "/CCITTFaxDecode /DecodeParms << /K -1 /Columns 100 /Rows 100 >>", "x", {}, stated},
      {"CCITT without rows", "/CCITTFaxDecode /DecodeParms << /Columns 100 >>", "x", {}, stated},
      {"CCITT without parameters", "/CCITTFaxDecode", "x", {}, stated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> pdf = hostile::pictureDataPdf(c.filter, c.data, 100, {}, c.more);
    for (const pf::PictureClaim& claim : {pf::claimedPagePixels(pdf, 0, 1), pf::claimedImagePixels(pdf)}) {
      if (c.pixels < 0) {
        EXPECT_EQ(claim.unreadable, Unreadable::PictureData);
        continue;
      }
      EXPECT_EQ(claim.unreadable, Unreadable::No);
      EXPECT_EQ(claim.pixels, c.pixels);
      EXPECT_EQ(claim.decodedBeyondStated, c.pixels - stated);
    }
  }
}

// A picture's header that cannot be found within what the scan undoes before it (a megabyte of
// output) leaves its size unknown: the page is unreadable rather than priced by its dictionary.
// A filter the scan does not undo before the picture's is the same.
TEST(PdfImageScan, APictureWhoseDataHidesItsSizeIsUnreadable)
{
  // A comment segment of 65,533 bytes, twenty times over, before the frame: 1.3 MB that deflate
  // to a few kilobytes.
  std::string padded = "\xff\xd8";
  for (int i = 0; i < 20; ++i) {
    padded += "\xff\xfe" + hostile::bigEndianBytes(65535, 2) + std::string(65533, 'x');
  }
  const std::string jpeg = textOf(testsupport::writeEndOfBandScansJpeg(30000, 30000, 1));
  padded += jpeg.substr(2);
  for (const auto& [filter, data] : {std::pair<std::string, std::string>{"[/FlateDecode /DCTDecode]", hostile::deflated(padded)},
                                     {"[/CCITTFaxDecode /DCTDecode]", jpeg}}) {
    SCOPED_TRACE(filter);
    const std::vector<std::uint8_t> pdf = hostile::pictureDataPdf(filter, data);
    EXPECT_EQ(pf::claimedPagePixels(pdf, 0, 1).unreadable, Unreadable::PictureData);
    EXPECT_EQ(pf::claimedImagePixels(pdf).unreadable, Unreadable::PictureData);
  }
  // Read whole, the same padding is no bar.
  const std::vector<std::uint8_t> plain = hostile::pictureDataPdf("/DCTDecode", padded);
  EXPECT_EQ(pf::claimedPagePixels(plain, 0, 1).pixels, std::int64_t{30000} * 30000);
}

// Where a dictionary's key is due, poppler passes over a token that is no name, brackets
// included, one at a time, and a bracket that closes no level of its kind: a fuzzed page whose
// contents' dictionary holds "trailer << /Filter /JPXDecode ... >>" has its contents decoded as a
// JPEG 2000 picture of 30000 x 30000 (410 s of processor time and 3.6 GB to draw). The scan reads
// the dictionary as poppler does: its contents are filtered as a picture, and unreadable.
TEST(PdfImageScan, ADictionaryIsReadAsPopplerReadsItsStrayBrackets)
{
  const std::string jpx = hostile::jpxCodestream(30000, 30000);
  for (const std::string& entries : {std::string("/Filter (x) 58 trailer << /Sizt 8 /Filter /JPXDecode"),
                                     std::string("/Decode [0 1 >> ] /Filter /JPXDecode"),
                                     std::string("/Note ] /Filter /JPXDecode")}) {
    SCOPED_TRACE(entries);
    const std::vector<std::uint8_t> pdf = hostile::assembledPdf(
        "%PDF-1.4\n", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                       "<< " + entries + " /Length " + std::to_string(jpx.size()) + " >>\nstream\n" + jpx +
                           "\nendstream"});
    EXPECT_EQ(pf::claimedPagePixels(pdf, 0, 1).unreadable, Unreadable::Encoding);
    EXPECT_EQ(pf::claimedImagePixels(pdf).unreadable, Unreadable::Encoding);
  }
}
// A page's contents whose dictionary is left open is read on by poppler, keys that are no names
// passed over, into the picture's dictionary after it, and drawn as that stream: a fuzzed page whose
// contents so became a JBIG2 picture of 30000 x 30000 took 31 s to draw. Its contents are filtered
// as a picture, and unreadable.
TEST(PdfImageScan, ContentsLeftOpenAreReadOnIntoTheStreamAfterThem)
{
  const std::string jbig2 = hostile::jbig2Page(30000, 30000);
  const std::vector<std::uint8_t> pdf = hostile::assembledPdf(
      "%PDF-1.4\n",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
       "<< /Length 31 \xc2\xc1\nq 200 0 0 200 0 0 cm /Im0 Do Q\nendstream",
       "<< /Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 "
       "/Filter /JBIG2Decode /Length " +
           std::to_string(jbig2.size()) + " >>\nstream\n" + jbig2 + "\nendstream"});
  EXPECT_EQ(pf::claimedPagePixels(pdf, 0, 1).unreadable, Unreadable::Encoding);
  EXPECT_EQ(pf::claimedImagePixels(pdf).unreadable, Unreadable::Encoding);
}

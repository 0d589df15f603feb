#include "Platform/PdfImageScan.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Support/HostilePdf.h"
#include "Support/LogCapture.h"

namespace {

using Unreadable = pf::PictureClaim::Unreadable;

// The symbols of a JBIG2 symbol dictionary, in a picture's globals or its own segments, are priced
// by their widths x heights as the decoder decodes them, and two pixels for each symbol declared
// (the decoder's pointer to it): honest blank symbols read back as written; a dictionary that
// declares 30 million symbols, or one symbol of 10000 x 10000 in a few bytes, is past what the file
// may hold; one coded with Huffman tables, refinement or another dictionary's contexts (not
// decoded here) is priced by the symbols it declares; one whose data runs out before its symbols
// do (the decoder would decode them on from nothing) leaves the picture's size unknown.
TEST(PdfJbig2Symbols, ASymbolDictionaryIsPricedByTheSymbolsItDecodesTo)
{
  struct Case {
    const char* name;
    std::string globals;  // empty: none
    std::string own;
    std::int64_t pixels;  // -1: unreadable
  };
  const std::int64_t stated = 100 * 100;
  const std::string page = hostile::jbig2Page(100, 100);
  // Dictionaries coded in ways not decoded here, each declaring 100 new symbols (unless told) over a few bytes of
  // symbol data: their flags, the adaptive pixels their coding reads, then the counts.
  const auto codedOtherwise = [](const std::string& flags, const std::string& adaptive, std::uint32_t declared = 100) {
    const std::string data = flags + adaptive + hostile::bigEndianBytes(100, 4) + hostile::bigEndianBytes(declared, 4) +
                             std::string("\x5a\xa5\x0f\xf0\x33\xcc", 6);
    return hostile::bigEndianBytes(0, 4) + std::string("\x00\x00\x01", 3) + hostile::bigEndianBytes(data.size(), 4) +
           data;
  };
  const std::string templateZero("\x03\xff\xfd\xff\x02\xfe\xfe\xfe", 8);
  const Case cases[] = {
      {"blank symbols in the globals", hostile::jbig2SymbolDictionary(100, 20, 30), page, 100 * (20 * 30 + 2) + stated},
      {"wide flat blank symbols", hostile::jbig2SymbolDictionary(3, 700, 5), page, 3 * (700 * 5 + 2) + stated},
      // Beside its page's region, held at once.
      {"blank symbols in its own segments", {}, hostile::jbig2SymbolDictionary(100, 20, 30) + page,
       100 * (20 * 30 + 2) + stated},
      {"30 million symbols declared", hostile::jbig2SymbolDictionary(1, 1, 1, 30'000'000), page,
       2 * 30'000'000 + stated},
      {"one symbol of 10000 x 10000 in a few bytes", hostile::jbig2SymbolDictionary(1, 10000, 10000, 0, false), page,
       2 + 10000 * 10000 + stated},
      // Priced by the symbols they declare; what they decode to is left to the page's measurement.
      {"coded with Huffman tables", codedOtherwise(std::string("\x00\x01", 2), {}), page, 2 * 100 + stated},
      {"refined, refinement template 0", codedOtherwise(std::string("\x00\x02", 2), templateZero + "\xff\xff\xff\xff"),
       page, 2 * 100 + stated},
      {"refined, refinement template 1", codedOtherwise(std::string("\x10\x02", 2), templateZero), page,
       2 * 100 + stated},
      {"Huffman and refined", codedOtherwise(std::string("\x00\x03", 2), "\xff\xff\xff\xff"), page, 2 * 100 + stated},
      {"with contexts another dictionary left", codedOtherwise(std::string("\x01\x00", 2), templateZero), page,
       2 * 100 + stated},
      {"coded with Huffman tables, 30 million declared",
       codedOtherwise(std::string("\x00\x01", 2), {}, 30'000'000), page,
       2 * 30'000'000 + stated},
      {"100 symbols of 2000 x 2000 whose data ends after the first's size",
       hostile::jbig2SymbolDictionary(100, 2000, 2000, 0, false), page, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> pdf =
        c.globals.empty() ? hostile::pictureDataPdf("/JBIG2Decode", c.own)
                          : hostile::pictureDataPdf("/JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>", c.own, 100, {},
                                                    {hostile::streamObject(c.globals)});
    for (const pf::PictureClaim& claim : {pf::claimedPagePixels(pdf, 0, 1), pf::claimedImagePixels(pdf)}) {
      if (c.pixels == -1) {
        EXPECT_EQ(claim.unreadable, Unreadable::PictureData);
        continue;
      }
      EXPECT_EQ(claim.unreadable, Unreadable::No);
      EXPECT_EQ(claim.pixels, c.pixels);
    }
  }
}

// A picture whose symbol dictionary holds far more than its dictionary says, or whose symbols
// are made of nothing, is refused before poppler decodes it, with its reason; honest symbols, and
// those coded in a way the scan does not decode, open and draw.
TEST(PdfJbig2Symbols, APictureWhoseSymbolsLieIsRefused)
{
  const std::string withGlobals = "/JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>";
  const std::string page = hostile::jbig2Page(100, 100);
  // Ten symbols declared, their Huffman-coded data a few bytes that read as nothing sound.
  const std::string huffmanData = std::string("\x00\x01", 2) + hostile::bigEndianBytes(10, 4) +
                                  hostile::bigEndianBytes(10, 4) + std::string("\x12\x34\x56\x78", 4);
  const std::string huffmanDictionary = hostile::bigEndianBytes(0, 4) + std::string("\x00\x00\x01", 3) +
                                        hostile::bigEndianBytes(huffmanData.size(), 4) + huffmanData;
  const struct {
    const char* name;
    std::string symbols;
    std::string reason;
  } cases[] = {
      {"one of 10000 x 10000", hostile::jbig2SymbolDictionary(1, 10000, 10000, 0, false),
       "a picture inside the PDF decodes to far more pixels than it says it has, more than the file can hold in use"},
      {"100 of 2000 x 2000 made of nothing", hostile::jbig2SymbolDictionary(100, 2000, 2000, 0, false),
       "the size of a picture inside the PDF cannot be read from its data"},
      {"100 honest ones", hostile::jbig2SymbolDictionary(100, 20, 30), ""},
      {"coded with Huffman tables", huffmanDictionary, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log;
    pf::ImageRefusalCapture refusal;
    const auto image =
        pf::Image::fromData(hostile::pictureDataPdf(withGlobals, page, 100, {}, {hostile::streamObject(c.symbols)}));
    EXPECT_EQ(refusal.reason(), c.reason);
    EXPECT_EQ(image.has_value(), c.reason.empty());
    if (image) {
      EXPECT_TRUE(image->renderedBitmap().has_value());
    }
  }
}

}  // namespace

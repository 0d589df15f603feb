#include "Platform/PdfImageScan.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Ghostscript.h"
#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Support/HostilePdf.h"
#include "Support/LogCapture.h"

namespace {

// A page whose content is `content` under the page's own entries `pageEntries` (its boxes) and
// the page tree's `treeEntries`, with the resources /P, a grey picture of 2 x 2 pixels, and /F, a
// form drawing `formContent` under `formEntries` (its /BBox, its /Matrix) with /P and /X (the same
// picture) as its resources.
std::vector<std::uint8_t> paintingPdf(const std::string& content, const std::string& pageEntries = "/MediaBox [0 0 200 200]",
                                      const std::string& formContent = "/P Do",
                                      const std::string& formEntries = "/BBox [0 0 1 1]",
                                      const std::string& treeEntries = {})
{
  return hostile::assembledPdf(
      "%PDF-1.4\n",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 " + treeEntries + " >>",
       "<< /Type /Page /Parent 2 0 R " + pageEntries +
           " /Contents 4 0 R /Resources << /XObject << /P 5 0 R /F 6 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 4 "
       ">>\nstream\n\x20\x60\xa0\xe0\nendstream",
       "<< /Type /XObject /Subtype /Form " + formEntries + " /Resources << /XObject << /P 5 0 R /X 5 0 R >> >> /Length " +
           std::to_string(formContent.size()) + " >>\nstream\n" + formContent + "\nendstream"});
}

// A page of 200 x 200 points that draws nothing itself, with `extra` in its dictionary and
// `objects` from 5 0 R (the picture /P of paintingPdf is 5 0 R when given first).
std::vector<std::uint8_t> pageWithPdf(const std::string& extra, const std::vector<std::string>& objects)
{
  std::vector<std::string> all = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + extra + " >>",
                                  "<< /Length 0 >>\nstream\n\nendstream"};
  all.insert(all.end(), objects.begin(), objects.end());
  return hostile::assembledPdf("%PDF-1.4\n", all);
}

std::string streamOf(const std::string& entries, const std::string& content)
{
  return "<< " + entries + " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

std::string repeated(const std::string& text, int times)
{
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += text;
  }
  return out;
}

// What a page's pictures paint is the area of each draw through the current matrix (q, Q and cm
// followed, a form's /Matrix too) at a point a pixel, clipped to the page's box (its own within
// its crop box, or the one it inherits) and to the box of each form it lies in, however few
// pixels the picture holds. A draw the scan cannot place (a name the page's resources do not
// hold) paints the whole page. A small picture drawn over a small page a thousand times stays
// within a page's time; ten thousand times, it is past it.
TEST(PdfPaintedArea, APicturePaintsTheAreaItsMatrixCoversOnThePage)
{
  const std::string overPage = "q 100000 0 0 100000 -50000 -50000 cm ";
  const std::string inlineImage = "BI /W 2 /H 2 /CS /G /BPC 8 ID \x20\x60\xa0\xe0 EI";
  struct Case {
    std::string name;
    std::vector<std::uint8_t> pdf;
    std::int64_t painted;
    bool fits = true;
  };
  const Case cases[] = {
      {"drawn at its own size, a point a pixel", paintingPdf("/P Do"), 1},
      {"drawn over the page", paintingPdf(overPage + "/P Do Q"), 200 * 200},
      {"drawn half off the page", paintingPdf("q 100 0 0 100 150 50 cm /P Do Q"), 50 * 100},
      {"drawn beside the page", paintingPdf("q 100000 0 0 100000 300 300 cm /P Do Q"), 0},
      {"its matrix restored before the draw", paintingPdf(overPage + "Q /P Do"), 1},
      {"within two matrices", paintingPdf("q 10 0 0 10 0 0 cm q 10 0 0 10 0 0 cm /P Do Q Q"), 100 * 100},
      {"a matrix of a word that is no number is not taken",
       paintingPdf("q 50. 0 0 +.5e 0 0 cm q 2 0 0 100.0 -0 .0 cm /P Do Q Q"), 2 * 100},
      {"numbers with points", paintingPdf("q 50. 0 0 +.5 0 0 cm q 2 0 0 100.0 -0 .0 cm /P Do Q Q"), 100 * 50},
      {"turned a quarter, half off the page", paintingPdf("q 0 100 -100 0 50 0 cm /P Do Q"), 50 * 100},
      {"an exponent is no number: the matrix is not taken", paintingPdf("q 1e5 0 0 1e5 0 0 cm /P Do Q"), 1},
      {"an inline image over the page", paintingPdf(overPage + inlineImage + " Q"), 200 * 200},
      {"through a form over the page", paintingPdf(overPage + "/F Do Q"), 200 * 200},
      {"through a form whose box clips it",
       paintingPdf("q 100 0 0 100 0 0 cm /F Do Q", "/MediaBox [0 0 200 200]", "q 1000 0 0 1000 0 0 cm /P Do Q",
                   "/BBox [0 0 0.5 0.5]"),
       50 * 50},
      {"through a form's own matrix",
       paintingPdf("q 50 0 0 50 0 0 cm /F Do Q", "/MediaBox [0 0 200 200]", "/P Do", "/BBox [0 0 1 1] /Matrix [2 0 0 2 0 0]"),
       100 * 100},
      {"on a page whose box is its parent's", paintingPdf(overPage + "/P Do Q", "", "/P Do", "/BBox [0 0 1 1]",
                                                          "/MediaBox [0 0 100 100]"),
       100 * 100},
      {"on a page cropped", paintingPdf(overPage + "/P Do Q", "/MediaBox [0 0 200 200] /CropBox [0 0 100 50]"), 100 * 50},
      {"by a name the page's resources do not hold", paintingPdf("/X Do"), 200 * 200},
      {"by an annotation's appearance, scaled to where it goes",
       pageWithPdf("/Annots [6 0 R]",
                   {"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                    "/Length 4 >>\nstream\n\x20\x60\xa0\xe0\nendstream",
                    "<< /Type /Annot /Subtype /Stamp /Rect [0 0 200 200] /AP << /N 7 0 R >> >>",
                    streamOf("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /P 5 0 R >> >>",
                             "/P Do")}),
       200 * 200},
      {"by a Type 3 glyph, in its own space",
       pageWithPdf("/Resources << /Font << /T 5 0 R >> >>",
                   {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.001 0 0 0.001 0 0] "
                    "/CharProcs << /a 6 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                    "/Widths [10] >>",
                    streamOf("", "10 0 0 0 10 10 d1 q 10 0 0 10 0 0 cm " + inlineImage + " Q")}),
       10 * 10},
      {"over the page a thousand times", paintingPdf(repeated(overPage + "/P Do Q\n", 1000)), 1000 * 200 * 200},
      {"over the page ten thousand times", paintingPdf(repeated(overPage + "/P Do Q\n", 10000)),
       10000 * 200 * 200, false},
      {"beside the page ten thousand times", paintingPdf(repeated("q 100000 0 0 100000 300 300 cm /P Do Q\n", 10000)),
       0},
      {"a form drawn over the page ten thousand times", paintingPdf(repeated(overPage + "/F Do Q\n", 10000)),
       10000 * 200 * 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pf::PictureClaim claim = pf::claimedPagePixels(c.pdf, 0, 1);
    ASSERT_TRUE(claim.pageTraced);
    EXPECT_EQ(claim.paintedPixels, c.painted);
    // Counted as the whole file (its pages not told apart), a page is clipped to the box around
    // every page's: here the same.
    EXPECT_EQ(pf::claimedImagePixels(c.pdf).paintedPixels, c.painted);
    EXPECT_EQ(pf::drawingCost(claim) <= pf::drawnBytesAllowance(pf::Ghostscript::pageCheckTimeLimit(c.pdf.size())), c.fits)
        << pf::drawingCost(claim);
  }
}

// Matrices nested past what the scan follows, or numbers too large for the area, leave each draw
// painting the whole page, never less than it paints.
TEST(PdfPaintedArea, ADrawTheScanCannotPlacePaintsTheWholePage)
{
  const std::vector<std::uint8_t> deep =
      paintingPdf(repeated("q ", (1 << 16) + 1) + "1 0 0 1 0 0 cm /P Do" + repeated(" Q", (1 << 16) + 1));
  EXPECT_EQ(pf::claimedPagePixels(deep, 0, 1).paintedPixels, 200 * 200);
  const std::vector<std::uint8_t> huge =
      paintingPdf("q 1" + std::string(400, '0') + " 0 0 1" + std::string(400, '0') + " 0 0 cm /P Do Q");
  EXPECT_EQ(pf::claimedPagePixels(huge, 0, 1).paintedPixels, 200 * 200);
}

// A page that paints a small picture over itself a thousand times is refused before poppler
// draws it, and says so; the same draws beside the page paint nothing and are taken.
TEST(PdfPaintedArea, APagePaintingItsPicturesOverAndOverIsRefused)
{
  using hostile::PaintedBy;
  for (const PaintedBy by : {PaintedBy::Resource, PaintedBy::InlineImage, PaintedBy::Form}) {
    SCOPED_TRACE(static_cast<int>(by));
    testsupport::LogCapture log;
    pf::ImageRefusalCapture refusal;
    EXPECT_FALSE(pf::Image::fromData(hostile::paintedPicturePdf(1000, 1000, 1e5, by)).has_value());
    EXPECT_EQ(refusal.reason(), "this PDF paints its pictures over the page again and again, more than can be drawn in time");
    EXPECT_EQ(log.countContaining("its pictures painting 1,000,000,000 pixels at a pixel a point"), 1);
    EXPECT_TRUE(pf::Image::fromData(hostile::paintedPicturePdf(1000, 1, 1e5, by)).has_value());
  }
}

}  // namespace

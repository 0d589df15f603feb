// PDF pages of one picture whose data decodes to far more than its dictionary says (JPEG, JPEG
// 2000, JP2, JBIG2), opened and drawn as an import box does, beside a plain PDF of their size; a
// page of forms within forms whose drawing is called off 100 ms in ("stopped ms": how long it took
// to end), beside a plain page drawn whole.

#include "HostileFileBenchSupport.h"

namespace {

using namespace hostilebench;

// ---- PDF pages whose pictures decode to more than their dictionaries say ----

// Pages of one picture whose dictionary says 100 x 100 while its data is a progressive JPEG of
// 30000 x 30000 (end-of-band scans), a JPEG 2000 codestream of 30000 x 30000, a JP2 file of 60000
// x 60000, a JBIG2 page of 30000 x 30000 with a region over all of it, a JBIG2 page of 100 x 100
// whose globals hold 4,000 patterns of 255 x 255, or a CCITT picture whose parameters say 30000
// columns and rows; a page that draws one picture of 4000 x 4000 300 times as small tiles; and a
// fuzzed page whose contents, their dictionary left open, poppler reads on into such a JBIG2 picture;
// a JBIG2 page of 100 x 100 whose globals' symbol dictionary declares 100 symbols of 2000 x 2000 in
// 50 bytes (the decoder reads on past them), one of 100 honest blank symbols of 20 x 30, and one of
// 12 blank symbols of 2000 x 2000 whose 48 million pixels are coded in 2 KB.
// Each but the CCITT picture once took poppler seconds to minutes and gigabytes to draw as a box's
// thumbnail. Opened and drawn as an import box opens and draws them (Image::fromData, then the page
// as a bitmap of its size), beside a plain PDF of squares of the same size.
std::vector<std::uint8_t> pictureLiarPdf(std::int64_t which)
{
  switch (which) {
  case 0: {
    const std::vector<std::uint8_t> jpeg = testsupport::writeEndOfBandScansJpeg(30000, 30000, 1);
    return hostile::pictureDataPdf("/DCTDecode", std::string(jpeg.begin(), jpeg.end()));
  }
  case 1:
    return hostile::pictureDataPdf("/JPXDecode", hostile::jpxCodestream(30000, 30000));
  case 2:
    return hostile::pictureDataPdf("/JPXDecode", hostile::jp2File(60000, 60000));
  case 3:
    return hostile::pictureDataPdf("/JBIG2Decode", hostile::jbig2Page(30000, 30000));
  case 4:
    return hostile::pictureDataPdf("/JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>", hostile::jbig2Page(100, 100),
                                   100, {}, {hostile::streamObject(hostile::jbig2PatternDictionary(255, 255, 4000))});
  case 5:
    return hostile::pictureDataPdf("/CCITTFaxDecode /DecodeParms << /K -1 /Columns 30000 /Rows 30000 >>",
                                   std::string(20000, '\x80'));
  case 6:
    return hostile::pictureDrawnManyTimesPdf(4000, 300);
  case 8:
    return hostile::pictureDataPdf("/JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>", hostile::jbig2Page(100, 100),
                                   100, {},
                                   {hostile::streamObject(hostile::jbig2SymbolDictionary(100, 2000, 2000, 0, false))});
  case 9:
    return hostile::pictureDataPdf("/JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>", hostile::jbig2Page(100, 100),
                                   100, {}, {hostile::streamObject(hostile::jbig2SymbolDictionary(100, 20, 30))});
  case 10:
    return hostile::pictureDataPdf("/JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>", hostile::jbig2Page(100, 100),
                                   100, {}, {hostile::streamObject(hostile::jbig2SymbolDictionary(12, 2000, 2000))});
  default: {  // 7
    const std::string text = corpusFile("../pdf_page/fuzzed-contents-left-open-read-on-into-a-jbig2-picture.pdf");
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  }
}

// A page of 200 x 200 points of small grey squares, `bytes` long or a little more.
std::vector<std::uint8_t> plainSquaresPdf(std::size_t bytes)
{
  std::string content;
  for (int square = 0; content.size() + 200 < bytes; ++square) {
    content += std::to_string(square % 20 * 10) + " " + std::to_string(square / 20 % 20 * 10) + " 8 8 re f\n";
  }
  return hostile::assembledPdf("%PDF-1.4\n", {"<< /Type /Catalog /Pages 2 0 R >>",
                                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                              "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                                                  content + "endstream"});
}

void openAndDrawPdf(benchmark::State& state, const std::vector<std::uint8_t>& pdf)
{
  pf::setLogEcho(false);
  measure(state, pdf.size(), [&] {
    const std::optional<pf::Image> image = pf::Image::fromData(pdf);
    state.counters["refused"] = image ? 0 : 1;
    if (image) {
      benchmark::DoNotOptimize(image->renderedBitmap());
    }
  });
}

void PdfPictureDecodingToMoreThanItSays(benchmark::State& state)
{
  openAndDrawPdf(state, pictureLiarPdf(state.range(0)));
}

void PdfPlainOfThePictureLiarsSize(benchmark::State& state)
{
  openAndDrawPdf(state, plainSquaresPdf(pictureLiarPdf(state.range(0)).size()));
}

// A page's drawing called off as a box or window closes: forms within forms of 10^6 squares,
// within what a page may draw, drawn into a bitmap of its size; its work is called off 100 ms
// after it starts, and "stopped ms" is the time from then to its end. Beside it the plain page of
// its size drawn whole.
void PdfPageDrawingCalledOff(benchmark::State& state)
{
  pf::setLogEcho(false);
  const auto document = pf::PdfDocument::fromData(hostile::formFanOutPdf(7, 10));
  double stoppedMs = 0.0;
  for (auto _ : state) {
    std::optional<pf::Surface> surface = pf::Surface::bitmap(200, 200);
    pf::DrawingContext context(*surface);
    std::atomic<bool> calledOff{false};
    std::chrono::steady_clock::time_point calledAt;
    std::thread closer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      calledAt = std::chrono::steady_clock::now();
      calledOff = true;
    });
    {
      const pf::ScopedCancellation scope(&calledOff);
      context.drawPdfPage(*document, 0, pf::Rect(0, 0, 200, 200), 1.0);
    }
    const auto ended = std::chrono::steady_clock::now();
    closer.join();
    stoppedMs = std::max(stoppedMs, calledOff ? std::chrono::duration<double, std::milli>(ended - calledAt).count() : 0.0);
  }
  state.counters["stopped ms"] = stoppedMs;
}

void PdfPlainPageDrawnWhole(benchmark::State& state)
{
  pf::setLogEcho(false);
  const auto document = pf::PdfDocument::fromData(plainSquaresPdf(hostile::formFanOutPdf(7, 10).size()));
  for (auto _ : state) {
    std::optional<pf::Surface> surface = pf::Surface::bitmap(200, 200);
    pf::DrawingContext context(*surface);
    context.drawPdfPage(*document, 0, pf::Rect(0, 0, 200, 200), 1.0);
  }
}

// ---- PDF pages that paint a small picture over large areas ----

// A page of 1000 x 1000 points that draws a picture of 2 x 2 pixels range(1) times through a matrix
// of 100,000 points a side centred on the page (range(2) 1: as far beside it), as a picture
// resource, an inline image or through a form (range(0) 0, 1, 2): each draw on the page paints its
// million pixels as the box draws it, one beside it none. Opened and drawn as an import box does,
// beside a plain PDF of the same size.
std::vector<std::uint8_t> paintedPdf(const benchmark::State& state)
{
  return hostile::paintedPicturePdf(1000, static_cast<int>(state.range(1)), 1e5,
                                    static_cast<hostile::PaintedBy>(state.range(0)), state.range(2) != 0);
}

void PdfSmallPicturePaintedLarge(benchmark::State& state)
{
  openAndDrawPdf(state, paintedPdf(state));
}

void PdfPlainOfThePaintedPicturesSize(benchmark::State& state)
{
  openAndDrawPdf(state, plainSquaresPdf(paintedPdf(state).size()));
}

BENCHMARK(PdfPictureDecodingToMoreThanItSays)->DenseRange(0, 10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PdfPlainOfThePictureLiarsSize)->DenseRange(0, 10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PdfSmallPicturePaintedLarge)
    ->ArgsProduct({{0, 1, 2}, {1, 1000, 20000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PdfPlainOfThePaintedPicturesSize)
    ->ArgsProduct({{0, 1, 2}, {1, 1000, 20000}, {0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PdfPageDrawingCalledOff)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PdfPlainPageDrawnWhole)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

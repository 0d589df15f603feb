#include "Platform/PdfDocument.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "Platform/Cancellation.h"
#include "Platform/WorkQueue.h"
#include "Support/HostilePdf.h"

namespace {

std::atomic<bool> popplerTornDown{false};

// A program that ends while a worker of a queue no one destroys (a static's) still holds a PDF,
// as when the application quits while a box's thumbnail is drawn: the work ends and lets go of
// the document before poppler's own state is torn down at exit, never after nor beside it. In a
// process of its own, started afresh, so that poppler is first loaded there.
TEST(PdfDocument, TheProgramEndsCleanlyWhileAWorkerHoldsADocument)
{
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::uint8_t> pdf = hostile::assembledPdf(
      "%PDF-1.4\n", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
  EXPECT_EXIT(
      {
        // Registered before poppler is loaded, this runs after poppler's own exit handlers:
        // the worker lets go of its document then, unless it was stopped before.
        std::atexit([] {
          popplerTornDown = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
        std::shared_ptr<const pf::PdfDocument> document = pf::PdfDocument::fromData(pdf);
        if (!document) {
          std::exit(3);
        }
        pf::WorkQueue* thumbnails = pf::WorkQueue::serial("thumbnails").release();
        std::atomic<bool> started{false};
        thumbnails->post([document = std::move(document), &started]() mutable {
          std::atomic<bool> wanted{false};
          const pf::ScopedCancellation scope(&wanted);
          started = true;
          while (!popplerTornDown && !pf::cancellationRequested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          document.reset();
        });
        while (!started) {
          std::this_thread::yield();
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// The import boxes that hold one PDF read its outline in turn, each from a document of its own,
// through the page written as SVG by a process of its own (0.1 s each, and up to the page's time
// limit for a page that fails): the outcome is kept by the file's bytes and the page.
TEST(PdfDocument, APageWrittenAsSvgIsKeptForTheNextReader)
{
  // Bytes of their own each time the test runs: what an earlier run kept is not found.
  static int runs = 0;
  const std::string content = "1 0 0 rg 0 0 100 100 re f % run " + std::to_string(++runs);
  const std::vector<std::uint8_t> pdf = hostile::assembledPdf(
      "%PDF-1.4\n", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                     "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
  const std::shared_ptr<const pf::PdfDocument> document = pf::PdfDocument::fromData(pdf);
  ASSERT_NE(document, nullptr);
  const std::int64_t runsBefore = pf::PdfDocument::pageSvgRuns();
  const std::optional<std::string> first = document->pageAsSvg(0);
  ASSERT_TRUE(first.has_value());
  EXPECT_NE(first->find("<svg"), std::string::npos);
  EXPECT_EQ(document->pageAsSvg(0), first);
  EXPECT_EQ(document->pageAsSvg(1), std::nullopt);  // no such page: nothing is started
  EXPECT_EQ(document->pageAsSvg(0), first);
  EXPECT_EQ(pf::PdfDocument::fromData(pdf)->pageAsSvg(0), first);  // another box's document
  EXPECT_EQ(pf::PdfDocument::pageSvgRuns() - runsBefore, 1);
}

}  // namespace

namespace {

// The page drawn into a bitmap of 200 x 200 pixels (its size in points) under `flag`, and the
// pixel at its centre (Cairo's premultiplied ARGB word).
std::uint32_t drawnCentre(const pf::PdfDocument& document, const std::atomic<bool>* flag)
{
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
  cairo_t* context = cairo_create(surface);
  {
    const pf::ScopedCancellation scope(flag);
    EXPECT_TRUE(document.renderPage(0, context));
  }
  cairo_destroy(context);
  cairo_surface_flush(surface);
  const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                           100 * cairo_image_surface_get_stride(surface));
  const std::uint32_t centre = row[100];
  cairo_surface_destroy(surface);
  return centre;
}

}  // namespace

// poppler cannot be asked to stop a page, but the reads it makes of the file can be ended: a
// drawing whose work is called off (a box or window closed) ends instead of drawing the 10^8
// squares of forms within forms for minutes; and the document, whose reads were cut short, draws
// its page whole the next time.
TEST(PdfDocument, ADrawingCalledOffEndsAndTheNextOneDrawsWhole)
{
  const std::atomic<bool> calledOff{true};
  const auto fanOut = pf::PdfDocument::fromData(hostile::formFanOutPdf(9, 10));
  ASSERT_TRUE(fanOut);
  (void)drawnCentre(*fanOut, &calledOff);
  const auto squares = pf::PdfDocument::fromData(hostile::formFanOutPdf(1, 1));
  ASSERT_TRUE(squares);
  (void)drawnCentre(*squares, &calledOff);
  EXPECT_EQ(drawnCentre(*squares, nullptr), 0xff0000ffu);  // opaque blue
}

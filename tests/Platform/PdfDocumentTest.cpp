#include "Platform/PdfDocument.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace

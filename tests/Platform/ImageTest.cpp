#include "Platform/Image.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "Support/EncryptedPdf.h"
#include "Support/ExifFixtures.h"
#include "Support/HostilePdf.h"
#include "Support/JpegFixtures.h"
#include "Support/LogCapture.h"
#include "Support/PageReadBack.h"

#include "Platform/Base64.h"
#include "Platform/BlendMode.h"
#include "Platform/DrawingContext.h"
#include "Platform/Ghostscript.h"
#include "Platform/ImageCodec.h"
#include "Platform/Log.h"
#include "Platform/PdfDocument.h"
#include "Platform/PdfImageScan.h"
#include "Platform/Surface.h"

namespace {

using Rgba8 = pf::Bitmap::Rgba8;

using testsupport::QuietLog;

bool near(Rgba8 p, Rgba8 q, int tolerance = 3)
{
  return std::abs(p.red - q.red) <= tolerance && std::abs(p.green - q.green) <= tolerance &&
         std::abs(p.blue - q.blue) <= tolerance && std::abs(p.alpha - q.alpha) <= tolerance;
}

constexpr Rgba8 kRed{255, 0, 0, 255};
constexpr Rgba8 kBlue{0, 0, 255, 255};
constexpr Rgba8 kTransparent{0, 0, 0, 0};

// A page of 100 x 50 points: red top half, blue bottom-right quarter.
std::vector<std::uint8_t> drawPage(pf::Surface surface)
{
  {
    pf::DrawingContext context(surface);
    context.setFillColor(pf::Color::rgb(1, 0, 0));
    context.fillRect({0, 0, 100, 25});
    context.setFillColor(pf::Color::rgb(0, 0, 1));
    context.fillRect({50, 25, 50, 25});
  }
  EXPECT_TRUE(surface.finish());
  return surface.takeData();
}

void expectUprightPage(const pf::Bitmap& bitmap)
{
  ASSERT_EQ(bitmap.width(), 100);
  ASSERT_EQ(bitmap.height(), 50);
  EXPECT_TRUE(near(bitmap.pixel(10, 5), kRed));
  EXPECT_TRUE(near(bitmap.pixel(90, 45), kBlue));
  EXPECT_TRUE(near(bitmap.pixel(10, 45), kTransparent));
}

// Cairo writes a picture's pixels to an EPS page at up to 750 ns each and to a PDF page at up to
// 150 (a JPEG photo of 16 million pixels: 7.5 s as EPS, 2.8 s as PDF). A JPEG whose file stores
// the picture as it is read (whole, upright, 8-bit Huffman-coded grey or RGB) keeps its file,
// and a PDF or EPS page embeds that in place of the pixels, as its readers draw it.
TEST(Image, AJpegStoredAsReadIsEmbeddedInPdfAndEpsPagesAsItsFile)
{
  const auto gradient = [](int width, int components) {
    return [width, components](int y, std::uint8_t* row) {
      for (int x = 0; x < width * components; ++x) {
        row[x] = static_cast<std::uint8_t>((x * 3 + y * 5) % 256);
      }
    };
  };
  pf::Bitmap stored = *pf::Bitmap::create(64, 48);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool embedded;
  } cases[] = {
      {"colour", testsupport::writeJpeg(64, 48, {}, gradient(64, 3)), true},
      {"grey, progressive", testsupport::writeJpeg(64, 48, {.components = 1, .progressive = true}, gradient(64, 1)),
       true},
      {"arithmetic-coded, which not every reader of a page takes",
       testsupport::writeJpeg(64, 48, {.arithmetic = true}, gradient(64, 3)), false},
      {"turned by its EXIF block", testsupport::jpegWithExifOrientation(stored, 6, 72, 72), false},
      {"PNG", *pf::encodePng(stored), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<pf::Image> image = pf::Image::fromData(c.bytes);
    ASSERT_TRUE(image.has_value());
    const std::shared_ptr<const std::vector<std::uint8_t>> jpeg = image->sharedBitmapJpeg();
    EXPECT_EQ(jpeg != nullptr, c.embedded);
    if (jpeg) {
      EXPECT_EQ(*jpeg, c.bytes);
    }
    for (const bool eps : {false, true}) {
      pf::Surface page = eps ? *pf::Surface::eps({96, 96}) : *pf::Surface::pdf({96, 96});
      {
        pf::DrawingContext context(page);
        image->draw(context, {8, 8, 80, 60}, 1.0);
      }
      ASSERT_TRUE(page.finish());
      const std::string text(page.data().begin(), page.data().end());
      EXPECT_EQ(text.find("/DCTDecode") != std::string::npos, c.embedded) << (eps ? "EPS" : "PDF");
      if (c.embedded && !eps) {
        // The file's bytes as they are, and the page as the pixels draw it.
        EXPECT_NE(text.find(std::string(c.bytes.begin(), c.bytes.begin() + 200)), std::string::npos);
        pf::Surface readBack = *pf::Surface::bitmap(96, 96);
        testsupport::drawPdfPageOnWhite(page.data(), readBack);
        pf::Surface drawn =
            testsupport::drawnOnWhite([&](pf::DrawingContext& context) { image->draw(context, {8, 8, 80, 60}, 1.0); });
        const int most = testsupport::pictureDifference(readBack, drawn, false, 12, 84).most;
        EXPECT_LE(most, 24);
      }
    }
  }
}

TEST(Image, BitmapSizeFollowsResolution)
{
  auto pixels = pf::Bitmap::create(40, 30);
  pixels->fill(kRed);
  const auto png = pf::encodePng(*pixels, 144.0);
  const auto image = pf::Image::fromData(*png);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->size(), pf::Size(20, 15));
  EXPECT_EQ(image->pixelSize(), std::make_pair(40, 30));
  ASSERT_NE(image->bitmap(), nullptr);
  EXPECT_EQ(image->vectorDocument(), nullptr);
  // Rendered at its point size, and at twice that.
  const auto small = image->renderedBitmap();
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->width(), 20);
  EXPECT_TRUE(near(small->pixel(10, 7), kRed));
  EXPECT_EQ(image->renderedBitmap(2.0)->width(), 40);
}

TEST(Image, RendersBitmapsUpright)
{
  auto pixels = pf::Bitmap::create(4, 4);
  for (int x = 0; x < 4; ++x) {
    pixels->setPixel(x, 0, kRed);
    pixels->setPixel(x, 3, kBlue);
  }
  const pf::Image image = pf::Image::fromBitmap(*pixels);
  const auto rendered = image.renderedBitmap();
  ASSERT_TRUE(rendered.has_value());
  EXPECT_TRUE(near(rendered->pixel(1, 0), kRed));
  EXPECT_TRUE(near(rendered->pixel(1, 3), kBlue));
}

TEST(Image, PdfPagesAreVectorImagesOfThePageSize)
{
  const auto pdf = drawPage(*pf::Surface::pdf({100, 50}));
  const auto image = pf::Image::fromData(pdf);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->size(), pf::Size(100, 50));
  ASSERT_NE(image->vectorDocument(), nullptr);
  const auto rendered = image->renderedBitmap();
  ASSERT_TRUE(rendered.has_value());
  expectUprightPage(*rendered);
}

// A 20 x 10 point page: its left half red, the top of its right half blue (page space, y-down).
class HalvesDrawing : public pf::VectorDrawing {
public:
  pf::Size pageSize() const override { return {20, 10}; }
  void drawPage(pf::DrawingContext& context) const override
  {
    context.setFillColor(1, 0, 0, 1);
    context.fillRect({0, 0, 10, 10});
    context.setFillColor(0, 0, 1, 1);
    context.fillRect({10, 0, 10, 5});
  }
};

TEST(ImageVectorDrawing, DrawsUprightInItsBoxWithTheOpacityAsAWhole)
{
  const auto image = pf::Image::fromVectorDrawing(std::make_shared<const HalvesDrawing>());
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->size(), pf::Size(20, 10));
  EXPECT_TRUE(image->isVector());
  EXPECT_EQ(image->bitmap(), nullptr);
  const auto rendered = image->renderedBitmap(2.0);
  ASSERT_TRUE(rendered.has_value());
  ASSERT_EQ(rendered->width(), 40);
  EXPECT_TRUE(near(rendered->pixel(5, 15), kRed));
  EXPECT_TRUE(near(rendered->pixel(30, 5), kBlue));
  EXPECT_TRUE(near(rendered->pixel(30, 15), kTransparent));

  // Into a box y-up, like every image; the opacity times the global alpha, composited once
  // (a multiply blend mode of the context does not reach vector artwork).
  auto surface = pf::Surface::bitmap(40, 20);
  ASSERT_TRUE(surface.has_value());
  {
    pf::DrawingContext context(*surface);
    context.setBlendMode(pf::BlendMode::Multiply);
    context.setAlpha(0.5);
    context.setTransform(pf::AffineTransform(1, 0, 0, -1, 0, 20));
    image->draw(context, {0, 0, 40, 20}, 0.5);
  }
  const pf::Bitmap* pixels = surface->bitmap();
  ASSERT_NE(pixels, nullptr);
  EXPECT_TRUE(near(pixels->pixel(5, 15), {255, 0, 0, 64}));
  EXPECT_TRUE(near(pixels->pixel(30, 5), {0, 0, 255, 64}));
}

TEST(ImageVectorDrawing, NoDrawingOrAnEmptyPageGivesNoImage)
{
  class EmptyPage : public HalvesDrawing {
  public:
    pf::Size pageSize() const override { return {0, 10}; }
  };
  testsupport::LogCapture log;
  EXPECT_FALSE(pf::Image::fromVectorDrawing(nullptr).has_value());
  EXPECT_FALSE(pf::Image::fromVectorDrawing(std::make_shared<const EmptyPage>()).has_value());
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(Image, PdfPagesDrawFromSeveralThreadsAtOnce)
{
  const auto image = pf::Image::fromData(drawPage(*pf::Surface::pdf({100, 50})));
  ASSERT_TRUE(image.has_value());
  std::vector<std::optional<pf::Bitmap>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&image, &result] { result = image->renderedBitmap(); });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (const auto& result : results) {
    ASSERT_TRUE(result.has_value());
    expectUprightPage(*result);
  }
}

TEST(Image, EpsGoesThroughGhostscript)
{
  if (!pf::Ghostscript::isAvailable()) {
    GTEST_SKIP() << "gs is not installed";
  }
  const auto eps = drawPage(*pf::Surface::eps({100, 50}));
  const auto image = pf::Image::fromData(eps);
  ASSERT_TRUE(image.has_value());
  EXPECT_NEAR(image->size().width, 100, 0.5);
  EXPECT_NEAR(image->size().height, 50, 0.5);
  ASSERT_EQ(image->representations().size(), 1u);
  const auto* representation = std::get_if<pf::Image::EpsRepresentation>(&image->representations()[0]);
  ASSERT_NE(representation, nullptr);
  EXPECT_EQ(*representation->eps, eps);  // the original is kept
  const auto rendered = image->renderedBitmap();
  ASSERT_TRUE(rendered.has_value());
  expectUprightPage(*rendered);
}

TEST(Image, BrokenOrRunawayEpsGivesNoImage)
{
  if (!pf::Ghostscript::isAvailable()) {
    GTEST_SKIP() << "gs is not installed";
  }
  QuietLog quiet;
  const std::string broken = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n0 0 moveto undefinedthing\n";
  EXPECT_FALSE(pf::Image::fromData({reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size()}));
  // A program that never ends is stopped at the time limit.
  const std::string endless = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n{} loop\n";
  EXPECT_FALSE(pf::Ghostscript::convertEpsToPdf({reinterpret_cast<const std::uint8_t*>(endless.data()), endless.size()},
                                                std::chrono::milliseconds(300)));
}

TEST(Ghostscript, KilledRunsLeaveNothingAndResultsAreRemembered)
{
  if (!pf::Ghostscript::isAvailable()) {
    GTEST_SKIP() << "gs is not installed";
  }
  testsupport::LogCapture log;
  // gs keeps temporary files of its own in TMPDIR, and this program prints without end.
  const auto folder = std::filesystem::temp_directory_path() / ("morvalis-gs-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous ? previous : "";
  ::setenv("TMPDIR", folder.c_str(), 1);
  const std::string printing =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n{ (a line of output that never ends) print } loop\n";
  const std::span<const std::uint8_t> eps(reinterpret_cast<const std::uint8_t*>(printing.data()), printing.size());
  EXPECT_FALSE(pf::Ghostscript::convertEpsToPdf(eps, std::chrono::milliseconds(1500)));
  const bool nothingLeft = std::filesystem::is_empty(folder);
  // Asked again, the failure is answered from memory.
  log.clear();
  EXPECT_FALSE(pf::Ghostscript::convertEpsToPdf(eps, std::chrono::milliseconds(1500)));
  EXPECT_EQ(log.countContaining("remembered from an earlier conversion"), 1);
  if (previous) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(nothingLeft);

  // A conversion that worked is remembered too, and gives the same PDF.
  const auto good = drawPage(*pf::Surface::eps({20, 10}));
  const auto first = pf::Ghostscript::convertEpsToPdf(good);
  ASSERT_TRUE(first);
  EXPECT_EQ(pf::Ghostscript::convertEpsToPdf(good), first);
}

// A page check's verdict goes by what gs says and is remembered by the bytes and the page: a
// stand-in gs on the PATH notes each run and answers by a word in the file, as gs does when it
// runs out of memory, takes too long by its own clock, or reads the page through.
TEST(Ghostscript, PageChecksFollowWhatGhostscriptSaysAndAreRemembered)
{
  testsupport::LogCapture log;
  const auto folder = std::filesystem::temp_directory_path() / ("morvalis-gs-check-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "bin");
  {
    std::ofstream script(folder / "bin" / "gs");
    script << "#!/bin/sh\n"
              "for a; do case \"$a\" in *input.pdf) in=\"$a\";; esac; done\n"
              "echo run >> \"$MORVALIS_GS_MARKS/runs\"\n"
              "if grep -q MEMORY \"$in\"; then echo 'Error: /VMerror in --run--'; exit 1; fi\n"
              "if grep -q SLOW \"$in\"; then printf '\\nMorvalisPageWork 999999\\n'; exit 0; fi\n"
              "printf 'MorvalisPageWork 999999 (a page may print this)\\nMorvalisPageWork 3\\n'\n";
  }
  std::filesystem::permissions(folder / "bin" / "gs", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string savedPath = path ? path : "";
  ::setenv("PATH", ((folder / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  ::setenv("MORVALIS_GS_MARKS", folder.c_str(), 1);
  const auto runs = [&] {
    std::ifstream runsFile(folder / "runs");
    const std::string text((std::istreambuf_iterator<char>(runsFile)), std::istreambuf_iterator<char>());
    return std::count(text.begin(), text.end(), '\n');
  };
  static int testRun = 0;  // bytes of their own each time the test runs: verdicts stay remembered
  ++testRun;
  const auto pdf = [](const std::string& word) {
    const std::string text = "%PDF-1.4 stand-in " + word + " " + std::to_string(testRun) + "\n";
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  using Cost = pf::Ghostscript::PageCost;
  struct Case {
    std::string word;
    Cost cost;
    std::string reason;
  };
  const Case cases[] = {{"MEMORY", Cost::TooLarge, "this PDF takes too much memory to draw"},
                        {"SLOW", Cost::TooSlow, "this PDF takes too long to draw"},
                        {"PLAIN", Cost::Drawable, ""}};
  long expectedRuns = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    for (int ask = 0; ask < 2; ++ask) {
      pf::ImageRefusalCapture refusal;
      EXPECT_EQ(pf::Ghostscript::checkPdfPage(pdf(c.word), 0), c.cost);
      EXPECT_EQ(refusal.reason(), c.reason);
    }
    EXPECT_EQ(runs(), ++expectedRuns) << "asked again, the verdict is remembered";
  }
  // Another page of the same bytes is another check.
  EXPECT_EQ(pf::Ghostscript::checkPdfPage(pdf("PLAIN"), 1), Cost::Drawable);
  EXPECT_EQ(runs(), ++expectedRuns);
  ::setenv("PATH", savedPath.c_str(), 1);
  ::unsetenv("MORVALIS_GS_MARKS");
  std::filesystem::remove_all(folder);
  EXPECT_EQ(log.countContaining("Error, PDF refused: this PDF takes too much memory to draw"), 2);
  EXPECT_EQ(log.countContaining("Error, PDF refused: this PDF takes too long to draw (Ghostscript took 999.999 s"), 2);
}

// Several imports at once never run gs side by side (each may take 2 GiB). A stand-in gs on
// the PATH marks its run in a folder and notes when it finds another run under way.
TEST(Ghostscript, ConversionsRunOneAtATime)
{
  QuietLog quiet;
  const auto folder = std::filesystem::temp_directory_path() / ("morvalis-gs-serial-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "bin");
  {
    std::ofstream script(folder / "bin" / "gs");
    script << "#!/bin/sh\n"
              "for a; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; done\n"
              "mkdir \"$MORVALIS_GS_MARKS/running\" 2>/dev/null || : > \"$MORVALIS_GS_MARKS/overlapped\"\n"
              "echo run >> \"$MORVALIS_GS_MARKS/runs\"\n"
              "sleep 0.2\n"
              "rmdir \"$MORVALIS_GS_MARKS/running\" 2>/dev/null\n"
              "printf '%%PDF-1.4 stand-in\\n' > \"$out\"\n";
  }
  std::filesystem::permissions(folder / "bin" / "gs", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string savedPath = path ? path : "";
  // The stand-in comes first; the tools it uses come after it.
  ::setenv("PATH", ((folder / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  ::setenv("MORVALIS_GS_MARKS", folder.c_str(), 1);

  constexpr int kImports = 4;
  static int testRun = 0;  // data of its own each time the test runs: conversions stay remembered
  ++testRun;
  std::vector<std::thread> imports;
  std::vector<int> converted(kImports);
  for (int i = 0; i < kImports; ++i) {
    imports.emplace_back([i, &converted] {
      // Different data each, so that none is answered from what another converted.
      const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n% one at a time " +
                              std::to_string(::getpid()) + " " + std::to_string(testRun) + " " + std::to_string(i) +
                              "\n";
      converted[i] = pf::Ghostscript::convertEpsToPdf({reinterpret_cast<const std::uint8_t*>(eps.data()), eps.size()})
                         .has_value();
    });
  }
  for (auto& import : imports) {
    import.join();
  }
  ::setenv("PATH", savedPath.c_str(), 1);
  ::unsetenv("MORVALIS_GS_MARKS");
  std::ifstream runsFile(folder / "runs");
  const std::string runs((std::istreambuf_iterator<char>(runsFile)), std::istreambuf_iterator<char>());
  const bool overlapped = std::filesystem::exists(folder / "overlapped");
  std::filesystem::remove_all(folder);
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), kImports);
  EXPECT_FALSE(overlapped);
  for (int i = 0; i < kImports; ++i) {
    EXPECT_TRUE(converted[i]) << i;
  }
}

// Without gs an EPS cannot be shown, and a PDF is still drawn, unmeasured (drawn apart first,
// within a page's limits).
TEST(Image, WithoutGhostscriptEpsGivesNoImageAndPdfIsDrawnUnmeasured)
{
  QuietLog quiet;
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  ::setenv("PATH", "/nonexistent-folder", 1);
  const bool available = pf::Ghostscript::isAvailable();
  const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";
  const auto image = pf::Image::fromData({reinterpret_cast<const std::uint8_t*>(eps.data()), eps.size()});
  const auto pdf = pf::Image::fromData(hostile::formFanOutPdf(3, 10, "unchecked"));
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(available);
  EXPECT_FALSE(image.has_value());
  EXPECT_TRUE(pdf.has_value());
}

// poppler cannot be stopped in the middle of a page, so a page is priced before it is drawn: a
// PDF of 4.4 KB whose forms draw forms, nine levels of ten (10^8 squares), is refused with its
// reason by the count of what its forms draw (gs's check would refuse it too), and the same file
// three levels deep draws.
TEST(ImageDrawingCost, APdfPageTooCostlyToDrawIsRefusedWithItsReason)
{
  if (!pf::Ghostscript::isAvailable()) {
    GTEST_SKIP() << "gs is not installed";
  }
  testsupport::LogCapture log;
  const std::string reason = "this PDF draws parts of itself over and over, more than can be drawn in time";
  for (const int depth : {3, 9}) {
    SCOPED_TRACE(depth);
    log.clear();
    pf::ImageRefusalCapture refusal;
    const auto image = pf::Image::fromData(hostile::formFanOutPdf(depth, 10));
    if (depth == 9) {
      EXPECT_FALSE(image.has_value());
      EXPECT_EQ(refusal.reason(), reason);
      EXPECT_EQ(log.countContaining("Error, PDF refused: " + reason + " (page 1 of a file of 4438 bytes draws "), 1);
      continue;
    }
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(refusal.reason(), "");
    EXPECT_EQ(log.countContaining("PDF refused"), 0);
    const auto rendered = image->renderedBitmap();
    ASSERT_TRUE(rendered.has_value());
    EXPECT_TRUE(near(rendered->pixel(2, 197), kBlue));  // the first square, at the page's bottom left
  }
}

// gs's page check does not decode pictures, and poppler decodes each at its full size: a PDF
// whose pictures claim more pixels than its size allows (20000 x 20000 of 1 bit, deflated to some
// 50 KB) is refused before it is drawn, while a picture of a photo's size draws.
TEST(ImageDrawingCost, APdfWhosePicturesClaimMorePixelsThanItsSizeAllowsIsRefused)
{
  testsupport::LogCapture log;
  for (const bool byReference : {false, true}) {
    SCOPED_TRACE(byReference);
    log.clear();
    const std::vector<std::uint8_t> bomb = hostile::imagePdf(20000, 20000, 1, false, byReference);
    EXPECT_EQ(pf::claimedImagePixels(bomb).pixels, 400000000);
    pf::ImageRefusalCapture refusal;
    EXPECT_FALSE(pf::Image::fromData(bomb).has_value());
    EXPECT_EQ(refusal.reason(), "the PDF's pictures claim more pixels than the file can hold in use");
    EXPECT_EQ(log.countContaining("Error, PDF refused: the PDF's pictures claim more pixels than the file can hold "
                                  "in use (400,000,000 pixels claimed"),
              1);
  }
  log.clear();
  const std::vector<std::uint8_t> photo = hostile::imagePdf(3000, 2000, 8, true);
  EXPECT_EQ(pf::claimedImagePixels(photo).pixels, 6000000);
  pf::ImageRefusalCapture refusal;
  const auto image = pf::Image::fromData(photo);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(refusal.reason(), "");
  EXPECT_EQ(log.countContaining("refused"), 0);
  const auto rendered = image->renderedBitmap();
  ASSERT_TRUE(rendered.has_value());
}

// A picture's dictionary may say 100 x 100 while its data (a progressive JPEG, a JPEG 2000
// codestream or JP2 file, a JBIG2 page) decodes to 30000 x 30000 or more, which poppler decodes
// whole to draw a thumbnail: the page is refused before poppler draws it, saying why, whether gs
// is found or not; a picture whose data says what its dictionary says draws.
TEST(ImageDrawingCost, APdfWhosePictureDecodesToMoreThanItSaysIsRefused)
{
  testsupport::LogCapture log;
  const auto text = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
  const std::pair<std::string, std::string> liars[] = {
      {"/DCTDecode", text(testsupport::writeEndOfBandScansJpeg(30000, 30000, 1))},
      {"/JPXDecode", hostile::jpxCodestream(30000, 30000)},
      {"/JPXDecode", hostile::jp2File(60000, 60000)},
      {"/JBIG2Decode", hostile::jbig2Page(30000, 30000)},
  };
  const std::string reason =
      "a picture inside the PDF decodes to far more pixels than it says it has, more than the file can hold in use";
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  for (const bool withGhostscript : {true, false}) {
    if (!withGhostscript) {
      ::setenv("PATH", "/nonexistent-folder", 1);
    }
    for (const auto& [filter, data] : liars) {
      SCOPED_TRACE(filter + (withGhostscript ? " with gs" : " without gs"));
      log.clear();
      pf::ImageRefusalCapture refusal;
      EXPECT_FALSE(pf::Image::fromData(hostile::pictureDataPdf(filter, data)).has_value());
      EXPECT_EQ(refusal.reason(), reason);
      EXPECT_EQ(log.countContaining("Error, PDF refused: " + reason), 1);
    }
  }
  ::setenv("PATH", saved.c_str(), 1);
  log.clear();
  pf::ImageRefusalCapture refusal;
  const auto honest =
      pf::Image::fromData(hostile::pictureDataPdf("/JPXDecode", hostile::jpxCodestream(100, 100)));
  ASSERT_TRUE(honest.has_value());
  EXPECT_EQ(refusal.reason(), "");
  EXPECT_TRUE(honest->renderedBitmap().has_value());
}

// The sizes are found where a PDF may put them, and not where it says nothing of a picture.
TEST(ImageDrawingCost, PicturesClaimTheSizesTheirDictionariesGive)
{
  const auto deflated = [](const std::string& text) {
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(text.size())));
    uLongf size = static_cast<uLongf>(out.size());
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
  };
  const std::string objectStream = deflated("6 0 7 6 20000\n30000\n");
  const std::pair<std::string, std::int64_t> cases[] = {
      {"5 0 obj << /Type /XObject /Subtype /Image /Width 300 /Height 200 /Length 0 >>\nstream\n\nendstream endobj",
       60000},
      {"5 0 obj <</Subtype/Image/Height 200/DecodeParms<</Columns 9>>/Width 300>> endobj 6 0 obj "
       "<</Subtype/Image/Width 10/Height 10>> endobj",
       60100},
      {"5 0 obj << /Subtype /Image /Width 6 0 R /Height 7 0 R >> endobj 6 0 obj 20000 endobj 7 0 obj\n30000\nendobj",
       600000000},
      {"5 0 obj << /Subtype /Image /Width 6 0 R /Height 7 0 R >> endobj 8 0 obj << /Type /ObjStm /N 2 /First 8 "
       "/Filter /FlateDecode /Length " +
           std::to_string(objectStream.size()) + " >>\nstream\n" + objectStream + "\nendstream endobj",
       600000000},
      {"% /Subtype /Image /Width 20000 /Height 20000\n5 0 obj << /Note (<< /Subtype /Image /Width 9 /Height 9 >>) "
       "/Subtype /Form /Width 20000 /Height 20000 >> endobj",
       0},
      {"5 0 obj << /Subtype /Image /Width 8 0 R /Height 100 >> endobj", 0},
      {"4 0 obj " + std::string(100000, '<') + " endobj 5 0 obj << /Subtype /Image /Width 30 /Height 20 >> endobj", 600},
  };
  for (const auto& [text, pixels] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(pf::claimedImagePixels({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).pixels, pixels);
  }
}

// Inline images in a content stream are pictures as well: a page of 2 KB whose deflated content
// draws a thousand of 20000 x 20000 (poppler decodes each at its full size) is refused with the
// reason, and a page of a few small ones draws.
TEST(ImageDrawingCost, APdfWhoseInlineImagesClaimMorePixelsThanItsSizeAllowsIsRefused)
{
  testsupport::LogCapture log;
  const std::vector<std::uint8_t> bomb = hostile::inlineImagePdf(1000, 20000, 20000);
  ASSERT_LT(bomb.size(), 4000u);
  pf::ImageRefusalCapture refusal;
  EXPECT_FALSE(pf::Image::fromData(bomb).has_value());
  EXPECT_EQ(refusal.reason(), "the PDF's pictures claim more pixels than the file can hold in use");
  EXPECT_EQ(log.countContaining("Error, PDF refused: the PDF's pictures claim more pixels than the file can hold in "
                                "use (400,000,000,000 pixels claimed by the pictures of page 1 of a file of "),
            1);
  log.clear();
  pf::ImageRefusalCapture none;
  const auto image = pf::Image::fromData(hostile::inlineImagePdf(3, 40, 30));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(none.reason(), "");
  EXPECT_EQ(log.countContaining("refused"), 0);
  EXPECT_TRUE(image->renderedBitmap().has_value());
}

// A content stream that inflates past what the file allows to be read through cannot have its
// inline images counted: the PDF is refused, saying so.
TEST(ImageDrawingCost, APdfWhoseDrawingInflatesPastItsAllowanceIsRefused)
{
  testsupport::LogCapture log;
  const std::string content = std::string(std::size_t{6} << 20, ' ') + "0 0 1 rg 0 0 10 10 re f\n";
  const std::string data = hostile::deflated(content);
  const std::vector<std::uint8_t> pdf = hostile::assembledPdf(
      "%PDF-1.4\n", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Contents 4 0 R >>",
                     "<< /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                         "\nendstream"});
  pf::ImageRefusalCapture refusal;
  EXPECT_FALSE(pf::Image::fromData(pdf).has_value());
  EXPECT_EQ(refusal.reason(), "the PDF's drawing cannot be read through to count its pictures");
  EXPECT_EQ(log.countContaining("Error, PDF refused: the PDF's drawing cannot be read through to count its pictures "
                                "(the pictures of page 1 of a file of " +
                                std::to_string(pdf.size()) + " bytes: its content streams inflate to more than 4,194,304 bytes)"),
            1);
}

// An encrypted PDF that opens without a password is priced as a plain one: a page whose content
// draws a thousand inline pictures of 20000 x 20000 is refused, whichever encryption hides it,
// and a page of a black lower half and a small inline picture is drawn as poppler decrypts it.
// One that needs a password is refused by poppler before anything is counted.
TEST(ImageDrawingCost, AnEncryptedPdfIsPricedAsAPlainOne)
{
  testsupport::LogCapture log;
  const auto page = [](const std::string& content) {
    const std::string data = hostile::deflated(content);
    return std::vector<std::string>{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
        "<< /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"};
  };
  std::string bomb;
  for (int i = 0; i < 1000; ++i) {
    bomb += "q 100 0 0 100 0 0 cm BI /W 20000 /H 20000 /CS /G /BPC 8 ID \x7f\x7f EI Q\n";
  }
  const auto honest =
      page("0 0 1 rg 0 0 100 50 re f q 10 0 0 10 80 80 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x80\x80\x80\x80 EI Q");
  for (const hostile::PdfEncryption& encryption : hostile::encryptionsOpenedWithoutPassword()) {
    SCOPED_TRACE(encryption.name);
    log.clear();
    {
      pf::ImageRefusalCapture refusal;
      EXPECT_FALSE(pf::Image::fromData(hostile::encryptedPdf(page(bomb), encryption)).has_value());
      EXPECT_EQ(refusal.reason(), "the PDF's pictures claim more pixels than the file can hold in use");
      EXPECT_EQ(log.countContaining("(400,000,000,000 pixels claimed by the pictures of page 1 of a file of "), 1);
    }
    pf::ImageRefusalCapture refusal;
    const auto image = pf::Image::fromData(hostile::encryptedPdf(honest, encryption));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(refusal.reason(), "");
    const auto rendered = image->renderedBitmap();
    ASSERT_TRUE(rendered.has_value());
    EXPECT_TRUE(near(rendered->pixel(50, 75), kBlue));
    EXPECT_TRUE(near(rendered->pixel(50, 25), kTransparent));
    EXPECT_TRUE(near(rendered->pixel(85, 15), Rgba8{128, 128, 128, 255}, 8));
  }
  hostile::PdfEncryption withPassword = hostile::encryptionsOpenedWithoutPassword().front();
  withPassword.userPassword = "user";
  log.clear();
  EXPECT_FALSE(pf::Image::fromData(hostile::encryptedPdf(page(bomb), withPassword)).has_value());
  EXPECT_EQ(log.countContaining("pixels claimed"), 0);
  // An /Encrypt that is not a dictionary: poppler takes the file as plain (its streams then say
  // nothing it can draw), the count cannot read them and says so.
  const std::vector<std::uint8_t> encrypted =
      hostile::encryptedPdf(page(bomb), hostile::encryptionsOpenedWithoutPassword()[1]);
  std::string text(encrypted.begin(), encrypted.end());
  text.replace(text.find("/Encrypt 5 0 R"), 14, "/Encrypt (5 0 R)");
  const std::vector<std::uint8_t> garbled(text.begin(), text.end());
  log.clear();
  pf::ImageRefusalCapture refusal;
  EXPECT_FALSE(pf::Image::fromData(garbled).has_value());
  EXPECT_EQ(refusal.reason(), "the PDF's encryption is unknown or inconsistent, so its pictures cannot be counted");
  EXPECT_EQ(log.countContaining("Error, PDF refused: the PDF's encryption is unknown or inconsistent, so its pictures "
                                "cannot be counted (the pictures of page 1 of a file of " +
                                std::to_string(garbled.size()) +
                                " bytes: its streams are encrypted in a way not known here, its trailers do not agree "
                                "on how, or they need a password)"),
            1);
  // Two encrypted copies of a page run together, the second's trailer within a stream's data:
  // poppler, repairing the file, decrypts the page to a picture of 20000 x 20000 that the count
  // would not have seen had it read the streams as plain.
  std::ifstream in(std::filesystem::path(MORVALIS_TEST_DATA_DIR) / "Pdf" / "encrypted-two-revisions.pdf",
                   std::ios::binary);
  const std::vector<std::uint8_t> twoRevisions((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(twoRevisions.empty());
  log.clear();
  pf::ImageRefusalCapture twoRevisionsRefusal;
  EXPECT_FALSE(pf::Image::fromData(twoRevisions).has_value());
  EXPECT_EQ(twoRevisionsRefusal.reason(),
            "the PDF's encryption is unknown or inconsistent, so its pictures cannot be counted");
  EXPECT_EQ(log.countContaining("Error, PDF refused: the PDF's encryption is unknown or inconsistent"), 1);
}

// A long PDF of compressed scans is priced by the page drawn: four pages of a picture of 6000 x
// 6000 of 1 bit each (36 million pixels, 144 million in all) open at any page, and a page whose
// own picture claims too much is refused for itself.
TEST(ImageDrawingCost, APdfPageIsPricedByThePicturesItDraws)
{
  testsupport::LogCapture log;
  const std::vector<std::uint8_t> scans = hostile::picturePagesPdf(4, 6000, 6000);
  EXPECT_EQ(pf::claimedImagePixels(scans).pixels, 144000000);
  for (const int pageIndex : {0, 3}) {
    SCOPED_TRACE(pageIndex);
    pf::ImageRefusalCapture refusal;
    const auto image = pf::Image::fromPdf(scans, pageIndex);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(refusal.reason(), "");
  }
  EXPECT_EQ(log.countContaining("refused"), 0);
  pf::ImageRefusalCapture refusal;
  EXPECT_FALSE(pf::Image::fromPdf(hostile::picturePagesPdf(2, 8000, 8000), 1).has_value());
  EXPECT_EQ(refusal.reason(), "the PDF's pictures claim more pixels than the file can hold in use");
  EXPECT_EQ(log.countContaining("(64,000,000 pixels claimed by the pictures of page 2 of a file of "), 1);
}

// PDFs written by the programs here (cairo, as our own export writes them; rsvg-convert;
// Ghostscript's ps2pdf, which puts small pictures inline, deflated and predicted, and gs
// encrypting them) are taken, and their pictures counted at their own sizes.
TEST(ImageDrawingCost, PdfsOfTheToolsHereAreTakenWithTheirPicturesCounted)
{
  auto bitmap = pf::Bitmap::create(30, 20);
  ASSERT_TRUE(bitmap.has_value());
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      bitmap->setPixel(x, y, {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 12), 90, 255});
    }
  }
  const auto png = pf::encodePng(*bitmap);
  ASSERT_TRUE(png.has_value());
  const auto folder = std::filesystem::temp_directory_path() / ("morvalis-pdf-tools-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
  };
  const auto read = [&](const std::string& name) {
    std::ifstream file(folder / name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
  };
  const auto runs = [&](const std::string& command) {
    return std::system(("cd '" + folder.string() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
  };
  std::vector<std::pair<std::vector<std::uint8_t>, std::int64_t>> pdfs;  // and the pixels claimed
  {
    auto surface = pf::Surface::pdf(pf::Size(100, 100));
    ASSERT_TRUE(surface.has_value());
    {
      pf::DrawingContext context(*surface);
      context.drawBitmap(*bitmap, pf::Rect(10, 10, 60, 40), 1.0);
    }
    ASSERT_TRUE(surface->finish());
    pdfs.emplace_back(surface->takeData(), 600);
  }
  if (runs("command -v rsvg-convert")) {
    const std::string base64 = pf::base64Encoded(*png);
    write("picture.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><image width=\"60\" "
                         "height=\"40\" href=\"data:image/png;base64," +
                             base64 + "\"/><rect x=\"70\" y=\"70\" width=\"10\" height=\"10\" fill=\"red\"/></svg>");
    ASSERT_TRUE(runs("rsvg-convert -f pdf -o svg.pdf picture.svg"));
    pdfs.emplace_back(read("svg.pdf"), 600);
  }
  if (pf::Ghostscript::isAvailable() && runs("command -v ps2pdf")) {
    std::string small;
    std::string row;
    for (int i = 0; i < 256; ++i) {
      small += "0123456789abcdef"[i * 13 % 256 >> 4];
      small += "0123456789abcdef"[i * 13 % 16];
    }
    for (int i = 0; i < 400; ++i) {
      row += "0123456789abcdef"[i * 7 % 256 >> 4];
      row += "0123456789abcdef"[i * 7 % 16];
    }
    write("pictures.ps", "%!PS\n<< /PageSize [100 100] >> setpagedevice\ngsave 10 10 translate 40 40 scale 16 16 8 "
                         "[16 0 0 16 0 0] {<" +
                             small + ">} image grestore\ngsave 50 50 translate 40 30 scale 400 300 8 [400 0 0 300 0 0] {<" +
                             row + ">} image grestore\nshowpage\n");
    ASSERT_TRUE(runs("ps2pdf pictures.ps ps.pdf"));
    pdfs.emplace_back(read("ps.pdf"), 16 * 16 + 400 * 300);
    // Encrypted by gs (RC4 of 40 and of 128 bits, an owner's password and no user's): the small
    // picture inline, in the encrypted content stream.
    for (const char* revision : {"-dEncryptionR=2 -dKeyLength=40", "-dEncryptionR=3 -dKeyLength=128"}) {
      ASSERT_TRUE(runs(std::string("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOwnerPassword=o "
                                   "-sUserPassword= ") +
                       revision + " -sOutputFile=encrypted.pdf pictures.ps"));
      pdfs.emplace_back(read("encrypted.pdf"), 16 * 16 + 400 * 300);
      EXPECT_NE(std::string(pdfs.back().first.begin(), pdfs.back().first.end()).find("/Encrypt"), std::string::npos);
    }
  }
  for (const auto& [pdf, pixels] : pdfs) {
    SCOPED_TRACE(pixels);
    const pf::PictureClaim claim = pf::claimedPagePixels(pdf, 0, 1);
    EXPECT_EQ(claim.pixels, pixels);
    EXPECT_TRUE(claim.pageTraced);
    EXPECT_EQ(claim.unreadable, pf::PictureClaim::Unreadable::No);
    EXPECT_EQ(pf::claimedImagePixels(pdf).pixels, pixels);
    pf::ImageRefusalCapture refusal;
    const auto image = pf::Image::fromData(pdf);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(refusal.reason(), "");
  }
  std::filesystem::remove_all(folder);
}

// Forms within forms are refused by the count of what they draw, whatever gs makes of the page:
// damaged as a fuzzer damaged them, gs gives up on the page at once, and poppler would repair the
// file and draw its 10^8 forms for minutes; without gs nothing else would stop them.
TEST(ImageDrawingCost, FormsWithinFormsAreRefusedWhateverGhostscriptSays)
{
  testsupport::LogCapture log;
  const std::string reason = "this PDF draws parts of itself over and over, more than can be drawn in time";
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  for (const bool withGhostscript : {true, false}) {
    if (!withGhostscript) {
      ::setenv("PATH", "/nonexistent-folder", 1);
    }
    for (const auto& pdf : {hostile::damagedFormFanOutPdf(9, 10), hostile::formFanOutPdf(9, 10, "no gs")}) {
      SCOPED_TRACE(std::to_string(withGhostscript) + " " + std::to_string(pdf.size()));
      log.clear();
      pf::ImageRefusalCapture refusal;
      EXPECT_FALSE(pf::Image::fromData(pdf).has_value());
      EXPECT_EQ(refusal.reason(), reason);
      EXPECT_EQ(log.countContaining("Error, PDF refused: " + reason + " (page 1 of a file of " +
                                    std::to_string(pdf.size()) + " bytes draws "),
                1);
    }
  }
  ::setenv("PATH", saved.c_str(), 1);
}

// A picture drawn many times is decoded as many times: one of 4000 x 4000 drawn 300 times as small
// tiles (a file of 49 KB that took poppler over a minute without gs) is refused with its reason,
// with or without gs; drawn twice it opens and draws.
TEST(ImageDrawingCost, APictureDrawnOverAndOverIsRefusedWhateverGhostscriptSays)
{
  testsupport::LogCapture log;
  const std::string reason = "this PDF draws parts of itself over and over, more than can be drawn in time";
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  const std::vector<std::uint8_t> many = hostile::pictureDrawnManyTimesPdf(4000, 300);
  for (const bool withGhostscript : {true, false}) {
    SCOPED_TRACE(withGhostscript);
    if (!withGhostscript) {
      ::setenv("PATH", "/nonexistent-folder", 1);
    }
    log.clear();
    pf::ImageRefusalCapture refusal;
    EXPECT_FALSE(pf::Image::fromData(many).has_value());
    EXPECT_EQ(refusal.reason(), reason);
    EXPECT_EQ(log.countContaining(" and decodes its pictures again for 4,784,000,000 pixels more, more than the "), 1);
    pf::ImageRefusalCapture none;
    const auto twice = pf::Image::fromData(hostile::pictureDrawnManyTimesPdf(4000, 2));
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(none.reason(), "");
    EXPECT_TRUE(twice->renderedBitmap(0.5).has_value());
  }
  ::setenv("PATH", saved.c_str(), 1);
}

// Honest pages that draw forms many times open and draw: a symbol drawn 3000 times, from the
// page's content or an annotation's appearance, forms 60 deep drawing one another once, and forms
// three deep in a file damaged so that gs gives up on the page (poppler repairs it).
TEST(ImageDrawingCost, PagesThatDrawAFormManyTimesOpen)
{
  testsupport::LogCapture log;
  const std::pair<std::string, std::vector<std::uint8_t>> cases[] = {
      {"symbol map", hostile::symbolMapPdf(3000)},
      {"symbol map from an annotation", hostile::symbolMapPdf(3000, 1, true)},
      {"narrow forms, 60 deep", hostile::symbolMapPdf(1, 60)},
      {"damaged forms three deep", hostile::damagedFormFanOutPdf(3, 10)},
  };
  for (const auto& [name, pdf] : cases) {
    SCOPED_TRACE(name);
    pf::ImageRefusalCapture refusal;
    const auto image = pf::Image::fromData(pdf);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(refusal.reason(), "");
    const auto rendered = image->renderedBitmap();
    ASSERT_TRUE(rendered.has_value());
    bool blue = false;
    for (int y = 0; y < rendered->height() && !blue; ++y) {
      for (int x = 0; x < rendered->width() && !blue; ++x) {
        blue = near(rendered->pixel(x, y), kBlue, 60);
      }
    }
    EXPECT_TRUE(blue);
  }
  EXPECT_EQ(log.countContaining("refused"), 0);
}

// An EPS is a program: a loop of 10^8 strokes in 140 bytes is stopped at the conversion's limit,
// which goes by its size, and forms within forms, which gs keeps as forms in the PDF it makes in a
// moment, are stopped when what that PDF draws is counted; either way the box is told why.
TEST(ImageDrawingCost, AnEpsTooCostlyToDrawIsStoppedAtItsLimitWithItsReason)
{
  if (!pf::Ghostscript::isAvailable()) {
    GTEST_SKIP() << "gs is not installed";
  }
  testsupport::LogCapture log;
  const std::string overAndOver = "this EPS draws parts of itself over and over, more than can be drawn in time";
  const std::string cases[][3] = {
      {hostile::strokeLoopEps(100000000), "Error, EPS to PDF conversion stopped: gs took longer than 2 s",
       "this EPS takes too long to draw"},
      {hostile::formFanOutEps(9, 10), "Error, EPS refused: " + overAndOver + " (page 1 of a file of ", overAndOver},
  };
  for (const auto& [eps, line, reason] : cases) {
    SCOPED_TRACE(line);
    log.clear();
    pf::ImageRefusalCapture refusal;
    EXPECT_FALSE(pf::Image::fromData({reinterpret_cast<const std::uint8_t*>(eps.data()), eps.size()}));
    EXPECT_EQ(refusal.reason(), reason);
    EXPECT_EQ(log.countContaining(line), 1);
  }
  // The same forms three levels deep draw.
  const std::string harmless = hostile::formFanOutEps(3, 10);
  const auto image = pf::Image::fromData({reinterpret_cast<const std::uint8_t*>(harmless.data()), harmless.size()});
  ASSERT_TRUE(image.has_value());
  const auto rendered = image->renderedBitmap();
  ASSERT_TRUE(rendered.has_value());
  EXPECT_TRUE(near(rendered->pixel(2, 197), kBlue));
}

// A page gs could not measure, whose drawing apart cannot even start (its program missing, or one
// the system will not run), is refused with that reason, not as too costly: nothing was learnt of
// the page. Once the program runs again, the same page is drawn apart and taken.
TEST(ImageDrawingCost, APageThatCannotBeDrawnApartSaysItsProgramDidNotStart)
{
  if (!pf::Ghostscript::isAvailable()) {
    GTEST_SKIP() << "gs is not installed";
  }
  struct ProgramRestored {
    ~ProgramRestored() { pf::PdfDocument::setPageSvgProgram(std::nullopt); }
  } restored;
  static int runs = 0;
  const std::vector<std::uint8_t> pdf = hostile::damagedFormFanOutPdf(3, 10, "not started " + std::to_string(++runs));
  for (const std::string& program : {std::string(), std::string("/nonexistent/morvalis-pdf-page-svg")}) {
    SCOPED_TRACE(program);
    testsupport::LogCapture log;
    pf::ImageRefusalCapture refusal;
    pf::PdfDocument::setPageSvgProgram(program);
    EXPECT_FALSE(pf::Image::fromData(pdf).has_value());
    EXPECT_EQ(refusal.reason(), "this PDF could not be measured by Ghostscript, and the program that draws such a page "
                                "apart could not be started");
    EXPECT_EQ(log.countContaining("Error, PDF refused: this PDF could not be measured by Ghostscript, and the program "
                                  "that draws such a page apart could not be started (page 1 of "),
              1);
    EXPECT_EQ(log.countContaining("time and memory"), 0);
  }
  pf::PdfDocument::setPageSvgProgram(std::nullopt);
  EXPECT_TRUE(pf::Image::fromData(pdf).has_value());
}

// Without gs no page is measured, and none is drawn unmeasured here (where a picture poppler is
// decoding cannot be stopped): each is drawn once in a process of its own first, within a page's
// limits, and refused with its reason when that process cannot start.
TEST(ImageDrawingCost, WithoutGhostscriptAPageIsDrawnApartFirst)
{
  struct Restored {
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    ~Restored()
    {
      ::setenv("PATH", path.c_str(), 1);
      pf::PdfDocument::setPageSvgProgram(std::nullopt);
    }
  } restored;
  ASSERT_EQ(::setenv("PATH", "/nonexistent", 1), 0);
  ASSERT_FALSE(pf::Ghostscript::isAvailable());
  static int runs = 0;
  ++runs;
  const std::vector<std::uint8_t> drawn = hostile::formFanOutPdf(3, 10, "without gs " + std::to_string(runs));
  const std::int64_t before = pf::PdfDocument::pageSvgRuns();
  const auto image = pf::Image::fromData(drawn);
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(image->renderedBitmap().has_value());
  EXPECT_EQ(pf::PdfDocument::pageSvgRuns(), before + 1);

  testsupport::LogCapture log;
  pf::ImageRefusalCapture refusal;
  pf::PdfDocument::setPageSvgProgram(std::string());
  EXPECT_FALSE(pf::Image::fromData(hostile::formFanOutPdf(3, 10, "without gs, not started " + std::to_string(runs))));
  EXPECT_EQ(refusal.reason(), "this PDF could not be measured by Ghostscript, and the program that draws such a page "
                              "apart could not be started");
}

// What counts is the time gs says it spent on the page, not its start: a thousand squares are more
// than a millisecond's work and well within a minute's, whatever the machine.
TEST(ImageDrawingCost, TheTimeGhostscriptSpentOnThePageIsWhatCounts)
{
  if (!pf::Ghostscript::isAvailable()) {
    GTEST_SKIP() << "gs is not installed";
  }
  testsupport::LogCapture log;
  const std::vector<std::uint8_t> pdf = hostile::formFanOutPdf(4, 10, "own clock");
  EXPECT_EQ(pf::Ghostscript::checkPdfPage(pdf, 0, std::chrono::minutes(1)), pf::Ghostscript::PageCost::Drawable);
  pf::ImageRefusalCapture refusal;
  EXPECT_EQ(pf::Ghostscript::checkPdfPage(pdf, 0, std::chrono::milliseconds(1)), pf::Ghostscript::PageCost::TooSlow);
  EXPECT_EQ(refusal.reason(), "this PDF takes too long to draw");
  EXPECT_EQ(log.countContaining("Error, PDF refused: this PDF takes too long to draw (Ghostscript took "), 1);
}

// gs may give up on a damaged page at once and end with success: its time then says nothing of
// the page, which is unmeasured, not drawable, and gets no more than a measured page: poppler
// draws it once in a process of its own within a page's limits before it is taken. A Cairo PDF
// whose cross-reference offsets are all off, which gs repairs and reads through, is measured and
// draws.
TEST(ImageDrawingCost, APageGhostscriptGivesUpOnIsUnmeasured)
{
  if (!pf::Ghostscript::isAvailable()) {
    GTEST_SKIP() << "gs is not installed";
  }
  testsupport::LogCapture log;
  EXPECT_EQ(pf::Ghostscript::checkPdfPage(hostile::damagedFormFanOutPdf(3, 10, "gives up"), 0),
            pf::Ghostscript::PageCost::Unmeasured);
  EXPECT_EQ(log.countContaining("Warning, PDF page 1 not measured: Ghostscript could not read it "
                                "(it did not read the page through: Error: Page drawing error occurred."),
            1);
  // Bytes of their own each run: the outcome of a page drawn apart is kept by its bytes.
  static int runs = 0;
  const std::int64_t drawnApart = pf::PdfDocument::pageSvgRuns();
  EXPECT_TRUE(
      pf::Image::fromData(hostile::damagedFormFanOutPdf(3, 10, "drawn apart " + std::to_string(++runs))).has_value());
  EXPECT_EQ(pf::PdfDocument::pageSvgRuns() - drawnApart, 1);

  auto surface = pf::Surface::pdf(pf::Size(100, 100));
  ASSERT_TRUE(surface.has_value());
  {
    pf::DrawingContext context(*surface);
    context.setFillColor(0, 0, 1, 1);
    context.fillRect(pf::Rect(0, 0, 100, 100));
  }
  ASSERT_TRUE(surface->finish());
  std::vector<std::uint8_t> shifted = surface->takeData();
  const std::string comment = "% every offset after this line is off by its length\n";
  const auto firstLine = std::find(shifted.begin(), shifted.end(), '\n') + 1;
  shifted.insert(firstLine, comment.begin(), comment.end());
  log.clear();
  EXPECT_EQ(pf::Ghostscript::checkPdfPage(shifted, 0), pf::Ghostscript::PageCost::Drawable);
  const auto image = pf::Image::fromData(shifted);
  ASSERT_TRUE(image.has_value());
  const auto rendered = image->renderedBitmap();
  ASSERT_TRUE(rendered.has_value());
  EXPECT_TRUE(near(rendered->pixel(50, 50), kBlue));
  EXPECT_EQ(log.countContaining("Warning"), 0);
}

// The limits grow with the file, up to a most.
TEST(ImageDrawingCost, LimitsAreInProportionToTheFile)
{
  using std::chrono::milliseconds;
  EXPECT_EQ(pf::Ghostscript::pageCheckTimeLimit(0), milliseconds(400));
  EXPECT_EQ(pf::Ghostscript::pageCheckTimeLimit(std::size_t{2} << 20), milliseconds(1400));
  EXPECT_EQ(pf::Ghostscript::pageCheckTimeLimit(std::size_t{1} << 30), milliseconds(20000));
  EXPECT_EQ(pf::Ghostscript::conversionTimeLimit(std::size_t{1} << 20), milliseconds(4000));
  EXPECT_EQ(pf::Ghostscript::conversionTimeLimit(std::size_t{1} << 30), milliseconds(30000));
  EXPECT_EQ(pf::Ghostscript::conversionOutputLimit(1000), (std::uint64_t{16} << 20) + 16000);
  EXPECT_EQ(pf::Ghostscript::conversionOutputLimit(std::size_t{1} << 30), std::uint64_t{1} << 30);
}

TEST(Image, UnreadableDataGivesNoImage)
{
  QuietLog quiet;
  const std::string cases[] = {"", "not an image", "%PDF-1.4 but nothing else"};
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_FALSE(pf::Image::fromData({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
  }
  EXPECT_FALSE(pf::Image::fromFile("/nonexistent-folder/picture.png").has_value());
}

}  // namespace

// What a PDF costs to open as an import opens it (Image::fromData: poppler opens it, Ghostscript
// reads its page through in a process of its own, and a page too costly is refused), and then to
// draw into a bitmap of its page size, beside the same with no gs to be found (poppler opens and
// draws the page unchecked, as before the check): a PDF of 4.4 KB whose forms draw forms, nine
// levels of ten (10^8 squares, refused), the same file fewer levels deep drawn unchecked (each
// level costs ten times the one above), the same forms in a file damaged so that gs gives up on
// its page at once (refused by the count of what its forms draw; drawn as before that count, at
// fewer levels), a plain PDF of the same size, and a large plain PDF of
// about 1 MB written by Cairo; a PDF of some 390 KB holding one picture of 20000 x 20000 (refused
// by the count of the pixels its pictures claim, before gs or poppler draw it, and drawn as before
// any check), a plain PDF of its size, and a PDF of a photo-sized picture; a PDF of 2 KB whose
// deflated content draws a thousand inline images of 20000 x 20000 (refused by the same count,
// its content read through; drawn as before any check, poppler decodes the first at its full size
// and takes the rest of the stream as its data), and a plain PDF of its size; the same inline
// image bomb encrypted with RC4 of 128 bits (an owner's password, no user's: poppler opens it
// without one), opened, drawn as before any check, and a plain PDF of its size; the inline image
// bomb with its content's heading hidden in a string that never ends, and the encrypted one with
// a trailer that never closes (cut off, or run over into an object after it), beside a plain PDF
// of its size; and a plain page
// of some 140 KB of squares encrypted (RC4 128 bits, AES-128, AES-256) beside the same page
// unencrypted, opened and drawn; annotations sharing an appearance and a content stream
// holding a false end before its draws (the last group). The time is this process's processor time. Counters: "wall s" the
// real time, "gs cpu s" the processor time of the gs processes it ran, "peak MB" the heap held at
// most during the open and draw (HeapCounter), "gs peak MB" the largest resident size of any gs
// process so far, and "file KB" the PDF's size.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include "HeapCounter.h"
#include "Platform/Bitmap.h"
#include "Platform/DrawingContext.h"
#include "Platform/Image.h"
#include "Platform/Log.h"
#include "Platform/PdfDocument.h"
#include "Platform/Surface.h"
#include "Support/EncryptedPdf.h"
#include "Support/HostilePdf.h"

namespace {

double processSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1.0e9;
}

struct ChildUsage {
  double seconds = 0.0;
  double peakMB = 0.0;
};

ChildUsage childUsage()
{
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return {static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6,
          static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The bytes with a comment of their own after the end, so that no result remembered of an
// earlier iteration answers (the check remembers its results by the bytes).
std::vector<std::uint8_t> fresh(std::vector<std::uint8_t> pdf)
{
  static int serial = 0;
  const std::string note = "% iteration " + std::to_string(++serial) + "\n";
  pdf.insert(pdf.end(), note.begin(), note.end());
  return pdf;
}

// Runs `open` (given fresh bytes of `pdf`) once per iteration, with the counters above.
template <typename Open>
void measure(benchmark::State& state, const std::vector<std::uint8_t>& pdf, const Open& open)
{
  pf::setLogEcho(false);
  double peakMB = 0.0;
  double childSeconds = 0.0;
  double wall = 0.0;
  for (auto _ : state) {
    const std::vector<std::uint8_t> bytes = fresh(pdf);
    const std::size_t before = heapcounter::bytesInUse();
    heapcounter::restartPeak();
    const ChildUsage childStart = childUsage();
    const double start = processSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    open(bytes);
    state.SetIterationTime(processSeconds() - start);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    childSeconds += childUsage().seconds - childStart.seconds;
    peakMB = std::max(peakMB, static_cast<double>(heapcounter::peakBytes() - before) / 1.0e6);
  }
  const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["gs cpu s"] = childSeconds / iterations;
  state.counters["wall s"] = wall / iterations;
  state.counters["gs peak MB"] = childUsage().peakMB;
  state.counters["peak MB"] = peakMB;
  state.counters["file KB"] = static_cast<double>(pdf.size()) / 1.0e3;
}

// As an import box: the image, then its page drawn into a bitmap of its size.
void openAndDraw(const std::vector<std::uint8_t>& bytes)
{
  const std::optional<pf::Image> image = pf::Image::fromData(bytes);
  if (image) {
    benchmark::DoNotOptimize(image->renderedBitmap());
  }
}

// As before the check: the same with no gs to be found, so that poppler opens and draws the page
// unchecked.
void openAndDrawUnchecked(const std::vector<std::uint8_t>& bytes)
{
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  ::setenv("PATH", "/nonexistent-folder", 1);
  openAndDraw(bytes);
  ::setenv("PATH", saved.c_str(), 1);
}

// As before any check: poppler opens the page and draws it, with neither gs's page check nor the
// count of the pixels the pictures claim.
void drawAsBefore(const std::vector<std::uint8_t>& bytes)
{
  auto document = pf::PdfDocument::fromData(bytes);
  if (!document) {
    return;
  }
  const pf::Size size = *document->pageSize(0);
  std::vector<pf::Image::Representation> representations;
  representations.emplace_back(std::in_place_type<pf::Image::PdfRepresentation>, std::move(document), 0);
  const pf::Image image(size, std::move(representations));
  benchmark::DoNotOptimize(image.renderedBitmap());
}

// A page of plain squares, in a content stream of about `bytes`.
std::vector<std::uint8_t> plainPdf(std::size_t bytes)
{
  std::string content;
  for (int i = 0; content.size() + 40 < bytes; ++i) {
    content += std::to_string(i % 19 * 10) + " " + std::to_string(i / 19 % 19 * 10) + " 8 8 re f\n";
  }
  std::string pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                    "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >> endobj\n"
                    "4 0 obj << /Length " +
                    std::to_string(content.size()) + " >> stream\n" + content +
                    "endstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
  return {pdf.begin(), pdf.end()};
}

// About 1 MB of PDF from Cairo: a page of 600 x 600 points with 11,500 random curved shapes.
const std::vector<std::uint8_t>& largePdf()
{
  static const std::vector<std::uint8_t> pdf = [] {
    std::optional<pf::Surface> surface = pf::Surface::pdf(pf::Size(600, 600));
    {
      pf::DrawingContext context(*surface);
      std::mt19937 random(11);
      std::uniform_real_distribution<double> at(0.0, 600.0);
      std::uniform_real_distribution<double> step(-20.0, 20.0);
      std::uniform_real_distribution<double> channel(0.0, 1.0);
      for (int shape = 0; shape < 11500; ++shape) {
        cairo_t* cairo = context.handle();
        const double x = at(random);
        const double y = at(random);
        cairo_move_to(cairo, x, y);
        for (int piece = 0; piece < 3; ++piece) {
          cairo_rel_curve_to(cairo, step(random), step(random), step(random), step(random), step(random), step(random));
        }
        cairo_close_path(cairo);
        cairo_set_source_rgba(cairo, channel(random), channel(random), channel(random), 0.7);
        cairo_fill(cairo);
      }
    }
    (void)surface->finish();
    return surface->takeData();
  }();
  return pdf;
}

void FormFanOutOpened(benchmark::State& state)
{
  measure(state, hostile::formFanOutPdf(static_cast<int>(state.range(0)), 10), openAndDraw);
}

void FormFanOutUnchecked(benchmark::State& state)
{
  measure(state, hostile::formFanOutPdf(static_cast<int>(state.range(0)), 10), openAndDrawUnchecked);
}

// The same forms damaged as a fuzzer damaged them: gs gives up on the page at once, saying
// nothing of its cost, and before the count of what the forms draw the page was taken as drawable
// and poppler repaired the file and drew it (as drawAsBefore does).
void DamagedFormFanOutOpened(benchmark::State& state)
{
  measure(state, hostile::damagedFormFanOutPdf(static_cast<int>(state.range(0)), 10), openAndDraw);
}

void DamagedFormFanOutDrawnAsBefore(benchmark::State& state)
{
  measure(state, hostile::damagedFormFanOutPdf(static_cast<int>(state.range(0)), 10), drawAsBefore);
}

void PlainPdfOfTheSameSizeOpened(benchmark::State& state)
{
  measure(state, plainPdf(hostile::formFanOutPdf(9, 10).size()), openAndDraw);
}

void PlainPdfOfTheSameSizeUnchecked(benchmark::State& state)
{
  measure(state, plainPdf(hostile::formFanOutPdf(9, 10).size()), openAndDrawUnchecked);
}

void LargePlainPdfOpened(benchmark::State& state)
{
  measure(state, largePdf(), openAndDraw);
}

void LargePlainPdfUnchecked(benchmark::State& state)
{
  measure(state, largePdf(), openAndDrawUnchecked);
}

// One grey picture of 20000 x 20000 of 8 bits, all black, deflated to some 390 KB.
const std::vector<std::uint8_t>& pictureBomb()
{
  static const std::vector<std::uint8_t> pdf = hostile::imagePdf(20000, 20000, 8);
  return pdf;
}

void PictureBombOpened(benchmark::State& state)
{
  measure(state, pictureBomb(), openAndDraw);
}

void PictureBombDrawnAsBefore(benchmark::State& state)
{
  measure(state, pictureBomb(), drawAsBefore);
}

void PlainPdfOfThePictureBombsSizeOpened(benchmark::State& state)
{
  measure(state, plainPdf(pictureBomb().size()), openAndDraw);
}

// A thousand inline images of 20000 x 20000 of 8 bits in a deflated content stream of 2 KB.
const std::vector<std::uint8_t>& inlineImageBomb()
{
  static const std::vector<std::uint8_t> pdf = hostile::inlineImagePdf(1000, 20000, 20000);
  return pdf;
}

void InlineImageBombOpened(benchmark::State& state)
{
  measure(state, inlineImageBomb(), openAndDraw);
}

void InlineImageBombDrawnAsBefore(benchmark::State& state)
{
  measure(state, inlineImageBomb(), drawAsBefore);
}

void PlainPdfOfTheInlineImageBombsSizeOpened(benchmark::State& state)
{
  measure(state, plainPdf(inlineImageBomb().size()), openAndDraw);
}

// The inline image bomb, encrypted with RC4 of 128 bits (the user's password empty).
const std::vector<std::uint8_t>& encryptedInlineImageBomb()
{
  static const std::vector<std::uint8_t> pdf =
      hostile::encryptedInlineImagePdf(1000, 20000, 20000, hostile::encryptionsOpenedWithoutPassword()[1]);
  return pdf;
}

void EncryptedInlineImageBombOpened(benchmark::State& state)
{
  measure(state, encryptedInlineImageBomb(), openAndDraw);
}

void EncryptedInlineImageBombDrawnAsBefore(benchmark::State& state)
{
  measure(state, encryptedInlineImageBomb(), drawAsBefore);
}

void PlainPdfOfTheEncryptedInlineImageBombsSizeOpened(benchmark::State& state)
{
  measure(state, plainPdf(encryptedInlineImageBomb().size()), openAndDraw);
}

// A page of 20,000 squares at scattered places (some 300 KB of content, 140 KB deflated), plain
// or encrypted.
std::string squares()
{
  std::string content;
  std::uint32_t random = 7;
  const auto next = [&] {
    random = random * 1103515245u + 12345u;
    return std::to_string(random >> 8 & 0xFFFF) + "." + std::to_string(random >> 4 & 0xF);
  };
  for (int i = 0; i < 20000; ++i) {
    content += next() + " " + next() + " 8 8 re f\n";
  }
  return content;
}

void PlainPageOfSquaresOpened(benchmark::State& state)
{
  const std::string data = hostile::deflated(squares());
  measure(state,
          hostile::assembledPdf("%PDF-1.7\n", {"<< /Type /Catalog /Pages 2 0 R >>",
                                               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                               "<< /Filter /FlateDecode /Length " + std::to_string(data.size()) +
                                                   " >>\nstream\n" + data + "\nendstream"}),
          openAndDraw);
}

// Arg: the encryption (1 RC4 128 bits, 4 AES-128, 7 AES-256 of revision 6).
void EncryptedPageOfSquaresOpened(benchmark::State& state)
{
  const hostile::PdfEncryption& how = hostile::encryptionsOpenedWithoutPassword()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(how.name);
  measure(state, hostile::encryptedPagePdf(squares(), how), openAndDraw);
}

// A photo's size: 3000 x 2000 of 8 bits in stripes, drawn.
void PhotoSizedPicturePdfOpened(benchmark::State& state)
{
  measure(state, hostile::imagePdf(3000, 2000, 8, true), openAndDraw);
}

}  // namespace

// Nine and six levels deep: refused; five and three: drawn. Unchecked at five, six and seven levels (10^4, 10^5
// and 10^6 squares); nine would take a hundred times seven.
BENCHMARK(FormFanOutOpened)
    ->Arg(9)
    ->Arg(6)
    ->Arg(5)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(FormFanOutUnchecked)->Arg(5)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
// Damaged, nine levels deep: refused by the count of what its forms draw; five: drawn. Drawn as before at five
// and six levels; nine would take a thousand times six.
BENCHMARK(DamagedFormFanOutOpened)->Arg(9)->Arg(5)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(DamagedFormFanOutDrawnAsBefore)
    ->Arg(5)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(PlainPdfOfTheSameSizeOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(PlainPdfOfTheSameSizeUnchecked)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(LargePlainPdfOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(LargePlainPdfUnchecked)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
// The picture bomb is refused before poppler decodes it; drawn as before it costs seconds and
// more than a gigabyte.
BENCHMARK(PictureBombOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(PictureBombDrawnAsBefore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(PlainPdfOfThePictureBombsSizeOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(PhotoSizedPicturePdfOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
// The inline image bomb with its content's object hidden as a fuzzer hid it: an earlier
// definition of it whose dictionary opens a string that never ends (at "/Lengt("), over the
// real one's heading.
const std::vector<std::uint8_t>& hiddenInlineImageBomb()
{
  static const std::vector<std::uint8_t> pdf = [] {
    std::string text(inlineImageBomb().begin(), inlineImageBomb().end());
    text.insert(text.find("4 0 obj"), "4 0 obj\n<< /Filter /FlateDecode /Lengt( 306 >>\nstream\n");
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }();
  return pdf;
}

void HiddenInlineImageBombOpened(benchmark::State& state)
{
  measure(state, hiddenInlineImageBomb(), openAndDraw);
}

void PlainPdfOfTheHiddenInlineImageBombsSizeOpened(benchmark::State& state)
{
  measure(state, plainPdf(hiddenInlineImageBomb().size()), openAndDraw);
}

// The encrypted inline image bomb cut off within its trailer's /ID: the trailer never closes.
const std::vector<std::uint8_t>& cutEncryptedInlineImageBomb()
{
  static const std::vector<std::uint8_t> pdf = [] {
    std::string text(encryptedInlineImageBomb().begin(), encryptedInlineImageBomb().end());
    text.resize(text.find('>', text.find("/ID [<")) + 1);
    text += "<a0\xf6 3080 %%EOF\n";
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }();
  return pdf;
}

void CutEncryptedInlineImageBombOpened(benchmark::State& state)
{
  measure(state, cutEncryptedInlineImageBomb(), openAndDraw);
}

// The encrypted inline image bomb whose trailer's /ID runs over into an object after it, so that
// a stream comes before the trailer closes.
const std::vector<std::uint8_t>& overrunEncryptedInlineImageBomb()
{
  static const std::vector<std::uint8_t> pdf = [] {
    std::string text(encryptedInlineImageBomb().begin(), encryptedInlineImageBomb().end());
    text.resize(text.find('>', text.find("/ID [<")) + 1);
    text += "<a0\xf6\n20 0 obj\n<< /Length 1 >>\nstream\nx\nendstream\nendobj\n%%EOF\n";
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }();
  return pdf;
}

void OverrunEncryptedInlineImageBombOpened(benchmark::State& state)
{
  measure(state, overrunEncryptedInlineImageBomb(), openAndDraw);
}

void PlainPdfOfTheCutEncryptedInlineImageBombsSizeOpened(benchmark::State& state)
{
  measure(state, plainPdf(cutEncryptedInlineImageBomb().size()), openAndDraw);
}

// The inline image bomb is refused once its content is read through; drawn as before it costs
// seconds and more than a gigabyte.
BENCHMARK(InlineImageBombOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(InlineImageBombDrawnAsBefore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(PlainPdfOfTheInlineImageBombsSizeOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
// Encrypted, the same: refused once its content is decrypted and read through.
BENCHMARK(EncryptedInlineImageBombOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(EncryptedInlineImageBombDrawnAsBefore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(PlainPdfOfTheEncryptedInlineImageBombsSizeOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
// Hidden behind a string that never ends, or encrypted under a trailer that never closes (cut
// off, or run over into the next object, about the same size): the same, refused.
BENCHMARK(HiddenInlineImageBombOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(PlainPdfOfTheHiddenInlineImageBombsSizeOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(CutEncryptedInlineImageBombOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(PlainPdfOfTheCutEncryptedInlineImageBombsSizeOpened)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(OverrunEncryptedInlineImageBombOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
// An honest encrypted page costs what the same page plain does, and its decryption.
BENCHMARK(PlainPageOfSquaresOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(EncryptedPageOfSquaresOpened)
    ->Arg(1)
    ->Arg(4)
    ->Arg(7)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// Draws a file's structure hides: 2,000 annotations written in a page's array sharing one
// appearance of 2,000 squares (134 KB), and a content stream whose string "(endstream)" stands
// before 2,000 draws of such a form (44 KB); both refused by the count of what the page draws,
// and drawn as before any check. 10,000 annotation objects sharing an appearance of 200 squares
// (991 KB) pass the count and are refused by gs, which draws annotations as the screen does.
const std::vector<std::uint8_t>& sharedAppearance()
{
  static const std::vector<std::uint8_t> pdf =
      hostile::sharedAppearancePdf(2000, 2000, hostile::AnnotationsWritten::InTheArray);
  return pdf;
}

const std::vector<std::uint8_t>& falseEnd()
{
  static const std::vector<std::uint8_t> pdf = hostile::drawsAfterAFalseEndPdf("(endstream)", 2000, 2000, "direct");
  return pdf;
}

const std::vector<std::uint8_t>& manyAnnotationObjects()
{
  static const std::vector<std::uint8_t> pdf =
      hostile::sharedAppearancePdf(10000, 200, hostile::AnnotationsWritten::EachAnObject);
  return pdf;
}

void SharedAppearanceOpened(benchmark::State& state)
{
  measure(state, sharedAppearance(), openAndDraw);
}

void SharedAppearanceDrawnAsBefore(benchmark::State& state)
{
  measure(state, sharedAppearance(), drawAsBefore);
}

void PlainPdfOfTheSharedAppearancesSizeOpened(benchmark::State& state)
{
  measure(state, plainPdf(sharedAppearance().size()), openAndDraw);
}

void FalseEndOpened(benchmark::State& state)
{
  measure(state, falseEnd(), openAndDraw);
}

void FalseEndDrawnAsBefore(benchmark::State& state)
{
  measure(state, falseEnd(), drawAsBefore);
}

void PlainPdfOfTheFalseEndsSizeOpened(benchmark::State& state)
{
  measure(state, plainPdf(falseEnd().size()), openAndDraw);
}

void ManyAnnotationObjectsOpened(benchmark::State& state)
{
  measure(state, manyAnnotationObjects(), openAndDraw);
}

void ManyAnnotationObjectsDrawnAsBefore(benchmark::State& state)
{
  measure(state, manyAnnotationObjects(), drawAsBefore);
}

void PlainPdfOfTheAnnotationObjectsSizeOpened(benchmark::State& state)
{
  measure(state, plainPdf(manyAnnotationObjects().size()), openAndDraw);
}

BENCHMARK(SharedAppearanceOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(SharedAppearanceDrawnAsBefore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(PlainPdfOfTheSharedAppearancesSizeOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(FalseEndOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(FalseEndDrawnAsBefore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(PlainPdfOfTheFalseEndsSizeOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(ManyAnnotationObjectsOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(ManyAnnotationObjectsDrawnAsBefore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(PlainPdfOfTheAnnotationObjectsSizeOpened)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A large SVG chosen in an Import box: from the moment its file row loads the file to the moment
// the preview shows the complete picture, beside `rsvg-convert` turning the same file into a PNG
// in the same run. The file (about 20 MB) holds random closed curves, made from a fixed seed and
// written to a temporary folder; nothing of it is kept.
//
// Times are CPU seconds (every thread of this process; the child's user and system time for
// `rsvg-convert`), which a machine busy with other work changes far less than wall time; the
// wall time is a counter beside them. The phases of the import are measured one by one below
// the whole: the SVG library's parse, its drawing into a bitmap, its PDF conversion, the PDF
// opened and drawn, and the outline reader of Paths mode.
//
// Memory: "peak MB" is the process's resident peak (VmHWM, restarted before the case, after the
// freed heap of what ran before was given back) and "after MB" what stays resident once the
// picture is shown and the window is quiet, with the document still open; "before MB" is the
// resident size at the start, "window MB" that of the shown window before the file is chosen.
// rsvg-convert's "peak MB" is its maximum resident size. The mode switches run Image -> Paths
// round trips on one imported file; opening reads a saved document that holds the file. The box
// is in Paths mode when the file is chosen, as a new box is with the application's defaults.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "BenchDocumentWindow.h"
#include "HeapCounter.h"
#include "ImportBenchSupport.h"
#include "OffscreenMain.h"

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Inspector/MVParameterFileView.h"
#include "MorvNode/Inspector/MVParameterGraphicsView.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/DocumentWindowPanes.h"
#include "MorvNode/Interface/IdleHeapRelease.h"
#include "MorvNode/Interface/MVPreviewView.h"
#include "MorvNode/Interface/QtRunLoop.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/DrawingContext.h"
#include "Platform/Image.h"
#include "Platform/Log.h"
#include "Platform/Surface.h"
#include "Platform/UserDefaults.h"
#include "Shared/SVG/ODSVG.h"
#include "Shared/SVG/ODSVGDrawing.h"
#include "Shared/VectorParser/VectorGraphicsParser.h"

namespace {

using importbench::processSeconds;
using importbench::timeCpu;

constexpr double kSide = 1000.0;           // artwork, artboard and preview, in units and pixels
constexpr std::size_t kFileBytes = 20000000;  // about 20 MB

// Closed curves of 8 cubic segments each, within 30 units of a random centre, each with a random
// fill colour and a random fill opacity and no stroke.
std::string randomPathsSvg()
{
  return importbench::randomCurvesSvg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\" "
                                      "viewBox=\"0 0 1000 1000\">\n",
                                      kFileBytes);
}

// The file, written once per run into a temporary folder that goes with the program.
using RandomPathsFile = importbench::TemporaryFile;

// MORVALIS_BENCH_IMPORT_FILE names an SVG file that the cases import instead (to measure another
// file the same way), and MORVALIS_BENCH_KEEP_DOCUMENT where openDocumentHoldingFile keeps a copy
// of the document it saves (to open it in the application).
std::string importedText()
{
  if (const char* path = std::getenv("MORVALIS_BENCH_IMPORT_FILE"); path != nullptr && *path != '\0') {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return randomPathsSvg();
}

const RandomPathsFile& randomPathsFile()
{
  static const RandomPathsFile file(importedText(), "random-paths.svg");
  return file;
}


using heapcounter::statusMB;

// The heap in use when the case began, in bytes, and the decoders' runs by then
// (restartResidentPeak).
std::size_t heapBytesBefore = 0;
std::size_t decoderRunsBefore = 0;

// Gives freed heap back and restarts the resident peak; the resident size now, in MB.
double restartResidentPeak()
{
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  heapBytesBefore = heapcounter::bytesInUse();
  decoderRunsBefore = MVParameterFile::imageDecoderRuns();
  return statusMB("VmRSS");
}

// Runs the event loop (blocking while there is nothing to do, so that waiting costs no CPU)
// until `done` holds, checked every 10 ms, or `limitMs` have passed; answers `done()`.
template <typename Done>
bool runEventLoopUntil(Done done, int limitMs)
{
  QEventLoop loop;
  QElapsedTimer clock;
  clock.start();
  QTimer check;
  check.setInterval(10);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done() || clock.elapsed() >= limitMs) {
      loop.quit();
    }
  });
  check.start();
  if (!done()) {
    loop.exec();
  }
  return done();
}

// Lets whatever the run loop still has queued run until the window is quiet: the preview and the
// boxes' previews drawn (a box draws the large picture too, after the preview), then a moment
// more for late thumbnails, layouts and the release of the heap the drawing freed
// (IdleHeapRelease, which waits for quiet itself). At most a minute of drawing.
void settle(DocumentWindow& window)
{
  runEventLoopUntil(
      [&] {
        const QList<MVParameterGraphicsView*> rows = window.findChildren<MVParameterGraphicsView*>();
        const auto rendering = [](const MVParameterGraphicsView* row) { return row->isRendering(); };
        return !window.previewView().isRendering() && std::none_of(rows.begin(), rows.end(), rendering);
      },
      60000);
  runEventLoopUntil([] { return false; }, IdleHeapRelease::kQuietMs + 500);
}

// "heap MB" is the heap in use after beyond that at the start (what the case holds, whatever of
// the freed heap stays resident), "images" the decoded images still alive (a parsed SVG is one),
// "parses" how often bytes went to the decoders during the case.
void reportMemory(benchmark::State& state, double beforeMB)
{
  state.counters["before MB"] = beforeMB;
  state.counters["peak MB"] = statusMB("VmHWM");
  state.counters["after MB"] = statusMB("VmRSS");
  state.counters["heap MB"] =
      (static_cast<double>(heapcounter::bytesInUse()) - static_cast<double>(heapBytesBefore)) / 1.0e6;
  state.counters["images"] = static_cast<double>(MVParameterFile::decodedImageCount());
  state.counters["parses"] = static_cast<double>(MVParameterFile::imageDecoderRuns() - decoderRunsBefore);
}


// A shown document window (offscreen) with an Import box wired to the artboard's layer.
struct ImportWindow : BenchDocumentWindow {
  ImportWindow()
    : BenchDocumentWindow(kSide, Panes::WithNodeEditor)
  {
    node = dynamic_cast<ElementImportNode*>(controller().addNodeOfClass("ElementImportNode", {300, 0}, false));
    node->sizeParameter()->setValueX(kSide, kSide);
    // As the application's defaults make it ("Paste vector graphics as custom shapes"), which
    // the benchmark's own defaults leave out.
    node->importModeParameter()->setIndex(ElementImportNode::kPathsMode);
    controller().addConnectionFromSocket(node->graphicsParameter()->outputSocket(),
                                         artboard->layers().front()->inputSocket());
    show();
  }

  // The box's file row, once the editor has built the box; nullptr after 30 seconds.
  MVParameterFileView* fileRow() const
  {
    MVParameterFileView* found = nullptr;
    runEventLoopUntil(
        [&] {
          for (MVParameterFileView* row : window->findChildren<MVParameterFileView*>()) {
            if (row->parameter() == node->importFileParameter()) {
              found = row;
            }
          }
          return found != nullptr;
        },
        30000);
    return found;
  }

  // Runs the event loop until the file parameter holds other bytes than `before` and the
  // preview has shown the complete picture made of them; false after 10 minutes.
  bool waitForPictureOfNewFile(const std::shared_ptr<const pf::PackedBytes>& before)
  {
    return waitForPicture([&] { return node->importFileParameter()->fileData() != before; });
  }

  // Runs the event loop until `changed` holds and the preview has shown a complete picture made
  // after that; false after 10 minutes.
  template <typename Changed>
  bool waitForPicture(Changed changed)
  {
    MVNodeController& controller = window->document().nodeController();
    MVPreviewView& preview = window->previewView();
    long imagesSinceTaken = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&preview, &MVPreviewView::patternImageChanged, [&] { ++imagesSinceTaken; });
    bool taken = false;
    const bool shown = runEventLoopUntil(
        [&] {
          if (!taken && changed()) {
            taken = true;
            imagesSinceTaken = 0;
          }
          return taken && imagesSinceTaken > 0 && !controller.isRegenerationPending() && !preview.isRendering();
        },
        600000);
    QObject::disconnect(counting);
    return shown;
  }

  // Chooses the file in the box's row and waits for its picture; false (with the error set)
  // when that fails.
  bool chooseFile(benchmark::State& state, const RandomPathsFile& file)
  {
    MVParameterFileView* row = fileRow();
    if (row == nullptr) {
      state.SkipWithError("the Import box shows no file row");
      return false;
    }
    const std::shared_ptr<const pf::PackedBytes> before = node->importFileParameter()->fileData();
    if (!row->loadFile(QString::fromStdString(file.path.string()))) {
      state.SkipWithError("the file was refused");
      return false;
    }
    if (!waitForPictureOfNewFile(before)) {
      state.SkipWithError("no picture within 10 minutes");
      return false;
    }
    return true;
  }

  // Sets the import mode and pushes the change down the graph, and waits for the picture.
  bool switchMode(long long mode)
  {
    node->importModeParameter()->setIndex(mode);
    node->importModeParameter()->inputChanged();
    return waitForPicture([] { return true; });
  }

  ElementImportNode* node = nullptr;  // owned by the document's controller
};

// What the application does when the file is chosen in the row, through to the preview's image.
void chosenFileToPreviewImage(benchmark::State& state)
{
  const RandomPathsFile& file = randomPathsFile();
  const double beforeMB = restartResidentPeak();
  {
    ImportWindow import;
    settle(*import.window);
    state.counters["window MB"] = statusMB("VmRSS");
    timeCpu(state, [&] { import.chooseFile(state, file); });
    settle(*import.window);
    reportMemory(state, beforeMB);
  }
  state.counters["MB"] = static_cast<double>(file.text.size()) / 1.0e6;
}
BENCHMARK(chosenFileToPreviewImage)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// Image -> Paths round trips on the imported file: the time is the CPU of one round trip (each
// until the preview shows the mode's picture), "to Image s" and "to Paths s" its two halves;
// "after N MB" is resident after the N-th.
void modeSwitchRoundTrips(benchmark::State& state)
{
  const RandomPathsFile& file = randomPathsFile();
  const double beforeMB = restartResidentPeak();
  {
    ImportWindow import;
    if (!import.chooseFile(state, file)) {
      return;
    }
    settle(*import.window);
    state.counters["imported MB"] = statusMB("VmRSS");
    int round = 0;
    double toImage = 0.0;
    double toPaths = 0.0;
    for (auto _ : state) {
      const double cpuStart = processSeconds();
      const bool image = import.switchMode(ElementImportNode::kImageMode);
      const double cpuImage = processSeconds();
      if (!image || !import.switchMode(ElementImportNode::kPathsMode)) {
        state.SkipWithError("no picture within 10 minutes");
        break;
      }
      toImage += cpuImage - cpuStart;
      toPaths += processSeconds() - cpuImage;
      state.SetIterationTime(processSeconds() - cpuStart);
      settle(*import.window);
      state.counters["after " + std::to_string(++round) + " MB"] = statusMB("VmRSS");
    }
    state.counters["to Image s"] = toImage / std::max(round, 1);
    state.counters["to Paths s"] = toPaths / std::max(round, 1);
    reportMemory(state, beforeMB);
  }
}
BENCHMARK(modeSwitchRoundTrips)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);

// A saved document that holds the file in an Import box (Paths mode), opened in a window until
// the preview shows its picture.
void openDocumentHoldingFile(benchmark::State& state)
{
  const RandomPathsFile& file = randomPathsFile();
  const std::filesystem::path saved = file.folder / "holding.mvdx";
  {
    ImportWindow import;
    if (!import.chooseFile(state, file)) {
      return;
    }
    if (!import.document().writeToURL(saved)) {
      state.SkipWithError("the document could not be saved");
      return;
    }
    if (const char* kept = std::getenv("MORVALIS_BENCH_KEEP_DOCUMENT"); kept != nullptr && *kept != '\0') {
      std::error_code ignored;
      std::filesystem::copy_file(saved, kept, std::filesystem::copy_options::overwrite_existing, ignored);
    }
  }
  const double beforeMB = restartResidentPeak();
  {
    QtRunLoop runLoop;  // the window's timers and the renderers' reports come through it
    pf::RunLoop::setCurrent(&runLoop);
    std::unique_ptr<DocumentWindow> window;
    timeCpu(state, [&] {
      DocumentWindowPanes::install();  // the node editor with the boxes, as the application has it
      window = std::make_unique<DocumentWindow>(std::make_unique<MVDocument>(), nullptr);
      DocumentWindowPanes::remove();
      bool shown = false;
      QObject::connect(&window->previewView(), &MVPreviewView::patternImageChanged, window.get(),
                       [&] { shown = true; });
      window->document().readFromURL(saved);
      window->setUpDocument();
      window->resize(1400, 1400);
      window->show();
      window->previewView().displayScaleChangedFromCommand(1.0);  // as BenchDocumentWindow shows it
      MVNodeController& controller = window->document().nodeController();
      runEventLoopUntil(
          [&] { return shown && !controller.isRegenerationPending() && !window->previewView().isRendering(); },
          600000);
      if (!shown) {
        state.SkipWithError("no picture within 10 minutes");
      }
    });
    settle(*window);
    reportMemory(state, beforeMB);
    window->closeWithoutAsking();
    window.reset();
    pf::RunLoop::setCurrent(nullptr);
  }
}
BENCHMARK(openDocumentHoldingFile)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The baseline: `rsvg-convert` writing the same file as a PNG, as a process of its own.
void rsvgConvertBaseline(benchmark::State& state)
{
  importbench::rsvgConvert(state, randomPathsFile());
}
BENCHMARK(rsvgConvertBaseline)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The phases, each on its own.
void svgLibraryParse(benchmark::State& state)
{
  const RandomPathsFile& file = randomPathsFile();
  timeCpu(state, [&] { benchmark::DoNotOptimize(ODSVG::initWithSVGString(file.text)); });
}
BENCHMARK(svgLibraryParse)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The heap the SVG library's reading takes: at its peak while parsing and building the layers
// ("peak MB"), and what the picture then holds once the parsed nodes are gone ("held MB").
void svgLibraryHeap(benchmark::State& state)
{
  const RandomPathsFile& file = randomPathsFile();
  for (auto _ : state) {
    const std::size_t start = heapcounter::bytesInUse();
    heapcounter::restartPeak();
    std::shared_ptr<const ODSVGDrawing> drawing;
    {
      const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(file.text);
      state.counters["parsed MB"] = static_cast<double>(heapcounter::bytesInUse() - start) / 1.0e6;
      drawing = ODSVGDrawing::fromDocument(*svg);
    }
    state.counters["peak MB"] = static_cast<double>(heapcounter::peakBytes() - start) / 1.0e6;
    state.counters["held MB"] = static_cast<double>(heapcounter::bytesInUse() - start) / 1.0e6;
  }
}
BENCHMARK(svgLibraryHeap)->Unit(benchmark::kSecond)->Iterations(1);

// The same for the outline reader of Paths mode and the path it gives.
void outlineReaderHeap(benchmark::State& state)
{
  const RandomPathsFile& file = randomPathsFile();
  for (auto _ : state) {
    const std::size_t start = heapcounter::bytesInUse();
    heapcounter::restartPeak();
    const std::optional<VectorParserPaths> paths = VectorGraphicsParser::parserPathsFromData(file.bytes());
    state.counters["peak MB"] = static_cast<double>(heapcounter::peakBytes() - start) / 1.0e6;
    state.counters["held MB"] = static_cast<double>(heapcounter::bytesInUse() - start) / 1.0e6;
  }
}
BENCHMARK(outlineReaderHeap)->Unit(benchmark::kSecond)->Iterations(1);

void svgLibraryDrawToBitmap(benchmark::State& state)
{
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(randomPathsFile().text);
  timeCpu(state, [&] {
    std::optional<pf::Surface> surface = pf::Surface::bitmap(static_cast<int>(kSide), static_cast<int>(kSide));
    pf::DrawingContext context(*surface);
    svg->drawInRect(context, pf::Rect(0, 0, kSide, kSide));
  });
}
BENCHMARK(svgLibraryDrawToBitmap)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void svgLibraryPdfConversion(benchmark::State& state)
{
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(randomPathsFile().text);
  timeCpu(state, [&] { benchmark::DoNotOptimize(svg->PDFData()); });
}
BENCHMARK(svgLibraryPdfConversion)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void pdfOpenAndDrawToBitmap(benchmark::State& state)
{
  const std::vector<std::uint8_t> pdf = ODSVG::initWithSVGString(randomPathsFile().text)->PDFData();
  timeCpu(state, [&] {
    const std::optional<pf::Image> image = pf::Image::fromPdf(pdf);
    benchmark::DoNotOptimize(image->renderedBitmap(kSide / image->size().width));
  });
}
BENCHMARK(pdfOpenAndDrawToBitmap)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void outlineReader(benchmark::State& state)
{
  const RandomPathsFile& file = randomPathsFile();
  timeCpu(state, [&] { benchmark::DoNotOptimize(VectorGraphicsParser::parserPathsFromData(file.bytes())); });
}
BENCHMARK(outlineReader)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
  return runOffscreenBenchmarks(argc, argv);
}

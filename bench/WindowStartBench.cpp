// Starting the application with a large document: from launching the release binary until its
// window shows the first complete preview image, beside the core alone (headless) opening the
// same file, generating it and rendering it once at the same size. Documents of 1,000 and
// 10,000 shape nodes, each wired to the artboard, which stands in the visible corner of the
// editor while the shapes fill a wide grid beyond it: every wire is long and ends in the
// visible area.
//
// The launches need an X display: run it as `xvfb-run -a build/release/bench/bench_window_start`
// (without a display the window figures are skipped). Each launch starts a fresh process with
// its own preferences folder; the time runs from the spawn to the line the application prints
// when the image is on the screen (--time-first-preview), so it includes loading the libraries.
// The counter "core ms" of a window figure is the median of the headless figure measured in
// the same run, and "ratio" the start's share over it.
//
// That headless figure is taken in one process over and over: from the second time on, the
// memory the document needs is already mapped into the process, which on a virtual machine saves
// the core most of its page faults (reading the 10,000-node file takes 0.26 s so, 0.7 s in a
// fresh process). A launch always starts fresh, so the core is also timed as a process of its
// own, from the spawn to the line it prints when its image is made: "fresh core ms" and
// "fresh ratio" compare with that, like with like. The application's launch also grows its heap
// at once for the document and asks for huge pages there (pf::StartupHeap); "fresh heap core ms"
// and "fresh heap ratio" compare with the core process doing the same.
//
// The floor of a start: an empty Qt window (a plain QWidget of the document window's size) shown
// and painted by a fresh process of this program ("empty window ms"), plus the fresh core's
// open and render of the same document; "floor ratio" is the start's median over their sum,
// all measured in the same run. The document of 2,048 shapes (2,049 boxes) is the one a user
// makes by doubling the default document's shapes ten times.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/Allocator.h"

#include "LaunchedProcess.h"

namespace {

const std::filesystem::path kFolder = std::filesystem::temp_directory_path() / "morvalis-window-start-bench";
constexpr int kColumns = 40;           // shapes per row of the grid
constexpr double kColumnStep = 220.0;  // points between the shapes' boxes
constexpr double kRowStep = 160.0;

launched::CoreSetUp& setUp()
{
  static launched::CoreSetUp instance(kFolder);
  return instance;
}

// The artboard near the editor's origin, the shapes in rows of 40 to its right and below it,
// each drawn somewhere else on the artboard.
std::filesystem::path savedDocument(long shapes)
{
  const std::filesystem::path path = kFolder / ("wired-" + std::to_string(shapes) + ".mvdx");
  if (std::filesystem::exists(path)) {
    return path;
  }
  MVDocument document;
  document.pauseUndoRegistration();
  MVNodeController& controller = document.nodeController();
  controller.setIsLoadingFile(true);
  auto* artboard = dynamic_cast<ArtboardNode*>(controller.addNodeOfClass("ArtboardNode", {40.0, 40.0}, false));
  MVParameterSocket* input = artboard->layers().front()->inputSocket();
  for (long i = 0; i < shapes; ++i) {
    const double x = 400.0 + static_cast<double>(i % kColumns) * kColumnStep;
    const double y = 40.0 + static_cast<double>(i / kColumns) * kRowStep;
    MVNode* shape = controller.addNodeOfClass("ElementShapeNode", {x, y}, false);
    controller.addConnectionFromSocket(shape->graphicsParameterNamed("Graphics")->outputSocket(), input);
  }
  controller.setIsLoadingFile(false);
  document.resumeUndoRegistration();
  document.writeToURL(path);
  return path;
}

using launched::secondsSince;

double median(std::vector<double> values)
{
  if (values.empty()) {
    return 0.0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::map<long, std::vector<double>>& coreSeconds()
{
  static std::map<long, std::vector<double>> seconds;
  return seconds;
}

std::map<long, std::vector<double>>& freshCoreSeconds()
{
  static std::map<long, std::vector<double>> seconds;
  return seconds;
}

std::map<long, std::vector<double>>& freshCoreWithStartupHeapSeconds()
{
  static std::map<long, std::vector<double>> seconds;
  return seconds;
}

// What the core does for the first image, with no window: open the file as the window does,
// generate, render once at the preview's scale with the renderer the preview uses. Answers the
// pixels of the image; `document` keeps the document (freeing it is not part of the work).
long openAndRenderOnce(const std::filesystem::path& path, std::unique_ptr<MVDocument>& document)
{
  document = std::make_unique<MVDocument>();
  document->readFromURL(path);
  document->windowControllerDidLoadNib();
  MVNodeController& controller = document->nodeController();
  controller.regenerate();
  MVElementRenderer renderer;
  controller.setupRenderingThread(&renderer);
  renderer.setInputRenderingElement(controller.outputElement());
  renderer.setDisplayScale(1.0);
  renderer.setRetinaScaling(1.0);
  renderer.startRendering();
  const std::shared_ptr<const pf::Bitmap> image = renderer.outputBitmap();
  return image ? static_cast<long>(image->width()) * image->height() : 0;
}

// The baseline, in this process over and over.
void BM_CoreOpenAndRender(benchmark::State& state)
{
  setUp();
  const std::filesystem::path path = savedDocument(state.range(0));
  long pixels = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<MVDocument> document;
    pixels = openAndRenderOnce(path, document);
    const double seconds = secondsSince(start);
    state.SetIterationTime(seconds);
    coreSeconds()[state.range(0)].push_back(seconds);
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
  state.counters["pixels"] = static_cast<double>(pixels);
}
BENCHMARK(BM_CoreOpenAndRender)->Arg(1000)->Arg(2048)->Arg(10000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

#ifndef MORV_APPLICATION_PATH
#error "MORV_APPLICATION_PATH names the application binary"
#endif

constexpr const char* kCoreFlag = "--open-and-render-once";
// The same with the heap the application's launch sets up for the document (pf::StartupHeap).
constexpr const char* kCoreWithStartupHeapFlag = "--open-and-render-once-with-startup-heap";
constexpr const char* kCoreMarker = "core image made";

// The seconds from the spawn of `program flag document` to a log line holding `marker`; negative
// when it failed.
double launchUntilLine(const std::string& program, const std::string& flag, const std::filesystem::path& document,
                       const std::string& marker, std::string& failure)
{
  return launched::launch(program, flag, document, kFolder, marker, failure).marked;
}

// Launches this program with `flag` (see main below) on the document of `state`, five times,
// and notes the seconds in `seconds`.
void launchFreshCore(benchmark::State& state, const char* flag, std::map<long, std::vector<double>>& seconds)
{
  setUp();
  const std::filesystem::path path = savedDocument(state.range(0));
  for (auto _ : state) {
    std::string failure;
    const double launch = launchUntilLine("/proc/self/exe", flag, path, kCoreMarker, failure);
    if (launch < 0.0) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(launch);
    seconds[state.range(0)].push_back(launch);
  }
}

// The baseline as a process of its own: this program launched to open, generate and render
// the document once.
void BM_CoreFreshProcess(benchmark::State& state)
{
  launchFreshCore(state, kCoreFlag, freshCoreSeconds());
}
BENCHMARK(BM_CoreFreshProcess)->Arg(1000)->Arg(2048)->Arg(10000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The same process with the start heap the application gives itself, like with like for that
// part of a launch.
void BM_CoreFreshProcessWithStartupHeap(benchmark::State& state)
{
  launchFreshCore(state, kCoreWithStartupHeapFlag, freshCoreWithStartupHeapSeconds());
}
BENCHMARK(BM_CoreFreshProcessWithStartupHeap)
    ->Arg(1000)
    ->Arg(2048)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

constexpr const char* kEmptyWindowFlag = "--show-empty-window";
constexpr const char* kEmptyWindowMarker = "empty window painted";

std::vector<double>& emptyWindowSeconds()
{
  static std::vector<double> seconds;
  return seconds;
}

// The floor's other part: this program launched to show an empty window and paint it once.
void BM_EmptyQtWindowFreshProcess(benchmark::State& state)
{
  setUp();
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display: run under xvfb-run -a");
    return;
  }
  for (auto _ : state) {
    std::string failure;
    const double seconds = launchUntilLine("/proc/self/exe", kEmptyWindowFlag, kFolder, kEmptyWindowMarker, failure);
    if (seconds < 0.0) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(seconds);
    emptyWindowSeconds().push_back(seconds);
  }
}
BENCHMARK(BM_EmptyQtWindowFreshProcess)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_WindowFirstPreview(benchmark::State& state)
{
  setUp();
  const std::filesystem::path path = savedDocument(state.range(0));
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display: run under xvfb-run -a");
    return;
  }
  std::vector<double> launches;
  for (auto _ : state) {
    std::string failure;
    const double seconds =
        launchUntilLine(MORV_APPLICATION_PATH, "--time-first-preview", path, "first complete preview image shown", failure);
    if (seconds < 0.0) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(seconds);
    launches.push_back(seconds);
  }
  const double core = median(coreSeconds()[state.range(0)]);
  const double freshCore = median(freshCoreSeconds()[state.range(0)]);
  state.counters["median ms"] = median(launches) * 1000.0;
  state.counters["core ms"] = core * 1000.0;
  state.counters["ratio"] = core > 0.0 ? median(launches) / core : 0.0;
  state.counters["fresh core ms"] = freshCore * 1000.0;
  state.counters["fresh ratio"] = freshCore > 0.0 ? median(launches) / freshCore : 0.0;
  const double heapCore = median(freshCoreWithStartupHeapSeconds()[state.range(0)]);
  state.counters["fresh heap core ms"] = heapCore * 1000.0;
  state.counters["fresh heap ratio"] = heapCore > 0.0 ? median(launches) / heapCore : 0.0;
  const double emptyWindow = median(emptyWindowSeconds());
  state.counters["empty window ms"] = emptyWindow * 1000.0;
  state.counters["floor ratio"] =
      emptyWindow > 0.0 && freshCore > 0.0 ? median(launches) / (emptyWindow + freshCore) : 0.0;
}
BENCHMARK(BM_WindowFirstPreview)->Arg(1000)->Arg(2048)->Arg(10000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

// Launched with the core's flag and a document, the program opens and renders it once, says so
// on stderr and ends without tearing anything down; with the empty window's flag it shows and
// paints an empty window and ends; otherwise it runs the benchmarks.
int main(int argc, char** argv)
{
  if (argc == 3 && std::strcmp(argv[1], kEmptyWindowFlag) == 0) {
    // An empty window of the document window's size, shown; its first paint ends the process.
    class PaintedOnce : public QWidget {
    protected:
      void paintEvent(QPaintEvent*) override
      {
        std::fprintf(stderr, "%s\n", kEmptyWindowMarker);
        std::fflush(stderr);
        std::_Exit(0);
      }
    };
    QApplication application(argc, argv);
    PaintedOnce window;
    window.resize(1600, 1000);
    window.show();
    return QApplication::exec();
  }
  const bool withStartupHeap = argc == 3 && std::strcmp(argv[1], kCoreWithStartupHeapFlag) == 0;
  if (argc == 3 && (std::strcmp(argv[1], kCoreFlag) == 0 || withStartupHeap)) {
    std::optional<pf::StartupHeap> startupHeap;
    if (withStartupHeap) {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(argv[2], error);
      startupHeap.emplace(error ? 0 : static_cast<std::size_t>(2 * size));
    }
    setUp();
    std::unique_ptr<MVDocument> document;
    const long pixels = openAndRenderOnce(argv[2], document);
    std::fprintf(stderr, "%s (%ld pixels)\n", kCoreMarker, pixels);
    std::fflush(stderr);
    std::_Exit(pixels > 0 ? 0 : 1);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

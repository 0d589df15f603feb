// A document whose import box holds a hostile SVG (one path of 80,000 segments, copied 100,000
// times through five levels of <use>): how long the window takes to show its first preview,
// beside the same document with a plain box (the baseline, same run); how long the process takes
// to end after that (quitting closes the document while the box's file is still being read);
// the same for a document of the second generation whose image box embeds the hostile SVG, or
// a large PNG, in its own record;
// and, in the core, how long the reading thread keeps working once the read is called off
// (the box deleted, its document closed, an undo), beside the whole read left to run.
//
// The launches need an X display: `xvfb-run -a build/release/bench/bench_slow_import` (without one
// the window figures are skipped). Each launch is a fresh process with its own preferences.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "MorvNode/Nodes/NodeResources.h"
#include "Platform/ImageCodec.h"
#include "Platform/PropertyList.h"

#include "LaunchedProcess.h"
#include "Support/HostileSvg.h"
#include "Support/ImportBoxDocument.h"
#include "Support/OlderDocument.h"

namespace {

const std::filesystem::path kFolder = std::filesystem::temp_directory_path() / "morvalis-slow-import-bench";


// The same size of plain SVG: one path drawn once.
std::string plainSvg(std::size_t size)
{
  const std::string head = R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="300"><path d=")";
  std::string path = hostile::randomWalk(static_cast<int>(size / 4));
  path.resize(std::min(path.size(), size - head.size() - 20));
  path.erase(path.find_last_of('l'));
  return head + path + R"("/></svg>)";
}

launched::CoreSetUp& setUp()
{
  static launched::CoreSetUp instance(kFolder);
  return instance;
}

// An artboard fed by a shape and an import box in Image mode; the box's file is `svg`, put into
// the saved record (so that making the document reads nothing).
std::filesystem::path savedDocument(const std::string& name, const std::string& svg)
{
  const std::filesystem::path path = kFolder / name;
  testsupport::writeImportBoxDocument(path, svg, 300.0);
  return path;
}

// A second-generation document whose image box embeds `bytes` in its record.
std::filesystem::path olderDocument(const std::string& name, std::vector<std::uint8_t> bytes)
{
  const std::filesystem::path path = kFolder / name;
  pf::writePropertyListFile(pf::PlistValue(testsupport::olderDocumentEmbedding(bytes)), path);
  return path;
}

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
  return {text.begin(), text.end()};
}

// A slow picture of no harm: a PNG of 10,000 x 8,000 pixels (320 MB decoded) in 250 KB.
std::vector<std::uint8_t> largePng()
{
  std::optional<pf::Bitmap> bitmap = pf::Bitmap::create(10000, 8000);
  return bitmap ? pf::encodePng(*bitmap).value_or(std::vector<std::uint8_t>()) : std::vector<std::uint8_t>();
}

using launched::secondsSince;

// Arg 0: the plain box (the baseline); 1: the hostile box; 2 and 3 the same in a document of the
// second generation, whose image box embeds the file in its own record; 4 a large PNG embedded so.
void BM_WindowShown(benchmark::State& state)
{
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display (run under xvfb-run -a)");
    return;
  }
  setUp();
  const std::string hostile = hostile::longPathCopies();
  const std::string plain = plainSvg(hostile.size());
  const std::filesystem::path path = state.range(0) == 0   ? savedDocument("plain.mvdx", plain)
                                     : state.range(0) == 1 ? savedDocument("hostile.mvdx", hostile)
                                     : state.range(0) == 2 ? olderDocument("older plain.mvdx", bytesOf(plain))
                                     : state.range(0) == 3 ? olderDocument("older hostile.mvdx", bytesOf(hostile))
                                                           : olderDocument("older large.mvdx", largePng());
  double ended = 0.0;
  double cpu = 0.0;
  long peak = 0;
  double shown = 0.0;  // summed over the launches
  for (auto _ : state) {
    std::string failure;
    // --time-first-preview: the application quits once the window shows its first preview, and
    // notes when the window was first painted on the screen.
    const launched::Launch launch = launched::launch(MORV_APPLICATION_PATH, "--time-first-preview", path, kFolder,
                                                     "first complete preview image shown", failure,
                                                     "window first shown");
    if (launch.marked < 0.0) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(launch.marked);
    shown += launch.alsoMarked;
    ended = std::max(ended, launch.ended);
    cpu = std::max(cpu, launch.cpu);
    peak = std::max(peak, launch.peakKilobytes);
  }
  state.counters["window shown s"] = benchmark::Counter(shown, benchmark::Counter::kAvgIterations);
  state.counters["ended s (max)"] = ended;
  state.counters["cpu s (max)"] = cpu;
  state.counters["peak MB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_WindowShown)->DenseRange(0, 4)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// How long the reading thread works on after the read is called off, the second argument's
// milliseconds into it (in the SVG library's parse, and later stages): first argument 0 a box
// deleted (its parameter goes), 1 a file chosen and then undone (the load is withdrawn).
void BM_ReadCalledOff(benchmark::State& state)
{
  setUp();
  const std::string hostile = hostile::longPathCopies();
  MVParameterFile::setReadsOffMainThread(true);
  for (auto _ : state) {
    MVDocument document;
    auto* import = dynamic_cast<ElementImportNode*>(
        document.nodeController().addNodeOfClass("ElementImportNode", {0.0, 0.0}, false));
    MVParameterFile* file = import->importFileParameter();
    file->loadNewGraphicDataInBackground(
        std::make_shared<const MVParameterFile::Data>(hostile.begin(), hostile.end()), "hostile.svg", nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(1)));
    const auto calledOff = std::chrono::steady_clock::now();
    if (state.range(0) == 0) {
      document.nodeController().removeNode(import);
    } else {
      document.undoManager()->undo();
    }
    MVParameterFile::waitForBackgroundReading();
    state.SetIterationTime(secondsSince(calledOff));
    setUp().runLoop.runPending();
  }
  MVParameterFile::setReadsOffMainThread(false);
}
BENCHMARK(BM_ReadCalledOff)
    ->ArgsProduct({{0, 1}, {300, 2000, 6000}})
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The same for the picture a second-generation document embeds, read once the document is
// opened: first argument 0 its box deleted, 1 the document closed; third argument 0 the hostile
// SVG, 1 the large PNG.
void BM_OlderReadCalledOff(benchmark::State& state)
{
  setUp();
  const pf::PlistValue::Dictionary file =
      testsupport::olderDocumentEmbedding(state.range(2) == 0 ? bytesOf(hostile::longPathCopies()) : largePng());
  MVParameterFile::setReadsOffMainThread(true);
  for (auto _ : state) {
    auto document = std::make_unique<MVDocument>();
    document->loadFromFileDictionary(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(1)));
    const auto calledOff = std::chrono::steady_clock::now();
    if (state.range(0) == 0) {
      for (const auto& node : document->nodeController().nodeArray()) {
        if (dynamic_cast<ElementImportNode*>(node.get()) != nullptr) {
          document->nodeController().removeNode(node.get());
          break;
        }
      }
    } else {
      document.reset();
    }
    MVParameterFile::waitForBackgroundReading();
    state.SetIterationTime(secondsSince(calledOff));
    setUp().runLoop.runPending();
  }
  MVParameterFile::setReadsOffMainThread(false);
}
BENCHMARK(BM_OlderReadCalledOff)
    ->ArgsProduct({{0, 1}, {50, 300}, {0, 1}})
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The baseline: the same read left to run to its end (the reading thread's whole work).
void BM_ReadToTheEnd(benchmark::State& state)
{
  setUp();
  const std::vector<std::uint8_t> bytes = state.range(0) == 0 ? bytesOf(hostile::longPathCopies()) : largePng();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    MVParameterFile::DecodedGraphic decoded = MVParameterFile::decodeGraphicData(bytes);
    benchmark::DoNotOptimize(decoded);
    state.SetIterationTime(secondsSince(start));
  }
}
// Arg 0 the hostile SVG, 1 the large PNG.
BENCHMARK(BM_ReadToTheEnd)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The default graphic a new import box shows, read from its resource: the reading a box's
// making does (arg 0), beside that of a shape box, which reads no file (arg 1, the baseline).
void BM_NewBox(benchmark::State& state)
{
  setUp();
  MVDocument document;
  const char* className = state.range(0) == 0 ? "ElementImportNode" : "ElementShapeNode";
  const std::size_t runs = MVParameterFile::imageDecoderRuns();
  for (auto _ : state) {
    MVNode* node = document.nodeController().addNodeOfClass(className, {0.0, 0.0}, false);
    benchmark::DoNotOptimize(node);
    state.PauseTiming();
    document.nodeController().removeNode(node);
    setUp().runLoop.runPending();
    state.ResumeTiming();
  }
  state.counters["parses"] = benchmark::Counter(static_cast<double>(MVParameterFile::imageDecoderRuns() - runs),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NewBox)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The default graphic's bytes read on their own (what the import box's making adds).
void BM_SquiggleRead(benchmark::State& state)
{
  const std::optional<std::string_view> squiggle = NodeResources::resourceNamed(ElementImportNode::kDefaultGraphicName);
  if (!squiggle) {
    state.SkipWithError("no default graphic");
    return;
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(squiggle->data()), squiggle->size());
  const std::size_t runs = MVParameterFile::imageDecoderRuns();
  for (auto _ : state) {
    MVParameterFile::DecodedGraphic decoded = MVParameterFile::decodeGraphicData(bytes);
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["parses"] = benchmark::Counter(static_cast<double>(MVParameterFile::imageDecoderRuns() - runs),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SquiggleRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

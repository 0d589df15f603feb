// Select All and deselecting in a shown document window (offscreen) of 1,000, 2,000 and 4,097
// boxes: shapes on a grid, each wired to the artboard, their boxes on a grid of their own, most
// of them beyond the node editor's edges. Each step runs until the window is idle (the canvas
// settled, the posted work done); times are wall clock ("s") and the main thread's CPU ("cpu s"),
// which on a busy machine tells the work from the waits. "widgets added" counts the window's
// widgets after Select All less those before it: what the selection made. The baseline is the core
// alone, the controller selecting every box as the canvas asks it to, and the selection emptied
// again. The cost per box should stay flat from 1,000 to 4,097 boxes ("cpu us/box").
//
// Memory of a save (File > Save) and a copy (Select All, then Edit > Copy) in the window of
// 4,097 boxes (and a copy of 2,049 boxes), beside the core alone saving the same document and
// encoding the same boxes as the clipboard holds them: resident memory before, its peak during
// the step and what stays after it ("before MB", "peak MB", "after MB"; "kept MB" is after less
// before). The clipboard's own bytes are "clipboard MB".
//
// `bench_large_window --write-document N file` writes the document of N boxes, to look at the real
// window with it.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "BenchDefaults.h"
#include "HeapCounter.h"
#include "StepTiming.h"
#include "MorvNode/Controller/MVNodeClipboard.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Controller/MVWarningsManager.h"
#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/NodeEditorConnectionLayer.h"
#include "MorvNode/Editor/NodeEditorView.h"
#include "MorvNode/Inspector/WarningsListItemView.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/DocumentWindowPanes.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "MorvNode/Interface/QtPasteboard.h"
#include "MorvNode/Interface/QtRunLoop.h"
#include "MorvNode/Model/InterfaceIconProvider.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "OffscreenMain.h"
#include "Platform/Allocator.h"
#include "Platform/Log.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/GeometryStrings.h"
#include "Platform/PropertyList.h"
#include "ShapeRecords.h"

namespace {

using bench::Clock;
using bench::secondsSince;
using bench::Timed;
using bench::timed;

constexpr int kBoxColumns = 64;           // boxes per row of the editor's grid
constexpr double kBoxSpacingX = 220.0;    // editor points between the boxes' origins
constexpr double kBoxSpacingY = 260.0;
constexpr long kSpreadSpacing = 200;      // editor points between boxes that do not overlap
constexpr double kIdleLimit = 120.0;      // seconds: no step waits longer for the window to settle

// The saved bytes of a document of `boxes` boxes: the artboard and `boxes` - 1 shapes, each
// wired to the artboard, the boxes on a grid of `columns` columns, `spacingX` by `spacingY`
// editor points apart (boxes closer than their size overlap, the later one in front).
std::string documentBytes(long boxes, double spacingX = kBoxSpacingX, double spacingY = kBoxSpacingY,
                          int columns = kBoxColumns)
{
  installBenchDefaults();
  registerNodeClasses();
  pf::ManualRunLoop runLoop;
  pf::RunLoop::setCurrent(&runLoop);
  std::string bytes;
  {
    MVDocument document;
    document.pauseUndoRegistration();
    bench::ShapeRecords records = bench::makeShapeRecords(document.nodeController(), boxes - 1);
    for (std::size_t index = 0; index < records.nodes.size(); ++index) {
      const auto column = static_cast<double>(index % static_cast<std::size_t>(columns));
      const auto row = static_cast<double>(index / static_cast<std::size_t>(columns));
      records.nodes[index].mutableDictionary().set("Node view origin",
                                                  pf::pointString({column * spacingX, row * spacingY}));
    }
    bytes = bench::savedDocumentXml(std::move(records));
  }
  pf::RunLoop::setCurrent(nullptr);
  return bytes;
}

std::filesystem::path documentPath(long boxes)
{
  return std::filesystem::temp_directory_path() /
         ("morvalis-select-all-" + std::to_string(::getpid()) + "-" + std::to_string(boxes) + ".mvdx");
}

// The document of `boxes` boxes, written once a run.
std::filesystem::path documentFile(long boxes)
{
  const std::filesystem::path path = documentPath(boxes);
  if (!std::filesystem::exists(path)) {
    std::ofstream(path, std::ios::binary) << documentBytes(boxes);
  }
  return path;
}

// Whether the canvas has nothing left to do: no deferred pass, no views still to come.
bool isIdle(const NodeEditorView& editor)
{
  // The curves too are drawn whole: they are drawn over many paints, and each paint asked for
  // costs the window what lies in its area.
  return !editor.hasPendingViews() && !editor.needsLayoutPass() && !editor.areDeferredPassesHeld() &&
         !editor.connectionLayer().hasPendingArea();
}

// Runs the event loop until the canvas is idle and the loop has waited a few times since (the
// ends of passes, where the canvas lays out, the strip and the outlines follow).
void settle(const NodeEditorView& editor)
{
  const auto start = Clock::now();
  int idleChecks = 0;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    idleChecks = isIdle(editor) ? idleChecks + 1 : 0;
    if (idleChecks > 2 || secondsSince(start) > kIdleLimit) {
      loop.quit();
    }
  });
  check.start(1);
  loop.exec();
}


void report(benchmark::State& state, const Timed& selectAll, const Timed& deselect, long boxes)
{
  state.counters["select s"] = selectAll.wall;
  state.counters["select cpu s"] = selectAll.cpu;
  state.counters["deselect s"] = deselect.wall;
  state.counters["deselect cpu s"] = deselect.cpu;
  state.counters["select cpu us/box"] = selectAll.cpu * 1.0e6 / static_cast<double>(boxes);
  state.counters["boxes"] = static_cast<double>(boxes);
}

// A shown window (1600 x 1000, as the journeys' screen) with the document open and idle.
struct OpenedWindow {
  explicit OpenedWindow(const std::filesystem::path& file)
  {
    pf::setLogEcho(false);
    pf::RunLoop::setCurrent(&runLoop);
    installBenchDefaults();
    registerNodeClasses();
    window = std::make_unique<DocumentWindow>(std::make_unique<MVDocument>(), nullptr);
    window->document().readFromURL(file);
    window->setUpDocument();
    window->resize(1600, 1000);
    window->show();
    settle(*window->nodeEditorView());
  }
  ~OpenedWindow()
  {
    window->closeWithoutAsking();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pf::RunLoop::setCurrent(nullptr);
  }
  OpenedWindow(const OpenedWindow&) = delete;
  OpenedWindow& operator=(const OpenedWindow&) = delete;

  QtRunLoop runLoop;
  std::unique_ptr<DocumentWindow> window;
};

void BM_SelectAllInWindow(benchmark::State& state)
{
  const long boxes = state.range(0);
  OpenedWindow opened(documentFile(boxes));
  NodeEditorView& editor = *opened.window->nodeEditorView();
  MVNodeController& controller = opened.window->document().nodeController();
  for (auto _ : state) {
    const auto widgetsBefore = static_cast<double>(opened.window->findChildren<QWidget*>().size());
    // As Edit > Select All does it, then a click on the empty canvas.
    const Timed selectAll = timed([&] {
      editor.selectAll();
      settle(editor);
    });
    state.counters["widgets added"] =
      static_cast<double>(opened.window->findChildren<QWidget*>().size()) - widgetsBefore;
    state.counters["selected"] = static_cast<double>(controller.selectedNodesArray().size());
    const Timed deselect = timed([&] {
      controller.selectNode(nullptr, false, false, true);
      settle(editor);
    });
    report(state, selectAll, deselect, boxes);
  }
}
BENCHMARK(BM_SelectAllInWindow)->Arg(1000)->Arg(2000)->Arg(4097)->Unit(benchmark::kSecond)->Iterations(1);

// ---- Memory of a save and a copy ----

using heapcounter::statusMB;

// Resident memory around `step`. Freed heap that earlier work left resident is given back first,
// so that "before" is what the process holds and "kept" what the step adds to it; the peak then
// restarts at the current size (Linux).
template <typename Step>
void reportResident(benchmark::State& state, Step step)
{
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = statusMB("VmRSS");
  step();
  const double after = statusMB("VmRSS");
  state.counters["before MB"] = before;
  state.counters["peak MB"] = statusMB("VmHWM");
  state.counters["after MB"] = after;
  state.counters["kept MB"] = after - before;
}

std::filesystem::path savedPath()
{
  return std::filesystem::temp_directory_path() / ("morvalis-large-window-saved-" + std::to_string(::getpid()) + ".mvdx");
}

void BM_SaveMemoryInWindow(benchmark::State& state)
{
  OpenedWindow opened(documentFile(state.range(0)));
  for (auto _ : state) {
    reportResident(state, [&] {
      opened.window->saveToPath(savedPath().string());
      settle(*opened.window->nodeEditorView());
    });
  }
  std::filesystem::remove(savedPath());
}
BENCHMARK(BM_SaveMemoryInWindow)->Arg(4097)->Unit(benchmark::kSecond)->Iterations(1);

void BM_CopyMemoryInWindow(benchmark::State& state)
{
  OpenedWindow opened(documentFile(state.range(0)));
  NodeEditorView& editor = *opened.window->nodeEditorView();
  editor.selectAll();
  settle(editor);
  for (auto _ : state) {
    reportResident(state, [&] {
      editor.copy();
      settle(editor);
    });
  }
  const std::optional<std::vector<std::uint8_t>> held =
    MVPasteboard::general()->dataForType(MVNodeClipboard::kPasteboardType);
  state.counters["clipboard MB"] = held ? static_cast<double>(held->size()) / (1024.0 * 1024.0) : 0.0;
  MVPasteboard::general()->setContents({{"text/plain", {}}});
}
BENCHMARK(BM_CopyMemoryInWindow)->Arg(2049)->Arg(4097)->Unit(benchmark::kSecond)->Iterations(1);

// ---- Opening boxes saved without their parameters ----
//
// A document of N unconnected shape boxes saved without their parameters (each record gives the
// same warning on reading, and each box a warning of its own after it) opened in a shown window
// until it is idle, beside the same boxes saved whole: CPU seconds of the main thread ("cpu s"),
// the process's peak resident memory during the open ("peak MB"), node views and warning rows
// made, the window's repaints and the paints of boxes they took. Both must stay linear in N, and
// the boxes without parameters cost no more than the plain ones. The boxes lie in rows of 100 as
// in the fuzz corpus's document.

std::filesystem::path boxesPath(long boxes, bool withParameters)
{
  return std::filesystem::temp_directory_path() /
         ("morvalis-open-boxes-" + std::to_string(::getpid()) + "-" + std::to_string(boxes) +
          (withParameters ? "" : "-without-parameters") + ".mvdx");
}

std::filesystem::path boxesFile(long boxes, bool withParameters)
{
  const std::filesystem::path path = boxesPath(boxes, withParameters);
  if (std::filesystem::exists(path)) {
    return path;
  }
  installBenchDefaults();
  registerNodeClasses();
  pf::ManualRunLoop runLoop;
  pf::RunLoop::setCurrent(&runLoop);
  bench::writeShapeBoxesDocument(path, boxes, withParameters, false);
  pf::RunLoop::setCurrent(nullptr);
  return path;
}

// Counts the window's repaints (the update requests it takes) and the paints of the boxes.
struct PaintCounter : QObject {
  PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  PaintCounter(const PaintCounter&) = delete;
  PaintCounter& operator=(const PaintCounter&) = delete;
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::UpdateRequest && qobject_cast<DocumentWindow*>(watched) != nullptr) {
      ++windowPaints;
    } else if (event->type() == QEvent::Paint && qobject_cast<MVNodeView*>(watched) != nullptr) {
      ++boxPaints;
    }
    return false;
  }
  long windowPaints = 0;
  long boxPaints = 0;
};

// Opens `file` in a shown window until it is idle (into `opened`), with the process's peak
// resident memory restarted first; notes the figures every opening reports and returns its time.
Timed openMeasured(benchmark::State& state, const std::filesystem::path& file, long boxes,
                   std::optional<OpenedWindow>& opened)
{
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  std::optional<PaintCounter> paints(std::in_place);
  const Timed open = timed([&] { opened.emplace(file); });
  state.counters["cpu s"] = open.cpu;
  state.counters["s"] = open.wall;
  state.counters["peak MB"] = statusMB("VmHWM");
  state.counters["cpu us/box"] = open.cpu * 1.0e6 / static_cast<double>(boxes);
  state.counters["node views"] = opened->window->nodeEditorView()->nodeViewCount();
  state.counters["window paints"] = static_cast<double>(paints->windowPaints);
  state.counters["box paints"] = static_cast<double>(paints->boxPaints);
  return open;
}

void openBoxesInWindow(benchmark::State& state, bool withParameters)
{
  const long boxes = state.range(0);
  const std::filesystem::path file = boxesFile(boxes, withParameters);
  for (auto _ : state) {
    std::optional<OpenedWindow> opened;
    openMeasured(state, file, boxes, opened);
    state.counters["warning rows"] =
      static_cast<double>(opened->window->findChildren<WarningsListItemView*>().size());
    state.counters["warnings"] = static_cast<double>(
      opened->window->document().nodeController().warningsManager() != nullptr
        ? dynamic_cast<MVWarningsManager*>(opened->window->document().nodeController().warningsManager())->warningCount()
        : 0);
    state.PauseTiming();
    opened.reset();
    state.ResumeTiming();
  }
}

void BM_OpenBoxesWithoutParametersInWindow(benchmark::State& state) { openBoxesInWindow(state, false); }
void BM_OpenPlainBoxesInWindowBaseline(benchmark::State& state) { openBoxesInWindow(state, true); }
BENCHMARK(BM_OpenBoxesWithoutParametersInWindow)->Arg(1500)->Arg(15000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_OpenPlainBoxesInWindowBaseline)->Arg(1500)->Arg(15000)->Unit(benchmark::kSecond)->Iterations(1);

// ---- Opening boxes that overlap ----
//
// Wired shape boxes (the artboard first) on a square grid, `range(1)` editor points apart, opened
// in a shown window until it is idle: 400 boxes 40 points apart (each box lies under the next
// ones, as repeated pastes stack them) beside the same 400 boxes 200 points apart (the spread
// layout, the baseline: "x spread" is the CPU of the first against it, measured in the same
// run), and 4,100 boxes on a 10-point grid beside the same boxes spread. Figures as above: "cpu s", "peak MB", node views,
// repaints. A repaint should paint what shows of the boxes, not each box whole.

std::filesystem::path overlapPath(long boxes, long spacing)
{
  return std::filesystem::temp_directory_path() / ("morvalis-overlap-" + std::to_string(::getpid()) + "-" +
                                                   std::to_string(boxes) + "-" + std::to_string(spacing) + ".mvdx");
}

std::filesystem::path overlapFile(long boxes, long spacing)
{
  const std::filesystem::path path = overlapPath(boxes, spacing);
  if (!std::filesystem::exists(path)) {
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(boxes))));
    const auto step = static_cast<double>(spacing);
    std::ofstream(path, std::ios::binary) << documentBytes(boxes, step, step, columns);
  }
  return path;
}

std::map<long, double>& spreadCpuSeconds()
{
  static std::map<long, double> seconds;  // by boxes, of the spread layout's open in this run
  return seconds;
}

void BM_OpenOverlappingBoxesInWindow(benchmark::State& state)
{
  const long boxes = state.range(0);
  const long spacing = state.range(1);
  const std::filesystem::path file = overlapFile(boxes, spacing);
  for (auto _ : state) {
    std::optional<OpenedWindow> opened;
    const Timed open = openMeasured(state, file, boxes, opened);
    if (spacing == kSpreadSpacing) {
      spreadCpuSeconds()[boxes] = open.cpu;
    } else if (const auto spread = spreadCpuSeconds().find(boxes); spread != spreadCpuSeconds().end()) {
      state.counters["x spread"] = open.cpu / spread->second;
    }
    state.PauseTiming();
    opened.reset();
    state.ResumeTiming();
  }
}
// The spread layout first: the overlapping one is compared with it.
BENCHMARK(BM_OpenOverlappingBoxesInWindow)
  ->Args({400, kSpreadSpacing})
  ->Args({400, 40})
  ->Args({4100, kSpreadSpacing})
  ->Args({4100, 10})
  ->Unit(benchmark::kSecond)
  ->Iterations(1);

// Select All, a click that selects one box, and a click on the empty canvas, on the same
// layouts once opened: each step's CPU until idle, "x spread" against the spread layout's Select
// All in this run, and the box paints each took. The boxes come to the front in one restack,
// and their marks show in one repaint of the canvas, however many lie over each other.
std::map<long, double>& spreadSelectCpuSeconds()
{
  static std::map<long, double> seconds;  // by boxes, of the spread layout's Select All in this run
  return seconds;
}

void BM_SelectOverlappingBoxesInWindow(benchmark::State& state)
{
  const long boxes = state.range(0);
  const long spacing = state.range(1);
  OpenedWindow opened(overlapFile(boxes, spacing));
  NodeEditorView& editor = *opened.window->nodeEditorView();
  MVNodeController& controller = opened.window->document().nodeController();
  MVNode* last = controller.nodeArray().back().get();
  for (auto _ : state) {
    auto measured = [&](const char* name, auto&& step) {
      PaintCounter paints;
      const Timed time = timed([&] {
        step();
        settle(editor);
        // The window paints at its next frame, after the canvas is idle: that paint is waited
        // for (a step that marks nothing gives up after half a second, which costs no CPU).
        QEventLoop loop;
        QTimer check;
        const auto start = Clock::now();
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
          if (paints.windowPaints > 0 || secondsSince(start) > 0.5) {
            loop.quit();
          }
        });
        check.start(1);
        loop.exec();
      });
      state.counters[std::string(name) + " cpu s"] = time.cpu;
      state.counters[std::string(name) + " box paints"] = static_cast<double>(paints.boxPaints);
      return time;
    };
    const Timed selectAll = measured("select all", [&] { editor.selectAll(); });
    measured("select one", [&] { controller.selectNode(last, false, false, true); });
    measured("deselect", [&] { controller.selectNode(nullptr, false, false, true); });
    if (spacing == kSpreadSpacing) {
      spreadSelectCpuSeconds()[boxes] = selectAll.cpu;
    } else if (const auto spread = spreadSelectCpuSeconds().find(boxes); spread != spreadSelectCpuSeconds().end()) {
      state.counters["x spread"] = selectAll.cpu / spread->second;
    }
  }
}
// The spread layout first: the overlapping one is compared with it.
BENCHMARK(BM_SelectOverlappingBoxesInWindow)
  ->Args({4100, kSpreadSpacing})
  ->Args({4100, 10})
  ->Unit(benchmark::kSecond)
  ->Iterations(1);

// The core alone: the document read and generated without a window.
struct OpenedCore {
  explicit OpenedCore(const std::filesystem::path& file)
  {
    installBenchDefaults();
    registerNodeClasses();
    pf::RunLoop::setCurrent(&runLoop);
    document = std::make_unique<MVDocument>();
    document->readFromURL(file);
    document->windowControllerDidLoadNib();
    document->nodeController().regenerate();
  }
  ~OpenedCore()
  {
    document.reset();
    pf::RunLoop::setCurrent(nullptr);
  }
  OpenedCore(const OpenedCore&) = delete;
  OpenedCore& operator=(const OpenedCore&) = delete;

  pf::ManualRunLoop runLoop;
  std::unique_ptr<MVDocument> document;
};

void BM_SaveMemoryBaselineCore(benchmark::State& state)
{
  OpenedCore opened(documentFile(state.range(0)));
  for (auto _ : state) {
    reportResident(state, [&] { opened.document->writeToURL(savedPath()); });
  }
  std::filesystem::remove(savedPath());
}
BENCHMARK(BM_SaveMemoryBaselineCore)->Arg(4097)->Unit(benchmark::kSecond)->Iterations(1);

void BM_CopyMemoryBaselineCore(benchmark::State& state)
{
  OpenedCore opened(documentFile(state.range(0)));
  MVNodeController& controller = opened.document->nodeController();
  for (const auto& node : controller.nodeArray()) {
    controller.selectNode(node.get(), true, false, false);
  }
  std::vector<std::uint8_t> clipboard;
  for (auto _ : state) {
    reportResident(state, [&] {
      std::string error;
      clipboard = MVNodeClipboard::encode(
                    MVNodeClipboard::descriptionOfNodesAndConnections(controller, controller.selectedNodesArray()), error)
                    .value_or(std::vector<std::uint8_t>());
    });
  }
  state.counters["clipboard MB"] = static_cast<double>(clipboard.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CopyMemoryBaselineCore)->Arg(2049)->Arg(4097)->Unit(benchmark::kSecond)->Iterations(1);

void BM_SelectAllBaselineCore(benchmark::State& state)
{
  const long boxes = state.range(0);
  installBenchDefaults();
  registerNodeClasses();
  pf::ManualRunLoop runLoop;
  pf::RunLoop::setCurrent(&runLoop);
  {
    auto document = std::make_unique<MVDocument>();
    document->readFromURL(documentFile(boxes));
    document->windowControllerDidLoadNib();
    MVNodeController& controller = document->nodeController();
    for (auto _ : state) {
      const Timed selectAll = timed([&] {
        controller.selectNode(nullptr, false, false, false);
        for (const auto& node : controller.nodeArray()) {
          controller.selectNode(node.get(), true, false, false);
        }
        controller.updateAfterSelectionChange();
        runLoop.endPass();
      });
      state.counters["selected"] = static_cast<double>(controller.selectedNodesArray().size());
      const Timed deselect = timed([&] {
        controller.selectNode(nullptr, false, false, true);
        runLoop.endPass();
      });
      report(state, selectAll, deselect, boxes);
    }
  }
  pf::RunLoop::setCurrent(nullptr);
}
BENCHMARK(BM_SelectAllBaselineCore)->Arg(1000)->Arg(2000)->Arg(4097)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
  if (argc == 4 && std::strcmp(argv[1], "--write-document") == 0) {
    std::ofstream(argv[3], std::ios::binary) << documentBytes(std::stol(argv[2]));
    return 0;
  }
  // `--write-overlapping-document N SPACING file`: the document of N boxes on a square grid,
  // SPACING points apart, as the overlap benchmark opens it.
  if (argc == 5 && std::strcmp(argv[1], "--write-overlapping-document") == 0) {
    const long boxes = std::stol(argv[2]);
    const double spacing = std::stod(argv[3]);
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(boxes))));
    std::ofstream(argv[4], std::ios::binary) << documentBytes(boxes, spacing, spacing, columns);
    return 0;
  }
  // The heap set up as the application's start leaves it (its thresholds for giving memory back
  // included), so that what a step keeps is what it keeps there.
  pf::StartupHeap startupHeap(32u << 20);
  startupHeap.end();
  QtPasteboard* pasteboard = nullptr;
  return runOffscreenBenchmarks(
    argc, argv,
    [&pasteboard] {
      // The application's icons and clipboard, as the application has them.
      MVApplicationResources::setResourceFolderOverride(MORV_BENCH_RESOURCES_DIR);
      InterfaceIconProvider::install(&InterfaceHelper::shared());
      DocumentWindowPanes::install();
      pasteboard = new QtPasteboard;
      MVPasteboard::setGeneral(pasteboard);
    },
    [&pasteboard] {
      MVPasteboard::setGeneral(nullptr);
      delete pasteboard;
      DocumentWindowPanes::remove();
      InterfaceIconProvider::install(nullptr);
      for (const long boxes : {1000L, 2000L, 2049L, 4097L}) {
        std::error_code ignored;
        std::filesystem::remove(documentPath(boxes), ignored);
      }
      for (const auto& [boxes, spacing] :
           {std::pair{400L, kSpreadSpacing}, {400L, 40L}, {4100L, kSpreadSpacing}, {4100L, 10L}}) {
        std::error_code ignored;
        std::filesystem::remove(overlapPath(boxes, spacing), ignored);
      }
      for (const long boxes : {1500L, 15000L}) {
        std::error_code ignored;
        std::filesystem::remove(boxesPath(boxes, false), ignored);
        std::filesystem::remove(boxesPath(boxes, true), ignored);
      }
    });
}

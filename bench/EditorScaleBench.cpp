// A large document built as a user builds one: the default document's shapes doubled by Select
// All, Copy and Paste through the node editor canvas, round after round, so that the pastes
// stack the boxes on a few places, all of them in the visible area. Each benchmark runs beside
// its plain baseline, the core doing the same work without a canvas:
// - PasteRounds: the time of each paste round until the canvas is idle ("round N s"; the last
//   pastes 1,024 shapes into 1,025 boxes), beside the same pastes through MVNodeClipboard on the
//   controller alone. The saved documents of both are compared byte for byte ("same bytes").
// - OpenWindow: the document of 4,097 boxes (one round more), saved and opened in a fresh
//   document window until its canvas is idle and its preview shows the first image, with the
//   peak resident memory of the process meanwhile ("peak MB", VmHWM), beside the core reading
//   and setting up the same file.
// - BoxViewCost: the heap bytes and time of one box view of that document, beside a plain widget
//   with as many labels.
// - DragUndoRedo: in the opened window, a drag of the topmost box, its undo and its redo, each
//   until the canvas is idle, beside the same moves on the core.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "HeapCounter.h"
#include "MorvNode/Controller/MVNodeClipboard.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/NodeEditorView.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/DocumentWindowPanes.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "MorvNode/Interface/MVPreviewView.h"
#include "MorvNode/Interface/QtPasteboard.h"
#include "MorvNode/Interface/QtRunLoop.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/Log.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPasteRounds = 10;       // 2 shapes become 2,048
constexpr int kLargeDocumentRounds = 11;  // 4,096 shapes and the artboard
constexpr double kIdleLimit = 300.0;   // seconds: no run waits longer for a canvas to settle

double secondsSince(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The CPU time of the calling (main) thread: on a busy machine the wall time of a step counts
// the waits for a core too, this only the work.
double threadSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1.0e-9;
}

std::filesystem::path benchFolder()
{
  static const std::filesystem::path folder = [] {
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("morvalis-editor-scale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

std::vector<char> fileBytes(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process's peak and current resident memory (VmHWM, VmRSS) in bytes; 0 when unknown.
std::size_t statusBytes(const char* key)
{
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) {
      return static_cast<std::size_t>(std::stoull(line.substr(prefix.size()))) * 1024;
    }
  }
  return 0;
}

// Makes the peak resident memory the current one (Linux: "5" to clear_refs).
void restartResidentPeak()
{
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Whether the canvas has nothing left to do: no deferred pass, no views still to come.
bool isIdle(const NodeEditorView& editor)
{
  return !editor.hasPendingViews() && !editor.needsToUpdateNodes() && !editor.needsToUpdateConnections() &&
         !editor.areDeferredPassesHeld();
}

// Runs the event loop until `done` holds after a full pass of events, or the limit passes.
template <typename Done>
void runUntil(Done done)
{
  const auto start = Clock::now();
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (done() || secondsSince(start) > kIdleLimit) {
      return;
    }
  }
}

// The core's side of a paste round: every node selected, described, encoded as the clipboard
// holds it, decoded and added as the canvas adds it.
void pasteAllOnCore(MVDocument& document)
{
  MVNodeController& controller = document.nodeController();
  controller.selectNode(nullptr, false, false, false);
  for (const auto& node : controller.nodeArray()) {
    controller.selectNode(node.get(), true, false, false);
  }
  controller.updateAfterSelectionChange();
  const pf::PlistValue::Dictionary record =
    MVNodeClipboard::descriptionOfNodesAndConnections(controller, controller.selectedNodesArray());
  std::string error;
  const std::vector<std::uint8_t> bytes = MVNodeClipboard::encode(record, error).value();
  MVNodeClipboard::addNodesAndConnectionsFromDictionary(controller, MVNodeClipboard::decode(bytes, error).value(), true,
                                                        {0, 0});
  document.undoManager()->closeEventGroup();
}

// A new document made from the default document, as File > New makes it.
std::unique_ptr<MVDocument> defaultDocument()
{
  auto document = std::make_unique<MVDocument>();
  document->windowControllerDidLoadNib();
  return document;
}

// A canvas of the window's size on its own document.
struct Canvas {
  explicit Canvas(MVDocument& document)
  {
    editor = std::make_unique<NodeEditorView>();
    editor->resize(1200, 800);
    editor->show();
    editor->setNodeController(&document.nodeController());
    runUntil([this] { return isIdle(*editor); });
  }
  // Select All, Copy, Paste, until the canvas is idle.
  void pasteAll(MVDocument& document)
  {
    editor->selectAll();
    editor->copy();
    editor->paste();
    document.undoManager()->closeEventGroup();
    runUntil([this] { return isIdle(*editor); });
  }
  std::unique_ptr<NodeEditorView> editor;
};

// The document of `rounds` doublings built on the core and saved; its path. Built once a run.
std::filesystem::path largeDocumentFile()
{
  static const std::filesystem::path path = [] {
    std::unique_ptr<MVDocument> document = defaultDocument();
    for (int round = 0; round < kLargeDocumentRounds; ++round) {
      pasteAllOnCore(*document);
    }
    std::filesystem::path file = benchFolder() / "large.mvdx";
    document->writeToURL(file);
    return file;
  }();
  return path;
}

void reportRounds(benchmark::State& state, const std::vector<double>& rounds, const std::vector<double>& cpu,
                  std::size_t boxes)
{
  for (std::size_t round = 0; round < rounds.size(); ++round) {
    state.counters["round " + std::to_string(round + 1) + " s"] = rounds[round];
    state.counters["round " + std::to_string(round + 1) + " cpu s"] = cpu[round];
  }
  state.counters["last/before"] = rounds.size() >= 2 ? rounds.back() / rounds[rounds.size() - 2] : 0.0;
  state.counters["boxes"] = static_cast<double>(boxes);
}

void BM_PasteRoundsOnCanvas(benchmark::State& state)
{
  for (auto _ : state) {
    std::unique_ptr<MVDocument> document = defaultDocument();
    Canvas canvas(*document);
    std::vector<double> rounds;
    std::vector<double> cpu;
    for (int round = 0; round < kPasteRounds; ++round) {
      const auto start = Clock::now();
      const double startCpu = threadSeconds();
      canvas.pasteAll(*document);
      rounds.push_back(secondsSince(start));
      cpu.push_back(threadSeconds() - startCpu);
    }
    state.PauseTiming();
    // One round more makes the large document; saved beside the core's.
    canvas.pasteAll(*document);
    const std::filesystem::path mine = benchFolder() / "canvas.mvdx";
    document->writeToURL(mine);
    state.counters["same bytes"] = fileBytes(mine) == fileBytes(largeDocumentFile()) ? 1.0 : 0.0;
    state.counters["node views"] = canvas.editor->nodeViewCount();
    state.counters["connection views"] = canvas.editor->connectionViewCount();
    reportRounds(state, rounds, cpu, document->nodeController().nodeArray().size());
    canvas.editor.reset();
    document.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PasteRoundsOnCanvas)->Unit(benchmark::kSecond)->Iterations(1);

void BM_PasteRoundsBaselineCore(benchmark::State& state)
{
  for (auto _ : state) {
    std::unique_ptr<MVDocument> document = defaultDocument();
    std::vector<double> rounds;
    std::vector<double> cpu;
    for (int round = 0; round < kPasteRounds; ++round) {
      const auto start = Clock::now();
      const double startCpu = threadSeconds();
      pasteAllOnCore(*document);
      QCoreApplication::processEvents();
      rounds.push_back(secondsSince(start));
      cpu.push_back(threadSeconds() - startCpu);
    }
    reportRounds(state, rounds, cpu, document->nodeController().nodeArray().size());
  }
}
BENCHMARK(BM_PasteRoundsBaselineCore)->Unit(benchmark::kSecond)->Iterations(1);

// A window that opened the large document, idle: its canvas settled and its first preview
// image shown.
struct OpenedWindow {
  OpenedWindow()
  {
    const std::filesystem::path file = largeDocumentFile();
    restartResidentPeak();
    residentBefore = statusBytes("VmRSS");
    const auto start = Clock::now();
    const double startCpu = threadSeconds();
    window = std::make_unique<DocumentWindow>(std::make_unique<MVDocument>(), nullptr);
    bool imageShown = false;
    QObject::connect(&window->previewView(), &MVPreviewView::patternImageChanged, [&imageShown] { imageShown = true; });
    window->document().readFromURL(file);
    window->setUpDocument();
    window->resize(1600, 1000);
    window->show();
    editor = window->nodeEditorView();
    runUntil([&] { return imageShown && isIdle(*editor); });
    seconds = secondsSince(start);
    cpuSeconds = threadSeconds() - startCpu;
    peak = statusBytes("VmHWM");
  }
  ~OpenedWindow()
  {
    window->closeWithoutAsking();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::unique_ptr<DocumentWindow> window;
  NodeEditorView* editor = nullptr;  // the window's
  std::size_t residentBefore = 0;
  std::size_t peak = 0;
  double seconds = 0.0;
  double cpuSeconds = 0.0;  // of the main thread
};

void BM_OpenWindow(benchmark::State& state)
{
  for (auto _ : state) {
    OpenedWindow opened;
    state.SetIterationTime(opened.seconds);
    state.counters["open s"] = opened.seconds;
    state.counters["open cpu s"] = opened.cpuSeconds;
    state.counters["peak MB"] = static_cast<double>(opened.peak) / 1.0e6;
    state.counters["peak growth MB"] = static_cast<double>(opened.peak - opened.residentBefore) / 1.0e6;
    state.counters["boxes"] = static_cast<double>(opened.window->document().nodeController().nodeArray().size());
    state.counters["node views"] = opened.editor->nodeViewCount();
    state.counters["connection views"] = opened.editor->connectionViewCount();
    state.counters["file MB"] = static_cast<double>(std::filesystem::file_size(largeDocumentFile())) / 1.0e6;
  }
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_OpenBaselineCore(benchmark::State& state)
{
  for (auto _ : state) {
    const std::filesystem::path file = largeDocumentFile();
    restartResidentPeak();
    const std::size_t before = statusBytes("VmRSS");
    const auto start = Clock::now();
    const double startCpu = threadSeconds();
    auto document = std::make_unique<MVDocument>();
    document->readFromURL(file);
    document->windowControllerDidLoadNib();
    document->nodeController().regenerate();
    const double seconds = secondsSince(start);
    state.counters["open cpu s"] = threadSeconds() - startCpu;
    state.SetIterationTime(seconds);
    state.counters["open s"] = seconds;
    state.counters["peak MB"] = static_cast<double>(statusBytes("VmHWM")) / 1.0e6;
    state.counters["peak growth MB"] = static_cast<double>(statusBytes("VmHWM") - before) / 1.0e6;
  }
}
BENCHMARK(BM_OpenBaselineCore)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// What one box view costs: the views of 200 of the large document's shapes made on a canvas of
// their own (wherever their boxes lie), per view.
void BM_BoxViewCost(benchmark::State& state)
{
  constexpr int kViews = 200;
  auto document = std::make_unique<MVDocument>();
  document->readFromURL(largeDocumentFile());
  document->windowControllerDidLoadNib();
  Canvas canvas(*document);
  std::vector<MVNode*> shapes;
  for (const auto& node : document->nodeController().nodeArray()) {
    if (NodeEditorView::viewOfNode(node.get()) == nullptr && node->canDelete()) {
      shapes.push_back(node.get());
    }
  }
  shapes.resize(std::min<std::size_t>(shapes.size(), kViews));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t before = heapcounter::bytesInUse();
    for (MVNode* node : shapes) {
      canvas.editor->makeViewOfNode(node);
    }
    bytes = heapcounter::bytesInUse() - before;
    state.PauseTiming();
    runUntil([&] { return isIdle(*canvas.editor); });
    state.ResumeTiming();
  }
  state.counters["views"] = static_cast<double>(shapes.size());
  state.counters["bytes per view"] = static_cast<double>(bytes) / static_cast<double>(shapes.size());
  state.counters["per view"] = benchmark::Counter(static_cast<double>(shapes.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  canvas.editor.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_BoxViewCost)->Unit(benchmark::kMillisecond)->Iterations(1);

// Baseline: a plain widget with six labels, the rows of a shape's box, per box.
void BM_BoxViewBaselinePlainWidget(benchmark::State& state)
{
  constexpr int kBoxes = 200;
  std::size_t bytes = 0;
  for (auto _ : state) {
    QWidget parent;
    const std::size_t before = heapcounter::bytesInUse();
    for (int i = 0; i < kBoxes; ++i) {
      auto* box = new QWidget(&parent);
      box->setGeometry((i % 25) * 180, (i / 25) * 110, 140, 100);
      for (int row = 0; row < 6; ++row) {
        auto* label = new QLabel(QStringLiteral("Row"), box);
        label->setGeometry(9, 32 + row * 16, 100, 12);
      }
    }
    bytes = heapcounter::bytesInUse() - before;
  }
  state.counters["bytes per view"] = static_cast<double>(bytes) / kBoxes;
  state.counters["per view"] =
    benchmark::Counter(kBoxes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BoxViewBaselinePlainWidget)->Unit(benchmark::kMillisecond)->Iterations(1);

// A step's wall time and the main thread's CPU time, in seconds.
struct Timed {
  double wall = 0.0;
  double cpu = 0.0;
};

template <typename Step>
Timed timed(Step step)
{
  const auto start = Clock::now();
  const double startCpu = threadSeconds();
  step();
  return {secondsSince(start), threadSeconds() - startCpu};
}

void reportTimed(benchmark::State& state, const std::string& name, Timed time)
{
  state.counters[name + " s"] = time.wall;
  state.counters[name + " cpu s"] = time.cpu;
}

// The last added box of the place that holds the most boxes: its front box, whose drag uncovers
// the next.
MVNode* frontOfFullestPlace(const MVNodeController& controller)
{
  std::map<std::pair<double, double>, std::pair<int, MVNode*>> places;
  for (const auto& node : controller.nodeArray()) {
    auto& [count, last] = places[{node->initialNodeViewOrigin().x, node->initialNodeViewOrigin().y}];
    ++count;
    last = node.get();
  }
  std::pair<int, MVNode*> fullest{0, nullptr};
  for (const auto& [place, entry] : places) {
    fullest = entry.first > fullest.first ? entry : fullest;
  }
  return fullest.second;
}

// The front box of the fullest place, dragged by 300 points in ten steps (each until the canvas
// is idle; the figure is per step), its undo and its redo, each until the canvas is idle.
void BM_DragUndoRedoOnCanvas(benchmark::State& state)
{
  OpenedWindow opened;
  MVDocument& document = opened.window->document();
  MVNodeController& controller = document.nodeController();
  MVNode* top = frontOfFullestPlace(controller);
  NodeEditorView& editor = *opened.editor;
  auto settle = [&editor] { runUntil([&editor] { return isIdle(editor); }); };
  Timed drag;
  Timed undo;
  Timed redo;
  for (auto _ : state) {
    controller.selectNode(top, false, false, true);
    settle();
    drag = timed([&] {
      editor.prepareMoveOfSelectedNodes();
      for (int step = 1; step <= 10; ++step) {
        editor.moveSelectedNodesToOffset(30.0 * step, 30.0 * step);
        settle();
      }
      editor.endMoveOfSelectedNodes();
      document.undoManager()->closeEventGroup();
    });
    drag.wall /= 10.0;
    drag.cpu /= 10.0;
    undo = timed([&] {
      document.undoManager()->undo();
      settle();
    });
    redo = timed([&] {
      document.undoManager()->redo();
      settle();
    });
    document.undoManager()->undo();
    settle();
  }
  reportTimed(state, "drag step", drag);
  reportTimed(state, "undo", undo);
  reportTimed(state, "redo", redo);
}
BENCHMARK(BM_DragUndoRedoOnCanvas)->Unit(benchmark::kSecond)->Iterations(1);

// The same moves of the same box on the core: its origin set, undone, redone.
void BM_DragUndoRedoBaselineCore(benchmark::State& state)
{
  auto document = std::make_unique<MVDocument>();
  document->readFromURL(largeDocumentFile());
  document->windowControllerDidLoadNib();
  MVNodeController& controller = document->nodeController();
  MVNode* top = frontOfFullestPlace(controller);
  Timed drag;
  Timed undo;
  Timed redo;
  for (auto _ : state) {
    const pf::Point origin = top->initialNodeViewOrigin();
    drag = timed([&] {
      top->setInitialNodeViewOrigin(pf::Point(origin.x + 300.0, origin.y + 300.0));
      document->undoManager()->closeEventGroup();
      QCoreApplication::processEvents();
    });
    undo = timed([&] {
      document->undoManager()->undo();
      QCoreApplication::processEvents();
    });
    redo = timed([&] {
      document->undoManager()->redo();
      QCoreApplication::processEvents();
    });
    document->undoManager()->undo();
  }
  reportTimed(state, "drag", drag);
  reportTimed(state, "undo", undo);
  reportTimed(state, "redo", redo);
}
BENCHMARK(BM_DragUndoRedoBaselineCore)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  QtRunLoop runLoop;
  pf::RunLoop::setCurrent(&runLoop);
  pf::setLogEcho(false);
  auto defaults = std::make_shared<pf::UserDefaults>("/nonexistent/morvalis-bench-defaults.plist");
  defaults->setBool("Snap nodes to grid", false);
  defaults->setBool("New document include default nodes", true);
  pf::UserDefaults::setStandard(std::move(defaults));
  MVApplicationResources::setResourceFolderOverride(MORV_BENCH_RESOURCES_DIR);
  QtPasteboard pasteboard;
  MVPasteboard::setGeneral(&pasteboard);
  registerNodeClasses();
  DocumentWindowPanes::install();
  // The boxes' rows show the application's icons, as in the application.
  InterfaceIconProvider::install(&InterfaceHelper::shared());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  InterfaceIconProvider::install(nullptr);
  DocumentWindowPanes::remove();
  MVPasteboard::setGeneral(nullptr);
  std::filesystem::remove_all(benchFolder());
  pf::RunLoop::setCurrent(nullptr);
  return 0;
}

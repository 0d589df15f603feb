// A large document built as a user builds one: the default document's shapes doubled by Select
// All, Copy and Paste through the node editor canvas, round after round, so that the pastes
// stack the boxes on a few places, all of them near the visible area. Each benchmark runs beside
// its plain baseline, the core doing the same work without a canvas; times are wall clock ("s")
// and the main thread's CPU ("cpu s"), which on a busy machine tells the work from the waits:
// - PasteRounds: each paste round until the canvas is idle ("round N"; the tenth pastes 1,024
//   shapes into 1,025 boxes), beside the same pastes through MVNodeClipboard on the controller
//   alone. The canvas's document after one round more (4,097 boxes) is saved and compared byte
//   for byte with the core's ("same bytes" 1). The last round's paste is undone and redone, each
//   until the canvas is idle ("last undo", "last redo"), beside the same on the core. "heap
//   releases": how often the rounds gave the freed heap back (once per copy).
// - OpenWindow: that document opened in a fresh document window until its canvas is idle and
//   its preview shows the first image, in a process of its own so that its peak resident memory
//   ("peak_MB", VmHWM) is the opening's; beside the core reading and generating the same file.
// - BoxViewCost: the heap bytes and time of one box view of that document, beside a plain widget
//   with as many labels.
// - DragUndoRedo: in the opened window, a drag of the front box of the fullest place (per step),
//   its undo and its redo, each until the canvas is idle, beside the same moves on the core.
// - GridUndoRedo: a document of 1,000, 2,000 or 4,097 boxes on a grid, every shape wired to the
//   artboard, opened in a window that shows the artboard, where all the wires converge: the
//   undo and the redo of one moved box next to the artboard, each until the canvas is idle and
//   its wires are whole on screen ("paints" the paints it took, "strokes" the curves they
//   stroked), beside the same undo and redo on the core. A box in the far corner, where few
//   wires pass, is measured too (/1), and the box next to the artboard deselected before its
//   undo (/2).
// - WheelNotch: wheel notches over the large document's canvas, where its wires converge, each
//   until the canvas is idle and its wires are whole.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "BenchDefaults.h"
#include "StepTiming.h"
#include "HeapCounter.h"
#include "MorvNode/Controller/MVNodeClipboard.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/NodeEditorConnectionLayer.h"
#include "MorvNode/Editor/NodeEditorOverlayView.h"
#include "MorvNode/Editor/NodeEditorView.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/DocumentWindowPanes.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "MorvNode/Interface/MVPreviewView.h"
#include "MorvNode/Interface/QtPasteboard.h"
#include "MorvNode/Interface/QtRunLoop.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/Allocator.h"
#include "Platform/Log.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"

namespace {

using bench::Clock;
using bench::secondsSince;
using bench::threadSeconds;
using bench::Timed;
using bench::timed;

constexpr int kPasteRounds = 10;       // 2 shapes become 2,048
constexpr int kLargeDocumentRounds = 11;  // 4,096 shapes and the artboard
constexpr double kIdleLimit = 300.0;   // seconds: no run waits longer for a canvas to settle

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

// Whether the canvas has nothing left to do: no deferred pass, no views still to come.
bool isIdle(const NodeEditorView& editor)
{
  return !editor.hasPendingViews() && !editor.needsLayoutPass() && !editor.areDeferredPassesHeld();
}

// Runs the event loop until `done` holds, or the limit passes. The loop blocks between the checks
// as the application's does: the end of each pass (where the canvas lays out and undo groups
// close) comes when the loop is about to wait.
template <typename Done>
void runUntil(Done done)
{
  if (done()) {
    return;
  }
  const auto start = Clock::now();
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (done() || secondsSince(start) > kIdleLimit) {
      loop.quit();
    }
  });
  check.start(1);
  loop.exec();
}

// Lets the loop run until it waits once (the end of the pass), as a step of the core's own does.
void endPass()
{
  int checks = 0;
  runUntil([&checks] { return ++checks > 2; });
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

void reportTimed(benchmark::State& state, const std::string& name, Timed time)
{
  state.counters[name + " s"] = time.wall;
  state.counters[name + " cpu s"] = time.cpu;
}

// The core's last edit undone, then redone, each until the end of its pass.
std::pair<Timed, Timed> undoAndRedoOnCore(MVDocument& document)
{
  const Timed undo = timed([&] {
    document.undoManager()->undo();
    endPass();
  });
  const Timed redo = timed([&] {
    document.undoManager()->redo();
    endPass();
  });
  return {undo, redo};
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
  Timed undo;
  Timed redo;
  double heapReleases = 0.0;
  for (auto _ : state) {
    std::unique_ptr<MVDocument> document = defaultDocument();
    Canvas canvas(*document);
    std::vector<double> rounds;
    std::vector<double> cpu;
    const std::size_t releases = pf::freedHeapReleases();
    for (int round = 0; round < kPasteRounds; ++round) {
      const auto start = Clock::now();
      const double startCpu = threadSeconds();
      canvas.pasteAll(*document);
      rounds.push_back(secondsSince(start));
      cpu.push_back(threadSeconds() - startCpu);
    }
    // Each round's copy gives its records' memory back once; a paste gives back none.
    heapReleases = static_cast<double>(pf::freedHeapReleases() - releases);
    // The last round undone and redone, each until the canvas is idle.
    const auto settle = [&canvas] { runUntil([&canvas] { return isIdle(*canvas.editor); }); };
    undo = timed([&] {
      document->undoManager()->undo();
      settle();
    });
    redo = timed([&] {
      document->undoManager()->redo();
      settle();
    });
    state.PauseTiming();
    // One round more makes the large document; saved beside the core's.
    canvas.pasteAll(*document);
    const std::filesystem::path mine = benchFolder() / "canvas.mvdx";
    document->writeToURL(mine);
    state.counters["same bytes"] = fileBytes(mine) == fileBytes(largeDocumentFile()) ? 1.0 : 0.0;
    state.counters["node views"] = canvas.editor->nodeViewCount();
    state.counters["connection views"] = canvas.editor->connectionViewCount();
    reportRounds(state, rounds, cpu, document->nodeController().nodeArray().size());
    reportTimed(state, "last undo", undo);
    reportTimed(state, "last redo", redo);
    state.counters["heap releases"] = heapReleases;
    canvas.editor.reset();
    document.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PasteRoundsOnCanvas)->Unit(benchmark::kSecond)->Iterations(1);

void BM_PasteRoundsBaselineCore(benchmark::State& state)
{
  Timed undo;
  Timed redo;
  for (auto _ : state) {
    std::unique_ptr<MVDocument> document = defaultDocument();
    std::vector<double> rounds;
    std::vector<double> cpu;
    for (int round = 0; round < kPasteRounds; ++round) {
      const auto start = Clock::now();
      const double startCpu = threadSeconds();
      pasteAllOnCore(*document);
      endPass();
      rounds.push_back(secondsSince(start));
      cpu.push_back(threadSeconds() - startCpu);
    }
    std::tie(undo, redo) = undoAndRedoOnCore(*document);
    reportRounds(state, rounds, cpu, document->nodeController().nodeArray().size());
  }
  reportTimed(state, "last undo", undo);
  reportTimed(state, "last redo", redo);
}
BENCHMARK(BM_PasteRoundsBaselineCore)->Unit(benchmark::kSecond)->Iterations(1);

// A window that opened `file`, idle: its canvas settled and its first preview image shown.
struct OpenedWindow {
  explicit OpenedWindow(const std::filesystem::path& file)
  {
    const auto start = Clock::now();
    const double startCpu = threadSeconds();
    window = std::make_unique<DocumentWindow>(std::make_unique<MVDocument>(), nullptr);
    QObject::connect(&window->previewView(), &MVPreviewView::patternImageChanged, window.get(),
                     [this] { imageShown = true; });
    window->document().readFromURL(file);
    window->setUpDocument();
    window->resize(1600, 1000);
    window->show();
    editor = window->nodeEditorView();
    runUntil([this] { return imageShown && isIdle(*editor); });
    seconds = secondsSince(start);
    cpuSeconds = threadSeconds() - startCpu;
  }
  ~OpenedWindow()
  {
    window->closeWithoutAsking();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  OpenedWindow(const OpenedWindow&) = delete;
  OpenedWindow& operator=(const OpenedWindow&) = delete;

  std::unique_ptr<DocumentWindow> window;
  NodeEditorView* editor = nullptr;  // the window's
  bool imageShown = false;
  double seconds = 0.0;
  double cpuSeconds = 0.0;  // of the main thread
};

// Opening is measured in a process of its own (this program, started with the mode and the
// file), so that its peak resident memory is the opening's and not that of what ran before.
// The child prints one line of figures; the names of the counters come with them.
std::vector<std::pair<std::string, double>> openInChild(const char* mode)
{
  const std::string command =
    std::filesystem::read_symlink("/proc/self/exe").string() + " " + mode + " '" + largeDocumentFile().string() + "'";
  std::vector<std::pair<std::string, double>> figures;
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) {
    return figures;
  }
  char name[64];
  double value = 0.0;
  while (std::fscanf(child, " %63s %lf", name, &value) == 2) {
    figures.emplace_back(name, value);
  }
  pclose(child);
  return figures;
}

void reportChild(benchmark::State& state, const std::vector<std::pair<std::string, double>>& figures)
{
  for (const auto& [name, value] : figures) {
    state.counters[name] = value;
    if (name == "open_s") {
      state.SetIterationTime(value);
    }
  }
  if (figures.empty()) {
    state.SkipWithError("the opening process reported nothing");
  }
}

void BM_OpenWindow(benchmark::State& state)
{
  for (auto _ : state) {
    reportChild(state, openInChild("--open-window"));
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(largeDocumentFile())) / 1.0e6;
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_OpenBaselineCore(benchmark::State& state)
{
  for (auto _ : state) {
    reportChild(state, openInChild("--open-core"));
  }
}
BENCHMARK(BM_OpenBaselineCore)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// The child's side: the file opened in a window (or by the core alone), the figures printed.
int openAndReport(const std::string& mode, const std::filesystem::path& file)
{
  const std::size_t before = statusBytes("VmRSS");
  if (mode == "--open-window") {
    OpenedWindow opened(file);
    std::printf("open_s %f open_cpu_s %f peak_MB %f resident_before_MB %f boxes %zu node_views %d connection_views %d\n",
                opened.seconds, opened.cpuSeconds, static_cast<double>(statusBytes("VmHWM")) / 1.0e6,
                static_cast<double>(before) / 1.0e6, opened.window->document().nodeController().nodeArray().size(),
                opened.editor->nodeViewCount(), opened.editor->connectionViewCount());
    return 0;
  }
  const auto start = Clock::now();
  const double startCpu = threadSeconds();
  auto document = std::make_unique<MVDocument>();
  document->readFromURL(file);
  document->windowControllerDidLoadNib();
  document->nodeController().regenerate();
  std::printf("open_s %f open_cpu_s %f peak_MB %f resident_before_MB %f\n", secondsSince(start),
              threadSeconds() - startCpu, static_cast<double>(statusBytes("VmHWM")) / 1.0e6,
              static_cast<double>(before) / 1.0e6);
  return 0;
}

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
  OpenedWindow opened(largeDocumentFile());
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
      endPass();
    });
    std::tie(undo, redo) = undoAndRedoOnCore(*document);
    document->undoManager()->undo();
  }
  reportTimed(state, "drag", drag);
  reportTimed(state, "undo", undo);
  reportTimed(state, "redo", redo);
}
BENCHMARK(BM_DragUndoRedoBaselineCore)->Unit(benchmark::kSecond)->Iterations(1);

// ---- One box moved among many wires ----

constexpr double kGridColumnStep = 220.0;  // points between the boxes of the grid
constexpr double kGridRowStep = 160.0;

// The grid document of `boxes` boxes (the artboard in the top-left cell, shapes in the others,
// rows as long as columns), every shape wired to the artboard's top layer; saved once a run.
std::filesystem::path gridDocumentFile(int boxes)
{
  static std::map<int, std::filesystem::path> made;
  if (const auto found = made.find(boxes); found != made.end()) {
    return found->second;
  }
  MVDocument document;
  document.pauseUndoRegistration();
  MVNodeController& controller = document.nodeController();
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(boxes))));
  auto cell = [columns](int index) {
    return pf::Point(40.0 + (index % columns) * kGridColumnStep, 40.0 + (index / columns) * kGridRowStep);
  };
  auto* artboard = dynamic_cast<ArtboardNode*>(controller.addNodeOfClass("ArtboardNode", cell(0), false));
  MVParameterSocket* layer = artboard->layers().front()->inputSocket();
  for (int index = 1; index < boxes; ++index) {
    MVNode* shape = controller.addNodeOfClass("ElementShapeNode", cell(index), false);
    controller.addConnectionFromSocket(shape->graphicsParameterNamed("Graphics")->outputSocket(), layer);
  }
  document.resumeUndoRegistration();
  std::filesystem::path file = benchFolder() / ("grid-" + std::to_string(boxes) + ".mvdx");
  document.writeToURL(file);
  made.emplace(boxes, file);
  return file;
}

// The box moved: the shape next to the artboard (`corner` false) or the last one, in the far
// corner of the grid.
MVNode* movedGridBox(const MVNodeController& controller, bool corner)
{
  const auto& nodes = controller.nodeArray();
  return corner ? nodes.back().get() : nodes[1].get();
}

// Counts the paints of the canvas's overlay (where the wires are drawn) and the curves they
// stroked (a paint's figure is read when the next one starts, or at the end).
struct OverlayPaints : QObject {
  explicit OverlayPaints(NodeEditorView& editor) : editor(editor) { editor.overlay()->installEventFilter(this); }
  ~OverlayPaints() override { editor.overlay()->removeEventFilter(this); }
  OverlayPaints(const OverlayPaints&) = delete;
  OverlayPaints& operator=(const OverlayPaints&) = delete;
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (watched == editor.overlay() && event->type() == QEvent::Paint) {
      strokes += paints > 0 ? editor.connectionLayer().lastStrokeCount() : 0;
      ++paints;
    }
    return false;
  }
  long allStrokes() const { return strokes + (paints > 0 ? editor.connectionLayer().lastStrokeCount() : 0); }
  NodeEditorView& editor;
  int paints = 0;
  long strokes = 0;  // of the paints before the last
};

// Runs `step`, then the loop until the canvas is idle, painted since and its wires whole.
struct PaintedStep {
  Timed time;
  int paints = 0;
  long strokes = 0;
};

template <typename Step>
PaintedStep paintedStep(NodeEditorView& editor, Step step)
{
  OverlayPaints counter(editor);
  PaintedStep result;
  result.time = timed([&] {
    step();
    runUntil([&] { return isIdle(editor) && counter.paints > 0 && !editor.connectionLayer().hasPendingArea(); });
  });
  result.paints = counter.paints;
  result.strokes = counter.allStrokes();
  return result;
}

void reportPainted(benchmark::State& state, const std::string& name, const PaintedStep& step)
{
  reportTimed(state, name, step.time);
  state.counters[name + " paints"] = step.paints;
  state.counters[name + " strokes"] = static_cast<double>(step.strokes);
}

// The box moved by a drag of 60 points down and right in the window showing it, then its undo
// and redo measured (range(0): the boxes; range(1): 1 for the corner box, 2 for the box next to
// the artboard deselected before the undo).
void BM_GridUndoRedoOnCanvas(benchmark::State& state)
{
  OpenedWindow opened(gridDocumentFile(static_cast<int>(state.range(0))));
  MVDocument& document = opened.window->document();
  MVNodeController& controller = document.nodeController();
  NodeEditorView& editor = *opened.editor;
  const bool corner = state.range(1) == 1;
  MVNode* box = movedGridBox(controller, corner);
  // The artboard (or the corner box) in view, its wires whole on screen.
  editor.scrollToNode(corner ? box : controller.nodeArray().front().get());
  // A paint asked for: a window already idle and painted would otherwise wait for none.
  paintedStep(editor, [&editor] { editor.overlay()->update(); });
  PaintedStep undo;
  PaintedStep redo;
  for (auto _ : state) {
    state.PauseTiming();
    controller.selectNode(box, false, false, true);
    paintedStep(editor, [&] {
      editor.prepareMoveOfSelectedNodes();
      editor.moveSelectedNodesToOffset(60.0, 60.0);
      editor.endMoveOfSelectedNodes();
      document.undoManager()->closeEventGroup();
    });
    if (state.range(1) == 2) {
      paintedStep(editor, [&] { controller.selectNode(box, true, true, true); });
    }
    state.ResumeTiming();
    undo = paintedStep(editor, [&] { document.undoManager()->undo(); });
    redo = paintedStep(editor, [&] { document.undoManager()->redo(); });
    state.PauseTiming();
    paintedStep(editor, [&] { document.undoManager()->undo(); });
    state.ResumeTiming();
  }
  reportPainted(state, "undo", undo);
  reportPainted(state, "redo", redo);
  state.counters["connection views"] = editor.connectionViewCount();
  state.counters["node views"] = editor.nodeViewCount();
}
BENCHMARK(BM_GridUndoRedoOnCanvas)
  ->Unit(benchmark::kMillisecond)
  ->Iterations(3)
  ->ArgsProduct({{1000, 2000, 4097}, {0}})
  ->Args({4097, 1})
  ->Args({4097, 2});

// Wheel notches over the canvas of the large document (4,097 boxes, the pastes' shapes all
// wired to the artboard), with the artboard in view where all the wires converge: one notch down
// and one up, each until the canvas is idle and its wires are whole on screen ("paints" and
// "strokes" as above), then five notches in a row (sent at once) until the wires are whole.
// Beside it, a plain scroll area of the canvas's size over a widget holding as many labels as
// the boxes in view show, turned by the same notches.
void sendWheelNotch(NodeEditorView& editor, int notches)
{
  const QPointF at(editor.viewport()->width() / 2.0, editor.viewport()->height() / 2.0);
  QWheelEvent wheel(at, editor.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(editor.viewport(), &wheel);
}

void BM_WheelNotchOnCanvas(benchmark::State& state)
{
  OpenedWindow opened(largeDocumentFile());
  NodeEditorView& editor = *opened.editor;
  MVNodeController& controller = opened.window->document().nodeController();
  for (const auto& node : controller.nodeArray()) {
    if (dynamic_cast<ArtboardNode*>(node.get()) != nullptr) {
      editor.scrollToNode(node.get());
    }
  }
  // A paint asked for: a window already idle and painted would otherwise wait for none.
  paintedStep(editor, [&editor] { editor.overlay()->update(); });
  PaintedStep down;
  PaintedStep up;
  PaintedStep five;
  for (auto _ : state) {
    down = paintedStep(editor, [&] { sendWheelNotch(editor, -1); });
    up = paintedStep(editor, [&] { sendWheelNotch(editor, 1); });
    five = paintedStep(editor, [&] {
      for (int notch = 0; notch < 5; ++notch) {
        sendWheelNotch(editor, -1);
      }
    });
    paintedStep(editor, [&] { sendWheelNotch(editor, 5); });
  }
  reportPainted(state, "notch down", down);
  reportPainted(state, "notch up", up);
  reportPainted(state, "five notches", five);
  state.counters["connection views"] = editor.connectionViewCount();
}
BENCHMARK(BM_WheelNotchOnCanvas)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WheelNotchBaselinePlainScrollArea(benchmark::State& state)
{
  QScrollArea area;
  auto* content = new QWidget;
  content->resize(20000, 20000);
  for (int i = 0; i < 600; ++i) {
    auto* label = new QLabel(QStringLiteral("Row"), content);
    label->setGeometry(200 + (i % 30) * 180, 200 + (i / 30) * 40, 100, 12);
  }
  area.setWidget(content);
  area.resize(1200, 800);
  area.show();
  const auto notch = [&](int notches) {
    const QPointF at(area.viewport()->width() / 2.0, area.viewport()->height() / 2.0);
    QWheelEvent wheel(at, area.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(area.viewport(), &wheel);
    endPass();
  };
  notch(0);
  Timed down;
  Timed up;
  for (auto _ : state) {
    down = timed([&] { notch(-1); });
    up = timed([&] { notch(1); });
  }
  reportTimed(state, "notch down", down);
  reportTimed(state, "notch up", up);
}
BENCHMARK(BM_WheelNotchBaselinePlainScrollArea)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same move, undo and redo of the same box on the core: its origin set, undone, redone.
void BM_GridUndoRedoBaselineCore(benchmark::State& state)
{
  auto document = std::make_unique<MVDocument>();
  document->readFromURL(gridDocumentFile(static_cast<int>(state.range(0))));
  document->windowControllerDidLoadNib();
  MVNode* box = movedGridBox(document->nodeController(), state.range(1) != 0);
  Timed undo;
  Timed redo;
  for (auto _ : state) {
    state.PauseTiming();
    const pf::Point origin = box->initialNodeViewOrigin();
    box->setInitialNodeViewOrigin(pf::Point(origin.x + 60.0, origin.y + 60.0));
    document->undoManager()->closeEventGroup();
    endPass();
    state.ResumeTiming();
    std::tie(undo, redo) = undoAndRedoOnCore(*document);
    state.PauseTiming();
    document->undoManager()->undo();
    endPass();
    state.ResumeTiming();
  }
  reportTimed(state, "undo", undo);
  reportTimed(state, "redo", redo);
}
BENCHMARK(BM_GridUndoRedoBaselineCore)
  ->Unit(benchmark::kMillisecond)
  ->Iterations(3)
  ->ArgsProduct({{1000, 2000, 4097}, {0}})
  ->Args({4097, 1});

}  // namespace

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  pf::configureAllocatorForInteractiveUse();  // as the application does
  QApplication application(argc, argv);
  QtRunLoop runLoop;
  pf::RunLoop::setCurrent(&runLoop);
  pf::setLogEcho(false);
  installBenchDefaults()->setBool("New document include default nodes", true);
  MVApplicationResources::setResourceFolderOverride(MORV_BENCH_RESOURCES_DIR);
  QtPasteboard pasteboard;
  MVPasteboard::setGeneral(&pasteboard);
  registerNodeClasses();
  DocumentWindowPanes::install();
  // The boxes' rows show the application's icons, as in the application.
  InterfaceIconProvider::install(&InterfaceHelper::shared());
  if (argc == 3 && (std::string(argv[1]) == "--open-window" || std::string(argv[1]) == "--open-core")) {
    const int status = openAndReport(argv[1], argv[2]);
    InterfaceIconProvider::install(nullptr);
    DocumentWindowPanes::remove();
    MVPasteboard::setGeneral(nullptr);
    pf::RunLoop::setCurrent(nullptr);
    return status;
  }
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

// What one box view costs to build: the widget of a node's box on the canvas with its header and
// rows, made, laid out and shown in a shown parent as the canvas does it (the canvas's own work,
// which views it makes and when, is left out). Time and heap bytes per box, for a document of
// Shapes and for a box of every class, beside plain baselines in the same run: the core making
// the same nodes without views, and a plain widget with as many child controls as a Shape's box
// has, made directly.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include "OffscreenMain.h"

#include "HeapCounter.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/MVNodeViewAdapter.h"
#include "MorvNode/Editor/NodeEditorView.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "MorvNode/Inspector/MVParameterGraphicsView.h"
#include "MorvNode/Inspector/MVParameterRows.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Model/MVInterfaceFactories.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVNodeClass.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/WorkQueue.h"

namespace {

constexpr int kBoxes = 64;

// Heap bytes in use now, or 0 where the counter counts nothing (sanitizer builds).
double heapNow()
{
  return static_cast<double>(heapcounter::bytesInUse());
}

MVNodeViewAdapter* adapterOf(const MVNode* node)
{
  return dynamic_cast<MVNodeViewAdapter*>(node->nodeView());
}

struct Session {
  Session()
  {
    pf::RunLoop::setCurrent(&runLoop);
    registerNodeClasses();
    MVInterfaceFactories::shared().clear();
    MVParameterView::registerBaseRows();
    MVParameterRows::registerRows();  // the rows the application makes
    NodeEditorView::registerViewFactories();
    document = std::make_unique<MVDocument>();
    host.resize(1600, 1000);
    host.show();  // the boxes are made in a shown canvas
  }
  ~Session()
  {
    settle();
    dropViews();
    settle();
    document.reset();
    pf::RunLoop::setCurrent(nullptr);
  }
  std::vector<MVNode*> addNodes(const std::string& className, int count)
  {
    MVNodeController& controller = document->nodeController();
    controller.setIsLoadingFile(true);
    std::vector<MVNode*> nodes;
    for (int i = 0; i < count; ++i) {
      MVNode* node = controller.addNodeOfClass(className, pf::Point((i % 8) * 190.0, (i / 8) * 120.0), false);
      if (node == nullptr) {
        continue;  // a class of which a document holds one only
      }
      // The adapter the canvas gives every node it takes in; its widget is made below.
      node->setNodeView(MVInterfaceFactories::shared().makeNodeView(node->nodeViewClass(), *node));
      if (MVNodeViewAdapter* adapter = adapterOf(node)) {
        adapter->moveFrameTo(node->initialNodeViewOrigin());
        nodes.push_back(node);
      }
    }
    controller.setIsLoadingFile(false);
    return nodes;
  }
  // Makes each node's box as the canvas places one: parent, node, place, build, show.
  void makeViews(const std::vector<MVNode*>& nodes)
  {
    for (MVNode* node : nodes) {
      MVNodeViewAdapter* adapter = adapterOf(node);
      MVNodeView* view = adapter != nullptr ? adapter->makeView() : nullptr;
      if (view == nullptr) {
        continue;
      }
      view->setParent(&host);
      view->setNode(node);
      view->move(static_cast<int>(adapter->frameOrigin().x), static_cast<int>(adapter->frameOrigin().y));
      view->initInterface();
      view->show();
      made.push_back(node);
    }
  }
  // What the event loop delivers after the pass: the previews rendered on their queue and
  // handed to their rows, then the posted events.
  void settle()
  {
    MVParameterGraphicsView::previewQueue().waitUntilIdle();
    runLoop.advance(0.0);
    QCoreApplication::sendPostedEvents();
  }
  void dropViews()
  {
    for (MVNode* node : made) {
      if (MVNodeViewAdapter* adapter = adapterOf(node)) {
        adapter->dropView(*node);
      }
    }
    made.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
  }

  pf::ManualRunLoop runLoop;
  std::unique_ptr<MVDocument> document;
  QWidget host;
  std::vector<MVNode*> made;
};

// The time of an iteration spread over its `count` boxes (or nodes: `unit`), and the heap bytes
// each holds; a negative `bytes` leaves the bytes out.
void reportPer(benchmark::State& state, const std::string& unit, double count, double bytes)
{
  state.counters["per " + unit] =
    benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  if (bytes >= 0.0) {
    state.counters["bytes per " + unit] = bytes / count;
  }
}

// Builds the boxes of `nodes` on every iteration and drops them outside the measured time; the
// bytes are those the boxes of the last iteration hold once built, each box's share of what
// boxes of one class share (icons, fonts, looks) long made.
void buildViews(benchmark::State& state, Session& session, const std::vector<MVNode*>& nodes)
{
  double bytes = 0.0;
  for (auto _ : state) {
    const double before = heapNow();
    session.makeViews(nodes);
    state.PauseTiming();
    session.settle();
    bytes = heapNow() - before;
    session.dropViews();
    session.settle();
    state.ResumeTiming();
  }
  const auto count = static_cast<double>(nodes.size());
  state.counters["boxes"] = count;
  reportPer(state, "box", count, bytes);
}

void BM_BuildShapeBoxViews(benchmark::State& state)
{
  Session session;
  const std::vector<MVNode*> nodes = session.addNodes("ElementShapeNode", kBoxes);
  buildViews(state, session, nodes);
}
BENCHMARK(BM_BuildShapeBoxViews)->Unit(benchmark::kMillisecond)->Iterations(8);

// A box of one class (registered per class in main).
void buildBoxViewsOfClass(benchmark::State& state, const std::string& className)
{
  Session session;
  const std::vector<MVNode*> nodes = session.addNodes(className, 8);
  buildViews(state, session, nodes);
}

// The first paint of the Shape boxes just built (every box is on screen when a document opens),
// drawn into an image as the window's backing store would be.
void BM_PaintNewShapeBoxViews(benchmark::State& state)
{
  Session session;
  const std::vector<MVNode*> nodes = session.addNodes("ElementShapeNode", kBoxes);
  QImage image(session.host.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    state.PauseTiming();
    session.makeViews(nodes);
    session.settle();
    state.ResumeTiming();
    session.host.render(&image);
    state.PauseTiming();
    session.dropViews();
    state.ResumeTiming();
  }
  reportPer(state, "box", kBoxes, -1.0);
}
BENCHMARK(BM_PaintNewShapeBoxViews)->Unit(benchmark::kMillisecond)->Iterations(8);

// Baseline: the core making the same Shapes, without views.
void BM_BaselineCoreShapeNodes(benchmark::State& state)
{
  Session session;
  double bytes = 0.0;
  for (auto _ : state) {
    const double before = heapNow();
    session.addNodes("ElementShapeNode", kBoxes);
    state.PauseTiming();
    bytes = heapNow() - before;
    session.document->nodeController().removeAllNodes();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  reportPer(state, "node", kBoxes, bytes);
}
BENCHMARK(BM_BaselineCoreShapeNodes)->Unit(benchmark::kMillisecond)->Iterations(8);

// Baseline: a plain widget per box with the controls a Shape's box shows (header labels, a
// check box and a button, and per row a label and a value field or check box), made directly in
// the same shown parent.
void BM_BaselinePlainBoxWidgets(benchmark::State& state)
{
  QWidget host;
  host.resize(1600, 1000);
  host.show();
  constexpr int kRows = 12;
  double bytes = 0.0;
  for (auto _ : state) {
    const double before = heapNow();
    std::vector<QWidget*> boxes;
    for (int i = 0; i < kBoxes; ++i) {
      auto* box = new QWidget(&host);
      box->setGeometry((i % 8) * 190, (i / 8) * 120, 140, 300);
      (new QLabel(QStringLiteral("Shape"), box))->setGeometry(31, 3, 80, 12);
      (new QLabel(QStringLiteral("Shape 1"), box))->setGeometry(31, 15, 100, 15);
      (new QCheckBox(box))->setGeometry(102, 1, 16, 16);
      (new QToolButton(box))->setGeometry(120, 1, 16, 16);
      for (int row = 0; row < kRows; ++row) {
        (new QLabel(QStringLiteral("Row"), box))->setGeometry(9, 32 + row * 22, 100, 12);
        if (row % 3 == 0) {
          (new QCheckBox(box))->setGeometry(9, 44 + row * 22, 16, 16);
        } else {
          (new QLineEdit(QStringLiteral("100"), box))->setGeometry(9, 44 + row * 22, 60, 18);
        }
      }
      box->show();
      boxes.push_back(box);
    }
    state.PauseTiming();
    QCoreApplication::sendPostedEvents();
    bytes = heapNow() - before;
    qDeleteAll(boxes);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  reportPer(state, "box", kBoxes, bytes);
}
BENCHMARK(BM_BaselinePlainBoxWidgets)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

int main(int argc, char** argv)
{
  return runOffscreenBenchmarks(
    argc, argv,
    [] {
      // The boxes' rows show the application's icons, as in the application.
      InterfaceIconProvider::install(&InterfaceHelper::shared());
      registerNodeClasses();
      for (const MVNodeClass* nodeClass : catalogueNodeClasses()) {
        const std::string name = nodeClass->className;
        benchmark::RegisterBenchmark(("BM_BuildBoxViews/" + name).c_str(),
                                     [name](benchmark::State& state) { buildBoxViewsOfClass(state, name); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(4);
      }
    },
    [] { InterfaceIconProvider::install(nullptr); });
}

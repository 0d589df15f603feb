#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "MorvNode/Controller/MVNodeClipboard.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "Platform/PlistValue.h"
#include "Platform/UndoManager.h"
#include "GenerationTiming.h"
#include "ShapeDocument.h"

namespace {

// Editing a large document as one step: deleting every shape of a document of N shapes, each
// connected to the artboard (select all, Delete), undoing and redoing that, deleting a node all
// of them feed, the artboard's layer letting go of them all, and pasting a copy of them all,
// reported per node beside opening the same node and connection records, which builds what the
// undo builds again. All should stay flat per node from 1,000 to 10,000 nodes.

// The document of a benchmark, with what the benchmarks do to it.
struct ShapeDocument : bench::ShapeDocument {
  using bench::ShapeDocument::ShapeDocument;

  std::vector<MVNode*> shapes() const
  {
    std::vector<MVNode*> nodes;
    for (const auto& node : document->nodeController().nodeArray()) {
      if (node->canDelete()) {
        nodes.push_back(node.get());
      }
    }
    return nodes;
  }

  // The step ends with the pass of events that made it, as in the window.
  void endStep() { document->undoManager()->closeEventGroup(); }
};

void deleteAllShapes(benchmark::State& state)
{
  ShapeDocument shapes(state.range(0));
  shapes.open();
  for (auto _ : state) {
    shapes.document->nodeController().removeNodes(shapes.shapes());
    shapes.endStep();
    state.PauseTiming();
    shapes.document->undoManager()->undo();
    state.ResumeTiming();
  }
  bench::reportPerNode(state);
}
BENCHMARK(deleteAllShapes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void undoDeleteAllShapes(benchmark::State& state)
{
  ShapeDocument shapes(state.range(0));
  shapes.open();
  for (auto _ : state) {
    state.PauseTiming();
    shapes.document->nodeController().removeNodes(shapes.shapes());
    shapes.endStep();
    state.ResumeTiming();
    shapes.document->undoManager()->undo();
  }
  bench::reportPerNode(state);
}
BENCHMARK(undoDeleteAllShapes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void redoDeleteAllShapes(benchmark::State& state)
{
  ShapeDocument shapes(state.range(0));
  shapes.open();
  shapes.document->nodeController().removeNodes(shapes.shapes());
  shapes.endStep();
  shapes.document->undoManager()->undo();
  for (auto _ : state) {
    shapes.document->undoManager()->redo();
    state.PauseTiming();
    shapes.document->undoManager()->undo();
    state.ResumeTiming();
  }
  bench::reportPerNode(state);
}
BENCHMARK(redoDeleteAllShapes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Deleting one node that all the shapes feed (a colour change between them and the artboard):
// its inputs are bridged to its output, so every shape is wired to the artboard instead.
void deleteNodeFedByAllShapes(benchmark::State& state)
{
  ShapeDocument shapes(state.range(0));
  shapes.open();
  MVNodeController& controller = shapes.document->nodeController();
  auto* artboard = dynamic_cast<ArtboardNode*>(controller.artboardNode());
  MVParameterSocket* layer = artboard->layers().front()->inputSocket();
  for (auto _ : state) {
    state.PauseTiming();
    MVNode* hub = controller.addNodeOfClass("ChangeColorNode", {0, 0}, false);
    MVParameterSocket* hubInput = hub->graphicsParameterNamed("Graphics")->inputSocket();
    for (MVNode* shape : shapes.shapes()) {
      if (shape != hub) {
        MVParameterSocket* output = shape->graphicsParameterNamed("Graphics")->outputSocket();
        output->removeAllOutputConnections();
        controller.addConnectionFromSocket(output, hubInput);
      }
    }
    controller.addConnectionFromSocket(hub->graphicsParameterNamed("Graphics")->outputSocket(), layer);
    shapes.endStep();
    state.ResumeTiming();
    controller.removeNode(hub);
    shapes.endStep();
  }
  // Every shape wired to the artboard again.
  state.counters["connections"] = static_cast<double>(controller.connectionArray().size());
  bench::reportPerNode(state);
}
BENCHMARK(deleteNodeFedByAllShapes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The artboard's layer letting go of every connection at once (as when the layer is deleted),
// undone before the next round.
void disconnectLayer(benchmark::State& state)
{
  ShapeDocument shapes(state.range(0));
  shapes.open();
  auto* artboard = dynamic_cast<ArtboardNode*>(shapes.document->nodeController().artboardNode());
  MVParameterSocket* layer = artboard->layers().front()->inputSocket();
  for (auto _ : state) {
    layer->removeAllInputConnections();
    shapes.endStep();
    state.PauseTiming();
    shapes.document->undoManager()->undo();
    state.ResumeTiming();
  }
  state.counters["connections"] = static_cast<double>(layer->inputConnections().size());
  bench::reportPerNode(state);
}
BENCHMARK(disconnectLayer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Copying every shape and pasting the copy (its record decoded as the clipboard's bytes would
// be); the copies go again before the next round.
void pasteAllShapes(benchmark::State& state)
{
  ShapeDocument shapes(state.range(0));
  shapes.open();
  MVNodeController& controller = shapes.document->nodeController();
  const pf::PlistValue::Dictionary record = MVNodeClipboard::descriptionOfNodesAndConnections(controller, shapes.shapes());
  std::string error;
  const std::vector<std::uint8_t> bytes = MVNodeClipboard::encode(record, error).value();
  for (auto _ : state) {
    const std::optional<pf::PlistValue::Dictionary> decoded = MVNodeClipboard::decode(bytes, error);
    const std::vector<MVNode*> pasted =
      MVNodeClipboard::addNodesAndConnectionsFromDictionary(controller, decoded.value(), true, {0, 0});
    shapes.endStep();
    state.PauseTiming();
    controller.removeNodes(pasted);
    shapes.endStep();
    state.ResumeTiming();
  }
  bench::reportPerNode(state);
}
BENCHMARK(pasteAllShapes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The baseline: loading the same records into an empty document, as opening it does.
void openShapesBaseline(benchmark::State& state)
{
  ShapeDocument shapes(state.range(0));
  for (auto _ : state) {
    shapes.open();
    state.PauseTiming();
    shapes.document->nodeController().removeAllNodes();
    state.ResumeTiming();
  }
  bench::reportPerNode(state);
}
BENCHMARK(openShapesBaseline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

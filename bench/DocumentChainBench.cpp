// Documents whose cost lies in their shape, opened from their files as the application opens
// them (read, loaded, generated once, drawn into a bitmap of the artboard), each beside a plain
// baseline of the same size in the same run:
// - a chain of boxes (a shape, then transform boxes, grids that take their area from the
//   artboard, seamless repeaters, or colour boxes that publish a node index, each feeding the
//   next, the last into the artboard) beside a spread document of as many boxes and wires
//   (every shape into the artboard): opening and closing either must cost in proportion to its
//   boxes and wires;
// - an imported outline of 100,000 segments in a grid of 500 x 500 beside the same outline in a
//   grid of 5 x 8, the copies the repeater's segment ceiling lets through: the large grid must
//   cost what it draws, not what it was asked for.
// "peak MiB" is the growth of the resident peak (VmHWM, restarted before each run).
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "BenchProcess.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVArtworkRenderer.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/MVDocumentExport.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"
#include "Shared/RandomSource/RandomSource.h"

namespace {

std::filesystem::path folder()
{
  std::filesystem::path path = std::filesystem::temp_directory_path() / "morvalis-bench-chain";
  std::filesystem::create_directories(path);
  return path;
}

void connect(MVNodeController& controller, MVNode* from, MVNode* to, const std::string& input)
{
  controller.addConnectionFromSocket(from->graphicsParameterNamed("Graphics")->outputSocket(),
                                     to->graphicsParameterNamed(input)->inputSockets().front().get());
}

// A document of `boxes` boxes saved as the application saves it: chained (a shape and boxes of
// `chainClass` each into the next) or spread (shapes each into the artboard).
std::filesystem::path boxesDocument(long boxes, bool chained, const std::string& chainClass = "ChangeTransformNode")
{
  const std::filesystem::path path =
      folder() / ((chained ? "chain-" + chainClass + "-" : std::string("spread-")) + std::to_string(boxes) + ".mvdx");
  setUpBenchProcess();
  MVDocument document;
  document.pauseUndoRegistration();
  MVNodeController& controller = document.nodeController();
  MVNode* artboard = controller.addNodeOfClass("ArtboardNode", {0.0, 0.0}, false);
  MVNode* previous = nullptr;
  for (long i = 0; i < boxes; ++i) {
    const pf::Point place{static_cast<double>(i % 100) * 200.0, static_cast<double>(i / 100) * 120.0};
    MVNode* node =
        controller.addNodeOfClass(chained && i > 0 ? chainClass : std::string("ElementShapeNode"), place, false);
    if (chained && previous != nullptr) {
      connect(controller, previous, node, "Graphics");
    } else if (!chained) {
      connect(controller, node, artboard, "OutputLayer1");
    }
    previous = node;
  }
  if (chained) {
    connect(controller, previous, artboard, "OutputLayer1");
  }
  pf::writePropertyListFile(pf::PlistValue(document.fileDictionaryForSaving()), path, pf::PlistFormat::Binary);
  return path;
}

pf::PlistValue parameter(const char* parameterClass, const char* name, pf::PlistValue::Dictionary values)
{
  values.set("Parameter class", parameterClass);
  values.set("Parameter name", name);
  return pf::PlistValue(std::move(values));
}

pf::PlistValue size(const char* name, double x, double y)
{
  pf::PlistValue::Dictionary values;
  values.set("ValueX", x);
  values.set("ValueY", y);
  values.set("Aspect Locked", false);
  return parameter("MVParameterValue2D", name, std::move(values));
}

pf::PlistValue nodeRecord(const char* nodeClass, const char* nodeId, pf::PlistValue::Array parameters)
{
  pf::PlistValue::Dictionary record;
  record.set("Node class", nodeClass);
  record.set("Node id", nodeId);
  record.set("Node view origin", "{0, 0}");
  record.set("Parameters", pf::PlistValue(std::move(parameters)));
  return pf::PlistValue(std::move(record));
}

pf::PlistValue connectionRecord(const char* from, const char* to, const char* input)
{
  pf::PlistValue::Dictionary record;
  record.set("From parameter name", "Graphics");
  record.set("From parameter nodeId", from);
  record.set("From parameter socket index", 0);
  record.set("To parameter name", input);
  record.set("To parameter nodeId", to);
  record.set("To parameter socket index", 0);
  return pf::PlistValue(std::move(record));
}

// An SVG of one closed outline of `segments` path elements (a move, short lines, a close).
std::string outlineSvg(long segments)
{
  std::string data = "M0 0";
  for (long i = 0; i < segments - 2; ++i) {  // with the move and the close
    data += i < segments / 2 ? "l3 1" : "l-3 1";
  }
  return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1000 1000'><path d='" + data + "z'/></svg>";
}

// An Import box of an outline of 100,000 segments (as paths) in a grid of `columns` x `rows`.
std::filesystem::path outlineGridDocument(long columns, long rows)
{
  const std::filesystem::path path =
      folder() / ("outline-grid-" + std::to_string(columns) + "x" + std::to_string(rows) + ".mvdx");
  pf::PlistValue::Dictionary layer;
  layer.set("Display Name", "Top layer");
  layer.set("Visible", true);
  pf::PlistValue::Dictionary file;
  file.set("File Name", "outline.svg");
  file.set("File Data", pf::PlistValue::data(std::string_view(outlineSvg(100'000))));
  pf::PlistValue::Dictionary mode;
  mode.set("Index", 1);
  pf::PlistValue::Array nodes;
  pf::PlistValue artboard = nodeRecord("ArtboardNode", "1",
                                       {parameter("MVParameterGraphicsLayer", "OutputLayer1", std::move(layer)),
                                        size("Size", 1000, 1000)});
  artboard.mutableDictionary().set("Layer Counter", 1);
  nodes.push_back(std::move(artboard));
  nodes.push_back(nodeRecord("ElementImportNode", "2",
                             {parameter("MVParameterFile", "Import file", std::move(file)),
                              parameter("MVParameterIndex", "Import mode", std::move(mode)), size("Size", 40, 40),
                              size("Position", 20, 20)}));
  nodes.push_back(nodeRecord("RepeatGridNode", "3", {size("Count", static_cast<double>(columns),
                                                          static_cast<double>(rows))}));
  pf::PlistValue::Array connections;
  connections.push_back(connectionRecord("2", "3", "Graphics"));
  connections.push_back(connectionRecord("3", "1", "OutputLayer1"));
  pf::PlistValue::Dictionary root;
  root.set("Version", "3.0.0");
  root.set("Nodes", pf::PlistValue(std::move(nodes)));
  root.set("Connections", pf::PlistValue(std::move(connections)));
  root.set("Node ID Counter", 4);
  pf::writePropertyListFile(pf::PlistValue(std::move(root)), path, pf::PlistFormat::Binary);
  return path;
}

long residentPeakKiB()
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return 0;
}

void restartResidentPeak()
{
  std::ofstream("/proc/self/clear_refs") << "5";
}

const RandomSource randomTable(RandomSource::kApplicationSeed);

// Opens the file as the application does, generates it once, draws the artboard into a bitmap
// and closes it as its window does; reports the resident peak's growth.
void openGenerateAndDraw(benchmark::State& state, const std::filesystem::path& path)
{
  setUpBenchProcess();
  malloc_trim(0);
  restartResidentPeak();
  const long before = residentPeakKiB();
  for (auto _ : state) {
    MVDocument document;
    if (!document.readFromURL(path)) {
      state.SkipWithError("unreadable");
      return;
    }
    document.setRandomSource(&randomTable);  // as the window gives it
    document.windowControllerDidLoadNib();
    MVNodeController& controller = document.nodeController();
    MVArtworkRenderer renderer(controller);
    renderer.bringOutputUpToDate();
    const auto png = MVDocumentExport::fileData(renderer, "png", 1.0, controller.artboardSize(), pf::Color::white());
    benchmark::DoNotOptimize(png);
    controller.releaseResources();
  }
  state.counters["peak MiB"] = static_cast<double>(residentPeakKiB() - before) / 1024.0;
}

void OpenChainOfBoxes(benchmark::State& state)
{
  openGenerateAndDraw(state, boxesDocument(state.range(0), true));
  state.SetLabel("chain");
}

void OpenSpreadBoxesOfTheSameCount(benchmark::State& state)
{
  openGenerateAndDraw(state, boxesDocument(state.range(0), false));
  state.SetLabel("spread");
}

BENCHMARK(OpenChainOfBoxes)->Arg(1000)->Arg(9500)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every grid takes its area from the artboard: the artboard's size reaches each grid once.
void OpenChainOfGrids(benchmark::State& state)
{
  openGenerateAndDraw(state, boxesDocument(state.range(0), true, "RepeatGridNode"));
  state.SetLabel("chain");
}

// Every colour box publishes a node index, which the close drops.
void OpenChainOfColourBoxes(benchmark::State& state)
{
  openGenerateAndDraw(state, boxesDocument(state.range(0), true, "ChangeColorNode"));
  state.SetLabel("chain");
}

// Every seamless repeater flattens its tile, folding the moves of its group into each member.
void OpenChainOfSeamlessRepeaters(benchmark::State& state)
{
  openGenerateAndDraw(state, boxesDocument(state.range(0), true, "RepeatSeamlessNode"));
  state.SetLabel("chain");
}

// Every random repeater publishes an index for each repetition it builds, and each publication
// marks the random nodes for a fresh draw: beside the chain of grids of the same count. (The
// drawing regenerates what the first generation's last markings left stale, each repeater's
// output pulling the chain below it afresh: a chain of 9,500 takes minutes.)
void OpenChainOfRandomRepeaters(benchmark::State& state)
{
  openGenerateAndDraw(state, boxesDocument(state.range(0), true, "RepeatRandomNode"));
  state.SetLabel("chain");
}

BENCHMARK(OpenChainOfGrids)->Arg(1000)->Arg(9500)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenChainOfSeamlessRepeaters)->Arg(1000)->Arg(9500)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenChainOfRandomRepeaters)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenChainOfColourBoxes)->Arg(1000)->Arg(9500)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSpreadBoxesOfTheSameCount)->Arg(1000)->Arg(9500)->Iterations(1)->Unit(benchmark::kMillisecond);

void OpenOutlineInAGridOf500By500(benchmark::State& state)
{
  openGenerateAndDraw(state, outlineGridDocument(500, 500));
}

void OpenOutlineInAGridOfTheCopiesThatFit(benchmark::State& state)
{
  openGenerateAndDraw(state, outlineGridDocument(5, 8));
}

BENCHMARK(OpenOutlineInAGridOf500By500)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenOutlineInAGridOfTheCopiesThatFit)->Iterations(1)->Unit(benchmark::kMillisecond);

// MORVALIS_BENCH_DOCUMENT names a document to measure the same way (a file a user reported).
void OpenNamedDocument(benchmark::State& state)
{
  const char* named = std::getenv("MORVALIS_BENCH_DOCUMENT");
  if (named == nullptr) {
    state.SkipWithError("MORVALIS_BENCH_DOCUMENT names no document");
    return;
  }
  openGenerateAndDraw(state, named);
}

BENCHMARK(OpenNamedDocument)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

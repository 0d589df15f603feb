/*
 * Measures how long documents take to save and open, and how fast an oversized clipboard payload
 * is refused. Most timed cases sit beside a baseline that does only the property-list part of the
 * same work. Every benchmark first calls setUp(), which once per process silences log echo,
 * installs a manual run loop and user defaults, and registers the node classes. The document files
 * are built on first use by makeDocument, scaledDocument or the shape-record writer and kept in a
 * temporary folder. Later runs reuse those files. Opens are timed from reading through
 * windowControllerDidLoadNib, and the timer is paused while each document is destroyed.
 */
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "MorvNode/Controller/MVNodeClipboard.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/PreferenceDefaults.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/Log.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"

#include "ShapeRecords.h"

namespace {

// Saving and opening a document of N shape nodes, each connected to the artboard (N nodes and N
// connections), beside writing and reading the same property list with no model behind it: the
// model's share of a save or an open. Counters are per node; opening must stay linear in N.

const std::filesystem::path kFolder = std::filesystem::temp_directory_path() / "morvalis-document-bench";

// Process-wide test environment; the `runLoop` member must outlive every document, which is why
// the instance is a function-local static.
struct BenchSetUp {
  BenchSetUp()
  {
    pf::setLogEcho(false);
    // `runLoop` is already constructed when the body runs, so the pointer handed over stays valid
    // for as long as the static instance lives.
    pf::RunLoop::setCurrent(&runLoop);
    auto defaults = std::make_shared<pf::UserDefaults>(kFolder / "defaults.plist");
    defaults->registerDefaults(PreferenceDefaults::table());
    pf::UserDefaults::setStandard(defaults);
    registerNodeClasses();
    // The document files written later by the helpers are placed here, so the folder must exist
    // before any benchmark writes one.
    std::filesystem::create_directories(kFolder);
  }
  pf::ManualRunLoop runLoop;
};

BenchSetUp& setUp()
{
  // Built on the first call only; every later call returns the same object, so repeated calls from
  // each benchmark cost nothing after the first.
  static BenchSetUp instance;
  return instance;
}

std::unique_ptr<MVDocument> makeDocument(long nodes)
{
  auto document = std::make_unique<MVDocument>();
  MVNodeController& controller = document->nodeController();
  auto* artboard = dynamic_cast<ArtboardNode*>(controller.addNodeOfClass("ArtboardNode", {600.0, 100.0}, false));
  for (long i = 0; i < nodes; ++i) {
    MVNode* shape = controller.addNodeOfClass("ElementShapeNode", {static_cast<double>(i % 100) * 10.0, 0.0}, false);
    // Shapes are spread round-robin over the artboard's first three layers: shape 0 goes to layer
    // 0, shape 1 to layer 1, shape 2 to layer 2, shape 3 back to layer 0, and so on.
    controller.addConnectionFromSocket(shape->graphicsParameterNamed("Graphics")->outputSocket(),
                                       artboard->layers().at(static_cast<std::size_t>(i % 3))->inputSocket());
  }
  // Clears the undo actions recorded while building, so the measured saves do not carry that
  // history with them.
  document->undoManager()->removeAllActions();
  return document;
}

std::filesystem::path savedDocument(long nodes)
{
  const std::filesystem::path path = kFolder / ("document-" + std::to_string(nodes) + ".mvdx");
  // A file from any earlier run is reused whenever it exists, so a change to how documents are
  // built only shows once the folder's files are removed.
  if (!std::filesystem::exists(path)) {
    makeDocument(nodes)->writeToURL(path);
  }
  return path;
}

void BM_DocumentSave(benchmark::State& state)
{
  setUp();
  auto document = makeDocument(state.range(0));
  const std::filesystem::path path = kFolder / "save.mvdx";
  for (auto _ : state) {
    benchmark::DoNotOptimize(document->writeToURL(path));
  }
  // The node count times the iterations, taken as a rate and then inverted, reports seconds per
  // node; for example, 10,000 nodes saved in 50 ms gives 5 µs per node.
  state.counters["per node"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PlistWriteBaseline(benchmark::State& state)
{
  setUp();
  // The save dictionary is built once, outside the loop, so only serialising and writing the file
  // is timed; the gap to BM_DocumentSave is the model's share of a save.
  const pf::PlistValue file(makeDocument(state.range(0))->fileDictionaryForSaving());
  const std::filesystem::path path = kFolder / "baseline.plist";
  for (auto _ : state) {
    benchmark::DoNotOptimize(pf::writePropertyListFile(file, path));
  }
  state.counters["per node"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DocumentOpen(benchmark::State& state)
{
  setUp();
  const std::filesystem::path path = savedDocument(state.range(0));
  for (auto _ : state) {
    auto document = std::make_unique<MVDocument>();
    document->readFromURL(path);
    // Completes the open as a window would, so the timing covers what a user waits for, not just
    // the parse.
    document->windowControllerDidLoadNib();
    benchmark::DoNotOptimize(document->nodeController().nodeArray().size());
    // Destroying the document is left out of the timing; only the read and the load are counted.
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
  state.counters["per node"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PlistReadBaseline(benchmark::State& state)
{
  setUp();
  const std::filesystem::path path = savedDocument(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(pf::readPropertyListFile(path));
  }
  state.counters["per node"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- Boxes saved without their parameters ----
//
// N unconnected shape boxes saved whole, and the same boxes saved without their parameters (each
// record then gives the same warning, logged once with its count): both open in time linear in N,
// the second no slower than the first.

std::filesystem::path savedBoxes(long nodes, bool withParameters)
{
  // For example, 1500 boxes without parameters are cached as "boxes-1500-without-parameters.mvdx".
  const std::filesystem::path path =
      kFolder / ("boxes-" + std::to_string(nodes) + (withParameters ? "" : "-without-parameters") + ".mvdx");
  if (std::filesystem::exists(path)) {
    return path;
  }
  bench::writeShapeBoxesDocument(path, nodes, withParameters, true);
  return path;
}

void openBoxes(benchmark::State& state, bool withParameters)
{
  setUp();
  const std::filesystem::path path = savedBoxes(state.range(0), withParameters);
  for (auto _ : state) {
    auto document = std::make_unique<MVDocument>();
    document->readFromURL(path);
    document->windowControllerDidLoadNib();
    // Generation is deferred by the controller's delay; advancing the manual loop by exactly that
    // delay fires it inside the timed region.
    setUp().runLoop.advance(MVNodeController::kRegenerationDelay);  // the first generation
    benchmark::DoNotOptimize(document->nodeController().nodeArray().size());
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
  state.counters["per node"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_OpenBoxesWithoutParameters(benchmark::State& state) { openBoxes(state, false); }
void BM_OpenPlainBoxesBaseline(benchmark::State& state) { openBoxes(state, true); }

// ---- The same document in both forms ----
//
// A document falls back to the binary form when its strings cannot be written as XML. Opening
// the same 10,000- and 100,000-node document (nodes and connections) from its XML and from its
// binary file: "read" is the property list alone, "open" the whole open of the window. The
// binary form must take no longer than the XML form, and both must stay linear in N.

// A document of `nodes` shapes built from copies of the 10,000-node document's records (fresh
// node IDs for each copy), since adding 100,000 nodes one by one takes long.
std::filesystem::path scaledDocument(long nodes)
{
  constexpr long kBase = 10000;
  const std::filesystem::path path = kFolder / ("document-" + std::to_string(nodes) + ".mvdx");
  // Counts up to the base are built node by node through savedDocument; larger counts are cached
  // under the same name pattern once built.
  if (nodes <= kBase || std::filesystem::exists(path)) {
    return nodes <= kBase ? savedDocument(nodes) : path;
  }
  std::optional<pf::PlistValue> file = pf::readPropertyListFile(savedDocument(kBase));
  if (!file || !file->asDictionary()) {
    return {};
  }
  // Copying the whole dictionary keeps every other top-level key of the base file; only the node
  // list, the connection list and the counter are replaced.
  pf::PlistValue::Dictionary scaled = *file->asDictionary();
  const pf::PlistValue::Array& baseNodes = *scaled.find("Nodes")->asArray();
  const pf::PlistValue::Array& baseConnections = *scaled.find("Connections")->asArray();
  pf::PlistValue::Array allNodes;
  pf::PlistValue::Array allConnections;
  // Integer division sets the number of copies: 100,000 gives 10 copies, while 25,000 would give
  // only 2, that is 20,000 shapes.
  for (long copy = 0; copy < nodes / kBase; ++copy) {
    std::string suffix;
    if (copy > 0) {
      suffix.push_back('-');
      suffix.append(std::to_string(copy));
    }
    for (const pf::PlistValue& entry : baseNodes) {
      pf::PlistValue::Dictionary node = *entry.asDictionary();
      // Only the first copy keeps the artboard, so every copied shape connects into one artboard,
      // whose id never takes a suffix.
      const bool artboard = node.find("Node class")->stringOr() == "ArtboardNode";
      if (artboard && copy > 0) {
        continue;
      }
      if (!artboard) {
        // Copy 0 keeps its ids; copy 3 turns id "17" into "17-3", so ids stay unique across
        // copies.
        node.set("Node id", node.find("Node id")->stringOr() + suffix);
      }
      allNodes.emplace_back(std::move(node));
    }
    for (const pf::PlistValue& entry : baseConnections) {
      pf::PlistValue::Dictionary connection = *entry.asDictionary();
      // Only the source id takes the suffix, since every connection's target is the single shared
      // artboard.
      connection.set("From parameter nodeId", connection.find("From parameter nodeId")->stringOr() + suffix);
      allConnections.emplace_back(std::move(connection));
    }
  }
  scaled.set("Nodes", pf::PlistValue(std::move(allNodes)));
  scaled.set("Connections", pf::PlistValue(std::move(allConnections)));
  scaled.set("Node ID Counter", static_cast<long long>(nodes * 10));
  // An empty path is returned on any failure; a later read of it fails, and readIn then reports
  // the error.
  if (!pf::writePropertyListFile(pf::PlistValue(std::move(scaled)), path)) {
    return {};
  }
  return path;
}

std::filesystem::path savedDocumentIn(long nodes, pf::PlistFormat format)
{
  const std::filesystem::path xml = scaledDocument(nodes);
  if (format == pf::PlistFormat::Xml) {
    return xml;
  }
  const std::filesystem::path binary = kFolder / ("document-" + std::to_string(nodes) + "-binary.mvdx");
  // The binary form is made once by converting the XML file, so both forms hold the same values.
  if (!std::filesystem::exists(binary)) {
    const std::optional<pf::PlistValue> file = pf::readPropertyListFile(xml);
    if (!file || !pf::writePropertyListFile(*file, binary, pf::PlistFormat::Binary)) {
      return {};
    }
  }
  return binary;
}

void perNode(benchmark::State& state)
{
  // Shared by the read and open cases so both report seconds per node in the same way as the
  // counters above.
  state.counters["per node"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void readIn(benchmark::State& state, pf::PlistFormat format)
{
  setUp();
  const std::filesystem::path path = savedDocumentIn(state.range(0), format);
  for (auto _ : state) {
    std::optional<pf::PlistValue> file = pf::readPropertyListFile(path);
    if (!file) {
      // The benchmark library requires leaving the loop after SkipWithError, hence the break.
      state.SkipWithError("the document does not read");
      break;
    }
    benchmark::DoNotOptimize(file);
  }
  perNode(state);
}

void openIn(benchmark::State& state, pf::PlistFormat format)
{
  setUp();
  const std::filesystem::path path = savedDocumentIn(state.range(0), format);
  for (auto _ : state) {
    auto document = std::make_unique<MVDocument>();
    document->readFromURL(path);
    document->windowControllerDidLoadNib();
    benchmark::DoNotOptimize(document->nodeController().nodeArray().size());
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
  perNode(state);
}

void BM_DocumentReadXml(benchmark::State& state) { readIn(state, pf::PlistFormat::Xml); }
void BM_DocumentReadBinary(benchmark::State& state) { readIn(state, pf::PlistFormat::Binary); }
void BM_DocumentOpenXml(benchmark::State& state) { openIn(state, pf::PlistFormat::Xml); }
void BM_DocumentOpenBinary(benchmark::State& state) { openIn(state, pf::PlistFormat::Binary); }

// A node clipboard payload one connection over the cap: 50,001 connection records that share
// their key and value strings, about 400 KB in the binary form, is refused. The refusal must not
// wait on a slow read.
std::vector<std::uint8_t> overCapClipboardPayload()
{
  // One record over the decoder's connection cap, so the refusal is for the count rather than for
  // malformed content.
  const std::uint32_t records = static_cast<std::uint32_t>(MVNodeClipboard::kMaxConnections) + 1;
  // Objects: 0 the record, 1 "Nodes", 2 "Connections", 3 the empty node list, 4 the connection
  // list, 5 the shared key, 6 the shared value, then one dictionary per connection.
  const std::uint32_t count = 7 + records;
  std::vector<std::uint8_t> bytes = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<std::uint64_t> offsets;
  // Writes a 3-byte big-endian object index, which matches the reference size written in the
  // trailer and leaves room for the 50,008 objects.
  const auto reference = [&bytes](std::uint32_t object) {
    bytes.push_back(static_cast<std::uint8_t>(object >> 16));
    bytes.push_back(static_cast<std::uint8_t>(object >> 8));
    bytes.push_back(static_cast<std::uint8_t>(object));
  };
  // The length goes into a single byte, so each text written this way must be under 256 bytes.
  const auto ascii = [&bytes](const std::string& text) {
    bytes.push_back(static_cast<std::uint8_t>(0x50 | 0x0f));
    bytes.push_back(0x10);
    bytes.push_back(static_cast<std::uint8_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
  };
  // Each object's start is recorded in order, so the offset table's entries line up with the
  // object numbers in the comment above.
  offsets.push_back(bytes.size());
  bytes.push_back(0xd2);
  reference(1);
  reference(2);
  reference(3);
  reference(4);
  offsets.push_back(bytes.size());
  ascii("Nodes");
  offsets.push_back(bytes.size());
  ascii("Connections");
  offsets.push_back(bytes.size());
  bytes.push_back(0xa0);
  offsets.push_back(bytes.size());
  bytes.push_back(0xaf);
  bytes.push_back(0x12);
  // The count of list entries is written as four big-endian bytes, since it exceeds what fits
  // inside the marker byte.
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(records >> shift));
  }
  // Each list entry points at its own connection object, numbered from 7 after the seven shared
  // objects.
  for (std::uint32_t i = 0; i < records; ++i) {
    reference(7 + i);
  }
  offsets.push_back(bytes.size());
  ascii("From parameter nodeId");
  offsets.push_back(bytes.size());
  ascii("1");
  // Every connection dictionary reuses objects 5 and 6, so the payload grows by only a few bytes
  // per record.
  for (std::uint32_t i = 0; i < records; ++i) {
    offsets.push_back(bytes.size());
    bytes.push_back(0xd1);
    reference(5);
    reference(6);
  }
  // The offset table starts here; its position is written into the trailer below.
  const std::uint64_t table = bytes.size();
  for (const std::uint64_t offset : offsets) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<std::uint8_t>(offset >> shift));
    }
  }
  // Trailer padding ahead of the two size bytes.
  bytes.insert(bytes.end(), 6, 0);
  bytes.push_back(4);  // offset size
  bytes.push_back(3);  // reference size
  // Three 8-byte big-endian fields follow: the object count, 0 as the index of the root object,
  // and the offset table's position.
  for (const std::uint64_t field : {std::uint64_t{count}, std::uint64_t{0}, table}) {
    for (int shift = 56; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<std::uint8_t>(field >> shift));
    }
  }
  return bytes;
}

void BM_ClipboardOverCapRefusal(benchmark::State& state)
{
  setUp();
  const std::vector<std::uint8_t> bytes = overCapClipboardPayload();
  std::string error;
  for (auto _ : state) {
    const bool refused = !MVNodeClipboard::decode(bytes, error);
    // A refusal counts only if the error names the connections, so a decode that fails for another
    // reason is reported as an error.
    if (!refused || error.find("Connections") == std::string::npos) {
      state.SkipWithError("the over-cap record was not refused for its connections");
      break;
    }
  }
  // Reports the payload's size in thousands of bytes beside its timing.
  state.counters["KB"] = static_cast<double>(bytes.size()) / 1000.0;
}

// Each Arg is run and reported separately; the tenfold step between sizes shows whether the time
// per node stays flat.
BENCHMARK(BM_DocumentReadXml)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentReadBinary)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentOpenXml)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentOpenBinary)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipboardOverCapRefusal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBoxesWithoutParameters)->Arg(1500)->Arg(15000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPlainBoxesBaseline)->Arg(1500)->Arg(15000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DocumentSave)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlistWriteBaseline)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentOpen)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlistReadBaseline)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

// The pictures of the node editor's boxes over a chain of repeaters (a shape, then repeaters each
// taking the last one's output), opened from its file as the application opens it and generated
// once: every box in a window's first screen (8 x 8 boxes of a chain laid out 100 to a row) draws
// its output into a thumbnail as the box's row does (shrunk to fit, within the preview's leaf
// budget). Past the first few boxes of such a chain each output holds as many leaves as a
// repeater may make, nested as deep as the box stands in the chain.
// - ThumbnailsOf...: the whole pictures; beside them, Cairo alone filling as many turned squares
//   as each thumbnail drew, one fill each, into a bitmap of the same size.
// - BoxesOf...: only the boxes the thumbnails' fit measures; beside them, one plain loop over
//   the corners of as many turned squares as the largest output holds: measured once, a chain's
//   boxes cost what its largest output costs, not that for every box.
// "leaves drawn" is the thumbnails' leaves together.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchProcess.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVArtworkRenderer.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/Limits.h"
#include "Platform/Format.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/PropertyList.h"

namespace {

// A box's thumbnail, in points (the row's width less its frame, kPreviewHeight less its frame).
constexpr double kThumbnailWidth = 158;
constexpr double kThumbnailHeight = 98;
// The boxes of a window's first screen: 8 columns of 8 rows, 100 boxes to a row of the chain.
constexpr long kBoxesPerRow = 100;
constexpr long kBoxesInView = 8;

pf::PlistValue nodeRecord(const std::string& nodeClass, long id)
{
  pf::PlistValue::Dictionary record;
  record.set("Node class", nodeClass);
  record.set("Node id", std::to_string(id));
  record.set("Node view origin", pf::format("{%ld, %ld}", (id - 2) % kBoxesPerRow * 200, (id - 2) / kBoxesPerRow * 120));
  record.set("Parameters", pf::PlistValue(pf::PlistValue::Array()));
  return pf::PlistValue(std::move(record));
}

pf::PlistValue connectionRecord(long from, long to, const char* input)
{
  pf::PlistValue::Dictionary record;
  record.set("From parameter name", "Graphics");
  record.set("From parameter nodeId", std::to_string(from));
  record.set("From parameter socket index", 0);
  record.set("To parameter name", input);
  record.set("To parameter nodeId", std::to_string(to));
  record.set("To parameter socket index", 0);
  return pf::PlistValue(std::move(record));
}

// A document file of a shape and `count` boxes of `nodeClass`, each taking the last one's output,
// the last into the artboard; the boxes are laid out 100 to a row, box n (from 2) at column
// (n - 2) % 100 and row (n - 2) / 100.
std::filesystem::path chainDocument(const std::string& nodeClass, long count)
{
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("morvalis-bench-box-previews-" + nodeClass + "-" + std::to_string(count) + ".mvdx");
  pf::PlistValue::Array nodes;
  pf::PlistValue::Array connections;
  nodes.push_back(nodeRecord("ArtboardNode", 1));
  nodes.push_back(nodeRecord("ElementShapeNode", 2));
  for (long id = 3; id <= count + 2; ++id) {
    nodes.push_back(nodeRecord(nodeClass, id));
    connections.push_back(connectionRecord(id - 1, id, "Graphics"));
  }
  connections.push_back(connectionRecord(count + 2, 1, "OutputLayer1"));
  pf::PlistValue::Dictionary root;
  root.set("Version", "3.0.0");
  root.set("Nodes", pf::PlistValue(std::move(nodes)));
  root.set("Connections", pf::PlistValue(std::move(connections)));
  root.set("Node ID Counter", count + 3);
  pf::writePropertyListFile(pf::PlistValue(std::move(root)), path, pf::PlistFormat::Binary);
  return path;
}

// The document opened as the application opens it and generated once; the boxes of a window's
// first screen in `inView`.
std::unique_ptr<MVDocument> openDocument(const std::filesystem::path& path, std::vector<MVNode*>& inView)
{
  setUpBenchProcess();
  auto document = std::make_unique<MVDocument>();
  if (!document->readFromURL(path)) {
    return nullptr;
  }
  document->windowControllerDidLoadNib();
  MVNodeController& controller = document->nodeController();
  MVArtworkRenderer(controller).bringOutputUpToDate();
  for (long column = 0; column < kBoxesInView; ++column) {
    for (long row = 0; row < kBoxesInView; ++row) {
      if (MVNode* box = controller.nodeWithId(std::to_string(row * kBoxesPerRow + column + 2))) {
        inView.push_back(box);
      }
    }
  }
  return document;
}

// Each box's output drawn as its row draws it; answers the leaves drawn.
long long drawThumbnails(const std::vector<MVNode*>& boxes, std::vector<long long>* perBox)
{
  long long drawn = 0;
  for (MVNode* box : boxes) {
    MVElementRenderer renderer;
    renderer.setCallerReadsResults(true);
    renderer.setRenderingSize(kThumbnailWidth, kThumbnailHeight);
    renderer.setDisplayScale(1.0);
    renderer.setRetinaScaling(1.0);
    renderer.setScaleElementsDownToFit(true);
    renderer.setBackgroundColor(pf::Color::white());
    renderer.setDrawBackgroundFlag(true);
    renderer.setLeafBudget(pf::limits::kPreviewLeaves);
    renderer.setInputRenderingElement(box->graphicsParameterNamed("Graphics")->previewElement());
    renderer.startRendering();
    benchmark::DoNotOptimize(renderer.outputBitmap());
    drawn += renderer.numberOfRenderedElements();
    if (perBox != nullptr) {
      perBox->push_back(renderer.numberOfRenderedElements());
    }
  }
  return drawn;
}

// Each box's output measured as its thumbnail's fit measures it.
void measureThumbnails(const std::vector<MVNode*>& boxes)
{
  for (MVNode* box : boxes) {
    if (const std::shared_ptr<const MVElement> element = box->graphicsParameterNamed("Graphics")->previewElement()) {
      benchmark::DoNotOptimize(element->transformedBoundingBoxNested());
    }
  }
}

// Opens the chain afresh for each iteration (outside the timing) and times `work` on its boxes.
template <typename Work>
void overAFreshChain(benchmark::State& state, const std::string& nodeClass, const Work& work)
{
  const std::filesystem::path path = chainDocument(nodeClass, state.range(0));
  std::size_t boxCount = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<MVNode*> boxes;
    std::unique_ptr<MVDocument> document = openDocument(path, boxes);
    if (document == nullptr) {
      state.SkipWithError("unreadable");
      return;
    }
    boxCount = boxes.size();
    state.ResumeTiming();
    work(boxes);
    state.PauseTiming();
    document->nodeController().releaseResources();
    document.reset();
    state.ResumeTiming();
  }
  state.counters["boxes"] = static_cast<double>(boxCount);
}

void thumbnailsOfAChain(benchmark::State& state, const std::string& nodeClass)
{
  long long drawn = 0;
  overAFreshChain(state, nodeClass, [&](const std::vector<MVNode*>& boxes) { drawn = drawThumbnails(boxes, nullptr); });
  state.counters["leaves drawn"] = static_cast<double>(drawn);
}

void ThumbnailsOfARadialChain(benchmark::State& state)
{
  thumbnailsOfAChain(state, "RepeatRadialNode");
}

void ThumbnailsOfAMirrorChain(benchmark::State& state)
{
  thumbnailsOfAChain(state, "RepeatMirrorNode");
}

BENCHMARK(ThumbnailsOfARadialChain)->Arg(1000)->Arg(9000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ThumbnailsOfAMirrorChain)->Arg(1000)->Arg(9000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Only what the thumbnails' fit measures: the box of each box's output.
void BoxesOfARadialChain(benchmark::State& state)
{
  long most = 0;
  overAFreshChain(state, "RepeatRadialNode", [&](const std::vector<MVNode*>& boxes) {
    measureThumbnails(boxes);
    state.PauseTiming();
    most = boxes.back()->graphicsParameterNamed("Graphics")->previewElement()->numberOfSubElements();
    state.ResumeTiming();
  });
  state.counters["leaves"] = static_cast<double>(most);
}

BENCHMARK(BoxesOfARadialChain)->Arg(1000)->Arg(9000)->Iterations(3)->Unit(benchmark::kMillisecond);

// A square of side 30 turned by `degrees` about its centre at (x, y), as four corners.
std::array<pf::Point, 4> turnedSquare(double x, double y, double degrees)
{
  const double radians = degrees * std::numbers::pi / 180;
  const double c = std::cos(radians) * 15;
  const double s = std::sin(radians) * 15;
  return {pf::Point(x - c + s, y - s - c), pf::Point(x + c + s, y + s - c), pf::Point(x + c - s, y + s + c),
          pf::Point(x - c - s, y - s + c)};
}

// The plain way to measure the largest output once: the corners of as many turned squares, in
// one loop, without a tree.
void PlainBoxOfTheLeavesOnce(benchmark::State& state)
{
  const long leaves = state.range(0);
  for (auto _ : state) {
    double minX = HUGE_VAL;
    double minY = HUGE_VAL;
    double maxX = -HUGE_VAL;
    double maxY = -HUGE_VAL;
    for (long i = 0; i < leaves; ++i) {
      for (const pf::Point corner : turnedSquare(static_cast<double>(i % 613), static_cast<double>(i % 419),
                                                 static_cast<double>(i % 360))) {
        minX = std::min(minX, corner.x);
        minY = std::min(minY, corner.y);
        maxX = std::max(maxX, corner.x);
        maxY = std::max(maxY, corner.y);
      }
    }
    benchmark::DoNotOptimize(minX + minY + maxX + maxY);
  }
  state.counters["leaves"] = static_cast<double>(leaves);
}

// The leaves of the largest output of a radial chain (7 rings of 8 copies of 4,096 leaves).
BENCHMARK(PlainBoxOfTheLeavesOnce)->Arg(229'376)->Unit(benchmark::kMillisecond);

// Cairo alone: as many turned squares as each box's thumbnail drew, each filled on its own, into
// a bitmap of the thumbnail's size.
void PlainCairoSquaresOfTheSameCount(benchmark::State& state)
{
  std::vector<MVNode*> boxes;
  std::vector<long long> perBox;
  {
    const std::unique_ptr<MVDocument> document = openDocument(chainDocument("RepeatRadialNode", state.range(0)), boxes);
    if (document == nullptr) {
      state.SkipWithError("unreadable");
      return;
    }
    drawThumbnails(boxes, &perBox);
    document->nodeController().releaseResources();
  }
  long long drawn = 0;
  for (auto _ : state) {
    drawn = 0;
    for (const long long squares : perBox) {
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kThumbnailWidth),
                                                            static_cast<int>(kThumbnailHeight));
      cairo_t* cr = cairo_create(surface);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      for (long long i = 0; i < squares; ++i) {
        // Squares of 2.4 pixels, as the leaves of a radial chain's thumbnail are drawn.
        const std::array<pf::Point, 4> corners =
            turnedSquare(static_cast<double>(i % 79) * 2.0, static_cast<double>((i / 79) % 49) * 2.0,
                         static_cast<double>(i % 360));
        cairo_move_to(cr, corners[0].x * 0.08, corners[0].y * 0.08);
        for (std::size_t k = 1; k < corners.size(); ++k) {
          cairo_line_to(cr, corners[k].x * 0.08, corners[k].y * 0.08);
        }
        cairo_close_path(cr);
        cairo_fill(cr);
      }
      cairo_surface_flush(surface);
      benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
      drawn += squares;
    }
  }
  state.counters["boxes"] = static_cast<double>(perBox.size());
  state.counters["leaves drawn"] = static_cast<double>(drawn);
}

BENCHMARK(PlainCairoSquaresOfTheSameCount)->Arg(1000)->Arg(9000)->Unit(benchmark::kMillisecond);

}  // namespace

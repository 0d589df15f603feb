// Small files made to hurt, each beside a plain file of the same size read the same way: an SVG
// whose groups each clip and mask by the next (parsed, its layer tree built and drawn as an
// import draws it), embedded SVG files of many namespace declarations and children or of a
// large style sheet (written as the symbols of an SVG export), and a document whose editor
// stacking order holds a million numbers (opened), and the hostile SVG files of the import
// corpus (fuzz/corpus/svg_import), each opened, drawn into a bitmap and written as a PDF page as
// an import box and the exports draw it. Counters: "file KB", and "peak MB", the heap held at
// most during one read above what was held before (HeapCounter).
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchDefaults.h"
#include "HeapCounter.h"
#include "MorvNode/Controller/MVSvgExportBody.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/PreferenceDefaults.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementImage.h"
#include "MorvNode/Elements/MVSharedGraphicsStore.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/DrawingContext.h"
#include "Platform/Log.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/PackedBytes.h"
#include "Platform/RunLoop.h"
#include "Platform/Surface.h"
#include "Platform/UserDefaults.h"
#include "Shared/SVG/ODSVG.h"
#include "Shared/SVG/ODSVGDrawing.h"

namespace {

// Runs `read` once per iteration and reports the heap it held at most.
template <typename Read>
void measure(benchmark::State& state, std::size_t fileBytes, const Read& read)
{
  double peakMB = 0.0;
  for (auto _ : state) {
    const std::size_t before = heapcounter::bytesInUse();
    heapcounter::restartPeak();
    read();
    peakMB = std::max(peakMB, static_cast<double>(heapcounter::peakBytes() - before) / 1.0e6);
  }
  state.counters["file KB"] = static_cast<double>(fileBytes) / 1.0e3;
  state.counters["peak MB"] = peakMB;
}

// ---- SVG references ----

std::string svgAround(const std::string& body)
{
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\" width=\"100\" height=\"100\">" + body +
         "</svg>";
}

// `links` groups in the definitions, each clipped and masked by the next.
std::string referenceChain(std::int64_t links)
{
  std::string body = "<defs>";
  for (std::int64_t i = 0; i < links; ++i) {
    const std::string next = std::to_string(i + 1);
    body += "<g id=\"e" + std::to_string(i) + "\"" +
            (i + 1 < links ? " clip-path=\"url(#e" + next + ")\" mask=\"url(#e" + next + ")\"" : std::string()) +
            "><rect width=\"50\" height=\"50\"/></g>";
  }
  body += "</defs><g clip-path=\"url(#e0)\" mask=\"url(#e0)\"><rect width=\"100\" height=\"100\" fill=\"red\"/></g>";
  return svgAround(body);
}

// Plain rects filling as many bytes.
std::string plainShapes(std::size_t bytes)
{
  std::string body;
  for (int i = 0; body.size() + 120 < bytes; ++i) {
    body += "<rect x=\"" + std::to_string(i % 90) + "\" width=\"5\" height=\"5\" fill=\"red\"/>";
  }
  return svgAround(body);
}

// As an import in Image mode reads the file: parsed, and drawn (the layer tree built) into a
// bitmap of its size.
void readAndDraw(const std::string& text)
{
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(text);
  if (!svg) {
    return;  // refused (logged)
  }
  std::optional<pf::Surface> surface = pf::Surface::bitmap(100, 100);
  pf::DrawingContext context(*surface);
  benchmark::DoNotOptimize(svg->drawInRect(context, pf::Rect(0, 0, 100, 100)));
}

void SvgReferenceChain(benchmark::State& state)
{
  pf::setLogEcho(false);
  const std::string text = referenceChain(state.range(0));
  measure(state, text.size(), [&] { readAndDraw(text); });
}

void PlainSvgOfTheSameSize(benchmark::State& state)
{
  const std::string text = plainShapes(referenceChain(state.range(0)).size());
  measure(state, text.size(), [&] { readAndDraw(text); });
}

// ---- Hostile SVG files: open, PNG, PDF ----

// A file of the import corpus.
std::string corpusFile(const std::string& name)
{
  std::ifstream stream(std::string(MORV_BENCH_SVG_CORPUS_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// `depth` nested groups around one rect: the plain form of deep nesting.
std::string nestedGroups(int depth)
{
  std::string body;
  for (int i = 0; i < depth; ++i) {
    body += "<g>";
  }
  body += "<rect width=\"10\" height=\"10\"/>";
  for (int i = 0; i < depth; ++i) {
    body += "</g>";
  }
  return svgAround(body);
}

// Opened as an import box opens a file: parsed, its layer tree built and its picture drawn
// once at preview size. The drawing, or nullptr when the file is refused.
std::shared_ptr<const ODSVGDrawing> openSvg(const std::string& text)
{
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(text);
  if (!svg) {
    return nullptr;
  }
  std::shared_ptr<const ODSVGDrawing> drawing = ODSVGDrawing::fromDocument(*svg);
  if (drawing) {
    std::optional<pf::Surface> surface = pf::Surface::bitmap(300, 300);
    pf::DrawingContext context(*surface);
    const pf::Size page = drawing->pageSize();
    if (context.scale(300.0 / page.width, 300.0 / page.height)) {
      drawing->drawPage(context);
    }
  }
  return drawing;
}

enum class SvgStep { Open, Png, Pdf };

// One step of a file's import and export: open (above), a 1024 x 1024 PNG export's drawing, or
// a PDF page of the file's size written to memory. The export steps draw an opened drawing.
void svgStep(benchmark::State& state, const std::string& text, SvgStep step)
{
  pf::setLogEcho(false);
  std::shared_ptr<const ODSVGDrawing> drawing = step == SvgStep::Open ? nullptr : openSvg(text);
  measure(state, text.size(), [&] {
    if (step == SvgStep::Open) {
      benchmark::DoNotOptimize(openSvg(text));
      return;
    }
    if (!drawing) {
      return;  // refused when opened
    }
    const pf::Size page = drawing->pageSize();
    if (step == SvgStep::Png) {
      std::optional<pf::Surface> surface = pf::Surface::bitmap(1024, 1024);
      pf::DrawingContext context(*surface);
      if (context.scale(1024.0 / page.width, 1024.0 / page.height)) {
        drawing->drawPage(context);
      }
      return;
    }
    std::optional<pf::Surface> surface = pf::Surface::pdf(page);
    {
      pf::DrawingContext context(*surface);
      drawing->drawPage(context);
    }
    benchmark::DoNotOptimize(surface->finish());
  });
}

// Each hostile file of the corpus beside plain rects filling as many bytes; the nested svg
// elements also beside as many nested groups.
const bool hostileSvgRegistered = [] {
  const struct {
    const char* file;
    std::string (*plain)(std::size_t bytes);
  } files[] = {
      {"nested-svg-elements.svg", [](std::size_t) { return nestedGroups(60'000); }},
      {"nested-svg-elements.svg", plainShapes},
      {"mask-fan-out.svg", plainShapes},
      {"clip-fan-out.svg", plainShapes},
      {"use-of-symbols-fan-out.svg", plainShapes},
  };
  const std::pair<const char*, SvgStep> steps[] = {{"Open", SvgStep::Open}, {"Png", SvgStep::Png}, {"Pdf", SvgStep::Pdf}};
  std::vector<std::string> seen;
  for (const auto& entry : files) {
    const std::string hostile = corpusFile(entry.file);
    const std::string plain = entry.plain(hostile.size());
    const bool first = std::find(seen.begin(), seen.end(), entry.file) == seen.end();
    seen.emplace_back(entry.file);
    const std::string plainName = entry.plain == plainShapes ? "PlainSvgOfTheSameSize" : "NestedGroups";
    for (const auto& [stepName, step] : steps) {
      if (first) {
        benchmark::RegisterBenchmark(("HostileSvg" + std::string(stepName) + "/" + entry.file).c_str(),
                                     [hostile, step](benchmark::State& state) { svgStep(state, hostile, step); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
      }
      benchmark::RegisterBenchmark((plainName + std::string(stepName) + "/" + entry.file).c_str(),
                                   [plain, step](benchmark::State& state) { svgStep(state, plain, step); })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

// ---- SVG export of embedded files ----

// The symbols of an output that shows the file once.
void writeSymbols(const std::string& file)
{
  MVSharedGraphicsStore store;
  store.storeSharedElementGraphicObject(
      std::make_shared<const pf::PackedBytes>(std::make_shared<const std::vector<std::uint8_t>>(file.begin(), file.end())),
      "embedded.svg");
  auto output = std::make_shared<MVElementGroup>();
  auto image = std::make_shared<MVElementImage>();
  image->setImageName("embedded.svg[NSImage]");
  image->setWidth(10);
  image->setHeight(10);
  output->addElementWithoutRecalculatingPivot(image);
  const MVSvgExportBody body(output, &store, MVSvgExportBody::Artboard{pf::Size(10, 10)});
  benchmark::DoNotOptimize(body.symbolDefinitionsString());
}

std::string manyNamespaces(std::int64_t declarations, std::int64_t children)
{
  std::string file = "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  for (std::int64_t i = 0; i < declarations; ++i) {
    file += " xmlns:p" + std::to_string(i) + "=\"u" + std::to_string(i) + "\"";
  }
  file += ">";
  for (std::int64_t i = 0; i < children; ++i) {
    file += "<g/>";
  }
  return file + "</svg>";
}

// Plain children filling as many bytes, without declarations.
std::string plainChildren(std::size_t bytes)
{
  std::string file = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
  while (file.size() + 30 < bytes) {
    file += "<rect width=\"1\" height=\"1\"/>";
  }
  return file + "</svg>";
}

void SvgExportManyNamespaces(benchmark::State& state)
{
  const std::string file = manyNamespaces(3000, 10'000);
  measure(state, file.size(), [&] { writeSymbols(file); });
}

void SvgExportPlainFileOfTheSameSize(benchmark::State& state)
{
  const std::string file = plainChildren(manyNamespaces(3000, 10'000).size());
  measure(state, file.size(), [&] { writeSymbols(file); });
}

std::string largeStyleSheet(std::size_t bytes)
{
  std::string sheet;
  for (int i = 0; sheet.size() < bytes; ++i) {
    // No "#" before the last rule: a search for one from each rule runs to the end.
    sheet += ".c" + std::to_string(i) + " { fill: red }\n";
  }
  return "<svg xmlns=\"http://www.w3.org/2000/svg\"><style>" + sheet + "#a { stroke: red }</style><rect id=\"a\"/></svg>";
}

void SvgExportLargeStyleSheet(benchmark::State& state)
{
  const std::string file = largeStyleSheet(1'000'000);
  measure(state, file.size(), [&] { writeSymbols(file); });
}

void SvgExportPlainFileOfTheSizeOfTheSheet(benchmark::State& state)
{
  const std::string file = plainChildren(largeStyleSheet(1'000'000).size());
  measure(state, file.size(), [&] { writeSymbols(file); });
}

// ---- The editor's stacking order ----

struct DocumentEnvironment {
  DocumentEnvironment()
  {
    pf::setLogEcho(false);
    pf::RunLoop::setCurrent(&runLoop);
    defaults = installBenchDefaults();
    defaults->registerDefaults(PreferenceDefaults::table());
    registerNodeClasses();
  }
  pf::ManualRunLoop runLoop;
  std::shared_ptr<pf::UserDefaults> defaults;
};

pf::PlistValue::Dictionary documentFile(std::int64_t stackingNumbers)
{
  pf::PlistValue::Dictionary file;
  file.set("Version", pf::PlistValue("3.0.0"));
  file.set("Nodes", pf::PlistValue(pf::PlistValue::Array{}));
  file.set("Connections", pf::PlistValue(pf::PlistValue::Array{}));
  if (stackingNumbers > 0) {
    file.set("Node editor stacking order", pf::PlistValue(pf::PlistValue::Array(static_cast<std::size_t>(stackingNumbers),
                                                                               pf::PlistValue(7))));
  }
  return file;
}

void OpenDocumentWithStackingOrderOfNumbers(benchmark::State& state)
{
  static DocumentEnvironment environment;
  const pf::PlistValue::Dictionary file = documentFile(state.range(0));
  measure(state, 0, [&] {
    MVDocument document;
    document.loadFromFileDictionary(file);
  });
}

void OpenPlainDocument(benchmark::State& state)
{
  static DocumentEnvironment environment;
  const pf::PlistValue::Dictionary file = documentFile(0);
  measure(state, 0, [&] {
    MVDocument document;
    document.loadFromFileDictionary(file);
  });
}

BENCHMARK(SvgReferenceChain)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainSvgOfTheSameSize)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportManyNamespaces)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportPlainFileOfTheSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportLargeStyleSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportPlainFileOfTheSizeOfTheSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenDocumentWithStackingOrderOfNumbers)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenPlainDocument)->Unit(benchmark::kMillisecond);

}  // namespace

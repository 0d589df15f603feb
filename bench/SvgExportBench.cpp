#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "HeapCounter.h"
#include "MorvNode/Controller/MVSvgExportBody.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementImage.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Elements/MVSharedGraphicsStore.h"
#include "Platform/Numbers.h"
#include "Platform/PackedBytes.h"
#include "Shared/SVG/ODSVG.h"
#include "Shared/SVG/ODSVGExporter.h"
#include "Shared/SVG/ODSVGGroupLayer.h"
#include "Shared/SVG/ODSVGShapeLayer.h"
#include "Shared/SVG/ODSVGStrokeLayer.h"

namespace {

constexpr std::int64_t kLayersPerGroup = 10;  // the group, six shapes, three of them stroked

pf::Path shapePath(std::int64_t group, int shape)
{
  // Every fourth group repeats the shapes of the first, so path reuse has work.
  const double x = static_cast<double>(group % 4 == 0 ? 0 : group % 100) * 10.0 + shape;
  return pf::Path().moveTo({x, 0}).lineTo({x + 8.5, 0}).lineTo({x + 8.5, 7.25}).curveTo({x + 4, 9}, {x + 2, 9}, {x, 7.25}).closeSubpath();
}

// A layer tree of about `layers` layers: groups with a transform holding six filled shapes,
// three of them stroked.
std::shared_ptr<ODSVG> documentWithLayers(std::int64_t layers)
{
  auto root = std::make_shared<ODSVGGroupLayer>();
  for (std::int64_t group = 0; group * kLayersPerGroup < layers; ++group) {
    auto layer = std::make_shared<ODSVGGroupLayer>();
    layer->setAffineTransform(pf::AffineTransform::translation(0, static_cast<double>(group / 100) * 10.0));
    for (int shape = 0; shape < 6; ++shape) {
      auto path = std::make_shared<ODSVGShapeLayer>();
      path->setPath(shapePath(group, shape));
      path->setFillColor(shape % 2 == 0 ? pf::Color::rgb(1, 0, 0) : pf::Color::rgb(0.2, 0.4, 0.6));
      if (shape < 3) {
        auto stroke = std::make_shared<ODSVGStrokeLayer>();
        stroke->setPath(path->path());
        stroke->setStrokeColor(pf::Color::black());
        stroke->setLineWidth(1.5);
        path->setStrokeLayer(stroke.get());
        path->addSublayer(std::move(stroke));
      }
      layer->addSublayer(std::move(path));
    }
    root->addSublayer(std::move(layer));
  }
  return ODSVG::initWithSVGLayer(root, pf::Rect(0, 0, 1000, 1000));
}

void setCounters(benchmark::State& state)
{
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["per_layer"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void exportWith(benchmark::State& state, std::int64_t options)
{
  const std::shared_ptr<ODSVG> svg = documentWithLayers(state.range(0));
  for (auto _ : state) {
    std::string text = svg->SVGStringWithOptions(options);
    benchmark::DoNotOptimize(text);
  }
  setCounters(state);
}

void SvgExportNoCleanUps(benchmark::State& state)
{
  exportWith(state, 0);
}

void SvgExportAllCleanUps(benchmark::State& state)
{
  exportWith(state, ODSVGExporter::kAllCleanUps | ODSVGExporter::kRelativeCoordinates);
}

// Baseline: the same elements written straight into a pugixml document and saved.
void PlainPugixmlWrite(benchmark::State& state)
{
  const std::int64_t groups = (state.range(0) + kLayersPerGroup - 1) / kLayersPerGroup;
  for (auto _ : state) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("svg");
    root.append_attribute("viewBox") = "0 0 1000 1000";
    root.append_attribute("xmlns") = "http://www.w3.org/2000/svg";
    pugi::xml_node top = root.append_child("g");
    for (std::int64_t group = 0; group < groups; ++group) {
      pugi::xml_node g = top.append_child("g");
      std::string transform = "matrix(1,0,0,1,0,";
      transform.append(pf::formatG(static_cast<double>(group / 100) * 10.0)).append(")");
      g.append_attribute("transform") = transform.c_str();
      for (int shape = 0; shape < 6; ++shape) {
        const double x = static_cast<double>(group % 4 == 0 ? 0 : group % 100) * 10.0 + shape;
        std::string d = "M";
        d.append(pf::formatG(x)).append(",0H").append(pf::formatG(x + 8.5)).append("V7.25C");
        d.append(pf::formatG(x + 4)).append(",9 ").append(pf::formatG(x + 2)).append(",9 ");
        d.append(pf::formatG(x)).append(",7.25Z");
        pugi::xml_node path = g.append_child("path");
        path.append_attribute("d") = d.c_str();
        path.append_attribute("fill") = shape % 2 == 0 ? "#F00" : "#369";
        if (shape < 3) {
          path.append_attribute("stroke-width") = "1.5";
          path.append_attribute("stroke") = "#000";
        }
      }
    }
    std::ostringstream stream;
    document.save(stream, "\t", pugi::format_indent, pugi::encoding_utf8);
    std::string text = stream.str();
    benchmark::DoNotOptimize(text);
  }
  setCounters(state);
}

// ---- An embedded file of many attributes (the SVG export's body) ----

std::string base36(int number, int digits)
{
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = "0123456789abcdefghijklmnopqrstuvwxyz"[number % 36];
    number /= 36;
  }
  return text;
}

// An SVG file whose root has 100,000 attributes in 910 KB: 1,296 namespace declarations (some
// prefixes share a namespace), 49,000 names in those namespaces and 49,704 plain names; the
// seed fuzz/corpus/svg_export/stored-many-attributes.bin holds the same file.
std::string manyAttributes()
{
  constexpr const char* kLetters = "abcdefghijklmnopqrstuvwxyz";
  std::string file = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40' ";
  std::vector<std::string> attributes;
  for (int i = 0; i < 1296; ++i) {
    std::string attribute = "xmlns:n";
    attribute.append(base36(i, 2)).append("='u").append(std::to_string(i % 1000)).append("'");
    attributes.push_back(std::move(attribute));
  }
  for (int i = 0; i < 49'000; ++i) {
    std::string attribute = "n";
    attribute.append(base36(i % 1296, 2)).append(":");
    attribute.append(1, kLetters[i / 1296 / 26]).append(1, kLetters[i / 1296 % 26]).append("=''");
    attributes.push_back(std::move(attribute));
  }
  for (int i = 0; attributes.size() < 100'000; ++i) {
    std::string attribute(1, kLetters[i / 46'656]);
    attribute.append(base36(i % 46'656, 3)).append("=''");
    attributes.push_back(std::move(attribute));
  }
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    file += (i == 0 ? "" : " ") + attributes[i];
  }
  return file + "><rect width='40' height='40' fill='#36c'/></svg>";
}

// Plain children filling as many bytes.
std::string plainFileOfSize(std::size_t bytes)
{
  std::string file = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'>";
  while (file.size() + 40 < bytes) {
    file += "<rect x='1' y='2' width='3' height='4'/>";
  }
  return file + "</svg>";
}

// The whole body of an export whose output shows the stored file once, as the document's SVG
// export writes it; counters "file KB" and "peak MB" (the heap held at most above what was held
// before).
void writeBody(benchmark::State& state, const std::string& file)
{
  auto store = std::make_unique<MVSharedGraphicsStore>();
  store->storeSharedElementGraphicObject(
      std::make_shared<const pf::PackedBytes>(std::make_shared<const std::vector<std::uint8_t>>(file.begin(), file.end())),
      "embedded.svg");
  auto output = std::make_shared<MVElementGroup>();
  auto image = std::make_shared<MVElementImage>();
  image->setImageName("embedded.svg[NSImage]");
  image->setWidth(10);
  image->setHeight(10);
  output->addElementWithoutRecalculatingPivot(image);
  double peakMB = 0.0;
  for (auto _ : state) {
    const std::size_t before = heapcounter::bytesInUse();
    heapcounter::restartPeak();
    const MVSvgExportBody body(output, store.get(), MVSvgExportBody::Artboard{pf::Size(10, 10)});
    std::string text = body.symbolDefinitionsString() + body.outputElementString();
    benchmark::DoNotOptimize(text);
    peakMB = std::max(peakMB, static_cast<double>(heapcounter::peakBytes() - before) / 1.0e6);
  }
  state.counters["file KB"] = static_cast<double>(file.size()) / 1.0e3;
  state.counters["peak MB"] = peakMB;
}

void SvgExportBodyManyAttributes(benchmark::State& state)
{
  writeBody(state, manyAttributes());
}

void SvgExportBodyPlainFileOfTheSameSize(benchmark::State& state)
{
  writeBody(state, plainFileOfSize(manyAttributes().size()));
}

// Baseline: the file of many attributes parsed and written back by pugixml alone.
void PlainPugixmlRoundTripManyAttributes(benchmark::State& state)
{
  const std::string file = manyAttributes();
  for (auto _ : state) {
    pugi::xml_document document;
    document.load_buffer(file.data(), file.size());
    std::ostringstream stream;
    document.save(stream, "", pugi::format_raw | pugi::format_no_declaration);
    std::string text = stream.str();
    benchmark::DoNotOptimize(text);
  }
}

// ---- Groups nested deep (the output tree's text) ----
//
// 20,000 squares inside `depth` nested groups, each clipped and moved, written as the export
// writes the output tree: the text is about the same size at every depth (2.2 MB, the groups' own
// lines aside), so the time and the heap held should stay flat from depth 1 (a plain tree of the
// same output size) to depth 256. Beside it, the plain baseline: the same text appended line by
// line to one string. Counters "output MB" and "peak MB" (the heap held at most above what was
// held before).

constexpr int kNestedSquares = 20'000;

std::shared_ptr<MVElement> nestedTree(std::int64_t depth)
{
  const auto path = std::make_shared<const pf::Path>(MVElementPath::cgPathForSquareWithSide(4));
  auto inner = std::make_shared<MVElementGroup>();
  inner->setElementName("Squares");
  for (int i = 0; i < kNestedSquares; ++i) {
    auto square = std::make_shared<MVElementPath>();
    square->setElementName("Square");
    square->setCgPath(path);
    square->setPositionX(i % 200 * 5.0, i / 200 * 5.0);
    square->setFillColor(pf::Color::rgb(0.2, 0.4, 0.6));
    inner->addElementWithoutRecalculatingPivot(std::move(square));
  }
  const auto clip = std::make_shared<const pf::Path>(MVElementPath::cgPathForSquareWithSide(2000));
  std::shared_ptr<MVElementGroup> outer = inner;
  for (std::int64_t level = 1; level < depth; ++level) {
    auto group = std::make_shared<MVElementGroup>();
    group->setElementName("Level");
    group->setPositionX(0.5, 0.25);
    group->setClipPath(clip);
    group->addElementWithoutRecalculatingPivot(std::move(outer));
    outer = std::move(group);
  }
  auto root = std::make_shared<MVElementGroup>();
  root->setElementName("Artboard layers");
  root->addElementWithoutRecalculatingPivot(std::move(outer));
  return root;
}

void SvgExportBodyNestedGroups(benchmark::State& state)
{
  const std::shared_ptr<MVElement> tree = nestedTree(state.range(0));
  const MVSvgExportBody body(tree, nullptr, MVSvgExportBody::Artboard{pf::Size(1000, 1000)});
  double peakMB = 0.0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t before = heapcounter::bytesInUse();
    heapcounter::restartPeak();
    std::string text = body.outputElementString();
    benchmark::DoNotOptimize(text);
    bytes = text.size();
    peakMB = std::max(peakMB, static_cast<double>(heapcounter::peakBytes() - before) / 1.0e6);
  }
  state.counters["output MB"] = static_cast<double>(bytes) / 1.0e6;
  state.counters["peak MB"] = peakMB;
}

// Baseline: the text of the deepest tree, split into its lines, appended to one string.
void PlainAppendOfTheNestedText(benchmark::State& state)
{
  const MVSvgExportBody body(nestedTree(state.range(0)), nullptr, MVSvgExportBody::Artboard{pf::Size(1000, 1000)});
  const std::string whole = body.outputElementString();
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < whole.size();) {
    const std::size_t end = whole.find('\n', start) + 1;
    lines.push_back(whole.substr(start, end - start));
    start = end;
  }
  double peakMB = 0.0;
  for (auto _ : state) {
    const std::size_t before = heapcounter::bytesInUse();
    heapcounter::restartPeak();
    std::string text;
    for (const std::string& line : lines) {
      text += line;
    }
    benchmark::DoNotOptimize(text);
    peakMB = std::max(peakMB, static_cast<double>(heapcounter::peakBytes() - before) / 1.0e6);
  }
  state.counters["output MB"] = static_cast<double>(whole.size()) / 1.0e6;
  state.counters["peak MB"] = peakMB;
}

}  // namespace

BENCHMARK(PlainAppendOfTheNestedText)->ArgName("depth")->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportBodyNestedGroups)->ArgName("depth")->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPugixmlRoundTripManyAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportBodyManyAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportBodyPlainFileOfTheSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainPugixmlWrite)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportNoCleanUps)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportAllCleanUps)->Arg(10'000)->Unit(benchmark::kMillisecond);

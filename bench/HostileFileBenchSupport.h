#pragma once

// What the hostile-file benchmarks (bench_hostile_files) share: the heap a read holds at most,
// plain SVG of a given size to set beside each hostile file, the import corpus's files, the long
// subpaths drawn and swept, and the two ways a file is read (as the symbols of an SVG export, and
// by the outline reader of Paths mode).
// Counters: "file KB", and "peak MB", the heap held at most during one read above what was held
// before (HeapCounter).

// before (HeapCounter).
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchDefaults.h"
#include "HeapCounter.h"
#include "ImportBenchSupport.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Controller/MVSvgExportBody.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/PreferenceDefaults.h"
#include "MorvNode/Elements/CoverageSweep.h"
#include "MorvNode/Elements/ElementRenderer.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementImage.h"
#include "MorvNode/Elements/MVSharedGraphicsStore.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/Base64.h"
#include "Platform/Bitmap.h"
#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Platform/ColorArchive.h"
#include "Platform/DrawingContext.h"
#include "Platform/Cancellation.h"
#include "Platform/Format.h"
#include "Platform/Log.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/PackedBytes.h"
#include "Platform/PdfDocument.h"
#include "Platform/PropertyList.h"
#include "Platform/RunLoop.h"
#include "Platform/Surface.h"
#include "Platform/UserDefaults.h"
#include "Shared/SVG/ODSVG.h"
#include "Shared/SVG/ODSVGDrawing.h"
#include "Shared/VectorParser/VectorGraphicsParser.h"
#include "Support/BombFixtures.h"
#include "Support/GraphicsFixtures.h"
#include "Support/HostilePdf.h"
#include "Support/HostileSvg.h"
#include "Support/JpegFixtures.h"

namespace hostilebench {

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

inline std::string svgAround(const std::string& body)
{
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\" width=\"100\" height=\"100\">" + body +
         "</svg>";
}

// Plain rects filling as many bytes.
inline std::string plainShapes(std::size_t bytes)
{
  std::string body;
  for (int i = 0; body.size() + 120 < bytes; ++i) {
    body += "<rect x=\"" + std::to_string(i % 90) + "\" width=\"5\" height=\"5\" fill=\"red\"/>";
  }
  return svgAround(body);
}

// A file of the import corpus.
inline std::string corpusFile(const std::string& name)
{
  std::ifstream stream(std::string(MORV_BENCH_SVG_CORPUS_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// One long subpath, filled and stroked: 40,000 page-size arcs retracing a circle (900 KB), and
// 60,000 smooth quadratics each reflecting a control point a billion units off the page (530 KB),
// beside plain rects of the same size, each opened, drawn as a PNG export and as a bitmap 3000
// pixels wide, written as a PDF page and as an EPS page (the drawing alone, and as Image mode
// writes it, over the artboard's white), and drawn as a box's thumbnail. Each row
// of the picture is crossed by tens of thousands of the stroke's lines: whole, Cairo sorts them
// row by row (a minute and more); the stroke is drawn in runs of a few crossings a row, on a
// vector page too, and the fill swept, its lines flattened a part at a time (whole, the arcs'
// lines at 3000 pixels held 350 MB).
inline std::string oneLongSubpath(bool arcs, const char* farControl = "1e9")
{
  std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\" "
                     "viewBox=\"0 0 1000 1000\">\n<path d=\"";
  char number[48];
  if (arcs) {
    text += "M0 500";
    for (int pair = 0; pair < 20000; ++pair) {
      text += " A500 500 0 1 0 0 500 A500 500 0 1 1 1000 500";
    }
    return text + "\" stroke=\"black\" stroke-width=\"3\" fill=\"red\" fill-opacity=\"0.5\"/>\n</svg>\n";
  }
  text += std::string("M0 0 Q") + farControl + " " + farControl + " 500 500 T0 0";
  for (int k = 1; k < 60000; ++k) {
    std::snprintf(number, sizeof number, " T%d %d", 37 * k % 1000, 91 * k % 1000);
    text += number;
  }
  return text + "\" stroke=\"black\" stroke-width=\"4\" fill=\"red\"/>\n</svg>\n";
}

// The symbols of an output that shows the file once.
inline void writeSymbols(const std::string& file)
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

// As Paths mode reads the file: the outline reader's entry.
inline void readOutline(const std::string& text)
{
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  benchmark::DoNotOptimize(VectorGraphicsParser::parserPathsFromData(bytes));
}

}  // namespace hostilebench

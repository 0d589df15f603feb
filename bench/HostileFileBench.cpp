// Small files made to hurt, each beside a plain file of the same size read the same way: an SVG
// whose groups each clip and mask by the next (parsed, its layer tree built and drawn as an
// import draws it), files that make the outline reader of Paths mode copy, nest and look up
// without end (SVG and EPS, read by its entry), embedded SVG files of many namespace
// declarations and children or of a large style sheet (written as the symbols of an SVG export),
// a colour in the older archive form whose array elements are runs of empty structures (read), a
// document of 300 records naming one unknown class of 64 KB (opened),
// a document whose editor stacking order holds a million numbers (opened), and the hostile SVG
// files of the import corpus (fuzz/corpus/svg_import: fan-outs of nested svg elements, masks,
// clip paths and symbols, translucent groups (in the body and behind one use), a chain of clip
// paths and masks mutated (duplicate ids, a broken reference), page-size masks
// side by side on A4, a pattern whose tile holds masks), each also drawn as an import box's
// thumbnail,
// and a file of curves whose handles lie far off its page, each opened, drawn into a bitmap and
// written as a PDF page as an import box and the exports draw it (the corpus's far-handle dashed
// curves also read by the outline reader and written as the symbols of an SVG export); masks
// priced by the pixels they take (page-size masks under the limit, an A4 page of small masks);
// far-handle curves stroked 30 wide with round caps and a zigzag stroked 1e12 wide, written as a
// PDF page; a chain of clip paths and masks 8 deep written on a PDF page four times its size.
// A document of 20 import boxes each holding a small file of a large picture (a 31 KB
// PNG of 16,000 x 16,000 pixels, or a 6 KB SVG holding a picture of 6,000 x 6,000) beside 20
// boxes of plain pictures of the same file sizes, opened and generated, beside a document of 40
// plain pictures. Pictures of small files that claim huge sizes (a PNG and a GIF), and an honest
// photo JPEG, written as the symbol of an SVG export, each beside a PNG of noise of its file size.
// PDF pages of one picture whose data decodes to far more than its dictionary says (JPEG, JPEG
// 2000, JP2, JBIG2), opened and drawn as an import box does, beside a plain PDF of their size; a
// page of forms within forms whose drawing is called off 100 ms in ("stopped ms": how long it took
// to end), beside a plain page drawn whole.
// Counters: "file KB", and "peak MB", the heap held at most during one read above what was held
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

enum class SvgStep { Open, Png, Preview, Pdf, Eps, EpsImage, Bitmap1000, Bitmap3000, Thumbnail };

// One step of a file's import and export: open (above), a 1024 x 1024 PNG export's drawing, an
// import preview's drawing (300 x 300), a bitmap export's drawing 1000 or 3000 pixels wide (and
// as high), or a PDF or EPS page of the file's size written to memory. The export steps draw an opened
// drawing. Or an import box's thumbnail, read and drawn as the box's reading does. EpsImage: the
// EPS page as an import box in Image mode exports it, the artboard's white filled first and the
// drawing drawn over it as the box's picture (where anything translucent lies over the white,
// the page turns it into pixels when it is written).
void svgStep(benchmark::State& state, const std::string& text, SvgStep step)
{
  pf::setLogEcho(false);
  if (step == SvgStep::Thumbnail) {
    measure(state, text.size(), [&] {
      // The layer tree as a picture, its longer side kThumbnailSide pixels, as the box draws it.
      const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(text);
      std::shared_ptr<const ODSVGDrawing> drawing = svg ? ODSVGDrawing::fromDocument(*svg) : nullptr;
      const std::optional<pf::Image> image = drawing ? pf::Image::fromVectorDrawing(std::move(drawing)) : std::nullopt;
      if (image) {
        const double longest = std::max(image->size().width, image->size().height);
        benchmark::DoNotOptimize(image->renderedBitmap(longest > 0.0 ? MVParameterFile::kThumbnailSide / longest : 1.0));
      }
    });
    return;
  }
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
    if (step != SvgStep::Pdf && step != SvgStep::Eps && step != SvgStep::EpsImage) {
      const int pixels = step == SvgStep::Png          ? 1024
                         : step == SvgStep::Bitmap1000 ? 1000
                         : step == SvgStep::Bitmap3000 ? 3000
                                                       : 300;
      std::optional<pf::Surface> surface = pf::Surface::bitmap(pixels, pixels);
      pf::DrawingContext context(*surface);
      if (context.scale(pixels / page.width, pixels / page.height)) {
        drawing->drawPage(context);
      }
      return;
    }
    std::optional<pf::Surface> surface = step == SvgStep::Pdf ? pf::Surface::pdf(page) : pf::Surface::eps(page);
    {
      pf::DrawingContext context(*surface);
      if (step == SvgStep::EpsImage) {
        context.setFillColor(1, 1, 1, 1);
        context.fillRect({0, 0, page.width, page.height});
        const std::optional<pf::Image> image = pf::Image::fromVectorDrawing(drawing);
        if (image) {
          image->draw(context, {0, 0, page.width, page.height}, 1.0);
        }
      } else {
        drawing->drawPage(context);
      }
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
      {"mask-fan-out-depth-13.svg", plainShapes},
      {"clip-or-mask-fan-out-mutated.svg", plainShapes},
      {"clip-and-mask-chain-mutant.svg", plainShapes},
      {"page-masks-side-by-side-on-a4.svg", plainShapes},
      {"pattern-of-masks-fan-out.svg", plainShapes},
      {"pattern-fan-out-4-deep.svg", plainShapes},
      {"translucent-group-fan-out.svg", plainShapes},
      {"translucent-group-fan-out-in-one-use.svg", plainShapes},
      {"use-of-symbols-fan-out.svg", plainShapes},
      {"far-handle-curves-dashed.svg", plainShapes},
      {"round-joins-wider-than-any-page.svg", plainShapes},
      {"round-caps-wider-than-any-page.svg", plainShapes},
      {"miter-corners-round-caps-wider-than-any-page.svg", plainShapes},
      {"far-handle-curves-stroked-wide.svg", plainShapes},
      {"gradients-repeating-every-millionth.svg", plainShapes},
      {"gradient-of-5000-stops.svg", plainShapes},
      {"far-handle-loops-wider-than-any-page-mutated.svg", plainShapes},
      {"far-handle-loops-and-zigzags-wider-than-any-page-mutated.svg", plainShapes},
      {"far-handle-loops-and-a-u-turn-wider-than-any-page.svg", plainShapes},
      {"far-handle-curves-dashed-within-range.svg", plainShapes},
      {"round-joins-wider-than-any-page-with-a-jump.svg", plainShapes},
      {"round-joins-wider-than-any-page-with-a-jump-mutated.svg", plainShapes},
      {"pattern-chain-tiles-under-a-pixel-in-a-large-tile-mutated.svg", plainShapes},
  };
  const std::pair<const char*, SvgStep> steps[] = {
      {"Open", SvgStep::Open}, {"Png", SvgStep::Png}, {"Pdf", SvgStep::Pdf}, {"Thumbnail", SvgStep::Thumbnail}};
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

// A chain of clip paths and masks 8 deep, which a PDF page of its view box replays within the
// limit, written on a page four times as large (where it is drawn as a picture), beside plain
// rects of the same size on the same page.
void ClipAndMaskChainOnALargePdfPage(benchmark::State& state)
{
  pf::setLogEcho(false);
  const std::string chain = hostile::clipAndMaskChain(8);
  const std::string text = state.range(0) == 0 ? chain : plainShapes(chain.size());
  const std::shared_ptr<const ODSVGDrawing> drawing = openSvg(text);
  if (!drawing) {
    state.SkipWithError("the file was refused");
    return;
  }
  measure(state, text.size(), [&] {
    const pf::Size page = drawing->pageSize();
    std::optional<pf::Surface> surface = pf::Surface::pdf(pf::Size(page.width * 4.0, page.height * 4.0));
    {
      pf::DrawingContext context(*surface);
      if (context.scale(4.0, 4.0)) {
        drawing->drawPage(context);
      }
    }
    benchmark::DoNotOptimize(surface->finish());
  });
  state.SetLabel(state.range(0) == 0 ? "chain" : "plain");
}
BENCHMARK(ClipAndMaskChainOnALargePdfPage)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// One long subpath, filled and stroked: 40,000 page-size arcs retracing a circle (900 KB), and
// 60,000 smooth quadratics each reflecting a control point a billion units off the page (530 KB),
// beside plain rects of the same size, each opened, drawn as a PNG export and as a bitmap 3000
// pixels wide, written as a PDF page and as an EPS page (the drawing alone, and as Image mode
// writes it, over the artboard's white), and drawn as a box's thumbnail. Each row
// of the picture is crossed by tens of thousands of the stroke's lines: whole, Cairo sorts them
// row by row (a minute and more); the stroke is drawn in runs of a few crossings a row, on a
// vector page too, and the fill swept, its lines flattened a part at a time (whole, the arcs'
// lines at 3000 pixels held 350 MB).
std::string oneLongSubpath(bool arcs, const char* farControl = "1e9")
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

// `name` + each step of `text`, each beside `plainName` + `name` + the step of `plain`.
void registerBesidePlain(const std::string& name, const std::string& text, const std::string& plainName,
                         const std::string& plain, std::span<const std::pair<const char*, SvgStep>> steps)
{
  for (const auto& [stepName, step] : steps) {
    benchmark::RegisterBenchmark((name + stepName).c_str(),
                                 [text, step](benchmark::State& state) { svgStep(state, text, step); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((plainName + name + stepName).c_str(),
                                 [plain, step](benchmark::State& state) { svgStep(state, plain, step); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}

// Beside "PlainSvgOfTheSizeOf" + `name`: plain shapes of the same size.
void registerBesidePlainShapes(const std::string& name, const std::string& text,
                               std::span<const std::pair<const char*, SvgStep>> steps)
{
  registerBesidePlain(name, text, "PlainSvgOfTheSizeOf", plainShapes(text.size()), steps);
}

const bool longSubpathsRegistered = [] {
  const std::pair<const char*, bool> files[] = {{"ArcsRetracingACircle", true}, {"SmoothQuadsReflectingAFarControl", false}};
  const std::pair<const char*, SvgStep> steps[] = {{"Open", SvgStep::Open},           {"Png", SvgStep::Png},
                                                   {"Bitmap3000", SvgStep::Bitmap3000}, {"Pdf", SvgStep::Pdf},
                                                   {"Eps", SvgStep::Eps},               {"EpsImage", SvgStep::EpsImage},
                                                   {"Thumbnail", SvgStep::Thumbnail}};
  for (const auto& [name, arcs] : files) {
    registerBesidePlainShapes(name, oneLongSubpath(arcs), steps);
  }
  return true;
}();

// The arcs with no fill (fill="none", its fill-opacity left in place): the stroke alone, which
// retraces one circle 20,000 times, on each target.
const bool arcsStrokeOnlyRegistered = [] {
  std::string text = oneLongSubpath(true);
  const std::string filled = "fill=\"red\"";
  text.replace(text.find(filled), filled.size(), "fill=\"none\"");
  const std::pair<const char*, SvgStep> steps[] = {{"Png", SvgStep::Png},       {"Bitmap3000", SvgStep::Bitmap3000},
                                                   {"Pdf", SvgStep::Pdf},       {"Eps", SvgStep::Eps},
                                                   {"Thumbnail", SvgStep::Thumbnail}};
  registerBesidePlainShapes("ArcsRetracingACircleStrokeOnly", text, steps);
  return true;
}();

// The far-reflecting smooth quadratics drawn 3000 pixels wide, as the largest bitmap export
// draws them, beside the plain rects: their 120,000 rays cross each pixel of most rows of the
// picture some ten times over, in the fill and in the stroke.
const bool smoothQuadsLargeRegistered = [] {
  const std::string text = oneLongSubpath(false);
  const std::string plain = plainShapes(text.size());
  benchmark::RegisterBenchmark("SmoothQuadsReflectingAFarControlBitmap3000",
                               [text](benchmark::State& state) { svgStep(state, text, SvgStep::Bitmap3000); })
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PlainSvgOfTheSizeOfSmoothQuadsReflectingAFarControlBitmap3000",
                               [plain](benchmark::State& state) { svgStep(state, plain, SvgStep::Bitmap3000); })
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

// The same quadratics reflecting a control a hundred thousand units off the page instead (a
// hundred times the page's width): the costliest of the controls between that and a billion,
// the rays near the picture spread unevenly along curves the drawing library flattens itself,
// each step as above.
const bool smoothQuadsNearerRegistered = [] {
  const std::pair<const char*, SvgStep> steps[] = {{"Open", SvgStep::Open},           {"Png", SvgStep::Png},
                                                   {"Bitmap3000", SvgStep::Bitmap3000}, {"Pdf", SvgStep::Pdf},
                                                   {"Eps", SvgStep::Eps},               {"Thumbnail", SvgStep::Thumbnail}};
  registerBesidePlainShapes("SmoothQuadsReflectingAControl1e5Off", oneLongSubpath(false, "1e5"), steps);
  return true;
}();

// The same 20,000 arcs retracing a circle, unfilled and dashed 7 on 3 off (three million
// dashes along the path, every one within the page), beside plain shapes of the same size: each
// step as above. A stroke lays out no more dashes than kMaxLaidOutDashes; past them the path
// shows what its dashes cover.
const bool dashedArcsRegistered = [] {
  std::string text = oneLongSubpath(true);
  const std::string filled = "stroke=\"black\" stroke-width=\"3\" fill=\"red\" fill-opacity=\"0.5\"";
  text.replace(text.find(filled), filled.size(),
               "stroke=\"black\" stroke-width=\"3\" stroke-dasharray=\"7 3\" fill=\"none\"");
  const std::pair<const char*, SvgStep> steps[] = {{"Open", SvgStep::Open},           {"Png", SvgStep::Png},
                                                   {"Bitmap3000", SvgStep::Bitmap3000}, {"Pdf", SvgStep::Pdf},
                                                   {"Eps", SvgStep::Eps},               {"Thumbnail", SvgStep::Thumbnail}};
  registerBesidePlainShapes("DashedArcsRetracingACircle", text, steps);
  return true;
}();

// A clip of 6,000 lines over a group of 10,000 translucent circles and named by 2,000 squares of
// their own (about 0.97 MB), beside plain shapes of the same size: each step as above. Cairo
// intersects such a clip with every shape drawn under it, writes its paths again with each one on
// a PDF or EPS page, and draws it again into each of an EPS page's pictures.
const bool clipNamedByManyShapesRegistered = [] {
  std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\" "
                     "viewBox=\"0 0 1000 1000\">\n<clipPath id=\"c\"><polygon points=\"";
  char number[96];
  for (int i = 0; i < 6000; ++i) {
    const double angle = 2.0 * std::numbers::pi * i / 6000;
    const double radius = 400.0 + 60.0 * std::sin(7.0 * angle);
    std::snprintf(number, sizeof number, "%.2f,%.2f ", 500.0 + radius * std::cos(angle),
                  500.0 + radius * std::sin(angle));
    text += number;
  }
  text += "\"/></clipPath>\n<g clip-path=\"url(#c)\">\n";
  std::mt19937 random(3);
  std::uniform_real_distribution<double> across(0.0, 990.0);
  for (int i = 0; i < 10000; ++i) {
    std::snprintf(number, sizeof number, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"6\" fill=\"#%06x\" fill-opacity=\"0.7\"/>\n",
                  across(random), across(random), static_cast<unsigned>(random() & 0xffffffu));
    text += number;
  }
  text += "</g>\n";
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(number, sizeof number, "<rect x=\"%.1f\" y=\"%.1f\" width=\"10\" height=\"10\" fill=\"blue\" "
                  "clip-path=\"url(#c)\"/>\n", across(random), across(random));
    text += number;
  }
  text += "</svg>\n";
  const std::pair<const char*, SvgStep> steps[] = {{"Png", SvgStep::Png},
                                                   {"Bitmap3000", SvgStep::Bitmap3000},
                                                   {"Pdf", SvgStep::Pdf},
                                                   {"Eps", SvgStep::Eps},
                                                   {"EpsImage", SvgStep::EpsImage}};
  registerBesidePlainShapes("AClipOfManyLinesNamedByManyShapes", text, steps);
  // The same shapes without the clip: an EPS page turns the translucent circles into pictures.
  std::string unclipped = text.substr(0, text.find("<clipPath")) + text.substr(text.find("</clipPath>") + 11);
  for (std::size_t at = unclipped.find(" clip-path=\"url(#c)\""); at != std::string::npos;
       at = unclipped.find(" clip-path=\"url(#c)\"", at)) {
    unclipped.erase(at, std::string_view(" clip-path=\"url(#c)\"").size());
  }
  const std::pair<const char*, SvgStep> epsStep[] = {{"Eps", SvgStep::Eps}};
  registerBesidePlainShapes("ManyTranslucentCirclesAndSquares", unclipped, epsStep);
  return true;
}();

// A page of 4000 points a side with a translucent square over a circle: an EPS page turns the
// square into a picture, within as many pixels as a page of 1000 points holds.
const bool largeTranslucentPageRegistered = [] {
  const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"4000\">\n"
                           "<circle cx=\"2000\" cy=\"2000\" r=\"1500\" fill=\"blue\"/>\n"
                           "<rect width=\"4000\" height=\"4000\" fill=\"red\" fill-opacity=\"0.5\"/>\n</svg>\n";
  const std::pair<const char*, SvgStep> steps[] = {{"Eps", SvgStep::Eps}};
  registerBesidePlainShapes("ALargePageWithATranslucentSquare", text, steps);
  return true;
}();

// The gear whose holes a luminance mask cuts, on a page of 1000 points a side: an EPS page draws
// the whole file as one picture, at the page's fallback resolution (it drew one of 14 million
// pixels, which the page then drew again into one of 9 million).
const bool maskedGearOnALargePageRegistered = [] {
  // The page is the view box: scaled up tenfold, the gear drawn in a group scaled as much.
  std::string text = corpusFile("holed-gear.svg");
  const std::string size = "width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">";
  text.replace(text.find(size), size.size(), "width=\"1000\" height=\"1000\" viewBox=\"0 0 1000 1000\">");
  const std::string masked = "<g mask=";
  text.insert(text.find(masked), "<g transform=\"scale(10)\">");
  text.insert(text.rfind("</svg>"), "</g>");
  const std::pair<const char*, SvgStep> steps[] = {{"Eps", SvgStep::Eps}, {"EpsImage", SvgStep::EpsImage}};
  registerBesidePlainShapes("AMaskedGearOnAPageOf1000Points", text, steps);
  return true;
}();

// One picture of 4000 x 4000 pixels (a PNG of alternating columns, 48 KB), drawn 300 times by
// `use` as thumbnails of 10 points (69 KB in all): Cairo's filter read all 16 million pixels for
// each draw on a bitmap, a PDF page read them each time too, and an EPS page wrote them again each
// time (over two minutes for a picture of 36 million). A bitmap draws it from a copy averaged in
// blocks; a page writes it within its budget of pixels, then at its own resolution.
const bool onePictureDrawnManyTimesRegistered = [] {
  pf::Bitmap columns = *pf::Bitmap::create(4000, 4000);
  for (int y = 0; y < columns.height(); ++y) {
    std::uint32_t* row = columns.row(y).data();
    for (int x = 0; x < columns.width(); ++x) {
      row[x] = x % 2 == 0 ? 0xff000000u : 0xffffffffu;
    }
  }
  const std::vector<std::uint8_t> png = *pf::encodePng(columns);
  std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"100\">\n<defs><image "
                     "id=\"p\" width=\"10\" height=\"10\" href=\"data:image/png;base64," +
                     pf::base64Encoded(png) + "\"/></defs>\n";
  char use[80];
  for (int k = 0; k < 300; ++k) {
    std::snprintf(use, sizeof use, "<use href=\"#p\" x=\"%d\" y=\"%d\"/>\n", k % 30 * 10, k / 30 * 10);
    text += use;
  }
  text += "</svg>\n";
  const std::pair<const char*, SvgStep> steps[] = {
      {"Png", SvgStep::Png}, {"Bitmap3000", SvgStep::Bitmap3000}, {"Pdf", SvgStep::Pdf}, {"Eps", SvgStep::Eps}};
  registerBesidePlainShapes("OnePictureDrawnSmall300Times", text, steps);
  return true;
}();

// A JPEG photo of 4000 x 4000 pixels in an SVG, drawn once over the page: Cairo wrote its pixels
// to an EPS page at some 450 ns each (7.5 s for such a photo) and to a PDF page at 150; the page
// embeds the JPEG's own file instead.
const bool aJpegPhotoRegistered = [] {
  const std::vector<std::uint8_t> jpeg = testsupport::writeJpeg(4000, 4000, {}, [](int y, std::uint8_t* row) {
    for (int x = 0; x < 4000; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(128 + 127 * std::sin(x * 0.013 + y * 0.007));
      row[3 * x + 1] = static_cast<std::uint8_t>((x * 7 + y * 3) % 256);
      row[3 * x + 2] = static_cast<std::uint8_t>(128 + 127 * std::cos(y * 0.011));
    }
  });
  const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"500\" height=\"500\">\n<image "
                           "width=\"500\" height=\"500\" href=\"data:image/jpeg;base64," +
                           pf::base64Encoded(jpeg) + "\"/>\n</svg>\n";
  const std::pair<const char*, SvgStep> steps[] = {{"Pdf", SvgStep::Pdf}, {"Eps", SvgStep::Eps}};
  registerBesidePlainShapes("AJpegPhotoOf16MillionPixels", text, steps);
  return true;
}();

// A file of one path in a clip path made whole: the path clips a square over the page.
std::string asAClip(std::string svg)
{
  const std::size_t end = svg.rfind("</svg>");
  return svg.substr(0, end) +
         "</clipPath>\n<rect width=\"1000\" height=\"1000\" fill=\"#3366cc\" clip-path=\"url(#c)\"/>\n</svg>\n";
}

// 22,000 curves whose handles lie up to 99,999 units away (about 0.93 MB), filled and as a clip,
// beside 1 MB of plain curves: each opened, drawn as a PNG export and written as a PDF page as
// above (Cairo flattens each curve whole unless it is cut to what is drawn, and sorts the lines
// crossing each row, thousands here).
const bool farHandleCurvesRegistered = [] {
  const std::string header = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"300\" "
                             "viewBox=\"0 0 1000 1000\">\n";
  const std::pair<const char*, std::string> files[] = {
      {"FarHandleCurves", importbench::farHandleCurvesSvg(header, 22000)},
      {"FarHandleCurvesAsAClip", asAClip(importbench::farHandleCurvesSvg(header + "<clipPath id=\"c\">", 22000))},
      {"PlainCurves", importbench::randomCurvesSvg(header, 1000000)},
  };
  const std::pair<const char*, SvgStep> steps[] = {{"Open", SvgStep::Open}, {"Png", SvgStep::Png}, {"Pdf", SvgStep::Pdf}};
  for (const auto& [name, text] : files) {
    for (const auto& [stepName, step] : steps) {
      benchmark::RegisterBenchmark((std::string(name) + stepName).c_str(),
                                   [text, step](benchmark::State& state) { svgStep(state, text, step); })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

// Strokes written to a PDF page as they show on it: 1,500, 8,000 and 22,000 open far-handle
// curves (about 60 KB, 330 KB and 0.9 MB) stroked 30 wide with round caps, and a zigzag of 760 KB
// stroked 1e12 wide with round joins, and 22,000 closed far-handle curves (0.9 MB) stroked 1e12
// wide with miter joins, each beside plain curves of its size, opened and written as
// a PDF page as above (Cairo's PDF surface works through every line, round cap and join of the
// whole stroke when the page ends unless it is handed only what shows), and drawn as an import's
// preview and as bitmap exports 1000 and 3000 pixels wide: there the curves' far parts are cut
// as well, and the legs that cross the picture, tens of thousands of them crossing one another,
// are handed to Cairo's rasteriser a few curves at a time (whole, its work grows with the
// crossings, about the square of the count).
std::string zigzagSvg(const std::string& header, std::size_t bytes)
{
  std::string text = header + "<path d=\"M0 0";
  char number[48];
  for (int corner = 0; text.size() + 120 < bytes; ++corner) {
    std::snprintf(number, sizeof number, " L%.3f %d", corner * 0.001, corner % 2 == 0 ? 0 : 500);
    text += number;
  }
  return text + "\" fill=\"none\" stroke=\"black\" stroke-width=\"1e12\" stroke-linejoin=\"round\"/>\n</svg>\n";
}

const bool wideStrokesRegistered = [] {
  const std::string header = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"300\" "
                             "viewBox=\"0 0 1000 1000\">\n";
  const std::string roundCaps = "fill=\"none\" stroke=\"#3366cc\" stroke-width=\"30\" stroke-linecap=\"round\"";
  const std::pair<std::string, std::string> files[] = {
      {"FarHandleCurves1500Stroked", importbench::farHandleCurvesSvg(header, 1500, roundCaps, false)},
      {"FarHandleCurves8000Stroked", importbench::farHandleCurvesSvg(header, 8000, roundCaps, false)},
      {"FarHandleCurves22000Stroked", importbench::farHandleCurvesSvg(header, 22000, roundCaps, false)},
      {"ZigzagWiderThanAnyPage", zigzagSvg(header, 760'000)},
      {"FarHandleLoops22000WiderThanAnyPage",
       importbench::farHandleCurvesSvg(header, 22000, "fill=\"none\" stroke=\"black\" stroke-width=\"1e12\"")},
  };
  const std::pair<const char*, SvgStep> steps[] = {{"Pdf", SvgStep::Pdf},
                                                   {"Preview", SvgStep::Preview},
                                                   {"Bitmap1000", SvgStep::Bitmap1000},
                                                   {"Bitmap3000", SvgStep::Bitmap3000}};
  for (const auto& [name, text] : files) {
    registerBesidePlain(name, text, "PlainCurvesOfTheSizeOf", importbench::randomCurvesSvg(header, text.size()), steps);
  }
  return true;
}();

// Masks priced by the pixels they take: the most page-size masks a document may hold (a fan-out
// five deep of a page 100 wide, 31 groups at 1,024 pixels along it; four side by side on A4,
// whose PDF page draws each luminance mask at 300 pixels an inch), an A4 page of 300 objects
// with a small mask each (as an editor writes them), and 10,000 translucent page-size groups
// written out (refused), each beside plain rects of the same size, opened, drawn as a PNG export
// and written as a PDF page as above.
std::string pageMaskFanOut(int depth, int width, int height)
{
  std::string body = pf::format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\"><defs>", width,
                                height);
  for (int k = 0; k < depth; ++k) {
    const std::string next = k + 1 < depth ? pf::format(" mask=\"url(#m%d)\"", k + 1) : std::string();
    body += pf::format("<mask id=\"m%d\"><rect width=\"%d\" height=\"%d\" fill=\"white\"%@/>"
                       "<rect x=\"1\" width=\"%d\" height=\"%d\" fill=\"white\"%@/></mask>",
                       k, width, height, next, width, height, next);
  }
  return body + pf::format("</defs><rect width=\"%d\" height=\"%d\" fill=\"red\" mask=\"url(#m0)\"/></svg>", width,
                           height);
}

std::string smallMasksOnA4(int count)
{
  std::string body;
  for (int i = 0; i < count; ++i) {
    const int x = i % 15 * 39;
    const int y = i / 15 * 42;
    body += pf::format("<mask id=\"m%d\"><rect x=\"%d\" y=\"%d\" width=\"30\" height=\"30\" fill=\"#ccc\"/>"
                       "<circle cx=\"%d\" cy=\"%d\" r=\"8\" fill=\"white\"/></mask>"
                       "<rect x=\"%d\" y=\"%d\" width=\"30\" height=\"30\" fill=\"blue\" mask=\"url(#m%d)\"/>",
                       i, x, y, x + 15, y + 15, x, y, i);
  }
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"595\" height=\"842\" viewBox=\"0 0 595 842\">" + body +
         "</svg>";
}

std::string pageMasksSideBySide(int count, int width, int height)
{
  std::string body = pf::format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\">", width, height);
  for (int k = 0; k < count; ++k) {
    body += pf::format("<mask id=\"m%d\"><rect width=\"%d\" height=\"%d\" fill=\"#888\"/></mask>"
                       "<rect width=\"%d\" height=\"%d\" fill=\"red\" mask=\"url(#m%d)\"/>",
                       k, width, height, width, height, k);
  }
  return body + "</svg>";
}

// 300 objects of two shapes each at half opacity on A4: each draws through a group of its own.
std::string smallTranslucentGroupsOnA4(int count)
{
  std::string body;
  for (int i = 0; i < count; ++i) {
    const int x = i % 15 * 39;
    const int y = i / 15 * 42;
    body += pf::format("<g opacity=\"0.5\"><rect x=\"%d\" y=\"%d\" width=\"30\" height=\"30\" fill=\"blue\"/>"
                       "<circle cx=\"%d\" cy=\"%d\" r=\"8\" fill=\"red\"/></g>",
                       x, y, x + 15, y + 15);
  }
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"595\" height=\"842\" viewBox=\"0 0 595 842\">" + body +
         "</svg>";
}

// `count` translucent groups of the whole page written out one after the other (no use): the
// text is read whole, and the layer tree stops being built at the first groups past the limit.
std::string translucentPageGroups(int count)
{
  std::string body;
  for (int i = 0; i < count; ++i) {
    body += "<g opacity=\"0.5\"><rect width=\"100\" height=\"100\" fill=\"red\"/><circle r=\"5\"/></g>";
  }
  return svgAround(body);
}

const bool pricedMasksRegistered = [] {
  const std::pair<const char*, std::string> files[] = {
      {"PageMasksUnderTheLimit", pageMaskFanOut(5, 100, 100)},
      {"PageMasksUnderTheLimitOnA4", pageMasksSideBySide(4, 595, 842)},
      {"SmallMasksOnA4", smallMasksOnA4(300)},
      {"SmallTranslucentGroupsOnA4", smallTranslucentGroupsOnA4(300)},
      {"TranslucentPageGroupsWrittenOut", translucentPageGroups(10'000)},
  };
  const std::pair<const char*, SvgStep> steps[] = {{"Open", SvgStep::Open}, {"Png", SvgStep::Png}, {"Pdf", SvgStep::Pdf}};
  for (const auto& [name, text] : files) {
    const std::string plain = plainShapes(text.size());
    for (const auto& [stepName, step] : steps) {
      benchmark::RegisterBenchmark((std::string(name) + stepName).c_str(),
                                   [text, step](benchmark::State& state) { svgStep(state, text, step); })
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("PlainSvgOfTheSameSize") + stepName + "/" + name).c_str(),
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

// ---- The outline reader (Paths mode) ----

// Levels of ten copies by <use>, the first level copying `first`, and a <use> of the last.
std::string copyLevels(const std::string& first, int levels)
{
  std::string text;
  for (int level = 1; level <= levels; ++level) {
    text += "<g id=\"l" + std::to_string(level) + "\">";
    for (int copy = 0; copy < 10; ++copy) {
      text += "<use href=\"#" + (level == 1 ? first : std::string("l").append(std::to_string(level - 1))) + "\" y=\"" +
              std::to_string(copy) + "\"/>";
    }
    text += "</g>";
  }
  return text + "</defs><use href=\"#l" + std::to_string(levels) + "\"/>";
}

// The files, by the benchmark's argument: 0, one path of 80,000 segments copied 10^5 times by
// five levels of <use> (361 KB); 1, an empty group copied 10^10 times (2.5 KB); 2, 140,000
// groups nested, closed by tags of another name (1 MB); 3, a class rule of 400 KB named by
// 30,000 shapes (1 MB); 4, arcs with their flags written together (1 MB).
std::string hostileOutlineFile(std::int64_t which)
{
  switch (which) {
  case 0: {
    std::string path = "<defs><path id=\"p\" d=\"M0 0";
    for (int i = 0; i < 40'000; ++i) {
      path += " l1 1 1-1";
    }
    return svgAround(path + "\"/>" + copyLevels("p", 5));
  }
  case 1:
    return svgAround("<defs><g id=\"e\"></g>" + copyLevels("e", 10) + "<rect width=\"1\" height=\"1\"/>");
  case 2: {
    std::string body;
    for (int i = 0; i < 140'000; ++i) {
      body += "<g>";
    }
    for (int i = 0; i < 140'000; ++i) {
      body += "</x>";
    }
    return svgAround(body + "<rect width=\"1\" height=\"1\"/>");
  }
  case 3: {
    std::string body = "<style>.a{fill:#" + std::string(400'000, 'f') + "}</style>";
    while (body.size() < 1'000'000) {
      body += "<rect class=\"a\" width=\"1\" height=\"1\"/>";
    }
    return svgAround(body);
  }
  default: {
    std::string data = "<path d=\"M0 0";
    while (data.size() < 1'000'000) {
      data += " a1 1 0 0010 0";
    }
    return svgAround(data + "\"/>");
  }
  }
}

// As Paths mode reads the file: the outline reader's entry.
void readOutline(const std::string& text)
{
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  benchmark::DoNotOptimize(VectorGraphicsParser::parserPathsFromData(bytes));
}

void PathsReaderHostileFile(benchmark::State& state)
{
  pf::setLogEcho(false);
  const std::string text = hostileOutlineFile(state.range(0));
  measure(state, text.size(), [&] { readOutline(text); });
}

void PathsReaderPlainFileOfTheSameSize(benchmark::State& state)
{
  pf::setLogEcho(false);
  const std::string text = plainShapes(hostileOutlineFile(state.range(0)).size());
  measure(state, text.size(), [&] { readOutline(text); });
}

// An EPS path of 40,000 segments clipped 100,000 times (each clip a copy of it; 740 KB), beside a
// plain EPS file of the same size.
std::string epsAround(const std::string& body)
{
  return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n%%EndPageSetup\n" + body +
         "showpage\n%%EOF\n";
}

std::string epsClipCopies()
{
  std::string body = "0 0 m 10 0 l 10 10 l h f\n0 0 m";
  for (int i = 0; i < 40'000; ++i) {
    body += " 1 1 l";
  }
  body += "\n";
  for (int i = 0; i < 100'000; ++i) {
    body += "clip\n";
  }
  return epsAround(body + "f\n");
}

void PathsReaderEpsClipCopies(benchmark::State& state)
{
  pf::setLogEcho(false);
  const std::string text = epsClipCopies();
  measure(state, text.size(), [&] { readOutline(text); });
}

void PathsReaderPlainEpsOfTheSameSize(benchmark::State& state)
{
  pf::setLogEcho(false);
  const std::size_t size = epsClipCopies().size();
  std::string body;
  for (int i = 0; body.size() + 40 < size; ++i) {
    body += std::to_string(i % 90) + " 0 m 5 0 l 5 5 l h f\n";
  }
  const std::string text = epsAround(body);
  measure(state, text.size(), [&] { readOutline(text); });
}

// ---- Older colour archives ----

// An archived colour whose one value is an array of `count` elements of the type `element`,
// followed by `data` (the elements' values), as the older non-keyed archives are written.
std::vector<std::uint8_t> typedStreamArray(std::size_t count, const std::string& element, std::size_t dataBytes,
                                           std::uint8_t filler)
{
  std::vector<std::uint8_t> bytes = {0x04, 0x0b};
  const auto append = [&bytes](std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); };
  const auto newString = [&](const std::string& text) {
    bytes.insert(bytes.end(), {0x84, 0x82});
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<std::uint8_t>(text.size() >> shift));
    }
    append(text);
  };
  append("streamtyped");
  bytes.insert(bytes.end(), {0x81, 0xe8, 0x03});
  newString("@");
  bytes.insert(bytes.end(), {0x84, 0x84});
  newString("NSColor");
  bytes.insert(bytes.end(), {0x00, 0x84});
  newString("NSObject");
  bytes.insert(bytes.end(), {0x00, 0x85});
  newString("[" + std::to_string(count) + element + "]");
  bytes.insert(bytes.end(), dataBytes, filler);
  bytes.push_back(0x86);
  return bytes;
}

// 60,000 elements of 20,000 empty structures and a character each: 100 KB (the fuzz corpus's
// empty-structures.typedstream).
void TypedStreamOfEmptyStructures(benchmark::State& state)
{
  pf::setLogEcho(false);
  std::string element;
  for (int i = 0; i < 20000; ++i) {
    element += "{}";
  }
  const std::vector<std::uint8_t> bytes = typedStreamArray(60000, element + "c", 60000, 0x01);
  measure(state, bytes.size(), [&] { benchmark::DoNotOptimize(pf::unarchiveTypedStreamColor(bytes)); });
}

// The same size of small integers, read as values: an array of 99,960 one-byte integers.
void TypedStreamPlainOfTheSameSize(benchmark::State& state)
{
  pf::setLogEcho(false);
  const std::size_t size = typedStreamArray(60000, std::string(40000, ' '), 60000, 0x01).size();
  const std::vector<std::uint8_t> bytes = typedStreamArray(size - 100, "i", size - 100, 0x01);
  measure(state, bytes.size(), [&] { benchmark::DoNotOptimize(pf::unarchiveTypedStreamColor(bytes)); });
}

// The far-handle dashed curves of the import corpus (dashes come out solid in Paths mode) read by
// the outline reader and written as the symbols of an SVG export, beside plain rects filling as
// many bytes.
void FarHandleDashedCurves(benchmark::State& state)
{
  pf::setLogEcho(false);
  const std::string hostile = corpusFile("far-handle-curves-dashed.svg");
  const std::string text = state.range(1) == 0 ? hostile : plainShapes(hostile.size());
  measure(state, text.size(), [&] {
    if (state.range(0) == 0) {
      readOutline(text);
    } else {
      writeSymbols(text);
    }
  });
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

// 300 records of one unknown class whose name is 64 KB (the binary form stores it once: the
// fuzz corpus's one-long-string-300-times.bplist, 76,829 bytes), or of a short unknown name
// each with 170 bytes of other text. "file KB" is the size of the binary form.
pf::PlistValue::Dictionary documentOfUnknownRecords(const std::string& className, std::size_t textBytes)
{
  pf::PlistValue::Dictionary file = documentFile(0);
  pf::PlistValue::Array records;
  for (int i = 0; i < 300; ++i) {
    pf::PlistValue::Dictionary record;
    record.set("Node class", pf::PlistValue(className));
    record.set("Node id", pf::PlistValue(std::to_string(i + 2)));
    if (textBytes > 0) {
      record.set("Note", pf::PlistValue(std::string(textBytes, 'n')));
    }
    records.emplace_back(std::move(record));
  }
  file.set("Nodes", pf::PlistValue(std::move(records)));
  return file;
}

void OpenDocumentNamingALongClass(benchmark::State& state)
{
  static DocumentEnvironment environment;
  const pf::PlistValue::Dictionary file = documentOfUnknownRecords("Unknown" + std::string(65536, 'x'), 0);
  measure(state, 76829, [&] {
    MVDocument document;
    document.loadFromFileDictionary(file);
  });
}

void OpenDocumentNamingShortClassesOfTheSameSize(benchmark::State& state)
{
  static DocumentEnvironment environment;
  const pf::PlistValue::Dictionary file = documentOfUnknownRecords("UnknownNode", 170);
  measure(state, pf::binaryPropertyList(pf::PlistValue(file))->size(), [&] {
    MVDocument document;
    document.loadFromFileDictionary(file);
  });
}

// ---- A document of many small files of large pictures ----

// A PNG of `bytes` or a little more of noise (which deflate cannot shrink), 72 dpi.
std::vector<std::uint8_t> noisePng(std::size_t bytes, std::uint32_t seed)
{
  return testsupport::noisePng(std::max(1, static_cast<int>(std::sqrt(static_cast<double>(bytes) / 3.0)) + 1), seed);
}

std::vector<std::uint8_t> svgHoldingPng(const std::vector<std::uint8_t>& png)
{
  const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><image width=\"100\" "
                           "height=\"100\" href=\"data:image/png;base64," +
                           pf::base64Encoded(png) + "\"/></svg>";
  return {text.begin(), text.end()};
}

// ---- SVG export of pictures ----

// A picture file as an import box holds it: its bytes, and the picture read from them (as the
// window reads it, a picture over its file's budget reduced), beside them under "[NSImage]".
struct StoredPicture {
  explicit StoredPicture(const std::vector<std::uint8_t>& file) : store(std::make_shared<MVSharedGraphicsStore>())
  {
    store->storeSharedElementGraphicObject(
        std::make_shared<const pf::PackedBytes>(std::make_shared<const std::vector<std::uint8_t>>(file)), "picture");
    if (std::optional<pf::Image> image = pf::Image::fromData(file)) {
      store->storeSharedElementGraphicObject(std::make_shared<const pf::Image>(std::move(*image)), "picture[NSImage]");
    }
  }
  std::shared_ptr<MVSharedGraphicsStore> store;
};

// The symbols of an output that shows the picture once.
void writePictureSymbol(const StoredPicture& picture)
{
  auto output = std::make_shared<MVElementGroup>();
  auto image = std::make_shared<MVElementImage>();
  image->setImageName("picture[NSImage]");
  image->setWidth(10);
  image->setHeight(10);
  output->addElementWithoutRecalculatingPivot(image);
  const MVSvgExportBody body(output, picture.store.get(), MVSvgExportBody::Artboard{pf::Size(10, 10)});
  benchmark::DoNotOptimize(body.symbolDefinitionsString());
}

std::vector<std::uint8_t> corpusImage(const std::string& name)
{
  std::ifstream stream(std::string(MORV_BENCH_SVG_CORPUS_DIR) + "/../image/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A 3,000 x 2,000 photo as a camera writes it (a JPEG of gradients under fine noise), about 1 MB.
std::vector<std::uint8_t> photoJpeg()
{
  std::optional<pf::Bitmap> bitmap = pf::Bitmap::create(3000, 2000);
  std::uint32_t state = 1;
  for (int y = 0; y < bitmap->height(); ++y) {
    for (int x = 0; x < bitmap->width(); ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 28);
      bitmap->setPixel(x, y, {static_cast<std::uint8_t>(x / 12 + noise), static_cast<std::uint8_t>(y / 8 + noise),
                              static_cast<std::uint8_t>(128 + noise), 255});
    }
  }
  return *pf::encodeJpeg(*bitmap, 0.8, {255, 255, 255, 255});
}

// 0: a PNG of 8,000 x 8,000 pixels in 8 KB (read at a quarter of them); 1: the corpus's GIF whose
// 43 bytes claim 11,016 x 18,945 pixels (read at a ninth); 2: an honest photo JPEG (its own bytes
// are embedded).
const std::vector<std::uint8_t>& pictureFile(std::int64_t which)
{
  static const std::vector<std::uint8_t> files[] = {testsupport::flatPngBomb(8000, 8000),
                                                    corpusImage("gif-frame-off-screen-11016x18945.gif"), photoJpeg()};
  return files[which];
}

void SvgExportPictureSymbol(benchmark::State& state)
{
  const std::vector<std::uint8_t>& file = pictureFile(state.range(0));
  const StoredPicture picture(file);
  measure(state, file.size(), [&] { writePictureSymbol(picture); });
}

// A PNG of noise of the same file size, which its file holds whole.
void SvgExportPlainPictureOfTheSameSize(benchmark::State& state)
{
  const std::size_t bytes = pictureFile(state.range(0)).size();
  const StoredPicture picture(noisePng(bytes, 7));
  measure(state, bytes, [&] { writePictureSymbol(picture); });
}

// 20 boxes of small files of large pictures (`svg`: SVG files that hold them), each different,
// beside 20 boxes of plain pictures of the same file sizes; `plain` makes all 40 plain. The total
// of the files' sizes in "file KB".
pf::PlistValue::Dictionary documentOfPictures(bool svg, bool plain, std::size_t* fileBytes)
{
  constexpr int kEach = 20;
  std::vector<std::vector<std::uint8_t>> files;
  for (int i = 0; i < kEach; ++i) {
    std::vector<std::uint8_t> bomb = svg ? svgHoldingPng(testsupport::flatPngBomb(6000 - i, 6000))
                                         : testsupport::flatPngBomb(16000 - i, 16000);
    std::vector<std::uint8_t> same = noisePng(bomb.size(), static_cast<std::uint32_t>(2 * i));
    if (svg) {
      same = svgHoldingPng(noisePng(bomb.size() * 3 / 4, static_cast<std::uint32_t>(2 * i)));
    }
    std::vector<std::uint8_t> other = noisePng(bomb.size(), static_cast<std::uint32_t>(2 * i + 1));
    if (svg) {
      other = svgHoldingPng(noisePng(bomb.size() * 3 / 4, static_cast<std::uint32_t>(2 * i + 1)));
    }
    files.push_back(plain ? std::move(other) : std::move(bomb));
    files.push_back(std::move(same));
  }
  MVDocument document;
  std::vector<std::string> ids;
  const std::vector<std::uint8_t> placeholder = noisePng(16, 0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto* box = dynamic_cast<ElementImportNode*>(document.nodeController().addNodeOfClass(
        "ElementImportNode", {static_cast<double>(i % 8) * 200.0, static_cast<double>(i / 8) * 200.0}, false));
    (void)box->setGraphicsData(placeholder, "picture.png", "picture.png", false);
    ids.push_back(box->nodeId());
  }
  pf::PlistValue::Dictionary file = document.fileDictionaryForSaving();
  *fileBytes = 0;
  for (pf::PlistValue& record : file.find("Nodes")->mutableArray()) {
    pf::PlistValue::Dictionary& node = record.mutableDictionary();
    const auto box = std::find(ids.begin(), ids.end(), node.find("Node id")->stringOr());
    if (box == ids.end()) {
      continue;
    }
    const std::vector<std::uint8_t>& bytes = files[static_cast<std::size_t>(box - ids.begin())];
    *fileBytes += bytes.size();
    for (pf::PlistValue& parameter : node.find("Parameters")->mutableArray()) {
      if (parameter.find("Parameter name")->stringOr() == "Import file") {
        parameter.set("File Data", pf::PlistValue::data(bytes));
      }
    }
  }
  return file;
}

// MORVALIS_BENCH_KEEP_DOCUMENT names where openDocumentOfPictures writes the document of the
// case (to open it in the application).
// Opens the document and generates it (each box reads its file as it is asked for it). "CPU s"
// of every thread, "peak MB" the resident peak above the resident size before, "pictures MB"
// the bitmaps held once it is open (both in MiB, as /proc reports the resident sizes).
void openDocumentOfPictures(benchmark::State& state, bool plain)
{
  static DocumentEnvironment environment;
  std::size_t fileBytes = 0;
  const pf::PlistValue::Dictionary file = documentOfPictures(state.range(0) == 1, plain, &fileBytes);
  if (const char* kept = std::getenv("MORVALIS_BENCH_KEEP_DOCUMENT"); kept != nullptr && *kept != '\0') {
    pf::writePropertyListFile(pf::PlistValue(file), kept);
  }
  double cpu = 0.0;
  double peakMB = 0.0;
  double picturesMB = 0.0;
  for (auto _ : state) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double residentBefore = heapcounter::statusMB("VmRSS");
    const std::size_t bitmapsBefore = pf::Bitmap::liveBytes();
    const double cpuStart = importbench::processSeconds();
    {
      MVDocument document;
      document.loadFromFileDictionary(file);
      environment.runLoop.advance(MVNodeController::kRegenerationDelay);
      picturesMB = static_cast<double>(pf::Bitmap::liveBytes() - bitmapsBefore) / (1024.0 * 1024.0);
    }
    cpu = importbench::processSeconds() - cpuStart;
    peakMB = std::max(peakMB, heapcounter::statusMB("VmHWM") - residentBefore);
  }
  state.counters["file KB"] = static_cast<double>(fileBytes) / 1.0e3;
  state.counters["CPU s"] = cpu;
  state.counters["peak MB"] = peakMB;
  state.counters["pictures MB"] = picturesMB;
}

// Arg 0: PNG files of 16,000 x 16,000 pixels; 1: SVG files holding pictures of 6,000 x 6,000.
void OpenDocumentOfManySmallFilesOfLargePictures(benchmark::State& state)
{
  openDocumentOfPictures(state, false);
}

void OpenDocumentOfPlainPicturesOfTheSameSizes(benchmark::State& state)
{
  openDocumentOfPictures(state, true);
}

BENCHMARK(SvgReferenceChain)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainSvgOfTheSameSize)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportManyNamespaces)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportPlainFileOfTheSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportLargeStyleSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportPlainFileOfTheSizeOfTheSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportPictureSymbol)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportPlainPictureOfTheSameSize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(PathsReaderHostileFile)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(PathsReaderPlainFileOfTheSameSize)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(PathsReaderEpsClipCopies)->Unit(benchmark::kMillisecond);
BENCHMARK(PathsReaderPlainEpsOfTheSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenDocumentNamingALongClass)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenDocumentNamingShortClassesOfTheSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(TypedStreamOfEmptyStructures)->Unit(benchmark::kMillisecond);
BENCHMARK(TypedStreamPlainOfTheSameSize)->Unit(benchmark::kMillisecond);
// Arguments: 0 the outline reader, 1 the SVG export; 0 the hostile file, 1 the plain one.
BENCHMARK(FarHandleDashedCurves)
    ->ArgNames({"export", "plain"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(OpenDocumentWithStackingOrderOfNumbers)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenPlainDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenDocumentOfManySmallFilesOfLargePictures)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenDocumentOfPlainPicturesOfTheSameSizes)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- PDF pages whose pictures decode to more than their dictionaries say ----

// Pages of one picture whose dictionary says 100 x 100 while its data is a progressive JPEG of
// 30000 x 30000 (end-of-band scans), a JPEG 2000 codestream of 30000 x 30000, a JP2 file of 60000
// x 60000, or a JBIG2 page of 30000 x 30000 with a region over all of it: each once took poppler
// seconds to minutes and gigabytes to draw as a box's thumbnail. Opened and drawn as an import
// box opens and draws them (Image::fromData, then the page as a bitmap of its size), beside a
// plain PDF of squares of the same size.
std::vector<std::uint8_t> pictureLiarPdf(std::int64_t which)
{
  const std::vector<std::uint8_t> jpeg = testsupport::writeEndOfBandScansJpeg(30000, 30000, 1);
  switch (which) {
  case 0:
    return hostile::pictureDataPdf("/DCTDecode", std::string(jpeg.begin(), jpeg.end()));
  case 1:
    return hostile::pictureDataPdf("/JPXDecode", hostile::jpxCodestream(30000, 30000));
  case 2:
    return hostile::pictureDataPdf("/JPXDecode", hostile::jp2File(60000, 60000));
  default:
    return hostile::pictureDataPdf("/JBIG2Decode", hostile::jbig2Page(30000, 30000));
  }
}

// A page of 200 x 200 points of small grey squares, `bytes` long or a little more.
std::vector<std::uint8_t> plainSquaresPdf(std::size_t bytes)
{
  std::string content;
  for (int square = 0; content.size() + 200 < bytes; ++square) {
    content += std::to_string(square % 20 * 10) + " " + std::to_string(square / 20 % 20 * 10) + " 8 8 re f\n";
  }
  return hostile::assembledPdf("%PDF-1.4\n", {"<< /Type /Catalog /Pages 2 0 R >>",
                                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                              "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                                                  content + "endstream"});
}

void openAndDrawPdf(benchmark::State& state, const std::vector<std::uint8_t>& pdf)
{
  pf::setLogEcho(false);
  measure(state, pdf.size(), [&] {
    const std::optional<pf::Image> image = pf::Image::fromData(pdf);
    state.counters["refused"] = image ? 0 : 1;
    if (image) {
      benchmark::DoNotOptimize(image->renderedBitmap());
    }
  });
}

void PdfPictureDecodingToMoreThanItSays(benchmark::State& state)
{
  openAndDrawPdf(state, pictureLiarPdf(state.range(0)));
}

void PdfPlainOfThePictureLiarsSize(benchmark::State& state)
{
  openAndDrawPdf(state, plainSquaresPdf(pictureLiarPdf(state.range(0)).size()));
}

// A page's drawing called off as a box or window closes: forms within forms of 10^6 squares,
// within what a page may draw, drawn into a bitmap of its size; its work is called off 100 ms
// after it starts, and "stopped ms" is the time from then to its end. Beside it the plain page of
// its size drawn whole.
void PdfPageDrawingCalledOff(benchmark::State& state)
{
  pf::setLogEcho(false);
  const auto document = pf::PdfDocument::fromData(hostile::formFanOutPdf(7, 10));
  double stoppedMs = 0.0;
  for (auto _ : state) {
    std::optional<pf::Surface> surface = pf::Surface::bitmap(200, 200);
    pf::DrawingContext context(*surface);
    std::atomic<bool> calledOff{false};
    std::chrono::steady_clock::time_point calledAt;
    std::thread closer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      calledAt = std::chrono::steady_clock::now();
      calledOff = true;
    });
    {
      const pf::ScopedCancellation scope(&calledOff);
      context.drawPdfPage(*document, 0, pf::Rect(0, 0, 200, 200), 1.0);
    }
    const auto ended = std::chrono::steady_clock::now();
    closer.join();
    stoppedMs = std::max(stoppedMs, calledOff ? std::chrono::duration<double, std::milli>(ended - calledAt).count() : 0.0);
  }
  state.counters["stopped ms"] = stoppedMs;
}

void PdfPlainPageDrawnWhole(benchmark::State& state)
{
  pf::setLogEcho(false);
  const auto document = pf::PdfDocument::fromData(plainSquaresPdf(hostile::formFanOutPdf(7, 10).size()));
  for (auto _ : state) {
    std::optional<pf::Surface> surface = pf::Surface::bitmap(200, 200);
    pf::DrawingContext context(*surface);
    context.drawPdfPage(*document, 0, pf::Rect(0, 0, 200, 200), 1.0);
  }
}

BENCHMARK(PdfPictureDecodingToMoreThanItSays)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PdfPlainOfThePictureLiarsSize)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PdfPageDrawingCalledOff)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PdfPlainPageDrawnWhole)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- The coverage sweep of Paths mode ----

// One subpath of 40,000 arcs retracing the top half of a circle 3000 pixels across (the file
// oneLongSubpath(true) draws, as its box draws it 3000 pixels wide), filled by parts as Paths mode
// fills it on a bitmap; beside it, a path of 40,000 small squares of the same subpaths' worth of
// elements over the same pixels; 20,000 rectangles stacked over the whole picture at a few
// sides, as a translucent group copied thousands of times draws them in Paths mode; and the
// 22,000 closed far-handle curves of a 1 MB file (handles up to 99,999 units off a canvas of
// 1,000), whose chords cross each row of the picture thousands of times. Reports the heap's peak
// while it is swept.
class SweepRenderer : public ElementRenderer {
public:
  explicit SweepRenderer(pf::DrawingContext& context) : context_(context) {}
  double renderingScale() const override { return 1; }
  double strokeRenderingScale() const override { return 1; }
  bool renderingAborted() const override { return false; }
  bool elementShouldRender() const override { return true; }
  void elementRendered() override {}
  pf::DrawingContext* renderingContext() override { return &context_; }

private:
  pf::DrawingContext& context_;
};

enum class SweptShapes { Arcs, Squares, StackedRectangles, FarHandleCurves };

void pathsModeFill(benchmark::State& state, SweptShapes shapes)
{
  constexpr int kSide = 3000;
  pf::Path path;
  if (shapes == SweptShapes::StackedRectangles) {
    for (int rectangle = 0; rectangle < 20000; ++rectangle) {
      const double left = 30.0 * (rectangle % 10);
      path.moveTo({left, 0}).lineTo({kSide, 0}).lineTo({kSide, kSide}).lineTo({left, kSide}).closeSubpath();
    }
  } else if (shapes == SweptShapes::FarHandleCurves) {
    // As importbench::farHandleCurvesSvg writes them, the canvas drawn 3000 pixels wide.
    constexpr double kScale = kSide / 1000.0;
    std::mt19937 random(99999);
    std::uniform_int_distribution<int> place(0, 1000);
    std::uniform_int_distribution<int> far(-99999, 99999);
    std::uniform_int_distribution<int> step(-3, 3);
    for (int curve = 0; curve < 22000; ++curve) {
      const pf::Point start{place(random) * kScale, place(random) * kScale};
      const pf::Point control1{start.x + far(random) * kScale, start.y + far(random) * kScale};
      const pf::Point control2{start.x + far(random) * kScale, start.y + far(random) * kScale};
      const pf::Point end{start.x + step(random) * kScale, start.y + step(random) * kScale};
      path.moveTo(start).curveTo(control1, control2, end).closeSubpath();
    }
  } else if (shapes == SweptShapes::Arcs) {
    path.moveTo({0, 1500});
    for (int pair = 0; pair < 20000; ++pair) {
      path.addArc({1500, 1500}, 1500, std::numbers::pi, 0, pf::ArcDirection::IncreasingAngle);
      path.addArc({1500, 1500}, 1500, 0, std::numbers::pi, pf::ArcDirection::DecreasingAngle);
    }
  } else {
    for (int square = 0; square < 40000; ++square) {
      const double x = 15.0 * (square % 200);
      const double y = 7.5 * (square / 200);
      path.moveTo({x, y}).lineTo({x + 10, y}).lineTo({x + 10, y + 5}).lineTo({x, y + 5}).closeSubpath();
    }
  }
  std::optional<pf::Surface> surface = pf::Surface::bitmap(kSide, kSide);
  if (!surface) {
    state.SkipWithError("no bitmap");
    return;
  }
  pf::DrawingContext context(*surface);
  context.setFillColor(1, 0, 0, 0.5);
  SweepRenderer renderer(context);
  const auto heapBefore = static_cast<double>(heapcounter::bytesInUse());
  heapcounter::restartPeak();
  for (auto _ : state) {
    const elementdrawing::PartsOutcome outcome = elementdrawing::fillInBands(
        context, path, false, pf::Rect(0, 0, kSide, kSide), renderer, [&](const elementdrawing::FillBand& band) {
          context.fillCoverage(band.levels, band.width, band.height, band.stride, band.x, band.y);
        });
    benchmark::DoNotOptimize(outcome);
  }
  state.counters["peak heap MB"] = (static_cast<double>(heapcounter::peakBytes()) - heapBefore) / 1e6;
}

void PathsModeFillOfArcsRetracingACircle3000(benchmark::State& state)
{
  pathsModeFill(state, SweptShapes::Arcs);
}
void PathsModeFillOfPlainSquares3000(benchmark::State& state)
{
  pathsModeFill(state, SweptShapes::Squares);
}
void PathsModeFillOfStackedRectangles3000(benchmark::State& state)
{
  pathsModeFill(state, SweptShapes::StackedRectangles);
}
void PathsModeFillOfFarHandleCurves3000(benchmark::State& state)
{
  pathsModeFill(state, SweptShapes::FarHandleCurves);
}
BENCHMARK(PathsModeFillOfArcsRetracingACircle3000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PathsModeFillOfFarHandleCurves3000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PathsModeFillOfPlainSquares3000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PathsModeFillOfStackedRectangles3000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

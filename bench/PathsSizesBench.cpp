// Large SVG outlines in Paths mode, and the files drawn as images (Image mode), at the sizes a
// user's document has, each beside `rsvg-convert` drawing the same file at the same pixel size in
// the same run. The document: an Import box of 300 x 300 on an artboard of 300 x 300, shown at
// 25 %, 100 %, 120 % (where its window opens), 333 % (1000 pixels a side) and 400 %; the box's
// preview in its row and the row's thumbnail; the selection outlines of the selected box (drawn
// beside the preview when the box is selected: the selected drawing costs the preview's time and
// the selection's).
//
// The files, made from fixed seeds into a temporary folder (nothing is kept), 300 x 300 with a
// view box of 1000 x 1000:
// - curves: about 20 MB of closed shapes of 8 random cubic curves, each within 30 units of a
//   random centre;
// - polygons N: N polygons of 30 corners, each corner anywhere on the canvas, filled at an
//   opacity and stroked (every polygon crosses most of the others).
//
// - farCurves: 22,000 closed shapes of one curve each whose handles lie up to 99,999 units away
//   (about 1 MB), beside plainCurves, 1 MB of the curves file's shapes;
//
// Paths mode draws the file's outline as one path, filled half-transparent and stroked 1 unit
// wide. Times are CPU seconds (every thread of this process; the child's user and system time
// for `rsvg-convert`). "heap peak MB" is how far the heap in use rose above where it stood when
// the case began, "heap kept MB" what it holds more once the case is done (the element and file
// of a case are made before it, see `import`); "peak MB" of `rsvg-convert` is its resident peak.
// Pick a file with --benchmark_filter=/polygons2000/ and the like.

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "HeapCounter.h"
#include "ImportBenchSupport.h"
#include "OffscreenMain.h"

#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "Platform/Image.h"
#include "Shared/VectorParser/VectorGraphicsParser.h"

namespace {

constexpr double kDocument = 300.0;  // the box and the artboard, in points
// The zoom at which the document is 1000 pixels a side (a large window).
constexpr double kThousandPixels = 1000.0 / kDocument;
// The zoom a document's window opens at.
constexpr double kOpeningZoom = 1.2;
constexpr std::size_t kCurvesFileBytes = 20000000;

const char* const kHeader = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"300\" "
                            "viewBox=\"0 0 1000 1000\">\n";

std::string randomCurvesSvg()
{
  return importbench::randomCurvesSvg(kHeader, kCurvesFileBytes);
}

std::string spreadPolygonsSvg(int count)
{
  return importbench::spreadPolygonsSvg(kHeader, count);
}

constexpr int kFarCurves = 22000;
constexpr std::size_t kPlainFileBytes = 1000000;

std::string fileText(const std::string& name)
{
  if (name == "curves") {
    return randomCurvesSvg();
  }
  if (name == "plainCurves") {
    return importbench::randomCurvesSvg(kHeader, kPlainFileBytes);
  }
  if (name == "farCurves") {
    return importbench::farHandleCurvesSvg(kHeader, kFarCurves);
  }
  return spreadPolygonsSvg(std::stoi(name.substr(8)));
}

// importbench::timeCpu with the heap's peak and what the case keeps, as counters.
template <typename Body>
void timeCpuAndHeap(benchmark::State& state, Body body)
{
  const double before = static_cast<double>(heapcounter::bytesInUse());
  heapcounter::restartPeak();
  importbench::timeCpu(state, body);
  if (heapcounter::available()) {
    state.counters["heap peak MB"] = (static_cast<double>(heapcounter::peakBytes()) - before) / 1.0e6;
    state.counters["heap kept MB"] = (static_cast<double>(heapcounter::bytesInUse()) - before) / 1.0e6;
  }
}

// A file and the element Paths mode makes of it, made once per run on first use.
struct Fixture {
  std::unique_ptr<importbench::TemporaryFile> file;
  std::shared_ptr<const MVElement> element;
};

std::shared_ptr<const MVElement> pathsModeElement(const importbench::TemporaryFile& file)
{
  return importbench::pathsModeElement(file.bytes(), kDocument);
}

const Fixture& fixture(const std::string& name)
{
  static std::map<std::string, Fixture> made;
  Fixture& fixture = made[name];
  if (!fixture.file) {
    const std::string text = fileText(name);
    fixture.file = std::make_unique<importbench::TemporaryFile>(text, name + ".svg");
    fixture.element = pathsModeElement(*fixture.file);
  }
  return fixture;
}

void preparePass(MVElementRenderer& renderer, const Fixture& fixture, double zoom)
{
  renderer.setInputRenderingElement(fixture.element);
  // The artboard's size in units, drawn at the zoom: kDocument * zoom pixels a side.
  renderer.setRenderingSize(kDocument, kDocument);
  renderer.setDisplayScale(zoom);
  renderer.setBackgroundColor(pf::Color::white());
  renderer.setBackgroundOpacity(1.0);
  renderer.setDrawBackgroundFlag(true);
}

void rsvgConvert(benchmark::State& state, const std::string& name, double zoom)
{
  importbench::rsvgConvert(state, *fixture(name).file, zoom);
}

// The preview's bitmap pass at a zoom, in bands on up to six threads (as an export of that size).
void previewPass(benchmark::State& state, const std::string& name, double zoom)
{
  const Fixture& made = fixture(name);
  MVElementRenderer renderer;
  preparePass(renderer, made, zoom);
  timeCpuAndHeap(state, [&] { renderer.startRendering(); });
}

// The preview's selection pass: the outlines of the selected box's element.
void selectionPass(benchmark::State& state, const std::string& name, double zoom)
{
  const Fixture& made = fixture(name);
  MVElementRenderer renderer;
  preparePass(renderer, made, zoom);
  std::shared_ptr<MVElement> selected = made.element->copy();
  selected->addNodeToHistory("selected");
  renderer.setInputRenderingElement(std::move(selected));
  renderer.setSelectedNodeIDs({"selected"});
  timeCpuAndHeap(state, [&] { renderer.startRenderingSelection(); });
}

// Reading the file into the element Paths mode makes of it (the file parameter's reading and
// the path reader's outline).
void importPass(benchmark::State& state, const std::string& name, double)
{
  const Fixture& made = fixture(name);
  timeCpuAndHeap(state, [&] { benchmark::DoNotOptimize(pathsModeElement(*made.file)); });
}

// The box's preview: the element shrunk to fit 200 x 100 points at a backing scale of 2.
void boxPreviewPass(benchmark::State& state, const std::string& name, double)
{
  const Fixture& made = fixture(name);
  MVElementRenderer renderer;
  preparePass(renderer, made, 1);
  renderer.setRenderingSize(200, 100);
  renderer.setRetinaScaling(2);
  renderer.setScaleElementsDownToFit(true);
  timeCpuAndHeap(state, [&] { renderer.startRendering(); });
}

// Image mode draws the file as vector artwork, every shape of it, whatever the size: the cost of
// a drawing depends on the pixels its shapes cross. The sides, in pixels: the row's thumbnail
// (56), the box's preview of a square file at a backing scale of 1 (94: 100 points less the
// frame and margins), the preview of the document at 100 % (300).
void imageDrawn(benchmark::State& state, const std::string& name, double side)
{
  const Fixture& made = fixture(name);
  const std::shared_ptr<const pf::Image> image = MVParameterFile::decodeGraphicData(made.file->bytes()).image;
  if (!image) {
    state.SkipWithError("the file does not read as an image");
    return;
  }
  timeCpuAndHeap(state, [&] {
    const double longest = std::max(image->size().width, image->size().height);
    benchmark::DoNotOptimize(image->renderedBitmap(side / longest));
  });
}

// The row's thumbnail: the file read as an image and drawn with its longer side 56 pixels.
void rowThumbnail(benchmark::State& state, const std::string& name, double)
{
  imageDrawn(state, name, MVParameterFile::kThumbnailSide);
}

// The baseline of imageDrawn: `rsvg-convert` drawing the file at the same pixel size.
void rsvgConvertAtSide(benchmark::State& state, const std::string& name, double side)
{
  importbench::rsvgConvert(state, *fixture(name).file, side / kDocument);
}

void registerCases()
{
  using Case = void (*)(benchmark::State&, const std::string&, double);
  const struct {
    const char* name;
    Case run;
    std::vector<double> zooms;
  } kinds[] = {
      {"import", importPass, {1}},
      {"rsvgConvert", rsvgConvert, {0.25, 1, kOpeningZoom, kThousandPixels, 4}},
      {"preview", previewPass, {0.25, 1, kOpeningZoom, kThousandPixels, 4}},
      {"selection", selectionPass, {0.25, 1, kOpeningZoom, kThousandPixels, 4}},
      {"boxPreview", boxPreviewPass, {1}},
      {"rowThumbnail", rowThumbnail, {1}},
  };
  const struct {
    const char* name;
    Case run;
  } sized[] = {{"rsvgConvertAtSide", rsvgConvertAtSide}, {"imageDrawn", imageDrawn}};
  for (const std::string file :
       {"plainCurves", "farCurves", "curves", "polygons2000", "polygons6000", "polygons39000"}) {
    for (const auto& kind : sized) {
      for (const int side : {56, 94, 300}) {
        const std::string title = std::string(kind.name) + "/" + file + "/side:" + std::to_string(side);
        benchmark::RegisterBenchmark(title.c_str(), [run = kind.run, file, side](benchmark::State& state) {
          run(state, file, side);
        })->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
      }
    }
    for (const auto& kind : kinds) {
      for (const double zoom : kind.zooms) {
        const std::string title = std::string(kind.name) + "/" + file + "/zoom:" + std::to_string(std::lround(zoom * 100));
        benchmark::RegisterBenchmark(title.c_str(), [run = kind.run, file, zoom](benchmark::State& state) {
          run(state, file, zoom);
        })->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv)
{
  registerCases();
  return runOffscreenBenchmarks(argc, argv);
}

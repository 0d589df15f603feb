// Files made to make the outline reader of Paths mode copy, nest and look up without end (SVG and
// EPS, read by its entry), embedded SVG files of many namespace declarations and children or of a
// large style sheet written as the symbols of an SVG export, the corpus's far-handle dashed curves
// read both ways, and the coverage sweep that fills Paths mode's outlines; each beside a plain
// file of the same size read the same way.

#include "HostileFileBenchSupport.h"

namespace {

using namespace hostilebench;

// ---- SVG export of embedded files ----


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

BENCHMARK(SvgExportManyNamespaces)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportPlainFileOfTheSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportLargeStyleSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportPlainFileOfTheSizeOfTheSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(PathsReaderHostileFile)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(PathsReaderPlainFileOfTheSameSize)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(PathsReaderEpsClipCopies)->Unit(benchmark::kMillisecond);
BENCHMARK(PathsReaderPlainEpsOfTheSameSize)->Unit(benchmark::kMillisecond);
// Arguments: 0 the outline reader, 1 the SVG export; 0 the hostile file, 1 the plain one.
BENCHMARK(FarHandleDashedCurves)
    ->ArgNames({"export", "plain"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PathsModeFillOfArcsRetracingACircle3000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PathsModeFillOfFarHandleCurves3000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PathsModeFillOfPlainSquares3000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PathsModeFillOfStackedRectangles3000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Hostile SVG files, each beside a plain file of the same size read the same way: an SVG whose
// groups each clip and mask by the next (parsed, its layer tree built and drawn as an import draws
// it), and the hostile SVG files of the import corpus (fuzz/corpus/svg_import: fan-outs of nested
// svg elements, masks, clip paths and symbols, translucent groups (in the body and behind one use),
// a chain of clip paths and masks mutated (duplicate ids, a broken reference), page-size masks side
// by side on A4, a pattern whose tile holds masks), each also drawn as an import box's thumbnail,
// and a file of curves whose handles lie far off its page, each opened, drawn into a bitmap and
// written as a PDF page as an import box and the exports draw it; masks priced by the pixels they
// take (page-size masks under the limit, an A4 page of small masks); far-handle curves stroked 30
// wide with round caps and a zigzag stroked 1e12 wide, written as a PDF page; a chain of clip paths
// and masks 8 deep written on a PDF page four times its size.

#include "HostileFileBenchSupport.h"

namespace {

using namespace hostilebench;

// ---- SVG references ----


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

BENCHMARK(SvgReferenceChain)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainSvgOfTheSameSize)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

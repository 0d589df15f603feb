#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVAnimationExport.h"
#include "MorvNode/Document/MVArtworkRenderer.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/MVExportSettings.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterString.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "MorvNode/Nodes/Elements/ElementShapeNode.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "MorvNode/Nodes/Repeaters/RepeatGridNode.h"
#include "Platform/ImageCodec.h"
#include "Platform/Log.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"
#include "Shared/AnimationExporter/AnimationExporter.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/ODAnimation/ODAnimator.h"

namespace {

// The animated GIF of a 600 x 800 poster (a photograph, an SVG logo, a line of text and a grid
// of 140 shapes), animated over 3 s at 30 frames per second (90 frames):
// - ffmpegPaletteGIFBaseline: the ffmpeg program makes the GIF of the same frames, written once
//   as PNG files, with a palette (palettegen, then paletteuse: its documented way to a good GIF),
//   two processes whose CPU is read from the children's usage;
// - ourGIFEncoder: the same frames (in memory) handed to the AnimationExporter, which quantises
//   them on its own threads and writes the GIF; the process's CPU over all its threads. "CPU
//   ratio" divides it by ffmpeg's, measured before it in the same run.
// - "mean error": the mean absolute difference per channel (0 to 255) between the source frames
//   and each GIF's frames, both GIFs decoded by the ffmpeg program, so that one decoder reads both.
// - posterGIFExport and posterMP4Export: the whole export through MVAnimationExport's frame loop
//   (regenerate, render, encode), GIF beside an H.264 movie of the same frames.
// Times are wall-clock; "CPU s" counters are the CPU seconds of the work, all threads.

constexpr int kWidth = 600;
constexpr int kHeight = 800;
constexpr double kFramerate = 30;
constexpr double kDuration = 3;
constexpr int kFrames = 90;

double processCpuSeconds(int who)
{
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

std::filesystem::path benchFolder()
{
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("morvalis-gif-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return folder;
}

// A photograph of our own making: a sky that darkens upward, a sun, hills of grass with their
// texture, and a sensor's grain over all of it, so that nearly every pixel has its own colour.
std::vector<std::uint8_t> photographPNG(int width, int height)
{
  std::optional<pf::Bitmap> bitmap = pf::Bitmap::create(width, height);
  unsigned seed = 12345;
  const auto grain = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 16) & 255u) / 255.0 - 0.5;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width;
      const double v = static_cast<double>(y) / height;
      const double hill = 0.55 + 0.08 * std::sin(u * 9.0) + 0.05 * std::sin(u * 23.0 + 1.0);
      double r = 0;
      double g = 0;
      double b = 0;
      if (v < hill) {
        r = 0.35 + 0.4 * v;
        g = 0.55 + 0.3 * v;
        b = 0.95 - 0.2 * v;
        const double sun = std::hypot(u - 0.72, v - 0.22);
        if (sun < 0.09) {
          r = 1.0;
          g = 0.9;
          b = 0.6;
        } else if (sun < 0.2) {
          const double glow = (0.2 - sun) / 0.11;
          r += (1.0 - r) * glow * 0.5;
          g += (0.9 - g) * glow * 0.4;
        }
      } else {
        const double blade = 0.5 + 0.5 * std::sin(x * 1.7 + std::sin(y * 0.9) * 3.0);
        r = 0.18 + 0.12 * blade + 0.2 * (v - hill);
        g = 0.42 + 0.2 * blade - 0.1 * (v - hill);
        b = 0.12 + 0.05 * blade;
      }
      const double noise = grain() * 0.06;
      const auto level = [noise](double c) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(c + noise, 0.0, 1.0) * 255.0));
      };
      bitmap->setPixel(x, y, {level(r), level(g), level(b), 255});
    }
  }
  return *pf::encodePng(*bitmap);
}

std::vector<std::uint8_t> logoSVG()
{
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\" viewBox=\"0 0 200 200\">"
      "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
      "<stop offset=\"0\" stop-color=\"#f05a28\"/><stop offset=\"1\" stop-color=\"#6a1b9a\"/></linearGradient></defs>"
      "<circle cx=\"100\" cy=\"100\" r=\"92\" fill=\"url(#g)\"/>"
      "<path d=\"M100 30 L120 80 L172 82 L130 114 L146 166 L100 136 L54 166 L70 114 L28 82 L80 80 Z\" "
      "fill=\"#ffffff\" fill-opacity=\"0.85\"/></svg>";
  return std::vector<std::uint8_t>(svg.begin(), svg.end());
}

struct Poster {
  Poster()
  {
    pf::RunLoop::setCurrent(&runLoop);
    pf::setLogEcho(false);
    auto defaults = std::make_shared<pf::UserDefaults>("/nonexistent/morvalis-bench-defaults.plist");
    pf::UserDefaults::setStandard(std::move(defaults));
    registerNodeClasses();
    document.initExportParametes();
    document.pauseUndoRegistration();
    auto* artboard = dynamic_cast<ArtboardNode*>(controller.addNodeOfClass("ArtboardNode", {0, 0}, false));
    artboard->sizeParameter()->setValueX(kWidth, kHeight);
    artboard->colorParameterNamed("Background Color")->setColor(pf::Color::rgb(0.97, 0.95, 0.9));
    MVParameterGraphicsLayer* layer = artboard->layers().front();
    manager.setDuration(kDuration);
    manager.setFramerate(kFramerate);

    auto* photo = dynamic_cast<ElementImportNode*>(controller.addNodeOfClass("ElementImportNode", {0, 0}, false));
    photo->importFileParameter()->setFileData(
        std::make_shared<const MVParameterFile::Data>(photographPNG(480, 360)));
    photo->sizeParameter()->setValueX(540, 405);
    photo->positionParameter()->setValueX(300, 230);
    controller.addConnectionFromSocket(photo->graphicsParameter()->outputSocket(), layer->inputSocket());
    animate(photo->positionParameter(), "x", 280, 320);

    auto* logo = dynamic_cast<ElementImportNode*>(controller.addNodeOfClass("ElementImportNode", {0, 0}, false));
    logo->importFileParameter()->setFileData(std::make_shared<const MVParameterFile::Data>(logoSVG()));
    logo->sizeParameter()->setValueX(150, 150);
    logo->positionParameter()->setValueX(480, 690);
    controller.addConnectionFromSocket(logo->graphicsParameter()->outputSocket(), layer->inputSocket());
    animate(logo->sizeParameter(), "x", 130, 170);

    MVNode* text = controller.addNodeOfClass("ElementTextNode", {0, 0}, false);
    text->parameterNamed<MVParameterString>("Text")->setString("Summer Festival");
    text->value2DParameterNamed("Position")->setValueX(300, 480);
    text->value2DParameterNamed("Size")->setValueX(40, 40);
    controller.addConnectionFromSocket(text->graphicsParameterNamed("Graphics")->outputSocket(), layer->inputSocket());
    animate(text->value2DParameterNamed("Position"), "y", 470, 490);

    auto* shape = dynamic_cast<ElementShapeNode*>(controller.addNodeOfClass("ElementShapeNode", {0, 0}, false));
    shape->indexParameterNamed("Type")->setIndex(ElementShapeNode::kStarPolygon);
    shape->sizeParameter()->setValueX(22, 22);
    shape->fillColorParameter()->setColor(pf::Color::rgb(0.1, 0.45, 0.8));
    auto* grid = dynamic_cast<RepeatGridNode*>(controller.addNodeOfClass("RepeatGridNode", {0, 0}, false));
    grid->countParameter()->setValueX(10, 14);
    controller.addConnectionFromSocket(shape->graphicsParameter()->outputSocket(),
                                       grid->graphicsParameterNamed("Graphics")->inputSockets().front().get());
    controller.addConnectionFromSocket(grid->graphicsParameter()->outputSocket(), layer->inputSocket());
    animate(shape->sizeParameter(), "x", 14, 24);

    document.resumeUndoRegistration();
    MVParameterFile::waitForBackgroundReading();
    runLoop.advance(1.0);
    runLoop.runPending();
    runLoop.advance(1.0);
  }

  void animate(MVParameter* parameter, const std::string& property, double from, double to)
  {
    ODAnimator* animator = manager.addAnimatorForTarget(parameter, property);
    animator->addKeyframeWithValue(from, 0.0);
    animator->addKeyframeWithValue(to, kDuration);
  }

  // The export's own settings, as the panel leaves them.
  void choose(const std::string& format, const std::string& codec)
  {
    pf::PlistValue::Dictionary& settings = document.editableExportSettings();
    MVExportSettings::prepareAnimationSizesForArtboard(settings, controller.artboardSize());
    settings.set("Animation File Format", format);
    settings.set("Animation Codec", codec);
    settings.set("Use Matte Color", true);
  }

  pf::ManualRunLoop runLoop;
  MVDocument document;
  MVNodeController& controller = document.nodeController();
  ODAnimationManager& manager = document.animationManager();
};

// The 90 frames, drawn once, and the same frames as PNG files for the ffmpeg program.
struct Frames {
  Frames()
  {
    Poster poster;
    MVArtworkRenderer renderer(poster.controller);
    for (int frame = 0; frame < kFrames; ++frame) {
      poster.manager.setCurrentTime(frame / kFramerate);
      poster.controller.regenerate();
      bitmaps.push_back(renderer.renderBitmap(1.0));
      const std::optional<std::vector<std::uint8_t>> png = pf::encodePng(*bitmaps.back());
      std::ofstream(folder / pngName(frame), std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
  }
  ~Frames() { std::filesystem::remove_all(folder); }

  static std::string pngName(int frame)
  {
    char name[32];
    std::snprintf(name, sizeof name, "frame%03d.png", frame);
    return name;
  }

  std::vector<std::shared_ptr<const pf::Bitmap>> bitmaps;
  std::filesystem::path folder = benchFolder();
};

Frames& frames()
{
  static Frames shared;
  return shared;
}

bool hasFfmpegProgram()
{
  return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

// Every frame of the file as 8-bit RGB, decoded by the ffmpeg program.
std::vector<std::uint8_t> decodedByFfmpeg(const std::string& input, const std::filesystem::path& raw)
{
  const std::string command = "ffmpeg -loglevel error -y " + input + " -f rawvideo -pix_fmt rgb24 '" + raw.string() +
                              "'";
  if (std::system(command.c_str()) != 0) {
    return {};
  }
  std::ifstream stream(raw, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Mean absolute difference per channel between the source frames and the GIF's.
double meanError(const std::filesystem::path& gif)
{
  Frames& source = frames();
  const std::vector<std::uint8_t> original =
      decodedByFfmpeg("-framerate 30 -i '" + (source.folder / "frame%03d.png").string() + "'", source.folder / "a.raw");
  const std::vector<std::uint8_t> quantized =
      decodedByFfmpeg("-i '" + gif.string() + "' -fps_mode passthrough", source.folder / "b.raw");
  const std::size_t count = std::min(original.size(), quantized.size());
  if (count == 0) {
    return std::nan("");
  }
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += std::abs(static_cast<int>(original[i]) - static_cast<int>(quantized[i]));
  }
  return sum / static_cast<double>(count);
}

double ffmpegCpuSeconds = std::nan("");

void ffmpegPaletteGIFBaseline(benchmark::State& state)
{
  if (!hasFfmpegProgram()) {
    state.SkipWithError("the ffmpeg program is not installed");
    return;
  }
  Frames& source = frames();
  const std::string input = "-framerate 30 -i '" + (source.folder / "frame%03d.png").string() + "'";
  const std::filesystem::path palette = source.folder / "palette.png";
  const std::filesystem::path target = source.folder / "ffmpeg.gif";
  double cpu = 0;
  for (auto _ : state) {
    const double before = processCpuSeconds(RUSAGE_CHILDREN);
    const std::string makePalette =
        "ffmpeg -loglevel error -y " + input + " -vf palettegen '" + palette.string() + "'";
    const std::string usePalette = "ffmpeg -loglevel error -y " + input + " -i '" + palette.string() +
                                   "' -lavfi paletteuse '" + target.string() + "'";
    if (std::system(makePalette.c_str()) != 0 || std::system(usePalette.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    cpu += processCpuSeconds(RUSAGE_CHILDREN) - before;
  }
  ffmpegCpuSeconds = cpu / static_cast<double>(state.iterations());
  state.counters["CPU s"] = ffmpegCpuSeconds;
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(target)) / 1e6;
  state.counters["mean error"] = meanError(target);
}
BENCHMARK(ffmpegPaletteGIFBaseline)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void ourGIFEncoder(benchmark::State& state)
{
  Frames& source = frames();
  const std::filesystem::path target = source.folder / "ours.gif";
  double cpu = 0;
  for (auto _ : state) {
    const double before = processCpuSeconds(RUSAGE_SELF);
    AnimationExporter exporter;
    exporter.setExportFormat("gif");
    exporter.setExportPath(target);
    exporter.setAnimationExportMode(AnimationExporter::kExportModeAnimatedFile);
    exporter.setExpectedFrames(kFrames);
    exporter.setExportAnimationLoopFlag(true);
    exporter.setExportMatteColor(pf::Color::white());
    for (const std::shared_ptr<const pf::Bitmap>& bitmap : source.bitmaps) {
      exporter.addFrame(bitmap, 1.0 / kFramerate);
    }
    if (!exporter.finishExport()) {
      state.SkipWithError("GIF failed");
      return;
    }
    cpu += processCpuSeconds(RUSAGE_SELF) - before;
  }
  cpu /= static_cast<double>(state.iterations());
  state.counters["CPU s"] = cpu;
  state.counters["CPU ratio"] = cpu / ffmpegCpuSeconds;
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(target)) / 1e6;
  state.counters["mean error"] = meanError(target);
}
BENCHMARK(ourGIFEncoder)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- The whole export through the frame loop ----

void exportPoster(benchmark::State& state, const std::string& format, const std::string& codec)
{
  Poster poster;
  poster.choose(format, codec);
  const std::filesystem::path folder = benchFolder() / ("poster-" + format);
  std::filesystem::create_directories(folder);
  const std::filesystem::path target = folder / ("poster." + format);
  double cpu = 0;
  for (auto _ : state) {
    const double before = processCpuSeconds(RUSAGE_SELF);
    MVAnimationExport exportOf(poster.document);
    if (!exportOf.exportAnimation(target, nullptr)) {
      state.SkipWithError("export did not start");
      return;
    }
    // The steps on the loop's timers, the threads' reports as they come.
    while (exportOf.isRunning()) {
      if (poster.runLoop.hasPending() || poster.runLoop.armedTimerCount() > 0) {
        poster.runLoop.advance(0.005);
      } else {
        poster.runLoop.waitUntilPosted();
      }
    }
    if (exportOf.framesDone() != kFrames || !exportOf.failureReason().empty()) {
      state.SkipWithError("export failed");
      return;
    }
    cpu += processCpuSeconds(RUSAGE_SELF) - before;
  }
  state.counters["CPU s"] = cpu / static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(target)) / 1e6;
  std::filesystem::remove_all(folder);
}

void posterGIFExport(benchmark::State& state)
{
  exportPoster(state, "gif", "jpeg");
}
BENCHMARK(posterGIFExport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void posterMP4Export(benchmark::State& state)
{
  exportPoster(state, "mp4", "avc1");
}
BENCHMARK(posterMP4Export)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Not a measurement: with MORVALIS_POSTER_DOCUMENT set to a path, the poster is saved there, so
// that the same export can be run and timed in the application's window.
void savePosterDocument(benchmark::State& state)
{
  const char* path = std::getenv("MORVALIS_POSTER_DOCUMENT");
  if (path == nullptr) {
    state.SkipWithError("MORVALIS_POSTER_DOCUMENT names no file");
    return;
  }
  Poster poster;
  poster.choose("gif", "jpeg");
  for (auto _ : state) {
    std::string reason;
    if (!poster.document.writeToURL(path, &reason)) {
      state.SkipWithError(reason.c_str());
      return;
    }
  }
}
BENCHMARK(savePosterDocument)->Iterations(1);

}  // namespace

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVAnimationExport.h"
#include "MorvNode/Document/MVArtworkRenderer.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/MVExportSettings.h"
#include "MorvNode/Document/PreferenceDefaults.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "MorvNode/Nodes/Elements/ElementShapeNode.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/GifWriter.h"
#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"
#include "Platform/VideoWriter.h"
#include "Shared/AnimationExporter/AnimationExporter.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/ODAnimation/ODAnimator.h"

namespace {

// 120 frames (4 s at 30 fps) of a 1,000-element animation on a 1280 x 720 artboard: rectangles,
// ellipses and stars in a grid, each its own colour, each sliding right by its own keyframes.
// The export (MVAnimationExport's frame loop on the run loop: set the time, regenerate, render
// offscreen, hand the frame to the AnimationExporter, which encodes it) into an H.264 MPEG-4
// movie and into an animated GIF, beside the same frames rendered and handed to the encoder
// directly (pf::VideoWriter, pf::GifWriter) in a plain loop. "per frame" divides by 120.
// For video the `ffmpeg` program, when installed, encodes the same frames from PNG files with
// the same codec settings, beside our encoder reading the same PNG files. Times are wall-clock
// (the encoders run threads of their own, the ffmpeg program a process of its own); "CPU s" is
// the process's CPU seconds per export, every thread's.
// The "...ThatStops" rows export the same artwork whose shapes stop after the first 12 frames:
// the 108 frames after them repeat the last one and are not drawn again, nor quantised (GIF) or
// converted (movies) again, nor encoded again (Motion-JPEG). "worked out" counts the frames
// quantised or converted, "encoded" those given to the encoder.

constexpr long kElements = 1000;
constexpr int kColumns = 40;
constexpr double kSpacing = 30;
constexpr double kShapeSize = 22;
constexpr double kWidth = 1280;
constexpr double kHeight = 720;
constexpr double kFramerate = 30;
constexpr double kDuration = 4;
constexpr int kFrames = 120;

constexpr long long kKinds[] = {ElementShapeNode::kRectangle, ElementShapeNode::kEllipse,
                                ElementShapeNode::kStarPolygon};

std::filesystem::path benchFolder()
{
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("morvalis-animation-export-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return folder;
}

// Keyframes end at `stopsAt` seconds; the shapes hold still after it.
struct AnimatedArtwork {
  explicit AnimatedArtwork(double stopsAt = kDuration)
  {
    pf::RunLoop::setCurrent(&runLoop);
    auto defaults = std::make_shared<pf::UserDefaults>("/nonexistent/morvalis-bench-defaults.plist");
    defaults->setBool("Clipping rendering sub-pixel overlaps", false);
    pf::UserDefaults::setStandard(std::move(defaults));
    registerNodeClasses();
    document.initExportParametes();
    document.pauseUndoRegistration();
    auto* artboard = dynamic_cast<ArtboardNode*>(controller.addNodeOfClass("ArtboardNode", {0, 0}, false));
    artboard->sizeParameter()->setValueX(kWidth, kHeight);
    artboard->colorParameterNamed("Background Color")->setEnabled(false);
    manager.setDuration(kDuration);
    manager.setFramerate(kFramerate);
    for (long i = 0; i < kElements; ++i) {
      auto* shape = dynamic_cast<ElementShapeNode*>(controller.addNodeOfClass("ElementShapeNode", {0, 0}, false));
      shape->indexParameterNamed("Type")->setIndex(kKinds[i % 3]);
      shape->sizeParameter()->setValueX(kShapeSize, kShapeSize);
      const double x = kShapeSize + static_cast<double>(i % kColumns) * kSpacing;
      const double y = kShapeSize + static_cast<double>(i / kColumns) * kSpacing;
      shape->positionParameter()->setValueX(x, y);
      shape->fillColorParameter()->setColor(pf::Color::rgb(static_cast<double>(i % 7) / 6,
                                                           static_cast<double>(i % 5) / 4,
                                                           static_cast<double>(i % 3) / 2));
      shape->colorParameterNamed("Stroke Color")->setEnabled(false);
      controller.addConnectionFromSocket(shape->graphicsParameter()->outputSocket(),
                                         artboard->layers().front()->inputSocket());
      ODAnimator* animator = manager.addAnimatorForTarget(shape->positionParameter(), "x");
      animator->addKeyframeWithValue(x, 0.0);
      animator->addKeyframeWithValue(x + static_cast<double>(i % 11) * 4, stopsAt);
    }
    document.resumeUndoRegistration();
    runLoop.advance(1.0);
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
  std::filesystem::path folder = benchFolder();
};

void reportPerFrame(benchmark::State& state)
{
  state.counters["per frame"] =
      benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- The export ----

double processCpuSeconds()
{
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void exportThroughDriver(benchmark::State& state, const std::string& format, const std::string& codec,
                         double stopsAt = kDuration)
{
  AnimatedArtwork artwork(stopsAt);
  artwork.choose(format, codec);
  const std::filesystem::path target = artwork.folder / ("export." + format);
  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    MVAnimationExport exportOf(artwork.document);
    if (!exportOf.exportAnimation(target, nullptr)) {
      state.SkipWithError("export did not start");
      return;
    }
    while (exportOf.isRunning()) {
      if (artwork.runLoop.hasPending() || artwork.runLoop.armedTimerCount() > 0) {
        artwork.runLoop.advance(0.005);
      } else {
        artwork.runLoop.waitUntilPosted();
      }
    }
    if (exportOf.currentExportFrame() != kFrames || !exportOf.failureReason().empty()) {
      state.SkipWithError("export failed");
      return;
    }
    state.counters["drawn"] = static_cast<double>(exportOf.framesDrawn());
    const AnimationExporter::EncodingWork work = exportOf.exporter().encodingWork();
    state.counters["worked out"] = static_cast<double>(format == "gif" ? work.quantized : work.converted);
    state.counters["encoded"] = static_cast<double>(format == "gif" ? work.quantized : work.encoded);
  }
  state.counters["CPU s"] =
      benchmark::Counter((processCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations()));
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(target));
  reportPerFrame(state);
  std::filesystem::remove_all(artwork.folder);
}

void exportMp4H264(benchmark::State& state)
{
  exportThroughDriver(state, "mp4", "avc1");
}
BENCHMARK(exportMp4H264)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void exportAnimatedGIF(benchmark::State& state)
{
  exportThroughDriver(state, "gif", "jpeg");
}
BENCHMARK(exportAnimatedGIF)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void exportMp4H264ThatStops(benchmark::State& state)
{
  exportThroughDriver(state, "mp4", "avc1", 12 / kFramerate);
}
BENCHMARK(exportMp4H264ThatStops)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void exportAnimatedGIFThatStops(benchmark::State& state)
{
  exportThroughDriver(state, "gif", "jpeg", 12 / kFramerate);
}
BENCHMARK(exportAnimatedGIFThatStops)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The movie a new document exports by default: Motion-JPEG in a QuickTime file.
void exportMovMotionJpeg(benchmark::State& state)
{
  exportThroughDriver(state, "mov", "jpeg");
}
BENCHMARK(exportMovMotionJpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void exportMovMotionJpegThatStops(benchmark::State& state)
{
  exportThroughDriver(state, "mov", "jpeg", 12 / kFramerate);
}
BENCHMARK(exportMovMotionJpegThatStops)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- The same frames handed to the encoders directly ----

pf::VideoWriter::Settings h264Settings()
{
  pf::VideoWriter::Settings settings;
  settings.container = pf::VideoWriter::Container::Mpeg4;
  settings.codec = pf::VideoWriter::Codec::H264;
  settings.width = static_cast<int>(kWidth);
  settings.height = static_cast<int>(kHeight);
  settings.framesPerSecond = kFramerate;
  settings.averageBitRate = static_cast<long long>(kWidth) * 50 * static_cast<long long>(kHeight);
  settings.keyFrameIntervalSeconds = 1.0;
  return settings;
}

void directMp4H264Baseline(benchmark::State& state)
{
  AnimatedArtwork artwork;
  MVArtworkRenderer renderer(artwork.controller);
  const std::filesystem::path target = artwork.folder / "direct.mp4";
  for (auto _ : state) {
    std::unique_ptr<pf::VideoWriter> writer = pf::VideoWriter::open(target, h264Settings());
    if (!writer) {
      state.SkipWithError("movie failed");
      return;
    }
    for (int frame = 0; frame < kFrames; ++frame) {
      artwork.manager.setCurrentTime(frame / kFramerate);
      artwork.controller.regenerate();
      writer->addFrame(*renderer.renderBitmap(1.0), frame / kFramerate);
    }
    if (!writer->finish()) {
      state.SkipWithError("movie failed");
      return;
    }
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(target));
  reportPerFrame(state);
  std::filesystem::remove_all(artwork.folder);
}
BENCHMARK(directMp4H264Baseline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void directMovMotionJpegBaseline(benchmark::State& state)
{
  AnimatedArtwork artwork;
  MVArtworkRenderer renderer(artwork.controller);
  const std::filesystem::path target = artwork.folder / "direct.mov";
  pf::VideoWriter::Settings settings;
  settings.width = static_cast<int>(kWidth);
  settings.height = static_cast<int>(kHeight);
  settings.framesPerSecond = kFramerate;
  for (auto _ : state) {
    std::unique_ptr<pf::VideoWriter> writer = pf::VideoWriter::open(target, settings);
    if (!writer) {
      state.SkipWithError("movie failed");
      return;
    }
    for (int frame = 0; frame < kFrames; ++frame) {
      artwork.manager.setCurrentTime(frame / kFramerate);
      artwork.controller.regenerate();
      writer->addFrame(*renderer.renderBitmap(1.0), frame / kFramerate);
    }
    if (!writer->finish()) {
      state.SkipWithError("movie failed");
      return;
    }
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(target));
  reportPerFrame(state);
  std::filesystem::remove_all(artwork.folder);
}
BENCHMARK(directMovMotionJpegBaseline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void directAnimatedGIFBaseline(benchmark::State& state)
{
  AnimatedArtwork artwork;
  MVArtworkRenderer renderer(artwork.controller);
  const std::filesystem::path target = artwork.folder / "direct.gif";
  for (auto _ : state) {
    pf::GifWriter writer(static_cast<int>(kWidth), static_cast<int>(kHeight), 0);
    for (int frame = 0; frame < kFrames; ++frame) {
      artwork.manager.setCurrentTime(frame / kFramerate);
      artwork.controller.regenerate();
      writer.addFrame(AnimationExporter::gifImageWithImage(*renderer.renderBitmap(1.0), pf::Color::white()),
                      1.0 / kFramerate);
    }
    const std::optional<std::vector<std::uint8_t>> bytes = writer.finish();
    if (!bytes || !pf::writeFileAtomically(target, *bytes)) {
      state.SkipWithError("GIF failed");
      return;
    }
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(target));
  reportPerFrame(state);
  std::filesystem::remove_all(artwork.folder);
}
BENCHMARK(directAnimatedGIFBaseline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- Heavy boxes, exported as a user exports them by default ----

// The costliest files of the SVG import corpus (and an outline that retraces one circle 20,000
// times, drawn from its merged lines in every frame), each in an import box in Paths mode on a new
// document's artboard, exported with the panel's defaults (an animated GIF at the artboard's
// size over a white matte) for a new document's animation: 150 frames, 5 s at 30 fps. The box
// either slides 100 points to the right over the 5 s ("moving": every frame is drawn) or holds
// still under keyframes of one value ("still"). Beside them, the floor: the same frame drawn and
// quantised 150 times in a plain loop, as 150 still exports of the artboard would.
constexpr double kHeavyFramerate = 30;
constexpr double kHeavyDuration = 5;
constexpr int kHeavyFrames = 150;

const char* const kHeavyFiles[] = {"translucent-group-fan-out.svg", "far-handle-curves-stroked-dense.svg",
                                   "far-handle-curves.svg", "retraced-arcs"};

// One outline of 40,000 arcs, each a half circle between the same two points, so that it goes
// round the same circle over and over (900 KB): made here rather than kept in the corpus.
std::vector<std::uint8_t> retracedArcsFile()
{
  std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\" "
                     "viewBox=\"0 0 1000 1000\">\n<path d=\"M0 500";
  for (int arc = 0; arc < 20000; ++arc) {
    text += " A500 500 0 1 0 0 500 A500 500 0 1 1 1000 500";
  }
  text += "\" />\n</svg>\n";
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::uint8_t> heavyFileBytes(const std::string& fileName)
{
  if (fileName == "retraced-arcs") {
    return retracedArcsFile();
  }
  std::ifstream in(std::filesystem::path(MORV_BENCH_SVG_CORPUS_DIR) / fileName, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct HeavyBoxDocument {
  HeavyBoxDocument(const std::string& fileName, bool moving)
  {
    pf::RunLoop::setCurrent(&runLoop);
    auto defaults = std::make_shared<pf::UserDefaults>("/nonexistent/morvalis-bench-defaults.plist");
    defaults->registerDefaults(PreferenceDefaults::table());
    pf::UserDefaults::setStandard(std::move(defaults));
    registerNodeClasses();
    const std::vector<std::uint8_t> bytes = heavyFileBytes(fileName);
    document.initExportParametes();
    document.pauseUndoRegistration();
    auto* artboard = dynamic_cast<ArtboardNode*>(controller.addNodeOfClass("ArtboardNode", {0, 0}, false));
    box = dynamic_cast<ElementImportNode*>(controller.addNodeOfClass("ElementImportNode", {0, 300}, false));
    readable = !bytes.empty() && box->setGraphicsData(bytes, fileName, fileName, false);
    box->importModeParameter()->setIndex(ElementImportNode::kPathsMode);
    controller.addConnectionFromSocket(box->graphicsParameter()->outputSocket(),
                                       artboard->layers().front()->inputSocket());
    manager.setDuration(kHeavyDuration);
    manager.setFramerate(kHeavyFramerate);
    const double x = box->positionParameter()->valueX();
    ODAnimator* animator = manager.addAnimatorForTarget(box->positionParameter(), "x");
    animator->addKeyframeWithValue(x, 0.0);
    animator->addKeyframeWithValue(moving ? x + 100 : x, kHeavyDuration);
    document.resumeUndoRegistration();
    controller.regenerate();
    runLoop.advance(1.0);
    pf::PlistValue::Dictionary& settings = document.editableExportSettings();
    MVExportSettings::prepareAnimationSizesForArtboard(settings, controller.artboardSize());
  }
  ~HeavyBoxDocument()
  {
    MVParameterFile::waitForBackgroundReading();
    std::filesystem::remove_all(folder);
  }

  pf::ManualRunLoop runLoop;
  MVDocument document;
  MVNodeController& controller = document.nodeController();
  ODAnimationManager& manager = document.animationManager();
  ElementImportNode* box = nullptr;  // owned by the controller
  bool readable = false;
  std::filesystem::path folder = benchFolder();
};

void exportHeavyBox(benchmark::State& state, const std::string& fileName, bool moving)
{
  HeavyBoxDocument heavy(fileName, moving);
  if (!heavy.readable) {
    state.SkipWithError("the corpus file could not be read");
    return;
  }
  const std::filesystem::path target = heavy.folder / "export.gif";
  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    MVAnimationExport exportOf(heavy.document);
    if (!exportOf.exportAnimation(target, nullptr)) {
      state.SkipWithError("export did not start");
      return;
    }
    while (exportOf.isRunning()) {
      if (heavy.runLoop.hasPending() || heavy.runLoop.armedTimerCount() > 0) {
        heavy.runLoop.advance(0.005);
      } else {
        heavy.runLoop.waitUntilPosted();
      }
    }
    if (exportOf.currentExportFrame() != kHeavyFrames || !exportOf.failureReason().empty()) {
      state.SkipWithError("export failed");
      return;
    }
    state.counters["drawn"] = static_cast<double>(exportOf.framesDrawn());
  }
  state.counters["CPU s"] =
      benchmark::Counter((processCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations()));
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(target));
}

// The same frames drawn at the export's size and quantised in a plain loop: each frame's own
// ("moving": the time set and the graph regenerated first), or the first frame 150 times
// ("still", the floor of any export of the document: 150 still exports of its artboard).
void heavyBoxFramesBaseline(benchmark::State& state, const std::string& fileName, bool moving)
{
  HeavyBoxDocument heavy(fileName, moving);
  if (!heavy.readable) {
    state.SkipWithError("the corpus file could not be read");
    return;
  }
  MVArtworkRenderer renderer(heavy.controller);
  const pf::Size size = heavy.controller.artboardSize();
  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    pf::GifWriter writer(static_cast<int>(size.width), static_cast<int>(size.height), 0);
    for (int frame = 0; frame < kHeavyFrames; ++frame) {
      if (moving) {
        heavy.manager.setCurrentTime(frame / kHeavyFramerate);
        heavy.controller.regenerate();
      }
      writer.addFrame(AnimationExporter::gifImageWithImage(*renderer.renderBitmap(1.0), pf::Color::white()),
                      1.0 / kHeavyFramerate);
    }
    benchmark::DoNotOptimize(writer.finish());
  }
  state.counters["CPU s"] =
      benchmark::Counter((processCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations()));
}

void registerHeavyBoxRows()
{
  for (const char* file : kHeavyFiles) {
    const std::string name = std::filesystem::path(file).stem().string();
    benchmark::RegisterBenchmark(("exportHeavyBoxMoving/" + name).c_str(), exportHeavyBox, file, true)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("exportHeavyBoxStill/" + name).c_str(), exportHeavyBox, file, false)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("heavyBoxFramesMovingBaseline/" + name).c_str(), heavyBoxFramesBaseline, file,
                                 true)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("heavyBoxFramesStillBaseline/" + name).c_str(), heavyBoxFramesBaseline, file,
                                 false)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
  }
}
[[maybe_unused]] const int kHeavyBoxRowsRegistered = (registerHeavyBoxRows(), 0);

// ---- From PNG frames: the ffmpeg program beside our encoder ----

// The 120 frames as PNG files, rendered once.
struct PngFrames {
  PngFrames()
  {
    std::filesystem::create_directories(folder);
    AnimatedArtwork artwork;
    MVArtworkRenderer renderer(artwork.controller);
    for (int frame = 0; frame < kFrames; ++frame) {
      artwork.manager.setCurrentTime(frame / kFramerate);
      artwork.controller.regenerate();
      const auto png = pf::encodePng(*renderer.renderBitmap(1.0));
      char name[32];
      std::snprintf(name, sizeof name, "frame_%03d.png", frame);
      pf::writeFileAtomically(folder / name, *png);
    }
  }
  ~PngFrames() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder = benchFolder() / "png";
};

bool hasFfmpegProgram()
{
  return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

void ffmpegProgramFromPngBaseline(benchmark::State& state)
{
  if (!hasFfmpegProgram()) {
    state.SkipWithError("the ffmpeg program is not installed");
    return;
  }
  PngFrames frames;
  const pf::VideoWriter::Settings settings = h264Settings();
  // The same settings: H.264 High, 4:2:0, average bit rate, a key frame every second, BT.601.
  const std::string command =
      "ffmpeg -loglevel error -y -framerate 30 -i '" + (frames.folder / "frame_%03d.png").string() +
      "' -c:v libx264 -profile:v high -pix_fmt yuv420p -b:v " + std::to_string(settings.averageBitRate) +
      " -g 30 -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m '" +
      (frames.folder / "cli.mp4").string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
  reportPerFrame(state);
}
BENCHMARK(ffmpegProgramFromPngBaseline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void videoWriterFromPng(benchmark::State& state)
{
  PngFrames frames;
  const std::filesystem::path target = frames.folder / "ours.mp4";
  for (auto _ : state) {
    std::unique_ptr<pf::VideoWriter> writer = pf::VideoWriter::open(target, h264Settings());
    if (!writer) {
      state.SkipWithError("movie failed");
      return;
    }
    for (int frame = 0; frame < kFrames; ++frame) {
      char name[32];
      std::snprintf(name, sizeof name, "frame_%03d.png", frame);
      const std::optional<pf::Image> image = pf::Image::fromFile((frames.folder / name).string());
      if (!image || image->bitmap() == nullptr) {
        state.SkipWithError("frame missing");
        return;
      }
      writer->addFrame(*image->bitmap(), frame / kFramerate);
    }
    if (!writer->finish()) {
      state.SkipWithError("movie failed");
      return;
    }
  }
  reportPerFrame(state);
}
BENCHMARK(videoWriterFromPng)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

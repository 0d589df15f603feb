#include "MorvNode/Document/MVAnimationExport.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Controller/MVNodeControllerOutputDelegate.h"
#include "MorvNode/Document/DocumentFileTestSupport.h"
#include "MorvNode/Document/MVExportSettings.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "MorvNode/Nodes/Elements/ElementShapeNode.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "MorvNode/Nodes/Repeaters/RepeatGridNode.h"
#include "Platform/Format.h"
#include "Platform/ImageCodec.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/ODAnimation/ODAnimator.h"
#include "Support/GifReadBack.h"
#include "Support/MovieProbe.h"
#include "Support/WorkGate.h"

namespace {

namespace fs = std::filesystem;
using Outcome = MVAnimationExportProgress::Outcome;

std::vector<std::uint8_t> fileBytes(const fs::path& path)
{
  std::ifstream stream(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

class RecordingProgress : public MVAnimationExportProgress {
public:
  void animationExportProgress(const std::string& leftLabel, const std::string& rightLabel,
                               std::optional<double> fraction) override
  {
    leftLabels.push_back(leftLabel);
    rightLabels.push_back(rightLabel);
    fractions.push_back(fraction);
  }
  void animationExportFinished(Outcome result) override { outcome = result; }

  std::vector<std::string> leftLabels;
  std::vector<std::string> rightLabels;
  std::vector<std::optional<double>> fractions;
  std::optional<Outcome> outcome;
};

// A 100 x 50 artboard without background and a red 20 x 20 square whose x moves from 10 to 90
// over a 0.5 s animation at 10 frames per second (5 frames).
class AnimationExport : public DocumentFileTest {
protected:
  AnimationExport() : document(newDocument())
  {
    document->initExportParametes();
    MVNodeController& controller = document->nodeController();
    auto* artboard = dynamic_cast<ArtboardNode*>(controller.addNodeOfClass("ArtboardNode", {400, 100}, false));
    square = controller.addNodeOfClass("ElementShapeNode", {100, 100}, false);
    artboard->sizeParameter()->setValueX(100.0, 50.0);
    artboard->colorParameterNamed("Background Color")->setEnabled(false);
    square->indexParameterNamed("Type")->setIndex(1);
    square->value2DParameterNamed("Size")->setValueX(20.0, 20.0);
    square->value2DParameterNamed("Position")->setValueX(10.0, 25.0);
    square->colorParameterNamed("Fill Color")->setColor(pf::Color::rgb(1, 0, 0));
    square->colorParameterNamed("Stroke Color")->setEnabled(false);
    controller.addConnectionFromSocket(square->graphicsParameterNamed("Graphics")->outputSocket(),
                                       artboard->layers().front()->inputSocket());
    controller.scheduleRegenerationForced();
    runLoop.advance(MVNodeController::kRegenerationDelay);
  }

  void animate()
  {
    ODAnimationManager& manager = document->animationManager();
    manager.setDuration(0.5);
    manager.setFramerate(10);
    ODAnimator* animator = manager.addAnimatorForTarget(square->value2DParameterNamed("Position"), "x");
    animator->addKeyframeWithValue(10.0, 0.0);
    animator->addKeyframeWithValue(90.0, 0.5);
    manager.setCurrentTime(0.25);
  }

  // The panel set to the format (and codec) and a width of 20 pixels (20 x 10).
  void choose(const std::string& format, const std::string& codec = "jpeg", double width = 20.0)
  {
    exportOf.exportAnimationPanelOpened();
    const auto& formats = MVExportSettings::animationFormats();
    exportOf.exportAnimationPanelControlChanged(
        MVAnimationExportPanelControl::FormatMenu,
        static_cast<double>(std::find(formats.begin(), formats.end(), format) - formats.begin()));
    const std::vector<std::string> codecs = MVAnimationExport::codecMenuCodecs();
    exportOf.exportAnimationPanelControlChanged(
        MVAnimationExportPanelControl::CodecMenu,
        static_cast<double>(std::find(codecs.begin(), codecs.end(), codec) - codecs.begin()));
    exportOf.exportAnimationPanelControlChanged(MVAnimationExportPanelControl::SizeXField, width);
  }

  // Runs the export to its end: its steps on the loop's timers, and the reports of its rendering
  // and encoding threads as they come back through the loop (waited for, not timed).
  void runExport()
  {
    while (exportOf.isRunning()) {
      if (runLoop.hasPending() || runLoop.armedTimerCount() > 0) {
        runLoop.advance(0.01);
      } else {
        runLoop.waitUntilPosted();
      }
    }
  }

  // Runs what the export's threads report back until `done` holds.
  template <typename Condition>
  void runPostedUntil(Condition done)
  {
    while (!done()) {
      runLoop.waitUntilPosted();
      runLoop.runPending();
    }
  }

  // The left edge of the red square in a frame of a GIF read back (20 x 10), on its middle row.
  static int leftEdgeOfSquare(const std::vector<pf::Bitmap::Rgba8>& frame)
  {
    int x = 0;
    while (x < 20 && !(frame[static_cast<std::size_t>(5 * 20 + x)].alpha > 0 &&
                       frame[static_cast<std::size_t>(5 * 20 + x)].red > 128)) {
      ++x;
    }
    return x;
  }

  std::vector<std::string> folderEntries() const
  {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(pathFor(""))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<MVDocument> document;
  MVNode* square = nullptr;
  MVAnimationExport exportOf{*document};
  RecordingProgress progress;
};

// Five frames at 0, 0.1 ... 0.4 s in numbered files at the chosen size; the square moves right
// from frame to frame; the animation's time is back where it was.
TEST_F(AnimationExport, FrameFilesHoldEveryFrameAtItsTime)
{
  animate();
  choose("png");
  ASSERT_TRUE(exportOf.exportAnimation(pathFor("walk.png"), &progress));
  EXPECT_EQ(exportOf.totalExportFrames(), 5);
  runExport();
  ASSERT_EQ(progress.outcome, Outcome::Written);
  EXPECT_EQ(folderEntries(),
            (std::vector<std::string>{"walk_00.png", "walk_01.png", "walk_02.png", "walk_03.png", "walk_04.png"}));
  std::optional<int> previousLeftEdge;
  for (int i = 0; i < 5; ++i) {
    const auto decoded = pf::decodePng(fileBytes(pathFor(pf::format("walk_%02d.png", i))));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->bitmap.width(), 20);
    ASSERT_EQ(decoded->bitmap.height(), 10);
    int leftEdge = 0;
    while (leftEdge < 20 && decoded->bitmap.pixel(leftEdge, 5).alpha < 128) {
      ++leftEdge;
    }
    if (previousLeftEdge) {
      EXPECT_GT(leftEdge, *previousLeftEdge) << "frame " << i;
    }
    previousLeftEdge = leftEdge;
  }
  EXPECT_DOUBLE_EQ(document->animationManager().currentTime(), 0.25);
  EXPECT_EQ(progress.leftLabels.front(), "Rendering frames");
  EXPECT_EQ(progress.leftLabels.back(), "Writing to file...");
  EXPECT_EQ(progress.fractions.back(), std::nullopt);
  EXPECT_EQ(progress.rightLabels[5].rfind("5 / 5 (", 0), 0u) << progress.rightLabels[5];
}

// H.264 codes pairs of pixels: an odd export size (21 x 11) is padded to 22 x 12.
TEST_F(AnimationExport, MovieDecodesBackWithItsFramesAndAnEvenSize)
{
  animate();
  choose("mp4", "avc1", 21.0);
  ASSERT_TRUE(exportOf.exportAnimation(pathFor("walk.mp4"), &progress));
  runExport();
  ASSERT_EQ(progress.outcome, Outcome::Written) << exportOf.failureReason();
  const auto probe = testsupport::probeMovie(pathFor("walk.mp4"));
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->codec, "h264");
  EXPECT_EQ(probe->width, 22);
  EXPECT_EQ(probe->height, 12);
  EXPECT_EQ(probe->decodedFrames, 5);
  ASSERT_EQ(probe->frameTimes.size(), 5u);
  for (std::size_t i = 0; i < probe->frameTimes.size(); ++i) {
    EXPECT_NEAR(probe->frameTimes[i], 0.1 * static_cast<double>(i), 1e-6);
  }
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"walk.mp4"});
}

// The other animated formats through the same loop: a GIF of 5 frames, an SVG of 5 groups.
TEST_F(AnimationExport, GIFAndSVGHoldEveryFrame)
{
  animate();
  choose("gif");
  ASSERT_TRUE(exportOf.exportAnimation(pathFor("walk.gif"), &progress));
  runExport();
  ASSERT_EQ(progress.outcome, Outcome::Written);
  EXPECT_EQ(pf::sniffImageFormat(fileBytes(pathFor("walk.gif"))), pf::ImageFormat::Gif);

  choose("svg");
  ASSERT_TRUE(exportOf.exportAnimation(pathFor("walk.svg"), &progress));
  runExport();
  ASSERT_EQ(progress.outcome, Outcome::Written);
  const std::string svg = fileText(pathFor("walk.svg"));
  EXPECT_NE(svg.find("<g id=\"frame_4\" display=\"none\">"), std::string::npos);
  EXPECT_EQ(svg.find("frame_5"), std::string::npos);
  EXPECT_NE(svg.find("width=\"20px\" height=\"10px\""), std::string::npos);
}

// A frame whose output is the frame before it again is not drawn again, in every format, and
// the file still holds every frame: a square that moves in every frame, one that stops after
// the third (frames 3 and 4 repeat frame 2) and an animation of a node that reaches nothing in
// the output (one frame drawn).
TEST_F(AnimationExport, RepeatedFramesAreDrawnOnceAndStillWritten)
{
  ODAnimationManager& manager = document->animationManager();
  manager.setDuration(0.5);
  manager.setFramerate(10);
  ODAnimator* walk = manager.addAnimatorForTarget(square->value2DParameterNamed("Position"), "x");
  MVNode* unseen = document->nodeController().addNodeOfClass("ElementShapeNode", {100, 300}, false);
  ODAnimator* unseenWalk = manager.addAnimatorForTarget(unseen->value2DParameterNamed("Position"), "x");
  unseenWalk->addKeyframeWithValue(0.0, 0.0);
  unseenWalk->addKeyframeWithValue(50.0, 0.5);
  struct Case {
    const char* animation;
    double stopsAt;  // the square's last keyframe; 0 for none
    long long drawn;
  };
  const Case cases[] = {{"moving", 0.5, 5}, {"stopping", 0.2, 3}, {"unseen", 0.0, 1}};
  const std::pair<std::string, std::string> formats[] = {
      {"gif", "jpeg"}, {"mov", "jpeg"}, {"png", "jpeg"}, {"pdf", "jpeg"}, {"svg", "jpeg"}};
  for (const Case& c : cases) {
    while (!walk->keyFrames().empty()) {
      walk->removeKeyFrame(walk->keyFrames().front().get());
    }
    if (c.stopsAt > 0) {
      walk->addKeyframeWithValue(10.0, 0.0);
      walk->addKeyframeWithValue(90.0, c.stopsAt);
    }
    for (const auto& [format, codec] : formats) {
      SCOPED_TRACE(std::string(c.animation) + " " + format);
      choose(format, codec);
      const std::string name = std::string(c.animation) + "." + format;
      ASSERT_TRUE(exportOf.exportAnimation(pathFor(name), &progress));
      runExport();
      ASSERT_EQ(progress.outcome, Outcome::Written) << exportOf.failureReason();
      EXPECT_EQ(exportOf.framesDone(), 5);
      EXPECT_EQ(exportOf.framesDrawn(), c.drawn);
      // The encoders work out only the frames drawn: a GIF frame is quantised, a Motion-JPEG
      // frame converted and encoded, once.
      const AnimationExporter::EncodingWork work = exportOf.exporter().encodingWork();
      EXPECT_EQ(work.quantized, format == "gif" ? c.drawn : 0);
      EXPECT_EQ(work.converted, format == "mov" ? c.drawn : 0);
      EXPECT_EQ(work.encoded, format == "mov" ? c.drawn : 0);
    }
    SCOPED_TRACE(c.animation);
    const testsupport::GifRead gif = testsupport::readGif(pathFor(std::string(c.animation) + ".gif"));
    ASSERT_EQ(gif.frames, 5);
    EXPECT_EQ(gif.delays, (std::vector<int>{10, 10, 10, 10, 10}));
    for (int frame = 1; frame < 5; ++frame) {
      const bool repeats = frame >= c.drawn;
      const auto& colors = gif.frameColors[static_cast<std::size_t>(frame)];
      const auto& before = gif.frameColors[static_cast<std::size_t>(frame - 1)];
      EXPECT_EQ(colors.size(), before.size());
      EXPECT_EQ(std::equal(colors.begin(), colors.end(), before.begin(), before.end(),
                           [](const pf::Bitmap::Rgba8& a, const pf::Bitmap::Rgba8& b) {
                             return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
                           }),
                repeats)
          << "frame " << frame;
      const std::vector<std::uint8_t> file =
          fileBytes(pathFor(pf::format("%@_%02d.png", std::string(c.animation), frame)));
      ASSERT_FALSE(file.empty());
      EXPECT_EQ(file == fileBytes(pathFor(pf::format("%@_%02d.png", std::string(c.animation), frame - 1))), repeats)
          << "frame " << frame;
      EXPECT_FALSE(fileBytes(pathFor(pf::format("%@_%02d.pdf", std::string(c.animation), frame))).empty());
    }
    const auto movie = testsupport::probeMovie(pathFor(std::string(c.animation) + ".mov"));
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->decodedFrames, 5);
    const std::string svg = fileText(pathFor(std::string(c.animation) + ".svg"));
    EXPECT_NE(svg.find("<g id=\"frame_4\" display=\"none\">\n<"), std::string::npos);
  }
}

// Cancel after two frames: the export stops at the next step, leaves no file (an earlier one
// keeps its content) and puts the animation's time back.
TEST_F(AnimationExport, CancelStopsAtTheNextStepAndLeavesNothing)
{
  animate();
  writeText(pathFor("walk.mov"), "earlier");
  for (const std::string format : {"mov", "png", "gif"}) {
    SCOPED_TRACE(format);
    choose(format);
    progress.outcome.reset();
    ASSERT_TRUE(exportOf.exportAnimation(pathFor("walk." + format), &progress));
    runLoop.advance(0.0);    // frame 0
    runLoop.advance(0.005);  // frame 1
    ASSERT_EQ(exportOf.currentExportFrame(), 2);
    exportOf.exportAbort();
    runExport();
    EXPECT_EQ(exportOf.currentExportFrame(), 2) << "no frame after the abort";
    EXPECT_EQ(progress.outcome, Outcome::Cancelled);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"walk.mov"});
    EXPECT_EQ(fileText(pathFor("walk.mov")), "earlier");
    EXPECT_DOUBLE_EQ(document->animationManager().currentTime(), 0.25);
  }
}

// The window's preview as the controller reaches it: the trees it was asked to draw.
class CountingPreview : public MVNodeControllerOutputDelegate {
public:
  void updatePattern() override { ++updates; }
  void updateSelection() override {}
  void setSpaceHeldFlag(bool) override {}
  void setStatusMessage(const std::optional<std::string>&) override {}
  void setDragEditInfoText(const std::string&) override {}

  int updates = 0;
};

// Notes the preview's updates when the export has ended.
class PreviewAtTheEnd : public RecordingProgress {
public:
  explicit PreviewAtTheEnd(const CountingPreview& preview) : preview_(preview) {}
  void animationExportFinished(Outcome result) override
  {
    updatesAtTheEnd = preview_.updates;
    RecordingProgress::animationExportFinished(result);
  }

  int updatesAtTheEnd = -1;

private:
  const CountingPreview& preview_;
};

// The frames are drawn offscreen: the preview is not asked to draw any of them while the export
// runs, written or cancelled, and one generation after it brings the preview back to the
// animation's time.
TEST_F(AnimationExport, ThePreviewKeepsItsPictureWhileTheFramesAreExported)
{
  animate();
  CountingPreview preview;
  MVNodeController& controller = document->nodeController();
  controller.setPreviewView(&preview);
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "written");
    choose("gif");
    controller.scheduleRegenerationForced();
    runLoop.advance(MVNodeController::kRegenerationDelay);
    ASSERT_FALSE(controller.isRegenerationPending());
    PreviewAtTheEnd seen(preview);
    const int before = preview.updates;
    ASSERT_TRUE(exportOf.exportAnimation(pathFor("walk.gif"), &seen));
    if (cancel) {
      runLoop.advance(0.0);
      runLoop.advance(0.005);
      exportOf.exportAbort();
    }
    runExport();
    ASSERT_EQ(seen.outcome, cancel ? Outcome::Cancelled : Outcome::Written);
    EXPECT_EQ(seen.updatesAtTheEnd, before);
    EXPECT_FALSE(controller.arePatternViewsHeld());
    EXPECT_DOUBLE_EQ(document->animationManager().currentTime(), 0.25);
    runLoop.advance(MVNodeController::kRegenerationDelay);
    EXPECT_FALSE(controller.isRegenerationPending());
    EXPECT_EQ(preview.updates, before + 1);
  }
  controller.setPreviewView(nullptr);
}

// The main thread only regenerates: while the first frame is held in its encoder, the loop's
// passes go on and the next frames are regenerated and handed on; nothing is counted done before
// the first frame is in the file. The GIF then reads back with every frame in order, each 10
// hundredths long, at the chosen size.
TEST_F(AnimationExport, TheLoopGoesOnWhileAFrameIsEncoded)
{
  animate();
  choose("gif");
  auto gate = std::make_shared<testsupport::WorkGate>();
  const testsupport::WorkGate::OpenOnExit openOnExit(gate);
  exportOf.setEncodingObserver([gate](long long frame) {
    if (frame == 0) {
      gate->arrive();
    }
  });
  ASSERT_TRUE(exportOf.exportAnimation(pathFor("walk.gif"), &progress));
  runLoop.advance(0.0);  // frame 0 regenerated and handed to the rendering thread
  runPostedUntil([this] { return exportOf.exporter().framesHandedOver() >= 1; });
  gate->waitForArrivals(1);
  ASSERT_FALSE(gate->arrivedOnOwnerThread()) << "the frame was encoded on the main thread";
  const long long expected = std::min<long long>(5, MVAnimationExport::maxFramesInFlight());
  while (exportOf.currentExportFrame() < expected) {
    runLoop.advance(0.005);  // one pass of the loop, one step
  }
  EXPECT_EQ(exportOf.framesDone(), 0);
  EXPECT_TRUE(exportOf.isRunning());
  gate->open();
  runExport();
  ASSERT_EQ(progress.outcome, Outcome::Written) << exportOf.failureReason();
  const testsupport::GifRead gif = testsupport::readGif(pathFor("walk.gif"));
  ASSERT_EQ(gif.frames, 5);
  EXPECT_EQ(gif.width, 20);
  EXPECT_EQ(gif.height, 10);
  EXPECT_EQ(gif.delays, std::vector<int>(5, 10));
  ASSERT_EQ(gif.frameColors.size(), 5u);
  for (std::size_t i = 1; i < 5; ++i) {
    EXPECT_GT(leftEdgeOfSquare(gif.frameColors[i]), leftEdgeOfSquare(gif.frameColors[i - 1])) << "frame " << i;
  }
  EXPECT_DOUBLE_EQ(document->animationManager().currentTime(), 0.25);
}

// A cancel while a frame is being encoded: no frame is regenerated after it, the end is told once
// the frames in flight stopped, and nothing is left (an earlier file keeps its bytes).
TEST_F(AnimationExport, CancelWhileAFrameIsEncodedLeavesNothing)
{
  animate();
  writeText(pathFor("walk.gif"), "earlier");
  choose("gif");
  auto gate = std::make_shared<testsupport::WorkGate>();
  const testsupport::WorkGate::OpenOnExit openOnExit(gate);
  exportOf.setEncodingObserver([gate](long long frame) {
    if (frame == 1) {
      gate->arrive();
    }
  });
  ASSERT_TRUE(exportOf.exportAnimation(pathFor("walk.gif"), &progress));
  runLoop.advance(0.0);
  runLoop.advance(0.005);
  runPostedUntil([this] { return exportOf.exporter().framesHandedOver() >= 2; });
  gate->waitForArrivals(1);
  const long long regenerated = exportOf.currentExportFrame();
  exportOf.exportAbort();
  // The cancel is over while the frame is still held in its encoder: nothing of a GIF is on
  // disk before its finish, so the window does not wait for the encoders to stop.
  runExport();
  EXPECT_EQ(exportOf.currentExportFrame(), regenerated) << "no frame after the abort";
  EXPECT_EQ(progress.outcome, Outcome::Cancelled);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"walk.gif"});
  EXPECT_EQ(fileText(pathFor("walk.gif")), "earlier");
  EXPECT_DOUBLE_EQ(document->animationManager().currentTime(), 0.25);

  // The held frame ends later and leaves nothing either; a new export runs as usual.
  gate->open();
  ASSERT_TRUE(exportOf.exportAnimation(pathFor("walk.gif"), &progress));
  runExport();
  EXPECT_EQ(progress.outcome, Outcome::Written);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"walk.gif"});
  EXPECT_NE(fileText(pathFor("walk.gif")), "earlier");
}

// A folder that cannot be written is refused before any frame; one that goes away while frames
// are written fails the export with the system's reason, alerted, and nothing stays.
TEST_F(AnimationExport, FailuresAreAlertedWithTheirReason)
{
  animate();
  choose("png");
  EXPECT_FALSE(exportOf.exportAnimation(pathFor("missing/walk.png"), &progress));
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0].first, "File system access denied");
  EXPECT_EQ(alerts.alerts[0].second,
            "Morvalis was not allowed by the system to write files to " + pathFor("missing").string());
  EXPECT_FALSE(progress.outcome.has_value());

  fs::create_directories(pathFor("gone"));
  ASSERT_TRUE(exportOf.exportAnimation(pathFor("gone/walk.png"), &progress));
  runLoop.advance(0.0);
  fs::remove_all(pathFor("gone"));
  runExport();
  EXPECT_EQ(progress.outcome, Outcome::Failed);
  ASSERT_EQ(alerts.alerts.size(), 2u);
  EXPECT_NE(alerts.alerts[1].second.find("No such file or directory"), std::string::npos) << alerts.alerts[1].second;
  EXPECT_FALSE(fs::exists(pathFor("gone")));
  EXPECT_DOUBLE_EQ(document->animationManager().currentTime(), 0.25);
}

// Work that keeps every core busy while it lives: the export's threads then run in another
// order and at other times than on an idle machine.
class BusyCores {
public:
  BusyCores()
  {
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~BusyCores()
  {
    stop_ = true;
    for (std::thread& thread : threads_) {
      thread.join();
    }
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

private:
  std::atomic<bool> stop_ = false;
  std::vector<std::thread> threads_;
};

// A 200 x 150 artboard on a background, with a photo (noise over gradients), an imported SVG
// with a gradient and 600 stars of a grid, all of them turning or moving over 1 s at 10 frames
// per second: enough rows for the export to draw each frame in several bands at once, and
// pictures scaled by a factor that is no whole number.
class ReproducibleAnimationExport : public AnimationExport {
protected:
  ReproducibleAnimationExport()
  {
    MVNodeController& controller = document->nodeController();
    auto* artboard = dynamic_cast<ArtboardNode*>(controller.artboardNode());
    artboard->sizeParameter()->setValueX(200.0, 150.0);
    artboard->colorParameterNamed("Background Color")->setEnabled(true);
    MVParameterGraphicsLayer* layer = artboard->layers().front();

    auto photo = pf::Bitmap::create(97, 61);
    for (int y = 0; y < 61; ++y) {
      for (int x = 0; x < 97; ++x) {
        const auto noise = static_cast<std::uint8_t>((x * 7919 + y * 104729) % 61);
        photo->setPixel(x, y,
                        {static_cast<std::uint8_t>(x * 2 + noise), static_cast<std::uint8_t>(y * 3 + noise),
                         static_cast<std::uint8_t>(200 - noise), 255});
      }
    }
    const std::string svg =
        R"~(<svg xmlns="http://www.w3.org/2000/svg" width="60" height="40" viewBox="0 0 60 40"><defs>)~"
        R"~(<linearGradient id="g"><stop offset="0" stop-color="#f80"/><stop offset="1" stop-color="#08f"/>)~"
        R"~(</linearGradient></defs><ellipse cx="30" cy="20" rx="28" ry="17" fill="url(#g)"/>)~"
        R"~(<path d="M5 35 L30 3 L55 35 Z" fill="#0a4" fill-opacity="0.6"/></svg>)~";
    const struct {
      const char* name;
      std::vector<std::uint8_t> data;
      pf::Point position;
    } imports[] = {{"photo.png", *pf::encodePng(*photo), {70, 60}},
                   {"drawing.svg", std::vector<std::uint8_t>(svg.begin(), svg.end()), {140, 90}}};
    ODAnimationManager& manager = document->animationManager();
    manager.setDuration(1.0);
    manager.setFramerate(10);
    for (const auto& placed : imports) {
      auto* node = dynamic_cast<ElementImportNode*>(controller.addNodeOfClass("ElementImportNode", {100, 300}, false));
      node->setGraphicsData(placed.data, placed.name, placed.name, false);
      node->importModeParameter()->setIndex(ElementImportNode::kImageMode);
      node->sizeParameter()->setValueX(83.0, 57.0);
      node->positionParameter()->setValueX(placed.position.x, placed.position.y);
      controller.addConnectionFromSocket(node->graphicsParameter()->outputSocket(), layer->inputSocket());
      ODAnimator* turn = manager.addAnimatorForTarget(node->rotationParameter(), "value");
      turn->addKeyframeWithValue(0.0, 0.0);
      turn->addKeyframeWithValue(37.0, 1.0);
    }

    auto* star = controller.addNodeOfClass("ElementShapeNode", {100, 500}, false);
    star->indexParameterNamed("Type")->setIndex(ElementShapeNode::kStarPolygon);
    star->value2DParameterNamed("Size")->setValueX(9.0, 9.0);
    star->colorParameterNamed("Fill Color")->setColor(pf::Color::rgb(0.2, 0.1, 0.7, 0.8));
    auto* grid = dynamic_cast<RepeatGridNode*>(controller.addNodeOfClass("RepeatGridNode", {300, 500}, false));
    grid->countParameter()->setValueX(30, 20);
    grid->offsetParameter()->setValueX(6.7, 7.3);
    controller.addConnectionFromSocket(star->graphicsParameterNamed("Graphics")->outputSocket(),
                                       grid->graphicsParameter()->inputSockets().front().get());
    controller.addConnectionFromSocket(grid->graphicsParameter()->outputSocket(), layer->inputSocket());
    ODAnimator* spin = manager.addAnimatorForTarget(star->parameterNamed("Rotation"), "value");
    spin->addKeyframeWithValue(0.0, 0.0);
    spin->addKeyframeWithValue(90.0, 1.0);
    ODAnimator* walk = manager.addAnimatorForTarget(square->value2DParameterNamed("Position"), "x");
    walk->addKeyframeWithValue(10.0, 0.0);
    walk->addKeyframeWithValue(190.0, 1.0);
    controller.scheduleRegenerationForced();
    runLoop.advance(MVNodeController::kRegenerationDelay);
  }

  // The export of the format to `name`, at 411 pixels wide (308 rows).
  void exportTo(const std::string& format, const std::string& codec, const std::string& name)
  {
    choose(format, codec, 411.0);
    progress.outcome.reset();
    ASSERT_TRUE(exportOf.exportAnimation(pathFor(name), &progress));
    runExport();
    ASSERT_EQ(progress.outcome, Outcome::Written) << exportOf.failureReason();
  }
};

// The same document exported again, also while every core is busy with other work, gives the
// same bytes: frame files, a GIF (its palettes included) and movies.
TEST_F(ReproducibleAnimationExport, ExportingAgainGivesTheSameBytes)
{
  exportTo("png", "jpeg", "first.png");
  exportTo("png", "jpeg", "second.png");
  {
    const BusyCores busy;
    exportTo("png", "jpeg", "busy.png");
  }
  for (int frame = 0; frame < 10; ++frame) {
    SCOPED_TRACE(frame);
    const std::vector<std::uint8_t> first = fileBytes(pathFor(pf::format("first_%02d.png", frame)));
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(fileBytes(pathFor(pf::format("second_%02d.png", frame))) == first);
    EXPECT_TRUE(fileBytes(pathFor(pf::format("busy_%02d.png", frame))) == first);
  }

  std::vector<std::pair<std::string, std::string>> animated = {{"gif", "jpeg"}, {"mov", "jpeg"}, {"mp4", "avc1"}};
  const std::vector<std::string> codecs = MVAnimationExport::codecMenuCodecs();
  if (std::find(codecs.begin(), codecs.end(), "hvc1") != codecs.end()) {
    animated.emplace_back("mp4", "hvc1");
  }
  for (const auto& [format, codec] : animated) {
    SCOPED_TRACE(format + " " + codec);
    exportTo(format, codec, codec + "-first." + format);
    {
      const BusyCores busy;
      exportTo(format, codec, codec + "-busy." + format);
    }
    const std::vector<std::uint8_t> first = fileBytes(pathFor(codec + "-first." + format));
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(fileBytes(pathFor(codec + "-busy." + format)) == first);
  }
}

// An animated SVG is held in memory until its last frame: one that the frame in view says would
// pass what it may hold (1,000 frames of a grid of 10,000 squares, about 1 GB) is refused before a
// frame is drawn, with its reason, and nothing is written; as a movie it starts.
TEST_F(AnimationExport, AnAnimatedSVGTooLargeToHoldIsRefusedBeforeAFrameIsDrawn)
{
  animate();
  document->animationManager().setDuration(100.0);  // 1,000 frames at 10 a second
  MVNodeController& controller = document->nodeController();
  MVNode* grid = controller.addNodeOfClass("RepeatGridNode", {250, 100}, false);
  grid->value2DParameterNamed("Count")->setValueX(100.0, 100.0);
  controller.addConnectionFromSocket(square->graphicsParameterNamed("Graphics")->outputSocket(),
                                     grid->graphicsParameterNamed("Graphics")->inputSocket());
  auto* artboard = dynamic_cast<ArtboardNode*>(controller.artboardNode());
  ASSERT_NE(artboard, nullptr);
  controller.addConnectionFromSocket(grid->graphicsParameterNamed("Graphics")->outputSocket(),
                                     artboard->layers().front()->inputSocket());
  controller.scheduleRegenerationForced();
  runLoop.advance(MVNodeController::kRegenerationDelay);

  choose("svg");
  EXPECT_FALSE(exportOf.exportAnimation(pathFor("grid.svg"), &progress));
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0].first, "Error");
  EXPECT_NE(alerts.alerts[0].second.find("These 1000 frames would make an animated SVG of about "), std::string::npos)
      << alerts.alerts[0].second;
  EXPECT_NE(alerts.alerts[0].second.find("more than the 512 MB it may hold"), std::string::npos);
  EXPECT_FALSE(exportOf.isRunning());
  EXPECT_FALSE(progress.outcome.has_value());
  EXPECT_FALSE(fs::exists(pathFor("grid.svg")));

  choose("mov");
  ASSERT_TRUE(exportOf.exportAnimation(pathFor("grid.mov"), &progress));
  exportOf.exportAbort();
  runExport();
  EXPECT_EQ(progress.outcome, Outcome::Cancelled);
}

TEST_F(AnimationExport, NeedsAnAnimationAndWarnsOfAnAnimatedArtboardSize)
{
  EXPECT_FALSE(MVAnimationExport::documentHasAnimation(*document));
  document->nodeController().addNodeOfClass("ValueTimeFunctionNode", {0, 0}, false);
  EXPECT_TRUE(MVAnimationExport::documentHasAnimation(*document));

  EXPECT_FALSE(MVAnimationExport::exportAnimationCheckWarnings(*document));
  MVNode* artboard = document->nodeController().artboardNode();
  document->animationManager().addAnimatorForTarget(artboard->parameterNamed("Size"), "x");
  const std::optional<std::string> warning = MVAnimationExport::exportAnimationCheckWarnings(*document);
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->rfind("The artboard size is animated or connected to dynamic parameters.", 0), 0u);
}

// The panel: frame-file formats name their files, movies offer codecs, the frame count is the
// rounded product while the export takes the truncated one (29.97 fps over 1 s: 30 shown, 29
// exported).
TEST_F(AnimationExport, PanelShowsWhatTheFormatNeeds)
{
  ODAnimationManager& manager = document->animationManager();
  manager.setDuration(1.0);
  manager.setFramerate(29.97);
  manager.setLoop(true);
  choose("png");
  MVAnimationExportPanelState state = exportOf.exportAnimationPanelUpdateInterface();
  // 29 frames are exported: two digits, counted from 0, as the files are named.
  EXPECT_EQ(state.frameFilesText, "Will output one file per frame, named like 'filename_00.png' or "
                                  "'filename_01.png'. Existing files are overwritten.");
  EXPECT_EQ(state.sizeUnit, "px");
  EXPECT_FALSE(state.showsCodecMenu);
  EXPECT_TRUE(state.showsPixelLabel);
  EXPECT_EQ(state.framesText, "1s loop @ 29.97fps (30 frames)");
  EXPECT_EQ(MVAnimationExport::totalFramesFor(29.97, 1.0), 29);
  EXPECT_EQ(MVAnimationExport::totalFramesFor(30, 5), 150);
  EXPECT_EQ(state.sizeX, 20);
  EXPECT_EQ(state.sizeY, 10);

  choose("mov", "avc1");
  state = exportOf.exportAnimationPanelUpdateInterface();
  EXPECT_TRUE(state.showsCodecMenu);
  EXPECT_EQ(state.codecIndex, 1);
  EXPECT_FALSE(state.frameFilesText);
  EXPECT_FALSE(state.showsMatteControls);

  choose("gif");
  state = exportOf.exportAnimationPanelUpdateInterface();
  EXPECT_TRUE(state.showsMatteControls);
  EXPECT_FALSE(state.frameFilesText);
  EXPECT_EQ(exportOf.proposedFileName(), "Untitled.gif");
}

// The note names the first two files as the exporter writes them: as many digits as the frame
// count needs, counted from 0.
TEST_F(AnimationExport, TheFrameFilesNoteNamesTheFilesThatAreWritten)
{
  const struct {
    double framerate;
    double duration;
    const char* first;
    const char* second;
  } cases[] = {{29.97, 1.0, "filename_00.jpg", "filename_01.jpg"},
               {30.0, 5.0, "filename_000.jpg", "filename_001.jpg"},
               {30.0, 40.0, "filename_0000.jpg", "filename_0001.jpg"}};
  choose("jpg");
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.first);
    document->animationManager().setDuration(entry.duration);
    document->animationManager().setFramerate(entry.framerate);
    const MVAnimationExportPanelState state = exportOf.exportAnimationPanelUpdateInterface();
    EXPECT_EQ(state.frameFilesText, std::string("Will output one file per frame, named like '") + entry.first +
                                        "' or '" + entry.second + "'. Existing files are overwritten.");
  }
}

// Vector sizes have their unit too: PDF frames in millimetres (or points, by the preference),
// the animated SVG in pixels.
TEST_F(AnimationExport, VectorSizesShowTheOutputsUnit)
{
  const struct {
    const char* format;
    long long vectorUnits;
    const char* unit;
  } cases[] = {{"pdf", 0, "mm"}, {"pdf", 1, "pt"}, {"svg", 0, "px"}, {"png", 0, "px"}, {"gif", 1, "px"}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(entry.format) + " " + entry.unit);
    pf::UserDefaults::standard().setInteger("Copy vectors size units", entry.vectorUnits);
    choose(entry.format);
    EXPECT_EQ(exportOf.exportAnimationPanelUpdateInterface().sizeUnit, entry.unit);
  }
  pf::UserDefaults::standard().setInteger("Copy vectors size units", 0);
}

}  // namespace

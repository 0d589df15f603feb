/*
 * Runs an animation export on the main run loop: checks made before the panel, the panel's state
 * read from the document's export settings with its changes written back, then the export itself
 * as a chain of one-shot timer steps. Each step sets the animation time and regenerates. For SVG
 * it then adds the output's text at once; for other formats it posts the frame to a serial work
 * queue that draws a bitmap or PDF page and posts the result back to the main thread for the
 * exporter. frameDone counts finished frames and steps again, which keeps the number of frames in
 * flight bounded. When every frame is done, the file is written in the background and
 * restoreDocument puts back the time, playback and preview, while a weak alive token keeps late
 * callbacks from reaching a destroyed object.
 */
#include "MorvNode/Document/MVAnimationExport.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <unistd.h>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Controller/MVSvgExportBody.h"
#include "MorvNode/Document/MVArtworkRenderer.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/MVExportSettings.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "Platform/Format.h"
#include "Platform/Numbers.h"
#include "Platform/RunLoop.h"
#include "Platform/VideoWriter.h"
#include "Platform/WorkQueue.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/ODAnimation/ODAnimationManager.h"

namespace {

// Seconds between the steps of the frame loop, and before the finish: short enough not to slow
// the export, long enough for the progress panel to be drawn and its Cancel button to be heard.
constexpr double kFrameStepDelay = 0.005;
constexpr double kFinishDelay = 0.01;

bool isMovieFormat(const std::string& format)
{
  return format == "mov" || format == "mp4" || format == "mpeg4";
}

bool isAnimatedFileFormat(const std::string& format)
{
  return isMovieFormat(format) || format == "gif";
}

// Bitmap frames are rendered at the pixel size of the artboard times the scale.
bool isBitmapFormat(const std::string& format)
{
  // Every format other than pdf and svg counts as a bitmap, so gif, movies and image sequences are
  // all drawn at pixel size.
  return format != "pdf" && format != "svg";
}

// Whether two frames draw the same picture: the same output tree (an unchanged output keeps its
// identity from one generation to the next), artboard and background.
bool isSameFrame(const MVArtworkRenderer::Frame& a, const MVArtworkRenderer::Frame& b)
{
  // The tree is compared with ==, so equal-looking output from two generations counts as two
  // frames; a wrong difference only costs a redraw.
  return a.tree == b.tree && a.artboard == b.artboard && a.background == b.background &&
         a.drawBackground == b.drawBackground && a.backgroundOpacity == b.backgroundOpacity;
}

// Gives the position of the entry in the list, or nullopt when it is absent; the panel turns this
// into the selected menu item.
std::optional<int> indexIn(const std::vector<std::string>& list, const std::string& entry)
{
  const auto found = std::find(list.begin(), list.end(), entry);
  if (found == list.end()) {
    return std::nullopt;
  }
  return static_cast<int>(found - list.begin());
}

}  // namespace

MVAnimationExport::MVAnimationExport(MVDocument& document) : document_(document)
{
  // Frames the exporter finishes are counted by the same frameDone as the SVG frames, so each one
  // frees a slot under the in-flight limit.
  exporter_.setFrameDoneHandler([this] { frameDone(); });
}

MVAnimationExport::~MVAnimationExport()
{
  // Resetting the token first means any result already posted to the main thread, and any
  // background finish, finds this object gone and does nothing.
  aliveToken_.reset();
  if (renderer_) {
    renderer_->cancelRendering();
  }
  renderQueue_.reset();  // waits for the frame being drawn
  // An export still running is abandoned without writing, and the document's time, playback and
  // preview are put back.
  if (running_) {
    stepTimer_.invalidate();
    exporter_.abandonExport();
    restoreDocument();
  }
}

// Example: 8 hardware threads give max(2, 8) + 2 = 10 frames in flight; if hardware_concurrency
// reports 0, the floor of 2 gives 4.
long long MVAnimationExport::maxFramesInFlight()
{
  // Enough to keep every core encoding while the main thread regenerates the next frames.
  return static_cast<long long>(std::max(2u, std::thread::hardware_concurrency())) + 2;
}

// ---- Before the panel ----

bool MVAnimationExport::documentHasAnimation(MVDocument& document)
{
  // One animator on any parameter is enough, and so is one time function node.
  return !document.animationManager().animators().empty() ||
         document.nodeController().nodeTypeCountForClass("ValueTimeFunctionNode") > 0;
}

void MVAnimationExport::showNoAnimationAlert()
{
  FeedbackManager::showNSAlert(std::string("No parameter animations"),
                               std::string("To export an animation you must add at least one animation to a node "
                                           "property or add a Time Function value node, you can do this in the "
                                           "Animation panel or via the node context menu."));
}

std::optional<std::string> MVAnimationExport::exportAnimationCheckWarnings(MVDocument& document)
{
  MVNode* artboard = document.nodeController().artboardNode();
  // Only the artboard node's "Size" parameter is checked; with no artboard node or no such
  // parameter, there is no warning.
  MVParameter* size = artboard != nullptr ? artboard->parameterNamed("Size") : nullptr;
  if (size != nullptr && (size->animated() || size->mightHaveDynamicInput())) {
    return std::string("The artboard size is animated or connected to dynamic parameters. This means the size might "
                       "vary over time and since this is not supported in most animation formats it may produce "
                       "unexpected results.");
  }
  return std::nullopt;
}

// ---- The panel ----

void MVAnimationExport::exportAnimationPanelOpened()
{
  // The stored animation sizes are prepared against the artboard's current size each time the
  // panel opens.
  MVExportSettings::prepareAnimationSizesForArtboard(document_.editableExportSettings(),
                                                     document_.nodeController().artboardSize());
}

std::string MVAnimationExport::proposedFileName() const
{
  const pf::PlistValue::Dictionary& settings = document_.editableExportSettings();
  std::string name = "Untitled";
  // The name comes from the stored base filename, else the document file's stem, else "Untitled",
  // and its extension is the chosen animation format.
  if (const std::optional<std::string> baseFilename = MVExportSettings::baseFilename(settings)) {
    name = *baseFilename;
  } else if (document_.fileURL() && !document_.fileURL()->stem().empty()) {
    name = document_.fileURL()->stem().string();
  }
  return name + "." + MVExportSettings::animationFileFormat(settings);
}

std::vector<std::string> MVAnimationExport::codecMenuCodecs()
{
  // The menu keeps the order of MVExportSettings::videoCodecs() and drops codecs the system does
  // not list, except "jpeg", which is always kept; "hvc1" is added last when the system has it and
  // the list does not. The panel's index and the menu change both use this list, so the two agree.
  std::vector<std::string> codecs;
  const std::vector<std::string> available = AnimationExporter::availableVideoCodecs();
  for (const std::string& codec : MVExportSettings::videoCodecs()) {
    if (codec == "jpeg" || std::find(available.begin(), available.end(), codec) != available.end()) {
      codecs.push_back(codec);
    }
  }
  if (std::find(available.begin(), available.end(), "hvc1") != available.end() &&
      std::find(codecs.begin(), codecs.end(), "hvc1") == codecs.end()) {
    codecs.emplace_back("hvc1");
  }
  return codecs;
}

MVAnimationExportPanelState MVAnimationExport::exportAnimationPanelUpdateInterface()
{
  pf::PlistValue::Dictionary& settings = document_.editableExportSettings();
  const pf::Size artboard = document_.nodeController().artboardSize();
  MVAnimationExportPanelState state;
  state.fileFormat = MVExportSettings::animationFileFormat(settings);
  state.formatIndex = indexIn(MVExportSettings::animationFormats(), state.fileFormat);

  state.scaleToDisplay = MVExportSettings::scaleToDisplay(settings);
  // With scale to display on, the stored size is overwritten by the artboard size times the
  // preview's display scale, e.g. 400 x 300 at scale 2 stores 800 x 600.
  if (state.scaleToDisplay) {
    const double displayScale = document_.previewDisplayScale();
    DictionaryValueExtras::setDoubleValue(settings, artboard.height * displayScale, "Animation Size Height");
    DictionaryValueExtras::setDoubleValue(settings, artboard.width * displayScale, "Animation Size Width");
  }
  const pf::Size size = MVExportSettings::animationSize(settings);
  // Vector formats show the stored size as it is; bitmap formats round it to whole pixels.
  if (state.fileFormat == "pdf" || state.fileFormat == "svg") {
    state.sizeX = size.width;
    state.sizeY = size.height;
    // PDF frames are drawn at the size in millimetres unless the user chose points.
    state.sizeUnit = state.fileFormat == "svg" ? "px" : MVExportSettings::copiedVectorsInMillimetres() ? "mm" : "pt";
  } else {
    state.sizeUnit = "px";
    state.showsPixelLabel = true;
    state.sizeX = std::round(size.width);
    state.sizeY = std::round(size.height);
  }

  if (isMovieFormat(state.fileFormat)) {
    state.showsCodecMenu = true;
    state.codecIndex = indexIn(codecMenuCodecs(), MVExportSettings::animationCodec(settings));
  } else if (state.fileFormat != "svg" && state.fileFormat != "gif") {
    // The names of the first two files this export would write: the number takes as many
    // digits as the frame count needs, and counts from 0.
    const ODAnimationManager& animation = document_.animationManager();
    // Only image-sequence formats reach this branch: movies show the codec menu instead, and svg
    // and gif write a single file.
    const long long frames = totalFramesFor(animation.framerate(), animation.duration());
    state.frameFilesText =
        pf::format("Will output one file per frame, named like '%@' or '%@'. Existing files are overwritten.",
                   AnimationExporter::frameFileName("filename", 0, frames, state.fileFormat),
                   AnimationExporter::frameFileName("filename", 1, frames, state.fileFormat));
  }

  const ODAnimationManager& manager = document_.animationManager();
  // The frame count shown is duration times framerate, rounded, e.g. 2.5 s at 30 fps shows 75
  // frames.
  state.framesText = pf::format("%gs%@ @ %gfps (%g frames)", manager.duration(),
                                std::string(manager.loop() ? " loop" : ""), manager.framerate(),
                                std::round(manager.duration() * manager.framerate()));

  // The matte controls are shown for gif only, and the colour well only while the matte is on.
  if (state.fileFormat == "gif") {
    state.showsMatteControls = true;
    state.matteOn = MVExportSettings::useMatteColor(settings);
    state.showsMatteWell = state.matteOn;
    if (state.matteOn) {
      state.matteColor = MVExportSettings::matteColor(settings);
    }
  }
  return state;
}

void MVAnimationExport::exportAnimationPanelControlChanged(MVAnimationExportPanelControl control, double value,
                                                           pf::Color color)
{
  pf::PlistValue::Dictionary& settings = document_.editableExportSettings();
  // Menu values arrive as doubles and are cut to an index: in a three-item list, 2.7 picks item 2,
  // while 3.0, a negative value or a value that is not finite picks nothing, and the change is
  // ignored.
  const auto entryAt = [value](const std::vector<std::string>& list) -> std::optional<std::string> {
    if (!std::isfinite(value) || value < 0.0 || value >= static_cast<double>(list.size())) {
      return std::nullopt;
    }
    return list[static_cast<std::size_t>(value)];
  };
  switch (control) {
  case MVAnimationExportPanelControl::FormatMenu: {
    const std::optional<std::string> format = entryAt(MVExportSettings::animationFormats());
    if (!format) {
      return;
    }
    settings.set("Animation File Format", *format);
    break;
  }
  case MVAnimationExportPanelControl::CodecMenu: {
    const std::optional<std::string> codec = entryAt(codecMenuCodecs());
    if (!codec) {
      return;
    }
    settings.set("Animation Codec", *codec);
    break;
  }
  case MVAnimationExportPanelControl::ScaleToDisplayButton:
    settings.set("Scale To Display", value != 0.0);
    break;
  case MVAnimationExportPanelControl::SizeXField:
    if (!MVExportSettings::setAnimationSizeWidthKeepingAspect(settings, value)) {
      return;
    }
    break;
  case MVAnimationExportPanelControl::SizeYField:
    if (!MVExportSettings::setAnimationSizeHeightKeepingAspect(settings, value)) {
      return;
    }
    break;
  case MVAnimationExportPanelControl::MatteButton:
    settings.set("Use Matte Color", value != 0.0);
    break;
  case MVAnimationExportPanelControl::MatteColorWell:
    DictionaryValueExtras::setColor(settings, color, "Matte Color");
    break;
  }
}

// ---- The export ----

long long MVAnimationExport::totalFramesFor(double framerate, double duration)
{
  // A negative product clamps to 0 and a large one to kMaxExportFrames; e.g. 30 fps over 10 s
  // gives 300 frames.
  const long long frames = pf::saturatingCast<long long>(framerate * duration);
  return std::clamp(frames, 0LL, kMaxExportFrames);
}

bool MVAnimationExport::refuseStart(const std::string& title, const std::string& text)
{
  // Every early refusal in exportAnimation shows its alert, abandons the exporter and returns
  // false through this one call.
  FeedbackManager::showNSAlert(title, text);
  exporter_.abandonExport();
  return false;
}

bool MVAnimationExport::exportAnimation(const std::filesystem::path& path, MVAnimationExportProgress* progress)
{
  // Only one export runs at a time.
  if (running_) {
    FeedbackManager::log("Error, an animation export is already running");
    return false;
  }
  // Every step of the export is a run-loop timer, so without a run loop nothing could drive it.
  pf::RunLoop* runLoop = pf::RunLoop::current();
  if (runLoop == nullptr) {
    FeedbackManager::log("Error, animation export needs a run loop");
    return false;
  }
  pf::PlistValue::Dictionary& settings = document_.editableExportSettings();

  // "Base Filename" follows the chosen name, as the image export's does.
  const std::string chosenName = path.stem().string();
  const std::optional<std::filesystem::path>& fileURL = document_.fileURL();
  // Kept for the document's next save; an export marks the document as changed no more than
  // the image export does.
  if (fileURL && chosenName == fileURL->stem().string()) {
    // When the chosen name matches the document file's name, the key is removed and the document's
    // name serves again; otherwise the chosen stem is stored.
    settings.erase("Base Filename");
  } else {
    settings.set("Base Filename", chosenName);
  }

  // A bare file name is checked against the current directory.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // The folder needs write and search permission; this is checked before the exporter is set up.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return refuseStart("File system access denied",
                       pf::format("Morvalis was not allowed by the system to write files to %@", folder.string()));
  }

  MVNodeController& controller = document_.nodeController();
  ODAnimationManager& manager = document_.animationManager();
  format_ = MVExportSettings::animationFileFormat(settings);
  const std::string codec = MVExportSettings::animationCodec(settings);
  exportPath_ = path;
  // The exporter is reset and fully configured again for each export.
  exporter_.reset();
  failureReason_.clear();
  exporter_.setExportMatteColor(MVExportSettings::useMatteColor(settings)
                                    ? std::optional<pf::Color>(MVExportSettings::matteColor(settings))
                                    : std::nullopt);
  exporter_.setExportFormat(format_);
  exporter_.setExportVideoCodec(codec);
  exporter_.setExportPath(path);
  exporter_.setAnimationExportMode(isAnimatedFileFormat(format_) ? AnimationExporter::kExportModeAnimatedFile
                                                                 : AnimationExporter::kExportModeImages);

  renderer_ = std::make_shared<MVArtworkRenderer>(controller);
  renderer_->bringOutputUpToDate();
  const pf::Size artboard = controller.artboardSize();
  const pf::Size size = MVExportSettings::animationSize(settings);
  // The scale is the export width over the artboard width, e.g. 1920 px over a 960-unit artboard
  // gives 2; a zero-width artboard gives 0, which is refused below.
  scale_ = artboard.width > 0.0 ? size.width / artboard.width : 0.0;
  pdfScale_ = scale_;
  if (MVExportSettings::copiedVectorsInMillimetres()) {
    pdfScale_ *= MVExportSettings::kVectorSizeScaleFactor;
  }
  const bool usableScale = std::isfinite(scale_) && scale_ > 0.0;
  // Bitmap formats also need a scale the renderer accepts.
  if (!usableScale || (isBitmapFormat(format_) && !renderer_->isAllowedBitmapScale(scale_))) {
    return refuseStart("Error", pf::format("The artboard of %g x %g cannot be exported as an animation of %g x %g.",
                                           artboard.width, artboard.height, size.width, size.height));
  }
  if (isMovieFormat(format_)) {
    // Refused before any frame is drawn: a movie codec this system cannot encode.
    const std::vector<std::string> available = AnimationExporter::availableVideoCodecs();
    const std::vector<std::string>& supported = exporter_.supportedVideoCodecs();
    const bool isSupported = std::find(supported.begin(), supported.end(), codec) != supported.end();
    const bool isAvailable = std::find(available.begin(), available.end(), codec) != available.end();
    // Only a codec the exporter supports but the system does not list is refused here; a codec the
    // exporter does not list passes this check.
    if (isSupported && !isAvailable) {
      return refuseStart("Error", pf::format("This system has no encoder for the video codec '%@'.", codec));
    }
  }

  const long long frames = totalFramesFor(manager.framerate(), manager.duration());
  if (format_ == "svg") {
    // An animated SVG is held in memory until its last frame: one the frame in view says would
    // pass what it may hold is refused before anything is drawn (a frame that grows later stops
    // the export when the file passes it).
    controller.setRenderingScale(scale_);
    // The estimate is the size of the frame in view times the frame count, e.g. 200 000 bytes over
    // 300 frames is 60 000 000 bytes, compared with heldFileBytes.
    const double frameBytes = static_cast<double>(controller.svgOutputElementString().size());
    const double fileBytes = frameBytes * static_cast<double>(frames);
    if (fileBytes > static_cast<double>(exporter_.heldFileBytes())) {
      return refuseStart("Error", pf::format("These %lld frames would make an animated SVG of about %lld MB, more than "
                                             "the %lld MB it may hold. Export fewer frames, or a movie or frame files.",
                                             frames, pf::saturatingCast<long long>(fileBytes / 1048576.0),
                                             static_cast<long long>(exporter_.heldFileBytes() >> 20)));
    }
  }

  // The time and playing state are saved for restoreDocument; playback is paused so that it does
  // not move the time while each frame sets it.
  savedAnimationTime_ = manager.currentTime();
  savedPlaying_ = manager.isPlaying();
  if (savedPlaying_) {
    manager.pause();
  }
  framerate_ = manager.framerate();
  duration_ = manager.duration();
  currentExportFrame_ = 0;
  framesDone_ = 0;
  framesDrawn_ = 0;
  lastFrame_.reset();
  // A fresh holder for the last picture drawn; each piece of queued work keeps its own share of
  // it.
  lastDrawing_ = std::make_shared<LastDrawing>();
  lastSvgFragment_.clear();
  finishing_ = false;
  totalExportFrames_ = frames;
  exporter_.setExpectedFrames(totalExportFrames_);
  exporter_.setExportAnimationLoopFlag(manager.loop());
  abortFlag_ = false;
  // Not owned; it is cleared in finishCompleted before being told the outcome.
  progress_ = progress;
  running_ = true;
  // The frames are drawn offscreen: the preview keeps its picture until the export is over.
  controller.setPatternViewsHeld(true);

  if (format_ == "svg") {
    // The header carries the symbols and the background once, so each frame adds only its output
    // element.
    controller.setRenderingScale(scale_);
    const MVSvgExportBody body = controller.svgExportBody();
    std::string header = MVArtworkRenderer::svgHeaderString(size);
    header += body.symbolDefinitionsString();
    header += body.artboardBackgroundString();
    exporter_.startExportSVGWithArtboardString(std::move(header));
  }
  exportStartTime_ = runLoop->now();
  report("Rendering frames", "", 0.0);
  scheduleStep(0.0, &MVAnimationExport::exportAnimationFrame);
  return true;
}

void MVAnimationExport::scheduleStep(double seconds, void (MVAnimationExport::*step)())
{
  pf::RunLoop* runLoop = pf::RunLoop::current();
  if (runLoop == nullptr) {
    FeedbackManager::log("Error, animation export lost its run loop");
    return;
  }
  // stepTimer_ holds the pending step; the other steps test it so that they do not queue a second
  // one.
  stepTimer_ = runLoop->scheduleOneShot(seconds, [this, step] { (this->*step)(); });
}

void MVAnimationExport::report(const std::string& leftLabel, const std::string& rightLabel,
                               std::optional<double> fraction)
{
  if (progress_ != nullptr) {
    progress_->animationExportProgress(leftLabel, rightLabel, fraction);
  }
}

void MVAnimationExport::exportAnimationFrame()
{
  // Timers and callbacks can still arrive after the end or during the finish; they do nothing
  // then.
  if (!running_ || finishing_) {
    return;
  }
  // The abort flag comes first: a cancelled export regenerates no further frame.
  if (abortFlag_ || exporter_.hasFailed()) {
    exportAnimationFinish();
    return;
  }
  // Every frame has been started: the finish is scheduled only once every started frame is done.
  if (currentExportFrame_ >= totalExportFrames_) {
    if (framesDone_ >= currentExportFrame_) {
      report("Writing to file...", "", std::nullopt);
      scheduleStep(kFinishDelay, &MVAnimationExport::exportAnimationFinish);
    }
    return;  // the last frames are being drawn or encoded; each one done steps again
  }
  // Example: with a limit of 10, frame 25 waits until at least 16 frames are done, and each
  // frameDone steps again.
  if (currentExportFrame_ - framesDone_ >= maxFramesInFlight()) {
    return;  // likewise
  }
  MVNodeController& controller = document_.nodeController();
  // Frame n is shown at n / framerate seconds, e.g. frame 45 at 30 fps is at 1.5 s.
  const double time = static_cast<double>(currentExportFrame_) / framerate_;
  const double frameDuration = 1.0 / framerate_;
  document_.animationManager().setCurrentTime(time);
  controller.regenerate();
  ++currentExportFrame_;
  const MVArtworkRenderer::Frame frame = renderer_->currentFrame();
  // A frame equal to the one before is not drawn again; framesDrawn_ counts distinct pictures
  // only.
  const bool repeats = lastFrame_ && isSameFrame(*lastFrame_, frame);
  lastFrame_ = frame;
  if (!repeats) {
    ++framesDrawn_;
  }
  if (format_ == "svg") {
    // SVG text is the controller's, written on this thread; the frame is done at once.
    if (!repeats) {
      controller.setRenderingScale(scale_);
      lastSvgFragment_ = controller.svgOutputElementString();
    }
    // Every frame, repeated or not, is added with its own duration, so the SVG keeps one entry per
    // frame.
    exporter_.exportAddFrameStringToSVG(lastSvgFragment_, frameDuration);
    frameDone();
  } else {
    if (!renderQueue_) {
      renderQueue_ = pf::WorkQueue::serial("com.oradel.MorvalisExportRendering");
    }
    // The queued work holds its own shares of the renderer and the last drawing, so both live
    // until it ends even after restoreDocument drops them. A repeat sends an empty Frame, and the
    // weak token decides on the main thread whether the result is still wanted.
    const bool page = format_ == "pdf";
    // A repeat takes the picture of the frame before, which the serial queue drew first.
    renderQueue_->post([renderer = renderer_, frame = repeats ? MVArtworkRenderer::Frame() : frame, repeats, page,
                        scale = page ? pdfScale_ : scale_, last = lastDrawing_,
                        alive = std::weak_ptr<int>(aliveToken_), this] {
      std::shared_ptr<const pf::Bitmap> bitmap;
      std::optional<std::vector<std::uint8_t>> pdf;
      if (repeats) {
        bitmap = last->bitmap;
        pdf = last->page;
      } else {
        if (page) {
          // PDF frames are drawn at pdfScale_, which includes the millimetre factor; bitmaps are
          // drawn at scale_.
          pdf = renderer->renderDocument(frame, scale, pf::Surface::Kind::Pdf);
        } else {
          bitmap = renderer->renderBitmap(frame, scale);
        }
        last->bitmap = bitmap;
        last->page = pdf;
      }
      // The result is handed to the exporter on the main thread only.
      pf::RunLoop::postToMain([alive, this, bitmap = std::move(bitmap), pdf = std::move(pdf)]() mutable {
        if (alive.lock()) {
          frameRendered(std::move(bitmap), std::move(pdf));
        }
      });
    });
  }
  // The loop keeps stepping on its own while there is room, without waiting for a frame to finish.
  if (!stepTimer_.isValid()) {
    scheduleStep(kFrameStepDelay, &MVAnimationExport::exportAnimationFrame);
  }
}

void MVAnimationExport::frameRendered(std::shared_ptr<const pf::Bitmap> bitmap,
                                      std::optional<std::vector<std::uint8_t>> page)
{
  // A result that arrives after an abort or during the finish is dropped and not counted.
  if (!running_ || finishing_ || abortFlag_) {
    return;  // drawn for an export that is ending: dropped
  }
  const double frameDuration = 1.0 / framerate_;
  // The hand-over count is read before adding and compared after: if it is unchanged, the frame
  // was refused.
  const long long handedOver = exporter_.framesHandedOver();
  if (format_ == "pdf") {
    // A PDF frame without a page is still handed over, as empty data.
    exporter_.addFrameData(page ? std::move(*page) : std::vector<std::uint8_t>(), frameDuration);
  } else {
    exporter_.addFrame(std::move(bitmap), frameDuration);
  }
  if (exporter_.framesHandedOver() == handedOver) {
    frameDone();  // refused by the exporter (logged): it will not report it
  }
}

void MVAnimationExport::frameDone()
{
  if (!running_ || finishing_) {
    return;
  }
  ++framesDone_;
  pf::RunLoop* runLoop = pf::RunLoop::current();
  // The time left is the average time per finished frame times the frames left, e.g. 20 s for 40
  // of 100 frames gives 30 s.
  const double elapsed = runLoop != nullptr ? runLoop->now() - exportStartTime_ : 0.0;
  const double done = static_cast<double>(framesDone_);
  // framesDone_ was just incremented, so it is at least 1 and the division is defined.
  const double remaining = elapsed / done * static_cast<double>(totalExportFrames_ - framesDone_);
  // With no frames at all, the progress shows as complete (1.0).
  report("Rendering frames",
         pf::format("%ld / %ld (%@ remaining)", static_cast<long>(framesDone_), static_cast<long>(totalExportFrames_),
                    MVNodeController::displayTimeFromTime(remaining)),
         totalExportFrames_ > 0 ? done / static_cast<double>(totalExportFrames_) : 1.0);
  stepAgain();
}

void MVAnimationExport::stepAgain()
{
  // A new step is scheduled only when none is pending.
  if (running_ && !finishing_ && !stepTimer_.isValid()) {
    scheduleStep(0.0, &MVAnimationExport::exportAnimationFrame);
  }
}

void MVAnimationExport::exportAnimationFinish()
{
  if (!running_ || finishing_) {
    return;
  }
  // Set first, so the frame steps and late frames stop at once.
  finishing_ = true;
  stepTimer_.invalidate();
  if (renderer_) {
    renderer_->cancelRendering();  // a frame being drawn for an aborted export
  }
  const std::weak_ptr<int> alive = aliveToken_;
  // A cancelled or failed export is abandoned in the background; the reason is read before the
  // exporter is handed off.
  if (abortFlag_ || exporter_.hasFailed()) {
    const MVAnimationExportProgress::Outcome outcome =
        abortFlag_ ? MVAnimationExportProgress::Outcome::Cancelled : MVAnimationExportProgress::Outcome::Failed;
    const std::string reason = exporter_.failureReason();
    exporter_.abandonExportInBackground([this, alive, outcome, reason] {
      if (alive.lock()) {
        finishCompleted(outcome, reason);
      }
    });
    return;
  }
  exporter_.finishExportInBackground([this, alive](bool written) {
    if (!alive.lock()) {
      return;
    }
    if (written) {
      finishCompleted(MVAnimationExportProgress::Outcome::Written, "");
      return;
    }
    // A failed finish leaves nothing; what it wrote so far is cleared before the end is told.
    const std::string reason = exporter_.failureReason();
    exporter_.abandonExportInBackground([this, alive, reason] {
      if (alive.lock()) {
        finishCompleted(MVAnimationExportProgress::Outcome::Failed, reason);
      }
    });
  });
}

void MVAnimationExport::finishCompleted(MVAnimationExportProgress::Outcome outcome, const std::string& reason)
{
  // A second completion, or one after the destructor has restored the document, is ignored.
  if (!running_) {
    return;
  }
  failureReason_ = reason;
  restoreDocument();
  if (outcome == MVAnimationExportProgress::Outcome::Failed) {
    FeedbackManager::log("Error, animation export to %@ failed: %@", exportPath_.string(), reason);
    FeedbackManager::showNSAlert(std::string("Error"),
                                 pf::format("Error exporting animation! Path:%@ Error: %@", exportPath_.string(),
                                            reason));
  }
  // The pointer is cleared before the call, so the export holds no listener once it reports the
  // outcome.
  MVAnimationExportProgress* progress = progress_;
  progress_ = nullptr;
  exportPath_.clear();
  if (progress != nullptr) {
    progress->animationExportFinished(outcome);
  }
}

void MVAnimationExport::exportAbort()
{
  // Nothing stops at once: the next step sees the flag and goes to the finish.
  abortFlag_ = true;
  // The step that sees the flag comes at once, also while the loop waits for frames in flight.
  stepAgain();
}

void MVAnimationExport::restoreDocument()
{
  // Cleared first, so callbacks still on their way find the export over.
  running_ = false;
  finishing_ = false;
  renderer_.reset();  // a frame still being drawn keeps it until it is done
  lastFrame_.reset();
  lastDrawing_.reset();  // likewise
  lastSvgFragment_.clear();
  ODAnimationManager& manager = document_.animationManager();
  // The saved time is set back before the preview is released, and playback resumes only if it was
  // playing when the export started.
  manager.setCurrentTime(savedAnimationTime_);
  document_.nodeController().setPatternViewsHeld(false);
  if (savedPlaying_) {
    manager.play();
  }
}

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MorvNode/Document/MVAnimationExportPanelState.h"
#include "MorvNode/Document/MVAnimationExportProgress.h"
#include "MorvNode/Document/MVArtworkRenderer.h"
#include "Platform/Color.h"
#include "Platform/Timer.h"
#include "Shared/AnimationExporter/AnimationExporter.h"

class MVDocument;

namespace pf {
class WorkQueue;
}

// The animation export of a document: the panel's settings (the animation keys of the export
// settings record), then the frame loop. The loop runs on the current pf::RunLoop, one frame per
// one-shot timer, so the interface stays live behind its modal progress panel: each step sets
// the animation to the frame's time and regenerates the graph at once (the model's work, on the
// main thread), then hands the frame's tree to a rendering thread, which draws it offscreen at
// the export size (MVArtworkRenderer) and hands the picture back through the run loop to the
// AnimationExporter, which encodes it on threads of its own. The main thread thus only
// regenerates; the frames behind it are drawn and encoded side by side, at most
// maxFramesInFlight() at a time, and the step waits for a frame to be done (an event through the
// run loop) before it starts another past that bound. Frame n is shown at n / frame rate.
//
// The preview keeps its picture while the frames are exported (MVNodeController::
// setPatternViewsHeld): the frames are drawn here, at the export's size, and the preview drawing
// each of them as well, only for the next to replace it, did the export's work twice or more. One
// generation after the export brings it up to date.
//
// A frame whose output is the frame before it again (the same tree, artboard and background:
// nothing the animation touches reaches the output at that time) is not drawn again: the
// rendering thread hands the previous picture (page, SVG fragment) on once more, and the
// exporter knows it for a repeat. So an animation costs its changing frames, and the file is the
// same as if every frame had been drawn.
//
// Abort only sets a flag, which the next step checks first; an aborted or failed export is
// abandoned (nothing new stays on disk, earlier files keep their content, and the end is reported
// only once that is so), a failure is alerted with its reason. At the end the animation's time
// and playback are restored; the preview's zoom is never changed (export renders offscreen).
// Called on the main thread only; the document outlives this.
class MVAnimationExport {
public:
  explicit MVAnimationExport(MVDocument& document);
  // A running export is abandoned and the document restored, without reporting.
  ~MVAnimationExport();
  MVAnimationExport(const MVAnimationExport&) = delete;
  MVAnimationExport& operator=(const MVAnimationExport&) = delete;

  // ---- Before the panel ----
  // The document has animators or a "ValueTimeFunctionNode": otherwise there is nothing to
  // export and the caller shows "No parameter animations".
  static bool documentHasAnimation(MVDocument& document);
  // The alert shown when there is none (title, text).
  static void showNoAnimationAlert();
  // The warning shown before the panel when the artboard's size may change over time; nullopt
  // when there is none.
  static std::optional<std::string> exportAnimationCheckWarnings(MVDocument& document);

  // ---- The panel ----
  // The panel opens: the animation sizes follow the artboard unless it kept its size.
  void exportAnimationPanelOpened();
  // "Base Filename", else the document's file name without extension, else "Untitled"; then
  // "." and the animation format.
  std::string proposedFileName() const;
  MVAnimationExportPanelState exportAnimationPanelUpdateInterface();
  // A control changed (see MVAnimationExportPanelControl); the settings follow, saved with the
  // document's next save without marking it changed. Values out of range change nothing.
  void exportAnimationPanelControlChanged(MVAnimationExportPanelControl control, double value,
                                          pf::Color color = pf::Color::white());
  // The movie codecs of the codec menu: those of the settings' list this system can encode,
  // then HEVC where an encoder exists.
  static std::vector<std::string> codecMenuCodecs();

  // ---- The export ----
  // Starts the export to `path` with the current settings and reports to `progress` (not owned,
  // may be null, outlives the export). The first frame follows on the run loop. false (alerted)
  // when it cannot start: no run loop, a folder that cannot be written, a size that gives no
  // frame; `progress` is then not called.
  bool exportAnimation(const std::filesystem::path& path, MVAnimationExportProgress* progress);
  // One frame, then the next step is armed (or the finish).
  void exportAnimationFrame();
  // Completes or abandons the file on the exporter's threads; when that is over the document is
  // restored and the outcome reported.
  void exportAnimationFinish();
  // Sets the abort flag; the next step finishes without writing.
  void exportAbort();

  bool isRunning() const { return running_; }
  // Frames regenerated and handed on so far.
  long long currentExportFrame() const { return currentExportFrame_; }
  // Frames written (or dropped) so far.
  long long framesDone() const { return framesDone_; }
  // Frames of the last export drawn (rather than repeated from the frame before) so far.
  long long framesDrawn() const { return framesDrawn_; }
  // Frames regenerated but not yet written, at most.
  static long long maxFramesInFlight();
  long long totalExportFrames() const { return totalExportFrames_; }
  // Frames from a frame rate and duration: their product truncated toward zero, at most
  // kMaxExportFrames.
  static long long totalFramesFor(double framerate, double duration);
  static constexpr long long kMaxExportFrames = 1000000;
  // The first failure of the last export; empty when none.
  std::string failureReason() const { return running_ ? exporter_.failureReason() : failureReason_; }
  const AnimationExporter& exporter() const { return exporter_; }
  // For tests: see AnimationExporter::setEncodingObserver.
  void setEncodingObserver(std::function<void(long long frame)> observer)
  {
    exporter_.setEncodingObserver(std::move(observer));
  }

private:
  void scheduleStep(double seconds, void (MVAnimationExport::*step)());
  void report(const std::string& leftLabel, const std::string& rightLabel, std::optional<double> fraction);
  // Ends the export without frames (could not start): alert, restore.
  bool refuseStart(const std::string& title, const std::string& text);
  void restoreDocument();
  // A frame drawn on the rendering thread is back: it goes to the exporter.
  void frameRendered(std::shared_ptr<const pf::Bitmap> bitmap, std::optional<std::vector<std::uint8_t>> page);
  // The exporter wrote a frame (or a frame never reached it).
  void frameDone();
  // The step runs again at once unless it is already armed.
  void stepAgain();
  // The file is complete or abandoned.
  void finishCompleted(MVAnimationExportProgress::Outcome outcome, const std::string& reason);

  MVDocument& document_;
  AnimationExporter exporter_;
  // Used on the rendering thread; each job holds it, so it outlives an export that ends first.
  std::shared_ptr<MVArtworkRenderer> renderer_;
  std::unique_ptr<pf::WorkQueue> renderQueue_;
  // The last frame handed to the rendering thread, and what it gave, for a repeat of it. The
  // picture is set and read on the rendering thread only, one export after another.
  struct LastDrawing {
    std::shared_ptr<const pf::Bitmap> bitmap;
    std::optional<std::vector<std::uint8_t>> page;
  };
  std::optional<MVArtworkRenderer::Frame> lastFrame_;
  std::shared_ptr<LastDrawing> lastDrawing_;
  std::string lastSvgFragment_;
  // Lets work posted back through the run loop find out whether this export still exists.
  std::shared_ptr<int> aliveToken_ = std::make_shared<int>(0);
  MVAnimationExportProgress* progress_ = nullptr;  // not owned, outlives the export
  pf::Timer stepTimer_;
  std::filesystem::path exportPath_;
  std::string format_;
  double scale_ = 1.0;        // output units per artboard unit
  double pdfScale_ = 1.0;     // the same for PDF pages, in the copy units
  double framerate_ = 30.0;
  double duration_ = 0.0;
  double exportStartTime_ = 0.0;  // run-loop seconds when frame rendering started
  long long currentExportFrame_ = 0;
  long long framesDone_ = 0;
  long long framesDrawn_ = 0;
  long long totalExportFrames_ = 0;
  double savedAnimationTime_ = 0.0;
  bool savedPlaying_ = false;
  bool abortFlag_ = false;
  bool running_ = false;
  bool finishing_ = false;  // the file is being completed or abandoned
  std::string failureReason_;  // of the last export, once it ended
};

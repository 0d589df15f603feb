#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Bitmap.h"
#include "Platform/Color.h"
#include "Platform/Limits.h"
#include "Platform/Size.h"

namespace pf {
class WorkQueue;
}  // namespace pf

// Receives the frames of an animation export one at a time and writes them out: a numbered
// series of frame files (PNG, JPEG or PDF), one animated SVG assembled from per-frame SVG
// fragments, an animated GIF, or a movie (QuickTime or MPEG-4 file; Motion-JPEG, H.264 or HEVC).
// It can also keep frames in memory (mode 0). It knows nothing of documents or animation: the
// caller sets it up, hands over every frame (a bitmap, a file's bytes or an SVG fragment) and
// then finishes the format, or abandons the export.
//
// Nothing appears under a target's name before the export is finished: frame files and the
// movie are written under temporary names beside their targets and renamed at the finish; the
// GIF and the SVG are assembled in memory and written atomically. So a failed or abandoned
// export (abandonExport, reset, or destruction before the finish) leaves no partial file, and
// earlier files of the same names stay as they were. The first failure is kept with its reason
// (failureReason) so that the caller can stop and say why; every failure is also logged.
//
// Threads: the calling thread (the main thread) only hands frames over. Encoding runs on work
// queues of the exporter's own: GIF frames are quantised several at once and appended in frame
// order, frame files are encoded and written several at once, movie frames are encoded one after
// another in order. So a frame costs its caller a copy of a pointer, and the file is the same
// whatever the threads' timing. The caller learns of each frame done through the run loop
// (setFrameDoneHandler) and keeps the frames in flight bounded (framesInFlight). The finishes
// and abandonExport wait for the frames in flight; finishExportInBackground and
// abandonExportInBackground do the same without blocking and report through the run loop.
// Every method is called on one thread (the main thread); the SVG text and the frame buffer are
// assembled there.
class AnimationExporter {
public:
  // animationExportMode values.
  static constexpr int kExportModeFrameBuffer = 0;
  static constexpr int kExportModeImages = 1;
  static constexpr int kExportModeAnimatedFile = 2;
  // Frames of this many pixels or more are kept as PNG data in the frame buffer.
  static constexpr std::int64_t kFrameBufferPNGPixels = 250001;

  AnimationExporter();
  ~AnimationExporter();
  AnimationExporter(const AnimationExporter&) = delete;
  AnimationExporter& operator=(const AnimationExporter&) = delete;

  // ---- Set-up ----
  // releaseResources, counter 0, 100 expected frames, mode 0, format "", output size (0, 0) and
  // no failure. Path, matte colour, codec, loop flag and frame-done handler keep their values.
  void reset();
  // Empties the frame buffer and abandons any open GIF, movie, SVG text or frame files.
  void releaseResources();

  bool exportAnimationLoopFlag() const { return exportAnimationLoopFlag_; }
  void setExportAnimationLoopFlag(bool loop) { exportAnimationLoopFlag_ = loop; }
  int animationExportMode() const { return animationExportMode_; }
  void setAnimationExportMode(int mode) { animationExportMode_ = mode; }
  // The target file; for frame files the path whose folder and base name the numbered files take.
  const std::filesystem::path& exportPath() const { return exportPath_; }
  void setExportPath(std::filesystem::path path) { exportPath_ = std::move(path); }
  // "png", "jpg", "pdf", "svg", "gif", "mov", "mpeg4" or "mp4".
  const std::string& exportFormat() const { return exportFormat_; }
  void setExportFormat(std::string format) { exportFormat_ = std::move(format); }
  long long expectedFrames() const { return expectedFrames_; }
  void setExpectedFrames(long long frames) { expectedFrames_ = frames; }
  // The most bytes an animated GIF or SVG, held in memory until its finish, may grow to: past
  // them the export fails with its reason (pf::limits::kAnimatedFileBytes unless set otherwise).
  std::size_t heldFileBytes() const { return heldFileBytes_; }
  void setHeldFileBytes(std::size_t bytes) { heldFileBytes_ = bytes; }
  // The colour transparent GIF pixels are laid onto; nullopt for none.
  const std::optional<pf::Color>& exportMatteColor() const { return exportMatteColor_; }
  void setExportMatteColor(std::optional<pf::Color> color) { exportMatteColor_ = std::move(color); }
  // The movie codec asked for ("jpeg", "avc1", "hvc1"); nullopt for the default (JPEG).
  const std::optional<std::string>& exportVideoCodec() const { return exportVideoCodec_; }
  void setExportVideoCodec(std::optional<std::string> codec) { exportVideoCodec_ = std::move(codec); }
  // Pixels; (0, 0) until the first frame fixes it.
  pf::Size outputSize() const { return outputSize_; }
  void setOutputSize(pf::Size size) { outputSize_ = size; }
  // Frames handed on in modes 1 and 2 and SVG frames appended: the number of the next frame.
  long long exportFrameCounter() const { return exportFrameCounter_; }
  // "jpeg", "avc1" and "hvc1", in that order.
  const std::vector<std::string>& supportedVideoCodecs() const { return supportedVideoCodecs_; }
  // Those of them this system has an encoder for.
  static std::vector<std::string> availableVideoCodecs();

  // ---- Frames ----
  // The general entry: buffered (mode 0), written as a frame file (mode 1), or added to the GIF
  // or movie (mode 2). The first frame fixes outputSize. In modes 1 and 2 the counter moves on
  // whether or not the frame was written, and the frame is done (the handler is told) once it
  // was written or dropped. A null frame is logged and ignored. The bitmap is only read, on the
  // exporter's threads, until the frame is done. A GIF or movie frame handed over with the very
  // bitmap of the frame before repeats it: the GIF takes its quantised pixels again, the movie
  // its converted picture (and, for Motion-JPEG, its coded bytes), instead of working them out
  // again. The file is the same as when each frame is worked out.
  void addFrame(std::shared_ptr<const pf::Bitmap> image, double duration);
  // A frame file's ready-encoded bytes (PDF pages); mode 1 only, else logged and ignored.
  void addFrameData(std::vector<std::uint8_t> data, double duration);

  // Called through the run loop on the main thread once per frame handed over in modes 1 and 2,
  // when it is done (written, or dropped by a failure or an abandon). Never after the exporter
  // is gone. Empty: nobody is told.
  void setFrameDoneHandler(std::function<void()> handler);
  // Frames handed over in modes 1 and 2 that are not done yet.
  long long framesInFlight() const;
  // Frames handed over in modes 1 and 2 since the export started.
  long long framesHandedOver() const;

  // Animated SVG: the text starts with `header` (the opening svg element, symbols and the
  // background); each frame is a group shown only during its own time slice.
  void startExportSVGWithArtboardString(std::string header);
  // false (logged) for an empty fragment or a duration that is not above 0.
  bool exportAddFrameStringToSVG(const std::string& fragment, double duration);

  // Finishing: the SVG written atomically, the GIF completed and written atomically, the movie
  // completed and renamed over its target, the frame files renamed to their names. false (logged,
  // reason kept) on failure, which leaves nothing new under the targets' names.
  bool finishExportSVG();
  bool finishExportGIF();
  bool finishExportMOV();
  bool finishExportFrameFiles();
  // The finish of the current format, once the frames in flight are done.
  bool finishExport();
  // The same on the exporter's threads: `completion(written)` runs on the main thread through
  // the run loop (not at all when the exporter goes first). The export must not be touched
  // until then, except to abandon it.
  void finishExportInBackground(std::function<void(bool written)> completion);
  // Drops whatever the export wrote or assembled so far, once the frames in flight stopped;
  // nothing new remains on disk. Blocks for at most the frames being encoded at the moment.
  void abandonExport();
  // The same without blocking: frames not started are dropped at once, and `completion` runs on
  // the main thread through the run loop once nothing of the export remains on disk (when the
  // exporter goes first, its destructor waits for that). For a GIF not yet being finished that
  // is at once: frames still being quantised stop and are dropped after the completion.
  void abandonExportInBackground(std::function<void()> completion);

  // The lower-level steps the above use; the encoding ones hand the frame to the queues.
  bool exportFrameImageToFile(std::shared_ptr<const pf::Bitmap> image);
  bool exportFrameDataToFile(std::vector<std::uint8_t> data);
  bool startExportGIF();
  bool exportAddFrameImageToGIF(std::shared_ptr<const pf::Bitmap> image, double duration);
  bool exportAddFrameImageToMOV(std::shared_ptr<const pf::Bitmap> image, double duration);

  // The numbered file of a frame: "<base>_<number>.<format>" in the folder of exportPath, with
  // 2 to 6 digits by expectedFrames.
  std::filesystem::path frameFilePath(long long frameNumber) const;
  // The name alone, for an export of `expectedFrames` frames: "walk_00.png" for frame 0 of 29.
  static std::string frameFileName(const std::string& baseName, long long frameNumber, long long expectedFrames,
                                   const std::string& format);

  // What the encoders did for the frames of this export done so far: a GIF frame is quantised, a
  // movie frame converted to the encoder's pixels and encoded, each of them only when the frame
  // does not repeat the one before (see addFrame).
  struct EncodingWork {
    long long quantized = 0;  // GIF frames
    long long converted = 0;  // movie frames
    long long encoded = 0;    // movie frames
  };
  EncodingWork encodingWork() const;

  // The first failure of this export in the system's or the encoder's words; empty when none.
  // A failure on the exporter's threads shows here as soon as it happened.
  bool hasFailed() const;
  std::string failureReason() const;

  // ---- Frame buffer (mode 0) ----
  std::size_t frameBufferCount() const { return animationFrames_.size(); }
  // PNG data of a frame (a bitmap entry is encoded on the fly); nullopt (logged) past the end.
  std::optional<std::vector<std::uint8_t>> getImageDataForFrameNumber(long long index) const;
  // The frame as a bitmap (a data entry is decoded); nullptr (logged) past the end.
  std::shared_ptr<const pf::Bitmap> getImageForFrameNumber(long long index) const;
  // Whether the entry is kept as PNG data rather than as the bitmap.
  bool isFrameBufferedAsData(long long index) const;

  // ---- Class operations ----
  // PNG of the bitmap; nullopt for none.
  static std::optional<std::vector<std::uint8_t>> getPNGDataForImage(const pf::Bitmap* image);
  // The frame as a GIF takes it: without a matte as it is; with one, laid onto the (opaque)
  // matte, every pixel with any coverage made opaque and fully transparent pixels kept so.
  static pf::Bitmap gifImageWithImage(const pf::Bitmap& image, const std::optional<pf::Color>& matte);

  // For tests: called on the thread that encodes each frame of modes 1 and 2, with the frame's
  // number, before it is encoded. Set before the export starts.
  void setEncodingObserver(std::function<void(long long frame)> observer) { encodingObserver_ = std::move(observer); }

private:
  using FrameEntry = std::variant<std::shared_ptr<const pf::Bitmap>, std::vector<std::uint8_t>>;
  // What the frames in flight share with the exporter: the writers, the files written so far, the
  // first failure. It outlives the exporter while work still holds it.
  struct Pipeline;

  bool isMovieFormat() const;
  // Keeps the first failure's reason; false for the caller to return.
  bool recordFailure(const std::string& reason);
  // A new pipeline for the next export; the old one is abandoned.
  void startPipeline();
  void startQueues();
  // Blocks until the frames in flight are done.
  void waitForFramesInFlight();
  // Counts a frame handed over; the pipeline tells the handler when it is done.
  void handOver();
  // The finish of `format` over a pipeline whose frames are all done; on any thread.
  static bool finishPipeline(Pipeline& pipeline, const std::string& format, const std::filesystem::path& path,
                             std::optional<std::string> svg);
  // A frame file's bytes in "jpg", "png" or "pdf"; nullopt when encoding fails. Any thread.
  static std::optional<std::vector<std::uint8_t>> encodedFrameFile(const pf::Bitmap& image,
                                                                   const std::string& format);
  // Writes a frame file under a temporary name beside `target`, to be renamed at the finish.
  static void writeFrameFile(Pipeline& pipeline, const std::filesystem::path& target,
                             std::span<const std::uint8_t> data);

  std::vector<FrameEntry> animationFrames_;
  std::vector<double> animationFrameDurations_;
  // GIF delays are whole hundredths: each frame's delay runs from the rounded end of the frames
  // before it to the rounded end of its own, so the rounding never adds up over the frames.
  double gifElapsedSeconds_ = 0.0;
  long long gifElapsedHundredths_ = 0;
  long long gifFramesHandedOver_ = 0;  // the number of the next GIF frame, in file order
  // The picture of the last GIF or movie frame handed over: a frame handed over with it again
  // repeats it.
  std::shared_ptr<const pf::Bitmap> lastFrameImage_;
  long long movieFramesHandedOver_ = 0;
  std::vector<std::string> supportedVideoCodecs_;
  std::optional<std::string> svgExportString_;
  std::shared_ptr<Pipeline> pipeline_;
  std::unique_ptr<pf::WorkQueue> encoders_;  // concurrent: GIF quantising and frame files
  std::unique_ptr<pf::WorkQueue> writer_;    // serial: the movie, and the finishes
  // Shared with the run loop's reports of frames done; gone with the exporter.
  std::shared_ptr<std::function<void()>> frameDoneHandler_;
  std::function<void(long long)> encodingObserver_;
  long long exportFrameCounter_ = 0;
  bool exportAnimationLoopFlag_ = false;
  int animationExportMode_ = kExportModeFrameBuffer;
  std::filesystem::path exportPath_;
  std::string exportFormat_;
  long long expectedFrames_ = 100;
  std::size_t heldFileBytes_ = pf::limits::kAnimatedFileBytes;
  std::optional<pf::Color> exportMatteColor_;
  std::optional<std::string> exportVideoCodec_;
  pf::Size outputSize_;
};

#include "Shared/AnimationExporter/AnimationExporter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <span>
#include <unordered_set>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "Platform/DrawingContext.h"
#include "Platform/Format.h"
#include "Platform/GifWriter.h"
#include "Platform/ImageCodec.h"
#include "Platform/Limits.h"
#include "Platform/PropertyList.h"
#include "Platform/RunLoop.h"
#include "Platform/Surface.h"
#include "Platform/TemporaryFile.h"
#include "Platform/VideoWriter.h"
#include "Platform/WorkQueue.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// JPEG frames: the compression factor the format was always written with.
constexpr double kJpegCompressionFactor = 0.99;
// Transparent parts of a JPEG frame (JPEG has no alpha) and of a movie frame.
constexpr std::uint8_t kMovieBackgroundGrey = 153;  // 0.6
constexpr std::uint8_t kJpegBackgroundGrey = 102;   // 0.4, as the single-image export
// H.264's average bit rate: bits per second per pixel of the frame.
constexpr long long kH264BitsPerPixel = 50;
// The longest run between key frames of H.264 and HEVC movies.
constexpr double kKeyFrameIntervalSeconds = 1.0;

// Why an animated file held in memory was stopped at `bytes`; `kind` names its format.
std::string animatedFileTooLargeReason(const char* kind, std::size_t bytes)
{
  return pf::format("the animated %@ would be larger than %@, more than is held in memory; export fewer or "
                    "simpler frames, or a movie or frame files",
                    std::string(kind),
                    bytes >= (std::size_t{1} << 20) ? pf::format("%ld MB", static_cast<long>(bytes >> 20))
                                                    : pf::format("%ld bytes", static_cast<long>(bytes)));
}

std::optional<pf::VideoWriter::Codec> videoCodecNamed(const std::string& name)
{
  if (name == "jpeg") {
    return pf::VideoWriter::Codec::MotionJpeg;
  }
  if (name == "avc1") {
    return pf::VideoWriter::Codec::H264;
  }
  if (name == "hvc1") {
    return pf::VideoWriter::Codec::Hevc;
  }
  return std::nullopt;
}

// The SVG fragment of one frame with every id it defines, and every reference to one of them,
// prefixed: frames repeat the same element names, and ids must be unique in one document.
// References to ids the fragment does not define (the shared symbols) stay as they are.
std::string withFrameIDs(const std::string& fragment, const std::string& prefix)
{
  std::unordered_set<std::string> defined;
  constexpr std::string_view kID = "id=\"";
  for (std::size_t at = fragment.find(kID); at != std::string::npos; at = fragment.find(kID, at + kID.size())) {
    if (at > 0 && (fragment[at - 1] == ' ' || fragment[at - 1] == '\n' || fragment[at - 1] == '\t')) {
      const std::size_t start = at + kID.size();
      const std::size_t end = fragment.find('"', start);
      if (end != std::string::npos) {
        defined.insert(fragment.substr(start, end - start));
      }
    }
  }
  if (defined.empty()) {
    return fragment;
  }
  std::string result;
  result.reserve(fragment.size() + defined.size() * 2 * prefix.size());
  std::size_t copied = 0;
  // An id's value follows `id="`, a reference's follows `url(#` or `href="#`.
  const auto rewrite = [&](std::size_t valueStart, char terminator) {
    const std::size_t end = fragment.find(terminator, valueStart);
    if (end == std::string::npos || !defined.contains(fragment.substr(valueStart, end - valueStart))) {
      return;
    }
    result.append(fragment, copied, valueStart - copied);
    result += prefix;
    copied = valueStart;
  };
  for (std::size_t at = 0; at < fragment.size(); ++at) {
    if (fragment.compare(at, kID.size(), kID) == 0 && at > 0 &&
        (fragment[at - 1] == ' ' || fragment[at - 1] == '\n' || fragment[at - 1] == '\t')) {
      rewrite(at + kID.size(), '"');
    } else if (fragment.compare(at, 5, "url(#") == 0) {
      rewrite(at + 5, ')');
    } else if (fragment.compare(at, 7, "href=\"#") == 0) {
      rewrite(at + 7, '"');
    }
  }
  result.append(fragment, copied, std::string::npos);
  return result;
}

// A frame of another size than the GIF's, laid at the top-left of a transparent one.
pf::Bitmap fittedTo(const pf::Bitmap& image, int width, int height)
{
  std::optional<pf::Bitmap> fitted = pf::Bitmap::create(width, height);
  const int columns = std::min(width, image.width());
  const int rows = std::min(height, image.height());
  for (int y = 0; y < rows; ++y) {
    std::copy_n(image.row(y).data(), columns, fitted->row(y).data());
  }
  return std::move(*fitted);
}

// The encoding threads yield to the interface: an export that keeps every core busy must not slow
// the window's answers to the pointer. Linux keeps a nice value per thread; each encoding thread
// raises its own once.
void yieldToTheInterface()
{
  constexpr int kEncodingNiceness = 5;
  thread_local bool lowered = false;
  if (!lowered) {
    lowered = true;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kEncodingNiceness) != 0) {
      FeedbackManager::log("Warning, export encoding thread keeps its priority");
    }
  }
}

}  // namespace

// ---- The work in flight ----

struct AnimationExporter::Pipeline {
  struct PendingFile {
    std::filesystem::path temporary;
    std::filesystem::path target;
  };
  struct QuantizedGifFrame {
    std::optional<pf::GifWriter::QuantizedFrame> frame;
    double delay = 0.0;
    bool repeatsPrevious = false;  // the picture of the frame before: not quantised again
  };

  ~Pipeline()
  {
    // Files of an export that was neither finished nor abandoned (its exporter went first).
    for (const PendingFile& file : pendingFiles) {
      pf::discardTemporaryFile(file.temporary);
    }
  }

  // Drops the GIF and the movie (which removes its temporary file) and removes the frame files
  // written under temporary names: nothing of an abandoned export stays on disk.
  void discardOutputs()
  {
    gif.reset();
    movie.reset();
    std::vector<PendingFile> files;
    {
      std::lock_guard<std::mutex> lock(mutex);
      files = std::move(pendingFiles);
      pendingFiles.clear();
    }
    for (const PendingFile& file : files) {
      pf::discardTemporaryFile(file.temporary);
    }
  }

  bool failed() const
  {
    std::lock_guard<std::mutex> lock(mutex);
    return !failureReason.empty();
  }

  bool recordFailure(const std::string& reason)
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (failureReason.empty()) {
      failureReason = reason.empty() ? std::string("unknown error") : reason;
    }
    return false;
  }

  // A frame handed over is done: counted, and the handler told on the main thread.
  void frameDone()
  {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++framesDone;
    }
    if (!tellsMain.load()) {
      return;
    }
    pf::RunLoop::postToMain([handler = frameDoneHandler] {
      if (const std::shared_ptr<std::function<void()>> told = handler.lock(); told && *told) {
        (*told)();
      }
    });
  }

  // Appends GIF frames in their order: the frame `number` is kept until those before it are in,
  // and whichever thread brings the next missing one appends every frame that is then ready.
  void appendGifFrame(long long number, QuantizedGifFrame frame)
  {
    std::unique_lock<std::mutex> lock(mutex);
    waitingGifFrames.emplace(number, std::move(frame));
    if (appendingGif) {
      return;  // the thread appending now takes it in turn
    }
    appendingGif = true;
    while (true) {
      const auto next = waitingGifFrames.find(nextGifFrame);
      if (next == waitingGifFrames.end()) {
        break;
      }
      QuantizedGifFrame ready = std::move(next->second);
      waitingGifFrames.erase(next);
      ++nextGifFrame;
      const bool write = gif && !abandoned.load() && failureReason.empty();
      lock.unlock();
      // Only the appending thread touches the last frame appended.
      if (ready.repeatsPrevious) {
        ready.frame = lastAppendedGifFrame;
      } else {
        lastAppendedGifFrame = ready.frame;
      }
      if (write && !gif->addQuantizedFrame(std::move(ready.frame), ready.delay)) {
        recordFailure(pf::format("frame %ld could not be encoded as GIF", static_cast<long>(number)));
      } else if (write && gif->byteCount() > heldFileBytes) {
        recordFailure(animatedFileTooLargeReason("GIF", heldFileBytes));  // no later frame is written
      }
      frameDone();
      lock.lock();
    }
    appendingGif = false;
  }

  std::atomic<bool> abandoned = false;
  bool finishRequested = false;  // main thread: a finish has been handed to the writer
  std::atomic<bool> tellsMain = false;  // a frame-done handler is set
  std::weak_ptr<std::function<void()>> frameDoneHandler;
  mutable std::mutex mutex;
  std::string failureReason;              // guarded by mutex: the first failure
  long long framesHandedOver = 0;         // guarded by mutex
  long long framesDone = 0;               // guarded by mutex
  std::vector<PendingFile> pendingFiles;  // guarded by mutex: frame files under temporary names
  // The GIF pipeline: frames are quantised on the encoders, several at once, and appended to
  // `gif` in frame order. Who touches `gif`, and when:
  // - It is made on the main thread (startExportGIF, at the first frame) before any frame of
  //   this pipeline is handed to the encoders, and never replaced while the pipeline lives.
  // - Only the thread whose turn it is to append (appendingGif, taken under `mutex`) reads it
  //   and appends to it; it checks under `mutex` that the pipeline is neither abandoned nor
  //   failed, then appends without the lock.
  // - It is reset or moved out (discardOutputs, finishPipeline) only once no frame of this
  //   pipeline is being quantised or appended any more: on the main thread after
  //   waitForFramesInFlight (finishExportGIF, abandonExport), or on the writer queue after the
  //   encoders went idle (finishExportInBackground, abandonExportInBackground). Nothing else
  //   resets it; an abandoned pipeline is left to its own writer job while the exporter goes on
  //   with a new one, whose `gif` is another.
  // The frames are quantised from their pixels alone, with settings fixed in GifWriter, so the
  // file is the same whichever encoder quantised which frame and in whatever order they ended.
  std::unique_ptr<pf::GifWriter> gif;
  std::size_t heldFileBytes = pf::limits::kAnimatedFileBytes;  // the exporter's, when the GIF was made
  std::map<long long, QuantizedGifFrame> waitingGifFrames;  // guarded by mutex
  long long nextGifFrame = 0;                               // guarded by mutex
  bool appendingGif = false;                                // guarded by mutex
  // The frame last appended, for the frames that repeat it; used by the appending thread only.
  std::optional<pf::GifWriter::QuantizedFrame> lastAppendedGifFrame;
  // What the encoders did (see encodingWork).
  std::atomic<long long> gifFramesQuantized = 0;
  std::atomic<long long> movieFramesConverted = 0;
  std::atomic<long long> movieFramesEncoded = 0;
  // The movie, used on the writer queue only (and by the finish, once every frame is done).
  std::unique_ptr<pf::VideoWriter> movie;
  std::optional<pf::VideoWriter::Settings> movieSettings;  // set at the first frame
};

AnimationExporter::AnimationExporter()
    : supportedVideoCodecs_{"jpeg", "avc1", "hvc1"},
      frameDoneHandler_(std::make_shared<std::function<void()>>())
{
  reset();
}

AnimationExporter::~AnimationExporter()
{
  abandonExport();
  encoders_.reset();
  writer_.reset();
}

std::vector<std::string> AnimationExporter::availableVideoCodecs()
{
  std::vector<std::string> codecs;
  for (const char* name : {"jpeg", "avc1", "hvc1"}) {
    if (pf::VideoWriter::isCodecAvailable(*videoCodecNamed(name))) {
      codecs.emplace_back(name);
    }
  }
  return codecs;
}

void AnimationExporter::reset()
{
  releaseResources();
  exportFrameCounter_ = 0;
  expectedFrames_ = 100;
  animationExportMode_ = kExportModeFrameBuffer;
  exportFormat_.clear();
  outputSize_ = {0.0, 0.0};
  startPipeline();
}

void AnimationExporter::releaseResources()
{
  animationFrames_.clear();
  animationFrameDurations_.clear();
  abandonExport();
}

void AnimationExporter::startPipeline()
{
  pipeline_ = std::make_shared<Pipeline>();
  // A handler of its own: frames of an abandoned export that end later tell nobody.
  frameDoneHandler_ = std::make_shared<std::function<void()>>(*frameDoneHandler_);
  pipeline_->frameDoneHandler = frameDoneHandler_;
  pipeline_->tellsMain = static_cast<bool>(*frameDoneHandler_);
  gifElapsedSeconds_ = 0.0;
  gifElapsedHundredths_ = 0;
  gifFramesHandedOver_ = 0;
  movieFramesHandedOver_ = 0;
  lastFrameImage_.reset();
}

void AnimationExporter::startQueues()
{
  if (!encoders_) {
    encoders_ = pf::WorkQueue::concurrent("com.oradel.MorvalisExportEncoding");
  }
  if (!writer_) {
    writer_ = pf::WorkQueue::serial("com.oradel.MorvalisExportWriting");
  }
}

void AnimationExporter::waitForFramesInFlight()
{
  // The writer waits for the encoders in its finishes: the encoders first.
  if (encoders_) {
    encoders_->waitUntilIdle();
  }
  if (writer_) {
    writer_->waitUntilIdle();
  }
}

void AnimationExporter::setFrameDoneHandler(std::function<void()> handler)
{
  *frameDoneHandler_ = std::move(handler);
  pipeline_->tellsMain = static_cast<bool>(*frameDoneHandler_);
}

long long AnimationExporter::framesInFlight() const
{
  std::lock_guard<std::mutex> lock(pipeline_->mutex);
  return pipeline_->framesHandedOver - pipeline_->framesDone;
}

long long AnimationExporter::framesHandedOver() const
{
  std::lock_guard<std::mutex> lock(pipeline_->mutex);
  return pipeline_->framesHandedOver;
}

void AnimationExporter::handOver()
{
  std::lock_guard<std::mutex> lock(pipeline_->mutex);
  ++pipeline_->framesHandedOver;
}

void AnimationExporter::abandonExport()
{
  const std::shared_ptr<Pipeline> pipeline = pipeline_;
  if (pipeline) {
    pipeline->abandoned = true;
  }
  if (encoders_) {
    encoders_->cancelPending();
  }
  if (writer_) {
    writer_->cancelPending();
  }
  waitForFramesInFlight();
  svgExportString_.reset();
  if (pipeline) {
    pipeline->discardOutputs();
  }
}

void AnimationExporter::abandonExportInBackground(std::function<void()> completion)
{
  const std::shared_ptr<Pipeline> pipeline = pipeline_;
  pipeline->abandoned = true;
  svgExportString_.reset();
  startQueues();
  encoders_->cancelPending();
  writer_->cancelPending();
  // A GIF is assembled in memory and only its finish writes it: until a finish is asked for,
  // nothing of it is on disk, and the abandon is over at once. The frames being quantised stop
  // within a few rows and drop their work on their own threads; the caller does not wait for
  // threads that yield to the interface, which a busy machine may hold back for a while.
  const bool nothingOnDisk = exportFormat_ == "gif" && !pipeline->finishRequested;
  if (nothingOnDisk && completion) {
    pf::RunLoop::postToMain(std::exchange(completion, nullptr));
  }
  // The encoders stop at the end of their frame; the writer then clears what was written. The
  // exporter's destructor drops this if it has not started and waits for it if it has; the
  // pipeline's own destructor then removes the files.
  writer_->post([pipeline, encoders = encoders_.get(), completion = std::move(completion)] {
    encoders->waitUntilIdle();
    pipeline->discardOutputs();
    if (completion) {
      pf::RunLoop::postToMain(completion);
    }
  });
  startPipeline();
}

bool AnimationExporter::hasFailed() const
{
  return pipeline_->failed();
}

AnimationExporter::EncodingWork AnimationExporter::encodingWork() const
{
  return {pipeline_->gifFramesQuantized.load(), pipeline_->movieFramesConverted.load(),
          pipeline_->movieFramesEncoded.load()};
}

std::string AnimationExporter::failureReason() const
{
  std::lock_guard<std::mutex> lock(pipeline_->mutex);
  return pipeline_->failureReason;
}

bool AnimationExporter::recordFailure(const std::string& reason)
{
  return pipeline_->recordFailure(reason);
}

bool AnimationExporter::isMovieFormat() const
{
  return exportFormat_ == "mov" || exportFormat_ == "mpeg4" || exportFormat_ == "mp4";
}

// ---- Frames ----

void AnimationExporter::addFrame(std::shared_ptr<const pf::Bitmap> image, double duration)
{
  if (!image) {
    FeedbackManager::log("Error, can't add frame %@, to frame buffer array %@", std::string("(null)"),
                         pf::format("(%ld frames)", static_cast<long>(animationFrames_.size())));
    return;
  }
  if (outputSize_.width == 0) {
    outputSize_ = {static_cast<double>(image->width()), static_cast<double>(image->height())};
  }
  switch (animationExportMode_) {
  case kExportModeFrameBuffer:
    if (static_cast<std::int64_t>(image->width()) * image->height() >= kFrameBufferPNGPixels) {
      std::optional<std::vector<std::uint8_t>> png = getPNGDataForImage(image.get());
      if (png) {
        animationFrames_.emplace_back(std::move(*png));
      } else {
        animationFrames_.emplace_back(std::move(image));
      }
    } else {
      animationFrames_.emplace_back(std::move(image));
    }
    animationFrameDurations_.push_back(duration);
    return;
  case kExportModeImages:
    exportFrameImageToFile(std::move(image));
    break;
  case kExportModeAnimatedFile:
    if (exportFormat_ == "gif") {
      exportAddFrameImageToGIF(std::move(image), duration);
    } else if (isMovieFormat()) {
      exportAddFrameImageToMOV(std::move(image), duration);
    } else {
      // Nothing to write it into; it is done at once.
      handOver();
      pipeline_->frameDone();
    }
    break;
  default:
    break;
  }
  ++exportFrameCounter_;
}

void AnimationExporter::addFrameData(std::vector<std::uint8_t> data, double duration)
{
  (void)duration;
  if (animationExportMode_ != kExportModeImages) {
    FeedbackManager::log("Error, addFrameData used but animationExportMode is not _EXPORT_MODE_IMAGES");
    return;
  }
  exportFrameDataToFile(std::move(data));
  ++exportFrameCounter_;
}

// ---- Frame files ----

std::filesystem::path AnimationExporter::frameFilePath(long long frameNumber) const
{
  return exportPath_.parent_path() /
         frameFileName(exportPath_.stem().string(), frameNumber, expectedFrames_, exportFormat_);
}

std::string AnimationExporter::frameFileName(const std::string& baseName, long long frameNumber,
                                             long long expectedFrames, const std::string& format)
{
  const char* numberFormat = "%@_%06ld.%@";
  if (expectedFrames < 100) {
    numberFormat = "%@_%02ld.%@";
  } else if (expectedFrames < 1000) {
    numberFormat = "%@_%03ld.%@";
  } else if (expectedFrames < 10000) {
    numberFormat = "%@_%04ld.%@";
  } else if (expectedFrames <= 99999) {
    numberFormat = "%@_%05ld.%@";
  }
  return pf::format(numberFormat, baseName, static_cast<long>(frameNumber), format);
}

bool AnimationExporter::exportFrameDataToFile(std::vector<std::uint8_t> data)
{
  if (data.empty() || exportPath_.empty() || exportFormat_.empty()) {
    return false;
  }
  startQueues();
  handOver();
  encoders_->post([pipeline = pipeline_, target = frameFilePath(exportFrameCounter_), data = std::move(data),
                   observer = encodingObserver_, number = exportFrameCounter_] {
    yieldToTheInterface();
    if (!pipeline->abandoned.load()) {
      if (observer) {
        observer(number);
      }
      writeFrameFile(*pipeline, target, data);
    }
    pipeline->frameDone();
  });
  return true;
}

bool AnimationExporter::exportFrameImageToFile(std::shared_ptr<const pf::Bitmap> image)
{
  if (exportFormat_ != "jpg" && exportFormat_ != "png" && exportFormat_ != "pdf") {
    FeedbackManager::log("Error, unsupported export format '%@'", exportFormat_);
    FeedbackManager::log("Error generating frame image data for export of frame #%ld",
                         static_cast<long>(exportFrameCounter_));
    return recordFailure(pf::format("the format '%@' cannot hold frames", exportFormat_));
  }
  if (exportPath_.empty()) {
    return false;
  }
  startQueues();
  handOver();
  encoders_->post([pipeline = pipeline_, image = std::move(image), format = exportFormat_,
                   target = frameFilePath(exportFrameCounter_), observer = encodingObserver_,
                   number = exportFrameCounter_] {
    yieldToTheInterface();
    if (!pipeline->abandoned.load()) {
      if (observer) {
        observer(number);
      }
      std::optional<std::vector<std::uint8_t>> data = encodedFrameFile(*image, format);
      if (!data) {
        FeedbackManager::log("Error generating frame image data for export of frame #%ld", static_cast<long>(number));
        pipeline->recordFailure(pf::format("frame %ld could not be encoded", static_cast<long>(number)));
      } else {
        writeFrameFile(*pipeline, target, *data);
      }
    }
    pipeline->frameDone();
  });
  return true;
}

void AnimationExporter::writeFrameFile(Pipeline& pipeline, const std::filesystem::path& target,
                                       std::span<const std::uint8_t> data)
{
  const std::filesystem::path temporary = pf::temporaryPathBeside(target);
  std::string reason;
  if (!pf::writeFileAtomically(temporary, data, &reason)) {
    FeedbackManager::log("Error exporting frame file %@", target.string());
    pipeline.recordFailure(reason);
    return;
  }
  std::lock_guard<std::mutex> lock(pipeline.mutex);
  if (pipeline.abandoned.load()) {
    pf::discardTemporaryFile(temporary);  // abandoned while it was being written
    return;
  }
  pipeline.pendingFiles.push_back({temporary, target});
}

std::optional<std::vector<std::uint8_t>> AnimationExporter::encodedFrameFile(const pf::Bitmap& image,
                                                                             const std::string& format)
{
  if (format == "jpg") {
    return pf::encodeJpeg(image, kJpegCompressionFactor,
                          {kJpegBackgroundGrey, kJpegBackgroundGrey, kJpegBackgroundGrey, 255});
  }
  if (format == "png") {
    return pf::encodePng(image);
  }
  // A page of the frame's size showing the frame's pixels.
  const pf::Size size{static_cast<double>(image.width()), static_cast<double>(image.height())};
  std::optional<pf::Surface> page = pf::Surface::pdf(size);
  if (!page) {
    return std::nullopt;
  }
  {
    pf::DrawingContext context(*page);
    // Bitmaps are drawn y-up inside their box; the page is y-down.
    context.translate(0, size.height);
    context.scale(1, -1);
    context.drawBitmap(image, {0, 0, size.width, size.height}, 1.0);
  }
  if (!page->finish()) {
    return std::nullopt;
  }
  return page->takeData();
}

bool AnimationExporter::finishExportFrameFiles()
{
  waitForFramesInFlight();
  return finishPipeline(*pipeline_, exportFormat_, exportPath_, std::nullopt);
}

// ---- Animated SVG ----

void AnimationExporter::startExportSVGWithArtboardString(std::string header)
{
  svgExportString_ = std::move(header);
}

bool AnimationExporter::exportAddFrameStringToSVG(const std::string& fragment, double duration)
{
  if (!(duration > 0.0) || !std::isfinite(duration) || fragment.empty()) {
    FeedbackManager::log("Error, exportAddFrameStringToSVG with no duration or svg string lengh");
    return false;
  }
  if (hasFailed()) {
    return false;  // a failed export takes no further frame
  }
  if (!svgExportString_) {
    svgExportString_.emplace();
  }
  const long n = static_cast<long>(exportFrameCounter_);
  // More frames than announced still get key times within the animation.
  const double total = static_cast<double>(std::max(expectedFrames_, exportFrameCounter_ + 1));
  std::string& svg = *svgExportString_;
  // Ids without blanks, the group's and its animation's each its own.
  const std::string frameID = pf::format("frame_%ld", n);
  std::string frame = pf::format("<g id=\"%@\" display=\"none\">\n", frameID);
  frame += withFrameIDs(fragment, frameID + "_");
  frame += pf::format("<animate id=\"%@_display\" attributeName=\"display\" values=\"none;inline;none;none\" "
                      "keyTimes=\"0;%g;%g;1\" dur=\"%gs\" begin=\"0s\" repeatCount=\"%@\"/>\n",
                      frameID, static_cast<double>(n) / total, static_cast<double>(n + 1) / total, duration * total,
                      std::string(exportAnimationLoopFlag_ ? "indefinite" : "1"));
  frame += "</g>\n";
  if (svg.size() + frame.size() > heldFileBytes_) {
    svgExportString_.reset();  // given back at once: the export stops at its next step
    return recordFailure(animatedFileTooLargeReason("SVG", heldFileBytes_));
  }
  svg += frame;
  ++exportFrameCounter_;
  return true;
}

bool AnimationExporter::finishExportSVG()
{
  if (!svgExportString_) {
    return false;
  }
  std::optional<std::string> svg = std::move(svgExportString_);
  svgExportString_.reset();
  return finishPipeline(*pipeline_, "svg", exportPath_, std::move(svg));
}

// ---- Animated GIF ----

pf::Bitmap AnimationExporter::gifImageWithImage(const pf::Bitmap& image, const std::optional<pf::Color>& matte)
{
  if (!matte) {
    return image;
  }
  pf::Bitmap::Rgba8 under = pf::Bitmap::rgba8(*matte);
  under.alpha = 255;
  pf::Bitmap composite = image.flattenedOnto(under);
  for (int y = 0; y < image.height(); ++y) {
    std::span<const std::uint32_t> source = image.row(y);
    std::span<std::uint32_t> target = composite.row(y);
    for (int x = 0; x < image.width(); ++x) {
      if ((source[x] >> 24) == 0) {
        target[x] = 0;  // no coverage stays transparent
      }
    }
  }
  return composite;
}

bool AnimationExporter::startExportGIF()
{
  const int width = static_cast<int>(std::floor(outputSize_.width));
  const int height = static_cast<int>(std::floor(outputSize_.height));
  if (!pf::Bitmap::isAllowedSize(width, height)) {
    return recordFailure(pf::format("an animated GIF of %d x %d pixels is not possible", width, height));
  }
  pipeline_->heldFileBytes = heldFileBytes_;  // before any frame of this GIF is appended
  pipeline_->gif = std::make_unique<pf::GifWriter>(width, height,
                                                   exportAnimationLoopFlag_ ? std::optional<int>(0) : std::nullopt);
  return true;
}

bool AnimationExporter::exportAddFrameImageToGIF(std::shared_ptr<const pf::Bitmap> image, double duration)
{
  if (!pipeline_->gif && !hasFailed()) {
    startExportGIF();
  }
  if (!pipeline_->gif) {
    FeedbackManager::log("Error, could not add animation fram to gif export, no CGImageDestination");
    return false;
  }
  // A negative or NaN duration counts as none, as the writer would take it.
  const double elapsed = gifElapsedSeconds_ + (std::isfinite(duration) && duration > 0.0 ? duration : 0.0);
  const long long elapsedHundredths = std::llround(std::min(elapsed * 100.0, 1e15));
  const long long delay = elapsedHundredths - gifElapsedHundredths_;
  gifElapsedSeconds_ = elapsed;
  gifElapsedHundredths_ = elapsedHundredths;
  const int width = static_cast<int>(std::floor(outputSize_.width));
  const int height = static_cast<int>(std::floor(outputSize_.height));
  // The same picture as the frame before is the same quantised frame: it is not quantised again.
  const bool repeatsPrevious = image == lastFrameImage_ && gifFramesHandedOver_ > 0;
  lastFrameImage_ = image;
  startQueues();
  handOver();
  encoders_->post([pipeline = pipeline_, image = repeatsPrevious ? nullptr : std::move(image),
                   matte = exportMatteColor_, width, height, number = gifFramesHandedOver_++,
                   delaySeconds = static_cast<double>(delay) / 100.0, repeatsPrevious, observer = encodingObserver_] {
    yieldToTheInterface();
    Pipeline::QuantizedGifFrame quantized;
    quantized.delay = delaySeconds;
    quantized.repeatsPrevious = repeatsPrevious;
    if (!repeatsPrevious && !pipeline->abandoned.load() && !pipeline->failed()) {
      if (observer) {
        observer(number);
      }
      pf::Bitmap frame = gifImageWithImage(*image, matte);
      if (frame.width() != width || frame.height() != height) {
        frame = fittedTo(frame, width, height);
      }
      // An abandon stops the frame mid-way: nothing waits for work that will be thrown away.
      quantized.frame = pf::GifWriter::quantize(frame, [&pipeline] { return pipeline->abandoned.load(); });
      ++pipeline->gifFramesQuantized;
    } else if (repeatsPrevious && observer && !pipeline->abandoned.load() && !pipeline->failed()) {
      observer(number);
    }
    pipeline->appendGifFrame(number, std::move(quantized));
  });
  return true;
}

bool AnimationExporter::finishExportGIF()
{
  lastFrameImage_.reset();
  waitForFramesInFlight();
  return finishPipeline(*pipeline_, "gif", exportPath_, std::nullopt);
}

// ---- Movie ----

bool AnimationExporter::exportAddFrameImageToMOV(std::shared_ptr<const pf::Bitmap> image, double duration)
{
  if (!pipeline_->movieSettings) {
    std::string codecName = "jpeg";
    if (exportVideoCodec_) {
      const auto& supported = supportedVideoCodecs_;
      if (std::find(supported.begin(), supported.end(), *exportVideoCodec_) != supported.end()) {
        codecName = *exportVideoCodec_;
      } else {
        FeedbackManager::log(
            "Warning, AnimationExported exportVideoCodec '%@' is not in supportedVideoCodecs, resetting to JPEG",
            *exportVideoCodec_);
      }
    }
    pf::VideoWriter::Settings settings;
    settings.container = exportFormat_ == "mov" ? pf::VideoWriter::Container::QuickTime
                                                : pf::VideoWriter::Container::Mpeg4;
    settings.codec = *videoCodecNamed(codecName);
    settings.width = static_cast<int>(std::floor(outputSize_.width));
    settings.height = static_cast<int>(std::floor(outputSize_.height));
    settings.framesPerSecond = duration > 0.0 && std::isfinite(duration) ? 1.0 / duration : 30.0;
    if (settings.codec == pf::VideoWriter::Codec::H264) {
      settings.averageBitRate = static_cast<long long>(settings.width) * kH264BitsPerPixel * settings.height;
    }
    settings.keyFrameIntervalSeconds = kKeyFrameIntervalSeconds;
    settings.background = {kMovieBackgroundGrey, kMovieBackgroundGrey, kMovieBackgroundGrey, 255};
    pipeline_->movieSettings = settings;
  }
  // Each frame starts where the frames before it end; the writer keeps the stamps unique.
  const double time = static_cast<double>(exportFrameCounter_) * duration;
  // The same picture as the frame before is shown again from the converted frame the writer kept.
  const bool repeatsPrevious = image == lastFrameImage_ && movieFramesHandedOver_ > 0;
  lastFrameImage_ = image;
  ++movieFramesHandedOver_;
  startQueues();
  handOver();
  writer_->post([pipeline = pipeline_, image = repeatsPrevious ? nullptr : std::move(image), repeatsPrevious, time,
                 path = exportPath_, settings = *pipeline_->movieSettings, number = exportFrameCounter_,
                 observer = encodingObserver_] {
    yieldToTheInterface();
    if (!pipeline->abandoned.load() && !pipeline->failed()) {
      if (observer) {
        observer(number);
      }
      if (!pipeline->movie) {
        std::string reason;
        pipeline->movie = pf::VideoWriter::open(path, settings, &reason);
        if (!pipeline->movie) {
          pipeline->recordFailure(reason);
          FeedbackManager::log("Error, could not add animation frame to mov export, no exportAVAssetWriter");
        }
      }
      if (pipeline->movie) {
        pf::VideoWriter& movie = *pipeline->movie;
        if (!(repeatsPrevious ? movie.addRepeatedFrame(time) : movie.addFrame(*image, time))) {
          FeedbackManager::log("Error, failed to create pixel buffer for mov frame #%ld", static_cast<long>(number));
          pipeline->recordFailure(movie.failureReason().empty() ? "the frame before could not be shown again"
                                                                : movie.failureReason());
        }
        pipeline->movieFramesConverted = movie.framesConverted();
        pipeline->movieFramesEncoded = movie.framesEncoded();
      }
    }
    pipeline->frameDone();
  });
  return true;
}

bool AnimationExporter::finishExportMOV()
{
  lastFrameImage_.reset();
  waitForFramesInFlight();
  return finishPipeline(*pipeline_, exportFormat_, exportPath_, std::nullopt);
}

// ---- Finishing ----

bool AnimationExporter::finishExport()
{
  if (exportFormat_ == "gif") {
    return finishExportGIF();
  }
  if (isMovieFormat()) {
    return finishExportMOV();
  }
  if (exportFormat_ == "svg") {
    return finishExportSVG();
  }
  return finishExportFrameFiles();
}

void AnimationExporter::finishExportInBackground(std::function<void(bool written)> completion)
{
  startQueues();
  std::optional<std::string> svg;
  if (exportFormat_ == "svg") {
    svg = std::move(svgExportString_);
    svgExportString_.reset();
  }
  pipeline_->finishRequested = true;
  lastFrameImage_.reset();
  writer_->post([pipeline = pipeline_, encoders = encoders_.get(), format = exportFormat_, path = exportPath_,
                 svg = std::move(svg), completion = std::move(completion)]() mutable {
    encoders->waitUntilIdle();
    const bool written = finishPipeline(*pipeline, format, path, std::move(svg));
    if (completion) {
      pf::RunLoop::postToMain([completion = std::move(completion), written] { completion(written); });
    }
  });
}

bool AnimationExporter::finishPipeline(Pipeline& pipeline, const std::string& format,
                                       const std::filesystem::path& path, std::optional<std::string> svg)
{
  if (format == "gif") {
    if (!pipeline.gif) {
      FeedbackManager::log("Error finishExportGIF failed, no cgAnimationDestination");
      return pipeline.recordFailure("the animated GIF has no frames");
    }
    std::unique_ptr<pf::GifWriter> writer = std::move(pipeline.gif);
    if (pipeline.failed()) {
      return false;
    }
    std::optional<std::vector<std::uint8_t>> bytes = writer->finish();
    std::string reason = "the animated GIF could not be completed";
    if (!bytes || !pf::writeFileAtomically(path, *bytes, &reason)) {
      FeedbackManager::log("Error finishExportGIF failed, cgAnimationDestination: %@", path.string());
      return pipeline.recordFailure(reason);
    }
    return true;
  }
  if (format == "mov" || format == "mpeg4" || format == "mp4") {
    if (!pipeline.movie) {
      FeedbackManager::log("ERROR finishExportMOV with no exportAVAssetWriter");
      return pipeline.recordFailure("the movie has no frames");
    }
    std::unique_ptr<pf::VideoWriter> writer = std::move(pipeline.movie);
    if (pipeline.failed()) {
      return false;  // the writer removes its temporary file
    }
    if (!writer->finish()) {
      FeedbackManager::log("Animation export file writing error. AVAssetWriter status: %ld Error: %@", 3L,
                           writer->failureReason());
      return pipeline.recordFailure(writer->failureReason());
    }
    return true;
  }
  if (format == "svg") {
    if (!svg || pipeline.failed()) {
      return false;
    }
    *svg += "</svg>\n";
    std::string reason;
    if (!pf::writeFileAtomically(
            path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(svg->data()), svg->size()),
            &reason)) {
      FeedbackManager::log("Error exporting SVG to file, path: %@ error: %@", path.string(), reason);
      return pipeline.recordFailure(reason);
    }
    return true;
  }
  std::vector<Pipeline::PendingFile> files;
  {
    std::lock_guard<std::mutex> lock(pipeline.mutex);
    files = std::move(pipeline.pendingFiles);
    pipeline.pendingFiles.clear();
  }
  bool written = !pipeline.failed();
  for (const Pipeline::PendingFile& file : files) {
    if (!written) {
      pf::discardTemporaryFile(file.temporary);
      continue;
    }
    std::string reason;
    if (!pf::commitTemporaryFile(file.temporary, file.target, &reason)) {
      FeedbackManager::log("Error exporting frame file %@", file.target.string());
      written = pipeline.recordFailure(reason);
    }
  }
  return written;
}

// ---- Frame buffer ----

bool AnimationExporter::isFrameBufferedAsData(long long index) const
{
  return index >= 0 && index < static_cast<long long>(animationFrames_.size()) &&
         std::holds_alternative<std::vector<std::uint8_t>>(animationFrames_[static_cast<std::size_t>(index)]);
}

std::optional<std::vector<std::uint8_t>> AnimationExporter::getImageDataForFrameNumber(long long index) const
{
  if (index < 0 || index >= static_cast<long long>(animationFrames_.size())) {
    FeedbackManager::log("ERROR: Trying to get frame #%ld from fram buffer with only %ld frames",
                         static_cast<long>(index), static_cast<long>(animationFrames_.size()));
    return std::nullopt;
  }
  const FrameEntry& entry = animationFrames_[static_cast<std::size_t>(index)];
  if (const auto* data = std::get_if<std::vector<std::uint8_t>>(&entry)) {
    return *data;
  }
  return getPNGDataForImage(std::get<std::shared_ptr<const pf::Bitmap>>(entry).get());
}

std::shared_ptr<const pf::Bitmap> AnimationExporter::getImageForFrameNumber(long long index) const
{
  if (index < 0 || index >= static_cast<long long>(animationFrames_.size())) {
    FeedbackManager::log("ERROR: Trying to get frame #%ld from fram buffer with only %ld frames",
                         static_cast<long>(index), static_cast<long>(animationFrames_.size()));
    return nullptr;
  }
  const FrameEntry& entry = animationFrames_[static_cast<std::size_t>(index)];
  if (const auto* data = std::get_if<std::vector<std::uint8_t>>(&entry)) {
    std::optional<pf::DecodedBitmap> decoded = pf::decodePng(*data);
    return decoded ? std::make_shared<const pf::Bitmap>(std::move(decoded->bitmap)) : nullptr;
  }
  return std::get<std::shared_ptr<const pf::Bitmap>>(entry);
}

std::optional<std::vector<std::uint8_t>> AnimationExporter::getPNGDataForImage(const pf::Bitmap* image)
{
  if (image == nullptr) {
    return std::nullopt;
  }
  return pf::encodePng(*image);
}

#include "MorvNode/Document/MVImageExport.h"

#include "MorvNode/Document/MVArtworkRenderer.h"
#include "MorvNode/Document/MVDocument.h"
#include "Platform/Allocator.h"
#include "Platform/RunLoop.h"
#include "Platform/WorkQueue.h"

MVImageExport::MVImageExport(MVDocument& document) : document_(document) {}

MVImageExport::~MVImageExport()
{
  aliveToken_.reset();
  cancel();
  queue_.reset();  // waits for the export's thread, which then writes nothing
}

bool MVImageExport::start(const std::filesystem::path& path, MVAnimationExportProgress* progress)
{
  if (running_) {
    return false;
  }
  std::optional<MVDocumentExport::Job> job = MVDocumentExport::prepareExport(document_, path);
  if (!job) {
    return false;
  }
  if (!renderer_) {
    renderer_ = std::make_shared<MVArtworkRenderer>(document_.nodeController());
  }
  if (!queue_) {
    queue_ = pf::WorkQueue::serial("com.oradel.MorvalisImageExport");
  }
  running_ = true;
  progress_ = progress;
  path_ = path;
  format_ = job->format;
  work_ = std::make_shared<Work>();
  const std::uint64_t serial = ++serial_;
  if (progress_ != nullptr) {
    progress_->animationExportProgress("Writing to file...", path.filename().string(), std::nullopt);
  }
  queue_->post([job = std::move(*job), renderer = renderer_, work = work_, observer = workObserver_, serial,
                alive = std::weak_ptr<int>(aliveToken_), this] {
    if (observer) {
      observer();
    }
    std::string reason;
    const MVDocumentExport::RunResult result = MVDocumentExport::runExport(
        job, *renderer, &work->cancelled, &reason, [&work] { return !work->endClaimed.exchange(true); });
    // The drawing and the encoding freed their buffers: their pages go back now.
    pf::releaseFreedHeap();
    pf::RunLoop::postToMain([alive, this, serial, result, reason] {
      if (alive.lock()) {
        finished(serial, result, reason);
      }
    });
  });
  return true;
}

void MVImageExport::cancel()
{
  if (!running_) {
    return;
  }
  work_->cancelled.store(true);
  if (renderer_) {
    renderer_->cancelRendering();
  }
  // Nothing is on disk until the thread writes the file, and it writes nothing once the cancel
  // has claimed the end: the window need not wait for a large picture's drawing or encoding.
  if (!work_->endClaimed.exchange(true)) {
    pf::RunLoop::postToMain(
        [alive = std::weak_ptr<int>(aliveToken_), this, serial = serial_] {
          if (alive.lock()) {
            finished(serial, MVDocumentExport::RunResult::Cancelled, "");
          }
        });
  }
}

void MVImageExport::finished(std::uint64_t serial, MVDocumentExport::RunResult result, const std::string& reason)
{
  if (!running_ || serial != serial_) {
    return;  // ended by its cancel already
  }
  running_ = false;
  MVAnimationExportProgress::Outcome outcome = MVAnimationExportProgress::Outcome::Cancelled;
  if (result == MVDocumentExport::RunResult::Written) {
    outcome = MVAnimationExportProgress::Outcome::Written;
    document_.announceExport(path_);
  } else if (result == MVDocumentExport::RunResult::Failed) {
    outcome = MVAnimationExportProgress::Outcome::Failed;
    MVDocumentExport::reportFailure(format_, path_, reason);
  }
  MVAnimationExportProgress* progress = progress_;
  progress_ = nullptr;
  if (progress != nullptr) {
    progress->animationExportFinished(outcome);
  }
}

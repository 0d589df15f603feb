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
  cancelFlag_ = std::make_shared<std::atomic<bool>>(false);
  if (progress_ != nullptr) {
    progress_->animationExportProgress("Writing to file...", path.filename().string(), std::nullopt);
  }
  queue_->post([job = std::move(*job), renderer = renderer_, cancel = cancelFlag_, observer = workObserver_,
                alive = std::weak_ptr<int>(aliveToken_), this] {
    if (observer) {
      observer();
    }
    std::string reason;
    const MVDocumentExport::RunResult result = MVDocumentExport::runExport(job, *renderer, cancel.get(), &reason);
    // The drawing and the encoding freed their buffers: their pages go back now.
    pf::releaseFreedHeap();
    pf::RunLoop::postToMain([alive, this, result, reason] {
      if (alive.lock()) {
        finished(result, reason);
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
  cancelFlag_->store(true);
  if (renderer_) {
    renderer_->cancelRendering();
  }
}

void MVImageExport::finished(MVDocumentExport::RunResult result, const std::string& reason)
{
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

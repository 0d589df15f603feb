#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "MorvNode/Document/MVAnimationExportProgress.h"
#include "MorvNode/Document/MVDocumentExport.h"

class MVArtworkRenderer;
class MVDocument;

namespace pf {
class WorkQueue;
}

// A single-image export that keeps the window live: the export is taken on the main thread
// (MVDocumentExport::prepareExport: settings, the artwork's frame, SVG text), then drawn,
// encoded and written atomically on a thread of its own, and its end comes back through the run
// loop. Cancel stops the drawing at its next element and the export at its next step, and
// nothing is written; the end is told only once the work has stopped. A written file is
// announced as the synchronous export announces it (MVDocument::exportWritten and the desktop
// notification); a failure is alerted with its reason. Reports go to an MVAnimationExportProgress
// (its labels and its end). Called on the main thread; the document outlives this.
class MVImageExport {
public:
  explicit MVImageExport(MVDocument& document);
  // A running export is cancelled; waits for its thread to stop (nothing is left on disk).
  ~MVImageExport();
  MVImageExport(const MVImageExport&) = delete;
  MVImageExport& operator=(const MVImageExport&) = delete;

  // Starts the export to `path` with the document's settings; `progress` (not owned, may be null)
  // hears of its end. false when the settings refuse it (alerted) or one is running.
  bool start(const std::filesystem::path& path, MVAnimationExportProgress* progress);
  // Asks the running export to stop; its end (Cancelled) follows through the run loop.
  void cancel();
  bool isRunning() const { return running_; }

  // For tests: called on the export's thread before it draws.
  void setWorkObserver(std::function<void()> observer) { workObserver_ = std::move(observer); }

private:
  void finished(MVDocumentExport::RunResult result, const std::string& reason);

  MVDocument& document_;
  std::shared_ptr<MVArtworkRenderer> renderer_;
  std::unique_ptr<pf::WorkQueue> queue_;
  std::shared_ptr<std::atomic<bool>> cancelFlag_ = std::make_shared<std::atomic<bool>>(false);
  // Lets the end posted back through the run loop find out whether this export still exists.
  std::shared_ptr<int> aliveToken_ = std::make_shared<int>(0);
  MVAnimationExportProgress* progress_ = nullptr;  // not owned, outlives the export
  std::filesystem::path path_;
  std::string format_;
  std::function<void()> workObserver_;
  bool running_ = false;
};

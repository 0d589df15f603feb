#pragma once

#include <atomic>
#include <cstdint>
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
// nothing is written; unless the file was being written already, the end is told at once, while
// the thread may still be finishing a step whose result it drops. A written file is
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
  // Stops the running export; its end (Cancelled) follows through the run loop at once, without
  // waiting for the drawing or the encoding to notice, unless the file is being written already
  // (its end then follows the write). The thread writes nothing after a cancel.
  void cancel();
  bool isRunning() const { return running_; }

  // For tests: called on the export's thread before it draws.
  void setWorkObserver(std::function<void()> observer) { workObserver_ = std::move(observer); }

private:
  void finished(std::uint64_t serial, MVDocumentExport::RunResult result, const std::string& reason);

  MVDocument& document_;
  std::shared_ptr<MVArtworkRenderer> renderer_;
  std::unique_ptr<pf::WorkQueue> queue_;
  // What an export's thread shares with the window.
  struct Work {
    std::atomic<bool> cancelled = false;
    // Claimed once, by whichever comes first: the thread about to write the file, or a cancel,
    // which then ends the export at once.
    std::atomic<bool> endClaimed = false;
  };

  std::shared_ptr<Work> work_ = std::make_shared<Work>();
  std::uint64_t serial_ = 0;  // the running export's number: ends of earlier ones are dropped
  // Lets the end posted back through the run loop find out whether this export still exists.
  std::shared_ptr<int> aliveToken_ = std::make_shared<int>(0);
  MVAnimationExportProgress* progress_ = nullptr;  // not owned, outlives the export
  std::filesystem::path path_;
  std::string format_;
  std::function<void()> workObserver_;
  bool running_ = false;
};

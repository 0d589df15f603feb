// The import entry of MVParameterFile: new bytes, in hand or read from a file, are read on the
// reading queue and judged there, then taken (one undo step) or refused with the reason on the
// main thread; while a chosen file is read, a step on the undo stack stands for the choice. Also
// the reads of bytes that have no box yet (a dropped file, a pasted picture).
#include "MorvNode/Model/MVParameterFile.h"

#include <atomic>
#include <functional>
#include <utility>

#include "MorvNode/Model/MVGraphicReadingQueue.h"
#include "MorvNode/Model/MVParameterUndoDelegate.h"
#include "Platform/Cancellation.h"
#include "Platform/FileAccess.h"
#include "Platform/UndoManager.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// Whether instances read their bytes off the main thread (the application's windows).
std::atomic<bool> readsOffMainThreadSetting{false};

}  // namespace

using fileparameter::bytesToHold;
using fileparameter::importQueue;
using fileparameter::releaseHeapAfterReading;

bool MVParameterFile::loadNewGraphicData(std::span<const std::uint8_t> data,
                                         const std::optional<std::string>& displayName)
{
  ImportRead read =
      readForImport({std::make_shared<const Data>(data.begin(), data.end()), {}}, false, false, nullptr);
  return loadDecodedGraphicData(std::move(read.packed), std::move(read.decoded), displayName);
}

std::shared_ptr<const MVParameterFile::Data> MVParameterFile::LoadSource::bytesRead(std::string& unreadable) const
{
  std::shared_ptr<const Data> read = bytes;
  if (read == nullptr && !file.empty()) {
    std::string reason;
    std::optional<Data> fromFile = pf::readRegularFile(file, pf::limits::kFileBytes, &reason);
    if (!fromFile) {
      unreadable = "the file cannot be read (" + reason + ")";
      return nullptr;
    }
    read = std::make_shared<const Data>(std::move(*fromFile));
  }
  // No reader takes nothing: said as it is, not as an unknown format.
  if (read != nullptr && read->empty()) {
    unreadable = "the file is empty";
    return nullptr;
  }
  return read;
}

MVParameterFile::ImportRead MVParameterFile::readForImport(LoadSource source, bool thumbnail, bool outlineOfImage,
                                                           const std::atomic<bool>* cancelled)
{
  ImportRead result;
  const auto wanted = [cancelled] { return cancelled == nullptr || !cancelled->load(); };
  // The bytes as read go with this read: from here on the packed bytes hold them.
  std::string unreadable;
  std::shared_ptr<const Data> read = wanted() ? source.bytesRead(unreadable) : nullptr;
  source.bytes.reset();
  const std::span<const std::uint8_t> bytes =
      read != nullptr ? std::span<const std::uint8_t>(*read) : std::span<const std::uint8_t>();
  result.readBytes = bytes.size();
  // The steps of decodeGraphicData, each skipped once the read is no longer wanted (a newer file,
  // undo, the box gone); the long ones (the outline's reading, a vector image's drawing) stop
  // inside, under the caller's cancellation.
  DecodedGraphic& decoded = result.decoded;
  if (wanted() && read != nullptr) {
    decoded = decodeImage(bytes);
  }
  if (wanted() && read != nullptr && !decoded.image) {
    decoded.path = readPath(bytes, nullptr, false, decoded.pathLimitReason);
  }
  // The row's thumbnail too: a large vector image takes long to draw even that small.
  if (wanted() && thumbnail && decoded.image) {
    decoded.thumbnail = thumbnailOf(*decoded.image);
  }
  // A bitmap's outline is traced from the picture just read, not from a second one.
  if (wanted() && outlineOfImage && decoded.image) {
    decoded.path = readPath(bytes, decoded.image->bitmap() != nullptr ? decoded.image : nullptr, false,
                            decoded.pathLimitReason);
  }
  if (!unreadable.empty()) {
    decoded.imageLimitReason = std::move(unreadable);
  }
  if (wanted() && read != nullptr && decoded.isReadable()) {
    result.packed = std::make_shared<const pf::PackedBytes>(read);
  }
  if (!wanted()) {
    result = ImportRead{};  // what was stopped part way is no reading of the file
    result.readBytes = bytes.size();
  }
  return result;  // `read` goes here, the last holder when packed
}

void MVParameterFile::decodeGraphicDataInBackground(std::shared_ptr<const Data> data, DecodedDone done)
{
  decodeInBackground({std::move(data), {}}, std::move(done));
}

void MVParameterFile::decodeGraphicFileInBackground(std::filesystem::path file, DecodedDone done)
{
  decodeInBackground({nullptr, std::move(file)}, std::move(done));
}

void MVParameterFile::decodeInBackground(LoadSource source, DecodedDone done)
{
  // With reads on the main thread, at once; else on the reading queue, with the row's thumbnail
  // (as for a file chosen in a row).
  if (!readsOffMainThread()) {
    ImportRead result = readForImport(std::move(source), false, false, nullptr);
    done(std::move(result.packed), std::move(result.decoded));
    return;
  }
  importQueue().postWithCompletion(
      [source = std::move(source)]() mutable {
        ImportRead result = readForImport(std::move(source), true, false, nullptr);
        releaseHeapAfterReading(result.readBytes);
        return result;
      },
      [done = std::move(done)](ImportRead result) { done(std::move(result.packed), std::move(result.decoded)); });
}

std::optional<std::string> MVParameterFile::refusalOf(const DecodedGraphic& decoded, const std::string& displayName)
{
  if (decoded.isReadable()) {
    return std::nullopt;
  }
  const std::string& reason = decoded.refusalReason();
  if (!reason.empty()) {
    FeedbackManager::log("Import of '%@' refused: %@", displayName, reason);
  }
  return reason;
}

bool MVParameterFile::loadDecodedGraphicData(std::shared_ptr<const pf::PackedBytes> data, DecodedGraphic decoded,
                                             const std::optional<std::string>& displayName)
{
  if (std::optional<std::string> refusal = refusalOf(decoded, displayName.value_or("(null)"))) {
    refusalReason_ = std::move(*refusal);
    return false;
  }
  if (!displayName) {
    refusalReason_.clear();
    return false;
  }
  return takeDecodedGraphicData(std::move(data), std::move(decoded), displayName);
}

bool MVParameterFile::loadStoredGraphicData(const pf::PlistValue& data, const std::string& displayName)
{
  std::shared_ptr<const pf::PackedBytes> held = bytesToHold(data);
  if (!held) {
    return false;
  }
  setFileDisplayName(displayName);
  replaceFileData(std::move(held), std::nullopt);
  return true;
}

bool MVParameterFile::takeDecodedGraphicData(std::shared_ptr<const pf::PackedBytes> data, DecodedGraphic decoded,
                                             const std::optional<std::string>& displayName)
{
  if (!decoded.isReadable() || !displayName || !data) {
    return false;
  }
  setFileDisplayName(displayName);
  replaceFileData(std::move(data), std::move(decoded));
  refusalReason_.clear();
  if (undoDelegate() != nullptr && undoDelegate()->undoManager() != nullptr) {
    undoDelegate()->undoManager()->setActionName("change import data");
  }
  return true;
}

// One load on the import queue. The parameter is reached only on the main thread, and only
// while it still holds this load as its own.
struct MVParameterFile::BackgroundLoad {
  MVParameterFile* parameter = nullptr;  // cleared when the load is no longer wanted
  // Set with the above, read by the reading: a load no longer wanted stops between its steps.
  std::atomic<bool> cancelled = false;
  // The document's, which outlives its nodes: where the step standing for the load lies, its
  // actions tagged with this load. nullptr without one.
  pf::UndoManager* undoManager = nullptr;
};

void MVParameterFile::cancelBackgroundLoad()
{
  if (loadInProgress_ != nullptr) {
    const std::shared_ptr<BackgroundLoad> load = std::move(loadInProgress_);
    load->parameter = nullptr;
    load->cancelled.store(true);
    if (load->undoManager != nullptr) {
      load->undoManager->withdrawActions(load.get());
      load->undoManager = nullptr;
    }
  }
}

void MVParameterFile::registerPendingLoadStep(const std::shared_ptr<BackgroundLoad>& load, const LoadSource& source,
                                              const std::string& displayName,
                                              const std::function<void(bool taken)>& done,
                                              const std::function<void()>& withdrawn)
{
  MVParameterUndoDelegate* delegate = undoDelegate();
  if (node() == nullptr || delegate == nullptr || !delegate->isUndoRegistrationEnabled() ||
      delegate->undoManager() == nullptr) {
    return;
  }
  pf::UndoManager* manager = delegate->undoManager();
  load->undoManager = manager;
  // Undoing the choice calls the read off; its redo (found again by the parameter's identifier,
  // as every undo record finds its parameter) chooses the same bytes, or file, again.
  manager->registerUndo(
      [load, manager, delegate, identifier = persistentIdentifier(), source, displayName, done, withdrawn] {
        MVParameterFile* parameter = load->parameter;
        if (parameter == nullptr) {
          return;  // taken or dropped already: its step went with it
        }
        parameter->cancelBackgroundLoad();
        manager->registerUndo([delegate, identifier, source, displayName, done, withdrawn] {
          if (auto* file = dynamic_cast<MVParameterFile*>(delegate->parameterWithPresistentParameterIdentifier(identifier))) {
            file->startBackgroundLoad(source, displayName, done, withdrawn);
          }
        });
        if (parameter->updateDelegatesOnValueChange()) {
          parameter->setViewNeedsLayout();
        }
        if (withdrawn) {
          withdrawn();
        }
      },
      load.get());
  if (!manager->isUndoing() && !manager->isRedoing()) {
    manager->setActionName("change import data");
  }
}

void MVParameterFile::loadNewGraphicDataInBackground(std::shared_ptr<const Data> data, std::string displayName,
                                                     std::function<void(bool taken)> done,
                                                     std::function<void()> withdrawn)
{
  startBackgroundLoad({std::move(data), {}}, std::move(displayName), std::move(done), std::move(withdrawn));
}

void MVParameterFile::loadNewGraphicFileInBackground(std::filesystem::path file, std::string displayName,
                                                     std::function<void(bool taken)> done,
                                                     std::function<void()> withdrawn)
{
  startBackgroundLoad({nullptr, std::move(file)}, std::move(displayName), std::move(done), std::move(withdrawn));
}

void MVParameterFile::startBackgroundLoad(LoadSource source, std::string displayName,
                                          std::function<void(bool taken)> done, std::function<void()> withdrawn)
{
  cancelBackgroundLoad();
  auto load = std::make_shared<BackgroundLoad>();
  load->parameter = this;
  loadInProgress_ = load;
  registerPendingLoadStep(load, source, displayName, done, withdrawn);
  if (updateDelegatesOnValueChange()) {
    setViewNeedsLayout();  // the row shows the read under way (also one a redo started)
  }
  // An output that draws the outline has it read here too, off the main thread.
  const bool readsPath = formsInUse_ != FormsInUse::Image;
  importQueue().postWithCompletion(
      [source = std::move(source), readsPath, load]() mutable {
        // The long steps stop inside once the load is no longer wanted: what they read is dropped.
        const pf::ScopedCancellation cancellation(&load->cancelled);
        ImportRead result = readForImport(std::move(source), true, readsPath, &load->cancelled);
        releaseHeapAfterReading(result.readBytes);
        return result;
      },
      [load, displayName = std::move(displayName), done = std::move(done)](ImportRead read) mutable {
        MVParameterFile* parameter = load->parameter;
        if (parameter == nullptr) {
          return;  // replaced by a newer load, or the parameter has gone
        }
        // The step that stood for the read gives way to the step of the bytes taken.
        if (load->undoManager != nullptr) {
          load->undoManager->withdrawActions(load.get());
          load->undoManager = nullptr;
        }
        parameter->loadInProgress_.reset();
        const bool taken =
            parameter->loadDecodedGraphicData(std::move(read.packed), std::move(read.decoded), displayName);
        if (done) {
          done(taken);
        }
      });
}

void MVParameterFile::setReadsOffMainThread(bool off)
{
  readsOffMainThreadSetting.store(off);
}

bool MVParameterFile::readsOffMainThread()
{
  return readsOffMainThreadSetting.load();
}

void MVParameterFile::finishBackgroundReads()
{
  importQueue().cancelPending();
  importQueue().waitUntilIdle();
}

void MVParameterFile::waitForBackgroundReading()
{
  importQueue().waitUntilIdle();
}

void MVParameterFile::postToReadingQueue(std::function<void()> work)
{
  importQueue().post(std::move(work));
}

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
  DecodedGraphic decoded = decodeGraphicData(data);
  std::shared_ptr<const pf::PackedBytes> packed =
      decoded.isReadable() ? std::make_shared<const pf::PackedBytes>(data) : nullptr;
  return loadDecodedGraphicData(std::move(packed), std::move(decoded), displayName);
}

std::shared_ptr<const MVParameterFile::Data> MVParameterFile::LoadSource::bytesRead(std::string& unreadable) const
{
  if (bytes != nullptr || file.empty()) {
    return bytes;
  }
  std::string reason;
  std::optional<Data> read = pf::readRegularFile(file, pf::limits::kFileBytes, &reason);
  if (!read) {
    unreadable = "the file cannot be read (" + reason + ")";
    return nullptr;
  }
  return std::make_shared<const Data>(std::move(*read));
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
  struct Read {
    std::shared_ptr<const pf::PackedBytes> packed;
    DecodedGraphic decoded;
    std::size_t readBytes = 0;
  };
  // The graphic, with the row's thumbnail when read off the main thread (as for a file chosen in
  // a row), and the bytes packed when it is readable.
  const auto read = [](LoadSource from, bool thumbnail) {
    Read result;
    const std::shared_ptr<const Data> bytes = from.bytesRead(result.decoded.imageLimitReason);
    if (!result.decoded.imageLimitReason.empty()) {
      return result;
    }
    result.readBytes = bytes != nullptr ? bytes->size() : 0;
    result.decoded = decodeGraphicData(bytes != nullptr ? std::span<const std::uint8_t>(*bytes)
                                                        : std::span<const std::uint8_t>());
    if (thumbnail && result.decoded.image) {
      result.decoded.thumbnail = thumbnailOf(*result.decoded.image);
    }
    if (result.decoded.isReadable()) {
      result.packed = std::make_shared<const pf::PackedBytes>(bytes);
    }
    return result;
  };
  if (!readsOffMainThread()) {
    Read result = read(std::move(source), false);
    done(std::move(result.packed), std::move(result.decoded));
    return;
  }
  importQueue().postWithCompletion(
      [source = std::move(source), read]() mutable {
        Read result = read(std::move(source), true);  // the packed bytes hold them from here
        releaseHeapAfterReading(result.readBytes);
        return result;
      },
      [done = std::move(done)](Read result) { done(std::move(result.packed), std::move(result.decoded)); });
}

bool MVParameterFile::loadDecodedGraphicData(std::shared_ptr<const pf::PackedBytes> data, DecodedGraphic decoded,
                                             const std::optional<std::string>& displayName)
{
  if (!decoded.isReadable() || !displayName) {
    refusalReason_ = decoded.isReadable() ? std::string() : decoded.refusalReason();
    if (!refusalReason_.empty()) {
      FeedbackManager::log("Import of '%@' refused: %@", displayName.value_or("(null)"), refusalReason_);
    }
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
  struct Read {
    DecodedGraphic decoded;
    std::shared_ptr<const pf::PackedBytes> packed;  // nullptr when the bytes are unreadable
  };
  importQueue().postWithCompletion(
      [source = std::move(source), readsPath, load]() mutable {
        Read result{};
        const auto wanted = [&load] { return !load->cancelled.load(); };
        // The bytes as read go with this step: from here on the document holds them packed.
        std::string unreadable;
        std::shared_ptr<const Data> read = wanted() ? source.bytesRead(unreadable) : nullptr;
        source.bytes.reset();  // `read` holds them now
        const std::span<const std::uint8_t> bytes =
            read != nullptr ? std::span<const std::uint8_t>(*read) : std::span<const std::uint8_t>();
        const std::size_t readBytes = bytes.size();
        // The steps of decodeGraphicData, each skipped once the load is no longer wanted (a newer
        // file, undo, the box gone), and the long ones (the outline's reading, a vector image's
        // drawing) stopped inside: what it read then is dropped unseen.
        const pf::ScopedCancellation cancellation(&load->cancelled);
        DecodedGraphic& decoded = result.decoded;
        if (wanted()) {
          decoded = decodeImage(bytes);
        }
        if (wanted() && !decoded.image) {
          decoded.path = readPath(bytes, nullptr, false, decoded.pathLimitReason);
        }
        // The row's thumbnail too: a large vector image takes long to draw even that small.
        if (wanted() && decoded.image) {
          decoded.thumbnail = thumbnailOf(*decoded.image);
        }
        // A bitmap's outline is traced from the picture just read, not from a second one.
        if (wanted() && decoded.image && readsPath) {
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
          result = Read{};
        }
        read.reset();  // the last holder when packed: its pages go back below
        releaseHeapAfterReading(readBytes);
        return result;
      },
      [load, displayName = std::move(displayName), done = std::move(done)](Read read) mutable {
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
        std::string limitReason = read.decoded.refusalReason();
        const bool taken =
            parameter->takeDecodedGraphicData(std::move(read.packed), std::move(read.decoded), displayName);
        if (!taken) {
          parameter->refusalReason_ = std::move(limitReason);
          if (!parameter->refusalReason_.empty()) {
            FeedbackManager::log("Import of '%@' refused: %@", displayName, parameter->refusalReason_);
          }
        }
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

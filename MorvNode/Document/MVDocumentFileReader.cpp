/*
 * Reads document files into a property-list dictionary and loads that dictionary into a document.
 * A Prefetch starts the file read on its own thread and registers itself in a shared,
 * mutex-guarded list keyed by normalised absolute path. readFileDictionary takes a matching
 * prefetch out of that list and waits for its result, replaying the log lines it captured, or else
 * reads the file directly. loadFromFileDictionary pauses undo registration, warns about files from
 * newer versions, and hands legacy versions to MVLegacyDocumentReader and the rest to
 * loadFromMV3FileDictionary. That loader reads each entry tolerantly: a missing or wrongly typed
 * entry is logged and skipped, and the load goes on.
 */
#include "MorvNode/Document/MVDocumentFileReader.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "MorvNode/Controller/MVControllerAnimation.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/MVDocumentViewState.h"
#include "MorvNode/Document/MVDocumentWindow.h"
#include "MorvNode/Document/MVLegacyDocumentReader.h"
#include "MorvNode/Document/VersionComparator.h"
#include "MorvNode/Model/MVNode.h"
#include "Platform/Allocator.h"
#include "Platform/GeometryStrings.h"
#include "Platform/Log.h"
#include "Platform/LoggedDescription.h"
#include "Platform/PropertyList.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/ODAnimation/ODAnimationManager.h"

namespace {

// The value under `key` when it has the kind; nullptr when absent, and when of another kind
// (logged: a damaged file is read as far as it goes).
const pf::PlistValue* entryOfType(const pf::PlistValue::Dictionary& file, std::string_view key, pf::PlistValue::Type type)
{
  // An absent key returns nullptr without any log line; only a type mismatch is logged.
  const pf::PlistValue* value = file.find(key);
  if (value == nullptr) {
    return nullptr;
  }
  // Real stands for any number, so a value stored as another numeric kind still matches; every
  // other type must match exactly.
  const bool matches = type == pf::PlistValue::Type::Real ? value->isNumber() : value->type() == type;
  if (!matches) {
    FeedbackManager::log("Warning, the file's '%@' has the wrong type and is ignored: %@", key,
                         pf::loggedDescription(*value));
    return nullptr;
  }
  return value;
}

const pf::PlistValue::Dictionary* dictionaryEntry(const pf::PlistValue::Dictionary& file, std::string_view key)
{
  const pf::PlistValue* value = entryOfType(file, key, pf::PlistValue::Type::Dictionary);
  return value != nullptr ? value->asDictionary() : nullptr;
}

// The array under `key`, taken out of the file (which keeps an empty one): loading then lets go
// of each record as it goes. Empty when absent or of another kind (logged).
pf::PlistValue::Array takeArrayEntry(pf::PlistValue::Dictionary& file, std::string_view key)
{
  // The type is checked first, with logging, so the find below is known to return an array.
  if (entryOfType(file, key, pf::PlistValue::Type::Array) == nullptr) {
    return {};
  }
  return std::move(file.find(key)->mutableArray());
}

const std::string* stringEntry(const pf::PlistValue::Dictionary& file, std::string_view key)
{
  const pf::PlistValue* value = entryOfType(file, key, pf::PlistValue::Type::String);
  return value != nullptr ? value->asString() : nullptr;
}

std::optional<bool> boolEntry(const pf::PlistValue::Dictionary& file, std::string_view key)
{
  const pf::PlistValue* value = entryOfType(file, key, pf::PlistValue::Type::Real);
  // A missing key, a wrong type and a value toBool cannot convert all give nullopt, so callers
  // keep their current setting.
  return value != nullptr ? value->toBool() : std::nullopt;
}

// The reads started ahead and not yet taken, owned by their Prefetch objects.
std::mutex& prefetchMutex()
{
  // A function-local static, so its construction is thread-safe on first use.
  static std::mutex mutex;
  return mutex;
}

std::vector<MVDocumentFileReader::Prefetch*>& pendingPrefetches()
{
  // Entries are added by a Prefetch's constructor and removed either when readFileDictionary takes
  // them or by the destructor.
  static std::vector<MVDocumentFileReader::Prefetch*> pending;
  return pending;
}

// The path is made absolute, then lexically normalised, so that "./a/../b.mv" and "b.mv" in the
// same working directory give the same key. If making it absolute fails, the path as given is
// normalised instead.
std::filesystem::path prefetchKey(const std::filesystem::path& path)
{
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
}

}  // namespace

MVDocumentFileReader::Prefetch::Prefetch(const std::filesystem::path& path, std::function<void()> whenRead)
  : path_(prefetchKey(path))
{
  // std::launch::async runs the read on a new thread; the lambda captures its own copy of the path
  // rather than this.
  result_ = std::async(std::launch::async, [path = path_, whenRead = std::move(whenRead)] {
    Result result;
    {
      // The read thread's log lines are captured so they can be replayed in the taker's log; the
      // scope ends the capture before whenRead runs.
      pf::ThreadLogCapture capture;
      // The values read fill this thread's heap, and the main thread reads them all again.
      (void)pf::preferHugePagesForThisThreadsHeap();
      result.value = pf::readPropertyListFile(path);
      result.logLines = capture.takeLines();
    }
    // The one who takes the read waits for this return at most: the result is set only then.
    if (whenRead) {
      // Runs on the reading thread before the future becomes ready.
      whenRead();
    }
    return result;
  });
  // Registration happens after the read starts; a lookup before this point finds no entry and
  // reads the file itself.
  const std::lock_guard lock(prefetchMutex());
  pendingPrefetches().push_back(this);
}

MVDocumentFileReader::Prefetch::~Prefetch()
{
  {
    const std::lock_guard lock(prefetchMutex());
    // The entry is removed under the lock before the wait, so no reader can take a prefetch that
    // is being destroyed.
    std::erase(pendingPrefetches(), this);
  }
  if (result_.valid()) {
    // After readFileDictionary has called get(), the future is no longer valid, so a prefetch that
    // was taken does not wait here.
    result_.wait();
  }
}

bool MVDocumentFileReader::Prefetch::isRead() const
{
  // A non-blocking poll; it also returns false once the result has been taken, since get()
  // invalidates the future.
  return result_.valid() && result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::optional<pf::PlistValue::Dictionary> MVDocumentFileReader::readFileDictionary(const std::filesystem::path& path)
{
  Prefetch* prefetched = nullptr;
  {
    const std::lock_guard lock(prefetchMutex());
    std::vector<Prefetch*>& pending = pendingPrefetches();
    // The empty check skips the filesystem call in prefetchKey when nothing is pending.
    if (!pending.empty()) {
      const std::filesystem::path key = prefetchKey(path);
      const auto found = std::find_if(pending.begin(), pending.end(), [&key](Prefetch* each) { return each->path_ == key; });
      if (found != pending.end()) {
        prefetched = *found;
        // The entry is erased under the lock so only one caller can take a prefetch; get() runs
        // outside the lock so the wait does not block other lookups.
        pending.erase(found);
      }
    }
  }
  std::optional<pf::PlistValue> value;
  if (prefetched != nullptr) {
    Prefetch::Result result = prefetched->result_.get();
    for (const std::string& line : result.logLines) {
      // The captured lines are logged now, in their original order, as if this thread had done the
      // read.
      pf::logMessage(line);
    }
    value = std::move(result.value);
  } else {
    // With no matching prefetch, the file is read synchronously on this thread.
    value = pf::readPropertyListFile(path);
  }
  if (!value) {
    FeedbackManager::log("Error, could not read the document file '%@'", path.string());
    return std::nullopt;
  }
  if (!value->isDictionary()) {
    FeedbackManager::log("Error, the document file '%@' does not hold a dictionary", path.string());
    return std::nullopt;
  }
  return std::move(value->mutableDictionary());
}

std::optional<std::string> MVDocumentFileReader::versionOfFile(const pf::PlistValue::Dictionary& file)
{
  // A Version that is not a string is treated as absent.
  const pf::PlistValue* version = file.find("Version");
  if (version == nullptr || !version->isString()) {
    return std::nullopt;
  }
  return *version->asString();
}

bool MVDocumentFileReader::isLegacyVersion(const std::optional<std::string>& version)
{
  // A version that does not compare above kLastLegacyVersion (compare is not 1) is legacy; a file
  // with no version is not legacy and is read as current.
  return version && VersionComparator::compare(*version, kLastLegacyVersion) != 1;
}

void MVDocumentFileReader::loadFromFileDictionary(MVDocument& document,
                                                  std::optional<pf::PlistValue::Dictionary> file)
{
  // A warning that each of thousands of records gives (a node without parameters) is logged
  // once, with its count at the end of the load.
  const pf::RepeatedLogSummary repeatedWarnings;
  MVNodeController& controller = document.nodeController();
  MVDocumentWindow* window = document.window();
  if (window != nullptr) {
    window->setStatusMessage(std::string("Loading..."));
  }
  // Undo registration is paused so the loaded state records no undo steps. No path returns early,
  // so it is always resumed below.
  document.pauseUndoRegistration();
  // Warnings are cleared first so that only this load's warnings schedule the notice below.
  controller.clearFileLoadingWarnings();

  // A missing dictionary is only logged; undo, the status message and the refresh are still
  // handled below.
  if (!file) {
    FeedbackManager::log("Error, loadFileFromDictionary, fileDictionary nil");
  } else {
    const std::string applicationVersion = MVApplicationResources::applicationVersion();
    const std::optional<std::string> fileVersion = versionOfFile(*file);
    document.setFileVersion(fileVersion.value_or(std::string()));
    // compare returning 1 means the file's version is later than the application's. The single
    // exempt pair is a 3.0.0 file opened by 3.0.0b17.
    if (fileVersion && VersionComparator::compare(*fileVersion, applicationVersion) == 1 &&
        !(*fileVersion == "3.0.0" && applicationVersion == "3.0.0b17")) {
      FeedbackManager::log("Loading file from later version, version difference File %@ > App %@", *fileVersion,
                           applicationVersion);
      FeedbackManager::showNSAlert(
          std::string("Warning"),
          pf::format("This file was saved using a newer version of Morvalis (v%@, you have v%@), so this version of "
                     "Morvalis may not interpret it correctly.",
                     *fileVersion, applicationVersion));
    }
    if (!fileVersion) {
      FeedbackManager::log("Warning, the file has no Version, reading it as a current file");
    }
    // The legacy reader reads the dictionary in place; the current loader takes ownership so it
    // can move the large arrays out of it.
    if (isLegacyVersion(fileVersion)) {
      MVLegacyDocumentReader::loadFromLegacyFileDictionary(document, *file);
    } else {
      loadFromMV3FileDictionary(document, std::move(*file));
    }
  }

  document.resumeUndoRegistration();
  if (!controller.fileLoadingWarnings().empty()) {
    document.scheduleLoadingWarnings();
  }
  if (window != nullptr) {
    window->setStatusMessage(std::nullopt);
  }
  // With automatic regeneration off, nothing else would draw the loaded document, so it is
  // refreshed once here.
  if (!controller.autoRegenerate()) {
    // Shown once even without automatic regeneration.
    document.refresh();
  }
}

void MVDocumentFileReader::loadFromMV3FileDictionary(MVDocument& document, pf::PlistValue::Dictionary file)
{
  MVNodeController& controller = document.nodeController();
  const std::optional<std::string> version = versionOfFile(file);
  FeedbackManager::log("Loading v%@ file '%@'", version.value_or(std::string()), document.displayFileName());

  if (const std::optional<bool> autoRegenerate = boolEntry(file, "Auto regenerate")) {
    controller.setAutoRegenerate(*autoRegenerate);
  }
  // View entries are collected into state and applied together at the end.
  MVDocumentViewState state;
  if (const pf::PlistValue::Dictionary* displaySettings = dictionaryEntry(file, "Display Settings")) {
    state.displaySettings = *displaySettings;
  } else {
    FeedbackManager::log("Warning, no 'Display Settings' dictionary in file, will revert to defaults");
  }
  if (const pf::PlistValue* counter = entryOfType(file, "Node ID Counter", pf::PlistValue::Type::Real)) {
    // A counter that does not convert to an integer sets 0.
    document.setNodeIDCounterFromFile(counter->toInteger().value_or(0));
  } else {
    FeedbackManager::log("Warning, loadFromMV3FileDictionary no Node ID Counter in file");
  }
  if (const pf::PlistValue::Dictionary* indexes = dictionaryEntry(file, "Nodes indexes")) {
    controller.loadNodeIndexes(*indexes);
  } else {
    FeedbackManager::log("Warning, loadFromMV3FileDictionary no Node indexes dictionary");
  }

  // Repeats the legacy check so that a direct caller with a legacy file loads no nodes.
  if (!isLegacyVersion(version)) {
    // Nodes and connections each have their own try block, so an exception while loading nodes
    // still lets the connections load.
    try {
      controller.loadNodesFromArray(takeArrayEntry(file, "Nodes"));
    } catch (const std::exception& exception) {
      FeedbackManager::log("Exception loading nodes from file. Exception: %@", exception.what());
    }
    try {
      controller.loadConnectionsFromArray(takeArrayEntry(file, "Connections"));
    } catch (const std::exception& exception) {
      FeedbackManager::log("Exception loading connections from file. Exception: %@", exception.what());
    }
  } else {
    FeedbackManager::log("Error, loadFromMV3FileDictionary called with legacy file version %@", version.value_or(""));
  }

  controller.setIsLoadingFile(false);
  controller.getArtboardSettings();
  controller.nodeArrayChanged();

  // The animation is loaded after the nodes so that the prepare and done calls below reach the
  // time nodes.
  if (const pf::PlistValue::Dictionary* animation = dictionaryEntry(file, "Animation")) {
    document.animationManager().loadDescriptionDictionary(*animation);
  } else {
    FeedbackManager::log("Warning, loadFromMV3FileDictionary, no Animation description");
  }
  // Time nodes and animation-info nodes take the loaded current time.
  controller.animation().animationChangePrepare();
  controller.animation().animationChangeDone();

  if (const std::string* offset = stringEntry(file, "Document scroll offset")) {
    state.scrollOffset = pf::pointFromString(*offset);
  }
  if (const std::string* frame = stringEntry(file, "Document window frame")) {
    state.windowFrame = pf::rectFromString(*frame);
  }
  if (const pf::PlistValue::Dictionary* split = dictionaryEntry(file, "Display Main SplitView")) {
    state.mainSplitView = *split;
  }
  if (const pf::PlistValue::Dictionary* split = dictionaryEntry(file, "Display Bottom SplitView")) {
    state.bottomSplitView = *split;
  }
  // Assigned as it comes, so an absent or wrongly typed entry leaves the value nullopt.
  state.previewPanelOpen = boolEntry(file, "Separate preview panel open");
  if (const std::string* rect = stringEntry(file, "Separate preview panel rect")) {
    state.previewPanelRect = pf::rectFromString(*rect);
  }
  if (const pf::PlistValue* stacking = entryOfType(file, "Node editor stacking order", pf::PlistValue::Type::Array)) {
    std::vector<std::string> ids;
    // Records that are no ids are told in one line, however many there are.
    const pf::PlistValue* firstStranger = nullptr;
    // Counts the non-string entries and keeps the first one, so that a single log line can
    // describe them all.
    long strangers = 0;
    for (const pf::PlistValue& entry : *stacking->asArray()) {
      if (const std::string* id = entry.asString()) {
        ids.push_back(*id);
      } else if (strangers++ == 0) {
        firstStranger = &entry;
      }
    }
    // For example, three non-string entries give the single line "holds 3 records that are no node
    // ids", showing the first.
    if (strangers == 1) {
      FeedbackManager::log("Warning, the file's 'Node editor stacking order' holds a record that is no node id: %@",
                           firstStranger->description());
    } else if (strangers > 1) {
      FeedbackManager::log(
          "Warning, the file's 'Node editor stacking order' holds %ld records that are no node ids, the first: %@",
          strangers, firstStranger->description());
    }
    // Only the string ids are kept, in the order the file lists them.
    state.nodeStackingOrder = std::move(ids);
  }
  // Read only by the older generation; kept so that a file saved without a window keeps it.
  if (const pf::PlistValue* part = entryOfType(file, "Document split view part", pf::PlistValue::Type::Real)) {
    state.splitViewPart = part->toDouble();
  }
  // The state is stored on the document even when there is no window; a window that exists also
  // applies it now.
  document.setViewState(state);
  if (MVDocumentWindow* window = document.window()) {
    window->applyViewState(state);
  }

  // The file's export settings are merged into the document's settings rather than replacing them
  // outright.
  if (const pf::PlistValue::Dictionary* exportSettings = dictionaryEntry(file, "Export Settings")) {
    document.mergeExportSettings(*exportSettings);
  } else {
    FeedbackManager::log("Warning, no loadFromMV3FileDictionary, no Export Settings in fileDictionary");
  }
}

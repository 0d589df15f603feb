/*
 * Holds a document's node controller, its animation manager and undo manager, and its export
 * settings record. It reads files into a dictionary that is loaded once the window exists, and it
 * saves through the file writer. It serves the image export panel from the settings and exports
 * through MVDocumentExport. Undo steps are plist records with closures that find their node or
 * parameter again by identifier, and the reverts of node creation and deletion register the
 * opposite action. A counter nests pauses of undo registration, and connection records and change
 * batches wait for the end of the open undo step.
 */
#include "MorvNode/Document/MVDocument.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "MorvNode/Controller/MVArtboardSource.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Document/MVArtworkRenderer.h"
#include "MorvNode/Document/MVDocumentExport.h"
#include "MorvNode/Document/MVDocumentFileReader.h"
#include "MorvNode/Document/MVDocumentFileWriter.h"
#include "MorvNode/Document/MVDocumentWindow.h"
#include "MorvNode/Document/MVExportSettings.h"
#include "MorvNode/Document/MVImageExport.h"
#include "MorvNode/Document/MVUserNotificationCenter.h"
#include "MorvNode/Document/MVLegacyDocumentReader.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Platform/Allocator.h"
#include "Platform/Format.h"
#include "Platform/GeometryStrings.h"
#include "Platform/RunLoop.h"
#include "Platform/UserDefaults.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/ODAnimation/ODAnimationManager.h"

namespace {

// These are the keys of the undo records. The store methods add the identifier, and the revert
// methods read it together with the property name and value that the caller's state holds.
constexpr const char* kParameterIdentifierKey = "presistentParameterIdentifier";
constexpr const char* kNodeIdentifierKey = "presistentNodeIdentifier";
constexpr const char* kPropertyNameKey = "propertyName";
constexpr const char* kPropertyValueKey = "propertyValue";
// This holds the node's position in the controller's node array, set by removalRecord.
constexpr const char* kNodeArrayIndexKey = "NodeArrayIndex";

// The parts of `text` between the separators; the whole text when there is none.
std::vector<std::string> split(const std::string& text, const std::string& separator)
{
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    // For example, "n7 : radius" split on " : " gives "n7" and "radius", "abc" gives "abc" alone,
    // and "a : " gives "a" and an empty last part.
    const std::size_t found = text.find(separator, start);
    if (found == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, found - start));
    start = found + separator.size();
  }
}

}  // namespace

MVDocument::MVDocument()
  : animationManager_(std::make_unique<ODAnimationManager>()),
    nodeController_(std::make_unique<MVNodeController>())
{
  // The controller and the animation manager are wired to this document and to each other here.
  // Every other method relies on these links.
  nodeController_->setDocument(this);
  // Undo actions that the animation manager registers go into the document's own undo history.
  animationManager_->setUndoManager(&undoManager_);
  nodeController_->setAnimationManager(animationManager_.get());
}

MVDocument::~MVDocument()
{
  imageExport_.reset();  // a running export is cancelled; its thread ends before the controller
  // The registered actions hold this document and reach the controller through it, so they are
  // dropped before the controller is destroyed.
  undoManager_.removeAllActions();
  nodeController_.reset();
}

MVImageExport& MVDocument::imageExport()
{
  // The image export is made on first use and kept for the document's lifetime.
  if (!imageExport_) {
    imageExport_ = std::make_unique<MVImageExport>(*this);
  }
  return *imageExport_;
}

void MVDocument::setRandomSource(const RandomSource* randomSource)
{
  nodeController_->setRandomSource(randomSource);
}

// ---- Files ----

std::string MVDocument::displayFileName() const
{
  // "Default" is used when the document has no file yet.
  return fileURL_ ? fileURL_->filename().string() : std::string("Default");
}

bool MVDocument::readFromURL(const std::filesystem::path& url)
{
  // Only the dictionary is read at this point; it is loaded into the graph in
  // windowControllerDidLoadNib. When reading fails, fileURL_ stays as it was.
  loadingFileDictionary_ = MVDocumentFileReader::readFileDictionary(url);
  if (!loadingFileDictionary_) {
    return false;
  }
  fileURL_ = url;
  return true;
}

void MVDocument::windowControllerDidLoadNib()
{
  fileVersion_ = MVApplicationResources::applicationVersion();
  // The settings are reset to their defaults before the file or the default document is loaded.
  initExportParametes();
  // The counter starts at 1, where registration is on. The pause takes it to 0 and turns
  // registration off for the whole load, and the resume brings it back, so loading registers
  // nothing.
  undoRegistrationState_ = 1;
  pauseUndoRegistration();
  if (loadingFileDictionary_) {
    // Moving out of an optional leaves it engaged, so the reset is what frees the read dictionary
    // once loading has taken it.
    std::optional<pf::PlistValue::Dictionary> file = std::move(loadingFileDictionary_);
    loadingFileDictionary_.reset();
    loadFromFileDictionary(std::move(file));
  } else {
    loadDefaultDocument();
  }
  resumeUndoRegistration();
  undoManager_.removeAllActions();
}

void MVDocument::loadDefaultAnimations()
{
  animationManager_->updateInterface();
}

void MVDocument::loadDefaultDocument()
{
  pf::UserDefaults& defaults = pf::UserDefaults::standard();
  // The default document is chosen by a user default: the one with the default nodes, or the empty
  // one.
  const char* resource = defaults.boolForKey("New document include default nodes") ? "Default.mvdx" : "DefaultEmpty.mvdx";
  std::optional<pf::PlistValue::Dictionary> file;
  if (const std::optional<std::filesystem::path> path = MVApplicationResources::pathForResource(resource)) {
    file = MVDocumentFileReader::readFileDictionary(*path);
  } else {
    FeedbackManager::log("Error, loadDefaultDocument could not find the resource %@", resource);
  }
  const bool hasFile = file.has_value();
  loadFromFileDictionary(std::move(file));
  // Loading an empty node array still gives the document its artboard, so a document made without
  // its resource remains usable.
  if (!hasFile) {
    // Without its resource a new document still gets its one artboard.
    nodeController_->loadNodesFromArray({});
  }
  loadDefaultAnimations();

  if (defaults.hasStoredValue("Last saved document window frame")) {
    // The stored window frame goes into viewState_ even when there is no window yet, and a window
    // that exists gets it at once.
    MVDocumentViewState state = viewState_;
    state.windowFrame = pf::rectFromString(defaults.stringForKey("Last saved document window frame"));
    viewState_ = state;
    if (window_ != nullptr) {
      window_->applyViewState(state);
    }
  }

  MVNode* artboard = nodeController_->artboardNode();
  if (artboard == nullptr) {
    FeedbackManager::log("Warning, loadDefaultDocument could not set artboard size, no artboard node");
    return;
  }
  // The artboard node may not be an MVArtboardSource; in that case there is no size parameter to
  // set and only a warning is logged.
  auto* source = dynamic_cast<MVArtboardSource*>(artboard);
  MVParameterValue2D* size = source != nullptr ? source->sizeParameter() : nullptr;
  if (size == nullptr) {
    FeedbackManager::log("Warning, loadDefaultDocument could not set artboard size, no size parameter in the artboard "
                         "node");
    return;
  }
  // Part of making the document, not a step to undo.
  pauseUndoRegistration();
  // Each side is at least 1. A default of 0 or below, or a missing one, therefore gives a 1-unit
  // side.
  size->setValueX(std::max(1.0, defaults.doubleForKey("New document default size X")),
                  std::max(1.0, defaults.doubleForKey("New document default size Y")));
  resumeUndoRegistration();
}

void MVDocument::loadFromFileDictionary(std::optional<pf::PlistValue::Dictionary> file)
{
  MVDocumentFileReader::loadFromFileDictionary(*this, std::move(file));
}

void MVDocument::loadFromMV3FileDictionary(const pf::PlistValue::Dictionary& file)
{
  MVDocumentFileReader::loadFromMV3FileDictionary(*this, file);
}

void MVDocument::loadFromLegacyFileDictionary(const pf::PlistValue::Dictionary& file)
{
  MVLegacyDocumentReader::loadFromLegacyFileDictionary(*this, file);
}

pf::PlistValue::Dictionary MVDocument::fileDictionaryForSaving()
{
  return MVDocumentFileWriter::fileDictionaryForSaving(*this);
}

bool MVDocument::writeToURL(const std::filesystem::path& url, std::string* reason)
{
  // The reason, when the write fails, is filled in by the file writer.
  const bool written = MVDocumentFileWriter::writeToURL(*this, url, reason);
  // The save's records and text are gone: for thousands of nodes a hundred megabytes, freed
  // among blocks that stay, whose pages go back to the system now.
  pf::releaseFreedHeap();
  if (!written) {
    return false;
  }
  // The file and the clean state are taken only after a successful write. A failed save leaves the
  // document pointing at its previous file.
  fileURL_ = url;
  editedOutsideUndo_ = false;
  return true;
}

bool MVDocument::revertToContentsOfURL(const std::filesystem::path& url)
{
  // Read first: a file that cannot be read must not cost the document its graph.
  std::optional<pf::PlistValue::Dictionary> file = MVDocumentFileReader::readFileDictionary(url);
  if (!file) {
    FeedbackManager::log("Error, revertToContentsOfURL could not read '%@', the document is left as it was", url.string());
    return false;
  }
  // Registration is paused while the old graph is removed and the file is loaded. The history is
  // then cleared, because its records name nodes of the graph that was just replaced.
  pauseUndoRegistration();
  nodeController_->removeAllNodes();
  fileURL_ = url;
  loadFromFileDictionary(std::move(file));
  resumeUndoRegistration();
  undoManager_.removeAllActions();
  editedOutsideUndo_ = false;
  return true;
}

void MVDocument::showAnyLoadingWarnings()
{
  const std::vector<std::string>& warnings = nodeController_->fileLoadingWarnings();
  if (warnings.empty()) {
    return;
  }
  std::string joined;
  // The warnings are joined with a blank line between each pair, so there is no separator before
  // the first.
  for (const std::string& warning : warnings) {
    if (!joined.empty()) {
      joined += "\n\n";
    }
    joined += warning;
  }
  FeedbackManager::showNSAlert(
      std::string("Warnings loading file"),
      pf::format("%@\n\n(More information and logged warnings/errors can be found in the Help menu, 'Show technical "
                 "information...')",
                 joined));
}

void MVDocument::scheduleLoadingWarnings()
{
  pf::RunLoop* runLoop = pf::RunLoop::current();
  // Without a run loop, as in tests or tools, the alert is shown at once. Otherwise it comes 0.2
  // seconds later on the run loop, held by loadingWarningsTimer_.
  if (runLoop == nullptr) {
    showAnyLoadingWarnings();
    return;
  }
  loadingWarningsTimer_ = runLoop->scheduleOneShot(0.2, [this] { showAnyLoadingWarnings(); });
}

void MVDocument::refresh()
{
  // Each node's cached values are cleared before the forced regeneration, so that the generation
  // rebuilds everything rather than reusing earlier results.
  for (const auto& node : nodeController_->nodeArray()) {
    node->clearCachedValues();
  }
  nodeController_->scheduleRegenerationForced();
}

void MVDocument::mergeExportSettings(const pf::PlistValue::Dictionary& settings)
{
  // Unlike editableExportSettings, a document without settings starts here from an empty
  // dictionary, not from the defaults. Only the merged keys are present afterwards.
  if (!exportSettings_) {
    exportSettings_.emplace();
  }
  for (const pf::PlistValue::Dictionary::Entry& entry : settings) {
    exportSettings_->set(entry.key, entry.value);
  }
}

pf::PlistValue::Dictionary& MVDocument::editableExportSettings()
{
  if (!exportSettings_) {
    // This is created on first use with the default settings, so callers can always edit it.
    exportSettings_ = MVExportSettings::defaultSettings();
  }
  return *exportSettings_;
}

double MVDocument::previewDisplayScale() const
{
  const double scale = window_ != nullptr ? window_->previewDisplayScale() : 1.0;
  // The scale is 1 when there is no window, or when the window gives a scale that is not finite or
  // is not positive.
  return std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
}

// ---- Image export ----

void MVDocument::initExportParametes()
{
  exportPath_.reset();
  exportSettings_ = MVExportSettings::defaultSettings();
}

void MVDocument::exportPanelOpened()
{
  exportPanelOpen_ = true;
  // The panel's sizes are set from the current artboard size each time the panel opens.
  MVExportSettings::prepareSizesForArtboard(editableExportSettings(), nodeController_->artboardSize());
}

std::string MVDocument::proposedExportFileName() const
{
  std::string name = "Untitled";
  const std::optional<std::string> baseFilename =
      exportSettings_ ? MVExportSettings::baseFilename(*exportSettings_) : std::nullopt;
  if (baseFilename) {
    name = *baseFilename;
  } else if (fileURL_ && !fileURL_->stem().empty()) {
    name = fileURL_->stem().string();
  }
  const std::string format =
      exportSettings_ ? MVExportSettings::fileFormat(*exportSettings_) : MVExportSettings::fileFormats().front();
  return name + "." + format;
}

MVExportPanelState MVDocument::exportPanelUpdateInterface()
{
  if (!exportPanelOpen_) {
    // The state is still computed and returned even when the panel is not open; only a warning is
    // logged.
    FeedbackManager::log("Warning, exportPanelUpdateInterface called with no exportPanel");
  }
  pf::PlistValue::Dictionary& settings = editableExportSettings();
  MVExportPanelState state;
  state.fileFormat = MVExportSettings::fileFormat(settings);
  const std::vector<std::string>& formats = MVExportSettings::fileFormats();
  // When the settings name a format that is not in the list, formatIndex stays nullopt.
  if (const auto found = std::find(formats.begin(), formats.end(), state.fileFormat); found != formats.end()) {
    state.formatIndex = static_cast<int>(found - formats.begin());
  }
  state.scaleToDisplay = MVExportSettings::scaleToDisplay(settings);
  // This writes to the settings: while Scale To Display is on, the size follows the artboard times
  // the preview scale. For example, a 500 x 400 artboard at display scale 2 stores 1000 x 800.
  if (state.scaleToDisplay && exportPanelOpen_) {
    const pf::Size artboard = nodeController_->artboardSize();
    const double displayScale = previewDisplayScale();
    settings.set("Size Height", artboard.height * displayScale);
    settings.set("Size Width", artboard.width * displayScale);
  }
  const pf::Size size = MVExportSettings::size(settings);
  // Vector sizes are shown as stored, with the unit menu. Pixel sizes are rounded up to whole
  // pixels, so 199.2 shows as 200.
  if (MVExportSettings::isVectorSizeFormat(state.fileFormat)) {
    state.showsSizeUnitMenu = true;
    state.sizeUnitIndex = MVExportSettings::vectorSizeUnits(settings);
    state.sizeX = size.width;
    state.sizeY = size.height;
  } else {
    state.showsPixelLabel = true;
    state.sizeX = std::ceil(size.width);
    state.sizeY = std::ceil(size.height);
  }
  state.showsEPSWarning = state.fileFormat == "eps";
  state.showsSVGWarning = state.fileFormat == "svg";
  if (state.fileFormat == "gif") {
    state.showsMatteControls = true;
    state.matteOn = MVExportSettings::useMatteColor(settings);
    state.showsMatteWell = state.matteOn;
    // A colour is shown only when the matte is on and one was actually stored.
    if (state.matteOn && settings.contains("Matte Color")) {
      state.matteColor = MVExportSettings::matteColor(settings);
    }
  }
  return state;
}

void MVDocument::exportPanelControlChanged(MVExportPanelControl control, double value, pf::Color color)
{
  pf::PlistValue::Dictionary& settings = editableExportSettings();
  const auto index = [value](const std::vector<std::string>& list) -> std::optional<std::size_t> {
    // Values that are not finite, that are negative, or that are past the list's end give nullopt.
    // Other values are truncated, so 1.7 selects index 1.
    if (!std::isfinite(value) || value < 0.0 || value >= static_cast<double>(list.size())) {
      return std::nullopt;
    }
    return static_cast<std::size_t>(value);
  };
  switch (control) {
  case MVExportPanelControl::FormatMenu: {
    const std::optional<std::size_t> selected = index(MVExportSettings::fileFormats());
    if (!selected) {
      // A menu index out of range returns before anything is changed.
      return;
    }
    settings.set("File Format", MVExportSettings::fileFormats()[*selected]);
    break;
  }
  case MVExportPanelControl::SizeUnitMenu: {
    const std::optional<std::size_t> selected = index(MVExportSettings::vectorSizeUnitTitles());
    if (!selected) {
      return;
    }
    settings.set("Export Vector Size Units", static_cast<int>(*selected));
    // New documents start with the unit chosen last.
    pf::UserDefaults::standard().setInteger("Last used export size units", static_cast<long long>(*selected));
    break;
  }
  case MVExportPanelControl::ScaleToDisplayButton:
    settings.set("Scale To Display", value != 0.0);
    break;
  case MVExportPanelControl::SizeXField:
    // When the setter rejects the width, nothing changes. When it accepts it, the height follows
    // so that the aspect ratio is kept.
    if (!MVExportSettings::setSizeWidthKeepingAspect(settings, value)) {
      return;
    }
    break;
  case MVExportPanelControl::SizeYField:
    if (!MVExportSettings::setSizeHeightKeepingAspect(settings, value)) {
      return;
    }
    break;
  case MVExportPanelControl::MatteButton:
    settings.set("Use Matte Color", value != 0.0);
    break;
  case MVExportPanelControl::MatteColorWell:
    DictionaryValueExtras::setColor(settings, color, "Matte Color");
    break;
  }
  // The settings are saved with the document, but they are no change to the document itself:
  // an export asks for no save.
}

bool MVDocument::exportPanelConfirmed(const std::filesystem::path& path)
{
  // The chosen path and name are recorded first, so that a later exportAgain repeats this export.
  takeExportPanelChoice(path);
  return exportAgain();
}

void MVDocument::takeExportPanelChoice(const std::filesystem::path& path)
{
  exportPath_ = path;
  pf::PlistValue::Dictionary& settings = editableExportSettings();
  const std::string chosenName = path.stem().string();
  // Kept with the document for its next save, without marking it changed (see above).
  if (fileURL_ && chosenName == fileURL_->stem().string()) {
    settings.erase("Base Filename");
  } else {
    settings.set("Base Filename", chosenName);
  }
}

bool MVDocument::exportAgain()
{
  // Without an earlier panel choice there is nothing to repeat, so this returns false.
  if (!exportPath_) {
    return false;
  }
  const std::filesystem::path path = *exportPath_;
  if (!MVDocumentExport::exportToPath(*this, path)) {
    return false;
  }
  // The export is announced only after MVDocumentExport reports success.
  announceExport(path);
  return true;
}

void MVDocument::announceExport(const std::filesystem::path& path)
{
  exportWritten(path);
  // The notification is delivered only when a default center exists. Its user info carries the
  // full path under "Path".
  if (MVUserNotificationCenter* center = MVUserNotificationCenter::defaultCenter()) {
    center->deliverNotification({"File export complete", pf::format("Exported file: %@", path.filename().string()),
                                 pf::PlistValue::Dictionary{{"Path", path.string()}}});
  }
}

bool MVDocument::exportCopy(bool vector)
{
  return MVDocumentExport::exportCopy(*this, vector);
}

std::string MVDocument::exportGenerateSVGHeaderString()
{
  const pf::Size size =
      MVExportSettings::exportSize(editableExportSettings(), nodeController_->artboardSize(), previewDisplayScale());
  return MVArtworkRenderer::svgHeaderString(size);
}

std::string MVDocument::exportGenerateSVGString()
{
  const pf::PlistValue::Dictionary& settings = editableExportSettings();
  // A renderer is made just for this call, over the document's controller. The output is brought
  // up to date first, so the text shows the graph as it stands.
  MVArtworkRenderer renderer(*nodeController_);
  renderer.bringOutputUpToDate();
  const pf::Size artboard = nodeController_->artboardSize();
  const double displayScale = previewDisplayScale();
  // The scale comes from the settings for "svg" and is 1 when they give none.
  const double scale = MVExportSettings::exportScale(settings, "svg", artboard, displayScale).value_or(1.0);
  return renderer.svgString(scale, MVExportSettings::exportSize(settings, artboard, displayScale));
}

void MVDocument::setNodeIDCounterFromFile(long long counter)
{
  // The counter is limited to the range from 0 to kMaxNodeIDCounter, and a change is logged. For
  // example, -5 from a file becomes 0.
  const long long limited = std::clamp(counter, 0LL, static_cast<long long>(MVNodeGraph::kMaxNodeIDCounter));
  if (limited != counter) {
    FeedbackManager::log("Warning, the file's Node ID Counter %ld is out of range, using %ld", counter, limited);
  }
  nodeController_->setNodeIDCounter(static_cast<long>(limited));
}

// ---- Undo registration ----

bool MVDocument::isUndoRegistrationEnabled() const
{
  return undoManager_.isUndoRegistrationEnabled();
}

void MVDocument::pauseUndoRegistration()
{
  // The counter is 1 while registration is on. A pause from 1 or below turns it off. Nested pauses
  // only lower the count further, for example 0 to -1, while registration stays off.
  const int previous = undoRegistrationState_;
  undoRegistrationState_ = previous - 1;
  if (previous < 2 && undoManager_.isUndoRegistrationEnabled()) {
    undoManager_.disableUndoRegistration();
  }
}

void MVDocument::resumeUndoRegistration()
{
  const int previous = undoRegistrationState_;
  undoRegistrationState_ = previous + 1;
  // Registration comes back on only when the count returns to 1 or above. For example, two pauses
  // from 1 need two resumes before it is enabled again.
  if (previous >= 0 && !undoManager_.isUndoRegistrationEnabled()) {
    undoManager_.enableUndoRegistration();
  }
  // A resume without a matching pause would leave the count at 2. A later single pause would then
  // only lower it to 1 without disabling anything, so the count is pulled back to 1.
  if (undoRegistrationState_ >= 2) {
    FeedbackManager::log("Warning, resumeUndoRegistration called too many times, state %d > 1",
                         undoRegistrationState_);
    undoRegistrationState_ = 1;
  }
}

void MVDocument::setActionName(const std::optional<std::string>& actionName)
{
  // Undo and redo replay a step under its own name: what they register must not rename it.
  if (actionName && !undoManager_.isUndoing() && !undoManager_.isRedoing()) {
    undoManager_.setActionName(*actionName);
  }
}

// ---- Undo records ----

MVParameter* MVDocument::parameterWithPresistentParameterIdentifier(const std::string& identifier)
{
  // The identifier has the form node id, " : ", parameter name, so "n7 : radius" finds node "n7"
  // and its parameter "radius". Any other number of separators is logged and gives null.
  const std::vector<std::string> parts = split(identifier, " : ");
  if (parts.size() != 2) {
    FeedbackManager::log("Warning, parameterWithPresistentParameterIdentifier presistentIdentifier '%@' does not seem "
                         "to be correctly formatted",
                         identifier);
    return nullptr;
  }
  MVNode* node = nodeController_->nodeWithId(parts[0]);
  return node != nullptr ? node->parameterNamed(parts[1]) : nullptr;
}

void MVDocument::storeParameterUndoState(const pf::PlistValue::Dictionary& state, MVParameter* parameter,
                                         const std::optional<std::string>& actionName)
{
  // Nothing is recorded for a null parameter or while registration is paused.
  if (parameter == nullptr || !isUndoRegistrationEnabled()) {
    return;
  }
  // The closure holds its own copy of the caller's state, with the identifier added, so that the
  // node and parameter can be found again when the step is reverted.
  pf::PlistValue::Dictionary record = state;
  record.set(kParameterIdentifierKey, parameter->persistentIdentifier());
  setActionName(actionName);
  undoManager_.registerUndo([this, record] { revertParameterUndoState(record); });
}

void MVDocument::storeDisplaySettingsUndoState(const pf::PlistValue::Dictionary& settings,
                                               const std::optional<std::string>& actionName)
{
  // Display settings belong to the window, so nothing is recorded when there is none.
  if (window_ == nullptr || !isUndoRegistrationEnabled()) {
    return;
  }
  setActionName(actionName);
  undoManager_.registerUndo([this, settings] { revertDisplaySettingsUndoState(settings); });
}

void MVDocument::revertDisplaySettingsUndoState(const pf::PlistValue::Dictionary& settings)
{
  if (window_ == nullptr) {
    return;
  }
  // The current settings are registered before the old ones are loaded. That registration, made
  // while the step is being reverted, brings back the settings being replaced.
  storeDisplaySettingsUndoState(window_->displaySettingsDictionary(), std::nullopt);
  window_->loadDisplaySettings(settings);
}

void MVDocument::storeNodeUndoState(const pf::PlistValue::Dictionary& state, MVNode* node,
                                    const std::optional<std::string>& actionName)
{
  if (node == nullptr || !isUndoRegistrationEnabled()) {
    return;
  }
  pf::PlistValue::Dictionary record = state;
  record.set(kNodeIdentifierKey, node->persistentIdentifier());
  setActionName(actionName);
  undoManager_.registerUndo([this, record] { revertNodeUndoState(record); });
}

void MVDocument::storeNodeCreationUndoStateForNode(MVNode* node, const std::optional<std::string>& actionName)
{
  if (node == nullptr) {
    return;
  }
  setActionName(actionName);
  // Only the node id is kept, and the revert looks the node up again by that id.
  undoManager_.registerUndo([this, nodeId = node->nodeId()] { revertNodeCreationUndoState(nodeId); });
}

void MVDocument::storeNodeRemovalUndoStateForNode(MVNode* node, const std::optional<std::string>& actionName)
{
  if (node == nullptr) {
    return;
  }
  setActionName(actionName);
  undoManager_.registerUndo([this, record = removalRecord(node)] { revertNodeDeletionUndoState(record); });
}

pf::PlistValue::Dictionary MVDocument::removalRecord(const MVNode* node) const
{
  // The record is the node's description plus its position in the node array. The index key is
  // left out when the node is not in the array.
  pf::PlistValue::Dictionary record = node->descriptionDictionary();
  const auto& nodes = nodeController_->nodeArray();
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    if (nodes[index].get() == node) {
      record.set(kNodeArrayIndexKey, static_cast<long long>(index));
      break;
    }
  }
  return record;
}

void MVDocument::storeConnectionsUndoState(const pf::PlistValue::Array& records,
                                           const std::optional<std::string>& actionName)
{
  if (!isUndoRegistrationEnabled()) {
    return;
  }
  setActionName(actionName);
  // Each open step records the connections once. Later calls in the same step only set the action
  // name, so the undo restores the connections as they were before the first change.
  if (stepHoldsConnectionsRecord()) {
    return;
  }
  // Reloaded after the rest of the step: an input this step shows again (a flag put back) must be
  // visible before its connections can be restored.
  undoManager_.registerUndo([this, records] {
    undoManager_.performAtEndOfStep([this, records] { revertConnectionsUndoState(records); });
  });
  // The step number is remembered, which marks the open step as holding a connections record.
  connectionsRecordStep_ = undoManager_.openStepNumber();
}

void MVDocument::storeCurrentConnectionsUndoState(const std::optional<std::string>& actionName)
{
  if (!isUndoRegistrationEnabled()) {
    return;
  }
  setActionName(actionName);
  // The check comes before taking the snapshot, so a step that already holds a record does not
  // build the connections array again.
  if (stepHoldsConnectionsRecord()) {
    return;
  }
  storeConnectionsUndoState(nodeController_->connectionDescriptionsArray(), std::nullopt);
}

bool MVDocument::stepHoldsConnectionsRecord() const
{
  const unsigned long long step = undoManager_.openStepNumber();
  // Step 0 counts as no open step, so outside any step every call registers its own record.
  return step != 0 && step == connectionsRecordStep_;
}

// ---- Reverting ----

void MVDocument::revertParameterUndoState(const pf::PlistValue::Dictionary& record)
{
  const pf::PlistValue* identifier = record.find(kParameterIdentifierKey);
  const pf::PlistValue* propertyName = record.find(kPropertyNameKey);
  const pf::PlistValue* propertyValue = record.find(kPropertyValueKey);
  // A record without a string identifier is ignored. A missing parameter, property name or value
  // also makes the revert do nothing.
  if (identifier == nullptr || identifier->asString() == nullptr) {
    return;
  }
  MVParameter* parameter = parameterWithPresistentParameterIdentifier(*identifier->asString());
  if (parameter != nullptr && propertyName != nullptr && propertyName->asString() != nullptr &&
      propertyValue != nullptr) {
    parameter->revertProperty(*propertyName->asString(), *propertyValue);
  }
}

void MVDocument::revertNodeUndoState(const pf::PlistValue::Dictionary& record)
{
  const pf::PlistValue* identifier = record.find(kNodeIdentifierKey);
  const pf::PlistValue* propertyName = record.find(kPropertyNameKey);
  const pf::PlistValue* propertyValue = record.find(kPropertyValueKey);
  if (identifier == nullptr || identifier->asString() == nullptr) {
    return;
  }
  // Unlike a parameter identifier, the node identifier is looked up as a node id directly.
  MVNode* node = nodeController_->nodeWithId(*identifier->asString());
  if (node != nullptr && propertyName != nullptr && propertyName->asString() != nullptr && propertyValue != nullptr) {
    node->revertProperty(*propertyName->asString(), *propertyValue);
  }
}

void MVDocument::revertNodeCreationUndoState(const std::string& nodeId)
{
  MVNode* node = nodeController_->nodeWithId(nodeId);
  if (node == nullptr) {
    FeedbackManager::log("Warning revertNodeCreationUndoState: could not find node for nodeID %@", nodeId);
    return;
  }
  // Redo re-creates the node. Its record is taken while the node is in the array, but
  // registered after the removal: redo replays a step's actions last first, so the node must
  // come back before the connection records that the removal registers are loaded again.
  const pf::PlistValue::Dictionary record = removalRecord(node);
  // Controller changes are held until the end of the undo step, so the removal and the connection
  // reloads that follow are handled as one batch.
  holdChangesUntilEndOfStep();
  nodeController_->removeNode(node);
  undoManager_.registerUndo([this, record] { revertNodeDeletionUndoState(record); });
}

void MVDocument::revertNodeDeletionUndoState(const pf::PlistValue::Dictionary& record)
{
  // The grouping keeps the re-created node and the registration of its removal together in one
  // undo step.
  pf::UndoManager::ScopedGrouping group(undoManager_);
  MVNode* node = nodeController_->addNodeWithDescriptionDictionary(record);
  if (node == nullptr) {
    FeedbackManager::log("Warning revertNodeDeletionUndoState: could not recreate node based on nodeDescription");
    return;
  }
  holdChangesUntilEndOfStep();
  // Registering the creation means that undoing this re-creation removes the node again, through
  // revertNodeCreationUndoState.
  storeNodeCreationUndoStateForNode(node, std::nullopt);
  nodeController_->nodeArrayChanged();
}

void MVDocument::holdChangesUntilEndOfStep()
{
  // One batch per step: the flag keeps the controller from getting a second begin. The end-of-step
  // closure clears the flag and ends the batch, so every begin has exactly one end.
  if (changeBatchOpen_) {
    return;
  }
  changeBatchOpen_ = true;
  nodeController_->beginChangeBatch();
  undoManager_.performAtEndOfStep([this] {
    changeBatchOpen_ = false;
    nodeController_->endChangeBatch();
  });
}

void MVDocument::revertConnectionsUndoState(const pf::PlistValue::Array& records)
{
  // The present connections are registered first, at most once per step, so that reverting this
  // load restores them. The recorded ones are loaded after that.
  storeCurrentConnectionsUndoState(std::nullopt);
  nodeController_->loadConnectionsFromArray(records);
}

// ---- Document commands ----

void MVDocument::showHelpForNodeType(const std::string& nodeClassName)
{
  // Without a help provider the request is ignored.
  if (helpProvider_ != nullptr) {
    helpProvider_->showHelpForNodeType(nodeClassName);
  }
}

void MVDocument::openAnimationPanel()
{
  if (window_ != nullptr) {
    window_->openAnimationPanel();
  }
}

void MVDocument::animationTogglePlay()
{
  // Play starts only when there are animators, or when the window has installed the panel.
  // Otherwise the toggle does nothing.
  if (animationManager_->isPlaying()) {
    animationManager_->pause();
  } else if (!animationManager_->animators().empty() || animationManager_->panel() != nullptr) {
    // The window installs the panel while it shows the animation.
    animationManager_->play();
  }
}

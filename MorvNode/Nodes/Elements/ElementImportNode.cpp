#include "MorvNode/Nodes/Elements/ElementImportNode.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "MorvNode/Elements/MVElementImage.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Elements/MVSharedGraphicsStore.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVNodeUndoDelegate.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Model/MVUndoRegistrationPause.h"
#include "MorvNode/Nodes/NodeResources.h"
#include "Platform/Format.h"
#include "Platform/Unicode.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

bool isPositiveFinite(double value)
{
  return std::isfinite(value) && value > 0.0;
}

// Two aspects count as one when they agree to the six digits the Size fields show.
bool sameAspect(double a, double b)
{
  return std::abs(a - b) <= 1e-6 * std::max(std::abs(a), std::abs(b));
}

constexpr const char* kRelativeAspectProperty = "relativeAspect";

}  // namespace

const MVNodeClass& ElementImportNode::nodeClassInfo()
{
  static const MVNodeClass nodeClass = [] {
    MVNodeClass info = ElementNode::nodeClassInfo();
    info.className = "ElementImportNode";
    info.displayName = "Import";
    info.toolTipText = "Adds a bitmap or vector image element from file to the pattern";
    info.descriptionText =
        "This node outputs an image graphic element, based on either a file you select or graphics you paste into "
        "it. This can either be a bitmap image (like jpg, png, tiff etc), either with or without alpha "
        "information, or it can be vector graphics (pdf, eps, svg (partial support)). This lets you add more "
        "complicated graphical elements to your pattern that can be transformed and repeated just like any "
        "other.<BR><BR>The node has two modes, Image mode and Paths mode, image mode just uses the imported "
        "graphics as a static element (bitmap images can be tinted with color), while paths mode tries to extract "
        "vector paths from the imported graphics (for vector formats) that can then be used like any other vector "
        "path element by following nodes, adjusting fill and storke etc.";
    info.iconName = "node_icon_element_import.png";
    info.create = [] { return std::make_unique<ElementImportNode>(); };
    return info;
  }();
  return nodeClass;
}

ElementImportNode::ElementImportNode()
{
  applyModeCapabilities();
  // Before any file arrives: a file loaded for Paths mode then never needs its image decoded
  // when an earlier read of the same bytes is known.
  importFile_.setFormsInUse(drawnForms());
}

MVParameterFile::FormsInUse ElementImportNode::drawnForms() const
{
  return mode() == kPathsMode ? MVParameterFile::FormsInUse::Path : MVParameterFile::FormsInUse::Image;
}

long long ElementImportNode::initialMode()
{
  return pf::UserDefaults::standard().boolForKey("Paste vector graphics as custom shapes") ? kPathsMode : kImageMode;
}

void ElementImportNode::initNodeParameters()
{
  ElementNode::initNodeParameters();
  relativeAspect_ = 1.0;
  if (nodeController() != nullptr) {
    importFile_.setSharedGraphicsManager(nodeController()->sharedGraphicsManager());
  }
  const std::optional<std::string_view> squiggle = NodeResources::resourceNamed(kDefaultGraphicName);
  if (!squiggle) {
    FeedbackManager::log("Error, %@ could not find default graphic data %@", description(), kDefaultGraphicName);
    return;
  }
  // Part of making the node: no undo step, and "Size" keeps its default.
  const MVUndoRegistrationPause paused(undoDelegate());
  importFile_.setUpdateDelegatesOnValueChange(false);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(squiggle->data());
  importFile_.loadNewGraphicData(std::span<const std::uint8_t>(bytes, squiggle->size()),
                                 std::string(kDefaultGraphicName));
  importFile_.setUpdateDelegatesOnValueChange(true);
  applyModeCapabilities();
  sizeAspectSeen_ = sizeAspect();
}

long long ElementImportNode::mode() const
{
  return importMode_.index();
}

void ElementImportNode::applyModeCapabilities()
{
  // Image mode draws the image untinted by the fill colour; the rows it shows (fill opacity, and
  // the stroke of bitmaps) apply to the image element.
  const bool imageMode = mode() == kImageMode;
  canFill_ = !imageMode;
  canStroke_ = !imageMode || (importFile_.isBitmap());
  hasSeparateOpacity_ = imageMode;
}

void ElementImportNode::updateLinkedParameters()
{
  ElementNode::updateLinkedParameters();
  const bool bitmap = importFile_.isBitmap();
  const long long m = mode();
  if (m == kImageMode) {
    fillOpacityParameter()->setLayoutHidden(false);
    strokeColorParameter()->setLayoutHidden(!bitmap);
    fillColorParameter()->setLayoutHidden(true);
    tintColor_.setLayoutHidden(!bitmap);
  } else if (m == kPathsMode) {
    strokeColorParameter()->setLayoutHidden(false);
    fillColorParameter()->setLayoutHidden(false);
    tintColor_.setLayoutHidden(true);
  } else {
    strokeColorParameter()->setLayoutHidden(false);
    fillColorParameter()->setLayoutHidden(false);
    tintColor_.setLayoutHidden(!bitmap);
  }
}

std::optional<pf::Size> ElementImportNode::artworkSize()
{
  if (const std::optional<MVParameterFile::ImageFacts> image = importFile_.imageFacts()) {
    const pf::Size size = image->size;
    if (isPositiveFinite(size.width) && isPositiveFinite(size.height)) {
      return size;
    }
  }
  if (const auto path = importFile_.graphicPath()) {
    if (const std::optional<pf::Size> frame = outlineFrame(*path)) {
      return frame;
    }
  }
  return std::nullopt;
}

bool ElementImportNode::imageDrawsNothing()
{
  const std::optional<MVParameterFile::ImageFacts> image = importFile_.imageFacts();
  if (image && !(isPositiveFinite(image->size.width) && isPositiveFinite(image->size.height))) {
    return true;
  }
  // Vector artwork whose shapes were all dropped shows as a blank thumbnail, drawn off the main
  // thread when it is not made yet (its arrival asks again).
  if (image && image->vector && !image->bitmap && !importFile_.isThumbnailMade()) {
    if (MVParameterFile::readsOffMainThread()) {
      importFile_.makeThumbnailInBackground();
      return false;
    }
    importFile_.graphicThumbnail();
  }
  return importFile_.drawsNothing();
}

std::optional<pf::Size> ElementImportNode::outlineFrame(const pf::Path& path) const
{
  if (const std::optional<pf::Size> page = importFile_.vectorPageSize();
      page && isPositiveFinite(page->width) && isPositiveFinite(page->height)) {
    return page;
  }
  if (const std::optional<pf::Rect> box = path.bounds();
      box && isPositiveFinite(box->width()) && isPositiveFinite(box->height())) {
    return box->size;
  }
  return std::nullopt;
}

void ElementImportNode::setSizeKeepingLock(double x, double y)
{
  MVParameterValue2D* size = sizeParameter();
  const bool locked = size->aspectLocked();
  if (locked) {
    size->setAspectLocked(false);
  }
  size->setValueX(x, y);
  if (locked) {
    size->setAspectLocked(true);
  }
}

void ElementImportNode::parameterChanged(MVParameter* parameter, const std::string& propertyName)
{
  // The embedded picture of an older document, read, finishes the document's opening: that
  // records no undo step, nor do the rows its mode shows, set on the way. Nor do the rows that a
  // form read later shows (a picture's tint once the file is known to be one): only a step that
  // waits for the read takes what its checks change.
  std::optional<MVUndoRegistrationPause> opening;
  if (parameter == &importFile_ && propertyName == "file read" && (legacyGraphicPending_ || !awaitingFileRead_)) {
    opening.emplace(undoDelegate());
  }
  if (parameter == &importFile_ && propertyName == "thumbnail") {
    // A blank picture is a warning in Image mode: the warnings are checked again.
    if (mode() == kImageMode && importFile_.drawsNothing()) {
      graphicsParameter()->inputChanged();
    }
  } else if (parameter == &importFile_ && propertyName == "file read") {
    // The file's forms arrived from the reading queue: what waited for them runs now, and the
    // output is made anew.
    if (awaitingFileRead_ && !importFile_.isReadingForms()) {
      awaitingFileRead_ = false;
      // What the checks change (the mode, the Size) belongs to the step that chose the file, and
      // that step keeps its name: it takes the picture back, whatever the checks set on the way
      // (the Size's aspect lock, let go and taken again, names steps of its own).
      pf::UndoManager* manager = undoDelegate() != nullptr ? undoDelegate()->undoManager() : nullptr;
      const bool reopened = manager != nullptr && manager->reopenTopStep(std::exchange(awaitingFileStep_, 0));
      const std::string stepName = reopened ? manager->undoActionName() : std::string();
      fileChanged(true);
      if (reopened) {
        manager->setActionName(stepName);
      }
    }
    takeLegacyGraphic(false);
    applyModeCapabilities();
    graphicsParameter()->inputChanged();
  } else if (parameter == &importFile_) {
    const pf::UndoManager* undoManager = undoDelegate() != nullptr ? undoDelegate()->undoManager() : nullptr;
    const bool undoingOrRedoing = undoManager != nullptr && (undoManager->isUndoing() || undoManager->isRedoing());
    // The forms the checks below ask for; while they are read off the main thread, the checks
    // wait for them. An undo or redo needs none: its step brings the mode and the Size back too.
    importFile_.imageFacts();
    if (mode() == kPathsMode) {
      importFile_.graphicPath();
    }
    awaitingFileRead_ = false;
    if (!importFile_.isReadingForms()) {
      fileChanged(!undoingOrRedoing);
    } else if (!undoingOrRedoing) {
      awaitingFileRead_ = true;
      awaitingFileStep_ = undoManager != nullptr ? undoManager->contentState() : 0;
    }
  } else if (parameter == &importMode_) {
    importFile_.setFormsInUse(drawnForms());
    applyModeCapabilities();
  } else if (parameter == sizeParameter()) {
    sizeChanged();
  }
  ElementNode::parameterChanged(parameter, propertyName);
}

void ElementImportNode::takeLegacyGraphic(bool loading)
{
  if (!legacyGraphicPending_ || importFile_.isReadingForms()) {
    return;
  }
  const MVUndoRegistrationPause paused(undoDelegate());
  // The image first: in Image mode the outline of a vector file is not read.
  const bool readable = importFile_.imageFacts().has_value() || importFile_.graphicPath() != nullptr;
  if (importFile_.isReadingForms()) {
    return;  // the outline is read next
  }
  if (readable) {
    fileChanged(true);
    awaitingFileRead_ = false;  // a form the mode change asked for brings this step back instead
    if (importFile_.isReadingForms()) {
      return;
    }
    const std::optional<MVParameterFile::ImageFacts> image = importFile_.imageFacts();
    MVParameterValue2D* size = sizeParameter();
    if (image && image->size.width > 0.0) {
      const pf::Size imageSize = image->size;
      const double x = size->valueX();
      setSizeKeepingLock(x, x * (imageSize.height / imageSize.width));
      // The longer side keeps the old size: a tall image takes the old width as its height.
      if (size->valueY() > size->valueX()) {
        if (!size->aspectLocked()) {
          size->setAspectLocked(true);
        }
        size->setValueY(x);
      }
    }
  } else if (loading) {
    addLoadingWarningMessage("Import node failed to load legacy file embedded graphics data.");
  }
  legacyGraphicPending_ = false;
  applyModeCapabilities();
  // The rows the mode and the file show, set here as part of the opening rather than by the
  // first change after it.
  updateLinkedParameters();
}

void ElementImportNode::fileChanged(bool resize)
{
  MVParameterFile* file = &importFile_;
  if (mode() == kPathsMode && !file->graphicPath()) {
    importMode_.setIndex(kImageMode);
  }
  if (mode() == kImageMode && !file->imageFacts()) {
    importMode_.setIndex(kPathsMode);
  }
  // The image first: in Image mode the path of a large vector file is never read.
  if (!file->imageFacts() && !file->graphicPath()) {
    if (file->isReadingForms()) {
      awaitingFileRead_ = resize;  // the mode change asked for the other form
      return;
    }
    const std::string& reason = file->imageLimitReason().empty() ? file->pathLimitReason() : file->imageLimitReason();
    FeedbackManager::showNSAlert(std::string("Import warning"),
                                 reason.empty() ? std::string("Couldn't parse any image data from the imported data.")
                                                : pf::format("Couldn't parse any image data from the imported data: %@.",
                                                             reason));
    return;
  }
  const std::optional<pf::Size> artwork = artworkSize();
  if (resize && artwork) {
    const double x = sizeParameter()->valueX();
    setSizeKeepingLock(x, x * (artwork->height / artwork->width) * relativeAspect_);
  }
}

std::optional<double> ElementImportNode::sizeAspect()
{
  const double x = sizeParameter()->valueX();
  const double y = sizeParameter()->valueY();
  const double aspect = y / x;
  if (!std::isfinite(aspect) || x == 0.0) {
    return std::nullopt;
  }
  return aspect;
}

void ElementImportNode::sizeChanged()
{
  const std::optional<double> aspect = sizeAspect();
  const std::optional<double> previous = std::exchange(sizeAspectSeen_, aspect);
  const pf::UndoManager* undoManager = undoDelegate() != nullptr ? undoDelegate()->undoManager() : nullptr;
  if (undoManager != nullptr && (undoManager->isUndoing() || undoManager->isRedoing())) {
    return;  // the step restores the distortion it recorded (revertProperty), axis by axis
  }
  // Bigger or smaller in the Size's own proportions is no distortion: the one recorded stays.
  if (aspect && previous && sameAspect(*aspect, *previous)) {
    return;
  }
  const std::optional<pf::Size> artwork = artworkSize();
  if (!artwork || !aspect) {
    return;
  }
  const double relative = *aspect / (artwork->height / artwork->width);
  // Kept only when it is a usable ratio (a zero or unset axis gives none).
  if (isPositiveFinite(relative)) {
    setRelativeAspectUndoably(relative);
  }
}

void ElementImportNode::setRelativeAspectUndoably(double aspect)
{
  if (aspect == relativeAspect_) {
    return;
  }
  if (undoDelegate() != nullptr && undoDelegate()->isUndoRegistrationEnabled()) {
    pf::PlistValue::Dictionary state;
    state.set("propertyName", std::string(kRelativeAspectProperty));
    state.set("propertyValue", pf::PlistValue(relativeAspect_));
    // No action name of its own: the step is the Size edit (or import) that caused it.
    undoDelegate()->storeNodeUndoState(state, this, std::nullopt);
  }
  relativeAspect_ = aspect;
}

void ElementImportNode::revertProperty(const std::string& propertyName, const pf::PlistValue& value)
{
  if (propertyName != kRelativeAspectProperty) {
    ElementNode::revertProperty(propertyName, value);
    return;
  }
  const std::optional<double> restored = value.toDouble();
  if (restored && isPositiveFinite(*restored)) {
    setRelativeAspectUndoably(*restored);
  }
  sizeAspectSeen_ = sizeAspect();
}

void ElementImportNode::checkWarnings()
{
  ElementNode::checkWarnings();
  const std::string displayName = importFile_.fileDisplayName().value_or("(null)");
  // What the warnings rest on; a file still being read has none yet (the read's arrival checks
  // again).
  const bool pathsMode = mode() == kPathsMode;
  const bool vector = importFile_.isVector();
  const bool hasPath = pathsMode && importFile_.graphicPath() != nullptr;
  const bool hasImage = importFile_.imageFacts().has_value();
  if (importFile_.isReadingForms()) {
    return;
  }
  // Which limit stopped the reader, when one did: the box says so in place of a guess.
  const std::string& reason = pathsMode ? importFile_.pathLimitReason() : importFile_.imageLimitReason();
  if (pathsMode) {
    // Vector artwork that gives no outline (the SVG library draws it, the path reader reads
    // nothing in it) draws nothing in this mode either: the same warning as for a bitmap.
    if (vector && hasPath) {
      if (!fillColorParameter()->enabled() && !strokeColorParameter()->enabled()) {
        addWarningMessage("This import node has both fill and stroke toggled off while in Paths mode so nothing "
                          "will be drawn in the output.");
      }
      if (!reason.empty()) {
        addWarningMessage(pf::format("The outline of '%@' is not complete: %@", displayName, reason));
      }
    } else if (!reason.empty()) {
      addWarningMessage(pf::format("Could not parse path from graphics data '%@': %@", displayName, reason));
    } else {
      addWarningMessage(
          pf::format("Could not parse path from graphics data '%@', try Import mode: Image instead", displayName));
    }
  } else if (mode() == kImageMode && (!hasImage || imageDrawsNothing())) {
    if (!reason.empty()) {
      addWarningMessage(pf::format("Could not import graphics data '%@': %@", displayName, reason));
    } else if (hasImage) {
      addWarningMessage(pf::format("Could not import graphics data '%@', it draws nothing (its numbers may be too large "
                                   "to draw)",
                                   displayName));
    } else {
      addWarningMessage(pf::format("Could not import graphics data '%@', it may be corrupt or in an unsupported format",
                                   displayName));
    }
  } else if (mode() == kImageMode && !reason.empty()) {
    // A picture read but not whole (a bitmap read reduced, an SVG that stopped at a limit).
    addWarningMessage(pf::format("Graphics data '%@' was not read in full: %@", displayName, reason));
  }
}

std::shared_ptr<MVElement> ElementImportNode::generateElement()
{
  std::shared_ptr<MVElement> element = elementOfMode();
  // Only what this output draws stays decoded: a large SVG's layer tree or outline takes a
  // multiple of the file's size. The other form is read again when the mode changes.
  importFile_.setFormsInUse(drawnForms());
  return element;
}

std::shared_ptr<MVElement> ElementImportNode::elementOfMode()
{
  MVParameterFile* file = &importFile_;
  if (!file->isBitmap() && !file->isVector()) {
    return nullptr;
  }
  applyModeCapabilities();
  MVParameterValue2D* size = sizeParameter();
  const double sizeX = size->valueX();
  const double sizeY = size->valueY();
  const std::string displayName = file->fileDisplayName().value_or("(null)");

  if (mode() == kPathsMode) {
    if (!file->isVector()) {
      return nullptr;
    }
    auto element = std::make_shared<MVElementPath>();
    if (const std::shared_ptr<const pf::Path> path = file->graphicPath()) {
      // "Size" is the page's, as in Image mode: the page (centred on the origin, as the file
      // parameter places the outline) maps onto it, and the outline keeps its place and
      // proportions on it. A file without a page has the outline's own box as its page. An axis
      // without extent (a straight line) keeps its scale of 1 rather than dividing by zero.
      const std::optional<pf::Size> page = file->vectorPageSize();
      const std::optional<pf::Rect> box = path->bounds();
      double width = box ? box->width() : 0.0;
      double height = box ? box->height() : 0.0;
      if (page && isPositiveFinite(page->width) && isPositiveFinite(page->height)) {
        width = page->width;
        height = page->height;
      }
      element->setWidth(width);
      element->setHeight(height);
      element->setCgPath(path);
      element->setEvenOddFillMode(file->vectorEvenOddFillMode());
      // The reader's paths are y-up: the negative y scale turns them upright.
      element->scaleX(width > 0.0 ? sizeX / width : 1.0, height > 0.0 ? -sizeY / height : -1.0);
    }
    element->setElementName(pf::format("%@ paths", displayName));
    return element;
  }

  auto element = std::make_shared<MVElementImage>();
  element->setImageName(file->fileResourceName() + MVParameterFile::kImageSuffix);
  if (nodeController() != nullptr) {
    if (auto* store = dynamic_cast<MVSharedGraphicsStore*>(nodeController()->sharedGraphicsManager())) {
      element->setSharedGraphics(store->weak_from_this().lock());
    }
  }
  pf::Size imageSize(1.0, 1.0);
  if (const auto image = file->graphicImage()) {
    imageSize = image->size();
  } else {
    FeedbackManager::log("Warning, %@ generateElement in Image mode, but importFileParameter does not generate an image",
                         description());
  }
  element->setWidth((sizeX / imageSize.width) * imageSize.width);
  element->setHeight((sizeY / imageSize.height) * imageSize.height);
  element->scaleX(1.0, -1.0);
  element->setFillColor(tintColor_.enabled()
                            ? std::optional<pf::Color>(tintColor_.color())
                            : std::nullopt);
  element->setFillOpacity(1.0);
  element->setElementName(displayName);
  return element;
}

bool ElementImportNode::setGraphicsData(std::span<const std::uint8_t> data, const std::string&,
                                        const std::string& displayName, bool)
{
  return importFile_.loadNewGraphicData(data, displayName);
}

void ElementImportNode::newImagePastedOrDroppedIn()
{
  FeedbackManager::log("%@ newImagePastedOrDroppedIn", description());
}

std::optional<std::string> ElementImportNode::legacyMV2ParameterNameTranslation(const std::string& name) const
{
  if (name == "Import mode heading") {
    return std::nullopt;
  }
  return ElementNode::legacyMV2ParameterNameTranslation(name);
}

bool ElementImportNode::loadLegacyMV2NodeDictionary(const pf::PlistValue::Dictionary& record)
{
  const bool loaded = ElementNode::loadLegacyMV2NodeDictionary(record);
  const pf::PlistValue* data = record.find("Image data");
  if (data != nullptr && data->asData() != nullptr) {
    std::string name;
    if (const pf::PlistValue* stored = record.find("Image name"); stored != nullptr && stored->isString()) {
      name = stored->stringOr();
    } else {
      name = pf::format("Untitled %@", nodeId());
      FeedbackManager::log(
          "Warning, ElementImportNode could not find image name in loadLegacyMV2NodeDictionary, assigning new name "
          "'%@'",
          name);
    }
    std::string display;
    if (const pf::PlistValue* stored = record.find("Image display name"); stored != nullptr && stored->isString()) {
      display = stored->stringOr();
    } else {
      display = name;
      // Cut a date suffix such as "[2014-05-20 19:03:57 +0000]" (27 characters).
      if (display.find("[20") != std::string::npos && display.size() >= 27) {
        display.resize(display.size() - 27);
      }
    }
    if (const std::size_t slash = display.rfind('/'); slash != std::string::npos) {
      display = display.substr(slash + 1);
    }
    display = pf::trimmingWhiteSpaceAndNewlines(display);
    // The bytes are the document's, kept whether they read or not, and read as a current
    // record's file is: off the main thread in the application's windows (a slow or hostile
    // picture never holds the document's opening), here otherwise. The mode and the Size follow
    // once they are read.
    importFile_.setUpdateDelegatesOnValueChange(false);
    importFile_.loadStoredGraphicData(*data, display);
    importFile_.setUpdateDelegatesOnValueChange(true);
    legacyGraphicPending_ = true;
    importFile_.imageFacts();  // starts the read
    takeLegacyGraphic(true);
    graphicsParameter()->setNeedsToUpdate(true);
  }
  if (mode() == kImageMode) {
    tintColor_.setEnabled(fillColorParameter()->enabled());
    tintColor_.setColor(fillColorParameter()->color());
  }
  return loaded;
}

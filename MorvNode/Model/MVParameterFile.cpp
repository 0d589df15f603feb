// MVParameterFile, the parameter itself: its name and bytes (undoable, saved in its record), their
// publication in the document's shared graphics, and the forms read of them (picture, outline,
// type and pixel size), cached until the bytes change and let go when the output does not use
// them. Reading them lives beside it: decoding, loading, reading off the main thread, thumbnail.
#include "MorvNode/Model/MVParameterFile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <exception>
#include <variant>

#include "MorvNode/Elements/MVSharedGraphicsElementsManager.h"
#include "MorvNode/Model/MVDecodedGraphicStores.h"
#include "MorvNode/Model/MVGraphicReadingQueue.h"
#include "MorvNode/Model/MVNode.h"
#include "Platform/Format.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// Local time as "yyyy-MM-dd HH:mm:ss".
std::string currentDateText()
{
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length);
}

// Counts resource names across all parameters, so that two imports in the same second under
// one display name never share a key.
std::atomic<long> resourceSerial{0};

// The held bytes themselves, not a copy: undo steps and records share them.
std::optional<pf::PlistValue> dataValue(const std::shared_ptr<const pf::PackedBytes>& data)
{
  if (!data) {
    return std::nullopt;
  }
  return pf::PlistValue::data(data);
}

}  // namespace

using fileparameter::bytesToHold;
using fileparameter::ContentKey;
using fileparameter::decodedImages;
using fileparameter::keyOf;
using fileparameter::learntImages;
using fileparameter::LearntImages;
using fileparameter::releaseHeapAfterReading;

std::unique_ptr<MVParameterFile> MVParameterFile::parameterWithName(const std::string& name)
{
  auto parameter = std::make_unique<MVParameterFile>();
  parameter->setName(name);
  parameter->setDisplayName(name);
  return parameter;
}

MVParameterFile::MVParameterFile()
{
  setLayoutShowHeaderLabel(true);
  setLayoutSpaceBelow(6);
  setLayoutSpaceAbove(2);
  setHasInputSocket(false);
  setHasOutputSocket(false);
}

MVParameterFile::~MVParameterFile()
{
  cancelBackgroundLoad();
  cancelThumbnail();
  cancelFormsReading();
  releaseStoredImage();
}

void MVParameterFile::setFileDisplayName(const std::optional<std::string>& name)
{
  if (name == fileDisplayName_) {
    return;
  }
  if (node() != nullptr) {
    registerUndoProperty("fileResourceName", pf::PlistValue(fileResourceName_));
    registerUndoProperty("fileDisplayName", fileDisplayName_ ? std::optional<pf::PlistValue>(*fileDisplayName_)
                                                             : std::nullopt);
  }
  fileDisplayName_ = name;
  renewResourceName();
  if (fileData_ && sharedGraphicsManager_ != nullptr) {
    publish();
  }
  if (updateDelegatesOnValueChange()) {
    setViewNeedsLayout();
  }
}

void MVParameterFile::renewResourceName()
{
  if (!fileDisplayName_) {
    fileResourceName_.clear();
    return;
  }
  fileResourceName_ = pf::format("%@ [%@ #%ld]", *fileDisplayName_, currentDateText(), ++resourceSerial);
}

void MVParameterFile::setFileData(std::shared_ptr<const Data> data)
{
  replaceFileData(data != nullptr ? std::make_shared<const pf::PackedBytes>(std::move(data)) : nullptr, std::nullopt);
}

void MVParameterFile::replaceFileData(std::shared_ptr<const pf::PackedBytes> data,
                                      std::optional<DecodedGraphic> decoded)
{
  // Bytes set otherwise (undo, redo, a record) are newer than a file still being read, and a
  // thumbnail still being drawn is the old file's.
  cancelBackgroundLoad();
  cancelThumbnail();
  cancelFormsReading();
  imageLimitReason_.clear();
  pathLimitReason_.clear();
  if (node() != nullptr) {
    registerUndoProperty("fileData", dataValue(fileData_));
  }
  fileData_ = std::move(data);
  graphicPath_.reset();
  graphicPathLetGo_.reset();
  graphicPathRead_ = false;
  graphicPathFound_ = false;
  pathAsked_ = false;
  vectorEvenOddFillMode_ = false;
  vectorPageSize_.reset();
  graphicImage_.reset();
  graphicImageLetGo_.reset();
  graphicImageRead_ = false;
  imageFacts_.reset();
  svgDocument_ = false;
  graphicBitmap_.reset();
  graphicThumbnail_.reset();
  graphicThumbnailMade_ = false;
  internalGraphicType_ = GraphicType::Undetermined;
  pixelsWide_ = 0;
  pixelsHigh_ = 0;
  if (decoded) {
    svgDocument_ = decoded->svgDocument;
    imageLimitReason_ = std::move(decoded->imageLimitReason);
    graphicThumbnail_ = std::move(decoded->thumbnail);
    graphicThumbnailMade_ = graphicThumbnail_ != nullptr;
    holdImage(std::move(decoded->image));
    if (decoded->path && decoded->path->path) {
      graphicPath_ = std::move(decoded->path->path);
      graphicPathLetGo_ = graphicPath_;
      vectorEvenOddFillMode_ = decoded->path->evenOdd;
      vectorPageSize_ = decoded->path->page;
      graphicPathRead_ = true;
      graphicPathFound_ = true;
      pathLimitReason_ = std::move(decoded->pathLimitReason);
    }
  }
  // A fresh key per data change: trees already generated keep the objects of the old one.
  if (fileDisplayName_) {
    renewResourceName();
  }
  publish();
  if (updateDelegatesOnValueChange()) {
    setViewNeedsLayout();
  }
  if (node() != nullptr && updateDelegatesOnValueChange()) {
    node()->parameterChanged(this, "file");
  }
  // The node has read what it needs of the new data by now.
  letGoOfUnusedForms();
}

void MVParameterFile::publish()
{
  if (fileResourceName_.empty()) {
    FeedbackManager::log("Warning, %@ setFileData with no fileResourceName set. Make sure to set name first before data!",
                         description());
    return;
  }
  if (sharedGraphicsManager_ == nullptr) {
    FeedbackManager::log(
        "Warning, %@ setFileData with no sharedGraphicsManager. Image will not be available for rendering",
        description());
    return;
  }
  if (!fileData_) {
    return;
  }
  sharedGraphicsManager_->storeSharedElementGraphicObject(MVSharedGraphicObject(fileData_), fileResourceName_);
  // An output that draws only the outline has the image read when something asks for it; an
  // image let go stays out of the store until it is used again.
  if (formsInUse_ != FormsInUse::Path) {
    graphicImage();
  }
  storeImage();
  if (graphicImage_) {
    updateGraphicPixelSize();
  }
}

std::pair<std::size_t, std::size_t> MVParameterFile::contentKey() const
{
  return fileData_ ? keyOf(*fileData_) : ContentKey();
}

void MVParameterFile::learnImage()
{
  if (graphicImageRead_ || !fileData_) {
    return;
  }
  if (std::optional<LearntImages::Learnt> learnt = learntImages().find(contentKey())) {
    graphicImageRead_ = true;
    imageFacts_ = learnt->facts;
    svgDocument_ = learnt->svgDocument;
    imageLimitReason_ = learnt->limitReason;
    if (learnt->thumbnail && !graphicThumbnailMade_) {
      graphicThumbnail_ = std::move(learnt->thumbnail);
      graphicThumbnailMade_ = true;
    }
    // Taken up by graphicImage() while someone else holds it.
    graphicImageLetGo_ = decodedImages().find(contentKey());
    return;
  }
  graphicImage();
}

void MVParameterFile::storeImage()
{
  if (graphicImage_ && sharedGraphicsManager_ != nullptr && !fileResourceName_.empty()) {
    sharedGraphicsManager_->storeSharedElementGraphicObject(MVSharedGraphicObject(graphicImage_),
                                                            fileResourceName_ + kImageSuffix);
  }
}

void MVParameterFile::releaseStoredImage()
{
  if (sharedGraphicsManager_ != nullptr && !fileResourceName_.empty()) {
    sharedGraphicsManager_->releaseSharedElementImageNamed(fileResourceName_ + kImageSuffix);
  }
}

void MVParameterFile::setFormsInUse(FormsInUse forms)
{
  formsInUse_ = forms;
  letGoOfUnusedForms();
}

void MVParameterFile::letGoOfUnusedForms()
{
  bool letGo = false;
  if (formsInUse_ == FormsInUse::Image && graphicPath_) {
    graphicPath_.reset();
    letGo = true;
  }
  if (formsInUse_ == FormsInUse::Path && graphicImage_) {
    // What the row and the node read of the image, made while it is at hand.
    if (internalGraphicType_ == GraphicType::Undetermined) {
      updateInternalGraphicType();
    }
    if (pixelsWide_ == 0) {
      updateGraphicPixelSize();
    }
    // The thumbnail's drawing holds the image until it is drawn, off the main thread.
    makeThumbnailInBackground();
    graphicImage_.reset();
    releaseStoredImage();
    letGo = true;
  }
  if (letGo && fileData_) {
    releaseHeapAfterReading(fileData_->size());
  }
}

std::shared_ptr<const pf::Path> MVParameterFile::graphicPath()
{
  if (graphicPath_ || !fileData_) {
    return graphicPath_;
  }
  if (std::shared_ptr<const pf::Path> held = graphicPathLetGo_.lock()) {
    graphicPath_ = std::move(held);
    return graphicPath_;
  }
  if (graphicPathRead_ && !graphicPathFound_) {
    return nullptr;
  }
  if (defersReading()) {
    pathAsked_ = true;
    readFormsInBackground();
    return nullptr;
  }
  graphicPathRead_ = true;
  // A picture held already is traced as it is, not decoded again from the bytes.
  const std::shared_ptr<const pf::Image> held = graphicImage_ ? graphicImage_ : graphicImageLetGo_.lock();
  std::optional<ParsedPath> parsed = readPath(*fileData_->bytes(), held, false, pathLimitReason_);
  releaseHeapAfterReading(fileData_->size());
  if (!parsed) {
    if (const std::shared_ptr<const pf::Image> image = graphicImage()) {
      std::string ignored;  // the bytes' own reason stays
      parsed = readPath({}, image, false, ignored);
    }
  }
  if (parsed) {
    graphicPath_ = std::move(parsed->path);
    vectorEvenOddFillMode_ = parsed->evenOdd;
    vectorPageSize_ = parsed->page;
  }
  graphicPathFound_ = graphicPath_ != nullptr;
  graphicPathLetGo_ = graphicPath_;
  return graphicPath_;
}

void MVParameterFile::holdImage(std::shared_ptr<const pf::Image> image)
{
  graphicImageRead_ = true;
  graphicImageLetGo_ = image;
  imageFacts_.reset();
  if (image) {
    ImageFacts facts;
    facts.size = image->size();
    for (const pf::Image::Representation& representation : image->representations()) {
      const bool pixels = std::holds_alternative<pf::Image::BitmapRepresentation>(representation);
      facts.bitmap = facts.bitmap || pixels;
      facts.vector = facts.vector || !pixels;
    }
    if (const std::optional<std::pair<long, long>> pixels = renderedPixelSize(*image)) {
      facts.pixelsWide = pixels->first;
      facts.pixelsHigh = pixels->second;
    }
    imageFacts_ = facts;
  }
  graphicImage_ = std::move(image);
  learntImages().remember(contentKey(),
                          LearntImages::Learnt{imageFacts_, svgDocument_, graphicThumbnail_, imageLimitReason_});
}

std::shared_ptr<const pf::Image> MVParameterFile::graphicImage()
{
  if (graphicImage_ || !fileData_) {
    return graphicImage_;
  }
  std::shared_ptr<const pf::Image> image = graphicImageLetGo_.lock();
  if (!image) {
    if (graphicImageRead_ && !imageFacts_) {
      return nullptr;  // the bytes give none
    }
    if (defersReading()) {
      readFormsInBackground();
      return nullptr;
    }
    DecodedGraphic decoded = decodeImage(*fileData_->bytes());
    svgDocument_ = decoded.svgDocument;
    imageLimitReason_ = std::move(decoded.imageLimitReason);
    image = std::move(decoded.image);
    releaseHeapAfterReading(fileData_->size());
  }
  holdImage(std::move(image));
  storeImage();
  return graphicImage_;
}

std::optional<MVParameterFile::ImageFacts> MVParameterFile::imageFacts()
{
  learnImage();
  return imageFacts_;
}

std::shared_ptr<const pf::Bitmap> MVParameterFile::graphicBitmap()
{
  if (!graphicBitmap_ && fileData_) {
    const std::shared_ptr<const pf::Image> image = graphicImage();
    graphicBitmap_ = getImageBitmapRep(image.get(), description());
  }
  return graphicBitmap_;
}

void MVParameterFile::updateInternalGraphicType()
{
  if (!fileData_) {
    return;
  }
  // Whether the image renders, known without rendering it (a large vector image takes long) and
  // without holding it.
  learnImage();
  if (imageFacts_ && imageFacts_->pixelsWide > 0) {
    internalGraphicType_ = GraphicType::Bitmap;
  }
  // Vector artwork the decoders can also draw as an image (PDF, EPS) ends as vector. Bytes the
  // SVG library reads are vector with or without a path: their path is not read here.
  // An outline read once and let go (Image mode lets it go) is not read again to say so.
  if (svgDocument_ || (graphicPathRead_ ? graphicPathFound_ : graphicPath() != nullptr)) {
    internalGraphicType_ = GraphicType::Vector;
  } else if (readingInProgress_ != nullptr) {
    // Decided once the read is in: until then the bytes are neither.
    internalGraphicType_ = GraphicType::Undetermined;
  } else if (internalGraphicType_ != GraphicType::Vector && !defersReading()) {
    try {
      if (readsAsSvgDocument(*fileData_->bytes())) {
        internalGraphicType_ = GraphicType::Vector;
      }
    } catch (const std::exception& exception) {
      FeedbackManager::log("Exception in MVParameterFile canParseGraphicData, exception: %@", exception.what());
    }
  }
}

bool MVParameterFile::isBitmap()
{
  if (internalGraphicType_ == GraphicType::Undetermined) {
    updateInternalGraphicType();
  }
  return internalGraphicType_ == GraphicType::Bitmap;
}

bool MVParameterFile::isVector()
{
  if (internalGraphicType_ == GraphicType::Undetermined) {
    updateInternalGraphicType();
  }
  return internalGraphicType_ == GraphicType::Vector;
}

void MVParameterFile::updateGraphicPixelSize()
{
  learnImage();
  if (imageFacts_ && imageFacts_->pixelsWide > 0) {
    pixelsWide_ = imageFacts_->pixelsWide;
    pixelsHigh_ = imageFacts_->pixelsHigh;
  }
}

long MVParameterFile::pixelsWide()
{
  if (pixelsWide_ == 0) {
    updateGraphicPixelSize();
  }
  return pixelsWide_;
}

long MVParameterFile::pixelsHigh()
{
  if (pixelsHigh_ == 0) {
    updateGraphicPixelSize();
  }
  return pixelsHigh_;
}

void MVParameterFile::revertProperty(const std::string& propertyName, const pf::PlistValue& value)
{
  MVParameter::revertProperty(propertyName, value);
  if (propertyName == "fileResourceName") {
    fileResourceName_ = value.stringOr();
  } else if (propertyName == "fileDisplayName") {
    setFileDisplayName(value.isString() ? std::optional<std::string>(value.stringOr()) : std::nullopt);
  } else if (propertyName == "fileData") {
    // The undo step's own bytes, as they were held: no copy.
    replaceFileData(bytesToHold(value), std::nullopt);
  }
}

pf::PlistValue::Dictionary MVParameterFile::descriptionDictionary() const
{
  pf::PlistValue::Dictionary record = MVParameter::descriptionDictionary();
  if (fileDisplayName_) {
    record.set("File Name", pf::PlistValue(*fileDisplayName_));
  }
  if (fileData_) {
    // Shared, not copied; written out as the bytes themselves.
    record.set("File Data", pf::PlistValue::data(fileData_));
  }
  return record;
}

bool MVParameterFile::loadDescriptionDictionary(const pf::PlistValue::Dictionary& record)
{
  if (!MVParameter::loadDescriptionDictionary(record)) {
    return false;
  }
  if (const pf::PlistValue* name = record.find("File Name"); name != nullptr && name->isString()) {
    setFileDisplayName(name->stringOr());
  }
  if (const pf::PlistValue* data = record.find("File Data"); data != nullptr && data->isData()) {
    replaceFileData(bytesToHold(*data), std::nullopt);
  }
  return true;
}

std::string MVParameterFile::description() const
{
  const std::string displayName = fileDisplayName_.value_or("(null)");
  switch (internalGraphicType_) {
  case GraphicType::Vector: {
    const pf::Size size = imageFacts_ ? imageFacts_->size : pf::Size();
    return pf::format("<MVParameterFile '%@', name '%@' vector %gx%g>", name(), displayName, size.width, size.height);
  }
  case GraphicType::Bitmap:
    return pf::format("<MVParameterFile '%@', name '%@' bitmap %ldx%ld pixels>", name(), displayName, pixelsWide_,
                      pixelsHigh_);
  case GraphicType::Undetermined:
    break;
  }
  return pf::format("<MVParameterFile '%@', name '%@' unknown data>", name(), displayName);
}

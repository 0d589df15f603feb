#include "MorvNode/Elements/MVSharedGraphicsStore.h"

#include <span>
#include <type_traits>
#include <utility>

#include "Platform/Format.h"
#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Platform/PackedBytes.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// "<Image 120 x 80 pt>" for log lines.
std::string imageDescription(const pf::Image& image)
{
  return pf::format("<Image %g x %g pt>", image.size().width, image.size().height);
}

bool isMissing(const MVSharedGraphicObject& object)
{
  return std::visit([](const auto& pointer) { return pointer == nullptr; }, object);
}

// What the failure line shows for the object: its kind, or "(null)".
std::string objectDescription(const MVSharedGraphicObject& object)
{
  if (const auto* image = std::get_if<std::shared_ptr<const pf::Image>>(&object)) {
    return *image ? imageDescription(**image) : "(null)";
  }
  const auto& data = std::get<std::shared_ptr<const pf::PackedBytes>>(object);
  return data ? pf::format("<Data %ld bytes>", static_cast<long>(data->size())) : "(null)";
}

}  // namespace

void MVSharedGraphicsStore::storeSharedElementGraphicObject(const MVSharedGraphicObject& object, const std::string& name)
{
  if (isMissing(object) || name.empty()) {
    FeedbackManager::log("ERROR, failed trying to save a shared graphics object %@, with name '%@'",
                         objectDescription(object), name);
    std::lock_guard lock(mutex_);
    if (!objects_) {
      objects_.emplace();
    }
    return;
  }
  std::lock_guard lock(mutex_);
  if (!objects_) {
    objects_.emplace();
  }
  (*objects_)[name] = object;
  released_.erase(name);
}

void MVSharedGraphicsStore::removeSharedElementGraphicObjectNamed(const std::string& name)
{
  // Trees already handed to renderers and undo may still name the object: it stays.
  FeedbackManager::log("removeSharedElementGraphicObjectNamed: %@", name);
}

void MVSharedGraphicsStore::releaseSharedElementImageNamed(const std::string& name)
{
  // Goes after the lock: the last share of a large image takes a while to free, and readers
  // on rendering threads should not wait for it.
  std::shared_ptr<const pf::Image> released;
  std::lock_guard lock(mutex_);
  if (!objects_) {
    return;
  }
  const auto found = objects_->find(name);
  if (found == objects_->end()) {
    return;
  }
  if (auto* image = std::get_if<std::shared_ptr<const pf::Image>>(&found->second)) {
    released = std::move(*image);
    released_[name] = released;
    objects_->erase(found);
  }
}

std::optional<MVSharedGraphicObject> MVSharedGraphicsStore::findLocked(const std::string& name) const
{
  if (!objects_) {
    return std::nullopt;
  }
  if (const auto found = objects_->find(name); found != objects_->end()) {
    return found->second;
  }
  const auto released = released_.find(name);
  if (released == released_.end()) {
    return std::nullopt;
  }
  if (std::shared_ptr<const pf::Image> image = released->second.lock()) {
    return MVSharedGraphicObject(std::move(image));
  }
  return std::nullopt;
}

std::optional<MVSharedGraphicObject> MVSharedGraphicsStore::lookUpLogged(const std::string& name) const
{
  {
    std::lock_guard lock(mutex_);
    if (!objects_) {
      return std::nullopt;
    }
    if (std::optional<MVSharedGraphicObject> found = findLocked(name)) {
      return found;
    }
    // An image its box let go of: only a tree made before the box changed still names it, and
    // the newer tree that replaces it does not. Nothing is wrong with the document.
    if (released_.contains(name)) {
      return std::nullopt;
    }
  }
  FeedbackManager::log("ERROR, no shared graphics object with name '%@'", name);
  return std::nullopt;
}

std::shared_ptr<const pf::Image> MVSharedGraphicsStore::sharedElementImageNamed(const std::string& name) const
{
  if (name.empty()) {
    return nullptr;
  }
  const std::optional<MVSharedGraphicObject> object = lookUpLogged(name);
  if (!object) {
    return nullptr;
  }
  if (const auto* image = std::get_if<std::shared_ptr<const pf::Image>>(&*object)) {
    return *image;
  }
  const std::shared_ptr<const std::vector<std::uint8_t>> data =
      std::get<std::shared_ptr<const pf::PackedBytes>>(*object)->bytes();
  // Only bytes of an image format are decoded; SVG text is not one (the decoders would log a
  // second, less helpful line).
  std::optional<pf::Image> image;
  if (pf::sniffImageFormat(*data) != pf::ImageFormat::Unknown) {
    image = pf::Image::fromData(*data);
  }
  if (!image) {
    FeedbackManager::log("ERROR, could not create NSImage from shared data object '%@' (SVG?)", name);
    return nullptr;
  }
  auto shared = std::make_shared<const pf::Image>(std::move(*image));
  FeedbackManager::log("Created image %@ named '%@' from saved vector graphics data", imageDescription(*shared), name);
  return shared;
}

std::shared_ptr<const std::vector<std::uint8_t>> MVSharedGraphicsStore::sharedElementVectorDataNamed(const std::string& name) const
{
  if (name.empty()) {
    return nullptr;
  }
  const std::optional<MVSharedGraphicObject> object = lookUpLogged(name);
  if (!object) {
    return nullptr;
  }
  if (const auto* data = std::get_if<std::shared_ptr<const pf::PackedBytes>>(&*object)) {
    return (*data)->bytes();
  }
  const std::shared_ptr<const pf::Image>& image = std::get<std::shared_ptr<const pf::Image>>(*object);
  std::shared_ptr<const std::vector<std::uint8_t>> vectorData;
  for (const pf::Image::Representation& representation : image->representations()) {
    if (const auto* eps = std::get_if<pf::Image::EpsRepresentation>(&representation)) {
      if (eps->eps) {
        vectorData = eps->eps;
      }
    } else if (const auto* pdf = std::get_if<pf::Image::PdfRepresentation>(&representation)) {
      if (pdf->document) {
        // Shares the document's own bytes: alive as long as the document is.
        vectorData = std::shared_ptr<const std::vector<std::uint8_t>>(pdf->document, &pdf->document->data());
      }
    }
  }
  if (vectorData) {
    FeedbackManager::log("Created vector NSData from saved image '%@'", name);
  } else {
    FeedbackManager::log("ERROR, could not create vector NSData from shared image '%@'", name);
  }
  return vectorData;
}

std::optional<MVSharedGraphicObject> MVSharedGraphicsStore::objectNamed(const std::string& name) const
{
  std::lock_guard lock(mutex_);
  return findLocked(name);
}

MVSharedGraphicsStore::ObjectMap MVSharedGraphicsStore::objects() const
{
  std::lock_guard lock(mutex_);
  if (!objects_) {
    return ObjectMap();
  }
  ObjectMap snapshot = *objects_;
  // Released names stay listed (a name each) so that a look-up by a tree made before knows them.
  for (const auto& [name, held] : released_) {
    if (std::shared_ptr<const pf::Image> image = held.lock()) {
      snapshot.emplace(name, MVSharedGraphicObject(std::move(image)));
    }
  }
  return snapshot;
}

bool MVSharedGraphicsStore::dictionaryExists() const
{
  std::lock_guard lock(mutex_);
  return objects_.has_value();
}

void MVSharedGraphicsStore::removeAllObjects()
{
  std::lock_guard lock(mutex_);
  if (objects_) {
    objects_->clear();
  }
  released_.clear();
}

#include "MorvNode/Model/MVParameterFile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <variant>

#include "MorvNode/Elements/MVSharedGraphicsElementsManager.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVReadRefusalReason.h"
#include "MorvNode/Model/MVParameterUndoDelegate.h"
#include "Platform/Allocator.h"
#include "Platform/Cancellation.h"
#include "Platform/FileAccess.h"
#include "Platform/Format.h"
#include "Platform/ImageCodec.h"
#include "Platform/Unicode.h"
#include "Platform/UndoManager.h"
#include "Platform/WorkQueue.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/SVG/ODSVG.h"
#include "Shared/SVG/ODSVGDrawing.h"
#include "Shared/VectorParser/VectorGraphicsParser.h"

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

// Bytes given to the image decoders and the SVG library (not found by content), any thread.
std::atomic<std::size_t> decoderRuns{0};

// Whether instances read their bytes off the main thread (the application's windows).
std::atomic<bool> readsOffMainThreadSetting{false};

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

// The bytes as an SVG document of the SVG library; nullptr for bytes that are no UTF-8 text or
// no document it reads.
std::shared_ptr<ODSVG> svgDocumentFromData(std::span<const std::uint8_t> data)
{
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  if (text.empty() || !pf::isValidUTF8(text)) {
    return nullptr;
  }
  return ODSVG::initWithSVGString(text);
}

// The bytes' length and 64-bit hash, by which what was read of them is found again: the same
// for bytes held packed (PackedBytes::contentHash) as for the bytes themselves.
using ContentKey = std::pair<std::size_t, std::size_t>;

ContentKey keyOf(std::span<const std::uint8_t> data)
{
  return ContentKey{data.size(), pf::PackedBytes::hashOf(data)};
}

ContentKey keyOf(const pf::PackedBytes& data)
{
  return ContentKey{data.size(), data.contentHash()};
}

// The pixels of the pictures the boxes hold, in every document open: each picture read takes
// what it decoded to (its bitmap, an SVG's pictures) for as long as anyone holds the image or one
// of its bitmaps, and gives it back when the last of them lets go. A picture read while the others
// hold nearly all of the total is read reduced to what is left. What a picture holds beyond what
// its file accounts for is also taken from a much smaller allowance, which bounds it the same way.
// Any thread.
class HeldPictures {
public:
  std::int64_t held() const { return held_.load(); }
  std::int64_t left() const { return std::max<std::int64_t>(total_.load() - held_.load(), 0); }
  std::int64_t outsizedHeld() const { return outsizedHeld_.load(); }
  std::int64_t outsizedLeft() const
  {
    return std::max<std::int64_t>(outsizedTotal_.load() - outsizedHeld_.load(), 0);
  }
  void setTotal(std::int64_t pixels) { total_ = pixels; }
  void setOutsizedTotal(std::int64_t pixels) { outsizedTotal_ = pixels; }

  // The image, holding `pixels` of the total, `outsized` of them from the allowance of pictures far
  // larger than their files, until it and every bitmap of it have gone.
  std::shared_ptr<const pf::Image> hold(pf::Image image, std::int64_t pixels, std::int64_t outsized)
  {
    auto share = std::make_shared<const Share>(this, pixels, outsized);
    std::vector<pf::Image::Representation> representations = image.representations();
    for (pf::Image::Representation& representation : representations) {
      if (auto* bitmap = std::get_if<pf::Image::BitmapRepresentation>(&representation); bitmap && bitmap->bitmap) {
        const pf::Bitmap* pixelsOf = bitmap->bitmap.get();
        auto owner = std::make_shared<const HeldBitmap>(HeldBitmap{std::move(bitmap->bitmap), share});
        bitmap->bitmap = std::shared_ptr<const pf::Bitmap>(owner, pixelsOf);
      }
    }
    auto owner = std::make_shared<const HeldImage>(
        HeldImage{pf::Image(image.size(), std::move(representations)), std::move(share)});
    return std::shared_ptr<const pf::Image>(owner, &owner->image);
  }

private:
  struct Share {
    Share(HeldPictures* pictures, std::int64_t pixels, std::int64_t outsized)
        : pictures(pictures), pixels(pixels), outsized(outsized)
    {
      pictures->held_ += pixels;
      pictures->outsizedHeld_ += outsized;
    }
    ~Share()
    {
      pictures->held_ -= pixels;
      pictures->outsizedHeld_ -= outsized;
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    HeldPictures* pictures;
    std::int64_t pixels;
    std::int64_t outsized;
  };
  struct HeldBitmap {
    std::shared_ptr<const pf::Bitmap> bitmap;
    std::shared_ptr<const Share> share;
  };
  struct HeldImage {
    pf::Image image;
    std::shared_ptr<const Share> share;
  };
  std::atomic<std::int64_t> total_{MVParameterFile::kHeldPicturePixels};
  std::atomic<std::int64_t> held_{0};
  std::atomic<std::int64_t> outsizedTotal_{MVParameterFile::kOutsizedPicturePixels};
  std::atomic<std::int64_t> outsizedHeld_{0};
};

// The pixels the pictures of a file of `fileBytes` may hold without drawing on the allowance of
// pictures far larger than their files.
std::int64_t honestPixels(std::size_t fileBytes)
{
  return static_cast<std::int64_t>(std::min<std::size_t>(fileBytes, pf::Bitmap::kMaxPixels)) *
         MVParameterFile::kHonestPixelsPerFileByte;
}

HeldPictures& heldPictures()
{
  // Never destroyed: an image a static still holds at exit gives its pixels back to it.
  static HeldPictures& pictures = *new HeldPictures;
  return pictures;
}

// The images decoded so far, by the content of their bytes, each held only as long as someone
// else holds it: every parameter, undo step and reloaded document that holds the same bytes
// shares one image (one parsed SVG tree), and decoding them again costs a look-up. Each keeps
// the limit its reader met, which every box that shares it shows. Any thread.
class DecodedImages {
public:
  using Key = ContentKey;

  // The image of the key while it is held, with the limit its reader met in `limitReason`.
  std::shared_ptr<const pf::Image> find(const Key& key, std::string* limitReason = nullptr)
  {
    const std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_) {
      if (entry.key == key) {
        std::shared_ptr<const pf::Image> image = entry.image.lock();
        if (image && limitReason != nullptr) {
          *limitReason = entry.limitReason;
        }
        return image;
      }
    }
    return nullptr;
  }

  void store(const Key& key, const std::shared_ptr<const pf::Image>& image, const std::string& limitReason)
  {
    const std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) { return entry.key == key || entry.image.expired(); });
    entries_.push_back(Entry{key, image, limitReason});
  }

  std::size_t liveCount()
  {
    const std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const Entry& entry) { return entry.image.expired(); });
    return entries_.size();
  }

private:
  struct Entry {
    Key key;
    std::weak_ptr<const pf::Image> image;
    std::string limitReason;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;  // few: the documents open hold a handful of files
};

DecodedImages& decodedImages()
{
  static DecodedImages images;
  return images;
}

// What was learnt of the images of bytes read before, by content, kept after the images have
// gone: a few numbers and a thumbnail each. An output that draws the outline of bytes read
// before (an undone import, a pasted box) so learns their type, size and thumbnail without
// parsing them again. The kRemembered most recent reads. Any thread.
class LearntImages {
public:
  struct Learnt {
    std::optional<MVParameterFile::ImageFacts> facts;  // nullopt: the bytes give no image
    bool svgDocument = false;
    std::shared_ptr<const pf::Bitmap> thumbnail;  // nullptr until one is made
    std::string limitReason;  // what stopped the image's reader, in the user's words
  };

  std::optional<Learnt> find(const ContentKey& key)
  {
    const std::lock_guard lock(mutex_);
    const auto found = entryOf(key);
    return found != entries_.end() ? std::optional<Learnt>(found->learnt) : std::nullopt;
  }

  // Replaces what was learnt of the key, keeping a thumbnail made before when `learnt` has none.
  void remember(const ContentKey& key, Learnt learnt)
  {
    const std::lock_guard lock(mutex_);
    const auto found = entryOf(key);
    if (found != entries_.end()) {
      if (!learnt.thumbnail) {
        learnt.thumbnail = found->learnt.thumbnail;
      }
      entries_.erase(found);
    }
    entries_.push_back(Entry{key, std::move(learnt)});
    if (entries_.size() > kRemembered) {
      entries_.erase(entries_.begin());
    }
  }

  void rememberThumbnail(const ContentKey& key, const std::shared_ptr<const pf::Bitmap>& thumbnail)
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = entryOf(key); found != entries_.end()) {
      found->learnt.thumbnail = thumbnail;
    }
  }

private:
  static constexpr std::size_t kRemembered = 16;
  struct Entry {
    ContentKey key;
    Learnt learnt;
  };
  // The caller holds mutex_.
  std::vector<Entry>::iterator entryOf(const ContentKey& key)
  {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.key == key; });
  }
  std::mutex mutex_;
  std::vector<Entry> entries_;  // the oldest first
};

LearntImages& learntImages()
{
  static LearntImages learnt;
  return learnt;
}

// Reading a large file fills and frees a multiple of its size (the SVG text's nodes before its
// layers, the path reader's records): that heap goes back to the system once it is read.
void releaseHeapAfterReading(std::size_t fileBytes)
{
  constexpr std::size_t kLargeFileBytes = std::size_t{1} << 20;
  if (fileBytes >= kLargeFileBytes) {
    pf::releaseFreedHeap();
  }
}

// One reader thread for every parameter: reading is long, and one large file at a time keeps
// the cores for the renderers that draw the results. It packs the bytes of large files too.
pf::WorkQueue& importQueue()
{
  static const std::unique_ptr<pf::WorkQueue> queue = pf::WorkQueue::serial("com.oradel.MorvalisImport");
  return *queue;
}

// The bytes of a "File Data" value, to hold: packed bytes as they are (an undo step's, a record
// of a box in this document), plain bytes (read from a file or the clipboard) packed on the
// import queue, so that opening a document or pasting a box does not wait for the deflating.
// nullptr for a value that is no data.
std::shared_ptr<const pf::PackedBytes> bytesToHold(const pf::PlistValue& value)
{
  if (std::shared_ptr<const pf::PackedBytes> packed = value.asPackedData()) {
    return packed;
  }
  std::shared_ptr<const std::vector<std::uint8_t>> bytes = value.dataBytes();
  if (!bytes) {
    return nullptr;
  }
  auto held = std::make_shared<const pf::PackedBytes>(std::move(bytes), pf::PackedBytes::Packing::Later);
  if (held->size() >= pf::PackedBytes::kPackedFromBytes) {
    importQueue().post([held] {
      held->pack();
      releaseHeapAfterReading(held->size());
    });
  }
  return held;
}

// The reader's record as the parameter holds it: where the file names a page of some area, the
// path moves so that the page's centre is the origin (the outline keeps its place on the page,
// as the image shows it); otherwise it stays centred by its own box.
MVParameterFile::ParsedPath placedOnPage(VectorParserPathStruct record)
{
  MVParameterFile::ParsedPath parsed;
  parsed.evenOdd = record.evenOdd;
  if (record.page && record.page->width() > 0.0 && record.page->height() > 0.0) {
    const pf::Point centre = record.page->center();
    // Moved in place (a large outline is not copied), once it is known to stay finite.
    const pf::Rect moved =
        record.path.bounds().value_or(pf::Rect()).offsetBy(-centre.x, -centre.y);
    if (moved.isFinite()) {
      record.path.transform(pf::AffineTransform::translation(-centre.x, -centre.y));
      parsed.page = record.page->size;
    }
  }
  parsed.path = std::make_shared<const pf::Path>(std::move(record.path));
  return parsed;
}

}  // namespace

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

bool MVParameterFile::canParseGraphicData(std::span<const std::uint8_t> data)
{
  try {
    if (imageFromData(data)) {
      return true;
    }
    if (svgDocumentFromData(data)) {
      return true;
    }
    const std::optional<ParsedPath> parsed = parserPathFromData(data);
    return parsed && parsed->path;
  } catch (const std::exception& exception) {
    FeedbackManager::log("Exception in MVParameterFile canParseGraphicData, exception: %@", exception.what());
    return false;
  }
}

std::shared_ptr<const pf::Image> MVParameterFile::imageFromData(std::span<const std::uint8_t> data)
{
  return decodeImage(data).image;
}

MVParameterFile::DecodedGraphic MVParameterFile::decodeImage(std::span<const std::uint8_t> data)
{
  DecodedGraphic decoded;
  if (data.empty()) {
    return decoded;
  }
  try {
    const ContentKey key = keyOf(data);
    if (std::shared_ptr<const pf::Image> known = decodedImages().find(key, &decoded.imageLimitReason)) {
      // An image of bytes that the image decoders read is none of the SVG library's.
      decoded.svgDocument = known->vectorDrawing() != nullptr;
      decoded.image = std::move(known);
      return decoded;
    }
    ++decoderRuns;
    MVReadRefusalReason why;
    // The pictures read here take what they decode to from what the pictures held leave, and
    // what they decode to beyond what the file accounts for from what is left of the allowance
    // of pictures far larger than their files.
    HeldPictures& held = heldPictures();
    const std::int64_t accounted = honestPixels(data.size());
    const pf::SharedPixelBudget pixels(held.left(), pf::SharedPixelBudget::Sharing::Held);
    const pf::SharedPixelBudget outsized(accounted + held.outsizedLeft(),
                                         pf::SharedPixelBudget::Sharing::HeldOutsized);
    std::optional<pf::Image> image;
    // Only bytes of an image format go to the image decoders: SVG text and whatever else the
    // other readers take are no image data in an unknown format.
    if (pf::sniffImageFormat(data) != pf::ImageFormat::Unknown) {
      image = pf::Image::fromData(data);
    }
    const std::shared_ptr<ODSVG> svg = image ? nullptr : svgDocumentFromData(data);
    if (svg != nullptr) {
      decoded.svgDocument = true;
      // The picture is the document's layer tree, drawn directly; the parsed nodes go with
      // the document object at the end of this scope.
      if (std::shared_ptr<const ODSVGDrawing> drawing = ODSVGDrawing::fromDocument(*svg)) {
        image = pf::Image::fromVectorDrawing(std::move(drawing));
      }
    }
    decoded.imageLimitReason = why.finish();
    if (image) {
      decoded.image =
          held.hold(std::move(*image), pixels.spent(), std::max<std::int64_t>(pixels.spent() - accounted, 0));
      decodedImages().store(key, decoded.image, decoded.imageLimitReason);
    }
  } catch (const std::exception& exception) {
    FeedbackManager::log("Exception in MVParameterFile imageFromData, exception: %@", exception.what());
    decoded.image = nullptr;
  }
  return decoded;
}

std::size_t MVParameterFile::decodedImageCount()
{
  return decodedImages().liveCount();
}

std::size_t MVParameterFile::imageDecoderRuns()
{
  return decoderRuns;
}

std::int64_t MVParameterFile::heldPicturePixels()
{
  return heldPictures().held();
}

std::int64_t MVParameterFile::heldOutsizedPicturePixels()
{
  return heldPictures().outsizedHeld();
}

void MVParameterFile::setHeldPicturePixelTotal(std::int64_t pixels)
{
  heldPictures().setTotal(pixels);
}

void MVParameterFile::setOutsizedPicturePixelAllowance(std::int64_t pixels)
{
  heldPictures().setOutsizedTotal(pixels);
}

std::optional<MVParameterFile::ParsedPath> MVParameterFile::parserPathFromData(std::span<const std::uint8_t> data)
{
  if (data.empty()) {
    return std::nullopt;
  }
  try {
    std::optional<VectorParserPaths> paths = VectorGraphicsParser::parserPathsFromData(data);
    if (!paths || paths->empty()) {
      return std::nullopt;
    }
    return placedOnPage(std::move(paths->front()));
  } catch (const std::exception& exception) {
    FeedbackManager::log("Exception in VectorGraphicsParser cgPathFromData, exception: %@", exception.what());
    return std::nullopt;
  }
}

std::shared_ptr<const pf::Bitmap> MVParameterFile::getImageBitmapRep(const pf::Image* image, const std::string& owner)
{
  if (image == nullptr) {
    FeedbackManager::log("%@ getImageBitmapRep failed, image nil", owner);
    return nullptr;
  }
  std::shared_ptr<const pf::Bitmap> last;
  for (const pf::Image::Representation& representation : image->representations()) {
    if (const auto* bitmap = std::get_if<pf::Image::BitmapRepresentation>(&representation)) {
      if (bitmap->bitmap) {
        last = bitmap->bitmap;
      }
    }
  }
  // Every bitmap here is 32-bit RGBA already.
  if (last) {
    return last;
  }
  const auto width = static_cast<long>(image->size().width);
  const auto height = static_cast<long>(image->size().height);
  if (!(width >= 1 && height >= 1)) {
    FeedbackManager::log("Error: %@ getImageBitmapRep with 0x0 size image", owner);
    return nullptr;
  }
  pf::Image truncated = *image;
  truncated.setSize(pf::Size(static_cast<double>(width), static_cast<double>(height)));
  std::optional<pf::Bitmap> rendered = truncated.renderedBitmap(1.0);
  if (!rendered) {
    FeedbackManager::log("%@ getImageBitmapRep failed to create bitmapImageRep with size %ldx%ld", owner, width, height);
    return nullptr;
  }
  return std::make_shared<const pf::Bitmap>(std::move(*rendered));
}

MVParameterFile::DecodedGraphic MVParameterFile::decodeGraphicData(std::span<const std::uint8_t> data)
{
  // The detection of canParseGraphicData, keeping what it decoded: an EPS image costs a
  // Ghostscript run and a large SVG document a long parse, which the caches then need not
  // repeat.
  DecodedGraphic decoded = decodeImage(data);
  if (!decoded.image) {
    decoded.path = readPath(data, nullptr, false, decoded.pathLimitReason);
  }
  return decoded;
}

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
  std::optional<Data> read = pf::readRegularFile(file, pf::kMaxFileReadBytes, &reason);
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

bool MVParameterFile::defersReading() const
{
  return readsOffMainThread();
}

// One read of the current bytes' forms on the import queue. The parameter is reached only on the
// main thread, and only while it still holds this read as its own.
struct MVParameterFile::FormsReading {
  MVParameterFile* parameter = nullptr;  // cleared when the read is no longer wanted
  // Set with the above, read by the reading: a read no longer wanted stops at its next step.
  std::atomic<bool> cancelled = false;
};

// What a read of the forms brings back; what it was not asked to read stays unread.
struct MVParameterFile::FormsRead {
  bool imageRead = false;
  std::shared_ptr<const pf::Image> image;  // nullptr: the bytes give none
  bool svgDocument = false;
  bool pathRead = false;
  std::optional<ParsedPath> path;  // nullopt: the bytes give none
  bool thumbnailDrawn = false;
  std::shared_ptr<const pf::Bitmap> thumbnail;
  std::string imageLimitReason;
  std::string pathLimitReason;
};

void MVParameterFile::cancelFormsReading()
{
  if (readingInProgress_ != nullptr) {
    readingInProgress_->parameter = nullptr;
    readingInProgress_->cancelled.store(true);
    readingInProgress_.reset();
  }
}

void MVParameterFile::readFormsInBackground()
{
  if (!fileData_ || readingInProgress_ != nullptr) {
    return;
  }
  auto reading = std::make_shared<FormsReading>();
  reading->parameter = this;
  readingInProgress_ = reading;
  // What is not known yet: the image (its facts decide the type and the row's size line), the
  // outline where the output draws it or the type needs it (bytes that are no SVG document), and
  // the thumbnail. An image or outline still held elsewhere is taken up, not read again.
  std::shared_ptr<const pf::Image> image = graphicImage_ ? graphicImage_ : graphicImageLetGo_.lock();
  const bool readImage = !image && (!graphicImageRead_ || (formsInUse_ != FormsInUse::Path && imageFacts_));
  const bool pathInUse = (formsInUse_ != FormsInUse::Image || pathAsked_) && !graphicPathLetGo_.lock() &&
                         !(graphicPathRead_ && !graphicPathFound_);
  pathAsked_ = false;
  const bool typeNeedsPath = internalGraphicType_ == GraphicType::Undetermined && !graphicPathRead_;
  const bool drawThumbnail = !graphicThumbnailMade_;
  const bool svgKnown = graphicImageRead_ && svgDocument_;
  if (updateDelegatesOnValueChange()) {
    setViewNeedsLayout();  // the row shows the read under way
  }
  importQueue().postWithCompletion(
      [reading, data = fileData_, image = std::move(image), readImage, pathInUse, typeNeedsPath, drawThumbnail,
       svgKnown]() mutable {
        const pf::ScopedCancellation cancellation(&reading->cancelled);
        const auto wanted = [&reading] { return !reading->cancelled.load(); };
        FormsRead read;
        if (!wanted()) {
          return read;  // dropped while it waited: the bytes are not even inflated
        }
        std::shared_ptr<const std::vector<std::uint8_t>> bytes = data->bytes();
        bool svgDocument = svgKnown;
        if (readImage && wanted()) {
          DecodedGraphic decoded = decodeImage(*bytes);
          read.imageRead = true;
          read.svgDocument = decoded.svgDocument;
          read.imageLimitReason = std::move(decoded.imageLimitReason);
          svgDocument = decoded.svgDocument;
          image = std::move(decoded.image);
          read.image = image;
        } else if (image) {
          svgDocument = svgDocument || image->vectorDrawing() != nullptr;
        }
        if (wanted() && (pathInUse || (typeNeedsPath && !svgDocument))) {
          read.pathRead = true;
          read.path = readPath(*bytes, image, !readImage, read.pathLimitReason);
        }
        if (wanted() && drawThumbnail && (image || read.imageRead)) {
          read.thumbnailDrawn = true;
          read.thumbnail = image ? thumbnailOf(*image) : nullptr;
        }
        if (!wanted()) {
          read = FormsRead{};  // what was stopped part way is no reading of the file
        }
        image.reset();  // maybe the last holder: a large drawing's pages go back below
        bytes.reset();
        releaseHeapAfterReading(data->size());
        return read;
      },
      [reading](FormsRead read) {
        MVParameterFile* parameter = reading->parameter;
        if (parameter == nullptr) {
          return;  // newer bytes, or the parameter has gone
        }
        parameter->readingInProgress_.reset();
        reading->parameter = nullptr;
        parameter->takeFormsRead(std::move(read));
      });
}

void MVParameterFile::takeFormsRead(FormsRead read)
{
  // The box's warning says the same.
  for (const std::string* reason : {&read.imageLimitReason, &read.pathLimitReason}) {
    if (!reason->empty()) {
      FeedbackManager::log("Warning, graphics data '%@' not read in full: %@", fileDisplayName_.value_or("(null)"),
                           *reason);
    }
  }
  if (read.thumbnailDrawn && !graphicThumbnailMade_) {
    graphicThumbnail_ = std::move(read.thumbnail);
    graphicThumbnailMade_ = true;
  }
  if (read.imageRead && !graphicImage_) {
    svgDocument_ = read.svgDocument;
    imageLimitReason_ = std::move(read.imageLimitReason);
    holdImage(std::move(read.image));
    storeImage();
    if (graphicThumbnail_) {
      learntImages().rememberThumbnail(contentKey(), graphicThumbnail_);
    }
    if (graphicImage_) {
      updateGraphicPixelSize();
    }
  }
  if (read.pathRead && !graphicPath_) {
    graphicPathRead_ = true;
    pathLimitReason_ = std::move(read.pathLimitReason);
    if (read.path && read.path->path) {
      graphicPath_ = std::move(read.path->path);
      vectorEvenOddFillMode_ = read.path->evenOdd;
      vectorPageSize_ = read.path->page;
    }
    graphicPathFound_ = graphicPath_ != nullptr;
    graphicPathLetGo_ = graphicPath_;
  }
  // Decided anew from what is known now; a form still missing starts the next read.
  internalGraphicType_ = GraphicType::Undetermined;
  updateInternalGraphicType();
  if (updateDelegatesOnValueChange()) {
    setViewNeedsLayout();
  }
  if (node() != nullptr) {
    node()->parameterChanged(this, "file read");
  }
  letGoOfUnusedForms();
}

void MVParameterFile::waitForBackgroundReading()
{
  importQueue().waitUntilIdle();
}

void MVParameterFile::postToReadingQueue(std::function<void()> work)
{
  importQueue().post(std::move(work));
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

std::optional<MVParameterFile::ParsedPath> MVParameterFile::readPath(std::span<const std::uint8_t> bytes,
                                                                     std::shared_ptr<const pf::Image> image,
                                                                     bool decodeIfNeeded, std::string& reason)
{
  // The outline of a bitmap whose picture is decoded already comes from that picture: reading it
  // from the bytes would decode them again and hold a second picture of the same size meanwhile.
  const pf::ImageFormat format = pf::sniffImageFormat(bytes);
  const bool bitmapFormat = format != pf::ImageFormat::Unknown && format != pf::ImageFormat::Pdf &&
                            format != pf::ImageFormat::Eps;
  if (!(image && image->bitmap() != nullptr && bitmapFormat)) {
    std::optional<ParsedPath> parsed;
    {
      MVReadRefusalReason why;
      parsed = parserPathFromData(bytes);
      reason = why.finish();
    }
    if (parsed) {
      return parsed;
    }
  }
  if (!image && decodeIfNeeded && !pf::cancellationRequested()) {
    image = decodeImage(bytes).image;
  }
  if (!image || pf::cancellationRequested()) {
    return std::nullopt;
  }
  try {
    std::optional<VectorParserPaths> paths = VectorGraphicsParser::parserPathsFromImage(*image);
    if (paths && !paths->empty()) {
      return placedOnPage(std::move(paths->front()));
    }
  } catch (const std::exception& exception) {
    FeedbackManager::log("Exception in VectorGraphicsParser cgPathFromImage, exception: %@", exception.what());
  }
  return std::nullopt;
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

std::shared_ptr<const pf::Bitmap> MVParameterFile::thumbnailOf(const pf::Image& image)
{
  const double longest = std::max(image.size().width, image.size().height);
  std::optional<pf::Bitmap> rendered = image.renderedBitmap(longest > 0.0 ? kThumbnailSide / longest : 1.0);
  return rendered ? std::make_shared<const pf::Bitmap>(std::move(*rendered)) : nullptr;
}

// One thumbnail drawn on the reading queue. The parameter is reached only on the main thread,
// and only while it still holds this drawing as its own.
struct MVParameterFile::ThumbnailMaking {
  MVParameterFile* parameter = nullptr;  // cleared when the thumbnail is no longer wanted
  // Set with the above, read by the drawing: a thumbnail no longer wanted stops at its next step.
  std::atomic<bool> cancelled = false;
  std::mutex mutex;
  // The image to draw from, when one is at hand: taken by the drawing when it starts, and let go
  // at once when the thumbnail is no longer wanted before that (a large drawing's layer tree is
  // not kept for a queue busy with another file).
  std::shared_ptr<const pf::Image> image;
  // What the queue drew, for the report or for a caller that waited for the queue.
  bool drawn = false;
  std::shared_ptr<const pf::Bitmap> thumbnail;  // nullptr: the image draws none
};

std::shared_ptr<const pf::Bitmap> MVParameterFile::graphicThumbnail()
{
  if (const std::shared_ptr<ThumbnailMaking> making = thumbnailInProgress_) {
    waitForBackgroundReading();
    std::shared_ptr<const pf::Bitmap> drawn;
    bool finished = false;
    {
      const std::lock_guard lock(making->mutex);
      finished = making->drawn;
      drawn = making->thumbnail;
    }
    // Its report, still on its way, then finds it taken.
    cancelThumbnail();
    if (finished) {
      takeThumbnail(std::move(drawn));
    }
  }
  if (!graphicThumbnailMade_ && fileData_) {
    learnImage();  // an earlier read of the bytes may have made it
  }
  if (!graphicThumbnailMade_ && fileData_) {
    const std::shared_ptr<const pf::Image> image = graphicImage();
    if (!image && readingInProgress_ != nullptr) {
      return nullptr;  // the read brings it
    }
    takeThumbnail(image ? thumbnailOf(*image) : nullptr);
  }
  return graphicThumbnail_;
}

bool MVParameterFile::isThumbnailMade()
{
  if (!fileData_) {
    return false;
  }
  if (!graphicThumbnailMade_) {
    // Made by an earlier read of the same bytes; looked up only, never read here.
    if (std::optional<LearntImages::Learnt> learnt = learntImages().find(contentKey()); learnt && learnt->thumbnail) {
      graphicThumbnail_ = std::move(learnt->thumbnail);
      graphicThumbnailMade_ = true;
    }
  }
  return graphicThumbnailMade_;
}

std::shared_ptr<const pf::Bitmap> MVParameterFile::madeThumbnail()
{
  return isThumbnailMade() ? graphicThumbnail_ : nullptr;
}

bool MVParameterFile::drawsNothing()
{
  if (!isThumbnailMade() || !graphicThumbnail_ || !imageFacts_ || !imageFacts_->vector || imageFacts_->bitmap) {
    return false;
  }
  const pf::Bitmap& thumbnail = *graphicThumbnail_;
  for (int y = 0; y < thumbnail.height(); ++y) {
    for (int x = 0; x < thumbnail.width(); ++x) {
      if (thumbnail.pixel(x, y).alpha != 0) {
        return false;
      }
    }
  }
  return true;
}

void MVParameterFile::takeThumbnail(std::shared_ptr<const pf::Bitmap> thumbnail)
{
  graphicThumbnail_ = std::move(thumbnail);
  graphicThumbnailMade_ = true;
  if (graphicThumbnail_) {
    learntImages().rememberThumbnail(contentKey(), graphicThumbnail_);
  }
}

void MVParameterFile::cancelThumbnail()
{
  if (thumbnailInProgress_ != nullptr) {
    thumbnailInProgress_->parameter = nullptr;
    thumbnailInProgress_->cancelled.store(true);
    std::shared_ptr<const pf::Image> image;
    {
      const std::lock_guard lock(thumbnailInProgress_->mutex);
      image = std::move(thumbnailInProgress_->image);
    }
    thumbnailInProgress_.reset();
  }
}

void MVParameterFile::rowLeft()
{
  if (thumbnailInProgress_ == nullptr) {
    return;
  }
  cancelThumbnail();
  setViewNeedsLayout();
}

void MVParameterFile::makeThumbnailInBackground()
{
  // A read of the forms under way brings the thumbnail with it.
  if (!fileData_ || thumbnailInProgress_ != nullptr || readingInProgress_ != nullptr || isThumbnailMade()) {
    return;
  }
  // The image as held here or elsewhere; else the queue reads it again (found by content while
  // anyone still holds it).
  std::shared_ptr<const pf::Image> image = graphicImage_ ? graphicImage_ : graphicImageLetGo_.lock();
  if (!image && graphicImageRead_ && !imageFacts_) {
    takeThumbnail(nullptr);  // the bytes give no image
    return;
  }
  auto making = std::make_shared<ThumbnailMaking>();
  making->parameter = this;
  making->image = std::move(image);
  thumbnailInProgress_ = making;
  importQueue().postWithCompletion(
      [making, data = fileData_] {
        const pf::ScopedCancellation cancellation(&making->cancelled);
        std::shared_ptr<const pf::Image> image;
        {
          const std::lock_guard lock(making->mutex);
          image = std::move(making->image);
        }
        std::shared_ptr<const pf::Bitmap> thumbnail;
        if (!image && !making->cancelled.load()) {
          image = decodeImage(*data->bytes()).image;
        }
        if (image && !making->cancelled.load()) {
          thumbnail = thumbnailOf(*image);
        }
        image.reset();  // maybe the last holder: a large drawing's pages go back below
        releaseHeapAfterReading(data->size());
        const std::lock_guard lock(making->mutex);
        making->drawn = !making->cancelled.load();
        // A drawing stopped part way is no picture of the file.
        making->thumbnail = making->drawn ? std::move(thumbnail) : nullptr;
      },
      [making] {
        MVParameterFile* parameter = making->parameter;
        if (parameter == nullptr) {
          return;  // newer bytes, its row gone, or taken by a caller that waited
        }
        parameter->thumbnailInProgress_.reset();
        making->parameter = nullptr;
        std::shared_ptr<const pf::Bitmap> thumbnail;
        {
          const std::lock_guard lock(making->mutex);
          thumbnail = making->thumbnail;
        }
        parameter->takeThumbnail(std::move(thumbnail));
        parameter->setViewNeedsLayout();
        if (parameter->node() != nullptr) {
          parameter->node()->parameterChanged(parameter, "thumbnail");
        }
      });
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
      if (svgDocumentFromData(*fileData_->bytes())) {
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

std::optional<std::pair<long, long>> MVParameterFile::renderedPixelSize(const pf::Image& image)
{
  if (const pf::Bitmap* bitmap = image.bitmap()) {
    return std::pair<long, long>(bitmap->width(), bitmap->height());
  }
  // getImageBitmapRep renders at the point size truncated to whole pixels.
  const double width = std::trunc(image.size().width);
  const double height = std::trunc(image.size().height);
  if (!(width >= 1.0 && height >= 1.0) || !pf::Bitmap::isAllowedSize(static_cast<std::int64_t>(std::min(width, 1.0e9)),
                                                                      static_cast<std::int64_t>(std::min(height, 1.0e9)))) {
    return std::nullopt;
  }
  return std::pair<long, long>(static_cast<long>(width), static_cast<long>(height));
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

// The reads of MVParameterFile's current bytes off the main thread: a form asked for and not
// known yet (the picture, the outline, the thumbnail) is read on the reading queue and taken on the
// main thread, where the node is told ("file read"); a read no longer wanted (newer bytes, the box
// gone) stops at its next step and is dropped unseen.
#include "MorvNode/Model/MVParameterFile.h"

#include <atomic>
#include <string>
#include <utility>

#include "MorvNode/Model/MVDecodedGraphicStores.h"
#include "MorvNode/Model/MVGraphicReadingQueue.h"
#include "MorvNode/Model/MVNode.h"
#include "Platform/Cancellation.h"
#include "Platform/ImageCodec.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

using fileparameter::importQueue;
using fileparameter::learntImages;
using fileparameter::releaseHeapAfterReading;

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
        // An outline read from the text of a vector file (no picture format) needs no picture: it
        // is read before the picture, so that the one reading does not hold the other (for a large
        // SVG its layers, tens of megabytes) meanwhile. Only where that text yields no outline is
        // the picture traced, once it is read.
        const bool pathFirst = readImage && pathInUse && pf::sniffImageFormat(*bytes) == pf::ImageFormat::Unknown;
        if (pathFirst && wanted()) {
          read.pathRead = true;
          read.path = readPath(*bytes, nullptr, false, read.pathLimitReason);
        }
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
        if (pathFirst) {
          if (wanted() && !read.path && image) {
            std::string ignored;  // the text's own reason stays
            read.path = readPath({}, image, false, ignored);
          }
        } else if (wanted() && (pathInUse || (typeNeedsPath && !svgDocument))) {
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

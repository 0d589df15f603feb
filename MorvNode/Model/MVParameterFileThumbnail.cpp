// The row's thumbnail of MVParameterFile: the picture drawn with its longer side
// kThumbnailSide pixels, once per bytes, on the reading queue (a large vector picture takes
// seconds even that small), remembered by content for later reads of the same bytes, and dropped
// when the bytes change or the row goes.
#include "MorvNode/Model/MVParameterFile.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "MorvNode/Model/MVDecodedGraphicStores.h"
#include "MorvNode/Model/MVGraphicReadingQueue.h"
#include "MorvNode/Model/MVNode.h"
#include "Platform/Cancellation.h"

using fileparameter::importQueue;
using fileparameter::learntImages;
using fileparameter::LearntImages;
using fileparameter::releaseHeapAfterReading;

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

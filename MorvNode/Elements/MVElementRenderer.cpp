/*
 * Runs the drawing passes for one element tree and publishes their results. Setters write a
 * settings block under settingsMutex_, and each pass works on a snapshot taken at its start. Each
 * pass kind has its own busy, abort, restart and cancel flags, changed only under flagsMutex_. A
 * start during a running pass turns into a restart request, which that pass's loop picks up, so
 * one thread runs a given kind at a time. Results live under resultsMutex_; buffers are reused
 * through one spare slot per kind and through the published bitmap once nobody holds it. Reports
 * to the delegate go through a shared token whose renderer pointer the destructor clears.
 */
#include "MorvNode/Elements/MVElementRenderer.h"
#include "MorvNode/Elements/MVElementRendererPass.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "MorvNode/Elements/ElementDrawing.h"
#include "MorvNode/Elements/PathParts.h"
#include "MorvNode/Elements/ElementRenderer.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Elements/MVElementRendererDelegate.h"
#include "Platform/Cancellation.h"
#include "Platform/DrawingContext.h"
#include "Platform/Format.h"
#include "Platform/Numbers.h"
#include "Platform/RunLoop.h"
#include "Platform/UserDefaults.h"
#include "Platform/WorkQueue.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// These two keys are read from the user defaults in each snapshot rather than kept in settings_,
// so a change applies from the next pass on.
constexpr const char* kSubPixelClipsKey = "Clipping rendering sub-pixel overlaps";
constexpr const char* kAlwaysClipKey = "Copy always include clipping rect";


// The desktop's usual text-selection blue, its saturation raised by 1.3 so that outlines stand
// out on light artwork.
pf::Color defaultSelectionOutlineColor()
{
  const pf::Color::Hsb base = pf::Color::rgb(0.70, 0.84, 1.0).hsb();
  return pf::Color::hsb(base.hue, base.saturation * 1.3, base.brightness, 1.0);
}

// Clears a busy flag when a pass leaves by an exception; the normal end clears it itself, under
// the flags lock, and dismisses the guard.
class BusyGuard {
public:
  // Holds a pointer rather than a reference so that dismiss() can disarm the destructor by nulling
  // it.
  explicit BusyGuard(std::atomic<bool>& busy) : busy_(&busy) {}
  ~BusyGuard()
  {
    if (busy_ != nullptr) {
      busy_->store(false);
    }
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  void dismiss() { busy_ = nullptr; }

private:
  std::atomic<bool>* busy_;
};

}  // namespace

using rendererpass::bandCountFor;
using rendererpass::bandQueue;
using rendererpass::isLonePathDrawnByParts;
using rendererpass::PassRenderer;

// The token is shared so that a report queued on the main thread can outlive the renderer; it
// holds a back pointer instead of a strong reference.
MVElementRenderer::MVElementRenderer() : settings_(std::make_unique<Settings>()), token_(std::make_shared<Token>())
{
  token_->renderer = this;
}

MVElementRenderer::~MVElementRenderer()
{
  // A report still queued after destruction finds nullptr here and returns without touching the
  // delegate.
  token_->renderer = nullptr;
}

// ---- Settings

#define MV_RENDERER_SETTING(Type, getter, setter, field)        \
  Type MVElementRenderer::getter() const                        \
  {                                                             \
    const std::lock_guard lock(settingsMutex_);                 \
    return settings_->field;                                    \
  }                                                             \
  void MVElementRenderer::setter(Type value)                    \
  {                                                             \
    const std::lock_guard lock(settingsMutex_);                 \
    settings_->field = std::move(value);                        \
  }

// Each generated getter returns a copy taken under settingsMutex_, so a caller never keeps a
// reference into settings_ after the lock is released.
MV_RENDERER_SETTING(std::shared_ptr<const MVElement>, inputRenderingElement, setInputRenderingElement,
                    inputRenderingElement)
MV_RENDERER_SETTING(std::optional<pf::Color>, backgroundColor, setBackgroundColor, backgroundColor)
MV_RENDERER_SETTING(bool, drawBackgroundFlag, setDrawBackgroundFlag, drawBackgroundFlag)
MV_RENDERER_SETTING(double, backgroundOpacity, setBackgroundOpacity, backgroundOpacity)
MV_RENDERER_SETTING(std::optional<pf::Color>, selectionOutlineColor, setSelectionOutlineColor, selectionOutlineColor)
MV_RENDERER_SETTING(bool, artboardSelected, setArtboardSelected, artboardSelected)
MV_RENDERER_SETTING(MVNodeIDSet, selectedNodeIDs, setSelectedNodeIDs, selectedNodeIDs)
MV_RENDERER_SETTING(double, retinaScaling, setRetinaScaling, retinaScaling)
MV_RENDERER_SETTING(double, displayScale, setDisplayScale, displayScale)
MV_RENDERER_SETTING(bool, scaleElementsDownToFit, setScaleElementsDownToFit, scaleElementsDownToFit)
MV_RENDERER_SETTING(bool, exportMode, setExportMode, exportMode)
MV_RENDERER_SETTING(pf::DrawingContext*, exportContext, setExportContext, exportContext)
MV_RENDERER_SETTING(std::string, renderingThreadName, setRenderingThreadName, renderingThreadName)
MV_RENDERER_SETTING(double, partialImageInterval, setPartialImageInterval, partialImageInterval)
MV_RENDERER_SETTING(int, maximumBandCount, setMaximumBandCount, maximumBandCount)
MV_RENDERER_SETTING(bool, balancesBands, setBalancesBands, balancesBands)
MV_RENDERER_SETTING(long long, leafBudget, setLeafBudget, leafBudget)

#undef MV_RENDERER_SETTING

double MVElementRenderer::renderingSizeWidth() const
{
  const std::lock_guard lock(settingsMutex_);
  return settings_->renderingSizeWidth;
}

double MVElementRenderer::renderingSizeHeight() const
{
  const std::lock_guard lock(settingsMutex_);
  return settings_->renderingSizeHeight;
}

void MVElementRenderer::setRenderingSize(double width, double height)
{
  // Both sizes are written under one lock, so a snapshot never pairs the width of one call with
  // the height of another.
  const std::lock_guard lock(settingsMutex_);
  settings_->renderingSizeWidth = width;
  settings_->renderingSizeHeight = height;
}

MVElementRendererDelegate* MVElementRenderer::delegate() const
{
  return delegate_.load();
}

void MVElementRenderer::setDelegate(MVElementRendererDelegate* delegate)
{
  delegate_.store(delegate);
}

void MVElementRenderer::setCallerReadsResults(bool callerReads)
{
  callerReadsResults_.store(callerReads);
}

double MVElementRenderer::renderingScale() const
{
  // Unlike strokeRenderingScale, this leaves out retinaScaling.
  return displayScale();
}

double MVElementRenderer::strokeRenderingScale() const
{
  const std::lock_guard lock(settingsMutex_);
  // Device pixels per unit. For example, displayScale 2 and retinaScaling 2 give 4.
  return settings_->displayScale * settings_->retinaScaling;
}

std::string MVElementRenderer::description() const
{
  return pf::format("<MVElementRenderer '%@'>", renderingThreadName());
}

MVElementRenderer::Settings MVElementRenderer::snapshot() const
{
  Settings settings;
  {
    const std::lock_guard lock(settingsMutex_);
    // The copy is taken under the lock, so setters running during a pass never change what that
    // pass sees. The defaults are read after the lock is released.
    settings = *settings_;
  }
  const pf::UserDefaults& defaults = pf::UserDefaults::standard();
  settings.enlargesClips = defaults.boolForKey(kSubPixelClipsKey);
  settings.alwaysClipToArtboard = defaults.boolForKey(kAlwaysClipKey);
  return settings;
}

// ---- Results

std::shared_ptr<const pf::Bitmap> MVElementRenderer::outputBitmap() const
{
  const std::lock_guard lock(resultsMutex_);
  return output_;
}

std::weak_ptr<const MVElement> MVElementRenderer::outputRenderingElement() const
{
  const std::lock_guard lock(resultsMutex_);
  return outputElement_;
}

std::optional<pf::Image> MVElementRenderer::outputImage() const
{
  const std::shared_ptr<const pf::Bitmap> bitmap = outputBitmap();
  if (!bitmap) {
    return std::nullopt;
  }
  std::vector<pf::Image::Representation> representations;
  representations.emplace_back(pf::Image::BitmapRepresentation{bitmap});
  return pf::Image(pf::Size(bitmap->width(), bitmap->height()), std::move(representations));
}

double MVElementRenderer::renderStartTime() const
{
  const std::lock_guard lock(resultsMutex_);
  return renderStartTime_;
}

double MVElementRenderer::renderEndTime() const
{
  const std::lock_guard lock(resultsMutex_);
  return renderEndTime_;
}

double MVElementRenderer::renderTime() const
{
  const std::lock_guard lock(resultsMutex_);
  return renderTime_;
}

double MVElementRenderer::elementFitScale() const
{
  const std::lock_guard lock(resultsMutex_);
  return fit_.scale;
}

double MVElementRenderer::elementFitOffsetX() const
{
  const std::lock_guard lock(resultsMutex_);
  return fit_.offsetX;
}

double MVElementRenderer::elementFitOffsetY() const
{
  const std::lock_guard lock(resultsMutex_);
  return fit_.offsetY;
}

void MVElementRenderer::setStartTime(double start)
{
  const std::lock_guard lock(resultsMutex_);
  renderStartTime_ = start;
}

void MVElementRenderer::setEndTime(double end)
{
  const std::lock_guard lock(resultsMutex_);
  renderEndTime_ = end;
  renderTime_ = end - renderStartTime_;
}

std::pair<long, long> MVElementRenderer::pixelSize(double width, double height, double displayScale, double retinaScaling)
{
  // The product is rounded with saturation instead of truncated. For example, width 100.3 at
  // displayScale 1.5 and retina 2 gives 300.9, which becomes 301 pixels.
  return {pf::roundedSaturatingCast<long>(width * displayScale * retinaScaling),
          pf::roundedSaturatingCast<long>(height * displayScale * retinaScaling)};
}

double MVElementRenderer::renderClock()
{
  // A steady clock, so only differences between two readings (as in setEndTime) carry meaning.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- Passes

void MVElementRenderer::startRendering()
{
  // When a bitmap pass is already running, this call only marks it for restart and returns. The
  // running thread reruns with fresh settings, so bitmap passes never overlap.
  if (!beginOrRestart(bitmapFlags())) {
    return;
  }
  BusyGuard busy(busy_);
  for (;;) {
    // A new snapshot is taken on each turn, so a restarted pass sees the settings written since
    // the last one.
    const Settings settings = snapshot();
    if (settings.exportMode) {
      // An export pass runs once. Breaking out lets the guard clear the busy flag, and neither
      // endOrRestart nor finishRendering is called on this path.
      runExportPass(settings, settings.exportContext);
      break;
    }
    // Serials count from 1, so 0 never names a bitmap pass. Selection passes hand 0 to
    // finishRendering for that reason.
    const std::uint64_t serial = passSerial_.fetch_add(1) + 1;
    std::optional<pf::Bitmap> buffer = runBitmapPass(settings, serial);
    const PassEnd end = endOrRestart(bitmapFlags());
    if (end == PassEnd::Restart) {
      // The partly drawn buffer becomes the spare, so the next turn's acquireBuffer can reuse it
      // when the size still matches.
      keepBuffer(PassKind::Bitmap, std::move(buffer));
      continue;
    }
    // endOrRestart has already cleared the busy flag under the lock. If the guard cleared it again
    // later, it could wipe out the flag of a pass that another thread has started in the meantime.
    busy.dismiss();
    if (end == PassEnd::Cancelled) {
      // What was drawn of the old input is never shown: the buffer waits for the next pass.
      keepBuffer(PassKind::Bitmap, std::exchange(buffer, std::nullopt));
    }
    // After a cancel, buffer is nullopt here, so the published output becomes null.
    finishRendering(std::move(buffer), settings.renderingThreadName, serial, settings.inputRenderingElement);
    return;
  }
}

// Returns true when the caller now owns the pass and must run it. A request to a running pass
// clears any pending cancel, so the newest start wins over an earlier cancel.
bool MVElementRenderer::beginOrRestart(PassFlags flags)
{
  const std::lock_guard lock(flagsMutex_);
  if (flags.busy.load()) {
    flags.abort.store(true);
    flags.restart.store(true);
    flags.cancel.store(false);
    return false;
  }
  flags.busy.store(true);
  flags.abort.store(false);
  flags.restart.store(false);
  flags.cancel.store(false);
  return true;
}

bool MVElementRenderer::restartRunningPass()
{
  return restartIfBusy(bitmapFlags());
}

bool MVElementRenderer::restartRunningSelectionPass()
{
  return restartIfBusy(selectionFlags());
}

bool MVElementRenderer::cancelRunningPass()
{
  return cancelIfBusy(bitmapFlags());
}

bool MVElementRenderer::cancelRunningSelectionPass()
{
  return cancelIfBusy(selectionFlags());
}

bool MVElementRenderer::restartIfBusy(PassFlags flags)
{
  const std::lock_guard lock(flagsMutex_);
  if (!flags.busy.load()) {
    return false;
  }
  flags.abort.store(true);
  flags.restart.store(true);
  flags.cancel.store(false);
  return true;
}

bool MVElementRenderer::cancelIfBusy(PassFlags flags)
{
  const std::lock_guard lock(flagsMutex_);
  if (!flags.busy.load()) {
    return false;
  }
  flags.abort.store(true);
  flags.restart.store(false);
  flags.cancel.store(true);
  return true;
}

MVElementRenderer::PassEnd MVElementRenderer::endOrRestart(PassFlags flags)
{
  // Under the lock a start either sees the pass still busy (and its request is picked up here)
  // or sees it ended (and starts a pass of its own): no request is lost in between.
  const std::lock_guard lock(flagsMutex_);
  // A restart needs both flags. Clearing them while busy stays set lets the loop's next turn run
  // with no stale request.
  if (flags.abort.load() && flags.restart.load()) {
    flags.abort.store(false);
    flags.restart.store(false);
    flags.cancel.store(false);
    return PassEnd::Restart;
  }
  // The cancel flag is read and cleared in one atomic step. lastCancelled keeps the outcome after
  // busy drops.
  const bool cancelled = flags.cancel.exchange(false);
  flags.lastCancelled.store(cancelled);
  flags.busy.store(false);
  return cancelled ? PassEnd::Cancelled : PassEnd::Finished;
}

void MVElementRenderer::startRenderingSelection()
{
  if (!beginOrRestart(selectionFlags())) {
    return;
  }
  BusyGuard busy(selectionBusy_);
  for (;;) {
    const Settings settings = snapshot();
    // The same loop as the bitmap pass, but over the selection flags and spare slot, and with no
    // export branch.
    std::optional<pf::Bitmap> buffer = runSelectionPass(settings);
    const PassEnd end = endOrRestart(selectionFlags());
    if (end == PassEnd::Restart) {
      keepBuffer(PassKind::Selection, std::move(buffer));
      continue;
    }
    busy.dismiss();
    if (end == PassEnd::Cancelled) {
      keepBuffer(PassKind::Selection, std::exchange(buffer, std::nullopt));
    }
    // Serial 0 leaves outputSerial_ unchanged, so partial images of bitmap passes are not marked
    // stale by a selection pass.
    finishRendering(std::move(buffer), settings.renderingThreadName, 0, settings.inputRenderingElement);
    return;
  }
}

std::optional<std::vector<std::uint8_t>> MVElementRenderer::renderDocument(pf::Surface::Kind kind)
{
  Settings settings = snapshot();
  // The page is in points, scaled by displayScale but not by retinaScaling.
  const pf::Size page(settings.renderingSizeWidth * settings.displayScale,
                      settings.renderingSizeHeight * settings.displayScale);
  std::optional<pf::Surface> surface;
  switch (kind) {
  case pf::Surface::Kind::Pdf:
    surface = pf::Surface::pdf(page);
    break;
  case pf::Surface::Kind::Eps:
    surface = pf::Surface::eps(page);
    break;
  case pf::Surface::Kind::Bitmap:
  case pf::Surface::Kind::Recording:
    FeedbackManager::log("Error, render '%@' renderDocument needs a PDF or EPS target", settings.renderingThreadName);
    return std::nullopt;
  }
  if (!surface) {
    return std::nullopt;
  }
  // The million figure is the page limit divided by 1024², which is the cap on pixels that the
  // lowered fallback resolution implies.
  if (kind == pf::Surface::Kind::Eps && surface->fallbackPixelsPerInch() < pf::Surface::kFallbackPixelsPerInch) {
    FeedbackManager::log("Warning, an EPS page of %gx%g points turns what is translucent on it into pixels at %.0f "
                         "pixels an inch, not %g: such a picture holds at most %g million pixels",
                         page.width, page.height, surface->fallbackPixelsPerInch(), pf::Surface::kFallbackPixelsPerInch,
                         pf::limits::kPageFallbackPixels / (1024.0 * 1024.0));
  }
  {
    const std::lock_guard lock(flagsMutex_);
    // This path sets the flags directly rather than going through beginOrRestart. A running bitmap
    // pass therefore makes the call fail instead of being restarted.
    if (busy_.load()) {
      FeedbackManager::log("Error, render '%@' renderDocument while a pass is running", settings.renderingThreadName);
      return std::nullopt;
    }
    busy_.store(true);
    abort_.store(false);
    restart_.store(false);
    cancel_.store(false);
  }
  {
    // The guard is never dismissed here, so leaving the block clears busy_ both on a normal end
    // and when an exception is thrown.
    BusyGuard busy(busy_);
    pf::DrawingContext context(*surface);
    runExportPass(settings, &context);
  }
  // The surface must be finished before its data is taken; if finishing fails, no data is
  // returned.
  if (!surface->finish()) {
    return std::nullopt;
  }
  return surface->takeData();
}

std::optional<pf::Bitmap> MVElementRenderer::acquireBuffer(PassKind kind, long pixelWidth, long pixelHeight,
                                                           const Settings& settings)
{
  // A buffer is reused only when it has exactly the requested pixel size. For example, a 600×400
  // spare does not serve a 601×400 pass.
  const auto fits = [&](const pf::Bitmap& bitmap) {
    return bitmap.width() == pixelWidth && bitmap.height() == pixelHeight;
  };
  {
    const std::lock_guard lock(resultsMutex_);
    std::optional<pf::Bitmap>& spare = spareBuffers_[static_cast<int>(kind)];
    // The order is: this kind's spare, then the published output, then a new allocation.
    if (spare && fits(*spare)) {
      std::optional<pf::Bitmap> buffer = std::move(spare);
      spare.reset();
      return buffer;
    }
    // A spare of the wrong size is dropped rather than kept, so its memory is not held across size
    // changes.
    spare.reset();
    // The last published result is reused when no reader holds it any more (the report queued
    // for the delegate holds it until it is delivered).
    if (output_ && output_.use_count() == 1 && fits(*output_)) {
      // use_count() is a relaxed read: the fence orders the last reader's accesses (ended by its
      // releasing decrement of the count) before we take the pixels over.
      std::atomic_thread_fence(std::memory_order_acquire);
      std::optional<pf::Bitmap> buffer = std::move(*output_);
      // The result is unpublished at this point: readers of outputBitmap see null until
      // finishRendering publishes again.
      output_.reset();
      return buffer;
    }
  }
  // The size is checked before the long-to-int casts. Sizes it rejects, like a failed allocation,
  // give nullopt and a log entry.
  const bool allowed = pf::Bitmap::isAllowedSize(pixelWidth, pixelHeight);
  std::optional<pf::Bitmap> buffer =
      allowed ? pf::Bitmap::createForOverwrite(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight))
              : std::nullopt;
  if (!buffer) {
    FeedbackManager::log("Error, rendering thread '%@' failed to create NSBitmapImageRep %ld x%ld ",
                         settings.renderingThreadName, pixelWidth, pixelHeight);
  }
  return buffer;
}

void MVElementRenderer::keepBuffer(PassKind kind, std::optional<pf::Bitmap> buffer)
{
  const std::lock_guard lock(resultsMutex_);
  // There is one slot per pass kind, and it is overwritten. Storing nullopt empties the slot.
  spareBuffers_[static_cast<int>(kind)] = std::move(buffer);
}


std::optional<pf::Bitmap> MVElementRenderer::runSelectionPass(const Settings& settings)
{
  const auto [pixelWidth, pixelHeight] =
      pixelSize(settings.renderingSizeWidth, settings.renderingSizeHeight, settings.displayScale, settings.retinaScaling);
  // A bad size is only logged; acquireBuffer then decides whether a buffer can be made.
  if (pixelWidth <= 0 || pixelHeight <= 0) {
    FeedbackManager::log("Warning, render '%@' starting with bad size: %ld x %ld ", settings.renderingThreadName,
                         pixelWidth, pixelHeight);
  }
  std::optional<pf::Bitmap> buffer = acquireBuffer(PassKind::Selection, pixelWidth, pixelHeight, settings);
  if (!buffer) {
    return buffer;
  }
  std::optional<pf::Color> outline = settings.selectionOutlineColor;
  // The snapshot is a copy, so the default colour is written into settings_ itself. The check is
  // repeated inside the lock in case another thread filled it in first.
  if (!outline) {
    // Filled in on first use, and kept for the passes that follow.
    const std::lock_guard lock(settingsMutex_);
    if (!settings_->selectionOutlineColor) {
      settings_->selectionOutlineColor = defaultSelectionOutlineColor();
    }
    outline = settings_->selectionOutlineColor;
  }
  const double retina = settings.retinaScaling;
  // For example, displayScale 1.5 and retina 2 give 3 device pixels per unit, and the artboard
  // frame below becomes 6 pixels wide.
  const double scale = settings.displayScale * retina;
  const pf::Rect bitmapArea(0, 0, static_cast<double>(buffer->width()), static_cast<double>(buffer->height()));
  // One band, or one of several over the same bitmap (`area`, device space).
  const auto drawOutlines = [&](pf::DrawingContext& context, const pf::Rect* area) {
    // Every band clears its own surface, because a reused buffer still holds an earlier pass's
    // pixels.
    context.clear();
    context.setStrokeColor(*outline);
    if (settings.artboardSelected) {
      context.setLineWidth(3 * retina);
      context.strokeRect({0, 0, settings.renderingSizeWidth * scale, settings.renderingSizeHeight * scale});
    }
    // Outlines are stroked in device space: 1.5 device pixels per view point at any zoom.
    context.setLineWidth(1.5 * retina);
    context.setMiterLimit(1.5 * retina);
    context.setLineJoin(pf::LineJoin::Round);
    if (settings.inputRenderingElement) {
      const pf::DrawingContext::StateGuard guard(context);
      // When the context refuses the scale, no outlines are drawn, and the surface stays cleared,
      // apart from any artboard frame.
      if (context.scale(scale, scale)) {
        std::atomic<long long> unused = 0;
        PassRenderer pass(&context, settings.displayScale, scale, false, selectionAbort_, unused, description());
        if (area != nullptr) {
          pass.setBand(area, &bitmapArea, false, nullptr, 0);
        }
        settings.inputRenderingElement->renderSelection(pass, settings.selectedNodeIDs);
      }
    }
  };
  // The outline of a lone long path is stroked in bands at once, as its drawing is; other trees
  // are outlined in one piece (their outlines would be walked once per band).
  const long rows = buffer->height();
  const bool longPath =
      settings.inputRenderingElement != nullptr && isLonePathDrawnByParts(*settings.inputRenderingElement);
  // Only a lone path drawn by parts is split, into as many bands as bandCountFor allows for this
  // many rows under maximumBandCount.
  const int bandCount = longPath ? bandCountFor(settings.maximumBandCount, rows) : 1;
  if (bandCount <= 1) {
    pf::Surface surface = pf::Surface::onBitmap(std::move(*buffer));
    {
      // The context lives in its own scope so that it is destroyed before the surface gives back
      // its bitmap.
      pf::DrawingContext context(surface);
      drawOutlines(context, nullptr);
    }
    return std::move(surface).takeBitmap();
  }
  // Bands are taken in turn by this thread and by the shared band threads; a band job that starts
  // after the pass has ended finds none left and touches nothing.
  struct Bands {
    std::atomic<int> next = 0;
    int count = 0;
    std::mutex mutex;
    std::condition_variable allDone;
    int done = 0;  // guarded by mutex
    // Calls draw for each band index. It refers to this frame's locals, which is why the pass
    // waits for every band before returning.
    std::function<void(int)> draw;
  };
  // The state is shared, so queued jobs that start late still reach valid counters. They see next
  // ≥ count and never call draw.
  const auto bands = std::make_shared<Bands>();
  bands->count = bandCount;
  pf::Bitmap& bitmap = *buffer;
  bands->draw = [&](int band) {
    // Rows are split by integer division. For example, 1000 rows in 3 bands give rows 0–333,
    // 333–666 and 666–1000, so no row is skipped or drawn twice.
    const int firstRow = static_cast<int>(rows * band / bandCount);
    const int endRow = static_cast<int>(rows * (band + 1) / bandCount);
    const pf::Rect area(0, firstRow, static_cast<double>(bitmap.width()), endRow - firstRow);
    pf::Surface surface = pf::Surface::onBitmapRows(bitmap, firstRow, endRow - firstRow);
    {
      pf::DrawingContext context(surface);
      drawOutlines(context, &area);
    }
    // Flushed after the context is gone, so the band's drawing reaches the shared bitmap.
    surface.flush();
  };
  const auto takeBands = [](const std::shared_ptr<Bands>& shared) {
    // fetch_add hands each band index to exactly one taker, whichever thread gets there first.
    for (int band = shared->next.fetch_add(1); band < shared->count; band = shared->next.fetch_add(1)) {
      try {
        shared->draw(band);
      } catch (const std::exception& exception) {
        // A failed band is still counted as done below, so the waiting thread is not left blocked.
        FeedbackManager::log("ERROR caught exception trying to render selection band %ld: %@", static_cast<long>(band),
                             exception.what());
      }
      {
        const std::lock_guard lock(shared->mutex);
        // The count is raised under the mutex before notifying, so the waiter's predicate cannot
        // miss the last band.
        ++shared->done;
      }
      shared->allDone.notify_all();
    }
  };
  // This posts bandCount−1 jobs; the calling thread also takes bands, so up to bandCount threads
  // draw at once.
  bandQueue().post([bands, takeBands] { takeBands(bands); }, bandCount - 1);
  takeBands(bands);
  std::unique_lock lock(bands->mutex);
  bands->allDone.wait(lock, [&] { return bands->done == bands->count; });
  return buffer;
}

void MVElementRenderer::runExportPass(const Settings& settings, pf::DrawingContext* context)
{
  if (context == nullptr) {
    FeedbackManager::log("rendering in export mode, no printOperation!");
    FeedbackManager::log("ERROR, could not get a graphics context, aborting redering!");
    return;
  }
  // The counters and start time are reset for each export pass, and the end time is set after
  // drawing.
  numberOfRenderedElements_.store(0);
  passSpent_.store(0);
  setStartTime(renderClock());
  Fit fit;
  // Without scaling to fit, the Fit keeps its default values.
  if (settings.scaleElementsDownToFit) {
    fit = calculateScaleDownToFit(settings);
  }
  {
    const pf::DrawingContext::StateGuard guard(*context);
    const pf::Rect artboard(0, 0, settings.renderingSizeWidth, settings.renderingSizeHeight);
    if (settings.inputRenderingElement) {
      const std::optional<pf::Rect> box = settings.inputRenderingElement->transformedBoundingBoxNested();
      // Drawing is clipped when asked, when the tree has no box, or when its box reaches outside
      // the artboard.
      if (settings.alwaysClipToArtboard || !box || !artboard.contains(*box)) {
        context->clipToRect({0, 0, settings.renderingSizeWidth * settings.displayScale,
                             settings.renderingSizeHeight * settings.displayScale});
      }
    }
    // Not in bitmap mode, so the background is blended rather than copied, and the page is not
    // cleared when there is no background.
    renderBackground(*context, settings, false);
    if (settings.inputRenderingElement) {
      renderElements(context, settings, fit, 1.0);
    }
  }
  setEndTime(renderClock());
}

void MVElementRenderer::finishRendering(std::optional<pf::Bitmap> buffer, const std::string& name,
                                        std::uint64_t serial, std::weak_ptr<const MVElement> tree)
{
  std::shared_ptr<const pf::Bitmap> published;
  {
    const std::lock_guard lock(resultsMutex_);
    // A missing buffer publishes null and an empty element reference, so a failed or cancelled
    // pass leaves no old image to show.
    output_ = buffer ? std::make_shared<pf::Bitmap>(std::move(*buffer)) : nullptr;
    outputElement_ = output_ ? std::move(tree) : std::weak_ptr<const MVElement>();
    published = output_;
    if (serial != 0) {
      // Partial images of this pass (and of older ones) still queued are stale from now on.
      outputSerial_ = serial;
    }
  }
  // No report is posted in these cases.
  if (pf::RunLoop::isMainThread() || callerReadsResults_.load()) {
    // A synchronous pass: the caller reads the results right after the call.
    return;
  }
  if (delegate_.load() == nullptr) {
    FeedbackManager::log("Error, renderThread '%@' finished with no delegate to report back to", name);
    return;
  }
  // The report holds the published bitmap until it is delivered, so that the next pass cannot
  // reuse the buffer before the delegate has seen it.
  pf::RunLoop::postToMain([token = token_, published = std::move(published)] {
    (void)published;
    MVElementRenderer* renderer = token->renderer;
    if (renderer == nullptr) {
      return;
    }
    // The delegate is read when the report is delivered, so one replaced or cleared meanwhile gets
    // the report or is skipped accordingly.
    if (MVElementRendererDelegate* delegate = renderer->delegate_.load()) {
      delegate->renderThreadFinished(*renderer);
    }
  });
}

MVElementRenderer::Fit MVElementRenderer::calculateScaleDownToFit(const Settings& settings)
{
  Fit fit;
  if (!settings.inputRenderingElement) {
    return fit;
  }
  const std::optional<pf::Rect> box = settings.inputRenderingElement->transformedBoundingBoxNested();
  if (!box || !box->isFinite()) {
    return fit;
  }
  // A margin of 2 units on each side; trees are shrunk, never enlarged.
  const double areaWidth = std::ceil(settings.renderingSizeWidth) - 4;
  const double areaHeight = std::ceil(settings.renderingSizeHeight) - 4;
  const double boxWidth = box->width();
  const double boxHeight = box->height();
  // For example, a 500×300 artboard gives a 496×296 area. A 992×296 box then yields scaleX 0.5 and
  // scaleY 1, so the scale is 0.5. A box that already fits keeps the default scale.
  if (areaWidth > 0 && areaHeight > 0 && (areaWidth < boxWidth || areaHeight < boxHeight)) {
    const double scaleX = boxWidth > 0 ? areaWidth / boxWidth : HUGE_VAL;
    const double scaleY = boxHeight > 0 ? areaHeight / boxHeight : HUGE_VAL;
    fit.scale = std::min(scaleX, scaleY);
  }
  // The offsets are in units before scaling: half the artboard divided by the scale, minus the
  // box's centre. This puts the centre of the tree in the middle of the artboard.
  fit.offsetX = (settings.renderingSizeWidth / fit.scale) / 2 - (box->minX() + boxWidth / 2);
  fit.offsetY = (settings.renderingSizeHeight / fit.scale) / 2 - (box->minY() + boxHeight / 2);
  const std::lock_guard lock(resultsMutex_);
  // Kept for the elementFit getters, under the results lock.
  fit_ = fit;
  return fit;
}

void MVElementRenderer::renderBackground(pf::DrawingContext& context, const Settings& settings, bool bitmapMode) const
{
  // In bitmap mode the area also takes retinaScaling, and it is rounded up so that a partly
  // covered last column and row are filled. For example, 100.2 units at scale 2 gives 201 pixels.
  const double scale = settings.displayScale * (bitmapMode ? settings.retinaScaling : 1.0);
  const pf::Rect area = bitmapMode ? pf::Rect(0, 0, std::ceil(settings.renderingSizeWidth * scale),
                                              std::ceil(settings.renderingSizeHeight * scale))
                                   : pf::Rect(0, 0, settings.renderingSizeWidth * scale,
                                              settings.renderingSizeHeight * scale);
  // All four conditions must hold. A colour with zero alpha, a cleared flag or zero opacity each
  // count as no background.
  const bool drawn = settings.backgroundColor && settings.backgroundColor->alpha() > 0 && settings.drawBackgroundFlag &&
                     settings.backgroundOpacity > 0;
  if (drawn) {
    const pf::Color& colour = *settings.backgroundColor;
    const pf::DrawingContext::StateGuard guard(context);
    // On a bitmap the background replaces whatever the reused buffer held.
    if (bitmapMode) {
      // Copy writes the colour, alpha included, over the old pixels instead of blending with them.
      context.setBlendMode(pf::BlendMode::Copy);
    }
    // backgroundOpacity takes the place of the colour's own alpha.
    context.setFillColor(colour.red(), colour.green(), colour.blue(), settings.backgroundOpacity);
    context.fillRect(area);
  } else if (bitmapMode) {
    // With no background, a bitmap is cleared, while an export context is left as it is.
    context.clear();
  }
}

// Bitmap passes in bands: the pass's rows are cut into horizontal bands (balanced by the time
// each band took in the last pass of the same size), each drawn on a surface and a context of its
// own over the same bitmap, by the pass's thread and the shared band threads taking bands in turn;
// a large tree is first placed by band so that each band draws only the leaves that reach it, and
// partial images are assembled from the bands' rows as drawn so far. The elements of every pass
// (or band) are drawn here too.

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

#include "MorvNode/Elements/BandCover.h"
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
// How long a pass's thread watches for the other bands to end before it blocks.
constexpr std::chrono::microseconds kBandWatch{300};
// Balanced bands keep at least this many rows.
constexpr int kMinimumBalancedRows = 16;
// A band drawing for partial images reads the clock at every this many element boundaries.
constexpr int kBoundariesPerClockRead = 16;
// The threads of a pass in bands find out which bands each leaf reaches in runs of this many.
constexpr std::size_t kItemsPerPlacement = 2048;
// A path's device box no wider or higher than this (pixels) holds no pixel its fill paints whole.
constexpr double kSmallestPaintedBox = 3.0;
// A translucent colour that needs more fills than this to settle a pixel paints nothing over.
constexpr int kMostSettlingFills = 64;
// A band finding out what later paths paint over checks the pass's abort flag at every this many
// items.
constexpr long long kItemsPerAbortCheck = 1024;

}  // namespace

using rendererpass::BandBoundaryListener;
using rendererpass::bandCountFor;
using rendererpass::bandQueue;
using rendererpass::elementsTransform;
using rendererpass::isLonePathDrawnByParts;
using rendererpass::kMaximumBands;
using rendererpass::kMinimumBandRows;
using rendererpass::leavesUpTo;
using rendererpass::PassRenderer;

// One bitmap pass drawn in horizontal bands, each on a surface and a context of its own over the
// same bitmap. The pass's thread and the shared band threads take bands in turn until none is
// left, so the pass never waits for a band that no thread has started.
//
// Partial images (with an interval): once `interval` seconds have passed since the pass started
// or since the last image was asked for, a band asks for one. Every band that is drawing then
// copies its rows as drawn so far into the new bitmap at its next element boundary, or when it
// ends; only a band's own thread writes its rows, so the copy races with nothing. The asking
// thread copies the bands already done and gives the bands not yet started their background.
// Whoever completes the image publishes it. One image is assembled at a time.
struct MVElementRenderer::BandedPass final : BandBoundaryListener {
  // One cache line each: bands are written by different threads.
  struct alignas(64) Band {
    int firstRow = 0;
    int rowCount = 0;
    pf::Rect area;  // device space
    enum class State { Waiting, Drawing, Done } state = State::Waiting;  // guarded by mutex_
    // The last partial image asked for that has this band's rows: guarded by mutex_, and read
    // without it by the band's drawing thread (no other thread writes it while the band draws).
    std::uint64_t copied = 0;
    pf::Surface* surface = nullptr;         // the drawing thread's, while it draws
    pf::DrawingContext* context = nullptr;  // the same
    int boundaries = 0;                     // the drawing thread's
    double seconds = 0;                     // the time it took to draw; written by its thread before Done
  };

  // `firstRows`: ascending, the first 0, each below the bitmap's height.
  BandedPass(MVElementRenderer& owner, const Settings& passSettings, const Fit& passFit, pf::Bitmap& target,
             const std::vector<int>& firstRows, std::uint64_t passSerial, double partialInterval)
      : renderer(owner), settings(passSettings), fit(passFit), bitmap(target), serial(passSerial),
        interval(partialInterval), bitmapArea_(0, 0, target.width(), target.height()), lastRequest_(renderClock())
  {
    for (std::size_t index = 0; index < firstRows.size(); ++index) {
      Band& band = bands.emplace_back();
      band.firstRow = firstRows[index];
      const int end = index + 1 < firstRows.size() ? firstRows[index + 1] : bitmap.height();
      band.rowCount = end - band.firstRow;
      band.area = pf::Rect(0, band.firstRow, bitmap.width(), band.rowCount);
    }
  }

  // Takes bands and draws them until none is left: run by the pass's thread and by band jobs,
  // which may start after the pass has ended (they then find no band and touch nothing else).
  // With an index, the threads first find out together which bands its items reach.
  static void drawBands(const std::shared_ptr<BandedPass>& pass)
  {
    pass->placeItems();
    std::size_t index = 0;
    while (pass->takeBand(index)) {
      try {
        pass->drawBand(index);
      } catch (const std::exception& exception) {
        FeedbackManager::log("ERROR caught exception trying to render band %ld of '%@': %@", static_cast<long>(index),
                             pass->settings.renderingThreadName, exception.what());
      }
      pass->bandDone(index);
    }
  }

  void waitForBands()
  {
    // The other bands usually end within a fraction of a millisecond of this thread's last one:
    // watching for that a little while saves the wake-up of a blocked thread at the end of
    // every pass.
    const auto watchUntil = std::chrono::steady_clock::now() + kBandWatch;
    while (done_.load(std::memory_order_acquire) != bands.size() && std::chrono::steady_clock::now() < watchUntil) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    std::unique_lock lock(mutex_);
    allDone_.wait(lock, [this] { return done_.load(std::memory_order_relaxed) == bands.size(); });
  }

  void elementBoundary(int index) override
  {
    Band& band = bands[static_cast<std::size_t>(index)];
    const std::uint64_t request = request_.load(std::memory_order_acquire);
    if (request != band.copied) {
      contribute(band, request);
      return;
    }
    if (++band.boundaries % kBoundariesPerClockRead == 0 &&
        renderClock() - lastRequest_.load(std::memory_order_relaxed) >= interval) {
      requestPartialImage();
      const std::uint64_t asked = request_.load(std::memory_order_acquire);
      if (asked != band.copied) {
        contribute(band, asked);
      }
    }
  }

  // The whole bitmap (device space).
  const pf::Rect& bitmapArea() const { return bitmapArea_; }

  // Lists the tree for the bands before they start, so that each band visits only what reaches
  // into it instead of walking the whole tree. `transform` is the pass's transformation of the
  // root (what renderElements sets); `strokeScale` its strokeRenderingScale. The list holds the
  // tree's leaves in drawing order, each with the transformation of its enclosing groups; a group
  // with a clip, or one that drawing would skip, stays one item drawn whole, as does any element
  // other than a path or a plain group.
  void indexTree(const MVElement& root, const pf::AffineTransform& transform, double strokeScale)
  {
    strokeScale_ = strokeScale;
    for (const Band& band : bands) {
      bandRows_.emplace_back(band.area.minY(), band.area.maxY());
    }
    transforms_.push_back(transform);
    collect(root, 0);
    reach_.assign(items_.size(), 0);
    // Leaving out what later leaves paint over keeps the pixels only when every leaf after it is
    // drawn: with a leaf budget, only where the items (each path a leaf that costs one) cannot
    // reach it.
    const bool allPaths = std::all_of(items_.begin(), items_.end(), [](const Item& item) {
      return typeid(*item.element) == typeid(MVElementPath);
    });
    hidesPaintedOver_ = settings.leafBudget <= 0 || (allPaths && static_cast<long long>(items_.size()) < settings.leafBudget);
  }

  bool indexed() const { return !transforms_.empty(); }

  // Draws this band's items in tree order under their groups' transformations (the context holds
  // the root's); stops between items when the pass is aborted. A path whose every pixel in the
  // band a later leaf paints whole and opaque is left out (and counted as drawn), and one painted
  // over in some of its rows is drawn only in the others (see BandCover).
  void drawItems(PassRenderer& pass, pf::DrawingContext& context, std::size_t band)
  {
    if (band == 0) {
      pass.countLeavesOutside(leavesOutsideFirstBand_.load(std::memory_order_relaxed));
    }
    const auto bit = static_cast<std::uint8_t>(1U << band);
    std::vector<Showing> showing;
    std::size_t start = 0;
    if (hidesPaintedOver_) {
      start = planBand(pass, context, band, showing);
    }
    long long paintedOver = 0;
    std::uint32_t current = 0;
    for (std::size_t index = 0; index < items_.size(); ++index) {
      if ((reach_[index] & bit) == 0) {
        continue;
      }
      const Item& item = items_[index];
      const bool path = typeid(*item.element) == typeid(MVElementPath);
      // An element boundary as any: the abort flag, and partial images.
      if (pass.renderingAborted()) {
        break;
      }
      if (path && (index < start || (!showing.empty() && showing[index].rows.empty()))) {
        ++paintedOver;
        if (item.element->isVisible(&pass) && !item.element->hasReleasedResources()) {
          pass.elementRendered();
        }
        continue;
      }
      if (item.transform != current) {
        context.setTransform(transforms_[item.transform]);
        current = item.transform;
      }
      if (!showing.empty() && showing[index].cut) {
        const pf::DrawingContext::StateGuard guard(context);
        context.clipToRows(showing[index].rows.first, showing[index].rows.end);
        item.element->render(pass);
      } else {
        item.element->render(pass);
      }
    }
    renderer.leavesPaintedOver_.fetch_add(paintedOver, std::memory_order_relaxed);
  }

  MVElementRenderer& renderer;  // valid while a band is drawn: the pass waits for its bands
  const Settings& settings;     // the same
  const Fit fit;
  pf::Bitmap& bitmap;  // the same
  const std::uint64_t serial;
  const double interval;  // 0: no partial images
  std::vector<Band> bands;

private:
  // One entry of the index: a leaf or a group drawn whole, and its enclosing transformation.
  struct Item {
    const MVElement* element;
    std::uint32_t transform;  // into transforms_
  };
  // Where an item of a band shows: the band's rows it is drawn in, and whether that leaves out
  // some of the rows it reaches.
  struct Showing {
    BandCover::Rows rows;
    bool cut = false;
  };

  // Walks the band's items from the last drawn to the first, learning which pixels later paths
  // paint whole and opaque: fills `showing` for each item from the one answered on, and answers
  // the first item that can show at all (every pixel of the band is painted over by the items
  // from there on). The items before it are all left out. Stops, drawing nothing, once the pass
  // is aborted.
  std::size_t planBand(PassRenderer& pass, const pf::DrawingContext& context, std::size_t band,
                       std::vector<Showing>& showing) const
  {
    const Band& rows = bands[band];
    const auto bit = static_cast<std::uint8_t>(1U << band);
    BandCover cover(rows.firstRow, rows.rowCount, bitmap.width());
    showing.assign(items_.size(), Showing{});
    std::size_t walked = 0;
    // The last colour's settling, kept: a tree's paths mostly share a few colours.
    pf::Color lastColour = pf::Color::rgb(0, 0, 0, -1);
    std::optional<pf::DrawingContext::Settling> settling;
    for (std::size_t index = items_.size(); index-- > 0;) {
      if ((reach_[index] & bit) == 0) {
        continue;
      }
      if (cover.whole()) {
        return index + 1;
      }
      if ((++walked % kItemsPerAbortCheck) == 0 && !pass.elementShouldRender()) {
        return items_.size();  // aborted, or the budget spent
      }
      const Item& item = items_[index];
      std::optional<pf::Rect> touched;
      std::optional<pf::Rect> painted;
      BandCover::Laying laying;
      if (typeid(*item.element) == typeid(MVElementPath)) {
        const auto& path = static_cast<const MVElementPath&>(*item.element);
        const pf::AffineTransform& parents = transforms_[item.transform];
        touched = path.deviceBox(parents, strokeScale_);
        // A box of a few pixels (one around the outline each way) holds no pixel painted whole.
        const bool roomy = touched && touched->width() > kSmallestPaintedBox && touched->height() > kSmallestPaintedBox;
        const std::optional<MVElementPath::WholePaint> paint =
            roomy ? path.paintedWhole(parents, rows.area.minY(), rows.area.maxY(), context.blendMode(), pass)
                  : std::nullopt;
        if (paint) {
          if (!(paint->colour == lastColour)) {
            lastColour = paint->colour;
            settling = pf::DrawingContext::settlingOf(paint->colour, kMostSettlingFills);
          }
          if (settling) {
            painted = paint->area;
            laying = {settling->fills, settling->source};
          }
        }
      }
      const BandCover::Rows reached = cover.rowsOf(touched);
      const BandCover::Rows shows = cover.add(touched, painted, laying);
      showing[index] = {shows, !shows.empty() && (shows.first != reached.first || shows.end != reached.end)};
    }
    return 0;
  }
  static constexpr std::uint8_t kEveryBand = 0xFF;
  static_assert(kMaximumBands <= 8, "a band is a bit of Item reach");

  // Plain groups are opened (their transformation kept once for all their children); everything
  // else becomes an item.
  void collect(const MVElement& element, std::uint32_t transform)
  {
    if (typeid(element) == typeid(MVElementGroup)) {
      const auto& group = static_cast<const MVElementGroup&>(element);
      if (!group.hasClippingMask()) {
        const pf::AffineTransform own = group.affineTransform();
        std::uint32_t inner = transform;
        if (!own.isIdentity()) {
          const pf::AffineTransform product = transforms_[transform].concatenated(own);
          if (!product.isFiniteAndInvertible()) {
            items_.push_back({&element, transform});  // drawing skips it (and counts it skipped)
            return;
          }
          transforms_.push_back(product);
          inner = static_cast<std::uint32_t>(transforms_.size() - 1);
        }
        for (const std::shared_ptr<const MVElement>& child : group.elementArray()) {
          collect(*child, inner);
        }
        return;
      }
    }
    items_.push_back({&element, transform});
  }

  // The bands whose area `box` (device space) meets, as drawing tests it (elementdrawing::
  // outsideArea: touching edges count). The bands span the bitmap's width, one below the other.
  std::uint8_t bandsMeeting(const pf::Rect& box) const
  {
    if (box.maxX() < bitmapArea_.minX() || box.minX() > bitmapArea_.maxX()) {
      return 0;
    }
    const double top = box.minY();
    const double bottom = box.maxY();
    std::uint8_t bits = 0;
    for (std::size_t index = 0; index < bandRows_.size(); ++index) {
      if (!(bottom < bandRows_[index].first || top > bandRows_[index].second)) {
        bits = static_cast<std::uint8_t>(bits | (1U << index));
      }
    }
    return bits;
  }

  // The bands that drawing `element` under `parents` would draw anything in: those its paths'
  // device boxes meet, or every band where drawing decides as it goes (an element that is not a
  // path or a group, a path without box, a group drawing would skip). `outside` gains the leaves
  // that the first band would count without drawing them (they reach into the bitmap, not into
  // that band, and are visible), as long as none of them reaches that band.
  std::uint8_t reachOf(const MVElement& element, const pf::AffineTransform& parents, long long& outside) const
  {
    if (typeid(element) == typeid(MVElementPath)) {
      const auto& path = static_cast<const MVElementPath&>(element);
      const std::optional<pf::Rect> box = path.deviceBox(parents, strokeScale_);
      if (!box) {
        return kEveryBand;
      }
      const std::uint8_t bits = bandsMeeting(*box);
      if ((bits & 1U) == 0 && box->intersects(bitmapArea_) && path.isVisible()) {
        ++outside;
      }
      return bits;
    }
    if (typeid(element) != typeid(MVElementGroup)) {
      return kEveryBand;
    }
    const auto& group = static_cast<const MVElementGroup&>(element);
    const pf::AffineTransform own = group.affineTransform();
    const pf::AffineTransform product = own.isIdentity() ? parents : parents.concatenated(own);
    if (!product.isFiniteAndInvertible()) {
      return kEveryBand;
    }
    std::uint8_t bits = 0;
    for (const std::shared_ptr<const MVElement>& child : group.elementArray()) {
      bits = static_cast<std::uint8_t>(bits | reachOf(*child, product, outside));
      if (bits == kEveryBand) {
        break;
      }
    }
    return bits;
  }

  // Every thread of the pass takes runs of items until none is left, then waits for the runs
  // still being placed (each by a thread that is running, so the wait ends).
  void placeItems()
  {
    const std::size_t runs = (items_.size() + kItemsPerPlacement - 1) / kItemsPerPlacement;
    for (std::size_t run = nextRun_.fetch_add(1, std::memory_order_relaxed); run < runs;
         run = nextRun_.fetch_add(1, std::memory_order_relaxed)) {
      long long outside = 0;
      const std::size_t end = std::min(items_.size(), (run + 1) * kItemsPerPlacement);
      for (std::size_t index = run * kItemsPerPlacement; index < end; ++index) {
        long long leaves = 0;
        const std::uint8_t bits = reachOf(*items_[index].element, transforms_[items_[index].transform], leaves);
        reach_[index] = bits;
        if ((bits & 1U) == 0) {
          outside += leaves;
        }
      }
      leavesOutsideFirstBand_.fetch_add(outside, std::memory_order_relaxed);
      placedRuns_.fetch_add(1, std::memory_order_acq_rel);
    }
    while (placedRuns_.load(std::memory_order_acquire) < runs) {
      std::this_thread::yield();
    }
  }

  bool takeBand(std::size_t& index)
  {
    const std::lock_guard lock(mutex_);
    if (next_ >= bands.size()) {
      return false;
    }
    index = next_++;
    bands[index].state = Band::State::Drawing;
    return true;
  }

  void drawBand(std::size_t index)
  {
    Band& band = bands[index];
    const double start = renderClock();
    pf::Surface surface = pf::Surface::onBitmapRows(bitmap, band.firstRow, band.rowCount);
    band.surface = &surface;
    {
      pf::DrawingContext context(surface);
      band.context = &context;
      renderer.renderBackground(context, settings, true);
      if (settings.inputRenderingElement) {
        renderer.renderElements(&context, settings, fit, settings.retinaScaling, this, index);
      }
    }
    band.context = nullptr;
    surface.flush();
    band.surface = nullptr;
    band.seconds = renderClock() - start;
  }

  void bandDone(std::size_t index)
  {
    {
      const std::lock_guard lock(mutex_);
      Band& band = bands[index];
      // The band's rows are final: a partial image still waiting for them takes them now,
      // published before the pass can end, so that it reaches the delegate before the pass's
      // own report does.
      const std::uint64_t request = request_.load(std::memory_order_relaxed);
      if (request != band.copied && partial_) {
        copyRows(band, *partial_);
        band.copied = request;
        if (--pendingCopies_ == 0) {
          publish(std::move(partial_));
        }
      }
      band.surface = nullptr;
      band.context = nullptr;
      band.state = Band::State::Done;
      done_.fetch_add(1, std::memory_order_release);
    }
    allDone_.notify_all();
  }

  void requestPartialImage()
  {
    const std::lock_guard lock(mutex_);
    const double now = renderClock();
    // One image at a time, none for a pass being aborted, and another band may have asked.
    if (pendingCopies_ > 0 || renderer.abort_.load() || now - lastRequest_.load(std::memory_order_relaxed) < interval) {
      return;
    }
    lastRequest_.store(now, std::memory_order_relaxed);
    std::optional<pf::Bitmap> image = pf::Bitmap::createForOverwrite(bitmap.width(), bitmap.height());
    if (!image) {
      return;
    }
    partial_ = std::make_shared<pf::Bitmap>(std::move(*image));
    const std::uint64_t request = request_.load(std::memory_order_relaxed) + 1;
    for (Band& band : bands) {
      switch (band.state) {
      case Band::State::Waiting:
        fillBackground(band, *partial_);
        band.copied = request;
        break;
      case Band::State::Done:
        copyRows(band, *partial_);
        band.copied = request;
        break;
      case Band::State::Drawing:
        ++pendingCopies_;
        break;
      }
    }
    request_.store(request, std::memory_order_release);
    if (pendingCopies_ == 0) {
      publish(std::move(partial_));
    }
  }

  // On the band's drawing thread: its rows as drawn so far go into the image of `request`.
  void contribute(Band& band, std::uint64_t request)
  {
    std::shared_ptr<pf::Bitmap> image;
    {
      const std::lock_guard lock(mutex_);
      // No newer image is asked for before this band has given its rows to this one.
      image = partial_;
    }
    if (image) {
      if (band.context != nullptr) {
        band.context->flushFills();
      }
      if (band.surface != nullptr) {
        band.surface->flush();
      }
      copyRows(band, *image);
    }
    const std::lock_guard lock(mutex_);
    band.copied = request;
    if (image && --pendingCopies_ == 0) {
      publish(std::move(partial_));
    }
  }

  void copyRows(const Band& band, pf::Bitmap& target) const
  {
    const std::size_t offset = static_cast<std::size_t>(band.firstRow) * static_cast<std::size_t>(bitmap.width());
    std::copy_n(bitmap.data() + offset, static_cast<std::size_t>(band.rowCount) * static_cast<std::size_t>(bitmap.width()),
                target.data() + offset);
  }

  void fillBackground(const Band& band, pf::Bitmap& target) const
  {
    pf::Surface surface = pf::Surface::onBitmapRows(target, band.firstRow, band.rowCount);
    pf::DrawingContext context(surface);
    renderer.renderBackground(context, settings, true);
  }

  // Hands a complete partial image to the delegate on the main thread; called under mutex_.
  void publish(std::shared_ptr<const pf::Bitmap> image) const
  {
    if (renderer.abort_.load() || renderer.delegate_.load() == nullptr) {
      return;
    }
    pf::RunLoop::postToMain([token = renderer.token_, passSerial = serial, image = std::move(image)] {
      MVElementRenderer* owner = token->renderer;
      if (owner == nullptr) {
        return;
      }
      // Only images of the latest pass while it is not being aborted, and none once that pass
      // has published its complete image (a report delivers the newest output, whichever pass
      // it was sent for).
      if (passSerial != owner->passSerial_.load() || owner->abort_.load()) {
        return;
      }
      {
        const std::lock_guard lock(owner->resultsMutex_);
        if (owner->outputSerial_ >= passSerial) {
          return;
        }
      }
      if (MVElementRendererDelegate* delegate = owner->delegate_.load()) {
        delegate->renderThreadPartialImageReady(*owner, image);
      }
    });
  }

  const pf::Rect bitmapArea_;
  std::mutex mutex_;
  std::condition_variable allDone_;
  std::size_t next_ = 0;                    // guarded by mutex_: the next band to take
  std::atomic<std::size_t> done_ = 0;       // written under mutex_
  std::atomic<std::uint64_t> request_ = 0;  // the last partial image asked for (written under mutex_)
  std::shared_ptr<pf::Bitmap> partial_;     // guarded by mutex_: the image being assembled
  int pendingCopies_ = 0;                   // guarded by mutex_: drawing bands it still waits for
  std::atomic<double> lastRequest_;         // renderClock() of the start or of the last request
  // The index (indexTree), written before the band threads start and read-only after, but for
  // reach_: each run's entries are written by the thread that places it before placedRuns_
  // counts it.
  double strokeScale_ = 1.0;
  std::vector<std::pair<double, double>> bandRows_;  // each band's top and bottom edge
  std::vector<pf::AffineTransform> transforms_;      // [0]: the root's
  std::vector<Item> items_;
  std::vector<std::uint8_t> reach_;  // per item, a bit per band
  bool hidesPaintedOver_ = false;    // whether bands leave out what later leaves paint over
  std::atomic<std::size_t> nextRun_ = 0;
  std::atomic<std::size_t> placedRuns_ = 0;
  std::atomic<long long> leavesOutsideFirstBand_ = 0;
};

std::optional<pf::Bitmap> MVElementRenderer::runBitmapPass(const Settings& settings, std::uint64_t serial)
{
  const auto [pixelWidth, pixelHeight] =
      pixelSize(settings.renderingSizeWidth, settings.renderingSizeHeight, settings.displayScale, settings.retinaScaling);
  if (pixelWidth <= 0 || pixelHeight <= 0) {
    FeedbackManager::log("Warning, render '%@' starting with bad size: %ld x %ld ", settings.renderingThreadName,
                         pixelWidth, pixelHeight);
  }
  numberOfRenderedElements_.store(0);
  leavesPaintedOver_.store(0);
  passSpent_.store(0);
  setStartTime(renderClock());

  std::optional<pf::Bitmap> buffer = acquireBuffer(PassKind::Bitmap, pixelWidth, pixelHeight, settings);
  Fit fit;
  if (settings.scaleElementsDownToFit) {
    fit = calculateScaleDownToFit(settings);
  }
  if (buffer) {
    // Bands of at least kMinimumBandRows; the pass's thread draws too. Partial images only for a
    // pass that reports to a delegate from off the main thread.
    const long rows = buffer->height();
    // A lone leaf reaches every band, and each band would draw all of it (a large imported
    // vector image would be read and drawn once per band, one band after the other): one band.
    // But a path drawn by parts draws only the parts in each band (an imported outline).
    const bool loneLeaf = settings.inputRenderingElement != nullptr &&
                          leavesUpTo(*settings.inputRenderingElement, 2) < 2 &&
                          !isLonePathDrawnByParts(*settings.inputRenderingElement);
    const int bandCount = loneLeaf ? 1 : bandCountFor(settings.maximumBandCount, rows);
    const bool partials = settings.partialImageInterval > 0 && !pf::RunLoop::isMainThread();
    const long width = buffer->width();
    const auto pass = std::make_shared<BandedPass>(*this, settings, fit, *buffer, balancedBandRows(width, rows, bandCount, settings.balancesBands),
                                                   serial, partials ? settings.partialImageInterval : 0.0);
    if (pass->bands.size() > 1 && settings.inputRenderingElement) {
      // Band contexts start at the identity: the index's transformations are theirs.
      const double scale = settings.displayScale * fit.scale * settings.retinaScaling;
      const pf::AffineTransform transform =
          elementsTransform({}, scale, settings.scaleElementsDownToFit, fit.offsetX, fit.offsetY);
      if (transform.isFiniteAndInvertible()) {
        pass->indexTree(*settings.inputRenderingElement, transform, scale);
      }
    }
    bandQueue().post([pass] { BandedPass::drawBands(pass); }, static_cast<int>(pass->bands.size()) - 1);
    BandedPass::drawBands(pass);
    pass->waitForBands();
    if (!abort_.load()) {
      std::vector<int> firstRows;
      std::vector<double> seconds;
      for (const BandedPass::Band& band : pass->bands) {
        firstRows.push_back(band.firstRow);
        seconds.push_back(band.seconds);
      }
      keepBandBalance(width, rows, std::move(firstRows), std::move(seconds));
    }
  } else if (settings.inputRenderingElement) {
    renderElements(nullptr, settings, fit, settings.retinaScaling);
  }
  leafBudgetReached_.store(settings.leafBudget > 0 && passSpent_.load() >= settings.leafBudget);
  setEndTime(renderClock());
  return buffer;
}

void MVElementRenderer::renderElements(pf::DrawingContext* context, const Settings& settings, const Fit& fit,
                                       double retina, BandedPass* bands, std::size_t band)
{
  if (context == nullptr) {
    FeedbackManager::log("renderThread '%@' renderElements, without valid cgContext", settings.renderingThreadName);
    abort_.store(true);
    return;
  }
  const double scale = settings.displayScale * fit.scale;
  // Drawing that knows nothing of elements (a vector image's layers) stops with the pass too.
  const pf::ScopedCancellation drawingAbort(&abort_);
  PassRenderer pass(context, scale, scale * retina, settings.enlargesClips, abort_, numberOfRenderedElements_,
                    pf::format("<MVElementRenderer '%@'>", settings.renderingThreadName));
  pass.setFillOutlineCache(&fillOutlines_);
  pass.setLeafBudget(settings.leafBudget, &passSpent_);
  // Of a bitmap pass, each band leaves out the paths outside it; the first keeps the count and
  // writes the log lines for all of them.
  const bool reports = bands == nullptr || band == 0;
  if (bands != nullptr) {
    pass.setBand(&bands->bands[band].area, &bands->bitmapArea(), reports, bands->interval > 0 ? bands : nullptr,
                 static_cast<int>(band));
  }
  {
    const pf::DrawingContext::StateGuard guard(*context);
    const pf::AffineTransform transform = elementsTransform(context->transform(), scale * retina,
                                                            settings.scaleElementsDownToFit, fit.offsetX, fit.offsetY);
    if (!transform.isFiniteAndInvertible()) {
      if (reports) {
        FeedbackManager::log("Error, render '%@' with unusable scale %g", settings.renderingThreadName, scale * retina);
      }
      return;
    }
    context->setTransform(transform);
    try {
      if (bands != nullptr && bands->indexed()) {
        bands->drawItems(pass, *context, band);
      } else {
        settings.inputRenderingElement->render(pass);
      }
    } catch (const std::exception& exception) {
      if (reports) {
        FeedbackManager::log("ERROR caught exception trying to render MVElement:%@, Exception:%@",
                             settings.inputRenderingElement->description(), exception.what());
      }
    }
  }
  pass.publishCount();
  if (reports && pass.skipped() > 0) {
    FeedbackManager::log("Warning, render '%@' skipped %ld elements whose transform is not finite and invertible",
                         settings.renderingThreadName, pass.skipped());
  }
}

std::vector<int> MVElementRenderer::balancedBandRows(long width, long height, int count, bool balanced) const
{
  std::vector<int> firstRows;
  firstRows.reserve(static_cast<std::size_t>(count));
  BandBalance last;
  if (balanced) {
    const std::lock_guard lock(resultsMutex_);
    last = bandBalance_;
  }
  double secondsInAll = 0;
  for (const double seconds : last.seconds) {
    secondsInAll += seconds;
  }
  if (count <= 1 || last.width != width || last.height != height || last.firstRows.empty() || !(secondsInAll > 0)) {
    // Even bands.
    for (int index = 0; index < count; ++index) {
      firstRows.push_back(static_cast<int>(height * index / count));
    }
    return firstRows;
  }
  // The last pass's time per band as its weight, spread evenly over the band's rows; the new
  // edges split the total into equal parts.
  const std::vector<double>& weights = last.seconds;
  const double total = secondsInAll;
  firstRows.push_back(0);
  std::size_t band = 0;
  double before = 0;  // weight of the bands above `band`
  for (int index = 1; index < count; ++index) {
    const double target = total * index / count;
    while (band + 1 < weights.size() && before + weights[band] < target) {
      before += weights[band];
      ++band;
    }
    const long first = last.firstRows[band];
    const long end = band + 1 < last.firstRows.size() ? last.firstRows[band + 1] : height;
    const double fraction = weights[band] > 0 ? std::clamp((target - before) / weights[band], 0.0, 1.0) : 0.0;
    long row = first + std::lround(fraction * static_cast<double>(end - first));
    // Room for this band and for the ones below it.
    row = std::clamp(row, static_cast<long>(firstRows.back()) + kMinimumBalancedRows,
                     height - static_cast<long>(count - index) * kMinimumBalancedRows);
    firstRows.push_back(static_cast<int>(row));
  }
  return firstRows;
}

void MVElementRenderer::keepBandBalance(long width, long height, std::vector<int> firstRows, std::vector<double> seconds)
{
  const std::lock_guard lock(resultsMutex_);
  bandBalance_.width = width;
  bandBalance_.height = height;
  bandBalance_.firstRows = std::move(firstRows);
  bandBalance_.seconds = std::move(seconds);
}

#pragma once

// What the element renderer (MVElementRenderer) shares between its passes and the bands of its
// bitmap passes: the settings a pass runs with, the element renderer of one pass or band, the
// transformation from element space to the target's, the shared band threads and how many bands
// a bitmap pass is drawn in, and the token its queued reports hold.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "MorvNode/Elements/ElementDrawing.h"
#include "MorvNode/Elements/ElementRenderer.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "MorvNode/Elements/PathParts.h"
#include "Platform/WorkQueue.h"

namespace rendererpass {

// Bitmap passes draw in at most this many bands at once, each at least kMinimumBandRows high
// (below that a thread costs more than it saves; beyond six bands, waking the threads and
// walking the tree once per band cost more than they save).
constexpr int kMaximumBands = 6;
constexpr long kMinimumBandRows = 64;

// Told at the element boundaries of one band of a pass (where partial images are taken).
class BandBoundaryListener {
public:
  virtual void elementBoundary(int band) = 0;

protected:
  ~BandBoundaryListener() = default;
};

// What the elements of one pass (or one band of it) see: its context, its scales (the fit
// included), its abort flag, its counts and, for a band, its drawing area. One per pass and
// band, so that passes and bands never share a context.
class PassRenderer final : public ElementRenderer {
public:
  PassRenderer(pf::DrawingContext* context, double renderingScale, double strokeRenderingScale, bool enlargesClips,
               const std::atomic<bool>& abort, std::atomic<long long>& rendered, std::string description)
      : context_(context), renderingScale_(renderingScale), strokeRenderingScale_(strokeRenderingScale),
        enlargesClips_(enlargesClips), abort_(abort), rendered_(rendered), description_(std::move(description))
  {
  }

  // A bitmap pass or one band of it: the band's area and the bitmap's (device space), whether
  // this band keeps the pass's count of drawn leaves, and who hears of its element boundaries
  // (may be nullptr).
  void setBand(const pf::Rect* area, const pf::Rect* bitmapArea, bool counts, BandBoundaryListener* listener,
               int band)
  {
    area_ = area;
    bitmapArea_ = bitmapArea;
    counts_ = counts;
    listener_ = listener;
    band_ = band;
  }

  double renderingScale() const override { return renderingScale_; }
  double strokeRenderingScale() const override { return strokeRenderingScale_; }
  bool renderingAborted() const override
  {
    if (listener_ != nullptr) {
      listener_->elementBoundary(band_);
    }
    return abort_.load(std::memory_order_relaxed) || budgetSpent();
  }
  bool elementShouldRender() const override { return !abort_.load(std::memory_order_relaxed) && !budgetSpent(); }
  // What the pass draws at the most, in leaves (0: no bound), and the pass's count of what it
  // spent: a leaf costs one and one more for each clip it is drawn through, setting up a clip
  // costs one (nested clips, not leaves, are most of the work of a deep tree). Counted in
  // steps, by the band that keeps the count; `spent` outlives the renderer.
  void setLeafBudget(long long leaves, std::atomic<long long>* spent)
  {
    leafBudget_ = leaves;
    spent_ = spent;
  }
  void elementRendered() override { count(); }
  void clipEntered() override
  {
    ++clipDepth_;
    spend(1);
  }
  void clipLeft() override { --clipDepth_; }
  // Counts leaves that this band's drawing never met but would have counted (see
  // elementOutsideDrawingArea).
  void countLeavesOutside(long long leaves)
  {
    if (counts_ && leaves > 0) {
      uncounted_ += leaves;
      unspent_ += leaves;
      publishCount();
    }
  }
  // Left out here: counted as drawn (when visible) by the band that keeps the count if another
  // band draws it, that is if it reaches into the bitmap.
  void elementOutsideDrawingArea(const MVElement& element, const pf::Rect& deviceBox) override
  {
    if (counts_ && bitmapArea_ != nullptr && deviceBox.intersects(*bitmapArea_) && element.isVisible(this)) {
      count();
    }
  }
  pf::DrawingContext* renderingContext() override { return context_; }
  void elementSkipped() override { ++skipped_; }
  bool enlargesClips() const override { return enlargesClips_; }
  // Every pass reads its pixels after its context is done, and a band flushes the context
  // before it hands rows to a partial image.
  bool batchesFills() const override { return true; }
  const pf::Rect* drawingArea() const override { return area_; }
  std::string description() const override { return description_; }
  // The renderer's, which outlives the pass (may be nullptr).
  void setFillOutlineCache(FillOutlineCache* cache) { fillOutlines_ = cache; }
  FillOutlineCache* fillOutlineCache() const override { return fillOutlines_; }

  long long skipped() const { return skipped_; }
  // Adds the leaves counted since the last call to the pass's count.
  void publishCount()
  {
    if (uncounted_ > 0) {
      rendered_.fetch_add(uncounted_, std::memory_order_relaxed);
      uncounted_ = 0;
    }
    if (unspent_ > 0 && spent_ != nullptr) {
      spent_->fetch_add(unspent_, std::memory_order_relaxed);
    }
    unspent_ = 0;
  }

private:
  bool budgetSpent() const
  {
    return leafBudget_ > 0 && spent_ != nullptr && spent_->load(std::memory_order_relaxed) >= leafBudget_;
  }
  // The shared count is written in steps: a write per leaf would keep the cache line that the
  // other bands read the abort flag from bouncing between cores.
  void count()
  {
    if (counts_) {
      ++uncounted_;
      spend(1 + clipDepth_);
    }
  }
  void spend(long long units)
  {
    if (counts_) {
      unspent_ += units;
      if (unspent_ >= kCountStep || uncounted_ >= kCountStep) {
        publishCount();
      }
    }
  }
  static constexpr long long kCountStep = 256;

  pf::DrawingContext* context_;  // the pass's context; outlives the pass
  double renderingScale_;
  double strokeRenderingScale_;
  bool enlargesClips_;
  const std::atomic<bool>& abort_;
  std::atomic<long long>& rendered_;
  long long leafBudget_ = 0;
  std::string description_;
  long long skipped_ = 0;
  long long uncounted_ = 0;
  std::atomic<long long>* spent_ = nullptr;  // the pass's; nullptr without a budget
  long long unspent_ = 0;
  long long clipDepth_ = 0;  // clips around the element being drawn
  const pf::Rect* area_ = nullptr;        // the band's, outlives the renderer
  const pf::Rect* bitmapArea_ = nullptr;  // the same
  bool counts_ = true;
  BandBoundaryListener* listener_ = nullptr;  // outlives the renderer
  int band_ = 0;
  FillOutlineCache* fillOutlines_ = nullptr;  // the element renderer's, outlives this
};

// The transformation of a pass from element space to the target's: element space is y-down like
// the target, so a scale to device pixels, then the fit's centring offset.
inline pf::AffineTransform elementsTransform(pf::AffineTransform base, double deviceScale, bool fitted,
                                             double offsetX, double offsetY)
{
  base.scale(deviceScale, deviceScale);
  if (fitted) {
    base.translate(offsetX, offsetY);
  }
  return base;
}

// The threads that draw the further bands of bitmap passes, shared by every renderer. A pass's
// own thread draws bands too, so a busy queue only slows a pass down, never stops it.
inline pf::WorkQueue& bandQueue()
{
  static const std::unique_ptr<pf::WorkQueue> queue =
      pf::WorkQueue::concurrent("com.oradel.MorvalisRenderBands", kMaximumBands - 1);
  return *queue;
}

// The leaves of a tree, counted up to `limit`: a large tree is not walked to its end.
inline long leavesUpTo(const MVElement& element, long limit)
{
  const MVElementGroup* group = element.asGroup();
  if (group == nullptr) {
    return 1;
  }
  long total = 0;
  for (const auto& child : group->elementArray()) {
    if (total >= limit) {
      break;
    }
    if (child != nullptr) {
      total += leavesUpTo(*child, limit - total);
    }
  }
  return total;
}

// The first leaf of a tree in drawing order (the tree itself when it is a leaf); nullptr for a
// tree of empty groups.
inline const MVElement* firstLeaf(const MVElement& element)
{
  const MVElementGroup* group = element.asGroup();
  if (group == nullptr) {
    return &element;
  }
  for (const auto& child : group->elementArray()) {
    if (child != nullptr) {
      if (const MVElement* leaf = firstLeaf(*child)) {
        return leaf;
      }
    }
  }
  return nullptr;
}

// A tree of one leaf, a path drawn by parts (an imported outline): drawn in bands, each band
// draws only the parts that reach it.
inline bool isLonePathDrawnByParts(const MVElement& tree)
{
  if (leavesUpTo(tree, 2) >= 2) {
    return false;
  }
  const auto* path = dynamic_cast<const MVElementPath*>(firstLeaf(tree));
  return path != nullptr && path->cgPath() != nullptr && elementdrawing::drawsByParts(*path->cgPath());
}

// Bands of at least kMinimumBandRows of a bitmap of `rows`, at most `maximum` and kMaximumBands.
inline int bandCountFor(int maximum, long rows)
{
  return static_cast<int>(
      std::clamp(std::min<long>(maximum, rows / kMinimumBandRows), 1L, static_cast<long>(kMaximumBands)));
}

inline int defaultBandCount()
{
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaximumBands);
}

}  // namespace rendererpass

struct MVElementRenderer::Settings {
  std::shared_ptr<const MVElement> inputRenderingElement;
  std::optional<pf::Color> backgroundColor;
  bool drawBackgroundFlag = false;
  double backgroundOpacity = 0.0;
  std::optional<pf::Color> selectionOutlineColor;
  bool artboardSelected = false;
  MVNodeIDSet selectedNodeIDs;
  double renderingSizeWidth = 0.0;
  double renderingSizeHeight = 0.0;
  double retinaScaling = 1.0;
  double displayScale = 1.0;
  bool scaleElementsDownToFit = false;
  bool exportMode = false;
  pf::DrawingContext* exportContext = nullptr;  // not owned
  std::string renderingThreadName = "Untitled";
  double partialImageInterval = 0.0;
  int maximumBandCount = rendererpass::defaultBandCount();
  bool balancesBands = true;
  long long leafBudget = 0;  // 0: no bound
  // Preferences read when the snapshot is taken.
  bool enlargesClips = false;
  bool alwaysClipToArtboard = false;
};

// Shared with the reports queued on the run loop; cleared when the renderer goes.
struct MVElementRenderer::Token {
  MVElementRenderer* renderer = nullptr;  // main thread only
};

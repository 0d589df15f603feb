/*
 * Base element of the drawing tree. It holds position, size, stroke and fill settings, blend mode
 * and node history, plus a stack of rotate, scale and pivot-offset entries. The mutators fold an
 * entry into the previous one of the same kind, so long chains keep stacks short. stackTransform
 * turns the position and the stack into one matrix and marks each axis that met a zero scale;
 * bounds, hit tests, visibility and selection drawing all rebuild that matrix on demand.
 * releaseResources drops the stack and sets the flag that makes renderingContextFor refuse to hand
 * out a context.
 */
#include "MorvNode/Elements/MVElement.h"

#include <cmath>
#include <numbers>

#include "MorvNode/Elements/ElementDrawing.h"
#include "MorvNode/Elements/ElementRenderer.h"
#include "MorvNode/Elements/MVElementDelegate.h"
#include "Platform/DrawingContext.h"
#include "Platform/Prefetch.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "MorvNode/Elements/MVSvgWriter.h"

namespace {

constexpr double kZeroScaleStandIn = 0.00001;  // a zero factor collapses to a sliver, not a singular matrix

double radiansFromDegrees(double degrees)
{
  return degrees / 180 * std::numbers::pi;
}

// The colour with hue, saturation and brightness shifted; the hue wraps by whole turns.
pf::Color adjustedColor(const pf::Color& color, double hueDelta, double saturationDelta, double brightnessDelta)
{
  const pf::Color::Hsb hsb = color.hsb();
  const double hue = pf::Color::wrappedHue(hsb.hue + hueDelta);
  // The result's alpha is always 1, whatever the alpha of the colour it was made from.
  return pf::Color::hsb(hue, hsb.saturation + saturationDelta, hsb.brightness + brightnessDelta, 1.0);
}

}  // namespace

std::shared_ptr<MVElement> MVElement::copy() const
{
  // A plain MVElement receives only the base fields; copyBaseInto holds that part of the copy.
  auto element = std::make_shared<MVElement>();
  copyBaseInto(*element);
  return element;
}

void MVElement::copyBaseInto(MVElement& target) const
{
  target.transformStack_ = transformStack_;
  // The ID is copied before the controller is set, so setNodeController keeps it instead of
  // drawing a fresh one whenever the source already has a non-zero ID.
  target.elementID_ = elementID_;
  // This has no effect when the target already has a controller, since setNodeController takes
  // only the first one.
  target.setNodeController(nodeController_);
  target.positionX_ = positionX_;
  target.positionY_ = positionY_;
  target.pivotOffsetX_ = pivotOffsetX_;
  target.pivotOffsetY_ = pivotOffsetY_;
  target.arrayPivotX_ = arrayPivotX_;
  target.arrayPivotY_ = arrayPivotY_;
  target.hasCalculatedPivot_ = hasCalculatedPivot_;
  target.zeroScaleXFlag_ = zeroScaleXFlag_;
  target.zeroScaleYFlag_ = zeroScaleYFlag_;
  target.width_ = width_;
  target.height_ = height_;
  target.strokeWidth_ = strokeWidth_;
  target.fillColor_ = fillColor_;
  target.strokeColor_ = strokeColor_;
  target.fillOpacity_ = fillOpacity_;
  target.strokeOpacity_ = strokeOpacity_;
  target.nodeHistory_ = nodeHistory_;
  target.strokeEndCap_ = strokeEndCap_;
  target.strokeJoints_ = strokeJoints_;
  target.blendMode_ = blendMode_;
  target.elementName_ = elementName_;
}

void MVElement::setNodeController(MVElementDelegate* controller)
{
  // A controller is taken only once, and null is ignored: a second call with another controller
  // leaves the first in place.
  if (controller == nullptr || nodeController_ != nullptr) {
    return;
  }
  nodeController_ = controller;
  // An ID of 0 stands for none yet; only then does the controller hand out a unique one.
  if (elementID_ == 0) {
    elementID_ = controller->uniqueElementID();
  }
}

std::optional<std::string> MVElement::elementTypeDescription() const
{
  return std::string("generic element");
}

std::string MVElement::elementNameText() const
{
  // Unnamed elements show as "(null)" in descriptions and SVG comments.
  return elementName_ ? *elementName_ : std::string("(null)");
}

std::string MVElement::description() const
{
  return pf::format("<%@ '%@'(%ld)%@>", className(), elementNameText(), elementID_,
                    hasReleasedResources_ ? " [RELEASED]" : "");
}

void MVElement::appendSvgString(std::string& text, const pf::AffineTransform& transform, MVSvgWriter& writer) const
{
  (void)transform;
  (void)writer;
  // The base element writes only a comment naming itself; the transform and writer are unused
  // here.
  const std::string name = MVSvgWriter::commentText(elementNameText());
  text += pf::format("<!-- element '%@' -->\n", name);
}

std::string MVElement::svgString(const pf::AffineTransform& transform, MVSvgWriter& writer) const
{
  std::string text;
  appendSvgString(text, transform, writer);
  return text;
}

void MVElement::scaleStrokeWidth(double factor)
{
  // The product is stored unclamped: a factor of 0 gives a zero width.
  strokeWidth_ *= factor;
}

void MVElement::adjustStrokeWidth(double delta)
{
  strokeWidth_ += delta;
}

void MVElement::adjustFillOpacity(double delta)
{
  // The sum is stored as it is: 0.8 plus 0.5 gives 1.3.
  fillOpacity_ += delta;
}

void MVElement::adjustStrokeOpacity(double delta)
{
  strokeOpacity_ += delta;
}

void MVElement::adjustFillColorHue(double hueDelta, double saturationDelta, double brightnessDelta)
{
  // Without a colour nothing changes, so an absent fill stays absent instead of becoming a shifted
  // black.
  if ((hueDelta == 0 && saturationDelta == 0 && brightnessDelta == 0) || !fillColor_) {
    return;
  }
  fillColor_ = adjustedColor(*fillColor_, hueDelta, saturationDelta, brightnessDelta);
}

void MVElement::adjustStrokeColorHue(double hueDelta, double saturationDelta, double brightnessDelta)
{
  if ((hueDelta == 0 && saturationDelta == 0 && brightnessDelta == 0) || !strokeColor_) {
    return;
  }
  strokeColor_ = adjustedColor(*strokeColor_, hueDelta, saturationDelta, brightnessDelta);
}

void MVElement::ensureTransformStack()
{
  // Created lazily. An absent stack counts as no own transform in transformedBoundingBoxNested.
  if (!transformStack_) {
    transformStack_.emplace();
  }
}

void MVElement::rotate(double degrees)
{
  // The stack is made before the early returns, so even rotate(0) leaves the element with a
  // present, possibly empty, stack.
  ensureTransformStack();
  if (degrees == 0) {
    return;
  }
  // NaN or infinite angles are logged and dropped, leaving the stack as it was.
  if (!std::isfinite(degrees)) {
    FeedbackManager::log("Error, attempting to make invalid element transformation rotation %g", degrees);
    return;
  }
  // A turn on top of a turn is one turn by their sum: a chain of boxes that each turn their
  // input keeps one entry instead of one per box (every box's output holds its own stack).
  if (!transformStack_->empty() && transformStack_->back().kind == MVTransformKind::Rotate) {
    // fmod keeps the sign: 350 plus 20 gives 10, -30 plus -350 gives -20, and 90 plus -90 gives 0,
    // which removes the entry.
    const double sum = std::fmod(transformStack_->back().a + degrees, 360.0);
    if (sum == 0) {
      transformStack_->pop_back();
    } else {
      transformStack_->back().a = sum;
    }
    return;
  }
  transformStack_->push_back({MVTransformKind::Rotate, degrees, 0.0});
}

void MVElement::scaleX(double x, double y)
{
  ensureTransformStack();
  if (x == 1 && y == 1) {
    return;
  }
  if (!std::isfinite(x) || !std::isfinite(y)) {
    // A non-finite x with y equal to 1 is dropped without a log line.
    if (y != 1) {
      FeedbackManager::log("Error, attempting to make invalid element transformation scale %g,%g", x, y);
    }
    return;
  }
  // Two scales in a row are one by their products, unless a factor is zero (a zero makes the
  // scales pushed before it count as 1, see stackTransform) or a product leaves the doubles.
  if (!transformStack_->empty() && transformStack_->back().kind == MVTransformKind::Scale) {
    MVTransformEntry& last = transformStack_->back();
    const double px = last.a * x;
    const double py = last.b * y;
    // isnormal rules out zero, subnormal, infinite and NaN products. A stored (2, 4) then (0.5,
    // 0.25) gives (1, 1) and is popped, while 1e200 times 1e200 overflows and is pushed as a
    // separate entry.
    if (x != 0 && y != 0 && last.a != 0 && last.b != 0 && std::isnormal(px) && std::isnormal(py)) {
      if (px == 1 && py == 1) {
        transformStack_->pop_back();
      } else {
        last.a = px;
        last.b = py;
      }
      return;
    }
  }
  transformStack_->push_back({MVTransformKind::Scale, x, y});
}

void MVElement::offsetPivotX(double x, double y)
{
  ensureTransformStack();
  if (x == 0 && y == 0) {
    return;
  }
  if (!std::isfinite(x) || !std::isfinite(y)) {
    FeedbackManager::log("Error, attempting to make invalid element transformation offsetPivot %g,%g", x, y);
    return;
  }
  // The accumulated offset is kept in the pivot fields as well as in the stack. Unlike the stack,
  // the fields are never reset by a cancelling move.
  pivotOffsetX_ += x;
  pivotOffsetY_ += y;
  // A move on top of a move is one move by their sum: folding a group's stack into a member (a
  // flattened group, a chain of seamless repeaters) pushes several moves a level, and a chain of
  // 9,000 levels gave every member a stack of tens of thousands of entries (copied with each copy).
  if (!transformStack_->empty() && transformStack_->back().kind == MVTransformKind::PivotOffset) {
    MVTransformEntry& last = transformStack_->back();
    last.a += x;
    last.b += y;
    // A move that cancels the previous one removes it: (3, 4) then (-3, -4) leaves the stack as it
    // was before both.
    if (last.a == 0 && last.b == 0) {
      transformStack_->pop_back();
    }
    return;
  }
  transformStack_->push_back({MVTransformKind::PivotOffset, x, y});
}

void MVElement::offsetPositionX(double dx, double dy)
{
  // Position is kept outside the stack and concatenated before every stack entry in
  // stackTransform.
  if (!std::isfinite(dx) || !std::isfinite(dy)) {
    FeedbackManager::log("Error, attempting to make invalid element transformation offsetPosition %g,%g", dx, dy);
    return;
  }
  positionX_ += dx;
  positionY_ += dy;
}

void MVElement::setPositionX(double x, double y)
{
  if (!std::isfinite(x) || !std::isfinite(y)) {
    FeedbackManager::log("Error, attempting to make invalid element transformation setPosition %g,%g", x, y);
    return;
  }
  positionX_ = x;
  positionY_ = y;
}

MVStackTransform MVElement::stackTransform() const
{
  MVStackTransform result;
  // The position is concatenated first and the stack entries after it, from the most recently
  // pushed to the oldest.
  result.matrix.translate(positionX_, positionY_);
  if (!transformStack_) {
    return result;
  }
  for (auto entry = transformStack_->rbegin(); entry != transformStack_->rend(); ++entry) {
    switch (entry->kind) {
    case MVTransformKind::Rotate:
      if (entry->a != 0) {
        result.matrix.rotate(radiansFromDegrees(entry->a));
      }
      break;
    case MVTransformKind::Scale: {
      // Walking from the last entry to the first: once an axis met a zero, the entries pushed
      // before it count as 1 on that axis.
      double x = entry->a;
      double y = entry->b;
      // Stack [Scale(2, 1), Scale(0, 3)] walked from the back: x 0 becomes 0.00001 and sets
      // zeroScaleX, y stays 3. Then Scale(2, 1) counts as (1, 1) on x and adds nothing, so the
      // matrix scales by (0.00001, 3).
      if (result.zeroScaleX) {
        x = 1;
      } else if (x == 0) {
        x = kZeroScaleStandIn;
        result.zeroScaleX = true;
      }
      if (result.zeroScaleY) {
        y = 1;
      } else if (y == 0) {
        y = kZeroScaleStandIn;
        result.zeroScaleY = true;
      }
      if (x != 1 || y != 1) {
        result.matrix.scale(x, y);
      }
      break;
    }
    case MVTransformKind::PivotOffset:
      if (entry->a != 0 || entry->b != 0) {
        result.matrix.translate(entry->a, entry->b);
      }
      break;
    default:
      break;
    }
  }
  return result;
}

void MVElement::transformContext(pf::AffineTransform& transform)
{
  const MVStackTransform own = stackTransform();
  transform.concat(own.matrix);
  // Stored on the element as a side effect of drawing; isVisible does not read these but
  // recomputes them from the stack.
  zeroScaleXFlag_ = own.zeroScaleX;
  zeroScaleYFlag_ = own.zeroScaleY;
}

pf::AffineTransform MVElement::affineTransform() const
{
  // The stack matrix is sandwiched between translations to and from the array pivot, so its
  // rotation and scale act about that point instead of the origin.
  pf::AffineTransform result = pf::AffineTransform::translation(arrayPivotX_, arrayPivotY_);
  result.concat(stackTransform().matrix);
  result.translate(-arrayPivotX_, -arrayPivotY_);
  return result;
}

std::optional<pf::Rect> MVElement::boundingBoxNested() const
{
  // A box centred on the origin, grown by half the stroke on each side: width 10, height 4 and
  // stroke 2 give (-6, -3, 12, 6).
  return pf::Rect(-width_ / 2 - strokeWidth_ / 2, -height_ / 2 - strokeWidth_ / 2, width_ + strokeWidth_,
                  height_ + strokeWidth_);
}

std::optional<pf::Rect> MVElement::transformedBoundingBoxNested(const pf::AffineTransform& parents) const
{
  const std::optional<pf::Rect> box = boundingBoxNested();
  // An element without its own transform measured on its own keeps its box as it is (no second
  // stroke allowance). Inside transformed parents the parents' transform still applies.
  if (!box || (!transformStack_ && positionX_ == 0 && positionY_ == 0 && parents.isIdentity())) {
    return box;
  }
  const pf::AffineTransform m = parents.concatenated(stackTransform().matrix);
  pf::Rect result = m.apply(*box);
  if (strokeWidth_ != 0) {
    // The stroke measured along the transformed axes, on top of the stroke already in the box.
    const double growX = strokeWidth_ * std::sqrt(m.a * m.a + m.c * m.c) / 2;
    const double growY = strokeWidth_ * std::sqrt(m.b * m.b + m.d * m.d) / 2;
    result = result.insetBy(-growX, -growY);
  }
  return result;
}

bool MVElement::isInArtboard(const pf::AffineTransform& parents) const
{
  // Without a controller there is no artboard size to test against.
  if (nodeController_ == nullptr) {
    return false;
  }
  const std::optional<pf::Rect> box = transformedBoundingBoxNested(parents);
  if (!box) {
    return false;
  }
  const pf::Size artboard = nodeController_->artboardSize();
  return pf::Rect(0, 0, artboard.width, artboard.height).intersects(*box);
}

bool MVElement::isVisible(const ElementRenderer* renderer) const
{
  // Stroked only when both opacity and width are non-zero: width 2 at opacity 0 does not count.
  const bool stroked = strokeOpacity() * strokeWidth_ != 0;
  if (fillOpacity() == 0 && !stroked) {
    return false;
  }
  // The zero-scale state comes from the stack itself, so the answer does not depend on whether
  // the element was drawn before.
  const MVStackTransform own = stackTransform();
  // A collapsed axis leaves a fill no area, but a stroke along the collapsed outline can still
  // show.
  if ((own.zeroScaleX || own.zeroScaleY) && !stroked) {
    return false;
  }
  // NaN sizes are logged on every call, and the element is reported invisible.
  if (std::isnan(width_) || std::isnan(height_)) {
    FeedbackManager::log("Error, %@ height:%g width:%g invalid, will not be rendered", description(), height_, width_);
    return false;
  }
  // With no renderer, or with disregardsVisibility_ set, the pass's render state is not consulted.
  if (disregardsVisibility_ || renderer == nullptr) {
    return true;
  }
  return renderer->elementShouldRender();
}

bool MVElement::pointInElement(pf::Point point, const pf::AffineTransform& parents) const
{
  // A transform that cannot be inverted hits nothing.
  const std::optional<pf::AffineTransform> inverse = parents.concatenated(stackTransform().matrix).inverted();
  if (!inverse) {
    return false;
  }
  // A rectangle under the even-odd rule is the rectangle itself (half-open edges).
  return pf::Rect(-width_ / 2, -height_ / 2, width_, height_).contains(inverse->apply(point));
}

const MVElement* MVElement::elementAtPoint(pf::Point point, const pf::AffineTransform& parents) const
{
  return pointInElement(point, parents) ? this : nullptr;
}

std::optional<std::vector<std::string>> MVElement::nodeHistoryAtPoint(pf::Point point,
                                                                      const pf::AffineTransform& parents) const
{
  // The history is returned only for a hit; a miss gives nullopt, not an empty list.
  if (elementAtPoint(point, parents) == nullptr) {
    return std::nullopt;
  }
  return nodeHistory();
}

void MVElement::render(ElementRenderer& renderer) const
{
  (void)renderer;
  // Element classes that draw override this; the base class only logs.
  FeedbackManager::log("MVElement base class render called (shouldn't happen)");
}

void MVElement::renderSelection(ElementRenderer& renderer, const MVNodeIDSet& selectedNodeIDs,
                                bool enclosingSelected) const
{
  pf::DrawingContext* context = renderer.renderingContext();
  // Drawn when an enclosing element is selected or any node in this element's history is in the
  // set.
  if (context == nullptr || (!enclosingSelected && !isNodeHistorySelected(selectedNodeIDs))) {
    return;
  }
  const pf::DrawingContext::StateGuard guard(*context);
  // A transform the context cannot use has already been counted as skipped by the renderer, so
  // nothing is drawn.
  if (!elementdrawing::concatElementTransform(*context, stackTransform().matrix, renderer)) {
    return;
  }
  // Full alpha, so the outline is opaque whatever alpha the pass had set.
  context->setAlpha(1);
  renderSelectionOutline(renderer);
}

void MVElement::renderSelectionOutline(ElementRenderer& renderer) const
{
  pf::DrawingContext* context = renderer.renderingContext();
  if (context == nullptr) {
    return;
  }
  // The nominal box under the element's transform, stroked in device space with the selection
  // pass's settings.
  context->beginPath();
  // The nominal box without any stroke allowance, so the outline traces the shape's own edges.
  context->addRect(pf::Rect(-width_ / 2, -height_ / 2, width_, height_));
  const pf::AffineTransform elementTransform = context->transform();
  // Under the identity the pass's line width is in device units at any element scale. The element
  // transform is restored right after the stroke.
  context->setTransform(pf::AffineTransform::identity());
  context->stroke();
  context->setTransform(elementTransform);
}

std::vector<std::string> MVElement::nodeHistory() const
{
  return nodehistory::ids(nodeHistory_);
}

void MVElement::setNodeHistory(std::vector<std::string> history)
{
  nodeHistory_ = nodehistory::made(history);
}

void MVElement::addNodeToHistory(const std::string& nodeId)
{
  MVNodeHistoryChange change = MVNodeHistoryChange::appending(nodeId);
  changeNodeHistory(change);
}

void MVElement::resetNodeHistory()
{
  MVNodeHistoryChange change = MVNodeHistoryChange::replacingWith({});
  changeNodeHistory(change);
}

void MVElement::prefetchRelease(int step) const
{
  // Two steps: step 0 prefetches this element's memory for writing, step 1 its history. Other
  // steps do nothing.
  if (step == 0) {
    pf::prefetchForWrite(this, sizeof(MVElement));
  } else if (step == 1) {
    pf::prefetchShared(nodeHistory_.get());
  }
}

void MVElement::appendNodeHistory(std::string_view nodeId, const MVNodeHistory& nodeEntry)
{
  // A non-group with no history shares the given entry as its whole history. Groups, and elements
  // that already have one, go through a change instead.
  if (!nodeHistory_ && nodeEntry && asGroup() == nullptr) {
    nodeHistory_ = nodeEntry;
    return;
  }
  MVNodeHistoryChange change = MVNodeHistoryChange::appending(nodeId, nodeEntry);
  changeNodeHistory(change);
}

void MVElement::appendNodeHistory(const MVNodeHistory& nodeEntry)
{
  // A null entry is ignored; otherwise the entry's own nodeId is what gets appended.
  if (!nodeEntry) {
    return;
  }
  if (!nodeHistory_ && asGroup() == nullptr) {
    nodeHistory_ = nodeEntry;
    return;
  }
  appendNodeHistory(nodeEntry->nodeId, nodeEntry);
}

void MVElement::changeNodeHistory(MVNodeHistoryChange& change)
{
  // The change builds the new history from the current one, and the result replaces it.
  nodeHistory_ = change.applied(nodeHistory_);
}

bool MVElement::isNodeHistorySelected(const MVNodeIDSet& selectedNodeIDs) const
{
  // True when any node ID in the history chain is in the set, and false for no history.
  return nodehistory::containsIf(nodeHistory_,
                                 [&selectedNodeIDs](const std::string& nodeId) { return selectedNodeIDs.contains(nodeId); });
}

std::optional<std::string> MVElement::historyLastNode() const
{
  if (!nodeHistory_) {
    return std::nullopt;
  }
  return nodeHistory_->nodeId;
}

std::vector<std::string> MVElement::namesOfSharedGraphicObjects(std::vector<std::string> names) const
{
  // The caller's list is taken by value, extended with this element's names and handed back.
  addSharedGraphicObjectNames(names);
  return names;
}

void MVElement::releaseResources()
{
  // A second release only logs; the flag and state stay as the first release left them.
  if (hasReleasedResources_) {
    FeedbackManager::log("Warning, %@ double releaseResources", description());
    return;
  }
  // Without the stack, stackTransform yields only the position translation. The flag set next
  // makes renderingContextFor return nullptr for this element.
  transformStack_.reset();
  hasReleasedResources_ = true;
}

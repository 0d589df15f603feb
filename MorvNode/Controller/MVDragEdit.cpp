#include "MorvNode/Controller/MVDragEdit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "MorvNode/Controller/MVDragEditPanel.h"
#include "MorvNode/Controller/MVGenerationScheduler.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Controller/MVNodeControllerOutputDelegate.h"
#include "MorvNode/Controller/NodeControllerDocumentProtocol.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Platform/Format.h"
#include "Platform/Numbers.h"
#include "Platform/TypedNumber.h"
#include "Platform/UndoManager.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/ODAnimation/ODAnimator.h"

namespace {

// Transform types of a parameter (its dragEditTransformType).
constexpr int kOffset = 1;
constexpr int kScale = 2;
constexpr int kSize = 3;
constexpr int kScaledSize = 4;
constexpr int kRotation = 5;
constexpr int kCount = 6;

// The factor that scales a start value as the pointer goes from `startDistance` to `distance`
// from the pivot along one axis. The scale is measured from at least `nearest` away: a press
// nearer the pivot than that measures from there, on the press's side (right or below for a
// press on the pivot's line). Without that floor a press a few points from the pivot multiplies
// a size by the movement over those few points (5 points away, a 30-point drag made it x7).
// 1 (no change) when there is nothing to measure from at all.
double scaleFactor(double startDistance, double distance, double nearest)
{
  const double measured = std::max(std::abs(startDistance), nearest);
  if (!(measured > 0.0)) {
    return 1.0;
  }
  return 1.0 + (distance - startDistance) / (startDistance < 0.0 ? -measured : measured);
}

// How far the element reaches from the pivot along one axis, on the side of a press at
// `startDistance` (the far side's reach when the pivot lies on or beyond the near edge);
// nullopt without a box to measure.
std::optional<double> reachFromPivot(const std::optional<pf::Rect>& box, bool horizontal, double pivot, double startDistance)
{
  if (!box) {
    return std::nullopt;
  }
  const double low = pivot - (horizontal ? box->minX() : box->minY());
  const double high = (horizontal ? box->maxX() : box->maxY()) - pivot;
  double reach = startDistance < 0.0 ? low : high;
  if (!(reach > 0.0)) {
    reach = std::max(low, high);
  }
  if (!std::isfinite(reach) || reach <= 0.0) {
    return std::nullopt;
  }
  return reach;
}

bool isSize(int type)
{
  return type == kSize || type == kScaledSize;
}

// Whether the parameter offers values below zero itself (in its slider's range or its limits):
// then it is a change of size (an amount added, such as Resize) rather than a size, and a drag
// may take it below zero as the user could type it.
bool offersNegativeValues(const MVParameter& parameter)
{
  const auto* value = dynamic_cast<const MVParameterValue*>(&parameter);
  return value != nullptr && ((value->hasPreferredValueRangeMin() && value->preferredValueRangeMin() < 0.0) ||
                              (value->hasMinValueLimit() && value->minValueLimit() < 0.0));
}

// A drag does not take a size across zero, where it would draw mirrored: from zero or more it
// stops at zero, and a size made negative on purpose stays at zero or below.
double keptOnItsSide(double value, double start)
{
  return start >= 0.0 ? std::max(value, 0.0) : std::min(value, 0.0);
}

// The new value of one number from `start` as the pointer moved by `moved` along one axis,
// pressed `startDistance` from the pivot on that axis and now `distance` from it; a scale is
// measured from at least `nearest`. nullopt for a type that changes no number this way.
std::optional<double> valueAlongAxis(int type, double start, double moved, double startDistance, double distance,
                                     double nearest, bool sizeKeepsItsSide)
{
  switch (type) {
  case kOffset:
  case kScale:
  case kCount:
    return start + moved;
  case kSize:
    return sizeKeepsItsSide ? keptOnItsSide(start + moved, start) : start + moved;
  case kScaledSize: {
    // As for an axis of a pair: a start at 0 follows the movement.
    const double size = start != 0.0 ? start * scaleFactor(startDistance, distance, nearest) : moved;
    return sizeKeepsItsSide ? keptOnItsSide(size, start) : size;
  }
  default:
    return std::nullopt;
  }
}

bool eitherAlignmentSet(const MVNode& node)
{
  const MVParameterIndex* horizontal = node.indexParameterNamed("Horizontal alignment");
  const MVParameterIndex* vertical = node.indexParameterNamed("Vertical alignment");
  return horizontal != nullptr && vertical != nullptr && (horizontal->index() >= 0 || vertical->index() >= 0);
}

}  // namespace

// ---- Pivot ----

const MVElement* MVDragEdit::selectedElementInGroup(const MVElement& element, const std::vector<std::string>& selectedNodeIds)
{
  const MVNodeIDSet selected(selectedNodeIds.begin(), selectedNodeIds.end());
  // `enclosingSelected`: the members' history of an enclosing group holds a selected node, and
  // with it every member's whole history.
  const auto search = [&selected](const auto& self, const MVElement& candidate,
                                  bool enclosingSelected) -> const MVElement* {
    if (enclosingSelected || candidate.isNodeHistorySelected(selected)) {
      return &candidate;
    }
    const auto* group = dynamic_cast<const MVElementGroup*>(&candidate);
    if (group == nullptr) {
      return nullptr;
    }
    const bool membersSelected = group->isMembersHistorySelected(selected);
    for (const auto& child : group->elementArray()) {
      if (dynamic_cast<const MVElementGroup*>(child.get()) != nullptr) {
        if (const MVElement* hit = self(self, *child, membersSelected)) {
          return hit;
        }
      } else if (membersSelected || child->isNodeHistorySelected(selected)) {
        return child.get();
      }
    }
    return nullptr;
  };
  return search(search, element, false);
}

std::vector<const MVElementGroup*> MVDragEdit::parentElementsOfElementWithID(long long elementID, const MVElementGroup& group)
{
  for (const auto& child : group.elementArray()) {
    if (child->elementID() == elementID) {
      return {&group};
    }
    if (const auto* childGroup = dynamic_cast<const MVElementGroup*>(child.get())) {
      std::vector<const MVElementGroup*> parents = parentElementsOfElementWithID(elementID, *childGroup);
      if (!parents.empty()) {
        parents.push_back(&group);
        return parents;
      }
    }
  }
  return {};
}

void MVDragEdit::updateDragEditPivot()
{
  const std::shared_ptr<const MVElement> output = controller_.outputElement();
  if (dragEditParameter_ == nullptr || output == nullptr) {
    return;
  }
  const MVElement* element = nullptr;
  std::shared_ptr<const MVElement> cached;  // keeps the node's element alive while it is read
  if (dynamic_cast<const MVElementGroup*>(output.get()) != nullptr) {
    std::vector<std::string> selectedIds;
    for (const MVNode* node : controller_.selectedNodesArray()) {
      selectedIds.push_back(node->nodeId());
    }
    element = selectedElementInGroup(*output, selectedIds);
  }
  if (element == nullptr) {
    MVNode* node = dragEditParameter_->node();
    auto* primary = node != nullptr ? dynamic_cast<MVParameterGraphics*>(node->primaryOutputParameterForType(MVSocketType::Element))
                                    : nullptr;
    if (primary == nullptr) {
      dragEditPivot_ = pf::Point(0.0, 0.0);
      pivotElementBox_.reset();
      return;
    }
    cached = primary->cachedElement();
    element = cached.get();
  }
  if (element == nullptr) {
    dragEditPivot_ = pf::Point(0.0, 0.0);
    pivotElementBox_.reset();
    return;
  }
  pf::Point pivot(element->positionX() + element->arrayPivotX(), element->positionY() + element->arrayPivotY());
  pf::AffineTransform parents;  // the enclosing groups' transforms, outermost last to act
  if (const auto* outputGroup = dynamic_cast<const MVElementGroup*>(output.get())) {
    for (const MVElementGroup* parent : parentElementsOfElementWithID(element->elementID(), *outputGroup)) {
      pivot = parent->affineTransform().apply(pivot);
      parents = parent->affineTransform().concatenated(parents);
    }
  }
  dragEditPivot_ = pivot;
  pivotElementBox_ = element->transformedBoundingBoxNested(parents);
}

// ---- Available parameters and the choice ----

void MVDragEdit::updateDragEditInterface()
{
  availableParameters_.clear();
  availableNodes_.clear();
  if (!controller_.hasSelectedNodes()) {
    tellPanelInterfaceChanged();
    if (dragEditParameter_ != nullptr) {
      MVParameter* previous = std::exchange(dragEditParameter_, nullptr);
      previous->setLayoutDragEditSelected(false);
      tellPanelSelectionChanged();
    }
    if (ODAnimationManager* animation = controller_.animationManager()) {
      animation->selectAnimator(nullptr);
    }
    return;
  }
  for (const MVNode* node : controller_.selectedNodesArray()) {
    for (const auto& parameter : node->parameters()) {
      if (parameter->dragEditTransformType() != 0 && parameter->canEditValue()) {
        availableParameters_.push_back(parameter.get());
        availableNodes_.insert(node);
      }
    }
  }
  tellPanelInterfaceChanged();
  if (availableParameters_.empty()) {
    if (dragEditParameter_ != nullptr) {
      MVParameter* previous = std::exchange(dragEditParameter_, nullptr);
      previous->setLayoutDragEditSelected(false);
      tellPanelSelectionChanged();
    }
    return;
  }
  if (dragEditParameter_ != nullptr &&
      std::find(availableParameters_.begin(), availableParameters_.end(), dragEditParameter_) == availableParameters_.end()) {
    dragEditParameterSelected(nullptr);
    return;
  }
  tellPanelSelectionChanged();
}

void MVDragEdit::dragEditParameterButtonPressed(int index)
{
  if (index < 0 || static_cast<std::size_t>(index) >= availableParameters_.size()) {
    return;
  }
  MVParameter* parameter = availableParameters_[static_cast<std::size_t>(index)];
  dragEditParameterSelected(parameter == dragEditParameter_ ? nullptr : parameter);
}

void MVDragEdit::dragEditParameterSelected(MVParameter* parameter)
{
  if (controller_.referenceMode() || parameter == dragEditParameter_) {
    return;
  }
  MVParameter* previous = dragEditParameter_;
  ODAnimationManager* animation = controller_.animationManager();
  if (parameter != nullptr) {
    if (previous != nullptr) {
      previous->setLayoutDragEditSelected(false);
    }
    // Stored first: the row that takes focus reports the choice again, which then changes nothing.
    dragEditParameter_ = parameter;
    parameter->setLayoutDragEditSelected(true);
    tellPanelSelectionChanged();
  } else {
    dragEditParameter_ = nullptr;
    previous->setLayoutDragEditSelected(false);
    if (animation != nullptr) {
      animation->selectAnimator(nullptr);
    }
    updateDragEditInterface();
    tellPanelSelectionChanged();
  }
  if (parameter == nullptr || previous == nullptr) {
    updateDragEditPivot();
    if (MVNodeControllerOutputDelegate* preview = controller_.previewView()) {
      preview->updateSelection();
    }
  }
  if (dragEditParameter_ != nullptr && animation != nullptr) {
    if (dragEditParameter_->animated()) {
      ODAnimator* animator = animation->animatorForTarget(dragEditParameter_);
      if (animator != nullptr && !animator->selected()) {
        animation->selectAnimator(animator);
      }
    } else {
      animation->selectAnimator(nullptr);
    }
  }
}

void MVDragEdit::forgetNode(const MVNode* node)
{
  // The list is made from the selection. A node of it leaving changes the selection, and the
  // list is made again when the controller takes that change in, at the end of the removal;
  // until then it is empty rather than searched for the node's parameters, which for thousands
  // of selected nodes deleted together meant thousands of searches through all of them.
  if (availableNodes_.erase(node) > 0) {
    availableParameters_.clear();
    availableNodes_.clear();
  }
  if (dragEditParameter_ != nullptr && dragEditParameter_->node() == node) {
    dragEditParameter_ = nullptr;
    if (undoGroupOpen_) {
      displayViewValueDragOffsetEnd();
    }
    tellPanelSelectionChanged();
  }
}

void MVDragEdit::tellPanelInterfaceChanged() const
{
  if (panel_ != nullptr) {
    panel_->dragEditInterfaceChanged();
  }
}

void MVDragEdit::tellPanelSelectionChanged() const
{
  if (panel_ != nullptr) {
    panel_->dragEditSelectionChanged();
  }
}

// ---- Drags ----

void MVDragEdit::displayViewValueDragOffsetStartAt(double x, double y, double pivotTolerance)
{
  mouseStart_ = pf::Point(x, y);
  mouse_ = mouseStart_;
  pivotTolerance_ = std::isfinite(pivotTolerance) ? std::max(pivotTolerance, 0.0) : 0.0;
  if (dragEditParameter_ == nullptr) {
    return;
  }
  dragEditInProgress_ = false;
  if (!dragEditParameter_->enabled()) {
    // Re-marked around the change: a disabled parameter that turns editable would otherwise give
    // up the choice.
    dragEditParameter_->setLayoutDragEditSelected(false);
    dragEditParameter_->setEnabled(true);
    dragEditParameter_->setLayoutDragEditSelected(true);
  }
  if (auto* pair = dynamic_cast<MVParameterValue2D*>(dragEditParameter_)) {
    startValueX_ = pair->valueX();
    startValueY_ = pair->valueY();
  } else if (auto* value = dynamic_cast<MVParameterValue*>(dragEditParameter_)) {
    startValueX_ = value->value();
  }
}

std::optional<std::string> MVDragEdit::dragHint() const
{
  if (dragEditParameter_ == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> hint;
  const int type = dragEditParameter_->dragEditTransformType();
  if (const auto* pair = dynamic_cast<const MVParameterValue2D*>(dragEditParameter_)) {
    const std::string locked = pf::format("%@ parameter aspect locked", pair->displayName());
    if (type == kScale || type == kScaledSize) {
      hint = pair->aspectLocked() ? locked : "Hold Shift for uniform scale";
    } else if (type == kOffset || type == kSize) {
      hint = pair->aspectLocked() ? locked : "Hold Shift for only horizontal or vertical";
    }
  }
  const MVNode* node = dragEditParameter_->node();
  if (type == kOffset && node != nullptr) {
    // Change nodes are known by their type name: the controller does not see the node classes.
    if (node->isElementNode() || node->nodeClass().displayTypeName == "Change") {
      MVNode* artboard = controller_.artboardNode();
      const MVParameter* alignment = artboard != nullptr ? artboard->parameterNamed("Alignment toggle") : nullptr;
      if (alignment != nullptr && alignment->enabled() && eitherAlignmentSet(*artboard)) {
        hint = "Note: Artboard node content align may cancel offset";
      } else if (controller_.nodeTypeCountForClass("ChangeAlignNode") > 0) {
        for (const MVNode* downstream : controller_.nodesLinkedToNode(const_cast<MVNode*>(node), false, true)) {
          if (downstream->className() == "ChangeAlignNode" && eitherAlignmentSet(*downstream)) {
            hint = "Note: Align node may cancel offset";
          }
        }
      }
    }
  }
  if (type == kRotation) {
    hint = "Hold Shift for angle snapping";
  }
  return hint;
}

void MVDragEdit::displayViewValueDragOffset(double dx, double dy, bool shiftHeld)
{
  mouse_ = pf::Point(mouse_.x + dx, mouse_.y + dy);
  if (dragEditParameter_ == nullptr) {
    return;
  }
  if (!dragEditInProgress_) {
    dragEditInProgress_ = true;
    NodeControllerDocumentProtocol* document = controller_.document();
    if (document != nullptr && document->undoManager() != nullptr) {
      document->undoManager()->beginUndoGrouping();
      undoGroupOpen_ = true;
    }
    if (const std::optional<std::string> hint = dragHint()) {
      if (MVNodeControllerOutputDelegate* preview = controller_.previewView()) {
        preview->setStatusMessage(*hint);
      }
    }
  }
  setValues(shiftHeld);
}

double MVDragEdit::nearestMeasure(bool horizontal, double startDistance, double startValue) const
{
  const double pivot = horizontal ? dragEditPivot_.x : dragEditPivot_.y;
  // Without a box, a size's value stands for the element's extent about a central pivot.
  const double reach = reachFromPivot(pivotElementBox_, horizontal, pivot, startDistance).value_or(std::abs(startValue) / 2.0);
  return std::max(reach / 2.0, pivotTolerance_);
}

void MVDragEdit::setValues(bool shiftHeld)
{
  const int type = dragEditParameter_->dragEditTransformType();
  const pf::Point pivot = dragEditPivot_;
  const double dX = mouse_.x - mouseStart_.x;
  const double dY = mouse_.y - mouseStart_.y;
  const double startDistanceX = mouseStart_.x - pivot.x;
  const double startDistanceY = mouseStart_.y - pivot.y;
  const double distanceX = mouse_.x - pivot.x;
  const double distanceY = mouse_.y - pivot.y;

  if (auto* pair = dynamic_cast<MVParameterValue2D*>(dragEditParameter_)) {
    if (pair->layoutShowX() != pair->layoutShowY()) {
      // A pair that shows one axis (a text's size, a polygon's diameter) is one value to the
      // user: the drag changes the axis shown, by the movement along the drag's main direction,
      // and never the hidden one.
      const bool showsX = pair->layoutShowX();
      const double start = showsX ? startValueX_ : startValueY_;
      const bool sizeKeepsItsSide = isSize(type) && !offersNegativeValues(*pair);
      const bool horizontal = std::abs(dX) >= std::abs(dY);
      const double startDistance = horizontal ? startDistanceX : startDistanceY;
      const std::optional<double> result =
        type == kRotation ? valueAlongPointer(type, start, shiftHeld, sizeKeepsItsSide)
                          : valueAlongAxis(type, start, horizontal ? dX : dY, startDistance,
                                           horizontal ? distanceX : distanceY,
                                           nearestMeasure(horizontal, startDistance, start), sizeKeepsItsSide);
      if (result) {
        if (showsX) {
          pair->setValueX(pf::roundedAsTyped(*result));
        } else {
          pair->setValueY(pf::roundedAsTyped(*result));
        }
      }
      return;
    }
    double x = startValueX_;
    double y = startValueY_;
    if (type == kOffset || type == kSize) {
      double deltaX = dX;
      double deltaY = dY;
      if (shiftHeld) {
        if (std::abs(dX) > std::abs(dY)) {
          deltaY = 0.0;
        } else {
          deltaX = 0.0;
        }
      }
      x = startValueX_ + deltaX;
      y = startValueY_ + deltaY;
    } else if (type == kScale || type == kScaledSize) {
      // No press makes the scale jump: it is measured from at least half the element's reach on
      // the press's side (a press anywhere on the element scales at most twice as fast as one on
      // its edge), and from at least the preview's pointer precision.
      const double nearestX = nearestMeasure(true, startDistanceX, startValueX_);
      const double nearestY = nearestMeasure(false, startDistanceY, startValueY_);
      const double factorX = scaleFactor(startDistanceX, distanceX, nearestX);
      const double factorY = scaleFactor(startDistanceY, distanceY, nearestY);
      // Without Shift each axis has its own factor; with it both take the dominant axis's.
      bool xUsesFactorX = true;
      bool yUsesFactorX = false;
      if (shiftHeld) {
        xUsesFactorX = yUsesFactorX = std::abs(distanceX) > std::abs(distanceY);
      }
      const auto scaled = [&](double start, bool usesFactorX) {
        // An axis that starts at 0 cannot be scaled: it follows the movement along the factor's axis.
        if (start == 0.0) {
          return usesFactorX ? dX : dY;
        }
        return start * (usesFactorX ? factorX : factorY);
      };
      x = scaled(startValueX_, xUsesFactorX);
      y = scaled(startValueY_, yUsesFactorX);
    } else {
      return;
    }
    if (isSize(type) && !offersNegativeValues(*pair)) {
      x = keptOnItsSide(x, startValueX_);
      y = keptOnItsSide(y, startValueY_);
    }
    if (pair->aspectLocked()) {
      if (std::abs(dX) > std::abs(dY)) {
        pair->setValueX(pf::roundedAsTyped(x));
      } else {
        pair->setValueY(pf::roundedAsTyped(y));
      }
    } else {
      pair->setValueX(pf::roundedAsTyped(x), pf::roundedAsTyped(y));
    }
    return;
  }

  auto* value = dynamic_cast<MVParameterValue*>(dragEditParameter_);
  if (value == nullptr) {
    return;
  }
  const bool sizeKeepsItsSide = isSize(type) && !offersNegativeValues(*value);
  if (const std::optional<double> result = valueAlongPointer(type, startValueX_, shiftHeld, sizeKeepsItsSide)) {
    value->setValue(pf::roundedAsTyped(*result));
  }
}

std::optional<double> MVDragEdit::valueAlongPointer(int type, double start, bool shiftHeld, bool sizeKeepsItsSide) const
{
  const pf::Point pivot = dragEditPivot_;
  const double startDistanceX = mouseStart_.x - pivot.x;
  const double startDistanceY = mouseStart_.y - pivot.y;
  const double distanceX = mouse_.x - pivot.x;
  const double distanceY = mouse_.y - pivot.y;
  if (type == kRotation) {
    const double turned = (std::atan2(distanceY, distanceX) - std::atan2(startDistanceY, startDistanceX)) / std::numbers::pi * 180.0;
    double angle = start + turned;
    if (shiftHeld) {
      angle = std::round(angle / 15.0) * 15.0;
    }
    return angle;
  }
  return valueAlongAxis(type, start, mouse_.x - mouseStart_.x, startDistanceX, distanceX,
                        nearestMeasure(true, startDistanceX, start), sizeKeepsItsSide);
}

void MVDragEdit::displayViewValueDragOffsetEnd()
{
  if (dragEditInProgress_ || undoGroupOpen_) {
    if (undoGroupOpen_) {
      NodeControllerDocumentProtocol* document = controller_.document();
      if (document != nullptr && document->undoManager() != nullptr) {
        document->undoManager()->endUndoGrouping();
      }
      undoGroupOpen_ = false;
    }
    dragEditInProgress_ = false;
  }
  if (controller_.autoRegenerate()) {
    if (MVNodeControllerOutputDelegate* preview = controller_.previewView()) {
      preview->setStatusMessage(std::nullopt);
    }
  }
}

// ---- Space bar ----

void MVDragEdit::spaceHeldAbandoned()
{
  spaceHeldStartTime_ = 0.0;
  if (MVNodeControllerOutputDelegate* preview = controller_.previewView()) {
    preview->setSpaceHeldFlag(false);
  }
}

void MVDragEdit::setSpaceHeldFlag(bool held)
{
  const double now = MVGenerationScheduler::now();
  if (held) {
    spaceHeldStartTime_ = now;
  } else if (spaceHeldStartTime_ != 0.0 && now - spaceHeldStartTime_ < kSpaceTapDuration) {
    if (NodeControllerDocumentProtocol* document = controller_.document()) {
      document->animationTogglePlay();
    }
  }
  if (MVNodeControllerOutputDelegate* preview = controller_.previewView()) {
    preview->setSpaceHeldFlag(held);
  }
}

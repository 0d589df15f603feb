/*
 * Moves the pivot of each changed element, either by a custom offset or to a preset point on its
 * nested transformed bounds, and moves its position back by the same amount. The base ChangeNode
 * loop calls applyChangeToElement for the whole input or the chosen members, and the pivot mode
 * row picks the branch. The preview wraps the input, or each chosen member, in a group with a
 * marker image at its pivot, and loads the marker into the shared graphics store when the store
 * lacks it. Old records' X and Y rows carry into Offset.
 */
#include "MorvNode/Nodes/Change/ChangePivotNode.h"

#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementImage.h"
#include "MorvNode/Elements/MVSharedGraphicsStore.h"
#include "MorvNode/Model/InterfaceIconProvider.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Change/ChangeTransformNode.h"
#include "Platform/Image.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// Where a preset puts the pivot, as a distance from the centre of the bounds in half sizes.
struct Target {
  double x;
  double y;
};
// Unlisted modes, kCenter among them, give {0, 0}, which puts the bounds' centre on the pivot.
Target presetTarget(long long mode)
{
  switch (mode) {
  case ChangePivotNode::kTopLeft:
    return {1, 1};
  case ChangePivotNode::kTopCenter:
    return {0, 1};
  case ChangePivotNode::kTopRight:
    return {-1, 1};
  case ChangePivotNode::kMiddleLeft:
    return {1, 0};
  case ChangePivotNode::kMiddleRight:
    return {-1, 0};
  case ChangePivotNode::kBottomLeft:
    return {1, -1};
  case ChangePivotNode::kBottomCenter:
    return {0, -1};
  case ChangePivotNode::kBottomRight:
    return {-1, -1};
  default:
    return {0, 0};
  }
}

}  // namespace

ChangePivotNode::ChangePivotNode() : ChangeNode(Modes{.initial = kGroup, .publishesIndexes = true}) {}

long long ChangePivotNode::initialPivotMode()
{
  // New nodes start centred when the transform nodes' new defaults are on, and on the custom
  // offset otherwise.
  return ChangeTransformNode::newChangeNodeDefaults() ? kCenter : kCustomOffset;
}

const MVNodeClass& ChangePivotNode::nodeClassInfo()
{
  // Built once from the base class info, so only the names, texts, icon and factory differ from
  // it.
  static const MVNodeClass nodeClass = [] {
    MVNodeClass info = ChangeNode::nodeClassInfo();
    info.className = "ChangePivotNode";
    info.displayName = "Pivot point";
    info.toolTipText = "Offsets the center point of scaling and rotation of connected graphics elements";
    info.descriptionText = "This node offsets the pivot point of the connected elements: the point about which later "
                           "nodes scale and rotate them.<BR><BR>For example, set the pivot to the top left edge to "
                           "scale an element from that corner instead of from its centre.";
    info.iconName = "node_icon_change_pivot.png";
    info.create = [] { return std::make_unique<ChangePivotNode>(); };
    return info;
  }();
  return nodeClass;
}

void ChangePivotNode::updateLinkedParameters()
{
  ChangeNode::updateLinkedParameters();
  // The Offset row is read only in custom mode, so it is hidden in every preset mode.
  offset_.setLayoutHidden(pivotMode_.index() != kCustomOffset);
}

void ChangePivotNode::applyChangeToElement(MVElement& element)
{
  const long long mode = pivotMode_.index();
  double dx = 0;
  double dy = 0;
  if (mode == kCustomOffset) {
    // Custom offset: the pivot moves by the negated row values, e.g. Offset (4, -2) gives dx -4
    // and dy 2.
    dx = -offset_.valueX();
    dy = -offset_.valueY();
  } else {
    const std::optional<pf::Rect> box = element.transformedBoundingBoxNested();
    // Without finite bounds a preset has nothing to aim at, so the element is left as it is.
    if (!box || !box->isFinite()) {
      return;
    }
    const double cx = box->minX() + box->width() / 2;
    const double cy = box->minY() + box->height() / 2;
    // The current pivot in the parent's coordinates is the point the element's transform turns
    // about: its position plus its array pivot (a pivot offset already moved the position).
    const double ux = cx - (element.positionX() + element.arrayPivotX());
    const double uy = cy - (element.positionY() + element.arrayPivotY());
    const Target t = presetTarget(mode);
    // t times the half size is the wanted distance of the bounds' centre from the pivot and ux is
    // the current one; e.g. width 10, centre 2 right of the pivot and t.x 1 give dx = 5 - 2 = 3.
    dx = t.x * box->width() / 2 - ux;
    dy = t.y * box->height() / 2 - uy;
  }
  // The position is moved back by the same delta that offsets the pivot; a zero delta skips both
  // calls.
  if (dx != 0 || dy != 0) {
    element.offsetPivotX(dx, dy);
    element.setPositionX(element.positionX() - dx, element.positionY() - dy);
  }
}

std::shared_ptr<MVElementGroup> ChangePivotNode::addPreviewPivotMarkerToElement(std::shared_ptr<const MVElement> element,
                                                                                double size)
{
  // Without a node controller the marker gets no element delegate and no shared store.
  MVElementDelegate* elements = nodeController() != nullptr ? nodeController()->elementDelegate() : nullptr;
  auto* store = nodeController() != nullptr ? dynamic_cast<MVSharedGraphicsStore*>(nodeController()->sharedGraphicsManager())
                                            : nullptr;
  // The marker image is stored only while the store lacks it, so later markers reuse it; while it
  // stays missing, each marker logs the failure again.
  if (store != nullptr && store->sharedElementImageNamed(kMarkerImageName) == nullptr) {
    InterfaceIconProvider* icons = InterfaceIconProvider::installed();
    std::shared_ptr<const pf::Image> icon = icons != nullptr ? icons->interfaceIconImageNamed(kMarkerImageName) : nullptr;
    if (icon != nullptr) {
      store->storeSharedElementGraphicObject(icon, kMarkerImageName);
    } else {
      FeedbackManager::log("Error, could not load pivot marker image with name %@", std::string(kMarkerImageName));
    }
  }
  auto marker = std::make_shared<MVElementImage>();
  marker->setNodeController(elements);
  marker->setImageName(std::string(kMarkerImageName));
  if (store != nullptr) {
    marker->setSharedGraphics(store->weak_from_this().lock());
  }
  // The marker sits on the element's pivot in the parent's coordinates, the point
  // applyChangeToElement measures from.
  marker->setPositionX(element->positionX() + element->arrayPivotX(), element->positionY() + element->arrayPivotY());
  marker->setWidth(size);
  marker->setHeight(size);
  marker->setStrokeWidth(0);

  auto group = std::make_shared<MVElementGroup>();
  group->setNodeController(elements);
  // `element` must not be null, since its position was read above; both members are added without
  // pivot updates and the pivot is recalculated once.
  group->addElementWithoutRecalculatingPivot(std::move(element));
  group->addElementWithoutRecalculatingPivot(std::move(marker));
  group->recalculateArrayPivot();
  return group;
}

std::shared_ptr<const MVElement> ChangePivotNode::graphicsPreviewElementForParameter(
    MVParameter* parameter, std::shared_ptr<const MVElement> element)
{
  (void)parameter;
  if (element == nullptr) {
    return nullptr;
  }
  // Markers are 16 across for bounds up to 140 by 100 and grow beyond that, with the height test
  // winning when both exceed: 280 by 50 gives 32, 280 by 300 gives 48.
  double size = 16;
  if (const std::optional<pf::Rect> box = element->transformedBoundingBoxNested(); box && box->isFinite()) {
    if (box->width() > 140) {
      size = 16 * box->width() / 140;
    }
    if (box->height() > 100) {
      size = 16 * box->height() / 100;
    }
  }
  const auto* group = dynamic_cast<const MVElementGroup*>(element.get());
  const int mode = changeMode();
  // Group mode, or an input that is not a group, gets a single marker on the whole input.
  if (mode == kGroup || group == nullptr) {
    return addPreviewPivotMarkerToElement(element, size);
  }
  auto marked = std::static_pointer_cast<MVElementGroup>(group->copy());
  MVElementGroup::ElementArray members;
  members.reserve(marked->elementArray().size());
  for (long k = 0; k < marked->count(); ++k) {
    members.push_back(marked->memberAtIndex(k));
  }
  // The count is set first because shouldApplyChangeToElement needs the pass's count; Each marks
  // every member.
  setCurrentArrayCount(static_cast<long long>(members.size()));
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (mode == kEach || shouldApplyChangeToElement(static_cast<long long>(k))) {
      members[k] = addPreviewPivotMarkerToElement(members[k], size);
    }
  }
  marked->setElementArray(std::move(members));
  marked->recalculateArrayPivot();
  return marked;
}

std::optional<std::string> ChangePivotNode::legacyMV2ParameterNameTranslation(const std::string& name) const
{
  // The old heading row is dropped, and the old X and Y carry into the two parts of Offset.
  if (name == "Pivot heading") {
    return std::nullopt;
  }
  if (name == "X") {
    return "Offset:X";
  }
  if (name == "Y") {
    return "Offset:Y";
  }
  return ChangeNode::legacyMV2ParameterNameTranslation(name);
}

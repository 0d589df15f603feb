/*
 * Replaces the whole input, or each or the selected members of an input group, with copies of the
 * element on the replacement row. Each copy is placed on the replaced element's pivot or position
 * and can carry that element's transform stack after its own. In member modes the replacements go
 * into a copy of the input group, and the replacement is pulled anew for each member while "Index"
 * is published. A tracker, replaced_, stops replacing once its ceiling is met; this is logged once
 * per new ceiling and reported as a warning and an output-cut note.
 */
#include "MorvNode/Nodes/Change/ChangeReplaceNode.h"

#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "Platform/Format.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

constexpr const char* kIndexName = "Index";

// `replacement` carries on with the stack entries of `replaced` after its own.
void appendStack(MVElement& replacement, const MVElement& replaced)
{
  // A missing stack on either side counts as empty, and the result is always set, so the
  // replacement gets a stack even when neither had one.
  MVTransformStack stack = replacement.transformStack().value_or(MVTransformStack{});
  if (replaced.transformStack()) {
    stack.insert(stack.end(), replaced.transformStack()->begin(), replaced.transformStack()->end());
  }
  replacement.setTransformStack(std::move(stack));
}

}  // namespace

ChangeReplaceNode::ChangeReplaceNode()
    : ChangeNode(Modes{.initial = kSelected, .publishesIndexes = true})
{
  replacementElement_.setLayoutHasPreview(false);
}

const MVNodeClass& ChangeReplaceNode::nodeClassInfo()
{
  static const MVNodeClass nodeClass = [] {
    MVNodeClass info = ChangeNode::nodeClassInfo();
    info.className = "ChangeReplaceNode";
    info.displayName = "Replace";
    info.toolTipText = "Replaces each separate element in an array with another element, transformed and positioned "
                       "the same as the original element";
    info.descriptionText = "This node goes through the group of elements in the graphical input and replaces "
                           "elements in this group with an instance of the Replacement input element. Depending on "
                           "the change mode currently selected, the entire group, each element or just some selected "
                           "elements will be repleaced.";
    info.iconName = "node_icon_change_replace.png";
    info.create = [] { return std::make_unique<ChangeReplaceNode>(); };
    return info;
  }();
  return nodeClass;
}

std::shared_ptr<const MVElement> ChangeReplaceNode::getReferenceInputGraphicsNamed(const std::string& name)
{
  if (name != "Replacement Element") {
    return ChangeNode::getReferenceInputGraphicsNamed(name);
  }
  // For the replacement row only, reference mode answers a circle of radius 7.5 in a 15 by 15 box
  // at the origin; other names go to the base.
  auto circle = std::make_shared<MVElementPath>();
  if (nodeController() != nullptr) {
    circle->setNodeController(nodeController()->elementDelegate());
  }
  circle->setPositionX(0, 0);
  circle->setCgPath(std::make_shared<const pf::Path>(MVElementPath::cgPathForCircleWithRadius(7.5)));
  circle->setWidth(15);
  circle->setHeight(15);
  circle->setElementName("Replacement circle");
  circle->setFillColor(pf::Color::rgb(96.0 / 255, 184.0 / 255, 247.0 / 255));
  return circle;
}

std::shared_ptr<const MVElement> ChangeReplaceNode::graphicsElementForParameter(
    MVParameter* parameter, std::shared_ptr<const MVElement> inputElement)
{
  std::shared_ptr<const MVElement> input = std::move(inputElement);
  // In reference mode a missing input is taken from the reference graphics named after the
  // parameter.
  if (input == nullptr && referenceMode() && parameter != nullptr) {
    input = getReferenceInputGraphicsNamed(parameter->name());
  }
  if (input == nullptr || !enabled()) {
    return input;
  }
  // The tracker and member count start fresh on each evaluation, so the ceiling and its warning
  // reflect only the latest pass.
  replaced_.reset();
  members_ = 0;
  MVNodeDelegate* controller = nodeController();
  const bool same = sameTransform_.value();
  const auto* group = dynamic_cast<const MVElementGroup*>(input.get());
  const int mode = changeMode();
  std::shared_ptr<const MVElement> answer = input;

  if (mode == kGroup || group == nullptr) {
    if (const std::shared_ptr<const MVElement> replacement = replacementElement_.element()) {
      // The replacement's pivot on the input's pivot.
      std::shared_ptr<MVElement> placed = replacement->copy();
      // Pivot on pivot: input at (10, 0) with pivot (5, 0) and a replacement pivot (2, 0) put the
      // copy at 13, whose pivot lands on 15. With no replacement element the input passes
      // unchanged.
      placed->setPositionX(input->positionX() + input->arrayPivotX() - placed->arrayPivotX(),
                           input->positionY() + input->arrayPivotY() - placed->arrayPivotY());
      if (same) {
        appendStack(*placed, *input);
      }
      answer = std::move(placed);
    }
  } else {
    // The members are replaced in a copy of the input group, so that the group's own
    // position, transform and clip still act on them.
    auto output = std::static_pointer_cast<MVElementGroup>(group->copy());
    const long n = group->count();
    members_ = n;
    setCurrentArrayCount(n);
    // "Index" is published only when some input might depend on it and a controller can hold it.
    const bool publish = mightHaveDynamicInput() && controller != nullptr;
    MVElementGroup::ElementArray members;
    members.reserve(static_cast<std::size_t>(n));
    bool replacedAny = false;
    for (long k = 0; k < n; ++k) {
      // With the group's members' history, which the output's new list does not keep.
      const std::shared_ptr<const MVElement> member = group->memberAtIndex(k);
      if (publish) {
        controller->setNodeIndex(kIndexName, this, k);
      }
      // Unselected members, and every member once the ceiling is full, are kept as they were.
      if ((mode == kSelected && !shouldApplyChangeToElement(k)) || replaced_.isFull()) {
        members.push_back(member);
        continue;
      }
      // Pulled for every member: it may follow "Index". A pull may answer a new element at the
      // address of one gone, so each is measured afresh.
      replaced_.forget();
      std::shared_ptr<const MVElement> replacement = replacementElement_.element();
      if (replacement == nullptr && referenceMode()) {
        replacement = getReferenceInputGraphicsNamed(replacementElement_.name());
      }
      // affords decides whether the tracker allows this replacement; a refusal, or nothing to
      // place, keeps the member.
      if (replacement == nullptr || !replaced_.affords(*replacement)) {
        members.push_back(member);
        continue;
      }
      std::shared_ptr<MVElement> placed = replacement->copy();
      // The replacement's pivot goes on the member's position: a member at (3, 4) and a
      // replacement pivot (1, 1) place the copy at (2, 3).
      placed->setPositionX(member->positionX() - placed->arrayPivotX(), member->positionY() - placed->arrayPivotY());
      if (same) {
        appendStack(*placed, *member);
      }
      members.push_back(std::move(placed));
      replacedAny = true;
    }
    // If no member was replaced, the input itself is answered and the copy is dropped.
    if (replacedAny) {
      output->setElementArray(std::move(members));
      output->recalculateArrayPivot();
      answer = std::move(output);
    }
  }
  // The index session is ended after every evaluation that has a controller, Group mode included.
  if (controller != nullptr) {
    controller->endNodeIndexSession(kIndexName, this);
  }
  replaced_.forget();
  // Told once each time the ceiling is met anew, not at every generation of an animation.
  if (replaced_.isFull() && !ceilingLogged_) {
    FeedbackManager::log("%@: %@", description(), ceilingWarning());
  }
  // ceilingLogged_ follows the tracker, so a pass under the ceiling re-arms the log.
  ceilingLogged_ = replaced_.isFull();
  return answer;
}

void ChangeReplaceNode::checkWarnings()
{
  ChangeNode::checkWarnings();
  // The same ceiling text also serves outputCutWarning as the note on the cut output.
  if (replaced_.isFull()) {
    addWarningMessage(ceilingWarning());
  }
}

std::optional<std::string> ChangeReplaceNode::outputCutWarning() const
{
  return replaced_.isFull() ? std::optional<std::string>(ceilingWarning()) : std::nullopt;
}

std::string ChangeReplaceNode::ceilingWarning() const
{
  // One text is used when the segment count stopped the replacing and one when the element count
  // did; both report copies against members_, which stays 0 in Group mode.
  if (replaced_.segmentsStopped()) {
    return pf::format("The replacements of one node are limited to %lld path segments in all, to keep drawing and "
                      "export quick; its replacement has %lld, so this node replaces only %lld of its %ld members.",
                      pf::limits::kRepeatedSegments, replaced_.measuredSegments(), replaced_.copies(), members_);
  }
  return pf::format("The replacements of one node are limited to %lld elements in all, so this node replaces only "
                    "%lld of its %ld members.",
                    pf::limits::kRepeatedElements, replaced_.copies(), members_);
}

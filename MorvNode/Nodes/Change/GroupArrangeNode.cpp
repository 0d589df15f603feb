/*
 * Reorders the members of a group of graphical elements: a seeded shuffle, ascending horizontal or
 * vertical pivot position, or descending distance from the group's pivot, with an optional
 * reversal after any of them. graphicsElementForParameter either copies the input group or, in
 * Selected mode, splits it with shouldApplyChangeToElement into selected and unselected groups. It
 * then records this node in the target's history and hands groups of two or more members to
 * reorder. In Selected mode the reordered part is put before or after the unselected members and
 * the two are flattened into one output group. Input that is not a group, and any input while the
 * node is disabled, passes through unchanged.
 */
#include "MorvNode/Nodes/Change/GroupArrangeNode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "Platform/Numbers.h"

namespace {

// Bound on the seed so that seed + i, with i below the member count, has about 8×10^18 of headroom
// inside long long.
constexpr long long kSeedLimit = 1'000'000'000'000'000;

// A sort key that keeps the order strict and weak: NaN sorts as `instead`.
double orderable(double key, double instead)
{
  // NaN compares false against everything and would break std::stable_sort's ordering rule.
  // Mapping it to an infinity moves such members to one end: horizontal and vertical keys use
  // +infinity and sort ascending, so NaN goes last; distances use -infinity and sort descending,
  // so NaN also goes last.
  return std::isnan(key) ? instead : key;
}

}  // namespace

GroupArrangeNode::GroupArrangeNode()
    : ChangeNode(Modes{.group = false, .initial = kEach})
{
}

const MVNodeClass& GroupArrangeNode::nodeClassInfo()
{
  // Built once, on first call, from ChangeNode's class info with the names, icon and factory
  // replaced.
  static const MVNodeClass nodeClass = [] {
    MVNodeClass info = ChangeNode::nodeClassInfo();
    info.className = "GroupArrangeNode";
    info.displayName = "Arrange";
    info.displayTypeName = "Group";
    info.toolTipText = "Changes the internal order of the elements in group of graphical elements";
    info.iconName = "node_icon_group_arrange.png";
    info.create = [] { return std::make_unique<GroupArrangeNode>(); };
    return info;
  }();
  return nodeClass;
}

void GroupArrangeNode::updateLinkedParameters()
{
  ChangeNode::updateLinkedParameters();
  // The seed row only matters for Random order, and the selection-order row only matters when the
  // change is applied to selected members.
  seed_.setLayoutHidden(orderMode_.index() != kRandom);
  selectionOrder_.setLayoutHidden(changeMode() != kSelected);
}

void GroupArrangeNode::reorder(MVElementGroup& group)
{
  const MVElementGroup::ElementArray& members = group.elementArray();
  const long n = group.count();
  std::vector<std::size_t> order(static_cast<std::size_t>(n));
  // Starts as the identity permutation 0..n-1. Each mode permutes these indices, and the output is
  // then built by taking members at them; an unknown mode leaves the original order.
  std::iota(order.begin(), order.end(), std::size_t{0});
  const long long mode = orderMode_.index();

  if (mode == kRandom) {
    // "Seed" 0 draws what the member positions alone would; far-out seeds are held where the
    // sum cannot overflow.
    const long long seed = std::clamp(pf::saturatingCast<long long>(seed_.value()), -kSeedLimit, kSeedLimit);
    for (long i = 0; i < n; ++i) {
      const long long draw = randomIntegerWithSeed(seed + i);
      // draw % n is negative for a negative draw, so n is added and the remainder taken again:
      // with draw -7 and n 3, -7 % 3 = -1, +3 = 2, and 2 % 3 = 2.
      const long long j = ((draw % n) + n) % n;
      std::swap(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
    }
  } else if (mode == kHorizontal || mode == kVertical) {
    // The members' pivot points in the group's parent space.
    std::vector<double> key(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) {
      // The transformed member has the group's transform applied, so the keys compare positions in
      // the parent's space.
      const std::shared_ptr<MVElement> placed = group.transformedElementAtIndex(i);
      const double value = mode == kHorizontal ? placed->positionX() + placed->arrayPivotX()
                                               : placed->positionY() + placed->arrayPivotY();
      key[static_cast<std::size_t>(i)] = orderable(value, std::numeric_limits<double>::infinity());
    }
    // A stable sort, so members with equal keys, including several NaN keys, keep their current
    // relative order.
    std::stable_sort(order.begin(), order.end(), [&key](std::size_t a, std::size_t b) { return key[a] < key[b]; });
  } else if (mode == kPivotDistance) {
    std::vector<double> distance(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) {
      const MVElement& member = *members[static_cast<std::size_t>(i)];
      // Measured on the untransformed members, in the group's own space. For example, a member at
      // (3, 4) with zero pivots, against a group pivot at the origin with no offset, gives a
      // distance of 5.
      const double dx = member.positionX() + member.arrayPivotX() - group.arrayPivotX() + group.pivotOffsetX();
      const double dy = member.positionY() + member.arrayPivotY() - group.arrayPivotY() + group.pivotOffsetY();
      distance[static_cast<std::size_t>(i)] = orderable(std::hypot(dx, dy), -std::numeric_limits<double>::infinity());
    }
    // The farthest first.
    std::stable_sort(order.begin(), order.end(),
                     [&distance](std::size_t a, std::size_t b) { return distance[a] > distance[b]; });
  }
  // Applied after every mode, so with an unknown mode it simply flips the original order.
  if (reverse_.value()) {
    std::reverse(order.begin(), order.end());
  }
  MVElementGroup::ElementArray reordered;
  reordered.reserve(order.size());
  // Taken with the group's members' history, which setElementArray() does not keep.
  for (const std::size_t i : order) {
    reordered.push_back(group.memberAtIndex(static_cast<long>(i)));
  }
  group.setElementArray(std::move(reordered));
}

std::shared_ptr<const MVElement> GroupArrangeNode::graphicsElementForParameter(
    MVParameter* parameter, std::shared_ptr<const MVElement> inputElement)
{
  std::shared_ptr<const MVElement> input = std::move(inputElement);
  // In reference mode with nothing connected, the graphics are looked up by the asking parameter's
  // name.
  if (input == nullptr && referenceMode() && parameter != nullptr) {
    input = getReferenceInputGraphicsNamed(parameter->name());
  }
  const auto* group = dynamic_cast<const MVElementGroup*>(input.get());
  if (group == nullptr || !enabled()) {
    return input;
  }
  MVElementDelegate* elements = nodeController() != nullptr ? nodeController()->elementDelegate() : nullptr;
  const bool selectedMode = changeMode() == kSelected;

  // The group to reorder: a copy of the input, or in Selected mode the selected members.
  std::shared_ptr<MVElementGroup> target;
  std::shared_ptr<MVElementGroup> unselected;
  if (!selectedMode) {
    // The input is const, so the copy is what gets reordered; the cast relies on a group's copy
    // being a group.
    target = std::static_pointer_cast<MVElementGroup>(group->copy());
  } else {
    target = std::make_shared<MVElementGroup>();
    unselected = std::make_shared<MVElementGroup>();
    target->setNodeController(elements);
    unselected->setNodeController(elements);
    const long n = group->count();
    // Set before the loop so the selection patterns, which depend on the member count, see this
    // pass's count.
    setCurrentArrayCount(n);
    for (long k = 0; k < n; ++k) {
      (shouldApplyChangeToElement(k) ? target : unselected)
          ->addElementWithoutRecalculatingPivot(group->transformedElementAtIndex(k));
    }
    // Pivots are recalculated once here because the members were added without recalculation.
    target->recalculateArrayPivot();
    unselected->recalculateArrayPivot();
  }
  target->addNodeToHistory(nodeId());
  // With fewer than two members there is nothing to reorder, but the history entry above is still
  // added.
  if (target->count() >= 2) {
    reorder(*target);
  }
  if (!selectedMode) {
    return target;
  }

  auto output = std::make_shared<MVElementGroup>();
  output->setNodeController(elements);
  // Any selection-order index other than kToBack counts as to front.
  const bool toFront = selectionOrder_.index() != kToBack;
  output->addElementWithoutRecalculatingPivot(toFront ? unselected : target);
  output->addElementWithoutRecalculatingPivot(toFront ? target : unselected);
  // The two part-groups are added whole and then flattened, so the output holds the members of
  // both in the order chosen above.
  output->flattenSubArrays();
  output->recalculateArrayPivot();
  return output;
}

std::optional<std::string> GroupArrangeNode::legacyMV2ParameterNameTranslation(const std::string& name) const
{
  if (name == "Order mode header" || name == "Selection order header") {
    return std::nullopt;
  }
  return ChangeNode::legacyMV2ParameterNameTranslation(name);
}

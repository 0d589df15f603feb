/*
 * Changes each member of a group input by a value read from a function curve. The curve is the
 * preview_ parameter: configureFunction loads it with Min, Max, the function type, periods, period
 * offset and the noise settings, so the chart shown in the node and the values applied to members
 * come from the same settings. graphicsElementForParameter works out a position t between 0 and 1
 * for each selected member, either from its index or from its x, y or pivot distance within the
 * group's range. It reads the curve at t, and applySlot puts the value into the chosen
 * "Transformation" slot. Members whose removal chance wins are dropped only after the loop, and
 * any input that is not a group passes through unchanged.
 */
#include "MorvNode/Nodes/Change/GroupApplyFunctionNode.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValueFunction.h"
#include "Platform/Format.h"
#include "Platform/Numbers.h"

// The first six slots are the placement slots ChangeNode::applyPlacementSlot carries out.
static_assert(GroupApplyFunctionNode::kScale == 0 && GroupApplyFunctionNode::kScaleX == 1 && GroupApplyFunctionNode::kScaleY == 2 && GroupApplyFunctionNode::kOffsetX == 3 &&
              GroupApplyFunctionNode::kOffsetY == 4 && GroupApplyFunctionNode::kRotation == 5);

namespace {

// The name under which member indexes are published; setNodeIndex and endNodeIndexSession must use
// the same one.
constexpr const char* kIndexName = "Index";

// Only the noise types use the seed, point count and seamless settings.
bool isNoise(std::int64_t functionType)
{
  return functionType == MVParameterValueFunction::kLinearNoise || functionType == MVParameterValueFunction::kSmoothNoise;
}

}  // namespace

GroupApplyFunctionNode::GroupApplyFunctionNode()
    : ChangeNode(Modes{.group = false, .initial = kEach, .publishesIndexes = true})
{
  setHasRandomGraphicsOutput(true);
  initNodeRandomSeedParameters();
}

const MVNodeClass& GroupApplyFunctionNode::nodeClassInfo()
{
  static const MVNodeClass nodeClass = [] {
    MVNodeClass info = ChangeNode::nodeClassInfo();
    info.className = "GroupApplyFunctionNode";
    info.displayName = "Apply function";
    info.displayTypeName = "Group";
    info.toolTipText = "Applies a varied offset, scaling, rotation or color change to each separate element in an "
                       "array based on a function of the element number or position";
    info.descriptionText =
        "This node goes through all elements of the connected group and changes each one, its offset, scaling, "
        "rotation or color, by a function of the element number or its position. The function is shaped by the "
        "number of periods and the period offset, and the node shows a small preview chart of it.";
    info.iconName = "node_icon_group_apply_function.png";
    info.create = [] { return std::make_unique<GroupApplyFunctionNode>(); };
    return info;
  }();
  return nodeClass;
}

MVParameterValueFunction& GroupApplyFunctionNode::functionPreview(MVNode& node)
{
  // The curve parameter shares the node's random source, so noise values follow the node's seed.
  auto preview = MVParameterValueFunction::parameterWithName("Function Preview");
  preview->setDisplayName("Function preview");
  preview->setTooltip("A graph showing how the function value will vary.");
  preview->setRandomSource(node.randomSource());
  return *node.addParameter(std::move(preview));
}

void GroupApplyFunctionNode::configureFunction()
{
  // Called on each pull as well as on each layout update, so the curve always holds the current
  // settings before it is read.
  preview_.setRandomSource(randomSource());
  preview_.setMinValue(min_.value());
  preview_.setMaxValue(max_.value());
  preview_.setFunctionType(function_.index());
  preview_.setPeriods(periods_.value());
  preview_.setPeriodOffset(offset_.value());
  preview_.setCapsEndValues(capEndValues_.value());
  // This reads the type that was just set, so setFunctionType must stay before it.
  if (isNoise(preview_.functionType())) {
    preview_.setRandomSeamless(noiseSeamless_.value());
    // Saturating: a NaN or huge count or seed reaches the curve as a bounded integer (the
    // curve caps the count it draws).
    preview_.setRandomPointCount(pf::saturatingCast<std::int64_t>(noisePointCount_.value()));
    preview_.setRandomSeed(pf::saturatingCast<std::int64_t>(noiseSeed_.value()));
  }
}

void GroupApplyFunctionNode::updateLinkedParameters()
{
  // Before the base: it hides "Seed" whenever "Show seed" is hidden.
  if (showRandomSeedParameter() != nullptr) {
    showRandomSeedParameter()->setLayoutHidden(transformation_.index() != kRemovalChance);
  }
  ChangeNode::updateLinkedParameters();
  // "Reduced range" changes only the index-based t.
  reducedRange_.setLayoutHidden(input_.index() != kIndexInput);
  insideClipping_.setLayoutHidden(!inputElementHasClippingMask());
  const bool modifyPeriods = functionSettings_.enabled();
  periods_.setLayoutHidden(!modifyPeriods);
  offset_.setLayoutHidden(!modifyPeriods);
  capEndValues_.setLayoutHidden(!modifyPeriods);
  // Run before the noise visibility is read and before the chart is redrawn, so both see the
  // current function type.
  configureFunction();
  const bool noise = isNoise(preview_.functionType());
  noisePointCount_.setLayoutHidden(!noise);
  noiseSeamless_.setLayoutHidden(!noise);
  noiseSeed_.setLayoutHidden(!noise);
  preview_.inputChanged();
}

void GroupApplyFunctionNode::checkWarnings()
{
  ChangeNode::checkWarnings();
  // The count is still passed on (saturated); the warning only tells the user that the curve caps
  // it.
  if (isNoise(function_.index()) &&
      noisePointCount_.value() > static_cast<double>(MVParameterValueFunction::kMaxRandomPointCount)) {
    addWarningMessage(pf::format("The number of noise points is limited to %ld.",
                                 static_cast<long>(MVParameterValueFunction::kMaxRandomPointCount)));
  }
}

std::shared_ptr<const MVElement> GroupApplyFunctionNode::graphicsElementForParameter(
    MVParameter* parameter, std::shared_ptr<const MVElement> inputElement)
{
  std::shared_ptr<const MVElement> input = std::move(inputElement);
  if (input == nullptr && referenceMode() && parameter != nullptr) {
    input = getReferenceInputGraphicsNamed(parameter->name());
  }
  if (input == nullptr || !enabled()) {
    return input;
  }
  configureFunction();
  const long long inputKind = input_.index();
  setInputElementFlags(false, false);

  // After the flags are cleared, a single element is returned unchanged.
  const auto* group = dynamic_cast<const MVElementGroup*>(input.get());
  if (group == nullptr) {
    return input;
  }
  bool clipped = false;
  for (const auto& member : group->elementArray()) {
    if (member->hasClippingMask()) {
      clipped = true;
      break;
    }
  }
  setInputElementFlags(true, clipped);

  // Positions and pivot distances of the members as the group places them.
  const long n = group->count();
  std::vector<double> xs;
  std::vector<double> ys;
  std::vector<double> distances;
  double minX = 900000.0;
  double maxX = 0.0;
  double minY = 900000.0;
  double maxY = 0.0;
  double maxD = 0.0;
  // The arrays are filled only for the position-based inputs; the index input needs no positions.
  if (inputKind > kIndexInput && n > 0) {
    xs.resize(static_cast<std::size_t>(n));
    ys.resize(static_cast<std::size_t>(n));
    distances.resize(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) {
      const std::shared_ptr<MVElement> placed = group->transformedElementAtIndex(i);
      const auto slot = static_cast<std::size_t>(i);
      xs[slot] = placed->positionX();
      ys[slot] = placed->positionY();
      // The distance of the member's placed pivot from the group's pivot, as the group places its
      // members.
      distances[slot] =
          std::hypot(placed->arrayPivotX() + placed->positionX() - group->arrayPivotX() + group->pivotOffsetX(),
                     placed->arrayPivotY() + placed->positionY() - group->arrayPivotY() + group->pivotOffsetY());
      maxX = std::max(maxX, xs[slot]);
      minX = std::min(minX, xs[slot]);
      maxY = std::max(maxY, ys[slot]);
      minY = std::min(minY, ys[slot]);
      maxD = std::max(maxD, distances[slot]);
    }
  }

  // Read once; only connected values are read again per member, because only those can follow
  // "Index".
  const bool minConnected = min_.hasConnectedInput();
  const bool maxConnected = max_.hasConnectedInput();
  const bool periodsConnected = periods_.hasConnectedInput();
  const bool offsetConnected = offset_.hasConnectedInput();
  // Per-member index publishing goes through the controller, so it needs one.
  const bool dynamic = mightHaveDynamicInput() && nodeController() != nullptr;

  // Members are changed in the copy through mutableElementAtIndex; unselected members stay as they
  // were copied.
  auto output = std::static_pointer_cast<MVElementGroup>(group->copy());
  setCurrentArrayCount(n);
  std::vector<bool> removed(static_cast<std::size_t>(n), false);
  bool anyRemoved = false;
  // Members that shared a history share the stamped one.
  MVNodeHistoryChange stamp = MVNodeHistoryChange::appending(nodeId());
  for (long i = 0; i < n; ++i) {
    if (!shouldApplyChangeToElement(i)) {
      continue;
    }
    if (dynamic) {
      // Values that follow the index differ per member.
      nodeController()->setNodeIndex(kIndexName, this, i);
      if (minConnected) {
        preview_.setMinValue(min_.value());
      }
      if (maxConnected) {
        preview_.setMaxValue(max_.value());
      }
      if (periodsConnected) {
        preview_.setPeriods(periods_.value());
      }
      if (offsetConnected) {
        preview_.setPeriodOffset(offset_.value());
      }
    }
    const auto slot = static_cast<std::size_t>(i);
    // A degenerate range, or a single member with the index input, gives t = 1. For example, x
    // values of 10, 30 and 50 give t = 0.5 for the member at 30.
    double t = 1.0;
    switch (inputKind) {
    case kXInput:
      t = maxX - minX > 0 ? (xs[slot] - minX) / (maxX - minX) : 1.0;
      break;
    case kYInput:
      t = maxY - minY > 0 ? (ys[slot] - minY) / (maxY - minY) : 1.0;
      break;
    case kPivotDistanceInput:
      t = maxD > 0 ? distances[slot] / maxD : 1.0;
      break;
    default:
      if (n > 1) {
        // With 5 members, the last index gives t = 4/4 = 1 in reduced range, and 4/5 = 0.8
        // otherwise.
        t = reducedRange_.value() ? static_cast<double>(i) / static_cast<double>(n - 1)
                                  : static_cast<double>(i) / static_cast<double>(n);
      }
      break;
    }
    const double v = preview_.functionValueFor(t);
    const std::shared_ptr<MVElement> member = output->mutableElementAtIndex(i);
    bool remove = false;
    applySlot(*member, i, v, remove);
    member->changeNodeHistory(stamp);
    if (remove) {
      removed[slot] = true;
      anyRemoved = true;
    }
  }
  if (hasNodeIndexes() && nodeController() != nullptr) {
    nodeController()->endNodeIndexSession(kIndexName, this);
  }
  // Removal waits until the loop is done, so indices i stay the same for mutableElementAtIndex,
  // removed[] and the index-seeded random numbers.
  if (anyRemoved) {
    MVElementGroup::ElementArray kept;
    kept.reserve(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) {
      if (!removed[static_cast<std::size_t>(i)]) {
        kept.push_back(output->memberAtIndex(i));
      }
    }
    output->setElementArray(std::move(kept));
    // Only a group that lost members needs its pivot recalculated.
    output->recalculateArrayPivot();
  }
  return output;
}

void GroupApplyFunctionNode::applySlot(MVElement& member, long long index, double v, bool& remove)
{
  // A curve read from values that are not numbers changes nothing.
  if (!std::isfinite(v)) {
    return;
  }
  auto* group = dynamic_cast<MVElementGroup*>(&member);
  // Only a member that is itself a clipped group, with "Inside clipping" on, is passed as the
  // group to change inside its clipping.
  MVElementGroup* mask = group != nullptr && group->hasClippingMask() && insideClipping_.value() ? group : nullptr;
  if (applyPlacementSlot(member, mask, transformation_.index(), v)) {
    return;
  }
  switch (transformation_.index()) {
  case kFillHue:
    member.adjustFillColorHue(v, 0, 0);
    break;
  case kFillSaturation:
    member.adjustFillColorHue(0, v, 0);
    break;
  case kFillBrightness:
    member.adjustFillColorHue(0, 0, v);
    break;
  case kFillOpacity:
    member.setFillOpacity(std::clamp(v, 0.0, 1.0));
    break;
  case kStrokeHue:
    member.adjustStrokeColorHue(v, 0, 0);
    break;
  case kStrokeSaturation:
    member.adjustStrokeColorHue(0, v, 0);
    break;
  case kStrokeBrightness:
    member.adjustStrokeColorHue(0, 0, v);
    break;
  case kStrokeOpacity:
    member.setStrokeOpacity(std::clamp(v, 0.0, 1.0));
    break;
  case kStrokeWidth:
    member.setStrokeWidth(std::max(v, 0.0));
    break;
  case kRemovalChance:
    updateIncrementalRandomSeed();
    // The random number is seeded by the member index, so the same member gets the same number
    // while the seed is unchanged; a value of 1 or more removes any member whose number is below
    // 1.
    remove = v > randomDoubleWithSeed(index);
    break;
  default:  // the separators
    break;
  }
}

std::optional<std::string> GroupApplyFunctionNode::legacyMV2ParameterNameTranslation(const std::string& name) const
{
  if (name == "Apply to" || name == "Function input label" || name == "Function label") {
    return std::nullopt;
  }
  return ChangeNode::legacyMV2ParameterNameTranslation(name);
}

// After an older record is loaded, periods and offset are enabled. Function settings are switched
// on only when the loaded values differ from 1 and 0, and then updateLinkedParameters reapplies
// the visibility and reloads the curve.
bool GroupApplyFunctionNode::loadLegacyMV2NodeDictionary(const pf::PlistValue::Dictionary& record)
{
  const bool loaded = ChangeNode::loadLegacyMV2NodeDictionary(record);
  periods_.setEnabled(true);
  periods_.setLayoutHidden(false);
  offset_.setEnabled(true);
  offset_.setLayoutHidden(false);
  if (periods_.value() != 1.0 || offset_.value() != 0.0) {
    functionSettings_.setEnabled(true);
  }
  updateLinkedParameters();
  return loaded;
}

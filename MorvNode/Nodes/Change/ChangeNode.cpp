/*
 * Applies a change to connected graphics: to the whole input, to each member of a group, or to
 * members picked by a selection pattern. Which of the three modes a node class offers comes from
 * Modes. segmentsFor maps each offered mode to a position in the mode row, and changeMode maps
 * that position back. graphicsElementForParameter copies or rebuilds the group, publishes each
 * member's index to the controller while applying the change, and then ends the index session.
 * Parameter visibility follows the chosen mode and pattern. Legacy records are converted by mode
 * name.
 */
#include "MorvNode/Nodes/Change/ChangeNode.h"

#include <array>
#include <optional>
#include <cmath>

#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue.h"

namespace {

// The key under which the member index is published and its session ended.
constexpr const char* kIndexName = "Index";

struct ModeText {
  const char* name;
  const char* icon;
  const char* tooltip;
};
// Indexed by mode number, in the order group, each, selected. Legacy loading and the choice
// builder both rely on that order.
constexpr std::array<ModeText, 3> kModeTexts = {{
    {"Group", "ChangeMode_Group", "GROUP: Apply change to entire group or element"},
    {"Each", "ChangeMode_Each", "EACH: Apply change to each individual element in the connected group"},
    {"Selected", "ChangeMode_Selected", "SELECTION: Apply change to selected elements in the connected group"},
}};

// The inverse of a scale factor for a clipping mask; nullopt for a zero or non-finite factor,
// whose inverse would break the mask.
std::optional<double> inverseFactor(double factor)
{
  const double inverse = 1.0 / factor;
  // Both values are checked because a tiny factor such as 1e-320 is finite while its inverse
  // overflows to infinity.
  if (factor == 0 || !std::isfinite(factor) || !std::isfinite(inverse)) {
    return std::nullopt;
  }
  return inverse;
}

}  // namespace

// Slot 0 scales uniformly, 1 scales X, 2 scales Y, 3 offsets X, 4 offsets Y, and 5 rotates. The
// clipped group's mask gets the opposite change. A scale with no usable inverse still scales the
// member but leaves the mask alone. Any other slot changes nothing and returns false.
bool ChangeNode::applyPlacementSlot(MVElement& member, MVElementGroup* clipped, long long slot, double value)
{
  const std::optional<double> inverse = inverseFactor(value);
  switch (slot) {
  case 0:
    member.scaleX(value, value);
    if (clipped != nullptr && inverse) {
      clipped->transformClippingMaskScaleX(*inverse, *inverse);
    }
    return true;
  case 1:
    member.scaleX(value, 1);
    if (clipped != nullptr && inverse) {
      clipped->transformClippingMaskScaleX(*inverse, 1);
    }
    return true;
  case 2:
    member.scaleX(1, value);
    if (clipped != nullptr && inverse) {
      clipped->transformClippingMaskScaleX(1, *inverse);
    }
    return true;
  case 3:
    member.offsetPositionX(value, 0);
    if (clipped != nullptr) {
      clipped->transformClippingMaskOffsetX(-value, 0);
    }
    return true;
  case 4:
    member.offsetPositionX(0, value);
    if (clipped != nullptr) {
      clipped->transformClippingMaskOffsetX(0, -value);
    }
    return true;
  case 5:
    member.rotate(value);
    if (clipped != nullptr) {
      clipped->transformClippingMaskRotate(-value);
    }
    return true;
  default:
    return false;
  }
}

ChangeNode::ChangeNode(const Modes& modes) : modes_(modes)
{
  // The change-mode row, which also presents "Selection Mode".
  changeMode_.setLayoutInterfaceType(2);
  // Only node classes whose modes publish indexes offer an index to other nodes.
  setHasNodeIndexes(modes_.publishesIndexes);
}

const MVNodeClass& ChangeNode::nodeClassInfo()
{
  // Built once on the first call. Every later call returns the same description.
  static const MVNodeClass nodeClass = [] {
    MVNodeClass info;
    info.className = "ChangeNode";
    info.displayName = "Change";
    info.displayTypeName = "Change";
    info.toolTipText = "Changes connected graphics elements";
    info.iconName = "node_icon_transform_transform.png";
    info.create = [] { return std::make_unique<ChangeNode>(); };
    return info;
  }();
  return nodeClass;
}

// Offered modes take consecutive positions in group, each, selected order. With only each and
// selected offered, each is 0 and selected is 1, while group keeps the default of Segments.
ChangeNode::Segments ChangeNode::segmentsFor(const Modes& modes)
{
  Segments segments;
  int next = 0;
  if (modes.group) {
    segments.group = next++;
  }
  if (modes.each) {
    segments.each = next++;
  }
  if (modes.selected) {
    segments.selected = next++;
  }
  return segments;
}

nodekit::Choice ChangeNode::changeModeChoice(const Modes& modes)
{
  nodekit::Choice choice;
  const std::array<bool, 3> offered = {modes.group, modes.each, modes.selected};
  for (std::size_t mode = 0; mode < offered.size(); ++mode) {
    if (offered[mode]) {
      // The initial mode is the choice's initial value: set later, it would be an edit to undo
      // while the node has no undo delegate yet.
      if (static_cast<int>(mode) == modes.initial) {
        // The initial index is a position in the offered names, not a mode number. With initial
        // selected and only each and selected offered, it is 1.
        choice.index = static_cast<long long>(choice.names.size());
      }
      choice.names.emplace_back(kModeTexts[mode].name);
      choice.icons.emplace_back(kModeTexts[mode].icon);
      choice.tooltips.emplace_back(kModeTexts[mode].tooltip);
    }
  }
  return choice;
}

int ChangeNode::segmentOf(int mode) const
{
  const int segment = mode == kGroup ? segments_.group : mode == kEach ? segments_.each : segments_.selected;
  // A mode that is not offered maps to the first position.
  return segment < 0 ? 0 : segment;
}

int ChangeNode::changeMode() const
{
  const long long i = changeMode_.index();
  if (i == segments_.group) {
    return kGroup;
  }
  if (i == segments_.each) {
    return kEach;
  }
  if (i == segments_.selected) {
    return kSelected;
  }
  // A position beyond the offered modes (an old record): taken as the mode number itself.
  return i >= kGroup && i <= kSelected ? static_cast<int>(i) : kGroup;
}

ChangeSelection ChangeNode::selection()
{
  ChangeSelection pattern;
  pattern.mode = selectionMode_.index();
  pattern.selectCount = selectCount_.value();
  pattern.skipCount = skipCount_.value();
  pattern.offset = selectionOffset_.value();  // 0 while the toggle is off
  pattern.seed = selectionSeed_.value();
  // The offset is made to shift the random draw as well as the counted pattern.
  pattern.offsetMovesRandomDraw = true;
  return pattern;
}

bool ChangeNode::shouldApplyChangeToElement(long long index)
{
  // Each mode changes every member, so the selection pattern is never consulted.
  if (changeMode() == kEach) {
    return true;
  }
  // The pattern is evaluated against the member count of the current pull, using the node's seeded
  // random integers.
  return selection().selects(index, currentArrayCount_, [this](long long seed) { return randomIntegerWithSeed(seed); });
}

std::shared_ptr<const MVElement> ChangeNode::graphicsElementForParameter(MVParameter* parameter,
                                                                         std::shared_ptr<const MVElement> inputElement)
{
  std::shared_ptr<const MVElement> input = std::move(inputElement);
  // In reference mode, a missing input is looked up by the parameter's name.
  if (input == nullptr && referenceMode() && parameter != nullptr) {
    input = getReferenceInputGraphicsNamed(parameter->name());
  }
  const int mode = changeMode();
  // Both flags are cleared before the early return, so a disabled node or one without input
  // reports false for both.
  inputElementIsArray_ = false;
  inputElementHasClippingMask_ = false;
  if (input == nullptr || !enabled()) {
    // With no input or a disabled node, the input passes through as is, with no copy and no
    // history entry.
    return input;
  }
  prepareChangesBasedOnInput(*input);

  const auto* inputGroup = dynamic_cast<const MVElementGroup*>(input.get());
  inputElementIsArray_ = inputGroup != nullptr;
  // In group mode only the whole element's mask counts. Otherwise any member with a mask sets the
  // flag.
  if (mode == kGroup || inputGroup == nullptr) {
    inputElementHasClippingMask_ = input->hasClippingMask();
  } else {
    for (const auto& member : inputGroup->elementArray()) {
      if (member->hasClippingMask()) {
        inputElementHasClippingMask_ = true;
        break;
      }
    }
  }

  if (mode == kGroup || inputGroup == nullptr) {
    // A single element counts as index 0 of 1, so nothing that reads these values sees a stale
    // group count.
    currentElementIndex_ = 0;
    currentArrayCount_ = 1;
    std::shared_ptr<MVElement> output = input->copy();
    applyChangeToElement(*output);
    output->addNodeToHistory(nodeId());
    return output;
  }

  const long n = inputGroup->count();
  currentArrayCount_ = n;
  const bool untransforms = modes_.untransforms;
  // The changed copy of the input group, or the new group of transformed members.
  std::shared_ptr<MVElementGroup> output;
  // When untransforming, members come from transformedElementAtIndex into a new group that carries
  // the input's name and the controller's element delegate. Otherwise the copied group's members
  // are changed in place.
  if (untransforms) {
    output = std::make_shared<MVElementGroup>();
    if (nodeController() != nullptr) {
      output->setNodeController(nodeController()->elementDelegate());
    }
    output->setElementName(input->elementName());
  } else {
    output = std::static_pointer_cast<MVElementGroup>(inputGroup->copy());
  }
  const bool publish = mightHaveDynamicInput() && hasNodeIndexes() && nodeController() != nullptr;
  // Members that shared a history share the stamped one.
  MVNodeHistoryChange stamp = MVNodeHistoryChange::appending(nodeId());
  for (long k = 0; k < n; ++k) {
    // Unselected members stay unchanged. Only the new group needs them added, because the copy
    // already holds them.
    if (mode == kSelected && !shouldApplyChangeToElement(k)) {
      if (untransforms) {
        output->addElementWithoutRecalculatingPivot(inputGroup->transformedElementAtIndex(k));
      }
      continue;
    }
    // The index is published before the change is applied to member k, and only when the input
    // might be dynamic.
    if (publish) {
      nodeController()->setNodeIndex(kIndexName, this, k);
    }
    currentElementIndex_ = k;
    std::shared_ptr<MVElement> member =
        untransforms ? inputGroup->transformedElementAtIndex(k) : output->mutableElementAtIndex(k);
    // A missing member is skipped and, when untransforming, left out of the new group.
    if (member == nullptr) {
      continue;
    }
    applyChangeToElement(*member);
    member->changeNodeHistory(stamp);
    if (untransforms) {
      output->addElementWithoutRecalculatingPivot(std::move(member));
    }
  }
  // The session ends whenever the node has indexes, even when no index was published in this pull.
  if (hasNodeIndexes() && nodeController() != nullptr) {
    nodeController()->endNodeIndexSession(kIndexName, this);
  }
  // Members were added without pivot updates, so the pivot is computed once here.
  output->recalculateArrayPivot();
  return output;
}

void ChangeNode::resetNodeIndexes()
{
  MVNode::resetNodeIndexes();
  if (hasNodeIndexes() && nodeController() != nullptr) {
    // -1 is published so that no member index remains in effect after a reset.
    nodeController()->setNodeIndex(kIndexName, this, -1);
  }
}

void ChangeNode::updateLinkedParameters()
{
  MVNode::updateLinkedParameters();
  const int offered = (modes_.group ? 1 : 0) + (modes_.each ? 1 : 0) + (modes_.selected ? 1 : 0);
  // The mode row is hidden when there is no choice to make, that is, when fewer than two modes are
  // offered.
  changeMode_.setLayoutHidden(offered < 2);
  const bool selected = changeMode() == kSelected;
  const long long pattern = selectionMode_.index();
  selectionMode_.setLayoutHidden(!selected);
  selectionOffset_.setLayoutHidden(!selected);
  // The seed matters only for the random pattern. The counted rows show only for patterns from
  // kCounted upward, and only in selected mode.
  selectionSeed_.setLayoutHidden(!selected || pattern != ChangeSelection::kRandom);
  const bool counted = selected && pattern >= ChangeSelection::kCounted;
  selectionHeading_.setLayoutHidden(!counted);
  selectCount_.setLayoutHidden(!counted);
  skipCount_.setLayoutHidden(!counted);
  // A layout change may change the output, so the graphics output is pushed.
  updateOutputParameters();
}

void ChangeNode::updateOutputParameters()
{
  graphics_.inputChanged();
}

void ChangeNode::checkWarnings()
{
  MVNode::checkWarnings();
  nodekit::addGraphicsConnectionWarning(*this, graphics_);
}

std::optional<std::string> ChangeNode::legacyMV2ParameterNameTranslation(const std::string& name) const
{
  // These legacy flags became the enable toggles of the Offset and Rotation parameters.
  if (name == "Has Offset") {
    return "Offset[ENABLE]";
  }
  if (name == "Has Rotation") {
    return "Rotation[ENABLE]";
  }
  return MVNode::legacyMV2ParameterNameTranslation(name);
}

bool ChangeNode::loadLegacyMV2NodeDictionary(const pf::PlistValue::Dictionary& record)
{
  const bool loaded = MVNode::loadLegacyMV2NodeDictionary(record);
  // A stored mode number is matched to the offered names by name. With each and selected offered,
  // a stored 2 selects position 1. If that mode is not offered, the index is left as loaded. An
  // out-of-range number selects position 0.
  if (const pf::PlistValue* stored = record.find("Change Mode"); stored != nullptr && stored->isNumber()) {
    const std::int64_t number = stored->toInteger().value_or(-1);
    if (number >= kGroup && number <= kSelected) {
      const std::string name = kModeTexts[static_cast<std::size_t>(number)].name;
      const auto& names = changeMode_.indexNames();
      for (std::size_t position = 0; position < names.size(); ++position) {
        if (names[position] == name) {
          changeMode_.setIndex(static_cast<long long>(position));
        }
      }
    } else {
      changeMode_.setIndex(0);
    }
  }
  // The stored value decides; a disabled parameter reads as its disabled value.
  selectionOffset_.setEnabled(true);
  // A stored offset of 3 leaves the toggle on. A stored offset of 0 turns it off.
  selectionOffset_.setEnabled(selectionOffset_.localValue() != 0);
  return loaded;
}

/*
 * Outputs a number computed from animation time. valueForParameter() divides the current time by
 * the duration and reads the function preview parameter at that fraction. updateLinkedParameters()
 * copies the node's rows into that preview (function type, range, noise settings, periods, offset,
 * capping), so the output reflects row changes only after it runs; a flag stops nested runs. Time
 * and duration come from the controller's animation manager, with 0 and 1 as fallbacks when it is
 * absent. For older documents, the loader keeps the raw "Parameter values", and
 * addKeyframesToAnimator() turns them into keyframes.
 */
#include "MorvNode/Nodes/Values/ValueTimeFunctionNode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValueFunction.h"
#include "Platform/Format.h"
#include "Platform/Numbers.h"
#include "Platform/TextPool.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/ODAnimation/ODAnimator.h"
#include "Shared/ODAnimation/ODAnimatorKeyframe.h"

namespace {

// A heading row has an empty display name and shows only its header text and tooltip.
MVParameter* addHeading(MVNode& node, const std::string& name, const std::string& header, const std::string& tooltip)
{
  auto heading = MVParameter::parameterWithName(name);
  heading->setDisplayName("");
  heading->setDisplayHeaderName(header);
  heading->setTooltip(tooltip);
  return node.addParameter(std::move(heading));
}

MVParameterValue* addValue(MVNode& node, const std::string& name, const std::string& displayName, double value,
                           const std::string& tooltip)
{
  auto parameter = MVParameterValue::parameterWithName(name);
  parameter->setDisplayName(displayName);
  parameter->setValue(value);
  parameter->setTooltip(tooltip);
  return node.addParameter(std::move(parameter));
}

MVParameterBool* addToggle(MVNode& node, const std::string& name, const std::string& displayName, bool on,
                           const std::string& tooltip)
{
  auto parameter = MVParameterBool::parameterWithName(name);
  parameter->setDisplayName(displayName);
  parameter->setValue(on);
  parameter->setTooltip(tooltip);
  return node.addParameter(std::move(parameter));
}

// Only the two noise types show the noise rows and pass seed, point count and seamlessness to the
// function.
bool isNoise(std::int64_t functionType)
{
  return functionType == MVParameterValueFunction::kLinearNoise || functionType == MVParameterValueFunction::kSmoothNoise;
}

}  // namespace

const MVNodeClass& ValueTimeFunctionNode::nodeClassInfo()
{
  static const MVNodeClass nodeClass = [] {
    // Starts from ValueNode's info and replaces the names, icon, width and create.
    MVNodeClass info = ValueNode::nodeClassInfo();
    info.className = "ValueTimeFunctionNode";
    info.displayName = "Time function";
    info.toolTipText = "Outputs a numeric value that changes over time using periodic or noise functions";
    info.descriptionText =
        "This node provides an alternative to timeline keyframe animations and outputs a numeric value that changes "
        "over time with a defined function. This is especially useful if you want to apply a periodic function or "
        "noise to a parameter over time, as you don't have to add individual keyframes for each period. As the "
        "parameters of this node can also be animated using keyframes it also enables you to easily make complex "
        "animations such as noise or pulse where the amplitude varies over time.";
    info.iconName = "node_icon_value_time_function.png";
    info.nodeViewDefaultWidth = 140.0;
    info.create = [] { return std::make_unique<ValueTimeFunctionNode>(); };
    return info;
  }();
  return nodeClass;
}

void ValueTimeFunctionNode::initNodeParameters()
{
  ValueNode::initNodeParameters();

  auto value = MVParameterValue::parameterWithName("Value");
  // The output has no socket and takes its value from valueForParameter(). It is updated even when
  // nothing is connected, so the preview and output stay current.
  value->setHasInputSocket(false);
  value->setValueSource(this);
  value->setUpdateIfUnconnected(true);
  value->setTooltip("The animated output value, based on the parameters and current animation time.");
  setValueParameter(addParameter(std::move(value)));

  auto function = MVParameterIndex::parameterWithName("Function");
  // The row lists the display names: without them it would show an empty menu. One pooled
  // list serves both, for every node of the class.
  const auto functionNames = pf::TextPool::list(
      {"Sawtooth", "Zigzag", "Squarewave", "Sin()", "Cos()", "Noise linear", "Noise smooth"});
  // Menu index i is mapped through kFunctionTypes[i] in updateLinkedParameters(), so the order of
  // these names matters.
  function->shareIndexNames(functionNames);
  function->shareIndexDisplayNames(functionNames);
  // The icons follow the same order, seven entries like the names.
  function->setIndexIcons({"icon_function_sawtooth.png", "icon_function_linear_peak.png",
                           "icon_function_squarewave.png", "icon_function_sin.png", "icon_function_cos.png",
                           "icon_function_noise.png", "icon_function_smooth_noise.png"});
  function->setTooltip("Function generating the value.");
  functionType_ = addParameter(std::move(function));

  auto preview = MVParameterValueFunction::parameterWithName("Function Preview");
  preview->setDisplayName("Function preview");
  preview->setLayoutShowTime(true);
  preview->setRandomSource(randomSource());
  preview->setTooltip("A graph showing how the value will vary.");
  valueFunction_ = addParameter(std::move(preview));

  noiseHeading_ = addHeading(*this, "Noise heading", "Noise settings",
                             "Control how the noise function values are generated.");
  noisePointCount_ = addValue(*this, "Noise point count", "Noise points", 10.0,
                              "Number of random value points in one period of the noise function.");
  noisePointCount_->setIsInteger(true);
  // A period needs at least two random points. The preferred range only bounds the slider.
  noisePointCount_->setMinValueLimit(2.0);
  noisePointCount_->setPreferredValueRangeMax(20.0);
  noiseSeamless_ = addToggle(*this, "Noise seamless", "Seamless", true,
                             "When checked the first and last noise value points are the same, making it loop "
                             "seamlessly.");
  // std::rand() % 10000 gives each new node a seed from 0 to 9999.
  noiseRandomSeed_ = addValue(*this, "Noise seed", "Noise seed", static_cast<double>(std::rand() % 10000),
                              "The random seed used for to generate the noise");
  noiseRandomSeed_->setIsInteger(true);
  noiseRandomSeed_->setPreferredValueRangeMin(0.0);
  noiseRandomSeed_->setPreferredValueRangeMax(10000.0);

  addHeading(*this, "Function periods heading", "Function periods",
             "Control the number of repetitions and offset of the function.");
  periods_ = addValue(*this, "Periods", "Periods", 2.0, "Number of function periods.");
  // The number of periods cannot go below 0. A preferred range of 0 to 2 only shapes the slider.
  periods_->setMinValueLimit(0.0);
  periods_->setPreferredValueRangeMin(0.0);
  periods_->setPreferredValueRangeMax(2.0);
  periodsPerSecond_ = addToggle(*this, "Periods per second", "Per second", false,
                                "Set number of periods per second instead of for the full animation duration.");
  periodsPerSecond_->setLayoutSpaceAbove(-2);
  periodOffset_ = addValue(*this, "Offset", "Offset", 0.0, "Offset of the function periods.");
  // While the offset is disabled it reads as 0.
  periodOffset_->setDisabledValue(0.0);
  periodOffset_->setPreferredValueRangeMin(-0.5);
  periodOffset_->setPreferredValueRangeMax(0.5);
  capEndValues_ = addToggle(*this, "Cap end values", "Cap end values", false,
                            "When checked the values are set to a static max/min end value outside the function period "
                            "range when offset. When unchecked, the function just repeats instead.");

  addHeading(*this, "Output values heading", "Output values", "Control value range of the output value.");
  minValue_ = addValue(*this, "Min", "Min", 0.0, "Minimum value of the function range.");
  maxValue_ = addValue(*this, "Max", "Max", 1.0, "Maximum value of the function range.");
}

void ValueTimeFunctionNode::animationTimeAndDuration(double& time, double& duration, const char* caller) const
{
  // Without a manager, the time falls back to 0 and the duration to 1, so the fraction t is 0 and
  // no division by zero occurs. The warning names the caller.
  const ODAnimationManager* manager = nodeController() != nullptr ? nodeController()->animationManager() : nullptr;
  if (manager == nullptr) {
    FeedbackManager::log("Warning, no animationManager in %@ %@", description(), caller);
    time = 0.0;
    duration = 1.0;
    return;
  }
  time = manager->currentTime();
  duration = manager->duration();
}

void ValueTimeFunctionNode::updateLinkedParameters()
{
  ValueNode::updateLinkedParameters();
  // The base runs first. The flag then keeps this body from running again while its setters and
  // updateOutputParameters() are in progress.
  if (updatingLinkedParameters_ || valueFunction_ == nullptr) {
    return;
  }
  updatingLinkedParameters_ = true;

  valueFunction_->setRandomSource(randomSource());
  valueFunction_->setMinValue(minValue_->value());
  valueFunction_->setMaxValue(maxValue_->value());
  const long long index = functionType_->index();
  // An index outside the table logs a warning and leaves the previous function type in place.
  if (index >= 0 && static_cast<std::size_t>(index) < kFunctionTypes.size()) {
    valueFunction_->setFunctionType(kFunctionTypes[static_cast<std::size_t>(index)]);
  } else {
    FeedbackManager::log(
        "Warning, %@ updateLinkedParameters functionTypeParameter.index %ld out of functionParameterValueFunctions "
        "bounds %ld",
        description(), index, static_cast<long>(kFunctionTypes.size()));
  }
  // The type is read back from the function, so a failed lookup keeps the noise rows matching the
  // type actually in use.
  const bool noise = isNoise(valueFunction_->functionType());
  if (noise) {
    valueFunction_->setRandomSeamless(noiseSeamless_->value());
    // The saturating casts keep out-of-range values from overflowing std::int64_t.
    valueFunction_->setRandomPointCount(pf::saturatingCast<std::int64_t>(noisePointCount_->value()));
    valueFunction_->setRandomSeed(pf::saturatingCast<std::int64_t>(noiseRandomSeed_->value()));
  }
  // All four noise rows, heading included, hide or show together.
  for (MVParameter* row : std::vector<MVParameter*>{noiseHeading_, noiseSeamless_, noisePointCount_, noiseRandomSeed_}) {
    row->setLayoutHidden(!noise);
  }

  double time = 0.0;
  double duration = 1.0;
  animationTimeAndDuration(time, duration, "updateLinkedParameters");
  // The preview's time cursor is the fraction of the animation elapsed. A zero or negative
  // duration puts it at 0.
  valueFunction_->setLayoutCurrentTime(duration > 0.0 ? time / duration : 0.0);

  // Per-second periods scale with the duration. For example, 2 periods per second over a 5 second
  // animation give 10 periods.
  const double periods = periodsPerSecond_->value() ? periods_->value() * duration : periods_->value();
  valueFunction_->setPeriods(periods);
  valueFunction_->setPeriodOffset(periodOffset_->value());
  valueFunction_->setCapsEndValues(capEndValues_->value());
  updateOutputParameters();

  updatingLinkedParameters_ = false;
}

void ValueTimeFunctionNode::updateOutputParameters()
{
  if (valueFunction_ != nullptr) {
    valueFunction_->inputChanged();
  }
  if (valueParameter() != nullptr) {
    valueParameter()->inputChanged();
  }
}

void ValueTimeFunctionNode::checkWarnings()
{
  ValueNode::checkWarnings();
  if (valueFunction_ != nullptr && isNoise(valueFunction_->functionType()) &&
      noisePointCount_->value() > static_cast<double>(MVParameterValueFunction::kMaxRandomPointCount)) {
    addWarningMessage(pf::format("The number of noise points is limited to %ld.",
                                 static_cast<long>(MVParameterValueFunction::kMaxRandomPointCount)));
  }
}

double ValueTimeFunctionNode::valueForParameter(MVParameter* parameter, int fieldIndex, double inputValue)
{
  // Only the output row is computed here; every other parameter goes to MVNode.
  if (parameter == nullptr || parameter != valueParameter()) {
    return MVNode::valueForParameter(parameter, fieldIndex, inputValue);
  }
  double time = 0.0;
  double duration = 1.0;
  animationTimeAndDuration(time, duration, "valueForParameter");
  // This is the same fraction the preview cursor uses. For example, a time of 1.5 in a duration of
  // 3 reads the function at 0.5.
  const double t = duration > 0.0 ? time / duration : 0.0;
  return valueFunction_->functionValueFor(t);
}

std::optional<std::string> ValueTimeFunctionNode::legacyMV2ParameterNameTranslation(const std::string& name) const
{
  // Only "Value" keeps its name. Every other older parameter is dropped, and its settings survive
  // through legacyParameterValues_ and addKeyframesToAnimator().
  if (name == "Value") {
    return name;
  }
  return std::nullopt;
}

bool ValueTimeFunctionNode::loadLegacyMV2NodeDictionary(const pf::PlistValue::Dictionary& record)
{
  const bool loaded = ValueNode::loadLegacyMV2NodeDictionary(record);
  // A copy of the dictionary is kept. When the entry is missing or is not a dictionary, the
  // earlier contents stay.
  if (const pf::PlistValue* values = record.find("Parameter values"); values != nullptr && values->isDictionary()) {
    legacyParameterValues_ = *values->asDictionary();
  }
  return loaded;
}

// Returns true only for kinds 5 and 6. Every other kind, and a null animator, gives false.
bool ValueTimeFunctionNode::addKeyframesToAnimator(ODAnimator* animator) const
{
  if (animator == nullptr) {
    return false;
  }
  const pf::PlistValue::Dictionary& old = legacyParameterValues_;
  double start = 0.0;
  double end = 0.0;
  // With "Full duration" the keys span 0 to the animation's duration, and the current time is
  // discarded.
  if (DictionaryValueExtras::boolValueForKey(old, "Full duration")) {
    double time = 0.0;
    animationTimeAndDuration(time, end, "addKeyframesToAnimator");
  } else {
    start = DictionaryValueExtras::doubleValueForKey(old, "Start Time");
    end = DictionaryValueExtras::doubleValueForKey(old, "End Time");
  }
  const double lo = DictionaryValueExtras::doubleValueForKey(old, "Min Value");
  const double hi = DictionaryValueExtras::doubleValueForKey(old, "Max Value");
  const double transition = DictionaryValueExtras::doubleValueForKey(old, "Transition Time");
  const int kind = DictionaryValueExtras::intValueForKey(old, "Function");

  const double length = end - start;
  const double half = 0.5 * length;
  // The transition is held between 0 and half the length. For example, start 0, end 4 and
  // transition 3 give half = 2, tr = 2 and mid = 2.
  const double tr = std::max(std::min(half, transition), 0.0);
  const double mid = start + half;

  // Adds one keyframe; an occupied time only takes the value (and the eases asked for).
  const auto key = [animator](double value, double time, bool easeIn, bool easeOut) {
    if (ODAnimatorKeyframe* keyframe = animator->addKeyframeWithValue(value, time)) {
      if (easeIn) {
        keyframe->setEaseInType(1);
      }
      if (easeOut) {
        keyframe->setEaseOutType(1);
      }
    }
  };
  // Kinds 1 and 2 ramp from lo to hi, and 3 and 4 go lo, hi at mid, then lo again. The eases on
  // kinds 2 and 4 are their only difference from 1 and 3.
  switch (kind) {
  case 1:
    key(lo, start, false, true);
    key(hi, end, false, false);
    return false;
  case 2:
    key(lo, start, false, true);
    key(hi, end, true, false);
    return false;
  case 3:
    key(lo, start, false, false);
    key(hi, mid, false, false);
    key(lo, end, false, false);
    return false;
  case 4:
    key(lo, start, false, true);
    key(hi, mid, true, true);
    key(lo, end, true, false);
    return false;
  case 5:
    // The keys are the midpoint of lo and hi at the start, hi at a quarter, lo at three quarters,
    // and the midpoint at the end. With start 0 and end 4 they fall at 0, 1, 3 and 4.
    key((lo + hi) / 2, start, false, false);
    key(hi, start + 0.25 * length, true, true);
    key(lo, start + 0.25 * length * 3, true, true);
    key((lo + hi) / 2, end, false, false);
    return true;
  case 6:
    // This is the inverse of kind 4: hi, lo at mid, then hi, eased throughout.
    key(hi, start, false, true);
    key(lo, mid, true, true);
    key(hi, end, true, false);
    return true;
  case 7:
    // The keys make a plateau: lo, hi after tr, hi until end - tr, then lo. With start 0, end 4
    // and tr 1 they fall at 0, 1, 3 and 4. When tr is 0, a key sharing a time only takes the
    // value.
    key(lo, start, false, false);
    key(hi, start + tr, false, false);
    key(hi, end - tr, false, false);
    key(lo, end, false, false);
    return false;
  case 8:
    key(lo, start, false, true);
    key(hi, start + tr, true, true);
    key(hi, end - tr, true, true);
    key(lo, end, true, false);
    return false;
  default:
    // Unknown kinds get a plain two-key ramp from lo to hi with no eases.
    key(lo, start, false, false);
    key(hi, end, false, false);
    return false;
  }
}

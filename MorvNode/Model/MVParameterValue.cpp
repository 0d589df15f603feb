/*
 * Implements a numeric parameter with one value input and one value output socket. Every value
 * passes through checkNewValue (NaN, infinity, limits, integer rounding) before it is stored.
 * setValue records undo, notifies the node and pushes downstream, while valueForSocketIndex is the
 * pull side: it recomputes from the connected input and an optional value source only when the
 * parameter needs an update, then stamps the controller's generation cycle. With a source and
 * keepsStoredValueWithSource_, the raw input lands in value_ and the source's result is cached
 * apart in sourceResult_.
 */
#include "MorvNode/Model/MVParameterValue.h"

#include <cmath>
#include <limits>

#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameterUndoDelegate.h"
#include "MorvNode/Model/MVParameterValueSource.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// Halves away from zero, as truncation of v plus the largest double below 0.5 with v's sign
// (so 0.49999999999999994 stays 0).
double roundedHalfAway(double value)
{
  // Examples: 2.5 gives 3, -2.5 gives -3, 2.4 gives 2, and 0.49999999999999994 gives 0.
  return std::trunc(value + std::copysign(0.49999999999999994, value));
}

}  // namespace

std::unique_ptr<MVParameterValue> MVParameterValue::parameterWithName(const std::string& name)
{
  auto parameter = std::make_unique<MVParameterValue>();
  parameter->setName(name);
  parameter->setDisplayName(name);
  return parameter;
}

// Without a node yet, setValue records no undo and notifies no node.
MVParameterValue::MVParameterValue()
{
  setLayoutShowHeaderLabel(false);
  setLayoutSpaceBelow(2);
  setValue(0.0);
  setHasInputSocket(true);
  setHasOutputSocket(true);
}

void MVParameterValue::setupSockets()
{
  // The base sockets come first; a socket is added only when that direction has none, so a second
  // call adds no duplicates.
  MVParameter::setupSockets();
  if (hasInputSocket() && inputSockets().empty()) {
    addInputSocketOfType(MVSocketType::Value);
  }
  if (hasOutputSocket() && outputSockets().empty()) {
    addOutputSocketOfType(MVSocketType::Value);
  }
}

double MVParameterValue::checkNewValue(double value) const
{
  // The order is NaN to 0, then infinity to the largest finite double of the same sign, then the
  // limits, then rounding. With limits 0 to 10 and integer on, 7.6 gives 8 and -infinity gives 0;
  // with min 5 and max 3, 4 becomes 5 and then 3.
  if (std::isnan(value)) {
    value = 0.0;
  } else if (std::isinf(value)) {
    value = std::copysign(std::numeric_limits<double>::max(), value);
  }
  if (hasMinValueLimit_ && minValueLimit_ > value) {
    value = minValueLimit_;
  }
  if (hasMaxValueLimit_ && value > maxValueLimit_) {
    value = maxValueLimit_;  // the maximum wins when the limits cross
  }
  return isInteger_ ? roundedHalfAway(value) : value;
}

void MVParameterValue::setValue(double value)
{
  const double newValue = checkNewValue(value);
  // Compared after cleaning, so a value clamped to the current one records and pushes nothing; the
  // view may still be relaid out below.
  if (newValue != value_) {
    if (node() != nullptr) {
      registerUndoProperty("value", pf::PlistValue(value_));
    }
    value_ = newValue;
    if (node() != nullptr && updateDelegatesOnValueChange()) {
      node()->parameterChanged(this, "value");
    }
    // The push downstream happens even when the node is not notified.
    outputChanged();
  }
  if (updateDelegatesOnValueChange()) {
    setViewNeedsLayout();
  }
}

double MVParameterValue::valueForSocketIndex(int)
{
  if (!enabled()) {
    // A disabled parameter answers its cleaned disabled value, recomputes nothing and keeps the
    // update flag as it is.
    return checkNewValue(disabledValue_);
  }
  const bool sourced = hasKindSource();
  const bool apart = sourced && keepsStoredValueWithSource_;
  if (!needsToUpdate()) {
    // Without a pending update, the cached result is returned unchanged.
    return apart ? sourceResult_ : value_;
  }
  const double previous = apart ? sourceResult_ : value_;
  const double input = inputValue();
  if (apart) {
    // Kept apart, the stored value follows the input and the source's answer is cached on its own.
    value_ = input;
    sourceResult_ = checkNewValue(valueSource_->valueForParameter(this, 0, input));
  } else {
    // Otherwise the source's answer, or the input itself when there is no source, replaces the
    // stored value.
    value_ = sourced ? checkNewValue(valueSource_->valueForParameter(this, 0, input)) : input;
  }
  const double result = apart ? sourceResult_ : value_;
  const MVNodeDelegate* controller = node() != nullptr ? node()->nodeController() : nullptr;
  // Without a node or controller, the cycle is stamped as 0.
  setLastUpdateGenerationCycleID(controller != nullptr ? controller->currentGenerationCycleID() : 0);
  setNeedsToUpdate(false);
  // The view is relaid out only when the pulled result differs from the previous one.
  if (result != previous) {
    setViewNeedsLayout();
  }
  return result;
}

double MVParameterValue::inputValue()
{
  // An unconnected parameter answers its stored value, so a pull without input leaves it
  // unchanged.
  if (!hasConnectedInputSocket()) {
    return value_;
  }
  MVParameterSocket* socket = inputSockets().front().get();
  if (!socket->hasConnectedInput()) {
    return value_;
  }
  const double delivered = socket->inputValue();
  // A value that came round a loop is ignored.
  return socket->inputHasInfiniteLoopProblems() ? value_ : checkNewValue(delivered);
}

double MVParameterValue::localValue() const
{
  // Rounded for integer parameters but not clamped, unlike checkNewValue.
  return roundedIfInteger(enabled() ? value_ : disabledValue_);
}

double MVParameterValue::roundedIfInteger(double value) const
{
  return isInteger_ ? roundedHalfAway(value) : value;
}

void MVParameterValue::setValueSource(MVParameterValueSource* source)
{
  // Setting the same source again does nothing, not even an update.
  if (source == valueSource_) {
    return;
  }
  valueSource_ = source;
  setHasKindSource(source != nullptr);
  // Only a parameter in a node records undo, marks itself for recomputation and pushes the change.
  if (node() != nullptr) {
    storeParameterUndoValue();
    setNeedsToUpdate(true);
    setViewNeedsLayout();
    inputChanged();
  }
}

bool MVParameterValue::canEditValue() const
{
  // A value driven by a source cannot be edited by hand.
  return MVParameter::canEditValue() && valueSource_ == nullptr;
}

double MVParameterValue::minValueLimit() const
{
  // Without a limit this logs a warning and still returns the stored field.
  if (!hasMinValueLimit_) {
    FeedbackManager::log("Warning, requested minValueLimit for %@ with no limit set", description());
  }
  return minValueLimit_;
}

void MVParameterValue::setMinValueLimit(double limit)
{
  // The current value is not clamped here; the limit applies from the next value check on.
  minValueLimit_ = limit;
  hasMinValueLimit_ = true;
}

double MVParameterValue::maxValueLimit() const
{
  if (!hasMaxValueLimit_) {
    FeedbackManager::log("Warning, requested maxValueLimit for %@ with no limit set", description());
  }
  return maxValueLimit_;
}

void MVParameterValue::setMaxValueLimit(double limit)
{
  maxValueLimit_ = limit;
  hasMaxValueLimit_ = true;
}

double MVParameterValue::preferredValueRangeMin() const
{
  if (!hasPreferredValueRangeMin_) {
    FeedbackManager::log("Warning, requested preferredValueRangeMin for %@ with no limit set", description());
  }
  return preferredValueRangeMin_;
}

void MVParameterValue::setPreferredValueRangeMin(double value)
{
  preferredValueRangeMin_ = value;
  hasPreferredValueRangeMin_ = true;
}

double MVParameterValue::preferredValueRangeMax() const
{
  if (!hasPreferredValueRangeMax_) {
    FeedbackManager::log("Warning, requested preferredValueRangeMax for %@ with no limit set", description());
  }
  return preferredValueRangeMax_;
}

void MVParameterValue::setPreferredValueRangeMax(double value)
{
  preferredValueRangeMax_ = value;
  hasPreferredValueRangeMax_ = true;
}

void MVParameterValue::storeParameterUndoValue()
{
  // The base class stores its own undo state first, then the current value is recorded.
  MVParameter::storeParameterUndoValue();
  if (node() != nullptr) {
    registerUndoProperty("value", pf::PlistValue(value_));
  }
}

void MVParameterValue::revertProperty(const std::string& propertyName, const pf::PlistValue& value)
{
  MVParameter::revertProperty(propertyName, value);
  if (propertyName == "value") {
    // A value that is not a number reverts to 0.0, cleaned by setValue, which records the value it
    // replaces.
    setValue(value.toDouble().value_or(0.0));
  }
}

bool MVParameterValue::animatorCanAnimateProperty(const std::string& propertyName) const
{
  // Only a visible, enabled value with no input connection and no source can be animated.
  return propertyName == "value" && enabled() && !layoutHidden() && !hasConnectedInput() && !hasValueSource();
}

void MVParameterValue::animatorSetProperty(const std::string&, const pf::PlistValue& value)
{
  const std::optional<double> number = value.toDouble();
  if (!number) {
    FeedbackManager::log("Error, %@ animatorSetProperty: valueObject %@ does not respond to doubleValue",
                         description(), value);
    return;
  }
  // Animated values are not undoable steps.
  MVParameterUndoDelegate* undo = undoDelegate();
  // Registration is paused around setValue so each animation frame leaves no undo step.
  if (undo != nullptr) {
    undo->pauseUndoRegistration();
  }
  setValue(*number);
  if (undo != nullptr) {
    undo->resumeUndoRegistration();
  }
}

pf::PlistValue::Dictionary MVParameterValue::descriptionDictionary() const
{
  pf::PlistValue::Dictionary record = MVParameter::descriptionDictionary();
  DictionaryValueExtras::setDoubleValue(record, value_, "Value");
  return record;
}

bool MVParameterValue::loadDescriptionDictionary(const pf::PlistValue::Dictionary& record)
{
  if (!MVParameter::loadDescriptionDictionary(record)) {
    return false;
  }
  // The stored value is cleaned by setValue and, in a node, recorded for undo.
  if (record.contains("Value")) {
    setValue(DictionaryValueExtras::doubleValueForKey(record, "Value"));
    return true;
  }
  // A record with "ValueX" and no "Value" is accepted without changing the value.
  if (record.contains("ValueX")) {
    return true;  // a two-axis record
  }
  FeedbackManager::log("Warning, %@ loadDescriptionDictionary, missing Value key", description());
  return false;
}

std::string MVParameterValue::description() const
{
  // The value is shown with %g, after integer rounding, or the disabled value when the parameter
  // is disabled.
  return pf::format("<%@ [%@ '%@'] value:%g>", className(),
                    node() != nullptr ? node()->displayFullName() : "Unknown node", name(), localValue());
}

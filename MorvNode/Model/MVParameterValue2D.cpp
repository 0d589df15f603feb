/*
 * Holds a two-axis number, X and Y, with input and output socket index 0 for X and 1 for Y.
 * Presets set the defaults, the axis labels and whether an aspect lock is offered; while locked,
 * aspect_ (X divided by Y when locked) derives one axis from the other in typed edits, in pulls
 * and in connected inputs. Reads go through valueForSocketIndex, which recomputes an axis only
 * while its update flag is set, pulling the connected input and then the value source. Socket
 * enabling depends on the lock, on axis visibility and on which inputs are connected, and is
 * reapplied after each such change. Setters register the old value for undo while attached to a
 * node, and revertProperty replays those values.
 */
#include "MorvNode/Model/MVParameterValue2D.h"

#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterUndoDelegate.h"
#include "MorvNode/Model/MVParameterValueSource.h"
#include "MorvNode/Model/MVStaleMarks.h"
#include "MorvNode/Model/MVUndoSubject.h"
#include "Platform/TypedNumber.h"
#include "Platform/Unicode.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// Pauses undo registration for an animator's step, which is no undoable edit.
class UndoPause {
public:
  // The pause and resume are paired through construction and destruction, so an early return still
  // resumes. Copying is deleted so that the resume runs once. A null delegate makes both steps do
  // nothing.
  explicit UndoPause(MVParameterUndoDelegate* delegate) : delegate_(delegate)
  {
    if (delegate_ != nullptr) {
      delegate_->pauseUndoRegistration();
    }
  }
  ~UndoPause()
  {
    if (delegate_ != nullptr) {
      delegate_->resumeUndoRegistration();
    }
  }
  UndoPause(const UndoPause&) = delete;
  UndoPause& operator=(const UndoPause&) = delete;

private:
  MVParameterUndoDelegate* delegate_;  // the document, outlives the step
};

}  // namespace

// The name doubles as the display name.
std::unique_ptr<MVParameterValue2D> MVParameterValue2D::parameterWithName(const std::string& name)
{
  auto parameter = std::make_unique<MVParameterValue2D>();
  parameter->setName(name);
  parameter->setDisplayName(name);
  return parameter;
}

// Position presets by default: both axes 0 and no aspect toggle.
MVParameterValue2D::MVParameterValue2D()
{
  setLayoutShowHeaderLabel(true);
  setLayoutSpaceBelow(2);
  setPositionPresets();
}

// Presets overwrite the values as well as the labels, so calling one after a load replaces what
// was loaded. The axis names keep the kind's label for animator naming even when a display name
// changes later.
void MVParameterValue2D::setPositionPresets()
{
  valueX_ = 0.0;
  valueY_ = 0.0;
  layoutHasAspectToggle_ = false;
  aspectLocked_ = false;
  displayNameX_ = &pf::TextPool::text("X");
  displayNameY_ = &pf::TextPool::text("Y");
  axisNameX_ = displayNameX_;
  axisNameY_ = displayNameY_;
}

// 50 by 50, with the toggle offered but unlocked.
void MVParameterValue2D::setSizePresets()
{
  valueX_ = 50.0;
  valueY_ = 50.0;
  layoutHasAspectToggle_ = true;
  aspectLocked_ = false;
  displayNameX_ = &pf::TextPool::text("Width");
  displayNameY_ = &pf::TextPool::text("Height");
  axisNameX_ = displayNameX_;
  axisNameY_ = displayNameY_;
}

// Locked with aspect 1, so an edit to one axis copies it to the other.
void MVParameterValue2D::setScalePresets()
{
  valueX_ = 1.0;
  valueY_ = 1.0;
  layoutHasAspectToggle_ = true;
  aspectLocked_ = true;
  aspect_ = 1.0;
  displayNameX_ = &pf::TextPool::text("X");
  displayNameY_ = &pf::TextPool::text("Y");
  axisNameX_ = displayNameX_;
  axisNameY_ = displayNameY_;
}

// Comparing before pooling spares an unchanged name a layout pass. The axis name and the socket
// tooltips, which are set in setupSockets, keep their old text.
void MVParameterValue2D::setDisplayNameX(const std::string& name)
{
  if (name != *displayNameX_) {
    displayNameX_ = &pf::TextPool::text(name);
    setViewNeedsLayout();
  }
}

void MVParameterValue2D::setDisplayNameY(const std::string& name)
{
  if (name != *displayNameY_) {
    displayNameY_ = &pf::TextPool::text(name);
    setViewNeedsLayout();
  }
}

// Locking needs the toggle, so removing the toggle also unlocks, and the sockets that the lock was
// blocking are enabled again.
void MVParameterValue2D::setLayoutHasAspectToggle(bool has)
{
  layoutHasAspectToggle_ = has;
  if (!has && aspectLocked_) {
    aspectLocked_ = false;
    reapplySocketsEnableState();
    setViewNeedsLayout();
  }
}

// Node classes set these while they build their parameters, before the node has an undo
// delegate: only a change made afterwards is an undo step.
void MVParameterValue2D::setLayoutShowX(bool show)
{
  // The early return keeps a no-change call out of the undo record.
  if (show == layoutShowX_) {
    return;
  }
  const bool old = layoutShowX_;
  layoutShowX_ = show;
  reapplySocketsEnableState();
  if (node() != nullptr && undoDelegate() != nullptr) {
    registerUndoProperty("layoutShowX", pf::PlistValue(old));
  }
  setViewNeedsLayout();
}

void MVParameterValue2D::setLayoutShowY(bool show)
{
  if (show == layoutShowY_) {
    return;
  }
  const bool old = layoutShowY_;
  layoutShowY_ = show;
  reapplySocketsEnableState();
  if (node() != nullptr && undoDelegate() != nullptr) {
    registerUndoProperty("layoutShowY", pf::PlistValue(old));
  }
  setViewNeedsLayout();
}

// Returns the socket, or nullptr when the index is past the end. The warning is logged only when
// the parameter claims sockets in that direction, so a parameter built without sockets gets
// nullptr silently.
MVParameterSocket* MVParameterValue2D::socketAt(bool input, std::size_t index, const char* format) const
{
  const auto& sockets = input ? inputSockets() : outputSockets();
  if (index < sockets.size()) {
    return sockets[index].get();
  }
  if (input ? hasInputSocket() : hasOutputSocket()) {
    FeedbackManager::log(format, description());
  }
  return nullptr;
}

MVParameterSocket* MVParameterValue2D::inputSocketX() const
{
  return socketAt(true, 0,
                  "Warning, %@ has no inputSockets when getting inputSocketX even though hasInputSocket is true");
}

MVParameterSocket* MVParameterValue2D::inputSocketY() const
{
  return socketAt(true, 1,
                  "Warning, %@ has no inputSockets when getting inputSocketY even though hasInputSocket is true");
}

MVParameterSocket* MVParameterValue2D::outputSocketX() const
{
  return socketAt(false, 0,
                  "Warning, %@ has no outputSockets when getting outputSocketX even though hasOutputSocket is true");
}

MVParameterSocket* MVParameterValue2D::outputSocketY() const
{
  return socketAt(false, 1,
                  "Warning, %@ has no outputSockets when getting outputSocketY even though hasOutputSocket is true");
}

// When the base leaves exactly one socket in a direction, a second is added, so that index 0 is X
// and index 1 is Y. The tooltips pair the row's name with each axis label.
void MVParameterValue2D::setupSockets()
{
  MVParameterValue::setupSockets();
  if (inputSockets().size() == 1) {
    addInputSocketOfType(MVSocketType::Value);
  }
  if (outputSockets().size() == 1) {
    addOutputSocketOfType(MVSocketType::Value);
  }
  if (inputSockets().size() == 2) {
    inputSockets()[0]->setPooledTooltip(pf::TextPool::formatted("%@ %@ value input", displayName(), *displayNameX_));
    inputSockets()[1]->setPooledTooltip(pf::TextPool::formatted("%@ %@ value input", displayName(), *displayNameY_));
  }
  if (outputSockets().size() == 2) {
    outputSockets()[0]->setPooledTooltip(pf::TextPool::formatted("%@ %@ value output", displayName(), *displayNameX_));
    outputSockets()[1]->setPooledTooltip(pf::TextPool::formatted("%@ %@ value output", displayName(), *displayNameY_));
  }
  // A node class hides an axis before the parameter joins the node, when it has no sockets yet.
  reapplySocketsEnableState();
}

void MVParameterValue2D::setSocketsEnableState(bool enabled)
{
  // Y first, then X with Y's new state: disabling a socket removes its connection, so of two
  // connected inputs under the lock, X keeps its connection.
  if (inputSockets().size() >= 2) {
    MVParameterSocket* x = inputSockets()[0].get();
    MVParameterSocket* y = inputSockets()[1].get();
    // Example: locked, with both X and Y connected. Y is disabled because X is connected, which
    // removes Y's connection. X then sees Y unconnected and stays enabled. Outputs follow only
    // visibility and enabled state.
    y->setEnabled((!aspectLocked_ || !x->hasConnectedInput()) && layoutShowY_ && enabled);
    x->setEnabled((!aspectLocked_ || !y->hasConnectedInput()) && layoutShowX_ && enabled);
  }
  if (outputSockets().size() >= 2) {
    outputSockets()[0]->setEnabled(layoutShowX_ && enabled);
    outputSockets()[1]->setEnabled(layoutShowY_ && enabled);
  }
}

// Sockets stay enabled only while the row is shown and the parameter is enabled.
void MVParameterValue2D::reapplySocketsEnableState()
{
  setSocketsEnableState(!layoutHidden() && enabled());
}

// X is blocked by a value source, by its own connection, or by a connected Y under the lock, since
// Y then drives X.
bool MVParameterValue2D::canEditValueX() const
{
  const MVParameterSocket* x = inputSockets().size() > 0 ? inputSockets()[0].get() : nullptr;
  const MVParameterSocket* y = inputSockets().size() > 1 ? inputSockets()[1].get() : nullptr;
  return !hasValueSource() && !(x != nullptr && x->hasConnectedInput()) &&
         !(y != nullptr && y->hasConnectedInput() && aspectLocked_);
}

bool MVParameterValue2D::canEditValueY() const
{
  const MVParameterSocket* x = inputSockets().size() > 0 ? inputSockets()[0].get() : nullptr;
  const MVParameterSocket* y = inputSockets().size() > 1 ? inputSockets()[1].get() : nullptr;
  return !hasValueSource() && !(y != nullptr && y->hasConnectedInput()) &&
         !(x != nullptr && x->hasConnectedInput() && aspectLocked_);
}

// The row is editable when the base allows it and at least one axis is free.
bool MVParameterValue2D::canEditValue() const
{
  return MVParameterValue::canEditValue() && (canEditValueX() || canEditValueY());
}

// Ignored. The warning is logged only once attached to a node, so calls made while the parameter
// is being built stay quiet.
void MVParameterValue2D::setValue(double value)
{
  if (node() != nullptr) {
    FeedbackManager::log("Warning, %@ setValue: %g called, use setValueX and setValueY instead", description(), value);
  }
}

// Both numbers pass checkNewValue. Only the changed axes register undo and notify the node, with
// "x" and "y" as the names the animator uses. outputChanged runs even when delegates are not
// updated, and a layout is requested whenever delegates update, even if nothing changed.
void MVParameterValue2D::setValueX(double x, double y)
{
  const double newX = checkNewValue(x);
  const double newY = checkNewValue(y);
  if (newX != valueX_ || newY != valueY_) {
    const bool xChanged = newX != valueX_;
    const bool yChanged = newY != valueY_;
    if (node() != nullptr) {
      if (xChanged) {
        registerUndoProperty("valueX", pf::PlistValue(valueX_));
      }
      if (yChanged) {
        registerUndoProperty("valueY", pf::PlistValue(valueY_));
      }
    }
    // The lock and the aspect stay as they are, even when X/Y now differs from the aspect.
    valueX_ = newX;
    valueY_ = newY;
    if (node() != nullptr && updateDelegatesOnValueChange()) {
      if (xChanged) {
        node()->parameterChanged(this, "x");
      }
      if (yChanged) {
        node()->parameterChanged(this, "y");
      }
    }
    outputChanged();
  }
  if (updateDelegatesOnValueChange()) {
    setViewNeedsLayout();
  }
}

// Example: locked at aspect 2 (X 100, Y 50). Typing X 30 gives Y 15. An aspect of 0 forces Y to 0.
void MVParameterValue2D::setValueX(double x)
{
  double y = valueY_;
  if (aspectLocked_) {
    // The axis the lock works out is stored as the user could have typed it.
    y = aspect_ != 0.0 ? pf::roundedAsTyped(x / aspect_) : 0.0;
  }
  setValueX(x, y);
}

// Example: at aspect 2, Y 15 gives X 30. An aspect of 0 forces X to 0.
void MVParameterValue2D::setValueY(double y)
{
  const double x = aspectLocked_ ? pf::roundedAsTyped(aspect_ * y) : valueX_;
  setValueX(x, y);
}

// While disabled, both axes read the checked disabled value. An index other than 0 or 1 returns
// the stored X without recomputing, and so does an axis whose update flag is clear.
double MVParameterValue2D::valueForSocketIndex(int index)
{
  if (!enabled()) {
    setViewNeedsLayout();
    return checkNewValue(disabledValue());
  }
  const double old = index == 1 ? valueY_ : valueX_;
  if (!((index == 0 || index == 1) && axisNeedsToUpdate(index))) {
    return old;
  }
  // Without a connection the axis keeps what it holds.
  double value = hasConnectedInputSocket() ? inputValueForSocketIndex(index) : old;
  // Both flags are cleared before the source call and before the pull of Y below. A re-entrant
  // read of this axis therefore returns the stored value instead of recursing.
  MVParameterValue::setNeedsToUpdate(false);
  setAxisNeedsToUpdate(index, false);
  // The source's result replaces the input and is limited again.
  if (hasKindSource()) {
    value = checkNewValue(valueSource()->valueForParameter(this, index, value));
  }
  if (index == 0) {
    if (value != valueX_) {
      valueX_ = value;
      // Unlike setValueX, the derived axis is checked but not rounded as typed. Example: at aspect
      // 2, a pulled X of 40 gives Y 20.
      if (aspectLocked_) {
        valueY_ = checkNewValue(aspect_ != 0.0 ? value / aspect_ : 0.0);
      }
    }
    // A connected Y drives X under the lock.
    if (aspectLocked_ && hasConnectedInputSocket() && inputSockets().size() > 1 &&
        inputSockets()[1]->hasConnectedInput()) {
      // Pulling Y under the lock overwrites X with aspect times Y, so the derived X is what gets
      // returned.
      valueForSocketIndex(1);
      value = valueX_;
    }
  } else {
    if (value != valueY_) {
      valueY_ = value;
      if (aspectLocked_) {
        valueX_ = checkNewValue(aspect_ * value);
      }
    }
  }
  if (value != old) {
    setViewNeedsLayout();
  }
  return value;
}

// Each failure falls back to the stored axis: a negative index (logged, and X is returned since
// the index is not 1), an index past the sockets, no connection at all, this socket unconnected,
// or an input with a loop problem. A delivered value passes checkNewValue, so limits, integer
// rounding and the NaN rule apply.
double MVParameterValue2D::inputValueForSocketIndex(int index)
{
  const double stored = index == 1 ? valueY_ : valueX_;
  if (index < 0) {
    FeedbackManager::log("Warning %@ inputValueForSocketIndex:%d, invalid socket index!", description(), index);
    return stored;
  }
  if (static_cast<std::size_t>(index) >= inputSocketCount()) {
    // A parameter made without input sockets reads its stored values quietly.
    if (hasInputSocket()) {
      FeedbackManager::log("Warning %@ inputValueForSocketIndex:%d, but parameter only has %ld sockets",
                           description(), index, static_cast<long>(inputSockets().size()));
    }
    return stored;
  }
  if (!hasConnectedInputSocket()) {
    return stored;
  }
  MVParameterSocket* socket = inputSockets()[static_cast<std::size_t>(index)].get();
  if (!socket->hasConnectedInput()) {
    return stored;
  }
  const double delivered = socket->inputValue();
  if (socket->inputHasInfiniteLoopProblems()) {
    FeedbackManager::log("Warning, %@ inputValueForSocketIndex %@ has infiniteLoopProblem", description(),
                         socket->description());
    return stored;
  }
  return checkNewValue(delivered);
}

// Rounded but not limited, and the disabled value while disabled.
double MVParameterValue2D::localValueX() const
{
  return roundedIfInteger(enabled() ? valueX_ : disabledValue());
}

double MVParameterValue2D::localValueY() const
{
  return roundedIfInteger(enabled() ? valueY_ : disabledValue());
}

// The aspect is fixed from the current values at lock time. Example: X 100, Y 50 gives 2. Equal
// values give 1, including 0 and 0. Y 0 with X not 0 gives 0, which then forces every derived axis
// to 0. Unlocking keeps aspect_.
void MVParameterValue2D::setAspectLocked(bool locked)
{
  if (locked == aspectLocked_) {
    return;
  }
  if (locked) {
    if (!layoutHasAspectToggle_) {
      FeedbackManager::log("Warning, attempted to setAspectLocked on %@, but layoutHasAspectToggle is false",
                           description());
      return;
    }
    aspect_ = valueY_ != 0.0 ? valueX_ / valueY_ : 0.0;
    if (valueX_ == valueY_) {
      aspect_ = 1.0;  // 0/0 too
    }
  }
  if (node() != nullptr) {
    // The old lock state is registered before the change, so the action name reads it still
    // unlocked.
    registerUndoProperty("aspectLocked", pf::PlistValue(aspectLocked_));
  }
  aspectLocked_ = locked;
  if (locked && node() != nullptr) {
    // Re-pulls the inputs, and the socket reapply in inputChanged can drop a connection. If either
    // input reports a loop, the recursive unlock records undo again and an alert explains why.
    inputChanged();
    const MVParameterSocket* x = inputSockets().size() > 0 ? inputSockets()[0].get() : nullptr;
    const MVParameterSocket* y = inputSockets().size() > 1 ? inputSockets()[1].get() : nullptr;
    if ((x != nullptr && x->inputHasInfiniteLoopProblems()) || (y != nullptr && y->inputHasInfiniteLoopProblems())) {
      setAspectLocked(false);
      FeedbackManager::showNSAlert("Infinite loop error",
                                   pf::format("Locking the aspect of %@ %@ results in an infinite loop due to the "
                                              "connections to/from it, so it cannot be locked.",
                                              node()->displayFullName(), displayName()));
      return;
    }
  }
  // With fewer than two inputs there is no pair for the lock to arbitrate.
  if (inputSockets().size() >= 2) {
    reapplySocketsEnableState();
  }
  if (updateDelegatesOnValueChange()) {
    setViewNeedsLayout();
  }
}

// Only stored and laid out here; it does not lock.
void MVParameterValue2D::setAspectLockForced(bool forced)
{
  if (forced != aspectLockForced_) {
    aspectLockForced_ = forced;
    setViewNeedsLayout();
  }
}

void MVParameterValue2D::inputChanged()
{
  MVParameterValue::inputChanged();
  // A change of connection alters which axis may stay connected under the lock.
  reapplySocketsEnableState();
}

void MVParameterValue2D::inputChangedSocket(int index)
{
  // Each axis has its own guard, so a change that loops back to the same axis stops there. Under
  // the lock, both outputs are told, because the other axis is derived.
  MVStaleMarks::pushReaches(*this);
  if (index == 0 && !inInputChangedX_) {
    inInputChangedX_ = true;
    setNeedsToUpdate(true);  // both axes
    if (node() != nullptr) {
      node()->parameterChanged(this, "x");
    }
    outputChangedSocket(0);
    if (aspectLocked_) {
      outputChangedSocket(1);
    }
    inInputChangedX_ = false;
  } else if (index == 1 && !inInputChangedY_) {
    inInputChangedY_ = true;
    setNeedsToUpdate(true);  // both axes
    if (node() != nullptr) {
      node()->parameterChanged(this, "y");
    }
    if (aspectLocked_) {
      outputChangedSocket(0);
    }
    outputChangedSocket(1);
    inInputChangedY_ = false;
  }
  reapplySocketsEnableState();
}

// A source and the lock are not kept together. Setting a source unlocks first, registering undo
// when in a node, and clearing the source does not lock again.
void MVParameterValue2D::setValueSource(MVParameterValueSource* source)
{
  if (source != nullptr) {
    setAspectLocked(false);
  }
  MVParameterValue::setValueSource(source);
}

// Both axes are recorded, changed or not.
void MVParameterValue2D::storeParameterUndoValue()
{
  MVParameter::storeParameterUndoValue();
  if (node() != nullptr) {
    registerUndoProperty("valueX", pf::PlistValue(valueX_));
    registerUndoProperty("valueY", pf::PlistValue(valueY_));
  }
}

// The two-argument setter keeps the lock from deriving the other axis from a reverted one. The
// revert registers the current value again through that setter. A missing number reverts to 0, and
// a missing show flag to true.
void MVParameterValue2D::revertProperty(const std::string& propertyName, const pf::PlistValue& value)
{
  MVParameter::revertProperty(propertyName, value);
  if (propertyName == "aspectLocked") {
    setAspectLocked(value.toBool().value_or(false));
  } else if (propertyName == "valueX") {
    setValueX(value.toDouble().value_or(0.0), valueY_);
  } else if (propertyName == "valueY") {
    setValueX(valueX_, value.toDouble().value_or(0.0));
  } else if (propertyName == "layoutShowY") {
    setLayoutShowY(value.toBool().value_or(true));
  } else if (propertyName == "layoutShowX") {
    setLayoutShowX(value.toBool().value_or(true));
  }
}

std::optional<std::string> MVParameterValue2D::undoActionNameForProperty(const std::string& propertyName) const
{
  // Visibility changes have no action name.
  if (propertyName == "layoutShowY" || propertyName == "layoutShowX" || propertyName == "layoutHidden") {
    return std::nullopt;
  }
  if (propertyName == "aspectLocked") {
    // Named before the change: locking while unlocked.
    return pf::format(aspectLocked_ ? "%@ aspect unlock" : "%@ aspect lock", undoSubject(node(), displayName()));
  }
  return MVParameterValue::undoActionNameForProperty(propertyName);
}

// An axis is animatable only when the parameter is enabled and shown, it has no source and no
// connection of its own, it is shown itself, and under the lock the other axis is neither
// connected nor animated. Under the lock, then, at most one axis animates.
bool MVParameterValue2D::animatorCanAnimateProperty(const std::string& propertyName) const
{
  if (!enabled() || layoutHidden()) {
    return false;
  }
  const MVParameterSocket* x = inputSockets().size() > 0 ? inputSockets()[0].get() : nullptr;
  const MVParameterSocket* y = inputSockets().size() > 1 ? inputSockets()[1].get() : nullptr;
  const bool xConnected = x != nullptr && x->hasConnectedInput();
  const bool yConnected = y != nullptr && y->hasConnectedInput();
  if (propertyName == "x") {
    return !hasValueSource() && !xConnected && !(yConnected && aspectLocked_) && !(animatedY_ && aspectLocked_) &&
           layoutShowX_;
  }
  if (propertyName == "y") {
    return !hasValueSource() && !yConnected && !(xConnected && aspectLocked_) && !(animatedX_ && aspectLocked_) &&
           layoutShowY_;
  }
  return false;
}

// Other properties and non-number values are logged and ignored. Under the lock, the setters
// derive the other axis.
void MVParameterValue2D::animatorSetProperty(const std::string& propertyName, const pf::PlistValue& value)
{
  const std::optional<double> number = value.toDouble();
  if ((propertyName != "x" && propertyName != "y") || !number) {
    FeedbackManager::log("Error, %@ animatorSetProperty: %@ valueObject %@ does not respond to doubleValue",
                         description(), propertyName, value);
    return;
  }
  const UndoPause pause(undoDelegate());
  if (propertyName == "x") {
    setValueX(*number);
  } else {
    setValueY(*number);
  }
}

// The base treats the parameter as animated while either axis is.
void MVParameterValue2D::animatorProperty(const std::string& propertyName, bool setAnimated)
{
  if (propertyName == "x") {
    animatedX_ = setAnimated;
  } else if (propertyName == "y") {
    animatedY_ = setAnimated;
  }
  MVParameterValue::animatorProperty(propertyName, animatedX_ || animatedY_);
  setViewNeedsLayout();
}

std::string MVParameterValue2D::animatorDisplayNameWithProperty(const std::string& propertyName) const
{
  // A row whose one field is labelled as the parameter itself (a text's "Size", a uniform
  // "Scale") names the axis as its kind does: "Size Height", never "Size Size".
  const auto axisName = [this](const std::string* shown, const std::string* kind) -> const std::string& {
    return *shown == displayName() ? *kind : *shown;
  };
  if (propertyName == "x") {
    return pf::format("%@ %@", displayName(), axisName(displayNameX_, axisNameX_));
  }
  if (propertyName == "y") {
    return pf::format("%@ %@", displayName(), axisName(displayNameY_, axisNameY_));
  }
  return displayName();
}

// "Aspect" is written only while locked. A load without it keeps the preset's aspect.
pf::PlistValue::Dictionary MVParameterValue2D::descriptionDictionary() const
{
  pf::PlistValue::Dictionary record = MVParameter::descriptionDictionary();
  DictionaryValueExtras::setDoubleValue(record, valueX_, "ValueX");
  DictionaryValueExtras::setDoubleValue(record, valueY_, "ValueY");
  DictionaryValueExtras::setBoolValue(record, aspectLocked_, "Aspect Locked");
  if (aspectLocked_) {
    DictionaryValueExtras::setDoubleValue(record, aspect_, "Aspect");
  }
  return record;
}

// A base failure stops the load. Missing values log and return false, but the lock is still read.
bool MVParameterValue2D::loadDescriptionDictionary(const pf::PlistValue::Dictionary& record)
{
  if (!MVParameter::loadDescriptionDictionary(record)) {
    return false;
  }
  bool loaded = true;
  // The values first, so that a preset lock does not move them.
  if (record.contains("ValueX") && record.contains("ValueY")) {
    setValueX(DictionaryValueExtras::doubleValueForKey(record, "ValueX"),
              DictionaryValueExtras::doubleValueForKey(record, "ValueY"));
  } else {
    FeedbackManager::log("Warning, %@ loadDescriptionDictionary, missing ValueX or ValueY key", description());
    loaded = false;
  }
  if (!layoutHasAspectToggle_) {
    // The lock is set directly: no undo, no recomputed aspect and no socket reapply. A record's
    // lock is dropped when the row offers no toggle.
    aspectLocked_ = false;
  } else if (record.contains("Aspect Locked")) {
    aspectLocked_ = DictionaryValueExtras::boolValueForKey(record, "Aspect Locked");
    if (aspectLocked_ && record.contains("Aspect")) {
      aspect_ = DictionaryValueExtras::doubleValueForKey(record, "Aspect");
    }
  }
  return loaded;
}

// Shows the local values, so a disabled parameter shows its disabled value on both axes.
std::string MVParameterValue2D::description() const
{
  return pf::format("<%@ [%@ '%@'] value: %g,%g>", className(),
                    node() != nullptr ? node()->displayFullName() : "Unknown node", name(), localValueX(),
                    localValueY());
}

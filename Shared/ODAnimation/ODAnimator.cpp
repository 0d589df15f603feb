/*
 * Drives one named property of one target from a list of keyframes: for a time it interpolates a
 * value between the nearest keyframes and sets it on the target. The target is held without being
 * owned; its lifetime token makes a destroyed target read as absent. Changes go to two delegates:
 * the value delegate receives undo state and value changes, and the interface delegate is told
 * whenever the row must redraw. Undo state is a dictionary: with a keyframe identifier it concerns
 * one keyframe, where the "Add" key marks an addition, and without one it is the animator's own
 * record, reverted by loading it.
 */
#include "Shared/ODAnimation/ODAnimator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Format.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/ODAnimation/ODAnimatorDelegate.h"
#include "Shared/ODAnimation/ODAnimatorInterfaceDelegate.h"
#include "Shared/ODAnimation/ODAnimatorKeyframe.h"
#include "Shared/ODAnimation/ODAnimatorTarget.h"

namespace {

// Marks the undo state of an added keyframe; reverting such a state removes the keyframe again.
constexpr const char* kAddKey = "Add";
// The identifier by which revertUndoState finds the keyframe a state belongs to.
constexpr const char* kKeyframeIdKey = "keyframeId";

}  // namespace

ODAnimator::~ODAnimator() = default;

// ---- Target and state ----

ODAnimatorTarget* ODAnimator::target() const
{
  // Once the target is destroyed its token expires, so a stale target_ pointer is never handed
  // out.
  return targetLifetime_.expired() ? nullptr : target_;
}

void ODAnimator::setTarget(ODAnimatorTarget* target)
{
  // Goes through target() so that a destroyed old target is not called.
  if (ODAnimatorTarget* old = this->target()) {
    old->animatorProperty(propertyName_, false);
  }
  target_ = target;
  targetLifetime_ = target != nullptr ? target->animatorTargetLifetime() : std::weak_ptr<const void>();
  if (target != nullptr) {
    target->animatorProperty(propertyName_, true);
    // Kept for records and descriptions, which must name the target even after it goes away.
    targetPersistentIdentifier_ = target->persistentIdentifier();
  } else {
    targetPersistentIdentifier_.clear();
  }
}

void ODAnimator::setEnabled(bool enabled)
{
  if (enabled == enabled_) {
    return;
  }
  // Stores the old value before changing it, so reverting through loadDescriptionDictionary
  // restores it; the name reads, for example, "disable <target> animation".
  storeUndoState({{"enabled", pf::PlistValue(enabled_)}},
                 pf::format("%@ %@ animation", enabled ? "enable" : "disable", targetDisplayName()));
  enabled_ = enabled;
  notifyInterfaceDelegate();
  // Only enabling notifies the value delegate; disabling leaves the target at its last value.
  if (enabled) {
    notifyValueDelegate();
  }
}

void ODAnimator::setSelected(bool selected)
{
  if (selected == selected_) {
    return;
  }
  selected_ = selected;
  notifyInterfaceDelegate();
}

// ---- Keyframes ----

ODAnimatorKeyframe* ODAnimator::keyFrameAtTime(double time) const
{
  for (const auto& keyframe : keyframes_) {
    // Exact comparison: only a keyframe at the very same time matches.
    if (keyframe->timeSeconds() == time) {
      return keyframe.get();
    }
  }
  return nullptr;
}

ODAnimatorKeyframe* ODAnimator::keyFrameBeforeTime(double time) const
{
  ODAnimatorKeyframe* best = nullptr;
  for (const auto& keyframe : keyframes_) {
    // Keyframes are appended unsorted, so every one is scanned for the latest strictly earlier
    // time; on equal times the first in list order wins.
    if (keyframe->timeSeconds() < time && (best == nullptr || keyframe->timeSeconds() > best->timeSeconds())) {
      best = keyframe.get();
    }
  }
  return best;
}

ODAnimatorKeyframe* ODAnimator::keyFrameAfterTime(double time) const
{
  ODAnimatorKeyframe* best = nullptr;
  for (const auto& keyframe : keyframes_) {
    if (keyframe->timeSeconds() > time && (best == nullptr || keyframe->timeSeconds() < best->timeSeconds())) {
      best = keyframe.get();
    }
  }
  return best;
}

ODAnimatorKeyframe* ODAnimator::keyFrameWithId(long long keyframeId) const
{
  for (const auto& keyframe : keyframes_) {
    if (keyframe->keyframeId() == keyframeId) {
      return keyframe.get();
    }
  }
  return nullptr;
}

ODAnimatorKeyframe* ODAnimator::addKeyframeWithValue(double value, double time)
{
  if (!std::isfinite(time)) {
    FeedbackManager::log("Warning, %@ addKeyframeWithValue: time %g is not a valid number", description(), time);
    return nullptr;
  }
  // A keyframe already at this time takes the new value, so this path never makes two keyframes
  // share a time.
  ODAnimatorKeyframe* keyframe = keyFrameAtTime(time);
  if (keyframe != nullptr) {
    keyframe->setDoubleValue(value);
  } else {
    std::unique_ptr<ODAnimatorKeyframe> created = ODAnimatorKeyframe::keyframeWithValue(value, time);
    created->setValueDelegate(this);
    // Identifiers come from a counter that only grows, so each is unique within the animator.
    created->setKeyframeId(keyframeIdCounter_++);
    // The "Add" state makes the revert remove this keyframe again.
    created->storeUndoState({{kAddKey, pf::PlistValue("True")}});
    keyframe = created.get();
    keyframes_.push_back(std::move(created));
  }
  // The value delegate is not told: callers that need the target updated apply the time.
  notifyInterfaceDelegate();
  return keyframe;
}

void ODAnimator::removeKeyFrame(ODAnimatorKeyframe* keyframe)
{
  const auto found = std::find_if(keyframes_.begin(), keyframes_.end(),
                                  [keyframe](const auto& entry) { return entry.get() == keyframe; });
  if (found == keyframes_.end()) {
    FeedbackManager::log("Warning, %@ removeKeyFrame, keyframe %@ not found in array", description(),
                         keyframe != nullptr ? keyframe->description() : std::string("(null)"));
    return;
  }
  // Kept alive until the delegates have heard of the removal.
  const std::unique_ptr<ODAnimatorKeyframe> removed = std::move(*found);
  keyframes_.erase(found);
  // The full record of the removed keyframe; because contains() is now false the step is named
  // "remove", and reverting recreates the keyframe under the same identifier.
  storeKeyframeUndoState(removed->descriptionDictionary(), removed.get());
  notifyValueDelegate();
  notifyInterfaceDelegate();
}

// ---- Values ----

std::optional<pf::PlistValue> ODAnimator::valueObjectForTime(double time) const
{
  if (keyframes_.empty()) {
    return std::nullopt;
  }
  // A single keyframe gives its value at every time.
  if (keyframes_.size() == 1) {
    return keyframes_.front()->valueObject();
  }
  if (const ODAnimatorKeyframe* exact = keyFrameAtTime(time)) {
    return exact->valueObject();
  }
  const ODAnimatorKeyframe* before = keyFrameBeforeTime(time);
  const ODAnimatorKeyframe* after = keyFrameAfterTime(time);
  if (before != nullptr && after != nullptr && before != after) {
    return valueObjectForTime(time, *before, *after);
  }
  // Before the first keyframe only `after` exists, and past the last only `before`, so the value
  // holds at the nearest end. Example: keyframes at 1 s (0) and 3 s (10) give 0 at 0 s, 5 at 2 s
  // (linear) and 10 at 4 s.
  if (before != nullptr) {
    return before->valueObject();
  }
  if (after != nullptr) {
    return after->valueObject();
  }
  return std::nullopt;
}

pf::PlistValue ODAnimator::valueObjectForTime(double time, const ODAnimatorKeyframe& a, const ODAnimatorKeyframe& b)
{
  const double span = b.timeSeconds() - a.timeSeconds();
  // u runs from 0 at a to 1 at b; a zero span gives u 1, b's value.
  const double u = span == 0.0 ? 1.0 : (time - a.timeSeconds()) / span;
  const double start = a.doubleValue();
  const double distance = b.doubleValue() - start;
  double offset = 0.0;
  // Four curves chosen by a's ease-out and b's ease-in. For u 0.25 and distance 10: both 0 gives
  // 2.5, both 1 gives 1.25, a 1 with b 0 gives 0.625, and any other pair gives 4.375.
  if (a.easeOutType() == 0 && b.easeInType() == 0) {
    offset = u * distance;
  } else if (a.easeOutType() == 1 && b.easeInType() == 1) {
    // Slow start and slow end, continuous at the middle.
    offset = u <= 0.5 ? 2.0 * u * u * distance : (2.0 * (u - 0.5) * (1.5 - u) + 0.5) * distance;
  } else if (a.easeOutType() == 1 && b.easeInType() == 0) {
    offset = u * u * distance;
  } else {
    offset = (1.0 - (1.0 - u) * (1.0 - u)) * distance;
  }
  return pf::PlistValue(start + offset);
}

double ODAnimator::doubleValueForTime(double time) const
{
  const std::optional<pf::PlistValue> value = valueObjectForTime(time);
  if (!value) {
    // No keyframes reads as 0.
    return 0.0;
  }
  const std::optional<double> number = value->toDouble();
  if (!number) {
    FeedbackManager::log("Warning %@ doubleValueForTime valueObject %@ not suitable for doubleValue", description(),
                         *value);
    // A value that is not a number is logged and read as 0.
    return 0.0;
  }
  return *number;
}

void ODAnimator::animateWithTime(double time)
{
  ODAnimatorTarget* target = this->target();
  // Nothing is set for an absent target or a property that cannot be animated now.
  if (target == nullptr || !target->animatorCanAnimateProperty(propertyName_)) {
    return;
  }
  // Without keyframes the target keeps its value.
  if (const std::optional<pf::PlistValue> value = valueObjectForTime(time)) {
    target->animatorSetProperty(propertyName_, *value);
  }
}

// ---- Records ----

pf::PlistValue::Dictionary ODAnimator::descriptionDictionary() const
{
  pf::PlistValue::Dictionary record{
      {"targetPersistentIdentifier", pf::PlistValue(targetPersistentIdentifier_)},
      {"propertyName", pf::PlistValue(propertyName_)},
      {"keyframeIdCounter", pf::PlistValue(keyframeIdCounter_)},
      {"enabled", pf::PlistValue(enabled_)},
  };
  // "Keyframes" is left out when there are none.
  if (!keyframes_.empty()) {
    pf::PlistValue::Array keyframes;
    keyframes.reserve(keyframes_.size());
    for (const auto& keyframe : keyframes_) {
      keyframes.emplace_back(keyframe->descriptionDictionary());
    }
    record.set("Keyframes", pf::PlistValue(std::move(keyframes)));
  }
  return record;
}

void ODAnimator::loadDescriptionDictionary(const pf::PlistValue::Dictionary& record)
{
  // Each key is optional; an absent one keeps the current value.
  if (const pf::PlistValue* identifier = record.find("targetPersistentIdentifier")) {
    targetPersistentIdentifier_ = identifier->stringOr();
  }
  if (const pf::PlistValue* property = record.find("propertyName")) {
    propertyName_ = property->stringOr();
  }
  if (const pf::PlistValue* counter = record.find("keyframeIdCounter")) {
    // A counter that is not an integer keeps the current one.
    keyframeIdCounter_ = counter->toInteger().value_or(keyframeIdCounter_);
  }
  if (const pf::PlistValue* enabled = record.find("enabled")) {
    // Goes through setEnabled, so a change registers undo and notifies both delegates; a value
    // that is not a boolean reads as true.
    setEnabled(enabled->toBool().value_or(true));
  }
  const pf::PlistValue* keyframes = record.find("Keyframes");
  // A record without "Keyframes", such as the "enabled" undo state, leaves the keyframes
  // untouched.
  if (keyframes == nullptr) {
    return;
  }
  // Cleared before the type check: a "Keyframes" that is not an array leaves the animator with no
  // keyframes.
  keyframes_.clear();
  const pf::PlistValue::Array* entries = keyframes->asArray();
  if (entries == nullptr) {
    FeedbackManager::log("Warning, %@ loadDescriptionDictionary: Keyframes is not an array", description());
    return;
  }
  for (const pf::PlistValue& entry : *entries) {
    const pf::PlistValue::Dictionary* keyframeRecord = entry.asDictionary();
    if (keyframeRecord == nullptr) {
      FeedbackManager::log("Warning, %@ loadDescriptionDictionary: skipped keyframe record %@", description(), entry);
      continue;
    }
    auto keyframe = std::make_unique<ODAnimatorKeyframe>();
    keyframe->loadDescriptionDictionary(*keyframeRecord);
    keyframe->setValueDelegate(this);
    // A damaged counter must not hand out an identifier that is taken: undo finds keyframes by it.
    if (keyframe->keyframeId() >= keyframeIdCounter_ && keyframe->keyframeId() < std::numeric_limits<long long>::max()) {
      keyframeIdCounter_ = keyframe->keyframeId() + 1;
    }
    keyframes_.push_back(std::move(keyframe));
  }
}

// ---- Undo ----

void ODAnimator::storeUndoState(const pf::PlistValue::Dictionary& state, const std::optional<std::string>& actionName)
{
  // Without a value delegate no undo is recorded.
  if (valueDelegate_ != nullptr) {
    valueDelegate_->storeAnimatorUndoState(state, this, actionName);
  }
}

void ODAnimator::storeKeyframeUndoState(const pf::PlistValue::Dictionary& state, ODAnimatorKeyframe* keyframe)
{
  if (keyframe == nullptr) {
    return;
  }
  pf::PlistValue::Dictionary record = state;
  record.set(kKeyframeIdKey, pf::PlistValue(keyframe->keyframeId()));
  // "add" when the state is marked so, "change" while the keyframe is still listed, "remove" after
  // it left the list.
  const char* verb = state.contains(kAddKey) ? "add" : (contains(keyframe) ? "change" : "remove");
  // Named as the timeline names the animator's row: a keyframe of a size's height is "Size
  // Height"'s, not the whole size's.
  const ODAnimatorTarget* target = this->target();
  const std::string name = target != nullptr ? target->animatorDisplayNameWithProperty(propertyName_) : std::string();
  storeUndoState(record, pf::format("%@ %@ keyframe", verb, name));
}

void ODAnimator::revertUndoState(const pf::PlistValue::Dictionary& state)
{
  if (const pf::PlistValue* keyframeId = state.find(kKeyframeIdKey)) {
    // A missing or non-integer identifier reads as 0.
    const long long identifier = keyframeId->toInteger().value_or(0);
    if (ODAnimatorKeyframe* keyframe = keyFrameWithId(identifier)) {
      if (state.contains(kAddKey)) {
        // removeKeyFrame registers the keyframe's record, so redo brings it back.
        removeKeyFrame(keyframe);
      } else {
        // A change: the stored record holds the old values.
        keyframe->loadDescriptionDictionary(state);
      }
    } else {
      // No keyframe with this identifier: it was removed, so it is rebuilt under the same
      // identifier, and its "Add" state lets redo remove it again.
      auto restored = std::make_unique<ODAnimatorKeyframe>();
      restored->loadDescriptionDictionary(state);
      restored->setKeyframeId(identifier);
      restored->setValueDelegate(this);
      ODAnimatorKeyframe* added = restored.get();
      keyframes_.push_back(std::move(restored));
      added->storeUndoState({{kAddKey, pf::PlistValue("True")}});
    }
  } else {
    // No keyframe identifier: the state is the animator's own record.
    loadDescriptionDictionary(state);
  }
  // Both delegates hear of every revert, whichever branch ran.
  notifyValueDelegate();
  notifyInterfaceDelegate();
}

void ODAnimator::animatorKeyframeChanged(ODAnimatorKeyframe*)
{
  notifyValueDelegate();
  notifyInterfaceDelegate();
}

std::string ODAnimator::description() const
{
  return pf::format("<ODAnimator for target %@ property '%@'>", targetPersistentIdentifier_, propertyName_);
}

bool ODAnimator::contains(const ODAnimatorKeyframe* keyframe) const
{
  // Compared by pointer, not by content.
  return std::any_of(keyframes_.begin(), keyframes_.end(),
                     [keyframe](const auto& entry) { return entry.get() == keyframe; });
}

std::string ODAnimator::targetDisplayName() const
{
  const ODAnimatorTarget* target = this->target();
  // An empty property name asks for the target's own name.
  return target != nullptr ? target->animatorDisplayNameWithProperty("") : std::string();
}

void ODAnimator::notifyValueDelegate()
{
  if (valueDelegate_ != nullptr) {
    valueDelegate_->animatorChanged(this);
  }
}

void ODAnimator::notifyInterfaceDelegate()
{
  if (interfaceDelegate_ != nullptr) {
    interfaceDelegate_->animatorChanged(this);
  }
}

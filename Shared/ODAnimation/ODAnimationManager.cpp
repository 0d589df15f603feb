/*
 * Keeps an animation's clock and the animators it drives: a repeating run-loop timer advances the
 * current time one frame at a time, and each new time is applied to every enabled animator between
 * the delegate's prepare and done calls, then mirrored to the panel if one is attached. Duration,
 * framerate and loop changes from the panel are parsed from text, checked, and recorded as undo
 * closures whose revert methods call the same change methods again, so each reversal registers its
 * own reverse step. Animators are found by their target's persistent identifier plus property
 * name, and undo records carry those two strings rather than pointers, so the animator is looked
 * up again when the step runs. The whole state saves to and loads from a plist dictionary, with
 * undo registration turned off while loading.
 */
#include "Shared/ODAnimation/ODAnimationManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "Platform/Format.h"
#include "Platform/Numbers.h"
#include "Platform/RunLoop.h"
#include "Platform/UndoManager.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/ODAnimation/ODAnimationManagerDelegate.h"
#include "Shared/ODAnimation/ODAnimationPanel.h"
#include "Shared/ODAnimation/ODAnimator.h"
#include "Shared/ODAnimation/ODAnimatorInterfaceDelegate.h"
#include "Shared/ODAnimation/ODAnimatorKeyframe.h"
#include "Shared/ODAnimation/ODAnimatorTarget.h"

namespace {

// The pieces of a time text between its colons ("1:02:50" gives "1", "02" and "50"); a text
// without colons is one piece.
std::vector<std::string_view> timeStringParts(std::string_view text)
{
  // Splits at every colon, so "1:" gives "1" and an empty piece, and an empty text gives one empty
  // piece.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', start)) {
    parts.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Added to undo records so an animator can be found again by identity when the step runs, even if
// the object it came from is gone.
constexpr const char* kIdentifierKey = "targetPersistentIdentifier";
constexpr const char* kPropertyKey = "propertyName";

// A tick that misses the end by no more than this share of the duration (the rounding of summed
// 1 / frame rate steps) lands on the end itself.
constexpr double kTickTolerance = 1e-9;

// Rejects NaN, both infinities, zero and negatives; used for both duration and framerate.
bool isValidLength(double value)
{
  return std::isfinite(value) && value > 0.0;
}

// An absent key yields an empty string, which the lookups below then treat as no match.
std::string stringOf(const pf::PlistValue::Dictionary& record, const char* key)
{
  const pf::PlistValue* value = record.find(key);
  return value != nullptr ? value->stringOr() : std::string();
}

}  // namespace

ODAnimationManager::ODAnimationManager() = default;

ODAnimationManager::~ODAnimationManager()
{
  // The timer's callback captures this, so it is cancelled before the manager goes away.
  animationTimer_.invalidate();
  // A window may outlive its document's manager for a moment while it closes.
  if (ODAnimationPanel* panel = std::exchange(panel_, nullptr)) {
    panel->animationManagerWillGo();
  }
}

// ---- Playback ----

void ODAnimationManager::play()
{
  // Pressing play at the end of a finished, non-looping run restarts from 0; a looping run or one
  // already playing keeps its time.
  if (currentTime_ == duration_ && !loop_ && !isPlaying_) {
    setCurrentTime(0.0);
  }
  setIsPlaying(true);
}

void ODAnimationManager::pause()
{
  setIsPlaying(false);
}

void ODAnimationManager::setIsPlaying(bool playing)
{
  // Repeated calls with the same state do nothing, so a running timer is never rescheduled by
  // them.
  if (playing == isPlaying_) {
    return;
  }
  // Any previous timer is cancelled before a new one is made, so only one timer ticks at a time.
  animationTimer_.invalidate();
  if (playing) {
    pf::RunLoop* runLoop = pf::RunLoop::current();
    // Returns before isPlaying_ or the panel change, so with no run loop the manager stays stopped
    // and the old timer is already gone.
    if (runLoop == nullptr) {
      FeedbackManager::log("Warning, ODAnimationManager setIsPlaying: no run loop to play on");
      return;
    }
    // One tick per frame: at 30 frames per second the interval is about 0.0333 seconds.
    animationTimer_ = runLoop->scheduleRepeating(1.0 / framerate_, [this] { animate(); });
  }
  if (panel_ != nullptr) {
    panel_->showPlaying(playing);
  }
  // Set last, so the early return above leaves it unchanged.
  isPlaying_ = playing;
}

void ODAnimationManager::animate()
{
  double time = currentTime_ + 1.0 / framerate_;
  // Adding a frame's length tick after tick piles up rounding (4.3999999999999826 after 132 ticks
  // at 30 frames per second), which animated values and their fields then show. A time on the
  // frame grid stays exactly on it.
  const double frame = std::round(time * framerate_);
  // Snaps to the nearest frame only when within tolerance: at 30 fps, 4.3999999999999826 * 30
  // rounds to frame 132 and becomes 132 / 30, which is 4.4.
  if (std::fabs(time * framerate_ - frame) <= kTickTolerance * std::max(1.0, frame)) {
    time = frame / framerate_;
  }
  // A tick landing on the end shows the end frame itself; only the following tick, which passes
  // the end, wraps to 0 when looping or stops. With a 5 second duration at 30 fps, the tick after
  // 4.9667 lands on 5 and keeps playing.
  if (std::fabs(time - duration_) <= kTickTolerance * std::max(1.0, duration_)) {
    time = duration_;
  } else if (time > duration_) {
    if (loop_) {
      time = 0.0;
    } else {
      // Stops the timer first, then the end frame is shown at exactly the duration.
      setIsPlaying(false);
      time = duration_;
    }
  }
  setCurrentTime(time);
}

void ODAnimationManager::animationPlayPause()
{
  if (isPlaying_) {
    pause();
  } else {
    play();
  }
}

// ---- Time ----

void ODAnimationManager::setCurrentTime(double time)
{
  // Animating and refreshing the panel happen only when the time really changes.
  setCurrentTime(time, time != currentTime_);
}

void ODAnimationManager::setCurrentTime(double time, bool withUpdate)
{
  // Only NaN is rejected; negatives clamp to 0, and there is no upper clamp against the duration
  // here, so callers clamp when they need to.
  if (std::isnan(time)) {
    FeedbackManager::log("Warning, ODAnimationManager setCurrentTime: time is not a valid number (NaN)");
    return;
  }
  currentTime_ = std::max(time, 0.0);
  if (withUpdate) {
    animateWithCurrentTime();
    updateInterface();
  }
}

void ODAnimationManager::animateWithTime(double time)
{
  // The delegate's prepare and done calls bracket every pass, even one with no enabled animators.
  if (delegate_ != nullptr) {
    delegate_->animationChangePrepare();
  }
  for (std::size_t index = 0; index < animators_.size(); ++index) {
    if (animators_[index]->enabled()) {
      animators_[index]->animateWithTime(time);
    }
  }
  if (delegate_ != nullptr) {
    delegate_->animationChangeDone();
  }
}

void ODAnimationManager::animateWithCurrentTime()
{
  animateWithTime(currentTime_);
}

// ---- Settings ----

void ODAnimationManager::setDuration(double duration)
{
  // Unlike changeDuration, this records no undo step, leaves the current time and panel alone, and
  // only logs bad input; loading uses it.
  if (!isValidLength(duration)) {
    FeedbackManager::log("Warning, ODAnimationManager setDuration: %g is not a valid duration", duration);
    return;
  }
  duration_ = duration;
}

void ODAnimationManager::setFramerate(double framerate)
{
  if (!isValidLength(framerate)) {
    FeedbackManager::log("Warning, ODAnimationManager setFramerate: %g is not a valid framerate", framerate);
    return;
  }
  framerate_ = framerate;
}

// ---- Time strings ----

std::string ODAnimationManager::stringForTime(double timeSeconds)
{
  // Infinities as well as NaN give "00:00".
  if (!std::isfinite(timeSeconds)) {
    FeedbackManager::log("Warning, stringForTime: timeSeconds is not a valid number (NaN)");
    return "00:00";
  }
  const bool negative = timeSeconds < 0.0;
  // Works in whole hundredths: 75.456 seconds gives 7546 hundredths, so 1 minute, 15 seconds and
  // 46, shown as "1:15:46"; 12.3 seconds gives "12:30", so the last field is hundredths, not
  // seconds.
  const long long hundredths = pf::roundedSaturatingCast<long long>(std::fabs(timeSeconds) * 100.0);
  const long long minutes = hundredths / 6000;
  const int seconds = static_cast<int>((hundredths / 100) % 60);
  const int fraction = static_cast<int>(hundredths % 100);
  char text[64];
  if (minutes <= 0) {
    // The minus sign appears only if rounding leaves something: -0.004 rounds to 0 hundredths and
    // shows "00:00", not "-00:00".
    std::snprintf(text, sizeof text, "%s%02d:%02d", negative && hundredths > 0 ? "-" : "", seconds, fraction);
  } else {
    std::snprintf(text, sizeof text, "%s%lld:%02d:%02d", negative ? "-" : "", minutes, seconds, fraction);
  }
  return text;
}

double ODAnimationManager::timeFromString(std::string_view text)
{
  const std::vector<std::string_view> parts = timeStringParts(text);
  double time = 0.0;
  if (parts.size() == 2) {
    time = pf::intValue(parts[0]) + pf::doubleValue(parts[1]) / 100.0;
  } else if (parts.size() == 3) {
    time = pf::intValue(parts[0]) * 60.0 + pf::intValue(parts[1]) + pf::doubleValue(parts[2]) / 100.0;
  } else {
    time = pf::doubleValue(text);
  }
  return std::isfinite(time) ? time : 0.0;
}

// Stricter than timeFromString: every piece must parse, more than three pieces fail, and on any
// failure time is left untouched. The seconds piece of a three-part text may carry a fraction.
bool ODAnimationManager::readTimeString(std::string_view text, double& time)
{
  std::vector<double> parts;
  for (const std::string_view piece : timeStringParts(text)) {
    double part = 0.0;
    if (!pf::parseDouble(piece, part)) {
      return false;
    }
    parts.push_back(part);
  }
  double read = 0.0;
  if (parts.size() == 1) {
    read = parts[0];
  } else if (parts.size() == 2) {
    read = parts[0] + parts[1] / 100.0;
  } else if (parts.size() == 3) {
    read = parts[0] * 60.0 + parts[1] + parts[2] / 100.0;
  } else {
    return false;
  }
  if (!std::isfinite(read)) {
    return false;
  }
  time = read;
  return true;
}

// ---- Panel actions ----

void ODAnimationManager::animationTimeChanged(const std::string& timeText)
{
  // Entries are clamped into the animation: with a 5 second duration, "9" becomes 5. When the
  // result equals the current time, the field is rewritten, so a rejected or out-of-range entry is
  // replaced by the shown time.
  const double time = std::clamp(timeFromString(timeText), 0.0, duration_);
  if (time != currentTime_) {
    setCurrentTime(time);
  } else if (panel_ != nullptr) {
    panel_->showCurrentTime(stringForTime(currentTime_));
  }
}

// Tag -1 jumps to the start and 1 to the end; any other tag keeps the current time, which the
// clamp still pulls back inside the duration.
void ODAnimationManager::animationTimeChangedWithTag(int tag)
{
  double time = currentTime_;
  if (tag == -1) {
    time = 0.0;
  } else if (tag == 1) {
    time = duration_;
  }
  time = std::clamp(time, 0.0, duration_);
  if (time != currentTime_) {
    setCurrentTime(time);
  }
}

void ODAnimationManager::animationDurationChanged(const std::string& durationText)
{
  changeDuration(timeFromString(durationText));
}

void ODAnimationManager::animationFramerateChanged(const std::string& framerateText)
{
  // The framerate field is read as a plain number, not as a time text.
  changeFramerate(pf::doubleValue(framerateText));
}

void ODAnimationManager::animationLoopChanged(bool loop)
{
  changeLoop(loop);
}

void ODAnimationManager::changeDuration(double duration)
{
  // A bad entry raises an alert and puts the stored duration back into the panel field.
  if (!isValidLength(duration)) {
    FeedbackManager::showNSAlert("Invalid animation duration", "Animation duration must be over zero.");
    if (panel_ != nullptr) {
      panel_->showDuration(stringForTime(duration_));
    }
    return;
  }
  // An unchanged value records no undo step and sends no notifications.
  if (duration == duration_) {
    return;
  }
  if (undoManager_ != nullptr) {
    const double old = duration_;
    // The closure holds the old value; revertDuration calls changeDuration, which registers a step
    // with the value it replaces in turn.
    undoManager_->registerUndo([this, old] { revertDuration(old); });
    setUndoActionName("change duration");
  }
  duration_ = duration;
  // The current time is pulled inside a shorter duration before the delegate and panel hear of the
  // change.
  if (currentTime_ > duration) {
    setCurrentTime(duration);
  }
  if (delegate_ != nullptr) {
    delegate_->animationPropertiesChanged();
  }
  if (panel_ != nullptr) {
    panel_->updateAnimatorItems();
    panel_->setNeedsDisplay();
  }
  updateInterface();
}

void ODAnimationManager::changeFramerate(double framerate)
{
  if (!isValidLength(framerate)) {
    FeedbackManager::showNSAlert("Invalid animation framerate", "Animation framerate must be over zero.");
    // Redrawing the panel fields puts the stored framerate back in place of the rejected text.
    updateInterface();
    return;
  }
  if (framerate == framerate_) {
    return;
  }
  if (undoManager_ != nullptr) {
    const double old = framerate_;
    undoManager_->registerUndo([this, old] { revertFramerate(old); });
    setUndoActionName("change framerate");
  }
  framerate_ = framerate;
  if (delegate_ != nullptr) {
    delegate_->animationPropertiesChanged();
  }
  if (isPlaying_) {
    // The new interval applies from a new timer.
    pause();
    play();
  }
  updateInterface();
  if (panel_ != nullptr) {
    panel_->setNeedsDisplay();
  }
}

void ODAnimationManager::changeLoop(bool loop)
{
  // An undo step is recorded only for a real change, but the panel is told either way so its
  // checkbox shows the stored state.
  if (loop != loop_) {
    if (undoManager_ != nullptr) {
      const bool old = loop_;
      undoManager_->registerUndo([this, old] { revertLoop(old); });
      setUndoActionName("change loop state");
    }
    loop_ = loop;
  }
  if (panel_ != nullptr) {
    panel_->showLoop(loop_);
  }
}

void ODAnimationManager::updateInterface()
{
  if (panel_ == nullptr) {
    return;
  }
  // The framerate is shown as an integer text.
  panel_->showFramerate(std::to_string(pf::saturatingCast<long long>(framerate_)));
  panel_->showDuration(stringForTime(duration_));
  panel_->showCurrentTime(stringForTime(currentTime_));
  panel_->showLoop(loop_);
  panel_->updateTime();
}

// ---- Registry ----

ODAnimator* ODAnimationManager::animatorForTarget(const ODAnimatorTarget* target) const
{
  // Returns the first animator on this target for any property; an empty identifier never matches.
  if (target == nullptr) {
    return nullptr;
  }
  const std::string identifier = target->persistentIdentifier();
  if (identifier.empty()) {
    return nullptr;
  }
  for (const auto& animator : animators_) {
    if (animator->targetPersistentIdentifier() == identifier) {
      return animator.get();
    }
  }
  return nullptr;
}

ODAnimator* ODAnimationManager::animatorForTarget(const ODAnimatorTarget* target, const std::string& propertyName) const
{
  if (target == nullptr) {
    return nullptr;
  }
  const std::string identifier = target->persistentIdentifier();
  return identifier.empty() ? nullptr : animatorWithIdentifier(identifier, propertyName);
}

ODAnimator* ODAnimationManager::animatorWithIdentifier(const std::string& identifier,
                                                       const std::string& propertyName) const
{
  // Linear scan that returns the first animator matching both identifier and property.
  for (const auto& animator : animators_) {
    if (animator->targetPersistentIdentifier() == identifier && animator->propertyName() == propertyName) {
      return animator.get();
    }
  }
  return nullptr;
}

ODAnimator* ODAnimationManager::addAnimatorForTarget(ODAnimatorTarget* target, const std::string& propertyName)
{
  // Each missing argument is logged separately before the single return below.
  if (target == nullptr) {
    FeedbackManager::log("Error, addAnimatorForTarget with target nil");
  }
  if (propertyName.empty()) {
    FeedbackManager::log("Error, addAnimatorForTarget with propertyName nil");
  }
  if (target == nullptr || propertyName.empty()) {
    return nullptr;
  }
  // A second animator for the same target and property is refused here.
  if (animatorForTarget(target, propertyName) != nullptr) {
    FeedbackManager::log("Error in addAnimatorForTarget, animator already exists for target %@ and property:%@",
                         target->persistentIdentifier(), propertyName);
    return nullptr;
  }
  auto animator = std::make_unique<ODAnimator>();
  animator->setValueDelegate(this);
  animator->setPropertyName(propertyName);
  animator->setTarget(target);
  if (undoManager_ != nullptr) {
    // The undo step removes the animator again by looking up the identifier and property keys that
    // revertAddingAnimator reads from this record.
    const pf::PlistValue::Dictionary record = animator->descriptionDictionary();
    undoManager_->registerUndo([this, record] { revertAddingAnimator(record); });
    setUndoActionName(pf::format("add %@ animation", target->animatorDisplayNameWithProperty("")));
  }
  // The raw pointer stays valid after the move because the list's unique_ptr still owns the same
  // object.
  ODAnimator* added = animator.get();
  animators_.push_back(std::move(animator));
  if (panel_ != nullptr) {
    panel_->updateAnimatorItems();
  }
  return added;
}

void ODAnimationManager::removeAnimator(ODAnimator* animator)
{
  if (animator == nullptr) {
    return;
  }
  const auto found = std::find_if(animators_.begin(), animators_.end(),
                                  [animator](const auto& entry) { return entry.get() == animator; });
  if (found == animators_.end()) {
    // Not ours: it may be gone already, so it is not read.
    FeedbackManager::log("Error, removeAnimator %@, animator not in the list", static_cast<const void*>(animator));
    return;
  }
  if (undoManager_ != nullptr) {
    // Snapshot taken while the animator still has its target, so the restoring step can rebuild
    // it.
    const pf::PlistValue::Dictionary record = animator->descriptionDictionary();
    undoManager_->registerUndo([this, record] { revertRemovingAnimator(record); });
    const ODAnimatorTarget* target = animator->target();
    setUndoActionName(
        pf::format("remove %@ animation", target != nullptr ? target->animatorDisplayNameWithProperty("") : ""));
  }
  // The target is detached before the animator is destroyed.
  animator->setTarget(nullptr);
  // Destroyed after the timeline has let go of its row.
  const std::unique_ptr<ODAnimator> removed = std::move(*found);
  animators_.erase(found);
  if (panel_ != nullptr) {
    panel_->updateAnimatorItems();
  }
}

// ---- Selection and timeline ----

void ODAnimationManager::selectAnimator(ODAnimator* animator)
{
  for (const auto& entry : animators_) {
    // Each animator's flag is rewritten: a null animator, or selection turned off, deselects every
    // one.
    entry->setSelected(entry.get() == animator && allowAnimatorSelection_);
  }
  if (panel_ == nullptr) {
    return;
  }
  const ODAnimatorKeyframe* selected = panel_->selectedKeyframe();
  // A keyframe belonging to another animator gives way to this animator's keyframe at the current
  // time, or to no selection; with no keyframe selected, nothing changes.
  if (selected != nullptr && selected->valueDelegate() != animator) {
    ODAnimatorKeyframe* atTime = animator != nullptr ? animator->keyFrameAtTime(currentTime_) : nullptr;
    if (atTime != nullptr) {
      panel_->selectKeyframe(atTime, animator);
    } else {
      panel_->selectKeyframe(nullptr, nullptr);
    }
  }
  panel_->setNeedsDisplay();
}

void ODAnimationManager::animatorParameterClicked(ODAnimator* animator)
{
  selectAnimator(animator);
  // A click on a null animator only clears the selection.
  if (animator != nullptr && delegate_ != nullptr) {
    delegate_->animationTimelineAnimatorClicked(animator);
  }
}

ODAnimatorKeyframe* ODAnimationManager::selectedKeyframe() const
{
  return panel_ != nullptr ? panel_->selectedKeyframe() : nullptr;
}

void ODAnimationManager::updateTimelineAnimators()
{
  for (const auto& animator : animators_) {
    if (animator->interfaceDelegate() != nullptr) {
      animator->interfaceDelegate()->updateInterface();
    }
  }
}

// Opens an undo group so every step of one edit undoes together; each call needs a matching
// finishChangingAnimator.
void ODAnimationManager::startChangingAnimator(ODAnimator*)
{
  if (undoManager_ != nullptr) {
    undoManager_->beginUndoGrouping();
  }
}

void ODAnimationManager::finishChangingAnimator(ODAnimator*)
{
  if (undoManager_ != nullptr) {
    undoManager_->endUndoGrouping();
  }
}

// ---- ODAnimatorDelegate ----

void ODAnimationManager::animatorChanged(ODAnimator*)
{
  // Any change to one animator re-applies all animators at the current time and refreshes the
  // panel.
  animateWithCurrentTime();
  updateInterface();
  if (panel_ != nullptr) {
    panel_->updateSelectedKeyframeInterface();
  }
}

void ODAnimationManager::storeAnimatorUndoState(const pf::PlistValue::Dictionary& state, ODAnimator* animator,
                                                const std::optional<std::string>& actionName)
{
  // Without an undo manager or an animator, the state is dropped silently.
  if (animator == nullptr || undoManager_ == nullptr) {
    return;
  }
  // Works on a copy, so the caller's state is untouched; the two keys overwrite any keys of the
  // same name in it.
  pf::PlistValue::Dictionary record = state;
  record.set(kIdentifierKey, pf::PlistValue(animator->targetPersistentIdentifier()));
  record.set(kPropertyKey, pf::PlistValue(animator->propertyName()));
  undoManager_->registerUndo([this, record] { revertAnimatorUndoState(record); });
  if (actionName) {
    setUndoActionName(*actionName);
  }
}

// ---- Undo steps ----

void ODAnimationManager::revertAnimatorUndoState(const pf::PlistValue::Dictionary& state)
{
  const std::string identifier = stringOf(state, kIdentifierKey);
  const std::string propertyName = stringOf(state, kPropertyKey);
  // An empty property name skips the lookup and is reported as not found.
  ODAnimator* animator = propertyName.empty() ? nullptr : animatorWithIdentifier(identifier, propertyName);
  if (animator == nullptr) {
    FeedbackManager::log("WARNING, revertAnimatorUndoState found no animator for property %@ on %@", propertyName,
                         identifier);
    return;
  }
  animator->revertUndoState(state);
}

void ODAnimationManager::revertAddingAnimator(const pf::PlistValue::Dictionary& record)
{
  // When no animator matches, the null result makes removeAnimator return at once.
  removeAnimator(animatorWithIdentifier(stringOf(record, kIdentifierKey), stringOf(record, kPropertyKey)));
}

void ODAnimationManager::revertRemovingAnimator(const pf::PlistValue::Dictionary& record)
{
  // The restored animator is a new object built from the record; if the delegate cannot find its
  // target, it joins the list with no target, and no duplicate check is made here.
  auto animator = std::make_unique<ODAnimator>();
  animator->loadDescriptionDictionary(record);
  ODAnimatorTarget* target =
      delegate_ != nullptr ? delegate_->animatorTargetWithIdentifier(animator->targetPersistentIdentifier()) : nullptr;
  if (target != nullptr) {
    animator->setTarget(target);
  }
  animator->setValueDelegate(this);
  ODAnimator* restored = animator.get();
  animators_.push_back(std::move(animator));
  // Registers removal of the restored animator as the reverse step.
  if (undoManager_ != nullptr) {
    const pf::PlistValue::Dictionary restoredRecord = restored->descriptionDictionary();
    undoManager_->registerUndo([this, restoredRecord] { revertAddingAnimator(restoredRecord); });
  }
  if (panel_ != nullptr) {
    panel_->updateAnimatorItems();
  }
  // Applies the restored animator at the current time and refreshes the panel.
  animatorChanged(restored);
}

void ODAnimationManager::revertDuration(double duration)
{
  changeDuration(duration);
}

void ODAnimationManager::revertFramerate(double framerate)
{
  changeFramerate(framerate);
}

void ODAnimationManager::revertLoop(bool loop)
{
  changeLoop(loop);
}

void ODAnimationManager::setUndoActionName(const std::string& actionName)
{
  // The name is set only while registration is on and no undo is running.
  if (undoManager_ != nullptr && undoManager_->isUndoRegistrationEnabled() && !undoManager_->isUndoing()) {
    undoManager_->setActionName(actionName);
  }
}

// ---- Records ----

pf::PlistValue::Dictionary ODAnimationManager::descriptionDictionary() const
{
  pf::PlistValue::Dictionary record{
      {"currentTime", pf::PlistValue(currentTime_)},
      {"duration", pf::PlistValue(duration_)},
      {"framerate", pf::PlistValue(framerate_)},
      {"loop", pf::PlistValue(loop_)},
  };
  // The "Animators" key is written only when there are animators; loading a record without it
  // keeps the existing list.
  if (!animators_.empty()) {
    pf::PlistValue::Array animators;
    animators.reserve(animators_.size());
    for (const auto& animator : animators_) {
      animators.emplace_back(animator->descriptionDictionary());
    }
    record.set("Animators", pf::PlistValue(std::move(animators)));
  }
  return record;
}

void ODAnimationManager::loadDescriptionDictionary(const pf::PlistValue::Dictionary& record)
{
  if (delegate_ == nullptr) {
    FeedbackManager::log("ERROR: ODAnimationManager loadDescriptionDictionary with no delegate set, nothing loaded.");
    return;
  }
  // Registration is turned off for the rest of the load and comes back when the optional is
  // destroyed on return; it is only disabled when it was on.
  std::optional<pf::UndoManager::ScopedDisabledRegistration> noUndo;
  if (undoManager_ != nullptr && undoManager_->isUndoRegistrationEnabled()) {
    noUndo.emplace(*undoManager_);
  }

  // Each missing key keeps the current value. Duration loads before the current time so the time
  // is checked against the loaded duration; a non-number reads as 0 and falls back to 1.
  if (const pf::PlistValue* value = record.find("duration")) {
    double duration = value->toDouble().value_or(0.0);
    if (!isValidLength(duration)) {
      FeedbackManager::log("Warning, loaded animation duration %g is invalid, set to 1", duration);
      duration = 1.0;
    }
    setDuration(duration);
  }
  if (const pf::PlistValue* value = record.find("currentTime")) {
    double time = value->toDouble().value_or(0.0);
    // Written as a negated range test so NaN fails it too; a time past the loaded duration resets
    // to 0.
    if (!(time >= 0.0 && time <= duration_)) {
      FeedbackManager::log("Warning, loaded animation current time %g is invalid, set to 0", time);
      time = 0.0;
    }
    setCurrentTime(time);
  }
  if (const pf::PlistValue* value = record.find("framerate")) {
    double framerate = value->toDouble().value_or(0.0);
    if (!isValidLength(framerate)) {
      FeedbackManager::log("Warning, loaded animation framerate %g is invalid, set to 10", framerate);
      framerate = 10.0;
    }
    setFramerate(framerate);
  }
  if (const pf::PlistValue* value = record.find("loop")) {
    // A value that does not read as a bool keeps the current loop state.
    setLoop(value->toBool().value_or(loop_));
  }
  if (const pf::PlistValue* value = record.find("Animators")) {
    // Old animators let go of their targets before they are destroyed.
    for (const auto& animator : animators_) {
      animator->setTarget(nullptr);
    }
    // The panel lets go of the old animators' rows while they are still alive.
    const std::vector<std::unique_ptr<ODAnimator>> replaced = std::move(animators_);
    // Leaves the list definitely empty, since a moved-from vector's contents are not guaranteed.
    animators_.clear();
    if (panel_ != nullptr) {
      panel_->updateAnimatorItems();
    }
    const pf::PlistValue::Array* records = value->asArray();
    // An "Animators" value that is not an array loads as an empty list, so the old animators are
    // removed and none are added.
    for (const pf::PlistValue& entry : records != nullptr ? *records : pf::PlistValue::Array()) {
      const pf::PlistValue::Dictionary* animatorRecord = entry.asDictionary();
      if (animatorRecord == nullptr) {
        FeedbackManager::log("Warning: Loading animators, skipped animator record %@", entry);
        continue;
      }
      auto animator = std::make_unique<ODAnimator>();
      animator->loadDescriptionDictionary(*animatorRecord);
      // The delegate was checked at the top, so it is not null here.
      ODAnimatorTarget* target = delegate_->animatorTargetWithIdentifier(animator->targetPersistentIdentifier());
      if (target == nullptr) {
        FeedbackManager::log(
            "Warning: Loading animators, failed to find animation target with identifier %@. Did not add animation",
            animator->targetPersistentIdentifier());
        continue;
      }
      // Two animators on one property would fight over it, and the registry finds only the first.
      if (animatorForTarget(target, animator->propertyName()) != nullptr) {
        FeedbackManager::log("Warning: Loading animators, skipped a second animator for %@ property %@",
                             animator->targetPersistentIdentifier(), animator->propertyName());
        continue;
      }
      animator->setTarget(target);
      animator->setValueDelegate(this);
      animators_.push_back(std::move(animator));
    }
    if (panel_ != nullptr) {
      panel_->updateAnimatorItems();
    }
  }
  // Shows the loaded settings once all values and animators are in place.
  updateInterface();
}

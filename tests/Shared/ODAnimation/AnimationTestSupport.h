/*
 * Test doubles for the animation manager. FakeTarget stores every property it is given as a
 * double. FakeAnimationDelegate resolves targets by persistent identifier from a vector it does
 * not own and counts the prepare, done and properties-changed callbacks. RecordingPanel keeps the
 * last text or flag shown for each panel field, plus the keyframe selection. RecordingAlerts makes
 * itself the FeedbackManager alert presenter for as long as it lives. Tests read the public fields
 * directly to see what the manager did.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/PlistValue.h"
#include "Shared/FeedbackManager/AlertPresenter.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/ODAnimation/ODAnimationManagerDelegate.h"
#include "Shared/ODAnimation/ODAnimationPanel.h"
#include "Shared/ODAnimation/ODAnimatorTarget.h"

// Fakes of the animation tests: a target holding its properties as numbers, a delegate that
// resolves targets by identifier and counts the brackets, a panel and an alert presenter that
// record what reaches them.

class FakeTarget : public ODAnimatorTarget {
public:
  explicit FakeTarget(std::string identifier) : identifier_(std::move(identifier)) {}

  bool animatorCanAnimateProperty(const std::string& propertyName) const override
  {
    // Only "value", "x" and "y" are animatable, and setting canAnimate to false refuses every
    // property.
    return canAnimate && (propertyName == "value" || propertyName == "x" || propertyName == "y");
  }
  void animatorSetProperty(const std::string& propertyName, const pf::PlistValue& value) override
  {
    // A value that does not convert to a number is stored as -1.0. The call still counts in sets,
    // so tests can tell a non-numeric set from no set at all.
    values[propertyName] = value.toDouble().value_or(-1.0);
    ++sets;
  }
  // Keeps the last flag per property. Tests read it with operator[], so a property that was never
  // flagged reads as false.
  void animatorProperty(const std::string& propertyName, bool setAnimated) override { animated[propertyName] = setAnimated; }
  std::string animatorDisplayNameWithProperty(const std::string& propertyName) const override
  {
    // As a pair names its axes; any other property is the whole value's.
    return propertyName == "x" || propertyName == "y" ? "Size " + propertyName : "Size";
  }
  std::string animatorOwnerDisplayName() const override { return "Shape"; }
  std::shared_ptr<const pf::Image> animatorIcon() const override { return nullptr; }
  std::string persistentIdentifier() const override { return identifier_; }
  std::weak_ptr<const void> animatorTargetLifetime() const override { return lifetime_.token(); }

  bool canAnimate = true;
  std::map<std::string, double> values;
  std::map<std::string, bool> animated;
  int sets = 0;

private:
  std::string identifier_;
  ODAnimatorTargetLifetime lifetime_;
};

class FakeAnimationDelegate : public ODAnimationManagerDelegate {
public:
  void animationChangePrepare() override { ++prepares; }
  void animationChangeDone() override { ++dones; }
  void animationPropertiesChanged() override { ++propertiesChanges; }
  ODAnimatorTarget* animatorTargetWithIdentifier(const std::string& identifier) override
  {
    // Linear search in vector order, so the first target with a matching identifier wins. An
    // unknown identifier such as "99 : Gone" yields nullptr.
    for (ODAnimatorTarget* target : targets) {
      if (target->persistentIdentifier() == identifier) {
        return target;
      }
    }
    return nullptr;
  }
  // Keeps every click in order, including repeats, so tests can compare the whole sequence.
  void animationTimelineAnimatorClicked(ODAnimator* animator) override { clicked.push_back(animator); }

  std::vector<ODAnimatorTarget*> targets;  // not owned
  std::vector<ODAnimator*> clicked;
  int prepares = 0;
  int dones = 0;
  int propertiesChanges = 0;
};

class RecordingPanel : public ODAnimationPanel {
public:
  void showPlaying(bool isPlaying) override { playing = isPlaying; }
  void showCurrentTime(const std::string& text) override { currentTime = text; }
  void showDuration(const std::string& text) override { duration = text; }
  void showFramerate(const std::string& text) override { framerate = text; }
  void showLoop(bool isLooping) override { loop = isLooping; }
  // The time, selection and redraw refreshes are deliberately no-ops; only itemUpdates is counted.
  void updateTime() override {}
  void updateAnimatorItems() override { ++itemUpdates; }
  void updateSelectedKeyframeInterface() override {}
  void setNeedsDisplay() override {}
  // Returns whatever selectKeyframe last stored, so the manager reads back its own selection.
  // Tests can also seed it by calling selectKeyframe directly.
  ODAnimatorKeyframe* selectedKeyframe() const override { return keyframe; }
  void selectKeyframe(ODAnimatorKeyframe* selected, ODAnimator* animator) override
  {
    keyframe = selected;
    keyframeAnimator = animator;
  }

  bool playing = false;
  std::string currentTime;
  std::string duration;
  std::string framerate;
  bool loop = false;
  int itemUpdates = 0;
  ODAnimatorKeyframe* keyframe = nullptr;
  ODAnimator* keyframeAnimator = nullptr;
};

class RecordingAlerts : public AlertPresenter {
public:
  // Registration lives for this object's lifetime. The destructor sets the presenter to null
  // rather than restoring any earlier one, and copying is deleted so two instances cannot share
  // the registration.
  RecordingAlerts() { FeedbackManager::setAlertPresenter(this); }
  ~RecordingAlerts() override { FeedbackManager::setAlertPresenter(nullptr); }
  RecordingAlerts(const RecordingAlerts&) = delete;
  RecordingAlerts& operator=(const RecordingAlerts&) = delete;
  // Each alert is kept as a (title, text) pair in arrival order.
  void presentAlert(const std::string& title, const std::string& text) override { alerts.emplace_back(title, text); }

  std::vector<std::pair<std::string, std::string>> alerts;
};

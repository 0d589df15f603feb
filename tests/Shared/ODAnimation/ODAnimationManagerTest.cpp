/*
 * Tests ODAnimationManager's time-string formatting and parsing, frame-stepped playback on a
 * manual run loop's timer, panel edits that alert on bad input and undo exactly, the animator
 * registry, and undo and redo of keyframe and animator edits. It also covers round-tripping and
 * repairing description dictionaries, and animator selection. The fixture connects one manager to
 * a fake delegate, a recording panel and an undo manager. tick() advances fake time by one frame
 * period per fire and samples the current time. A LogCapture lets tests count exact warning and
 * error lines.
 */
#include "Shared/ODAnimation/ODAnimationManager.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/ManualRunLoop.h"
#include "Platform/Numbers.h"
#include "Platform/UndoManager.h"
#include "Shared/ODAnimation/AnimationTestSupport.h"
#include "Shared/ODAnimation/ODAnimator.h"
#include "Shared/ODAnimation/ODAnimatorKeyframe.h"
#include "Support/LogCapture.h"

namespace {

using testsupport::LogCapture;

// A manager on a manual run loop with an undo manager, a recording panel and delegate, and two
// targets the delegate can find. Each edit runs as one pass of the loop (one undo step).
class AnimationManagerTest : public testing::Test {
protected:
  AnimationManagerTest()
  {
    // The run loop is made current before the manager is configured, and the destructor clears it
    // again.
    pf::RunLoop::setCurrent(&runLoop);
    // Only these two targets are findable. The loading tests rely on their identifiers "3 : Size"
    // and "4 : Angle".
    delegate.targets = {&size, &angle};
    manager.setDelegate(&delegate);
    manager.setUndoManager(&undo);
    manager.setPanel(&panel);
  }
  ~AnimationManagerTest() override
  {
    // Runs in the destructor body, before any member is destroyed, so the undo actions are dropped
    // while the manager and targets they refer to still exist.
    undo.removeAllActions();
    pf::RunLoop::setCurrent(nullptr);
  }

  template <class Edit>
  void edit(Edit&& action)
  {
    runLoop.runEvent(action);
  }
  // The times set by the next `ticks` timer fires.
  std::vector<double> tick(int ticks)
  {
    std::vector<double> times;
    for (int index = 0; index < ticks; ++index) {
      // Framerate is read on every iteration, so each step is exactly one current frame period,
      // for example 1/30 s at 30 fps. Each advance is expected to fire the timer once.
      runLoop.advance(1.0 / manager.framerate());
      times.push_back(manager.currentTime());
    }
    return times;
  }

  // Declared first and destroyed last, so it also captures lines logged while the other members
  // are torn down.
  LogCapture log;
  pf::ManualRunLoop runLoop;
  pf::UndoManager undo;
  FakeTarget size{"3 : Size"};
  FakeTarget angle{"4 : Angle"};
  FakeAnimationDelegate delegate;
  RecordingPanel panel;
  // Declared last and so destroyed first, before the panel, delegate, targets, undo manager and
  // run loop it points to.
  ODAnimationManager manager;
};

TEST(AnimationTimeStrings, WriteHundredthsRoundedAndReadEveryForm)
{
  LogCapture log;
  // Under a minute the form is "SS:hh", otherwise "M:SS:hh", rounded to hundredths. For example,
  // 0.999 becomes 100 hundredths ("01:00"), 59.999 becomes 6000 hundredths ("1:00:00"), and 0.125
  // becomes 13 hundredths. NaN prints as "00:00" and logs once.
  const std::vector<std::pair<double, std::string>> written{
      {7.5, "07:50"},      {75.25, "1:15:25"},   {0.0, "00:00"},     {0.999, "01:00"}, {59.999, "1:00:00"},
      {60.0, "1:00:00"},   {0.125, "00:13"},     {3599.99, "59:59:99"}, {std::nan(""), "00:00"},
  };
  for (const auto& [time, text] : written) {
    EXPECT_EQ(ODAnimationManager::stringForTime(time), text) << time;
  }
  EXPECT_EQ(log.count("Warning, stringForTime: timeSeconds is not a valid number (NaN)"), 1);

  // The last field is hundredths, so "0:5" is 0.05 s, while a lone number is plain seconds. The
  // lenient reading yields 0 for unreadable or overflowing text, and the test expects 1.0 for four
  // fields.
  const std::vector<std::pair<std::string, double>> read{
      {"1:05:50", 65.5}, {"12", 12.0}, {"00:00", 0.0}, {"07:50", 7.5}, {"0:5", 0.05},
      {"2.5", 2.5},      {"abc", 0.0}, {"1e999", 0.0}, {"1:2:3:4", 1.0}, {"", 0.0},
  };
  for (const auto& [text, time] : read) {
    EXPECT_DOUBLE_EQ(ODAnimationManager::timeFromString(text), time) << text;
  }
  // Every hundredth reads back as itself.
  for (int hundredths = 0; hundredths < 20000; hundredths += 37) {
    const double time = hundredths / 100.0;
    EXPECT_NEAR(ODAnimationManager::timeFromString(ODAnimationManager::stringForTime(time)), time, 1e-9) << time;
  }
}

TEST(AnimationTimeStrings, TheStrictReadingRefusesTextThatIsNotATime)
{
  // The strict reading trims surrounding spaces and accepts a leading minus.
  const std::vector<std::pair<std::string, double>> readable{
      {"1:05:50", 65.5}, {"12", 12.0}, {"07:50", 7.5}, {" 2.5 ", 2.5}, {"0:5", 0.05}, {"-1", -1.0},
  };
  for (const auto& [text, expected] : readable) {
    double time = -99.0;
    EXPECT_TRUE(ODAnimationManager::readTimeString(text, time)) << text;
    EXPECT_DOUBLE_EQ(time, expected) << text;
  }
  // On refusal the output must stay at the -99 sentinel, including for an empty field ("1::2"),
  // overflow ("1e999") and "nan".
  for (const std::string text : {"abc", "", "12px", "1e999", "1:2:3:4", "1::2", ":", "nan"}) {
    double time = -99.0;
    EXPECT_FALSE(ODAnimationManager::readTimeString(text, time)) << text;
    EXPECT_EQ(time, -99.0) << text;
  }
}

TEST_F(AnimationManagerTest, PlaybackStepsOneFrameAPerTickUpToTheEndThenWrapsOrStops)
{
  manager.setDuration(5.0);
  manager.setFramerate(30.0);
  manager.play();
  EXPECT_TRUE(panel.playing);
  // At 30 fps over 5 s, the 150th tick (index 149) lands exactly on 5.0, and the 151st wraps back
  // to 0 because looping is on by default.
  std::vector<double> times = tick(151);
  EXPECT_NEAR(times[0], 1.0 / 30.0, 1e-12);
  EXPECT_NEAR(times[148], 149.0 / 30.0, 1e-9);
  EXPECT_EQ(times[149], 5.0);  // the last frame shows the end itself
  EXPECT_EQ(times[150], 0.0);  // then the loop wraps

  manager.setLoop(false);
  // 4.99 + 1/30 passes the end, so without looping the time is held at 5.0, playback stops, and
  // the second tick finds no armed timer.
  manager.setCurrentTime(4.99);
  times = tick(2);
  EXPECT_EQ(times[0], 5.0);
  EXPECT_FALSE(manager.isPlaying());
  EXPECT_FALSE(panel.playing);
  EXPECT_EQ(runLoop.armedTimerCount(), 0u);

  // Playing again from the end starts over.
  manager.play();
  // Calling play() while at the end resets the time to 0 before the first frame.
  EXPECT_EQ(manager.currentTime(), 0.0);
  EXPECT_NEAR(tick(1)[0], 1.0 / 30.0, 1e-12);
  manager.pause();
  EXPECT_EQ(runLoop.armedTimerCount(), 0u);
}

TEST_F(AnimationManagerTest, PlaybackStaysOnTheFrameGridSoValuesShowNoRoundingNoise)
{
  ODAnimator* animator = manager.addAnimatorForTarget(&size, "value");
  animator->addKeyframeWithValue(150.0, 0.0);
  animator->addKeyframeWithValue(0.0, 5.0);
  manager.setDuration(5.0);
  struct Case {
    double framerate;
    int ticks;
  };
  // Each tick count stops just short of the 5 s end; for example, 30 × 5 − 1 = 149, and 12.5 fps
  // gives 62 frames (4.96 s). The exact equality with frame / framerate below would fail if times
  // were built by summing 1/framerate repeatedly.
  for (const Case& entry : {Case{30, 149}, Case{24, 119}, Case{25, 124}, Case{60, 299}, Case{12.5, 62}}) {
    SCOPED_TRACE(entry.framerate);
    manager.setFramerate(entry.framerate);
    manager.setCurrentTime(0.0);
    manager.play();
    const std::vector<double> times = tick(entry.ticks);
    manager.pause();
    for (int frame = 1; frame <= entry.ticks; ++frame) {
      ASSERT_EQ(times[static_cast<std::size_t>(frame - 1)], frame / entry.framerate) << "frame " << frame;
    }
  }
  // Stopped after 4.4 s at 30 frames per second, the value reads as the number it is, to the 15
  // significant digits that the value fields show.
  manager.setFramerate(30.0);
  manager.setCurrentTime(0.0);
  manager.play();
  // 132 ticks at 30 fps is 4.4 s. Between 150 at 0 s and 0 at 5 s, that gives 150 × (1 − 4.4/5) =
  // 18.
  tick(132);
  manager.pause();
  EXPECT_EQ(pf::formatG(size.values["value"], 15), "18");
  // A time off the grid (typed by the user) moves by whole frames from where it is.
  manager.setCurrentTime(1.005);
  manager.play();
  // The step continues from 1.005 itself rather than snapping to the nearest grid frame (31/30).
  EXPECT_NEAR(tick(1)[0], 1.005 + 1.0 / 30.0, 1e-12);
  manager.pause();
}

TEST_F(AnimationManagerTest, EveryTickAppliesTheEnabledAnimatorsInOneBracket)
{
  ODAnimator* sizeAnimator = manager.addAnimatorForTarget(&size, "value");
  sizeAnimator->addKeyframeWithValue(0.0, 0.0);
  sizeAnimator->addKeyframeWithValue(10.0, 1.0);
  ODAnimator* angleAnimator = manager.addAnimatorForTarget(&angle, "value");
  angleAnimator->addKeyframeWithValue(90.0, 0.0);
  // A disabled animator is never applied, so angle.sets stays 0 while it is off.
  angleAnimator->setEnabled(false);
  manager.setFramerate(10.0);
  manager.play();

  const int prepares = delegate.prepares;
  tick(3);
  // Every tick is one prepare/done bracket. After three ticks at 10 fps the time is 0.3 s, size (0
  // to 10 over 1 s) reads 3.0, and the panel shows "00:30".
  EXPECT_EQ(delegate.prepares - prepares, 3);
  EXPECT_EQ(delegate.dones, delegate.prepares);
  EXPECT_NEAR(size.values["value"], 3.0, 1e-9);
  EXPECT_EQ(angle.sets, 0);
  EXPECT_EQ(panel.currentTime, "00:30");

  // Enabling applies the current time at once; disabling leaves the value.
  angleAnimator->setEnabled(true);
  // Enabling applies the value for the current time at once, with no tick needed.
  EXPECT_EQ(angle.values["value"], 90.0);
  sizeAnimator->setEnabled(false);
  tick(1);
  EXPECT_NEAR(size.values["value"], 3.0, 1e-9);
}

TEST_F(AnimationManagerTest, AFramerateChangeWhilePlayingRestartsTheTimer)
{
  manager.setFramerate(10.0);
  manager.play();
  // The new framerate arrives as panel text. At 20 fps, 0.5 s of run-loop time fires the restarted
  // timer 10 times, and the properties change is reported once.
  edit([&] { manager.animationFramerateChanged("20"); });
  EXPECT_TRUE(manager.isPlaying());
  EXPECT_EQ(runLoop.armedTimerCount(), 1u);
  EXPECT_EQ(runLoop.advance(0.5), 10);
  EXPECT_NEAR(manager.currentTime(), 0.5, 1e-9);
  EXPECT_EQ(delegate.propertiesChanges, 1);
}

TEST_F(AnimationManagerTest, PanelEditsRefuseBadValuesWithAnAlertAndUndoExactly)
{
  RecordingAlerts alerts;
  manager.setCurrentTime(4.0);

  // Clearing panel.duration first proves the panel is re-sent the unchanged 5 s value after each
  // refusal.
  for (const char* text : {"0", "-3", "abc"}) {
    panel.duration.clear();
    manager.animationDurationChanged(text);
    EXPECT_EQ(manager.duration(), 5.0) << text;
    EXPECT_EQ(panel.duration, "05:00") << text;
  }
  manager.animationFramerateChanged("0");
  EXPECT_EQ(manager.framerate(), 30.0);
  EXPECT_EQ(panel.framerate, "30");
  // Three duration refusals plus one framerate refusal give four alerts, and none of them leaves
  // an undo step.
  ASSERT_EQ(alerts.alerts.size(), 4u);
  EXPECT_EQ(alerts.alerts[0], std::make_pair(std::string("Invalid animation duration"),
                                             std::string("Animation duration must be over zero.")));
  EXPECT_EQ(alerts.alerts[3], std::make_pair(std::string("Invalid animation framerate"),
                                             std::string("Animation framerate must be over zero.")));
  EXPECT_FALSE(undo.canUndo());

  // A duration shorter than the current time moves the time to the new end.
  edit([&] { manager.animationDurationChanged("02:50"); });
  EXPECT_EQ(manager.duration(), 2.5);
  EXPECT_EQ(manager.currentTime(), 2.5);
  EXPECT_EQ(undo.undoActionName(), "change duration");
  // Even the plain setter records an undo step, so undoing "3" returns to 5.004 and not to 2.5.
  edit([&] { manager.setDuration(5.004); });  // a plain setter, as a drag on the preview uses
  edit([&] { manager.animationDurationChanged("3"); });
  undo.undo();
  EXPECT_EQ(manager.duration(), 5.004);
  undo.redo();
  EXPECT_EQ(manager.duration(), 3.0);

  edit([&] { manager.animationLoopChanged(false); });
  EXPECT_EQ(undo.undoActionName(), "change loop state");
  undo.undo();
  EXPECT_TRUE(manager.loop());
  EXPECT_TRUE(panel.loop);

  edit([&] { manager.animationFramerateChanged("12.5"); });
  // The stored 12.5 fps is expected to show as "12" in the panel.
  EXPECT_EQ(panel.framerate, "12");
  undo.undo();
  EXPECT_EQ(manager.framerate(), 30.0);
}

TEST_F(AnimationManagerTest, TheTimeFieldAndTheEndButtonsStayInsideTheAnimation)
{
  // "1:00:00" is 60 s, clamped to the default 5 s duration. A negative time clamps to 0. Tag 1 and
  // any other positive tag (7) go to the end, tag −1 goes to the start, and NaN becomes 0.
  manager.animationTimeChanged("1:00:00");
  EXPECT_EQ(manager.currentTime(), 5.0);
  manager.animationTimeChanged("-2");
  EXPECT_EQ(manager.currentTime(), 0.0);
  manager.animationTimeChangedWithTag(1);
  EXPECT_EQ(manager.currentTime(), 5.0);
  manager.animationTimeChangedWithTag(7);
  EXPECT_EQ(manager.currentTime(), 5.0);
  manager.animationTimeChangedWithTag(-1);
  EXPECT_EQ(manager.currentTime(), 0.0);
  manager.setCurrentTime(std::nan(""));
  EXPECT_EQ(manager.currentTime(), 0.0);
}

TEST_F(AnimationManagerTest, TheRegistryRefusesMisuseWithTheLoggedReason)
{
  ODAnimator* first = manager.addAnimatorForTarget(&size, "x");
  ASSERT_NE(first, nullptr);
  // A second animator for the same target and property is refused with nullptr. A null target with
  // an empty property logs both reasons from one call.
  EXPECT_EQ(manager.addAnimatorForTarget(&size, "x"), nullptr);
  EXPECT_EQ(log.count("Error in addAnimatorForTarget, animator already exists for target 3 : Size and property:x"), 1);
  EXPECT_EQ(manager.addAnimatorForTarget(nullptr, ""), nullptr);
  EXPECT_EQ(log.count("Error, addAnimatorForTarget with target nil"), 1);
  EXPECT_EQ(log.count("Error, addAnimatorForTarget with propertyName nil"), 1);

  ODAnimator* second = manager.addAnimatorForTarget(&size, "y");
  // Without a property name, the first animator registered for the target ("x") is returned.
  EXPECT_EQ(manager.animatorForTarget(&size), first);
  EXPECT_EQ(manager.animatorForTarget(&size, "y"), second);
  EXPECT_EQ(manager.animatorForTarget(&angle), nullptr);

  ODAnimator stranger;
  // Removing an animator the manager never registered only logs and changes nothing.
  manager.removeAnimator(&stranger);
  EXPECT_EQ(log.countContaining("animator not in the list"), 1);
  manager.removeAnimator(second);
  // Removal clears the target's animated flag for that property.
  EXPECT_FALSE(size.animated["y"]);
  EXPECT_EQ(manager.animators().size(), 1u);
}

TEST_F(AnimationManagerTest, KeyframeAndAnimatorEditsUndoAndRedoByIdentifier)
{
  ODAnimator* animator = nullptr;
  edit([&] { animator = manager.addAnimatorForTarget(&size, "value"); });
  EXPECT_EQ(undo.undoActionName(), "add Size animation");
  edit([&] { animator->addKeyframeWithValue(1.0, 0.0); });
  EXPECT_EQ(undo.undoActionName(), "add Size keyframe");
  edit([&] { animator->addKeyframeWithValue(3.0, 2.0); });
  edit([&] { animator->keyFrameAtTime(2.0)->setTimeSeconds(4.0); });
  EXPECT_EQ(undo.undoActionName(), "change Size keyframe");

  // The first undo moves the keyframe back to 2.0 and the second removes it. Redo re-adds it with
  // its old id 1.
  undo.undo();
  EXPECT_NE(animator->keyFrameAtTime(2.0), nullptr);
  undo.undo();
  EXPECT_EQ(animator->keyFrames().size(), 1u);
  undo.redo();
  ASSERT_EQ(animator->keyFrames().size(), 2u);
  EXPECT_EQ(animator->keyFrames()[1]->keyframeId(), 1);

  // Id 0 is the first keyframe added, the one at 0.0 s with value 1.0.
  edit([&] { animator->removeKeyFrame(animator->keyFrameWithId(0)); });
  EXPECT_EQ(undo.undoActionName(), "remove Size keyframe");
  undo.undo();
  ASSERT_NE(animator->keyFrameWithId(0), nullptr);
  EXPECT_EQ(animator->keyFrameWithId(0)->doubleValue(), 1.0);

  edit([&] { animator->setEnabled(false); });
  EXPECT_EQ(undo.undoActionName(), "disable Size animation");
  undo.undo();
  EXPECT_TRUE(animator->enabled());

  // A keyframe of one axis is named as the timeline names that axis's row.
  ODAnimator* height = nullptr;
  edit([&] { height = manager.addAnimatorForTarget(&size, "y"); });
  edit([&] { height->addKeyframeWithValue(2.0, 0.0); });
  // The action name uses the target's per-axis display name, "Size y".
  EXPECT_EQ(undo.undoActionName(), "add Size y keyframe");
}

TEST_F(AnimationManagerTest, UndoingARemovalBringsTheAnimatorBackWithItsKeyframesOnItsTarget)
{
  ODAnimator* animator = manager.addAnimatorForTarget(&size, "value");
  animator->addKeyframeWithValue(1.0, 0.0);
  animator->addKeyframeWithValue(9.0, 1.0);
  animator->keyFrames()[0]->setEaseOutType(1);
  // Ends the current pass so the setup edits do not share an undo step with the removal below.
  runLoop.endPass();
  edit([&] { manager.removeAnimator(animator); });
  EXPECT_EQ(undo.undoActionName(), "remove Size animation");
  EXPECT_FALSE(size.animated["value"]);

  // The time is set before undoing so the restored animator must apply itself at 0.5 s
  // immediately.
  manager.setCurrentTime(0.5);
  undo.undo();
  ASSERT_EQ(manager.animators().size(), 1u);
  ODAnimator* restored = manager.animators()[0].get();
  EXPECT_EQ(restored->target(), &size);
  EXPECT_TRUE(size.animated["value"]);
  EXPECT_EQ(restored->keyFrames().size(), 2u);
  EXPECT_DOUBLE_EQ(size.values["value"], 3.0);  // eased out of the first keyframe, applied at once

  // Redo removes it once more, and undo brings it back again.
  undo.redo();
  EXPECT_TRUE(manager.animators().empty());
  undo.undo();
  ASSERT_EQ(manager.animators().size(), 1u);
  restored = manager.animators()[0].get();

  // Further edits of the restored animator are undoable again.
  edit([&] { restored->keyFrames()[1]->setDoubleValue(5.0); });
  undo.undo();
  EXPECT_EQ(restored->keyFrames()[1]->doubleValue(), 9.0);
}

TEST_F(AnimationManagerTest, RecordsRoundTripAndLoadingRepairsInvalidSettings)
{
  ODAnimator* animator = manager.addAnimatorForTarget(&size, "value");
  animator->addKeyframeWithValue(2.0, 1.0);
  manager.setDuration(8.0);
  manager.setCurrentTime(1.5);
  manager.setLoop(false);
  manager.setFramerate(24.0);
  // A manager with the same delegate resolves the target by identifier and writes back an equal
  // dictionary.
  const pf::PlistValue::Dictionary record = manager.descriptionDictionary();

  ODAnimationManager loaded;
  loaded.setDelegate(&delegate);
  loaded.loadDescriptionDictionary(record);
  EXPECT_EQ(loaded.descriptionDictionary(), record);
  ASSERT_EQ(loaded.animators().size(), 1u);
  EXPECT_EQ(loaded.animators()[0]->target(), &size);

  struct Repair {
    pf::PlistValue::Dictionary record;
    double duration;
    double currentTime;
    double framerate;
    const char* line;
  };
  // Absent keys keep the defaults (5 s duration, 0 current time, 30 fps). An invalid duration
  // becomes 1, a current time past the duration (7 > 5) becomes 0, and an invalid framerate (0 or
  // NaN) becomes 10 rather than 30.
  const std::vector<Repair> repairs{
      {{{"duration", pf::PlistValue(-2.0)}}, 1.0, 0.0, 30.0, "Warning, loaded animation duration -2 is invalid, set to 1"},
      {{{"duration", pf::PlistValue(5.0)}, {"currentTime", pf::PlistValue(7.0)}},
       5.0, 0.0, 30.0, "Warning, loaded animation current time 7 is invalid, set to 0"},
      {{{"framerate", pf::PlistValue(0.0)}}, 5.0, 0.0, 10.0, "Warning, loaded animation framerate 0 is invalid, set to 10"},
      {{{"framerate", pf::PlistValue(std::nan(""))}}, 5.0, 0.0, 10.0, "Warning, loaded animation framerate nan is invalid, set to 10"},
  };
  for (const Repair& repair : repairs) {
    SCOPED_TRACE(repair.line);
    ODAnimationManager repaired;
    repaired.setDelegate(&delegate);
    log.clear();
    repaired.loadDescriptionDictionary(repair.record);
    EXPECT_EQ(repaired.duration(), repair.duration);
    EXPECT_EQ(repaired.currentTime(), repair.currentTime);
    EXPECT_EQ(repaired.framerate(), repair.framerate);
    EXPECT_EQ(log.count(repair.line), 1);
  }
}

TEST_F(AnimationManagerTest, LoadingDropsAnimatorsWithoutTargetAndNeedsADelegate)
{
  // One entry names a target the delegate cannot find, and the other two are the same angle/value
  // pair, so only one animator is expected to survive.
  pf::PlistValue::Array animators{
      pf::PlistValue(pf::PlistValue::Dictionary{{"targetPersistentIdentifier", pf::PlistValue("99 : Gone")},
                                                {"propertyName", pf::PlistValue("value")}}),
      pf::PlistValue(pf::PlistValue::Dictionary{{"targetPersistentIdentifier", pf::PlistValue("4 : Angle")},
                                                {"propertyName", pf::PlistValue("value")}}),
      pf::PlistValue(pf::PlistValue::Dictionary{{"targetPersistentIdentifier", pf::PlistValue("4 : Angle")},
                                                {"propertyName", pf::PlistValue("value")}}),
  };
  const pf::PlistValue::Dictionary record{{"Animators", pf::PlistValue(animators)}};

  ODAnimationManager orphan;
  // Without a delegate nothing is loaded at all, not even the entries whose targets exist.
  orphan.loadDescriptionDictionary(record);
  EXPECT_TRUE(orphan.animators().empty());
  EXPECT_EQ(log.count("ERROR: ODAnimationManager loadDescriptionDictionary with no delegate set, nothing loaded."), 1);

  manager.loadDescriptionDictionary(record);
  ASSERT_EQ(manager.animators().size(), 1u);
  EXPECT_EQ(manager.animators()[0]->target(), &angle);
  EXPECT_EQ(log.count("Warning: Loading animators, failed to find animation target with identifier 99 : Gone. Did not "
                      "add animation"),
            1);
  // Loading is not recorded as an undoable edit.
  EXPECT_FALSE(undo.canUndo());
}

TEST_F(AnimationManagerTest, SelectingAnAnimatorMovesTheKeyframeSelectionToItsKeyframeAtTheCurrentTime)
{
  ODAnimator* sizeAnimator = manager.addAnimatorForTarget(&size, "value");
  ODAnimatorKeyframe* sizeKey = sizeAnimator->addKeyframeWithValue(1.0, 0.0);
  ODAnimator* angleAnimator = manager.addAnimatorForTarget(&angle, "value");
  ODAnimatorKeyframe* angleKey = angleAnimator->addKeyframeWithValue(1.0, 0.0);
  // The selection is seeded on the panel directly, as if the user had picked the size keyframe.
  panel.selectKeyframe(sizeKey, sizeAnimator);

  // Clicking selects the angle animator, deselects the size one, moves the keyframe selection to
  // angle's keyframe at the current time 0, and forwards the click to the delegate.
  manager.animatorParameterClicked(angleAnimator);
  EXPECT_TRUE(angleAnimator->selected());
  EXPECT_FALSE(sizeAnimator->selected());
  EXPECT_EQ(panel.keyframe, angleKey);
  EXPECT_EQ(delegate.clicked, std::vector<ODAnimator*>{angleAnimator});

  manager.setCurrentTime(1.0);
  // At 1.0 s the size animator has no keyframe, so the selection is cleared.
  manager.selectAnimator(sizeAnimator);
  EXPECT_EQ(panel.keyframe, nullptr);

  manager.setAllowAnimatorSelection(false);
  // With selection disallowed, selectAnimator leaves the animator unselected.
  manager.selectAnimator(sizeAnimator);
  EXPECT_FALSE(sizeAnimator->selected());
}

}  // namespace

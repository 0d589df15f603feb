/*
 * Tests the animation timeline. It covers the static tick-step functions, the mapping between x
 * and time, and how presses, drags, keys and the panel's fields edit keyframes, playback and
 * settings with undo. Most tests use a fixture that holds a real animation panel driven by a
 * manual run loop. Each user action goes through event(), and helpers read keyframe times, the
 * marker's time and row geometry back to check the result. Further tests cover row painting, the
 * predicate that thins the value curve, and the drawn transport icons.
 */
#include "Shared/ODAnimation/Timeline/ODTimelineView.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Platform/ManualRunLoop.h"
#include "Platform/UndoManager.h"
#include "Shared/ODAnimation/AnimationTestSupport.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/ODAnimation/ODAnimator.h"
#include "Shared/ODAnimation/ODAnimatorKeyframe.h"
#include "Shared/ODAnimation/Timeline/ODAnimationPanelView.h"
#include "Shared/ODAnimation/Timeline/ODSegmentedControl.h"
#include "Shared/ODAnimation/Timeline/ODTimelineAnimatorView.h"
#include "Shared/ODAnimation/Timeline/ODTimelineMarkerView.h"
#include "Shared/ODAnimation/Timeline/ODTransportIcons.h"
#include "Support/LogCapture.h"
#include "Support/OffscreenApplication.h"

namespace {

using testsupport::LogCapture;

// The step never goes below one frame, 1/framerate. At 100 points per second and 30 fps the step
// is 1/30. At 5 fps it is 0.2, and at 0.1 fps the frame of 10 s overrides the zoom's step of 5.
// The major unit depends only on the zoom: 60 below 10 points per second and 1 from there on.
TEST(TimelineScale, TickStepsFollowTheZoomAndNeverGoBelowAFrame)
{
  struct Case {
    double pointsPerSecond;
    double framerate;
    double step;
    double major;
  };
  // Each entry is points per second, framerate, the expected tick step in seconds, and the
  // expected major tick unit.
  const std::vector<Case> cases{
      {4, 30, 5, 60},     {5, 30, 1, 60},     {9.9, 30, 1, 60},  {10, 30, 0.5, 1},     {20, 30, 0.2, 1},
      {50, 30, 0.1, 1},   {100, 30, 1.0 / 30, 1}, {400, 30, 1.0 / 30, 1}, {100, 5, 0.2, 1}, {4, 0.1, 10, 60},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(testing::Message() << entry.pointsPerSecond << " points per second at " << entry.framerate);
    EXPECT_DOUBLE_EQ(ODTimelineView::tickStep(entry.pointsPerSecond, entry.framerate), entry.step);
    EXPECT_DOUBLE_EQ(ODTimelineView::majorTickUnit(entry.pointsPerSecond), entry.major);
  }
}

// An offscreen application, a manager on a manual run loop with undo, two fake targets, and the
// animation panel showing the manager. Every user action runs as one pass of the loop, so each
// is one undo step unless a drag groups more.
class TimelineTest : public testing::Test {
protected:
  // Qt's own notices (the offscreen platform's, the session's) would print.
  static QtMessageHandler quietQt()
  {
    // The handler drops every message. The previous handler is returned so TearDown can restore
    // it.
    return qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  }

  // The panel's manager reaches the fake targets through the delegate, and it records edits in
  // undo.
  TimelineTest()
  {
    // Installed first, so that every timer and event the manager or panel sets up lands on this
    // manual loop.
    pf::RunLoop::setCurrent(&runLoop);
    delegate.targets = {&size, &angle};
    manager.setDelegate(&delegate);
    manager.setUndoManager(&undo);
    panel.resize(900, 260);
    panel.setAnimationManager(&manager);
    panel.show();
    // Lets the shown and resized panel handle its pending events before a test measures positions.
    QCoreApplication::processEvents();
  }
  ~TimelineTest() override
  {
    // Detaches the panel and drops recorded undo actions before the members are destroyed in
    // reverse order. This way nothing still points at the manager or its animators when they go.
    panel.setAnimationManager(nullptr);
    undo.removeAllActions();
    pf::RunLoop::setCurrent(nullptr);
  }
  // Puts back the handler saved by quietQt when previousHandler_ was initialised.
  void TearDown() override { qInstallMessageHandler(previousHandler_); }

  template <class Action>
  void event(Action&& action)
  {
    // Runs the action as one pass of the manual loop, so whatever the manager records there groups
    // into one undo step.
    runLoop.runEvent(std::forward<Action>(action));
  }

  // An animator of the target's property with keyframes {time, value}, set up without undo.
  ODAnimator* animate(FakeTarget& target, const std::string& property, const std::vector<std::pair<double, double>>& keys)
  {
    ODAnimator* animator = nullptr;
    event([&] {
      animator = manager.addAnimatorForTarget(&target, property);
      for (const auto& [time, value] : keys) {
        animator->addKeyframeWithValue(value, time);
      }
    });
    // Clearing undo here keeps the setup out of the history, so a test's first undo reverts the
    // test's own action.
    undo.removeAllActions();
    return animator;
  }

  ODTimelineView& timeline() { return *panel.timelineView(); }
  ODTimelineAnimatorView* row(std::size_t index) { return timeline().timelineAnimatorViews().at(index); }
  // The middle of row `index` at time t, in the timeline's coordinates.
  QPoint at(std::size_t index, double time)
  {
    // The y value of 19 is half of a row's 38-point height. With a row top of 5 and a spacing of
    // 34, row 1's middle is at y 58.
    return QPoint(static_cast<int>(std::lround(timeline().positionForTime(time))),
                  ODTimelineView::kRowTop + ODTimelineView::kRowSpacing * static_cast<int>(index) + 19);
  }

  void press(QPoint point, Qt::KeyboardModifiers modifiers = {})
  {
    event([&] { QTest::mousePress(&timeline(), Qt::LeftButton, modifiers, point); });
  }
  void drag(QPoint point, Qt::KeyboardModifiers modifiers = {})
  {
    event([&] {
      // A move with no button changing but the left button still held. This is how the timeline
      // sees a drag between press and release.
      QMouseEvent move(QEvent::MouseMove, point, timeline().mapToGlobal(point), Qt::NoButton, Qt::LeftButton, modifiers);
      QApplication::sendEvent(&timeline(), &move);
    });
  }
  void release(QPoint point, Qt::KeyboardModifiers modifiers = {})
  {
    event([&] { QTest::mouseRelease(&timeline(), Qt::LeftButton, modifiers, point); });
  }
  void key(Qt::Key key)
  {
    event([&] { QTest::keyClick(&timeline(), key); });
  }
  void type(QLineEdit* field, const QString& text)
  {
    event([&] {
      // Selecting all first makes the typed text replace the field's contents. Return then commits
      // it.
      field->selectAll();
      QTest::keyClicks(field, text);
      QTest::keyClick(field, Qt::Key_Return);
    });
  }
  // Returns the times in the animator's own keyframe order, not sorted. A copy made by a drag
  // therefore shows up at the end.
  std::vector<double> times(const ODAnimator* animator)
  {
    std::vector<double> result;
    for (const auto& keyframe : animator->keyFrames()) {
      result.push_back(keyframe->timeSeconds());
    }
    return result;
  }
  double markerTime()
  {
    const ODTimelineMarkerView* marker = timeline().timeMarkerView();
    // Converts the centre of the marker widget back to time, so a test sees where the marker is
    // drawn rather than the manager's value.
    return timeline().timeForPosition(marker->x() + marker->width() / 2.0);
  }

  // Declared first so that it is initialised first: the quiet handler is in place before the
  // application below prints anything.
  QtMessageHandler previousHandler_ = quietQt();
  int argc_ = 1;
  char name_[9] = "ui_tests";
  // The array ends with a null entry after the single argument, following the argv convention.
  char* argv_[2] = {name_, nullptr};
  QApplication application_{argc_, argv_};
  LogCapture log;
  RecordingAlerts alerts;
  pf::ManualRunLoop runLoop;
  pf::UndoManager undo;
  FakeTarget size{"3 : Size"};
  FakeTarget angle{"4 : Angle"};
  FakeAnimationDelegate delegate;
  ODAnimationManager manager;
  ODAnimationPanelView panel;
};

// A bare view, not the panel's, so its width can be set freely.
TEST_F(TimelineTest, TimeAndPositionMapOntoTheAxisAtFrameResolution)
{
  ODTimelineView view;
  view.resize(670, 100);
  EXPECT_DOUBLE_EQ(view.duration(), 1.0);  // without a manager
  view.setAnimationManager(&manager);
  // With 2.5 s at x 410 and time 0 at x 160, this width gives 100 points per second for the
  // default 5 s duration.
  EXPECT_DOUBLE_EQ(view.positionForTime(2.5), 410.0);
  // Times are clamped and snapped to the nearest frame. At 30 fps, x 164 is 0.04 s, which is 1.2
  // frames and rounds to 1/30. x 161 is 0.01 s, which rounds to 0. x 100 and x 700 fall outside
  // the axis and clamp to 0 and 5.
  const std::vector<std::pair<double, double>> presses{
      {164, 1.0 / 30}, {161, 0.0}, {100, 0.0}, {700, 5.0}, {410, 2.5}, {160, 0.0}};
  for (const auto& [x, time] : presses) {
    SCOPED_TRACE(testing::Message() << "x = " << x);
    EXPECT_NEAR(view.timeForPosition(x), time, 1e-12);
  }
  // The framerate arrives as text, as it would from the panel's field.
  event([&] { manager.animationFramerateChanged("10"); });
  EXPECT_NEAR(view.timeForPosition(164), 0.0, 1e-12);   // 0.04 s snaps to the frame at 0
  EXPECT_NEAR(view.timeForPosition(176), 0.2, 1e-12);   // 0.16 s snaps to 0.2
  view.resize(100, 100);  // no room for an axis: every x is time 0
  EXPECT_DOUBLE_EQ(view.timeForPosition(400), 0.0);
  view.setAnimationManager(nullptr);
}

TEST_F(TimelineTest, RowsFollowTheAnimatorsAndSetTheContentHeight)
{
  ODTimelineView view;
  view.resize(670, 10);
  view.setAnimationManager(&manager);
  // An empty timeline still reports 43.
  EXPECT_EQ(view.contentHeight(), 43);
  ODAnimator* sizeX = animate(size, "x", {{0, 1}});
  animate(size, "y", {{0, 2}});
  animate(angle, "value", {{0, 3}});
  // The panel's timeline and this one both follow the manager, which tells only its panel.
  view.updateAnimatorItems();
  ASSERT_EQ(view.timelineAnimatorViews().size(), 3u);
  // Rows are 38 tall and start 34 apart, so they overlap by 4. The third row starts at 5 + 2 × 34
  // = 73.
  EXPECT_EQ(view.contentHeight(), 119);
  EXPECT_EQ(view.height(), 119);
  for (std::size_t index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    const ODTimelineAnimatorView* shown = view.timelineAnimatorViews()[index];
    EXPECT_EQ(shown->geometry(), QRect(0, 5 + 34 * static_cast<int>(index), 670, 38));
    // Rows 0 and 2 carry the flag, and row 1 does not.
    EXPECT_EQ(shown->alternatingRowFlag(), index % 2 == 0);
    EXPECT_EQ(shown->timelineAnimator(), manager.animators()[index].get());
  }
  EXPECT_EQ(view.timelineAnimatorViews()[0]->parameterName(), "Size x");
  EXPECT_EQ(view.timelineAnimatorViews()[0]->ownerName(), "Shape");

  // The panel's rows: the remove button removes through the manager, and undo brings a row back.
  ASSERT_EQ(timeline().timelineAnimatorViews().size(), 3u);
  // Removing the first row shifts the others up. The former row 1 then takes y 5 and the
  // alternating flag of row 0.
  event([&] { row(0)->removeButton()->click(); });
  EXPECT_EQ(manager.animators().size(), 2u);
  ASSERT_EQ(timeline().timelineAnimatorViews().size(), 2u);
  EXPECT_EQ(row(0)->timelineAnimator()->propertyName(), "y");
  EXPECT_EQ(row(0)->y(), 5);
  EXPECT_TRUE(row(0)->alternatingRowFlag());
  EXPECT_EQ(undo.undoActionName(), "remove Size animation");
  event([&] { undo.undo(); });
  ASSERT_EQ(timeline().timelineAnimatorViews().size(), 3u);
  EXPECT_EQ(row(2)->timelineAnimator()->propertyName(), "x");
  // The restored animator is placed last and is wired to its new row as that row's interface
  // delegate.
  EXPECT_EQ(row(2)->timelineAnimator()->interfaceDelegate(), row(2));
  EXPECT_NE(sizeX, nullptr);

  // Inside a taller scroll area the content fills it.
  QScrollArea scroll;
  scroll.resize(700, 300);
  view.setScrollView(&scroll);
  // The 300-tall scroll area yields 299 rather than the rows' 119.
  EXPECT_EQ(view.contentHeight(), 299);
  view.setAnimationManager(nullptr);
  EXPECT_TRUE(view.timelineAnimatorViews().empty());
}

TEST_F(TimelineTest, APressSelectsAKeyframeOrScrubsTheTime)
{
  ODAnimator* animator = animate(size, "value", {{1, 10}, {3, 30}});
  ODAnimatorKeyframe* first = animator->keyFrames()[0].get();

  // Three points to the right of the keyframe still hits it. The press also moves the current time
  // to the keyframe's 1 s.
  press(at(0, 1) + QPoint(3, 0));
  EXPECT_EQ(timeline().selectedKeyFrame(), first);
  EXPECT_EQ(manager.currentTime(), 1.0);
  EXPECT_EQ(delegate.clicked, std::vector<ODAnimator*>{animator});
  EXPECT_FALSE(panel.keyframeControls()->isHidden());
  // Times read as seconds and hundredths, so "01:00" is 1 s and "02:50" is 2.5 s.
  EXPECT_EQ(panel.keyframeTimeField()->text(), "01:00");
  EXPECT_EQ(panel.keyframeValueField()->text(), "10");
  EXPECT_FALSE(panel.easeInSelector()->isEnabled());  // nothing before the first keyframe
  EXPECT_EQ(panel.easeInSelector()->selectedSegment(), -1);
  EXPECT_TRUE(panel.easeOutSelector()->isEnabled());
  EXPECT_EQ(panel.easeOutSelector()->selectedSegment(), 0);  // linear
  release(at(0, 1));

  // Empty timeline: the selection goes and the time follows the mouse, snapped to frames.
  press(at(0, 2) + QPoint(0, 60));
  EXPECT_EQ(timeline().selectedKeyFrame(), nullptr);
  EXPECT_TRUE(panel.keyframeControls()->isHidden());
  EXPECT_NEAR(manager.currentTime(), 2.0, 0.02);
  drag(at(0, 2.5) + QPoint(0, 60));
  EXPECT_NEAR(manager.currentTime(), 2.5, 1e-9);
  // Linear between 10 at 1 s and 30 at 3 s, so at 2.5 s the value is 10 + 0.75 × 20 = 25.
  EXPECT_NEAR(size.values["value"], 25.0, 1e-9);
  EXPECT_EQ(panel.currentTimeField()->text(), "02:50");
  EXPECT_NEAR(markerTime(), 2.5, 1e-9);
  release(at(0, 2.5));
  EXPECT_FALSE(undo.canUndo());  // scrubbing is no edit
}

TEST_F(TimelineTest, DraggingAKeyframeIsOneUndoStepAndWaitsAtAnOccupiedTime)
{
  ODAnimator* animator = animate(size, "value", {{1, 10}, {3, 30}});
  press(at(0, 1));
  drag(at(0, 1.5));
  drag(at(0, 2));
  // The drag moves the keyframe through 1.5 and 2. A move onto a time another keyframe holds is
  // refused, so the keyframe stays at its last free time.
  drag(at(0, 3));  // taken by the other keyframe: the dragged one stays at 2
  EXPECT_EQ(times(animator), (std::vector<double>{2, 3}));
  EXPECT_EQ(manager.currentTime(), 3.0);  // the marker still follows the mouse
  release(at(0, 3));
  // The drag's grouping is closed on release, and undo then reverts the whole drag to 1 s in one
  // step.
  EXPECT_EQ(undo.groupingLevel(), 0);
  EXPECT_EQ(panel.keyframeTimeField()->text(), "02:00");

  event([&] { undo.undo(); });
  EXPECT_EQ(times(animator), (std::vector<double>{1, 3}));
  EXPECT_FALSE(undo.canUndo());
  event([&] { undo.redo(); });
  EXPECT_EQ(times(animator), (std::vector<double>{2, 3}));
}

class TimelineCopyDragTest : public TimelineTest, public testing::WithParamInterface<Qt::KeyboardModifier> {};

TEST_P(TimelineCopyDragTest, LeavesThePressedKeyframeAndMovesOneCopy)
{
  ODAnimator* animator = animate(size, "value", {{1, 10}, {3, 30}});
  ODAnimatorKeyframe* original = animator->keyFrames()[0].get();
  event([&] { original->setEaseOutType(1); });
  undo.removeAllActions();

  // Run once with Alt held and once with Ctrl held. The original keeps its time, and the copy
  // takes the pressed keyframe's value and ease-out type.
  press(at(0, 1), GetParam());
  // A move that does not change the time makes no copy.
  drag(at(0, 1), GetParam());  // no time change: no copy yet
  EXPECT_EQ(animator->keyFrames().size(), 2u);
  drag(at(0, 2), GetParam());
  drag(at(0, 2.5), GetParam());
  release(at(0, 2.5), GetParam());
  EXPECT_EQ(times(animator), (std::vector<double>{1, 3, 2.5}));
  const ODAnimatorKeyframe* copy = timeline().selectedKeyFrame();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy->timeSeconds(), 2.5);
  EXPECT_EQ(copy->doubleValue(), 10.0);
  EXPECT_EQ(copy->easeOutType(), 1);

  event([&] { undo.undo(); });
  EXPECT_EQ(times(animator), (std::vector<double>{1, 3}));
  // Undo removes the copy that was selected, so the selection and the keyframe controls go with
  // it.
  EXPECT_EQ(timeline().selectedKeyFrame(), nullptr);  // the copy is gone, and so is its selection
  EXPECT_TRUE(panel.keyframeControls()->isHidden());
}

INSTANTIATE_TEST_SUITE_P(AltOrCtrl, TimelineCopyDragTest, testing::Values(Qt::AltModifier, Qt::ControlModifier));

TEST_F(TimelineTest, DeleteRemovesTheKeyframeAndWithTheLastOneTheAnimation)
{
  // Each key runs the same sequence on a fresh animator. The previous pass removes its animator
  // and clears undo at the end.
  for (const Qt::Key deleteKey : {Qt::Key_Delete, Qt::Key_Backspace}) {
    SCOPED_TRACE(deleteKey);
    ODAnimator* animator = animate(size, "value", {{1, 10}, {3, 30}});
    press(at(0, 3));
    release(at(0, 3));
    key(deleteKey);
    EXPECT_EQ(times(animator), std::vector<double>{1});
    EXPECT_EQ(timeline().selectedKeyFrame(), nullptr);
    event([&] { undo.undo(); });
    EXPECT_EQ(times(animator), (std::vector<double>{1, 3}));

    event([&] { undo.redo(); });
    press(at(0, 1));
    release(at(0, 1));
    key(deleteKey);  // the last keyframe takes its animator along
    EXPECT_TRUE(manager.animators().empty());
    EXPECT_TRUE(timeline().timelineAnimatorViews().empty());
    event([&] { undo.undo(); });
    ASSERT_EQ(timeline().timelineAnimatorViews().size(), 1u);
    EXPECT_EQ(times(row(0)->timelineAnimator()), std::vector<double>{1});

    // With no keyframe selected, Delete removes the row's animator after a click on its label.
    event([&] { row(0)->parameterSelectButton()->click(); });
    EXPECT_TRUE(row(0)->timelineAnimator()->selected());
    key(deleteKey);
    EXPECT_TRUE(manager.animators().empty());
    undo.removeAllActions();
  }
  // Three key presses in each of the two passes make six logged key events.
  EXPECT_EQ(log.countContaining("TimelineView key event! code:"), 6);
}

TEST_F(TimelineTest, PlaybackRunsOnTheClockAndAPressPausesItUntilRelease)
{
  ODAnimator* animator = animate(size, "value", {{0, 0}, {5, 50}});
  event([&] { panel.playButton()->click(); });
  EXPECT_TRUE(manager.isPlaying());
  EXPECT_EQ(panel.playButton()->text(), "Pause");
  // Three 1/30 s frames make 0.1 s. The extra nanosecond makes the third frame due. The value
  // ramps from 0 to 50 over 5 s, so it reads 1.0.
  runLoop.advance(3.0 / 30.0 + 1e-9);
  EXPECT_NEAR(manager.currentTime(), 0.1, 1e-9);
  EXPECT_EQ(panel.currentTimeField()->text(), "00:10");
  EXPECT_NEAR(size.values["value"], 1.0, 1e-9);
  EXPECT_NEAR(markerTime(), 0.1, 1e-9);

  // A press on a keyframe while playing selects it and pauses without moving the time; a drag
  // moves the keyframe but not the time; the release plays on.
  press(at(0, 5));
  EXPECT_FALSE(manager.isPlaying());
  EXPECT_NEAR(manager.currentTime(), 0.1, 1e-9);
  drag(at(0, 4));
  EXPECT_NEAR(manager.currentTime(), 0.1, 1e-9);
  EXPECT_EQ(times(animator), (std::vector<double>{0, 4}));
  release(at(0, 4));
  EXPECT_TRUE(manager.isPlaying());
  // After the release, playback goes on from 0.1 s, so one more frame gives 4/30 s.
  runLoop.advance(1.0 / 30.0);
  EXPECT_NEAR(manager.currentTime(), 4.0 / 30.0, 1e-9);

  key(Qt::Key_Space);
  EXPECT_FALSE(manager.isPlaying());
  EXPECT_EQ(panel.playButton()->text(), "Play");
  // While paused, no timer stays armed on the loop.
  EXPECT_EQ(runLoop.armedTimerCount(), 0u);
  key(Qt::Key_Space);
  EXPECT_TRUE(manager.isPlaying());
  event([&] { panel.playButton()->click(); });
  EXPECT_FALSE(manager.isPlaying());
}

TEST_F(TimelineTest, PanelFieldsEditTheAnimationWithAlertsAndUndo)
{
  EXPECT_EQ(panel.durationField()->text(), "05:00");
  EXPECT_EQ(panel.framerateField()->text(), "30");
  EXPECT_TRUE(panel.loopButton()->isChecked());

  // Rejected values raise an alert, put the field's text back, and record no undo step.
  type(panel.durationField(), "0");
  EXPECT_EQ(alerts.alerts, (std::vector<std::pair<std::string, std::string>>{
                               {"Invalid animation duration", "Animation duration must be over zero."}}));
  EXPECT_EQ(panel.durationField()->text(), "05:00");
  type(panel.framerateField(), "-3");
  EXPECT_EQ(alerts.alerts.back().first, "Invalid animation framerate");
  EXPECT_EQ(panel.framerateField()->text(), "30");
  EXPECT_FALSE(undo.canUndo());

  event([&] { panel.goToEndButton()->click(); });
  EXPECT_EQ(manager.currentTime(), 5.0);
  // Shortening the duration to 2.5 s pulls the current time, which was at the old end of 5 s, back
  // to the new end.
  type(panel.durationField(), "02:50");
  EXPECT_EQ(manager.duration(), 2.5);
  EXPECT_EQ(manager.currentTime(), 2.5);
  EXPECT_NEAR(markerTime(), 2.5, 1e-9);
  type(panel.framerateField(), "24");
  EXPECT_EQ(manager.framerate(), 24.0);
  event([&] { panel.loopButton()->click(); });
  EXPECT_FALSE(manager.loop());
  // With three parts the text reads as minutes, seconds and hundredths. One minute is past the 2.5
  // s end, so it is clamped.
  type(panel.currentTimeField(), "1:00:00");  // a minute, past the end: clamped
  EXPECT_EQ(manager.currentTime(), 2.5);
  type(panel.currentTimeField(), "01:25");
  EXPECT_EQ(manager.currentTime(), 1.25);
  event([&] { panel.goToStartButton()->click(); });
  EXPECT_EQ(manager.currentTime(), 0.0);

  // Three undos revert the loop, the framerate and the duration, in that order. The current-time
  // moves in between were not undo steps.
  event([&] { undo.undo(); });
  EXPECT_TRUE(manager.loop());
  EXPECT_TRUE(panel.loopButton()->isChecked());
  event([&] { undo.undo(); });
  EXPECT_EQ(panel.framerateField()->text(), "30");
  event([&] { undo.undo(); });
  EXPECT_EQ(manager.duration(), 5.0);
  EXPECT_EQ(panel.durationField()->text(), "05:00");
  // Still only the two alerts raised by the rejected values at the start.
  EXPECT_EQ(alerts.alerts.size(), 2u);
}

TEST_F(TimelineTest, TheKeyframeEditorChangesTheSelectedKeyframe)
{
  ODAnimator* animator = animate(size, "value", {{1, 10}, {3, 30}, {4, 40}});
  ODAnimatorKeyframe* middle = animator->keyFrames()[1].get();
  press(at(0, 3));
  release(at(0, 3));
  ASSERT_EQ(timeline().selectedKeyFrame(), middle);
  EXPECT_TRUE(panel.easeInSelector()->isEnabled());
  // The ease-in selector shows linear, type 0, as segment 1, and clicking segment 0 sets type 1.
  // The ease-out selector shows type 0 as segment 0.
  EXPECT_EQ(panel.easeInSelector()->selectedSegment(), 1);  // linear
  EXPECT_EQ(panel.easeOutSelector()->selectedSegment(), 0);

  type(panel.keyframeTimeField(), "02:50");
  EXPECT_EQ(middle->timeSeconds(), 2.5);
  // Clamped to the 5 s duration. The keyframe is then the last one, after the one at 4 s.
  type(panel.keyframeTimeField(), "9:00");  // past the end: the duration
  EXPECT_EQ(middle->timeSeconds(), 5.0);
  type(panel.keyframeValueField(), "12.5");
  EXPECT_EQ(middle->doubleValue(), 12.5);
  EXPECT_EQ(panel.keyframeValueField()->text(), "12.5");
  event([&] { QTest::mouseClick(panel.easeInSelector()->segmentButton(0), Qt::LeftButton); });
  EXPECT_EQ(middle->easeInType(), 1);
  EXPECT_FALSE(panel.easeOutSelector()->isEnabled());  // at 5 s nothing follows

  event([&] { undo.undo(); });
  EXPECT_EQ(middle->easeInType(), 0);
  EXPECT_EQ(panel.easeInSelector()->selectedSegment(), 1);
  event([&] { undo.undo(); });
  EXPECT_EQ(middle->doubleValue(), 30.0);
  EXPECT_EQ(panel.keyframeValueField()->text(), "30");
  // Two time edits were made, so it takes two undos to get back from 5 s to 3 s.
  event([&] { undo.undo(); });
  event([&] { undo.undo(); });
  EXPECT_EQ(middle->timeSeconds(), 3.0);

  event([&] { panel.keyframeRemoveButton()->click(); });
  EXPECT_EQ(times(animator), (std::vector<double>{1, 4}));
}

TEST_F(TimelineTest, UnreadableKeyframeEditorTextLeavesTheKeyframeAndIsLogged)
{
  ODAnimator* animator = animate(size, "value", {{1, 10}, {3, 30}});
  ODAnimatorKeyframe* second = animator->keyFrames()[1].get();
  press(at(0, 3));
  release(at(0, 3));
  ASSERT_EQ(timeline().selectedKeyFrame(), second);
  const unsigned long long before = undo.contentState();

  // The texts cover letters, a unit suffix, an overflowing exponent, a misplaced separator and a
  // blank.
  for (const QString& text : {QString("abc"), QString("12px"), QString("1e999"), QString("1::2"), QString(" ")}) {
    SCOPED_TRACE(text.toStdString());
    LogCapture log;
    type(panel.keyframeTimeField(), text);
    EXPECT_EQ(second->timeSeconds(), 3.0);
    EXPECT_EQ(panel.keyframeTimeField()->text(), "03:00");
    EXPECT_EQ(log.count("Warning, could not read the keyframe time '" + text.toStdString() + "', keeping 03:00"), 1);
    type(panel.keyframeValueField(), text);
    EXPECT_EQ(second->doubleValue(), 30.0);
    EXPECT_EQ(panel.keyframeValueField()->text(), "30");
    EXPECT_EQ(log.count("Warning, could not read the keyframe value '" + text.toStdString() + "', keeping 30"), 1);
  }
  // contentState is compared to show that no rejected edit reached the undo history.
  EXPECT_EQ(undo.contentState(), before);  // nothing was recorded

  // The readable forms still edit the keyframe.
  type(panel.keyframeTimeField(), " 2.5 ");
  EXPECT_EQ(second->timeSeconds(), 2.5);
  type(panel.keyframeValueField(), "-4e1");
  EXPECT_EQ(second->doubleValue(), -40.0);
}

TEST_F(TimelineTest, RowsShowTheToggleTheWarningAndTheirHover)
{
  ODAnimator* animator = animate(size, "value", {{1, 10}});
  ODTimelineAnimatorView* shown = row(0);
  // While enabled and not hovered, both the toggle and the remove button stay hidden.
  EXPECT_TRUE(shown->enableToggleButton()->isHidden());  // enabled and not hovered
  EXPECT_TRUE(shown->removeButton()->isHidden());
  EXPECT_FALSE(shown->showsWarning());

  event([&] { shown->enableToggleButtonPressed(); });
  EXPECT_FALSE(animator->enabled());
  EXPECT_FALSE(shown->enableToggleButton()->isHidden());  // off: always shown
  EXPECT_FALSE(shown->enableToggleButton()->isChecked());
  event([&] { undo.undo(); });
  EXPECT_TRUE(animator->enabled());

  // Once the target can no longer animate, the manager is asked to refresh its rows, and the row
  // shows a warning.
  size.canAnimate = false;
  manager.updateTimelineAnimators();
  EXPECT_TRUE(shown->showsWarning());
  EXPECT_TRUE(shown->enableToggleButton()->isHidden());  // the warning takes its place

  // Entering the row shows the remove button. A move 4 points right of the keyframe at 1 s marks
  // that keyframe as hovered, and leaving clears both.
  QEnterEvent enter(QPointF(300, 19), QPointF(300, 19), QPointF(300, 19));
  QApplication::sendEvent(shown, &enter);
  EXPECT_TRUE(shown->mouseOverFlag());
  EXPECT_FALSE(shown->removeButton()->isHidden());
  QMouseEvent hover(QEvent::MouseMove, QPointF(timeline().positionForTime(1) + 4, 19), QPointF(), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(shown, &hover);
  EXPECT_EQ(shown->mouseOverKeyframe(), animator->keyFrames()[0].get());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(shown, &leave);
  EXPECT_EQ(shown->mouseOverKeyframe(), nullptr);
  EXPECT_TRUE(shown->removeButton()->isHidden());
}

TEST_F(TimelineTest, ValuesMapOntoTheRowHeightWithZeroInsideTheRange)
{
  struct Case {
    std::vector<std::pair<double, double>> keys;
    double value;
    double y;
  };
  // The range is widened to include zero. For 5 to 10 it becomes 0 to 10, which maps onto y 10 to
  // 28 of the 38-point row. A flat range, or zero midway, lands at the middle, 19.
  const std::vector<Case> cases{
      {{{0, 5}, {1, 10}}, 10, 28},   // the largest value 10 points below the top
      {{{0, 5}, {1, 10}}, 0, 10},    // zero at the bottom
      {{{0, 0}, {1, 0}}, 0, 19},     // a flat range: the middle
      {{{0, -4}, {1, 4}}, 0, 19},
  };
  for (const Case& entry : cases) {
    ODAnimator* animator = animate(size, "value", entry.keys);
    // Grabbing paints the row, and the painting is what sets up the range that positionForValue
    // reads.
    row(0)->grab();  // drawing sets up the value range
    EXPECT_DOUBLE_EQ(row(0)->positionForValue(entry.value), entry.y);
    event([&] { manager.removeAnimator(animator); });
    undo.removeAllActions();
  }
}

TEST_F(TimelineTest, TheCurveIsDrawnAgainOnlyWhenWhatItShowsChanges)
{
  ODAnimator* animator = animate(size, "value", {{0, 0}, {1, 10}, {2, 0}});
  // Repeating a grab with no change must give the same image, so a cached curve is compared
  // against a fresh paint.
  const QImage first = row(0)->grab().toImage();
  EXPECT_EQ(row(0)->grab().toImage(), first) << "a repaint with nothing changed";
  // The middle keyframe falls: the curve under the end keyframes changes with it.
  event([&] { animator->keyFrames()[1]->setDoubleValue(-10); });
  const QImage lowered = row(0)->grab().toImage();
  EXPECT_NE(lowered, first);
  // Putting the value back restores the first image exactly.
  event([&] { animator->keyFrames()[1]->setDoubleValue(10); });
  EXPECT_EQ(row(0)->grab().toImage(), first);
  // Disabling fades the curve.
  event([&] { row(0)->enableToggleButtonPressed(); });
  EXPECT_NE(row(0)->grab().toImage(), first);
}

TEST_F(TimelineTest, APanelOutlivesItsManager)
{
  // The manager is owned here so that it can be destroyed while the panel still shows it.
  auto own = std::make_unique<ODAnimationManager>();
  own->setDelegate(&delegate);
  ODAnimationPanelView other;
  other.setAnimationManager(own.get());
  own->addAnimatorForTarget(&angle, "value")->addKeyframeWithValue(1, 1);
  ASSERT_EQ(other.timelineView()->timelineAnimatorViews().size(), 1u);
  own.reset();  // the document closes before its window lets go of the panel
  EXPECT_EQ(other.animationManager(), nullptr);
  EXPECT_TRUE(other.timelineView()->timelineAnimatorViews().empty());
  EXPECT_FALSE(other.isEnabled());
  // Painting after the manager has gone still works on the emptied, disabled panel.
  other.grab();
}

TEST_F(TimelineTest, ReplacingTheAnimatorsLetsGoOfTheOldRowsAndSelection)
{
  animate(size, "value", {{1, 10}, {2, 20}});
  press(at(0, 1));
  release(at(0, 1));
  ASSERT_NE(timeline().selectedKeyFrame(), nullptr);
  // The saved description is loaded back, so the new animators match the old ones.
  const pf::PlistValue::Dictionary record = manager.descriptionDictionary();

  // Loading destroys the animators behind the timeline's back; the caller refreshes the rows.
  event([&] { manager.loadDescriptionDictionary(record); });
  EXPECT_EQ(timeline().selectedKeyFrame(), nullptr);
  // The timeline is painted between the load and the refresh, while its rows still refer to the
  // replaced animators.
  timeline().grab();
  panel.updateAnimatorItems();
  ASSERT_EQ(timeline().timelineAnimatorViews().size(), 1u);
  EXPECT_EQ(row(0)->timelineAnimator(), manager.animators()[0].get());
  EXPECT_EQ(manager.animators()[0]->interfaceDelegate(), row(0));
  press(at(0, 2));
  EXPECT_EQ(timeline().selectedKeyFrame(), manager.animators()[0]->keyFrames()[1].get());
  release(at(0, 2));
}

TEST(ODTimelineAnimatorViewCurve, OnlyCornersOfTheValueCurveAreKept)
{
  // The middle point is dropped only when it lies on the line between the ends and between them. A
  // 0.01 deviation counts as straight, 0.5 does not, and three equal points do not.
  EXPECT_TRUE(ODTimelineAnimatorView::continuesStraight({0, 0}, {3, 3}, {6, 6}));
  EXPECT_TRUE(ODTimelineAnimatorView::continuesStraight({0, 0}, {3, 0.01}, {6, 0}));
  EXPECT_FALSE(ODTimelineAnimatorView::continuesStraight({0, 0}, {3, 0.5}, {6, 0})) << "a corner";
  EXPECT_FALSE(ODTimelineAnimatorView::continuesStraight({0, 0}, {9, 0}, {6, 0})) << "beyond the end";
  EXPECT_FALSE(ODTimelineAnimatorView::continuesStraight({0, 0}, {-3, 0}, {6, 0})) << "before the start";
  EXPECT_FALSE(ODTimelineAnimatorView::continuesStraight({1, 1}, {1, 1}, {1, 1})) << "no length";
}

}  // namespace

// The transport icons: each kind its own shape, in the palette's button text colour, dimmed
// when disabled, at any size and scale.
TEST(ODTransportIcons, EachKindIsItsOwnShapeInTheButtonTextColour)
{
  // Brings up an offscreen application only for this test, since the icons are drawn with the
  // palette.
  const testsupport::OffscreenApplication application;
  using ODTransportIcons::Kind;
  const QColor text = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
  const QColor dimmed = QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText);
  std::vector<QImage> images;
  for (const Kind kind : {Kind::GoToStart, Kind::Play, Kind::Pause, Kind::GoToEnd}) {
    const QIcon icon = ODTransportIcons::icon(kind);
    // Pixels fully covered, each in `colour`.
    const auto inked = [](const QImage& image, const QColor& colour) {
      int count = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          const QColor pixel = image.pixelColor(x, y);
          if (pixel.alpha() == 255) {
            EXPECT_EQ(pixel.rgb(), colour.rgb()) << x << "," << y;
            ++count;
          }
        }
      }
      return count;
    };
    // 16 points at scale 2 give 32 × 32 pixels. The disabled check below renders at scale 1.
    const QImage image = icon.pixmap(QSize(16, 16), 2.0).toImage();
    ASSERT_EQ(image.size(), QSize(32, 32));
    EXPECT_GT(inked(image, text), 80) << static_cast<int>(kind);  // a real shape, not a speck
    const QImage disabled = icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage();
    EXPECT_GT(inked(disabled, dimmed), 20) << static_cast<int>(kind);
    // Each icon is compared with every icon drawn before it, so no two of the four kinds share a
    // shape.
    for (const QImage& other : images) {
      EXPECT_NE(image, other);
    }
    images.push_back(image);
  }
}

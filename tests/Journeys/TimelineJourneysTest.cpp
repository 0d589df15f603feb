#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journeys/JourneySession.h"
#include "Platform/PlistValue.h"
#include "Platform/PropertyList.h"

namespace {

// The largest shown widget of the class; nullopt when none is shown.
std::optional<ScreenRect> largest(const ScreenReport& screen, const std::string& className)
{
  std::optional<ScreenRect> found;
  for (const ScreenRect& rect : screen.widgetsOfClass(className)) {
    if (!found || rect.width * rect.height > found->width * found->height) {
      found = rect;
    }
  }
  return found;
}

bool sameRect(const ScreenRect& one, const ScreenRect& other)
{
  return one.x == other.x && one.y == other.y && one.width == other.width && one.height == other.height;
}

// A user adds an animation of a shape's opacity from the animation panel at the window's first
// size, clicks its keyframe and then a point of the timeline two fifths along: the keyframe's
// editor opens without moving anything, so the second click lands at the time that was under
// the pointer, which the saved document keeps.
TEST(TimelineJourney, SelectingAKeyframeMovesNothingAndTheNextClickLandsWhereAimed)
{
  JourneySession session("timeline");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path path = defaultDocumentCopy(session, "timeline.mvdx");
  session.launch({path.string()});
  ScreenReport screen = session.waitFor("the animation panel", [](const ScreenReport& r) {
    return r.window("timeline.mvdx") && r.widgetWithText("ODMenuButton", "Add Animation") &&
           largest(r, "ODTimelineView").has_value();
  });
  ASSERT_FALSE(HasFailure());

  session.click(screen.widgetWithText("ODMenuButton", "Add Animation")->center());
  std::string shapeItem;
  screen = session.waitFor("the nodes to animate",
                           [&shapeItem](const ScreenReport& r) { return r.menuItemStartingWith("Shape", &shapeItem).has_value(); });
  ASSERT_FALSE(HasFailure());
  session.click(screen.menuItem(shapeItem)->center());
  screen = session.waitFor("the shape's properties", [](const ScreenReport& r) { return r.menuItem("Opacity").has_value(); });
  ASSERT_FALSE(HasFailure());
  session.click(screen.menuItem("Opacity")->center());
  screen = session.waitFor("the animation's row", [](const ScreenReport& r) {
    return !r.hasPopup() && !r.widgetsOfClass("ODTimelineAnimatorView").empty();
  });
  ASSERT_FALSE(HasFailure());

  const std::optional<ScreenRect> panel = largest(screen, "ODAnimationPanelView");
  const std::optional<ScreenRect> timeline = largest(screen, "ODTimelineView");
  const ScreenRect row = screen.widgetsOfClass("ODTimelineAnimatorView").front();
  ASSERT_TRUE(panel && timeline) << screen.text;
  // Time 0 lies 160 pixels in, the end 10 pixels before the right edge.
  const double axisStart = timeline->x + 160.0;
  const double axisLength = timeline->width - 170.0;
  const int rowMiddle = row.y + row.height / 2;

  // The keyframe (at time 0): its editor opens, and nothing moves.
  session.click({static_cast<int>(std::lround(axisStart)), rowMiddle});
  screen = session.waitFor("the keyframe's editor",
                           [](const ScreenReport& r) { return !r.widgetsOfClass("ODSegmentedControl").empty(); });
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(largest(screen, "ODAnimationPanelView"));
  EXPECT_TRUE(sameRect(*largest(screen, "ODAnimationPanelView"), *panel)) << screen.text;
  EXPECT_TRUE(sameRect(*largest(screen, "ODTimelineView"), *timeline)) << screen.text;

  // Two fifths along, on the row.
  const ScreenPoint aimed{static_cast<int>(std::lround(axisStart + axisLength * 0.4)), rowMiddle};
  session.click(aimed);
  screen = session.waitFor("the keyframe's editor closed",
                           [](const ScreenReport& r) { return r.widgetsOfClass("ODSegmentedControl").empty(); });
  ASSERT_FALSE(HasFailure());

  const std::string before = fileText(path);
  session.key("ctrl+s");
  session.waitFor("the document saved", [&](const ScreenReport&) {
    const std::string now = fileText(path);
    return !now.empty() && now != before;
  });
  ASSERT_FALSE(HasFailure());
  session.key("ctrl+q");
  EXPECT_EQ(session.waitForExit(), 0) << session.appLog();

  const std::optional<pf::PlistValue> file = pf::readPropertyListFile(path);
  ASSERT_TRUE(file);
  const pf::PlistValue* animation = file->find("Animation");
  ASSERT_NE(animation, nullptr);
  ASSERT_NE(animation->find("Animators"), nullptr) << "no animation was saved";
  const double duration = animation->find("duration")->toDouble().value_or(0.0);
  const double framerate = animation->find("framerate") != nullptr ? animation->find("framerate")->toDouble().value_or(30.0) : 30.0;
  const double currentTime = animation->find("currentTime")->toDouble().value_or(-1.0);
  const double expected = duration * (aimed.x - axisStart) / axisLength;
  // The time under the pointer, snapped to a frame.
  EXPECT_NEAR(currentTime, expected, 1.0 / framerate + duration / axisLength) << "the click landed at another time";
}

}  // namespace

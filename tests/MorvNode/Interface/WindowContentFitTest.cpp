#include "MorvNode/Interface/WindowContentFit.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// A window of the usual size as laid out: 5 points of its height and width beside the two split
// views, the editor's pane 15 points more than the boxes' area (its warnings' edge), the bottom
// pane 60 more than the preview's picture (the strips above and below it).
WindowContentFit::Layout usualLayout()
{
  WindowContentFit::Layout now;
  now.window = QSize(1100, 760);
  now.editorPane = 420;
  now.bottomPane = 335;
  now.timelinePane = 420;
  now.previewPane = 675;
  now.editorShown = QSize(1085, 405);
  now.previewShown = QSize(675, 275);
  return now;
}

// The window's size on screens of several sizes, for the default document (its boxes want
// 620 x 560 points, its artboard with room around it 340 x 340), for a small document and for
// one whose boxes reach far down: the window lies within the screen, and shows every box and the
// whole artboard wherever the screen has the room, the preview zoomed out where only it lacks
// room.
TEST(WindowContentFit, ShowsEveryBoxAndTheWholeArtboardWithinTheScreen)
{
  struct Case {
    const char* name;
    QSize editorWanted;
    QSize previewWanted;
    QRect available;
    bool everyBox;     // the editor shows every box
    bool previewFits;  // the preview shows the whole artboard at its zoom
  };
  const Case cases[] = {
      {"default document, 1600 x 1000", {620, 560}, {340, 340}, {0, 0, 1600, 1000}, true, true},
      {"default document, 1280 x 800", {620, 560}, {340, 340}, {0, 0, 1280, 800}, true, false},
      {"default document, a screen with a panel", {620, 560}, {340, 340}, {0, 32, 1600, 968}, true, false},
      {"small document", {300, 200}, {100, 100}, {0, 0, 1600, 1000}, true, true},
      {"boxes far down", {620, 2400}, {340, 340}, {0, 0, 1600, 1000}, false, true},
      {"wide artboard", {620, 560}, {2000, 340}, {0, 0, 1600, 1000}, true, false},
      {"a screen smaller than the usual window", {620, 560}, {340, 340}, {0, 0, 1024, 700}, false, false},
  };
  const WindowContentFit::Layout now = usualLayout();
  const QSize usual(1100, 760);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const WindowContentFit::Result fitted =
        WindowContentFit::fit(now, test.editorWanted, test.previewWanted, usual, test.available);
    EXPECT_LE(fitted.window.width(), test.available.width());
    EXPECT_LE(fitted.window.height(), test.available.height());
    EXPECT_GE(fitted.window.width(), std::min(usual.width(), test.available.width())) << "smaller than usual";
    EXPECT_EQ(fitted.window.height(), 5 + fitted.editorPane + fitted.bottomPane);
    EXPECT_EQ(fitted.window.width(), 5 + fitted.timelinePane + fitted.previewPane);
    EXPECT_GE(fitted.timelinePane, WindowContentFit::kSmallestTimeline);
    const bool everyBox = fitted.editorPane - 15 >= test.editorWanted.height() &&
                          fitted.window.width() - 15 >= test.editorWanted.width();
    EXPECT_EQ(everyBox, test.everyBox);
    EXPECT_EQ(fitted.previewFits, test.previewFits);
    EXPECT_EQ(fitted.previewFits, fitted.previewPane >= test.previewWanted.width() &&
                                      fitted.bottomPane - 60 >= test.previewWanted.height());
    EXPECT_GE(fitted.bottomPane - 60, std::min(test.previewWanted.height(), WindowContentFit::kSmallestPreview));
  }
}

}  // namespace

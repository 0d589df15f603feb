#pragma once

#include <QRect>
#include <QSize>

// The size of a new document window that shows its content whole: every box in the node editor
// and the whole artboard in the preview, within the screen's available area. Worked out from the
// window as laid out now: what each of the two views shows now beside what it should show, and
// what the window spends around them (menus, strips, dividers), which stays as it is. A window
// that needs less than its usual size keeps that. One that needs more height than the screen has
// shows every box beside a smaller preview (zoomed to fit) where that is enough; where the boxes
// cannot all show anyway, the preview keeps up to half the height and the editor scrolls.
class WindowContentFit {
public:
  struct Layout {
    QSize window;       // now, as laid out
    int editorPane = 0;  // height of the main split view's first pane (the editor's)
    int bottomPane = 0;  // height of its second (timeline and preview)
    int timelinePane = 0;  // width of the bottom split view's first pane
    int previewPane = 0;   // width of its second
    QSize editorShown;   // the editor's area without scroll bars
    QSize previewShown;  // the preview's area without scroll bars
  };
  struct Result {
    QSize window;
    int editorPane = 0;
    int bottomPane = 0;
    int timelinePane = 0;
    int previewPane = 0;
    bool previewFits = true;  // the preview shows the artboard whole at its present zoom
  };

  static constexpr int kSmallestPreview = 150;   // points of picture the preview keeps, height
  static constexpr int kSmallestEditor = 120;    // points of boxes the editor keeps, height
  static constexpr int kSmallestTimeline = 200;  // the timeline pane's own minimum width

  // `editorWanted` and `previewWanted`: the areas that show every box and the whole artboard;
  // `usual`: the window's size when its content asks for no more.
  static Result fit(const Layout& now, QSize editorWanted, QSize previewWanted, QSize usual, const QRect& available);
};

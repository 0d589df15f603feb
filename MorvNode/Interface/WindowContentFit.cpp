#include "MorvNode/Interface/WindowContentFit.h"

#include <algorithm>

WindowContentFit::Result WindowContentFit::fit(const Layout& now, QSize editorWanted, QSize previewWanted, QSize usual,
                                               const QRect& available)
{
  // What the window spends beside the two views, kept as it is.
  const int editorExtraHeight = std::max(0, now.editorPane - now.editorShown.height());
  const int previewExtraHeight = std::max(0, now.bottomPane - now.previewShown.height());
  const int windowExtraHeight = std::max(0, now.window.height() - now.editorPane - now.bottomPane);
  const int editorExtraWidth = std::max(0, now.window.width() - now.editorShown.width());
  const int previewExtraWidth = std::max(0, now.previewPane - now.previewShown.width());
  const int bottomExtraWidth = std::max(0, now.window.width() - now.timelinePane - now.previewPane);

  Result result;
  // Heights: the editor's boxes and the preview's artboard, one above the other.
  int editorPane = editorWanted.height() + editorExtraHeight;
  int bottomPane = previewWanted.height() + previewExtraHeight;
  const int usualHeight = std::min(usual.height(), available.height());
  if (int spare = usualHeight - (windowExtraHeight + editorPane + bottomPane); spare > 0) {
    editorPane += spare;  // room to spare goes to the boxes
  }
  if (windowExtraHeight + editorPane + bottomPane > available.height()) {
    const int room = available.height() - windowExtraHeight;
    const int smallestBottom = std::min(bottomPane, previewExtraHeight + kSmallestPreview);
    if (editorPane + smallestBottom <= room) {
      bottomPane = room - editorPane;  // every box still shows, beside a smaller preview
    } else {
      // The boxes cannot all show: the preview keeps up to half the room, the editor the rest.
      bottomPane = std::min(bottomPane, std::max(smallestBottom, room / 2));
      editorPane = std::max(editorExtraHeight + kSmallestEditor, room - bottomPane);
    }
  }
  result.editorPane = editorPane;
  result.bottomPane = bottomPane;

  // Widths: the editor's boxes across the whole window; below, the timeline beside the preview.
  const int previewPaneWanted = previewWanted.width() + previewExtraWidth;
  int width = std::max({usual.width(), editorWanted.width() + editorExtraWidth,
                        bottomExtraWidth + now.timelinePane + previewPaneWanted});
  width = std::min(width, available.width());
  int timelinePane = now.timelinePane;
  if (bottomExtraWidth + timelinePane + previewPaneWanted > width) {
    timelinePane = std::max(kSmallestTimeline, width - bottomExtraWidth - previewPaneWanted);
  }
  result.timelinePane = timelinePane;
  result.previewPane = std::max(0, width - bottomExtraWidth - timelinePane);
  result.window = QSize(width, windowExtraHeight + editorPane + bottomPane);
  result.previewFits = result.previewPane - previewExtraWidth >= previewWanted.width() &&
                       result.bottomPane - previewExtraHeight >= previewWanted.height();
  return result;
}

// The node editor stays where the user scrolled it while the program moves the keyboard between
// the fields of its boxes: a drag-edit parameter chosen in the strip, a drag on the preview, an
// undo and a pop-up opened and closed leave every box where it stood on the screen.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journeys/JourneySession.h"

namespace {

TEST(EditorScrollJourney, FocusGivenByTheProgramLeavesTheEditorWhereTheUserScrolledIt)
{
  JourneySession session("editor-stays");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path path = defaultDocumentCopy(session, "stays.mvdx");
  session.launch({path.string()});
  ScreenReport screen = session.waitFor("the document's nodes", [](const ScreenReport& r) {
    return r.window("stays.mvdx") && r.nodeNamed("Artboard") && !r.nodesNamed("Shape").empty();
  });
  ASSERT_FALSE(HasFailure());
  session.focusWindow("stays.mvdx");
  const std::vector<ScreenRect> editors = screen.widgetsOfClass("NodeEditorView");
  ASSERT_EQ(editors.size(), 1U) << screen.text;
  const ScreenRect editor = editors.front();
  const std::string shapeId = screen.nodesNamed("Shape").front().nodeId;

  // The shape's box dragged by its header so that its Type pop-up shows only its top at the
  // editor's bottom edge, the rows below it (Size, Position, Rotation...) out of sight.
  const auto typeMenu = [&](const ScreenReport& r) -> std::optional<ScreenRect> {
    const std::optional<ScreenRect> row = r.row(shapeId, "Type");
    if (!row) {
      return std::nullopt;
    }
    const std::vector<ScreenRect> menus = r.widgetsOfClass("QComboBox", *row);
    return menus.empty() ? std::nullopt : std::optional<ScreenRect>(menus.front());
  };
  const std::optional<ScreenRect> menu = typeMenu(screen);
  ASSERT_TRUE(menu) << screen.text;
  const ScreenRect box = screen.nodeWithId(shapeId)->frame;
  const ScreenPoint header{box.x + box.width / 2, box.y + 12};
  const int wantedTop = editor.y + editor.height - 36;  // above the horizontal scroller
  session.drag(header, {header.x, header.y + wantedTop - menu->y});
  screen = session.report();
  const int shapeTop = screen.nodeWithId(shapeId)->frame.y;
  ASSERT_TRUE(typeMenu(screen)) << screen.text;
  ASSERT_LT(typeMenu(screen)->y, editor.y + editor.height - 20) << "the pop-up is not in sight to be clicked";
  const std::optional<ScreenRect> rotation = screen.row(shapeId, "Rotation");
  ASSERT_TRUE(!rotation || rotation->y >= editor.y + editor.height) << "the Rotation row is in sight";

  const auto expectBoxStays = [&](const std::string& after) {
    const ScreenReport now = session.report();
    const std::optional<ScreenReport::Node> shape = now.nodeWithId(shapeId);
    ASSERT_TRUE(shape) << after << "\n" << now.text;
    EXPECT_EQ(shape->frame.y, shapeTop) << "the editor scrolled after " << after;
  };

  // Rotation chosen in the drag-edit strip: its row takes the keyboard.
  screen = session.waitFor("the drag-edit strip", [](const ScreenReport& r) { return r.widgetNamed("dragEditPanel").has_value(); });
  ASSERT_FALSE(HasFailure());
  const ScreenRect strip = *screen.widgetNamed("dragEditPanel");
  const std::size_t buttonCount = widgetsInside(screen, "QToolButton", strip).size();
  ASSERT_GT(buttonCount, 0U) << screen.text;
  bool chosen = false;
  for (std::size_t index = 0; index < buttonCount && !chosen; ++index) {
    const ScreenReport before = session.report();
    const ScreenRect area = before.widgetNamed("dragEditPanel").value_or(strip);
    const std::vector<ScreenRect> buttons = widgetsInside(before, "QToolButton", area);
    ASSERT_EQ(buttons.size(), buttonCount);
    session.click({buttons[index].x + 10, buttons[index].center().y});
    chosen = labelInside(session.report(), "Rotation", area);
    expectBoxStays("choosing a drag-edit parameter");
  }
  ASSERT_TRUE(chosen) << session.report().text;

  // A drag on the preview turns the shape; an undo turns it back.
  const std::optional<ScreenRect> preview = session.report().widgetNamed("previewScrollArea");
  ASSERT_TRUE(preview);
  const ScreenPoint from = preview->center();
  session.drag({from.x + 40, from.y}, {from.x + 40, from.y + 60});
  expectBoxStays("a rotation drag on the preview");
  session.key("ctrl+z");
  expectBoxStays("an undo");

  // The Type pop-up opened with a click on the part of it in sight, and closed.
  const std::optional<ScreenRect> shown = typeMenu(session.report());
  ASSERT_TRUE(shown);
  session.click({shown->center().x, shown->y + 6});
  session.waitFor("the pop-up open", [](const ScreenReport& r) { return r.hasPopup(); });
  expectBoxStays("opening a pop-up");
  session.key("Escape");
  session.waitFor("the pop-up closed", [](const ScreenReport& r) { return !r.hasPopup(); });
  expectBoxStays("closing a pop-up");

  // Saved first, so that quitting asks nothing.
  session.key("ctrl+s");
  EXPECT_TRUE(session.waitForFile(path));
  EXPECT_TRUE(session.quitsCleanly());
}

}  // namespace

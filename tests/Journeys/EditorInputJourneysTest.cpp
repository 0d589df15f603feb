// The node editor under real pointer input on the default document: a wire that would close a
// loop is refused with an alert while the application lives on and saves, and the wheel scrolls
// the editor over the boxes' pop-ups without changing them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journeys/JourneySession.h"
#include "Platform/PlistValue.h"
#include "Platform/PropertyList.h"

namespace {

using Connection = ConnectionRecord;

// A value of a parameter's record in a document file ("Index" of "Type"); nullopt when missing.
std::optional<pf::PlistValue> savedValue(const std::filesystem::path& path, const std::string& nodeId,
                                         const std::string& parameter, const std::string& key)
{
  const std::optional<pf::PlistValue> file = pf::readPropertyListFile(path);
  const pf::PlistValue* nodes = file && file->isDictionary() ? file->find("Nodes") : nullptr;
  for (std::size_t i = 0; nodes != nullptr && i < nodes->size(); ++i) {
    const pf::PlistValue& node = nodes->at(i);
    const pf::PlistValue* id = node.find("Node id");
    const pf::PlistValue* parameters = node.find("Parameters");
    if (id == nullptr || id->stringOr() != nodeId || parameters == nullptr) {
      continue;
    }
    for (std::size_t p = 0; p < parameters->size(); ++p) {
      const pf::PlistValue& record = parameters->at(p);
      const pf::PlistValue* name = record.find("Parameter name");
      if (name != nullptr && name->stringOr() == parameter && record.find(key) != nullptr) {
        return *record.find(key);
      }
    }
  }
  return std::nullopt;
}

// The open message box's frame; nullopt when none is shown.
std::optional<ScreenRect> messageBox(const ScreenReport& screen)
{
  for (const ScreenReport::Line& line : screen.lines()) {
    const auto& f = line.fields;
    if (f[0] == "window" && f.size() >= 7 && f[1] == "QMessageBox") {
      return ScreenRect{std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6])};
    }
  }
  return std::nullopt;
}

// Saves with the keys and waits until the file holds the save.
void save(JourneySession& session, const std::filesystem::path& path)
{
  const std::string before = fileText(path);
  session.key("ctrl+s");
  session.waitFor("the document saved", [&](const ScreenReport&) {
    const std::string now = fileText(path);
    return !now.empty() && now != before && savedConnections(path).has_value();
  });
}

ScreenReport launchDefaultDocument(JourneySession& session, const std::filesystem::path& path)
{
  session.launch({path.string()});
  const ScreenReport screen = session.waitFor("the document's nodes", [&path](const ScreenReport& r) {
    return r.window(path.filename().string()) && r.nodeNamed("Artboard") && r.nodesNamed("Shape").size() == 2;
  });
  session.focusWindow(path.filename().string());
  return session.report();
}

// Sockets are discs cut by the row's edge: the visible half lies inside the box.
ScreenPoint insideInput(ScreenPoint socket)
{
  return {socket.x + 3, socket.y};
}

ScreenPoint insideOutput(ScreenPoint socket)
{
  return {socket.x - 3, socket.y};
}

// Shape 1's size wired into the artboard's, then the artboard's size back into Shape 1's: the
// second wire would close a loop. The alert says so, the application goes on (the first wire is
// kept and saved), and nothing the sanitizers watch goes wrong.
TEST(EditorInputJourney, AWireThatWouldCloseALoopIsRefusedAndTheApplicationGoesOn)
{
  JourneySession session("loop-wire");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path path = defaultDocumentCopy(session, "loop.mvdx");
  ScreenReport screen = launchDefaultDocument(session, path);
  ASSERT_FALSE(HasFailure());
  const std::string shapeId = screen.nodesNamed("Shape").front().nodeId;
  const std::string artboardId = screen.nodeNamed("Artboard")->nodeId;
  const std::optional<std::set<Connection>> original = savedConnections(path);
  ASSERT_TRUE(original);

  const std::optional<ScreenPoint> shapeWidthOut = screen.socket(shapeId, "Size", "out", 0);
  const std::optional<ScreenPoint> artboardWidthIn = screen.socket(artboardId, "Size", "in", 0);
  ASSERT_TRUE(shapeWidthOut && artboardWidthIn) << screen.text;
  session.drag(insideOutput(*shapeWidthOut), insideInput(*artboardWidthIn));
  EXPECT_FALSE(messageBox(session.report()));

  screen = session.report();
  const std::optional<ScreenPoint> artboardWidthOut = screen.socket(artboardId, "Size", "out", 0);
  const std::optional<ScreenPoint> shapeWidthIn = screen.socket(shapeId, "Size", "in", 0);
  ASSERT_TRUE(artboardWidthOut && shapeWidthIn) << screen.text;
  session.drag(insideOutput(*artboardWidthOut), insideInput(*shapeWidthIn));
  screen = session.waitFor("the infinite loop alert", [](const ScreenReport& r) {
    return messageBox(r) && r.widgetWithText("QLabel", "Infinite loop error");
  });
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(session.isRunning()) << session.appLog();
  EXPECT_NE(session.appLog().find("results in an infinite loop, so it cannot be made."), std::string::npos);

  // Dismissed with its button; the window (given the keyboard, as a window manager would) saves.
  const std::optional<ScreenRect> box = messageBox(screen);
  const std::vector<ScreenRect> buttons = screen.widgetsOfClass("QPushButton", box);
  ASSERT_EQ(buttons.size(), 1U) << screen.text;
  session.click(buttons.front().center());
  session.waitFor("the alert dismissed", [](const ScreenReport& r) { return !messageBox(r); });
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(session.isRunning()) << session.appLog();
  session.focusWindow(path.filename().string());
  save(session, path);
  std::set<Connection> expected = *original;
  expected.insert({shapeId, "Size", artboardId, "Size"});
  EXPECT_EQ(savedConnections(path), expected);

  session.key("ctrl+q");
  EXPECT_EQ(session.waitForExit(), 0) << session.appLog();
  EXPECT_EQ(session.sanitizerFindings(), "");
}

// The default document with its second shape's box moved far down, below the editor. The wheel
// scrolls it into sight; then, with the pointer on its Type pop-up, a turn scrolls the editor on:
// the pop-up keeps its shape, Edit offers no undo of a change, and the saved document says the
// same.
TEST(EditorInputJourney, TheWheelScrollsTheEditorOverABoxsPopUpWithoutChangingIt)
{
  JourneySession session("wheel-popup");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path path = defaultDocumentCopy(session, "wheel.mvdx");
  {
    std::string text = fileText(path);
    const std::string square = "<string>{230, 130}</string>";
    const std::size_t at = text.find(square);
    ASSERT_NE(at, std::string::npos) << "the default document's second shape has moved";
    text.replace(at, square.size(), "<string>{230, 2400}</string>");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  // The moved box, by its place in the file (the editor shows only the boxes in sight).
  std::string shapeId;
  {
    const std::optional<pf::PlistValue> file = pf::readPropertyListFile(path);
    const pf::PlistValue* nodes = file && file->isDictionary() ? file->find("Nodes") : nullptr;
    for (std::size_t i = 0; nodes != nullptr && i < nodes->size(); ++i) {
      const pf::PlistValue* origin = nodes->at(i).find("Node view origin");
      const pf::PlistValue* id = nodes->at(i).find("Node id");
      if (origin != nullptr && id != nullptr && origin->stringOr() == "{230, 2400}") {
        shapeId = id->stringOr();
      }
    }
  }
  ASSERT_FALSE(shapeId.empty());
  session.launch({path.string()});
  ScreenReport screen = session.waitFor("the document's nodes in sight", [&path](const ScreenReport& r) {
    return r.window(path.filename().string()) && r.nodeNamed("Artboard") && !r.nodesNamed("Shape").empty();
  });
  session.focusWindow(path.filename().string());
  screen = session.report();
  ASSERT_FALSE(HasFailure());
  const std::optional<pf::PlistValue> type = savedValue(path, shapeId, "Type", "Index");
  ASSERT_TRUE(type && type->toDouble());
  const std::vector<ScreenRect> editors = screen.widgetsOfClass("NodeEditorView");
  ASSERT_EQ(editors.size(), 1U) << screen.text;
  const ScreenRect editor = editors.front();
  const auto typeMenu = [&shapeId](const ScreenReport& r) -> std::optional<ScreenRect> {
    const std::optional<ScreenRect> row = r.row(shapeId, "Type");
    const std::vector<ScreenRect> menus = row ? r.widgetsOfClass("QComboBox", *row) : std::vector<ScreenRect>();
    return menus.empty() ? std::nullopt : std::optional<ScreenRect>(menus.front());
  };
  const auto inSight = [&editor](const ScreenRect& rect) {
    return rect.y >= editor.y + 10 && rect.y + rect.height <= editor.y + editor.height - 60;
  };

  // Scrolled down with the wheel over the editor's scroller until the pop-up is in sight.
  const std::vector<ScreenRect> bars = widgetsInside(screen, "QScrollBar", editor);
  const auto vertical = std::find_if(bars.begin(), bars.end(), [](const ScreenRect& bar) { return bar.height > bar.width; });
  ASSERT_NE(vertical, bars.end()) << screen.text;
  const ScreenPoint scroller = vertical->center();
  for (int turn = 0; turn < 40 && !(typeMenu(screen) && inSight(*typeMenu(screen))); ++turn) {
    session.click(scroller, 5);
    screen = session.report();
  }
  ASSERT_TRUE(typeMenu(screen) && inSight(*typeMenu(screen))) << screen.text;

  // A turn with the pointer on the pop-up scrolls the editor. (One turn moves the boxes further
  // than the pop-up is high; what comes under the pointer next may be a numeric field, which
  // takes the wheel by its own rule.)
  const ScreenRect menu = *typeMenu(screen);
  const int boxTop = screen.nodeWithId(shapeId)->frame.y;
  session.click(menu.center(), 5);
  screen = session.report();
  ASSERT_TRUE(screen.nodeWithId(shapeId));
  EXPECT_LT(screen.nodeWithId(shapeId)->frame.y, boxTop) << "the editor did not scroll over the pop-up";
  EXPECT_FALSE(screen.hasPopup());

  // Edit offers nothing to undo.
  const std::optional<ScreenRect> editMenu = session.report().menuItem("Edit");
  ASSERT_TRUE(editMenu);
  session.click(editMenu->center());
  screen = session.waitFor("the Edit menu", [](const ScreenReport& r) { return r.menuItem("Select All").has_value(); });
  std::string undoTitle;
  screen.menuItemStartingWith("Undo", &undoTitle);
  EXPECT_EQ(undoTitle, "") << "Edit offers an undo";
  session.key("Escape");
  session.waitFor("the menu closed", [](const ScreenReport& r) { return !r.hasPopup(); });

  // A change of anything makes the save differ; the box's shape is the one it had.
  session.focusWindow(path.filename().string());
  save(session, path);
  const std::optional<pf::PlistValue> typeAfter = savedValue(path, shapeId, "Type", "Index");
  ASSERT_TRUE(typeAfter);
  EXPECT_EQ(typeAfter->toDouble(), type->toDouble()) << "the pop-up's shape changed";
  session.key("ctrl+q");
  EXPECT_EQ(session.waitForExit(), 0) << session.appLog();
  EXPECT_EQ(session.sanitizerFindings(), "");
}

}  // namespace

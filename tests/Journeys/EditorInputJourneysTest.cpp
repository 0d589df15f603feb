// The node editor under real pointer input on the default document: a drag from a wired output
// onto an input adds a wire and keeps the others; a wire or a move that would close a loop is
// refused with an alert, leaving nothing to undo, while the application lives on and saves; the
// wheel scrolls the editor over the boxes' pop-ups without changing them, and over a number it
// scrolls too when wheel editing is off, while with it on one turn of the wheel is one undo step.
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
#include "Platform/UserDefaults.h"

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

// Dismisses the open message box with its one button.
void dismissMessageBox(JourneySession& session)
{
  const ScreenReport screen = session.report();
  const std::optional<ScreenRect> box = messageBox(screen);
  ASSERT_TRUE(box) << screen.text;
  const std::vector<ScreenRect> buttons = screen.widgetsOfClass("QPushButton", box);
  ASSERT_EQ(buttons.size(), 1U) << screen.text;
  session.click(buttons.front().center());
  session.waitFor("the message box dismissed", [](const ScreenReport& r) { return !messageBox(r); });
}

// Opens Edit and chooses its Undo item when it offers one (else closes the menu); the item's
// title, "" when there was none.
std::string undoFromEditMenu(JourneySession& session)
{
  const std::optional<ScreenRect> edit = session.report().menuItem("Edit");
  if (!edit) {
    ADD_FAILURE() << "no Edit menu";
    return {};
  }
  session.click(edit->center());
  const ScreenReport screen =
    session.waitFor("the Edit menu", [](const ScreenReport& r) { return r.menuItem("Select All").has_value(); });
  std::string title;
  const std::optional<ScreenRect> item = screen.menuItemStartingWith("Undo", &title);
  if (item) {
    session.click(item->center());
  } else {
    session.key("Escape");
  }
  session.waitFor("the menu closed", [](const ScreenReport& r) { return !r.hasPopup(); });
  return title;
}

// `notches` turns of the wheel at `point` in one go, 40 ms apart (button 4 turns up, 5 down).
void turnWheel(JourneySession& session, ScreenPoint point, int button, int notches)
{
  session.moveTo(point);
  const long long releases = session.report().input().releases;
  session.xdotool({"click", "--repeat", std::to_string(notches), "--delay", "40", std::to_string(button)});
  session.waitForSettled("a turn of the wheel", [releases, notches](const ScreenReport::Input& input) {
    return input.releases >= releases + notches && input.buttons == 0;
  });
}

// The numeric fields of a row, top to bottom.
std::vector<ScreenRect> fieldsOfRow(const ScreenReport& screen, const std::string& nodeId, const std::string& parameter)
{
  const std::optional<ScreenRect> row = screen.row(nodeId, parameter);
  std::vector<ScreenRect> fields = row ? screen.widgetsOfClass("ODTextField", *row) : std::vector<ScreenRect>();
  std::sort(fields.begin(), fields.end(), [](const ScreenRect& a, const ScreenRect& b) { return a.y < b.y; });
  return fields;
}

// Moves the default document's second shape far down, below the editor (which then scrolls);
// its node ID, "" (with a failure) when the document has changed.
std::string moveSecondShapeFarDown(const std::filesystem::path& path)
{
  std::string text = fileText(path);
  const std::string square = "<string>{230, 130}</string>";
  const std::size_t at = text.find(square);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the default document's second shape has moved";
    return {};
  }
  text.replace(at, square.size(), "<string>{230, 2400}</string>");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  // The moved box, by its place in the file (the editor shows only the boxes in sight).
  const std::optional<pf::PlistValue> file = pf::readPropertyListFile(path);
  const pf::PlistValue* nodes = file && file->isDictionary() ? file->find("Nodes") : nullptr;
  for (std::size_t i = 0; nodes != nullptr && i < nodes->size(); ++i) {
    const pf::PlistValue* origin = nodes->at(i).find("Node view origin");
    const pf::PlistValue* id = nodes->at(i).find("Node id");
    if (origin != nullptr && id != nullptr && origin->stringOr() == "{230, 2400}") {
      return id->stringOr();
    }
  }
  return {};
}

// The box whose graphics feed the artboard's second layer in a document's wires; "" when none.
std::string nodeOnSecondLayer(const std::multiset<Connection>& wires, const std::string& artboardId)
{
  for (const Connection& wire : wires) {
    if (std::get<2>(wire) == artboardId && std::get<3>(wire) == "OutputLayer2") {
      return std::get<0>(wire);
    }
  }
  return {};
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

// Shape 1's size wired into the artboard's. Then that wire's end taken from the artboard to
// Shape 1's own height, and the artboard's size wired back into Shape 1's: both would close a
// loop. Each alert says so, the application goes on, and each refusal leaves the graph and Edit's
// undo as they were: the wire is kept and saved, and one Undo takes it away. Nothing the
// sanitizers watch goes wrong.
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

  // The wire's end moved from the artboard onto the shape's own height: refused.
  screen = session.report();
  const std::optional<ScreenPoint> shapeHeightIn = screen.socket(shapeId, "Size", "in", 1);
  ASSERT_TRUE(shapeHeightIn) << screen.text;
  session.drag(insideInput(*session.report().socket(artboardId, "Size", "in", 0)), insideInput(*shapeHeightIn));
  session.waitFor("the infinite loop alert of the move", [](const ScreenReport& r) {
    return messageBox(r) && r.widgetWithText("QLabel", "Infinite loop error");
  });
  ASSERT_FALSE(HasFailure());
  dismissMessageBox(session);
  ASSERT_FALSE(HasFailure());

  // A new wire from the artboard's size back into the shape's: refused.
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
  dismissMessageBox(session);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(session.isRunning()) << session.appLog();
  session.focusWindow(path.filename().string());
  save(session, path);
  std::set<Connection> expected = *original;
  expected.insert({shapeId, "Size", artboardId, "Size"});
  EXPECT_EQ(savedConnections(path), expected) << "a refusal lost the wire";

  // The last step is the wire's: one Undo takes it away.
  EXPECT_EQ(undoFromEditMenu(session), "Undo adding connection");
  session.focusWindow(path.filename().string());
  save(session, path);
  EXPECT_EQ(savedConnections(path), original) << "a refusal left a step of its own";

  EXPECT_TRUE(session.quitsCleanly());
}

// Shape 1 feeds the artboard's second layer. A drag from its output (wired already) onto the
// first layer adds a wire from it there and keeps the one it has; Edit's Undo then takes back
// only the new wire.
TEST(EditorInputJourney, ADragFromAWiredOutputOntoAnInputAddsAWireAndKeepsItsOthers)
{
  JourneySession session("wired-output");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path path = defaultDocumentCopy(session, "wired.mvdx");
  ScreenReport screen = launchDefaultDocument(session, path);
  ASSERT_FALSE(HasFailure());
  const std::string artboardId = screen.nodeNamed("Artboard")->nodeId;
  const std::optional<std::set<Connection>> original = savedConnections(path);
  ASSERT_TRUE(original);
  // The shape on the second layer, by the file's wire.
  const std::string shapeId = nodeOnSecondLayer({original->begin(), original->end()}, artboardId);
  ASSERT_FALSE(shapeId.empty());

  const std::optional<ScreenPoint> graphicsOut = screen.socket(shapeId, "Graphics", "out");
  const std::optional<ScreenPoint> firstLayerIn = screen.socket(artboardId, "OutputLayer1", "in");
  ASSERT_TRUE(graphicsOut && firstLayerIn) << screen.text;
  session.drag(insideOutput(*graphicsOut), insideInput(*firstLayerIn));
  EXPECT_FALSE(session.report().hasPopup()) << "the drop offered nodes to add";
  session.focusWindow(path.filename().string());
  save(session, path);
  std::set<Connection> expected = *original;
  expected.insert({shapeId, "Graphics", artboardId, "OutputLayer1"});
  EXPECT_EQ(savedConnections(path), expected);

  EXPECT_EQ(undoFromEditMenu(session), "Undo adding connection");
  session.focusWindow(path.filename().string());
  save(session, path);
  EXPECT_EQ(savedConnections(path), original);

  EXPECT_TRUE(session.quitsCleanly());
}

// Drops that make no wire, each on a socket that refuses it: Shape 1's wired graphics output
// dragged onto its own width (with no key, with Ctrl and with Shift), onto the layer it feeds
// already and onto the artboard's width, which has its wire; the end of the layer's wire moved
// onto Shape 2's width and onto Shape 2's graphics output. Nothing changes: no menu or alert
// opens, Edit's Undo still takes back the last wire made, and the saved document holds the wires
// it held, each once.
TEST(EditorInputJourney, ADropOnASocketThatRefusesItLeavesTheDocumentAndItsUndoAsTheyWere)
{
  JourneySession session("refused-drops");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path path = defaultDocumentCopy(session, "refused.mvdx");
  ScreenReport screen = launchDefaultDocument(session, path);
  ASSERT_FALSE(HasFailure());
  const std::string artboardId = screen.nodeNamed("Artboard")->nodeId;
  const std::optional<std::multiset<Connection>> original = savedConnectionRecords(path);
  ASSERT_TRUE(original);
  const std::string shapeId = nodeOnSecondLayer(*original, artboardId);
  ASSERT_FALSE(shapeId.empty());
  std::string otherShapeId;
  for (const ScreenReport::Node& node : screen.nodesNamed("Shape")) {
    otherShapeId = node.nodeId != shapeId ? node.nodeId : otherShapeId;
  }
  ASSERT_FALSE(otherShapeId.empty());

  // One wire made first: the artboard's width from Shape 2's, the step Undo must still find.
  const auto socket = [&session](const std::string& nodeId, const std::string& parameter, const std::string& direction,
                                 int index = 0) {
    const ScreenReport now = session.report();
    const std::optional<ScreenPoint> point = now.socket(nodeId, parameter, direction, index);
    EXPECT_TRUE(point) << nodeId << " " << parameter << " " << direction << "\n" << now.text;
    return point.value_or(ScreenPoint{});
  };
  session.drag(insideOutput(socket(otherShapeId, "Size", "out")), insideInput(socket(artboardId, "Size", "in")));
  ASSERT_FALSE(HasFailure());

  struct Drop {
    const char* what;
    ScreenPoint from;
    ScreenPoint to;
    std::string modifier;
  };
  const ScreenPoint graphicsOut = insideOutput(socket(shapeId, "Graphics", "out"));
  const ScreenPoint layerEnd = insideInput(socket(artboardId, "OutputLayer2", "in"));
  const std::vector<Drop> drops = {
    {"a wired output onto its own box's width", graphicsOut, insideInput(socket(shapeId, "Size", "in")), ""},
    {"the same with Ctrl", graphicsOut, insideInput(socket(shapeId, "Size", "in")), "ctrl"},
    {"the same with Shift", graphicsOut, insideInput(socket(shapeId, "Size", "in")), "shift"},
    {"a wired output onto the layer it feeds", graphicsOut, layerEnd, ""},
    {"a wired output onto a width that has its wire", graphicsOut, insideInput(socket(artboardId, "Size", "in")), ""},
    {"a layer's wire end onto a width", layerEnd, insideInput(socket(otherShapeId, "Size", "in")), ""},
    {"a layer's wire end onto an output", layerEnd, insideOutput(socket(otherShapeId, "Graphics", "out")), ""},
  };
  ASSERT_FALSE(HasFailure());
  for (const Drop& drop : drops) {
    SCOPED_TRACE(drop.what);
    session.drag(drop.from, drop.to, drop.modifier);
    const ScreenReport after = session.report();
    EXPECT_FALSE(after.hasPopup()) << "a menu opened";
    EXPECT_FALSE(messageBox(after)) << "an alert opened";
    if (after.hasPopup()) {
      session.key("Escape");
    }
    // The wire's end is drawn at its socket again: a press there takes it once more.
    EXPECT_TRUE(after.socket(artboardId, "OutputLayer2", "in").has_value());
  }

  EXPECT_EQ(undoFromEditMenu(session), "Undo adding connection") << "a refused drop left a step of its own";
  session.focusWindow(path.filename().string());
  save(session, path);
  EXPECT_EQ(savedConnectionRecords(path), original) << "a refused drop changed the wires";

  EXPECT_TRUE(session.quitsCleanly());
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
  const std::string shapeId = moveSecondShapeFarDown(path);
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
  EXPECT_TRUE(session.quitsCleanly());
}

// With "Enable Scroll Wheel Value Editing" off, the wheel over the first shape's width scrolls
// the editor (the shape's box moves up), changes nothing and leaves nothing to undo.
TEST(EditorInputJourney, WithWheelEditingOffTheWheelOverANumberScrollsTheEditor)
{
  JourneySession session("wheel-number-off");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  {
    pf::UserDefaults preferences(session.folder() / "config" / "Morvalis" / "Preferences.plist");
    preferences.setBool("Enable Scroll Wheel Value Editing", false);
    preferences.synchronize();
  }
  const std::filesystem::path path = defaultDocumentCopy(session, "wheel-off.mvdx");
  ASSERT_FALSE(moveSecondShapeFarDown(path).empty());
  session.launch({path.string()});
  ScreenReport screen = session.waitFor("the document's first shape", [&path](const ScreenReport& r) {
    return r.window(path.filename().string()) && r.nodeNamed("Artboard") && !r.nodesNamed("Shape").empty();
  });
  session.focusWindow(path.filename().string());
  screen = session.report();
  ASSERT_FALSE(HasFailure());
  const std::string shapeId = screen.nodesNamed("Shape").front().nodeId;
  const std::vector<ScreenRect> fields = fieldsOfRow(screen, shapeId, "Size");
  ASSERT_EQ(fields.size(), 2U) << screen.text;
  const std::optional<pf::PlistValue> width = savedValue(path, shapeId, "Size", "ValueX");
  ASSERT_TRUE(width);

  const int boxTop = screen.nodeWithId(shapeId)->frame.y;
  turnWheel(session, fields.front().center(), 5, 1);
  screen = session.report();
  ASSERT_TRUE(screen.nodeWithId(shapeId)) << screen.text;
  EXPECT_LT(screen.nodeWithId(shapeId)->frame.y, boxTop) << "the editor did not scroll over the number";
  EXPECT_EQ(undoFromEditMenu(session), "") << "Edit offers an undo";

  // The shape keeps its width: the save holds what the file held.
  session.focusWindow(path.filename().string());
  save(session, path);
  const std::optional<pf::PlistValue> widthAfter = savedValue(path, shapeId, "Size", "ValueX");
  ASSERT_TRUE(widthAfter);
  EXPECT_EQ(widthAfter->toDouble(), width->toDouble());
  EXPECT_TRUE(session.quitsCleanly());
}

// With wheel editing on (the default), six notches of one turn over the first shape's width raise
// it by six, and one Undo from the Edit menu takes the whole turn back.
TEST(EditorInputJourney, OneTurnOfTheWheelOverANumberIsOneUndoStep)
{
  JourneySession session("wheel-number-on");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path path = defaultDocumentCopy(session, "wheel-on.mvdx");
  ScreenReport screen = launchDefaultDocument(session, path);
  ASSERT_FALSE(HasFailure());
  const std::string shapeId = screen.nodesNamed("Shape").front().nodeId;
  const std::vector<ScreenRect> fields = fieldsOfRow(screen, shapeId, "Size");
  ASSERT_EQ(fields.size(), 2U) << screen.text;
  const std::optional<pf::PlistValue> width = savedValue(path, shapeId, "Size", "ValueX");
  ASSERT_TRUE(width);

  turnWheel(session, fields.front().center(), 4, 6);
  session.focusWindow(path.filename().string());
  save(session, path);
  const std::optional<pf::PlistValue> turned = savedValue(path, shapeId, "Size", "ValueX");
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->toDouble(), width->toDouble().value_or(0) + 6);

  const std::string undoTitle = undoFromEditMenu(session);
  EXPECT_TRUE(undoTitle.starts_with("Undo shape") && undoTitle.ends_with(" size change")) << undoTitle;
  session.focusWindow(path.filename().string());
  save(session, path);
  const std::optional<pf::PlistValue> undone = savedValue(path, shapeId, "Size", "ValueX");
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->toDouble(), width->toDouble()) << "one Undo did not take the whole turn back";
  EXPECT_TRUE(session.quitsCleanly());
}

}  // namespace

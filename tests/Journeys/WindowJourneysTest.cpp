// Journeys through the application's windows with real keys on a virtual display: Quit from each
// window of its own, Close from the separate preview panel, the keyboard back after a menu closed
// with Escape, and the getting-started tips in front at a first launch.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journeys/CoreInThisProcess.h"
#include "Journeys/JourneySession.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Model/MVNode.h"
#include "Platform/PlistValue.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"

namespace {

// The node count of a saved document; -1 when it cannot be read.
long savedNodeCount(const std::filesystem::path& path)
{
  const std::optional<pf::PlistValue> file = pf::readPropertyListFile(path);
  const pf::PlistValue* nodes = file && file->isDictionary() ? file->find("Nodes") : nullptr;
  return nodes != nullptr ? static_cast<long>(nodes->size()) : -1;
}

// A document with an animation to export (a time function), written by the core in this process,
// quietly, with the application's defaults kept beside it.
std::filesystem::path animatedDocument(const JourneySession& session)
{
  const std::filesystem::path path = session.folder() / "animated.mvdx";
  const CoreInThisProcess core(session.folder());
  MVDocument document;
  document.pauseUndoRegistration();
  document.nodeController().addNodeOfClass("ArtboardNode", {40.0, 40.0}, false);
  document.nodeController().addNodeOfClass("ValueTimeFunctionNode", {400.0, 40.0}, false);
  document.resumeUndoRegistration();
  document.writeToURL(path);
  return path;
}

// The tips panel's page label ("Page 1 / 6"); empty while not shown.
std::string tipsPage(const ScreenReport& screen)
{
  for (const ScreenReport::Line& line : screen.lines()) {
    const auto& f = line.fields;
    if (f[0] == "widget" && f.size() >= 4 && f[1] == "QLabel" && f[3].starts_with("Page ")) {
      return f[3];
    }
  }
  return {};
}

class WindowJourney : public ::testing::Test {
protected:
  // Opens the document and waits for its window with the menu bar.
  ScreenReport launchWith(JourneySession& session, const std::filesystem::path& path)
  {
    const std::string name = path.filename().string();
    session.launch({path.string()});
    return session.waitFor("the document's window", [&name](const ScreenReport& r) {
      return r.window(name) && r.menuItem("File") && r.nodeNamed("Artboard");
    });
  }

  // Clicks the items of the open menu in turn.
  void chooseMenuItems(JourneySession& session, const std::vector<std::string>& items)
  {
    for (const std::string& item : items) {
      const ScreenReport screen =
        session.waitFor("the menu item \"" + item + "\"", [&item](const ScreenReport& r) { return r.menuItem(item).has_value(); });
      ASSERT_TRUE(screen.menuItem(item));
      session.click(screen.menuItem(item)->center());
    }
  }
};

// Each window of its own, opened from a document window and given the keyboard: Ctrl+Q there
// quits the application (nothing is unsaved, so nothing is asked).
TEST_F(WindowJourney, QuitKeysQuitFromEveryWindowOfItsOwn)
{
  struct Case {
    const char* name;
    bool animated;                  // the document has an animation to export
    std::vector<std::string> open;  // keys; "menu:" a title of the bar, "item:" an item of the open menu
    std::string title;              // of the window that opens
  };
  const std::vector<Case> cases = {
      {"preferences", false, {"ctrl+comma"}, "Preferences"},
      {"reference", false, {"ctrl+shift+h"}, "Node Reference"},
      {"tips", false, {"menu:Help", "item:Getting Started Tips"}, "Getting Started"},
      {"export", false, {"ctrl+shift+e"}, "Export"},
      {"animation-export", true, {"menu:File", "item:Export Animation..."}, "Export animation"},
      {"fullscreen", false, {"F11"}, "fullscreen.mvdx preview"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JourneySession session(std::string("quit-") + c.name);
    ASSERT_TRUE(session.hasDisplay()) << session.problem();
    const std::filesystem::path path =
      c.animated ? animatedDocument(session) : defaultDocumentCopy(session, c.name == std::string("fullscreen") ? "fullscreen.mvdx" : "quit.mvdx");
    ScreenReport screen = launchWith(session, path);
    ASSERT_FALSE(HasFailure());
    session.focusWindow(path.filename().string());
    for (const std::string& step : c.open) {
      if (step.starts_with("menu:")) {
        session.click(screen.menuItem(step.substr(5))->center());
      } else if (step.starts_with("item:")) {
        chooseMenuItems(session, {step.substr(5)});
      } else {
        session.key(step);
      }
    }
    ASSERT_FALSE(HasFailure());
    session.waitFor("the window \"" + c.title + "\"", [&c](const ScreenReport& r) { return r.window(c.title).has_value(); });
    ASSERT_FALSE(HasFailure());
    session.focusWindow(c.title);
    EXPECT_TRUE(session.quitsCleanly());
  }
}

// A document saved and opened again, then only looked at and used without a change: its boxes
// copied, the artwork copied, the preferences opened and cancelled, a box and an element of the
// preview clicked, the editor and the preview scrolled, the artwork exported. Ctrl+Q then quits
// at once (no save question), and the file stays as it was saved.
TEST_F(WindowJourney, ADocumentOnlyCopiedSelectedScrolledAndExportedQuitsWithoutAskingToSave)
{
  JourneySession session("unchanged");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path path = defaultDocumentCopy(session, "unchanged.mvdx");
  const std::string name = path.filename().string();
  // Saved by the application itself, with its window and view state, then opened again.
  launchWith(session, path);
  ASSERT_FALSE(HasFailure());
  session.focusWindow(name);
  const std::string copied = fileText(path);
  session.key("ctrl+s");
  session.waitFor("the document saved", [&](const ScreenReport&) { return fileText(path) != copied; });
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(session.quitsCleanly());
  ASSERT_FALSE(HasFailure());
  const std::string saved = fileText(path);

  ScreenReport screen = launchWith(session, path);
  ASSERT_FALSE(HasFailure());
  session.focusWindow(name);

  // A box clicked (selected) and copied; the artwork copied from the Edit menu.
  const ScreenReport::Node shape = screen.nodesNamed("Shape").front();
  session.click({shape.frame.x + shape.frame.width / 2, shape.frame.y + 8});
  session.waitFor("the box selected", [&shape](const ScreenReport& r) {
    const std::optional<ScreenReport::Node> node = r.nodeWithId(shape.nodeId);
    return node && node->selected;
  });
  ASSERT_FALSE(HasFailure());
  session.key("ctrl+c");
  session.click(screen.menuItem("Edit")->center());
  chooseMenuItems(session, {"Copy pattern vectors"});
  ASSERT_FALSE(HasFailure());

  // The preferences opened and cancelled with Escape.
  session.key("ctrl+comma");
  session.waitFor("the preferences", [](const ScreenReport& r) { return r.window("Preferences").has_value(); });
  ASSERT_FALSE(HasFailure());
  session.focusWindow("Preferences");
  session.key("Escape");
  session.waitFor("the preferences closed", [](const ScreenReport& r) { return !r.window("Preferences"); });
  ASSERT_FALSE(HasFailure());
  session.focusWindow(name);

  // An element of the preview clicked (it selects the box that made it), then the editor's empty
  // space (nothing selected); both scrolled with the wheel.
  screen = session.report();
  const std::vector<ScreenRect> previews = screen.widgetsOfClass("MVPreviewView");
  const std::vector<ScreenRect> editors = screen.widgetsOfClass("NodeEditorView");
  ASSERT_EQ(previews.size(), 1U) << screen.text;
  ASSERT_EQ(editors.size(), 1U) << screen.text;
  session.click(previews.front().center());
  session.waitFor("a box selected from the preview", [](const ScreenReport& r) {
    const std::vector<ScreenReport::Node> nodes = r.nodes();
    return std::any_of(nodes.begin(), nodes.end(), [](const ScreenReport::Node& node) { return node.selected; });
  });
  ASSERT_FALSE(HasFailure());
  const ScreenPoint emptyCanvas{editors.front().x + editors.front().width - 40, editors.front().y + editors.front().height - 40};
  session.click(emptyCanvas);
  session.waitFor("nothing selected", [](const ScreenReport& r) {
    const std::vector<ScreenReport::Node> nodes = r.nodes();
    return std::none_of(nodes.begin(), nodes.end(), [](const ScreenReport::Node& node) { return node.selected; });
  });
  ASSERT_FALSE(HasFailure());
  for (const int button : {5, 5, 4, 7, 6}) {
    session.click(emptyCanvas, button);
    session.click(previews.front().center(), button);
  }

  // Exported with the panel's proposed file (Return).
  session.key("ctrl+shift+e");
  session.waitFor("the export panel", [](const ScreenReport& r) { return r.hasWindowOfClass("ExportPanel"); });
  ASSERT_FALSE(HasFailure());
  session.focusWindow("Export");
  session.key("Return");
  session.waitFor("the export panel closed", [](const ScreenReport& r) { return !r.hasWindowOfClass("ExportPanel"); });
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(session.waitForFile(session.folder() / "unchanged.pdf")) << session.appLog();
  session.focusWindow(name);

  // Nothing to save: Ctrl+Q ends the application without a question.
  session.key("ctrl+q");
  const std::optional<int> status = session.waitForExit(std::chrono::seconds(60));
  EXPECT_EQ(status, 0) << "the application asked to save (or hung)\n" << session.appLog();
  EXPECT_EQ(session.sanitizerFindings(), "");
  EXPECT_EQ(fileText(path), saved);
}

// The preview in its separate panel, which has the keyboard: Ctrl+W closes the panel (the preview
// goes back into the document window, which stays), and no shortcut is ambiguous. Then the
// export dialog and the full-screen preview, each with the keyboard, close with it too.
TEST_F(WindowJourney, CloseKeysCloseThePreviewPanelTheExportDialogAndTheFullScreenPreview)
{
  JourneySession session("preview-panel");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path path = defaultDocumentCopy(session, "panel.mvdx");
  launchWith(session, path);
  ASSERT_FALSE(HasFailure());
  session.focusWindow("panel.mvdx");
  session.key("ctrl+shift+p");
  session.waitFor("the preview panel", [](const ScreenReport& r) { return r.hasWindowOfClass("MyPreviewPanel"); });
  ASSERT_FALSE(HasFailure());
  session.focusWindow("panel.mvdx preview");
  session.key("ctrl+w");
  session.waitFor("the preview panel closed", [](const ScreenReport& r) { return !r.hasWindowOfClass("MyPreviewPanel"); });
  EXPECT_TRUE(session.report().window("panel.mvdx"));
  EXPECT_EQ(session.appLog().find("Ambiguous shortcut"), std::string::npos) << session.appLog();

  // The export dialog and the full-screen preview close with the key as with Escape.
  session.focusWindow("panel.mvdx");
  session.key("ctrl+shift+e");
  session.waitFor("the export dialog", [](const ScreenReport& r) { return r.hasWindowOfClass("ExportPanel"); });
  ASSERT_FALSE(HasFailure());
  session.focusWindow("Export");
  session.key("ctrl+w");
  session.waitFor("the export dialog closed", [](const ScreenReport& r) { return !r.hasWindowOfClass("ExportPanel"); });
  ASSERT_FALSE(HasFailure());
  session.focusWindow("panel.mvdx");
  session.key("F11");
  session.waitFor("the full-screen preview", [](const ScreenReport& r) { return r.hasWindowOfClass("FullscreenPreviewPanel"); });
  ASSERT_FALSE(HasFailure());
  session.focusWindow("panel.mvdx preview");
  session.key("ctrl+w");
  session.waitFor("the full-screen preview closed",
                  [](const ScreenReport& r) { return !r.hasWindowOfClass("FullscreenPreviewPanel") && r.window("panel.mvdx"); });
  ASSERT_FALSE(HasFailure());
  session.focusWindow("panel.mvdx");
  EXPECT_TRUE(session.quitsCleanly());
}

// The rect of the button titled `title` in the open message box (the save question).
std::optional<ScreenRect> messageBoxButton(const ScreenReport& screen, const std::string& title)
{
  bool inBox = false;
  for (const ScreenReport::Line& line : screen.lines()) {
    const auto& f = line.fields;
    if (f[0] == "window") {
      inBox = f.size() > 1 && f[1] == "QMessageBox";
    } else if (inBox && f[0] == "widget" && f.size() >= 8 && f[1] == "QPushButton") {
      std::string text = f[3];
      std::erase(text, '&');
      if (text == title) {
        return ScreenRect{std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7])};
      }
    }
  }
  return std::nullopt;
}

// Ctrl+Q from a window of its own while a document has unsaved changes, then Cancel in the save
// question (which brings the document window to the front): the window the keys came from is in
// front again with the keyboard. In the preferences, a width typed then and Return (Save) are
// stored, which they would not be with the keyboard left in the document window.
TEST_F(WindowJourney, ACancelledQuitGivesTheWindowItCameFromTheKeyboardAgain)
{
  struct Case {
    const char* name;
    std::string open;   // the key that opens it from the document window
    std::string title;  // of the window that opens
  };
  const std::vector<Case> cases = {
      {"preferences", "ctrl+comma", "Preferences"},
      {"reference", "ctrl+shift+h", "Node Reference"},
      {"fullscreen", "F11", "cancel-fullscreen.mvdx preview"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JourneySession session(std::string("cancel-") + c.name);
    ASSERT_TRUE(session.hasDisplay()) << session.problem();
    const std::filesystem::path path = defaultDocumentCopy(session, std::string("cancel-") + c.name + ".mvdx");
    ScreenReport screen = launchWith(session, path);
    ASSERT_FALSE(HasFailure());
    // An unsaved change: the artboard's box moved.
    const ScreenReport::Node artboard = *screen.nodeNamed("Artboard");
    const ScreenPoint grip{artboard.frame.x + artboard.frame.width / 3, artboard.frame.y + 8};
    session.drag(grip, {grip.x + 40, grip.y + 30});
    session.waitFor("the artboard moved", [&artboard](const ScreenReport& r) {
      const std::optional<ScreenReport::Node> node = r.nodeWithId(artboard.nodeId);
      return node && node->frame.x >= artboard.frame.x + 30;
    });
    ASSERT_FALSE(HasFailure());
    session.focusWindow(path.filename().string());
    session.key(c.open);
    session.waitFor("the window \"" + c.title + "\"", [&c](const ScreenReport& r) { return r.window(c.title).has_value(); });
    ASSERT_FALSE(HasFailure());
    session.focusWindow(c.title);
    if (c.name == std::string("preferences")) {
      // The keyboard in the width field (the first of the window's fields).
      screen = session.report();
      const std::vector<ScreenRect> fields = screen.widgetsOfClass("QLineEdit", screen.window("Preferences"));
      ASSERT_FALSE(fields.empty()) << screen.text;
      session.click(fields.front().center());
    }
    session.key("ctrl+q");
    screen = session.waitFor("the save question", [](const ScreenReport& r) { return messageBoxButton(r, "Cancel").has_value(); });
    ASSERT_FALSE(HasFailure());
    session.click(messageBoxButton(screen, "Cancel")->center());
    session.waitFor("the window \"" + c.title + "\" in front with the keyboard", [&c](const ScreenReport& r) {
      return !r.hasWindowOfClass("QMessageBox") && r.isWindowActive(c.title);
    });
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(session.isRunning());
    if (c.name == std::string("preferences")) {
      session.key("ctrl+a");
      session.type("333");
      session.key("Return");
      session.waitFor("the width stored", [&session](const ScreenReport& r) {
        pf::UserDefaults stored(session.folder() / "config" / "Morvalis" / "Preferences.plist");
        return !r.window("Preferences") && stored.doubleForKey("New document default size X") == 333.0;
      });
    }
  }
}

// A box clicked, the Edit menu opened from the bar (with the pointer, then with Alt+E) and closed
// with Escape, twice: the node commands stay enabled, and Ctrl+C, Ctrl+V then paste a copy of the box, which the saved
// document holds.
TEST_F(WindowJourney, EditCommandsStayAfterAMenuClosedWithEscape)
{
  JourneySession session("edit-menu");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path path = defaultDocumentCopy(session, "edit.mvdx");
  const long nodesBefore = savedNodeCount(path);
  ASSERT_GT(nodesBefore, 0);
  ScreenReport screen = launchWith(session, path);
  ASSERT_FALSE(HasFailure());
  const ScreenReport::Node shape = screen.nodesNamed("Shape").front();
  session.click({shape.frame.x + shape.frame.width / 3, shape.frame.y + 8});
  session.waitFor("the shape selected", [&shape](const ScreenReport& r) {
    const std::optional<ScreenReport::Node> node = r.nodeWithId(shape.nodeId);
    return node && node->selected;
  });
  ASSERT_FALSE(HasFailure());

  // Opened with the pointer, then from the keyboard.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 0) {
      session.click(screen.menuItem("Edit")->center());
    } else {
      session.key("alt+e");
    }
    screen = session.waitFor("the Edit menu", [](const ScreenReport& r) { return r.hasPopup() && r.menuItem("Duplicate"); });
    ASSERT_FALSE(HasFailure());
    for (const char* item : {"Cut", "Copy", "Select All", "Delete"}) {
      EXPECT_TRUE(screen.menuItem(item)) << item << " is disabled\n" << screen.text;
    }
    session.key("Escape");
    screen = session.waitFor("the menu closed", [](const ScreenReport& r) { return !r.hasPopup(); });
    ASSERT_FALSE(HasFailure());
  }

  session.key("ctrl+c");
  session.key("ctrl+v");
  session.waitFor("the pasted box", [](const ScreenReport& r) { return r.nodesNamed("Shape").size() == 3; });
  const std::string before = fileText(path);
  session.key("ctrl+s");
  session.waitFor("the document saved", [&](const ScreenReport&) {
    const std::string now = fileText(path);
    return !now.empty() && now != before && savedNodeCount(path) > 0;
  });
  EXPECT_EQ(savedNodeCount(path), nodesBefore + 1);
  EXPECT_TRUE(session.quitsCleanly());
}

// A document just opened with the getting-started tips in front of it, as at a first launch,
// nothing clicked in it: its Edit menu, opened from its bar, offers Select All, which selects
// every box, and then Cut, Copy, Delete and Duplicate; Duplicate adds a copy of each box, which
// the saved document holds.
TEST_F(WindowJourney, EditCommandsActOnADocumentJustOpened)
{
  JourneySession session("edit-at-open");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path path = defaultDocumentCopy(session, "opened.mvdx");
  const long nodesBefore = savedNodeCount(path);
  ASSERT_GT(nodesBefore, 0);
  ScreenReport screen = launchWith(session, path);
  ASSERT_FALSE(HasFailure());
  session.click(screen.menuItem("Help")->center());
  chooseMenuItems(session, {"Getting Started Tips"});
  session.waitFor("the tips", [](const ScreenReport& r) { return r.window("Getting Started").has_value(); });
  session.focusWindow("Getting Started");
  screen = session.report();
  ASSERT_FALSE(HasFailure());
  const auto openEditMenu = [&session](const ScreenReport& now) {
    session.click(now.menuItem("Edit")->center());
    return session.waitFor("the Edit menu", [](const ScreenReport& r) {
      return r.hasPopup() && r.menuItemStartingWith("Copy pattern").has_value();
    });
  };
  screen = openEditMenu(screen);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(screen.menuItem("Select All")) << "Select All is disabled\n" << screen.text;
  session.click(screen.menuItem("Select All")->center());
  screen = session.waitFor("every box selected", [nodesBefore](const ScreenReport& r) {
    const std::vector<ScreenReport::Node> nodes = r.nodes();
    return !r.hasPopup() && static_cast<long>(nodes.size()) == nodesBefore &&
           std::all_of(nodes.begin(), nodes.end(), [](const ScreenReport::Node& node) { return node.selected; });
  });
  ASSERT_FALSE(HasFailure());
  screen = openEditMenu(screen);
  ASSERT_FALSE(HasFailure());
  for (const char* item : {"Cut", "Copy", "Delete", "Duplicate"}) {
    EXPECT_TRUE(screen.menuItem(item)) << item << " is disabled\n" << screen.text;
  }
  ASSERT_TRUE(screen.menuItem("Duplicate"));
  const std::size_t shapes = screen.nodesNamed("Shape").size();
  ASSERT_GT(shapes, 0U);
  session.click(screen.menuItem("Duplicate")->center());
  session.waitFor("the copies", [shapes](const ScreenReport& r) { return r.nodesNamed("Shape").size() == 2 * shapes; });
  const std::string before = fileText(path);
  session.focusWindow("opened.mvdx");
  session.key("ctrl+s");
  session.waitFor("the document saved", [&](const ScreenReport&) {
    const std::string now = fileText(path);
    return !now.empty() && now != before && savedNodeCount(path) > 0;
  });
  // The artboard is the one box a document cannot have twice: it is not copied.
  EXPECT_EQ(savedNodeCount(path), nodesBefore + static_cast<long>(shapes));
  EXPECT_TRUE(session.quitsCleanly());
}

// The open dialog cancelled with Escape, then a file that is no document chosen in it and its
// alert answered with Return: each time the document window has the keyboard again, with no
// click into it (there is no window manager on the display to give it back).
TEST_F(WindowJourney, TheKeyboardComesBackAfterTheOpenDialogAndItsAlert)
{
  JourneySession session("keys-after-dialogs");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path path = defaultDocumentCopy(session, "keys.mvdx");
  const std::filesystem::path broken = session.folder() / "broken.mvdx";
  {
    std::ofstream out(broken, std::ios::binary);
    out << "not a document";
  }
  ScreenReport screen = launchWith(session, path);
  ASSERT_FALSE(HasFailure());
  const std::size_t nodes = screen.nodes().size();
  const auto openDialog = [&session] {
    session.key("ctrl+o");
    session.waitFor("the open dialog", [](const ScreenReport& r) { return r.window("Open").has_value(); });
  };

  openDialog();
  session.key("Escape");
  session.waitFor("the dialog gone", [](const ScreenReport& r) { return !r.window("Open"); });
  session.key("ctrl+a");
  screen = session.waitFor("every box selected by the keys", [nodes](const ScreenReport& r) {
    const std::vector<ScreenReport::Node> shown = r.nodes();
    return shown.size() == nodes &&
           std::all_of(shown.begin(), shown.end(), [](const ScreenReport::Node& node) { return node.selected; });
  });
  ASSERT_FALSE(HasFailure());

  openDialog();
  session.type(broken.string());
  session.key("Return");
  session.waitFor("the alert", [](const ScreenReport& r) { return r.window("The document could not be opened.").has_value(); });
  session.key("Return");
  session.waitFor("the alert gone", [](const ScreenReport& r) { return !r.window("The document could not be opened."); });
  // Delete takes the selected shapes (the artboard stays).
  session.key("Delete");
  session.waitFor("the shapes deleted by the key", [](const ScreenReport& r) { return r.nodesNamed("Shape").empty(); });
  ASSERT_FALSE(HasFailure());
  session.key("ctrl+z");
  session.waitFor("the deletion undone", [](const ScreenReport& r) { return !r.nodesNamed("Shape").empty(); });
  EXPECT_TRUE(session.quitsCleanly());
}

// A new window on a 1600x1000 screen, for a new document and for the default document opened
// from a file that keeps no window frame: the window lies within the screen, every box lies
// whole in the node editor (clear of its scroll bars), and the preview shows the whole artboard
// (no scroll bars).
TEST_F(WindowJourney, ANewWindowShowsEveryBoxAndTheWholeArtboard)
{
  for (const bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "opened" : "new");
    JourneySession session(opened ? "fit-opened" : "fit-new");
    ASSERT_TRUE(session.hasDisplay()) << session.problem();
    const std::filesystem::path path = defaultDocumentCopy(session, "fit.mvdx");
    const std::string title = opened ? "fit.mvdx" : "Untitled";
    if (opened) {
      session.launch({path.string()});
    } else {
      session.launch();
    }
    // The window is fitted once its editor has made the views of its boxes (after the preview's
    // first image): what is checked below is waited for, and then looked at in detail.
    const auto inside = [](const ScreenRect& inner, const ScreenRect& outer) {
      return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
             inner.y + inner.height <= outer.y + outer.height;
    };
    const ScreenReport screen = session.waitFor("the window showing its boxes and its artboard", [&](const ScreenReport& r) {
      if (!r.window(title) || !r.nodeNamed("Artboard") || r.nodesNamed("Shape").size() != 2 || !r.widgetNamed("previewView") ||
          !r.widgetNamed("previewScrollArea") || r.widgetsOfClass("NodeEditorView").size() != 1) {
        return false;
      }
      const ScreenRect editor = r.widgetsOfClass("NodeEditorView").front();
      const std::vector<ScreenReport::Node> nodes = r.nodes();
      return std::all_of(nodes.begin(), nodes.end(), [&](const ScreenReport::Node& node) { return inside(node.frame, editor); }) &&
             widgetsInside(r, "QScrollBar", editor).empty() &&
             inside(*r.widgetNamed("previewView"), *r.widgetNamed("previewScrollArea")) &&
             widgetsInside(r, "QScrollBar", *r.widgetNamed("previewScrollArea")).empty();
    });
    ASSERT_TRUE(screen.window(title) && screen.widgetNamed("previewView") && screen.widgetNamed("previewScrollArea"))
        << screen.text;
    const ScreenRect window = *screen.window(title);
    EXPECT_GE(window.x, 0);
    EXPECT_GE(window.y, 0);
    EXPECT_LE(window.x + window.width, 1600);
    EXPECT_LE(window.y + window.height, 1000);

    const std::vector<ScreenRect> editors = screen.widgetsOfClass("NodeEditorView");
    ASSERT_EQ(editors.size(), 1U) << screen.text;
    const ScreenRect editor = editors.front();
    const std::vector<ScreenRect> editorBars = widgetsInside(screen, "QScrollBar", editor);
    for (const ScreenReport::Node& node : screen.nodes()) {
      SCOPED_TRACE(node.displayName);
      const ScreenRect& box = node.frame;
      EXPECT_TRUE(box.x >= editor.x && box.y >= editor.y && box.x + box.width <= editor.x + editor.width &&
                  box.y + box.height <= editor.y + editor.height)
        << "the box is cut by the editor's edge\n" << screen.text;
      for (const ScreenRect& bar : editorBars) {
        const bool meets = box.x < bar.x + bar.width && bar.x < box.x + box.width && box.y < bar.y + bar.height &&
                           bar.y < box.y + box.height;
        EXPECT_FALSE(meets) << "the box lies under a scroll bar\n" << screen.text;
      }
    }

    const ScreenRect area = *screen.widgetNamed("previewScrollArea");
    const ScreenRect canvas = *screen.widgetNamed("previewView");
    EXPECT_TRUE(canvas.x >= area.x && canvas.y >= area.y && canvas.x + canvas.width <= area.x + area.width &&
                canvas.y + canvas.height <= area.y + area.height)
      << "the preview is cut\n" << screen.text;
    EXPECT_TRUE(widgetsInside(screen, "QScrollBar", area).empty()) << "the preview scrolls\n" << screen.text;
    EXPECT_TRUE(session.quitsCleanly());
  }
}

// A first launch (the tips are to show at startup) without a document: the new untitled document
// opens, and the tips panel comes up in front of it, with the keyboard; a click on its Next
// button turns the page, which a covered panel would not.
TEST_F(WindowJourney, TipsComeUpInFrontOfTheNewDocumentAtAFirstLaunch)
{
  JourneySession session("first-launch");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  {
    pf::UserDefaults preferences(session.folder() / "config" / "Morvalis" / "Preferences.plist");
    preferences.setBool("Quick Tips Show At Startup 3", true);
    preferences.synchronize();
  }
  session.launch();
  ScreenReport screen = session.waitFor("the tips and the new document", [](const ScreenReport& r) {
    return r.window("Untitled") && r.window("Getting Started") && tipsPage(r).starts_with("Page 1 /");
  });
  ASSERT_FALSE(HasFailure());
  const std::optional<ScreenRect> tips = screen.window("Getting Started");
  const std::optional<ScreenRect> document = screen.window("Untitled");
  ASSERT_TRUE(tips && document);
  const std::optional<ScreenRect> next = screen.widgetWithText("QPushButton", "Next");
  ASSERT_TRUE(next) << screen.text;
  ASSERT_TRUE(document->contains(next->center())) << "the tips do not overlap the document here";
  session.waitFor("the tips with the keyboard", [](const ScreenReport& r) { return r.isWindowActive("Getting Started"); });
  session.click(next->center());
  session.waitFor("the second page", [](const ScreenReport& r) { return tipsPage(r).starts_with("Page 2 /"); });
  EXPECT_FALSE(HasFailure()) << "the click went to the window over the tips";
  session.focusWindow("Getting Started");
  EXPECT_TRUE(session.quitsCleanly());
}

// The tips' pages (the source the tips document is laid out from, pages between "----" lines)
// tell what the editor does: a number changes smoothly through the slider shown beside it (a
// drag on the number itself does not change it), a drag from an output onto an input adds a
// connection whatever the output has, and how a connection is moved.
TEST(TipsText, TellsWhatDragsOnNumbersAndConnectedSocketsDo)
{
  const std::string text = fileText(std::filesystem::path(MORVALIS_RESOURCES_PATH) / "text" / "GettingStarted.txt");
  ASSERT_FALSE(text.empty());
  std::vector<std::string> pages(1);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line == "----") {
      pages.emplace_back();
    } else {
      pages.back() += line + "\n";
    }
  }
  auto pageWith = [&pages](const std::string& heading) -> std::string {
    for (const std::string& page : pages) {
      if (page.find("# " + heading + "\n") != std::string::npos) {
        return page;
      }
    }
    return {};
  };
  EXPECT_EQ(text.find("drag across"), std::string::npos);
  const std::string parameters = pageWith("Changing parameters");
  ASSERT_FALSE(parameters.empty());
  EXPECT_NE(parameters.find("slider"), std::string::npos) << parameters;
  const std::string connecting = pageWith("Connecting nodes");
  ASSERT_FALSE(connecting.empty());
  EXPECT_NE(connecting.find("from an output onto an input always adds a connection"), std::string::npos) << connecting;
  EXPECT_NE(connecting.find("To move a connection"), std::string::npos) << connecting;
  EXPECT_EQ(connecting.find("takes that connection's end"), std::string::npos) << connecting;
}

// The tips name only what the application has: the buttons that turn the pages by their titles,
// and no recording switch (a change of an animated value at another time adds a keyframe).
TEST(TipsText, NamesOnlyControlsTheApplicationHas)
{
  const std::string text = fileText(std::filesystem::path(MORVALIS_RESOURCES_PATH) / "text" / "GettingStarted.txt");
  ASSERT_FALSE(text.empty());
  const std::string firstPage = text.substr(0, text.find("\n----\n"));
  EXPECT_EQ(firstPage.find("arrows"), std::string::npos) << firstPage;
  EXPECT_NE(firstPage.find("Next"), std::string::npos) << firstPage;
  EXPECT_NE(firstPage.find("Previous"), std::string::npos) << firstPage;
  for (const std::filesystem::path& source : {std::filesystem::path("GettingStarted.txt"), std::filesystem::path("Manual.txt")}) {
    SCOPED_TRACE(source.string());
    const std::string words = fileText(std::filesystem::path(MORVALIS_RESOURCES_PATH) / "text" / source);
    EXPECT_EQ(words.find("recording"), std::string::npos);
    EXPECT_NE(words.find("Add animation"), std::string::npos);
  }
  EXPECT_NE(text.find("adds a keyframe"), std::string::npos);
}

}  // namespace

// Files dragged from another application onto a document window, through the window system's
// drag-and-drop protocol as a file manager sends them: a document dropped on the preview opens in
// a window of its own; a picture dropped on the editor with a document becomes an import box
// there while the document opens beside it. The window dropped on gains only the picture's box,
// one step to undo.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journeys/JourneySession.h"
#include "Platform/PlistValue.h"
#include "Platform/PropertyList.h"
#include "Support/GraphicsFixtures.h"

namespace {

// The node classes of a saved document, in file order; empty when it cannot be read.
std::vector<std::string> savedNodeClasses(const std::filesystem::path& path)
{
  std::vector<std::string> classes;
  const std::optional<pf::PlistValue> file = pf::readPropertyListFile(path);
  const pf::PlistValue* nodes = file && file->isDictionary() ? file->find("Nodes") : nullptr;
  for (std::size_t i = 0; nodes != nullptr && i < nodes->size(); ++i) {
    const pf::PlistValue* nodeClass = nodes->at(i).find("Node class");
    classes.push_back(nodeClass != nullptr ? nodeClass->stringOr() : std::string());
  }
  return classes;
}

// A point of `area` that no box covers, away from its edges; nullopt when there is none.
std::optional<ScreenPoint> emptySpot(const ScreenReport& screen, const ScreenRect& area)
{
  for (int y = area.y + 40; y < area.y + area.height - 40; y += 20) {
    for (int x = area.x + 40; x < area.x + area.width - 40; x += 20) {
      const ScreenPoint point{x, y};
      bool covered = false;
      for (const ScreenReport::Node& node : screen.nodes()) {
        covered = covered || node.frame.contains(point);
      }
      if (!covered) {
        return point;
      }
    }
  }
  return std::nullopt;
}

// Closes the window (unchanged, it asks nothing) and waits until it is gone.
void closeWindow(JourneySession& session, const std::string& title)
{
  session.focusWindow(title);
  session.key("ctrl+w");
  session.waitFor("the window \"" + title + "\" closed", [&title](const ScreenReport& r) { return !r.window(title); });
}

TEST(DocumentDropJourney, DocumentsDroppedFromAnotherApplicationOpenInWindowsOfTheirOwn)
{
  JourneySession session("document-drop");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path target = defaultDocumentCopy(session, "Target.mvdx");
  const std::filesystem::path dropped = defaultDocumentCopy(session, "Dropped.mvdx");
  const std::filesystem::path second = defaultDocumentCopy(session, "Second.mvdx");
  const std::filesystem::path picture = session.folder() / "Picture file.png";
  {
    const std::vector<std::uint8_t> bytes = testsupport::noisePng(24, 5);
    std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
  }
  const std::vector<std::string> classesBefore = savedNodeClasses(target);
  ASSERT_FALSE(classesBefore.empty());

  session.launch({target.string()});
  ScreenReport screen = session.waitFor("the document's window", [](const ScreenReport& r) {
    return r.window("Target.mvdx") && r.nodeNamed("Artboard") && r.widgetNamed("previewView");
  });
  ASSERT_FALSE(HasFailure());

  // A document on the preview.
  EXPECT_TRUE(session.dropFiles(screen.widgetNamed("previewView")->center(), {dropped}));
  session.waitFor("the dropped document's window", [](const ScreenReport& r) { return r.window("Dropped.mvdx").has_value(); });
  ASSERT_FALSE(HasFailure());
  closeWindow(session, "Dropped.mvdx");  // windows open where the last one stands: it covers the target

  // A picture and a document on an empty spot of the editor.
  session.focusWindow("Target.mvdx");
  screen = session.report();
  const std::vector<ScreenRect> editors = screen.widgetsOfClass("NodeEditorView");
  ASSERT_EQ(editors.size(), 1U) << screen.text;
  const std::optional<ScreenPoint> spot = emptySpot(screen, editors.front());
  ASSERT_TRUE(spot) << screen.text;
  EXPECT_TRUE(session.dropFiles(*spot, {picture, second}));
  screen = session.waitFor("the second document's window and the picture's box", [](const ScreenReport& r) {
    return r.window("Second.mvdx") && r.nodeNamed("Import");
  });
  ASSERT_FALSE(HasFailure());
  closeWindow(session, "Second.mvdx");

  // The picture's box is the one step the target can undo; saved, the target is as it was.
  session.focusWindow("Target.mvdx");
  session.key("ctrl+z");
  session.waitFor("the picture's box undone", [](const ScreenReport& r) { return !r.nodeNamed("Import"); });
  const std::string before = fileText(target);
  session.key("ctrl+s");
  session.waitFor("the target saved", [&](const ScreenReport&) { return fileText(target) != before; });
  EXPECT_EQ(savedNodeClasses(target), classesBefore);
  EXPECT_EQ(session.sanitizerFindings(), "");
}

}  // namespace

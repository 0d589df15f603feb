// A connection made from the graphics input that a preview row shows over its preview: the
// user presses on the half-disc drawn over the preview and drags to an element output; the saved
// document holds the connection.
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Journeys/CoreInThisProcess.h"
#include "Journeys/JourneySession.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Model/MVNode.h"

namespace {

using Connection = ConnectionRecord;

// A shape, a Grid and a Mirror side by side, none connected, written by the core in this process.
void writeUnconnectedRepeats(const std::filesystem::path& path)
{
  const CoreInThisProcess core(path.parent_path());
  MVDocument document;
  document.pauseUndoRegistration();
  MVNodeController& controller = document.nodeController();
  controller.addNodeOfClass("ArtboardNode", {40.0, 40.0}, false);
  controller.addNodeOfClass("ElementShapeNode", {300.0, 40.0}, false);
  controller.addNodeOfClass("RepeatGridNode", {560.0, 40.0}, false);
  controller.addNodeOfClass("RepeatMirrorNode", {760.0, 40.0}, false);
  document.resumeUndoRegistration();
  document.writeToURL(path);
}

TEST(PreviewSocketJourney, DraggingFromTheInputShownOverAPreviewConnectsIt)
{
  JourneySession session("preview-socket");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path path = session.folder() / "repeats.mvdx";
  writeUnconnectedRepeats(path);
  session.launch({path.string()});
  ScreenReport screen = session.waitFor("the document's nodes", [](const ScreenReport& r) {
    return r.window("repeats.mvdx") && r.nodeNamed("Shape") && r.nodeNamed("Grid") && r.nodeNamed("Mirror");
  });
  ASSERT_FALSE(HasFailure());
  session.focusWindow("repeats.mvdx");
  const std::string shapeId = screen.nodeNamed("Shape")->nodeId;

  std::set<Connection> expected;
  for (const char* repeat : {"Grid", "Mirror"}) {
    SCOPED_TRACE(repeat);
    screen = session.report();
    const std::string repeatId = screen.nodeNamed(repeat)->nodeId;
    const std::optional<ScreenPoint> input = screen.socket(repeatId, "Graphics", "in");
    const std::optional<ScreenPoint> output = screen.socket(shapeId, "Graphics", "out");
    ASSERT_TRUE(input && output) << screen.text;
    // Pressed on the half of the socket that lies over the preview, inside the box.
    session.drag({input->x + 3, input->y}, {output->x - 3, output->y});
    expected.insert({shapeId, "Graphics", repeatId, "Graphics"});
  }

  const std::string before = fileText(path);
  session.key("ctrl+s");
  session.waitFor("the document saved", [&](const ScreenReport&) {
    const std::string now = fileText(path);
    return !now.empty() && now != before && savedConnections(path).has_value();
  });
  const std::optional<std::set<Connection>> saved = savedConnections(path);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, expected);

  EXPECT_TRUE(session.quitsCleanly());
}

}  // namespace

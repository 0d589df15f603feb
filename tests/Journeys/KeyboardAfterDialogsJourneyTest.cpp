// The keyboard after a dialog or a panel, on a display without a window manager (none hands the
// keyboard back there): once a row's file chooser, the preferences or the node reference close, the
// document window's keys work at once, with no click into the window, and Ctrl+Z undoes the step made before.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journeys/CoreInThisProcess.h"
#include "Journeys/JourneySession.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/Bitmap.h"
#include "Platform/ImageCodec.h"
#include "Platform/PlistValue.h"
#include "Platform/PropertyList.h"

namespace {

// An artboard fed by an import box that shows its default graphic, written by the core in this
// process.
std::filesystem::path importBoxDocument(const JourneySession& session)
{
  const std::filesystem::path path = session.folder() / "keys.mvdx";
  const CoreInThisProcess core(session.folder());
  MVDocument document;
  document.pauseUndoRegistration();
  MVNodeController& controller = document.nodeController();
  auto* artboard = dynamic_cast<ArtboardNode*>(controller.addNodeOfClass("ArtboardNode", {40.0, 40.0}, false));
  MVNode* import = controller.addNodeOfClass("ElementImportNode", {300.0, 60.0}, false);
  controller.addConnectionFromSocket(import->graphicsParameterNamed("Graphics")->outputSocket(),
                                     artboard->layers().front()->inputSocket());
  document.resumeUndoRegistration();
  pf::writePropertyListFile(pf::PlistValue(document.fileDictionaryForSaving()), path);
  return path;
}

// A 40 x 30 picture in the session's folder.
std::filesystem::path picture(const JourneySession& session)
{
  std::optional<pf::Bitmap> bitmap = pf::Bitmap::create(40, 30);
  const std::filesystem::path path = session.folder() / "picture.png";
  if (!bitmap) {
    return path;
  }
  for (int y = 0; y < bitmap->height(); ++y) {
    for (auto& pixel : bitmap->row(y)) {
      pixel = 0xff2060c0u;
    }
  }
  if (const std::optional<std::vector<std::uint8_t>> png = pf::encodePng(*bitmap)) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
  return path;
}

TEST(KeyboardAfterDialogsJourney, CtrlZWorksAtOnceAfterAFileChooserThePreferencesAndAPanel)
{
  JourneySession session("keys-after-dialogs");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path path = importBoxDocument(session);
  const std::filesystem::path chosen = picture(session);
  const std::string pictureInfo = "pixels 40 x 30 px";

  session.launch({path.string()});
  ScreenReport screen = session.waitFor("the import box's file row", [](const ScreenReport& r) {
    const std::optional<ScreenReport::Node> import = r.nodeNamed("Import");
    return r.window("keys.mvdx") && import && r.row(import->nodeId, "Import file") &&
           !r.widgetsOfClass("QPushButton", r.row(import->nodeId, "Import file")).empty();
  });
  ASSERT_FALSE(HasFailure()) << session.appLog();
  session.focusWindow("keys.mvdx");
  const ScreenReport::Node import = *screen.nodeNamed("Import");

  // The box deleted, then the preferences opened and closed with Escape: Ctrl+Z brings the box back.
  session.click({import.frame.x + import.frame.width / 3, import.frame.y + 8});
  session.waitFor("the box selected", [&import](const ScreenReport& r) {
    const std::optional<ScreenReport::Node> node = r.nodeWithId(import.nodeId);
    return node && node->selected;
  });
  session.key("Delete");
  session.waitFor("the box deleted", [](const ScreenReport& r) { return !r.nodeNamed("Import"); });
  ASSERT_FALSE(HasFailure()) << session.appLog();
  session.key("ctrl+comma");
  session.waitFor("the preferences", [](const ScreenReport& r) { return r.window("Preferences").has_value(); });
  ASSERT_FALSE(HasFailure()) << session.appLog();
  session.focusWindow("Preferences");
  session.key("Escape");
  session.waitFor("the preferences closed", [](const ScreenReport& r) { return !r.window("Preferences"); });
  session.key("ctrl+z");
  session.waitFor("the box back by Ctrl+Z", [](const ScreenReport& r) { return r.nodeNamed("Import").has_value(); });
  ASSERT_FALSE(HasFailure()) << session.appLog();

  // The row's chooser: a picture typed and taken with Return. The next key opens the node
  // reference; closed with Escape, a panel of its own, it leaves the keys to the document window
  // again: Ctrl+Z takes the picture back.
  screen = session.report();
  session.click(screen.widgetsOfClass("QPushButton", screen.row(import.nodeId, "Import file")).front().center());
  session.waitFor("the file dialog", [](const ScreenReport& r) { return r.window("Select graphic file").has_value(); });
  ASSERT_FALSE(HasFailure()) << session.appLog();
  session.type(chosen.string());
  session.key("Return");
  session.waitFor("the dialog gone", [](const ScreenReport& r) { return !r.window("Select graphic file"); });
  session.waitFor("the picture read", [&](const ScreenReport& r) { return r.widgetWithText("KeptTextLabel", pictureInfo).has_value(); });
  ASSERT_FALSE(HasFailure()) << session.appLog();
  session.key("ctrl+shift+h");
  session.waitFor("the node reference", [](const ScreenReport& r) { return r.window("Node Reference").has_value(); });
  ASSERT_FALSE(HasFailure()) << session.appLog();
  session.key("Escape");
  session.waitFor("the node reference closed", [](const ScreenReport& r) { return !r.window("Node Reference"); });
  session.key("ctrl+z");
  session.waitFor("the picture taken back by Ctrl+Z", [&](const ScreenReport& r) {
    return r.nodeNamed("Import") && !r.widgetWithText("KeptTextLabel", pictureInfo);
  });
  ASSERT_FALSE(HasFailure()) << session.appLog();

  session.key("ctrl+q");
  const std::optional<int> status = session.waitForExit();
  EXPECT_TRUE(status.has_value()) << session.appLog();
  EXPECT_EQ(session.sanitizerFindings(), "");
}

}  // namespace

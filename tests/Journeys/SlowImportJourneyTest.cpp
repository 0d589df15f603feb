// A document whose import box holds a hostile SVG (one path of 80,000 segments copied 100,000
// times through five levels of <use>), opened in the real application: its window comes up and
// takes clicks and keys while the box's file is read, what the user does is saved with the
// box's bytes as they were, and quitting ends the application while the read runs. A hostile
// file chosen for a box that holds a picture is refused, with its reason, and the picture stays.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journeys/CoreInThisProcess.h"
#include "Journeys/JourneySession.h"
#include "Platform/Bitmap.h"
#include "Platform/ImageCodec.h"
#include "Platform/PlistValue.h"
#include "Platform/PropertyList.h"
#include "Support/HostilePdf.h"
#include "Support/HostileSvg.h"
#include "Support/ImportBoxDocument.h"

namespace {


// An artboard fed by a shape and an import box (Image mode) whose file is `svg`, written by the
// core in this process; the bytes go into the saved record, so that nothing here reads them.
std::filesystem::path slowDocument(const JourneySession& session, const std::string& svg)
{
  const std::filesystem::path path = session.folder() / "slow.mvdx";
  const CoreInThisProcess core(session.folder());
  testsupport::writeImportBoxDocument(path, svg, 260.0);
  return path;
}

// The bytes of a green PNG of 40 x 30 pixels.
std::string greenPng()
{
  std::optional<pf::Bitmap> green = pf::Bitmap::create(40, 30);
  if (!green) {
    return {};
  }
  for (int y = 0; y < green->height(); ++y) {
    for (auto& pixel : green->row(y)) {
      pixel = 0xff00c000u;
    }
  }
  const std::optional<std::vector<std::uint8_t>> png = pf::encodePng(*green);
  return png ? std::string(png->begin(), png->end()) : std::string();
}

// Writes `bytes` to the file at `path`.
void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Clicks the browse button of the import box's file row, types `file` into the dialog and
// presses Return; waits until the dialog has gone and gives the keyboard back to the document.
void chooseInImportRow(JourneySession& session, const std::filesystem::path& file)
{
  ScreenReport screen = session.waitFor("the import box's file row", [](const ScreenReport& r) {
    const std::optional<ScreenReport::Node> import = r.nodeNamed("Import");
    return r.window("slow.mvdx") && import && r.row(import->nodeId, "Import file") &&
           !r.widgetsOfClass("QPushButton", r.row(import->nodeId, "Import file")).empty();
  });
  ASSERT_FALSE(::testing::Test::HasFailure()) << session.appLog();
  const ScreenReport::Node import = *screen.nodeNamed("Import");
  session.click(screen.widgetsOfClass("QPushButton", screen.row(import.nodeId, "Import file")).front().center());
  session.waitFor("the file dialog", [](const ScreenReport& r) { return r.window("Select graphic file").has_value(); });
  ASSERT_FALSE(::testing::Test::HasFailure()) << session.appLog();
  session.type(file.string());
  session.key("Return");
  session.waitFor("the dialog gone", [](const ScreenReport& r) { return !r.window("Select graphic file"); });
  ASSERT_FALSE(::testing::Test::HasFailure()) << session.appLog();
}

// The node classes of a saved document, and whether an import box there holds `bytes`.
struct Saved {
  std::vector<std::string> classes;
  bool importBytesKept = false;
};

std::optional<Saved> savedDocument(const std::filesystem::path& path, const std::string& bytes)
{
  const std::optional<pf::PlistValue> file = pf::readPropertyListFile(path);
  const pf::PlistValue* nodes = file && file->isDictionary() ? file->find("Nodes") : nullptr;
  if (nodes == nullptr || nodes->asArray() == nullptr) {
    return std::nullopt;
  }
  Saved saved;
  for (const pf::PlistValue& node : *nodes->asArray()) {
    saved.classes.push_back(node.find("Node class") != nullptr ? node.find("Node class")->stringOr() : "");
    const pf::PlistValue* parameters = node.find("Parameters");
    for (std::size_t index = 0; parameters != nullptr && index < parameters->size(); ++index) {
      const pf::PlistValue& parameter = parameters->at(index);
      const pf::PlistValue* data = parameter.find("File Data");
      if (data != nullptr && data->dataBytes() != nullptr &&
          std::string(data->dataBytes()->begin(), data->dataBytes()->end()) == bytes) {
        saved.importBytesKept = true;
      }
    }
  }
  return saved;
}

// Selects the shape with a click, deletes it and saves with the keys; what the document saved,
// read for `bytes` in its import box (nullopt when it could not be read).
std::optional<Saved> deleteTheShapeAndSave(JourneySession& session, const std::filesystem::path& path,
                                           const std::string& bytes)
{
  const std::string before = fileText(path);
  const ScreenReport screen =
      session.waitFor("the shape", [](const ScreenReport& r) { return r.nodeNamed("Shape").has_value(); });
  if (!screen.nodeNamed("Shape")) {
    return std::nullopt;
  }
  const ScreenReport::Node shape = *screen.nodeNamed("Shape");
  session.click({shape.frame.x + shape.frame.width / 3, shape.frame.y + 8});
  session.waitFor("the shape selected", [&shape](const ScreenReport& r) {
    const std::optional<ScreenReport::Node> node = r.nodeWithId(shape.nodeId);
    return node && node->selected;
  });
  session.key("Delete");
  session.waitFor("the shape deleted", [](const ScreenReport& r) { return !r.nodeNamed("Shape"); });
  session.key("ctrl+s");
  session.waitFor("the document saved", [&](const ScreenReport&) {
    const std::string now = fileText(path);
    return !now.empty() && now != before && savedDocument(path, bytes).has_value();
  });
  return savedDocument(path, bytes);
}

TEST(SlowImportJourney, TheWindowAnswersWhileAHostileFileIsRead)
{
  JourneySession session("slow-import");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::string svg = hostile::longPathCopies();
  const std::filesystem::path path = slowDocument(session, svg);

  session.launch({path.string()});
  session.waitFor("the document's window", [](const ScreenReport& r) {
    return r.window("slow.mvdx") && r.nodeNamed("Shape") && r.nodeNamed("Import");
  });
  ASSERT_FALSE(HasFailure()) << session.appLog();

  // A click selects the shape; Delete removes it; Ctrl+S saves.
  const std::optional<Saved> saved = deleteTheShapeAndSave(session, path, svg);
  ASSERT_FALSE(HasFailure()) << session.appLog();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->classes, (std::vector<std::string>{"ArtboardNode", "ElementImportNode"}));
  EXPECT_TRUE(saved->importBytesKept) << "the box's file was not saved as it was";

  // Quitting closes the document, which calls the read off: the application ends.
  EXPECT_TRUE(session.quitsCleanly());
}

// A box holding a PDF whose page takes a while to draw (10^4 squares through forms, within what
// the count of its forms and Ghostscript's time let through), quit at
// once, again and again: the read or the thumbnail is under way as the application ends, and it
// ends cleanly every time (poppler's document let go before poppler itself goes).
TEST(SlowImportJourney, QuittingWhileAPdfIsDrawnEndsCleanly)
{
  JourneySession session("quit-pdf");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::vector<std::uint8_t> pdf = hostile::formFanOutPdf(5, 10);
  const std::filesystem::path path = slowDocument(session, std::string(pdf.begin(), pdf.end()));
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    session.launch({path.string()});
    session.waitFor("the document's window", [](const ScreenReport& r) {
      return r.window("slow.mvdx") && r.nodeNamed("Import");
    });
    ASSERT_FALSE(HasFailure()) << session.appLog();
    EXPECT_TRUE(session.quitsCleanly());
  }
}

// While the hostile file is read, the user chooses a picture for the same box in the file dialog
// (the row's browse button, the path typed, Return): its bytes are read off the window too, and
// the picture takes the hostile file's place; saved, the box holds the picture's bytes.
TEST(SlowImportJourney, AFileChosenWhileAHostileOneIsReadTakesItsPlace)
{
  JourneySession session("choose-file");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::filesystem::path path = slowDocument(session, hostile::longPathCopies());
  const std::string before = fileText(path);
  const std::string pictureBytes = greenPng();
  ASSERT_FALSE(pictureBytes.empty());
  const std::filesystem::path picture = session.folder() / "green.png";
  writeFile(picture, pictureBytes);

  session.launch({path.string()});
  chooseInImportRow(session, picture);
  ASSERT_FALSE(HasFailure());
  session.focusWindow("slow.mvdx");
  session.waitFor("the picture read", [](const ScreenReport& r) {
    return r.widgetWithText("KeptTextLabel", "pixels 40 x 30 px").has_value();
  });
  ASSERT_FALSE(HasFailure()) << session.appLog();
  session.key("ctrl+s");
  session.waitFor("the document saved with the picture", [&](const ScreenReport&) {
    const std::string now = fileText(path);
    if (now.empty() || now == before) {
      return false;
    }
    const std::optional<Saved> saved = savedDocument(path, pictureBytes);
    return saved && saved->importBytesKept;
  });
  EXPECT_FALSE(HasFailure()) << session.appLog();

  EXPECT_TRUE(session.quitsCleanly());
}

// An SVG of 100,000 groups each within the last, chosen in the file dialog for a box that holds a
// picture: the SVG library refuses it at its depth (the path reader would still read an outline of
// it), the alert says so, and the box keeps its picture: saved after another change, the document
// holds the picture's bytes. The box took the SVG and lost the picture, and its row read "Not read".
TEST(SlowImportJourney, AFileRefusedAtALimitLeavesTheBoxItsPicture)
{
  JourneySession session("refused-file");
  ASSERT_TRUE(session.hasDisplay()) << session.problem();
  const std::string pictureBytes = greenPng();
  ASSERT_FALSE(pictureBytes.empty());
  const std::filesystem::path path = slowDocument(session, pictureBytes);
  const std::filesystem::path nested = session.folder() / "nested.svg";
  writeFile(nested, hostile::nestedElements(100000));

  session.launch({path.string()});
  session.waitFor("the picture read", [](const ScreenReport& r) {
    return r.widgetWithText("KeptTextLabel", "pixels 40 x 30 px").has_value();
  });
  ASSERT_FALSE(HasFailure()) << session.appLog();
  chooseInImportRow(session, nested);
  ASSERT_FALSE(HasFailure());
  session.waitFor("the alert with the reason", [](const ScreenReport& r) {
    return r.window("Image import error") &&
           r.widgetWithText("QLabel", "Failed to import the file 'nested.svg': this SVG nests its elements more than "
                                      "256 deep.");
  });
  ASSERT_FALSE(HasFailure()) << session.appLog();
  session.key("Return");
  session.waitFor("the alert gone", [](const ScreenReport& r) { return !r.window("Image import error"); });
  ASSERT_FALSE(HasFailure()) << session.appLog();
  session.focusWindow("slow.mvdx");
  session.waitFor("the picture still shown", [](const ScreenReport& r) {
    return r.widgetWithText("KeptTextLabel", "pixels 40 x 30 px").has_value();
  });
  ASSERT_FALSE(HasFailure()) << session.appLog();

  // Another change (the shape deleted) and a save: the box's bytes are the picture's.
  const std::optional<Saved> saved = deleteTheShapeAndSave(session, path, pictureBytes);
  ASSERT_FALSE(HasFailure()) << session.appLog();
  ASSERT_TRUE(saved) << session.appLog();
  EXPECT_EQ(saved->classes, (std::vector<std::string>{"ArtboardNode", "ElementImportNode"}));
  EXPECT_TRUE(saved->importBytesKept) << "the refused file took the picture's place";

  EXPECT_TRUE(session.quitsCleanly());
}

}  // namespace

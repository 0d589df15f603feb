/*
 * Tests how a document is written to and read from its property-list file. The saving tests cover
 * round trips that must give the same bytes, the order and types of the top-level keys, the
 * preview image's choice between PDF and JPEG, and saves that fail or go through a link. The
 * loading tests cover how the version picks the reader and how damaged or partial content is
 * recovered. Each test works through the DocumentFileTest fixture, whose captured log and alerts
 * the assertions count. graphRecord turns a document's nodes and connections into one comparable
 * value, and minimalFile gives a loadable current file that single tests damage or extend. Later
 * groups cover reading a file ahead on a worker, the bundled default documents, every catalogued
 * node class, and text that is not UTF-8.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Controller/MVControllerAnimation.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/DocumentFileTestSupport.h"
#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Document/MVDocumentFileReader.h"
#include "MorvNode/Document/MVDocumentFileWriter.h"
#include "MorvNode/Document/MVDocumentViewState.h"
#include "MorvNode/Model/MVNodeClass.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterString.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "MorvNode/Nodes/Notes/NoteNode.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/PropertyList.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/RandomSource/RandomSource.h"
#include "Support/DamagedBytes.h"
#include "Support/PipeWatchdog.h"

namespace {

// What the document holds of its graph, as records.
pf::PlistValue graphRecord(const MVDocument& document)
{
  // Uses the same Nodes and Connections keys that a saved file holds, so two documents compare
  // equal only when every node description and every connection description match, in order.
  pf::PlistValue::Array nodes;
  for (const auto& node : document.nodeController().nodeArray()) {
    // The array keeps nodeArray's order, so a reload that reorders the nodes makes the two records
    // differ even when the same nodes are present.
    nodes.emplace_back(node->descriptionDictionary());
  }
  return pf::PlistValue(pf::PlistValue::Dictionary{{"Nodes", std::move(nodes)},
                                                   {"Connections", document.nodeController().connectionDescriptionsArray()}});
}

// The loading tests use this to check that exactly one artboard survives, whether the file held
// none, one or two.
int artboardCount(const MVDocument& document)
{
  int count = 0;
  for (const auto& node : document.nodeController().nodeArray()) {
    count += node->className() == "ArtboardNode" ? 1 : 0;
  }
  return count;
}

// A current file with an artboard and the given extra top-level entries.
pf::PlistValue::Dictionary minimalFile(std::string_view version = "3.0.0")
{
  // A single ArtboardNode with id "1" and an empty Parameters array, so it loads without the
  // missing-Parameters warning. Tests set, erase or append entries on the returned copy. The
  // version defaults to 3.0.0, which the newer-version test treats as the running version.
  return pf::PlistValue::Dictionary{
      {"Version", version},
      {"Nodes", pf::PlistValue::Array{pf::PlistValue(pf::PlistValue::Dictionary{{"Node class", "ArtboardNode"},
                                                                                 {"Node id", "1"},
                                                                                 {"Parameters", pf::PlistValue::Array{}}})}},
      {"Connections", pf::PlistValue::Array{}},
  };
}

using DocumentFiles = DocumentFileTest;

// Round trip: save, open and save again must give identical file text. The reopened document must
// also match in its graph, counters, node indexes, window frame, animation duration and
// preview-panel state.
TEST_F(DocumentFiles, SavedOpenedAndSavedAgainGivesTheSameBytes)
{
  auto original = newDocument();
  FakeDocumentWindow window;
  original->setWindow(&window);
  original->initExportParametes();  // as the set-up of every document makes them
  // buildSampleGraph gives three nodes and two connections with a node ID counter of 3, as the
  // key-order test checks.
  buildSampleGraph(*original);
  // A set duration, so that the reopened document can be checked for the same 7.5.
  original->animationManager().setDuration(7.5);
  ASSERT_TRUE(original->writeToURL(pathFor("first.mvdx")));

  // Reopening goes through the file on disk, not through the in-memory dictionary.
  auto reopened = openDocument(pathFor("first.mvdx"));
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(graphRecord(*reopened), graphRecord(*original));
  // The writer stores Auto regenerate as false, as the key test also shows, and the reader carries
  // that value back.
  EXPECT_FALSE(reopened->nodeController().autoRegenerate());
  EXPECT_EQ(reopened->nodeController().nodeIDCounter(), original->nodeController().nodeIDCounter());
  EXPECT_EQ(pf::PlistValue(reopened->nodeController().nodeIndexes()),
            pf::PlistValue(original->nodeController().nodeIndexes()));
  // The frame came from the fake window at save time. The reopened document has no window, so this
  // value can only have come from the file.
  EXPECT_EQ(reopened->viewState().windowFrame, window.frame);
  EXPECT_EQ(reopened->animationManager().duration(), 7.5);
  EXPECT_EQ(reopened->viewState().previewPanelOpen, true);
  EXPECT_TRUE(reopened->nodeController().fileLoadingWarnings().empty());
  // Loading is not an undoable edit, so a freshly opened document has nothing to undo.
  EXPECT_FALSE(reopened->undoManager()->canUndo());

  // Saved without a window, the reopened document writes back what it read.
  ASSERT_TRUE(reopened->writeToURL(pathFor("second.mvdx")));
  // Byte equality needs stable key order and values. With no window, the view-state keys are
  // written from what was read, so nothing drifts between generations.
  EXPECT_EQ(fileText(pathFor("second.mvdx")), fileText(pathFor("first.mvdx")));
  // A third generation confirms that the output is a fixed point, not merely close to the first
  // file.
  auto third = openDocument(pathFor("second.mvdx"));
  ASSERT_NE(third, nullptr);
  ASSERT_TRUE(third->writeToURL(pathFor("third.mvdx")));
  EXPECT_EQ(fileText(pathFor("third.mvdx")), fileText(pathFor("second.mvdx")));
}

// Checks the top-level key order and the text forms: rectangles as "{{x, y}, {w, h}}" strings,
// points as "{x, y}", the split part as a real and the counter as a 64-bit integer.
TEST_F(DocumentFiles, TopLevelKeysComeInTheirOrderWithTheirTypes)
{
  auto document = newDocument();
  FakeDocumentWindow window;
  // Gives the window a rendered PDF, so that Preview Image is present and stored as data.
  window.pdf = std::vector<std::uint8_t>{'%', 'P', 'D', 'F'};
  document->setWindow(&window);
  buildSampleGraph(*document);
  // Merging one export setting makes Export Settings present; the empty-document test shows the
  // key is absent otherwise.
  document->mergeExportSettings(pf::PlistValue::Dictionary{{"File Format", "png"}});
  const pf::PlistValue::Dictionary file = document->fileDictionaryForSaving();

  std::vector<std::string> keys;
  // Iteration yields entries in insertion order, so this list is the order in which the writer
  // emitted the keys.
  for (const auto& entry : file) {
    keys.push_back(entry.key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Version", "Document window frame", "Document split view part",
                                            "Document scroll offset", "Export Settings", "Display Main SplitView",
                                            "Display Bottom SplitView", "Display Settings", "Auto regenerate",
                                            "Animation", "Nodes indexes", "Nodes", "Node ID Counter", "Connections",
                                            "Preview Image", "Separate preview panel rect",
                                            "Separate preview panel open"}));
  // Version is the running application's version, not the version a document was read with.
  EXPECT_EQ(*file.find("Version"), pf::PlistValue(MVApplicationResources::applicationVersion()));
  // This is the fake window's own frame, since nothing in this test sets one.
  EXPECT_EQ(*file.find("Document window frame"), pf::PlistValue("{{40, 60}, {900, 700}}"));
  EXPECT_TRUE(file.find("Document split view part")->isReal());
  EXPECT_EQ(*file.find("Document scroll offset"), pf::PlistValue("{12, -30}"));
  EXPECT_EQ(*file.find("Auto regenerate"), pf::PlistValue(false));
  EXPECT_EQ(*file.find("Node ID Counter"), pf::PlistValue(3LL));
  EXPECT_EQ(file.find("Nodes")->size(), 3u);
  EXPECT_EQ(file.find("Connections")->size(), 2u);
  EXPECT_TRUE(file.find("Preview Image")->isData());
  EXPECT_EQ(*file.find("Separate preview panel open"), pf::PlistValue(true));
  // Saving also records the window frame in user defaults under "Last saved document window
  // frame".
  EXPECT_EQ(defaults->stringForKey("Last saved document window frame"), "{{40, 60}, {900, 700}}");
}

// With no window and no graph, every rectangle is still written as a zero rectangle and the
// counter as 0. Export Settings and Preview Image are left out entirely.
TEST_F(DocumentFiles, AnEmptyDocumentWithoutWindowWritesNeutralEntries)
{
  auto document = newDocument();
  const pf::PlistValue::Dictionary file = document->fileDictionaryForSaving();
  EXPECT_EQ(*file.find("Nodes"), pf::PlistValue::emptyArray());
  EXPECT_EQ(*file.find("Connections"), pf::PlistValue::emptyArray());
  EXPECT_EQ(*file.find("Node ID Counter"), pf::PlistValue(0LL));
  EXPECT_EQ(*file.find("Document window frame"), pf::PlistValue("{{0, 0}, {0, 0}}"));
  EXPECT_EQ(*file.find("Separate preview panel rect"), pf::PlistValue("{{0, 0}, {0, 0}}"));
  EXPECT_FALSE(file.contains("Export Settings"));
  EXPECT_FALSE(file.contains("Preview Image"));
}

// Boundary table for the preview. A PDF of kMaxPreviewPDFBytes - 1 bytes is kept, one of exactly
// kMaxPreviewPDFBytes falls back to JPEG, and an empty PDF also falls back to JPEG.
TEST_F(DocumentFiles, PreviewImageIsPdfBelowTheLimitElseJpeg)
{
  struct Case {
    const char* name;
    std::optional<std::size_t> pdfBytes;
    const char* stored;  // "pdf", "jpeg" or "none"
  };
  const Case cases[] = {
      {"not rendered yet", std::nullopt, "none"},
      {"small PDF", 1000, "pdf"},
      {"largest PDF kept", MVDocumentFileWriter::kMaxPreviewPDFBytes - 1, "pdf"},
      {"PDF at the limit", MVDocumentFileWriter::kMaxPreviewPDFBytes, "jpeg"},
      {"no PDF data", 0, "jpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDocumentWindow window;
    // A case without pdfBytes leaves window.pdf unset, which stands for a window that has not
    // rendered a preview yet.
    if (c.pdfBytes) {
      // The bytes all hold one filler value, because only the size decides between PDF and JPEG.
      window.pdf = std::vector<std::uint8_t>(*c.pdfBytes, 0x25);
    }
    const std::optional<pf::PlistValue> entry = MVDocumentFileWriter::previewImageEntry(&window);
    if (std::string(c.stored) == "none") {
      EXPECT_FALSE(entry.has_value());
      continue;
    }
    ASSERT_TRUE(entry.has_value());
    if (std::string(c.stored) == "pdf") {
      EXPECT_EQ(entry->asData()->size(), *c.pdfBytes);
      // The PDF path must not touch the JPEG renderer; the fake records a compression only when
      // JPEG is requested.
      EXPECT_FALSE(window.jpegCompression.has_value());
    } else {
      EXPECT_EQ(*entry->asData(), window.jpeg);
      // JPEG is requested at compression 0.8, and the entry holds exactly the bytes the fake
      // returns.
      EXPECT_EQ(window.jpegCompression, 0.8f);
    }
  }
  // No window at all gives no entry, just like a window that has not rendered.
  EXPECT_FALSE(MVDocumentFileWriter::previewImageEntry(nullptr).has_value());
}

// Saving into the application folder's "Sample files" folder still writes the file, then raises
// one Warning alert; a later save elsewhere raises none.
TEST_F(DocumentFiles, SavingIntoTheSampleFilesFolderWritesThenWarns)
{
  const std::filesystem::path samples = MVApplicationResources::applicationFolder() / "Sample files";
  std::filesystem::create_directories(samples);
  auto document = newDocument();
  buildSampleGraph(*document);
  EXPECT_TRUE(document->writeToURL(samples / "docs-test-sample.mvdx"));
  EXPECT_TRUE(std::filesystem::exists(samples / "docs-test-sample.mvdx"));
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0].first, "Warning");
  EXPECT_EQ(alerts.alerts[0].second, MVDocumentFileWriter::kSampleFilesWarning);
  // Removed before the second save, so the folder does not stay in the application folder for
  // later tests.
  std::filesystem::remove_all(samples);

  EXPECT_TRUE(document->writeToURL(pathFor("elsewhere.mvdx")));
  EXPECT_EQ(alerts.alerts.size(), 1u);
  // An empty application folder never matches, even when the path contains a "Sample files"
  // component.
  EXPECT_FALSE(MVDocumentFileWriter::isInSampleFilesFolder("/opt/Sample files/a.mvdx", ""));
  // Any depth below <application folder>/Sample files counts; here the file sits in the subfolder
  // x.
  EXPECT_TRUE(MVDocumentFileWriter::isInSampleFilesFolder("/opt/m/Sample files/x/a.mvdx", "/opt/m"));
}

// A save into a missing folder fails with the operating system's reason text and one logged error,
// and the document gets no file URL.
TEST_F(DocumentFiles, AFailedSaveKeepsTheOldFileAndSaysWhy)
{
  auto document = newDocument();
  buildSampleGraph(*document);
  std::string reason;
  EXPECT_FALSE(document->writeToURL(pathFor("missing folder") / "a.mvdx", &reason));
  EXPECT_EQ(log.countContaining("Error, could not save the document"), 1);
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_FALSE(document->fileURL().has_value());

  // A folder in the file's place cannot be replaced: what is there stays as it was.
  std::filesystem::create_directories(pathFor("taken.mvdx"));
  // A file inside the blocking folder lets the test confirm that its content is untouched after
  // the refused save.
  writeText(pathFor("taken.mvdx") / "inside", "kept");
  EXPECT_FALSE(document->writeToURL(pathFor("taken.mvdx"), &reason));
  EXPECT_EQ(reason, "Is a directory");
  EXPECT_EQ(fileText(pathFor("taken.mvdx") / "inside"), "kept");
  std::vector<std::string> left;
  // Afterwards the test directory must hold only that folder. This shows that neither failed save
  // left a temporary or partial file.
  for (const auto& entry : std::filesystem::directory_iterator(pathFor(""))) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"taken.mvdx"});  // no temporary file left behind
}

// A document reached through a symbolic link is saved into the link's target; the link stays.
TEST_F(DocumentFiles, SavingThroughALinkReplacesTheLinkedFile)
{
  auto document = newDocument();
  buildSampleGraph(*document);
  std::filesystem::create_directories(pathFor("real"));
  std::filesystem::create_directories(pathFor("links"));
  writeText(pathFor("real") / "Work.mvdx", "old content");
  // The link's target is relative ("../real/Work.mvdx") and resolves from the links folder, not
  // from the working directory.
  std::filesystem::create_symlink("../real/Work.mvdx", pathFor("links") / "Work.mvdx");

  ASSERT_TRUE(document->writeToURL(pathFor("links") / "Work.mvdx"));
  // The save must not replace the link itself with a regular file.
  EXPECT_TRUE(std::filesystem::is_symlink(pathFor("links") / "Work.mvdx"));
  // Opening the target directly, not the link, shows that the new content landed in the linked
  // file.
  auto reopened = openDocument(pathFor("real") / "Work.mvdx");
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(graphRecord(*reopened), graphRecord(*document));
}

// A named pipe where a document is expected is refused at once with the reason, instead of an
// open that waits for a writer for ever.
TEST_F(DocumentFiles, APipeInTheDocumentsPlaceIsRefusedAtOnce)
{
  // Creates a FIFO with owner-only read and write permission where a document file would be.
  const std::filesystem::path pipe = pathFor("x.mvdx");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  testsupport::PipeWatchdog watchdog(pipe);  // lets a read that waits go, so the test ends
  EXPECT_EQ(openDocument(pipe), nullptr);
  // False means the refusal came before any open or read that had to wait on the pipe.
  EXPECT_FALSE(watchdog.blockedRead());
  // Exactly one log line, naming both the path and why the path was refused.
  EXPECT_EQ(log.count("Error, could not read " + pipe.string() + ": a named pipe, not a regular file"), 1);
}

// 2.9.9 goes to the legacy reader but 2.9.10 does not, so versions compare number by number: as
// text, "2.9.10" would sort before "2.9.9". A 3.0.0 beta and a missing Version both go to the
// current reader.
TEST_F(DocumentFiles, VersionsChooseTheReader)
{
  struct Case {
    std::optional<std::string> version;
    bool legacy;
  };
  const Case cases[] = {{"2.9.9", true}, {"1.5", true}, {"2.0.0b3", true}, {"2.9.10", false},
                        {"3.0.0b1", false}, {"3.0.0", false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version.value_or("(none)"));
    // Cleared for each case, so the counts below belong to this load alone.
    log.clear();
    pf::PlistValue::Dictionary file = minimalFile();
    if (c.version) {
      file.set("Version", *c.version);
    } else {
      file.erase("Version");
    }
    auto document = newDocument();
    document->loadFromFileDictionary(file);
    EXPECT_EQ(log.countContaining("Loading legacy v"), c.legacy ? 1 : 0);
    EXPECT_EQ(log.countContaining("Loading v"), c.legacy ? 0 : 1);
    EXPECT_EQ(log.count("Warning, the file has no Version, reading it as a current file"), c.version ? 0 : 1);
    // The Version string is kept exactly as read, and an absent Version reads as an empty string.
    EXPECT_EQ(document->fileVersion(), c.version.value_or(""));
    // Both readers must produce the artboard from the same minimal node record.
    EXPECT_EQ(artboardCount(*document), 1);
  }
}

// The editor's stacking of the boxes is an optional list of node ids: read when it is a list
// (what is no id passed by with a warning), ignored with a warning when of another kind, absent
// from files that never held one, and written back by a document saved without a window.
TEST_F(DocumentFiles, TheStackingOfTheBoxesIsReadWhereTheFileHoldsItAndWrittenBack)
{
  const struct {
    const char* name;
    std::optional<pf::PlistValue> entry;
    std::optional<std::vector<std::string>> read;
    int warnings;
  } cases[] = {
      {"none", std::nullopt, std::nullopt, 0},
      {"a list of ids", pf::PlistValue(pf::PlistValue::Array{"3", "1", "2"}), std::vector<std::string>{"3", "1", "2"}, 0},
      {"a list with a number in it", pf::PlistValue(pf::PlistValue::Array{"3", 7, "2"}), std::vector<std::string>{"3", "2"}, 1},
      // Told once with their count, not once each (a file of a million took half a minute).
      {"a list of many numbers", [] {
         // One valid id followed by 5000 numbers, to check that the warning is summarised as a
         // single line.
         pf::PlistValue::Array entries{"3"};
         for (int i = 0; i < 5000; ++i) {
           entries.emplace_back(i);
         }
         return pf::PlistValue(std::move(entries));
       }(), std::vector<std::string>{"3"}, 1},
      {"not a list", pf::PlistValue("3, 1, 2"), std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    pf::PlistValue::Dictionary file = minimalFile();
    if (c.entry) {
      file.set("Node editor stacking order", *c.entry);
    }
    auto document = newDocument();
    document->loadFromFileDictionary(file);
    // nullopt means the document has no stacking order at all, which is distinct from an empty
    // list.
    EXPECT_EQ(document->viewState().nodeStackingOrder, c.read);
    // Every warning about this entry names the key, so counting lines that contain the key counts
    // the warnings.
    EXPECT_EQ(log.countContaining("Node editor stacking order"), c.warnings);
    if (std::string(c.name) == "a list of many numbers") {
      // The summary gives the count, 5000, and the first value that is not an id, the number 0.
      EXPECT_EQ(log.countContaining("holds 5000 records that are no node ids, the first: 0"), 1);
    }
    EXPECT_EQ(artboardCount(*document), 1);
    const pf::PlistValue::Dictionary saved = document->fileDictionaryForSaving();
    const pf::PlistValue* written = saved.find("Node editor stacking order");
    // A non-empty order is written back element by element as strings. An absent or empty order is
    // not written at all.
    if (c.read && !c.read->empty()) {
      ASSERT_NE(written, nullptr);
      ASSERT_NE(written->asArray(), nullptr);
      ASSERT_EQ(written->asArray()->size(), c.read->size());
      for (std::size_t index = 0; index < c.read->size(); ++index) {
        EXPECT_EQ(*written->asArray()->at(index).asString(), c.read->at(index));
      }
    } else {
      EXPECT_EQ(written, nullptr);
    }
  }
}

TEST_F(DocumentFiles, AFileFromANewerVersionOpensAfterAWarning)
{
  for (const char* version : {"3.0.1", "4.0.0b2", "3.0.0", "3.0.0b17"}) {
    SCOPED_TRACE(version);
    // Alerts from the previous version are cleared, so each case counts only its own.
    alerts.alerts.clear();
    auto document = newDocument();
    document->loadFromFileDictionary(minimalFile(version));
    const bool newer = std::string(version) == "3.0.1" || std::string(version) == "4.0.0b2";
    ASSERT_EQ(alerts.alerts.size(), newer ? 1u : 0u);
    if (newer) {
      EXPECT_EQ(alerts.alerts[0].second, "This file was saved using a newer version of Morvalis (v" + std::string(version) +
                                             ", you have v3.0.0), so this version of Morvalis may not interpret it "
                                             "correctly.");
    }
    EXPECT_EQ(artboardCount(*document), 1);
  }
}

// minimalFile lacks each of these five entries, and each missing entry must be logged exactly
// once, not once per reader pass.
TEST_F(DocumentFiles, MissingKeysAreLoggedOnceEach)
{
  auto document = newDocument();
  document->loadFromFileDictionary(minimalFile());
  for (const char* line : {"Warning, no 'Display Settings' dictionary in file, will revert to defaults",
                           "Warning, loadFromMV3FileDictionary no Node ID Counter in file",
                           "Warning, loadFromMV3FileDictionary no Node indexes dictionary",
                           "Warning, loadFromMV3FileDictionary, no Animation description",
                           "Warning, no loadFromMV3FileDictionary, no Export Settings in fileDictionary"}) {
    EXPECT_EQ(log.count(line), 1) << line;
  }
  EXPECT_EQ(artboardCount(*document), 1);
  // The file has no counter, so the counter is raised to the highest loaded ID, here the
  // artboard's 1.
  EXPECT_EQ(document->nodeController().nodeIDCounter(), 1);  // not below the loaded IDs
}

// Thousands of boxes saved without their parameters open with their defaults, and the warnings
// they give are logged a few in full, then the first left out with how many more: no line
// stands for boxes it does not name.
TEST_F(DocumentFiles, AWarningOfEveryRecordIsLoggedAFewTimesThenCounted)
{
  // Worked count for the cap: 1000 shape records with no Parameters give 1000 warnings. IDs 2 to
  // 33 are logged in full, and the line for ID 34 carries the remaining 967 (1000 - 32 - 1), so 33
  // lines in all.
  pf::PlistValue::Dictionary file = minimalFile();
  pf::PlistValue::Array& nodes = file.find("Nodes")->mutableArray();
  // IDs 2 to 1001 follow the artboard's 1, giving 1001 nodes.
  for (int i = 2; i <= 1001; ++i) {
    nodes.emplace_back(pf::PlistValue::Dictionary{{"Node class", "ElementShapeNode"}, {"Node id", std::to_string(i)}});
  }
  auto document = newDocument();
  document->loadFromFileDictionary(std::move(file));
  EXPECT_EQ(document->nodeController().nodeArray().size(), 1001u);
  EXPECT_EQ(log.countContaining("loadNodeDictionary, no Parameters found"), 33);
  // The line shows the node's default display name 'Shape', so nodes without parameters still get
  // their class defaults.
  EXPECT_EQ(log.count("Warning, <ElementShapeNode 'Shape' (ID:2)> loadNodeDictionary, no Parameters found"), 1);
  EXPECT_EQ(log.count("Warning, <ElementShapeNode 'Shape' (ID:33)> loadNodeDictionary, no Parameters found"), 1);
  EXPECT_EQ(log.count("Warning, <ElementShapeNode 'Shape' (ID:34)> loadNodeDictionary, no Parameters found (and 967 "
                      "more lines like it)"),
            1);
}

// Each case damages a copy of minimalFile in one way. Loading must give the expected node count
// and warnings with exactly one artboard, and the document must still add a node under a fresh,
// findable ID and save.
TEST_F(DocumentFiles, DamagedContentOpensAsFarAsItCan)
{
  struct Case {
    const char* name;
    std::function<void(pf::PlistValue::Dictionary&)> damage;
    std::size_t nodes;  // after loading
    std::vector<std::string> warnings;
  };
  // A loadable shape with ID 2, appended by the case that needs a real node at one end of a
  // connection.
  const pf::PlistValue shape(pf::PlistValue::Dictionary{{"Node class", "ElementShapeNode"}, {"Node id", "2"}});
  const Case cases[] = {
      {"nodes not an array", [](auto& f) { f.set("Nodes", "many"); }, 1, {}},
      {"a node record that is a number", [](auto& f) { f.find("Nodes")->append(7); }, 1, {}},
      {"an unknown class",
       [](auto& f) {
         // An unknown class is dropped with a user-facing warning, leaving only the artboard.
         f.find("Nodes")->append(pf::PlistValue::Dictionary{{"Node class", "WarpDriveNode"}, {"Node id", "5"}});
       },
       1,
       {"The file contained an unknown node type 'WarpDriveNode' that could not be loaded."}},
      {"a node without parameters or ID", [&](auto& f) { f.find("Nodes")->append(pf::PlistValue::Dictionary{{"Node class", "ElementShapeNode"}}); }, 2, {}},
      {"a connection to a missing node",
       [&](auto& f) {
         // The shape loads, while the connection to the missing node 99 is dropped, leaving two
         // nodes.
         f.find("Nodes")->append(shape);
         f.find("Connections")->append(pf::PlistValue::Dictionary{{"From node id", "2"},
                                                                 {"From socket parameter", "Graphics"},
                                                                 {"To node id", "99"},
                                                                 {"To socket parameter", "OutputLayer1"}});
       },
       2,
       {}},
      {"connections not an array", [](auto& f) { f.set("Connections", pf::PlistValue::Dictionary{}); }, 1, {}},
      {"counter of the wrong kind", [](auto& f) { f.set("Node ID Counter", pf::PlistValue::Array{}); }, 1, {}},
      {"counter beyond any ID", [](auto& f) { f.set("Node ID Counter", 9223372036854775807LL); }, 1, {}},
      {"a node ID at the end of the counter's range",
       [](auto& f) {
         // The largest signed 64-bit value as an ID: the node still loads, and a node added
         // afterwards must still get an ID that can be looked up.
         f.find("Nodes")->append(pf::PlistValue::Dictionary{{"Node class", "ElementShapeNode"},
                                                            {"Node id", "9223372036854775807"}});
       },
       2,
       {}},
      {"display settings not a dictionary", [](auto& f) { f.set("Display Settings", "big"); }, 1, {}},
      {"version not a string", [](auto& f) { f.set("Version", 3); }, 1, {}},
      {"no artboard", [](auto& f) { f.set("Nodes", pf::PlistValue::Array{}); }, 1, {}},
      {"two artboards",
       [](auto& f) {
         // Only one of the two artboards remains after loading.
         f.find("Nodes")->append(pf::PlistValue::Dictionary{{"Node class", "ArtboardNode"}, {"Node id", "4"}});
       },
       1,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pf::PlistValue::Dictionary file = minimalFile();
    file.set("Nodes indexes", pf::PlistValue::Dictionary{});
    c.damage(file);
    auto document = newDocument();
    document->loadFromFileDictionary(file);
    EXPECT_EQ(document->nodeController().nodeArray().size(), c.nodes);
    // Whatever the damage, including no artboard or two, the loaded document ends with exactly one
    // artboard.
    EXPECT_EQ(artboardCount(*document), 1);
    for (const std::string& warning : c.warnings) {
      const auto& warnings = document->nodeController().fileLoadingWarnings();
      EXPECT_NE(std::find(warnings.begin(), warnings.end(), warning), warnings.end()) << warning;
    }
    // The document goes on working: a new node gets a fresh ID.
    MVNode* added = document->nodeController().addNodeOfClass("ElementShapeNode", {0.0, 0.0}, false);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(document->nodeController().nodeArray().size(), c.nodes + 1);
    // Looking up the new ID must return the same node, so the fresh ID collides with no loaded ID,
    // even the one at the top of the range.
    EXPECT_EQ(document->nodeController().nodeWithId(added->nodeId()), added);
    // And saves.
    EXPECT_TRUE(document->writeToURL(pathFor("damaged.mvdx")));
  }
}

// Sixty copies of a valid file, each damaged by a generator seeded with 23 so that any failure
// repeats. A copy may fail to open, but any copy that opens must hold exactly one artboard.
TEST_F(DocumentFiles, DamagedBytesNeverCrashTheReader)
{
  auto document = newDocument();
  buildSampleGraph(*document);
  ASSERT_TRUE(document->writeToURL(pathFor("valid.mvdx")));
  const std::string valid = fileText(pathFor("valid.mvdx"));
  const std::vector<std::uint8_t> bytes(valid.begin(), valid.end());
  std::mt19937 generator(23);
  const testsupport::QuietLog quiet;
  for (int i = 0; i < 60; ++i) {
    const std::vector<std::uint8_t> damaged = testsupport::damagedCopy(bytes, generator);
    writeText(pathFor("damaged.mvdx"), std::string(damaged.begin(), damaged.end()));
    if (auto opened = openDocument(pathFor("damaged.mvdx"))) {
      EXPECT_EQ(artboardCount(*opened), 1);
    }
  }
  // Cut short: not a property list any more, so the document is not opened.
  writeText(pathFor("cut.mvdx"), valid.substr(0, valid.size() / 2));
  EXPECT_EQ(openDocument(pathFor("cut.mvdx")), nullptr);
  // A path with no file behind it also gives null.
  EXPECT_EQ(openDocument(pathFor("no such file.mvdx")), nullptr);
  // A well-formed property list whose root is an array, not a dictionary, is refused.
  writeText(pathFor("array.mvdx"), "<plist><array/></plist>");
  EXPECT_EQ(openDocument(pathFor("array.mvdx")), nullptr);
}

// The reader accepts the binary property-list form too; the first six bytes confirm the file
// really was written in that form.
TEST_F(DocumentFiles, BinaryAndXmlFilesBothOpen)
{
  auto document = newDocument();
  buildSampleGraph(*document);
  const pf::PlistValue::Dictionary file = document->fileDictionaryForSaving();
  ASSERT_TRUE(pf::writePropertyListFile(pf::PlistValue(file), pathFor("binary.mvdx"), pf::PlistFormat::Binary));
  ASSERT_EQ(fileText(pathFor("binary.mvdx")).substr(0, 6), "bplist");
  auto opened = openDocument(pathFor("binary.mvdx"));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(graphRecord(*opened), graphRecord(*document));
}

// Revert parses the new file before touching the document. A broken file leaves the edited graph
// and its undo history in place, while a good file replaces the graph and clears undo.
TEST_F(DocumentFiles, RevertReadsFirstAndLeavesTheDocumentWhenItCannot)
{
  auto document = newDocument();
  buildSampleGraph(*document);
  ASSERT_TRUE(document->writeToURL(pathFor("saved.mvdx")));
  const pf::PlistValue saved = graphRecord(*document);

  // The edit runs as a run-loop event, the way a user edit would, and it must leave something to
  // undo.
  runLoop.runEvent([&] { document->nodeController().addNodeOfClass("ElementShapeNode", {0.0, 0.0}, false); });
  const pf::PlistValue edited = graphRecord(*document);
  ASSERT_TRUE(document->undoManager()->canUndo());

  // A property list cut off inside its first dictionary, so parsing fails.
  writeText(pathFor("broken.mvdx"), "<?xml version=\"1.0\"?><plist><dict><key>Nodes</key>");
  EXPECT_FALSE(document->revertToContentsOfURL(pathFor("broken.mvdx")));
  EXPECT_EQ(graphRecord(*document), edited);
  EXPECT_TRUE(document->undoManager()->canUndo());

  EXPECT_TRUE(document->revertToContentsOfURL(pathFor("saved.mvdx")));
  EXPECT_EQ(graphRecord(*document), saved);
  EXPECT_FALSE(document->undoManager()->canUndo());
}

// Three unknown node records give two alert paragraphs: a repeated class is told once, in
// first-seen order. The alert appears only after the run loop advances, not during loading.
TEST_F(DocumentFiles, LoadingWarningsShowInOneAlertAfterLoadingAndAreClearedByTheNextLoad)
{
  pf::PlistValue::Dictionary file = minimalFile();
  for (const char* className : {"WarpDriveNode", "TimeMachineNode", "WarpDriveNode"}) {
    file.find("Nodes")->append(pf::PlistValue::Dictionary{{"Node class", className}});
  }
  auto document = newDocument();
  document->loadFromFileDictionary(file);
  EXPECT_TRUE(alerts.alerts.empty());
  // The alert is deferred to the run loop; 0.2 seconds of run-loop time is enough for it to
  // appear.
  runLoop.advance(0.2);
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0].first, "Warnings loading file");
  EXPECT_EQ(alerts.alerts[0].second,
            "The file contained an unknown node type 'WarpDriveNode' that could not be loaded.\n\nThe file contained an "
            "unknown node type 'TimeMachineNode' that could not be loaded.\n\n(More information and logged "
            "warnings/errors can be found in the Help menu, 'Show technical information...')");

  // Loading a clean file afterwards empties the warning list, and advancing the run loop shows no
  // second alert.
  document->nodeController().removeAllNodes();
  document->loadFromFileDictionary(minimalFile());
  EXPECT_TRUE(document->nodeController().fileLoadingWarnings().empty());
  runLoop.advance(1.0);
  EXPECT_EQ(alerts.alerts.size(), 1u);
}

// With default nodes the new document has three nodes and two connections; without them it has the
// artboard alone. The artboard is sized from the default-size settings, with each side raised to
// at least 1.
TEST_F(DocumentFiles, NewDocumentsComeFromTheDefaultDocuments)
{
  struct Case {
    bool includeDefaultNodes;
    double sizeX;
    double sizeY;
    std::size_t nodes;
    std::size_t connections;
  };
  for (const Case& c : {Case{true, 640.0, 480.0, 3, 2}, Case{false, 0.0, -5.0, 1, 0}}) {
    SCOPED_TRACE(c.includeDefaultNodes ? "Default.mvdx" : "DefaultEmpty.mvdx");
    defaults->setBool("New document include default nodes", c.includeDefaultNodes);
    defaults->setDouble("New document default size X", c.sizeX);
    defaults->setDouble("New document default size Y", c.sizeY);
    log.clear();
    auto document = setUpDocument();
    MVNodeController& controller = document->nodeController();
    EXPECT_EQ(controller.nodeArray().size(), c.nodes);
    EXPECT_EQ(controller.connectionArray().size(), c.connections);
    EXPECT_TRUE(controller.fileLoadingWarnings().empty());
    // The default documents must load without any node or connection loading warnings.
    EXPECT_EQ(log.countContaining("loadNodeDictionary"), 0);
    EXPECT_EQ(log.countContaining("loadConnections"), 0);
    EXPECT_EQ(document->fileVersion(), "3.0.0");
    auto* artboard = dynamic_cast<ArtboardNode*>(controller.artboardNode());
    ASSERT_NE(artboard, nullptr);
    // Worked values for the clamp: 640 and 480 stay as they are, while 0 and -5 both become 1.
    EXPECT_EQ(artboard->sizeParameter()->localValueX(), std::max(1.0, c.sizeX));
    EXPECT_EQ(artboard->sizeParameter()->localValueY(), std::max(1.0, c.sizeY));
    EXPECT_FALSE(document->undoManager()->canUndo());
  }
}

// With the resource folder pointed at a missing folder, Default.mvdx cannot be found. One error is
// logged and the document still gets its artboard.
TEST_F(DocumentFiles, WithoutItsResourceANewDocumentStillHasItsArtboard)
{
  MVApplicationResources::setResourceFolderOverride(pathFor("no resources"));
  auto document = setUpDocument();
  // The override is reset right away, so the rest of the test process finds the real resources.
  MVApplicationResources::setResourceFolderOverride({});
  EXPECT_EQ(log.count("Error, loadDefaultDocument could not find the resource Default.mvdx"), 1);
  EXPECT_EQ(artboardCount(*document), 1);
}

}  // namespace

namespace {

using DocumentPrefetch = DocumentFileTest;

// A file read ahead (at launch) reads as the file itself, however its path is spelled, and what
// reading logged is logged when the read is taken, not while the worker read it; a read nobody
// took is dropped, and the next read reads the file anew.
TEST_F(DocumentPrefetch, ReadsAsTheFileAndLogsWhenTaken)
{
  // Three kinds of path: a readable file, a broken property list and a missing file. For each one,
  // a prefetched read must equal a direct read in both its result and its log lines.
  const std::filesystem::path readable =
      writeFile("readable.mvdx", pf::PlistValue::Dictionary{{"Version", pf::PlistValue(std::string("3.0.0"))}});
  const std::filesystem::path broken = pathFor("broken.mvdx");
  writeText(broken, "<plist><dict><key>Nodes</key>");
  for (const std::filesystem::path& path : {readable, broken, pathFor("missing.mvdx")}) {
    SCOPED_TRACE(path.filename().string());
    log.clear();
    const std::optional<pf::PlistValue::Dictionary> direct = MVDocumentFileReader::readFileDictionary(path);
    const std::vector<std::string> directLines = log.lines();
    log.clear();
    {
      // The path goes into a folder "elsewhere" that the test never creates and back out with
      // "..", yet it must still match the plain path.
      MVDocumentFileReader::Prefetch prefetch(path.parent_path() / "elsewhere" / ".." / path.filename());
      // Nothing is logged while the worker reads; the lines wait until the read is taken.
      EXPECT_TRUE(log.lines().empty());
      // This read happens while the prefetch is alive, so it takes the prefetched result and then
      // logs what that read logged.
      EXPECT_EQ(MVDocumentFileReader::readFileDictionary(path), direct);
      EXPECT_EQ(log.lines(), directLines);
    }
    log.clear();
    {
      // Destroyed without being taken, so its result and log lines are discarded.
      MVDocumentFileReader::Prefetch untaken(path);
    }
    EXPECT_TRUE(log.lines().empty());
    // A new direct read gives the same result and lines, so nothing from the dropped prefetch
    // leaked in.
    EXPECT_EQ(MVDocumentFileReader::readFileDictionary(path), direct);
    EXPECT_EQ(log.lines(), directLines);
  }
}

// A document opened from the commands is read ahead on a worker: the read says on the worker
// when it ended (for the opener to post the open to its own thread), and the open then takes
// that read, not the file (gone by then), with what the read logged.
TEST_F(DocumentPrefetch, TellsOnTheWorkerWhenReadAndTheOpenTakesTheRead)
{
  auto source = newDocument();
  buildSampleGraph(*source);
  const std::filesystem::path path = pathFor("ahead.mvdx");
  ASSERT_TRUE(source->writeToURL(path));
  const std::size_t nodes = source->nodeController().nodeArray().size();
  std::promise<std::thread::id> told;
  // The callback runs on the worker when its read ends; the promise carries that thread's id back
  // to the test.
  MVDocumentFileReader::Prefetch prefetch(path, [&told] { told.set_value(std::this_thread::get_id()); });
  // get() blocks until the read has finished, so deleting the file right after cannot race the
  // worker.
  EXPECT_NE(told.get_future().get(), std::this_thread::get_id());
  // With the file gone, only the prefetched read can give the open below its nodes.
  std::filesystem::remove(path);
  auto opened = openDocument(path);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->nodeController().nodeArray().size(), nodes);
  // Taken once: the next open reads the file, which is gone.
  EXPECT_EQ(openDocument(path), nullptr);
}

using DefaultDocuments = DocumentFileTest;

// Opened as they are and saved again, both default documents give back the same dictionary: they
// hold every key the writer writes, with the values of a new document (the preview's start
// settings, the export settings' defaults, the animation manager's record).
TEST_F(DefaultDocuments, HoldWhatANewDocumentWrites)
{
  // A fresh document's export settings and animation record are the reference values that both
  // resources must hold.
  auto fresh = newDocument();
  fresh->initExportParametes();
  for (const char* resource : {"Default.mvdx", "DefaultEmpty.mvdx"}) {
    SCOPED_TRACE(resource);
    const std::optional<std::filesystem::path> path = MVApplicationResources::pathForResource(resource);
    ASSERT_TRUE(path);
    // The resource as read directly, to compare with what a save of the opened resource writes
    // back.
    const std::optional<pf::PlistValue::Dictionary> file = MVDocumentFileReader::readFileDictionary(*path);
    ASSERT_TRUE(file);
    log.clear();
    auto document = openDocument(*path);
    ASSERT_NE(document, nullptr);
    // The only line logged is the loading line, which names the resource file.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Loading v3.0.0 file '" + std::string(resource) + "'"});
    ASSERT_TRUE(document->writeToURL(pathFor(resource)));
    // Dictionary equality, not text equality: the check is about content, so formatting
    // differences would not fail it.
    EXPECT_EQ(MVDocumentFileReader::readFileDictionary(pathFor(resource)), file);

    ASSERT_NE(file->find("Display Settings"), nullptr);
    EXPECT_EQ(*file->find("Display Settings"), pf::PlistValue(MVDocumentViewState::freshDisplaySettings()));
    ASSERT_NE(file->find("Export Settings"), nullptr);
    EXPECT_EQ(*file->find("Export Settings"), pf::PlistValue(*fresh->exportSettings()));
    ASSERT_NE(file->find("Animation"), nullptr);
    EXPECT_EQ(*file->find("Animation"), pf::PlistValue(fresh->animationManager().descriptionDictionary()));
  }
}

// A new document, with or without the default nodes, logs nothing but its loading line and
// starts with selection outlines shown and repetitions at half opacity.
TEST_F(DefaultDocuments, NewDocumentsOpenQuietlyWithThePreviewsStartSettings)
{
  // Either setting logs the same single line, naming 'Default' for both resources.
  for (const bool includeDefaultNodes : {true, false}) {
    SCOPED_TRACE(includeDefaultNodes ? "Default.mvdx" : "DefaultEmpty.mvdx");
    defaults->setBool("New document include default nodes", includeDefaultNodes);
    log.clear();
    auto document = setUpDocument();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Loading v3.0.0 file 'Default'"});
    ASSERT_TRUE(document->viewState().displaySettings);
    const pf::PlistValue::Dictionary& settings = *document->viewState().displaySettings;
    ASSERT_NE(settings.find("Show Selection Outlines"), nullptr);
    EXPECT_EQ(settings.find("Show Selection Outlines")->toBool(), true);
    ASSERT_NE(settings.find("Display Repeat Opacity"), nullptr);
    EXPECT_EQ(settings.find("Display Repeat Opacity")->toDouble(), 0.5);
    EXPECT_TRUE(document->exportSettings());
  }
}

// Animating a parameter shows the timeline: the document asks its window to open the panel.
TEST_F(DefaultDocuments, AnimatingAParameterOpensTheAnimationPanel)
{
  // The default nodes are needed so that the node with ID 2 exists and its Rotation parameter can
  // be animated.
  defaults->setBool("New document include default nodes", true);
  FakeDocumentWindow window;
  auto document = newDocument();
  document->setWindow(&window);
  document->windowControllerDidLoadNib();
  MVNode* shape = document->nodeController().nodeWithId("2");
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(window.animationPanelOpenings, 0);
  // The menu action receives the parameter's persistent identifier and the property to animate.
  document->nodeController().animation().animationMenuAddAnimation(
      {{"persistentIdentifier", pf::PlistValue(shape->parameterNamed("Rotation")->persistentIdentifier())},
       {"propertyName", pf::PlistValue("value")}});
  EXPECT_EQ(document->animationManager().animators().size(), 1u);
  // One added animator opens the panel exactly once.
  EXPECT_EQ(window.animationPanelOpenings, 1);
  document->setWindow(nullptr);
}

// Every node class, made as the editor makes it, saved and opened again: the same record, and
// not one log line on the way (making, saving or loading).
TEST_F(DocumentFiles, EveryNodeClassSavedAndOpenedGivesTheSameRecordWithoutALogLine)
{
  // One seeded source shared by both documents, so parameters drawn from it come out the same on
  // both sides.
  const RandomSource random(123456789);
  for (const MVNodeClass* nodeClass : catalogueNodeClasses()) {
    const std::string& className = nodeClass->className;
    SCOPED_TRACE(className);
    log.clear();
    auto original = newDocument();
    original->setRandomSource(&random);
    original->initExportParametes();
    MVNodeController& controller = original->nodeController();
    // Each document gets an artboard, added first unless the class under test is the artboard
    // itself.
    if (className != "ArtboardNode") {
      ASSERT_NE(controller.addNodeOfClass("ArtboardNode", {520.0, 120.0}, false), nullptr);
    }
    ASSERT_NE(controller.addNodeOfClass(className, {120.0, 80.0}, false), nullptr);
    const std::filesystem::path path = pathFor(className + ".mvdx");
    ASSERT_TRUE(original->writeToURL(path));

    // Reopened by reading and then the window's load step, so work done at window load is included
    // before the comparison.
    auto reopened = newDocument();
    reopened->setRandomSource(&random);
    ASSERT_TRUE(reopened->readFromURL(path));
    reopened->windowControllerDidLoadNib();
    const auto& before = controller.nodeArray();
    const auto& after = reopened->nodeController().nodeArray();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t index = 0; index < before.size(); ++index) {
      // Each node's description must match the node at the same position in the original.
      EXPECT_EQ(pf::PlistValue(after[index]->descriptionDictionary()),
                pf::PlistValue(before[index]->descriptionDictionary()));
    }
    // Exactly one log line, the loading line, so making, saving and loading logged nothing else.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Loading v3.0.0 file '" + className + ".mvdx'"});
  }
}

// Text that is not UTF-8 (possible through the API, though not through the interface) is
// stored with U+FFFD where it enters the model, and any that reaches the writer is repaired
// there: the document always saves, and opens with the repaired text.
TEST_F(DocumentFiles, TextThatIsNotUtf8IsRepairedAndTheDocumentStillSaves)
{
  auto document = newDocument();
  document->initExportParametes();
  MVNodeController& controller = document->nodeController();
  ASSERT_NE(controller.addNodeOfClass("ArtboardNode", {520.0, 120.0}, false), nullptr);
  auto* note = dynamic_cast<NoteNode*>(controller.addNodeOfClass("NoteNode", {120.0, 80.0}, false));
  MVNode* text = controller.addNodeOfClass("ElementTextNode", {120.0, 300.0}, false);
  ASSERT_NE(note, nullptr);
  ASSERT_NE(text, nullptr);
  // The setter stores U+FFFD in place of each invalid sequence as the text enters the model, as
  // the next expectation shows.
  note->setNoteText("caf\xc3 au lait \xff\xfe");
  EXPECT_EQ(note->noteText(), "caf\uFFFD au lait \uFFFD\uFFFD");
  // The Text parameter is set directly; the reopened document shows the value was repaired when
  // written, with three U+FFFD before the A.
  text->parameterNamed<MVParameterString>("Text")->setString(std::string("\xed\xa0\x80" "A"));
  text->setDisplayName("Title \xc0\xaf");
  EXPECT_EQ(text->displayName(), "Title \uFFFD\uFFFD");
  // Node-index keys reach the file as they were given.
  controller.loadNodeIndexes(pf::PlistValue::Dictionary{{"3 * Index\xff", -1}});
  log.clear();
  // The save succeeds and logs a single line about invalid UTF-8, even though both the Text value
  // and the index key needed repair.
  ASSERT_TRUE(document->writeToURL(pathFor("repaired.mvdx")));
  EXPECT_EQ(log.countContaining("were not valid UTF-8"), 1);

  auto reopened = openDocument(pathFor("repaired.mvdx"));
  ASSERT_NE(reopened, nullptr);
  const auto& nodes = reopened->nodeController().nodeArray();
  ASSERT_EQ(nodes.size(), 3u);
  // The nodes come back in the order they were added (artboard, note, text), so positions 1 and 2
  // are the note and the text node.
  EXPECT_EQ(dynamic_cast<NoteNode&>(*nodes[1]).noteText(), "caf\uFFFD au lait \uFFFD\uFFFD");
  EXPECT_EQ(nodes[2]->parameterNamed<MVParameterString>("Text")->string(), "\uFFFD\uFFFD\uFFFDA");
  // The index key comes back with U+FFFD in place of its invalid byte.
  EXPECT_TRUE(reopened->nodeController().nodeIndexes().contains("3 * Index\uFFFD"));
}

}  // namespace

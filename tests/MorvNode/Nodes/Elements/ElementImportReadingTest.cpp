// The import box's files read off the main thread: opening, undo and mode changes before a read
// arrives, and reads dropped with their box or document.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Nodes/Elements/ElementImportTestSupport.h"

namespace {

using namespace importtest;

// A document opens, and generates, without its boxes' files read on the main thread; each box
// gives nothing and shows its read under way until the read arrives, then draws its file.
TEST_F(ImportReadsOffTheMainThreadTest, ADocumentOpensWithoutReadingItsFilesOnTheMainThread)
{
  for (const long long mode : {ElementImportNode::kImageMode, ElementImportNode::kPathsMode}) {
    SCOPED_TRACE(mode);
    ElementImportNode* node = addImportNode();
    import(node, freshSvg(), "saved.svg");
    step([&] { node->importModeParameter()->setIndex(mode); });
    regenerate();
    pf::PlistValue::Dictionary file = document.fileDictionaryForSaving();
    controller().removeNode(node);
    // Bytes this process has not read: the document's own record, with other bytes.
    setFileData(file, freshSvg());

    hold();
    MVDocument opened;
    opened.loadFromFileDictionary(file);
    runLoop.advance(MVNodeController::kRegenerationDelay);
    ElementImportNode* openedNode = importNodeOf(opened);
    ASSERT_NE(openedNode, nullptr);
    MVParameterFile* openedFile = openedNode->importFileParameter();
    // Neither form is there while the queue is held: nothing read them on the main thread.
    EXPECT_TRUE(openedFile->isReadingForms());
    EXPECT_FALSE(openedFile->graphicImage());
    EXPECT_FALSE(openedFile->graphicPath());
    EXPECT_TRUE(openedFile->isWorkInProgress());
    EXPECT_FALSE(openedNode->graphicsParameter()->element());
    openedNode->checkWarnings();
    EXPECT_TRUE(openedNode->warningMessages().empty()) << "a file being read is no broken file";

    release();
    MVParameterFile::waitForBackgroundReading();
    runLoop.runPending();
    runLoop.advance(MVNodeController::kRegenerationDelay);
    EXPECT_FALSE(openedFile->isWorkInProgress());
    EXPECT_EQ(openedNode->importModeParameter()->index(), mode);
    EXPECT_TRUE(openedFile->isVector());
    const std::shared_ptr<const MVElement> element = openedNode->graphicsParameter()->element();
    if (mode == ElementImportNode::kPathsMode) {
      const auto path = std::dynamic_pointer_cast<const MVElementPath>(element);
      ASSERT_TRUE(path);
      EXPECT_TRUE(path->cgPath());
    } else {
      EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementImage>(element));
      EXPECT_TRUE(openedFile->graphicImage());
    }
    EXPECT_TRUE(openedFile->isThumbnailMade()) << "the read brings the row's thumbnail";
    EXPECT_TRUE(opened.nodeController().fileLoadingWarnings().empty());
  }
}

// Undo, redo and a change of mode give the box bytes or ask for a form it does not hold: each is
// read on the queue, the box meanwhile giving nothing, and drawn once it arrives, without a
// resize or an alert of its own.
TEST_F(ImportReadsOffTheMainThreadTest, UndoRedoAndAModeChangeReadOffTheMainThread)
{
  ElementImportNode* node = addImportNode();
  MVParameterFile* file = node->importFileParameter();
  step([&] { node->importModeParameter()->setIndex(ElementImportNode::kImageMode); });
  import(node, freshSvg(), "first.svg");
  import(node, pngBytes(40, 10), "second.png");
  // What the imports left to read (the picture's outline, to tell its kind) comes in before the
  // queue is held: its arrival shows the picture's rows but records no step of its own (an
  // unnamed one took the undo below, or did when it arrived during it).
  EXPECT_TRUE(finishReadingAll({node}));
  const pf::Size sized = sizeOf(node);

  hold();
  const std::size_t decodes = MVParameterFile::imageDecoderRuns();
  undo();
  regenerate();
  EXPECT_EQ(file->fileDisplayName(), "first.svg");
  EXPECT_EQ(MVParameterFile::imageDecoderRuns(), decodes) << "the undone bytes were read on the main thread";
  EXPECT_TRUE(file->isReadingForms());
  finishReading();
  EXPECT_FALSE(file->isReadingForms());
  EXPECT_TRUE(file->isVector());
  EXPECT_TRUE(file->graphicImage());
  EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementImage>(output(node)));

  hold();
  runLoop.runEvent([this] { document.undoManager()->redo(); });
  regenerate();
  EXPECT_EQ(file->fileDisplayName(), "second.png");
  finishReading();
  EXPECT_TRUE(file->isBitmap());
  EXPECT_EQ(sizeOf(node), sized) << "a redo resizes nothing";

  // The outline of bytes that were read as an image only.
  import(node, freshSvg(R"~(<path d="M0 0 L40 0 L40 20 Z"/>)~"), "outline.svg");
  ASSERT_EQ(node->importModeParameter()->index(), ElementImportNode::kImageMode);
  regenerate();
  hold();
  step([&] { node->importModeParameter()->setIndex(ElementImportNode::kPathsMode); });
  regenerate();
  EXPECT_TRUE(file->isReadingForms());
  const auto waiting = std::dynamic_pointer_cast<const MVElementPath>(output(node));
  EXPECT_TRUE(!waiting || !waiting->cgPath()) << "an outline before it was read";
  finishReading();
  const auto path = std::dynamic_pointer_cast<const MVElementPath>(output(node));
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->cgPath());
}

// A picture chosen for a box in either mode, read on the queue: once it is in, the box settles.
// In Image mode the picture's outline was not read with it, and deciding whether the file is
// vectors asked for that outline on the queue again and again, each read bringing nothing (the
// row said "Updating..." for good).
TEST_F(ImportReadsOffTheMainThreadTest, APictureChosenInEitherModeSettlesOnceRead)
{
  for (const long long mode : {ElementImportNode::kImageMode, ElementImportNode::kPathsMode}) {
    SCOPED_TRACE(mode);
    ElementImportNode* node = addImportNode();
    MVParameterFile* file = node->importFileParameter();
    step([&] { node->importModeParameter()->setIndex(mode); });
    regenerate();
    step([&] {
      file->loadNewGraphicDataInBackground(std::make_shared<const MVParameterFile::Data>(pngBytes(30, 20)),
                                           "chosen.png", nullptr);
    });
    EXPECT_TRUE(finishReadingAll({node}));
    EXPECT_EQ(file->fileDisplayName(), "chosen.png");
    EXPECT_TRUE(file->isBitmap());
    EXPECT_EQ(file->pixelsWide(), 30);
    // The step that takes the picture back is named for it, whatever its arrival changed (the
    // mode, the Size through its aspect lock).
    EXPECT_EQ(document.undoManager()->undoActionName(), "change import data");
    controller().removeNode(node);
  }
}

// The mode switched while a newly chosen file is still read (the read was asked for the other
// mode's form): what arrives is drawn in the mode chosen last, the form the read did not bring is
// read on the queue too, and undo takes the file back, then the switch.
TEST_F(ImportReadsOffTheMainThreadTest, AModeSwitchedWhileAFileIsReadDrawsTheModeChosenLast)
{
  for (const bool toPaths : {true, false}) {
    SCOPED_TRACE(toPaths ? "to Paths" : "to Image");
    ElementImportNode* node = addImportNode();
    MVParameterFile* file = node->importFileParameter();
    step([&] { node->importModeParameter()->setIndex(toPaths ? ElementImportNode::kImageMode : ElementImportNode::kPathsMode); });
    regenerate();
    hold();
    // As the file row chooses a file: the read for the mode of the moment goes on the queue.
    step([&] {
      file->loadNewGraphicDataInBackground(
        std::make_shared<const MVParameterFile::Data>(freshSvg(R"~(<path d="M0 0 L40 0 L40 20 Z"/>)~")), "chosen.svg",
        nullptr);
    });
    step([&] { node->importModeParameter()->setIndex(toPaths ? ElementImportNode::kPathsMode : ElementImportNode::kImageMode); });
    regenerate();
    finishReading();
    finishReading();
    EXPECT_FALSE(file->isWorkInProgress());
    EXPECT_FALSE(file->isReadingForms());
    EXPECT_EQ(file->fileDisplayName(), "chosen.svg");
    EXPECT_EQ(node->importModeParameter()->index(), toPaths ? ElementImportNode::kPathsMode : ElementImportNode::kImageMode);
    if (toPaths) {
      const auto path = std::dynamic_pointer_cast<const MVElementPath>(output(node));
      ASSERT_TRUE(path);
      EXPECT_TRUE(path->cgPath());
    } else {
      EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementImage>(output(node)));
      EXPECT_TRUE(file->graphicImage());
    }
    // What the form's arrival changed (the Size) belongs to the choice of the file: one undo
    // takes the file back, the next the switch.
    undo();
    finishReading();
    EXPECT_NE(file->fileDisplayName(), "chosen.svg");
    undo();
    finishReading();
    EXPECT_EQ(node->importModeParameter()->index(), toPaths ? ElementImportNode::kImageMode : ElementImportNode::kPathsMode);
    controller().removeNode(node);
  }
}

// A box deleted, or its document closed, while its file waits to be read: the read is dropped
// and never decodes; nothing comes back for it.
TEST_F(ImportReadsOffTheMainThreadTest, DeletingTheBoxOrClosingTheDocumentDropsItsRead)
{
  ElementImportNode* node = addImportNode();
  import(node, freshSvg(), "kept.svg");
  const pf::PlistValue::Dictionary saved = document.fileDictionaryForSaving();
  for (const bool closeDocument : {false, true}) {
    SCOPED_TRACE(closeDocument);
    auto opened = std::make_unique<MVDocument>();
    pf::PlistValue::Dictionary file = saved;
    setFileData(file, freshSvg());
    hold();
    opened->loadFromFileDictionary(file);
    runLoop.advance(MVNodeController::kRegenerationDelay);
    ElementImportNode* openedNode = importNodeOf(*opened);
    ASSERT_NE(openedNode, nullptr);
    ASSERT_TRUE(openedNode->importFileParameter()->isReadingForms());
    if (closeDocument) {
      opened.reset();
    } else {
      opened->nodeController().removeNode(openedNode);
    }
    const std::size_t decodes = MVParameterFile::imageDecoderRuns();
    finishReading();
    EXPECT_EQ(MVParameterFile::imageDecoderRuns(), decodes) << "the read went on for a box that is gone";
  }
}

// The picture a second-generation document embeds is read off the main thread like a current
// record's file: the document opens with the box reading, loses nothing when saved before the
// read is in (readable or not), and the read brings the picture in the mode and Size the older
// generation gives it (the longer side keeps the old size), or the limit that refused it on the
// box; no undo step either way.
TEST_F(ImportReadsOffTheMainThreadTest, AnOlderDocumentsEmbeddedPictureIsReadOffTheMainThread)
{
  struct Case {
    const char* boxClass;
    std::vector<std::uint8_t> bytes;
    long long mode;
    pf::Size size;
    std::string warning;
  };
  const std::string limit = "the picture is larger than Morvalis opens (at most 32,767 pixels a side and 268 million "
                            "pixels)";
  const std::vector<Case> cases{
      {"ElementImageNode", freshSvg(), ElementImportNode::kImageMode, {30, 15}, ""},
      {"ElementCustomVectorsNode", freshSvg(), ElementImportNode::kPathsMode, {30, 15}, ""},
      // A bitmap gives no outline: the box shows it in Image mode.
      {"ElementCustomVectorsNode", pngBytes(20, 40), ElementImportNode::kImageMode, {15, 30}, ""},
      {"ElementImageNode", testsupport::bmpClaimingTooManyPixels(), ElementImportNode::kImageMode, {},
       "Could not import graphics data 'embedded.svg': " + limit},
  };
  // The default graphic a new box shows, held: a box made finds its image without a read.
  const std::optional<std::string_view> squiggle = NodeResources::resourceNamed(ElementImportNode::kDefaultGraphicName);
  ASSERT_TRUE(squiggle);
  const std::shared_ptr<const pf::Image> squiggleImage = MVParameterFile::imageFromData(testsupport::bytesOf(*squiggle));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.boxClass) + " " + c.warning);
    hold();
    const std::size_t decodes = MVParameterFile::imageDecoderRuns();
    MVDocument opened;
    opened.loadFromFileDictionary(testsupport::olderDocumentEmbedding(c.bytes, "embedded.svg", c.boxClass));
    runLoop.advance(MVNodeController::kRegenerationDelay);
    ElementImportNode* box = importNodeOf(opened);
    ASSERT_NE(box, nullptr);
    MVParameterFile* file = box->importFileParameter();
    const pf::Size sizeBefore = sizeOf(box);
    EXPECT_EQ(MVParameterFile::imageDecoderRuns(), decodes) << "the embedded picture was read on the main thread";
    EXPECT_TRUE(file->isReadingForms());
    EXPECT_EQ(file->fileDisplayName(), "embedded.svg");
    EXPECT_TRUE(testsupport::importBoxHolds(opened.fileDictionaryForSaving(), c.bytes)) << "saved before the read";
    EXPECT_TRUE(opened.nodeController().fileLoadingWarnings().empty());

    release();
    // A mode the picture changes to, and the output made anew, may ask for a form of their own:
    // read in turn.
    for (int round = 0; round < 4; ++round) {
      MVParameterFile::waitForBackgroundReading();
      runLoop.runPending();
      runLoop.advance(MVNodeController::kRegenerationDelay);
      if (!file->isWorkInProgress()) {
        break;
      }
    }
    EXPECT_FALSE(file->isWorkInProgress());
    EXPECT_EQ(box->importModeParameter()->index(), c.mode);
    box->checkWarnings();
    const std::shared_ptr<const MVElement> element = box->graphicsParameter()->element();
    if (c.warning.empty()) {
      EXPECT_EQ(sizeOf(box), c.size);
      if (c.mode == ElementImportNode::kPathsMode) {
        const auto path = std::dynamic_pointer_cast<const MVElementPath>(element);
        ASSERT_TRUE(path);
        EXPECT_TRUE(path->cgPath());
      } else {
        EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementImage>(element));
      }
      EXPECT_TRUE(box->warningMessages().empty());
    } else {
      EXPECT_EQ(sizeOf(box), sizeBefore);
      EXPECT_EQ(box->warningMessages(), std::vector<std::string>{c.warning});
    }
    EXPECT_FALSE(opened.undoManager()->canUndo()) << "opening the document made an undo step";
    EXPECT_TRUE(testsupport::importBoxHolds(opened.fileDictionaryForSaving(), c.bytes)) << "saved after the read";
  }
}

// The box of an older document deleted, or the document closed, while its picture waits to be
// read: the read is dropped and never decodes.
TEST_F(ImportReadsOffTheMainThreadTest, AnOlderDocumentsReadIsDroppedWithItsBoxOrDocument)
{
  for (const bool closeDocument : {false, true}) {
    SCOPED_TRACE(closeDocument);
    hold();
    auto opened = std::make_unique<MVDocument>();
    opened->loadFromFileDictionary(testsupport::olderDocumentEmbedding(freshSvg()));
    ElementImportNode* box = importNodeOf(*opened);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->importFileParameter()->isReadingForms());
    if (closeDocument) {
      opened.reset();
    } else {
      opened->nodeController().removeNode(box);
    }
    const std::size_t decodes = MVParameterFile::imageDecoderRuns();
    finishReading();
    EXPECT_EQ(MVParameterFile::imageDecoderRuns(), decodes) << "the read went on for a box that is gone";
  }
}

}  // namespace

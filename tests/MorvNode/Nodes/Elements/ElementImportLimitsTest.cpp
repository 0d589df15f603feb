// The import box at the limits of its reading: files refused at a limit say why and lose nothing,
// pictures read reduced are named on the box, and the pictures of every box share one budget of
// pixels held.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Nodes/Elements/ElementImportTestSupport.h"

namespace {

using namespace importtest;


// Six levels of ten copies: a million instances of one small rectangle, from 700 bytes. The SVG
// library refuses it at its limit; the path reader draws what its own budget of copies lets it.
std::string svgOfAMillionCopies()
{
  return hostile::nestedCopies(R"(<rect id="c0" width="1" height="1"/>)", 6, 10, 100);
}

// A file refused at a limit, chosen (read on the spot) or read off the main thread: the refusal
// names the limit in the user's words, in the log too, and the box, every other box and what the
// document saves stay as they were. That holds for an SVG whose picture the SVG library refuses
// though the path reader gets an outline of it (the box showed "Not read" in place of its
// picture), and an empty file is called empty.
TEST_F(ImportReadsOffTheMainThreadTest, AFileRefusedAtALimitSaysWhyAndLosesNothing)
{
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"huge.bmp", testsupport::bmpClaimingTooManyPixels(),
       "the picture is larger than Morvalis opens (at most 32,767 pixels a side and 268 million pixels)"}};
  // 4.4 KB of forms within forms that stand for 10^8 squares: poppler would draw for minutes.
  cases.push_back({"forms.pdf", hostile::formFanOutPdf(9, 10),
                   "this PDF draws parts of itself over and over, more than can be drawn in time"});
  cases.push_back({"nested.svg", testsupport::bytesOf(hostile::nestedElements(1000)),
                   "this SVG nests its elements more than 256 deep"});
  cases.push_back({"nested svgs.svg", testsupport::bytesOf(hostile::nestedElements(1000, "svg")),
                   "this SVG nests its elements more than 256 deep"});
  cases.push_back({"empty.png", {}, "the file is empty"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementImportNode* box = addImportNode();
    ElementImportNode* other = addImportNode();
    import(box, pngBytes(8, 4), "earlier.png");
    import(other, freshSvg(), "other.svg");
    finishReading();  // a bitmap in Paths mode has its outline looked for before the box switches
    const pf::PlistValue::Dictionary before = document.fileDictionaryForSaving();
    const std::string resource = box->importFileParameter()->fileResourceName();
    MVParameterFile* file = box->importFileParameter();

    log.clear();
    EXPECT_FALSE(box->setGraphicsData(c.bytes, c.name, c.name, false));
    EXPECT_EQ(file->refusalReason(), c.reason);
    EXPECT_EQ(log.countContaining("Import of '" + c.name + "' refused: " + c.reason), 1);

    std::vector<bool> reports;
    file->loadNewGraphicDataInBackground(std::make_shared<const MVParameterFile::Data>(c.bytes), "again " + c.name,
                                         [&](bool taken) { reports.push_back(taken); });
    finishReading();
    EXPECT_EQ(reports, std::vector<bool>{false});
    EXPECT_EQ(file->refusalReason(), c.reason);
    EXPECT_EQ(log.countContaining("Import of 'again " + c.name + "' refused: " + c.reason), 1);

    EXPECT_EQ(file->fileResourceName(), resource);
    const pf::PlistValue::Dictionary after = document.fileDictionaryForSaving();
    for (const char* key : {"Nodes", "Connections"}) {
      // As written: the bytes may be held packed on one side and plain on the other.
      EXPECT_EQ(pf::xmlPropertyList(*after.find(key)), pf::xmlPropertyList(*before.find(key)))
          << "a refused file changed the document's " << key;
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementImage>(output(box)));
    EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementPath>(output(other)));
  }
}

// The same limits met by a file a document holds: the box names them (the SVG library's in Image
// mode, the path reader's in Paths mode) and the log says the same; the document keeps the bytes
// and saves them unchanged.
TEST_F(ImportReadsOffTheMainThreadTest, ALimitMetByADocumentsFileIsNamedOnTheBox)
{
  ElementImportNode* box = addImportNode();
  import(box, freshSvg(), "copies.svg");
  const std::string boxId = box->nodeId();
  for (const auto& [mode, reason] :
       {std::pair<long long, std::string>{ElementImportNode::kImageMode,
                                          "Could not import graphics data 'copies.svg': this SVG refers to itself "
                                          "more than 200,000 times"},
        std::pair<long long, std::string>{ElementImportNode::kPathsMode,
                                          "The outline of 'copies.svg' is not complete: this SVG refers to its own "
                                          "elements (<use>) more than 20,000 times; the further copies are left out"}}) {
    SCOPED_TRACE(mode);
    step([&] { box->importModeParameter()->setIndex(mode); });
    regenerate();
    // Bytes of their own each time: what was read of bytes before is remembered, not read again.
    static int reads = 0;
    const std::vector<std::uint8_t> copies =
        testsupport::bytesOf(svgOfAMillionCopies() + "<!-- " + std::to_string(++reads) + " -->");
    pf::PlistValue::Dictionary file = document.fileDictionaryForSaving();
    setFileData(file, copies, boxId);
    log.clear();
    MVDocument opened;
    opened.loadFromFileDictionary(file);
    ElementImportNode* openedBox = importNodeOf(opened);
    ASSERT_NE(openedBox, nullptr);
    runLoop.advance(MVNodeController::kRegenerationDelay);
    finishReading();
    runLoop.advance(MVNodeController::kRegenerationDelay);
    EXPECT_FALSE(openedBox->importFileParameter()->isWorkInProgress());
    openedBox->checkWarnings();
    EXPECT_EQ(openedBox->warningMessages(), std::vector<std::string>{reason});
    const std::string limit = reason.substr(reason.find(": ") + 2);
    EXPECT_GE(log.countContaining("Warning, graphics data 'copies.svg' not read in full: " + limit), 1);
    const pf::PlistValue::Dictionary resaved = opened.fileDictionaryForSaving();
    bool bytesKept = false;
    for (const pf::PlistValue& record : *resaved.find("Nodes")->asArray()) {
      for (const pf::PlistValue& parameter : *record.find("Parameters")->asArray()) {
        if (parameter.find("Parameter name")->stringOr() == "Import file" && parameter.find("File Data") != nullptr &&
            *parameter.find("File Data")->dataBytes() == copies) {
          bytesKept = true;
        }
      }
    }
    EXPECT_TRUE(bytesKept) << "the file's bytes were lost";
  }
}

// A picture whose file is tiny but holds a huge bitmap is read reduced: the box shows it at its
// size in points, and says in words that it was not read whole.
TEST_F(ImportReadsOffTheMainThreadTest, APictureReadReducedIsNamedOnTheBox)
{
  const struct {
    const char* name;
    std::vector<std::uint8_t> bomb;
  } cases[] = {
      {"bomb.png", testsupport::flatPngBomb(6400, 6400, 600)},
      {"bomb.tiff", testsupport::flatTiffBomb(6400, 6400, 600)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ElementImportNode* node = addImportNode();
    step([&] { (void)node->setGraphicsData(c.bomb, c.name, c.name, false); });
    step([&] { node->importModeParameter()->setIndex(ElementImportNode::kImageMode); });
    finishReading();
    node->checkWarnings();
    finishReading();
    node->checkWarnings();
    const std::string note = "the picture was read at half of its size a side: its 6,400 x 6,400 pixels are more "
                             "than a file of " + pf::codec::fileSizeText(c.bomb.size()) + " can hold in use";
    EXPECT_EQ(node->warningMessages(),
              std::vector<std::string>{"Graphics data '" + std::string(c.name) + "' was not read in full: " + note});
    const auto& facts = node->importFileParameter()->imageFacts();
    ASSERT_TRUE(facts);
    EXPECT_DOUBLE_EQ(facts->size.width, 6400 * 72.0 / 600.0);
    EXPECT_DOUBLE_EQ(facts->size.height, 6400 * 72.0 / 600.0);
  }
}

// The pictures of every box share one total of pixels held. A document of many small files that
// each decode to a large picture holds no more than it, whichever box is read first: each box
// shows its picture, those read once the total is spent read reduced with a warning that says
// why. Two boxes of the same file share one picture, counted once; a document closed gives its
// pixels back.
TEST_F(ImportReadsOffTheMainThreadTest, ThePicturesOfEveryBoxShareOneTotalOfPixelsHeld)
{
  constexpr int kBoxes = 6;
  constexpr std::int64_t kTotal = 10'000'000;  // two and a half of the pictures
  std::vector<std::string> boxIds;
  for (int i = 0; i <= kBoxes; ++i) {
    ElementImportNode* box = addImportNode();
    import(box, pngBytes(8, 4), "bomb-" + std::to_string(i) + ".png");
    boxIds.push_back(box->nodeId());
  }
  finishReading();
  pf::PlistValue::Dictionary file = document.fileDictionaryForSaving();
  // Files of a few hundred bytes, each a picture of some 4 million pixels of its own; the last box
  // holds the first box's file again.
  std::vector<std::vector<std::uint8_t>> bombs;
  for (int i = 0; i < kBoxes; ++i) {
    bombs.push_back(testsupport::flatPngBomb(2000 + i, 2000));
    setFileData(file, bombs.back(), boxIds[i]);
  }
  setFileData(file, bombs.front(), boxIds.back());

  const std::int64_t heldBefore = MVParameterFile::heldPicturePixels();
  const std::size_t liveBefore = pf::Bitmap::liveBytes();
  struct Total {
    explicit Total(std::int64_t pixels) { MVParameterFile::setHeldPicturePixelTotal(pixels); }
    ~Total() { MVParameterFile::setHeldPicturePixelTotal(pf::limits::kHeldPicturePixels); }
  } const total(heldBefore + kTotal);
  {
    MVDocument opened;
    opened.loadFromFileDictionary(file);
    std::vector<ElementImportNode*> boxes;
    for (const std::string& id : boxIds) {
      for (const auto& node : opened.nodeController().nodeArray()) {
        if (auto* import = dynamic_cast<ElementImportNode*>(node.get()); import && import->nodeId() == id) {
          boxes.push_back(import);
        }
      }
    }
    ASSERT_EQ(boxes.size(), static_cast<std::size_t>(kBoxes + 1));
    ASSERT_TRUE(finishReadingAll(boxes));

    const std::int64_t held = MVParameterFile::heldPicturePixels() - heldBefore;
    EXPECT_LE(held, kTotal);
    EXPECT_LE(pf::Bitmap::liveBytes() - liveBefore, static_cast<std::size_t>(kTotal) * 4 + 1'000'000)
        << "bytes of bitmaps held, for " << held << " pixels counted";
    std::int64_t pictures = 0;
    int reduced = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      ElementImportNode* box = boxes[i];
      const std::string name = *box->importFileParameter()->fileDisplayName();
      SCOPED_TRACE(name);
      const std::optional<MVParameterFile::ImageFacts> facts = box->importFileParameter()->imageFacts();
      ASSERT_TRUE(facts) << "the box shows no picture";
      EXPECT_GE(facts->pixelsWide, 1);
      // Read whole or reduced, a picture keeps its size (to within the part of one pixel read that
      // its last block lacks).
      const int file = static_cast<int>(i) % kBoxes;
      EXPECT_GE(facts->size.width, 2000.0 + file - 1e-9);
      EXPECT_LT(facts->size.width, 2000.0 + file + facts->size.width / static_cast<double>(facts->pixelsWide));
      if (i < kBoxes) {
        pictures += static_cast<std::int64_t>(facts->pixelsWide) * facts->pixelsHigh;
      }
      box->checkWarnings();
      if (facts->pixelsWide * facts->pixelsHigh < 2000L * 2000L) {
        ++reduced;
        ASSERT_EQ(box->warningMessages().size(), 1u);
        const std::string& warning = box->warningMessages().front();
        EXPECT_TRUE(warning.starts_with("Graphics data '" + name + "' was not read in full: the picture was read at "))
            << warning;
        EXPECT_TRUE(warning.ends_with("pixels are more than what is left of the pixels the open documents' pictures "
                                      "may hold at once"))
            << warning;
      } else {
        EXPECT_TRUE(box->warningMessages().empty());
      }
    }
    EXPECT_GE(reduced, kBoxes - 2);  // three whole pictures are more than the total
    EXPECT_EQ(held, pictures) << "the two boxes of one file count its picture once";
  }
  MVParameterFile::waitForBackgroundReading();
  runLoop.runPending();
  EXPECT_EQ(MVParameterFile::heldPicturePixels(), heldBefore);
  EXPECT_LE(pf::Bitmap::liveBytes(), liveBefore + 1'000'000);
}

// Pictures far larger than their files hold what their files do not account for only from a small
// allowance they share. A document of many small files of large pictures holds little more than
// it: one of them whole, the next read reduced to what is left of it (the last to what their files
// account for), each with a warning that says why. Honest pictures (photos, a few bytes of file
// a pixel) do not draw on it: read after those, in another document, they still fit whole in the
// total of the pictures held, which the others left them. Both documents closed give every pixel
// back.
TEST_F(ImportReadsOffTheMainThreadTest, PicturesFarLargerThanTheirFilesShareASmallAllowance)
{
  constexpr int kBoxes = 10;
  constexpr int kPhotoSide = 200;  // 40,000 pixels in some 120 KB
  constexpr std::int64_t kAllowance = 5'000'000;  // one of the pictures of 4.2 million pixels
  std::vector<std::string> boxIds;
  for (int i = 0; i < kBoxes; ++i) {
    ElementImportNode* box = addImportNode();
    import(box, pngBytes(8, 4), "picture-" + std::to_string(i) + ".png");
    boxIds.push_back(box->nodeId());
  }
  finishReading();
  pf::PlistValue::Dictionary withBombs = document.fileDictionaryForSaving();
  pf::PlistValue::Dictionary withPhotos = withBombs;
  std::int64_t accounted = 0;  // what the bombs' files account for
  for (int i = 0; i < kBoxes; ++i) {
    const std::vector<std::uint8_t> bomb = testsupport::flatPngBomb(2100 + i, 2000);
    accounted += static_cast<std::int64_t>(bomb.size()) * pf::limits::kPixelsPerFileByte;
    setFileData(withBombs, bomb, boxIds[i]);
    setFileData(withPhotos, testsupport::noisePng(kPhotoSide, static_cast<std::uint32_t>(i)), boxIds[i]);
  }
  constexpr std::int64_t kPhotos = std::int64_t{kBoxes} * kPhotoSide * kPhotoSide;

  const std::int64_t heldBefore = MVParameterFile::heldPicturePixels();
  const std::int64_t outsizedBefore = MVParameterFile::heldOutsizedPicturePixels();
  struct Limits {
    Limits(std::int64_t total, std::int64_t allowance)
    {
      MVParameterFile::setHeldPicturePixelTotal(total);
      MVParameterFile::setOutsizedPicturePixelAllowance(allowance);
    }
    ~Limits()
    {
      MVParameterFile::setHeldPicturePixelTotal(pf::limits::kHeldPicturePixels);
      MVParameterFile::setOutsizedPicturePixelAllowance(pf::limits::kOutsizedPicturePixels);
    }
  } const limits(heldBefore + kPhotos + kAllowance + accounted, outsizedBefore + kAllowance);
  // The document opened, each of its boxes read.
  const auto openAndRead = [&](MVDocument& opened, const pf::PlistValue::Dictionary& file) {
    opened.loadFromFileDictionary(file);
    std::vector<ElementImportNode*> boxes;
    for (const auto& node : opened.nodeController().nodeArray()) {
      if (auto* import = dynamic_cast<ElementImportNode*>(node.get())) {
        boxes.push_back(import);
      }
    }
    EXPECT_TRUE(finishReadingAll(boxes));
    return boxes;
  };
  {
    MVDocument bombs;
    const std::vector<ElementImportNode*> bombBoxes = openAndRead(bombs, withBombs);
    const std::int64_t bombsHeld = MVParameterFile::heldPicturePixels() - heldBefore;
    EXPECT_LE(MVParameterFile::heldOutsizedPicturePixels() - outsizedBefore, kAllowance);
    EXPECT_LE(bombsHeld, kAllowance + accounted);
    int whole = 0;
    int reduced = 0;
    for (ElementImportNode* box : bombBoxes) {
      const std::string name = *box->importFileParameter()->fileDisplayName();
      const std::optional<MVParameterFile::ImageFacts> facts = box->importFileParameter()->imageFacts();
      if (!box->importFileParameter()->isBitmap()) {
        continue;  // a box of the document's own
      }
      SCOPED_TRACE(name);
      ASSERT_TRUE(facts) << "the box shows no picture";
      box->checkWarnings();
      if (facts->pixelsHigh == 2000) {
        ++whole;
        EXPECT_TRUE(box->warningMessages().empty());
        continue;
      }
      ++reduced;
      EXPECT_GE(facts->pixelsWide, 1);
      ASSERT_EQ(box->warningMessages().size(), 1u);
      const std::string& warning = box->warningMessages().front();
      EXPECT_TRUE(warning.starts_with("Graphics data '" + name + "' was not read in full: the picture was read at "))
          << warning;
      EXPECT_TRUE(warning.ends_with(" x 2,000 pixels are more than what is left of the pixels that pictures far "
                                    "larger than their files may hold at once"))
          << warning;
    }
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(reduced, kBoxes - 1);

    MVDocument photos;
    const std::vector<ElementImportNode*> photoBoxes = openAndRead(photos, withPhotos);
    std::int64_t photosHeld = 0;
    for (ElementImportNode* box : photoBoxes) {
      if (!box->importFileParameter()->isBitmap()) {
        continue;
      }
      const std::optional<MVParameterFile::ImageFacts> facts = box->importFileParameter()->imageFacts();
      ASSERT_TRUE(facts);
      EXPECT_EQ(facts->pixelsWide, kPhotoSide) << "a photo read reduced";
      EXPECT_EQ(facts->pixelsHigh, kPhotoSide);
      box->checkWarnings();
      EXPECT_TRUE(box->warningMessages().empty());
      photosHeld += std::int64_t{facts->pixelsWide} * facts->pixelsHigh;
    }
    EXPECT_EQ(photosHeld, kPhotos);
    EXPECT_EQ(MVParameterFile::heldPicturePixels() - heldBefore, bombsHeld + kPhotos);
  }
  MVParameterFile::waitForBackgroundReading();
  runLoop.runPending();
  EXPECT_EQ(MVParameterFile::heldPicturePixels(), heldBefore);
  EXPECT_EQ(MVParameterFile::heldOutsizedPicturePixels(), outsizedBefore);
}

// A bitmap that a document holds is decoded once for both its picture and its outline: the
// outline is traced from the picture read already, so no second bitmap of its size is held
// while the file is read.
TEST_F(ImportReadsOffTheMainThreadTest, ABitmapIsDecodedOnceForItsPictureAndItsOutline)
{
  ElementImportNode* box = addImportNode();
  import(box, pngBytes(8, 4), "small.png");
  finishReading();
  const std::string boxId = box->nodeId();
  pf::PlistValue::Dictionary file = document.fileDictionaryForSaving();
  constexpr int kWidth = 1500;
  constexpr int kHeight = 1000;
  setFileData(file, pngBytes(kWidth, kHeight), boxId);
  MVDocument opened;
  pf::Bitmap::resetPeakLiveBytes();
  const std::size_t before = pf::Bitmap::liveBytes();
  opened.loadFromFileDictionary(file);
  runLoop.advance(MVNodeController::kRegenerationDelay);
  finishReading();
  runLoop.advance(MVNodeController::kRegenerationDelay);
  ASSERT_NE(importNodeOf(opened), nullptr);
  ASSERT_TRUE(importNodeOf(opened)->importFileParameter()->imageFacts());
  const std::size_t picture = std::size_t{kWidth} * kHeight * 4;
  EXPECT_LT(pf::Bitmap::peakLiveBytes() - before, picture * 3 / 2)
      << "peak " << pf::Bitmap::peakLiveBytes() - before << " bytes for a picture of " << picture;

  // So is a file chosen for a box in Paths mode.
  ElementImportNode* paths = addImportNode();
  step([&] { paths->importModeParameter()->setIndex(ElementImportNode::kPathsMode); });
  finishReading();
  pf::Bitmap::resetPeakLiveBytes();
  const std::size_t beforeChoice = pf::Bitmap::liveBytes();
  bool taken = false;
  paths->importFileParameter()->loadNewGraphicDataInBackground(
      std::make_shared<const MVParameterFile::Data>(pngBytes(kWidth, kHeight + 1)), "chosen.png",
      [&](bool result) { taken = result; });
  finishReading();
  EXPECT_TRUE(taken);
  EXPECT_LT(pf::Bitmap::peakLiveBytes() - beforeChoice, picture * 3 / 2)
      << "peak " << pf::Bitmap::peakLiveBytes() - beforeChoice << " bytes for a picture of " << picture;
}

// An SVG whose numbers all overflow has nothing to draw: Image mode says so on the box, as Paths
// mode does.
TEST_F(ImportReadsOffTheMainThreadTest, AnSvgOfOverflowingNumbersWarnsInImageMode)
{
  ElementImportNode* node = addImportNode();
  step([&] { (void)node->setGraphicsData(testsupport::bytesOf(fixtureText("overflow.svg")), "numbers.svg",
                                         "numbers.svg", false); });
  step([&] { node->importModeParameter()->setIndex(ElementImportNode::kImageMode); });
  finishReading();
  node->checkWarnings();  // has the thumbnail that tells drawn
  finishReading();
  node->checkWarnings();
  EXPECT_EQ(node->warningMessages(),
            std::vector<std::string>{
                "Could not import graphics data 'numbers.svg', it draws nothing (its numbers may be too large to draw)"});

  // A picture that draws gives no warning.
  import(node, freshSvg(), "drawn.svg");
  finishReading();
  node->checkWarnings();
  finishReading();
  node->checkWarnings();
  EXPECT_TRUE(node->warningMessages().empty());
}

// A small SVG whose masks fan out into thousands of page-size groups. Chosen, it is refused with
// the reason, and the box keeps its file. Held by a document, Image mode says why on the box and
// in the log, and Paths mode reads its outline (the outline leaves masks out).
TEST_F(ImportReadsOffTheMainThreadTest, AnSvgOfMasksFanningOutIsRefusedInImageModeWithItsReason)
{
  ElementImportNode* node = addImportNode();
  MVParameterFile* file = node->importFileParameter();
  const std::vector<std::uint8_t> masks = testsupport::bytesOf(hostile::maskFanOut(13));
  const std::string reason = "this SVG's masks, clip paths, patterns and translucent groups would take more than 40,000,000 pixels to draw";
  bool taken = true;
  step([&] { taken = node->setGraphicsData(masks, "masks.svg", "masks.svg", false); });
  EXPECT_FALSE(taken);
  EXPECT_EQ(file->refusalReason(), reason);
  EXPECT_EQ(file->fileDisplayName(), "Squiggle.svg");

  log.clear();
  step([&] {
    file->setFileDisplayName(std::string("masks.svg"));
    file->setFileData(std::make_shared<const MVParameterFile::Data>(masks));
  });
  finishReading();
  EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementPath>(output(node)));
  step([&] { node->importModeParameter()->setIndex(ElementImportNode::kImageMode); });
  finishReading();
  node->checkWarnings();
  finishReading();
  node->checkWarnings();
  EXPECT_EQ(node->warningMessages(),
            std::vector<std::string>{"Could not import graphics data 'masks.svg': " + reason});
  EXPECT_EQ(log.countContaining("Error, ODSVG stopped reading: " + reason), 1) << "read once, remembered after";
}

}  // namespace

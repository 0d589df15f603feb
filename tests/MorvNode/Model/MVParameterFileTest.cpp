#include "MorvNode/Model/MVParameterFile.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "MorvNode/Document/DocumentTestSupport.h"
#include "MorvNode/Elements/MVSharedGraphicsStore.h"
#include "MorvNode/Model/MVClassRegistry.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "Platform/Ghostscript.h"
#include "Platform/ImageCodec.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/UndoManager.h"
#include "Support/GraphicsFixtures.h"
#include "Support/LogCapture.h"
#include "Support/ReadingHold.h"

namespace {

using testsupport::bytesOf;

std::vector<std::uint8_t> pngBytes(int width, int height)
{
  auto bitmap = pf::Bitmap::create(width, height);
  return bitmap ? pf::encodePng(*bitmap).value_or(std::vector<std::uint8_t>()) : std::vector<std::uint8_t>();
}

std::vector<std::uint8_t> pdfBytes()
{
  return testsupport::pdfBytes({120, 60}, [](pf::DrawingContext& context) {
    context.fillPath(pf::Path().addEllipse({10, 10, 100, 40}), pf::FillRule::EvenOdd);
  });
}

const char* kSvg = R"~(<svg width="40" height="20"><rect width="40" height="20"/></svg>)~";

struct FileParameterTest : ::testing::Test {
  std::unique_ptr<MVParameterFile> makeParameter()
  {
    auto parameter = MVParameterFile::parameterWithName("Import file");
    parameter->setSharedGraphicsManager(&store);
    return parameter;
  }
  testsupport::QuietLog quiet;
  MVSharedGraphicsStore store;
};

TEST_F(FileParameterTest, DetectsBitmapsAndVectorArtwork)
{
  struct Case {
    const char* label;
    std::vector<std::uint8_t> data;
    bool bitmap;
    bool vector;
    bool image;
  };
  const Case cases[] = {
      {"png", pngBytes(7, 3), true, false, true},
      {"pdf", pdfBytes(), false, true, true},
      {"svg", bytesOf(kSvg), false, true, true},  // its image is the SVG library's drawing
      {"eps", bytesOf(testsupport::epsText("0 0 m 30 0 l 30 10 l h f", 30, 10)), false, true,
       pf::Ghostscript::isAvailable()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_FALSE(c.data.empty());
    EXPECT_TRUE(MVParameterFile::canParseGraphicData(c.data));
    auto parameter = makeParameter();
    ASSERT_TRUE(parameter->loadNewGraphicData(c.data, std::string("art")));
    EXPECT_EQ(parameter->isBitmap(), c.bitmap);
    EXPECT_EQ(parameter->isVector(), c.vector);
    EXPECT_EQ(parameter->graphicPath() != nullptr, c.vector);
    EXPECT_EQ(parameter->graphicImage() != nullptr, c.image);
    // Published: the bytes always, the image when there is one.
    EXPECT_TRUE(store.objectNamed(parameter->fileResourceName()).has_value());
    EXPECT_EQ(store.objectNamed(parameter->fileResourceName() + MVParameterFile::kImageSuffix).has_value(), c.image);
  }
}

// SVG text is read by the SVG library and the path reader; the image decoders never see it, so
// importing it logs nothing (it once logged an image in an unknown format).
TEST_F(FileParameterTest, SvgTextIsReadWithoutALogLine)
{
  testsupport::LogCapture log;
  EXPECT_TRUE(MVParameterFile::canParseGraphicData(bytesOf(kSvg)));
  auto parameter = makeParameter();
  ASSERT_TRUE(parameter->loadNewGraphicData(bytesOf(kSvg), std::string("bar.svg")));
  EXPECT_TRUE(parameter->isVector());
  EXPECT_NE(parameter->graphicImage(), nullptr);
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

// An SVG's image is its parsed document drawn directly, with no PDF made of it; everyone who holds
// the same bytes (another box, an undone import, a document opened again) shares that one image
// instead of reading the file again.
TEST_F(FileParameterTest, SvgBytesShareOneDrawingAndMakeNoPdf)
{
  const std::string text = R"~(<svg width="30" height="10"><rect width="30" height="10" fill="red"/>)~"
                           R"~(<!-- shared by content --></svg>)~";
  auto first = makeParameter();
  ASSERT_TRUE(first->loadNewGraphicData(bytesOf(text), std::string("a.svg")));
  const std::shared_ptr<const pf::Image> image = first->graphicImage();
  ASSERT_TRUE(image);
  EXPECT_NE(image->vectorDrawing(), nullptr);
  EXPECT_EQ(image->vectorDocument(), nullptr);
  EXPECT_EQ(image->size(), pf::Size(30, 10));
  EXPECT_TRUE(first->isVector());
  const std::size_t decoded = MVParameterFile::decodedImageCount();

  auto second = makeParameter();
  ASSERT_TRUE(second->loadNewGraphicData(bytesOf(text), std::string("b.svg")));
  EXPECT_EQ(second->graphicImage(), image);
  for (int round = 0; round < 3; ++round) {
    // As undo and loading set it: a copy of the bytes.
    first->setFileData(std::make_shared<const MVParameterFile::Data>(bytesOf(text)));
    EXPECT_EQ(first->graphicImage(), image);
    EXPECT_TRUE(first->isVector());
  }
  EXPECT_EQ(MVParameterFile::decodedImageCount(), decoded);
  // What the preview and the box draw is that image too.
  EXPECT_EQ(store.sharedElementImageNamed(first->fileResourceName() + MVParameterFile::kImageSuffix), image);

  // Other bytes are another picture.
  auto third = makeParameter();
  ASSERT_TRUE(third->loadNewGraphicData(bytesOf(text + " "), std::string("c.svg")));
  EXPECT_NE(third->graphicImage(), image);
}

// A form the output does not use is let go once what is read of it is known, and read again
// when asked for; while someone else still holds it, it is taken up again without a parse.
TEST_F(FileParameterTest, AFormOutOfUseIsLetGoAndReadAgainWhenAskedFor)
{
  const std::string text = R"~(<svg width="40" height="20"><path d="M0 0 L40 0 L20 20 Z"/>)~"
                           R"~(<!-- let go --></svg>)~";
  auto parameter = makeParameter();
  ASSERT_TRUE(parameter->loadNewGraphicData(bytesOf(text), std::string("t.svg")));
  const std::string imageName = parameter->fileResourceName() + MVParameterFile::kImageSuffix;
  std::weak_ptr<const pf::Image> image = parameter->graphicImage();
  std::weak_ptr<const pf::Path> path = parameter->graphicPath();
  ASSERT_FALSE(image.expired());
  ASSERT_FALSE(path.expired());

  parameter->setFormsInUse(MVParameterFile::FormsInUse::Path);
  // The thumbnail is drawn off the main thread from the image at hand, which goes with it.
  ASSERT_TRUE(parameter->graphicThumbnail());
  EXPECT_TRUE(image.expired());
  EXPECT_FALSE(store.objectNamed(imageName).has_value());
  EXPECT_FALSE(path.expired());
  // What was read of the image stays, and asking for it reads nothing.
  const std::size_t decoded = MVParameterFile::decodedImageCount();
  EXPECT_TRUE(parameter->isVector());
  ASSERT_TRUE(parameter->imageFacts());
  EXPECT_EQ(parameter->imageFacts()->size, pf::Size(40, 20));
  EXPECT_TRUE(parameter->imageFacts()->vector);
  EXPECT_FALSE(parameter->imageFacts()->bitmap);
  EXPECT_EQ(parameter->pixelsWide(), 40);
  EXPECT_EQ(parameter->description(), "<MVParameterFile 'Import file', name 't.svg' vector 40x20>");
  ASSERT_TRUE(parameter->graphicThumbnail());
  EXPECT_EQ(parameter->graphicThumbnail()->width(), 56);
  EXPECT_EQ(MVParameterFile::decodedImageCount(), decoded);

  // Asked for, the image is read again and published again under its name.
  const std::shared_ptr<const pf::Image> again = parameter->graphicImage();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), pf::Size(40, 20));
  EXPECT_EQ(store.sharedElementImageNamed(imageName), again);

  parameter->setFormsInUse(MVParameterFile::FormsInUse::Image);
  EXPECT_TRUE(path.expired());
  ASSERT_TRUE(parameter->graphicPath());
  EXPECT_EQ(parameter->graphicPath()->bounds()->size, pf::Size(40, 20));

  // Held elsewhere (a tree being drawn), the image comes back as it is.
  parameter->setFormsInUse(MVParameterFile::FormsInUse::Path);
  EXPECT_EQ(store.sharedElementImageNamed(imageName), again);
  EXPECT_EQ(parameter->graphicImage(), again);
}

TEST_F(FileParameterTest, PixelSizesAndEvenOddRule)
{
  auto png = makeParameter();
  ASSERT_TRUE(png->loadNewGraphicData(pngBytes(7, 3), std::string("dots.png")));
  EXPECT_EQ(png->pixelsWide(), 7);
  EXPECT_EQ(png->pixelsHigh(), 3);

  auto pdf = makeParameter();
  ASSERT_TRUE(pdf->loadNewGraphicData(pdfBytes(), std::string("ring.pdf")));
  // A vector image renders at its point size.
  EXPECT_EQ(pdf->pixelsWide(), 120);
  EXPECT_EQ(pdf->pixelsHigh(), 60);
  ASSERT_TRUE(pdf->graphicPath());
  EXPECT_TRUE(pdf->vectorEvenOddFillMode());
  EXPECT_EQ(pdf->graphicPath()->bounds()->size, pf::Size(100, 40));

  // An SVG shows through the SVG library's drawing of it, at its size.
  auto svg = makeParameter();
  ASSERT_TRUE(svg->loadNewGraphicData(bytesOf(kSvg), std::string("bar.svg")));
  ASSERT_TRUE(svg->graphicImage());
  EXPECT_TRUE(svg->graphicImage()->vectorDrawing());
  EXPECT_EQ(svg->pixelsWide(), 40);
  EXPECT_EQ(svg->pixelsHigh(), 20);
  ASSERT_TRUE(svg->graphicBitmap());
  EXPECT_EQ(svg->graphicBitmap()->pixel(20, 10), (pf::Bitmap::Rgba8{0, 0, 0, 255}));
}

TEST_F(FileParameterTest, RefusesUnreadableDataOrAMissingName)
{
  const std::vector<std::uint8_t> refused[] = {
      bytesOf("just words, neither svg nor eps"),
      bytesOf(std::string("\x89PNG\r\n\x1a\n\x00\x00 truncated", 20)),
      bytesOf("<svg><text>no shapes</text></svg>"),
      {},
  };
  auto parameter = makeParameter();
  for (const auto& data : refused) {
    EXPECT_FALSE(MVParameterFile::canParseGraphicData(data));
    EXPECT_FALSE(parameter->loadNewGraphicData(data, std::string("bad")));
  }
  // Readable bytes without a name change nothing.
  EXPECT_FALSE(parameter->loadNewGraphicData(bytesOf(kSvg), std::nullopt));
  EXPECT_FALSE(parameter->fileData());
  EXPECT_FALSE(parameter->fileDisplayName());
  EXPECT_FALSE(parameter->isBitmap());
  EXPECT_FALSE(parameter->isVector());
}

TEST_F(FileParameterTest, ResourceNamesAreUniquePerParameterAndDataChange)
{
  auto first = makeParameter();
  auto second = makeParameter();
  ASSERT_TRUE(first->loadNewGraphicData(pngBytes(2, 2), std::string("same.png")));
  ASSERT_TRUE(second->loadNewGraphicData(pngBytes(5, 5), std::string("same.png")));
  EXPECT_NE(first->fileResourceName(), second->fileResourceName());
  EXPECT_EQ(first->fileResourceName().rfind("same.png [", 0), 0u);

  // New data under the same name gets a new key; the old key keeps its image for trees that
  // still refer to it.
  const std::string before = first->fileResourceName();
  ASSERT_TRUE(first->loadNewGraphicData(pngBytes(9, 1), std::string("same.png")));
  EXPECT_NE(first->fileResourceName(), before);
  const auto oldImage = store.sharedElementImageNamed(before + MVParameterFile::kImageSuffix);
  ASSERT_TRUE(oldImage);
  EXPECT_EQ(oldImage->pixelSize(), std::make_pair(2, 2));
  EXPECT_EQ(store.sharedElementImageNamed(first->fileResourceName() + MVParameterFile::kImageSuffix)->pixelSize(),
            std::make_pair(9, 1));
}

TEST_F(FileParameterTest, RecordsRoundTripAndRepublish)
{
  auto original = makeParameter();
  ASSERT_TRUE(original->loadNewGraphicData(pngBytes(4, 6), std::string("tall.png")));
  const pf::PlistValue::Dictionary record = original->descriptionDictionary();
  EXPECT_EQ(record.find("File Name")->stringOr(), "tall.png");
  ASSERT_NE(record.find("File Data"), nullptr);

  MVSharedGraphicsStore otherStore;
  auto loaded = MVParameterFile::parameterWithName("Import file");
  loaded->setSharedGraphicsManager(&otherStore);
  ASSERT_TRUE(loaded->loadDescriptionDictionary(record));
  EXPECT_EQ(*loaded->fileData()->bytes(), *original->fileData()->bytes());
  EXPECT_EQ(loaded->fileDisplayName(), "tall.png");
  EXPECT_TRUE(otherStore.sharedElementImageNamed(loaded->fileResourceName() + MVParameterFile::kImageSuffix));
  EXPECT_EQ(loaded->pixelsHigh(), 6);

  // Without "File Data" the parameter stays empty.
  pf::PlistValue::Dictionary noData = record;
  noData.erase("File Data");
  auto empty = MVParameterFile::parameterWithName("Import file");
  ASSERT_TRUE(empty->loadDescriptionDictionary(noData));
  EXPECT_FALSE(empty->isBitmap());
  EXPECT_FALSE(empty->isVector());
  EXPECT_EQ(MVClassRegistry::shared().createParameter("MVParameterFile", "f")->className(), "MVParameterFile");
}

// A record read from a file brings a large file's bytes plain: the parameter takes them at once
// and packs them off the main thread, reading the same bytes throughout; a record of a parameter
// in memory (undo, a duplicate) brings the packed bytes themselves.
TEST_F(FileParameterTest, LargeBytesOfARecordArePackedOffTheMainThread)
{
  const std::vector<std::uint8_t> bytes =
      bytesOf(testsupport::manyTrianglesSvg(3 * pf::PackedBytes::kPackedFromBytes / 2));
  pf::PlistValue::Dictionary record = MVParameterFile::parameterWithName("Import file")->descriptionDictionary();
  record.set("File Name", "many.svg");
  record.set("File Data", pf::PlistValue::data(bytes));
  auto loaded = makeParameter();
  loaded->setFormsInUse(MVParameterFile::FormsInUse::Path);
  ASSERT_TRUE(loaded->loadDescriptionDictionary(record));
  const std::shared_ptr<const pf::PackedBytes> held = loaded->fileData();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(*held->bytes(), bytes);
  MVParameterFile::waitForBackgroundReading();
  EXPECT_EQ(loaded->fileData(), held);
  EXPECT_TRUE(held->isPacked());
  EXPECT_LT(held->heldBytes(), bytes.size() / 2);
  EXPECT_EQ(*held->bytes(), bytes);
  const auto published = store.objectNamed(loaded->fileResourceName());
  ASSERT_TRUE(published);
  EXPECT_EQ(std::get<std::shared_ptr<const pf::PackedBytes>>(*published), held);

  auto copy = makeParameter();
  copy->setFormsInUse(MVParameterFile::FormsInUse::Path);
  ASSERT_TRUE(copy->loadDescriptionDictionary(loaded->descriptionDictionary()));
  EXPECT_EQ(copy->fileData(), held);
}

TEST_F(FileParameterTest, DescriptionUsesTheTypeAsStored)
{
  auto parameter = makeParameter();
  ASSERT_TRUE(parameter->loadNewGraphicData(pngBytes(3, 2), std::string("p.png")));
  EXPECT_EQ(parameter->description(), "<MVParameterFile 'Import file', name 'p.png' unknown data>");
  ASSERT_TRUE(parameter->isBitmap());
  EXPECT_EQ(parameter->description(), "<MVParameterFile 'Import file', name 'p.png' bitmap 3x2 pixels>");
  ASSERT_TRUE(parameter->loadNewGraphicData(pdfBytes(), std::string("v.pdf")));
  ASSERT_TRUE(parameter->isVector());
  EXPECT_EQ(parameter->description(), "<MVParameterFile 'Import file', name 'v.pdf' vector 120x60>");
}

TEST_F(FileParameterTest, PublishingNeedsANameAndAStore)
{
  testsupport::LogCapture log;
  auto parameter = MVParameterFile::parameterWithName("Import file");
  parameter->setFileData(std::make_shared<const MVParameterFile::Data>(pngBytes(1, 1)));
  EXPECT_EQ(log.countContaining("setFileData with no fileResourceName set"), 1);
  parameter->setFileDisplayName(std::string("x.png"));
  parameter->setFileData(std::make_shared<const MVParameterFile::Data>(pngBytes(1, 1)));
  EXPECT_EQ(log.countContaining("setFileData with no sharedGraphicsManager"), 1);
  EXPECT_TRUE(parameter->isBitmap());
}

// A read off the main thread: nothing changes until the run loop brings the result back; then
// only the newest load is taken and reported, an unreadable file is reported refused, and a
// load whose parameter has gone is dropped.
TEST(ParameterFileBackgroundLoad, TakesOnlyTheNewestReadOnTheMainThread)
{
  testsupport::QuietLog quiet;
  pf::ManualRunLoop runLoop;
  pf::RunLoop::setCurrent(&runLoop);
  MVSharedGraphicsStore store;
  auto parameter = MVParameterFile::parameterWithName("Import file");
  parameter->setSharedGraphicsManager(&store);
  const auto shared = [](std::vector<std::uint8_t> bytes) {
    return std::make_shared<const MVParameterFile::Data>(std::move(bytes));
  };

  int firstReports = 0;
  std::vector<bool> secondReports;
  parameter->loadNewGraphicDataInBackground(shared(pngBytes(3, 3)), "first.png", [&](bool) { ++firstReports; });
  EXPECT_TRUE(parameter->isWorkInProgress());
  parameter->loadNewGraphicDataInBackground(shared(bytesOf(kSvg)), "second.svg",
                                            [&](bool taken) { secondReports.push_back(taken); });
  MVParameterFile::waitForBackgroundReading();
  EXPECT_FALSE(parameter->fileData()) << "taken before the main thread ran";
  EXPECT_TRUE(parameter->isWorkInProgress());
  runLoop.runPending();
  EXPECT_FALSE(parameter->isWorkInProgress());
  EXPECT_EQ(firstReports, 0);
  EXPECT_EQ(secondReports, std::vector<bool>{true});
  EXPECT_EQ(parameter->fileDisplayName(), std::optional<std::string>("second.svg"));
  EXPECT_TRUE(parameter->isVector());
  EXPECT_TRUE(store.sharedElementImageNamed(parameter->fileResourceName() + MVParameterFile::kImageSuffix));
  // The thumbnail came with the read: 56 pixels on the longer side.
  ASSERT_TRUE(parameter->graphicThumbnail());
  EXPECT_EQ(parameter->graphicThumbnail()->width(), 56);
  EXPECT_EQ(parameter->graphicThumbnail()->height(), 28);

  // Unreadable bytes: refused, the file kept.
  std::vector<bool> refusedReports;
  parameter->loadNewGraphicDataInBackground(shared(bytesOf("neither svg nor eps")), "bad.txt",
                                            [&](bool taken) { refusedReports.push_back(taken); });
  MVParameterFile::waitForBackgroundReading();
  runLoop.runPending();
  EXPECT_EQ(refusedReports, std::vector<bool>{false});
  EXPECT_EQ(parameter->fileDisplayName(), std::optional<std::string>("second.svg"));
  EXPECT_FALSE(parameter->isWorkInProgress());

  // For an output that draws the outline, the read's image goes once its thumbnail is taken.
  const std::string outline = std::string(kSvg) + "<!-- drawn as paths -->";
  parameter->setFormsInUse(MVParameterFile::FormsInUse::Path);
  const std::size_t decodedBefore = MVParameterFile::decodedImageCount();
  parameter->loadNewGraphicDataInBackground(shared(bytesOf(outline)), "outline.svg", nullptr);
  MVParameterFile::waitForBackgroundReading();
  runLoop.runPending();
  EXPECT_EQ(parameter->fileDisplayName(), std::optional<std::string>("outline.svg"));
  EXPECT_EQ(MVParameterFile::decodedImageCount(), decodedBefore);
  ASSERT_TRUE(parameter->graphicThumbnail());
  EXPECT_EQ(parameter->graphicThumbnail()->width(), 56);
  EXPECT_TRUE(parameter->graphicPath());
  EXPECT_EQ(MVParameterFile::decodedImageCount(), decodedBefore);
  parameter->setFormsInUse(MVParameterFile::FormsInUse::ImageAndPath);

  // The parameter goes while its file is read: the result finds nobody.
  bool reportedAfterGoing = false;
  parameter->loadNewGraphicDataInBackground(shared(pngBytes(2, 2)), "late.png",
                                            [&](bool) { reportedAfterGoing = true; });
  parameter.reset();
  MVParameterFile::waitForBackgroundReading();
  runLoop.runPending();
  EXPECT_FALSE(reportedAfterGoing);
  pf::RunLoop::setCurrent(nullptr);
}

// A read no longer wanted stops before it decodes anything: a newer file replaces it, bytes set
// otherwise (as undo sets them) overtake it, and its parameter going drops it. Only the newest
// input is taken; the busy state ends at once for the overtaken read.
TEST(ParameterFileBackgroundLoad, AReadNoLongerWantedStopsBeforeDecoding)
{
  testsupport::QuietLog quiet;
  pf::ManualRunLoop runLoop;
  pf::RunLoop::setCurrent(&runLoop);
  MVSharedGraphicsStore store;
  auto parameter = MVParameterFile::parameterWithName("Import file");
  parameter->setSharedGraphicsManager(&store);
  const auto shared = [](const std::string& text) {
    return std::make_shared<const MVParameterFile::Data>(bytesOf(text));
  };
  // Holds the reading queue until released, so that every change below comes before the read.
  const auto holdReading = [] { return std::make_unique<testsupport::ReadingHold>(); };
  const auto release = [](const std::unique_ptr<testsupport::ReadingHold>& hold) {
    hold->release();
    MVParameterFile::waitForBackgroundReading();
  };
  const std::string svgA = std::string(kSvg) + "<!-- replaced -->";
  const std::string svgB = std::string(kSvg) + "<!-- newest -->";
  const std::string svgC = std::string(kSvg) + "<!-- overtaken -->";
  const std::string svgD = std::string(kSvg) + "<!-- set as undo sets it -->";

  // A newer file: only it is decoded and taken.
  std::unique_ptr<testsupport::ReadingHold> hold = holdReading();
  std::vector<std::string> reports;
  parameter->loadNewGraphicDataInBackground(shared(svgA), "a.svg", [&](bool) { reports.push_back("a"); });
  parameter->loadNewGraphicDataInBackground(shared(svgB), "b.svg", [&](bool) { reports.push_back("b"); });
  std::size_t decodes = MVParameterFile::imageDecoderRuns();
  release(hold);
  EXPECT_EQ(MVParameterFile::imageDecoderRuns(), decodes + 1);
  runLoop.runPending();
  EXPECT_EQ(reports, std::vector<std::string>{"b"});
  EXPECT_EQ(parameter->fileDisplayName(), std::optional<std::string>("b.svg"));

  // Bytes set while a read waits: the read is dropped at once and never decodes.
  hold = holdReading();
  parameter->loadNewGraphicDataInBackground(shared(svgC), "c.svg", [&](bool) { reports.push_back("c"); });
  EXPECT_TRUE(parameter->isWorkInProgress());
  parameter->setFileData(shared(svgD));
  EXPECT_FALSE(parameter->isWorkInProgress());
  decodes = MVParameterFile::imageDecoderRuns();
  release(hold);
  EXPECT_EQ(MVParameterFile::imageDecoderRuns(), decodes);
  runLoop.runPending();
  EXPECT_EQ(reports, std::vector<std::string>{"b"});
  ASSERT_TRUE(parameter->fileData());
  ASSERT_TRUE(parameter->fileData()->bytes());
  EXPECT_EQ(*parameter->fileData()->bytes(), bytesOf(svgD));

  // The parameter goes while its read waits: nothing is decoded for it.
  hold = holdReading();
  parameter->loadNewGraphicDataInBackground(shared(svgC), "c.svg", [&](bool) { reports.push_back("gone"); });
  parameter.reset();
  decodes = MVParameterFile::imageDecoderRuns();
  release(hold);
  EXPECT_EQ(MVParameterFile::imageDecoderRuns(), decodes);
  runLoop.runPending();
  EXPECT_EQ(reports, std::vector<std::string>{"b"});
  pf::RunLoop::setCurrent(nullptr);
}

// A file chosen for a box of a document, read on the work queue while the queue is held: the
// undo stack has the choice on it while it is read, and undoing it calls the read off (nothing
// is decoded for it, the box keeps its file, no older step is undone); redo chooses it again.
// Once the file is read, its own step stands in place of the choice's.
class FileChoiceUndoTest : public DocumentFixture {
protected:
  FileChoiceUndoTest()
  {
    node = add("EditTestShapeNode");
    auto parameter = MVParameterFile::parameterWithName("Import file");
    file = parameter.get();
    node->addParameter(std::move(parameter));
    size = dynamic_cast<MVParameterValue*>(node->parameterNamed("Size"));
    pf::UndoManager& undoManager = *document.undoManager();
    step([&] { file->loadNewGraphicData(bytesOf(oldSvg), std::string("old.svg")); });
    step([&] { size->setValue(7.0); });
    undoManager.removeAllActions();
    // The older steps: a file, then a value.
    step([&] { file->loadNewGraphicData(bytesOf(olderSvg), std::string("older.svg")); });
    step([&] { size->setValue(9.0); });
    EXPECT_EQ(undoManager.undoActionName(), "shape size change");
  }
  ~FileChoiceUndoTest() override
  {
    release();
    MVParameterFile::waitForBackgroundReading();
    runLoop.runPending();
  }

  // Holds the reading queue until release(), so that what a test does comes before the read.
  void hold() { hold_ = std::make_unique<testsupport::ReadingHold>(); }
  void release() { hold_.reset(); }
  // Lets the read go and takes its report.
  void finishReading()
  {
    release();
    MVParameterFile::waitForBackgroundReading();
    runLoop.runPending();
  }
  void choose(const std::string& svg, const std::string& name)
  {
    step([&] {
      file->loadNewGraphicDataInBackground(std::make_shared<const MVParameterFile::Data>(bytesOf(svg)), name,
                                           [this](bool taken) { reports.push_back(taken); },
                                           [this] { ++withdrawals; });
    });
  }
  std::string shownName() const { return file->fileDisplayName().value_or(""); }
  pf::UndoManager& undoManager() { return *document.undoManager(); }

  std::unique_ptr<testsupport::ReadingHold> hold_;
  testsupport::QuietLog quiet;
  MVNode* node = nullptr;
  MVParameterFile* file = nullptr;
  MVParameterValue* size = nullptr;
  std::vector<bool> reports;
  int withdrawals = 0;
  // Bytes of their own for each test run: what was read of bytes is remembered by content.
  const std::string suffix = std::to_string(reinterpret_cast<std::uintptr_t>(this));
  const std::string oldSvg = std::string(kSvg) + "<!-- old " + suffix + " -->";
  const std::string olderSvg = std::string(kSvg) + "<!-- older " + suffix + " -->";
  const std::string chosenSvg = std::string(kSvg) + "<!-- chosen " + suffix + " -->";
};

TEST_F(FileChoiceUndoTest, UndoWhileAChosenFileIsReadCallsTheReadOff)
{
  hold();
  choose(chosenSvg, "chosen.svg");
  ASSERT_TRUE(file->isWorkInProgress());
  EXPECT_TRUE(undoManager().canUndo());
  EXPECT_EQ(undoManager().undoActionName(), "change import data") << "the choice is a step while it is read";

  const std::size_t decodes = MVParameterFile::imageDecoderRuns();
  undo();
  EXPECT_FALSE(file->isWorkInProgress());
  EXPECT_EQ(withdrawals, 1);
  EXPECT_EQ(shownName(), "older.svg");
  EXPECT_EQ(size->value(), 9.0) << "an older step was undone";
  EXPECT_EQ(undoManager().redoActionName(), "change import data");
  finishReading();
  EXPECT_EQ(MVParameterFile::imageDecoderRuns(), decodes) << "the read went on after the undo";
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(shownName(), "older.svg");

  // Redo chooses the file again; read, it is one step, and undoing it brings the file before back.
  hold();
  redo();
  EXPECT_TRUE(file->isWorkInProgress());
  EXPECT_EQ(undoManager().undoActionName(), "change import data");
  finishReading();
  EXPECT_EQ(reports, std::vector<bool>{true});
  EXPECT_EQ(shownName(), "chosen.svg");
  EXPECT_EQ(undoManager().undoActionName(), "change import data");
  undo();
  EXPECT_EQ(shownName(), "older.svg");
  EXPECT_EQ(size->value(), 9.0);
  undo();
  EXPECT_EQ(size->value(), 7.0) << "the value's step is next";
  EXPECT_EQ(shownName(), "older.svg");
}

TEST_F(FileChoiceUndoTest, AFileReadGivesOneStepAndAReadDroppedOtherwiseLeavesNone)
{
  // Read and taken: one undo brings the file before back; the step of the choice is gone.
  choose(chosenSvg, "chosen.svg");
  finishReading();
  ASSERT_EQ(shownName(), "chosen.svg");
  undo();
  EXPECT_EQ(shownName(), "older.svg");
  EXPECT_EQ(size->value(), 9.0);
  redo();
  EXPECT_EQ(shownName(), "chosen.svg");
  EXPECT_FALSE(undoManager().canRedo());

  // Overtaken by a newer choice, then by a file taken at once: only the last one's step stays.
  hold();
  choose(olderSvg, "first.svg");
  choose(oldSvg, "second.svg");
  step([&] { file->loadNewGraphicData(bytesOf(olderSvg + " "), std::string("small.svg")); });
  finishReading();
  EXPECT_TRUE(reports.size() == 1) << "only the first read was taken";
  EXPECT_EQ(shownName(), "small.svg");
  undo();
  EXPECT_EQ(shownName(), "chosen.svg") << "a step of a dropped read was left on the stack";
}

}  // namespace

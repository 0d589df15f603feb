#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Elements/ElementRenderer.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Inspector/MVParameterFileView.h"
#include "MorvNode/Interface/IdleHeapRelease.h"
#include "MorvNode/Inspector/MVParameterGraphicsLayerView.h"
#include "MorvNode/Inspector/MVParameterGraphicsView.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterGraphicsSource.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "ParameterRowTestSupport.h"
#include "Platform/WorkQueue.h"
#include "Shared/ODDropView/ODDropView.h"
#include "Platform/ImageCodec.h"
#include "Support/GraphicsFixtures.h"
#include "Support/HostileSvg.h"
#include "Support/LogCapture.h"
#include "Support/ReadingHold.h"

namespace {

// Answers whatever element the test sets as the parameter's output.
class SettableGraphicsSource : public MVParameterGraphicsSource {
public:
  bool hasNodeIndexes() const override { return false; }
  bool mightHaveDynamicInput() const override { return false; }
  void resetNodeIndexes() override {}
  std::shared_ptr<const MVElement> graphicsElementForParameter(MVParameter*, std::shared_ptr<const MVElement>) override
  {
    return output;
  }
  std::shared_ptr<const MVElement> graphicsPreviewElementForParameter(MVParameter*,
                                                                      std::shared_ptr<const MVElement> element) override
  {
    return element;
  }
  std::shared_ptr<const MVElement> output;
};

class FileAndGraphicsRowsTest : public ParameterRowTest {
protected:
  // A file in the test's temporary folder.
  static QString temporaryFile(const QString& name) { return QDir(QString::fromStdString(::testing::TempDir())).filePath(name); }
  // A PNG of one colour in the test's temporary folder; empty when it could not be written.
  static QString pictureFile(const QString& name, QSize size, Qt::GlobalColor colour)
  {
    const QString path = temporaryFile(name);
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(colour);
    return picture.save(path, "PNG") ? path : QString();
  }
  // Lets every render the rows asked for end and be reported: the busy flag clears on the render
  // thread before its report reaches the main thread, and a late report would end the next pass's
  // busy state. Done when the queue is idle and a round of the run loop finds nothing to run.
  void settleRenders()
  {
    do {
      MVParameterGraphicsView::previewQueue().waitUntilIdle();
    } while (runLoop.runPending() > 0);
  }
  using ReadingHold = testsupport::ReadingHold;
  static std::unique_ptr<ReadingHold> holdReading() { return std::make_unique<ReadingHold>(); }
  // Lets the held reading go, waits for what was queued behind it and takes its reports.
  void releaseReading(const std::unique_ptr<ReadingHold>& hold)
  {
    hold->release();
    MVParameterFile::waitForBackgroundReading();
    runLoop.runPending();
  }
  // The row asks for what it shows; the reads and thumbnails queued so far are done and taken,
  // and the row shows them.
  void settleReading(MVParameterFileView* row)
  {
    row->updateInterface();
    MVParameterFile::waitForBackgroundReading();
    runLoop.runPending();
    row->updateInterface();
  }
  // The colour at the middle of the row's thumbnail; invalid when it shows none.
  static QColor thumbnailCentre(const MVParameterFileView* row)
  {
    const QImage shown = row->filePreviewView()->pixmap().toImage();
    return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
  }
  // A graphics row with a preview box, its parameter answered in `preview`.
  MVParameterGraphicsView* addPreviewRow(MVParameterGraphics*& preview)
  {
    auto parameter = MVParameterGraphics::parameterWithName("Preview");
    parameter->setLayoutHasPreview(true);
    return addRow<MVParameterGraphics, MVParameterGraphicsView>(std::move(parameter), &preview);
  }
  // A preview row drawing what `source` answers, shown when `shown` (a hidden row hears of its
  // new size only once shown), its first render (of nothing) ended: a render asked for while one
  // runs waits for the row's patience on the run loop's clock. The test lets go of the source.
  MVParameterGraphicsView* addFedPreviewRow(MVParameterGraphics*& preview, SettableGraphicsSource& source, bool shown)
  {
    MVParameterGraphicsView* row = addPreviewRow(preview);
    if (row == nullptr) {
      return nullptr;
    }
    if (shown) {
      showWindow();
    }
    settleRenders();
    EXPECT_FALSE(row->isRendering());
    preview->setGraphicsSource(&source);
    return row;
  }
  // The row asks for the picture of what the parameter's source answers now.
  static void askForPicture(MVParameterGraphics& preview, MVParameterGraphicsView& row)
  {
    preview.setNeedsToUpdate(true);
    preview.element();
    row.updateInterface();
  }
  // The colour at the middle of the row's preview; invalid when it shows none.
  static QColor previewCentre(const MVParameterGraphicsView& row)
  {
    const QImage shown = row.previewImageView()->pixmap().toImage();
    return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
  }
};

TEST_F(FileAndGraphicsRowsTest, DroppedAndBrowsedFilesReachTheParameter)
{
  MVParameterFile* file = nullptr;
  auto* row = addRow<MVParameterFile, MVParameterFileView>(MVParameterFile::parameterWithName("Import file"), &file);
  ASSERT_NE(row, nullptr);
  showWindow();
  EXPECT_EQ(row->graphicSizeDescriptionString(), "Unknown size");

  const QString png = temporaryFile("row-test-picture.PNG");
  QImage picture(64, 48, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(png, "PNG"));
  step([&] { row->dropView(row->dropViewControl(), QUrl::fromLocalFile(png)); });
  EXPECT_EQ(file->fileDisplayName(), std::optional<std::string>("row-test-picture.PNG"));
  EXPECT_EQ(row->graphicSizeDescriptionString(), "pixels 64 x 48 px");
  settleReading(row);
  EXPECT_EQ(row->fileInfoLabel()->text(), "pixels 64 x 48 px");
  EXPECT_FALSE(row->filePreviewView()->pixmap().isNull());

  // A file that cannot be read keeps the previous one, with the alert.
  const QString broken = temporaryFile("row-test-broken.png");
  {
    QFile out(broken);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not a picture at all");
  }
  testsupport::QuietLog quiet;
  step([&] { row->dropView(row->dropViewControl(), QUrl::fromLocalFile(broken)); });
  EXPECT_EQ(file->fileDisplayName(), std::optional<std::string>("row-test-picture.PNG"));
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0].first, "Image import error");
  EXPECT_EQ(alerts.alerts[0].second,
            "Failed to import the file 'row-test-broken.png'. It may be corrupted or in an unsupported format.");

  // A click anywhere on the row opens the chooser, the button pressed meanwhile.
  bool pressedWhileOpen = false;
  row->setFileChooser([&](QWidget*, const QString&, const QString&) {
    pressedWhileOpen = row->browseButton()->isChecked();
    return png;
  });
  step([&] { QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(60, 10)); });
  EXPECT_TRUE(pressedWhileOpen);
  EXPECT_FALSE(row->browseButton()->isChecked());
  undo();
  EXPECT_EQ(file->fileDisplayName(), std::optional<std::string>("row-test-picture.PNG"));
}

// A file its reader refused shows, where the size would be, which limit stopped it; a file that
// is no picture at all keeps the plain guess.
TEST_F(FileAndGraphicsRowsTest, ARefusedFileSaysWhyWhereItsSizeWouldBe)
{
  // A BMP header of 16,000 x 16,000 pixels of three bytes each, with 16 bytes of pixels.
  std::vector<std::uint8_t> claims = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                                      0x80, 0x3e, 0, 0, 0x80, 0x3e, 0, 0, 1, 0, 24, 0};
  claims.resize(70, 0);
  const std::string junk = "not a picture at all";
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string shown;
  } cases[] = {
      {"claims more pixels than it holds", claims, "Not read: the picture claims more pixels than the file holds"},
      {"no picture", std::vector<std::uint8_t>(junk.begin(), junk.end()), "Unknown size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MVParameterFile* file = nullptr;
    auto* row = addRow<MVParameterFile, MVParameterFileView>(MVParameterFile::parameterWithName("Import file"), &file);
    ASSERT_NE(row, nullptr);
    showWindow();
    testsupport::QuietLog quiet;
    file->setFileDisplayName(std::string("refused"));
    file->setFileData(std::make_shared<const MVParameterFile::Data>(c.bytes));
    settleReading(row);
    EXPECT_EQ(row->fileInfoLabel()->text().toStdString(), c.shown);
    EXPECT_EQ(row->fileInfoLabel()->toolTip().toStdString(), c.shown);
    // The words are read whole: below the thumbnail, over the row's width, wrapped where they must.
    const QLabel* info = row->fileInfoLabel();
    EXPECT_GE(info->height(), info->heightForWidth(info->width()));
    EXPECT_LE(info->x() + info->width(), row->width());
  }
  // A reason with details shows its headline on the row; the tool tip has it whole.
  const struct {
    QString info;
    QString shown;
  } headlines[] = {
      {"Not read: the picture is too large to read reduced: a row of its tiles holds 16,000 x 8,192 pixels",
       "Not read: the picture is too large to read reduced"},
      {"Not read: this SVG refers to itself more than 200,000 times",
       "Not read: this SVG refers to itself more than 200,000 times"},
      {"pixels 64 x 48 px", "pixels 64 x 48 px"},
  };
  for (const auto& h : headlines) {
    EXPECT_EQ(MVParameterFileView::infoHeadline(h.info).toStdString(), h.shown.toStdString());
  }
}

// A file refused at a limit, chosen in the row or dropped on it, on the spot or off the main
// thread, leaves the box its earlier file: an SVG nested too deep (the path reader would still
// read an outline of it, and the row read "Not read" in place of the picture), and an empty file,
// called empty. The alert gives the reason the log gives.
TEST_F(FileAndGraphicsRowsTest, AFileRefusedAtALimitLeavesTheBoxItsFile)
{
  MVParameterFile* file = nullptr;
  auto* row = addRow<MVParameterFile, MVParameterFileView>(MVParameterFile::parameterWithName("Import file"), &file);
  ASSERT_NE(row, nullptr);
  showWindow();
  const QString png = pictureFile("row-refusal-photo.png", QSize(64, 48), Qt::red);
  ASSERT_FALSE(png.isEmpty());
  step([&] { row->dropView(row->dropViewControl(), QUrl::fromLocalFile(png)); });
  settleReading(row);
  ASSERT_EQ(row->fileInfoLabel()->text(), "pixels 64 x 48 px");
  const std::shared_ptr<const pf::PackedBytes> photo = file->fileData();

  const QString nested = temporaryFile("row-refusal-nested.svg");
  const QString empty = temporaryFile("row-refusal-empty.png");
  {
    QFile out(nested);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(hostile::nestedElements(1000)));
    QFile none(empty);
    ASSERT_TRUE(none.open(QIODevice::WriteOnly));
  }
  const struct {
    QString path;
    std::string alert;
  } cases[] = {
      {nested, "Failed to import the file 'row-refusal-nested.svg': this SVG nests its elements more than 256 deep."},
      {empty, "Failed to import the file 'row-refusal-empty.png': the file is empty."},
  };
  for (const bool offMainThread : {false, true}) {
    MVParameterFile::setReadsOffMainThread(offMainThread);
    const std::unique_ptr<void, void (*)(void*)> restore(this, [](void*) { MVParameterFile::setReadsOffMainThread(false); });
    for (const bool chosen : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + (chosen ? " chosen" : " dropped") + (offMainThread ? " off the main thread" : ""));
        alerts.alerts.clear();
        testsupport::QuietLog quiet;
        if (chosen) {
          row->setFileChooser([&](QWidget*, const QString&, const QString&) { return c.path; });
          step([&] { row->browseFile(); });
        } else {
          step([&] { row->dropView(row->dropViewControl(), QUrl::fromLocalFile(c.path)); });
        }
        MVParameterFile::waitForBackgroundReading();
        runLoop.runPending();
        settleReading(row);
        EXPECT_FALSE(file->isWorkInProgress());
        EXPECT_EQ(file->fileDisplayName(), std::optional<std::string>("row-refusal-photo.png"));
        EXPECT_EQ(file->fileData(), photo);
        EXPECT_EQ(row->fileInfoLabel()->text(), "pixels 64 x 48 px");
        ASSERT_EQ(alerts.alerts.size(), 1u);
        EXPECT_EQ(alerts.alerts[0].first, "Image import error");
        EXPECT_EQ(alerts.alerts[0].second, c.alert);
      }
    }
  }
}

// The chooser runs a loop of its own, in which the box (and its rows) can go: the row that opened
// it is then left alone, and nothing is read.
TEST_F(FileAndGraphicsRowsTest, ARowThatGoesWhileItsChooserIsOpenIsLeftAlone)
{
  MVParameterFile* file = nullptr;
  auto* row = addRow<MVParameterFile, MVParameterFileView>(MVParameterFile::parameterWithName("Import file"), &file);
  ASSERT_NE(row, nullptr);
  showWindow();
  const QString png = pictureFile("row-gone-picture.png", QSize(8, 8), Qt::blue);
  ASSERT_FALSE(png.isEmpty());
  // The chooser is the row's own: it takes what it needs before the row (and it) go.
  row->setFileChooser([&row, png](QWidget*, const QString&, const QString&) {
    const QString chosen = png;
    MVParameterFileView* gone = row;
    row = nullptr;
    delete gone;
    return chosen;
  });
  MVParameterFileView* opener = row;
  step([&] { opener->browseFile(); });
  EXPECT_EQ(row, nullptr);
  EXPECT_FALSE(file->fileDisplayName());
}

// A file of each kind a user might pick, by extension: a sample the format's own way. A PSD and a
// BMP are here too, so that offering them shows as a failure to read them.
std::optional<std::vector<std::uint8_t>> sampleFileWithExtension(const QString& extension)
{
  auto bitmap = pf::Bitmap::create(6, 4);
  bitmap->fill({200, 40, 20, 255});
  if (extension == "png") {
    return pf::encodePng(*bitmap);
  }
  if (extension == "jpg" || extension == "jpeg") {
    return pf::encodeJpeg(*bitmap, 0.9, {255, 255, 255, 255});
  }
  if (extension == "tif" || extension == "tiff") {
    return pf::encodeTiff(*bitmap);
  }
  if (extension == "gif") {
    return pf::encodeGif(*bitmap);
  }
  if (extension == "pdf" || extension == "ai") {  // illustration files of today are PDF inside
    return testsupport::pdfBytes({30, 20}, [](pf::DrawingContext& context) { context.fillRect({0, 0, 30, 20}); });
  }
  if (extension == "svg") {
    return testsupport::bytesOf(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20"><rect width="30" height="20"/></svg>)");
  }
  if (extension == "eps") {
    return testsupport::bytesOf(testsupport::epsText("0 0 m 30 0 l 30 20 l h f", 30, 20));
  }
  if (extension == "bmp") {  // 1 x 1, 24 bits
    return std::vector<std::uint8_t>{'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                                     0,   0,   1,  0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0,   0,   0,  0, 0, 0, 20, 40, 200, 0};
  }
  if (extension == "psd") {  // 1 x 1 RGB, 8 bits, raw
    return std::vector<std::uint8_t>{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8,
                                     0,   3,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 40, 20};
  }
  return std::nullopt;
}

// The browse dialog's filter offers only what the reader takes: every offered extension, with a
// file of that kind, is imported without the error alert.
TEST_F(FileAndGraphicsRowsTest, EveryOfferedFileTypeIsRead)
{
  MVParameterFile* file = nullptr;
  auto* row = addRow<MVParameterFile, MVParameterFileView>(MVParameterFile::parameterWithName("Import file"), &file);
  ASSERT_NE(row, nullptr);
  showWindow();
  QString filter;
  QString chosen;
  row->setFileChooser([&](QWidget*, const QString&, const QString& offered) {
    filter = offered;
    return chosen;
  });
  step([&] { row->browseFile(); });
  const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
  QStringList extensions;
  for (auto match = pattern.globalMatch(filter); match.hasNext();) {
    const QString extension = match.next().captured(1).toLower();
    if (!extensions.contains(extension)) {
      extensions << extension;
    }
  }
  ASSERT_FALSE(extensions.isEmpty()) << filter.toStdString();
  EXPECT_EQ(extensions, ODDropView::supportedBitmapExtensions() + ODDropView::supportedVectorExtensions())
      << "the dialog and the drop view offer one list";
  for (const QString& extension : extensions) {
    SCOPED_TRACE(extension.toStdString());
    const std::optional<std::vector<std::uint8_t>> sample = sampleFileWithExtension(extension);
    ASSERT_TRUE(sample) << "offered, but this test knows no file of the kind";
    chosen = temporaryFile(QStringLiteral("offered-type.") + extension);
    {
      QFile out(chosen);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(reinterpret_cast<const char*>(sample->data()), static_cast<qint64>(sample->size()));
    }
    alerts.alerts.clear();
    testsupport::QuietLog quiet;
    step([&] { row->browseFile(); });
    MVParameterFile::waitForBackgroundReading();
    runLoop.runPending();
    EXPECT_TRUE(alerts.alerts.empty()) << (alerts.alerts.empty() ? "" : alerts.alerts[0].second);
    EXPECT_EQ(file->fileDisplayName(), std::optional<std::string>("offered-type." + extension.toStdString()));
  }
}

// A PDF page that gives no outline (here only a picture on it) draws as a bitmap, but what the
// file holds is still vectors.
TEST_F(FileAndGraphicsRowsTest, APdfWithoutOutlinesIsDescribedAsVectors)
{
  MVParameterFile* file = nullptr;
  auto* row = addRow<MVParameterFile, MVParameterFileView>(MVParameterFile::parameterWithName("Import file"), &file);
  ASSERT_NE(row, nullptr);
  showWindow();
  auto picture = pf::Bitmap::create(4, 4);
  picture->fill({10, 120, 200, 255});
  const std::vector<std::uint8_t> pdf = testsupport::pdfBytes({609, 789}, [&](pf::DrawingContext& context) {
    context.drawBitmap(*picture, {100, 100, 200, 200}, 1.0);
  });
  testsupport::QuietLog quiet;
  step([&] { ASSERT_TRUE(file->loadNewGraphicData(pdf, "scan.pdf")); });
  ASSERT_FALSE(file->graphicPath()) << "the page must give no outline for this case";
  EXPECT_EQ(row->graphicSizeDescriptionString(), "vectors 609 x 789");
}

// A file of a megabyte or more is read off the main thread. Meanwhile the window stays live, the
// box's preview shows its busy bar and the row keeps the old file; when the run loop brings the
// result, the file is taken as one undo step and the bar goes.
TEST_F(FileAndGraphicsRowsTest, ALargeFileIsReadOffTheMainThreadWhileTheBoxShowsItIsBusy)
{
  auto graphics = MVParameterGraphics::parameterWithName("Preview");
  graphics->setLayoutHasPreview(true);
  auto* previewRow = addRow<MVParameterGraphics, MVParameterGraphicsView>(std::move(graphics));
  MVParameterFile* file = nullptr;
  auto* row = addRow<MVParameterFile, MVParameterFileView>(MVParameterFile::parameterWithName("Import file"), &file);
  ASSERT_NE(previewRow, nullptr);
  ASSERT_NE(row, nullptr);
  showWindow();
  ASSERT_NE(previewRow->busyMark(), nullptr);
  EXPECT_FALSE(previewRow->busyMark()->isVisible());
  // A small file is taken at once.
  const QString small = temporaryFile("row-test-small.png");
  QImage picture(8, 6, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(small, "PNG"));
  step([&] { row->dropView(row->dropViewControl(), QUrl::fromLocalFile(small)); });
  EXPECT_EQ(file->fileDisplayName(), std::optional<std::string>("row-test-small.png"));
  EXPECT_FALSE(file->isWorkInProgress());
  const std::shared_ptr<const pf::PackedBytes> smallData = file->fileData();

  // A small drawing behind a long comment: large, yet quick to read.
  const QString large = temporaryFile("row-test-large.svg");
  {
    QFile out(large);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><!-- )");
    out.write(QByteArray(MVParameterFileView::kBackgroundLoadBytes, 'x'));
    out.write(R"( --><rect width="40" height="20" fill="#c03020"/></svg>)");
  }
  step([&] { row->dropView(row->dropViewControl(), QUrl::fromLocalFile(large)); });
  EXPECT_TRUE(file->isWorkInProgress());
  EXPECT_TRUE(previewRow->busyMark()->isVisible());
  EXPECT_EQ(file->fileData(), smallData);
  MVParameterFile::waitForBackgroundReading();
  EXPECT_TRUE(previewRow->busyMark()->isVisible()) << "read, but not yet taken on the main thread";
  runLoop.runPending();
  EXPECT_FALSE(file->isWorkInProgress());
  EXPECT_FALSE(previewRow->busyMark()->isVisible());
  EXPECT_EQ(file->fileDisplayName(), std::optional<std::string>("row-test-large.svg"));
  EXPECT_TRUE(file->isVector());
  row->updateInterface();
  EXPECT_EQ(row->fileInfoLabel()->text(), "vectors 40 x 20");
  EXPECT_FALSE(row->filePreviewView()->pixmap().isNull());
  EXPECT_TRUE(alerts.alerts.empty());

  undo();
  EXPECT_EQ(file->fileDisplayName(), std::optional<std::string>("row-test-small.png"));
  EXPECT_EQ(*file->fileData()->bytes(), *smallData->bytes());

  // Where the application reads off the main thread, a small file goes to the queue too: a few
  // bytes can claim a picture far larger than themselves.
  MVParameterFile::setReadsOffMainThread(true);
  const std::unique_ptr<void, void (*)(void*)> restore(this, [](void*) { MVParameterFile::setReadsOffMainThread(false); });
  const QString other = temporaryFile("row-test-other.png");
  picture.fill(Qt::green);
  ASSERT_TRUE(picture.save(other, "PNG"));
  step([&] { row->dropView(row->dropViewControl(), QUrl::fromLocalFile(other)); });
  EXPECT_TRUE(file->isWorkInProgress());
  EXPECT_EQ(file->fileDisplayName(), std::optional<std::string>("row-test-small.png"));
  MVParameterFile::waitForBackgroundReading();
  runLoop.runPending();
  EXPECT_FALSE(file->isWorkInProgress());
  EXPECT_EQ(file->fileDisplayName(), std::optional<std::string>("row-test-other.png"));

  // Its bytes are read there too, not in the window: what the file holds when the queue comes to
  // it is what is taken, and a file gone by then is refused with the reason, the box's file kept.
  const QString later = temporaryFile("row-test-later.png");
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "changed");
    const std::optional<std::string> nameBefore = file->fileDisplayName();
    const std::shared_ptr<const pf::PackedBytes> dataBefore = file->fileData();
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(later, "PNG"));
    alerts.alerts.clear();
    auto hold = std::make_unique<testsupport::ReadingHold>();
    step([&] { EXPECT_TRUE(row->dropView(row->dropViewControl(), QUrl::fromLocalFile(later))); });
    EXPECT_TRUE(file->isWorkInProgress());
    if (removed) {
      ASSERT_TRUE(QFile::remove(later));
    } else {
      picture.fill(Qt::blue);
      ASSERT_TRUE(picture.save(later, "PNG"));
    }
    hold.reset();
    MVParameterFile::waitForBackgroundReading();
    runLoop.runPending();
    EXPECT_FALSE(file->isWorkInProgress());
    if (removed) {
      EXPECT_EQ(file->fileDisplayName(), nameBefore);
      EXPECT_EQ(file->fileData(), dataBefore);
      ASSERT_EQ(alerts.alerts.size(), 1u);
      EXPECT_EQ(alerts.alerts[0].first, "Image import error");
      EXPECT_NE(alerts.alerts[0].second.find("row-test-later.png': the file cannot be read (No such file"),
                std::string::npos)
        << alerts.alerts[0].second;
    } else {
      EXPECT_TRUE(alerts.alerts.empty());
      EXPECT_EQ(file->fileDisplayName(), std::optional<std::string>("row-test-later.png"));
      const std::shared_ptr<const pf::Image> image = file->graphicImage();
      ASSERT_NE(image, nullptr);
      ASSERT_NE(image->bitmap(), nullptr);
      EXPECT_EQ(image->bitmap()->row(0)[0] & 0xffffffu, 0x0000ffu) << "the bytes were read before the queue came to them";
    }
  }
}

TEST_F(FileAndGraphicsRowsTest, GraphicsRowShowsALabelOrARenderedPreview)
{
  MVParameterGraphics* plain = nullptr;
  auto input = MVParameterGraphics::parameterWithName("Input");
  input->setLayoutHasPreview(false);
  auto* labelRow = addRow<MVParameterGraphics, MVParameterGraphicsView>(std::move(input), &plain);
  ASSERT_NE(labelRow, nullptr);
  EXPECT_NE(labelRow->parameterFieldLabel(), nullptr);
  EXPECT_EQ(labelRow->previewImageView(), nullptr);
  EXPECT_EQ(labelRow->socketInterfaceLocationForSocket(0), labelRow->parameterFieldLabel()->y() + 2.0);

  MVParameterGraphics* preview = nullptr;
  auto* previewRow = addPreviewRow(preview);
  ASSERT_NE(previewRow, nullptr);
  ASSERT_NE(previewRow->previewImageView(), nullptr);
  EXPECT_EQ(previewRow->previewBackgroundBox()->height(), MVParameterGraphicsView::kPreviewHeight);
  const QRect box = previewRow->previewBackgroundBox()->geometry();
  EXPECT_EQ(previewRow->socketInterfaceLocationForSocket(0), box.y() + box.height() / 2.0 - 8.0);
  // The box fills itself in its background colour, and leaves Qt nothing opaque to cut
  // out of the repaints of the rows and boxes around it.
  QImage shot(box.size(), QImage::Format_ARGB32_Premultiplied);
  shot.fill(Qt::magenta);
  previewRow->previewBackgroundBox()->render(&shot);
  EXPECT_EQ(shot.pixelColor(box.width() / 2, box.height() / 2),
            previewRow->previewBackgroundBox()->palette().color(QPalette::Window));
  EXPECT_FALSE(previewRow->previewBackgroundBox()->autoFillBackground());
  // The render runs on the preview queue and reports through the run loop.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        runLoop.runPending();
        return !previewRow->isRendering() && !previewRow->previewImageView()->pixmap().isNull();
      },
      60000));
}

TEST_F(FileAndGraphicsRowsTest, APreviewWidenedWithItsBoxIsRenderedAgainAtTheNewWidth)
{
  MVParameterGraphics* preview = nullptr;
  auto* row = addPreviewRow(preview);
  ASSERT_NE(row, nullptr);
  showWindow();  // a hidden row hears of its new size only once shown
  const auto renderedAtViewWidth = [&] {
    runLoop.runPending();
    const QPixmap shown = row->previewImageView()->pixmap();
    return !row->isRendering() && !shown.isNull() &&
           qRound(shown.deviceIndependentSize().width()) == row->previewImageView()->width();
  };
  ASSERT_TRUE(QTest::qWaitFor(renderedAtViewWidth, 60000));

  // As a box does when one of its pop-ups needs more room than its class gives it.
  row->resize(row->width() + 12, row->height());
  EXPECT_TRUE(QTest::qWaitFor(renderedAtViewWidth, 60000))
    << "picture " << row->previewImageView()->pixmap().deviceIndependentSize().width() << " wide in a view "
    << row->previewImageView()->width() << " wide";
}

// A long element: drawing it waits until the test lets it go, then notes whether its pass had
// been asked to stop meanwhile. Copies (a preview draws a copy) share the gate and the note.
class GatedElement : public MVElement {
public:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<bool> abortedWhileWaiting = false;
    std::atomic<int> drawings = 0;  // times a pass drew the element, to its end or not

    // Whether a pass reached the element, or its pass was asked to stop while it waited (within
    // a minute: a hang guard, not a measure).
    bool waitUntilEntered()
    {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(60), [&] { return entered; });
    }
    bool waitUntilAborted()
    {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(60), [&] { return abortedWhileWaiting.load(); });
    }
    // Lets the element (and every later drawing of it) end.
    void release()
    {
      {
        const std::lock_guard lock(mutex);
        released = true;
      }
      changed.notify_all();
    }
  };
  explicit GatedElement(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  std::shared_ptr<MVElement> copy() const override { return std::make_shared<GatedElement>(gate_); }
  void render(ElementRenderer& renderer) const override
  {
    gate_->drawings.fetch_add(1);
    std::unique_lock lock(gate_->mutex);
    gate_->entered = true;
    gate_->changed.notify_all();
    // Looks for its pass being asked to stop while it waits, so that the test can wait for that.
    while (!gate_->released) {
      if (!gate_->abortedWhileWaiting && renderer.renderingAborted()) {
        gate_->abortedWhileWaiting = true;
        gate_->changed.notify_all();
      }
      gate_->changed.wait_for(lock, std::chrono::milliseconds(1));
    }
    renderer.elementRendered();
  }

private:
  std::shared_ptr<Gate> gate_;
};

// A 400-point square filled with `color`.
std::shared_ptr<MVElementPath> square(const pf::Color& color)
{
  auto path = std::make_shared<MVElementPath>();
  path->setCgPath(std::make_shared<const pf::Path>(MVElementPath::cgPathForRectangleWithWidth(400, 400)));
  path->setFillColor(color);
  return path;
}

// A drawing whose pass waits at `gate`, then draws a square of `color`.
std::shared_ptr<MVElementGroup> gatedSquare(const std::shared_ptr<GatedElement::Gate>& gate, const pf::Color& color)
{
  auto drawing = std::make_shared<MVElementGroup>();
  drawing->addElementWithoutRecalculatingPivot(std::make_shared<GatedElement>(gate));
  drawing->addElementWithoutRecalculatingPivot(square(color));
  return drawing;
}


// A newer element does not wait for a long render of an older one: after the row's patience the
// running pass is stopped (at its next element) and draws the newest element, and the older
// picture is never finished.
TEST_F(FileAndGraphicsRowsTest, ANewerPreviewStopsTheRenderOfAnOlderOne)
{
  MVParameterGraphics* preview = nullptr;
  SettableGraphicsSource source;
  auto* row = addFedPreviewRow(preview, source, false);
  ASSERT_NE(row, nullptr);
  const auto show = [&](std::shared_ptr<const MVElement> element) {
    source.output = std::move(element);
    askForPicture(*preview, *row);
  };

  // The older element: the gate, then a red square it never reaches once stopped.
  auto gate = std::make_shared<GatedElement::Gate>();
  show(gatedSquare(gate, pf::Color::rgb(1, 0, 0)));
  ASSERT_TRUE(gate->waitUntilEntered());
  ASSERT_TRUE(row->isRendering());

  // The newer element arrives at once; the row's patience runs out while the old pass waits.
  show(square(pf::Color::rgb(0, 0, 1)));
  // The patience runs on the run loop's clock, which the test moves on; the newer pass then
  // asks the older one to stop.
  runLoop.advance(MVParameterGraphicsView::kRenderPatience);
  EXPECT_TRUE(gate->waitUntilAborted());
  gate->release();

  const auto centre = [&] { return previewCentre(*row); };
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        runLoop.runPending();
        return centre() == QColor(0, 0, 255) && !row->isRendering();
      },
      60000))
      << centre().name().toStdString();
  EXPECT_TRUE(gate->abortedWhileWaiting.load());
  preview->setGraphicsSource(nullptr);
}

// The row is told to update again while nothing its picture depends on changed (a box relaid
// out, another row of the node edited): the picture asked for last is not drawn again, neither
// by stopping the pass that draws it to start over nor by a pass after it has been shown. Such a
// pass costs as much as the first one, and a large imported drawing takes seconds.
TEST_F(FileAndGraphicsRowsTest, AnUnchangedPreviewIsNotDrawnAgain)
{
  enum class Moment { WhileItsPassRuns, OnceItIsShown };
  for (const Moment moment : {Moment::WhileItsPassRuns, Moment::OnceItIsShown}) {
    SCOPED_TRACE(moment == Moment::WhileItsPassRuns ? "while its pass runs" : "once it is shown");
    MVParameterGraphics* preview = nullptr;
    SettableGraphicsSource source;
    auto* row = addFedPreviewRow(preview, source, true);
    ASSERT_NE(row, nullptr);
    auto gate = std::make_shared<GatedElement::Gate>();
    source.output = gatedSquare(gate, pf::Color::rgb(0, 0, 1));
    askForPicture(*preview, *row);
    ASSERT_TRUE(gate->waitUntilEntered());
    if (moment == Moment::OnceItIsShown) {
      gate->release();
      settleRenders();
      ASSERT_FALSE(row->previewImageView()->pixmap().isNull());
    }
    // Again, and past the row's patience with a running pass (on the run loop's clock).
    row->updateInterface();
    runLoop.advance(MVParameterGraphicsView::kRenderPatience);
    gate->release();
    settleRenders();
    EXPECT_FALSE(row->isRendering());
    EXPECT_EQ(gate->drawings.load(), 1);
    EXPECT_FALSE(gate->abortedWhileWaiting.load());
    EXPECT_EQ(previewCentre(*row), QColor(0, 0, 255));
    // A changed setting (the row's width) is a new picture: it is drawn.
    row->resize(row->width() + 12, row->height());
    settleRenders();
    EXPECT_EQ(gate->drawings.load(), 2);
    preview->setGraphicsSource(nullptr);
  }
}

// While an animation export holds the controller's views, the row draws none of the elements
// its parameter goes through, frame after frame, and keeps its picture; the generation after the
// hold shows the newest element, drawn once.
TEST_F(FileAndGraphicsRowsTest, HeldViewsDrawNoPictureUntilTheGenerationAfterTheHold)
{
  MVParameterGraphics* preview = nullptr;
  SettableGraphicsSource source;
  auto* row = addFedPreviewRow(preview, source, true);
  ASSERT_NE(row, nullptr);
  auto gate = std::make_shared<GatedElement::Gate>();
  gate->release();
  const auto show = [&](const pf::Color& color) {
    source.output = gatedSquare(gate, color);
    askForPicture(*preview, *row);
    settleRenders();
  };
  const auto centre = [&] { return previewCentre(*row); };
  show(pf::Color::rgb(1, 0, 0));
  ASSERT_EQ(gate->drawings.load(), 1);
  ASSERT_EQ(centre(), QColor(255, 0, 0));

  controller.setPatternViewsHeld(true);
  for (const pf::Color& frame : {pf::Color::rgb(0, 0, 1), pf::Color::rgb(0, 1, 0), pf::Color::rgb(0, 0, 1)}) {
    controller.regenerate();
    show(frame);
  }
  EXPECT_EQ(gate->drawings.load(), 1);
  EXPECT_EQ(centre(), QColor(255, 0, 0));

  controller.setPatternViewsHeld(false);
  runLoop.advance(MVNodeController::kRegenerationDelay);
  QApplication::processEvents();
  runLoop.runPending();
  settleRenders();
  EXPECT_EQ(gate->drawings.load(), 2);
  EXPECT_EQ(centre(), QColor(0, 0, 255));
  preview->setGraphicsSource(nullptr);
}

// A preview counts as shown only once its picture has reached the row: not while its pass is
// queued or running, nor once the pass has ended on its thread with its report still on the way.
TEST_F(FileAndGraphicsRowsTest, APreviewIsShownOnlyOnceItsPictureHasReachedTheRow)
{
  MVParameterGraphics* preview = nullptr;
  SettableGraphicsSource source;
  auto* row = addFedPreviewRow(preview, source, true);
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->isPreviewShown());
  auto gate = std::make_shared<GatedElement::Gate>();
  source.output = gatedSquare(gate, pf::Color::rgb(0, 0, 1));
  askForPicture(*preview, *row);
  EXPECT_FALSE(row->isPreviewShown()) << "queued or running";
  ASSERT_TRUE(gate->waitUntilEntered());
  EXPECT_FALSE(row->isPreviewShown()) << "running";
  gate->release();
  MVParameterGraphicsView::previewQueue().waitUntilIdle();
  const auto centre = [row] { return previewCentre(*row); };
  EXPECT_FALSE(row->isRendering());
  EXPECT_NE(centre(), QColor(0, 0, 255));
  EXPECT_FALSE(row->isPreviewShown()) << "the pass has ended, its picture is still on its way";
  settleRenders();
  EXPECT_TRUE(row->isPreviewShown());
  EXPECT_EQ(centre(), QColor(0, 0, 255));
  preview->setGraphicsSource(nullptr);
}

// A box out of sight (beyond the edge of what holds it, as the boxes the node editor keeps made
// around its visible area are) draws none of the pictures asked of it; scrolled into sight, it
// draws the newest once, and counts as shown only when that picture has come.
TEST_F(FileAndGraphicsRowsTest, APreviewOutOfSightIsDrawnOnlyOnceItShows)
{
  MVParameterGraphics* preview = nullptr;
  auto* row = addPreviewRow(preview);
  ASSERT_NE(row, nullptr);
  auto* holder = new QWidget(&window);  // as the editor's viewport: the row lies below its edge
  holder->setGeometry(0, 0, 400, 150);
  row->setParent(holder);
  row->move(10, 200);
  row->show();
  showWindow();
  settleRenders();
  SettableGraphicsSource source;
  preview->setGraphicsSource(&source);
  auto gate = std::make_shared<GatedElement::Gate>();
  gate->release();
  const auto centre = [row] { return previewCentre(*row); };
  for (const pf::Color& colour : {pf::Color::rgb(1, 0, 0), pf::Color::rgb(0, 0, 1)}) {
    source.output = gatedSquare(gate, colour);
    askForPicture(*preview, *row);
    QApplication::processEvents();
    settleRenders();
  }
  EXPECT_FALSE(row->isPreviewInView());
  EXPECT_TRUE(row->isPreviewShown()) << "nothing to wait for while out of sight";
  EXPECT_EQ(gate->drawings.load(), 0);

  row->move(10, 20);  // scrolled into sight
  EXPECT_TRUE(row->isPreviewInView());
  EXPECT_FALSE(row->isPreviewShown()) << "its paint, which asks for the picture, is still to come";
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        QApplication::processEvents();
        settleRenders();
        return row->isPreviewShown() && centre() == QColor(0, 0, 255);
      },
      60000));
  EXPECT_EQ(gate->drawings.load(), 1);
  preview->setGraphicsSource(nullptr);
}

// A box whose picture nobody will see while it is drawn: the row goes, its parameter goes (its
// node was removed), or the window closes and stops every box's picture at once. The pass stops
// at its next element instead of drawing the picture, and a stopped row asks for none after it.
TEST_F(FileAndGraphicsRowsTest, APreviewNobodyWillSeeStopsDrawing)
{
  enum class Way { RowGoes, ParameterGoes, WindowCloses };
  for (const Way way : {Way::RowGoes, Way::ParameterGoes, Way::WindowCloses}) {
    SCOPED_TRACE(static_cast<int>(way));
    MVParameterGraphics* preview = nullptr;
    SettableGraphicsSource source;
    auto* row = addFedPreviewRow(preview, source, false);  // the run loop's clock stands still here
    ASSERT_NE(row, nullptr);
    auto gate = std::make_shared<GatedElement::Gate>();
    auto older = std::make_shared<MVElementGroup>();
    older->addElementWithoutRecalculatingPivot(std::make_shared<GatedElement>(gate));
    older->addElementWithoutRecalculatingPivot(square(pf::Color::rgb(0, 0, 1)));
    source.output = older;
    askForPicture(*preview, *row);
    ASSERT_TRUE(gate->waitUntilEntered());
    const std::weak_ptr<const MVElement> drawn = older;
    older.reset();
    const qint64 shown = row->previewImageView()->pixmap().cacheKey();  // the picture before
    switch (way) {
    case Way::RowGoes:
      delete row;
      row = nullptr;
      break;
    case Way::ParameterGoes:
      row->setParameter(nullptr);
      break;
    case Way::WindowCloses:
      row->stopPreview();
      break;
    }
    // The pass notices the stop while the element still holds it; released before that, the
    // element would end without looking.
    EXPECT_TRUE(gate->waitUntilAborted());
    gate->release();
    settleRenders();  // the report finds no row, or a row that shows nothing of it
    if (row != nullptr) {
      EXPECT_FALSE(row->isRendering());
      EXPECT_EQ(row->previewImageView()->pixmap().cacheKey(), shown);
      // Asked again (a layout, a paint), the stopped row draws nothing.
      row->updateInterface();
      settleRenders();
      EXPECT_EQ(gate->drawings.load(), 1);
      EXPECT_EQ(row->previewImageView()->pixmap().cacheKey(), shown);
    }
    // The parameter lets go of it too (its next output is nothing).
    source.output.reset();
    preview->setNeedsToUpdate(true);
    preview->element();
    EXPECT_EQ(preview->previewElement(), nullptr);
    preview->setGraphicsSource(nullptr);
    // Nothing of the row's holds the element any more.
    EXPECT_TRUE(drawn.expired());
  }
}

// A file still being read is dropped when newer bytes arrive (a smaller file taken at once) or
// when undo calls it off (the file before stays, and no older step is undone): the busy bar goes
// at once, the row shows the file it keeps, and the read, once done, is never taken.
TEST_F(FileAndGraphicsRowsTest, AFileStillBeingReadGivesWayToNewerBytes)
{
  auto graphics = MVParameterGraphics::parameterWithName("Preview");
  graphics->setLayoutHasPreview(true);
  auto* previewRow = addRow<MVParameterGraphics, MVParameterGraphicsView>(std::move(graphics));
  MVParameterFile* file = nullptr;
  auto* row = addRow<MVParameterFile, MVParameterFileView>(MVParameterFile::parameterWithName("Import file"), &file);
  ASSERT_NE(previewRow, nullptr);
  ASSERT_NE(row, nullptr);
  showWindow();
  // A corner of its own each time the test runs: what was read of bytes is remembered by their
  // content in the process, the thumbnail too.
  static int runs = 0;
  ++runs;
  const auto pictureFile = [](const QString& path, Qt::GlobalColor colour) {
    QImage picture(8, 6, QImage::Format_ARGB32);
    picture.fill(colour);
    picture.setPixelColor(0, 0, QColor(runs % 256, runs / 256 % 256, 7));
    return picture.save(path, "PNG");
  };
  const QString blue = temporaryFile("row-test-first.png");
  const QString green = temporaryFile("row-test-newer.png");
  ASSERT_TRUE(pictureFile(blue, Qt::blue));
  ASSERT_TRUE(pictureFile(green, Qt::green));
  const QString large = temporaryFile("row-test-overtaken.svg");
  {
    QFile out(large);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><!-- )");
    out.write(QByteArray(MVParameterFileView::kBackgroundLoadBytes, 'x'));
    out.write(R"( --><rect width="40" height="20" fill="#c03020"/></svg>)");
  }
  step([&] { row->dropView(row->dropViewControl(), QUrl::fromLocalFile(blue)); });
  ASSERT_EQ(file->fileDisplayName(), std::optional<std::string>("row-test-first.png"));
  settleReading(row);
  ASSERT_EQ(thumbnailCentre(row), QColor(Qt::blue));

  struct Case {
    const char* name;
    bool byUndo;
  };
  for (const Case test : {Case{"a newer small file", false}, Case{"undo", true}}) {
    SCOPED_TRACE(test.name);
    std::unique_ptr<ReadingHold> hold = holdReading();
    step([&] { row->dropView(row->dropViewControl(), QUrl::fromLocalFile(large)); });
    ASSERT_TRUE(file->isWorkInProgress());
    ASSERT_TRUE(previewRow->busyMark()->isVisible());
    EXPECT_EQ(document.undoManager()->undoActionName(), "change import data") << "Edit offers no undo of the choice";
    if (test.byUndo) {
      undo();  // calls the read off: the file before it stays
    } else {
      step([&] { row->dropView(row->dropViewControl(), QUrl::fromLocalFile(green)); });
    }
    row->updateInterface();  // the layout the new bytes ask for
    EXPECT_FALSE(file->isWorkInProgress());
    EXPECT_FALSE(previewRow->busyMark()->isVisible());
    const std::string expected = "row-test-newer.png";
    EXPECT_EQ(file->fileDisplayName(), std::optional<std::string>(expected));
    if (test.byUndo) {
      EXPECT_EQ(thumbnailCentre(row), QColor(Qt::green)) << "drawn before, and known at once";
    } else {
      // Drawn behind the held read; nothing of the first file shows meanwhile.
      EXPECT_TRUE(row->isThumbnailPending());
      EXPECT_NE(thumbnailCentre(row), QColor(Qt::blue));
    }

    releaseReading(hold);
    row->updateInterface();
    EXPECT_EQ(thumbnailCentre(row), QColor(Qt::green));
    EXPECT_EQ(file->fileDisplayName(), std::optional<std::string>(expected)) << "the dropped read was taken";
    EXPECT_FALSE(previewRow->busyMark()->isVisible());
    EXPECT_TRUE(alerts.alerts.empty());
  }
  // The undo called off only the read: the step before it is next.
  undo();
  EXPECT_EQ(file->fileDisplayName(), std::optional<std::string>("row-test-first.png"));
}

// SVG text of a square of one colour, in bytes never read before in this process (what was read
// of bytes is remembered by their content, the thumbnail too).
std::vector<std::uint8_t> squareSvg(const char* colour, const std::string& note)
{
  static int made = 0;
  const std::string text = std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">)") +
                           R"(<rect width="20" height="20" fill=")" + colour + R"("/><!-- )" + note + " " +
                           std::to_string(++made) + " --></svg>";
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A file that comes with an opened document (its record) has its thumbnail drawn on the reading
// queue: the main thread goes on while it is drawn, the row shows its plate and nothing of the
// file before, and the thumbnail shows once its report arrives.
TEST_F(FileAndGraphicsRowsTest, TheThumbnailOfAnOpenedFileIsDrawnOffTheMainThread)
{
  MVParameterFile* file = nullptr;
  auto* row = addRow<MVParameterFile, MVParameterFileView>(MVParameterFile::parameterWithName("Import file"), &file);
  ASSERT_NE(row, nullptr);
  showWindow();
  ASSERT_TRUE(file->loadNewGraphicData(squareSvg("#0000ff", "the file before"), std::string("before.svg")));
  settleReading(row);
  ASSERT_EQ(thumbnailCentre(row), QColor(Qt::blue));

  std::unique_ptr<ReadingHold> hold = holdReading();
  pf::PlistValue::Dictionary record = file->descriptionDictionary();
  record.set("File Name", pf::PlistValue(std::string("opened.svg")));
  record.set("File Data", pf::PlistValue::data(squareSvg("#ff0000", "an opened document")));
  ASSERT_TRUE(file->loadDescriptionDictionary(record));
  row->updateInterface();
  // Had the row drawn the thumbnail here, on the main thread, it would show it by now.
  EXPECT_TRUE(row->isThumbnailPending());
  EXPECT_FALSE(file->isThumbnailMade());
  EXPECT_NE(thumbnailCentre(row), QColor(Qt::red));
  EXPECT_NE(thumbnailCentre(row), QColor(Qt::blue)) << "the file before still shows";

  const std::size_t reports = IdleHeapRelease::renderReports();
  releaseReading(hold);
  // The report asks the row to lay out; the test takes that layout itself.
  row->updateInterface();
  EXPECT_FALSE(row->isThumbnailPending());
  EXPECT_EQ(thumbnailCentre(row), QColor(Qt::red));
  // Drawing it read the file again and freed that: the heap goes back once the window is quiet.
  EXPECT_GT(IdleHeapRelease::renderReports(), reports);
}

// A thumbnail still being drawn is dropped when newer bytes arrive (it would be the old file's)
// or when its row goes (nobody would see it): it is never taken, and the newer file's shows.
TEST_F(FileAndGraphicsRowsTest, AThumbnailInFlightIsDroppedByNewerBytesOrItsRowGoing)
{
  enum class Drop { NewerBytes, RowGoing };
  for (const Drop drop : {Drop::NewerBytes, Drop::RowGoing}) {
    SCOPED_TRACE(drop == Drop::NewerBytes ? "newer bytes" : "its row going");
    MVParameterFile* file = nullptr;
    auto* row = addRow<MVParameterFile, MVParameterFileView>(MVParameterFile::parameterWithName("Import file"), &file);
    ASSERT_NE(row, nullptr);
    showWindow();
    const std::string note = drop == Drop::NewerBytes ? "overtaken by newer bytes" : "its row gone";
    std::unique_ptr<ReadingHold> hold = holdReading();
    ASSERT_TRUE(file->loadNewGraphicData(squareSvg("#ff0000", note), std::string("older.svg")));
    row->updateInterface();
    ASSERT_TRUE(file->isThumbnailInProgress());
    if (drop == Drop::NewerBytes) {
      ASSERT_TRUE(file->loadNewGraphicData(squareSvg("#00ff00", note + ", the newer"), std::string("newer.svg")));
    } else {
      delete row;
      row = nullptr;
    }
    EXPECT_FALSE(file->isThumbnailInProgress());
    releaseReading(hold);
    EXPECT_FALSE(file->isThumbnailMade()) << "the dropped thumbnail was taken";
    if (row != nullptr) {
      settleReading(row);
      EXPECT_EQ(thumbnailCentre(row), QColor(Qt::green));
    }
  }
}

// A render shows the busy bar only once it has run for the row's delay on the run loop's clock,
// however slowly the machine draws meanwhile; the bar goes with the render's report.
TEST_F(FileAndGraphicsRowsTest, TheBusyBarShowsOnlyForARenderThatOutlastsItsDelay)
{
  MVParameterGraphics* preview = nullptr;
  SettableGraphicsSource source;
  auto* row = addFedPreviewRow(preview, source, true);
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->busyMark()->isVisible());
  auto gate = std::make_shared<GatedElement::Gate>();
  source.output = std::make_shared<GatedElement>(gate);
  askForPicture(*preview, *row);
  ASSERT_TRUE(gate->waitUntilEntered());
  QApplication::processEvents();
  runLoop.advance(MVParameterGraphicsView::kBusyMarkDelay * 0.9);
  EXPECT_FALSE(row->busyMark()->isVisible()) << "a short render would only flicker";
  runLoop.advance(MVParameterGraphicsView::kBusyMarkDelay * 0.2);
  EXPECT_TRUE(row->busyMark()->isVisible());
  gate->release();
  EXPECT_TRUE(QTest::qWaitFor([&] { runLoop.runPending(); return !row->isRendering() && !row->busyMark()->isVisible(); },
                              60000));
  preview->setGraphicsSource(nullptr);
}

TEST_F(FileAndGraphicsRowsTest, LayerMenusOfferOnlyWhatTheLayerAllows)
{
  testsupport::QuietLog quiet;
  ArtboardNode artboard;
  artboard.initWithNodeID("90");
  ASSERT_GE(artboard.layers().size(), 2u);
  std::vector<MVParameterGraphicsLayerView*> rows;
  for (MVParameterGraphicsLayer* layer : artboard.layers()) {
    auto* row = new MVParameterGraphicsLayerView(&window);
    row->resize(140, 30);
    row->setParameter(layer);
    row->initInterface();
    row->updateInterface();
    rows.push_back(row);
  }
  const auto titles = [](QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) {
      texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    delete menu;
    return texts;
  };
  const QString firstName = QString::fromStdString(artboard.layers().front()->displayName());
  EXPECT_EQ(titles(rows.front()->layerContextMenu()),
            (QStringList{"Rename '" + firstName + "'", "-", "Move down", "-", "Delete", "Duplicate"}));
  EXPECT_FALSE(titles(rows.back()->layerContextMenu()).contains("Move down"));
  EXPECT_TRUE(titles(rows.back()->layerContextMenu()).contains("Move up"));

  // Renaming to an empty or the same name changes nothing and leaves rename mode.
  MVParameterGraphicsLayerView* row = rows.front();
  row->layerMenuRename();
  EXPECT_TRUE(row->isRenameMode());
  row->layerRenameField()->setText("");
  row->controlTextDidEndEditing();
  EXPECT_FALSE(row->isRenameMode());
  EXPECT_EQ(QString::fromStdString(artboard.layers().front()->displayName()), firstName);
  row->layerMenuRename();
  row->layerRenameField()->setText("Background");
  row->controlTextDidEndEditing();
  EXPECT_EQ(artboard.layers().front()->displayName(), "Background");

  // A hidden layer shows its eye without hover, and its name at half opacity; shown again, in
  // full.
  const QColor shownInk = row->parameterFieldLabel()->palette().color(QPalette::WindowText);
  artboard.layers().front()->setVisible(false);
  row->updateInterface();
  EXPECT_TRUE(row->layerVisibleButtonControl()->isVisibleTo(row));
  const QColor hiddenInk = row->parameterFieldLabel()->palette().color(QPalette::WindowText);
  EXPECT_EQ(hiddenInk.rgb(), shownInk.rgb());
  EXPECT_NEAR(hiddenInk.alphaF(), shownInk.alphaF() * 0.5, 0.01);
  artboard.layers().front()->setVisible(true);
  row->updateInterface();
  EXPECT_EQ(row->parameterFieldLabel()->palette().color(QPalette::WindowText), shownInk);
  for (MVParameterGraphicsLayerView* each : rows) {
    delete each;
  }
}

}  // namespace

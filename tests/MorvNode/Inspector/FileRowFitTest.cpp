// The file row in boxes of several widths, in this platform's fonts: the browse button shows its
// picture inside the row, and the size line reads as one whole line wherever the row is wide
// enough for it, never cut.
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include "MorvNode/Inspector/MVParameterFileView.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "ParameterRowTestSupport.h"
#include "Shared/ODDropView/ODDropView.h"

namespace {

using FileRowFitTest = ParameterRowTest;

TEST_F(FileRowFitTest, ButtonAndSizeLineFitEveryWidth)
{
  struct Case {
    int rowWidth;
    int pixelsWide;
    int pixelsHigh;
  };
  const Case cases[] = {{140, 120, 80}, {140, 10000, 10}, {100, 120, 80}, {100, 10000, 10}};
  int index = 0;
  for (const Case& c : cases) {
    const std::string size = std::to_string(c.pixelsWide) + " x " + std::to_string(c.pixelsHigh);
    SCOPED_TRACE(std::to_string(c.rowWidth) + " wide, " + size);
    auto* row = addRow<MVParameterFile, MVParameterFileView>(MVParameterFile::parameterWithName("Import file"));
    ASSERT_NE(row, nullptr);
    const QString path = QDir(QString::fromStdString(::testing::TempDir()))
                           .filePath(QStringLiteral("file-row-fit-%1.png").arg(index++));
    QImage picture(c.pixelsWide, c.pixelsHigh, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(path, "PNG"));
    step([&] { row->dropView(row->dropViewControl(), QUrl::fromLocalFile(path)); });
    row->resize(c.rowWidth, row->height());
    row->updateInterface();

    const QPushButton* browse = row->browseButton();
    EXPECT_TRUE(browse->text().isEmpty()) << "the button shows its picture, not a cut title";
    EXPECT_FALSE(browse->icon().isNull());
    EXPECT_EQ(browse->accessibleName(), QStringLiteral("Browse..."));
    EXPECT_TRUE(row->rect().contains(browse->geometry()))
      << browse->x() << "," << browse->y() << " " << browse->width() << "x" << browse->height() << " in "
      << row->width() << "x" << row->height();
    EXPECT_GE(browse->width(), browse->sizeHint().width());

    const QLabel* info = row->fileInfoLabel();
    ASSERT_EQ(info->text().toStdString(), "pixels " + size + " px");
    const QFontMetrics metrics(info->font());
    const int advance = metrics.horizontalAdvance(info->text());
    const QRect needed = metrics.boundingRect(QRect(0, 0, info->width(), 100000), Qt::TextWordWrap, info->text());
    EXPECT_LE(needed.height(), info->height()) << "the size line is cut";
    if (advance <= c.rowWidth - 17) {
      EXPECT_LE(advance, info->width()) << "the size line wraps though the row has room for it";
    }
    EXPECT_TRUE(row->rect().contains(info->geometry()));
    for (const QWidget* other : {static_cast<const QWidget*>(browse), static_cast<const QWidget*>(row->filePreviewView()),
                                 static_cast<const QWidget*>(row->fileNameLabel())}) {
      EXPECT_FALSE(info->geometry().intersects(other->geometry())) << other->metaObject()->className();
    }
    EXPECT_FALSE(row->fileNameLabel()->geometry().intersects(browse->geometry()));
  }
}

// The pointer over the browse button, the name or the size line reaches that control, which
// says what it is: the button what it does, the lines their whole texts (a name cut short
// included). The drop target over the row lets the pointer through and still takes a file
// dropped where the drag reaches the row.
TEST_F(FileRowFitTest, TheControlsUnderThePointerAreTheRowsOwnAndSayWhatTheyAre)
{
  auto* row = addRow<MVParameterFile, MVParameterFileView>(MVParameterFile::parameterWithName("Import file"));
  ASSERT_NE(row, nullptr);
  const QDir folder(QString::fromStdString(::testing::TempDir()));
  const QString name = QStringLiteral("a-picture-with-a-rather-long-name-from-the-holidays.png");
  QImage picture(64, 32, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(folder.filePath(name), "PNG"));
  ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("dropped.png")), "PNG"));
  step([&] { row->dropView(row->dropViewControl(), QUrl::fromLocalFile(folder.filePath(name))); });
  showWindow();
  row->updateInterface();
  EXPECT_NE(row->fileNameLabel()->text(), name) << "the name is cut in the row";

  struct Case {
    QWidget* control;
    QString toolTip;
  };
  const Case cases[] = {{row->browseButton(), QStringLiteral("Click to select a new file")},
                        {row->fileNameLabel(), name},
                        {row->fileInfoLabel(), QStringLiteral("pixels 64 x 32 px")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toolTip.toStdString());
    ASSERT_TRUE(c.control->isVisible());
    const QPoint centre = c.control->mapToGlobal(c.control->rect().center());
    EXPECT_EQ(QApplication::widgetAt(centre), c.control);
    EXPECT_EQ(c.control->toolTip(), c.toolTip);
  }

  // A drag over the row's labels ends up at the row, which hands it to its drop target.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(folder.filePath(QStringLiteral("dropped.png")))});
  const QPointF inside(row->width() / 2.0, row->height() / 2.0);
  QDragEnterEvent enter(inside.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  step([&] { QApplication::sendEvent(row, &enter); });
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(row->dropViewControl()->highlight());
  QDropEvent drop(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  step([&] { QApplication::sendEvent(row, &drop); });
  EXPECT_FALSE(row->dropViewControl()->highlight());
  row->updateInterface();
  EXPECT_EQ(row->fileNameLabel()->toolTip(), QStringLiteral("dropped.png"));
}

}  // namespace

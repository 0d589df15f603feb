/*
 * Tests a drop target view that highlights while files are dragged over it and, on a drop, hands
 * the first file to a delegate when that file's lower-cased extension is in the view's list. The
 * fixture places the view in the test window and replays a drag-enter, then either a leave or a
 * drop. It checks that the highlight comes on at the enter and goes off afterwards. A recording
 * delegate collects each URL it is given, so the tests can count and compare what the view passed
 * on.
 */
#include "Shared/ODDropView/ODDropView.h"

#include <memory>
#include <vector>

#include <QDragEnterEvent>
#include <QMimeData>

#include <gtest/gtest.h>

#include "Shared/ODDropView/ODDropViewDelegate.h"
#include "Support/UiTestSupport.h"

namespace {

// Keeps every URL it is handed, in order, and always answers true, so the number of entries is the
// number of drops that reached the delegate.
class RecordingDropDelegate : public ODDropViewDelegate {
public:
  bool dropView(ODDropView*, const QUrl& droppedFile) override
  {
    dropped.push_back(droppedFile);
    return true;
  }
  std::vector<QUrl> dropped;
};

class ODDropViewTest : public testsupport::UiTest {
protected:
  ODDropViewTest()
  {
    view = new ODDropView(&window);
    view->setGeometry(20, 20, 100, 60);
  }

  // Wraps each path as a local file URL in new mime data. The caller owns it and must keep it
  // alive through both the enter and the drop, which share it.
  static std::unique_ptr<QMimeData> files(const QStringList& paths)
  {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths) {
      urls.append(QUrl::fromLocalFile(path));
    }
    data->setUrls(urls);
    return data;
  }
  // Drags the files in, and drops them unless `leave`; answers whether the enter was taken as
  // a possible drop.
  bool drag(const QStringList& paths, bool leave)
  {
    const auto data = files(paths);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    // An ignored action means the view refused the drag; any other action counts as a drop it
    // would take.
    const bool acceptable = enter.dropAction() != Qt::IgnoreAction;
    EXPECT_TRUE(view->highlight());
    if (leave) {
      QDragLeaveEvent exit;
      QApplication::sendEvent(view, &exit);
    } else {
      // The drop point (30, 40) is in view coordinates. With the view at (20, 20) in the window,
      // dropLocation later reads (50, 60).
      QDropEvent drop(QPointF(30, 40), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(view, &drop);
    }
    EXPECT_FALSE(view->highlight());
    return acceptable;
  }

  ODDropView* view = nullptr;  // owned by the window
  RecordingDropDelegate delegate;
};

TEST_F(ODDropViewTest, TakesTheFirstFileByItsLowerCaseExtension)
{
  view->setDelegate(&delegate);
  EXPECT_TRUE(drag({"/tmp/Picture.PNG"}, false));
  EXPECT_FALSE(drag({"/tmp/movie.mov"}, false));
  // Only the first file is judged: svg first is taken, while text first is refused even with an
  // svg behind it.
  EXPECT_TRUE(drag({"/tmp/a.svg", "/tmp/b.txt"}, false));
  EXPECT_FALSE(drag({"/tmp/b.txt", "/tmp/a.svg"}, false));
  EXPECT_FALSE(drag({"/tmp/noextension"}, false));
  // Of the five drags, only the PNG (its extension read as png) and the svg-first pair reached the
  // delegate.
  ASSERT_EQ(delegate.dropped.size(), 2u);
  EXPECT_EQ(delegate.dropped[0].toLocalFile(), "/tmp/Picture.PNG");
  EXPECT_EQ(delegate.dropped[1].toLocalFile(), "/tmp/a.svg");
  EXPECT_EQ(view->dropLocation(), QPointF(50, 60));  // window coordinates
}

// Every bitmap kind the readers take is dropped, Windows bitmaps and Photoshop files among them.
TEST_F(ODDropViewTest, TakesEveryBitmapKindTheReadersTake)
{
  view->setDelegate(&delegate);
  for (const char* path : {"/tmp/a.jpg", "/tmp/a.jpeg", "/tmp/a.bmp", "/tmp/a.psd", "/tmp/a.tif", "/tmp/a.tiff",
                           "/tmp/a.png", "/tmp/a.gif", "/tmp/A.BMP", "/tmp/A.PSD"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(drag({QString::fromUtf8(path)}, false));
  }
  EXPECT_EQ(ODDropView::supportedBitmapExtensions(),
            QStringList({"jpg", "jpeg", "bmp", "psd", "tif", "tiff", "png", "gif"}));
}

TEST_F(ODDropViewTest, AnInvalidDragHighlightsUntilItLeaves)
{
  view->setDelegate(&delegate);
  EXPECT_FALSE(drag({"/tmp/b.txt"}, true));
  EXPECT_TRUE(delegate.dropped.empty());
}

TEST_F(ODDropViewTest, RefusesDropsWithoutDelegateAndKeepsItsOwnList)
{
  drag({"/tmp/a.png"}, false);
  EXPECT_TRUE(delegate.dropped.empty());

  // A view built without a parent keeps the list it was given. The window's first view stays on
  // its default list, the bitmap extensions followed by the vector ones.
  auto* videos = new ODDropView;
  videos->setSupportedFileExtensions(ODDropView::supportedVideoExtensions());
  videos->setParent(&window);
  EXPECT_EQ(videos->supportedFileExtensions(), ODDropView::supportedVideoExtensions());
  EXPECT_EQ(view->supportedFileExtensions(), ODDropView::supportedBitmapExtensions() + ODDropView::supportedVectorExtensions());
}

}  // namespace

// Documents dropped on a document window: wherever they land (the editor, the preview), each opens
// in its own window, read off the main thread as the open command reads it; a document already
// open comes forward; one that cannot be read gets the open command's alert. The window dropped on
// is left as it was, with nothing to undo, while the pictures of a mixed drop on the editor still
// become import boxes there.

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "MorvNode/Interface/DocumentDrops.h"
#include "MorvNode/Interface/DocumentWindowTestSupport.h"

namespace {

using namespace dwtest;

class DocumentDropTest : public DocumentWindowTest {
protected:
  // A saved document of its own name, its window closed again; its absolute path.
  std::string savedDocument(const std::string& name)
  {
    DocumentWindow* window = controller_->newDocument();
    addShape(*window);
    const std::string file = std::filesystem::absolute(path(name)).string();
    EXPECT_TRUE(window->saveToPath(file));
    window->closeWithoutAsking();
    EXPECT_TRUE(waitFor([&] { return controller_->windowForPath(file) == nullptr; }));
    return file;
  }

  std::string writtenFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
  {
    const std::string file = std::filesystem::absolute(path(name)).string();
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

  // The widget that Qt hands a drag over `widget` to: the nearest that takes drops within its
  // window; nullptr when none does.
  static QWidget* dropTarget(QWidget* widget)
  {
    while (widget != nullptr && !widget->acceptDrops()) {
      widget = widget->isWindow() ? nullptr : widget->parentWidget();
    }
    return widget;
  }

  // Drags the files over the middle of `widget` and drops them there, as the window system hands
  // a drag from another application on; whether the drag was welcome and the drop taken.
  static std::pair<bool, bool> dropFiles(QWidget& widget, const std::vector<std::string>& files)
  {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& file : files) {
      urls.append(QUrl::fromLocalFile(QString::fromStdString(file)));
    }
    data.setUrls(urls);
    const QPoint middle = widget.rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &enter);
    QDragMoveEvent move(middle, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
    QDropEvent drop(QPointF(middle), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &drop);
    return {enter.isAccepted() && move.isAccepted(), drop.isAccepted() && drop.dropAction() == Qt::CopyAction};
  }
};

TEST_F(DocumentDropTest, DocumentsDroppedOnTheEditorOrThePreviewOpenInWindowsOfTheirOwn)
{
  const std::string first = savedDocument("First.mvdx");
  const std::string second = savedDocument("Second.MVDX");
  const std::string third = savedDocument("Third.mvdx");
  const std::string fourth = savedDocument("Fourth.mvdx");
  const std::string picture = writtenFile("Picture.png", testsupport::noisePng(16, 7));
  const std::string broken = writtenFile("Broken.mvdx", testsupport::bytesOf("not a document"));

  DocumentWindow* window = newDocumentWithPanes();
  ASSERT_TRUE(shownAndActive(window));
  MVNodeController& nodes = window->document().nodeController();
  const std::size_t nodeCount = nodes.nodeArray().size();
  QWidget* canvas = dropTarget(window->nodeEditorView()->viewport());
  QWidget* preview = dropTarget(&window->previewView());
  ASSERT_NE(canvas, nullptr);
  ASSERT_NE(preview, nullptr) << "a drop on the preview reaches a widget of the window";
  EXPECT_EQ(DocumentDrops::documentWindowOf(preview), window);
  QWidget* panel = dropTarget(&window->previewPanel());
  ASSERT_NE(panel, nullptr) << "a drop on the separate preview panel reaches it";
  EXPECT_EQ(DocumentDrops::documentWindowOf(panel), window);

  struct Case {
    const char* what;
    QWidget* on;
    std::vector<std::string> files;
    std::vector<std::string> opened;  // the documents that have a window afterwards
    const char* alert;                // the start of the alert's text, or nullptr
  };
  // The picture comes last: its box is the one edit the window dropped on gets.
  const std::vector<Case> cases = {
    {"one document on the editor", canvas, {first}, {first}, nullptr},
    {"an open one and a new one (upper-case extension) on the preview", preview, {first, second}, {first, second},
     nullptr},
    {"a document on the separate preview panel", panel, {fourth}, {fourth}, nullptr},
    {"a broken document on the preview", preview, {broken}, {}, "\"Broken.mvdx\" could not be read"},
    {"a picture and a document on the editor", canvas, {picture, third}, {third}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t windowsBefore = controller_->documentWindows().size();
    std::size_t windowsAfter = windowsBefore;
    for (const std::string& file : c.opened) {
      windowsAfter += controller_->windowForPath(file) == nullptr ? 1 : 0;
    }
    QString said;
    if (c.alert != nullptr) {
      answerNextMessageBox(QMessageBox::Ok, &said);
    }
    const auto [welcome, taken] = dropFiles(*c.on, c.files);
    EXPECT_TRUE(welcome);
    EXPECT_TRUE(taken);
    if (windowsAfter > windowsBefore) {
      EXPECT_TRUE(controller_->isReadingDocuments()) << "the drop returns before the document is read";
      EXPECT_EQ(controller_->documentWindows().size(), windowsBefore);
    }
    ASSERT_TRUE(waitFor([&] { return !controller_->isReadingDocuments(); }));
    for (const std::string& file : c.opened) {
      EXPECT_NE(controller_->windowForPath(file), nullptr) << file;
    }
    EXPECT_EQ(controller_->documentWindows().size(), windowsAfter);
    if (c.alert != nullptr) {
      ASSERT_TRUE(waitFor([&] { return !said.isEmpty(); }));
      EXPECT_TRUE(said.startsWith(c.alert)) << said.toStdString();
    }
    if (c.files.front() != picture) {
      EXPECT_EQ(nodes.nodeArray().size(), nodeCount);
      EXPECT_FALSE(window->document().undoManager()->canUndo());
      EXPECT_FALSE(window->isDocumentEdited());
    }
  }
  // The picture of the mixed drop became an import box, one step to undo.
  ASSERT_TRUE(waitFor([&] { return nodes.nodeArray().size() == nodeCount + 1; }));
  EXPECT_EQ(nodes.nodeArray().back()->className(), "ElementImportNode");
  window->document().undoManager()->closeEventGroup();
  EXPECT_EQ(window->document().undoManager()->undoActionName(), "adding import node");

  // Without a document a drop on the preview is refused, as before.
  EXPECT_EQ(dropFiles(*preview, {picture}), std::make_pair(false, false));
}

}  // namespace

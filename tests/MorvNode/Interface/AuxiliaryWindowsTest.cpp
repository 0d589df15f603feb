// Windows of their own beside the documents: the keys they answer, Quit (Ctrl+Q) from each and
// Close (Ctrl+W) from the separate preview panel, the export dialogs and the full-screen preview;
// and their texts fitting with the desktop's fonts.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Editor/NodeEditorView.h"
#include "MorvNode/Interface/AboutWindow.h"
#include "MorvNode/Interface/AnimationExportPanel.h"
#include "MorvNode/Interface/ApplicationMenuExtension.h"
#include "MorvNode/Interface/ApplicationPanels.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/DocumentWindowPanes.h"
#include "MorvNode/Interface/ExportPanel.h"
#include "MorvNode/Interface/FeedbackWindow.h"
#include "MorvNode/Interface/FullscreenPreviewPanel.h"
#include "MorvNode/Interface/GettingStartedPanel.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "MorvNode/Interface/MyPreviewPanel.h"
#include "MorvNode/Interface/NodeReferenceController.h"
#include "MorvNode/Interface/PreferencesWindow.h"
#include "Support/ApplicationTest.h"
#include "Support/LogCapture.h"
#include "Support/UiTestSupport.h"

namespace {

// Qt's complaint when two shortcuts of the active window answer one key (neither runs).
class AmbiguityWatch {
public:
  AmbiguityWatch() { previous_ = qInstallMessageHandler(&AmbiguityWatch::handle); }
  ~AmbiguityWatch() { qInstallMessageHandler(previous_); }
  AmbiguityWatch(const AmbiguityWatch&) = delete;
  AmbiguityWatch& operator=(const AmbiguityWatch&) = delete;

  static bool seen() { return seen_; }

private:
  static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
  {
    if (message.contains(QStringLiteral("Ambiguous shortcut"))) {
      seen_ = true;
    }
  }
  static inline bool seen_ = false;
  QtMessageHandler previous_ = nullptr;
};

// Document windows of a controller with the application's menus and panes, on an offscreen
// application; Quit is recorded instead of run.
class AuxiliaryWindowsTest : public testsupport::ApplicationTest {
protected:
  AuxiliaryWindowsTest()
    : ApplicationTest(std::filesystem::path(testing::TempDir()) /
                      ("window-keys-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name())))
  {
    NodeEditorView::registerViewFactories();
    DocumentWindowPanes::install();
    // After the controller, which makes Quit its own.
    InterfaceHelper::setQuitCommand([this] {
      ++quits;
      return !cancelQuit || cancelQuit();
    });
  }
  ~AuxiliaryWindowsTest() override
  {
    InterfaceHelper::setQuitCommand(nullptr);
    controller_.reset();
    panels_.reset();
    DocumentWindowPanes::remove();  // later tests' windows come without them unless they ask
  }

  DocumentWindow& newWindow()
  {
    DocumentWindow* window = controller_->newDocument();
    ApplicationMenuExtension::addToWindow(*window);
    return *window;
  }

  // Shows the window, gives it the keyboard and presses the keys on its focus widget.
  static void pressIn(QWidget& window, const QKeySequence& keys)
  {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 60000));
    QWidget* focus = QApplication::focusWidget();
    QTest::keySequence(focus != nullptr && focus->window() == &window ? focus : &window, keys);
  }

  testsupport::LogCapture log_;
  testsupport::RecordingAlerts alerts_;
  std::unique_ptr<ApplicationPanels> panels_ = std::make_unique<ApplicationPanels>();
  int quits = 0;
  // When set, Quit runs it and is cancelled when it answers false, as a save question's Cancel.
  std::function<bool()> cancelQuit;
};

TEST_F(AuxiliaryWindowsTest, QuitKeysQuitFromEveryWindowOfItsOwn)
{
  DocumentWindow& document = newWindow();
  const struct {
    const char* name;
    std::function<QWidget*()> make;
    bool modal;
  } windows[] = {
      {"preferences", [] { return new PreferencesWindow; }, false},
      {"node reference", [] { return new NodeReferenceController; }, false},
      {"tips", [] { return new GettingStartedPanel; }, false},
      {"about", [] { return new AboutWindow; }, false},
      {"export", [&document] { return new ExportPanel(document.document(), &document); }, true},
      {"animation export", [&document] { return new AnimationExportPanel(document.document(), &document); }, true},
  };
  for (const auto& each : windows) {
    SCOPED_TRACE(each.name);
    std::unique_ptr<QWidget> window(each.make());
    if (auto* dialog = qobject_cast<QDialog*>(window.get()); dialog != nullptr && each.modal) {
      dialog->open();
    }
    const int before = quits;
    pressIn(*window, QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(QTest::qWaitFor([&] { return quits == before + 1; }, 60000));
    // A dialog that blocks the others is cancelled first: quitting goes on without it.
    EXPECT_EQ(window->isVisible(), !each.modal);
  }

  // The full-screen preview covers its document window.
  FullscreenPreviewPanel& fullscreen = *panels_->fullscreenPreviewPanel();
  panels_->enterFullscreenPreview(document);
  const int before = quits;
  pressIn(fullscreen, QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_TRUE(QTest::qWaitFor([&] { return quits == before + 1; }, 60000));
}

// Quit from a window of its own, cancelled in the save question that brought the document window
// to the front: the window the keys came from is in front again and has the keyboard.
TEST_F(AuxiliaryWindowsTest, ACancelledQuitGivesTheWindowItCameFromTheKeyboardAgain)
{
  DocumentWindow& document = newWindow();
  document.show();
  cancelQuit = [&document] {
    document.raise();
    document.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&document, 60000)) << "the save question brings the document window";
    return false;
  };
  FullscreenPreviewPanel& fullscreen = *panels_->fullscreenPreviewPanel();
  const struct {
    const char* name;
    std::function<QWidget*()> open;
  } windows[] = {
      {"preferences", [this] { controller_->showPreferencesWindow(); return controller_->preferencesWindow(); }},
      {"node reference", [this] { panels_->showHelpForNodeType("ElementShapeNode"); return panels_->nodeReferenceController(); }},
      {"full-screen preview", [&] { panels_->enterFullscreenPreview(document); return &fullscreen; }},
  };
  for (const auto& each : windows) {
    SCOPED_TRACE(each.name);
    QWidget* window = each.open();
    ASSERT_NE(window, nullptr);
    const int before = quits;
    pressIn(*window, QKeySequence(Qt::CTRL | Qt::Key_Q));
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == before + 1; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 60000))
        << "active: " << (QApplication::activeWindow() != nullptr ? QApplication::activeWindow()->windowTitle().toStdString() : "none");
    EXPECT_TRUE(window->isVisible());
    window->close();
  }
}

TEST_F(AuxiliaryWindowsTest, CloseKeysCloseThePreviewPanelTheExportDialogsAndTheFullScreenPreview)
{
  const AmbiguityWatch ambiguity;
  DocumentWindow& document = newWindow();
  const QKeySequence close(Qt::CTRL | Qt::Key_W);

  // The separate panel is a tool window of the document window, whose own Close (the document's)
  // answers the same key there too.
  document.togglePanelPreview();
  MyPreviewPanel& panel = document.previewPanel();
  ASSERT_TRUE(panel.isVisible());
  pressIn(panel, close);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isVisible(); }, 60000));
  EXPECT_TRUE(document.isVisible()) << "the key closed the document instead";
  EXPECT_FALSE(AmbiguityWatch::seen());
  EXPECT_EQ(quits, 0);

  for (const bool animation : {false, true}) {
    SCOPED_TRACE(animation ? "animation export" : "export");
    std::unique_ptr<QDialog> dialog(animation ? static_cast<QDialog*>(new AnimationExportPanel(document.document(), &document))
                                              : static_cast<QDialog*>(new ExportPanel(document.document(), &document)));
    dialog->open();
    pressIn(*dialog, close);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 60000));
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
  }

  FullscreenPreviewPanel& fullscreen = *panels_->fullscreenPreviewPanel();
  panels_->enterFullscreenPreview(document);
  ASSERT_EQ(fullscreen.documentWindow(), &document);
  pressIn(fullscreen, close);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !fullscreen.isVisible(); }, 60000));
  EXPECT_EQ(fullscreen.documentWindow(), nullptr) << "left full screen as Escape leaves it";
  EXPECT_TRUE(document.isVisible());
  EXPECT_EQ(quits, 0);
}

// The report's longest lines (a path, a warning) are wider than its window with the desktop's
// fonts: they wrap, so nothing hides behind a horizontal scroll.
TEST_F(AuxiliaryWindowsTest, TheTechnicalReportWrapsLinesWiderThanItsWindow)
{
  FeedbackWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
  const QString longLine = QStringLiteral("WARNING, installation path: '%1'. Location is not in a standard install folder.")
                               .arg(QString(80, QLatin1Char('x')));
  window.textView()->setPlainText(longLine + QStringLiteral("\nnext line"));
  QApplication::processEvents();
  const QFontMetrics metrics(window.textView()->font());
  ASSERT_GT(metrics.horizontalAdvance(longLine), window.textView()->viewport()->width());
  EXPECT_EQ(window.textView()->horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(window.textView()->document()->documentLayout()->documentSize().height(), 2.0)
      << "the long line takes more than one line";
  EXPECT_EQ(window.textView()->toPlainText(), longLine + QStringLiteral("\nnext line"));
}

// Each format's rows keep at least their own height when a warning (a wrapped line or two) shows
// below them: the panel grows to the height its contents need at its width.
TEST_F(AuxiliaryWindowsTest, TheImageExportPanelGrowsForItsWarningsInsteadOfSqueezingItsRows)
{
  DocumentWindow& document = newWindow();
  ExportPanel panel(document.document(), &document);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, 60000));
  for (int format = 0; format < panel.formatMenu()->count(); ++format) {
    SCOPED_TRACE(panel.formatMenu()->itemText(format).toStdString());
    panel.formatMenu()->setCurrentIndex(format);
    QApplication::processEvents();
    for (QWidget* control : {static_cast<QWidget*>(panel.formatMenu()), static_cast<QWidget*>(panel.sizeXField()),
                             static_cast<QWidget*>(panel.exportButton())}) {
      EXPECT_GE(control->height(), control->minimumSizeHint().height()) << control->metaObject()->className();
    }
    for (QLabel* warning : {panel.epsWarning(), panel.svgWarning()}) {
      if (warning->isVisible()) {
        EXPECT_GE(warning->height(), warning->heightForWidth(warning->width())) << warning->text().toStdString();
      }
    }
  }
}

// The tips belong to a document window, which a window manager keeps them in front of: the
// active one when they open, or, opened at launch before any document showed, the first document
// window shown after. A later document does not take them over.
TEST_F(AuxiliaryWindowsTest, TheTipsBelongToTheDocumentWindowTheyOpenFor)
{
  GettingStartedPanel& tips = *panels_->gettingStartedPanel();
  panels_->openQuickHelp();
  ASSERT_TRUE(tips.isVisible());
  ASSERT_NE(tips.windowHandle(), nullptr);
  EXPECT_EQ(tips.windowHandle()->transientParent(), nullptr);

  DocumentWindow& first = newWindow();
  EXPECT_EQ(tips.windowHandle()->transientParent(), first.windowHandle());
  DocumentWindow& second = newWindow();
  EXPECT_EQ(tips.windowHandle()->transientParent(), first.windowHandle());

  tips.close();
  second.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&second, 60000));
  panels_->openQuickHelp();
  EXPECT_EQ(tips.windowHandle()->transientParent(), second.windowHandle());
}

}  // namespace

/*
 * Tests the application's panels: the tips, about, full-screen preview, technical information and
 * node reference windows, plus the web, manual and sample-file commands. The fixture builds on an
 * offscreen application with its own preferences and temporary folder. It swaps the desktop URL
 * opener for a lambda that records every address and answers `desktopOpens`, so tests can check
 * addresses and failure alerts without a browser. Each test drives a panel through its menus,
 * buttons, keys or direct calls, then checks visibility, stored defaults, recorded alerts and
 * captured log lines. Waits poll the event loop with `QTest::qWaitFor` and generous limits,
 * because many changes arrive through queued events.
 */
#include "MorvNode/Interface/ApplicationPanels.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QLayout>
#include <QScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Interface/AboutWindow.h"
#include "MorvNode/Interface/ApplicationMenuExtension.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/MVPreviewContainer.h"
#include "MorvNode/Interface/FeedbackWindow.h"
#include "MorvNode/Interface/FullscreenPreviewPanel.h"
#include "MorvNode/Interface/GettingStartedPanel.h"
#include "MorvNode/Interface/MVDocumentController.h"
#include "MorvNode/Interface/NodeReferenceController.h"
#include "MorvNode/Interface/PreferencesWindow.h"
#include "MorvNode/Editor/NodeEditorView.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/NodeReferencePage.h"
#include "MorvNode/Interface/RenderingInformationView.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "Platform/UserDefaults.h"
#include "Support/ApplicationTest.h"
#include "Support/LogCapture.h"
#include "Support/UiTestSupport.h"

namespace {

using WebLink = ApplicationPanels::WebLink;

// A local TCP port that nobody listens on (found by binding, then closed again).
int closedLocalPort()
{
  // Binding with the zero-initialised address leaves `sin_port` at 0, so the system picks a free
  // loopback port; `getsockname` then reads back which one it chose.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  // `getsockname` takes the buffer size in and writes the stored size back through this value.
  socklen_t length = sizeof(address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  // The port comes back in network byte order, and `ntohs` turns it into the host's integer before
  // it is handed to the report's sources.
  return ntohs(address.sin_port);
}

// The application's panels on an offscreen application with its preferences, its resources from
// the build tree, a document controller, recorded alerts and the addresses handed to the desktop
// recorded (the desktop answers `desktopOpens`).
class ApplicationPanelsTest : public testsupport::ApplicationTest {
protected:
  // Each test gets its own temporary folder, named after the test (for example
  // "panels-TipsPagesWrapAround..."), so stored preferences and files never leak from one test
  // into the next.
  ApplicationPanelsTest()
    : ApplicationTest(std::filesystem::path(testing::TempDir()) /
                      ("panels-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name())))
  {
    // The view factories must be registered before any document window or node reference builds an
    // editor view.
    NodeEditorView::registerViewFactories();
    // The opener captures `this`, so it has to be cleared in the destructor before the fixture's
    // members go away. Returning `desktopOpens` lets a test make every desktop hand-off fail.
    ApplicationPanels::setUrlOpener([this](const QUrl& url) {
      opened.push_back(url);
      return desktopOpens;
    });
  }
  // Teardown runs in a fixed order: the controller and its document windows first, then the
  // panels, then the static hooks. This way no remaining window can reach the recording lambda or
  // the overridden resource folder.
  ~ApplicationPanelsTest() override
  {
    controller_.reset();
    panels_.reset();
    ApplicationPanels::setUrlOpener(nullptr);
    // An empty override sends later tests back to the resources in the build tree.
    MVApplicationResources::setResourceFolderOverride({});
  }

  // A document window with the application's menus.
  DocumentWindow& newWindow()
  {
    // The controller owns the window. The application menus are added here so that tests can find
    // the Help, Window, Node and View menus on it.
    DocumentWindow* window = controller_->newDocument();
    ApplicationMenuExtension::addToWindow(*window);
    return *window;
  }

  // Returns the first action whose visible text matches exactly (including any mnemonic marks), or
  // null when none does. Callers assert on null before using the result.
  static QAction* action(QMenu& menu, const QString& title)
  {
    for (QAction* item : menu.actions()) {
      if (item->text() == title) {
        return item;
      }
    }
    return nullptr;
  }
  // `findChild` matches the menu's object name, not its title, and searches the whole menu bar
  // recursively.
  static QMenu* menu(DocumentWindow& window, const QString& name)
  {
    return window.menuBar()->findChild<QMenu*>(name);
  }

  testsupport::LogCapture log_;
  testsupport::RecordingAlerts alerts_;
  // Created by the default member initialiser, before the constructor body installs the opener.
  std::unique_ptr<ApplicationPanels> panels_ = std::make_unique<ApplicationPanels>();
  // Every address handed to the desktop, in call order. Tests clear it when they need per-step
  // counts.
  std::vector<QUrl> opened;
  // The answer the recording opener gives. A test sets it to false to simulate a desktop that
  // opens nothing.
  bool desktopOpens = true;
};

// The stored page is zero-based and the label is one-based. A stored index of 99 lies beyond any
// real page count, so the panel has to fall back to the first page.
TEST_F(ApplicationPanelsTest, TipsPagesWrapAroundAndAStoredPageOutOfRangeShowsTheFirst)
{
  // Written before the panel opens, so the panel reads it on its first display.
  defaults_->setInteger(GettingStartedPanel::kCurrentPageKey, 99);
  panels_->openQuickHelp();
  GettingStartedPanel& tips = *panels_->gettingStartedPanel();
  ASSERT_TRUE(tips.isVisible());
  const int count = tips.pageCount();
  // With a single page, wrapping could not be told apart from staying put.
  ASSERT_GE(count, 2);
  EXPECT_EQ(tips.pageLabel()->text(), QString("Page 1 / %1").arg(count));
  // A loaded page image shows that the tips document was found among the resources.
  EXPECT_FALSE(tips.pageImage().isNull());

  // Previous on page 1 wraps to the last page. With 5 pages the label reads "Page 5 / 5" and the
  // stored index becomes 4.
  QTest::mouseClick(tips.previousButton(), Qt::LeftButton);
  EXPECT_EQ(tips.pageLabel()->text(), QString("Page %1 / %1").arg(count));
  EXPECT_EQ(defaults_->integerForKey(GettingStartedPanel::kCurrentPageKey), count - 1);
  // Next on the last page wraps back to page 1, and one more Next reaches page 2.
  QTest::mouseClick(tips.nextButton(), Qt::LeftButton);
  EXPECT_EQ(tips.pageLabel()->text(), QString("Page 1 / %1").arg(count));
  QTest::mouseClick(tips.nextButton(), Qt::LeftButton);
  EXPECT_EQ(tips.pageLabel()->text(), QString("Page 2 / %1").arg(count));

  // The check box mirrors the start-up setting both ways.
  EXPECT_TRUE(tips.showAtStartupButton()->isChecked());
  // The box starts checked, so this single click turns the stored start-up setting off.
  QTest::mouseClick(tips.showAtStartupButton(), Qt::LeftButton);
  EXPECT_FALSE(defaults_->boolForKey(GettingStartedPanel::kShowAtStartupKey));

  tips.close();
  EXPECT_FALSE(tips.isVisible());
  // The whole walk through the pages must run without raising any alert.
  EXPECT_TRUE(alerts_.alerts.empty());
}

TEST_F(ApplicationPanelsTest, WindowsOfTheirOwnCloseWithTheCloseKeysAndEscape)
{
  // One factory per window type, so that each key sequence meets a freshly made, open window
  // rather than one already closed by the previous key.
  const struct {
    const char* name;
    std::function<QWidget*()> make;
  } windows[] = {
      {"node reference", [] { return new NodeReferenceController; }},
      {"technical information", [] { return new FeedbackWindow; }},
      {"about", [] { return new AboutWindow; }},
      {"tips", [] { return new GettingStartedPanel; }},
      {"preferences", [] { return new PreferencesWindow; }},
  };
  for (const auto& each : windows) {
    // Both Ctrl+W and Escape are tried on every window.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}) {
      SCOPED_TRACE(std::string(each.name) + " " + keys.toString().toStdString());
      std::unique_ptr<QWidget> window(each.make());
      window->show();
      window->activateWindow();
      // Shortcuts only reach the active window, so the test waits for activation before pressing.
      ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 60000));
      // The keys go to the focus widget when there is one, as a real key press would, and to the
      // window otherwise.
      QTest::keySequence(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.get(), keys);
      // Closing can happen through queued events, so the check polls instead of testing once.
      EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 60000));
    }
  }
}

TEST_F(ApplicationPanelsTest, AWindowOfItsOwnDoesNotOutliveTheLastDocumentWindow)
{
  // The reference left open beside the last document: closing that document is closing the last
  // window that keeps the application, which then quits instead of running on without menus.
  auto reference = std::make_unique<NodeReferenceController>();
  // A plain widget stands in for the last document window, while the reference window stays open
  // beside it.
  auto document = std::make_unique<QWidget>();
  reference->show();
  document->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(document.get(), 60000));
  // Only the application's own loop quits after its last window.
  const bool quits = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(true);
  bool keptRunning = false;
  // A zero-delay timer runs the close only once `exec` has started its loop, so the quit that the
  // close triggers has a loop to end.
  QTimer::singleShot(0, document.get(), [&document] { document->close(); });
  QTimer::singleShot(60000, qApp, [&keptRunning] {  // only a guard: the quit comes first
    keptRunning = true;
    QCoreApplication::quit();
  });
  // Returns either when the application quits after the last window closes, or when the guard
  // fires. `keptRunning` tells the two apart.
  QApplication::exec();
  QApplication::setQuitOnLastWindowClosed(quits);
  EXPECT_FALSE(keptRunning);
}

TEST_F(ApplicationPanelsTest, MissingTipsDocumentIsLoggedAndThePanelStillOpens)
{
  // An empty folder as the resource override means the tips document cannot be found.
  MVApplicationResources::setResourceFolderOverride(folder_);
  std::filesystem::create_directories(folder_);
  panels_->openQuickHelp();
  EXPECT_TRUE(panels_->gettingStartedPanel()->isVisible());
  // The warning must appear exactly once per opening, and the panel must open anyway.
  EXPECT_EQ(log_.count("Warning, could not load gettingStartedPDFImageRep in gettingStartedUpdateImage"), 1);
  panels_->gettingStartedPanel()->close();
}

TEST_F(ApplicationPanelsTest, HelpMenuOpensAndClosesTheAboutPanelWithTheVersion)
{
  DocumentWindow& window = newWindow();
  QMenu* help = menu(window, "Help");
  ASSERT_NE(help, nullptr);
  // Found by its visible title in the Help menu that the menu extension added.
  QAction* about = action(*help, "About Morvalis");
  ASSERT_NE(about, nullptr);
  about->trigger();
  AboutWindow& panel = *panels_->aboutWindow();
  EXPECT_TRUE(panel.isVisible());
  // The version field shows "v " followed by the application version from the resources.
  EXPECT_EQ(panel.versionField()->text(), "v " + QString::fromStdString(MVApplicationResources::applicationVersion()));
  panel.close();
  EXPECT_FALSE(panel.isVisible());
  window.closeWithoutAsking();
}

TEST_F(ApplicationPanelsTest, FullScreenPreviewIsLeftByTheSameCommandAndByEscape)
{
  DocumentWindow& window = newWindow();
  QMenu* windowMenu = menu(window, "Window");
  ASSERT_NE(windowMenu, nullptr);
  QAction* fullscreen = action(*windowMenu, "Full Screen Preview");
  ASSERT_NE(fullscreen, nullptr);
  // The command carries the platform's standard full-screen shortcut.
  EXPECT_EQ(fullscreen->shortcut(), QKeySequence(QKeySequence::FullScreen));

  // The command toggles full screen: the first trigger enters it for this window, and the second
  // leaves it and clears the panel's document.
  fullscreen->trigger();
  FullscreenPreviewPanel& panel = *panels_->fullscreenPreviewPanel();
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.documentWindow(), &window);
  // The panel's title is the document's display name followed by " preview".
  EXPECT_EQ(panel.windowTitle(), window.displayName() + " preview");
  fullscreen->trigger();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_EQ(panel.documentWindow(), nullptr);

  fullscreen->trigger();
  ASSERT_TRUE(panel.isVisible());
  // Escape on the panel leaves full screen just as a second trigger does.
  QTest::keyClick(&panel, Qt::Key_Escape);
  EXPECT_FALSE(panel.isVisible());
  window.closeWithoutAsking();
}

// The document shown full screen is closed (a quit closes the documents first): full screen goes
// with it and the closed window stays closed, so that the quit's closing of the remaining windows
// finds none shown. A close of the panel itself is accepted.
TEST_F(ApplicationPanelsTest, ClosingTheDocumentShownFullScreenLeavesNothingShown)
{
  DocumentWindow& window = newWindow();
  panels_->enterFullscreenPreview(window);
  FullscreenPreviewPanel& panel = *panels_->fullscreenPreviewPanel();
  ASSERT_TRUE(panel.isVisible());
  // `closeWithoutAsking` may delete the window. `QPointer` then becomes null, so the check covers
  // both a deleted and a merely hidden window.
  const QPointer<DocumentWindow> closing(&window);
  window.closeWithoutAsking();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_EQ(panel.documentWindow(), nullptr);
  EXPECT_TRUE(closing == nullptr || !closing->isVisible()) << "the closed document came back";

  DocumentWindow& other = newWindow();
  panels_->enterFullscreenPreview(other);
  ASSERT_TRUE(panel.isVisible());
  // Closing the panel itself is accepted (`close` returns true) and leaves the document window it
  // showed open.
  EXPECT_TRUE(panel.close());
  EXPECT_FALSE(panel.isVisible());
  EXPECT_TRUE(other.isVisible());
  other.closeWithoutAsking();
}

TEST_F(ApplicationPanelsTest, WebLinksOpenTheirPageOrShowTheBrowserAlert)
{
  // Every link is tried twice: once with a desktop that opens it and once with one that fails.
  for (const bool opens : {true, false}) {
    // Casting each integer from 0 up to `SocialMedia` walks the enumeration's values in order.
    for (int index = 0; index <= static_cast<int>(WebLink::SocialMedia); ++index) {
      const auto link = static_cast<WebLink>(index);
      const ApplicationPanels::WebLinkInfo& info = ApplicationPanels::webLinkInfo(link);
      SCOPED_TRACE(std::string(info.title) + (opens ? " opens" : " fails"));
      desktopOpens = opens;
      // Both records are cleared on every pass, so the counts below belong to this link alone.
      opened.clear();
      alerts_.alerts.clear();
      panels_->openWebLink(link);
      // The opener is called exactly once whether or not it succeeds. The alert is shown only
      // after the desktop has answered.
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened.front(), QUrl(QString::fromUtf8(info.address)));
      if (opens) {
        EXPECT_TRUE(alerts_.alerts.empty());
      } else {
        ASSERT_EQ(alerts_.alerts.size(), 1u);
        EXPECT_EQ(alerts_.alerts.front().first, "Error launching web browser");
        // On failure the alert's text is the link's failure text, one space, then its failure
        // address.
        EXPECT_EQ(alerts_.alerts.front().second, std::string(info.failureText) + " " + info.failureAddress);
      }
    }
  }
}

TEST_F(ApplicationPanelsTest, ManualAndSampleFilesOpenFromTheResourcesOrAlert)
{
  // With the build tree's resources, the manual opens as a local file that really exists at the
  // expected path under the resources.
  panels_->openManual();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened.front().isLocalFile());
  EXPECT_TRUE(std::filesystem::is_regular_file(opened.front().toLocalFile().toStdString()));
  EXPECT_TRUE(opened.front().toLocalFile().endsWith("Application folder files/Morvalis 3 Manual.pdf"));

  // There, but nothing opens it: the alert says so, instead of calling them missing.
  desktopOpens = false;
  panels_->openManual();
  panels_->openSampleFiles();
  // The manual and the sample files each raise one alert, in call order. Their text reports that
  // no application opened the item, not that it is missing.
  ASSERT_EQ(alerts_.alerts.size(), 2u);
  EXPECT_EQ(alerts_.alerts[0].first, "Could not open manual");
  EXPECT_NE(alerts_.alerts[0].second.find("Morvalis 3 Manual.pdf', but no application"), std::string::npos);
  EXPECT_EQ(alerts_.alerts[1].first, "Could not open sample files folder");
  EXPECT_NE(alerts_.alerts[1].second.find("Sample files', but no application"), std::string::npos);
  alerts_.alerts.clear();
  // Restored so that the next part tests missing files rather than a failing desktop.
  desktopOpens = true;

  // An empty resource folder: neither the manual nor the sample files exist.
  MVApplicationResources::setResourceFolderOverride(folder_);
  std::filesystem::create_directories(folder_);
  opened.clear();
  panels_->openManual();
  panels_->openSampleFiles();
  // Missing files never reach the desktop. Only alerts and log warnings result, one of each per
  // item.
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(alerts_.alerts.size(), 2u);
  EXPECT_EQ(alerts_.alerts[0].first, "Could not open manual");
  // The sample-files alert uses "find" where the manual's uses "open", which is how the two cases
  // are told apart.
  EXPECT_EQ(alerts_.alerts[1].first, "Could not find sample files folder");
  EXPECT_EQ(log_.count("WARNING, failed to open manual file at: Application folder files/Morvalis 3 Manual.pdf"), 1);
  EXPECT_EQ(log_.count("WARNING, failed to open sample files folder at: Application folder files/Sample files"), 1);

  // A click on a notification without user information shows the sample files.
  std::filesystem::create_directories(folder_ / "Application folder files" / "Sample files");
  // A notification whose last two fields are empty falls through to opening the sample files
  // folder, which now exists under the override.
  panels_->notificationActivated({"Export finished", "", {}});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened.front().toLocalFile().endsWith("Sample files"));
}

TEST_F(ApplicationPanelsTest, GridSnapItemTogglesTheStoredSettingAndFollowsIt)
{
  DocumentWindow& window = newWindow();
  QMenu* nodeMenu = window.menuNamed("Node");
  ASSERT_NE(nodeMenu, nullptr);
  QAction* gridSnap = nodeMenu->findChild<QAction*>("gridSnapMenuItem");
  ASSERT_NE(gridSnap, nullptr);
  // A fresh preferences folder starts with grid snapping off.
  ASSERT_FALSE(defaults_->boolForKey("Snap nodes to grid"));
  // Each trigger flips the stored setting, and the item's check mark follows it.
  gridSnap->trigger();
  EXPECT_TRUE(defaults_->boolForKey("Snap nodes to grid"));
  EXPECT_TRUE(gridSnap->isChecked());
  gridSnap->trigger();
  EXPECT_FALSE(defaults_->boolForKey("Snap nodes to grid"));
  // Changed elsewhere: the mark follows when the menu opens.
  defaults_->setBool("Snap nodes to grid", true);
  // Emitting `aboutToShow` does what opening the menu would: the mark is read again from the
  // stored setting that was changed outside the menu.
  emit nodeMenu->aboutToShow();
  EXPECT_TRUE(gridSnap->isChecked());
  window.closeWithoutAsking();
}

TEST_F(ApplicationPanelsTest, RenderingInformationItemShowsTheStatisticsAndFollowsTheView)
{
  DocumentWindow& window = newWindow();
  QMenu* viewMenu = window.menuNamed("View");
  ASSERT_NE(viewMenu, nullptr);
  QAction* toggle = viewMenu->findChild<QAction*>("renderingInfoToggleMenuItem");
  auto* information = window.findChild<RenderingInformationView*>("renderingInformationView");
  ASSERT_NE(toggle, nullptr);
  ASSERT_NE(information, nullptr);
  // The statistics view starts hidden in a new document window.
  EXPECT_TRUE(information->isHidden());
  // Between the preview and its control strip (the drag-edit strip lies above the preview).
  const QLayout* layout = window.previewContainer().layout();
  ASSERT_NE(layout, nullptr);
  // `indexOf` gives -1 for a widget outside the layout, so a view placed anywhere other than
  // directly after the scroll area fails here.
  EXPECT_EQ(layout->indexOf(information), layout->indexOf(&window.previewContainer().scrollArea()) + 1);
  // The node controller writes its statistics into this same view.
  EXPECT_EQ(window.document().nodeController().statisticsPanel(), information);
  toggle->trigger();
  EXPECT_FALSE(information->isHidden());
  EXPECT_TRUE(toggle->isChecked());
  // Once shown, the view's text includes the generation statistics.
  EXPECT_TRUE(information->text().contains("generation")) << information->text().toStdString();
  // Hidden directly rather than through the menu, so the next step checks that the item re-syncs
  // when the menu opens.
  information->hide();
  emit viewMenu->aboutToShow();
  EXPECT_FALSE(toggle->isChecked());
  window.closeWithoutAsking();
}

TEST_F(ApplicationPanelsTest, TechnicalInformationCompletesWithoutANetworkAndCopiesAndMailsIt)
{
  DocumentWindow& window = newWindow();
  FeedbackWindow& feedback = *panels_->feedbackWindow();
  // Both servers point at the closed local port with a half-second timeout, so the network checks
  // fail quickly and the report still completes.
  TechnicalInformationReport::Sources sources = FeedbackWindow::defaultSources(ApplicationPanels::openDocumentsSection());
  const int port = closedLocalPort();
  sources.serverHost = "127.0.0.1";
  sources.serverPort = port;
  sources.secondServerHost = "127.0.0.1";
  sources.secondServerPort = port;
  sources.networkTimeout = 0.5;
  feedback.openFeedbackDialogue("Morvalis 3 feedback", sources);
  EXPECT_TRUE(feedback.isVisible());
  // Gathering runs asynchronously: the window is visible and still gathering right after opening.
  EXPECT_TRUE(feedback.isGathering());
  ASSERT_TRUE(QTest::qWaitFor([&feedback] { return !feedback.isGathering(); }, 60000));
  // The loading label hides once gathering ends.
  EXPECT_TRUE(feedback.loadingLabel()->isHidden());
  const QString text = feedback.text();
  // The report must hold every section heading, the open untitled document, and the warnings for
  // both unreachable servers.
  for (const char* part : {"----- Application and system details -----", "Morvalis v",
                           "----- Open document information -----\nNew untitled document\n",
                           "WARNING: Problem contacting 127.0.0.1 server.", "Proxy server also unreachable.",
                           "----- Installation status -----", "Console messages"}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
  }

  // Copy puts the exact report text on the clipboard.
  QTest::mouseClick(feedback.copyButton(), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), text);
  // Email hands a single mailto address to the desktop opener.
  QTest::mouseClick(feedback.emailButton(), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened.front().scheme(), "mailto");
  const QString mail = opened.front().toString(QUrl::FullyEncoded);
  // The subject is percent-encoded, with spaces as %20, and the body follows it.
  EXPECT_TRUE(mail.startsWith("mailto:support@oradel.example?subject=Morvalis%203%20feedback&body=")) << mail.toStdString();
  // The body survives the link unchanged (it is short enough here), line breaks and all.
  const QString body = QUrl::fromPercentEncoding(mail.section("&body=", 1).toUtf8());
  EXPECT_EQ(body, text);

  feedback.close();
  EXPECT_FALSE(feedback.isVisible());
  window.closeWithoutAsking();
}

TEST_F(ApplicationPanelsTest, NodeReferenceShowsTheTypeOfADocumentAndItsSampleLinksOpenDocuments)
{
  // Opening help for a type selects it in the reference and builds a demo node of that class, in
  // reference mode with a fixed node id.
  panels_->showHelpForNodeType("RepeatRadialNode");
  NodeReferenceController& reference = *panels_->nodeReferenceController();
  ASSERT_TRUE(reference.isVisible());
  EXPECT_EQ(reference.selectedNodeType(), "RepeatRadialNode");
  ASSERT_NE(reference.demoNode(), nullptr);
  EXPECT_EQ(reference.demoNode()->className(), "RepeatRadialNode");
  EXPECT_TRUE(reference.demoNode()->referenceMode());
  EXPECT_EQ(reference.demoNode()->nodeId(), "Reference Demo Node");
  const QString page = reference.pageView()->toHtml();
  // The page lists the sample files that use the selected type.
  EXPECT_TRUE(page.contains("Sample files using with this node")) << page.toStdString();

  // Choosing another type replaces the demo node.
  reference.nodeHelpSelectItemForNodeType("ElementShapeNode");
  ASSERT_NE(reference.demoNode(), nullptr);
  EXPECT_EQ(reference.demoNode()->className(), "ElementShapeNode");
  // The node array still holds one node, so the old demo node was removed rather than kept beside
  // the new one.
  EXPECT_EQ(reference.nodeController().nodeArray().size(), 1u);

  // Assumes the catalogue lists at least one sample that uses this type.
  const std::vector<MVSampleFileCatalogue::Record> samples = reference.sampleFiles().sampleFilesUsingNodeType("ElementShapeNode");
  ASSERT_FALSE(samples.empty());
  const QString before = reference.pageView()->toHtml();
  // A link carrying the sample's percent-encoded path opens that file as a document and leaves the
  // page unchanged.
  reference.linkActivated(QUrl(QString::fromStdString("xxxx://" + NodeReferencePage::percentEncodedPath(samples.front().path.string()))));
  // The sample is read off the main thread; its window opens once the read arrives.
  DocumentWindow* sampleWindow = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (sampleWindow = controller_->windowForPath(samples.front().path.string())) != nullptr; }, 60000));
  EXPECT_EQ(reference.pageView()->toHtml(), before);
  // Other links go to the desktop.
  reference.linkActivated(QUrl("https://www.oradel.example/"));
  EXPECT_EQ(opened.size(), 1u);

  sampleWindow->closeWithoutAsking();
  reference.close();
  EXPECT_FALSE(reference.isVisible());
  EXPECT_TRUE(alerts_.alerts.empty());
}

// The demo box is whole in its pane and in its middle, for a short box and a tall one, and stays
// in the middle when the window is made wider.
TEST_F(ApplicationPanelsTest, NodeReferenceDemoBoxIsWholeAndCentredInItsPane)
{
  // Converts the demo node's frame from canvas coordinates to viewport coordinates: first it
  // subtracts the canvas origin on both axes, then the visible origin of the scroll.
  auto boxInPane = [](NodeReferenceController& reference) {
    const NodeEditorView& view = *reference.demoView();
    return view.nodeFrame(reference.demoNode())
        .translated(-NodeEditorView::kCanvasOrigin, -NodeEditorView::kCanvasOrigin)
        .translated(-view.visibleOrigin());
  };
  auto expectWholeAndCentred = [&boxInPane](NodeReferenceController& reference) {
    // Pending layout and refit events run before anything is measured.
    QCoreApplication::processEvents();
    const QRectF box = boxInPane(reference);
    const QRectF pane(QPointF(0, 0), QSizeF(reference.demoView()->viewport()->size()));
    EXPECT_TRUE(pane.contains(box)) << "box " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height()
                                    << " in " << pane.width() << "x" << pane.height();
    // The box's centre must be within one pixel of the pane's centre on each axis.
    EXPECT_NEAR(box.center().x(), pane.center().x(), 1.0);
    EXPECT_NEAR(box.center().y(), pane.center().y(), 1.0);
  };
  panels_->showHelpForNodeType("ElementShapeNode");
  NodeReferenceController& reference = *panels_->nodeReferenceController();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&reference, 60000));
  // The list ends on the type it began with, so switching back after a tall box must centre the
  // short box again.
  for (const char* type : {"ElementShapeNode", "RepeatGridNode", "ArtboardNode", "ElementShapeNode"}) {
    SCOPED_TRACE(type);
    panels_->showHelpForNodeType(type);
    ASSERT_NE(reference.demoNode(), nullptr);
    expectWholeAndCentred(reference);
  }
  // Widening the window by 300 pixels must re-centre the box horizontally.
  reference.resize(reference.width() + 300, reference.height());
  expectWholeAndCentred(reference);
  reference.close();
}

// Every type's demo box shows down to its last row: whole in its pane, or, taller than the pane
// may be, from its top with a scroll bar that reaches its bottom (the Text box's "Stroke" row was
// cut off).
TEST_F(ApplicationPanelsTest, NodeReferenceDemoBoxOfEveryTypeShowsDownToItsLastRow)
{
  panels_->showHelpForNodeType("ElementShapeNode");
  NodeReferenceController& reference = *panels_->nodeReferenceController();
  // Uses the default wait limit of `qWaitForWindowExposed`.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&reference));
  NodeEditorView& view = *reference.demoView();
  const auto settle = [] {
    // Four rounds of posted and ordinary events give the box's own layout and the pane's refit
    // time to settle.
    for (int pass = 0; pass < 4; ++pass) {  // the box's own layout, then the pane's refit
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  };
  const auto boxInPane = [&reference, &view] {
    return view.nodeFrame(reference.demoNode())
        .translated(-NodeEditorView::kCanvasOrigin, -NodeEditorView::kCanvasOrigin)
        .translated(-view.visibleOrigin());
  };
  std::vector<QTreeWidgetItem*> rows;
  QTreeWidget& outline = *reference.outlineView();
  // Only top-level rows and their direct children are collected, which matches the outline's two
  // levels.
  for (int top = 0; top < outline.topLevelItemCount(); ++top) {
    QTreeWidgetItem* item = outline.topLevelItem(top);
    rows.push_back(item);
    for (int child = 0; child < item->childCount(); ++child) {
      rows.push_back(item->child(child));
    }
  }
  int types = 0;
  for (QTreeWidgetItem* row : rows) {
    // Category rows cannot be selected and are skipped. So are selectable rows that yield no type.
    if (!(row->flags() & Qt::ItemIsSelectable)) {
      continue;
    }
    outline.setCurrentItem(row);
    const std::string type = reference.selectedNodeType();
    if (type.empty()) {
      continue;
    }
    SCOPED_TRACE(type);
    ++types;
    ASSERT_NE(reference.demoNode(), nullptr);
    ASSERT_EQ(reference.demoNode()->className(), type);
    settle();
    const double paneHeight = view.viewport()->height();
    QRectF box = boxInPane();
    // The top is checked before any scrolling, because a box taller than the pane must still show
    // from its top.
    EXPECT_GE(box.top(), 0.0) << "the box's top is cut";
    // A box that overruns the pane needs a visible vertical scroll bar. Scrolling to its maximum
    // must then bring the box's bottom inside the pane.
    if (box.bottom() > paneHeight) {
      QScrollBar& scroll = *view.verticalScrollBar();
      ASSERT_TRUE(scroll.isVisible()) << "box " << box.height() << " high in a pane of " << paneHeight
                                      << " that does not scroll";
      scroll.setValue(scroll.maximum());
      settle();
      box = boxInPane();
    }
    EXPECT_LE(box.bottom(), paneHeight) << "box " << box.y() << "+" << box.height() << " in a pane of " << paneHeight;
  }
  // More than 30 checked types show that the walk really covered the outline, rather than passing
  // over empty rows.
  EXPECT_GT(types, 30);
  reference.close();
}

// A page read down to its end and rebuilt for the same demo node (a demo parameter changed)
// keeps the reader's place; the page of another type chosen then opens at its top.
TEST_F(ApplicationPanelsTest, NodeReferencePageOfANewlyChosenTypeOpensAtItsTop)
{
  panels_->showHelpForNodeType("RepeatRadialNode");
  NodeReferenceController& reference = *panels_->nodeReferenceController();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&reference, 60000));
  // At a height of 480, every page used here is longer than its view, so there is always a place
  // to scroll to.
  reference.resize(reference.width(), 480);  // every page longer than the part left to it
  QScrollBar& scroll = *reference.pageView()->verticalScrollBar();
  // Each type differs from the one shown before it (RepeatRadialNode first, then ElementShapeNode
  // and RepeatGridNode), so every selection is a change of type.
  for (const char* type : {"ElementShapeNode", "RepeatGridNode", "RepeatRadialNode"}) {
    SCOPED_TRACE(type);
    QCoreApplication::processEvents();
    ASSERT_GT(scroll.maximum(), 0) << "the page must be longer than its view";
    scroll.setValue(scroll.maximum());
    const int place = scroll.value();
    // Rebuilding the page for the same demo node must keep the scroll position at the end.
    reference.updateNodeReferenceText();
    EXPECT_EQ(scroll.value(), place);

    reference.nodeHelpSelectItemForNodeType(type);
    ASSERT_EQ(reference.demoNode()->className(), type);
    QCoreApplication::processEvents();
    // After a new type is chosen and its page laid out, the view is back at its top.
    EXPECT_EQ(scroll.value(), 0);
  }
  reference.close();
}

TEST_F(ApplicationPanelsTest, NodeReferenceOutlineHoldsTheMenuItemsTheArtboardFirst)
{
  panels_->showHelpForNodeType("ElementShapeNode");
  NodeReferenceController& reference = *panels_->nodeReferenceController();
  const QTreeWidget& outline = *reference.outlineView();
  // At least two rows are needed: the lone Artboard row and the first category.
  ASSERT_GT(outline.topLevelItemCount(), 1);
  // A node type without a category is a row of its own, which can be chosen.
  const QTreeWidgetItem& artboard = *outline.topLevelItem(0);
  EXPECT_EQ(artboard.text(0), "Artboard Node");
  EXPECT_EQ(artboard.childCount(), 0);
  EXPECT_TRUE(artboard.flags() & Qt::ItemIsSelectable);
  EXPECT_EQ(outline.topLevelItem(1)->text(0), "Element nodes");
  // A category row only groups types and cannot itself be selected.
  EXPECT_FALSE(outline.topLevelItem(1)->flags() & Qt::ItemIsSelectable);

  // Switching between a top-level row and a row inside a category, in both directions, selects the
  // type and rebuilds the demo node each time.
  for (const char* type : {"ArtboardNode", "RepeatGridNode", "ArtboardNode"}) {
    panels_->showHelpForNodeType(type);
    EXPECT_EQ(reference.selectedNodeType(), type);
    ASSERT_NE(reference.demoNode(), nullptr);
    EXPECT_EQ(reference.demoNode()->className(), type);
  }
  reference.close();
}

}  // namespace

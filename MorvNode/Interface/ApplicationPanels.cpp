/*
 * Holds the application's single-instance windows and carries out the Help and Window commands of
 * every document window. The constructor registers the instance as the shared one and as the
 * handler for activated desktop notifications, and the destructor deletes whichever panels exist
 * and undoes both registrations. Panels are created on first use by their accessors. Methods that
 * only forward to a panel leave it uncreated when it does not exist yet. Files, folders, web pages
 * and mail all open through `openUrl`, which a replaceable opener can answer instead of the
 * desktop. Failures are logged and/or shown in alerts whose texts come from fixed tables. The
 * feedback report gathers a short description of each open document.
 */
#include "MorvNode/Interface/ApplicationPanels.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Interface/AboutWindow.h"
#include "MorvNode/Interface/DesktopNotificationCenter.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/FeedbackWindow.h"
#include "MorvNode/Interface/MVDocumentController.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Document/MVDocument.h"
#include "Platform/Format.h"
#include "MorvNode/Interface/FullscreenPreviewPanel.h"
#include "MorvNode/Interface/GettingStartedPanel.h"
#include "MorvNode/Interface/NodeReferenceController.h"
#include "Platform/UserDefaults.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// Set by the constructor and cleared only by the destructor of that same instance. While it is
// null, `shared()` returns null and the menu commands do nothing.
ApplicationPanels* sharedPanels = nullptr;

ApplicationPanels::UrlOpener& urlOpener()
{
  // A function-local static, built on first use and empty by default, so `openUrl` falls back to
  // the desktop until an opener is set.
  static ApplicationPanels::UrlOpener opener;
  return opener;
}

// Relative names looked up through `MVApplicationResources`. They are also logged as is when the
// lookup finds nothing.
constexpr const char* kManualPath = "Application folder files/Morvalis 3 Manual.pdf";
constexpr const char* kSampleFilesPath = "Application folder files/Sample files";

// The maker's site. The addresses complete the alerts' texts as well.
constexpr const char* kSite = "https://www.oradel.example/";
constexpr const char* kProductPage = "https://www.oradel.example/morvalis/";
constexpr const char* kSupportPage = "https://www.oradel.example/support/";
constexpr const char* kSupportText = "There was a problem launching your web browser. To access support go to";

// `webLinkInfo` indexes this table by the `WebLink` value, so the order of the entries must match
// the order of the enum. Each entry gives the menu title, the address to open, the failure text,
// and the address appended to that failure text.
const std::array<ApplicationPanels::WebLinkInfo, 10> kWebLinks = {{
    {"Tutorial Videos", "https://video.oradel.example/morvalis-tutorials",
     "There was a problem launching your web-browser to go to the videos, you should find a link to them at",
     kProductPage},
    {"Morvalis Web Page", kProductPage,
     "There was a problem launching your web-browser to go to the product page, you should find a link to them at",
     kSite},
    {"Oradel Products", "https://www.oradel.example/products/",
     "There was a problem launching your web-browser to go to the products pages, you should find a link to them at",
     kSite},
    {"Oradel Website", kSite, "There was a problem launching your web browser, visit our website at", kSite},
    {"Privacy Policy", "https://www.oradel.example/privacy/", kSupportText, kSupportPage},
    {"License Information", "https://www.oradel.example/morvalis/license/", kSupportText, kSupportPage},
    {"Support", kSupportPage, kSupportText, kSupportPage},
    {"Version History", "https://www.oradel.example/morvalis/versions/",
     "There was a problem launching your web-browser to go to version history pages, you should find a link to them at",
     kProductPage},
    {"Future Development Plans...", "https://www.oradel.example/morvalis/development/",
     "There was a problem launching your web-browser to go to the development pages, you should find a link to them at",
     kProductPage},
    {"Oradel on Social Media", "https://social.oradel.example/oradel",
     "There was a problem launching your web browser to go", "https://social.oradel.example/oradel Oradel twitter page"},
}};

}  // namespace

ApplicationPanels::ApplicationPanels()
{
  // The most recently constructed instance becomes the shared one.
  sharedPanels = this;
  DesktopNotificationCenter::setActivationHandler(
      [this](const MVUserNotificationCenter::Notification& notification) { notificationActivated(notification); });
}

ApplicationPanels::~ApplicationPanels()
{
  // Deleting a null pointer does nothing, so panels that were never opened are simply skipped.
  delete gettingStartedPanel_.data();
  delete aboutWindow_.data();
  delete fullscreenPreviewPanel_.data();
  delete feedbackWindow_.data();
  delete nodeReferenceController_.data();
  // This is cleared first because the registered lambda captured `this`.
  DesktopNotificationCenter::setActivationHandler(nullptr);
  // The pointer is cleared only when it still points here, so an instance registered later stays
  // shared.
  if (sharedPanels == this) {
    sharedPanels = nullptr;
  }
}

ApplicationPanels* ApplicationPanels::shared()
{
  return sharedPanels;
}

void ApplicationPanels::setUrlOpener(UrlOpener opener)
{
  urlOpener() = std::move(opener);
}

bool ApplicationPanels::openUrl(const QUrl& url)
{
  // A set opener answers in place of the desktop, and its result is what callers treat as
  // "opened".
  if (urlOpener()) {
    return urlOpener()(url);
  }
  return QDesktopServices::openUrl(url);
}

// ---- Panels ----

GettingStartedPanel* ApplicationPanels::gettingStartedPanel()
{
  if (!gettingStartedPanel_) {
    // The panel is created without a parent, so it lives until the destructor deletes it.
    gettingStartedPanel_ = new GettingStartedPanel;
  }
  return gettingStartedPanel_;
}

AboutWindow* ApplicationPanels::aboutWindow()
{
  if (!aboutWindow_) {
    aboutWindow_ = new AboutWindow;
  }
  return aboutWindow_;
}

FullscreenPreviewPanel* ApplicationPanels::fullscreenPreviewPanel()
{
  if (!fullscreenPreviewPanel_) {
    fullscreenPreviewPanel_ = new FullscreenPreviewPanel;
  }
  return fullscreenPreviewPanel_;
}

void ApplicationPanels::openQuickHelp()
{
  // In front of the document window it is opened for: the active one, else the newest.
  QWidget* over = qobject_cast<DocumentWindow*>(QApplication::activeWindow());
  // With no active document window, the loop keeps overwriting `over`, so the last visible window
  // in the controller's list wins. `over` stays null when there is no controller or no visible
  // window.
  if (over == nullptr) {
    if (const MVDocumentController* documents = MVDocumentController::shared()) {
      for (const QPointer<DocumentWindow>& window : documents->documentWindows()) {
        if (window && window->isVisible()) {
          over = window;
        }
      }
    }
  }
  gettingStartedPanel()->openQuickHelp(over);
}

void ApplicationPanels::documentWindowShown(DocumentWindow& window)
{
  // Forwards only to a panel that already exists; it never creates one.
  if (gettingStartedPanel_) {
    gettingStartedPanel_->documentWindowShown(window);
  }
}

void ApplicationPanels::openAbout()
{
  aboutWindow()->openAbout();
}

void ApplicationPanels::enterFullscreenPreview(DocumentWindow& window)
{
  fullscreenPreviewPanel()->enterFullscreenPreview(window);
}

void ApplicationPanels::exitFullscreenPreview()
{
  // Leaving full screen needs no panel when none was ever created.
  if (fullscreenPreviewPanel_) {
    fullscreenPreviewPanel_->exitFullscreenPreview();
  }
}

// ---- Node reference ----

NodeReferenceController* ApplicationPanels::nodeReferenceController()
{
  if (!nodeReferenceController_) {
    nodeReferenceController_ = new NodeReferenceController;
  }
  return nodeReferenceController_;
}

void ApplicationPanels::openNodeReference()
{
  nodeReferenceController()->openNodeReference();
}

void ApplicationPanels::showHelpForNodeType(const std::string& nodeClassName)
{
  NodeReferenceController* reference = nodeReferenceController();
  // The entry is selected before the reference opens, so it opens already showing that node type.
  reference->nodeHelpSelectItemForNodeType(nodeClassName);
  reference->openNodeReference();
}

// ---- Resources ----

namespace {

// What the user is told when a resource of the application does not open.
struct ResourceAlert {
  const char* title;
  std::string text;
};

// Opens `path` (nullopt: not found) with the desktop; otherwise logs `failure` with where it was
// looked for and shows `notOpened` when it is there, `missing` when it is not.
void openResource(const std::optional<std::filesystem::path>& path, std::string_view lookedFor, const char* failure,
                  const ResourceAlert& notOpened, const ResourceAlert& missing)
{
  // A nullopt path skips the opening attempt altogether. A successful open returns without logging
  // anything.
  if (path && ApplicationPanels::openUrl(QUrl::fromLocalFile(QString::fromStdString(path->string())))) {
    return;
  }
  // The log records the full path when the resource was found, and otherwise the relative name
  // that was looked up.
  FeedbackManager::log(failure, path ? path->string() : std::string(lookedFor));
  // A file that is there but that nothing on this computer opened is not called missing: that
  // would send the user to install again for nothing.
  const ResourceAlert& alert = path ? notOpened : missing;
  FeedbackManager::showNSAlert(alert.title, alert.text);
}

}  // namespace

void ApplicationPanels::openManual()
{
  const std::optional<std::filesystem::path> path = MVApplicationResources::pathForResource(kManualPath);
  // The formatted path appears only in the `notOpened` alert, and `openResource` chooses that
  // alert only when `path` is set.
  openResource(path, kManualPath, "WARNING, failed to open manual file at: %@",
               {"Could not open manual",
                pf::format("The manual is at '%@', but no application on this computer opened it. Install a viewer "
                           "for PDF files, or open the file from your file manager.",
                           path ? path->string() : std::string())},
               {"Could not open manual",
                "Could not find the manual file 'Morvalis 3 Manual.pdf' in the application bundle. Please install the "
                "latest version of Morvalis again, from the package you installed it from or from our web site."});
}

void ApplicationPanels::openSampleFiles()
{
  const std::optional<std::filesystem::path> path = MVApplicationResources::pathForResourceFolder(kSampleFilesPath);
  openResource(path, kSampleFilesPath, "WARNING, failed to open sample files folder at: %@",
               {"Could not open sample files folder",
                pf::format("The sample files are in '%@', but no application on this computer opened the folder. "
                           "Choose File > Open and go to that folder to open them.",
                           path ? path->string() : std::string())},
               {"Could not find sample files folder",
                "Could not find the 'Sample files' in the Morvalis application bundle. Please install the latest "
                "version of Morvalis again, from the package you installed it from or from our web site."});
}

// ---- Web pages ----

const ApplicationPanels::WebLinkInfo& ApplicationPanels::webLinkInfo(WebLink link)
{
  // The enum value becomes the table index. `at` throws `std::out_of_range` for any value of 10 or
  // more.
  return kWebLinks.at(static_cast<std::size_t>(link));
}

void ApplicationPanels::openWebLink(WebLink link)
{
  const WebLinkInfo& info = webLinkInfo(link);
  if (openUrl(QUrl(QString::fromUtf8(info.address)))) {
    return;
  }
  // The alert reads as the entry's failure text, a space, then the fallback address.
  FeedbackManager::showNSAlert("Error launching web browser",
                               std::string(info.failureText) + " " + info.failureAddress);
}

// ---- Toggles ----

void ApplicationPanels::toggleGridSnap(bool currentlyChecked)
{
  // Stores the opposite of the state passed in, so callers pass the state from before the toggle.
  pf::UserDefaults::standard().setBool("Snap nodes to grid", !currentlyChecked);
}

bool ApplicationPanels::gridSnapChecked()
{
  return pf::UserDefaults::standard().boolForKey("Snap nodes to grid");
}

// ---- Feedback ----

FeedbackWindow* ApplicationPanels::feedbackWindow()
{
  if (!feedbackWindow_) {
    feedbackWindow_ = new FeedbackWindow;
  }
  return feedbackWindow_;
}

void ApplicationPanels::sendFeedback()
{
  // Over the window the command came from, which has the keyboard again once it is answered.
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(QStringLiteral("Feedback technical information"));
  box.setText(QStringLiteral("Feedback technical information"));
  box.setInformativeText(
      QStringLiteral("To report a problem click below to show some useful technical information. To send some other "
                     "comment or idea, you can go ahead and e-mail directly.\n\nIf you want to submit ideas or give "
                     "feedback for future development, also check out the 'Future development plans...'-item in the "
                     "Help menu.\n"));
  QPushButton* mail = box.addButton(QStringLiteral("Send e-mail"), QMessageBox::AcceptRole);
  QPushButton* report = box.addButton(QStringLiteral("Show technical information"), QMessageBox::ActionRole);
  box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  // `exec` blocks until a button is pressed. Cancel, or closing the box, matches neither button
  // below, so nothing happens.
  box.exec();
  if (box.clickedButton() == mail) {
    QByteArray link = QByteArray("mailto:") + TechnicalInformationReport::kSupportAddress;
    // The subject is percent-encoded, so its spaces become `%20` and the link parses under
    // `StrictMode`.
    link += "?subject=" + QUrl::toPercentEncoding(QStringLiteral("Morvalis 3 feedback"));
    openUrl(QUrl::fromEncoded(link, QUrl::StrictMode));
  } else if (box.clickedButton() == report) {
    showTechnicalInformation();
  }
}

std::string ApplicationPanels::openDocumentsSection()
{
  std::vector<TechnicalInformationReport::OpenDocument> documents;
  if (MVDocumentController* controller = MVDocumentController::shared()) {
    for (const QPointer<DocumentWindow>& window : controller->documentWindows()) {
      // Windows that have already been destroyed read as null here and are skipped.
      if (!window) {
        continue;
      }
      MVDocument& document = window->document();
      MVNodeController& graph = document.nodeController();
      TechnicalInformationReport::OpenDocument entry;
      // A document that was never saved has no file URL and leaves `fileName` empty.
      if (document.fileURL()) {
        entry.fileName = document.fileURL()->filename().string();
      }
      // Sizes are cast to `long` to match `%ld`. Example: 12 nodes, 15 connections, an 800 by 600
      // artboard and no version give "12 nodes, 15 connections, artboard 800 x 600, file version
      // [none]".
      entry.description = pf::format("%ld nodes, %ld connections, artboard %g x %g, file version %@",
                                     static_cast<long>(graph.nodeArray().size()),
                                     static_cast<long>(graph.connectionArray().size()), graph.artboardSize().width,
                                     graph.artboardSize().height,
                                     document.fileVersion().empty() ? "[none]" : document.fileVersion());
      documents.push_back(std::move(entry));
    }
  }
  return TechnicalInformationReport::openDocumentsSection(documents);
}

void ApplicationPanels::showTechnicalInformation()
{
  // The open-documents section is built at the moment the window opens, so it reflects the
  // documents open right then.
  feedbackWindow()->openFeedbackDialogue(QStringLiteral("Morvalis 3 feedback"),
                                         FeedbackWindow::defaultSources(openDocumentsSection()));
}

void ApplicationPanels::notificationActivated(const MVUserNotificationCenter::Notification& notification)
{
  // A notification without user info opens the sample files. Every other notification goes to
  // `DesktopNotificationCenter`.
  if (notification.userInfo.empty()) {
    openSampleFiles();
    return;
  }
  DesktopNotificationCenter::notificationActivated(notification);
}

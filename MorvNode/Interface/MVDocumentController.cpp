#include "MorvNode/Interface/MVDocumentController.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Interface/ApplicationPanels.h"
#include "MorvNode/Interface/DocumentDrops.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "MorvNode/Interface/MVPreviewView.h"
#include "MorvNode/Interface/PreferencesWindow.h"
#include "Platform/UserDefaults.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/RandomSource/RandomSource.h"

namespace {

MVDocumentController* sharedController = nullptr;

// Where the recent documents are kept in the user defaults, newest first.
constexpr const char* kRecentDocumentsKey = "Recent Documents";
constexpr int kMaxRecentDocuments = 10;

std::string canonicalPath(const std::string& path)
{
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

}  // namespace

MVDocumentController::MVDocumentController()
  : randomSource_(std::make_unique<RandomSource>(123456789))
{
  sharedController = this;
  // Quit from any window of the application asks the documents as Quit from theirs does.
  InterfaceHelper::setQuitCommand([this] { return quit(); });
  InterfaceHelper::returnKeyboardFromDialogs();
  // A document dropped on any of the windows opens as from the open command.
  if (QCoreApplication* application = QCoreApplication::instance()) {
    drops_ = std::make_unique<DocumentDrops>(*this);
    application->installEventFilter(drops_.get());
  }
}

MVDocumentController::~MVDocumentController()
{
  // Waits for the reads under way; their arrivals, posted to this object, are dropped with it.
  reads_.clear();
  InterfaceHelper::setQuitCommand(nullptr);
  for (const QPointer<DocumentWindow>& window : windows_) {
    delete window.data();
  }
  for (const QPointer<DocumentWindow>& window : closedWindows_) {
    delete window.data();
  }
  delete preferencesWindow_.data();
  if (sharedController == this) {
    sharedController = nullptr;
  }
}

MVDocumentController* MVDocumentController::shared()
{
  return sharedController;
}

// ---- Launch ----

void MVDocumentController::applicationWillFinishLaunching()
{
  shouldOpenNewBlankDocument_ = pf::UserDefaults::standard().boolForKey("Open New Document At Startup");
}

void MVDocumentController::applicationDidFinishLaunching()
{
  // There is no software updater on Linux (it stays absent); the launch goes on without it.
  QTimer::singleShot(500, this, [this] { afterApplicationLaunch(); });
}

void MVDocumentController::afterApplicationLaunch()
{
  // A quit begun meanwhile ends the launch: a new document, the tips or the open dialog would
  // keep the application from ending.
  if (quitting_) {
    return;
  }
  if (shouldOpenNewBlankDocument_) {
    if (!hasOpenDocuments()) {
      newDocument();
    }
    shouldOpenNewBlankDocument_ = false;
  }
  // The tips come after the new document's window, in front of it.
  if (pf::UserDefaults::standard().boolForKey("Quick Tips Show At Startup 3")) {
    if (ApplicationPanels* panels = ApplicationPanels::shared()) {
      panels->openQuickHelp();
    }
  }
  // Documents opened at launch and already closed by the user leave nothing to offer either.
  if (!hasOpenDocuments() && !documentShown_) {
    emit launchedWithoutDocuments();
  }
}

bool MVDocumentController::hasOpenDocuments() const
{
  return std::any_of(windows_.begin(), windows_.end(), [](const QPointer<DocumentWindow>& window) { return window; });
}

void MVDocumentController::openDocumentOrQuit()
{
  // The dialog may be the application's last window: closing it must not end the application
  // before the chosen documents open.
  const bool quitOnLastWindowClosed = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(false);
  openDocumentWithDialog(nullptr, [this, quitOnLastWindowClosed] {
    QApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
    if (!hasOpenDocuments()) {
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
  });
}

bool MVDocumentController::applicationShouldOpenUntitledFile()
{
  if (!shouldOpenNewBlankDocument_) {
    return false;
  }
  shouldOpenNewBlankDocument_ = false;
  return true;
}

// ---- Documents ----

QString MVDocumentController::nextUntitledName()
{
  ++untitledCounter_;
  return untitledCounter_ == 1 ? tr("Untitled") : tr("Untitled %1").arg(untitledCounter_);
}

DocumentWindow* MVDocumentController::showWindow(std::unique_ptr<MVDocument> document)
{
  return showMadeWindow(makeWindow(std::move(document)));
}

DocumentWindow* MVDocumentController::makeWindow(std::unique_ptr<MVDocument> document)
{
  document->setRandomSource(randomSource_.get());
  // Documents show the help of a node in the application's node reference.
  document->setHelpProvider(ApplicationPanels::shared());
  InterfaceHelper::shared().setAnimationsEnabled(false);
  auto* window = new DocumentWindow(std::move(document), this);
  InterfaceHelper::shared().setAnimationsEnabled(true);
  return window;
}

DocumentWindow* MVDocumentController::showMadeWindow(DocumentWindow* window)
{
  window->setAttribute(Qt::WA_DeleteOnClose);
  connect(window, &DocumentWindow::documentClosed, this, [this](DocumentWindow* closed) { windowClosed(closed); });
  connect(window, &DocumentWindow::documentSaved, this, [this](const QString& path) { noteRecentDocument(path); });
  windows_.emplace_back(window);
  documentShown_ = true;
  InterfaceHelper::shared().setAnimationsEnabled(false);
  window->setUpDocument();
  InterfaceHelper::shared().setAnimationsEnabled(true);
  window->show();
  window->raise();
  window->activateWindow();
  if (ApplicationPanels* panels = ApplicationPanels::shared()) {
    panels->documentWindowShown(*window);
  }
  return window;
}

DocumentWindow* MVDocumentController::newDocument()
{
  auto document = std::make_unique<MVDocument>();
  const QString name = nextUntitledName();
  DocumentWindow* window = showWindow(std::move(document));
  window->setUntitledName(name);
  window->updatePreviewPanelName();
  return window;
}

DocumentWindow* MVDocumentController::windowForPath(const std::string& path) const
{
  const std::string wanted = canonicalPath(path);
  for (const QPointer<DocumentWindow>& window : windows_) {
    if (window && window->document().fileURL() && canonicalPath(window->document().fileURL()->string()) == wanted) {
      return window;
    }
  }
  return nullptr;
}

DocumentWindow* MVDocumentController::openDocument(const std::string& path, QWidget* from)
{
  // The alert belongs over the window the command came from, which has the keyboard again once
  // the alert is dismissed; one of no window leaves the keyboard nowhere without a window manager.
  const QPointer<QWidget> over = from != nullptr ? from : QApplication::activeWindow();
  if (DocumentWindow* open = windowForPath(path)) {
    open->show();
    open->raise();
    open->activateWindow();
    return open;
  }
  // An untitled document is no longer due once the user opens one.
  shouldOpenNewBlankDocument_ = false;
  // The window is made before the file is read: a document named at launch is read on a worker
  // meanwhile (MVDocumentFileReader::Prefetch), so the window's widgets cost the start nothing.
  // It is set up and shown once the file has been read, and never shown when it cannot be.
  auto document = std::make_unique<MVDocument>();
  MVDocument& reading = *document;
  DocumentWindow* window = makeWindow(std::move(document));
  const std::string absolute = std::filesystem::absolute(path).string();
  if (!reading.readFromURL(absolute)) {
    delete window;
    // A recent document may have been moved or deleted since: that is no fault of its contents.
    const QFileInfo file(QString::fromStdString(absolute));
    std::error_code error;
    const bool exists = std::filesystem::exists(std::filesystem::path(absolute), error) || error;
    QMessageBox::warning(over, tr("The document could not be opened."),
                         exists ? tr("\"%1\" could not be read as a Morvalis document.").arg(file.fileName())
                                : tr("\"%1\" does not exist in the folder %2. It may have been moved, renamed or deleted.")
                                      .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath())));
    return nullptr;
  }
  noteRecentDocument(QString::fromStdString(absolute));
  return showMadeWindow(window);
}

void MVDocumentController::openDocumentWithDialog(QWidget* parent, std::function<void()> allOpened)
{
  const QStringList paths = QFileDialog::getOpenFileNames(parent, tr("Open"), QString(),
                                                          tr("Morvalis documents (*.mvdx);;All files (*)"));
  // Counts down the chosen files still being opened.
  auto waiting = std::make_shared<qsizetype>(paths.size());
  for (const QString& path : paths) {
    openDocumentInBackground(path.toStdString(), parent, [waiting, allOpened](DocumentWindow*) {
      if (--*waiting == 0 && allOpened) {
        allOpened();
      }
    });
  }
  if (paths.isEmpty() && allOpened) {
    allOpened();
  }
}

void MVDocumentController::openDocumentInBackground(const std::string& path, QWidget* from, Opened opened)
{
  const std::string absolute = std::filesystem::absolute(path).string();
  if (windowForPath(absolute) != nullptr) {
    DocumentWindow* open = openDocument(absolute, from);
    if (opened) {
      opened(open);
    }
    return;
  }
  for (const std::unique_ptr<Read>& read : reads_) {
    if (read->path == absolute) {
      if (opened) {
        read->opened.push_back(std::move(opened));
      }
      return;
    }
  }
  auto read = std::make_unique<Read>();
  read->path = absolute;
  read->from = from;
  if (opened) {
    read->opened.push_back(std::move(opened));
  }
  // The arrival is posted to this object: the event loop delivers it, and drops it with the
  // controller.
  read->prefetch = std::make_unique<MVDocumentFileReader::Prefetch>(absolute, [this, absolute] {
    QMetaObject::invokeMethod(this, [this, absolute] { readArrived(absolute); }, Qt::QueuedConnection);
  });
  reads_.push_back(std::move(read));
}

void MVDocumentController::readArrived(const std::string& path)
{
  const auto found = std::find_if(reads_.begin(), reads_.end(),
                                  [&path](const std::unique_ptr<Read>& read) { return read->path == path; });
  if (found == reads_.end()) {
    return;
  }
  // Taken off the list before the window is made: showing it runs the event loop's work again.
  std::unique_ptr<Read> read = std::move(*found);
  reads_.erase(found);
  if (quitting_) {
    return;  // no window opens behind a quit
  }
  // The read is the prefetch's; openDocument takes it (or, when the document was opened
  // meanwhile, leaves it to be dropped).
  DocumentWindow* window = openDocument(read->path, read->from.data());
  read->prefetch.reset();
  for (const Opened& opened : read->opened) {
    opened(window);
  }
}

void MVDocumentController::windowClosed(DocumentWindow* window)
{
  std::erase_if(windows_, [window](const QPointer<DocumentWindow>& open) { return !open || open == window; });
  std::erase_if(closedWindows_, [](const QPointer<DocumentWindow>& closed) { return !closed; });
  closedWindows_.emplace_back(window);
}

// ---- Recent documents ----

QStringList MVDocumentController::recentDocuments() const
{
  QStringList paths;
  const pf::PlistValue stored = pf::UserDefaults::standard().objectForKey(kRecentDocumentsKey);
  if (const pf::PlistValue::Array* array = stored.asArray()) {
    for (const pf::PlistValue& entry : *array) {
      if (const std::string* path = entry.asString()) {
        paths.append(QString::fromStdString(*path));
      }
    }
  }
  return paths;
}

void MVDocumentController::noteRecentDocument(const QString& path)
{
  QStringList paths = recentDocuments();
  paths.removeAll(path);
  paths.prepend(path);
  while (paths.size() > kMaxRecentDocuments) {
    paths.removeLast();
  }
  pf::PlistValue::Array array;
  for (const QString& entry : paths) {
    array.emplace_back(entry.toStdString());
  }
  pf::UserDefaults::standard().setObject(kRecentDocumentsKey, pf::PlistValue(std::move(array)));
}

void MVDocumentController::clearRecentDocuments()
{
  pf::UserDefaults::standard().removeObject(kRecentDocumentsKey);
}

void MVDocumentController::fillRecentMenu(QMenu& menu)
{
  menu.clear();
  const QStringList paths = recentDocuments();
  for (const QString& path : paths) {
    QAction* action = menu.addAction(QFileInfo(path).fileName());
    action->setToolTip(path);
    connect(action, &QAction::triggered, this, [this, path] { openDocumentInBackground(path.toStdString()); });
  }
  if (!paths.isEmpty()) {
    menu.addSeparator();
  }
  QAction* clear = menu.addAction(tr("Clear Menu"));
  clear->setEnabled(!paths.isEmpty());
  connect(clear, &QAction::triggered, this, [this] { clearRecentDocuments(); });
}

// ---- Quit ----

bool MVDocumentController::closeAllDocuments()
{
  const std::vector<QPointer<DocumentWindow>> windows = windows_;
  for (const QPointer<DocumentWindow>& window : windows) {
    if (!window) {
      continue;
    }
    if (!window->askToSaveChanges()) {
      return false;
    }
    window->closeWithoutAsking();
  }
  return true;
}

bool MVDocumentController::quit()
{
  quitting_ = true;
  if (!closeAllDocuments()) {
    quitting_ = false;
    return false;
  }
  QApplication::quit();
  return true;
}

// ---- Preferences ----

void MVDocumentController::showPreferencesWindow()
{
  if (!preferencesWindow_) {
    preferencesWindow_ = new PreferencesWindow;
    connect(preferencesWindow_, &PreferencesWindow::closed, this, [this] { refreshAllDocumentsWithoutRegenerate(); });
  }
  preferencesWindow_->showPreferences();
}

void MVDocumentController::refreshAllDocumentsWithoutRegenerate()
{
  for (const QPointer<DocumentWindow>& window : windows_) {
    if (window) {
      window->previewView().updatePattern();
    }
  }
}

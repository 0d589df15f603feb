#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "MorvNode/Document/MVDocumentFileReader.h"
#include "MorvNode/Interface/PreferencesWindow.h"

class DocumentDrops;
class DocumentWindow;
class QMenu;
class QWidget;
class RandomSource;

// The application's one document controller: it opens documents (new ones from the default
// documents, files from the open dialog, the command line and the recent list), keeps the
// list of open windows, asks each unsaved document at Quit, runs the launch steps and owns the
// preferences window and the shared random table. Documents dropped on a document window are
// opened through it as well (DocumentDrops). Main thread only.
class MVDocumentController : public QObject {
  Q_OBJECT

public:
  MVDocumentController();
  ~MVDocumentController() override;

  static MVDocumentController* shared();
  const RandomSource* randomSource() const { return randomSource_.get(); }

  // ---- Launch ----
  // Before the event loop: "Open New Document At Startup" decides whether an untitled document
  // is still to be opened.
  void applicationWillFinishLaunching();
  // Schedules the last launch step 0.5 s from now; files named on the command line are opened
  // meanwhile with openDocument.
  void applicationDidFinishLaunching();
  // The last launch step: opens the new untitled document when one is still due and no document
  // is open by then, then the getting-started tips when they show at startup (in front of that
  // document). When no document has been shown by then, launchedWithoutDocuments is emitted.
  // Nothing is done once a quit has begun.
  void afterApplicationLaunch();
  // Without a document the application has no window to offer: the open dialog, and when
  // nothing was opened from it, the application quits. Connected to launchedWithoutDocuments
  // by the application.
  void openDocumentOrQuit();
  // The platform's question whether to open an untitled document: yes once, while one is due.
  bool applicationShouldOpenUntitledFile();
  bool shouldOpenNewBlankDocument() const { return shouldOpenNewBlankDocument_; }

  // ---- Documents ----
  // A new document from the default documents, shown; nullptr when it could not be made.
  DocumentWindow* newDocument();
  // Opens the file, or brings its window to the front when it is open already; nullptr (with an
  // alert over `from`, else over the active window) when it cannot be read. The file is read on
  // the calling thread unless a read of it was started ahead (MVDocumentFileReader::Prefetch):
  // for the documents named at launch, whose reads overlap the window system's start.
  DocumentWindow* openDocument(const std::string& path, QWidget* from = nullptr);
  // What the commands open with (the open dialog, the recent documents, a sample named in the
  // node reference): the file is read ahead on a worker while the application keeps answering,
  // and once the read arrives openDocument finishes on the event loop, taking it; `opened` then
  // gets the window, or nullptr when the file could not be read (after the same alert). A file
  // whose read is under way is not read twice: `opened` then waits for that read.
  using Opened = std::function<void(DocumentWindow*)>;
  void openDocumentInBackground(const std::string& path, QWidget* from = nullptr, Opened opened = {});
  // Whether a read started by openDocumentInBackground has not been taken yet.
  bool isReadingDocuments() const { return !reads_.empty(); }
  // The open dialog; every chosen file is opened in the background. `allOpened`, when set, is
  // called once every chosen file was opened or refused (at once when none was chosen).
  void openDocumentWithDialog(QWidget* parent, std::function<void()> allOpened = {});
  const std::vector<QPointer<DocumentWindow>>& documentWindows() const { return windows_; }
  bool hasOpenDocuments() const;
  DocumentWindow* windowForPath(const std::string& path) const;

  // ---- Recent documents ----
  QStringList recentDocuments() const;
  void noteRecentDocument(const QString& path);
  void clearRecentDocuments();
  // Fills the menu with the recent documents and a clear item.
  void fillRecentMenu(QMenu& menu);

  // ---- Quit ----
  // Asks each unsaved document in turn; false when the user cancelled (nothing more closes).
  bool closeAllDocuments();
  // closeAllDocuments, then quits the application; false (and running on) when cancelled.
  bool quit();

  // ---- Preferences ----
  void showPreferencesWindow();
  PreferencesWindow* preferencesWindow() const { return preferencesWindow_; }
  // After the preferences were closed: every open document redraws without regenerating.
  void refreshAllDocumentsWithoutRegenerate();

signals:
  // The launch ended with no document open (none due at start-up, none named or readable).
  void launchedWithoutDocuments();

private:
  DocumentWindow* showWindow(std::unique_ptr<class MVDocument> document);
  // The window of a document, made but not yet set up, listed or shown (showMadeWindow does that).
  DocumentWindow* makeWindow(std::unique_ptr<class MVDocument> document);
  DocumentWindow* showMadeWindow(DocumentWindow* window);
  QString nextUntitledName();
  void windowClosed(DocumentWindow* window);

  // A document being read by openDocumentInBackground, and who waits for it.
  struct Read {
    std::string path;  // absolute
    QPointer<QWidget> from;
    std::vector<Opened> opened;
    std::unique_ptr<MVDocumentFileReader::Prefetch> prefetch;
  };
  void readArrived(const std::string& path);

  std::unique_ptr<RandomSource> randomSource_;
  std::unique_ptr<DocumentDrops> drops_;  // installed on the application while this controller lives
  std::vector<std::unique_ptr<Read>> reads_;
  std::vector<QPointer<DocumentWindow>> windows_;
  // Closed windows waiting for their deferred deletion; what is left at the end is deleted then.
  std::vector<QPointer<DocumentWindow>> closedWindows_;
  QPointer<PreferencesWindow> preferencesWindow_;
  bool shouldOpenNewBlankDocument_ = false;
  bool documentShown_ = false;  // a document window has been shown since launch
  bool quitting_ = false;       // from a quit until its save questions are cancelled
  int untitledCounter_ = 0;
};

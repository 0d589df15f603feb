/*
 * Adds the export commands to every document window's menus. install registers a menu extension
 * with DocumentWindow, which runs addToWindow for each new window once its menus exist. The File
 * menu gets Export, Export again and Export Animation just before the window's export anchor, and
 * the Edit menu gets two copy commands after a separator. Every command first commits the edit
 * pending in the window's focused field, through connectCommitted, and then calls ExportPanel,
 * AnimationExportPanel or the document.
 */
#include "MorvNode/Interface/ExportMenuExtension.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Interface/AnimationExportPanel.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/ExportPanel.h"

namespace {

// Runs `command` for `action`, after the edit pending in the window's focused field is
// committed: what is exported or copied includes it.
template <class Command>
void connectCommitted(QAction* action, DocumentWindow& window, Command command)
{
  // The window is the connection's context object, so the connection ends with the window and the
  // captured window reference is never used after it is gone.
  QObject::connect(action, &QAction::triggered, &window, [&window, command] {
    window.commitEditing();
    command();
  });
}

}  // namespace

void ExportMenuExtension::install()
{
  DocumentWindow::addMenuExtension([](DocumentWindow& window) { addToWindow(window); });
}

void ExportMenuExtension::addToWindow(DocumentWindow& window)
{
  QMenu* fileMenu = window.fileMenu();
  QAction* anchor = window.fileMenuExportAnchor();
  if (fileMenu != nullptr) {
    auto* exportFile = new QAction(QObject::tr("Export..."), fileMenu);
    exportFile->setShortcut(QKeySequence(QObject::tr("Ctrl+Shift+E")));
    connectCommitted(exportFile, window, [&window] { ExportPanel::exportFile(window.document(), &window); });
    auto* exportAgain = new QAction(QObject::tr("Export again"), fileMenu);
    connectCommitted(exportAgain, window, [&window] { ExportPanel::exportAgain(window.document(), &window); });
    auto* exportAnimation = new QAction(QObject::tr("Export Animation..."), fileMenu);
    connectCommitted(exportAnimation, window,
                     [&window] { AnimationExportPanel::exportAnimation(window.document(), &window); });
    // With a null anchor, QMenu::insertAction appends, so the three items then land at the end of
    // the File menu in this order.
    fileMenu->insertAction(anchor, exportFile);
    fileMenu->insertAction(anchor, exportAgain);
    fileMenu->insertAction(anchor, exportAnimation);
    // Export again needs the file of an earlier export.
    QObject::connect(fileMenu, &QMenu::aboutToShow, exportAgain, [&window, exportAgain] {
      exportAgain->setEnabled(window.document().exportPath().has_value());
    });
    // The state is also set at once, for the time before the menu first opens.
    exportAgain->setEnabled(window.document().exportPath().has_value());
  }
  if (QMenu* editMenu = window.menuNamed(QStringLiteral("Edit"))) {
    editMenu->addSeparator();
    QAction* vectors = editMenu->addAction(QObject::tr("Copy pattern vectors"));
    // The flag picks the kind of copy: true for the vectors item, false for the bitmap item.
    connectCommitted(vectors, window, [&window] { window.document().exportCopy(true); });
    QAction* bitmap = editMenu->addAction(QObject::tr("Copy pattern bitmap"));
    connectCommitted(bitmap, window, [&window] { window.document().exportCopy(false); });
  }
}

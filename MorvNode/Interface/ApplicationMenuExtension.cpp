/*
 * Adds the application's own menu items to a document window: a grid snap toggle in Node, a
 * rendering information view with its toggle in View, and new Window and Help menus. `install`
 * hands `addToWindow` to `DocumentWindow` as a menu extension. Commands that need the
 * application's panels go through `connectToPanels`, which looks up `ApplicationPanels::shared()`
 * only when an item is triggered, so those items do nothing while no panels exist. The grid snap
 * setting lives in user defaults that every window shares. For that reason, check marks are read
 * again from the store each time a menu opens rather than kept in the action.
 */
#include "MorvNode/Interface/ApplicationMenuExtension.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "MorvNode/Interface/ApplicationPanels.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "MorvNode/Interface/MVPreviewContainer.h"
#include "MorvNode/Interface/RenderingInformationView.h"

namespace {

// Runs `command` on the application's panels when there are any (tests may have none).
template <class Command>
void connectToPanels(QAction* action, DocumentWindow& window, Command command)
{
  // Because the lookup happens at trigger time, a window built before the panels existed still
  // reaches them later. Using the window as context disconnects the handler when the window is
  // destroyed.
  QObject::connect(action, &QAction::triggered, &window, [command] {
    if (ApplicationPanels* panels = ApplicationPanels::shared()) {
      command(*panels);
    }
  });
}

void addWebLink(QMenu* menu, DocumentWindow& window, ApplicationPanels::WebLink link)
{
  // The title comes from the link table and is passed through `tr` when the item is built.
  QAction* action = menu->addAction(QObject::tr(ApplicationPanels::webLinkInfo(link).title));
  connectToPanels(action, window, [link](ApplicationPanels& panels) { panels.openWebLink(link); });
}

}  // namespace

void ApplicationMenuExtension::install()
{
  // `addToWindow` runs for each window that `DocumentWindow` applies its menu extensions to.
  DocumentWindow::addMenuExtension([](DocumentWindow& window) { addToWindow(window); });
}

void ApplicationMenuExtension::addToWindow(DocumentWindow& window)
{
  using WebLink = ApplicationPanels::WebLink;
  // The Node and View additions are made only when the window already has menus with those object
  // names. The Window and Help menus are always created.
  if (QMenu* nodeMenu = window.menuNamed(QStringLiteral("Node"))) {
    nodeMenu->addSeparator();
    QAction* gridSnap = nodeMenu->addAction(QObject::tr("Snap to Grid"));
    gridSnap->setObjectName(QStringLiteral("gridSnapMenuItem"));
    gridSnap->setCheckable(true);
    gridSnap->setChecked(ApplicationPanels::gridSnapChecked());
    // The check mark is what the store says each time the menu opens (another window may have
    // changed it).
    QObject::connect(nodeMenu, &QMenu::aboutToShow, gridSnap,
                     [gridSnap] { gridSnap->setChecked(ApplicationPanels::gridSnapChecked()); });
    // Qt flips a checkable action before emitting `triggered`, so `isChecked()` already holds the
    // new state. Trace: the item was unchecked, Qt checks it, `false` is passed as "currently
    // checked", and `toggleGridSnap` stores `true`.
    QObject::connect(gridSnap, &QAction::triggered, gridSnap, [gridSnap] {
      ApplicationPanels::toggleGridSnap(!gridSnap->isChecked());
      // The mark is read back from the store, so it shows what was actually saved.
      gridSnap->setChecked(ApplicationPanels::gridSnapChecked());
    });
  }

  if (QMenu* viewMenu = window.menuNamed(QStringLiteral("View"))) {
    // The rendering information sits between the preview and its control strip.
    auto* information = new RenderingInformationView;
    information->setObjectName(QStringLiteral("renderingInformationView"));
    information->hide();
    if (auto* layout = qobject_cast<QVBoxLayout*>(window.previewContainer().layout())) {
      // Adding 1 to the scroll area's index places the view directly after the preview, in front
      // of the control strip.
      layout->insertWidget(layout->indexOf(&window.previewContainer().scrollArea()) + 1, information);
    } else {
      // When the container has no vertical box layout, the view only becomes a child of the
      // container and is not laid out.
      information->setParent(&window.previewContainer());
    }
    // From here on, the node controller writes its statistics into this view.
    window.document().nodeController().setStatisticsPanel(information);
    QAction* toggle = viewMenu->addAction(QObject::tr("Show Rendering Information"));
    toggle->setObjectName(QStringLiteral("renderingInfoToggleMenuItem"));
    toggle->setCheckable(true);
    // The check mark follows the view's visibility each time the View menu opens.
    QObject::connect(viewMenu, &QMenu::aboutToShow, toggle,
                     [toggle, information] { toggle->setChecked(!information->isHidden()); });
    QObject::connect(toggle, &QAction::triggered, information, [toggle, information, &window] {
      // Flips the view between shown and hidden.
      information->setVisible(information->isHidden());
      toggle->setChecked(!information->isHidden());
      // Asks the node controller to refresh the panel right after it is toggled, with no renderer
      // given.
      window.document().nodeController().updateStatisticsPanelWithRenderer(nullptr);
    });
  }

  // Unlike Node and View, these menus are appended to the menu bar, after the menus the window
  // already has.
  QMenu* windowMenu = window.menuBar()->addMenu(QObject::tr("&Window"));
  windowMenu->setObjectName(QStringLiteral("Window"));
  QAction* minimize = windowMenu->addAction(QObject::tr("Minimize"));
  minimize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  QObject::connect(minimize, &QAction::triggered, &window, [&window] { window.showMinimized(); });
  QAction* fullscreen = windowMenu->addAction(QObject::tr("Full Screen Preview"));
  InterfaceHelper::setStandardShortcut(*fullscreen, QKeySequence::FullScreen, QKeySequence(Qt::Key_F11));
  connectToPanels(fullscreen, window, [&window](ApplicationPanels& panels) { panels.enterFullscreenPreview(window); });

  QMenu* helpMenu = window.menuBar()->addMenu(QObject::tr("&Help"));
  helpMenu->setObjectName(QStringLiteral("Help"));
  QAction* tips = helpMenu->addAction(QObject::tr("Getting Started Tips"));
  connectToPanels(tips, window, [](ApplicationPanels& panels) { panels.openQuickHelp(); });
  QAction* manual = helpMenu->addAction(QObject::tr("Morvalis Manual"));
  InterfaceHelper::setStandardShortcut(*manual, QKeySequence::HelpContents, QKeySequence(Qt::Key_F1));
  connectToPanels(manual, window, [](ApplicationPanels& panels) { panels.openManual(); });
  QAction* samples = helpMenu->addAction(QObject::tr("Sample Files"));
  connectToPanels(samples, window, [](ApplicationPanels& panels) { panels.openSampleFiles(); });
  QAction* reference = helpMenu->addAction(QObject::tr("Node Reference"));
  reference->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
  connectToPanels(reference, window, [](ApplicationPanels& panels) { panels.openNodeReference(); });
  // Web link items are built from the table in `ApplicationPanels`, so their titles and addresses
  // come from there.
  addWebLink(helpMenu, window, WebLink::TutorialVideos);
  helpMenu->addSeparator();
  addWebLink(helpMenu, window, WebLink::ProductPage);
  addWebLink(helpMenu, window, WebLink::VersionHistory);
  addWebLink(helpMenu, window, WebLink::Development);
  helpMenu->addSeparator();
  QAction* feedback = helpMenu->addAction(QObject::tr("Send Feedback..."));
  connectToPanels(feedback, window, [](ApplicationPanels& panels) { panels.sendFeedback(); });
  QAction* report = helpMenu->addAction(QObject::tr("Technical Information..."));
  connectToPanels(report, window, [](ApplicationPanels& panels) { panels.showTechnicalInformation(); });
  addWebLink(helpMenu, window, WebLink::Support);
  addWebLink(helpMenu, window, WebLink::Privacy);
  addWebLink(helpMenu, window, WebLink::LicenseInformation);
  helpMenu->addSeparator();
  addWebLink(helpMenu, window, WebLink::Products);
  addWebLink(helpMenu, window, WebLink::Home);
  addWebLink(helpMenu, window, WebLink::SocialMedia);
  helpMenu->addSeparator();
  QAction* about = helpMenu->addAction(QObject::tr("About Morvalis"));
  // With `AboutRole`, Qt may move this item into the application menu on macOS.
  about->setMenuRole(QAction::AboutRole);
  connectToPanels(about, window, [](ApplicationPanels& panels) { panels.openAbout(); });
}

/*
 * Turns MVMenu models into Qt menus. fill walks the items recursively and makes separators,
 * submenus and actions. Each item gets an icon from its node class or icon class, carries its node
 * class name as action data, and is connected to its action if it has one. The public functions
 * differ only in the menu's source: a new QMenu, an existing one, the catalogue's add-node menu
 * for a connection, or the whole add-node menu.
 */
#include "MorvNode/Editor/NodeCatalogueMenus.h"

#include <QMenu>

#include "MorvNode/Controller/MVMenu.h"
#include "MorvNode/Controller/MVNodeCatalogue.h"
#include "MorvNode/Editor/NodeEditorIcons.h"
#include "MorvNode/Model/MVConnection.h"

namespace {

// An empty string when the key is missing or its value is not a string.
std::string stringFor(const pf::PlistValue::Dictionary& dictionary, const char* key)
{
  const pf::PlistValue* value = dictionary.find(key);
  const std::string* text = value != nullptr ? value->asString() : nullptr;
  return text != nullptr ? *text : std::string();
}

void fill(QMenu* menu, const MVMenu& model)
{
  for (const MVMenuItem& item : model.items) {
    if (item.isSeparator) {
      menu->addSeparator();
      continue;
    }
    const std::string className = stringFor(item.representedObject, "Node class");
    // The node class also picks the icon; an item without one may name an icon class instead.
    const std::string iconClass = className.empty() ? stringFor(item.representedObject, "Icon class") : className;
    // An icon is looked up only when the item asks for one and a class is known to draw it from.
    const QIcon icon = item.iconName.empty() || iconClass.empty() ? QIcon() : NodeEditorIcons::menuIcon(iconClass);
    if (item.submenu != nullptr) {
      QMenu* submenu = menu->addMenu(icon, QString::fromStdString(item.title));
      submenu->setToolTipsVisible(true);
      submenu->menuAction()->setToolTip(QString::fromStdString(item.toolTip));
      // A menu that autoenables items enables each of them whatever its own flag says.
      submenu->menuAction()->setEnabled(model.autoenablesItems || item.enabled);
      fill(submenu, *item.submenu);
      continue;
    }
    QAction* action = menu->addAction(icon, QString::fromStdString(item.title));
    action->setToolTip(QString::fromStdString(item.toolTip));
    action->setData(QString::fromStdString(className));
    action->setEnabled(model.autoenablesItems || item.enabled);
    if (item.action) {
      // The callback is copied into the lambda, and the QAction is the connection's context, so
      // the connection ends with the action.
      QObject::connect(action, &QAction::triggered, action, [run = item.action] { run(); });
    }
  }
}

}  // namespace

QMenu* NodeCatalogueMenus::menuFromModel(const MVMenu& model, QWidget* parent)
{
  auto* menu = new QMenu(QString::fromStdString(model.title), parent);
  menu->setToolTipsVisible(true);
  fill(menu, model);
  return menu;
}

void NodeCatalogueMenus::appendItems(QMenu* menu, const MVMenu& model)
{
  fill(menu, model);
}

QMenu* NodeCatalogueMenus::addNodeMenuForConnection(const MVConnection& connection, QWidget* parent)
{
  // A set from socket counts as a drag from an output.
  const bool fromOutput = connection.fromSocket() != nullptr;
  const std::vector<std::string> keys =
    MVNodeCatalogue::nodeTypesForConnection(static_cast<int>(connection.connectionType()), fromOutput);
  // No menu at all rather than an empty one when no node type fits.
  if (keys.empty()) {
    return nullptr;
  }
  // No add callback is given, so the items carry only their class name, and the caller acts on the
  // triggered action.
  const std::unique_ptr<MVMenu> model = MVNodeCatalogue::addNodeMenu({}, keys, false);
  return menuFromModel(*model, parent);
}

void NodeCatalogueMenus::appendAddNodeItems(QMenu* menu, std::function<void(const std::string&)> add)
{
  // Unlike the key list above, std::nullopt leaves the catalogue unfiltered.
  const std::unique_ptr<MVMenu> model = MVNodeCatalogue::addNodeMenu(add, std::nullopt, false);
  menu->setToolTipsVisible(true);
  fill(menu, *model);
}

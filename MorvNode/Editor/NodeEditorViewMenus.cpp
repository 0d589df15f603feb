// The command layer of the node editor canvas: the menus of a node, of a connection and of the
// empty background, and their actions. Every action forwards to the graph controller, the node
// or the document, which register the undo step; the canvas never edits the graph itself.
#include <algorithm>
#include <limits>

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QWidgetAction>
#include <QWindow>

#include "MorvNode/Controller/MVConnectionPreviewImages.h"
#include "MorvNode/Controller/MVControllerAnimation.h"
#include "MorvNode/Controller/MVMenu.h"
#include "MorvNode/Controller/MVNodeCatalogue.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Controller/NodeControllerDocumentProtocol.h"
#include "MorvNode/Editor/MVConnectionView.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/NodeCatalogueMenus.h"
#include "MorvNode/Editor/NodeEditorBackgroundView.h"
#include "MorvNode/Editor/NodeEditorView.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "MorvNode/Inspector/InspectorImages.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterValueExpression.h"
#include "MorvNode/Nodes/Change/ChangeNode.h"
#include "MorvNode/Nodes/Change/GroupNode.h"
#include "MorvNode/Nodes/Values/ValueNode.h"
#include "Platform/Format.h"
#include "Platform/RunLoop.h"

namespace {

// Width of every preview picture: the color strip, the value graph and the element render. An
// element wider than this has its preview height scaled by kPreviewWidth / width, so it fits
// across.
constexpr double kPreviewWidth = 200.0;        // points, every preview picture
constexpr double kValueGraphHeight = 80.0;     // points
constexpr double kColorStripHeight = 20.0;     // points
// Element preview heights are the scaled box height plus this minimum, clamped to the maximum
// below. A box of 400 by 100 gives 100 * 200 / 400 = 50, plus 15 = 65. A box of 300 by 1000 gives
// about 667 + 15, clamped to 220. An empty or non-finite box gives 15.
constexpr double kElementPreviewMinimum = 15.0;   // points
constexpr double kElementPreviewMaximum = 220.0;  // points
// menuDidClose waits this long before dismissConnectionSelection resets currentAddNodeConnection_,
// which menuAddNode and menuRemoveConnection still need to read.
constexpr double kMenuCloseDelay = 0.01;       // seconds: a chosen item's action runs first

// Matches on the exact display type name, so a color node is recognised without a dynamic_cast to
// a class.
bool isColorNode(const MVNode& node)
{
  return node.nodeClass().displayTypeName == "Color";
}

// The node types "Replace node" offers: the node's own family.
std::vector<std::string> replaceTypesFor(const MVNode& node)
{
  // Element, repeater and color nodes are tested first, so they get only their own display type
  // name, even where a later case would also match.
  if (node.isElementNode() || node.isRepeaterNode() || isColorNode(node)) {
    return {node.nodeClass().displayTypeName};
  }
  // For a value node, what it may be replaced with depends on its "Value" parameter, not on the
  // node class alone.
  if (dynamic_cast<const ValueNode*>(&node) != nullptr) {
    // Operations fit where the node takes a value in ("Value" with an input, or an expression).
    const MVParameter* value = node.parameterNamed("Value");
    // Both casts tolerate a null parameter, so a value node without "Value" offers only "Value".
    const bool takesValue = dynamic_cast<const MVParameterValueExpression*>(value) != nullptr ||
                            (dynamic_cast<const MVParameterValue*>(value) != nullptr && value->hasInputSocket());
    return takesValue ? std::vector<std::string>{"Value", "ValueOperations"} : std::vector<std::string>{"Value"};
  }
  // Group and change nodes can each be replaced by either kind.
  if (dynamic_cast<const GroupNode*>(&node) != nullptr || dynamic_cast<const ChangeNode*>(&node) != nullptr) {
    return {"Group", "Change"};
  }
  // Any other node gets an empty list, and contextMenuForNode then leaves out the "Replace node"
  // submenu.
  return {};
}

// The node types "Add node after" offers.
std::vector<std::string> addAfterTypesFor(const MVNode& node)
{
  // Graphics-producing nodes (element, repeater, change) are followed by the graphics operations,
  // whatever their own type.
  if (node.isElementNode() || node.isRepeaterNode() || dynamic_cast<const ChangeNode*>(&node) != nullptr) {
    return {"Change", "Repeat", "Group"};
  }
  if (dynamic_cast<const ValueNode*>(&node) != nullptr || isColorNode(node)) {
    return {node.nodeClass().displayTypeName};
  }
  // Empty means no "Add node after" submenu for this node.
  return {};
}

// A menu line that only shows text: a section header or a description.
QWidgetAction* addTextItem(QMenu* menu, const QString& text, const QColor& color, int pointSize)
{
  // Parented to the menu, so the label is deleted with it; the same holds for the action below.
  auto* label = new QLabel(text, menu);
  QFont font = label->font();
  font.setPointSize(pointSize);
  label->setFont(font);
  // An invalid QColor, as from a default-constructed QColor, keeps the label's palette text color.
  if (color.isValid()) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
  }
  label->setContentsMargins(12, 2, 12, 2);
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(label);
  action->setText(text);
  menu->addAction(action);
  return action;
}

// A preview picture; choosing it does nothing.
QWidgetAction* addImageItem(QMenu* menu, const QPixmap& pixmap, const QString& toolTip)
{
  auto* label = new QLabel(menu);
  label->setPixmap(pixmap);
  label->setToolTip(toolTip);
  label->setContentsMargins(12, 2, 12, 2);
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(label);
  action->setToolTip(toolTip);
  action->setEnabled(true);
  menu->addAction(action);
  return action;
}

// The device pixel ratio of the screen showing the widget's window, for example 2.0 on a
// high-density screen. It falls back to 1.0 when there is no native window, no screen, or a ratio
// that is not positive.
double screenScale(const QWidget* widget)
{
  const QWindow* window = widget->window() != nullptr ? widget->window()->windowHandle() : nullptr;
  const double scale = window != nullptr && window->screen() != nullptr ? window->screen()->devicePixelRatio() : 1.0;
  return scale > 0.0 ? scale : 1.0;
}

// An absent image gives a null pixmap, which addImageItem shows as an empty label.
QPixmap pixmapOf(const std::optional<pf::Image>& image, double scale)
{
  if (!image) {
    return {};
  }
  QPixmap pixmap = InspectorImages::pixmapFromImage(*image, scale);
  // Tagging the ratio makes Qt lay the pixmap out at its pixel size divided by scale, so the
  // preview keeps its point size on dense screens.
  pixmap.setDevicePixelRatio(scale);
  return pixmap;
}

pf::Color colorOf(const QColor& color, const pf::Color& fallback)
{
  // An invalid asset color keeps the fallback, which callers take from the MVPreviewGraphColors
  // defaults.
  return color.isValid() ? pf::Color::rgb(color.redF(), color.greenF(), color.blueF(), color.alphaF()) : fallback;
}

}  // namespace

// ---- Finding what a menu acts on ----

bool NodeEditorView::isCurrentConnection(const MVConnection* connection) const
{
  // Compares addresses only and never dereferences the pointer, so a connection removed while a
  // menu was open gives false. The cost is a linear scan of the connection array on each call.
  if (connection == nullptr || controller_ == nullptr) {
    return false;
  }
  const auto& connections = controller_->connectionArray();
  return std::any_of(connections.begin(), connections.end(), [connection](const auto& each) { return each.get() == connection; });
}

namespace {

// The node when it is still in the graph (an undo may have removed it while a menu was open).
MVNode* liveNode(const MVNodeController* controller, MVNode* node)
{
  if (node == nullptr || controller == nullptr) {
    return nullptr;
  }
  // The same address-only scan, done once at the start of every node action below.
  const auto& nodes = controller->nodeArray();
  return std::any_of(nodes.begin(), nodes.end(), [node](const auto& each) { return each.get() == node; }) ? node
                                                                                                          : nullptr;
}

}  // namespace

// ---- Menus ----

void NodeEditorView::addNodeMenuItems(QMenu* menu, const QString& title, const std::vector<std::string>& keys,
                                      void (NodeEditorView::*action)(const std::string&))
{
  // Each item of the catalogue model calls the given member function on this view with the chosen
  // class name. keys limit which categories appear.
  const std::unique_ptr<MVMenu> model =
    MVNodeCatalogue::addNodeMenu([this, action](const std::string& className) { (this->*action)(className); }, keys, false);
  QMenu* submenu = NodeCatalogueMenus::menuFromModel(*model, menu);
  submenu->setTitle(title);
  menu->addMenu(submenu);
}

QMenu* NodeEditorView::contextMenuForNode(MVNode* node)
{
  // Cleared before the early return, so a failed call leaves no node behind from an earlier menu
  // for the actions to act on.
  currentMenuNode_ = nullptr;
  if (node == nullptr || controller_ == nullptr) {
    return nullptr;
  }
  currentMenuNode_ = node;
  // The node under the menu becomes the selection before the menu is built.
  controller_->selectNode(node, false, false, true);
  auto* menu = new QMenu(this);
  menu->setToolTipsVisible(true);

  // Kept, because the separator before "Rename node" depends on whether this submenu was added.
  const std::vector<std::string> replaceTypes = replaceTypesFor(*node);
  if (!replaceTypes.empty()) {
    addNodeMenuItems(menu, "Replace node", replaceTypes, &NodeEditorView::replaceWithNode);
  }
  const std::vector<std::string> afterTypes = addAfterTypesFor(*node);
  if (!afterTypes.empty()) {
    addNodeMenuItems(menu, "Add node after", afterTypes, &NodeEditorView::addNodeAfter);
  }
  // The animation submenu appears only when the animation controller returns a model for this
  // node.
  if (const std::unique_ptr<MVMenu> animation = controller_->animation().animationAddAnimationMenuForNode(node)) {
    menu->addSeparator();
    QMenu* submenu = NodeCatalogueMenus::menuFromModel(*animation, menu);
    submenu->setTitle("Add animation");
    menu->addMenu(submenu);
  }
  // Linked-node selection, reordering and unlinking only make sense when some input or output is
  // connected.
  if (node->hasConnectedOutput() || node->hasConnectedInput()) {
    menu->addSeparator();
    QMenu* connections = menu->addMenu("Connections");
    connections->setToolTipsVisible(true);
    QMenu* select = connections->addMenu("Select linked nodes");
    for (const char* title : {"After", "Before", "All"}) {
      // The title is passed to menuSelect, which maps it to a direction: "After" selects forwards
      // only, "Before" backwards only, and "All" both ways.
      select->addAction(title, this, [this, title] { menuSelect(title); });
    }
    connections->addSeparator();
    // Unlike most actions, menuReverseConnectionOrder leaves currentMenuNode_ set.
    QAction* reverse = connections->addAction("Reverse order", this, [this] { menuReverseConnectionOrder(); });
    reverse->setToolTip("Reverses the order of incoming graphics connections, in effect reversing the order the graphics "
                        "connections will be added.");
    QAction* unlink = connections->addAction("Unlink", this, [this] { menuUnlink(); });
    unlink->setShortcut(QKeySequence(Qt::Key_U));
    unlink->setToolTip("Unlinks any node connections, leaving them instead to link nodes before and after the node.");
    menu->addSeparator();
  }
  MVMenu custom;
  custom.autoenablesItems = false;
  node->menuAddNodeCustomItemsToMenu(custom);
  NodeCatalogueMenus::appendItems(menu, custom);
  if (node->canRename()) {
    if (!replaceTypes.empty()) {
      menu->addSeparator();
    }
    // The view is held through a QPointer, which Qt nulls when the widget is destroyed. If the
    // view is gone or never existed when the item is chosen, the action does nothing.
    QPointer<MVNodeView> view = viewOfNode(node);
    menu->addAction("Rename node", this, [view] {
      if (!view.isNull()) {
        view->menuRename();
      }
    });
  }
  // Duplicate is offered under the same condition as Delete; menuDelete checks canDelete again
  // when it runs.
  if (node->canDelete()) {
    menu->addSeparator();
    menu->addAction("Duplicate node", this, [this] { menuDuplicate(); });
    menu->addAction("Delete node", this, [this] { menuDelete(); });
  }
  if (node->hasNodeReference()) {
    menu->addSeparator();
    menu->addAction("Node reference help", this, [this] { menuNodeHelp(); });
  }
  return menu;
}

QMenu* NodeEditorView::contextMenuForConnection(MVConnection* connection)
{
  if (connection == nullptr || controller_ == nullptr) {
    return nullptr;
  }
  auto* menu = new QMenu(this);
  menu->setToolTipsVisible(true);
  // Closing the menu starts the deferred dismissal, which deselects the connection or removes it
  // if it has a loose end.
  connect(menu, &QMenu::aboutToHide, this, [this] { menuDidClose(); });
  addConnectionPreviewSection(menu, *connection);
  std::vector<std::string> keys;
  // The offered node categories follow the type of data on the connection. A None connection gets
  // no add submenu but can still be removed.
  switch (connection->connectionType()) {
  case MVSocketType::Element:
    keys = {"Group", "Change", "Repeat", "ElementElementList"};
    break;
  case MVSocketType::Value:
    keys = {"ValueOperations", "ValueValueList"};
    break;
  case MVSocketType::Color:
    keys = {"ColorOperations", "ColorColorList"};
    break;
  case MVSocketType::None:
    break;
  }
  if (!keys.empty()) {
    addNodeMenuItems(menu, "Add node on connection", keys, &NodeEditorView::menuAddNode);
  }
  menu->addAction("Remove connection", this, [this] { menuRemoveConnection(); });
  // Stored after the menu is built; menuAddNode and menuRemoveConnection read it and check it is
  // still in the graph.
  currentAddNodeConnection_ = MVConnectionGuard(connection);
  if (MVConnectionView* view = viewOfConnection(connection)) {
    // The highlight lasts while the menu is open; dismissConnectionSelection turns it off.
    view->setSelected(true);
  }
  return menu;
}

void NodeEditorView::addConnectionPreviewSection(QMenu* menu, MVConnection& connection)
{
  const QColor descriptionColor = palette().color(QPalette::WindowText);
  MVParameterSocket* output = connection.fromSocket();
  switch (connection.connectionType()) {
  case MVSocketType::Element: {
    addTextItem(menu, "Graphics", MVInterfaceAssets::color("ParameterGraphicsLabel"), 12);
    // Only a graphics output parameter holds a cached element. Any other case, or a connection
    // without a from socket, reads "No elements" with no picture.
    const auto* graphics = output != nullptr ? dynamic_cast<const MVParameterGraphics*>(output->parameter()) : nullptr;
    const std::shared_ptr<const MVElement> element = graphics != nullptr ? graphics->cachedElement() : nullptr;
    std::string text = "No elements";
    if (element != nullptr) {
      const std::string type = element->elementTypeDescription().value_or(std::string());
      if (dynamic_cast<const MVElementGroup*>(element.get()) != nullptr) {
        // With 3 top-level elements and 7 in all, the text reads "Group of 3 <type> (7 total
        // elements)".
        text = pf::format("Group of %ld %@", element->numberOfElements(), type);
        if (element->numberOfSubElements() != element->numberOfElements()) {
          text = pf::format("%@ (%ld total elements)", text, element->numberOfSubElements());
        }
      } else {
        text = pf::format("Single %@", type);
      }
    }
    // Adds " (4 iterations)" when the preview recorded 4 passes. One pass adds nothing.
    if (connection.previewIterations() >= 2) {
      text = pf::format("%@ (%ld iterations)", text, connection.previewIterations());
    }
    addTextItem(menu, QString::fromStdString(text), descriptionColor, 10);
    if (element != nullptr) {
      addImageItem(menu, renderMenuGraphicsPreviewImageWithElement(element),
                   "A preview of the element(s) in the graphics connection");
    }
    menu->addSeparator();
    break;
  }
  case MVSocketType::Color: {
    // A connection that has carried no colors yet gets no color section and no separator.
    if (!connection.hasPreviewColors()) {
      break;  // nothing passed yet
    }
    std::vector<pf::Color> colors = connection.previewColors();
    // An empty list falls back to the output's current color, giving one entry and the text
    // "Single color".
    if (colors.empty() && output != nullptr) {
      colors.push_back(output->outputColor());
    }
    addTextItem(menu, "Color", MVInterfaceAssets::color("ParameterColorLabel"), 12);
    const QString text = colors.size() >= 2 ? QString::fromStdString(pf::format("%ld iterations", static_cast<long>(colors.size())))
                                            : QString("Single color");
    addTextItem(menu, text, descriptionColor, 10);
    const double scale = screenScale(this);
    addImageItem(menu,
                 pixmapOf(MVConnectionPreviewImages::previewImageWithColors(colors, pf::Size(kPreviewWidth, kColorStripHeight), scale),
                          scale),
                 "A preview of the color(s) in the color connection");
    menu->addSeparator();
    break;
  }
  case MVSocketType::Value: {
    // Here too, a connection that has carried no values yet gets no section.
    if (!connection.hasPreviewValues()) {
      break;  // nothing passed yet
    }
    std::vector<double> values = connection.previewValues();
    if (values.empty() && output != nullptr) {
      values.push_back(output->outputValue());
    }
    addTextItem(menu, "Value", MVInterfaceAssets::color("ParameterValueEdge"), 12);
    // With no values and no output socket, only the header is shown, with no description, graph or
    // separator.
    if (values.empty()) {
      break;
    }
    double smallest = std::numeric_limits<double>::infinity();
    double largest = -std::numeric_limits<double>::infinity();
    for (const double value : values) {
      smallest = std::min(smallest, value);
      largest = std::max(largest, value);
    }
    // All-equal values count as constant. For example, {2, 5, 3} instead gives "3 iterations, from
    // 2 to 5" and a graph.
    if (values.size() == 1 || smallest == largest) {
      addTextItem(menu, QString::fromStdString(pf::format("Constant %g", values.front())), descriptionColor, 10);
    } else {
      addTextItem(menu,
                  QString::fromStdString(pf::format("%ld iterations, from %g to %g", static_cast<long>(values.size()),
                                                    smallest, largest)),
                  descriptionColor, 10);
      MVPreviewGraphColors colors;
      colors.axis = colorOf(MVInterfaceAssets::color("GraphAxisColor"), colors.axis);
      colors.line = colorOf(MVInterfaceAssets::color("GraphLineStrokeColor"), colors.line);
      const double scale = screenScale(this);
      addImageItem(menu,
                   pixmapOf(MVConnectionPreviewImages::previewImageWithValues(
                              values, pf::Size(kPreviewWidth, kValueGraphHeight), scale, colors),
                            scale),
                   "A preview of the values(s) in the connection");
    }
    menu->addSeparator();
    break;
  }
  case MVSocketType::None:
    break;
  }
}

QPixmap NodeEditorView::renderMenuGraphicsPreviewImageWithElement(const std::shared_ptr<const MVElement>& element)
{
  // Created on first use and then reused by every later menu. That is why each setting below is
  // set again on every call.
  if (menuPreviewRenderer_ == nullptr) {
    menuPreviewRenderer_ = std::make_unique<MVElementRenderer>();
    menuPreviewRenderer_->setRenderingThreadName("Context menu preview");
  }
  double height = 0.0;
  if (element != nullptr) {
    // The nested, transformed bounding box; no box leaves height at 0, which becomes the minimum.
    if (const std::optional<pf::Rect> box = element->transformedBoundingBoxNested()) {
      height = box->size.height;
      if (box->size.width > kPreviewWidth) {
        height *= kPreviewWidth / box->size.width;
      }
    }
  }
  // isfinite catches an infinite or NaN box, which would otherwise reach std::clamp.
  height = std::isfinite(height) ? std::clamp(height + kElementPreviewMinimum, kElementPreviewMinimum, kElementPreviewMaximum)
                                 : kElementPreviewMinimum;
  MVElementRenderer& renderer = *menuPreviewRenderer_;
  renderer.setBackgroundColor(std::nullopt);
  renderer.setDrawBackgroundFlag(false);
  renderer.setRenderingSize(kPreviewWidth, height);
  renderer.setDisplayScale(1.0);
  const double scale = screenScale(this);
  renderer.setRetinaScaling(scale);
  renderer.setExportMode(false);
  if (element != nullptr) {
    // The element as the node holds it: a copy marked to disregard visibility would copy every
    // leaf of the tree, for a mark that only matters to a pass already aborted.
    renderer.setInputRenderingElement(element);
    renderer.setScaleElementsDownToFit(true);
  } else {
    renderer.setInputRenderingElement(nullptr);
  }
  renderer.startRendering();
  const std::shared_ptr<const pf::Bitmap> bitmap = renderer.outputBitmap();
  // No bitmap gives a null pixmap, shown as an empty label.
  if (bitmap == nullptr) {
    return {};
  }
  QPixmap pixmap = QPixmap::fromImage(InspectorImages::imageFromBitmap(*bitmap));
  pixmap.setDevicePixelRatio(scale);
  return pixmap;
}

QMenu* NodeEditorView::menuForEvent(QPointF canvasPoint)
{
  // Stored before any early return, so menuAddNode places a new node at the clicked point.
  contextMenuLocation_ = canvasPoint;
  if (controller_ == nullptr) {
    return nullptr;
  }
  // A connection under the point takes precedence over the background menu.
  if (MVConnection* connection = connectionAtPoint(canvasPoint)) {
    return contextMenuForConnection(connection);
  }
  // Cleared so that "Add node" from the background adds a free node, not one on a connection
  // picked by an earlier menu.
  currentAddNodeConnection_.reset();
  auto* menu = new QMenu(this);
  menu->setToolTipsVisible(true);
  addNodeMenuItems(menu, "Add node", MVNodeCatalogue::allCategoryKeys(), &NodeEditorView::menuAddNode);
  menu->addSeparator();
  menu->addAction("Arrange nodes", this, [this] { arrangeNodeViews(); });
  return menu;
}

void NodeEditorView::contextMenuEvent(QContextMenuEvent* event)
{
  // Event positions are in viewport coordinates; the hit tests and the stored location use canvas
  // coordinates.
  const QPointF point = canvas_->mapFrom(viewport(), QPointF(event->pos()));
  if (QMenu* menu = menuForEvent(point)) {
    // A new menu is made on each event, and this frees it once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
  }
  // Accepted even when no menu was made, so the event does not reach the parent widget.
  event->accept();
}

void NodeEditorView::menuDidClose()
{
  // After the chosen item's action: the close comes before it.
  if (pf::RunLoop* loop = pf::RunLoop::current()) {
    // The timer is kept in menuCloseTimer_. Without a run loop, the dismissal happens at once.
    menuCloseTimer_ = loop->scheduleOneShot(kMenuCloseDelay, [this] { dismissConnectionSelection(); });
  } else {
    dismissConnectionSelection();
  }
}

void NodeEditorView::dismissConnectionSelection()
{
  // The guard may refer to a connection an action just removed; the scan filters that case out.
  MVConnection* connection = isCurrentConnection(currentAddNodeConnection_.get()) ? currentAddNodeConnection_.get() : nullptr;
  currentAddNodeConnection_.reset();
  if (connection == nullptr) {
    return;
  }
  // A connection with a loose end that is still present after the menu closed loses its edit flag
  // and is removed.
  if (connection->hasLooseEnd()) {
    connection->setIsBeingEdited(false);
    controller_->removeConnection(connection);
    return;
  }
  if (MVConnectionView* view = viewOfConnection(connection)) {
    view->setSelected(false);
  }
}

// ---- Actions ----

void NodeEditorView::menuDuplicate()
{
  // Each action takes the node only if it is still in the graph and clears currentMenuNode_, so a
  // later action cannot reuse a node from an old menu.
  MVNode* node = liveNode(controller_, currentMenuNode_);
  currentMenuNode_ = nullptr;
  if (node != nullptr) {
    controller_->duplicateNode(node);
  }
}

void NodeEditorView::addNodeAfter(const std::string& className)
{
  MVNode* node = liveNode(controller_, currentMenuNode_);
  currentMenuNode_ = nullptr;
  if (node != nullptr) {
    controller_->addNodeOfClass(className, node);
  }
}

void NodeEditorView::replaceWithNode(const std::string& className)
{
  MVNode* node = liveNode(controller_, currentMenuNode_);
  currentMenuNode_ = nullptr;
  if (node != nullptr) {
    controller_->replaceNode(node, className);
  }
}

void NodeEditorView::menuReverseConnectionOrder()
{
  if (MVNode* node = liveNode(controller_, currentMenuNode_)) {
    node->reverseConnectionOrder();
  }
}

void NodeEditorView::menuUnlink()
{
  MVNode* node = liveNode(controller_, currentMenuNode_);
  currentMenuNode_ = nullptr;
  if (node != nullptr) {
    controller_->unlinkNode(node, false);
  }
}

void NodeEditorView::menuNodeHelp()
{
  MVNode* node = liveNode(controller_, currentMenuNode_);
  currentMenuNode_ = nullptr;
  if (node != nullptr) {
    controller_->showHelpForNodeType(node->className());
  }
}

void NodeEditorView::menuDelete()
{
  MVNode* node = liveNode(controller_, currentMenuNode_);
  currentMenuNode_ = nullptr;
  // canDelete is checked again, because the node may have changed since the menu was built.
  if (node != nullptr && node->canDelete()) {
    controller_->removeNode(node);
  }
}

void NodeEditorView::menuSelect(const QString& title)
{
  MVNode* node = liveNode(controller_, currentMenuNode_);
  if (node == nullptr) {
    return;
  }
  if (!node->selected()) {
    controller_->selectNode(node, false, false, true);
  }
  // "All" sets both flags, "After" only after, and "Before" only before.
  const bool before = title != "After";
  const bool after = title != "Before";
  controller_->selectLinkedToNode(node, before, after);
}

void NodeEditorView::menuAddNode(const std::string& className)
{
  if (controller_ == nullptr) {
    return;
  }
  const pf::Point location = modelPointFromCanvas(contextMenuLocation_);
  MVNode* added = nullptr;
  // With a connection still in the graph, the node is inserted on it; otherwise, or when the guard
  // is empty, a free node is added at the clicked point.
  if (MVConnection* connection = isCurrentConnection(currentAddNodeConnection_.get()) ? currentAddNodeConnection_.get() : nullptr) {
    added = controller_->addNodeOfClassOnConnection(className, connection, location);
    // Checked again, because inserting the node may have removed the connection.
    if (isCurrentConnection(connection)) {
      connection->setIsBeingEdited(false);
    }
  } else {
    added = controller_->addNodeOfClass(className, location, true);
  }
  // The new box is the one the user works on next, as after the Node menu.
  if (added != nullptr) {
    controller_->selectNode(added, false, false, true);
  }
}

void NodeEditorView::menuRemoveConnection()
{
  MVConnection* connection = isCurrentConnection(currentAddNodeConnection_.get()) ? currentAddNodeConnection_.get() : nullptr;
  currentAddNodeConnection_.reset();
  if (connection == nullptr) {
    return;
  }
  // The undo state is stored before the removal, and only when the controller has a document.
  if (NodeControllerDocumentProtocol* document = controller_->document()) {
    document->storeCurrentConnectionsUndoState(std::string("removing connection"));
  }
  controller_->removeConnection(connection);
}

/*
 * Implements the Artboard output node, which owns an ordered list of graphics-layer parameters
 * (layersArray_, index 0 the top layer) that is mirrored in the node's general parameter list.
 * layersOutputElement pulls each connected layer's element, wraps each one in its own group inside
 * one "Artboard layers" group, and can shift the result to align it with the artboard. A weakly
 * held copy of the last result is reused while its inputs are unchanged. Adding, removing and
 * moving layers all go through insertLayer or removeParameter and then layersChanged. Each of
 * these registers an undo closure that finds the node again by its persistent identifier. Loading
 * rebuilds the layer list from the saved parameter records or from old layer descriptions.
 */
#include "MorvNode/Nodes/Output/ArtboardNode.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "MorvNode/Controller/MVMenu.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVNodeUndoDelegate.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Platform/Format.h"
#include "Platform/UndoManager.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {


// Restores the node's change forwarding when the pull ends, however it ends.
class PausedChangeHandling {
public:
  // Stores the current forwarding flag before turning it off, so the destructor puts back whatever
  // was set, not simply true.
  explicit PausedChangeHandling(MVNode& node) : node_(node), previous_(node.updateOnParameterChanges())
  {
    node_.setUpdateOnParameterChanges(false);
  }
  PausedChangeHandling(const PausedChangeHandling&) = delete;
  PausedChangeHandling& operator=(const PausedChangeHandling&) = delete;
  // Runs on normal return, early return and exception alike.
  ~PausedChangeHandling() { node_.setUpdateOnParameterChanges(previous_); }

private:
  MVNode& node_;
  bool previous_;
};

// How far the edge, centre or far edge of [origin, origin + length] lies from that of
// [0, extent]: 0 edges at origin, 1 centre, 2 far edges; anything else, no alignment.
double alignmentOffset(long long code, double origin, double length, double extent)
{
  switch (code) {
  case 0:
    return origin;
  case 1:
    // Example: origin 10, length 100, extent 200 gives 10 + 50 - 100 = -40; the caller shifts by
    // +40, so the bounds become 50 to 150, centred in 0 to 200.
    return origin + 0.5 * length - extent * 0.5;
  case 2:
    // Example: origin 10, length 100, extent 200 gives -90; shifting by +90 puts the far edge at
    // 200.
    return origin + length - extent;
  default:
    return 0.0;
  }
}

}  // namespace

const MVNodeClass& ArtboardNode::nodeClassInfo()
{
  // Built once on first call; create runs the constructor, which adds the three default layers.
  static const MVNodeClass nodeClass = [] {
    MVNodeClass info;
    info.className = "ArtboardNode";
    info.displayName = "Artboard";
    info.displayTypeName = "Output";
    info.toolTipText = "The node graph end point outputting graphics and also sets the background color and size of "
                       "the artboard";
    info.descriptionText = "This node represents the output artboard for you design, and all elements you want to "
                           "add to the end result must be connected to a layer socket in this node.<BR><BR>This "
                           "node also controls the size and background of the artboard.";
    info.iconName = "node_icon_output_artboard.png";
    info.create = [] { return std::make_unique<ArtboardNode>(); };
    return info;
  }();
  return nodeClass;
}

ArtboardNode::ArtboardNode()
{
  // A new artboard starts with three layers named OutputLayer1 to OutputLayer3.
  initDefaultLayers();
}

void ArtboardNode::updateLinkedParameters()
{
  MVNode::updateLinkedParameters();
  // The opacity row shows only while the background colour is enabled, and the two alignment rows
  // only while the alignment header is enabled.
  backgroundOpacity_.setLayoutHidden(!backgroundColor_.enabled());
  alignHorizontal_.setLayoutHidden(!alignHeader_.enabled());
  alignVertical_.setLayoutHidden(!alignHeader_.enabled());
}

void ArtboardNode::parameterChanged(MVParameter* parameter, const std::string& propertyName)
{
  // A layer's input or visibility changes the output but no other row.
  if (dynamic_cast<MVParameterGraphicsLayer*>(parameter) == nullptr) {
    // Every other parameter gets the base handling.
    MVNode::parameterChanged(parameter, propertyName);
  }
  // Any parameter change, layers included, asks for a new output when the node is in a graph and
  // change forwarding is on.
  if (nodeController() != nullptr && updateOnParameterChanges()) {
    nodeController()->scheduleRegeneration();
  }
}

void ArtboardNode::menuAddNodeCustomItemsToMenu(MVMenu& menu)
{
  MVNode::menuAddNodeCustomItemsToMenu(menu);
  MVMenuItem addLayer;
  addLayer.title = "Add new layer";
  addLayer.action = [this] { menuAddNewLayer(); };
  menu.items.push_back(std::move(addLayer));
  menu.items.push_back(MVMenuItem::separator());
  auto sizes = std::make_unique<MVMenu>();
  sizes->title = "Set artboard size";
  // Each pair is a menu title and a tag passed to menuResizeToSize; a null title stands for a
  // separator. The tags 720 and 1080 pick the video presets, and the other tags are square side
  // lengths.
  for (const auto& [title, tag] : {std::pair<const char*, int>{"256x256", 256}, {"512x512", 512}, {"1024x1024", 1024},
                                   {nullptr, 0}, {"720p (1280\u00d7720)", 720}, {"1080p (1920\u00d71080)", 1080}, {nullptr, 0}}) {
    if (title == nullptr) {
      sizes->items.push_back(MVMenuItem::separator());
      continue;
    }
    MVMenuItem size;
    size.title = title;
    // The tag is copied into the closure, so each item keeps its own value after the loop.
    size.action = [this, side = tag] { menuResizeToSize(side); };
    sizes->items.push_back(std::move(size));
  }
  MVMenuItem fit;
  fit.title = "Fit to output";
  fit.action = [this] { menuResizeToFitOutput(); };
  sizes->items.push_back(std::move(fit));
  MVMenuItem setSize;
  setSize.title = "Set artboard size";
  // The whole size submenu is disabled while the size parameter is driven by a connection.
  setSize.enabled = canSetArtboardSize();
  setSize.submenu = std::move(sizes);
  menu.items.push_back(std::move(setSize));
  menu.items.push_back(MVMenuItem::separator());
}

void ArtboardNode::checkWarnings()
{
  MVNode::checkWarnings();
  // Only an exact 1 by 1 size warns; other small sizes pass.
  if (size_.valueX() == 1 && size_.valueY() == 1) {
    addWarningMessage("The artboard size is set to 1x1, which is very small and probably unintentional.");
  }
  // Null entries in the layer list count as unconnected.
  const bool anyConnected =
      std::any_of(layersArray_.begin(), layersArray_.end(),
                  [](const MVParameterGraphicsLayer* layer) { return layer != nullptr && layer->hasConnectedInput(); });
  if (!anyConnected) {
    addWarningMessage("No graphics are connected to the Artboard graphics layers, so nothing will be shown. Drag "
                      "connections to the blue graphics layer sockets.");
  }
}

pf::PlistValue::Dictionary ArtboardNode::descriptionDictionary() const
{
  pf::PlistValue::Dictionary record = MVNode::descriptionDictionary();
  // Saving the counter keeps later layer names from reusing numbers taken by saved layers.
  DictionaryValueExtras::setIntValue(record, layerNumberCounter_, "Layer Counter");
  return record;
}

bool ArtboardNode::loadNodeDictionary(const pf::PlistValue::Dictionary& record)
{
  // The saved layer set replaces the current one completely, default layers included.
  removeAllLayers();
  if (const pf::PlistValue* entries = record.find("Parameters"); entries != nullptr && entries->isArray()) {
    for (const pf::PlistValue& entry : *entries->asArray()) {
      const pf::PlistValue::Dictionary* parameterRecord = entry.asDictionary();
      if (parameterRecord == nullptr) {
        continue;
      }
      const pf::PlistValue* parameterClass = parameterRecord->find("Parameter class");
      const pf::PlistValue* name = parameterRecord->find("Parameter name");
      // Only graphics-layer records with a string name become layers; other parameter records are
      // left to the base loader.
      if (parameterClass == nullptr || parameterClass->stringOr() != "MVParameterGraphicsLayer" || name == nullptr ||
          !name->isString()) {
        continue;
      }
      if (parameterNamed(*name->asString()) != nullptr) {
        FeedbackManager::log("Warning, %@ loadNodeDictionary skipped a second layer named '%@'", description(),
                             *name->asString());
        continue;
      }
      // createNewGraphicsLayer also raises the counter; the saved "Layer Counter" read below
      // overrides that.
      std::unique_ptr<MVParameterGraphicsLayer> layer = createNewGraphicsLayer();
      layer->setName(*name->asString());
      // Layers are appended in record order, so the saved order is the top-to-bottom order.
      insertLayer(std::move(layer), layersArray_.size());
    }
  }
  if (record.contains("Layer Counter")) {
    layerNumberCounter_ = DictionaryValueExtras::intValueForKey(record, "Layer Counter");
  }
  if (layersArray_.empty()) {
    FeedbackManager::log("Warning, %@ loadNodeDictionary no layers loaded, adding default layer set", description());
    // initDefaultLayers resets the counter to 0, so this fallback drops any counter just read.
    initDefaultLayers();
  }
  // The base loader runs last, so it reads the record with the layer parameters already in place.
  return MVNode::loadNodeDictionary(record);
}

std::shared_ptr<const MVElement> ArtboardNode::graphicsElementForParameter(MVParameter* parameter,
                                                                     std::shared_ptr<const MVElement> inputElement)
{
  FeedbackManager::log("Warning, ArtboardNode graphicsElementForParameter Graphics requested for %@. This should be "
                       "replaced by aligning code in layersOutputElement.",
                       parameter != nullptr ? parameter->description() : std::string("(null)"));
  // The element is aligned as a whole, the same way as the combined output.
  return alignedElementWithInputElement(std::move(inputElement));
}

std::shared_ptr<const MVElement> ArtboardNode::layersOutputElement()
{
  // Pulling must not set off change handling.
  const PausedChangeHandling paused(*this);
  if (layersArray_.empty()) {
    return nullptr;
  }
  // Without a controller the groups get no element controller, and the cache key records null.
  MVElementDelegate* elementController = nodeController() != nullptr ? nodeController()->elementDelegate() : nullptr;
  LayersOutputKey key;
  key.elementController = elementController;
  // Bottom layer first: it is drawn first.
  for (auto layer = layersArray_.rbegin(); layer != layersArray_.rend(); ++layer) {
    // Unconnected layers are skipped before their element is pulled.
    if (*layer == nullptr || !(*layer)->hasConnectedInput()) {
      continue;
    }
    try {
      // Pulled before visibility is looked at: a hidden layer's upstream nodes still run.
      std::shared_ptr<const MVElement> element = (*layer)->element();
      if (element == nullptr || !(*layer)->visible()) {
        continue;
      }
      key.layers.emplace_back(std::move(element), (*layer)->displayName());
    } catch (const std::exception& exception) {
      FeedbackManager::log("Exception in generateOutputElement. Exception: %@", exception.what());
    }
  }
  // Alignment settings are part of the key only when alignment is on; otherwise they keep their
  // defaults and take no part in the match.
  key.aligned = alignHeader_.enabled();
  if (key.aligned) {
    key.horizontal = alignHorizontal_.index();
    key.vertical = alignVertical_.index();
    const pf::Size artboard = nodeController() != nullptr ? nodeController()->artboardSize() : pf::Size();
    key.artboardWidth = artboard.width;
    key.artboardHeight = artboard.height;
  }
  // The cached tree is returned only if it is still alive and every input matches.
  if (std::shared_ptr<const MVElement> same = lastLayersOutput_.treeFor(key)) {
    return same;
  }
  // Stays null when no layer gave a visible element, and the method then returns null.
  std::shared_ptr<MVElementGroup> result;
  for (const auto& [element, name] : key.layers) {
    auto layerGroup = std::make_shared<MVElementGroup>();
    layerGroup->setElementName(name);
    layerGroup->setNodeController(elementController);
    // Each layer keeps its own group named after its display name; the pivot is not recalculated
    // while elements are added.
    layerGroup->addElementWithoutRecalculatingPivot(element);
    if (result == nullptr) {
      result = std::make_shared<MVElementGroup>();
      result->setElementName("Artboard layers");
      result->setNodeController(elementController);
    }
    result->addElementWithoutRecalculatingPivot(std::move(layerGroup));
  }
  if (result == nullptr) {
    return nullptr;
  }
  // Alignment is applied to the whole combined group, so the layers keep their positions relative
  // to each other.
  std::shared_ptr<const MVElement> output = alignedElementWithInputElement(std::move(result));
  // The cache keeps the layer elements only as weak references; the key's own strong references
  // are cleared before it is stored as the settings.
  lastLayersOutput_.layers.assign(key.layers.begin(), key.layers.end());
  key.layers.clear();
  lastLayersOutput_.settings = std::move(key);
  // The tree is held weakly too, so the cache can hit only while something else still keeps the
  // last output alive.
  lastLayersOutput_.tree = output;
  return output;
}

std::shared_ptr<const MVElement> ArtboardNode::LastLayersOutput::treeFor(const LayersOutputKey& key) const
{
  // A tree that has been freed gives a miss, whatever the settings.
  std::shared_ptr<const MVElement> held = tree.lock();
  if (held == nullptr || key.layers.size() != layers.size() || key.elementController != settings.elementController ||
      key.aligned != settings.aligned || key.horizontal != settings.horizontal ||
      key.vertical != settings.vertical || key.artboardWidth != settings.artboardWidth ||
      key.artboardHeight != settings.artboardHeight) {
    return nullptr;
  }
  for (std::size_t index = 0; index < layers.size(); ++index) {
    // An element that is gone is not the one at its old address now.
    if (layers[index].first.lock() != key.layers[index].first || layers[index].second != key.layers[index].second) {
      return nullptr;
    }
  }
  return held;
}

std::shared_ptr<const MVElement> ArtboardNode::alignedElementWithInputElement(std::shared_ptr<const MVElement> element)
{
  if (!alignHeader_.enabled()) {
    return element;
  }
  const long long horizontal = alignHorizontal_.index();
  const long long vertical = alignVertical_.index();
  // An index below zero gives no shift on that axis; when both are below zero nothing is copied.
  if (horizontal < 0 && vertical < 0) {
    return element;
  }
  const pf::Size artboard = nodeController() != nullptr ? nodeController()->artboardSize() : pf::Size();
  // A null element or one with no bounds measures as an empty rectangle at the origin.
  const std::optional<pf::Rect> box = element != nullptr ? element->transformedBoundingBoxNested() : std::nullopt;
  const pf::Rect bounds = box.value_or(pf::Rect());
  const double dx = alignmentOffset(horizontal, bounds.minX(), bounds.width(), artboard.width);
  const double dy = alignmentOffset(vertical, bounds.minY(), bounds.height(), artboard.height);
  // When no shift is needed, the same element is returned without a copy.
  if (element == nullptr || (dx == 0 && dy == 0)) {
    return element;
  }
  // The input is shared and const, so the shift is applied to a copy.
  std::shared_ptr<MVElement> aligned = element->copy();
  // The offsets are negated: they give how far the bounds are from the target position.
  aligned->offsetPositionX(-dx, -dy);
  return aligned;
}

std::unique_ptr<MVParameterGraphicsLayer> ArtboardNode::createNewGraphicsLayer()
{
  // The counter is raised before use, so after a reset to 0 the first name is OutputLayer1.
  ++layerNumberCounter_;
  return MVParameterGraphicsLayer::parameterWithName(pf::format("OutputLayer%d", layerNumberCounter_));
}

void ArtboardNode::initDefaultLayers()
{
  // The reset gives the default set the names OutputLayer1 to OutputLayer3.
  layerNumberCounter_ = 0;
  // Each layer is appended, so "Top layer" ends at index 0.
  for (const char* displayName : {"Top layer", "Middle layer", "Bottom layer"}) {
    std::unique_ptr<MVParameterGraphicsLayer> layer = createNewGraphicsLayer();
    layer->setDisplayName(displayName);
    insertLayer(std::move(layer), layersArray_.size());
  }
}

void ArtboardNode::addLayerWithDescription(const pf::PlistValue::Dictionary& description)
{
  const pf::PlistValue* layerID = description.find("LayerID");
  // A missing, non-string or empty LayerID is logged and nothing is added.
  if (layerID == nullptr || !layerID->isString() || layerID->asString()->empty()) {
    FeedbackManager::log("Error, Artboard node addLayerWithDescription without LayerID: %@",
                         pf::PlistValue(description).description());
    return;
  }
  // A name that is already used by any parameter of the node, layer or not, is refused.
  if (parameterNamed(*layerID->asString()) != nullptr) {
    FeedbackManager::log("Error, Artboard node addLayerWithDescription, %@ already has a parameter named '%@'",
                         this->description(), *layerID->asString());
    return;
  }
  auto layer = MVParameterGraphicsLayer::parameterWithName(*layerID->asString());
  if (const pf::PlistValue* displayName = description.find("DisplayName"); displayName != nullptr) {
    layer->setDisplayName(displayName->stringOr());
  }
  if (description.contains("Visible")) {
    layer->setVisible(DictionaryValueExtras::boolValueForKey(description, "Visible"));
  }
  const long long requested = description.contains("LayerIndex")
                                  ? DictionaryValueExtras::longValueForKey(description, "LayerIndex")
                                  : 0;
  const auto count = static_cast<long long>(layersArray_.size());
  // The requested index is clamped to the current count, which appends at the end. Example: with 3
  // layers, 7 becomes 3 and -2 becomes 0.
  const auto index = static_cast<std::size_t>(std::clamp<long long>(requested, 0, count));
  insertLayer(std::move(layer), index);
  if (MVNodeInterfaceDelegate* view = nodeView()) {
    // The parameter rows are rebuilt so that the new layer gets a row.
    view->initParameterInterface();
  }
  const long undoIndex = static_cast<long>(index);
  // Undo removes whatever layer sits at that index then; the index is captured, not the layer.
  registerLayerUndo([undoIndex](ArtboardNode& node) { node.removeLayerAtIndex(undoIndex); }, "adding layer");
  layersChanged();
}

std::string ArtboardNode::nextLayerName()
{
  // A record without "Layer Counter" may leave the counter below the numbers in use.
  std::string name;
  // Numbers are tried upward until a name is free, so the counter can skip several values.
  do {
    ++layerNumberCounter_;
    name = pf::format("OutputLayer%d", layerNumberCounter_);
  } while (parameterNamed(name) != nullptr);
  return name;
}

void ArtboardNode::menuAddNewLayer()
{
  // Index 0 puts the new layer on top.
  addLayerWithDescription({{"LayerID", nextLayerName()},
                           {"DisplayName", "New layer"},
                           {"Visible", true},
                           {"LayerIndex", 0}});
}

void ArtboardNode::duplicateLayer(MVParameterGraphicsLayer* layer)
{
  if (layer == nullptr) {
    FeedbackManager::log("Error, Artboard node duplicateLayer with layer null");
    return;
  }
  const long index = indexOfLayer(layer);
  if (index < 0) {
    FeedbackManager::log("Error, Artboard node duplicateLayer, layer %@ not in layersArray", layer->description());
    return;
  }
  const std::string copyName = nextLayerName();
  // The copy goes directly below the original and keeps its visibility.
  addLayerWithDescription({{"LayerID", copyName},
                           {"DisplayName", layer->displayName() + " copy"},
                           {"Visible", layer->visible()},
                           {"LayerIndex", index + 1}});
  pf::UndoManager* undoManager = undoDelegate() != nullptr ? undoDelegate()->undoManager() : nullptr;
  if (undoManager != nullptr && !undoManager->isUndoing()) {
    // This name replaces the "adding layer" name set by addLayerWithDescription.
    undoManager->setActionName("duplicating layer");
  }
  // The copy is looked up again by name because addLayerWithDescription does not return it; it is
  // null if the add was refused.
  auto* copy = parameterNamed<MVParameterGraphicsLayer>(copyName);
  MVParameterSocket* source = layer->inputSocket();
  if (copy != nullptr && source != nullptr && layer->hasConnectedInput()) {
    if (undoDelegate() != nullptr) {
      // The connection state is stored before any connection is added, so the copies can be undone
      // as one step.
      undoDelegate()->storeCurrentConnectionsUndoState(std::nullopt);
    }
    // A copy of the list: adding connections may change the socket's.
    const std::vector<MVConnection*> connections = source->inputConnections();
    for (MVConnection* connection : connections) {
      if (nodeController() != nullptr && connection->fromSocket() != nullptr) {
        nodeController()->addConnectionFromSocket(connection->fromSocket(), copy->inputSocket());
      }
    }
  }
  if (MVNodeInterfaceDelegate* view = nodeView()) {
    view->setNeedsLayout();
  }
}

void ArtboardNode::removeLayer(MVParameterGraphicsLayer* layer)
{
  if (layer == nullptr) {
    FeedbackManager::log("Error, Artboard node removeLayer with layer null");
    return;
  }
  const long index = indexOfLayer(layer);
  if (index < 0) {
    FeedbackManager::log("Error, Artboard node removeLayer, layer %@ not in layersArray", layer->description());
    return;
  }
  // The artboard always keeps at least one layer.
  if (layersArray_.size() == 1) {
    FeedbackManager::log("Error, Artboard node removeLayer, trying to remove last layer %@ (not allowed)",
                         layer->description());
    return;
  }
  if (layer->hasConnectedInput() && layer->inputSocket() != nullptr) {
    // Inputs are disconnected before the layer is removed, so no connection points at a destroyed
    // socket.
    layer->inputSocket()->removeAllInputConnections();
  }
  // The restore record is taken while the layer is still listed, so its LayerIndex is the real
  // position.
  const pf::PlistValue::Dictionary restore = descriptionForLayer(*layer);
  registerLayerUndo([restore](ArtboardNode& node) { node.addLayerWithDescription(restore); }, "delete layer");
  // The view link is cleared before the layer is destroyed.
  layer->setParameterView(nullptr);
  // The layer is taken out of layersArray_ before removeParameter destroys it, so the list never
  // holds a dangling pointer.
  layersArray_.erase(layersArray_.begin() + index);
  removeParameter(layer);  // destroys the layer
  layersChanged();
}

void ArtboardNode::removeLayerAtIndex(long index)
{
  if (index < 0 || index >= static_cast<long>(layersArray_.size())) {
    FeedbackManager::log("Error, removeLayerAtIndex index %ld outside layersArray bounds", index);
    return;
  }
  removeLayer(layersArray_[static_cast<std::size_t>(index)]);
}

void ArtboardNode::moveLayer(MVParameterGraphicsLayer* layer, int direction)
{
  if (layer == nullptr || direction == 0) {
    FeedbackManager::log("Error, Artboard node moveLayer with layer null");
    return;
  }
  const long index = indexOfLayer(layer);
  if (index < 0) {
    FeedbackManager::log("Error, Artboard node moveLayer, layer %@ not in layersArray", layer->description());
    return;
  }
  // Direction -1 moves toward index 0, which is toward the top.
  const long newIndex = index + direction;
  if (newIndex < 0 || newIndex >= static_cast<long>(layersArray_.size())) {
    FeedbackManager::log("Error, Artboard node moveLayer, layer %@ newLayerIndex %ld out of array bounds",
                         layer->description(), newIndex);
    if (MVNodeInterfaceDelegate* view = nodeView()) {
      view->setNeedsLayout();
    }
    return;
  }
  if (direction < 1) {
    // The undo moves the layer back one step from its new index. Example: a layer moved up from 2
    // to 1 is moved down from 1 to 2.
    registerLayerUndo([newIndex](ArtboardNode& node) { node.moveLayerAtIndexDown(newIndex); }, "reorder layer");
  } else {
    registerLayerUndo([newIndex](ArtboardNode& node) { node.moveLayerAtIndexUp(newIndex); }, "reorder layer");
  }
  layersArray_.erase(layersArray_.begin() + index);
  // removeParameter hands ownership back, so the layer survives and is reinserted.
  std::unique_ptr<MVParameter> moved = removeParameter(layer);
  // The index is counted after the erase. Example: moving B in [A, B, C] by +1 gives [A, C] and
  // then [A, C, B].
  insertLayer(std::unique_ptr<MVParameterGraphicsLayer>(static_cast<MVParameterGraphicsLayer*>(moved.release())),
              static_cast<std::size_t>(newIndex));
  layersChanged();
}

void ArtboardNode::moveLayerAtIndexUp(long index)
{
  if (index < 0 || index >= static_cast<long>(layersArray_.size())) {
    FeedbackManager::log("Error, moveLayerAtIndexUp index %ld outside layersArray bounds", index);
    return;
  }
  moveLayer(layersArray_[static_cast<std::size_t>(index)], -1);
}

void ArtboardNode::moveLayerAtIndexDown(long index)
{
  if (index < 0 || index >= static_cast<long>(layersArray_.size())) {
    FeedbackManager::log("Error, moveLayerAtIndexDown index %ld outside layersArray bounds", index);
    return;
  }
  moveLayer(layersArray_[static_cast<std::size_t>(index)], 1);
}

bool ArtboardNode::isLayerFirstLayer(const MVParameterGraphicsLayer* layer) const
{
  return !layersArray_.empty() && layersArray_.front() == layer;
}

bool ArtboardNode::isLayerLastLayer(const MVParameterGraphicsLayer* layer) const
{
  return !layersArray_.empty() && layersArray_.back() == layer;
}

pf::PlistValue::Dictionary ArtboardNode::descriptionForLayer(const MVParameterGraphicsLayer& layer) const
{
  return {{"LayerID", layer.name()},
          {"DisplayName", layer.displayName()},
          {"Visible", layer.visible()},
          {"LayerIndex", indexOfLayer(&layer)}};
}

void ArtboardNode::menuResizeToSize(int tag)
{
  switch (tag) {
  case 0:
    // The menu passes 256 for 256x256 and no menu item passes 0, so the 256 case is handled by
    // default.
    size_.setValueX(256.0, 256.0);
    break;
  case 1080:
    size_.setValueX(1920.0, 1080.0);
    break;
  case 720:
    size_.setValueX(1280.0, 720.0);
    break;
  default:
    // Any other tag gives a square of that side, for example 512 by 512.
    size_.setValueX(tag, tag);
    break;
  }
}

void ArtboardNode::menuResizeToFitOutput()
{
  const std::shared_ptr<const MVElement> output = nodeController() != nullptr ? nodeController()->outputElement() : nullptr;
  // Uses the untransformed nested bounds of the controller's current output.
  const std::optional<pf::Rect> box = output != nullptr ? output->boundingBoxNested() : std::nullopt;
  if (!box) {
    FeedbackManager::log("Error, trying to set artboard size to fit output element, but self.nodeController has no "
                         "output element");
    return;
  }
  // Rounded up so the whole output fits. Example: bounds 100.2 by 50 give 101 by 50.
  size_.setValueX(std::ceil(box->width()), std::ceil(box->height()));
}

bool ArtboardNode::canSetArtboardSize() const
{
  return !size_.hasConnectedInput();
}

ArtboardNode* ArtboardNode::artboardForUndo(MVNodeUndoDelegate* delegate, const std::string& nodeId)
{
  // The node is found through its layers header's persistent identifier, so the undo closure holds
  // no pointer to the node itself.
  const std::string identifier = pf::format("%@ : %@", nodeId, kLayersHeaderName);
  MVParameter* header = delegate != nullptr ? delegate->parameterWithPresistentParameterIdentifier(identifier) : nullptr;
  auto* node = header != nullptr ? dynamic_cast<ArtboardNode*>(header->node()) : nullptr;
  if (node == nullptr) {
    FeedbackManager::log("Error, Artboard node layer undo could not find artboard node %@", nodeId);
  }
  return node;
}

void ArtboardNode::registerLayerUndo(std::function<void(ArtboardNode&)> step, const std::string& actionName)
{
  MVNodeUndoDelegate* delegate = undoDelegate();
  pf::UndoManager* undoManager = delegate != nullptr ? delegate->undoManager() : nullptr;
  // Nothing is registered without an undo manager or while registration is turned off.
  if (undoManager == nullptr || !delegate->isUndoRegistrationEnabled()) {
    return;
  }
  // The closure captures the delegate, the node id and the step; if the node cannot be found when
  // it runs, nothing happens.
  undoManager->registerUndo([delegate, id = nodeId(), step = std::move(step)] {
    if (ArtboardNode* node = artboardForUndo(delegate, id)) {
      step(*node);
    }
  });
  // During an undo the current action name is kept.
  if (!undoManager->isUndoing()) {
    undoManager->setActionName(actionName);
  }
}

long ArtboardNode::indexOfLayer(const MVParameterGraphicsLayer* layer) const
{
  const auto found = std::find(layersArray_.begin(), layersArray_.end(), layer);
  // Returns -1 when the layer is not in the list.
  return found == layersArray_.end() ? -1 : static_cast<long>(found - layersArray_.begin());
}

MVParameterGraphicsLayer* ArtboardNode::insertLayer(std::unique_ptr<MVParameterGraphicsLayer> layer,
                                                     std::size_t layerIndex)
{
  MVParameterGraphicsLayer* added = layer.get();
  // Indexes past the end append.
  layerIndex = std::min(layerIndex, layersArray_.size());
  // The parameter goes where its neighbours in the layer list are: before the layer that
  // follows it, else after the one before it, else after the header.
  const auto positionOf = [this](const MVParameter* parameter) -> std::optional<std::size_t> {
    const auto& list = parameters();
    const auto found =
        std::find_if(list.begin(), list.end(), [parameter](const auto& p) { return p.get() == parameter; });
    return found == list.end() ? std::nullopt : std::optional<std::size_t>(found - list.begin());
  };
  // The position is worked out before layersArray_ changes, so layersArray_[layerIndex] is still
  // the layer that will come after the new one. Example: inserting at 1 into [A, B] uses B's
  // parameter position.
  std::optional<std::size_t> position;
  if (layerIndex < layersArray_.size()) {
    position = positionOf(layersArray_[layerIndex]);
  } else if (layerIndex > 0) {
    if (const auto before = positionOf(layersArray_[layerIndex - 1])) {
      position = *before + 1;
    }
  } else if (const auto header = positionOf(&layersHeader_)) {
    position = *header + 1;
  }
  layersArray_.insert(layersArray_.begin() + static_cast<std::ptrdiff_t>(layerIndex), added);
  // With no position found, or a position at the end, the layer is appended to the parameter list.
  if (position && *position < parameters().size()) {
    addParameter(std::move(layer), static_cast<long>(*position));
  } else {
    addParameter(std::move(layer));
  }
  return added;
}

void ArtboardNode::removeAllLayers()
{
  layersArray_.clear();
  // Pointers are collected first so that no parameter is removed while the parameter list is being
  // iterated.
  std::vector<const MVParameter*> layers;
  for (const auto& parameter : parameters()) {
    if (dynamic_cast<const MVParameterGraphicsLayer*>(parameter.get()) != nullptr) {
      layers.push_back(parameter.get());
    }
  }
  for (const MVParameter* layer : layers) {
    removeParameter(layer);
  }
}

void ArtboardNode::layersChanged()
{
  if (MVNodeInterfaceDelegate* view = nodeView()) {
    // Relayout and regeneration follow every add, remove and move of a layer.
    view->setNeedsLayout();
  }
  if (nodeController() != nullptr && updateOnParameterChanges()) {
    nodeController()->scheduleRegeneration();
  }
}

std::optional<std::string> ArtboardNode::legacyMV2ParameterNameTranslation(const std::string& name) const
{
  // Old parameter names are mapped to current ones; names not listed here go to the base mapping.
  if (name == "X") {
    return "Size:X";
  }
  if (name == "Y") {
    return "Size:Y";
  }
  if (name == "Has Background") {
    return "Background Color[ENABLE]";
  }
  return MVNode::legacyMV2ParameterNameTranslation(name);
}

bool ArtboardNode::loadLegacyMV2NodeDictionary(const pf::PlistValue::Dictionary& record)
{
  const pf::PlistValue* valuesEntry = record.find("Parameter values");
  if (const pf::PlistValue::Dictionary* values = valuesEntry != nullptr ? valuesEntry->asDictionary() : nullptr) {
    const auto isYes = [values](std::string_view key) {
      const pf::PlistValue* value = values->find(key);
      return value != nullptr && value->toBool().value_or(false);
    };
    // The warning appears only when mirroring was on and at least one mirror direction was set.
    if (isYes("Has Mirroring") && (isYes("Horizontal mirroring") || isYes("Vertical mirroring"))) {
      addLoadingWarningMessage(
          "This file had legacy art board mirroring enabled. This feature was deprecated and removed in Morvalis 2 "
          "and is no longer supported in Morvalis 3. Use the Repeat Mirror node instead to make mirrored designs.");
    }
  }
  const pf::PlistValue* layers = record.find("Output layers");
  // The current layers are replaced only when the old file lists at least one layer.
  if (layers != nullptr && layers->isArray() && layers->size() > 0) {
    removeAllLayers();
    long long index = 0;
    for (const pf::PlistValue& entry : *layers->asArray()) {
      const pf::PlistValue::Dictionary* description = entry.asDictionary();
      if (description == nullptr) {
        FeedbackManager::log("Warning, %@ loadLegacyMV2NodeDictionary skipped a layer description that is not a "
                             "dictionary",
                             this->description());
        continue;
      }
      pf::PlistValue::Dictionary layer = *description;
      // Consecutive indexes put the layers in file order; clamping keeps a layer in range if an
      // earlier one was refused.
      layer.set("LayerIndex", index++);
      // The old LayerID is used as the parameter name, so layers are not named from the counter
      // here.
      addLayerWithDescription(layer);
    }
    if (layersArray_.empty()) {
      FeedbackManager::log("Warning, %@ loadLegacyMV2NodeDictionary no layers loaded, adding default layer set",
                           this->description());
      initDefaultLayers();
    }
  }
  // Layers added later are named from "OutputLayer101" on.
  layerNumberCounter_ = 100;
  return MVNode::loadLegacyMV2NodeDictionary(record);
}

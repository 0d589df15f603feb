/*
 * Implements a layer input: a graphics parameter with an input socket only, a visibility flag and
 * an editable display name. Both setters record the value they replace for undo once the layer
 * belongs to a node, so revertProperty can replay an old value through the same setters, and the
 * revert itself becomes the opposite undo step. Both values are written to and read from the
 * description record after the base class's keys.
 */
#include "MorvNode/Model/MVParameterGraphicsLayer.h"

#include "MorvNode/Model/MVNode.h"
#include "Platform/Format.h"
#include "Platform/Unicode.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"

// Name and display name start out equal; with no node yet, setDisplayName records no undo.
std::unique_ptr<MVParameterGraphicsLayer> MVParameterGraphicsLayer::parameterWithName(const std::string& name)
{
  auto parameter = std::make_unique<MVParameterGraphicsLayer>();
  parameter->setName(name);
  parameter->setDisplayName(name);
  return parameter;
}

// A layer row has no header label, one unit of space above and below, and a tinted background.
MVParameterGraphicsLayer::MVParameterGraphicsLayer()
{
  setLayoutShowHeaderLabel(false);
  setLayoutSpaceAbove(1);
  setLayoutSpaceBelow(1);
  setHasInputSocket(true);
  setHasOutputSocket(false);
  setLayoutHasPreview(false);
  setLayoutBackgroundTint(true);
}

std::string MVParameterGraphicsLayer::description() const
{
  return pf::format("<%@ [%@, %@ '%@']>", className(), node() != nullptr ? node()->displayName() : "Unknown node",
                    name(), displayName());
}

void MVParameterGraphicsLayer::setVisible(bool visible)
{
  // An unchanged value returns here: no undo record, no relayout and no notification.
  if (visible == visible_) {
    return;
  }
  if (node() != nullptr) {
    // The old value is recorded before it is overwritten; a layer not yet in a node records
    // nothing.
    registerUndoProperty("visible", pf::PlistValue(visible_));
  }
  visible_ = visible;
  setViewNeedsLayout();
  if (node() != nullptr) {
    node()->parameterChanged(this, "graphics");
  }
}

void MVParameterGraphicsLayer::setDisplayName(const std::string& displayName)
{
  // Compared before the base setter changes the name, so only a real change is recorded; the base
  // setter runs either way.
  if (displayName != this->displayName() && node() != nullptr) {
    registerUndoProperty("displayName", pf::PlistValue(this->displayName()));
  }
  MVParameterGraphics::setDisplayName(displayName);
}

void MVParameterGraphicsLayer::inputChangedSocket(int index)
{
  // This runs on every input change while nothing is connected, not only when the last connection
  // goes.
  if (!hasConnectedInputSocket()) {
    dropCachedElement();
  }
  MVParameterGraphics::inputChangedSocket(index);
}

std::optional<std::string> MVParameterGraphicsLayer::undoActionNameForProperty(const std::string& propertyName) const
{
  if (propertyName == "visible") {
    // The name follows the current state: a layer now visible is hidden by undo, so a shown layer
    // "Background" gives "hide layer background".
    return pf::format(visible_ ? "hide layer %@" : "show layer %@", pf::lowercased(displayName()));
  }
  if (propertyName == "displayName") {
    return std::string("rename layer");
  }
  return MVParameterGraphics::undoActionNameForProperty(propertyName);
}

void MVParameterGraphicsLayer::revertProperty(const std::string& propertyName, const pf::PlistValue& value)
{
  // The base class handles its own properties first; a missing bool reverts to hidden, and a
  // non-string name is ignored.
  MVParameterGraphics::revertProperty(propertyName, value);
  if (propertyName == "visible") {
    setVisible(value.toBool().value_or(false));
  } else if (propertyName == "displayName") {
    if (const std::string* name = value.asString()) {
      setDisplayName(*name);
    }
  }
}

pf::PlistValue::Dictionary MVParameterGraphicsLayer::descriptionDictionary() const
{
  pf::PlistValue::Dictionary record = MVParameterGraphics::descriptionDictionary();
  DictionaryValueExtras::setBoolValue(record, visible_, "Visible");
  record.set("Display Name", displayName());
  return record;
}

bool MVParameterGraphicsLayer::loadDescriptionDictionary(const pf::PlistValue::Dictionary& record)
{
  // A record the base class refuses stops here, before either own key is applied.
  if (!MVParameterGraphics::loadDescriptionDictionary(record)) {
    return false;
  }
  if (record.contains("Visible")) {
    setVisible(DictionaryValueExtras::boolValueForKey(record, "Visible"));
  }
  if (const pf::PlistValue* name = record.find("Display Name")) {
    if (const std::string* text = name->asString()) {
      setDisplayName(*text);
    }
  }
  return true;
}

/*
 * Holds the text and box size of a Note node, which only annotates a document. The setters skip
 * unchanged values and, when the node has a controller, register the old value under "noteText" or
 * "noteSize". Undo then calls revertProperty, which goes back through the same setters. Saving
 * writes both values into the node record, and the two loaders read them back, from the current
 * record or from an old file's frame rectangle.
 */
#include "MorvNode/Nodes/Notes/NoteNode.h"

#include <cmath>

#include "Platform/GeometryStrings.h"
#include "Platform/Unicode.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

const MVNodeClass& NoteNode::nodeClassInfo()
{
  // Built once on first call; create makes a new NoteNode with the default text and a 140 by 80
  // size.
  static const MVNodeClass nodeClass = [] {
    MVNodeClass info;
    info.className = "NoteNode";
    info.displayName = "Note";
    info.displayTypeName = "Document";
    info.toolTipText = "A node that shows a text note. No effect on the pattern, just for information.";
    info.descriptionText = "This node lets you add a text note to the file, but has no effect on the output pattern. "
                           "Useful in tutorial files and notes.";
    info.create = [] { return std::make_unique<NoteNode>(); };
    return info;
  }();
  return nodeClass;
}

void NoteNode::setNoteText(const std::string& text)
{
  // A caller may hand over bytes that are not UTF-8; the document could not save them.
  std::string repaired = pf::wellFormedUTF8(text);
  // The comparison uses the repaired text, so input that repairs to the stored text adds no undo
  // step.
  if (repaired == noteText_) {
    return;
  }
  // Without a controller the node is not in a graph, so there is no undo stack to record into.
  if (nodeController() != nullptr) {
    registerUndoProperty("noteText", pf::PlistValue(noteText_));
  }
  noteText_ = std::move(repaired);
  if (MVNodeInterfaceDelegate* view = nodeView()) {
    view->setNeedsLayout();
  }
}

void NoteNode::setNoteSize(pf::Size size)
{
  if (size == noteSize_) {
    return;
  }
  // The old size is stored as a size string; revertProperty parses it back with sizeFromString.
  if (nodeController() != nullptr) {
    registerUndoProperty("noteSize", pf::PlistValue(pf::sizeString(noteSize_)));
  }
  noteSize_ = size;
}

std::string NoteNode::undoActionNameForProperty(const std::string& propertyName) const
{
  if (propertyName == "noteText") {
    return "edit note";
  }
  if (propertyName == "noteSize") {
    return "resize note";
  }
  return MVNode::undoActionNameForProperty(propertyName);
}

void NoteNode::revertProperty(const std::string& propertyName, const pf::PlistValue& value)
{
  // Setting the old text through setNoteText registers the current text in turn, which gives redo
  // its value.
  if (propertyName == "noteText") {
    setNoteText(value.stringOr());
  } else if (propertyName == "noteSize") {
    // A string that does not parse to finite numbers leaves the size as it is.
    const pf::Size size = pf::sizeFromString(value.stringOr());
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) {
      return;
    }
    setNoteSize(size);
    // setNoteSize only stores the value, so the box is resized here.
    if (MVNodeInterfaceDelegate* view = nodeView()) {
      view->setFrameSize(noteSize_);
    }
  } else {
    MVNode::revertProperty(propertyName, value);
  }
}

pf::PlistValue::Dictionary NoteNode::descriptionDictionary() const
{
  pf::PlistValue::Dictionary record = MVNode::descriptionDictionary();
  record.set("Note text", noteText_);
  // The box's size when there is a box: the user may have resized it since the last report.
  record.set("Note size", pf::sizeString(nodeView() != nullptr ? nodeView()->frameSize() : noteSize_));
  return record;
}

bool NoteNode::loadNodeDictionary(const pf::PlistValue::Dictionary& record)
{
  // The base record is read first, and its result is returned whatever the note keys hold.
  const bool loaded = MVNode::loadNodeDictionary(record);
  if (const pf::PlistValue* text = record.find("Note text"); text != nullptr && text->isString()) {
    noteText_ = *text->asString();
  }
  if (const pf::PlistValue* size = record.find("Note size"); size != nullptr && size->isString()) {
    const pf::Size stored = pf::sizeFromString(*size->asString());
    if (std::isfinite(stored.width) && std::isfinite(stored.height)) {
      noteSize_ = stored;
    } else {
      FeedbackManager::log("Warning, %@ loadNodeDictionary could not read note size '%@'", description(),
                           *size->asString());
    }
  }
  return loaded;
}

bool NoteNode::loadLegacyMV2NodeDictionary(const pf::PlistValue::Dictionary& record)
{
  const bool loaded = MVNode::loadLegacyMV2NodeDictionary(record);
  // A failed base load leaves the text and size as they were.
  if (!loaded) {
    return loaded;
  }
  if (const pf::PlistValue* text = record.find("Note text"); text != nullptr && text->isString()) {
    noteText_ = *text->asString();
  }
  if (const pf::PlistValue* frame = record.find("Node frame rect"); frame != nullptr && frame->isString()) {
    const pf::Rect rect = pf::rectFromString(*frame->asString());
    // The old frame included the box's border.
    const pf::Size size(rect.size.width + 4.0, rect.size.height - 4.0);
    if (std::isfinite(size.width) && std::isfinite(size.height)) {
      noteSize_ = size;
    }
  }
  return loaded;
}

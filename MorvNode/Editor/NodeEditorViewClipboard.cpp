// The node clipboard of the node editor canvas: Copy, Cut and Paste of nodes with their
// connections (MVNodeClipboard) through the desktop clipboard (MVPasteboard), images pasted into
// import nodes, and the validation of the Edit menu's items.
#include <algorithm>
#include <optional>

#include "MorvNode/Controller/MVNodeClipboard.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Controller/NodeControllerDocumentProtocol.h"
#include "MorvNode/Document/MVPasteboard.h"
#include "MorvNode/Editor/NodeEditorView.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "Platform/Allocator.h"
#include "Platform/Format.h"
#include "Platform/GeometryStrings.h"
#include "Platform/UndoManager.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

void setUndoActionName(MVNodeController& controller, const std::string& name)
{
  NodeControllerDocumentProtocol* document = controller.document();
  if (pf::UndoManager* undo = document != nullptr ? document->undoManager() : nullptr) {
    undo->setActionName(name);
  }
}

}  // namespace

void NodeEditorView::copy()
{
  if (controller_ == nullptr || !controller_->hasSelectedNodes()) {
    return;  // the clipboard keeps what it holds
  }
  putSelectionOnPasteboard();
  // The records and bytes made for the clipboard are gone (it holds a copy of its own): for
  // thousands of boxes tens of megabytes, whose pages go back to the system now.
  pf::releaseFreedHeap();
}

void NodeEditorView::putSelectionOnPasteboard()
{
  pf::PlistValue::Dictionary record =
    MVNodeClipboard::descriptionOfNodesAndConnections(*controller_, controller_->selectedNodesArray());
  const QPointF offset = visibleOrigin();
  record.set("View offset", pf::pointString(pf::Point(offset.x(), offset.y())));
  std::string error;
  std::optional<std::vector<std::uint8_t>> bytes = MVNodeClipboard::encode(record, error);
  if (!bytes) {
    FeedbackManager::log("Error, failed to encode node pasteboardDictionary for the pasteboard, error:%@", error);
    return;
  }
  MVPasteboard* pasteboard = MVPasteboard::general();
  if (pasteboard == nullptr || !pasteboard->setContents({{MVNodeClipboard::kPasteboardType, std::move(*bytes)}})) {
    FeedbackManager::log("Error, could not put data on pastebard for type %@", MVNodeClipboard::kPasteboardType);
  }
}

void NodeEditorView::cut()
{
  if (controller_ == nullptr || !controller_->hasSelectedNodes()) {
    return;
  }
  copy();
  deleteSelection();
}

void NodeEditorView::paste()
{
  MVPasteboard* pasteboard = MVPasteboard::general();
  if (controller_ == nullptr || pasteboard == nullptr) {
    return;
  }
  // An image and node records on one clipboard are both pasted.
  pasteImageData();
  const std::optional<std::vector<std::uint8_t>> data = pasteboard->dataForType(MVNodeClipboard::kPasteboardType);
  if (!data) {
    return;
  }
  std::string error;
  const std::optional<pf::PlistValue::Dictionary> record = MVNodeClipboard::decode(*data, error);
  if (!record) {
    FeedbackManager::log("Error pasting in node information, error: %@", error);
    return;
  }
  addNodesAndConnectionsFromDictionary(*record, true);
}

std::vector<MVNode*> NodeEditorView::addNodesAndConnectionsFromDictionary(const pf::PlistValue::Dictionary& record,
                                                                          bool paste)
{
  if (controller_ == nullptr) {
    return {};
  }
  const QPointF offset = visibleOrigin();
  std::vector<MVNode*> added =
    MVNodeClipboard::addNodesAndConnectionsFromDictionary(*controller_, record, paste, pf::Point(offset.x(), offset.y()));
  nodesChanged();
  layoutPass();  // the new boxes show at once, before the next pass
  // No release of the freed heap here: the caller still holds the records, so it would give back
  // none of them, only walk every free block of a heap of thousands of boxes and hand back pages
  // the next paste faults in again. What the records leave free once they go, the window's quiet
  // moment gives back when it is worth it (IdleHeapRelease).
  return added;
}

bool NodeEditorView::pasteImageData()
{
  MVPasteboard* pasteboard = MVPasteboard::general();
  std::optional<std::vector<std::uint8_t>> data;
  for (const std::string& type : MVNodeClipboard::imagePasteboardTypes()) {
    data = pasteboard->dataForType(type);
    if (data && !data->empty()) {
      break;
    }
    data.reset();
  }
  if (!data) {
    return false;
  }
  const std::vector<MVNode*>& selection = controller_->selectedNodesArray();
  const auto lastImport = std::find_if(selection.rbegin(), selection.rend(), [](const MVNode* node) {
    return dynamic_cast<const ElementImportNode*>(node) != nullptr;
  });
  const std::string importId = lastImport != selection.rend() ? (*lastImport)->nodeId() : std::string();
  // The picture is read off the main thread; the box takes it, or is made, once it is read.
  const QPointer<NodeEditorView> self(this);
  MVParameterFile::decodeGraphicDataInBackground(
      std::make_shared<const MVParameterFile::Data>(std::move(*data)),
      [self, importId](std::shared_ptr<const pf::PackedBytes> bytes, MVParameterFile::DecodedGraphic decoded) {
        if (self != nullptr && self->controller_ != nullptr) {
          self->takePastedImage(importId, std::move(bytes), std::move(decoded));
        }
      });
  return true;
}

void NodeEditorView::takePastedImage(const std::string& importId, std::shared_ptr<const pf::PackedBytes> data,
                                     MVParameterFile::DecodedGraphic decoded)
{
  // The alert of a refused picture, with the reason the log gives when a limit refused it.
  const auto failed = [](const std::string& text, const std::string& reason) {
    FeedbackManager::showNSAlert("Paste failed", reason.empty() ? text : pf::format("%@: %@.", text, reason));
  };
  if (!importId.empty()) {
    auto* import = dynamic_cast<ElementImportNode*>(controller_->nodeWithId(importId));
    if (import == nullptr) {
      FeedbackManager::log("The pasted picture was read after its Import node had gone; nothing was pasted");
    } else if (import->importFileParameter()->loadDecodedGraphicData(std::move(data), std::move(decoded),
                                                                     "Pasted graphics")) {
      setUndoActionName(*controller_, "paste in graphics");
    } else {
      failed("Could not parse any readable graphics data from the pasteboard to use in the Import node",
             import->importFileParameter()->refusalReason());
    }
    return;
  }
  // Refused data makes no node at all: judged as the box would judge it.
  if (const std::optional<std::string> refusal = MVParameterFile::refusalOf(decoded, "Pasted graphics")) {
    failed("Could not parse and readable graphics data from the pasteboard to create a new node", *refusal);
    return;
  }
  MVNode* node = controller_->addNodeOfClass("ElementImportNode", newNodeLocation(), true);
  auto* import = dynamic_cast<ElementImportNode*>(node);
  if (import != nullptr &&
      import->importFileParameter()->loadDecodedGraphicData(std::move(data), std::move(decoded), "Pasted graphics")) {
    setUndoActionName(*controller_, "paste in graphics");
    controller_->selectNode(node, false, false, true);
  }
}

bool NodeEditorView::validateMenuItem(const QString& title) const
{
  if (title == "Copy" || title == "Cut") {
    return controller_ != nullptr && controller_->hasSelectedNodes();
  }
  if (title == "Paste") {
    const MVPasteboard* pasteboard = MVPasteboard::general();
    return controller_ != nullptr && pasteboard != nullptr && MVNodeClipboard::canPasteFromTypes(pasteboard->types());
  }
  return true;
}

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/PlistValue.h"
#include "Platform/PropertyList.h"

namespace testsupport {

// Writes to `path` a document of an artboard fed by a shape and an import box in Image mode,
// the box `importY` points down the canvas; the box's file is `bytes`, put into the saved record
// (so that making the document reads nothing). The core must be set up in this process.
inline void writeImportBoxDocument(const std::filesystem::path& path, const std::string& bytes, double importY)
{
  MVDocument document;
  document.pauseUndoRegistration();
  MVNodeController& controller = document.nodeController();
  auto* artboard = dynamic_cast<ArtboardNode*>(controller.addNodeOfClass("ArtboardNode", {40.0, 40.0}, false));
  MVParameterSocket* input = artboard->layers().front()->inputSocket();
  MVNode* shape = controller.addNodeOfClass("ElementShapeNode", {300.0, 40.0}, false);
  controller.addConnectionFromSocket(shape->graphicsParameterNamed("Graphics")->outputSocket(), input);
  auto* import = dynamic_cast<ElementImportNode*>(controller.addNodeOfClass("ElementImportNode", {300.0, importY}, false));
  import->importModeParameter()->setIndex(ElementImportNode::kImageMode);
  controller.addConnectionFromSocket(import->graphicsParameterNamed("Graphics")->outputSocket(), input);
  document.resumeUndoRegistration();
  pf::PlistValue file(document.fileDictionaryForSaving());
  for (pf::PlistValue& record : file.mutableDictionary().find("Nodes")->mutableArray()) {
    for (pf::PlistValue& parameter : record.mutableDictionary().find("Parameters")->mutableArray()) {
      if (parameter.find("Parameter name")->stringOr() == "Import file") {
        parameter.set("File Data", pf::PlistValue::data(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
      }
    }
  }
  pf::writePropertyListFile(file, path);
}

}  // namespace testsupport

#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Elements/ElementShapeNode.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/Color.h"
#include "Platform/PlistValue.h"
#include "Platform/PropertyList.h"

namespace bench {

// The node and connection records of a saved document of `count` shapes (rectangles, ellipses
// and stars in a grid of 300 columns, 15 points apart, each its own colour), every one connected
// to the artboard's top layer. One shape node is added to `controller` (which should be empty),
// set up per record and its record renamed, so that making the records costs little beside what
// a benchmark measures.
struct ShapeRecords {
  pf::PlistValue::Array nodes;        // the artboard first
  pf::PlistValue::Array connections;  // one per shape
};

inline ShapeRecords makeShapeRecords(MVNodeController& controller, long count)
{
  constexpr long long kKinds[] = {ElementShapeNode::kRectangle, ElementShapeNode::kEllipse,
                                  ElementShapeNode::kStarPolygon};
  auto* artboard = dynamic_cast<ArtboardNode*>(controller.addNodeOfClass("ArtboardNode", {0, 0}, false));
  auto* shape = dynamic_cast<ElementShapeNode*>(controller.addNodeOfClass("ElementShapeNode", {0, 0}, false));
  controller.addConnectionFromSocket(shape->graphicsParameter()->outputSocket(),
                                     artboard->layers().front()->inputSocket());
  const pf::PlistValue::Dictionary connection = *controller.connectionDescriptionsArray().front().asDictionary();

  ShapeRecords records;
  records.nodes.reserve(static_cast<std::size_t>(count) + 1);
  records.connections.reserve(static_cast<std::size_t>(count));
  records.nodes.emplace_back(artboard->descriptionDictionary());
  for (long i = 0; i < count; ++i) {
    shape->indexParameterNamed("Type")->setIndex(kKinds[i % 3]);
    shape->positionParameter()->setValueX(static_cast<double>(i % 300) * 15.0, static_cast<double>(i / 300) * 15.0);
    shape->fillColorParameter()->setColor(pf::Color::rgb(static_cast<double>(i % 7) / 6,
                                                         static_cast<double>(i % 5) / 4,
                                                         static_cast<double>(i % 3) / 2));
    const std::string nodeId = std::to_string(i + 100);
    pf::PlistValue::Dictionary record = shape->descriptionDictionary();
    record.set("Node id", nodeId);
    records.nodes.emplace_back(std::move(record));
    pf::PlistValue::Dictionary link = connection;
    link.set("From parameter nodeId", nodeId);
    records.connections.emplace_back(std::move(link));
  }
  return records;
}

// The text of a saved document holding `records`, as the XML property list a save writes.
inline std::string savedDocumentXml(ShapeRecords records)
{
  pf::PlistValue::Dictionary root;
  root.set("Version", MVApplicationResources::applicationVersion());
  root.set("Nodes", pf::PlistValue(std::move(records.nodes)));
  root.set("Connections", pf::PlistValue(std::move(records.connections)));
  return pf::xmlPropertyList(pf::PlistValue(std::move(root))).value_or(std::string());
}

// Writes a binary document of `count` unconnected shape boxes in rows of 100 (after an artboard
// where `withArtboard`), saved whole or without the boxes' parameters (each record then gives
// the same warning on opening). The node classes must be registered.
inline void writeShapeBoxesDocument(const std::filesystem::path& path, long count, bool withParameters,
                                    bool withArtboard)
{
  auto document = std::make_unique<MVDocument>();
  document->pauseUndoRegistration();
  MVNodeController& controller = document->nodeController();
  if (withArtboard) {
    controller.addNodeOfClass("ArtboardNode", {600.0, 100.0}, false);
  }
  for (long i = 0; i < count; ++i) {
    controller.addNodeOfClass("ElementShapeNode",
                              {static_cast<double>(i % 100) * 200.0, static_cast<double>(i / 100) * 120.0}, false);
  }
  pf::PlistValue::Dictionary file = document->fileDictionaryForSaving();
  if (!withParameters) {
    for (pf::PlistValue& record : file.find("Nodes")->mutableArray()) {
      if (record.find("Node class")->stringOr() != "ArtboardNode") {
        record.mutableDictionary().erase("Parameters");
      }
    }
  }
  pf::writePropertyListFile(pf::PlistValue(std::move(file)), path, pf::PlistFormat::Binary);
}

}  // namespace bench

#pragma once

// The fixtures of the import box's tests: a box added to a document and its artwork drawn, and
// the same with every read of a box's file on the reading queue, held at a gate; small files.

#include "MorvNode/Nodes/Elements/ElementImportNode.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Elements/MVElementImage.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "MorvNode/Elements/MVSharedGraphicsStore.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/NodeResources.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "MorvNode/Nodes/NodeTestSupport.h"
#include "Platform/CodecSupport.h"
#include "Platform/ImageCodec.h"
#include "Platform/PackedBytes.h"
#include "Platform/PropertyList.h"
#include "Platform/TypedNumber.h"
#include "Support/BombFixtures.h"
#include "Support/GraphicsFixtures.h"
#include "Support/HostilePdf.h"
#include "Support/HostileSvg.h"
#include "Support/LogCapture.h"
#include "Support/OlderDocument.h"
#include "Support/OutsideSvgRenderer.h"
#include "Support/ReadingHold.h"
#include "MorvNode/Elements/RenderTestSupport.h"

namespace importtest {

inline std::vector<std::uint8_t> pngBytes(int width, int height)
{
  auto bitmap = pf::Bitmap::create(width, height);
  return bitmap ? pf::encodePng(*bitmap).value_or(std::vector<std::uint8_t>()) : std::vector<std::uint8_t>();
}

inline std::string fixtureText(const std::string& name)
{
  std::ifstream file(std::filesystem::path(MORVALIS_TEST_DATA_DIR) / "PathsMode" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class ElementImportNodeTest : public NodeGraphTest {
protected:
  ElementImportNode* addImportNode()
  {
    ElementImportNode* node = add<ElementImportNode>("ElementImportNode");
    connectToLayer(node);
    return node;
  }
  static std::shared_ptr<const MVElement> output(ElementImportNode* node) { return node->graphicsParameter()->element(); }
  static pf::Size sizeOf(ElementImportNode* node)
  {
    return {node->sizeParameter()->valueX(), node->sizeParameter()->valueY()};
  }
  void import(ElementImportNode* node, const std::vector<std::uint8_t>& data, const std::string& name)
  {
    step([&] { ASSERT_TRUE(node->setGraphicsData(data, name, name, false)); });
  }
  // The document's artwork drawn at one pixel per unit on an artboard of `size`.
  std::shared_ptr<const pf::Bitmap> renderArtboard(pf::Size size)
  {
    artboard().sizeParameter()->setAspectLocked(false);
    artboard().sizeParameter()->setValueX(size.width, size.height);
    return renderOutput();
  }
  // The document's artwork drawn at one pixel per unit.
  std::shared_ptr<const pf::Bitmap> renderOutput()
  {
    regenerate();
    MVElementRenderer renderer;
    controller().setupRenderingThread(&renderer);
    renderer.setInputRenderingElement(controller().outputElement());
    renderer.setDisplayScale(1);
    renderer.setRetinaScaling(1);
    renderer.startRendering();
    return renderer.outputBitmap();
  }
};


// The application's way: every read of a box's file runs on the reading queue. The queue is held
// at a gate while the test changes the input, so that what the main thread does before the read
// arrives is seen, and nothing in the test waits for time.
class ImportReadsOffTheMainThreadTest : public ElementImportNodeTest {
protected:
  ImportReadsOffTheMainThreadTest() { MVParameterFile::setReadsOffMainThread(true); }
  ~ImportReadsOffTheMainThreadTest() override
  {
    release();
    MVParameterFile::waitForBackgroundReading();
    runLoop.runPending();
    MVParameterFile::setReadsOffMainThread(false);
  }
  void hold() { hold_ = std::make_unique<testsupport::ReadingHold>(); }
  void release() { hold_.reset(); }
  // Lets the reads go, takes what they bring, and regenerates.
  std::shared_ptr<const MVElement> finishReading()
  {
    release();
    MVParameterFile::waitForBackgroundReading();
    runLoop.runPending();
    return regenerate();
  }
  // Regenerates until none of the boxes is reading any more (ten rounds at most); whether none is.
  bool finishReadingAll(const std::vector<ElementImportNode*>& boxes)
  {
    const auto reading = [&boxes] {
      return std::any_of(boxes.begin(), boxes.end(),
                         [](ElementImportNode* box) { return box->importFileParameter()->isWorkInProgress(); });
    };
    for (int round = 0; round < 10 && (round == 0 || reading()); ++round) {
      runLoop.advance(MVNodeController::kRegenerationDelay);
      finishReading();
    }
    return !reading();
  }
  // SVG text no earlier read in this process has seen: what is read of bytes is remembered by
  // content.
  static std::vector<std::uint8_t> freshSvg(const std::string& body = R"~(<rect x="5" y="5" width="30" height="10"/>)~")
  {
    static int serial = 0;
    return testsupport::bytesOf(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">)~" + body +
                                "<!-- fresh " + std::to_string(++serial) + " --></svg>");
  }
  // Puts `bytes` in the saved file as the import boxes' data (only the box `nodeId`'s when given).
  static void setFileData(pf::PlistValue::Dictionary& file, const std::vector<std::uint8_t>& bytes,
                          const std::string& nodeId = {})
  {
    for (pf::PlistValue& record : file.find("Nodes")->mutableArray()) {
      pf::PlistValue::Dictionary& node = record.mutableDictionary();
      if (!nodeId.empty() && node.find("Node id")->stringOr() != nodeId) {
        continue;
      }
      for (pf::PlistValue& parameter : node.find("Parameters")->mutableArray()) {
        if (parameter.find("Parameter name")->stringOr() == "Import file") {
          parameter.set("File Data", pf::PlistValue::data(bytes));
        }
      }
    }
  }
  static ElementImportNode* importNodeOf(MVDocument& opened)
  {
    for (const auto& node : opened.nodeController().nodeArray()) {
      if (auto* import = dynamic_cast<ElementImportNode*>(node.get())) {
        return import;
      }
    }
    return nullptr;
  }
  std::unique_ptr<testsupport::ReadingHold> hold_;
};

}  // namespace importtest

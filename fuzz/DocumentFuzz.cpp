// Documents as property lists: whole files (a dictionary with a "Version", read as opening the
// file reads it: the older generation's converted, the editor's stacking order, the export
// settings and the animation included), or bare node and connection records ({"Nodes": [...],
// "Connections": [...]}) loaded into the controller. Either is generated on a manual run loop,
// drawn, written as the SVG body of an export and saved again. The export must be well-formed
// for a strict reader and the saved records must read back.
//
// What a unit costs is priced by its size. Each node record makes a node and every parameter
// its class declares (a shape box: 25 parameters, 0.65 ms under the sanitizers), and the saved
// records of that node are about 6 KB of XML written, checked and read back (3 ms more): a file
// of 15,000 shape records without parameters (691 KB) took 130 s here, where opening it in the
// release build takes 1 s. A file is opened with its first kMaxNodeRecords node records (as many
// as the largest other seed holds: 2 s here): more records of the same kinds tell the reader
// nothing new, and opening many is measured in the benchmarks. The saved records are read back
// from their XML form up to about 4 MB of it, as the property-list target prices its round
// trip, and from their binary form past that.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "FuzzCheck.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/PreferenceDefaults.h"
#include "MorvNode/Elements/MVElement.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/Log.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/PropertyList.h"
#include "Platform/RunLoop.h"
#include "Platform/UserDefaults.h"
#include "PlistCost.h"
#include "Support/StrictXml.h"

namespace {

constexpr std::size_t kMaxNodeRecords = 300;

// What every input shares: the run loop, the preferences (never written) and the node classes.
struct Environment {
  Environment()
  {
    pf::setLogEcho(false);
    pf::RunLoop::setCurrent(&runLoop);
    defaults = std::make_shared<pf::UserDefaults>(std::filesystem::temp_directory_path() /
                                                  "morvalis-fuzz-unused-defaults.plist");
    defaults->registerDefaults(PreferenceDefaults::table());
    pf::UserDefaults::setStandard(defaults);
    registerNodeClasses();
  }
  pf::ManualRunLoop runLoop;
  std::shared_ptr<pf::UserDefaults> defaults;
};

void checkSavedRecordsReadBack(const MVNodeController& controller)
{
  pf::PlistValue::Array nodes;
  for (const auto& node : controller.nodeArray()) {
    nodes.emplace_back(node->descriptionDictionary());
  }
  pf::PlistValue saved;
  saved.set("Nodes", pf::PlistValue(std::move(nodes)));
  saved.set("Connections", pf::PlistValue(controller.connectionDescriptionsArray()));
  // The XML form when it can hold every string, else the binary form: one of them always.
  const bool xmlAffordable = fuzzcost::xmlRoundTripAffordable(saved);
  if (const auto xml = xmlAffordable ? pf::xmlPropertyList(saved) : std::nullopt) {
    FUZZ_CHECK(testsupport::xmlWellFormednessError(*xml).empty());
    FUZZ_CHECK(pf::readPropertyList(*xml).has_value());
    return;
  }
  const auto binary = pf::binaryPropertyList(saved);
  FUZZ_CHECK(binary.has_value());
  FUZZ_CHECK(pf::readPropertyList(std::span<const std::uint8_t>(*binary)).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  static Environment environment;
  std::string error;
  const auto value = pf::readPropertyList(std::span<const std::uint8_t>(data, size), &error);
  if (!value || !value->isDictionary()) {
    return 0;
  }
  pf::PlistValue::Dictionary file = *value->asDictionary();
  pf::PlistValue::Array nodes;
  if (const pf::PlistValue* stored = file.find("Nodes"); stored != nullptr && stored->isArray()) {
    const pf::PlistValue::Array& records = *stored->asArray();
    const std::size_t kept = std::min(records.size(), kMaxNodeRecords);
    nodes.assign(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(kept));
    if (records.size() > kMaxNodeRecords) {
      file.set("Nodes", pf::PlistValue(nodes));
    }
  }
  MVDocument document;
  MVNodeController& controller = document.nodeController();
  if (file.contains("Version")) {
    document.loadFromFileDictionary(file);
    (void)document.fileDictionaryForSaving();
  } else {
    controller.removeAllNodes();
    const pf::PlistValue* connections = file.find("Connections");
    controller.loadNodesFromArray(std::move(nodes));
    controller.loadConnectionsFromArray(connections && connections->isArray() ? *connections->asArray()
                                                                              : pf::PlistValue::Array{});
  }
  controller.scheduleRegenerationForced();
  environment.runLoop.advance(MVNodeController::kRegenerationDelay);

  const std::string body = controller.svgArtboardBackgroundString() + controller.svgSymbolDefinitionsString() +
                           controller.svgOutputElementString();
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n" +
                          body + "</svg>\n";
  FUZZ_CHECK(testsupport::xmlWellFormednessError(svg).empty());

  if (const std::shared_ptr<const MVElement> output = controller.outputElement()) {
    MVElementRenderer renderer;
    controller.setupRenderingThread(&renderer);
    renderer.setInputRenderingElement(output);
    renderer.setDisplayScale(0.25);
    renderer.setRetinaScaling(1);
    renderer.startRendering();
  }
  checkSavedRecordsReadBack(controller);
  controller.releaseResources();
  return 0;
}

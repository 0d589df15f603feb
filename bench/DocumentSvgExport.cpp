// A document written as SVG the way the window's File > Export writes it: the document opened
// as the window opens it, generated, and the export's body taken and written with the SVG
// header around it on this thread, as the export's worker does.
//
//   document_svg_export DOC OUTPUT
//
// DOC is a saved document, or a property list of bare node and connection records ({"Nodes":
// [...], "Connections": [...]}, as the document fuzz corpus holds), which is loaded into the
// controller. Prints the export's own CPU seconds, the heap it held at most above what was held
// before (MB) and the bytes written; the process's peak is taken from outside (/usr/bin/time).
// Exit status 0 when the export was written, 2 when the document could not be read or the
// output not written, 1 on a usage error.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "HeapCounter.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Controller/MVSvgExportBody.h"
#include "MorvNode/Document/MVArtworkRenderer.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/MVExportSettings.h"
#include "MorvNode/Document/PreferenceDefaults.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/Log.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"
#include "Shared/RandomSource/RandomSource.h"

namespace {

double processSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The records of a property list that holds no whole document, loaded as the document fuzz
// target loads them; false when the file holds no dictionary.
bool loadBareRecords(MVDocument& document, const std::filesystem::path& path)
{
  const std::optional<pf::PlistValue> value = pf::readPropertyListFile(path);
  if (!value || !value->isDictionary()) {
    return false;
  }
  const pf::PlistValue::Dictionary& file = *value->asDictionary();
  MVNodeController& controller = document.nodeController();
  controller.removeAllNodes();
  const pf::PlistValue* nodes = file.find("Nodes");
  const pf::PlistValue* connections = file.find("Connections");
  controller.loadNodesFromArray(nodes && nodes->isArray() ? *nodes->asArray() : pf::PlistValue::Array{});
  controller.loadConnectionsFromArray(connections && connections->isArray() ? *connections->asArray()
                                                                            : pf::PlistValue::Array{});
  return true;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::fprintf(stderr, "usage: document_svg_export DOC OUTPUT\n");
    return 1;
  }
  const std::filesystem::path path = argv[1];
  const std::filesystem::path output = argv[2];

  pf::ManualRunLoop runLoop;
  pf::RunLoop::setCurrent(&runLoop);
  auto defaults = std::make_shared<pf::UserDefaults>("/nonexistent/morvalis-document-svg-export-defaults.plist");
  defaults->registerDefaults(PreferenceDefaults::table());
  pf::UserDefaults::setStandard(std::move(defaults));
  registerNodeClasses();

  // The application's one table, given to the document as its window is made; outlives it.
  const RandomSource randomTable(RandomSource::kApplicationSeed);
  auto document = std::make_unique<MVDocument>();
  const std::optional<pf::PlistValue> probe = pf::readPropertyListFile(path);
  const bool whole = probe && probe->isDictionary() && probe->asDictionary()->contains("Version");
  if (whole ? !document->readFromURL(path) : false) {
    std::fprintf(stderr, "document_svg_export: could not read %s\n", path.c_str());
    return 2;
  }
  document->setRandomSource(&randomTable);
  document->windowControllerDidLoadNib();
  if (!whole && !loadBareRecords(*document, path)) {
    std::fprintf(stderr, "document_svg_export: %s holds no document\n", path.c_str());
    return 2;
  }
  MVNodeController& controller = document->nodeController();
  MVArtworkRenderer renderer(controller);
  renderer.bringOutputUpToDate();

  // What the export's preparation does on the main thread and its worker then writes.
  const double start = processSeconds();
  const std::size_t heapBefore = heapcounter::bytesInUse();
  heapcounter::restartPeak();
  const pf::PlistValue::Dictionary& settings = document->editableExportSettings();
  const pf::Size artboard = controller.artboardSize();
  const double displayScale = document->previewDisplayScale();
  controller.setRenderingScale(MVExportSettings::exportScale(settings, "svg", artboard, displayScale).value_or(1.0));
  const std::string svg = MVArtworkRenderer::svgString(controller.svgExportBody(),
                                                       MVExportSettings::exportSize(settings, artboard, displayScale));
  const double seconds = processSeconds() - start;
  const double heldMB = static_cast<double>(heapcounter::peakBytes() - heapBefore) / 1e6;

  std::ofstream out(output, std::ios::binary);
  out.write(svg.data(), static_cast<std::streamsize>(svg.size()));
  if (!out) {
    std::fprintf(stderr, "document_svg_export: could not write %s\n", output.c_str());
    return 2;
  }
  std::printf("export cpu=%.3fs held=%.1fMB bytes=%zu\n", seconds, heldMB, svg.size());
  return 0;
}

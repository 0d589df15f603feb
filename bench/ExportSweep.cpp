// The export sweep's one step: a file opened in an import box and written in one export format,
// as a user's document of one box would be. One format per process, so that the process's peak
// (taken from outside, by /usr/bin/time) and CPU time are the step's own; scripts/export-sweep
// runs every file of the import corpora through every format and mode this way.
//
//   export_sweep FILE MODE FORMAT OUTPUT
//
// MODE is 0 (Image) or 1 (Paths). FORMAT is one of png3000 (PNG 3000 pixels wide), pdf, svg, eps,
// tiff, gif (the bitmaps 1000 pixels wide), gifanim (an animated GIF) or movie (an H.264 MPEG-4
// movie), the last two of 4 frames 1000 pixels wide with the box sliding, or mvdx (the document
// itself, saved, to be opened in the window and timed there). The artboard is
// 1000 x 1000 and the box fills it, the file's proportions kept. Exit status 0 when the export
// was written, 2 when the export failed or the file was refused (logged), 1 on a usage error.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVAnimationExport.h"
#include "MorvNode/Document/MVArtworkRenderer.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/MVDocumentExport.h"
#include "MorvNode/Document/MVExportSettings.h"
#include "MorvNode/Document/PreferenceDefaults.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/Format.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/UserDefaults.h"
#include "Platform/WorkQueue.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/ODAnimation/ODAnimator.h"

namespace {

constexpr double kSide = 1000;  // the artboard's side, in points
constexpr double kFramerate = 10;
constexpr double kDuration = 0.4;  // 4 frames

int usage()
{
  std::fprintf(stderr, "usage: export_sweep FILE MODE(0|1) FORMAT(png3000|pdf|svg|eps|tiff|gif|gifanim|movie|mvdx) OUTPUT\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 5) {
    return usage();
  }
  const std::filesystem::path file = argv[1];
  const long long mode = std::string(argv[2]) == "1" ? ElementImportNode::kPathsMode : ElementImportNode::kImageMode;
  const std::string format = argv[3];
  const std::filesystem::path output = argv[4];
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return usage();
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  pf::ManualRunLoop runLoop;
  pf::RunLoop::setCurrent(&runLoop);
  auto defaults = std::make_shared<pf::UserDefaults>("/nonexistent/morvalis-export-sweep-defaults.plist");
  defaults->registerDefaults(PreferenceDefaults::table());
  pf::UserDefaults::setStandard(std::move(defaults));
  registerNodeClasses();

  int status = 2;
  {
    MVDocument document;
    document.initExportParametes();
    MVNodeController& controller = document.nodeController();
    document.pauseUndoRegistration();
    auto* artboard = dynamic_cast<ArtboardNode*>(controller.addNodeOfClass("ArtboardNode", {0, 0}, false));
    artboard->sizeParameter()->setValueX(kSide, kSide);
    auto* box = dynamic_cast<ElementImportNode*>(controller.addNodeOfClass("ElementImportNode", {0, 300}, false));
    if (!box->setGraphicsData(bytes, file.filename().string(), file.filename().string(), false)) {
      std::fprintf(stderr, "export_sweep: the box could not read %s\n", file.c_str());
    }
    box->importModeParameter()->setIndex(mode);
    // The box fills the artboard in the file's proportions.
    const double width = box->sizeParameter()->valueX();
    const double height = box->sizeParameter()->valueY();
    if (std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0) {
      const double fit = kSide / std::max(width, height);
      box->sizeParameter()->setValueX(width * fit, height * fit);
    }
    box->positionParameter()->setValueX(kSide / 2, kSide / 2);
    controller.addConnectionFromSocket(box->graphicsParameter()->outputSocket(),
                                       artboard->layers().front()->inputSocket());
    document.resumeUndoRegistration();
    controller.regenerate();

    if (format == "mvdx") {
      std::string reason;
      status = document.writeToURL(output, &reason) ? 0 : 2;
      if (status != 0) {
        std::fprintf(stderr, "export_sweep: %s\n", reason.c_str());
      }
    } else if (format == "gifanim" || format == "movie") {
      ODAnimationManager& manager = document.animationManager();
      manager.setDuration(kDuration);
      manager.setFramerate(kFramerate);
      ODAnimator* animator = manager.addAnimatorForTarget(box->positionParameter(), "x");
      animator->addKeyframeWithValue(kSide / 2, 0.0);
      animator->addKeyframeWithValue(kSide / 2 + 50, kDuration);
      pf::PlistValue::Dictionary& settings = document.editableExportSettings();
      MVExportSettings::prepareAnimationSizesForArtboard(settings, controller.artboardSize());
      settings.set("Animation File Format", format == "movie" ? "mp4" : "gif");
      settings.set("Animation Codec", format == "movie" ? "avc1" : "jpeg");
      settings.set("Use Matte Color", true);
      MVAnimationExport exportOf(document);
      if (exportOf.exportAnimation(output, nullptr)) {
        // The loop sleeps while the export's threads draw and encode, as the window's does: the
        // step's CPU time is the export's own, not a wait spent polling.
        while (exportOf.isRunning()) {
          if (runLoop.hasPending() || runLoop.armedTimerCount() > 0) {
            runLoop.advance(0.005);
          } else {
            runLoop.waitUntilPosted();
          }
        }
        status = exportOf.failureReason().empty() ? 0 : 2;
        if (status != 0) {
          std::fprintf(stderr, "export_sweep: %s\n", exportOf.failureReason().c_str());
        }
      }
    } else {
      const bool big = format == "png3000";
      const std::string written = big ? "png" : format;
      MVArtworkRenderer renderer(controller);
      const auto data = MVDocumentExport::fileData(renderer, written, big ? 3000 / kSide : 1.0, {kSide, kSide},
                                                   pf::Color::white());
      if (data) {
        std::ofstream(output, std::ios::binary).write(reinterpret_cast<const char*>(data->data()),
                                                      static_cast<std::streamsize>(data->size()));
        status = 0;
      }
    }
  }
  // The box's thumbnail may still be drawn on the reading queue: what it holds (a PDF's poppler
  // document) goes before the libraries' own state does at exit.
  MVParameterFile::waitForBackgroundReading();
  pf::WorkQueue::stopAll();
  pf::RunLoop::setCurrent(nullptr);
  return status;
}

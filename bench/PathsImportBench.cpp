// A large SVG of random polygons in an Import box in Paths mode, beside `rsvg-convert` drawing the
// same file in the same run. The file (about 20 MB: some 39,000 polygons of 30 corners spread
// over a 1000 x 1000 canvas, each with a half-transparent fill and a stroke) is made from a
// fixed seed and written to a temporary folder; nothing of it is kept.
//
// The whole: the file chosen in the box's row while the box is selected, until the preview shows
// the complete picture and the selection outlines of the box. Then the renderer's passes on
// their own, on the element that Paths mode makes of the file: the preview's bitmap pass and the
// selection pass at 1000 x 1000 pixels, and the box's preview in its row (a small fitted pass).
//
// Times are CPU seconds (every thread of this process; the child's user and system time for
// `rsvg-convert`); the wall time is a counter beside them.

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "BenchDocumentWindow.h"
#include "HeapCounter.h"
#include "ImportBenchSupport.h"
#include "OffscreenMain.h"

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "MorvNode/Elements/MVSharedGraphicsStore.h"
#include "MorvNode/Inspector/MVParameterFileView.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/IdleHeapRelease.h"
#include "MorvNode/Interface/MVPreviewView.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/PackedBytes.h"
#include "Platform/Path.h"
#include "Platform/RunLoop.h"
#include "Shared/VectorParser/VectorGraphicsParser.h"

namespace {

constexpr double kSide = 1000.0;              // artwork, artboard and preview, in units and pixels
constexpr std::size_t kFileBytes = 20000000;  // about 20 MB
constexpr int kCorners = 30;

// Polygons of 30 corners, each corner within 30 units of a random centre (so most of them cross
// themselves), with a random half-transparent fill and a random stroke.
std::string randomPolygonsSvg()
{
  std::mt19937 random(39041);
  std::uniform_real_distribution<double> place(0.0, kSide);
  std::uniform_real_distribution<double> wander(-30.0, 30.0);
  std::uniform_int_distribution<unsigned> colour(0, 0xffffff);
  std::uniform_real_distribution<double> width(0.5, 3.0);
  std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\" "
                     "viewBox=\"0 0 1000 1000\">\n";
  char number[96];
  while (text.size() < kFileBytes) {
    const double x = place(random);
    const double y = place(random);
    text += "<path d=\"M";
    for (int corner = 0; corner < kCorners; ++corner) {
      std::snprintf(number, sizeof number, "%s%.2f %.2f", corner == 0 ? "" : " L", x + wander(random),
                    y + wander(random));
      text += number;
    }
    std::snprintf(number, sizeof number, " Z\" fill=\"#%06x\" stroke=\"#%06x\" stroke-width=\"%.1f\"",
                  colour(random), colour(random), width(random));
    text += number;
    text += " fill-opacity=\"0.5\"/>\n";
  }
  text += "</svg>\n";
  return text;
}

// The file, written once per run into a temporary folder that goes with the program.
const importbench::TemporaryFile& randomPolygonsFile()
{
  static const importbench::TemporaryFile file(randomPolygonsSvg(), "random-polygons.svg");
  return file;
}

using importbench::timeCpu;

// The baseline: `rsvg-convert` writing the file as a PNG, as a process of its own.
void rsvgConvertBaseline(benchmark::State& state)
{
  importbench::rsvgConvert(state, randomPolygonsFile());
}
BENCHMARK(rsvgConvertBaseline)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// A shown document window (offscreen) with a selected Import box in Paths mode wired to the
// artboard's layer.
struct PathsImportWindow : BenchDocumentWindow {
  PathsImportWindow()
    : BenchDocumentWindow(kSide, Panes::WithNodeEditor)
  {
    node = dynamic_cast<ElementImportNode*>(controller().addNodeOfClass("ElementImportNode", {300, 0}, false));
    node->importModeParameter()->setIndex(ElementImportNode::kPathsMode);
    node->sizeParameter()->setValueX(kSide, kSide);
    controller().addConnectionFromSocket(node->graphicsParameter()->outputSocket(),
                                         artboard->layers().front()->inputSocket());
    show();
    controller().selectNode(node, false, false, true);
  }

  // The box's file row, once the editor has built the box; nullptr after 30 seconds.
  MVParameterFileView* fileRow() const
  {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
      for (MVParameterFileView* row : window->findChildren<MVParameterFileView*>()) {
        if (row->parameter() == node->importFileParameter()) {
          return row;
        }
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return nullptr;
  }

  // Runs the event loop until the file parameter holds other bytes than `before`, and the preview
  // has shown the complete picture made of them with its selection outlines; false after 10
  // minutes.
  bool waitForPictureAndOutlines(const std::shared_ptr<const pf::PackedBytes>& before)
  {
    MVNodeController& controller = window->document().nodeController();
    MVPreviewView& preview = window->previewView();
    long imagesSinceTaken = 0;
    long outlinesSinceTaken = 0;
    const QMetaObject::Connection images =
        QObject::connect(&preview, &MVPreviewView::patternImageChanged, [&] { ++imagesSinceTaken; });
    const QMetaObject::Connection outlines =
        QObject::connect(&preview, &MVPreviewView::selectionImageChanged, [&] { ++outlinesSinceTaken; });
    bool taken = false;
    QElapsedTimer clock;
    clock.start();
    bool shown = false;
    // Wakes the wait below at least every 20 ms. (processEvents with a time limit does not wait
    // for events: it would poll, and its CPU would count as the application's.)
    QTimer wake;
    wake.start(20);
    while (!shown && clock.elapsed() < 600000) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      if (!taken && node->importFileParameter()->fileData() != before) {
        taken = true;
        imagesSinceTaken = 0;
        outlinesSinceTaken = 0;
      }
      shown = taken && imagesSinceTaken > 0 && outlinesSinceTaken > 0 && !controller.isRegenerationPending() &&
              !preview.isRendering() && !preview.isRenderingSelection();
    }
    QObject::disconnect(images);
    QObject::disconnect(outlines);
    return shown;
  }

  ElementImportNode* node = nullptr;  // owned by the document's controller
};

// What the application does when the file is chosen in the row of a selected box in Paths mode,
// through to the preview's picture and selection outlines.
void pathsModeChosenFileToPictureAndOutlines(benchmark::State& state)
{
  const importbench::TemporaryFile& file = randomPolygonsFile();
  PathsImportWindow import;
  MVParameterFileView* row = import.fileRow();
  if (row == nullptr) {
    state.SkipWithError("the Import box shows no file row");
    return;
  }
  timeCpu(state, [&] {
    const std::shared_ptr<const pf::PackedBytes> before = import.node->importFileParameter()->fileData();
    if (!row->loadFile(QString::fromStdString(file.path.string()))) {
      state.SkipWithError("the file was refused");
    } else if (!import.waitForPictureAndOutlines(before)) {
      state.SkipWithError("no picture within 10 minutes");
    }
  });
  state.counters["MB"] = static_cast<double>(file.text.size()) / 1.0e6;
}
BENCHMARK(pathsModeChosenFileToPictureAndOutlines)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// Runs the event loop for `ms` milliseconds: the renderers' reports, the boxes' previews and the
// release of freed heap once the window is quiet (IdleHeapRelease) happen meanwhile.
void runEventLoopFor(int ms)
{
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Outside a running event loop, objects deleted later (a deleted box's views) go only here,
    // as they do in the application once its loop comes round again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Memory of the same: the process's resident peak from the file's choice to its picture and
// outlines ("peak MB", restarted before it, when the window was shown: "window MB"), what stays
// resident once the window is quiet ("idle MB") and once the box is deleted ("box deleted MB")
// and its undo record dropped too ("undo cleared MB"), with the heap the process holds beyond
// what it held with the window alone at each of these ("heap ... MB"). Compare the peak with
// `rsvg-convert`'s.
void pathsModeMemory(benchmark::State& state)
{
  const importbench::TemporaryFile& file = randomPolygonsFile();
  PathsImportWindow import;
  MVParameterFileView* row = import.fileRow();
  if (row == nullptr) {
    state.SkipWithError("the Import box shows no file row");
    return;
  }
  runEventLoopFor(IdleHeapRelease::kQuietMs + 500);
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const double heapWindow = static_cast<double>(heapcounter::bytesInUse());
  state.counters["window MB"] = heapcounter::statusMB("VmRSS");
  const auto heapMB = [&] { return (static_cast<double>(heapcounter::bytesInUse()) - heapWindow) / 1.0e6; };
  timeCpu(state, [&] {
    const std::shared_ptr<const pf::PackedBytes> before = import.node->importFileParameter()->fileData();
    if (!row->loadFile(QString::fromStdString(file.path.string()))) {
      state.SkipWithError("the file was refused");
    } else if (!import.waitForPictureAndOutlines(before)) {
      state.SkipWithError("no picture within 10 minutes");
    }
  });
  state.counters["peak MB"] = heapcounter::statusMB("VmHWM");
  runEventLoopFor(IdleHeapRelease::kQuietMs + 1500);
  state.counters["idle MB"] = heapcounter::statusMB("VmRSS");
  state.counters["heap idle MB"] = heapMB();
  // Who still holds the outline once the box is gone ("outline holders": 0 when nobody does).
  const std::weak_ptr<const pf::Path> outline = import.node->importFileParameter()->graphicPath();
  import.controller().removeNode(import.node);
  import.node = nullptr;
  runEventLoopFor(IdleHeapRelease::kQuietMs + 1500);
  state.counters["box deleted MB"] = heapcounter::statusMB("VmRSS");
  state.counters["heap box deleted MB"] = heapMB();
  import.document().undoManager()->removeAllActions();
  runEventLoopFor(IdleHeapRelease::kQuietMs + 1500);
  state.counters["undo cleared MB"] = heapcounter::statusMB("VmRSS");
  state.counters["heap undo cleared MB"] = heapMB();
  // What the document's shared graphics still hold then (the file's bytes stay stored under the
  // box's name: removing a name only logs).
  double storedBytes = 0;
  for (const auto& [name, object] : import.controller().sharedGraphicsStore()->objects()) {
    if (const auto* data = std::get_if<std::shared_ptr<const pf::PackedBytes>>(&object); data && *data) {
      storedBytes += static_cast<double>((*data)->heldBytes());
    }
  }
  state.counters["stored data MB"] = storedBytes / 1.0e6;
  state.counters["outline holders"] = static_cast<double>(outline.use_count());
}
BENCHMARK(pathsModeMemory)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The element that Paths mode makes of the file: the reader's outline, filled half-transparent
// and stroked 1 unit wide, scaled upright into the artboard.
std::shared_ptr<const MVElement> pathsModeElement()
{
  static const std::shared_ptr<const MVElement> element =
      importbench::pathsModeElement(randomPolygonsFile().bytes(), kSide);
  return element;
}

void preparePass(MVElementRenderer& renderer, double side)
{
  renderer.setInputRenderingElement(pathsModeElement());
  renderer.setRenderingSize(side, side);
  renderer.setBackgroundColor(pf::Color::white());
  renderer.setBackgroundOpacity(1.0);
  renderer.setDrawBackgroundFlag(true);
}

// The preview's bitmap pass, in bands on up to six threads.
void rendererBitmapPass(benchmark::State& state)
{
  pathsModeElement();
  MVElementRenderer renderer;
  preparePass(renderer, kSide);
  timeCpu(state, [&] { renderer.startRendering(); });
}
BENCHMARK(rendererBitmapPass)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The preview's selection pass: the outlines of the selected box's element.
void rendererSelectionPass(benchmark::State& state)
{
  MVElementRenderer renderer;
  preparePass(renderer, kSide);
  renderer.setSelectedNodeIDs({"selected"});
  std::shared_ptr<MVElement> selected = pathsModeElement()->copy();
  selected->addNodeToHistory("selected");
  renderer.setInputRenderingElement(std::move(selected));
  timeCpu(state, [&] { renderer.startRenderingSelection(); });
}
BENCHMARK(rendererSelectionPass)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The box's preview in its row: the element shrunk to fit 200 x 100 points at a backing scale of 2.
void rendererRowPreviewPass(benchmark::State& state)
{
  pathsModeElement();
  MVElementRenderer renderer;
  preparePass(renderer, 0);
  renderer.setRenderingSize(200, 100);
  renderer.setRetinaScaling(2);
  renderer.setScaleElementsDownToFit(true);
  timeCpu(state, [&] { renderer.startRendering(); });
}
BENCHMARK(rendererRowPreviewPass)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
  return runOffscreenBenchmarks(argc, argv);
}

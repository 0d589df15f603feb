// A large SVG chosen in an Import box: from the moment its file row loads the file to the moment
// the preview shows the complete picture, beside `rsvg-convert` turning the same file into a PNG
// in the same run. The file (about 20 MB) holds random closed curves, made from a fixed seed and
// written to a temporary folder; nothing of it is kept.
//
// Times are CPU seconds (every thread of this process; the child's user and system time for
// `rsvg-convert`), which a machine busy with other work changes far less than wall time; the
// wall time is a counter beside them. The phases of the import are measured one by one below
// the whole: the SVG library's parse, its drawing into a bitmap, its PDF conversion, the PDF
// opened and drawn, and the outline reader of Paths mode.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "BenchDocumentWindow.h"
#include "OffscreenMain.h"

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Inspector/MVParameterFileView.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/DocumentWindowPanes.h"
#include "MorvNode/Interface/MVPreviewView.h"
#include "MorvNode/Interface/QtRunLoop.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/DrawingContext.h"
#include "Platform/Image.h"
#include "Platform/Log.h"
#include "Platform/Surface.h"
#include "Platform/UserDefaults.h"
#include "Shared/SVG/ODSVG.h"
#include "Shared/VectorParser/VectorGraphicsParser.h"

namespace {

constexpr double kSide = 1000.0;           // artwork, artboard and preview, in units and pixels
constexpr std::size_t kFileBytes = 20000000;  // about 20 MB

// Closed curves of 3 to 12 cubic segments, each within 30 units of a random centre, with a
// random half-transparent fill and a random stroke.
std::string randomPathsSvg()
{
  std::mt19937 random(70);
  std::uniform_real_distribution<double> place(0.0, kSide);
  std::uniform_real_distribution<double> wander(-30.0, 30.0);
  std::uniform_int_distribution<int> segments(3, 12);
  std::uniform_int_distribution<unsigned> colour(0, 0xffffff);
  std::uniform_real_distribution<double> width(0.5, 3.0);
  std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\" "
                     "viewBox=\"0 0 1000 1000\">\n";
  char number[64];
  while (text.size() < kFileBytes) {
    const double x = place(random);
    const double y = place(random);
    std::snprintf(number, sizeof number, "<path d=\"M%.2f %.2f", x, y);
    text += number;
    for (int segment = segments(random); segment > 0; --segment) {
      std::snprintf(number, sizeof number, " C%.2f %.2f %.2f %.2f", x + wander(random), y + wander(random),
                    x + wander(random), y + wander(random));
      text += number;
      std::snprintf(number, sizeof number, " %.2f %.2f", x + wander(random), y + wander(random));
      text += number;
    }
    const unsigned fill = colour(random);
    const unsigned stroke = colour(random);
    std::snprintf(number, sizeof number, " Z\" fill=\"#%06x\" stroke=\"#%06x\" stroke-width=\"%.1f\"", fill, stroke,
                  width(random));
    text += number;
    text += " fill-opacity=\"0.5\"/>\n";
  }
  text += "</svg>\n";
  return text;
}

// The file, written once per run into a temporary folder that goes with the program.
struct RandomPathsFile {
  RandomPathsFile()
    : text(randomPathsSvg())
  {
    char pattern[] = "/tmp/morvalis-import-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) {
      folder = pattern;
      path = folder / "random-paths.svg";
      std::ofstream(path, std::ios::binary) << text;
    }
  }
  ~RandomPathsFile()
  {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::span<const std::uint8_t> bytes() const
  {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }
  std::string text;
  std::filesystem::path folder;
  std::filesystem::path path;
};

const RandomPathsFile& randomPathsFile()
{
  static const RandomPathsFile file;
  return file;
}

double processSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1.0e9;
}

// Runs `body` once per iteration and reports its CPU time (all threads) as the time, and its wall
// time as a counter.
template <typename Body>
void timeCpu(benchmark::State& state, Body body)
{
  double wall = 0.0;
  for (auto _ : state) {
    const double cpuStart = processSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    body();
    state.SetIterationTime(processSeconds() - cpuStart);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  }
  state.counters["wall s"] = wall / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// A shown document window (offscreen) with an Import box wired to the artboard's layer.
struct ImportWindow : BenchDocumentWindow {
  ImportWindow()
    : BenchDocumentWindow(kSide, Panes::WithNodeEditor)
  {
    node = dynamic_cast<ElementImportNode*>(controller().addNodeOfClass("ElementImportNode", {300, 0}, false));
    node->sizeParameter()->setValueX(kSide, kSide);
    controller().addConnectionFromSocket(node->graphicsParameter()->outputSocket(),
                                         artboard->layers().front()->inputSocket());
    show();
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

  // Runs the event loop until the file parameter holds other bytes than `before` and the
  // preview has shown the complete picture made of them; false after 10 minutes.
  bool waitForPictureOfNewFile(const std::shared_ptr<const MVParameterFile::Data>& before)
  {
    MVNodeController& controller = window->document().nodeController();
    MVPreviewView& preview = window->previewView();
    long imagesSinceTaken = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&preview, &MVPreviewView::patternImageChanged, [&] { ++imagesSinceTaken; });
    bool taken = false;
    QElapsedTimer clock;
    clock.start();
    bool shown = false;
    while (!shown && clock.elapsed() < 600000) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
      if (!taken && node->importFileParameter()->fileData() != before) {
        taken = true;
        imagesSinceTaken = 0;
      }
      shown = taken && imagesSinceTaken > 0 && !controller.isRegenerationPending() && !preview.isRendering();
    }
    QObject::disconnect(counting);
    return shown;
  }

  ElementImportNode* node = nullptr;  // owned by the document's controller
};

// What the application does when the file is chosen in the row, through to the preview's image.
void chosenFileToPreviewImage(benchmark::State& state)
{
  const RandomPathsFile& file = randomPathsFile();
  ImportWindow import;
  MVParameterFileView* row = import.fileRow();
  if (row == nullptr) {
    state.SkipWithError("the Import box shows no file row");
    return;
  }
  timeCpu(state, [&] {
    const std::shared_ptr<const MVParameterFile::Data> before = import.node->importFileParameter()->fileData();
    if (!row->loadFile(QString::fromStdString(file.path.string()))) {
      state.SkipWithError("the file was refused");
    } else if (!import.waitForPictureOfNewFile(before)) {
      state.SkipWithError("no picture within 10 minutes");
    }
  });
  state.counters["MB"] = static_cast<double>(file.text.size()) / 1.0e6;
}
BENCHMARK(chosenFileToPreviewImage)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The baseline: `rsvg-convert` writing the same file as a PNG, as a process of its own.
void rsvgConvertBaseline(benchmark::State& state)
{
  const RandomPathsFile& file = randomPathsFile();
  const std::string output = (file.folder / "random-paths.png").string();
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) {
    state.SkipWithError("rsvg-convert is missing (Debian package librsvg2-bin): no baseline");
    return;
  }
  double wall = 0.0;
  for (auto _ : state) {
    const auto wallStart = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      execl("/usr/bin/rsvg-convert", "rsvg-convert", "-o", output.c_str(), file.path.c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("rsvg-convert failed");
      break;
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const auto seconds = [](const timeval& time) {
      return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1.0e6;
    };
    state.SetIterationTime(seconds(usage.ru_utime) + seconds(usage.ru_stime));
  }
  state.counters["wall s"] = wall / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(rsvgConvertBaseline)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The phases, each on its own.
void svgLibraryParse(benchmark::State& state)
{
  const RandomPathsFile& file = randomPathsFile();
  timeCpu(state, [&] { benchmark::DoNotOptimize(ODSVG::initWithSVGString(file.text)); });
}
BENCHMARK(svgLibraryParse)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void svgLibraryDrawToBitmap(benchmark::State& state)
{
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(randomPathsFile().text);
  timeCpu(state, [&] {
    std::optional<pf::Surface> surface = pf::Surface::bitmap(static_cast<int>(kSide), static_cast<int>(kSide));
    pf::DrawingContext context(*surface);
    svg->drawInRect(context, pf::Rect(0, 0, kSide, kSide));
  });
}
BENCHMARK(svgLibraryDrawToBitmap)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void svgLibraryPdfConversion(benchmark::State& state)
{
  const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(randomPathsFile().text);
  timeCpu(state, [&] { benchmark::DoNotOptimize(svg->PDFData()); });
}
BENCHMARK(svgLibraryPdfConversion)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void pdfOpenAndDrawToBitmap(benchmark::State& state)
{
  const std::vector<std::uint8_t> pdf = ODSVG::initWithSVGString(randomPathsFile().text)->PDFData();
  timeCpu(state, [&] {
    const std::optional<pf::Image> image = pf::Image::fromPdf(pdf);
    benchmark::DoNotOptimize(image->renderedBitmap(kSide / image->size().width));
  });
}
BENCHMARK(pdfOpenAndDrawToBitmap)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

void outlineReader(benchmark::State& state)
{
  const RandomPathsFile& file = randomPathsFile();
  timeCpu(state, [&] { benchmark::DoNotOptimize(VectorGraphicsParser::parserPathsFromData(file.bytes())); });
}
BENCHMARK(outlineReader)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
  return runOffscreenBenchmarks(argc, argv);
}

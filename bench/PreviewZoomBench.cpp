// A zoom step in the preview of a shown document window (offscreen) over a heavy picture: an
// Import box in Paths mode holding N polygons of 30 corners spread over the whole file (2,000 and
// 6,000; the files the Paths sizes benchmark draws), 300 x 300 on an artboard of 300 x 300, shown
// at 200 %. One step of Zoom In (to 240 %), taken
// - idle: the picture is complete and nothing draws;
// - during a draw: a change of the box's opacity has made a new picture, and its drawing runs
//   (it has shown a partial image) when the step comes.
// The time is that from the step to the first frame the preview paints. Counters: "whole first
// frame" (1 when that frame shows the artwork whole, the last complete picture scaled; 0 when it
// shows a half-drawn picture, whose bands not drawn yet are bare artboard), "incomplete ms" (how
// long after the step a half-drawn picture was shown, until the next complete one), "sharp ms"
// (the step to the complete picture at the new scale).
//
// Beside them, in the same run, plain QPainter drawing a picture of the old size scaled into one
// of the new, as the first frame after the step draws the last picture.

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "BenchDocumentWindow.h"
#include "ImportBenchSupport.h"
#include "OffscreenMain.h"

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/MVPreviewView.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"

namespace {

constexpr double kDocument = 300.0;  // the box and the artboard, in points
constexpr double kFromZoom = 2.0;
constexpr double kToZoom = 2.4;  // one step of Zoom In

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The first paint of a widget from now on.
class FirstPaint : public QObject {
public:
  explicit FirstPaint(QWidget& widget)
    : widget_(widget)
  {
    widget_.installEventFilter(this);
  }
  ~FirstPaint() override { widget_.removeEventFilter(this); }
  bool painted() const { return painted_; }
  Clock::time_point when() const { return when_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (watched == &widget_ && event->type() == QEvent::Paint && !painted_) {
      painted_ = true;
      when_ = Clock::now();
    }
    return false;
  }

private:
  QWidget& widget_;
  bool painted_ = false;
  Clock::time_point when_;
};

// A shown window whose artboard holds an Import box in Paths mode with `polygons` polygons.
struct ZoomWindow : BenchDocumentWindow {
  explicit ZoomWindow(int polygons)
    : BenchDocumentWindow(kDocument, Panes::PreviewOnly)
    , file(importbench::spreadPolygonsSvg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"300\" "
                                          "viewBox=\"0 0 1000 1000\">\n",
                                          polygons),
           "polygons.svg")
  {
    node = dynamic_cast<ElementImportNode*>(controller().addNodeOfClass("ElementImportNode", {0, 0}, false));
    node->importModeParameter()->setIndex(ElementImportNode::kPathsMode);
    node->sizeParameter()->setValueX(kDocument, kDocument);
    node->importFileParameter()->loadNewGraphicData(file.bytes(), std::string("polygons.svg"));
    controller().addConnectionFromSocket(node->graphicsParameter()->outputSocket(),
                                         artboard->layers().front()->inputSocket());
    QObject::connect(&preview(), &MVPreviewView::partialPatternImageShown, [this] { showingPartial = true; });
    QObject::connect(&preview(), &MVPreviewView::patternImageChanged, [this] { showingPartial = false; });
    show();
    preview().displayScaleChangedFromCommand(kFromZoom);
    waitUntilIdle();
  }

  MVPreviewView& preview() { return window->previewView(); }

  // Runs the event loop until the preview has its complete picture and draws nothing.
  void waitUntilIdle()
  {
    QElapsedTimer clock;
    clock.start();
    while ((preview().isRendering() || controller().isRegenerationPending() || controller().isGenerating()) &&
           clock.elapsed() < 600000) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
  }

  // Starts the drawing of a new picture (a change of the box's fill opacity) and runs the event
  // loop until it has shown a partial image of it.
  void startDraw()
  {
    QEventLoop loop;
    const QMetaObject::Connection partial =
        QObject::connect(&preview(), &MVPreviewView::partialPatternImageShown, &loop, &QEventLoop::quit);
    MVParameterValue* opacity = node->valueParameterNamed("Fill Opacity");
    if (opacity != nullptr) {
      opacity->setValue(opacity->value() > 0.5 ? 0.4 : 0.6);
    }
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(partial);
  }

  struct Step {
    Clock::time_point start;
    Clock::time_point firstFrame;
    bool wholeFirstFrame = false;
    double incompleteMs = 0.0;
    double sharpMs = 0.0;
  };

  // One step of Zoom In, until the sharp picture at the new scale. A half-drawn picture shown
  // when the step comes (during a draw) counts as incomplete from the step on.
  Step zoomStep()
  {
    Step step;
    FirstPaint paint(preview());
    bool incomplete = showingPartial;
    Clock::time_point incompleteSince;
    Clock::time_point incompleteUntil;
    bool sharp = false;
    QEventLoop loop;
    const QMetaObject::Connection partial = QObject::connect(&preview(), &MVPreviewView::partialPatternImageShown, [&] {
      if (!incomplete) {
        incomplete = true;
        incompleteSince = Clock::now();
      }
    });
    const QMetaObject::Connection complete = QObject::connect(&preview(), &MVPreviewView::patternImageChanged, [&] {
      if (incomplete && incompleteUntil == Clock::time_point()) {
        incompleteUntil = Clock::now();
      }
      if (preview().patternImage().width() >= static_cast<int>(kDocument * kToZoom)) {
        sharp = true;
        loop.quit();
      }
    });
    step.start = Clock::now();
    if (incomplete) {
      incompleteSince = step.start;
    }
    preview().displayScaleChangedFromCommand(kToZoom);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    if (!sharp) {
      loop.exec();
    }
    const Clock::time_point end = Clock::now();
    QObject::disconnect(partial);
    QObject::disconnect(complete);
    if (incomplete && incompleteUntil == Clock::time_point()) {
      incompleteUntil = end;
    }
    step.firstFrame = paint.painted() ? paint.when() : end;
    step.wholeFirstFrame = paint.painted() && (!incomplete || incompleteSince > paint.when());
    step.incompleteMs = incomplete ? millisecondsBetween(incompleteSince, incompleteUntil) : 0.0;
    step.sharpMs = millisecondsBetween(step.start, end);
    return step;
  }

  // Whether the preview shows a half-drawn picture now.
  bool showingPartial = false;
  importbench::TemporaryFile file;
  ElementImportNode* node = nullptr;  // owned by the document's controller
};

void zoomStep(benchmark::State& state, bool duringDraw)
{
  ZoomWindow window(static_cast<int>(state.range(0)));
  double whole = 0.0;
  double incomplete = 0.0;
  double sharp = 0.0;
  long steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    window.preview().displayScaleChangedFromCommand(kFromZoom);
    window.waitUntilIdle();
    if (duringDraw) {
      window.startDraw();
    }
    state.ResumeTiming();
    const ZoomWindow::Step step = window.zoomStep();
    state.SetIterationTime(std::chrono::duration<double>(step.firstFrame - step.start).count());
    whole += step.wholeFirstFrame ? 1.0 : 0.0;
    incomplete += step.incompleteMs;
    sharp += step.sharpMs;
    ++steps;
    window.waitUntilIdle();
  }
  const double count = static_cast<double>(std::max(steps, 1L));
  state.counters["whole first frame"] = whole / count;
  state.counters["incomplete ms"] = incomplete / count;
  state.counters["sharp ms"] = sharp / count;
}

void zoomStepIdle(benchmark::State& state)
{
  zoomStep(state, false);
}
BENCHMARK(zoomStepIdle)->Arg(2000)->Arg(6000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void zoomStepDuringDraw(benchmark::State& state)
{
  zoomStep(state, true);
}
BENCHMARK(zoomStepDuringDraw)->Arg(2000)->Arg(6000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Plain QPainter: a picture of the old size drawn smoothly scaled into a frame of the new size.
void plainScaledPictureBaseline(benchmark::State& state)
{
  QImage picture(static_cast<int>(kDocument * kFromZoom), static_cast<int>(kDocument * kFromZoom),
                 QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::white);
  QImage frame(static_cast<int>(kDocument * kToZoom), static_cast<int>(kDocument * kToZoom),
               QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(frame.rect(), picture);
    painter.end();
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(plainScaledPictureBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  return runOffscreenBenchmarks(argc, argv);
}

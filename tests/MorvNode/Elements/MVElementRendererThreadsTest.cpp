#include "MorvNode/Elements/MVElementRenderer.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Elements/ElementRenderer.h"
#include "MorvNode/Elements/MVElementRendererDelegate.h"
#include "Platform/DrawingContext.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/WorkQueue.h"
#include "RenderTestSupport.h"
#include "LongPathTestSupport.h"

namespace {

using longpathtest::ElementRendererTest;
using longpathtest::manySubpaths;
using rendertest::kBlue;
using rendertest::kGreen;
using rendertest::kRed;
using rendertest::kTransparent;
using rendertest::kWhite;
using rendertest::makeGroup;
using rendertest::makeRect;
using rendertest::pixelNear;
using rendertest::Rgba8;

// ---- Passes off the main thread

// Blocks the pass that draws it until the test lets it go.
class Gate {
public:
  void enterAndWait()
  {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  // Until `count` passes (or bands of one) wait at the gate.
  void waitUntilEntered(int count = 1)
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= count; });
  }
  void release()
  {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool released_ = false;
};

// A slow leaf: drawing it waits at the gate.
class GateElement : public MVElement {
public:
  explicit GateElement(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  void render(ElementRenderer& renderer) const override
  {
    gate_->enterAndWait();
    renderer.elementRendered();
  }

private:
  std::shared_ptr<Gate> gate_;
};

// 40 one-pixel squares along the top rows, then `gate` (when given), then a square over the
// bottom half: partial images taken at the gate show the top and not the bottom.
std::shared_ptr<MVElementGroup> progressiveArtwork(pf::Color colour, std::shared_ptr<Gate> gate)
{
  std::vector<std::shared_ptr<MVElement>> children;
  for (int i = 0; i < 40; ++i) {
    children.push_back(makeRect({static_cast<double>(i % 20), static_cast<double>(i / 20), 1, 1}, colour));
  }
  if (gate) {
    children.push_back(std::make_shared<GateElement>(std::move(gate)));
  }
  children.push_back(makeRect({0, 10, 20, 10}, colour));
  return makeGroup(std::move(children));
}

// The partial images and the reports, in the order they arrive.
class ProgressDelegate : public MVElementRendererDelegate {
public:
  struct Event {
    bool complete;
    std::shared_ptr<const pf::Bitmap> image;
  };
  void renderThreadFinished(MVElementRenderer& renderer) override { events.push_back({true, renderer.outputBitmap()}); }
  void renderThreadPartialImageReady(MVElementRenderer& renderer, std::shared_ptr<const pf::Bitmap> image) override
  {
    (void)renderer;
    events.push_back({false, std::move(image)});
  }

  std::vector<Event> events;
};

class RecordingDelegate : public MVElementRendererDelegate {
public:
  void renderThreadFinished(MVElementRenderer& renderer) override
  {
    ++calls;
    outputs.push_back(renderer.outputBitmap());
  }

  int calls = 0;
  std::vector<std::shared_ptr<const pf::Bitmap>> outputs;
};

class RendererThreads : public ElementRendererTest {
protected:
  RendererThreads() { pf::RunLoop::setCurrent(&loop_); }
  ~RendererThreads() override { pf::RunLoop::setCurrent(nullptr); }

  pf::ManualRunLoop loop_;
  std::unique_ptr<pf::WorkQueue> queue_ = pf::WorkQueue::serial("com.oradel.MorvalisTestRendering");
};

TEST_F(RendererThreads, StartsWhileBusyAbortAndRestartOnceWithTheNewestTree)
{
  RecordingDelegate delegate;
  MVElementRenderer renderer;
  renderer.setDelegate(&delegate);
  renderer.setRenderingSize(20, 20);
  auto gate = std::make_shared<Gate>();
  // The slow leaf comes first; the red square after it is never reached once aborted.
  renderer.setInputRenderingElement(makeGroup({std::make_shared<GateElement>(gate), makeRect({0, 0, 20, 20}, pf::Color::rgb(1, 0, 0))}));
  queue_->post([&] { renderer.startRendering(); });
  gate->waitUntilEntered();
  EXPECT_TRUE(renderer.rendererBusyFlag());
  EXPECT_GT(renderer.renderStartTime(), renderer.renderEndTime());  // running

  // A burst of requests while the pass runs: each only asks for an abort and a restart.
  renderer.setInputRenderingElement(makeRect({0, 0, 10, 20}, pf::Color::rgb(0, 1, 0)));
  renderer.startRendering();
  renderer.setInputRenderingElement(makeRect({0, 0, 20, 20}, pf::Color::rgb(0, 0, 1)));
  renderer.startRendering();
  EXPECT_TRUE(renderer.rendererAbortFlag());
  EXPECT_TRUE(renderer.rendererRestartFlag());
  gate->release();
  queue_->waitUntilIdle();

  EXPECT_FALSE(renderer.rendererBusyFlag());
  EXPECT_FALSE(renderer.rendererAbortFlag());
  EXPECT_EQ(delegate.calls, 0);  // reports arrive through the run loop
  EXPECT_EQ(loop_.runPending(), 1);
  ASSERT_EQ(delegate.calls, 1);
  ASSERT_NE(delegate.outputs[0], nullptr);
  EXPECT_TRUE(pixelNear(*delegate.outputs[0], 15, 10, kBlue));  // the newest tree only
  EXPECT_EQ(renderer.numberOfRenderedElements(), 1);
  EXPECT_LE(renderer.renderStartTime(), renderer.renderEndTime());
  EXPECT_GE(renderer.renderTime(), 0);
}

TEST_F(RendererThreads, SelectionPassesHaveTheirOwnFlags)
{
  RecordingDelegate delegate;
  MVElementRenderer renderer;
  renderer.setDelegate(&delegate);
  renderer.setRenderingSize(20, 20);
  auto gate = std::make_shared<Gate>();
  renderer.setInputRenderingElement(makeGroup({std::make_shared<GateElement>(gate)}));
  queue_->post([&] { renderer.startRendering(); });
  gate->waitUntilEntered();

  // The selection overlay runs beside the busy main pass.
  renderer.setSelectedNodeIDs({"1"});
  std::unique_ptr<pf::WorkQueue> selectionQueue = pf::WorkQueue::serial("com.oradel.MorvalisTestSelection");
  selectionQueue->post([&] { renderer.startRenderingSelection(); });
  selectionQueue->waitUntilIdle();
  EXPECT_TRUE(renderer.rendererBusyFlag());
  EXPECT_FALSE(renderer.rendererSelectionBusyFlag());
  gate->release();
  queue_->waitUntilIdle();
  EXPECT_EQ(loop_.runPending(), 2);
  EXPECT_EQ(delegate.calls, 2);
}

TEST_F(RendererThreads, PassesOnTheMainThreadReportNothing)
{
  ProgressDelegate delegate;
  MVElementRenderer renderer;
  renderer.setDelegate(&delegate);
  renderer.setRenderingSize(20, 20);
  renderer.setPartialImageInterval(1e-9);  // no partial images either
  renderer.setInputRenderingElement(progressiveArtwork(pf::Color::rgb(1, 0, 0), nullptr));
  renderer.startRendering();
  EXPECT_EQ(loop_.runPending(), 0);
  EXPECT_TRUE(delegate.events.empty());
  EXPECT_NE(renderer.outputBitmap(), nullptr);
}

TEST_F(RendererThreads, PartialImagesShowTheDrawingSoFarBeforeTheCompleteImage)
{
  ProgressDelegate delegate;
  MVElementRenderer renderer;
  renderer.setDelegate(&delegate);
  renderer.setRenderingSize(20, 20);
  renderer.setPartialImageInterval(1e-9);  // an image as often as the renderer takes one
  auto gate = std::make_shared<Gate>();
  renderer.setInputRenderingElement(progressiveArtwork(pf::Color::rgb(1, 0, 0), gate));
  queue_->post([&] { renderer.startRendering(); });
  gate->waitUntilEntered();

  loop_.runPending();
  ASSERT_FALSE(delegate.events.empty());
  for (const ProgressDelegate::Event& event : delegate.events) {
    EXPECT_FALSE(event.complete);
    ASSERT_NE(event.image, nullptr);
    EXPECT_TRUE(pixelNear(*event.image, 0, 0, kRed));
    EXPECT_TRUE(pixelNear(*event.image, 10, 15, kTransparent));  // not drawn yet
  }
  const std::size_t partials = delegate.events.size();

  gate->release();
  queue_->waitUntilIdle();
  loop_.runPending();
  // Perhaps more partial images, then the complete image last.
  ASSERT_GT(delegate.events.size(), partials);
  for (std::size_t index = 0; index + 1 < delegate.events.size(); ++index) {
    EXPECT_FALSE(delegate.events[index].complete) << index;
  }
  EXPECT_TRUE(delegate.events.back().complete);
  EXPECT_TRUE(pixelNear(*delegate.events.back().image, 10, 15, kRed));
}

TEST_F(RendererThreads, NoPartialImagesOfAnAbortedPassOrAfterANewerImage)
{
  ProgressDelegate delegate;
  MVElementRenderer renderer;
  renderer.setDelegate(&delegate);
  renderer.setRenderingSize(20, 20);
  renderer.setPartialImageInterval(1e-9);

  // Partial images of the red pass are queued when a start aborts it for the blue tree.
  auto gate = std::make_shared<Gate>();
  renderer.setInputRenderingElement(progressiveArtwork(pf::Color::rgb(1, 0, 0), gate));
  queue_->post([&] { renderer.startRendering(); });
  gate->waitUntilEntered();
  EXPECT_TRUE(loop_.hasPending());
  renderer.setInputRenderingElement(progressiveArtwork(pf::Color::rgb(0, 0, 1), nullptr));
  renderer.startRendering();
  gate->release();
  queue_->waitUntilIdle();
  // The restarted pass took partial images too, but its complete image was out before any
  // of them could be shown: only the report arrives.
  loop_.runPending();
  ASSERT_EQ(delegate.events.size(), 1U);
  EXPECT_TRUE(delegate.events[0].complete);
  EXPECT_TRUE(pixelNear(*delegate.events[0].image, 10, 15, kBlue));

  // Two whole passes before the main thread looks: both reports show the newest image, and no
  // partial image of either comes after them.
  delegate.events.clear();
  for (const pf::Color colour : {pf::Color::rgb(1, 0, 0), pf::Color::rgb(0, 1, 0)}) {
    renderer.setInputRenderingElement(progressiveArtwork(colour, nullptr));
    queue_->post([&] { renderer.startRendering(); });
    queue_->waitUntilIdle();
  }
  loop_.runPending();
  ASSERT_EQ(delegate.events.size(), 2U);
  for (const ProgressDelegate::Event& event : delegate.events) {
    EXPECT_TRUE(event.complete);
    EXPECT_TRUE(pixelNear(*event.image, 10, 15, kGreen));
  }
}

TEST_F(RendererThreads, PartialImagesOfBandsHoldOnlyWhatThePassDrew)
{
  ProgressDelegate delegate;
  MVElementRenderer renderer;
  renderer.setDelegate(&delegate);
  // Four bands, wherever the balance from the last pass puts their edges (each has 16 rows or
  // more).
  renderer.setRenderingSize(16, 256);
  renderer.setMaximumBandCount(4);
  renderer.setBackgroundColor(pf::Color::white());
  renderer.setDrawBackgroundFlag(true);
  renderer.setBackgroundOpacity(1);
  renderer.setPartialImageInterval(1e-9);

  // A green pass first, delivered and let go of: the next pass reuses its buffer.
  renderer.setInputRenderingElement(makeRect({0, 0, 16, 256}, pf::Color::rgb(0, 1, 0)));
  queue_->post([&] { renderer.startRendering(); });
  queue_->waitUntilIdle();
  loop_.runPending();
  delegate.events.clear();

  // Red strips of 1 x 256 side by side, every column but the last (each band draws all of them),
  // then the gate (each band stops there), then the last column red (which paints over none of
  // the strips, so that the bands draw them). A band asks for an image at its 16th element
  // boundary, just before the gate, when it has drawn its strips.
  auto gate = std::make_shared<Gate>();
  std::vector<std::shared_ptr<MVElement>> children;
  constexpr int kStrips = 15;
  for (int i = 0; i < kStrips; ++i) {
    children.push_back(makeRect({static_cast<double>(i), 0, 1, 256}, pf::Color::rgb(1, 0, 0)));
  }
  children.push_back(std::make_shared<GateElement>(gate));
  children.push_back(makeRect({15, 0, 1, 256}, pf::Color::rgb(1, 0, 0)));
  renderer.setInputRenderingElement(makeGroup(std::move(children)));
  queue_->post([&] { renderer.startRendering(); });
  gate->waitUntilEntered(4);

  // The first image asked for is complete before any band reaches the gate (each band passes
  // its boundaries up to the gate after it was asked). Nothing of the green pass shows through.
  loop_.runPending();
  ASSERT_FALSE(delegate.events.empty());
  for (const ProgressDelegate::Event& event : delegate.events) {
    EXPECT_FALSE(event.complete);
    int red = 0;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 16; ++x) {
        const Rgba8 pixel = event.image->pixel(x, y);
        ASSERT_TRUE(pixel == kWhite || pixel == kRed) << x << ", " << y;
        red += pixel == kRed ? 1 : 0;
      }
    }
    EXPECT_GT(red, 0);  // the band that asked had drawn strips
    EXPECT_LE(red, kStrips * 256);
  }

  gate->release();
  queue_->waitUntilIdle();
  loop_.runPending();
  EXPECT_TRUE(delegate.events.back().complete);
  EXPECT_TRUE(pixelNear(*delegate.events.back().image, 8, 100, kRed));
}

TEST_F(RendererThreads, PassesWithoutDelegateLogAndKeepTheResult)
{
  rendertest::QuietLog log;
  MVElementRenderer renderer;
  renderer.setRenderingThreadName("Orphan");
  renderer.setRenderingSize(10, 10);
  queue_->post([&] { renderer.startRendering(); });
  queue_->waitUntilIdle();
  EXPECT_EQ(log.count("Error, renderThread 'Orphan' finished with no delegate to report back to"), 1);
  EXPECT_NE(renderer.outputBitmap(), nullptr);
  EXPECT_EQ(loop_.runPending(), 0);

  // A caller that draws on a thread of its own and reads the result itself (an export's frames)
  // is no orphan: nothing is logged, and nobody is told.
  log.clear();
  renderer.setCallerReadsResults(true);
  queue_->post([&] { renderer.startRendering(); });
  queue_->waitUntilIdle();
  EXPECT_TRUE(log.lines().empty());
  EXPECT_NE(renderer.outputBitmap(), nullptr);
  EXPECT_EQ(loop_.runPending(), 0);
}

TEST_F(RendererThreads, ReportsForAGoneRendererAreDropped)
{
  RecordingDelegate delegate;
  {
    MVElementRenderer renderer;
    renderer.setDelegate(&delegate);
    renderer.setRenderingSize(10, 10);
    queue_->post([&] { renderer.startRendering(); });
    queue_->waitUntilIdle();
  }
  EXPECT_EQ(loop_.runPending(), 1);
  EXPECT_EQ(delegate.calls, 0);
}

TEST_F(RendererThreads, AReportKeepsItsBitmapFromBeingReused)
{
  RecordingDelegate delegate;
  MVElementRenderer renderer;
  renderer.setDelegate(&delegate);
  renderer.setRenderingSize(10, 10);
  const auto pass = [&](pf::Color colour) {
    renderer.setInputRenderingElement(makeRect({0, 0, 10, 10}, colour));
    queue_->post([&] { renderer.startRendering(); });
    queue_->waitUntilIdle();
    return renderer.outputBitmap()->data();
  };
  const std::uint32_t* first = pass(pf::Color::rgb(1, 0, 0));
  // The first report is not delivered yet: the second pass draws into a new buffer.
  const std::uint32_t* second = pass(pf::Color::rgb(0, 1, 0));
  EXPECT_NE(second, first);
  EXPECT_EQ(loop_.runPending(), 2);
  ASSERT_EQ(delegate.calls, 2);
  EXPECT_TRUE(pixelNear(*delegate.outputs[1], 5, 5, kGreen));

  // Delivered and let go of: the next pass reuses the buffer.
  delegate.outputs.clear();
  EXPECT_EQ(pass(pf::Color::rgb(0, 0, 1)), second);
  EXPECT_EQ(loop_.runPending(), 1);
  EXPECT_TRUE(pixelNear(*delegate.outputs[0], 5, 5, kBlue));
}

// Forwards to the renderer of the pass; on its `trigger`th question whether the pass is aborted,
// first runs `onTrigger` (a change of the input), and counts the questions.
class TrippingRenderer final : public ElementRenderer {
public:
  TrippingRenderer(ElementRenderer& pass, int trigger, const std::function<void()>& onTrigger)
      : pass_(pass), trigger_(trigger), onTrigger_(onTrigger)
  {
  }
  double renderingScale() const override { return pass_.renderingScale(); }
  double strokeRenderingScale() const override { return pass_.strokeRenderingScale(); }
  bool renderingAborted() const override
  {
    if (++questions_ == trigger_ && onTrigger_) {
      onTrigger_();
    }
    return pass_.renderingAborted();
  }
  bool elementShouldRender() const override { return pass_.elementShouldRender(); }
  void elementRendered() override { pass_.elementRendered(); }
  pf::DrawingContext* renderingContext() override { return pass_.renderingContext(); }
  void elementSkipped() override { pass_.elementSkipped(); }
  bool enlargesClips() const override { return pass_.enlargesClips(); }
  bool batchesFills() const override { return pass_.batchesFills(); }
  const pf::Rect* drawingArea() const override { return pass_.drawingArea(); }
  void elementOutsideDrawingArea(const MVElement& element, const pf::Rect& deviceBox) override
  {
    pass_.elementOutsideDrawingArea(element, deviceBox);
  }
  std::string description() const override { return pass_.description(); }
  int questions() const { return questions_; }

private:
  ElementRenderer& pass_;
  int trigger_;
  const std::function<void()>& onTrigger_;
  mutable int questions_ = 0;
};

// An imported outline of many subpaths whose drawing and selection outline ask their renderer
// through a TrippingRenderer.
class TrippingPath : public MVElementPath {
public:
  void render(ElementRenderer& renderer) const override
  {
    TrippingRenderer tripping(renderer, trigger, onTrigger);
    MVElementPath::render(tripping);
    questions += tripping.questions();
  }
  void renderSelectionOutline(ElementRenderer& renderer) const override
  {
    TrippingRenderer tripping(renderer, trigger, onTrigger);
    MVElementPath::renderSelectionOutline(tripping);
    questions += tripping.questions();
  }
  int trigger = 0;
  std::function<void()> onTrigger;
  mutable int questions = 0;
};

// A pass whose input changes while it draws one long path stops inside that path, at the next
// part, and draws the newest input: for the fill, for a stroke alone and for the selection
// outline.
TEST_F(RendererThreads, APassWhoseInputChangedStopsInsideALongPath)
{
  struct Case {
    const char* name;
    bool filled;
    bool selection;
  };
  for (const Case test : {Case{"fill and stroke", true, false}, Case{"stroke alone", false, false},
                          Case{"selection outline", true, true}}) {
    SCOPED_TRACE(test.name);
    RecordingDelegate delegate;
    MVElementRenderer renderer;
    renderer.setDelegate(&delegate);
    renderer.setRenderingSize(300, 500);
    renderer.setMaximumBandCount(1);
    renderer.setSelectedNodeIDs({"7"});
    const auto tripping = [&] {
      auto path = std::make_shared<TrippingPath>();
      path->setCgPath(std::make_shared<const pf::Path>(manySubpaths(1400, 14, false)));
      path->setFillColor(pf::Color::rgb(1, 0, 0));
      path->setFillOpacity(test.filled ? 1 : 0);
      path->setStrokeColor(pf::Color::rgb(1, 0, 0));
      path->setStrokeWidth(1);
      path->addNodeToHistory("7");
      return path;
    };
    const auto start = [&] {
      queue_->post([&] { test.selection ? renderer.startRenderingSelection() : renderer.startRendering(); });
      queue_->waitUntilIdle();
    };

    // Undisturbed, the path asks between its parts.
    const std::shared_ptr<TrippingPath> whole = tripping();
    renderer.setInputRenderingElement(whole);
    start();
    ASSERT_GT(whole->questions, 3);
    EXPECT_EQ(loop_.runPending(), 1);

    // The third question comes after the new input and the start that asks for it.
    const std::shared_ptr<TrippingPath> stale = tripping();
    auto newest = makeRect({0, 0, 300, 500}, pf::Color::rgb(0, 0, 1));
    newest->addNodeToHistory("7");
    stale->trigger = 3;
    stale->onTrigger = [&] {
      renderer.setInputRenderingElement(newest);
      test.selection ? renderer.startRenderingSelection() : renderer.startRendering();
    };
    renderer.setInputRenderingElement(stale);
    start();
    EXPECT_EQ(stale->questions, 3);  // no part drawn after the abort
    EXPECT_EQ(loop_.runPending(), 1);
    ASSERT_EQ(delegate.calls, 2);
    ASSERT_NE(delegate.outputs[1], nullptr);
    if (test.selection) {
      // The newest rectangle's outline along the edge, nothing of the stale path inside.
      EXPECT_EQ(delegate.outputs[1]->pixel(150, 250).alpha, 0);
      EXPECT_GT(delegate.outputs[1]->pixel(0, 250).alpha, 0);
    } else {
      EXPECT_TRUE(pixelNear(*delegate.outputs[1], 150, 250, kBlue));
      EXPECT_EQ(renderer.numberOfRenderedElements(), 1);
    }
  }
}

// A pass whose input has gone (the box deleted, the selection emptied) is cancelled: it stops
// inside its long path at the next part, reports without a picture and leaves the renderer
// idle. A start that follows the cancel while the pass still runs wins: the pass draws the
// newest input instead.
TEST_F(RendererThreads, ACancelledPassStopsInsideALongPathAndPublishesNothing)
{
  struct Case {
    const char* name;
    bool selection;
    bool startAfterCancel;
  };
  for (const Case test : {Case{"bitmap pass", false, false}, Case{"selection pass", true, false},
                          Case{"bitmap pass, started again", false, true},
                          Case{"selection pass, started again", true, true}}) {
    SCOPED_TRACE(test.name);
    RecordingDelegate delegate;
    MVElementRenderer renderer;
    renderer.setDelegate(&delegate);
    renderer.setRenderingSize(300, 500);
    renderer.setMaximumBandCount(1);
    renderer.setSelectedNodeIDs({"7"});
    auto stale = std::make_shared<TrippingPath>();
    stale->setCgPath(std::make_shared<const pf::Path>(manySubpaths(1400, 14, false)));
    stale->setFillColor(pf::Color::rgb(1, 0, 0));
    stale->setStrokeColor(pf::Color::rgb(1, 0, 0));
    stale->setStrokeWidth(1);
    stale->addNodeToHistory("7");
    auto newest = makeRect({0, 0, 300, 500}, pf::Color::rgb(0, 0, 1));
    newest->addNodeToHistory("7");
    bool answered = false;
    stale->trigger = 3;
    stale->onTrigger = [&] {
      answered = test.selection ? renderer.cancelRunningSelectionPass() : renderer.cancelRunningPass();
      if (test.startAfterCancel) {
        renderer.setInputRenderingElement(newest);
        test.selection ? renderer.startRenderingSelection() : renderer.startRendering();
      }
    };
    renderer.setInputRenderingElement(stale);
    queue_->post([&] { test.selection ? renderer.startRenderingSelection() : renderer.startRendering(); });
    queue_->waitUntilIdle();

    EXPECT_TRUE(answered);
    EXPECT_EQ(stale->questions, 3);  // no part drawn after the cancel
    EXPECT_FALSE(renderer.rendererBusyFlag());
    EXPECT_FALSE(renderer.rendererSelectionBusyFlag());
    EXPECT_EQ(loop_.runPending(), 1);
    ASSERT_EQ(delegate.calls, 1);  // one report either way: the caller's busy state ends
    const bool cancelled = test.selection ? renderer.lastSelectionPassCancelled() : renderer.lastPassCancelled();
    if (!test.startAfterCancel) {
      EXPECT_TRUE(cancelled);
      EXPECT_EQ(delegate.outputs[0], nullptr);  // nothing of the old input is shown
      EXPECT_EQ(renderer.outputBitmap(), nullptr);
    } else {
      EXPECT_FALSE(cancelled);
      ASSERT_NE(delegate.outputs[0], nullptr);
      if (test.selection) {
        EXPECT_EQ(delegate.outputs[0]->pixel(150, 250).alpha, 0);
        EXPECT_GT(delegate.outputs[0]->pixel(0, 250).alpha, 0);
      } else {
        EXPECT_TRUE(pixelNear(*delegate.outputs[0], 150, 250, kBlue));
      }
    }

    // Nothing runs now: a cancel is refused and the next start draws as usual.
    EXPECT_FALSE(test.selection ? renderer.cancelRunningSelectionPass() : renderer.cancelRunningPass());
    renderer.setInputRenderingElement(newest);
    queue_->post([&] { test.selection ? renderer.startRenderingSelection() : renderer.startRendering(); });
    queue_->waitUntilIdle();
    EXPECT_EQ(loop_.runPending(), 1);
    ASSERT_EQ(delegate.calls, 2);
    ASSERT_NE(delegate.outputs[1], nullptr);
    EXPECT_FALSE(test.selection ? renderer.lastSelectionPassCancelled() : renderer.lastPassCancelled());
  }
}

}  // namespace

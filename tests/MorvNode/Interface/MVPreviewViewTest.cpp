#include "MorvNode/Interface/MVPreviewView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Elements/ElementRenderer.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Elements/RenderTestSupport.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Model/MVClassRegistry.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Model/ModelTestSupport.h"
#include "MorvNode/Nodes/Elements/ElementNode.h"
#include "Platform/Point.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/UndoManager.h"
#include "Support/ApplicationTest.h"

namespace {

// Holds the render passes that reach it while it is closed; open at first.
class RenderGate {
public:
  void close()
  {
    const std::lock_guard lock(mutex_);
    open_ = false;
    entered_ = 0;
  }
  void open()
  {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void enterAndWait()
  {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // Blocks until a pass waits at the closed gate.
  void waitUntilEntered()
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ > 0; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  int entered_ = 0;
};

// A leaf that draws nothing; drawing it waits at the gate.
class GateElement : public MVElement {
public:
  explicit GateElement(std::shared_ptr<RenderGate> gate) : gate_(std::move(gate)) {}
  // Nothing of the base's fields matters here: a copy is a gate at the same place in the tree.
  std::shared_ptr<MVElement> copy() const override { return std::make_shared<GateElement>(gate_); }
  void render(ElementRenderer& renderer) const override
  {
    gate_->enterAndWait();
    renderer.elementRendered();
  }

private:
  std::shared_ptr<RenderGate> gate_;
};

// Tells whether a pass was cancelled while it drew a CancelWatchElement.
struct CancelWatch {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool givenUp = false;    // set by the test so that a pass nobody cancels ends all the same
  bool sawCancel = false;  // the pass was cancelled while it waited here
};

// A leaf whose drawing waits until its pass is cancelled, or until the test gives up on that.
class CancelWatchElement : public MVElement {
public:
  explicit CancelWatchElement(std::shared_ptr<CancelWatch> watch) : watch_(std::move(watch)) {}
  std::shared_ptr<MVElement> copy() const override { return std::make_shared<CancelWatchElement>(watch_); }
  void render(ElementRenderer& renderer) const override
  {
    std::unique_lock lock(watch_->mutex);
    watch_->entered = true;
    watch_->changed.notify_all();
    // The cancel is a flag of the renderer's, which tells no one: it is looked at every few ms.
    while (!renderer.renderingAborted() &&
           !watch_->changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return watch_->givenUp; })) {
    }
    watch_->sawCancel = renderer.renderingAborted();
    watch_->changed.notify_all();
  }

private:
  std::shared_ptr<CancelWatch> watch_;
};

// Artwork of a test box on an artboard of 100 x 100: 40 red squares along the top rows, the gate,
// then a red square over the lower half. A pass held at the gate has drawn the top and not the
// bottom; partial images of it show the bottom blank.
class GatedArtworkNode : public MVNode {
public:
  static const MVNodeClass& nodeClassInfo()
  {
    static const MVNodeClass nodeClass = [] {
      MVNodeClass info;
      info.className = "GatedArtworkNode";
      info.displayName = "Gated artwork";
      info.displayTypeName = "Element";
      info.create = [] { return std::make_unique<GatedArtworkNode>(); };
      return info;
    }();
    return nodeClass;
  }
  const MVNodeClass& nodeClass() const override { return nodeClassInfo(); }
  bool isElementNode() const override { return true; }
  void initNodeParameters() override
  {
    MVNode::initNodeParameters();
    auto graphics = TestGraphicsParameter::parameterWithName("Graphics");
    graphics->setHasInputSocket(false);
    graphics->setGraphicsSource(this);
    addParameter(std::move(graphics));
  }
  std::shared_ptr<const MVElement> graphicsElementForParameter(MVParameter*, std::shared_ptr<const MVElement>) override
  {
    const pf::Color red = pf::Color::rgb(1, 0, 0);
    std::vector<std::shared_ptr<MVElement>> children;
    for (int i = 0; i < 40; ++i) {
      children.push_back(rendertest::makeRect({5.0 * (i % 20), 5.0 * (i / 20), 5, 5}, red));
    }
    if (watch) {
      children.push_back(std::make_shared<CancelWatchElement>(watch));
    } else {
      children.push_back(std::make_shared<GateElement>(gate));
    }
    children.push_back(rendertest::makeRect({0, 50, 100, 50}, red));
    return rendertest::makeGroup(std::move(children));
  }

  std::shared_ptr<RenderGate> gate = std::make_shared<RenderGate>();
  std::shared_ptr<CancelWatch> watch;  // when set, drawn in the gate's place
};

class PreviewViewTest : public testsupport::ApplicationTest {
protected:
  PreviewViewTest()
    : ApplicationTest(folderForTest("morvalis-preview-"))
  {
    MVClassRegistry::shared().registerNodeClass(GatedArtworkNode::nodeClassInfo());
  }
  ~PreviewViewTest() override
  {
    closeDocuments();
    MVClassRegistry::shared().unregisterNodeClass("GatedArtworkNode");
  }

  // A new document's window, shown; nullptr when it was not shown in time.
  DocumentWindow* shownWindow()
  {
    DocumentWindow* window = controller_->newDocument();
    window->resize(900, 700);
    window->show();
    return QTest::qWaitForWindowExposed(window, 60000) ? window : nullptr;
  }

  // The test's artwork alone on an artboard of 100 x 100 (small enough to be drawn in one band),
  // set up by `prepare` and then wired to the top layer; nullptr when it could not be added.
  static GatedArtworkNode* onlyGatedArtwork(MVNodeController& nodes,
                                            const std::function<void(GatedArtworkNode&)>& prepare = {})
  {
    auto* artboard = dynamic_cast<ArtboardNode*>(nodes.artboardNode());
    if (artboard == nullptr) {
      return nullptr;
    }
    while (!nodes.connectionArray().empty()) {
      nodes.removeConnection(nodes.connectionArray().front().get());
    }
    artboard->sizeParameter()->setValueX(100, 100);
    auto* gated = dynamic_cast<GatedArtworkNode*>(nodes.addNodeOfClass("GatedArtworkNode", {0, 0}, false));
    if (gated == nullptr) {
      return nullptr;
    }
    if (prepare) {
      prepare(*gated);
    }
    nodes.addConnectionFromSocket(gated->parameterNamed("Graphics")->outputSocket(),
                                  artboard->layers().front()->inputSocket());
    return gated;
  }

  // Runs the event loop until the preview has shown a complete picture newer than `renders`,
  // and neither a generation nor a render is due.
  static bool waitForPicture(MVNodeController& nodes, MVPreviewView& preview, long long renders)
  {
    return QTest::qWaitFor(
        [&] {
          return preview.renderCount() > renders && !nodes.isRegenerationPending() && !nodes.isGenerating() &&
                 !preview.isRendering();
        },
        60000);
  }
};

bool isRed(QRgb pixel)
{
  return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

// Idle after a complete picture, a zoom step shows that picture scaled at once, and keeps it
// while the sharp one is drawn: the half-drawn passes of the new scale are not shown.
TEST_F(PreviewViewTest, AZoomStepShowsTheLastPictureScaledUntilTheSharpOneIsComplete)
{
  DocumentWindow* window = shownWindow();
  ASSERT_NE(window, nullptr);
  MVNodeController& nodes = window->document().nodeController();
  MVPreviewView& preview = window->previewView();
  // A partial image at every chance the renderer has, so that one is taken before the gate.
  preview.setPartialImageInterval(1e-9);
  GatedArtworkNode* gated = onlyGatedArtwork(nodes);
  ASSERT_NE(gated, nullptr);
  nodes.selectNode(nullptr, false, false, true);
  preview.displayScaleChangedFromCommand(1.0);
  long long renders = preview.renderCount();
  ASSERT_TRUE(waitForPicture(nodes, preview, renders));
  ASSERT_TRUE(isRed(preview.patternImage().pixel(50, 75)));  // the whole artwork, idle

  // Zoom in while the gate holds the new pass after its top rows.
  renders = preview.renderCount();
  gated->gate->close();
  preview.displayScaleChangedFromCommand(1.2);
  ASSERT_DOUBLE_EQ(preview.displayScale(), 1.2);
  gated->gate->waitUntilEntered();
  // Whatever the held pass has reported so far reaches the view.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(preview.renderCount(), renders);  // the sharp picture has not arrived
  const QImage shown = preview.grab().toImage();
  const QRect box = preview.artboardRect();
  EXPECT_EQ(box.width(), 120);
  EXPECT_TRUE(isRed(shown.pixel(box.center().x(), box.top() + 3))) << "the top of the artwork";
  EXPECT_TRUE(isRed(shown.pixel(box.center().x(), box.top() + box.height() * 3 / 4))) << "the bottom of the artwork";

  gated->gate->open();
  ASSERT_TRUE(waitForPicture(nodes, preview, renders));
  EXPECT_EQ(preview.patternImage().width(), static_cast<int>(120 * preview.patternImage().devicePixelRatio()));
  EXPECT_TRUE(isRed(preview.grab().toImage().pixel(box.center().x(), box.top() + box.height() * 3 / 4)));
  window->closeWithoutAsking();
}

// A window that closes while its preview draws stops the pass where it is: the preview cancels
// it before it waits for its renderer, rather than waiting for a picture nobody will see.
TEST_F(PreviewViewTest, ReleasingThePreviewCancelsThePassItIsDrawing)
{
  DocumentWindow* window = shownWindow();
  ASSERT_NE(window, nullptr);
  MVNodeController& nodes = window->document().nodeController();
  MVPreviewView& preview = window->previewView();
  const auto watch = std::make_shared<CancelWatch>();
  ASSERT_NE(onlyGatedArtwork(nodes, [&](GatedArtworkNode& gated) { gated.watch = watch; }), nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const std::lock_guard lock(watch->mutex);
        return watch->entered;
      },
      60000));

  // Should the release wait without cancelling, the test gives up on the pass after a while.
  std::thread giveUp([watch] {
    std::unique_lock lock(watch->mutex);
    if (!watch->changed.wait_for(lock, std::chrono::seconds(20), [&] { return watch->sawCancel; })) {
      watch->givenUp = true;
      watch->changed.notify_all();
    }
  });
  preview.releaseResources();
  {
    const std::lock_guard lock(watch->mutex);
    EXPECT_TRUE(watch->sawCancel);
    watch->givenUp = true;
    watch->changed.notify_all();
  }
  giveUp.join();
  window->closeWithoutAsking();
}

// Deleting the selected box leaves nothing of its artwork in the preview: once its outlines are
// gone, neither the selection's renderer nor the layer it was wired to keeps the tree it made
// (a large file's outline stayed held that way). Undo brings the box and its picture back.
TEST_F(PreviewViewTest, ADeletedSelectedBoxsArtworkIsLetGo)
{
  DocumentWindow* window = shownWindow();
  ASSERT_NE(window, nullptr);
  MVNodeController& nodes = window->document().nodeController();
  MVPreviewView& preview = window->previewView();
  auto* artboard = dynamic_cast<ArtboardNode*>(nodes.artboardNode());
  ASSERT_NE(artboard, nullptr);
  while (!nodes.connectionArray().empty()) {
    nodes.removeConnection(nodes.connectionArray().front().get());
  }
  artboard->sizeParameter()->setValueX(100, 100);
  auto* gated = dynamic_cast<GatedArtworkNode*>(nodes.addNodeOfClass("GatedArtworkNode", {0, 0}, false));
  ASSERT_NE(gated, nullptr);
  const std::string id = gated->nodeId();
  nodes.addConnectionFromSocket(gated->parameterNamed("Graphics")->outputSocket(),
                                artboard->layers().front()->inputSocket());
  long long outlines = 0;
  QObject::connect(&preview, &MVPreviewView::selectionImageChanged, [&] { ++outlines; });
  nodes.selectNode(gated, false, false, true);
  preview.displayScaleChangedFromCommand(1.0);
  ASSERT_TRUE(waitForPicture(nodes, preview, preview.renderCount()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return outlines > 0 && !preview.isRenderingSelection(); }, 60000));
  ASSERT_TRUE(isRed(preview.patternImage().pixel(50, 75)));
  const std::weak_ptr<const MVElement> artwork = gated->parameterNamed("Graphics")->element();
  ASSERT_FALSE(artwork.expired());

  window->document().undoManager()->closeEventGroup();
  nodes.removeNode(gated);
  window->document().undoManager()->closeEventGroup();
  ASSERT_TRUE(waitForPicture(nodes, preview, preview.renderCount()));
  EXPECT_FALSE(isRed(preview.patternImage().pixel(50, 75)));
  // The old trees are freed a slice at a time on the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return artwork.expired(); }, 10000))
      << artwork.use_count() << " still hold the deleted box's artwork";

  window->document().undoManager()->undo();
  ASSERT_NE(nodes.nodeWithId(id), nullptr);
  ASSERT_TRUE(waitForPicture(nodes, preview, preview.renderCount()));
  EXPECT_TRUE(isRed(preview.patternImage().pixel(50, 75)));
  window->closeWithoutAsking();
}

// A drag of the chosen Size on the preview at 31 %, pressed within a few points of the pivot:
// the size changes by at most twice what the same drag gives from the element's edge (for a size
// about its centre, the edge gives twice the pointer's movement) instead of multiplying by the
// press's tiny distance from the pivot, never goes below zero, and the drag is one undo step.
TEST_F(PreviewViewTest, DraggingASizePressedNearThePivotNeverJumpsNorGoesBelowZero)
{
  const struct {
    const char* box;
    QPointF press;  // view points from the pivot
    double drag;    // view points down
  } cases[] = {
      {"ElementShapeNode", {0.5, -1.5}, 5},  {"ElementShapeNode", {0.5, -1.5}, -5},
      {"ElementImportNode", {0.5, -1.5}, 5}, {"ElementImportNode", {0.5, 1.5}, -5},
      {"ElementTextNode", {0.5, -1.5}, 5},   {"ElementTextNode", {0.5, -1.5}, -5},
      {"ElementTextNode", {0.5, 1.5}, 28},   {"ElementShapeNode", {0.5, 20}, -60},  // across the pivot
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.box << " pressed at " << c.press.x() << ", " << c.press.y() << " dragged "
                                    << c.drag);
    DocumentWindow* window = shownWindow();
    ASSERT_NE(window, nullptr);
    MVNodeController& nodes = window->document().nodeController();
    MVPreviewView& preview = window->previewView();
    auto* artboard = dynamic_cast<ArtboardNode*>(nodes.artboardNode());
    ASSERT_NE(artboard, nullptr);
    auto* box = dynamic_cast<ElementNode*>(nodes.addNodeOfClass(c.box, {0, 0}, false));
    ASSERT_NE(box, nullptr);
    nodes.addConnectionFromSocket(box->parameterNamed("Graphics")->outputSocket(),
                                  artboard->layers().front()->inputSocket());
    MVParameterValue2D* size = box->sizeParameter();
    size->setValueY(90);
    preview.displayScaleChangedFromField(31);
    const double scale = preview.displayScale();
    ASSERT_NEAR(scale, 0.31, 0.005);
    nodes.selectNode(box, false, false, true);
    window->document().undoManager()->closeEventGroup();
    ASSERT_TRUE(waitForPicture(nodes, preview, 0));
    nodes.dragEditParameterSelected(size);
    ASSERT_TRUE(nodes.shouldShowDragEditPivot());
    const double startX = size->valueX();
    const double startY = size->valueY();
    ASSERT_DOUBLE_EQ(startY, 90);
    const std::string stepBefore = window->document().undoManager()->undoActionName();

    const QRect artboardBox = preview.artboardRect();
    const pf::Point pivot = nodes.dragEditPivot();
    const QPointF press = QPointF(artboardBox.topLeft()) + QPointF(pivot.x, pivot.y) * scale + c.press;
    QTest::mousePress(&preview, Qt::LeftButton, {}, press.toPoint());
    const QPointF pressed = press.toPoint();  // where the press landed, in whole points
    const QPointF to = pressed + QPointF(0, c.drag);
    QMouseEvent move(QEvent::MouseMove, to, preview.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&preview, &move);
    QTest::mouseRelease(&preview, Qt::LeftButton, {}, to.toPoint());

    // Near the pivot the size changes, without a jump; from beyond it, crossing it stops at zero.
    const double pressY = (pressed.y() - artboardBox.top()) / scale;
    const bool nearPivot = std::abs(pressY - pivot.y) * scale <= MVPreviewView::kDragEditPivotTolerance;
    const double draggedY = size->valueY();
    if (nearPivot) {
      EXPECT_NE(draggedY, startY);
      // A shape or a text fills its size about the pivot; an imported drawing may fill less of it,
      // and its reach (not its size) is what the drag measures against.
      if (std::string(c.box) != "ElementImportNode") {
        EXPECT_LE(std::abs(draggedY - startY), 4 * std::abs(c.drag) / scale + 1e-6);
      }
    } else {
      EXPECT_EQ(draggedY, 0.0);
    }
    EXPECT_GE(draggedY, 0.0);
    EXPECT_GE(size->valueX(), 0.0);
    // One undo step puts both axes back; redo brings the drag's size again.
    window->document().undoManager()->closeEventGroup();
    const double draggedX = size->valueX();
    window->document().undoManager()->undo();
    EXPECT_DOUBLE_EQ(size->valueX(), startX);
    EXPECT_DOUBLE_EQ(size->valueY(), startY);
    EXPECT_EQ(window->document().undoManager()->undoActionName(), stepBefore);
    window->document().undoManager()->redo();
    EXPECT_DOUBLE_EQ(size->valueY(), draggedY);
    EXPECT_DOUBLE_EQ(size->valueX(), draggedX);
    window->closeWithoutAsking();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace

// The node editor canvas's life and frame: its making and the views it registers, the graph it
// is given, the change notifications that mark one deferred layout pass and that pass itself,
// the conversion between editor and canvas coordinates, the scrollable area that follows the
// nodes, the services the controller asks for, and files dropped on the canvas. The views it
// makes live in NodeEditorViewNodeViews.cpp and NodeEditorViewConnections.cpp.
#include "MorvNode/Editor/NodeEditorView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollBar>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Controller/NodeControllerDocumentProtocol.h"
#include "MorvNode/Editor/FinalCast.h"
#include "MorvNode/Editor/MVConnectionView.h"
#include "MorvNode/Editor/MVConnectionViewAdapter.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/MVNodeViewAdapter.h"
#include "MorvNode/Editor/MVNodeViewNote.h"
#include "MorvNode/Editor/NodeEditorBackgroundView.h"
#include "MorvNode/Editor/NodeEditorConnectionLayer.h"
#include "MorvNode/Editor/NodeEditorOverlayView.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "MorvNode/Inspector/ControlWheelFilter.h"
#include "MorvNode/Inspector/HoverControlsView.h"
#include "MorvNode/Inspector/MVParameterGraphicsView.h"
#include "MorvNode/Interface/IdleHeapRelease.h"
#include "MorvNode/Model/MVCoalescedLayout.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVInterfaceFactories.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "Platform/FileAccess.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

// The canvas's deferred pass: marked by every change notification, run once after the pass of
// the run loop.
class NodeEditorView::LayoutMark final : public MVCoalescedLayout {
public:
  explicit LayoutMark(NodeEditorView& editor) : editor_(editor) {}

protected:
  void layoutNow() override
  {
    if (editor_.deferredPassesHeld_) {
      editor_.passHeldBack_ = true;
      return;
    }
    editor_.layoutPass();
  }

private:
  NodeEditorView& editor_;
};

namespace {

constexpr double kScrollMargin = 20.0;  // points beyond a node scrolled into view

double roundAway(double value)
{
  return std::round(value);  // halves away from zero
}

}  // namespace

double NodeEditorView::wallClock()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

NodeEditorView::NodeEditorView(QWidget* parent)
  : QAbstractScrollArea(parent)
  , layoutMark_(std::make_unique<LayoutMark>(*this))
{
  registerViewFactories();
  ControlWheelFilter::install();  // the wheel over a box's pop-up scrolls the canvas
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  canvas_ = new NodeEditorBackgroundView(viewport());
  canvas_->setGeometry(0, 0, 2 * kCanvasOrigin, 2 * kCanvasOrigin);
  canvas_->setGridOrigin(QPointF(kCanvasOrigin, kCanvasOrigin));
  connect(canvas_, &NodeEditorBackgroundView::mouseEventReceived, this,
          [this](QMouseEvent* event) { editorMouseEvent(canvas_, event); });
  overlay_ = new NodeEditorOverlayView(canvas_);
  overlay_->setGeometry(canvas_->rect());
  connectionLayer_ = std::make_unique<NodeEditorConnectionLayer>(
    *canvas_, [this] { return QRect(canvas_->mapFrom(viewport(), QPoint(0, 0)), viewport()->size()); },
    [this](const QRect& area) {
      if (overlay_ != nullptr) {
        overlay_->update(area);
      }
    });
  connectionLayer_->setAnyNodeSelected(
    [this] { return controller_ == nullptr || !controller_->selectedNodesArray().empty(); });
  overlay_->setConnectionLayer(connectionLayer_.get());
  overlay_->setTakenOutputSource([this]() -> const MVParameterSocket* {
    const MVConnection* taken = takenFromOutput_.get();
    return taken != nullptr && currentConnection_.get() == taken ? socketAt(detachedSocket_) : nullptr;
  });
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setSingleStep(20);
  updateScrollRanges();
  updateContentPosition();
  // Hover follows the pointer over the whole canvas, boxes and rows included (see eventFilter).
  if (QCoreApplication* application = QCoreApplication::instance()) {
    application->installEventFilter(this);
  }
}

NodeEditorView::~NodeEditorView()
{
  if (QCoreApplication* application = QCoreApplication::instance()) {
    application->removeEventFilter(this);
  }
  connectionAnimationTimer_.invalidate();
  addNodeMenuTimer_.invalidate();
  pendingViewsTimer_.invalidate();
  if (controller_ != nullptr && controller_->nodeEditorView() == this) {
    controller_->setNodeEditorView(nullptr);
  }
  // The views go with the canvas, all at once: removed one by one, each would leave the
  // window's focus chain on its own, a walk over every widget of the window, which made closing
  // a large graph quadratic. The model's adapters find their views gone (guarded pointers).
  if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && canvas_->isAncestorOf(focus)) {
    focus->clearFocus();
  }
  overlay_->setConnectionLayer(nullptr);
  overlay_->setTakenOutputSource(nullptr);
  overlay_ = nullptr;
  delete canvas_;
  canvas_ = nullptr;
  connectionLayer_.reset();
  releaseGraph();
}

void NodeEditorView::releaseGraph()
{
  // The model keeps adapters that referred to the views; they let go of them now, the rows'
  // and sockets' too, so that another canvas on the same graph builds its rows anew.
  if (controller_ != nullptr) {
    for (const auto& node : controller_->nodeArray()) {
      if (dynamic_cast<MVNodeViewAdapter*>(node->nodeView()) == nullptr) {
        continue;
      }
      for (const auto& parameter : node->parameters()) {
        for (const auto& socket : parameter->inputSockets()) {
          socket->setSocketView(nullptr);
        }
        for (const auto& socket : parameter->outputSockets()) {
          socket->setSocketView(nullptr);
        }
        parameter->setParameterView(nullptr);
      }
      node->setNodeView(nullptr);
    }
    for (const auto& connection : controller_->connectionArray()) {
      if (dynamic_cast<MVConnectionViewAdapter*>(connection->connectionView()) != nullptr) {
        connection->setConnectionView(nullptr);
      }
    }
  }
}

void NodeEditorView::registerViewFactories()
{
  MVInterfaceFactories& factories = MVInterfaceFactories::shared();
  // The adapters make their widgets when the canvas asks for them.
  factories.registerNodeView("MVNodeView", [](MVNode&) {
    return std::make_unique<MVNodeViewAdapter>([]() -> MVNodeView* { return new MVNodeView(); });
  });
  factories.registerNodeView("MVNodeViewNote", [](MVNode&) {
    return std::make_unique<MVNodeViewAdapter>([]() -> MVNodeView* { return new MVNodeViewNote(); });
  });
  factories.setConnectionViewFactory(
    [](MVConnection&) { return std::make_unique<MVConnectionViewAdapter>(new MVConnectionView()); });
}

void NodeEditorView::setNodeController(MVNodeController* controller)
{
  if (controller_ == controller) {
    return;
  }
  if (controller_ != nullptr && controller_->nodeEditorView() == this) {
    controller_->setNodeEditorView(nullptr);
  }
  releaseGraph();
  controller_ = controller;
  overlay_->setNodeController(controller);
  if (controller_ != nullptr) {
    controller_->setNodeEditorView(this);
    nodesChanged();
  }
}

void NodeEditorView::initialize()
{
  overlay_->setNodeController(controller_);
  overlay_->raise();
}

// ---- Change notifications and the deferred pass ----

void NodeEditorView::nodesChanged()
{
  needsToUpdateNodes_ = true;
  needsToUpdateConnections_ = true;
  layoutMark_->markNeedsLayout();
}

void NodeEditorView::connectionsChanged()
{
  needsToUpdateConnections_ = true;
  needsToReorderConnections_ = true;
  layoutMark_->markNeedsLayout();
}

void NodeEditorView::nodeMoved(const MVNode& node)
{
  updateConnectionsOfNodes({&node});
  needsToResize_ = true;
  needsToUpdateViewArea_ = true;
  requestLayoutPass();
}

void NodeEditorView::repaintCanvasArea(const QRect& area)
{
  // Marked on the overlay, which lies over every box and paints nothing of its own there: the
  // window paints what lies under a marked widget that does not fill itself, boxes included,
  // and weighs the overlay alone against the widgets above it. (The canvas marked instead
  // would leave the boxes out: they fill their own areas.)
  if (overlay_ != nullptr) {
    overlay_->update(area);
  }
}

void NodeEditorView::requestLayoutPass()
{
  layoutMark_->markNeedsLayout();
}

void NodeEditorView::releaseDeferredPasses()
{
  deferredPassesHeld_ = false;
  if (passHeldBack_) {
    passHeldBack_ = false;
    requestLayoutPass();
  }
}

void NodeEditorView::stopBoxPreviews()
{
  // Only the boxes near the visible area have views, and with them rows.
  for (MVParameterGraphicsView* row : findChildren<MVParameterGraphicsView*>()) {
    row->stopPreview();
  }
}

void NodeEditorView::layoutPass()
{
  if (inLayoutPass_) {
    return;  // marks made during the pass are handled by the loop below
  }
  inLayoutPass_ = true;
  marginStart_.reset();  // the margin's time is counted once per pass, over all its rounds
  passScanSeconds_ = 0.0;
  // A pass may mark more work (new views stack their rows); a few rounds settle it.
  for (int round = 0;
       round < 4 && (needsToUpdateNodes_ || needsToRestackNodes_ || needsToUpdateConnections_ ||
                     needsToUpdateConnectionArea_ || needsToResize_ || needsToUpdateViewArea_);
       ++round) {
    if (needsToUpdateNodes_) {
      nodeArrayUpdated();
      needsToResize_ = true;
    }
    // Before new views are placed among the others by rank.
    if (needsToRestackNodes_) {
      restackNodeViews();
    }
    if (needsToUpdateViewArea_) {
      updateVisibleNodeViews();
    }
    if (needsToUpdateConnections_) {
      updateConnectionViews();
    } else if (needsToUpdateConnectionArea_) {
      updateConnectionViews(false);
    } else if (needsToReorderConnections_) {
      rearrangeConnectionViews();
    }
    if (needsToResize_) {
      resizeView();
    }
  }
  inLayoutPass_ = false;
}

void NodeEditorView::nodeArrayUpdated()
{
  needsToUpdateNodes_ = false;
  if (controller_ == nullptr) {
    return;
  }
  if (controller_->nodeArray().size() < nodesAtLastUpdate_) {
    IdleHeapRelease::afterRemoval();
  }
  nodesAtLastUpdate_ = controller_->nodeArray().size();
  // Every node gets its adapter now (cheap); the views come with the view area below.
  MVInterfaceFactories& factories = MVInterfaceFactories::shared();
  for (const auto& node : controller_->nodeArray()) {
    if (node->nodeView() != nullptr) {
      if (MVNodeView* view = viewOfNode(node.get())) {
        view->updateHeaderInterface();
      }
      continue;
    }
    const std::string viewClass = node->nodeViewClass();
    std::unique_ptr<MVNodeInterfaceDelegate> made = viewClass.empty() ? nullptr : factories.makeNodeView(viewClass, *node);
    auto* adapter = dynamic_cast<MVNodeViewAdapter*>(made.get());
    if (adapter == nullptr) {
      FeedbackManager::log("Error, could not make interfaceRepresentation for %@, no suitable nodeViewClass",
                           node->description());
      continue;
    }
    adapter->setEditor(this, node.get());
    adapter->moveFrameTo(node->initialNodeViewOrigin());
    adapter->setStackRank(nextStackRank_++);
    node->setNodeView(std::move(made));
  }
  needsToUpdateViewArea_ = true;
}

MVNodeViewAdapter* NodeEditorView::adapterOf(const MVNode* node)
{
  return node != nullptr ? finalCast<MVNodeViewAdapter>(node->nodeView()) : nullptr;
}

// ---- Coordinates, size and scrolling ----

pf::Point NodeEditorView::modelPointFromCanvas(QPointF canvasPoint) const
{
  return pf::Point(canvasPoint.x() - kCanvasOrigin, canvasPoint.y() - kCanvasOrigin);
}

QPointF NodeEditorView::canvasPointFromModel(pf::Point modelPoint) const
{
  return QPointF(modelPoint.x + kCanvasOrigin, modelPoint.y + kCanvasOrigin);
}

QPointF NodeEditorView::visibleOrigin() const
{
  return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QRectF NodeEditorView::visibleRect() const
{
  return QRectF(visibleOrigin(), QSizeF(viewport()->size()));
}

pf::Point NodeEditorView::newNodeLocation() const
{
  const QPointF middle = visibleRect().center();
  return pf::Point(middle.x() - 80.0, middle.y() - 20.0);
}

void NodeEditorView::scrollToVisibleOrigin(QPointF origin)
{
  // Scrolling may reach past the nodes; the range widens to the new visible area.
  const QRectF wanted(origin, QSizeF(viewport()->size()));
  contentRect_ = contentRect_.united(wanted);
  updateScrollRanges();
  horizontalScrollBar()->setValue(static_cast<int>(std::lround(origin.x())));
  verticalScrollBar()->setValue(static_cast<int>(std::lround(origin.y())));
  updateContentPosition();
}

void NodeEditorView::updateContentPosition()
{
  canvas_->move(-kCanvasOrigin - horizontalScrollBar()->value(), -kCanvasOrigin - verticalScrollBar()->value());
}

void NodeEditorView::scrollContentsBy(int dx, int dy)
{
  if (dx != 0 || dy != 0) {
    hideHoverControls();  // its field moves away from beside it
  }
  updateContentPosition();
  needsToUpdateViewArea_ = true;
  needsToUpdateConnectionArea_ = true;
  requestLayoutPass();
}

void NodeEditorView::updateScrollRanges()
{
  // The scroll position stays put: a scroller that comes or goes changes the visible area's
  // size, and the range always reaches what is visible now.
  contentRect_ = contentRect_.united(visibleRect());
  const QSize visible = viewport()->size();
  QScrollBar* horizontal = horizontalScrollBar();
  QScrollBar* vertical = verticalScrollBar();
  {
    // The content moves with the scroll position, set back below, not with the clamping.
    const QSignalBlocker blockHorizontal(horizontal);
    const QSignalBlocker blockVertical(vertical);
    const int x = horizontal->value();
    const int y = vertical->value();
    horizontal->setRange(static_cast<int>(std::floor(contentRect_.left())),
                         std::max(static_cast<int>(std::floor(contentRect_.left())),
                                  static_cast<int>(std::ceil(contentRect_.right())) - visible.width()));
    vertical->setRange(static_cast<int>(std::floor(contentRect_.top())),
                       std::max(static_cast<int>(std::floor(contentRect_.top())),
                                static_cast<int>(std::ceil(contentRect_.bottom())) - visible.height()));
    horizontal->setPageStep(visible.width());
    vertical->setPageStep(visible.height());
    horizontal->setValue(x);
    vertical->setValue(y);
  }
  // A scroller is shown exactly while the content exceeds the visible area along its axis. The
  // scroll area learns of new ranges from the scrollers' signals, blocked above: it is told
  // here, at once, so the scrollers follow every open, move, add, paste and delete (showing one
  // narrows the visible area, which comes back here through resizeEvent).
  // The ranges set again meanwhile (from resizeEvent) are taken by the next round; a few rounds
  // settle a scroller that narrows the area enough to need the other.
  if (layingOutScrollers_) {
    return;
  }
  layingOutScrollers_ = true;
  for (int round = 0; round < 3; ++round) {
    const QSize before = viewport()->size();
    QEvent layoutRequest(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &layoutRequest);
    if (viewport()->size() == before) {
      break;
    }
  }
  layingOutScrollers_ = false;
}

QRectF NodeEditorView::nodesRect()
{
  // A node new since the last pass gets its adapter (cheap): its box is known without a view.
  if (needsToUpdateNodes_) {
    nodeArrayUpdated();
    needsToResize_ = true;  // as the pass does after it
  }
  QRectF nodes;
  if (controller_ != nullptr) {
    for (const auto& node : controller_->nodeArray()) {
      if (adapterOf(node.get()) == nullptr) {
        continue;
      }
      const QRectF frame = nodeFrame(node.get()).translated(-kCanvasOrigin, -kCanvasOrigin);
      nodes = nodes.isNull() ? frame : nodes.united(frame);
    }
  }
  return nodes;
}

void NodeEditorView::resizeView()
{
  needsToResize_ = false;
  // Nodes rectangle, then with the visible area and the editor's first screenful.
  const double scanStart = wallClock();
  const QRectF nodes = nodesRect();
  passScanSeconds_ += wallClock() - scanStart;
  const QRectF visible = visibleRect();
  QRectF content = nodes.isNull() ? visible : nodes.united(visible);
  content = content.united(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
  if (content != contentRect_) {
    hideHoverControls();
    const QPointF origin = visibleOrigin();
    contentRect_ = content;
    updateScrollRanges();
    horizontalScrollBar()->setValue(static_cast<int>(origin.x()));
    verticalScrollBar()->setValue(static_cast<int>(origin.y()));
    updateContentPosition();
  }
}

void NodeEditorView::resizeEvent(QResizeEvent* event)
{
  QAbstractScrollArea::resizeEvent(event);
  needsToResize_ = true;
  needsToUpdateViewArea_ = true;
  needsToUpdateConnections_ = true;
  layoutMark_->markNeedsLayout();
  updateScrollRanges();
  updateContentPosition();
}

void NodeEditorView::scrollToNode(MVNode* node)
{
  if (adapterOf(node) == nullptr && needsToUpdateNodes_) {
    nodeArrayUpdated();  // a node just added: its box is known once the canvas takes it in
  }
  if (adapterOf(node) == nullptr) {
    return;
  }
  const QRectF b = visibleRect();
  const QRectF u = b.united(nodeFrame(node).translated(-kCanvasOrigin, -kCanvasOrigin));
  if (u == b) {
    return;
  }
  auto shift = [](double uStart, double bStart, double uLength, double bLength) {
    if (uStart < bStart) {
      return uStart - bStart - kScrollMargin;
    }
    if (uLength > bLength) {
      return uLength - bLength + kScrollMargin;
    }
    return 0.0;
  };
  const double dx = shift(u.x(), b.x(), u.width(), b.width());
  const double dy = shift(u.y(), b.y(), u.height(), b.height());
  scrollToVisibleOrigin(QPointF(b.x() + dx, b.y() + dy));
}

pf::Rect NodeEditorView::frame() const
{
  return pf::Rect(contentRect_.x(), contentRect_.y(), contentRect_.width(), contentRect_.height());
}

// ---- Services the controller asks for that live elsewhere ----

void NodeEditorView::hideHoverControls()
{
  // Only an existing control: hiding must not make one.
  if (HoverControlsView* controls = HoverControlsView::existingHoverControls()) {
    controls->hideControls();
  }
}

void NodeEditorView::restoreKeyboardFocus(MVNode* node)
{
  QWidget* focus = QApplication::focusWidget();
  if (const MVNodeView* view = viewOfNode(node); view != nullptr && focus != nullptr && view->isAncestorOf(focus)) {
    return;
  }
  if (focus != this) {
    setFocus(Qt::OtherFocusReason);
  }
}

void NodeEditorView::showWarningsForNode(MVNode* node)
{
  if (controller_ != nullptr) {
    controller_->showWarningsForNode(node);
  }
}

void NodeEditorView::setSpaceHeldFlag(bool held)
{
  spaceHeld_ = held;
  overlay_->setSpaceHeld(held);
  viewport()->setCursor(held ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

// ---- Files ----

bool NodeEditorView::dropFile(const std::filesystem::path& file, QPointF canvasPoint)
{
  if (controller_ == nullptr) {
    return false;
  }
  const pf::Point point = modelPointFromCanvas(canvasPoint);
  const std::string fileName = file.filename().string();
  // The box comes once the file is read, off the main thread: a file that is not readable adds
  // nothing, not a box added and taken away again.
  const QPointer<NodeEditorView> self(this);
  const auto decoded = [self, point, fileName](std::shared_ptr<const pf::PackedBytes> data,
                                               MVParameterFile::DecodedGraphic graphic) {
    if (self != nullptr && self->controller_ != nullptr) {
      self->addDroppedImport(point, std::move(data), std::move(graphic), fileName);
    }
  };
  // In the application its bytes are read there too: a file on a slow disk or mount must not hold
  // the window up. One that cannot be read then gets the alert with the reason.
  if (MVParameterFile::readsOffMainThread()) {
    MVParameterFile::decodeGraphicFileInBackground(file, decoded);
    return true;
  }
  // Only a regular file of bounded size: a dropped pipe or device would block or never end.
  std::optional<std::vector<std::uint8_t>> read = pf::readRegularFile(file);
  if (!read) {
    return false;  // logged with the reason
  }
  MVParameterFile::decodeGraphicDataInBackground(std::make_shared<const MVParameterFile::Data>(std::move(*read)),
                                                 decoded);
  return true;
}

void NodeEditorView::addDroppedImport(pf::Point point, std::shared_ptr<const pf::PackedBytes> data,
                                      MVParameterFile::DecodedGraphic decoded, const std::string& fileName)
{
  // Judged as a file chosen in a row is: refused bytes make no box.
  if (const std::optional<std::string> refusal = MVParameterFile::refusalOf(decoded, fileName)) {
    FeedbackManager::showNSAlert("Import error", refusal->empty()
                                                     ? pf::format("Could not parse graphics data in file %@", fileName)
                                                     : pf::format("Could not import the file %@: %@.", fileName, *refusal));
    return;
  }
  MVNode* node = controller_->addNodeOfClass("ElementImportNode", point, true);
  auto* import = dynamic_cast<ElementImportNode*>(node);
  if (import == nullptr) {
    return;
  }
  pf::Point origin(point.x - 70.0, point.y - 100.0);
  if (pf::UserDefaults::standard().boolForKey("Snap nodes to grid")) {
    origin = pf::Point(roundAway(origin.x / 20.0) * 20.0 + 6.0, roundAway(origin.y / 20.0) * 20.0 + 6.0);
  }
  node->setInitialNodeViewOrigin(origin);
  moveNodeTo(node, origin);
  import->importFileParameter()->loadDecodedGraphicData(std::move(data), std::move(decoded), fileName);
  if (NodeControllerDocumentProtocol* document = controller_->document()) {
    if (pf::UndoManager* undo = document->undoManager()) {
      undo->setActionName("adding import node");
    }
  }
  controller_->nodeArrayChanged();
}

void NodeEditorView::dragEnterEvent(QDragEnterEvent* event)
{
  if (event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  }
}

void NodeEditorView::dragMoveEvent(QDragMoveEvent* event)
{
  if (event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  }
}

void NodeEditorView::dropEvent(QDropEvent* event)
{
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.front().isLocalFile()) {
    return;
  }
  const QPointF point = canvas_->mapFrom(viewport(), event->position());
  if (dropFile(std::filesystem::path(urls.front().toLocalFile().toStdString()), point)) {
    event->acceptProposedAction();
  }
}

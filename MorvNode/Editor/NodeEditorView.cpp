#include "MorvNode/Editor/NodeEditorView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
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
#include "MorvNode/Editor/KeptOrder.h"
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
#include "MorvNode/Inspector/MVParameterSocketView.h"
#include "MorvNode/Inspector/MVParameterSocketViewAdapter.h"
#include "MorvNode/Interface/IdleHeapRelease.h"
#include "MorvNode/Model/MVCoalescedLayout.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVInterfaceFactories.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "MorvNode/Nodes/Notes/NoteNode.h"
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

constexpr double kScrollMargin = 20.0;              // points beyond a node scrolled into view
constexpr double kConnectionAnimationStep = 1.0 / 30.0;  // seconds
constexpr double kConnectionAnimationLength = 0.2;       // seconds
constexpr double kMinimumViewMargin = 400.0;  // points of margin around a small visible area
constexpr double kDropDistance = 0.5;         // views go this many margins beyond the view area

double wallClock()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double absoluteNow()
{
  if (pf::RunLoop* loop = pf::RunLoop::current()) {
    return loop->now();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double roundAway(double value)
{
  return std::round(value);  // halves away from zero
}

// Small dense indices for widgets: an open-addressed table of the pointers, filled once per
// pass over thousands of children without a block allocated per entry.
class WidgetIndex {
public:
  explicit WidgetIndex(std::size_t expected)
  {
    std::size_t capacity = 16;
    while (capacity < expected * 2) {
      capacity *= 2;
    }
    slots_.assign(capacity, Slot{});
  }
  // The widget's index; -1 when it has none.
  int find(const QWidget* widget) const
  {
    for (std::size_t slot = first(widget);; slot = (slot + 1) & (slots_.size() - 1)) {
      if (slots_[slot].widget == widget) {
        return slots_[slot].index;
      }
      if (slots_[slot].widget == nullptr) {
        return -1;
      }
    }
  }
  // The widget's index, given the next one when it has none.
  int insert(const QWidget* widget)
  {
    if ((count_ + 1) * 2 > slots_.size()) {
      grow();
    }
    std::size_t slot = first(widget);
    for (; slots_[slot].widget != nullptr; slot = (slot + 1) & (slots_.size() - 1)) {
      if (slots_[slot].widget == widget) {
        return slots_[slot].index;
      }
    }
    slots_[slot] = {widget, static_cast<int>(count_)};
    return static_cast<int>(count_++);
  }

private:
  struct Slot {
    const QWidget* widget = nullptr;
    int index = -1;
  };
  std::size_t first(const QWidget* widget) const
  {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(widget));
    return static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull >> 20) & (slots_.size() - 1);
  }
  void grow()
  {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    for (const Slot& each : old) {
      if (each.widget != nullptr) {
        std::size_t slot = first(each.widget);
        while (slots_[slot].widget != nullptr) {
          slot = (slot + 1) & (slots_.size() - 1);
        }
        slots_[slot] = each;
      }
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// The widgets among a parent's children in stacking order, kept as a list that follows the moves
// made through it: what lies directly above what is answered at once however much has moved,
// where the parent would search its list of children for each question (and again to move one).
class StackingOrder {
public:
  explicit StackingOrder(const QWidget& parent) : index_(static_cast<std::size_t>(parent.children().size()))
  {
    links_.reserve(static_cast<std::size_t>(parent.children().size()));
    int below = -1;
    int position = 0;
    for (QObject* child : parent.children()) {
      if (!child->isWidgetType()) {
        continue;
      }
      const int at = add(static_cast<QWidget*>(child));
      Links& links = links_[static_cast<std::size_t>(at)];
      links.below = below;
      links.position = position++;
      if (below >= 0) {
        links_[static_cast<std::size_t>(below)].above = at;
      }
      below = at;
    }
  }

  // The widget's place from the bottom when the order was taken (-1: none then); a widget moved
  // since keeps its old place here.
  int positionAtStart(const QWidget* widget) const
  {
    const int at = widget != nullptr ? index_.find(widget) : -1;
    return at >= 0 ? links_[static_cast<std::size_t>(at)].position : -1;
  }
  bool liesJustAbove(const QWidget* upper, const QWidget* lower) const
  {
    const int at = index_.find(lower);
    const int above = at >= 0 ? links_[static_cast<std::size_t>(at)].above : -1;
    return above >= 0 && widgets_[static_cast<std::size_t>(above)] == upper;
  }
  // The widgets from the bottom up as they stand now, moves included (the canvas's children in
  // the same order, without a look at each of them).
  std::vector<QWidget*> widgetsInOrder() const
  {
    std::vector<QWidget*> widgets;
    widgets.reserve(widgets_.size());
    for (int at = bottom(); at >= 0; at = links_[static_cast<std::size_t>(at)].above) {
      widgets.push_back(widgets_[static_cast<std::size_t>(at)]);
    }
    return widgets;
  }
  // Takes the places as they stand now as the places at the start.
  void renumber()
  {
    int position = 0;
    for (int at = bottom(); at >= 0; at = links_[static_cast<std::size_t>(at)].above) {
      links_[static_cast<std::size_t>(at)].position = position++;
    }
  }
  // Puts `view` directly above `below`, on the canvas and here.
  void stackAbove(QWidget* view, QWidget* below)
  {
    const int at = add(view);
    const int under = add(below);
    unlink(at);
    const int above = links_[static_cast<std::size_t>(under)].above;
    if (above >= 0) {
      view->stackUnder(widgets_[static_cast<std::size_t>(above)]);
    } else {
      view->raise();
    }
    link(at, under, above);
  }
  // Puts `view` directly under `above`, on the canvas and here.
  void stackUnder(QWidget* view, QWidget* above)
  {
    view->stackUnder(above);
    const int at = add(view);
    const int over = add(above);
    unlink(at);
    link(at, links_[static_cast<std::size_t>(over)].below, over);
  }

private:
  struct Links {
    int below = -1;  // indices into widgets_; -1 for none
    int above = -1;
    int position = -1;  // see positionAtStart
  };
  int bottom() const
  {
    for (std::size_t at = 0; at < links_.size(); ++at) {
      if (links_[at].below < 0) {
        return static_cast<int>(at);
      }
    }
    return -1;
  }
  int add(QWidget* widget)
  {
    const int at = index_.insert(widget);
    if (static_cast<std::size_t>(at) == widgets_.size()) {
      widgets_.push_back(widget);
      links_.emplace_back();
    }
    return at;
  }
  void link(int view, int below, int above)
  {
    Links& links = links_[static_cast<std::size_t>(view)];
    links.below = below;
    links.above = above;
    if (below >= 0) {
      links_[static_cast<std::size_t>(below)].above = view;
    }
    if (above >= 0) {
      links_[static_cast<std::size_t>(above)].below = view;
    }
  }
  void unlink(int view)
  {
    Links& links = links_[static_cast<std::size_t>(view)];
    if (links.below >= 0) {
      links_[static_cast<std::size_t>(links.below)].above = links.above;
    }
    if (links.above >= 0) {
      links_[static_cast<std::size_t>(links.above)].below = links.below;
    }
    links.below = -1;
    links.above = -1;
  }

  WidgetIndex index_;
  std::vector<QWidget*> widgets_;
  std::vector<Links> links_;
};

// Widgets that came between the connections drawn above every node (a node view made or brought
// to the front, say, with its connections) go below those connections, keeping their order among
// the other widgets. Moving them costs a move each, where putting each connection back under the
// one above it moved every connection past them.
void moveBelowConnectionsOnTop(StackingOrder& order, const QWidget* overlay, const std::vector<MVConnectionView*>& onTop)
{
  if (onTop.empty()) {
    return;
  }
  std::unordered_map<const QWidget*, std::size_t> rankOnTop;
  rankOnTop.reserve(onTop.size());
  for (std::size_t rank = 0; rank < onTop.size(); ++rank) {
    rankOnTop.emplace(onTop[rank], rank);
  }
  // In stacking order without the overlay (raised again at the end of the pass), keyed so that
  // the other widgets keep their order below the connections on top, which keep theirs.
  std::vector<QWidget*> widgets = order.widgetsInOrder();
  widgets.erase(std::remove(widgets.begin(), widgets.end(), overlay), widgets.end());
  const std::size_t firstOnTopKey = widgets.size();
  std::vector<std::size_t> keys;
  keys.reserve(widgets.size());
  std::size_t otherKey = 0;
  for (const QWidget* widget : widgets) {
    const auto found = rankOnTop.find(widget);
    keys.push_back(found != rankOnTop.end() ? firstOnTopKey + found->second : otherKey++);
  }
  const std::vector<bool> stays = inLongestIncreasingRun(keys, std::numeric_limits<std::size_t>::max());
  // Each one that moves goes just above the other widget below it (moved already if it had to),
  // or to the bottom. The connections on top are put in order after this.
  QWidget* below = nullptr;
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    if (keys[i] >= firstOnTopKey) {
      continue;
    }
    if (!stays[i]) {
      if (below != nullptr) {
        order.stackAbove(widgets[i], below);
      } else if (widgets[i] != widgets.front()) {
        order.stackUnder(widgets[i], widgets.front());
      }
    }
    below = widgets[i];
  }
}

// The canvas's views of one kind that are not on their way out.
template <typename View>
int liveViewCount(const QWidget& canvas)
{
  int count = 0;
  for (const QObject* child : canvas.children()) {
    const auto* view = qobject_cast<const View*>(child);
    count += view != nullptr && !view->isRemoved() ? 1 : 0;
  }
  return count;
}

}  // namespace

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
       round < 4 && (needsToUpdateNodes_ || needsToUpdateConnections_ || needsToUpdateConnectionArea_ ||
                     needsToResize_ || needsToUpdateViewArea_);
       ++round) {
    if (needsToUpdateNodes_) {
      nodeArrayUpdated();
      needsToResize_ = true;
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

QRectF NodeEditorView::viewArea() const
{
  const QSizeF visible(viewport()->size());
  const double dx = std::max(visible.width(), kMinimumViewMargin);
  const double dy = std::max(visible.height(), kMinimumViewMargin);
  const QPointF origin = canvasPointFromModel(pf::Point(visibleOrigin().x(), visibleOrigin().y()));
  return QRectF(origin, visible).adjusted(-dx, -dy, dx, dy);
}

const MVNodeViewShape& NodeEditorView::keptShape(const MVNode& node, const MVNodeViewAdapter& adapter) const
{
  const MVNodeViewShape& own = adapter.shape();
  if (dynamic_cast<const NoteNode*>(&node) != nullptr) {
    return own;  // a note's size is its own, kept by the note (see keptFrameSize)
  }
  const std::string& key = shapeKeyOf(node, adapter);
  if (own.key == key) {
    return own;
  }
  if (const auto found = measuredShapes_.find(key); found != measuredShapes_.end()) {
    return found->second;
  }
  if (own.isMeasured()) {
    return own;
  }
  auto estimated = estimatedShapes_.find(key);
  if (estimated == estimatedShapes_.end()) {
    estimated = estimatedShapes_.emplace(key, MVNodeViewShape::estimate(node)).first;
  }
  return estimated->second;
}

const std::string& NodeEditorView::shapeKeyOf(const MVNode& node, const MVNodeViewAdapter& adapter) const
{
  // Most boxes follow their rows alone: their key is kept while the rows stay. This runs for
  // every end of every connection, and making a key reads every parameter of the node.
  if (MVNodeView::hasDefaultWidth(node)) {
    MVNodeViewAdapter::KeptShapeKey& kept = adapter.keptShapeKey();
    if (!kept.made || kept.rowsRevision != node.rowsRevision()) {
      MVNodeViewShape::keyOf(node, kept.key);
      kept.rowsRevision = node.rowsRevision();
      kept.made = true;
    }
    return kept.key;
  }
  MVNodeViewShape::keyOf(node, scratchKey_);  // reused
  return scratchKey_;
}

pf::Size NodeEditorView::keptFrameSize(const MVNode& node) const
{
  const MVNodeViewAdapter* adapter = adapterOf(&node);
  if (adapter == nullptr) {
    return {};
  }
  if (const auto* note = dynamic_cast<const NoteNode*>(&node)) {
    return note->noteSize();  // the note keeps its size, also through undo while it has no box
  }
  if (!MVNodeView::hasDefaultWidth(node)) {
    return keptShape(node, *adapter).size;  // its key follows a value, not its rows alone
  }
  // Worked out again only once the node's rows, the box's own shape or the shapes measured here
  // changed: a scroll asks it of every box, and working it out reads the node's whole key.
  MVNodeViewAdapter::KeptFrameSize& kept = adapter->keptFrameSize();
  if (!kept.made || kept.rowsRevision != node.rowsRevision() || kept.shapeRevision != adapter->shapeRevision() ||
      kept.measuredShapesRevision != measuredShapesRevision_) {
    kept.size = keptShape(node, *adapter).size;
    kept.rowsRevision = node.rowsRevision();
    kept.shapeRevision = adapter->shapeRevision();
    kept.measuredShapesRevision = measuredShapesRevision_;
    kept.made = true;
  }
  return kept.size;
}

QRectF NodeEditorView::nodeFrame(const MVNode* node) const
{
  const MVNodeViewAdapter* adapter = adapterOf(node);
  if (adapter == nullptr) {
    return {};
  }
  if (const MVNodeView* view = adapter->view(); view != nullptr && !view->isRemoved()) {
    return QRectF(view->geometry());
  }
  const pf::Size size = keptFrameSize(*node);
  return QRectF(canvasPointFromModel(adapter->frameOrigin()), QSizeF(size.width, size.height));
}

std::optional<QPointF> NodeEditorView::socketCenterInCanvas(const MVParameterSocket* socket) const
{
  ++socketCenterLookups_;
  if (socket == nullptr) {
    return std::nullopt;
  }
  const MVParameter* parameter = socket->parameter();
  const MVNode* node = parameter != nullptr ? parameter->node() : nullptr;
  const MVNodeViewAdapter* adapter = adapterOf(node);
  if (adapter == nullptr || (adapter->view() != nullptr && !adapter->view()->isRemoved())) {
    const auto* marker = finalCast<const MVParameterSocketViewAdapter>(socket->socketView());
    if (marker != nullptr && marker->view() != nullptr) {
      return marker->view()->socketCenterInEditorView();
    }
    return std::nullopt;
  }
  const MVNodeViewShape& shape = keptShape(*node, *adapter);
  const auto& parameters = node->parameters();
  const auto at = std::find_if(parameters.begin(), parameters.end(),
                               [parameter](const auto& each) { return each.get() == parameter; });
  const auto index = static_cast<std::size_t>(at - parameters.begin());
  const auto& lists = socket->socketDirection() == MVSocketDirection::Input ? shape.inputs : shape.outputs;
  const auto socketIndex = static_cast<std::size_t>(std::max(0, socket->socketIndex()));
  if (index >= lists.size() || socketIndex >= lists[index].size()) {
    return std::nullopt;
  }
  const QPointF offset = lists[index][socketIndex];
  if (std::isnan(offset.x()) || std::isnan(offset.y())) {
    return std::nullopt;
  }
  return canvasPointFromModel(adapter->frameOrigin()) + offset;
}

std::pair<QPointF, QPointF> NodeEditorView::connectionEnds(const MVConnection* connection) const
{
  if (const MVConnectionView* view = viewOfConnection(connection)) {
    return {view->fromEndLocation(), view->toEndLocation()};
  }
  const std::optional<QPointF> from = socketCenterInCanvas(connection->fromSocket());
  const std::optional<QPointF> to = socketCenterInCanvas(connection->toSocket());
  const QPointF start = from.value_or(to.value_or(QPointF()));
  return {start, to.value_or(start)};
}

MVNodeView* NodeEditorView::makeViewOfNode(MVNode* node)
{
  MVNodeViewAdapter* adapter = adapterOf(node);
  if (adapter == nullptr) {
    return nullptr;
  }
  if (MVNodeView* view = adapter->view(); view != nullptr && !view->isRemoved()) {
    return view;
  }
  MVNodeView* view = adapter->makeView();
  if (view == nullptr) {
    FeedbackManager::log("Error, could not make interfaceRepresentation for %@, no suitable nodeViewClass",
                         node->description());
    return nullptr;
  }
  placeNewNodeView(node, adapter, view);
  needsToUpdateConnections_ = true;
  needsToReorderConnections_ = true;
  requestLayoutPass();
  return view;
}

void NodeEditorView::placeNewNodeView(MVNode* node, MVNodeViewAdapter* adapter, MVNodeView* view,
                                      RankedViews* ranked)
{
  const pf::Point origin = adapter->frameOrigin();
  view->setParent(canvas_);
  view->setNode(node);
  view->setNodeEditorView(this);
  view->move(canvasPointFromModel(origin).toPoint());
  view->initInterface();
  // Among the node views, by stacking rank (what was brought to the front stays in front): just
  // under the lowest view of a higher rank, or the overlay.
  RankedViews own;
  if (ranked == nullptr) {
    own = rankedNodeViews(view);
    ranked = &own;
  }
  const long rank = adapter->stackRank();
  const auto above = std::upper_bound(ranked->begin(), ranked->end(), rank,
                                      [](long value, const auto& entry) { return value < entry.first; });
  view->stackUnder(above != ranked->end() ? static_cast<QWidget*>(above->second) : overlay_);
  ranked->insert(above, {rank, view});
  nodeViews_.emplace_back(view);  // in rank order again at the next reading
  view->show();
  // A preview that changed while the box had no view was not regenerated for it (no row asked).
  for (const auto& parameter : node->parameters()) {
    if (controller_ != nullptr && parameter->hasPreview() && parameter->needsToUpdate() &&
        dynamic_cast<const MVParameterGraphics*>(parameter.get()) != nullptr) {
      controller_->scheduleRegenerationForParameter(parameter.get());
    }
  }
  // What this box measures stands for the boxes of its kind that have no view yet.
  adapter->measureShape(*node);
  if (adapter->shape().isMeasured() && dynamic_cast<const NoteNode*>(node) == nullptr) {
    keepMeasuredShape(adapter->shape());
  }
}

namespace {

bool isSamePoint(QPointF a, QPointF b)
{
  const bool aMissing = std::isnan(a.x()) || std::isnan(a.y());
  const bool bMissing = std::isnan(b.x()) || std::isnan(b.y());
  return aMissing || bMissing ? aMissing == bMissing : a == b;
}

bool isSameLayout(const MVNodeViewShape& a, const MVNodeViewShape& b)
{
  const auto sameSockets = [](const std::vector<std::vector<QPointF>>& x, const std::vector<std::vector<QPointF>>& y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& p, const auto& q) {
      return std::equal(p.begin(), p.end(), q.begin(), q.end(), isSamePoint);
    });
  };
  return a.size.width == b.size.width && a.size.height == b.size.height && sameSockets(a.inputs, b.inputs) &&
         sameSockets(a.outputs, b.outputs);
}

}  // namespace

void NodeEditorView::keepMeasuredShape(const MVNodeViewShape& shape)
{
  // Only a change counts: every box reads its kept size again after one, and the boxes of a
  // document of thousands, made a few at a time, would otherwise read theirs after each few.
  const auto [kept, added] = measuredShapes_.try_emplace(shape.key, shape);
  if (!added) {
    if (isSameLayout(kept->second, shape)) {
      return;
    }
    kept->second = shape;
  }
  ++measuredShapesRevision_;
}

NodeEditorView::RankedViews NodeEditorView::rankedNodeViews(const MVNodeView* except) const
{
  RankedViews ranked;
  ranked.reserve(nodeViews_.size());
  bool inOrder = true;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < nodeViews_.size(); ++i) {
    MVNodeView* view = nodeViews_[i].data();
    // Removed (deleted later) or taken off the canvas: it stacks here no more.
    if (view == nullptr || view->isRemoved() || view->parentWidget() != canvas_) {
      continue;
    }
    if (kept != i) {
      nodeViews_[kept] = nodeViews_[i];
    }
    ++kept;
    if (view == except) {
      continue;
    }
    if (const MVNodeViewAdapter* adapter = adapterOf(view->node())) {
      inOrder = inOrder && (ranked.empty() || ranked.back().first <= adapter->stackRank());
      ranked.emplace_back(adapter->stackRank(), view);
    }
  }
  nodeViews_.resize(kept);
  if (!inOrder) {
    // A box brought to the front (or an order read with a document) changed ranks: the list
    // takes the new order, so that the next readings find it in order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QPointer<MVNodeView>> sorted;
    sorted.reserve(nodeViews_.size());
    for (const auto& [rank, view] : ranked) {
      sorted.emplace_back(view);
    }
    for (const QPointer<MVNodeView>& view : nodeViews_) {
      if (view == except || adapterOf(view->node()) == nullptr) {
        sorted.push_back(view);  // not ranked: kept at the end
      }
    }
    nodeViews_ = std::move(sorted);
  }
  return ranked;
}

bool NodeEditorView::canDropNodeView(const MVNode* node, const MVNodeView* view) const
{
  // Not while the user works in it: typing, renaming, pressing in it, resizing a note.
  const QWidget* focus = QApplication::focusWidget();
  if (focus != nullptr && (focus == view || view->isAncestorOf(focus))) {
    return false;
  }
  // Nor while the press that went into it lasts: the rest of the drag goes to that widget.
  for (const QWidget* grabber : {QWidget::mouseGrabber(), pressedWidget_.data()}) {
    if (grabber != nullptr && (grabber == view || view->isAncestorOf(grabber))) {
      return false;
    }
  }
  return view->titleEditingField() == nullptr && node->nodeId() != currentlyEditedNoteNodeId_ && node != currentMenuNode_;
}

void NodeEditorView::updateVisibleNodeViews()
{
  needsToUpdateViewArea_ = false;
  const double scanStart = wallClock();
  coveredBy_.clear();
  if (controller_ == nullptr) {
    return;
  }
  const QRectF area = viewArea();
  const QPointF origin = canvasPointFromModel(pf::Point(visibleOrigin().x(), visibleOrigin().y()));
  const QRectF visible(origin, QSizeF(viewport()->size()));
  const double marginX = (area.width() - visible.width()) / 2.0;
  const double marginY = (area.height() - visible.height()) / 2.0;
  const QRectF kept = area.adjusted(-marginX * kDropDistance, -marginY * kDropDistance, marginX * kDropDistance,
                                    marginY * kDropDistance);
  // The boxes near the visible area with their frames, and per place (a frame in whole points)
  // the frontmost box there: the boxes under it at the same place are hidden whole (a box is
  // opaque, and the same frame has the same rounded corners), so they get no view while they
  // stay so; the frontmost stands in for them (connection order) until it goes. Pastes stack
  // hundreds of boxes on a few places. Notes may let what lies under them show: never hidden.
  struct Box {
    MVNode* node;
    MVNodeViewAdapter* adapter;
    QRectF frame;
    MVNodeView* view;  // nullptr without one
  };
  std::vector<Box> boxes;
  std::unordered_map<PlaceKey, std::pair<MVNode*, long>, PlaceKey::Hash> frontAt;
  for (const auto& each : controller_->nodeArray()) {
    MVNode* node = each.get();
    MVNodeViewAdapter* adapter = adapterOf(node);
    if (adapter == nullptr) {
      continue;
    }
    MVNodeView* view = adapter->view();
    if (view != nullptr && view->isRemoved()) {
      view = nullptr;
    }
    const QRectF frame = nodeFrame(node);
    if (view == nullptr && !frame.intersects(area) && !(frame.isEmpty() && area.contains(frame.topLeft()))) {
      continue;  // stays without a view
    }
    boxes.push_back({node, adapter, frame, view});
    if (!frame.isEmpty() && dynamic_cast<const NoteNode*>(node) == nullptr) {
      const auto [front, first] = frontAt.try_emplace(PlaceKey::of(frame), node, adapter->stackRank());
      if (!first && front->second.second < adapter->stackRank()) {
        front->second = {node, adapter->stackRank()};
      }
    }
  }
  auto frontOver = [&frontAt](const Box& box) -> MVNode* {
    if (box.frame.isEmpty() || dynamic_cast<const NoteNode*>(box.node) != nullptr) {
      return nullptr;
    }
    MVNode* front = frontAt.at(PlaceKey::of(box.frame)).first;
    return front != box.node ? front : nullptr;
  };
  std::vector<const Box*> now;
  std::vector<std::pair<double, const Box*>> margin;
  std::vector<std::pair<const MVNode*, MVNode*>> covered;  // hidden box, the box over it
  bool changed = false;
  bool dropped = false;  // a view dropped for leaving the kept area
  // Boxes whose views were dropped, and boxes that got views: their connections' ends are looked
  // up again (from the kept shape, or the new view).
  std::vector<const MVNode*> made;
  for (const Box& box : boxes) {
    MVNode* front = frontOver(box);
    if (box.view != nullptr) {
      if ((front != nullptr || !box.frame.intersects(kept)) && canDropNodeView(box.node, box.view)) {
        if (!changed) {
          hideHoverControls();  // it may belong to a row that goes
        }
        box.adapter->dropView(*box.node);
        if (box.adapter->shape().isMeasured() && dynamic_cast<const NoteNode*>(box.node) == nullptr) {
          keepMeasuredShape(box.adapter->shape());  // laid out by now
        }
        changed = true;
        made.push_back(box.node);
        if (front != nullptr) {
          covered.emplace_back(box.node, front);
        } else {
          dropped = true;
        }
      }
      continue;
    }
    if (front != nullptr) {
      covered.emplace_back(box.node, front);
      continue;
    }
    // A box of no size still has a place.
    const QRectF shown = box.frame.isEmpty() ? QRectF(box.frame.topLeft(), QSizeF(1, 1)) : box.frame;
    if (shown.intersects(visible)) {
      now.push_back(&box);
    } else {
      const QPointF d = shown.center() - visible.center();
      margin.emplace_back(d.x() * d.x() + d.y() * d.y(), &box);
    }
  }
  passScanSeconds_ += wallClock() - scanStart;
  RankedViews ranked = rankedNodeViews(nullptr);
  bool reshaped = false;
  auto make = [&](const Box& box) {
    if (MVNodeView* view = box.adapter->makeView()) {
      placeNewNodeView(box.node, box.adapter, view, &ranked);
      changed = true;
      made.push_back(box.node);
      // Measured unlike the estimate it was placed by: the places are taken again.
      reshaped = reshaped || QSizeF(view->size()) != box.frame.size();
    } else {
      FeedbackManager::log("Error, could not make interfaceRepresentation for %@, no suitable nodeViewClass",
                           box.node->description());
    }
  };
  for (const Box* box : now) {
    make(*box);
  }
  // The margin nearest first, within the time of one pass; the rest in the passes that follow.
  std::sort(margin.begin(), margin.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  pf::RunLoop* loop = pf::RunLoop::current();
  if (!marginStart_) {
    marginStart_ = wallClock();
  }
  // Each pass looks at every box: with thousands, that look costs more than the budget's few
  // views, and the passes must not take turns of a look and a view or two (quadratic in the
  // boxes). The margin gets at least as long as this pass spent looking.
  const double marginDeadline = *marginStart_ + std::max(kMarginViewBudget, passScanSeconds_);
  bool pending = false;
  for (const auto& [distanceSquared, box] : margin) {
    if (loop != nullptr && wallClock() > marginDeadline) {
      pending = true;
      break;
    }
    make(*box);
  }
  for (const auto& [node, front] : covered) {
    coveredBy_.emplace(node, viewOfNode(front));
  }
  if (reshaped) {
    needsToUpdateViewArea_ = true;
  }
  // Boxes that came or went move only their own connections' ends (a measured box in place of
  // its estimate, a kept shape in place of the view): the margin's boxes come a few per pass,
  // and a pass through every connection for each few cost a document of thousands of wires most
  // of a paste (and an undo that put a dragged box back over the one it had uncovered, or a
  // wheel notch that scrolled a box away, a look-up of every connection's ends). A view dropped
  // for leaving the area also lets the connection views that left with it go: a pass over the
  // area, which looks up no end.
  if (!made.empty()) {
    updateConnectionsOfNodes(made);
  }
  if (dropped) {
    needsToUpdateConnectionArea_ = true;
  }
  if (changed) {
    needsToReorderConnections_ = true;
  }
  if (pending && !pendingViewsTimer_.isValid()) {
    pendingViewsTimer_ = loop->scheduleOneShot(0.0, [this] {
      pendingViewsTimer_.invalidate();
      needsToUpdateViewArea_ = true;
      requestLayoutPass();
    });
  } else if (!pending) {
    pendingViewsTimer_.invalidate();
  }
}

MVNodeView* NodeEditorView::viewShowingNode(const MVNode* node) const
{
  if (MVNodeView* view = viewOfNode(node)) {
    return view;
  }
  const auto found = coveredBy_.find(node);
  return found != coveredBy_.end() ? found->second.data() : nullptr;
}

bool NodeEditorView::isHiddenUnderBox(const MVNode* node) const
{
  const auto found = coveredBy_.find(node);
  return found != coveredBy_.end() && found->second != nullptr && viewOfNode(node) == nullptr;
}

int NodeEditorView::nodeViewCount() const
{
  return liveViewCount<MVNodeView>(*canvas_);
}

int NodeEditorView::connectionViewCount() const
{
  return liveViewCount<MVConnectionView>(*canvas_);
}

void NodeEditorView::moveNodeTo(MVNode* node, pf::Point origin)
{
  if (MVNodeViewAdapter* adapter = adapterOf(node)) {
    adapter->moveFrameTo(origin);
  }
}

MVNodeView* NodeEditorView::viewOfNode(const MVNode* node)
{
  const auto* adapter = node != nullptr ? finalCast<const MVNodeViewAdapter>(node->nodeView()) : nullptr;
  return adapter != nullptr ? adapter->view() : nullptr;
}

MVConnectionView* NodeEditorView::viewOfConnection(const MVConnection* connection)
{
  const auto* adapter =
    connection != nullptr ? finalCast<const MVConnectionViewAdapter>(connection->connectionView()) : nullptr;
  return adapter != nullptr ? adapter->view() : nullptr;
}

bool NodeEditorView::keepsConnectionView(const MVConnection* connection) const
{
  // A connection the user works on keeps its view wherever its ends are.
  return currentConnection_.is(connection) || currentAddNodeConnection_.is(connection) || connection->isBeingEdited() ||
         connection->hasLooseEnd();
}

void NodeEditorView::updateConnectionViews(bool ends)
{
  needsToUpdateConnections_ = false;
  needsToUpdateConnectionArea_ = false;
  if (controller_ == nullptr) {
    return;
  }
  const QRectF area = viewArea();
  const double marginX = (area.width() - viewport()->width()) / 2.0;
  const double marginY = (area.height() - viewport()->height()) / 2.0;
  const QRectF kept = area.adjusted(-marginX * kDropDistance, -marginY * kDropDistance, marginX * kDropDistance,
                                    marginY * kDropDistance);
  // New views come on top of the canvas, in array order; one raise of the overlay then puts
  // them all just under it, as a restacking of each would (which for the thousands of
  // connections an undo may bring back cost a search of the canvas's children each).
  bool made = false;
  for (const auto& connection : controller_->connectionArray()) {
    if (MVConnectionView* view = viewOfConnection(connection.get())) {
      if (ends) {
        view->updateEndLocations();
      }
      if (!QRectF(view->geometry()).intersects(kept) && !keepsConnectionView(connection.get())) {
        connection->setConnectionView(nullptr);
      }
    } else if (connection->connectionView() == nullptr) {
      const auto [from, to] = connectionEnds(connection.get());
      if (keepsConnectionView(connection.get()) || QRectF(MVConnectionView::frameForEnds(from, to)).intersects(area)) {
        made = addConnectionViewForConnection(connection.get(), false) != nullptr || made;
        needsToReorderConnections_ = true;
      }
    }
  }
  if (made) {
    overlay_->raise();
  }
  if (needsToReorderConnections_) {
    rearrangeConnectionViews();
  }
}

MVConnectionView* NodeEditorView::addConnectionViewForConnection(MVConnection* connection, bool underOverlay)
{
  if (connection->connectionView() != nullptr) {
    FeedbackManager::log(
      "Warning, addConnectionViewForConnection: %@, but the connection already has a connectionView: %@",
      connection->description(), viewOfConnection(connection) != nullptr ? viewOfConnection(connection)->description() : "?");
    return nullptr;
  }
  std::unique_ptr<MVConnectionInterfaceDelegate> adapter = MVInterfaceFactories::shared().makeConnectionView(*connection);
  auto* connectionAdapter = dynamic_cast<MVConnectionViewAdapter*>(adapter.get());
  MVConnectionView* view = connectionAdapter != nullptr ? connectionAdapter->view() : nullptr;
  if (view == nullptr) {
    return nullptr;
  }
  view->setParent(canvas_);
  view->setNodeEditorView(this);
  view->setConnection(connection);
  connection->setConnectionView(std::move(adapter));
  view->updateEndLocations();
  if (connection->fromSocket() != nullptr && connection->toSocket() == nullptr) {
    view->setToLocation(view->fromEndLocation());
  } else if (connection->toSocket() != nullptr && connection->fromSocket() == nullptr) {
    view->setFromLocation(view->toEndLocation());
  }
  if (underOverlay) {
    view->stackUnder(overlay_);
  }
  view->setDrawnByCanvas(true);
  return view;
}

void NodeEditorView::rearrangeConnectionViews()
{
  needsToReorderConnections_ = false;
  if (controller_ == nullptr) {
    return;
  }
  const auto& connections = controller_->connectionArray();
  // Each connection just above the higher of its two nodes; those with an end off the canvas
  // (or loose) above every node, just under the overlay. An element connection also lies above
  // the earlier ones into the same input (the pass below): it goes where the last of those went
  // when that is higher, so that the two rules agree and a pass after a pass moves nothing.
  // (Apart, they undid each other: the connections of a layer fed by shapes with and without
  // views all moved on every other pass.) Either way they go in array order, the order the next
  // pass wants: those above one node each just above the one placed before it, those under the
  // overlay last first, each just under the one placed before it. A canvas already in order is
  // left as it is: nothing moves. (Each put straight above its node, the connections of a node
  // with a thousand came out reversed and the next pass moved every pair of them; each put
  // straight under the overlay, every one of them moved.)
  // The canvas's order taken once: both passes below move views through it, and the second
  // takes its places from it as the first left them.
  StackingOrder order(*canvas_);
  {
    // Only connection views move here: the places at the start keep telling which of two nodes
    // is higher.
    // Where a connection goes: above a node view, or above every node (no view).
    struct Place {
      MVNodeView* node = nullptr;
      int position = std::numeric_limits<int>::max();
    };
    std::unordered_map<const MVParameterSocket*, Place> lastOfInput;
    std::unordered_map<const QWidget*, QWidget*> lastAbove;  // node view -> the last placed above it
    std::vector<MVConnectionView*> onTop;
    for (const auto& connection : connections) {
      MVConnectionView* view = viewOfConnection(connection.get());
      if (view == nullptr) {
        continue;
      }
      // A box hidden under another stands where that one stands.
      MVNodeView* fromView = viewShowingNode(connection->fromNode());
      MVNodeView* toView = viewShowingNode(connection->toNode());
      const int from = order.positionAtStart(fromView);
      const int to = order.positionAtStart(toView);
      Place place;
      if (from >= 0 && to >= 0) {
        place = from > to ? Place{fromView, from} : Place{toView, to};
      }
      if (connection->connectionType() == MVSocketType::Element && !connection->hasLooseEnd()) {
        const auto [earlier, first] = lastOfInput.try_emplace(connection->toSocket(), place);
        if (!first && earlier->second.position > place.position) {
          place = earlier->second;
        }
        earlier->second = place;
      }
      if (place.node == nullptr) {
        onTop.push_back(view);
        continue;
      }
      QWidget*& last = lastAbove[place.node];
      QWidget* below = last != nullptr ? last : place.node;
      if (!order.liesJustAbove(view, below)) {
        order.stackAbove(view, below);
      }
      last = view;
    }
    moveBelowConnectionsOnTop(order, overlay_, onTop);
    QWidget* above = overlay_;
    for (auto view = onTop.rbegin(); view != onTop.rend(); ++view) {
      if (!order.liesJustAbove(above, *view)) {
        order.stackUnder(*view, above);
      }
      above = *view;
    }
  }
  // Among element connections into one input, a later connection is drawn above an earlier one.
  // Taken in array order per input, one that lies below the highest so far goes just above the
  // last one taken: an input of thousands costs at most a move per connection, none when the
  // canvas is in order. (Moving each later one above every earlier one it lay under moved
  // every pair.) A moved view sits just above the highest of its input, so the views not moved
  // keep their places at the start relative to it.
  {
    order.renumber();
    struct Input {
      int highest = -1;           // at the start, of the views not moved
      QWidget* last = nullptr;    // the last one taken
    };
    std::unordered_map<const MVParameterSocket*, Input> inputs;
    for (const auto& connection : connections) {
      MVConnectionView* view = viewOfConnection(connection.get());
      if (view == nullptr || connection->connectionType() != MVSocketType::Element || connection->hasLooseEnd()) {
        continue;
      }
      Input& input = inputs[connection->toSocket()];
      const int position = order.positionAtStart(view);
      if (input.last != nullptr && position < input.highest) {
        order.stackAbove(view, input.last);
      } else {
        input.highest = position;
      }
      input.last = view;
    }
  }
  overlay_->raise();
}

void NodeEditorView::updateConnectionsOfNodes(const std::vector<const MVNode*>& nodes)
{
  const QRectF area = viewArea();
  auto update = [&](MVConnection* connection) {
    if (MVConnectionView* view = viewOfConnection(connection)) {
      view->updateEndLocations();
    } else if (connection->connectionView() == nullptr) {
      // Moved into the view area: the pass over the area makes its view (the other views keep
      // their ends: looking up every connection's ends again cost an undo at thousands of wires
      // most of its time).
      const auto [from, to] = connectionEnds(connection);
      if (QRectF(MVConnectionView::frameForEnds(from, to)).intersects(area)) {
        needsToUpdateConnectionArea_ = true;
      }
    }
  };
  for (const MVNode* node : nodes) {
    for (const auto& parameter : node->parameters()) {
      for (const auto& socket : parameter->inputSockets()) {
        for (MVConnection* connection : socket->inputConnections()) {
          update(connection);
        }
      }
      for (const auto& socket : parameter->outputSockets()) {
        for (MVConnection* connection : socket->outputConnections()) {
          update(connection);
        }
      }
    }
  }
  if (needsToUpdateConnections_) {
    requestLayoutPass();
  }
}

void NodeEditorView::moveNodeToTop(MVNode* node)
{
  MVNodeViewAdapter* adapter = adapterOf(node);
  if (adapter == nullptr) {
    return;
  }
  adapter->setStackRank(nextStackRank_++);
  if (MVNodeView* view = viewOfNode(node)) {
    // Raised, then the overlay above it again: restacking under a sibling does not move a box
    // that has a window of its own.
    view->raise();
    overlay_->raise();
    connectionsChanged();
  } else {
    // It may now stand in front of a stack whose frontmost box has the view.
    needsToUpdateViewArea_ = true;
    requestLayoutPass();
  }
}

std::vector<std::string> NodeEditorView::stackingOrderUnlessNodeOrder() const
{
  if (controller_ == nullptr) {
    return {};
  }
  // A node whose box the coming pass has still to take in goes on top, as the pass puts it.
  const auto& nodes = controller_->nodeArray();
  std::vector<std::pair<long, const MVNode*>> ranked;
  ranked.reserve(nodes.size());
  long coming = nextStackRank_;
  bool inNodeOrder = true;
  for (const auto& node : nodes) {
    const MVNodeViewAdapter* adapter = adapterOf(node.get());
    const long rank = adapter != nullptr ? adapter->stackRank() : coming++;
    inNodeOrder = inNodeOrder && (ranked.empty() || ranked.back().first < rank);
    ranked.emplace_back(rank, node.get());
  }
  if (inNodeOrder) {
    return {};
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> ids;
  ids.reserve(ranked.size());
  for (const auto& [rank, node] : ranked) {
    ids.push_back(node->nodeId());
  }
  return ids;
}

void NodeEditorView::restoreStackingOrder(const std::vector<std::string>& nodeIds)
{
  if (controller_ == nullptr || nodeIds.empty()) {
    return;
  }
  // The nodes just read get their places (adapters only, no views: a held pass stays held).
  if (needsToUpdateNodes_) {
    nodeArrayUpdated();
    needsToResize_ = true;
  }
  bool restacked = false;
  for (const std::string& id : nodeIds) {
    if (MVNodeViewAdapter* adapter = adapterOf(controller_->nodeWithId(id))) {
      adapter->setStackRank(nextStackRank_++);
      restacked = true;
    }
  }
  if (!restacked) {
    return;
  }
  // Views made already go to their places among each other, the connections after them; the
  // boxes hidden under others are taken anew.
  const RankedViews ranked = rankedNodeViews(nullptr);
  for (const auto& [rank, view] : ranked) {
    view->raise();
  }
  overlay_->raise();
  needsToUpdateViewArea_ = true;
  connectionsChanged();
}

void NodeEditorView::animateConnectionsChanged()
{
  connectionAnimationTimer_.invalidate();
  connectionAnimationStart_ = absoluteNow();
  if (pf::RunLoop* loop = pf::RunLoop::current()) {
    connectionAnimationTimer_ = loop->scheduleRepeating(kConnectionAnimationStep, [this] { animateConnectionsStep(); });
  } else {
    connectionsChanged();
  }
}

void NodeEditorView::animateConnectionsStep()
{
  connectionsChanged();
  if (absoluteNow() - connectionAnimationStart_ > kConnectionAnimationLength) {
    connectionAnimationTimer_.invalidate();
  }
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

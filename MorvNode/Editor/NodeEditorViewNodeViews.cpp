// The node views of the node editor canvas, made only where they show: the boxes in or near the
// visible area get their views (the visible area's at once, the margin's within a budget of time
// per pass), those far outside or hidden whole under another box at the same place let theirs
// go. A box without a view is still known from its adapter: its kept origin, and the shape
// measured from a box of its kind (or estimated) stands for its size and its sockets' centres.
#include "MorvNode/Editor/NodeEditorView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QApplication>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Editor/FinalCast.h"
#include "MorvNode/Editor/KeptOrder.h"
#include "MorvNode/Editor/MVConnectionView.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/MVNodeViewAdapter.h"
#include "MorvNode/Editor/NodeEditorBackgroundView.h"
#include "MorvNode/Editor/NodeEditorOverlayView.h"
#include "MorvNode/Inspector/MVParameterSocketView.h"
#include "MorvNode/Inspector/MVParameterSocketViewAdapter.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Nodes/Notes/NoteNode.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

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

// What shows of each box in an area when the boxes are laid over each other from the top one
// down: each box's share of its cells (kCell points square, taken at their centres) that no box
// above covers. Costs a look at each cell of each box, once per pass over the view area.
class BoxCover {
public:
  static constexpr double kCell = 8.0;  // points

  explicit BoxCover(const QRectF& area)
    : origin_(area.topLeft())
    , columns_(std::max(1, static_cast<int>(std::ceil(area.width() / kCell))))
    , rows_(std::max(1, static_cast<int>(std::ceil(area.height() / kCell))))
    , covered_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0)
  {
  }

  // The share of `frame` (within the area) that shows, 1 when none of it lies in the area; with
  // `opaque`, what lies under the box is covered from now on.
  double show(const QRectF& frame, bool opaque)
  {
    const int left = std::max(0, static_cast<int>(std::ceil((frame.left() - origin_.x()) / kCell - 0.5)));
    const int right = std::min(columns_, static_cast<int>(std::ceil((frame.right() - origin_.x()) / kCell - 0.5)));
    const int top = std::max(0, static_cast<int>(std::ceil((frame.top() - origin_.y()) / kCell - 0.5)));
    const int bottom = std::min(rows_, static_cast<int>(std::ceil((frame.bottom() - origin_.y()) / kCell - 0.5)));
    if (left >= right || top >= bottom) {
      return 1.0;
    }
    long shown = 0;
    for (int row = top; row < bottom; ++row) {
      std::uint8_t* cell = covered_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_);
      for (int column = left; column < right; ++column) {
        shown += cell[column] == 0 ? 1 : 0;
        if (opaque) {
          cell[column] = 1;
        }
      }
    }
    return static_cast<double>(shown) / (static_cast<double>(right - left) * static_cast<double>(bottom - top));
  }

private:
  QPointF origin_;
  int columns_;
  int rows_;
  std::vector<std::uint8_t> covered_;  // a cell a row, rows_ of columns_
};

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
  if (adapter == nullptr ||
      (adapter->view() != nullptr && !adapter->view()->isRemoved() && !adapter->view()->hasDeferredRows())) {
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
    if (view->hasDeferredRows()) {
      view->showRows();  // asked for by the user's hand: its rows are wanted now
      needsToUpdateConnections_ = true;
      requestLayoutPass();
    }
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
                                      RankedViews* ranked, bool deferRows)
{
  const pf::Point origin = adapter->frameOrigin();
  view->setParent(canvas_);
  view->setNode(node);
  view->setNodeEditorView(this);
  view->move(canvasPointFromModel(origin).toPoint());
  view->setRowsDeferred(deferRows);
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

void NodeEditorView::restackNodeViews()
{
  needsToRestackNodes_ = false;
  const RankedViews ranked = rankedNodeViews(nullptr);
  if (ranked.empty()) {
    return;
  }
  std::unordered_map<const QObject*, std::size_t> rankIndex;
  rankIndex.reserve(ranked.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    rankIndex.emplace(ranked[i].second, i);
  }
  // The node views as the canvas stacks them now (one look at its children), each keyed by its
  // place in rank order: those in a longest run of increasing keys stay, the others move.
  std::vector<std::size_t> keys;
  keys.reserve(ranked.size());
  for (const QObject* child : canvas_->children()) {
    if (const auto found = rankIndex.find(child); found != rankIndex.end()) {
      keys.push_back(found->second);
    }
  }
  const std::vector<bool> stays = inLongestIncreasingRun(keys, std::numeric_limits<std::size_t>::max());
  std::vector<bool> moves(ranked.size(), false);
  std::size_t lowestMoved = ranked.size();
  bool nativeWindow = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!stays[i]) {
      moves[keys[i]] = true;
      lowestMoved = std::min(lowestMoved, keys[i]);
    }
  }
  if (lowestMoved == ranked.size()) {
    return;
  }
  for (const auto& [rank, view] : ranked) {
    nativeWindow = nativeWindow || view->internalWinId() != 0;
  }
  if (nativeWindow) {
    // Restacking under a sibling does not move a box that has a window of its own: the boxes
    // from the lowest that moves up are raised in rank order, then the overlay above them.
    for (std::size_t i = lowestMoved; i < ranked.size(); ++i) {
      ranked[i].second->raise();
    }
    overlay_->raise();
    return;
  }
  // From the top down, each that moves goes just under the next higher one (in place already),
  // the highest just under the overlay. Connection views are put back above their boxes by the
  // pass over the connections that follows a restack.
  QWidget* above = overlay_;
  for (std::size_t i = ranked.size(); i-- > 0;) {
    MVNodeView* view = ranked[i].second;
    if (moves[i]) {
      view->stackUnder(above);
    }
    above = view;
  }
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
  // What shows of each box from under the boxes above it (in the view area): a box mostly
  // hidden is made without its rows, and gets them once enough of it shows. A note, or a box
  // drawn faded (disabled), lets what lies under it show.
  std::vector<double> shownShare(boxes.size(), 1.0);
  {
    std::vector<std::size_t> fromTop(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      fromTop[i] = i;
    }
    std::stable_sort(fromTop.begin(), fromTop.end(), [&boxes](std::size_t a, std::size_t b) {
      return boxes[a].adapter->stackRank() > boxes[b].adapter->stackRank();
    });
    // Over the boxes' whole frames, a box cut by the area's edge judged by all of it; within the
    // kept area, whose size follows the visible area's (a view the user works in may be kept
    // anywhere, and the cells must not grow with how far away it is).
    QRectF reach = area;
    for (const Box& box : boxes) {
      reach = reach.united(box.frame);
    }
    BoxCover cover(reach & kept);
    for (const std::size_t i : fromTop) {
      const Box& box = boxes[i];
      const bool opaque = box.node->enabled() && dynamic_cast<const NoteNode*>(box.node) == nullptr;
      shownShare[i] = box.frame.isEmpty() ? 1.0 : cover.show(box.frame, opaque);
    }
  }
  auto frontOver = [&frontAt](const Box& box) -> MVNode* {
    if (box.frame.isEmpty() || dynamic_cast<const NoteNode*>(box.node) != nullptr) {
      return nullptr;
    }
    MVNode* front = frontAt.at(PlaceKey::of(box.frame)).first;
    return front != box.node ? front : nullptr;
  };
  std::vector<std::size_t> now;
  std::vector<std::pair<double, std::size_t>> margin;
  std::vector<std::pair<const MVNode*, MVNode*>> covered;  // hidden box, the box over it
  bool changed = false;
  bool dropped = false;  // a view dropped for leaving the kept area
  // Boxes whose views were dropped, and boxes that got views: their connections' ends are looked
  // up again (from the kept shape, or the new view).
  std::vector<const MVNode*> made;
  std::vector<bool> deferRows(boxes.size(), false);
  for (std::size_t index = 0; index < boxes.size(); ++index) {
    const Box& box = boxes[index];
    MVNode* front = frontOver(box);
    // A note's text is its whole look: it is never made without it.
    deferRows[index] = shownShare[index] < kShownShareForRows && dynamic_cast<const NoteNode*>(box.node) == nullptr;
    if (box.view != nullptr && box.view->hasDeferredRows() && front == nullptr && box.frame.intersects(kept)) {
      if (!deferRows[index]) {
        box.view->showRows();  // uncovered: laid out in this pass, placed by its own sockets
        changed = true;
        made.push_back(box.node);
      } else {
        box.view->sortParameterViews();  // follows the kept size of its kind
      }
      continue;
    }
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
      now.push_back(index);
    } else {
      const QPointF d = shown.center() - visible.center();
      margin.emplace_back(d.x() * d.x() + d.y() * d.y(), index);
    }
  }
  passScanSeconds_ += wallClock() - scanStart;
  RankedViews ranked = rankedNodeViews(nullptr);
  bool reshaped = false;
  auto make = [&](std::size_t index) {
    const Box& box = boxes[index];
    if (MVNodeView* view = box.adapter->makeView()) {
      placeNewNodeView(box.node, box.adapter, view, &ranked, deferRows[index]);
      changed = true;
      made.push_back(box.node);
      // Measured unlike the estimate it was placed by: the places are taken again.
      reshaped = reshaped || QSizeF(view->size()) != box.frame.size();
    } else {
      FeedbackManager::log("Error, could not make interfaceRepresentation for %@, no suitable nodeViewClass",
                           box.node->description());
    }
  };
  for (const std::size_t index : now) {
    make(index);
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
  for (const auto& [distanceSquared, index] : margin) {
    if (loop != nullptr && wallClock() > marginDeadline) {
      pending = true;
      break;
    }
    make(index);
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

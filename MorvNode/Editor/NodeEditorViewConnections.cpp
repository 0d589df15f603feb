// The connection views of the node editor canvas: made for the connections whose curves reach
// the view area, let go far outside it, their ends moved with the boxes they join, and their
// stacking among the node views (each connection just above the higher of its two boxes, the
// later element connections into one input above the earlier ones), kept with a move per view
// that is out of order. Also the short animation of connections that follow a change.
#include "MorvNode/Editor/NodeEditorView.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Editor/FinalCast.h"
#include "MorvNode/Editor/KeptOrder.h"
#include "MorvNode/Editor/MVConnectionView.h"
#include "MorvNode/Editor/MVConnectionViewAdapter.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/MVNodeViewAdapter.h"
#include "MorvNode/Editor/NodeEditorBackgroundView.h"
#include "MorvNode/Editor/NodeEditorOverlayView.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVInterfaceFactories.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

constexpr double kConnectionAnimationStep = 1.0 / 30.0;  // seconds
constexpr double kConnectionAnimationLength = 0.2;       // seconds

double absoluteNow()
{
  if (pf::RunLoop* loop = pf::RunLoop::current()) {
    return loop->now();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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

}  // namespace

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
  if (viewOfNode(node) != nullptr) {
    // Restacked by the coming pass, with every other box brought to the front before it: a
    // select-all of thousands moves the views once, not each past all the others (a raise
    // each, and a paint of each weighed against every box above it).
    needsToRestackNodes_ = true;
    connectionsChanged();
    // In front now, it may show enough of itself to want its rows, and hide more of others.
    needsToUpdateViewArea_ = true;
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
  restackNodeViews();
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

#include "MorvNode/Editor/NodeEditorConnectionLayer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <unordered_map>
#include <tuple>
#include <utility>

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScopeGuard>
#include <QWidget>

#include "MorvNode/Editor/ChangedCells.h"
#include "MorvNode/Editor/KeptOrder.h"
#include "MorvNode/Editor/MVConnectionView.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/PictureCover.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "Platform/DrawingContext.h"
#include "Platform/Path.h"
#include "Platform/Surface.h"

namespace {

constexpr double kReach = 8.0;           // points around a drawn area: more than half the widest pen
constexpr double kBoxCornerRadius = 5.0;  // points: the corners of a node view's box
constexpr double kEdgeHalfWidth = 2.5;    // points: a curve's edge pen
constexpr double kFillHalfWidth = 1.5;    // points: its fill pen, drawn over it
constexpr double kDotRadius = 3.0;        // points: an end dot, its ring a pen of kDotRingWidth on it
constexpr double kDotRingWidth = 2.0;
constexpr std::size_t kMaxDirtyRects = 16;  // more changed places are drawn as their bounding box
// More changed cells of curves than this are drawn anew as their bounding box.
constexpr std::size_t kMostChangedCells = 4096;
// Restacked items beyond this many are drawn anew where they show, without looking for the
// items they passed (each look compares with every item shown). The views an undo makes anew
// may come stacked a few dozen places apart from where their former ones lay.
constexpr std::size_t kMostRestackedCompared = 64;
// Changed boxes beyond this many count as hiding curves, without looking below them.
constexpr std::size_t kMostBoxesLookedUnder = 64;
// More items than this coming into or leaving the items below (or above) the selected ones, and
// their picture is made anew whole (the selection changed), without looking where.
constexpr std::size_t kMostLayerChanges = 256;

// `rects` as a region; beyond kMaxDirtyRects of them, their bounding box (a region of many
// rectangles costs more to make and to draw by than the few pixels it spares).
QRegion regionOf(const std::vector<QRect>& rects)
{
  if (rects.size() > kMaxDirtyRects) {
    QRect box;
    for (const QRect& rect : rects) {
      box |= rect;
    }
    return QRegion(box);
  }
  QRegion region;
  for (const QRect& rect : rects) {
    region += rect;
  }
  return region;
}

// The cells of `cells` (in cells of kChangeCell points) as a region, each row's runs of
// neighbouring cells one rectangle; beyond kMostChangedCells of them, their bounding box.
QRegion cellsOf(const ChangedCells& cells)
{
  const int side = NodeEditorConnectionLayer::kChangeCell;
  if (cells.isEmpty()) {
    return {};
  }
  if (cells.count() > kMostChangedCells) {
    const ChangedCells::Box& box = *cells.box();
    return QRegion(box.left * side, box.top * side, (box.right - box.left + 1) * side, (box.bottom - box.top + 1) * side);
  }
  // By row, then column: the rows' runs are the y-x banded rectangles a region is made of.
  std::vector<QRect> runs;
  for (const ChangedCells::Run& run : cells.runs()) {
    runs.emplace_back(run.first * side, run.row * side, (run.last - run.first + 1) * side, side);
  }
  QRegion region;
  region.setRects(runs.data(), static_cast<int>(runs.size()));
  return region;
}

// What an item's pen can reach around its frame.
QRect reachOf(const QRect& bounds)
{
  const int reach = static_cast<int>(std::ceil(kReach));
  return bounds.adjusted(-reach, -reach, reach, reach);
}

pf::Color colorOf(QRgb rgba)
{
  return pf::Color::rgb(qRed(rgba) / 255.0, qGreen(rgba) / 255.0, qBlue(rgba) / 255.0, qAlpha(rgba) / 255.0);
}

// The pixels of a bitmap as a QImage sharing its memory (Cairo's ARGB32 is Qt's premultiplied
// ARGB32).
QImage imageOf(pf::Bitmap& bitmap)
{
  return QImage(reinterpret_cast<uchar*>(bitmap.data()), bitmap.width(), bitmap.height(),
                static_cast<qsizetype>(bitmap.stride()), QImage::Format_ARGB32_Premultiplied);
}

// Moves a bitmap's pixels by (dx, dy) pixels within it, clearing those that nothing moved onto:
// a scroll keeps what stays in view without a second bitmap the size of the first.
void shiftPixels(pf::Bitmap& bitmap, int dx, int dy)
{
  const int width = bitmap.width();
  const int height = bitmap.height();
  std::uint32_t* pixels = bitmap.data();
  if (pixels == nullptr || width <= 0 || height <= 0) {
    return;
  }
  const auto row = [pixels, width](int y) { return pixels + static_cast<std::ptrdiff_t>(y) * width; };
  const auto clearRow = [width](std::uint32_t* start) { std::fill(start, start + width, 0u); };
  if (std::abs(dx) >= width || std::abs(dy) >= height) {
    for (int y = 0; y < height; ++y) {
      clearRow(row(y));
    }
    return;
  }
  const int kept = width - std::abs(dx);  // pixels of a row that stay in the bitmap
  const int sourceX = std::max(0, -dx);
  const int targetX = std::max(0, dx);
  const auto moveRow = [&](int from, int to) {
    std::uint32_t* target = row(to);
    std::memmove(target + targetX, row(from) + sourceX, static_cast<std::size_t>(kept) * sizeof(std::uint32_t));
    std::fill(target, target + targetX, 0u);
    std::fill(target + targetX + kept, target + width, 0u);
  };
  // Rows move down (dy > 0) from the bottom up, so that none is overwritten before it moved.
  if (dy > 0) {
    for (int y = height - 1; y >= dy; --y) {
      moveRow(y - dy, y);
    }
    for (int y = 0; y < dy; ++y) {
      clearRow(row(y));
    }
  } else {
    for (int y = 0; y < height + dy; ++y) {
      moveRow(y - dy, y);
    }
    for (int y = std::max(0, height + dy); y < height; ++y) {
      clearRow(row(y));
    }
  }
}

// Where a pen drawing within `clip` can leave a mark: its rectangles grown by kReach, and their
// bounding box (looked at first).
struct Reach {
  explicit Reach(const QRegion& clip)
    : box(QRectF(clip.boundingRect()).adjusted(-kReach, -kReach, kReach, kReach))
  {
    for (const QRect& rect : clip) {
      rects.push_back(QRectF(rect).adjusted(-kReach, -kReach, kReach, kReach));
    }
  }
  bool meets(const QRectF& span) const
  {
    const auto overlaps = [&span](const QRectF& area) {
      return span.right() >= area.left() && span.left() <= area.right() && span.bottom() >= area.top() &&
             span.top() <= area.bottom();
    };
    return overlaps(box) && (rects.size() == 1 || std::any_of(rects.begin(), rects.end(), overlaps));
  }
  bool contains(QPointF point) const { return meets(QRectF(point, point)); }

  QRectF box;
  std::vector<QRectF> rects;
};

// A connection's curve flattened (canvas coordinates).
std::shared_ptr<const QPolygonF> flattened(const MVConnectionView& view)
{
  const QList<QPolygonF> polygons = view.curve().toSubpathPolygons();
  return std::make_shared<const QPolygonF>(polygons.isEmpty() ? QPolygonF() : polygons.front());
}

// Whether the socket belongs to a selected node.
bool ofSelectedNode(const MVParameterSocket* socket)
{
  const MVParameter* parameter = socket != nullptr ? socket->parameter() : nullptr;
  return parameter != nullptr && parameter->node() != nullptr && parameter->node()->selected();
}

}  // namespace

bool NodeEditorConnectionLayer::Item::looksTheSame(const Item& other) const
{
  return bounds == other.bounds && isCurve == other.isCurve && isRoundedBox == other.isRoundedBox &&
         from == other.from && to == other.to && reversed == other.reversed && dashed == other.dashed &&
         fill == other.fill && edge == other.edge;
}

NodeEditorConnectionLayer::NodeEditorConnectionLayer(const QWidget& canvas, std::function<QRect()> visibleArea,
                                                     std::function<void(const QRect&)> requestPaint)
  : canvas_(canvas)
  , visibleArea_(std::move(visibleArea))
  , requestPaint_(std::move(requestPaint))
{
}

NodeEditorConnectionLayer::~NodeEditorConnectionLayer() = default;

void NodeEditorConnectionLayer::invalidate()
{
  picture_.reset();
  base_.reset();
  top_.reset();
  basePending_ = QRegion();
  topPending_ = QRegion();
  items_.clear();
  pending_ = QRegion();
  partTile_.reset();
}

std::vector<NodeEditorConnectionLayer::Item> NodeEditorConnectionLayer::currentItems(const QRect& area, bool hoverApart,
                                                                                       bool takesPoints)
{
  if (hoverApart) {
    hovered_.clear();
  }
  // The kept item of a widget: mostly the next one in the kept order, or one a little further on
  // (the kept items between left the area in a scroll); a table sorted by widget is made only
  // once neither holds it (the order differs, or the widget is new).
  std::size_t cursor = 0;
  std::vector<std::pair<const QWidget*, std::size_t>>& before = keptByWidget_;
  before.clear();
  auto keptIndex = [this, &cursor, &before](const QWidget* widget) {
    const std::size_t lookAhead = std::min(items_.size(), cursor + kKeptLookAhead);
    for (std::size_t at = cursor; at < lookAhead; ++at) {
      if (items_[at].widget == widget) {
        cursor = at + 1;
        return at;
      }
    }
    if (before.empty() && !items_.empty()) {
      before.reserve(items_.size());
      for (std::size_t i = 0; i < items_.size(); ++i) {
        before.emplace_back(items_[i].widget, i);
      }
      std::sort(before.begin(), before.end());
    }
    const auto found = std::lower_bound(before.begin(), before.end(), std::pair(widget, std::size_t{0}));
    if (found == before.end() || found->first != widget) {
      return kNotKept;
    }
    cursor = found->second + 1;
    return found->second;
  };
  // The few looks there are, each resolved once per walk.
  std::array<std::optional<std::pair<QRgb, QRgb>>, 32> looks;
  const bool anySelected = !anyNodeSelected_ || anyNodeSelected_();
  std::vector<Item> items = std::move(spare_);
  items.clear();
  items.reserve(items_.size());
  for (const QObject* child : canvas_.children()) {
    if (const auto* view = qobject_cast<const MVConnectionView*>(child)) {
      const MVConnection* connection = view->connection();
      if (!view->isDrawnByCanvas() || view->isRemoved() || (connection == nullptr && !view->referenceMode()) ||
          !view->geometry().intersects(area)) {
        continue;
      }
      Item item;
      item.widget = view;
      item.bounds = view->geometry();
      item.isCurve = true;
      item.from = view->fromEndLocation();
      item.to = view->toEndLocation();
      item.reversed = connection == nullptr || connection->toSocket() == nullptr;
      item.front = anySelected && connection != nullptr &&
                   (ofSelectedNode(connection->fromSocket()) || ofSelectedNode(connection->toSocket()));
      item.dashed = connection != nullptr && connection->isBeingEdited();
      const int type = view->colorType();  // -1 (no end) to 2
      const bool black = view->hasBlackFill();
      const auto lookOf = [&](bool hover) {
        std::optional<std::pair<QRgb, QRgb>>& look =
          looks[static_cast<std::size_t>(std::clamp(type + 1, 0, 3) * 8 + (black ? 4 : 0) + (view->selected() ? 2 : 0) +
                                         (hover ? 1 : 0))];
        if (!look) {
          const auto [fill, edge] = MVConnectionView::colorsFor(type, black, view->selected(), hover);
          look = std::make_pair(fill.rgba(), edge.rgba());
        }
        return *look;
      };
      const bool hoverHere = view->hoverHighlight() && !hoverApart;
      std::tie(item.fill, item.edge) = lookOf(hoverHere);
      if (view->hoverHighlight() && hoverApart) {
        const auto [fill, edge] = lookOf(true);
        hovered_.push_back({items.size(), fill, edge});
      }
      // Flattened curves are kept while their ends stay. The walk whose items replace the kept
      // ones takes them over instead of sharing them: thousands of shared counts, each in a
      // block of its own, cost a cache miss apiece to raise now and another to drop at the walk
      // after next. The kept item still reads them, where the new one holds them, to tell where
      // it was (changedRegion).
      item.kept = keptIndex(view);
      if (item.kept != kNotKept) {
        Item& kept = items_[item.kept];
        if (kept.isCurve && kept.from == item.from && kept.to == item.to && kept.reversed == item.reversed) {
          if (takesPoints && kept.points) {
            kept.lent = kept.points.get();
            item.points = std::move(kept.points);
          } else {
            item.points = kept.points;
          }
        }
      }
      item.view = view;
      items.push_back(std::move(item));
      continue;
    }
    const auto* widget = qobject_cast<const QWidget*>(child);
    // Whatever else shows on the canvas hides the curves below it; the overlay and other
    // decorations that let the pointer through do not.
    if (widget == nullptr || widget->isHidden() || widget->testAttribute(Qt::WA_TransparentForMouseEvents) ||
        !widget->geometry().intersects(area)) {
      continue;
    }
    const auto* node = qobject_cast<const MVNodeView*>(widget);
    if (node != nullptr && node->isRemoved()) {
      continue;
    }
    Item item;
    item.widget = widget;
    item.bounds = widget->geometry();
    item.isRoundedBox = node != nullptr;
    item.front = anySelected && node != nullptr && node->node() != nullptr && node->node()->selected();
    item.kept = keptIndex(widget);
    items.push_back(std::move(item));
  }
  matchNewItemsByLook(items);
  return items;
}

void NodeEditorConnectionLayer::matchNewItemsByLook(std::vector<Item>& items) const
{
  // A view made anew in place of one let go (the connections of a graph reloaded by an undo,
  // say) draws what the kept item of the same look drew: it takes that item's place in the
  // picture instead of having the whole of it drawn again.
  const auto isNew = [this](const Item& item) { return item.kept >= items_.size(); };
  // A view made anew may take the memory of one let go, and with it that one's kept item: one
  // that no longer looks the same is matched by its look like the other new ones (a changed
  // view is drawn anew either way, where it was and where it is).
  for (Item& item : items) {
    if (!isNew(item) && !item.looksTheSame(items_[item.kept])) {
      item.kept = kNotKept;
    }
  }
  if (std::none_of(items.begin(), items.end(), isNew)) {
    return;
  }
  std::vector<bool> claimed(items_.size(), false);
  for (const Item& item : items) {
    if (!isNew(item)) {
      claimed[item.kept] = true;
    }
  }
  const auto lookKey = [](const Item& item) {
    std::size_t key = qHashMulti(0, item.bounds.x(), item.bounds.y(), item.bounds.width(), item.bounds.height(),
                                 item.isCurve, item.isRoundedBox, item.reversed, item.dashed, item.fill, item.edge);
    return item.isCurve ? qHashMulti(key, item.from.x(), item.from.y(), item.to.x(), item.to.y()) : key;
  };
  std::unordered_multimap<std::size_t, std::size_t> unclaimed;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!claimed[i]) {
      unclaimed.emplace(lookKey(items_[i]), i);
    }
  }
  for (Item& item : items) {
    if (!isNew(item)) {
      continue;
    }
    auto [first, last] = unclaimed.equal_range(lookKey(item));
    const auto match = std::find_if(first, last, [&](const auto& entry) { return items_[entry.second].looksTheSame(item); });
    if (match == last) {
      continue;
    }
    item.kept = match->second;
    if (item.isCurve) {
      item.points = items_[item.kept].points;
    }
    unclaimed.erase(match);
  }
}

bool NodeEditorConnectionLayer::keepsItems(const std::vector<Item>& items, std::size_t begin, std::size_t end,
                                           std::size_t keptBegin) const
{
  if (end - begin > items_.size() - std::min(keptBegin, items_.size())) {
    return false;
  }
  for (std::size_t i = begin; i < end; ++i) {
    if (items[i].kept != keptBegin + (i - begin) || !items[i].looksTheSame(items_[items[i].kept])) {
      return false;
    }
  }
  return true;
}

QRegion NodeEditorConnectionLayer::changedRegion(const std::vector<Item>& items, std::size_t itemsBegin,
                                                 std::size_t itemsEnd, std::size_t keptBegin, std::size_t keptEnd,
                                                 std::optional<std::size_t> mostChanged) const
{
  // The kept items (may have been let go since the walk, when the picture moved to a new area).
  const auto isKept = [keptBegin, keptEnd](const Item& item) { return item.kept >= keptBegin && item.kept < keptEnd; };
  if (mostChanged) {
    std::size_t stay = 0;
    for (std::size_t i = itemsBegin; i < itemsEnd; ++i) {
      stay += isKept(items[i]) ? 1 : 0;
    }
    if ((itemsEnd - itemsBegin - stay) + (keptEnd - keptBegin - stay) > *mostChanged) {
      return QRegion(area_);
    }
  }
  std::vector<QRect> changed;
  // A curve changes the cells it passes through, not the whole of its frame (which for a long
  // one is most of the visible area): where thousands of curves cross, each point drawn anew
  // strokes all of them.
  // Only cells of the kept picture's area count: a curve with an end far away (a socket whose
  // place is not known yet stands at the canvas origin) would otherwise list millions.
  const QRectF within = QRectF(area_).adjusted(-kReach, -kReach, kReach, kReach);
  const auto cellOf = [](double coordinate) { return static_cast<int>(std::floor(coordinate / kChangeCell)); };
  const auto cellsWithin = [&] {
    return ChangedCells(cellOf(within.top()), cellOf(within.left()), cellOf(within.bottom()), cellOf(within.right()));
  };
  ChangedCells cells = cellsWithin();
  // `drawn`: an item of the kept picture (its view may be gone; only its kept points are read).
  auto addShape = [&within, &cellOf](const Item& item, bool drawn, std::vector<QRect>& changed,
                            ChangedCells& cells) {
    if (!item.isCurve) {
      changed.push_back(item.bounds);
      return;
    }
    if (!item.points && !drawn && item.view != nullptr) {
      item.points = flattened(*item.view);
    }
    const QPolygonF* course = item.points ? item.points.get() : (drawn ? item.lent : nullptr);
    if (course == nullptr) {
      if (!drawn) {
        changed.push_back(item.bounds);
      }
      return;  // a kept item without points was never drawn: nothing of it to take away
    }
    const QPolygonF& points = *course;
    for (qsizetype i = 0; i < points.size(); ++i) {
      const QPointF& a = points[i];
      const QPointF& b = points[std::min(i + 1, points.size() - 1)];
      const QRectF box = QRectF(a, b).normalized().adjusted(-kReach, -kReach, kReach, kReach) & within;
      if (box.isEmpty()) {
        continue;
      }
      const int left = cellOf(box.left());
      const int right = cellOf(box.right());
      const int top = cellOf(box.top());
      const int bottom = cellOf(box.bottom());
      for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
          cells.mark(y, x);
        }
      }
    }
  };
  // A box shows in the picture only as the curves below it that it hides: one with none below
  // it where it was and is changes nothing (a box under the wires on top of every node, say).
  // Each look goes through the items below it, so only the first few boxes get one.
  std::size_t boxesLookedUnder = 0;
  const auto hidesACurve = [&](const Item& box, bool drawn, std::size_t index) {
    const std::vector<Item>& list = drawn ? items_ : items;
    if (++boxesLookedUnder > kMostBoxesLookedUnder) {
      return true;
    }
    const QRect reach = reachOf(box.bounds);
    for (std::size_t below = drawn ? keptBegin : itemsBegin; below < std::min(index, list.size()); ++below) {
      if (list[below].isCurve && list[below].bounds.intersects(reach)) {
        return true;
      }
    }
    return false;
  };
  // `index`: the item's place in its list (items_ when `drawn`).
  const auto addCurve = [&](const Item& item, bool drawn, std::size_t index) {
    if (!item.isCurve && !hidesACurve(item, drawn, index)) {
      return;
    }
    addShape(item, drawn, changed, cells);
  };
  std::vector<std::size_t> places;
  places.reserve(itemsEnd - itemsBegin);
  for (std::size_t i = itemsBegin; i < itemsEnd; ++i) {
    places.push_back(isKept(items[i]) ? items[i].kept : kNotKept);
  }
  // (Indexed from itemsBegin.)
  const std::vector<bool> stayed = inLongestIncreasingRun(places, kNotKept);
  // Items restacked with their looks kept: few enough of them are each compared with every
  // other item, to find the ones they passed.
  std::size_t restacked = 0;
  for (std::size_t i = itemsBegin; i < itemsEnd; ++i) {
    if (isKept(items[i]) && !stayed[i - itemsBegin] && items[i].looksTheSame(items_[items[i].kept])) {
      ++restacked;
    }
  }
  const bool findsPassed = restacked <= kMostRestackedCompared;
  // Kept apart from `changed`: a few small places each, which among the other changes would
  // make the changed area their bounding box.
  QRegion passed;
  std::vector<bool> seen(keptEnd - keptBegin, false);
  for (std::size_t i = itemsBegin; i < itemsEnd; ++i) {
    const Item& item = items[i];
    if (!isKept(item)) {
      addCurve(item, false, i);
      continue;
    }
    seen[item.kept - keptBegin] = true;
    const Item& old = items_[item.kept];
    const bool stays = stayed[i - itemsBegin];
    if (!item.looksTheSame(old) || (!stays && !findsPassed)) {
      addCurve(old, true, item.kept);
      addCurve(item, false, i);
    } else if (!stays) {
      // A restacked item changes the picture only where it overlaps an item it passed, one
      // that lay above it and now lies below, or the other way round: elsewhere the same items
      // as before lie in the same order. (A box raised past curves that all pass elsewhere
      // changes nothing.)
      const QRect reach = reachOf(item.bounds);
      std::vector<QRect> overlaps;
      for (std::size_t j = itemsBegin; j < itemsEnd; ++j) {
        const Item& other = items[j];
        // Items that came or changed are drawn anew whole anyway.
        if (j == i || !isKept(other) || (j < i) == (other.kept < item.kept)) {
          continue;
        }
        const QRect overlap = reach & reachOf(other.bounds);
        if (!overlap.isEmpty()) {
          overlaps.push_back(overlap);
        }
      }
      if (overlaps.empty()) {
        continue;
      }
      std::vector<QRect> shown;
      ChangedCells shownCells = cellsWithin();
      addShape(old, true, shown, shownCells);
      addShape(item, false, shown, shownCells);
      passed += (regionOf(shown) + cellsOf(shownCells)) & regionOf(overlaps);
    }
  }
  for (std::size_t i = keptBegin; i < keptEnd; ++i) {
    if (!seen[i - keptBegin]) {
      addCurve(items_[i], true, i);
    }
  }
  return regionOf(changed) + cellsOf(cells) + passed;
}

QRegion NodeEditorConnectionLayer::moveTo(const QRect& area, double ratio)
{
  if (picture_ && ratio == ratio_ && area == area_) {
    return {};
  }
  const int width = static_cast<int>(std::ceil(area.width() * ratio));
  const int height = static_cast<int>(std::ceil(area.height() * ratio));
  QRegion fresh(area);
  // A scroll by whole device pixels of an area of the same size moves the pictures in place.
  if (picture_ && base_ && picture_->width() == width && picture_->height() == height && ratio == ratio_ &&
      ratio == std::round(ratio) && area.intersects(area_)) {
    const QPoint shift = (area_.topLeft() - area.topLeft()) * ratio;
    for (std::optional<pf::Bitmap>* picture : {&picture_, &base_, &top_}) {
      if (*picture) {
        shiftPixels(**picture, shift.x(), shift.y());
      }
    }
    fresh -= area_;
    pending_ &= area;
    basePending_ &= area;
    topPending_ &= area;
    area_ = area;
    return fresh;
  }
  std::optional<pf::Bitmap> next = pf::Bitmap::create(width, height);
  // A scroll by whole device pixels keeps what both areas show.
  std::optional<pf::Bitmap> nextBase = next ? pf::Bitmap::create(width, height) : std::nullopt;
  std::optional<pf::Bitmap> nextTop = top_ && nextBase ? pf::Bitmap::create(width, height) : std::nullopt;
  if (next && nextBase && picture_ && base_ && top_.has_value() == nextTop.has_value() && ratio == ratio_ &&
      ratio == std::round(ratio) && area.intersects(area_)) {
    for (auto [from, to] : {std::pair(&picture_, &next), std::pair(&base_, &nextBase), std::pair(&top_, &nextTop)}) {
      if (!*from) {
        continue;
      }
      QImage target = imageOf(**to);
      QPainter copy(&target);
      copy.setCompositionMode(QPainter::CompositionMode_Source);
      copy.drawImage(QPointF(area_.topLeft() - area.topLeft()) * ratio, imageOf(**from));
    }
    fresh -= area_;
  } else {
    items_.clear();  // nothing of them is kept
    pending_ = QRegion();
    basePending_ = QRegion();
    topPending_ = QRegion();
    nextTop.reset();  // made again once needed
  }
  pending_ &= area;
  basePending_ &= area;
  topPending_ &= area;
  picture_ = nextBase ? std::move(next) : std::nullopt;
  base_ = std::move(nextBase);
  top_ = std::move(nextTop);
  area_ = area;
  ratio_ = ratio;
  return fresh;
}

int NodeEditorConnectionLayer::drawItems(pf::Bitmap& picture, QPointF origin, double ratio, const QRegion& clip,
                                         const std::vector<QRect>& pixels, const std::vector<Item>& items,
                                         std::size_t first, std::size_t end, std::size_t over, bool overHides,
                                         std::optional<std::chrono::steady_clock::time_point> deadline,
                                         std::optional<std::size_t>* resume, Showing* known) const
{
  if (resume != nullptr) {
    resume->reset();
  }
  if (clip.isEmpty() || pixels.empty()) {
    return 0;
  }
  Showing made;
  Showing& showing = known != nullptr ? *known : made;
  if (!showing.made) {
    showing.shown =
      whatShows(picture, origin, ratio, clip, items, first, end, over, overHides, leavesOutHidden_, showing.segments);
    showing.made = true;
  }
  const std::vector<Shown>& shown = showing.shown;
  const std::vector<qsizetype>& segments = showing.segments;
  const Shown* firstDrawn = nullptr;
  pf::Surface surface = pf::Surface::onBitmapRows(picture, 0, picture.height());
  pf::DrawingContext context(surface);
  // The clip in whole device pixels, so that what is drawn covers them exactly.
  pf::Path clipPath;
  for (const QRect& pixel : pixels) {
    clipPath.addRect(pf::Rect(pixel.x(), pixel.y(), pixel.width(), pixel.height()));
  }
  context.clipToPath(clipPath);
  if (first == 0) {
    context.clear();
  }
  context.scale(ratio, ratio);
  int strokes = 0;
  context.setLineCap(pf::LineCap::Round);
  context.setLineJoin(pf::LineJoin::Round);
  const auto point = [origin](const QPointF& p) { return pf::Point(p.x() - origin.x(), p.y() - origin.y()); };
  for (const Shown& part : shown) {
    if (part.index < first) {
      continue;  // drawn by an earlier paint
    }
    const Item& item = items[part.index];
    if (deadline && resume != nullptr && firstDrawn != nullptr && std::chrono::steady_clock::now() > *deadline) {
      *resume = part.index;
      break;
    }
    if (firstDrawn == nullptr) {
      firstDrawn = &part;
    }
    if (!item.isCurve) {
      // A box hides what is stacked below it.
      const QRectF box = QRectF(item.bounds).translated(-origin);
      pf::Path shape;
      const pf::Rect frame(box.x(), box.y(), box.width(), box.height());
      if (item.isRoundedBox) {
        shape.addRoundedRect(frame, kBoxCornerRadius, kBoxCornerRadius);
      } else {
        shape.addRect(frame);
      }
      context.setBlendMode(pf::BlendMode::Clear);
      context.fillPath(shape);
      context.setBlendMode(pf::BlendMode::Normal);
      continue;
    }
    // As MVConnectionView draws itself: the end rings, the edge, the fill, the end dots. The
    // segments that show, each run of them a subpath.
    const QPolygonF noPoints;
    const QPolygonF& points = item.points ? *item.points : noPoints;
    const auto runsOf = [&](std::size_t begin, std::size_t stop) {
      pf::Path runs;
      qsizetype previous = -1;
      for (std::size_t k = begin; k < stop; ++k) {
        const qsizetype segment = segments[k];
        if (segment >= points.size()) {
          continue;  // (points of an earlier paint that the item no longer holds)
        }
        if (segment - 1 != previous) {
          runs.moveTo(point(points[segment - 1]));
        }
        runs.lineTo(point(points[segment]));
        previous = segment;
      }
      return runs;
    };
    const pf::Path line = runsOf(part.segmentsBegin, part.segmentsEnd);
    const pf::Path fillLine = runsOf(part.segmentsEnd, part.fillEnd);
    pf::Path dots;
    for (const auto& [at, shows] : {std::pair(item.from, part.fromDot), std::pair(item.to, part.toDot)}) {
      if (shows) {
        dots.addEllipse(pf::Rect(at.x() - origin.x() - kDotRadius, at.y() - origin.y() - kDotRadius, 2 * kDotRadius,
                                 2 * kDotRadius));
      }
    }
    ++strokes;
    const pf::Color fill = colorOf(item.fill);
    const pf::Color edge = colorOf(item.edge);
    context.setStrokeColor(edge);
    context.setLineDash({}, 0.0);
    if (!dots.isEmpty()) {
      context.setLineWidth(kDotRingWidth);
      context.strokePath(dots);
    }
    if (!line.isEmpty()) {
      if (item.dashed) {
        context.setLineDash({4.0, 10.0}, 0.0);
      }
      context.setLineWidth(2 * kEdgeHalfWidth);
      context.strokePath(line);
    }
    if (!fillLine.isEmpty()) {
      context.setStrokeColor(fill);
      context.setLineWidth(2 * kFillHalfWidth);
      context.strokePath(fillLine);
    }
    if (!dots.isEmpty()) {
      context.setFillColor(fill);
      context.fillPath(dots);
    }
  }
  return strokes;
}

std::vector<NodeEditorConnectionLayer::Shown> NodeEditorConnectionLayer::whatShows(
  const pf::Bitmap& picture, QPointF origin, double ratio, const QRegion& clip, const std::vector<Item>& items,
  std::size_t first, std::size_t end, std::size_t over, bool overHides, bool leavesOutHidden,
  std::vector<qsizetype>& segments)
{
  const Reach reach(clip);
  // From the top item down, what of each can still change a pixel of the clip: a mark hidden
  // whole by opaque marks above it is left out (where thousands of curves converge, most of
  // them lie under others there), and so is an end dot that an item above draws again, the
  // same, in the same place (the ends of an input's thousand curves).
  PictureCover cover(picture.width(), picture.height());
  const auto device = [origin, ratio](QPointF p) { return (p - origin) * ratio; };
  // (Not leaving out what is hidden, every pixel stays open.)
  if (!leavesOutHidden) {
    cover.open(QRect(0, 0, picture.width(), picture.height()));
  }
  for (const QRect& rect : leavesOutHidden ? clip : QRegion()) {
    // A pixel more around the clip's whole pixels, against rounding.
    const QPointF topLeft = device(QPointF(rect.topLeft()));
    const QPointF bottomRight = device(QPointF(rect.topLeft() + QPoint(rect.width(), rect.height())));
    cover.open(QRect(QPoint(static_cast<int>(std::floor(topLeft.x())) - 1, static_cast<int>(std::floor(topLeft.y())) - 1),
                     QPoint(static_cast<int>(std::ceil(bottomRight.x())), static_cast<int>(std::ceil(bottomRight.y())))));
  }
  const QRect bounds = clip.boundingRect();
  std::set<std::tuple<double, double, QRgb, QRgb>> dotsAbove;
  // Opaque solid curves above, by their ends and look: a curve that an item above draws the same
  // (the copies of a pasted box wired to one input run one course) is drawn once, by that item,
  // as its dots are. Thousands of such copies then cost one stroke where they pass.
  std::set<std::tuple<double, double, double, double, QRgb, QRgb>> curvesAbove;
  std::vector<Shown> shown;
  segments.clear();
  for (std::size_t index = items.size(); index-- > first;) {
    // The items from `over` on hide and draw their dots as they do over the picture; those
    // between `end` and them are not looked at.
    if (index >= end && index < over) {
      continue;
    }
    const bool drawn = index < end;
    const Item& item = items[index];
    if (!item.bounds.intersects(bounds) || !reach.meets(QRectF(item.bounds))) {
      continue;
    }
    if (item.isCurve && !item.dashed && qAlpha(item.fill) == 255 && qAlpha(item.edge) == 255 &&
        !curvesAbove.emplace(item.from.x(), item.from.y(), item.to.x(), item.to.y(), item.fill, item.edge).second) {
      continue;  // drawn the same, over it
    }
    if (!drawn && !overHides) {
      if (item.isCurve && qAlpha(item.fill) == 255 && qAlpha(item.edge) == 255) {
        for (const QPointF& at : {item.from, item.to}) {
          if (reach.contains(at)) {
            dotsAbove.emplace(at.x(), at.y(), item.fill, item.edge);
          }
        }
      }
      continue;
    }
    if (!item.isCurve) {
      // A box clears what lies below it (drawn whatever lies above: it costs little).
      if (drawn) {
        shown.push_back(Shown{index});
      }
      const QRectF box(device(QPointF(item.bounds.topLeft())), QSizeF(item.bounds.size()) * ratio);
      const double corner = item.isRoundedBox ? kBoxCornerRadius * ratio : 0.0;
      if (leavesOutHidden) {
        cover.coverRect(box.adjusted(corner, 0.0, -corner, 0.0));
        cover.coverRect(box.adjusted(0.0, corner, 0.0, -corner));
      }
      continue;
    }
    Shown part{index, segments.size(), segments.size()};
    // Translucent dots stacked show darker than one: only opaque ones are drawn once.
    const bool opaqueLook = qAlpha(item.fill) == 255 && qAlpha(item.edge) == 255;
    for (const auto& [at, shows] : {std::pair(item.from, &part.fromDot), std::pair(item.to, &part.toDot)}) {
      *shows = reach.contains(at) && (!opaqueLook || dotsAbove.emplace(at.x(), at.y(), item.fill, item.edge).second) &&
               cover.touchesOpen(device(at), device(at), (kDotRadius + kDotRingWidth / 2) * ratio);
    }
    if (!item.points && item.view != nullptr) {
      item.points = flattened(*item.view);
    }
    const QPolygonF noPoints;
    const QPolygonF& points = item.points ? *item.points : noPoints;
    const auto touches = [&](qsizetype i, double halfWidth) {
      return cover.touchesOpen(device(points[i - 1]), device(points[i]), halfWidth * ratio);
    };
    if (item.dashed) {
      // A dashed curve keeps its whole length, so that the dashes do not restart where it shows.
      bool anySegment = false;
      for (qsizetype i = 1; i < points.size() && !anySegment; ++i) {
        anySegment = touches(i, kEdgeHalfWidth);
      }
      for (int pen = 0; pen < 2; ++pen) {
        for (qsizetype i = 1; anySegment && i < points.size(); ++i) {
          segments.push_back(i);
        }
        part.segmentsEnd = pen == 0 ? segments.size() : part.segmentsEnd;
      }
    } else {
      for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF& a = points[i - 1];
        const QPointF& b = points[i];
        if (reach.meets(QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                               QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())))) &&
            touches(i, kEdgeHalfWidth)) {
          segments.push_back(i);
        }
      }
      part.segmentsEnd = segments.size();
      // The fill pen, narrower, may be hidden where the edge pen shows.
      for (std::size_t k = part.segmentsBegin; k < part.segmentsEnd; ++k) {
        if (touches(segments[k], kFillHalfWidth)) {
          segments.push_back(segments[k]);
        }
      }
    }
    part.fillEnd = segments.size();
    if (part.segmentsBegin == part.segmentsEnd && !part.fromDot && !part.toDot) {
      continue;  // hidden whole
    }
    if (drawn) {
      shown.push_back(part);
    }
    // (The segments of an item above the picture are let go once it has hidden what it does.)
    const auto dropsSegments = qScopeGuard([&] {
      if (!drawn) {
        segments.resize(part.segmentsBegin);
      }
    });
    if (!leavesOutHidden || item.dashed || qAlpha(item.edge) != 255) {
      continue;
    }
    for (std::size_t k = part.segmentsBegin; k < part.segmentsEnd; ++k) {
      cover.cover(device(points[segments[k] - 1]), device(points[segments[k]]), kEdgeHalfWidth * ratio);
    }
    // Of a dot, only the fill covers whole (over the ring, a pixel may be partly in each).
    for (const auto& [at, shows] : {std::pair(item.from, part.fromDot), std::pair(item.to, part.toDot)}) {
      if (shows && qAlpha(item.fill) == 255) {
        cover.cover(device(at), device(at), kDotRadius * ratio);
      }
    }
  }
  std::reverse(shown.begin(), shown.end());
  return shown;
}

int NodeEditorConnectionLayer::drawItems(pf::Bitmap& picture, double ratio, const QRect& rect,
                                         const std::vector<Item>& items) const
{
  return drawItems(picture, rect.topLeft(), ratio, QRegion(rect), {QRect(0, 0, picture.width(), picture.height())},
                   items, 0, items.size(), items.size(), false);
}

std::vector<QRect> NodeEditorConnectionLayer::picturePixels(const QRegion& area) const
{
  std::vector<QRect> pixels;
  const QRect whole(0, 0, picture_ ? picture_->width() : 0, picture_ ? picture_->height() : 0);
  for (const QRect& rect : area) {
    const QRectF scaled(QPointF(rect.topLeft() - area_.topLeft()) * ratio_, QSizeF(rect.size()) * ratio_);
    const QPoint topLeft(static_cast<int>(std::floor(scaled.left())), static_cast<int>(std::floor(scaled.top())));
    const QPoint bottomRight(static_cast<int>(std::ceil(scaled.right())), static_cast<int>(std::ceil(scaled.bottom())));
    const QRect pixel = QRect(topLeft, bottomRight - QPoint(1, 1)) & whole;
    if (!pixel.isEmpty()) {
      pixels.push_back(pixel);
    }
  }
  return pixels;
}

bool NodeEditorConnectionLayer::drawTilePart(PartTile work, std::chrono::steady_clock::time_point deadline)
{
  // The scratch picture starts at the picture's pixel where the tile starts.
  const std::vector<QRect> tilePixels = picturePixels(QRegion(work.tile));
  if (tilePixels.empty() || work.part.isEmpty()) {
    return true;
  }
  const QPoint corner = tilePixels.front().topLeft();
  const int side = static_cast<int>(std::ceil(kTileSide * ratio_)) + 1;
  if (!scratch_ || scratch_->width() < side) {
    scratch_ = pf::Bitmap::create(side, side);
    if (!scratch_) {
      return true;  // refused size (logged)
    }
  }
  // Copies `pixels` (of the picture) from one bitmap to another, each given with the picture's
  // pixel that its top-left one shows: in place of what was there, or laid over it.
  const auto copy = [](pf::Bitmap& from, QPoint fromCorner, pf::Bitmap& to, QPoint toCorner,
                       const std::vector<QRect>& pixels, QPainter::CompositionMode mode = QPainter::CompositionMode_Source) {
    QImage target = imageOf(to);
    const QImage source = imageOf(from);
    QPainter painter(&target);
    painter.setCompositionMode(mode);
    for (const QRect& pixel : pixels) {
      painter.drawImage(pixel.topLeft() - toCorner, source, pixel.translated(-fromCorner));
    }
  };
  const QPointF origin = QPointF(area_.topLeft()) + QPointF(corner) / ratio_;
  // Cairo clips a stroke's outline to the clip's extents, which moves the antialiased edges
  // near them by a rounding step: with the whole tile as the clip, the part comes out exactly as
  // it does when the whole tile is drawn. Only curves that reach the part are stroked, and only
  // where they do.
  const std::vector<QRect> clip = {tilePixels.front().translated(-corner)};
  // The items below the front ones, then those above them (into a cleared scratch picture), each
  // going on from where an earlier paint stopped.
  const auto drawLayer = [&](const QRegion& layerPart, std::size_t end, std::size_t over, pf::Bitmap& layer,
                            QRegion& layerPending) {
    std::optional<std::size_t> resume;
    lastStrokeCount_ += drawItems(*scratch_, origin, ratio_, layerPart, clip, items_, work.next, end, over, true,
                                  deadline, &resume, &work.showing);
    if (resume) {
      work.next = *resume;
      partTile_ = std::move(work);
      return false;
    }
    copy(*scratch_, corner, layer, QPoint(), picturePixels(layerPart));
    layerPending -= layerPart;
    return true;
  };
  if (!work.top) {
    if (!work.basePart.isEmpty() && !drawLayer(work.basePart, frontBegin_, frontEnd_, *base_, basePending_)) {
      return false;
    }
    work.top = true;
    work.next = frontEnd_;
    work.showing = Showing();
    if (!work.topPart.isEmpty() && top_) {
      QImage target = imageOf(*scratch_);
      QPainter clear(&target);
      clear.setCompositionMode(QPainter::CompositionMode_Clear);
      clear.fillRect(clip.front(), Qt::transparent);
    }
  }
  if (!work.topPart.isEmpty() && top_ && !drawLayer(work.topPart, items_.size(), items_.size(), *top_, topPending_)) {
    return false;
  }
  partTile_.reset();
  // The front items between the items below and above them, whose pictures are kept apart: a
  // change among those few alone draws them again, not the thousands of curves around.
  const std::vector<QRect> pixels = picturePixels(work.part);
  copy(*base_, QPoint(), *scratch_, corner, pixels);
  // (With no items below, drawing from the first one clears the part, as their picture is.)
  // (Only the few front items are drawn: looking for what the many above hide would cost more.)
  lastStrokeCount_ +=
    drawItems(*scratch_, origin, ratio_, work.part, clip, items_, frontBegin_, frontEnd_, frontEnd_, false);
  if (top_ && frontEnd_ < items_.size()) {
    copy(*top_, QPoint(), *scratch_, corner, pixels, QPainter::CompositionMode_SourceOver);
  }
  copy(*scratch_, corner, *picture_, QPoint(), pixels);
  lastDrawnArea_ += work.part;
  return true;
}

void NodeEditorConnectionLayer::drawPending(const QRegion& exposed)
{
  pending_ &= area_;
  basePending_ &= area_;
  topPending_ &= area_;
  if (pending_.isEmpty()) {
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(paintBudget_));
  QRegion drawn;
  bool outOfTime = false;
  // A tile left half drawn goes on from where it stopped.
  if (partTile_) {
    PartTile work = std::move(*partTile_);
    partTile_.reset();
    const QRegion part = work.part;
    if (drawTilePart(std::move(work), deadline)) {
      drawn += part;
    } else {
      outOfTime = true;
    }
  }
  // Tiles are cells of a fixed grid (within the area), so that a tile left half drawn is the
  // same tile in the next paint. The pictures below and above the front items are made where
  // the picture needs them, once: a change among the front items made again where they were
  // and are (a drag, its undo) draws only them.
  const QRect box = pending_.boundingRect();
  const int left = static_cast<int>(std::floor(box.left() / static_cast<double>(kTileSide))) * kTileSide;
  const int top = static_cast<int>(std::floor(box.top() / static_cast<double>(kTileSide))) * kTileSide;
  for (int y = top; y <= box.bottom() && !outOfTime; y += kTileSide) {
    for (int x = left; x <= box.right() && !outOfTime; x += kTileSide) {
      PartTile work;
      work.tile = QRect(x, y, kTileSide, kTileSide) & area_;
      work.part = (pending_ - drawn) & work.tile;
      if (work.part.isEmpty()) {
        continue;
      }
      work.basePart = basePending_ & work.part;
      work.topPart = topPending_ & work.part;
      const QRegion part = work.part;
      if (drawTilePart(std::move(work), deadline)) {
        drawn += part;
        outOfTime = std::chrono::steady_clock::now() > deadline;
      } else {
        outOfTime = true;
      }
    }
  }
  pending_ -= drawn;
  if (!requestPaint_) {
    return;
  }
  // What this paint drew outside its own area shows at the next one. What is left is drawn by
  // the paints that follow, the first of them asked for at one point of it: a repaint paints
  // every box under its area, and where thousands of boxes overlap, a repaint of the pending
  // area at each step of the drawing cost many times the drawing itself (the rest keeps its
  // former picture meanwhile, and each part is asked for once it is drawn).
  for (const QRect& rect : drawn - exposed) {
    requestPaint_(rect);
  }
  if (partTile_ && !partTile_->part.isEmpty()) {
    requestPaint_(QRect(partTile_->part.begin()->topLeft(), QSize(1, 1)));
  } else if (!pending_.isEmpty()) {
    requestPaint_(QRect(pending_.begin()->topLeft(), QSize(1, 1)));
  }
}

void NodeEditorConnectionLayer::paintHovered(QPainter& painter, const QRect& exposed, double ratio)
{
  for (const Hovered& hovered : hovered_) {
    if (hovered.index >= items_.size()) {
      continue;
    }
    const QRect shown = exposed & reachOf(items_[hovered.index].bounds);
    const int width = static_cast<int>(std::ceil(shown.width() * ratio));
    const int height = static_cast<int>(std::ceil(shown.height() * ratio));
    std::optional<pf::Bitmap> part = shown.isEmpty() ? std::nullopt : pf::Bitmap::create(width, height);
    if (!part) {
      continue;
    }
    // The curve in its highlighted look, then the boxes stacked above it, which hide it.
    std::vector<Item> over;
    over.push_back(items_[hovered.index]);
    over.front().fill = hovered.fill;
    over.front().edge = hovered.edge;
    for (std::size_t i = hovered.index + 1; i < items_.size(); ++i) {
      if (!items_[i].isCurve && items_[i].bounds.intersects(shown)) {
        over.push_back(items_[i]);
      }
    }
    lastStrokeCount_ += drawItems(*part, ratio, shown, over);
    painter.drawImage(QRectF(shown), imageOf(*part));
  }
}

void NodeEditorConnectionLayer::paint(QPainter& painter, const QRegion& exposedRegion)
{
  const QRect exposed = exposedRegion.boundingRect();  // the painter clips to the region
  lastStrokeCount_ = 0;
  lastDrawnArea_ = QRegion();
  const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  const QRect area = visibleArea_ ? visibleArea_() : QRect();
  if (!area.isEmpty() && area.intersects(exposed)) {
    std::vector<Item> items = currentItems(area, true, true);
    // With nothing selected, the nodes selected last keep their place in front (and the pictures
    // around them): the box just moved and deselected is the one an undo moves back.
    if (std::any_of(items.begin(), items.end(), [](const Item& item) { return item.front; })) {
      lastFront_.clear();
      for (const Item& item : items) {
        if (item.front) {
          lastFront_.insert(item.widget);
        }
      }
    } else if (!lastFront_.empty()) {
      for (Item& item : items) {
        item.front = lastFront_.contains(item.widget);
      }
    }
    QRegion dirty = moveTo(area, ratio);
    if (!picture_) {
      // Refused size (logged). moveTo let the kept items go with the picture, so none is left
      // reading the curves `items` took over from them.
      return;
    }
    // The selected nodes come to the front with their curves: those items are drawn between a
    // picture of the items below them and one of the items above them, kept apart, so that moving
    // them (a drag, its undo) leaves the thousands of curves around as they are. Mostly they are
    // the last few items in stacking order; a selected node's curve may lie among the others
    // into its input, though: the few items from the first selected one to the last then, when
    // only curves lie above them (a box above would hide what lies below it in both pictures),
    // and many of them (a few are drawn again at less cost than their picture is kept).
    std::size_t frontBegin = items.size();
    std::size_t frontEnd = items.size();
    while (frontBegin > 0 && items[frontBegin - 1].front && items.size() - frontBegin < kFrontItems) {
      --frontBegin;
    }
    const auto isFront = [](const Item& item) { return item.front; };
    if (const auto first = std::find_if(items.begin(), items.end(), isFront);
        frontBegin == items.size() && first != items.end()) {
      const auto last = std::find_if(items.rbegin(), items.rend(), isFront).base();
      if (static_cast<std::size_t>(last - first) <= kFrontItems &&
          static_cast<std::size_t>(items.end() - last) > fewestCurvesAbove_ &&
          std::all_of(last, items.end(), [](const Item& item) { return item.isCurve; })) {
        frontBegin = static_cast<std::size_t>(first - items.begin());
        frontEnd = static_cast<std::size_t>(last - items.begin());
      }
    }
    if (frontEnd < items.size() && !top_) {
      top_ = pf::Bitmap::create(picture_->width(), picture_->height());
      topPending_ = area;
      if (!top_) {
        frontBegin = frontEnd = items.size();  // (refused size, logged) all drawn in one picture
      }
    }
    const bool hasTop = frontEnd < items.size();
    const std::size_t kept = items_.size();
    const QRegion changed = changedRegion(items, 0, items.size(), 0, kept);
    const QRegion baseChanged = changedRegion(items, 0, frontBegin, 0, std::min(frontBegin_, kept), kMostLayerChanges);
    const QRegion topChanged =
      hasTop ? changedRegion(items, frontEnd, items.size(), std::min(frontEnd_, kept), kept, kMostLayerChanges)
             : QRegion();
    // A tile left half drawn is drawn again from the start once the items it draws changed, or
    // those above them, which hide what they do.
    if (partTile_) {
      const bool topKept = topChanged.isEmpty() && frontEnd == frontEnd_ && kept >= frontEnd_ &&
                           items.size() - frontEnd == kept - frontEnd_ &&
                           keepsItems(items, frontEnd, items.size(), frontEnd_);
      const bool baseKept = partTile_->top || (baseChanged.isEmpty() && frontBegin == frontBegin_ &&
                                               keepsItems(items, 0, frontBegin, 0));
      if (!dirty.isEmpty() || !topKept || !baseKept) {
        partTile_.reset();
      }
    }
    pending_ = (pending_ + dirty + changed) & area;
    // What the items above hide whole is left out of the pictures below them: where they
    // changed, those are drawn anew too.
    basePending_ = (basePending_ + dirty + baseChanged + topChanged) & area;
    topPending_ = hasTop ? (topPending_ + dirty + topChanged) & area : QRegion();
    if (!hasTop) {
      top_.reset();
    }
    frontBegin_ = frontBegin;
    frontEnd_ = frontEnd;
    spare_ = std::exchange(items_, std::move(items));
    drawPending(exposedRegion);
    const QRect shown = exposed & area_;
    painter.drawImage(QRectF(shown), imageOf(*picture_),
                      QRectF(QPointF(shown.topLeft() - area_.topLeft()) * ratio_, QSizeF(shown.size()) * ratio_));
    paintHovered(painter, shown, ratio_);
  }
  // What lies outside the visible area (a picture of the whole canvas) is drawn as it is asked.
  const QRegion outside = exposedRegion - area;
  for (const QRect& rect : outside) {
    const int width = static_cast<int>(std::ceil(rect.width() * ratio));
    const int height = static_cast<int>(std::ceil(rect.height() * ratio));
    std::optional<pf::Bitmap> part = pf::Bitmap::create(width, height);
    if (!part) {
      continue;
    }
    lastStrokeCount_ += drawItems(*part, ratio, rect, currentItems(rect, false, false));
    painter.drawImage(QRectF(rect), imageOf(*part));
  }
}

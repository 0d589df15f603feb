#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QRegion>
#include <QRgb>

#include "Platform/Bitmap.h"

class MVConnectionView;
class QPainter;
class QWidget;

// The connection curves of the editor canvas, drawn in one pass instead of by a widget each.
// The canvas's connection views stay its children, in the stacking order the canvas gives them
// among the node views, but are hidden; the overlay draws this layer above every node view.
// Walking the canvas's children from the bottom, a curve is drawn and a box (a node view, or any
// other shown widget) erases what lies under it, so that drawn over the boxes the layer shows
// exactly what the views stacked among them would show.
//
// The layer keeps a picture of the visible area (device pixels) and draws anew only where
// something in it changed since: a curve's ends or look, a box's frame, what is stacked where.
// Every change reaches the screen through a repaint of its area, which the connection views ask
// of the canvas themselves; a repaint with nothing changed draws the picture. A scroll keeps
// the part of the picture that stays in view. Curves are flattened once per change of their
// ends and stroked only where they cross the area drawn.
//
// The selected nodes come to the front with their curves; those few items are drawn over a
// second picture, of the items below them, so that moving them (a drag step, its undo) draws
// anew only them where they were and are, however many curves lie below. A selected node's
// curve may lie among many others, though (the curves into one input are stacked together):
// then the few items from the first selected one to the last are drawn between the picture of
// the items below and a third one, of the curves above, laid over them.
//
// What changed is known to a cell of kChangeCell points: where thousands of curves converge,
// every point drawn anew strokes all of them there, so the area drawn anew keeps close to the
// curves and boxes that changed. Drawing anew goes tile by tile, each tile's changed part drawn
// aside and put into the picture once complete, and one paint spends at most kPaintBudget on
// it: the rest of the changed area keeps its former picture (never a hole) until the repaints
// the layer asks for at once have drawn it. A thousand long curves thus never hold the window
// (and the preview beside the editor) for longer than a frame.
//
// Drawing anew looks at the items from the top one down first: a curve's segment that opaque
// marks above hide whole (a box, the edge of a curve) is left out, and a curve with nothing
// left is not stroked at all, so that where thousands of curves converge only those that show
// are stroked; the picture is the same (where a stroke's path is cut, Cairo may draw what
// shows of it a rounding step apart, as it may a part drawn anew). An end dot or a whole solid
// curve drawn, the same, by an item above in the same place is drawn once, by that item (an
// input's thousand curves end on one dot; the copies of pasted boxes stacked on one place run
// one course to it). Canvas coordinates; main thread only.
class NodeEditorConnectionLayer {
public:
  static constexpr double kPaintBudget = 0.008;  // seconds of drawing anew per paint
  static constexpr int kTileSide = 256;          // points
  static constexpr int kChangeCell = 16;         // points: the grain of the changed area
  // At most this many items (the selected nodes' boxes and curves, and what lies among them) are
  // drawn between the pictures of the rest.
  static constexpr std::size_t kFrontItems = 64;
  // A picture of the curves above the selected items is kept when there are more than this many
  // of them; fewer are drawn again at less cost (the front items are then drawn over the rest).
  static constexpr std::size_t kFewestCurvesAbove = 256;

  // `canvas` holds the views and outlives the layer; `visibleArea` answers the area shown now
  // and `requestPaint` asks for a later paint of an area (both canvas coordinates).
  NodeEditorConnectionLayer(const QWidget& canvas, std::function<QRect()> visibleArea,
                            std::function<void(const QRect&)> requestPaint);
  ~NodeEditorConnectionLayer();
  NodeEditorConnectionLayer(const NodeEditorConnectionLayer&) = delete;
  NodeEditorConnectionLayer& operator=(const NodeEditorConnectionLayer&) = delete;

  // Draws the layer's part of `exposed` (canvas coordinates) with `painter`, whose coordinates
  // are the canvas's and whose clip is no wider than `exposed`.
  void paint(QPainter& painter, const QRegion& exposed);
  // Forgets the kept picture: the next paint draws everything anew.
  void invalidate();
  // How many curves the last paint stroked (zero when it only drew the kept picture).
  int lastStrokeCount() const { return lastStrokeCount_; }
  // The part of the kept picture that the last paint drew anew and put in place (canvas
  // coordinates).
  const QRegion& lastDrawnArea() const { return lastDrawnArea_; }
  // Whether part of the picture is still to be drawn anew by the paints asked for.
  bool hasPendingArea() const { return !pending_.isEmpty(); }
  // Seconds of drawing anew per paint (kPaintBudget unless set); with none, a paint draws one
  // item of a tile and leaves the rest to the paints that follow.
  void setPaintBudget(double seconds) { paintBudget_ = seconds; }
  // Whether what opaque marks above hide whole is left out of the drawing (so unless set): the
  // picture is the same either way, to a rounding step, only made faster where thousands of
  // curves pile up.
  void setLeavesOutHidden(bool leavesOut) { leavesOutHidden_ = leavesOut; }
  // How many curves above the selected items there must be for a picture of them to be kept
  // (kFewestCurvesAbove unless set).
  void setFewestCurvesAbove(std::size_t curves) { fewestCurvesAbove_ = curves; }
  // Answers whether any node is selected, so that with none a paint does not look up the nodes
  // at the ends of every curve (thousands of objects apart, a cache miss each); unless set, the
  // ends are looked up.
  void setAnyNodeSelected(std::function<bool()> anyNodeSelected) { anyNodeSelected_ = std::move(anyNodeSelected); }

private:
  // One thing that shows on the canvas, in stacking order: a curve or a box that hides what
  // lies below it.
  static constexpr std::size_t kNotKept = static_cast<std::size_t>(-1);
  // How many kept items a walk looks past for a widget before it looks the widget up.
  static constexpr std::size_t kKeptLookAhead = 16;

  struct Item {
    const QWidget* widget = nullptr;  // identity only, never dereferenced after the walk
    QRect bounds;                     // canvas coordinates, all that it paints
    bool isCurve = false;
    bool isRoundedBox = false;        // a node view's box, with rounded corners
    bool front = false;               // a selected node's box or curve
    QPointF from;
    QPointF to;
    bool reversed = false;            // drawn from the to end (the dash phase starts there)
    bool dashed = false;
    QRgb fill = 0;
    QRgb edge = 0;
    // The curve flattened (canvas coordinates), made when first drawn and kept while the ends
    // stay; nullptr until then.
    mutable std::shared_ptr<const QPolygonF> points;
    // A kept item's points, once the item of the same ends that replaces it took them over: held
    // by that item, read only during the paint that made it (nullptr otherwise).
    const QPolygonF* lent = nullptr;
    const MVConnectionView* view = nullptr;  // valid only during the paint that made the item
    // The index of the same widget's item in the kept items, kNotKept when it is new.
    std::size_t kept = kNotKept;

    bool looksTheSame(const Item& other) const;
  };

  // What shows in `area`, each item matched with its kept one (by a cursor through the kept
  // order, which is the usual case, and by a look-up only where the order differs). With
  // `hoverApart`, a curve under the pointer takes its usual look and is listed in hovered_.
  // With `takesPoints`, a curve whose ends stay takes its kept item's flattened points away
  // (only for the items that replace the kept ones); else it shares them.
  std::vector<Item> currentItems(const QRect& area, bool hoverApart, bool takesPoints);
  // Gives the new items of `items` the unmatched kept items that look the same, if any.
  void matchNewItemsByLook(std::vector<Item>& items) const;
  // Draws the curves under the pointer over the picture, in their highlighted look, except where
  // a box stacked above them hides them.
  void paintHovered(QPainter& painter, const QRect& exposed, double ratio);
  // What changed between the kept items and `items` (canvas coordinates): where an item came,
  // went, changed or was restacked among the others.
  // Only `items` from `itemsBegin` to `itemsEnd` and the kept items from `keptBegin` to `keptEnd`
  // count. With `mostChanged`, more items than that come or go (the others stay) and the whole
  // area counts as changed, without a look at where.
  QRegion changedRegion(const std::vector<Item>& items, std::size_t itemsBegin, std::size_t itemsEnd,
                        std::size_t keptBegin, std::size_t keptEnd,
                        std::optional<std::size_t> mostChanged = std::nullopt) const;
  // Whether `items` from `begin` to `end` are the kept ones from `keptBegin` on, one for one.
  bool keepsItems(const std::vector<Item>& items, std::size_t begin, std::size_t end, std::size_t keptBegin) const;
  // Draws the items that meet `clip` (canvas coordinates) into `picture`, whose top-left pixel
  // shows `origin`, at `ratio` device pixels per point, within `pixels` (the pixels of
  // `picture` that cover `clip`), which are cleared first. Answers how many curves it stroked.
  // Drawing stops before the item at `deadline` when one is given, answering in `resume` the
  // index to go on from (nullopt once the whole clip is drawn).
  // `known`, when given, keeps what shows between the paints that draw one picture: made by the
  // first of them (from `first` then), read by the ones that go on. The items from `over` on
  // are drawn in a picture laid over this one: their end dots are not drawn again, and with
  // `overHides`, what they hide whole is left out.
  struct Shown;
  struct Showing;
  int drawItems(pf::Bitmap& picture, QPointF origin, double ratio, const QRegion& clip,
                const std::vector<QRect>& pixels, const std::vector<Item>& items, std::size_t first, std::size_t end,
                std::size_t over, bool overHides,
                std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                std::optional<std::size_t>* resume = nullptr, Showing* known = nullptr) const;
  // What of an item shows in a picture: the segments of its flattened curve that do (listed
  // apart, each by the index of its end point), for the edge pen and for the fill pen, and its
  // end dots.
  struct Shown {
    std::size_t index = 0;  // in the items
    std::size_t segmentsBegin = 0;
    std::size_t segmentsEnd = 0;  // and the fill pen's from there
    std::size_t fillEnd = 0;
    bool fromDot = false;
    bool toDot = false;
  };
  struct Showing {
    bool made = false;
    std::vector<Shown> shown;
    std::vector<qsizetype> segments;
  };
  // What of the items from `first` to `end` can change the pixels of `picture` that cover
  // `clip` (drawn as drawItems draws them), in stacking order, their segments listed in
  // `segments`: with `leavesOutHidden`, what opaque marks above hide whole is left out (with
  // `overHides`, also those of the items from `over` on, laid over the picture). An end dot that
  // an item above draws again, the same, is drawn once, by that item.
  static std::vector<Shown> whatShows(const pf::Bitmap& picture, QPointF origin, double ratio, const QRegion& clip,
                                      const std::vector<Item>& items, std::size_t first, std::size_t end,
                                      std::size_t over, bool overHides, bool leavesOutHidden,
                                      std::vector<qsizetype>& segments);
  // Draws the items that meet `rect` into a bitmap that covers it, whose top-left pixel shows
  // its top left.
  int drawItems(pf::Bitmap& picture, double ratio, const QRect& rect, const std::vector<Item>& items) const;
  // The pixels of the kept picture that cover `area` (canvas coordinates), whole pixels around
  // it.
  std::vector<QRect> picturePixels(const QRegion& area) const;
  // A tile's part still to be drawn anew: `basePart` of the picture of the items below the front
  // ones and `topPart` of the picture of those above them (both within `part`), then `part` of
  // the picture itself. A tile left half drawn keeps the index in items_ of the first item left
  // (of the items below, or above with `top`), and what shows of them.
  struct PartTile {
    QRect tile;
    QRegion part;
    QRegion basePart;
    QRegion topPart;
    bool top = false;
    std::size_t next = 0;
    Showing showing;
  };
  // Draws `work` into scratch_: the items below the front ones until `deadline` (then put into
  // base_), those above them (put into top_), and the front ones between base_ and top_; puts that
  // into the picture once complete (answers true then, else keeps the tile in partTile_).
  bool drawTilePart(PartTile work, std::chrono::steady_clock::time_point deadline);
  // Moves the kept picture to `area`, keeping what both show; answers the part to draw anew.
  QRegion moveTo(const QRect& area, double ratio);
  // Draws pending tiles within the budget, for a paint of `exposed` (canvas coordinates), and
  // asks for a paint of what it drew outside that, and of a point of what is left.
  void drawPending(const QRegion& exposed);

  const QWidget& canvas_;
  std::function<QRect()> visibleArea_;
  std::function<void(const QRect&)> requestPaint_;
  std::optional<pf::Bitmap> picture_;  // the kept picture of area_, device pixels
  // The picture of the items below the front ones (items_ before frontBegin_), same pixels.
  std::optional<pf::Bitmap> base_;
  // The picture of the items above the front ones (items_ from frontEnd_ on), made only while
  // there are such items: laid over the front ones.
  std::optional<pf::Bitmap> top_;
  std::size_t frontBegin_ = 0;
  std::size_t frontEnd_ = 0;
  // Canvas coordinates: still to be drawn anew in base_ and top_, before the picture is drawn
  // anew where they meet pending_.
  QRegion basePending_;
  QRegion topPending_;
  QRect area_;                          // canvas coordinates
  double ratio_ = 1.0;                  // device pixels per point of the picture
  std::vector<Item> items_;             // what the picture shows, in stacking order
  std::vector<Item> spare_;             // the items before those, kept for their storage
  // The kept items by widget (sorted), made by a walk that finds them out of order; kept for
  // its storage.
  std::vector<std::pair<const QWidget*, std::size_t>> keptByWidget_;
  QRegion pending_;                     // canvas coordinates: still to be drawn anew
  // A tile whose lower (or upper) items are half drawn in scratch_; kept only while those items
  // stay.
  std::optional<PartTile> partTile_;
  // A tile's changed part while it is drawn, device pixels of the picture's grid from the
  // tile's top-left pixel; put into the picture once complete.
  std::optional<pf::Bitmap> scratch_;
  QRegion lastDrawnArea_;
  // The curves under the pointer: the index of their item and their highlighted look. The
  // picture shows them as usual, so that the pointer passing over a curve that thousands of
  // others cross draws one curve over the picture instead of all of them anew.
  struct Hovered {
    std::size_t index = 0;
    QRgb fill = 0;
    QRgb edge = 0;
  };
  std::vector<Hovered> hovered_;
  // The items of the nodes selected last (identity only): in front while nothing is selected.
  std::unordered_set<const QWidget*> lastFront_;
  int lastStrokeCount_ = 0;
  double paintBudget_ = kPaintBudget;
  bool leavesOutHidden_ = true;
  std::size_t fewestCurvesAbove_ = kFewestCurvesAbove;
  std::function<bool()> anyNodeSelected_;
};

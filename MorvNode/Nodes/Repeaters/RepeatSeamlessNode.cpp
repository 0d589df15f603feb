/*
 * Tiles the input around the artboard, so that what leaves one side re-enters on the other, for
 * making seamless patterns. repeat first prepares one tile input. A group input is copied, culled
 * to the artboard and, when trimming is on, loses the children that would reach back in over a
 * trimmed edge; a single element that crosses a trimmed edge is dropped instead. It then places up
 * to eight copies, each shifted by one artboard width or height, around the unshifted centre, and
 * culls both the copies and the finished tile. ClippingRectScope holds the artboard as clipping
 * rectangle throughout and restores the old one on return. graphicsPreviewElementForParameter
 * shows the input together with the artboard's edge lines.
 */
#include "MorvNode/Nodes/Repeaters/RepeatSeamlessNode.h"

#include <algorithm>
#include <array>

#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterIndex.h"

namespace {

// Sets the controller's clipping rectangle for the duration of a tile build and puts the old
// one back on every way out.
class ClippingRectScope {
public:
  // Does nothing without a controller; otherwise it saves the current rectangle before setting the
  // new one.
  ClippingRectScope(MVNodeDelegate* controller, const pf::Rect& rect) : controller_(controller)
  {
    if (controller_ != nullptr) {
      saved_ = controller_->artboardClippingRect();
      controller_->setArtboardClippingRect(rect);
    }
  }
  // Runs on every return path of repeat, including the early ones, so the saved rectangle always
  // comes back.
  ~ClippingRectScope()
  {
    if (controller_ != nullptr) {
      controller_->setArtboardClippingRect(saved_);
    }
  }
  // Copying is deleted so that exactly one object restores the rectangle.
  ClippingRectScope(const ClippingRectScope&) = delete;
  ClippingRectScope& operator=(const ClippingRectScope&) = delete;

private:
  MVNodeDelegate* controller_;  // the graph controller, outlives the build
  pf::Rect saved_;
};

// Whether culling to `artboard` would keep `element` drawn through `parents`: a leaf whose box
// meets the artboard, a group with such a leaf somewhere inside (the same test as the group's
// cull, asked of one child without changing anything).
bool survivesCull(const MVElement& element, const pf::AffineTransform& parents, const pf::Rect& artboard)
{
  // A group passes when any child passes under the group's transform added to the parents'
  // transform, so nested groups are walked down to their leaves. An empty group never passes.
  if (const auto* group = dynamic_cast<const MVElementGroup*>(&element)) {
    const pf::AffineTransform own = parents.concatenated(group->affineTransform());
    return std::ranges::any_of(group->elementArray(),
                               [&](const auto& child) { return survivesCull(*child, own, artboard); });
  }
  // A leaf without a bounding box never passes.
  const std::optional<pf::Rect> box = element.transformedBoundingBoxNested(parents);
  return box && artboard.intersects(*box);
}

struct TrimmedEdges {
  bool top = false;
  bool bottom = false;
  bool left = false;
  bool right = false;
};

// Each corner mode trims two edges and each side mode trims one; any other value trims none.
// kTopLeft, for example, gives top and left.
TrimmedEdges trimmedEdges(long long mode)
{
  using Node = RepeatSeamlessNode;
  TrimmedEdges edges;
  edges.top = mode == Node::kTopLeft || mode == Node::kTopRight || mode == Node::kTop;
  edges.bottom = mode == Node::kBottomLeft || mode == Node::kBottomRight || mode == Node::kBottom;
  edges.left = mode == Node::kTopLeft || mode == Node::kBottomLeft || mode == Node::kLeft;
  edges.right = mode == Node::kTopRight || mode == Node::kBottomRight || mode == Node::kRight;
  return edges;
}

}  // namespace

const MVNodeClass& RepeatSeamlessNode::nodeClassInfo()
{
  static const MVNodeClass nodeClass = [] {
    MVNodeClass info = RepeaterNode::nodeClassInfo();
    info.className = "RepeatSeamlessNode";
    info.displayName = "Make seamless";
    info.toolTipText = "Repeats the connected elements with an offset of the artboard size in each direction to help "
                       "make seamless patterns";
    info.descriptionText =
        "This node repeats the input Graphics element with an offset of the document artboard size in each direction "
        "to help make seamlessly tiling patterns.<BR><BR>The node also has options to trim elements sticking out on "
        "one or two sides of the artboard (for example top and left) to make space for repeated elements sticking "
        "out on the other side.<BR><BR>For best results use this node as the last node before the Artboard node "
        "output layer.";
    info.iconName = "node_icon_repeat_seamless.png";
    info.create = [] { return std::make_unique<RepeatSeamlessNode>(); };
    return info;
  }();
  return nodeClass;
}

std::shared_ptr<const MVElement> RepeatSeamlessNode::repeat(const std::shared_ptr<const MVElement>& input)
{
  MVNodeDelegate* controller = nodeController();
  // Without a controller the size is default-constructed, and the artboard rectangle is built from
  // it.
  const pf::Size size = controller != nullptr ? controller->artboardSize() : pf::Size();
  const double w = size.width;
  const double h = size.height;
  const pf::Rect artboard(0, 0, w, h);
  const ClippingRectScope clipping(controller, artboard);
  MVElementDelegate* elements = controller != nullptr ? controller->elementDelegate() : nullptr;

  std::shared_ptr<const MVElement> tileInput = input;
  const bool trimming = trimMode_.enabled();
  const TrimmedEdges edges = trimmedEdges(trimMode_.index());
  // A group input is worked on as a copy, since the input itself is const.
  if (dynamic_cast<const MVElementGroup*>(input.get()) != nullptr) {
    auto group = std::static_pointer_cast<MVElementGroup>(input->copy());
    group->setNodeController(elements);
    // Culling happens only while the hidden_ toggle is off.
    if (!hidden_.value()) {
      group->cullElementsOutsideArtboard();
    }
    if (trimming) {
      // Children that would show inside the tile once moved across a trimmed edge reach over
      // that edge: they go. Children are told apart by position in the list, not by element ID,
      // since copies of one element share their ID.
      const std::array<std::pair<bool, pf::Point>, 4> shifts = {{{edges.top, {0, h}},
                                                                 {edges.bottom, {0, -h}},
                                                                 {edges.left, {w, 0}},
                                                                 {edges.right, {-w, 0}}}};
      // With h = 100 and the top trimmed, a child spanning y -10 to 20 moves to 90 to 120, still
      // meets the artboard and is removed. A child spanning 10 to 40 moves to 110 to 140 and
      // stays.
      for (const auto& [trimmed, shift] : shifts) {
        if (!trimmed) {
          continue;
        }
        const pf::AffineTransform moved =
            pf::AffineTransform::translation(shift.x, shift.y).concatenated(group->affineTransform());
        group->removeElementsIf(
            [&](const MVElement& child) { return survivesCull(child, moved, artboard); });
      }
      // A group trimmed down to nothing is returned empty, without tiling.
      if (group->count() == 0) {
        return group;
      }
    }
    tileInput = std::move(group);
  } else if (trimming) {
    // A single element is either kept whole or dropped: if its box crosses a trimmed edge the node
    // outputs nothing. An element without a box is kept.
    if (const std::optional<pf::Rect> box = input->transformedBoundingBoxNested()) {
      const bool crosses = (edges.left && box->minX() < 0) || (edges.right && box->maxX() > w) ||
                           (edges.top && box->minY() < 0) || (edges.bottom && box->maxY() > h);
      if (crosses) {
        return nullptr;
      }
    }
  }

  const bool across = horizontal_.value();
  const bool down = vertical_.value();
  // With neither direction on, the prepared tile input is the output, without a wrapping group.
  if (!across && !down) {
    return tileInput;
  }
  auto tile = makeGroup("Seamless group");
  struct Placement {
    bool wanted;
    double dx;
    double dy;
  };
  // The nine cells of a 3 x 3 grid in row order, one artboard width or height apart; the centre is
  // always wanted. Horizontal alone gives the left, centre and right cells, and both directions
  // give all nine.
  const std::array<Placement, 9> placements = {{{across && down, -w, -h},
                                                {down, 0, -h},
                                                {across && down, w, -h},
                                                {across, -w, 0},
                                                {true, 0, 0},
                                                {across, w, 0},
                                                {across && down, -w, h},
                                                {down, 0, h},
                                                {across && down, w, h}}};
  // Every copy carries this node alone: one list for all of them.
  MVNodeHistoryChange ownHistory = MVNodeHistoryChange::replacingWith({nodeId()});
  constexpr std::size_t kCentre = 4;
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const Placement& placement = placements[i];
    if (!placement.wanted) {
      continue;
    }
    // The centre is the tile input itself, neither copied nor restamped.
    if (i == kCentre) {
      tile->addElementWithoutRecalculatingPivot(tileInput);  // the centre: the input as it is
      continue;
    }
    std::shared_ptr<MVElement> copy = tileInput->copy();
    // The top-left copy moves by (-w, -h), so only what sticks out past the right or bottom edge
    // can land inside the artboard.
    copy->offsetPositionX(placement.dx, placement.dy);
    // What misses the tile goes before the copy is stamped (which would copy every shared
    // member it reaches), the same cull the tile gets below.
    if (auto* copyGroup = dynamic_cast<MVElementGroup*>(copy.get())) {
      copyGroup->cullElementsOutsideArtboard();
      // A copied group culled to nothing is skipped, just as a copied leaf that misses the
      // artboard is skipped.
      if (copyGroup->count() == 0) {
        continue;
      }
    } else if (!survivesCull(*copy, {}, artboard)) {
      continue;
    }
    copy->changeNodeHistory(ownHistory);
    tile->addElementWithoutRecalculatingPivot(std::move(copy));
  }
  // Nested groups are flattened first, the tile is then culled once more as a whole, and the pivot
  // is computed once for all members.
  tile->flattenSubArrays();
  tile->cullElementsOutsideArtboard();
  tile->recalculateArrayPivot();
  return tile;
}

std::shared_ptr<const MVElement> RepeatSeamlessNode::graphicsPreviewElementForParameter(MVParameter*,
    std::shared_ptr<const MVElement> element)
{
  // Without an input there is no preview.
  if (element == nullptr) {
    return nullptr;
  }
  MVElementDelegate* elements = nodeController() != nullptr ? nodeController()->elementDelegate() : nullptr;
  std::shared_ptr<MVElement> copy = element->copy();
  const pf::Size size = nodeController() != nullptr ? nodeController()->artboardSize() : pf::Size();
  const double w = size.width;
  const double h = size.height;
  // Edge lines overrun the artboard by a tenth of its larger side: a 1000 by 800 artboard gives a
  // margin of 100.
  const double margin = 0.1 * std::max(w, h);
  const std::optional<pf::Rect> box = copy->transformedBoundingBoxNested();
  const double boxHeight = box ? box->height() : 0.0;
  // Line thickness is the larger of the extended artboard height and the element's height, divided
  // by 40. With h = 800, margin 100 and an element 400 high, t is max(22.5, 10) = 22.5 and the
  // stroke width is 13.5.
  const double t = std::max((h + margin) / 40, boxHeight / 40);

  auto preview = std::make_shared<MVElementGroup>();
  if (elements != nullptr) {
    preview->setNodeController(elements);
  }
  const double pivotX = copy->arrayPivotX();
  const double pivotY = copy->arrayPivotY();
  preview->addElementWithoutRecalculatingPivot(std::move(copy));
  // A template path; each edge inherits its stroke settings by being copied from the one before.
  auto line = std::make_shared<MVElementPath>();
  if (elements != nullptr) {
    line->setNodeController(elements);
  }
  line->setPositionX(0, 0);
  line->setWidth(t);
  line->setHeight(t);
  line->setStrokeWidth(0.6 * t);
  line->setStrokeColor(pf::Color::rgb(0, 0, 0, 1));
  line->setStrokeOpacity(0.7);
  // Each row is x1, y1, x2, y2. The left and right edges run vertically at x 0 and w, the top and
  // bottom edges run horizontally at y 0 and h, and each is extended by the margin at both ends.
  const std::array<std::array<double, 4>, 4> edges = {{{0, -margin, 0, h + margin},
                                                       {w, -margin, w, h + margin},
                                                       {-margin, 0, w + margin, 0},
                                                       {-margin, h, w + margin, h}}};
  std::shared_ptr<MVElement> previous = line;
  for (const auto& [x1, y1, x2, y2] : edges) {
    auto edge = std::static_pointer_cast<MVElementPath>(previous->copy());
    edge->setCgPath(std::make_shared<const pf::Path>(MVElementPath::cgPathForLineFromX(x1, y1, x2, y2)));
    previous = edge;
    preview->addElementWithoutRecalculatingPivot(std::move(edge));
  }
  // The preview takes the element's pivot, read before the copy was moved into the group, so it
  // pivots like the element; adding without recalculation left the pivot unchanged until here.
  preview->setArrayPivotX(pivotX);
  preview->setArrayPivotY(pivotY);
  return preview;
}

std::optional<std::string> RepeatSeamlessNode::legacyMV2ParameterNameTranslation(const std::string& name) const
{
  // The old trim toggle maps to Trim Mode with the [ENABLE] suffix.
  if (name == "Has Trim") {
    return std::string("Trim Mode[ENABLE]");
  }
  return RepeaterNode::legacyMV2ParameterNameTranslation(name);
}

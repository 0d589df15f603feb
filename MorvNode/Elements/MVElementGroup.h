#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "MorvNode/Elements/MVElement.h"
#include "MorvNode/Elements/MVNodeHistoryChange.h"
#include "Platform/Path.h"

// The element that holds other elements: a repeater's output, a group node's result, an
// imported file with several paths, the artboard's layers. Its own position and stack act on
// all children about its pivot (arrayPivotX/Y); an optional clip path masks the children and an
// optional layout path stands for its extent. Style setters reach every child; colour and
// opacity getters answer the first child.
//
// Children are shared and immutable (std::shared_ptr<const MVElement>): a copy of a group shares
// its children, and a change through the group (a style setter, a cull, the node history)
// copies a child first unless the group is its only owner (copy-on-write), so a tree that was
// handed on is never changed by what is built from it.
//
// A node ID appended to the history of a group and all its members is kept once, in the
// group's members' history (membersHistory()), so that a node that wraps or moves its input
// (a repeater of repeaters, a chain of mirrors) shares the input's members instead of copying
// each to stamp it. A member's whole history is its own followed by the members' histories of
// its enclosing groups, innermost first. The members' history is written into the members
// before anything changes them (mutableElementAtIndex()), and given to the copies that leave
// the group (memberAtIndex(), transformedElementAtIndex()); elementArray() shows the members
// as stored, without it.
//
// The group's own transform (drawing, hit tests, boxes, culling) is affineTransform(): translate
// by the pivot, position and stack, translate back. Children are placed in the group's
// coordinates and drawn first to last (later children on top).
class MVElementGroup : public MVElement {
public:
  using ElementArray = std::vector<std::shared_ptr<const MVElement>>;

  MVElementGroup() = default;
  ~MVElementGroup() override;

  // The sample group that stands in for a missing element input in the node reference: nine
  // black 15 x 15 squares named "Rectangle" on a 20-unit grid from (0, 0), column by column,
  // in a group named "Reference group". `controller` may be nullptr.
  static std::shared_ptr<MVElementGroup> referenceGroup(MVElementDelegate* controller);

  // Shares the children (see the class comment).
  [[nodiscard]] std::shared_ptr<MVElement> copy() const override;
  std::string_view className() const override { return "MVElementGroup"; }
  MVElementGroup* asGroup() override { return this; }
  const MVElementGroup* asGroup() const override { return this; }
  // The children's common description ("group" for a child group), "mixed type element" when
  // they differ, with "s" appended for more than one child; nullopt without children.
  std::optional<std::string> elementTypeDescription() const override;
  long numberOfElements() const override { return count(); }
  // Leaves in the whole tree (an empty group counts 0).
  long numberOfSubElements() const override;
  long numberOfSubElementsUpTo(long limit) const override;
  // The members' segments and the clip path's; 1 for an empty group without a clip.
  long long drawingSegmentsUpTo(long long limit) const override;
  bool hasClippingMask() const override { return cgClipPath_ != nullptr; }
  // "<MVElementGroup 'name'(7) 3 elements>".
  std::string description() const override;
  // The description and one "\n - <child>" line per child.
  std::string arrayDescription() const override;

  // Children as stored: their histories lack membersHistory() (see the class comment), so a
  // member handed on elsewhere is taken with memberAtIndex().
  const ElementArray& elementArray() const { return elementArray_; }
  // Child `index` with the group's members' history written into its own (a copy when there
  // is one, else the child itself), to be placed in another group or read alone; nullptr out
  // of range.
  std::shared_ptr<const MVElement> memberAtIndex(long index) const;
  // IDs appended to every member's history after its own, oldest first (see the class
  // comment).
  std::vector<std::string> membersHistory() const;
  // Whether membersHistory() holds a selected node.
  bool isMembersHistorySelected(const MVNodeIDSet& selectedNodeIDs) const;
  // Replaces the children (nullptr members are dropped) and the members' history with none:
  // the new children are taken as they are. The pivot is not recalculated.
  void setElementArray(ElementArray elements);
  // Removes the children for which `remove` answers true; the rest keep the members' history.
  template <typename Predicate>
  void removeElementsIf(Predicate remove)
  {
    std::erase_if(elementArray_, [&remove](const std::shared_ptr<const MVElement>& child) { return remove(*child); });
    countChildGroups();
  }
  // Hands the children over as stored and leaves the group empty (its members' history
  // dropped), without touching them: for releasing a tree that nobody else holds a piece at a
  // time.
  ElementArray takeElementArray()
  {
    childGroups_ = 0;
    membersHistory_.reset();
    forgetMeasures();
    return std::exchange(elementArray_, {});
  }
  long count() const { return static_cast<long>(elementArray_.size()); }
  // Appends and recalculates the pivot; nullptr is ignored. A members' history the group held
  // is written into the earlier members first: the new one does not take it.
  void addElement(std::shared_ptr<const MVElement> element);
  // For callers that add many children: call recalculateArrayPivot() once at the end.
  void addElementWithoutRecalculatingPivot(std::shared_ptr<const MVElement> element);
  // Room for `count` children in all, for a caller that knows how many it will add.
  void reserveElements(long count)
  {
    if (count > 0) {
      elementArray_.reserve(static_cast<std::size_t>(count));
    }
  }
  // Child `index` for changing: the child itself when this group is its only owner, else a copy
  // that replaces it here. The members' history is written into every member first (each
  // shared one copied), so that changes keep their order. nullptr out of range.
  std::shared_ptr<MVElement> mutableElementAtIndex(long index);
  // A copy of child `index` carrying this group's pivot, stack and position in its own stack
  // and position, and the members' history in its own history, so that it can stand in the
  // group's place; nullptr out of range.
  std::shared_ptr<MVElement> transformedElementAtIndex(long index) const;
  // One level of flattening: the children of child groups, as transformedElementAtIndex(),
  // move to the end of this group's list and the child groups go. A clipped child group stays
  // whole (its clip would be lost).
  void flattenSubArrays();
  // Removes children (recursively through child groups, which go when emptied) whose box does
  // not meet the artboard of this group's controller. `parents`: the enclosing groups'
  // transform. Nothing without a controller. Main thread.
  void cullElementsOutsideArtboard(const pf::AffineTransform& parents = {});
  // The same with isVisible() (without renderer) as the test.
  void cullInvisibleElements();
  // Removes every direct child whose element ID is one of the given elements' IDs.
  void cullElementsMatchingArray(const ElementArray& elements);
  void addSharedGraphicObjectNames(std::vector<std::string>& names) const override;

  // Pivot: the centre of the clip path, else of the layout path, else of the children's pivot
  // points (position plus pivot). The first calculation sets the pivot; later ones keep it and
  // move the position to follow the content, with a pivot-offset entry that keeps the drawing
  // where it was.
  void recalculateArrayPivot();

private:
  // The box of children's pivot points, added one child at a time.
  class PivotSpan {
  public:
    void add(const MVElement& child)
    {
      const pf::Rect point(pf::Point(child.positionX() + child.arrayPivotX(), child.positionY() + child.arrayPivotY()),
                           pf::Size());
      box_ = box_ ? box_->united(point) : point;
    }
    const std::optional<pf::Rect>& box() const { return box_; }

  private:
    std::optional<pf::Rect> box_;
  };

public:
  // Children gathered one at a time by a caller that builds a large group (an input of many
  // connections): what the group learns of each child (its pivot point, whether it is a group)
  // is read while the child is at hand, instead of the group reading every child again.
  class Gathering {
  public:
    void reserve(std::size_t count) { elements_.reserve(count); }
    // nullptr is ignored.
    void add(std::shared_ptr<const MVElement> child)
    {
      if (child) {
        pivots_.add(*child);
        childGroups_ += countsAsGroup(*child);
        elements_.push_back(std::move(child));
      }
    }
    bool empty() const { return elements_.empty(); }

  private:
    friend class MVElementGroup;
    ElementArray elements_;
    PivotSpan pivots_;
    long childGroups_ = 0;
  };
  // The gathered children in place of the group's own (and no members' history), and the
  // pivot recalculated as recalculateArrayPivot() does.
  void setGatheredElements(Gathering gathering);

  // Clip and layout paths, in the group's own coordinates; nullptr: none.
  const pf::SharedPath& cgClipPath() const { return cgClipPath_; }
  void setClipPath(pf::SharedPath path)
  {
    cgClipPath_ = std::move(path);
    forgetMeasures();
  }
  const pf::SharedPath& cgLayoutPath() const { return cgLayoutPath_; }
  void setLayoutPath(pf::SharedPath path) { cgLayoutPath_ = std::move(path); }
  // Moves the clip path and the pivot by (dx, dy). Logged and ignored without a clip path.
  void transformClippingMaskOffsetX(double dx, double dy);
  // Scales the clip path about the pivot. Logged and ignored without a clip path.
  void transformClippingMaskScaleX(double sx, double sy);
  // Turns the clip path about the pivot. Logged and ignored without a clip path.
  void transformClippingMaskRotate(double degrees);

  // Style reaches every child; the group's own colour and opacity fields are not changed.
  std::optional<pf::Color> fillColor() const override;
  void setFillColor(std::optional<pf::Color> color) override;
  std::optional<pf::Color> strokeColor() const override;
  void setStrokeColor(std::optional<pf::Color> color) override;
  double fillOpacity() const override;  // 0 without children
  void setFillOpacity(double opacity) override;
  double strokeOpacity() const override;  // 0 without children
  void setStrokeOpacity(double opacity) override;
  void setStrokeWidth(double width) override;
  // These three are also kept in the group's own field.
  void setStrokeEndCap(int cap) override;
  void setStrokeJoints(int joints) override;
  void setBlendMode(int blendMode) override;
  void scaleStrokeWidth(double factor) override;
  void adjustStrokeWidth(double delta) override;
  void adjustFillOpacity(double delta) override;
  void adjustStrokeOpacity(double delta) override;
  void adjustFillColorHue(double hueDelta, double saturationDelta, double brightnessDelta) override;
  void adjustStrokeColorHue(double hueDelta, double saturationDelta, double brightnessDelta) override;
  void setDisregardsVisibility(bool disregards) override;
  void changeNodeHistory(MVNodeHistoryChange& change) override;
  std::optional<std::vector<std::string>> nodeHistoryAtPoint(pf::Point point,
                                                             const pf::AffineTransform& parents = {}) const override;

  // The clip path's box (the layout path's when both are set), the layout path's, or the union
  // of the children's transformed boxes; nullopt without children.
  std::optional<pf::Rect> boundingBoxNested() const override;
  // The clip path's transformed box, else the layout path's, else the children's boxes through
  // the group's transform; nullopt without children. Where the transform only moves, mirrors or
  // turns by quarter turns (every stroke keeps its width), the box of the children kept by a
  // published tree is moved instead of measuring the children again (see markPublished()).
  std::optional<pf::Rect> transformedBoundingBoxNested(const pf::AffineTransform& parents = {}) const override;
  // Says that this tree is handed on and never changed again (a node's output once its
  // parameter holds it, a preview's element): from now on the groups of the tree keep the box of
  // their children once measured, so that the groups that enclose them (each level of a chain of
  // nodes that wrap their input) measure a box of the level below instead of every leaf again.
  // A copy is not published: it may change. Any thread; the mark itself changes nothing drawn.
  void markPublished() const { published_.store(true, std::memory_order_relaxed); }
  bool isPublished() const { return published_.load(std::memory_order_relaxed); }
  // Not meaningful for a group: logs and answers false (use elementAtPoint).
  bool pointInElement(pf::Point point, const pf::AffineTransform& parents = {}) const override;
  // The topmost child hit (the last drawn); with a clip path, only inside the clip, where the
  // group itself answers when no child is hit.
  const MVElement* elementAtPoint(pf::Point point, const pf::AffineTransform& parents = {}) const override;

  void render(ElementRenderer& renderer) const override;
  // Whether the children go to a page that flattens translucency in one group (no group among
  // them, none blended, see pf::DrawingContext::gathersTranslucentDrawings).
  bool gathersTranslucentChildren() const;
  void renderSelection(ElementRenderer& renderer, const MVNodeIDSet& selectedNodeIDs,
                       bool enclosingSelected = false) const override;
  void renderSelectionOutline(ElementRenderer& renderer) const override;
  // A <g> holding the children's text, preceded by a <clipPath> (even-odd rule) that the group
  // refers to when it clips. The root group "Artboard layers" writes its children without a
  // wrapper. Nothing without children. The groups nested inside are walked in this call, not
  // by recursion: a chain of groups of any depth is written on a stack of fixed size.
  void appendSvgString(std::string& text, const pf::AffineTransform& transform, MVSvgWriter& writer) const override;
  void releaseResources() override;

private:
  // The group's own text before its children (the <clipPath> and the opening <g>, nothing for
  // the root group), appended; the transform its children are written under. nullopt, with
  // nothing appended, when the group writes nothing at all (no children, or a transform
  // drawing skips).
  std::optional<pf::AffineTransform> appendSvgOpening(std::string& text, const pf::AffineTransform& transform,
                                                      MVSvgWriter& writer) const;
  // What closes the opening (nothing for the root group).
  void appendSvgClosing(std::string& text) const;
  // The centre of the clip path, else of the layout path; nullopt without either (or with
  // empty ones).
  std::optional<pf::Point> pathCentre() const;
  // The pivot calculation's last step, for a content centre of `centre`.
  void placeArrayPivot(pf::Point centre);

  // Child `index` for changing, copied first where shared, without writing the members'
  // history: for changes that leave every member's history as it is (a cull).
  std::shared_ptr<MVElement> ownedElementAtIndex(long index);
  // Writes the members' history into every member's own (each shared one copied first) and
  // leaves none here.
  void writeMembersHistory();
  // The hit of elementAtPoint(); when a member is hit and `histories` is given, appends the
  // members' histories of the groups from the hit's parent up to here, innermost first.
  const MVElement* hitAtPoint(pf::Point point, const pf::AffineTransform& parents,
                              std::vector<const MVNodeHistoryEntry*>* histories) const;

  // Style setters and adjusters of a group act on every child, copied first where shared.
  template <typename Change>
  void forEachChild(Change change)
  {
    for (long i = 0; i < count(); ++i) {
      change(*mutableElementAtIndex(i));
    }
  }

  // The union of the children's boxes through `transform`; nullopt without children. `keeps`:
  // the group lies in a published tree, where the child groups may keep what they measure.
  std::optional<pf::Rect> childrenBoundingBox(const pf::AffineTransform& transform, bool keeps) const;
  // transformedBoundingBoxNested(), reached from an enclosing group whose tree is published when
  // `keeps` is true.
  std::optional<pf::Rect> boxThrough(const pf::AffineTransform& parents, bool keeps) const;
  // The children's box in the group's own coordinates: the kept one, else measured (and kept
  // when `keeps`); nullopt without children.
  std::optional<pf::Rect> contentBox(bool keeps) const;
  // Culls against the artboard rectangle (root coordinates), or by visibility for nullptr.
  void cullElements(const pf::AffineTransform& parents, const pf::Rect* artboard);
  bool replaceClipPath(const char* operation, const pf::AffineTransform& transform);

  // 1 for a group, 0 for a leaf: what a child adds to childGroups_.
  static long countsAsGroup(const MVElement& child) { return child.asGroup() != nullptr ? 1 : 0; }
  // Recounts childGroups_ after a change of many children (and forgets the measures).
  void countChildGroups();

  // What a measure of the whole tree found (numberOfSubElementsUpTo, drawingSegmentsUpTo),
  // kept while the children stay as they are, so that a tree measured at every level of a
  // chain of nodes that wrap it (a chain of mirrors, each holding the last one's output) is
  // measured once per group instead of once per leaf at every level. Exact when the walk ended
  // within its limit, else a lower bound above that limit. A group forgets them at every change
  // of its own children and when it hands a child out for changing (mutableElementAtIndex), so
  // a change deep in the tree is seen by every group it was taken through, as nodes change
  // members. Measured from any thread: the values are atomic, and two threads that measure at
  // once find the same.
  class Measure {
  public:
    Measure() = default;
    Measure(const Measure& other) { *this = other; }
    Measure& operator=(const Measure& other)
    {
      exact_.store(other.exact_.load(std::memory_order_relaxed), std::memory_order_relaxed);
      atLeast_.store(other.atLeast_.load(std::memory_order_relaxed), std::memory_order_relaxed);
      return *this;
    }
    // The measure up to `limit` (any answer above it meaning "more than `limit`"): the kept
    // one when it answers that, else `walk(limit)`, kept.
    template <typename Walk>
    long long upTo(long long limit, const Walk& walk) const
    {
      const long long exact = exact_.load(std::memory_order_relaxed);
      if (exact >= 0) {
        return exact;
      }
      const long long atLeast = atLeast_.load(std::memory_order_relaxed);
      if (atLeast > limit) {
        return atLeast;
      }
      const long long total = walk(limit);
      (total > limit ? atLeast_ : exact_).store(total, std::memory_order_relaxed);
      return total;
    }
    void forget()
    {
      exact_.store(-1, std::memory_order_relaxed);
      atLeast_.store(-1, std::memory_order_relaxed);
    }

  private:
    mutable std::atomic<long long> exact_{-1};    // -1: unknown
    mutable std::atomic<long long> atLeast_{-1};  // -1: unknown
  };
  // The children's box in the group's own coordinates (contentBox()), kept while the children
  // stay as they are, under the same rules as Measure: forgotten at every change of the group's
  // own children and when it hands a child out for changing. Only a published tree fills it (a
  // group being built may still be changed through a child its builder holds); a copy takes it
  // over, as it shares the children. Read and filled from any thread: one thread writes it (the
  // first to claim it) and readers see it only once it is whole.
  class KeptBox {
  public:
    KeptBox() = default;
    KeptBox(const KeptBox& other) { *this = other; }
    KeptBox& operator=(const KeptBox& other)
    {
      const int state = other.state_.load(std::memory_order_acquire);
      if (state == kKnown) {
        box_ = other.box_;
      }
      state_.store(state == kKnown || state == kNothing ? state : kUnknown, std::memory_order_release);
      return *this;
    }
    // The kept box: nullopt when none is kept, an empty optional inside when the group holds
    // nothing that has a box.
    std::optional<std::optional<pf::Rect>> known() const
    {
      const int state = state_.load(std::memory_order_acquire);
      if (state == kKnown) {
        return std::optional<pf::Rect>(box_);
      }
      if (state == kNothing) {
        return std::optional<pf::Rect>();
      }
      return std::nullopt;
    }
    // Keeps `box` unless another thread is keeping one (it finds the same).
    void keep(const std::optional<pf::Rect>& box) const
    {
      int expected = kUnknown;
      if (!state_.compare_exchange_strong(expected, kWriting, std::memory_order_acq_rel)) {
        return;
      }
      if (box) {
        box_ = *box;
      }
      state_.store(box ? kKnown : kNothing, std::memory_order_release);
    }
    // Only by the group's sole owner, while nobody reads it.
    void forget() { state_.store(kUnknown, std::memory_order_relaxed); }

  private:
    static constexpr int kUnknown = 0;
    static constexpr int kWriting = 1;
    static constexpr int kNothing = 2;
    static constexpr int kKnown = 3;
    mutable std::atomic<int> state_{kUnknown};
    mutable pf::Rect box_;  // written once by the thread that claimed the state
  };
  void forgetMeasures()
  {
    leaves_.forget();
    segments_.forget();
    contentBox_.forget();
  }
  long numberOfSubElementsWalk(long limit) const;
  long long drawingSegmentsWalk(long long limit) const;

  ElementArray elementArray_;
  // IDs appended to every member's history after its own (see the class comment); nullptr:
  // none. Shared with copies, never changed once made.
  MVNodeHistory membersHistory_;
  // Children that are groups themselves, kept as children come and go: a leaf counts one in
  // numberOfSubElements, so a group of leaves (an artboard layer of many shapes) answers
  // without reading its children again.
  long childGroups_ = 0;
  Measure leaves_;    // numberOfSubElementsUpTo
  Measure segments_;  // drawingSegmentsUpTo
  KeptBox contentBox_;
  // See markPublished(); never copied.
  mutable std::atomic<bool> published_{false};
  pf::SharedPath cgClipPath_;
  pf::SharedPath cgLayoutPath_;
};

/*
 * Ties a node to a box widget that can come and go. makeView builds the widget through the maker.
 * dropView measures it, keeps its origin, detaches the adapters of the node's rows and sockets and
 * removes it. The destructor deletes or removes whatever widget is left. Without a widget,
 * frameOrigin and frameSize answer from origin_, the editor's kept size or shape_, and the calls
 * that act on the widget do nothing.
 */
#include "MorvNode/Editor/MVNodeViewAdapter.h"

#include <cmath>
#include <limits>

#include "MorvNode/Editor/NodeViewEditorView.h"
#include "MorvNode/Inspector/MVParameterSocketView.h"
#include "MorvNode/Inspector/MVParameterSocketViewAdapter.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"

MVNodeViewAdapter::~MVNodeViewAdapter()
{
  if (view_ == nullptr) {
    return;
  }
  // Nothing else would free a parentless widget, so it is deleted here; a placed widget goes
  // through remove() so that its canvas lets it go.
  if (view_->parentWidget() == nullptr && !view_->isRemoved()) {
    delete view_.data();  // never placed on a canvas
    return;
  }
  view_->remove();
}

MVNodeView* MVNodeViewAdapter::makeView()
{
  // While view_ guards a live widget, that widget is returned; once it is destroyed the QPointer
  // reads null and the maker runs again.
  if (view_ == nullptr && maker_) {
    view_ = maker_();
  }
  return view_.data();
}

void MVNodeViewAdapter::measureShape(const MVNode& node)
{
  if (view_ == nullptr || view_->hasDeferredRows()) {
    return;  // a box without its rows shows the kept shape, not one of its own
  }
  // Socket centres are kept relative to the widget's position, so a centre at (130, 245) in a box
  // at (100, 200) is stored as (30, 45).
  const QPointF origin(view_->pos());
  const double none = std::numeric_limits<double>::quiet_NaN();
  auto centres = [&](const MVParameterSocketList& sockets) {
    std::vector<QPointF> points;
    points.reserve(sockets.size());
    for (const auto& socket : sockets) {
      const auto* adapter = dynamic_cast<const MVParameterSocketViewAdapter*>(socket->socketView());
      const MVParameterSocketView* marker = adapter != nullptr ? adapter->view() : nullptr;
      // A socket without this kind of adapter, without a marker, or with its marker hidden gets a
      // NaN point, so each socket keeps its slot by index.
      points.push_back(marker != nullptr && marker->isShownOnNode() ? marker->socketCenterInEditorView() - origin
                                                                     : QPointF(none, none));
    }
    return points;
  };
  MVNodeViewShape shape;
  shape.size = pf::Size(view_->width(), view_->height());
  shape.inputs.reserve(node.parameters().size());
  shape.outputs.reserve(node.parameters().size());
  for (const auto& parameter : node.parameters()) {
    shape.inputs.push_back(centres(parameter->inputSockets()));
    shape.outputs.push_back(centres(parameter->outputSockets()));
  }
  shape.key = MVNodeViewShape::keyOf(node);
  shape_ = std::move(shape);
  // Each measurement raises the revision that KeptFrameSize records, so a size kept against an
  // older shape can be told apart.
  ++shapeRevision_;
}

void MVNodeViewAdapter::dropView(MVNode& node)
{
  if (view_ == nullptr) {
    return;
  }
  // Measured while the widget and its socket markers still exist; the loop below clears them.
  measureShape(node);
  origin_ = frameOrigin();
  // The rows and socket markers go with the widget; their adapters go now, so that the next
  // widget builds them anew.
  for (const auto& parameter : node.parameters()) {
    for (const auto& socket : parameter->inputSockets()) {
      socket->setSocketView(nullptr);
    }
    for (const auto& socket : parameter->outputSockets()) {
      socket->setSocketView(nullptr);
    }
    parameter->setParameterView(nullptr);
  }
  MVNodeView* view = view_.data();
  // view_ is cleared before remove(), so from here on the adapter has no widget and frameOrigin
  // answers with the origin_ just taken.
  view_.clear();
  view->remove();
}

void MVNodeViewAdapter::setNeedsLayout()
{
  if (view_ != nullptr) {
    markNeedsLayout();
  }
}

void MVNodeViewAdapter::remove()
{
  if (view_ != nullptr) {
    view_->remove();
  }
}

void MVNodeViewAdapter::menuRename()
{
  if (view_ != nullptr) {
    view_->menuRename();
  }
}

void MVNodeViewAdapter::refreshGraphicsPreviews()
{
  if (view_ != nullptr) {
    view_->refreshGraphicsPreviews();
  }
}

void MVNodeViewAdapter::initParameterInterface()
{
  if (view_ != nullptr) {
    view_->initParameterInterface();
  }
}

pf::Point MVNodeViewAdapter::frameOrigin() const
{
  // A widget not yet placed on a canvas has no place of its own.
  if (view_ == nullptr || view_->isRemoved() || view_->parentWidget() == nullptr) {
    return origin_;
  }
  const QPoint origin = view_->pos();
  // With an editor, the canvas point is converted to model coordinates; without one, the two are
  // taken as equal.
  if (const NodeViewEditorView* editor = view_->nodeEditorView()) {
    return editor->modelPointFromCanvas(QPointF(origin));
  }
  return pf::Point(origin.x(), origin.y());
}

void MVNodeViewAdapter::moveFrameTo(pf::Point origin)
{
  origin_ = origin;
  // origin_ is set first, so a box without a live widget still moves.
  if (view_ == nullptr || view_->isRemoved()) {
    return;
  }
  if (const NodeViewEditorView* editor = view_->nodeEditorView()) {
    view_->move(editor->canvasPointFromModel(origin).toPoint());
  } else {
    // Rounded to the nearest point: (10.5, -2.4) becomes (11, -2).
    view_->move(QPoint(static_cast<int>(std::lround(origin.x)), static_cast<int>(std::lround(origin.y))));
  }
}

void MVNodeViewAdapter::setFrameOrigin(pf::Point origin)
{
  moveFrameTo(origin);
  // The widget's own editor wins; editor_ covers a box that has no widget.
  NodeViewEditorView* editor = view_ != nullptr && view_->nodeEditorView() != nullptr ? view_->nodeEditorView() : editor_;
  // With a node known, only that node is reported moved; otherwise the editor hears of a general
  // change.
  if (editor != nullptr && node_ != nullptr) {
    editor->nodeMoved(*node_);
  } else if (editor != nullptr) {
    editor->nodesChanged();
  }
}

pf::Size MVNodeViewAdapter::frameSize() const
{
  // The live widget's size comes first, then the size the editor keeps for the node, then the size
  // of the last measured shape.
  if (view_ != nullptr && !view_->isRemoved()) {
    return pf::Size(view_->width(), view_->height());
  }
  if (editor_ != nullptr && node_ != nullptr) {
    return editor_->keptFrameSize(*node_);
  }
  return shape_.size;
}

void MVNodeViewAdapter::setFrameSize(pf::Size size)
{
  // With no live widget the size is not applied, but the editor is still told.
  if (view_ != nullptr && !view_->isRemoved()) {
    view_->resize(static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
  }
  NodeViewEditorView* editor = view_ != nullptr && view_->nodeEditorView() != nullptr ? view_->nodeEditorView() : editor_;
  if (editor != nullptr) {
    editor->nodesChanged();
  }
}

void MVNodeViewAdapter::layoutNow()
{
  if (view_ != nullptr) {
    view_->layoutNode();
  }
}

/*
 * Draws a shape layer's path, fill first and stroke second, and decides whether the layer is only
 * an opaque fill. The path is shared between layers and never null. Stroke settings sit in a
 * record that editableStroke() creates on the first stroke setter, while stroke() returns one
 * shared default when none exists.
 */
#include "Shared/SVG/ODSVGShapeLayer.h"

#include <algorithm>

#include "Platform/DrawingContext.h"
#include "Shared/SVG/ODSVGStrokeLayer.h"

ODSVGShapeLayer::ODSVGShapeLayer() : fillColor_(pf::Color::black())
{
  // One empty path shared by every new layer keeps path_ non-null without an allocation per shape.
  static const auto kEmpty = std::make_shared<const pf::Path>();
  path_ = kEmpty;
}

const ODSVGShapeLayer::Stroke& ODSVGShapeLayer::stroke() const
{
  // No colour here, so a layer without a stroke record reports no stroke colour.
  static const Stroke kNone;
  return stroke_ ? *stroke_ : kNone;
}

ODSVGShapeLayer::Stroke& ODSVGShapeLayer::editableStroke()
{
  if (!stroke_) {
    stroke_ = std::make_unique<Stroke>();
  }
  return *stroke_;
}

namespace {

// A stroke layer that paints nothing: a clear colour (stroke="none" gives one), no width, or none
// shown. Drawing programs write stroke:none in the style of every filled shape.
bool paintsNoStroke(const ODSVGLayer& layer)
{
  const auto* stroke = dynamic_cast<const ODSVGStrokeLayer*>(&layer);
  if (!stroke || !stroke->sublayers().empty() || stroke->mask() || stroke->maskingLayer()) {
    return false;
  }
  const std::optional<pf::Color>& color = stroke->strokeColor();
  // Each test is written as !(x > 0) so that a NaN opacity, alpha or width also counts as painting
  // nothing.
  return stroke->isHidden() || !(stroke->opacity() > 0.0) || !color || !(color->alpha() > 0.0) ||
         !(stroke->lineWidth() > 0.0);
}

}  // namespace

bool ODSVGShapeLayer::isClipShape() const
{
  // all_of holds for a layer with no sublayers, so a lone opaque, unblended, unstroked fill
  // qualifies.
  return std::all_of(sublayers().begin(), sublayers().end(),
                     [](const std::shared_ptr<ODSVGLayer>& sublayer) { return paintsNoStroke(*sublayer); }) &&
         !mask() && !maskingLayer() && !isHidden() && opacity() >= 1.0 && blendingMode() == 0 && fillColor_ &&
         fillColor_->alpha() >= 1.0 && !strokeColor();
}

void ODSVGShapeLayer::drawInContext(pf::DrawingContext& context) const
{
  if (path_->isEmpty()) {
    return;
  }
  // Fill first, so the stroke lies over it.
  if (fillColor_ && fillColor_->alpha() > 0.0) {
    context.setFillColor(*fillColor_);
    context.fillPath(*path_, fillRule_);
  }
  const Stroke& stroke = this->stroke();
  if (stroke.color && stroke.color->alpha() > 0.0 && stroke.lineWidth > 0.0) {
    context.setStrokeColor(*stroke.color);
    context.setStrokeStyle(pf::StrokeStyle{stroke.lineWidth, stroke.lineCap, stroke.lineJoin, stroke.miterLimit});
    context.setLineDash(stroke.lineDashPattern, stroke.lineDashPhase);
    context.strokePath(*path_);
  }
}

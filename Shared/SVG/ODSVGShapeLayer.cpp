#include "Shared/SVG/ODSVGShapeLayer.h"

#include "Platform/DrawingContext.h"

ODSVGShapeLayer::ODSVGShapeLayer() : fillColor_(pf::Color::black())
{
  static const auto kEmpty = std::make_shared<const pf::Path>();
  path_ = kEmpty;
}

const ODSVGShapeLayer::Stroke& ODSVGShapeLayer::stroke() const
{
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

bool ODSVGShapeLayer::isClipShape() const
{
  return sublayers().empty() && !mask() && !maskingLayer() && !isHidden() && opacity() >= 1.0 && blendingMode() == 0 &&
         fillColor_ && fillColor_->alpha() >= 1.0 && !strokeColor();
}

void ODSVGShapeLayer::drawInContext(pf::DrawingContext& context) const
{
  if (path_->isEmpty()) {
    return;
  }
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

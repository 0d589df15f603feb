/*
 * Draws a layer tree through pf::DrawingContext. renderLayer walks the tree depth first: each
 * layer is placed by its geometry transform under a StateGuard, gets its opacity as an alpha
 * multiplier or a transparency group, and may be masked. renderLayerContent paints a shape's fill
 * and then its stroke. Masks come from newMaskedImageForLayer, which measures the mask tree with
 * findFrameForLayer, draws it with renderLayer into an offscreen bitmap of scale times backing
 * scale pixels per unit, and turns that bitmap into an AlphaMask. The group calls must nest in
 * order: begin group, draw, begin mask, paint mask, end group.
 */
#include "Shared/SVG/ODSVGCairoRenderer.h"

#include <cmath>
#include <typeinfo>
#include <vector>

#include "Platform/AffineTransform.h"
#include "Platform/Bitmap.h"
#include "Platform/DrawingContext.h"
#include "Platform/Numbers.h"
#include "Platform/Surface.h"
#include "Shared/SVG/ODSVGGradientLayer.h"
#include "Shared/SVG/ODSVGLayer.h"
#include "Shared/SVG/ODSVGShapeLayer.h"
#include "Shared/SVG/ODSVGStrokeLayer.h"

namespace {

// Draws a gradient layer (cut to its own mask) placed in the current space.
void renderGradient(const ODSVGGradientLayer& gradient, pf::DrawingContext& context)
{
  // A placement that is not finite or cannot be inverted, such as one with a zero scale, leaves
  // the gradient undrawn.
  const pf::AffineTransform placement = gradient.geometryTransform();
  if (!placement.isFiniteAndInvertible()) {
    return;
  }
  // Restores the transform when the function returns, so the gradient's placement does not carry
  // over to the caller's stroke or fill.
  const pf::DrawingContext::StateGuard guard(context);
  // concat can fail; the gradient is drawn only when the placement was applied.
  if (context.concat(placement)) {
    gradient.renderInContext(context);
  }
}

// Bounding box of two rectangles, where an empty optional counts as nothing: nullopt with
// (5,5,10,10) gives (5,5,10,10); (0,0,10,10) with (5,5,10,10) gives (0,0,15,15).
pf::Rect unite(const std::optional<pf::Rect>& rect, const pf::Rect& other)
{
  if (!rect) {
    return other;
  }
  const double minX = std::min(rect->minX(), other.minX());
  const double minY = std::min(rect->minY(), other.minY());
  const double maxX = std::max(rect->maxX(), other.maxX());
  const double maxY = std::max(rect->maxY(), other.maxY());
  return pf::Rect(minX, minY, maxX - minX, maxY - minY);
}

}  // namespace

void ODSVGCairoRenderer::renderLayer(const ODSVGLayer& layer, pf::DrawingContext& context) const
{
  // A hidden layer returns before its sublayers are visited, so the whole subtree disappears.
  if (layer.isHidden()) {
    return;
  }
  // Drawn by the shape layer that owns them.
  if (typeid(layer) == typeid(ODSVGStrokeLayer) || typeid(layer) == typeid(ODSVGGradientLayer)) {
    return;
  }
  const pf::AffineTransform placement = layer.geometryTransform();
  if (!placement.isFiniteAndInvertible()) {
    return;
  }
  // Every return below goes through this guard, which restores the transform, alpha and clip that
  // were changed for this layer.
  const pf::DrawingContext::StateGuard guard(context);
  if (!context.concat(placement)) {
    return;
  }
  const double opacity = std::clamp(layer.opacity(), 0.0, 1.0);
  // With sublayers, opacity 0.5 composites the layer and its children once as a whole. A leaf only
  // scales the inherited alpha: 0.8 times 0.5 gives 0.4.
  const bool grouped = opacity < 1.0 && !layer.sublayers().empty();
  if (grouped) {
    // Clear beyond what the layer draws, where it composites to nothing: cut to that area.
    ODSVGLayer::clipToDrawnArea(context, ODSVGLayer::contentArea(layer));
    context.beginTransparencyGroup();
  } else {
    context.setAlpha(context.alpha() * opacity);
  }
  std::optional<pf::AlphaMask> mask;
  pf::Rect maskRect;
  if (layer.mask()) {
    // Fills maskRect with the mask tree's frame in this layer's space; the mask is painted back
    // into that rectangle below.
    mask = newMaskedImageForLayer(*layer.mask(), maskRect, layer.masksByLuminance());
    if (!mask) {
      // A mask that covers nothing shows nothing.
      if (grouped) {
        // The transparency group was already begun, so it must be closed before this early return;
        // the guard restores state but does not end groups.
        context.endTransparencyGroup(opacity);
      }
      return;
    }
    // The mask's bitmap covers its rectangle only: the groups need no more.
    ODSVGLayer::clipToDrawnArea(context, maskRect);
    // Begun after the transparency group and ended before it, so the masked group nests inside it.
    context.beginMaskedGroup();
  }
  // The layer's own content is drawn before its sublayers, so the sublayers paint over it.
  renderLayerContent(layer, context);
  for (const std::shared_ptr<ODSVGLayer>& sublayer : layer.sublayers()) {
    renderLayer(*sublayer, context);
  }
  if (mask) {
    // The mask is painted after all of the content; ending the masked group composites that
    // content through the mask.
    context.beginMask();
    mask->paint(context, maskRect);
    context.endMaskedGroup();
  }
  if (grouped) {
    context.endTransparencyGroup(opacity);
  }
}

void ODSVGCairoRenderer::renderLayerContent(const ODSVGLayer& layer, pf::DrawingContext& context) const
{
  // Only exact ODSVGShapeLayer instances have content; every other layer type draws nothing here.
  if (typeid(layer) != typeid(ODSVGShapeLayer)) {
    return;
  }
  const auto& shape = static_cast<const ODSVGShapeLayer&>(layer);
  {
    // Limits the clip to the fill, so the stroke that follows is not cut to the path's interior.
    const pf::DrawingContext::StateGuard fill(context);
    // Both the gradient and the plain colour are cut to the path. A gradient fills the whole clip,
    // and a fill with neither a gradient nor a colour paints nothing.
    context.clipToPath(shape.path(), shape.fillRule());
    if (const ODSVGGradientLayer* gradient = shape.gradientFillLayer()) {
      renderGradient(*gradient, context);
    } else if (shape.fillColor()) {
      context.setFillColor(*shape.fillColor());
      context.fillPath(shape.path(), shape.fillRule());
    }
  }
  const ODSVGStrokeLayer* stroke = shape.strokeLayer();
  if (!stroke) {
    return;
  }
  // Keeps the stroke's alpha, line style and colour from outliving this call.
  const pf::DrawingContext::StateGuard strokeState(context);
  if (const ODSVGGradientLayer* gradient = shape.gradientStrokeLayer()) {
    // The gradient cut to the stroke, which is the gradient layer's mask.
    renderGradient(*gradient, context);
    return;
  }
  // The stroke layer of a pattern stroke is only its cut-out, drawn black.
  if (shape.patternStrokeLayer() || !stroke->strokeColor() || !(stroke->lineWidth() > 0.0)) {
    return;
  }
  // Stroke opacity, clamped to 0..1, multiplies the alpha already in force, which includes the
  // layer's own opacity when it was not grouped.
  context.setAlpha(context.alpha() * std::clamp(stroke->opacity(), 0.0, 1.0));
  context.setLineCap(lineCapFromLayer(*stroke));
  context.setLineJoin(lineJoinFromLayer(*stroke));
  context.setMiterLimit(stroke->miterLimit());
  std::vector<double> dashes;
  for (const double length : stroke->lineDashPattern()) {
    dashes.push_back(static_cast<float>(length));
  }
  context.setLineDash(dashes, stroke->lineDashPhase());
  context.setLineWidth(stroke->lineWidth());
  context.setStrokeColor(*stroke->strokeColor());
  // Strokes the stroke layer's own path, not the shape's path.
  context.strokePath(stroke->path());
}

pf::LineJoin ODSVGCairoRenderer::lineJoinFromLayer(const ODSVGShapeLayer& layer)
{
  // Round falls through to the final return, which also catches any value outside the listed
  // cases.
  switch (layer.lineJoin()) {
    case pf::LineJoin::Bevel:
      return pf::LineJoin::Bevel;
    case pf::LineJoin::Miter:
      return pf::LineJoin::Miter;
    case pf::LineJoin::Round:
      break;
  }
  return pf::LineJoin::Round;
}

pf::LineCap ODSVGCairoRenderer::lineCapFromLayer(const ODSVGShapeLayer& layer)
{
  // Square falls through to the final return, which also catches any value outside the listed
  // cases.
  switch (layer.lineCap()) {
    case pf::LineCap::Butt:
      return pf::LineCap::Butt;
    case pf::LineCap::Round:
      return pf::LineCap::Round;
    case pf::LineCap::Square:
      break;
  }
  return pf::LineCap::Square;
}

std::optional<pf::Rect> ODSVGCairoRenderer::findFrameForLayer(const ODSVGLayer& layer)
{
  std::optional<pf::Rect> rect;
  // Starting from the layer's own geometry puts the result in the superlayer's space, not in the
  // layer's bounds space.
  recursivelyFindFrameForLayer(layer, layer.geometryTransform(), rect);
  return rect;
}

void ODSVGCairoRenderer::recursivelyFindFrameForLayer(const ODSVGLayer& layer, const pf::AffineTransform& toRoot,
                                                      std::optional<pf::Rect>& rect)
{
  pf::Rect bounds = layer.bounds();
  if (const auto* shape = dynamic_cast<const ODSVGShapeLayer*>(&layer)) {
    if (const ODSVGStrokeLayer* stroke = shape->strokeLayer()) {
      // The full line width is added on every side, and a non-finite width adds nothing: bounds
      // (0,0,10,10) with width 2 become (-2,-2,14,14).
      const double outset = std::isfinite(stroke->lineWidth()) ? stroke->lineWidth() : 0.0;
      bounds = pf::Rect(bounds.origin.x - outset, bounds.origin.y - outset, bounds.size.width + 2 * outset,
                        bounds.size.height + 2 * outset);
    }
  }
  if (bounds.size.width != 0.0 || bounds.size.height != 0.0) {
    const pf::Rect frame = toRoot.apply(bounds);
    // A frame that is not finite after transforming is left out of the union.
    if (frame.isFinite()) {
      rect = unite(rect, frame);
    }
  }
  for (const std::shared_ptr<ODSVGLayer>& sublayer : layer.sublayers()) {
    // Each level adds the sublayer's geometry to the accumulated transform, so frames at any depth
    // land in the same space.
    recursivelyFindFrameForLayer(*sublayer, toRoot.concatenated(sublayer->geometryTransform()), rect);
  }
}

std::optional<pf::AlphaMask> ODSVGCairoRenderer::newMaskedImageForLayer(const ODSVGLayer& layer, pf::Rect& proposedRect,
                                                                        bool byLuminance) const
{
  const std::optional<pf::Rect> frame = findFrameForLayer(layer);
  if (!frame) {
    // No frame means no mask; renderLayer then draws nothing for the masked layer.
    return std::nullopt;
  }
  proposedRect = *frame;
  // Pixels per unit: scale 2 and backing scale 2 turn a 50 by 25 frame into a 200 by 100 bitmap.
  const double pixelScale = scale_ * backingScale_;
  const int width = pf::saturatingCast<int>(frame->size.width * pixelScale);
  const int height = pf::saturatingCast<int>(frame->size.height * pixelScale);
  if (!pf::Bitmap::isAllowedSize(width, height)) {
    return std::nullopt;
  }
  std::optional<pf::Surface> surface = pf::Surface::bitmap(width, height);
  if (!surface) {
    return std::nullopt;
  }
  {
    pf::DrawingContext context(*surface);
    // The bitmap covers the frame: its corner is the frame's origin.
    context.scale(width / frame->size.width, height / frame->size.height);
    // Applied after the scale, so the frame's origin lands on the bitmap's corner.
    context.translate(-frame->origin.x, -frame->origin.y);
    // Recurses through renderLayer, so masks inside the mask tree are built the same way. The
    // block ends the context before the bitmap is taken.
    renderLayer(layer, context);
  }
  std::optional<pf::Bitmap> bitmap = std::move(*surface).takeBitmap();
  if (!bitmap) {
    return std::nullopt;
  }
  // Luminance reads grey levels as coverage; fromAlpha reads only the alpha channel.
  return byLuminance ? pf::AlphaMask::fromLuminance(*bitmap) : pf::AlphaMask::fromAlpha(*bitmap);
}

pf::Rect ODSVGCairoRenderer::convertLayerFrame(const pf::Rect& rect)
{
  return pf::Rect(0.0, 0.0, std::abs(rect.origin.x - rect.size.width), std::abs(rect.origin.y - rect.size.height));
}

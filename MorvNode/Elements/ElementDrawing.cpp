/*
 * Shared helpers the element classes call while drawing. They fetch the context from the renderer
 * and apply and check an element's transform. They also work out where a leaf lands in device
 * space and whether it falls outside the renderer's area, and turn element codes for blend mode,
 * cap and join into context settings. Strokes are drawn with the transformation reset to the
 * identity, so widths are device units, and strokeOutset uses the same clamp of the width that the
 * stroke itself uses.
 */
#include "MorvNode/Elements/ElementDrawing.h"

#include <algorithm>
#include <cmath>

#include "MorvNode/Elements/ElementRenderer.h"
#include "MorvNode/Elements/MVElement.h"
#include "Platform/BlendMode.h"
#include "Platform/DrawingContext.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// Cairo's miter limit unless a pass sets another (bitmap passes do not).
constexpr double kDefaultMiterLimit = 10;

}  // namespace

namespace elementdrawing {

pf::DrawingContext* renderingContextFor(const MVElement& element, ElementRenderer& renderer)
{
  if (element.hasReleasedResources()) {
    FeedbackManager::log("Warning, tried to render released element %@, rendererObject: %@", element.description(),
                         renderer.description());
    return nullptr;
  }
  return renderer.renderingContext();
}

bool concatElementTransform(pf::DrawingContext& context, const pf::AffineTransform& transform,
                            ElementRenderer& renderer)
{
  if (transform.isIdentity()) {
    return true;
  }
  // The product, not the element's transform alone, is what gets checked: a finite element
  // transform under a huge enclosing scale can still overflow or become singular.
  const pf::AffineTransform product = context.transform().concatenated(transform);
  // Checked here, silently, so that a broken element does not write a line per frame; the
  // renderer reports the count.
  if (!product.isFiniteAndInvertible() || !context.setTransform(product)) {
    renderer.elementSkipped();
    return false;
  }
  return true;
}

std::optional<DevicePlacement> devicePlacement(const pf::AffineTransform& parents, const pf::AffineTransform& transform,
                                               const pf::Rect& box, double outset)
{
  const pf::AffineTransform product = parents.concatenated(transform);
  // An element the drawing code would skip (and count as skipped) is left to it.
  if (!product.isFiniteAndInvertible() || !std::isfinite(outset)) {
    return std::nullopt;
  }
  // A negative inset grows the rect on every side: a device box 10 by 10 with an outset of 6
  // becomes 22 by 22, centred on the same point.
  const pf::Rect device = box.applying(product).insetBy(-outset, -outset);
  if (!device.isFinite()) {
    return std::nullopt;
  }
  return DevicePlacement{product, device};
}

bool outsideDrawingArea(const pf::Rect& box, const ElementRenderer& renderer)
{
  const pf::Rect* area = renderer.drawingArea();
  // No area means the renderer fills all of device space, so no box can lie outside it.
  return area != nullptr && outsideArea(box, *area);
}

bool outsideArea(const pf::Rect& box, const pf::Rect& area)
{
  // The comparisons are strict: a box whose maxX equals the area's minX touches the area and
  // counts as inside.
  return box.maxX() < area.minX() || box.minX() > area.maxX() || box.maxY() < area.minY() || box.minY() > area.maxY();
}

double strokeOutset(double width)
{
  // Width 4 gives 4 / 2 * 10 + 1 = 21. Infinity is clamped first, giving 262144 / 2 * 10 + 1 =
  // 1310721. NaN fails the test against 0 and gives 1, like no stroke.
  return width > 0 ? std::min(width, kMaxDeviceLineWidth) / 2 * kDefaultMiterLimit + 1 : 1.0;
}

void setContextBlendMode(pf::DrawingContext& context, int blendModeCode)
{
  // A code without a mode (nullopt) leaves whatever blend mode the context already has.
  if (const std::optional<pf::BlendMode> mode = pf::blendModeForElementCode(blendModeCode)) {
    context.setBlendMode(*mode);
  }
}

std::optional<pf::LineCap> lineCap(int code)
{
  switch (code) {
  case 0:
    return pf::LineCap::Butt;
  case 1:
    return pf::LineCap::Square;
  case 2:
    return pf::LineCap::Round;
  default:
    return std::nullopt;
  }
}

std::optional<pf::LineJoin> lineJoin(int code)
{
  switch (code) {
  case 0:
    return pf::LineJoin::Miter;
  case 1:
    return pf::LineJoin::Round;
  case 2:
    return pf::LineJoin::Bevel;
  default:
    return std::nullopt;
  }
}

void strokeCurrentPathInDeviceSpace(pf::DrawingContext& context, const std::optional<pf::Color>& color,
                                    double opacity, double width, int capCode, int joinCode)
{
  // Saved so the element's transformation can be put back after the stroke; only the stroke is
  // drawn under the identity.
  const pf::AffineTransform elementTransform = context.transform();
  context.setTransform(pf::AffineTransform::identity());
  const pf::Color rgb = color.value_or(pf::Color::black());
  context.setStrokeColor(rgb.red(), rgb.green(), rgb.blue(), opacity);
  // NaN fails the test against 0 and so strokes with 0, the same clamp strokeOutset assumes.
  context.setLineWidth(width > 0 ? std::min(width, kMaxDeviceLineWidth) : 0.0);
  if (const std::optional<pf::LineCap> cap = lineCap(capCode)) {
    context.setLineCap(*cap);
  }
  if (const std::optional<pf::LineJoin> join = lineJoin(joinCode)) {
    context.setLineJoin(*join);
  }
  context.stroke();
  // Restored so that anything the element draws after the stroke still lands under its own
  // transform.
  context.setTransform(elementTransform);
}

void setFillColor(pf::DrawingContext& context, const std::optional<pf::Color>& color, double alpha)
{
  const pf::Color rgb = color.value_or(pf::Color::black());
  context.setFillColor(rgb.red(), rgb.green(), rgb.blue(), alpha);
}

}  // namespace elementdrawing

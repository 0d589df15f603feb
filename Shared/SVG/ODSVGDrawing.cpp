/*
 * Turns a parsed document into a drawing that many threads can share. fromDocument fits the
 * standardized view box onto a page of the same size and fetches the layer tree, refusing either
 * failure with a log line. It then walks the whole tree once so that caches layers would otherwise
 * fill during drawing are filled now. drawPage only reads the layers, within a saved context
 * state.
 */
#include "Shared/SVG/ODSVGDrawing.h"

#include "Platform/DrawingContext.h"
#include "Platform/Log.h"
#include "Shared/SVG/ODSVGGradient.h"
#include "Shared/SVG/ODSVGGradientLayer.h"
#include "Shared/SVG/ODSVGLayer.h"
#include "Shared/SVG/ODSVGPatternLayer.h"

// Key is empty and defined only in this file, so no other file can build one, which means the
// public constructor cannot be called from outside fromDocument.
struct ODSVGDrawing::Key {};

namespace {

// Makes the caches that layers fill on first drawing (a gradient's colour ramp), so that drawing
// afterwards only reads: masks, set-aside masks and pattern tiles included.
void prepareForSharedDrawing(const ODSVGLayer& layer)
{
  // The gradient returned here is thrown away; the call is made for its side effect of building
  // the colour ramp now.
  if (const auto* gradient = dynamic_cast<const ODSVGGradientLayer*>(&layer); gradient && gradient->gradient()) {
    (void)gradient->gradient()->CGGradient();
  }
  if (const auto* pattern = dynamic_cast<const ODSVGPatternLayer*>(&layer); pattern && pattern->pattern()) {
    prepareForSharedDrawing(*pattern->pattern());
  }
  // Masks and masking layers are separate trees that do not appear among the sublayers, so they
  // are walked on their own.
  for (const std::shared_ptr<ODSVGLayer>& extra : {layer.mask(), layer.maskingLayer()}) {
    if (extra) {
      prepareForSharedDrawing(*extra);
    }
  }
  for (const std::shared_ptr<ODSVGLayer>& sublayer : layer.sublayers()) {
    prepareForSharedDrawing(*sublayer);
  }
}

}  // namespace

std::shared_ptr<const ODSVGDrawing> ODSVGDrawing::fromDocument(ODSVG& svg)
{
  const std::string name = svg.identifier().value_or("ODSVG");
  const pf::Rect viewBox = svg.viewBox().standardized();
  const std::optional<ODSVG::Placement> placement =
      ODSVG::placementInRect(svg.viewBox(), svg.proposedViewSize(), viewBox);
  if (!placement) {
    pf::log("Error, ODSVG could not place svg %@ on a page of its view box %@", name, svg.viewBox().description());
    return nullptr;
  }
  std::shared_ptr<const ODSVGLayer> root = svg.layer();
  if (!root) {
    pf::log("Error, ODSVG has no layers to draw of svg %@", name);
    return nullptr;
  }
  // The walk happens before the drawing is shared, so later draws on several threads never write
  // to a cache.
  prepareForSharedDrawing(*root);
  return std::make_shared<const ODSVGDrawing>(Key{}, std::move(root), viewBox, *placement);
}

ODSVGDrawing::ODSVGDrawing(const Key&, std::shared_ptr<const ODSVGLayer> root, const pf::Rect& viewBox,
                           const ODSVG::Placement& placement)
    : root_(std::move(root)), viewBox_(viewBox), placement_(placement)
{
}

void ODSVGDrawing::drawPage(pf::DrawingContext& context) const
{
  // The guard restores the context on return, so the translation below does not leak into the
  // caller's drawing.
  const pf::DrawingContext::StateGuard guard(context);
  // The page's top-left corner is the view box's origin.
  if (context.translate(-viewBox_.origin.x, -viewBox_.origin.y)) {
    ODSVG::drawLayerTree(context, *root_, viewBox_, placement_, true);
  }
}

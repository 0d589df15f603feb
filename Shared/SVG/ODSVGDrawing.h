#pragma once

#include <memory>

#include "Platform/Rect.h"
#include "Platform/VectorDrawing.h"
#include "Shared/SVG/ODSVG.h"

class ODSVGLayer;

// A parsed SVG document's picture as an image's vector drawing: the document's layer tree, its
// view box and its placement, drawn straight into the context (no PDF, no second reader). The
// page is the view box, drawn as ODSVG::PDFData draws the document onto its page.
//
// The drawing owns the layer tree, never changes it and draws it without a lock, so any number
// of readers (the preview, the box's preview, the thumbnail, exports) share one drawing and may
// draw it on their threads at once. The parsed node tree is not kept: once the document object
// goes, only the layers remain.
class ODSVGDrawing : public pf::VectorDrawing {
public:
  // The document's picture, its layer tree built now when it is absent; nullptr (logged) for a
  // document without layers or whose view box cannot be drawn onto a page.
  static std::shared_ptr<const ODSVGDrawing> fromDocument(ODSVG& svg);

  struct Key;  // only fromDocument makes drawings
  ODSVGDrawing(const Key&, std::shared_ptr<const ODSVGLayer> root, const pf::Rect& viewBox,
               const ODSVG::Placement& placement);

  pf::Size pageSize() const override { return viewBox_.size; }
  void drawPage(pf::DrawingContext& context) const override;
  const ODSVGLayer& rootLayer() const { return *root_; }

private:
  std::shared_ptr<const ODSVGLayer> root_;  // never null
  pf::Rect viewBox_;                        // standardized
  ODSVG::Placement placement_;              // of the view box onto the page at its origin
};

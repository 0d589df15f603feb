#pragma once

#include "Platform/Size.h"

namespace pf {

class DrawingContext;

// Vector artwork that draws itself, kept as what draws it (a parsed SVG document's layer tree)
// instead of as the file of another format that some reader would have to draw again. An image
// holds one as a representation (Image::VectorDrawingRepresentation).
//
// Immutable once made and shared as std::shared_ptr<const VectorDrawing>: drawPage may run on
// several threads at once, each with a context of its own, without a lock.
class VectorDrawing {
public:
  VectorDrawing() = default;
  virtual ~VectorDrawing() = default;
  VectorDrawing(const VectorDrawing&) = delete;
  VectorDrawing& operator=(const VectorDrawing&) = delete;

  // The page the artwork covers, in points.
  virtual Size pageSize() const = 0;
  // Draws the artwork in page space: points, y-down from the page's top-left corner, as the
  // context's current transformation maps them. The context's state is the same afterwards.
  virtual void drawPage(DrawingContext& context) const = 0;
};

}  // namespace pf

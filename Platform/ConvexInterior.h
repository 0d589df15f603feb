#pragma once

// The part of a convex outline's inside that a fill of it certainly paints whole: pure geometry,
// so that a drawing can tell, before it draws, that a later opaque fill will paint over an
// earlier one.

#include <optional>

#include "Platform/AffineTransform.h"
#include "Platform/Path.h"
#include "Platform/Rect.h"

namespace pf {

// A rectangle within the rows from `top` to `bottom` (y, in the space `transform` maps `path`
// into) of which every point lies at least `margin` inside the path, along x and along y: a
// drawing that flattens the path's curves closer than `margin` and fills it covers every pixel
// whose square lies within the rectangle. Known for a path of one closed convex outline (lines
// and curves whose points, the control points included, turn one way once around), whichever
// its fill rule; nullopt otherwise, for a non-finite point or transformation, and when the rows
// cross no part of the inside that is 2 * `margin` wide and high. The rectangle is the largest
// of a few tried: the rows about the outline's middle that [top, bottom] holds, all of them or
// fewer (a circle's rows leave no width near its top), each with the widest span of x across
// them.
std::optional<Rect> convexInteriorRect(const Path& path, const AffineTransform& transform, double top, double bottom,
                                       double margin);

}  // namespace pf

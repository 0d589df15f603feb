#pragma once

// Thin outlines of long paths (the selection outline of a large imported outline) drawn as
// anti-aliased coverage by distance: each flattened line covers a band of the outline's width
// along it, and a pixel's coverage is the share of it across the line that the line covers,
// worked out from the distance of its centre to the nearest line (exact for a line alone, and
// what an analytic stroke of that line draws). Where lines overlap, a pixel keeps the most any
// of them covers. Near a sharp join, where two lines cover different parts of the same pixels,
// the pixels are supersampled instead, so that they are covered as by one stroke. The time grows
// with the lines and the pixels they cover, however the subpaths cross.

#include <cstddef>
#include <functional>

#include "MorvNode/Elements/PathParts.h"
#include "Platform/Rect.h"

class ElementRenderer;

namespace pf {
class DrawingContext;
class Path;
}

namespace elementdrawing {

// Draws the outline of each subpath of `path` that reaches `area` (device space), flattened
// under the context's transformation, as levels: each line adds the coverage of a band of `width`
// device units along it, round where lines meet and butt at the ends of open subpaths (elsewhere,
// where lines of a path that touch cover parts of one pixel, it is a few steps lighter than one
// stroke draws it). The levels are handed band by band to `drawBand` (which composites them, see
// DrawingContext::strokeCoverage). Each subpath is flattened once. The pass's abort is checked
// every kOutlineLinesPerCheck lines, while they are flattened and while they are drawn (an
// aborted band is not handed on). NotByParts (nothing drawn): a point is not finite, or `width`
// is not within (0, kThinOutlineMostWidth]; stroke the path with the drawing library then.
PartsOutcome outlineInBands(pf::DrawingContext& context, const pf::Path& path, double width, const pf::Rect& area,
                            ElementRenderer& renderer, const std::function<void(const FillBand&)>& drawBand);
constexpr double kThinOutlineMostWidth = 8;
constexpr std::size_t kOutlineLinesPerCheck = 256;

}  // namespace elementdrawing

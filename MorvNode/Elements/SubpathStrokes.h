#pragma once

// Strokes of a long path left to the drawing library's stroker, one subpath at a time: dashed
// strokes, and those of subpaths long enough that the library strokes them in less time than
// the coverage sweep would. Only a subpath's own crossings are worked out at once. A subpath of
// very many segments is stroked in runs of them that overlap by one segment, so that every join
// is drawn; where runs end inside a subpath the stroke's own cap is drawn, so a subpath, closed
// or open, is cut into runs only where that cap is butt (a butt end adds nothing beyond the run,
// which the next run goes on from; any other cap would show at every cut). Where subpaths overlap,
// their strokes are laid over each other: a translucent stroke or one with a blend mode is drawn
// opaque in a transparency group by the caller.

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

// Adds each subpath of `path` that reaches `area` (grown by `outset` device units) on its own as
// the current path, under the context's transformation, and calls `stroke`; the pass's abort is
// checked every two thousand elements. `buttEnds`: the stroke's cap is butt, so that a subpath of
// very many elements may be stroked in runs; otherwise each subpath is stroked whole. Curves are
// handed on whole only where they reach `area` grown by `outset` (see
// appendSubpathWithinDetail).
PartsOutcome strokeSubpathsOneByOne(pf::DrawingContext& context, const pf::Path& path, double outset,
                                    const pf::Rect& area, ElementRenderer& renderer, bool buttEnds,
                                    const std::function<void()>& stroke);
// A subpath of more elements than this is stroked in runs of this many (see above).
constexpr std::size_t kStrokedElementsPerRun = 1024;

}  // namespace elementdrawing

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "Platform/AffineTransform.h"
#include "Platform/Rect.h"
#include "Platform/Color.h"
#include "Platform/StrokeStyle.h"

class ElementRenderer;
class MVElement;

namespace pf {
class DrawingContext;
class Path;
}

// Drawing steps shared by the element classes.
namespace elementdrawing {

// The context an element draws into: nullptr when the renderer has none, or (with a log line)
// when the element's resources were released.
pf::DrawingContext* renderingContextFor(const MVElement& element, ElementRenderer& renderer);

// Applies an element's own transform to the context. When the product with the enclosing
// transform is not finite and invertible (a drawing library cannot use it), the context is left
// unchanged, the renderer counts the element as skipped and the answer is false: the element is
// not drawn, the rest of the tree is.
bool concatElementTransform(pf::DrawingContext& context, const pf::AffineTransform& transform,
                            ElementRenderer& renderer);

// Where a leaf lands on the device: `box` (in the element's own space, under `transform` on top
// of `parents`, the context's transformation where it draws) mapped to device space and grown by `outset` device units for what strokes
// and anti-aliasing add, with the whole transformation. nullopt for anything not finite or a
// transformation that is not invertible (the drawing code decides about those).
struct DevicePlacement {
  pf::AffineTransform transform;  // element space to device space
  pf::Rect box;
};
std::optional<DevicePlacement> devicePlacement(const pf::AffineTransform& parents, const pf::AffineTransform& transform,
                                               const pf::Rect& box, double outset);
// Whether a leaf whose device box is `box` lies wholly outside the renderer's drawing area, so
// that it can be left out; false when the renderer fills all of device space.
bool outsideDrawingArea(const pf::Rect& box, const ElementRenderer& renderer);
// Whether `box` lies wholly outside `area` (touching edges count as inside).
bool outsideArea(const pf::Rect& box, const pf::Rect& area);

// The device units a stroke of `width` device units reaches beyond its path: half the width,
// times Cairo's default miter limit of 10 for sharp mitred corners (bitmap passes keep that
// limit), plus one unit of anti-aliasing. 1 for no stroke.
double strokeOutset(double width);

// The element's `blendMode` code: 0 or below normal, 1 to 9 the table's modes, 10 and above
// leave the context's mode as it is.
void setContextBlendMode(pf::DrawingContext& context, int blendModeCode);

// Cap and join codes of an element (0 butt / miter, 1 square / round, 2 round / bevel); other
// codes leave the context's setting (nullopt).
std::optional<pf::LineCap> lineCap(int code);
std::optional<pf::LineJoin> lineJoin(int code);

// Strokes the current path (already added under the element's transform) in device space: the
// transformation is reset to the identity for the stroke, so `width` is in surface units
// whatever the element's scale, and put back afterwards. Only red, green and blue of the colour
// are used (an absent colour is black); `opacity` is the alpha. A `width` of 0 or below, or NaN,
// strokes with 0; a width above 2^18 (infinity included) strokes with 2^18, which covers any
// bitmap from a path inside it (Cairo draws wider strokes empty or cut).
void strokeCurrentPathInDeviceSpace(pf::DrawingContext& context, const std::optional<pf::Color>& color,
                                    double opacity, double width, int capCode, int joinCode);

// Paths of very many subpaths (an imported outline of tens of thousands of shapes) are drawn
// by parts, so that a pass can stop between them and the drawing library is not handed work
// that grows faster than the path:
// - Fills are swept here, in bands of rows, into levels of coverage that are then composited
//   with the fill's colour. The drawing library, given one fill, sorts the edges that cross a
//   row again wherever two of them cross: where many edges cross each other (an outline of
//   shapes spread over the canvas, or any large outline drawn small) its time grows with the
//   square of the path. A sweep that only counts the winding at samples (kSamples by kSamples a
//   pixel) has no order to keep: its time grows with the rows each edge crosses and the pixels,
//   as one shape's drawing does. The winding is that of the whole path, so the levels are those
//   of the path filled at once, to within a sample's share of a pixel, with either rule.
// - Solid strokes of small subpaths are swept the same way, as the non-zero fill of the stroke's
//   outline (see strokeInBands): the library strokes a path of many crossing subpaths in a time
//   that grows with the square of their number (every crossing of two outlines is worked out),
//   and even subpath by subpath it scan-converts each small stroke on its own. The levels are
//   those of the whole path stroked at once, so a translucent stroke is composited once where
//   subpaths overlap.
// - Other strokes (dashed ones, those of long subpaths) subpath by subpath: one by one, only a
//   subpath's own crossings are worked out. A subpath of very many elements is stroked in runs
//   of them that overlap by one element, so that every join is drawn; where runs end inside a
//   subpath the cap is butt (the other run goes on there), so a subpath is cut into runs only
//   where it is closed or its ends are butt. Where subpaths overlap, their strokes are laid over
//   each other: the pixels of one stroke of an opaque colour but at anti-aliased edges, so a
//   translucent stroke or one with a blend mode is drawn opaque in a transparency group.
// Subpaths that lie wholly outside the visible area are left out of both.
//
// Whether `path` is drawn by parts: at least this many elements.
constexpr std::size_t kPartsMinimumElements = 16384;
bool drawsByParts(const pf::Path& path);
// The area of device space that drawing on `context` can change for `renderer`: its drawing
// area (a band) where it has one, within the context's clip.
pf::Rect visibleDeviceArea(pf::DrawingContext& context, const ElementRenderer& renderer);
// Drawn: every part is drawn. Aborted: the pass was aborted between parts. NotByParts (nothing
// drawn): a point is not finite; draw the path at once, which refuses it.
enum class PartsOutcome { Drawn, Aborted, NotByParts };
// The coverage of a fill or an outline over one band of rows: `height` rows of `width` levels (0
// outside, 255 wholly covered), `stride` bytes apart, whose first lies at pixel (x, y) of the
// device; `edges`: the lines of the path that cross the band (that reach it, for an outline).
struct FillBand {
  const std::uint8_t* levels;
  int width;
  int height;
  int stride;
  int x;
  int y;
  std::size_t edges;
};
// Sweeps the fill of `path` (under the context's transformation, with the rule `evenOdd` says)
// over `area` of device space, band by band, and hands each band that it covers anywhere to
// `drawBand` (which composites it, see DrawingContext::fillCoverage). The pass's abort is
// checked while the path's lines are gathered and before each row of pixels is swept (an
// aborted band is not handed on).
PartsOutcome fillInBands(pf::DrawingContext& context, const pf::Path& path, bool evenOdd, const pf::Rect& area,
                         ElementRenderer& renderer, const std::function<void(const FillBand&)>& drawBand);
// Adds each subpath of `path` that reaches `area` (grown by `outset` device units) on its own as
// the current path, under the context's transformation, and calls `stroke`; the pass's abort is
// checked every two thousand elements. `buttEnds`: the stroke's cap is butt, so that an open
// subpath of very many elements may be stroked in runs too (a closed one always may).
PartsOutcome strokeSubpathsOneByOne(pf::DrawingContext& context, const pf::Path& path, double outset,
                                    const pf::Rect& area, ElementRenderer& renderer, bool buttEnds,
                                    const std::function<void()>& stroke);
// A solid stroke of a path drawn by parts, in device units: its width (a circular pen, whatever
// the context's transformation), its caps and joins, and the miter limit.
struct BandStroke {
  double width;
  pf::LineCap cap;
  pf::LineJoin join;
  double miterLimit;
};
// Sweeps the stroke of `path` (flattened under the context's transformation) over `area` of
// device space as the non-zero fill of its outline: each line's band on both sides, the joins and
// the caps, all wound the same way (see StrokeOutline), so that the levels are those of the whole
// path stroked at once, where subpaths overlap too, to within a sample's share of a pixel. Hands
// each band it covers to `drawBand` (see fillInBands; composited once, see
// DrawingContext::strokeCoverage). The pass's abort is checked while the outline is gathered and
// before each row. NotByParts (nothing drawn): a point is not finite, the width or miter limit
// cannot be drawn this way, or the subpaths are long enough (they run up and down by more than
// kSweptStrokeMostRise device units each, on average) that the library strokes them one by one in
// less time; stroke the path otherwise then.
PartsOutcome strokeInBands(pf::DrawingContext& context, const pf::Path& path, const BandStroke& stroke,
                           const pf::Rect& area, ElementRenderer& renderer,
                           const std::function<void(const FillBand&)>& drawBand);
// Measured on outlines of tens of thousands of subpaths: small closed curves (running up and down
// by about 580 device units each at 400 %) draw in less time swept, polygons of 30 corners spread
// over the canvas (about 750 at 25 %, and more when larger) in less time one by one.
constexpr double kSweptStrokeMostRise = 640;
// A subpath of more elements than this is stroked in runs of this many (see above).
constexpr std::size_t kStrokedElementsPerRun = 1024;
// Thin outlines (the selection outline of a long path) are drawn as levels too: each subpath
// that reaches `area` (device space) is flattened to lines under the context's transformation,
// and each line adds the coverage of a band of `width` device units along it, round where lines
// meet and butt at the ends of open subpaths. Where lines overlap, a pixel keeps the most any of
// them covers; near a sharp join, where the two lines cover different parts of the same pixels,
// the pixels are sampled so that they are covered as by one stroke (elsewhere, where lines of a
// path that touch cover parts of one pixel, it is a few steps lighter than one stroke draws it).
// The levels are handed band by band to `drawBand` (which composites them, see
// DrawingContext::strokeCoverage). The time grows with the lines and the pixels they cover,
// however the subpaths cross. The pass's abort is checked every kOutlineLinesPerCheck lines,
// while they are flattened and while they are drawn (an aborted band is not handed on).
// NotByParts (nothing drawn): a point is not finite, or `width` is not within (0,
// kThinOutlineMostWidth]; stroke the path with the drawing library then.
PartsOutcome outlineInBands(pf::DrawingContext& context, const pf::Path& path, double width, const pf::Rect& area,
                            ElementRenderer& renderer, const std::function<void(const FillBand&)>& drawBand);
constexpr double kThinOutlineMostWidth = 8;
constexpr std::size_t kOutlineLinesPerCheck = 256;

// Red, green and blue of an optional colour (black when absent) with the given alpha.
void setFillColor(pf::DrawingContext& context, const std::optional<pf::Color>& color, double alpha);

}  // namespace elementdrawing

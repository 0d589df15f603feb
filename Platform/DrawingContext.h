#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Platform/AffineTransform.h"
#include "Platform/BlendMode.h"
#include "Platform/Color.h"
#include "Platform/FillSweep.h"
#include "Platform/Gradient.h"
#include "Platform/Limits.h"
#include "Platform/Path.h"
#include "Platform/Rect.h"
#include "Platform/StrokeStyle.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;
typedef struct cairo_path cairo_path_t;

namespace pf {


class Bitmap;
class PdfDocument;
class Surface;

// Draws into a Surface through Cairo: paths filled, stroked and clipped, bitmaps and PDF pages,
// with a current transformation, colours, line style, blend mode, a global alpha and
// transparency groups, all saved and restored together.
//
// Coordinates: user space is mapped to the surface by the current transformation, which
// starts as the identity (surface space: y-down from the top-left, pixels or points).
//
// Nothing here can break the context. Input Cairo would choke on is refused with one log line
// and drawing goes on: a transformation that is not finite or not invertible is not applied
// (the call answers false), non-finite paths are not drawn, NaN widths and colours are
// sanitised, unbalanced restores and group ends are ignored. Should Cairo still fail, the
// failure is logged once and the context starts over on the same surface from the initial
// state (identity, no clip), so later drawing works; the saves and groups open at that moment
// are dropped and their restores become no-ops.
//
// One context is used by one thread at a time; the surface must outlive it.
class DrawingContext {
public:
  explicit DrawingContext(Surface& surface);
  ~DrawingContext();
  DrawingContext(const DrawingContext&) = delete;
  DrawingContext& operator=(const DrawingContext&) = delete;

  // True when the target is pixels (a bitmap), false for PDF and EPS: what "drawing to the
  // screen" decided (sub-pixel clip enlargement and similar pixel fixes).
  bool isRaster() const { return raster_; }

  // Graphics state: transformation, clip, colours, alpha, line style and blend mode.
  void save();
  void restore();  // ignored (logged) without a matching save()

  // Saves on construction and restores on destruction.
  class StateGuard {
  public:
    explicit StateGuard(DrawingContext& context) : context_(context) { context_.save(); }
    ~StateGuard() { context_.restore(); }
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;

  private:
    DrawingContext& context_;
  };

  // Current transformation, user space to surface space.
  AffineTransform transform() const;
  // Both refuse (log, answer false, change nothing) a transformation that is not finite or not
  // invertible, or whose product with the current one would not be.
  bool setTransform(const AffineTransform& transform);
  bool concat(const AffineTransform& inner);  // inner acts first on user coordinates
  bool translate(double dx, double dy);
  bool scale(double sx, double sy);
  bool rotate(double radians);

  // Colours: straight components 0..1 (NaN counts as 0, values are clamped), alpha included.
  void setFillColor(double red, double green, double blue, double alpha);
  void setStrokeColor(double red, double green, double blue, double alpha);
  void setFillColor(const Color& color);
  void setStrokeColor(const Color& color);
  // Multiplies every fill, stroke and image drawn from now on (0..1; NaN counts as 0). Kept at 1
  // while opacity is not applied (setAppliesOpacity).
  void setAlpha(double alpha);
  double alpha() const { return style_.alpha; }
  // Line style in user units at the time of stroking. A width below 0 or NaN counts as 0, a
  // miter limit below 1 or NaN as 1 (logged for NaN).
  void setLineWidth(double width);
  void setLineCap(LineCap cap);
  void setLineJoin(LineJoin join);
  void setMiterLimit(double limit);
  void setStrokeStyle(const StrokeStyle& style);
  // Dashes: alternating on and off lengths (an odd list repeats), started `phase` into the
  // pattern. An empty list, or one whose lengths sum to 0, draws solid lines; a negative or
  // non-finite length or phase also does (logged).
  void setLineDash(const std::vector<double>& lengths, double phase);
  // The line width and miter limit as set (user units at the time of stroking).
  double lineWidth() const;
  double miterLimit() const;
  LineCap lineCap() const;
  LineJoin lineJoin() const;
  // Whether strokes are dashed (a pattern is set).
  bool dashed() const;
  void setBlendMode(BlendMode mode);
  BlendMode blendMode() const;

  // The current path is in surface space once added (as with Cairo): it survives save/restore
  // and changes of transformation, and each of fill/stroke/clip consumes it.
  void beginPath();
  void addPath(const Path& path);  // a path with a non-finite point is not added (logged)
  void addRect(const Rect& rect);
  void fill(FillRule rule = FillRule::NonZero);
  void stroke();
  void clip(FillRule rule = FillRule::NonZero);

  // A fill that may wait, for drawing many small shapes fast: on a bitmap, consecutive fills of
  // one colour and rule that share no pixel go to Cairo as one fill, which draws the same pixels
  // in a fraction of the calls. `transform` is the whole user-to-surface transformation of this
  // path (not combined with the current one); `rgba` is the exact colour (neither the fill
  // colour nor the global alpha apply), composited Over in the current clip; `deviceBox`, in
  // surface space, holds every pixel the fill touches. Answers false and draws nothing where a
  // fill cannot wait (a PDF or EPS surface, a path or transformation that is refused, a box
  // that is not finite or reaches beyond Cairo's coordinates): draw it the ordinary way then.
  // Waiting fills are drawn before any other call draws or changes the state, by flushFills(),
  // and when the context ends. A path that maps to an axis-aligned rectangle, outside any clip
  // or group, is written into the pixels at once, as Cairo would write them.
  bool fillPathDeferred(const Path& path, const AffineTransform& transform, FillRule rule, const Color& rgba,
                        const Rect& deviceBox);
  // A translucent colour laid Over a pixel whole (full coverage, normal blend mode) again and
  // again brings it to one value, whatever it was: a colour's 8-bit channels are composited in
  // integer steps that settle. The fills that take any pixel there, and that value (premultiplied
  // ARGB, as the bitmap holds it): after so many fills of the colour over a pixel, what was
  // drawn there before no longer shows. nullopt for a colour that takes more than `most` fills.
  struct Settling {
    int fills;
    std::uint32_t pixel;   // the value every pixel is brought to
    std::uint32_t source;  // the colour as laid (premultiplied ARGB): equal sources, equal steps
  };
  static std::optional<Settling> settlingOf(const Color& rgba, int most);
  void flushFills();

  // Fills with the fill colour (times the global alpha, in the current clip and blend mode)
  // through levels of coverage: `height` rows of `width` bytes, `stride` bytes apart (a stride
  // of coverageStride(width) or more), 0 leaving a pixel as it is and 255 filling it wholly, as
  // a fill would; the first level lies at pixel (x, y) of the surface, whatever the
  // transformation. The current path is left as it is.
  void fillCoverage(const std::uint8_t* levels, int width, int height, int stride, int x, int y);
  // The same with the stroke colour: a stroke already turned into levels of coverage.
  void strokeCoverage(const std::uint8_t* levels, int width, int height, int stride, int x, int y);
  static int coverageStride(int width);
  // The most path elements (added by addPath) that one fill or stroke of this context has been
  // handed so far: the drawing library's work in one call grows with them.
  std::size_t mostPathElementsDrawn() const { return mostPathElements_; }
  // The widest line, in user units, that a plain (undashed) stroke of this context has handed to
  // Cairo: a round join's fan grows with the square root of its radius, so a width far beyond
  // the surface is narrowed to what covers the same pixels (see stroke()).
  double widestLineStroked() const { return widestLineStroked_; }
  // About how many lines fills, strokes and clips of this context have handed to Cairo, each
  // curve counted as the lines Cairo flattens it into (within its tolerance), among the large
  // paths (see keepCurvedPath). A bitmap's drawing grows with these lines, whatever part of
  // them shows: Cairo flattens each curve whole, and works on each line beside the picture in
  // every row it spans.
  double curvedPathLinesDrawn() const { return curvedPathLines_; }
  // Fills dense in lines crossing one another, drawn with the coarser scan conversion or swept
  // (see isDenseFill), since the context was made.
  int denseFillsDrawn() const { return denseFills_; }
  // Of them, the batches of waiting fills (see fillPathDeferred) swept as one.
  int denseBatchesDrawn() const { return denseBatches_; }
  // Of those, the fills written on a PostScript page as a picture of their coverage (see
  // fillSweptOnPage), and the most lines such a fill's sweep has held at once.
  int densePageFillPicturesDrawn() const { return densePageFillPictures_; }
  std::size_t mostPagePictureLinesHeld() const { return mostPagePictureLinesHeld_; }
  // The strokes written on a PostScript page as a picture of their coverage (see
  // strokePictureOnPage) since the context was made.
  int pageStrokePicturesDrawn() const { return pageStrokePictures_; }
  // The strokes drawn through a group under a clip of many boxes (see kClipBoxesForAGroup).
  int strokesGroupedUnderClip() const { return strokesGroupedUnderClip_; }
  // The clips of many lines kept as their coverage on a bitmap, which what is drawn under them is
  // composited through (see clipSoftly), and those of them handed to Cairo after all (see
  // hardenSoftClip).
  int softClipsMade() const { return softClipsMade_; }
  int softClipsHardened() const { return softClipsHardened_; }
  // The clips kept as their coverage used again for the same path (see clipKeptBefore).
  int softClipsReused() const { return softClipsReused_; }
  // Of those, the ones found by the path as it was given (see clipGivenBefore).
  int clipsFoundAsGiven() const { return clipsFoundAsGiven_; }
  // The pieces of long strokes' paths left out as their strokes drew them already (a path that
  // retraces itself, see leaveOutRepeatedStrokePieces), since the context was made.
  double repeatedStrokePiecesLeftOut() const { return repeatedStrokePieces_; }
  // The most lines a dense fill's sweep holds at once on a PostScript page: the picture is swept
  // in slabs of rows, each crossed by no more (a band of 32 rows crossed by more is swept alone).
  static constexpr std::size_t kPagePictureSlabLines = std::size_t{1} << 21;
  // The most pixels of a dense fill's picture on a PostScript page: past them, it is made coarser
  // than the page's fallback resolution.
  static constexpr double kMostPagePicturePixels = 64.0 * 1024.0 * 1024.0;
  // For tests: the lines above (kPagePictureSlabLines by default).
  void setPagePictureSlabLines(std::size_t lines) { pagePictureSlabLines_ = std::max<std::size_t>(lines, 1); }
  // The rows of samples that the dense fills and clips so far stepped through, summed over their
  // lines (see FillSweep).
  double denseSampleRowsSwept() const { return sweptSampleRows_; }
  // The most lines (curves counted as the lines Cairo flattens them into) and subpaths that one
  // stroke of a large path (more than kStrokePricingLines lines) has handed Cairo's rasteriser at
  // once, since the context was made: its work grows faster than the lines when they cross one
  // another, so a stroke dense in lines is drawn a few subpaths at a time (see strokePriced).
  double mostLinesStrokedAtOnce() const { return mostLinesStrokedAtOnce_; }
  int mostSubpathsStrokedAtOnce() const { return mostSubpathsStrokedAtOnce_; }
  // Strokes drawn in batches of subpaths, and strokes drawn without smoothing because smoothing
  // them would cost too much, since the context was made.
  int batchedStrokesDrawn() const { return batchedStrokes_; }
  int roughStrokesDrawn() const { return roughStrokes_; }
  // The most edges (about) of the outline that one stroke on a bitmap has had Cairo make at once
  // among the strokes priced for them (see strokePriced), and the runs that subpaths too costly
  // to stroke whole were stroked in, since the context was made.
  double mostStrokeEdgesAtOnce() const { return mostStrokeEdgesAtOnce_; }
  int strokeRunsDrawn() const { return strokeRuns_; }
  // The most rows of the clip (about) that the lines of one stroke call crossed, summed over
  // them, among the strokes drawn in parts, since the context was made (see strokePriced).
  double mostStrokeRowsAtOnce() const { return mostStrokeRowsAtOnce_; }
  // The most edges of outline (about) a stroke hands Cairo at once on a bitmap: some tens of
  // megabytes.
  static constexpr double kStrokeRunEdges = 1 << 20;
  // The most lines crossing a row of the clip, on average, that one run of a long subpath hands
  // Cairo when its stroke is drawn in parts (see strokePriced).
  static constexpr double kStrokeRunLinesPerRow = 4.0;
  // A subpath is cut into runs only past this many lines crossing each row of the clip on
  // average: cut, the pieces two runs share are smoothed twice at their edges, and honest dense
  // drawings (a scribble of 3,000 strokes across the picture crosses each row some 900 times, a
  // chart of 20,000 points some 540) are drawn whole as they always were.
  static constexpr double kLongSubpathLinesPerRow = 1024.0;
  // The budgets for a stroke's work on a bitmap (see strokePriced): a stroke of more than
  // `priced` lines is priced, in rows of the clip crossed by its lines summed over the lines;
  // past `batched` per row of the clip it is drawn a few subpaths at a time, and a subpath of
  // more than `runLinesPerRow` per row in runs of no more; past `rough` in all without
  // smoothing; a stroke whose outline would hold more than `runEdges` edges is drawn in parts of
  // no more. Runs are cut only where a subpath crosses more than `longLinesPerRow` a row. For
  // tests: the defaults are kStrokePricingLines, kBatchedStrokeLinesPerRow, kRoughStrokeWork,
  // kStrokeRunEdges, kStrokeRunLinesPerRow and kLongSubpathLinesPerRow.
  static constexpr double kStrokePricingLines = 2048.0;
  static constexpr double kBatchedStrokeLinesPerRow = 256.0;
  static constexpr double kRoughStrokeWork = 8.0e6;
  // `sweptLinesPerRow`: kSweptStrokeLinesPerRow by default (see strokeSwept).
  void setStrokeBudgets(double priced, double batched, double rough, double runEdges = kStrokeRunEdges,
                        double runLinesPerRow = kStrokeRunLinesPerRow,
                        double longLinesPerRow = kLongSubpathLinesPerRow,
                        double sweptLinesPerRow = kSweptStrokeLinesPerRow);
  // On a bitmap, a plain (undashed) stroke whose lines cross each row of the clip more than this
  // many times on average is swept into coverage from its outline's polygons (see strokeSwept)
  // instead of being handed to Cairo: as many as a long subpath (kLongSubpathLinesPerRow).
  static constexpr double kSweptStrokeLinesPerRow = kLongSubpathLinesPerRow;
  // Only a pen of at most this many vertices is swept so (a stroke some tens of pixels wide at
  // most): a wider one's round joins and caps would each add hundreds of edges. And a sweep
  // whose outline would hold more than kMostSweptStrokeLines lines (128 MB) is given up for
  // Cairo's runs.
  static constexpr double kMostSweptPenVertices = 64.0;
  static constexpr std::size_t kMostSweptStrokeLines = std::size_t{1} << 23;
  // The strokes swept so, and the polygons (bands, joins and caps) of their outlines, since the
  // context was made: a path that retraces itself has its lines and joins outlined once.
  int sweptStrokesDrawn() const { return sweptStrokes_; }
  double strokeOutlinePolygons() const { return strokeOutlinePolygons_; }
  // The edges of the areas that plain strokes far wider than a bitmap (half the width reaching
  // past the clip from every point of the path) were filled as instead, since the context was
  // made: the clip's box less what such a stroke leaves uncovered of it (see
  // fillWideStrokeOnBitmap), a handful for each, whatever the path.
  double wideStrokeCoverLinesDrawn() const { return wideStrokeCoverLines_; }
  // The polygons (a band for each line, a wedge for each join, one for each cap) of the areas
  // that strokes far wider than the clip cover, made to find what they leave uncovered of it or
  // to write the area they cover, since the context was made.
  double wideStrokeCoverPolygons() const { return wideStrokeCoverPolygons_; }
  // The most work (points of the pieces left uncovered held against edges of the cover, some
  // tenths of a second) spent finding what a stroke far wider than a bitmap covers of the clip,
  // and the most pieces it may leave uncovered; past either, Cairo strokes it.
  static constexpr double kWideStrokeCoverWork = 3.0e7;
  static constexpr std::size_t kMostUncoveredPieces = 4096;
  // For tests: the work above (0: such strokes are always handed to Cairo).
  void setWideStrokeCoverWork(double work) { wideStrokeCoverWork_ = work; }
  // The lines that strokes with a dash pattern have measured to lay out their dashes piece by
  // piece (see strokeNearPieces), since the context was made: a dashed stroke's work when it
  // reaches far beyond what shows. A stroke Cairo lays out whole measures none here.
  double dashedLinesMeasured() const { return dashedLinesMeasured_; }
  // The dashed strokes drawn as the average of their dashes since the context was made, because
  // their dashes were finer than the pixels or more than a stroke lays out (see
  // manyShownDashesCoverage): none of their dashes was laid out.
  int dashAveragesDrawn() const { return dashAverages_; }
  // The most lines of a flattened copy of a path that a fill, stroke or clip of this context has
  // held at once to price or sweep it, since the context was made: a part of it at a time
  // (kFlattenedPartElements elements), not the whole.
  std::size_t mostFlattenedLinesHeld() const { return mostFlattenedLinesHeld_; }
  // The walks through a flattened copy of the current path that fills, strokes and clips of
  // this context have made to price or sweep it, since the context was made: each walk
  // flattens the whole path again.
  std::size_t flatteningWalks() const { return flatteningWalks_; }
  // The lines those walks have been handed, summed over them, since the context was made.
  double linesWalked() const { return linesWalked_; }
  // The most lines (about) that the curves of the large paths of one fill or stroke on a bitmap
  // (see keepCurvedPath) are flattened into at Cairo's tolerance: past them, that fill or stroke
  // flattens its curves coarser, so that its lines stay near this many, but never coarser than
  // kCoarsestTolerance. Each pass over such a path (the cut, the pricing walk, Cairo's own
  // flattening and scan conversion) works through every line, and 40,000 arcs retracing a
  // circle on a picture 3000 pixels wide flatten into millions.
  static constexpr double kFlattenedCurveLines = 1 << 20;
  // The coarsest tolerance (surface pixels) a fill or stroke is flattened at that way: the
  // lines lie within half a pixel of the curves.
  static constexpr double kCoarsestTolerance = 0.5;
  // For tests: the lines above (kFlattenedCurveLines by default).
  void setFlattenedCurveLines(double lines) { flattenedCurveLines_ = std::max(lines, 1.0); }
  // The lines that paths reaching beyond what Cairo can hold (see keepFarPath) have been
  // flattened into near the area that shows, since the context was made, coarser ones for a
  // stroke far wider than a vector page included: their fills', strokes' and clips' work grows
  // with these. A fill and a stroke of the same path under the same transformation flatten it
  // once.
  double farLinesFlattened() const { return farLinesFlattened_; }

  // One-call forms on a fresh current path.
  void fillPath(const Path& path, FillRule rule = FillRule::NonZero);
  void strokePath(const Path& path);
  void clipToPath(const Path& path, FillRule rule = FillRule::NonZero);
  void fillRect(const Rect& rect);
  void strokeRect(const Rect& rect);
  void clipToRect(const Rect& rect);
  // Clips to the whole rows [first, end) of device space (the space of the identity
  // transformation), across the surface's width. On a bitmap, fills of axis-aligned rectangles
  // are still written in place, cut to those rows: a row is drawn as without the clip or not at
  // all.
  void clipToRows(int first, int end);
  // Makes the rectangle transparent (inside the clip).
  void clearRect(const Rect& rect);
  // Makes everything inside the clip transparent, whatever the transformation.
  void clear();
  // The box, in surface space, that drawing can still change: the extents of the clip (the
  // whole surface when nothing is clipped).
  Rect clipDeviceBox() const { return nearDeviceBox(0.0); }

  // Transparency group: drawing between begin and end goes into a separate layer, which is then
  // composited once with `opacity` (times the global alpha) and the blend mode current at
  // begin. Begin also saves the state and end restores it. An end without a begin is ignored
  // (logged). While opacity is not applied, the group only saves and restores the state: what
  // is drawn in it goes straight to the target, opaque.
  void beginTransparencyGroup();
  void endTransparencyGroup(double opacity);

  // Begins a group on construction and ends it with the given opacity on destruction.
  class TransparencyGroupGuard {
  public:
    TransparencyGroupGuard(DrawingContext& context, double opacity) : context_(context), opacity_(opacity)
    {
      context_.beginTransparencyGroup();
    }
    ~TransparencyGroupGuard() { context_.endTransparencyGroup(opacity_); }
    TransparencyGroupGuard(const TransparencyGroupGuard&) = delete;
    TransparencyGroupGuard& operator=(const TransparencyGroupGuard&) = delete;

  private:
    DrawingContext& context_;
    double opacity_;
  };

  // Masking: what is drawn between beginMaskedGroup and beginMask is the content, what is drawn
  // between beginMask and endMaskedGroup the mask; the content is then composited through the
  // mask with the blend mode current at beginMaskedGroup. Each begin saves the state and the end
  // restores it. Calls out of this order are ignored (logged).
  //
  // An alpha mask shows the content by the mask's alpha; a luminance mask by its luminance times
  // its alpha (white shows, black and transparent hide; AlphaMask::luminanceLevel). On a bitmap
  // the luminance is taken pixel by pixel from the mask's own group; on a vector target (PDF,
  // a recording) the mask is drawn into a bitmap first, at the surface's fallback resolution
  // (300 pixels an inch unless set) within a cap of kMaxLuminanceMaskPixels, so that target
  // holds that bitmap as its mask.
  enum class MaskMode { Alpha, Luminance };
  static constexpr double kMaxLuminanceMaskPixels = 16.0 * 1024.0 * 1024.0;
  void beginMaskedGroup();
  void beginMask(MaskMode mode = MaskMode::Alpha);
  void endMaskedGroup();

  // Paint the whole clip area (times the global alpha, in the current blend mode). Points and
  // radii are in user space at the time of the call; beyond the ends the colours continue as
  // `spread` says (pad by default). An empty gradient paints nothing; stop locations are
  // clamped to 0..1 and never decrease. Non-finite points or radii, or a negative radius, are
  // refused (logged).
  void drawLinearGradient(const Gradient& gradient, Point start, Point end,
                          GradientSpread spread = GradientSpread::Pad);
  void drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius, Point endCenter,
                          double endRadius, GradientSpread spread = GradientSpread::Pad);
  // How many times, together, the repeating and reflecting gradients drawn on one PDF or EPS
  // surface (its pages together, usually one) may start over across the areas they paint, the
  // recorded tiles drawn for it included (by contexts opened while it is drawn, on the same
  // thread). Cairo writes such a gradient as one function per repeat, about 20 bytes and 0.2
  // microseconds each: a gradient a millionth as long as the shape it fills would take
  // gigabytes. A gradient past what is left is painted as the mean of its colours (its stripes
  // would be finer than anything shows), logged once for the surface.
  static constexpr double kMaxVectorGradientRepeats = 1.0e6;
  // How many lines the clip paths of clips of more than kClipLinesForAGroup lines may hold
  // together on one PDF or EPS surface (its pages together). Cairo writes such a clip with each
  // drawing under it: one of 6,000 lines over 12,000 shapes of a 1 MB file made a PDF of 340 MB
  // in minutes. Past this, what is drawn under such clips goes through their coverage at the
  // fallback resolution, each written once (logged once for the surface). A page writes about
  // 400,000 such lines a second, in some 20 bytes each.
  static constexpr double kMostPageClipLines = 2.5e5;
  // For tests: what the surface may still write of such clip paths, in place of what is left.
  void setPageClipLinesLeft(double lines);
  // Past these, a bitmap is written at the surface's fallback resolution where it is placed, as
  // the page's own pictures are, within as many pixels again (logged once for the surface); one
  // left fewer than kLeastPageBitmapPixels of those is written as its mean colour.
  static constexpr double kLeastPageBitmapPixels = 64.0;
  // For tests: what the surface's bitmaps may still hold, and as many again written coarser, in
  // place of what is left.
  void setPageBitmapPixelsLeft(double pixels);
  // The repeats of a repeating gradient (linear: from `start` to `end`; radial: the circles)
  // across `area`, in the gradient's space; 0 for a gradient without a length.
  static double linearGradientRepeats(Point start, Point end, const Rect& area);
  static double radialGradientRepeats(Point startCenter, double startRadius, Point endCenter, double endRadius,
                                      const Rect& area);
  // The mean colour of the gradient over one period (stops as drawing takes them), weighted by
  // alpha.
  static Color meanColor(const Gradient& gradient);
  // The most stops a gradient is drawn with. Cairo takes each stop in a time that grows with
  // the stops it holds (the square of the count for a gradient), and does so again for every
  // shape painted: 20,000 stops painted 200 times take a minute.
  static constexpr std::size_t kMostGradientStops = 256;
  // The stops as they are drawn: locations clamped to 0..1 and never decreasing; past
  // kMostGradientStops, the gradient's colours at as many locations evenly spaced from 0 to 1.
  static Gradient drawnStops(const Gradient& gradient);
  // Paints the clip area with a tile (a recording surface, or a bitmap's pixels) repeated in both
  // directions every tile size; `tileToUser` maps tile coordinates into user space. A transform
  // that is not finite and invertible, or a vector page as the tile, paints nothing (logged).
  // A bitmap tile is sampled through Cairo's filter, which weighs every tile pixel under a pixel
  // drawn where the tile shrinks; `TileSampling::Bilinear` takes four, for a tile whose pixels
  // are alike along the sides it shrinks on (the filter's work then only costs: 5 s for a page
  // of tiles a fifth of a pixel wide, against 10 ms).
  enum class TileSampling { Filtered, Bilinear };
  void drawTiledPattern(const Surface& tile, const AffineTransform& tileToUser,
                        TileSampling sampling = TileSampling::Filtered);

  // Draws the bitmap stretched over `box` (user space), y-up inside the box: its top row lies
  // along the box's maximum y edge, as images are drawn on a y-up platform (element space is
  // y-down, so an untransformed image appears upside down; importers flip it). `opacity` times
  // the global alpha; the current blend mode applies. An empty box draws nothing.
  void drawBitmap(const Bitmap& bitmap, const Rect& box, double opacity);
  // The same for a shared bitmap, which a vector target (PDF, EPS, SVG, recording) is given in
  // place, without a copy, and once however often it is drawn: a picture used a hundred times is
  // held (and embedded in a PDF) once. The target keeps the bitmap alive as long as it needs it.
  // `jpeg`, the bitmap's own file where it stores the bitmap as it is (Image::BitmapRepresentation),
  // is what a PDF or EPS target embeds in its place: Cairo writes an EPS page's pixels at up to
  // 750 ns each, a PDF's at up to 150, and the file's own bytes as they are.
  void drawBitmap(const std::shared_ptr<const Bitmap>& bitmap, const Rect& box, double opacity,
                  const std::shared_ptr<const std::vector<std::uint8_t>>& jpeg = nullptr);
  // Whether bitmaps draw at all (on by default). A drawing made only to read its outlines back
  // turns them off: their pixels would be written out for nothing.
  void setDrawsBitmaps(bool draws) { drawsBitmaps_ = draws; }
  // Whether opacity applies (on by default). A drawing made only to read its outlines back turns
  // it off: transparency groups are not made, the global alpha stays 1, every colour that shows
  // at all is drawn opaque and blend modes draw as Normal. A vector page turns what is
  // translucent or blended into a fallback image of the composite (one a group, nested groups
  // each), where the shapes' paths are lost; opaque, each shape goes to it as the path it is.
  // Set it before drawing.
  void setAppliesOpacity(bool applies) { appliesOpacity_ = applies; }
  // The offscreen groups (transparency, masked and mask groups) Cairo was asked to make.
  std::size_t groupsMade() const { return groupsMade_; }
  // Whether what is translucent or blended is turned into pixels on this target: a PostScript
  // page (EPS) has no translucency, and draws each such group as a fallback image of all it
  // holds, at 300 pixels an inch, the groups nested in it made again there. False while opacity
  // is not applied.
  bool flattensTranslucency() const;
  // Such a page turns each translucent drawing into a picture of its own box, and draws the page
  // again for each piece of the area those boxes cover: 10,000 translucent dots took 6 s. Among
  // `drawings` side by side, of which `translucent` are (none blended), at least
  // kGatheredTranslucentDrawings and half: drawn there in one group at full opacity, they look the
  // same and are one picture. Below that, a picture of the group's whole box costs more than the
  // pieces.
  static constexpr std::size_t kGatheredTranslucentDrawings = 4096;
  static bool gathersTranslucentDrawings(std::size_t translucent, std::size_t drawings)
  {
    return translucent >= kGatheredTranslucentDrawings && 2 * translucent >= drawings;
  }
  // Whether a repeated recording is turned into pixels on this target: a PostScript page (EPS)
  // draws a recorded tile's repeat as a fallback image at its fallback resolution, a picture in
  // the tile at the picture's own resolution over the recording's whole extent, and a recording
  // repeated in it again for each level.
  bool turnsRepeatsIntoPixels() const;
  // Pixels a unit of surface space where this target turns drawing into pixels: the fallback
  // resolution over 72 points an inch for a page, between 1 and 16; 1 for a bitmap.
  double fallbackPixelsPerUnit() const;
  // The tiled patterns drawn from a recording (drawTiledPattern) since the context was made.
  std::size_t recordedTilesDrawn() const { return recordedTilesDrawn_; }
  // For tests that need Cairo's own cover of a fill as a reference: unchecked, no fill or clip is
  // taken as dense (see isDenseFill), however many lines it holds. Checked by default.
  void setDenseFillsChecked(bool checked) { denseFillsChecked_ = checked; }
  // Draws one page (0-based) as vectors over `box`, y-up like a bitmap, with `opacity` times the
  // global alpha. An empty box or a missing page draws nothing (the page is logged).
  void drawPdfPage(const PdfDocument& document, int pageIndex, const Rect& box, double opacity);

  // For other Platform classes (text, PDF pages); valid while the context lives. Draws the
  // waiting fills first. What the caller does with it is unknown here: fills stop being written
  // straight into the pixels until Cairo itself has drawn one again (see fillBoxInPlace).
  cairo_t* handle()
  {
    surfaceNotClear_ = false;
    style_.clipped = true;
    hardenSoftClip();
    return cairo();
  }

private:
  struct ContextDeleter {
    void operator()(cairo_t* context) const;
  };
  struct SoftClip;
  struct Style {
    double fill[4] = {0.0, 0.0, 0.0, 1.0};
    double stroke[4] = {0.0, 0.0, 0.0, 1.0};
    double alpha = 1.0;
    BlendMode blendMode = BlendMode::Normal;
    bool clipped = false;  // a clip is set (or may be), other than clipToRows'
    // The rows clipToRows keeps, surface space (the device offset applied).
    double firstRow = -std::numeric_limits<double>::infinity();
    double endRow = std::numeric_limits<double>::infinity();
    std::size_t clipBoxes = 0;  // the boxes of a dense clip in force (see clipSwept), 0 for none
    double clipLines = 0.0;     // the most lines of a clip path in force that Cairo holds as one
    std::shared_ptr<const SoftClip> softClip;  // a clip kept as its coverage (see clipSoftly), or none
  };
  enum class FrameKind { Save, Group, Masked, Mask };
  struct Frame {
    FrameKind kind;
    Style style;  // restored when the frame ends
    bool live;    // false once a Cairo failure dropped the state it stands for
    MaskMode maskMode = MaskMode::Alpha;  // of a Mask frame
    // A Group frame: whether a Cairo group stands for it (false: only the state was saved, as
    // opacity is not applied).
    bool composites = true;
  };

  // A fill's pixels, [x0, x1) x [y0, y1).
  struct PixelBox {
    long x0;
    long y0;
    long x1;
    long y1;
  };
  // The fills waiting: their paths, mapped to device space, are Cairo's current path, and
  // Cairo's matrix is the identity meanwhile.
  struct DeferredFills {
    int count = 0;
    double color[4] = {0.0, 0.0, 0.0, 0.0};
    FillRule rule = FillRule::NonZero;
    AffineTransform transform;  // the current transformation before they came
    PixelBox extent{0, 0, 0, 0};
    std::vector<PixelBox> boxes;
    // About how many lines their paths flatten into: past kDenseCheckLines the batch is priced
    // by its crossings before Cairo gets it (see flushFills).
    double lines = 0.0;
  };
  // Enough to make the calls per shape negligible; few enough for the overlap test.
  static constexpr int kMaxDeferredFills = 64;

  // The Cairo context, once the waiting fills are drawn: every drawing call and state change
  // goes through here.
  cairo_t* cairo();
  bool deferredFillsTouch(const PixelBox& box) const;
  enum class InPlace { Drawn, DrawnByCairo, NotHere };
  // A fill whose path, mapped, is an axis-aligned rectangle, on a bitmap surface without clip
  // or group: written straight into the pixels as Cairo would write them (see the definition).
  InPlace fillBoxInPlace(const Path& path, const AffineTransform& transform, const double color[4],
                         const PixelBox& box);
  // cairo_paint_with_alpha, after which fills go through Cairo again until it has drawn one.
  void paintWithAlpha(cairo_t* cr, double alpha);
  // Tells Cairo about pixels written in place before it draws again.
  void syncPixelsWrittenInPlace();
  bool check(const char* operation);
  bool acceptTransform(const AffineTransform& product, const char* operation);
  void setSource(const double color[4]);
  // Composites `color` (times the global alpha) through the levels (see fillCoverage).
  void maskWithCoverage(const double color[4], const std::uint8_t* levels, int width, int height, int stride, int x,
                        int y);
  void paintGradient(const Gradient& gradient, cairo_pattern_t* pattern, GradientSpread spread);
  // The popped group of a luminance mask as a mask of its luminance for the current user space
  // (the group itself, turned in place, when it is a bitmap); nullptr when nothing could be made.
  cairo_pattern_t* luminanceMask(cairo_pattern_t* group);
  struct CurveCut;
  // Adds the path to Cairo's current path; `mapping`, when given, maps its points first; `cut`,
  // when given, adds its curves (see appendCurvedPaths).
  void appendPath(const Path& path, const AffineTransform* mapping = nullptr, CurveCut* cut = nullptr);
  // A path (or rectangle) whose points reach beyond what Cairo can hold is kept aside instead of
  // added, with the transformation `ctm` it was added under, and cut to the area around the
  // surface when it is filled, stroked or clipped: flattened finely only where it comes near
  // that area.
  void keepFarPath(const Path& path, const AffineTransform& ctm);
  // The surface space that can show anything, widened by `margin` user units, within Cairo's
  // range.
  Rect nearDeviceBox(double margin) const;
  // Walks the current path flattened, in surface space: `move(at)` where a subpath starts, and
  // `line(from, to)` for each of its lines, the closing ones included, in no set order within a
  // subpath. It is flattened kFlattenedPartElements elements at a time (see walkFlattened in the
  // source), so that only one part's lines are held at once: 40,000 arcs retracing a circle
  // flatten into 11 million lines on a picture 3000 pixels wide, which a whole flattened copy
  // held as 350 MB. The current path is left as it was; false (nothing walked) when it cannot be
  // read.
  template <typename Move, typename Line>
  bool walkFlattened(Move&& move, Line&& line);
  std::size_t mostFlattenedLinesHeld_ = 0;
  std::size_t flatteningWalks_ = 0;
  double linesWalked_ = 0.0;
  // The tolerance at which the kept curved paths are flattened by a fill or stroke on a bitmap:
  // `tolerance`, or coarser where their curves would flatten into more than
  // flattenedCurveLines_ lines at it (see kFlattenedCurveLines).
  double curvedPathsTolerance(double tolerance) const;
  // fill() at the tolerance it chose; `elements` and `linesBefore` as it found them.
  void fillFlattened(FillRule rule, double elements, double linesBefore);
  double flattenedCurveLines_ = kFlattenedCurveLines;
  // Whether the current path crosses each row of the drawn
  // area more than kDenseEdgesPerRow times on average. Cairo keeps its crossing lines sorted row
  // by row, which takes minutes for tens of thousands of lines that all cross the picture (a file
  // of curves reaching far off it). On a bitmap such a fill is swept instead (fillSwept); on a
  // vector surface it is drawn with Cairo's coarser scan conversion wherever it rasterises.
  // Asked only of fills handed more than kDenseCheckLines elements, or lines of large curved and
  // far paths (see mayBeDense): an ordinary drawing never is.
  bool isDenseFill();
  // On a bitmap: the sweep of the current path over the clip's box when the fill is dense (as
  // isDenseFill tells), its lines handed to it as they are measured, in the one walk of the
  // flattened path; nullopt otherwise (the path is left as it was, for Cairo). Given `dense`, the
  // sweep whatever its density, and `dense` tells which it is.
  // `read`, when given, is the current path in surface space, read already.
  std::optional<FillSweep> denseFillSweep(FillRule rule, bool* dense = nullptr, const cairo_path_t* read = nullptr);
  // Paints `color` through the coverage of `sweep` (a dense fill's, see denseFillSweep, or a
  // stroke's outline, see strokeSwept): 4 x 4 samples a pixel, as Cairo's coarser scan
  // conversion, in a step for each row of samples a line crosses, composited band by band
  // through the clip. Stops between bands once the drawing is no longer wanted
  // (cancellationRequested).
  void paintSwept(FillSweep& sweep, const double color[4]);
  // Clips to the path `sweep` holds (see denseFillSweep): swept likewise, then to the whole
  // pixels it covers at least half of (a clip this dense in crossing lines shows as noise,
  // smoothed or not), which Cairo clips to as boxes, without a scan conversion of its own each
  // time the clip is used.
  void clipSwept(FillSweep& sweep);
  // After a sweep that held `held` bytes of lines: their pages go back to the system past
  // kReleasedSweepBytes.
  static void sweptLinesReleased(std::size_t held);
  static constexpr std::size_t kReleasedSweepBytes = std::size_t{4} << 20;
  static constexpr std::size_t kMostClipBoxes = 1u << 18;
  // Cairo intersects a stroke's outline with the clip's outline: under a clip of a hundred
  // thousand lines (curves with far handles) a plain stroke of one circle took seconds, again
  // for each band of a picture. Under a clip of more than kClipBoxesForAGroup boxes or
  // kClipLinesForAGroup lines, a stroke is drawn into a group bounded by the clip's extents and
  // painted through the clip, which costs one scan of the clip and a pass over those pixels.
  static constexpr std::size_t kClipBoxesForAGroup = 256;
  static constexpr double kClipLinesForAGroup = 4096.0;
  void strokeUnderClip();
  int strokesGroupedUnderClip_ = 0;
  // Keeps the clip swept in `sweep` as its coverage (see ClipCoverage.cpp).
  void clipSoftly(FillSweep& sweep, FillRule rule, double lines, std::shared_ptr<cairo_path_t> path,
                  std::uint64_t key);
  // The current path in surface space, for a clip to be kept as its coverage, and `key`, which
  // tells it apart with the clip's box and the clip kept before it; null when it cannot be read.
  std::shared_ptr<cairo_path_t> softClipCandidate(FillRule rule, std::uint64_t& key);
  // Clips to the clip kept before for the same path, rule, box and clip before it, if there is
  // one (true).
  bool clipKeptBefore(const cairo_path_t& path, FillRule rule, std::uint64_t key);
  // One clip path named by thousands of elements is given again and again under the same
  // transformation and clip: such a path that became a clip kept as its coverage is found again
  // as it was given, before Cairo is handed its lines (clipGivenBefore).
  struct ClipGiven {
    Path path;  // in surface space
    FillRule rule = FillRule::NonZero;
    Rect box;                                // see nearDeviceBox
    std::weak_ptr<const SoftClip> within;    // the clip kept before it, or none
    std::weak_ptr<const SoftClip> soft;
  };
  std::vector<ClipGiven> clipsGiven_;  // the latest last, at most kSoftClipsKept
  bool clipGivenBefore(const Path& path, FillRule rule, const AffineTransform& transform, const Rect& box);
  // Clips to `soft`, kept before, and makes it the latest kept.
  void clipToKeptSoftClip(std::vector<std::shared_ptr<const SoftClip>>::iterator kept);
  void keepSoftClip(const std::shared_ptr<const SoftClip>& soft);
  static constexpr std::size_t kSoftClipsKept = 4;
  std::vector<std::shared_ptr<const SoftClip>> softClipsKept_;  // lately made or used, the latest last
  // Hands the clip kept as its coverage to Cairo as the paths it was made of, for drawing that
  // goes to Cairo directly (handle) or whose operator is not a blend of what lies below (copy,
  // clear, destination in): a group of such drawing would not composite as the drawing itself.
  void hardenSoftClip();
  // Draws `draw` through the clip kept as its coverage, if any (see ClipCoverage.h).
  template <typename Draw>
  void throughSoftClip(const std::optional<Rect>& deviceBox, bool pixelsOnPage, Draw&& draw);
  void clipOnPageSoftly(FillRule rule, double lines, std::shared_ptr<cairo_path_t> path, std::uint64_t key);
  // Takes `lines` of clip paths written to a page from what the page may still write (see
  // kMostPageClipLines); false, logged once, when that is less.
  bool spendPageClipLines(double lines);
  // Makes the coverage of a page's clip kept so; false when none could be made. Its pixels are
  // coarser where the clip's box would hold more than kMostPageCoveragePixels (a mask, as a
  // luminance mask's; several are kept, see kSoftClipsKept).
  static constexpr double kMostPageCoveragePixels = 16.0 * 1024.0 * 1024.0;
  bool pageSoftCoverage(const SoftClip& soft);
  // Whether drawing under a page's clip kept so is written as vectors clipped to its paths (while
  // the page may still write them, and unless it turns into pixels), rather than through its
  // coverage; false on a bitmap.
  bool writesPathsOnPage(const SoftClip& soft, bool pixelsOnPage);
  // Clips Cairo to the paths a clip kept as its coverage stands for, the current path kept.
  void clipToPathsOf(const SoftClip& soft);
  // The box in surface space of the current path and the paths kept aside for it, grown by
  // `reach` user units; nullopt when it cannot be told.
  std::optional<Rect> pendingDeviceBox(double reach);
  // Paints the source with `alpha` through the clip kept as its coverage.
  void paintThroughSoftClip(cairo_t* cr, double alpha);
  bool inSoftClipGroup_ = false;  // drawing into the group of throughSoftClip
  int softClipsMade_ = 0;
  int softClipsHardened_ = 0;
  int softClipsReused_ = 0;
  int clipsFoundAsGiven_ = 0;
  // Whether a PostScript page turns a fill with the current source and state into pixels when it
  // is written: under a translucent colour or a blend mode, or within a group or mask, which is
  // composited later (PostScript has no transparency).
  bool turnedIntoPixelsOnPage();
  // Whether the current source is one opaque colour laid over what lies below.
  bool opaqueColourOver();
  // Fills the current path on a PostScript page through its swept coverage (see DenseFills.cpp).
  void fillSweptOnPage(FillRule rule, bool stencil);
  int densePageFillPictures_ = 0;
  // The areas (surface space) of the page that it turns into pixels when it is written: where
  // pictures of dense fills were painted (not stencils), bands of one picture joined, and where
  // fills were translucent, blended or within a group or mask (see turnedIntoPixelsOnPage).
  std::vector<Rect> pagePixelBoxes_;
  void pagePixelsPainted(const Rect& box);
  // Notes the area of the current path, about to be filled, as one the page turns into pixels.
  void fillTurnedIntoPixelsOnPage();
  // Whether the current clip is whole boxes of device space (none: the surface's), which the
  // page clips to without intersecting any lines.
  bool clippedToBoxes() const;
  std::size_t mostPagePictureLinesHeld_ = 0;
  std::size_t pagePictureSlabLines_ = kPagePictureSlabLines;
  static constexpr double kDenseCheckLines = 20000.0;
  static constexpr double kDenseEdgesPerRow = 1000.0;
  // Whether lines whose heights in pixels sum to `rows` cross the rows of `box` more than
  // kDenseEdgesPerRow times on average.
  static bool denseRows(double rows, const Rect& box);
  // Whether a fill or clip of a path of `elements` (as added) and `cutLines` (the lines its
  // large and far paths were cut into) is worth checking for density (see isDenseFill).
  bool mayBeDense(double elements, double cutLines) const;
  // Adds the far paths, cut to the area around the surface, to Cairo's path (for a fill or clip):
  // the lines added.
  double appendFarPathsCut();
  // The far path `kept` in surface space, flattened near `box` (surface space) as it is cut
  // there: the copy made for an earlier fill, stroke or clip of the same path under the same
  // transformation when it was flattened near an area holding `box`, else made now (near `box`
  // widened a little, so that a fill's copy serves the stroke of the same path) and kept for the
  // next.
  struct KeptPath;
  const Path& farPathFlattened(const KeptPath& kept, const Rect& box);
  // The lines farPathFlattened gives for `kept` and `box`: its kept copy's, or counted without
  // flattening it.
  double farPathLines(const KeptPath& kept, const Rect& box) const;
  // The box a far path is flattened near for `box` (surface space).
  static Rect farFlatteningBox(const Rect& box);
  // The copy farPathFlattened keeps for `kept` near an area holding `box`; null when none is kept.
  const Path* keptFarFlattening(const KeptPath& kept, const Rect& box) const;
  // On a bitmap, a large path (see kCurveCutSide) is kept aside instead of added, with the
  // transformation it was added under, until it is filled, stroked or clipped: then
  // appendCurvedPaths adds it cut to the area that can be drawn. On a vector target, so is a
  // path that reaches far beyond the area that shows (see reachesFarBeyondClip).
  void keepCurvedPath(const Path& path, const AffineTransform& ctm);
  // Whether a path whose control points span `deviceBox` (surface space) reaches beyond the
  // clip's box widened by its own size (kVectorCutReach), and at least by kCurveCutSide.
  bool reachesFarBeyondClip(const Rect& deviceBox) const;
  // Adds the kept curved paths to Cairo's path cut to the area drawn, widened by `reach` user
  // units (see CurveCut): what lies within it is added as it is, what lies outside it as a few
  // lines that cover nothing within it. A negative reach adds them whole (a dashed stroke that
  // Cairo lays out whole: its dashes follow the true length).
  void appendCurvedPaths(double reach);
  // Strokes the current path piece by piece, each visible piece from its place in the dash
  // pattern, when it holds far paths, or is dashed and has more dashes than Cairo can lay out or
  // more lines than it should flatten whole (kMostWholeDashedLines): true when it did. A dashed
  // path's kept curved paths are part of it (not yet added), and are left for the caller to add
  // whole when this answers false.
  bool strokeNearPieces();
  // What a dashed stroke's dashes cover of the area its line covers, when more of them than
  // kMaxLaidOutDashes lie wholly within the clip's box, counted from the pieces of the current
  // path, kept curved paths and far paths whose control points all lie there; nullopt when
  // fewer do (or when that cannot be told). Such a stroke is drawn as that average
  // (strokeDashAverage) without laying out any dash: 20,000 arcs retracing a circle held three
  // million dashes, each flattened, stroked and written out. A line covers the share of it its
  // dashes and their caps do, and more where it passes over the same area again (see
  // dashCoverage, against the box its pieces lie in).
  std::optional<double> manyShownDashesCoverage();
  // Strokes the current path undashed, as what its dashes look like at `share` of its area
  // covered (see manyShownDashesCoverage): faded to that share on a bitmap, narrowed to it on a vector target
  // (a PostScript page has no translucency). `elements` and `linesBefore` as stroke() has them.
  void strokeDashAverage(double share, double elements, double linesBefore);
  // An undashed stroke of the current path (the kept curved and far paths included).
  void strokeUndashed(double elements, double linesBefore);
  // The most lines (about, as Cairo flattens curves) of a dashed stroke that Cairo is handed
  // whole: it flattens every curve whole and lays dashes along all of it, whatever part shows.
  static constexpr double kMostWholeDashedLines = 1.0e5;
  // The shortest dash period (surface units, along any direction) that strokeNearPieces lays out
  // dash by dash on a bitmap; finer patterns are drawn as their average.
  static constexpr double kFinestDashPeriod = 0.5;
  void applyBoxTransform(const Rect& box, double contentWidth, double contentHeight);
  // Whether the bitmap may be drawn over `box` at all (logged when not).
  bool acceptsBitmapBox(const Bitmap& bitmap, const Rect& box);
  // Paints `source` (the bitmap's pixels) over `box` as drawBitmap does.
  void paintBitmapSource(cairo_surface_t* source, const Bitmap& bitmap, const Rect& box, double opacity);
  // On a PDF or EPS surface: `bitmap`, or past limits::kPdfPagePicturePixels its copy at the surface's
  // fallback resolution over `box`; either is counted against the surface's budget.
  std::shared_ptr<const Bitmap> bitmapWithinPageBudget(const std::shared_ptr<const Bitmap>& bitmap, const Rect& box,
                                                       bool embedsJpeg);
  // The same for a copy of a bitmap reduced in blocks (see reducedbitmaps): `content` is the
  // original's size in the copy's pixels, its last blocks covering less than a whole pixel.
  void paintBitmapSource(cairo_surface_t* source, const Bitmap& bitmap, const Rect& box, double opacity, Size content);

  cairo_surface_t* surface_ = nullptr;  // the surface's handle; the Surface outlives us
  std::unique_ptr<cairo_t, ContextDeleter> context_;
  bool raster_ = false;
  // Whether this context opened its thread's budget of vector gradient repeats (see
  // kMaxVectorGradientRepeats), which it closes when it ends.
  bool opensPageBudget_ = false;
  bool broken_ = false;  // the surface itself failed: nothing more can be drawn
  bool drawsBitmaps_ = true;
  bool appliesOpacity_ = true;
  std::size_t groupsMade_ = 0;
  std::size_t recordedTilesDrawn_ = 0;  // see recordedTilesDrawn
  Style style_;
  std::vector<Frame> frames_;
  DeferredFills deferred_;
  // The source given to a vector target for each shared bitmap drawn into it (each surface keeps
  // its bitmap alive, so a key stays the address of a live bitmap).
  std::unordered_map<const Bitmap*, cairo_surface_t*> sharedSources_;
  struct KeptPath {
    Path path;
    AffineTransform ctm;  // user space to surface space when it was added
  };
  std::vector<KeptPath> farPaths_;     // see keepFarPath
  std::vector<KeptPath> curvedPaths_;  // see keepCurvedPath
  double curvedPathLines_ = 0.0;       // see curvedPathLinesDrawn
  int denseFills_ = 0;                 // see denseFillsDrawn
  int denseBatches_ = 0;               // see denseBatchesDrawn
  bool denseFillsChecked_ = true;      // see setDenseFillsChecked
  double dashedLinesMeasured_ = 0.0;   // see dashedLinesMeasured
  int dashAverages_ = 0;               // see dashAveragesDrawn
  double farLinesFlattened_ = 0.0;     // see farLinesFlattened
  // The rows of the whole picture, from device row 0: a band's surface draws a part of it.
  double pictureHeight_ = 0.0;
  double sweptSampleRows_ = 0.0;  // see denseSampleRowsSwept
  // Rows of the picture that the far paths' lines cross outside the area they were last cut to
  // (appendFarPathsCut), summed over the lines: a dense fill's budget counts them.
  double farRowsCutAway_ = 0.0;
  // The far paths flattened last (see farPathFlattened), the latest last: each with the area it
  // was flattened near, in surface space.
  struct FlattenedFarPath {
    KeptPath kept;
    Rect box;
    Path flat;
  };
  std::vector<FlattenedFarPath> flattenedFarPaths_;
  static constexpr std::size_t kFlattenedFarPathsKept = 4;
  // The surface's pixels, for fills written in place; null when the surface is not an ARGB
  // image with unit device scale.
  unsigned char* pixels_ = nullptr;
  int pixelStride_ = 0;
  int pixelWidth_ = 0;
  int pixelHeight_ = 0;
  double deviceOffsetX_ = 0.0;
  double deviceOffsetY_ = 0.0;
  // Cairo draws differently onto a surface it knows to be clear; fills are written in place only
  // once it is known not to be (Cairo itself has drawn a fill since the last clearing paint).
  bool surfaceNotClear_ = false;
  bool pixelsWrittenInPlace_ = false;  // since Cairo last drew
  // See mostPathElementsDrawn: the elements added to the current path, and the most consumed.
  void pathConsumed();
  std::size_t pathElements_ = 0;
  std::size_t mostPathElements_ = 0;
  // The diagonal (user units) of the box around both `pathBox` (user space) and the clip.
  double diagonalWithClip(const Rect& pathBox) const;
  // Strokes the current path, with round joins narrowed to what covers the same area of the clip;
  // `lines` is about how many lines the path holds (see strokePriced).
  void strokeWithinClip(double lines);
  // Strokes the current path priced by the rows its lines cross (see StrokesInParts.cpp).
  void strokePriced(double lines);
  // The rows of the clip (surface pixels) that the lines of the current path, flattened, cross,
  // summed over the lines; `subpathLines` and `subpathRows` answer the lines and rows of each
  // subpath.
  double strokeRows(std::vector<double>& subpathLines, std::vector<double>& subpathRows);
  // Strokes the current path kStrokeBatchSubpaths subpaths at a time into a mask, as above
  // (`subpathLines` as strokeRows answers them); a path of no more is stroked as it is. Once the
  // drawing is no longer wanted (cancellationRequested) it stops between batches and draws none.
  void strokeInBatches(const std::vector<double>& subpathLines, bool smooth);
  // Counts the subpaths (with these lines each) handed to Cairo in one stroke call.
  void strokedAtOnce(const std::vector<double>& subpathLines);
  // A piece of a path as Cairo holds it (its index in the path's data) with the edges (about) it
  // adds to the stroke's outline: its lines' two sides and its join with the piece before it (a
  // close also its join with the first piece); the rows of the clip its lines cross (about: a
  // curve's control polygon's); and whether it has a length.
  struct StrokedElement {
    int index = 0;
    double edges = 0.0;
    double rows = 0.0;
    bool hasLength = false;
  };
  // A subpath: its data from its move to the next move, its caps' edges and its pieces.
  struct StrokedSubpath {
    int begin = 0;
    int end = 0;
    double capEdges = 0.0;
    std::vector<StrokedElement> elements;
    double edges() const
    {
      double sum = capEdges;
      for (const StrokedElement& element : elements) {
        sum += element.edges;
      }
      return sum;
    }
    double rows() const
    {
      double sum = 0.0;
      for (const StrokedElement& element : elements) {
        sum += element.rows;
      }
      return sum;
    }
  };
  // The vertices of the pen that the current line width makes under the transformation.
  double strokePenVertices();
  // The subpaths of `path` (the current path, copied) with the edges of their stroke's outline
  // with the current width, joins and caps, and the rows of the clip they cross.
  std::vector<StrokedSubpath> strokeOutlineEdges(const cairo_path_t& path);
  // Strokes `path` (the current path, copied) into a coverage mask painted once through the
  // clip: whole subpaths, at most `subpathsPerBatch` and kStrokeRunEdges edges (as `outline`
  // prices them; unpriced subpaths count none) to a stroke call, and a subpath of more, or of
  // more than `runRows` rows of the clip, in runs when its joins and caps allow it (see
  // strokeSubpathInRuns). `subpathLines` as strokeRows answers them.
  // `masked` false: straight onto the surface with the stroke's source, batch by batch (an
  // opaque stroke drawn over what lies below, on a vector page).
  void strokeInParts(const cairo_path_t& path, const std::vector<StrokedSubpath>& outline,
                     const std::vector<double>& subpathLines, bool smooth, int subpathsPerBatch, double runRows,
                     bool masked);
  // Strokes the current path on a vector page (`lines` as for strokePriced). A vector surface
  // works through each stroke whole when its page ends, and wherever it turns the page into
  // pixels (a PostScript page under anything translucent) scan-converts it whole as a bitmap's
  // stroke would be: a subpath whose lines alone cross the page's rows more than
  // kLongSubpathLinesPerRow times on average is written in runs of kStrokeRunLinesPerRow, as on a
  // bitmap, when its joins and caps allow (40,000 arcs retracing a circle, under a translucent
  // fill, took over four minutes and 2 GB as an EPS written whole); other strokes are written as
  // they are.
  void strokeOnPage(double lines);
  // On a bitmap, strokes the current path (not dashed) as the coverage of its outline: the
  // polygons of its bands, joins and caps (StrokeOutline), its lines and joins met again left
  // out, swept together with the nonzero rule (FillSweep) over the clip's box and painted once
  // through the clip with the stroke's colour. The work is a step for each row of samples the
  // outline's edges cross, where Cairo keeps the lines crossing each row sorted: 40,000 arcs
  // retracing a circle on a picture 3000 pixels wide took seconds in runs of a few arcs, and as
  // many rays crossing the picture from curves reaching far off it and back more. false (nothing
  // drawn, the path kept) when the pen cannot be outlined or is too wide (kMostSweptPenVertices),
  // the path cannot be read, or its outline holds too many lines (kMostSweptStrokeLines).
  bool strokeSwept();
  int sweptStrokes_ = 0;
  double strokeOutlinePolygons_ = 0.0;
  double sweptStrokeLinesPerRow_ = kSweptStrokeLinesPerRow;
  // The box in surface space that a stroke of `path` (user space, `ctm` mapping it to surface
  // space) may cover with the current line style, within the clip's box: the path's tight box
  // widened by the farthest its joins (`miter` half widths) and caps reach. nullopt when it is
  // not finite or misses the clip's box.
  std::optional<Rect> strokeDeviceBox(const Path& path, const AffineTransform& ctm, double miter) const;
  // The farthest the mitred joins of the current path reach from their corners, in half widths
  // of the stroke (at least 1, at most the miter limit; the limit when the path cannot be read).
  double farthestMiterReach();
  // On a PostScript page, strokes the current path into a picture of its coverage at the page's
  // fallback resolution, as a bitmap strokes it (with this context's budgets), and hands the page
  // that picture as a mask of the stroke's source, once, where the page would turn the stroke
  // into pixels anyway: a translucent stroke or one in a group, or one within an area a dense
  // fill's picture already turns into pixels (the page draws there all that lies within it as
  // pixels). The page would otherwise measure each stroke call whole as it lays out the page,
  // and scan-convert it whole again into its picture when it is written: 40,000 arcs retracing
  // a circle over a translucent fill took some 7 s so. false (nothing done, the path kept) where
  // the page would keep the stroke as paths, or the picture cannot be made.
  bool strokePictureOnPage();
  int pageStrokePictures_ = 0;
  // `path` (in the stroke's user space) as pieces whose stroke covers what its own
  // stroke covers, each drawn once, where most of them repeat: with round caps and joins
  // (`roundCaps`) each piece met for the first time, with butt caps each pair of a piece and the
  // one before it (their join) met for the first time, as subpaths of their own; nullopt where
  // fewer than half the pieces would be left out. Adds those left out to `piecesLeftOut`. Not for
  // dashes (laid along the whole path) or square caps (which would reach past each piece; see
  // leaveOutRepeatedStrokePieces). Quadratics count as the cubics Cairo is handed for them.
  static std::optional<Path> strokedWithoutRepeats(const Path& path, bool roundCaps, double& piecesLeftOut);
  // Before a stroke of more than strokePricingLines_ `elements` (undashed, with butt or square
  // caps or with round caps and joins) is laid out: the path, those kept to be added (see
  // keepCurvedPath, keepFarPath) and what Cairo holds, as strokedWithoutRepeats gives it where
  // it retraces itself. Every target draws a stroke that retraces itself as it draws it once,
  // but measures, cuts and writes each piece: 40,000 arcs retracing a circle took seconds to
  // write as a PDF page and to sweep into a bitmap. Square caps become lines beyond each open
  // subpath's ends and the caps butt (the caller puts them back after the stroke). Returns the
  // elements left to stroke.
  double leaveOutRepeatedStrokePieces(double elements);
  double repeatedStrokePieces_ = 0.0;
  // Strokes one subpath in runs of pieces of at most kStrokeRunEdges edges and `runRows` rows
  // each (a piece of more alone), cut at a vertex after a piece of some length: with round caps
  // (`roundCaps`, only with round joins) each run goes on from where the last ended, the two
  // caps covering the join there; with butt caps (any joins) it goes on from the start of the
  // last run's last piece, whose join with the next it draws, and a closed subpath's last run
  // goes on along its first piece. false when the drawing is no longer wanted (see
  // cancellationRequested), between runs.
  bool strokeSubpathInRuns(const cairo_path_t& path, const StrokedSubpath& subpath, bool roundCaps, double runRows);
  static constexpr int kStrokeBatchSubpaths = 8;
  double strokePricingLines_ = kStrokePricingLines;
  double batchedStrokeLinesPerRow_ = kBatchedStrokeLinesPerRow;
  double roughStrokeWork_ = kRoughStrokeWork;
  double strokeRunEdges_ = kStrokeRunEdges;
  double strokeRunLinesPerRow_ = kStrokeRunLinesPerRow;
  double longSubpathLinesPerRow_ = kLongSubpathLinesPerRow;
  double mostStrokeEdgesAtOnce_ = 0.0;
  double mostStrokeRowsAtOnce_ = 0.0;
  int strokeRuns_ = 0;
  double mostLinesStrokedAtOnce_ = 0.0;
  int mostSubpathsStrokedAtOnce_ = 0;
  int batchedStrokes_ = 0;
  int roughStrokes_ = 0;
  bool roughStrokeLogged_ = false;
  // Fills, for a stroke of the current path whose half width `halfWidth` reaches beyond the
  // clip from every point of the path, as `radius` does too, the area it covers of the clip
  // instead, curves taken as the lines they flatten into: false (nothing drawn, the path kept)
  // when the path cannot be read.
  bool fillWideStrokeCover(double radius, double halfWidth);
  // On a bitmap, fills the area a stroke far wider than the clip covers (see WideStrokes.cpp).
  bool fillWideStrokeOnBitmap();
  double wideStrokeCoverWork_ = kWideStrokeCoverWork;
  double wideStrokeCoverLines_ = 0.0;
  double wideStrokeCoverPolygons_ = 0.0;  // see wideStrokeCoverPolygons
  double widestLineStroked_ = 0.0;
};

}  // namespace pf

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Color.h"
#include "Platform/Image.h"
#include "Platform/Limits.h"
#include "Platform/Point.h"
#include "Platform/Rect.h"
#include "Platform/Size.h"
#include "Shared/SVG/ODSVGError.h"
#include "Shared/SVG/ODSVGParser.h"
#include "Shared/SVG/ODSVGParserDelegate.h"

class ODSVGCairoRenderer;
class ODSVGLayer;
class ODSVGLayerTree;
class ODSVGPath;

namespace pf {
class DrawingContext;
}

// The front object of the SVG library: one parsed document (the parser as the root group of
// its node tree) with its view box and proposed size, and the layer tree it is drawn from,
// built on first use. It draws into a context, into a one-page PDF (vectors) or into a bitmap.
//
// Drawing maps the view box into the largest rectangle of the proposed size's shape that fits
// the requested rectangle, centred in it on whole points. Style overrides and colour
// replacements change the layer tree, which is built again on the next use.
//
// Thread safety: drawing and building hold the document's own lock, so one document can be
// drawn from several threads, one drawing at a time; the overrides are for the owner's thread.
class ODSVG : public ODSVGParserDelegate {
public:
  // Why a document is refused past pf::limits::kSvgMaskPixels, for the user.
  static std::string maskCostReason();
  // The resolutions maskPixels prices at over a document of this view box, in pixels per unit:
  // masks' (the finer of a PDF page's and a bitmap export's), then translucent and blended
  // groups' (a bitmap export's); nullopt for a view box without size, which costs nothing.
  static std::optional<std::pair<double, double>> pricingResolutions(const pf::Rect& viewBox);

  // Why a document is refused past pf::limits::kSvgReplayedMaskPixels, for the user.
  static std::string maskNestingReason();
  // The document, or nullptr with the parser's error stored through `error`. A document whose
  // masks, clip paths and translucent groups would take more than pf::limits::kSvgMaskPixels, or whose
  // masks a PDF page of its view box would replay past pf::limits::kSvgReplayedMaskPixels, is refused too (code 2, with the
  // reason, logged); the copies of its uses are priced as they are read and its layer tree as
  // it is built, each stopping as soon as what it has priced passes the limit. `budget` is
  // given the limit.
  static std::shared_ptr<ODSVG> initWithSVGString(std::string_view svgString, ODSVGError* error = nullptr);
  // As above, charging the work to a running budget.
  static std::shared_ptr<ODSVG> initWithSVGString(std::string_view svgString, ODSVGError* error,
                                                  ODSVGParser::Budget& budget);
  // A document around a node tree read already (a nested svg element, read in place by the
  // parser of the document around it). nullptr for no root.
  static std::shared_ptr<ODSVG> initWithRootNode(std::shared_ptr<ODSVGParser> root);

  // A document read from a file (only that file: references to other files are not followed).
  // With `useCache` and the cache enabled (ODSVGCache), a document already loaded from the
  // same absolute path is returned as it is, and a new one is stored. nullptr with the
  // parser's error (code 0 for an unreadable file) otherwise.
  static std::shared_ptr<ODSVG> initWithFile(const std::string& path, bool useCache = true,
                                             ODSVGError* error = nullptr);
  // The same for a "file://" URL or a path, taken as the cache key as it is.
  static std::shared_ptr<ODSVG> initWithFilePathURL(const std::string& fileURL, bool useCache = true,
                                                    ODSVGError* error = nullptr);
  // A resource of the application: `name` in the resource directory, ".svg" added when the
  // name has no extension. nullptr without an error when there is no such file.
  static std::shared_ptr<ODSVG> svgNamed(const std::string& name, bool useCache = true, ODSVGError* error = nullptr);
  // Where svgNamed looks (empty, the default, finds nothing); set once at start-up.
  static void setResourceDirectory(std::string directory);
  static std::string resourceDirectory();

  // A document whose layer tree is `layer` (kept, never rebuilt) and whose view box and
  // proposed size are `viewBox`; it has no node tree. nullptr for no layer.
  static std::shared_ptr<ODSVG> initWithSVGLayer(std::shared_ptr<ODSVGLayer> layer, const pf::Rect& viewBox);
  // A document showing the picture: a group holding one image layer, the view box its frame.
  static std::shared_ptr<ODSVG> initWithImage(const pf::Image& image);

  ODSVG();
  ~ODSVG() override;
  ODSVG(const ODSVG&) = delete;
  ODSVG& operator=(const ODSVG&) = delete;

  pf::Rect viewBox() const { return viewBox_; }
  pf::Size proposedViewSize() const { return proposedViewSize_; }
  // The root group; nullptr once discarded.
  const std::shared_ptr<ODSVGParser>& rootNode() const { return group_; }
  std::optional<std::string> identifier() const;
  bool isFont() const;
  std::vector<std::shared_ptr<ODSVGPath>> glyphs() const;
  std::vector<std::shared_ptr<ODSVG>> subSVGs(bool recursive) const;

  // Why the document draws nothing at all, in a short text for the user ("nothing in this SVG
  // can be drawn: its numbers are out of range"); nullopt when it draws something. Builds the
  // layer tree when absent.
  std::optional<std::string> nothingDrawnReason();
  // Whether some shape was left out, or holds points beyond the number range, because its
  // numbers overflow.
  bool numbersOutOfRange() const;
  // How many pixels the offscreen groups of the masks and clip paths that draw as no clip, and of
  // the translucent or blended groups, would take, added up over every such layer, nested ones included (ODSVGLayer::maskGroupPixels
  // over the view box): at 300 pixels an inch of the view box's size in points (a PDF page of
  // the view box), or at 1,024 pixels along its longer side (a bitmap export), whichever is
  // finer (translucent and blended groups, which a PDF keeps as vectors, at the bitmap's
  // resolution only); each group at most the pixels of a PDF's luminance mask
  // (pf::DrawingContext::kMaxLuminanceMaskPixels). Builds the layer tree when absent.
  double maskPixels();
  // What a PDF page of the view box (a point a unit) replays of the masks into pixels, at 300
  // pixels an inch (ODSVGLayer::vectorMaskReplayPixels). Builds the layer tree when absent.
  double replayedMaskPixels();

  // The document as a PDF-backed image of the view box's size; nullopt (logged) when no PDF
  // could be made.
  std::optional<pf::Image> pdfImage();
  // One page of the view box's size (or of `rect`'s, whose origin is the page's top-left) with
  // the document drawn as vectors. A document that cannot be drawn there gives a blank page and
  // kCannotDraw through `error`; empty only when no PDF could be written.
  std::vector<std::uint8_t> PDFData(ODSVGError* error = nullptr);
  std::vector<std::uint8_t> PDFDataWithRect(const pf::Rect& rect, ODSVGError* error = nullptr);
  // A bitmap of `size` (points = pixels, rounded up) with the document drawn into (0, 0, size);
  // flipped draws it upside down. nullopt for a size the bitmap caps refuse.
  std::optional<pf::Image> imageWithSize(pf::Size size, bool flipped = false, ODSVGError* error = nullptr);

  // Draws into `rect` of the context's current space. False, with kCannotDraw through `error`
  // and the context untouched, when the rectangle gives no drawing rectangle.
  bool drawInRect(pf::DrawingContext& context, const pf::Rect& rect, ODSVGError* error = nullptr);
  bool drawAtPoint(pf::DrawingContext& context, pf::Point point, pf::Size size, ODSVGError* error = nullptr);
  // Where the document lands inside `rect`; nullopt when it cannot be drawn there. Also sets
  // the scales below.
  std::optional<pf::Rect> computeRectDrawingInRect(const pf::Rect& rect);
  // Where a document of that view box and proposed size lands inside `rect`: the drawing
  // rectangle and the two scales below. nullopt when it cannot be drawn there.
  struct Placement {
    pf::Rect drawing;
    double scale = 0.0;
    double clipScale = 0.0;
  };
  static std::optional<Placement> placementInRect(const pf::Rect& viewBox, pf::Size proposedViewSize,
                                                  const pf::Rect& rect);
  // Draws a layer tree as drawInRect draws the document's, placed by `placement`; false (the
  // context's state unchanged) when the context refuses the placement. Reads the tree only.
  // On a vector target, a tree whose masks the page would replay past pf::limits::kSvgReplayedMaskPixels
  // where it is placed (ODSVGLayer::vectorMaskReplayPixels at 300 pixels an inch of the page) is
  // drawn as a picture at that resolution instead (fewer pixels where it would pass
  // pf::DrawingContext::kMaxLuminanceMaskPixels, or where its masks and translucent groups
  // would take more than a quarter of pf::limits::kSvgMaskPixels), logged; drawInRect does the same. So is
  // a tree whose translucent groups would take more than that quarter at 300 pixels an inch on a
  // page that turns them into pixels (pf::DrawingContext::flattensTranslucency). On a bitmap,
  // a tree whose masks and translucent groups would take more than pf::limits::kSvgMaskPixels at the size
  // they are drawn there (cut to what can show) is drawn as a picture of fewer pixels, logged:
  // the reader priced them at 1,024 pixels a side, and a larger bitmap draws each one larger.
  static bool drawLayerTree(pf::DrawingContext& context, const ODSVGLayer& root, const pf::Rect& viewBox,
                            const Placement& placement, bool clipToViewport);
  double scale() const { return scale_; }          // view-box units to output units
  double clipScale() const { return clipScale_; }  // proposed size to the drawing rectangle

  // Vector mode of the layer tree (masks that are plain shapes become clips) around drawing
  // into a vector target.
  void beginVectorDraw();
  void endVectorDraw();

  bool clipToViewport() const { return clipToViewport_; }
  void setClipToViewport(bool clip) { clipToViewport_ = clip; }
  // Style overrides for every shape; each drops the layer tree.
  const std::optional<pf::Color>& fillColor() const { return fillColor_; }
  void setFillColor(std::optional<pf::Color> color);
  const std::optional<pf::Color>& strokeColor() const { return strokeColor_; }
  void setStrokeColor(std::optional<pf::Color> color);
  double strokeWidth() const { return strokeWidth_; }
  void setStrokeWidth(double width);
  long lineCapStyle() const { return lineCapStyle_; }
  void setLineCapStyle(long style);
  long lineJoinStyle() const { return lineJoinStyle_; }
  void setLineJoinStyle(long style);

  // Colour replacement: stored for the next build; replaceColor also drops the layer tree.
  void replaceColor(const pf::Color& oldColor, const pf::Color& newColor);
  void removeReplacementColor(const pf::Color& color);
  void removeAllReplacementColors();
  void setReplacementColors(const std::vector<std::pair<pf::Color, pf::Color>>& colors);
  // The distinct, not fully transparent fill and stroke colours of the shapes drawn (masks
  // left out), in no particular order.
  std::vector<pf::Color> visibleColors();

  // The root layer, built when absent; nullptr for a document without a node tree.
  std::shared_ptr<ODSVGLayer> layer();
  // Builds the layer tree with `tree` (replacing the kept one) and keeps it.
  std::shared_ptr<ODSVGLayer> layerWithTree(ODSVGLayerTree& tree);
  // Builds the layer tree, then lets go of the node tree.
  void discardDOM();

  // The document written back as SVG text from its layer tree, at the view box's size (so
  // without width, height or scaling), with the exporter's option bits (ODSVGExporter.h).
  std::string SVGStringWithOptions(std::int64_t options);

  // How drawInRect draws: 1 (the default) lets the layers draw themselves, 0 draws the tree
  // with the direct renderer (ODSVGCairoRenderer, made on first use), any other value draws
  // nothing.
  int renderingEngine() const { return renderingEngine_; }
  void setRenderingEngine(int engine) { renderingEngine_ = engine; }

  // Asked for the backing scale of the screen drawn for (at least 1); unset answers 1.
  void setRenderingBackingScaleHelper(std::function<double()> helper) { renderingBackingScaleHelper_ = std::move(helper); }

private:
  std::shared_ptr<ODSVGLayer> layerLocked();
  // The overrides and the view box of the document set on a tree about to be built.
  void configureTree(ODSVGLayerTree& tree) const;
  // Builds the layer tree (when absent) pricing its masks and translucent groups as it goes;
  // false, with no tree kept, when the build stopped because they passed pf::limits::kSvgMaskPixels.
  bool layerTreeWithinMaskLimit();
  // A read document whose masks cost more than pf::limits::kSvgMaskPixels, or more than
  // pf::limits::kSvgReplayedMaskPixels on a PDF page: logs the reason, notes it for the reader's caller and
  // stores it through `error`. False for any other.
  bool refusedForMaskCost(ODSVGError* error);
  // Logs the refusal for the masks' cost (`reason`), notes it for the reader's caller and
  // stores it through `error`.
  static void refuseForMaskCost(ODSVGError* error, std::string reason);
  // Draws the tree (in the context's current space) as drawLayerTree says, the view box being
  // what can show of it.
  static void renderTree(pf::DrawingContext& context, const ODSVGLayer& root, const pf::Rect& viewBox);
  void dropLayerTree();
  void setVectorMode(bool vector);
  void askHelperForBackingScale();

  std::shared_ptr<ODSVGParser> group_;
  pf::Rect viewBox_;
  pf::Size proposedViewSize_;
  double scale_ = 0.0;
  double clipScale_ = 0.0;
  std::shared_ptr<ODSVGLayer> layerTree_;
  double lastProposedBackingScale_ = 0.0;
  std::optional<std::vector<std::pair<pf::Color, pf::Color>>> replacementColors_;
  bool clipToViewport_ = true;
  std::optional<pf::Color> fillColor_;
  std::optional<pf::Color> strokeColor_;
  double strokeWidth_ = 0.0;
  long lineCapStyle_ = 0;
  long lineJoinStyle_ = 0;
  std::function<double()> renderingBackingScaleHelper_;
  int renderingEngine_ = 1;
  std::unique_ptr<ODSVGCairoRenderer> renderer_;
  std::recursive_mutex mutex_;  // drawing and building, one at a time
};

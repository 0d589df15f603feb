#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/AffineTransform.h"
#include "Platform/Path.h"
#include "Platform/Point.h"
#include "Platform/Rect.h"

namespace pf {
class DrawingContext;
}

class ODSVGGradientLayer;
class ODSVGPatternLayer;
class ODSVGStrokeLayer;

// One layer of the retained tree an SVG document is drawn from: a box with its own content,
// sublayers drawn above it in order, and a mask.
//
// Geometry: content and sublayers live in the layer's bounds space. The layer sits in its
// superlayer's bounds space through its position (where the anchor point, the centre of the
// bounds, lands) and its affine transform, applied about the anchor. `frame` is the box the
// bounds cover in the superlayer's space; setting it keeps the transform. A mask lives in the
// masked layer's bounds space and shows the layer where its alpha is.
//
// Drawing (`renderInContext`): a hidden layer, or one of opacity 0, draws nothing; otherwise the
// content, then the sublayers, composited through the mask with the layer's opacity and blend
// mode. A sublayer or mask whose placement is not finite and invertible is skipped and the rest
// drawn. The context's state is the same after as before. A translucent plain group that holds
// nothing but a chain of plain groups down to one translucent group draws no group of its own:
// its opacity goes down to that one, which composites once with both (nested translucent copies
// make one offscreen group, not one a level).
//
// A mask shows the layer by its alpha, or, when the layer masks by luminance (an SVG mask of
// the default mask type), by its luminance times its alpha: white shows, black hides. A mask
// that is one plain shape (alone or in plain groups; white when masking by luminance) draws as
// a clip to its path, which shows the same and costs no offscreen group; any other mask draws
// the layer and itself into offscreen groups cut to the area the mask draws. Vector mode
// (`setConvertMasksToPaths`) puts the mask aside as the masking layer and draws it the same way.
//
// Ownership: a layer owns its sublayers and its mask; the superlayer link and the five fill
// and stroke references are plain pointers to layers the tree owns. Built and drawn under the
// transaction lock (ODSVGTransaction.h).
class ODSVGLayer {
public:
  ODSVGLayer();
  virtual ~ODSVGLayer();
  ODSVGLayer(const ODSVGLayer&) = delete;
  ODSVGLayer& operator=(const ODSVGLayer&) = delete;

  // The sublayers, depth first, that have no sublayers of their own (the layer itself never).
  static std::vector<ODSVGLayer*> deepestSublayersOfLayer(const ODSVGLayer& layer);
  // Calls `block` with (layer, false), then with (its mask, true) when it has one at that
  // moment, then walks each sublayer the same way. A mask's own sublayers are not walked.
  static void recursivelyWalkLayer(ODSVGLayer& layer, const std::function<void(ODSVGLayer&, bool)>& block);

  // Geometry.
  pf::Rect bounds() const { return bounds_; }
  void setBounds(const pf::Rect& bounds) { bounds_ = bounds; }
  pf::Point position() const { return position_; }
  void setPosition(pf::Point position) { position_ = position; }
  const pf::AffineTransform& affineTransform() const;
  void setAffineTransform(const pf::AffineTransform& transform);
  pf::Rect frame() const;
  void setFrame(const pf::Rect& frame);
  // Bounds space to the superlayer's bounds space.
  pf::AffineTransform geometryTransform() const;

  double opacity() const { return opacity_; }
  void setOpacity(double opacity) { opacity_ = opacity; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  // Blend mode code of the SVG library (0 normal, 1 multiply ... 15 luminosity).
  int blendingMode() const { return blendingMode_; }
  void setBlendingMode(int mode) { blendingMode_ = mode; }

  void addSublayer(std::shared_ptr<ODSVGLayer> layer);  // nullptr is ignored
  // Room for `count` sublayers in all, so that a group of many shapes holds no spare room.
  void reserveSublayers(std::size_t count) { sublayers_.reserve(count); }
  const std::vector<std::shared_ptr<ODSVGLayer>>& sublayers() const { return sublayers_; }
  ODSVGLayer* superlayer() const { return superlayer_; }
  const std::shared_ptr<ODSVGLayer>& mask() const { return mask_; }
  void setMask(std::shared_ptr<ODSVGLayer> mask) { mask_ = std::move(mask); }
  // Whether the mask (or the masking layer) shows the layer by its luminance; by its alpha when
  // false (clip paths, the cut-outs of paints, masks of mask type alpha).
  bool masksByLuminance() const { return masksByLuminance_; }
  void setMasksByLuminance(bool byLuminance) { masksByLuminance_ = byLuminance; }
  // Whether the mask is only the region a mask acts in, cutting the mask's content around it (a
  // plain rectangle, drawn by alpha): a clip, whatever the content.
  bool maskIsRegion() const { return maskIsRegion_; }
  void setMaskIsRegion(bool region) { maskIsRegion_ = region; }

  // Vector mode; switching to the current mode changes nothing.
  bool convertMasksToPaths() const { return convertMasksToPaths_; }
  void setConvertMasksToPaths(bool convert);
  const std::shared_ptr<ODSVGLayer>& maskingLayer() const { return maskingLayer_; }

  // Layers whose content is a bitmap or drawn by the layer (image, pattern, gradient).
  bool requiresBackingScaleHelp() const { return requiresBackingScaleHelp_; }
  double backingScaleFactor() const { return backingScaleFactor_; }
  void setBackingScaleFactor(double scale);
  bool needsDisplay() const { return needsDisplay_; }
  virtual void setNeedsDisplay() { needsDisplay_ = true; }

  ODSVGGradientLayer* gradientFillLayer() const { return paints_ ? paints_->gradientFill : nullptr; }
  void setGradientFillLayer(ODSVGGradientLayer* layer) { editablePaints().gradientFill = layer; }
  ODSVGPatternLayer* patternFillLayer() const { return paints_ ? paints_->patternFill : nullptr; }
  void setPatternFillLayer(ODSVGPatternLayer* layer) { editablePaints().patternFill = layer; }
  ODSVGGradientLayer* gradientStrokeLayer() const { return paints_ ? paints_->gradientStroke : nullptr; }
  void setGradientStrokeLayer(ODSVGGradientLayer* layer) { editablePaints().gradientStroke = layer; }
  ODSVGPatternLayer* patternStrokeLayer() const { return paints_ ? paints_->patternStroke : nullptr; }
  void setPatternStrokeLayer(ODSVGPatternLayer* layer) { editablePaints().patternStroke = layer; }
  ODSVGStrokeLayer* strokeLayer() const { return paints_ ? paints_->stroke : nullptr; }
  void setStrokeLayer(ODSVGStrokeLayer* layer) { editablePaints().stroke = layer; }

  // The sum of the frame origins of this layer and its superlayers.
  pf::Point absoluteOrigin() const;

  // Draws the layer and its sublayers in the context's current space (taken as the layer's
  // bounds space), with the layer's blend mode.
  void renderInContext(pf::DrawingContext& context) const;
  // Vector mode: clips the context to the masking layer when it is one plain shape (offset moves
  // the clip path). Answers whether it clipped.
  bool applySublayerMaskToContext(pf::DrawingContext& context, pf::Point offset) const;
  // The paths, in this layer's space, whose intersection a mask placed here shows exactly: one
  // plain shape, alone or inside plain groups (and white, for a mask read by its luminance), a
  // group on the way cut by the region the mask acts in (maskIsRegion) adding the region's. nullopt
  // for any other mask (several shapes, opacity, images, colours, masks within). A mask that is a
  // clip costs no offscreen group.
  using Clip = std::pair<pf::Path, pf::FillRule>;
  static std::optional<std::vector<Clip>> clipOfMask(const ODSVGLayer& mask, bool byLuminance = false);
  // Whether the sublayers go to a page that flattens translucency in one group (none blended, see
  // pf::DrawingContext::gathersTranslucentDrawings).
  bool gathersTranslucentSublayers() const;
  // The box, in the space the layer is placed in, outside which the layer and its sublayers
  // draw nothing: the bounds of every shown layer, strokes widened by as far as they reach (half
  // their width, times the miter limit for miter joins, times the root of 2 for square caps).
  // nullopt when nothing is shown; a box
  // that is not finite when some part lies beyond the number range.
  static std::optional<pf::Rect> drawnArea(const ODSVGLayer& layer);
  // As drawnArea, in the layer's own space (before its placement).
  static std::optional<pf::Rect> contentArea(const ODSVGLayer& layer);
  // Cuts the context's drawing to `area` (in its current space; drawnArea), widened to whole
  // surface units and one more on each side, so that the cut changes no pixel drawn inside
  // `area`; no area cuts everything, an area that is not finite nothing.
  static void clipToDrawnArea(pf::DrawingContext& context, const std::optional<pf::Rect>& area);
  // What the masks of the tree that draw as no clip, and its transparency groups (an opacity or
  // a blend mode over more than one paint; a plain group whose one sublayer leads down plain
  // groups to one translucent group passes its opacity down to it and makes none), cost: the pixels of each one's offscreen group (its
  // area cut to what the mask draws, drawnArea, or to what the group's layer draws, contentArea,
  // and to `visible`, in the space `root` is drawn in, at `pixelsPerUnit`; at most
  // `maxGroupPixels`), added up over every such layer, the layers inside masks included, and the groups inside a pattern's tile at 300
  // pixels an inch of the tile for each pattern layer. A group beyond the number range counts as
  // the whole of `visible`.
  // Transparency groups are priced at `transparencyPixelsPerUnit` (a PDF keeps them as vectors).
  // The tile a bitmap draws for each pattern layer (ODSVGPatternLayer::drawnTilePixels) counts
  // kTilePixelShare of its pixels at `pixelsPerUnit`.
  // What a pixel of a pattern's tile costs beside a pixel of a group: the tile is drawn and
  // dropped, where a group's pixels are kept until it is composited (a mask's until a PDF page
  // is written). A tile's pixel took some 3 ns to draw, lay out and paint: at this share the
  // limit on groups lets about 1.3 billion be drawn (4 s). Four levels of ten shapes filled with
  // a pattern of the page's size (11,110 tiles) took 32 s at 3,000 pixels; 300 shapes filled
  // with one, each drawn at the most pixels a tile takes, stay within the limit.
  static constexpr double kTilePixelShare = 1.0 / 32.0;
  static double maskGroupPixels(const ODSVGLayer& root, const pf::Rect& visible, double pixelsPerUnit,
                                double maxGroupPixels, double transparencyPixelsPerUnit);
  // The share of maskGroupPixels of one layer of the tree that `toRoot` places in the root's
  // space (the product of the placements of the layers above it, the root's own left out): its
  // transparency group, its mask's groups with those inside the mask, and its pattern's tile,
  // and with `withSublayers` those of every layer below it. Nothing when it is hidden or clear.
  // Added up over every layer of a tree (that draws), the shares make maskGroupPixels.
  static double placedMaskGroupPixels(const ODSVGLayer& layer, const pf::AffineTransform& toRoot,
                                      const pf::Rect& visible, double pixelsPerUnit, double maxGroupPixels,
                                      double transparencyPixelsPerUnit, bool withSublayers);
  // What a vector surface (a PDF or EPS page, a recorded tile) replays of the tree's masks into
  // pixels: there the content and the mask of a group drawn through a mask are recordings, and a
  // recording turned into pixels (a luminance mask's, see pf::DrawingContext::beginMask; a
  // pattern's tile, drawn into a bitmap) replays every masked group inside it with its content
  // and its mask, each replay of a recording replaying those nested in it again
  // (kReplaysPerNestedMask of them a level). Each masked group inside such a recording counts
  // its pixels (as maskGroupPixels prices its group, at `pixelsPerUnit`, at most
  // `maxGroupPixels`) times the replays of the recording it lies in times kReplaysPerNestedMask.
  // A luminance mask is turned into pixels once, when it is recorded: what lies in it is
  // replayed as in a luminance mask of the page, whatever is around it.
  // Masks that draw as a clip and transparency groups (painted straight from their recording)
  // add no replays. A pattern's tile is priced at 300 pixels an inch of the tile.
  // A PostScript page (`postScript`) has no masks: it turns the page's own masked groups into
  // pixels too, replaying what is nested in them as above (masks nested 12 deep on an EPS page
  // of 32 points took 4 s, when a PDF page writes them as they are).
  static double vectorMaskReplayPixels(const ODSVGLayer& root, const pf::Rect& visible, double pixelsPerUnit,
                                       double maxGroupPixels, bool postScript = false);
  static constexpr double kReplaysPerNestedMask = 3.0;
  // One opaque filled shape without a stroke that paints, other sublayers or mask: can stand in
  // for a clip.
  virtual bool isClipShape() const { return false; }
  // The own content is one paint (so an opacity can apply to it directly, without a group).
  virtual bool drawsOnePaint() const { return true; }

protected:
  // The layer's own content in its bounds space; nothing by default.
  virtual void drawInContext(pf::DrawingContext& context) const;
  void setRequiresBackingScaleHelp(bool value) { requiresBackingScaleHelp_ = value; }

private:
  // clipOfMask; `regionCuts` whether a group cut by its mask's region may be on the way.
  static std::optional<std::vector<Clip>> clipOfMaskWithin(const ODSVGLayer& mask, bool byLuminance, bool regionCuts);
  // Not owned: sublayers (or, for a stroke that masks a gradient or pattern stroke, that
  // layer's mask) of this layer.
  struct Paints {
    ODSVGGradientLayer* gradientFill = nullptr;
    ODSVGPatternLayer* patternFill = nullptr;
    ODSVGGradientLayer* gradientStroke = nullptr;
    ODSVGPatternLayer* patternStroke = nullptr;
    ODSVGStrokeLayer* stroke = nullptr;
  };
  Paints& editablePaints();
  void customRenderInContext(pf::DrawingContext& context) const;
  void renderContents(pf::DrawingContext& context, const ODSVGLayer* alphaMask) const;

  pf::Rect bounds_;
  pf::Point position_;
  // A document holds a layer per shape, and most of them are neither turned nor scaled and
  // refer to no paint layer: those hold neither (nullptr is the identity, and no paints).
  std::unique_ptr<const pf::AffineTransform> transform_;
  std::unique_ptr<Paints> paints_;
  double opacity_ = 1.0;
  double backingScaleFactor_ = 1.0;
  std::vector<std::shared_ptr<ODSVGLayer>> sublayers_;
  ODSVGLayer* superlayer_ = nullptr;  // not owned: the superlayer owns this layer
  std::shared_ptr<ODSVGLayer> mask_;

  std::shared_ptr<ODSVGLayer> maskingLayer_;
  // The small members last and together: a document holds a layer per shape.
  int blendingMode_ = 0;
  bool hidden_ = false;
  bool masksByLuminance_ = false;
  bool maskIsRegion_ = false;
  bool needsDisplay_ = false;
  bool requiresBackingScaleHelp_ = false;
  bool convertMasksToPaths_ = false;
};

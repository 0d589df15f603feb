#include "Shared/SVG/ODSVGLayer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "Platform/BlendMode.h"
#include "Platform/Cancellation.h"
#include "Platform/DrawingContext.h"
#include "Shared/SVG/ODSVGGroupLayer.h"
#include "Shared/SVG/ODSVGPatternLayer.h"
#include "Shared/SVG/ODSVGShapeLayer.h"
#include "Shared/SVG/ODSVGStrokeLayer.h"

namespace {

// The SVG library's blend mode codes (the order of the mix-blend-mode keywords).
pf::BlendMode blendModeForCode(int code)
{
  static constexpr pf::BlendMode kModes[] = {
      pf::BlendMode::Normal,     pf::BlendMode::Multiply,  pf::BlendMode::Screen,    pf::BlendMode::Overlay,
      pf::BlendMode::Darken,     pf::BlendMode::Lighten,   pf::BlendMode::ColorDodge, pf::BlendMode::ColorBurn,
      pf::BlendMode::SoftLight,  pf::BlendMode::HardLight, pf::BlendMode::Difference, pf::BlendMode::Exclusion,
      pf::BlendMode::Hue,        pf::BlendMode::Saturation, pf::BlendMode::Color,     pf::BlendMode::Luminosity};
  if (code < 0 || code >= static_cast<int>(std::size(kModes))) {
    return pf::BlendMode::Normal;
  }
  return kModes[code];
}

void collectDeepest(const ODSVGLayer& layer, std::vector<ODSVGLayer*>& result)
{
  for (const std::shared_ptr<ODSVGLayer>& sublayer : layer.sublayers()) {
    if (sublayer->sublayers().empty()) {
      result.push_back(sublayer.get());
    } else {
      collectDeepest(*sublayer, result);
    }
  }
}

// Draws a sublayer or a mask placed in the current space; a placement Cairo cannot use skips
// the layer (a scale of 0 is ordinary SVG and draws nothing).
void renderPlaced(pf::DrawingContext& context, const ODSVGLayer& layer)
{
  if (layer.isHidden()) {
    return;
  }
  const pf::AffineTransform placement = layer.geometryTransform();
  if (!placement.isFiniteAndInvertible()) {
    return;
  }
  const pf::DrawingContext::StateGuard guard(context);
  if (context.concat(placement)) {
    layer.renderInContext(context);
  }
}

// Unites into `rect` the area the layer draws, placed by `toPlaced`; false once some part of it
// lies beyond the number range.
bool uniteDrawnArea(const ODSVGLayer& layer, const pf::AffineTransform& toPlaced, std::optional<pf::Rect>& rect)
{
  if (layer.isHidden() || !(layer.opacity() > 0.0)) {
    return true;
  }
  pf::Rect bounds = layer.bounds().standardized();
  if (const auto* shape = dynamic_cast<const ODSVGShapeLayer*>(&layer)) {
    // A stroke that cuts a paint to its outline holds its path beyond bounds of no size.
    if (const std::optional<pf::Rect> path = shape->path().controlPointBounds()) {
      bounds = bounds.united(*path);
    }
    double outset = 0.0;
    // A stroke reaches half its width beyond the path, a square cap that times the root of 2
    // (at a slant), a miter join at most that times the miter limit (a longer one is bevelled).
    const auto widen = [&outset](const ODSVGShapeLayer& stroked) {
      double reach = stroked.lineCap() == pf::LineCap::Square ? std::sqrt(2.0) : 1.0;
      if (stroked.lineJoin() == pf::LineJoin::Miter) {
        reach = std::max(reach, stroked.miterLimit());
      }
      outset = std::max(outset, 0.5 * stroked.lineWidth() * reach);
    };
    if (shape->strokeColor()) {
      widen(*shape);
    }
    if (const ODSVGStrokeLayer* stroke = shape->strokeLayer(); stroke && !stroke->isHidden()) {
      widen(*stroke);
    }
    if (!std::isfinite(outset)) {
      return false;
    }
    bounds = pf::Rect(bounds.origin.x - outset, bounds.origin.y - outset, bounds.size.width + 2 * outset,
                      bounds.size.height + 2 * outset);
  }
  if (bounds.size.width != 0.0 || bounds.size.height != 0.0) {
    const pf::Rect frame = toPlaced.apply(bounds);
    if (!frame.isFinite()) {
      return false;
    }
    if (!rect) {
      rect = frame;
    } else {
      const double minX = std::min(rect->minX(), frame.minX());
      const double minY = std::min(rect->minY(), frame.minY());
      rect = pf::Rect(minX, minY, std::max(rect->maxX(), frame.maxX()) - minX,
                      std::max(rect->maxY(), frame.maxY()) - minY);
    }
  }
  for (const std::shared_ptr<ODSVGLayer>& sublayer : layer.sublayers()) {
    const pf::AffineTransform placement = sublayer->geometryTransform();
    if (placement.isFiniteAndInvertible() &&
        !uniteDrawnArea(*sublayer, toPlaced.concatenated(placement), rect)) {
      return false;
    }
  }
  return true;
}

// The mask a layer draws through an offscreen group (as renderContents draws it), or nullptr.
const ODSVGLayer* groupMaskOf(const ODSVGLayer& layer)
{
  const ODSVGLayer* mask = layer.mask() ? layer.mask().get() : layer.maskingLayer().get();
  if (!mask || ODSVGLayer::clipOfMask(*mask, layer.masksByLuminance())) {
    return nullptr;
  }
  return mask;
}

// The area, in the root's space and cut to `visible`, of a group that covers `drawn` of the
// layer's own space placed by `toRoot`: the whole of `visible` when it lies beyond the number range.
double visibleGroupArea(const pf::Rect& drawn, const pf::AffineTransform& toRoot, const pf::Rect& visible)
{
  const pf::Rect box = drawn.isFinite() ? toRoot.apply(drawn) : visible;
  if (!box.isFinite()) {
    return visible.width() * visible.height();
  }
  const double width = std::min(box.maxX(), visible.maxX()) - std::max(box.minX(), visible.minX());
  const double height = std::min(box.maxY(), visible.maxY()) - std::max(box.minY(), visible.minY());
  return width > 0.0 && height > 0.0 ? width * height : 0.0;
}

// What the groups of the layer's masks and of those below it take: each group's area, cut to
// `visible`, in pixels, at most `maxGroupPixels`.
struct GroupPricing {
  pf::Rect visible;
  double pixelsPerUnit = 1.0;
  double maxGroupPixels = 0.0;
  // Transparency groups stay vector in a PDF: they are priced at the bitmap's resolution.
  double transparencyPixelsPerUnit = 1.0;
  double pixels = 0.0;

  void add(double area, double scale) { pixels += std::min(area * scale * scale, maxGroupPixels); }
};

// Whether the layer composites with an opacity or a blend mode over more than one paint.
bool composites(const ODSVGLayer& layer)
{
  const bool leaf = layer.sublayers().empty() && !groupMaskOf(layer) && layer.drawsOnePaint();
  return !leaf && (layer.opacity() < 1.0 || layer.blendingMode() != 0);
}

// Whether all the layer draws reaches its target as one translucent group of a layer at the end
// of a chain of plain groups that hold one sublayer each (no content of their own, full opacity,
// normal blending, no mask): a clear group holding just that one composite equals the composite
// itself, so an opacity on top of the chain can be passed down to the end of it.
bool compositesAsOneGroup(const ODSVGLayer& layer)
{
  for (const ODSVGLayer* current = &layer;;) {
    if (current->isHidden() || current->blendingMode() != 0 || groupMaskOf(*current)) {
      return false;
    }
    if (composites(*current)) {
      return true;  // an opacity below 1, in normal blending
    }
    if (typeid(*current) != typeid(ODSVGGroupLayer) || current->sublayers().size() != 1) {
      return false;
    }
    current = current->sublayers().front().get();
    if (!current->geometryTransform().isFiniteAndInvertible()) {
      return false;
    }
  }
}

// Whether the translucent layer hands its opacity to the one group it holds instead of drawing
// through a group of its own: a chain of nested translucent copies then costs one group, not
// one a level.
bool passesOpacityDown(const ODSVGLayer& layer)
{
  return typeid(layer) == typeid(ODSVGGroupLayer) && layer.blendingMode() == 0 && layer.opacity() < 1.0 &&
         !groupMaskOf(layer) && layer.sublayers().size() == 1 && compositesAsOneGroup(*layer.sublayers().front());
}

// Whether the layer draws through a transparency group of its own (as renderContents draws it):
// an opacity or a blend mode over more than one paint, unless the opacity is passed down.
bool drawsThroughTransparencyGroup(const ODSVGLayer& layer)
{
  return composites(layer) && !passesOpacityDown(layer);
}

// Adds the groups of the layer and, with `withSublayers`, of those below it (the layers inside
// its mask and its pattern's tile always).
void addMaskGroupPixels(const ODSVGLayer& layer, const pf::AffineTransform& toRoot, GroupPricing& pricing,
                        bool withSublayers = true)
{
  const pf::Rect& visible = pricing.visible;
  if (layer.isHidden() || !(layer.opacity() > 0.0)) {
    return;
  }
  // A group of `drawn` (in the layer's own space), cut to what is visible.
  const auto addGroup = [&](const pf::Rect& drawn, double scale) {
    pricing.add(visibleGroupArea(drawn, toRoot, visible), scale);
  };
  if (drawsThroughTransparencyGroup(layer)) {
    if (const std::optional<pf::Rect> drawn = ODSVGLayer::contentArea(layer)) {
      addGroup(*drawn, pricing.transparencyPixelsPerUnit);
    }
  }
  if (const ODSVGLayer* mask = groupMaskOf(layer)) {
    const std::optional<pf::Rect> drawn = ODSVGLayer::drawnArea(*mask);
    if (drawn) {
      addGroup(*drawn, pricing.pixelsPerUnit);
      const pf::AffineTransform placement = mask->geometryTransform();
      if (placement.isFiniteAndInvertible()) {
        addMaskGroupPixels(*mask, toRoot.concatenated(placement), pricing);
      }
    }
  }
  // A pattern draws its content into a tile of its own (a recording, whose luminance masks are
  // bitmaps at 300 pixels an inch) each time the pattern layer is drawn.
  if (const auto* pattern = dynamic_cast<const ODSVGPatternLayer*>(&layer); pattern && pattern->pattern()) {
    const pf::Size tile = pattern->tileSize();
    const std::optional<pf::AffineTransform> content = pattern->contentTransform();
    if (content && tile.width > 0.0 && tile.height > 0.0 && std::isfinite(tile.width) && std::isfinite(tile.height)) {
      // On a bitmap the tile is drawn into pixels of its own each time, at the size it shows (at
      // the masks' resolution, as the tiles nested in it are). Dropped once painted where a
      // group is kept, it costs a share of a group's pixels.
      const pf::AffineTransform tileToDevice =
          pf::AffineTransform::scaling(pricing.pixelsPerUnit, pricing.pixelsPerUnit)
              .concatenated(toRoot)
              .concatenated(pattern->tileTransform());
      pricing.pixels += ODSVGPatternLayer::drawnTilePixels(tile, tileToDevice) * ODSVGLayer::kTilePixelShare;
      GroupPricing inTile{pf::Rect(0.0, 0.0, tile.width, tile.height), 300.0 / 72.0, pricing.maxGroupPixels,
                          300.0 / 72.0};
      addMaskGroupPixels(*pattern->pattern(), *content, inTile);
      pricing.pixels += inTile.pixels;
    }
  }
  if (!withSublayers) {
    return;
  }
  for (const std::shared_ptr<ODSVGLayer>& sublayer : layer.sublayers()) {
    const pf::AffineTransform placement = sublayer->geometryTransform();
    if (placement.isFiniteAndInvertible()) {
      addMaskGroupPixels(*sublayer, toRoot.concatenated(placement), pricing);
    }
  }
}

// What a vector surface replays of the masked groups of the layer and of those below it (see
// ODSVGLayer::vectorMaskReplayPixels); `replays` is how often the recording the layer is drawn in
// is turned into pixels for each drawing: 0 where it is written out as vectors.
struct ReplayPricing {
  pf::Rect visible;
  double pixelsPerUnit = 1.0;
  double maxGroupPixels = 0.0;
  double pixels = 0.0;
};

void addReplayedPixels(const ODSVGLayer& layer, const pf::AffineTransform& toRoot, ReplayPricing& pricing,
                       double replays)
{
  if (layer.isHidden() || !(layer.opacity() > 0.0)) {
    return;
  }
  double contentReplays = replays;
  if (const ODSVGLayer* mask = groupMaskOf(layer)) {
    const std::optional<pf::Rect> drawn = ODSVGLayer::drawnArea(*mask);
    if (!drawn) {
      return;  // the mask draws nothing: neither it nor the content is drawn
    }
    // Each replay of the recording around this group replays its content and its mask, and
    // those replay what is nested in them in turn.
    const double nestedReplays = replays * ODSVGLayer::kReplaysPerNestedMask;
    const double scale = pricing.pixelsPerUnit;
    const double groupPixels =
        std::min(visibleGroupArea(*drawn, toRoot, pricing.visible) * scale * scale, pricing.maxGroupPixels);
    if (nestedReplays > 0.0 && groupPixels > 0.0) {
      pricing.pixels += nestedReplays * groupPixels;  // past the number range when nested beyond it
    }
    // A luminance mask is turned into pixels as soon as it is recorded, once: what replays it
    // afterwards replays those pixels, not what the mask holds.
    const double maskReplays = layer.masksByLuminance() ? 1.0 : nestedReplays;
    const pf::AffineTransform placement = mask->geometryTransform();
    if (placement.isFiniteAndInvertible()) {
      addReplayedPixels(*mask, toRoot.concatenated(placement), pricing, maskReplays);
    }
    contentReplays = nestedReplays;
  }
  // A pattern's tile is a recording drawn into pixels wherever the pattern is painted.
  if (const auto* pattern = dynamic_cast<const ODSVGPatternLayer*>(&layer); pattern && pattern->pattern()) {
    const pf::Size tile = pattern->tileSize();
    const std::optional<pf::AffineTransform> content = pattern->contentTransform();
    if (content && tile.width > 0.0 && tile.height > 0.0 && std::isfinite(tile.width) && std::isfinite(tile.height)) {
      // Recorded stretched on a vector page (see ODSVGPatternLayer::recordedTileScale).
      const pf::Size stretch = ODSVGPatternLayer::recordedTileScale(tile);
      ReplayPricing inTile{pf::Rect(0.0, 0.0, tile.width * stretch.width, tile.height * stretch.height), 300.0 / 72.0,
                           pricing.maxGroupPixels};
      addReplayedPixels(*pattern->pattern(),
                        pf::AffineTransform::scaling(stretch.width, stretch.height).concatenated(*content), inTile,
                        std::max(replays, 1.0));
      pricing.pixels += inTile.pixels;
    }
  }
  for (const std::shared_ptr<ODSVGLayer>& sublayer : layer.sublayers()) {
    const pf::AffineTransform placement = sublayer->geometryTransform();
    if (placement.isFiniteAndInvertible()) {
      addReplayedPixels(*sublayer, toRoot.concatenated(placement), pricing, contentReplays);
    }
  }
}

}  // namespace

ODSVGLayer::ODSVGLayer() = default;

ODSVGLayer::~ODSVGLayer() = default;

std::vector<ODSVGLayer*> ODSVGLayer::deepestSublayersOfLayer(const ODSVGLayer& layer)
{
  std::vector<ODSVGLayer*> result;
  collectDeepest(layer, result);
  return result;
}

void ODSVGLayer::recursivelyWalkLayer(ODSVGLayer& layer, const std::function<void(ODSVGLayer&, bool)>& block)
{
  block(layer, false);
  if (const std::shared_ptr<ODSVGLayer> mask = layer.mask()) {
    block(*mask, true);
  }
  // A copy: the block may change the tree's masks, never its sublayer lists.
  const std::vector<std::shared_ptr<ODSVGLayer>> sublayers = layer.sublayers();
  for (const std::shared_ptr<ODSVGLayer>& sublayer : sublayers) {
    recursivelyWalkLayer(*sublayer, block);
  }
}

const pf::AffineTransform& ODSVGLayer::affineTransform() const
{
  static const pf::AffineTransform kIdentity;
  return transform_ ? *transform_ : kIdentity;
}

void ODSVGLayer::setAffineTransform(const pf::AffineTransform& transform)
{
  transform_ = transform.isIdentity() ? nullptr : std::make_unique<const pf::AffineTransform>(transform);
}

ODSVGLayer::Paints& ODSVGLayer::editablePaints()
{
  if (!paints_) {
    paints_ = std::make_unique<Paints>();
  }
  return *paints_;
}

pf::AffineTransform ODSVGLayer::geometryTransform() const
{
  const double anchorX = bounds_.origin.x + 0.5 * bounds_.size.width;
  const double anchorY = bounds_.origin.y + 0.5 * bounds_.size.height;
  return pf::AffineTransform::translation(position_.x, position_.y)
      .concatenated(affineTransform())
      .concatenated(pf::AffineTransform::translation(-anchorX, -anchorY));
}

pf::Rect ODSVGLayer::frame() const
{
  return geometryTransform().apply(bounds_);
}

void ODSVGLayer::setFrame(const pf::Rect& frame)
{
  const pf::Rect r = frame.standardized();
  pf::Size size = r.size;
  // An axis-aligned transform (a flip, a scale) keeps the frame's size over the bounds it maps.
  const pf::AffineTransform& transform = affineTransform();
  if (transform.b == 0.0 && transform.c == 0.0 && transform.a != 0.0 && transform.d != 0.0) {
    size = pf::Size(size.width / std::abs(transform.a), size.height / std::abs(transform.d));
  }
  bounds_.size = size;
  position_ = pf::Point(r.origin.x + 0.5 * r.size.width, r.origin.y + 0.5 * r.size.height);
}

void ODSVGLayer::addSublayer(std::shared_ptr<ODSVGLayer> layer)
{
  if (!layer) {
    return;
  }
  if (ODSVGLayer* old = layer->superlayer_) {
    auto& siblings = old->sublayers_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), layer), siblings.end());
  }
  layer->superlayer_ = this;
  sublayers_.push_back(std::move(layer));
}

void ODSVGLayer::setConvertMasksToPaths(bool convert)
{
  if (convert == convertMasksToPaths_) {
    return;
  }
  convertMasksToPaths_ = convert;
  if (convert) {
    maskingLayer_ = std::move(mask_);
    mask_ = nullptr;
  } else {
    mask_ = std::move(maskingLayer_);
    maskingLayer_ = nullptr;
  }
}

void ODSVGLayer::setBackingScaleFactor(double scale)
{
  if (scale == backingScaleFactor_) {
    return;
  }
  backingScaleFactor_ = scale;
  setNeedsDisplay();
}

pf::Point ODSVGLayer::absoluteOrigin() const
{
  pf::Point origin;
  for (const ODSVGLayer* layer = this; layer != nullptr; layer = layer->superlayer()) {
    const pf::Rect frame = layer->frame();
    origin = pf::Point(origin.x + frame.origin.x, origin.y + frame.origin.y);
  }
  return origin;
}

void ODSVGLayer::drawInContext(pf::DrawingContext&) const {}

void ODSVGLayer::renderInContext(pf::DrawingContext& context) const
{
  if (hidden_ || !(opacity_ > 0.0)) {
    return;
  }
  const pf::DrawingContext::StateGuard guard(context);
  if (blendingMode_ != 0) {
    context.setBlendMode(blendModeForCode(blendingMode_));
  }
  customRenderInContext(context);
}

void ODSVGLayer::customRenderInContext(pf::DrawingContext& context) const
{
  if (convertMasksToPaths_ && maskingLayer_) {
    const pf::DrawingContext::StateGuard guard(context);
    if (applySublayerMaskToContext(context, pf::Point())) {
      renderContents(context, nullptr);
    } else {
      renderContents(context, maskingLayer_.get());
    }
    return;
  }
  renderContents(context, mask_.get());
}

bool ODSVGLayer::gathersTranslucentSublayers() const
{
  if (sublayers_.size() < pf::DrawingContext::kGatheredTranslucentDrawings) {
    return false;
  }
  std::size_t translucent = 0;
  for (const std::shared_ptr<ODSVGLayer>& sublayer : sublayers_) {
    // A blend mode blends with what lies below the group, which a group of its own would hide.
    if (sublayer->blendingMode() != 0) {
      return false;
    }
    const auto* shape = dynamic_cast<const ODSVGShapeLayer*>(sublayer.get());
    const auto seeThrough = [](const std::optional<pf::Color>& color) { return color && color->alpha() < 1.0; };
    if (sublayer->opacity() < 1.0 || (shape && (seeThrough(shape->fillColor()) || seeThrough(shape->strokeColor())))) {
      ++translucent;
    }
  }
  return pf::DrawingContext::gathersTranslucentDrawings(translucent, sublayers_.size());
}

std::optional<std::vector<ODSVGLayer::Clip>> ODSVGLayer::clipOfMask(const ODSVGLayer& mask, bool byLuminance)
{
  return clipOfMaskWithin(mask, byLuminance, true);
}

std::optional<std::vector<ODSVGLayer::Clip>> ODSVGLayer::clipOfMaskWithin(const ODSVGLayer& mask, bool byLuminance,
                                                                          bool regionCuts)
{
  const ODSVGLayer* layer = &mask;
  pf::AffineTransform placement;
  std::vector<Clip> clips;
  // Down a chain of plain groups with one sublayer each, to one plain shape.
  while (true) {
    if (layer->isHidden() || layer->opacity() < 1.0 || layer->blendingMode() != 0 || layer->maskingLayer_) {
      return std::nullopt;
    }
    placement.concat(layer->geometryTransform());
    if (layer->mask_) {
      // A group cut by the region its mask acts in (a plain rectangle, drawn as sublayers are in
      // the group's own space): what shows lies inside both. Other masks within the mask are
      // priced and drawn as the masks they are.
      if (!regionCuts || !layer->maskIsRegion_ || typeid(*layer) != typeid(ODSVGGroupLayer) ||
          !placement.isFiniteAndInvertible()) {
        return std::nullopt;
      }
      std::optional<std::vector<Clip>> cut = clipOfMaskWithin(*layer->mask_, layer->masksByLuminance_, false);
      if (!cut) {
        return std::nullopt;
      }
      for (Clip& clip : *cut) {
        clip.first.transform(placement);
        clips.push_back(std::move(clip));
      }
    }
    if (const auto* shape = dynamic_cast<const ODSVGShapeLayer*>(layer)) {
      if (!shape->isClipShape() || !placement.isFiniteAndInvertible()) {
        return std::nullopt;
      }
      // Read by its luminance, only white shows the whole layer.
      if (byLuminance && !(shape->fillColor()->red() >= 1.0 && shape->fillColor()->green() >= 1.0 &&
                           shape->fillColor()->blue() >= 1.0)) {
        return std::nullopt;
      }
      pf::Path path = shape->path();
      path.transform(placement);
      clips.emplace_back(std::move(path), shape->fillRule());
      return clips;
    }
    if (typeid(*layer) != typeid(ODSVGGroupLayer) || layer->sublayers_.size() != 1) {
      return std::nullopt;
    }
    layer = layer->sublayers_.front().get();
  }
}

void ODSVGLayer::renderContents(pf::DrawingContext& context, const ODSVGLayer* alphaMask) const
{
  const double opacity = std::min(opacity_, 1.0);
  if (alphaMask) {
    if (const std::optional<std::vector<Clip>> clips = clipOfMask(*alphaMask, masksByLuminance_)) {
      for (const auto& [path, rule] : *clips) {
        context.clipToPath(path, rule);
      }
      alphaMask = nullptr;
    }
  }
  if (alphaMask) {
    // Nothing shows where the mask draws nothing: the groups below are cut to what it draws,
    // so that a small mask costs offscreen groups of its own size, not of the whole surface.
    clipToDrawnArea(context, drawnArea(*alphaMask));
  }
  const bool leaf = sublayers_.empty() && !alphaMask && drawsOnePaint();
  const bool blended = context.blendMode() != pf::BlendMode::Normal;
  // A blend mode or an opacity composites the layer as a whole, sublayers included; a layer
  // that only draws its own content takes them directly, and so does one that only holds a
  // chain down to one translucent group, which composites once with both opacities.
  const bool grouped = !leaf && (opacity < 1.0 || blended) && (blended || alphaMask || !passesOpacityDown(*this));
  if (grouped) {
    // The group is clear beyond what the layer draws, and a clear group composites to nothing
    // at any opacity or blend mode: it is cut to that area, so that a small layer costs a
    // group of its own size, not of the whole surface.
    clipToDrawnArea(context, contentArea(*this));
    context.beginTransparencyGroup();
    context.setBlendMode(pf::BlendMode::Normal);
    // What is drawn inside starts from full alpha: the alpha around is the group's.
    context.setAlpha(1.0);
  } else if (opacity < 1.0) {
    context.setAlpha(context.alpha() * opacity);
  }
  if (alphaMask) {
    context.beginMaskedGroup();
    context.setBlendMode(pf::BlendMode::Normal);
  }
  drawInContext(context);
  const bool gathered = !grouped && context.flattensTranslucency() && gathersTranslucentSublayers();
  if (gathered) {
    context.beginTransparencyGroup();
  }
  for (const std::shared_ptr<ODSVGLayer>& sublayer : sublayers_) {
    // A pass no longer wanted leaves out the rest (the groups begun above still end).
    if (pf::cancellationRequested()) {
      break;
    }
    renderPlaced(context, *sublayer);
  }
  if (gathered) {
    context.endTransparencyGroup(1.0);
  }
  if (alphaMask) {
    context.beginMask(masksByLuminance_ ? pf::DrawingContext::MaskMode::Luminance
                                        : pf::DrawingContext::MaskMode::Alpha);
    renderPlaced(context, *alphaMask);
    context.endMaskedGroup();
  }
  if (grouped) {
    context.endTransparencyGroup(opacity);
  }
}

bool ODSVGLayer::applySublayerMaskToContext(pf::DrawingContext& context, pf::Point offset) const
{
  const auto* shape = dynamic_cast<const ODSVGShapeLayer*>(maskingLayer_.get());
  if (!shape || !shape->isClipShape() || (masksByLuminance_ && !clipOfMask(*shape, true))) {
    return false;
  }
  const pf::AffineTransform placement =
      shape->geometryTransform().concatenated(pf::AffineTransform::translation(-offset.x, -offset.y));
  if (!placement.isFiniteAndInvertible()) {
    context.clipToRect(pf::Rect());  // a mask squeezed to nothing shows nothing
    return true;
  }
  pf::Path path = shape->path();
  path.transform(placement);
  context.clipToPath(path, shape->fillRule());
  return true;
}

std::optional<pf::Rect> ODSVGLayer::drawnArea(const ODSVGLayer& layer)
{
  const pf::AffineTransform placement = layer.geometryTransform();
  if (!placement.isFiniteAndInvertible()) {
    return std::nullopt;
  }
  std::optional<pf::Rect> rect;
  if (!uniteDrawnArea(layer, placement, rect)) {
    const double infinity = std::numeric_limits<double>::infinity();
    return pf::Rect(-infinity, -infinity, infinity, infinity);
  }
  return rect;
}

std::optional<pf::Rect> ODSVGLayer::contentArea(const ODSVGLayer& layer)
{
  std::optional<pf::Rect> rect;
  if (!uniteDrawnArea(layer, pf::AffineTransform(), rect)) {
    const double infinity = std::numeric_limits<double>::infinity();
    return pf::Rect(-infinity, -infinity, infinity, infinity);
  }
  return rect;
}

void ODSVGLayer::clipToDrawnArea(pf::DrawingContext& context, const std::optional<pf::Rect>& area)
{
  if (!area) {
    context.clipToRect(pf::Rect());
    return;
  }
  if (!area->isFinite()) {
    return;
  }
  const pf::AffineTransform transform = context.transform();
  const pf::Rect box = transform.apply(*area);
  const pf::Rect surface = context.clipDeviceBox();
  if (!box.isFinite() || !surface.isFinite()) {
    return;
  }
  // Whole surface units around the box, within what can still be drawn.
  const double minX = std::max(std::floor(box.minX()) - 1.0, std::floor(surface.minX()));
  const double minY = std::max(std::floor(box.minY()) - 1.0, std::floor(surface.minY()));
  const double maxX = std::min(std::ceil(box.maxX()) + 1.0, std::ceil(surface.maxX()));
  const double maxY = std::min(std::ceil(box.maxY()) + 1.0, std::ceil(surface.maxY()));
  if (!context.setTransform(pf::AffineTransform())) {
    return;
  }
  context.clipToRect(maxX > minX && maxY > minY ? pf::Rect(minX, minY, maxX - minX, maxY - minY) : pf::Rect());
  context.setTransform(transform);
}

double ODSVGLayer::maskGroupPixels(const ODSVGLayer& root, const pf::Rect& visible, double pixelsPerUnit,
                                   double maxGroupPixels, double transparencyPixelsPerUnit)
{
  GroupPricing pricing{visible.standardized(), pixelsPerUnit, maxGroupPixels, transparencyPixelsPerUnit};
  addMaskGroupPixels(root, pf::AffineTransform(), pricing);
  return pricing.pixels;
}

double ODSVGLayer::placedMaskGroupPixels(const ODSVGLayer& layer, const pf::AffineTransform& toRoot,
                                         const pf::Rect& visible, double pixelsPerUnit, double maxGroupPixels,
                                         double transparencyPixelsPerUnit, bool withSublayers)
{
  GroupPricing pricing{visible.standardized(), pixelsPerUnit, maxGroupPixels, transparencyPixelsPerUnit};
  addMaskGroupPixels(layer, toRoot, pricing, withSublayers);
  return pricing.pixels;
}

double ODSVGLayer::vectorMaskReplayPixels(const ODSVGLayer& root, const pf::Rect& visible, double pixelsPerUnit,
                                          double maxGroupPixels, bool postScript)
{
  ReplayPricing pricing{visible.standardized(), pixelsPerUnit, maxGroupPixels};
  addReplayedPixels(root, pf::AffineTransform(), pricing, postScript ? 1.0 : 0.0);
  return pricing.pixels;
}

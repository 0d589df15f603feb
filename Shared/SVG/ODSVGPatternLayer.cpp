#include "Shared/SVG/ODSVGPatternLayer.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "Platform/DrawingContext.h"
#include "Platform/Log.h"
#include "Platform/Surface.h"
#include "Shared/SVG/ODSVGImageLayer.h"
#include "Shared/SVG/ODSVGPattern.h"
#include "Shared/SVG/ODSVGUtils.h"

ODSVGPatternLayer::ODSVGPatternLayer()
{
  setRequiresBackingScaleHelp(true);
}

pf::Size ODSVGPatternLayer::tileSize() const
{
  if (!patternNode_) {
    return pf::Size();
  }
  const double width = patternNode_->width() ? patternNode_->width()->value() : 0.0;
  const double height = patternNode_->height() ? patternNode_->height()->value() : 0.0;
  if (patternNode_->units() == 0) {
    return pf::Size(width, height);
  }
  return pf::Size(width * objectRect_.width(), height * objectRect_.height());
}

std::optional<pf::AffineTransform> ODSVGPatternLayer::contentTransform() const
{
  if (!patternNode_) {
    return pf::AffineTransform();
  }
  if (const std::optional<pf::Rect>& viewBox = patternNode_->viewBox()) {
    return ODSVGUtils::viewBoxTransform(*viewBox, tileSize(), patternNode_->preserveAspectRatio());
  }
  if (patternNode_->contentUnits() != 0) {
    const pf::AffineTransform scaling = pf::AffineTransform::scaling(objectRect_.width(), objectRect_.height());
    if (!scaling.isFiniteAndInvertible()) {
      return std::nullopt;
    }
    return scaling;
  }
  return pf::AffineTransform();
}

pf::Size ODSVGPatternLayer::recordedTileScale(pf::Size tile)
{
  return pf::Size(std::ceil(std::max(tile.width, kLeastRecordedTileSide)) / tile.width,
                  std::ceil(std::max(tile.height, kLeastRecordedTileSide)) / tile.height);
}

pf::AffineTransform ODSVGPatternLayer::tileTransform() const
{
  const pf::Point corner = objectRect_.origin;
  return pf::AffineTransform::translation(-corner.x, -corner.y)
      .concatenated(patternTransform_)
      .translated(corner.x + tileOrigin_.x, corner.y + tileOrigin_.y);
}

ODSVGPatternLayer::TilePixels ODSVGPatternLayer::rasterTilePixels(pf::Size tile, const pf::AffineTransform& tileToDevice)
{
  if (!(tile.width > 0.0) || !(tile.height > 0.0) || !std::isfinite(tile.width) || !std::isfinite(tile.height) ||
      !tileToDevice.isFiniteAndInvertible()) {
    return {};
  }
  // The device length of the tile's sides, each at least a pixel.
  const double shownWidth = tile.width * std::hypot(tileToDevice.a, tileToDevice.b);
  const double shownHeight = tile.height * std::hypot(tileToDevice.c, tileToDevice.d);
  double width = std::max(1.0, shownWidth);
  double height = std::max(1.0, shownHeight);
  if (!std::isfinite(width) || !std::isfinite(height)) {
    return {};
  }
  const bool underAPixel = shownWidth < 1.0 || shownHeight < 1.0;
  // A side past what a bitmap holds is narrowed on its own; then both shrink evenly.
  width = std::min(width, kMostTileSide);
  height = std::min(height, kMostTileSide);
  if (width * height > kMostTilePixels) {
    const double shrink = std::sqrt(kMostTilePixels / (width * height));
    width = std::max(1.0, width * shrink);
    height = std::max(1.0, height * shrink);
  }
  return {static_cast<int>(std::ceil(width - 1e-9)), static_cast<int>(std::ceil(height - 1e-9)), underAPixel};
}

bool ODSVGPatternLayer::holdsPicture(const ODSVGLayer& content)
{
  // Walked without recursion (layer trees can be deep), each layer once: a pattern's tile may be
  // the content of many layers.
  std::vector<const ODSVGLayer*> pending{&content};
  std::unordered_set<const ODSVGLayer*> seen{&content};
  const auto add = [&](const ODSVGLayer* layer) {
    if (layer && seen.insert(layer).second) {
      pending.push_back(layer);
    }
  };
  while (!pending.empty()) {
    const ODSVGLayer* layer = pending.back();
    pending.pop_back();
    if (dynamic_cast<const ODSVGImageLayer*>(layer)) {
      return true;
    }
    if (const auto* pattern = dynamic_cast<const ODSVGPatternLayer*>(layer)) {
      add(pattern->pattern().get());
    }
    add(layer->mask().get());
    add(layer->maskingLayer().get());
    for (const std::shared_ptr<ODSVGLayer>& sublayer : layer->sublayers()) {
      add(sublayer.get());
    }
  }
  return false;
}

std::pair<int, int> ODSVGPatternLayer::tilesLaidOut(TilePixels pixels)
{
  const auto count = [](int side) {
    return side > 0 ? std::max(1, static_cast<int>(std::ceil(kLeastRepeatedSide / side))) : 1;
  };
  return {count(pixels.width), count(pixels.height)};
}

double ODSVGPatternLayer::drawnTilePixels(pf::Size tile, const pf::AffineTransform& tileToDevice)
{
  const TilePixels pixels = rasterTilePixels(tile, tileToDevice);
  const double own = static_cast<double>(pixels.width) * pixels.height;
  const auto [across, down] = tilesLaidOut(pixels);
  return across > 1 || down > 1 ? own * (1.0 + static_cast<double>(across) * down) : own;
}

void ODSVGPatternLayer::drawInContext(pf::DrawingContext& context) const
{
  if (!pattern_) {
    return;
  }
  const pf::Size tile = tileSize();
  if (!(tile.width > 0.0) || !(tile.height > 0.0) || !std::isfinite(tile.width) || !std::isfinite(tile.height)) {
    return;
  }
  const std::optional<pf::AffineTransform> content = contentTransform();
  if (!content) {
    return;
  }
  const pf::AffineTransform tileToLayer = tileTransform();
  if (!tileToLayer.isFiniteAndInvertible()) {
    pf::log("Error, ODSVG pattern not drawn, its transform is not finite or not invertible: %@",
            tileToLayer.description());
    return;
  }
  const pf::DrawingContext::StateGuard guard(context);
  context.clipToRect(bounds());
  const pf::Rect placed = frame();
  if (!context.translate(-placed.origin.x, -placed.origin.y)) {
    return;
  }
  // A bitmap, and a page that turns a repeated recording into pixels where the tile holds a
  // picture, draw the tile into pixels of its own at the size it shows (at the page's fallback
  // resolution on a page). A bitmap would turn a recording into pixels at one a unit and repeat
  // it every whole unit; a PostScript page pads a picture in it out to the recording's extent at
  // the picture's resolution, and again for each pattern the picture is nested in (a picture of
  // 4,000 pixels three patterns deep took 9 s). Tiles of shapes alone stay vectors there.
  if (context.isRaster() || (context.turnsRepeatsIntoPixels() && holdsPicture(*pattern_))) {
    const pf::AffineTransform tileToPixels = pf::AffineTransform::scaling(context.fallbackPixelsPerUnit(),
                                                                         context.fallbackPixelsPerUnit())
                                                 .concatenated(context.transform())
                                                 .concatenated(tileToLayer);
    const TilePixels pixels = rasterTilePixels(tile, tileToPixels);
    std::optional<pf::Surface> bitmap =
        pixels.width > 0 ? pf::Surface::bitmap(pixels.width, pixels.height) : std::nullopt;
    if (!bitmap) {
      return;
    }
    const pf::Size scale(pixels.width / tile.width, pixels.height / tile.height);
    {
      pf::DrawingContext tileContext(*bitmap);
      if (tileContext.scale(scale.width, scale.height) && tileContext.concat(*content)) {
        pattern_->renderInContext(tileContext);
      }
    }
    // Pixman finds a repeated pixel by stepping back a tile at a time: a tile of a few pixels
    // far from where it starts took thousands of steps for each pixel painted (25 s for a page).
    // The tile is laid out whole several times over into at least kLeastRepeatedSide pixels a
    // side, and placed to start a whole number of tiles from the device's origin.
    const auto [across, down] = tilesLaidOut(pixels);
    if (across > 1 || down > 1) {
      std::optional<pf::Surface> repeated = pf::Surface::bitmap(pixels.width * across, pixels.height * down);
      if (!repeated) {
        return;
      }
      {
        pf::DrawingContext repeatedContext(*repeated);
        repeatedContext.drawTiledPattern(*bitmap, pf::AffineTransform());
      }
      bitmap = std::move(repeated);
    }
    const pf::Size laid(tile.width * across, tile.height * down);
    pf::AffineTransform placement = tileToLayer;
    if (const std::optional<pf::AffineTransform> fromDevice = context.transform().concatenated(tileToLayer).inverted()) {
      const pf::Point origin = fromDevice->apply(pf::Point(0.0, 0.0));
      const double dx = std::floor(origin.x / laid.width) * laid.width;
      const double dy = std::floor(origin.y / laid.height) * laid.height;
      if (std::isfinite(dx) && std::isfinite(dy)) {
        placement = placement.translated(dx, dy);
      }
    }
    // A tile under a pixel a side was drawn into a pixel there, which holds its mean along that
    // side: the repeats shrink as they are painted, and their pixels are alike along that side.
    context.drawTiledPattern(*bitmap, placement.scaled(1.0 / scale.width, 1.0 / scale.height),
                             pixels.underAPixel ? pf::DrawingContext::TileSampling::Bilinear
                                                : pf::DrawingContext::TileSampling::Filtered);
    return;
  }
  const pf::Size stretch = recordedTileScale(tile);
  std::optional<pf::Surface> recording =
      pf::Surface::recording(pf::Size(tile.width * stretch.width, tile.height * stretch.height));
  if (!recording) {
    return;
  }
  {
    pf::DrawingContext tileContext(*recording);
    if (tileContext.scale(stretch.width, stretch.height) && tileContext.concat(*content)) {
      pattern_->renderInContext(tileContext);
    }
  }
  context.drawTiledPattern(*recording, tileToLayer.scaled(1.0 / stretch.width, 1.0 / stretch.height));
}

#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "Platform/AffineTransform.h"
#include "Platform/Point.h"
#include "Platform/Rect.h"
#include "Shared/SVG/ODSVGLayer.h"

class ODSVGPattern;

// A layer painted with a pattern's content repeated as tiles, placed as a sublayer of the shape
// layer it fills or strokes and cut to the shape by its mask.
//
// Tile size: the pattern node's width and height, fractions of `objectRect` unless the pattern
// is in user-space units. `tileOrigin` is where a tile starts, in the shape layer's space.
// Nothing is drawn for a tile size that is not positive and finite.
class ODSVGPatternLayer : public ODSVGLayer {
public:
  ODSVGPatternLayer();

  // The tile's content, drawn from the tile's top-left corner.
  const std::shared_ptr<ODSVGLayer>& pattern() const { return pattern_; }
  void setPattern(std::shared_ptr<ODSVGLayer> pattern) { pattern_ = std::move(pattern); }
  const std::shared_ptr<ODSVGPattern>& patternNode() const { return patternNode_; }
  void setPatternNode(std::shared_ptr<ODSVGPattern> node) { patternNode_ = std::move(node); }
  // The shape's path box in the shape node's user space.
  pf::Rect objectRect() const { return objectRect_; }
  void setObjectRect(const pf::Rect& rect) { objectRect_ = rect; }
  pf::Point tileOrigin() const { return tileOrigin_; }
  void setTileOrigin(pf::Point origin) { tileOrigin_ = origin; }
  // The pattern's own transform, in the user space of the shape it paints: it moves, turns and
  // scales the tiles as a whole around that space's origin.
  const pf::AffineTransform& patternTransform() const { return patternTransform_; }
  void setPatternTransform(const pf::AffineTransform& transform) { patternTransform_ = transform; }
  // Tile space (the tile's corner at its origin) to the shape layer's space: the tile placed at
  // `tileOrigin`, then the pattern's transform, taken in user space (the shape layer's space
  // moved by the object box's corner).
  pf::AffineTransform tileTransform() const;

  // The tile's size, (0, 0) without a pattern node.
  pf::Size tileSize() const;
  // The content's units to tile space: the view box fitted in the tile, else fractions of
  // `objectRect` where the content is in the object's units, else the identity. Nullopt where
  // the view box or the tile has no area (nothing is drawn).
  std::optional<pf::AffineTransform> contentTransform() const;
  // How many times larger than `tile` its recording for a vector page is along each axis. A
  // recording keeps its extent in whole units, and the page repeats it at that extent (a tile of
  // 2.5 units was repeated every 3), and where the page turns the tile into pixels it pads a
  // picture in it out to that extent at the picture's own resolution (a tile of 0.3 units holding
  // a picture of 4,000 pixels took 700 MB): each side is stretched to a whole number of units, at
  // least kLeastRecordedTileSide. A bitmap draws the tile into pixels of its own (rasterTilePixels).
  static pf::Size recordedTileScale(pf::Size tile);
  static constexpr double kLeastRecordedTileSide = 64.0;

  // The pixel size of the tile drawn for a bitmap, where `tileToDevice` maps tile space to the
  // bitmap's pixels: the tile at the size it shows, each side at least a pixel (a smaller tile
  // turns into its mean colour), at most kMostTileSide a side and kMostTilePixels in all, shrunk
  // evenly past that. The tile is then repeated at its true period however many pixels it got,
  // so it costs its own pixels once a drawing, whatever the count of repeats. {0, 0} for a
  // transform or a tile that is not finite and positive.
  struct TilePixels {
    int width = 0;
    int height = 0;
    bool underAPixel = false;  // a side of the tile shows smaller than a pixel
  };
  static TilePixels rasterTilePixels(pf::Size tile, const pf::AffineTransform& tileToDevice);
  static constexpr double kMostTilePixels = 2048.0 * 2048.0;
  static constexpr double kMostTileSide = 8192.0;
  // The least pixels a side of what a bitmap repeats: a smaller tile is laid out whole several
  // times over to this size.
  static constexpr double kLeastRepeatedSide = 256.0;
  // Whether `content` or a layer in it is a picture, masks and the tiles of the patterns in it
  // included: what a page that turns a repeated recording into pixels pads out at the picture's
  // own resolution, and again for each pattern the picture is nested in.
  static bool holdsPicture(const ODSVGLayer& content);
  // How many tiles of `pixels` are laid out across and down into what a bitmap repeats.
  static std::pair<int, int> tilesLaidOut(TilePixels pixels);
  // The pixels a bitmap fills each time it draws the layer (drawInContext): the tile's own
  // (rasterTilePixels), and those of the tiles laid out from it when it is smaller than
  // kLeastRepeatedSide. Drawn afresh for every pattern layer, however many share the pattern:
  // a pattern of shapes filled with a pattern, nested a few levels, makes tens of thousands.
  static double drawnTilePixels(pf::Size tile, const pf::AffineTransform& tileToDevice);

protected:
  void drawInContext(pf::DrawingContext& context) const override;

private:
  std::shared_ptr<ODSVGLayer> pattern_;
  std::shared_ptr<ODSVGPattern> patternNode_;
  pf::Rect objectRect_;
  pf::Point tileOrigin_;
  pf::AffineTransform patternTransform_;
};

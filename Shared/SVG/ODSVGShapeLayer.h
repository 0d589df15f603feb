#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Color.h"
#include "Platform/Path.h"
#include "Platform/StrokeStyle.h"
#include "Shared/SVG/ODSVGLayer.h"

// A layer that draws a path in its bounds space: filled with a colour under its fill rule, then
// stroked with a colour, width, caps, joins and dashes. A new shape is filled black and not
// stroked.
class ODSVGShapeLayer : public ODSVGLayer {
public:
  ODSVGShapeLayer();

  const pf::Path& path() const { return *path_; }
  void setPath(pf::Path path) { path_ = std::make_shared<const pf::Path>(std::move(path)); }
  // The path shared with other layers: the layers of one clip path named by thousands of
  // elements, or a shape's stroke and mask layers, hold one copy.
  const std::shared_ptr<const pf::Path>& sharedPath() const { return path_; }
  void setSharedPath(std::shared_ptr<const pf::Path> path)
  {
    if (path) {
      path_ = std::move(path);
    }
  }
  const std::optional<pf::Color>& fillColor() const { return fillColor_; }
  void setFillColor(std::optional<pf::Color> color) { fillColor_ = color; }
  pf::FillRule fillRule() const { return fillRule_; }
  void setFillRule(pf::FillRule rule) { fillRule_ = rule; }
  const std::optional<pf::Color>& strokeColor() const { return stroke().color; }
  void setStrokeColor(std::optional<pf::Color> color) { editableStroke().color = color; }
  double lineWidth() const { return stroke().lineWidth; }
  void setLineWidth(double width) { editableStroke().lineWidth = width; }
  pf::LineCap lineCap() const { return stroke().lineCap; }
  void setLineCap(pf::LineCap cap) { editableStroke().lineCap = cap; }
  pf::LineJoin lineJoin() const { return stroke().lineJoin; }
  void setLineJoin(pf::LineJoin join) { editableStroke().lineJoin = join; }
  double miterLimit() const { return stroke().miterLimit; }
  void setMiterLimit(double limit) { editableStroke().miterLimit = limit; }
  const std::vector<double>& lineDashPattern() const { return stroke().lineDashPattern; }
  void setLineDashPattern(std::vector<double> pattern) { editableStroke().lineDashPattern = std::move(pattern); }
  double lineDashPhase() const { return stroke().lineDashPhase; }
  void setLineDashPhase(double phase) { editableStroke().lineDashPhase = phase; }

  // Where the path's box was before the path was moved to the layer's origin (user space).
  pf::Point originalPathOrigin() const { return originalPathOrigin_; }
  void setOriginalPathOrigin(pf::Point origin) { originalPathOrigin_ = origin; }

  bool isClipShape() const override;
  bool drawsOnePaint() const override { return !(fillColor_ && strokeColor()); }

protected:
  void drawInContext(pf::DrawingContext& context) const override;

private:
  // The stroke's paint and geometry. Most shapes of a document are only filled, so a layer
  // holds these only once one of them is set.
  struct Stroke {
    std::optional<pf::Color> color;
    double lineWidth = 1.0;
    pf::LineCap lineCap = pf::LineCap::Butt;
    pf::LineJoin lineJoin = pf::LineJoin::Miter;
    double miterLimit = 10.0;
    std::vector<double> lineDashPattern;
    double lineDashPhase = 0.0;
  };
  const Stroke& stroke() const;
  Stroke& editableStroke();

  std::shared_ptr<const pf::Path> path_;  // never null
  std::optional<pf::Color> fillColor_;
  pf::FillRule fillRule_ = pf::FillRule::NonZero;
  std::unique_ptr<Stroke> stroke_;  // nullptr: not stroked, every stroke value at its default
  pf::Point originalPathOrigin_;
};

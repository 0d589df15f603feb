#pragma once

#include <optional>
#include <string>

#include "Platform/Image.h"
#include "Shared/SVG/ODSVGLayer.h"

// A layer whose content is a picture placed in its bounds as its preserveAspectRatio asks
// (stretched over them when it has none), y-up inside them like every image (the tree builder
// flips the layer so the picture shows upright in the document).
class ODSVGImageLayer : public ODSVGLayer {
public:
  // Frame (0, 0, pixel width, pixel height); no image gives an empty frame and draws nothing.
  explicit ODSVGImageLayer(std::optional<pf::Image> image);

  const std::optional<pf::Image>& contents() const { return contents_; }
  // The picture's pixels fitted in the bounds as `text` asks (see ODSVGUtils::viewBoxTransform);
  // "slice" clips it to them.
  void setPreserveAspectRatio(std::optional<std::string> text) { preserveAspectRatio_ = std::move(text); }
  // Nullopt when the picture is stretched over the bounds.
  const std::optional<std::string>& preserveAspectRatio() const { return preserveAspectRatio_; }
  // Where the picture draws, in the layer's y-up space; nullopt for no picture or empty bounds.
  std::optional<pf::Rect> pictureBox() const;

protected:
  void drawInContext(pf::DrawingContext& context) const override;

private:
  std::optional<pf::Image> contents_;
  std::optional<std::string> preserveAspectRatio_;
};

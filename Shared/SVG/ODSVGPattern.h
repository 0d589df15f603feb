#pragma once

#include <optional>
#include <string>

#include "Platform/Rect.h"
#include "Shared/SVG/ODSVGGroup.h"

// The group of a pattern element: its children are the tile's content, its width and height
// the tile size; its view box (with its preserveAspectRatio) or its content units say what a
// unit of the content measures in the tile.
class ODSVGPattern : public ODSVGGroup {
public:
  ODSVGPattern() = default;

  std::shared_ptr<ODSVGNode> copy() const override;

  // The content's view box, fitted in the tile; nullopt when the pattern has none.
  const std::optional<pf::Rect>& viewBox() const { return viewBox_; }
  void setViewBox(std::optional<pf::Rect> box) { viewBox_ = box; }
  // The preserveAspectRatio text that places the view box (empty when none).
  const std::string& preserveAspectRatio() const { return preserveAspectRatio_; }
  void setPreserveAspectRatio(std::string text) { preserveAspectRatio_ = std::move(text); }

private:
  std::optional<pf::Rect> viewBox_;
  std::string preserveAspectRatio_;
};

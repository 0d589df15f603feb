/*
 * Draws an optional picture inside a layer's bounds. The constructor sizes the frame to the
 * picture's pixels. pictureBox stretches the picture over the bounds when no preserveAspectRatio
 * is set, and otherwise fits it with ODSVGUtils::viewBoxTransform and turns the result into the
 * layer's y-up space. drawInContext draws into that box, clipping to the bounds only when the box
 * spills over them.
 */
#include "Shared/SVG/ODSVGImageLayer.h"

#include "Platform/DrawingContext.h"
#include "Shared/SVG/ODSVGUtils.h"

ODSVGImageLayer::ODSVGImageLayer(std::optional<pf::Image> image) : contents_(std::move(image))
{
  setRequiresBackingScaleHelp(true);
  if (contents_) {
    const auto [width, height] = contents_->pixelSize();
    setFrame(pf::Rect(0.0, 0.0, width, height));
  }
}

std::optional<pf::Rect> ODSVGImageLayer::pictureBox() const
{
  if (!contents_) {
    return std::nullopt;
  }
  const pf::Rect box = bounds();
  if (!preserveAspectRatio_) {
    return box;
  }
  const auto [width, height] = contents_->pixelSize();
  const pf::Rect picture(0.0, 0.0, width, height);
  const std::optional<pf::AffineTransform> fit =
      ODSVGUtils::viewBoxTransform(picture, box.size, *preserveAspectRatio_);
  // When no fit can be made, nothing is drawn.
  if (!fit) {
    return std::nullopt;
  }
  // Placed y-down from the box's top, then turned to the layer's y-up space.
  const pf::Rect placed = fit->apply(picture);
  // The flip measures from the box's top. For a box at y 0 with height 100 and a picture placed at
  // y 10 with height 50 (maxY 60), the picture's y is 0 + 100 − 60 = 40.
  return pf::Rect(box.origin.x + placed.origin.x, box.origin.y + box.size.height - placed.maxY(), placed.size.width,
                  placed.size.height);
}

void ODSVGImageLayer::drawInContext(pf::DrawingContext& context) const
{
  const std::optional<pf::Rect> picture = pictureBox();
  if (!picture) {
    return;
  }
  const pf::Rect box = bounds();
  // A fitted picture stays inside the bounds; only one that spills over them pays for the saved
  // state and the clip.
  if (picture->origin.x < box.origin.x || picture->origin.y < box.origin.y || picture->maxX() > box.maxX() ||
      picture->maxY() > box.maxY()) {
    // A sliced picture shows only what falls in the box.
    pf::DrawingContext::StateGuard state(context);
    context.clipToRect(box);
    contents_->draw(context, *picture, 1.0);
    return;
  }
  contents_->draw(context, *picture, 1.0);
}

/*
 * Holds a gradient node's colour stops, linear end points and spread, and turns a gradient
 * element's children into stops. computeColorStopsFromString reads one Stop per element child;
 * setGradient stores the stops and drops the cached drawable form, which CGGradient rebuilds on
 * its next call through pf::DrawingContext::drawnStops. copy makes the node copy and then copies
 * the gradient's own members onto it. gradientTransformMatrix folds the node's transforms into one
 * matrix, and drawInContextRef paints nothing at this level.
 */
#include "Shared/SVG/ODSVGGradient.h"

#include "Platform/DrawingContext.h"
#include "Platform/Numbers.h"
#include "Shared/SVG/ODSVGColor.h"
#include "Shared/SVG/ODSVGStyle.h"

namespace {

double singleValue(const char* text)
{
  // Narrowing through float keeps only single precision in offsets and opacities before the value
  // is widened back.
  return static_cast<double>(static_cast<float>(pf::doubleValue(text)));
}

}  // namespace

std::shared_ptr<ODSVGNode> ODSVGGradient::copy() const
{
  std::shared_ptr<ODSVGGradient> node = makeCopy(*this);
  node->copyGradientFrom(*this);
  return node;
}

void ODSVGGradient::copyGradientFrom(const ODSVGGradient& source)
{
  // drawable_ is not copied, so the copy builds its own drawn stops on first use.
  gradient_ = source.gradient_;
  x1_ = source.x1_;
  x2_ = source.x2_;
  y1_ = source.y1_;
  y2_ = source.y2_;
  spread_ = source.spread_;
}

pf::GradientSpread ODSVGGradient::spreadForString(std::string_view text)
{
  if (text == "reflect") {
    return pf::GradientSpread::Reflect;
  }
  // The comparisons are exact and case-sensitive, so "Reflect" or " repeat" give Pad.
  return text == "repeat" ? pf::GradientSpread::Repeat : pf::GradientSpread::Pad;
}

const pf::Gradient& ODSVGGradient::CGGradient() const
{
  // The cache is built once and kept until setGradient resets it; drawable_ is mutable so this
  // const getter can fill it.
  if (!drawable_) {
    pf::Gradient drawable;
    // Without stops the list stays empty and drawnStops receives an empty gradient.
    if (gradient_) {
      for (const Stop& stop : *gradient_) {
        drawable.push_back({stop.location, stop.color});
      }
    }
    // Reduced once to what drawing takes (at most pf::DrawingContext::kMostGradientStops), not
    // at every shape it paints.
    drawable_ = pf::DrawingContext::drawnStops(drawable);
  }
  return *drawable_;
}

pf::AffineTransform ODSVGGradient::gradientTransformMatrix() const
{
  pf::AffineTransform matrix;
  // Each transform is concatenated onto those before it, in list order; an empty list leaves the
  // identity.
  for (const ODSVGTransform& transform : transforms()) {
    matrix.concat(transform.CGAffineTransform());
  }
  return matrix;
}

void ODSVGGradient::drawInContextRef(pf::DrawingContext&, const pf::Rect&, const pf::AffineTransform&,
                                     const pf::Rect&) const
{
}

ODSVGGradient::Stops ODSVGGradient::computeColorStopsFromString(const pugi::xml_node& element)
{
  Stops stops;
  for (const pugi::xml_node& child : element.children()) {
    // Text and comment children are skipped, so only elements give stops.
    if (child.type() != pugi::node_element) {
      continue;
    }
    Stop stop;
    double location = singleValue(child.attribute("offset").value());
    // Offsets above 1 are read as percentages; for example "50" gives 0.5, while "1" and "0.5"
    // stay as they are.
    if (location > 1) {
      location /= 100.0;
    }
    stop.location = location;
    const pugi::xml_attribute opacityAttribute = child.attribute("stop-opacity");
    // Without a stop-opacity attribute the opacity is 1, so the colour's alpha is left alone.
    const double opacity = opacityAttribute ? singleValue(opacityAttribute.value()) : 1.0;
    std::optional<pf::Color> color;
    if (const pugi::xml_attribute colorAttribute = child.attribute("stop-color")) {
      color = ODSVGColor::colorFromString(colorAttribute.value());
      // The stop-opacity scales the colour's own alpha (rgba(), #rrggbbaa).
      if (color && opacity != 1.0) {
        color = ODSVGColor::changeAlphaOnColor(*color, color->alpha() * opacity);
      }
    }
    if (const pugi::xml_attribute styleAttribute = child.attribute("style")) {
      const ODSVGStyle style = ODSVGStyle::parseStyleString(styleAttribute.value());
      // A style colour replaces the attribute colour only when it parses; otherwise the attribute
      // colour stays.
      if (const std::string* styleColor = style.property("stop-color")) {
        if (std::optional<pf::Color> fromStyle = ODSVGColor::colorFromString(*styleColor)) {
          const std::string* styleOpacity = style.property("stop-opacity");
          // A style stop-opacity wins over the attribute's. Without one, the attribute opacity
          // scales the style colour: an opaque style colour with stop-opacity="0.5" gets alpha
          // 0.5.
          const double alpha = styleOpacity ? singleValue(styleOpacity->c_str()) : opacity;
          color = ODSVGColor::changeAlphaOnColor(*fromStyle, fromStyle->alpha() * alpha);
        }
      }
    }
    if (!color) {
      // With no usable colour the stop is black, and the opacity becomes its alpha directly.
      color = ODSVGColor::colorFromString("black");
      if (opacity != 1.0) {
        color = ODSVGColor::changeAlphaOnColor(*color, opacity);
      }
    }
    stop.color = *color;
    stops.push_back(stop);
  }
  return stops;
}

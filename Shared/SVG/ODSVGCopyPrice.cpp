#include "Shared/SVG/ODSVGCopyPrice.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "Platform/Numbers.h"
#include "Shared/SVG/ODSVGGroupLayer.h"
#include "Shared/SVG/ODSVGNode.h"
#include "Shared/SVG/ODSVGParser.h"
#include "Shared/SVG/ODSVGUnitLength.h"
#include "Shared/SVG/ODSVGUtils.h"
#include "Shared/SVG/ODSVGXmlNames.h"

namespace {

// As the parser reads elements and their lengths.
using svgxml::hrefOf;
using svgxml::leadingFloat;
using svgxml::typeOf;

bool hasOnlyAttributes(const pugi::xml_node& element, std::initializer_list<std::string_view> names)
{
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    if (std::find(names.begin(), names.end(), std::string_view(attribute.name())) == names.end()) {
      return false;
    }
  }
  return true;
}

// Whether reading the element reads other elements too (a paint server, a clip path, a mask),
// which may bring definitions of their own.
bool refersToOthers(const pugi::xml_node& element)
{
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    if (std::string_view(attribute.value()).find("url(") != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Attributes that change neither where an element lies nor whether it shows, nor what other
// elements the reading of it reads (without a paint reference, checked apart).
constexpr std::string_view kPaintAttributes[] = {
    "id", "class", "fill", "stroke", "fill-opacity", "stroke-opacity", "stroke-width", "stroke-linecap",
    "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "fill-rule", "color"};

// The opacity a node of the element takes as its layer's: the attribute read as the parser reads
// it, 1 without one; nullopt when the node would ask its parent.
std::optional<double> layerOpacity(const pugi::xml_node& element)
{
  const std::string_view text = element.attribute("opacity").value();
  if (text.empty()) {
    return 1.0;
  }
  const std::optional<ODSVGUnitLength> length = ODSVGUnitLength::unitWithString(text);
  if (!length || length->inherit()) {
    return std::nullopt;
  }
  return static_cast<float>(length->value());
}

}  // namespace

std::vector<ODSVGTransform> ODSVGCopyPrice::useTransforms(const pugi::xml_node& use)
{
  // The use's own transform acts outside its x and y, which act outside the copy's transform.
  std::vector<ODSVGTransform> transforms = ODSVGTransform::transformsForString(use.attribute("transform").value());
  transforms.push_back(ODSVGTransform::transformByTranslatingX(leadingFloat(use.attribute("x").value()),
                                                               leadingFloat(use.attribute("y").value())));
  return transforms;
}

std::optional<pf::AffineTransform> ODSVGCopyPrice::placedThrough(const pf::AffineTransform& toRoot,
                                                                 const std::vector<ODSVGTransform>& transforms)
{
  // One wrapper a transform, then the group's layer of no size: made as the layer tree makes
  // them, so that the placements are the same numbers.
  pf::AffineTransform placed = toRoot;
  for (const ODSVGTransform& transform : transforms) {
    ODSVGGroupLayer wrapper;
    wrapper.setAffineTransform(transform.CGAffineTransform());
    const pf::AffineTransform placement = wrapper.geometryTransform();
    if (!placement.isFiniteAndInvertible()) {
      return std::nullopt;
    }
    placed = placed.concatenated(placement);
  }
  ODSVGGroupLayer layer;
  layer.setFrame(pf::Rect());
  const pf::AffineTransform placement = layer.geometryTransform();
  if (!placement.isFiniteAndInvertible()) {
    return std::nullopt;
  }
  return placed.concatenated(placement);
}

bool ODSVGCopyPrice::isPlainGroup(const pugi::xml_node& group, std::optional<double>& opacity)
{
  if (typeOf(group) != ODSVGNode::kGroup || refersToOthers(group)) {
    return false;
  }
  for (const pugi::xml_attribute& attribute : group.attributes()) {
    const std::string_view name = attribute.name();
    if (name != "opacity" && name != "transform" &&
        std::find(std::begin(kPaintAttributes), std::end(kPaintAttributes), name) == std::end(kPaintAttributes)) {
      return false;
    }
  }
  opacity = layerOpacity(group);
  return true;
}

std::optional<pf::AffineTransform> ODSVGCopyPrice::childPlacement(const pugi::xml_node& root,
                                                                  const pugi::xml_node& element) const
{
  // The root: shown, and its layer placed as the root, its own placement left out.
  for (const char* name : {"transform", "x", "y", "display", "visibility", "style"}) {
    if (root.attribute(name)) {
      return std::nullopt;
    }
  }
  const std::optional<double> rootOpacity = layerOpacity(root);
  if (!rootOpacity || !(*rootOpacity > 0.0)) {
    return std::nullopt;
  }
  std::vector<pugi::xml_node> chain;
  for (pugi::xml_node current = element; current != root; current = current.parent()) {
    if (!current) {
      return std::nullopt;
    }
    chain.push_back(current);
  }
  pf::AffineTransform placed;
  for (auto group = chain.rbegin(); group != chain.rend(); ++group) {
    std::optional<double> opacity;
    if (!isPlainGroup(*group, opacity) || !opacity || !(*opacity > 0.0)) {
      return std::nullopt;
    }
    const std::optional<pf::AffineTransform> inner =
        placedThrough(placed, ODSVGTransform::transformsForString(group->attribute("transform").value()));
    if (!inner) {
      return std::nullopt;
    }
    placed = *inner;
  }
  return placed;
}

double ODSVGCopyPrice::copyPixels(const pugi::xml_node& use, const pf::AffineTransform& toRoot, double enough)
{
  found_ = 0.0;
  enough_ = enough;
  stopped_ = false;
  walking_.clear();
  addUse(use, toRoot, 0);
  return found_;
}

void ODSVGCopyPrice::addUse(const pugi::xml_node& use, const pf::AffineTransform& toRoot, int depth)
{
  // The copy takes the use's attributes over its own: only placing ones are read through.
  if (!hasOnlyAttributes(use, {"href", "xlink:href", "x", "y", "transform", "id"})) {
    stopped_ = true;
    return;
  }
  const std::string_view href = hrefOf(use);
  if (href.empty()) {
    return;  // draws nothing
  }
  const auto target = definitions_.find(std::string(href.substr(1)));
  if (target == definitions_.end() || typeOf(target->second) != ODSVGNode::kGroup ||
      std::find(walking_.begin(), walking_.end(), target->second.internal_object()) != walking_.end()) {
    stopped_ = true;
    return;
  }
  // The copy sits in a group of the use's transforms.
  if (const std::optional<pf::AffineTransform> placed = placedThrough(toRoot, useTransforms(use))) {
    addGroup(target->second, *placed, depth + 1);
  } else {
    stopped_ = true;
  }
}

void ODSVGCopyPrice::addGroup(const pugi::xml_node& group, const pf::AffineTransform& toRoot, int depth)
{
  std::optional<double> opacity;
  if (depth > pf::limits::kSvgDepth || !isPlainGroup(group, opacity) || !opacity) {
    stopped_ = true;
    return;
  }
  if (!(*opacity > 0.0)) {
    // Nothing below a clear group is drawn; what it holds still has to be read as it is.
    stopped_ = true;
    return;
  }
  const std::optional<pf::AffineTransform> placed =
      placedThrough(toRoot, ODSVGTransform::transformsForString(group.attribute("transform").value()));
  if (!placed) {
    stopped_ = true;
    return;
  }
  walking_.push_back(group.internal_object());
  std::optional<pf::Rect> drawn;
  for (const pugi::xml_node& child : group.children()) {
    if (stopped_ || found_ >= enough_) {
      break;
    }
    switch (typeOf(child)) {
      case ODSVGNode::kGroup:
        addGroup(child, *placed, depth + 1);
        break;
      case ODSVGNode::kUse:
        addUse(child, *placed, depth + 1);
        break;
      case ODSVGNode::kRect:
        if (const std::optional<pf::Rect> rect = drawnRect(child)) {
          drawn = pf::united(drawn, *rect);
        }
        [[fallthrough]];
      case ODSVGNode::kPath:
      case ODSVGNode::kCircle:
      case ODSVGNode::kEllipse:
      case ODSVGNode::kLine:
      case ODSVGNode::kPolygon:
      case ODSVGNode::kPolyline:
        stopped_ = refersToOthers(child);
        break;
      case ODSVGNode::kText:
      case ODSVGNode::kTSpan:
      case ODSVGNode::kUnknown:
        break;  // not read
      default:
        stopped_ = true;  // may bring definitions or styles of its own
        break;
    }
  }
  walking_.pop_back();
  if (stopped_ || !drawn || !(*opacity < 1.0)) {
    return;
  }
  // The group draws through a group of its own at least as large as its rectangles, priced as
  // ODSVGLayer prices it.
  const pf::Rect box = placed->apply(*drawn);
  if (!box.isFinite()) {
    return;
  }
  const pf::Rect visible = pricing_.visible.standardized();
  const double width = std::min(box.maxX(), visible.maxX()) - std::max(box.minX(), visible.minX());
  const double height = std::min(box.maxY(), visible.maxY()) - std::max(box.minY(), visible.minY());
  const double area = width > 0.0 && height > 0.0 ? width * height : 0.0;
  found_ += std::min(area * pricing_.pixelsPerUnit * pricing_.pixelsPerUnit, pricing_.maxGroupPixels);
}

std::optional<pf::Rect> ODSVGCopyPrice::drawnRect(const pugi::xml_node& rect) const
{
  if (!hasOnlyAttributes(rect, {"id", "class", "x", "y", "width", "height", "opacity", "fill", "stroke", "fill-opacity",
                                "stroke-opacity", "stroke-width", "stroke-linecap", "stroke-linejoin",
                                "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "fill-rule", "color"})) {
    return std::nullopt;
  }
  const std::optional<double> opacity = layerOpacity(rect);
  if (!opacity || !(*opacity > 0.0)) {
    return std::nullopt;
  }
  // As the parser reads a rectangle; its layer's bounds hold the box.
  const pf::Size viewBox = pricing_.visible.size;
  const double x = ODSVGUtils::floatValue(rect.attribute("x").value(), viewBox.width);
  const double y = ODSVGUtils::floatValue(rect.attribute("y").value(), viewBox.height);
  const double width = ODSVGUtils::floatValue(rect.attribute("width").value(), viewBox.width);
  const double height = ODSVGUtils::floatValue(rect.attribute("height").value(), viewBox.height);
  const pf::Rect box(x, y, width, height);
  if (!box.isFinite() || !(width > 0.0) || !(height > 0.0)) {
    return std::nullopt;
  }
  return box;
}

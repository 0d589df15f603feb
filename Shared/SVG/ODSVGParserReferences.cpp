// The parser's references: an identifier is looked up in the index of the whole text, within
// the part the document being read sees; a definition is read once in a scratch group and its
// node shared by the references that name it; and what a reference will cost is priced from the
// text before it is expanded (each element's expansion counted once and remembered, its copies'
// pixels priced when the document is), so that a file of references that multiply is refused at
// its budget before it is built.

#include "Shared/SVG/ODSVGParser.h"
#include "Shared/SVG/ODSVGParserState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Platform/Cancellation.h"
#include "Platform/DrawingContext.h"
#include "Platform/FileAccess.h"
#include "Platform/ImageCodec.h"
#include "Platform/Format.h"
#include "Platform/Numbers.h"
#include "Platform/Unicode.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/SVG/ODSVG.h"
#include "Shared/SVG/ODSVGColor.h"
#include "Shared/SVG/ODSVGCommand.h"
#include "Shared/SVG/ODSVGCopyPrice.h"
#include "Shared/SVG/ODSVGGradient.h"
#include "Shared/SVG/ODSVGImage.h"
#include "Shared/SVG/ODSVGLayerTree.h"
#include "Shared/SVG/ODSVGLinearGradient.h"
#include "Shared/SVG/ODSVGParserDelegate.h"
#include "Shared/SVG/ODSVGPath.h"
#include "Shared/SVG/ODSVGPattern.h"
#include "Shared/SVG/ODSVGRadialGradient.h"
#include "Shared/SVG/ODSVGStyle.h"
#include "Shared/SVG/ODSVGStyleSheet.h"
#include "Shared/SVG/ODSVGTransform.h"
#include "Shared/SVG/ODSVGUnitLength.h"
#include "Shared/SVG/ODSVGUtils.h"
#include "Shared/SVG/ODSVGXmlNames.h"

namespace {

using svgxml::hrefOf;
using svgxml::localName;
using svgxml::typeOf;

// Whether the filter element only turns what it is given white, keeping its alpha: one colour
// matrix of the source that sets red, green and blue to 1 and keeps alpha. Cairo's SVG output
// wraps the content of every alpha mask in such a filter; other filters are not drawn.
bool filterPaintsAlphaWhite(const pugi::xml_node& filter)
{
  if (localName(filter) != "filter") {
    return false;
  }
  pugi::xml_node primitive;
  for (const pugi::xml_node& child : filter.children()) {
    if (child.type() != pugi::node_element) {
      continue;
    }
    if (primitive) {
      return false;
    }
    primitive = child;
  }
  if (!primitive || localName(primitive) != "feColorMatrix") {
    return false;
  }
  const std::string_view type = primitive.attribute("type").value();
  const std::string_view in = primitive.attribute("in").value();
  if (!(type.empty() || type == "matrix") || !(in.empty() || in == "SourceGraphic")) {
    return false;
  }
  static constexpr double kWhiteKeepingAlpha[20] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  const char* text = primitive.attribute("values").value();
  for (const double expected : kWhiteKeepingAlpha) {
    while (*text == ' ' || *text == ',' || *text == '\t' || *text == '\n' || *text == '\r') {
      ++text;
    }
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || value != expected) {
      return false;
    }
    text = end;
  }
  while (*text == ' ' || *text == ',' || *text == '\t' || *text == '\n' || *text == '\r') {
    ++text;
  }
  return *text == '\0';
}

}  // namespace

using svgparser::holdsElements;
using svgparser::NestingGuard;
using svgparser::saturatingSum;

bool ODSVGParser::masksThroughWhiteningFilters(const pugi::xml_node& mask) const
{
  bool any = false;
  for (const pugi::xml_node& child : mask.children()) {
    if (child.type() != pugi::node_element) {
      continue;
    }
    const std::optional<std::string> identifier = ODSVGUtils::defURL(child.attribute("filter").value());
    if (!identifier || !filterPaintsAlphaWhite(elementForID(*identifier))) {
      return false;
    }
    any = true;
  }
  return any;
}

pugi::xml_node ODSVGParser::elementForID(const std::string& identifier) const
{
  for (const auto* nodes : {&state_->baseDefNodes, &state_->defNodes}) {
    if (const auto found = nodes->find(identifier); found != nodes->end()) {
      return found->second;
    }
  }
  return state_->index->find(identifier, state_->scope);
}

bool ODSVGParser::priceCopy(const pugi::xml_node& use, std::size_t cost)
{
  Budget& budget = *state_->budget;
  // Only a use of the document's body, outside every copy, knows where its copy is drawn; and
  // only a copy that the layer tree builds whole (within pf::limits::kSvgLayers, which the
  // layers of all that was read before, of the references it made and of this copy stay well
  // under) is drawn whole.
  if (!state_->copyPrice || budget.referenceNesting > 0 ||
      budget.elements + 2 * budget.referenceCost + 2 * cost >= pf::limits::kSvgLayers) {
    return true;
  }
  const std::optional<pf::AffineTransform> toRoot = state_->copyPrice->childPlacement(state_->content, use.parent());
  if (!toRoot) {
    return true;
  }
  // The margin keeps the rounding of a sum added in another order from refusing a document
  // priced at the limit exactly.
  const double limit = budget.maxMaskPixels * (1.0 + 1e-9);
  budget.maskPixels += state_->copyPrice->copyPixels(use, *toRoot, limit - budget.maskPixels);
  if (!(budget.maskPixels > limit)) {
    return true;
  }
  budget.maskPixelsPassed = true;
  exhaust(ODSVG::maskCostReason());
  return false;
}

bool ODSVGParser::countReferenceCost(std::size_t cost, ReferenceKind kind)
{
  Budget& budget = *state_->budget;
  budget.referenceCost = saturatingSum(budget.referenceCost, cost);
  if (budget.referenceCost <= budget.maxReferenceCost) {
    return true;
  }
  const std::string limit = pf::groupedThousands(budget.maxReferenceCost);
  exhaust(kind == ReferenceKind::Copy
              ? pf::format("this SVG refers to itself more than %@ times", limit)
              : pf::format("this SVG's masks and clip paths would draw more than %@ shapes", limit));
  return false;
}

std::size_t ODSVGParser::groupCostOfReference(const pugi::xml_node& element, bool mask)
{
  if (mask) {
    return pf::limits::kSvgMaskGroupCost;
  }
  // One shape without clip path or mask of its own, in a clip path without one: a clip.
  if (element.attribute("clip-path")) {
    return pf::limits::kSvgMaskGroupCost;
  }
  pugi::xml_node only;
  for (const pugi::xml_node& child : element.children()) {
    if (child.type() != pugi::node_element) {
      continue;
    }
    if (only) {
      return pf::limits::kSvgMaskGroupCost;
    }
    only = child;
  }
  if (!only) {
    return 0;
  }
  const int type = typeOf(only);
  const bool shape = type == kPath || type == kRect || type == kCircle || type == kEllipse || type == kLine ||
                     type == kPolygon || type == kPolyline;
  return shape && !only.attribute("clip-path") && !only.attribute("mask") ? 0 : pf::limits::kSvgMaskGroupCost;
}

std::size_t ODSVGParser::expansionCost(const pugi::xml_node& element, int depth)
{
  if (!element || depth > state_->budget->maxDepth) {
    return 0;
  }
  const void* key = element.internal_object();
  if (const auto known = state_->expansionCosts.find(key); known != state_->expansionCosts.end()) {
    return known->second;
  }
  if (!state_->pricing.insert(key).second) {
    return 0;  // a cycle, which the expansion stops
  }
  std::size_t cost = 1;
  const auto referenced = [&](std::string_view text, std::size_t groupCost) {
    if (const std::optional<std::string> identifier = ODSVGUtils::defURL(text)) {
      if (const pugi::xml_node target = elementForID(*identifier)) {
        cost = saturatingSum(cost, saturatingSum(expansionCost(target, depth + 1),
                                                 groupCost > 0 ? groupCostOfReference(target, groupCost > 1) : 0));
      }
    }
  };
  if (element.type() == pugi::node_element) {
    // References in attributes and in the inline style (a style sheet's are counted as they
    // are read). A group cost of 2 marks a mask, 1 a clip path.
    const std::optional<ODSVGStyle> style = element.attribute("style")
                                                ? std::optional(ODSVGStyle::parseStyleString(element.attribute("style").value()))
                                                : std::nullopt;
    for (const auto& [name, groupCost] : {std::pair<const char*, std::size_t>("clip-path", 1), {"mask", 2},
                                          {"fill", 0}, {"stroke", 0}}) {
      if (const pugi::xml_attribute attribute = element.attribute(name)) {
        referenced(attribute.value(), groupCost);
      }
      if (style) {
        if (const std::string* property = style->property(name)) {
          referenced(*property, groupCost);
        }
      }
    }
    switch (typeOf(element)) {
      case kUse:
        if (const std::string_view href = hrefOf(element); href.size() > 1) {
          cost = saturatingSum(cost, expansionCost(elementForID(std::string(href.substr(1))), depth + 1));
        }
        break;
      case kPattern:
        // A pattern without content of its own draws that of the pattern its href names.
        if (const std::string_view href = hrefOf(element); href.size() > 1 && !holdsElements(element)) {
          cost = saturatingSum(cost, expansionCost(elementForID(std::string(href.substr(1))), depth + 1));
        }
        [[fallthrough]];
      case kGroup:
      case kSwitch:
      case kFont:
      case kMask:
      case kSymbol:
      case kClipPath:
      case kSVG:
        for (const pugi::xml_node& child : element.children()) {
          cost = saturatingSum(cost, expansionCost(child, depth + 1));
        }
        break;
      default:
        break;
    }
  }
  state_->pricing.erase(key);
  state_->expansionCosts.emplace(key, cost);
  return cost;
}

std::shared_ptr<ODSVGNode> ODSVGParser::definedObjectForID(const std::string& identifier, pugi::xml_node* xmlElement)
{
  if (!state_) {
    return nullptr;
  }
  const pugi::xml_node element = elementForID(identifier);
  if (!element) {
    return nullptr;
  }
  if (xmlElement) {
    *xmlElement = element;
  }
  // A reference back into an element whose resolution is under way would expand for ever.
  if (!state_->resolving.insert(identifier).second) {
    fail(ODSVGError::kBuildFailed, "this SVG refers to itself in a loop");
    return nullptr;
  }
  auto scratch = std::make_shared<ODSVGGroup>();
  definedGroups_.push_back(scratch);
  {
    const NestingGuard reference(state_->budget->referenceNesting);
    parseBaseBlock(element, *scratch);
  }
  state_->resolving.erase(identifier);
  if (failed()) {
    return nullptr;
  }
  return scratch->defForID(identifier);
}

std::shared_ptr<ODSVGNode> ODSVGParser::sharedObjectForID(const std::string& identifier, ReferenceKind kind)
{
  if (!state_) {
    return nullptr;
  }
  const pugi::xml_node element = elementForID(identifier);
  if (!element) {
    return nullptr;
  }
  if (const auto found = state_->shared.find(identifier);
      found != state_->shared.end() && found->second.element == element) {
    // The layer tree expands the shared node again for this reference.
    return countReferenceCost(found->second.instances, kind) ? found->second.node : nullptr;
  }
  const std::size_t before = state_->budget->referenceCost;
  std::shared_ptr<ODSVGNode> node = definedObjectForID(identifier);
  if (failed()) {
    return nullptr;
  }
  state_->shared[identifier] = {element, node, state_->budget->referenceCost - before};
  return node;
}

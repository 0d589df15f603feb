// The parser's readers of attributes: those every element may carry (identifier, class, style and
// the presentation attributes of fill, stroke, opacity, visibility, display and blending;
// transform, clip path and mask; a glyph's character), read into the node over what it inherits,
// and the geometry of the basic shapes (line, circle, ellipse, polyline and polygon, rect) and of
// path data, each read into the outline of an ODSVGPath; path data is read within the budget of
// the document.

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

using svgxml::leadingFloat;

// The first UTF-16 code unit of UTF-8 text.
unsigned firstUTF16Unit(std::string_view text)
{
  if (text.empty()) {
    return 0;
  }
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = byte(0);
  unsigned codePoint = lead;
  if (lead >= 0xF0) {
    codePoint = ((lead & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
  } else if (lead >= 0xE0) {
    codePoint = ((lead & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
  } else if (lead >= 0xC0) {
    codePoint = ((lead & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
  }
  if (codePoint > 0xFFFF) {
    return 0xD800u + ((codePoint - 0x10000u) >> 10);  // the high surrogate
  }
  return codePoint;
}

std::vector<std::string> splitAtSpaces(std::string_view text)
{
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = text.find(' ', start);
    pieces.emplace_back(text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) {
      return pieces;
    }
    start = space + 1;
  }
}

}  // namespace

void ODSVGParser::parseElementForCommonAttributes(const pugi::xml_node& element, ODSVGNode& node,
                                                  std::initializer_list<std::string_view> ignoreAttributes)
{
  if (failed()) {
    return;
  }
  if (const pugi::xml_attribute id = element.attribute("id")) {
    node.setIdentifier(std::string(id.value()));
    state_->defNodes[id.value()] = element;
  }
  if (const pugi::xml_attribute classAttribute = element.attribute("class")) {
    node.setClassName(std::string(classAttribute.value()));
    node.setClassNameList(splitAtSpaces(classAttribute.value()));
  }
  std::optional<ODSVGStyle> sheetStyle;
  if (state_->styleSheet && !state_->styleSheet->rules().empty()) {
    Budget& budget = *state_->budget;
    sheetStyle = state_->styleSheet->styleForNode(node, &budget.styleSteps);
    if (budget.styleSteps > budget.maxStyleSteps) {
      exhaust("this SVG's style sheet takes too much work to apply");
      return;
    }
  }
  std::optional<ODSVGStyle> inlineStyle;
  if (const pugi::xml_attribute styleAttribute = element.attribute("style")) {
    inlineStyle = ODSVGStyle::parseStyleString(styleAttribute.value());
  }
  // The effective style is the sheet's style with the inline declarations merged over it; it
  // is read through both instead of being built.
  auto styleProperty = [&](const char* name) -> const std::string* {
    // A sheet's "!important" declaration wins over an inline one that is not.
    if (sheetStyle && sheetStyle->isImportant(name) && !(inlineStyle && inlineStyle->isImportant(name))) {
      return sheetStyle->property(name);
    }
    if (inlineStyle) {
      if (const std::string* property = inlineStyle->property(name)) {
        return property;
      }
    }
    return sheetStyle ? sheetStyle->property(name) : nullptr;
  };

  // From here on a name reads the effective style first, then the attribute; empty is absent.
  auto value = [&](const char* name) -> std::optional<std::string_view> {
    if (std::find(ignoreAttributes.begin(), ignoreAttributes.end(), std::string_view(name)) != ignoreAttributes.end()) {
      return std::nullopt;
    }
    if (const std::string* property = styleProperty(name); property && !property->empty()) {
      return std::string_view(*property);
    }
    const pugi::xml_attribute attribute = element.attribute(name);
    if (attribute && *attribute.value() != '\0') {
      return std::string_view(attribute.value());
    }
    return std::nullopt;
  };
  auto length = [&](const char* name, void (ODSVGNode::*setter)(std::optional<ODSVGUnitLength>)) {
    if (const std::optional<std::string_view> text = value(name)) {
      (node.*setter)(ODSVGUnitLength::unitWithString(*text));
    }
  };
  // A clip path or mask: what it draws, and the offscreen groups it is drawn through, at each
  // reference.
  auto referencedGroup = [&](std::string_view text, bool mask) -> std::shared_ptr<ODSVGGroup> {
    const std::optional<std::string> identifier = ODSVGUtils::defURL(text);
    if (!identifier) {
      return nullptr;
    }
    auto group = std::dynamic_pointer_cast<ODSVGGroup>(sharedObjectForID(*identifier, ReferenceKind::MaskOrClip));
    if (group && !failed() &&
        !countReferenceCost(groupCostOfReference(elementForID(*identifier), mask), ReferenceKind::MaskOrClip)) {
      return nullptr;
    }
    return group;
  };

  length("x", &ODSVGNode::setX);
  length("y", &ODSVGNode::setY);
  length("width", &ODSVGNode::setWidth);
  length("height", &ODSVGNode::setHeight);
  length("opacity", &ODSVGNode::setOpacity);
  length("stroke-opacity", &ODSVGNode::setStrokeOpacity);
  length("stroke-width", &ODSVGNode::setStrokeWidth);
  length("stroke-dashoffset", &ODSVGNode::setStrokeDashOffset);
  length("fill-opacity", &ODSVGNode::setFillOpacity);

  if (const auto text = value("clip-path")) {
    node.setClipPath(referencedGroup(*text, false));
  }
  if (const auto text = value("mask")) {
    node.setMask(referencedGroup(*text, true));
  }
  if (failed()) {
    return;
  }

  if (const auto text = value("gradientUnits")) {
    node.setUnits(ODSVGUtils::unitTypeForString(*text));
  }
  if (const auto text = value("clipPathUnits")) {
    node.setUnits(ODSVGUtils::unitTypeForString(*text));
  }
  if (const auto text = value("maskUnits")) {
    node.setUnits(ODSVGUtils::unitTypeForString(*text));
  }
  if (const auto text = value("patternUnits")) {
    node.setUnits(ODSVGUtils::unitTypeForString(*text));
  }
  if (const auto text = value("maskContentUnits")) {
    node.setContentUnits(ODSVGUtils::unitTypeForString(*text));
  }
  if (const auto text = value("mask-type")) {
    node.setMaskTypeAlpha(pf::trimmingWhiteSpaceAndNewlines(*text) == "alpha");
  }

  for (const char* name : {"transform", "gradientTransform", "patternTransform"}) {
    if (const auto text = value(name)) {
      std::vector<ODSVGTransform> transforms = ODSVGTransform::transformsForString(*text);
      const std::vector<ODSVGTransform>& existing = node.transforms();
      transforms.insert(transforms.end(), existing.begin(), existing.end());
      node.setTransforms(std::move(transforms));
    }
  }

  if (const auto text = value("unicode")) {
    node.setUnicode(pf::format("%04x", firstUTF16Unit(*text)));
  }
  if (const auto text = value("stroke-linecap")) {
    node.setLineCapStyle(ODSVGUtils::lineCapStyleForString(*text));
  }
  if (const auto text = value("stroke-linejoin")) {
    node.setLineJoinStyle(ODSVGUtils::lineJoinStyleForString(*text));
  }

  if (const auto text = value("color")) {
    if (const std::optional<pf::Color> color = ODSVGColor::colorFromString(*text)) {
      node.setColor(color);
    }
  }
  // Paint: a url(#id) reference to a gradient or pattern, with the colour written after it
  // used when the reference finds neither; or a colour, where "currentColor" is the color
  // property in force.
  auto paint = [&](std::string_view text, bool fill) {
    const auto setColor = [&](std::string_view colorText) {
      std::optional<pf::Color> color = ODSVGColor::colorFromString(colorText);
      std::string lower(ODSVGStyle::trimString(colorText));
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
      if (lower == "currentcolor") {
        color = node.currentColor();
      }
      fill ? node.setFillColor(color) : node.setStrokeColor(color);
    };
    if (const std::optional<std::string> identifier = ODSVGUtils::defURL(text)) {
      const std::shared_ptr<ODSVGNode> referenced = sharedObjectForID(*identifier);
      if (auto gradient = std::dynamic_pointer_cast<ODSVGGradient>(referenced)) {
        fill ? node.setFillGradient(std::move(gradient)) : node.setStrokeGradient(std::move(gradient));
      } else if (auto pattern = std::dynamic_pointer_cast<ODSVGPattern>(referenced)) {
        fill ? node.setFillPattern(std::move(pattern)) : node.setStrokePattern(std::move(pattern));
      } else if (const std::size_t close = text.find(')'); close != std::string_view::npos &&
                                                           !ODSVGStyle::trimString(text.substr(close + 1)).empty()) {
        setColor(text.substr(close + 1));
      }
      return;
    }
    setColor(text);
  };
  if (const auto text = value("stroke")) {
    paint(*text, false);
  }
  if (const auto text = value("stroke-dasharray")) {
    node.setStrokeDashArray(*text == "none" ? std::vector<double>() : ODSVGUtils::commandParameters(*text));
  }
  if (const auto text = value("fill")) {
    paint(*text, true);
  }
  if (failed()) {
    return;
  }
  if (const auto text = value("mix-blend-mode")) {
    node.setBlendMode(ODSVGUtils::blendModeForString(*text));
  }
  if (const auto text = value("fill-rule")) {
    node.setWindingRule(ODSVGUtils::windingRuleForString(*text));
  }
  if (const auto text = value("display")) {
    std::string lower(*text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (lower == "none") {
      node.setShouldRender(false);
    }
  }
  if (const auto text = value("visibility")) {
    std::string lower(*text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (lower == "hidden" || lower == "collapse") {
      node.setVisible(false);
    } else if (lower == "visible") {
      node.setVisible(true);
    }
  }
}

void ODSVGParser::parsePathCommandData(std::string_view data, ODSVGPath& path)
{
  if (data.empty() || failed()) {
    return;
  }
  Budget& budget = *state_->budget;
  budget.pathDataBytes += data.size();
  const std::size_t allowance = std::min(budget.maxPathDataBytes, pathDataAllowance(budget.textBytes));
  if (budget.pathDataBytes > allowance) {
    exhaust(pf::format("this SVG holds more than %@ MB of path data, its copies included",
                       pf::groupedThousands(allowance >> 20)));
    return;
  }
  // Pieces start at each command letter; the previous piece stays alive for the reflections.
  std::optional<ODSVGCommand> previous;
  std::size_t start = 0;
  const std::size_t length = data.size();
  for (std::size_t i = 1; i <= length; ++i) {
    if (i < length && !ODSVGIsLegalCommandCharacter(static_cast<unsigned char>(data[i]))) {
      continue;
    }
    ODSVGCommand command(data.substr(start, i - start));
    start = i;
    if (!command.run(previous ? previous->lastSubCommand() : nullptr, path)) {
      fail(ODSVGError::kBuildFailed, "this SVG has path data that does not begin with a move");
      return;
    }
    previous = std::move(command);
  }
}

void ODSVGParser::parseLine(const pugi::xml_node& element, ODSVGPath& path)
{
  const double x1 = leadingFloat(element.attribute("x1").value());
  const double y1 = leadingFloat(element.attribute("y1").value());
  const double x2 = leadingFloat(element.attribute("x2").value());
  const double y2 = leadingFloat(element.attribute("y2").value());
  // Coordinates beyond the number range would write as text without numbers: no path.
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) {
    numbersOutOfRange_ = true;
    return;
  }
  // Written in full: rounding to hundredths moved lines in documents of small units.
  // (Begun as a string: GCC 12 misreads the copy of a literal put before a temporary.)
  parsePathCommandData(std::string("M") + pf::formatShortest(x1) + " " + pf::formatShortest(y1) + "L" +
                           pf::formatShortest(x2) + " " + pf::formatShortest(y2),
                       path);
}

void ODSVGParser::parseCircle(const pugi::xml_node& element, ODSVGPath& path)
{
  const double cx = leadingFloat(element.attribute("cx").value());
  const double cy = leadingFloat(element.attribute("cy").value());
  const double r = leadingFloat(element.attribute("r").value());
  // A radius of 0 draws nothing, and a negative one is an error that draws nothing either.
  if (!(r > 0.0)) {
    return;
  }
  pf::Path oval;
  oval.addEllipse(pf::Rect(cx - r, cy - r, 2 * r, 2 * r));
  path.overwritePath(std::move(oval));
}

void ODSVGParser::parseEllipse(const pugi::xml_node& element, ODSVGPath& path)
{
  const double cx = leadingFloat(element.attribute("cx").value());
  const double cy = leadingFloat(element.attribute("cy").value());
  // A radius that is missing (or "auto") takes the other one; a radius of 0 or below draws
  // nothing.
  const pugi::xml_attribute rxAttribute = element.attribute("rx");
  const pugi::xml_attribute ryAttribute = element.attribute("ry");
  const auto given = [](const pugi::xml_attribute& attribute) {
    return attribute && ODSVGStyle::trimString(attribute.value()) != "auto";
  };
  double rx = leadingFloat(rxAttribute.value());
  double ry = leadingFloat(ryAttribute.value());
  if (!given(rxAttribute)) {
    rx = ry;
  } else if (!given(ryAttribute)) {
    ry = rx;
  }
  if (!(rx > 0.0) || !(ry > 0.0)) {
    return;
  }
  pf::Path oval;
  oval.addEllipse(pf::Rect(cx - rx, cy - ry, 2 * rx, 2 * ry));
  path.overwritePath(std::move(oval));
}

void ODSVGParser::parsePoly(const pugi::xml_node& element, ODSVGPath& path, bool closePath)
{
  const std::vector<double> numbers = ODSVGUtils::commandParameters(element.attribute("points").value());
  // An odd count, no numbers, or numbers beyond the range (which would write as text without
  // numbers) give no path.
  if (!std::all_of(numbers.begin(), numbers.end(), [](double number) { return std::isfinite(number); })) {
    numbersOutOfRange_ = true;
    return;
  }
  if (numbers.empty() || numbers.size() % 2 != 0) {
    return;
  }
  std::string data = pf::format("M%f,%f L", numbers[0], numbers[1]);
  for (std::size_t i = 2; i + 1 < numbers.size(); i += 2) {
    data += pf::format("%f,%f ", numbers[i], numbers[i + 1]);
  }
  if (closePath) {
    data += "z";
  }
  parsePathCommandData(data, path);
}

void ODSVGParser::parseRect(const pugi::xml_node& element, ODSVGPath& path)
{
  const double x = ODSVGUtils::floatValue(element.attribute("x").value(), viewBox_.size.width);
  const double y = ODSVGUtils::floatValue(element.attribute("y").value(), viewBox_.size.height);
  const double width = ODSVGUtils::floatValue(element.attribute("width").value(), viewBox_.size.width);
  const double height = ODSVGUtils::floatValue(element.attribute("height").value(), viewBox_.size.height);
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
    numbersOutOfRange_ = true;
  }
  // A rectangle without area draws nothing, and a negative size is an error that draws
  // nothing either (no mirrored rectangle).
  if (!(width > 0.0) || !(height > 0.0)) {
    return;
  }
  // A missing ry takes rx; a missing rx stays 0, so ry alone leaves square corners (files made
  // here rely on it).
  const double rx = leadingFloat(element.attribute("rx").value());
  const pugi::xml_attribute ryAttribute = element.attribute("ry");
  const double ry = ryAttribute ? leadingFloat(ryAttribute.value()) : rx;
  pf::Path rect;
  rect.addRoundedRect(pf::Rect(x, y, width, height), rx, ry);
  path.overwritePath(std::move(rect));
}

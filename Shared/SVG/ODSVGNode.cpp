/*
 * Gives SVG nodes their starting values, maps element names to types, copies nodes and answers the
 * inherited property queries. Each inherited getter starts at this node and follows parentNode_
 * upward until some node holds a value of its own, so a query depends on the parent links being
 * set first. copy builds a fresh node through makeCopy, which calls applyPropertiesFromNode; that
 * reads through the getters, so the copy stores values with inheritance already resolved.
 * Definitions are filed with addDef into a dictionary made on first use, and defForID searches
 * this node's dictionary and then each ancestor's.
 */
#include "Shared/SVG/ODSVGNode.h"

#include "Platform/Format.h"
#include "Shared/SVG/ODSVGDef.h"
#include "Shared/SVG/ODSVGGradient.h"
#include "Shared/SVG/ODSVGGroup.h"
#include "Shared/SVG/ODSVGPattern.h"
#include "Shared/SVG/ODSVGUtils.h"

namespace {

// Gives a default value but flags it inherit, so the getters pass over it to the parent. Only at
// the root, where no parent remains, is the value itself returned: a lone node's fillOpacity gives
// this 1.0, still flagged inherit.
ODSVGUnitLength inheritingLength(double value)
{
  ODSVGUnitLength length = ODSVGUnitLength::unitWithFloat(value);
  length.setInherit(true);
  return length;
}

// True for no value and for an inherit-flagged value; either one sends the lookup on to the
// parent.
bool asksParent(const std::optional<ODSVGUnitLength>& length)
{
  return !length || length->inherit();
}

}  // namespace

// The delegated constructor leaves opacity at 0; this one raises it to 1.
ODSVGNode::ODSVGNode() : ODSVGNode(true)
{
  opacity_ = ODSVGUnitLength::unitWithFloat(1.0);
}

// Fill and stroke opacity start as inheriting 1.0 and stroke width as inheriting 0.0. A root that
// never sets them resolves to these values.
ODSVGNode::ODSVGNode(bool withDef)
    : fillOpacity_(inheritingLength(1.0)),
      strokeOpacity_(inheritingLength(1.0)),
      strokeWidth_(inheritingLength(0.0)),
      opacity_(ODSVGUnitLength::unitWithFloat(0.0)),
      strokeDashOffset_(ODSVGUnitLength::unitWithFloat(0.0)),
      hasDefinitions_(withDef)
{
}

ODSVGNode::~ODSVGNode() = default;

int ODSVGNode::typeForString(std::string_view name, XMLKind kind)
{
  // Only ASCII letters are lowered, so "linearGradient" becomes "lineargradient" and matches the
  // table.
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  static const std::pair<const char*, int> kTypes[] = {
      {"style", kStyle},   {"switch", kSwitch},     {"defs", kDefs},
      {"g", kGroup},       {"path", kPath},         {"polygon", kPolygon},
      {"polyline", kPolyline}, {"rect", kRect},     {"line", kLine},
      {"circle", kCircle}, {"ellipse", kEllipse},   {"use", kUse},
      {"lineargradient", kLinearGradient},          {"radialgradient", kRadialGradient},
      {"glyph", kGlyph},   {"font", kFont},         {"clippath", kClipPath},
      {"mask", kMask},     {"image", kImage},       {"pattern", kPattern},
      {"svg", kSVG},       {"text", kText},         {"tspan", kTSpan},
      {"symbol", kSymbol}};
  // The order of these checks matters. Table names win for elements, any text node is kTSpan
  // whatever its name, and HTML element names become groups. Everything else, including
  // non-element and non-text kinds, gives kUnknown.
  if (kind == XMLKind::Element) {
    for (const auto& [typeName, type] : kTypes) {
      if (lower == typeName) {
        return type;
      }
    }
  }
  if (kind == XMLKind::Text) {
    return kTSpan;
  }
  if (kind == XMLKind::Element && ODSVGIsCommonHTMLElementName(lower)) {
    return kGroup;
  }
  return kUnknown;
}

std::shared_ptr<ODSVGNode> ODSVGNode::copy() const
{
  return makeCopy(*this);
}

// Values come through the getters, so inherited ones are stored here as the node's own.
// parentNode_ keeps the same pointer and def_ shares the same dictionary rather than a new one.
void ODSVGNode::applyPropertiesFromNode(const ODSVGNode& node)
{
  name_ = node.name();
  type_ = node.type();
  unicode_ = node.unicode();
  className_ = node.className();
  classNameList_ = node.classNameList();
  x_ = node.x();
  y_ = node.y();
  width_ = node.width();
  height_ = node.height();
  fillGradient_ = node.fillGradient();
  fillPattern_ = node.fillPattern();
  strokeGradient_ = node.strokeGradient();
  strokePattern_ = node.strokePattern();
  fillColor_ = node.fillColor();
  strokeColor_ = node.strokeColor();
  clipPath_ = node.clipPath();
  units_ = node.units();
  contentUnits_ = node.contentUnits();
  maskTypeAlpha_ = node.maskTypeAlpha();
  opacity_ = node.opacity();
  strokeWidth_ = node.strokeWidth();
  fillOpacity_ = node.fillOpacity();
  strokeOpacity_ = node.strokeOpacity();
  identifier_ = node.identifier();
  usesDefaultFillColor_ = node.usesDefaultFillColor();
  transforms_ = node.transforms();
  def_ = node.def();
  windingRule_ = node.windingRule();
  lineCapStyle_ = node.lineCapStyle();
  lineJoinStyle_ = node.lineJoinStyle();
  parentNode_ = node.parentNode();
  shouldRender_ = node.shouldRender();
  visible_ = node.isVisible();
  color_ = node.currentColor();
  blendMode_ = node.blendMode();
  strokeDashArray_ = node.strokeDashArray();
  strokeDashOffset_ = node.strokeDashOffset();
}

std::shared_ptr<ODSVGNode> ODSVGNode::defForID(const std::string& identifier) const
{
  // The first match wins, so a definition on a nearer node hides an ancestor's definition with the
  // same identifier.
  for (const ODSVGNode* node = this; node; node = node->parentNode_) {
    if (node->def_) {
      if (std::shared_ptr<ODSVGNode> found = node->def_->defForID(identifier)) {
        return found;
      }
    }
  }
  return nullptr;
}

void ODSVGNode::addDef(std::shared_ptr<ODSVGNode> node)
{
  // Calls are ignored on the definitions dictionary itself (hasDefinitions_ false), for a null
  // node, and for a node without an identifier.
  if (!hasDefinitions_ || !node || !node->identifier()) {
    return;
  }
  // Made on the first definition: most nodes never file one.
  if (!def_) {
    def_ = std::make_shared<ODSVGDef>();
  }
  def_->addDef(std::move(node));
}

std::string ODSVGNode::description() const
{
  return pf::format("<%@ name: %@ id: %@>", "ODSVGNode", name_, identifier_.value_or(""));
}

pf::Color ODSVGNode::currentColor() const
{
  // The first node with its own color decides. Black is used when no ancestor has one.
  for (const ODSVGNode* node = this; node; node = node->parentNode_) {
    if (node->color_) {
      return *node->color_;
    }
  }
  return pf::Color::black();
}

bool ODSVGNode::isVisible() const
{
  for (const ODSVGNode* node = this; node; node = node->parentNode_) {
    if (node->visible_) {
      return *node->visible_;
    }
  }
  return true;
}

std::optional<pf::Color> ODSVGNode::fillColor() const
{
  for (const ODSVGNode* node = this; node; node = node->parentNode_) {
    if (node->fillColor_) {
      return node->fillColor_;
    }
  }
  return std::nullopt;
}

std::optional<pf::Color> ODSVGNode::strokeColor() const
{
  for (const ODSVGNode* node = this; node; node = node->parentNode_) {
    if (node->strokeColor_) {
      return node->strokeColor_;
    }
  }
  return std::nullopt;
}

// Stops at the first node whose own value does not defer, or at the root. The root's value is
// returned as it stands, so the result can be nullopt or inherit-flagged.
#define OD_SVG_INHERITED_LENGTH(getter, field)                  \
  std::optional<ODSVGUnitLength> ODSVGNode::getter() const      \
  {                                                             \
    const ODSVGNode* node = this;                               \
    while (asksParent(node->field) && node->parentNode_) {      \
      node = node->parentNode_;                                 \
    }                                                           \
    return node->field;                                         \
  }

OD_SVG_INHERITED_LENGTH(fillOpacity, fillOpacity_)
OD_SVG_INHERITED_LENGTH(strokeOpacity, strokeOpacity_)
OD_SVG_INHERITED_LENGTH(strokeWidth, strokeWidth_)
OD_SVG_INHERITED_LENGTH(opacity, opacity_)
#undef OD_SVG_INHERITED_LENGTH

int ODSVGNode::windingRule() const
{
  const ODSVGNode* node = this;
  // 2 means inherit. A child with 2 under a parent with 1 gives 1, and a chain of all 2 gives 2.
  while (node->windingRule_ == 2 && node->parentNode_) {
    node = node->parentNode_;
  }
  return node->windingRule_;
}

int ODSVGNode::lineCapStyle() const
{
  const ODSVGNode* node = this;
  // 4 means inherit, resolved the same way as the winding rule.
  while (node->lineCapStyle_ == 4 && node->parentNode_) {
    node = node->parentNode_;
  }
  return node->lineCapStyle_;
}

int ODSVGNode::lineJoinStyle() const
{
  const ODSVGNode* node = this;
  while (node->lineJoinStyle_ == 4 && node->parentNode_) {
    node = node->parentNode_;
  }
  return node->lineJoinStyle_;
}

std::shared_ptr<ODSVGGradient> ODSVGNode::fillGradient() const
{
  // Gradients and patterns resolve separately: a node can take a fill gradient from its parent and
  // a fill pattern from itself.
  for (const ODSVGNode* node = this; node; node = node->parentNode_) {
    if (node->fillGradient_) {
      return node->fillGradient_;
    }
  }
  return nullptr;
}

std::shared_ptr<ODSVGPattern> ODSVGNode::fillPattern() const
{
  for (const ODSVGNode* node = this; node; node = node->parentNode_) {
    if (node->fillPattern_) {
      return node->fillPattern_;
    }
  }
  return nullptr;
}

std::shared_ptr<ODSVGGradient> ODSVGNode::strokeGradient() const
{
  for (const ODSVGNode* node = this; node; node = node->parentNode_) {
    if (node->strokeGradient_) {
      return node->strokeGradient_;
    }
  }
  return nullptr;
}

std::shared_ptr<ODSVGPattern> ODSVGNode::strokePattern() const
{
  for (const ODSVGNode* node = this; node; node = node->parentNode_) {
    if (node->strokePattern_) {
      return node->strokePattern_;
    }
  }
  return nullptr;
}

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
using svgxml::kindOf;
using svgxml::leadingFloat;
using svgxml::localName;
using svgxml::typeOf;

// Files larger than this are not read by the file initialiser.

std::string textContent(const pugi::xml_node& element)
{
  std::string text;
  struct Collector : pugi::xml_tree_walker {
    std::string* out = nullptr;
    bool for_each(pugi::xml_node& node) override
    {
      if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
        out->append(node.value());
      }
      return true;
    }
  } collector;
  collector.out = &text;
  pugi::xml_node walkable = element;
  walkable.traverse(collector);
  return text;
}

}  // namespace

using svgparser::holdsElements;
using svgparser::NestingGuard;
using svgparser::saturatingSum;

ODSVGParser::ODSVGParser() = default;

ODSVGParser::~ODSVGParser() = default;

std::shared_ptr<ODSVGParser> ODSVGParser::initWithSVGString(std::string_view svgString, ODSVGError* error,
                                                            ODSVGParserDelegate* delegate)
{
  Budget budget;
  return initWithSVGString(svgString, error, delegate, budget);
}

std::shared_ptr<ODSVGParser> ODSVGParser::initWithSVGString(std::string_view svgString, ODSVGError* error,
                                                            ODSVGParserDelegate* delegate, Budget& budget)
{
  auto parser = std::make_shared<ODSVGParser>();
  parser->delegate_ = delegate;
  parser->state_ = std::make_unique<State>();
  parser->state_->budget = &budget;
  // The pictures of the document's data URLs share the budget of its text (a nested document is
  // read within its outer one's).
  std::optional<pf::SharedPixelBudget> pictures;
  if (pf::SharedPixelBudget::currentOfFile() == nullptr) {
    pictures.emplace(pf::filePixelBudget(svgString.size()));
  }
  const long code = parser->build(svgString);
  std::string reason = code >= 0 ? std::move(parser->state_->reason) : std::string();
  parser->state_.reset();
  parser->delegate_ = nullptr;
  if (code >= 0) {
    // Text that is no XML at all is usually no SVG either (the import tries every reader). A
    // document priced past its limit is refused by its reader, which says so.
    if (code != ODSVGError::kXMLError && !budget.maskPixelsPassed) {
      FeedbackManager::log("Error, ODSVGParser stopped reading: %@", reason);
    }
    if (error) {
      error->domain = ODSVGError::kDomain;
      error->code = code;
      error->reason = std::move(reason);
    }
    return nullptr;
  }
  return parser;
}

std::shared_ptr<ODSVGParser> ODSVGParser::initWithFileURL(const std::string& path, ODSVGError* error,
                                                          ODSVGParserDelegate* delegate)
{
  Budget budget;
  return initWithFileURL(path, error, delegate, budget);
}

std::shared_ptr<ODSVGParser> ODSVGParser::initWithFileURL(const std::string& path, ODSVGError* error,
                                                          ODSVGParserDelegate* delegate, Budget& budget)
{
  const std::optional<std::string> text = pf::readRegularTextFile(path, pf::limits::kSvgTextBytes);
  if (!text) {  // logged with the reason
    if (error) {
      error->domain = ODSVGError::kDomain;
      error->code = ODSVGError::kUnreadableFile;
    }
    return nullptr;
  }
  return initWithSVGString(*text, error, delegate, budget);
}

std::size_t ODSVGParser::pathDataAllowance(std::size_t textBytes)
{
  return std::clamp(textBytes * pf::limits::kSvgPathDataPerTextByte, pf::limits::kSvgLeastPathDataBytes, pf::limits::kSvgPathDataBytes);
}

long ODSVGParser::build(std::string_view svgString)
{
  state_->budget->textBytes += svgString.size();
  const pugi::xml_parse_result result =
      state_->document.load_buffer(svgString.data(), svgString.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) {
    state_->reason = "this file is not readable as XML";
    return ODSVGError::kXMLError;
  }
  state_->root = state_->document.document_element();
  state_->content = state_->root;
  state_->ownIndex = std::make_unique<ElementIndex>(state_->root);
  state_->index = state_->ownIndex.get();
  return read();
}

long ODSVGParser::read()
{
  parse();
  if (failed()) {
    return state_->error;
  }
  if (!validateParse()) {
    state_->reason = "this SVG has no usable size (width, height or viewBox)";
    return ODSVGError::kNoUsableSize;
  }
  return -1;
}

void ODSVGParser::fail(long code, std::string reason)
{
  if (state_->error < 0) {
    state_->error = code;
    state_->reason = std::move(reason);
  }
}

void ODSVGParser::exhaust(std::string reason)
{
  Budget& budget = *state_->budget;
  if (!budget.exhausted) {
    budget.exhausted = true;
    budget.exhaustedReason = std::move(reason);
  }
  fail(ODSVGError::kBuildFailed, budget.exhaustedReason);
}

bool ODSVGParser::failed() const
{
  return state_->error >= 0;
}

bool ODSVGParser::validateParse() const
{
  if (isFont()) {
    return true;
  }
  const bool finite = viewBox_.isFinite();
  return finite && viewBox_ != pf::Rect() && viewBox_.size.width != 0 && viewBox_.size.height != 0;
}

void ODSVGParser::parse()
{
  const pugi::xml_node root = state_->root;
  if (!root) {
    return;
  }
  parseElementForCommonAttributes(root, *this);
  if (failed()) {
    return;
  }
  // A reference to a nested document's identifier names the svg element, not the copy of its
  // attributes.
  if (state_->content != root && identifier()) {
    state_->defNodes[*identifier()] = state_->content;
  }
  // A percentage sizes the root against a viewport that the document does not know: it is
  // taken from the view box, as other readers take it (both percentages: the view box's size;
  // one: the other length in the view box's proportions). Without a view box, the extent of
  // what the document draws stands in for it once the content is read.
  const auto isPercentage = [](const char* text) {
    const std::optional<ODSVGUnitLength> length = ODSVGUnitLength::unitWithString(text);
    return length && length->type() == ODSVGUnitLength::kPercentage;
  };
  const bool widthRelative = isPercentage(root.attribute("width").value());
  const bool heightRelative = isPercentage(root.attribute("height").value());
  const pugi::xml_attribute viewBoxAttribute = root.attribute("viewBox");
  // Until the content is read, a root without a view box takes a percentage's number (so that
  // a document drawing nothing keeps a size).
  double width = widthRelative && viewBoxAttribute ? 0.0 : leadingFloat(root.attribute("width").value());
  double height = heightRelative && viewBoxAttribute ? 0.0 : leadingFloat(root.attribute("height").value());
  if (viewBoxAttribute) {
    const std::vector<double> numbers = ODSVGUtils::parseViewBox(viewBoxAttribute.value());
    // Numbers the text left out read as 0 (a box without size then fails validation).
    auto number = [&](std::size_t i) { return i < numbers.size() ? numbers[i] : 0.0; };
    viewBox_ = pf::Rect(number(0), number(1), number(2), number(3));
    const double viewWidth = viewBox_.size.width;
    const double viewHeight = viewBox_.size.height;
    if (widthRelative && height != 0 && viewHeight > 0) {
      width = height * viewWidth / viewHeight;
    } else if (heightRelative && width != 0 && viewWidth > 0) {
      height = width * viewHeight / viewWidth;
    }
  } else if (width != 0 && height != 0) {
    viewBox_ = pf::Rect(0, 0, width, height);
  } else if (width != 0) {
    viewBox_ = pf::Rect(0, 0, width, width);
  } else {
    viewBox_ = pf::Rect(0, 0, height, height);
  }
  if (width == 0 && height == 0) {
    proposedViewSize_ = viewBox_.size;
  } else {
    proposedViewSize_ = pf::Size(width != 0 ? width : viewBox_.size.width, height != 0 ? height : viewBox_.size.height);
  }
  preserveAspectRatio_ = root.attribute("preserveAspectRatio").value();
  setName(std::string(localName(root)));
  const bool sizeUnknown = (widthRelative || width == 0) && (heightRelative || height == 0);
  const bool viewBoxFromContent = !viewBoxAttribute && sizeUnknown && (widthRelative || heightRelative);
  // Copies are priced as they are made in the outermost document only, and only where the
  // document's view box is known before its content.
  if (const std::optional<std::pair<double, double>> resolutions = ODSVG::pricingResolutions(viewBox_);
      state_->budget->maxMaskPixels > 0.0 && state_->content == root && !state_->index->holdsStylesOrFonts &&
      !viewBoxFromContent && resolutions) {
    state_->copyPrice.emplace(state_->baseDefNodes,
                              ODSVGCopyPrice::Pricing{viewBox_, resolutions->second,
                                                      pf::DrawingContext::kMaxLuminanceMaskPixels});
  }
  parseBlock(state_->content, *this);
  if (viewBoxFromContent && !failed()) {
    // From the user space's origin to the far corner of the content, so that all of it shows.
    if (const std::optional<pf::Rect> content = ODSVGLayerTree::objectBoundingBox(*this);
        content && content->isFinite() && content->maxX() > 0.0 && content->maxY() > 0.0) {
      viewBox_ = pf::Rect(0.0, 0.0, content->maxX(), content->maxY());
      proposedViewSize_ = viewBox_.size;
    }
  }
}

void ODSVGParser::parseBlock(const pugi::xml_node& element, ODSVGGroup& group)
{
  parseDefsForElement(element);
  parseChildren(element, group);
}

void ODSVGParser::parseChildren(const pugi::xml_node& element, ODSVGGroup& group)
{
  for (const pugi::xml_node& child : element.children()) {
    if (failed()) {
      return;
    }
    parseBaseBlock(child, group);
  }
}

void ODSVGParser::parseDefsForElement(const pugi::xml_node& element)
{
  for (const pugi::xml_node& defs : element.children()) {
    if (failed()) {
      return;
    }
    if (typeOf(defs) != kDefs) {
      continue;
    }
    for (const pugi::xml_node& child : defs.children()) {
      if (failed()) {
        return;
      }
      const int type = typeOf(child);
      if (type == kFont || type == kGlyph || type == kStyle) {
        parseBaseBlock(child, *this);
      } else if (type != kUnknown) {
        if (const pugi::xml_attribute id = child.attribute("id")) {
          state_->baseDefNodes[id.value()] = child;
        }
      }
    }
  }
}

void ODSVGParser::setupDefaultsForNode(ODSVGNode& node) const
{
  const int type = node.type();
  if (type == kLinearGradient || type == kRadialGradient || type == kMask) {
    node.setUnits(1);
  }
}

void ODSVGParser::parseBaseBlock(const pugi::xml_node& element, ODSVGGroup& group)
{
  Budget& budget = *state_->budget;
  const NestingGuard depth(budget.depth);
  // A read no longer wanted (its box deleted, its document closed) stops here, at the next element.
  if (pf::cancellationRequested()) {
    exhaust("the read was cancelled");
    return;
  }
  if (budget.depth > budget.maxDepth) {
    exhaust(pf::format("this SVG nests its elements more than %@ deep", pf::groupedThousands(static_cast<std::size_t>(budget.maxDepth))));
    return;
  }
  if (++budget.elements > budget.maxElements) {
    exhaust(pf::format("this SVG has more than %@ elements", pf::groupedThousands(budget.maxElements)));
    return;
  }
  if (budget.referenceNesting > 0 && !countReferenceCost(1, ReferenceKind::Copy)) {
    return;
  }
  const int type = typeOf(element);
  // The default steps for a node of this element: type, name, parent and child of the group.
  auto attach = [&](ODSVGNode& node, bool asChild, const std::shared_ptr<ODSVGNode>& shared) {
    node.setType(type);
    node.setName(std::string(localName(element)));
    node.setParentNode(&group);
    if (asChild) {
      group.addChild(shared);
    }
  };
  switch (type) {
    case kGroup:
    case kSwitch:
    case kFont:
    case kMask:
    case kSymbol: {
      auto node = std::make_shared<ODSVGGroup>();
      // Definitions (and so style elements) inside the group are read before its attributes.
      parseDefsForElement(element);
      attach(*node, type == kGroup || type == kSwitch, node);
      setupDefaultsForNode(*node);
      parseElementForCommonAttributes(element, *node);
      if (type == kMask && !node->maskTypeAlpha() && masksThroughWhiteningFilters(element)) {
        // White keeping alpha shows by luminance exactly as much as by alpha.
        node->setMaskTypeAlpha(true);
      }
      parseChildren(element, *node);
      group.addDef(node);
      break;
    }
    case kClipPath: {
      auto node = std::make_shared<ODSVGGroup>();
      attach(*node, false, node);
      setupDefaultsForNode(*node);
      parseElementForCommonAttributes(element, *node);
      parseBlock(element, *node);
      group.addDef(node);
      break;
    }
    case kPath:
    case kPolygon:
    case kPolyline:
    case kLine:
    case kCircle:
    case kEllipse: {
      auto node = std::make_shared<ODSVGPath>();
      attach(*node, true, node);
      setupDefaultsForNode(*node);
      parseElementForCommonAttributes(element, *node);
      if (failed()) {
        return;
      }
      switch (type) {
        case kPath:
          parsePathCommandData(element.attribute("d").value(), *node);
          break;
        case kPolygon:
          parsePoly(element, *node, true);
          break;
        case kPolyline:
          parsePoly(element, *node, false);
          break;
        case kLine:
          parseLine(element, *node);
          break;
        case kCircle:
          parseCircle(element, *node);
          break;
        default:
          parseEllipse(element, *node);
          break;
      }
      numbersOutOfRange_ = numbersOutOfRange_ || !node->path().isFinite();
      group.addDef(node);
      break;
    }
    case kRect: {
      auto node = std::make_shared<ODSVGPath>();
      attach(*node, true, node);
      parseRect(element, *node);
      numbersOutOfRange_ = numbersOutOfRange_ || !node->path().isFinite();
      setupDefaultsForNode(*node);
      parseElementForCommonAttributes(element, *node, {"x", "y"});
      group.addDef(node);
      break;
    }
    case kGlyph: {
      const std::string_view data = element.attribute("d").value();
      if (data.empty()) {
        break;
      }
      auto node = std::make_shared<ODSVGPath>();
      attach(*node, false, node);
      setupDefaultsForNode(*node);
      parseElementForCommonAttributes(element, *node);
      parsePathCommandData(data, *node);
      const std::optional<pf::Rect> box = node->path().controlPointBounds();
      if (box && box->size.width != 0 && box->size.height != 0) {
        addGlyph(node);
      }
      break;
    }
    case kUse:
      parseUse(element, group);
      break;
    case kLinearGradient:
    case kRadialGradient:
      parseGradient(element, group, type);
      break;
    case kImage: {
      auto node = std::make_shared<ODSVGImage>();
      setupDefaultsForNode(*node);
      parseElementForCommonAttributes(element, *node);
      node->setPreserveAspectRatio(element.attribute("preserveAspectRatio").value());
      const std::string_view href = hrefOf(element);
      auto [image, first] = state_->images.try_emplace(std::string(href));
      if (first) {
        node->loadFromBase64EncodedString(href);
        image->second = node->image();
      } else {
        node->setImage(image->second);
      }
      group.addChild(node);
      group.addDef(node);
      break;
    }
    case kPattern:
      parsePattern(element, group);
      break;
    case kSVG:
      parseNestedSVG(element, group);
      break;
    case kStyle:
      if (!state_->styleSheet) {
        state_->styleSheet = std::make_unique<ODSVGStyleSheet>();
      }
      state_->styleSheet->parseStyleBlock(textContent(element));
      state_->shared.clear();  // elements read from now on may take the new rules
      break;
    default:
      break;  // defs (read ahead), text, tspan, text nodes and unknown elements
  }
}

void ODSVGParser::parseUse(const pugi::xml_node& element, ODSVGGroup& group)
{
  const std::string_view href = hrefOf(element);
  if (href.empty()) {
    return;
  }
  // A use draws what was defined before it, in the body or in definitions; of what comes later
  // only symbols, which are there to be used (documents made here rely on later shapes not
  // being drawn by a use).
  const std::string identifier(href.substr(1));
  if (const pugi::xml_node later = state_->index->find(identifier, state_->scope);
      later && typeOf(later) != kSymbol && !state_->baseDefNodes.contains(identifier) &&
      !state_->defNodes.contains(identifier)) {
    return;
  }
  // Priced before it is expanded: a use standing for more copies than the budget allows is
  // refused before one is made, and so is one whose copies are sure to take more pixels to draw
  // than the document may.
  if (const pugi::xml_node target = elementForID(identifier)) {
    const Budget& budget = *state_->budget;
    const std::size_t cost = expansionCost(target, budget.depth);
    if (saturatingSum(budget.referenceCost, cost) > budget.maxReferenceCost) {
      countReferenceCost(cost, ReferenceKind::Copy);
      return;
    }
    if (!priceCopy(element, cost)) {
      return;
    }
  }
  pugi::xml_node reference;
  std::shared_ptr<ODSVGNode> node = definedObjectForID(identifier, &reference);
  if (!node || failed()) {
    return;
  }
  if (!element.attribute("id")) {
    node->setIdentifier(std::nullopt);
  }
  auto wrapper = std::make_shared<ODSVGGroup>();
  wrapper->setParentNode(&group);
  wrapper->addChild(node);
  node->setParentNode(wrapper.get());
  node->setIntermediateParentNode(wrapper.get());
  // The use's own transform acts outside its x and y, which act outside the copy's transform.
  std::vector<ODSVGTransform> transforms = ODSVGCopyPrice::useTransforms(element);
  if (node->type() == kSymbol) {
    // A symbol's view box fills the use's width and height (the whole view box when the use
    // gives no size), placed as the symbol's preserveAspectRatio asks.
    const std::vector<double> numbers = ODSVGUtils::parseViewBox(reference.attribute("viewBox").value());
    if (numbers.size() >= 4) {
      const pf::Rect viewBox(numbers[0], numbers[1], numbers[2], numbers[3]);
      const double width = leadingFloat(element.attribute("width").value());
      const double height = leadingFloat(element.attribute("height").value());
      const pf::Size size(width > 0.0 ? width : viewBox.size.width, height > 0.0 ? height : viewBox.size.height);
      if (const std::optional<pf::AffineTransform> placement = ODSVGUtils::viewBoxTransform(
              viewBox, size, reference.attribute("preserveAspectRatio").value())) {
        const std::vector<ODSVGTransform> placing = ODSVGTransform::transformsFromAffineTransform(*placement);
        transforms.insert(transforms.end(), placing.begin(), placing.end());
      }
    }
  }
  wrapper->setTransforms(std::move(transforms));
  group.addChild(wrapper);
  parseElementForCommonAttributes(element, *node, {"x", "y", "width", "height", "xlink:href", "href", "transform"});
  if (failed()) {
    return;
  }
  // The use's identifier names the placed copy, so that a use of this use keeps its position.
  if (node->identifier()) {
    wrapper->setIdentifier(node->identifier());
    node->setIdentifier(std::nullopt);
    group.addDef(wrapper);
  }
}

void ODSVGParser::parseGradient(const pugi::xml_node& element, ODSVGGroup& group, int type)
{
  pugi::xml_node source = element;
  const std::string_view href = hrefOf(element);
  if (!href.empty()) {
    // The referenced gradient lends its element (its stops); it is read once however many
    // gradients name it.
    const std::string identifier(href.substr(1));
    const pugi::xml_node reference = elementForID(identifier);
    if (sharedObjectForID(identifier) && reference) {
      source = mergedElement(element, reference);
    }
    if (failed()) {
      return;
    }
  }
  std::shared_ptr<ODSVGGradient> node;
  if (type == kLinearGradient) {
    auto linear = std::make_shared<ODSVGLinearGradient>();
    linear->setGradient(ODSVGLinearGradient::parseGradient(source, *linear));
    node = linear;
  } else {
    auto radial = std::make_shared<ODSVGRadialGradient>();
    radial->setGradient(ODSVGRadialGradient::parseGradient(source, *radial));
    node = radial;
  }
  node->setType(type);
  node->setSpread(ODSVGGradient::spreadForString(source.attribute("spreadMethod").value()));
  setupDefaultsForNode(*node);
  parseElementForCommonAttributes(source, *node);
  group.addDef(node);
}

void ODSVGParser::parsePattern(const pugi::xml_node& element, ODSVGGroup& group)
{
  std::vector<pugi::xml_node> chain{element};
  while (chain.size() < kMaxPatternChain) {
    const std::string_view href = hrefOf(chain.back());
    if (href.size() < 2 || href.front() != '#') {
      break;
    }
    const pugi::xml_node target = elementForID(std::string(href.substr(1)));
    if (!target || typeOf(target) != kPattern || std::find(chain.begin(), chain.end(), target) != chain.end()) {
      break;
    }
    chain.push_back(target);
  }
  // The first of the chain that has an attribute gives it.
  const auto attribute = [&](const char* name) {
    for (const pugi::xml_node& pattern : chain) {
      if (const pugi::xml_attribute found = pattern.attribute(name)) {
        return found;
      }
    }
    return pugi::xml_attribute();
  };
  auto node = std::make_shared<ODSVGPattern>();
  setupDefaultsForNode(*node);
  parseElementForCommonAttributes(element, *node);
  if (chain.size() > 1) {
    // What the pattern takes from those it names, read as its own attributes.
    pugi::xml_node inherited = state_->scratch.append_child("pattern");
    for (const char* name : {"x", "y", "width", "height", "patternUnits", "patternTransform"}) {
      if (!element.attribute(name)) {
        if (const pugi::xml_attribute found = attribute(name)) {
          inherited.append_attribute(name).set_value(found.value());
        }
      }
    }
    parseElementForCommonAttributes(inherited, *node);
  }
  if (failed()) {
    return;
  }
  if (const pugi::xml_attribute units = attribute("patternContentUnits")) {
    node->setContentUnits(ODSVGUtils::unitTypeForString(units.value()));
  }
  if (const pugi::xml_attribute viewBox = attribute("viewBox")) {
    const std::vector<double> numbers = ODSVGUtils::parseViewBox(viewBox.value());
    // A view box without area draws nothing; one cut short is no view box.
    if (numbers.size() >= 4) {
      node->setViewBox(pf::Rect(numbers[0], numbers[1], numbers[2], numbers[3]));
    }
    node->setPreserveAspectRatio(attribute("preserveAspectRatio").value());
  }
  // The content of the first pattern that has any; another's is read again for this one and
  // counted as a copy of it.
  const auto content = std::find_if(chain.begin(), chain.end(), holdsElements);
  if (content != chain.end()) {
    if (*content != element &&
        !countReferenceCost(expansionCost(*content, state_->budget->depth), ReferenceKind::Copy)) {
      return;
    }
    parseBlock(*content, *node);
  }
  group.addDef(node);
}

pugi::xml_node ODSVGParser::mergedElement(const pugi::xml_node& element, const pugi::xml_node& reference)
{
  pugi::xml_node merged = state_->scratch.append_copy(reference);
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    pugi::xml_attribute target = merged.attribute(attribute.name());
    if (!target) {
      target = merged.append_attribute(attribute.name());
    }
    target.set_value(attribute.value());
  }
  return merged;
}

void ODSVGParser::parseNestedSVG(const pugi::xml_node& element, ODSVGGroup& group)
{
  auto node = std::make_shared<ODSVGGroup>();
  node->setType(kSVG);
  node->setName(std::string(localName(element)));
  setupDefaultsForNode(*node);
  parseElementForCommonAttributes(element, *node);
  if (failed()) {
    return;
  }
  // The element read as a document of its own, in place: its children are read where they
  // stand, with the identifiers inside it and a style sheet of its own, and the budget of this
  // document. Its root takes the element's attributes without its position (the group's), and
  // a size in percent of this document's viewport, which the nested one does not know.
  auto nested = std::make_shared<ODSVGParser>();
  nested->state_ = std::make_unique<State>();
  State& inner = *nested->state_;
  inner.budget = state_->budget;
  inner.index = state_->index;
  const auto scope = state_->index->nestedScopes.find(element.internal_object());
  inner.scope = scope != state_->index->nestedScopes.end() ? scope->second : Scope{1, 0};  // none: nothing inside
  inner.root = inner.scratch.append_child(element.name());
  for (const pugi::xml_attribute& attribute : element.attributes()) {
    const std::string_view name = attribute.name();
    if (name == "x" || name == "y") {
      continue;
    }
    pugi::xml_attribute copy = inner.root.append_attribute(attribute.name());
    copy.set_value(attribute.value());
    if (name == "width" || name == "height") {
      const std::optional<ODSVGUnitLength> length = ODSVGUnitLength::unitWithString(attribute.value());
      if (length && length->type() == ODSVGUnitLength::kPercentage) {
        copy.set_value(pf::format("%g", length->computeValue(name == "width" ? viewBox_.size.width
                                                                               : viewBox_.size.height))
                           .c_str());
      }
    }
  }
  inner.content = element;
  const long code = nested->read();
  nested->state_.reset();
  if (code >= 0) {
    // A nested document that stopped on a limit stops this one too; any other failure only
    // leaves the element out.
    if (state_->budget->exhausted) {
      fail(ODSVGError::kBuildFailed, state_->budget->exhaustedReason);
    }
    return;
  }
  numbersOutOfRange_ = numbersOutOfRange_ || nested->numbersOutOfRange_;
  std::shared_ptr<ODSVG> svg = ODSVG::initWithRootNode(nested);
  if (delegate_) {
    delegate_->svgParserFoundSubSVG(*this, svg, element);
  }
  node->setSvg(svg);
  group.addChild(node);
  group.addDef(node);
  addSubSVG(svg);
}

bool ODSVGParser::numbersOutOfRange() const
{
  return numbersOutOfRange_;
}

void ODSVGParser::addGlyph(std::shared_ptr<ODSVGPath> glyph)
{
  if (glyph) {
    glyphs_.push_back(std::move(glyph));
  }
}

void ODSVGParser::addSubSVG(std::shared_ptr<ODSVG> svg)
{
  if (svg) {
    svgs_.push_back(std::move(svg));
  }
}

std::vector<std::shared_ptr<ODSVG>> ODSVGParser::subSVGs(bool recursive) const
{
  if (!recursive) {
    return svgs_;
  }
  std::vector<std::shared_ptr<ODSVG>> all;
  for (const std::shared_ptr<ODSVG>& svg : svgs_) {
    all.push_back(svg);
    const std::vector<std::shared_ptr<ODSVG>> nested = svg->subSVGs(true);
    all.insert(all.end(), nested.begin(), nested.end());
  }
  return all;
}

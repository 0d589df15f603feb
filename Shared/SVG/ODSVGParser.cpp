#include "Shared/SVG/ODSVGParser.h"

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

std::size_t saturatingSum(std::size_t a, std::size_t b)
{
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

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

// Every element of a text with an identifier, so that a reference may name an element that
// comes later in the file, and where each svg element inside the root lies in document order: a
// nested document reads the same text in place and sees only the identifiers inside it.
struct ODSVGParser::ElementIndex {
  struct Entry {
    std::size_t order = 0;  // in document order, the root's descendants from 1
    pugi::xml_node element;
  };
  std::unordered_map<std::string, std::vector<Entry>> byIdentifier;  // each in document order
  // By svg element: its order and the order of its last descendant.
  std::unordered_map<const void*, Scope> nestedScopes;
  // Whether some element is a style element or a font's: the text alone does not fix what the
  // document's masks and groups cost (a style sheet restyles what follows it, a font is never
  // refused for them).
  bool holdsStylesOrFonts = false;

  // Indexes the descendants of `root`, depth first without recursion.
  explicit ElementIndex(const pugi::xml_node& root)
  {
    std::size_t order = 0;
    const auto finish = [&](const pugi::xml_node& node) {
      if (const auto nested = nestedScopes.find(node.internal_object()); nested != nestedScopes.end()) {
        nested->second.last = order;
      }
    };
    for (pugi::xml_node element = root.first_child(); element && element != root;) {
      ++order;
      if (element.type() == pugi::node_element) {
        const int type = typeOf(element);
        // Filters are not drawn; one is looked up only to tell whether a mask shows by alpha.
        if (element.attribute("id") && (type != kUnknown || localName(element) == "filter")) {
          byIdentifier[element.attribute("id").value()].push_back({order, element});
        }
        if (type == kSVG) {
          nestedScopes.emplace(element.internal_object(), Scope{order, order});
        }
        holdsStylesOrFonts = holdsStylesOrFonts || type == kStyle || type == kFont || type == kGlyph;
      }
      if (element.first_child()) {
        element = element.first_child();
        continue;
      }
      finish(element);
      while (element != root && !element.next_sibling()) {
        element = element.parent();
        if (element != root) {
          finish(element);
        }
      }
      if (element != root) {
        element = element.next_sibling();
      }
    }
  }

  // The first element of the identifier inside the scope; empty when none.
  pugi::xml_node find(const std::string& identifier, const Scope& scope) const
  {
    const auto found = byIdentifier.find(identifier);
    if (found == byIdentifier.end()) {
      return {};
    }
    const std::vector<Entry>& entries = found->second;
    const auto first = std::upper_bound(entries.begin(), entries.end(), scope.first,
                                        [](std::size_t order, const Entry& entry) { return order < entry.order; });
    return first != entries.end() && first->order <= scope.last ? first->element : pugi::xml_node();
  }
};

// What only lives while a document is read.
struct ODSVGParser::State {
  pugi::xml_document document;  // the text read; empty for a nested document, read in place
  pugi::xml_node root;          // the element whose attributes size and style the document
  // The element whose children are the document's: the root, or for a nested document the svg
  // element itself (the root is then a copy of its attributes).
  pugi::xml_node content;
  pugi::xml_document scratch;  // merged gradient elements, a nested document's root
  std::unique_ptr<ODSVGStyleSheet> styleSheet;
  std::unordered_map<std::string, pugi::xml_node> defNodes;
  std::unordered_map<std::string, pugi::xml_node> baseDefNodes;
  std::unique_ptr<ElementIndex> ownIndex;
  const ElementIndex* index = nullptr;  // the outermost document's
  // The part of the index this document sees: the root's descendants.
  Scope scope{0, std::numeric_limits<std::size_t>::max()};
  std::unordered_set<std::string> resolving;  // identifiers whose resolution is under way
  // Nodes of references that share them (sharedObjectForID), by identifier: the element read,
  // its node (nullptr when it makes none) and the instances it stands for.
  struct Shared {
    pugi::xml_node element;
    std::shared_ptr<ODSVGNode> node;
    std::size_t instances = 0;
  };
  std::unordered_map<std::string, Shared> shared;
  // What expanding an element costs (expansionCost), by element, and the elements being priced.
  std::unordered_map<const void*, std::size_t> expansionCosts;
  std::unordered_set<const void*> pricing;
  // Pictures decoded from data URLs, by the URL: an image used many times is decoded once and
  // its copies share the pixels.
  std::unordered_map<std::string, std::optional<pf::Image>> images;
  Budget ownBudget;
  Budget* budget = &ownBudget;
  // What the copies of the document's uses are sure to cost to draw, when it is priced as it is
  // read (the outermost document, with a limit, and a text that fixes its price).
  std::optional<ODSVGCopyPrice> copyPrice;
  long error = -1;
  std::string reason;  // for the user, with the error
};

namespace {

// Whether an element has an element inside it (a pattern's content; text and comments are none).
bool holdsElements(const pugi::xml_node& element)
{
  return static_cast<bool>(element.find_child([](const pugi::xml_node& child) { return child.type() == pugi::node_element; }));
}

// Counts one level of nesting (of elements, of references under resolution) for as long as it
// lives.
class NestingGuard {
public:
  explicit NestingGuard(int& level) : level_(level) { ++level_; }
  ~NestingGuard() { --level_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

private:
  int& level_;
};

}  // namespace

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
  // only a copy that the layer tree builds whole (within ODSVGLayerTree::kMaxLayers, which the
  // layers of all that was read before, of the references it made and of this copy stay well
  // under) is drawn whole.
  if (!state_->copyPrice || budget.referenceNesting > 0 ||
      budget.elements + 2 * budget.referenceCost + 2 * cost >= ODSVGLayerTree::kMaxLayers) {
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
  parsePathCommandData("M" + pf::formatShortest(x1) + " " + pf::formatShortest(y1) + "L" + pf::formatShortest(x2) +
                           " " + pf::formatShortest(y2),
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

#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "Platform/Limits.h"
#include "Platform/Rect.h"
#include "Platform/Size.h"
#include "Shared/SVG/ODSVGError.h"
#include "Shared/SVG/ODSVGGroup.h"

class ODSVG;
class ODSVGParserDelegate;
class ODSVGPath;

// Reads SVG text into the node tree and is itself its root group, carrying the document's
// view box and proposed size. Presentation attributes, inline styles and style-sheet rules
// are applied to every element's node; references (use, gradient xlink:href, url(#id) paint,
// clip paths and masks) are resolved to fresh nodes; path data goes to the path commands. Text
// and unrecognised elements are skipped.
//
// A nested svg element is read in place, as a document of its own (its own view box, size,
// identifiers and style sheet) that shares the text and the budget of the one around it.
//
// Hostile input ends in an error, never a crash or a hang: nesting is capped at
// pf::limits::kSvgDepth (elements, references and nested documents together), the elements read
// (references expanded) at pf::limits::kSvgElements, what references cost to draw at
// pf::limits::kSvgReferenceCost, path data at pathDataAllowance of the text read, style-sheet
// matching work at pf::limits::kSvgStyleSteps, and a reference back into an element whose
// resolution is under way stops the parse. The reference
// cost counts every element instance a reference makes, as the layer tree expands each one, and
// each instance of a mask or clip path drawn through offscreen groups as pf::limits::kSvgMaskGroupCost more. A
// use is priced before it is expanded (its fan-out counted from the text, saturating), so that a
// use standing for billions of copies is refused before one is made. A clip path, mask or paint
// server named by several references is read once and its node shared (so that a chain of
// elements each naming the next twice costs one read per element), but every reference still
// counts what it stands for. A document read for ODSVG (Budget::maxMaskPixels) also prices the copies of the
// uses of its body before they are made (ODSVGCopyPrice), so that uses fanning out into more
// translucent page-size groups than it may draw stop the parse at the first copies past the
// limit. Only data URLs are ever loaded: no file or network address named by the document
// is read. A refusal carries a short reason for the user (ODSVGError::reason), also logged.
class ODSVGParser : public ODSVGGroup {
public:
  static std::size_t pathDataAllowance(std::size_t textBytes);

  // The work one parse may do, shared with the documents nested in it: the limits and what
  // has been spent.
  struct Budget {
    int maxDepth = pf::limits::kSvgDepth;
    std::size_t maxElements = pf::limits::kSvgElements;
    std::size_t maxReferenceCost = pf::limits::kSvgReferenceCost;
    std::size_t maxPathDataBytes = pf::limits::kSvgPathDataBytes;
    std::size_t maxStyleSteps = pf::limits::kSvgStyleSteps;

    int depth = 0;
    std::size_t elements = 0;            // elements read
    // Element instances made by references (shared ones included), and offscreen groups of
    // masks and clip paths at pf::limits::kSvgMaskGroupCost each.
    std::size_t referenceCost = 0;
    int referenceNesting = 0;            // references whose resolution is under way
    std::size_t pathDataBytes = 0;
    std::size_t styleSteps = 0;
    std::size_t textBytes = 0;  // text loaded as XML: a nested document is read in place, not loaded again
    bool exhausted = false;  // a limit was reached: every document sharing the budget fails
    std::string exhaustedReason;  // why, for the user
    // The most pixels the masks and translucent groups of the document may take (ODSVG sets
    // pf::limits::kSvgMaskPixels; 0, the default, prices nothing while reading), what the copies of
    // its uses read so far are sure to take, and whether that passed the limit (the parse then
    // stopped with ODSVG::maskCostReason, which the document's reader logs and notes, not the
    // parser).
    double maxMaskPixels = 0.0;
    double maskPixels = 0.0;
    bool maskPixelsPassed = false;
  };

  // The built tree, or nullptr with the error stored through `error` (codes 1, 2 and 4, with
  // the reason, which is also logged unless the text is no XML).
  static std::shared_ptr<ODSVGParser> initWithSVGString(std::string_view svgString, ODSVGError* error = nullptr,
                                                        ODSVGParserDelegate* delegate = nullptr);
  // As above, charging the work to a running budget.
  static std::shared_ptr<ODSVGParser> initWithSVGString(std::string_view svgString, ODSVGError* error,
                                                        ODSVGParserDelegate* delegate, Budget& budget);
  // Reads a file named by the caller (never by a document) as UTF-8 text; code 0 when it
  // cannot be read.
  static std::shared_ptr<ODSVGParser> initWithFileURL(const std::string& path, ODSVGError* error = nullptr,
                                                      ODSVGParserDelegate* delegate = nullptr);
  static std::shared_ptr<ODSVGParser> initWithFileURL(const std::string& path, ODSVGError* error,
                                                      ODSVGParserDelegate* delegate, Budget& budget);

  // What a reference stands for, which the reason names when the references pass the limit.
  enum class ReferenceKind { Copy, MaskOrClip };

  ODSVGParser();
  ~ODSVGParser() override;

  pf::Rect viewBox() const { return viewBox_; }
  pf::Size proposedViewSize() const { return proposedViewSize_; }
  pf::Size size() const { return viewBox_.size; }
  // The root's preserveAspectRatio text (empty when it has none).
  const std::string& preserveAspectRatio() const { return preserveAspectRatio_; }

  // Whether some shape was left out, or holds points beyond the number range, because its
  // numbers overflow (nested documents included).
  bool numbersOutOfRange() const;
  bool isFont() const { return !glyphs_.empty(); }
  const std::vector<std::shared_ptr<ODSVGPath>>& glyphs() const { return glyphs_; }
  void addGlyph(std::shared_ptr<ODSVGPath> glyph);
  void addSubSVG(std::shared_ptr<ODSVG> svg);
  // The nested documents; recursive: each followed by its own nested documents, in order.
  std::vector<std::shared_ptr<ODSVG>> subSVGs(bool recursive) const;

  // The element with this identifier (a child of a defs element, or any element read before)
  // parsed afresh; every call gives a new node. nullptr when there is none. Only while the
  // document is being read; `xmlElement` receives the element when given.
  std::shared_ptr<ODSVGNode> definedObjectForID(const std::string& identifier, pugi::xml_node* xmlElement = nullptr);
  // The same as a node that is only referred to, never changed by the referrer (clip paths,
  // masks, paint servers): the element is read on the first call, later calls give the same
  // node for as long as the identifier names the same element and the style sheet is
  // unchanged. Each call counts the instances the node stands for against the budget.
  std::shared_ptr<ODSVGNode> sharedObjectForID(const std::string& identifier,
                                               ReferenceKind kind = ReferenceKind::Copy);

private:
  struct State;
  struct ElementIndex;
  // A span of document order: the elements after `first` up to `last`.
  struct Scope {
    std::size_t first = 0;
    std::size_t last = 0;
  };

  // Loads the text and reads it; -1, or the error code.
  long build(std::string_view svgString);
  // Reads the document the state names; -1, or the error code.
  long read();
  void parse();
  void parseBlock(const pugi::xml_node& element, ODSVGGroup& group);
  void parseDefsForElement(const pugi::xml_node& element);
  void parseChildren(const pugi::xml_node& element, ODSVGGroup& group);
  void parseBaseBlock(const pugi::xml_node& element, ODSVGGroup& group);
  void parseUse(const pugi::xml_node& element, ODSVGGroup& group);
  void parseGradient(const pugi::xml_node& element, ODSVGGroup& group, int type);
  // A pattern: what it leaves unset, and its content when it has none, come from the pattern its
  // href names, and so on down the chain (at most kMaxPatternChain patterns, each once).
  void parsePattern(const pugi::xml_node& element, ODSVGGroup& group);
  static constexpr std::size_t kMaxPatternChain = 16;
  void parseNestedSVG(const pugi::xml_node& element, ODSVGGroup& group);
  void setupDefaultsForNode(ODSVGNode& node) const;
  void parseElementForCommonAttributes(const pugi::xml_node& element, ODSVGNode& node,
                                       std::initializer_list<std::string_view> ignoreAttributes = {});
  pugi::xml_node mergedElement(const pugi::xml_node& element, const pugi::xml_node& reference);
  void parsePathCommandData(std::string_view data, ODSVGPath& path);
  void parseLine(const pugi::xml_node& element, ODSVGPath& path);
  void parseCircle(const pugi::xml_node& element, ODSVGPath& path);
  void parseEllipse(const pugi::xml_node& element, ODSVGPath& path);
  void parsePoly(const pugi::xml_node& element, ODSVGPath& path, bool closePath);
  void parseRect(const pugi::xml_node& element, ODSVGPath& path);
  bool validateParse() const;
  bool failed() const;
  // The element an identifier names while reading (definitions first, then what was read,
  // then what comes later); empty when none.
  pugi::xml_node elementForID(const std::string& identifier) const;
  // Whether every element in the mask is drawn through a filter that turns it white keeping its
  // alpha (and there is one): such a mask shows by its content's alpha.
  bool masksThroughWhiteningFilters(const pugi::xml_node& mask) const;
  // Stops the parse with an error code and the reason for the user (the first one wins).
  void fail(long code, std::string reason);
  // Stops the parse on a spent limit: every document sharing the budget fails with the reason.
  void exhaust(std::string reason);
  // Adds `cost` to the reference cost; false (the parse stopped) once the limit is passed.
  bool countReferenceCost(std::size_t cost, ReferenceKind kind);
  // Adds what the copy of the use (of `cost`, expansionCost) is sure to cost to draw to
  // Budget::maskPixels (ODSVGCopyPrice) when the document is priced as it is read; false (the
  // parse stopped) once that passes Budget::maxMaskPixels.
  bool priceCopy(const pugi::xml_node& use, std::size_t cost);
  // What expanding the element costs (Budget::referenceCost), counted from the text with
  // saturating sums: its elements, the uses and references inside it, each at what it stands
  // for, and mask and clip groups. A reference back into an element being priced counts
  // nothing (the expansion stops it), and so does what lies beyond the depth limit.
  std::size_t expansionCost(const pugi::xml_node& element, int depth);
  // What one instance of the mask or clip path costs beyond its elements: pf::limits::kSvgMaskGroupCost, or
  // nothing for a clip path that is one plain shape (drawn as a clip).
  static std::size_t groupCostOfReference(const pugi::xml_node& element, bool mask);

  pf::Rect viewBox_;
  bool numbersOutOfRange_ = false;  // some shape was left out or broken by numbers beyond the range
  pf::Size proposedViewSize_;
  std::string preserveAspectRatio_;
  ODSVGParserDelegate* delegate_ = nullptr;  // not owned; the document object that owns this parser
  std::vector<std::shared_ptr<ODSVGPath>> glyphs_;
  std::vector<std::shared_ptr<ODSVG>> svgs_;
  std::vector<std::shared_ptr<ODSVGGroup>> definedGroups_;  // scratch groups of resolved references
  std::unique_ptr<State> state_;                            // only while reading
};

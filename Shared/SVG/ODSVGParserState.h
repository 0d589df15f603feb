#pragma once

// What the SVG parser (ODSVGParser) holds only while it reads a document, shared by its source
// files: the index of the identifiers of the text, the state of the read (its definitions,
// references under way, prices and budget), and the small helpers its readers share.

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "Platform/Image.h"
#include "Shared/SVG/ODSVGCopyPrice.h"
#include "Shared/SVG/ODSVGParser.h"
#include "Shared/SVG/ODSVGStyleSheet.h"
#include "Shared/SVG/ODSVGXmlNames.h"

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
        const int type = svgxml::typeOf(element);
        // Filters are not drawn; one is looked up only to tell whether a mask shows by alpha.
        if (element.attribute("id") && (type != kUnknown || svgxml::localName(element) == "filter")) {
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

namespace svgparser {

inline std::size_t saturatingSum(std::size_t a, std::size_t b)
{
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

// Whether an element has an element inside it (a pattern's content; text and comments are none).
inline bool holdsElements(const pugi::xml_node& element)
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

}  // namespace svgparser

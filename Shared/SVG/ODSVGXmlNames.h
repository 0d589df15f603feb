#pragma once

#include <cstddef>
#include <string_view>

#include <pugixml.hpp>

#include "Platform/Numbers.h"
#include "Shared/SVG/ODSVGNode.h"
#include "Shared/SVG/ODSVGUtils.h"

// How the SVG reader names what it reads of the XML: element names without their prefix, node
// kinds and types, references and leading lengths. The reader and what prices its copies before
// they are read share these, so that both see an element alike.
namespace svgxml {

inline std::string_view localName(const pugi::xml_node& element)
{
  const std::string_view name = element.name();
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

inline ODSVGNode::XMLKind kindOf(const pugi::xml_node& node)
{
  switch (node.type()) {
    case pugi::node_element:
      return ODSVGNode::XMLKind::Element;
    case pugi::node_pcdata:
    case pugi::node_cdata:
      return ODSVGNode::XMLKind::Text;
    default:
      return ODSVGNode::XMLKind::Other;
  }
}

inline int typeOf(const pugi::xml_node& node)
{
  return ODSVGNode::typeForString(localName(node), kindOf(node));
}

// The reference an element names: the xlink form, or the plain "href" that newer files write.
inline std::string_view hrefOf(const pugi::xml_node& element)
{
  if (const pugi::xml_attribute xlink = element.attribute("xlink:href")) {
    return xlink.value();
  }
  return element.attribute("href").value();
}

// A length's leading number at single precision (0 without a number) in user units: an
// absolute unit after it ("10mm", "1in") converts.
inline double leadingFloat(const char* text)
{
  return ODSVGUtils::userUnitsOfLength(text);
}

}  // namespace svgxml

#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

#include "Platform/AffineTransform.h"
#include "Platform/Rect.h"
#include "Shared/SVG/ODSVGTransform.h"

// What the translucent groups of a use's copy are sure to cost to draw, read from the text
// before the copy is made, so that a document whose uses fan out into more page-size groups
// than the reader allows is refused before its copies are read (the layer tree prices the whole
// document once it is built: ODSVGLayer::maskGroupPixels).
//
// The figure is a lower bound of the share of that price the copy's layers take: a group counts
// only when the text leaves no doubt that it draws through a group of its own and where (a
// group of opacity below 1 whose attributes are ones that change neither its placement nor
// what shows, holding a rectangle of plain numbers, under the same kind of groups and uses of
// such groups, each named in the definitions read ahead), at the area of its rectangles alone.
// The count walks the copy in the order the parser reads it and stops at the first element it
// cannot be sure of (anything else than such groups, uses and plain shapes; an element that
// reads others, which may bring definitions of their own; a reference into itself), keeping what
// it found before: what comes later changes nothing read before. The document itself must be
// one whose price the text fixes: no style sheet and no font (ODSVGParser checks that).
class ODSVGCopyPrice {
public:
  struct Pricing {
    pf::Rect visible;                        // the view box, in the root's space
    double pixelsPerUnit = 1.0;              // translucent groups' resolution
    double maxGroupPixels = 0.0;             // the most one group costs
  };
  using Definitions = std::unordered_map<std::string, pugi::xml_node>;

  // `definitions` are the elements of the definitions read ahead, by identifier, which a use
  // names first; they must not change while a copy is read.
  ODSVGCopyPrice(const Definitions& definitions, const Pricing& pricing) : definitions_(definitions), pricing_(pricing) {}

  // The transforms of the group a use places its copy in: its transform, then its x and y.
  static std::vector<ODSVGTransform> useTransforms(const pugi::xml_node& use);

  // Where the children of `element` lie in the root's space when the root and every group down
  // to `element` (an svg root, then g elements) places and shows them as the text says for sure
  // (see the class comment); nullopt otherwise. The root's opacity and transform are its own.
  std::optional<pf::AffineTransform> childPlacement(const pugi::xml_node& root, const pugi::xml_node& element) const;
  // The pixels the copy of the use's target is sure to take, the use placed by `toRoot` (its
  // parent's space in the root's): a lower bound, which stops growing once it reaches `enough`.
  double copyPixels(const pugi::xml_node& use, const pf::AffineTransform& toRoot, double enough);

private:
  // The placement of a group's children, the group's own transforms and frame applied as the
  // layer tree wraps and places it; nullopt when one of them cannot be inverted (the tree skips
  // the group with all below it).
  static std::optional<pf::AffineTransform> placedThrough(const pf::AffineTransform& toRoot,
                                                          const std::vector<ODSVGTransform>& transforms);
  // Whether the group's attributes are among those the count knows; its opacity as its layer
  // takes it through `opacity` (nullopt: not sure).
  static bool isPlainGroup(const pugi::xml_node& group, std::optional<double>& opacity);
  void addUse(const pugi::xml_node& use, const pf::AffineTransform& toRoot, int depth);
  void addGroup(const pugi::xml_node& group, const pf::AffineTransform& toRoot, int depth);
  // The rectangle's box in its parent's space, when it is sure to be drawn there.
  std::optional<pf::Rect> drawnRect(const pugi::xml_node& rect) const;

  const Definitions& definitions_;
  Pricing pricing_;
  double found_ = 0.0;
  double enough_ = 0.0;
  bool stopped_ = false;  // the count stopped where the text leaves doubt
  std::vector<const void*> walking_;         // the groups being counted, outermost first
};

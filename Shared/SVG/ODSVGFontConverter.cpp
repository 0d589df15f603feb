/*
 * Reads the glyph outlines of a font file and hands each one out as its own ODSVG. The constructor
 * opens the file once. generateMap builds a map, a single time, from a four-digit hex key to an
 * outline scaled to kFontSize and flipped. enumerateUsingBlock builds that map on first use and
 * wraps each outline in a group layer holding a single shape layer.
 */
#include "Shared/SVG/ODSVGFontConverter.h"

#include <utility>

#include "Platform/Format.h"
#include "Platform/Unicode.h"
#include "Shared/SVG/ODSVG.h"
#include "Shared/SVG/ODSVGGroupLayer.h"
#include "Shared/SVG/ODSVGPath.h"
#include "Shared/SVG/ODSVGShapeLayer.h"
#include "Shared/SVG/ODSVGTransaction.h"
#include "Shared/SVG/ODSVGUtils.h"

namespace {

// The first UTF-16 unit of the code point (the high surrogate above the first plane).
unsigned firstUTF16Unit(char32_t c)
{
  if (c < 0x10000) {
    return static_cast<unsigned>(c);
  }
  // For example, U+1F600 gives 0xF600 >> 10 = 0x3D, which plus 0xD800 is 0xD83D. Every code point
  // in the same block of 1024 gets the same key.
  return 0xD800u + ((static_cast<unsigned>(c) - 0x10000u) >> 10);
}

}  // namespace

ODSVGFontConverter::ODSVGFontConverter(std::string path) : path_(std::move(path)), font_(pf::FontFile::open(path_)) {}

std::vector<std::string> ODSVGFontConverter::allCharacters() const
{
  std::vector<std::string> result;
  if (!font_) {
    return result;
  }
  for (const char32_t c : font_->characters()) {
    // Surrogate code points are no characters.
    if (c < 0xD800 || c > 0xDFFF) {
      std::string character;
      pf::appendCodePoint(character, c);
      result.push_back(std::move(character));
    }
  }
  return result;
}

void ODSVGFontConverter::generateMap()
{
  std::map<std::string, pf::Path> paths;
  if (font_) {
    // This scale takes font units to kFontSize per em.
    const double scale = kFontSize / font_->unitsPerEm();
    for (const char32_t c : font_->characters()) {
      if (c >= 0xD800 && c <= 0xDFFF) {
        continue;
      }
      if (std::optional<pf::Path> outline = font_->outlineForCharacter(c, scale)) {
        // The "%04x" format pads keys to four digits, so 'A' becomes "0041". When keys collide,
        // the later character overwrites the earlier one.
        paths[pf::format("%04x", firstUTF16Unit(c))] = ODSVGUtils::newFlippedCGPath(*outline);
      }
    }
  }
  // The map is set even when the font failed to open, so an empty map is not rebuilt on every
  // call.
  transformedPaths_ = std::move(paths);
}

void ODSVGFontConverter::enumerateUsingBlock(
    const std::function<void(const std::string&, const std::shared_ptr<ODSVG>&)>& block)
{
  if (!transformedPaths_) {
    generateMap();
  }
  for (const auto& [key, path] : *transformedPaths_) {
    // The block may be passed nullptr for an outline that has no bounds.
    block(key, convertPathToSVG(path));
  }
}

std::shared_ptr<ODSVG> ODSVGFontConverter::convertPathToSVG(const pf::Path& path)
{
  const std::optional<pf::Rect> box = path.bounds();
  if (!box) {
    return nullptr;
  }
  std::shared_ptr<ODSVGGroupLayer> group;
  // The layers are created and joined while holding the transaction lock.
  ODSVGObtainTransactionLock([&] {
    auto shape = std::make_shared<ODSVGShapeLayer>();
    shape->setPath(path);
    group = std::make_shared<ODSVGGroupLayer>();
    group->addSublayer(std::move(shape));
  });
  return ODSVG::initWithSVGLayer(std::move(group), *box);
}

std::shared_ptr<ODSVG> ODSVGFontConverter::convertODSVGPathToSVG(const ODSVGPath& glyph)
{
  const std::optional<pf::Path> path = ODSVGUtils::newCGPathFromBezierPath(glyph.path());
  if (!path) {
    return nullptr;
  }
  // The glyph's path is flipped just as the outlines in generateMap are, so both come out the same
  // way up.
  return convertPathToSVG(ODSVGUtils::newFlippedCGPath(*path));
}

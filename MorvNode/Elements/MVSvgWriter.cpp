/*
 * Writes an element tree as SVG text and supplies the helpers that elements call while writing
 * themselves: unique ids, locale-free numbers, XML-fit text, path data and stroke attributes. A
 * write starts in appendSvgElementString(), which makes one writer and loads the symbol ids and
 * reserved ids. It then lets the root write itself under a scaling transform. Every id claimed
 * later is checked against the same used set, so the reserved ids must be loaded before the tree
 * writes.
 */
#include "MorvNode/Elements/MVSvgWriter.h"

#include <cmath>

#include "MorvNode/Elements/MVElement.h"
#include "Platform/Format.h"
#include "Platform/Numbers.h"
#include "Platform/Path.h"
#include "Platform/Unicode.h"

void MVSvgWriter::appendSvgElementString(std::string& text, const MVElement& root, double displayScale,
                                         const std::vector<std::string>& reservedIDs,
                                         const std::map<std::string, std::string>& symbolIDs)
{
  MVSvgWriter writer(displayScale);
  writer.symbolIDs_ = symbolIDs;
  for (const std::string& id : reservedIDs) {
    writer.reserveID(id);
  }
  root.appendSvgString(text, pf::AffineTransform::scaling(displayScale, displayScale), writer);
}

std::string MVSvgWriter::svgElementString(const MVElement& root, double displayScale,
                                          const std::vector<std::string>& reservedIDs,
                                          const std::map<std::string, std::string>& symbolIDs)
{
  std::string text;
  appendSvgElementString(text, root, displayScale, reservedIDs, symbolIDs);
  return text;
}

std::string MVSvgWriter::claimID(const std::string& base, int& nextSuffix)
{
  // A nextSuffix of 0 means this base was never asked for, so the bare base is tried once;
  // suffixes then start at 2, since ++ on 1 gives 2. For example, asking for "a" three times gives
  // "a", "a-2", "a-3", and if "a" was reserved the first ask gives "a-2".
  if (nextSuffix == 0) {
    nextSuffix = 1;
    if (usedIDs_.insert(base).second) {
      return base;
    }
  }
  // A later name may already be taken as the suffixed form of an earlier one ("a-2").
  while (true) {
    // The counter is kept across calls, so a later ask for the same base resumes after the last
    // suffix tried instead of starting again at 2.
    std::string candidate = base + "-" + std::to_string(++nextSuffix);
    if (usedIDs_.insert(candidate).second) {
      return candidate;
    }
  }
}

std::string MVSvgWriter::uniqueID(std::string_view name)
{
  const std::string base = escaped(name);
  // nameUses_ is keyed by the escaped text, so two names that escape alike share one counter.
  return claimID(base, nameUses_[base]);
}

std::string MVSvgWriter::clipPathID(long long elementID)
{
  // Keyed by element ID rather than text: copies that share ID 7 get "ClippingPath-7", then
  // "ClippingPath-7-2".
  return claimID(pf::format("ClippingPath-%lld", elementID), clipPathUses_[elementID]);
}

std::string MVSvgWriter::number(double value)
{
  if (!std::isfinite(value) || value == 0) {
    return "0";  // also -0
  }
  return pf::formatG(value);
}

std::string MVSvgWriter::rgb(const pf::Color& color)
{
  // For example, 0.5 x 255 = 127.5 rounds to 128.
  const auto component = [](double value) { return number(std::round(value * 255)); };
  return "rgb(" + component(color.red()) + "," + component(color.green()) + "," + component(color.blue()) + ")";
}

std::string MVSvgWriter::xmlText(std::string_view text)
{
  if (pf::isXmlText(text)) {
    return std::string(text);
  }
  // Decoded first, so that what is left out cannot join its neighbours into something new.
  std::string result;
  result.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) {
    // nextCodePoint() advances offset itself, so the loop needs no increment, and the continue
    // below still moves on.
    const char32_t codePoint = pf::nextCodePoint(text, offset);
    if (codePoint < 0x20 && !pf::isXmlCharacter(codePoint)) {
      continue;  // control characters are left out
    }
    pf::appendCodePoint(result, pf::isXmlCharacter(codePoint) ? codePoint : pf::kReplacementCharacter);
  }
  return result;
}

std::string MVSvgWriter::escaped(std::string_view text)
{
  const std::string source = xmlText(text);
  std::string result;
  result.reserve(source.size());
  for (const char c : source) {
    switch (c) {
    case '&':
      result += "&amp;";
      break;
    case '<':
      result += "&lt;";
      break;
    case '>':
      result += "&gt;";
      break;
    case '"':
      result += "&quot;";
      break;
    case '\'':
      result += "&apos;";
      break;
    // Readers turn a raw tab or line break in an attribute into a blank: as references they
    // stay what they are, and two names never read back as one id.
    case '\t':
      result += "&#9;";
      break;
    case '\n':
      result += "&#10;";
      break;
    case '\r':
      result += "&#13;";
      break;
    default:
      result += c;
    }
  }
  return result;
}

std::string MVSvgWriter::commentText(std::string_view text)
{
  std::string result = xmlText(text);
  // The search resumes where the replacement starts: "---" becomes "- --" and then "- - -", so no
  // run of dashes survives.
  for (std::size_t dash = result.find("--"); dash != std::string::npos; dash = result.find("--", dash)) {
    result.replace(dash, 2, "- -");
  }
  // A trailing dash would meet the closing "-->" and form "--"; the blank keeps them apart.
  if (!result.empty() && result.back() == '-') {
    result += ' ';
  }
  return result;
}

std::string MVSvgWriter::pathData(const pf::Path& path, const pf::AffineTransform& transform)
{
  std::string data;
  appendPathData(data, path, transform);
  return data;
}

bool MVSvgWriter::hasPathData(const pf::Path& path, const pf::AffineTransform& transform)
{
  return path.elementCount() > 0 && transform.isFinite() && path.isFinite();
}

void MVSvgWriter::appendPathData(std::string& text, const pf::Path& path, const pf::AffineTransform& transform)
{
  if (!transform.isFinite() || !path.isFinite()) {
    return;
  }
  for (const pf::PathElementView element : path.elements()) {
    switch (element.type) {
    case pf::PathElementType::MoveTo:
      text += 'M';
      break;
    case pf::PathElementType::LineTo:
      text += 'L';
      break;
    case pf::PathElementType::QuadCurveTo:
      text += 'Q';
      break;
    case pf::PathElementType::CurveTo:
      text += 'C';
      break;
    case pf::PathElementType::CloseSubpath:
      text += 'Z';
      break;
    }
    // Each point goes through the transform, so the data is in absolute SVG units. For example,
    // LineTo (10,0) under a scale of 2 writes "L20,0 ".
    for (int i = 0; i < element.pointCount(); ++i) {
      const pf::Point p = transform.apply(element.points[static_cast<std::size_t>(i)]);
      text += number(p.x);
      text += ',';
      text += number(p.y);
      text += ' ';
    }
  }
}

std::string MVSvgWriter::strokeAttributes(const MVElement& element) const
{
  // Written as !(x > 0), so a NaN opacity or width also counts as drawing no stroke.
  if (!(element.strokeOpacity() > 0) || !(element.strokeWidth() > 0)) {
    return {};
  }
  // Without a colour of its own the stroke is black, in the file as in the drawing.
  const pf::Color color = element.strokeColor().value_or(pf::Color::black());
  std::string result = " stroke=\"" + rgb(color) + "\" stroke-opacity=\"" + number(element.strokeOpacity()) +
                       "\" stroke-width=\"" + number(element.strokeWidth() * renderingScale_) + "\"";
  // Cap 1 is square and 2 is round; any other value writes no linecap, which leaves SVG's butt
  // default.
  if (element.strokeEndCap() == 1) {
    result += " stroke-linecap=\"square\"";
  } else if (element.strokeEndCap() == 2) {
    result += " stroke-linecap=\"round\"";
  }
  if (element.strokeJoints() == 1) {
    result += " stroke-linejoin=\"round\"";
  } else if (element.strokeJoints() == 2) {
    result += " stroke-linejoin=\"bevel\"";
  } else if (element.strokeJoints() == 0) {
    // Without it a sharp mitred corner is cut off in the file where the drawing keeps its point.
    result += " stroke-miterlimit=\"" + number(kStrokeMiterLimit) + "\"";
  }
  return result;
}

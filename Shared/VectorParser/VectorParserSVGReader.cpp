#include "Shared/VectorParser/VectorParserSVGReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Cancellation.h"
#include "Platform/Numbers.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/SVG/ODSVGColor.h"
#include "Shared/SVG/ODSVGUtils.h"
#include "Shared/VectorParser/VectorParserStroke.h"
#include "Shared/VectorParser/VectorParserSupport.h"
#include "Shared/VectorParser/VectorParserText.h"

namespace {

using Support = VectorParserSupport;
using Text = VectorParserText;

std::string_view trimmed(std::string_view text)
{
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// What one line holds as a tag: the text from its first "<" on (a line is the text up to and
// including one ">"; text content before the "<" is no part of the tag).
struct LineTag {
  enum class Kind { None, Open, SelfClosed, Close };
  Kind kind = Kind::None;  // None: no tag (text, a piece of a value), a declaration or an instruction
  std::string name;        // lower case, without a namespace prefix ("svg:rect" is "rect")
};

LineTag tagOf(std::string_view line)
{
  LineTag tag;
  const std::size_t open = line.find('<');
  if (open == std::string_view::npos || open + 1 >= line.size() || line[open + 1] == '!' || line[open + 1] == '?') {
    return tag;
  }
  std::size_t i = open + 1;
  const bool closing = line[i] == '/';
  if (closing) {
    ++i;
  }
  const std::size_t nameStart = i;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '/' && line[i] != '>') {
    ++i;
  }
  std::string_view name = line.substr(nameStart, i - nameStart);
  if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) {
    name.remove_prefix(colon + 1);
  }
  if (name.empty()) {
    return tag;
  }
  tag.name = Text::lowercased(name);
  if (closing) {
    tag.kind = LineTag::Kind::Close;
  } else {
    std::string_view rest = trimmed(line.substr(i));
    tag.kind = (rest.size() >= 2 && rest.substr(rest.size() - 2) == "/>") ? LineTag::Kind::SelfClosed
                                                                         : LineTag::Kind::Open;
  }
  return tag;
}

// Elements whose content is drawn only where something refers to it: definitions, symbols,
// clip paths, masks, patterns, markers, gradients, filters and fonts.
bool drawsOnlyWhereUsed(std::string_view name)
{
  return name == "defs" || name == "symbol" || name == "clippath" || name == "mask" || name == "pattern" ||
         name == "marker" || name == "lineargradient" || name == "radialgradient" || name == "filter" ||
         name == "font";
}

// Comments span lines where they hold a ">": the reading skips from "<!--" to "-->".
class CommentSkipper {
public:
  // Whether the line lies in a comment (its opening or closing line included).
  bool skips(std::string_view line)
  {
    if (inComment_) {
      inComment_ = line.find("-->") == std::string_view::npos;
      return true;
    }
    const std::size_t opening = line.find("<!--");
    if (opening == std::string_view::npos) {
      return false;
    }
    inComment_ = line.find("-->", opening + 4) == std::string_view::npos;
    return true;
  }

private:
  bool inComment_ = false;
};

// The page a root tag names, in its user units (y-down): its view box, else its width and height
// when both are positive lengths (a percentage names no page), in user units as the SVG library
// converts them (100mm is 377.95 units), so that the page and the outline agree with the picture
// Image mode shows. nullopt without one.
std::optional<pf::Rect> pageOfRoot(std::string_view rootLine)
{
  if (const auto viewBox = Support::svgParseParameterNamed("viewBox", rootLine)) {
    std::string numbers = *viewBox;
    Text::replaceAll(numbers, ",", " ");
    const std::vector<std::string_view> pieces = Text::splitAtBlanks(numbers);
    if (pieces.size() == 4) {
      const pf::Rect box(Text::leadingDouble(pieces[0]), Text::leadingDouble(pieces[1]), Text::leadingDouble(pieces[2]),
                         Text::leadingDouble(pieces[3]));
      if (box.isFinite() && box.width() > 0.0 && box.height() > 0.0) {
        return box;
      }
    }
  }
  const auto length = [&](std::string_view name) -> std::optional<double> {
    const auto text = Support::svgParseParameterNamed(name, rootLine);
    if (!text || text->find('%') != std::string::npos) {
      return std::nullopt;
    }
    const double value = ODSVGUtils::userUnitsOfLength(*text);
    return std::isfinite(value) && value > 0.0 ? std::optional<double>(value) : std::nullopt;
  };
  const std::optional<double> width = length("width");
  const std::optional<double> height = length("height");
  if (width && height) {
    return pf::Rect(0.0, 0.0, *width, *height);
  }
  return std::nullopt;
}

// The paint properties the reader follows, as one block of declarations gives them (a rule of
// the style sheet, a style attribute): lower-case name and value, a later one of a name winning.
using Declarations = std::vector<std::pair<std::string, std::string>>;

bool isPaintProperty(std::string_view name)
{
  return name == "fill" || name == "fill-opacity" || name == "fill-rule" || name == "stroke" ||
         name == "stroke-opacity" || name == "stroke-width" || name == "stroke-linecap" ||
         name == "stroke-linejoin" || name == "stroke-miterlimit" || name == "stroke-dasharray" ||
         name == "stroke-dashoffset" || name == "opacity" || name == "display" || name == "visibility" ||
         name == "color";
}

// Values longer than this are no paint of a real file; they are left out, so that looking one up
// for every element that names it costs little.
constexpr std::size_t kMaxDeclarationValue = 1024;

// Reads "name: value; name: value", keeping the paint properties.
void readDeclarations(std::string_view text, Declarations& declarations)
{
  for (std::string_view piece : Text::split(text, ';')) {
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    const std::string name = Text::lowercased(trimmed(piece.substr(0, colon)));
    if (!isPaintProperty(name)) {
      continue;
    }
    std::string_view value = trimmed(piece.substr(colon + 1));
    if (const std::size_t important = Text::findCaseInsensitive(value, "!important");
        important != std::string_view::npos) {
      value = trimmed(value.substr(0, important));
    }
    if (value.size() > kMaxDeclarationValue) {
      continue;
    }
    const auto same = std::find_if(declarations.begin(), declarations.end(),
                                   [&name](const auto& declaration) { return declaration.first == name; });
    if (same != declarations.end()) {
      same->second = std::string(value);
    } else {
      declarations.emplace_back(name, std::string(value));
    }
  }
}

std::optional<std::string_view> declared(const Declarations& declarations, std::string_view name)
{
  for (const auto& [property, value] : declarations) {
    if (property == name) {
      return std::string_view(value);
    }
  }
  return std::nullopt;
}

// The class rules of a style sheet: ".a{fill:#fff}", ".a, .b { fill: none }", comments and
// character-data markers around them, and the universal rule "*{...}" (kept under the name "*").
// Rules of other selectors are not read.
void readStyleSheet(std::string_view sheet, std::unordered_map<std::string, Declarations>& classes)
{
  std::string text;
  text.reserve(sheet.size());
  for (std::size_t at = 0; at < sheet.size();) {
    const std::size_t open = sheet.find("/*", at);
    text.append(sheet.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
    if (open == std::string_view::npos) {
      break;
    }
    text.push_back(' ');
    const std::size_t close = sheet.find("*/", open + 2);
    at = close == std::string_view::npos ? sheet.size() : close + 2;
  }
  Text::replaceAll(text, "<![CDATA[", " ");
  Text::replaceAll(text, "]]>", " ");
  for (std::string_view rule : Text::split(text, '}')) {
    const std::size_t brace = rule.find('{');
    if (brace == std::string_view::npos) {
      continue;
    }
    Declarations declarations;
    readDeclarations(rule.substr(brace + 1), declarations);
    if (declarations.empty()) {
      continue;
    }
    for (std::string_view selector : Text::split(rule.substr(0, brace), ',')) {
      selector = trimmed(selector);
      const bool universal = selector == "*";
      if (!universal && (selector.size() < 2 || selector.front() != '.' ||
                         selector.find_first_of(" \t.#:[>+~*", 1) != std::string_view::npos)) {
        continue;
      }
      Declarations& into = classes[std::string(universal ? selector : selector.substr(1))];
      for (const auto& declaration : declarations) {
        // Not a structured binding: clang 14 cannot capture one in the lambda.
        const std::string_view name = declaration.first;
        const auto same =
            std::find_if(into.begin(), into.end(), [name](const auto& held) { return held.first == name; });
        if (same != into.end()) {
          same->second = declaration.second;
        } else {
          into.emplace_back(declaration);
        }
      }
    }
  }
}

// How an element paints, as it inherits it from its groups and from the <use> that copies it.
struct Paint {
  bool fill = true;  // the fill is not none
  bool evenOdd = false;  // the fill rule
  bool stroke = false;
  double fillOpacity = 1.0;
  double strokeOpacity = 1.0;
  double strokeWidth = 1.0;
  pf::LineCap strokeCap = pf::LineCap::Butt;
  pf::LineJoin strokeJoin = pf::LineJoin::Miter;
  double miterLimit = 4.0;
  VectorParserStroke::Dashes dashes{{}, 0.0};  // in the element's user units
  bool visible = true;
  // Not inherited but compounding: the element's own opacity times its groups', and whether
  // neither it nor a group of it is left out of the display.
  double opacity = 1.0;
  bool displayed = true;
  // The colours as far as the colour reader reads them.
  std::optional<VectorParserRGB> fillRGB = VectorParserRGB{0.0, 0.0, 0.0};
  std::optional<VectorParserRGB> strokeRGB;
  VectorParserRGB color{0.0, 0.0, 0.0};  // the color property, which currentColor names

  bool fills() const { return fill && fillOpacity > 0.0; }
  bool strokes() const { return stroke && strokeOpacity > 0.0 && strokeWidth > 0.0; }
  bool shows() const { return displayed && visible && opacity > 0.0; }
};

// An opacity: a number or a percentage, within 0 to 1; nullopt for none.
std::optional<double> opacityValue(std::string_view text)
{
  const double value = Text::leadingDouble(text);
  if (std::isnan(value)) {
    return std::nullopt;
  }
  return std::clamp(text.find('%') != std::string_view::npos ? value / 100.0 : value, 0.0, 1.0);
}

// One side's paint: whether it paints, and its colour where it names one, read as the SVG
// library reads colours (ODSVGColor) so that both modes agree on what paints: a colour of no
// alpha ("none", "transparent", rgba(..., 0)) paints nothing, "currentColor" is `current`, the
// color property in force. nullopt for a value that leaves the inherited one (inherit, empty,
// text that is no paint).
std::optional<std::pair<bool, std::optional<VectorParserRGB>>> paintValue(std::string_view text,
                                                                          const VectorParserRGB& current)
{
  const std::string value = Text::lowercased(trimmed(text));
  if (value.empty() || value == "inherit") {
    return std::nullopt;
  }
  if (value.starts_with("url(")) {
    // A paint server (gradient, pattern) paints; its colours are not read.
    return std::make_pair(true, std::optional<VectorParserRGB>());
  }
  if (value == "currentcolor") {
    return std::make_pair(true, std::optional<VectorParserRGB>(current));
  }
  const std::optional<pf::Color> color = ODSVGColor::colorFromString(value);
  if (!color) {
    return std::nullopt;
  }
  if (!(color->alpha() > 0.0)) {
    return std::make_pair(false, std::optional<VectorParserRGB>());
  }
  return std::make_pair(true, std::optional<VectorParserRGB>(VectorParserRGB{color->red(), color->green(), color->blue()}));
}

// One file's reading: the record, the merged path, the open elements with their transforms and
// paint, the elements that <use> refers to, and the budget spent.
class SVGReading {
public:
  // `lines` with, for each, its end in the file's text (the bytes a copy of lines reads again).
  SVGReading(std::vector<std::string_view> lines, std::vector<std::size_t> lineEnds)
      : lines_(std::move(lines)), lineEnds_(std::move(lineEnds))
  {
  }
  // Reads the lines after the root's, inheriting the root's paint; false when the reading was
  // cancelled.
  bool readBody(std::size_t root);
  VectorParserPaths finish();
  // The page the root names (its user units), before the body is read.
  void setPage(std::optional<pf::Rect> page) { page_ = page; }
  VectorParserPathStruct& record() { return record_; }
  std::string_view line(std::size_t index) const { return lines_[index]; }
  const std::string& reason() const { return reason_; }

private:
  // An element open at the line being read: its name, the transform that maps its children's
  // coordinates into the file's, whether its content is drawn, and the paint its children
  // inherit.
  struct OpenElement {
    std::string name;
    pf::AffineTransform transform;
    bool hidden = false;
    Paint paint;
  };
  // The elements open in one run over lines: the body, or the copy of an element a <use> draws.
  struct Scope {
    pf::AffineTransform base;  // maps the run's top level into the file's coordinates
    Paint basePaint;
    std::vector<OpenElement> open;
    std::unordered_map<std::string, std::size_t> openByName;  // how many of each name are open
  };
  // The limits of the budget, each reported once.
  enum Limit : unsigned { kDepth = 1, kCopies = 2, kBytes = 4, kSegments = 8, kCopiedSegments = 16 };

  // Reads lines [begin, end) in a scope of their own; `shown` draws the first line's element
  // even where it is a definition (the element a <use> refers to). False when cancelled.
  bool readLines(std::size_t begin, std::size_t end, const pf::AffineTransform& base, const Paint& basePaint,
                 bool shown);
  void readLine(std::size_t index, const LineTag& tag, Scope& scope, bool shown);
  void readUse(std::size_t index, const pf::AffineTransform& transform, const Paint& paint);
  // Lines [first, last) of each element with an id, the first element of an id winning; built
  // at the first <use>.
  const std::unordered_map<std::string, std::pair<std::size_t, std::size_t>>& elementsByID();
  // The paint of the element on `line`, inheriting from `parent`.
  Paint paintOf(std::string_view line, const Paint& parent) const;
  // The value of a paint property for the element on `line`: its style attribute first, then
  // the attribute itself, then its classes' rules.
  std::optional<std::string> propertyOf(std::string_view line, const Declarations& style, std::string_view name) const;

  pf::Path& mainPath()
  {
    if (!mainPath_) {
      mainPath_.emplace();
    }
    return *mainPath_;
  }
  // Adds a shape under the element transform when the budget has room for its elements; false
  // (and the reading stopped) when it has not. Unless the whole outline is filled by the even-odd
  // rule, the shape is turned so that it adds its area to the shapes before it rather than
  // cutting holes where they overlap and wind the other way.
  bool addShape(const pf::Path& shape, bool evenOdd)
  {
    if (!roomFor(shape.elementCount())) {
      return false;
    }
    segments_ += shape.elementCount();
    if (!usesInProgress_.empty()) {
      copiedSegments_ += shape.elementCount();
    }
    // A second shape may overlap the first: under the even-odd rule the overlap would be a hole
    // where both paint. The outline turns to the non-zero rule, each shape keeping its own area.
    if (record_.evenOdd && !evenOddShapes_.empty()) {
      fillNonZero();
    }
    if (record_.evenOdd) {
      evenOddShapes_.emplace_back(mainPath().elementCount(), evenOdd);
      mainPath().addPath(shape, elementTransform_);
    } else {
      mainPath().addPath(Support::svgOrientedForUnion(shape.transformed(elementTransform_), evenOdd));
    }
    return true;
  }
  // Adds the area the shape's stroke paints under the element transform, its elements counted
  // against the budget; false (and the reading stopped) when they do not fit. The stroke's pieces
  // overlap, which only the non-zero rule fills as their union: an outline filled by the even-odd
  // rule turns to the non-zero rule first.
  bool addStroke(const pf::Path& shape, const Paint& paint)
  {
    const pf::StrokeStyle style{paint.strokeWidth, paint.strokeCap, paint.strokeJoin, paint.miterLimit};
    std::optional<pf::Path> outline = VectorParserStroke::outline(
        shape, style, elementTransform_, strokeTolerance(shape), pf::limits::kOutlineSegments - segments_,
        paint.dashes);
    if (!outline) {
      limitMet(kSegments);
      stopped_ = true;
      return false;
    }
    if (outline->isEmpty()) {
      return true;
    }
    if (record_.evenOdd) {
      fillNonZero();
    }
    segments_ += outline->elementCount();
    if (!usesInProgress_.empty()) {
      copiedSegments_ += outline->elementCount();
    }
    mainPath().addPath(*outline);
    return true;
  }
  // Whether a filled shape's stroke is thinner than a 250th of the page the file names: where the
  // fill covers all but its outer half (VectorParserStroke::fillHidesStroke) it grows the shape by
  // under 2 pixels on a page drawn 1000 pixels wide, while its outline costs several times the
  // shape's own (a picture of 39,000 small stroked polygons would pass the budget on borders
  // nobody sees). Without a page no stroke is thin.
  bool isThinBorder(const Paint& paint) const
  {
    constexpr double kThinPerPage = 250.0;
    if (!page_) {
      return false;
    }
    const double width = paint.strokeWidth * std::sqrt(std::abs(elementTransform_.determinant()));
    return width * kThinPerPage < std::max(page_->width(), page_->height());
  }
  // How closely a stroke follows curves and round parts, in the file's coordinates: a small
  // fraction of the page, or of the shape where the file names no page.
  double strokeTolerance(const pf::Path& shape) const
  {
    std::optional<pf::Rect> extent = page_;
    if (!extent) {
      if (const std::optional<pf::Rect> box = shape.controlPointBounds()) {
        extent = elementTransform_.apply(*box);
      }
    }
    return extent ? std::max(extent->width(), extent->height()) / VectorParserStroke::kTolerancePerPage : 0.0;
  }
  // Turns the outline read so far, filled by the even-odd rule as a whole, into the union of its
  // shapes, each filling what its own rule fills, under the non-zero rule.
  void fillNonZero()
  {
    record_.evenOdd = false;
    if (mainPath_) {
      pf::Path unioned;
      unioned.reserve(mainPath_->elementCount(), mainPath_->elementCount() * 3);
      for (std::size_t i = 0; i < evenOddShapes_.size(); ++i) {
        const auto [begin, evenOdd] = evenOddShapes_[i];
        const std::size_t end = i + 1 < evenOddShapes_.size() ? evenOddShapes_[i + 1].first : mainPath_->elementCount();
        pf::Path shape;
        shape.addSubpaths(*mainPath_, begin, end);
        unioned.addPath(Support::svgOrientedForUnion(shape, evenOdd));
      }
      *mainPath_ = std::move(unioned);
    }
    evenOddShapes_.clear();
  }
  // Whether `count` more path elements fit the budget; stops the reading when they do not, or
  // leaves out the further copies when they are drawn by copies that do not fit theirs.
  bool roomFor(std::size_t count)
  {
    if (!usesInProgress_.empty() && copiedSegments_ + count > pf::limits::kOutlineCopiedSegments) {
      limitMet(kCopiedSegments);
      copiesStopped_ = true;
      return false;
    }
    if (segments_ + count <= pf::limits::kOutlineSegments) {
      return true;
    }
    limitMet(kSegments);
    stopped_ = true;
    return false;
  }
  void limitMet(Limit limit);
  // Whether all the numbers are finite; a number that is not makes the whole file unreadable.
  bool finite(std::initializer_list<double> numbers)
  {
    for (const double number : numbers) {
      if (!std::isfinite(number)) {
        unreadableNumber_ = true;
        return false;
      }
    }
    return true;
  }
  // The shape of the path data of the element on `line`; nullopt when the data holds nothing
  // (the element is then not recognised).
  std::optional<pf::Path> pathDataShape(std::string_view line);
  std::optional<pf::Path> pointsShape(std::string_view line, bool closed);
  void applyStyle(const Paint& paint, bool isLine);

  std::vector<std::string_view> lines_;
  std::vector<std::size_t> lineEnds_;
  VectorParserPathStruct record_;
  std::optional<pf::Path> mainPath_;
  std::optional<pf::Rect> page_;
  // While the outline is filled by the even-odd rule: where each shape starts in it, and the
  // shape's own rule.
  std::vector<std::pair<std::size_t, bool>> evenOddShapes_;
  pf::AffineTransform elementTransform_;
  std::unordered_map<std::string, Declarations> classes_;
  std::optional<std::unordered_map<std::string, std::pair<std::size_t, std::size_t>>> elementsByID_;
  std::vector<std::string> usesInProgress_;  // ids being drawn by <use>, innermost last
  std::string styleSheet_;                   // the text of the style element being read
  bool inStyle_ = false;
  std::size_t segments_ = 0;
  std::size_t copies_ = 0;
  std::size_t copiedSegments_ = 0;  // the part of segments_ drawn by copies
  std::size_t bytesReadAgain_ = 0;  // text read again for <use>
  unsigned limitsMet_ = 0;
  std::string reason_;
  bool stopped_ = false;
  bool copiesStopped_ = false;  // the copies' segments are spent: no copy is read further
  bool unreadableNumber_ = false;
};

void SVGReading::limitMet(Limit limit)
{
  if ((limitsMet_ & limit) != 0) {
    return;
  }
  limitsMet_ |= limit;
  std::string text;
  switch (limit) {
  case kDepth:
    text = "this SVG nests copies of its elements (<use>) more than " +
           pf::groupedThousands(pf::limits::kOutlineUseDepth) + " deep; the deeper copies are left out";
    break;
  case kCopies:
    text = "this SVG refers to its own elements (<use>) more than " +
           pf::groupedThousands(pf::limits::kOutlineCopies) + " times; the further copies are left out";
    break;
  case kBytes:
    text = "this SVG's copies of its elements (<use>) read more than " +
           pf::groupedThousands(pf::limits::kOutlineBytesReadAgain >> 20) +
           " MB of it again; the further copies are left out";
    break;
  case kSegments:
    text = "this SVG draws more than " + pf::groupedThousands(pf::limits::kOutlineSegments) +
           " path segments (its copies included); the outline stops there";
    break;
  case kCopiedSegments:
    text = "this SVG's copies of its elements (<use>) draw more than " +
           pf::groupedThousands(pf::limits::kOutlineCopiedSegments) +
           " path segments; the further copies are left out";
    break;
  }
  FeedbackManager::log("Warning, SVG path reader: %@", text);
  if (reason_.empty()) {
    reason_ = std::move(text);
  }
}

bool SVGReading::readBody(std::size_t root)
{
  const Paint rootPaint = paintOf(lines_[root], Paint());
  return readLines(root + 1, lines_.size(), pf::AffineTransform(), rootPaint, false);
}

bool SVGReading::readLines(std::size_t begin, std::size_t end, const pf::AffineTransform& base,
                           const Paint& basePaint, bool shown)
{
  Scope scope;
  scope.base = base;
  scope.basePaint = basePaint;
  CommentSkipper comments;
  for (std::size_t i = begin; i < end && !stopped_ && !(copiesStopped_ && !usesInProgress_.empty()); ++i) {
    // A read no longer wanted (a newer file chosen, its box gone) stops at the next line: one line
    // may be a copy of a long path, and asking costs one load.
    if (pf::cancellationRequested()) {
      return false;
    }
    const std::string_view line = lines_[i];
    if (comments.skips(line)) {
      continue;
    }
    readLine(i, tagOf(line), scope, shown && i == begin);
  }
  return true;
}

std::optional<std::string> SVGReading::propertyOf(std::string_view line, const Declarations& style,
                                                  std::string_view name) const
{
  if (const auto value = declared(style, name)) {
    return std::string(*value);
  }
  if (auto value = Support::svgParseParameterNamed(name, line)) {
    return value;
  }
  if (classes_.empty()) {
    return std::nullopt;
  }
  // The last class named that sets the property wins, then the universal rule.
  std::optional<std::string> result;
  if (const std::optional<std::string> classNames = Support::svgParseParameterNamed("class", line)) {
    for (std::string_view className : Text::splitAtBlanks(*classNames)) {
      if (className == "*") {
        continue;
      }
      if (const auto found = classes_.find(std::string(className)); found != classes_.end()) {
        if (const auto value = declared(found->second, name)) {
          result = std::string(*value);
        }
      }
    }
  }
  if (!result) {
    if (const auto universal = classes_.find("*"); universal != classes_.end()) {
      if (const auto value = declared(universal->second, name)) {
        result = std::string(*value);
      }
    }
  }
  return result;
}

Paint SVGReading::paintOf(std::string_view line, const Paint& parent) const
{
  Paint paint = parent;
  Declarations style;
  if (const auto styleText = Support::svgParseParameterNamed("style", line)) {
    readDeclarations(*styleText, style);
  }
  if (const auto text = propertyOf(line, style, "color")) {
    const std::string value = Text::lowercased(trimmed(*text));
    if (value != "currentcolor") {
      if (const std::optional<pf::Color> color = ODSVGColor::colorFromString(value)) {
        paint.color = {color->red(), color->green(), color->blue()};
      }
    }
  }
  if (const auto fill = propertyOf(line, style, "fill")) {
    if (const auto value = paintValue(*fill, paint.color)) {
      paint.fill = value->first;
      if (value->second) {
        paint.fillRGB = value->second;
      }
    }
  }
  if (const auto stroke = propertyOf(line, style, "stroke")) {
    if (const auto value = paintValue(*stroke, paint.color)) {
      paint.stroke = value->first;
      if (value->second) {
        paint.strokeRGB = value->second;
      }
    }
  }
  if (const auto text = propertyOf(line, style, "fill-rule")) {
    const std::string value = Text::lowercased(trimmed(*text));
    if (value == "evenodd" || value == "nonzero") {
      paint.evenOdd = value == "evenodd";
    }
  }
  if (const auto text = propertyOf(line, style, "fill-opacity")) {
    paint.fillOpacity = opacityValue(*text).value_or(paint.fillOpacity);
  }
  if (const auto text = propertyOf(line, style, "stroke-opacity")) {
    paint.strokeOpacity = opacityValue(*text).value_or(paint.strokeOpacity);
  }
  if (const auto text = propertyOf(line, style, "stroke-width")) {
    // A width no double holds leaves the one before (the outline's owner strokes it with its own).
    if (const double width = Text::leadingDouble(*text); std::isfinite(width) && trimmed(*text) != "inherit") {
      paint.strokeWidth = width;
    }
  }
  if (const auto text = propertyOf(line, style, "stroke-linecap")) {
    const std::string value = Text::lowercased(trimmed(*text));
    if (value == "butt" || value == "round" || value == "square") {
      paint.strokeCap = value == "butt" ? pf::LineCap::Butt : value == "round" ? pf::LineCap::Round : pf::LineCap::Square;
    }
  }
  if (const auto text = propertyOf(line, style, "stroke-linejoin")) {
    // The joins of later drafts (miter-clip, arcs) read as the miter they fall back to.
    const std::string value = Text::lowercased(trimmed(*text));
    if (value == "miter" || value == "miter-clip" || value == "arcs") {
      paint.strokeJoin = pf::LineJoin::Miter;
    } else if (value == "round") {
      paint.strokeJoin = pf::LineJoin::Round;
    } else if (value == "bevel") {
      paint.strokeJoin = pf::LineJoin::Bevel;
    }
  }
  if (const auto text = propertyOf(line, style, "stroke-miterlimit")) {
    // A limit below 1 is an error of the file, and leaves the one before.
    if (const double limit = Text::leadingDouble(*text); std::isfinite(limit) && limit >= 1.0) {
      paint.miterLimit = limit;
    }
  }
  if (const auto text = propertyOf(line, style, "stroke-dasharray")) {
    // Lengths separated by commas or blanks; "none", or a list with a negative length (which
    // VectorParserStroke leaves solid), draws the stroke solid.
    const std::string_view value = trimmed(*text);
    if (value != "inherit") {
      paint.dashes.lengths.clear();
      if (!Text::equalsCaseInsensitive(value, "none")) {
        std::string blanked(value);
        std::replace(blanked.begin(), blanked.end(), ',', ' ');
        for (const std::string_view piece : Text::splitAtBlanks(blanked)) {
          paint.dashes.lengths.push_back(Text::leadingDouble(piece));
        }
      }
    }
  }
  if (const auto text = propertyOf(line, style, "stroke-dashoffset")) {
    if (const double offset = Text::leadingDouble(*text); std::isfinite(offset) && trimmed(*text) != "inherit") {
      paint.dashes.offset = offset;
    }
  }
  if (const auto text = propertyOf(line, style, "opacity")) {
    paint.opacity *= opacityValue(*text).value_or(1.0);
  }
  if (const auto text = propertyOf(line, style, "display")) {
    if (Text::equalsCaseInsensitive(trimmed(*text), "none")) {
      paint.displayed = false;
    }
  }
  if (const auto text = propertyOf(line, style, "visibility")) {
    const std::string value = Text::lowercased(trimmed(*text));
    if (value == "hidden" || value == "collapse") {
      paint.visible = false;
    } else if (value == "visible") {
      paint.visible = true;
    }
  }
  return paint;
}

void SVGReading::readLine(std::size_t index, const LineTag& tag, Scope& scope, bool shown)
{
  const std::string_view line = lines_[index];
  // A style element's text, up to its end, is its style sheet.
  if (inStyle_) {
    const std::size_t end = Text::findCaseInsensitive(line, "</style");
    styleSheet_.append(line.substr(0, end));
    if (end == std::string_view::npos) {
      return;
    }
    inStyle_ = false;
    readStyleSheet(styleSheet_, classes_);
    styleSheet_.clear();
    return;
  }
  if (tag.kind == LineTag::Kind::Close) {
    // Closes the innermost open element of that name, and any left open inside it.
    const auto count = scope.openByName.find(tag.name);
    if (count == scope.openByName.end() || count->second == 0) {
      return;
    }
    for (auto open = scope.open.rbegin(); open != scope.open.rend(); ++open) {
      if (open->name == tag.name) {
        for (auto closed = std::prev(open.base()); closed != scope.open.end(); ++closed) {
          --scope.openByName[closed->name];
        }
        scope.open.erase(std::prev(open.base()), scope.open.end());
        break;
      }
    }
    return;
  }
  if (tag.kind == LineTag::Kind::None) {
    return;
  }
  if (tag.name == "style" && tag.kind == LineTag::Kind::Open) {
    inStyle_ = true;
    return;
  }
  const pf::AffineTransform parent = scope.open.empty() ? scope.base : scope.open.back().transform;
  const bool parentHidden = !scope.open.empty() && scope.open.back().hidden;
  const Paint& parentPaint = scope.open.empty() ? scope.basePaint : scope.open.back().paint;
  // A shape's own transform acts first, then its groups'.
  elementTransform_ = parent;
  if (const auto transform = Support::svgParseParameterNamed("transform", line); transform && !transform->empty()) {
    elementTransform_ = parent.concatenated(Support::svgAffineTransformFromString(*transform));
  }
  const bool hidden = parentHidden || (!shown && drawsOnlyWhereUsed(tag.name));
  // Definitions and elements inside them are not drawn where they stand: their paint is read
  // only where a <use> draws them.
  const Paint paint = hidden ? parentPaint : paintOf(line, parentPaint);
  if (tag.kind == LineTag::Kind::Open) {
    scope.open.push_back({tag.name, elementTransform_, hidden, paint});
    ++scope.openByName[tag.name];
  }
  if (hidden || !paint.shows()) {
    return;
  }
  const std::string& name = tag.name;
  if (name == "use") {
    readUse(index, elementTransform_, paint);
    return;
  }
  // A shape that paints nothing leaves no mark; a line has no inside to fill.
  const bool isLine = name == "line";
  if (!(paint.strokes() || (paint.fills() && !isLine))) {
    return;
  }
  std::optional<pf::Path> shape;
  if (name == "circle") {
    const double cx = Support::svgParseValueNamed("cx", line);
    const double cy = Support::svgParseValueNamed("cy", line);
    const double r = Support::svgParseValueNamed("r", line);
    if (finite({cx, cy, r}) && r > 0.0) {
      shape = pf::Path().addEllipse(pf::Rect(cx - r, cy - r, 2.0 * r, 2.0 * r));
    }
  } else if (name == "ellipse") {
    const double cx = Support::svgParseValueNamed("cx", line);
    const double cy = Support::svgParseValueNamed("cy", line);
    const double rx = Support::svgParseValueNamed("rx", line);
    const double ry = Support::svgParseValueNamed("ry", line);
    if (finite({cx, cy, rx, ry}) && rx > 0.0 && ry > 0.0) {
      shape = pf::Path().addEllipse(pf::Rect(cx - rx, cy - ry, 2.0 * rx, 2.0 * ry));
    }
  } else if (name == "rect") {
    const double x = Support::svgParseValueNamed("x", line);
    const double y = Support::svgParseValueNamed("y", line);
    const double width = Support::svgParseValueNamed("width", line);
    const double height = Support::svgParseValueNamed("height", line);
    // Rounded corners: a radius given for one axis serves the other too; each at most half the side.
    const std::optional<std::string> rxText = Support::svgParseParameterNamed("rx", line);
    const std::optional<std::string> ryText = Support::svgParseParameterNamed("ry", line);
    double rx = rxText ? Text::leadingDouble(*rxText) : 0.0;
    double ry = ryText ? Text::leadingDouble(*ryText) : 0.0;
    if (!rxText || rx < 0.0) {
      rx = ry;
    }
    if (!ryText || ry < 0.0) {
      ry = rx;
    }
    if (finite({x, y, width, height}) && width > 0.0 && height > 0.0) {
      rx = std::isfinite(rx) ? std::clamp(rx, 0.0, width / 2.0) : 0.0;
      ry = std::isfinite(ry) ? std::clamp(ry, 0.0, height / 2.0) : 0.0;
      shape = rx > 0.0 && ry > 0.0 ? pf::Path().addRoundedRect(pf::Rect(x, y, width, height), rx, ry)
                                   : pf::Path().addRect(pf::Rect(x, y, width, height));
    }
  } else if (isLine) {
    const pf::Point start{Support::svgParseValueNamed("x1", line), Support::svgParseValueNamed("y1", line)};
    const pf::Point end{Support::svgParseValueNamed("x2", line), Support::svgParseValueNamed("y2", line)};
    if (finite({start.x, start.y, end.x, end.y}) && start != end) {
      shape = pf::Path().moveTo(start).lineTo(end);
    }
  } else if (name == "polygon" || name == "polyline") {
    shape = pointsShape(line, name == "polygon");
  } else if (name == "path") {
    shape = pathDataShape(line);
  }
  if (!shape || shape->isEmpty()) {
    return;
  }
  // A filled shape adds its area, a stroked one the area of its stroke; a shape both filled and
  // stroked adds both, unless its stroke is a border too thin to see at the page's size.
  const bool filled = paint.fills() && !isLine;
  if (filled && !addShape(*shape, paint.evenOdd)) {
    return;
  }
  if (paint.strokes() &&
      !(filled && isThinBorder(paint) && VectorParserStroke::fillHidesStroke(*shape, paint.strokeWidth)) &&
      !addStroke(*shape, paint)) {
    return;
  }
  applyStyle(paint, isLine);
}

std::optional<pf::Path> SVGReading::pointsShape(std::string_view line, bool closed)
{
  const std::optional<std::string> points = Support::svgParseParameterNamed("points", line);
  if (!points) {
    return std::nullopt;
  }
  // Pairs of numbers up to the end or the first error; a lone last number is left out.
  pf::Path shape;
  std::size_t position = 0;
  while (!stopped_) {
    std::size_t next = position;
    const std::optional<double> x = Support::svgScanNumber(*points, next);
    const std::optional<double> y = x ? Support::svgScanNumber(*points, next) : std::nullopt;
    if (!y) {
      break;
    }
    position = next;
    if (!finite({*x, *y})) {
      return std::nullopt;
    }
    if (!roomFor(shape.elementCount() + 1)) {
      return std::nullopt;
    }
    if (shape.isEmpty()) {
      shape.moveTo({*x, *y});
    } else {
      shape.lineTo({*x, *y});
    }
  }
  if (closed && !shape.isEmpty()) {
    shape.closeSubpath();
  }
  return shape;
}

std::optional<pf::Path> SVGReading::pathDataShape(std::string_view line)
{
  const std::optional<std::string> data = Support::svgParseParameterNamed("d", line);
  if (!data) {
    return std::nullopt;
  }
  const std::string_view text = *data;
  const auto isCommand = [](char c) { return std::string_view("MLHVCASQTZmlhvcasqtz").find(c) != std::string_view::npos; };
  pf::Path shape;
  pf::Point current;
  pf::Point subpathStart;
  // The control point that S reflects (after C or S) or T reflects (after Q or T).
  enum class Curve { None, Cubic, Quadratic };
  Curve lastCurve = Curve::None;
  pf::Point lastControl;
  char command = 0;
  std::size_t position = 0;
  bool anyCommand = false;
  // Reads the numbers a command needs; false at the end of the data or at an error, where the
  // drawing stops (what was drawn stays).
  const auto numbers = [&](std::initializer_list<double*> into) {
    std::size_t next = position;
    for (double* value : into) {
      const std::optional<double> number = Support::svgScanNumber(text, next);
      if (!number) {
        return false;
      }
      *value = *number;
    }
    position = next;
    return true;
  };
  while (!stopped_) {
    while (position < text.size() && (text[position] == ' ' || text[position] == '\t' || text[position] == '\n' ||
                                      text[position] == '\r' || text[position] == '\f')) {
      ++position;
    }
    if (position >= text.size()) {
      break;
    }
    if (isCommand(text[position])) {
      command = text[position];
      ++position;
      // Path data starts with a move.
      if (!anyCommand && command != 'M' && command != 'm') {
        break;
      }
      anyCommand = true;
    } else if (command == 0 || command == 'Z' || command == 'z') {
      break;  // a number where none can stand, or a character the grammar has no place for
    } else if (command == 'M') {
      command = 'L';  // further pairs of a move are lines
    } else if (command == 'm') {
      command = 'l';
    }
    if (!roomFor(shape.elementCount() + 4)) {
      return std::nullopt;
    }
    const bool relative = command >= 'a' && command <= 'z';
    const pf::Point origin = relative ? current : pf::Point();
    Curve curve = Curve::None;
    double v[7] = {};
    bool read = true;
    switch (command) {
    case 'M':
    case 'm':
      read = numbers({&v[0], &v[1]}) && finite({v[0], v[1]});
      if (read) {
        current = origin + pf::Point{v[0], v[1]};
        subpathStart = current;
        shape.moveTo(current);
      }
      break;
    case 'L':
    case 'l':
      read = numbers({&v[0], &v[1]}) && finite({v[0], v[1]});
      if (read) {
        current = origin + pf::Point{v[0], v[1]};
        shape.lineTo(current);
      }
      break;
    case 'H':
    case 'h':
      read = numbers({&v[0]}) && finite({v[0]});
      if (read) {
        current.x = origin.x + v[0];
        shape.lineTo(current);
      }
      break;
    case 'V':
    case 'v':
      read = numbers({&v[0]}) && finite({v[0]});
      if (read) {
        current.y = origin.y + v[0];
        shape.lineTo(current);
      }
      break;
    case 'C':
    case 'c':
      read = numbers({&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]}) && finite({v[0], v[1], v[2], v[3], v[4], v[5]});
      if (read) {
        const pf::Point c1 = origin + pf::Point{v[0], v[1]};
        const pf::Point c2 = origin + pf::Point{v[2], v[3]};
        current = origin + pf::Point{v[4], v[5]};
        shape.curveTo(c1, c2, current);
        lastControl = c2;
        curve = Curve::Cubic;
      }
      break;
    case 'S':
    case 's':
      read = numbers({&v[0], &v[1], &v[2], &v[3]}) && finite({v[0], v[1], v[2], v[3]});
      if (read) {
        // The first control point mirrors the last curve's second one, where a cubic came before.
        const pf::Point c1 = lastCurve == Curve::Cubic ? current * 2.0 - lastControl : current;
        const pf::Point c2 = origin + pf::Point{v[0], v[1]};
        current = origin + pf::Point{v[2], v[3]};
        shape.curveTo(c1, c2, current);
        lastControl = c2;
        curve = Curve::Cubic;
      }
      break;
    case 'Q':
    case 'q':
      read = numbers({&v[0], &v[1], &v[2], &v[3]}) && finite({v[0], v[1], v[2], v[3]});
      if (read) {
        const pf::Point c = origin + pf::Point{v[0], v[1]};
        current = origin + pf::Point{v[2], v[3]};
        shape.quadCurveTo(c, current);
        lastControl = c;
        curve = Curve::Quadratic;
      }
      break;
    case 'T':
    case 't':
      read = numbers({&v[0], &v[1]}) && finite({v[0], v[1]});
      if (read) {
        const pf::Point c = lastCurve == Curve::Quadratic ? current * 2.0 - lastControl : current;
        current = origin + pf::Point{v[0], v[1]};
        shape.quadCurveTo(c, current);
        lastControl = c;
        curve = Curve::Quadratic;
      }
      break;
    case 'A':
    case 'a': {
      std::size_t next = position;
      std::optional<double> radiusX = Support::svgScanNumber(text, next);
      std::optional<double> radiusY = radiusX ? Support::svgScanNumber(text, next) : std::nullopt;
      std::optional<double> rotation = radiusY ? Support::svgScanNumber(text, next) : std::nullopt;
      const std::optional<bool> largeArc = rotation ? Support::svgScanFlag(text, next) : std::nullopt;
      const std::optional<bool> sweep = largeArc ? Support::svgScanFlag(text, next) : std::nullopt;
      std::optional<double> x = sweep ? Support::svgScanNumber(text, next) : std::nullopt;
      std::optional<double> y = x ? Support::svgScanNumber(text, next) : std::nullopt;
      read = y && finite({*radiusX, *radiusY, *rotation, *x, *y});
      if (read) {
        position = next;
        const pf::Point end = origin + pf::Point{*x, *y};
        if (!shape.currentPoint()) {
          shape.moveTo(current);
        }
        Support::svgAddArcToPoint(end, {*radiusX, *radiusY}, *rotation, *sweep, *largeArc, shape);
        current = end;
      }
      break;
    }
    case 'Z':
    case 'z':
      shape.closeSubpath();
      current = subpathStart;
      break;
    default:
      read = false;
      break;
    }
    if (!read) {
      break;
    }
    lastCurve = curve;
  }
  if (unreadableNumber_ || stopped_) {
    return std::nullopt;
  }
  return shape;
}

void SVGReading::readUse(std::size_t index, const pf::AffineTransform& transform, const Paint& paint)
{
  const std::string_view line = lines_[index];
  std::optional<std::string> reference = Support::svgParseParameterNamed("xlink:href", line);
  if (!reference) {
    reference = Support::svgParseParameterNamed("href", line);
  }
  if (!reference || reference->size() < 2 || reference->front() != '#') {
    return;  // only elements of this file are drawn again
  }
  const std::string id = reference->substr(1);
  const auto& elements = elementsByID();
  const auto found = elements.find(id);
  if (found == elements.end()) {
    return;
  }
  const auto [first, last] = found->second;
  if ((index >= first && index < last) ||
      std::find(usesInProgress_.begin(), usesInProgress_.end(), id) != usesInProgress_.end()) {
    return;  // an element that holds a copy of itself: the copy inside is left out
  }
  // What reading the copy costs: the bytes of its lines, read again.
  const std::size_t bytes = lineEnds_[last - 1] - (first > 0 ? lineEnds_[first - 1] : 0);
  if (usesInProgress_.size() >= pf::limits::kOutlineUseDepth) {
    limitMet(kDepth);
    return;
  }
  if (copiesStopped_) {
    return;  // the copies' segments are spent (logged when they were)
  }
  if (copies_ >= pf::limits::kOutlineCopies) {
    limitMet(kCopies);
    return;
  }
  if (bytesReadAgain_ + bytes > pf::limits::kOutlineBytesReadAgain) {
    limitMet(kBytes);
    return;
  }
  ++copies_;
  bytesReadAgain_ += bytes;
  // x and y move the copy before its own transform.
  const double x = Support::svgParseValueNamed("x", line);
  const double y = Support::svgParseValueNamed("y", line);
  if (!finite({x, y})) {
    return;
  }
  // A style sheet being read goes on after the copy, which reads its own.
  const bool inStyle = std::exchange(inStyle_, false);
  std::string styleSheet = std::exchange(styleSheet_, std::string());
  usesInProgress_.push_back(id);
  readLines(first, last, transform.concatenated(pf::AffineTransform::translation(x, y)), paint, true);
  usesInProgress_.pop_back();
  inStyle_ = inStyle;
  styleSheet_ = std::move(styleSheet);
}

const std::unordered_map<std::string, std::pair<std::size_t, std::size_t>>& SVGReading::elementsByID()
{
  if (elementsByID_) {
    return *elementsByID_;
  }
  auto& elements = elementsByID_.emplace();
  struct Opened {
    std::string name;
    std::size_t line;
    std::optional<std::string> id;  // only where this element is the first of its id
  };
  std::vector<Opened> open;
  std::unordered_map<std::string, std::size_t> openByName;
  CommentSkipper comments;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const std::string_view line = lines_[i];
    if (comments.skips(line)) {
      continue;
    }
    const LineTag tag = tagOf(line);
    if (tag.kind == LineTag::Kind::Close) {
      if (const auto count = openByName.find(tag.name); count == openByName.end() || count->second == 0) {
        continue;
      }
      for (auto opened = open.rbegin(); opened != open.rend(); ++opened) {
        if (opened->name == tag.name) {
          // Elements left open inside it end with it.
          for (auto closed = std::prev(opened.base()); closed != open.end(); ++closed) {
            if (closed->id) {
              elements[*closed->id].second = i + 1;
            }
            --openByName[closed->name];
          }
          open.erase(std::prev(opened.base()), open.end());
          break;
        }
      }
      continue;
    }
    if (tag.kind == LineTag::Kind::None) {
      continue;
    }
    std::optional<std::string> id = Support::svgParseParameterNamed("id", line);
    if (tag.kind == LineTag::Kind::SelfClosed) {
      if (id) {
        elements.try_emplace(*id, i, i + 1);
      }
      continue;
    }
    // Until it is closed, an element runs to the end of the text.
    const bool first = id && elements.try_emplace(*id, i, lines_.size()).second;
    open.push_back({tag.name, i, first ? std::move(id) : std::nullopt});
    ++openByName[tag.name];
  }
  return elements;
}

void SVGReading::applyStyle(const Paint& paint, bool isLine)
{
  record_.fill = paint.fills() && !isLine;
  if (paint.fillRGB && record_.fill) {
    record_.fillRGB = *paint.fillRGB;
  }
  if (paint.strokes()) {
    record_.stroke = true;
    if (paint.strokeRGB) {
      record_.strokeRGB = *paint.strokeRGB;
    }
    record_.strokeWidth = paint.strokeWidth;
  }
}

VectorParserPaths SVGReading::finish()
{
  const std::optional<pf::Rect>& page = page_;
  VectorParserPaths result;
  if (unreadableNumber_ || (mainPath_ && !mainPath_->isFinite())) {
    FeedbackManager::log("ERROR parsing SVG, coordinates out of range");
    reason_ = "this SVG holds numbers too large to draw";
    return result;
  }
  if (!mainPath_ || !Support::pathHasSegments(*mainPath_)) {
    // Path data without drawing (lone moves) gives nothing usable.
    return result;
  }
  pf::Path flipped = std::move(*mainPath_);
  mainPath_.reset();
  flipped.transform(pf::AffineTransform::scaling(1.0, -1.0));
  const pf::AffineTransform flip = pf::AffineTransform::scaling(1.0, -1.0);
  const std::optional<pf::Rect> box = flipped.bounds();
  if (!box) {
    return result;
  }
  const pf::AffineTransform centring =
      pf::AffineTransform::translation(-box->minX() - box->width() / 2.0, -box->minY() - box->height() / 2.0);
  flipped.transform(centring);
  if (!flipped.isFinite()) {
    FeedbackManager::log("ERROR parsing SVG, coordinates out of range");
    reason_ = "this SVG holds numbers too large to draw";
    return result;
  }
  if (page) {
    const pf::Rect placed = centring.apply(flip.apply(*page));
    if (placed.isFinite()) {
      record_.page = placed;
    }
  }
  record_.path = std::move(flipped);
  result.push_back(std::move(record_));
  return result;
}

}  // namespace

VectorParserPaths VectorParserSVGReader::parserPathsFromSVGString(std::string_view text, std::string* reason)
{
  if (reason != nullptr) {
    reason->clear();
  }
  // Each line is the text up to and including one ">", read where it lies in `text`: a copy of a
  // large file's text would double what the reading holds. Line breaks are blanks to the reading
  // (they separate numbers and attributes), so a line with one after its first other character
  // is read from a copy with blanks in their place; the blanks that only lead up to the next tag
  // are left out (the text before a "<" is no part of a tag, and a style sheet's pieces are
  // split after a ">" anyway).
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const auto isLineBreak = [](char c) { return c == '\n' || c == '\r'; };
  std::vector<std::string_view> lines;
  std::vector<std::size_t> lineEnds;
  std::deque<std::string> linesWithBreaks;  // stable: `lines` refers into them
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t close = text.find('>', start);
    const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
    std::string_view line = text.substr(start, end - start);
    std::size_t first = 0;
    while (first < line.size() && isBlank(line[first])) {
      ++first;
    }
    if (std::any_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(first), isLineBreak)) {
      line.remove_prefix(first);
      first = 0;
    }
    if (std::any_of(line.begin() + static_cast<std::ptrdiff_t>(first), line.end(), isLineBreak)) {
      std::string& copy = linesWithBreaks.emplace_back(line);
      std::replace_if(copy.begin(), copy.end(), isLineBreak, ' ');
      line = copy;
    }
    lines.push_back(line);
    lineEnds.push_back(end);
    start = end;
  }
  std::size_t root = 0;
  while (root < lines.size() && !Text::containsCaseInsensitive(lines[root], "<svg")) {
    ++root;
  }
  if (root == lines.size()) {
    FeedbackManager::log("ERROR parsing SVG, could not find start <svg> tag");
    return {};
  }
  SVGReading reading(std::move(lines), std::move(lineEnds));
  const std::string_view rootLine = reading.line(root);
  if (Text::containsCaseInsensitive(rootLine, "fill-rule:evenodd")) {
    reading.record().evenOdd = true;
  }
  reading.setPage(pageOfRoot(rootLine));
  if (!reading.readBody(root)) {
    return {};
  }
  VectorParserPaths paths = reading.finish();
  if (reason != nullptr) {
    *reason = reading.reason();
  }
  return paths;
}

#include "Shared/VectorParser/VectorParserSVGReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Cancellation.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/VectorParser/VectorParserSupport.h"
#include "Shared/VectorParser/VectorParserText.h"

namespace {

using Support = VectorParserSupport;
using Text = VectorParserText;

// A path-data item that holds a number rather than a command letter (or nothing, as the
// items before a leading and after a trailing separator do).
bool isNumberToken(std::string_view token)
{
  return !token.empty() && (std::isdigit(static_cast<unsigned char>(token.front())) || token.front() == '.' ||
                            token.front() == '-' || token.front() == '+');
}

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

// Class name to declaration text, from the pieces of a style block: ".st0{fill:#FFFFFF;}".
void readStyleBlock(std::string_view line, std::unordered_map<std::string, std::string>& classes)
{
  std::string copy(line);
  Text::replaceAll(copy, "<style>", "");
  Text::replaceAll(copy, "</style>", "");
  for (std::string_view piece : Text::split(copy, '}')) {
    // Leading white space (an indented style sheet) is not part of the selector.
    piece = trimmed(piece);
    const std::size_t brace = piece.find('{');
    if (brace == std::string_view::npos || brace < 1) {
      continue;
    }
    const std::string_view name = trimmed(piece.substr(1, brace - 1));
    classes[std::string(name)] = std::string(piece.substr(brace + 1));
  }
}

// The line with the class's declarations written as attributes in front of "class=", where
// attributes on the element itself (earlier in the line) still win.
std::string lineWithClassAttributes(std::string_view line, const std::string& declarations)
{
  std::string attributes(trimmed(declarations));
  if (!attributes.empty() && attributes.back() != ';') {
    attributes.push_back(';');
  }
  Text::replaceAll(attributes, ":", "=\"");
  Text::replaceAll(attributes, ";", "\" ");
  std::string result(line);
  Text::replaceAll(result, "class=", attributes + " class=");
  return result;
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
// clip paths, masks, patterns and markers.
bool drawsOnlyWhereUsed(std::string_view name)
{
  return name == "defs" || name == "symbol" || name == "clippath" || name == "mask" || name == "pattern" ||
         name == "marker";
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
// when both are plain positive numbers (a percentage names no page). nullopt without one.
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
    const double value = Text::leadingDouble(*text);
    return std::isfinite(value) && value > 0.0 ? std::optional<double>(value) : std::nullopt;
  };
  const std::optional<double> width = length("width");
  const std::optional<double> height = length("height");
  if (width && height) {
    return pf::Rect(0.0, 0.0, *width, *height);
  }
  return std::nullopt;
}

// One file's reading: the record, the merged path, the open elements with their transforms, and
// the elements that <use> refers to.
class SVGReading {
public:
  explicit SVGReading(std::vector<std::string_view> lines) : lines_(std::move(lines)) {}
  // Reads the lines after the root's; false when the reading was cancelled.
  bool readBody(std::size_t root);
  VectorParserPaths finish(std::optional<pf::Rect> page);
  VectorParserPathStruct& record() { return record_; }
  std::string_view line(std::size_t index) const { return lines_[index]; }

private:
  // An element open at the line being read: its name, the transform that maps its children's
  // coordinates into the file's, and whether its content is drawn.
  struct OpenElement {
    std::string name;
    pf::AffineTransform transform;
    bool hidden = false;
  };
  // The elements open in one run over lines: the body, or the copy of an element a <use> draws.
  struct Scope {
    pf::AffineTransform base;  // maps the run's top level into the file's coordinates
    std::vector<OpenElement> open;
  };

  // Reads lines [begin, end) in a scope of their own; `shown` draws the first line's element
  // even where it is a definition (the element a <use> refers to). False when cancelled.
  bool readLines(std::size_t begin, std::size_t end, const pf::AffineTransform& base, bool shown);
  void readLine(std::size_t index, const LineTag& tag, Scope& scope, bool shown);
  void readUse(std::size_t index, const pf::AffineTransform& transform);
  // Lines [first, last) of each element with an id, the first element of an id winning; built
  // at the first <use>.
  const std::unordered_map<std::string, std::pair<std::size_t, std::size_t>>& elementsByID();

  pf::Path& mainPath()
  {
    if (!mainPath_) {
      mainPath_.emplace();
    }
    return *mainPath_;
  }
  void addShape(const pf::Path& shape) { mainPath().addPath(shape, elementTransform_); }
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
  bool readPathData(std::string_view line);
  void applyStyle(std::string_view line);

  std::vector<std::string_view> lines_;
  VectorParserPathStruct record_;
  std::optional<pf::Path> mainPath_;
  pf::AffineTransform elementTransform_;
  std::unordered_map<std::string, std::string> classes_;
  std::optional<std::unordered_map<std::string, std::pair<std::size_t, std::size_t>>> elementsByID_;
  std::vector<std::string> usesInProgress_;  // ids being drawn by <use>, innermost last
  std::size_t linesRead_ = 0;
  std::size_t linesRepeated_ = 0;  // lines read again for <use>
  bool repeatsStopped_ = false;
  bool unreadableNumber_ = false;
};

// A read no longer wanted (a newer file chosen meanwhile) stops within a few hundred lines; its
// owner drops what it gives.
constexpr std::size_t kLinesPerCancellationCheck = 512;
// <use> copies within copies: deeper ones are left out, and so are copies beyond a budget of
// lines read again, so that a small file cannot ask for an outline without end.
constexpr std::size_t kMaxUseDepth = 32;
constexpr std::size_t kMaxLinesRepeated = 250000;

bool SVGReading::readBody(std::size_t root)
{
  return readLines(root + 1, lines_.size(), pf::AffineTransform(), false);
}

bool SVGReading::readLines(std::size_t begin, std::size_t end, const pf::AffineTransform& base, bool shown)
{
  Scope scope;
  scope.base = base;
  CommentSkipper comments;
  for (std::size_t i = begin; i < end; ++i) {
    if (++linesRead_ % kLinesPerCancellationCheck == 0 && pf::cancellationRequested()) {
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

void SVGReading::readLine(std::size_t index, const LineTag& tag, Scope& scope, bool shown)
{
  const std::string_view line = lines_[index];
  // Tag tests ignore case: look them up once in a lower-cased copy.
  const std::string lower = Text::lowercased(line);
  const auto has = [&lower](std::string_view text) { return lower.find(text) != std::string::npos; };
  bool recognised = false;
  // Style sheets apply wherever they stand, definitions included.
  if (has("<style>") || has("</style>")) {
    readStyleBlock(line, classes_);
    recognised = true;
  }
  if (tag.kind == LineTag::Kind::Close) {
    // Closes the innermost open element of that name, and any left open inside it.
    for (auto open = scope.open.rbegin(); open != scope.open.rend(); ++open) {
      if (open->name == tag.name) {
        scope.open.erase(std::prev(open.base()), scope.open.end());
        break;
      }
    }
    return;
  }
  if (tag.kind == LineTag::Kind::None) {
    return;
  }
  const pf::AffineTransform parent = scope.open.empty() ? scope.base : scope.open.back().transform;
  const bool parentHidden = !scope.open.empty() && scope.open.back().hidden;
  // A shape's own transform acts first, then its groups'.
  elementTransform_ = parent;
  if (const auto transform = Support::svgParseParameterNamed("transform", line); transform && !transform->empty()) {
    elementTransform_ = parent.concatenated(Support::svgAffineTransformFromString(*transform));
  }
  const bool hidden = parentHidden || (!shown && drawsOnlyWhereUsed(tag.name));
  if (tag.kind == LineTag::Kind::Open) {
    scope.open.push_back({tag.name, elementTransform_, hidden});
  }
  if (hidden) {
    return;
  }
  const std::string& name = tag.name;
  if (name == "g") {
    recognised = true;
  } else if (name == "use") {
    readUse(index, elementTransform_);
  } else if (name == "circle") {
    const double cx = Support::svgParseValueNamed("cx", line);
    const double cy = Support::svgParseValueNamed("cy", line);
    const double r = Support::svgParseValueNamed("r", line);
    if (finite({cx, cy, r}) && r > 0.0) {
      addShape(pf::Path().addEllipse(pf::Rect(cx - r, cy - r, 2.0 * r, 2.0 * r)));
      recognised = true;
    }
  } else if (name == "ellipse") {
    const double cx = Support::svgParseValueNamed("cx", line);
    const double cy = Support::svgParseValueNamed("cy", line);
    const double rx = Support::svgParseValueNamed("rx", line);
    const double ry = Support::svgParseValueNamed("ry", line);
    if (finite({cx, cy, rx, ry}) && (rx > 0.0 || ry > 0.0)) {
      addShape(pf::Path().addEllipse(pf::Rect(cx - rx, cy - ry, 2.0 * rx, 2.0 * ry)));
      recognised = true;
    }
  } else if (name == "rect") {
    const double x = Support::svgParseValueNamed("x", line);
    const double y = Support::svgParseValueNamed("y", line);
    const double width = Support::svgParseValueNamed("width", line);
    const double height = Support::svgParseValueNamed("height", line);
    if (finite({x, y, width, height}) && width > 0.0 && height > 0.0) {
      addShape(pf::Path().addRect(pf::Rect(x, y, width, height)));
      recognised = true;
    }
  } else if (name == "line") {
    const pf::Point start{Support::svgParseValueNamed("x1", line), Support::svgParseValueNamed("y1", line)};
    const pf::Point end{Support::svgParseValueNamed("x2", line), Support::svgParseValueNamed("y2", line)};
    if (finite({start.x, start.y, end.x, end.y}) && start != end) {
      addShape(pf::Path().moveTo(start).lineTo(end));
      record_.fill = false;
      recognised = true;
    }
  } else if (name == "polygon" || name == "polyline") {
    const std::optional<std::string> points = Support::svgParseParameterNamed("points", line);
    const auto tokens = Support::svgParsePointArrayFromString(points ? *points : std::string());
    if (tokens && !tokens->empty()) {
      pf::Path shape;
      for (std::size_t i = 0; i < tokens->size(); i += 2) {
        const pf::Point p = Support::svgGetPointFromArray(&*tokens, static_cast<std::int64_t>(i));
        if (i == 0) {
          shape.moveTo(p);
        } else {
          shape.lineTo(p);
        }
      }
      if (name == "polygon") {
        shape.closeSubpath();
      }
      addShape(shape);
      recognised = true;
    }
  } else if (name == "path" && readPathData(line)) {
    recognised = true;
  }
  if (recognised) {
    applyStyle(line);
  }
}

void SVGReading::readUse(std::size_t index, const pf::AffineTransform& transform)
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
  if (usesInProgress_.size() >= kMaxUseDepth || linesRepeated_ + (last - first) > kMaxLinesRepeated) {
    if (!repeatsStopped_) {
      repeatsStopped_ = true;
      FeedbackManager::log("Warning, SVG parsing left out <use> copies beyond %ld lines or %ld levels",
                           static_cast<long>(kMaxLinesRepeated), static_cast<long>(kMaxUseDepth));
    }
    return;
  }
  linesRepeated_ += last - first;
  // x and y move the copy before its own transform.
  const double x = Support::svgParseValueNamed("x", line);
  const double y = Support::svgParseValueNamed("y", line);
  if (!finite({x, y})) {
    return;
  }
  usesInProgress_.push_back(id);
  readLines(first, last, transform.concatenated(pf::AffineTransform::translation(x, y)), true);
  usesInProgress_.pop_back();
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
  CommentSkipper comments;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const std::string_view line = lines_[i];
    if (comments.skips(line)) {
      continue;
    }
    const LineTag tag = tagOf(line);
    if (tag.kind == LineTag::Kind::Close) {
      for (auto opened = open.rbegin(); opened != open.rend(); ++opened) {
        if (opened->name == tag.name) {
          // Elements left open inside it end with it.
          for (auto closed = std::prev(opened.base()); closed != open.end(); ++closed) {
            if (closed->id) {
              elements[*closed->id].second = i + 1;
            }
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
  }
  return elements;
}

void SVGReading::applyStyle(std::string_view line)
{
  std::string withClass;
  if (const auto className = Support::svgParseParameterNamed("class", line)) {
    if (const auto found = classes_.find(*className); found != classes_.end()) {
      withClass = lineWithClassAttributes(line, found->second);
      line = withClass;
    }
  }
  if (const auto fill = Support::svgParseParameterNamed("fill", line)) {
    if (const auto color = Support::svgParseColorFromString(*fill)) {
      record_.fill = true;
      record_.fillRGB = *color;
    } else {
      record_.fill = false;
    }
  }
  if (const auto stroke = Support::svgParseParameterNamed("stroke", line)) {
    if (const auto color = Support::svgParseColorFromString(*stroke)) {
      record_.stroke = true;
      record_.strokeRGB = *color;
    }
  }
  if (const auto width = Support::svgParseParameterNamed("stroke-width", line)) {
    record_.stroke = true;
    // A width no double holds leaves the one before (the outline's owner strokes it with its own).
    if (const double value = Text::leadingDouble(*width); std::isfinite(value)) {
      record_.strokeWidth = value;
    }
  }
}

bool SVGReading::readPathData(std::string_view line)
{
  const std::optional<std::string> data = Support::svgParseParameterNamed("d", line);
  auto tokens = Support::svgParsePointArrayFromString(data ? *data : std::string());
  if (!tokens || tokens->empty()) {
    return false;
  }
  mainPath();
  pf::Path subpath;
  pf::Point current;
  pf::Point control1;
  pf::Point control2;
  std::string previous;
  std::vector<std::string>& items = *tokens;
  auto count = static_cast<std::int64_t>(items.size());
  const auto number = [&](std::int64_t at) {
    return at < count ? Text::leadingDouble(items[static_cast<std::size_t>(at)]) : Support::kMissingCoordinate;
  };
  // Lines and arcs need a start: without one the sub-path starts at the current point.
  const auto ensureStart = [&] {
    if (!subpath.currentPoint()) {
      subpath.moveTo(current);
    }
  };
  std::int64_t index = 0;
  while (index < count) {
    const std::string& token = items[static_cast<std::size_t>(index)];
    std::int64_t read = index + 1;
    std::string command = token;
    const double tokenValue = Text::leadingDouble(token);
    // The command that the next number token continues: a move stays a move, so that all its
    // further pairs are lines.
    std::string continued;
    if ((previous == "M" || previous == "m") && isNumberToken(token) && index + 1 < count &&
        isNumberToken(items[static_cast<std::size_t>(index + 1)])) {
      // Number pairs after a move are lines to, relative after a relative move; any pair
      // continues, one that starts with a zero or a one-digit number as well. A lone last number
      // is skipped.
      command.assign(1, previous == "M" ? 'L' : 'l');
      continued = previous;
      read = index;
    } else if (static_cast<float>(tokenValue) != 0.0f && token.size() >= 2 && previous.size() == 1 &&
               std::string_view("ACSLTacslt").find(previous[0]) != std::string_view::npos) {
      // More numbers after a curve, line or arc repeat that command.
      command = previous;
      read = index;
    }
    const bool relative = !command.empty() && Text::lowercased(command) == command;
    if (relative && !subpath.isEmpty()) {
      current = *subpath.currentPoint();
    }
    const pf::Point offset = relative ? current : pf::Point();
    const auto point = [&](std::int64_t at) { return Support::svgGetPointFromArray(&items, at) + offset; };
    if (command.size() == 1) {
      switch (command[0]) {
      case 'M':
      case 'm': {
        current = point(read);
        read += 2;
        subpath.moveTo(current);
        break;
      }
      case 'L':
      case 'l': {
        const pf::Point p = point(read);
        read += 2;
        ensureStart();
        current = p;
        subpath.lineTo(p);
        break;
      }
      case 'H':
      case 'h': {
        const double x = number(read) + offset.x;
        read += 1;
        ensureStart();
        current = {x, current.y};
        subpath.lineTo(current);
        break;
      }
      case 'V':
      case 'v': {
        const double y = number(read) + offset.y;
        read += 1;
        ensureStart();
        current = {current.x, y};
        subpath.lineTo(current);
        break;
      }
      case 'C':
      case 'c': {
        const pf::Point c1 = point(read);
        const pf::Point c2 = point(read + 2);
        const pf::Point p = point(read + 4);
        control1 = c1;
        control2 = c2;
        if (subpath.isEmpty()) {
          subpath.moveTo(c1);
        }
        read += 6;
        subpath.curveTo(c1, c2, p);
        current = p;
        break;
      }
      case 'S':
      case 's': {
        const pf::Point c1 = current * 2.0 - control2;
        const pf::Point c2 = point(read);
        const pf::Point p = point(read + 2);
        control1 = c1;
        control2 = c2;
        if (subpath.isEmpty()) {
          subpath.moveTo(c1);
        }
        read += 4;
        subpath.curveTo(c1, c2, p);
        current = p;
        break;
      }
      case 'Q':
      case 'q': {
        const pf::Point c = point(read);
        const pf::Point p = point(read + 2);
        control1 = c;
        control2 = p;
        if (subpath.isEmpty()) {
          subpath.moveTo(c);
        }
        read += 4;
        subpath.quadCurveTo(c, p);
        current = p;
        break;
      }
      case 'T':
      case 't': {
        const pf::Point c = current * 2.0 - control1;
        const pf::Point p = point(read);
        control1 = c;
        control2 = p;
        if (subpath.isEmpty()) {
          subpath.moveTo(c);
        }
        read += 2;
        subpath.quadCurveTo(c, p);
        current = p;
        break;
      }
      case 'A':
      case 'a': {
        // The two flags are single digits that need no separator ("a1 1 0 00 10 10"): split
        // one written together with what follows it.
        for (const std::int64_t flag : {read + 3, read + 4}) {
          if (flag < count) {
            std::string& text = items[static_cast<std::size_t>(flag)];
            if (text.size() >= 2 && (text[0] == '0' || text[0] == '1') && text[1] != '.' && text[1] != 'e' &&
                text[1] != 'E') {
              std::string rest = text.substr(1);
              text.resize(1);
              items.insert(items.begin() + flag + 1, std::move(rest));
              count = static_cast<std::int64_t>(items.size());
            }
          }
        }
        if (read + 7 > count) {
          // Too few values for an arc: the rest of this path data cannot be read.
          FeedbackManager::log("Warning, SVG parsing of <PATH> ARC command with too few values, rest of path ignored");
          read = count;
          break;
        }
        const pf::Point radii = Support::svgGetPointFromArray(&items, read);
        const double rotation = number(read + 2);
        const bool largeArc = number(read + 3) != 0.0;
        const bool sweep = number(read + 4) != 0.0;
        const pf::Point p = point(read + 5);
        read += 7;
        ensureStart();
        current = p;
        Support::svgAddArcToPoint(p, radii, rotation, sweep, largeArc, subpath);
        break;
      }
      case 'Z':
      case 'z': {
        subpath.closeSubpath();
        if (const auto after = subpath.currentPoint()) {
          current = *after;
        }
        if (!subpath.isEmpty()) {
          addShape(subpath);
        }
        subpath = pf::Path();
        break;
      }
      default:
        break;
      }
    }
    previous = continued.empty() ? command : continued;
    index = read;
  }
  if (!subpath.isEmpty()) {
    addShape(subpath);
  }
  return true;
}

VectorParserPaths SVGReading::finish(std::optional<pf::Rect> page)
{
  VectorParserPaths result;
  if (unreadableNumber_ || (mainPath_ && !mainPath_->isFinite())) {
    FeedbackManager::log("ERROR parsing SVG, coordinates out of range");
    return result;
  }
  if (!mainPath_ || !Support::pathHasSegments(*mainPath_)) {
    // Path data without drawing (lone moves) gives nothing usable.
    return result;
  }
  const pf::AffineTransform flip = pf::AffineTransform::scaling(1.0, -1.0);
  pf::Path flipped = mainPath_->transformed(flip);
  const std::optional<pf::Rect> box = flipped.bounds();
  if (!box) {
    return result;
  }
  const pf::AffineTransform centring =
      pf::AffineTransform::translation(-box->minX() - box->width() / 2.0, -box->minY() - box->height() / 2.0);
  flipped.transform(centring);
  if (!flipped.isFinite()) {
    FeedbackManager::log("ERROR parsing SVG, coordinates out of range");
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

VectorParserPaths VectorParserSVGReader::parserPathsFromSVGString(std::string_view text)
{
  // Each line is the text up to and including one ">". Line breaks become blanks, so that they
  // still separate numbers and attributes.
  std::string joined(text);
  for (char& c : joined) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < joined.size()) {
    const std::size_t close = joined.find('>', start);
    const std::size_t end = close == std::string::npos ? joined.size() : close + 1;
    lines.push_back(std::string_view(joined).substr(start, end - start));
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
  SVGReading reading(std::move(lines));
  const std::string_view rootLine = reading.line(root);
  if (Text::containsCaseInsensitive(rootLine, "fill-rule:evenodd")) {
    reading.record().evenOdd = true;
  }
  if (!reading.readBody(root)) {
    return {};
  }
  return reading.finish(pageOfRoot(rootLine));
}

/*
 * Turns SVG attribute text (tag parameters, numbers, arc flags, path data tokens, transform lists)
 * into the platform's points, transforms and paths, and converts SVG elliptical arcs into path
 * arcs. Number reading is shared: afterSeparator skips blanks and one comma, numberEnd measures a
 * number by the SVG grammar, and svgScanNumber and svgScanFlag move a caller-held position only
 * when they read something, so a caller can step through a list and stop at the first item that
 * does not fit. svgParsePointArrayFromString uses them to split path data into command letters and
 * number strings, which svgGetPointFromArray reads back two at a time. svgOrientedForUnion rewinds
 * subpaths so that the non-zero rule fills a shape as its own rule did, for merging with
 * positively wound stroke outlines.
 */
#include "Shared/VectorParser/VectorParserSupport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/SVG/ODSVGUtils.h"
#include "Shared/VectorParser/VectorParserText.h"

namespace {

using Text = VectorParserText;

// The transform items "name(arguments)" of a transform list, with the argument text. Items are
// separated by blanks and commas; blanks inside the parentheses belong to the arguments.
std::vector<std::pair<std::string, std::string>> transformItems(const std::string& text)
{
  std::vector<std::pair<std::string, std::string>> items;
  std::size_t i = 0;
  // Each pass takes the next "(" and the first ")" after it, so nested parentheses are not
  // supported. An item without its ")" ends the list and is dropped. Example: "scale(2)
  // translate(10 20)" gives ("scale", "2") and ("translate", "10 20").
  while (i < text.size()) {
    const std::size_t open = text.find('(', i);
    if (open == std::string::npos) {
      break;
    }
    const std::size_t close = text.find(')', open);
    if (close == std::string::npos) {
      break;
    }
    // The name ends at the "(" or at the blanks before it ("translate (10 20)").
    std::size_t nameEnd = open;
    while (nameEnd > i && text[nameEnd - 1] == ' ') {
      --nameEnd;
    }
    std::size_t nameStart = nameEnd;
    // The name also stops after a comma or the previous item's ")", so "rotate(1),scale(2)" and
    // "rotate(1)scale(2)" both yield the name "scale".
    while (nameStart > i && text[nameStart - 1] != ' ' && text[nameStart - 1] != ',' && text[nameStart - 1] != ')') {
      --nameStart;
    }
    std::string name = text.substr(nameStart, nameEnd - nameStart);
    items.emplace_back(std::move(name), text.substr(open + 1, close - open - 1));
    i = close + 1;
  }
  return items;
}

}  // namespace

// A negative count rounds to tens and above. Example: decimals 2 and 3.14159 give 314.159, which
// rounds to 314 and then to 3.14. Decimals -1 and 47 give 4.7, which rounds to 5 and then to 50.
double VectorParserSupport::roundToDecimals(int decimals, double value)
{
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

double VectorParserSupport::CGPointDot(pf::Point u, pf::Point v)
{
  return u.x * v.x + u.y * v.y;
}

double VectorParserSupport::CGPointMagnitude(pf::Point v)
{
  return std::sqrt(v.x * v.x + v.y * v.y);
}

double VectorParserSupport::svgAngle(pf::Point u, pf::Point v)
{
  const double magnitude = CGPointMagnitude(u);
  // The dot product is divided by the square of u's length, so this is the angle's cosine only
  // when v is as long as u. The clamp keeps rounding past ±1 away from acos, which would return
  // NaN.
  const double cosine = std::clamp(CGPointDot(u, v) / (magnitude * magnitude), -1.0, 1.0);
  const double angle = std::acos(cosine);
  // The sign of the cross product makes the angle negative when v lies clockwise of u in a y-up
  // sense.
  return (u.x * v.y - u.y * v.x < 0.0) ? -angle : angle;
}

std::optional<std::string> VectorParserSupport::svgParseParameterNamed(std::string_view name, std::string_view tag)
{
  if (name.empty()) {
    return std::nullopt;
  }
  // Where " name=" (or, when that form is absent, " name =") ends; npos when neither is there.
  const auto findEquals = [&](bool blankBeforeEquals) {
    // The match must follow a blank or tab, so "width" is not found inside "stroke-width". For the
    // same reason a name at position 0 never matches.
    std::size_t found = Text::findCaseInsensitive(tag, name);
    while (found != std::string_view::npos) {
      const std::size_t after = found + name.size();
      if (found > 0 && (tag[found - 1] == ' ' || tag[found - 1] == '\t')) {
        if (!blankBeforeEquals && after < tag.size() && tag[after] == '=') {
          return after + 1;
        }
        if (blankBeforeEquals && after + 1 < tag.size() && tag[after] == ' ' && tag[after + 1] == '=') {
          return after + 2;
        }
      }
      found = Text::findCaseInsensitive(tag, name, found + 1);
    }
    return std::string_view::npos;
  };
  // The whole tag is searched for "name=" before any "name =" is accepted. Only one blank before
  // the equals sign is allowed, and only in the second pass.
  std::size_t valueStart = findEquals(false);
  if (valueStart == std::string_view::npos) {
    valueStart = findEquals(true);
    if (valueStart == std::string_view::npos) {
      return std::nullopt;
    }
  }
  // The value is quoted with either quote character, right after the equals sign and any
  // blanks; it ends at the same quote character.
  std::size_t open = valueStart;
  while (open < tag.size() && (tag[open] == ' ' || tag[open] == '\t')) {
    ++open;
  }
  // An unquoted value is treated as absent.
  if (open >= tag.size() || (tag[open] != '"' && tag[open] != '\'')) {
    return std::nullopt;
  }
  // The closing quote must match the opening one, so a value in double quotes may contain a single
  // quote.
  const std::size_t close = tag.find(tag[open], open + 1);
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(tag.substr(open + 1, close - open - 1));
}

double VectorParserSupport::svgParseValueNamed(std::string_view name, std::string_view tag)
{
  const std::optional<std::string> value = svgParseParameterNamed(name, tag);
  // A unit after the number converts as the SVG library converts it ("1in" is 96 units).
  return value ? Text::leadingDouble(*value) * ODSVGUtils::absoluteUnitFactor(*value) : 0.0;
}

namespace {

bool isSvgWhiteSpace(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isAsciiDigit(char c)
{
  return c >= '0' && c <= '9';
}

// Past white space and at most one comma with white space after it.
std::size_t afterSeparator(std::string_view text, std::size_t position)
{
  while (position < text.size() && isSvgWhiteSpace(text[position])) {
    ++position;
  }
  // Only one comma is passed, so in "1,,2" scanning stops at the second comma and no number is
  // read there.
  if (position < text.size() && text[position] == ',') {
    ++position;
    while (position < text.size() && isSvgWhiteSpace(text[position])) {
      ++position;
    }
  }
  return position;
}

// Where the number of the grammar that starts at `start` ends; `start` when none starts there.
std::size_t numberEnd(std::string_view text, std::size_t start)
{
  // Example: "-.5e3x" reads the sign, no whole digits, the fraction "5" and then the exponent "3",
  // and ends before "x". "5." includes the point. A lone "." or "-" reads nothing and returns
  // start.
  std::size_t i = start;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    ++i;
  }
  const std::size_t digitsStart = i;
  while (i < text.size() && isAsciiDigit(text[i])) {
    ++i;
  }
  bool digits = i > digitsStart;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fractionStart = i + 1;
    std::size_t j = fractionStart;
    while (j < text.size() && isAsciiDigit(text[j])) {
      ++j;
    }
    if (j > fractionStart || digits) {
      digits = true;
      i = j;
    }
  }
  if (!digits) {
    return start;
  }
  // An exponent only where digits follow its letter and sign.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      ++j;
    }
    const std::size_t exponentDigits = j;
    while (j < text.size() && isAsciiDigit(text[j])) {
      ++j;
    }
    if (j > exponentDigits) {
      i = j;
    }
  }
  return i;
}

// The length of a word inf, infinity or nan (any case, optionally signed) at `start`, not
// followed by a letter; 0 when there is none.
std::size_t nonFiniteWordLength(std::string_view text, std::size_t start)
{
  std::size_t i = start;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    ++i;
  }
  std::size_t end = i;
  // The whole run of letters forms the word, so "info" or "nanx" is rejected rather than read as
  // its prefix. A sign in front is counted in the returned length.
  while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) {
    ++end;
  }
  const std::string word = Text::lowercased(text.substr(i, end - i));
  return (word == "inf" || word == "infinity" || word == "nan") ? end - start : 0;
}

bool isPathCommand(char c)
{
  return std::string_view("MLHVCASQTZmlhvcasqtz").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<double> VectorParserSupport::svgScanNumber(std::string_view text, std::size_t& position)
{
  // On failure, position stays where it was, before any separator that was skipped.
  const std::size_t start = afterSeparator(text, position);
  const std::size_t end = numberEnd(text, start);
  if (end > start) {
    position = end;
    return Text::leadingDouble(text.substr(start, end - start));
  }
  if (const std::size_t length = nonFiniteWordLength(text, start); length > 0) {
    position = start + length;
    return Text::leadingDouble(text.substr(start, length));
  }
  return std::nullopt;
}

std::optional<bool> VectorParserSupport::svgScanFlag(std::string_view text, std::size_t& position)
{
  const std::size_t start = afterSeparator(text, position);
  // Only one character is read, so the packed flags in "a10 10 0 11 20 20" come out as two
  // separate flags.
  if (start < text.size() && (text[start] == '0' || text[start] == '1')) {
    position = start + 1;
    return text[start] == '1';
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> VectorParserSupport::svgParsePointArrayFromString(std::string_view text)
{
  // Empty text gives nullopt, while text of only blanks gives an empty list.
  if (text.empty()) {
    return std::nullopt;
  }
  std::vector<std::string> items;
  std::size_t position = 0;
  while (true) {
    std::size_t next = position;
    while (next < text.size() && isSvgWhiteSpace(text[next])) {
      ++next;
    }
    // A command letter becomes its own item whether or not blanks precede it. A comma before a
    // letter instead stops the scan at the next step, because a number is expected after a comma.
    if (next < text.size() && isPathCommand(text[next])) {
      items.emplace_back(1, text[next]);
      position = next + 1;
      continue;
    }
    const std::size_t start = afterSeparator(text, position);
    if (!svgScanNumber(text, position)) {
      break;  // the end, or a character the grammar has no place for
    }
    // The item runs from after the separator to the end of the number, so commas and blanks never
    // appear in the items.
    items.emplace_back(text.substr(start, position - start));
  }
  return items;
}

pf::Point VectorParserSupport::svgGetPointFromArray(const std::vector<std::string>* tokens, std::int64_t index)
{
  // Both index and index + 1 must be inside the list; otherwise both coordinates are
  // kMissingCoordinate.
  if (tokens == nullptr || index < 0 || static_cast<std::int64_t>(tokens->size()) <= index + 1) {
    return {kMissingCoordinate, kMissingCoordinate};
  }
  const auto i = static_cast<std::size_t>(index);
  return {Text::leadingDouble((*tokens)[i]), Text::leadingDouble((*tokens)[i + 1])};
}

pf::AffineTransform VectorParserSupport::svgAffineTransformFromString(std::string_view text)
{
  pf::AffineTransform transform;
  if (text.empty()) {
    return transform;
  }
  // Lowercasing makes names such as "skewX" or "Matrix" match. "px" and "deg" are then stripped as
  // plain text from the arguments.
  const std::string lower = Text::lowercased(text);
  for (auto& [name, argumentText] : transformItems(lower)) {
    Text::replaceAll(argumentText, ",", " ");
    Text::replaceAll(argumentText, "px", "");
    Text::replaceAll(argumentText, "deg", "");
    // A minus sign after a digit starts the next argument ("translate(10-20)").
    std::string separated;
    separated.reserve(argumentText.size() + 8);
    for (std::size_t k = 0; k < argumentText.size(); ++k) {
      const char c = argumentText[k];
      // Only a digit or "." before the minus splits, so "translate(10-20)" reads 10 and -20, while
      // "1e-5" stays one number.
      if (c == '-' && k > 0 && (std::isdigit(static_cast<unsigned char>(argumentText[k - 1])) || argumentText[k - 1] == '.')) {
        separated.push_back(' ');
      }
      separated.push_back(c);
    }
    argumentText = std::move(separated);
    std::vector<double> arguments;
    for (std::string_view piece : Text::splitAtBlanks(argumentText)) {
      arguments.push_back(Text::leadingDouble(piece));
    }
    const std::size_t count = arguments.size();
    // Items apply to the transform built so far in list order. An unknown name or a wrong argument
    // count skips the item and leaves the transform as it was.
    if (name == "translate" && (count == 1 || count == 2)) {
      transform.translate(arguments[0], count == 2 ? arguments[1] : 0.0);
    } else if (name == "scale" && (count == 1 || count == 2)) {
      transform.scale(arguments[0], count == 2 ? arguments[1] : arguments[0]);
    } else if (name == "rotate" && (count == 1 || count == 3)) {
      const double radians = arguments[0] * std::numbers::pi / 180.0;
      // The three-argument rotate turns about the point (cx, cy) by moving it to the origin,
      // rotating, and moving it back.
      if (count == 3) {
        transform.translate(arguments[1], arguments[2]);
        transform.rotate(radians);
        transform.translate(-arguments[1], -arguments[2]);
      } else {
        transform.rotate(radians);
      }
    } else if (name == "skewx" && count == 1) {
      transform.concat(pf::AffineTransform(1.0, 0.0, std::tan(arguments[0] * std::numbers::pi / 180.0), 1.0, 0.0, 0.0));
    } else if (name == "skewy" && count == 1) {
      transform.concat(pf::AffineTransform(1.0, std::tan(arguments[0] * std::numbers::pi / 180.0), 0.0, 1.0, 0.0, 0.0));
    } else if (name == "matrix" && count == 6) {
      transform.concat(pf::AffineTransform(arguments[0], arguments[1], arguments[2], arguments[3], arguments[4],
                                           arguments[5]));
    }
  }
  return transform;
}

bool VectorParserSupport::pathHasSegments(const pf::Path& path)
{
  // A path of only MoveTo elements has no segments; a CloseSubpath counts as one.
  return std::any_of(path.elements().begin(), path.elements().end(),
                     [](const pf::PathElementView element) { return element.type != pf::PathElementType::MoveTo; });
}

void VectorParserSupport::svgAddArcToPoint(pf::Point end, pf::Point radii, double angle, bool sweep, bool largeArc,
                                           pf::Path& path)
{
  const std::optional<pf::Point> current = path.currentPoint();
  // Without a current point the arc has nowhere to start, so nothing is added.
  if (!current) {
    return;
  }
  const double x1 = current->x;
  const double y1 = current->y;
  const double x2 = end.x;
  const double y2 = end.y;
  if (radii.x != radii.y && angle != 0.0) {
    FeedbackManager::log(
        "Warning, SVG parsing of <PATH> ARC command doesn't support angled rotated arcs with different x/y radius. "
        "User curve commands instead!");
  }
  // An arc that ends where it starts adds nothing.
  if (x1 == x2 && y1 == y2) {
    return;
  }
  double rx = std::fabs(radii.x);
  double ry = std::fabs(radii.y);
  // A zero or non-finite radius draws the arc as a straight line to its end.
  if (rx == 0.0 || ry == 0.0 || !std::isfinite(rx) || !std::isfinite(ry)) {
    path.lineTo(end);
    return;
  }
  const double phi = angle / 180.0 * std::numbers::pi;
  const double xp = (x1 - x2) / 2.0;
  const double yp = (y1 - y2) / 2.0;
  const double lambda = (xp * xp) / (rx * rx) + (yp * yp) / (ry * ry);
  // Radii too small to reach the end are scaled up until the ellipse just passes through both
  // points. Example: (0,0) to (10,0) with radii (2,2) gives xp -5 and lambda 6.25, so the radii
  // become 5. The numerator is then 0, q is 0, and the center is (5,0), giving a half circle.
  if (lambda > 1.0) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double numerator = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
  const double denominator = rx * rx * yp * yp + ry * ry * xp * xp;
  double q = std::sqrt(std::max(0.0, numerator / denominator));
  // Of the two centers that fit the ellipse, the flags pick the one on the negative side of the
  // chord when they are equal.
  if (largeArc == sweep) {
    q = -q;
  }
  const double cxp = q * rx * yp / ry;
  const double cyp = -q * ry * xp / rx;
  const double cx = cxp + (x1 + x2) / 2.0;
  const double cy = cyp + (y1 + y2) / 2.0;
  const pf::Point u{(xp - cxp) / rx, (yp - cyp) / ry};
  const pf::Point v{(-xp - cxp) / rx, (-yp - cyp) / ry};
  // The start angle is acos of u.x, taking its sign from u.y, so it falls between -π and π.
  double theta1 = std::acos(std::clamp(u.x, -1.0, 1.0));
  if (u.y < 0.0) {
    theta1 = -theta1;
  }
  const double fullTurn = 2.0 * std::numbers::pi;
  double delta = std::fmod(svgAngle(u, v), fullTurn);
  // Without sweep, delta is made non-positive. Example: π/2 becomes fmod(π/2 - 2π, 2π), which is
  // -3π/2.
  if (!sweep) {
    delta = std::fmod(delta - fullTurn, fullTurn);
  }
  // The arc is a circle of radius rx about the center, mapped through this matrix, which scales y
  // by ry / rx and turns by phi about the center. Its angles are offset by -phi.
  pf::AffineTransform matrix;
  matrix.translate(cx, cy);
  matrix.scale(1.0, ry / rx);
  matrix.rotate(phi);
  matrix.translate(-cx, -cy);
  // Any non-finite value falls back to a straight line, so the path still reaches the arc's end.
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(theta1) || !std::isfinite(delta) ||
      !matrix.isFinite()) {
    path.lineTo(end);
    return;
  }
  path.addArc({cx, cy}, rx, theta1 - phi, theta1 + delta - phi,
              sweep ? pf::ArcDirection::IncreasingAngle : pf::ArcDirection::DecreasingAngle, matrix);
}

namespace {

// One subpath: its start, its segments in order, and whether it is closed.
struct Subpath {
  pf::Point start;
  // Holds every element after the subpath's MoveTo except CloseSubpath.
  std::vector<pf::PathElement> segments;
  bool closed = false;

  // Twice the signed area of the polygon through every point in order (control points
  // included), closed back to the start: its sign is the turn of the subpath.
  double signedArea() const
  {
    // Example: the square (0,0), (1,0), (1,1), (0,1) sums to 0 + 1 + 1 + 0 = 2, twice its area. A
    // curve's control points count, so the sign may differ from that of the curved area itself.
    double area = 0.0;
    pf::Point previous = start;
    for (const pf::PathElement& segment : segments) {
      for (int i = 0; i < segment.pointCount(); ++i) {
        const pf::Point p = segment.points[static_cast<std::size_t>(i)];
        area += previous.x * p.y - p.x * previous.y;
        previous = p;
      }
    }
    area += previous.x * start.y - start.x * previous.y;
    return area;
  }

  void addTo(pf::Path& path, bool reversed) const
  {
    if (!reversed) {
      path.moveTo(start);
      for (const pf::PathElement& segment : segments) {
        switch (segment.type) {
        case pf::PathElementType::LineTo:
          path.lineTo(segment.points[0]);
          break;
        case pf::PathElementType::QuadCurveTo:
          path.quadCurveTo(segment.points[0], segment.points[1]);
          break;
        case pf::PathElementType::CurveTo:
          path.curveTo(segment.points[0], segment.points[1], segment.points[2]);
          break;
        default:
          break;
        }
      }
    } else {
      // Reversed, the subpath starts at its last end point. Each segment runs back to the previous
      // segment's end, or to the start for the first one. A cubic's two control points swap
      // places, while a quadratic keeps its single control point.
      path.moveTo(segments.empty() ? start : segments.back().endPoint());
      for (std::size_t k = segments.size(); k-- > 0;) {
        const pf::PathElement& segment = segments[k];
        const pf::Point to = k == 0 ? start : segments[k - 1].endPoint();
        switch (segment.type) {
        case pf::PathElementType::LineTo:
          path.lineTo(to);
          break;
        case pf::PathElementType::QuadCurveTo:
          path.quadCurveTo(segment.points[0], to);
          break;
        case pf::PathElementType::CurveTo:
          path.curveTo(segment.points[1], segment.points[0], to);
          break;
        default:
          break;
        }
      }
    }
    if (closed) {
      path.closeSubpath();
    }
  }
};

std::vector<Subpath> subpathsOf(const pf::Path& path)
{
  // Elements before the first MoveTo are dropped. A segment after a close without a new move joins
  // the closed subpath's segments.
  std::vector<Subpath> subpaths;
  for (const pf::PathElementView element : path.elements()) {
    switch (element.type) {
    case pf::PathElementType::MoveTo:
      subpaths.push_back({element.points[0], {}, false});
      break;
    case pf::PathElementType::CloseSubpath:
      if (!subpaths.empty()) {
        subpaths.back().closed = true;
      }
      break;
    default:
      if (!subpaths.empty()) {
        subpaths.back().segments.push_back(element);
      }
      break;
    }
  }
  return subpaths;
}

}  // namespace

pf::Path VectorParserSupport::svgOrientedForUnion(const pf::Path& shape, bool evenOdd)
{
  const std::vector<Subpath> subpaths = subpathsOf(shape);
  std::vector<bool> reversed(subpaths.size(), false);
  // The nesting test does a containment check per pair of subpaths, so it runs only for even-odd
  // shapes with 2 to kMaxOrientedSubpaths subpaths.
  if (evenOdd && subpaths.size() > 1 && subpaths.size() <= kMaxOrientedSubpaths) {
    std::vector<pf::Path> alone(subpaths.size());
    for (std::size_t i = 0; i < subpaths.size(); ++i) {
      subpaths[i].addTo(alone[i], false);
    }
    for (std::size_t i = 0; i < subpaths.size(); ++i) {
      std::size_t around = 0;
      for (std::size_t j = 0; j < subpaths.size(); ++j) {
        // The depth of a subpath is the number of other subpaths whose own even-odd fill contains
        // its start point. Only the start point is tested.
        around += j != i && alone[j].contains(subpaths[i].start, pf::FillRule::EvenOdd) ? 1 : 0;
      }
      const bool hole = around % 2 == 1;
      // Odd depth marks a hole. Outer subpaths are made to wind positively and holes negatively,
      // so the non-zero rule leaves nested holes empty as even-odd did.
      reversed[i] = (subpaths[i].signedArea() < 0.0) != hole;
    }
  } else {
    double area = 0.0;
    for (const Subpath& subpath : subpaths) {
      area += subpath.signedArea();
    }
    // Otherwise relative directions are kept, since the non-zero result depends on them, and all
    // subpaths flip together when their total area is negative.
    std::fill(reversed.begin(), reversed.end(), area < 0.0);
  }
  if (std::none_of(reversed.begin(), reversed.end(), [](bool turn) { return turn; })) {
    // When nothing needs turning, the shape is returned as given, without being rebuilt.
    return shape;
  }
  pf::Path oriented;
  oriented.reserve(shape.elementCount(), shape.elementCount() * 3);
  for (std::size_t i = 0; i < subpaths.size(); ++i) {
    subpaths[i].addTo(oriented, reversed[i]);
  }
  return oriented;
}

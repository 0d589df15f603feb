#include "Shared/VectorParser/VectorParserEPSReader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/Numbers.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/VectorParser/VectorParserEPSOperators.h"
#include "Shared/VectorParser/VectorParserStroke.h"
#include "Shared/VectorParser/VectorParserSupport.h"
#include "Shared/VectorParser/VectorParserText.h"

namespace {

using Text = VectorParserText;


double rounded(double value)
{
  return VectorParserSupport::roundToDecimals(4, value);
}

// Every operator and alias ends a line: "0 0 m 10 0 l" becomes "0 0 m" and "10 0 l".
std::string splitAfterOperators(std::string body, const VectorParserEPSOperators& table)
{
  std::unordered_set<std::string_view> names;
  std::set<std::size_t> lengths;
  bool lastCharacters[256] = {};  // a quick filter: most blanks follow numbers
  for (const auto& [name, alias] : table.aliases()) {
    for (const std::string* word : {&name, &alias}) {
      if (!word->empty()) {
        names.insert(*word);
        lengths.insert(word->size());
        lastCharacters[static_cast<unsigned char>(word->back())] = true;
      }
    }
  }
  for (std::size_t i = 1; i < body.size(); ++i) {
    if (body[i] != ' ' || !lastCharacters[static_cast<unsigned char>(body[i - 1])]) {
      continue;
    }
    for (std::size_t length : lengths) {
      if (length > i) {
        break;
      }
      if (names.contains(std::string_view(body).substr(i - length, length))) {
        body[i] = '\n';
        break;
      }
    }
  }
  return body;
}

struct GraphicsState {
  double tx = 0.0;
  double ty = 0.0;
  double sx = 1.0;
  double sy = 1.0;
  bool turned = false;  // a matrix that rotates or shears, which the reader does not follow
  VectorParserStroke::Dashes dashes{{}, 0.0};  // in the drawing's own coordinates, as "setdash" gave them
};

// "[on off ...] offset setdash": the lengths between the brackets and the number after them;
// solid when the line holds no brackets.
VectorParserStroke::Dashes dashesOf(std::string_view line)
{
  VectorParserStroke::Dashes dashes{{}, 0.0};
  const std::size_t open = line.find('[');
  const std::size_t close = line.find(']', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || close == std::string_view::npos) {
    return dashes;
  }
  for (const std::string_view piece : Text::splitAtBlanks(line.substr(open + 1, close - open - 1))) {
    dashes.lengths.push_back(Text::leadingDouble(piece));
  }
  const std::vector<std::string_view> rest = Text::splitAtBlanks(line.substr(close + 1));
  dashes.offset = rest.size() >= 2 ? Text::leadingDouble(rest.front()) : 0.0;
  return dashes;
}

bool holdsWithin(const pf::Path& outer, const pf::Path& inner);

class EPSReading {
public:
  // `page`: the header's bounding box, which sets how closely strokes follow curves.
  EPSReading(const VectorParserEPSOperators& table, bool letterOperators, std::optional<pf::Rect> page)
      : table_(table), letterOperators_(letterOperators), page_(page)
  {
  }

  void readLine(std::string_view line);
  VectorParserPaths finish();
  // Whether a limit of the budget stopped the reading; the reason a user reads, empty otherwise.
  bool stopped() const { return stopped_; }
  const std::string& reason() const { return reason_; }

private:
  bool is(std::string_view name) const { return table_.matches(operator_, name); }
  double operand(std::size_t index) const
  {
    return index < pieces_.size() ? Text::leadingDouble(pieces_[index]) : 0.0;
  }
  pf::Point mapped(std::size_t xIndex, std::size_t yIndex) const
  {
    return {rounded(state_.tx + state_.sx * operand(xIndex)), rounded(state_.ty + state_.sy * operand(yIndex))};
  }
  pf::Path& subpath()
  {
    if (!subpath_) {
      subpath_.emplace();
    }
    return *subpath_;
  }
  // A segment needs a start; without one it starts where the segment's first point lies.
  void ensureStart(pf::Point p)
  {
    if (!subpath().currentPoint()) {
      subpath().moveTo(p);
    }
  }
  bool enough(std::size_t pieces) const
  {
    if (pieces_.size() >= pieces) {
      return true;
    }
    tooFew();
    return false;
  }
  void tooFew() const { FeedbackManager::log("WARNING: Badly formatted EPS data, too few components on line '%@'", line_); }
  // Counts `elements` path elements built, copied or compared against the budget; false (and
  // the reading stopped, logged once) when the budget is spent.
  bool charge(std::size_t elements);
  // Whether the outline has room for `elements` more path elements; stops the reading when not.
  bool roomFor(std::size_t elements);
  void stop(std::string reason);
  void fill(bool evenOdd);
  // A smooth shading paints the clip it is drawn in: Cairo writes a gradient fill as the shape's
  // clip, then "shfill".
  void shade();
  void stroke();
  // Notes where a filled shape (by its rule) or a stroke's outline starts in the main path.
  void addPiece(std::size_t start, bool isStroke, bool evenOdd) { added_.push_back({start, isStroke, evenOdd}); }
  // The main path as the union of its pieces under the non-zero rule: each filled shape turned to
  // add the area its own rule fills, the stroke outlines as they are.
  void unionUnderNonZero();
  // "x y w h re": a closed rectangle sub-path, one drawing.
  void addRectangle();

  const VectorParserEPSOperators& table_;
  const bool letterOperators_;
  const std::optional<pf::Rect> page_;
  std::string_view line_;
  std::vector<std::string_view> pieces_;
  std::string_view operator_;

  VectorParserPathStruct record_;
  pf::Path mainPath_;
  std::optional<pf::Path> subpath_;
  std::optional<pf::Path> pendingClip_;
  bool pendingClipEvenOdd_ = false;
  GraphicsState state_;
  GraphicsState saved_;
  std::vector<GraphicsState> stack_;  // "q" / gsave nesting
  VectorParserRGB color_{0.0, 0.0, 0.0};
  double lineWidth_ = 1.0;
  pf::LineCap lineCap_ = pf::LineCap::Butt;
  pf::LineJoin lineJoin_ = pf::LineJoin::Miter;
  double miterLimit_ = 10.0;
  // What the main path holds, piece by piece: where each starts, whether it is a stroke's outline
  // (else a filled shape), and the fill's rule.
  struct Piece {
    std::size_t start;
    bool isStroke;
    bool evenOdd;
  };
  std::vector<Piece> added_;
  bool anyStroke_ = false;
  long drawingCount_ = 0;
  std::size_t work_ = 0;
  bool stopped_ = false;
  std::string reason_;
};

void EPSReading::stop(std::string reason)
{
  stopped_ = true;
  FeedbackManager::log("Warning, EPS path reader: %@", reason);
  reason_ = std::move(reason);
}

bool EPSReading::charge(std::size_t elements)
{
  work_ += elements;
  if (work_ <= pf::limits::kEpsOutlineWork) {
    return true;
  }
  stop("this EPS file makes the outline reader build, copy and compare more than " +
       pf::groupedThousands(pf::limits::kEpsOutlineWork) + " path segments; the outline stops there");
  return false;
}

bool EPSReading::roomFor(std::size_t elements)
{
  if (mainPath_.elementCount() + elements <= pf::limits::kOutlineSegments) {
    return charge(elements);
  }
  stop("this EPS file draws more than " + pf::groupedThousands(pf::limits::kOutlineSegments) +
       " path segments; the outline stops there");
  return false;
}

void EPSReading::readLine(std::string_view line)
{
  line_ = line;
  pieces_ = Text::splitAtBlanks(line);
  if (pieces_.empty()) {
    return;
  }
  operator_ = pieces_.back();

  if (is("scale") && enough(3)) {
    state_.sx *= operand(0);
    state_.sy *= operand(1);
  }
  if (is("setlinecap") && enough(2)) {
    const double cap = operand(0);
    lineCap_ = cap == 1.0 ? pf::LineCap::Round : cap == 2.0 ? pf::LineCap::Square : pf::LineCap::Butt;
  }
  if (is("setlinejoin") && enough(2)) {
    const double join = operand(0);
    lineJoin_ = join == 1.0 ? pf::LineJoin::Round : join == 2.0 ? pf::LineJoin::Bevel : pf::LineJoin::Miter;
  }
  if (is("setmiterlimit") && enough(2)) {
    if (const double limit = operand(0); std::isfinite(limit) && limit >= 1.0) {
      miterLimit_ = limit;
    }
  }
  if (is("setlinewidth")) {
    // A width no double holds leaves the one before.
    if (const double width = rounded(operand(0)); std::isfinite(width)) {
      lineWidth_ = width;
    }
  }
  if (is("setdash")) {
    state_.dashes = dashesOf(line_);
  }
  if (is("setrgbcolor") && enough(3)) {
    color_ = {rounded(operand(0)), rounded(operand(1)), rounded(operand(2))};
  }
  if (is("setcmykcolor")) {
    if (pieces_.size() == 5) {
      const double k = operand(3);
      color_ = {rounded((1.0 - operand(0)) * (1.0 - k)), rounded((1.0 - operand(1)) * (1.0 - k)),
                rounded((1.0 - operand(2)) * (1.0 - k))};
    } else {
      tooFew();
    }
  }
  if (is("setcolor")) {
    if (pieces_.size() == 5) {
      const double k = operand(3);
      color_ = {rounded((1.0 - operand(0)) * (1.0 - k)), rounded((1.0 - operand(1)) * (1.0 - k)),
                rounded((1.0 - operand(2)) * (1.0 - k))};
    } else if (pieces_.size() == 4) {
      color_ = {rounded(operand(0)), rounded(operand(1)), rounded(operand(2))};
    } else {
      tooFew();
    }
  }
  if (is("setgray") && enough(2)) {
    const double gray = rounded(operand(0));
    color_ = {gray, gray, gray};
  }
  if (is("moveto")) {
    subpath();
    if (enough(3) && charge(1)) {
      subpath().moveTo(mapped(0, 1));
      ++drawingCount_;
    }
  }
  if (is("lineto") || (letterOperators_ && operator_ == "L")) {
    subpath();
    if (enough(3) && charge(1)) {
      const pf::Point p = mapped(0, 1);
      ensureStart(p);
      subpath().lineTo(p);
      ++drawingCount_;
    }
  }
  if (is("curveto") || (letterOperators_ && operator_ == "C")) {
    subpath();
    if (enough(6) && charge(1)) {
      const pf::Point c1 = mapped(0, 1);
      ensureStart(c1);
      subpath().curveTo(c1, mapped(2, 3), mapped(4, 5));
      ++drawingCount_;
    }
  }
  if (letterOperators_ && (operator_ == "Y" || operator_ == "v" || operator_ == "y" || operator_ == "V")) {
    subpath();
    if (enough(4) && charge(1)) {
      const pf::Point c1 = mapped(0, 1);
      const pf::Point end = mapped(2, 3);
      ensureStart(c1);
      subpath().curveTo(c1, end, end);
      ++drawingCount_;
    }
  }
  if (is("re")) {
    subpath();
    if (enough(5) && charge(5)) {
      addRectangle();
    }
  }
  if (operator_ == "rectfill" && enough(5) && charge(5)) {
    // Cairo fills a rectangle that covers its clip this way: the rectangle, filled.
    subpath_.emplace();
    addRectangle();
    fill(false);
  }
  if (operator_ == "CM") {
    state_ = saved_;
  }
  if (operator_ == "cm" && enough(7)) {
    // The translation and scale of the matrix, concatenated with the current ones.
    saved_ = state_;
    state_.tx += state_.sx * operand(4);
    state_.ty += state_.sy * operand(5);
    state_.sx *= operand(0);
    state_.sy *= operand(3);
    state_.turned = state_.turned || operand(1) != 0.0 || operand(2) != 0.0;
  }
  if (is("gsave")) {
    if (stack_.size() < VectorParserEPSReader::kMaxStateDepth) {
      stack_.push_back(state_);
    }
  }
  if (operator_ == "Q" || is("grestore")) {
    if (stack_.empty()) {
      state_ = GraphicsState();
    } else {
      state_ = stack_.back();
      stack_.pop_back();
    }
  }
  if (is("closepath") && subpath_) {
    subpath_->closeSubpath();
  }
  if (operator_ == "clp_npth") {
    subpath_.reset();
  }
  if (is("newpath")) {
    subpath_.emplace();
  }
  if (is("clip newpath") || is("eoclip newpath")) {
    if (subpath_) {
      pendingClip_ = std::move(subpath_);
      pendingClipEvenOdd_ = is("eoclip newpath");
    }
    subpath_.emplace();
  } else if (is("clip") || is("eoclip")) {
    // Cairo writes "W n": the clip, then a separate newpath. A convex polygon clipped after a clip
    // that lies inside it leaves that clip as it is (Cairo clips a shading to its box that way),
    // and so does a clip under a turning matrix, which would be misplaced.
    const bool keepsEarlier = subpath_ && pendingClip_ &&
                              (state_.turned || (charge(pendingClip_->elementCount()) &&
                                                 holdsWithin(*subpath_, *pendingClip_)));
    if (subpath_ && charge(subpath_->elementCount()) && !keepsEarlier) {
      // The same path clipped by both rules leaves the even-odd area (it lies within the other).
      const bool sameAgain = pendingClip_ && *pendingClip_ == *subpath_;
      pendingClipEvenOdd_ = is("eoclip") || (sameAgain && pendingClipEvenOdd_);
      pendingClip_ = subpath_;
    }
  }
  if (is("fill") || is("eofill")) {
    fill(is("eofill"));
  }
  if (operator_ == "shfill" || (letterOperators_ && operator_ == "sh")) {
    shade();
  }
  if (is("stroke")) {
    stroke();
  }
}

// Whether `outer` is one convex polygon whose area holds all of `inner` (every control point
// of it, and so its curves, which keep within their control points' hull): Cairo clips a
// shading to its box, which may be turned, after the shape's own clip.
bool holdsWithin(const pf::Path& outer, const pf::Path& inner)
{
  const std::optional<pf::Rect> box = outer.controlPointBounds();
  const std::optional<pf::Rect> innerBox = inner.controlPointBounds();
  if (!box || !innerBox || outer.elementCount() > 8) {
    return false;
  }
  std::vector<pf::Point> corners;
  int moves = 0;
  const std::size_t elementCount = outer.elementCount();
  std::size_t index = 0;
  for (const pf::PathElement element : outer.elements()) {
    // Cairo ends a closed sub-path with a move back to its start, which adds no area.
    if (++index == elementCount && element.type == pf::PathElementType::MoveTo && moves == 1) {
      break;
    }
    if (element.type == pf::PathElementType::MoveTo) {
      ++moves;
    } else if (element.type != pf::PathElementType::LineTo && element.type != pf::PathElementType::CloseSubpath) {
      return false;
    }
    if (element.pointCount() > 0 && (corners.empty() || corners.back() != element.points[0])) {
      corners.push_back(element.points[0]);
    }
  }
  if (corners.size() > 1 && corners.front() == corners.back()) {
    corners.pop_back();
  }
  if (moves != 1 || corners.size() < 3) {
    return false;
  }
  // Convex: every turn the same way. Then a point is inside when it lies on the inner side of
  // every edge (on an edge counts as inside: a clip's box meets its shape's extremes).
  double turn = 0.0;
  const std::size_t count = corners.size();
  const auto cross = [&](std::size_t i, pf::Point p) {
    const pf::Point a = corners[i];
    const pf::Point b = corners[(i + 1) % count];
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const double c = cross(i, corners[(i + 2) % count]);
    if (c == 0.0) {
      continue;
    }
    if (turn != 0.0 && (c > 0.0) != (turn > 0.0)) {
      return false;
    }
    turn = c;
  }
  if (turn == 0.0) {
    return false;
  }
  // The reader rounds coordinates to 4 decimals: a box that meets its shape may miss it by that.
  const double tolerance = 1e-3 + 1e-6 * std::max(box->width(), box->height());
  for (const pf::PathElement element : inner.elements()) {
    for (int k = 0; k < element.pointCount(); ++k) {
      const pf::Point p = element.points[static_cast<std::size_t>(k)];
      for (std::size_t i = 0; i < count; ++i) {
        const pf::Point a = corners[i];
        const pf::Point b = corners[(i + 1) % count];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (length > 0.0 && (turn > 0.0 ? cross(i, p) : -cross(i, p)) < -tolerance * length) {
          return false;
        }
      }
    }
  }
  return true;
}

void EPSReading::addRectangle()
{
  const double x = operand(0);
  const double y = operand(1);
  const double w = operand(2);
  const double h = operand(3);
  const auto map = [this](double px, double py) {
    return pf::Point{rounded(state_.tx + state_.sx * px), rounded(state_.ty + state_.sy * py)};
  };
  subpath().moveTo(map(x, y)).lineTo(map(x + w, y)).lineTo(map(x + w, y + h)).lineTo(map(x, y + h)).closeSubpath();
  ++drawingCount_;
}

void EPSReading::fill(bool evenOdd)
{
  if (pendingClip_ && subpath_) {
    const auto subpathBox = subpath_->bounds();
    const auto clipBox = pendingClip_->bounds();
    const bool clipInside = subpathBox && clipBox && subpathBox->contains(*clipBox);
    pf::Path& added = clipInside ? *pendingClip_ : *subpath_;
    if (!charge(subpath_->elementCount() + pendingClip_->elementCount()) || !roomFor(added.elementCount())) {
      return;
    }
    addPiece(mainPath_.elementCount(), false, evenOdd);
    mainPath_.addPath(added);
    pendingClip_.reset();
  } else if (subpath_) {
    if (!roomFor(subpath_->elementCount())) {
      return;
    }
    record_.evenOdd = evenOdd;
    addPiece(mainPath_.elementCount(), false, evenOdd);
    mainPath_.addPath(*subpath_);
  }
  subpath_.reset();
  record_.fill = true;
  record_.fillRGB = color_;
}

void EPSReading::shade()
{
  if (!pendingClip_ || pendingClip_->isEmpty()) {
    return;
  }
  if (!roomFor(pendingClip_->elementCount())) {
    return;
  }
  record_.evenOdd = pendingClipEvenOdd_;
  addPiece(mainPath_.elementCount(), false, pendingClipEvenOdd_);
  mainPath_.addPath(*pendingClip_);
  pendingClip_.reset();
  record_.fill = true;
}

void EPSReading::stroke()
{
  if (!subpath_) {
    return;
  }
  if (!charge(subpath_->elementCount())) {
    return;
  }
  // The stroke's area, made where the drawing's own coordinates are (the line width is theirs)
  // and mapped by the scale and translation that placed the sub-path's points.
  if (state_.sx != 0.0 && state_.sy != 0.0) {
    const pf::AffineTransform placing(state_.sx, 0.0, 0.0, state_.sy, state_.tx, state_.ty);
    const pf::AffineTransform unplacing(1.0 / state_.sx, 0.0, 0.0, 1.0 / state_.sy, -state_.tx / state_.sx,
                                        -state_.ty / state_.sy);
    const pf::StrokeStyle style{lineWidth_, lineCap_, lineJoin_, miterLimit_};
    double tolerance = 0.0;
    if (const std::optional<pf::Rect> extent = page_ ? page_ : subpath_->controlPointBounds()) {
      tolerance = std::max(extent->width(), extent->height()) / VectorParserStroke::kTolerancePerPage;
    }
    const std::size_t room = pf::limits::kOutlineSegments - mainPath_.elementCount();
    const std::optional<pf::Path> outline =
        VectorParserStroke::outline(subpath_->transformed(unplacing), style, placing, tolerance, room,
                                    state_.dashes);
    if (!outline) {
      roomFor(room + 1);  // more than the room left: stops the reading with its reason
      return;
    }
    if (!outline->isEmpty()) {
      if (!roomFor(outline->elementCount())) {
        return;
      }
      addPiece(mainPath_.elementCount(), true, false);
      mainPath_.addPath(*outline);
      anyStroke_ = true;
    }
  }
  subpath_.reset();
  record_.stroke = true;
  record_.strokeRGB = color_;
  record_.strokeWidth = lineWidth_;
}

void EPSReading::unionUnderNonZero()
{
  pf::Path unioned;
  unioned.reserve(mainPath_.elementCount(), mainPath_.elementCount() * 3);
  for (std::size_t i = 0; i < added_.size(); ++i) {
    const Piece& piece = added_[i];
    const std::size_t end = i + 1 < added_.size() ? added_[i + 1].start : mainPath_.elementCount();
    pf::Path part;
    part.addSubpaths(mainPath_, piece.start, end);
    unioned.addPath(piece.isStroke ? part : VectorParserSupport::svgOrientedForUnion(part, piece.evenOdd));
  }
  mainPath_ = std::move(unioned);
  record_.evenOdd = false;
}

VectorParserPaths EPSReading::finish()
{
  const std::optional<pf::Rect>& page = page_;
  VectorParserPaths result;
  if (drawingCount_ < 1) {
    FeedbackManager::log("ERROR, no points found in EPS data");
    return result;
  }
  if (!mainPath_.isFinite()) {
    FeedbackManager::log("ERROR creating path from EPS data, coordinates out of range");
    return result;
  }
  // Shapes filled one after another each paint their own inside, where they overlap too: merged
  // into one path, two of them that wind opposite ways (or any two under the even-odd rule) would
  // cut holes in each other instead. A stroke's pieces overlap the same way. Only the non-zero rule
  // fills such pieces as their union, each filled shape turned first to add what its own rule fills.
  if (added_.size() > 1 || anyStroke_) {
    unionUnderNonZero();
  }
  const std::optional<pf::Rect> box = mainPath_.bounds();
  if (!box || !VectorParserSupport::pathHasSegments(mainPath_)) {
    // Nothing filled or stroked, or only lone moves: nothing to draw.
    return result;
  }
  const pf::AffineTransform centring =
      pf::AffineTransform::translation(-box->minX() - box->width() / 2.0, -box->minY() - box->height() / 2.0);
  mainPath_.transform(centring);
  if (!mainPath_.isFinite()) {
    FeedbackManager::log("ERROR creating path from EPS data, coordinates out of range");
    return result;
  }
  if (page) {
    if (const pf::Rect placed = centring.apply(*page); placed.isFinite()) {
      record_.page = placed;
    }
  }
  record_.path = std::move(mainPath_);
  result.push_back(std::move(record_));
  return result;
}

bool declaresLetterOperators(std::string_view text)
{
  return text.find("%!PS-Adobe-3.0 EPSF-3.0") != std::string_view::npos;
}

}  // namespace

std::string VectorParserEPSReader::unfollowedOperator(std::string_view text)
{
  const std::optional<std::string_view> body = VectorParserEPSOperators::bodyOf(text);
  if (!body) {
    return {};
  }
  return VectorParserEPSOperators::fromProlog(text).unfollowedWord(*body, declaresLetterOperators(text));
}

std::optional<VectorParserPaths> VectorParserEPSReader::parserPathsFromEPSString(std::string_view text,
                                                                                std::string* reason)
{
  if (reason != nullptr) {
    reason->clear();
  }
  const VectorParserEPSOperators table = VectorParserEPSOperators::fromProlog(text);
  const std::optional<std::string_view> body = VectorParserEPSOperators::bodyOf(text);
  if (!body) {
    FeedbackManager::log("ERROR creating path from EPS data, could not find the vector data in the EPS file");
    return VectorParserPaths();
  }
  std::string joined(*body);
  Text::replaceAll(joined, "\n ", " ");
  Text::replaceAll(joined, " \n", " ");
  Text::replaceAll(joined, "\r ", " ");
  Text::replaceAll(joined, " \r", " ");
  joined = splitAfterOperators(std::move(joined), table);

  EPSReading reading(table, declaresLetterOperators(text),
                     VectorParserEPSOperators::boundingBoxOf(
                         text.substr(0, static_cast<std::size_t>(body->data() - text.data()))));
  std::size_t start = 0;
  while (start < joined.size() && !reading.stopped()) {
    std::size_t end = joined.find_first_of("\n\r", start);
    if (end == std::string::npos) {
      end = joined.size();
    }
    std::string_view line = std::string_view(joined).substr(start, end - start);
    start = end + 1;
    while (line.size() >= 3 && line.front() == ' ') {
      line.remove_prefix(1);
    }
    if (!line.empty()) {
      reading.readLine(line);
    }
  }
  VectorParserPaths paths = reading.finish();
  if (reason != nullptr) {
    *reason = reading.reason();
  }
  return paths;
}

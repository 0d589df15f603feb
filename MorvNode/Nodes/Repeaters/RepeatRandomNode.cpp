/*
 * Scatters copies of the input at random offsets inside a rectangle or a disc and returns them as
 * a group, optionally keeping a minimum distance between the copies' positions. repeat sets up a
 * generation: the attempt budget, the position buckets and the optional original. It then hands
 * each repetition to placeNewElement, which draws candidates from seeds derived from the
 * repetition index until one clears the spacing or the attempts run out. PlacedPositions holds the
 * state shared by those calls, and is reset at the start and end of each generation. Repetitions
 * that find no place are left out, which can raise a warning reported through checkWarnings.
 */
#include "MorvNode/Nodes/Repeaters/RepeatRandomNode.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Platform/Format.h"
#include "Platform/Numbers.h"

namespace {

// Seed arithmetic wraps like two's-complement 64-bit integers (seeds may be any number).
long long wrapping(std::uint64_t value)
{
  // The conversion keeps the low 64 bits, so products that overflow wrap around.
  return static_cast<long long>(value);
}

// Adds a step of -1, 0 or 1 without overflow: at the largest or lowest long long the value stays
// put, and isClear recognises that as a repeated cell.
long long saturatingStep(long long value, int step)
{
  if (step > 0 && value == std::numeric_limits<long long>::max()) {
    return value;
  }
  if (step < 0 && value == std::numeric_limits<long long>::lowest()) {
    return value;
  }
  return value + step;
}

}  // namespace

// ---- Placed positions ----

void RepeatRandomNode::PlacedPositions::reset(double cellSize)
{
  // A non-finite or non-positive size becomes 0, which cellOf treats as one cell holding
  // everything, so isClear then compares against every position.
  cellSize_ = std::isfinite(cellSize) && cellSize > 0 ? cellSize : 0.0;
  cells_.clear();
  all_.clear();
}

void RepeatRandomNode::PlacedPositions::growCellsTo(double spacing)
{
  // Cells only ever grow. A smaller, equal, NaN or infinite spacing keeps the current cells; a
  // spacing no larger than the cell size still finds every near neighbour in the 3 x 3 block.
  if (!(spacing > cellSize_) || !std::isfinite(spacing)) {
    return;
  }
  // The flat list is moved out before reset clears it, then every position is bucketed again under
  // the new cell size.
  std::vector<pf::Point> positions = std::move(all_);
  reset(spacing);
  for (const pf::Point& position : positions) {
    add(position);
  }
}

std::size_t RepeatRandomNode::PlacedPositions::CellHash::operator()(const Cell& cell) const
{
  // Working on unsigned copies lets the multiplication and shifts wrap without signed overflow;
  // negative cells become large unsigned values.
  const auto x = static_cast<std::uint64_t>(cell.x);
  const auto y = static_cast<std::uint64_t>(cell.y);
  return static_cast<std::size_t>(x * 0x9E3779B97F4A7C15ULL ^ (y + 0x632BE59BD9B4E019ULL + (x << 6) + (x >> 2)));
}

RepeatRandomNode::PlacedPositions::Cell RepeatRandomNode::PlacedPositions::cellOf(pf::Point position) const
{
  // floor, rather than truncation, keeps negative positions in their own cells: with cell size 10,
  // (-3, 25) lands in cell (-1, 2), not (0, 2).
  if (cellSize_ == 0) {
    return {0, 0};
  }
  return {pf::saturatingCast<long long>(std::floor(position.x / cellSize_)),
          pf::saturatingCast<long long>(std::floor(position.y / cellSize_))};
}

void RepeatRandomNode::PlacedPositions::add(pf::Point position)
{
  // Each position is stored twice: in its cell for distance checks, and in the flat list for
  // rebucketing and for empty.
  cells_[cellOf(position)].push_back(position);
  all_.push_back(position);
}

bool RepeatRandomNode::PlacedPositions::isClear(pf::Point candidate, double spacing) const
{
  // A NaN or infinite candidate is never accepted.
  if (!std::isfinite(candidate.x) || !std::isfinite(candidate.y)) {
    return false;
  }
  // Every position nearer than the spacing lies in one of the 3 x 3 cells around the
  // candidate's, since no cell is smaller than the spacing.
  const Cell centre = cellOf(candidate);
  for (int i = -1; i <= 1; ++i) {
    for (int j = -1; j <= 1; ++j) {
      const Cell cell{saturatingStep(centre.x, i), saturatingStep(centre.y, j)};
      // Saturated neighbours repeat a cell already looked at.
      if ((i != 0 && cell.x == centre.x) || (j != 0 && cell.y == centre.y)) {
        continue;
      }
      const auto found = cells_.find(cell);
      if (found == cells_.end()) {
        continue;
      }
      for (const pf::Point& placed : found->second) {
        const double dx = candidate.x - placed.x;
        const double dy = candidate.y - placed.y;
        // Comparing squared distances avoids a square root, and the strict less-than lets a
        // candidate exactly at the spacing pass. With spacing 10, placed (0,0) and candidate
        // (6,8), the squared distance is 100, which is not below 100, so the candidate is clear.
        if (dx * dx + dy * dy < spacing * spacing) {
          return false;
        }
      }
    }
  }
  return true;
}

// ---- The node ----

RepeatRandomNode::RepeatRandomNode()
{
  setHasNodeIndexes(true);
  setHasRandomGraphicsOutput(true);
  initNodeRandomSeedParameters();
  addDynamicElementsParameter();
}

const MVNodeClass& RepeatRandomNode::nodeClassInfo()
{
  static const MVNodeClass nodeClass = [] {
    MVNodeClass info = RepeaterNode::nodeClassInfo();
    info.className = "RepeatRandomNode";
    info.displayName = "Random";
    info.toolTipText = "Repeats the connected elements placing a copies at random within the specified offset range";
    info.descriptionText =
        "This node repeats the input Graphics element at random within the range of position values defined and "
        "then outputs a group containing the repeated elements. If you want an option where the elements are more "
        "evenly distributed you can try using a Repeat Grid node followed by a Group Randomize node to make the "
        "elements a little more random.";
    info.iconName = "node_icon_repeat_random.png";
    info.create = [] { return std::make_unique<RepeatRandomNode>(); };
    return info;
  }();
  return nodeClass;
}

void RepeatRandomNode::initNodeParameters()
{
  // Without a controller the area keeps its default of 200 by 200.
  RepeaterNode::initNodeParameters();
  if (nodeController() != nullptr) {
    const pf::Size artboard = nodeController()->artboardSize();
    area_.setValueX(artboard.width, artboard.height);
  }
}

void RepeatRandomNode::updateLinkedParameters()
{
  RepeaterNode::updateLinkedParameters();
  // The radial type uses only the radius. The rectangular type shows the area unless it comes from
  // the artboard, in which case this node becomes the area's value source.
  if (areaType_.index() == kRadial) {
    area_.setLayoutHidden(true);
    useArtboardSize_.setLayoutHidden(true);
    radius_.setLayoutHidden(false);
  } else {
    const bool artboard = useArtboardSize_.value();
    area_.setLayoutHidden(artboard);
    area_.setValueSource(artboard ? this : nullptr);
    useArtboardSize_.setLayoutHidden(false);
    radius_.setLayoutHidden(true);
  }
}

void RepeatRandomNode::artboardSizeChanged()
{
  RepeaterNode::artboardSizeChanged();
  // Asks the area to take its value again, so the new artboard size reaches it.
  if (useArtboardSize_.value()) {
    area_.inputChanged();
  }
}

double RepeatRandomNode::valueForParameter(MVParameter* parameter, int fieldIndex, double inputValue)
{
  // Only the area's X (field 0) and Y (field 1) are replaced, and only while the toggle is on and
  // a controller exists; everything else goes to the base class.
  if (parameter == &area_ && useArtboardSize_.value() && nodeController() != nullptr &&
      (fieldIndex == 0 || fieldIndex == 1)) {
    const pf::Size artboard = nodeController()->artboardSize();
    return fieldIndex == 0 ? artboard.width : artboard.height;
  }
  return RepeaterNode::valueForParameter(parameter, fieldIndex, inputValue);
}

void RepeatRandomNode::checkWarnings()
{
  RepeaterNode::checkWarnings();
  if (placementWarningString_) {
    addWarningMessage(*placementWarningString_);
  }
}

std::shared_ptr<const MVElement> RepeatRandomNode::repeat(const std::shared_ptr<const MVElement>& input)
{
  clearCountWarning();
  const long long n = cappedCount(count_.value());
  const long long type = areaType_.index();
  const bool spacingOn = spacing_.enabled();
  // Spacing is 0 while its toggle is off, which makes every candidate acceptable.
  double spacing = spacingOn ? spacing_.value() : 0.0;
  // Cleared before the early return, so a warning from an earlier generation never outlives it.
  placementWarningString_.reset();
  // A count of 1 or less outputs the input as it is.
  if (n < 2) {
    return input;
  }
  placed_.reset(spacing);
  // One attempt budget covers the whole generation, on top of the per-repetition limit in
  // placeNewElement.
  attemptsLeft_ = pf::limits::kPlacementAttempts;

  auto group = makeGroup("Random group");
  group->reserveElements(n);
  // Repetition indexes start at 1, and keeping the original takes one of the n places. With count
  // 5 the output holds the original plus repetitions 1 to 4; without the original it holds
  // repetitions 1 to 5.
  long long first = 1;
  long long last = n;
  const std::string& id = nodeId();
  // The group's entry for this node reaches every member: each takes it here, while it is at
  // hand, rather than in a second pass over the group. The repetitions carry this node's entry
  // and the group's alone: one list for all of them.
  MVNodeHistoryChange ownHistory = MVNodeHistoryChange::replacingWith({id, id});
  MVNodeHistoryChange groupStamp = MVNodeHistoryChange::appending(id);
  if (keepOriginal_.value()) {
    if (input != nullptr) {
      // Stamped on a copy: the input is shared.
      affordableRepetitions(*input, 1);  // the first repetition, counted like the rest
      std::shared_ptr<MVElement> original = input->copy();
      original->changeNodeHistory(groupStamp);
      group->addElementWithoutRecalculatingPivot(std::move(original));
      // The original's position is recorded so that repetitions keep the spacing from it too.
      placed_.add({input->positionX(), input->positionY()});
    }
    last = n - 1;
  }
  const bool publishing = mightHaveDynamicInput();
  for (long long i = first; i <= last; ++i) {
    if (publishing) {
      publishIndex("Index", i);
    }
    std::shared_ptr<MVElement> element = repetitionOf(input, false);
    if (element == nullptr) {
      continue;
    }
    element->setElementID(newElementID());
    appendNameSuffix(*element, i);
    // Spacing is re-read only while something upstream may read "Index", since it may then change
    // from one repetition to the next.
    if (spacingOn && publishing) {
      spacing = spacing_.value();  // may follow "Index"
    }
    // An element that finds no place is dropped, leaving the group short of n.
    if (placeNewElement(*element, i, type, spacing)) {
      element->changeNodeHistory(ownHistory);
      group->addElementWithoutRecalculatingPivot(std::move(element));
    }
  }
  group->recalculateArrayPivot();
  group->setNodeHistory({id});  // the members already carry it
  endIndexSessions({"Index"});
  updateIncrementalRandomSeed();
  // Only with spacing on does a shortfall produce the warning; count 10 with 7 placed reports both
  // numbers.
  if (spacingOn && group->count() < n) {
    placementWarningString_ =
        pf::format("Failed to find %ld non-overlapping random locations, only placed %ld repetitions. Try reducing "
                   "the spacing setting or increasing the area size",
                   n, group->count());
  }
  // Placed positions matter only within one generation, so they are dropped here.
  placed_.reset(0);
  return group;
}

bool RepeatRandomNode::placeNewElement(MVElement& element, long long index, long long areaType, double spacing)
{
  double w = 0;
  double h = 0;
  double radius = 0;
  // Radial uses only the radius and rectangle only width and height; the unused values stay 0.
  if (areaType == kRadial) {
    radius = radius_.value();
  } else {
    w = area_.valueX();
    h = area_.valueY();
  }
  const long long seed = nodeRandomSeed();
  const auto i = static_cast<std::uint64_t>(index);
  // Two more seeds derived from the index keep the draws reproducible. With node seed 3 and index
  // 2, the rectangle's Y seed is 3 * 2 + 2 + 100 = 108; the radial angle seed for index 4 is 200.
  // The X draw and the radial distance use the index itself.
  const long long rectangleSecond = wrapping(static_cast<std::uint64_t>(seed) * i + i + 100);
  const long long radialFirst = wrapping(i * 50);
  // A spacing the current cells are too small for: bucket what is placed anew.
  if (spacing > 0 && !placed_.empty()) {
    placed_.growCellsTo(spacing);
  }
  // Each attempt takes one from the generation's budget. Once that is spent, this repetition and
  // every later one fail at once.
  for (int attempt = 0; attempt < kMaxPlacementAttempts; ++attempt) {
    if (attemptsLeft_ <= 0) {
      return false;
    }
    --attemptsLeft_;
    double dx = 0;
    double dy = 0;
    if (areaType == kRadial) {
      const double u = randomDoubleWithSeed(radialFirst);
      const double v = randomDoubleWithSeed(index);
      // The square root of the draw spreads points evenly over the disc's area instead of crowding
      // them at the centre: a draw of 0.25 with radius 100 puts the element 50 away.
      const double rho = std::sqrt(v) * radius;
      const double theta = 2 * std::numbers::pi * u;
      dx = rho * std::cos(theta);
      dy = rho * std::sin(theta);
    } else {
      // The rectangle extends from the element's own position toward positive X and Y by w and h.
      dx = randomDoubleWithSeed(index) * w;
      dy = randomDoubleWithSeed(rectangleSecond) * h;
    }
    const pf::Point candidate(element.positionX() + dx, element.positionY() + dy);
    // With no spacing, or nothing placed yet, the first candidate is taken. Otherwise the
    // candidate, measured from the element's current position plus the offset, must clear the
    // spacing.
    if (spacing <= 0 || placed_.empty() || placed_.isClear(candidate, spacing)) {
      element.offsetPositionX(dx, dy);
      placed_.add({element.positionX(), element.positionY()});
      return true;
    }
    // A rejected candidate advances the incremental seed before the next attempt; the per-index
    // seeds computed above stay the same.
    updateIncrementalRandomSeed();
  }
  return false;
}

std::optional<std::string> RepeatRandomNode::legacyMV2ParameterNameTranslation(const std::string& name) const
{
  // These old names get no translation.
  if (name == "Repetitions" || name == "Repetition area") {
    return std::nullopt;
  }
  // The old spacing toggle maps to Spacing with the [ENABLE] suffix.
  if (name == "Minimum spacing") {
    return std::string("Spacing[ENABLE]");
  }
  return RepeaterNode::legacyMV2ParameterNameTranslation(name);
}

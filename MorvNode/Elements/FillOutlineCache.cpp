#include "MorvNode/Elements/FillOutlineCache.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>

#include "MorvNode/Elements/PathParts.h"
#include "Platform/Cancellation.h"

namespace {

// A line by its upper and lower end (the smaller y first): an edge and its reverse cross the
// same sample rows at the same columns, only their change of the winding differs.
struct LineKey {
  std::uint64_t upperX;
  std::uint64_t upperY;
  std::uint64_t lowerX;
  std::uint64_t lowerY;
  bool operator==(const LineKey&) const = default;
};

std::uint64_t hashOf(const LineKey& key)
{
  std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
  for (const std::uint64_t word : {key.upperX, key.upperY, key.lowerX, key.lowerY}) {
    hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
    hash ^= hash >> 32;
  }
  return hash;
}

// The lines met so far, each once, with the sum of the windings they change; answers false once
// more than `most` are apart. Open addressing: a slot is a line's index plus one, 0 when free.
class LineMerger {
public:
  explicit LineMerger(std::size_t most) : most_(most), slots_(1024, 0) {}

  bool add(pf::Point from, pf::Point to)
  {
    if (from.y == to.y) {
      return true;  // level: it changes no winding
    }
    const bool down = to.y > from.y;
    const pf::Point upper = down ? from : to;
    const pf::Point lower = down ? to : from;
    const LineKey key{std::bit_cast<std::uint64_t>(upper.x), std::bit_cast<std::uint64_t>(upper.y),
                      std::bit_cast<std::uint64_t>(lower.x), std::bit_cast<std::uint64_t>(lower.y)};
    std::size_t slot = hashOf(key) & (slots_.size() - 1);
    while (slots_[slot] != 0) {
      Line& line = lines_[slots_[slot] - 1];
      if (line.key == key) {
        line.winding += down ? 1 : -1;
        return true;
      }
      slot = (slot + 1) & (slots_.size() - 1);
    }
    if (lines_.size() == most_) {
      return false;
    }
    lines_.push_back({key, upper, lower, down ? 1 : -1});
    slots_[slot] = static_cast<std::uint32_t>(lines_.size());
    if (lines_.size() * 2 > slots_.size()) {
      grow();
    }
    return true;
  }

  std::size_t linesApart() const { return lines_.size(); }

  // The lines whose edges do not cancel out, in the order they were first met, each as an edge
  // of a positive weight.
  std::vector<FillOutlineCache::WeightedLine> weightedLines() const
  {
    std::vector<FillOutlineCache::WeightedLine> lines;
    for (const Line& line : lines_) {
      if (line.winding > 0) {
        lines.push_back({line.upper, line.lower, line.winding});
      } else if (line.winding < 0) {
        lines.push_back({line.lower, line.upper, -line.winding});
      }
    }
    return lines;
  }

private:
  struct Line {
    LineKey key;
    pf::Point upper;
    pf::Point lower;
    long long winding;  // +1 for each edge running down, -1 for each running up
  };

  void grow()
  {
    std::vector<std::uint32_t>(slots_.size() * 2, 0).swap(slots_);
    for (std::size_t index = 0; index < lines_.size(); ++index) {
      std::size_t slot = hashOf(lines_[index].key) & (slots_.size() - 1);
      while (slots_[slot] != 0) {
        slot = (slot + 1) & (slots_.size() - 1);
      }
      slots_[slot] = static_cast<std::uint32_t>(index + 1);
    }
  }

  std::size_t most_;
  std::vector<std::uint32_t> slots_;  // a power of two, at most half used
  std::vector<Line> lines_;
};

}  // namespace

std::shared_ptr<const FillOutlineCache::MergedOutline> FillOutlineCache::merge(const pf::Path& path,
                                                                               const pf::AffineTransform& linear)
{
  const std::optional<pf::Rect> bounds = path.controlPointBounds();
  if (!bounds) {
    return nullptr;
  }
  // Every curve lies within its control points, so within this box: each is flattened whole.
  const pf::Rect detail = bounds->applying(linear).insetBy(-1, -1);
  if (!detail.isFinite()) {
    return nullptr;
  }
  const std::optional<std::vector<elementdrawing::PartSubpath>> subpaths =
      elementdrawing::subpathsInArea(path, linear, 0.0, detail);
  if (!subpaths) {
    return nullptr;
  }
  LineMerger merger(kMostMergedLines);
  std::size_t edges = 0;
  const auto add = [&](pf::Point from, pf::Point to) {
    ++edges;
    // Millions of lines take a good part of a second: a render called off stops here.
    if (edges % kCancelCheckLines == 0 && pf::cancellationRequested()) {
      return false;
    }
    return edges <= kMostFlattenedLines && merger.add(from, to);
  };
  for (const elementdrawing::PartSubpath& subpath : *subpaths) {
    // Closed as a fill closes it.
    const pf::Point start = linear.apply((*subpath.first).points[0]);
    pf::Point last = start;
    const bool flattened = elementdrawing::flattenSubpath(
        subpath, linear, detail,
        [&](pf::Point from, pf::Point to) {
          last = to;
          return add(from, to);
        },
        [] {});
    if (!flattened || !add(last, start)) {
      return nullptr;
    }
  }
  if (merger.linesApart() * kLeastMerging > edges) {
    return nullptr;
  }
  auto merged = std::make_shared<MergedOutline>();
  merged->lines = merger.weightedLines();
  merged->edges = edges;
  return merged;
}

std::shared_ptr<const FillOutlineCache::MergedOutline> FillOutlineCache::outline(const pf::SharedPath& path,
                                                                                 const pf::AffineTransform& linear)
{
  if (!path) {
    return nullptr;
  }
  std::shared_ptr<Entry> entry;
  {
    const std::lock_guard lock(mutex_);
    // Entries of paths that are gone go first: their keys could be another path's now.
    std::erase_if(entries_, [](const std::shared_ptr<Entry>& kept) { return kept->path.expired(); });
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const std::shared_ptr<Entry>& kept) {
      return kept->key == path.get() && kept->linear == linear;
    });
    if (found != entries_.end()) {
      entry = *found;
      entries_.erase(found);
    } else {
      entry = std::make_shared<Entry>();
      entry->path = path;
      entry->key = path.get();
      entry->linear = linear;
      if (entries_.size() >= kKeptOutlines) {
        entries_.erase(entries_.begin());
      }
    }
    entries_.push_back(entry);
  }
  std::call_once(entry->flattened, [&] {
    entry->merged = merge(*path, linear);
    entry->calledOff = entry->merged == nullptr && pf::cancellationRequested();
    flattened_.fetch_add(1);
  });
  if (entry->calledOff) {
    // What a called-off render left says nothing of the path: the next render flattens it anew.
    const std::lock_guard lock(mutex_);
    std::erase(entries_, entry);
  }
  return entry->merged;
}

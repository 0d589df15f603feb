#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/AffineTransform.h"
#include "Platform/Path.h"
#include "Platform/Point.h"

// The fill outlines of long paths that retrace themselves (an imported outline that goes round
// the same circle thousands of times), flattened once for a renderer and kept while only the
// drawing's translation changes: an animation that slides such a path, or a preview whose box is
// moved, draws each frame and each band from the same merged lines. The lines are flattened in
// device space less its translation (the transformation's linear part), and the lines that lie
// on each other (the same two points, either way round) are merged into one of a weight, their
// changes of the winding summed: CoverageSweep counts it as those edges, so the coverage is the
// same as theirs at any translation, from a fraction of the work. A path whose lines are mostly
// apart is not merged (the sweep takes its subpaths band by band, as it does without this).
//
// Thread-safe: the bands of a pass ask at once, and one flattens while the others wait for it.
// At most kKeptOutlines are kept, the most recently asked for; an entry does not keep its path
// alive, and one whose path is gone is never found again. Owned by the renderer (see
// ElementRenderer::fillOutlineCache), freed with it.
class FillOutlineCache {
public:
  // A line of the outline, in device space less the translation, and the edges it stands for:
  // each changes the winding as an edge from `from` to `to` does (the weight is at least 1).
  struct WeightedLine {
    pf::Point from;
    pf::Point to;
    long long weight;
  };
  struct MergedOutline {
    std::vector<WeightedLine> lines;
    std::size_t edges = 0;  // the lines flattened, before merging
  };

  // A path's lines are merged when its flattening gives no more than kMostFlattenedLines lines,
  // of which at most kMostMergedLines, and at most one in kLeastMerging, are apart.
  static constexpr std::size_t kMostFlattenedLines = std::size_t{1} << 23;
  static constexpr std::size_t kMostMergedLines = std::size_t{1} << 18;
  static constexpr std::size_t kLeastMerging = 4;
  static constexpr std::size_t kKeptOutlines = 4;
  // A flattening asks every this many lines whether its render was called off (see
  // pf::cancellationRequested); one called off gives nullptr and is not kept.
  static constexpr std::size_t kCancelCheckLines = 4096;

  FillOutlineCache() = default;
  FillOutlineCache(const FillOutlineCache&) = delete;
  FillOutlineCache& operator=(const FillOutlineCache&) = delete;

  // The merged outline of `path` under `linear` (a transformation without translation);
  // nullptr when it is not worth merging (see above), when a point is not finite, when the render
  // is called off, or for no
  // path.
  std::shared_ptr<const MergedOutline> outline(const pf::SharedPath& path, const pf::AffineTransform& linear);
  // The outline flattened and merged from `path`, as outline() keeps it.
  static std::shared_ptr<const MergedOutline> merge(const pf::Path& path, const pf::AffineTransform& linear);

  // The paths flattened so far (each merged or found not worth it), for tests.
  std::size_t outlinesFlattened() const { return flattened_.load(); }

private:
  struct Entry {
    std::weak_ptr<const pf::Path> path;
    const pf::Path* key = nullptr;  // the path's identity while `path` lives
    pf::AffineTransform linear;
    std::once_flag flattened;
    std::shared_ptr<const MergedOutline> merged;  // written once, under `flattened`
    bool calledOff = false;  // the flattening stopped for a render called off; written with `merged`
  };

  std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;  // guarded by mutex_; the most recent last
  std::atomic<std::size_t> flattened_ = 0;
};

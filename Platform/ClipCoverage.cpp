// Clips: kept as Cairo's paths, swept into boxes where they are dense, or kept as their coverage.
//
// On a bitmap Cairo intersects what it draws with a clip path anew for every fill, stroke and
// paint, and every band of each: a clip of tens of thousands of crossing lines (curves whose
// handles reach far off) took half a second each time. A clip that crosses each row of the
// picture more than kDenseEdgesPerRow times is swept (FillSweep, 4 x 4 samples a pixel) into the
// whole pixels it covers at least half of, which Cairo clips to as boxes, without smoothing its
// edges (clipSwept). A clip less dense but still of many lines is swept once into its coverage,
// an A8 mask (SoftClip): Cairo clips to the coverage's box, and what is drawn under it goes into a
// group bounded by what it can reach, composited through the coverage (throughSoftClip). A clip
// kept so within one kept before is kept as the product of both; the latest kSoftClipsKept are
// kept, found again by their paths (within a sixteenth of a unit), rule, box and the clip before
// them, so one clip path named by thousands of elements is swept once.
//
// On a PDF or EPS page, which writes such a clip's paths again for each drawing under it, the
// clip is kept as its paths and box: drawing written as vectors is clipped to the paths while the
// page may still write them (kMostPageClipLines, see PageBudgets.h); drawing turned into pixels,
// or any past that budget, goes through the clip's coverage at the page's fallback resolution
// (at most kMostPageCoveragePixels), made when first needed and written once. Drawing that goes
// to Cairo directly, or whose operator does not blend with what lies below (copy, clear,
// destination in), gets the clip as Cairo's paths again (hardenSoftClip).

#include "Platform/DrawingContext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <cairo.h>

#include "Platform/CairoBridge.h"
#include "Platform/Cancellation.h"
#include "Platform/Surface.h"
#include "Platform/ClipCoverage.h"
#include "Platform/FillSweep.h"
#include "Platform/Log.h"
#include "Platform/Numbers.h"
#include "Platform/PageBudgets.h"

namespace pf::detail {

bool blendsWithBelow(cairo_operator_t op)
{
  return op != CAIRO_OPERATOR_SOURCE && op != CAIRO_OPERATOR_CLEAR && op != CAIRO_OPERATOR_DEST_IN;
}

void clipToSurfaceBox(cairo_t* cr, const Rect& box, bool keepPath)
{
  std::unique_ptr<cairo_path_t, PathDeleter> current(keepPath ? cairo_copy_path(cr) : nullptr);
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, box.minX(), box.minY(), box.width(), box.height());
  cairo_clip(cr);
  cairo_set_matrix(cr, &matrix);
  if (current && current->status == CAIRO_STATUS_SUCCESS) {
    cairo_append_path(cr, current.get());
  }
}

}  // namespace pf::detail

namespace pf {

using namespace detail;

namespace {

// The same elements, their points within a sixteenth of a unit: the paths of one clip under
// transformations that differ in their last bits (elements nested apart) land on neighbouring
// steps of Cairo's fixed point here and there. The padding of a path's headers is left out.
bool samePath(const cairo_path_t& a, const cairo_path_t& b)
{
  constexpr double kNear = 1.0 / 16.0;
  if (a.num_data != b.num_data) {
    return false;
  }
  for (int i = 0; i < a.num_data; i += a.data[i].header.length) {
    const cairo_path_data_t* x = &a.data[i];
    const cairo_path_data_t* y = &b.data[i];
    if (x->header.type != y->header.type || x->header.length != y->header.length || x->header.length < 1) {
      return false;
    }
    for (int k = 1; k < x->header.length; ++k) {
      if (!(std::abs(x[k].point.x - y[k].point.x) <= kNear && std::abs(x[k].point.y - y[k].point.y) <= kNear)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

std::shared_ptr<cairo_path_t> DrawingContext::softClipCandidate(FillRule rule, std::uint64_t& key)
{
  cairo_t* cr = context_.get();
  cairo_matrix_t matrix;
  cairo_path_t* copied = copyPathInSurfaceSpace(cr, matrix);
  if (copied == nullptr) {
    return nullptr;
  }
  cairo_set_matrix(cr, &matrix);
  std::shared_ptr<cairo_path_t> path(copied, PathDeleter());
  // The path, its rule, the clip's box it is swept over and the clip kept before it.
  const Rect box = nearDeviceBox(0.0);
  std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
  hash = mixed(hash, static_cast<std::uint64_t>(rule == FillRule::EvenOdd));
  // In whole units too: the box comes out of the transformations it was clipped under.
  for (const double value : {box.minX(), box.minY(), box.maxX(), box.maxY()}) {
    hash = mixed(hash, static_cast<std::uint64_t>(roundedSaturatingCast<long long>(std::clamp(value, -1.0e9, 1.0e9))));
  }
  hash = mixed(hash, style_.softClip ? style_.softClip->key : 0);
  // Whole units (see samePath): a point within a sixteenth of one rarely rounds apart.
  for (int i = 0; i < path->num_data && path->status == CAIRO_STATUS_SUCCESS; i += path->data[i].header.length) {
    const cairo_path_data_t* data = &path->data[i];
    hash = mixed(hash, static_cast<std::uint64_t>(data->header.type));
    for (int k = 1; k < data->header.length; ++k) {
      hash = mixed(hash, static_cast<std::uint64_t>(std::llround(data[k].point.x)));
      hash = mixed(hash, static_cast<std::uint64_t>(std::llround(data[k].point.y)));
    }
  }
  key = hash;
  return path;
}

bool DrawingContext::clipKeptBefore(const cairo_path_t& path, FillRule rule, std::uint64_t key)
{
  const cairo_fill_rule_t cairoRule = cairoFillRule(rule);
  const auto found = std::find_if(softClipsKept_.begin(), softClipsKept_.end(), [&](const auto& kept) {
    return kept->key == key && kept->parts.back().rule == cairoRule && samePath(*kept->parts.back().path, path) &&
           kept->parts.size() == (style_.softClip ? style_.softClip->parts.size() + 1 : 1);
  });
  if (found == softClipsKept_.end()) {
    return false;
  }
  clipToKeptSoftClip(found);
  return true;
}

void DrawingContext::clipToKeptSoftClip(std::vector<std::shared_ptr<const SoftClip>>::iterator kept)
{
  std::shared_ptr<const SoftClip> soft = *kept;
  softClipsKept_.erase(kept);
  softClipsKept_.push_back(soft);
  clipToSurfaceBox(context_.get(), soft->shown(), false);
  style_.softClip = std::move(soft);
  style_.clipped = true;
  ++softClipsReused_;
}

bool DrawingContext::clipGivenBefore(const Path& path, FillRule rule, const AffineTransform& transform,
                                     const Rect& box)
{
  // As samePath: the same clip under transformations that differ in their last bits.
  constexpr double kNear = 1.0 / 16.0;
  const auto near = [](Point a, Point b) { return std::abs(a.x - b.x) <= kNear && std::abs(a.y - b.y) <= kNear; };
  const auto sameOwner = [](const auto& a, const auto& b) { return !a.owner_before(b) && !b.owner_before(a); };
  for (auto given = clipsGiven_.rbegin(); given != clipsGiven_.rend(); ++given) {
    if (given->rule != rule || given->path.elementCount() != path.elementCount() ||
        !near(given->box.origin, box.origin) || !near(Point(given->box.maxX(), given->box.maxY()), Point(box.maxX(), box.maxY())) ||
        !sameOwner(given->within, style_.softClip)) {
      continue;
    }
    // The same elements, each point where the one given before landed on the surface.
    bool same = true;
    const PathElements mine = given->path.elements();
    const PathElements theirs = path.elements();
    for (auto a = mine.begin(), b = theirs.begin(); same && b != theirs.end(); ++a, ++b) {
      const PathElementView x = *a;
      const PathElementView y = *b;
      same = x.type == y.type;
      for (int k = 0; same && k < y.pointCount(); ++k) {
        same = near(x.points[k], transform.apply(y.points[k]));
      }
    }
    if (!same) {
      continue;
    }
    const std::shared_ptr<const SoftClip> soft = given->soft.lock();
    const auto kept = std::find(softClipsKept_.begin(), softClipsKept_.end(), soft);
    if (soft == nullptr || kept == softClipsKept_.end()) {
      return false;  // no longer kept: made again
    }
    clipToKeptSoftClip(kept);
    ++clipsFoundAsGiven_;
    return true;
  }
  return false;
}

void DrawingContext::keepSoftClip(const std::shared_ptr<const SoftClip>& soft)
{
  softClipsKept_.push_back(soft);
  if (softClipsKept_.size() > kSoftClipsKept) {
    softClipsKept_.erase(softClipsKept_.begin());
  }
}

// On a bitmap, Cairo intersects what it draws with a clip path anew for every fill, stroke and
// paint, and every band of each: a clip of tens of thousands of crossing lines (curves whose
// handles reach far off) took half a second each time, whatever was drawn under it. Such a clip
// that is not dense enough to be swept into boxes (see clipSwept) is swept once into its
// coverage instead; Cairo clips to the coverage's box, and what is drawn under it goes into a
// group, bounded by what it can reach, composited through the coverage. A clip kept so
// within one kept before is kept as the product of both.
void DrawingContext::clipSoftly(FillSweep& sweep, FillRule rule, double lines, std::shared_ptr<cairo_path_t> path,
                                std::uint64_t key)
{
  cairo_t* cr = context_.get();
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  const int columns = sweep.width();
  const int rows = sweep.height();
  const int left = static_cast<int>(sweep.left());
  const int top = static_cast<int>(sweep.top());
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
  const std::size_t held = sweep.bytesHeld();
  const bool whole = columns > 0 && rows > 0 &&
                     sweep.sweep(
                         [&](const std::uint8_t* band, int stride, int x, int y, int bandWidth, int bandRows) {
                           for (int row = 0; row < bandRows; ++row) {
                             std::copy_n(band + static_cast<std::ptrdiff_t>(row) * stride, bandWidth,
                                         &levels[static_cast<std::size_t>(y - top + row) * columns + (x - left)]);
                           }
                         },
                         [] { return cancellationRequested(); });
  sweptSampleRows_ += sweep.sampleRowsStepped();
  sweptLinesReleased(held);
  // Within a clip kept before, the product of both; then the box of what shows at all.
  const SoftClip* prior = style_.softClip.get();
  const unsigned char* priorLevels = nullptr;
  int priorStride = 0;
  int priorWidth = 0;
  int priorHeight = 0;
  if (prior != nullptr) {
    cairo_surface_flush(prior->coverage.get());
    priorLevels = cairo_image_surface_get_data(prior->coverage.get());
    priorStride = cairo_image_surface_get_stride(prior->coverage.get());
    priorWidth = cairo_image_surface_get_width(prior->coverage.get());
    priorHeight = cairo_image_surface_get_height(prior->coverage.get());
  }
  int x0 = columns;
  int x1 = 0;
  int y0 = rows;
  int y1 = 0;
  for (int y = 0; whole && y < rows; ++y) {
    std::uint8_t* row = &levels[static_cast<std::size_t>(y) * columns];
    const int priorY = top + y - (prior != nullptr ? prior->top : 0);
    for (int x = 0; x < columns; ++x) {
      if (row[x] == 0) {
        continue;
      }
      if (prior != nullptr) {
        const int priorX = left + x - prior->left;
        const unsigned level = priorLevels != nullptr && priorX >= 0 && priorX < priorWidth && priorY >= 0 &&
                                       priorY < priorHeight
                                   ? priorLevels[static_cast<std::ptrdiff_t>(priorY) * priorStride + priorX]
                                   : 0u;
        row[x] = static_cast<std::uint8_t>((row[x] * level + 127u) / 255u);
        if (row[x] == 0) {
          continue;
        }
      }
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + 1);
      y0 = std::min(y0, y);
      y1 = y + 1;
    }
  }
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> coverage;
  if (x0 < x1) {
    coverage.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0));
  }
  if (!coverage || cairo_surface_status(coverage.get()) != CAIRO_STATUS_SUCCESS) {
    cairo_clip(cr);  // nothing shows, or no longer wanted: nothing more does
    cairo_set_matrix(cr, &matrix);
    return;
  }
  unsigned char* data = cairo_image_surface_get_data(coverage.get());
  const int stride = cairo_image_surface_get_stride(coverage.get());
  for (int y = y0; y < y1; ++y) {
    std::copy_n(&levels[static_cast<std::size_t>(y) * columns + x0], x1 - x0,
                data + static_cast<std::ptrdiff_t>(y - y0) * stride);
  }
  cairo_surface_mark_dirty(coverage.get());
  cairo_set_matrix(cr, &matrix);
  clipToSurfaceBox(cr, Rect(left + x0, top + y0, x1 - x0, y1 - y0), false);
  auto soft = std::make_shared<SoftClip>();
  soft->coverage = std::move(coverage);
  soft->left = left + x0;
  soft->top = top + y0;
  if (prior != nullptr) {
    soft->parts = prior->parts;
  }
  soft->parts.push_back({std::move(path), cairoFillRule(rule), lines});
  soft->key = key;
  keepSoftClip(soft);
  style_.softClip = std::move(soft);
  ++softClipsMade_;
}

void DrawingContext::hardenSoftClip()
{
  if (!style_.softClip || broken_) {
    return;
  }
  const std::shared_ptr<const SoftClip> soft = std::move(style_.softClip);
  style_.softClip.reset();
  ++softClipsHardened_;
  clipToPathsOf(*soft);
  check("clip");
}

void DrawingContext::clipToPathsOf(const SoftClip& soft)
{
  cairo_t* cr = cairo();
  // The path being built stays as it is.
  std::unique_ptr<cairo_path_t, PathDeleter> current(cairo_copy_path(cr));
  const cairo_fill_rule_t rule = cairo_get_fill_rule(cr);
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  for (const SoftClip::Part& part : soft.parts) {
    cairo_new_path(cr);
    cairo_append_path(cr, part.path.get());
    cairo_set_fill_rule(cr, part.rule);
    cairo_clip(cr);
    style_.clipLines = std::max(style_.clipLines, part.lines);
  }
  cairo_set_fill_rule(cr, rule);
  cairo_set_matrix(cr, &matrix);
  if (current->status == CAIRO_STATUS_SUCCESS) {
    cairo_append_path(cr, current.get());
  }
}

void DrawingContext::clipOnPageSoftly(FillRule rule, double lines, std::shared_ptr<cairo_path_t> path,
                                      std::uint64_t key)
{
  cairo_t* cr = context_.get();
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  // The box of its points (its curves' handles included), within the clip's: Cairo's clip.
  const Rect points = pathExtentsOf(cr);
  cairo_new_path(cr);
  const std::optional<Rect> shown = points.intersection(nearDeviceBox(0.0));
  if (!shown || shown->isEmpty()) {
    cairo_clip(cr);  // nothing shows
    cairo_set_matrix(cr, &matrix);
    return;
  }
  cairo_set_matrix(cr, &matrix);
  clipToSurfaceBox(cr, *shown, false);
  auto soft = std::make_shared<SoftClip>();
  soft->onPage = true;
  soft->box = *shown;
  if (style_.softClip) {
    soft->parts = style_.softClip->parts;
  }
  soft->parts.push_back({std::move(path), cairoFillRule(rule), lines});
  soft->key = key;
  keepSoftClip(soft);
  style_.softClip = std::move(soft);
  ++softClipsMade_;
}

bool DrawingContext::pageSoftCoverage(const SoftClip& soft)
{
  if (!soft.onPage || soft.coverage) {
    return soft.coverage != nullptr;
  }
  // Drawn on a bitmap at the page's fallback resolution, where the clip's paths are swept.
  soft.picture = pagePictureOf(soft.box, fallbackPixelsPerUnit(), kMostPageCoveragePixels);
  if (!soft.picture) {
    return false;
  }
  std::optional<Surface> picture = Surface::bitmap(soft.picture->width, soft.picture->height);
  if (!picture) {
    return false;
  }
  {
    DrawingContext drawing(*picture);
    drawing.setTransform(soft.picture->toPicture());
    for (const SoftClip::Part& part : soft.parts) {
      drawing.clipToPath(pathRead(part.path.get()),
                         part.rule == CAIRO_FILL_RULE_EVEN_ODD ? FillRule::EvenOdd : FillRule::NonZero);
    }
    drawing.setFillColor(0.0, 0.0, 0.0, 1.0);
    drawing.fillRect(soft.box);
    sweptSampleRows_ += drawing.denseSampleRowsSwept();
  }
  const Bitmap* drawn = picture->bitmap();
  soft.coverage = drawn != nullptr ? alphaOf(*drawn) : nullptr;
  return soft.coverage != nullptr;
}

bool DrawingContext::writesPathsOnPage(const SoftClip& soft, bool pixelsOnPage)
{
  return soft.onPage && ((!pixelsOnPage && spendPageClipLines(soft.lines())) || !pageSoftCoverage(soft));
}

std::optional<Rect> DrawingContext::pendingDeviceBox(double reach)
{
  cairo_t* cr = context_.get();
  std::optional<Rect> box;
  bool told = true;
  const auto add = [&](const Rect& user, const AffineTransform& ctm) {
    // What `reach` user units come to at most in surface space, in any direction.
    const double grown = reach * std::hypot(std::hypot(ctm.a, ctm.b), std::hypot(ctm.c, ctm.d));
    const Rect device = ctm.apply(user).insetBy(-grown, -grown);
    if (!device.isFinite()) {
      told = false;
      return;
    }
    box = box ? box->united(device) : device;
  };
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  add(pathExtentsOf(cr), fromCairo(matrix));
  for (const std::vector<KeptPath>* kept : {&farPaths_, &curvedPaths_}) {
    for (const KeptPath& path : *kept) {
      if (const std::optional<Rect> bounds = path.path.bounds()) {
        add(*bounds, path.ctm);
      }
    }
  }
  return told ? box : std::nullopt;
}

void DrawingContext::paintThroughSoftClip(cairo_t* cr, double alpha)
{
  if (!blendsWithBelow(cairo_get_operator(cr))) {
    hardenSoftClip();
    cairo_paint_with_alpha(cr, alpha);
    return;
  }
  const std::shared_ptr<const SoftClip> soft = style_.softClip;
  const bool postscript = cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PS;
  if (writesPathsOnPage(*soft, postscript && (alpha < 1.0 || turnedIntoPixelsOnPage()))) {
    cairo_save(cr);
    clipToPathsOf(*soft);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    return;
  }
  std::unique_ptr<cairo_pattern_t, PatternDeleter> source(cairo_pattern_reference(cairo_get_source(cr)));
  if (alpha < 1.0) {
    cairo_push_group(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_pop_group_to_source(cr);
  }
  if (soft->onPage) {
    maskPlaced(cr, soft->coverage.get(), *soft->picture);
  } else {
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    cairo_mask_surface(cr, soft->coverage.get(), soft->left, soft->top);
    cairo_set_matrix(cr, &matrix);
  }
  cairo_set_source(cr, source.get());
}

void DrawingContext::clipSwept(FillSweep& sweep)
{
  cairo_t* cr = context_.get();
  cairo_new_path(cr);
  const int columns = sweep.width();
  const int rows = sweep.height();
  const double left = sweep.left();
  const double top = sweep.top();
  if (columns == 0 || rows == 0) {
    cairo_clip(cr);  // nothing shows
    return;
  }
  // Which pixels the clip covers at least half of, a bit each.
  const std::size_t rowWords = (static_cast<std::size_t>(columns) + 63) / 64;
  std::vector<std::uint64_t> inside(rowWords * static_cast<std::size_t>(rows), 0);
  const std::size_t held = sweep.bytesHeld();
  const bool whole = sweep.sweep(
      [&](const std::uint8_t* levels, int stride, int, int y, int bandWidth, int bandRows) {
        for (int row = 0; row < bandRows; ++row) {
          std::uint64_t* bits = &inside[static_cast<std::size_t>(y - static_cast<int>(top) + row) * rowWords];
          const std::uint8_t* level = levels + static_cast<std::ptrdiff_t>(row) * stride;
          for (int x = 0; x < bandWidth; ++x) {
            bits[x / 64] |= level[x] >= 128 ? std::uint64_t{1} << (x % 64) : 0;
          }
        }
      },
      [] { return cancellationRequested(); });
  sweptSampleRows_ += sweep.sampleRowsStepped();
  sweptLinesReleased(held);
  if (!whole) {
    cairo_clip(cr);  // no longer wanted: nothing more shows
    return;
  }
  // Cairo clips to whole-pixel boxes without a scan conversion. Runs of covered pixels become
  // boxes, grown down while the rows below have the same runs; a clip of more boxes than
  // kMostClipBoxes takes cells of 2, 4, ... pixels a side instead, covered where most of their
  // pixels are.
  const auto covered = [&](int x, int y) {
    return ((inside[static_cast<std::size_t>(y) * rowWords + static_cast<std::size_t>(x) / 64] >> (x % 64)) & 1) != 0;
  };
  struct Box {
    int x;
    int y;
    int width;
    int height;
  };
  std::vector<Box> boxes;
  for (int cell = 1;; cell *= 2) {
    boxes.clear();
    std::vector<std::size_t> open;  // the boxes of the row of cells above, in order
    std::vector<std::pair<int, int>> runs;
    std::vector<std::pair<int, int>> above;
    bool tooMany = false;
    for (int y = 0; y < rows && !tooMany; y += cell) {
      runs.clear();
      const int cellRows = std::min(cell, rows - y);
      for (int x = 0; x < columns; x += cell) {
        const int cellColumns = std::min(cell, columns - x);
        int count = 0;
        for (int cy = y; cy < y + cellRows; ++cy) {
          for (int cx = x; cx < x + cellColumns; ++cx) {
            count += covered(cx, cy) ? 1 : 0;
          }
        }
        if (2 * count >= cellRows * cellColumns) {
          if (!runs.empty() && runs.back().second == x) {
            runs.back().second = x + cellColumns;
          } else {
            runs.emplace_back(x, x + cellColumns);
          }
        }
      }
      if (runs == above && !runs.empty()) {
        for (const std::size_t index : open) {
          boxes[index].height += cellRows;
        }
        continue;
      }
      open.clear();
      for (const auto& [from, to] : runs) {
        open.push_back(boxes.size());
        boxes.push_back({from, y, to - from, cellRows});
      }
      above = runs;
      tooMany = boxes.size() > kMostClipBoxes;
    }
    if (!tooMany) {
      break;
    }
  }
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  for (const Box& b : boxes) {
    cairo_rectangle(cr, left + b.x, top + b.y, b.width, b.height);
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
  cairo_set_matrix(cr, &matrix);
  style_.clipBoxes = std::max(style_.clipBoxes, boxes.size());
}

void DrawingContext::strokeUnderClip()
{
  cairo_t* cr = cairo();
  if ((style_.clipBoxes <= kClipBoxesForAGroup && !(style_.clipLines > kClipLinesForAGroup)) ||
      cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) {
    cairo_stroke(cr);
    return;
  }
  ++strokesGroupedUnderClip_;
  const Rect clipBox = clipExtentsOf(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_save(cr);
  cairo_reset_clip(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, clipBox.minX(), clipBox.minY(), clipBox.width(), clipBox.height());
  cairo_clip(cr);
  cairo_append_path(cr, path);
  cairo_path_destroy(path);
  cairo_push_group(cr);
  cairo_stroke(cr);
  cairo_pattern_t* group = cairo_pop_group(cr);
  cairo_restore(cr);  // the boxes again
  cairo_new_path(cr);
  cairo_pattern_t* source = cairo_pattern_reference(cairo_get_source(cr));
  cairo_set_source(cr, group);
  cairo_paint(cr);
  cairo_set_source(cr, source);
  cairo_pattern_destroy(source);
  cairo_pattern_destroy(group);
}

}  // namespace pf

#include "MorvNode/Editor/PictureCover.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Pixels within which a pen may fall short of covering whole, and beyond its half width that
// it may touch: more than Cairo's round pen (a tenth of a pixel), the miter it draws for a
// round join of nearly straight segments (less than that) and its grid (1/256 pixel) can
// move its edge.
constexpr double kCoverSlack = 0.5;
constexpr double kTouchSlack = 0.5;

using Span = std::pair<double, double>;

// Where the horizontal line at `y` crosses the points within `radius` of the segment from `a`
// to `b` (an empty span, its first above its second, where it does not). That set is convex, so the crossing is one span, the
// union of the crossings of the two end discs and of the band between them.
Span crossing(QPointF a, QPointF b, double radius, double y)
{
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (const QPointF end : {a, b}) {
    const double dy = y - end.y();
    if (std::abs(dy) <= radius) {
      const double half = std::sqrt(radius * radius - dy * dy);
      low = std::min(low, end.x() - half);
      high = std::max(high, end.x() + half);
    }
  }
  const QPointF d = b - a;
  const double length = std::hypot(d.x(), d.y());
  if (length > 0.0) {
    const QPointF along = d / length;
    // Along the segment, (x - a.x) * along.x + (y - a.y) * along.y within [0, length]; across
    // it, -(x - a.x) * along.y + (y - a.y) * along.x within [-radius, radius].
    double from = -std::numeric_limits<double>::infinity();
    double to = -from;
    bool empty = false;
    const auto within = [&](double slope, double offset, double least, double most) {
      if (std::abs(slope) < 1e-12) {
        empty = empty || offset < least || offset > most;
        return;
      }
      double first = (least - offset) / slope;
      double last = (most - offset) / slope;
      if (first > last) {
        std::swap(first, last);
      }
      from = std::max(from, first + a.x());
      to = std::min(to, last + a.x());
    };
    within(along.x(), (y - a.y()) * along.y(), 0.0, length);
    within(-along.y(), (y - a.y()) * along.x(), -radius, radius);
    if (!empty && from <= to) {
      low = std::min(low, from);
      high = std::max(high, to);
    }
  }
  return Span(low, high);
}

}  // namespace

PictureCover::PictureCover(int width, int height)
  : width_(std::max(width, 0))
  , height_(std::max(height, 0))
  , wordsPerRow_((width_ + 63) / 64)
  , open_(static_cast<std::size_t>(wordsPerRow_) * static_cast<std::size_t>(height_), 0)
{
}

void PictureCover::open(const QRect& pixels)
{
  const QRect rect = pixels & QRect(0, 0, width_, height_);
  opened_ |= rect;
  for (int row = rect.top(); row <= rect.bottom(); ++row) {
    std::uint64_t* words = open_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(wordsPerRow_);
    for (int x = rect.left(); x <= rect.right(); ++x) {
      std::uint64_t& word = words[x / 64];
      const std::uint64_t bit = std::uint64_t{1} << (x % 64);
      openCount_ += (word & bit) != 0 ? 0 : 1;
      word |= bit;
    }
  }
}

bool PictureCover::isOpen(int x, int y) const
{
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    return false;
  }
  const std::uint64_t word = open_[static_cast<std::size_t>(y) * static_cast<std::size_t>(wordsPerRow_) +
                                   static_cast<std::size_t>(x / 64)];
  return ((word >> (x % 64)) & 1U) != 0;
}

namespace {

// The bits from `first` to `last` (columns within one word).
std::uint64_t bitsOf(int first, int last)
{
  const std::uint64_t upTo = last % 64 == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (last % 64 + 1)) - 1;
  return upTo & ~((std::uint64_t{1} << (first % 64)) - 1);
}

}  // namespace

bool PictureCover::anyOpenIn(int row, int first, int last) const
{
  const std::uint64_t* words = open_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(wordsPerRow_);
  for (int word = first / 64; word <= last / 64; ++word) {
    const int from = std::max(first, word * 64);
    const int to = std::min(last, word * 64 + 63);
    if ((words[word] & bitsOf(from, to)) != 0) {
      return true;
    }
  }
  return false;
}

void PictureCover::hide(int row, int first, int last)
{
  first = std::max(first, 0);
  last = std::min(last, width_ - 1);
  if (row < 0 || row >= height_ || first > last) {
    return;
  }
  std::uint64_t* words = open_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(wordsPerRow_);
  for (int word = first / 64; word <= last / 64; ++word) {
    const std::uint64_t bits = words[word] & bitsOf(std::max(first, word * 64), std::min(last, word * 64 + 63));
    openCount_ -= std::popcount(bits);
    words[word] &= ~bits;
  }
}

template <typename Visit>
bool PictureCover::anyTouchedRow(QPointF a, QPointF b, double reach, Visit visit) const
{
  // A point of the pen's mark in row `row` lies within `reach` of a point of the segment whose
  // height is within `reach` of the row: the columns are those of that part of the segment,
  // `reach` wider on either side.
  const double top = std::min(a.y(), b.y()) - reach;
  const double bottom = std::max(a.y(), b.y()) + reach;
  // Only the rows and columns of opened pixels can hold one still open.
  const int firstRow = std::max(static_cast<int>(std::floor(top)), opened_.top());
  const int lastRow = std::min(static_cast<int>(std::floor(bottom)), opened_.bottom());
  for (int row = firstRow; row <= lastRow; ++row) {
    double left = 0.0;
    double right = 0.0;
    const double dy = b.y() - a.y();
    if (std::abs(dy) < 1e-12) {
      left = std::min(a.x(), b.x());
      right = std::max(a.x(), b.x());
    } else {
      double t0 = (row - reach - a.y()) / dy;
      double t1 = (row + 1 + reach - a.y()) / dy;
      if (t0 > t1) {
        std::swap(t0, t1);
      }
      t0 = std::clamp(t0, 0.0, 1.0);
      t1 = std::clamp(t1, 0.0, 1.0);
      const double x0 = a.x() + (b.x() - a.x()) * t0;
      const double x1 = a.x() + (b.x() - a.x()) * t1;
      left = std::min(x0, x1);
      right = std::max(x0, x1);
    }
    const int first = std::max(static_cast<int>(std::floor(left - reach)), opened_.left());
    const int last = std::min(static_cast<int>(std::floor(right + reach)), opened_.right());
    if (first <= last && visit(row, first, last)) {
      return true;
    }
  }
  return false;
}

bool PictureCover::touchesOpen(QPointF a, QPointF b, double halfWidth) const
{
  if (openCount_ == 0) {
    return false;
  }
  return anyTouchedRow(a, b, halfWidth + kTouchSlack, [this](int row, int first, int last) { return anyOpenIn(row, first, last); });
}

void PictureCover::cover(QPointF a, QPointF b, double halfWidth)
{
  const double radius = halfWidth - kCoverSlack;
  if (radius <= 0.5 || openCount_ == 0) {
    return;
  }
  // A pixel is covered whole when its four corners are: those on its top and bottom lines.
  const int firstRow = std::max(static_cast<int>(std::ceil(std::min(a.y(), b.y()) - radius)), opened_.top());
  const int lastRow = std::min(static_cast<int>(std::floor(std::max(a.y(), b.y()) + radius)) - 1, opened_.bottom());
  Span above = crossing(a, b, radius, firstRow);
  for (int row = firstRow; row <= lastRow; ++row) {
    const Span below = crossing(a, b, radius, row + 1);
    const double left = std::max(above.first, below.first);
    const double right = std::min(above.second, below.second);
    if (left <= right) {
      hide(row, static_cast<int>(std::ceil(left)), static_cast<int>(std::floor(right)) - 1);
    }
    above = below;
  }
}

void PictureCover::coverRect(const QRectF& rect)
{
  // Cairo puts a rectangle's edges on its grid of 1/256 pixel, which may take them inwards.
  constexpr double kGrid = 1.0 / 256.0;
  const int left = static_cast<int>(std::ceil(rect.left() + kGrid));
  const int right = static_cast<int>(std::floor(rect.right() - kGrid)) - 1;
  const int top = static_cast<int>(std::ceil(rect.top() + kGrid));
  const int bottom = static_cast<int>(std::floor(rect.bottom() - kGrid)) - 1;
  for (int row = std::max(top, 0); row <= std::min(bottom, height_ - 1); ++row) {
    hide(row, left, right);
  }
}

#pragma once

#include <cstdint>
#include <vector>

#include <QPointF>
#include <QRect>
#include <QRectF>

// Which pixels of a picture can still change while its items are looked at from the top one
// down: the pixels that count (the part of the picture that is kept) less those already hidden
// whole by an opaque mark above. A pen's mark is judged by its course, a segment with round ends
// (a capsule) of the pen's half width: what it may touch is judged a little wider, and what it
// surely covers whole a little narrower, than what Cairo paints (its round pen is a polygon
// within a tenth of a pixel of the circle, its points on a grid of 1/256 pixel), so that an item
// judged hidden changes no pixel that counts. Device pixels of the picture, pixel (x, y) being
// the square from (x, y) to (x + 1, y + 1).
class PictureCover {
public:
  PictureCover(int width, int height);

  // Counts the pixels of `pixels` (clipped to the picture).
  void open(const QRect& pixels);
  // Whether no pixel that counts is left to change.
  bool isAllHidden() const { return openCount_ == 0; }
  bool isOpen(int x, int y) const;
  // Whether a pen of `halfWidth` along the segment from `a` to `b` may touch a pixel still open.
  bool touchesOpen(QPointF a, QPointF b, double halfWidth) const;
  // An opaque pen of `halfWidth` along the segment from `a` to `b` drawn above: the pixels it
  // covers whole no longer change.
  void cover(QPointF a, QPointF b, double halfWidth);
  // An opaque (or clearing) rectangle drawn above.
  void coverRect(const QRectF& rect);

private:
  // Applies `visit(row, first, last)` to each row of pixels that the pen may touch, with the
  // columns it may touch (clipped to the picture; none when empty).
  template <typename Visit>
  bool anyTouchedRow(QPointF a, QPointF b, double reach, Visit visit) const;
  bool anyOpenIn(int row, int first, int last) const;
  void hide(int row, int first, int last);

  int width_ = 0;
  int height_ = 0;
  int wordsPerRow_ = 0;
  std::vector<std::uint64_t> open_;  // a bit per pixel, rows of wordsPerRow_ words
  QRect opened_;                     // around every pixel opened
  long openCount_ = 0;
};

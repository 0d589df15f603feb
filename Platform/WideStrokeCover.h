#pragma once

// What a plain stroke far wider than the area drawn covers of it, and what it leaves uncovered.
//
// A stroke whose half width reaches farther than any point of the area lies from any point of
// its lines covers, of the area, the union of convex polygons: a band for each line (the points
// whose foot falls on it), a wedge for each join (between its lines' outer normals, for a bevel
// or a miter beyond its limit only as far out as its edge, half the width times the cosine of
// half the corner's turn), and for a round or square cap the half-plane beyond its end. Those
// polygons are cut to the area (Sutherland and Hodgman) and taken in turn from the area, each
// subpath's until nothing is left (a zigzag of tens of thousands of corners covers the area with
// its first band): what remains, a few convex pieces, is what the stroke leaves uncovered, and
// the area less those pieces is filled instead of the stroke. Cairo would flatten every curve
// finely wherever its stroke reaches (everywhere) and stroke every line at that width: 24,000
// loops with far handles took minutes.
//
// Limits: the search stops past a budget of work or kMostUncoveredPieces pieces (the stroke is
// then drawn as it is). Curves count as the lines Cairo flattens them into, or, past
// kWideCoverLines, as the few pieces each bends evenly in (an eighth of a turn at most), so where
// an uncovered area borders a curve's end its edge can lie off, on the curve's inner side, by the
// distance from the end times half the angle its last piece turns through. Pieces of no more
// than kLeastUncoveredArea are left out.

#include <optional>
#include <vector>

#include <cairo.h>

#include "Platform/CairoBridge.h"
#include "Platform/Point.h"
#include "Platform/Rect.h"

namespace pf::detail {

// The most lines (curves counted as the lines Cairo flattens them into) whose strokes far wider
// than a vector page are written as the area they cover of it from the lines themselves; beyond
// them, each curve stands for the few pieces it bends evenly in (see linesCoveringAsWide).
constexpr double kWideCoverLines = 100'000;
// The least area of a piece left uncovered that is kept (surface pixels): far less than any
// level of coverage shows.
constexpr double kLeastUncoveredArea = 1e-6;

// How a stroke's corners are joined: Cairo's join, its miter limit, and half the stroke's width.
struct WideJoins {
  cairo_line_join_t join = CAIRO_LINE_JOIN_ROUND;
  double miterLimit = 10.0;
  double halfWidth = 0.0;
};

// The polygons of the cover of every subpath of `lines`, as visitWideStrokeCover makes them; the
// whole box alone where one is a dot.
std::vector<std::vector<Point>> wideStrokeCover(const std::vector<Polyline>& lines, double radius,
                                                cairo_line_cap_t cap, const Rect& box, const WideJoins& joins);

// The subpaths of `path` as lines for the area a stroke far wider than the page covers of it.
// There a curve stands for the pieces it bends evenly in (see evenlyBendingPieces): the stroke
// of a piece covers, in the page, what that of its chord does with stubs of no visible length
// along the piece's tangents at its ends, each band and join of the stroke of the curve's own
// flattened lines being covered by theirs. Stroked as they are, curves that wide would each
// turn the pen (tens of thousands of vertices a turn) along every bend of theirs, whatever the
// path's joins, when a PDF page ends, and so would whatever reads the page (two hundred
// closed curves with far handles took 18 seconds and 940 MB as a PDF).
std::vector<Polyline> linesCoveringAsWide(const cairo_path_t& path);

// The subpaths of `path` (`cr`'s user space) as lines whose stroke far wider than the page covers
// of it what the path's does: each curve as the lines Cairo flattens it into, or, past
// kWideCoverLines in all, as the pieces it bends evenly in. `cr`'s current path is replaced.
std::vector<Polyline> linesForWideCover(cairo_t* cr, const cairo_path_t& path);

// What a plain stroke of `lines` leaves uncovered of `box` when half its width reaches farther
// than any point of the box lies from any point of the lines, as `radius` does too (see
// wideStrokeCover): convex pieces apart from one another, those of no more area than `least`
// left out. Each subpath's cover is taken from the pieces in turn, until none is left; nullopt
// once that has taken more than `budget` work (see subtractConvex) or left more than
// kMostUncoveredPieces pieces. The cover's polygons are made one at a time, and only until
// nothing is left (a single subpath of a zigzag with tens of thousands of corners covers the box
// with its first band): each made is counted in `polygonsMade`.
std::optional<std::vector<std::vector<Point>>> uncoveredByWideStroke(const std::vector<Polyline>& lines, double radius,
                                                                     cairo_line_cap_t cap, const Rect& box,
                                                                     const WideJoins& joins, double least,
                                                                     double budget, double& polygonsMade);

// Sets `cr`'s path to `box` less the `pieces` within it (apart from one another) under the
// even-odd rule, which the caller restores: the edges of the path.
double setBoxLessPieces(cairo_t* cr, const Rect& box, const std::vector<std::vector<Point>>& pieces);

// The angle (radians, -pi to pi, counterclockwise with y up) by which the direction `in` turns
// into `out` at a corner, also where their products overflow; not finite when a direction is not.
double cornerTurn(Point in, Point out);

}  // namespace pf::detail

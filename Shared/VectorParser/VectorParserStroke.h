#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "Platform/AffineTransform.h"
#include "Platform/Path.h"
#include "Platform/StrokeStyle.h"

// The area a stroke paints, as an outline the path readers merge with filled shapes. The stroke
// is made where the shape's coordinates are (its width is theirs) and then mapped, so that a
// non-uniform scale widens it as it does the drawn stroke; so are its dashes.
class VectorParserStroke {
public:
  // A dash pattern: on and off lengths in turn, in the shape's own coordinates (an odd list runs
  // twice, as PostScript and SVG repeat it), started `offset` into the pattern on every subpath.
  // No lengths, a negative or non-finite one, or all zero: a solid stroke.
  struct Dashes {
    std::vector<double> lengths;
    double offset;
  };

  // The stroke of `shape` in `style`, mapped through `transform`, as closed polygons: one
  // quadrilateral per straight piece, one wedge per corner (miter within the limit, else bevel;
  // a fan for round), one cap at each end of an open subpath (butt adds none), and a closed
  // subpath joined at its start as at every other corner. A subpath of no length gets a round or
  // square cap's dot. Curves are followed by straight pieces meeting in round joins. Every
  // polygon winds with a positive signed area in the mapped coordinates (the sum of
  // x * y' - x' * y), so that the non-zero rule fills their union as it does shapes the readers
  // turned with svgOrientedForUnion; under the even-odd rule the overlaps would be holes.
  //
  // `tolerance`: the largest distance, in the mapped coordinates, of a curve or a round part from
  // the polygons that stand for it. An empty path for a width that is not positive, a transform
  // that is not finite or flattens everything, or a shape without points. With `dashes`, each
  // dash is stroked as an open subpath with its caps (a dash of no length is a round or square
  // cap's dot), a closed subpath's dashes running through its closing segment. nullopt when the
  // outline would hold more than `maxElements` path elements.
  static std::optional<pf::Path> outline(const pf::Path& shape, const pf::StrokeStyle& style,
                                         const pf::AffineTransform& transform, double tolerance,
                                         std::size_t maxElements, const Dashes& dashes = Dashes{{}, 0.0});

  // Whether filling `shape` leaves of its stroke `width` wide (in the shape's coordinates) no more
  // than the outer half of a border: every subpath closed, or ending where it starts, and
  // enclosing an area of at least `width` times its length. An open mark (a cross, a plus: a fill
  // of no area), a sliver or a shape without segments leaves its stroke uncovered (false).
  static bool fillHidesStroke(const pf::Path& shape, double width);

  // The readers' tolerance: their page's larger side (else the shape's) divided by this.
  static constexpr double kTolerancePerPage = 4000.0;
  // Most pieces one curve is followed by, whatever the tolerance.
  static constexpr int kMaxCurvePieces = 4096;
};

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/AffineTransform.h"
#include "Platform/Path.h"
#include "Platform/Point.h"
#include "Shared/VectorParser/VectorParserPathStruct.h"

// The small readers the SVG subset reader takes its text apart with (attributes of one tag,
// colours, path-data tokens, points, transform lists, elliptical arcs), and the rounding the EPS
// reader applies. Class operations only; the colour table is built once. None of them fails
// loudly: a missing attribute is nullopt or 0, a missing point (-9999, -9999), an unreadable
// transform item is skipped; only the arc conversion logs.
class VectorParserSupport {
public:
  // What a point read past the end of a token list answers.
  static constexpr double kMissingCoordinate = -9999.0;

  // value rounded to `decimals` places, halves away from zero.
  static double roundToDecimals(int decimals, double value);
  static double CGPointDot(pf::Point u, pf::Point v);
  static double CGPointMagnitude(pf::Point v);
  // Signed angle in radians from u to v, for unit vectors; the cosine is clamped to [-1, 1]
  // so that rounding never gives NaN.
  static double svgAngle(pf::Point u, pf::Point v);

  // The value of the attribute written ` name="value"`, ` name ="value"` or with single quotes
  // (case-insensitive name; the first occurrence wins). nullopt when absent or unquoted.
  static std::optional<std::string> svgParseParameterNamed(std::string_view name, std::string_view tag);
  // The attribute's leading number in user units ("10px" reads 10, "1in" 96); 0 when absent.
  static double svgParseValueNamed(std::string_view name, std::string_view tag);

  // The number of SVG's grammar at `position`, after white space and at most one comma: an
  // optional sign, digits with an optional fraction (or a fraction alone) and an optional
  // exponent, as far as the grammar takes it ("-4-104" is two numbers, ".5.5" too, "1e-5" and
  // "1.5E+2" one each). The words inf, infinity and nan (any case) read as what they name, so
  // that the readers refuse them. `position` moves past the number; nullopt (and `position`
  // unchanged) when no number starts there.
  static std::optional<double> svgScanNumber(std::string_view text, std::size_t& position);
  // An arc flag: one "0" or "1" after white space and at most one comma, needing no separator
  // after it ("a1 1 0 00 1 1"). nullopt (and `position` unchanged) when there is none.
  static std::optional<bool> svgScanFlag(std::string_view text, std::size_t& position);

  // Path data or a points list split into command letters and numbers as the SVG grammar reads
  // them, up to the first character that is neither (where the grammar puts an error, and
  // drawing stops). nullopt for an empty text.
  static std::optional<std::vector<std::string>> svgParsePointArrayFromString(std::string_view text);
  // (item index, item index + 1) as numbers; (-9999, -9999) when the list is shorter.
  static pf::Point svgGetPointFromArray(const std::vector<std::string>* tokens, std::int64_t index);
  // translate, scale, rotate (about the origin or a centre), skewX, skewY and matrix items, each
  // acting on points before those written earlier; identity for an empty text.
  static pf::AffineTransform svgAffineTransformFromString(std::string_view text);

  // Adds the SVG elliptical arc from the path's current point to `end` (radii as (rx, ry),
  // rotation in degrees). A rotated arc with unequal radii is drawn unrotated and logged. An arc
  // with a zero radius is a straight line; one that ends where it starts adds nothing. Without
  // a current point the path is left alone.
  // Whether a path draws anything: at least one line, curve or close (lone moves do not).
  static bool pathHasSegments(const pf::Path& path);

  // The same area, each subpath turned so that the area the shape fills (by its own rule) is
  // wound counter-clockwise in the y-up sense of positive signed area: shapes merged into one
  // path then cover their union under the non-zero rule instead of cutting holes in each other
  // where they wind opposite ways. A non-zero shape is turned as a whole (its holes stay holes);
  // in an even-odd shape of up to kMaxOrientedSubpaths subpaths each subpath inside an odd
  // number of the others is a hole and winds the other way.
  static pf::Path svgOrientedForUnion(const pf::Path& shape, bool evenOdd);
  static constexpr std::size_t kMaxOrientedSubpaths = 64;

  static void svgAddArcToPoint(pf::Point end, pf::Point radii, double angle, bool sweep, bool largeArc,
                               pf::Path& path);
};

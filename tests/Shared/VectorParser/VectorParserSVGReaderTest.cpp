#include "Shared/VectorParser/VectorParserSVGReader.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Cancellation.h"
#include "Shared/SVG/ODSVG.h"
#include "Support/LogCapture.h"

namespace {

VectorParserPaths readBody(const std::string& body, const std::string& rootAttributes = "")
{
  return VectorParserSVGReader::parserPathsFromSVGString(
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"" +
      rootAttributes + ">\n" + body + "\n</svg>\n");
}

// The record's path box; fails the test without a record.
pf::Rect boxOf(const VectorParserPaths& paths)
{
  EXPECT_EQ(paths.size(), 1u);
  if (paths.empty() || !paths.front().path.bounds()) {
    ADD_FAILURE() << "no path";
    return {};
  }
  return *paths.front().path.bounds();
}

void expectBox(const pf::Rect& box, double minX, double minY, double width, double height)
{
  EXPECT_NEAR(box.minX(), minX, 1e-6);
  EXPECT_NEAR(box.minY(), minY, 1e-6);
  EXPECT_NEAR(box.width(), width, 1e-6);
  EXPECT_NEAR(box.height(), height, 1e-6);
}

TEST(SVGSubsetReader, ShapeSizesAndCentring)
{
  struct Case {
    const char* body;
    double width;
    double height;
  };
  const Case cases[] = {
      {R"~(<path d="M0 0 L10 0"/>)~", 10, 0},
      {R"~(<ellipse cx="0" cy="0" rx="10" ry="5"/>)~", 20, 10},
      {R"~(<circle cx="50" cy="50" r="4"/>)~", 8, 8},
      {R"~(<rect x="5" y="5" width="30" height="12"/>)~", 30, 12},
      {R"~(<polygon points="0,0 10,0 10,20"/>)~", 10, 20},
      {R"~(<polyline points="0 0 4 3"/>)~", 4, 3},
      // A line is the area of its stroke, 1 wide, its butt ends square to it.
      {R"~(<line x1="1" y1="1" x2="7" y2="9" stroke="black"/>)~", 6.8, 8.6},
      // Absolute H and V move the current point.
      {R"~(<path d="M0 0 H10 V5 H0 Z"/>)~", 10, 5},
      // Relative commands continue from the current point.
      {R"~(<path d="m10 10 l5 0 l0 5 h-5 z"/>)~", 5, 5},
      // Line breaks separate numbers.
      {"<path d=\"M0\n0\nL4\n3\"/>", 4, 3},
      // A cubic repeats for every further group of six numbers.
      {R"~(<path d="M0 0 C10 0 10 0 10 0 20 0 20 0 20 0"/>)~", 20, 0},
      // Quadratic with reflection.
      {R"~(<path d="M0 0 Q5 10 10 0 T20 0"/>)~", 20, 10},
      // Rounded corners stay within the rectangle.
      {R"~(<rect x="5" y="5" width="30" height="12" rx="4"/>)~", 30, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const pf::Rect box = boxOf(readBody(c.body));
    expectBox(box, -c.width / 2.0, -c.height / 2.0, c.width, c.height);
  }
}

TEST(SVGSubsetReader, PairsAfterAMoveAreLinesAndPairsAfterALineAreLines)
{
  struct Case {
    const char* data;
    double width;
    double height;
  };
  const Case cases[] = {
      {"M0 0 10 0 10 10", 10, 10},
      {"m10 10 10 0 0 10", 10, 10},
      {"M0,0 40,0 40,30 z", 40, 30},
      // Pairs that start with a zero or a one-digit number continue the move as well.
      {"M0 0 1 0 1 1", 1, 1},
      // After a relative move the pairs are relative lines; a second move starts a new sub-path.
      {"m0 0 20 0 0 20 z m30 0 5 0 0 5", 35, 20},
      {"M0 0 10 10 L 20 0", 20, 10},
      // A lone last number after a move is no pair.
      {"M0 0 10 0 10 10 5", 10, 10},
      {"M0 0 L 20 0 20 10 30 10", 30, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    expectBox(boxOf(readBody(std::string("<path d=\"") + c.data + "\"/>")), -c.width / 2.0, -c.height / 2.0,
              c.width, c.height);
  }
}

// Files that quote their attributes with apostrophes read as those with double quotes.
TEST(SVGSubsetReader, SingleQuotedAttributesRead)
{
  expectBox(boxOf(readBody("<rect x='5' y='5' width='30' height=\"12\"/>")), -15, -6, 30, 12);
  expectBox(boxOf(readBody("<path d='M0 0 L10 0 L10 4 Z' transform='scale(2)'/>")), -10, -4, 20, 8);
}

// Path data as the SVG grammar reads it: every command's further numbers repeat it, relative
// ones from the point the last repeat reached; numbers need no separator where the grammar can
// tell them apart; curves reflect only the control point of a curve of their kind just before.
TEST(SVGSubsetReader, PathDataAsTheGrammarReadsIt)
{
  struct Case {
    const char* data;
    double width;
    double height;
  };
  const Case cases[] = {
      // A circle of radius 2.5 as a vector editor writes it: four c's from one letter.
      {"m 12.5,5 c 1.385,0 2.5,1.115 2.5,2.5 0,1.385 -1.115,2.5 -2.5,2.5 -1.385,0 -2.5,-1.115 -2.5,-2.5 "
       "0,-1.385 1.115,-2.5 2.5,-2.5 z",
       5, 5},
      {"M 10,10 l 5,0 5,0 0,5", 10, 5},
      {"M0,0 h 5 5 v 5 5", 10, 10},
      {"M0 0 C10 0 10 0 10 0 5 0 50 0 50 0", 50, 0},
      {"M0 0 c1 0 1 0 1 0 0 0 1 0 1 0", 2, 0},
      {"M0 0 Q 5 5 10 0 t 10 0 10 0", 30, 5},
      {"M0 0 q 5 10 10 0 5 10 10 0", 20, 5},
      {"M0 0 a5 5 0 0 1 10 0 5 5 0 0 1 10 0", 20, 5},
      {"M0 0 L10 10 S 10 0 10 0", 10, 10},
      {"M0 0 L10 0 T 20 0", 20, 0},
      // Numbers: a sign or a second point starts the next one, an exponent stays in its number.
      {"M-4-104L104-4", 108, 100},
      {"m0 0l.5.5.5-.5", 1, 0.5},
      {"M0 0L1.5e+2 0 1.5E2 1e-0", 150, 1},
      {"M0 0H1e1V2E0", 10, 2},
      {"M0 0 a1 1 0 00 1 1", 1, 1},
      // An error ends the drawing where it stands.
      {"M0 0 L10 0 L 5", 10, 0},
      {"M0 0 L10 0 10 5 x 40 40", 10, 5},
      {"M0 0 L10 0 Z 40 40", 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    expectBox(boxOf(readBody(std::string("<path d=\"") + c.data + "\"/>")), -c.width / 2.0, -c.height / 2.0,
              c.width, c.height);
  }
  // Path data that does not start with a move draws nothing.
  EXPECT_TRUE(readBody(R"~(<path d="L10 10 20 0"/>)~").empty());
  EXPECT_TRUE(readBody(R"~(<path d="10 10 20 0"/>)~").empty());
}

// Point lists of polygons and polylines: negative numbers, numbers without separators, and a
// list that ends in a separator, a lone number or an error draws the pairs before it.
TEST(SVGSubsetReader, PointListsAsTheGrammarReadsThem)
{
  struct Case {
    const char* element;
    double width;
    double height;
  };
  const Case cases[] = {
      {R"~(<polygon fill="white" stroke="transparent" points="-4,4 -4,-104 104,-104 104,4 -4,4"/>)~", 108, 108},
      {R"~(<polygon points="0-1-2-3.5.5 1"/>)~", 2.5, 4.5},
      {R"~(<polyline points="0,0 10,0 10,10,"/>)~", 10, 10},
      {R"~(<polyline points="0,0 10,0 10,10 30"/>)~", 10, 10},
      {R"~(<polygon points="0,0 10,0 10,10 ; 30,30"/>)~", 10, 10},
      {"<polygon points=\"0,0\n\t10,0\r\n10,10\"/>", 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    expectBox(boxOf(readBody(c.element)), -c.width / 2.0, -c.height / 2.0, c.width, c.height);
  }
}

// A shape that paints nothing leaves no mark: no fill without a stroke, opacity 0, fill opacity
// 0 without a stroke, display none, visibility hidden, a line without a stroke; read from
// attributes, style attributes and class rules, and inherited from groups and from the <use>
// that copies it. Beside each case a 5 x 5 square at x 20: the box is 25 wide where the case's
// 10 x 10 square at the origin is drawn, and 5 wide where it is not.
TEST(SVGSubsetReader, ShapesThatPaintNothingLeaveNoMark)
{
  struct Case {
    const char* body;
    bool drawn;
  };
  const Case cases[] = {
      {R"~(<rect width="10" height="10"/>)~", true},
      {R"~(<rect width="10" height="10" fill="none"/>)~", false},
      {R"~(<rect width="10" height="10" style="fill:none"/>)~", false},
      {R"~(<rect width="10" height="10" style="fill: none; stroke: none"/>)~", false},
      {R"~(<rect width="10" height="10" fill="none" stroke="#000"/>)~", true},
      {R"~(<rect width="10" height="10" style="fill:none;stroke:#000;stroke-width:0"/>)~", false},
      {R"~(<rect width="10" height="10" fill="transparent" stroke="transparent"/>)~", false},
      {R"~(<rect width="10" height="10" opacity="0"/>)~", false},
      {R"~(<rect width="10" height="10" style="opacity:0" stroke="#000"/>)~", false},
      {R"~(<rect width="10" height="10" fill-opacity="0"/>)~", false},
      {R"~(<rect width="10" height="10" style="fill-opacity:0%"/>)~", false},
      {R"~(<rect width="10" height="10" fill-opacity="0" stroke="red"/>)~", true},
      {R"~(<rect width="10" height="10" fill="none" stroke="red" stroke-opacity="0"/>)~", false},
      {R"~(<rect width="10" height="10" fill="url(#gradient)"/>)~", true},
      {R"~(<rect width="10" height="10" fill="rgb(10, 20, 30)"/>)~", true},
      // Colours of no alpha paint nothing, in every notation; some alpha paints.
      {R"~(<rect width="10" height="10" fill="rgba(255, 0, 0, 0)"/>)~", false},
      {R"~(<rect width="10" height="10" style="fill:hsla(120, 100%, 50%, 0%)"/>)~", false},
      {R"~(<rect width="10" height="10" fill="#f000"/>)~", false},
      {R"~(<rect width="10" height="10" fill="#FF000000"/>)~", false},
      {R"~(<rect width="10" height="10" fill="Transparent"/>)~", false},
      {R"~(<rect width="10" height="10" fill="rgba(255, 0, 0, 0.5)"/>)~", true},
      {R"~(<rect width="10" height="10" fill="#f008"/>)~", true},
      {R"~(<rect width="10" height="10" fill="none" stroke="hsl(0, 100%, 50%)"/>)~", true},
      {R"~(<rect width="10" height="10" fill="none" stroke="rgba(0, 0, 0, 0)"/>)~", false},
      {R"~(<rect width="10" height="10" fill="currentColor"/>)~", true},
      // Text that is no colour leaves the inherited paint.
      {R"~(<g fill="none"><rect width="10" height="10" fill="nocolour"/></g>)~", false},
      {R"~(<rect width="10" height="10" fill="nocolour"/>)~", true},
      {R"~(<rect width="10" height="10" style="display:none"/>)~", false},
      {R"~(<rect width="10" height="10" visibility="hidden"/>)~", false},
      {R"~(<line x2="10" y2="10"/>)~", false},
      {R"~(<line x2="10" y2="10" stroke="#000"/>)~", true},
      // Inherited from groups; opacity compounds, fill and visibility are overridden.
      {R"~(<g style="fill:none"><rect width="10" height="10"/></g>)~", false},
      {R"~(<g fill="none"><rect width="10" height="10" fill="#f00"/></g>)~", true},
      {R"~(<g fill="none"><g><rect width="10" height="10" fill="inherit"/></g></g>)~", false},
      {R"~(<g opacity="0"><rect width="10" height="10" opacity="1"/></g>)~", false},
      {R"~(<g style="display:none"><g><rect width="10" height="10"/></g></g>)~", false},
      {R"~(<g visibility="hidden"><rect width="10" height="10" visibility="visible"/></g>)~", true},
      {R"~(<g fill-opacity="0"><rect width="10" height="10"/></g>)~", false},
      // Class rules, the style attribute winning over them.
      {R"~(<style>.n{fill:none}</style><rect class="n" width="10" height="10"/>)~", false},
      {R"~(<style><![CDATA[ .a, .n { fill : none !important } ]]></style><rect class="x n" width="10" height="10"/>)~",
       false},
      {R"~(<style>.n{fill:none}</style><rect class="n" style="fill:#123" width="10" height="10"/>)~", true},
      {R"~(<style>g .n{fill:none}</style><rect class="n" width="10" height="10"/>)~", true},
      // Copies inherit the paint of their <use>.
      {R"~(<defs><rect id="r" width="10" height="10"/></defs><use href="#r" style="fill:none"/>)~", false},
      {R"~(<defs><rect id="r" width="10" height="10" fill="#f00"/></defs><use href="#r" fill="none"/>)~", true},
      {R"~(<defs><rect id="r" width="10" height="10"/></defs><use href="#r" opacity="0"/>)~", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const pf::Rect box = boxOf(readBody(std::string(c.body) + R"~(<rect x="20" width="5" height="5"/>)~"));
    // A stroke reaches beyond its shape by half its width.
    if (c.drawn) {
      EXPECT_GE(box.width(), 25.0 - 1e-6);
    } else {
      EXPECT_NEAR(box.width(), 5.0, 1e-6);
    }
  }
  // A root whose paint is none draws nothing unless its shapes say otherwise.
  EXPECT_TRUE(readBody(R"~(<rect width="10" height="10"/>)~", R"~( fill="none")~").empty());
  EXPECT_EQ(readBody(R"~(<rect width="10" height="10" fill="red"/>)~", R"~( fill="none")~").size(), 1u);
}

// Whether the record's outline covers the point given in the text's coordinates (the record's
// page is the root's 100 x 100).
bool covers(const VectorParserPaths& paths, pf::Point text)
{
  if (paths.size() != 1 || !paths.front().page) {
    ADD_FAILURE() << "no record with a page";
    return false;
  }
  const VectorParserPathStruct& record = paths.front();
  return record.path.contains({record.page->minX() + text.x, record.page->maxY() - text.y},
                              record.evenOdd ? pf::FillRule::EvenOdd : pf::FillRule::NonZero);
}

// A stroked shape adds the area its stroke paints: its width, caps and joins, under its
// transform; a shape of fill none adds only that, a filled one its inside too.
TEST(SVGSubsetReader, StrokesAddTheAreaTheyPaint)
{
  // An open corner of width 4 from (10, 10) right to (60, 10), then down to (60, 60).
  const std::string corner = R"~(<polyline points="10,10 60,10 60,60" stroke="#000" stroke-width="4")~";
  struct Case {
    std::string body;
    std::vector<pf::Point> inside;
    std::vector<pf::Point> outside;
  };
  const Case cases[] = {
      // Butt ends and a miter corner (its tip at (62, 8)); the corner's inside is not filled.
      {corner + R"~( fill="none"/>)~", {{35, 10}, {35, 11.9}, {61.8, 8.2}, {10.1, 10}, {60, 59.9}},
       {{35, 12.1}, {40, 30}, {9.9, 10}, {60, 60.1}}},
      // Filled and stroked: the inside too.
      {corner + R"~(/>)~", {{40, 30}, {35, 11.9}, {61.8, 8.2}}, {{9.9, 10}, {35, 40}}},
      // Round ends reach out as far as half the width, square ones to their corners.
      {corner + R"~( fill="none" stroke-linecap="round"/>)~", {{8.1, 10}, {8.8, 11.2}}, {{8.2, 11.8}, {7.9, 10}}},
      {corner + R"~( fill="none" stroke-linecap="square"/>)~", {{8.1, 10}, {8.2, 11.8}}, {{7.9, 10}}},
      // A bevel, and a miter past its limit, cut the corner; a round join is a quarter circle.
      {corner + R"~( fill="none" stroke-linejoin="bevel"/>)~", {{61, 9.5}}, {{61.8, 8.2}, {61.5, 8.5}}},
      {corner + R"~( fill="none" stroke-miterlimit="1.2"/>)~", {{61, 9.5}}, {{61.8, 8.2}}},
      {corner + R"~( fill="none" stroke-linejoin="round"/>)~", {{61.3, 8.6}}, {{61.8, 8.2}}},
      // A closed shape's start is a corner like the others, and it has no ends.
      {R"~(<rect x="10" y="10" width="50" height="50" fill="none" stroke="#000" stroke-width="4"/>)~",
       {{8.2, 8.2}, {61.8, 61.8}, {35, 11.9}}, {{35, 35}, {35, 12.1}, {7.9, 8.2}}},
      // The width stretches with the transform: 2 wide, scaled 5 times across.
      {R"~(<line x1="10" y1="10" x2="90" y2="10" stroke="#000" stroke-width="2" transform="scale(1 5)"/>)~",
       {{50, 54.9}, {50, 45.1}}, {{50, 55.1}, {9.9, 50}}},
      // A border thinner than a 250th of the page adds nothing to a filled shape (it would cost
      // several times the shape), but stays a line on its own.
      {R"~(<rect x="10" y="10" width="50" height="50" stroke="#000" stroke-width="0.3"/>)~", {{10.1, 35}}, {{9.9, 35}}},
      {R"~(<rect x="10" y="10" width="50" height="50" fill="none" stroke="#000" stroke-width="0.3"/>)~", {{9.9, 35}},
       {{35, 35}}},
      // A thin stroke whose fill covers nothing, or little of it, is kept whole: an open cross and
      // a plus (a plotting library's markers, filled by default with no area), a sliver.
      {R"~(<path d="M10 10 L20 20 M10 20 L20 10" stroke="#000" stroke-width="0.3"/>)~", {{15, 15}, {12, 12.1}, {18, 12.1}},
       {{15, 12}}},
      {R"~(<path d="M30 15 H40 M35 10 V20" stroke="#000" stroke-width="0.3"/>)~", {{31, 15.1}, {35.1, 11}}, {{31, 16}}},
      {R"~(<rect x="10" y="70" width="50" height="0.1" stroke="#000" stroke-width="0.3"/>)~", {{35, 70.2}, {35, 69.9}},
       {{35, 70.3}}},
      // Dashes of 4 and 2 from 1 into the pattern: on 10..13, 15..19, 21..25; "none" is solid.
      {R"~(<line x1="10" y1="90" x2="25" y2="90" stroke="#000" stroke-width="2" stroke-dasharray="4, 2" )~"
       R"~(stroke-dashoffset="1"/>)~",
       {{11, 90}, {17, 90}, {23, 90}}, {{14, 90}, {20, 90}}},
      {R"~(<line x1="10" y1="90" x2="25" y2="90" stroke="#000" stroke-width="2" style="stroke-dasharray: none"/>)~",
       {{14, 90}, {20, 90}}, {}},
      // The universal style rule, which an element's own attribute overrides.
      {R"~(<style>*{stroke-linecap: round}</style><line x1="10" y1="10" x2="90" y2="10" stroke="#000"/>)~"
       R"~(<line x1="10" y1="20" x2="90" y2="20" stroke="#000" stroke-linecap="butt"/>)~",
       {{9.6, 10}, {90.4, 10}}, {{9.6, 20}, {90.4, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const VectorParserPaths paths = readBody(c.body);
    for (const pf::Point p : c.inside) {
      EXPECT_TRUE(covers(paths, p)) << p.x << ", " << p.y;
    }
    for (const pf::Point p : c.outside) {
      EXPECT_FALSE(covers(paths, p)) << p.x << ", " << p.y;
    }
  }
}

// The pieces of a stroke overlap, and so may two shapes, which the even-odd rule would leave as
// holes where both paint: an outline of a root's even-odd rule turns to the non-zero rule at its
// first stroke or second shape, each shape before it keeping the area its own rule gave it.
TEST(SVGSubsetReader, AStrokeTurnsAnEvenOddOutlineToNonZero)
{
  const std::string ring = R"~(<path d="M0 0 H40 V40 H0 Z M10 10 H30 V30 H10 Z"/>)~";
  const std::string shapes = ring + R"~(<rect x="30" y="30" width="20" height="20"/>)~";
  const std::string root = R"~( style="fill-rule:evenodd")~";
  const VectorParserPaths one = readBody(ring, root);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_TRUE(one.front().evenOdd);
  EXPECT_FALSE(covers(one, {20, 20}));
  const VectorParserPaths filled = readBody(shapes, root);
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_FALSE(filled.front().evenOdd);
  EXPECT_TRUE(covers(filled, {35, 35}));  // where the two shapes overlap
  EXPECT_FALSE(covers(filled, {20, 20}));

  const VectorParserPaths stroked =
      readBody(shapes + R"~(<polyline points="60,60 90,60 90,90 60,90 60,70" fill="none" stroke="#000" stroke-width="4"/>)~",
               root);
  ASSERT_EQ(stroked.size(), 1u);
  EXPECT_FALSE(stroked.front().evenOdd);
  EXPECT_TRUE(covers(stroked, {5, 5}));
  EXPECT_FALSE(covers(stroked, {20, 20}));  // the first shape's hole
  EXPECT_TRUE(covers(stroked, {35, 35}));
  EXPECT_TRUE(covers(stroked, {45, 45}));
  for (const pf::Point p : {pf::Point{75, 60}, pf::Point{90, 60}, pf::Point{61, 61}, pf::Point{89, 89}}) {
    EXPECT_TRUE(covers(stroked, p)) << p.x << ", " << p.y;  // the stroke, its overlaps included
  }
  EXPECT_FALSE(covers(stroked, {75, 75}));
}

TEST(SVGSubsetReader, ArcFlagsNeedNoSeparators)
{
  // A half circle of radius 5 from (0, 0) to (10, 0), written with and without separators.
  for (const char* data : {"M0 0 a5 5 0 0 1 10 0", "M0 0 a5 5 0 0110 0", "M0 0 a5,5,0,01,10,0", "M0 0 A5 5 0 1 1 10 0"}) {
    SCOPED_TRACE(data);
    expectBox(boxOf(readBody(std::string("<path d=\"") + data + "\"/>")), -5, -2.5, 10, 5);
  }
}

TEST(SVGSubsetReader, FlipsYUp)
{
  // A big square at the top of the text and a small bar at its bottom: after the flip the
  // square lies at the larger y. Box in text space: 0..10 x 0..100, centred on the origin.
  const VectorParserPaths paths = readBody(R"~(<rect x="0" y="0" width="10" height="10"/>)~"
                                           "\n" R"~(<rect x="0" y="90" width="2" height="10"/>)~");
  ASSERT_EQ(paths.size(), 1u);
  const pf::Path& path = paths.front().path;
  EXPECT_TRUE(path.contains({0, 45}, pf::FillRule::NonZero));
  EXPECT_TRUE(path.contains({-4, -45}, pf::FillRule::NonZero));
  EXPECT_FALSE(path.contains({0, -45}, pf::FillRule::NonZero));
}

TEST(SVGSubsetReader, GroupTransformsComposeWithTheShapesOwn)
{
  // The first rect's own translation acts first, then the inner group's scale, then the outer
  // group's translation; after the inner group closes, the outer one still applies.
  const VectorParserPaths paths = readBody(R"~(<g transform="translate(10,0)">)~"
                                           R"~(<g transform="scale(2)">)~"
                                           R"~(<rect x="0" y="0" width="5" height="5" transform="translate(100,0)"/>)~"
                                           R"~(</g>)~"
                                           R"~(<g></g>)~"
                                           R"~(<rect x="-50" y="40" width="5" height="5"/>)~"
                                           R"~(</g>)~"
                                           R"~(<rect x="0" y="0" width="1" height="1"/>)~");
  // Boxes, in text coordinates: [210,220]x[0,10], [-40,-35]x[40,45], [0,1]x[0,1].
  expectBox(boxOf(paths), -130, -22.5, 260, 45);
}

// Elements drawn again by <use>: moved by its x and y, then its own transform, then its
// groups'; definitions themselves are not drawn, and neither are comments.
TEST(SVGSubsetReader, UseDrawsItsElementWhereItIsPlaced)
{
  struct Case {
    const char* body;
    pf::Rect expected;  // in text coordinates (y-down), before the flip and the centring
  };
  const Case cases[] = {
      {R"~(<defs><rect id="r" x="-100" width="10" height="10"/></defs><use href="#r" x="120"/>)~", {20, 0, 10, 10}},
      {R"~(<defs><rect id="r" x="-100" width="10" height="10"/></defs>)~"
       R"~(<use xlink:href="#r" x="100" transform="translate(0,30)"/>)~",
       {0, 30, 10, 10}},
      {R"~(<g transform="scale(2)"><use xlink:href="#r" x="5"/></g>)~"
       R"~(<defs><rect id="r" width="10" height="10"/></defs>)~",
       {10, 0, 20, 20}},
      // A group, a symbol, and an element used from a use within a use.
      {R"~(<defs><g id="pair" transform="translate(1,0)">)~"
       R"~(<rect width="2" height="2"/><rect x="4" width="2" height="2"/></g></defs>)~"
       R"~(<use href="#pair" y="10"/>)~",
       {1, 10, 6, 2}},
      {R"~(<symbol id="s"><circle cx="5" cy="5" r="5"/></symbol><use href="#s" x="50" y="50"/>)~", {50, 50, 10, 10}},
      {R"~(<defs><rect id="a" width="4" height="4"/><use id="b" href="#a" x="10"/></defs><use href="#b" y="20"/>)~",
       {10, 20, 4, 4}},
      // Shapes in clip paths, masks, patterns and markers are only drawn where used.
      {R"~(<clipPath id="c"><rect width="500" height="500"/></clipPath><mask><circle r="300"/></mask>)~"
       R"~(<pattern><rect width="500" height="5"/></pattern><marker><rect width="500" height="5"/></marker>)~"
       R"~(<rect x="1" y="1" width="3" height="3" clip-path="url(#c)"/>)~",
       {1, 1, 3, 3}},
      {"<!-- <rect width=\"500\" height=\"500\"/> a > b -->\n<rect width=\"3\" height=\"3\"/>", {0, 0, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    expectBox(boxOf(readBody(c.body)), -c.expected.width() / 2.0, -c.expected.height() / 2.0, c.expected.width(),
              c.expected.height());
  }
  // The text coordinates: the first rect lies 20 units right of the second's left edge.
  const pf::Rect two = boxOf(readBody(R"~(<defs><rect id="r" width="10" height="10"/></defs>)~"
                                      R"~(<use href="#r" x="20"/><rect width="1" height="1"/>)~"));
  expectBox(two, -15, -5, 30, 10);
}

// Copies that refer to themselves, or nest without end, are cut short: the reading ends, with
// what it drew, and logs once.
TEST(SVGSubsetReader, UseCopiesThatNeverEndAreCutShort)
{
  testsupport::LogCapture log;
  const VectorParserPaths self =
      readBody(R"~(<g id="a"><rect width="2" height="2"/><use href="#a" x="10"/></g><use href="#a" y="10"/>)~");
  expectBox(boxOf(self), -1, -6, 2, 12);

  // Ten levels of ten copies each would read ten billion rects.
  std::string body = R"~(<defs><rect id="l0" width="1" height="1"/>)~";
  for (int level = 1; level <= 10; ++level) {
    body += "<g id=\"l" + std::to_string(level) + "\">";
    for (int copy = 0; copy < 10; ++copy) {
      body += "<use href=\"#l" + std::to_string(level - 1) + "\" x=\"" + std::to_string(copy) + "\"/>";
    }
    body += "</g>";
  }
  body += "</defs><use href=\"#l10\"/>";
  log.clear();
  const VectorParserPaths runaway = readBody(body);
  ASSERT_EQ(runaway.size(), 1u);
  EXPECT_TRUE(runaway.front().path.isFinite());
  EXPECT_EQ(log.countContaining("Warning, SVG path reader: "), 1);
}

// The budget of a reading counts what it costs: path segments (copies included, a polygon's
// points each), copies, their depth, the text they read again and the segments they draw. Past a limit the reading keeps
// what it read, logs the limit once, and gives its reason to a caller that asks.
TEST(SVGSubsetReader, TheBudgetCountsSegmentsAndCopies)
{
  // One path of 80,000 segments, copied 10^5 times by five levels of <use>: 8 x 10^9 segments.
  std::string longPath = "<path id=\"p\" d=\"M0 0";
  for (int i = 0; i < 40000; ++i) {
    longPath += " l1 1 1-1";
  }
  longPath += "\"/>";
  std::string copies = "<defs>" + longPath;
  for (int level = 1; level <= 5; ++level) {
    copies += "<g id=\"g" + std::to_string(level) + "\">";
    for (int copy = 0; copy < 10; ++copy) {
      copies += "<use href=\"#" + (level == 1 ? std::string("p") : std::string("g").append(std::to_string(level - 1))) + "\" y=\"" +
                std::to_string(copy) + "\"/>";
    }
    copies += "</g>";
  }
  copies += "</defs><use href=\"#g5\"/>";

  // Ten levels of ten copies of an empty group: no segment at all, 10^10 copies.
  std::string empty = "<defs><g id=\"e0\"></g>";
  for (int level = 1; level <= 10; ++level) {
    empty += "<g id=\"e" + std::to_string(level) + "\">";
    for (int copy = 0; copy < 10; ++copy) {
      empty += "<use href=\"#e" + std::to_string(level - 1) + "\"/>";
    }
    empty += "</g>";
  }
  empty += "</defs><use href=\"#e10\"/><rect width=\"1\" height=\"1\"/>";

  // A chain of copies 40 deep, a square at each level.
  std::string deep = "<defs><rect id=\"d0\" width=\"1\" height=\"1\"/>";
  for (int level = 1; level <= 40; ++level) {
    deep += "<g id=\"d" + std::to_string(level) + "\"><rect width=\"1\" height=\"1\"/><use href=\"#d" +
            std::to_string(level - 1) + "\" x=\"1\"/></g>";
  }
  deep += "</defs><use href=\"#d40\"/>";

  // A group of 2 MB without a shape, copied 20 times.
  std::string wide = "<defs><g id=\"w\">" + std::string(2 << 20, ' ') + "<g/></g></defs>";
  for (int copy = 0; copy < 20; ++copy) {
    wide += "<use href=\"#w\"/>";
  }
  wide += "<rect width=\"1\" height=\"1\"/>";

  // A rectangle, then a polyline whose stroke takes more pieces than the budget holds (a piece
  // of five elements for each of its 450,000 points).
  std::string stroke = "<rect width=\"1\" height=\"1\"/><polyline fill=\"none\" stroke=\"#000\" points=\"";
  for (int i = 0; i < 450'000; ++i) {
    stroke += std::to_string(i) + " 0 ";
  }
  stroke += "\"/>";

  // A polygon of more points than the budget holds.
  std::string points = "<polygon points=\"";
  for (int i = 0; i < 2'100'000; ++i) {
    points += "1 2 ";
  }
  points += "\"/><rect width=\"1\" height=\"1\"/>";

  struct Case {
    const std::string* body;
    const char* reason;
    bool drawn;  // whether what was read before the limit is kept
  };
  const Case cases[] = {
      {&copies,
       "this SVG's copies of its elements (<use>) draw more than 250,000 path segments; the further copies are left "
       "out",
       true},
      {&empty, "this SVG refers to its own elements (<use>) more than 20,000 times; the further copies are left out",
       true},
      {&deep, "this SVG nests copies of its elements (<use>) more than 32 deep; the deeper copies are left out", true},
      {&wide, "this SVG's copies of its elements (<use>) read more than 4 MB of it again; the further copies are left out",
       true},
      {&points, "this SVG draws more than 2,000,000 path segments (its copies included); the outline stops there",
       false},
      {&stroke, "this SVG draws more than 2,000,000 path segments (its copies included); the outline stops there",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    testsupport::LogCapture log;
    std::string reason = "left from before";
    const VectorParserPaths paths = VectorParserSVGReader::parserPathsFromSVGString(
        "<svg xmlns=\"http://www.w3.org/2000/svg\">" + *c.body + "</svg>", &reason);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(log.count(std::string("Warning, SVG path reader: ") + c.reason), 1);
    EXPECT_EQ(log.countContaining("Warning, SVG path reader: "), 1);
    ASSERT_EQ(paths.size(), c.drawn ? 1u : 0u);
    if (c.drawn) {
      EXPECT_LE(paths.front().path.elementCount(), pf::limits::kOutlineSegments);
      EXPECT_TRUE(paths.front().path.isFinite());
    }
  }
  // A plain file reads without a reason, and clears one left from before.
  std::string reason = "left from before";
  EXPECT_EQ(VectorParserSVGReader::parserPathsFromSVGString("<svg><rect width=\"1\" height=\"1\"/></svg>", &reason).size(),
            1u);
  EXPECT_TRUE(reason.empty());
  EXPECT_TRUE(VectorParserSVGReader::parserPathsFromSVGString("<svg><rect width=\"1e999\" height=\"1\"/></svg>", &reason)
                  .empty());
  EXPECT_EQ(reason, "this SVG holds numbers too large to draw");
}

// A root's width and height in any unit, without a view box, give the page the SVG library gives
// the picture (Image mode), and lengths of shapes in those units convert as the library converts
// them: the outline of a shape filling the page fills it. In pt or mm the page was the number
// without its unit, and the outline 4/3 or 3.78 times the picture's size.
TEST(SVGSubsetReader, AWidthAndHeightInAnyUnitGiveThePageThePictureHas)
{
  for (const char* unit : {"", "px", "pt", "mm", "cm", "in", "pc", "em", "ex", "PT"}) {
    SCOPED_TRACE(unit);
    const std::string width = std::string("30") + unit;
    const std::string height = std::string("20") + unit;
    const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
                             "\">\n<rect width=\"" + width + "\" height=\"" + height + "\"/>\n</svg>\n";
    const std::shared_ptr<ODSVG> picture = ODSVG::initWithSVGString(text);
    ASSERT_TRUE(picture);
    const pf::Size size = picture->proposedViewSize();
    const VectorParserPaths paths = VectorParserSVGReader::parserPathsFromSVGString(text);
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_TRUE(paths.front().page);
    EXPECT_NEAR(paths.front().page->width(), size.width, 1e-3 * size.width);
    EXPECT_NEAR(paths.front().page->height(), size.height, 1e-3 * size.height);
    const pf::Rect outline = boxOf(paths);
    EXPECT_NEAR(outline.width(), size.width, 1e-3 * size.width);
    EXPECT_NEAR(outline.height(), size.height, 1e-3 * size.height);
  }
}

// The page: the root's view box, else its width and height, placed where it lies around the
// outline (in the outline's y-up coordinates, centred by the outline's box).
TEST(SVGSubsetReader, ThePageIsTheViewBoxElseTheSize)
{
  struct Case {
    const char* root;
    std::optional<pf::Rect> page;
  };
  // The outline: a 20 x 10 rect at the page's top-left corner, box centred on the origin.
  const Case cases[] = {
      {R"~(<svg viewBox="0 0 100 50">)~", pf::Rect(-10, -45, 100, 50)},
      {R"~(<svg viewBox="0,0,100,50" width="300" height="150">)~", pf::Rect(-10, -45, 100, 50)},
      {R"~(<svg width="100" height="50">)~", pf::Rect(-10, -45, 100, 50)},
      {R"~(<svg width="100px" height="50px">)~", pf::Rect(-10, -45, 100, 50)},
      {R"~(<svg viewBox="-10 -10 100 50">)~", pf::Rect(-20, -35, 100, 50)},
      {R"~(<svg width="100%" height="100%">)~", std::nullopt},
      {R"~(<svg width="100">)~", std::nullopt},
      {R"~(<svg viewBox="0 0 0 50">)~", std::nullopt},
      {R"~(<svg viewBox="0 0 1e400 50">)~", std::nullopt},
      {R"~(<svg>)~", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    const std::string text = std::string(c.root) + R"~(<rect width="20" height="10"/></svg>)~";
    const VectorParserPaths paths = VectorParserSVGReader::parserPathsFromSVGString(text);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths.front().page, c.page);
  }
}

// A number too large for a double, or written as nan or inf, makes the whole file unreadable
// rather than drawing it at 0 or far away: the outline's owner then says it has none.
TEST(SVGSubsetReader, NumbersOutOfRangeMakeTheFileUnreadable)
{
  const char* cases[] = {
      R"~(<path d="M0 0 L1e400 10 L10 10 Z"/>)~",
      R"~(<path d="M0 0 L10 0 L10 10 Z"/><path d="M0 0 H-1e400"/>)~",
      R"~(<polygon points="0,0 10,0 inf,10"/>)~",
      R"~(<rect width="10" height="10"/><rect x="nan" width="10" height="10"/>)~",
      R"~(<rect width="10" height="10"/><circle r="NaN"/>)~",
      R"~(<rect width="10" height="10"/><circle cx="5" cy="5" r="Infinity"/>)~",
      R"~(<path d="M1e308 1e308 L-1e308 -1e308 L0 5 Z"/>)~",
      R"~(<g transform="scale(1e400)"><rect width="10" height="10"/></g>)~",
      R"~(<rect width="10" height="10" transform="translate(-inf 0)"/>)~",
  };
  for (const char* body : cases) {
    SCOPED_TRACE(body);
    testsupport::LogCapture log;
    EXPECT_TRUE(readBody(body).empty());
    EXPECT_EQ(log.count("ERROR parsing SVG, coordinates out of range"), 1);
  }
  // A number too small for a double is 0, and a word that only starts like one is no number.
  expectBox(boxOf(readBody(R"~(<rect x="1e-400" width="10" height="10" fill="inherit"/>)~")), -5, -5, 10, 10);
}

TEST(SVGSubsetReader, LinearGradientIsNoLineAndAGlyphIsNoGroup)
{
  EXPECT_TRUE(readBody(R"~(<linearGradient id="a" x1="0" y1="0" x2="10" y2="0"></linearGradient>)~").empty());
  const VectorParserPaths withGradient =
      readBody(R"~(<linearGradient x1="0" y1="0" x2="1000" y2="0"/><rect width="10" height="10"/>)~");
  EXPECT_TRUE(withGradient.front().fill);
  expectBox(boxOf(withGradient), -5, -5, 10, 10);
  // A glyph is no group: its transform is its own.
  expectBox(boxOf(readBody(R"~(<glyph transform="scale(2)"/><rect width="10" height="10"/>)~")), -5, -5, 10, 10);
}

TEST(SVGSubsetReader, EvenOddOnlyFromTheRootStyle)
{
  const char* shape = R"~(<rect width="10" height="10"/>)~";
  EXPECT_TRUE(readBody(shape, R"~( style="fill-rule:evenodd;")~").front().evenOdd);
  EXPECT_FALSE(readBody(shape, R"~( fill-rule="evenodd")~").front().evenOdd);
  EXPECT_FALSE(readBody(shape).front().evenOdd);
}

TEST(SVGSubsetReader, StyleOfTheLastElementWins)
{
  const VectorParserPaths paths =
      readBody(R"~(<rect width="10" height="10" fill="#ff0000" stroke="blue"/>)~"
               R"~(<circle cx="5" cy="5" r="3" style="fill:none;stroke:#0000FF;stroke-width:2.5"/>)~"
               R"~(<circle cx="5" cy="5" r="3" fill="#00ff00" opacity="0"/>)~");
  ASSERT_EQ(paths.size(), 1u);
  const VectorParserPathStruct& record = paths.front();
  EXPECT_FALSE(record.fill);
  EXPECT_EQ(record.fillRGB, (VectorParserRGB{1, 0, 0}));
  EXPECT_TRUE(record.stroke);
  EXPECT_EQ(record.strokeRGB, (VectorParserRGB{0, 0, 1}));
  EXPECT_EQ(record.strokeWidth, 2.5);

  const VectorParserPathStruct lineOnly = readBody(R"~(<line x1="0" y1="0" x2="5" y2="0" stroke="red"/>)~").front();
  EXPECT_FALSE(lineOnly.fill);
}

// Colours are read as the SVG library reads them: names (either spelling of grey), hex of 3, 4, 6
// or 8 digits, rgb(), rgba(), hsl() and hsla() with percentages, and currentColor as the color
// property in force.
TEST(SVGSubsetReader, ColoursAreReadAsTheSvgLibraryReadsThem)
{
  const double half = 128.0 / 255.0;
  const struct {
    const char* body;
    VectorParserRGB fill;
  } cases[] = {
      {R"~(<rect width="10" height="10" fill="rgb(255, 0, 0)"/>)~", {1, 0, 0}},
      {R"~(<rect width="10" height="10" fill="RGB(100%, 0%, 100%)"/>)~", {1, 0, 1}},
      {R"~(<rect width="10" height="10" style="fill:rgba(0, 0, 255, 0.5)"/>)~", {0, 0, 1}},
      {R"~(<rect width="10" height="10" fill="hsl(120, 100%, 50%)"/>)~", {0, 1, 0}},
      {R"~(<rect width="10" height="10" fill="hsla(240, 100%, 50%, 0.3)"/>)~", {0, 0, 1}},
      {R"~(<rect width="10" height="10" fill="#0f08"/>)~", {0, 1, 0}},
      {R"~(<rect width="10" height="10" fill="#0000ff80"/>)~", {0, 0, 1}},
      {R"~(<rect width="10" height="10" fill="grey"/>)~", {half, half, half}},
      {R"~(<rect width="10" height="10" fill="DarkSlateGray"/>)~", {47 / 255.0, 79 / 255.0, 79 / 255.0}},
      {R"~(<rect width="10" height="10" color="blue" fill="currentColor"/>)~", {0, 0, 1}},
      {R"~(<g color="lime"><rect width="10" height="10" fill="currentColor"/></g>)~", {0, 1, 0}},
      {R"~(<g style="color:red"><rect width="10" height="10" style="fill:currentcolor"/></g>)~", {1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const VectorParserPaths paths = readBody(c.body);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(paths.front().fill);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(paths.front().fillRGB[i], c.fill[i], 1e-6);
    }
  }
}

TEST(SVGSubsetReader, ClassesFromAnIndentedStyleBlock)
{
  const VectorParserPaths paths = readBody("<style type=\"text/css\">\n\t.st0{fill:#00FF00;stroke:#0000ff}\n"
                                           "\t.st1{fill:none}\n</style>\n"
                                           R"~(<rect class="st0" width="10" height="10"/>)~");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_TRUE(paths.front().fill);
  EXPECT_EQ(paths.front().fillRGB, (VectorParserRGB{0, 1, 0}));
  EXPECT_EQ(paths.front().strokeRGB, (VectorParserRGB{0, 0, 1}));
  // An attribute on the element wins over its class.
  const VectorParserPaths own = readBody("<style>.a{fill:#00FF00;}</style>"
                                         R"~(<rect fill="#FF0000" class="a" width="10" height="10"/>)~");
  EXPECT_EQ(own.front().fillRGB, (VectorParserRGB{1, 0, 0}));
}

TEST(SVGSubsetReader, OpenAndClosedSubpathsShareTheElementTransform)
{
  const pf::Rect box = boxOf(readBody(R"~(<path transform="translate(100,0) scale(2)" d="M0 0 L5 0 Z M0 10 L5 10"/>)~"));
  expectBox(box, -5, -10, 10, 20);
}

TEST(SVGSubsetReader, EmptyAndMissingInput)
{
  testsupport::LogCapture log;
  EXPECT_TRUE(VectorParserSVGReader::parserPathsFromSVGString("<html><body/></html>").empty());
  EXPECT_EQ(log.count("ERROR parsing SVG, could not find start <svg> tag"), 1);
  log.clear();
  EXPECT_TRUE(readBody(R"~(<text x="1">hello</text><path d=""/><rect width="0" height="4"/>)~").empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST(SVGSubsetReader, HostileTextGivesNoCrashAndFinitePaths)
{
  testsupport::QuietLog quiet;
  std::string deep;
  for (int i = 0; i < 20000; ++i) {
    deep += R"~(<g transform="scale(1.5)">)~";
  }
  const std::string cases[] = {
      deep + R"~(<rect width="1" height="1"/>)~",
      R"~(<path d="M1e308 1e308 L-1e308 -1e308 C1e308 0 0 1e308 5 5"/>)~",
      R"~(<path d="A 5 5 0 1 1"/><path d="M0 0 A"/>)~",
      R"~(<path d="M 0 0 a 0 0 0 0 0 10 10 a 1e-300 1e-300 0 0 0 0 1e-300"/>)~",
      R"~(<path d="l5 5 h3 v3 s1 1 2 2 t4 4 z z z"/>)~",
      R"~(<style>{fill:#fff}}}{{.x{</style><rect class="x" width="3" height="3"/>)~",
      R"~(<rect width="1e999" height="1e999"/><circle r="nan"/>)~",
      std::string(5000, '<') + std::string(5000, '>'),
  };
  for (const std::string& body : cases) {
    SCOPED_TRACE(body.substr(0, 60));
    for (const VectorParserPathStruct& record : readBody(body)) {
      EXPECT_TRUE(record.path.isFinite());
    }
  }
  // Text cut anywhere never reads past its end.
  const std::string whole = "<svg><path d=\"M0 0 C 1 2 3 4 5 6 A 3 3 0 0 1 9 9 Z\" fill=\"#123\"/></svg>";
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    VectorParserSVGReader::parserPathsFromSVGString(std::string_view(whole).substr(0, length));
  }
}

// A reading whose result is no longer wanted (its cancel flag set for the thread) stops and
// gives nothing, however few lines it has; without the flag set, or outside any scope, the same
// text reads whole.
TEST(SVGSubsetReader, AReadingNoLongerWantedStopsAndGivesNothing)
{
  std::string body;
  for (int i = 0; i < 2000; ++i) {
    body += "<rect x=\"" + std::to_string(i % 90) + "\" y=\"1\" width=\"5\" height=\"5\"/>\n";
  }
  EXPECT_EQ(readBody(body).size(), 1u);
  std::atomic<bool> cancelled = false;
  const pf::ScopedCancellation scope(&cancelled);
  EXPECT_EQ(readBody(body).size(), 1u);
  cancelled = true;
  EXPECT_TRUE(readBody(body).empty());
  // A few lines can hold most of the work (copies of one long path): it stops at the next line.
  EXPECT_TRUE(readBody("<path id=\"p\" d=\"M0 0l5 5l5 -5z\"/>\n<use href=\"#p\"/>\n").empty());
}

}  // namespace

// Line breaks read as the blanks they stand for wherever they are written: between attributes, in
// the root's size and view box, inside path data, transform lists, style attributes and a style
// sheet, before a tag and inside one that a <use> copies. The same file with line feeds, CR LF or
// lone carriage returns in place of every blank reads as it does with blanks.
TEST(SVGSubsetReader, LineBreaksReadAsBlanks)
{
  const std::string withBlanks =
      R"~(<?xml version="1.0"?> <svg xmlns="http://www.w3.org/2000/svg" width="100" height="50" )~"
      R"~(viewBox="0 0 200 100" style="fill-rule: evenodd"> <style> .hidden { fill: none; } </style> )~"
      R"~(<defs> <path id="p" d="M 0 0 L 10 0 L 10 20 Z" transform="translate(5, 5) scale(2)"/> </defs> )~"
      R"~(<rect class="hidden" x="0" y="0" width="190" height="90"/> <use href="#p" x="30"/> )~"
      R"~(<path d="M 60 60 C 70 80 90 80 100 60 Z" style="fill: #f00; stroke: none"/> )~"
      R"~(<g transform="translate(10 0)" > <circle cx="150" cy="20" r="8"/> </g> </svg> )~";
  const VectorParserPaths expected = VectorParserSVGReader::parserPathsFromSVGString(withBlanks);
  ASSERT_EQ(expected.size(), 1u);
  ASSERT_TRUE(expected.front().page);
  for (const std::string lineBreak : {"\n", "\r\n", "\r", " \r\n  "}) {
    std::string withBreaks;
    for (const char c : withBlanks) {
      withBreaks += c == ' ' ? lineBreak : std::string(1, c);
    }
    SCOPED_TRACE(withBreaks);
    const VectorParserPaths paths = VectorParserSVGReader::parserPathsFromSVGString(withBreaks);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths.front().path, expected.front().path);
    EXPECT_EQ(paths.front().evenOdd, expected.front().evenOdd);
    EXPECT_EQ(paths.front().page, expected.front().page);
  }
}

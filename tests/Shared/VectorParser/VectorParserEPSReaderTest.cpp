#include "Shared/VectorParser/VectorParserEPSReader.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

namespace {

// A small EPS file around a body. The prolog defines the aliases drawing programs use.
std::string eps(const std::string& body, const std::string& prolog = "", bool epsf3 = true)
{
  return std::string(epsf3 ? "%!PS-Adobe-3.0 EPSF-3.0\n" : "%!PS-Adobe-2.0\n") +
         "%%BoundingBox: 0 0 200 200\n%%EndComments\n%%BeginProlog\n" + prolog +
         "\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n%%BeginPageSetup\n%%EndPageSetup\n" + body +
         "\n%%PageTrailer\n%%Trailer\n%%EOF\n";
}

VectorParserPathStruct readOne(const std::string& text)
{
  const auto paths = VectorParserEPSReader::parserPathsFromEPSString(text);
  if (!paths || paths->size() != 1) {
    ADD_FAILURE() << "expected one record";
    return {};
  }
  return paths->front();
}

pf::Rect boxOf(const VectorParserPathStruct& record)
{
  const auto box = record.path.bounds();
  if (!box) {
    ADD_FAILURE() << "empty path";
    return {};
  }
  return *box;
}

bool covers(const VectorParserPathStruct& record, pf::Point p);

TEST(EPSSubsetReader, OneLineWithAliasesIsSplitAfterEachOperator)
{
  const VectorParserPathStruct record = readOne(eps("0 0 m 10 0 l 10 10 l f"));
  EXPECT_TRUE(record.fill);
  const pf::Rect box = boxOf(record);
  EXPECT_EQ(box, pf::Rect(-5, -5, 10, 10));
  // The triangle: its right-angle corner at (10, 0) is inside, the opposite one is not.
  EXPECT_TRUE(record.path.contains({4, -4}, pf::FillRule::NonZero));
  EXPECT_FALSE(record.path.contains({-4, 4}, pf::FillRule::NonZero));
}

TEST(EPSSubsetReader, PrologAliasesInTheirThreeForms)
{
  struct Case {
    const char* prolog;
    const char* body;
  };
  const Case cases[] = {
      {"/_m/moveto ldf\n/_l/lineto ldf\n/_f/fill ldf", "0 0 _m 10 0 _l 10 10 _l _f"},
      {"/M1 { moveto } bind def\n/L1 {lineto} def\n/F1 { fCol fill } bd", "0 0 M1 10 0 L1 10 10 L1 F1"},
      {"/mv/moveto\n/ln/lineto\n/fl/fill", "0 0 mv 10 0 ln 10 10 ln fl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prolog);
    EXPECT_EQ(boxOf(readOne(eps(c.body, c.prolog))), pf::Rect(-5, -5, 10, 10));
  }
}

TEST(EPSSubsetReader, OneFillKeepsItsRuleAndFillsOneOverAnotherPaintTheirUnion)
{
  // One fill keeps its rule: a ring filled even-odd, its inner square wound the same way.
  const std::string ring = "0 0 m 40 0 l 40 40 l 0 40 l h 10 10 m 30 10 l 30 30 l 10 30 l h ";
  EXPECT_TRUE(readOne(eps(ring + "eofill")).evenOdd);
  EXPECT_FALSE(readOne(eps(ring + "fill")).evenOdd);
  // Shapes filled one after another, by either rule and in either order, are their union under
  // the non-zero rule: a ring filled even-odd keeps its hole beside a later non-zero fill.
  const std::string square = "50 0 m 60 0 l 60 10 l 50 10 l h ";
  for (const std::string& text : {ring + "eofill\n" + square + "fill", square + "fill\n" + ring + "eofill",
                                  ring + "eofill\n" + square + "eofill"}) {
    SCOPED_TRACE(text);
    const VectorParserPathStruct record = readOne(eps(text));
    EXPECT_FALSE(record.evenOdd);
    // Centred box: x -30..30, y -20..20; the hole is at x -20..0, y -10..10.
    EXPECT_FALSE(record.path.contains({-10, 0}, pf::FillRule::NonZero));
    EXPECT_TRUE(record.path.contains({-25, 0}, pf::FillRule::NonZero));
    EXPECT_TRUE(record.path.contains({25, -15}, pf::FillRule::NonZero));
  }
  // Two squares that overlap, wound opposite ways, each filled on its own (as Cairo writes
  // overlapping circles and arcs): the overlap is painted twice, never cut out, by either rule.
  for (const char* fill : {"fill", "eofill"}) {
    SCOPED_TRACE(fill);
    const VectorParserPathStruct record = readOne(eps(std::string("0 0 m 20 0 l 20 20 l 0 20 l h ") + fill +
                                                      "\n10 10 m 10 30 l 30 30 l 30 10 l h " + fill));
    EXPECT_TRUE(covers(record, {15, 15}));
    EXPECT_TRUE(covers(record, {5, 5}));
    EXPECT_TRUE(covers(record, {25, 25}));
    EXPECT_FALSE(covers(record, {25, 5}));
  }
}

TEST(EPSSubsetReader, ClipInsideTheFilledShapeIsAddedInstead)
{
  const std::string prolog = "/cp {clip newpath} bd";
  const std::string clip = "10 10 m 20 10 l 20 20 l 10 20 l h cp\n";
  const VectorParserPathStruct inside = readOne(eps(clip + "0 0 m 100 0 l 100 100 l 0 100 l h f", prolog));
  EXPECT_EQ(boxOf(inside).size, pf::Size(10, 10));
  // A clip bigger than the shape leaves the shape.
  const VectorParserPathStruct outside = readOne(eps(clip + "12 12 m 14 12 l 14 14 l h f", prolog));
  EXPECT_EQ(boxOf(outside).size, pf::Size(2, 2));
}

// Whether the record's outline covers the point given in the file's coordinates (its page, the
// bounding box, starts at the origin).
bool covers(const VectorParserPathStruct& record, pf::Point p)
{
  if (!record.page) {
    ADD_FAILURE() << "no page";
    return false;
  }
  return record.path.contains({record.page->minX() + p.x, record.page->minY() + p.y},
                              record.evenOdd ? pf::FillRule::EvenOdd : pf::FillRule::NonZero);
}

// A stroke adds the area it paints, in the line width, cap, join and miter limit set before it
// and under the scale that placed its points; a sub-path filled and then stroked adds its inside
// and its stroke.
TEST(EPSSubsetReader, StrokesAddTheAreaTheyPaint)
{
  const std::string prolog = "/w { setlinewidth } bind def\n/J { setlinecap } bind def\n/j { setlinejoin } bind def\n"
                             "/M { setmiterlimit } bind def\n/q { gsave } bind def\n/Q { grestore } bind def\n"
                             "/d { setdash } bind def";
  struct Case {
    std::string body;
    std::vector<pf::Point> inside;
    std::vector<pf::Point> outside;
  };
  const Case cases[] = {
      // A triangle filled, then stroked 2 wide with miter joins (the corner at (10, 0) reaches
      // (11, -1)).
      {"20 20 m 30 20 l 30 30 l h f\n2 w\n20 20 m 30 20 l 30 30 l h S",
       {{27, 23}, {25, 19.1}, {30.9, 19.1}}, {{25, 18.9}, {23, 26}}},
      // Round caps, then the same line stroked under a scale twice as wide as high: its round
      // ends stretch along x, its width stays 2 across.
      {"2 w 1 J\n20 20 m 30 20 l S\nq 1 0 0 1 0 50 cm 2 1 scale\n10 20 m 20 20 l S Q",
       {{19.1, 20}, {30.9, 20}, {18.1, 70}, {41.9, 70}, {30, 70.9}}, {{18.9, 20}, {17.9, 70}, {30, 71.1}}},
      // A bevel join, and a miter join past its limit, cut the corner at (30, 20).
      {"2 w 2 j\n20 20 m 30 20 l 30 30 l S", {{30.5, 19.8}}, {{30.9, 19.1}}},
      {"2 w 1.2 M\n20 20 m 30 20 l 30 30 l S", {{30.5, 19.8}}, {{30.9, 19.1}}},
      // Dashed 4 on, 2 off from 1 into the pattern, in the drawing's own units (under a scale of
      // 2 they are twice as long on the page): x 20..23, 25..29, 31..35 and 37..40 are drawn.
      {"2 w [4 2] 1 d\n20 20 m 40 20 l S", {{21, 20}, {27, 20}, {33, 20}, {39, 20}}, {{24, 20}, {30, 20}, {36, 20}}},
      {"q 2 2 scale 1 w [4 2] 0 d\n10 50 m 20 50 l S Q", {{21, 100}, {35, 100}}, {{30, 100}, {19, 100}}},
      // A dash array emptied again draws solid; "q"/"Q" restore the pattern saved.
      {"2 w [4 2] 0 d [] 0 d\n20 20 m 40 20 l S", {{25, 20}, {35, 20}}, {}},
      {"2 w q [1 9] 0 d Q\n20 20 m 40 20 l S", {{25, 20}, {35, 20}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const VectorParserPathStruct record = readOne(eps(c.body, prolog));
    for (const pf::Point p : c.inside) {
      EXPECT_TRUE(covers(record, p)) << p.x << ", " << p.y;
    }
    for (const pf::Point p : c.outside) {
      EXPECT_FALSE(covers(record, p)) << p.x << ", " << p.y;
    }
  }
  // A file of strokes and even-odd fills is filled by the non-zero rule, each fill keeping its
  // holes.
  const VectorParserPathStruct ring =
      readOne(eps("0 0 m 40 0 l 40 40 l 0 40 l h 10 10 m 30 10 l 30 30 l 10 30 l h eofill\n50 50 m 60 50 l S", prolog));
  EXPECT_FALSE(ring.evenOdd);
  EXPECT_TRUE(covers(ring, {5, 5}));
  EXPECT_FALSE(covers(ring, {20, 20}));
  EXPECT_TRUE(covers(ring, {55, 50.4}));
}

TEST(EPSSubsetReader, MatrixTranslationAndScale)
{
  // A 10-unit square at the origin, then one drawn under "cm" (or "scale"), then one after "CM".
  struct Case {
    const char* transform;
    const char* restore;
    pf::Size size;
  };
  const Case cases[] = {
      {"1 0 0 1 100 200 cm", "CM", {110, 210}},
      {"1 0 0 1 100 200 cm", "Q", {110, 210}},
      {"2 2 scale", "Q", {20, 20}},
      {"1 0 0 1 100 200 cm\n2 2 scale", "Q", {120, 220}},
      // Nested: "q" saves, "Q" restores what was saved.
      {"1 0 0 1 100 0 cm q\n1 0 0 1 0 50 cm", "Q", {110, 60}},
  };
  const std::string square = "0 0 m 10 0 l 10 10 l 0 10 l h f\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transform);
    const std::string body = square + c.transform + "\n" + square + c.restore + "\n" + square;
    EXPECT_EQ(boxOf(readOne(eps(body, "/q { gsave } bind def\n/Q { grestore } bind def"))).size, c.size);
  }
}

TEST(EPSSubsetReader, LetterOperatorsOnlyInEPSF3Files)
{
  // Files that use the letter operators write one operator per line.
  const std::string body = "0 0 m\n10 0 L\n10 10 20 10 30 30 C\nf";
  EXPECT_EQ(boxOf(readOne(eps(body))).size, pf::Size(30, 30));
  testsupport::LogCapture log;
  EXPECT_TRUE(VectorParserEPSReader::parserPathsFromEPSString(eps(body, "", false))->empty());
}

TEST(EPSSubsetReader, RoundsCoordinatesToFourDecimals)
{
  const VectorParserPathStruct record = readOne(eps("0 0 m 1.23456 0 l 0 -1.23456 l f"));
  EXPECT_DOUBLE_EQ(boxOf(record).width(), 1.2346);
  EXPECT_DOUBLE_EQ(boxOf(record).height(), 1.2346);
}

TEST(EPSSubsetReader, StrokedLinesAndColours)
{
  const VectorParserPathStruct record =
      readOne(eps("0.5 0 1 rgb\n2.5 setlinewidth\n0 0 m 10 10 l S\n0 0 0 1 cmyk 0 0 m 5 5 l S", ""));
  EXPECT_TRUE(record.stroke);
  EXPECT_EQ(record.strokeWidth, 2.5);
  EXPECT_EQ(record.strokeRGB, (VectorParserRGB{0, 0, 0}));
  const VectorParserPathStruct colored = readOne(eps("0.5 0 1 rgb 0 0 m 10 10 l S"));
  EXPECT_EQ(colored.strokeRGB, (VectorParserRGB{0.5, 0, 1}));
  const VectorParserPathStruct gray = readOne(eps("0.25 g 0 0 m 10 0 l 0 10 l f", "/g { setgray } bind def"));
  EXPECT_EQ(gray.fillRGB, (VectorParserRGB{0.25, 0.25, 0.25}));
}

TEST(EPSSubsetReader, CairoStyleRectanglesAndClips)
{
  const std::string prolog = "/q { gsave } bind def\n/Q { grestore } bind def\n/f { fill } bind def\n"
                             "/f* { eofill } bind def\n/n { newpath } bind def\n/W { clip } bind def\n"
                             "/rg { setrgbcolor } bind def";
  // The page flip of a 100-point page, a page-size clip and two rectangles.
  const VectorParserPathStruct record =
      readOne(eps("q 0 0 100 100 rectclip\n1 0 0 -1 0 100 cm q\n0 0 100 100 re W n\n1 0 0 rg\n10 10 30 20 re f\n"
                  "60 60 10 10 re f*\nQ Q",
                  prolog));
  // One rectangle filled by each rule: their union, under the non-zero rule.
  EXPECT_FALSE(record.evenOdd);
  EXPECT_EQ(record.fillRGB, (VectorParserRGB{1, 0, 0}));
  // 10..70 wide; y-up after the flip: 100 - 30 = 70 up to 100 - 10 = 90, and 30 to 40.
  EXPECT_EQ(boxOf(record).size, pf::Size(60, 60));
  EXPECT_TRUE(record.path.contains({-30 + 15, 30 - 10}, pf::FillRule::NonZero));
  EXPECT_TRUE(record.path.contains({30 - 5, -30 + 5}, pf::FillRule::NonZero));
}

TEST(EPSSubsetReader, CairoRectfillIsAFilledRectangle)
{
  const VectorParserPathStruct record =
      readOne(eps("q 0 0 80 40 rectclip\n1 0 0 -1 0 40 cm q\n0.5 g\n0 0 80 40 rectfill 10 10 5 5 rectfill\nQ Q",
                  "/g { setgray } bind def"));
  EXPECT_EQ(boxOf(record).size, pf::Size(80, 40));
  EXPECT_EQ(record.path.elementCount(), 10u);
  EXPECT_EQ(record.fillRGB, (VectorParserRGB{0.5, 0.5, 0.5}));
}

TEST(EPSSubsetReader, FailuresAreLoggedAndEmpty)
{
  testsupport::LogCapture log;
  EXPECT_TRUE(VectorParserEPSReader::parserPathsFromEPSString("%!PS\n0 0 m 1 1 l f\n")->empty());
  EXPECT_EQ(log.count("ERROR creating path from EPS data, could not find the vector data in the EPS file"), 1);
  EXPECT_TRUE(VectorParserEPSReader::parserPathsFromEPSString(eps("1 0 0 rgb"))->empty());
  EXPECT_EQ(log.count("ERROR, no points found in EPS data"), 1);
  // A short line is logged and skipped; the rest is read.
  const VectorParserPathStruct record = readOne(eps("5 m\n0 0 m 4 0 l 4 4 l f"));
  EXPECT_EQ(log.count("WARNING: Badly formatted EPS data, too few components on line '5 m'"), 1);
  EXPECT_EQ(boxOf(record).size, pf::Size(4, 4));
}

// The header's bounding box is the page, placed around the outline as it lies on it; the fine
// box wins over the whole-point one.
TEST(EPSSubsetReader, ThePageIsTheBoundingBox)
{
  const std::string body = "10 20 m 30 20 l 30 30 l 10 30 l f";  // a 20 x 10 bar, centre (20, 25)
  const auto pageOf = [&](const std::string& header) {
    const std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n" + header +
                             "%%EndComments\n%%BeginPageSetup\n%%EndPageSetup\n" + body + "\n%%Trailer\n";
    return readOne(text).page;
  };
  EXPECT_EQ(pageOf("%%BoundingBox: 0 0 100 50\n"), pf::Rect(-20, -25, 100, 50));
  EXPECT_EQ(pageOf("%%BoundingBox: 0 0 101 51\n%%HiResBoundingBox: 0 0 100.5 50\n"), pf::Rect(-20, -25, 100.5, 50));
  EXPECT_EQ(pageOf("%%BoundingBox: 5 10 105 60\n"), pf::Rect(-15, -15, 100, 50));
  EXPECT_EQ(pageOf("%%BoundingBox: (atend)\n"), std::nullopt);
  EXPECT_EQ(pageOf("%%BoundingBox: 0 0 0 50\n"), std::nullopt);
  EXPECT_EQ(pageOf(""), std::nullopt);
}

// Numbers too large for a double make the file unreadable, rather than drawn at 0.
TEST(EPSSubsetReader, NumbersOutOfRangeMakeTheFileUnreadable)
{
  for (const char* body : {"0 0 m 1e400 0 l 10 10 l f", "nan 0 m 10 0 l 10 10 l f", "0 0 m 10 -1e999 l 10 10 l f"}) {
    SCOPED_TRACE(body);
    testsupport::LogCapture log;
    const auto paths = VectorParserEPSReader::parserPathsFromEPSString(eps(body));
    ASSERT_TRUE(paths.has_value());
    EXPECT_TRUE(paths->empty());
    EXPECT_EQ(log.count("ERROR creating path from EPS data, coordinates out of range"), 1);
  }
}

// The work of a reading is bounded: a long path clipped again and again (each clip a copy of
// it) stops the reading where the budget is spent, keeping what was filled before, and logs why.
TEST(EPSSubsetReader, RepeatedCopiesOfALongPathStopTheReading)
{
  std::string body = "0 0 m 10 0 l 10 10 l h f\n0 0 m";
  for (int i = 0; i < 10000; ++i) {
    body.append(" ").append(std::to_string(i % 7)).append(" 1 l");
  }
  body += "\n";
  for (int i = 0; i < 3000; ++i) {
    body += "clip\n";
  }
  body += "f\n";
  testsupport::LogCapture log;
  std::string reason;
  const auto paths = VectorParserEPSReader::parserPathsFromEPSString(eps(body), &reason);
  ASSERT_TRUE(paths.has_value());
  ASSERT_EQ(paths->size(), 1u);
  EXPECT_EQ(boxOf(paths->front()), pf::Rect(-5, -5, 10, 10));
  EXPECT_EQ(reason,
            "this EPS file makes the outline reader build, copy and compare more than 8,000,000 path segments; the "
            "outline stops there");
  EXPECT_EQ(log.count("Warning, EPS path reader: " + reason), 1);
  // Without the repeated clips the same path is read whole, and no reason is given.
  VectorParserEPSReader::parserPathsFromEPSString(eps("0 0 m 1 1 l f"), &reason);
  EXPECT_TRUE(reason.empty());
}

TEST(EPSSubsetReader, HostileTextGivesNoCrashAndFinitePaths)
{
  testsupport::QuietLog quiet;
  std::string manyAliases;
  for (int i = 0; i < 5000; ++i) {
    manyAliases += "/a" + std::to_string(i % 100) + "/op" + std::to_string(i) + " ldf\n";
  }
  std::string deepSaves;
  for (int i = 0; i < 100000; ++i) {
    deepSaves += "q ";
  }
  const std::string cases[] = {
      eps("1e308 1e308 m -1e308 -1e308 l f"),
      eps("0 0 m 1 1 l f", manyAliases),
      eps(deepSaves + "0 0 m 1 1 l f", "/q { gsave } bind def"),
      eps("m l c re cm S f h W n"),
      eps("nan inf m 1 1 l f"),
      "%%EndPageSetup",
      "x%%EndPageSetup%%PageTrailer",
      "%%PageTrailer xx %%EndPageSetup",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    const auto paths = VectorParserEPSReader::parserPathsFromEPSString(text);
    ASSERT_TRUE(paths.has_value());
    for (const VectorParserPathStruct& record : *paths) {
      EXPECT_TRUE(record.path.isFinite());
    }
  }
}

// Whether the reader follows every word of a body: what it reads of a file written in words it
// does not follow (procedures the file defines, text, pictures, transforms it leaves out) is not
// the file's drawing.
TEST(EPSSubsetReader, TellsTheFirstWordItDoesNotFollow)
{
  const std::string cairoProlog = "/q { gsave } bind def\n/Q { grestore } bind def\n/W { clip } bind def\n"
                                  "/n { newpath } bind def\n/d { setdash } bind def\n/rg { setrgbcolor } bind def\n"
                                  "/w { setlinewidth } bind def\n/f* { eofill } bind def";
  struct Case {
    std::string body;
    std::string prolog;
    const char* unfollowed;
  };
  const Case cases[] = {
      // What Cairo writes: rectangles, clips, the page flip, colours, dashes, a gradient placed by
      // "concat" inside its clip and painted by "shfill", comments, names and dictionaries.
      {"q 0 0 100 100 rectclip\n1 0 0 -1 0 100 cm q\n0 0 1 rg 2 w [3 1] 0 d\n10 10 30 20 re f*\n"
       "% a comment (with a paren\nq 10 10 m 50 10 l 50 50 l h W n\n[40 0 0 40 10 10] concat\n"
       "/CairoFunction << /FunctionType 2 /Domain [ 0 1 ] /C0 [ 1 0 0 ] /N 1 >> def\n"
       "<< /ShadingType 2 /Coords [ 0 0 1 0 ] /Extend [ true true ] /Function CairoFunction >> shfill\nQ Q Q\n"
       "showpage",
       cairoProlog, ""},
      {"0 0 m 10 0 l 10 10 l 1.5e1 -.5 L h f", "", ""},
      // Procedures the file defines, and operators the reader leaves out.
      {"/o { gsave newpath translate 0 0 m 5 5 l stroke grestore } bind def\n18 21.6 o", "", "translate"},
      {"/o { 0 0 m 5 5 l stroke } bind def\n18 21.6 o", "", "o"},
      {"234 342 translate\n0 0 m 10 10 l S", "", "translate"},
      {"0 0 m 10 0 l 10 10 l cl", "/cl { closepath } _d", "cl"},
      {"BT /f-0-0 12 Tf [(Hi)] TJ ET", cairoProlog, "BT"},
      {"10 10 moveto (Hello) show", "", "show"},
      {"30 0 0 30 0 0 cm /Im1 Do", "", "Do"},
      {"0 0 moveto 10 10 rlineto stroke", "", "rlineto"},
      {"45 rotate 0 0 m 10 0 l S", "", "rotate"},
      // A transform that places anything but a shading moves what the reader draws.
      {"[2 0 0 2 0 0] concat 0 0 m 10 0 l S", "", "concat"},
      // Strings, hexadecimal and ASCII85 data are no words; an unbalanced bracket is no text the
      // reader follows.
      {"(a (nested) string \\) fill) pop", "", "pop"},
      {"<48656c6c6f> <~87cURD]i,~> 0 0 m 5 5 l S", "", ""},
      {"0 0 m 5 5 l S >", "", ">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(VectorParserEPSReader::unfollowedOperator(eps(c.body, c.prolog)), c.unfollowed);
  }
  // Without a body there is nothing to judge: the reader refuses such a text itself.
  EXPECT_EQ(VectorParserEPSReader::unfollowedOperator("%!PS\n0 0 moveto 10 10 rlineto stroke\n"), "");
}

}  // namespace

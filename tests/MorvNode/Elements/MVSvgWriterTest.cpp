/*
 * Tests for MVSvgWriter, which turns an element tree at a given display scale into SVG fragment
 * text, either returned by svgElementString or appended to a caller's string by
 * appendSvgElementString. Most tests build elements with the square helper and either compare the
 * exact text or wrap it in ParsedBody, which checks that the text is well-formed XML and exposes
 * its nodes through pugixml. Between them they cover path geometry and style attributes, images
 * drawn as symbol references with a frame, groups and clip paths, the repair and escaping of
 * names, ids that stay unique within one write, numbers written the same under any process locale,
 * and chains of groups far deeper than the call stack.
 */
#include "MorvNode/Elements/MVSvgWriter.h"

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "ElementTestSupport.h"
#include "Support/StrictXml.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementImage.h"
#include "MorvNode/Elements/MVElementPath.h"

namespace {

using elementtest::FakeElementController;

// Builds a path element whose square of the given side is centred on the origin and moved to
// position, filled opaque red. For example, position (5, 5) with side 10 spans 0..10 on both axes.
std::shared_ptr<MVElementPath> square(const std::string& name, pf::Point position, double side)
{
  auto element = std::make_shared<MVElementPath>();
  element->setElementName(name);
  // setPositionX takes both coordinates despite its name.
  element->setPositionX(position.x, position.y);
  element->setCgPath(std::make_shared<const pf::Path>(MVElementPath::cgPathForSquareWithSide(side)));
  element->setFillColor(pf::Color::rgb(1, 0, 0));
  return element;
}

// The body inside an <svg> root, parsed; fails the test when it is not well-formed XML.
struct ParsedBody {
  // Failures are EXPECTs rather than ASSERTs, so a test goes on to check whatever nodes did parse;
  // both pugixml and the strict checker must accept the text.
  explicit ParsedBody(const std::string& body)
  {
    // The xlink namespace is declared so the xlink:href attribute that images write parses as an
    // attribute of a declared namespace.
    const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                             "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n" + body + "</svg>\n";
    const pugi::xml_parse_result result = document.load_string(text.c_str());
    EXPECT_TRUE(result) << result.description() << "\n" << text;
    EXPECT_EQ(testsupport::xmlWellFormednessError(text), "") << text;
  }
  pugi::xml_node root() const { return document.child("svg"); }

  // Nodes from root() point into this document, so they are only usable while the ParsedBody
  // lives; the inline temporaries further down use them within the same full expression.
  pugi::xml_document document;
};

TEST(MVSvgWriterPath, SquareWritesAbsolutePointsNameAndFill)
{
  const auto element = square("Square", {5, 5}, 10);
  const std::string text = MVSvgWriter::svgElementString(*element, 1.0);
  // Trace: the square spans -5..5 and is moved by (5, 5) to 0..10; the coordinates are written
  // absolute with no transform attribute, and a red component of 1 becomes 255.
  EXPECT_EQ(text, "<path id=\"Square\" d=\"M0,0 L10,0 L10,10 L0,10 Z\" fill=\"rgb(255,0,0)\" fill-opacity=\"1\" />\n");
}

TEST(MVSvgWriterPath, DisplayScaleDoublesCoordinatesAndStrokeWidthNotOpacities)
{
  const auto element = square("Square", {5, 5}, 10);
  element->setFillOpacity(0.5);
  element->setStrokeColor(pf::Color::rgb(0, 0, 1));
  element->setStrokeWidth(1.5);
  element->setStrokeOpacity(0.25);
  const ParsedBody body(MVSvgWriter::svgElementString(*element, 2.0));
  const pugi::xml_node path = body.root().child("path");
  // At display scale 2 the 0..10 square becomes 0..20 and a stroke width of 1.5 becomes 3, while
  // both opacities stay as they are.
  EXPECT_STREQ(path.attribute("d").value(), "M0,0 L20,0 L20,20 L0,20 Z");
  EXPECT_STREQ(path.attribute("fill-opacity").value(), "0.5");
  EXPECT_STREQ(path.attribute("stroke").value(), "rgb(0,0,255)");
  EXPECT_STREQ(path.attribute("stroke-opacity").value(), "0.25");
  EXPECT_STREQ(path.attribute("stroke-width").value(), "3");
}

TEST(MVSvgWriterPath, FillAndStrokeAttributesFollowTheStyle)
{
  struct Case {
    const char* label;
    double fillOpacity;
    bool evenOdd;
    int cap;
    int joint;
    bool stroked;
    std::string expectedTail;
  };
  // The fill is rgb(0.5, 0.25, 0): 0.5 * 255 = 127.5 rounds up to 128 and 0.25 * 255 = 63.75 to
  // 64. Cap and joint 0 write no linecap or linejoin, 1 gives square and round, 2 gives round and
  // bevel; the miter limit appears only for mitred joints of a stroked path.
  const Case cases[] = {
      {"half component rounds away from zero", 1, false, 0, 0, false, " fill=\"rgb(128,64,0)\" fill-opacity=\"1\" />\n"},
      {"no fill opacity: unfilled; mitred joins with the drawing's miter limit", 0, false, 0, 0, true,
       " fill=\"none\" stroke=\"rgb(0,0,0)\" stroke-opacity=\"1\" stroke-width=\"2\" stroke-miterlimit=\"10\" />\n"},
      {"even-odd fill rule", 1, true, 0, 0, false,
       " fill=\"rgb(128,64,0)\" fill-opacity=\"1\" fill-rule=\"evenodd\" />\n"},
      {"square caps, round joints", 0, false, 1, 1, true,
       " fill=\"none\" stroke=\"rgb(0,0,0)\" stroke-opacity=\"1\" stroke-width=\"2\" stroke-linecap=\"square\""
       " stroke-linejoin=\"round\" />\n"},
      {"round caps, bevel joints", 0, false, 2, 2, true,
       " fill=\"none\" stroke=\"rgb(0,0,0)\" stroke-opacity=\"1\" stroke-width=\"2\" stroke-linecap=\"round\""
       " stroke-linejoin=\"bevel\" />\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto element = square("S", {5, 5}, 10);
    element->setFillColor(pf::Color::rgb(0.5, 0.25, 0));
    element->setFillOpacity(c.fillOpacity);
    element->setEvenOddFillMode(c.evenOdd);
    element->setStrokeEndCap(c.cap);
    element->setStrokeJoints(c.joint);
    if (c.stroked) {
      element->setStrokeColor(pf::Color::black());
      element->setStrokeWidth(2);
    }
    // Every case shares the id and geometry, so only the style tail after d differs.
    EXPECT_EQ(MVSvgWriter::svgElementString(*element, 1.0),
              "<path id=\"S\" d=\"M0,0 L10,0 L10,10 L0,10 Z\"" + c.expectedTail);
  }
}

// An element without a fill or stroke colour of its own is drawn black (preview, bitmap, PDF
// and EPS); the file paints it the same way instead of leaving it unfilled or unstroked.
TEST(MVSvgWriterPath, MissingColoursAreWrittenBlackAsTheyAreDrawn)
{
  const auto element = square("S", {5, 5}, 10);
  // A fill colour of nullopt means the element has no colour of its own; with fill opacity 1 it is
  // still written as black.
  element->setFillColor(std::nullopt);
  element->setStrokeWidth(2);
  const ParsedBody body(MVSvgWriter::svgElementString(*element, 1.0));
  const pugi::xml_node path = body.root().child("path");
  EXPECT_STREQ(path.attribute("fill").value(), "rgb(0,0,0)");
  EXPECT_STREQ(path.attribute("fill-opacity").value(), "1");
  EXPECT_STREQ(path.attribute("stroke").value(), "rgb(0,0,0)");
  EXPECT_STREQ(path.attribute("stroke-width").value(), "2");

  // What is not painted is still left out: no fill opacity, no stroke width.
  element->setFillOpacity(0);
  // A fill opacity of 0 gives fill="none" even though no colour is set.
  EXPECT_STREQ(ParsedBody(MVSvgWriter::svgElementString(*element, 1.0)).root().child("path").attribute("fill").value(),
               "none");
  element->setFillOpacity(1);
  element->setStrokeWidth(0);
  // With a stroke width of 0 no stroke attribute is written; a missing pugixml attribute converts
  // to false.
  EXPECT_FALSE(ParsedBody(MVSvgWriter::svgElementString(*element, 1.0)).root().child("path").attribute("stroke"));

  // An image's frame as well.
  auto image = std::make_shared<MVElementImage>();
  image->setElementName("I");
  image->setImageName("picture");
  image->setWidth(10);
  image->setHeight(10);
  image->setStrokeWidth(3);
  const ParsedBody imageBody(MVSvgWriter::svgElementString(*image, 1.0));
  EXPECT_STREQ(imageBody.root().child("rect").attribute("stroke").value(), "rgb(0,0,0)");
}

TEST(MVSvgWriterPath, InvisibleOrEmptyPathsWriteNothing)
{
  const auto invisible = square("S", {5, 5}, 10);
  // Fill opacity 0 with no stroke writes an empty string, not even a comment.
  invisible->setFillOpacity(0);  // and no stroke
  EXPECT_EQ(MVSvgWriter::svgElementString(*invisible, 1.0), "");

  // An element with no path at all is skipped the same way, even with a fill colour.
  auto noPath = std::make_shared<MVElementPath>();
  noPath->setFillColor(pf::Color::black());
  EXPECT_EQ(MVSvgWriter::svgElementString(*noPath, 1.0), "");

  const auto collapsed = square("S", {5, 5}, 10);
  // Scaling x by 0 squashes the square to a line of zero area, so with no stroke there is nothing
  // to draw.
  collapsed->scaleX(0, 1);  // collapsed without a stroke: nothing is drawn
  EXPECT_EQ(MVSvgWriter::svgElementString(*collapsed, 1.0), "");

  auto notFinite = std::make_shared<MVElementPath>();
  pf::Path path;
  // A single non-finite coordinate drops the whole element.
  path.moveTo({0, 0}).lineTo({std::nan(""), 1});
  notFinite->setCgPath(std::make_shared<const pf::Path>(path));
  notFinite->setFillColor(pf::Color::black());
  EXPECT_EQ(MVSvgWriter::svgElementString(*notFinite, 1.0), "");
}

TEST(MVSvgWriterPath, CurvesAndTransformsAreWrittenInAbsoluteUnits)
{
  auto element = std::make_shared<MVElementPath>();
  pf::Path path;
  path.moveTo({0, 0}).quadCurveTo({1, 2}, {3, 4}).curveTo({5, 6}, {7, 8}, {9, 10});
  element->setCgPath(std::make_shared<const pf::Path>(path));
  element->setFillColor(pf::Color::black());
  element->setPositionX(100, 0);
  element->rotate(90);  // (x, y) -> (-y, x), then moved by 100 in x
  const ParsedBody body(MVSvgWriter::svgElementString(*element, 1.0));
  // Trace: control point (1, 2) rotates to (-2, 1) and moves to (98, 1); end (3, 4) becomes (96,
  // 3). An open subpath ends with a space and no Z.
  EXPECT_STREQ(body.root().child("path").attribute("d").value(), "M100,0 Q98,1 96,3 C94,5 92,7 90,9 ");
}

TEST(MVSvgWriterPath, NegativeZeroIsWrittenAsZero)
{
  auto element = std::make_shared<MVElementPath>();
  pf::Path path;
  path.moveTo({0, 2}).lineTo({3, 0});
  element->setCgPath(std::make_shared<const pf::Path>(path));
  element->setFillColor(pf::Color::black());
  // Flipping both axes turns (0, 2) into (-0, -2) and (3, 0) into (-3, -0); each -0 must come out
  // as "0".
  element->scaleX(-1, -1);
  const ParsedBody body(MVSvgWriter::svgElementString(*element, 1.0));
  EXPECT_STREQ(body.root().child("path").attribute("d").value(), "M0,-2 L-3,0 ");
}

TEST(MVSvgWriterPath, NamesAreEscapedAndReadBack)
{
  // Quotes, angle brackets, an ampersand and an apostrophe must all be escaped so that the parsed
  // id equals the raw name.
  const std::string name = "a \"quoted\" <name> & 'more'";
  const auto element = square(name, {5, 5}, 10);
  const ParsedBody body(MVSvgWriter::svgElementString(*element, 1.0));
  EXPECT_EQ(std::string(body.root().child("path").attribute("id").value()), name);
}

TEST(MVSvgWriterPath, ControlCharactersInNamesAreLeftOut)
{
  // XML 1.0 allows no control character but tab, line feed and carriage return, not even as a
  // reference: strict readers (browsers, libxml2, expat) reject the whole file.
  const auto element = square(std::string("Layer\x01\x1b") + "\t1", {5, 5}, 10);
  const ParsedBody body(MVSvgWriter::svgElementString(*element, 1.0));
  // \x01 and \x1b are dropped while the tab is kept.
  EXPECT_EQ(std::string(body.root().child("path").attribute("id").value()), "Layer\t1");

  MVElement base;
  base.setElementName(std::string("odd\x02name"));
  // A plain MVElement writes only an XML comment naming it, and the same characters are dropped
  // there.
  EXPECT_EQ(MVSvgWriter::svgElementString(base, 1.0), "<!-- element 'oddname' -->\n");
}

TEST(MVSvgWriterPath, NamesAreRepairedBeforeTheyAreWritten)
{
  const struct {
    const char* label;
    std::string name;
    std::string written;
  } cases[] = {
      {"ill-formed UTF-8", "a\xff" "b", "a\uFFFDb"},
      {"non-characters", "x\uFFFE\uFFFF", "x\uFFFD\uFFFD"},
      {"a lone surrogate", "s\xed\xa0\x80", "s\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ParsedBody body(MVSvgWriter::svgElementString(*square(c.name, {5, 5}, 10), 1.0));
    EXPECT_EQ(std::string(body.root().child("path").attribute("id").value()), c.written);
  }
}

TEST(MVSvgWriterPath, IdsAreUniqueWithinOneWrite)
{
  MVElementGroup root;
  root.setElementName("Artboard layers");
  // Names that differ only in a tab or a line break stay apart (readers turn raw ones into blanks).
  for (const char* name : {"Star", "Star", "Star-2", "Star", "Artboard background", "a b", "a\tb", "a\nb"}) {
    root.addElementWithoutRecalculatingPivot(square(name, {5, 5}, 10));
  }
  auto image = std::make_shared<MVElementImage>();
  image->setElementName("Star");
  image->setImageName("pic.png");
  image->setWidth(4);
  image->setHeight(4);
  image->setStrokeColor(pf::Color::black());
  image->setStrokeWidth(1);
  root.addElementWithoutRecalculatingPivot(image);
  // The third argument lists ids already taken elsewhere in the file, so "Artboard background" has
  // to become "Artboard background-2".
  const ParsedBody body(MVSvgWriter::svgElementString(root, 1.0, {"Artboard background"}));
  std::vector<std::string> ids;
  for (const pugi::xml_node node : body.root().children()) {
    ids.push_back(node.attribute("id").value());
  }
  // Trace: the second "Star" becomes "Star-2", so the literal "Star-2" moves on to "Star-2-2" and
  // the fourth "Star" takes the next free "Star-3". The image takes "Star-4" and its frame "Star
  // stroke"; names differing only by a tab or line feed stay distinct.
  EXPECT_EQ(ids, (std::vector<std::string>{"Star", "Star-2", "Star-2-2", "Star-3", "Artboard background-2", "a b",
                                           "a\tb", "a\nb", "Star-4", "Star stroke"}));
}

TEST(MVSvgWriterPath, NumbersIgnoreTheProcessLocale)
{
  // The locale name is copied into a std::string because setlocale's result can be overwritten by
  // the next call.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "de_DE.utf8") == nullptr) {
    GTEST_SKIP() << "no German locale on this machine";
  }
  const auto element = square("S", {5.25, 5}, 10);
  element->setFillOpacity(0.5);
  const std::string text = MVSvgWriter::svgElementString(*element, 1.0);
  // The locale is restored before any expectation runs, so a failure leaves the rest of the run
  // under the previous locale.
  std::setlocale(LC_ALL, previous.c_str());
  // Under a German locale a locale-aware format would write 0.25 as "0,25", which would run into
  // the comma between x and y in d.
  EXPECT_EQ(text, "<path id=\"S\" d=\"M0.25,0 L10.25,0 L10.25,10 L0.25,10 Z\" fill=\"rgb(255,0,0)\" "
                  "fill-opacity=\"0.5\" />\n");
}

TEST(MVSvgWriterGroup, ArtboardRootWritesOnlyItsChildren)
{
  MVElementGroup root;
  root.setElementName("Artboard layers");
  const auto first = square("First", {5, 5}, 10);
  const auto second = square("Second", {25, 5}, 10);
  root.addElementWithoutRecalculatingPivot(first);
  root.addElementWithoutRecalculatingPivot(second);
  // The output must equal the children's texts concatenated, with no <g> wrapping them.
  EXPECT_EQ(MVSvgWriter::svgElementString(root, 1.0),
            MVSvgWriter::svgElementString(*first, 1.0) + MVSvgWriter::svgElementString(*second, 1.0));
}

TEST(MVSvgWriterGroup, GroupWithoutChildrenWritesNothing)
{
  MVElementGroup group;
  group.setElementName("Empty");
  // A group with no children writes no empty <g>.
  EXPECT_EQ(MVSvgWriter::svgElementString(group, 1.0), "");
}

TEST(MVSvgWriterGroup, GroupTransformReachesChildrenAndSkipsEmptyOnes)
{
  auto group = std::make_shared<MVElementGroup>();
  group->setElementName("Layer");
  group->addElement(square("Inner", {0, 0}, 10));
  auto invisible = square("Invisible", {0, 0}, 10);
  invisible->setFillOpacity(0);
  group->addElement(invisible);
  group->setPositionX(50, 60);
  // Trace: the square spans -10..10 after the 2x scale about (0, 0), then the position (50, 60)
  // moves it to x 40..60 and y 50..70. The invisible sibling is left out, leaving one child.
  group->scaleX(2, 2);  // about the pivot (0, 0)
  const ParsedBody body(MVSvgWriter::svgElementString(*group, 1.0));
  const pugi::xml_node g = body.root().child("g");
  EXPECT_STREQ(g.attribute("id").value(), "Layer");
  EXPECT_STREQ(g.child("path").attribute("d").value(), "M40,50 L60,50 L60,70 L40,70 Z");
  EXPECT_EQ(std::distance(g.children().begin(), g.children().end()), 1);
}

TEST(MVSvgWriterGroup, ClipPathsHaveUniqueIdsEvenForCopiesSharingAnElementID)
{
  FakeElementController controller;
  // The controller hands out the next ID after lastID, so the group gets 42.
  controller.lastID = 41;
  auto clipped = std::make_shared<MVElementGroup>();
  clipped->setNodeController(&controller);  // element ID 42
  clipped->setElementName("Clipped");
  clipped->addElement(square("Inside", {0, 0}, 10));
  clipped->setClipPath(std::make_shared<const pf::Path>(MVElementPath::cgPathForSquareWithSide(6)));
  ASSERT_EQ(clipped->elementID(), 42);

  MVElementGroup root;
  root.setElementName("Artboard layers");
  root.addElementWithoutRecalculatingPivot(clipped);
  // The copy keeps element ID 42, so the writer must give the second clip path a suffix of its
  // own.
  root.addElementWithoutRecalculatingPivot(clipped->copy());  // same element ID
  const ParsedBody body(MVSvgWriter::svgElementString(root, 1.0));

  std::vector<std::string> clipIDs;
  for (const pugi::xml_node clip : body.root().children("clipPath")) {
    clipIDs.push_back(clip.attribute("id").value());
    EXPECT_STREQ(clip.child("path").attribute("clip-rule").value(), "evenodd");
    // The clip square of side 6 about the origin spans -3..3, with an even-odd clip rule.
    EXPECT_STREQ(clip.child("path").attribute("d").value(), "M-3,-3 L3,-3 L3,3 L-3,3 Z");
    // The clip path stands right before the group that refers to it.
    const pugi::xml_node group = clip.next_sibling();
    EXPECT_STREQ(group.name(), "g");
    EXPECT_EQ(std::string(group.attribute("clip-path").value()), "url(#" + clipIDs.back() + ")");
  }
  EXPECT_EQ(clipIDs, (std::vector<std::string>{"ClippingPath-42", "ClippingPath-42-2"}));
}

// A chain of groups far deeper than a call per level could go on a thread's stack: each group
// holds the next one, every thousandth one then a square, and the innermost a square alone; each
// moves what it holds one unit to the right. The whole chain is written, in order, each square
// at its depth's offset.
TEST(MVSvgWriterGroup, ChainOfAHundredThousandGroupsIsWrittenWhole)
{
  // Each group moves its contents one unit right, so a square inside n groups is centred at x = n:
  // the leaf sits at kDepth, and an "After" square held by chain[level] sits at level + 1.
  constexpr int kDepth = 100'000;
  constexpr int kSquareEvery = 1'000;
  std::vector<std::shared_ptr<MVElementGroup>> chain;
  chain.reserve(kDepth);
  for (int level = 0; level < kDepth; ++level) {
    auto group = std::make_shared<MVElementGroup>();
    group->setElementName("Level");
    group->setPositionX(1, 0);
    chain.push_back(std::move(group));
  }
  for (int level = 0; level + 1 < kDepth; ++level) {
    chain[level]->addElementWithoutRecalculatingPivot(chain[level + 1]);
    if (level % kSquareEvery == 0) {
      // The extra square is added after the child group, so it is written after that group's
      // closing tag.
      chain[level]->addElementWithoutRecalculatingPivot(square("After", {0, 0}, 2));
    }
  }
  chain.back()->addElementWithoutRecalculatingPivot(square("Leaf", {0, 0}, 2));

  // The square of side 2 about the origin, moved `offset` to the right.
  const auto squareLine = [](const std::string& id, int offset) {
    const std::string left = std::to_string(offset - 1);
    const std::string right = std::to_string(offset + 1);
    return "<path id=\"" + id + "\" d=\"M" + left + ",-1 L" + right + ",-1 L" + right + ",1 L" + left +
           ",1 Z\" fill=\"rgb(255,0,0)\" fill-opacity=\"1\" />\n";
  };
  std::string expected = "<g id=\"Level\">\n";
  for (int level = 1; level < kDepth; ++level) {
    // Group ids after the first get suffixes from -2 up in write order, outermost first.
    expected += "<g id=\"Level-" + std::to_string(level + 1) + "\">\n";
  }
  expected += squareLine("Leaf", kDepth) + "</g>\n";
  // The squares after the groups are written from the innermost out, and named in that order.
  int written = 0;
  for (int level = kDepth - 2; level >= 0; --level) {
    if (level % kSquareEvery == 0) {
      ++written;
      // The innermost "After" square is written first and keeps the plain name; the one at level 0
      // comes last as "After-100".
      expected += squareLine(written == 1 ? "After" : "After-" + std::to_string(written), level + 1);
    }
    expected += "</g>\n";
  }
  const std::string text = MVSvgWriter::svgElementString(*chain.front(), 1.0);
  // Checking the size first gives a short failure message before the full comparison.
  EXPECT_EQ(text.size(), expected.size());
  // The strings are compared with == so that a failure reports only the first differing byte
  // instead of printing two texts of megabytes.
  EXPECT_TRUE(text == expected) << "the text differs from the expected one at byte "
                                << std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first -
                                       text.begin();

  // Released from the outermost in, each group while the chain still holds the next: a release
  // of the whole chain at once would go as deep as the chain.
  for (std::shared_ptr<MVElementGroup>& group : chain) {
    group.reset();
  }
}

// An element that notes the text it is given to write into.
class ProbeElement : public MVElement {
public:
  // Records which string it was handed and how long that string was at the time, then appends a
  // marker. The fields are mutable because the override is const.
  void appendSvgString(std::string& text, const pf::AffineTransform& transform, MVSvgWriter& writer) const override
  {
    (void)transform;
    (void)writer;
    given = &text;
    sizeGiven = text.size();
    text += "<g id=\"probe\"/>\n";
  }
  mutable const std::string* given = nullptr;
  mutable std::size_t sizeGiven = 0;
};

// Nested groups and their members write into the output itself, after what it holds: no element
// writes a text of its own that its group then copies.
TEST(MVSvgWriterGroup, EveryElementWritesIntoTheOutputItself)
{
  auto probe = std::make_shared<ProbeElement>();
  std::shared_ptr<MVElement> inner = probe;
  // Each pass wraps the previous element, so "A", built last, is the outermost group.
  for (const char* name : {"C", "B", "A"}) {
    auto group = std::make_shared<MVElementGroup>();
    group->setElementName(name);
    group->addElementWithoutRecalculatingPivot(inner);
    inner = group;
  }
  const std::string before = "<!-- the export so far -->\n";
  std::string text = before;
  MVSvgWriter::appendSvgElementString(text, *inner, 1.0);
  // The same address shows the probe wrote into the caller's string, not into a copy.
  EXPECT_EQ(probe->given, &text);
  const std::string openings = "<g id=\"A\">\n<g id=\"B\">\n<g id=\"C\">\n";
  // The three group openings were already in the text when the probe was called.
  EXPECT_EQ(probe->sizeGiven, before.size() + openings.size());
  EXPECT_EQ(text, before + openings + "<g id=\"probe\"/>\n</g>\n</g>\n</g>\n");
}

TEST(MVSvgWriterImage, UseOfTheSymbolWithFlippedMatrixAndOpacityBelowOne)
{
  auto image = std::make_shared<MVElementImage>();
  image->setElementName("Img");
  image->setImageName("photo #1, 'big'.png[NSImage]");
  image->setWidth(20);
  image->setHeight(10);
  image->setPositionX(50, 40);
  EXPECT_EQ(MVSvgWriter::svgElementString(*image, 1.0),
            "<use xlink:href=\"#photo_1_big_.png\" id=\"Img\" width=\"20\" height=\"10\"  "
            "transform=\"matrix(1,0,0,-1,50,40) translate(-10,-5)\" />\n");

  image->setFillOpacity(0.5);
  image->setStrokeColor(pf::Color::rgb(0, 1, 0));
  image->setStrokeWidth(2);
  const ParsedBody body(MVSvgWriter::svgElementString(*image, 2.0));
  const pugi::xml_node use = body.root().child("use");
  // The image's fill opacity is written as the opacity of the use element.
  EXPECT_STREQ(use.attribute("opacity").value(), "0.5");
  EXPECT_STREQ(use.attribute("xlink:href").value(), "#photo_1_big_.png");
  // Display scale 2 doubles the matrix but not the centring translate, which is in the image's own
  // units.
  EXPECT_STREQ(use.attribute("transform").value(), "matrix(2,0,0,-2,100,80) translate(-10,-5)");
  const pugi::xml_node frame = use.next_sibling("rect");
  EXPECT_STREQ(frame.attribute("id").value(), "Img stroke");
  EXPECT_STREQ(frame.attribute("fill").value(), "none");
  EXPECT_STREQ(frame.attribute("stroke").value(), "rgb(0,255,0)");
  // The frame is a separate rect named after the element plus " stroke", unfilled, with its width
  // doubled from 2 to 4.
  EXPECT_STREQ(frame.attribute("stroke-width").value(), "4");
}

TEST(MVSvgWriterElement, BaseElementWritesAClosedComment)
{
  // XML comments may not contain "--" or end in "-", so a space goes between adjacent hyphens and
  // after a trailing one. Removed control characters are taken out before that check, and \x7f is
  // kept.
  const struct {
    std::string name;
    std::string comment;
  } cases[] = {
      {"odd--name", "odd- -name"},
      {"a-\x01-b", "a- -b"},  // what is left out cannot make a new "--"
      {"a-\xff-b", "a-\uFFFD-b"},
      {"---", "- - - "},
      {"trailing-", "trailing- "},
      {"\uFFFF--\x7f", "\uFFFD- -\x7f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MVElement element;
    element.setElementName(c.name);
    const std::string text = MVSvgWriter::svgElementString(element, 1.0);
    EXPECT_EQ(text, "<!-- element '" + c.comment + "' -->\n");
    // A <g> is parsed after the comment to show the comment closed where it should.
    const ParsedBody body(text + "<g id=\"after\"/>\n");
    EXPECT_TRUE(body.root().child("g"));  // the comment did not swallow what follows
  }
}

}  // namespace

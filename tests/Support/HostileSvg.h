#pragma once

// SVG files that cost far more to read and draw than their size says, for the tests and the
// benchmarks of the readers' budgets.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

namespace hostile {

// Path data of `segments` short random steps from the origin ("M0 0l3 -7l..."), the same for a
// given count on every run.
inline std::string randomWalk(int segments)
{
  std::mt19937 random(7);
  std::uniform_int_distribution<int> step(-9, 9);
  std::string path = "M0 0";
  for (int segment = 0; segment < segments; ++segment) {
    path += 'l';
    path += std::to_string(step(random));
    path += ' ';
    path += std::to_string(step(random));
  }
  return path;
}

// An SVG of `side` units whose one drawn <use> stands for copies^levels instances of `shape`
// (an element with id="c0", kept in the defs): each level is a group of `copies` uses of the level
// below, each moved one unit further right.
inline std::string nestedCopies(const std::string& shape, int levels, int copies, int side)
{
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width=")" +
                    std::to_string(side) + "\" height=\"" + std::to_string(side) + "\"><defs>" + shape;
  for (int level = 1; level <= levels; ++level) {
    svg += "<g id=\"c" + std::to_string(level) + "\">";
    for (int copy = 0; copy < copies; ++copy) {
      svg += "<use xlink:href=\"#c" + std::to_string(level - 1) + "\" x=\"" + std::to_string(copy) + "\"/>";
    }
    svg += "</g>";
  }
  return svg + "</defs><use xlink:href=\"#c" + std::to_string(levels) + "\"/></svg>";
}

// An SVG 40 x 20 units whose rectangle lies inside `depth` groups, each within the last (or
// `depth` nested <svg> elements): a few bytes a level, the kind of file that overflows a reader
// that descends by recursion.
inline std::string nestedElements(int depth, const std::string& element = "g")
{
  std::string opening;
  std::string closing;
  for (int level = 0; level < depth; ++level) {
    opening += "<" + element + ">";
    closing += "</" + element + ">";
  }
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">)" + opening +
         R"(<rect width="40" height="20"/>)" + closing + "</svg>";
}

// One path of 80,000 segments copied ten times at each of five levels: 361 KB that stand for
// 8 billion segments.
inline std::string longPathCopies()
{
  return nestedCopies("<path id=\"c0\" d=\"" + randomWalk(80000) + "\"/>", 5, 10, 300);
}

// An SVG 100 units wide of `depth` masks (or clip paths of two shapes), each holding two
// page-size shapes masked (or clipped) by the next: 2^depth - 1 offscreen groups of the whole
// page, from a few kilobytes.
inline std::string maskFanOut(int depth, bool clip = false)
{
  const std::string element = clip ? "clipPath" : "mask";
  const std::string attribute = clip ? "clip-path" : "mask";
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><defs>)";
  for (int k = 0; k < depth; ++k) {
    const std::string next = k + 1 < depth ? " " + attribute + "=\"url(#m" + std::to_string(k + 1) + ")\"" : "";
    svg += "<" + element + " id=\"m" + std::to_string(k) + "\">";
    for (int i = 0; i < 2; ++i) {
      svg += "<rect x=\"" + std::to_string(i) + "\" width=\"100\" height=\"100\" fill=\"white\"" + next + "/>";
    }
    svg += "</" + element + ">";
  }
  return svg + "</defs><rect width=\"100\" height=\"100\" fill=\"red\" " + attribute + "=\"url(#m0)\"/></svg>";
}

// An SVG `side` units wide whose drawn group is clipped and masked by a group of the defs that is
// itself clipped and masked by the next, `depth` of them: a chain of clip paths `depth` deep in a
// luminance mask. A bitmap draws it in a group a level; a vector page records each level and
// replays it three times over for each level around it when it turns the mask into pixels.
inline std::string clipAndMaskChain(int depth, int side = 100)
{
  const auto reference = [](int k) {
    const std::string url = "url(#e" + std::to_string(k) + ")";
    return " clip-path=\"" + url + "\" mask=\"" + url + "\"";
  };
  const std::string sideText = std::to_string(side);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + sideText + " " + sideText + "\"><defs>";
  for (int k = 0; k < depth; ++k) {
    svg += "<g id=\"e" + std::to_string(k) + "\"" + (k + 1 < depth ? reference(k + 1) : std::string()) +
           "><rect width=\"50\" height=\"50\" fill=\"white\"/></g>";
  }
  return svg + "</defs><g" + reference(0) + "><rect width=\"100\" height=\"100\" fill=\"red\"/></g></svg>";
}

// An SVG 100 units wide of translucent groups, each holding a page-size shape and `copies` uses
// of the group below, `depth` deep, the top one used `copies` times: some copies^depth groups of
// the whole page, each drawn offscreen, from a kilobyte or two.
inline std::string translucentGroupFanOut(int depth, int copies)
{
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
                    R"( width="100" height="100"><defs>)";
  for (int k = 0; k < depth; ++k) {
    svg += "<g id=\"g" + std::to_string(k) + "\" opacity=\"0.5\"><rect width=\"100\" height=\"100\" fill=\"red\"/>";
    for (int i = 0; k > 0 && i < copies; ++i) {
      svg += "<use xlink:href=\"#g" + std::to_string(k - 1) + "\"/>";
    }
    svg += k == 0 ? "<rect x=\"1\" width=\"99\" height=\"100\" fill=\"blue\"/></g>" : "</g>";
  }
  svg += "</defs>";
  for (int i = 0; i < copies; ++i) {
    svg += "<use xlink:href=\"#g" + std::to_string(depth - 1) + "\"/>";
  }
  return svg + "</svg>";
}

// An SVG 1000 units wide of one page-size rectangle filled with a pattern whose page-size tile
// holds `fan` such rectangles filled with the pattern of the level below, `depth` levels deep:
// fan^depth tiles that a bitmap draws one by one, from a few kilobytes.
inline std::string patternFanOut(int depth, int fan)
{
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000" viewBox="0 0 1000 1000">)"
                    R"(<defs><pattern id="p0" width="1000" height="1000" patternUnits="userSpaceOnUse">)"
                    R"(<circle cx="500" cy="500" r="400" fill="red"/></pattern>)";
  for (int k = 1; k <= depth; ++k) {
    svg += "<pattern id=\"p" + std::to_string(k) + R"(" width="1000" height="1000" patternUnits="userSpaceOnUse">)";
    for (int i = 0; i < fan; ++i) {
      svg += "<rect x=\"" + std::to_string(i) + R"(" width="1000" height="1000" fill="url(#p)" +
             std::to_string(k - 1) + ")\"/>";
    }
    svg += "</pattern>";
  }
  return svg + R"(</defs><rect width="1000" height="1000" fill="url(#p)" + std::to_string(depth) + ")\"/></svg>";
}

// An SVG 1000 units wide of `shapes` page-size rectangles, each filled with a gradient that
// starts over every `length` units (spreadMethod repeat; its y of 2 keeps a length under 1 in
// units, not a fraction of the page): a PDF page of it writes one function per repeat, a
// thousand over `length` for each shape, from a few hundred bytes.
inline std::string repeatingGradients(int shapes, const std::string& length)
{
  std::string svg =
      R"~(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000" viewBox="0 0 1000 1000"><defs>)~"
      R"~(<linearGradient id="l" gradientUnits="userSpaceOnUse" y1="2" y2="2" x2=")~" + length +
      R"~(" spreadMethod="repeat">)~"
      R"~(<stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient></defs>)~";
  for (int shape = 0; shape < shapes; ++shape) {
    svg += R"~(<rect width="1000" height="1000" fill="url(#l)"/>)~";
  }
  return svg + "</svg>";
}

// An SVG 1000 units wide of `shapes` rectangles filled with one gradient of `stops` stops, a
// ramp from red to blue: Cairo takes a gradient's stops in a time that grows with the square of
// their count, once for every shape.
inline std::string gradientOfManyStops(int stops, int shapes)
{
  std::string svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000" viewBox="0 0 1000 1000">)~"
                    R"~(<defs><linearGradient id="g">)~";
  for (int stop = 0; stop < stops; ++stop) {
    const int red = 255 - stop * 255 / std::max(1, stops - 1);
    char text[96];
    std::snprintf(text, sizeof text, R"~(<stop offset="%.6f" stop-color="#%02x00%02x"/>)~",
                  static_cast<double>(stop) / std::max(1, stops - 1), red, 255 - red);
    svg += text;
  }
  svg += "</linearGradient></defs>";
  for (int shape = 0; shape < shapes; ++shape) {
    svg += R"~(<rect x=")~" + std::to_string(shape % 500) + R"~(" width="500" height="1000" fill="url(#g)"/>)~";
  }
  return svg + "</svg>";
}

}  // namespace hostile

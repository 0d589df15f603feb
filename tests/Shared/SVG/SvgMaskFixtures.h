#pragma once

#include <string>
#include <vector>

// Documents whose masks and root sizes readers commonly draw differently, for pictures compared
// with an outside renderer's.
namespace svgtest {

// A logo: a gear of ten teeth, filled with a gradient, whose five holes and hub are cut by a
// mask (a white gear and black circles). Drawn by the alpha of its mask, the holes would be
// filled.
inline std::string gearLogo()
{
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\">"
         "<defs><linearGradient id=\"metal\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
         "<stop offset=\"0\" stop-color=\"#1e5aa8\"/><stop offset=\"1\" stop-color=\"#f08a24\"/></linearGradient>"
         "<mask id=\"holes\">"
         "<path fill=\"#fff\" d=\"M81.0 50.0 L80.9 52.3 L91.7 55.3 L90.8 59.9 L79.7 58.8 L75.1 68.2 L73.6 70.1 "
         "L80.6 78.8 L77.2 82.0 L68.8 74.6 L59.6 79.5 L57.3 80.1 L57.9 91.3 L53.2 91.9 L50.8 81.0 L40.4 79.5 "
         "L38.2 78.7 L32.1 88.0 L27.9 85.7 L32.4 75.5 L24.9 68.2 L23.6 66.3 L13.2 70.2 L11.1 66.0 L20.8 60.3 "
         "L19.0 50.0 L19.1 47.7 L8.3 44.7 L9.2 40.1 L20.3 41.2 L24.9 31.8 L26.4 29.9 L19.4 21.2 L22.8 18.0 "
         "L31.2 25.4 L40.4 20.5 L42.7 19.9 L42.1 8.7 L46.8 8.1 L49.2 19.0 L59.6 20.5 L61.8 21.3 L67.9 12.0 "
         "L72.1 14.3 L67.6 24.5 L75.1 31.8 L76.4 33.7 L86.8 29.8 L88.9 34.0 L79.2 39.7 Z\"/>"
         "<g fill=\"#000\"><circle cx=\"50\" cy=\"33\" r=\"6\"/><circle cx=\"66.2\" cy=\"44.7\" r=\"6\"/>"
         "<circle cx=\"60\" cy=\"63.8\" r=\"6\"/><circle cx=\"40\" cy=\"63.8\" r=\"6\"/>"
         "<circle cx=\"33.8\" cy=\"44.7\" r=\"6\"/><circle cx=\"50\" cy=\"50\" r=\"4\"/></g></mask></defs>"
         "<g mask=\"url(#holes)\"><rect width=\"100\" height=\"100\" fill=\"url(#metal)\"/></g></svg>";
}

// The five holes' centres in the logo's units (inside the gear, so only the mask empties them).
inline std::vector<std::pair<int, int>> gearHoles()
{
  return {{50, 33}, {66, 45}, {60, 64}, {40, 64}, {34, 45}};
}

// A root sized in percent of a viewport it does not know, as web pages and tools write it.
inline std::string percentRoot()
{
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" height=\"100%\" viewBox=\"0 0 400 200\">"
         "<rect width=\"400\" height=\"200\" fill=\"#2a6fdb\"/>"
         "<circle cx=\"200\" cy=\"100\" r=\"80\" fill=\"#f5c518\"/></svg>";
}

struct MaskCase {
  const char* name;
  std::string body;  // inside a 100 x 100 document (svgtest::document)
};

// Masks read by luminance and by alpha, cut to their regions in either unit.
inline std::vector<MaskCase> maskCases()
{
  const std::string target = "<rect width=\"100\" height=\"100\" fill=\"#c03020\" mask=\"url(#m)\"/>";
  return {
      {"white, grey and black content",
       "<mask id=\"m\"><rect width=\"30\" height=\"100\" fill=\"white\"/>"
       "<rect x=\"30\" width=\"30\" height=\"100\" fill=\"#808080\"/>"
       "<rect x=\"60\" width=\"40\" height=\"100\" fill=\"black\"/>"
       "<circle cx=\"80\" cy=\"50\" r=\"15\" fill=\"#40c080\"/></mask>" + target},
      {"a gradient from white to black",
       "<linearGradient id=\"fade\"><stop offset=\"0\" stop-color=\"white\"/>"
       "<stop offset=\"1\" stop-color=\"black\"/></linearGradient>"
       "<mask id=\"m\"><rect width=\"100\" height=\"100\" fill=\"url(#fade)\"/></mask>" + target},
      {"translucent white",
       "<mask id=\"m\"><rect x=\"10\" y=\"10\" width=\"80\" height=\"80\" fill=\"white\" fill-opacity=\"0.4\"/>"
       "</mask>" + target},
      {"mask-type alpha ignores colours",
       "<mask id=\"m\" mask-type=\"alpha\"><rect width=\"50\" height=\"100\" fill=\"black\" fill-opacity=\"0.6\"/>"
       "<rect x=\"50\" width=\"50\" height=\"100\" fill=\"#123456\"/></mask>" + target},
      {"mask-type alpha from a style",
       "<mask id=\"m\" style=\"mask-type: alpha\"><circle cx=\"50\" cy=\"50\" r=\"30\" fill=\"black\"/></mask>" +
           target},
      {"a region in user space",
       "<mask id=\"m\" maskUnits=\"userSpaceOnUse\" x=\"20\" y=\"10\" width=\"50\" height=\"60\">"
       "<rect width=\"100\" height=\"100\" fill=\"white\"/></mask>" + target},
      {"a region in percent of the view box",
       "<mask id=\"m\" maskUnits=\"userSpaceOnUse\" x=\"10%\" y=\"25%\" width=\"50%\" height=\"50%\">"
       "<rect width=\"100\" height=\"100\" fill=\"white\"/></mask>" + target},
      {"a region in units of the box",
       "<mask id=\"m\" x=\"0.25\" y=\"0\" width=\"0.5\" height=\"50%\">"
       "<rect width=\"100\" height=\"100\" fill=\"white\"/></mask>"
       "<rect x=\"20\" y=\"20\" width=\"60\" height=\"60\" fill=\"#3050c0\" mask=\"url(#m)\"/>"},
      {"the default region cuts content beyond a tenth of the box",
       "<mask id=\"m\"><rect width=\"100\" height=\"100\" fill=\"white\"/></mask>"
       "<g mask=\"url(#m)\"><rect x=\"30\" y=\"30\" width=\"40\" height=\"40\" fill=\"#3050c0\"/>"
       "<rect x=\"20\" y=\"20\" width=\"60\" height=\"60\" fill=\"none\" stroke=\"#208020\" stroke-width=\"20\"/>"
       "</g>"},
      {"content in units of the box",
       "<mask id=\"m\" maskContentUnits=\"objectBoundingBox\"><circle cx=\"0.5\" cy=\"0.5\" r=\"0.75\" "
       "fill=\"white\"/><circle cx=\"0.5\" cy=\"0.5\" r=\"0.25\" fill=\"black\"/></mask>"
       "<rect x=\"20\" y=\"30\" width=\"60\" height=\"40\" fill=\"#3050c0\" mask=\"url(#m)\"/>"},
      {"a mask with a clip path",
       "<clipPath id=\"c\"><rect x=\"0\" y=\"0\" width=\"60\" height=\"100\"/></clipPath>"
       "<mask id=\"m\"><rect width=\"100\" height=\"100\" fill=\"#c0c0c0\"/></mask>"
       "<rect width=\"100\" height=\"100\" fill=\"#c03020\" clip-path=\"url(#c)\" mask=\"url(#m)\"/>"},
      {"one white shape",
       "<mask id=\"m\"><circle cx=\"50\" cy=\"50\" r=\"30\" fill=\"white\"/></mask>" + target},
      {"one black shape",
       "<mask id=\"m\"><circle cx=\"50\" cy=\"50\" r=\"30\" fill=\"black\"/></mask>" + target},
  };
}

}  // namespace svgtest

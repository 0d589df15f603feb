/*
 * Writes a path as SVG path data and wraps it in a minimal svg document.
 * SVGPathStringForBezierPath walks the path's elements and tracks the current point, which it
 * needs to turn quadratic curves into cubics. rootElementForPath sizes the root from the path's
 * control-point bounds, and SVGDocumentForBezierPath adds one path element holding that data. The
 * string form saves the document without indentation or declaration, and the glyph form first
 * flips the glyph's path by its own height.
 */
#include "Shared/SVG/ODSVGWriter.h"

#include <sstream>

#include "Platform/Format.h"
#include "Shared/SVG/ODSVGPath.h"

std::string ODSVGWriter::SVGPathStringForBezierPath(const pf::Path& path)
{
  std::string text;
  // The end point of the last element other than a close. Each quadratic conversion measures from
  // it, and a Z leaves it unchanged.
  pf::Point current;
  for (const pf::PathElementView element : path.elements()) {
    const pf::Point* p = element.points;
    switch (element.type) {
      case pf::PathElementType::MoveTo:
        // Commands are appended with no separator between them; each command letter starts the
        // next one.
        text += pf::format("M%f %f", p[0].x, p[0].y);
        break;
      case pf::PathElementType::LineTo:
        text += pf::format("L%f %f", p[0].x, p[0].y);
        break;
      case pf::PathElementType::QuadCurveTo: {
        // The cubic with control points two thirds of the way to the quadratic's control point.
        const pf::Point c1(current.x + 2.0 / 3.0 * (p[0].x - current.x), current.y + 2.0 / 3.0 * (p[0].y - current.y));
        // Example: current (0,0), control (3,3), end (6,0) gives c1 (2,2) and c2 (6 + 2/3·(3 − 6),
        // 2/3·3) = (4,2).
        const pf::Point c2(p[1].x + 2.0 / 3.0 * (p[0].x - p[1].x), p[1].y + 2.0 / 3.0 * (p[0].y - p[1].y));
        text += pf::format("C%f %f %f %f %f %f", c1.x, c1.y, c2.x, c2.y, p[1].x, p[1].y);
        break;
      }
      case pf::PathElementType::CurveTo:
        text += pf::format("C%f %f %f %f %f %f", p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
        break;
      case pf::PathElementType::CloseSubpath:
        text += "Z";
        break;
    }
    if (element.type != pf::PathElementType::CloseSubpath) {
      current = element.endPoint();
    }
  }
  return text;
}

pugi::xml_node ODSVGWriter::rootElementForPath(const pf::Path& path, pugi::xml_document& document)
{
  // A path without bounds gets the default rectangle, so its width, height and viewBox come from
  // pf::Rect().
  const pf::Rect bounds = path.controlPointBounds().value_or(pf::Rect());
  pugi::xml_node root = document.append_child("svg");
  root.append_attribute("width") = pf::format("%f", bounds.size.width).c_str();
  root.append_attribute("height") = pf::format("%f", bounds.size.height).c_str();
  root.append_attribute("viewBox") =
      pf::format("%f %f %f %f", bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height).c_str();
  root.append_attribute("xmlns") = "http://www.w3.org/2000/svg";
  return root;
}

void ODSVGWriter::SVGDocumentForBezierPath(const pf::Path& path, pugi::xml_document& document)
{
  pugi::xml_node root = rootElementForPath(path, document);
  root.append_child("path").append_attribute("d") = SVGPathStringForBezierPath(path).c_str();
}

std::string ODSVGWriter::SVGDocumentStringForBezierPath(const pf::Path& path)
{
  pugi::xml_document document;
  SVGDocumentForBezierPath(path, document);
  std::ostringstream stream;
  // format_raw writes no indentation or line breaks, and format_no_declaration leaves out the
  // <?xml ?> line.
  document.save(stream, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return stream.str();
}

std::string ODSVGWriter::SVGDocumentStringForSVGGlyph(const ODSVGPath& glyph)
{
  const pf::Path& path = glyph.path();
  const double height = path.controlPointBounds().value_or(pf::Rect()).size.height;
  // (x, y) to (x, -y - h).
  const pf::AffineTransform flip(1.0, 0.0, 0.0, -1.0, 0.0, -height);
  return SVGDocumentStringForBezierPath(path.transformed(flip));
}

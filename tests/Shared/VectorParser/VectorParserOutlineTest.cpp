// The path reader's outline of files that tools write, against what rsvg-convert paints of the
// same file: the area each covers, compared pixel by pixel (alpha over one half is covered).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/DrawingContext.h"
#include "Platform/Ghostscript.h"
#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Platform/Surface.h"
#include "Shared/VectorParser/VectorGraphicsParser.h"
#include "Shared/VectorParser/VectorParserEPSReader.h"
#include "Support/LogCapture.h"
#include "Support/OutsideSvgRenderer.h"

namespace {

// `svg` with a black mark of one pixel in each corner of its page of `width` x `height`, so that
// a bounding box taken of what it draws is the page.
std::string withCornerMarks(std::string svg, int width, int height)
{
  const std::string right = std::to_string(width - 1);
  const std::string bottom = std::to_string(height - 1);
  svg.replace(svg.rfind("</svg>"), 6,
              "  <g fill=\"#000\"><rect width=\"1\" height=\"1\"/><rect x=\"" + right +
                  "\" width=\"1\" height=\"1\"/><rect y=\"" + bottom + "\" width=\"1\" height=\"1\"/><rect x=\"" +
                  right + "\" y=\"" + bottom + "\" width=\"1\" height=\"1\"/></g>\n</svg>");
  return svg;
}

std::string fixtureText(const std::string& name)
{
  std::ifstream file(std::filesystem::path(MORVALIS_TEST_DATA_DIR) / "PathsMode" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The record's outline filled black on a transparent bitmap of `width` x `height` pixels, its
// page filling the bitmap (the outline is y-up, the bitmap y-down).
std::optional<pf::Bitmap> outlineDrawn(const VectorParserPathStruct& record, int width, int height)
{
  if (!record.page) {
    return std::nullopt;
  }
  std::optional<pf::Surface> surface = pf::Surface::bitmap(width, height);
  if (!surface) {
    return std::nullopt;
  }
  {
    pf::DrawingContext context(*surface);
    const pf::Rect page = *record.page;
    context.concat(pf::AffineTransform(width / page.width(), 0.0, 0.0, -height / page.height(),
                                       -page.minX() * width / page.width(), page.maxY() * height / page.height()));
    context.setFillColor(0.0, 0.0, 0.0, 1.0);
    context.fillPath(record.path, record.evenOdd ? pf::FillRule::EvenOdd : pf::FillRule::NonZero);
  }
  return std::move(*surface).takeBitmap();
}

// Intersection over union of the pixels whose alpha is over one half.
double alphaIoU(const pf::Bitmap& a, const pf::Bitmap& b)
{
  std::size_t both = 0;
  std::size_t either = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const bool inA = a.pixel(x, y).alpha > 127;
      const bool inB = b.pixel(x, y).alpha > 127;
      both += inA && inB ? 1 : 0;
      either += inA || inB ? 1 : 0;
    }
  }
  return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}

// Small files of each construct, our own or written by the tools themselves: path data as a
// vector editor writes it (relative commands repeated by their further numbers, flags and
// numbers without separators, paint in style attributes, an unpainted frame, a layer of
// opacity 0), a symbolic icon (a box of fill opacity 0, reflected curves after lines, a rounded
// rectangle, class rules of a style sheet in character data, shapes hidden or unfilled), a graph
// layout tool's drawing (its page a polygon of negative points) and a plotting library's polar
// bars on a transparent figure (the figure and the axes unfilled, in style attributes). Then
// strokes, whose outline is the area the stroke paints: open polylines in each cap and join
// (a corner past the miter limit, a line turned right back, dots of no length), a closed
// rectangle, a filled and stroked circle and a cubic path, strokes under transforms that
// stretch one axis more than the other, the graph layout tool's unfilled nodes and curved
// edges with stroked arrowheads on a transparent page, and a line plot as the plotting library
// writes it (lines of fill none, tick marks as <use> copies, joins and caps from a universal
// style rule). Their outline covers what rsvg-convert paints.
TEST(PathReaderOutline, CoversWhatAnotherReaderPaints)
{
  if (testsupport::rsvgConvertProgram().empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
  }
  struct Case {
    const char* file;
    int width;
    int height;
    double minimum;
  };
  const Case cases[] = {
      {"inkscape.svg", 400, 300, 0.98},
      {"icon.svg", 256, 256, 0.98},
      {"graphviz.svg", 268, 376, 0.98},
      {"matplotlib-logo.svg", 230, 230, 0.98},
      {"strokes-caps-joins.svg", 400, 320, 0.98},
      {"strokes-closed-cubic.svg", 480, 320, 0.98},
      {"strokes-transformed.svg", 480, 360, 0.98},
      {"graphviz-edges.svg", 210, 612, 0.98},
      {"lineplot.svg", 922, 691, 0.98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string svg = fixtureText(c.file);
    ASSERT_FALSE(svg.empty());
    testsupport::QuietLog quiet;
    const VectorParserPaths paths = VectorGraphicsParser::parserPathsFromSVGString(svg);
    ASSERT_EQ(paths.size(), 1u);
    const std::optional<pf::Bitmap> ours = outlineDrawn(paths.front(), c.width, c.height);
    ASSERT_TRUE(ours);
    const std::optional<pf::Bitmap> theirs = testsupport::rsvgConverted(
        svg, c.width, c.height, ::testing::TempDir(), std::string("outline-") + c.file);
    ASSERT_TRUE(theirs);
    EXPECT_GE(alphaIoU(*ours, *theirs), c.minimum);
  }
}

// The same drawings written as EPS by a tool (rsvg-convert -f eps, through Cairo's EPS output: a
// flipping matrix, rectangles, the line width, caps, joins and miter limit as letter operators
// of its prolog, a filled shape stroked again; gradient fills as the shape's clip and a smooth
// shading painted in it), each from its SVG with a mark of one pixel in every corner of the
// page, so that the EPS bounding box is the page. The outline of the EPS covers what
// rsvg-convert paints of the SVG.
TEST(PathReaderOutline, EPSStrokesCoverWhatAnotherReaderPaints)
{
  if (testsupport::rsvgConvertProgram().empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
  }
  struct Case {
    const char* svg;
    const char* eps;
    int pageWidth;
    int pageHeight;
  };
  const Case cases[] = {
      {"strokes-caps-joins.svg", "strokes-caps-joins.eps", 200, 160},
      {"strokes-closed-cubic.svg", "strokes-closed-cubic.eps", 240, 160},
      {"gradients.svg", "gradients.eps", 200, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eps);
    std::string svg = fixtureText(c.svg);
    const std::string eps = fixtureText(c.eps);
    ASSERT_FALSE(svg.empty());
    ASSERT_FALSE(eps.empty());
    svg = withCornerMarks(std::move(svg), c.pageWidth, c.pageHeight);
    // The line reader follows every word Cairo writes: such a file is read as it is.
    EXPECT_EQ(VectorParserEPSReader::unfollowedOperator(eps), "");
    testsupport::QuietLog quiet;
    const std::optional<VectorParserPaths> paths = VectorGraphicsParser::parserPathsFromEPSString(eps);
    ASSERT_TRUE(paths);
    ASSERT_EQ(paths->size(), 1u);
    const std::optional<pf::Bitmap> ours = outlineDrawn(paths->front(), 2 * c.pageWidth, 2 * c.pageHeight);
    ASSERT_TRUE(ours);
    const std::optional<pf::Bitmap> theirs = testsupport::rsvgConverted(
        svg, 2 * c.pageWidth, 2 * c.pageHeight, ::testing::TempDir(), std::string("eps-outline-") + c.svg);
    ASSERT_TRUE(theirs);
    EXPECT_GE(alphaIoU(*ours, *theirs), 0.98);
  }
}

// The page a file's header names for its drawing in points, y-up: the fine bounding box first.
std::optional<pf::Rect> epsBoundingBox(std::string_view text)
{
  for (const std::string_view marker : {"%%HiResBoundingBox:", "%%BoundingBox:"}) {
    const std::size_t found = text.find(marker);
    if (found == std::string_view::npos) {
      continue;
    }
    double left = 0.0;
    double bottom = 0.0;
    double right = 0.0;
    double top = 0.0;
    const std::string line(text.substr(found + marker.size(), 120));
    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf", &left, &bottom, &right, &top) == 4 && right > left &&
        top > bottom) {
      return pf::Rect(left, bottom, right - left, top - bottom);
    }
  }
  return std::nullopt;
}

// What Ghostscript paints of an EPS or a PDF page, `box` (points, y-up: the EPS's bounding box or
// the PDF's page) drawn onto `width` x `height` pixels; nullopt when gs fails. Ghostscript widens
// what it paints by a fraction of its own pixel unless told not to (a 0.8 pt line came out 0.9 pt
// wide); it draws four times as fine, averaged, without that.
std::optional<pf::Bitmap> ghostscriptPainted(const std::filesystem::path& file, bool isEps, pf::Rect box, int width,
                                             int height)
{
  constexpr int kFiner = 4;
  const std::filesystem::path output = file.string() + ".gs.png";
  const double xScale = kFiner * width / box.width();
  const double yScale = kFiner * height / box.height();
  char placing[200];
  if (isEps) {
    // One point is one pixel at 72 dots an inch; the page is scaled to the pixels, then moved so
    // that the box's corner is the page's corner.
    std::snprintf(placing, sizeof placing,
                  "-r72 -c '0 0 .setfilladjust2 false setstrokeadjust %.6f %.6f scale %.6f %.6f translate' -f", xScale,
                  yScale, -box.minX(), -box.minY());
  } else {
    // A PDF page sets its own matrix: the resolution across and up scales it.
    std::snprintf(placing, sizeof placing, "-r%.6fx%.6f -c '0 0 .setfilladjust2 false setstrokeadjust' -f",
                  72.0 * xScale, 72.0 * yScale);
  }
  const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pngalpha -dGraphicsAlphaBits=4 -g" +
                              std::to_string(kFiner * width) + "x" + std::to_string(kFiner * height) +
                              " -dFIXEDMEDIA -sOutputFile='" + output.string() + "' " + placing + " '" + file.string() +
                              "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    return std::nullopt;
  }
  std::ifstream png(output, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
  const std::optional<pf::DecodedBitmap> decoded = pf::decodePng(bytes);
  std::optional<pf::Bitmap> painted = pf::Bitmap::create(width, height);
  if (!decoded || !painted || decoded->bitmap.width() != kFiner * width ||
      decoded->bitmap.height() != kFiner * height) {
    return std::nullopt;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int alpha = 0;
      for (int dy = 0; dy < kFiner; ++dy) {
        for (int dx = 0; dx < kFiner; ++dx) {
          alpha += decoded->bitmap.pixel(kFiner * x + dx, kFiner * y + dy).alpha;
        }
      }
      const auto mean = static_cast<std::uint8_t>(alpha / (kFiner * kFiner));
      painted->setPixel(x, y, {0, 0, 0, mean});
    }
  }
  return painted;
}

// The share of the pixels covered by `record`'s outline or by what Ghostscript paints of `file`
// (an EPS, or a PDF's first page; `bytes` its content) that both cover, `width` pixels across
// the EPS's bounding box or the PDF's page; nullopt when the page is unknown or gs fails.
std::optional<double> ghostscriptIoU(VectorParserPathStruct record, const std::filesystem::path& file,
                                     std::span<const std::uint8_t> bytes, bool isEps, int width)
{
  std::optional<pf::Rect> box;
  if (isEps) {
    box = epsBoundingBox({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  } else if (const std::optional<pf::Image> image = pf::Image::fromData(bytes)) {
    box = pf::Rect(0.0, 0.0, image->size().width, image->size().height);
  }
  if (!box || !record.page) {
    return std::nullopt;
  }
  // One scale across and up: the pixels reach a little above the page, on both sides alike.
  const double scale = width / box->width();
  const int height = static_cast<int>(std::ceil(box->height() * scale));
  const pf::Size drawn(width / scale, height / scale);
  const std::optional<pf::Bitmap> theirs =
      ghostscriptPainted(file, isEps, pf::Rect(box->minX(), box->minY(), drawn.width, drawn.height), width, height);
  record.page = pf::Rect(record.page->minX(), record.page->minY(), drawn.width, drawn.height);
  const std::optional<pf::Bitmap> ours = outlineDrawn(record, width, height);
  if (!theirs || !ours) {
    return std::nullopt;
  }
  return alphaIoU(*ours, *theirs);
}

// Drawings as the tools here write them, read as a file parameter reads their bytes: PDF from
// Cairo (rsvg-convert) and from Ghostscript (pdfwrite), drawn onto an EPS page of ours and read
// there (a gradient fill is then a circle's clip, a clip of the shading's box inside it, and
// the shading; a translucent shape over another was a picture there, without outline, and text
// a font whose glyphs were not read), and Ghostscript's EPS and PostScript output (eps2write,
// ps2write), which draws its page through a PDF reader written in PostScript in its prolog: PDF
// operators with clips, scaling matrices and the strokes' widths in them. Read line by line that
// gave a wrong outline (a rectangle and a line of a whole drawing) or none. Each outline covers
// what rsvg-convert paints of the drawing the file was made from; the EPS, whose page is the box
// of what it draws, what Ghostscript paints of it.
TEST(PathReaderOutline, FilesOfTheToolsHereCoverWhatAnotherReaderPaints)
{
  if (testsupport::rsvgConvertProgram().empty() || !pf::Ghostscript::isAvailable()) {
    GTEST_SKIP() << "rsvg-convert or gs is not installed (scripts/setup installs librsvg2-bin and ghostscript)";
  }
  struct Case {
    const char* svg;
    int pageWidth;
    int pageHeight;
  };
  const Case drawings[] = {
      {"strokes-caps-joins.svg", 200, 160},
      {"icon.svg", 256, 256},
      {"gradients.svg", 200, 160},
      {"translucent.svg", 200, 160},
      {"text.svg", 200, 160},
  };
  // How each file is written from the drawing's PDF (made by rsvg-convert); empty: that PDF.
  // Ghostscript's PostScript (level 2) has no smooth shadings nor transparency: it paints
  // gradients and what overlaps a translucent shape as pictures, which hold no outline, and it
  // writes text as fonts, whose glyphs the EPS reader does not draw; those are left to the PDFs.
  const char* const devices[] = {"", "pdfwrite", "eps2write", "ps2write"};
  const auto holdsShapes = [](const Case& c, std::string_view device) {
    const std::string_view name = c.svg;
    return (name != "gradients.svg" && name != "translucent.svg" && name != "text.svg") || device.empty() ||
           device == "pdfwrite";
  };
  const std::filesystem::path folder = ::testing::TempDir();
  const auto quoted = [](const std::filesystem::path& path) {
    std::string text = "'";
    text += path.string();
    text += '\'';
    return text;
  };
  for (const Case& c : drawings) {
    const std::string svg = withCornerMarks(fixtureText(c.svg), c.pageWidth, c.pageHeight);
    const std::filesystem::path source = folder / (std::string("tool-outline-") + c.svg);
    const std::filesystem::path pdf = folder / (std::string("tool-outline-") + c.svg + ".pdf");
    std::ofstream(source, std::ios::binary) << svg;
    ASSERT_EQ(std::system(("rsvg-convert -f pdf -o " + quoted(pdf) + " " + quoted(source)).c_str()), 0);
    const std::optional<pf::Bitmap> theirs = testsupport::rsvgConverted(
        svg, 2 * c.pageWidth, 2 * c.pageHeight, folder, std::string("tool-outline-painted-") + c.svg);
    ASSERT_TRUE(theirs);
    for (const std::string device : devices) {
      if (!holdsShapes(c, device)) {
        continue;
      }
      SCOPED_TRACE(std::string(c.svg) + " through " + (device.empty() ? "rsvg-convert -f pdf" : device));
      std::filesystem::path written = pdf;
      if (!device.empty()) {
        written = folder / (std::string("tool-outline-") + c.svg + "." + device);
        ASSERT_EQ(std::system(("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=" + device + " -sOutputFile=" +
                               quoted(written) + " " + quoted(pdf) + " >/dev/null 2>&1")
                                  .c_str()),
                  0);
      }
      std::ifstream file(written, std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      ASSERT_FALSE(bytes.empty());
      testsupport::QuietLog quiet;
      const std::optional<VectorParserPaths> paths = VectorGraphicsParser::parserPathsFromData(bytes);
      ASSERT_TRUE(paths);
      ASSERT_EQ(paths->size(), 1u);
      if (device == "eps2write") {
        // Its page is the bounding box of what it draws, which Ghostscript paints it on.
        const std::optional<double> iou = ghostscriptIoU(paths->front(), written, bytes, true, 2 * c.pageWidth);
        ASSERT_TRUE(iou);
        EXPECT_GE(*iou, 0.98);
        continue;
      }
      const std::optional<pf::Bitmap> ours = outlineDrawn(paths->front(), 2 * c.pageWidth, 2 * c.pageHeight);
      ASSERT_TRUE(ours);
      EXPECT_GE(alphaIoU(*ours, *theirs), 0.98);
    }
  }
}

// Files that a plotting library, a graph layout tool and a function plotter write of small
// drawings without text, each in SVG, PDF and EPS, read as a file parameter reads their bytes:
// overlapping patches and a wedge; 'x' and '+' markers (open paths, stroked, with a fill of no
// area) beside filled and stroked circles; lines of 0.8 and 1.5 points, one dashed, in a frame;
// filled nodes, an unfilled one, edges and arrowheads; lines, point marks and a filled curve.
// Their EPS define procedures of their own. And overlapping arcs as Cairo writes them to EPS.
// Each outline covers what the format's own reader paints (rsvg-convert for SVG, Ghostscript for
// PDF and EPS).
TEST(PathReaderOutline, PlotsOfTheToolsHereCoverWhatTheirReadersPaint)
{
  if (testsupport::rsvgConvertProgram().empty() || !pf::Ghostscript::isAvailable()) {
    GTEST_SKIP() << "rsvg-convert or gs is not installed (scripts/setup installs librsvg2-bin and ghostscript)";
  }
  const char* const files[] = {
      "mpl-shapes.svg",  "mpl-shapes.pdf",  "mpl-shapes.eps", "mpl-markers.svg", "mpl-markers.pdf",
      "mpl-markers.eps", "mpl-lines.svg",   "mpl-lines.pdf",  "mpl-lines.eps",   "graphviz.svg",
      "graphviz.pdf",    "graphviz.eps",    "gnuplot.svg",    "gnuplot.pdf",     "gnuplot.eps",
      "arcs.eps",
  };
  // Pixels across the page. (At 480 the markers' edges fall on the middles of pixels, which each
  // picture rounds its own way.)
  constexpr int kWidth = 500;
  for (const std::string name : files) {
    SCOPED_TRACE(name);
    const std::string text = fixtureText("tools/" + name);
    ASSERT_FALSE(text.empty());
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::optional<VectorParserPaths> paths;
    {
      testsupport::QuietLog quiet;
      paths = VectorGraphicsParser::parserPathsFromData(bytes);
    }
    ASSERT_TRUE(paths);
    ASSERT_EQ(paths->size(), 1u);
    ASSERT_TRUE(paths->front().page);
    if (name.ends_with(".svg")) {
      const pf::Rect page = *paths->front().page;
      const int height = static_cast<int>(std::lround(kWidth * page.height() / page.width()));
      const std::optional<pf::Bitmap> theirs =
          testsupport::rsvgConverted(text, kWidth, height, ::testing::TempDir(), "plot-outline-" + name);
      ASSERT_TRUE(theirs);
      const std::optional<pf::Bitmap> ours = outlineDrawn(paths->front(), kWidth, height);
      ASSERT_TRUE(ours);
      EXPECT_GE(alphaIoU(*ours, *theirs), 0.98);
      continue;
    }
    const std::filesystem::path source = std::filesystem::path(MORVALIS_TEST_DATA_DIR) / "PathsMode" / "tools" / name;
    const std::filesystem::path copy = std::filesystem::path(::testing::TempDir()) / ("plot-outline-" + name);
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    const std::optional<double> iou = ghostscriptIoU(paths->front(), copy, bytes, name.ends_with(".eps"), kWidth);
    ASSERT_TRUE(iou);
    EXPECT_GE(*iou, 0.98);
  }
}

}  // namespace

#pragma once

// PDF and EPS pages in the tests of the drawing context: read back into bitmaps (an EPS page
// through Ghostscript), and taken apart into the work their page descriptions ask of a reader.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <numbers>
#include <string>
#include <vector>

#include <cairo.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "Support/PageReadBack.h"

#include "Platform/Bitmap.h"
#include "Platform/DrawingContext.h"
#include "Platform/Ghostscript.h"
#include "Platform/PdfDocument.h"
#include "Platform/Surface.h"
#include "DrawingTestSupport.h"

namespace drawingtest {

// Finishes `page` (96 x 96, of `kind`) and returns its bytes; reads it back into `picture` on
// white, as a page is printed (where an EPS page turns into pixels, they are opaque): an EPS page
// through Ghostscript, `picture` left as it is where it cannot be read.
inline std::string finishedAndReadBack(pf::Surface& page, pf::Surface::Kind kind, pf::Surface& picture)
{
  EXPECT_TRUE(page.finish());
  std::optional<std::vector<std::uint8_t>> pdf;
  if (kind == pf::Surface::Kind::Pdf) {
    pdf = page.data();
  } else if (pf::Ghostscript::isAvailable()) {
    pdf = pf::Ghostscript::convertEpsToPdf(page.data());
  }
  if (pdf) {
    testsupport::drawPdfPageOnWhite(*pdf, picture);
  }
  return std::string(page.data().begin(), page.data().end());
}

// A circle retraced many times, filled on a vector page of 96 x 96 (`kind`) over an opaque
// background, with the colour's alpha `alpha`, within a group of `groupOpacity` when given, and
// read back into a bitmap (an EPS page through Ghostscript; a page it cannot read stays blank).
struct DenseFillOnPage {
  pf::Surface picture;
  int pictures = 0;            // see densePageFillPicturesDrawn
  std::size_t linesHeld = 0;   // see mostPagePictureLinesHeld
  std::string bytes;           // the page's
};

inline DenseFillOnPage fillDenselyOnPage(pf::Surface::Kind kind, double alpha, std::optional<double> groupOpacity,
                                  std::size_t slabLines = pf::DrawingContext::kPagePictureSlabLines)
{
  // 6,000 turns of a circle 72 points wide: some 860,000 rows crossed on a page of 96.
  static const pf::Path circle = retracedCircle(6000);
  pf::Surface page = kind == pf::Surface::Kind::Pdf ? *pf::Surface::pdf({96, 96}) : *pf::Surface::eps({96, 96});
  DenseFillOnPage drawn{*pf::Surface::bitmap(96, 96)};
  {
    pf::DrawingContext context(page);
    context.setPagePictureSlabLines(slabLines);
    context.setFillColor(0.2, 0.4, 0.9, 1);
    context.fillRect({0, 0, 96, 48});
    if (groupOpacity) {
      context.beginTransparencyGroup();
    }
    context.setTransform(pf::AffineTransform(0.08, 0, 0, 0.08, 8, 8));
    context.setFillColor(1, 0, 0, alpha);
    context.fillPath(circle);
    if (groupOpacity) {
      context.endTransparencyGroup(*groupOpacity);
    }
    EXPECT_EQ(context.denseFillsDrawn(), 1);
    drawn.pictures = context.densePageFillPicturesDrawn();
    drawn.linesHeld = context.mostPagePictureLinesHeld();
  }
  drawn.bytes = finishedAndReadBack(page, kind, drawn.picture);
  return drawn;
}

// The page description of a PDF (its streams inflated and joined) or of an EPS file (its text).
inline std::string pageDescription(const std::vector<std::uint8_t>& bytes)
{
  const std::string text(bytes.begin(), bytes.end());
  if (text.rfind("%PDF", 0) != 0) {
    return text;
  }
  std::string joined;
  for (std::size_t at = text.find("stream\n"); at != std::string::npos; at = text.find("stream\n", at + 1)) {
    if (at >= 3 && text.compare(at - 3, 3, "end") == 0) {
      continue;
    }
    const std::size_t start = at + 7;
    const std::size_t end = text.find("endstream", start);
    if (end == std::string::npos) {
      break;
    }
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
      continue;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + start));
    zs.avail_in = static_cast<uInt>(end - start);
    std::vector<char> chunk(1 << 16);
    int status = Z_OK;
    while (status == Z_OK) {
      zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
      zs.avail_out = static_cast<uInt>(chunk.size());
      status = inflate(&zs, Z_NO_FLUSH);
      joined.append(chunk.data(), chunk.size() - zs.avail_out);
    }
    inflateEnd(&zs);
    joined += '\n';
  }
  return joined;
}

// What a page description asks of the one who draws it: about how many lines its paths flatten
// into (curves within 0.1 units of the page, as Cairo flattens them by default), each round join
// and cap of a stroke counted as the lines of its arc; about how many dashes its dashed strokes
// lay out (the length of their paths over the pattern's period); and its path operators with
// their operands, in order.
struct PageWork {
  double lines = 0.0;
  double dashes = 0.0;
  std::string paths;
};

inline PageWork pageWork(const std::string& description)
{
  constexpr double kTolerance = 0.1;
  PageWork work;
  std::vector<double> operands;
  std::vector<pf::AffineTransform> saved;
  pf::AffineTransform ctm;
  double width = 1.0;
  int cap = 0;
  int join = 0;
  pf::Point current;
  double segments = 0.0;  // of the path being built
  double subpaths = 0.0;
  double turning = 0.0;  // along its curves, in radians
  double length = 0.0;   // of the path being built, in its own units (curves by their hulls)
  pf::Point subpathStart;
  double dashPeriod = 0.0;  // 0 for solid strokes
  std::vector<double> savedDashPeriods;  // beside `saved`
  std::vector<double> dashArray;
  bool inDashArray = false;
  std::size_t at = 0;
  while (at < description.size()) {
    const std::size_t start = description.find_first_not_of(" \n\r\t", at);
    if (start == std::string::npos) {
      break;
    }
    at = description.find_first_of(" \n\r\t", start);
    std::string token = description.substr(start, at == std::string::npos ? std::string::npos : at - start);
    // A dash array: "[ 3 2] 0 d".
    if (token.front() == '[') {
      inDashArray = true;
      dashArray.clear();
      token.erase(0, 1);
    }
    if (inDashArray) {
      const bool ends = !token.empty() && token.back() == ']';
      if (ends) {
        token.pop_back();
        inDashArray = false;
      }
      if (!token.empty()) {
        dashArray.push_back(std::strtod(token.c_str(), nullptr));
      }
      continue;
    }
    char* end = nullptr;
    const double number = std::strtod(token.c_str(), &end);
    if (end == token.c_str() + token.size() && !token.empty()) {
      operands.push_back(number);
      continue;
    }
    const auto operand = [&operands](std::size_t back) {
      return operands.size() >= back ? operands[operands.size() - back] : 0.0;
    };
    const bool pathOperator =
        token == "m" || token == "l" || token == "c" || token == "h" || token == "re" || token == "rectfill";
    if (pathOperator) {
      for (const double value : operands) {
        work.paths += std::to_string(value) + ' ';
      }
      work.paths += token + '\n';
    }
    if (token == "q") {
      saved.push_back(ctm);
      savedDashPeriods.push_back(dashPeriod);
    } else if (token == "Q" && !saved.empty()) {
      ctm = saved.back();
      saved.pop_back();
      dashPeriod = savedDashPeriods.back();
      savedDashPeriods.pop_back();
    } else if (token == "cm" && operands.size() >= 6) {
      ctm = pf::AffineTransform::concat(
          pf::AffineTransform(operand(6), operand(5), operand(4), operand(3), operand(2), operand(1)), ctm);
    } else if (token == "w") {
      width = operand(1);
    } else if (token == "J") {
      cap = static_cast<int>(operand(1));
    } else if (token == "j") {
      join = static_cast<int>(operand(1));
    } else if (token == "d") {
      dashPeriod = 0.0;
      for (const double dash : dashArray) {
        dashPeriod += dash;
      }
    } else if (token == "m") {
      current = subpathStart = pf::Point(operand(2), operand(1));
      subpaths += 1;
    } else if (token == "l") {
      const pf::Point to(operand(2), operand(1));
      length += std::hypot(to.x - current.x, to.y - current.y);
      current = to;
      work.lines += 1;
      segments += 1;
    } else if (token == "h") {
      length += std::hypot(subpathStart.x - current.x, subpathStart.y - current.y);
      current = subpathStart;
    } else if (token == "re") {
      length += 2 * (std::abs(operand(2)) + std::abs(operand(1)));
      work.lines += 4;
      segments += 4;
      subpaths += 1;
    } else if (token == "c") {
      const pf::Point hull[] = {current, pf::Point(operand(6), operand(5)), pf::Point(operand(4), operand(3)),
                                pf::Point(operand(2), operand(1))};
      for (int k = 1; k < 4; ++k) {
        length += std::hypot(hull[k].x - hull[k - 1].x, hull[k].y - hull[k - 1].y);
      }
      const pf::Point p0 = ctm.apply(current);
      const pf::Point p1 = ctm.apply(pf::Point(operand(6), operand(5)));
      const pf::Point p2 = ctm.apply(pf::Point(operand(4), operand(3)));
      current = pf::Point(operand(2), operand(1));
      const pf::Point p3 = ctm.apply(current);
      const pf::Point bend1 = p0 - p1 * 2 + p2;
      const pf::Point bend2 = p1 - p2 * 2 + p3;
      const double bend = std::max(std::hypot(bend1.x, bend1.y), std::hypot(bend2.x, bend2.y));
      work.lines += std::max(1.0, std::ceil(std::sqrt(0.75 * bend / kTolerance)));
      segments += 1;
      // A curve is stroked with round joins along it whatever the path's joins: the pen turns as
      // far as its control polygon's legs do.
      const pf::Point legs[] = {p1 - p0, p2 - p1, p3 - p2};
      for (int k = 1; k < 3; ++k) {
        const double cross = legs[k - 1].x * legs[k].y - legs[k - 1].y * legs[k].x;
        const double dot = legs[k - 1].x * legs[k].x + legs[k - 1].y * legs[k].y;
        turning += std::abs(std::atan2(cross, dot));
      }
    } else if (token == "S" || token == "f" || token == "f*" || token == "n") {
      const double radius = width / 2 * std::sqrt(std::abs(ctm.determinant()));
      // Half a circle's lines for each join and cap.
      const double arc = radius > kTolerance ? std::numbers::pi / std::acos(1.0 - kTolerance / radius) / 2 : 1.0;
      if (token == "S") {
        work.lines += (join == 1 ? segments : 0.0) * arc + (cap == 1 ? 2 * subpaths : 0.0) * arc + turning / std::numbers::pi * arc;
        work.dashes += dashPeriod > 0.0 ? length / dashPeriod : 0.0;
      }
      segments = 0.0;
      subpaths = 0.0;
      turning = 0.0;
      length = 0.0;
    }
    operands.clear();
  }
  return work;
}

// The pixels a page (PDF) or a recording shows, drawn into a 64 x 64 bitmap; nothing for an EPS
// page.
inline pf::Surface shownOnBitmap(pf::Surface& target)
{
  pf::Surface shown = *pf::Surface::bitmap(64, 64);
  if (target.kind() == pf::Surface::Kind::Pdf) {
    const auto document = pf::PdfDocument::fromData(target.data());
    if (document != nullptr) {
      pf::DrawingContext context(shown);
      context.setTransform({1, 0, 0, -1, 0, 64});
      context.drawPdfPage(*document, 0, {0, 0, 64, 64}, 1.0);
    }
  } else if (target.kind() == pf::Surface::Kind::Recording) {
    pf::DrawingContext context(shown);
    cairo_t* cr = context.handle();
    cairo_set_source_surface(cr, target.handle(), 0, 0);
    cairo_paint(cr);
  }
  return shown;
}

// A 64 x 64 vector target of each kind: a PDF page, an EPS page and a recording.
inline std::vector<pf::Surface> vectorTargets()
{
  std::vector<pf::Surface> targets;
  targets.push_back(*pf::Surface::pdf({64, 64}));
  targets.push_back(*pf::Surface::eps({64, 64}));
  targets.push_back(*pf::Surface::recording({64, 64}));
  return targets;
}

inline const char* kindName(pf::Surface::Kind kind)
{
  return kind == pf::Surface::Kind::Pdf ? "PDF" : kind == pf::Surface::Kind::Eps ? "EPS" : "recording";
}

}  // namespace drawingtest

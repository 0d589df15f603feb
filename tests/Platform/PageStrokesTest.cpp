#include "Platform/DrawingContext.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

#include "Platform/Bitmap.h"
#include "Platform/Ghostscript.h"
#include "Platform/PdfDocument.h"
#include "Platform/Surface.h"
#include "DrawingTestSupport.h"
#include "DrawnPages.h"

namespace {

using drawingtest::DenseStroke;
using drawingtest::drawDenseStroke;
using drawingtest::DrawnStroke;
using drawingtest::finishedAndReadBack;
using drawingtest::picturesDiffer;
using drawingtest::QuietLog;
using drawingtest::retracedCircle;
using drawingtest::strokeDensely;
using drawingtest::zigzagAcross;

// The same stroke on a vector page of 96 x 96 (`kind`), drawn as drawDenseStroke draws it; a
// PDF page is read back into a bitmap (an EPS one shows nothing). `eps` answers the page's
// bytes when it is one.
DrawnStroke drawDenseStrokeOnPage(pf::Surface::Kind kind, const DenseStroke& c, const pf::Path& path, double width,
                                  const std::function<void(pf::DrawingContext&)>& setUp, std::string* eps = nullptr)
{
  pf::Surface page = kind == pf::Surface::Kind::Pdf ? *pf::Surface::pdf({96, 96}) : *pf::Surface::eps({96, 96});
  DrawnStroke drawn{*pf::Surface::bitmap(96, 96)};
  {
    pf::DrawingContext context(page);
    strokeDensely(context, c, path, width, setUp, drawn);
  }
  EXPECT_TRUE(page.finish());
  if (eps != nullptr) {
    eps->assign(page.data().begin(), page.data().end());
  }
  if (kind == pf::Surface::Kind::Pdf) {
    const auto document = pf::PdfDocument::fromData(page.data());
    EXPECT_NE(document, nullptr);
    if (document != nullptr) {
      pf::DrawingContext context(drawn.surface);
      context.setTransform({1, 0, 0, -1, 0, 96});
      context.drawPdfPage(*document, 0, {0, 0, 96, 96}, 1.0);
    }
  }
  return drawn;
}

// On a vector page a long subpath is written in runs as on a bitmap, where its caps and joins
// allow: the page's writer, and anything that turns it into pixels (a PostScript page under a
// translucent shape), would otherwise work through it whole (40,000 arcs retracing a circle
// under a translucent fill took over four minutes and 2 GB as an EPS). An opaque stroke is laid
// on run by run and stays plain paths (no picture on an EPS page); a translucent one is gathered
// into a mask first, so it blends once as the whole stroke does. Read back, the page shows what
// the whole stroke shows, but for the antialiased edges of the pieces two runs share.
TEST(DrawingSurface, ALongSubpathOnAVectorPageIsWrittenInRunsAsTheWholeStrokeShows)
{
  const DenseStroke miter{"", false, pf::LineCap::Butt, pf::LineJoin::Miter, {}, 0, {0, 0, 1, 1},
                          pf::BlendMode::Normal, pf::AffineTransform(), std::nullopt};
  DenseStroke translucent = miter;
  translucent.color[0] = 1;
  translucent.color[3] = 0.6;
  DenseStroke bevel = miter;
  bevel.join = pf::LineJoin::Bevel;
  DenseStroke roundAll = miter;
  roundAll.cap = pf::LineCap::Round;
  roundAll.join = pf::LineJoin::Round;
  DenseStroke square = miter;
  square.cap = pf::LineCap::Square;
  DenseStroke dashed = miter;
  dashed.dashes = {9, 4};
  const struct {
    const char* name;
    pf::Path path;
    const DenseStroke& style;
    bool cut;
  } cases[] = {
      {"open lines, mitred", zigzagAcross(40, false, false), miter, true},
      {"closed lines, mitred, translucent", zigzagAcross(40, false, true), translucent, true},
      {"closed curves, bevelled", zigzagAcross(24, true, true), bevel, true},
      {"round caps and joins", zigzagAcross(40, false, false), roundAll, true},
      {"square caps", zigzagAcross(40, false, false), square, false},
      {"dashed", zigzagAcross(40, false, false), dashed, false},
  };
  constexpr double kRunLinesPerRow = 2.0;
  const auto budgets = [](pf::DrawingContext& context) {
    const double unlimited = std::numeric_limits<double>::infinity();
    context.setStrokeBudgets(0, 0, unlimited, unlimited, kRunLinesPerRow, kRunLinesPerRow);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DrawnStroke ours = drawDenseStrokeOnPage(pf::Surface::Kind::Pdf, c.style, c.path, 5.0, budgets);
    if (c.cut) {
      EXPECT_GT(ours.runs, 4);
      // A run holds one piece more than fits (the one it overlaps the last run by); a curve
      // counts the rows of its control polygon.
      EXPECT_LE(ours.mostRows, kRunLinesPerRow * 96 + 60);
    } else {
      EXPECT_EQ(ours.runs, 0);
    }
    const DrawnStroke whole = drawDenseStrokeOnPage(pf::Surface::Kind::Pdf, c.style, c.path, 5.0, nullptr);
    const auto [differing, worst] = picturesDiffer(ours.surface, whole.surface, 2);
    EXPECT_LE(worst, 72);
    EXPECT_LE(differing, ours.runs * 40);
    const DrawnStroke background =
        drawDenseStrokeOnPage(pf::Surface::Kind::Pdf, c.style, pf::Path(), 5.0, nullptr);
    EXPECT_GT(picturesDiffer(whole.surface, background.surface, 0).first, 96 * 96 / 8) << "the case draws little";

    std::string eps;
    const DrawnStroke onEps = drawDenseStrokeOnPage(pf::Surface::Kind::Eps, c.style, c.path, 5.0, budgets, &eps);
    if (c.style.color[3] == 1) {
      EXPECT_EQ(onEps.runs, ours.runs);
      EXPECT_EQ(onEps.strokePictures, 0);
      EXPECT_EQ(eps.find("Fallback Image"), std::string::npos) << "an opaque stroke became a picture";
    } else {
      // The page turns a translucent stroke into pixels: it goes to the page as one picture,
      // stroked there in runs as on a bitmap (of the picture's rows).
      EXPECT_EQ(onEps.strokePictures, 1);
      EXPECT_EQ(onEps.runs > 0, ours.runs > 0);
    }
  }
  // Below the crossings that make a subpath long, it is written whole.
  const DrawnStroke whole = drawDenseStrokeOnPage(pf::Surface::Kind::Pdf, miter, zigzagAcross(40, false, false), 5.0,
                                                  [](pf::DrawingContext& context) {
                                                    const double unlimited = std::numeric_limits<double>::infinity();
                                                    context.setStrokeBudgets(0, 0, unlimited, unlimited,
                                                                             kRunLinesPerRow, 1000.0);
                                                  });
  EXPECT_EQ(whole.runs, 0);
}

// Where a PostScript page turns a stroke into pixels (under anything translucent), it
// scan-converts it at its fallback resolution: a stroke that would cost more there than a bitmap
// smooths is recorded without smoothing, as a bitmap draws it (40,000 arcs retracing a circle
// under a translucent fill took 27 s smoothed). The page's own paths stay the same; a PDF page,
// which turns nothing into pixels, keeps the smoothing.
TEST(DrawingSurface, AStrokeTooCostlyToSmoothWhereAnEpsPageTurnsItIntoPixelsIsNotSmoothedThere)
{
  const pf::Path zigzag = zigzagAcross(40, false, false);
  const double unlimited = std::numeric_limits<double>::infinity();
  // The page's text but for the date it was made.
  const auto draw = [&](pf::Surface::Kind kind, double rough, int& roughStrokes) {
    pf::Surface page = kind == pf::Surface::Kind::Pdf ? *pf::Surface::pdf({96, 96}) : *pf::Surface::eps({96, 96});
    {
      QuietLog quiet;
      pf::DrawingContext context(page);
      context.setStrokeBudgets(0, 0, rough, unlimited, 2.0, 2.0);
      context.setLineWidth(5);
      context.setStrokeColor(0, 0, 1, 1);
      context.strokePath(zigzag);
      roughStrokes = context.roughStrokesDrawn();
    }
    EXPECT_TRUE(page.finish());
    std::string text(page.data().begin(), page.data().end());
    const std::size_t date = text.find("%%CreationDate");
    if (date != std::string::npos) {
      text.erase(date, text.find('\n', date) - date);
    }
    return text;
  };
  const struct {
    const char* name;
    pf::Surface::Kind kind;
    double rough;
    int roughStrokes;
  } cases[] = {
      {"EPS, past the budget", pf::Surface::Kind::Eps, 1.0, 1},
      {"EPS, within it", pf::Surface::Kind::Eps, unlimited, 0},
      {"PDF, past the budget", pf::Surface::Kind::Pdf, 1.0, 0},
  };
  int smoothStrokes = -1;
  const std::string eps = draw(pf::Surface::Kind::Eps, unlimited, smoothStrokes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int roughStrokes = -1;
    const std::string page = draw(c.kind, c.rough, roughStrokes);
    EXPECT_EQ(roughStrokes, c.roughStrokes);
    if (c.kind == pf::Surface::Kind::Eps) {
      EXPECT_EQ(page, eps) << "the page's paths changed";
    }
  }
}

// A plain translucent fill (a rectangle, nothing dense) is turned into pixels by an EPS page just
// the same, and so is whatever part of a later stroke falls within it, which the page intersects
// with the lines of a clip that is not boxes (an arc under a clip of 2,000 far-handle curves took
// 15 s, 20,000 arcs over 100 s): such a stroke over any part of it goes to the page as one
// picture. An opaque fill, one clear of the stroke, or a box clip leaves the stroke as paths.
// Read back, the page shows what a PDF page shows.
TEST(DrawingSurface, AStrokeOverAPlainTranslucentFillThroughARoundClipGoesToAnEpsPageAsOnePicture)
{
  const struct {
    const char* name;
    pf::Rect filled;  // page units
    double alpha;
    bool roundClip;  // clipped to a circle, or to a box
    int pictures;
  } cases[] = {
      {"over part of a translucent rectangle", pf::Rect(0, 0, 48, 96), 0.5, true, 1},
      {"over a translucent rectangle covering it all", pf::Rect(0, 0, 96, 96), 0.5, true, 1},
      {"clear of a translucent rectangle", pf::Rect(0, 0, 6, 6), 0.5, true, 0},
      {"over an opaque rectangle", pf::Rect(0, 0, 48, 96), 1.0, true, 0},
      {"through a box clip", pf::Rect(0, 0, 48, 96), 0.5, false, 0},
  };
  static const pf::Path retraced = retracedCircle(1500);
  static const pf::Path single = retracedCircle(1);
  const auto drawn = [](pf::Surface::Kind kind, const pf::Path& stroked, const pf::Rect& filled, double alpha,
                        bool roundClip, int& pictures) {
    pf::Surface page = kind == pf::Surface::Kind::Pdf ? *pf::Surface::pdf({96, 96}) : *pf::Surface::eps({96, 96});
    pf::Surface picture = *pf::Surface::bitmap(96, 96);
    {
      QuietLog quiet;
      pf::DrawingContext context(page);
      if (roundClip) {
        context.clipToPath(pf::Path().addEllipse(pf::Rect(2, 2, 92, 92)));
      } else {
        context.clipToRect(pf::Rect(2, 2, 92, 92));
      }
      context.setFillColor(1, 0, 0, alpha);
      context.fillRect(filled);
      context.setTransform(pf::AffineTransform(0.07, 0, 0, 0.07, 13, 13));
      context.setStrokeColor(0, 0, 0, 1);
      context.setLineWidth(60);
      context.strokePath(stroked);
      pictures = context.pageStrokePicturesDrawn();
    }
    finishedAndReadBack(page, kind, picture);
    return picture;
  };
  const bool readBack = pf::Ghostscript::isAvailable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int pictures = 0;
    const pf::Surface eps =
        drawn(pf::Surface::Kind::Eps, retraced, c.filled, c.alpha, c.roundClip, pictures);
    EXPECT_EQ(pictures, c.pictures);
    if (!readBack || c.pictures == 0) {
      continue;
    }
    // A PDF page of the circle stroked once (see AStrokeRetracingItselfGoesToAnEpsPageOnce).
    int none = 0;
    const pf::Surface pdf = drawn(pf::Surface::Kind::Pdf, single, c.filled, c.alpha, c.roundClip, none);
    EXPECT_EQ(none, 0);
    const auto [differing, worst] = picturesDiffer(eps, pdf, 24);
    EXPECT_LE(differing, 150) << worst;
  }
  if (!readBack) {
    GTEST_SKIP() << "gs is not installed: the pages were not read back";
  }
}

}  // namespace

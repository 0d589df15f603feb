#include "Shared/VectorParser/VectorGraphicsParser.h"

#include <random>
#include <string>

#include <utility>

#include <gtest/gtest.h>

#include "Platform/Ghostscript.h"
#include "Platform/Limits.h"
#include "Shared/SVG/ODSVG.h"
#include "Shared/SVG/ODSVGDrawing.h"
#include "Support/DamagedBytes.h"
#include "Support/GraphicsFixtures.h"
#include "Support/LogCapture.h"

namespace {

using testsupport::bytesOf;

const char* kSquareSvg = R"~(<svg width="10" height="10"><rect width="10" height="10"/></svg>)~";

std::optional<pf::Size> readSize(const std::optional<VectorParserPaths>& paths)
{
  if (!paths || paths->size() != 1 || !paths->front().path.bounds()) {
    return std::nullopt;
  }
  return paths->front().path.bounds()->size;
}

// Two red rectangles, the second filled even-odd, on a 200 x 100 page.
std::vector<std::uint8_t> twoRectanglesPdf()
{
  return testsupport::pdfBytes({200, 100}, [](pf::DrawingContext& context) {
    context.setFillColor(1, 0, 0, 1);
    context.fillRect({20, 10, 60, 30});
    context.fillPath(pf::Path().addRect({100, 50, 80, 40}), pf::FillRule::EvenOdd);
  });
}

TEST(VectorGraphicsParserEntry, SniffsSvgBeforeEpsBeforeImages)
{
  struct Case {
    std::string text;
    std::optional<pf::Size> size;
  };
  const std::string epsSquare = testsupport::epsText("0 0 m 30 0 l 30 30 l 0 30 l h f");
  const Case cases[] = {
      {R"~(<SVG width="10"><RECT width="10" height="4"/></SVG>)~", pf::Size(10, 4)},
      // SVG tags inside an EPS comment win.
      {"%% <svg><rect width=\"7\" height=\"7\"/></svg>\n" + epsSquare, pf::Size(7, 7)},
      // An opening tag alone goes on to the EPS test.
      {"%% <svg\n" + epsSquare, pf::Size(30, 30)},
      // One Latin-1 byte in a comment changes nothing.
      {std::string("<svg><!-- caf\xe9 --><rect width=\"3\" height=\"2\"/></svg>"), pf::Size(3, 2)},
      {"just some words", std::nullopt},
      {std::string("\x00\x01\x02\xff\xfe binary", 13), std::nullopt},
  };
  testsupport::QuietLog quiet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(readSize(VectorGraphicsParser::parserPathsFromData(bytesOf(c.text))), c.size);
  }
}

// Text that neither reader takes (SVG without its closing tag, plain words) and bytes of no
// image format give nothing, and say nothing: the caller goes on with its own fallback.
TEST(VectorGraphicsParserEntry, DataNoReaderTakesGivesNothingWithoutAMessage)
{
  testsupport::LogCapture log;
  for (const std::string& text : {std::string(R"~(<svg width="10"><rect width="10" height="4"/>)~"),
                                  std::string("just some words"), std::string("\x00\x01\x02\xff\xfe binary", 13)}) {
    SCOPED_TRACE(text.substr(0, 20));
    EXPECT_FALSE(VectorGraphicsParser::parserPathsFromData(bytesOf(text)).has_value());
  }
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

TEST(VectorGraphicsParserEntry, NoDataAndTooMuchDataAreRefused)
{
  testsupport::LogCapture log;
  EXPECT_FALSE(VectorGraphicsParser::parserPathsFromData({}).has_value());
  EXPECT_EQ(log.count("ERROR creating path from data, no data"), 1);
  std::string huge = kSquareSvg;
  huge.resize(pf::limits::kOutlineTextBytes + 1, ' ');
  std::string reason;
  EXPECT_FALSE(VectorGraphicsParser::parserPathsFromData(bytesOf(huge), &reason).has_value());
  EXPECT_EQ(log.countContaining("more than the"), 1);
  EXPECT_EQ(reason, "the file is larger than the 32 MB the outline reader reads");
  // The reason of a limit reaches the caller through the entry, and a plain read clears it.
  std::string copies = "<svg xmlns=\"http://www.w3.org/2000/svg\"><defs><rect id=\"a\" width=\"1\" height=\"1\"/>";
  for (int level = 1; level <= 40; ++level) {
    copies += "<g id=\"g" + std::to_string(level) + "\"><rect width=\"1\" height=\"1\"/><use href=\"#" +
              (level == 1 ? std::string("a") : std::string("g").append(std::to_string(level - 1))) + "\"/></g>";
  }
  copies += "</defs><use href=\"#g40\"/></svg>";
  const std::optional<VectorParserPaths> cut = VectorGraphicsParser::parserPathsFromData(bytesOf(copies), &reason);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->size(), 1u);
  EXPECT_EQ(reason, "this SVG nests copies of its elements (<use>) more than 32 deep; the deeper copies are left out");
  EXPECT_TRUE(VectorGraphicsParser::parserPathsFromData(bytesOf(kSquareSvg), &reason).has_value());
  EXPECT_TRUE(reason.empty());
}

TEST(VectorGraphicsParserEntry, BinaryPdfReachesTheImageRoadAtPageSize)
{
  const std::vector<std::uint8_t> pdf = twoRectanglesPdf();
  ASSERT_FALSE(pdf.empty());
  const std::optional<VectorParserPaths> paths = VectorGraphicsParser::parserPathsFromData(pdf);
  ASSERT_EQ(readSize(paths), pf::Size(160, 80));
  const VectorParserPathStruct& record = paths->front();
  // A shape filled by each rule: their union, under the non-zero rule.
  EXPECT_FALSE(record.evenOdd);
  EXPECT_EQ(record.fillRGB, (VectorParserRGB{1, 0, 0}));
  // Upright and y-up: the first rectangle (top-left on the page) is at the upper left.
  // Centred box: x -80..80, y -40..40; the first rectangle spans x -80..-20, y 10..40.
  EXPECT_TRUE(record.path.contains({-50, 25}, pf::FillRule::NonZero));
  EXPECT_FALSE(record.path.contains({-50, -25}, pf::FillRule::NonZero));
}

// The two rectangles of twoRectanglesPdf as vector artwork that draws itself (an imported SVG's
// picture is one).
class TwoRectangles : public pf::VectorDrawing {
public:
  pf::Size pageSize() const override { return {200, 100}; }
  void drawPage(pf::DrawingContext& context) const override
  {
    context.setFillColor(1, 0, 0, 1);
    context.fillRect({20, 10, 60, 30});
    context.fillPath(pf::Path().addRect({100, 50, 80, 40}), pf::FillRule::EvenOdd);
  }
};

// Paths mode falls back on the image's vectors: a drawing is read like the PDF page it replaces.
TEST(VectorGraphicsParserImages, VectorDrawingsAreReadLikePdfPages)
{
  const std::optional<pf::Image> pdf = pf::Image::fromPdf(twoRectanglesPdf());
  const std::optional<pf::Image> drawing = pf::Image::fromVectorDrawing(std::make_shared<const TwoRectangles>());
  ASSERT_TRUE(pdf && drawing);
  for (const auto& [name, image] : {std::pair{"PDF page", *pdf}, std::pair{"drawing", *drawing}}) {
    SCOPED_TRACE(name);
    const std::optional<VectorParserPaths> paths = VectorGraphicsParser::parserPathsFromImage(image);
    ASSERT_EQ(readSize(paths), pf::Size(160, 80));
    EXPECT_TRUE(paths->front().path.contains({-50, 25}, pf::FillRule::NonZero));
    EXPECT_FALSE(paths->front().path.contains({-50, -25}, pf::FillRule::NonZero));
  }
}

// The two rectangles again, drawn the ways a vector page turns into a fallback image of the
// composite instead of taking the shapes as paths. Counts the groups the outline pass made.
class ObscuredRectangles : public pf::VectorDrawing {
public:
  enum class Way { NestedGroups, GlobalAlpha, TranslucentColour, Blended, ClearColour };
  explicit ObscuredRectangles(Way way) : way_(way) {}
  pf::Size pageSize() const override { return {200, 100}; }
  void drawPage(pf::DrawingContext& context) const override
  {
    const pf::DrawingContext::StateGuard guard(context);
    const std::size_t groupsBefore = context.groupsMade();
    context.setFillColor(1, 0, 0, way_ == Way::TranslucentColour ? 0.5 : way_ == Way::ClearColour ? 0.0 : 1.0);
    if (way_ == Way::GlobalAlpha) {
      context.setAlpha(0.5);
    }
    if (way_ == Way::Blended) {
      context.setBlendMode(pf::BlendMode::Multiply);
    }
    constexpr int kDepth = 80;
    const int depth = way_ == Way::NestedGroups ? kDepth : 0;
    for (int level = 0; level < depth; ++level) {
      context.beginTransparencyGroup();
      // What a group changes in the state ends with it: were it kept, the shapes would move.
      context.translate(5, 0);
    }
    for (int level = 0; level < depth; ++level) {
      context.endTransparencyGroup(0.99);
    }
    for (int level = 0; level < depth; ++level) {
      context.beginTransparencyGroup();
    }
    context.fillRect({20, 10, 60, 30});
    context.fillPath(pf::Path().addRect({100, 50, 80, 40}), pf::FillRule::EvenOdd);
    for (int level = 0; level < depth; ++level) {
      context.endTransparencyGroup(0.99);
    }
    groupsMade_ = context.groupsMade() - groupsBefore;
  }
  std::size_t groupsMade() const { return groupsMade_; }

private:
  Way way_;
  mutable std::size_t groupsMade_ = 0;
};

// The outlines of a drawing are read back from an EPS page, which takes opaque shapes as paths
// but turns translucent or blended ones into fallback images (one per nested group): opacity is
// left out there, so the shapes are found whatever their opacity, with no group made. A clear
// colour still draws nothing.
TEST(VectorGraphicsParserImages, OpacityNeverHidesTheOutlines)
{
  using Way = ObscuredRectangles::Way;
  const struct {
    const char* label;
    Way way;
  } cases[] = {
      {"80 nested translucent groups", Way::NestedGroups},
      {"a global alpha", Way::GlobalAlpha},
      {"a translucent colour", Way::TranslucentColour},
      {"a blend mode", Way::Blended},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::LogCapture log;
    const auto drawing = std::make_shared<const ObscuredRectangles>(c.way);
    const std::optional<pf::Image> image = pf::Image::fromVectorDrawing(drawing);
    ASSERT_TRUE(image);
    const std::optional<VectorParserPaths> paths = VectorGraphicsParser::parserPathsFromImage(*image);
    ASSERT_EQ(readSize(paths), pf::Size(160, 80));
    EXPECT_TRUE(paths->front().path.contains({-50, 25}, pf::FillRule::NonZero));
    EXPECT_FALSE(paths->front().path.contains({-50, -25}, pf::FillRule::NonZero));
    EXPECT_EQ(drawing->groupsMade(), 0u);
    EXPECT_TRUE(log.lines().empty());
  }

  testsupport::LogCapture log;
  const std::optional<pf::Image> clear =
      pf::Image::fromVectorDrawing(std::make_shared<const ObscuredRectangles>(Way::ClearColour));
  ASSERT_TRUE(clear);
  EXPECT_FALSE(VectorGraphicsParser::parserPathsFromImage(*clear).has_value());
  EXPECT_EQ(log.count("ERROR could parse any vector paths from the EPS data"), 1);
}

// An imported SVG of a rectangle under copies of copies, each translucent: its outline is the
// rectangle's (fill and stroke), however deep the copies go.
TEST(VectorGraphicsParserImages, DeeplyNestedTranslucentCopiesKeepTheirOutline)
{
  for (const int depth : {1, 80}) {
    SCOPED_TRACE(depth);
    std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                       R"(width="200" height="200" viewBox="0 0 200 200"><defs>)";
    for (int level = 0; level < depth; ++level) {
      text += "<g id=\"u" + std::to_string(level) + "\"><use xlink:href=\"#u" + std::to_string(level + 1) +
              "\" opacity=\".99\"/></g>";
    }
    text += "<g id=\"u" + std::to_string(depth) +
            R"("><rect x="10" y="10" width="100" height="80" fill="red" stroke="blue" stroke-width="3"/></g>)"
            R"(</defs><use xlink:href="#u0"/></svg>)";
    testsupport::LogCapture log;
    ODSVGError error;
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(text, &error);
    ASSERT_TRUE(svg) << error.reason;
    const std::shared_ptr<const ODSVGDrawing> drawing = ODSVGDrawing::fromDocument(*svg);
    ASSERT_TRUE(drawing);
    const std::optional<pf::Image> image = pf::Image::fromVectorDrawing(drawing);
    ASSERT_TRUE(image);
    const std::optional<VectorParserPaths> paths = VectorGraphicsParser::parserPathsFromImage(*image);
    ASSERT_TRUE(paths);
    std::optional<pf::Rect> bounds;
    for (const auto& record : *paths) {
      bounds = pf::united(bounds, record.path.bounds());
    }
    ASSERT_TRUE(bounds);
    // The page is centred on the origin, y-up: the stroked rectangle spans 8.5..111.5 by 8.5..91.5.
    EXPECT_NEAR(bounds->width(), 103.0, 0.5);
    EXPECT_NEAR(bounds->height(), 83.0, 0.5);
    EXPECT_EQ(log.countContaining("ERROR"), 0);
  }
}

TEST(VectorGraphicsParserImages, EpsRepresentationWinsOverPdf)
{
  const std::string eps = testsupport::epsText("0 0 m 12 0 l 12 5 l 0 5 l h f");
  const auto pdf = pf::PdfDocument::fromData(twoRectanglesPdf());
  ASSERT_TRUE(pdf);
  const pf::Image image({200, 100},
                        {pf::Image::PdfRepresentation{pdf, 0},
                         pf::Image::EpsRepresentation{std::make_shared<const std::vector<std::uint8_t>>(bytesOf(eps)), pdf}});
  EXPECT_EQ(readSize(VectorGraphicsParser::parserPathsFromImage(image)), pf::Size(12, 5));
}

TEST(VectorGraphicsParserImages, NoVectorsOrNoPathsGiveNothing)
{
  testsupport::LogCapture log;
  auto bitmap = pf::Bitmap::create(4, 4);
  ASSERT_TRUE(bitmap.has_value());
  EXPECT_FALSE(VectorGraphicsParser::parserPathsFromImage(pf::Image::fromBitmap(std::move(*bitmap))).has_value());
  EXPECT_TRUE(log.lines().empty());

  const std::string emptyEps = testsupport::epsText("1 0 0 setrgbcolor");
  const pf::Image image({10, 10}, {pf::Image::EpsRepresentation{
                                      std::make_shared<const std::vector<std::uint8_t>>(bytesOf(emptyEps)), nullptr}});
  EXPECT_FALSE(VectorGraphicsParser::parserPathsFromImage(image).has_value());
  EXPECT_EQ(log.count("ERROR could parse any vector paths from the EPS data"), 1);
  // The EPS reader itself answers an empty list.
  const auto direct = VectorGraphicsParser::parserPathsFromEPSString(emptyEps);
  ASSERT_TRUE(direct.has_value());
  EXPECT_TRUE(direct->empty());
}

TEST(VectorGraphicsParserEntry, EpsWithoutPageSetupGoesThroughGhostscript)
{
  if (!pf::Ghostscript::isAvailable()) {
    GTEST_SKIP() << "gs is not installed";
  }
  std::string eps = testsupport::epsText("0 0 m 40 0 l 40 20 l 0 20 l h f");
  eps.erase(eps.find("%%BeginPageSetup"), std::string("%%BeginPageSetup\n%%EndPageSetup\n").size());
  EXPECT_EQ(readSize(VectorGraphicsParser::parserPathsFromData(bytesOf(eps))), pf::Size(40, 20));
}

// A PDF page keeps the stroke widths it gives: lines thinner than a point (a plotting library's
// 0.8 pt lines) were drawn at least a point wide for the EPS page they are read from.
TEST(VectorGraphicsParserImages, PdfStrokesKeepTheirWidth)
{
  for (const double width : {0.3, 0.8, 2.5}) {
    SCOPED_TRACE(width);
    const std::vector<std::uint8_t> pdf = testsupport::pdfBytes({200, 100}, [width](pf::DrawingContext& context) {
      context.setStrokeColor(0, 0, 0, 1);
      context.setLineWidth(width);
      context.strokePath(pf::Path().moveTo({20, 50}).lineTo({180, 50}));
    });
    testsupport::QuietLog quiet;
    const std::optional<pf::Size> size = readSize(VectorGraphicsParser::parserPathsFromData(pdf));
    ASSERT_TRUE(size);
    EXPECT_NEAR(size->width, 160.0, 1e-3);
    EXPECT_NEAR(size->height, width, 1e-3);
  }
}

// An EPS written in procedures of its own (as plotting tools write them: a mark placed by
// "translate" inside a procedure) is read as Ghostscript draws it, through the page it makes of
// it; read line by line, both marks fell on the origin. One Ghostscript cannot draw says it has
// no outline, in the log line the box's warning is taken from.
TEST(VectorGraphicsParserEntry, EpsInProceduresOfItsOwnIsReadAsGhostscriptDrawsIt)
{
  if (!pf::Ghostscript::isAvailable()) {
    GTEST_SKIP() << "gs is not installed";
  }
  const std::string marks = testsupport::epsText(
      "/o { gsave newpath translate 0 0 moveto 10 0 lineto 10 10 lineto 0 10 lineto closepath fill grestore } "
      "bind def\n20 30 o\n50 30 o");
  std::string reason = "left from before";
  {
    testsupport::QuietLog quiet;
    EXPECT_EQ(readSize(VectorGraphicsParser::parserPathsFromData(bytesOf(marks), &reason)), pf::Size(40, 10));
  }
  EXPECT_EQ(reason, "");

  const std::string broken = testsupport::epsText("0 0 moveto 10 0 lineto 10 10 lineto nosuchprocedure fill");
  testsupport::LogCapture log;
  EXPECT_FALSE(VectorGraphicsParser::parserPathsFromData(bytesOf(broken), &reason).has_value());
  EXPECT_EQ(reason, "this EPS file draws through PostScript the outline reader does not follow (\"nosuchprocedure\"), "
                    "and Ghostscript could not convert it to a page it reads; it has no outline");
  EXPECT_EQ(log.count("Warning, EPS path reader: " + reason), 1);
}

TEST(VectorGraphicsParserEntry, SupersededEntriesLogAndStillAnswer)
{
  testsupport::LogCapture log;
  const auto path = VectorGraphicsParser::cgPathFromData(bytesOf(kSquareSvg));
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->bounds()->size, pf::Size(10, 10));
  EXPECT_EQ(log.countContaining("DEPRECATED Don't use the cgPathFromData"), 1);
  EXPECT_TRUE(VectorGraphicsParser::parserPathsFromEPSData(bytesOf(testsupport::epsText("0 0 m 1 0 l 0 1 l f"))));
  EXPECT_EQ(log.count("DEBUG: SWITCH TO USING the generic parserPathsFromData instead of parserPathsFromEPSData!"), 1);
  EXPECT_FALSE(VectorGraphicsParser::parserPathsFromEPSData({}).has_value());
  EXPECT_EQ(log.count("ERROR creating path from EPS data, no data"), 1);
}

TEST(VectorGraphicsParserEntry, DamagedFilesNeverCrash)
{
  testsupport::QuietLog quiet;
  const std::vector<std::vector<std::uint8_t>> originals{
      bytesOf(R"~(<svg><g transform="rotate(30)"><path d="M0 0 C 1 2 3 4 5 6 A 3 3 0 0 1 9 9 Z"/></g></svg>)~"),
      bytesOf(testsupport::epsText("1 0 0 1 5 5 cm 0 0 m 10 0 l 10 10 l h f")),
      twoRectanglesPdf(),
  };
  std::mt19937 generator(7);
  for (const auto& original : originals) {
    for (int round = 0; round < 40; ++round) {
      const std::vector<std::uint8_t> damaged = testsupport::damagedCopy(original, generator);
      if (const auto paths = VectorGraphicsParser::parserPathsFromData(damaged)) {
        for (const VectorParserPathStruct& record : *paths) {
          EXPECT_TRUE(record.path.isFinite());
        }
      }
    }
  }
}

}  // namespace

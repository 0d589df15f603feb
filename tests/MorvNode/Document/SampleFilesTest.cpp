/*
 * Opens every .mvdx sample found under the application's sample-files resource folder and checks
 * four things: that each sample loads and generates without any warning, that it draws inside its
 * artboard and covers a fair part of it, that its SVG export renders like the preview, and that
 * the sample catalogue covers each node family. The fixture supplies the file list through
 * sampleFiles() and one fixed-seed random table that is given to every document a test opens. Each
 * test reads a document, calls windowControllerDidLoadNib, and only then asks the node controller
 * or a renderer for output.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DocumentFileTestSupport.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Document/MVArtworkRenderer.h"
#include "MorvNode/Document/MVDocumentFileReader.h"
#include "MorvNode/Document/MVDocumentViewState.h"
#include "MorvNode/Document/MVSampleFileCatalogue.h"
#include "MorvNode/Model/MVClassRegistry.h"
#include "MorvNode/Elements/MVElement.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "Platform/Bitmap.h"
#include "Platform/DrawingContext.h"
#include "Platform/Surface.h"
#include "Shared/SVG/ODSVG.h"
#include "Shared/RandomSource/RandomSource.h"

namespace {

// The sample documents the build made into the application's resources.
class SampleFilesTest : public DocumentFileTest {
protected:
  // A fixed seed, so random nodes in the samples start from the same table on every run; every
  // document opened in a test shares this one object.
  const RandomSource random_{123456789};

  // Walks the folder recursively and keeps only .mvdx files. If the folder cannot be found, the
  // list comes back empty, and the tests' ASSERT_GE(files.size(), 6u) fails instead of passing
  // with nothing checked.
  static std::vector<std::filesystem::path> sampleFiles()
  {
    std::vector<std::filesystem::path> files;
    const std::optional<std::filesystem::path> folder =
        MVApplicationResources::pathForResourceFolder("Application folder files/Sample files");
    if (folder) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(*folder)) {
        if (entry.path().extension() == ".mvdx") {
          files.push_back(entry.path());
        }
      }
    }
    return files;
  }
};

TEST_F(SampleFilesTest, EverySampleOpensAndGeneratesWithoutAWarning)
{
  const std::vector<std::filesystem::path> files = sampleFiles();
  ASSERT_GE(files.size(), 6u);
  for (const std::filesystem::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    log.clear();
    // Opened as the application opens a document: with the shared random table.
    auto document = std::make_unique<MVDocument>();
    document->setRandomSource(&random_);
    ASSERT_TRUE(document->readFromURL(path));
    document->windowControllerDidLoadNib();
    MVNodeController& controller = document->nodeController();
    // Forces a regeneration, then advances the test run loop by twice the regeneration delay so
    // the scheduled regeneration is due before warnings are collected.
    controller.scheduleRegenerationForced();
    runLoop.advance(MVNodeController::kRegenerationDelay * 2);
    controller.checkWarnings();
    EXPECT_NE(controller.outputElement(), nullptr);
    EXPECT_GE(controller.nodeArray().size(), 2u);
    EXPECT_EQ(controller.fileLoadingWarnings(), std::vector<std::string>{});
    for (const auto& node : controller.nodeArray()) {
      EXPECT_EQ(node->warningMessages(), std::vector<std::string>{}) << node->className();
    }
    // The only log line allowed is the loading notice with this version, so any warning logged
    // while reading or generating fails the sample.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Loading v3.0.0 file '" + path.filename().string() + "'"});
  }
  EXPECT_TRUE(alerts.alerts.empty());
}

// A user opening a sample sees its whole artwork: every element lies inside the artboard, and
// what the core renders covers a fair part of it. The samples keep the preview's start settings.
TEST_F(SampleFilesTest, EverySampleDrawsItsArtworkInsideItsArtboard)
{
  const std::vector<std::filesystem::path> files = sampleFiles();
  ASSERT_GE(files.size(), 6u);
  for (const std::filesystem::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::optional<pf::PlistValue::Dictionary> file = MVDocumentFileReader::readFileDictionary(path);
    ASSERT_TRUE(file);
    // Each sample's stored display settings must equal fresh ones, so opening it shows the
    // preview's start settings.
    ASSERT_NE(file->find("Display Settings"), nullptr);
    EXPECT_EQ(*file->find("Display Settings"), pf::PlistValue(MVDocumentViewState::freshDisplaySettings()));

    auto document = std::make_unique<MVDocument>();
    document->setRandomSource(&random_);
    ASSERT_TRUE(document->readFromURL(path));
    document->windowControllerDidLoadNib();
    MVNodeController& controller = document->nodeController();
    // Without its background the artboard renders transparent where nothing is drawn.
    ASSERT_NE(controller.artboardNode(), nullptr);
    // With the background off, pixels the artwork leaves untouched keep alpha zero, so the covered
    // box found below measures the artwork alone.
    controller.artboardNode()->colorParameterNamed("Background Color")->setEnabled(false);
    controller.getArtboardSettings();
    MVArtworkRenderer renderer(controller);
    renderer.bringOutputUpToDate();
    const pf::Size artboard = controller.artboardSize();
    const std::shared_ptr<const MVElement> output = controller.outputElement();
    ASSERT_NE(output, nullptr);
    const std::optional<pf::Rect> bounds = output->transformedBoundingBoxNested();
    ASSERT_TRUE(bounds);
    constexpr double kTolerance = 0.5;  // artboard units: stroke antialiasing, rounding
    EXPECT_GE(bounds->minX(), -kTolerance) << bounds->description();
    EXPECT_GE(bounds->minY(), -kTolerance) << bounds->description();
    EXPECT_LE(bounds->maxX(), artboard.width + kTolerance) << bounds->description();
    EXPECT_LE(bounds->maxY(), artboard.height + kTolerance) << bounds->description();

    // The rendered artwork: the box of the pixels it covers.
    const std::shared_ptr<const pf::Bitmap> bitmap = renderer.renderBitmap(1.0);
    ASSERT_NE(bitmap, nullptr);
    // The box starts inverted, with left at the width and right at -1, so the first covered pixel
    // sets both ends. If no pixel has alpha, right stays below left and the assertion below fails.
    int left = bitmap->width();
    int top = bitmap->height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < bitmap->height(); ++y) {
      for (int x = 0; x < bitmap->width(); ++x) {
        if (bitmap->pixel(x, y).alpha != 0) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
    }
    ASSERT_GE(right, left) << "nothing drawn";
    // The +1 is there because right and left are both inclusive. For example, pixels 10 to 509 on
    // a 1000-wide bitmap give 500 / 1000 = 0.5, which just passes.
    const double coveredWidth = (right - left + 1) / static_cast<double>(bitmap->width());
    const double coveredHeight = (bottom - top + 1) / static_cast<double>(bitmap->height());
    EXPECT_GE(coveredWidth, 0.5);
    EXPECT_GE(coveredHeight, 0.5);
    // The area check is stricter than the two sides alone: widths and heights of 0.6 each pass
    // singly but give 0.36, below 0.4.
    EXPECT_GE(coveredWidth * coveredHeight, 0.4);
  }
}

// What a user exports as SVG draws as the preview does: each sample's SVG file, read back by the
// SVG library, covers the same pixels in the same colours as the core's rendering (edges may
// differ by antialiasing).
TEST_F(SampleFilesTest, EverySampleExportsAnSvgThatDrawsLikeThePreview)
{
  const std::vector<std::filesystem::path> files = sampleFiles();
  ASSERT_GE(files.size(), 6u);
  for (const std::filesystem::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    auto document = std::make_unique<MVDocument>();
    document->setRandomSource(&random_);
    ASSERT_TRUE(document->readFromURL(path));
    document->windowControllerDidLoadNib();
    MVNodeController& controller = document->nodeController();
    MVArtworkRenderer renderer(controller);
    renderer.bringOutputUpToDate();
    const std::shared_ptr<const pf::Bitmap> drawn = renderer.renderBitmap(1.0);
    ASSERT_NE(drawn, nullptr);
    // The SVG is written at scale 1 for the artboard size and drawn into a surface of the rendered
    // bitmap's size, so the two line up pixel for pixel.
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(renderer.svgString(1.0, controller.artboardSize()));
    ASSERT_NE(svg, nullptr);
    std::optional<pf::Surface> surface = pf::Surface::bitmap(drawn->width(), drawn->height());
    ASSERT_TRUE(surface);
    {
      pf::DrawingContext context(*surface);
      ASSERT_TRUE(svg->drawInRect(context, pf::Rect(0, 0, drawn->width(), drawn->height())));
    }
    const std::optional<pf::Bitmap> read = std::move(*surface).takeBitmap();
    ASSERT_TRUE(read);
    long differing = 0;
    for (int y = 0; y < drawn->height(); ++y) {
      for (int x = 0; x < drawn->width(); ++x) {
        const pf::Bitmap::Rgba8 a = drawn->pixel(x, y);
        const pf::Bitmap::Rgba8 b = read->pixel(x, y);
        // Sums the absolute channel differences, which range from 0 to 1020. A pixel counts as
        // differing only above 60: an antialiased edge off by 20 in each colour channel with equal
        // alpha sums to exactly 60 and is not counted.
        const int difference = std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue) +
                               std::abs(a.alpha - b.alpha);
        differing += difference > 60 ? 1 : 0;
      }
    }
    // At most 0.5% of pixels may differ; on a 1000×1000 render that is 5000 pixels.
    EXPECT_LE(static_cast<double>(differing) / (drawn->width() * drawn->height()), 0.005);
  }
}

TEST_F(SampleFilesTest, EveryNodeFamilyHasASampleThatTheReferenceLinks)
{
  MVSampleFileCatalogue catalogue;
  // When the folder is absent, value_or passes a path that does not exist, the catalogue stays
  // empty, and every family check below fails.
  catalogue.recursiveBuildSampleFileDictionaryWithPath(
      MVApplicationResources::pathForResourceFolder("Application folder files/Sample files").value_or("missing"));
  std::set<std::string> families;
  for (const MVSampleFileCatalogue::Record& record : catalogue.records()) {
    EXPECT_FALSE(record.nodeTypes.empty()) << record.filename;
    for (const std::string& className : record.nodeTypes) {
      // Class names the registry does not know are skipped and add no family; displayTypeName is
      // the family that each listed name is checked against.
      if (const MVNodeClass* nodeClass = MVClassRegistry::shared().nodeClass(className)) {
        families.insert(nodeClass->displayTypeName);
      }
    }
  }
  for (const char* family : {"Element", "Repeat", "Change", "Group", "Value", "Color"}) {
    EXPECT_TRUE(families.contains(family)) << family;
  }
  // Beyond the families, the radial repeat node in particular must appear in at least one sample.
  EXPECT_FALSE(catalogue.sampleFilesUsingNodeType("RepeatRadialNode").empty());
}

}  // namespace

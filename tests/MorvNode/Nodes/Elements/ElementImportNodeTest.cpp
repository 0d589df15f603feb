#include "MorvNode/Nodes/Elements/ElementImportNode.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Elements/MVElementImage.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "MorvNode/Elements/MVSharedGraphicsStore.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/NodeResources.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "MorvNode/Nodes/NodeTestSupport.h"
#include "Platform/CodecSupport.h"
#include "Platform/ImageCodec.h"
#include "Platform/PackedBytes.h"
#include "Platform/PropertyList.h"
#include "Platform/TypedNumber.h"
#include "Support/BombFixtures.h"
#include "Support/GraphicsFixtures.h"
#include "Support/HostilePdf.h"
#include "Support/HostileSvg.h"
#include "Support/LogCapture.h"
#include "Support/OlderDocument.h"
#include "Support/OutsideSvgRenderer.h"
#include "Support/ReadingHold.h"
#include "MorvNode/Elements/RenderTestSupport.h"

namespace {

using rendertest::kBlack;
using rendertest::kBlue;
using rendertest::kRed;
using rendertest::pixelNear;

std::vector<std::uint8_t> pngBytes(int width, int height)
{
  auto bitmap = pf::Bitmap::create(width, height);
  return bitmap ? pf::encodePng(*bitmap).value_or(std::vector<std::uint8_t>()) : std::vector<std::uint8_t>();
}

std::string fixtureText(const std::string& name)
{
  std::ifstream file(std::filesystem::path(MORVALIS_TEST_DATA_DIR) / "PathsMode" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The same SVG text with its text left out: the outline of its shapes covers what another
// reader paints of it.
std::string withTextHidden(std::string svg)
{
  const std::size_t root = svg.find("<svg");
  const std::size_t rootEnd = root == std::string::npos ? root : svg.find('>', root);
  if (rootEnd != std::string::npos) {
    svg.insert(rootEnd + 1, "<style>text{display:none}</style>");
  }
  return svg;
}

// Every pixel black, at its own alpha: where a drawing paints, whatever its colours.
pf::Bitmap inBlack(pf::Bitmap bitmap)
{
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      bitmap.setPixel(x, y, {0, 0, 0, bitmap.pixel(x, y).alpha});
    }
  }
  return bitmap;
}

std::vector<std::uint8_t> pdfBytes()
{
  return testsupport::pdfBytes({80, 40}, [](pf::DrawingContext& context) { context.fillRect({0, 0, 80, 40}); });
}

class ElementImportNodeTest : public NodeGraphTest {
protected:
  ElementImportNode* addImportNode()
  {
    ElementImportNode* node = add<ElementImportNode>("ElementImportNode");
    connectToLayer(node);
    return node;
  }
  static std::shared_ptr<const MVElement> output(ElementImportNode* node) { return node->graphicsParameter()->element(); }
  static pf::Size sizeOf(ElementImportNode* node)
  {
    return {node->sizeParameter()->valueX(), node->sizeParameter()->valueY()};
  }
  void import(ElementImportNode* node, const std::vector<std::uint8_t>& data, const std::string& name)
  {
    step([&] { ASSERT_TRUE(node->setGraphicsData(data, name, name, false)); });
  }
  // The document's artwork drawn at one pixel per unit on an artboard of `size`.
  std::shared_ptr<const pf::Bitmap> renderArtboard(pf::Size size)
  {
    artboard().sizeParameter()->setAspectLocked(false);
    artboard().sizeParameter()->setValueX(size.width, size.height);
    return renderOutput();
  }
  // The document's artwork drawn at one pixel per unit.
  std::shared_ptr<const pf::Bitmap> renderOutput()
  {
    regenerate();
    MVElementRenderer renderer;
    controller().setupRenderingThread(&renderer);
    renderer.setInputRenderingElement(controller().outputElement());
    renderer.setDisplayScale(1);
    renderer.setRetinaScaling(1);
    renderer.startRendering();
    return renderer.outputBitmap();
  }
};

TEST_F(ElementImportNodeTest, NewNodeShowsTheSquiggleAsPaths)
{
  ElementImportNode* node = addImportNode();
  std::vector<std::string> rows;
  for (const auto& parameter : node->parameters()) {
    rows.push_back(parameter->name());
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"Graphics", "Import file", "Import mode", "Size", "Position", "Rotation",
                                            "Fill Color", "Fill Opacity", "Stroke Color", "Tint Color",
                                            "Stroke Opacity", "Stroke Width", "Has Stroke Caps Joints",
                                            "Stroke Caps", "Stroke Joints"}));
  EXPECT_EQ(node->importFileParameter()->fileDisplayName(), "Squiggle.svg");
  EXPECT_EQ(node->importModeParameter()->index(), ElementImportNode::kPathsMode);
  // Making the node is no undo step of its own beyond the creation.
  EXPECT_EQ(log.countContaining("registerUndoProperty"), 0);
  EXPECT_TRUE(node->importFileParameter()->isVector());
  const auto path = std::dynamic_pointer_cast<const MVElementPath>(output(node));
  ASSERT_TRUE(path);
  EXPECT_EQ(path->elementName(), "Squiggle.svg paths");
  // Its 120 x 80 page takes the 30 x 30 Size, as in Image mode; the squiggle keeps its place
  // on the page.
  const std::optional<pf::Rect> box = path->transformedBoundingBoxNested();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(node->importFileParameter()->vectorPageSize(), pf::Size(120, 80));
  const std::optional<pf::Rect> outline = node->importFileParameter()->graphicPath()->bounds();
  ASSERT_TRUE(outline.has_value());
  EXPECT_NEAR(box->width(), outline->width() * 30.0 / 120.0, 1e-6);
  EXPECT_NEAR(box->height(), outline->height() * 30.0 / 80.0, 1e-6);
  EXPECT_EQ(path->fillColor(), pf::Color::black());
  // Published under the resource name, for symbols in SVG export.
  EXPECT_TRUE(controller().sharedGraphicsStore()->objectNamed(node->importFileParameter()->fileResourceName()));
}

TEST_F(ElementImportNodeTest, PathsAreUprightInElementSpace)
{
  // An L shape: tall bar on the left, foot along the bottom (y-down in the file).
  const std::string svg = R"~(<svg width="10" height="10"><path d="M0 0 L2 0 L2 8 L10 8 L10 10 L0 10 Z"/></svg>)~";
  ElementImportNode* node = addImportNode();
  import(node, testsupport::bytesOf(svg), "L.svg");
  node->sizeParameter()->setAspectLocked(false);
  node->sizeParameter()->setValueX(10, 10);
  node->positionParameter()->setValueX(0, 0);
  const auto path = std::dynamic_pointer_cast<const MVElementPath>(output(node));
  ASSERT_TRUE(path);
  // The foot lies at the bottom (larger y), the bar's top at the left.
  EXPECT_TRUE(path->pointInElement({4, 4}));
  EXPECT_FALSE(path->pointInElement({4, -4}));
  EXPECT_TRUE(path->pointInElement({-4, -4}));
}

TEST_F(ElementImportNodeTest, ImportingABitmapInPathsModeSwitchesToImageAndFollowsItsAspect)
{
  ElementImportNode* node = addImportNode();
  import(node, pngBytes(40, 20), "wide.png");
  EXPECT_EQ(node->importModeParameter()->index(), ElementImportNode::kImageMode);
  EXPECT_EQ(sizeOf(node), pf::Size(30, 15));
  EXPECT_TRUE(node->sizeParameter()->aspectLocked());
  const auto image = std::dynamic_pointer_cast<const MVElementImage>(output(node));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->imageName(), node->importFileParameter()->fileResourceName() + "[NSImage]");
  EXPECT_EQ(image->elementName(), "wide.png");
  ASSERT_TRUE(image->sharedGraphics());
  EXPECT_TRUE(image->sharedGraphics()->sharedElementImageNamed(*image->imageName()));
  EXPECT_EQ(image->width(), 30.0);
  EXPECT_EQ(image->height(), 15.0);

  // Stretched to twice the image's proportion, the next image keeps that distortion.
  node->sizeParameter()->setAspectLocked(false);
  node->sizeParameter()->setValueX(30, 30);
  import(node, pngBytes(10, 30), "tall.png");
  EXPECT_EQ(sizeOf(node), pf::Size(30, 180));
}

// The default graphic (120 x 80) shows at the default Size (30 x 30): out of its proportions,
// but not by the user's hand. Making the box only bigger or smaller is no distortion, so the
// next file arrives in its own proportions; an edit that changes the Size's aspect is one, and
// the next file carries it. Undo takes a recorded distortion back with the Size.
TEST_F(ElementImportNodeTest, OnlyADistortionTheUserGaveIsCarriedToTheNextFile)
{
  const struct {
    const char* name;
    bool chainOn;
    double width;
    bool undoEdit;
    pf::Size expected;  // after a 512 x 600 picture arrives
  } cases[] = {
      {"bigger, chain on", true, 300, false, {300, 300 * 600.0 / 512.0}},
      {"smaller, chain on", true, 12, false, {12, 12 * 600.0 / 512.0}},
      // Width only: the Size's aspect halves against the graphic it showed (120 x 80).
      {"width only", false, 60, false, {60, 60 * (600.0 / 512.0) * (0.5 / (80.0 / 120.0))}},
      {"width only, undone", false, 60, true, {30, 30 * 600.0 / 512.0}},
      {"bigger, chain on, undone", true, 300, true, {30, 30 * 600.0 / 512.0}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    ElementImportNode* node = addImportNode();
    ASSERT_EQ(sizeOf(node), pf::Size(30, 30));
    ASSERT_EQ(node->importFileParameter()->imageFacts()->size, pf::Size(120, 80));
    step([&] {
      node->sizeParameter()->setAspectLocked(item.chainOn);
      node->sizeParameter()->setValueX(item.width);
    });
    if (item.undoEdit) {
      undo();
      ASSERT_EQ(sizeOf(node), pf::Size(30, 30));
    }
    import(node, pngBytes(512, 600), "photo.png");
    EXPECT_NEAR(sizeOf(node).width, item.expected.width, 1e-9);
    EXPECT_NEAR(sizeOf(node).height, item.expected.height, 1e-9);
  }
}

// With the aspect locked, the axis the lock works out is stored as the user could have typed
// it, whether the other axis was typed or dragged on the preview (the height was once stored as
// 51.955774000000005).
TEST_F(ElementImportNodeTest, TheLockedAxisIsStoredAsATypedValueIs)
{
  ElementImportNode* node = addImportNode();
  import(node, pngBytes(512, 600), "photo.png");
  MVParameterValue2D* size = node->sizeParameter();
  ASSERT_TRUE(size->aspectLocked());
  step([&] { size->setValueX(44.3333); });  // typed
  EXPECT_EQ(size->valueY(), pf::roundedAsTyped(size->valueY()));
  EXPECT_NEAR(size->valueY(), 44.3333 * 600.0 / 512.0, 1e-3);
  step([&] { size->setValueY(71.1111); });
  EXPECT_EQ(size->valueX(), pf::roundedAsTyped(size->valueX()));
  EXPECT_NEAR(size->valueX(), 71.1111 * 512.0 / 600.0, 1e-3);

  step([&] { controller().selectNode(node, false, false, true); });
  step([&] { controller().dragEditParameterSelected(size); });
  for (const pf::Point move : {pf::Point(13.7, 1), pf::Point(1, 17.3)}) {
    SCOPED_TRACE(testing::Message() << move.x << ", " << move.y);
    step([&] { controller().displayViewValueDragOffsetStartAt(90, 70, 0.0); });
    for (int part = 0; part < 3; ++part) {
      step([&] { controller().displayViewValueDragOffset(move.x / 3, move.y / 3, false); });
    }
    step([&] { controller().displayViewValueDragOffsetEnd(); });
    EXPECT_EQ(size->valueX(), pf::roundedAsTyped(size->valueX()));
    EXPECT_EQ(size->valueY(), pf::roundedAsTyped(size->valueY()));
  }
}

TEST_F(ElementImportNodeTest, AProportionalEditKeepsADistortionGivenEarlier)
{
  ElementImportNode* node = addImportNode();
  import(node, pngBytes(40, 20), "wide.png");
  ASSERT_EQ(sizeOf(node), pf::Size(30, 15));
  // Twice as high as the picture, then the whole box three times bigger.
  step([&] {
    node->sizeParameter()->setAspectLocked(false);
    node->sizeParameter()->setValueX(30, 30);
  });
  step([&] {
    node->sizeParameter()->setAspectLocked(true);
    node->sizeParameter()->setValueX(90);
  });
  ASSERT_EQ(sizeOf(node), pf::Size(90, 90));
  EXPECT_DOUBLE_EQ(node->relativeAspect(), 2.0);
  import(node, pngBytes(10, 30), "tall.png");
  EXPECT_EQ(sizeOf(node), pf::Size(90, 540));
}

TEST_F(ElementImportNodeTest, BothModesDrawTheArtworkUpright)
{
  // A bitmap whose top half is red and bottom half blue, and an L whose foot is at the bottom.
  auto bitmap = pf::Bitmap::create(20, 10);
  ASSERT_TRUE(bitmap.has_value());
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      bitmap->setPixel(x, y, y < 5 ? kRed : kBlue);
    }
  }
  const std::vector<std::uint8_t> png = *pf::encodePng(*bitmap);
  const std::string svg = R"~(<svg width="10" height="10"><path d="M0 0 L2 0 L2 8 L10 8 L10 10 L0 10 Z"/></svg>)~";

  ElementImportNode* node = addImportNode();
  const pf::Size artboard = controller().artboardSize();
  const int cx = static_cast<int>(artboard.width / 2);
  const int cy = static_cast<int>(artboard.height / 2);
  const auto render = [&] {
    node->sizeParameter()->setAspectLocked(false);
    node->sizeParameter()->setValueX(40, 40);
    node->positionParameter()->setValueX(cx, cy);
    return renderOutput();
  };

  import(node, png, "halves.png");
  ASSERT_EQ(node->importModeParameter()->index(), ElementImportNode::kImageMode);
  const auto image = render();
  ASSERT_TRUE(image);
  EXPECT_TRUE(pixelNear(*image, cx, cy - 10, kRed));
  EXPECT_TRUE(pixelNear(*image, cx, cy + 10, kBlue));

  // The SVG has an image (its layer tree, drawn directly), so Image mode stays and draws it upright.
  import(node, testsupport::bytesOf(svg), "L.svg");
  ASSERT_EQ(node->importModeParameter()->index(), ElementImportNode::kImageMode);
  const auto svgImage = render();
  ASSERT_TRUE(svgImage);
  EXPECT_TRUE(pixelNear(*svgImage, cx + 10, cy + 18, kBlack));   // the foot
  EXPECT_TRUE(pixelNear(*svgImage, cx - 18, cy - 10, kBlack));   // the bar
  EXPECT_FALSE(pixelNear(*svgImage, cx + 10, cy - 10, kBlack));  // nothing top right

  node->importModeParameter()->setIndex(ElementImportNode::kPathsMode);
  const auto paths = render();
  ASSERT_TRUE(paths);
  EXPECT_TRUE(pixelNear(*paths, cx + 10, cy + 18, kBlack));
  EXPECT_TRUE(pixelNear(*paths, cx - 18, cy - 10, kBlack));
  EXPECT_FALSE(pixelNear(*paths, cx + 10, cy - 10, kBlack));
}

// Switching the mode back and forth reads the file no more: the image and the path of the file
// stay the ones first read, and nothing more is published or kept.
TEST_F(ElementImportNodeTest, ModeSwitchesKeepWhatTheFileGaveOnce)
{
  ElementImportNode* node = addImportNode();
  const std::string svg = R"~(<svg width="10" height="10"><path d="M0 0 L10 0 L5 10 Z"/></svg>)~";
  import(node, testsupport::bytesOf(svg), "V.svg");
  MVParameterFile* file = node->importFileParameter();
  const std::shared_ptr<const pf::Image> image = file->graphicImage();
  const std::shared_ptr<const pf::Path> path = file->graphicPath();
  ASSERT_TRUE(image && path);
  // The default drawing's thumbnail, begun off the main thread before the file came, has let go
  // of its image.
  MVParameterFile::waitForBackgroundReading();
  const std::size_t published = controller().sharedGraphicsStore()->objects().size();
  const std::size_t decoded = MVParameterFile::decodedImageCount();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (const long long mode : {ElementImportNode::kImageMode, ElementImportNode::kPathsMode}) {
      step([&] { node->importModeParameter()->setIndex(mode); });
      regenerate();
      ASSERT_TRUE(output(node));
    }
    EXPECT_EQ(file->graphicImage(), image);
    EXPECT_EQ(file->graphicPath(), path);
    EXPECT_EQ(controller().sharedGraphicsStore()->objects().size(), published);
    EXPECT_EQ(MVParameterFile::decodedImageCount(), decoded);
  }
}

// Each mode keeps decoded only what it draws: Paths mode lets the SVG's layer tree go (the store
// no longer keeps it either) once the row's thumbnail and the file's facts are made, and what the
// box then asks of the file reads nothing again; Image mode reads the image again and lets the
// outline go; undo brings the outline back.
TEST_F(ElementImportNodeTest, EachModeHoldsOnlyTheFormItDraws)
{
  ElementImportNode* node = addImportNode();
  step([&] { node->importModeParameter()->setIndex(ElementImportNode::kImageMode); });
  const std::string svg = R"~(<svg width="20" height="10"><path d="M0 0 L20 0 L10 10 Z"/></svg>)~";
  import(node, testsupport::bytesOf(svg), "T.svg");
  regenerate();
  MVParameterFile* file = node->importFileParameter();
  const std::string imageName = file->fileResourceName() + MVParameterFile::kImageSuffix;
  const MVSharedGraphicsStore& store = *controller().sharedGraphicsStore();
  std::weak_ptr<const pf::Image> image = file->graphicImage();
  ASSERT_FALSE(image.expired());
  ASSERT_TRUE(std::dynamic_pointer_cast<const MVElementImage>(output(node)));

  step([&] { node->importModeParameter()->setIndex(ElementImportNode::kPathsMode); });
  regenerate();
  ASSERT_TRUE(std::dynamic_pointer_cast<const MVElementPath>(output(node)));
  // The thumbnail is drawn from the layer tree off the main thread; the tree goes with it.
  MVParameterFile::waitForBackgroundReading();
  runLoop.runPending();
  EXPECT_TRUE(image.expired());
  EXPECT_FALSE(store.objectNamed(imageName).has_value());
  std::weak_ptr<const pf::Path> path = file->graphicPath();
  ASSERT_FALSE(path.expired());
  // The row, the warnings and a new size read what was learnt of the image, not the image.
  const std::size_t decoded = MVParameterFile::decodedImageCount();
  ASSERT_TRUE(file->graphicThumbnail());
  EXPECT_EQ(file->graphicThumbnail()->width(), 56);
  EXPECT_TRUE(file->isVector());
  EXPECT_EQ(file->imageFacts()->size, pf::Size(20, 10));
  EXPECT_EQ(file->pixelsWide(), 20);
  node->checkWarnings();
  node->sizeParameter()->setValueX(60, 30);
  regenerate();
  EXPECT_EQ(MVParameterFile::decodedImageCount(), decoded);

  step([&] { node->importModeParameter()->setIndex(ElementImportNode::kImageMode); });
  regenerate();
  const auto element = std::dynamic_pointer_cast<const MVElementImage>(output(node));
  ASSERT_TRUE(element);
  ASSERT_EQ(element->imageName(), imageName);
  ASSERT_TRUE(store.sharedElementImageNamed(imageName));
  EXPECT_EQ(store.sharedElementImageNamed(imageName)->size(), pf::Size(20, 10));
  EXPECT_TRUE(path.expired());

  undo();
  regenerate();
  const auto outline = std::dynamic_pointer_cast<const MVElementPath>(output(node));
  ASSERT_TRUE(outline);
  ASSERT_TRUE(outline->cgPath());
  EXPECT_EQ(outline->cgPath()->bounds()->size, pf::Size(20, 10));
  EXPECT_FALSE(store.objectNamed(imageName).has_value());
}

// Bytes read before are not parsed again for Paths mode: an undone import and a box made from
// a record (paste, duplicate) learn the type, the size and the thumbnail from the earlier read
// (a thumbnail made again would be another).
TEST_F(ElementImportNodeTest, PathsModeParsesBytesReadBeforeNoMore)
{
  ElementImportNode* node = addImportNode();
  const std::string svg = R"~(<svg width="30" height="10"><path d="M0 0 L30 0 L15 10 Z"/></svg>)~";
  import(node, testsupport::bytesOf(svg), "W.svg");
  regenerate();
  MVParameterFile* file = node->importFileParameter();
  const std::shared_ptr<const pf::Bitmap> thumbnail = file->graphicThumbnail();
  ASSERT_TRUE(thumbnail);

  import(node, pngBytes(4, 4), "dots.png");  // a bitmap: the box turns to Image mode
  regenerate();
  const std::size_t parses = MVParameterFile::imageDecoderRuns();
  undo();
  regenerate();
  ASSERT_EQ(file->fileDisplayName(), "W.svg");
  ASSERT_EQ(node->importModeParameter()->index(), ElementImportNode::kPathsMode);
  EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementPath>(output(node)));
  EXPECT_EQ(file->graphicThumbnail(), thumbnail);
  EXPECT_TRUE(file->isVector());
  EXPECT_EQ(file->imageFacts()->size, pf::Size(30, 10));
  EXPECT_EQ(MVParameterFile::imageDecoderRuns(), parses);

  controller().loadNodesFromArray({pf::PlistValue(node->descriptionDictionary())});
  regenerate();
  const auto* copy = dynamic_cast<const ElementImportNode*>(controller().nodeArray().back().get());
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, node);
  EXPECT_EQ(copy->importFileParameter()->fileDisplayName(), "W.svg");
  EXPECT_EQ(copy->importFileParameter()->graphicThumbnail(), thumbnail);
  EXPECT_TRUE(copy->importFileParameter()->isVector());
}

// A box opened in Paths mode lets its image go once it has its outline; the thumbnail the row
// shows is drawn from that image on the reading queue, not on the main thread, which goes on
// while it is drawn (a large drawing takes seconds even that small). Bytes never read before, so
// that nothing learnt of them gives the thumbnail at once.
TEST_F(ElementImportNodeTest, ABoxOpenedInPathsModeDrawsItsThumbnailOffTheMainThread)
{
  ElementImportNode* node = addImportNode();
  import(node, testsupport::bytesOf(R"~(<svg width="20" height="20"><rect width="20" height="20" fill="#ff0000"/>)~"
                                    R"~(<!-- opened in Paths mode --></svg>)~"),
         "Open.svg");
  step([&] { node->importModeParameter()->setIndex(ElementImportNode::kPathsMode); });
  regenerate();
  pf::PlistValue::Dictionary record = node->descriptionDictionary();
  ASSERT_NE(record.find("Parameters"), nullptr);
  bool swapped = false;
  static int reads = 0;  // bytes never read before in this process, however often the test runs
  for (pf::PlistValue& parameter : record.find("Parameters")->mutableArray()) {
    const pf::PlistValue* name = parameter.find("Parameter name");
    if (name != nullptr && name->stringOr() == "Import file") {
      parameter.set("File Data", pf::PlistValue::data(testsupport::bytesOf(
                                     R"~(<svg width="20" height="20"><rect width="20" height="20" fill="#ff0000"/>)~"
                                     "<!-- never read before " + std::to_string(++reads) + " --></svg>")));
      swapped = true;
    }
  }
  ASSERT_TRUE(swapped);

  // The reading queue is held while the document opens; let go on every way out of the test.
  testsupport::ReadingHold gate;
  controller().loadNodesFromArray({pf::PlistValue(record)});
  regenerate();
  auto* opened = dynamic_cast<ElementImportNode*>(controller().nodeArray().back().get());
  ASSERT_NE(opened, nullptr);
  ASSERT_NE(opened, node);
  MVParameterFile* file = opened->importFileParameter();
  ASSERT_EQ(opened->importModeParameter()->index(), ElementImportNode::kPathsMode);
  ASSERT_TRUE(std::dynamic_pointer_cast<const MVElementPath>(output(opened)));
  EXPECT_FALSE(file->isThumbnailMade());
  EXPECT_TRUE(file->isThumbnailInProgress());

  gate.release();
  MVParameterFile::waitForBackgroundReading();
  runLoop.runPending();
  EXPECT_FALSE(file->isThumbnailInProgress());
  ASSERT_TRUE(file->isThumbnailMade());
  const std::shared_ptr<const pf::Bitmap> thumbnail = file->madeThumbnail();
  ASSERT_TRUE(thumbnail);
  ASSERT_EQ(thumbnail->width(), 56);
  const pf::Bitmap::Rgba8 centre = thumbnail->pixel(28, 28);
  EXPECT_GT(centre.red, 240);
  EXPECT_LT(centre.green, 15);
}

// A large file sits in the document deflated, and the box, the shared graphics, the undo steps
// and the record all hold that one copy; the saved record still carries the file's own bytes.
TEST_F(ElementImportNodeTest, ALargeFileIsHeldPackedOnceThroughUndoAndTheRecord)
{
  const std::vector<std::uint8_t> bytes =
      testsupport::bytesOf(testsupport::manyTrianglesSvg(3 * pf::PackedBytes::kPackedFromBytes / 2));
  ElementImportNode* node = addImportNode();
  import(node, bytes, "many.svg");
  regenerate();
  MVParameterFile* file = node->importFileParameter();
  const std::shared_ptr<const pf::PackedBytes> held = file->fileData();
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->isPacked());
  EXPECT_LT(held->heldBytes(), bytes.size() / 2);
  EXPECT_EQ(*held->bytes(), bytes);
  const std::optional<MVSharedGraphicObject> published =
      controller().sharedGraphicsStore()->objectNamed(file->fileResourceName());
  ASSERT_TRUE(published);
  EXPECT_EQ(std::get<std::shared_ptr<const pf::PackedBytes>>(*published), held);
  EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementPath>(output(node)));

  const pf::PlistValue::Dictionary record = file->descriptionDictionary();
  ASSERT_NE(record.find("File Data"), nullptr);
  EXPECT_EQ(record.find("File Data")->asPackedData(), held);
  const std::optional<std::string> saved = pf::xmlPropertyList(pf::PlistValue(record));
  ASSERT_TRUE(saved);
  const std::optional<pf::PlistValue> read = pf::readPropertyList(*saved);
  ASSERT_TRUE(read);
  ASSERT_NE(read->find("File Data"), nullptr);
  ASSERT_NE(read->find("File Data")->asData(), nullptr);
  EXPECT_EQ(*read->find("File Data")->asData(), bytes);

  // Another file and back by undo: the bytes come back as the very copy held before.
  import(node, pngBytes(4, 4), "dots.png");
  regenerate();
  EXPECT_EQ(file->fileDisplayName(), "dots.png");
  undo();
  regenerate();
  EXPECT_EQ(file->fileDisplayName(), "many.svg");
  EXPECT_EQ(file->fileData(), held);
  EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementPath>(output(node)));
  runLoop.runEvent([this] { document.undoManager()->redo(); });
  EXPECT_EQ(file->fileDisplayName(), "dots.png");
  EXPECT_EQ(*file->fileData()->bytes(), pngBytes(4, 4));
  undo();
  EXPECT_EQ(*file->fileData()->bytes(), bytes);
}

// Deleting a box lets go of its outline: the artboard's layer it was wired to no longer keeps
// the tree it last gathered from the box. The undo step keeps only the file's bytes, and undoing
// the deletion brings the box back with its file and its picture.
TEST_F(ElementImportNodeTest, ADeletedBoxsOutlineGoesWithItAndUndoBringsItBack)
{
  const std::vector<std::uint8_t> bytes = testsupport::bytesOf(testsupport::manyTrianglesSvg(20000));
  ElementImportNode* node = addImportNode();
  import(node, bytes, "many.svg");
  ASSERT_NE(regenerate(), nullptr);
  const std::weak_ptr<const pf::Path> outline = node->importFileParameter()->graphicPath();
  ASSERT_FALSE(outline.expired());
  const std::optional<pf::Rect> bounds = outline.lock()->bounds();
  const std::string id = node->nodeId();

  step([&] { controller().removeNode(node); });
  EXPECT_EQ(regenerate(), nullptr);
  EXPECT_TRUE(outline.expired()) << outline.use_count() << " still hold the deleted box's outline";

  undo();
  ASSERT_NE(regenerate(), nullptr);
  auto* back = dynamic_cast<ElementImportNode*>(controller().nodeWithId(id));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->importFileParameter()->fileData(), nullptr);
  EXPECT_EQ(*back->importFileParameter()->fileData()->bytes(), bytes);
  const auto element = std::dynamic_pointer_cast<const MVElementPath>(output(back));
  ASSERT_TRUE(element && element->cgPath());
  EXPECT_EQ(element->cgPath()->bounds(), bounds);
}

TEST_F(ElementImportNodeTest, UndoRestoresTheOldDataWithoutResizing)
{
  ElementImportNode* node = addImportNode();
  const pf::Size before = sizeOf(node);
  import(node, pngBytes(40, 10), "strip.png");
  ASSERT_EQ(sizeOf(node), pf::Size(30, 7.5));
  undo();
  EXPECT_EQ(node->importFileParameter()->fileDisplayName(), "Squiggle.svg");
  EXPECT_EQ(sizeOf(node), before);
  EXPECT_TRUE(node->importFileParameter()->isVector());
}

TEST_F(ElementImportNodeTest, TintAppliesToBitmapsOnly)
{
  ElementImportNode* node = addImportNode();
  import(node, pngBytes(8, 8), "dot.png");
  node->tintColorParameter()->setEnabled(true);
  node->tintColorParameter()->setColor(pf::Color::rgb(1, 0, 0));
  node->updateLinkedParameters();
  EXPECT_FALSE(node->tintColorParameter()->layoutHidden());
  const auto image = std::dynamic_pointer_cast<const MVElementImage>(output(node));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->fillColor(), pf::Color::rgb(1, 0, 0));

  import(node, pdfBytes(), "box.pdf");
  node->updateLinkedParameters();
  EXPECT_TRUE(node->tintColorParameter()->layoutHidden());
  EXPECT_TRUE(node->importFileParameter()->isVector());
  EXPECT_TRUE(node->fillColorParameter()->layoutHidden());
}

TEST_F(ElementImportNodeTest, BadDataIsRefusedAndLeavesTheNodeAlone)
{
  ElementImportNode* node = addImportNode();
  const std::string resource = node->importFileParameter()->fileResourceName();
  for (const std::string& bad : {std::string("not a graphic"), std::string("\x89PNG\r\n\x1a\n broken", 16),
                                 std::string("<svg><g></g></svg>")}) {
    EXPECT_FALSE(node->setGraphicsData(testsupport::bytesOf(bad), "x", "bad", false));
  }
  EXPECT_EQ(node->importFileParameter()->fileResourceName(), resource);
  EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementPath>(output(node)));
}

// A file of 1.8 KB whose twenty groups each clip and mask by the next stands for two million
// element instances: in either mode the SVG library refuses it at its limit (once per read),
// instead of holding gigabytes, and the node keeps its file.
TEST_F(ElementImportNodeTest, AFileOfChainedReferencesIsRefusedAtTheLimitInBothModes)
{
  testsupport::LogCapture log;
  std::string chain = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'><defs>";
  for (int i = 0; i < 20; ++i) {
    const std::string next = std::to_string(i + 1);
    chain += "<g id='e" + std::to_string(i) + "'" +
             (i < 19 ? " clip-path='url(#e" + next + ")' mask='url(#e" + next + ")'" : std::string()) +
             "><rect width='50' height='50'/></g>";
  }
  chain += "</defs><g clip-path='url(#e0)' mask='url(#e0)'><rect width='100' height='100'/></g></svg>";
  for (const long long mode : {ElementImportNode::kImageMode, ElementImportNode::kPathsMode}) {
    SCOPED_TRACE(mode);
    log.clear();
    ElementImportNode* node = addImportNode();
    node->importModeParameter()->setIndex(mode);
    bool taken = true;
    step([&] { taken = node->setGraphicsData(testsupport::bytesOf(chain), "chain.svg", "chain.svg", false); });
    regenerate();
    const int refusals = log.countContaining("Error, ODSVGParser stopped reading: this SVG");
    EXPECT_GE(refusals, 1);
    EXPECT_LE(refusals, 3);
    EXPECT_FALSE(taken);
    EXPECT_EQ(node->importFileParameter()->fileDisplayName(), "Squiggle.svg");
    EXPECT_TRUE(output(node));
  }
}

TEST_F(ElementImportNodeTest, WarningsNameWhatCannotBeShown)
{
  ElementImportNode* node = addImportNode();
  import(node, pngBytes(4, 4), "pixels.png");
  node->importModeParameter()->setIndex(ElementImportNode::kPathsMode);
  node->checkWarnings();
  EXPECT_EQ(node->warningMessages().back(),
            "Could not parse path from graphics data 'pixels.png', try Import mode: Image instead");
  EXPECT_FALSE(output(node));
}

// Paths mode draws the outline on its page, as Image mode draws the picture: the page takes
// "Size" and the outline keeps its place and proportions on it. An 80 x 40 bar off the centre
// of a 106 x 106 page stays a bar there.
TEST_F(ElementImportNodeTest, PathsKeepTheirPlaceAndProportionsOnThePage)
{
  struct Case {
    const char* svg;
    pf::Rect bar;  // on the page, y-down
    pf::Size page;
  };
  const Case cases[] = {
      {R"~(<svg xmlns="http://www.w3.org/2000/svg" width="106" height="106">)~"
       R"~(<rect x="6" y="10" width="80" height="40"/></svg>)~",
       {6, 10, 80, 40}, {106, 106}},
      {R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 106 53">)~"
       R"~(<g transform="translate(10,5)"><rect width="80" height="40"/></g></svg>)~",
       {10, 5, 80, 40}, {106, 53}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.svg);
    ElementImportNode* node = addImportNode();
    import(node, testsupport::bytesOf(c.svg), "bar.svg");
    step([&] { node->importModeParameter()->setIndex(ElementImportNode::kPathsMode); });
    // The import keeps Size.X and gives it the page's proportions.
    const pf::Size size = sizeOf(node);
    EXPECT_NEAR(size.height / size.width, c.page.height / c.page.width, 1e-9);
    node->positionParameter()->setValueX(200, 100);
    const auto path = std::dynamic_pointer_cast<const MVElementPath>(output(node));
    ASSERT_TRUE(path);
    const std::optional<pf::Rect> box = path->transformedBoundingBoxNested();
    ASSERT_TRUE(box.has_value());
    // The page lies centred on the position, scaled to Size.
    const double scale = size.width / c.page.width;
    EXPECT_NEAR(box->width(), c.bar.width() * scale, 1e-6);
    EXPECT_NEAR(box->height(), c.bar.height() * scale, 1e-6);
    EXPECT_NEAR(box->minX(), 200 - size.width / 2 + c.bar.minX() * scale, 1e-6);
    EXPECT_NEAR(box->minY(), 100 - size.height / 2 + c.bar.minY() * scale, 1e-6);
    controller().removeNode(node);
  }
}

// Two SVG files of the kinds tools write, drawn in Paths mode: their outline in black where
// rsvg-convert paints the same file. A table of a graph layout tool (polygons and a polyline
// stroked without a fill under a group's scale and translation, a root with only a view box), and a
// logo (paths of H, V and C commands under a moved group, a triangle placed 39 times by <use>).
TEST_F(ElementImportNodeTest, PathsOfToolFilesMatchAnotherReadersShapes)
{
  if (testsupport::rsvgConvertProgram().empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
  }
  struct Case {
    const char* file;
    pf::Size page;
  };
  for (const Case& c : {Case{"table.svg", {222, 132}}, Case{"logo.svg", {240, 132}}}) {
    SCOPED_TRACE(c.file);
    const std::string svg = fixtureText(c.file);
    ASSERT_FALSE(svg.empty());
    ElementImportNode* node = addImportNode();
    import(node, testsupport::bytesOf(svg), c.file);
    step([&] { node->importModeParameter()->setIndex(ElementImportNode::kPathsMode); });
    node->checkWarnings();
    EXPECT_TRUE(node->warningMessages().empty());
    // Twice the page's size, its top-left corner on whole pixels.
    const pf::Size drawn(c.page.width * 2, c.page.height * 2);
    node->sizeParameter()->setAspectLocked(false);
    node->sizeParameter()->setValueX(drawn.width, drawn.height);
    node->positionParameter()->setValueX(10 + drawn.width / 2, 10 + drawn.height / 2);
    const auto rendered = renderArtboard({drawn.width + 20, drawn.height + 20});
    ASSERT_TRUE(rendered);
    auto ours = pf::Bitmap::create(static_cast<int>(drawn.width), static_cast<int>(drawn.height));
    ASSERT_TRUE(ours);
    for (int y = 0; y < ours->height(); ++y) {
      for (int x = 0; x < ours->width(); ++x) {
        ours->setPixel(x, y, rendered->pixel(x + 10, y + 10));
      }
    }
    const std::optional<pf::Bitmap> theirs =
        testsupport::rsvgConverted(withTextHidden(svg), ours->width(), ours->height(),
                                   ::testing::TempDir(), std::string("paths-") + c.file);
    ASSERT_TRUE(theirs);
    // Edges differ by anti-aliasing only: a shape misplaced by a pixel or two costs more.
    EXPECT_LT(testsupport::meanDifferenceOverWhite(*ours, inBlack(*theirs)), 4.0);
    controller().removeNode(node);
  }
}

// Files whose numbers no double holds draw nothing in Paths mode, and the box says so, as it
// does for a file without any outline (a lone 1e400 is no longer drawn as 0, far from the rest).
TEST_F(ElementImportNodeTest, PathsOfNumbersOutOfRangeWarnOnTheBox)
{
  const std::string svgHead = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40">)~";
  const std::string files[] = {
      fixtureText("overflow.svg"),
      svgHead + R"~(<path d="M10 10 L1e400 10 L20 20 Z"/></svg>)~",
      svgHead + R"~(<path d="M0 0 L10 0 L10 -1e400 Z"/></svg>)~",
      svgHead + R"~(<polygon points="0,0 10,0 inf,10"/></svg>)~",
      svgHead + R"~(<path d="M1e308 1e308 L-1e308 -1e308 L0 5 Z"/></svg>)~",
      svgHead + R"~(<text x="1" y="10">words only</text></svg>)~",
  };
  for (const std::string& svg : files) {
    SCOPED_TRACE(svg);
    ASSERT_FALSE(svg.empty());
    ElementImportNode* node = addImportNode();
    import(node, testsupport::bytesOf(svg), "numbers.svg");
    step([&] { node->importModeParameter()->setIndex(ElementImportNode::kPathsMode); });
    regenerate();
    node->checkWarnings();
    // The box names the limit where the path reader met one.
    const bool textOnly = svg.find("words only") != std::string::npos;
    EXPECT_EQ(node->warningMessages(),
              std::vector<std::string>{
                  textOnly ? "Could not parse path from graphics data 'numbers.svg', try Import mode: Image instead"
                           : "Could not parse path from graphics data 'numbers.svg': its coordinates are too large to "
                             "draw"});
    const auto path = std::dynamic_pointer_cast<const MVElementPath>(output(node));
    EXPECT_TRUE(!path || !path->cgPath());
    controller().removeNode(node);
  }
}

TEST_F(ElementImportNodeTest, RecordsRoundTrip)
{
  ElementImportNode* node = addImportNode();
  import(node, pdfBytes(), "box.pdf");
  // A distorted size: the saved value wins over the import's own resizing while loading.
  node->sizeParameter()->setAspectLocked(false);
  node->sizeParameter()->setValueX(30, 40);
  const pf::PlistValue::Dictionary record = node->descriptionDictionary();

  const pf::Size size = sizeOf(node);
  const std::vector<std::uint8_t> data = *node->importFileParameter()->fileData()->bytes();
  controller().removeAllNodes();
  controller().loadNodesFromArray({pf::PlistValue(record)});
  ElementImportNode* loaded = nullptr;
  for (const auto& candidate : controller().nodeArray()) {
    if (auto* import = dynamic_cast<ElementImportNode*>(candidate.get())) {
      loaded = import;
    }
  }
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->importFileParameter()->fileDisplayName(), "box.pdf");
  EXPECT_EQ(*loaded->importFileParameter()->fileData()->bytes(), data);
  EXPECT_EQ(loaded->importModeParameter()->index(), ElementImportNode::kPathsMode);
  EXPECT_EQ(sizeOf(loaded), size);
  // Published: the bytes at once, the image as soon as the box draws it.
  const std::string resourceName = loaded->importFileParameter()->fileResourceName();
  EXPECT_TRUE(controller().sharedGraphicsStore()->objectNamed(resourceName));
  step([&] { loaded->importModeParameter()->setIndex(ElementImportNode::kImageMode); });
  regenerate();
  EXPECT_TRUE(controller().sharedGraphicsStore()->sharedElementImageNamed(resourceName + "[NSImage]"));
}

TEST_F(ElementImportNodeTest, LegacyEmbeddedImageKeepsTheLongerSide)
{
  struct Case {
    int width;
    int height;
    pf::Size size;
  };
  for (const Case c : {Case{40, 20, {30, 15}}, Case{20, 40, {15, 30}}}) {
    SCOPED_TRACE(c.width);
    ElementImportNode* node = addImportNode();
    pf::PlistValue::Dictionary record;
    record.set("Image data", pf::PlistValue::data(pngBytes(c.width, c.height)));
    record.set("Image name", "folder/photo.png [2014-05-20 19:03:57 +0000]");
    ASSERT_TRUE(node->loadLegacyMV2NodeDictionary(record));
    EXPECT_EQ(node->importFileParameter()->fileDisplayName(), "photo.png");
    EXPECT_EQ(sizeOf(node), c.size);
  }
  // Bytes that give no picture are kept (saved as they were) and named among the loading warnings.
  ElementImportNode* unreadable = addImportNode();
  const std::vector<std::uint8_t> garbage = testsupport::bytesOf("no picture here");
  pf::PlistValue::Dictionary record;
  record.set("Image data", pf::PlistValue::data(garbage));
  record.set("Image name", "garbage.png");
  ASSERT_TRUE(unreadable->loadLegacyMV2NodeDictionary(record));
  EXPECT_EQ(*unreadable->importFileParameter()->fileData()->bytes(), garbage);
  EXPECT_EQ(unreadable->loadingWarningMessages(),
            std::vector<std::string>{"Import node failed to load legacy file embedded graphics data."});
  EXPECT_FALSE(addImportNode()->legacyMV2ParameterNameTranslation("Import mode heading").has_value());
  EXPECT_EQ(addImportNode()->legacyMV2ParameterNameTranslation("Has Fill"), "Fill Color[ENABLE]");
}

// The application's way: every read of a box's file runs on the reading queue. The queue is held
// at a gate while the test changes the input, so that what the main thread does before the read
// arrives is seen, and nothing in the test waits for time.
class ImportReadsOffTheMainThreadTest : public ElementImportNodeTest {
protected:
  ImportReadsOffTheMainThreadTest() { MVParameterFile::setReadsOffMainThread(true); }
  ~ImportReadsOffTheMainThreadTest() override
  {
    release();
    MVParameterFile::waitForBackgroundReading();
    runLoop.runPending();
    MVParameterFile::setReadsOffMainThread(false);
  }
  void hold() { hold_ = std::make_unique<testsupport::ReadingHold>(); }
  void release() { hold_.reset(); }
  // Lets the reads go, takes what they bring, and regenerates.
  std::shared_ptr<const MVElement> finishReading()
  {
    release();
    MVParameterFile::waitForBackgroundReading();
    runLoop.runPending();
    return regenerate();
  }
  // Regenerates until none of the boxes is reading any more (ten rounds at most); whether none is.
  bool finishReadingAll(const std::vector<ElementImportNode*>& boxes)
  {
    const auto reading = [&boxes] {
      return std::any_of(boxes.begin(), boxes.end(),
                         [](ElementImportNode* box) { return box->importFileParameter()->isWorkInProgress(); });
    };
    for (int round = 0; round < 10 && (round == 0 || reading()); ++round) {
      runLoop.advance(MVNodeController::kRegenerationDelay);
      finishReading();
    }
    return !reading();
  }
  // SVG text no earlier read in this process has seen: what is read of bytes is remembered by
  // content.
  static std::vector<std::uint8_t> freshSvg(const std::string& body = R"~(<rect x="5" y="5" width="30" height="10"/>)~")
  {
    static int serial = 0;
    return testsupport::bytesOf(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">)~" + body +
                                "<!-- fresh " + std::to_string(++serial) + " --></svg>");
  }
  // Puts `bytes` in the saved file as the import boxes' data (only the box `nodeId`'s when given).
  static void setFileData(pf::PlistValue::Dictionary& file, const std::vector<std::uint8_t>& bytes,
                          const std::string& nodeId = {})
  {
    for (pf::PlistValue& record : file.find("Nodes")->mutableArray()) {
      pf::PlistValue::Dictionary& node = record.mutableDictionary();
      if (!nodeId.empty() && node.find("Node id")->stringOr() != nodeId) {
        continue;
      }
      for (pf::PlistValue& parameter : node.find("Parameters")->mutableArray()) {
        if (parameter.find("Parameter name")->stringOr() == "Import file") {
          parameter.set("File Data", pf::PlistValue::data(bytes));
        }
      }
    }
  }
  static ElementImportNode* importNodeOf(MVDocument& opened)
  {
    for (const auto& node : opened.nodeController().nodeArray()) {
      if (auto* import = dynamic_cast<ElementImportNode*>(node.get())) {
        return import;
      }
    }
    return nullptr;
  }
  std::unique_ptr<testsupport::ReadingHold> hold_;
};

// A document opens, and generates, without its boxes' files read on the main thread; each box
// gives nothing and shows its read under way until the read arrives, then draws its file.
TEST_F(ImportReadsOffTheMainThreadTest, ADocumentOpensWithoutReadingItsFilesOnTheMainThread)
{
  for (const long long mode : {ElementImportNode::kImageMode, ElementImportNode::kPathsMode}) {
    SCOPED_TRACE(mode);
    ElementImportNode* node = addImportNode();
    import(node, freshSvg(), "saved.svg");
    step([&] { node->importModeParameter()->setIndex(mode); });
    regenerate();
    pf::PlistValue::Dictionary file = document.fileDictionaryForSaving();
    controller().removeNode(node);
    // Bytes this process has not read: the document's own record, with other bytes.
    setFileData(file, freshSvg());

    hold();
    MVDocument opened;
    opened.loadFromFileDictionary(file);
    runLoop.advance(MVNodeController::kRegenerationDelay);
    ElementImportNode* openedNode = importNodeOf(opened);
    ASSERT_NE(openedNode, nullptr);
    MVParameterFile* openedFile = openedNode->importFileParameter();
    // Neither form is there while the queue is held: nothing read them on the main thread.
    EXPECT_TRUE(openedFile->isReadingForms());
    EXPECT_FALSE(openedFile->graphicImage());
    EXPECT_FALSE(openedFile->graphicPath());
    EXPECT_TRUE(openedFile->isWorkInProgress());
    EXPECT_FALSE(openedNode->graphicsParameter()->element());
    openedNode->checkWarnings();
    EXPECT_TRUE(openedNode->warningMessages().empty()) << "a file being read is no broken file";

    release();
    MVParameterFile::waitForBackgroundReading();
    runLoop.runPending();
    runLoop.advance(MVNodeController::kRegenerationDelay);
    EXPECT_FALSE(openedFile->isWorkInProgress());
    EXPECT_EQ(openedNode->importModeParameter()->index(), mode);
    EXPECT_TRUE(openedFile->isVector());
    const std::shared_ptr<const MVElement> element = openedNode->graphicsParameter()->element();
    if (mode == ElementImportNode::kPathsMode) {
      const auto path = std::dynamic_pointer_cast<const MVElementPath>(element);
      ASSERT_TRUE(path);
      EXPECT_TRUE(path->cgPath());
    } else {
      EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementImage>(element));
      EXPECT_TRUE(openedFile->graphicImage());
    }
    EXPECT_TRUE(openedFile->isThumbnailMade()) << "the read brings the row's thumbnail";
    EXPECT_TRUE(opened.nodeController().fileLoadingWarnings().empty());
  }
}

// Undo, redo and a change of mode give the box bytes or ask for a form it does not hold: each is
// read on the queue, the box meanwhile giving nothing, and drawn once it arrives, without a
// resize or an alert of its own.
TEST_F(ImportReadsOffTheMainThreadTest, UndoRedoAndAModeChangeReadOffTheMainThread)
{
  ElementImportNode* node = addImportNode();
  MVParameterFile* file = node->importFileParameter();
  step([&] { node->importModeParameter()->setIndex(ElementImportNode::kImageMode); });
  import(node, freshSvg(), "first.svg");
  import(node, pngBytes(40, 10), "second.png");
  // What the imports left to read (the picture's outline, to tell its kind) comes in before the
  // queue is held: its arrival shows the picture's rows but records no step of its own (an
  // unnamed one took the undo below, or did when it arrived during it).
  EXPECT_TRUE(finishReadingAll({node}));
  const pf::Size sized = sizeOf(node);

  hold();
  const std::size_t decodes = MVParameterFile::imageDecoderRuns();
  undo();
  regenerate();
  EXPECT_EQ(file->fileDisplayName(), "first.svg");
  EXPECT_EQ(MVParameterFile::imageDecoderRuns(), decodes) << "the undone bytes were read on the main thread";
  EXPECT_TRUE(file->isReadingForms());
  finishReading();
  EXPECT_FALSE(file->isReadingForms());
  EXPECT_TRUE(file->isVector());
  EXPECT_TRUE(file->graphicImage());
  EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementImage>(output(node)));

  hold();
  runLoop.runEvent([this] { document.undoManager()->redo(); });
  regenerate();
  EXPECT_EQ(file->fileDisplayName(), "second.png");
  finishReading();
  EXPECT_TRUE(file->isBitmap());
  EXPECT_EQ(sizeOf(node), sized) << "a redo resizes nothing";

  // The outline of bytes that were read as an image only.
  import(node, freshSvg(R"~(<path d="M0 0 L40 0 L40 20 Z"/>)~"), "outline.svg");
  ASSERT_EQ(node->importModeParameter()->index(), ElementImportNode::kImageMode);
  regenerate();
  hold();
  step([&] { node->importModeParameter()->setIndex(ElementImportNode::kPathsMode); });
  regenerate();
  EXPECT_TRUE(file->isReadingForms());
  const auto waiting = std::dynamic_pointer_cast<const MVElementPath>(output(node));
  EXPECT_TRUE(!waiting || !waiting->cgPath()) << "an outline before it was read";
  finishReading();
  const auto path = std::dynamic_pointer_cast<const MVElementPath>(output(node));
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->cgPath());
}

// A picture chosen for a box in either mode, read on the queue: once it is in, the box settles.
// In Image mode the picture's outline was not read with it, and deciding whether the file is
// vectors asked for that outline on the queue again and again, each read bringing nothing (the
// row said "Updating..." for good).
TEST_F(ImportReadsOffTheMainThreadTest, APictureChosenInEitherModeSettlesOnceRead)
{
  for (const long long mode : {ElementImportNode::kImageMode, ElementImportNode::kPathsMode}) {
    SCOPED_TRACE(mode);
    ElementImportNode* node = addImportNode();
    MVParameterFile* file = node->importFileParameter();
    step([&] { node->importModeParameter()->setIndex(mode); });
    regenerate();
    step([&] {
      file->loadNewGraphicDataInBackground(std::make_shared<const MVParameterFile::Data>(pngBytes(30, 20)),
                                           "chosen.png", nullptr);
    });
    EXPECT_TRUE(finishReadingAll({node}));
    EXPECT_EQ(file->fileDisplayName(), "chosen.png");
    EXPECT_TRUE(file->isBitmap());
    EXPECT_EQ(file->pixelsWide(), 30);
    // The step that takes the picture back is named for it, whatever its arrival changed (the
    // mode, the Size through its aspect lock).
    EXPECT_EQ(document.undoManager()->undoActionName(), "change import data");
    controller().removeNode(node);
  }
}

// The mode switched while a newly chosen file is still read (the read was asked for the other
// mode's form): what arrives is drawn in the mode chosen last, the form the read did not bring is
// read on the queue too, and undo takes the file back, then the switch.
TEST_F(ImportReadsOffTheMainThreadTest, AModeSwitchedWhileAFileIsReadDrawsTheModeChosenLast)
{
  for (const bool toPaths : {true, false}) {
    SCOPED_TRACE(toPaths ? "to Paths" : "to Image");
    ElementImportNode* node = addImportNode();
    MVParameterFile* file = node->importFileParameter();
    step([&] { node->importModeParameter()->setIndex(toPaths ? ElementImportNode::kImageMode : ElementImportNode::kPathsMode); });
    regenerate();
    hold();
    // As the file row chooses a file: the read for the mode of the moment goes on the queue.
    step([&] {
      file->loadNewGraphicDataInBackground(
        std::make_shared<const MVParameterFile::Data>(freshSvg(R"~(<path d="M0 0 L40 0 L40 20 Z"/>)~")), "chosen.svg",
        nullptr);
    });
    step([&] { node->importModeParameter()->setIndex(toPaths ? ElementImportNode::kPathsMode : ElementImportNode::kImageMode); });
    regenerate();
    finishReading();
    finishReading();
    EXPECT_FALSE(file->isWorkInProgress());
    EXPECT_FALSE(file->isReadingForms());
    EXPECT_EQ(file->fileDisplayName(), "chosen.svg");
    EXPECT_EQ(node->importModeParameter()->index(), toPaths ? ElementImportNode::kPathsMode : ElementImportNode::kImageMode);
    if (toPaths) {
      const auto path = std::dynamic_pointer_cast<const MVElementPath>(output(node));
      ASSERT_TRUE(path);
      EXPECT_TRUE(path->cgPath());
    } else {
      EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementImage>(output(node)));
      EXPECT_TRUE(file->graphicImage());
    }
    // What the form's arrival changed (the Size) belongs to the choice of the file: one undo
    // takes the file back, the next the switch.
    undo();
    finishReading();
    EXPECT_NE(file->fileDisplayName(), "chosen.svg");
    undo();
    finishReading();
    EXPECT_EQ(node->importModeParameter()->index(), toPaths ? ElementImportNode::kImageMode : ElementImportNode::kPathsMode);
    controller().removeNode(node);
  }
}

// A box deleted, or its document closed, while its file waits to be read: the read is dropped
// and never decodes; nothing comes back for it.
TEST_F(ImportReadsOffTheMainThreadTest, DeletingTheBoxOrClosingTheDocumentDropsItsRead)
{
  ElementImportNode* node = addImportNode();
  import(node, freshSvg(), "kept.svg");
  const pf::PlistValue::Dictionary saved = document.fileDictionaryForSaving();
  for (const bool closeDocument : {false, true}) {
    SCOPED_TRACE(closeDocument);
    auto opened = std::make_unique<MVDocument>();
    pf::PlistValue::Dictionary file = saved;
    setFileData(file, freshSvg());
    hold();
    opened->loadFromFileDictionary(file);
    runLoop.advance(MVNodeController::kRegenerationDelay);
    ElementImportNode* openedNode = importNodeOf(*opened);
    ASSERT_NE(openedNode, nullptr);
    ASSERT_TRUE(openedNode->importFileParameter()->isReadingForms());
    if (closeDocument) {
      opened.reset();
    } else {
      opened->nodeController().removeNode(openedNode);
    }
    const std::size_t decodes = MVParameterFile::imageDecoderRuns();
    finishReading();
    EXPECT_EQ(MVParameterFile::imageDecoderRuns(), decodes) << "the read went on for a box that is gone";
  }
}

// The picture a second-generation document embeds is read off the main thread like a current
// record's file: the document opens with the box reading, loses nothing when saved before the
// read is in (readable or not), and the read brings the picture in the mode and Size the older
// generation gives it (the longer side keeps the old size), or the limit that refused it on the
// box; no undo step either way.
TEST_F(ImportReadsOffTheMainThreadTest, AnOlderDocumentsEmbeddedPictureIsReadOffTheMainThread)
{
  struct Case {
    const char* boxClass;
    std::vector<std::uint8_t> bytes;
    long long mode;
    pf::Size size;
    std::string warning;
  };
  const std::string limit = "the picture is larger than Morvalis opens (at most 32,767 pixels a side and 268 million "
                            "pixels)";
  const std::vector<Case> cases{
      {"ElementImageNode", freshSvg(), ElementImportNode::kImageMode, {30, 15}, ""},
      {"ElementCustomVectorsNode", freshSvg(), ElementImportNode::kPathsMode, {30, 15}, ""},
      // A bitmap gives no outline: the box shows it in Image mode.
      {"ElementCustomVectorsNode", pngBytes(20, 40), ElementImportNode::kImageMode, {15, 30}, ""},
      {"ElementImageNode", testsupport::bmpClaimingTooManyPixels(), ElementImportNode::kImageMode, {},
       "Could not import graphics data 'embedded.svg': " + limit},
  };
  // The default graphic a new box shows, held: a box made finds its image without a read.
  const std::optional<std::string_view> squiggle = NodeResources::resourceNamed(ElementImportNode::kDefaultGraphicName);
  ASSERT_TRUE(squiggle);
  const std::shared_ptr<const pf::Image> squiggleImage = MVParameterFile::imageFromData(testsupport::bytesOf(*squiggle));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.boxClass) + " " + c.warning);
    hold();
    const std::size_t decodes = MVParameterFile::imageDecoderRuns();
    MVDocument opened;
    opened.loadFromFileDictionary(testsupport::olderDocumentEmbedding(c.bytes, "embedded.svg", c.boxClass));
    runLoop.advance(MVNodeController::kRegenerationDelay);
    ElementImportNode* box = importNodeOf(opened);
    ASSERT_NE(box, nullptr);
    MVParameterFile* file = box->importFileParameter();
    const pf::Size sizeBefore = sizeOf(box);
    EXPECT_EQ(MVParameterFile::imageDecoderRuns(), decodes) << "the embedded picture was read on the main thread";
    EXPECT_TRUE(file->isReadingForms());
    EXPECT_EQ(file->fileDisplayName(), "embedded.svg");
    EXPECT_TRUE(testsupport::importBoxHolds(opened.fileDictionaryForSaving(), c.bytes)) << "saved before the read";
    EXPECT_TRUE(opened.nodeController().fileLoadingWarnings().empty());

    release();
    // A mode the picture changes to, and the output made anew, may ask for a form of their own:
    // read in turn.
    for (int round = 0; round < 4; ++round) {
      MVParameterFile::waitForBackgroundReading();
      runLoop.runPending();
      runLoop.advance(MVNodeController::kRegenerationDelay);
      if (!file->isWorkInProgress()) {
        break;
      }
    }
    EXPECT_FALSE(file->isWorkInProgress());
    EXPECT_EQ(box->importModeParameter()->index(), c.mode);
    box->checkWarnings();
    const std::shared_ptr<const MVElement> element = box->graphicsParameter()->element();
    if (c.warning.empty()) {
      EXPECT_EQ(sizeOf(box), c.size);
      if (c.mode == ElementImportNode::kPathsMode) {
        const auto path = std::dynamic_pointer_cast<const MVElementPath>(element);
        ASSERT_TRUE(path);
        EXPECT_TRUE(path->cgPath());
      } else {
        EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementImage>(element));
      }
      EXPECT_TRUE(box->warningMessages().empty());
    } else {
      EXPECT_EQ(sizeOf(box), sizeBefore);
      EXPECT_EQ(box->warningMessages(), std::vector<std::string>{c.warning});
    }
    EXPECT_FALSE(opened.undoManager()->canUndo()) << "opening the document made an undo step";
    EXPECT_TRUE(testsupport::importBoxHolds(opened.fileDictionaryForSaving(), c.bytes)) << "saved after the read";
  }
}

// The box of an older document deleted, or the document closed, while its picture waits to be
// read: the read is dropped and never decodes.
TEST_F(ImportReadsOffTheMainThreadTest, AnOlderDocumentsReadIsDroppedWithItsBoxOrDocument)
{
  for (const bool closeDocument : {false, true}) {
    SCOPED_TRACE(closeDocument);
    hold();
    auto opened = std::make_unique<MVDocument>();
    opened->loadFromFileDictionary(testsupport::olderDocumentEmbedding(freshSvg()));
    ElementImportNode* box = importNodeOf(*opened);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->importFileParameter()->isReadingForms());
    if (closeDocument) {
      opened.reset();
    } else {
      opened->nodeController().removeNode(box);
    }
    const std::size_t decodes = MVParameterFile::imageDecoderRuns();
    finishReading();
    EXPECT_EQ(MVParameterFile::imageDecoderRuns(), decodes) << "the read went on for a box that is gone";
  }
}

// Six levels of ten copies: a million instances of one small rectangle, from 700 bytes. The SVG
// library refuses it at its limit; the path reader draws what its own budget of copies lets it.
std::string svgOfAMillionCopies()
{
  return hostile::nestedCopies(R"(<rect id="c0" width="1" height="1"/>)", 6, 10, 100);
}

// A file refused at a limit, chosen (read on the spot) or read off the main thread: the refusal
// names the limit in the user's words, in the log too, and the box, every other box and what the
// document saves stay as they were. That holds for an SVG whose picture the SVG library refuses
// though the path reader gets an outline of it (the box showed "Not read" in place of its
// picture), and an empty file is called empty.
TEST_F(ImportReadsOffTheMainThreadTest, AFileRefusedAtALimitSaysWhyAndLosesNothing)
{
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"huge.bmp", testsupport::bmpClaimingTooManyPixels(),
       "the picture is larger than Morvalis opens (at most 32,767 pixels a side and 268 million pixels)"}};
  // 4.4 KB of forms within forms that stand for 10^8 squares: poppler would draw for minutes.
  cases.push_back({"forms.pdf", hostile::formFanOutPdf(9, 10),
                   "this PDF draws parts of itself over and over, more than can be drawn in time"});
  cases.push_back({"nested.svg", testsupport::bytesOf(hostile::nestedElements(1000)),
                   "this SVG nests its elements more than 256 deep"});
  cases.push_back({"nested svgs.svg", testsupport::bytesOf(hostile::nestedElements(1000, "svg")),
                   "this SVG nests its elements more than 256 deep"});
  cases.push_back({"empty.png", {}, "the file is empty"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementImportNode* box = addImportNode();
    ElementImportNode* other = addImportNode();
    import(box, pngBytes(8, 4), "earlier.png");
    import(other, freshSvg(), "other.svg");
    finishReading();  // a bitmap in Paths mode has its outline looked for before the box switches
    const pf::PlistValue::Dictionary before = document.fileDictionaryForSaving();
    const std::string resource = box->importFileParameter()->fileResourceName();
    MVParameterFile* file = box->importFileParameter();

    log.clear();
    EXPECT_FALSE(box->setGraphicsData(c.bytes, c.name, c.name, false));
    EXPECT_EQ(file->refusalReason(), c.reason);
    EXPECT_EQ(log.countContaining("Import of '" + c.name + "' refused: " + c.reason), 1);

    std::vector<bool> reports;
    file->loadNewGraphicDataInBackground(std::make_shared<const MVParameterFile::Data>(c.bytes), "again " + c.name,
                                         [&](bool taken) { reports.push_back(taken); });
    finishReading();
    EXPECT_EQ(reports, std::vector<bool>{false});
    EXPECT_EQ(file->refusalReason(), c.reason);
    EXPECT_EQ(log.countContaining("Import of 'again " + c.name + "' refused: " + c.reason), 1);

    EXPECT_EQ(file->fileResourceName(), resource);
    const pf::PlistValue::Dictionary after = document.fileDictionaryForSaving();
    for (const char* key : {"Nodes", "Connections"}) {
      // As written: the bytes may be held packed on one side and plain on the other.
      EXPECT_EQ(pf::xmlPropertyList(*after.find(key)), pf::xmlPropertyList(*before.find(key)))
          << "a refused file changed the document's " << key;
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementImage>(output(box)));
    EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementPath>(output(other)));
  }
}

// The same limits met by a file a document holds: the box names them (the SVG library's in Image
// mode, the path reader's in Paths mode) and the log says the same; the document keeps the bytes
// and saves them unchanged.
TEST_F(ImportReadsOffTheMainThreadTest, ALimitMetByADocumentsFileIsNamedOnTheBox)
{
  ElementImportNode* box = addImportNode();
  import(box, freshSvg(), "copies.svg");
  const std::string boxId = box->nodeId();
  for (const auto& [mode, reason] :
       {std::pair<long long, std::string>{ElementImportNode::kImageMode,
                                          "Could not import graphics data 'copies.svg': this SVG refers to itself "
                                          "more than 200,000 times"},
        std::pair<long long, std::string>{ElementImportNode::kPathsMode,
                                          "The outline of 'copies.svg' is not complete: this SVG refers to its own "
                                          "elements (<use>) more than 20,000 times; the further copies are left out"}}) {
    SCOPED_TRACE(mode);
    step([&] { box->importModeParameter()->setIndex(mode); });
    regenerate();
    // Bytes of their own each time: what was read of bytes before is remembered, not read again.
    static int reads = 0;
    const std::vector<std::uint8_t> copies =
        testsupport::bytesOf(svgOfAMillionCopies() + "<!-- " + std::to_string(++reads) + " -->");
    pf::PlistValue::Dictionary file = document.fileDictionaryForSaving();
    setFileData(file, copies, boxId);
    log.clear();
    MVDocument opened;
    opened.loadFromFileDictionary(file);
    ElementImportNode* openedBox = importNodeOf(opened);
    ASSERT_NE(openedBox, nullptr);
    runLoop.advance(MVNodeController::kRegenerationDelay);
    finishReading();
    runLoop.advance(MVNodeController::kRegenerationDelay);
    EXPECT_FALSE(openedBox->importFileParameter()->isWorkInProgress());
    openedBox->checkWarnings();
    EXPECT_EQ(openedBox->warningMessages(), std::vector<std::string>{reason});
    const std::string limit = reason.substr(reason.find(": ") + 2);
    EXPECT_GE(log.countContaining("Warning, graphics data 'copies.svg' not read in full: " + limit), 1);
    const pf::PlistValue::Dictionary resaved = opened.fileDictionaryForSaving();
    bool bytesKept = false;
    for (const pf::PlistValue& record : *resaved.find("Nodes")->asArray()) {
      for (const pf::PlistValue& parameter : *record.find("Parameters")->asArray()) {
        if (parameter.find("Parameter name")->stringOr() == "Import file" && parameter.find("File Data") != nullptr &&
            *parameter.find("File Data")->dataBytes() == copies) {
          bytesKept = true;
        }
      }
    }
    EXPECT_TRUE(bytesKept) << "the file's bytes were lost";
  }
}

// A picture whose file is tiny but holds a huge bitmap is read reduced: the box shows it at its
// size in points, and says in words that it was not read whole.
TEST_F(ImportReadsOffTheMainThreadTest, APictureReadReducedIsNamedOnTheBox)
{
  const struct {
    const char* name;
    std::vector<std::uint8_t> bomb;
  } cases[] = {
      {"bomb.png", testsupport::flatPngBomb(6400, 6400, 600)},
      {"bomb.tiff", testsupport::flatTiffBomb(6400, 6400, 600)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ElementImportNode* node = addImportNode();
    step([&] { (void)node->setGraphicsData(c.bomb, c.name, c.name, false); });
    step([&] { node->importModeParameter()->setIndex(ElementImportNode::kImageMode); });
    finishReading();
    node->checkWarnings();
    finishReading();
    node->checkWarnings();
    const std::string note = "the picture was read at half of its size a side: its 6,400 x 6,400 pixels are more "
                             "than a file of " + pf::codec::fileSizeText(c.bomb.size()) + " can hold in use";
    EXPECT_EQ(node->warningMessages(),
              std::vector<std::string>{"Graphics data '" + std::string(c.name) + "' was not read in full: " + note});
    const auto& facts = node->importFileParameter()->imageFacts();
    ASSERT_TRUE(facts);
    EXPECT_DOUBLE_EQ(facts->size.width, 6400 * 72.0 / 600.0);
    EXPECT_DOUBLE_EQ(facts->size.height, 6400 * 72.0 / 600.0);
  }
}

// The pictures of every box share one total of pixels held. A document of many small files that
// each decode to a large picture holds no more than it, whichever box is read first: each box
// shows its picture, those read once the total is spent read reduced with a warning that says
// why. Two boxes of the same file share one picture, counted once; a document closed gives its
// pixels back.
TEST_F(ImportReadsOffTheMainThreadTest, ThePicturesOfEveryBoxShareOneTotalOfPixelsHeld)
{
  constexpr int kBoxes = 6;
  constexpr std::int64_t kTotal = 10'000'000;  // two and a half of the pictures
  std::vector<std::string> boxIds;
  for (int i = 0; i <= kBoxes; ++i) {
    ElementImportNode* box = addImportNode();
    import(box, pngBytes(8, 4), "bomb-" + std::to_string(i) + ".png");
    boxIds.push_back(box->nodeId());
  }
  finishReading();
  pf::PlistValue::Dictionary file = document.fileDictionaryForSaving();
  // Files of a few hundred bytes, each a picture of some 4 million pixels of its own; the last box
  // holds the first box's file again.
  std::vector<std::vector<std::uint8_t>> bombs;
  for (int i = 0; i < kBoxes; ++i) {
    bombs.push_back(testsupport::flatPngBomb(2000 + i, 2000));
    setFileData(file, bombs.back(), boxIds[i]);
  }
  setFileData(file, bombs.front(), boxIds.back());

  const std::int64_t heldBefore = MVParameterFile::heldPicturePixels();
  const std::size_t liveBefore = pf::Bitmap::liveBytes();
  struct Total {
    explicit Total(std::int64_t pixels) { MVParameterFile::setHeldPicturePixelTotal(pixels); }
    ~Total() { MVParameterFile::setHeldPicturePixelTotal(pf::limits::kHeldPicturePixels); }
  } const total(heldBefore + kTotal);
  {
    MVDocument opened;
    opened.loadFromFileDictionary(file);
    std::vector<ElementImportNode*> boxes;
    for (const std::string& id : boxIds) {
      for (const auto& node : opened.nodeController().nodeArray()) {
        if (auto* import = dynamic_cast<ElementImportNode*>(node.get()); import && import->nodeId() == id) {
          boxes.push_back(import);
        }
      }
    }
    ASSERT_EQ(boxes.size(), static_cast<std::size_t>(kBoxes + 1));
    ASSERT_TRUE(finishReadingAll(boxes));

    const std::int64_t held = MVParameterFile::heldPicturePixels() - heldBefore;
    EXPECT_LE(held, kTotal);
    EXPECT_LE(pf::Bitmap::liveBytes() - liveBefore, static_cast<std::size_t>(kTotal) * 4 + 1'000'000)
        << "bytes of bitmaps held, for " << held << " pixels counted";
    std::int64_t pictures = 0;
    int reduced = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      ElementImportNode* box = boxes[i];
      const std::string name = *box->importFileParameter()->fileDisplayName();
      SCOPED_TRACE(name);
      const std::optional<MVParameterFile::ImageFacts> facts = box->importFileParameter()->imageFacts();
      ASSERT_TRUE(facts) << "the box shows no picture";
      EXPECT_GE(facts->pixelsWide, 1);
      // Read whole or reduced, a picture keeps its size (to within the part of one pixel read that
      // its last block lacks).
      const int file = static_cast<int>(i) % kBoxes;
      EXPECT_GE(facts->size.width, 2000.0 + file - 1e-9);
      EXPECT_LT(facts->size.width, 2000.0 + file + facts->size.width / static_cast<double>(facts->pixelsWide));
      if (i < kBoxes) {
        pictures += static_cast<std::int64_t>(facts->pixelsWide) * facts->pixelsHigh;
      }
      box->checkWarnings();
      if (facts->pixelsWide * facts->pixelsHigh < 2000L * 2000L) {
        ++reduced;
        ASSERT_EQ(box->warningMessages().size(), 1u);
        const std::string& warning = box->warningMessages().front();
        EXPECT_TRUE(warning.starts_with("Graphics data '" + name + "' was not read in full: the picture was read at "))
            << warning;
        EXPECT_TRUE(warning.ends_with("pixels are more than what is left of the pixels the open documents' pictures "
                                      "may hold at once"))
            << warning;
      } else {
        EXPECT_TRUE(box->warningMessages().empty());
      }
    }
    EXPECT_GE(reduced, kBoxes - 2);  // three whole pictures are more than the total
    EXPECT_EQ(held, pictures) << "the two boxes of one file count its picture once";
  }
  MVParameterFile::waitForBackgroundReading();
  runLoop.runPending();
  EXPECT_EQ(MVParameterFile::heldPicturePixels(), heldBefore);
  EXPECT_LE(pf::Bitmap::liveBytes(), liveBefore + 1'000'000);
}

// Pictures far larger than their files hold what their files do not account for only from a small
// allowance they share. A document of many small files of large pictures holds little more than
// it: one of them whole, the next read reduced to what is left of it (the last to what their files
// account for), each with a warning that says why. Honest pictures (photos, a few bytes of file
// a pixel) do not draw on it: read after those, in another document, they still fit whole in the
// total of the pictures held, which the others left them. Both documents closed give every pixel
// back.
TEST_F(ImportReadsOffTheMainThreadTest, PicturesFarLargerThanTheirFilesShareASmallAllowance)
{
  constexpr int kBoxes = 10;
  constexpr int kPhotoSide = 200;  // 40,000 pixels in some 120 KB
  constexpr std::int64_t kAllowance = 5'000'000;  // one of the pictures of 4.2 million pixels
  std::vector<std::string> boxIds;
  for (int i = 0; i < kBoxes; ++i) {
    ElementImportNode* box = addImportNode();
    import(box, pngBytes(8, 4), "picture-" + std::to_string(i) + ".png");
    boxIds.push_back(box->nodeId());
  }
  finishReading();
  pf::PlistValue::Dictionary withBombs = document.fileDictionaryForSaving();
  pf::PlistValue::Dictionary withPhotos = withBombs;
  std::int64_t accounted = 0;  // what the bombs' files account for
  for (int i = 0; i < kBoxes; ++i) {
    const std::vector<std::uint8_t> bomb = testsupport::flatPngBomb(2100 + i, 2000);
    accounted += static_cast<std::int64_t>(bomb.size()) * pf::limits::kPixelsPerFileByte;
    setFileData(withBombs, bomb, boxIds[i]);
    setFileData(withPhotos, testsupport::noisePng(kPhotoSide, static_cast<std::uint32_t>(i)), boxIds[i]);
  }
  constexpr std::int64_t kPhotos = std::int64_t{kBoxes} * kPhotoSide * kPhotoSide;

  const std::int64_t heldBefore = MVParameterFile::heldPicturePixels();
  const std::int64_t outsizedBefore = MVParameterFile::heldOutsizedPicturePixels();
  struct Limits {
    Limits(std::int64_t total, std::int64_t allowance)
    {
      MVParameterFile::setHeldPicturePixelTotal(total);
      MVParameterFile::setOutsizedPicturePixelAllowance(allowance);
    }
    ~Limits()
    {
      MVParameterFile::setHeldPicturePixelTotal(pf::limits::kHeldPicturePixels);
      MVParameterFile::setOutsizedPicturePixelAllowance(pf::limits::kOutsizedPicturePixels);
    }
  } const limits(heldBefore + kPhotos + kAllowance + accounted, outsizedBefore + kAllowance);
  // The document opened, each of its boxes read.
  const auto openAndRead = [&](MVDocument& opened, const pf::PlistValue::Dictionary& file) {
    opened.loadFromFileDictionary(file);
    std::vector<ElementImportNode*> boxes;
    for (const auto& node : opened.nodeController().nodeArray()) {
      if (auto* import = dynamic_cast<ElementImportNode*>(node.get())) {
        boxes.push_back(import);
      }
    }
    EXPECT_TRUE(finishReadingAll(boxes));
    return boxes;
  };
  {
    MVDocument bombs;
    const std::vector<ElementImportNode*> bombBoxes = openAndRead(bombs, withBombs);
    const std::int64_t bombsHeld = MVParameterFile::heldPicturePixels() - heldBefore;
    EXPECT_LE(MVParameterFile::heldOutsizedPicturePixels() - outsizedBefore, kAllowance);
    EXPECT_LE(bombsHeld, kAllowance + accounted);
    int whole = 0;
    int reduced = 0;
    for (ElementImportNode* box : bombBoxes) {
      const std::string name = *box->importFileParameter()->fileDisplayName();
      const std::optional<MVParameterFile::ImageFacts> facts = box->importFileParameter()->imageFacts();
      if (!box->importFileParameter()->isBitmap()) {
        continue;  // a box of the document's own
      }
      SCOPED_TRACE(name);
      ASSERT_TRUE(facts) << "the box shows no picture";
      box->checkWarnings();
      if (facts->pixelsHigh == 2000) {
        ++whole;
        EXPECT_TRUE(box->warningMessages().empty());
        continue;
      }
      ++reduced;
      EXPECT_GE(facts->pixelsWide, 1);
      ASSERT_EQ(box->warningMessages().size(), 1u);
      const std::string& warning = box->warningMessages().front();
      EXPECT_TRUE(warning.starts_with("Graphics data '" + name + "' was not read in full: the picture was read at "))
          << warning;
      EXPECT_TRUE(warning.ends_with(" x 2,000 pixels are more than what is left of the pixels that pictures far "
                                    "larger than their files may hold at once"))
          << warning;
    }
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(reduced, kBoxes - 1);

    MVDocument photos;
    const std::vector<ElementImportNode*> photoBoxes = openAndRead(photos, withPhotos);
    std::int64_t photosHeld = 0;
    for (ElementImportNode* box : photoBoxes) {
      if (!box->importFileParameter()->isBitmap()) {
        continue;
      }
      const std::optional<MVParameterFile::ImageFacts> facts = box->importFileParameter()->imageFacts();
      ASSERT_TRUE(facts);
      EXPECT_EQ(facts->pixelsWide, kPhotoSide) << "a photo read reduced";
      EXPECT_EQ(facts->pixelsHigh, kPhotoSide);
      box->checkWarnings();
      EXPECT_TRUE(box->warningMessages().empty());
      photosHeld += std::int64_t{facts->pixelsWide} * facts->pixelsHigh;
    }
    EXPECT_EQ(photosHeld, kPhotos);
    EXPECT_EQ(MVParameterFile::heldPicturePixels() - heldBefore, bombsHeld + kPhotos);
  }
  MVParameterFile::waitForBackgroundReading();
  runLoop.runPending();
  EXPECT_EQ(MVParameterFile::heldPicturePixels(), heldBefore);
  EXPECT_EQ(MVParameterFile::heldOutsizedPicturePixels(), outsizedBefore);
}

// A bitmap that a document holds is decoded once for both its picture and its outline: the
// outline is traced from the picture read already, so no second bitmap of its size is held
// while the file is read.
TEST_F(ImportReadsOffTheMainThreadTest, ABitmapIsDecodedOnceForItsPictureAndItsOutline)
{
  ElementImportNode* box = addImportNode();
  import(box, pngBytes(8, 4), "small.png");
  finishReading();
  const std::string boxId = box->nodeId();
  pf::PlistValue::Dictionary file = document.fileDictionaryForSaving();
  constexpr int kWidth = 1500;
  constexpr int kHeight = 1000;
  setFileData(file, pngBytes(kWidth, kHeight), boxId);
  MVDocument opened;
  pf::Bitmap::resetPeakLiveBytes();
  const std::size_t before = pf::Bitmap::liveBytes();
  opened.loadFromFileDictionary(file);
  runLoop.advance(MVNodeController::kRegenerationDelay);
  finishReading();
  runLoop.advance(MVNodeController::kRegenerationDelay);
  ASSERT_NE(importNodeOf(opened), nullptr);
  ASSERT_TRUE(importNodeOf(opened)->importFileParameter()->imageFacts());
  const std::size_t picture = std::size_t{kWidth} * kHeight * 4;
  EXPECT_LT(pf::Bitmap::peakLiveBytes() - before, picture * 3 / 2)
      << "peak " << pf::Bitmap::peakLiveBytes() - before << " bytes for a picture of " << picture;

  // So is a file chosen for a box in Paths mode.
  ElementImportNode* paths = addImportNode();
  step([&] { paths->importModeParameter()->setIndex(ElementImportNode::kPathsMode); });
  finishReading();
  pf::Bitmap::resetPeakLiveBytes();
  const std::size_t beforeChoice = pf::Bitmap::liveBytes();
  bool taken = false;
  paths->importFileParameter()->loadNewGraphicDataInBackground(
      std::make_shared<const MVParameterFile::Data>(pngBytes(kWidth, kHeight + 1)), "chosen.png",
      [&](bool result) { taken = result; });
  finishReading();
  EXPECT_TRUE(taken);
  EXPECT_LT(pf::Bitmap::peakLiveBytes() - beforeChoice, picture * 3 / 2)
      << "peak " << pf::Bitmap::peakLiveBytes() - beforeChoice << " bytes for a picture of " << picture;
}

// An SVG whose numbers all overflow has nothing to draw: Image mode says so on the box, as Paths
// mode does.
TEST_F(ImportReadsOffTheMainThreadTest, AnSvgOfOverflowingNumbersWarnsInImageMode)
{
  ElementImportNode* node = addImportNode();
  step([&] { (void)node->setGraphicsData(testsupport::bytesOf(fixtureText("overflow.svg")), "numbers.svg",
                                         "numbers.svg", false); });
  step([&] { node->importModeParameter()->setIndex(ElementImportNode::kImageMode); });
  finishReading();
  node->checkWarnings();  // has the thumbnail that tells drawn
  finishReading();
  node->checkWarnings();
  EXPECT_EQ(node->warningMessages(),
            std::vector<std::string>{
                "Could not import graphics data 'numbers.svg', it draws nothing (its numbers may be too large to draw)"});

  // A picture that draws gives no warning.
  import(node, freshSvg(), "drawn.svg");
  finishReading();
  node->checkWarnings();
  finishReading();
  node->checkWarnings();
  EXPECT_TRUE(node->warningMessages().empty());
}

// A small SVG whose masks fan out into thousands of page-size groups. Chosen, it is refused with
// the reason, and the box keeps its file. Held by a document, Image mode says why on the box and
// in the log, and Paths mode reads its outline (the outline leaves masks out).
TEST_F(ImportReadsOffTheMainThreadTest, AnSvgOfMasksFanningOutIsRefusedInImageModeWithItsReason)
{
  ElementImportNode* node = addImportNode();
  MVParameterFile* file = node->importFileParameter();
  const std::vector<std::uint8_t> masks = testsupport::bytesOf(hostile::maskFanOut(13));
  const std::string reason = "this SVG's masks, clip paths, patterns and translucent groups would take more than 40,000,000 pixels to draw";
  bool taken = true;
  step([&] { taken = node->setGraphicsData(masks, "masks.svg", "masks.svg", false); });
  EXPECT_FALSE(taken);
  EXPECT_EQ(file->refusalReason(), reason);
  EXPECT_EQ(file->fileDisplayName(), "Squiggle.svg");

  log.clear();
  step([&] {
    file->setFileDisplayName(std::string("masks.svg"));
    file->setFileData(std::make_shared<const MVParameterFile::Data>(masks));
  });
  finishReading();
  EXPECT_TRUE(std::dynamic_pointer_cast<const MVElementPath>(output(node)));
  step([&] { node->importModeParameter()->setIndex(ElementImportNode::kImageMode); });
  finishReading();
  node->checkWarnings();
  finishReading();
  node->checkWarnings();
  EXPECT_EQ(node->warningMessages(),
            std::vector<std::string>{"Could not import graphics data 'masks.svg': " + reason});
  EXPECT_EQ(log.countContaining("Error, ODSVG stopped reading: " + reason), 1) << "read once, remembered after";
}

TEST(NodeResourcesTest, SquiggleIsOurVectorArtwork)
{
  const auto squiggle = NodeResources::resourceNamed("Squiggle.svg");
  ASSERT_TRUE(squiggle.has_value());
  EXPECT_NE(squiggle->find("</svg>"), std::string_view::npos);
  EXPECT_FALSE(NodeResources::resourceNamed("Missing.svg").has_value());
}

}  // namespace

// The import box in each of its modes: what it draws of a file and where, what it keeps through
// mode switches, edits and undo, what it refuses and warns of, and its saved records.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Nodes/Elements/ElementImportTestSupport.h"

namespace {

using namespace importtest;


using rendertest::kBlack;
using rendertest::kBlue;
using rendertest::kRed;
using rendertest::pixelNear;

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

TEST(NodeResourcesTest, SquiggleIsOurVectorArtwork)
{
  const auto squiggle = NodeResources::resourceNamed("Squiggle.svg");
  ASSERT_TRUE(squiggle.has_value());
  EXPECT_NE(squiggle->find("</svg>"), std::string_view::npos);
  EXPECT_FALSE(NodeResources::resourceNamed("Missing.svg").has_value());
}

}  // namespace

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/DocumentFileTestSupport.h"
#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Document/MVArtworkRenderer.h"
#include "MorvNode/Document/MVDocumentFileReader.h"
#include "MorvNode/Document/MVExportSettings.h"
#include "MorvNode/Document/MVImageExport.h"
#include "MorvNode/Document/MVPasteboard.h"
#include "MorvNode/Document/MVUserNotificationCenter.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/Base64.h"
#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Platform/PdfDocument.h"
#include "Platform/PropertyList.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"
#include "Shared/SVG/SvgMaskFixtures.h"
#include "Support/BombFixtures.h"
#include "Support/ExifFixtures.h"
#include "Support/OutsideSvgRenderer.h"
#include "Support/StrictXml.h"
#include "Support/WorkGate.h"

namespace {

using Dictionary = pf::PlistValue::Dictionary;

class RecordingPasteboard : public MVPasteboard {
public:
  RecordingPasteboard() { MVPasteboard::setGeneral(this); }
  ~RecordingPasteboard() override { MVPasteboard::setGeneral(nullptr); }
  bool setContents(const std::vector<Item>& newItems) override
  {
    items = newItems;
    return true;
  }
  std::vector<Item> items;
};

class RecordingNotifications : public MVUserNotificationCenter {
public:
  RecordingNotifications() { MVUserNotificationCenter::setDefaultCenter(this); }
  ~RecordingNotifications() override { MVUserNotificationCenter::setDefaultCenter(nullptr); }
  void deliverNotification(const Notification& notification) override { delivered.push_back(notification); }
  std::vector<Notification> delivered;
};

class ZoomedWindow : public FakeDocumentWindow {
public:
  double previewDisplayScale() const override { return zoom; }
  double zoom = 2.0;
};

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path)
{
  std::ifstream stream(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// A 100 x 50 artboard without background, its left half an opaque red square, its right half
// empty (transparent).
class DocumentExport : public DocumentFileTest {
protected:
  DocumentExport() : document(newDocument())
  {
    document->initExportParametes();
    MVNodeController& controller = document->nodeController();
    auto* artboard = dynamic_cast<ArtboardNode*>(controller.addNodeOfClass("ArtboardNode", {400, 100}, false));
    MVNode* square = controller.addNodeOfClass("ElementShapeNode", {100, 100}, false);
    artboard->sizeParameter()->setValueX(100.0, 50.0);
    artboard->colorParameterNamed("Background Color")->setEnabled(false);
    square->indexParameterNamed("Type")->setIndex(1);
    square->value2DParameterNamed("Size")->setValueX(50.0, 50.0);
    square->value2DParameterNamed("Position")->setValueX(25.0, 25.0);
    square->colorParameterNamed("Fill Color")->setColor(pf::Color::rgb(1, 0, 0));
    square->colorParameterNamed("Stroke Color")->setEnabled(false);
    controller.addConnectionFromSocket(square->graphicsParameterNamed("Graphics")->outputSocket(),
                                       artboard->layers().front()->inputSocket());
    regenerate();
    document->exportPanelOpened();
  }

  // An import box on the canvas, its graphics not yet fed anywhere (nullptr if it cannot be made).
  ElementImportNode* addImportBox()
  {
    return dynamic_cast<ElementImportNode*>(
        document->nodeController().addNodeOfClass("ElementImportNode", {100, 300}, false));
  }
  // The fixture's artboard: the document's first node.
  ArtboardNode* fixtureArtboard()
  {
    return dynamic_cast<ArtboardNode*>(document->nodeController().nodeArray().front().get());
  }
  // Feeds `node`'s graphics into the artboard's layer, above what feeds it already.
  void feedArtboard(ArtboardNode& artboard, ElementNode& node)
  {
    document->nodeController().addConnectionFromSocket(node.graphicsParameter()->outputSocket(),
                                                       artboard.layers().front()->inputSocket());
  }
  // An import box showing the SVG `text` (a file named `name`) as an image at `position`, sized
  // `size` when given (artboard units), its graphics fed into the fixture's artboard; nullptr if
  // the box cannot be made or the file is refused.
  ElementImportNode* placeSvgImage(const std::string& text, const std::string& name, pf::Point position,
                                   std::optional<pf::Size> size = std::nullopt)
  {
    ElementImportNode* node = addImportBox();
    ArtboardNode* artboard = fixtureArtboard();
    if (node == nullptr || artboard == nullptr ||
        !node->setGraphicsData(std::vector<std::uint8_t>(text.begin(), text.end()), name, name, false)) {
      return nullptr;
    }
    node->importModeParameter()->setIndex(ElementImportNode::kImageMode);
    if (size) {
      node->sizeParameter()->setValueX(size->width, size->height);
    }
    node->positionParameter()->setValueX(position.x, position.y);
    feedArtboard(*artboard, *node);
    return node;
  }
  // Regenerates the document now, as its timer would after a change.
  void regenerate()
  {
    document->nodeController().scheduleRegenerationForced();
    runLoop.advance(MVNodeController::kRegenerationDelay);
  }

  // The panel set to the format, confirmed with the file name in the test's folder.
  bool exportAs(const std::string& format, const std::string& name)
  {
    const auto& formats = MVExportSettings::fileFormats();
    const auto index = std::find(formats.begin(), formats.end(), format) - formats.begin();
    document->exportPanelControlChanged(MVExportPanelControl::FormatMenu, static_cast<double>(index));
    return document->exportPanelConfirmed(pathFor(name));
  }

  RecordingNotifications notifications;
  std::unique_ptr<MVDocument> document;
};

// The file of each format reads back, with an independent reader, at the size the settings say:
// 300 x 150 pixels for the bitmaps and SVG, 100 x 50 millimetres for PDF and EPS.
TEST_F(DocumentExport, EachFormatReadsBackAtTheSizeOfTheSettings)
{
  document->exportPanelControlChanged(MVExportPanelControl::SizeXField, 300.0);
  for (const std::string format : {"png", "tiff", "jpg", "gif"}) {
    SCOPED_TRACE(format);
    ASSERT_TRUE(exportAs(format, "art." + format));
    const std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(fileBytes(pathFor("art." + format)));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->bitmap.width(), 300);
    EXPECT_EQ(decoded->bitmap.height(), 150);
    const pf::Bitmap::Rgba8 left = decoded->bitmap.pixel(75, 75);
    EXPECT_GT(left.red, 240);
    EXPECT_LT(left.green, 15);
    EXPECT_EQ(left.alpha, 255);
  }

  // The empty half: transparent where the format can say so, else the format's background.
  const auto rightPixel = [&](const std::string& name) {
    return pf::decodeBitmap(fileBytes(pathFor(name)))->bitmap.pixel(225, 75);
  };
  EXPECT_EQ(rightPixel("art.png").alpha, 0);
  EXPECT_EQ(rightPixel("art.tiff").alpha, 0);
  const pf::Bitmap::Rgba8 grey = rightPixel("art.jpg");
  EXPECT_NEAR(grey.red, 102, 3);
  EXPECT_NEAR(grey.blue, 102, 3);
  EXPECT_EQ(rightPixel("art.gif"), (pf::Bitmap::Rgba8{255, 255, 255, 255}));

  const double millimetre = MVExportSettings::kVectorSizeScaleFactor;
  document->exportPanelControlChanged(MVExportPanelControl::SizeXField, 100.0);
  ASSERT_TRUE(exportAs("pdf", "art.pdf"));
  const std::shared_ptr<const pf::PdfDocument> pdf = pf::PdfDocument::fromData(fileBytes(pathFor("art.pdf")));
  ASSERT_NE(pdf, nullptr);
  EXPECT_NEAR(pdf->pageSize(0)->width, 100 * millimetre, 0.01);
  EXPECT_NEAR(pdf->pageSize(0)->height, 50 * millimetre, 0.01);

  ASSERT_TRUE(exportAs("eps", "art.eps"));
  const std::optional<pf::Image> eps = pf::Image::fromEps(fileBytes(pathFor("art.eps")));
  ASSERT_TRUE(eps.has_value());
  EXPECT_NEAR(eps->size().width, 100 * millimetre, 1.0);
  EXPECT_NEAR(eps->size().height, 50 * millimetre, 1.0);

  // Points instead of millimetres leave the scale alone.
  document->exportPanelControlChanged(MVExportPanelControl::SizeUnitMenu, 1.0);
  ASSERT_TRUE(exportAs("pdf", "points.pdf"));
  EXPECT_NEAR(pf::PdfDocument::fromData(fileBytes(pathFor("points.pdf")))->pageSize(0)->width, 100.0, 0.01);

  document->exportPanelControlChanged(MVExportPanelControl::SizeXField, 300.0);
  ASSERT_TRUE(exportAs("svg", "art.svg"));
  const std::string svg = fileText(pathFor("art.svg"));
  EXPECT_EQ(testsupport::xmlWellFormednessError(svg), "");
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string(svg.c_str()));
  const pugi::xml_node root = xml.child("svg");
  EXPECT_STREQ(root.attribute("width").value(), "300px");
  EXPECT_STREQ(root.attribute("height").value(), "150px");
  EXPECT_STREQ(root.attribute("viewBox").value(), "0 0 300 150");
  EXPECT_NE(svg.find("<!-- Generator: Morvalis "), std::string::npos);
  // The square is drawn at the export's scale: 150 user units wide.
  EXPECT_NE(svg.find("150"), std::string::npos);

  EXPECT_EQ(notifications.delivered.size(), 8u);
  EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(DocumentExport, TheGifMatteFillsTransparentPixels)
{
  document->exportPanelControlChanged(MVExportPanelControl::FormatMenu, 6.0);
  document->exportPanelControlChanged(MVExportPanelControl::MatteColorWell, 0.0, pf::Color::rgb(0, 0, 1));
  ASSERT_TRUE(document->exportPanelConfirmed(pathFor("matte.gif")));
  const std::optional<pf::DecodedBitmap> decoded = pf::decodeGif(fileBytes(pathFor("matte.gif")));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->bitmap.pixel(80, 25), (pf::Bitmap::Rgba8{0, 0, 255, 255}));
}

TEST_F(DocumentExport, ASuccessfulExportIsAnnouncedWithItsPath)
{
  ASSERT_TRUE(exportAs("png", "announced.png"));
  ASSERT_EQ(notifications.delivered.size(), 1u);
  const MVUserNotificationCenter::Notification& notification = notifications.delivered[0];
  EXPECT_EQ(notification.title, "File export complete");
  EXPECT_EQ(notification.informativeText, "Exported file: announced.png");
  EXPECT_EQ(notification.userInfo, (Dictionary{{"Path", pathFor("announced.png").string()}}));

  // Export again writes the same file once more, without the panel.
  std::filesystem::remove(pathFor("announced.png"));
  EXPECT_TRUE(document->exportAgain());
  EXPECT_TRUE(std::filesystem::exists(pathFor("announced.png")));
}

class RecordingEnd : public MVAnimationExportProgress {
public:
  void animationExportProgress(const std::string&, const std::string&, std::optional<double>) override {}
  void animationExportFinished(Outcome result) override { outcome = result; }
  std::optional<Outcome> outcome;
};

// The export the window runs: the file is drawn and written on a thread of its own, so start()
// returns while the picture is being drawn, and the end comes back through the run loop: written
// and announced, or, cancelled while it was drawn, nothing written (an earlier file keeps its
// bytes, no temporary file stays) and nothing announced. Each format that draws pixels or pages.
TEST_F(DocumentExport, TheWindowsExportRunsOffTheMainThreadAndCancelLeavesNothing)
{
  using Outcome = MVAnimationExportProgress::Outcome;
  for (const std::string format : {"png", "gif", "tiff", "pdf"}) {
    for (const bool cancelled : {false, true}) {
      SCOPED_TRACE(format + (cancelled ? " cancelled" : ""));
      const std::filesystem::path target = pathFor("background." + format);
      writeText(target, "earlier");
      notifications.delivered.clear();
      const auto& formats = MVExportSettings::fileFormats();
      document->exportPanelControlChanged(
          MVExportPanelControl::FormatMenu,
          static_cast<double>(std::find(formats.begin(), formats.end(), format) - formats.begin()));
      document->takeExportPanelChoice(target);
      auto gate = std::make_shared<testsupport::WorkGate>();
      const testsupport::WorkGate::OpenOnExit openOnExit(gate);
      auto imageExport = std::make_unique<MVImageExport>(*document);
      imageExport->setWorkObserver([gate] { gate->arrive(); });
      RecordingEnd end;
      ASSERT_TRUE(imageExport->start(*document->exportPath(), &end));
      gate->waitForArrivals(1);
      EXPECT_FALSE(gate->arrivedOnOwnerThread()) << "drawn on the main thread";
      EXPECT_TRUE(imageExport->isRunning());
      EXPECT_EQ(fileText(target), "earlier");
      if (cancelled) {
        // The end comes while the thread is still held: the window does not wait for it.
        imageExport->cancel();
      } else {
        gate->open();
      }
      while (imageExport->isRunning()) {
        runLoop.waitUntilPosted();
        runLoop.runPending();
      }
      gate->open();
      imageExport.reset();  // waits for the thread, which writes nothing after a cancel
      EXPECT_EQ(end.outcome, cancelled ? Outcome::Cancelled : Outcome::Written);
      EXPECT_EQ(notifications.delivered.size(), cancelled ? 0u : 1u);
      if (cancelled) {
        EXPECT_EQ(fileText(target), "earlier");
      } else if (format == "pdf") {
        EXPECT_EQ(pf::sniffImageFormat(fileBytes(target)), pf::ImageFormat::Pdf);
      } else {
        const std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(fileBytes(target));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->bitmap.width(), 100);
      }
      for (const auto& entry : std::filesystem::directory_iterator(pathFor(""))) {
        EXPECT_EQ(entry.path().filename().string().find("morvalis-tmp"), std::string::npos) << entry.path();
      }
    }
  }
}

// The SVG export's text is made on the export's thread too, not before it starts: a large
// embedded file costs the window nothing. While the thread is held, nothing of the text has been
// made (the embedded file's warning is not logged yet); once it runs, the file is written with
// that file as a picture.
TEST_F(DocumentExport, TheWindowsSvgExportMakesItsTextOffTheMainThread)
{
  using Outcome = MVAnimationExportProgress::Outcome;
  // An entity the file never declares: its text cannot be embedded, its picture can.
  const std::string svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">)~"
                          R"~(<desc>&undeclared;</desc><circle cx="10" cy="10" r="9" fill="#00f"/></svg>)~";
  ASSERT_NE(placeSvgImage(svg, "dot.svg", {75.0, 25.0}), nullptr);
  regenerate();

  const auto& formats = MVExportSettings::fileFormats();
  document->exportPanelControlChanged(
      MVExportPanelControl::FormatMenu,
      static_cast<double>(std::find(formats.begin(), formats.end(), "svg") - formats.begin()));
  document->takeExportPanelChoice(pathFor("dot.svg"));
  auto gate = std::make_shared<testsupport::WorkGate>();
  const testsupport::WorkGate::OpenOnExit openOnExit(gate);
  MVImageExport imageExport(*document);
  imageExport.setWorkObserver([gate] { gate->arrive(); });
  RecordingEnd end;
  ASSERT_TRUE(imageExport.start(*document->exportPath(), &end));
  gate->waitForArrivals(1);
  EXPECT_FALSE(gate->arrivedOnOwnerThread());
  const std::string warning = "Warning, svgSymbolDefinitionsString could not write stored SVG";
  EXPECT_EQ(log.countContaining(warning), 0) << "the text was made before the export's thread ran";
  gate->open();
  while (imageExport.isRunning()) {
    runLoop.waitUntilPosted();
    runLoop.runPending();
  }
  EXPECT_EQ(end.outcome, Outcome::Written);
  EXPECT_EQ(log.countContaining(warning), 1);
  const std::string written = fileText(pathFor("dot.svg"));
  EXPECT_EQ(testsupport::xmlWellFormednessError(written), "");
  EXPECT_NE(written.find("data:image/png;base64,"), std::string::npos);
}

// A failed write keeps the file that was there, says why, and announces nothing.
TEST_F(DocumentExport, AFailedExportKeepsTheEarlierFileAndTellsWhy)
{
  ASSERT_TRUE(exportAs("png", "kept.png"));
  const std::vector<std::uint8_t> earlier = fileBytes(pathFor("kept.png"));
  notifications.delivered.clear();

  // Too many pixels: refused before anything is drawn.
  document->exportPanelControlChanged(MVExportPanelControl::SizeXField, 70000.0);
  EXPECT_FALSE(document->exportAgain());
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_EQ(alerts.alerts[0].first, "Error");
  EXPECT_NE(alerts.alerts[0].second.find("Error saving PNG file! Perhaps the disk is full? Path:" +
                                         pathFor("kept.png").string() + " Error: A bitmap of 70000 x 35000 pixels "
                                                                        "is too large."),
            std::string::npos);
  EXPECT_EQ(log.count("Error saving PNG file! Path:" + pathFor("kept.png").string()), 1);
  EXPECT_EQ(fileBytes(pathFor("kept.png")), earlier);

  // A folder where the file should go, and a folder that does not exist.
  document->exportPanelControlChanged(MVExportPanelControl::SizeXField, 100.0);
  std::filesystem::create_directories(pathFor("folder.svg"));
  alerts.alerts.clear();
  EXPECT_FALSE(exportAs("svg", "folder.svg"));
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_NE(alerts.alerts[0].second.find("Error saving SVG file! Perhaps the disk is full? Path:" +
                                         pathFor("folder.svg").string() + " Error: Is a directory"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(pathFor("folder.svg")));
  alerts.alerts.clear();
  EXPECT_FALSE(exportAs("pdf", "missing/art.pdf"));
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_NE(alerts.alerts[0].second.find("Error: No such file or directory"), std::string::npos);

  EXPECT_TRUE(notifications.delivered.empty());
  // The path and the settings stay for the next attempt.
  EXPECT_EQ(document->exportPath(), pathFor("missing/art.pdf"));
}

TEST_F(DocumentExport, TheProposedNameAndTheBaseFilenameFollowTheChosenName)
{
  EXPECT_EQ(document->proposedExportFileName(), "Untitled.pdf");
  EXPECT_FALSE(document->exportAgain());  // no export path yet

  ASSERT_TRUE(exportAs("png", "Pattern.png"));
  EXPECT_EQ(*document->exportSettings()->find("Base Filename"), pf::PlistValue("Pattern"));
  EXPECT_EQ(document->proposedExportFileName(), "Pattern.png");

  // Saved as "Tiles.mvdx" with the name it was exported under, which a reopened document keeps;
  // exporting under the document's own name drops "Base Filename".
  ASSERT_TRUE(document->writeToURL(pathFor("Tiles.mvdx")));
  std::optional<Dictionary> saved = MVDocumentFileReader::readFileDictionary(pathFor("Tiles.mvdx"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved->find("Export Settings")->asDictionary()->find("Base Filename"), pf::PlistValue("Pattern"));
  ASSERT_TRUE(exportAs("png", "Tiles.png"));
  EXPECT_FALSE(document->exportSettings()->contains("Base Filename"));
  EXPECT_EQ(document->proposedExportFileName(), "Tiles.png");
}

// Exporting, copying the artwork and the export panel's settings change no document: none of
// them marks it changed or leaves an undo step, yet the settings they leave are saved with the
// document's next save.
TEST_F(DocumentExport, ExportsAndCopiesLeaveTheDocumentUnchanged)
{
  RecordingPasteboard pasteboard;
  runLoop.advance(0.0);  // the set-up's own steps are closed
  document->undoManager()->removeAllActions();
  const unsigned long long content = document->undoManager()->contentState();
  const std::vector<std::pair<std::string, std::function<void()>>> actions = {
      {"open the panel", [&] { document->exportPanelOpened(); }},
      {"show the panel", [&] { (void)document->exportPanelUpdateInterface(); }},
      {"change the format", [&] { document->exportPanelControlChanged(MVExportPanelControl::FormatMenu, 5.0); }},
      {"change the size", [&] { document->exportPanelControlChanged(MVExportPanelControl::SizeXField, 300.0); }},
      {"leave the size as it is",
       [&] { document->exportPanelControlChanged(MVExportPanelControl::SizeXField, 300.0); }},
      {"change the units", [&] { document->exportPanelControlChanged(MVExportPanelControl::SizeUnitMenu, 1.0); }},
      {"scale to display", [&] { document->exportPanelControlChanged(MVExportPanelControl::ScaleToDisplayButton, 1.0); }},
      {"matte", [&] { document->exportPanelControlChanged(MVExportPanelControl::MatteButton, 0.0); }},
      {"matte colour",
       [&] { document->exportPanelControlChanged(MVExportPanelControl::MatteColorWell, 0.0, pf::Color::rgb(0, 0, 1)); }},
      {"export under another name", [&] { EXPECT_TRUE(document->exportPanelConfirmed(pathFor("Other.png"))); }},
      {"export again", [&] { EXPECT_TRUE(document->exportAgain()); }},
      {"copy the vectors", [&] { EXPECT_TRUE(document->exportCopy(true)); }},
      {"copy the bitmap", [&] { EXPECT_TRUE(document->exportCopy(false)); }},
      {"close the panel", [&] { document->exportPanelClosed(); }},
  };
  for (const auto& [name, action] : actions) {
    SCOPED_TRACE(name);
    action();
    runLoop.advance(0.0);
    EXPECT_FALSE(document->isMarkedEdited());
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_EQ(document->undoManager()->contentState(), content);
  }
  ASSERT_TRUE(document->writeToURL(pathFor("Kept.mvdx")));
  std::optional<Dictionary> saved = MVDocumentFileReader::readFileDictionary(pathFor("Kept.mvdx"));
  ASSERT_TRUE(saved);
  const Dictionary& settings = *saved->find("Export Settings")->asDictionary();
  EXPECT_EQ(*settings.find("File Format"), pf::PlistValue("png"));
  EXPECT_EQ(*settings.find("Base Filename"), pf::PlistValue("Other"));
}

TEST_F(DocumentExport, SettingsRoundTripThroughTheDocument)
{
  document->exportPanelControlChanged(MVExportPanelControl::SizeXField, 400.0);
  document->exportPanelControlChanged(MVExportPanelControl::MatteColorWell, 0, pf::Color::rgb(0.25, 0.5, 0.75));
  document->exportPanelControlChanged(MVExportPanelControl::ScaleToDisplayButton, 1.0);
  ASSERT_TRUE(exportAs("jpg", "Other.jpg"));
  ASSERT_TRUE(document->writeToURL(pathFor("roundtrip.mvdx")));
  auto reopened = openDocument(pathFor("roundtrip.mvdx"));
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(pf::PlistValue(*reopened->exportSettings()), pf::PlistValue(*document->exportSettings()));
  EXPECT_EQ(DictionaryValueExtras::colorForKey(*reopened->exportSettings(), "Matte Color"),
            pf::Color::rgb(0.25, 0.5, 0.75));
  EXPECT_EQ(reopened->proposedExportFileName(), "Other.jpg");
  // The export path is the session's, not the file's.
  EXPECT_FALSE(reopened->exportPath().has_value());
}

TEST_F(DocumentExport, ThePanelShowsWhatTheFormatNeeds)
{
  struct Case {
    double formatIndex;
    bool unitMenu;
    bool eps;
    bool svg;
    bool matte;
  };
  const Case cases[] = {{0, true, false, false, false}, {1, true, true, false, false},
                        {2, false, false, true, false}, {5, false, false, false, false},
                        {6, false, false, false, true}};
  document->exportPanelControlChanged(MVExportPanelControl::SizeXField, 100.5);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.formatIndex);
    document->exportPanelControlChanged(MVExportPanelControl::FormatMenu, test.formatIndex);
    const MVExportPanelState state = document->exportPanelUpdateInterface();
    EXPECT_EQ(state.formatIndex, static_cast<int>(test.formatIndex));
    EXPECT_EQ(state.showsSizeUnitMenu, test.unitMenu);
    EXPECT_EQ(state.showsPixelLabel, !test.unitMenu);
    EXPECT_EQ(state.showsEPSWarning, test.eps);
    EXPECT_EQ(state.showsSVGWarning, test.svg);
    EXPECT_EQ(state.showsMatteControls, test.matte);
    // Pixel sizes are whole numbers, rounded up.
    EXPECT_EQ(state.sizeX, test.unitMenu ? 100.5 : 101.0);
  }
  // Matte off hides the well.
  document->exportPanelControlChanged(MVExportPanelControl::MatteButton, 0.0);
  EXPECT_FALSE(document->exportPanelUpdateInterface().showsMatteWell);
  // A menu index outside the list changes nothing.
  document->exportPanelControlChanged(MVExportPanelControl::FormatMenu, 9.0);
  EXPECT_EQ(document->exportPanelUpdateInterface().fileFormat, "gif");
}

TEST_F(DocumentExport, ScaleToDisplayExportsAtThePreviewZoom)
{
  ZoomedWindow window;
  document->setWindow(&window);
  document->exportPanelControlChanged(MVExportPanelControl::ScaleToDisplayButton, 1.0);
  const MVExportPanelState state = document->exportPanelUpdateInterface();
  EXPECT_TRUE(state.scaleToDisplay);
  EXPECT_EQ(state.sizeX, 200.0);
  EXPECT_EQ(state.sizeY, 100.0);
  ASSERT_TRUE(exportAs("png", "zoomed.png"));
  EXPECT_EQ(pf::decodePng(fileBytes(pathFor("zoomed.png")))->bitmap.width(), 200);
  // The zoom changed after the panel closed: export again follows it.
  window.zoom = 0.5;
  ASSERT_TRUE(document->exportAgain());
  EXPECT_EQ(pf::decodePng(fileBytes(pathFor("zoomed.png")))->bitmap.width(), 50);
  document->setWindow(nullptr);
}

TEST_F(DocumentExport, CopyPutsPdfOrBitmapsOnTheClipboard)
{
  RecordingPasteboard pasteboard;
  ASSERT_TRUE(document->exportCopy(true));
  ASSERT_EQ(pasteboard.items.size(), 1u);
  EXPECT_EQ(pasteboard.items[0].mimeType, "application/pdf");
  const auto pdf = pf::PdfDocument::fromData(pasteboard.items[0].data);
  ASSERT_NE(pdf, nullptr);
  // "Copy vectors size units" 0: one artboard unit becomes one millimetre.
  EXPECT_NEAR(pdf->pageSize(0)->width, 100 * MVExportSettings::kVectorSizeScaleFactor, 0.01);

  ZoomedWindow window;
  document->setWindow(&window);
  ASSERT_TRUE(document->exportCopy(false));
  ASSERT_EQ(pasteboard.items.size(), 2u);
  EXPECT_EQ(pasteboard.items[0].mimeType, "image/png");
  EXPECT_EQ(pasteboard.items[1].mimeType, "image/tiff");
  EXPECT_EQ(pf::decodePng(pasteboard.items[0].data)->bitmap.width(), 200);
  EXPECT_EQ(pf::decodeTiff(pasteboard.items[1].data)->bitmap.height(), 100);
  document->setWindow(nullptr);
  EXPECT_TRUE(alerts.alerts.empty());
}

// An SVG imported as an image is drawn from its own layers into the PDF: as vectors, never as
// a picture of pixels, and where the preview shows it (over the empty right half).
TEST_F(DocumentExport, AnImportedSvgInImageModeCopiesAsVectors)
{
  const std::string svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">)~"
                          R"~(<circle cx="10" cy="10" r="9" fill="#0000ff"/></svg>)~";
  ASSERT_NE(placeSvgImage(svg, "dot.svg", {75.0, 25.0}, pf::Size(40.0, 40.0)), nullptr);
  regenerate();

  RecordingPasteboard pasteboard;
  ASSERT_TRUE(document->exportCopy(true));
  ASSERT_EQ(pasteboard.items.size(), 1u);
  const std::vector<std::uint8_t>& bytes = pasteboard.items[0].data;
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("/Subtype /Image"), std::string::npos) << "the artwork became pixels";
  const std::optional<pf::Image> page = pf::Image::fromPdf(bytes);
  ASSERT_TRUE(page);
  const std::optional<pf::Bitmap> shown = page->renderedBitmap(100.0 / page->size().width);
  ASSERT_TRUE(shown);
  const pf::Bitmap::Rgba8 centre = shown->pixel(75, 25);
  EXPECT_GT(centre.blue, 200);
  EXPECT_LT(centre.red, 50);
  EXPECT_GT(centre.alpha, 200);
  EXPECT_LT(shown->pixel(95, 5).alpha, 50);  // outside the circle
}

// An imported SVG is embedded in the SVG export as a symbol. What it refers to inside itself
// (gradients, a clip path, a used path, a class styled by its style sheet) must resolve in any
// reader, with no id clashing with another embedded copy of the same file: an outside renderer
// draws the exported file as our PNG export draws the document.
TEST_F(DocumentExport, EmbeddedSvgFilesDrawInAnotherReaderAsInThePngExport)
{
  if (testsupport::rsvgConvertProgram().empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
  }
  const std::string icon =
      R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="40" height="40" )~"
      R"~(viewBox="0 0 40 40"><defs>)~"
      R"~(<linearGradient id="fill" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#0a0"/>)~"
      R"~(<stop offset="1" stop-color="#00f"/></linearGradient>)~"
      R"~(<radialGradient id="glow" gradientUnits="userSpaceOnUse" cx="30" cy="10" r="14">)~"
      R"~(<stop offset="0" stop-color="#ff0"/><stop offset="1" stop-color="#f0f"/></radialGradient>)~"
      R"~(<clipPath id="round"><circle cx="20" cy="20" r="18"/></clipPath>)~"
      R"~(<path id="plus" d="M15 5h10v10h10v10h-10v10h-10v-10h-10v-10h10z"/></defs>)~"
      R"~(<rect width="40" height="40" fill="url(#glow)" clip-path="url(#round)"/>)~"
      R"~(<use xlink:href="#plus" style="fill: url('#fill')"/></svg>)~";
  // The same file three times, twice under one name.
  const struct {
    const char* name;
    double x;
    double y;
  } imports[] = {{"icon.svg", 62.5, 12.5}, {"copy of icon.svg", 87.5, 12.5}, {"icon.svg", 75.0, 37.5}};
  for (const auto& placed : imports) {
    ASSERT_NE(placeSvgImage(icon, placed.name, {placed.x, placed.y}, pf::Size(25.0, 25.0)), nullptr);
  }
  regenerate();

  document->exportPanelControlChanged(MVExportPanelControl::SizeXField, 300.0);
  ASSERT_TRUE(exportAs("png", "icons.png"));
  ASSERT_TRUE(exportAs("svg", "icons.svg"));
  const std::string svg = fileText(pathFor("icons.svg"));
  EXPECT_EQ(testsupport::xmlWellFormednessError(svg), "");
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string(svg.c_str()));
  // The two imports of one file under one name share their symbol; the copy under another name
  // has its own, with the same ids inside.
  EXPECT_EQ(xml.child("svg").child("defs").select_nodes("symbol").size(), 2u) << svg;

  const std::optional<pf::DecodedBitmap> png = pf::decodePng(fileBytes(pathFor("icons.png")));
  ASSERT_TRUE(png);
  ASSERT_EQ(png->bitmap.width(), 300);
  const std::optional<pf::Bitmap> outside =
      testsupport::rsvgConverted(svg, png->bitmap.width(), png->bitmap.height(), pathFor(""), "icons-outside");
  ASSERT_TRUE(outside);
  EXPECT_LT(testsupport::meanDifferenceOverWhite(png->bitmap, *outside), 2.0) << svg;
  // The icons' own colours reach the outside picture: the plus's gradient, the glow's yellow.
  for (const auto& placed : imports) {
    const pf::Bitmap::Rgba8 plus = outside->pixel(static_cast<int>(placed.x * 3), static_cast<int>(placed.y * 3));
    EXPECT_EQ(plus.alpha, 255);
    EXPECT_GT(plus.green + plus.blue, 200) << placed.name;
    EXPECT_LT(plus.red, 60) << placed.name;
  }
}

// A logo whose gear holes a mask cuts, and a drawing whose root is sized in percent: the PNG
// export (drawn as the preview draws) shows what an outside renderer shows of the SVG export,
// holes empty and the drawing filling its box.
TEST_F(DocumentExport, MaskedAndPercentSizedSvgFilesExportAsAnotherReaderDrawsThem)
{
  if (testsupport::rsvgConvertProgram().empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
  }
  const struct {
    const char* name;
    std::string text;
    double x;
    double y;
    double width;
    double height;
  } imports[] = {{"gear.svg", svgtest::gearLogo(), 75.0, 25.0, 50.0, 50.0},
                 {"banner.svg", svgtest::percentRoot(), 25.0, 12.5, 50.0, 25.0}};
  for (const auto& placed : imports) {
    ASSERT_NE(placeSvgImage(placed.text, placed.name, {placed.x, placed.y}, pf::Size(placed.width, placed.height)),
              nullptr);
  }
  regenerate();

  document->exportPanelControlChanged(MVExportPanelControl::SizeXField, 400.0);
  ASSERT_TRUE(exportAs("png", "masked.png"));
  ASSERT_TRUE(exportAs("svg", "masked.svg"));
  const std::string svg = fileText(pathFor("masked.svg"));
  const std::optional<pf::DecodedBitmap> png = pf::decodePng(fileBytes(pathFor("masked.png")));
  ASSERT_TRUE(png);
  ASSERT_EQ(png->bitmap.width(), 400);
  const std::optional<pf::Bitmap> outside =
      testsupport::rsvgConverted(svg, png->bitmap.width(), png->bitmap.height(), pathFor(""), "masked-outside");
  ASSERT_TRUE(outside);
  EXPECT_LT(testsupport::meanDifferenceOverWhite(png->bitmap, *outside), 1.5) << svg;
  // Four pixels a unit; the gear's 100 units span 50 of the artboard's.
  for (const auto& [x, y] : svgtest::gearHoles()) {
    const int px = static_cast<int>((50.0 + x * 0.5) * 4.0);
    const int py = static_cast<int>((y * 0.5) * 4.0);
    EXPECT_EQ(png->bitmap.pixel(px, py).alpha, 0) << "hole at " << x << ", " << y;
  }
  // The banner fills its box: blue at its corners, yellow in its middle.
  const pf::Bitmap::Rgba8 corner = png->bitmap.pixel(4, 4);
  EXPECT_GT(corner.blue, 180);
  EXPECT_LT(corner.red, 80);
  const pf::Bitmap::Rgba8 middle = png->bitmap.pixel(100, 50);
  EXPECT_GT(middle.red, 200);
  EXPECT_GT(middle.green, 150);

  // The PDF export shows the same (its masks arrive as bitmaps of their luminance).
  ASSERT_TRUE(exportAs("pdf", "masked.pdf"));
  const std::optional<pf::Image> page = pf::Image::fromPdf(fileBytes(pathFor("masked.pdf")));
  ASSERT_TRUE(page);
  const std::optional<pf::Bitmap> pdfPixels = page->renderedBitmap(400.0 / page->size().width);
  ASSERT_TRUE(pdfPixels);
  ASSERT_EQ(pdfPixels->width(), 400);
  EXPECT_LT(testsupport::meanDifferenceOverWhite(png->bitmap, *pdfPixels), 1.5);
}

// Files sized by width and height alone, without a view box: their symbols get the view box of
// the page the file was read with, so that another reader scales them into their boxes as the
// PNG export does instead of drawing them at their own size (a 106-unit logo in a 120-pixel box;
// a drawing measured in millimetres, stretched to another aspect).
TEST_F(DocumentExport, SvgFilesWithoutAViewBoxFillTheirBoxesInAnotherReader)
{
  if (testsupport::rsvgConvertProgram().empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
  }
  const struct {
    const char* name;
    std::string text;
    pf::Point position;
    pf::Size size;
  } imports[] = {
      {"logo.svg",
       R"~(<svg xmlns="http://www.w3.org/2000/svg" width="106" height="106">)~"
       R"~(<circle cx="53" cy="53" r="50" fill="#c03"/><rect x="18" y="43" width="70" height="20" fill="#039"/>)~"
       R"~(</svg>)~",
       {75, 25},
       {40, 40}},
      {"plan.svg",
       R"~(<svg xmlns="http://www.w3.org/2000/svg" width="30mm" height="15mm" preserveAspectRatio="xMinYMin">)~"
       R"~(<rect x="5" y="5" width="100" height="45" fill="#0a4"/><circle cx="80" cy="28" r="20" fill="#fc0"/>)~"
       R"~(</svg>)~",
       {25, 38},
       {44, 20}}};
  for (const auto& placed : imports) {
    ASSERT_NE(placeSvgImage(placed.text, placed.name, placed.position, placed.size), nullptr);
  }
  regenerate();

  document->exportPanelControlChanged(MVExportPanelControl::SizeXField, 300.0);
  ASSERT_TRUE(exportAs("png", "logos.png"));
  ASSERT_TRUE(exportAs("svg", "logos.svg"));
  const std::string svg = fileText(pathFor("logos.svg"));
  const std::optional<pf::DecodedBitmap> png = pf::decodePng(fileBytes(pathFor("logos.png")));
  ASSERT_TRUE(png);
  const std::optional<pf::Bitmap> outside =
      testsupport::rsvgConverted(svg, png->bitmap.width(), png->bitmap.height(), pathFor(""), "logos-outside");
  ASSERT_TRUE(outside);
  EXPECT_LT(testsupport::meanDifferenceOverWhite(png->bitmap, *outside), 1.0) << svg;
  // Inside each box, away from the edges, the two pictures agree within a level.
  int worst = 0;
  for (const auto& placed : imports) {
    for (double fx = 0.1; fx < 0.95; fx += 0.1) {
      for (double fy = 0.1; fy < 0.95; fy += 0.1) {
        const int x = static_cast<int>((placed.position.x + (fx - 0.5) * placed.size.width) * 3);
        const int y = static_cast<int>((placed.position.y + (fy - 0.5) * placed.size.height) * 3);
        const pf::Bitmap::Rgba8 ours = png->bitmap.pixel(x, y);
        const pf::Bitmap::Rgba8 theirs = outside->pixel(x, y);
        worst = std::max({worst, std::abs(ours.red - theirs.red), std::abs(ours.green - theirs.green),
                          std::abs(ours.blue - theirs.blue), std::abs(ours.alpha - theirs.alpha)});
      }
    }
  }
  EXPECT_LE(worst, 1) << svg;
}

// A phone photo stores its rows sideways and says so in EXIF: the import, the box's Size and
// the PNG export all see it upright. Stored 32 x 16: red on the left, blue on the right; turned
// a quarter clockwise it stands 16 x 32, red above blue.
TEST_F(DocumentExport, ARotatedPhotoExportsUpright)
{
  auto* node = addImportBox();
  ASSERT_NE(node, nullptr);
  auto stored = pf::Bitmap::create(32, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      stored->setPixel(x, y, x < 16 ? pf::Bitmap::Rgba8{255, 0, 0, 255} : pf::Bitmap::Rgba8{0, 0, 255, 255});
    }
  }
  const std::vector<std::uint8_t> jpeg = testsupport::jpegWithExifOrientation(*stored, 6, 72, 72);
  ASSERT_TRUE(node->setGraphicsData(jpeg, "phone.jpg", "phone.jpg", false));
  ASSERT_EQ(node->importModeParameter()->index(), ElementImportNode::kImageMode);
  node->sizeParameter()->setValueX(20.0, 40.0);
  EXPECT_EQ(node->importFileParameter()->imageFacts()->size, pf::Size(16, 32));
  node->positionParameter()->setValueX(75.0, 25.0);
  auto* artboard = fixtureArtboard();
  ASSERT_NE(artboard, nullptr);
  feedArtboard(*artboard, *node);
  regenerate();

  ASSERT_TRUE(exportAs("png", "phone.png"));
  const std::optional<pf::DecodedBitmap> png = pf::decodePng(fileBytes(pathFor("phone.png")));
  ASSERT_TRUE(png);
  const double scale = png->bitmap.width() / 100.0;
  const auto at = [&](double x, double y) {
    return png->bitmap.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
  };
  // The photo covers x 65..85 and y 5..45 of the artboard: red in its upper half, blue below.
  for (const double x : {68.0, 75.0, 82.0}) {
    SCOPED_TRACE(x);
    const pf::Bitmap::Rgba8 upper = at(x, 12);
    const pf::Bitmap::Rgba8 lower = at(x, 38);
    EXPECT_GT(upper.red, 200);
    EXPECT_LT(upper.blue, 60);
    EXPECT_GT(lower.blue, 200);
    EXPECT_LT(lower.red, 60);
  }
}

TEST_F(DocumentExport, CopyWithoutAClipboardSaysSo)
{
  EXPECT_FALSE(document->exportCopy(true));
  EXPECT_FALSE(document->exportCopy(false));
  ASSERT_EQ(alerts.alerts.size(), 2u);
  EXPECT_EQ(alerts.alerts[0].second, "Error copying artboard PDF vector data to pasteboard");
  EXPECT_EQ(alerts.alerts[1].second, "Error copying pattern TIFF bitmap image data to pasteboard");
}

TEST_F(DocumentExport, SvgHeaderNamesTheSizeAndTheGenerator)
{
  document->exportPanelControlChanged(MVExportPanelControl::SizeXField, 250.0);
  EXPECT_EQ(document->exportGenerateSVGHeaderString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg width=\"250px\" height=\"125px\" viewBox=\"0 0 250 125\" version=\"1.1\" "
            "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
            "<!-- Generator: Morvalis " +
                MVApplicationResources::applicationVersion() + " - " + MVArtworkRenderer::kProductWebPage +
                " -->\n");
  const std::string svg = document->exportGenerateSVGString();
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

// An export's frames are drawn in bands at once. A frame drawn again after a frame whose work
// lies elsewhere (all of it in the top rows) has the same pixels: the bands do not move with
// the time they took, which would move where a stretched photo is sampled from.
TEST_F(DocumentExport, AFrameDrawnAgainAfterAnotherHasTheSamePixels)
{
  // 65,000 small ellipses of one colour crammed into the artboard's top rows.
  const auto dots = [](double height) {
    auto group = std::make_shared<MVElementGroup>();
    for (int i = 0; i < 65'000; ++i) {
      auto dot = std::make_shared<MVElementPath>();
      dot->setCgPath(std::make_shared<const pf::Path>(MVElementPath::cgPathForEllipseWithWidth(1.3, 0.9)));
      dot->setFillColor(pf::Color::rgb(0.1, 0.3, 0.8));
      dot->setPositionX(0.7 + (i % 260) * 1.53, 0.4 + (i / 260) * height / 250.0);
      group->addElementWithoutRecalculatingPivot(std::move(dot));
    }
    return group;
  };
  // A photo (noise over gradients) stretched over the artboard, beside the square.
  MVNodeController& controller = document->nodeController();
  auto photo = pf::Bitmap::create(97, 61);
  for (int y = 0; y < 61; ++y) {
    for (int x = 0; x < 97; ++x) {
      const auto noise = static_cast<std::uint8_t>((x * 7919 + y * 104729) % 61);
      photo->setPixel(x, y, {static_cast<std::uint8_t>(x * 2 + noise), static_cast<std::uint8_t>(y * 3 + noise),
                             static_cast<std::uint8_t>(200 - noise), 255});
    }
  }
  auto* node = addImportBox();
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(node->setGraphicsData(*pf::encodePng(*photo), "photo.png", "photo.png", false));
  node->sizeParameter()->setValueX(97.3, 47.9);
  node->positionParameter()->setValueX(50.2, 25.1);
  auto* artboard = fixtureArtboard();
  ASSERT_NE(artboard, nullptr);
  feedArtboard(*artboard, *node);
  regenerate();
  MVArtworkRenderer renderer(controller);
  MVArtworkRenderer::Frame spread = renderer.currentFrame();
  MVArtworkRenderer::Frame top = spread;
  top.tree = dots(3);
  constexpr double kScale = 5.37;
  const std::shared_ptr<const pf::Bitmap> first = renderer.renderBitmap(spread, kScale);
  ASSERT_NE(first, nullptr);
  const pf::Bitmap kept = *first;
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_NE(renderer.renderBitmap(top, kScale), nullptr);
    const std::shared_ptr<const pf::Bitmap> again = renderer.renderBitmap(spread, kScale);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->byteCount(), kept.byteCount());
    EXPECT_EQ(std::memcmp(again->data(), kept.data(), kept.byteCount()), 0);
  }
}

// A picture whose small file holds a huge bitmap is read reduced, once, and the exports draw the
// reduced picture: no bitmap of its full size, nor a second one, is made on the way.
TEST_F(DocumentExport, APictureReadReducedExportsWithinItsBudget)
{
  auto* node = addImportBox();
  ASSERT_NE(node, nullptr);
  constexpr std::uint32_t kSide = 6400;  // 41 million pixels in a file of about 5 KB
  const std::size_t reduced = std::size_t{kSide / 2} * (kSide / 2) * 4;
  pf::Bitmap::resetPeakLiveBytes();
  const std::size_t before = pf::Bitmap::liveBytes();
  ASSERT_TRUE(node->setGraphicsData(testsupport::flatPngBomb(kSide, kSide, 600), "bomb.png", "bomb.png", false));
  node->sizeParameter()->setValueX(40.0, 40.0);
  node->positionParameter()->setValueX(75.0, 25.0);
  auto* artboard = fixtureArtboard();
  ASSERT_NE(artboard, nullptr);
  feedArtboard(*artboard, *node);
  regenerate();
  for (const std::string format : {"png", "tiff", "pdf", "svg"}) {
    SCOPED_TRACE(format);
    ASSERT_TRUE(exportAs(format, "bomb." + format));
  }

  EXPECT_LT(pf::Bitmap::peakLiveBytes() - before, reduced * 3 / 2)
      << "peak " << pf::Bitmap::peakLiveBytes() - before << " bytes; the reduced picture is " << reduced;
  // The picture fills its box in black, beside the red square.
  const std::optional<pf::DecodedBitmap> png = pf::decodeBitmap(fileBytes(pathFor("bomb.png")));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->bitmap.pixel(75, 25), (pf::Bitmap::Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(png->bitmap.pixel(25, 25), (pf::Bitmap::Rgba8{255, 0, 0, 255}));
}

// The SVG export holds each picture as its file holds it: a PNG or an upright JPEG read whole is
// embedded as it is (nothing decoded or encoded again, its resolution and pixel proportions
// kept), and any other picture as PNG of the pixels it was read as, never at the size its file
// claims: a small file that claims 41 million pixels, read reduced, costs the export the reduced
// picture and no second one. Each export draws in another reader as in the PNG export.
TEST_F(DocumentExport, TheSvgExportHoldsEachPictureAsItsFileHoldsIt)
{
  auto gradient = pf::Bitmap::create(48, 24);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 48; ++x) {
      gradient->setPixel(x, y, {static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 10), 160, 255});
    }
  }
  auto halves = pf::Bitmap::create(32, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      halves->setPixel(x, y, x < 16 ? pf::Bitmap::Rgba8{255, 0, 0, 255} : pf::Bitmap::Rgba8{0, 0, 255, 255});
    }
  }
  constexpr std::uint32_t kBombSide = 6400;
  const struct {
    const char* label;
    std::vector<std::uint8_t> file;
    std::string mediaType;  // of the embedded data
    bool fileItself;        // the embedded data are the file's bytes
    int width;              // the embedded picture's pixels
    int height;
  } cases[] = {
      {"a PNG of 144 dpi", *pf::encodePng(*gradient, 144), "image/png", true, 48, 24},
      {"an upright JPEG of pixels twice as tall as wide", testsupport::jpegWithExifOrientation(*halves, 1, 72, 144),
       "image/jpeg", true, 32, 16},
      {"a JPEG turned by its EXIF block", testsupport::jpegWithExifOrientation(*halves, 6, 72, 72), "image/png",
       false, 16, 32},
      {"a PNG read reduced", testsupport::flatPngBomb(kBombSide, kBombSide), "image/png", false, kBombSide / 2,
       kBombSide / 2},
  };
  auto* artboard = fixtureArtboard();
  ASSERT_NE(artboard, nullptr);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto* node = addImportBox();
    ASSERT_NE(node, nullptr);
    const std::string name = "picture" + std::to_string(i) + (cases[i].mediaType == "image/jpeg" ? ".jpg" : ".png");
    ASSERT_TRUE(node->setGraphicsData(cases[i].file, name, name, false)) << cases[i].label;
    node->sizeParameter()->setValueX(20.0, 20.0);
    node->positionParameter()->setValueX(60.0 + 25.0 * static_cast<double>(i % 2), 12.5 + 25.0 * static_cast<double>(i / 2));
    feedArtboard(*artboard, *node);
  }
  regenerate();
  document->exportPanelControlChanged(MVExportPanelControl::SizeXField, 300.0);
  ASSERT_TRUE(exportAs("png", "pictures.png"));
  pf::Bitmap::resetPeakLiveBytes();
  const std::size_t before = pf::Bitmap::liveBytes();
  ASSERT_TRUE(exportAs("svg", "pictures.svg"));
  EXPECT_LT(pf::Bitmap::peakLiveBytes() - before, std::size_t{kBombSide / 2} * (kBombSide / 2))
      << "a picture as large as the reduced one was made for the SVG export";

  const std::string svg = fileText(pathFor("pictures.svg"));
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_string(svg.c_str()));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.label);
    pugi::xml_node symbol;
    for (const pugi::xml_node candidate : xml.child("svg").child("defs").children("symbol")) {
      if (std::string_view(candidate.attribute("id").value()).starts_with("picture" + std::to_string(i))) {
        symbol = candidate;
      }
    }
    const pugi::xml_node image = symbol.child("image");
    ASSERT_TRUE(image);
    // Stretched over its box as the drawing stretches it.
    EXPECT_STREQ(symbol.attribute("preserveAspectRatio").value(), "none");
    EXPECT_STREQ(image.attribute("preserveAspectRatio").value(), "none");
    const std::string href = image.attribute("xlink:href").value();
    const std::string prefix = "data:" + c.mediaType + ";base64,";
    ASSERT_EQ(href.rfind(prefix, 0), 0u) << href.substr(0, 40);
    const std::optional<std::vector<std::uint8_t>> embedded =
        pf::base64Decoded(std::string_view(href).substr(prefix.size()));
    ASSERT_TRUE(embedded);
    EXPECT_EQ(*embedded == c.file, c.fileItself);
    const std::optional<pf::DecodedBitmap> picture = pf::decodeBitmap(*embedded);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->bitmap.width(), c.width);
    EXPECT_EQ(picture->bitmap.height(), c.height);
  }
  if (testsupport::rsvgConvertProgram().empty()) {
    GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
  }
  const std::optional<pf::DecodedBitmap> png = pf::decodePng(fileBytes(pathFor("pictures.png")));
  ASSERT_TRUE(png);
  const std::optional<pf::Bitmap> outside =
      testsupport::rsvgConverted(svg, png->bitmap.width(), png->bitmap.height(), pathFor(""), "pictures-outside");
  ASSERT_TRUE(outside);
  EXPECT_LT(testsupport::meanDifferenceOverWhite(png->bitmap, *outside), 2.0);
}

// The renderer draws the generation as it stands: a change still waiting for its regeneration
// is in the frame.
TEST_F(DocumentExport, AFrameShowsThePendingChange)
{
  MVNode* square = document->nodeController().nodeArray().back().get();
  square->colorParameterNamed("Fill Color")->setColor(pf::Color::rgb(0, 1, 0));
  ASSERT_TRUE(document->nodeController().isRegenerationPending());
  MVArtworkRenderer renderer(document->nodeController());
  renderer.bringOutputUpToDate();
  const std::shared_ptr<const pf::Bitmap> bitmap = renderer.renderBitmap(1.0);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->pixel(25, 25), (pf::Bitmap::Rgba8{0, 255, 0, 255}));
  EXPECT_EQ(renderer.renderBitmap(std::nan("")), nullptr);
  EXPECT_EQ(renderer.renderPDF(0.0), std::nullopt);
}

}  // namespace

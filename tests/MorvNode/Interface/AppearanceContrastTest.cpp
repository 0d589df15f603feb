#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include "MorvNode/Editor/MVConnectionView.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Inspector/MVParameterFileView.h"
#include "MorvNode/Inspector/MVParameterSocketView.h"
#include "MorvNode/Inspector/ParameterRowTestSupport.h"
#include "MorvNode/Interface/InterfaceHelper.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Interface/NodeReferenceController.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "Platform/Bitmap.h"
#include "Platform/ImageCodec.h"
#include "Support/OffscreenApplication.h"

namespace {

// Relative luminance of an opaque colour, as the web's accessibility guidelines define it.
double luminance(const QColor& color)
{
  auto channel = [](double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// `color` drawn over `background` (its opacity taken into account).
QColor over(const QColor& color, const QColor& background)
{
  const double alpha = color.alphaF();
  return QColor::fromRgbF(static_cast<float>(color.redF() * alpha + background.redF() * (1.0 - alpha)),
                          static_cast<float>(color.greenF() * alpha + background.greenF() * (1.0 - alpha)),
                          static_cast<float>(color.blueF() * alpha + background.blueF() * (1.0 - alpha)));
}

// The contrast ratio of a text colour on its background, 1 to 21.
double contrast(const QColor& text, const QColor& background)
{
  const double one = luminance(over(text, background));
  const double other = luminance(background);
  return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}

// The pixel of `image` inside `rect` that stands out most from `background`.
QColor strongestInk(const QImage& image, const QRect& rect, const QColor& background)
{
  QColor ink = background;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (contrast(pixel, background) > contrast(ink, background)) {
        ink = pixel;
      }
    }
  }
  return ink;
}

class AppearanceContrastTest : public testing::Test {
protected:
  ~AppearanceContrastTest() override { InterfaceHelper::setInterfaceMode(0); }

  static void switchTo(bool dark)
  {
    InterfaceHelper::setInterfaceMode(dark ? 2 : 1);
    QApplication::processEvents();
  }

  testsupport::OffscreenApplication application_;
};

// Every label colour on every box it is drawn on: in dark at least 4.5:1. Light keeps the colours
// it always had, which reach 3:1 (the colour rows' label is the weakest).
TEST_F(AppearanceContrastTest, LabelColoursReadOnTheBoxesTheyAreDrawnOn)
{
  const std::vector<std::string> rowBoxes = {"NodeBackground", "NodeBackgroundAlt", "NodeBackgroundHover",
                                             "NodeBackgroundSelected"};
  const struct {
    std::string label;
    std::vector<std::string> boxes;
  } uses[] = {
      {"NodeParameterLabel", rowBoxes},
      {"NodeParameterText", rowBoxes},
      {"ParameterGraphicsLabel", rowBoxes},  // element rows: layers, element inputs
      {"ParameterColorLabel", rowBoxes},
      {"DragEditColor", {"DragEditBackground"}},
      {"NodeTitle", {"NodeHeader", "NodeHeaderDisabled"}},
  };
  for (const bool dark : {false, true}) {
    for (const auto& use : uses) {
      for (const std::string& box : use.boxes) {
        SCOPED_TRACE(use.label + " on " + box + (dark ? " in dark" : " in light"));
        const QColor text = MVInterfaceAssets::color(use.label, dark);
        const QColor background = MVInterfaceAssets::color(box, dark);
        ASSERT_TRUE(text.isValid() && background.isValid());
        EXPECT_GE(contrast(text, background), dark ? 4.5 : 3.0);
      }
    }
  }
}

// A disabled menu item (Edit > Undo with nothing to undo) reads dimmer than an enabled one, and
// in dark has no copy of its text etched in a colour brighter than itself.
TEST_F(AppearanceContrastTest, DisabledMenuItemsAreDimmerThanEnabledOnesWithoutABrightEtch)
{
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    switchTo(dark);
    QMenu menu;
    QAction* undo = menu.addAction(QStringLiteral("Undo"));
    undo->setEnabled(false);
    QAction* redo = menu.addAction(QStringLiteral("Redo"));
    menu.adjustSize();
    const QImage image = menu.grab().toImage();
    auto inkOf = [&](QAction* action, QColor& background) {
      const QRect rect = menu.actionGeometry(action);
      background = image.pixelColor(rect.right() - 2, rect.center().y());
      return strongestInk(image, rect.adjusted(0, 1, -4, -1), background);
    };
    QColor disabledBackground;
    QColor enabledBackground;
    const QColor disabled = inkOf(undo, disabledBackground);
    const QColor enabled = inkOf(redo, enabledBackground);
    EXPECT_LT(contrast(disabled, disabledBackground) + 1.0, contrast(enabled, enabledBackground));
    if (dark) {
      EXPECT_GE(contrast(disabled, disabledBackground), 3.0) << "still seen";
      // The strongest pixel of the disabled item is its text, at most as bright as the disabled
      // text colour: an etched copy in a brighter colour would be the strongest.
      const QColor text = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
      EXPECT_LE(disabled.lightness(), text.lightness() + 4);
      EXPECT_GE(contrast(text, disabledBackground), 4.5);
    }
  }
}

// The node reference's pictures (the choice icons of index parameters and the preview markers)
// are drawn in the page's text colour, and stand out from the page in either appearance.
TEST_F(AppearanceContrastTest, NodeReferenceIconsStandOutFromThePage)
{
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    switchTo(dark);
    NodeReferenceBrowser page;
    const QColor background = page.palette().color(QPalette::Base);
    for (const char* file : {"/missing/node icons/icon_align_horizontal_left.png",
                             "/missing/interface icons/transform_rotation.png"}) {
      SCOPED_TRACE(file);
      const QImage icon = page.loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile(file)).value<QImage>();
      ASSERT_FALSE(icon.isNull());
      const QColor ink = strongestInk(icon.convertToFormat(QImage::Format_ARGB32), icon.rect(), background);
      EXPECT_GE(contrast(over(ink, background), background), 4.5);
    }
  }
}

// In dark, a socket's ring, as the socket view draws it, stands out by at least 3:1 from what it
// lies on: each kind of socket, input and output, on a plain box, on a box that shows its
// warnings, and on the tints of rows. The ring is measured where the drawing puts it, on a band
// around the socket's edge: a 1-point line that falls between pixels is blended into the fill on
// both sides, so the pixels of a ring stand out less than its colour. (Light keeps its rings in
// the colours of the connections' edges, as the test below says.)
TEST_F(AppearanceContrastTest, DrawnSocketRingsStandOutInDarkFromBoxesAndRows)
{
  std::vector<std::unique_ptr<MVParameter>> parameters;
  parameters.push_back(MVParameterValue::parameterWithName("Value"));
  parameters.push_back(MVParameterColor::parameterWithName("Color"));
  parameters.push_back(MVParameterGraphics::parameterWithName("Graphics"));
  for (const auto& parameter : parameters) {
    parameter->setHasInputSocket(true);
    parameter->setHasOutputSocket(true);
    parameter->setupSockets();
  }
  switchTo(true);
  const std::vector<std::pair<std::string, QColor>> fills = {
      {"plain box", MVNodeView::backgroundColor(false)},
      {"warning box", MVNodeView::backgroundColor(true)},
      {"tinted row", MVInterfaceAssets::color("NodeBackgroundAlt")},
      {"row under the pointer", MVInterfaceAssets::color("NodeBackgroundHover")},
      {"selected row", MVInterfaceAssets::color("NodeBackgroundSelected")},
      {"drag-edit row", MVInterfaceAssets::color("DragEditBackground")},
  };
  for (const auto& [where, fill] : fills) {
    for (const auto& parameter : parameters) {
      for (MVParameterSocket* socket : {parameter->inputSocket(), parameter->outputSocket()}) {
        SCOPED_TRACE(where + " " + parameter->name() + (socket == parameter->inputSocket() ? " input" : " output"));
        ASSERT_NE(socket, nullptr);
        QWidget box;
        box.setAutoFillBackground(true);
        QPalette palette = box.palette();
        palette.setColor(QPalette::Window, fill);
        box.setPalette(palette);
        box.resize(60, 40);
        MVParameterSocketView* view = MVParameterSocketView::socketViewAt(30, 20, socket, &box);
        ASSERT_NE(view, nullptr);
        const QImage image = box.grab().toImage();
        const QPointF centre = QRectF(view->geometry()).center();
        const double radius = MVParameterSocketView::kSize / 2.0;
        QColor ring = fill;
        for (int y = 0; y < image.height(); ++y) {
          for (int x = 0; x < image.width(); ++x) {
            const double distance = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
            const QColor pixel = image.pixelColor(x, y);
            if (distance > radius - 3.0 && distance < radius && contrast(pixel, fill) > contrast(ring, fill)) {
              ring = pixel;
            }
          }
        }
        EXPECT_GE(contrast(ring, fill), 3.0) << "strongest ring pixel " << ring.name().toStdString() << " on "
                                             << fill.name().toStdString();
        view->setSocket(nullptr);
      }
    }
  }
}

// Every socket, of every kind, is found on every box it lies on: in dark its ring stands out by at
// least 3:1 from the box and from the socket's own disc (a connection's end dot, 8 points across,
// covers the disc's middle and leaves the ring in sight). Light keeps its rings in the colours of
// the connections' edges, as they always were.
TEST_F(AppearanceContrastTest, SocketRingsStandOutFromTheBoxAndTheirDisc)
{
  const char* rowBoxes[] = {"NodeBackground", "NodeBackgroundAlt", "NodeBackgroundHover", "NodeBackgroundSelected",
                            "DragEditBackground"};
  for (const bool dark : {false, true}) {
    switchTo(dark);
    const QColor disc = MVInterfaceAssets::color("EditorBackgroundSockets", dark);
    for (const int type : {0, 1, 2}) {
      const QColor ring = MVParameterSocketView::edgeColor(type);
      ASSERT_TRUE(ring.isValid());
      if (!dark) {
        EXPECT_EQ(ring, MVConnectionView::colorsFor(type, false, false, false).second) << "type " << type;
        continue;
      }
      EXPECT_GE(contrast(ring, disc), 3.0) << "type " << type;
      // A wire's edge is what finds it on the canvas.
      EXPECT_GE(contrast(MVConnectionView::colorsFor(type, false, false, false).second,
                         MVInterfaceAssets::color("EditorBackground", true)),
                3.0)
          << "wire of type " << type;
      for (const char* box : rowBoxes) {
        SCOPED_TRACE("type " + std::to_string(type) + " on " + box);
        EXPECT_GE(contrast(ring, MVInterfaceAssets::color(box, true)), 3.0);
      }
    }
  }
}

// A file row's thumbnail of dark line art (what most imports are) is seen on its box in either
// appearance: in dark it lies on a plate that stands out from the box by at least 3:1, the art
// by as much from the plate; in light it lies on the box itself, as it always did.
class ThumbnailContrastTest : public ParameterRowTest {
protected:
  ~ThumbnailContrastTest() override { InterfaceHelper::setInterfaceMode(0); }
};

TEST_F(ThumbnailContrastTest, AFilesLineArtThumbnailStandsOutInEitherAppearance)
{
  std::optional<pf::Bitmap> art = pf::Bitmap::create(120, 80);
  ASSERT_TRUE(art.has_value());
  for (int i = 0; i < 80; ++i) {  // a black diagonal and two uprights, 6 pixels wide, on transparent ground
    for (int w = 0; w < 6; ++w) {
      art->setPixel(i + 20 + w, i, {0, 0, 0, 255});
      art->setPixel(w, i, {0, 0, 0, 255});
      art->setPixel(119 - w, i, {0, 0, 0, 255});
    }
  }
  // Built in dark, as at a start in dark, then switched to light and back.
  InterfaceHelper::setInterfaceMode(2);
  QApplication::processEvents();
  MVParameterFile* file = nullptr;
  auto* row = addRow<MVParameterFile, MVParameterFileView>(MVParameterFile::parameterWithName("File"), &file);
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(file->loadNewGraphicData(pf::encodePng(*art).value_or(std::vector<std::uint8_t>()), std::string("art.png")));
  row->updateInterface();  // asks for the thumbnail, drawn on the reading queue
  MVParameterFile::waitForBackgroundReading();
  runLoop.runPending();
  row->updateInterface();
  showWindow();
  for (const bool dark : {true, false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    InterfaceHelper::setInterfaceMode(dark ? 2 : 1);
    QApplication::processEvents();
    const QColor box = MVInterfaceAssets::color("NodeBackground", dark);
    const QLabel* thumbnail = row->filePreviewView();
    ASSERT_FALSE(thumbnail->pixmap().isNull());
    QImage image(row->size(), QImage::Format_ARGB32);
    image.fill(box);
    row->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRect area = thumbnail->geometry();
    const QColor plate = image.pixelColor(area.topLeft() + QPoint(1, 1));
    const QColor ink = strongestInk(image, area, plate);
    if (dark) {
      EXPECT_GE(contrast(plate, box), 3.0);
      EXPECT_GE(contrast(ink, plate), 3.0);
    } else {
      EXPECT_EQ(plate, box) << "no plate in light";
    }
  }
}

}  // namespace

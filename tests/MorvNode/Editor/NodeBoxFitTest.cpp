// Every box of the catalogue, laid out with the fonts this platform has: each control lies inside
// its box and its row, and each label, button, check box and pop-up shows its whole text (the
// few texts that are cut at their tail by design excepted). Titles that differ can be told
// apart, and the graphics input of a preview row is drawn over the preview and connects.
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QToolTip>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVApplicationResources.h"
#include "MorvNode/Editor/EditorTestSupport.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Inspector/KeptTextLabel.h"
#include "MorvNode/Inspector/MVParameterChangeModeView.h"
#include "MorvNode/Inspector/MVParameterFileView.h"
#include "MorvNode/Inspector/MVParameterGraphicsView.h"
#include "MorvNode/Inspector/MVParameterIndexView.h"
#include "MorvNode/Inspector/MVParameterGraphicsLayerView.h"
#include "MorvNode/Inspector/MVParameterSocketView.h"
#include "MorvNode/Inspector/MVParameterSocketViewAdapter.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVNodeClass.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/Bitmap.h"
#include "Platform/ImageCodec.h"

namespace {

// A bitmap for the boxes that import one, so that their size line has its longest text.
void loadBitmapInto(MVNode* node)
{
  for (const auto& parameter : node->parameters()) {
    if (auto* file = dynamic_cast<MVParameterFile*>(parameter.get())) {
      auto bitmap = pf::Bitmap::create(120, 80);
      ASSERT_TRUE(bitmap);
      ASSERT_TRUE(file->loadNewGraphicData(pf::encodePng(*bitmap).value_or(std::vector<std::uint8_t>()),
                                           std::string("art.png")));
    }
  }
}

class EveryBoxFitsTest : public EditorFixture, public testing::WithParamInterface<const MVNodeClass*> {
protected:
  // Adds a box of the parameter's class to an empty canvas and checks it as added, with every switch
  // on, and in a change node's last mode.
  void expectBoxFits()
  {
    step([&] { controller.removeAllNodes(); });
    MVNode* node = add(GetParam()->className, {40, 40});
    ASSERT_NE(node, nullptr);
    loadBitmapInto(node);
    step([] {});
    const MVNodeView* box = NodeEditorView::viewOfNode(node);
    ASSERT_NE(box, nullptr);
    EXPECT_GE(box->width(), MVNodeView::nodeViewWidth(*node));
    {
      SCOPED_TRACE("as added");
      expectEveryControlFits(box);
    }
    // Every switch on shows the rows and controls that only some settings show.
    step([&] {
      for (const auto& parameter : node->parameters()) {
        if (parameter->layoutHasEnableToggle()) {
          parameter->setEnabled(true);
        }
        if (auto* flag = dynamic_cast<MVParameterBool*>(parameter.get())) {
          flag->setValue(true);
        }
      }
    });
    {
      SCOPED_TRACE("with every switch on");
      expectEveryControlFits(box);
    }
    // A box with warnings shows its badge on its corner, whole.
    node->addWarningMessage("A warning");
    const_cast<MVNodeView*>(box)->updateInterfaceWarningsState();
    EXPECT_TRUE(box->warningButton()->isVisibleTo(box));
    {
      SCOPED_TRACE("with a warning");
      expectEveryControlFits(box);
    }
    // A change node's last mode shows the selection's own pop-up.
    for (const auto& parameter : node->parameters()) {
      auto* modes = dynamic_cast<MVParameterIndex*>(parameter.get());
      if (modes != nullptr && dynamic_cast<MVParameterChangeModeView*>(MVParameterView::rowOf(*modes)) != nullptr) {
        step([&] { modes->setIndex(static_cast<long long>(modes->indexIcons().size()) - 1); });
        SCOPED_TRACE("in the last mode of " + modes->name());
        expectEveryControlFits(box);
      }
    }
  }

  // Texts whose tail is cut by design when they do not fit: a file's or a layer's name. The
  // box's own title and type name are measured by the header's own test.
  static bool mayCut(const QWidget* control, const MVNodeView* box)
  {
    if (control->parentWidget() == box) {
      return true;
    }
    if (const auto* file = dynamic_cast<const MVParameterFileView*>(control->parentWidget())) {
      return control == file->fileNameLabel();
    }
    if (const auto* layer = dynamic_cast<const MVParameterGraphicsLayerView*>(control->parentWidget())) {
      return control == layer->parameterFieldLabel();
    }
    return false;
  }

  // The part of `control` (its own coordinates) that no later sibling control covers from the
  // right: a label that runs under a field shows only what lies left of the field.
  static QRect uncovered(const QWidget* control)
  {
    QRect room = control->rect();
    const QWidget* parent = control->parentWidget();
    const QList<QWidget*> siblings = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (qsizetype index = siblings.indexOf(const_cast<QWidget*>(control)) + 1; index < siblings.size(); ++index) {
      const QWidget* sibling = siblings[index];
      if (!sibling->isVisibleTo(parent) || sibling->testAttribute(Qt::WA_TransparentForMouseEvents) ||
          qobject_cast<const MVParameterSocketView*>(sibling) != nullptr ||
          !sibling->geometry().intersects(control->geometry()) || sibling->x() <= control->x()) {
        continue;
      }
      room.setRight(std::min(room.right(), sibling->x() - control->x() - 1));
    }
    return room;
  }

  // Why `control`'s text does not show whole, or empty when it does.
  static std::string cutText(const QWidget* control)
  {
    const QFontMetrics metrics(control->font());
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
      const QString text = label->text();
      if (text.isEmpty() || label->textFormat() == Qt::RichText) {
        return {};
      }
      const QRect room = label->contentsRect().intersected(uncovered(label));
      if (label->wordWrap()) {
        const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text);
        if (needed.height() > room.height()) {
          return "wraps to " + std::to_string(needed.height()) + " px in " + std::to_string(room.height());
        }
        return {};
      }
      if (metrics.horizontalAdvance(text) > room.width()) {
        return std::to_string(metrics.horizontalAdvance(text)) + " px wide in " + std::to_string(room.width());
      }
      if (metrics.height() > room.height()) {
        return std::to_string(metrics.height()) + " px high in " + std::to_string(room.height());
      }
      return {};
    }
    if (const auto* menu = qobject_cast<const QComboBox*>(control)) {
      QStyleOptionComboBox option;
      option.initFrom(menu);
      option.editable = menu->isEditable();
      option.frame = menu->hasFrame();
      const QRect field =
        menu->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, menu);
      for (int item = 0; item < menu->count(); ++item) {
        const int wide = metrics.horizontalAdvance(menu->itemText(item));
        if (wide > field.width()) {
          return QStringLiteral("\"%1\" %2 px wide in %3").arg(menu->itemText(item)).arg(wide).arg(field.width()).toStdString();
        }
      }
      return {};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
      if (button->text().isEmpty()) {
        return {};
      }
      const auto* tool = qobject_cast<const QToolButton*>(control);
      if (tool != nullptr && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) {
        return {};
      }
      int needed = 0;
      if (qobject_cast<const QPushButton*>(control) != nullptr) {
        // A push button's size hint has a least width of its own; what the text needs is
        // its advance, the button's margins and the icon beside it.
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        needed = metrics.horizontalAdvance(button->text()) + margin;
        if (!button->icon().isNull()) {
          needed += button->iconSize().width() + 4;
        }
      } else {
        needed = button->sizeHint().width();
      }
      if (needed > button->width()) {
        return QStringLiteral("\"%1\" needs %2 px in %3").arg(button->text()).arg(needed).arg(button->width()).toStdString();
      }
      return {};
    }
    return {};
  }
  static void expectEveryControlFits(const MVNodeView* box)
  {
    // Outputs stay on the right edge of a box widened for its content.
    for (const MVParameterView* row : box->findChildren<MVParameterView*>(Qt::FindDirectChildrenOnly)) {
      if (!row->isVisibleTo(box)) {
        continue;
      }
      for (const MVParameterSocketView* socket : row->outputSocketViews()) {
        EXPECT_EQ(row->mapTo(box, socket->geometry().center()).x(), box->width() - 1 + (socket->width() % 2))
          << row->description();
      }
    }
    for (QWidget* control : box->findChildren<QWidget*>()) {
      // Sockets sit on the box's edge by design.
      if (!control->isVisibleTo(box) || qobject_cast<MVParameterSocketView*>(control) != nullptr ||
          control->isWindow()) {
        continue;
      }
      const std::string what = QStringLiteral("%1 \"%2\" in %3")
                                 .arg(QString::fromLatin1(control->metaObject()->className()), control->objectName(),
                                      QString::fromLatin1(control->parentWidget()->metaObject()->className()))
                                 .toStdString();
      SCOPED_TRACE(what);
      const QRect inBox(control->mapTo(box, QPoint(0, 0)), control->size());
      EXPECT_TRUE(box->rect().contains(inBox)) << "at " << inBox.x() << "," << inBox.y() << " " << inBox.width()
                                               << "x" << inBox.height() << " in a box of " << box->width() << "x"
                                               << box->height();
      // A child is drawn only inside its parent: what reaches out of its row is cut.
      if (control->parentWidget() != box) {
        EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry()))
          << "at " << control->x() << "," << control->y() << " " << control->width() << "x" << control->height()
          << " in its parent of " << control->parentWidget()->width() << "x" << control->parentWidget()->height();
      }
      if (!mayCut(control, box)) {
        EXPECT_EQ(cutText(control), "");
      }
    }
  }
};

TEST_P(EveryBoxFitsTest, EveryControlLiesInsideItsBoxAndShowsItsWholeText)
{
  expectBoxFits();
}

// Desktops whose font is wider or taller than ours: the rows measure it and still fit.
TEST_P(EveryBoxFitsTest, EveryControlFitsWithWiderDesktopFonts)
{
  const QFont applicationFont = QApplication::font();
  for (const char* family : {"DejaVu Sans Mono", "URW Bookman"}) {
    SCOPED_TRACE(family);
    QApplication::setFont(QFont(QString::fromLatin1(family)));
    expectBoxFits();
  }
  QApplication::setFont(applicationFont);
}

// The title of a new box shows its class's name whole, with this platform's font and with a wider
// one, inside the box.
TEST_P(EveryBoxFitsTest, TheTitleShowsTheClassNameWhole)
{
  const QFont applicationFont = QApplication::font();
  for (const char* family : {"", "DejaVu Sans Mono"}) {
    SCOPED_TRACE(family);
    if (*family != '\0') {
      QApplication::setFont(QFont(QString::fromLatin1(family)));
    }
    step([&] { controller.removeAllNodes(); });
    MVNode* node = add(GetParam()->className, {40, 40});
    ASSERT_NE(node, nullptr);
    if (!node->hasNodeHeader()) {
      QApplication::setFont(applicationFont);
      GTEST_SKIP() << "a box without header has no title";
    }
    const MVNodeView* box = NodeEditorView::viewOfNode(node);
    ASSERT_NE(box, nullptr);
    const auto* title = dynamic_cast<const KeptTextLabel*>(box->titleLabel());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->shownText().toStdString(), GetParam()->displayName);
    EXPECT_LE(title->geometry().right(), box->width() - 1);
  }
  QApplication::setFont(applicationFont);
}

// Each pop-up of a box, opened, shows every entry whole beside its icon (as wide as the style
// draws an entry with its icon and margins), and the texts of a list
// where some entries have icons start at one place (every entry then has an icon, a blank one
// where it has none of its own). A change node is put in its last mode, which shows its
// selection's pop-up.
TEST_P(EveryBoxFitsTest, EveryOpenListShowsItsEntriesWhole)
{
  MVNode* node = add(GetParam()->className, {40, 40});
  ASSERT_NE(node, nullptr);
  for (const auto& parameter : node->parameters()) {
    auto* modes = dynamic_cast<MVParameterIndex*>(parameter.get());
    if (modes != nullptr && dynamic_cast<MVParameterChangeModeView*>(MVParameterView::rowOf(*modes)) != nullptr) {
      step([&] { modes->setIndex(static_cast<long long>(modes->indexIcons().size()) - 1); });
    }
  }
  step([] {});
  const MVNodeView* box = NodeEditorView::viewOfNode(node);
  ASSERT_NE(box, nullptr);
  for (QComboBox* menu : box->findChildren<QComboBox*>()) {
    if (!menu->isVisibleTo(box) || menu->count() == 0) {
      continue;
    }
    SCOPED_TRACE(menu->parentWidget()->metaObject()->className() + std::string(" ") + menu->itemText(0).toStdString());
    menu->showPopup();
    QAbstractItemView* list = menu->view();
    ASSERT_TRUE(list->isVisible());
    bool anyIcon = false;
    bool everyIcon = true;
    for (int item = 0; item < menu->count(); ++item) {
      if (menu->itemData(item, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator")) {
        continue;
      }
      const QModelIndex index = list->model()->index(item, menu->modelColumn());
      SCOPED_TRACE(menu->itemText(item).toStdString());
      EXPECT_LE(MVParameterIndexView::openListEntryWidth(*menu, item), list->viewport()->width());
      EXPECT_GE(list->visualRect(index).width(), MVParameterIndexView::openListEntryWidth(*menu, item));
      const bool hasIcon = !menu->itemIcon(item).isNull();
      anyIcon = anyIcon || hasIcon;
      everyIcon = everyIcon && hasIcon;
    }
    EXPECT_TRUE(!anyIcon || everyIcon) << "entries with and without icons line up";
    menu->hidePopup();
  }
}

// Whether the graphics input of `row` is drawn over its preview: with a rendered picture in the
// preview, the row's picture shows the socket's own half-disc a few points inside the row's left
// edge.
bool socketDrawnOverPreview(MVParameterGraphicsView* row, MVParameterSocketView* socket)
{
  QPixmap rendered(row->previewImageView()->size());
  rendered.fill(Qt::magenta);
  row->previewImageView()->setPixmap(rendered);
  const QPoint inSocket(socket->width() / 2 + 3, socket->height() / 2);
  const QImage own = socket->grab().toImage();
  const QImage drawn = row->grab().toImage();
  const QPoint inRow = socket->geometry().topLeft() + inSocket;
  return drawn.pixel(inRow) == own.pixel(inSocket);
}

TEST_P(EveryBoxFitsTest, TheGraphicsInputOfAPreviewIsDrawnOverThePreview)
{
  MVNode* node = add(GetParam()->className, {40, 40});
  ASSERT_NE(node, nullptr);
  step([] {});
  for (const auto& parameter : node->parameters()) {
    auto* row = dynamic_cast<MVParameterGraphicsView*>(MVParameterView::rowOf(*parameter));
    if (row == nullptr || row->previewBackgroundBox() == nullptr || row->isHidden()) {
      continue;
    }
    for (const auto& socket : parameter->inputSockets()) {
      const auto* adapter = dynamic_cast<const MVParameterSocketViewAdapter*>(socket->socketView());
      if (adapter == nullptr || adapter->view() == nullptr || adapter->view()->isHidden()) {
        continue;
      }
      SCOPED_TRACE(parameter->name());
      EXPECT_TRUE(socketDrawnOverPreview(row, adapter->view()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryBoxFitsTest, testing::ValuesIn(catalogueNodeClasses()),
                         [](const testing::TestParamInfo<const MVNodeClass*>& info) { return info.param->className; });

// Where each box on the canvas, each of its rows and each control of a row lies, one line per
// row: what boxes laid out afresh and the same boxes reopened must agree on.
std::map<std::string, std::vector<std::string>> boxGeometry(const MVNodeController& controller)
{
  auto place = [](const QWidget* widget) {
    const QRect r = widget->geometry();
    return QStringLiteral(" %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
  };
  std::map<std::string, std::vector<std::string>> boxes;
  for (const auto& node : controller.nodeArray()) {
    const MVNodeView* box = NodeEditorView::viewOfNode(node.get());
    if (box == nullptr) {
      continue;
    }
    std::vector<std::string>& lines = boxes[node->nodeId()];
    lines.push_back(node->className() + place(box));
    for (const MVParameterView* row : box->findChildren<MVParameterView*>(Qt::FindDirectChildrenOnly)) {
      if (!row->isVisibleTo(box)) {
        continue;
      }
      std::string line = (row->parameter() != nullptr ? row->parameter()->name() : std::string("?")) + place(row) + ":";
      for (const QWidget* control : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->isVisibleTo(row)) {
          line += place(control);
        }
      }
      lines.push_back(line);
    }
  }
  return boxes;
}

// Boxes saved and opened again, as the user's document goes through a file.
class BoxReopenTest : public EditorFixture {
protected:
  // The canvas shows every box of the samples: boxes far from the visible area are let go.
  BoxReopenTest() { editor->resize(2000, 1800); }

  // Numbers of many digits, as a user types them, in every other number field of every box:
  // a long number beside short ones.
  void enterLongNumbers()
  {
    step([&] {
      for (const auto& node : controller.nodeArray()) {
        bool longNumber = false;
        for (const auto& parameter : node->parameters()) {
          auto* value = dynamic_cast<MVParameterValue*>(parameter.get());
          if (value == nullptr || !value->canEditValue()) {
            continue;
          }
          longNumber = !longNumber;
          if (longNumber) {
            value->setValue(-0.0001234567);
          }
        }
      }
    });
    step([] {});
  }

  // Saves the document, opens it again and expects every box laid out as before.
  void expectReopenedAlike(const std::string& name)
  {
    const auto saved = boxGeometry(controller);
    ASSERT_FALSE(saved.empty());
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / ("reopen-" + name + ".mvdx");
    ASSERT_TRUE(document.writeToURL(file));
    step([&] { ASSERT_TRUE(document.revertToContentsOfURL(file)); });
    step([] {});
    std::filesystem::remove(file);
    // Box for box (a document saved without an artboard gets one added on opening), row for row.
    const auto reopened = boxGeometry(controller);
    for (const auto& [nodeId, rows] : saved) {
      SCOPED_TRACE("node " + nodeId);
      const auto box = reopened.find(nodeId);
      ASSERT_NE(box, reopened.end()) << rows.front();
      ASSERT_EQ(box->second.size(), rows.size()) << rows.front();
      for (std::size_t row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(box->second[row], rows[row]) << rows.front();
      }
    }
  }
};

class EveryBoxReopensTest : public BoxReopenTest, public testing::WithParamInterface<const MVNodeClass*> {};

// A box holding long numbers, saved and opened again, is laid out as it was: a row laid out
// before its box took its final width (a box widens for its widest row) ends as one laid out at
// that width. Also with the desktop fonts that widen more boxes.
TEST_P(EveryBoxReopensTest, EveryBoxReopensLaidOutAsItWasSaved)
{
  const QFont applicationFont = QApplication::font();
  for (const char* family : {"", "DejaVu Sans Mono", "URW Bookman"}) {
    SCOPED_TRACE(family);
    if (family[0] != '\0') {
      QApplication::setFont(QFont(QString::fromLatin1(family)));
    }
    step([&] { controller.removeAllNodes(); });
    MVNode* node = add(GetParam()->className, {40, 40});
    ASSERT_NE(node, nullptr);
    loadBitmapInto(node);
    enterLongNumbers();
    expectReopenedAlike(GetParam()->className);
  }
  QApplication::setFont(applicationFont);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryBoxReopensTest, testing::ValuesIn(catalogueNodeClasses()),
                         [](const testing::TestParamInfo<const MVNodeClass*>& info) { return info.param->className; });

// The sample documents, as they come and with long numbers typed in, reopen laid out as saved.
TEST_F(BoxReopenTest, EverySampleReopensLaidOutAsItWasSaved)
{
  std::vector<std::filesystem::path> samples;
  const std::optional<std::filesystem::path> folder =
    MVApplicationResources::pathForResourceFolder("Application folder files/Sample files");
  ASSERT_TRUE(folder.has_value());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(*folder)) {
    if (entry.path().extension() == ".mvdx") {
      samples.push_back(entry.path());
    }
  }
  ASSERT_FALSE(samples.empty());
  for (const std::filesystem::path& sample : samples) {
    SCOPED_TRACE(sample.filename().string());
    step([&] { ASSERT_TRUE(document.revertToContentsOfURL(sample)); });
    step([] {});
    expectReopenedAlike(sample.stem().string());
    enterLongNumbers();
    expectReopenedAlike(sample.stem().string() + "-long");
  }
}

using BoxWidthTest = EditorFixture;


// A pop-up whose entries cannot show whole at the class's width widens its box by what they
// measure, its outputs moving with the right edge; shorter entries give the class's width back.
TEST_F(BoxWidthTest, APopUpsLongestEntryWidensTheBoxAndShorterOnesNarrowItAgain)
{
  MVNode* shape = add("ElementShapeNode", {40, 40});
  ASSERT_NE(shape, nullptr);
  auto* choice = dynamic_cast<MVParameterIndex*>(shape->parameterNamed("Type"));
  ASSERT_NE(choice, nullptr);
  const MVNodeView* box = NodeEditorView::viewOfNode(shape);
  ASSERT_NE(box, nullptr);
  const int classWidth = MVNodeView::nodeViewWidth(*shape);
  ASSERT_EQ(box->width(), classWidth);
  auto* row = dynamic_cast<MVParameterIndexView*>(MVParameterView::rowOf(*choice));
  ASSERT_NE(row, nullptr);

  const auto setEntries = [&](const std::vector<std::string>& names) {
    step([&] {
      choice->setIndexDisplayNames(names);
      choice->setIndexNames(names);
    });
  };
  setEntries({"Rounded rectangle with notched corners", "Star"});
  const QComboBox* menu = row->parameterPopupButton();
  const int longest = QFontMetrics(menu->font()).horizontalAdvance(menu->itemText(0));
  EXPECT_GT(box->width(), classWidth);
  EXPECT_EQ(row->width(), box->width());
  QStyleOptionComboBox option;
  option.initFrom(menu);
  EXPECT_GE(menu->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, menu).width(),
            longest);
  const QPointF output = socketPoint(shape, "Graphics", true);
  EXPECT_NEAR(output.x(), box->x() + box->width(), 1.0) << "the output follows the right edge";

  setEntries({"Oval", "Star"});
  EXPECT_EQ(box->width(), classWidth);
  EXPECT_EQ(menu->x() + menu->width(), row->width() - 6) << "the pop-up keeps the row's width";
}

class BoxHeaderTest : public EditorFixture {
protected:
  // Renames the node through its box's title field, as the user does.
  void rename(MVNode* node, const std::string& name)
  {
    MVNodeView* box = NodeEditorView::viewOfNode(node);
    ASSERT_NE(box, nullptr);
    step([&] {
      box->menuRename();
      ASSERT_NE(box->titleEditingField(), nullptr);
      box->titleEditingField()->setText(QString::fromStdString(name));
      box->finishRename();
    });
  }
};

// Box titles whose names differ only after their common start show differently: the title has
// the header strip's width, not what is left beside the buttons.
TEST_F(BoxHeaderTest, TitlesThatDifferShowDifferently)
{
  struct Case {
    const char* first;
    const char* second;
    const char* rename;  // the two boxes renamed to "<rename> 1" and "<rename> 2"; nullptr: their own names
  };
  const Case cases[] = {
    {"GroupRandomizeNode", "GroupRandomizeColorNode", nullptr},
    {"GroupApplyFunctionNode", "GroupApplyElementNode", nullptr},
    {"ValueRemapNode", "ValueRemapNode", "Remap"},  // a narrower box, with no enable switch
  };
  double x = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    MVNode* first = add(c.first, {x, 40});
    MVNode* second = add(c.second, {x, 400});
    x += 200;
    ASSERT_TRUE(first != nullptr && second != nullptr);
    if (c.rename != nullptr) {
      rename(first, std::string(c.rename) + " 1");
      rename(second, std::string(c.rename) + " 2");
    }
    const auto* firstTitle = dynamic_cast<const KeptTextLabel*>(NodeEditorView::viewOfNode(first)->titleLabel());
    const auto* secondTitle = dynamic_cast<const KeptTextLabel*>(NodeEditorView::viewOfNode(second)->titleLabel());
    ASSERT_TRUE(firstTitle != nullptr && secondTitle != nullptr);
    EXPECT_NE(firstTitle->shownText(), secondTitle->shownText());
    EXPECT_EQ(firstTitle->shownText().toStdString(), first->displayName()) << "the shorter name shows whole";
  }
}

// A name the header still cannot show whole is shown whole as the title's tool tip; a name shown
// whole has none.
TEST_F(BoxHeaderTest, ATitleCutShortShowsItsWholeNameAsToolTip)
{
  MVNode* node = add("ValueRemapNode", {40, 40});
  ASSERT_NE(node, nullptr);
  MVNodeView* box = NodeEditorView::viewOfNode(node);
  ASSERT_NE(box, nullptr);
  const auto* title = dynamic_cast<const KeptTextLabel*>(box->titleLabel());
  ASSERT_NE(title, nullptr);
  const std::string longName = "Remap of the first slider";
  rename(node, longName);
  ASSERT_NE(title->shownText(), title->text());
  EXPECT_EQ(title->toolTip().toStdString(), longName);
  // The box shows it where the pointer rests on the title (the title lets the pointer through).
  const QPoint over = title->geometry().center();
  QHelpEvent help(QEvent::ToolTip, over, box->mapToGlobal(over));
  QCoreApplication::sendEvent(box, &help);
  EXPECT_EQ(QToolTip::text().toStdString(), longName);
  QToolTip::hideText();

  rename(node, "Remap");
  EXPECT_EQ(title->shownText(), title->text());
  EXPECT_TRUE(title->toolTip().isEmpty());
}

// A connection dragged from an element output onto the graphics input shown on a preview
// connects to that input.
TEST_F(BoxHeaderTest, AConnectionDroppedOnAPreviewsInputConnects)
{
  MVNode* shape = add("ElementShapeNode", {40, 40});
  MVNode* grid = add("RepeatGridNode", {400, 40});
  ASSERT_TRUE(shape != nullptr && grid != nullptr);
  drag(socketPoint(shape, "Graphics", true), socketPoint(grid, "Graphics", false) + QPointF(3, 0));
  const std::vector<std::string> connections = connectionList();
  ASSERT_EQ(connections.size(), 1U);
  EXPECT_EQ(connections.front(), shape->nodeId() + ".Graphics -> " + grid->nodeId() + ".Graphics");
}

}  // namespace

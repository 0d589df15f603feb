#include "MorvNode/Interface/NodeEditorPane.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/PreferenceDefaults.h"
#include "MorvNode/Editor/NodeEditorView.h"
#include "MorvNode/Inspector/WarningsListItemView.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/UserDefaults.h"
#include "Support/OffscreenApplication.h"

namespace {

// The warnings of a document beside its node editor: the badge counts them, opens and closes
// the list, and a row selects the node that raised its warning.
class NodeEditorPaneTest : public testing::Test {
protected:
  NodeEditorPaneTest()
  {
    pf::RunLoop::setCurrent(&runLoop);
    auto defaults = std::make_shared<pf::UserDefaults>(::testing::TempDir() + "editor-pane-defaults.plist");
    defaults->registerDefaults(PreferenceDefaults::table());
    pf::UserDefaults::setStandard(defaults);
    registerNodeClasses();
    NodeEditorView::registerViewFactories();
    document = std::make_unique<MVDocument>();
    MVNodeController& controller = document->nodeController();
    document->pauseUndoRegistration();
    first = controller.addNodeOfClass("ElementShapeNode", {0, 0}, false);
    second = controller.addNodeOfClass("ElementShapeNode", {0, 400}, false);
    document->resumeUndoRegistration();
    pane = std::make_unique<NodeEditorPane>(*document);
    pane->resize(800, 500);
    pane->show();
  }

  ~NodeEditorPaneTest() override
  {
    pane.reset();
    document.reset();
    pf::RunLoop::setCurrent(nullptr);
  }

  void showWarnings(const std::vector<std::pair<std::string, MVNode*>>& warnings)
  {
    MVWarningsManager& manager = pane->warningsManager();
    manager.resetWarnings();
    for (const auto& [message, node] : warnings) {
      manager.addWarningMessage(message, node);
    }
    manager.updateWarningsInterface();
  }

  testsupport::OffscreenApplication app;
  pf::ManualRunLoop runLoop;
  std::unique_ptr<MVDocument> document;
  MVNode* first = nullptr;
  MVNode* second = nullptr;
  std::unique_ptr<NodeEditorPane> pane;
};

TEST_F(NodeEditorPaneTest, TheBadgeOpensTheListAndARowSelectsItsNode)
{
  EXPECT_EQ(document->nodeController().warningsManager(), &pane->warningsManager());
  EXPECT_FALSE(pane->warningsBadge()->isVisible());

  showWarnings({{"Could not parse expression '1+'. Will output 0 instead", first},
                {"Could not parse expression '1+'. Will output 0 instead", first},  // same again: one entry
                {"No graphics input", second},
                {"Could not parse expression '1+'. Will output 0 instead", first}});
  ASSERT_TRUE(pane->warningsBadge()->isVisible());
  EXPECT_EQ(pane->warningsBadge()->text(), "3");
  EXPECT_FALSE(pane->warningsList()->isVisible());

  QTest::mouseClick(pane->warningsBadge(), Qt::LeftButton);
  ASSERT_TRUE(pane->warningsList()->isVisible());
  EXPECT_EQ(pane->editor()->width(), 800 - NodeEditorPane::kWarningsListWidth);
  ASSERT_EQ(pane->warningRows().size(), 3u);
  EXPECT_EQ(pane->warningRows()[1]->text(), "No graphics input");
  // The badge follows the narrower editor's corner.
  EXPECT_LE(pane->warningsBadge()->geometry().right(), pane->editor()->width());
  // A taller pane: the rows' container still fills the list.
  pane->resize(800, 900);
  EXPECT_GE(pane->warningsList()->widget()->height(), pane->warningsList()->viewport()->height());
  EXPECT_EQ(pane->warningRows()[0]->width(), pane->warningsList()->viewport()->width());

  QTest::mouseClick(pane->warningRows()[1], Qt::LeftButton);
  EXPECT_TRUE(second->selected());
  EXPECT_FALSE(first->selected());
  EXPECT_TRUE(pane->warningRows()[1]->selected());
  EXPECT_FALSE(pane->warningRows()[0]->selected());

  // Fewer warnings: the surplus rows go and the one left shows the new text.
  showWarnings({{"Only one now", first}});
  ASSERT_EQ(pane->warningRows().size(), 1u);
  EXPECT_EQ(pane->warningRows()[0]->text(), "Only one now");
  EXPECT_EQ(pane->warningsBadge()->text(), "1");

  // None: the badge hides and the open list closes, giving the editor the full width.
  showWarnings({});
  EXPECT_FALSE(pane->warningsBadge()->isVisible());
  EXPECT_FALSE(pane->warningsList()->isVisible());
  EXPECT_EQ(pane->editor()->width(), 800);
}

TEST_F(NodeEditorPaneTest, ARowWhoseNodeHasGoneOnlySelectsItself)
{
  showWarnings({{"A warning", second}});
  pane->warningsManager().openWarningsPanel();
  ASSERT_EQ(pane->warningRows().size(), 1u);
  WarningsListItemView* row = pane->warningRows()[0];
  document->nodeController().removeNode(second);
  second = nullptr;
  QTest::mouseClick(row, Qt::LeftButton);
  EXPECT_TRUE(row->selected());
  EXPECT_FALSE(first->selected());
}

TEST_F(NodeEditorPaneTest, TheBadgeKeepsToTheEditorsCornerWhateverItsSizeWasWhenShown)
{
  // A document opened in a window has its warnings before the window is laid out: the badge
  // must still end up in the corner the editor has once it is shown, and follow it after.
  pane = std::make_unique<NodeEditorPane>(*document);
  showWarnings({{"A warning", first}});
  pane->resize(900, 500);
  pane->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get(), 60000));
  const auto expectInCorner = [this] {
    const QWidget* viewport = pane->editor()->viewport();
    const QPoint corner = viewport->mapTo(pane->editor(), QPoint(viewport->width(), 0));
    const QRect badge = pane->warningsBadge()->geometry();
    EXPECT_EQ(badge.right() + 1, corner.x() - 8);
    EXPECT_EQ(badge.top(), corner.y() + 8);
  };
  expectInCorner();
  pane->resize(600, 400);
  expectInCorner();
}

TEST_F(NodeEditorPaneTest, AListOfThousandsOfWarningsMakesRowsOnlyForWhatIsInSight)
{
  // A document of thousands of boxes may raise a warning for each: the list is laid out for all
  // of them, but row views are made for the rows in sight alone, none while it is closed.
  constexpr int kWarnings = 3000;
  std::vector<std::pair<std::string, MVNode*>> warnings;
  for (int i = 0; i < kWarnings; ++i) {
    warnings.emplace_back(i % 7 == 0 ? "Warning " + std::to_string(i) + " is long enough to need a second line in the list"
                                     : "Warning " + std::to_string(i),
                          i % 2 == 0 ? first : second);
  }
  showWarnings(warnings);
  EXPECT_EQ(pane->warningsBadge()->text(), QString::number(kWarnings));
  QWidget* rows = pane->warningsList()->widget();
  EXPECT_TRUE(rows->findChildren<WarningsListItemView*>().isEmpty());

  QTest::mouseClick(pane->warningsBadge(), Qt::LeftButton);
  ASSERT_TRUE(pane->warningsList()->isVisible());
  const int viewportHeight = pane->warningsList()->viewport()->height();
  const auto made = [&] { return rows->findChildren<WarningsListItemView*>().size(); };
  ASSERT_FALSE(pane->warningRows().empty());
  EXPECT_LE(made(), static_cast<qsizetype>(viewportHeight / 30 + 2));
  // Every row of the list has its place: the container is as tall as all of them.
  EXPECT_GT(rows->height(), kWarnings * 30);

  const auto expectRowsInSightShowTheirWarnings = [&] {
    const int top = pane->warningsList()->verticalScrollBar()->value();
    ASSERT_FALSE(pane->warningRows().empty());
    const WarningsListItemView* firstRow = pane->warningRows().front();
    const WarningsListItemView* lastRow = pane->warningRows().back();
    EXPECT_LE(firstRow->y(), top);
    EXPECT_GE(lastRow->geometry().bottom(), std::min(top + viewportHeight, rows->height()) - 2);
    for (std::size_t i = 0; i < pane->warningRows().size(); ++i) {
      const WarningsListItemView* row = pane->warningRows()[i];
      const std::size_t index = pane->firstShownWarning() + i;
      SCOPED_TRACE(index);
      EXPECT_EQ(row->text().toStdString(), warnings[index].first);
      EXPECT_EQ(row->nodeId(), warnings[index].second->nodeId());
      EXPECT_TRUE(row->isVisible());
      if (i > 0) {
        EXPECT_EQ(row->y(), pane->warningRows()[i - 1]->geometry().bottom() + 2);  // one-point gaps
      }
    }
  };
  expectRowsInSightShowTheirWarnings();
  for (const int part : {3, 2, 1}) {
    QScrollBar* bar = pane->warningsList()->verticalScrollBar();
    bar->setValue(bar->maximum() / part);
    expectRowsInSightShowTheirWarnings();
    EXPECT_LE(made(), static_cast<qsizetype>(2 * (viewportHeight / 30 + 2)));
  }
  EXPECT_EQ(pane->firstShownWarning() + pane->warningRows().size(), static_cast<std::size_t>(kWarnings));

  // A row far down the list still selects its node.
  WarningsListItemView* last = pane->warningRows().back();
  QTest::mouseClick(last, Qt::LeftButton);
  EXPECT_TRUE(second->selected());
  EXPECT_TRUE(last->selected());
  EXPECT_FALSE(pane->warningRows()[pane->warningRows().size() - 2]->selected());

  // Closing the list lets its rows go out of sight; a refresh while it is closed makes none.
  QTest::mouseClick(pane->warningsBadge(), Qt::LeftButton);
  EXPECT_TRUE(pane->warningRows().empty());
  showWarnings(warnings);
  for (const WarningsListItemView* row : rows->findChildren<WarningsListItemView*>()) {
    EXPECT_FALSE(row->isVisible());
  }
}

TEST_F(NodeEditorPaneTest, ThePaneLetsGoOfTheControllerWhenItGoes)
{
  pane.reset();
  EXPECT_EQ(document->nodeController().warningsManager(), nullptr);
}

}  // namespace

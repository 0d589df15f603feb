/*
 * Checks that the animation panel of a new document window keeps its layout and shows its controls
 * in full. The fixture creates the window with the panes installed, shows it, and takes its
 * timeline widget as the panel. Tests animate a shape's opacity by running the add-animation
 * menu's own action, then drive the panel by clicking, rendering and undoing. Layout is judged by
 * comparing split-view sizes and geometries before and after a step, and drawing by comparing the
 * pixel columns of offscreen grabs.
 */
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include "MorvNode/Controller/MVControllerAnimation.h"
#include "MorvNode/Controller/MVMenu.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/DocumentWindowPanes.h"
#include "MorvNode/Interface/ODMenuButton.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Nodes/Elements/ElementNode.h"
#include "MorvNode/Nodes/Values/ValueNode.h"
#include "Platform/UndoManager.h"
#include "Shared/LockingSplitView/CollapsingSplitView.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/ODAnimation/ODAnimator.h"
#include "Shared/ODAnimation/Timeline/ODAnimationPanelView.h"
#include "Shared/ODAnimation/Timeline/ODTimelineAnimatorView.h"
#include "Shared/ODAnimation/Timeline/ODTimelineView.h"
#include "Support/ApplicationTest.h"
#include "Support/LogCapture.h"

namespace {

// The columns where two pictures of one size differ: [first, last], or {-1, -1} when none do.
std::pair<int, int> differingColumns(const QImage& one, const QImage& other)
{
  // Scans column by column over the shared area and stops a column at its first differing pixel,
  // since one is enough; if only columns 5 and 9 differ, the result is {5, 9}.
  std::pair<int, int> columns{-1, -1};
  for (int x = 0; x < std::min(one.width(), other.width()); ++x) {
    for (int y = 0; y < std::min(one.height(), other.height()); ++y) {
      if (one.pixel(x, y) != other.pixel(x, y)) {
        // The first field keeps the earliest differing column, while the second is overwritten, so
        // it ends at the last one.
        columns.first = columns.first < 0 ? x : columns.first;
        columns.second = x;
        break;
      }
    }
  }
  return columns;
}

// A new document's window as the application opens it (default size, its own panes, this
// platform's fonts), with the first shape's opacity animated from the panel's menu.
class AnimationPanelFitTest : public testsupport::ApplicationTest {
protected:
  AnimationPanelFitTest()
    : ApplicationTest(folderForTest("morvalis-panel-fit-"))
  {
    // Installing the panes only around newDocument means this window is built with them.
    DocumentWindowPanes::install();
    window_ = controller_->newDocument();
    DocumentWindowPanes::remove();
    window_->show();
    // Waits up to 60000 ms; as an EXPECT it lets construction finish, and each test then asserts
    // that panel_ is set.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_, 60000));
    // This is null if the timeline widget is of another kind.
    panel_ = dynamic_cast<ODAnimationPanelView*>(window_->timelineWidget());
  }

  ~AnimationPanelFitTest() override
  {
    // Closing without asking stops the test's unsaved changes from blocking closeDocuments.
    window_->closeWithoutAsking();
    closeDocuments();
  }

  MVNodeController& controller() { return window_->document().nodeController(); }
  ODAnimationManager& manager() { return window_->document().animationManager(); }

  MVNode* nodeNamed(const std::string& name)
  {
    // Returns the first node whose display name matches, or null if none does.
    for (const auto& node : controller().nodeArray()) {
      if (node->displayName() == name) {
        return node.get();
      }
    }
    return nullptr;
  }

  // Chooses `node` > `property` in the add-animation menu, as the user does.
  ODAnimator* addAnimation(const std::string& node, const std::string& property)
  {
    const std::unique_ptr<MVMenu> menu = controller().animation().menuForButton();
    if (menu == nullptr) {
      return nullptr;
    }
    for (const MVMenuItem& nodeItem : menu->items) {
      if (nodeItem.submenu == nullptr || nodeItem.title != node) {
        continue;
      }
      for (const MVMenuItem& item : nodeItem.submenu->items) {
        if (item.title == property && item.action) {
          // Closing the event group after the action makes the animation one undo step, and
          // processEvents lets the panel build its row.
          item.action();
          window_->document().undoManager()->closeEventGroup();
          QCoreApplication::processEvents();
          // The newest animator is taken to be the last one in the manager's list.
          return manager().animators().empty() ? nullptr : manager().animators().back().get();
        }
      }
    }
    return nullptr;
  }

  // Presses and releases the mouse on the timeline at a keyframe's time, on the first row.
  void clickTimeline(double time, int y)
  {
    ODTimelineView* timeline = panel_->timelineView();
    // The time is turned into a pixel column, rounded to the nearest whole pixel.
    const QPoint point(static_cast<int>(std::lround(timeline->positionForTime(time))), y);
    QTest::mouseClick(timeline, Qt::LeftButton, Qt::NoModifier, point);
    QCoreApplication::processEvents();
  }

  testsupport::QuietLog quiet_;
  DocumentWindow* window_ = nullptr;
  ODAnimationPanelView* panel_ = nullptr;
};

TEST_F(AnimationPanelFitTest, SelectingAKeyframeLeavesThePanesAsTheyWere)
{
  ASSERT_NE(panel_, nullptr);
  ODAnimator* animator = addAnimation("Shape 1", "Opacity");
  ASSERT_NE(animator, nullptr);
  ASSERT_EQ(panel_->timelineView()->timelineAnimatorViews().size(), 1u);
  const int rowMiddle = ODTimelineView::kRowTop + ODTimelineAnimatorView::kHeight / 2;
  // QList::value returns 0 for a missing index, so a split view with fewer panes gives a smaller
  // total instead of failing.
  const int total = window_->bottomSplitView().sizes().value(0) + window_->bottomSplitView().sizes().value(1);

  // At the window's default size, then with the panel as narrow as the split view lets it be.
  for (const bool narrowest : {false, true}) {
    SCOPED_TRACE(narrowest ? "narrowest" : "default");
    if (narrowest) {
      // Asks for 1 pixel for the panel, e.g. {1, 599} out of 600; the split view enforces the
      // panel's minimum, so the panel ends as narrow as the split view allows.
      window_->bottomSplitView().setSizes({1, total - 1});
      QCoreApplication::processEvents();
    }
    // These are the baselines taken after any resize and before the click, so the click alone must
    // leave them unchanged.
    const QList<int> bottom = window_->bottomSplitView().sizes();
    const QList<int> main = window_->mainSplitView().sizes();
    const QRect timelineArea = panel_->scrollView()->geometry();

    // Selecting shows the keyframe editor; clearing the selection hides it again.
    clickTimeline(0.0, rowMiddle);
    // The click at time 0 on the first row must select the animator's first keyframe.
    ASSERT_EQ(panel_->timelineView()->selectedKeyFrame(), animator->keyFrames().front().get());
    EXPECT_TRUE(panel_->keyframeControls()->isVisible());
    EXPECT_EQ(window_->bottomSplitView().sizes(), bottom);
    EXPECT_EQ(window_->mainSplitView().sizes(), main);
    // Nor does the timeline move under the pointer.
    EXPECT_EQ(panel_->scrollView()->geometry(), timelineArea);
    // Every control of the editor lies inside the panel, none narrower than it needs.
    for (QWidget* control : panel_->keyframeControls()->findChildren<QWidget*>()) {
      if (!control->isVisible()) {
        continue;
      }
      // The control's rectangle is mapped into panel coordinates, so it can be checked against
      // panel_->rect().
      const QRect inPanel(control->mapTo(panel_, QPoint(0, 0)), control->size());
      EXPECT_TRUE(panel_->rect().contains(inPanel)) << control->metaObject()->className();
      EXPECT_GE(control->width(), control->minimumSizeHint().width()) << control->metaObject()->className();
    }

    // Clicking halfway through the duration, 200 pixels below the row, hits no keyframe and clears
    // the selection.
    clickTimeline(manager().duration() / 2, rowMiddle + 200);
    ASSERT_EQ(panel_->timelineView()->selectedKeyFrame(), nullptr);
    EXPECT_EQ(window_->bottomSplitView().sizes(), bottom);
    EXPECT_EQ(window_->mainSplitView().sizes(), main);
    EXPECT_EQ(panel_->scrollView()->geometry(), timelineArea);
  }
}

TEST_F(AnimationPanelFitTest, TheAddAnimationButtonShowsItsWholeTitleBesideItsChevron)
{
  ASSERT_NE(panel_, nullptr);
  const ODMenuButton* shown = panel_->addAnimationButton();
  const QString title = shown->text();
  ASSERT_FALSE(title.isEmpty());
  const int titleWidth = QFontMetrics(shown->font()).horizontalAdvance(title);
  // At the width the panel gives it, drawn alone: the title, the chevron, both, neither.
  ODMenuButton button;
  button.setFont(shown->font());
  button.setMenuDelegate(panel_);
  button.resize(shown->size());
  const auto picture = [&](const QString& text, bool chevron) {
    button.setText(text);
    button.setShowChevron(chevron);
    // The shown size is re-applied after each change, so the three grabs have equal dimensions for
    // differingColumns.
    button.resize(shown->size());
    return button.grab().toImage();
  };
  const QImage both = picture(title, true);
  const QImage chevronOnly = picture(QString(), true);
  const QImage neither = picture(QString(), false);
  // The title's columns are where adding the title changes the picture; the chevron's are where
  // adding the chevron does.
  const std::pair<int, int> titleColumns = differingColumns(both, chevronOnly);
  const std::pair<int, int> chevronColumns = differingColumns(chevronOnly, neither);
  ASSERT_GE(titleColumns.first, 0);
  ASSERT_GE(chevronColumns.first, 0);
  // The whole title is drawn (not elided), and it ends before the chevron begins.
  EXPECT_GE(titleColumns.second - titleColumns.first + 1, titleWidth - 4);
  EXPECT_LT(titleColumns.second, chevronColumns.first);
  // The panel's button must be as wide as the title plus the chevron's drawn width.
  EXPECT_GE(shown->width(), titleWidth + (chevronColumns.second - chevronColumns.first + 1));
}

TEST_F(AnimationPanelFitTest, TheRowsWarningFollowsTheUndoOfAConnectionAtOnce)
{
  ASSERT_NE(panel_, nullptr);
  ODAnimator* animator = addAnimation("Shape 1", "Opacity");
  ASSERT_NE(animator, nullptr);
  MVNode* shape = nodeNamed("Shape 1");
  // The cast yields null if the created node is not a ValueNode, which the assertion below
  // catches.
  auto* value = dynamic_cast<ValueNode*>(controller().addNodeOfClass("ValueNode", {40, 400}, false));
  ASSERT_NE(shape, nullptr);
  ASSERT_NE(value, nullptr);
  // Closing the group here keeps adding the node out of the connection's undo step.
  window_->document().undoManager()->closeEventGroup();
  MVParameter* opacity = shape->parameterNamed("Fill Opacity");
  ASSERT_NE(opacity, nullptr);
  const ODTimelineAnimatorView* row = panel_->timelineView()->rowForAnimator(animator);
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->showsWarning());

  // The editor records the connections before it connects, as here.
  window_->document().storeCurrentConnectionsUndoState(std::string("connecting"));
  ASSERT_NE(controller().addConnectionFromSocket(value->valueParameter()->outputSocket(), opacity->inputSocket()),
            nullptr);
  window_->document().undoManager()->closeEventGroup();
  // The warning is checked with no event processing in between, so the row must update as soon as
  // the connection is made.
  EXPECT_TRUE(row->showsWarning());

  // Undo and redo must each toggle both the connection and the row's warning straight away.
  window_->document().undoManager()->undo();
  EXPECT_FALSE(opacity->hasConnectedInput());
  EXPECT_FALSE(row->showsWarning());

  window_->document().undoManager()->redo();
  EXPECT_TRUE(opacity->hasConnectedInput());
  EXPECT_TRUE(row->showsWarning());
}

}  // namespace

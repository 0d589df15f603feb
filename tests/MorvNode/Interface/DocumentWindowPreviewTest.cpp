// The document window's preview: the space bar, zoom field, keys and slider, scrolling, the drag
// edit strip, what it draws, and its move to the preview panel and back.

#include <gtest/gtest.h>

#include "MorvNode/Interface/DocumentWindowTestSupport.h"

namespace {

using namespace dwtest;


// A tap of the space bar plays or stops the animation, over the node editor as over the preview.
TEST_F(DocumentWindowTest, ATapOfTheSpaceBarPlaysOrStops)
{
  ElementNode* shape = nullptr;
  DocumentWindow* window = shownDocumentWithPanes(shape);
  ODAnimationManager& animation = window->document().animationManager();
  for (QWidget* where : {static_cast<QWidget*>(window->nodeEditorView()), static_cast<QWidget*>(&window->previewView())}) {
    ASSERT_NE(where, nullptr);
    SCOPED_TRACE(where->metaObject()->className());
    where->setFocus();
    for (const bool playing : {true, false}) {
      QTest::keyPress(where, Qt::Key_Space);
      QTest::keyRelease(where, Qt::Key_Space);
      EXPECT_EQ(animation.isPlaying(), playing);
    }
  }
}

// A zoom is a view of the document, no change to it: no undo step, no save asked for.
TEST_F(DocumentWindowTest, ZoomFieldClampsAndSnapsWithoutChangingTheDocument)
{
  DocumentWindow* window = controller_->newDocument();
  MVPreviewView& preview = window->previewView();
  pf::UndoManager& undo = *window->document().undoManager();
  const double height = window->document().nodeController().artboardSize().height;
  auto* field = window->findChild<QLineEdit*>("displayScaleField");
  ASSERT_NE(field, nullptr);
  const auto type = [field](const char* text) {
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
  };
  type("250");
  EXPECT_DOUBLE_EQ(preview.displayScale(), 2.5);
  undo.closeEventGroup();
  // The artboard is drawn at most 10000 points high.
  type("10000000");
  EXPECT_DOUBLE_EQ(preview.displayScale(), 10000.0 / height);
  EXPECT_EQ(field->text().toStdString(), std::to_string(std::lround(1000000.0 / height)) + "%");
  undo.closeEventGroup();

  // The zoom command rounds to two decimals before it asks the view.
  preview.displayScaleChangedFromCommand(1.0);
  window->changeZoom(1.2);
  EXPECT_DOUBLE_EQ(preview.displayScale(), 1.2);
  window->changeZoom(1.2);
  EXPECT_DOUBLE_EQ(preview.displayScale(), 1.44);
  preview.displayScaleChangedFromCommand(1.0);
  window->changeZoom(0.8333333333333334);
  EXPECT_DOUBLE_EQ(preview.displayScale(), 0.83);
  window->changeZoom(0.0);  // fit
  preview.displayScaleRevert();
  undo.closeEventGroup();
  EXPECT_FALSE(undo.canUndo());
  EXPECT_FALSE(window->isDocumentEdited());
}

// However narrow the preview's pane, as narrow as its control strip lets it be, the zoom field
// shows its whole zoom, small and large ones too.
TEST_F(DocumentWindowTest, TheZoomFieldShowsItsWholeZoomInTheNarrowestPreview)
{
  DocumentWindow* window = controller_->newDocument();
  ASSERT_TRUE(shownAndActive(window));
  auto* field = window->findChild<QLineEdit*>("displayScaleField");
  ASSERT_NE(field, nullptr);
  QWidget* strip = field->parentWidget();
  for (const double scale : {1.0, 0.05, 1.2, 30.0}) {
    SCOPED_TRACE(scale);
    window->previewView().displayScaleChangedFromCommand(scale);
    strip->resize(strip->minimumSizeHint().width(), strip->height());
    EXPECT_TRUE(testsupport::showsWholeText(*field));
    EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
  }
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, TheZoomFieldShowsEachLaterZoomAndLeavingItTakesNothingBack)
{
  DocumentWindow* window = controller_->newDocument();
  ASSERT_TRUE(shownAndActive(window));
  MVPreviewView& preview = window->previewView();
  auto* field = window->findChild<QLineEdit*>("displayScaleField");
  ASSERT_NE(field, nullptr);
  QToolButton* fit = nullptr;
  for (QToolButton* button : window->previewContainer().findChildren<QToolButton*>()) {
    if (button->text() == "Fit") {
      fit = button;
    }
  }
  ASSERT_NE(fit, nullptr);
  const auto shown = [&] { return QString("%1%").arg(std::lround(preview.displayScale() * 100)); };

  // What is typed into the field (with or without Return) and how the zoom changes after.
  const struct {
    const char* name;
    const char* typed;  // nullptr: nothing
    bool returnPressed;
    std::function<void()> laterZoom;
  } cases[] = {
      {"committed, then Fit", "300", true, [&] { QTest::mouseClick(fit, Qt::LeftButton); }},
      {"typed without Return, then Fit", "300", false, [&] { QTest::mouseClick(fit, Qt::LeftButton); }},
      {"committed, then Zoom In", "200", true, [&] { window->changeZoom(1.2); }},
      {"nothing typed, then Zoom Out", nullptr, false, [&] { window->changeZoom(0.8333333333333334); }},
      // A command that leaves the zoom as it is still shows it; the typed text is dropped.
      {"typed without Return, then Actual Size at 100 %", "300", false, [&] { preview.displayScaleRevert(); }},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    preview.displayScaleChangedFromCommand(1.0);
    field->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == field; }));
    if (each.typed != nullptr) {
      field->selectAll();
      QTest::keyClicks(field, each.typed);
    }
    if (each.returnPressed) {
      QTest::keyClick(field, Qt::Key_Return);
      ASSERT_DOUBLE_EQ(preview.displayScale() * 100, std::atof(each.typed));
    }
    each.laterZoom();
    const double later = preview.displayScale();
    ASSERT_NE(later * 100, each.typed != nullptr ? std::atof(each.typed) : 100.0);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), shown());
    // The focus leaves the field: the later zoom stays.
    preview.setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == &preview; }));
    EXPECT_DOUBLE_EQ(preview.displayScale(), later);
    EXPECT_EQ(field->text(), shown());
  }
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, ZoomInAndOutMoveAtEveryScaleAndAStepAtALimitRecordsNothing)
{
  DocumentWindow* window = controller_->newDocument();
  MVPreviewView& preview = window->previewView();
  pf::UndoManager& undo = *window->document().undoManager();
  const double height = window->document().nodeController().artboardSize().height;
  const double smallest = 1.0 / height;
  const double largest = 10000.0 / height;
  constexpr double kIn = 1.2;
  constexpr double kOut = 0.8333333333333334;

  // From each scale, each command either moves the zoom its way by one undoable step or, at the
  // limit, changes nothing and records nothing.
  const struct {
    double start;
    double factor;
    bool moves;
  } cases[] = {{1.0, kIn, true},      {1.0, kOut, true},      {0.02, kIn, true},    {0.02, kOut, true},
               {0.01, kIn, true},     {0.01, kOut, true},     {smallest, kIn, true}, {smallest, kOut, false},
               {largest, kIn, false}, {largest, kOut, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " x " + std::to_string(c.factor));
    preview.displayScaleChangedFromCommand(c.start);
    undo.closeEventGroup();
    const double before = preview.displayScale();
    const unsigned long long state = undo.contentState();
    window->changeZoom(c.factor);
    undo.closeEventGroup();
    const double after = preview.displayScale();
    if (!c.moves) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(undo.contentState(), state);
      continue;
    }
    EXPECT_TRUE(c.factor > 1.0 ? after > before : after < before) << before << " -> " << after;
    // A whole number of points high.
    EXPECT_NEAR(after * height, std::round(after * height), 1e-9);
    // Zooming is no change to the document: nothing to undo.
    EXPECT_EQ(undo.contentState(), state);
  }

  // All the way down and up again: every press moves.
  preview.displayScaleChangedFromCommand(1.0);
  for (int press = 0; press < 100 && preview.displayScale() > smallest; ++press) {
    const double before = preview.displayScale();
    window->changeZoom(kOut);
    ASSERT_LT(preview.displayScale(), before);
  }
  EXPECT_DOUBLE_EQ(preview.displayScale(), smallest);
  for (int press = 0; press < 100 && preview.displayScale() < 1.0; ++press) {
    const double before = preview.displayScale();
    window->changeZoom(kIn);
    ASSERT_GT(preview.displayScale(), before);
  }
  EXPECT_GE(preview.displayScale(), 1.0);
  window->closeWithoutAsking();
}

// The preview of a shown window as a user first sees it.
class ShownPreviewTest : public DocumentWindowTest {
protected:
  void SetUp() override
  {
    window_ = controller_->newDocument();
    window_->resize(1100, 760);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_, 60000));
    area_ = &window_->previewContainer().scrollArea();
  }
  void TearDown() override { window_->closeWithoutAsking(); }

  MVPreviewView& preview() const { return window_->previewView(); }
  // The middle of the visible area as a fraction of the canvas.
  QPointF visibleCentre() const
  {
    const QWidget* clip = area_->viewport();
    return {(area_->horizontalScrollBar()->value() + clip->width() / 2.0) / preview().width(),
            (area_->verticalScrollBar()->value() + clip->height() / 2.0) / preview().height()};
  }

  DocumentWindow* window_ = nullptr;
  QScrollArea* area_ = nullptr;
};

TEST_F(ShownPreviewTest, AZoomKeepsTheMiddleOfWhatIsShown)
{
  // The scale before, where the view is scrolled to (a fraction of each scroll range, or none
  // without scroll bars), the scale after, and the middle expected after.
  const struct {
    const char* name;
    double before;
    std::optional<QPointF> scrolled;
    double after;
    QPointF middle;
  } cases[] = {
      {"from a view without scroll bars", 0.5, std::nullopt, 3.0, {0.5, 0.5}},
      {"from the middle", 3.0, QPointF(0.5, 0.5), 4.0, {0.5, 0.5}},
      {"from the top left corner", 3.0, QPointF(0.0, 0.0), 4.0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    preview().displayScaleChangedFromCommand(c.before);
    QPointF middle = c.middle;
    if (c.scrolled) {
      QScrollBar* horizontal = area_->horizontalScrollBar();
      QScrollBar* vertical = area_->verticalScrollBar();
      ASSERT_GT(horizontal->maximum(), 0);
      ASSERT_GT(vertical->maximum(), 0);
      horizontal->setValue(static_cast<int>(horizontal->maximum() * c.scrolled->x()));
      vertical->setValue(static_cast<int>(vertical->maximum() * c.scrolled->y()));
      if (c.scrolled->isNull()) {
        middle = visibleCentre();
      }
    } else {
      ASSERT_EQ(area_->horizontalScrollBar()->maximum(), 0);
      ASSERT_EQ(area_->verticalScrollBar()->maximum(), 0);
    }
    preview().displayScaleChangedFromCommand(c.after);
    ASSERT_DOUBLE_EQ(preview().displayScale(), c.after);
    const double pixel = 1.0 / std::min(preview().width(), preview().height());
    EXPECT_NEAR(visibleCentre().x(), middle.x(), pixel);
    EXPECT_NEAR(visibleCentre().y(), middle.y(), pixel);
  }
}

// The space bar held over the preview: a drag pans it.
// The separate preview panel opened and closed again leaves the window's preview as it was: the
// same zoom, the artboard drawn at the same place of the window, whether it was shown whole or
// zoomed in and scrolled, and whether the panel closed by the command or by Escape.
TEST_F(ShownPreviewTest, ThePreviewPanelOpenedAndClosedLeavesTheWindowsPreviewWhereItWas)
{
  const auto settle = [] {
    for (int pass = 0; pass < 4; ++pass) {  // layouts, then the scroll they ask for
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  };
  const auto artboardPlace = [this] {
    const QRect board = preview().artboardRect();
    return QRect(preview().mapTo(window_, board.topLeft()), board.size());
  };
  const struct {
    const char* name;
    double scale;  // 0: fitted
    bool byEscape;
  } cases[] = {
      {"fitted, closed by the command", 0.0, false},
      {"fitted, closed by Escape", 0.0, true},
      {"zoomed in and scrolled, closed by the command", 3.0, false},
      {"zoomed in and scrolled, closed by Escape", 3.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.scale == 0.0) {
      preview().displayScaleFit();
    } else {
      preview().displayScaleChangedFromCommand(c.scale);
    }
    settle();
    if (c.scale != 0.0) {
      QScrollBar* horizontal = area_->horizontalScrollBar();
      QScrollBar* vertical = area_->verticalScrollBar();
      ASSERT_GT(horizontal->maximum(), 0);
      ASSERT_GT(vertical->maximum(), 0);
      horizontal->setValue(horizontal->maximum() / 3);
      vertical->setValue(vertical->maximum() / 4);
      settle();
    }
    const double scale = preview().displayScale();
    const QRect before = artboardPlace();
    window_->openPreviewPanel();
    settle();
    ASSERT_TRUE(window_->previewPanel().isVisible());
    // A panel taller and narrower than the window's pane: the preview's canvas takes its size
    // there.
    window_->previewPanel().resize(500, 700);
    settle();
    if (c.byEscape) {
      QTest::keyClick(&window_->previewPanel(), Qt::Key_Escape);
    } else {
      window_->closePreviewPanel();
    }
    settle();
    ASSERT_FALSE(window_->previewPanel().isVisible());
    ASSERT_TRUE(window_->isPreviewContainerShown());
    EXPECT_EQ(preview().displayScale(), scale);
    const QRect after = artboardPlace();
    EXPECT_EQ(after, before) << "moved by " << after.x() - before.x() << ", " << after.y() - before.y();
  }
}

TEST_F(ShownPreviewTest, TheSpaceBarHeldOverThePreviewPansIt)
{
  preview().displayScaleChangedFromCommand(3.0);
  QScrollBar* horizontal = area_->horizontalScrollBar();
  ASSERT_TRUE(waitFor([&] { return horizontal->maximum() > 0; }));
  horizontal->setValue(horizontal->maximum() / 2);
  const int before = horizontal->value();
  preview().setFocus();
  QTest::keyPress(&preview(), Qt::Key_Space);
  const QPoint start = preview().mapFrom(area_->viewport(), area_->viewport()->rect().center());
  QTest::mousePress(&preview(), Qt::LeftButton, {}, start);
  QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(-60, 0)), preview().mapToGlobal(QPointF(start + QPoint(-60, 0))),
                   Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(&preview(), &move);
  QTest::mouseRelease(&preview(), Qt::LeftButton, {}, start + QPoint(-60, 0));
  QTest::qWait(600);  // held longer than a tap
  QTest::keyRelease(&preview(), Qt::Key_Space);
  EXPECT_NE(horizontal->value(), before) << "the drag did not pan";
  EXPECT_FALSE(window_->document().animationManager().isPlaying()) << "a held space bar is no tap";
}

TEST_F(ShownPreviewTest, ADocumentOpensScrolledWhereItsPreviewWasSaved)
{
  preview().displayScaleChangedFromCommand(3.0);
  ASSERT_TRUE(waitFor([&] {
    return area_->horizontalScrollBar()->maximum() >= 100 && area_->verticalScrollBar()->maximum() >= 200;
  }));
  for (const QPoint offset : {QPoint(100, 200), QPoint(37, 5)}) {
    SCOPED_TRACE(std::to_string(offset.x()) + ", " + std::to_string(offset.y()));
    area_->horizontalScrollBar()->setValue(offset.x());
    area_->verticalScrollBar()->setValue(offset.y());
    const std::string file = path("Scrolled.mvdx");
    ASSERT_TRUE(window_->saveToPath(file));
    // A copy: the saved file is the open document's own.
    const std::string copy = path("Scrolled " + std::to_string(offset.x()) + ".mvdx");
    std::filesystem::copy_file(file, copy);

    DocumentWindow* reopened = controller_->openDocument(copy);
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened, window_);
    reopened->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(reopened, 60000));
    const QScrollArea& area = reopened->previewContainer().scrollArea();
    waitFor([&] {
      return area.horizontalScrollBar()->value() == offset.x() && area.verticalScrollBar()->value() == offset.y();
    });
    EXPECT_EQ(area.horizontalScrollBar()->value(), offset.x());
    EXPECT_EQ(area.verticalScrollBar()->value(), offset.y());
    reopened->closeWithoutAsking();
  }
}

TEST_F(ShownPreviewTest, FitGivesOneScaleWhateverTheScrollBarsBefore)
{
  preview().displayScaleChangedFromCommand(1.0);
  passOfEvents();
  preview().displayScaleFit();
  passOfEvents();
  const double fitted = preview().displayScale();
  // The fitted artboard shows whole, without scroll bars.
  EXPECT_EQ(area_->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(area_->verticalScrollBar()->maximum(), 0);
  pf::UndoManager& undo = *window_->document().undoManager();
  for (const double before : {0.5, 3.0, 10.0}) {
    SCOPED_TRACE(before);
    preview().displayScaleChangedFromCommand(before);
    passOfEvents();
    window_->changeZoom(0.0);
    EXPECT_DOUBLE_EQ(preview().displayScale(), fitted);
    // Fit again changes nothing.
    passOfEvents();
    undo.closeEventGroup();
    const unsigned long long state = undo.contentState();
    window_->changeZoom(0.0);
    undo.closeEventGroup();
    EXPECT_DOUBLE_EQ(preview().displayScale(), fitted);
    EXPECT_EQ(undo.contentState(), state);
  }
}

TEST_F(DocumentWindowTest, ZoomKeysWorkAsKeyboardsTypeThem)
{
  DocumentWindow* window = controller_->newDocument();
  ASSERT_TRUE(shownAndActive(window));
  MVPreviewView& preview = window->previewView();
  // Ctrl++ is Ctrl+Shift+= on many keyboards, and Ctrl+= is what is pressed for it.
  const struct {
    QKeySequence keys;
    double scale;
  } cases[] = {{QKeySequence(Qt::CTRL | Qt::Key_Plus), 1.2},
               {QKeySequence(Qt::CTRL | Qt::Key_Equal), 1.2},
               {QKeySequence(Qt::CTRL | Qt::Key_Minus), 0.83}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.toString().toStdString());
    preview.displayScaleChangedFromCommand(1.0);
    pressOnItsOwnPass(window, c.keys);
    EXPECT_DOUBLE_EQ(preview.displayScale(), c.scale);
  }
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, SliderRangeWidensWithTheScale)
{
  DocumentWindow* window = controller_->newDocument();
  MVPreviewView& preview = window->previewView();
  const struct {
    double scale;
    double minimum;
    double maximum;
  } cases[] = {{1.0, 0.25, 3.0}, {10.0, 0.25, 20.0}, {25.0, 0.25, 60.0}, {0.2, 0.05, 3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    preview.setDisplayScale(c.scale);
    preview.updateDisplayScalingSliderMax();
    EXPECT_DOUBLE_EQ(preview.sliderMinimum(), c.minimum);
    EXPECT_DOUBLE_EQ(preview.sliderMaximum(), c.maximum);
  }
}

TEST_F(DocumentWindowTest, TheSliderRangeFollowsEachZoomAtOnce)
{
  DocumentWindow* window = controller_->newDocument();
  MVPreviewView& preview = window->previewView();
  auto* slider = window->findChild<QSlider*>("displayScaleSlider");
  ASSERT_NE(slider, nullptr);
  // Each zoom from the one before, and the slider's range (in hundredths) right after it.
  const struct {
    const char* name;
    std::function<void()> zoom;
    int minimum;
    int maximum;
  } steps[] = {
      {"field 300 %", [&] { preview.displayScaleChangedFromField(300); }, 25, 1000},
      {"field 2500 %", [&] { preview.displayScaleChangedFromField(2500); }, 25, 6000},
      {"100 %", [&] { preview.displayScaleRevert(); }, 25, 300},
      {"field 20 %", [&] { preview.displayScaleChangedFromField(20); }, 5, 300},
      {"Zoom In", [&] { window->changeZoom(1.2); }, 5, 300},
      {"command 1000 %", [&] { preview.displayScaleChangedFromCommand(10.0); }, 25, 2000},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.zoom();
    EXPECT_EQ(slider->minimum(), step.minimum);
    EXPECT_EQ(slider->maximum(), step.maximum);
    EXPECT_EQ(slider->value(), std::lround(preview.displayScale() * 100));
  }
}

TEST_F(DocumentWindowTest, DragEditOnThePreviewIgnoresEachSmallMoveOnItsOwn)
{
  DocumentWindow* window = controller_->newDocument();
  window->show();
  addShape(*window);
  MVNodeController& nodes = window->document().nodeController();
  auto* shape = dynamic_cast<ElementNode*>(nodes.nodeArray().back().get());
  ASSERT_NE(shape, nullptr);
  MVParameterValue2D* position = shape->positionParameter();
  MVPreviewView& preview = window->previewView();
  const double scale = preview.displayScale();
  auto send = [&](QEvent::Type type, QPointF point) {
    QMouseEvent event(type, point, preview.mapToGlobal(point), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&preview, &event);
  };
  // Horizontal pointer steps (view points) and the part of them that counts.
  const struct {
    std::vector<double> steps;
    double counted;
  } cases[] = {{{0.5, 0.5, 0.5, 0.5}, 0.0}, {{0.9, 0.9}, 0.0}, {{1.0}, 1.0}, {{0.5, 2.0, 0.5}, 2.0}, {{-3.0, 0.25}, -3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counted);
    // A press without a counted move is a click, which may change the selection: choose again.
    nodes.selectNode(shape, false, false, true);
    nodes.dragEditParameterSelected(position);
    ASSERT_TRUE(nodes.shouldShowDragEditPivot());
    const double before = position->valueX();
    QPointF point = QPointF(preview.rect().center());
    send(QEvent::MouseButtonPress, point);
    for (double step : c.steps) {
      point += QPointF(step, 0);
      send(QEvent::MouseMove, point);
    }
    send(QEvent::MouseButtonRelease, point);
    EXPECT_NEAR(position->valueX() - before, c.counted / scale, 1e-9);
  }

  // The drag's hint stays on the status line while statistics are refreshed (a long
  // generation), until the drag ends.
  nodes.selectNode(shape, false, false, true);
  nodes.dragEditParameterSelected(position);
  const QPointF start = QPointF(preview.rect().center());
  send(QEvent::MouseButtonPress, start);
  send(QEvent::MouseMove, start + QPointF(5, 0));
  const std::optional<std::string> hint("Hold Shift for only horizontal or vertical");
  ASSERT_EQ(preview.statusMessage(), hint);
  nodes.updateStatisticsPanelWithRenderer(nullptr);
  EXPECT_EQ(preview.statusMessage(), hint);
  send(QEvent::MouseButtonRelease, start + QPointF(5, 0));
  EXPECT_EQ(preview.statusMessage(), std::nullopt);
  window->closeWithoutAsking();
}

// Selecting a box shows its drag-edit strip above the preview, whole in this platform's fonts;
// a button of the strip chooses its parameter, and a drag on the preview then changes it, one
// undo step. The strip goes with the preview into its panel, and hides with an empty selection.
TEST_F(DocumentWindowTest, TheDragEditStripOfTheSelectedBoxSitsAboveThePreviewAndItsButtonsChooseWhatADragChanges)
{
  ElementNode* shape = nullptr;
  DocumentWindow* window = shownDocumentWithPanes(shape);
  ASSERT_NE(shape, nullptr);
  MVNodeController& nodes = window->document().nodeController();
  MVDragEditPanelView& strip = window->previewContainer().dragEditPanel();
  EXPECT_FALSE(strip.isVisible());

  nodes.selectNode(shape, false, false, true);
  ASSERT_TRUE(strip.isVisible());
  QScrollArea& previewArea = window->previewContainer().scrollArea();
  const QRect stripRect(strip.mapTo(window, QPoint(0, 0)), strip.size());
  const QRect previewRect(previewArea.mapTo(window, QPoint(0, 0)), previewArea.size());
  EXPECT_LE(stripRect.bottom(), previewRect.top());
  EXPECT_EQ(stripRect.left(), previewRect.left());
  EXPECT_EQ(strip.nodeTitleLabel()->text().toStdString(), shape->displayName());
  EXPECT_EQ(strip.nodeHeaderLabel()->text().toStdString(), shape->nodeClass().displayTypeName);
  for (const QLabel* label : {strip.nodeHeaderLabel(), strip.nodeTitleLabel()}) {
    const QFontMetrics metrics(label->font());
    EXPECT_GE(label->width(), metrics.horizontalAdvance(label->text())) << label->text().toStdString();
    EXPECT_GE(label->height(), metrics.height()) << label->text().toStdString();
    EXPECT_LE(label->geometry().bottom(), strip.height() - 1) << label->text().toStdString();
  }
  const std::vector<MVParameter*>& offered = nodes.dragEdit().availableParameters();
  MVParameterValue2D* position = shape->positionParameter();
  const auto index = std::find(offered.begin(), offered.end(), position) - offered.begin();
  const std::vector<QToolButton*> buttons = strip.visibleButtons();
  ASSERT_EQ(buttons.size(), offered.size());
  ASSERT_LT(index, static_cast<std::ptrdiff_t>(buttons.size()));
  EXPECT_LE(buttons.back()->geometry().right(), strip.width() - 1);

  QTest::mouseClick(buttons[static_cast<std::size_t>(index)], Qt::LeftButton);
  EXPECT_EQ(nodes.dragEdit().dragEditParameter(), position);
  MVPreviewView& preview = window->previewView();
  const double before = position->valueX();
  const QPoint start = preview.visibleRegion().boundingRect().center();
  QTest::mousePress(&preview, Qt::LeftButton, {}, start);
  for (int step = 1; step <= 4; ++step) {
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(10 * step, 0)),
                     QPointF(preview.mapToGlobal(start + QPoint(10 * step, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&preview, &move);
  }
  QTest::mouseRelease(&preview, Qt::LeftButton, {}, start + QPoint(40, 0));
  EXPECT_NEAR(position->valueX() - before, 40.0 / preview.displayScale(), 1e-9);
  window->document().undoManager()->undo();
  EXPECT_DOUBLE_EQ(position->valueX(), before);

  window->openPreviewPanel();
  EXPECT_EQ(strip.window(), &window->previewPanel());
  EXPECT_TRUE(strip.isVisible());
  window->closePreviewPanel();

  nodes.selectNode(nullptr, false, false, true);
  EXPECT_FALSE(strip.isVisible());
  window->closeWithoutAsking();
}

// Selecting a box brings its drag-edit strip, an empty selection takes it away: the preview,
// and the artwork drawn in it, stay where they are on screen, in the window and in the panel.
TEST_F(DocumentWindowTest, ThePreviewKeepsItsPlaceAsTheDragEditStripComesAndGoes)
{
  ElementNode* shape = nullptr;
  DocumentWindow* window = shownDocumentWithPanes(shape);
  ASSERT_NE(shape, nullptr);
  MVNodeController& nodes = window->document().nodeController();
  MVDragEditPanelView& strip = window->previewContainer().dragEditPanel();
  MVPreviewView& preview = window->previewView();
  const auto previewPlace = [&preview] { return QRect(preview.mapToGlobal(QPoint(0, 0)), preview.size()); };
  for (const bool inPanel : {false, true}) {
    SCOPED_TRACE(inPanel ? "in the preview panel" : "in the window");
    if (inPanel) {
      window->openPreviewPanel();
    }
    QApplication::processEvents();
    ASSERT_FALSE(strip.isVisible());
    const QRect unselected = previewPlace();
    nodes.selectNode(shape, false, false, true);
    QApplication::processEvents();
    ASSERT_TRUE(strip.isVisible());
    EXPECT_EQ(previewPlace(), unselected) << "the strip moved the preview";
    nodes.selectNode(nullptr, false, false, true);
    QApplication::processEvents();
    EXPECT_FALSE(strip.isVisible());
    EXPECT_EQ(previewPlace(), unselected) << "the strip's going moved the preview";
  }
  window->closePreviewPanel();
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, ThePreviewsHintsAreReadableInEitherAppearance)
{
  // The text of each hint panel of the preview against the panel's own fill, as drawn; the fill
  // is that of the appearance.
  const auto contrasts = [](MVPreviewView& preview) {
    std::vector<int> differences;
    for (InterfaceWidgetView* panel : preview.findChildren<InterfaceWidgetView*>()) {
      auto* label = panel->findChild<QLabel*>();
      if (label != nullptr && panel->isVisible()) {
        EXPECT_EQ(panel->color(), MVInterfaceAssets::color("NodeBackground"));
        const QColor text = label->palette().color(label->foregroundRole());
        differences.push_back(std::abs(text.lightness() - panel->color().lightness()));
      }
    }
    return differences;
  };
  // Appearance when the window is made, and the one switched to while it is open.
  const struct {
    long long made;
    long long switched;
  } cases[] = {{1, 1}, {2, 2}, {1, 2}, {2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.made) + " then " + std::to_string(c.switched));
    InterfaceHelper::setInterfaceMode(c.made);
    DocumentWindow* window = controller_->newDocument();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
    MVPreviewView& preview = window->previewView();
    ASSERT_TRUE(waitFor([&] { return preview.renderCount() > 0 && !preview.isRendering(); }));
    InterfaceHelper::setInterfaceMode(c.switched);
    QApplication::processEvents();  // the palette reaches the widgets in posted events
    preview.setStatusMessage(std::string("Hold Shift for only horizontal or vertical"));
    preview.setDragEditInfoText("X 150");
    const std::vector<int> differences = contrasts(preview);
    ASSERT_EQ(differences.size(), 2U);
    for (const int difference : differences) {
      EXPECT_GT(difference, 120);
    }
    window->closeWithoutAsking();
  }
  InterfaceHelper::setInterfaceMode(0);
}

TEST_F(DocumentWindowTest, PreviewRendersTheArtworkAndDisplaySettingsSurviveSaving)
{
  DocumentWindow* window = controller_->newDocument();
  MVPreviewView& preview = window->previewView();
  ASSERT_TRUE(waitFor([&] { return preview.renderCount() > 0 && !preview.isRendering(); }));
  EXPECT_FALSE(preview.patternImage().isNull());

  preview.displayScaleChangedFromCommand(0.5);
  // The View menu's item switches the repetitions and shows their state.
  QAction* repetitions = nullptr;
  for (QAction* action : window->menuNamed("View")->actions()) {
    if (action->text() == "Show Repetitions") {
      repetitions = action;
    }
  }
  ASSERT_NE(repetitions, nullptr);
  window->updateMenuItems();
  EXPECT_FALSE(repetitions->isChecked());
  repetitions->trigger();
  window->updateMenuItems();
  EXPECT_TRUE(preview.showRepetitions());
  EXPECT_TRUE(repetitions->isChecked());
  const std::string file = path("Display.mvdx");
  ASSERT_TRUE(window->saveToPath(file));
  window->closeWithoutAsking();

  DocumentWindow* reopened = controller_->openDocument(file);
  ASSERT_NE(reopened, nullptr);
  EXPECT_DOUBLE_EQ(reopened->previewView().displayScale(), 0.5);
  EXPECT_TRUE(reopened->previewView().showRepetitions());
}

TEST_F(DocumentWindowTest, AnArtboardWithoutBackgroundShowsTheViewThroughNotBlack)
{
  DocumentWindow* window = controller_->newDocument();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
  MVPreviewView& preview = window->previewView();
  ASSERT_TRUE(waitFor([&] { return preview.renderCount() > 0 && !preview.isRendering(); }));
  // The artboard's corner, clear of the default shapes, as the window shows it.
  const auto cornerPixel = [&] {
    const QPoint corner = preview.mapTo(&window->previewContainer(), preview.artboardRect().topLeft() + QPoint(3, 3));
    return window->previewContainer().grab().toImage().pixel(corner);
  };
  const QRgb withBackground = cornerPixel();
  EXPECT_EQ(withBackground, qRgb(255, 255, 255));

  auto* artboard = dynamic_cast<ArtboardNode*>(window->document().nodeController().artboardNode());
  ASSERT_NE(artboard, nullptr);
  const int renders = preview.renderCount();
  artboard->backgroundColorParameter()->setEnabled(false);
  ASSERT_TRUE(waitFor([&] { return preview.renderCount() > renders && !preview.isRendering(); }));
  const QRgb without = cornerPixel();
  EXPECT_EQ(qAlpha(without), 255);
  EXPECT_NE(without, qRgb(0, 0, 0));
  EXPECT_NE(without, withBackground);
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, PreviewMovesToThePanelAndBackAndTheAnimationPanelCollapses)
{
  DocumentWindow* window = controller_->newDocument();
  window->show();
  EXPECT_TRUE(window->isPreviewContainerShown());
  window->openPreviewPanel();
  EXPECT_TRUE(window->previewPanel().isVisible());
  EXPECT_FALSE(window->isPreviewContainerShown());
  EXPECT_EQ(window->previewPanel().windowTitle(), "Untitled preview");

  // With the preview in the panel, closing the timeline takes the whole bottom area away.
  window->closeAnimationPanel();
  EXPECT_TRUE(window->mainSplitView().isSecondViewCollapsed());
  window->openAnimationPanel();
  EXPECT_FALSE(window->mainSplitView().isSecondViewCollapsed());
  EXPECT_TRUE(window->isAnimationContainerShown());
  EXPECT_FALSE(window->isPreviewContainerShown());

  // Escape in the panel hides it and the preview goes back.
  QTest::keyClick(&window->previewPanel(), Qt::Key_Escape);
  EXPECT_FALSE(window->previewPanel().isVisible());
  EXPECT_TRUE(window->isPreviewContainerShown());
}

// Whether the preview sits in the shown panel, drawn there, and the window has let it go.
bool previewIsInThePanel(DocumentWindow& window)
{
  return window.previewPanel().isVisible() && window.previewContainer().window() == &window.previewPanel() &&
         window.previewContainer().isVisible() && !window.isPreviewContainerShown();
}

TEST_F(DocumentWindowTest, ThePreviewStaysInThePanelWhileTheFocusGoesBetweenTheWindows)
{
  DocumentWindow* window = controller_->newDocument();
  ASSERT_TRUE(shownAndActive(window));
  MyPreviewPanel& panel = window->previewPanel();
  window->togglePanelPreview();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel, 60000));
  ASSERT_TRUE(previewIsInThePanel(*window));
  const WId native = panel.winId();
  const QRect frame = panel.geometry();

  // The panel floats above the window only while the window is active; the change keeps it
  // where it is, with the preview, in the same native window.
  for (QWidget* active : {static_cast<QWidget*>(window), static_cast<QWidget*>(&panel), static_cast<QWidget*>(window)}) {
    SCOPED_TRACE(active == window ? "window active" : "panel active");
    active->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(active, 60000));
    waitFor([&] { return panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == (active == window); });
    EXPECT_TRUE(previewIsInThePanel(*window));
    EXPECT_EQ(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint), active == window);
    ASSERT_NE(panel.windowHandle(), nullptr);
    EXPECT_EQ(panel.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), active == window);
    EXPECT_EQ(panel.winId(), native);
    EXPECT_EQ(panel.geometry(), frame);
  }
  window->updateMenuItems();
  EXPECT_TRUE(window->previewView().separatePanelButton()->isChecked());

  // The panel's own close still gives the preview back.
  panel.close();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_TRUE(window->isPreviewContainerShown());
  EXPECT_EQ(window->previewContainer().window(), window);
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, ADocumentSavedWithThePanelOpenReopensWithThePreviewInIt)
{
  DocumentWindow* window = controller_->newDocument();
  window->show();
  window->openPreviewPanel();
  const std::string file = path("Panel.mvdx");
  ASSERT_TRUE(window->saveToPath(file));
  window->closeWithoutAsking();

  DocumentWindow* reopened = controller_->openDocument(file);
  ASSERT_NE(reopened, nullptr);
  reopened->show();
  reopened->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(reopened, 60000));
  EXPECT_TRUE(waitFor([&] { return previewIsInThePanel(*reopened); }));
  reopened->closeWithoutAsking();
}

}  // namespace

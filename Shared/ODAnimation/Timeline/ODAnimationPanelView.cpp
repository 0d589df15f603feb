#include "Shared/ODAnimation/Timeline/ODAnimationPanelView.h"

#include <initializer_list>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "MorvNode/Interface/LineEditSizing.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/ODAnimation/Timeline/ODFlowLayout.h"
#include "Shared/ODAnimation/Timeline/ODSegmentedControl.h"
#include "Shared/ODAnimation/Timeline/ODTimelineAnimatorView.h"
#include "Shared/ODAnimation/Timeline/ODTimelineView.h"
#include "Shared/ODAnimation/Timeline/ODTransportIcons.h"

namespace {

constexpr int kGoToStartTag = -1;
constexpr int kGoToEndTag = 1;

// A right-aligned field as wide as `sample` needs in the field's own font and style, so that
// the texts it shows are never cut whatever the desktop's font.
QLineEdit* timeField(QWidget* parent, const QString& toolTip, const QString& sample)
{
  auto* field = new QLineEdit(parent);
  field->setToolTip(toolTip);
  field->setAlignment(Qt::AlignRight);
  field->setFixedWidth(LineEditSizing::widthForText(*field, sample));
  return field;
}

// Widgets kept on one line, side by side, where a flow wraps: a label with its field.
QWidget* group(QWidget* parent, std::initializer_list<QWidget*> widgets)
{
  auto* holder = new QWidget(parent);
  auto* line = new QHBoxLayout(holder);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(4);
  for (QWidget* widget : widgets) {
    line->addWidget(widget);
  }
  return holder;
}

}  // namespace

ODAnimationPanelView::ODAnimationPanelView(QWidget* parent) : QWidget(parent)
{
  buildControls();
}

ODAnimationPanelView::~ODAnimationPanelView()
{
  setAnimationManager(nullptr);
}

void ODAnimationPanelView::buildControls()
{
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->setSpacing(4);
  // The transport, the time fields and the loop switch wrap onto further lines where the panel
  // is narrower than they are.
  auto* bar = new ODFlowLayout(nullptr, 8, 4);
  layout->addLayout(bar);

  const auto toolButton = [this](ODTransportIcons::Kind icon, const QString& text) {
    auto* button = new QToolButton(this);
    button->setIcon(ODTransportIcons::icon(icon));
    button->setText(text);
    button->setToolTip(text);
    button->setAutoRaise(true);
    return button;
  };
  goToStartButton_ = toolButton(ODTransportIcons::Kind::GoToStart, "Go to Start");
  playButton_ = toolButton(ODTransportIcons::Kind::Play, "Play");
  goToEndButton_ = toolButton(ODTransportIcons::Kind::GoToEnd, "Go to End");
  connect(goToStartButton_, &QToolButton::clicked, this, [this] {
    if (animationManager_ != nullptr) {
      animationManager_->animationTimeChangedWithTag(kGoToStartTag);
    }
  });
  connect(goToEndButton_, &QToolButton::clicked, this, [this] {
    if (animationManager_ != nullptr) {
      animationManager_->animationTimeChangedWithTag(kGoToEndTag);
    }
  });
  connect(playButton_, &QToolButton::clicked, this, [this] {
    if (animationManager_ != nullptr) {
      animationManager_->animationPlayPause();
    }
  });
  bar->addWidget(group(this, {goToStartButton_, playButton_, goToEndButton_}));

  currentTimeField_ = timeField(this, "Current time (seconds:hundredths)", "00:00:00");
  durationField_ = timeField(this, "Duration of the animation", "00:00:00");
  framerateField_ = timeField(this, "Frames per second", "000");
  connect(currentTimeField_, &QLineEdit::editingFinished, this, [this] {
    fieldEdited(currentTimeField_, [this](const std::string& text) { animationManager_->animationTimeChanged(text); });
  });
  connect(durationField_, &QLineEdit::editingFinished, this, [this] {
    fieldEdited(durationField_, [this](const std::string& text) { animationManager_->animationDurationChanged(text); });
  });
  connect(framerateField_, &QLineEdit::editingFinished, this, [this] {
    fieldEdited(framerateField_, [this](const std::string& text) { animationManager_->animationFramerateChanged(text); });
  });
  bar->addWidget(currentTimeField_);
  bar->addWidget(group(this, {new QLabel("Duration", this), durationField_}));
  bar->addWidget(group(this, {new QLabel("FPS", this), framerateField_}));
  loopButton_ = new QCheckBox("Loop", this);
  connect(loopButton_, &QCheckBox::clicked, this, [this](bool checked) {
    if (animationManager_ != nullptr) {
      animationManager_->animationLoopChanged(checked);
    }
  });
  bar->addWidget(loopButton_);
  // The keyframe editor and the add button share a place of their own, below the transport: the
  // button gives way to the editor while a keyframe is selected. The place is as tall as the
  // taller of the two at the panel's width (the editor wraps onto further lines where the panel
  // is narrower than it), so selecting a keyframe never widens the panel, nor moves the
  // timeline under the pointer.
  auto* editorPlace = new QWidget(this);
  auto* stack = new QStackedLayout(editorPlace);
  stack->setStackingMode(QStackedLayout::StackAll);
  layout->addWidget(editorPlace);

  keyframeControls_ = new QWidget(editorPlace);
  auto* editor = new ODFlowLayout(keyframeControls_);
  keyframeTimeField_ = timeField(keyframeControls_, "Time of the selected keyframe", "00:00:00");
  keyframeValueField_ = timeField(keyframeControls_, "Value of the selected keyframe", "-0000.000");
  easeInSelector_ = new ODSegmentedControl("Ease", "Linear", keyframeControls_);
  easeInSelector_->setToolTip("How the animation arrives at the keyframe");
  easeOutSelector_ = new ODSegmentedControl("Linear", "Ease", keyframeControls_);
  easeOutSelector_->setToolTip("How the animation leaves the keyframe");
  keyframeRemoveButton_ = new QToolButton(keyframeControls_);
  keyframeRemoveButton_->setAutoRaise(true);
  keyframeRemoveButton_->setToolTip("Remove the keyframe");
  // The label stays with the time field it names.
  editor->addWidget(group(keyframeControls_, {new QLabel("Keyframe", keyframeControls_), keyframeTimeField_}));
  editor->addWidget(keyframeValueField_);
  editor->addWidget(easeInSelector_);
  editor->addWidget(easeOutSelector_);
  editor->addWidget(keyframeRemoveButton_);
  // Hidden, it still counts for the place's height.
  QSizePolicy keepsItsPlace = keyframeControls_->sizePolicy();
  keepsItsPlace.setRetainSizeWhenHidden(true);
  keyframeControls_->setSizePolicy(keepsItsPlace);
  stack->addWidget(keyframeControls_);

  // The button at the top left of the place, at its own size.
  auto* addPlace = new QWidget(editorPlace);
  auto* addLine = new QHBoxLayout(addPlace);
  addLine->setContentsMargins(0, 0, 0, 0);
  addAnimationButton_ = new ODMenuButton(addPlace);
  addAnimationButton_->setText("Add Animation");
  addAnimationButton_->setToolTip("Animate a parameter of a node");
  addAnimationButton_->setMenuDelegate(this);
  addLine->addWidget(addAnimationButton_, 0, Qt::AlignTop);
  addLine->addStretch(1);
  stack->addWidget(addPlace);

  scrollView_ = new QScrollArea(this);
  scrollView_->setWidgetResizable(true);
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  timelineView_ = new ODTimelineView;
  scrollView_->setWidget(timelineView_);
  // The timeline scrolls only up and down: the scroll area keeps room for its label column and
  // some of its axis, however narrow the pane.
  scrollView_->setMinimumWidth(ODTimelineView::kMinimumWidth + scrollView_->verticalScrollBar()->sizeHint().width() +
                               2 * scrollView_->frameWidth());
  timelineView_->setScrollView(scrollView_);
  timelineView_->setDefaultFirstResponder(scrollView_);
  timelineView_->setKeyframeEditor({keyframeControls_, keyframeTimeField_, keyframeValueField_, easeInSelector_,
                                    easeOutSelector_, keyframeRemoveButton_, addPlace});
  layout->addWidget(scrollView_, 1);
}

void ODAnimationPanelView::setAnimationManager(ODAnimationManager* manager)
{
  if (manager == animationManager_) {
    return;
  }
  if (animationManager_ != nullptr && animationManager_->panel() == this) {
    animationManager_->setPanel(nullptr);
  }
  animationManager_ = manager;
  timelineView_->setAnimationManager(manager);
  setEnabled(manager != nullptr);
  if (manager != nullptr) {
    manager->setPanel(this);
    showPlaying(manager->isPlaying());
    manager->updateInterface();
  }
}

QMenu* ODAnimationPanelView::menuForButton(ODMenuButton& button)
{
  if (addAnimationMenu_ != nullptr) {
    addAnimationMenu_->close();
  }
  QMenu* menu = menuProvider_ ? menuProvider_(&button) : nullptr;
  if (menu == nullptr) {
    return nullptr;
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  addAnimationMenu_ = menu;
  return menu;
}

void ODAnimationPanelView::animationManagerWillGo()
{
  // The manager no longer lists this panel; only its rows are let go, while their animators live.
  timelineView_->setAnimationManager(nullptr);
  animationManager_ = nullptr;
  setEnabled(false);
}

void ODAnimationPanelView::fieldEdited(QLineEdit* field, const std::function<void(const std::string&)>& action)
{
  // Focus leaving a field it did not change (an alert taking it, a click elsewhere) is no edit.
  if (animationManager_ == nullptr || !field->isModified()) {
    return;
  }
  field->setModified(false);
  action(field->text().toStdString());
}

// ---- ODAnimationPanel ----

void ODAnimationPanelView::showPlaying(bool playing)
{
  playButton_->setText(playing ? "Pause" : "Play");
  playButton_->setToolTip(playButton_->text());
  playButton_->setIcon(ODTransportIcons::icon(playing ? ODTransportIcons::Kind::Pause : ODTransportIcons::Kind::Play));
}

void ODAnimationPanelView::showCurrentTime(const std::string& timeText)
{
  currentTimeField_->setText(QString::fromStdString(timeText));
}

void ODAnimationPanelView::showDuration(const std::string& timeText)
{
  durationField_->setText(QString::fromStdString(timeText));
}

void ODAnimationPanelView::showFramerate(const std::string& framerateText)
{
  framerateField_->setText(QString::fromStdString(framerateText));
}

void ODAnimationPanelView::showLoop(bool loop)
{
  loopButton_->setChecked(loop);
}

void ODAnimationPanelView::updateTime()
{
  timelineView_->updateTime();
}

void ODAnimationPanelView::updateAnimatorItems()
{
  timelineView_->updateAnimatorItems();
}

void ODAnimationPanelView::updateSelectedKeyframeInterface()
{
  timelineView_->updateSelectedKeyframeInterface();
}

void ODAnimationPanelView::setNeedsDisplay()
{
  timelineView_->setNeedsDisplay();
}

ODAnimatorKeyframe* ODAnimationPanelView::selectedKeyframe() const
{
  return timelineView_->selectedKeyFrame();
}

void ODAnimationPanelView::selectKeyframe(ODAnimatorKeyframe* keyframe, ODAnimator* animator)
{
  ODTimelineAnimatorView* row = timelineView_->rowForAnimator(animator);
  timelineView_->selectKeyFrame(row != nullptr ? keyframe : nullptr, row);
}

/*
 * Draws the animation timeline and turns mouse and key input into edits of the animation manager's
 * animators. Each animator gets one row, a child widget that points back to this view; a row
 * counts only while it is in the row list, its animator is in the manager's list, and the animator
 * names that row as its delegate. The selection is a raw keyframe and row pair, and it is checked
 * against those lists before every use, so a removal elsewhere leaves no stale pointer in use. The
 * keyframe editor's fields show the selected keyframe and write changes back to it, and a whole
 * keyframe drag runs between one startChangingAnimator and one finishChangingAnimator call.
 */
#include "Shared/ODAnimation/Timeline/ODTimelineView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

#include "MorvNode/Interface/MVAppearance.h"
#include "Platform/Numbers.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/ODAnimation/ODAnimator.h"
#include "Shared/ODAnimation/ODAnimatorKeyframe.h"
#include "Shared/ODAnimation/Timeline/ODSegmentedControl.h"
#include "Shared/ODAnimation/Timeline/ODTimelineAnimatorView.h"
#include "Shared/ODAnimation/Timeline/ODTimelineAppearance.h"
#include "Shared/ODAnimation/Timeline/ODTimelineMarkerView.h"

namespace {

constexpr double kDefaultDuration = 1.0;   // seconds, without a manager
constexpr double kDefaultFramerate = 30.0; // frames per second, without a manager
// A very long animation in a narrow view would otherwise draw a tick per fraction of a pixel.
constexpr double kMaxTicks = 10000;

// The value in plain decimals with the fewest fraction digits that read back exactly (up to
// the 17 that any double needs near 1), never in exponent notation.
QString numberText(double value)
{
  // Infinite and NaN values have no decimal form, so they show as 0.
  if (!std::isfinite(value)) {
    return QStringLiteral("0");
  }
  // The buffer also holds the widest fixed-point double, about 309 integer digits plus sign, point
  // and 17 fraction digits.
  char text[400];
  // Tries more fraction digits until the text reads back equal. For 0.1, "0" does not match but
  // "0.1" does. If no count matches, the text keeps the 17-digit form.
  for (int digits = 0; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    if (std::strtod(text, nullptr) == value) {
      break;
    }
  }
  QString result = QString::fromLatin1(text);
  // A negative zero prints as "-0" at zero digits and reads back equal, so it is shown as "0".
  return result == QStringLiteral("-0") ? QStringLiteral("0") : result;
}

}  // namespace

ODTimelineView::ODTimelineView(QWidget* parent) : QWidget(parent)
{
  // Focus comes only from the operations below (a keyframe press, a row's label).
  setFocusPolicy(Qt::NoFocus);
  // The marker is a child created before any row, so later rows stack above it; layoutRows and
  // updateTime raise it again.
  timeMarkerView_ = new ODTimelineMarkerView(this);
  // When the icon appearance changes, the cached icons are rebuilt and the timeline is repainted.
  MVAppearance::follow(this, "icons", [this] {
    updateIcons();
    update();
  });
}

ODTimelineView::~ODTimelineView()
{
  // Detaching removes every row first, so no animator keeps a delegate pointer to a row of this
  // view.
  setAnimationManager(nullptr);
}

void ODTimelineView::setAnimationManager(ODAnimationManager* manager)
{
  // Setting the same manager again keeps its rows and the selection.
  if (manager == animationManager_) {
    return;
  }
  // The rows of the old manager's animators go while those animators are still alive.
  while (!timelineAnimatorViews_.empty()) {
    // Rows are removed from the back, so the vector shrinks without shifting the rows still
    // waiting.
    removeRow(timelineAnimatorViews_.back());
  }
  selectedKeyFrame_ = nullptr;
  selectedAnimatorView_ = nullptr;
  animationManager_ = manager;
  updateAnimatorItems();
  updateTime();
}

void ODTimelineView::setKeyframeEditor(const KeyframeEditor& editor)
{
  editorControls_ = editor.controls;
  editorTimeField_ = editor.timeField;
  editorValueField_ = editor.valueField;
  editorEaseInSelector_ = editor.easeInSelector;
  editorEaseOutSelector_ = editor.easeOutSelector;
  editorRemoveButton_ = editor.removeButton;
  addAnimationButton_ = editor.addAnimationButton;
  if (editor.timeField != nullptr) {
    // The slots read the guarded member pointers instead of the struct, so a control that is
    // destroyed later reads as nullptr.
    connect(editor.timeField, &QLineEdit::editingFinished, this, [this] { changeSelectedKeyframe(editorTimeField_); });
  }
  if (editor.valueField != nullptr) {
    connect(editor.valueField, &QLineEdit::editingFinished, this, [this] { changeSelectedKeyframe(editorValueField_); });
  }
  if (editor.easeInSelector != nullptr) {
    connect(editor.easeInSelector, &ODSegmentedControl::segmentChanged, this,
            [this] { changeSelectedKeyframe(editorEaseInSelector_); });
  }
  if (editor.easeOutSelector != nullptr) {
    connect(editor.easeOutSelector, &ODSegmentedControl::segmentChanged, this,
            [this] { changeSelectedKeyframe(editorEaseOutSelector_); });
  }
  if (editor.removeButton != nullptr) {
    connect(editor.removeButton, &QAbstractButton::clicked, this, [this] { deleteSelectedKeyframe(); });
    // The button gets the icon cached at this moment; updateIcons sets it again whenever the icons
    // change.
    editor.removeButton->setIcon(removeButtonIcon_);
  }
  updateSelectedKeyframeInterface();
}

// ---- Time and position ----

double ODTimelineView::duration() const
{
  return animationManager_ != nullptr ? animationManager_->duration() : kDefaultDuration;
}

double ODTimelineView::positionForTime(double time) const
{
  // A zero or negative duration puts every time at the origin and avoids a division by zero.
  const double d = duration();
  if (d <= 0.0) {
    return kTimeOrigin;
  }
  // Maps time linearly onto the axis. Width 500 gives an axis of 500 - 160 - 10 = 330, so with
  // duration 10, time 5 lands at 160 + 165 = 325.
  return kTimeOrigin + time * (width() - kTimeOrigin - kRightMargin) / d;
}

double ODTimelineView::timeForPosition(double x) const
{
  const double d = duration();
  const double axis = width() - kTimeOrigin - kRightMargin;
  // A view too narrow for an axis has only time 0.
  double time = axis > 0.0 && d > 0.0 ? (x - kTimeOrigin) / (axis / d) : 0.0;
  // Positions left of the origin give 0, and positions past the axis end give the duration.
  time = std::clamp(time, 0.0, std::max(d, 0.0));
  const double framerate = animationManager_ != nullptr ? animationManager_->framerate() : kDefaultFramerate;
  const double frame = 1.0 / framerate;
  // Snaps to the nearest whole frame. At 30 fps, 0.51 s is 15.3 frames, which rounds to 15, so the
  // result is 0.5 s.
  return std::round(time / frame) * frame;
}

// ---- Rows ----

bool ODTimelineView::isManagedAnimator(const ODAnimator* animator) const
{
  if (animationManager_ == nullptr || animator == nullptr) {
    return false;
  }
  const auto& animators = animationManager_->animators();
  // Compares pointers only; no animator is dereferenced, so a pointer to a destroyed animator is
  // safe to test here.
  return std::any_of(animators.begin(), animators.end(), [animator](const auto& entry) { return entry.get() == animator; });
}

bool ODTimelineView::isLiveRow(const ODTimelineAnimatorView* row) const
{
  // The membership tests run before row->timelineAnimator() is dereferenced, so a row whose
  // animator has left the manager is rejected without touching it.
  return row != nullptr && std::find(timelineAnimatorViews_.begin(), timelineAnimatorViews_.end(), row) !=
                               timelineAnimatorViews_.end() &&
         isManagedAnimator(row->timelineAnimator()) && row->timelineAnimator()->interfaceDelegate() == row;
}

ODTimelineAnimatorView* ODTimelineView::rowForAnimator(const ODAnimator* animator) const
{
  if (!isManagedAnimator(animator)) {
    return nullptr;
  }
  for (ODTimelineAnimatorView* row : timelineAnimatorViews_) {
    // The delegate back-pointer must match too, so a row that another row has replaced for the
    // same animator is not returned.
    if (row->timelineAnimator() == animator && animator->interfaceDelegate() == row) {
      return row;
    }
  }
  return nullptr;
}

void ODTimelineView::updateAnimatorItems()
{
  // Rows whose animator left the list go first. Their animator may already be destroyed (a
  // loaded record replaces the whole list), so only a listed animator is ever touched.
  for (std::size_t index = timelineAnimatorViews_.size(); index-- > 0;) {
    if (!isLiveRow(timelineAnimatorViews_[index])) {
      removeRow(timelineAnimatorViews_[index]);
    }
  }
  if (animationManager_ != nullptr) {
    for (const auto& animator : animationManager_->animators()) {
      if (rowForAnimator(animator.get()) != nullptr) {
        continue;
      }
      auto* row = new ODTimelineAnimatorView(this);
      row->setGeometry(0, 0, width(), ODTimelineAnimatorView::kHeight);
      row->setTimelineAnimator(animator.get());
      row->setTimelineView(this);
      // The animator's delegate is set before initInterface, so the row's setup can already reach
      // it through the animator.
      animator->setInterfaceDelegate(row);
      row->initInterface();
      row->show();
      timelineAnimatorViews_.push_back(row);
    }
  }
  layoutRows();
  updateSelectedKeyframeInterface();
}

void ODTimelineView::removeRow(ODTimelineAnimatorView* row)
{
  const auto found = std::find(timelineAnimatorViews_.begin(), timelineAnimatorViews_.end(), row);
  if (found == timelineAnimatorViews_.end()) {
    return;
  }
  // Clears the animator's delegate only if the animator is still listed and still points at this
  // row; an animator gone from the manager is never touched.
  if (isManagedAnimator(row->timelineAnimator()) && row->timelineAnimator()->interfaceDelegate() == row) {
    row->timelineAnimator()->setInterfaceDelegate(nullptr);
  }
  // Removing the selected row drops the keyframe selection as well, because that keyframe belongs
  // to the row's animator.
  if (selectedAnimatorView_ == row) {
    selectedAnimatorView_ = nullptr;
    selectedKeyFrame_ = nullptr;
  }
  timelineAnimatorViews_.erase(found);
  row->setTimelineAnimator(nullptr);
  row->setTimelineView(nullptr);
  row->hide();
  // The row may be running one of its own buttons' actions (its remove button).
  row->deleteLater();
}

int ODTimelineView::contentHeight() const
{
  // An empty timeline keeps the height of one row.
  const int rows = std::max(static_cast<int>(timelineAnimatorViews_.size()), 1);
  // Three rows give 38 * 3 + 5 = 119. Inside a 200-high scroll area the content grows to 199, so
  // the empty area under the rows still takes clicks.
  int content = ODTimelineAnimatorView::kHeight * rows + kRowTop;
  if (scrollView_ != nullptr) {
    content = std::max(content, scrollView_->height() - 1);
  }
  return content;
}

void ODTimelineView::layoutRows()
{
  for (std::size_t index = 0; index < timelineAnimatorViews_.size(); ++index) {
    ODTimelineAnimatorView* row = timelineAnimatorViews_[index];
    // Even indices get the flag, so row backgrounds alternate starting with the first row.
    row->setAlternatingRowFlag(index % 2 == 0);
    row->setGeometry(0, kRowTop + kRowSpacing * static_cast<int>(index), width(), ODTimelineAnimatorView::kHeight);
    row->update();
  }
  const int rows = std::max(static_cast<int>(timelineAnimatorViews_.size()), 1);
  setMinimumHeight(ODTimelineAnimatorView::kHeight * rows + kRowTop);
  const int content = contentHeight();
  // A resizable scroll area sizes this widget itself, so the view resizes itself only when there
  // is no scroll area or that area does not resize its widget.
  if (height() != content && (scrollView_ == nullptr || !scrollView_->widgetResizable())) {
    resize(width(), content);
  }
  timeMarkerView_->raise();
}

// ---- Refresh ----

void ODTimelineView::updateTime()
{
  const double time = animationManager_ != nullptr ? animationManager_->currentTime() : 0.0;
  // Moves the marker left by half its width so its centre sits on the current time's x.
  const double x = positionForTime(time) - ODTimelineMarkerView::kWidth / 2.0;
  timeMarkerView_->setGeometry(pf::roundedSaturatingCast<int>(x), 0, ODTimelineMarkerView::kWidth, height());
  timeMarkerView_->raise();
}

void ODTimelineView::setNeedsDisplay()
{
  update();
  for (ODTimelineAnimatorView* row : timelineAnimatorViews_) {
    row->update();
  }
}

void ODTimelineView::updateSelectedKeyframeInterface()
{
  ODAnimatorKeyframe* keyframe = selectedKeyFrame();
  if (keyframe == nullptr) {
    if (editorControls_ != nullptr) {
      editorControls_->hide();
    }
    if (addAnimationButton_ != nullptr) {
      addAnimationButton_->show();
    }
    return;
  }
  if (editorControls_ != nullptr) {
    editorControls_->show();
    if (addAnimationButton_ != nullptr) {
      const bool overlaps = addAnimationButton_->parentWidget() == editorControls_->parentWidget() &&
                            addAnimationButton_->geometry().intersects(editorControls_->geometry());
      addAnimationButton_->setVisible(!overlaps);
    }
  }
  if (editorTimeField_ != nullptr) {
    editorTimeField_->setText(QString::fromStdString(ODAnimationManager::stringForTime(keyframe->timeSeconds())));
  }
  if (editorValueField_ != nullptr) {
    editorValueField_->setText(numberText(keyframe->doubleValue()));
  }
  // selectedKeyFrame() only returns a keyframe while this row is live, so the row and its animator
  // are valid here.
  const ODAnimator* animator = selectedAnimatorView_->timelineAnimator();
  if (editorEaseInSelector_ != nullptr) {
    const bool before = animator->keyFrameBeforeTime(keyframe->timeSeconds()) != nullptr;
    editorEaseInSelector_->setEnabled(before);
    // With no keyframe before this one there is nothing to ease in from, so the selector is
    // disabled and shows no segment. Otherwise ease-in type 1 shows as segment 0;
    // changeSelectedKeyframe maps it back the same way.
    editorEaseInSelector_->setSelectedSegment(!before ? -1 : keyframe->easeInType() == 1 ? 0 : 1);
  }
  if (editorEaseOutSelector_ != nullptr) {
    const bool after = animator->keyFrameAfterTime(keyframe->timeSeconds()) != nullptr;
    editorEaseOutSelector_->setEnabled(after);
    // Ease-out uses the opposite mapping from ease-in: type 1 shows as segment 1.
    editorEaseOutSelector_->setSelectedSegment(!after ? -1 : keyframe->easeOutType() == 1 ? 1 : 0);
  }
}

// ---- Selection ----

ODAnimatorKeyframe* ODTimelineView::selectedKeyFrame() const
{
  if (selectedKeyFrame_ == nullptr || !isLiveRow(selectedAnimatorView_)) {
    return nullptr;
  }
  const auto& keyframes = selectedAnimatorView_->timelineAnimator()->keyFrames();
  const bool listed = std::any_of(keyframes.begin(), keyframes.end(),
                                  [this](const auto& entry) { return entry.get() == selectedKeyFrame_; });
  return listed ? selectedKeyFrame_ : nullptr;
}

ODTimelineAnimatorView* ODTimelineView::selectedAnimatorView() const
{
  return isLiveRow(selectedAnimatorView_) ? selectedAnimatorView_ : nullptr;
}

void ODTimelineView::selectKeyFrame(ODAnimatorKeyframe* keyframe, ODTimelineAnimatorView* row)
{
  // Repaints the row that loses the selection so it stops drawing the old keyframe as selected.
  if (selectedAnimatorView_ != nullptr && selectedAnimatorView_ != row && isLiveRow(selectedAnimatorView_)) {
    selectedAnimatorView_->update();
  }
  selectedKeyFrame_ = keyframe;
  selectedAnimatorView_ = row;
  if (row != nullptr) {
    row->update();
  }
  if (keyframe != nullptr && row != nullptr) {
    // Selecting a keyframe also selects its animator in the manager and takes the keyboard focus,
    // so Space and Delete reach this view.
    animatorParameterClicked(row->timelineAnimator());
  }
  updateSelectedKeyframeInterface();
}

void ODTimelineView::animatorParameterClicked(ODAnimator* animator)
{
  if (animationManager_ != nullptr) {
    animationManager_->animatorParameterClicked(animator);
  }
  if (animator != nullptr) {
    if (ODTimelineAnimatorView* row = rowForAnimator(animator)) {
      selectedAnimatorView_ = row;
    }
    setFocus(Qt::OtherFocusReason);
  }
}

void ODTimelineView::removeAnimator(ODAnimator* animator)
{
  if (animationManager_ != nullptr) {
    animationManager_->removeAnimator(animator);
  }
}

void ODTimelineView::animatorViewKeyframesChanged(ODTimelineAnimatorView* row)
{
  // The selected keyframe may have gone with the change (an undone add, a removal).
  if (row == selectedAnimatorView_ && selectedKeyFrame_ != nullptr && selectedKeyFrame() == nullptr) {
    selectedKeyFrame_ = nullptr;
    updateSelectedKeyframeInterface();
  }
}

// ---- Keyframe editor ----

void ODTimelineView::changeSelectedKeyframe(QObject* sender)
{
  ODAnimatorKeyframe* keyframe = selectedKeyFrame();
  if (keyframe == nullptr || sender == nullptr) {
    return;
  }
  // Text that does not read as a time or a number leaves the keyframe as it is; the interface
  // update below puts the keyframe's own values back into the fields.
  if (sender == editorTimeField_) {
    const std::string text = editorTimeField_->text().toStdString();
    double time = 0.0;
    if (!ODAnimationManager::readTimeString(text, time)) {
      FeedbackManager::log("Warning, could not read the keyframe time '%@', keeping %@", text,
                           ODAnimationManager::stringForTime(keyframe->timeSeconds()));
    } else if (time = std::clamp(time, 0.0, duration()); time != keyframe->timeSeconds()) {
      keyframe->setTimeSeconds(time);
    }
  } else if (sender == editorValueField_) {
    const std::string text = editorValueField_->text().toStdString();
    double value = 0.0;
    if (!pf::parseDouble(text, value) || !std::isfinite(value)) {
      FeedbackManager::log("Warning, could not read the keyframe value '%@', keeping %g", text,
                           keyframe->doubleValue());
    } else if (value != keyframe->doubleValue()) {
      keyframe->setDoubleValue(value);
    }
  } else if (sender == editorEaseInSelector_) {
    // Segment 0 means ease-in type 1, the inverse of the mapping in
    // updateSelectedKeyframeInterface.
    keyframe->setEaseInType(editorEaseInSelector_->selectedSegment() == 0 ? 1 : 0);
  } else if (sender == editorEaseOutSelector_) {
    keyframe->setEaseOutType(editorEaseOutSelector_->selectedSegment() == 1 ? 1 : 0);
  }
  if (selectedAnimatorView_ != nullptr) {
    selectedAnimatorView_->update();
  }
  updateSelectedKeyframeInterface();
}

void ODTimelineView::deleteSelectedKeyframe()
{
  ODAnimatorKeyframe* keyframe = selectedKeyFrame();
  if (keyframe == nullptr) {
    return;
  }
  ODAnimator* animator = selectedAnimatorView_->timelineAnimator();
  // The stored pointer is cleared before the keyframe or its animator is removed, so it never
  // refers to a removed keyframe.
  selectedKeyFrame_ = nullptr;
  // An animator cannot be left without keyframes: deleting its last keyframe removes the animator
  // through the manager, which in turn drops its row.
  if (animator->keyFrames().size() < 2) {
    if (animationManager_ != nullptr) {
      animationManager_->removeAnimator(animator);
    }
  } else {
    animator->removeKeyFrame(keyframe);
  }
  updateSelectedKeyframeInterface();
}

// ---- Drawing ----

bool ODTimelineView::isSystemDarkMode() const
{
  return ODTimelineAppearance::isSystemDark();
}

void ODTimelineView::updateIcons() const
{
  // The icons are rebuilt only on first use or when the system appearance differs from the one
  // they were drawn for. The method is const because delegate getters call it, so the caches are
  // mutable.
  if (!removeButtonIcon_.isNull() && isSystemDarkMode() == isDarkMode_) {
    return;
  }
  isDarkMode_ = isSystemDarkMode();
  removeButtonIcon_ = ODTimelineAppearance::removeIcon(isDarkMode_);
  displayHiddenIcon_ = ODTimelineAppearance::displayHiddenIcon(isDarkMode_);
  displayVisibleIcon_ = ODTimelineAppearance::displayVisibleIcon(isDarkMode_);
  warningIcon_ = ODTimelineAppearance::warningIcon();
  if (editorRemoveButton_ != nullptr) {
    editorRemoveButton_->setIcon(removeButtonIcon_);
  }
}

QIcon ODTimelineView::animatorViewRemoveIcon() const
{
  updateIcons();
  return removeButtonIcon_;
}

QIcon ODTimelineView::animatorViewDisplayHiddenIcon() const
{
  updateIcons();
  return displayHiddenIcon_;
}

QIcon ODTimelineView::animatorViewDisplayVisibleIcon() const
{
  updateIcons();
  return displayVisibleIcon_;
}

QIcon ODTimelineView::animatorViewWarningIcon() const
{
  updateIcons();
  return warningIcon_;
}

void ODTimelineView::paintEvent(QPaintEvent*)
{
  updateIcons();
  QPainter painter(this);
  renderBackground(painter);
  renderTimeScale(painter);
}

void ODTimelineView::renderBackground(QPainter& painter) const
{
  QColor color = palette().color(QPalette::Highlight);
  if (const std::optional<QColor> named = ODTimelineAppearance::namedColor("DragEditBackground", isDarkMode_)) {
    color = *named;
  }
  for (const ODTimelineAnimatorView* row : timelineAnimatorViews_) {
    // Only rows whose animator is still managed are asked for selected(), so a departed animator
    // is never dereferenced while painting.
    if (isLiveRow(row) && row->timelineAnimator()->selected()) {
      const QRect frame = row->geometry();
      // The fill is inset 2 points at the top and bottom of the row frame.
      painter.fillRect(QRect(frame.x(), frame.y() + 2, frame.width(), frame.height() - 4), color);
    }
  }
}

void ODTimelineView::renderTimeScale(QPainter& painter) const
{
  QColor color = painter.pen().color();
  if (const std::optional<QColor> named = ODTimelineAppearance::namedColor("GraphAxisColor", isDarkMode_)) {
    color = *named;
  } else {
    FeedbackManager::log("Warning, TimelineView could not get GraphAxisColor to renderTimeScale");
  }
  painter.setPen(QPen(color, 1.0));
  const double d = duration();
  if (!(d > 0.0)) {
    return;
  }
  // Equals the axis length over the duration. Width 500 and duration 10 give 330 / 10 = 33 points
  // per second.
  const double pointsPerSecond = (positionForTime(d) - positionForTime(0.0)) / d;
  // Without a manager the framerate is 0, so the ticks have no one-frame floor.
  double step = tickStep(pointsPerSecond, animationManager_ != nullptr ? animationManager_->framerate() : 0.0);
  if (d / step > kMaxTicks) {
    // Widens the step by a whole factor so that at most about kMaxTicks ticks are drawn. Duration
    // 100000 with step 5 gives 20000 ticks, so the step doubles to 10.
    step *= std::ceil(d / step / kMaxTicks);
  }
  const double major = majorTickUnit(pointsPerSecond);
  const double bottom = height();
  for (long long index = 0;; ++index) {
    const double time = static_cast<double>(index) * step;
    // The 0.001 s slack keeps the tick at the duration itself when repeated multiplication lands
    // just above it.
    if (time > d + 0.001) {
      break;
    }
    const double x = positionForTime(time);
    // A tick falling on a multiple of the major unit, within rounding error, runs the full height;
    // every other tick stops at y = 6. At 33 points per second, step 0.2 and unit 1 make every
    // fifth tick full height.
    const bool full = std::fabs(time - std::round(time / major) * major) < 0.000001;
    painter.drawLine(QPointF(x, 1.0), QPointF(x, full ? bottom : 6.0));
  }
}

double ODTimelineView::tickStep(double pointsPerSecond, double framerate)
{
  const double step = pointsPerSecond < 5    ? 5.0
                      : pointsPerSecond < 10  ? 1.0
                      : pointsPerSecond < 20  ? 0.5
                      : pointsPerSecond < 50  ? 0.2
                      : pointsPerSecond < 100 ? 0.1
                                              : 1.0 / 30.0;
  // At 33 points per second the ladder gives 0.2 s; at 30 fps the one-frame floor of 1/30 s is
  // lower, so 0.2 s stands.
  return framerate > 0.0 ? std::max(step, 1.0 / framerate) : step;
}

double ODTimelineView::majorTickUnit(double pointsPerSecond)
{
  // Below 10 points per second, full-height ticks fall every 60 seconds instead of every second.
  return pointsPerSecond < 10 ? 60.0 : 1.0;
}

// ---- Events ----

void ODTimelineView::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  layoutRows();
  updateTime();
}

void ODTimelineView::mousePressEvent(QMouseEvent* event)
{
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  const QPointF point = event->position();
  double time = timeForPosition(point.x());
  bool hit = false;
  for (ODTimelineAnimatorView* row : timelineAnimatorViews_) {
    if (!row->geometry().contains(point.toPoint())) {
      continue;
    }
    // The first row under the point that has a keyframe near x wins, and the current time jumps to
    // that keyframe's time instead of the snapped click time.
    if (ODAnimatorKeyframe* keyframe = row->keyframeNearPosition(point.x())) {
      selectKeyFrame(keyframe, row);
      setFocus(Qt::MouseFocusReason);
      time = keyframe->timeSeconds();
      hit = true;
      break;
    }
  }
  if (!hit) {
    // A click on empty timeline clears the keyframe but keeps the row selection.
    selectKeyFrame(nullptr, selectedAnimatorView());
    if (defaultFirstResponder_ != nullptr) {
      defaultFirstResponder_->setFocus(Qt::MouseFocusReason);
    }
  }
  isDraggingKeyframe_ = false;
  isDraggingKeyframeCopy_ = false;
  if (animationManager_ == nullptr) {
    pausedOnMouseDown_ = false;
    return;
  }
  const bool playing = animationManager_->isPlaying();
  // While playing, a keyframe press leaves the time alone; any other press moves the time, and
  // playback pauses until release.
  if (!(hit && playing)) {
    animationManager_->setCurrentTime(time);
  }
  pausedOnMouseDown_ = playing;
  if (playing) {
    animationManager_->pause();
  }
}

void ODTimelineView::mouseMoveEvent(QMouseEvent* event)
{
  if (!(event->buttons() & Qt::LeftButton) || animationManager_ == nullptr) {
    event->ignore();
    return;
  }
  const double time = timeForPosition(event->position().x());
  ODAnimatorKeyframe* keyframe = selectedKeyFrame();
  // An animator is taken only when the selection is live, which also guarantees
  // selectedAnimatorView_ is valid below.
  ODAnimator* animator = keyframe != nullptr ? selectedAnimatorView_->timelineAnimator() : nullptr;
  if (animator != nullptr) {
    if (!isDraggingKeyframe_) {
      // Opens one change group on the first move, closed in mouseReleaseEvent, so the whole drag
      // undoes as one step.
      animationManager_->startChangingAnimator(animator);
      isDraggingKeyframe_ = true;
    }
    // A keyframe is never dropped onto another one's time: the drag waits until the time is free.
    if (animator->keyFrameAtTime(time) == nullptr) {
      const bool copying = event->modifiers() & (Qt::AltModifier | Qt::ControlModifier);
      // Only the first move with Alt or Ctrl held and a changed time copies the keyframe. From
      // then on the copy is selected and dragged, and the original stays where it was.
      if (copying && !isDraggingKeyframeCopy_ && time != keyframe->timeSeconds()) {
        ODAnimatorKeyframe* copy = animator->addKeyframeWithValue(keyframe->doubleValue(), time);
        if (copy != nullptr) {
          copy->setEaseInType(keyframe->easeInType());
          copy->setEaseOutType(keyframe->easeOutType());
          selectedKeyFrame_ = copy;
          keyframe = copy;
          isDraggingKeyframeCopy_ = true;
        }
      }
      keyframe->setTimeSeconds(time);
      selectedAnimatorView_->update();
      updateSelectedKeyframeInterface();
    }
  }
  // Scrubbing follows the pointer only when playback neither runs nor was paused by this press.
  if (!animationManager_->isPlaying() && !pausedOnMouseDown_) {
    animationManager_->setCurrentTime(time);
  }
}

void ODTimelineView::mouseReleaseEvent(QMouseEvent* event)
{
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  if (pausedOnMouseDown_ && animationManager_ != nullptr) {
    pausedOnMouseDown_ = false;
    // Resumes playback that the press paused.
    animationManager_->play();
  }
  if (isDraggingKeyframe_) {
    isDraggingKeyframe_ = false;
    if (animationManager_ != nullptr) {
      // If the row disappeared during the drag, the group is still closed, with nullptr in place
      // of the animator.
      animationManager_->finishChangingAnimator(selectedAnimatorView() != nullptr ? selectedAnimatorView_->timelineAnimator()
                                                                                : nullptr);
    }
  }
}

void ODTimelineView::keyPressEvent(QKeyEvent* event)
{
  FeedbackManager::log("TimelineView key event! code:%d", event->key());
  if (animationManager_ == nullptr) {
    return;
  }
  switch (event->key()) {
    case Qt::Key_Space:
      animationManager_->animationPlayPause();
      break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      // Delete removes the selected keyframe if there is one, and otherwise the whole animator of
      // the selected row.
      if (selectedKeyFrame() != nullptr) {
        deleteSelectedKeyframe();
      } else if (ODTimelineAnimatorView* row = selectedAnimatorView()) {
        animationManager_->removeAnimator(row->timelineAnimator());
      }
      break;
    default:
      break;
  }
  // Other keys stop here.
  event->accept();
}

void ODTimelineView::focusInEvent(QFocusEvent* event)
{
  QWidget::focusInEvent(event);
  // Every row repaints, since rows can draw differently depending on whether the timeline has the
  // keyboard focus.
  setNeedsDisplay();
}

void ODTimelineView::focusOutEvent(QFocusEvent* event)
{
  QWidget::focusOutEvent(event);
  if (ODTimelineAnimatorView* row = selectedAnimatorView()) {
    row->update();
  }
}

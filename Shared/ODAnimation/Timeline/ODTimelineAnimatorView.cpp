/*
 * Builds and paints one timeline row for an animator. initInterface makes the labels and buttons
 * once, and showAppearance recolours them whenever the appearance changes. updateInterface and
 * updateHoverInterface keep the texts, the warning and the button visibility in step with the
 * animator and with hovering. paintEvent draws the zero axis and the value curve into a pixmap
 * that is rebuilt only when curveSignature changes, then draws the keyframes over it on every
 * paint. The hovered keyframe is tracked from mouse moves, while presses and drags go on to the
 * parent timeline.
 */
#include "Shared/ODAnimation/Timeline/ODTimelineAnimatorView.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

#include "MorvNode/Inspector/InspectorImages.h"
#include "MorvNode/Interface/MVAppearance.h"
#include "Platform/Bitmap.h"
#include "Platform/Image.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/ODAnimation/ODAnimator.h"
#include "Shared/ODAnimation/ODAnimatorKeyframe.h"
#include "Shared/ODAnimation/ODAnimatorTarget.h"
#include "Shared/ODAnimation/Timeline/ODTimelineAnimatorViewDelegate.h"
#include "Shared/ODAnimation/Timeline/ODTimelineAppearance.h"

namespace {

constexpr double kInactiveAlpha = 0.4;
constexpr int kButtonSize = 20;
constexpr int kButtonY = 3;        // y-up, from the parameter label's middle
constexpr int kRemoveButtonX = 110;
constexpr int kToggleButtonX = 130;

// A button with no look of its own over the label area: a click on it selects the animator
// instead of reaching the timeline.
class TransparentButton final : public QAbstractButton {
public:
  using QAbstractButton::QAbstractButton;

protected:
  // Draws nothing, so the labels under it stay visible while it still takes the clicks.
  void paintEvent(QPaintEvent*) override {}
};

QPixmap pixmapOfIcon(const pf::Image& image)
{
  // The icon is rendered at scale 2, so the pixmap is twice the size in pixels that the icon has
  // in points.
  const std::optional<pf::Bitmap> bitmap = image.renderedBitmap(2.0);
  if (!bitmap || bitmap->width() <= 0 || bitmap->height() <= 0) {
    return {};
  }
  const QImage view(reinterpret_cast<const uchar*>(bitmap->data()), bitmap->width(), bitmap->height(),
                    static_cast<qsizetype>(bitmap->stride()), QImage::Format_ARGB32_Premultiplied);
  // The QImage reads the bitmap's pixels in place; copy() gives the pixmap its own pixels before
  // the bitmap is destroyed on return.
  return QPixmap::fromImage(view.copy());
}

QColor withAlphaFactor(QColor color, double factor)
{
  // Scales the existing alpha: a factor of 0.7 on an opaque colour gives alpha 0.7.
  color.setAlphaF(static_cast<float>(color.alphaF() * factor));
  return color;
}

}  // namespace

ODTimelineAnimatorView::ODTimelineAnimatorView(QWidget* parent) : QWidget(parent)
{
  setMouseTracking(true);
}

ODTimelineAnimatorView::~ODTimelineAnimatorView() = default;

QRect ODTimelineAnimatorView::flipped(int x, int y, int width, int height) const
{
  // With the row's height of 38, flipped(10, 8, 20, 20) gives a widget rect at y = 38 - 8 - 20 =
  // 10.
  return QRect(x, this->height() - y - height, width, height);
}

// ---- Building ----

void ODTimelineAnimatorView::initInterface()
{
  // The name label doubles as the marker that the controls exist, so a second call builds nothing.
  if (parameterNameLabel_ != nullptr) {
    return;
  }
  // The height is read once here, so the select button covers the row as tall as it is at build
  // time.
  const int h = height();
  ODAnimatorTarget* target = timelineAnimator_ != nullptr ? timelineAnimator_->target() : nullptr;
  const std::shared_ptr<const pf::Image> icon = target != nullptr ? target->animatorIcon() : nullptr;
  // The labels start 10 points in, or at 32 to make room beside an icon.
  int x0 = 10;
  if (icon != nullptr) {
    const QPixmap pixmap = pixmapOfIcon(*icon);
    if (!pixmap.isNull()) {
      animatorIconView_ = new QLabel(this);
      animatorIconView_->setGeometry(flipped(10, 8, 20, 20));
      animatorIconView_->setAlignment(Qt::AlignCenter);
      // 40 by 40 pixels at a ratio of 2 shows as 20 by 20 points, the size of the icon's label.
      animatorIcon_ = pixmap.scaled(QSize(40, 40), Qt::KeepAspectRatio, Qt::SmoothTransformation);
      animatorIcon_.setDevicePixelRatio(2.0);
      x0 = 32;
    }
  }
  // A label runs to 5 points past the label column: 155 wide from x0 = 10, or 133 from 32.
  const int labelWidth = static_cast<int>(kLabelColumnWidth) - x0 + 5;
  ownerNameLabel_ = new QLabel(this);
  ownerNameLabel_->setGeometry(flipped(x0, 19, labelWidth, 12));
  QFont ownerFont = font();
  ownerFont.setPixelSize(9);
  ownerNameLabel_->setFont(ownerFont);

  parameterNameLabel_ = new QLabel(this);
  parameterNameLabel_->setGeometry(flipped(x0, 4, labelWidth, 16));
  QFont parameterFont = font();
  parameterFont.setPixelSize(11);
  parameterNameLabel_->setFont(parameterFont);

  enableToggleButton_ = new QToolButton(this);
  enableToggleButton_->setGeometry(flipped(kToggleButtonX, kButtonY, kButtonSize, kButtonSize));
  enableToggleButton_->setAutoRaise(true);
  enableToggleButton_->setCheckable(true);
  enableToggleButton_->setIconSize(QSize(16, 16));
  enableToggleButton_->setToolTip("Temporarily enable/disable animation of this parameter");
  connect(enableToggleButton_, &QToolButton::clicked, this, [this] { enableToggleButtonPressed(); });

  warningIconView_ = new QLabel(this);
  // The warning sits in the toggle's place, so only one of them is shown at a time.
  warningIconView_->setGeometry(flipped(kToggleButtonX + 2, kButtonY + 2 + 3, 16, 16));
  warningIconView_->setToolTip(
      "The property this animation controls is currently not available, it may be disabled or controlled by "
      "something else");
  warningIconView_->hide();

  removeButton_ = new QToolButton(this);
  removeButton_->setGeometry(flipped(kRemoveButtonX, kButtonY, kButtonSize, kButtonSize));
  removeButton_->setAutoRaise(true);
  removeButton_->setIconSize(QSize(16, 16));
  removeButton_->setToolTip("Remove all animation of this parameter");
  removeButton_->hide();
  connect(removeButton_, &QToolButton::clicked, this, [this] { removeButtonPressed(); });

  parameterSelectButton_ = new TransparentButton(this);
  // Covers the row from x 0 up to the remove button, which starts at 110.
  parameterSelectButton_->setGeometry(flipped(0, 0, kRemoveButtonX, h));
  parameterSelectButton_->setFocusPolicy(Qt::NoFocus);
  connect(parameterSelectButton_, &QAbstractButton::clicked, this, [this] { selectParameterButtonPressed(); });
  // Over the labels, under the buttons.
  parameterSelectButton_->stackUnder(removeButton_);

  MVAppearance::follow(this, "looks", [this] { showAppearance(); });
  updateInterface();
}

void ODTimelineAnimatorView::showAppearance()
{
  // The timeline's notion of dark mode wins; without a timeline, the system's is used.
  isDarkMode_ = timelineView_ != nullptr ? timelineView_->isSystemDarkMode() : ODTimelineAppearance::isSystemDark();
  QPalette labelPalette = ownerNameLabel_->palette();
  QColor text = QApplication::palette().color(QPalette::WindowText);
  // Without the named colour, the text keeps the application palette's window text colour.
  if (const std::optional<QColor> color = ODTimelineAppearance::namedColor("LabelTextColor", isDarkMode_)) {
    text = *color;
  }
  // The owner's name is drawn at 70% of the text colour's alpha, under the full-strength parameter
  // name.
  labelPalette.setColor(QPalette::WindowText, withAlphaFactor(text, 0.7));
  ownerNameLabel_->setPalette(labelPalette);
  labelPalette = parameterNameLabel_->palette();
  labelPalette.setColor(QPalette::WindowText, text);
  parameterNameLabel_->setPalette(labelPalette);
  if (animatorIconView_ != nullptr) {
    // A node's icon is a black template: shown in the label's colour, it is seen in dark too.
    QPixmap icon = InspectorImages::tintedTemplate(animatorIcon_, text);
    icon.setDevicePixelRatio(animatorIcon_.devicePixelRatio());
    animatorIconView_->setPixmap(icon);
  }

  QIcon toggleIcon;
  if (timelineView_ != nullptr) {
    const QSize size(16, 16);
    // The Off state shows the hidden icon and the On state shows the visible one; updateInterface
    // keeps the checked state equal to the animator's enabled flag.
    toggleIcon.addPixmap(timelineView_->animatorViewDisplayHiddenIcon().pixmap(size, 2.0), QIcon::Normal, QIcon::Off);
    toggleIcon.addPixmap(timelineView_->animatorViewDisplayVisibleIcon().pixmap(size, 2.0), QIcon::Normal, QIcon::On);
    removeButton_->setIcon(timelineView_->animatorViewRemoveIcon());
  }
  enableToggleButton_->setIcon(toggleIcon);
  const QIcon warning =
      timelineView_ != nullptr ? timelineView_->animatorViewWarningIcon() : ODTimelineAppearance::warningIcon();
  warningIconView_->setPixmap(warning.pixmap(QSize(16, 16), 2.0));
  // Dropping the cache makes the next paint redraw the axis and the curve in the new colours.
  curveCache_ = QPixmap();
  update();
}

// ---- Refreshing ----

void ODTimelineAnimatorView::updateInterface()
{
  // Before initInterface there are no labels to fill in, so only the repaint and the hover pass
  // run.
  if (timelineAnimator_ != nullptr && parameterNameLabel_ != nullptr) {
    if (ODAnimatorTarget* target = timelineAnimator_->target()) {
      parameterName_ = QString::fromStdString(target->animatorDisplayNameWithProperty(timelineAnimator_->propertyName()));
      ownerName_ = QString::fromStdString(target->animatorOwnerDisplayName());
      parameterNameLabel_->setToolTip(parameterName_);
      const bool hideWarning = target->animatorCanAnimateProperty(timelineAnimator_->propertyName());
      // hideWarning is true when the property can be animated; the row repaints only when the
      // warning actually appears or disappears.
      if (warningIconView_->isHidden() != hideWarning) {
        warningIconView_->setVisible(!hideWarning);
        update();
      }
    }
    enableToggleButton_->setChecked(timelineAnimator_->enabled());
  }
  updateBackground();
  updateHoverInterface();
}

void ODTimelineAnimatorView::updateHoverInterface()
{
  if (parameterNameLabel_ == nullptr) {
    return;
  }
  // A row without an animator counts as enabled.
  const bool enabled = timelineAnimator_ == nullptr || timelineAnimator_->enabled();
  const bool warning = !warningIconView_->isHidden();
  // The toggle and the warning share one place.
  enableToggleButton_->setVisible(!(!mouseOverFlag_ && enabled) && !warning);
  removeButton_->setVisible(mouseOverFlag_);
  // From x = 10 the name label gets 145 points. Hovering leaves 95 for the remove and toggle
  // buttons, and a lone toggle or warning leaves 120.
  int width = static_cast<int>(kLabelColumnWidth) - parameterNameLabel_->x() - 5;
  if (mouseOverFlag_) {
    width -= 50;
  } else if (!(warningIconView_->isHidden() && enableToggleButton_->isHidden())) {
    width -= 25;
  }
  parameterNameLabel_->resize(std::max(width, 0), parameterNameLabel_->height());
  // The texts are elided again to the label widths that were just set.
  setLabelTexts();
}

void ODTimelineAnimatorView::setLabelTexts()
{
  const auto elided = [](QLabel* label, const QString& text) {
    // Shortens the full text with a trailing ellipsis to fit the label's current width; the full
    // name stays in the tooltip set by updateInterface.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
  };
  elided(parameterNameLabel_, parameterName_);
  elided(ownerNameLabel_, ownerName_);
}

void ODTimelineAnimatorView::updateBackground()
{
  // The band is painted with the row; a change of the flag needs a repaint only.
  update();
}

bool ODTimelineAnimatorView::showsWarning() const
{
  return warningIconView_ != nullptr && !warningIconView_->isHidden();
}

// ---- Buttons ----

void ODTimelineAnimatorView::selectParameterButtonPressed()
{
  if (timelineAnimator_ != nullptr && timelineView_ != nullptr) {
    // The timeline does the selecting; the row only names its animator.
    timelineView_->animatorParameterClicked(timelineAnimator_);
  }
}

void ODTimelineAnimatorView::removeButtonPressed()
{
  if (timelineAnimator_ != nullptr && timelineView_ != nullptr) {
    timelineView_->removeAnimator(timelineAnimator_);
  }
}

void ODTimelineAnimatorView::enableToggleButtonPressed()
{
  if (timelineAnimator_ != nullptr) {
    // The button's checked state is set from the animator's enabled flag in updateInterface.
    timelineAnimator_->setEnabled(!timelineAnimator_->enabled());
  } else if (enableToggleButton_ != nullptr) {
    // With no animator, the click's own check is undone, so the button stays off.
    enableToggleButton_->setChecked(false);
  }
}

// ---- Hover ----

void ODTimelineAnimatorView::enterEvent(QEnterEvent* event)
{
  // Hovering shows the remove button and the toggle, and narrows the name label to make room.
  mouseOverFlag_ = true;
  updateHoverInterface();
  QWidget::enterEvent(event);
}

void ODTimelineAnimatorView::leaveEvent(QEvent* event)
{
  mouseOverFlag_ = false;
  // Leaving the row also drops the hovered keyframe, so no diamond stays grey.
  setMouseOverKeyframe(nullptr);
  updateHoverInterface();
  QWidget::leaveEvent(event);
}

void ODTimelineAnimatorView::mouseMoveEvent(QMouseEvent* event)
{
  // The hovered keyframe is looked up only while no button is held, so it does not change during a
  // drag.
  if (event->buttons() == Qt::NoButton) {
    setMouseOverKeyframe(keyframeNearPosition(event->position().x()));
  }
  // The timeline handles drags.
  event->ignore();
}

void ODTimelineAnimatorView::setMouseOverKeyframe(ODAnimatorKeyframe* keyframe)
{
  // The row repaints only when the hovered keyframe changes.
  if (keyframe != mouseOverKeyframe_) {
    mouseOverKeyframe_ = keyframe;
    update();
  }
}

ODAnimatorKeyframe* ODTimelineAnimatorView::keyframeNearPosition(double x) const
{
  if (timelineAnimator_ == nullptr || timelineView_ == nullptr) {
    return nullptr;
  }
  for (const auto& keyframe : timelineAnimator_->keyFrames()) {
    // The keyframe list is searched in order, so when two keyframes lie within 6 points of x, the
    // earlier one in the list wins.
    if (std::fabs(timelineView_->positionForTime(keyframe->timeSeconds()) - x) < kKeyframeHitRange) {
      return keyframe.get();
    }
  }
  return nullptr;
}

bool ODTimelineAnimatorView::hasKeyframe(const ODAnimatorKeyframe* keyframe) const
{
  if (timelineAnimator_ == nullptr || keyframe == nullptr) {
    return false;
  }
  const auto& keyframes = timelineAnimator_->keyFrames();
  // Keyframes are matched by address, not by time or value.
  return std::any_of(keyframes.begin(), keyframes.end(), [keyframe](const auto& entry) { return entry.get() == keyframe; });
}

void ODTimelineAnimatorView::animatorChanged(ODAnimator*)
{
  // A keyframe this change removed is destroyed right after it: let go of it now.
  if (mouseOverKeyframe_ != nullptr && !hasKeyframe(mouseOverKeyframe_)) {
    mouseOverKeyframe_ = nullptr;
  }
  if (timelineView_ != nullptr) {
    // The timeline hears of the change before the row refreshes itself.
    timelineView_->animatorViewKeyframesChanged(this);
  }
  updateInterface();
  update();
}

// ---- Drawing ----

double ODTimelineAnimatorView::positionForValue(double value) const
{
  const double h = height();
  if (valueScaleMax_ == valueScaleMin_) {
    // A flat scale only happens when every value is zero, because the range always includes zero;
    // such a row puts 0 in the middle, at 19 in a 38-point row.
    return 10.0 + (h - 20.0) / 2.0;
  }
  // With values from -1 to 1 in a 38-point row, 0 lands at 10 + 18 × 0.5 = 19 and 1 lands at 28.
  return 10.0 + (h - 20.0) * (value - valueScaleMin_) / (valueScaleMax_ - valueScaleMin_);
}

void ODTimelineAnimatorView::setupValueScale()
{
  // The range starts at zero, so the axis at value 0 always lies within the row; non-finite values
  // are skipped.
  valueScaleMin_ = 0.0;
  valueScaleMax_ = 0.0;
  if (timelineAnimator_ == nullptr) {
    return;
  }
  for (const auto& keyframe : timelineAnimator_->keyFrames()) {
    const double value = keyframe->doubleValue();
    if (std::isfinite(value)) {
      valueScaleMin_ = std::min(valueScaleMin_, value);
      valueScaleMax_ = std::max(valueScaleMax_, value);
    }
  }
}

void ODTimelineAnimatorView::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  if (alternatingRowFlag_) {
    // Alternate rows get a band of the text colour at 5%, inset 2 points at the top and bottom.
    painter.fillRect(QRectF(0, 2, width(), height() - 4), withAlphaFactor(palette().color(QPalette::WindowText), 0.05));
  }
  if (timelineAnimator_ == nullptr || timelineView_ == nullptr) {
    return;
  }
  // The scale and the alpha must be set before curveSignature is called, because the signature
  // includes both.
  setupValueScale();
  const ODAnimatorTarget* target = timelineAnimator_->target();
  const bool active = timelineAnimator_->enabled() && target != nullptr &&
                      target->animatorCanAnimateProperty(timelineAnimator_->propertyName());
  valueCurveAlpha_ = active ? 1.0 : kInactiveAlpha;
  // The axis and the curve change with the keyframes, the size and the appearance only: a
  // repaint for anything else (a scrub, a hover, a selection) draws the kept picture.
  std::vector<double> signature = curveSignature();
  const qreal ratio = devicePixelRatioF();
  // The cache is sized in device pixels, so a change of screen ratio also rebuilds it; the ratio
  // is part of the signature too.
  if (curveCache_.isNull() || signature != curveCacheSignature_) {
    curveCache_ = QPixmap(size() * ratio);
    curveCache_.setDevicePixelRatio(ratio);
    curveCache_.fill(Qt::transparent);
    QPainter curvePainter(&curveCache_);
    curvePainter.setRenderHint(QPainter::Antialiasing);
    curvePainter.translate(0, height());  // the graph is y-up
    curvePainter.scale(1, -1);
    renderTimeScale(curvePainter);
    renderValueCurve(curvePainter);
    curveCacheSignature_ = std::move(signature);
  }
  // Keyframes are drawn on top of the cache on every paint, since hover and selection change them
  // without changing the signature.
  painter.drawPixmap(0, 0, curveCache_);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(0, height());
  painter.scale(1, -1);
  renderKeyFrames(painter);
}

std::vector<double> ODTimelineAnimatorView::curveSignature() const
{
  const double duration = timelineView_->duration();
  // The row's x at time 0 and at the end stand for the timeline's horizontal placement, so a
  // scroll or a zoom redraws the curve.
  std::vector<double> signature{static_cast<double>(width()),
                                static_cast<double>(height()),
                                devicePixelRatioF(),
                                isDarkMode_ ? 1.0 : 0.0,
                                timelineAnimator_->enabled() ? 1.0 : 0.0,
                                valueCurveAlpha_,
                                valueScaleMin_,
                                valueScaleMax_,
                                duration,
                                timelineView_->positionForTime(0.0),
                                timelineView_->positionForTime(duration)};
  // Each keyframe adds four numbers: time, value, ease-in type and ease-out type.
  signature.reserve(signature.size() + 4 * timelineAnimator_->keyFrames().size());
  for (const auto& keyframe : timelineAnimator_->keyFrames()) {
    signature.insert(signature.end(), {keyframe->timeSeconds(), keyframe->doubleValue(),
                                       static_cast<double>(keyframe->easeInType()),
                                       static_cast<double>(keyframe->easeOutType())});
  }
  return signature;
}

void ODTimelineAnimatorView::renderTimeScale(QPainter& painter) const
{
  QColor color = painter.pen().color();
  if (const std::optional<QColor> named = ODTimelineAppearance::namedColor("GraphAxisColor", isDarkMode_)) {
    // The axis dims only when the animation is off, not while the property cannot be animated.
    color = withAlphaFactor(*named, timelineAnimator_->enabled() ? 1.0 : kInactiveAlpha);
  } else {
    FeedbackManager::log("Warning, TimelineAnimatorView could not get GraphAxisColor to axis");
  }
  painter.setPen(QPen(color, 1.0));
  const double zero = positionForValue(0.0);
  // The axis runs from time 0 to the timeline's duration, at value 0.
  painter.drawLine(QPointF(timelineView_->positionForTime(0.0), zero),
                   QPointF(timelineView_->positionForTime(timelineView_->duration()), zero));
}

void ODTimelineAnimatorView::renderValueCurve(QPainter& painter) const
{
  // Without keyframes, the axis is drawn but no curve or fill.
  if (timelineAnimator_->keyFrames().empty()) {
    return;
  }
  const double duration = timelineView_->duration();
  QPen pen(painter.pen().color(), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  if (const std::optional<QColor> named = ODTimelineAppearance::namedColor("GraphLineStrokeColor", isDarkMode_)) {
    pen.setColor(withAlphaFactor(*named, valueCurveAlpha_));
  } else {
    FeedbackManager::log("Warning, TimelineAnimatorView could not get GraphLineStrokeColor to renderValueCurve");
  }
  // One sample every 3 points; a row narrower than that still samples both ends. Samples along
  // a straight stretch merge into one segment: the round joins of the stroke cost by corner.
  const double step = duration / std::max(width() / 3.0, 1.0);
  double time = 0.0;
  QPolygonF samples;
  samples.reserve(static_cast<qsizetype>(width() / 3.0) + 3);
  auto addSample = [this, &samples](double sampleTime) {
    const QPointF point(timelineView_->positionForTime(sampleTime),
                        positionForValue(timelineAnimator_->doubleValueForTime(sampleTime)));
    const qsizetype count = samples.size();
    // When the new point keeps the last two on one straight stretch, it replaces the last point
    // instead of adding a corner.
    if (count >= 2 && continuesStraight(samples[count - 2], samples[count - 1], point)) {
      samples[count - 1] = point;
    } else {
      samples.append(point);
    }
  };
  addSample(0.0);
  // A zero or non-finite step leaves the single sample at time 0.
  if (step > 0.0 && std::isfinite(step)) {
    while (time <= duration) {
      time += step;
      addSample(time);
    }
  }
  QPainterPath path;
  path.addPolygon(samples);
  painter.strokePath(path, pen);

  const double zero = positionForValue(0.0);
  // The path is closed down to the axis at the last sampled time and back to time 0, so the fill
  // covers the area between the curve and zero.
  path.lineTo(timelineView_->positionForTime(time), zero);
  path.lineTo(timelineView_->positionForTime(0.0), zero);
  QColor fill = painter.pen().color();
  if (const std::optional<QColor> named = ODTimelineAppearance::namedColor("GraphLineFillColor", isDarkMode_)) {
    fill = withAlphaFactor(*named, valueCurveAlpha_);
  } else {
    FeedbackManager::log("Warning, TimelineAnimatorView could not get GraphLineFillColor to renderValueCurve");
  }
  painter.fillPath(path, fill);
}

bool ODTimelineAnimatorView::continuesStraight(QPointF a, QPointF b, QPointF c)
{
  // b lies between a and c, within a twentieth of a point of the line from a to c.
  const QPointF ac = c - a;
  const QPointF ab = b - a;
  const double length = std::hypot(ac.x(), ac.y());
  // Dot products outside 0 to |ac|² put b's projection beyond a or c. When a and c coincide, the
  // length is 0 and the test fails.
  if (length <= 0.0 || ab.x() * ac.x() + ab.y() * ac.y() < 0.0 || ab.x() * ac.x() + ab.y() * ac.y() > length * length) {
    return false;
  }
  // The cross product divided by |ac| is b's distance from the line. For a(0,0), c(10,0) and
  // b(5,0.03), the dot product is 50, within 0 to 100, and the distance 0.03 is under 0.05, so the
  // test passes.
  return std::abs(ac.x() * ab.y() - ac.y() * ab.x()) / length < kStraightTolerance;
}

void ODTimelineAnimatorView::renderKeyFrames(QPainter& painter) const
{
  for (const auto& keyframe : timelineAnimator_->keyFrames()) {
    renderKeyFrame(painter, *keyframe);
  }
}

void ODTimelineAnimatorView::renderKeyFrame(QPainter& painter, const ODAnimatorKeyframe& keyframe) const
{
  painter.save();
  painter.translate(timelineView_->positionForTime(keyframe.timeSeconds()), positionForValue(keyframe.doubleValue()));
  // Turning the square by 45° around the keyframe's point draws it as a diamond.
  painter.rotate(45.0);
  double side = 7.0;
  // Hovered keyframes are grey and others white; the selected keyframe is larger and red, whatever
  // the hover.
  QColor fill = &keyframe == mouseOverKeyframe_ ? QColor::fromRgbF(0.8f, 0.8f, 0.8f) : QColor(Qt::white);
  if (&keyframe == timelineView_->selectedKeyFrame()) {
    side = 9.0;
    fill = QColor::fromRgbF(1.0f, 0.1f, 0.1f);
    if (timelineView_->hasKeyboardFocus()) {
      // A 7-wide pen on a 9-point square reaches 3.5 points either side of its edge; the fill
      // drawn next covers the inner half, leaving a ring outside the diamond.
      const QRectF halo(-4.5, -4.5, 9.0, 9.0);
      painter.setPen(QPen(palette().color(QPalette::Highlight), 7.0));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(halo);
    }
  }
  const QRectF square(-side / 2.0, -side / 2.0, side, side);
  painter.fillRect(square, fill);
  // The outline fades with the curve when the animation is inactive.
  painter.setPen(QPen(QColor::fromRgbF(0.0f, 0.0f, 0.0f, static_cast<float>(valueCurveAlpha_)), 1.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(square);
  painter.restore();
}

/*
 * Paints a single line of plain text from a cached QStaticText instead of letting QLabel lay it
 * out on every paint. drawsKeptText decides per paint whether the label qualifies; when it does
 * not, paintEvent hands the paint to QLabel. The cached text is rebuilt only when the source text,
 * the font or the contents width changes, and setElideMode forces a rebuild by resetting the kept
 * width to -1. shownText gives the possibly elided text that the cache is built from.
 */
#include "MorvNode/Inspector/KeptTextLabel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>

bool KeptTextLabel::drawsKeptText() const
{
  const QString label = text();
  // Each of these features needs QLabel's own layout or painting, so any one of them sends the
  // paint back to QLabel.
  if (label.isEmpty() || wordWrap() || buddy() != nullptr || frameWidth() != 0 || margin() != 0 || indent() > 0 ||
      testAttribute(Qt::WA_StyleSheet) || !pixmap().isNull() || movie() != nullptr) {
    return false;
  }
  // Selectable or editable text needs QLabel's text control, which a static picture of the text
  // cannot provide.
  if (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)) {
    return false;
  }
  // With AutoText, text that looks like markup goes to QLabel so it is rendered as rich text.
  if (textFormat() == Qt::RichText || textFormat() == Qt::MarkdownText ||
      (textFormat() == Qt::AutoText && Qt::mightBeRichText(label))) {
    return false;
  }
  return !label.contains(QLatin1Char('\n')) && !label.contains(QChar::LineSeparator) &&
         !label.contains(QChar::ParagraphSeparator);
}

void KeptTextLabel::setElideMode(Qt::TextElideMode mode)
{
  if (mode != elideMode_) {
    elideMode_ = mode;
    // No real width is -1, so the next paint lays the text out again with the new mode.
    keptWidth_ = -1;
    update();
  }
}

QString KeptTextLabel::shownText() const
{
  if (elideMode_ == Qt::ElideNone || !drawsKeptText()) {
    return text();
  }
  // Elided to the contents width, the same width the cache is keyed on.
  return fontMetrics().elidedText(text(), elideMode_, contentsRect().width());
}

void KeptTextLabel::paintEvent(QPaintEvent* event)
{
  if (!drawsKeptText()) {
    QLabel::paintEvent(event);
    return;
  }
  const QRect area = contentsRect();
  const QString label = text();
  // The width is compared too because elision depends on it, even when the text is unchanged.
  if (keptSource_ != label || keptFont_ != font() || keptWidth_ != area.width()) {
    kept_.setText(shownText());
    // Plain format keeps QStaticText from reading markup in the text.
    kept_.setTextFormat(Qt::PlainText);
    kept_.setPerformanceHint(QStaticText::AggressiveCaching);
    kept_.prepare(QTransform(), font());
    keptFont_ = font();
    keptSource_ = label;
    keptWidth_ = area.width();
  }
  // Placed as QLabel places its text: aligned within the contents, clipped to them, in the
  // colour of its role for the label's state (a disabled label in the disabled colour).
  QStyleOption option;
  option.initFrom(this);
  const QSizeF size = kept_.size();
  const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
  double x = area.left();
  if (align & Qt::AlignRight) {
    // For example, a contents width of 100 and a text width of 60 put a right-aligned text at left
    // + 40 and a centred one at left + 20.
    x = area.left() + area.width() - size.width();
  } else if (align & Qt::AlignHCenter) {
    x = area.left() + (area.width() - size.width()) / 2.0;
  }
  // With no vertical alignment flag, the text is centred vertically.
  double y = area.top() + (area.height() - size.height()) / 2.0;
  if (align & Qt::AlignTop) {
    y = area.top();
  } else if (align & Qt::AlignBottom) {
    y = area.top() + area.height() - size.height();
  }
  QPainter painter(this);
  painter.setClipRect(area);
  painter.setFont(font());
  // initFrom set the palette's colour group from the widget's state, so this brush follows it.
  painter.setPen(QPen(option.palette.brush(foregroundRole()), 1.0));
  painter.drawStaticText(QPointF(x, y), kept_);
}

#include "MorvNode/Interface/LineEditSizing.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

int LineEditSizing::widthForText(const QLineEdit& field, const QString& text)
{
  QStyleOptionFrame option;
  option.initFrom(&field);
  option.lineWidth = field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field);
  // QLineEdit keeps 2 pixels either side of its text, inside its text and contents margins, and
  // its cursor takes one more.
  constexpr int kTextMargin = 2;
  const QMargins margins = field.textMargins() + field.contentsMargins();
  const int contents =
      field.fontMetrics().horizontalAdvance(text) + 2 * kTextMargin + margins.left() + margins.right() + 1;
  return field.style()
      ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(contents, field.sizeHint().height()), &field)
      .width();
}

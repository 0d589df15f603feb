/*
 * Lays out one warning row at fixed positions: the node icon and two small labels at the top, the
 * wrapped warning text from kTextTop down, and a translucent highlight frame behind everything.
 * setText sizes the text label for the row's width and then sets the row's height from that
 * label's bottom. resizeEvent keeps the labels' widths tied to the row's. Selecting a row that is
 * already selected replays a fade-in of the highlight, and a press on the row goes to the
 * delegate.
 */
#include "MorvNode/Inspector/WarningsListItemView.h"

#include <algorithm>

#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>

#include "MorvNode/Inspector/InspectorImages.h"
#include "MorvNode/Inspector/WarningItemDelegate.h"
#include "MorvNode/Interface/MVAppearance.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVNodeClass.h"

namespace {

constexpr int kIconX = 8;
constexpr int kLabelX = 28;
constexpr int kTextTop = 32;
constexpr int kInitialWidth = 220;

// A label's width in a row `rowWidth` wide: from its left edge to 8 points short of the row's.
int labelWidthIn(int rowWidth, int labelX)
{
  // The floor of 10 keeps a label from getting a zero or negative width in a narrow row. For
  // example, a 220-point row with a label at 28 gives 184.
  return std::max(rowWidth - labelX - 8, 10);
}

}  // namespace

WarningsListItemView::WarningsListItemView(QWidget* parent) : QWidget(parent)
{
  resize(kInitialWidth, 60);
  selectionBackground_ = new QFrame(this);
  selectionBackground_->setAutoFillBackground(true);
  MVAppearance::follow(selectionBackground_, "colours", [background = selectionBackground_] {
    QPalette highlight = background->palette();
    QColor fill = QApplication::palette().color(QPalette::Highlight);
    // The highlight colour is used at a quarter opacity and taken again from the application
    // palette whenever the appearance changes.
    fill.setAlphaF(0.25);
    highlight.setColor(QPalette::Window, fill);
    background->setPalette(highlight);
  });
  selectionBackground_->setGeometry(rect());
  selectionBackground_->hide();
  selectionOpacity_ = new QGraphicsOpacityEffect(selectionBackground_);
  selectionOpacity_->setOpacity(1.0);
  selectionBackground_->setGraphicsEffect(selectionOpacity_);
  // The flash animates the opacity effect on the highlight frame from 0 to 1 over
  // kFlashMilliseconds.
  flash_ = new QPropertyAnimation(selectionOpacity_, "opacity", this);
  flash_->setDuration(kFlashMilliseconds);
  flash_->setStartValue(0.0);
  flash_->setEndValue(1.0);

  nodeIconView_ = new QLabel(this);
  nodeIconView_->setGeometry(kIconX, 8, 16, 16);
  nodeIconView_->setScaledContents(true);
  QFont small = font();
  small.setPointSizeF(8.0);
  nodeTypeLabel_ = new QLabel(this);
  nodeTypeLabel_->setFont(small);
  // These widths come from the initial 220-point row; resizeEvent replaces them.
  nodeTypeLabel_->setGeometry(kLabelX, 4, width() - kLabelX - 8, 12);
  nodeTitleLabel_ = new QLabel(this);
  QFont bold = font();
  bold.setBold(true);
  nodeTitleLabel_->setFont(bold);
  nodeTitleLabel_->setGeometry(kLabelX, 15, width() - kLabelX - 8, 16);
  textLabel_ = new QLabel(this);
  textLabel_->setWordWrap(true);
  textLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  textLabel_->setGeometry(kIconX, kTextTop, width() - 2 * kIconX, 16);
  for (QLabel* label : {nodeTypeLabel_, nodeTitleLabel_, textLabel_}) {
    // The labels let presses through to the row's mousePressEvent.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

void WarningsListItemView::setText(const QString& text)
{
  textLabel_->setText(text);
  // The label's width follows the row's (see resizeEvent), also while a hidden row's resize
  // events wait for it to be shown.
  const QRect frame(textLabel_->pos(), QSize(labelWidthIn(width(), textLabel_->x()), textLabel_->height()));
  // Rows of one text are measured once: a graph of thousands of boxes with one warning each
  // (unconnected shapes) fills the list with rows of the same text, and each measure shapes it.
  struct Measured {
    QString text;
    int width = -1;
    QFont font;
    int height = 0;
  };
  // This cache is static, so it is shared by every row. It holds only the last text, width and
  // font measured, which helps only while consecutive calls repeat all three.
  static Measured last;
  int needed = 0;
  if (last.width == frame.width() && last.text == text && last.font == textLabel_->font()) {
    needed = last.height;
  } else {
    needed = textLabel_->heightForWidth(frame.width());
    last = Measured{text, frame.width(), textLabel_->font(), needed};
  }
  // The height is at least 1, also for empty text.
  textLabel_->setGeometry(frame.x(), frame.y(), frame.width(), std::max(needed, 1));
  // The row's height is the label's bottom plus a 10-point margin. For example, a label at y=32
  // that is 30 high has its bottom at 61, so the row becomes 72 high.
  resize(width(), textLabel_->geometry().bottom() + 1 + 10);
}

QString WarningsListItemView::text() const
{
  return textLabel_->text();
}

void WarningsListItemView::setNode(MVNode* node)
{
  if (node != nullptr) {
    nodeTypeLabel_->setText(QString::fromStdString(node->nodeClass().displayTypeName));
    nodeTitleLabel_->setText(QString::fromStdString(node->displayName()));
    // With a node, the title lines up with the type label at kLabelX. Without one, it moves left
    // to the icon's x plus 3, since no icon is shown.
    nodeTitleLabel_->move(nodeTypeLabel_->x(), nodeTitleLabel_->y());
    // The icon is drawn again in the label's text colour whenever the appearance changes; the icon
    // name is captured by value.
    MVAppearance::follow(nodeIconView_, "picture", [view = nodeIconView_, icon = node->iconName()] {
      view->setPixmap(InspectorImages::tintedTemplate(InspectorImages::iconNamed(icon),
                                                      view->palette().color(QPalette::WindowText)));
    });
    nodeId_ = node->nodeId();
  } else {
    nodeTypeLabel_->clear();
    nodeTitleLabel_->setText(QStringLiteral("Document"));
    nodeTitleLabel_->move(nodeIconView_->x() + 3, nodeTitleLabel_->y());
    MVAppearance::follow(nodeIconView_, "picture", [view = nodeIconView_] { view->clear(); });
    nodeId_.clear();
  }
  node_ = node;
}

void WarningsListItemView::setSelected(bool selected)
{
  if (selected) {
    // A row selected again restarts the flash from transparent. A newly selected row shows the
    // highlight at full opacity at once.
    if (selected_) {
      flash_->stop();
      selectionOpacity_->setOpacity(0.0);
      flash_->start();
    } else {
      selectionOpacity_->setOpacity(1.0);
    }
    selectionBackground_->show();
  } else {
    flash_->stop();
    selectionBackground_->hide();
  }
  selected_ = selected;
}

bool WarningsListItemView::isFlashing() const
{
  return flash_->state() == QAbstractAnimation::Running;
}

void WarningsListItemView::mousePressEvent(QMouseEvent* event)
{
  // The press is accepted even without a delegate, so it never reaches the parent.
  event->accept();
  if (delegate_ != nullptr) {
    delegate_->warningItemClicked(this);
  }
}

void WarningsListItemView::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  selectionBackground_->setGeometry(rect());
  for (QLabel* label : {nodeTypeLabel_, nodeTitleLabel_, textLabel_}) {
    label->resize(labelWidthIn(width(), label->x()), label->height());
  }
}

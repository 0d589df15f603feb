#include "MorvNode/Editor/NodeHeaderLook.h"

#include <algorithm>

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Editor/NodeEditorIcons.h"
#include "MorvNode/Inspector/KeptLook.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Model/MVNode.h"

namespace {

constexpr int kButtonSize = 16;  // points, the switch's and the menu button's side
constexpr int kMenuIconSize = 12;  // points

// The colour a name is drawn in: the appearance's, or the box's text colour without one.
QColor nameColor(const QWidget& box, const char* name)
{
  const QColor color = MVInterfaceAssets::color(name);
  return color.isValid() ? color : box.palette().color(QPalette::WindowText);
}

// What the style draws a control of the box from, as a child widget of the box that is neither
// pressed, under the pointer nor focused would give it.
void fillFromBox(QStyleOption& option, const QWidget& box, const QRect& area)
{
  option.initFrom(&box);
  option.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange);
  option.rect = QRect(QPoint(0, 0), area.size());
}

}  // namespace

NodeHeaderLook::Parts NodeHeaderLook::place(int width, bool showsSwitch, bool showsMenu)
{
  Parts parts;
  parts.icon = QRect(8, 7, 18, 18);
  parts.enabledSwitch = QRect(width - 38, 1, kButtonSize, kButtonSize);
  parts.menu = QRect(width - 20, 1, kButtonSize, kButtonSize);
  int typeRight = width - MVNodeView::kHeaderRightMargin;
  if (showsSwitch) {
    typeRight = std::min(typeRight, parts.enabledSwitch.x() - 2);
  }
  if (showsMenu) {
    typeRight = std::min(typeRight, parts.menu.x() - 2);
  }
  parts.type = QRect(MVNodeView::kHeaderTextX, 3, std::max(0, typeRight - MVNodeView::kHeaderTextX), 12);
  parts.title = QRect(MVNodeView::kHeaderTextX, 15,
                      std::max(0, width - MVNodeView::kHeaderRightMargin - MVNodeView::kHeaderTextX), 15);
  return parts;
}

QFont NodeHeaderLook::typeFont()
{
  return MVParameterView::labelFont();
}

QFont NodeHeaderLook::titleFont()
{
  QFont font = MVParameterView::primaryFont();
  font.setBold(true);
  return font;
}

void NodeHeaderLook::drawName(QPainter& painter, KeptName& name, const QString& text, const QFont& font,
                              const QRect& area, const QColor& color)
{
  if (area.isEmpty()) {
    return;
  }
  if (name.source != text || name.width != area.width()) {
    // Cut with an ellipsis at the right, as the header's labels cut a name too long for them.
    name.laidOut.setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width()));
    name.laidOut.setTextFormat(Qt::PlainText);
    name.laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
    name.laidOut.prepare(QTransform(), font);
    name.source = text;
    name.width = area.width();
  }
  // At the left, centred in height, clipped to the area: where a label places its line.
  const double y = area.top() + (area.height() - name.laidOut.size().height()) / 2.0;
  painter.save();
  painter.setClipRect(area);
  painter.setFont(font);
  painter.setPen(QPen(color, 1.0));
  painter.drawStaticText(QPointF(area.left(), y), name.laidOut);
  painter.restore();
}

void NodeHeaderLook::paint(QPainter& painter, const QWidget& box, const MVNode& node, const QRegion& exposed)
{
  if (!node.hasNodeHeader()) {
    return;
  }
  Parts parts = place(box.width(), node.canDisable(), node.hasNodeMenuButton());
  // A part outside the area painted is left out (a box under others shows a strip of itself).
  for (QRect* part : {&parts.icon, &parts.type, &parts.title, &parts.enabledSwitch, &parts.menu}) {
    if (!exposed.intersects(*part)) {
      *part = QRect();
    }
  }
  if (!node.iconName().empty() && !parts.icon.isEmpty()) {
    const QPixmap icon = NodeEditorIcons::nodeIcon(node.className(), node.iconName(), parts.icon.width());
    if (!icon.isNull()) {
      // Scaled to the box's screen as a label scales the picture it shows.
      const QPixmap shown =
        QIcon(icon).pixmap(icon.deviceIndependentSize().toSize(), box.devicePixelRatioF(), QIcon::Normal);
      box.style()->drawItemPixmap(&painter, parts.icon, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
  }
  // In the fonts the header's labels take: their own, resolved against the box's.
  if (!parts.type.isEmpty()) {
    drawName(painter, type_, QString::fromStdString(node.nodeClass().displayTypeName),
             typeFont().resolve(box.font()), parts.type, nameColor(box, "NodeParameterLabel"));
  }
  if (!parts.title.isEmpty()) {
    drawName(painter, title_, QString::fromStdString(node.displayName()), titleFont().resolve(box.font()),
             parts.title, nameColor(box, "NodeTitle"));
  }
  const bool keepable = KeptLook::isStyleKeepable(box);
  const auto drawPart = [&](const QRect& area, KeptLook::Key key, const std::function<void(QPainter&)>& draw) {
    if (keepable) {
      KeptLook::paintPart(painter, box, area, std::move(key), draw);
      return;
    }
    painter.save();
    painter.translate(area.topLeft());
    draw(painter);
    painter.restore();
  };
  if (node.canDisable() && !parts.enabledSwitch.isEmpty()) {
    QStyleOptionButton option;
    fillFromBox(option, box, parts.enabledSwitch);
    option.state |= node.enabled() ? QStyle::State_On : QStyle::State_Off;
    const int iconSide = box.style()->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, &box);
    option.iconSize = QSize(iconSide, iconSide);
    KeptLook::Key key(u'h');
    key.add(option, box);
    drawPart(parts.enabledSwitch, std::move(key), [&box, &option](QPainter& part) {
      box.style()->drawControl(QStyle::CE_CheckBox, &option, &part, nullptr);
    });
  }
  if (node.hasNodeMenuButton() && !parts.menu.isEmpty()) {
    const QPixmap image = MVInterfaceAssets::image("NodeMenu", kMenuIconSize);
    QStyleOptionToolButton option;
    fillFromBox(option, box, parts.menu);
    option.state |= QStyle::State_AutoRaise | QStyle::State_Raised;
    const int iconSide = box.style()->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, &box);
    option.iconSize = QSize(iconSide, iconSide);
    option.subControls = QStyle::SC_ToolButton;
    option.activeSubControls = QStyle::SC_None;
    option.features = QStyleOptionToolButton::None;
    option.toolButtonStyle = Qt::ToolButtonIconOnly;
    option.arrowType = Qt::NoArrow;
    option.font = box.font();
    KeptLook::Key key(u'm');
    key.add(option, box).add(image.cacheKey());
    drawPart(parts.menu, std::move(key), [&box, &option, &image](QPainter& part) {
      option.icon = QIcon(image);
      box.style()->drawComplexControl(QStyle::CC_ToolButton, &option, &part, nullptr);
    });
  }
}

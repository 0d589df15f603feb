#pragma once

#include <QRect>
#include <QStaticText>
#include <QString>

class MVNode;
class QColor;
class QFont;
class QPainter;
class QRegion;
class QWidget;

// The header of a node box (icon, type name, title, enabled switch, menu button): where its parts
// lie for a width, the fonts of its names, and its look drawn in one paint. A box mostly hidden
// under others draws its header so, as the header's widgets draw it, and gets those widgets once
// the pointer or its rows reach it: every repaint of a stack of thousands of boxes would otherwise
// go through five child widgets a box. Main thread.
class NodeHeaderLook {
public:
  // Box coordinates, in points.
  struct Parts {
    QRect icon;
    QRect type;
    QRect title;
    QRect enabledSwitch;
    QRect menu;
  };

  // The parts of the header of a box `width` points wide: the switch and the menu button at the
  // right end of the type name's line, the type name up to the first button shown, the title
  // below them over the strip's width.
  static Parts place(int width, bool showsSwitch, bool showsMenu);
  static QFont typeFont();
  static QFont titleFont();

  // Draws the header of `node`'s box `box` (with the box's style, palette, font and width) as its
  // widgets would, none of them pressed or under the pointer, those parts that meet `exposed`
  // (box coordinates). Nothing for a node without a header.
  void paint(QPainter& painter, const QWidget& box, const MVNode& node, const QRegion& exposed);

private:
  // A name laid out once for its text, font and width.
  struct KeptName {
    QStaticText laidOut;
    QString source;
    int width = -1;
  };
  static void drawName(QPainter& painter, KeptName& name, const QString& text, const QFont& font,
                       const QRect& area, const QColor& color);

  KeptName type_;
  KeptName title_;
};

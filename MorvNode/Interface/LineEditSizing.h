#pragma once

class QLineEdit;
class QString;

// Widths of text fields measured in their own font and style, so that the texts they show fit
// whatever font the desktop gives them.
class LineEditSizing {
public:
  // The width, in pixels, at which `field` shows `text` whole, frame and margins included.
  static int widthForText(const QLineEdit& field, const QString& text);
};

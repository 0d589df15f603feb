#pragma once

#include <QString>

class HoverControlsDelegate;
class MVNodeDelegate;
class MVParameter;
class MVParameterView;
class ODTextField;
class ODTextFieldFirstResponderDelegate;
class ODTextFieldMouseTrackingDelegate;
class QCheckBox;
class QFontMetrics;
class QLabel;
class QPlainTextEdit;
class QRect;
class QSize;
class QWidget;

// What the parameter rows share in building and driving their controls.
class InspectorControls {
public:
  // A non-editable label in the row font and the named colour, transparent for the pointer.
  static QLabel* label(QWidget* row, const QString& toolTip, const char* colorName, bool primaryFont);
  // The start every row's initInterface shares: two points below the row, the base's header and
  // sockets. Answers false (with a logged warning) for a row given no parameter of its kind, which
  // then builds no controls.
  static bool beginInterface(MVParameterView& row, bool hasParameter);
  // A row that goes away, or loses its parameter, while it drives the hover control lets it go.
  static void releaseHoverControls(HoverControlsDelegate* row);
  // A wrapping text area in the row font and colour at `geometry` (row coordinates), holding
  // `text`, with no horizontal scroll bar; Tab moves the focus on, the row filters its events
  // and its edit is committed when editing ends.
  static QPlainTextEdit* textArea(QWidget* row, const QRect& geometry, const QString& toolTip, const QString& text);
  // The size (points) the area's text needs, frame and margins included, wrapped to its width.
  static QSize textAreaContentSize(const QPlainTextEdit& area);
  // A number field of a value row, in the row font and colour: the row follows its pointer and
  // focus, and its action is the row's valueControlChanged. Placed by the row.
  template <class ValueRow>
  static ODTextField* valueField(ValueRow& row, const QString& toolTip)
  {
    return valueField(row, row, row, toolTip);
  }
  static ODTextField* valueField(MVParameterView& row, ODTextFieldMouseTrackingDelegate& pointer,
                                 ODTextFieldFirstResponderDelegate& focus, const QString& toolTip);
  // The 10-point keyframe mark beside a value field, hidden until the value is animated.
  static QLabel* keyframeMarker(QWidget* row);
  // Shows the value unless the user is editing the field (an edit in progress is never lost to
  // a refresh).
  static void showValue(ODTextField* field, double value);
  // A field of a value row took focus: the node's row was clicked and, for a drag-editable
  // parameter, it becomes the drag-edit parameter. Only for an editable, shown parameter.
  static void fieldTookFocus(MVParameter& parameter, bool fieldEnabled);
  // `text` broken into lines at its spaces so that each line is at most `width` points wide
  // where its words allow (a word wider than that keeps a line of its own).
  static QString wrappedText(const QString& text, const QFontMetrics& metrics, int width);
  // The height (points) of `text` wrapped at its spaces to `width`, with a point to spare below.
  static int wrappedHeight(const QString& text, const QFontMetrics& metrics, int width);
  // Places a row's name label beside its control, in `besideRect`, when its text is at most
  // `room` points wide; else on lines of its own from `top`, as wide as `besideRect`. Answers
  // the top (row coordinates) at which the control goes: `top`, or just below the name.
  static int placeName(QLabel& label, int top, const QRect& besideRect, int room);
  // Gives the check box `title`, on as many lines as it needs to fit `room` points of width
  // with its indicator, and sizes the box to it. The title stays whole as the accessible name.
  static void setFittedTitle(QCheckBox& box, const QString& title, int room);
  // The title last given with setFittedTitle.
  static QString fittedTitle(const QCheckBox& box);
};

#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

// Writes where things stand on the screen, for the journey tests that drive the application
// with real pointer and key events on an X display: every visible window and widget, the items
// of open menus, and the node boxes, rows and sockets of the node editor, in global screen
// pixels. It is off unless MORVALIS_SCREEN_GEOMETRY names a file; then it rewrites that file
// (whole, through a rename) whenever what it would write changes, polled every 50 ms on the main
// thread. The report only says where to point: tests read their outcome from saved documents
// and exported images.
//
// One line a thing, fields separated by tabs, rectangles as x y width height, classes as the
// most derived C++ class, texts as shown (no mnemonic marks):
//   window   class  title  x y w h  active(0/1)
//   widget   class  objectName  text  x y w h  enabled(0/1)  focus(0/1)
//   menuitem menuTitle  text  x y w h  enabled(0/1)  hasSubmenu(0/1)     (a menu bar's title is empty)
//   item     viewClass  text  x y w h                                   (rows of a shown list)
//   node     nodeId  displayName  x y w h  selected(0/1)
//   row      nodeId  parameterName  x y w h
//   socket   nodeId  parameterName  in|out  index  centreX centreY
//   input    pointerX pointerY  buttons  releases  keyPresses
// The input line, first in the file, tells a driver which of its input the application has
// handled: where the last pointer event was and which buttons it left down, how many button
// releases and wheel turns came, and how many presses of keys other than modifiers (a window's
// or a shortcut's). It moves
// only once a whole poll has passed without input, so the report that carries it was made after
// the work that input asked for (posted events, layout passes) had its turn.
class ScreenGeometryReport : public QObject {
  Q_OBJECT

public:
  // Starts the report when the environment asks for one; nullptr otherwise.
  static ScreenGeometryReport* startFromEnvironment(QObject* parent);

  ScreenGeometryReport(QString path, QObject* parent);
  ~ScreenGeometryReport() override;

  // The report as it stands now (without the input line).
  static QString describeScreen();

  struct InputMarks {
    QPoint pointer;
    int buttons = 0;
    long long releases = 0;     // pointer button releases and wheel turns
    long long keyPresses = 0;  // presses of keys other than modifiers
    bool operator==(const InputMarks&) const = default;
  };
  // The input as the report last published it.
  const InputMarks& publishedInput() const { return published_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void writeIfChanged();

  QString path_;
  QString written_;
  QTimer timer_;
  InputMarks received_;    // as the events came
  InputMarks lastPoll_;    // as they stood at the previous poll
  InputMarks published_;   // in the report
};

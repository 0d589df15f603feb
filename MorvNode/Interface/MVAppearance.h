#pragma once

#include <functional>
#include <string_view>

class QColor;
class QObject;
class QWidget;

// Looks that depend on the appearance (a named colour set into a widget's palette, an icon
// tinted in a colour of the moment, a colour kept for painting) follow a switch of the
// appearance while windows are open: the code that sets such a look hands it over as a function,
// which runs now and again after every change of the application's palette (the appearance
// chosen in the preferences, or the desktop's own when the application follows it).
//
// The functions run on the next pass of the event loop after the application's palette changed
// (in no set order: a function that asks another view for looks must not count on that view
// having followed first), and again when the owner's own palette has changed, so that a look made
// from a widget's colours sees them new. Main thread only.
class MVAppearance {
public:
  // Runs `apply` now and after every change of the application's palette (and of the owner's
  // own), for as long as `owner` lives. A later call for the same owner and `aspect` (what
  // `apply` sets: "text colour", "icon"...) replaces the earlier function, so a look set anew
  // with another colour name does not come back.
  static void follow(QObject* owner, std::string_view aspect, std::function<void()> apply);

  // The widget's text roles (window text, text, button text) in the named colour of the
  // appearance (MVInterfaceAssets), following it.
  static void setTextColor(QWidget* widget, std::string_view colorName);
  // The widget's text roles in `color` once, for a look whose owner follows the appearance
  // itself; an invalid colour changes nothing.
  static void applyTextColor(QWidget* widget, const QColor& color);
};

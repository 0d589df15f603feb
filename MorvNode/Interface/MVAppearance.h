#pragma once

#include <functional>
#include <string_view>

class QObject;
class QWidget;

// Looks that depend on the appearance (a named colour set into a widget's palette, an icon
// tinted in a colour of the moment, a colour kept for painting) follow a switch of the
// appearance while windows are open: the code that sets such a look hands it over as a function,
// which runs now and again after every change of the application's palette (the appearance
// chosen in the preferences, or the desktop's own when the application follows it).
//
// The functions run on a later pass of the event loop than the change, once every widget has
// taken up the new palette, and in the order their owners first followed: a view that hands its
// looks to the views it holds (icons it keeps for its rows) has them ready before the rows ask.
// Main thread only.
class MVAppearance {
public:
  // Runs `apply` now and after every change of the application's palette, for as long as
  // `owner` lives. A later call for the same owner and `aspect` (what `apply` sets: "text
  // colour", "icon"...) replaces the earlier function, so a look set anew with another colour
  // name does not come back.
  static void follow(QObject* owner, std::string_view aspect, std::function<void()> apply);

  // The widget's text roles (window text, text, button text) in the named colour of the
  // appearance (MVInterfaceAssets), following it.
  static void setTextColor(QWidget* widget, std::string_view colorName);
};

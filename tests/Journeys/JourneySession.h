#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <sys/types.h>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

// The real application on an X display of its own, driven with real pointer and key events
// (XTest, through xdotool), as a user drives it. Each session starts Xvfb on a free display
// (the first display number from 200 up that no other server holds), gives the application a fresh configuration folder (no tips
// window, no recent documents) and asks it for its screen report (ScreenGeometryReport): where
// windows, menu items, node boxes, rows and sockets stand in screen pixels. Tests read their
// outcome from saved documents and exported images, never from the report. Each input call
// returns once the application has handled that input and its report has settled.

// Screen pixels, y down, on the session's display.
struct ScreenPoint {
  int x = 0;
  int y = 0;
};

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  ScreenPoint center() const { return {x + width / 2, y + height / 2}; }
  bool contains(ScreenPoint point) const
  {
    return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
  }
};

// One parsed screen report. Lookups answer nullopt when the thing is not shown.
class ScreenReport {
public:
  struct Node {
    std::string nodeId;
    std::string displayName;
    ScreenRect frame;
    bool selected = false;
  };
  struct Line {
    std::vector<std::string> fields;  // the first is the kind
  };

  static ScreenReport parse(const std::string& text);

  std::vector<Node> nodes() const;
  // Nodes named `displayName`, or numbered after it when there are several ("Shape 2").
  std::vector<Node> nodesNamed(const std::string& displayName) const;
  std::optional<Node> nodeNamed(const std::string& displayName) const;  // the only one of that name
  std::optional<Node> nodeWithId(const std::string& nodeId) const;
  // The centre of a socket of a parameter ("in" or "out"; index 0 unless a two-axis value).
  std::optional<ScreenPoint> socket(const std::string& nodeId, const std::string& parameterName,
                                    const std::string& direction, int index = 0) const;
  std::optional<ScreenRect> row(const std::string& nodeId, const std::string& parameterName) const;
  // The drag-edit pivot marker's centre on screen and the preview's scale (pixels a point), while
  // the preview shows one.
  std::optional<std::pair<ScreenPoint, double>> pivot() const;
  // The widgets of a class inside `area` (all when not given), in report order (front to back
  // among siblings is not implied).
  std::vector<ScreenRect> widgetsOfClass(const std::string& className, std::optional<ScreenRect> area = {}) const;
  // The shown widget of that object name.
  std::optional<ScreenRect> widgetNamed(const std::string& objectName) const;
  // A widget of the class whose shown text is `text`.
  std::optional<ScreenRect> widgetWithText(const std::string& className, const std::string& text) const;
  // An enabled item of an open menu.
  std::optional<ScreenRect> menuItem(const std::string& text) const;
  std::optional<ScreenRect> menuItemStartingWith(const std::string& prefix, std::string* fullText = nullptr) const;
  // An item of a list shown on screen (a combo box's popup, a file list).
  std::optional<ScreenRect> listItem(const std::string& text) const;
  // A visible top-level window whose title starts with `title`.
  std::optional<ScreenRect> window(const std::string& title) const;
  bool hasWindowOfClass(const std::string& className) const;
  // Whether that window has the keyboard.
  bool isWindowActive(const std::string& title) const;
  // Whether a menu or a list pops up (it takes the pointer and keys until it is gone).
  bool hasPopup() const;
  // Whether a shown window of the application covers that point (input there reaches it).
  bool hasWindowAt(ScreenPoint point) const;

  // The input the application has handled, as its report says (all zero before it says).
  struct Input {
    ScreenPoint pointer;
    int buttons = 0;
    long long releases = 0;     // pointer button releases and wheel turns
    long long keyPresses = 0;  // presses of keys other than modifiers (a window's or a shortcut's)
  };
  Input input() const;

  const std::vector<Line>& lines() const { return lines_; }
  std::string text;

private:
  std::vector<Line> lines_;
};

class JourneySession {
public:
  // `name` names the session's folder (under the test's temporary folder, made anew).
  explicit JourneySession(const std::string& name);
  ~JourneySession();
  JourneySession(const JourneySession&) = delete;
  JourneySession& operator=(const JourneySession&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // False (with the reason in `problem()`) when the display could not be started.
  bool hasDisplay() const { return display_ >= 0; }
  const std::string& problem() const { return problem_; }

  // Starts the application with these arguments (documents to open); one at a time.
  void launch(const std::vector<std::string>& arguments = {});
  // Waits for the application to end by itself; its exit status, nullopt on time-out (the test
  // then fails with the screen the application still showed, and it is killed).
  std::optional<int> waitForExit(std::chrono::seconds limit = std::chrono::seconds(90));
  bool isRunning() const { return app_ > 0; }
  // What the application wrote to standard output and error so far.
  std::string appLog() const;
  // Sanitizer reports and runtime errors the application printed (empty when clean).
  std::string sanitizerFindings() const;
  // Quits with Ctrl+Q and waits for the application to end: success when it exits with status 0
  // and the sanitizers found nothing; otherwise the status, the findings and the log.
  ::testing::AssertionResult quitsCleanly();

  // The screen report as it stands.
  ScreenReport report() const;
  // Polls the report until `ready` holds; the last report. Fails the test (non-fatally, with
  // `what` and the application's log) on time-out and answers the last report anyway.
  ScreenReport waitFor(const std::string& what, const std::function<bool(const ScreenReport&)>& ready,
                       std::chrono::seconds limit = std::chrono::seconds(90));
  // After input: polls until the application has handled it (`handled`, given what it had
  // handled before) and its report has stopped changing; the settled report. Every input call
  // below ends with this, so positions read after one are those the input left.
  ScreenReport waitForSettled(const std::string& what, const std::function<bool(const ScreenReport::Input&)>& handled);
  // Polls until the file exists and has not changed size for a moment.
  bool waitForFile(const std::filesystem::path& path, std::chrono::seconds limit = std::chrono::seconds(90));

  // Real input. Points are screen pixels.
  void moveTo(ScreenPoint point);
  void click(ScreenPoint point, int button = 1);
  // Press, move in small steps, release; `modifier` ("ctrl", "shift") is held throughout.
  void drag(ScreenPoint from, ScreenPoint to, const std::string& modifier = {});
  // One key chord in xdotool's names ("ctrl+s", "Return", "ctrl+shift+z").
  void key(const std::string& chord);
  void type(const std::string& text);
  // Gives the keyboard to the top-level window whose title starts with `title`, as a window
  // manager does when the user clicks it (there is none on the display), and waits until the
  // application knows.
  void focusWindow(const std::string& title);

  // Runs xdotool on the session's display; its exit status.
  int xdotool(const std::vector<std::string>& arguments);
  // Drops the files (absolute paths) at the point as another application's drag does, through
  // the X drag-and-drop protocol, with the pointer moved there first; whether the application
  // took the drop. A helper that could not run fails the test.
  bool dropFiles(ScreenPoint point, const std::vector<std::filesystem::path>& files);

private:
  // Runs the command on the session's display with its output in the session's folder under
  // `logName`; its exit status, -1 when it could not start or did not exit.
  int runOnDisplay(const std::vector<std::string>& command, const std::string& logName);
  void startDisplay();
  // Whether the application has ended (it is not reaped: waitForExit still answers its status).
  bool hasEnded() const;
  static pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                     const std::filesystem::path& output, int keepOpen = -1);
  static void stop(pid_t& pid);

  std::filesystem::path folder_;
  std::filesystem::path reportPath_;
  std::filesystem::path appLogPath_;
  std::string problem_;
  int display_ = -1;  // the X display's number; -1 without one
  pid_t server_ = 0;
  pid_t app_ = 0;
};

// The application binary under test and the test data.
std::filesystem::path applicationPath();
// A copy of the application's default document (an artboard fed by two shapes) in the session's
// folder, named `name`.
std::filesystem::path defaultDocumentCopy(const JourneySession& session, const std::string& name);
// The bytes of a file; empty when it cannot be read.
std::string fileText(const std::filesystem::path& path);
// A connection as a document file lists it: from node, parameter, to node, parameter.
using ConnectionRecord = std::tuple<std::string, std::string, std::string, std::string>;
// The connections a document file lists; nullopt when it cannot be read.
std::optional<std::set<ConnectionRecord>> savedConnections(const std::filesystem::path& path);
// The same, each as often as the file lists it.
std::optional<std::multiset<ConnectionRecord>> savedConnectionRecords(const std::filesystem::path& path);
// The widgets of a class wholly inside `area`, left to right.
std::vector<ScreenRect> widgetsInside(const ScreenReport& screen, const std::string& className, const ScreenRect& area);
// Whether a label reading `text` lies wholly inside `area`.
bool labelInside(const ScreenReport& screen, const std::string& text, const ScreenRect& area);

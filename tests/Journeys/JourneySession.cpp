/*
 * Runs the application under test on a private Xvfb display and reads back what it shows, for
 * end-to-end tests. ScreenReport parses the tab-separated text the application writes to the file
 * named by MORVALIS_SCREEN_GEOMETRY: one record per line, whose first field ("node", "socket",
 * "widget", "window", "input" and others) tells how to read the rest. JourneySession builds a
 * temporary folder holding config and home, starts the X server in its constructor, and launch
 * starts the application with its environment pointing there. Each input method sends events
 * through xdotool, then polls the report until the application's input counters show it handled
 * them and the report stops changing. The expected order is construct, launch, interact, then
 * quitsCleanly or waitForExit; the destructor stops the application before the server.
 */
#include "Journeys/JourneySession.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Platform/PlistValue.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Delay between successive reads of the report file or child status in every wait loop here.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
// Number of intermediate pointer moves drag sends between the press and the release.
constexpr int kDragSteps = 12;
// Polls a report must stay the same to count as settled, and how long to wait for that at most
// (something on screen may keep moving: a playing animation).
constexpr int kSettledPolls = 3;
constexpr auto kSettleLimit = std::chrono::seconds(3);
// How long waitForSettled waits for the report to show the input was handled before it records a
// failure.
constexpr auto kInputLimit = std::chrono::seconds(60);
// The X displays the sessions use: kDisplaysTried numbers from kFirstDisplay.
constexpr int kFirstDisplay = 200;
// Together with kFirstDisplay this gives display numbers 200 to 499.
constexpr int kDisplaysTried = 300;

// The keys of an xdotool chord list ("ctrl+s Return") that are not modifiers.
int keysIn(const std::string& chords)
{
  // Parts equal to one of these names are not counted, so "ctrl+s Return" splits into "ctrl", "s"
  // and "Return" and yields 2; the count is compared with the application's key-press counter in
  // key.
  static const std::vector<std::string> modifiers{"ctrl", "control", "shift", "alt", "super", "meta",
                                                  "Control_L", "Control_R", "Shift_L", "Shift_R", "Alt_L", "Alt_R",
                                                  "Super_L", "Super_R", "Meta_L", "Meta_R"};
  int count = 0;
  std::istringstream words(chords);
  std::string chord;
  while (words >> chord) {
    std::istringstream parts(chord);
    std::string part;
    while (std::getline(parts, part, '+')) {
      // A modifier-only chord such as "shift" counts 0, so key then waits only for the report to
      // settle.
      count += std::find(modifiers.begin(), modifiers.end(), part) == modifiers.end() ? 1 : 0;
    }
  }
  return count;
}

// Splits on every tab and keeps empty fields: "a\t\tb" gives {"a", "", "b"}, and a trailing tab
// gives an empty last field; the result always has at least one element.
std::vector<std::string> splitTabs(const std::string& line)
{
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) {
      return fields;
    }
    start = tab + 1;
  }
}

int number(const std::vector<std::string>& fields, std::size_t index)
{
  // A missing field reads as 0, and atoi also gives 0 for text that is not a number, so a short
  // record yields zero coordinates rather than failing.
  return index < fields.size() ? std::atoi(fields[index].c_str()) : 0;
}

// Reads x, y, width and height from four consecutive fields starting at index.
ScreenRect rectAt(const std::vector<std::string>& fields, std::size_t index)
{
  return {number(fields, index), number(fields, index + 1), number(fields, index + 2), number(fields, index + 3)};
}

bool overlaps(const ScreenRect& a, const ScreenRect& b)
{
  // Strict comparisons, so rectangles that only share an edge do not overlap: a at x 0 width 10
  // and b at x 10 give 10 < 10, false.
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The children's environment: ours without any display or desktop session, plus `extra`.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra)
{
  // Matched as prefixes of "NAME=value" entries, so each named variable is removed whatever its
  // value, and launch and runOnDisplay then supply their own.
  static const char* const dropped[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_CONFIG_HOME=",
                                        "HOME=", "XAUTHORITY=", "DBUS_SESSION_BUS_ADDRESS=", "MORVALIS_SCREEN_GEOMETRY=",
                                        "XDG_RUNTIME_DIR=", "SESSION_MANAGER="};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (std::none_of(std::begin(dropped), std::end(dropped),
                     [text](const char* prefix) { return text.starts_with(prefix); })) {
      environment.emplace_back(text);
    }
  }
  // Extras go last, after the filtering, so they are never dropped by it.
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

}  // namespace

// ---- Screen report ----

ScreenReport ScreenReport::parse(const std::string& text)
{
  // Keeps the raw text as well, so waits can compare whole reports and print them in failure
  // messages.
  ScreenReport report;
  report.text = text;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    // Empty lines are skipped, so every stored line has a non-empty first field; the accessors
    // below read fields[0] without a size check on that basis.
    if (!line.empty()) {
      report.lines_.push_back({splitTabs(line)});
    }
  }
  return report;
}

std::vector<ScreenReport::Node> ScreenReport::nodes() const
{
  std::vector<Node> found;
  for (const Line& line : lines_) {
    // Node record: id in field 1, display name in 2, rectangle in 3 to 6, and field 7 is true only
    // when it reads exactly "1".
    if (line.fields[0] == "node" && line.fields.size() >= 8) {
      found.push_back({line.fields[1], line.fields[2], rectAt(line.fields, 3), line.fields[7] == "1"});
    }
  }
  return found;
}

std::vector<ScreenReport::Node> ScreenReport::nodesNamed(const std::string& displayName) const
{
  std::vector<Node> found = nodes();
  std::erase_if(found, [&displayName](const Node& node) {
    // Keeps an exact name or the name followed by a space: "Blur" keeps "Blur" and "Blur 2" but
    // not "Blurry".
    return node.displayName != displayName && !node.displayName.starts_with(displayName + " ");
  });
  return found;
}

std::optional<ScreenReport::Node> ScreenReport::nodeNamed(const std::string& displayName) const
{
  const std::vector<Node> found = nodesNamed(displayName);
  // Empty when no node or more than one node matches, so a caller cannot silently act on the wrong
  // one of two same-named nodes.
  return found.size() == 1 ? std::optional<Node>(found.front()) : std::nullopt;
}

std::optional<ScreenReport::Node> ScreenReport::nodeWithId(const std::string& nodeId) const
{
  for (const Node& node : nodes()) {
    if (node.nodeId == nodeId) {
      return node;
    }
  }
  return std::nullopt;
}

std::optional<ScreenPoint> ScreenReport::socket(const std::string& nodeId, const std::string& parameterName,
                                                const std::string& direction, int index) const
{
  for (const Line& line : lines_) {
    const auto& f = line.fields;
    // Socket record: node id, parameter name, direction, index, then the point in fields 5 and 6;
    // the first matching record wins.
    if (f[0] == "socket" && f.size() >= 7 && f[1] == nodeId && f[2] == parameterName && f[3] == direction &&
        number(f, 4) == index) {
      return ScreenPoint{number(f, 5), number(f, 6)};
    }
  }
  return std::nullopt;
}

std::optional<std::pair<ScreenPoint, double>> ScreenReport::pivot() const
{
  for (const Line& line : lines_) {
    const auto& f = line.fields;
    if (f[0] == "pivot" && f.size() >= 4) {
      // std::stod throws if field 3 is not a number, unlike the atoi-based fields, which read as
      // 0.
      return std::make_pair(ScreenPoint{number(f, 1), number(f, 2)}, std::stod(f[3]));
    }
  }
  return std::nullopt;
}

std::optional<ScreenRect> ScreenReport::row(const std::string& nodeId, const std::string& parameterName) const
{
  for (const Line& line : lines_) {
    const auto& f = line.fields;
    if (f[0] == "row" && f.size() >= 7 && f[1] == nodeId && f[2] == parameterName) {
      return rectAt(f, 3);
    }
  }
  return std::nullopt;
}

std::vector<ScreenRect> ScreenReport::widgetsOfClass(const std::string& className, std::optional<ScreenRect> area) const
{
  std::vector<ScreenRect> found;
  for (const Line& line : lines_) {
    const auto& f = line.fields;
    // Widget record: class in field 1, object name in 2, text in 3, rectangle in 4 to 7; with no
    // area every widget of the class is returned, otherwise those overlapping it.
    if (f[0] == "widget" && f.size() >= 8 && f[1] == className) {
      const ScreenRect rect = rectAt(f, 4);
      if (!area || overlaps(*area, rect)) {
        found.push_back(rect);
      }
    }
  }
  return found;
}

std::optional<ScreenRect> ScreenReport::widgetNamed(const std::string& objectName) const
{
  for (const Line& line : lines_) {
    const auto& f = line.fields;
    if (f[0] == "widget" && f.size() >= 8 && f[2] == objectName) {
      return rectAt(f, 4);
    }
  }
  return std::nullopt;
}

std::optional<ScreenRect> ScreenReport::widgetWithText(const std::string& className, const std::string& text) const
{
  for (const Line& line : lines_) {
    const auto& f = line.fields;
    if (f[0] == "widget" && f.size() >= 8 && f[1] == className && f[3] == text) {
      return rectAt(f, 4);
    }
  }
  return std::nullopt;
}

std::optional<ScreenRect> ScreenReport::menuItem(const std::string& text) const
{
  for (const Line& line : lines_) {
    const auto& f = line.fields;
    // Only items whose field 7 reads "1" are found, so an item with any other value there is
    // treated as absent.
    if (f[0] == "menuitem" && f.size() >= 8 && f[2] == text && f[7] == "1") {
      return rectAt(f, 3);
    }
  }
  return std::nullopt;
}

std::optional<ScreenRect> ScreenReport::menuItemStartingWith(const std::string& prefix, std::string* fullText) const
{
  for (const Line& line : lines_) {
    const auto& f = line.fields;
    if (f[0] == "menuitem" && f.size() >= 8 && f[2].starts_with(prefix) && f[7] == "1") {
      // The full text is written only on a match and only when the caller passed a place for it.
      if (fullText != nullptr) {
        *fullText = f[2];
      }
      return rectAt(f, 3);
    }
  }
  return std::nullopt;
}

std::optional<ScreenRect> ScreenReport::listItem(const std::string& text) const
{
  for (const Line& line : lines_) {
    const auto& f = line.fields;
    if (f[0] == "item" && f.size() >= 7 && f[2] == text) {
      return rectAt(f, 3);
    }
  }
  return std::nullopt;
}

std::optional<ScreenRect> ScreenReport::window(const std::string& title) const
{
  for (const Line& line : lines_) {
    const auto& f = line.fields;
    // Title matched as a prefix, so "Untitled" also finds "Untitled — Morvalis"; the first window
    // in report order wins.
    if (f[0] == "window" && f.size() >= 7 && f[2].starts_with(title)) {
      return rectAt(f, 3);
    }
  }
  return std::nullopt;
}

bool ScreenReport::hasWindowOfClass(const std::string& className) const
{
  return std::any_of(lines_.begin(), lines_.end(),
                     [&className](const Line& line) { return line.fields[0] == "window" && line.fields.size() > 1 && line.fields[1] == className; });
}

bool ScreenReport::isWindowActive(const std::string& title) const
{
  return std::any_of(lines_.begin(), lines_.end(), [&title](const Line& line) {
    const auto& f = line.fields;
    // Field 7 reads "1" for the active window; the title is a prefix match as in window.
    return f[0] == "window" && f.size() >= 8 && f[2].starts_with(title) && f[7] == "1";
  });
}

bool ScreenReport::hasPopup() const
{
  // QComboBoxPrivateContainer is the top-level window Qt uses for an open combo box list, so this
  // covers open menus and open drop-downs.
  return hasWindowOfClass("QMenu") || hasWindowOfClass("QComboBoxPrivateContainer");
}

bool ScreenReport::hasWindowAt(ScreenPoint point) const
{
  return std::any_of(lines_.begin(), lines_.end(), [point](const Line& line) {
    // Used by the input methods to decide whether an event at the point can reach the application
    // at all.
    return line.fields[0] == "window" && line.fields.size() >= 7 && rectAt(line.fields, 3).contains(point);
  });
}

ScreenReport::Input ScreenReport::input() const
{
  for (const Line& line : lines_) {
    if (line.fields[0] == "input" && line.fields.size() >= 6) {
      // Pointer x and y from fields 1 and 2, then one int and two 64-bit counters filled in the
      // order the Input struct declares its members.
      return {{std::atoi(line.fields[1].c_str()), std::atoi(line.fields[2].c_str())},
              std::atoi(line.fields[3].c_str()),
              std::atoll(line.fields[4].c_str()),
              std::atoll(line.fields[5].c_str())};
    }
  }
  // With no input record every counter is zero, so a wait on "more than before" still works before
  // the application has written one.
  return {};
}

// ---- Session ----

std::filesystem::path applicationPath()
{
  // Path fixed at build time by the MORVALIS_APPLICATION_PATH definition.
  return MORVALIS_APPLICATION_PATH;
}

std::filesystem::path defaultDocumentCopy(const JourneySession& session, const std::string& name)
{
  const std::filesystem::path path = session.folder() / name;
  // Overwrites any file of that name, so a test can call it again to restore the default document.
  std::filesystem::copy_file(std::filesystem::path(MORVALIS_RESOURCES_PATH) / "Default.mvdx", path,
                             std::filesystem::copy_options::overwrite_existing);
  return path;
}

std::string fileText(const std::filesystem::path& path)
{
  // Binary mode keeps the bytes as written; a missing file gives an empty string rather than an
  // error.
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

// The widgets of a class wholly inside `area`, left to right.
std::vector<ScreenRect> widgetsInside(const ScreenReport& screen, const std::string& className, const ScreenRect& area)
{
  // Starts from the overlapping widgets and keeps only those wholly inside; std::sort is not
  // stable, so widgets with the same x come out in no fixed order.
  std::vector<ScreenRect> found = screen.widgetsOfClass(className, area);
  std::erase_if(found, [&area](const ScreenRect& r) {
    return r.x < area.x || r.y < area.y || r.x + r.width > area.x + area.width || r.y + r.height > area.y + area.height;
  });
  std::sort(found.begin(), found.end(), [](const ScreenRect& a, const ScreenRect& b) { return a.x < b.x; });
  return found;
}

// Whether a label reading `text` lies wholly inside `area`.
std::optional<std::multiset<ConnectionRecord>> savedConnectionRecords(const std::filesystem::path& path)
{
  // Empty optional when the file cannot be read as a property list or its top level is not a
  // dictionary; a dictionary without "Connections" yields an empty set.
  const std::optional<pf::PlistValue> file = pf::readPropertyListFile(path);
  if (!file || !file->isDictionary()) {
    return std::nullopt;
  }
  std::multiset<ConnectionRecord> connections;
  if (const pf::PlistValue* list = file->find("Connections")) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      const pf::PlistValue& record = list->at(i);
      // A record lacking a key gets an empty string for that field rather than being skipped.
      auto text = [&record](const char* key) { return record.find(key) != nullptr ? record.find(key)->stringOr() : std::string(); };
      // A multiset, so a connection saved twice appears twice and a caller can tell duplicates
      // apart.
      connections.insert({text("From parameter nodeId"), text("From parameter name"), text("To parameter nodeId"),
                          text("To parameter name")});
    }
  }
  return connections;
}

std::optional<std::set<ConnectionRecord>> savedConnections(const std::filesystem::path& path)
{
  const std::optional<std::multiset<ConnectionRecord>> records = savedConnectionRecords(path);
  if (!records) {
    return std::nullopt;
  }
  // Collapses duplicates, for tests that care only which connections exist.
  return std::set<ConnectionRecord>(records->begin(), records->end());
}

bool labelInside(const ScreenReport& screen, const std::string& text, const ScreenRect& area)
{
  return std::any_of(screen.lines().begin(), screen.lines().end(), [&](const ScreenReport::Line& line) {
    const auto& f = line.fields;
    if (f[0] != "widget" || f.size() < 8 || f[1] != "QLabel" || f[3] != text) {
      return false;
    }
    // Same field layout as widget records, rectangle in fields 4 to 7; the edges may touch the
    // area's edges.
    const ScreenRect r{std::atoi(f[4].c_str()), std::atoi(f[5].c_str()), std::atoi(f[6].c_str()), std::atoi(f[7].c_str())};
    return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width && r.y + r.height <= area.y + area.height;
  });
}

// The process id in the folder name keeps parallel test processes from sharing a folder.
JourneySession::JourneySession(const std::string& name)
  : folder_(std::filesystem::path(::testing::TempDir()) / ("journey-" + name + "-" + std::to_string(getpid())))
{
  // Clears what an earlier failed run left, since the destructor keeps the folder after a failure.
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_ / "config" / "Morvalis");
  std::filesystem::create_directories(folder_ / "home");
  reportPath_ = folder_ / "screen.txt";
  appLogPath_ = folder_ / "app.log";
  // A first launch would open the quick tips over the document; a user who has seen them has
  // this answer stored.
  pf::UserDefaults preferences(folder_ / "config" / "Morvalis" / "Preferences.plist");
  preferences.setBool("Quick Tips Show At Startup 3", false);
  preferences.synchronize();
  // On failure the session has no display and problem_ says why; launch asserts on that.
  startDisplay();
}

JourneySession::~JourneySession()
{
  // The application goes first, so it never sees its X server vanish under it while still running.
  stop(app_);
  stop(server_);
  // After a failed test the folder stays, with its logs and screen report, for inspection.
  if (!::testing::Test::HasFailure()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

pid_t JourneySession::spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                            const std::filesystem::path& output, int keepOpen)
{
  // The pointers refer into the caller's strings, which outlive the posix_spawnp call that copies
  // them into the child.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The log is opened for appending, so repeated runs with the same log name accumulate in one
  // file; stderr then shares it.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  (void)keepOpen;  // inherited as it is: it has no close-on-exec flag
  pid_t pid = 0;
  const int status = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Returns 0 when the program could not be started, which callers test with pid <= 0.
  return status == 0 ? pid : 0;
}

void JourneySession::stop(pid_t& pid)
{
  // A pid of 0 means nothing to stop, so calling this twice, or on a process already reaped, is
  // harmless.
  if (pid <= 0) {
    return;
  }
  kill(pid, SIGTERM);
  // Up to 100 polls of 50 ms, about 5 seconds, for a graceful end before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = 0;
      return;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // Zeroing the caller's variable is how launch, waitForExit and hasEnded learn that the process
  // is gone.
  pid = 0;
}

void JourneySession::startDisplay()
{
  // Displays from kFirstDisplay up, each tried in turn: Xvfb takes a number only when no other
  // server holds its lock, so sessions side by side, in parallel test runs, get numbers of their
  // own, and the low numbers stay free for the displays people start by hand.
  for (int number = kFirstDisplay; number < kFirstDisplay + kDisplaysTried && display_ < 0; ++number) {
    int fds[2] = {-1, -1};
    if (pipe(fds) != 0) {
      problem_ = "no pipe for Xvfb";
      return;
    }
    // Close-on-exec keeps the read end out of the server, so the parent's read sees end of file
    // once the server exits.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::filesystem::remove(folder_ / "xvfb.log");
    // -displayfd makes the server write its display number and a newline to that descriptor once
    // it accepts clients.
    server_ = spawn({"Xvfb", ":" + std::to_string(number), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                     "1600x1000x24", "-nolisten", "tcp", "-noreset"},
                    childEnvironment({}), folder_ / "xvfb.log", fds[1]);
    // The parent closes its copy of the write end; otherwise the pipe would never report end of
    // file when the server dies.
    close(fds[1]);
    // The number comes once the server is ready; a server that cannot have it ends, closing the
    // pipe. The limit only guards against a server that hangs.
    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (server_ > 0 && text.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd readable{fds[0], POLLIN, 0};
      if (poll(&readable, 1, 100) > 0) {
        char buffer[32];
        const ssize_t count = read(fds[0], buffer, sizeof buffer);
        // End of file or an error means the server closed the pipe, normally because it ended.
        if (count <= 0) {
          break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
      }
    }
    close(fds[0]);
    // Accepted only when a full line arrived and it names the number requested; otherwise the
    // server is stopped and the next number is tried.
    if (text.find('\n') != std::string::npos && std::atoi(text.c_str()) == number) {
      display_ = number;
    } else {
      problem_ = "Xvfb did not start: " + fileText(folder_ / "xvfb.log");
      stop(server_);
    }
  }
}

void JourneySession::launch(const std::vector<std::string>& arguments)
{
  // ASSERT in a void method returns from launch only; the test body must check for the fatal
  // failure itself.
  ASSERT_TRUE(hasDisplay()) << problem_;
  ASSERT_EQ(app_, 0) << "the application is already running";
  // Removing the old report keeps waits from reading one written by an earlier run of the
  // application.
  std::filesystem::remove(reportPath_);
  std::vector<std::string> command{applicationPath().string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // Config and home point into the session folder, so the preference written in the constructor is
  // the one the application reads.
  app_ = spawn(command,
               childEnvironment({"DISPLAY=:" + std::to_string(display_), "QT_QPA_PLATFORM=xcb",
                                 "XDG_CONFIG_HOME=" + (folder_ / "config").string(), "HOME=" + (folder_ / "home").string(),
                                 "MORVALIS_SCREEN_GEOMETRY=" + reportPath_.string(), "NO_AT_BRIDGE=1",
                                 "QT_ACCESSIBILITY=0"}),
               appLogPath_);
  ASSERT_GT(app_, 0) << "could not start " << command[0];
}

std::optional<int> JourneySession::waitForExit(std::chrono::seconds limit)
{
  const auto deadline = Clock::now() + limit;
  while (app_ > 0 && Clock::now() < deadline) {
    int status = 0;
    if (waitpid(app_, &status, WNOHANG) == app_) {
      app_ = 0;
      // Same convention as a shell: the exit code, or 128 plus the signal number when killed.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  // What kept it: the windows it still shows (a question, a window that kept the key).
  if (app_ > 0) {
    ADD_FAILURE() << "the application did not end; its screen:\n" << report().text;
  }
  // After a timeout the application is terminated, so the session can launch again.
  stop(app_);
  return std::nullopt;
}

std::string JourneySession::appLog() const
{
  return fileText(appLogPath_);
}

std::string JourneySession::sanitizerFindings() const
{
  // Lines carrying any of these markers are returned whole, one per line, so they can be printed
  // in a failure.
  static const char* const findings[] = {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"};
  std::istringstream log(appLog());
  std::string line;
  std::string found;
  while (std::getline(log, line)) {
    if (std::any_of(std::begin(findings), std::end(findings),
                    [&line](const char* finding) { return line.find(finding) != std::string::npos; })) {
      found += line + '\n';
    }
  }
  return found;
}

::testing::AssertionResult JourneySession::quitsCleanly()
{
  // Sent as the quit shortcut; if the application asks a question instead, waitForExit times out
  // and prints its screen.
  key("ctrl+q");
  const std::optional<int> status = waitForExit();
  const std::string findings = sanitizerFindings();
  // A missing status compares unequal to 0, so a timeout counts as a failure.
  if (status == 0 && findings.empty()) {
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "exit status " << (status ? std::to_string(*status) : std::string("none")) << "\n";
  if (!findings.empty()) {
    failure << "sanitizer findings:\n" << findings;
  }
  return failure << appLog();
}

ScreenReport JourneySession::report() const
{
  return ScreenReport::parse(fileText(reportPath_));
}

ScreenReport JourneySession::waitFor(const std::string& what, const std::function<bool(const ScreenReport&)>& ready,
                                     std::chrono::seconds limit)
{
  const auto deadline = Clock::now() + limit;
  // The condition is checked on the current report before any sleep, so a state already reached
  // returns at once.
  ScreenReport current = report();
  while (!ready(current)) {
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "timed out waiting for: " << what << "\nscreen:\n" << current.text << "\napplication log:\n"
                    << appLog();
      // On timeout the failure is recorded and the last report returned, so the test can continue
      // and show more.
      return current;
    }
    std::this_thread::sleep_for(kPollInterval);
    current = report();
  }
  return current;
}

bool JourneySession::hasEnded() const
{
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so waitForExit can still collect its exit status
  // afterwards.
  return app_ <= 0 || (waitid(P_PID, static_cast<id_t>(app_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == app_);
}

ScreenReport JourneySession::waitForSettled(const std::string& what,
                                            const std::function<bool(const ScreenReport::Input&)>& handled)
{
  // First the input: the report carries it only once the application has had a quiet moment
  // after it (ScreenGeometryReport).
  const auto inputDeadline = Clock::now() + kInputLimit;
  ScreenReport current = report();
  while (!handled(current.input())) {
    if (hasEnded()) {
      // Returns without a failure, since the ended process will never update the report again.
      return current;  // the input ended it (a quit); waitForExit tells
    }
    if (Clock::now() >= inputDeadline) {
      ADD_FAILURE() << "the application did not handle: " << what << "\nscreen:\n" << current.text
                    << "\napplication log:\n" << appLog();
      return current;
    }
    std::this_thread::sleep_for(kPollInterval);
    current = report();
  }
  // Then the work it set off: the report stays the same for a few polls.
  const auto settleDeadline = Clock::now() + kSettleLimit;
  int same = 0;
  // Needs three polls in a row whose report text equals the one before; a screen that keeps
  // changing is accepted without failure after kSettleLimit.
  while (same < kSettledPolls && Clock::now() < settleDeadline && !hasEnded()) {
    std::this_thread::sleep_for(kPollInterval);
    ScreenReport next = report();
    same = next.text == current.text ? same + 1 : 0;
    current = std::move(next);
  }
  return current;
}

bool JourneySession::waitForFile(const std::filesystem::path& path, std::chrono::seconds limit)
{
  const auto deadline = Clock::now() + limit;
  // A file counts as written when its size is non-zero and unchanged over three polls in a row:
  // sizes 0, 512, 512, 512, 512 succeed on the fifth read.
  std::uintmax_t lastSize = 0;
  int steady = 0;
  while (Clock::now() < deadline) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > 0 && size == lastSize) {
      if (++steady >= 3) {
        return true;
      }
    } else {
      steady = 0;
    }
    // A missing file resets the last size to 0, so it must reappear and then hold steady again.
    lastSize = error ? 0 : size;
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

int JourneySession::runOnDisplay(const std::vector<std::string>& command, const std::string& logName)
{
  // Only DISPLAY is added, so helper tools get the session's display and none of the application's
  // config.
  pid_t pid = spawn(command, childEnvironment({"DISPLAY=:" + std::to_string(display_)}), folder_ / logName);
  if (pid <= 0) {
    ADD_FAILURE() << "could not start " << command.front();
    return -1;
  }
  int status = 0;
  // Blocks until the helper ends; a helper that hangs hangs the test.
  waitpid(pid, &status, 0);
  // -1 both for a start failure and for a helper killed by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int JourneySession::xdotool(const std::vector<std::string>& arguments)
{
  std::vector<std::string> command{"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const int status = runOnDisplay(command, "xdotool.log");
  // EXPECT rather than ASSERT, so a failed xdotool call is recorded and the test goes on.
  EXPECT_EQ(status, 0) << "xdotool failed: " << fileText(folder_ / "xdotool.log");
  return status;
}

bool JourneySession::dropFiles(ScreenPoint point, const std::vector<std::filesystem::path>& files)
{
  // Moving first makes sure the application has seen the pointer over the drop point before the
  // helper starts.
  moveTo(point);
  std::vector<std::string> command{MORVALIS_XDND_DROP_PATH, std::to_string(point.x), std::to_string(point.y)};
  for (const std::filesystem::path& file : files) {
    command.push_back(file.string());
  }
  // 0: dropped; 2: refused; anything else: the helper could not do its part.
  const int status = runOnDisplay(command, "xdnd.log");
  EXPECT_TRUE(status == 0 || status == 2) << "the drop failed: " << fileText(folder_ / "xdnd.log");
  return status == 0;
}

void JourneySession::moveTo(ScreenPoint point)
{
  // Taken before the move, so the window test uses the windows present when the event is sent.
  const ScreenReport before = report();
  // No --sync: it waits some fifteen seconds when the pointer is already there. The server has
  // moved the pointer once xdotool ends (it closes its connection with a round trip), and the
  // application's report says when the application has seen it.
  xdotool({"mousemove", std::to_string(point.x), std::to_string(point.y)});
  // Outside the application's windows no event comes; the report still settles.
  const bool reaches = before.hasWindowAt(point);
  waitForSettled("a move to " + std::to_string(point.x) + "," + std::to_string(point.y),
                 [reaches, point](const ScreenReport::Input& input) {
                   // Outside its windows the application receives nothing, so the wait then only
                   // needs the report to settle.
                   return !reaches || (input.pointer.x == point.x && input.pointer.y == point.y);
                 });
}

void JourneySession::click(ScreenPoint point, int button)
{
  moveTo(point);
  const ScreenReport before = report();
  // The release counter is read before the click; the click counts as handled once the counter has
  // grown and no button is held.
  const long long releases = before.input().releases;
  xdotool({"click", std::to_string(button)});
  const bool reaches = before.hasWindowAt(point);
  waitForSettled("a click at " + std::to_string(point.x) + "," + std::to_string(point.y),
                 [reaches, releases](const ScreenReport::Input& input) {
                   return !reaches || (input.releases > releases && input.buttons == 0);
                 });
}

void JourneySession::drag(ScreenPoint from, ScreenPoint to, const std::string& modifier)
{
  std::vector<std::string> steps;
  // All steps go into one xdotool call, so the button is held without gaps between moves.
  auto append = [&steps](std::initializer_list<std::string> words) { steps.insert(steps.end(), words); };
  append({"mousemove", std::to_string(from.x), std::to_string(from.y), "sleep", "0.05"});
  if (!modifier.empty()) {
    // The modifier is pressed after the first move and held until after the button is released.
    append({"keydown", modifier});
  }
  append({"mousedown", "1", "sleep", "0.05"});
  for (int step = 1; step <= kDragSteps; ++step) {
    // Integer division; the last step lands exactly on `to`. From (100,100) to (220,160) step 1
    // gives (110,105) and step 12 gives (220,160).
    const int x = from.x + (to.x - from.x) * step / kDragSteps;
    const int y = from.y + (to.y - from.y) * step / kDragSteps;
    append({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.02"});
  }
  append({"sleep", "0.05", "mouseup", "1"});
  if (!modifier.empty()) {
    append({"keyup", modifier});
  }
  const ScreenReport before = report();
  const long long releases = before.input().releases;
  xdotool(steps);
  // The button is held from `from`: every event of the drag comes to the application.
  const bool reaches = before.hasWindowAt(from);
  waitForSettled("a drag to " + std::to_string(to.x) + "," + std::to_string(to.y),
                 [reaches, releases, to](const ScreenReport::Input& input) {
                   // The drag is handled once a release was counted, no button is held and the
                   // pointer is at the end point.
                   return !reaches || (input.releases > releases && input.buttons == 0 && input.pointer.x == to.x &&
                                       input.pointer.y == to.y);
                 });
}

void JourneySession::key(const std::string& chord)
{
  const long long presses = report().input().keyPresses;
  // --clearmodifiers releases any modifiers held on the display for the chord, so a modifier left
  // down by an earlier step does not change it.
  xdotool({"key", "--clearmodifiers", chord});
  const int keys = keysIn(chord);
  // Waits until the key-press counter has grown by at least the number of non-modifier keys in the
  // chord.
  waitForSettled("the keys " + chord,
                 [presses, keys](const ScreenReport::Input& input) { return input.keyPresses >= presses + keys; });
}

void JourneySession::focusWindow(const std::string& title)
{
  std::string pattern = "^";
  for (const char c : title) {
    // Regex metacharacters are escaped, and the leading ^ anchors the match, so the title is
    // matched literally as a prefix: "Untitled (1)" becomes "^Untitled \(1\)".
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) {
      pattern += '\\';
    }
    pattern += c;
  }
  // Both --sync options make xdotool wait for the window to be found and for focus to change.
  xdotool({"search", "--sync", "--onlyvisible", "--name", pattern, "windowfocus", "--sync"});
  waitFor("the window \"" + title + "\" active", [&title](const ScreenReport& r) { return r.isWindowActive(title); });
}

void JourneySession::type(const std::string& text)
{
  const long long presses = report().input().keyPresses;
  // 20 ms between keys gives the application time to see each one.
  xdotool({"type", "--delay", "20", text});
  // One key a character (UTF-8: the bytes that start one).
  const auto keys = std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  waitForSettled("typing " + text,
                 [presses, keys](const ScreenReport::Input& input) { return input.keyPresses >= presses + keys; });
}

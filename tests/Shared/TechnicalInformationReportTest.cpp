/*
 * Tests the staged technical report and its section builders, all without a network. The fixture
 * installs a manual run loop and writes made-up `os-release` and `cpuinfo` files into a per-test
 * temporary folder. It also aims both servers at a refused local port. `start` publishes the
 * growing text through a callback on that loop, and `waitUntilFinished` pumps the loop until a
 * call marks the text finished. The static section builders are called directly with hand-made
 * inputs.
 */
#include "Shared/FeedbackManager/TechnicalInformationReport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/ManualRunLoop.h"
#include "Support/LogCapture.h"
#include "Support/PipeWatchdog.h"

namespace {

using Report = TechnicalInformationReport;
using Clock = std::chrono::system_clock;

// A local TCP port that nobody listens on: bound once to find a free one, then closed again, so
// a connection is refused at once.
int closedLocalPort()
{
  // Binding to port 0, since the address is zero-filled, lets the system choose a free port, which
  // `getsockname` then reads back.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  // The port is returned in host byte order, after the socket is closed, so nothing accepts on it.
  return ntohs(address.sin_port);
}

pf::PlistValue logEntry(const std::string& message, Clock::time_point date)
{
  // The time point becomes fractional seconds since the epoch, the form the plist date helper
  // takes.
  const double unix = std::chrono::duration<double>(date.time_since_epoch()).count();
  return pf::PlistValue(pf::PlistValue::Dictionary{{"Message", message}, {"Date", pf::PlistValue::dateFromUnixTime(unix)}});
}

// Sources that describe a made-up machine from files of the test's own, with no network: both
// servers are a closed local port.
class TechnicalInformationReportTest : public testing::Test {
protected:
  TechnicalInformationReportTest()
  {
    // The report posts its stages to the current run loop, so the manual loop is installed before
    // any test calls `start`.
    pf::RunLoop::setCurrent(&runLoop);
    // `folder` is already set here, because members are initialised before the constructor body
    // runs, in declaration order.
    std::filesystem::create_directories(folder);
    write("os-release", "NAME=\"Testix\"\nVERSION=\"1.0\"\nPRETTY_NAME=\"Testix 1.0 (Quiet)\"\n");
    // Two processor blocks with the same model, so the report can count "2 processors".
    write("cpuinfo", "processor\t: 0\nmodel name\t: Test CPU 9000\n\nprocessor\t: 1\nmodel name\t: Test CPU 9000\n");
    const int port = closedLocalPort();
    sources.appVersion = "3.0.0";
    // The leading blank is kept, which is why the expected line reads "Screen(s):  [" with two
    // spaces.
    sources.screens = " [1920x1080] [2560x1440 X2]";
    sources.customContent = Report::openDocumentsSection({});
    sources.serverHost = "127.0.0.1";
    sources.serverPort = port;
    sources.secondServerHost = "127.0.0.1";
    // Both servers share the one refused port, so the report shows both the main warning and the
    // line about the second server.
    sources.secondServerPort = port;
    sources.networkTimeout = 0.5;
    sources.osReleasePath = folder / "os-release";
    sources.cpuInfoPath = folder / "cpuinfo";
    sources.installationFolder = "/usr/bin";
    // The entry is five minutes older than the report's own time, well inside the hour the log
    // section keeps.
    sources.logEntries = {logEntry("===== Morvalis 3.0.0 launched ====", sources.now - std::chrono::minutes(5))};
  }
  ~TechnicalInformationReportTest() override
  {
    // Removing the folder before clearing the loop leaves no files behind for a later test that
    // uses the same name.
    std::filesystem::remove_all(folder);
    pf::RunLoop::setCurrent(nullptr);
  }

  void write(const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; }

  // Runs the loop until the report published its last section; false when it did not within
  // a generous limit.
  bool waitUntilFinished(const std::vector<std::pair<std::string, bool>>& published)
  {
    // The generous limit only guards against a hang. A normal run ends as soon as a finished call
    // arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      // The callback runs inside `runPending`, so `published` grows only during this call.
      runLoop.runPending();
      if (!published.empty() && published.back().second) {
        return true;
      }
      // A short sleep keeps the loop from spinning while the report's background work is still
      // under way.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  pf::ManualRunLoop runLoop;
  // The folder name includes the test name, so tests in the same temporary directory never share
  // files.
  std::filesystem::path folder = std::filesystem::path(testing::TempDir()) /
                                 ("report-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
  Report::Sources sources;
};

TEST_F(TechnicalInformationReportTest, CompletesInStagesWithoutANetwork)
{
  Report report;
  std::vector<std::pair<std::string, bool>> published;
  report.start(sources, [&](const std::string& text, bool finished) { published.emplace_back(text, finished); });
  // Gathering counts as under way from `start` until the finished text is published.
  EXPECT_TRUE(report.isGathering());
  ASSERT_TRUE(waitUntilFinished(published));
  EXPECT_FALSE(report.isGathering());

  // Each stage grows the text of the one before.
  ASSERT_GE(published.size(), 4u);
  // Each stage must be a prefix of the next, and only the last call may carry `finished` as true.
  for (std::size_t i = 1; i < published.size(); ++i) {
    EXPECT_TRUE(published[i].first.starts_with(published[i - 1].first));
    EXPECT_EQ(published[i - 1].second, false);
  }
  const std::string& text = published.back().first;
  const std::vector<std::string> expectedInOrder = {
      "----- Application and system details -----\n",
      "Morvalis v3.0.0, running on Testix 1.0 (Quiet)\n",
      "Screen(s):  [1920x1080] [2560x1440 X2]\n",
      "Processor: Test CPU 9000 (2 processors)\n",
      "\n----- Open document information -----\nNo open documents\n",
      "\n----- Network/server status -----\nWARNING: Problem contacting 127.0.0.1 server.\n",
      "Network error: Connection refused.\n",
      "Proxy server also unreachable.\n",
      "\n----- Installation status -----\nInstallation location OK, path: '/usr/bin'.\n",
      "\n----- Recent console messages (Defaults log) -----\n",
      "] ===== Morvalis 3.0.0 launched ====\n",
  };
  // Each part is searched from the end of the previous match, so the parts must appear in this
  // order, not just somewhere.
  std::size_t position = 0;
  for (const std::string& part : expectedInOrder) {
    SCOPED_TRACE(part);
    const std::size_t found = text.find(part, position);
    ASSERT_NE(found, std::string::npos) << text;
    position = found + part.size();
  }
}

TEST_F(TechnicalInformationReportTest, AServerWhoseNameDoesNotResolveIsReportedAndTheReportStillCompletes)
{
  sources.serverHost = "morvalis-probe.invalid";  // reserved: never resolves
  sources.networkTimeout = 0.5;
  // With the installation check off, its section must be absent, while the sections after it still
  // appear.
  sources.checkInstallationStatus = false;
  Report report;
  std::vector<std::pair<std::string, bool>> published;
  report.start(sources, [&](const std::string& text, bool finished) { published.emplace_back(text, finished); });
  ASSERT_TRUE(waitUntilFinished(published));
  const std::string& text = published.back().first;
  EXPECT_NE(text.find("WARNING: Problem contacting morvalis-probe.invalid server.\nNetwork error: "), std::string::npos) << text;
  EXPECT_EQ(text.find("Installation status"), std::string::npos);
  EXPECT_NE(text.find("Recent console messages"), std::string::npos);
}

TEST_F(TechnicalInformationReportTest, StartingAgainDropsTheEarlierGathering)
{
  Report report;
  std::vector<std::string> first;
  std::vector<std::pair<std::string, bool>> second;
  report.start(sources, [&](const std::string& text, bool) { first.push_back(text); });
  // Changing the opening content marks which gathering produced the text that arrives.
  sources.customContent = "\nsecond opening\n";
  // The second `start` comes before the loop ever runs, so the first gathering must be dropped
  // without a single call.
  report.start(sources, [&](const std::string& text, bool finished) { second.emplace_back(text, finished); });
  ASSERT_TRUE(waitUntilFinished(second));
  EXPECT_TRUE(first.empty());
  EXPECT_NE(second.back().first.find("second opening"), std::string::npos);
}

TEST(TechnicalInformationReportSections, LogKeepsTheLastHourWithDatesAndSkipsEntriesWithoutMessage)
{
  const Clock::time_point now = Clock::now();
  // A 61-minute-old entry is dropped, a 59-minute-old one is kept, an entry without a message is
  // skipped, and an undated message is printed without brackets.
  pf::PlistValue::Array entries = {
      logEntry("too old", now - std::chrono::minutes(61)),
      logEntry("recent", now - std::chrono::minutes(59)),
      pf::PlistValue(pf::PlistValue::Dictionary{{"Date", pf::PlistValue::dateFromUnixTime(0)}}),
      pf::PlistValue(pf::PlistValue::Dictionary{{"Message", "undated"}}),
  };
  const std::string text = Report::logSection(entries, now);
  EXPECT_EQ(text.find("too old"), std::string::npos);
  const std::string recent = "[" + Report::formattedLogDate(now - std::chrono::minutes(59)) + "] recent\n";
  EXPECT_EQ(text, "\n----- Recent console messages (Defaults log) -----\n" + recent + "undated\n");
  // An empty log switches to a different heading with a placeholder line.
  EXPECT_EQ(Report::logSection({}, now), "\n----- Console messages -----\nNo recent console messages\n");
}

TEST(TechnicalInformationReportSections, DatesUseTheCalendarYear)
{
  // 31 December 2026 at noon local time: the week-based year would already be 2027.
  std::tm local{};
  // `tm_year` counts from 1900 and `tm_mon` from 0, so 11 means December.
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 31;
  local.tm_hour = 12;
  // -1 lets `mktime` decide whether daylight time applies, so noon stays noon in any time zone.
  local.tm_isdst = -1;
  const Clock::time_point date = Clock::from_time_t(std::mktime(&local));
  EXPECT_EQ(Report::formattedLogDate(date), "31 Dec 2026, 12:00:00");
}

TEST(TechnicalInformationReportSections, OpenDocumentsNameUntitledOnesAndDescribeEach)
{
  EXPECT_EQ(Report::openDocumentsSection({}), "\n----- Open document information -----\nNo open documents\n");
  // A missing name becomes "New untitled document", and each name is followed by its description
  // line.
  EXPECT_EQ(Report::openDocumentsSection({{"Spiral.mvdx", "4 nodes"}, {std::nullopt, "2 nodes"}}),
            "\n----- Open document information -----\nSpiral.mvdx\n4 nodes\nNew untitled document\n2 nodes\n");
}

TEST(TechnicalInformationReportSections, InstallationOutsideTheStandardFoldersOrWithoutResourcesIsAWarning)
{
  struct Case {
    const char* folder;
    bool resourcesFound;
    bool ok;
  };
  // "/usrlocal/bin" fails even though it starts with "/usr", and a standard folder still warns
  // when resources are missing.
  for (const Case& entry : {Case{"/usr/bin", true, true}, Case{"/opt/morvalis/bin", true, true},
                            Case{"/usr/bin", false, false}, Case{"/home/someone/build/App", true, false},
                            Case{"/usrlocal/bin", true, false}}) {
    SCOPED_TRACE(entry.folder);
    Report::Sources sources;
    sources.installationFolder = entry.folder;
    sources.resourcesFound = entry.resourcesFound;
    const std::string text = Report::installationSection(sources);
    // Exactly one of the OK line and the warning line may appear for each folder.
    EXPECT_EQ(text.find("Installation location OK, path: '" + std::string(entry.folder) + "'.\n") != std::string::npos,
              entry.ok);
    EXPECT_EQ(text.find("WARNING, installation path: '" + std::string(entry.folder) + "'. ") != std::string::npos,
              !entry.ok);
  }
}

TEST(TechnicalInformationReportSections, SystemAndProcessorFallBackWhenTheFilesSayLittle)
{
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "report-system-files";
  std::filesystem::create_directories(folder);
  struct Case {
    const char* osRelease;
    const char* expected;
  };
  // NAME and VERSION are joined with a blank, and quotes around them are dropped, whether single
  // or double. A file without NAME reads as "Linux".
  for (const Case& entry : {Case{"NAME=Testix\nVERSION='2 (Loud)'\n", "Testix 2 (Loud)"}, Case{"NAME=Testix\n", "Testix"},
                            Case{"# nothing here\n", "Linux"}}) {
    SCOPED_TRACE(entry.osRelease);
    std::ofstream(folder / "os-release") << entry.osRelease;
    EXPECT_EQ(Report::systemName(folder / "os-release"), entry.expected);
  }
  EXPECT_EQ(Report::systemName(folder / "missing"), "Linux");
  EXPECT_EQ(Report::processorInfo(folder / "missing"), "Unknown");

  // A pipe or a device in the file's place is not read: it would wait, or never end.
  testsupport::QuietLog quiet;
  const std::filesystem::path pipe = folder / "pipe";
  // Opening a FIFO for reading waits for a writer, so the report must notice the file type and
  // refuse to read it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  testsupport::PipeWatchdog watchdog(pipe);  // lets a read that waits go, so the test ends
  EXPECT_EQ(Report::systemName(pipe), "Linux");
  EXPECT_EQ(Report::processorInfo(pipe), "Unknown");
  // `/dev/zero` never reaches an end of file, so reading it to the end would never finish.
  EXPECT_EQ(Report::processorInfo("/dev/zero"), "Unknown");
  // The watchdog saw no read waiting on the pipe, so the report skipped it rather than being freed
  // from a stuck read.
  EXPECT_FALSE(watchdog.blockedRead());
  std::filesystem::remove_all(folder);
}

TEST(TechnicalInformationReportSections, MailBodyIsCutToTheLimitWithItsSuffix)
{
  const std::string suffix = Report::kMailCutSuffix;
  // 1950 is the limit: text of exactly that length is returned unchanged.
  EXPECT_EQ(Report::mailBody(std::string(1950, 'a')), std::string(1950, 'a'));
  for (const std::size_t length : {std::size_t{1951}, std::size_t{5000}}) {
    SCOPED_TRACE(length);
    const std::string body = Report::mailBody(std::string(length, 'a'));
    // Longer text is cut so that the body, suffix included, is exactly 1950 long.
    EXPECT_EQ(body.size(), 1950u);
    EXPECT_TRUE(body.ends_with(suffix));
  }
  // Counted in characters: a two-byte character is never split.
  std::string wide;
  for (int i = 0; i < 1951; ++i) {
    // 1951 two-byte characters make 3902 bytes but only 1951 characters, one over the limit.
    wide += "\xc3\xa9";
  }
  const std::string cut = Report::mailBody(wide);
  EXPECT_TRUE(cut.ends_with(suffix));
  // Whole characters only: with n suffix characters, 1950 − n two-byte characters remain, an even
  // byte count.
  EXPECT_EQ((cut.size() - suffix.size()) % 2, 0u);
  EXPECT_EQ((cut.size() - suffix.size()) / 2 + suffix.size(), 1950u);
}

}  // namespace

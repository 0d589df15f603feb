#include "Platform/Ghostscript.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include <list>
#include <memory>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "Platform/ChildProcess.h"
#include "Platform/FileAccess.h"
#include "Platform/Format.h"
#include "Platform/Limits.h"
#include "Platform/Log.h"
#include "Platform/Numbers.h"
#include "Platform/ReadRefusal.h"
#include "Platform/ResultCache.h"

extern char** environ;

namespace pf {

namespace {

constexpr const char* kProgram = "gs";

// The full path of `gs` on the PATH, empty when there is none.
std::string programPath()
{
  const char* pathVariable = std::getenv("PATH");
  std::string_view paths = pathVariable ? pathVariable : "/usr/bin:/bin";
  while (!paths.empty()) {
    const std::size_t end = std::min(paths.find(':'), paths.size());
    const std::string folder(paths.substr(0, end));
    paths.remove_prefix(std::min(end + 1, paths.size()));
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + kProgram;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

// One run of gs: its input, its arguments and its limits.
struct Job {
  std::span<const std::uint8_t> input;
  const char* inputName;   // in the private folder
  const char* outputName;  // in the private folder; nullptr when the run writes no file
  std::vector<std::string> options;  // between the safety options and the input
  std::vector<std::string> closing;  // after the input
  std::chrono::milliseconds timeLimit;  // of processor time
  std::uint64_t maxFileBytes;
  std::uint64_t memoryLimit;
};

struct Run : ChildProcess::Result {
  bool missing = false;  // there is no gs
};

constexpr std::chrono::seconds kWaitAllowance = ChildProcess::kWaitAllowance;

std::string firstMessage(const std::string& messages)
{
  return ChildProcess::firstMessage(messages);
}

Run run(const Job& job)
{
  Run result;
  const std::string program = programPath();
  if (program.empty()) {
    result.missing = true;
    result.failure = "the program \"gs\" was not found (install the ghostscript package)";
    return result;
  }
  const auto arguments = [&job](const std::string& input, const std::string& output) {
    std::vector<std::string> all = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
    all.insert(all.end(), job.options.begin(), job.options.end());
    if (job.outputName) {
      all.push_back("-sOutputFile=" + output);
    }
    all.push_back(input);
    all.insert(all.end(), job.closing.begin(), job.closing.end());
    return all;
  };
  static_cast<ChildProcess::Result&>(result) = ChildProcess::run(ChildProcess::Job{
      program, job.input, job.inputName, job.outputName, arguments, job.timeLimit, job.maxFileBytes, job.memoryLimit});
  return result;
}

// What one conversion gave: the PDF, or the reason it gave none.
struct Conversion {
  std::shared_ptr<const std::vector<std::uint8_t>> pdf;
  std::string failure;  // for the log
  std::string refusal;  // in a user's words, for a limit met
  bool ran = false;     // false when gs could not even start: not worth remembering
};

Conversion convert(std::span<const std::uint8_t> eps, std::chrono::milliseconds timeLimit)
{
  const std::uint64_t outputLimit = Ghostscript::conversionOutputLimit(eps.size());
  const Run outcome = run(Job{eps, "input.eps", "output.pdf", {"-sDEVICE=pdfwrite", "-dEPSCrop"}, {}, timeLimit,
                              outputLimit, limits::kEpsConversionBytes});
  Conversion result;
  result.ran = outcome.ran;
  if (!outcome.ran) {
    result.failure = (outcome.missing ? "EPS needs Ghostscript to be shown: " : "EPS to PDF conversion ") +
                     outcome.failure;
  } else if (outcome.outOfTime) {
    result.failure = format("EPS to PDF conversion stopped: gs took longer than %g s",
                            std::chrono::duration<double>(timeLimit).count());
    result.refusal = "this EPS takes too long to draw";
  } else if (outcome.stoppedWaiting) {
    result.failure = format("EPS to PDF conversion stopped: gs waited on something for %g s of real time without working",
                            std::chrono::duration<double>(kWaitAllowance).count());
    result.ran = false;  // the machine's doing, not the file's: tried again next time
  } else if (outcome.outOfRoom) {
    result.failure =
        format("EPS to PDF conversion stopped: gs wrote more than %ld bytes", static_cast<long>(outputLimit));
    result.refusal = format("this EPS makes a PDF larger than %@ MB, more than Morvalis keeps",
                            groupedThousands(static_cast<std::size_t>(outputLimit >> 20)));
  } else if (!outcome.succeeded()) {
    result.failure =
        format("EPS to PDF conversion failed (gs status %d): %@",
               WIFEXITED(outcome.status) ? WEXITSTATUS(outcome.status) : -1, firstMessage(outcome.messages));
  } else if (!outcome.output || outcome.output->empty()) {
    result.failure = "EPS to PDF conversion produced no PDF: " + firstMessage(outcome.messages);
  } else {
    result.pdf = std::make_shared<const std::vector<std::uint8_t>>(std::move(*outcome.output));
  }
  return result;
}

// What gs may take to start, besides the page it reads: its start takes 0.1 to 0.2 s of processor
// time, some 0.5 s on a busy machine. Each small PDF that gs cannot get through costs the limit
// and this: at 2 s, a page of 12 KB drawing one picture 300 times took 2.4 s to refuse.
constexpr std::chrono::milliseconds kStartAllowance{1000};

// What one page check found.
struct PageCheck {
  Ghostscript::PageCost cost = Ghostscript::PageCost::Unmeasured;
  long workMilliseconds = -1;  // what gs said the page took; -1 when it was stopped first
  std::string failure;  // why it is unmeasured, for the log
  bool ran = false;
  bool remember = true;  // false when the machine, not the file, stopped it
};

// The line gs prints after the page with the processor time it spent on it.
constexpr std::string_view kWorkMarker = "MorvalisPageWork ";

// The milliseconds of the last work line in `messages`; nullopt without one.
std::optional<long> reportedWork(const std::string& messages)
{
  const std::size_t at = messages.rfind(kWorkMarker);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t start = at + kWorkMarker.size();
  std::size_t end = start;
  while (end < messages.size() && messages[end] >= '0' && messages[end] <= '9') {
    ++end;
  }
  if (end == start || end - start > 9) {
    return std::nullopt;
  }
  return std::stol(messages.substr(start, end - start));
}

// The line of gs's messages that says it did not draw the page through (an error in the page,
// or no page found at all: gs ends with success at once either way), without its leading
// blanks and stars; empty when there is none.
std::string pageNotRead(const std::string& messages)
{
  for (const std::string_view marker : {"Page drawing error", "No pages will be processed"}) {
    const std::size_t at = messages.find(marker);
    if (at == std::string::npos) {
      continue;
    }
    const std::size_t lineStart = messages.rfind('\n', at);
    const std::size_t start = messages.find_first_not_of(" \t*", lineStart == std::string::npos ? 0 : lineStart + 1);
    const std::size_t end = messages.find_first_of("\r\n", at);
    return messages.substr(start, std::min<std::size_t>(300, (end == std::string::npos ? messages.size() : end) - start));
  }
  return {};
}

PageCheck checkPage(std::span<const std::uint8_t> pdf, int pageIndex, std::chrono::milliseconds timeLimit)
{
  const std::string page = std::to_string(pageIndex + 1);
  // The null device draws nothing: what is measured is reading the page through, every form and
  // pattern it uses as often as it uses them. Its annotations are drawn as on a screen, as
  // poppler draws them for the box (as printed, gs leaves out those not marked for print: a page
  // of 10,000 annotations sharing one appearance of 200 squares took poppler 5 s, and gs 0.4 s). gs says what the page took by its own clock
  // (processor time), which leaves out its start (some 0.2 s, more on a busy machine); the
  // process is stopped once it has used the limit and a start's worth more.
  const Run outcome = run(Job{pdf, "input.pdf", nullptr,
                              {"-sDEVICE=nullpage", "-dPrinted=false", "-dFirstPage=" + page, "-dLastPage=" + page, "-c",
                               "/MorvalisStart usertime def", "-f"},
                              {"-c", "(\\n" + std::string(kWorkMarker) + ") print usertime MorvalisStart sub = flush"},
                              timeLimit + kStartAllowance, std::uint64_t{64} << 20,
                              limits::kPageCheckBytes});
  PageCheck result;
  result.ran = outcome.ran;
  if (!outcome.ran) {
    result.failure = outcome.failure;
  } else if (outcome.stoppedWaiting) {
    result.failure = format("it was stopped after waiting on something for %g s of real time without working",
                            std::chrono::duration<double>(kWaitAllowance).count());
    result.remember = false;
  } else if (outcome.outOfTime) {
    result.cost = Ghostscript::PageCost::TooSlow;
    result.workMilliseconds = -1;
  } else if (outcome.messages.find("VMerror") != std::string::npos ||
             outcome.messages.find("ut of memory") != std::string::npos) {
    result.cost = Ghostscript::PageCost::TooLarge;
  } else if (const std::optional<long> work = reportedWork(outcome.lastMessages);
             work && std::chrono::milliseconds(*work) > timeLimit) {
    result.cost = Ghostscript::PageCost::TooSlow;
    result.workMilliseconds = *work;
  } else if (const std::string notRead = pageNotRead(outcome.messages + "\n" + outcome.lastMessages);
             !notRead.empty()) {
    // Its time says nothing of the page: poppler may still draw it (a damaged page tree it
    // repairs), unmeasured.
    result.failure = "it did not read the page through: " + notRead;
  } else if (outcome.succeeded()) {
    result.cost = Ghostscript::PageCost::Drawable;
  } else {
    result.failure = format("gs status %d: %@", WIFEXITED(outcome.status) ? WEXITSTATUS(outcome.status) : -1,
                            firstMessage(outcome.messages));
  }
  return result;
}

ResultCache<Conversion>& conversions()
{
  static ResultCache<Conversion> instance;
  return instance;
}

ResultCache<PageCheck>& pageChecks()
{
  static ResultCache<PageCheck> instance;
  return instance;
}

// One gs process at a time in the whole process: each may take gigabytes of address space, and
// several imports at once must not take several times that.
std::mutex& oneRunAtATime()
{
  static std::mutex running;
  return running;
}

std::chrono::milliseconds inProportion(std::size_t bytes, std::chrono::milliseconds base,
                                       std::chrono::milliseconds perMegabyte, std::chrono::milliseconds most)
{
  const double megabytes = static_cast<double>(bytes) / double(1 << 20);
  const double limit = static_cast<double>(base.count()) + megabytes * static_cast<double>(perMegabyte.count());
  return std::chrono::milliseconds(static_cast<long long>(std::min(limit, static_cast<double>(most.count()))));
}

}  // namespace

bool Ghostscript::isAvailable()
{
  return !programPath().empty();
}

std::chrono::milliseconds Ghostscript::conversionTimeLimit(std::size_t bytes)
{
  return inProportion(bytes, std::chrono::milliseconds(limits::kEpsConversionMilliseconds),
                      std::chrono::milliseconds(limits::kEpsConversionMillisecondsPerMegabyte),
                      std::chrono::milliseconds(limits::kEpsConversionMostMilliseconds));
}

std::uint64_t Ghostscript::conversionOutputLimit(std::size_t bytes)
{
  constexpr std::uint64_t kMost = std::uint64_t{1} << 30;
  const std::uint64_t size = std::min<std::uint64_t>(bytes, kMost);
  return std::min(kMost, (std::uint64_t{16} << 20) + 16 * size);
}

std::chrono::milliseconds Ghostscript::pageCheckTimeLimit(std::size_t bytes)
{
  using std::chrono::milliseconds;
  return inProportion(bytes, milliseconds(limits::kPageCheckMilliseconds),
                      milliseconds(limits::kPageCheckMillisecondsPerMegabyte), milliseconds(limits::kPageCheckMostMilliseconds));
}

std::optional<std::vector<std::uint8_t>> Ghostscript::convertEpsToPdf(
    std::span<const std::uint8_t> eps, std::optional<std::chrono::milliseconds> timeLimit)
{
  if (eps.empty()) {
    log("Error, EPS to PDF conversion of empty data");
    return std::nullopt;
  }
  const auto key = ResultCache<Conversion>::keyOf(eps, timeLimit.value_or(conversionTimeLimit(eps.size())), -1);
  const auto answer = [](const Conversion& conversion,
                         const char* remembered) -> std::optional<std::vector<std::uint8_t>> {
    if (conversion.pdf) {
      return *conversion.pdf;
    }
    log("Error, %@%@", conversion.failure, remembered);
    if (!conversion.refusal.empty()) {
      noteReadRefusal(conversion.refusal);
    }
    return std::nullopt;
  };
  constexpr const char* kRemembered = " (remembered from an earlier conversion of the same data)";
  if (const auto known = conversions().find(key)) {
    return answer(*known, kRemembered);
  }
  // A caller that waited here may find its data converted meanwhile by the one it waited for.
  const std::lock_guard oneAtATime(oneRunAtATime());
  if (const auto known = conversions().find(key)) {
    return answer(*known, kRemembered);
  }
  const Conversion conversion = convert(eps, key.limit);
  if (conversion.ran) {
    conversions().insert(key, conversion, conversion.pdf ? conversion.pdf->size() : 0);
  }
  return answer(conversion, "");
}

Ghostscript::PageCost Ghostscript::checkPdfPage(std::span<const std::uint8_t> pdf, int pageIndex,
                                                std::optional<std::chrono::milliseconds> timeLimit,
                                                std::string_view kind)
{
  const auto key = ResultCache<PageCheck>::keyOf(pdf, timeLimit.value_or(pageCheckTimeLimit(pdf.size())), pageIndex);
  const auto answer = [&](const PageCheck& check) {
    const double seconds = std::chrono::duration<double>(key.limit).count();
    switch (check.cost) {
    case PageCost::TooSlow: {
      const std::string reason = format("this %@ takes too long to draw", kind);
      if (check.workMilliseconds >= 0) {
        log("Error, %@ refused: %@ (Ghostscript took %g s for page %d of %lu bytes of PDF, more than its %g s)", kind,
            reason, static_cast<double>(check.workMilliseconds) / 1000.0, pageIndex + 1,
            static_cast<unsigned long>(pdf.size()), seconds);
      } else {
        log("Error, %@ refused: %@ (Ghostscript did not get through page %d of %lu bytes of PDF in %g s)", kind,
            reason, pageIndex + 1, static_cast<unsigned long>(pdf.size()), seconds);
      }
      noteReadRefusal(reason);
      break;
    }
    case PageCost::TooLarge: {
      const std::string reason = format("this %@ takes too much memory to draw", kind);
      log("Error, %@ refused: %@ (Ghostscript ran out of %@ MB on page %d)", kind, reason,
          groupedThousands(std::size_t{limits::kPageCheckBytes >> 20}), pageIndex + 1);
      noteReadRefusal(reason);
      break;
    }
    case PageCost::Unmeasured:
      if (check.ran) {
        log("Warning, PDF page %d not measured: Ghostscript could not read it (%@)", pageIndex + 1, check.failure);
      } else {
        // Said once: without gs every PDF goes unchecked, as README's list of what is needed says.
        static std::once_flag said;
        std::call_once(said, [&] {
          log("Warning, PDFs are drawn without knowing their cost: %@", check.failure);
        });
      }
      break;
    case PageCost::Drawable:
      break;
    }
    return check.cost;
  };
  if (const auto known = pageChecks().find(key)) {
    return answer(*known);
  }
  const std::lock_guard oneAtATime(oneRunAtATime());
  if (const auto known = pageChecks().find(key)) {
    return answer(*known);
  }
  const PageCheck check = checkPage(pdf, pageIndex, key.limit);
  if (check.ran && check.remember) {
    pageChecks().insert(key, check, 0);
  }
  return answer(check);
}

}  // namespace pf

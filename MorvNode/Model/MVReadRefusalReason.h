#pragma once

#include <optional>
#include <string>

#include "Platform/Log.h"
#include "Platform/ReadRefusal.h"

// Finds out, for one read of a file's bytes on the calling thread, which limit stopped it, in the
// words a user reads on the box ("this SVG refers to itself more than 200,000 times"). A reader
// that says so itself (pf::noteReadRefusal) is heard first; otherwise the limits the readers only
// log are recognised by their log lines. The lines logged meanwhile are held back and logged when
// the read ends (finish), followed by the reason as its own line, so the log says what the box
// says. Lives on the stack of the thread that reads.
class MVReadRefusalReason {
public:
  MVReadRefusalReason() = default;
  ~MVReadRefusalReason();
  MVReadRefusalReason(const MVReadRefusalReason&) = delete;
  MVReadRefusalReason& operator=(const MVReadRefusalReason&) = delete;

  // Ends the capture (once): logs the lines held back, and answers the reason, empty when no
  // known limit stopped the read.
  std::string finish();

  // The user's words for a reader's log line that names a limit; empty for any other line.
  static std::string reasonFromLogLine(const std::string& line);

private:
  std::string reason_;
  // Until finish: the lines logged and the reasons noted on this thread.
  std::optional<pf::ThreadLogCapture> lines_{std::in_place};
  std::optional<pf::ReadRefusalScope> readers_{std::in_place};
};

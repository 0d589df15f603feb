#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Platform/ChildProcess.h"

namespace pf {

// Runs Ghostscript (`gs`) as a separate process for what must not run inside ours: it turns EPS
// into PDF, and it reads a PDF page through before poppler draws it, to find out what drawing it
// costs (poppler cannot be stopped in the middle of a page). Always with -dSAFER (no file access
// beyond its input and output), -dBATCH -dNOPAUSE; no shell is involved. The process works in a
// private temporary folder (its TMPDIR too), removed afterwards whatever happened; it is killed
// when it has used its time limit of processor time (for a page check, and 2 s more for its start,
// which takes some 0.2 s alone and more where other work shares the processor; or when it waits on
// something, using no processor time for 10 s of real time: stopped so, it has measured nothing;
// a busy machine that gives it little of its time never stops it: ChildProcess),
// may write a bounded amount to any one file and use a bounded amount of address space, and its
// messages are read through a pipe of which only the first kMaxMessageBytes are kept. The limits
// are in proportion to the file. Each result, failures included, is remembered by the bytes (and
// limit and page) for the rest of the process (a few dozen, least recently used first out), but
// for one stopped by real time. Safe to call from any thread;
// at most one gs process runs at a time in the whole process, and the others wait for it (each
// one's time limit counts from its own start).
class Ghostscript {
public:
  static constexpr std::size_t kMaxMessageBytes = ChildProcess::kMaxMessageBytes;

  // The processor time an EPS of `bytes` may take to convert: 2 s and 2 s a megabyte, at most 30 s.
  static std::chrono::milliseconds conversionTimeLimit(std::size_t bytes);
  // The most PDF an EPS of `bytes` may make: 16 MiB and 16 times the EPS, at most 1 GiB.
  static std::uint64_t conversionOutputLimit(std::size_t bytes);
  // The processor time gs may spend on a page of a PDF of `bytes`, its start left out: 0.4 s and
  // 0.5 s a megabyte, at most 20 s. The application draws a page several times (the preview, the
  // box's thumbnail, exports), each time with poppler, which rasterises what gs only reads
  // through: a page of forms within forms takes the whole application ten times what gs took.
  static std::chrono::milliseconds pageCheckTimeLimit(std::size_t bytes);

  // The PDF bytes, or nullopt with a log line saying why: `gs` is not installed, it failed (its
  // first message is quoted), it ran out of time, wrote too much, or produced nothing. Running out
  // of time or room is also noted as the read's refusal (ReadRefusal.h), in a user's words. A
  // result remembered from an earlier call is answered at once (a failure with its log line again).
  // `timeLimit` is conversionTimeLimit of the EPS's size unless given.
  static std::optional<std::vector<std::uint8_t>> convertEpsToPdf(
      std::span<const std::uint8_t> eps, std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);

  // What drawing a page of a PDF would cost, as gs found reading it through (to its null device).
  enum class PageCost {
    Drawable,    // read through within the limits
    TooSlow,     // not read through in the time limit
    TooLarge,    // ran out of memory
    Unmeasured,  // gs is missing, could not read the file, found no page or an error in it to draw,
                 // or was stopped waiting on something (poppler may still draw it, within a page's limits:
                 // Image::fromPdf)
  };
  // Reads page `pageIndex` (0-based) of `pdf` through gs within `timeLimit` of processor time for
  // the page (pageCheckTimeLimit of the PDF's size unless given), as gs itself measures it. TooSlow
  // and TooLarge are logged ("Error, PDF refused: ...") and noted as the read's refusal in a user's
  // words ("this PDF takes too long to draw"), where the file is called `kind` (the user's file may
  // be an EPS, of which this is the PDF made); a missing gs is logged once in the process.
  [[nodiscard]] static PageCost checkPdfPage(std::span<const std::uint8_t> pdf, int pageIndex,
                                             std::optional<std::chrono::milliseconds> timeLimit = std::nullopt,
                                             std::string_view kind = "PDF");

  // True when a `gs` executable is found on the PATH.
  static bool isAvailable();
};

}  // namespace pf

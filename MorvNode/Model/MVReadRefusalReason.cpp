/*
 * Turns what a file reader logs or notes into a short reason a user can read, and defers the
 * logging of those lines. Construction starts a per-thread log capture and a read-refusal scope.
 * finish ends both, takes a reason noted by a reader if there is one, otherwise takes the first
 * log line that reasonFromLogLine recognises, then re-logs every captured line. reasonFromLogLine
 * matches fixed phrases with small helpers that cut text off the front of a string_view. Numbers
 * are copied out of the line and regrouped for display.
 */
#include "MorvNode/Model/MVReadRefusalReason.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Bitmap.h"
#include "Platform/Format.h"
#include "Platform/Numbers.h"

namespace {

// The platform's bitmap caps, written with grouped thousands. Several refusal texts quote this.
std::string pixelCapText()
{
  return pf::format("at most %@ pixels a side and %@ pixels in all",
                    pf::groupedThousands(pf::limits::kBitmapSide),
                    pf::groupedThousands(pf::limits::kBitmapPixels));
}

// What follows the first `marker` in `line`; nullopt without it.
std::optional<std::string_view> after(std::string_view line, std::string_view marker)
{
  // Only the first occurrence counts. Text after a later repeat of the marker stays in the rest.
  const std::size_t at = line.find(marker);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  return line.substr(at + marker.size());
}

// The whole number `text` starts with (a leading minus kept), taken off `text`; empty when it
// starts with none.
std::string takeNumber(std::string_view& text)
{
  // A minus counts only when digits follow it. "-12 x" yields "-12" and leaves " x". A lone "-"
  // yields nothing and leaves the text untouched.
  std::size_t length = !text.empty() && text.front() == '-' ? 1 : 0;
  const std::size_t digits = length;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') {
    ++length;
  }
  if (length == digits) {
    return {};
  }
  std::string number(text.substr(0, length));
  text.remove_prefix(length);
  return number;
}

// Takes `word` off the start of `text`; whether it was there.
bool take(std::string_view& text, std::string_view word)
{
  // substr clamps to the text's length, so text shorter than the word fails here instead of
  // throwing.
  if (text.substr(0, word.size()) != word) {
    return false;
  }
  text.remove_prefix(word.size());
  return true;
}

// "<width> x <height>" at the start of `text`, taken off it.
std::optional<std::pair<std::string, std::string>> takeSize(std::string_view& text)
{
  // "640 x 480 refused" yields ("640", "480") and leaves " refused". On failure, the width may
  // already have been taken off the text.
  std::string width = takeNumber(text);
  if (width.empty() || !take(text, " x ")) {
    return std::nullopt;
  }
  std::string height = takeNumber(text);
  if (height.empty()) {
    return std::nullopt;
  }
  return std::pair(std::move(width), std::move(height));
}

}  // namespace

MVReadRefusalReason::~MVReadRefusalReason()
{
  // A destructor call makes sure the held-back lines are logged even when the caller never asks
  // for the reason.
  finish();
}

std::string MVReadRefusalReason::finish()
{
  // Both captures are empty after the first finish, so any later call returns the stored reason.
  if (!lines_) {
    return reason_;
  }
  // A reason the readers noted themselves wins. Log lines are consulted only while it is still
  // empty, and then only the first recognised line counts.
  reason_ = readers_->reason();
  const std::vector<std::string> lines = lines_->takeLines();
  // Both scopes end before the lines are replayed. Otherwise replaying would capture them again.
  readers_.reset();
  lines_.reset();
  for (const std::string& line : lines) {
    if (reason_.empty()) {
      reason_ = reasonFromLogLine(line);
    }
    // Outside the capture now (into an outer one, when the read runs inside one).
    pf::logMessage(line);
  }
  return reason_;
}

// The checks run in a fixed order and the first match decides. So a line matching two patterns
// gets the earlier check's wording.
std::string MVReadRefusalReason::reasonFromLogLine(const std::string& logLine)
{
  const std::string_view line = logLine;
  if (std::optional<std::string_view> rest = after(line, "ODSVGParser stopped reading: ")) {
    std::string_view count = *rest;
    // "...make more than 200000 elements" becomes "this SVG refers to itself more than 200,000
    // times".
    if (take(count, "the document's references make more than ")) {
      if (const std::string number = takeNumber(count); !number.empty() && take(count, " elements")) {
        return pf::format("this SVG refers to itself more than %@ times", pf::groupedThousands(number));
      }
    }
    // Any other text after the marker is passed on word for word. An empty rest falls through to
    // the later checks.
    if (!rest->empty()) {
      return std::string(*rest);  // the library's own words
    }
  }
  // Readers that log the user's words themselves, after a prefix of their own.
  for (const std::string_view prefix : {"SVG path reader: ", "EPS path reader: ", "ODSVG stopped reading: "}) {
    if (const std::optional<std::string_view> rest = after(line, prefix); rest && !rest->empty()) {
      return std::string(*rest);
    }
  }
  if (std::optional<std::string_view> rest = after(line, "image refused: "); rest && !rest->empty()) {
    // Without the details in brackets at its end.
    if (rest->back() == ')') {
      // "too wide (9000 px)" becomes "too wide". A bracket at position 0 would leave nothing, so
      // in that case the text is kept whole.
      if (const std::size_t open = rest->rfind(" ("); open != std::string_view::npos && open > 0) {
        rest = rest->substr(0, open);
      }
    }
    return std::string(*rest);
  }
  if (std::optional<std::string_view> rest = after(line, "Error, ")) {
    std::string_view text = *rest;
    const std::size_t space = text.find(' ');
    // The word after "Error, " names the picture kind. In "Error, PNG image size 70000 x 70000
    // refused", that word is "PNG".
    std::string_view kind = text.substr(0, space);
    // The substring starts at the space, so " image size " is matched including its leading space.
    if (space != std::string_view::npos && take(text = text.substr(space), " image size ")) {
      if (const auto size = takeSize(text); size && take(text, " refused")) {
        return pf::format("the %@ picture is %@ x %@ pixels, larger than Morvalis opens (%@)", std::string(kind),
                          pf::groupedThousands(size->first), pf::groupedThousands(size->second), pixelCapText());
      }
    }
    // The failed first attempt may have consumed part of the text, so matching restarts from the
    // full rest.
    text = *rest;
    if (take(text, "bitmap size ") || take(text, "bitmap of ")) {
      if (const auto size = takeSize(text); size && (take(text, " refused") || take(text, " pixels refused"))) {
        return pf::format("the picture would be %@ x %@ pixels, larger than Morvalis opens (%@)",
                          pf::groupedThousands(size->first), pf::groupedThousands(size->second), pixelCapText());
      }
    }
  }
  // These phrases are matched anywhere in the line, not after a marker.
  for (const std::string_view claim : {"cannot hold the pixels", "claims more", "too short for"}) {
    if (line.find(claim) != std::string_view::npos) {
      return "the picture claims more pixels than the file holds";
    }
  }
  if (std::optional<std::string_view> rest = after(line, "SVG parsing left out <use> copies beyond ")) {
    // takeNumber and take consume *rest in place, so each step continues where the last one
    // stopped.
    const std::string lines = takeNumber(*rest);
    if (!lines.empty() && take(*rest, " lines or ")) {
      if (const std::string levels = takeNumber(*rest); !levels.empty() && take(*rest, " levels")) {
        return pf::format("the outline leaves out the SVG's copies (<use>) beyond %@ lines or %@ levels deep",
                          pf::groupedThousands(lines), levels);
      }
    }
  }
  if (std::optional<std::string_view> rest = after(line, "ERROR creating path from data, ")) {
    const std::string bytes = takeNumber(*rest);
    if (!bytes.empty() && take(*rest, " bytes is more than the ")) {
      if (const std::string cap = takeNumber(*rest); !cap.empty() && take(*rest, " the path reader reads")) {
        return pf::format("the file is %@ bytes, more than the %@ the outline reader reads",
                          pf::groupedThousands(bytes), pf::groupedThousands(cap));
      }
    }
  }
  if (line.find("coordinates out of range") != std::string_view::npos) {
    return "its coordinates are too large to draw";
  }
  // Empty means the line names no limit this function knows.
  return {};
}

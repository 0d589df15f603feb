// Where a stream's data ends, as poppler takes it: at its /Length where "endstream" follows
// there, else at the first word "endstream" after the data (found from a list of such words made
// in one pass over the file), else at the first "endstream" at all; and, for an object's body
// whose end the scan found so, at the last "endstream" within it. Time goes by the file's size
// however many streams it holds.

#include "Platform/PdfScanParts.h"

#include <algorithm>
#include <cstring>

namespace pf::pdfscan {

namespace {

constexpr std::string_view kEndStream = "endstream";

// Where the first "endstream" from `from` begins, as bytes anywhere; the end when there is none.
std::size_t firstEndStream(std::span<const std::uint8_t> bytes, std::size_t from)
{
  const auto* found = static_cast<const std::uint8_t*>(
      memmem(bytes.data() + from, bytes.size() - from, kEndStream.data(), kEndStream.size()));
  return found ? static_cast<std::size_t>(found - bytes.data()) : bytes.size();
}

// The first such word from `from` (`words` those of `bytes`, endStreamWords), nullopt for none.
std::optional<std::size_t> endStreamWord(std::span<const std::uint8_t> bytes, const std::vector<std::size_t>& words,
                                         std::size_t from)
{
  // The first line word by word, at most a few kilobytes of it.
  constexpr std::size_t kMostLine = 4096;
  std::size_t at = from;
  const std::size_t lineEnd = std::min(bytes.size(), from + kMostLine);
  while (at < lineEnd && bytes[at] != '\n' && bytes[at] != '\r') {
    if (isWhite(bytes[at])) {
      ++at;
      continue;
    }
    if (bytes[at] == '%') {
      while (at < lineEnd && bytes[at] != '\n' && bytes[at] != '\r') {
        ++at;  // the rest of the line is a comment
      }
      break;
    }
    const std::size_t start = at++;
    while (at < bytes.size() && !isDelimiter(bytes[at])) {
      ++at;
    }
    if (textOf(bytes.subspan(start, at - start)) == kEndStream) {
      return start;
    }
  }
  const auto next = std::lower_bound(words.begin(), words.end(), std::max(at, from));
  if (next == words.end() || *next >= bytes.size()) {
    return std::nullopt;
  }
  return *next;
}

}  // namespace

std::size_t streamStart(std::span<const std::uint8_t> bytes, std::size_t at)
{
  if (at < bytes.size() && bytes[at] == '\r') {
    ++at;
  }
  if (at < bytes.size() && bytes[at] == '\n') {
    ++at;
  }
  return at;
}

// Where the word "endstream" stands in `bytes` as poppler looks for it past a stream's data when
// the stream's /Length does not end at it: words parted by white space (a delimiter begins a
// word and the regular bytes after it join it, so "(endstream)" is no such word), comments passed
// over. Where words and comments begin does not depend on where the search begins but within the
// first line, so each search takes the first of these at or after its first line's end, and looks
// through that line itself: the file is read once for all the streams.
std::vector<std::size_t> endStreamWords(std::span<const std::uint8_t> bytes)
{
  std::vector<std::size_t> words;
  bool comment = false;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const std::uint8_t c = bytes[at];
    if (comment) {
      comment = c != '\n' && c != '\r';
    } else if (c == '%') {
      comment = true;
    } else if (c == 'e' && (at == 0 || isWhite(bytes[at - 1])) && bytes.size() - at >= kEndStream.size() &&
               textOf(bytes.subspan(at, kEndStream.size())) == kEndStream &&
               (at + kEndStream.size() == bytes.size() || isDelimiter(bytes[at + kEndStream.size()]))) {
      words.push_back(at);
    }
  }
  return words;
}

// Where the data of the stream whose data begins at `start` ends, as poppler takes it: its
// /Length (`length`, -1 when not known) where "endstream" follows it, past white space and
// comments; else the first word "endstream" after the data begins (poppler looks for it from
// where /Length ends, or, repairing the file, takes the first it found; what is counted is the
// longer, never less than poppler reads); else the first "endstream" at all, or the end.
std::size_t streamEnd(std::span<const std::uint8_t> bytes, const std::vector<std::size_t>& words, std::size_t start,
                      std::int64_t length)
{
  if (length >= 0 && static_cast<std::uint64_t>(length) <= bytes.size() - start) {
    const std::size_t end = start + static_cast<std::size_t>(length);
    Lexer lexer(bytes, end);
    if (const Lexer::Token word = lexer.next(); word.kind == Lexer::Kind::Word && word.text == kEndStream) {
      return end;
    }
  }
  return endStreamWord(bytes, words, start).value_or(firstEndStream(bytes, start));
}

// The data after "stream" (at `at`, past the keyword) up to the last "endstream" of `bytes` (an
// object's body: up to its "endobj", which the scan found past the stream's end as poppler takes
// it, streamEnd) or, with `firstEnd`, to its first; to the end when there is none.
std::span<const std::uint8_t> streamData(std::span<const std::uint8_t> bytes, std::size_t at, bool firstEnd)
{
  at = streamStart(bytes, at);
  if (firstEnd) {
    return bytes.subspan(at, firstEndStream(bytes, at) - at);
  }
  const std::string_view text = textOf(bytes.subspan(at));
  const std::size_t last = text.rfind(kEndStream);
  return bytes.subspan(at, last == std::string_view::npos ? text.size() : last);
}

}  // namespace pf::pdfscan

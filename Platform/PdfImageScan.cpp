#include "Platform/PdfImageScan.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace pf {

namespace {

constexpr std::int64_t kMostPixels = std::numeric_limits<std::int64_t>::max() / 4;
constexpr std::size_t kMostDepth = 64;
constexpr std::size_t kMostIntegers = std::size_t{1} << 20;  // whole-number objects remembered  // deeper dictionaries are walked through, not looked into

bool isWhite(std::uint8_t c)
{
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
}

bool isDelimiter(std::uint8_t c)
{
  return isWhite(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
  return std::min(kMostPixels, a + std::min(kMostPixels, b));
}

// Inflates `data` (zlib) into at most `most` bytes; what came out before an error or the limit is kept.
std::vector<std::uint8_t> inflateAtMost(std::span<const std::uint8_t> data, std::size_t most)
{
  std::vector<std::uint8_t> out;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    return out;
  }
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max()));
  std::uint8_t chunk[16384];
  while (out.size() < most) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    const int status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = sizeof chunk - stream.avail_out;
    out.insert(out.end(), chunk, chunk + std::min(produced, most - out.size()));
    if (status != Z_OK || produced == 0) {
      break;
    }
  }
  inflateEnd(&stream);
  return out;
}

std::optional<std::int64_t> integerOf(std::string_view token)
{
  if (token.empty() || token.size() > 10) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (const char digit : token) {
    if (digit < '0' || digit > '9') {
      return std::nullopt;
    }
    value = value * 10 + (digit - '0');
  }
  return value;
}

// A size given directly (value) or by the number of an object that holds it (reference).
struct Side {
  std::int64_t value = -1;
  std::int64_t reference = -1;
};

struct Found {
  std::vector<std::pair<Side, Side>> images;                 // width, height
  std::unordered_map<std::int64_t, std::int64_t> integers;  // objects that are a whole number
  struct ObjectStream {
    std::span<const std::uint8_t> data;
    std::int64_t count = 0;
    std::int64_t first = 0;
  };
  std::vector<ObjectStream> objectStreams;
};

// One pass over PDF syntax: dictionaries are followed on a stack, strings, comments and stream
// data are stepped over. Object streams met on the way are handed to `objectStreams`.
class Scanner {
public:
  Scanner(std::span<const std::uint8_t> bytes, Found& found, bool topLevel)
      : bytes_(bytes), found_(found), topLevel_(topLevel)
  {
  }

  void run()
  {
    while (at_ < bytes_.size()) {
      step();
    }
  }

private:
  struct Dictionary {
    Side width;
    Side height;
    std::int64_t count = 0;
    std::int64_t first = 0;
    bool image = false;
    bool objectStream = false;
    bool flate = false;
    bool otherFilter = false;
  };

  void step()
  {
    const std::uint8_t c = bytes_[at_];
    if (isWhite(c)) {
      ++at_;
    } else if (c == '%') {
      while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') {
        ++at_;
      }
    } else if (c == '(') {
      skipString();
    } else if (c == '<' && next(1) == '<') {
      at_ += 2;
      if (++depth_ <= kMostDepth) {
        open_.push_back({});
      }
      pendingKey_ = {};
    } else if (c == '>' && next(1) == '>') {
      at_ += 2;
      close();
    } else if (c == '<') {
      while (at_ < bytes_.size() && bytes_[at_] != '>') {
        ++at_;
      }
      ++at_;
      pendingKey_ = {};
    } else if (c == '/') {
      const std::string_view name = word(1);
      onName(name);
    } else if (isDelimiter(c)) {
      ++at_;
      pendingKey_ = {};
    } else {
      const std::string_view token = word(0);
      if (token == "stream") {
        skipStream();
      } else {
        onValue(token);
      }
    }
  }

  int next(std::size_t ahead) const { return at_ + ahead < bytes_.size() ? bytes_[at_ + ahead] : -1; }

  std::string_view word(std::size_t skip)
  {
    const std::size_t start = at_ + skip;
    std::size_t end = start;
    while (end < bytes_.size() && !isDelimiter(bytes_[end])) {
      ++end;
    }
    at_ = std::max(end, at_ + 1);
    return {reinterpret_cast<const char*>(bytes_.data()) + start, end - start};
  }

  void skipString()
  {
    int depth = 0;
    while (at_ < bytes_.size()) {
      const std::uint8_t c = bytes_[at_++];
      if (c == '\\') {
        ++at_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        break;
      }
    }
    pendingKey_ = {};
  }

  Dictionary* innermost() { return depth_ >= 1 && depth_ <= kMostDepth ? &open_.back() : nullptr; }

  void onName(std::string_view name)
  {
    Dictionary* dictionary = innermost();
    if (dictionary && !pendingKey_.empty()) {
      if (pendingKey_ == "Subtype" && name == "Image") {
        dictionary->image = true;
      } else if (pendingKey_ == "Type" && name == "ObjStm") {
        dictionary->objectStream = true;
      } else if (pendingKey_ == "Filter") {
        (name == "FlateDecode" ? dictionary->flate : dictionary->otherFilter) = true;
      }
      pendingKey_ = {};
      return;
    }
    pendingKey_ = dictionary ? name : std::string_view();
  }

  void onValue(std::string_view token)
  {
    Dictionary* dictionary = innermost();
    const std::optional<std::int64_t> number = integerOf(token);
    if (dictionary && number && !pendingKey_.empty()) {
      // An indirect reference ("5 0 R") names the object that holds the size.
      const bool reference = followedByReference();
      if (pendingKey_ == "Width" || pendingKey_ == "Height") {
        Side& side = pendingKey_ == "Width" ? dictionary->width : dictionary->height;
        (reference ? side.reference : side.value) = *number;
      } else if (pendingKey_ == "N" && !reference) {
        dictionary->count = *number;
      } else if (pendingKey_ == "First" && !reference) {
        dictionary->first = *number;
      }
    }
    pendingKey_ = {};
    if (token == "endobj") {
      // An object ends every dictionary it left open.
      open_.clear();
      depth_ = 0;
    }
    if (depth_ == 0) {
      // "12 0 obj 20000 endobj": an object that is a whole number, perhaps a picture's size.
      std::move(recent_ + 1, recent_ + 5, recent_);
      recent_[4] = token;
      if (token == "endobj") {
        const auto object = integerOf(recent_[0]);
        const auto value = integerOf(recent_[3]);
        if (object && value && recent_[2] == "obj" && found_.integers.size() < kMostIntegers) {
          found_.integers[*object] = *value;
        }
      }
    }
  }

  bool followedByReference() const
  {
    std::size_t look = at_;
    int words = 0;
    while (look < bytes_.size() && look < at_ + 32 && words < 2) {
      while (look < bytes_.size() && isWhite(bytes_[look])) {
        ++look;
      }
      const std::size_t start = look;
      while (look < bytes_.size() && !isDelimiter(bytes_[look])) {
        ++look;
      }
      if (look == start) {
        return false;
      }
      ++words;
      if (words == 2) {
        return look - start == 1 && bytes_[start] == 'R';
      }
    }
    return false;
  }

  void close()
  {
    pendingKey_ = {};
    if (depth_ == 0) {
      return;
    }
    if (depth_-- > kMostDepth) {
      return;
    }
    const Dictionary closed = open_.back();
    open_.pop_back();
    if (closed.image) {
      found_.images.emplace_back(closed.width, closed.height);
    }
    if (depth_ == 0) {
      last_ = closed;
    }
  }

  // Steps from "stream" to past its "endstream"; an object stream's data goes to objectStreams_.
  void skipStream()
  {
    if (at_ < bytes_.size() && bytes_[at_] == '\r') {
      ++at_;
    }
    if (at_ < bytes_.size() && bytes_[at_] == '\n') {
      ++at_;
    }
    const std::size_t start = at_;
    static constexpr std::string_view kEnd = "endstream";
    const auto* found = static_cast<const std::uint8_t*>(
        memmem(bytes_.data() + start, bytes_.size() - start, kEnd.data(), kEnd.size()));
    const std::size_t end = found ? static_cast<std::size_t>(found - bytes_.data()) : bytes_.size();
    if (topLevel_ && last_.objectStream && last_.flate && !last_.otherFilter) {
      found_.objectStreams.push_back({bytes_.subspan(start, end - start), last_.count, last_.first});
    }
    last_ = {};
    at_ = found ? end + kEnd.size() : bytes_.size();
    open_.clear();
    depth_ = 0;
    pendingKey_ = {};
  }

  std::span<const std::uint8_t> bytes_;
  Found& found_;
  bool topLevel_;
  std::string_view recent_[5];
  std::size_t at_ = 0;
  std::vector<Dictionary> open_;  // the innermost kMostDepth of the depth_ open dictionaries
  std::size_t depth_ = 0;
  Dictionary last_;
  std::string_view pendingKey_;
};

// The whole numbers an object stream holds as objects of their own, by their numbers: its header
// is `count` pairs of object number and offset from `first`.
void findIntegers(std::span<const std::uint8_t> data, std::int64_t count, std::int64_t first, Found& found)
{
  const auto text = std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
  std::size_t at = 0;
  const auto nextWord = [&](std::size_t& from) {
    while (from < text.size() && isWhite(static_cast<std::uint8_t>(text[from]))) {
      ++from;
    }
    const std::size_t start = from;
    while (from < text.size() && !isDelimiter(static_cast<std::uint8_t>(text[from]))) {
      ++from;
    }
    return text.substr(start, from - start);
  };
  if (first < 0 || static_cast<std::uint64_t>(first) >= text.size()) {
    return;
  }
  for (std::int64_t i = 0; i < count && at < static_cast<std::size_t>(first); ++i) {
    const auto object = integerOf(nextWord(at));
    const auto offset = integerOf(nextWord(at));
    if (!object || !offset) {
      return;
    }
    std::size_t where = static_cast<std::size_t>(first) + static_cast<std::size_t>(*offset);
    if (where >= text.size()) {
      continue;
    }
    // Only a number alone: "20000", not the first of "20000 0 R" or of an array.
    const auto value = integerOf(nextWord(where));
    std::size_t after = where;
    const std::string_view following = nextWord(after);
    if (value && following != "0" && following != "R" && found.integers.size() < kMostIntegers) {
      found.integers[*object] = *value;
    }
  }
}

}  // namespace

std::int64_t claimedImagePixels(std::span<const std::uint8_t> pdf)
{
  Found found;
  Scanner(pdf, found, true).run();
  // Object streams together inflate to at most 32 times the file (and 64 MB at most), so the
  // second pass is bounded by the file's size as the first.
  std::size_t left = std::min<std::size_t>(std::size_t{64} << 20, std::size_t{1} << 20 | pdf.size() * 32);
  for (const auto& stream : found.objectStreams) {
    if (left == 0) {
      break;
    }
    const std::vector<std::uint8_t> inflated = inflateAtMost(stream.data, left);
    left -= std::min(left, inflated.size());
    findIntegers(inflated, stream.count, stream.first, found);
    Scanner(inflated, found, false).run();
  }
  const auto sizeOf = [&](const Side& side) -> std::int64_t {
    if (side.reference >= 0) {
      const auto known = found.integers.find(side.reference);
      return known == found.integers.end() ? -1 : known->second;
    }
    return side.value;
  };
  std::int64_t pixels = 0;
  for (const auto& [width, height] : found.images) {
    const std::int64_t w = sizeOf(width);
    const std::int64_t h = sizeOf(height);
    if (w > 0 && h > 0) {
      constexpr std::int64_t kMostSide = std::int64_t{1} << 31;
      pixels = saturatingAdd(pixels, std::min(w, kMostSide) * std::min(h, kMostSide));
    }
  }
  return pixels;
}

}  // namespace pf

#include "Platform/PdfImageScan.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <zlib.h>

#include "Platform/PdfSecurity.h"

namespace pf {

namespace {

constexpr std::int64_t kMostPixels = std::numeric_limits<std::int64_t>::max() / 4;
constexpr std::int64_t kMostSide = std::int64_t{1} << 31;
constexpr std::size_t kMostDepth = 64;                        // deeper dictionaries are walked through, not looked into
constexpr std::size_t kMostIntegers = std::size_t{1} << 20;  // whole-number objects remembered
constexpr std::size_t kMostObjects = std::size_t{1} << 18;   // objects remembered for following a page
constexpr std::size_t kMostOpenObjects = 8;                   // objects begun and not yet ended
constexpr std::size_t kMostFilters = 4;                       // a longer chain is not decoded
// What poppler takes to draw a form (its state saved and restored, its stream opened, its
// resources looked up, its box clipped), in bytes of the plainest content that take it as long:
// 100,000 draws of one form take 11 us each drawing nothing and 18 us each filling a square,
// against 65 ns a byte of "1 0 0 1 0 0 cm" lines, in the same run (some 175 and 270 bytes).
constexpr std::int64_t kFormDrawBytes = 256;
// What poppler takes to read a byte of an object that is no stream when it reports what it
// cannot take on the way (a key that is no name, the words past the object's end): each token a
// report, some 60 to 90 ns a byte against 15, in bytes of plain content.
constexpr std::int64_t kReportedReadBytes = 4;
// The bytes of content poppler draws in a second at most, forms counted as kFormDrawBytes.
constexpr std::int64_t kDrawnBytesPerSecond = std::int64_t{64} << 20;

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

std::int64_t pixelsOf(std::int64_t width, std::int64_t height)
{
  return width > 0 && height > 0 ? std::min(width, kMostSide) * std::min(height, kMostSide) : 0;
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

// A size as poppler takes it: a whole number, or a real one cut to its whole part ("20000.0",
// "+20000", ".5" is 0); a side too long for the count is the longest there is.
std::optional<std::int64_t> sizeOf(std::string_view token)
{
  if (!token.empty() && token[0] == '+') {
    token.remove_prefix(1);
  }
  const std::size_t point = token.find('.');
  const std::string_view whole = token.substr(0, point);
  if (point != std::string_view::npos && token.find_first_not_of("0123456789", point + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  if (whole.empty()) {
    return point == std::string_view::npos ? std::nullopt : std::optional<std::int64_t>(0);
  }
  if (whole.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return whole.size() > 10 ? kMostSide : *integerOf(whole);
}

std::string_view textOf(std::span<const std::uint8_t> bytes)
{
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Decoders of the filters a content stream may use, each stopping at `most` bytes of output and
// setting `cut` when there was more; what came out before an error is kept, as poppler keeps it.
std::vector<std::uint8_t> inflateAtMost(std::span<const std::uint8_t> data, std::size_t most, bool& cut)
{
  std::vector<std::uint8_t> out;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    return out;
  }
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max()));
  std::uint8_t chunk[16384];
  while (true) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    const int status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = sizeof chunk - stream.avail_out;
    if (produced > most - out.size()) {
      out.insert(out.end(), chunk, chunk + (most - out.size()));
      cut = true;
      break;
    }
    out.insert(out.end(), chunk, chunk + produced);
    if (status != Z_OK || produced == 0) {
      break;
    }
  }
  inflateEnd(&stream);
  return out;
}

int hexValue(std::uint8_t c)
{
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::vector<std::uint8_t> hexDecoded(std::span<const std::uint8_t> data, std::size_t most, bool& cut)
{
  std::vector<std::uint8_t> out;
  int high = -1;
  for (const std::uint8_t c : data) {
    if (c == '>') {
      break;
    }
    const int value = hexValue(c);
    if (value < 0) {
      continue;
    }
    if (high < 0) {
      high = value;
      continue;
    }
    if (out.size() == most) {
      cut = true;
      return out;
    }
    out.push_back(static_cast<std::uint8_t>(high << 4 | value));
    high = -1;
  }
  if (high >= 0 && out.size() < most) {
    out.push_back(static_cast<std::uint8_t>(high << 4));
  }
  return out;
}

std::vector<std::uint8_t> ascii85Decoded(std::span<const std::uint8_t> data, std::size_t most, bool& cut)
{
  std::vector<std::uint8_t> out;
  std::uint32_t group = 0;
  int digits = 0;
  const auto emit = [&](int bytes) {
    for (int i = 0; i < bytes; ++i) {
      if (out.size() == most) {
        cut = true;
        return false;
      }
      out.push_back(static_cast<std::uint8_t>(group >> (24 - 8 * i)));
    }
    return true;
  };
  for (const std::uint8_t c : data) {
    if (c == '~') {
      break;
    }
    if (c == 'z' && digits == 0) {
      group = 0;
      if (!emit(4)) {
        return out;
      }
      continue;
    }
    if (c < '!' || c > 'u') {
      continue;
    }
    group = group * 85 + static_cast<std::uint32_t>(c - '!');
    if (++digits == 5) {
      if (!emit(4)) {
        return out;
      }
      group = 0;
      digits = 0;
    }
  }
  if (digits > 1) {
    for (int i = digits; i < 5; ++i) {
      group = group * 85 + 84;
    }
    emit(digits - 1);
  }
  return out;
}

std::vector<std::uint8_t> runLengthDecoded(std::span<const std::uint8_t> data, std::size_t most, bool& cut)
{
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < data.size() && data[at] != 128;) {
    const std::uint8_t length = data[at++];
    const std::size_t count = length < 128 ? length + 1u : 257u - length;
    if (count > most - out.size()) {
      cut = true;
      return out;
    }
    if (length < 128) {
      const std::size_t available = std::min(count, data.size() - at);
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + available));
      at += available;
    } else if (at < data.size()) {
      out.insert(out.end(), count, data[at++]);
    }
  }
  return out;
}

std::vector<std::uint8_t> lzwDecoded(std::span<const std::uint8_t> data, std::size_t most, bool& cut)
{
  std::vector<std::uint8_t> out;
  std::vector<std::pair<int, std::uint8_t>> table;  // (prefix code, last byte) of codes from 258
  std::vector<std::uint8_t> entry;
  const auto expand = [&](int code) {
    entry.clear();
    while (code >= 258) {
      entry.push_back(table[static_cast<std::size_t>(code - 258)].second);
      code = table[static_cast<std::size_t>(code - 258)].first;
    }
    entry.push_back(static_cast<std::uint8_t>(code));
    std::reverse(entry.begin(), entry.end());
  };
  std::uint32_t bits = 0;
  int held = 0;
  int width = 9;
  int previous = -1;
  std::size_t at = 0;
  while (true) {
    while (held < width && at < data.size()) {
      bits = bits << 8 | data[at++];
      held += 8;
    }
    if (held < width) {
      break;
    }
    const int code = static_cast<int>(bits >> (held - width) & ((1u << width) - 1));
    held -= width;
    if (code == 256) {
      table.clear();
      width = 9;
      previous = -1;
      continue;
    }
    if (code == 257) {
      break;
    }
    const int next = 258 + static_cast<int>(table.size());
    if (previous < 0) {
      if (code > 255) {
        break;
      }
      expand(code);
    } else if (code < next) {
      expand(code);
      if (next < 4096) {
        table.emplace_back(previous, entry.front());
      }
    } else if (code == next) {
      expand(previous);
      entry.push_back(entry.front());
      if (next < 4096) {
        table.emplace_back(previous, entry.front());
      }
    } else {
      break;
    }
    if (entry.size() > most - out.size()) {
      out.insert(out.end(), entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(most - out.size()));
      cut = true;
      return out;
    }
    out.insert(out.end(), entry.begin(), entry.end());
    previous = code;
    const int size = 258 + static_cast<int>(table.size());
    width = size + 1 >= 4096 ? 12 : size + 1 >= 2048 ? 12 : size + 1 >= 1024 ? 11 : size + 1 >= 512 ? 10 : 9;
  }
  return out;
}

// PDF syntax token by token: names (without their slash), words (numbers, keywords, "R"), the
// brackets of dictionaries and arrays, and strings whole (literal, balanced, or hexadecimal);
// white space and comments are stepped over.
class Lexer {
public:
  enum class Kind { End, Name, Word, DictionaryOpen, DictionaryClose, ArrayOpen, ArrayClose, String };
  struct Token {
    Kind kind = Kind::End;
    std::string_view text;
  };

  Lexer(std::span<const std::uint8_t> bytes, std::size_t at) : bytes_(bytes), at_(at) {}

  std::size_t at() const { return at_; }

  Token next()
  {
    while (at_ < bytes_.size()) {
      if (isWhite(bytes_[at_])) {
        ++at_;
      } else if (bytes_[at_] == '%') {
        while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') {
          ++at_;
        }
      } else {
        break;
      }
    }
    if (at_ >= bytes_.size()) {
      return {};
    }
    const std::size_t start = at_;
    const std::uint8_t c = bytes_[at_];
    const auto token = [&](Kind kind) { return Token{kind, textOf(bytes_.subspan(start, at_ - start))}; };
    if (c == '<' && at_ + 1 < bytes_.size() && bytes_[at_ + 1] == '<') {
      at_ += 2;
      return token(Kind::DictionaryOpen);
    }
    if (c == '>' && at_ + 1 < bytes_.size() && bytes_[at_ + 1] == '>') {
      at_ += 2;
      return token(Kind::DictionaryClose);
    }
    if (c == '<') {
      while (at_ < bytes_.size() && bytes_[at_] != '>') {
        ++at_;
      }
      at_ = std::min(at_ + 1, bytes_.size());
      return token(Kind::String);
    }
    if (c == '(') {
      int depth = 0;
      while (at_ < bytes_.size()) {
        const std::uint8_t d = bytes_[at_++];
        if (d == '\\') {
          ++at_;
        } else if (d == '(') {
          ++depth;
        } else if (d == ')' && --depth == 0) {
          break;
        }
      }
      at_ = std::min(at_, bytes_.size());
      return token(Kind::String);
    }
    if (c == '[' || c == ']') {
      ++at_;
      return token(c == '[' ? Kind::ArrayOpen : Kind::ArrayClose);
    }
    if (c == '/') {
      ++at_;
      while (at_ < bytes_.size() && !isDelimiter(bytes_[at_])) {
        ++at_;
      }
      return {Kind::Name, textOf(bytes_.subspan(start + 1, at_ - start - 1))};
    }
    if (isDelimiter(c)) {
      ++at_;
      return token(Kind::Word);
    }
    while (at_ < bytes_.size() && !isDelimiter(bytes_[at_])) {
      ++at_;
    }
    return token(Kind::Word);
  }

  // The object number of a reference ("12 0 R") that `first` begins, the lexer then past it.
  std::optional<std::int64_t> reference(const Token& first)
  {
    const auto number = first.kind == Kind::Word ? integerOf(first.text) : std::nullopt;
    if (!number) {
      return std::nullopt;
    }
    Lexer ahead = *this;
    const Token generation = ahead.next();
    const Token r = ahead.next();
    if (generation.kind != Kind::Word || !integerOf(generation.text) || r.kind != Kind::Word || r.text != "R") {
      return std::nullopt;
    }
    *this = ahead;
    return number;
  }

private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_;
};

// The pixels the inline images of a content stream claim: each "BI" command opens a dictionary
// read up to its "ID" as poppler reads it, of which /W or /Width and /H or /Height (whole or
// real) give the size, whatever its bits or mask; the search goes on after the "ID", also
// through the image's data, where a false "BI" can only count more.
std::int64_t inlineImagePixels(std::span<const std::uint8_t> content)
{
  std::int64_t pixels = 0;
  const std::string_view text = textOf(content);
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find("BI", from);
    if (at == std::string_view::npos) {
      return pixels;
    }
    from = at + 2;
    if ((at > 0 && !isDelimiter(content[at - 1])) || (from < content.size() && !isDelimiter(content[from]))) {
      continue;
    }
    Lexer lexer(content, from);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string_view key;
    bool expectingKey = true;
    int depth = 0;
    for (Lexer::Token token = lexer.next(); token.kind != Lexer::Kind::End; token = lexer.next()) {
      if (token.kind == Lexer::Kind::DictionaryOpen || token.kind == Lexer::Kind::ArrayOpen) {
        ++depth;
        continue;
      }
      if (token.kind == Lexer::Kind::DictionaryClose || token.kind == Lexer::Kind::ArrayClose) {
        depth = std::max(depth - 1, 0);
      } else if (depth > 0) {
        continue;
      } else if (expectingKey) {
        if (token.kind == Lexer::Kind::Word && token.text == "ID") {
          break;
        }
        if (token.kind == Lexer::Kind::Name) {
          key = token.text;
          expectingKey = false;
        }
        continue;
      } else if (token.kind == Lexer::Kind::Word) {
        if (const auto size = sizeOf(token.text)) {
          if (key == "W" || key == "Width") {
            width = std::max(width, *size);
          } else if (key == "H" || key == "Height") {
            height = std::max(height, *size);
          }
        }
      }
      if (depth == 0) {
        expectingKey = true;
      }
    }
    pixels = saturatingAdd(pixels, pixelsOf(width, height));
    from = std::max(from, lexer.at());
  }
}

// What one object says of itself, read from its dictionary (and its stream's data).
struct ObjectFacts {
  bool dictionary = false;    // a dictionary, not a stream
  bool page = false;          // /Type /Page
  bool hasKids = false;          // a node of the page tree, for poppler
  bool kidsByReference = false;  // /Kids not an array of its own
  bool image = false;         // /Subtype /Image
  bool form = false;          // /Subtype /Form, or a pattern (/PatternType): drawn wherever named
  std::string_view type;      // /Type
  const std::uint8_t* body = nullptr;  // where the object begins, which names it in Found::identities
  std::vector<std::int64_t> kids;
  struct Reference {
    std::string_view key;  // of the innermost dictionary it sits under, also within an array
    std::int64_t number = 0;
    // Where poppler decodes what it names as a picture (an entry of /XObject resources, a soft
    // mask, a mask, an alternate): a picture's stream named anywhere else (as /Contents, a
    // glyph, a pattern, an appearance) is read as drawing, inline images and all. Entries of
    // an object that is itself /XObject resources are not known here (inTopDictionary).
    bool asPicture = false;
    bool inTopDictionary = false;  // a value of the object's own dictionary (or in an array there)
  };
  std::vector<Reference> references;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::int64_t> widthReferences;
  std::vector<std::int64_t> heightReferences;
  std::vector<std::string_view> filters;
  bool predictor = false;
  bool stream = false;
  std::span<const std::uint8_t> data;
};

// The data after "stream" (at `at`, past the keyword) up to its "endstream", or the end.
std::span<const std::uint8_t> streamData(std::span<const std::uint8_t> bytes, std::size_t at)
{
  if (at < bytes.size() && bytes[at] == '\r') {
    ++at;
  }
  if (at < bytes.size() && bytes[at] == '\n') {
    ++at;
  }
  static constexpr std::string_view kEnd = "endstream";
  const auto* found =
      static_cast<const std::uint8_t*>(memmem(bytes.data() + at, bytes.size() - at, kEnd.data(), kEnd.size()));
  return bytes.subspan(at, found ? static_cast<std::size_t>(found - bytes.data()) - at : bytes.size() - at);
}

ObjectFacts factsOf(std::span<const std::uint8_t> body)
{
  ObjectFacts facts;
  facts.body = body.data();
  Lexer lexer(body, 0);
  struct Level {
    bool dictionary = false;
    bool expectingKey = true;
    std::string_view key;
  };
  std::vector<Level> levels;
  std::string_view topKey;  // the key of the object's own dictionary the lexer is under
  const auto valueDone = [&] {
    if (!levels.empty() && levels.back().dictionary) {
      levels.back().expectingKey = true;
    }
  };
  for (Lexer::Token token = lexer.next(); token.kind != Lexer::Kind::End; token = lexer.next()) {
    Level* level = levels.empty() ? nullptr : &levels.back();
    const std::string_view key = level && level->dictionary && !level->expectingKey ? level->key : std::string_view();
    switch (token.kind) {
    case Lexer::Kind::DictionaryOpen:
    case Lexer::Kind::ArrayOpen:
      facts.dictionary = facts.dictionary || (levels.empty() && token.kind == Lexer::Kind::DictionaryOpen);
      levels.push_back({token.kind == Lexer::Kind::DictionaryOpen, true, {}});
      continue;
    case Lexer::Kind::DictionaryClose:
    case Lexer::Kind::ArrayClose:
      if (!levels.empty()) {
        levels.pop_back();
      }
      if (levels.empty()) {
        // One object: its dictionary, and the stream that may follow it.
        Lexer ahead = lexer;
        if (const Lexer::Token following = ahead.next(); following.kind == Lexer::Kind::Word && following.text == "stream") {
          facts.stream = true;
          facts.dictionary = false;
          facts.data = streamData(body, ahead.at());
        }
        break;
      }
      if (levels.size() == 1) {
        topKey = {};
      }
      valueDone();
      continue;
    case Lexer::Kind::Name:
      if (level && level->dictionary && level->expectingKey) {
        level->key = token.text;
        level->expectingKey = false;
        if (levels.size() == 1) {
          topKey = token.text;
          facts.hasKids = facts.hasKids || topKey == "Kids";
          facts.form = facts.form || topKey == "PatternType";
        }
        continue;
      }
      if (levels.size() == 1 && key == "Type") {
        facts.page = facts.page || token.text == "Page";
        facts.type = token.text;
      } else if (levels.size() == 1 && key == "Subtype") {
        facts.image = facts.image || token.text == "Image";
        facts.form = facts.form || token.text == "Form";
      }
      if (topKey == "Filter" && levels.size() <= 2) {
        facts.filters.push_back(token.text);
      }
      valueDone();
      continue;
    case Lexer::Kind::String:
      valueDone();
      continue;
    case Lexer::Kind::Word:
      break;
    case Lexer::Kind::End:
      break;
    }
    if (levels.empty() && token.text == "stream") {
      facts.stream = true;
      facts.data = streamData(body, lexer.at());
      break;
    }
    if (levels.empty() && token.text == "endobj") {
      break;
    }
    if (const auto number = lexer.reference(token)) {
      const auto isDictionary = [](const Level& l) { return l.dictionary; };
      const auto enclosing = std::find_if(levels.rbegin(), levels.rend(), isDictionary);
      const auto parent = enclosing == levels.rend() ? enclosing : std::find_if(enclosing + 1, levels.rend(), isDictionary);
      const std::string_view referenceKey =
          enclosing != levels.rend() && !enclosing->expectingKey ? enclosing->key : std::string_view();
      const bool inXObjects = parent != levels.rend() && !parent->expectingKey && parent->key == "XObject";
      facts.references.push_back({referenceKey, *number,
                                  inXObjects || referenceKey == "SMask" || referenceKey == "Mask" ||
                                      referenceKey == "Image",
                                  enclosing != levels.rend() && enclosing + 1 == levels.rend()});
      if (topKey == "Kids") {
        facts.kids.push_back(*number);
        facts.kidsByReference = facts.kidsByReference || levels.size() == 1;
      }
      if (levels.size() == 1 && (key == "Width" || key == "W")) {
        facts.widthReferences.push_back(*number);
      } else if (levels.size() == 1 && (key == "Height" || key == "H")) {
        facts.heightReferences.push_back(*number);
      }
    } else if (const auto size = sizeOf(token.text)) {
      if (levels.size() == 1 && (key == "Width" || key == "W")) {
        facts.width = std::max(facts.width, *size);
      } else if (levels.size() == 1 && (key == "Height" || key == "H")) {
        facts.height = std::max(facts.height, *size);
      } else if (key == "Predictor" && (topKey == "DecodeParms" || topKey == "DP") && *size > 1) {
        facts.predictor = true;
      }
    }
    valueDone();
  }
  return facts;
}

// A size given directly (value) or by the number of an object that holds it (reference).
struct Side {
  std::int64_t value = -1;
  std::int64_t reference = -1;
};

struct Found {
  std::vector<std::pair<Side, Side>> images;                 // width, height
  std::unordered_map<std::int64_t, std::int64_t> integers;  // objects that are a whole number (the largest)
  struct ObjectStream {
    std::span<const std::uint8_t> data;
    std::int64_t count = 0;
    std::int64_t first = 0;
    std::int64_t number = -1;  // of the object it is, for its decryption
    std::int64_t generation = 0;
  };
  std::vector<ObjectStream> objectStreams;
  std::vector<std::vector<std::uint8_t>> inflatedObjectStreams;
  // Every definition of each object by its number, in the file and in its object streams.
  std::unordered_map<std::int64_t, std::vector<std::span<const std::uint8_t>>> objects;
  std::span<const std::uint8_t> file;  // the bytes scanned, which hold the definitions of the file's own
  std::size_t objectCount = 0;
  bool objectsOverlap = false;
  std::vector<std::pair<std::int64_t, std::span<const std::uint8_t>>> topLevelObjects;  // where streams are
  std::vector<std::int64_t> roots;  // the catalogues the trailers and cross-reference streams name
  // The number and generation of each object of the file's own (not of an object stream), by
  // where its body begins: a stream's key, in an encrypted file.
  std::unordered_map<const std::uint8_t*, std::pair<std::int64_t, std::int64_t>> identities;
  // Where the values of /Encrypt and /ID in the file's trailers (and cross-reference streams)
  // begin.
  std::vector<std::size_t> encryptValues;
  std::vector<std::size_t> idValues;
  std::size_t trailers = 0;  // and cross-reference streams
  std::size_t encryptedTrailers = 0;
  // Where the word "trailer" stands before each trailer the scan read as such.
  std::unordered_set<std::size_t> trailerWords;
  // An encrypted file's streams are decrypted before their filters are undone, when the scan
  // knows how (decryption); else they cannot be read.
  struct Decryption {
    PdfStandardSecurity::Cipher cipher = PdfStandardSecurity::Cipher::Identity;
    std::vector<std::uint8_t> key;
    bool encryptMetadata = true;
  };
  bool encrypted = false;
  std::optional<Decryption> decryption;

  void addInteger(std::int64_t object, std::int64_t value)
  {
    if (integers.size() < kMostIntegers || integers.contains(object)) {
      auto [where, added] = integers.try_emplace(object, value);
      where->second = std::max(where->second, value);
    }
  }

  void addObject(std::int64_t number, std::span<const std::uint8_t> body)
  {
    if (++objectCount <= kMostObjects) {
      objects[number].push_back(body);
    }
  }
};

// One pass over PDF syntax: dictionaries are followed on a stack, strings, comments and stream
// data are stepped over. Object streams met on the way are handed to `objectStreams`, and each
// "n 0 obj ... endobj" to `objects`.
class Scanner {
public:
  // From `from` to the end of `bytes`; where things are is told from the start of `bytes`.
  Scanner(std::span<const std::uint8_t> bytes, Found& found, bool topLevel, std::size_t from = 0)
      : bytes_(bytes), found_(found), topLevel_(topLevel), at_(from)
  {
  }

  // A trailer alone, from its word "trailer" at `from` to the end of its dictionary (or of
  // `bytes`): its /Encrypt, /ID and /Root are taken, nothing else.
  static void readTrailer(std::span<const std::uint8_t> bytes, Found& found, std::size_t from)
  {
    Scanner scanner(bytes, found, true, from);
    scanner.trailerOnly_ = true;
    scanner.run();
  }

  void run()
  {
    while (at_ < bytes_.size() && !(trailerOnly_ && trailerRead_)) {
      step();
    }
    // Dictionaries left open at the end are taken as they stand, as poppler takes them (a
    // trailer's /Encrypt among them).
    endOpenDictionaries();
    closeObject(bytes_.size());
  }

private:
  struct Dictionary {
    Side width;
    Side height;
    std::int64_t count = 0;
    std::int64_t first = 0;
    bool image = false;
    bool objectStream = false;
    bool crossReference = false;
    bool flate = false;
    bool otherFilter = false;
  };

  void step()
  {
    const std::uint8_t c = bytes_[at_];
    if (topLevel_ && depth_ == 1 && (pendingKey_ == "Encrypt" || pendingKey_ == "ID") && !isWhite(c) && c != '%') {
      (pendingKey_ == "Encrypt" ? encryptValues_ : idValues_).push_back(at_);
    }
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
      if (depth_ == 0) {
        trailer_ = recentWords_[2] == "trailer";
        encryptValues_.clear();
        idValues_.clear();
        if (trailer_ && topLevel_) {
          found_.trailerWords.insert(recentStarts_[2]);
        }
      }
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
      std::size_t start = at_;
      std::string_view token = word(0);
      // "endobj" run into the heading of the next object ("endobj7 0 obj", its white space
      // lost): poppler reads that object where the cross-reference table puts it, past the six
      // letters, so the word ends one object and begins the next.
      static constexpr std::string_view kEndObject = "endobj";
      if (token.size() > kEndObject.size() && token.starts_with(kEndObject)) {
        onValue(kEndObject, start);
        token.remove_prefix(kEndObject.size());
        start += kEndObject.size();
      }
      if (token == "stream") {
        skipStream();
      } else {
        onValue(token, start);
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
      } else if (pendingKey_ == "Type" && name == "XRef") {
        dictionary->crossReference = true;
      } else if (pendingKey_ == "Filter") {
        (name == "FlateDecode" ? dictionary->flate : dictionary->otherFilter) = true;
      }
      pendingKey_ = {};
      return;
    }
    pendingKey_ = dictionary ? name : std::string_view();
  }

  void onValue(std::string_view token, std::size_t start)
  {
    Dictionary* dictionary = innermost();
    const std::optional<std::int64_t> number = sizeOf(token);
    if (dictionary && number && !pendingKey_.empty()) {
      // An indirect reference ("5 0 R") names the object that holds the size.
      const bool reference = followedByReference();
      if (pendingKey_ == "Width" || pendingKey_ == "Height" || pendingKey_ == "W" || pendingKey_ == "H") {
        Side& side = pendingKey_[0] == 'W' ? dictionary->width : dictionary->height;
        if (reference) {
          side.reference = *number;
        } else {
          side.value = std::max(side.value, *number);
        }
      } else if (pendingKey_ == "N" && !reference) {
        dictionary->count = *number;
      } else if (pendingKey_ == "First" && !reference) {
        dictionary->first = *number;
      } else if (pendingKey_ == "Root" && reference && topLevel_) {
        found_.roots.push_back(*number);
      }
    }
    pendingKey_ = {};
    // "12 0 obj" begins an object wherever it stands, as the cross-reference table would find it.
    std::move(recentWords_ + 1, recentWords_ + 3, recentWords_);
    std::move(recentStarts_ + 1, recentStarts_ + 3, recentStarts_);
    recentWords_[2] = token;
    recentStarts_[2] = start;
    if (token == "obj" && integerOf(recentWords_[0]) && integerOf(recentWords_[1]) && topLevel_ && !trailerOnly_) {
      // Objects within objects (no "endobj" between) each run to the next "endobj"; past a
      // few, the oldest ends where the next begins, and the file's objects are no longer known
      // soundly.
      if (openObjects_.size() == kMostOpenObjects) {
        found_.addObject(openObjects_.front().number,
                         bytes_.subspan(openObjects_.front().start, recentStarts_[0] - openObjects_.front().start));
        found_.identities.try_emplace(bytes_.data() + openObjects_.front().start, openObjects_.front().number,
                                      openObjects_.front().generation);
        openObjects_.erase(openObjects_.begin());
        found_.objectsOverlap = true;
      }
      openObjects_.push_back({*integerOf(recentWords_[0]), *integerOf(recentWords_[1]), at_});
    }
    if (token == "endobj") {
      // An object ends every dictionary it left open.
      closeObject(start);
      endOpenDictionaries();
    }
    if (depth_ == 0 && !trailerOnly_) {
      // "12 0 obj 20000 endobj": an object that is a whole number, perhaps a picture's size.
      std::move(recent_ + 1, recent_ + 5, recent_);
      recent_[4] = token;
      if (token == "endobj") {
        const auto object = integerOf(recent_[0]);
        const auto value = sizeOf(recent_[3]);
        if (object && value && recent_[2] == "obj") {
          found_.addInteger(*object, *value);
        }
      }
    }
  }

  void endOpenDictionaries()
  {
    while (depth_ > 0) {
      close();
    }
  }

  void closeObject(std::size_t end)
  {
    for (const auto& [number, generation, start] : openObjects_) {
      found_.addObject(number, bytes_.subspan(start, end - start));
      found_.topLevelObjects.emplace_back(number, bytes_.subspan(start, end - start));
      found_.identities.try_emplace(bytes_.data() + start, number, generation);
    }
    openObjects_.clear();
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
    if (closed.image && !trailerOnly_) {
      found_.images.emplace_back(closed.width, closed.height);
    }
    if (depth_ == 0) {
      last_ = closed;
      trailerRead_ = trailerOnly_;
      if (topLevel_ && (trailer_ || closed.crossReference)) {
        // A trailer's /Encrypt and /ID say how the file is encrypted, and they only.
        ++found_.trailers;
        found_.encryptValues.insert(found_.encryptValues.end(), encryptValues_.begin(), encryptValues_.end());
        found_.idValues.insert(found_.idValues.end(), idValues_.begin(), idValues_.end());
        found_.encryptedTrailers += encryptValues_.empty() ? 0 : 1;
      }
    }
  }

  // Steps from "stream" to past its "endstream"; an object stream's data goes to objectStreams_.
  void skipStream()
  {
    const std::span<const std::uint8_t> data = streamData(bytes_, at_);
    const std::size_t end = static_cast<std::size_t>(data.data() - bytes_.data()) + data.size();
    if (topLevel_ && !trailerOnly_ && last_.objectStream && last_.flate && !last_.otherFilter) {
      const bool inObject = !openObjects_.empty();
      found_.objectStreams.push_back({data, last_.count, last_.first, inObject ? openObjects_.back().number : -1,
                                      inObject ? openObjects_.back().generation : 0});
    }
    // Dictionaries still open (a string ran over their end, say) end here, as they stand: a
    // trailer's /Encrypt among them.
    endOpenDictionaries();
    last_ = {};
    at_ = std::min(end + 9, bytes_.size());
    pendingKey_ = {};
  }

  std::span<const std::uint8_t> bytes_;
  Found& found_;
  bool topLevel_;
  std::string_view recent_[5];
  std::string_view recentWords_[3];
  std::size_t recentStarts_[3] = {};
  struct OpenObject {
    std::int64_t number = 0;
    std::int64_t generation = 0;
    std::size_t start = 0;  // where its body begins
  };
  std::vector<OpenObject> openObjects_;
  std::size_t at_;
  std::vector<Dictionary> open_;  // the innermost kMostDepth of the depth_ open dictionaries
  std::size_t depth_ = 0;
  Dictionary last_;
  std::string_view pendingKey_;
  bool trailer_ = false;  // the outermost dictionary open follows "trailer"
  bool trailerOnly_ = false;
  bool trailerRead_ = false;
  std::vector<std::size_t> encryptValues_;  // where the values of /Encrypt and /ID in it begin
  std::vector<std::size_t> idValues_;
};

// The objects an object stream holds, by their numbers: its header is `count` pairs of object
// number and offset from `first`; each runs to the next one's offset. The whole numbers among
// them are remembered as such.
void findObjects(std::span<const std::uint8_t> data, std::int64_t count, std::int64_t first, Found& found)
{
  const std::string_view text = textOf(data);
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
  std::vector<std::pair<std::size_t, std::int64_t>> starts;  // where, object number
  for (std::int64_t i = 0; i < count && at < static_cast<std::size_t>(first); ++i) {
    const auto object = integerOf(nextWord(at));
    const auto offset = integerOf(nextWord(at));
    if (!object || !offset) {
      break;
    }
    const std::size_t where = static_cast<std::size_t>(first) + static_cast<std::size_t>(*offset);
    if (where < text.size()) {
      starts.emplace_back(where, *object);
    }
  }
  std::vector<std::size_t> ends;
  for (const auto& start : starts) {
    ends.push_back(start.first);
  }
  std::sort(ends.begin(), ends.end());
  for (const auto& [where, object] : starts) {
    const auto following = std::upper_bound(ends.begin(), ends.end(), where);
    const std::size_t end = following == ends.end() ? text.size() : *following;
    found.addObject(object, data.subspan(where, end - where));
    // Only a number alone: "20000", not the first of "20000 0 R" or of an array.
    std::size_t after = where;
    const auto value = sizeOf(nextWord(after));
    const std::string_view next = nextWord(after);
    if (value && next != "0" && next != "R") {
      found.addInteger(object, *value);
    }
  }
}

// The bytes a string token stands for: a literal one with its escapes undone, or a hexadecimal
// one.
std::string stringBytes(std::string_view token)
{
  std::string out;
  if (token.starts_with('<')) {
    bool cut = false;
    const auto bytes = hexDecoded({reinterpret_cast<const std::uint8_t*>(token.data()) + 1, token.size() - 1},
                                  token.size(), cut);
    return {bytes.begin(), bytes.end()};
  }
  if (!token.starts_with('(')) {
    return out;
  }
  const std::string_view inside =
      token.substr(1, token.ends_with(')') && token.size() >= 2 ? token.size() - 2 : token.size() - 1);
  for (std::size_t at = 0; at < inside.size(); ++at) {
    char c = inside[at];
    if (c == '\\' && at + 1 < inside.size()) {
      c = inside[++at];
      if (c >= '0' && c <= '7') {
        int value = c - '0';
        const auto octal = [&](std::size_t i) { return i < inside.size() && inside[i] >= '0' && inside[i] <= '7'; };
        for (int digits = 1; digits < 3 && octal(at + 1); ++digits) {
          value = value * 8 + (inside[++at] - '0');
        }
        out += static_cast<char>(value);
        continue;
      }
      static constexpr std::string_view kFrom = "nrtbf", kTo = "\n\r\t\b\f";
      if (const std::size_t which = kFrom.find(c); which != std::string_view::npos) {
        out += kTo[which];
      } else if (c == '\r') {
        at += at + 1 < inside.size() && inside[at + 1] == '\n' ? 1 : 0;  // a line continued
      } else if (c != '\n') {
        out += c;
      }
      continue;
    }
    if (c == '\r') {
      // An end of line in a string is a line feed, whichever it is.
      at += at + 1 < inside.size() && inside[at + 1] == '\n' ? 1 : 0;
      c = '\n';
    }
    out += c;
  }
  return out;
}

// A value of PDF syntax as far as the /Encrypt dictionary needs it: a dictionary's items and their
// keys, an array's items, a reference's number, or a token as it stands.
struct Value {
  Lexer::Kind kind = Lexer::Kind::End;
  std::string_view text;
  std::int64_t reference = -1;
  std::vector<std::string_view> keys;  // of a dictionary's items, one each; empty for an array
  std::vector<Value> items;

  const Value* operator[](std::string_view key) const
  {
    const auto entry = std::find(keys.begin(), keys.end(), key);
    return entry == keys.end() ? nullptr : &items[static_cast<std::size_t>(entry - keys.begin())];
  }
};

std::optional<Value> valueOf(Lexer& lexer, int depth = 0)
{
  Value value;
  const Lexer::Token token = lexer.next();
  value.kind = token.kind;
  value.text = token.text;
  if (token.kind == Lexer::Kind::DictionaryOpen || token.kind == Lexer::Kind::ArrayOpen) {
    if (depth == 8) {
      return std::nullopt;
    }
    const Lexer::Kind close =
        token.kind == Lexer::Kind::DictionaryOpen ? Lexer::Kind::DictionaryClose : Lexer::Kind::ArrayClose;
    while (true) {
      Lexer ahead = lexer;
      const Lexer::Token key = ahead.next();
      if (key.kind == close) {
        lexer = ahead;
        return value;
      }
      std::string_view name;
      if (close == Lexer::Kind::DictionaryClose) {
        if (key.kind == Lexer::Kind::Word) {
          // A key that is a number or a word ("endobj" within a damaged object's dictionary):
          // poppler reports it and passes over it, and so does the scan.
          lexer = ahead;
          continue;
        }
        if (key.kind != Lexer::Kind::Name) {
          return std::nullopt;
        }
        name = key.text;
        lexer = ahead;
      }
      auto item = valueOf(lexer, depth + 1);
      if (!item) {
        return std::nullopt;
      }
      if (close == Lexer::Kind::DictionaryClose) {
        value.keys.push_back(name);
      }
      value.items.push_back(std::move(*item));
    }
  }
  if (token.kind == Lexer::Kind::Word) {
    value.reference = lexer.reference(token).value_or(-1);
    return value;
  }
  if (token.kind == Lexer::Kind::Name || token.kind == Lexer::Kind::String) {
    return value;
  }
  return std::nullopt;
}

std::optional<std::int64_t> wholeNumberOf(const Value* value)
{
  if (!value || value->kind != Lexer::Kind::Word || value->reference >= 0) {
    return std::nullopt;
  }
  const bool negative = value->text.starts_with('-');
  const auto number = integerOf(value->text.substr(negative || value->text.starts_with('+') ? 1 : 0));
  return number ? std::optional<std::int64_t>(negative ? -*number : *number) : std::nullopt;
}

// The standard security handler's entries of an /Encrypt dictionary; nullopt for another
// handler, or entries that are not what the handler's are.
std::optional<PdfStandardSecurity> standardSecurityOf(const Value& dictionary)
{
  using Cipher = PdfStandardSecurity::Cipher;
  const auto stringOf = [&](std::string_view key) {
    const Value* value = dictionary[key];
    return value && value->kind == Lexer::Kind::String ? std::optional<std::string>(stringBytes(value->text))
                                                       : std::nullopt;
  };
  const Value* filter = dictionary["Filter"];
  const auto version = wholeNumberOf(dictionary["V"]);
  const auto revision = wholeNumberOf(dictionary["R"]);
  const auto permissions = wholeNumberOf(dictionary["P"]);
  const auto owner = stringOf("O");
  const auto user = stringOf("U");
  if (dictionary.kind != Lexer::Kind::DictionaryOpen || !filter || filter->text != "Standard" || !version ||
      !revision || !permissions || !owner || !user || *version > 5 || *revision > 6) {
    return std::nullopt;
  }
  PdfStandardSecurity security;
  security.version = static_cast<int>(*version);
  security.revision = static_cast<int>(*revision);
  security.permissions = *permissions;
  security.owner = *owner;
  security.user = *user;
  security.ownerKey = stringOf("OE").value_or(std::string());
  security.userKey = stringOf("UE").value_or(std::string());
  const Value* metadata = dictionary["EncryptMetadata"];
  security.encryptMetadata = !metadata || metadata->text != "false";
  const auto bits = wholeNumberOf(dictionary["Length"]);
  security.keyBits = bits && *bits >= 0 && *bits <= 1024 ? static_cast<int>(*bits) : 0;
  if (security.version < 4) {
    security.streams = Cipher::Rc4;
    return security;
  }
  // From /V 4, the crypt filter /StmF names (/Identity, or one of /CF).
  const Value* streamFilter = dictionary["StmF"];
  if (!streamFilter || streamFilter->text == "Identity") {
    security.streams = Cipher::Identity;
    return security;
  }
  const Value* filters = dictionary["CF"];
  const Value* chosen = filters && streamFilter->kind == Lexer::Kind::Name ? (*filters)[streamFilter->text] : nullptr;
  if (!chosen || chosen->kind != Lexer::Kind::DictionaryOpen) {
    return std::nullopt;
  }
  const Value* method = (*chosen)["CFM"];
  if (!method || method->text == "None") {
    security.streams = Cipher::Identity;
  } else if (method->text == "V2") {
    security.streams = Cipher::Rc4;
    if (const auto length = wholeNumberOf((*chosen)["Length"]); length && security.keyBits == 0) {
      security.keyBits = static_cast<int>(*length <= 16 ? *length * 8 : *length);  // bytes or bits
    }
  } else if (method->text == "AESV2") {
    security.streams = Cipher::Aes128;
  } else if (method->text == "AESV3") {
    security.streams = Cipher::Aes256;
  } else {
    return std::nullopt;
  }
  return security;
}

// How the file's streams are decrypted, from its trailers' /Encrypt (each the same dictionary,
// and in every trailer) and the first string of their /ID (each the same); left unknown when
// it cannot be said, or when the file needs a password.
void findDecryption(std::span<const std::uint8_t> pdf, Found& found)
{
  if (found.encryptValues.empty()) {
    return;
  }
  found.encrypted = true;
  if (found.encryptedTrailers != found.trailers) {
    return;
  }
  // Each value the same dictionary, read once: a reference to an object of the file's own,
  // defined once, or a dictionary written in the trailer.
  std::optional<std::int64_t> reference;
  std::optional<std::size_t> written;
  for (const std::size_t at : found.encryptValues) {
    Lexer lexer(pdf, at);
    const Lexer::Token token = lexer.next();
    const auto number = lexer.reference(token);
    if ((number && (written || (reference && *reference != *number))) ||
        (!number && (reference || written || token.kind != Lexer::Kind::DictionaryOpen))) {
      return;
    }
    if (number) {
      reference = *number;
    } else {
      written = at;
    }
  }
  std::optional<Value> dictionary;
  if (reference) {
    const auto definitions = found.objects.find(*reference);
    if (definitions == found.objects.end() || definitions->second.size() != 1) {
      return;
    }
    Lexer lexer(definitions->second.front(), 0);
    dictionary = valueOf(lexer);
  } else {
    Lexer lexer(pdf, *written);
    dictionary = valueOf(lexer);
  }
  if (!dictionary || dictionary->kind != Lexer::Kind::DictionaryOpen) {
    return;
  }
  // The first string of each /ID array, each the same.
  std::optional<std::string> firstId;
  for (const std::size_t at : found.idValues) {
    Lexer lexer(pdf, at);
    const Lexer::Token open = lexer.next();
    const Lexer::Token first = lexer.next();
    if (open.kind != Lexer::Kind::ArrayOpen || first.kind != Lexer::Kind::String ||
        (firstId && *firstId != stringBytes(first.text))) {
      return;
    }
    firstId = stringBytes(first.text);
  }
  const std::optional<PdfStandardSecurity> security = standardSecurityOf(*dictionary);
  if (!security) {
    return;
  }
  const std::string id = firstId.value_or(std::string());
  auto key = pdfFileKey(*security, {reinterpret_cast<const std::uint8_t*>(id.data()), id.size()});
  // AES-128 keys each object with 16 bytes of the file's key and more: a shorter key is not known.
  if (key && !(security->streams == PdfStandardSecurity::Cipher::Aes128 && key->size() != 16)) {
    found.decryption = Found::Decryption{security->streams, std::move(*key), security->encryptMetadata};
  }
}

// The data of a stream as its filters take it: decrypted in an encrypted file (but for
// cross-reference streams, and metadata left plain); nullopt when it cannot be.
std::optional<std::vector<std::uint8_t>> decryptedData(const Found& found, std::span<const std::uint8_t> data,
                                                       std::int64_t number, std::int64_t generation)
{
  if (!found.decryption) {
    return std::nullopt;
  }
  return pdfDecrypted(found.decryption->cipher, found.decryption->key, number, generation, data);
}

// Where each "n g obj" of the file begins, wherever it stands (within a string or a stream's data
// too, its number run into the word before it), and where its body begins, past "obj": poppler,
// repairing a file, finds objects by these words alone, whatever the syntax around them, and its
// cross-reference table may point at one anywhere.
std::vector<std::pair<std::size_t, std::size_t>> objectHeadings(std::span<const std::uint8_t> pdf)
{
  std::vector<std::pair<std::size_t, std::size_t>> headings;
  static constexpr std::string_view kObj = "obj";
  const auto isDigit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
  std::size_t from = 0;
  while (from < pdf.size()) {
    const auto* found =
        static_cast<const std::uint8_t*>(memmem(pdf.data() + from, pdf.size() - from, kObj.data(), kObj.size()));
    if (!found) {
      break;
    }
    const std::size_t word = static_cast<std::size_t>(found - pdf.data());
    from = word + kObj.size();
    if (from < pdf.size() && !isDelimiter(pdf[from])) {
      continue;
    }
    // Back over white space, digits, white space, digits, to a delimiter or the start.
    std::size_t at = word;
    bool sound = true;
    for (int number = 0; number < 2 && sound; ++number) {
      const std::size_t spaceEnd = at;
      while (at > 0 && isWhite(pdf[at - 1])) {
        --at;
      }
      const std::size_t digitsEnd = at;
      while (at > 0 && digitsEnd - at <= 10 && isDigit(pdf[at - 1])) {
        --at;
      }
      sound = at < spaceEnd && at < digitsEnd && digitsEnd - at <= 10 && digitsEnd < spaceEnd;
    }
    // The number may follow any byte: the cross-reference table may point at it in the middle
    // of a word ("endobj7 0 obj", the white space between lost).
    if (sound) {
      headings.emplace_back(at, from);
    }
  }
  return headings;
}

// Where each word "trailer" of the file begins, wherever it stands (within a string or a stream's
// data too).
std::vector<std::size_t> trailerWords(std::span<const std::uint8_t> pdf)
{
  std::vector<std::size_t> words;
  static constexpr std::string_view kTrailer = "trailer";
  std::size_t from = 0;
  while (from < pdf.size()) {
    const auto* found = static_cast<const std::uint8_t*>(
        memmem(pdf.data() + from, pdf.size() - from, kTrailer.data(), kTrailer.size()));
    if (!found) {
      break;
    }
    const std::size_t at = static_cast<std::size_t>(found - pdf.data());
    from = at + kTrailer.size();
    if ((at == 0 || isDelimiter(pdf[at - 1])) && (from == pdf.size() || isDelimiter(pdf[from]))) {
      words.push_back(at);
    }
  }
  return words;
}

Found scanned(std::span<const std::uint8_t> pdf)
{
  Found found;
  found.file = pdf;
  Scanner(pdf, found, true).run();
  // An object whose heading the scan stepped over (within what it read as a string, say) is read
  // from its heading to the next one, so that each byte is read at most twice.
  const auto headings = objectHeadings(pdf);
  for (std::size_t i = 0; i < headings.size(); ++i) {
    if (!found.identities.contains(pdf.data() + headings[i].second)) {
      const std::size_t end = i + 1 < headings.size() ? headings[i + 1].first : pdf.size();
      Scanner(pdf.first(end), found, true, headings[i].first).run();
    }
  }
  // poppler, repairing a file, takes a trailer wherever the word stands (in a stream's data or a
  // string too) and may take its /Encrypt: each one the scan stepped over is read as well, up to
  // the next such word, so that each byte is read at most once more.
  const auto trailers = trailerWords(pdf);
  for (std::size_t i = 0; i < trailers.size(); ++i) {
    if (!found.trailerWords.contains(trailers[i])) {
      const std::size_t end = i + 1 < trailers.size() ? trailers[i + 1] : pdf.size();
      Scanner::readTrailer(pdf.first(end), found, trailers[i]);
    }
  }
  findDecryption(pdf, found);
  // Object streams together inflate to at most 32 times the file (and 64 MB at most), so the
  // second pass is bounded by the file's size as the first.
  std::size_t left = std::min<std::size_t>(std::size_t{64} << 20, std::size_t{1} << 20 | pdf.size() * 32);
  for (const auto& stream : found.objectStreams) {
    if (left == 0) {
      break;
    }
    bool cut = false;
    std::optional<std::vector<std::uint8_t>> decrypted;
    if (found.encrypted) {
      decrypted = decryptedData(found, stream.data, stream.number, stream.generation);
      if (!decrypted) {
        break;  // its objects are not known (the page is not followed)
      }
    }
    std::vector<std::uint8_t> inflated = inflateAtMost(decrypted ? *decrypted : stream.data, left, cut);
    left -= std::min(left, inflated.size());
    findObjects(inflated, stream.count, stream.first, found);
    Scanner(inflated, found, false).run();
    found.inflatedObjectStreams.push_back(std::move(inflated));
  }
  return found;
}

// The content streams read through for their inline images share contentStreamAllowance.
class ContentAllowance {
public:
  ContentAllowance(const Found& found, std::size_t fileBytes)
      : found_(found), left_(contentStreamAllowance(fileBytes))
  {
  }

  // The pixels the inline images of a stream claim, its filters undone within what is left.
  std::int64_t inlineImagePixelsOf(const ObjectFacts& facts, PictureClaim& claim, bool drawn)
  {
    std::vector<std::uint8_t> content;
    appendDecoded(facts, content, claim, drawn);
    return inlineImagePixels(content);
  }

  // The stream's data, decrypted in an encrypted file, with its filters undone, after
  // `content`, within what is left; nothing when it cannot be (noted in `claim`) or says
  // nothing. The filters of pictures (and a crypt filter of its own) leave data whose
  // operators cannot be read: a stream poppler draws wherever it is named (`drawn`: a page's
  // contents, a form, a pattern) cannot be read through, another says nothing, as an unknown
  // filter's.
  void appendDecoded(const ObjectFacts& facts, std::vector<std::uint8_t>& out, PictureClaim& claim, bool drawn)
  {
    if (facts.filters.size() > kMostFilters || facts.predictor) {
      claim.unreadable = PictureClaim::Unreadable::Encoding;
      return;
    }
    std::span<const std::uint8_t> content = facts.data;
    std::vector<std::uint8_t> decoded;
    const bool plain = facts.type == "XRef" ||
                       (facts.type == "Metadata" && found_.decryption && !found_.decryption->encryptMetadata);
    if (found_.encrypted && !plain) {
      // (An object of an object stream, not found here, holds no stream.)
      if (const auto identity = found_.identities.find(facts.body); identity != found_.identities.end()) {
        auto decrypted = decryptedData(found_, facts.data, identity->second.first, identity->second.second);
        if (!decrypted) {
          claim.unreadable = PictureClaim::Unreadable::Encrypted;
          return;
        }
        decoded = std::move(*decrypted);
        content = decoded;
      }
    }
    for (const std::string_view filter : facts.filters) {
      bool cut = false;
      if (filter == "FlateDecode" || filter == "Fl") {
        decoded = inflateAtMost(content, left_, cut);
      } else if (filter == "ASCIIHexDecode" || filter == "AHx") {
        decoded = hexDecoded(content, left_, cut);
      } else if (filter == "ASCII85Decode" || filter == "A85") {
        decoded = ascii85Decoded(content, left_, cut);
      } else if (filter == "LZWDecode" || filter == "LZW") {
        decoded = lzwDecoded(content, left_, cut);
      } else if (filter == "RunLengthDecode" || filter == "RL") {
        decoded = runLengthDecoded(content, left_, cut);
      } else {
        static constexpr std::string_view kOpaque[] = {"DCTDecode", "DCT", "JPXDecode", "CCITTFaxDecode", "CCF",
                                                       "JBIG2Decode", "Crypt"};
        if (drawn && std::find(std::begin(kOpaque), std::end(kOpaque), filter) != std::end(kOpaque)) {
          claim.unreadable = PictureClaim::Unreadable::Encoding;
        }
        return;
      }
      if (cut) {
        claim.unreadable = PictureClaim::Unreadable::PastAllowance;
        return;
      }
      content = decoded;
    }
    if (content.size() >= left_) {
      claim.unreadable = PictureClaim::Unreadable::PastAllowance;
      return;
    }
    // Streams read one after the other are parted by a space, as poppler parts them.
    left_ -= content.size() + 1;
    claim.contentBytes += content.size();
    out.reserve(out.size() + content.size() + 1);  // not grown again for the space
    out.insert(out.end(), content.begin(), content.end());
    out.push_back(' ');
  }

private:
  const Found& found_;
  std::size_t left_;
};

// Whether a reference under `key` leads to what poppler does not draw with the page: up or down
// the page tree (/Parent, /Kids), to the page an annotation sits on or a destination is (/P,
// /Dest, /D, /Pg), along a chain of actions, outlines or beads (/Next, /Prev, /First, /Last),
// or to a thumbnail (/Thumb).
bool leadsAway(std::string_view key)
{
  static constexpr std::string_view kKeys[] = {"Parent", "Kids", "P",     "Dest", "D",     "Pg",
                                               "Next",   "Prev", "First", "Last", "Thumb"};
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

// The objects page `pageIndex` starts from: the page and what its ancestors in the page tree
// hand down to it, found as poppler finds the page (the catalogue the trailer names, its /Pages,
// their /Kids in order, a dictionary of /Kids being a node, any other a page). Nullopt when
// that cannot be followed soundly: more than one catalogue, a node of the tree defined twice or
// not at all, a loop, or a count of pages other than poppler's.
struct TracedPage {
  std::int64_t page = -1;
  std::vector<std::pair<std::int64_t, bool>> starts;  // and whether it is /XObject resources
};

std::optional<TracedPage> tracedPage(const Found& found, int pageIndex, int pageCount)
{
  if (found.objectCount > kMostObjects || found.objectsOverlap || found.roots.empty() || pageIndex < 0 || pageIndex >= pageCount ||
      std::any_of(found.roots.begin(), found.roots.end(), [&](std::int64_t root) { return root != found.roots[0]; })) {
    return std::nullopt;
  }
  const auto only = [&](std::int64_t number) -> std::optional<ObjectFacts> {
    const auto definitions = found.objects.find(number);
    if (definitions == found.objects.end() || definitions->second.size() != 1) {
      return std::nullopt;
    }
    return factsOf(definitions->second.front());
  };
  const auto catalogue = only(found.roots[0]);
  if (!catalogue) {
    return std::nullopt;
  }
  std::optional<std::int64_t> pagesRoot;
  for (const auto& [key, number, asPicture, inTopDictionary] : catalogue->references) {
    if (key == "Pages") {
      if (pagesRoot && *pagesRoot != number) {
        return std::nullopt;
      }
      pagesRoot = number;
    }
  }
  if (!pagesRoot) {
    return std::nullopt;
  }
  struct Node {
    std::int64_t number;
    ObjectFacts facts;
    std::size_t nextKid = 0;
  };
  std::vector<Node> path;
  std::unordered_set<std::int64_t> seen = {*pagesRoot};
  auto root = only(*pagesRoot);
  if (!root || !root->dictionary || root->page || !root->hasKids || root->kidsByReference) {
    return std::nullopt;
  }
  path.push_back({*pagesRoot, std::move(*root)});
  TracedPage traced;
  int pages = 0;
  while (!path.empty()) {
    Node& node = path.back();
    if (node.nextKid == node.facts.kids.size()) {
      path.pop_back();
      continue;
    }
    const std::int64_t kid = node.facts.kids[node.nextKid++];
    if (!seen.insert(kid).second) {
      return std::nullopt;
    }
    auto facts = only(kid);
    if (!facts || !facts->dictionary) {
      return std::nullopt;
    }
    if (!facts->page && facts->hasKids) {
      if (facts->kidsByReference) {
        return std::nullopt;
      }
      path.push_back({kid, std::move(*facts)});
      continue;
    }
    if (pages++ == pageIndex) {
      traced.page = kid;
      traced.starts.emplace_back(kid, false);
      for (const Node& ancestor : path) {
        for (const auto& reference : ancestor.facts.references) {
          if (!leadsAway(reference.key)) {
            traced.starts.emplace_back(reference.number, reference.key == "XObject");
          }
        }
      }
    }
  }
  if (pages != pageCount || traced.page < 0) {
    return std::nullopt;
  }
  return traced;
}

std::int64_t largestOf(const Found& found, std::int64_t direct, const std::vector<std::int64_t>& references)
{
  std::int64_t side = direct;
  for (const std::int64_t reference : references) {
    const auto known = found.integers.find(reference);
    if (known != found.integers.end()) {
      side = std::max(side, known->second);
    }
  }
  return side;
}

// A page's content streams are one drawing to poppler, and an inline image's dictionary may
// begin in one and end in the next: the inline images of `page`'s are counted in `claim` with
// its streams read through together, in their order, and the streams noted in `read`. False
// when one of them is not found.
// The numbers of `page`'s content streams.
std::vector<std::int64_t> contentStreamsOf(const Found& found, const ObjectFacts& page)
{
  std::vector<std::int64_t> streams;
  for (const auto& reference : page.references) {
    if (reference.key == "Contents") {
      streams.push_back(reference.number);
    }
  }
  if (streams.size() == 1) {
    // One stream, or an array of them that is an object of its own.
    const auto definitions = found.objects.find(streams.front());
    if (definitions != found.objects.end() && definitions->second.size() == 1) {
      const ObjectFacts facts = factsOf(definitions->second.front());
      if (!facts.stream && !facts.dictionary) {
        streams.clear();
        for (const auto& reference : facts.references) {
          streams.push_back(reference.number);
        }
      }
    }
  }
  return streams;
}

bool readContents(const Found& found, const ObjectFacts& page, ContentAllowance& allowance, PictureClaim& claim,
                  std::unordered_set<std::int64_t>& read)
{
  const std::vector<std::int64_t> streams = contentStreamsOf(found, page);
  if (std::all_of(streams.begin(), streams.end(), [&](std::int64_t number) { return read.contains(number); })) {
    return true;  // pages drawing the same streams
  }
  std::vector<std::uint8_t> drawing;
  bool allFound = true;
  for (const std::int64_t number : streams) {
    const auto definitions = found.objects.find(number);
    if (definitions == found.objects.end()) {
      allFound = false;
      continue;
    }
    for (const auto body : definitions->second) {
      const ObjectFacts facts = factsOf(body);
      if (facts.stream) {
        allowance.appendDecoded(facts, drawing, claim, true);
        if (claim.unreadable != PictureClaim::Unreadable::No) {
          return true;
        }
      }
    }
    read.insert(number);
  }
  claim.pixels = saturatingAdd(claim.pixels, inlineImagePixels(drawing));
  return allFound;
}

// A name as poppler reads it: "#xx" stands for the byte xx.
std::string decodedName(std::string_view name)
{
  std::string out;
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (name[at] == '#' && at + 2 < name.size()) {
      const int high = hexValue(static_cast<std::uint8_t>(name[at + 1]));
      const int low = hexValue(static_cast<std::uint8_t>(name[at + 2]));
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high << 4 | low);
        at += 2;
        continue;
      }
    }
    out += name[at];
  }
  return out;
}

std::int64_t saturatingTimes(std::int64_t times, std::int64_t each)
{
  return times > 0 && each > kMostPixels / times ? kMostPixels : times * each;
}

// The names a content stream draws with "Do", each with the number of times: the operators as a
// parser reads them (strings and comments stepped over, an inline image's data up to its "EI"),
// and besides every "/Name Do" in the bytes wherever it stands (in a string, or in an inline
// image's data, which poppler may read to another end than its first "EI"). Some may be counted
// twice, never one that poppler draws left out.
std::unordered_map<std::string, std::int64_t> drawnNames(std::span<const std::uint8_t> content)
{
  std::unordered_map<std::string, std::int64_t> names;
  std::unordered_set<std::size_t> counted;  // where the operators read so begin
  Lexer lexer(content, 0);
  Lexer::Token previous;
  for (Lexer::Token token = lexer.next(); token.kind != Lexer::Kind::End; token = lexer.next()) {
    if (token.kind == Lexer::Kind::Word && token.text == "Do" && previous.kind == Lexer::Kind::Name) {
      ++names[decodedName(previous.text)];
      counted.insert(static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(token.text.data()) - content.data()));
    } else if (token.kind == Lexer::Kind::Word && token.text == "ID") {
      const std::string_view text = textOf(content);
      std::size_t end = lexer.at();
      while ((end = text.find("EI", end)) != std::string_view::npos &&
             !((end == 0 || isDelimiter(content[end - 1])) && (end + 2 == content.size() || isDelimiter(content[end + 2])))) {
        end += 2;
      }
      lexer = Lexer(content, end == std::string_view::npos ? content.size() : end + 2);
    }
    previous = token;
  }
  const std::string_view text = textOf(content);
  for (std::size_t at = text.find("Do"); at != std::string_view::npos; at = text.find("Do", at + 2)) {
    if (counted.contains(at) || (at > 0 && !isDelimiter(content[at - 1])) ||
        (at + 2 < content.size() && !isDelimiter(content[at + 2]))) {
      continue;
    }
    std::size_t end = at;
    while (end > 0 && isWhite(content[end - 1])) {
      --end;
    }
    std::size_t start = end;
    while (start > 0 && !isDelimiter(content[start - 1])) {
      --start;
    }
    if (start > 0 && content[start - 1] == '/') {
      ++names[decodedName(text.substr(start, end - start))];
    }
  }
  return names;
}

// What poppler reads of an object that is no stream each time it is drawn: its value from where
// `body` begins in `bytes` (the file), as poppler's parser takes it, at most `most` bytes.
struct ObjectRead {
  std::size_t bytes = 0;
  // Something on the way is reported: a dictionary's key that is no name (skipped a token at a
  // time), or a dictionary or an array left open at "endobj", read on through the file until it
  // closes or the file ends, whatever stands there (the cross-reference table, other objects).
  bool reported = false;
  // The value read on past the object's "endobj" closed, and "stream" follows it: poppler takes
  // the object for that stream ("<< /Subtype /Form endobj /Resources ... >> stream"), the word
  // "endobj" a key that is no name, passed over.
  bool streamFollows = false;
};

ObjectRead readOfObject(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> body, std::size_t most)
{
  struct Open {
    Lexer::Kind close;
    bool keyNext;  // in a dictionary, a key comes next
  };
  const std::size_t start = static_cast<std::size_t>(body.data() - bytes.data());
  const std::size_t bodyEnd = start + body.size();
  Lexer lexer(bytes, start);
  std::vector<Open> open;
  ObjectRead read;
  const auto valueEnded = [&] {
    if (!open.empty() && open.back().close == Lexer::Kind::DictionaryClose) {
      open.back().keyNext = true;
    }
  };
  do {
    if (lexer.at() - start >= most) {
      return {most, true};
    }
    const Lexer::Token token = lexer.next();
    if (token.kind == Lexer::Kind::End) {
      read.reported = read.reported || !open.empty();
      break;
    }
    read.reported = read.reported || lexer.at() > bodyEnd;
    if (!open.empty() && token.kind == open.back().close) {
      open.pop_back();
      valueEnded();
    } else if (!open.empty() && open.back().keyNext) {
      if (token.kind == Lexer::Kind::Name) {
        open.back().keyNext = false;
      } else {
        read.reported = true;
      }
    } else if (token.kind == Lexer::Kind::DictionaryOpen || token.kind == Lexer::Kind::ArrayOpen) {
      open.push_back({token.kind == Lexer::Kind::DictionaryOpen ? Lexer::Kind::DictionaryClose : Lexer::Kind::ArrayClose,
                      token.kind == Lexer::Kind::DictionaryOpen});
    } else {
      (void)lexer.reference(token);  // "12 0 R" is one value
      valueEnded();
    }
  } while (!open.empty());
  read.bytes = std::min(most, lexer.at() - start);
  if (lexer.at() > bodyEnd) {
    const Lexer::Token following = lexer.next();
    read.streamFollows = following.kind == Lexer::Kind::Word && following.text == "stream";
  }
  return read;
}

// What a page draws once its forms are expanded, in bytes of content (PictureClaim::drawnBytes):
// a stream costs its bytes, with its filters undone, and each "/Name Do" in it kFormDrawBytes and
// what the name stands for, a form's own cost (a picture's is its pixels, counted apart; an
// object that is no stream, what poppler reads again of it each time, readCost). A name
// is looked up in the stream's own /Resources /XObject (a page's contents in the page's), as
// poppler looks it up first; a name not
// there (or a stream without resources of its own, or whose resources cannot be read) may stand
// for what the resources of whatever draws the stream name so, and is taken as the dearest of every
// object named so anywhere in the file. Each stream's cost is found once, whatever draws it; a
// stream that comes to draw itself, or one that cannot be read through (past what is left of
// contentStreamAllowance, encoded with a predictor or a picture's filter), is unbounded. Time and
// memory go by the file's size.
class DrawnContent {
public:
  DrawnContent(const Found& found, std::size_t fileBytes)
      : found_(found), allowance_(found, fileBytes), readLeft_(contentStreamAllowance(fileBytes))
  {
  }

  // The names `page`'s content streams draw are looked up in its resources first (a stream
  // that is the contents of more than one page, in those of any of them).
  void addPage(std::span<const std::uint8_t> page)
  {
    for (const std::int64_t number : contentStreamsOf(found_, factsOf(page))) {
      auto& pages = pagesOf_[number];
      if (std::find(pages.begin(), pages.end(), page.data()) == pages.end()) {
        pages.push_back(page.data());
        pageBodies_[page.data()] = page;
      }
    }
  }

  // The bytes of content `streams` draw in all: each the number of an object and whether it is
  // read as content also when it is a picture (a page's /Contents may name one).
  std::int64_t drawnBy(const std::vector<std::pair<std::int64_t, bool>>& streams)
  {
    std::int64_t total = 0;
    for (const auto& [number, asContent] : streams) {
      total = saturatingAdd(total, costOf(streamNode(number, asContent)));
      if (total >= kMostPixels) {
        break;
      }
    }
    return total;
  }

private:
  struct Node {
    std::int64_t number = -1;  // the stream's; -1 for a name looked up among all the file's
    bool asContent = false;
    std::string name;
    bool expanded = false;
    bool open = false;  // being costed: met again, it draws itself
    bool done = false;
    std::int64_t cost = 0;
    std::int64_t bytes = 0;
    std::vector<std::pair<std::size_t, std::int64_t>> calls;  // node, times
  };
  using Names = std::unordered_map<std::string, std::int64_t>;  // the objects an /XObject dictionary names

  std::size_t streamNode(std::int64_t number, bool asContent)
  {
    const auto [where, added] = streamNodes_.try_emplace(number * 2 + (asContent ? 1 : 0), nodes_.size());
    if (added) {
      nodes_.push_back({});
      nodes_.back().number = number;
      nodes_.back().asContent = asContent;
    }
    return where->second;
  }

  std::size_t nameNode(const std::string& name)
  {
    const auto [where, added] = nameNodes_.try_emplace(name, nodes_.size());
    if (added) {
      nodes_.push_back({});
      nodes_.back().name = name;
    }
    return where->second;
  }

  // The cost of `root`, each node it reaches costed once, depth first without recursion.
  std::int64_t costOf(std::size_t root)
  {
    std::vector<std::pair<std::size_t, std::size_t>> path;  // node, its next call
    const auto enter = [&](std::size_t node) {
      if (!nodes_[node].expanded) {
        expand(node);
      }
      nodes_[node].open = true;
      path.emplace_back(node, 0);
    };
    if (!nodes_[root].done) {
      enter(root);
    }
    while (!path.empty()) {
      auto& [node, next] = path.back();
      if (next < nodes_[node].calls.size()) {
        const std::size_t callee = nodes_[node].calls[next].first;
        if (nodes_[callee].open) {
          return kMostPixels;  // drawing itself, without end
        }
        ++next;
        if (!nodes_[callee].done) {
          enter(callee);
        }
        continue;
      }
      Node& finished = nodes_[node];
      std::int64_t cost = finished.bytes;
      for (const auto& [callee, times] : finished.calls) {
        cost = finished.number < 0 ? std::max(cost, nodes_[callee].cost)
                                   : saturatingAdd(cost, saturatingTimes(times, saturatingAdd(kFormDrawBytes,
                                                                                              nodes_[callee].cost)));
      }
      finished.cost = cost;
      finished.open = false;
      finished.done = true;
      path.pop_back();
    }
    return nodes_[root].cost;
  }

  void expand(std::size_t index)
  {
    nodes_[index].expanded = true;
    if (nodes_[index].number < 0) {
      // Every object named so anywhere, once each.
      const auto& candidates = namedAnywhere()[nodes_[index].name];
      std::unordered_set<std::int64_t> once;
      for (const std::int64_t number : candidates) {
        if (once.insert(number).second) {
          const std::size_t callee = streamNode(number, false);
          nodes_[index].calls.emplace_back(callee, 1);
        }
      }
      return;
    }
    const auto definitions = found_.objects.find(nodes_[index].number);
    if (definitions == found_.objects.end()) {
      return;  // nothing is drawn of what is not there
    }
    for (std::span<const std::uint8_t> body : definitions->second) {
      ObjectFacts facts = factsOf(body);
      if (!facts.stream) {
        // No drawing, but poppler reads the object anew each time it is drawn and reports it:
        // a damaged one drawn over and over costs what is read of it each time. Read on into the
        // objects after it, it takes their keys for its own (a key that is no name, such as their
        // headings, is passed over), and so the stream of the last, which it then draws as a
        // form: it may draw any of them. Read on to a stream of its own, it is that stream.
        std::span<const std::uint8_t> readInto;
        std::span<const std::uint8_t> asStream;
        nodes_[index].bytes = saturatingAdd(nodes_[index].bytes, readCost(body, &readInto, &asStream));
        for (const std::int64_t number : objectsWithin(readInto)) {
          const std::size_t callee = streamNode(number, false);  // before nodes_ may grow
          nodes_[index].calls.emplace_back(callee, 1);
        }
        if (asStream.empty()) {
          continue;
        }
        body = asStream;
        facts = factsOf(body);
        if (!facts.stream) {
          continue;
        }
      }
      if (facts.image && !facts.form && !nodes_[index].asContent) {
        continue;  // a picture drawn as one
      }
      PictureClaim unread;
      std::vector<std::uint8_t> content;
      allowance_.appendDecoded(facts, content, unread, true);
      if (unread.unreadable != PictureClaim::Unreadable::No) {
        nodes_[index].bytes = kMostPixels;
        return;
      }
      nodes_[index].bytes = saturatingAdd(nodes_[index].bytes, static_cast<std::int64_t>(content.size()));
      // The stream's own resources, or those of the one page it is the contents of.
      const auto pages = pagesOf_.find(nodes_[index].number);
      std::optional<Names> own;
      if (pages == pagesOf_.end()) {
        own = xObjectsOf(body);
      } else if (pages->second.size() == 1) {
        own = xObjectsOf(pageBodies_.at(pages->second.front()));
      }
      for (const auto& [name, times] : drawnNames(content)) {
        const auto named = own ? own->find(name) : Names::const_iterator();
        const std::size_t callee =
            own && named != own->end() ? streamNode(named->second, false) : nameNode(name);
        nodes_[index].calls.emplace_back(callee, times);
      }
    }
  }

  // What reading an object that is no stream costs poppler each time: its bytes, or, when it
  // reports something on the way, what it reads (an object left open, through the rest of the
  // file) at kReportedReadBytes a byte. An object of an object stream is read once, when its
  // stream is. What is read of all objects together is followed within contentStreamAllowance;
  // past it, the cost is unbounded.
  // `readInto`, when given, is set to the bytes read past the object's end, and `asStream` to
  // the object from its start to the file's end where it is read on to a stream of its own.
  std::int64_t readCost(std::span<const std::uint8_t> body, std::span<const std::uint8_t>* readInto = nullptr,
                        std::span<const std::uint8_t>* asStream = nullptr)
  {
    const std::span<const std::uint8_t> file = found_.file;
    const auto within = [&](const std::uint8_t* at) {
      return std::less_equal<>()(file.data(), at) && std::less_equal<>()(at, file.data() + file.size());
    };
    if (file.empty() || !within(body.data()) || !within(body.data() + body.size())) {
      return static_cast<std::int64_t>(body.size());
    }
    const ObjectRead read = readOfObject(file, body, readLeft_);
    readLeft_ -= read.bytes;
    if (readInto != nullptr && read.bytes > body.size()) {
      *readInto = std::span<const std::uint8_t>(body.data() + body.size(), read.bytes - body.size());
    }
    if (asStream != nullptr && read.streamFollows) {
      const auto start = static_cast<std::size_t>(body.data() - file.data());
      *asStream = file.subspan(start);
    }
    if (readLeft_ == 0) {
      return kMostPixels;
    }
    return read.reported ? saturatingTimes(static_cast<std::int64_t>(read.bytes), kReportedReadBytes)
                         : static_cast<std::int64_t>(body.size());
  }

  // The names of the stream's own /Resources /XObject, each given directly or by reference;
  // nullopt when it has none or they cannot be read.
  std::optional<Names> xObjectsOf(std::span<const std::uint8_t> body)
  {
    Lexer lexer(body, 0);
    const std::optional<Value> dictionary = valueOf(lexer);
    if (!dictionary || dictionary->kind != Lexer::Kind::DictionaryOpen) {
      return std::nullopt;
    }
    const Value* resources = dictionaryOf((*dictionary)["Resources"]);
    const Value* xObjects = resources ? dictionaryOf((*resources)["XObject"]) : nullptr;
    if (!xObjects) {
      return std::nullopt;
    }
    Names names;
    for (std::size_t i = 0; i < xObjects->keys.size(); ++i) {
      if (xObjects->items[i].reference >= 0) {
        names.emplace(decodedName(xObjects->keys[i]), xObjects->items[i].reference);
      }
    }
    return names;
  }

  // The dictionary `value` is, or refers to (an object defined once, read once); null when it
  // is neither.
  const Value* dictionaryOf(const Value* value)
  {
    if (!value || value->kind == Lexer::Kind::DictionaryOpen || value->reference < 0) {
      return value && value->kind == Lexer::Kind::DictionaryOpen ? value : nullptr;
    }
    const auto [where, added] = dictionaries_.try_emplace(value->reference);
    if (added) {
      const auto definitions = found_.objects.find(value->reference);
      if (definitions != found_.objects.end() && definitions->second.size() == 1) {
        Lexer lexer(definitions->second.front(), 0);
        where->second = valueOf(lexer);
      }
    }
    return where->second && where->second->kind == Lexer::Kind::DictionaryOpen ? &*where->second : nullptr;
  }

  // Every object each name stands for somewhere in the file (in any dictionary), found once.
  std::unordered_map<std::string, std::vector<std::int64_t>>& namedAnywhere()
  {
    if (!namedAnywhere_) {
      namedAnywhere_.emplace();
      std::unordered_set<const std::uint8_t*> read;
      for (const auto& [number, definitions] : found_.objects) {
        for (const auto body : definitions) {
          if (read.insert(body.data()).second) {
            for (const auto& reference : factsOf(body).references) {
              (*namedAnywhere_)[decodedName(reference.key)].push_back(reference.number);
            }
          }
        }
      }
    }
    return *namedAnywhere_;
  }

  // The file's own objects whose bodies begin within `bytes` (a part of the file), each once.
  std::vector<std::int64_t> objectsWithin(std::span<const std::uint8_t> bytes)
  {
    if (bytes.empty()) {
      return {};
    }
    if (!byPlace_) {
      byPlace_.emplace();
      byPlace_->reserve(found_.topLevelObjects.size());
      for (const auto& [number, body] : found_.topLevelObjects) {
        byPlace_->emplace_back(body.data(), number);
      }
      std::sort(byPlace_->begin(), byPlace_->end(), [](const auto& a, const auto& b) {
        return std::less<>()(a.first, b.first);
      });
    }
    const auto before = [](const std::pair<const std::uint8_t*, std::int64_t>& entry, const std::uint8_t* at) {
      return std::less<>()(entry.first, at);
    };
    std::vector<std::int64_t> numbers;
    std::unordered_set<std::int64_t> once;
    for (auto entry = std::lower_bound(byPlace_->begin(), byPlace_->end(), bytes.data(), before);
         entry != byPlace_->end() && std::less<>()(entry->first, bytes.data() + bytes.size()); ++entry) {
      if (once.insert(entry->second).second) {
        numbers.push_back(entry->second);
      }
    }
    return numbers;
  }

  const Found& found_;
  ContentAllowance allowance_;
  std::size_t readLeft_;  // of what objects that are no stream may be read, in bytes
  // The file's own objects by where their bodies begin (made when first needed).
  std::optional<std::vector<std::pair<const std::uint8_t*, std::int64_t>>> byPlace_;
  std::vector<Node> nodes_;
  std::unordered_map<std::int64_t, std::size_t> streamNodes_;
  std::unordered_map<std::string, std::size_t> nameNodes_;
  std::unordered_map<std::int64_t, std::optional<Value>> dictionaries_;
  std::unordered_map<std::int64_t, std::vector<const std::uint8_t*>> pagesOf_;  // of content streams
  std::unordered_map<const std::uint8_t*, std::span<const std::uint8_t>> pageBodies_;
  std::optional<std::unordered_map<std::string, std::vector<std::int64_t>>> namedAnywhere_;
};

// The pixels of every image dictionary in the file, and of the inline images of every stream
// that is not a picture's, or that is named somewhere as other than a picture (all of them when
// there are too many objects to know).
PictureClaim wholeFileClaim(const Found& found, std::size_t fileBytes)
{
  // Objects that are /XObject resources, and not named otherwise, name pictures.
  // Objects of an object stream at one offset share their bytes, which are read once.
  std::unordered_set<std::uintptr_t> read;
  const auto firstTime = [&](std::span<const std::uint8_t> body, bool way) {
    return read.insert(reinterpret_cast<std::uintptr_t>(body.data()) * 2 + (way ? 1 : 0)).second;
  };
  std::unordered_set<std::int64_t> xObjects;
  std::unordered_set<std::int64_t> namedOtherwise;
  for (const auto& [number, definitions] : found.objects) {
    for (const auto body : definitions) {
      if (!firstTime(body, false)) {
        continue;
      }
      for (const auto& reference : factsOf(body).references) {
        (reference.key == "XObject" ? xObjects : namedOtherwise).insert(reference.number);
      }
    }
  }
  read.clear();
  std::unordered_set<std::int64_t> namedAsDrawing;
  std::vector<ObjectFacts> pages;  // whatever has /Contents
  std::vector<std::span<const std::uint8_t>> pageBodies;
  for (const auto& [number, definitions] : found.objects) {
    const bool namesPictures = xObjects.contains(number) && !namedOtherwise.contains(number);
    for (const auto body : definitions) {
      if (!firstTime(body, namesPictures)) {
        continue;
      }
      ObjectFacts facts = factsOf(body);
      if (std::any_of(facts.references.begin(), facts.references.end(),
                      [](const ObjectFacts::Reference& reference) { return reference.key == "Contents"; })) {
        pages.push_back(facts);
        pageBodies.push_back(body);
      }
      for (const auto& reference : facts.references) {
        if (!reference.asPicture && !(namesPictures && reference.inTopDictionary)) {
          namedAsDrawing.insert(reference.number);
        }
      }
    }
  }
  const bool allKnown = found.objectCount <= kMostObjects;
  PictureClaim claim;
  const auto sideOf = [&](const Side& side) -> std::int64_t {
    if (side.reference >= 0) {
      const auto known = found.integers.find(side.reference);
      return std::max(side.value, known == found.integers.end() ? -1 : known->second);
    }
    return side.value;
  };
  for (const auto& [width, height] : found.images) {
    claim.pixels = saturatingAdd(claim.pixels, pixelsOf(sideOf(width), sideOf(height)));
  }
  ContentAllowance allowance(found, fileBytes);
  std::unordered_set<std::int64_t> contents;
  for (const ObjectFacts& page : pages) {
    readContents(found, page, allowance, claim, contents);
    if (claim.unreadable != PictureClaim::Unreadable::No) {
      return claim;
    }
  }
  // Any stream named otherwise than as an /XObject resource may be drawn at the top of a page (its
  // contents, an appearance); one named only as a resource is drawn by what draws it, and counted
  // in that.
  std::vector<std::pair<std::int64_t, bool>> drawn;
  std::unordered_set<std::int64_t> once;
  for (const auto& [number, body] : found.topLevelObjects) {
    const ObjectFacts facts = factsOf(body);
    const bool asContent = facts.stream && (!facts.image || !allKnown || namedAsDrawing.contains(number));
    if (facts.stream && (!allKnown || namedAsDrawing.contains(number) || contents.contains(number)) &&
        once.insert(number).second) {
      drawn.emplace_back(number, facts.image);
    }
    if (contents.contains(number)) {
      continue;
    }
    if (asContent) {
      claim.pixels = saturatingAdd(claim.pixels, allowance.inlineImagePixelsOf(facts, claim, facts.form));
    }
    if (claim.unreadable != PictureClaim::Unreadable::No) {
      return claim;
    }
  }
  DrawnContent drawnContent(found, fileBytes);
  for (const auto body : pageBodies) {
    drawnContent.addPage(body);
  }
  claim.drawnBytes = drawnContent.drawnBy(drawn);
  return claim;
}

}  // namespace

std::size_t contentStreamAllowance(std::size_t fileBytes)
{
  return std::clamp<std::size_t>(fileBytes * 64, std::size_t{4} << 20, std::size_t{64} << 20);
}

std::int64_t drawnBytesAllowance(std::chrono::milliseconds time)
{
  return std::max<std::int64_t>(0, time.count()) * (kDrawnBytesPerSecond / 1000);
}

PictureClaim claimedImagePixels(std::span<const std::uint8_t> pdf)
{
  return wholeFileClaim(scanned(pdf), pdf.size());
}

PictureClaim claimedPagePixels(std::span<const std::uint8_t> pdf, int pageIndex, int pageCount)
{
  const Found found = scanned(pdf);
  const std::optional<TracedPage> traced = tracedPage(found, pageIndex, pageCount);
  if (!traced) {
    return wholeFileClaim(found, pdf.size());
  }
  // Everything the page refers to, through any key but those that lead away from it, is taken
  // as drawn (a form's forms, a pattern's or a Type 3 font's pictures, annotations'
  // appearances, soft masks): more than poppler draws, never less. A reference to an object not
  // found sends the count to the whole file.
  PictureClaim claim;
  claim.pageTraced = true;
  ContentAllowance allowance(found, pdf.size());
  // An object is followed once as /XObject resources (whose entries name pictures) and once as
  // anything else.
  std::unordered_set<std::int64_t> seen;
  std::unordered_set<std::uintptr_t> readBodies;
  std::unordered_set<std::int64_t> namedAsDrawing;
  std::vector<std::pair<std::int64_t, ObjectFacts>> pictures;
  std::vector<std::pair<std::int64_t, bool>> streams;  // and whether it is a picture
  std::vector<std::pair<std::int64_t, bool>> waiting = traced->starts;
  for (const auto& [number, xObjects] : waiting) {
    namedAsDrawing.insert(number);
  }
  std::unordered_set<std::int64_t> contents;
  if (!readContents(found, factsOf(found.objects.at(traced->page).front()), allowance, claim, contents)) {
    return wholeFileClaim(found, pdf.size());
  }
  if (claim.unreadable != PictureClaim::Unreadable::No) {
    return claim;
  }
  while (!waiting.empty()) {
    const auto [number, xObjects] = waiting.back();
    waiting.pop_back();
    if (!seen.insert(number * 2 + (xObjects ? 1 : 0)).second) {
      continue;
    }
    // An object not found (in an object stream not read, say) may hold what leads to pictures.
    const auto definitions = found.objects.find(number);
    if (definitions == found.objects.end()) {
      return wholeFileClaim(found, pdf.size());
    }
    // Its pictures are counted the first time it is met, whichever way. Objects of an object
    // stream at one offset share their bytes (and hold no stream), which are read once.
    const bool first = !seen.contains(number * 2 + (xObjects ? 0 : 1));
    for (const auto body : definitions->second) {
      if (!readBodies.insert(reinterpret_cast<std::uintptr_t>(body.data()) * 2 + (xObjects ? 1 : 0)).second) {
        continue;
      }
      const ObjectFacts facts = factsOf(body);
      if (first) {
        claim.pixels = saturatingAdd(claim.pixels, pixelsOf(largestOf(found, facts.width, facts.widthReferences),
                                                            largestOf(found, facts.height, facts.heightReferences)));
        if (facts.stream && !facts.image && !contents.contains(number)) {
          claim.pixels = saturatingAdd(claim.pixels, allowance.inlineImagePixelsOf(facts, claim, true));
          if (claim.unreadable != PictureClaim::Unreadable::No) {
            return claim;
          }
        }
        if (facts.stream && facts.image && !contents.contains(number)) {
          pictures.emplace_back(number, facts);
        }
        if (facts.stream) {
          streams.emplace_back(number, facts.image);
        }
      }
      for (const auto& reference : facts.references) {
        if (!leadsAway(reference.key)) {
          waiting.emplace_back(reference.number, reference.key == "XObject");
          if (!reference.asPicture && !(xObjects && reference.inTopDictionary)) {
            namedAsDrawing.insert(reference.number);
          }
        }
      }
    }
  }
  for (const auto& [number, facts] : pictures) {
    if (namedAsDrawing.contains(number)) {
      claim.pixels = saturatingAdd(claim.pixels, allowance.inlineImagePixelsOf(facts, claim, true));
      if (claim.unreadable != PictureClaim::Unreadable::No) {
        return claim;
      }
    }
  }
  // Whatever the page draws at the top (its contents, its annotations' appearances, patterns,
  // glyphs) is among the streams it reaches that are named otherwise than as /XObject resources;
  // a stream named only as a resource is drawn by what draws it, and counted in that.
  std::vector<std::pair<std::int64_t, bool>> drawn;
  std::unordered_set<std::int64_t> once;
  for (const auto& [number, image] : streams) {
    if ((namedAsDrawing.contains(number) || contents.contains(number)) && once.insert(number).second) {
      drawn.emplace_back(number, image);
    }
  }
  DrawnContent drawnContent(found, pdf.size());
  drawnContent.addPage(found.objects.at(traced->page).front());
  claim.drawnBytes = drawnContent.drawnBy(drawn);
  return claim;
}

}  // namespace pf

// PDF syntax as the picture scan reads it: the small readers of tokens (white space and
// delimiters, whole numbers and sizes as poppler takes them, names with their #xx escapes,
// literal and hexadecimal strings) and values (dictionaries, arrays, references) read from a
// Lexer. A value is read at most eight levels deep, a number at most ten digits long; sums of
// pixels and bytes saturate at kMostPixels rather than overflow.

#include "Platform/PdfScanParts.h"

#include <algorithm>

namespace pf::pdfscan {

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

std::optional<Value> valueOf(Lexer& lexer, int depth)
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
        if (key.kind == Lexer::Kind::End) {
          return std::nullopt;
        }
        lexer = ahead;
        if (key.kind != Lexer::Kind::Name) {
          // A key that is no name (a number, a word such as "endobj" within a damaged object's
          // dictionary, a string, a bracket): poppler reports it and passes over that one token,
          // and so does the scan.
          continue;
        }
        name = key.text;
      }
      // Where a value is due, a closing bracket is one to poppler ("<< / >> /Filter /JPXDecode >>"
      // is one dictionary, its empty key's value ">>"), and the dictionary or array reads on.
      Lexer valueAhead = lexer;
      if (const Lexer::Token closing = valueAhead.next();
          closing.kind == Lexer::Kind::DictionaryClose || closing.kind == Lexer::Kind::ArrayClose) {
        lexer = valueAhead;
        if (close == Lexer::Kind::DictionaryClose) {
          value.keys.push_back(name);
        }
        Value bracket;
        bracket.kind = closing.kind;
        bracket.text = closing.text;
        value.items.push_back(std::move(bracket));
        continue;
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
    // ">>" where a dictionary's value is due is that value, and the dictionary reads on.
    const bool valueDue = !open.empty() && open.back().close == Lexer::Kind::DictionaryClose && !open.back().keyNext;
    if (!open.empty() && token.kind == open.back().close && !valueDue) {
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

std::optional<std::int64_t> wholeNumberOf(const Value* value)
{
  if (!value || value->kind != Lexer::Kind::Word || value->reference >= 0) {
    return std::nullopt;
  }
  const bool negative = value->text.starts_with('-');
  const auto number = integerOf(value->text.substr(negative || value->text.starts_with('+') ? 1 : 0));
  return number ? std::optional<std::int64_t>(negative ? -*number : *number) : std::nullopt;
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

}  // namespace pf::pdfscan

#include "Platform/PlistXml.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "Platform/Base64.h"
#include "Platform/PlistXmlInput.h"
#include "Platform/PlistXmlText.h"
#include "Platform/Unicode.h"

namespace pf::plist_detail {

namespace {

// ---- Reading ----
//
// One pass over the text: a scanner checks the XML and reports elements and text to a builder,
// which makes each value as its element closes. No tree of the document is built, so reading a
// document holds its values and the path of elements open at the moment, and a file is read in
// chunks instead of whole. The scanner keeps the rules of the DOM reader used before it (pugixml
// with whitespace text kept): the same documents are refused, for the same reasons. Numeric
// character references become UTF-8 as that reader wrote them, one to U+0000 ends its text run,
// and unknown entity references stay as they are written. Text that follows a NUL byte is not
// read: the document ends there.

// ---- Values ----

// Makes the values from what the scanner reports. The first element of the document is the
// value, or holds it when it is <plist>. After a fault in a value nothing more is built; the
// structure of <plist> is still followed, as its faults are reported first.
class PlistBuilder {
public:
  void start(std::string_view name)
  {
    ++open_;
    if (skipping_) {
      return;
    }
    if (open_ == 1) {
      if (seenRoot_) {
        skip();  // only the first element of a document is read
      } else if (seenRoot_ = true; name == "plist") {
        frames_.emplace_back(Kind::Plist, 0);
        plistLevel_ = 1;
      } else {
        beginValue(name, 0);
      }
      return;
    }
    Frame& top = frames_.back();
    switch (top.kind) {
    case Kind::Plist:
      if (++top.children > 1) {
        if (structureError_.empty()) {
          structureError_ = "property list XML has more than one top-level value";
        }
        skip();
      } else {
        beginValue(name, 0);
      }
      return;
    case Kind::Array:
      beginValue(name, top.depth + 1);
      return;
    case Kind::Dictionary:
      if (top.key) {
        beginValue(name, top.depth + 1);
      } else if (name == "key") {
        frames_.emplace_back(Kind::Key, top.depth, "key");
      } else {
        fail("dictionary value <" + std::string(name) + "> without a key");
      }
      return;
    case Kind::Key:
    case Kind::Text:
      fail("element inside <" + top.name + ">");
      return;
    }
  }

  void end()
  {
    --open_;
    if (skipping_) {
      skipping_ = open_ > resumeAt_;
      return;
    }
    Frame& top = frames_.back();
    switch (top.kind) {
    case Kind::Plist:
      if (top.children == 0 && structureError_.empty()) {
        structureError_ = "property list XML has no value";
      }
      frames_.pop_back();
      return;
    case Kind::Array: {
      top.array.shrink_to_fit();
      PlistValue value(std::move(top.array));
      frames_.pop_back();
      deliver(std::move(value));
      return;
    }
    case Kind::Dictionary: {
      if (top.key) {
        fail("dictionary key '" + *top.key + "' without a value");
        return;
      }
      // A keyed archive's object reference: {CF$UID = n} with an integer.
      if (top.dictionary.size() == 1) {
        if (const auto* uid = top.dictionary.find("CF$UID"); uid && uid->isInteger() && *uid->asInteger() >= 0) {
          const auto number = static_cast<std::uint64_t>(*uid->asInteger());
          frames_.pop_back();
          deliver(PlistValue::uid(number));
          return;
        }
      }
      top.dictionary.shrinkToFit();
      PlistValue value(std::move(top.dictionary));
      frames_.pop_back();
      deliver(std::move(value));
      return;
    }
    case Kind::Key: {
      makeWellFormed(top.text);
      std::string key = std::move(top.text);
      frames_.pop_back();
      frames_.back().key = std::move(key);
      return;
    }
    case Kind::Text: {
      makeWellFormed(top.text);
      std::optional<PlistValue> value = scalar(top.name, std::move(top.text));
      if (value) {
        frames_.pop_back();
        deliver(std::move(*value));
      }
      return;
    }
    }
  }

  void text(std::string_view text, bool cdata)
  {
    if (skipping_ || frames_.empty()) {
      return;
    }
    Frame& top = frames_.back();
    switch (top.kind) {
    case Kind::Plist:
      return;
    case Kind::Array:
    case Kind::Dictionary:
      if (cdata || !trimmed(text).empty()) {
        fail(top.kind == Kind::Array ? "text between array elements" : "text between dictionary entries");
      }
      return;
    case Kind::Key:
    case Kind::Text:
      if (top.text.empty()) {
        top.text = std::string(text);  // sized to the text, where appending would leave room
      } else {
        top.text += text;
      }
      return;
    }
  }

  // The value of a document scanned without an XML fault; nullopt with `error` set otherwise.
  std::optional<PlistValue> finish(std::string& error)
  {
    if (!structureError_.empty()) {
      error = structureError_;
    } else if (!valueError_.empty()) {
      error = "property list XML is malformed: " + valueError_;
    } else if (!result_) {
      error = "property list XML has no value";
    }
    return error.empty() ? std::move(result_) : std::nullopt;
  }

private:
  enum class Kind { Plist, Array, Dictionary, Key, Text };

  // An element being read: a container and its contents so far, or the text of a key or value.
  struct Frame {
    Frame(Kind frameKind, int valueDepth, std::string_view elementName = {})
        : kind(frameKind), depth(valueDepth), name(elementName)
    {
    }

    Kind kind;
    int depth;  // of the value, counted from the top-level value
    std::string name;
    PlistValue::Array array{};
    PlistValue::Dictionary dictionary{};
    std::optional<std::string> key{};
    std::string text{};
    int children = 0;  // elements inside <plist>
  };

  void beginValue(std::string_view name, int depth)
  {
    if (depth > kMaxPlistDepth) {
      fail("nesting deeper than " + std::to_string(kMaxPlistDepth) + " levels");
    } else if (name == "dict") {
      frames_.emplace_back(Kind::Dictionary, depth);
    } else if (name == "array") {
      frames_.emplace_back(Kind::Array, depth);
    } else if (name == "true" || name == "false") {
      // Whatever such an element holds is not looked at.
      deliver(PlistValue(name == "true"));
      skip();
    } else {
      // An unknown element is refused once its text has been read, as a fault inside it counts first.
      frames_.emplace_back(Kind::Text, depth, name);
    }
  }

  std::optional<PlistValue> scalar(const std::string& name, std::string text)
  {
    if (name == "string") {
      return PlistValue(std::move(text));
    }
    if (name == "integer") {
      if (const auto value = parseInteger(text)) {
        return PlistValue(static_cast<long long>(*value));
      }
      return fail("bad integer '" + text + "'");
    }
    if (name == "real") {
      if (const auto value = parseReal(text)) {
        return PlistValue(*value);
      }
      return fail("bad real '" + text + "'");
    }
    if (name == "date") {
      if (const auto value = parseDate(text)) {
        return PlistValue::date(*value);
      }
      return fail("bad date '" + text + "'");
    }
    if (name == "data") {
      auto bytes = pf::base64Decoded(text);
      if (!bytes) {
        return fail("bad base64 data");
      }
      bytes->shrink_to_fit();
      return PlistValue::data(std::move(*bytes));
    }
    return fail("unknown element <" + name + ">");
  }

  // A finished value goes to the element that holds it.
  void deliver(PlistValue value)
  {
    if (frames_.empty()) {
      result_ = std::move(value);
      return;
    }
    Frame& parent = frames_.back();
    switch (parent.kind) {
    case Kind::Plist:
      result_ = std::move(value);
      return;
    case Kind::Array:
      parent.array.push_back(std::move(value));
      return;
    case Kind::Dictionary:
      parent.dictionary.set(*parent.key, std::move(value));
      parent.key.reset();
      return;
    case Kind::Key:
    case Kind::Text:
      return;
    }
  }

  static void makeWellFormed(std::string& text)
  {
    if (!isValidUTF8(text)) {
      text = wellFormedUTF8(text);
    }
  }

  // Ignores the element just opened, with everything in it.
  void skip()
  {
    resumeAt_ = open_ - 1;
    skipping_ = true;
  }

  // Keeps the first fault, drops what was built and reads on only for <plist>'s structure.
  std::nullopt_t fail(std::string reason)
  {
    if (valueError_.empty()) {
      valueError_ = std::move(reason);
    }
    while (!frames_.empty() && frames_.back().kind != Kind::Plist) {
      frames_.pop_back();
    }
    result_.reset();
    resumeAt_ = plistLevel_;
    skipping_ = open_ > resumeAt_;
    return std::nullopt;
  }

  std::vector<Frame> frames_;
  std::optional<PlistValue> result_;
  std::string valueError_;
  std::string structureError_;
  int open_ = 0;        // elements open in the document
  int plistLevel_ = 0;  // 1 inside a top-level <plist>
  int resumeAt_ = 0;    // while skipping: the open elements at which reading resumes
  bool skipping_ = false;
  bool seenRoot_ = false;
};

// ---- Scanner ----

// Checks the XML and tells the builder about elements and text. Declarations, processing
// instructions, comments and the document type are stepped over; attributes are checked and
// ignored; text outside the top element is ignored.
class XmlScanner {
public:
  XmlScanner(XmlInput& input, PlistBuilder& builder) : in_(input), builder_(builder) {}

  // False for text that is not well-formed XML; `error` then says why and where.
  bool scan()
  {
    if (in_.peek(0) == '\xEF' && in_.peek(1) == '\xBB' && in_.peek(2) == '\xBF') {
      in_.advance(3);
    }
    for (char c = in_.peek(); c != '\0'; c = in_.peek()) {
      if (c == '<') {
        in_.advance();
        if (!tag()) {
          return false;
        }
        textBeforeTag_ = false;
      } else if (names_.empty()) {
        while (in_.peek() != '\0' && in_.peek() != '<') {
          in_.advance();
        }
      } else {
        characterData();
        textBeforeTag_ = true;
      }
    }
    if (!names_.empty()) {
      return fail("Start-end tags mismatch");
    }
    if (!sawElement_) {
      return fail("No document element found", in_.offset());
    }
    return true;
  }

  std::string error;

private:
  // Faults found at the end of the text are placed on its last byte.
  bool fail(const char* reason, std::optional<std::size_t> at = std::nullopt)
  {
    std::size_t offset = at.value_or(in_.offset());
    if (!at && offset > 0 && in_.atEnd()) {
      --offset;
    }
    error = std::string(reason) + " at offset " + std::to_string(offset);
    return false;
  }

  void skipSpaces()
  {
    while (isXmlBlank(in_.peek())) {
      in_.advance();
    }
  }

  // Steps over `word` when the text goes on with it; false (at the first byte that differs)
  // otherwise.
  bool take(std::string_view word)
  {
    for (char c : word) {
      if (in_.peek() != c) {
        return false;
      }
      in_.advance();
    }
    return true;
  }

  // Steps up to and over `terminator`; false when the text ends first.
  bool skipPast(std::string_view terminator)
  {
    for (;;) {
      const char c = in_.peek();
      if (c == '\0') {
        return false;
      }
      if (c == terminator[0]) {
        std::size_t matched = 1;
        while (matched < terminator.size() && in_.peek(matched) == terminator[matched]) {
          ++matched;
        }
        if (matched == terminator.size()) {
          in_.advance(matched);
          return true;
        }
      }
      in_.advance();
    }
  }

  // After '<'.
  bool tag()
  {
    const char c = in_.peek();
    if (isNameStart(static_cast<unsigned char>(c))) {
      return startTag();
    }
    if (c == '/') {
      in_.advance();
      return endTag();
    }
    if (c == '?') {
      in_.advance();
      return processingInstruction();
    }
    if (c == '!') {
      in_.advance();
      return exclamation();
    }
    // A '<' that ends the text after text in an element leaves that element unclosed.
    return fail(c == '\0' && textBeforeTag_ ? "Start-end tags mismatch" : "Could not determine tag type");
  }

  bool startTag()
  {
    std::string name;
    while (isNameChar(static_cast<unsigned char>(in_.peek()))) {
      name += in_.peek();
      in_.advance();
    }
    char c = in_.peek();
    if (c == '>') {
      in_.advance();
      open(std::move(name));
      return true;
    }
    if (c == '/') {
      in_.advance();
      if (in_.peek() != '>') {
        return fail("Error parsing start element tag");
      }
      in_.advance();
      open(std::move(name));
      close();
      return true;
    }
    if (!isXmlBlank(c)) {
      return fail("Error parsing start element tag");
    }
    for (;;) {
      skipSpaces();
      c = in_.peek();
      if (isNameStart(static_cast<unsigned char>(c))) {
        if (!attribute()) {
          return false;
        }
      } else if (c == '/') {
        in_.advance();
        if (in_.peek() != '>') {
          return fail("Error parsing start element tag");
        }
        in_.advance();
        open(std::move(name));
        close();
        return true;
      } else if (c == '>') {
        in_.advance();
        open(std::move(name));
        return true;
      } else {
        return fail("Error parsing start element tag");
      }
    }
  }

  // name = "value" or name = 'value', followed by a space, '/' or '>'.
  bool attribute()
  {
    while (isNameChar(static_cast<unsigned char>(in_.peek()))) {
      in_.advance();
    }
    skipSpaces();
    if (in_.peek() != '=') {
      return fail("Error parsing element attribute");
    }
    in_.advance();
    skipSpaces();
    const char quote = in_.peek();
    if (quote != '"' && quote != '\'') {
      return fail("Error parsing element attribute");
    }
    in_.advance();
    for (char c = in_.peek(); c != quote; c = in_.peek()) {
      if (c == '\0') {
        return fail("Error parsing element attribute");
      }
      in_.advance();
    }
    in_.advance();
    if (isNameStart(static_cast<unsigned char>(in_.peek()))) {
      return fail("Error parsing element attribute");
    }
    return true;
  }

  // After "</".
  bool endTag()
  {
    if (names_.empty()) {
      return fail("Start-end tags mismatch");
    }
    const std::string& name = names_.back();
    const std::size_t nameOffset = in_.offset();
    std::size_t matched = 0;
    for (char c = in_.peek(); isNameChar(static_cast<unsigned char>(c)); c = in_.peek()) {
      if (matched >= name.size() || c != name[matched]) {
        return fail("Start-end tags mismatch", nameOffset);
      }
      ++matched;
      in_.advance();
    }
    if (matched != name.size()) {
      return fail("Start-end tags mismatch", nameOffset);
    }
    skipSpaces();
    if (in_.peek() != '>') {
      return fail("Error parsing end element tag");
    }
    in_.advance();
    close();
    return true;
  }

  // After "<?": a declaration or processing instruction, skipped.
  bool processingInstruction()
  {
    if (!isNameStart(static_cast<unsigned char>(in_.peek()))) {
      return fail("Error parsing document declaration/processing instruction");
    }
    while (isNameChar(static_cast<unsigned char>(in_.peek()))) {
      in_.advance();
    }
    if (in_.peek() == '\0' || !skipPast("?>")) {
      return fail("Error parsing document declaration/processing instruction");
    }
    return true;
  }

  // After "<!": a comment, CDATA section or document type.
  bool exclamation()
  {
    const char c = in_.peek();
    if (c == '-') {
      if (!take("--") || !skipPast("-->")) {
        return fail("Error parsing comment");
      }
      return true;
    }
    if (c == '[') {
      if (!take("[CDATA[")) {
        return fail("Error parsing CDATA section");
      }
      return cdata();
    }
    if (c == 'D') {
      const std::size_t tagOffset = in_.offset() - 2;
      if (!take("DOCTYPE")) {
        return fail("Could not determine tag type");
      }
      if (!names_.empty()) {
        return fail("Error parsing document type declaration", tagOffset);
      }
      return documentType();
    }
    return fail("Could not determine tag type");
  }

  // After "<![CDATA[": its text up to "]]>", line ends made line feeds.
  bool cdata()
  {
    text_.clear();
    const std::size_t start = in_.offset();
    for (;;) {
      const char c = in_.peek();
      if (c == '\0') {
        return fail("Error parsing CDATA section", start);
      }
      if (c == ']' && in_.peek(1) == ']' && in_.peek(2) == '>') {
        in_.advance(3);
        break;
      }
      in_.advance();
      if (c == '\r') {
        text_ += '\n';
        if (in_.peek() == '\n') {
          in_.advance();
        }
      } else {
        text_ += c;
      }
    }
    if (!names_.empty()) {
      builder_.text(text_, true);
    }
    return true;
  }

  // After "<!DOCTYPE": up to its closing '>', stepping over groups, quoted strings, comments,
  // processing instructions and ignored sections.
  bool documentType()
  {
    std::size_t depth = 0;
    for (char c = in_.peek(); c != '\0'; c = in_.peek()) {
      if (c == '<' && in_.peek(1) == '!' && in_.peek(2) != '-') {
        if (in_.peek(2) == '[') {
          if (!ignoredSection()) {
            return false;
          }
        } else {
          in_.advance(2);
          ++depth;
        }
      } else if (c == '<' || c == '"' || c == '\'') {
        if (!documentTypePart()) {
          return false;
        }
      } else if (c == '>') {
        in_.advance();
        if (depth == 0) {
          return true;
        }
        --depth;
      } else {
        in_.advance();
      }
    }
    return fail("Error parsing document type declaration");
  }

  bool documentTypePart()
  {
    const char c = in_.peek();
    bool closed = false;
    if (c == '"' || c == '\'') {
      in_.advance();
      closed = skipPast(std::string_view(&c, 1));
    } else if (in_.peek(1) == '?') {
      in_.advance(2);
      closed = skipPast("?>");
    } else if (in_.peek(1) == '!' && in_.peek(2) == '-' && in_.peek(3) == '-') {
      in_.advance(4);
      closed = skipPast("-->");
    }
    return closed || fail("Error parsing document type declaration");
  }

  bool ignoredSection()
  {
    in_.advance(3);
    std::size_t depth = 0;
    for (char c = in_.peek(); c != '\0'; c = in_.peek()) {
      if (c == '<' && in_.peek(1) == '!' && in_.peek(2) == '[') {
        in_.advance(3);
        ++depth;
      } else if (c == ']' && in_.peek(1) == ']' && in_.peek(2) == '>') {
        in_.advance(3);
        if (depth == 0) {
          return true;
        }
        --depth;
      } else {
        in_.advance();
      }
    }
    return fail("Error parsing document type declaration");
  }

  // Text inside an element, up to the next '<' or the end: line ends made line feeds and
  // references replaced.
  void characterData()
  {
    text_.clear();
    bool ended = false;  // a reference to U+0000 ends the text
    for (;;) {
      const std::string_view run = in_.run();
      std::size_t length = 0;
      while (length < run.size() && run[length] != '<' && run[length] != '&' && run[length] != '\r' &&
             run[length] != '\0') {
        ++length;
      }
      if (!ended) {
        text_.append(run.data(), length);
      }
      in_.advance(length);
      const char c = in_.peek();
      if (c == '<' || c == '\0') {
        break;
      }
      if (c == '\r') {
        in_.advance();
        if (in_.peek() == '\n') {
          in_.advance();
        }
        if (!ended) {
          text_ += '\n';
        }
      } else if (c == '&') {
        const std::size_t before = text_.size();
        reference();
        if (ended) {
          text_.resize(before);
        } else if (const std::size_t nul = text_.find('\0', before); nul != std::string::npos) {
          text_.resize(nul);
          ended = true;
        }
      }
    }
    builder_.text(text_, false);
  }

  // At '&': a character or entity reference. One that is not understood stays as written: its
  // bytes are copied up to the first one that does not fit, and reading goes on from there.
  void reference()
  {
    in_.advance();
    const char first = in_.peek();
    if (first == '#') {
      in_.advance();
      std::string written = "&#";
      const bool hex = in_.peek() == 'x';
      if (hex) {
        in_.advance();
        written += 'x';
      }
      std::uint32_t code = 0;
      bool digits = false;
      for (char c = in_.peek();; c = in_.peek()) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= '0' && u <= '9') {
          code = code * (hex ? 16 : 10) + (u - '0');
        } else if (hex && (u | 0x20) >= 'a' && (u | 0x20) <= 'f') {
          code = code * 16 + ((u | 0x20) - 'a' + 10);
        } else if (c == ';' && digits) {
          in_.advance();
          appendUtf8(code, text_);
          return;
        } else {
          text_ += written;  // not a reference: kept as written
          return;
        }
        digits = true;
        written += c;
        in_.advance();
      }
    }
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"amp;", '&'}, {"apos;", '\''}, {"gt;", '>'}, {"lt;", '<'}, {"quot;", '"'}};
    // Entities are told apart by their first two letters; the rest must follow exactly.
    for (const auto& [name, replacement] : kEntities) {
      if (first != name[0] || (name[0] == 'a' && in_.peek(1) != name[1])) {
        continue;
      }
      std::size_t matched = 0;
      while (matched < name.size() && in_.peek(matched) == name[matched]) {
        ++matched;
      }
      if (matched == name.size()) {
        in_.advance(matched);
        text_ += replacement;
      } else {
        text_ += '&';
        text_.append(name.substr(0, matched));
        in_.advance(matched);
      }
      return;
    }
    text_ += '&';
  }

  void open(std::string name)
  {
    sawElement_ = true;
    builder_.start(name);
    names_.push_back(std::move(name));
  }

  void close()
  {
    builder_.end();
    names_.pop_back();
  }

  XmlInput& in_;
  PlistBuilder& builder_;
  std::vector<std::string> names_;  // of the open elements
  std::string text_;
  bool sawElement_ = false;
  bool textBeforeTag_ = false;  // the '<' being read follows text in an element
};

std::optional<PlistValue> readFrom(XmlInput& input, std::string& error)
{
  PlistBuilder builder;
  XmlScanner scanner(input, builder);
  if (!scanner.scan()) {
    error = "property list XML could not be parsed: " + scanner.error;
    return std::nullopt;
  }
  return builder.finish(error);
}

}  // namespace

std::optional<PlistValue> readXmlPropertyList(std::string_view text, std::string& error)
{
  if (const TextEncoding encoding = guessEncoding(text); encoding != TextEncoding::Utf8) {
    const std::string converted = toUtf8(text, encoding);
    XmlInput input(converted);
    return readFrom(input, error);
  }
  XmlInput input(text);
  return readFrom(input, error);
}

std::optional<PlistValue> readXmlPropertyListInChunks(const XmlChunkReader& read, std::string& error)
{
  XmlInput input(read);
  // The encoding shows in the first bytes; text in another encoding than UTF-8 is converted whole.
  constexpr std::size_t kEncodingBytes = 256;
  (void)input.peek(kEncodingBytes - 1);
  const std::string_view first = input.run();
  if (const TextEncoding encoding = guessEncoding(first); encoding != TextEncoding::Utf8) {
    const std::string converted = toUtf8(input.rest(), encoding);
    XmlInput whole(converted);
    return readFrom(whole, error);
  }
  return readFrom(input, error);
}

}  // namespace pf::plist_detail

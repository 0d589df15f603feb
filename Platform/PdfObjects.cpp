// Finding a PDF's objects as poppler finds them when it repairs a file: one pass over the syntax
// (Scanner) follows dictionaries on a stack and steps over strings, comments and stream data,
// taking each "n g obj" heading wherever it stands (within a string or a stream too), each
// trailer and cross-reference stream (their /Root, /Encrypt and /ID), each image dictionary's
// sizes and each object stream, whose objects are then read from its inflated data. What one
// object says of itself (factsOf) is read from its dictionary alone. Limits: at most
// kMostObjects objects and kMostIntegers whole-number objects are remembered, kMostOpenObjects
// begun and not ended, object streams inflate in proportion to the file; past them the file is
// counted whole rather than followed page by page.

#include "Platform/PdfScanParts.h"

#include <algorithm>
#include <cstring>

namespace pf::pdfscan {

namespace {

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
    bool filterArray = false;       // within the array of its /Filter
    std::int64_t length = -1;       // its /Length, given directly
    std::int64_t lengthObject = -1;  // the object that holds its /Length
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
      // "/Filter [/FlateDecode]": the names in the array are the filters.
      if (Dictionary* dictionary = innermost()) {
        dictionary->filterArray = c == '[' && pendingKey_ == "Filter";
      }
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
    if (dictionary && dictionary->filterArray) {
      (name == "FlateDecode" ? dictionary->flate : dictionary->otherFilter) = true;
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
      } else if (pendingKey_ == "Length") {
        (reference ? dictionary->lengthObject : dictionary->length) = integerOf(token).value_or(-1);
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
    std::int64_t length = last_.length;
    if (const auto known = found_.integers.find(last_.lengthObject); last_.lengthObject >= 0 && known != found_.integers.end()) {
      length = known->second;
    }
    const std::size_t start = streamStart(bytes_, at_);
    if (!endStreamWords_) {
      // Of the file, found once for every scan of a part of it; else of the bytes scanned.
      endStreamWords_ = bytes_.data() == found_.file.data() ? &found_.endStreamWords : &ownEndStreamWords_;
      if (endStreamWords_ == &ownEndStreamWords_) {
        ownEndStreamWords_ = endStreamWords(bytes_);
      }
    }
    const std::size_t end = streamEnd(bytes_, *endStreamWords_, start, length);
    const std::span<const std::uint8_t> data = bytes_.subspan(start, end - start);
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
  const std::vector<std::size_t>* endStreamWords_ = nullptr;  // of bytes_, found when first needed
  std::vector<std::size_t> ownEndStreamWords_;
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

}  // namespace

ObjectFacts factsOf(std::span<const std::uint8_t> body, bool firstEnd)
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
      // Where a dictionary's key is due, poppler passes over a token that is no name, brackets
      // too, one token at a time: "<< /Filter (x) trailer << /Filter /JPXDecode >> stream" is
      // one dictionary to it, whose last /Filter is JPXDecode.
      if (level && level->dictionary && level->expectingKey) {
        continue;
      }
      facts.dictionary = facts.dictionary || (levels.empty() && token.kind == Lexer::Kind::DictionaryOpen);
      levels.push_back({token.kind == Lexer::Kind::DictionaryOpen, true, {}});
      continue;
    case Lexer::Kind::DictionaryClose:
    case Lexer::Kind::ArrayClose:
      // A bracket that closes no open level of its kind is a value or a skipped key to poppler
      // (">>" within an array, "]" within a dictionary); so is ">>" where a dictionary's value
      // is due: "<< / >> /Filter /JPXDecode >> stream" is one dictionary, whose empty key's
      // value is the first ">>".
      if (level && ((level->dictionary && !level->expectingKey) ||
                    level->dictionary != (token.kind == Lexer::Kind::DictionaryClose))) {
        valueDone();
        continue;
      }
      if (!levels.empty()) {
        levels.pop_back();
      }
      if (levels.empty()) {
        // One object: its dictionary, and the stream that may follow it.
        Lexer ahead = lexer;
        if (const Lexer::Token following = ahead.next(); following.kind == Lexer::Kind::Word && following.text == "stream") {
          facts.stream = true;
          facts.dictionary = false;
          facts.data = streamData(body, ahead.at(), firstEnd);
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
      facts.data = streamData(body, lexer.at(), firstEnd);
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
                                  enclosing != levels.rend() && enclosing + 1 == levels.rend(), topKey});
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

std::span<const std::uint8_t> readOnBody(const Found& found, std::span<const std::uint8_t> body)
{
  const std::span<const std::uint8_t> file = found.file;
  const auto start = body.data() - file.data();
  if (body.empty() || start < 0 || static_cast<std::size_t>(start) + body.size() > file.size()) {
    return body;  // in an object stream
  }
  const ObjectRead read = readOfObject(file, body, contentStreamAllowance(file.size()));
  return read.bytes > body.size() ? file.subspan(static_cast<std::size_t>(start), read.bytes) : body;
}

Found scanned(std::span<const std::uint8_t> pdf)
{
  Found found;
  found.file = pdf;
  found.endStreamWords = endStreamWords(pdf);
  // The objects that are a whole number first, wherever they stand: a stream's /Length may be
  // one given after it.
  const auto headings = objectHeadings(pdf);
  for (const auto& [heading, body] : headings) {
    Lexer lexer(pdf, body);
    const Lexer::Token value = lexer.next();
    const auto number = value.kind == Lexer::Kind::Word ? integerOf(value.text) : std::nullopt;
    Lexer numberLexer(pdf, heading);
    const auto object = integerOf(numberLexer.next().text);
    if (const Lexer::Token end = lexer.next(); number && object && end.kind == Lexer::Kind::Word && end.text == "endobj") {
      found.addInteger(*object, *number);
    }
  }
  Scanner(pdf, found, true).run();
  // An object whose heading the scan stepped over (within what it read as a string, say) is read
  // from its heading to the next one, so that each byte is read at most twice.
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

}  // namespace pf::pdfscan

#pragma once

// The parts of the PDF picture scan (PdfImageScan.h) that its files share: the syntax readers,
// the objects found in a file, the decoders of its streams and the costs of what a page draws.
// Each part's method and limits open the file that holds it:
//   PdfSyntax.cpp            tokens, numbers, names, strings and values
//   PdfStreamFilters.cpp     Flate, ASCIIHex, ASCII85, RunLength and LZW, each within a bound
//   PdfObjects.cpp           objects, trailers and object streams found as poppler repairs a file
//   PdfStreamEnds.cpp        where a stream's data ends, as poppler takes it
//   PdfStreamDecryption.cpp  the standard security handler's decryption of streams
//   PdfInlineImages.cpp      inline pictures in content streams, within one allowance
//   PdfDrawnContent.cpp      what a page draws once its forms are expanded
//   PdfAnnotationDraws.cpp   how many times a page's annotations draw each stream
//   PdfPaintedArea.cpp       the area the pictures a content stream draws paint
//   PdfPictureHeaders.cpp    what a picture's own stream says it decodes to
//   PdfJbig2Symbols.cpp      the symbols of a JBIG2 symbol dictionary, decoded for their sizes

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Platform/Limits.h"
#include "Platform/PdfImageScan.h"
#include "Platform/PdfSecurity.h"

namespace pf::pdfscan {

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
// What poppler takes to decode and draw a pixel of a picture, in bytes of plain content: a grey
// picture of 4000 x 4000 pixels of 8 bits, deflated, drawn as tiles of 10 points into a bitmap
// took 14 ns a pixel each draw (1 bit a pixel, 8 ns), against some 15 ns a byte of content.
constexpr std::int64_t kPictureDrawBytesPerPixel = 1;
// What Cairo takes to paint a pixel of a picture poppler draws through its matrix, in pixels to a
// byte of plain content: a picture of 2 x 2 pixels drawn 1,000 times over a page of 1000 x 1000
// points, as a resource, an inline image or through a form, took 1.2 to 1.8 s drawn at a pixel a
// point (1.2 to 1.8 ns a pixel painted), against some 15 ns a byte of content.
constexpr std::int64_t kPaintedPixelsPerByte = 8;
// The bytes of content poppler draws in a second at most, forms counted as kFormDrawBytes.
constexpr std::int64_t kDrawnBytesPerSecond = std::int64_t{64} << 20;

bool isWhite(std::uint8_t c);
bool isDelimiter(std::uint8_t c);
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);
std::int64_t saturatingTimes(std::int64_t times, std::int64_t each);
std::int64_t pixelsOf(std::int64_t width, std::int64_t height);
std::optional<std::int64_t> integerOf(std::string_view token);
// A size as poppler takes it: a whole number, or a real one cut to its whole part ("20000.0",
// "+20000", ".5" is 0); a side too long for the count is the longest there is.
std::optional<std::int64_t> sizeOf(std::string_view token);
std::string_view textOf(std::span<const std::uint8_t> bytes);
int hexValue(std::uint8_t c);
// A name as poppler reads it: "#xx" stands for the byte xx.
std::string decodedName(std::string_view name);

// Decoders of the filters a content stream may use, each stopping at `most` bytes of output and
// setting `cut` when there was more; what came out before an error is kept, as poppler keeps it.
std::vector<std::uint8_t> inflateAtMost(std::span<const std::uint8_t> data, std::size_t most, bool& cut);
std::vector<std::uint8_t> hexDecoded(std::span<const std::uint8_t> data, std::size_t most, bool& cut);
std::vector<std::uint8_t> ascii85Decoded(std::span<const std::uint8_t> data, std::size_t most, bool& cut);
std::vector<std::uint8_t> runLengthDecoded(std::span<const std::uint8_t> data, std::size_t most, bool& cut);
std::vector<std::uint8_t> lzwDecoded(std::span<const std::uint8_t> data, std::size_t most, bool& cut);
// `data` with `filter` undone by the decoder above of its name (or short name); nullopt for a
// filter that is none of these.
std::optional<std::vector<std::uint8_t>> undoneFilter(std::string_view filter, std::span<const std::uint8_t> data,
                                                      std::size_t most, bool& cut);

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

// The bytes a string token stands for: a literal one with its escapes undone, or a hexadecimal
// one.
std::string stringBytes(std::string_view token);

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

std::optional<Value> valueOf(Lexer& lexer, int depth = 0);

// What poppler reads of an object as its value (and again each time it is drawn, when it is no
// stream): its value from where `body` begins in `bytes` (the file), as poppler's parser takes
// it, at most `most` bytes.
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
ObjectRead readOfObject(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> body, std::size_t most);
std::optional<std::int64_t> wholeNumberOf(const Value* value);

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
    std::string_view topKey;       // the key of the object's own dictionary it sits under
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

// Where a stream's data ends (PdfStreamEnds.cpp). streamStart: where the data after "stream" (at
// `at`, past the keyword) begins, past its end of line. endStreamWords: where the word
// "endstream" stands in `bytes` as poppler looks for it past a /Length that does not end at one.
// streamEnd: where the data beginning at `start` ends, by its /Length (`length`, -1 when not
// known) or those words (`words`, of `bytes`). streamData: the data after "stream" in an object's
// body up to its last "endstream" or, with `firstEnd`, its first.
std::size_t streamStart(std::span<const std::uint8_t> bytes, std::size_t at);
std::vector<std::size_t> endStreamWords(std::span<const std::uint8_t> bytes);
std::size_t streamEnd(std::span<const std::uint8_t> bytes, const std::vector<std::size_t>& words, std::size_t start,
                      std::int64_t length);
std::span<const std::uint8_t> streamData(std::span<const std::uint8_t> bytes, std::size_t at, bool firstEnd);

// A stream's data runs to the last "endstream" of `body` (an object's body, which the scan ends
// past the stream's data as poppler takes it) or, with `firstEnd` (the object read on from where
// it begins to the file's end), to the first.
ObjectFacts factsOf(std::span<const std::uint8_t> body, bool firstEnd = false);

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
  // Where the word "endstream" stands in the file as poppler looks for a stream's end past a
  // /Length that does not end at one (PdfObjects.cpp).
  std::vector<std::size_t> endStreamWords;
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
  // What each JBIG2 picture's data (and globals) decode to, by where its data begins, found once:
  // its symbols take decoding (decodedPictureSize).
  mutable std::unordered_map<const std::uint8_t*, std::pair<bool, std::int64_t>> jbig2Sizes;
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

// Every object, trailer, image dictionary and object stream of the file, found as poppler finds
// them repairing it, with the file's decryption when it is encrypted.
Found scanned(std::span<const std::uint8_t> pdf);
// An object of the file (`body`, up to its "endobj") as poppler's parser reads its value: on past
// an "endobj" that stands within its dictionary or array until the value closes (a fuzzed page
// held "... endobj 5 0 obj << ..." within its /Annots, and poppler drew the 1,900 annotations
// after it), at most contentStreamAllowance bytes; `body` itself when it closes within it.
std::span<const std::uint8_t> readOnBody(const Found& found, std::span<const std::uint8_t> body);

// How the file's streams are decrypted, from its trailers' /Encrypt (each the same dictionary,
// and in every trailer) and the first string of their /ID (each the same); left unknown when
// it cannot be said, or when the file needs a password.
void findDecryption(std::span<const std::uint8_t> pdf, Found& found);
// The data of a stream as its filters take it: decrypted in an encrypted file (but for
// cross-reference streams, and metadata left plain); nullopt when it cannot be.
std::optional<std::vector<std::uint8_t>> decryptedData(const Found& found, std::span<const std::uint8_t> data,
                                                       std::int64_t number, std::int64_t generation);
// The data of the stream `facts` describes as its filters take it: decrypted (into `storage`) in
// an encrypted file, but for cross-reference streams and metadata left plain; nullopt when it
// cannot be decrypted.
std::optional<std::span<const std::uint8_t>> dataToFilter(const Found& found, const ObjectFacts& facts,
                                                          std::vector<std::uint8_t>& storage);

// What a picture's own stream says it decodes to (PdfPictureHeaders.cpp): for a JPEG, JPEG 2000
// or JBIG2 picture, the pixels read from its data's header (`known` false when no header can be
// read before the bytes the scan undoes run out); for any other, nothing known beyond its
// dictionary (0 pixels, known).
struct PictureSize {
  bool known = true;
  std::int64_t pixels = 0;
};
PictureSize decodedPictureSize(const Found& found, const ObjectFacts& facts);
// What the new symbols of a JBIG2 symbol dictionary segment's data (from its flags) make the
// decoder decode and hold, in pixels: their widths times heights, decoded as the decoder decodes
// them (PdfJbig2Symbols.cpp), and two for each symbol declared (the decoder's pointer to it);
// decoding stops once past `most`. A dictionary coded in a way not decoded there (Huffman
// tables, refinement and aggregation, contexts taken from another dictionary) is priced by its
// declared symbols alone. Nullopt when its data runs out before its symbols do (the decoder would
// read on from nothing).
std::optional<std::int64_t> jbig2SymbolPixels(std::span<const std::uint8_t> segment, std::int64_t most);
// The largest of a side given directly (`direct`, -1 for none) and the whole numbers that
// `references` name.
std::int64_t largestOf(const Found& found, std::int64_t direct, const std::vector<std::int64_t>& references);
// What a picture decodes to each time it is drawn: the larger of its dictionary's Width x Height
// and what its data says (decodedPictureSize; its dictionary's alone where that cannot be read,
// and then `unknown`, when given, is set).
std::int64_t picturePixels(const Found& found, const ObjectFacts& facts, bool* unknown = nullptr);

// The pixels the inline images of a content stream claim.
std::int64_t inlineImagePixels(std::span<const std::uint8_t> content);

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
  void appendDecoded(const ObjectFacts& facts, std::vector<std::uint8_t>& out, PictureClaim& claim, bool drawn);

private:
  const Found& found_;
  std::size_t left_;
};

// The numbers of `page`'s content streams.
std::vector<std::int64_t> contentStreamsOf(const Found& found, const ObjectFacts& page);
// A page's content streams are one drawing to poppler, and an inline image's dictionary may
// begin in one and end in the next: the inline images of `page`'s are counted in `claim` with
// its streams read through together, in their order, and the streams noted in `read`. False
// when one of them is not found.
bool readContents(const Found& found, const ObjectFacts& page, ContentAllowance& allowance, PictureClaim& claim,
                  std::unordered_set<std::int64_t>& read);

// An object that is no stream but that poppler reads on past its end, its dictionary left open
// (keys that are no names passed over), into the dictionary and data of a stream after it: the
// object as poppler takes it, from its start to the file's end (factsOf reads it so); empty when
// it is not read on into a stream.
std::span<const std::uint8_t> streamReadOnTo(const Found& found, std::span<const std::uint8_t> body);

// Where an inline image's data ends in `content` (its "ID" read up to `from`): past the first
// "EI" that stands as a word, or at the content's end.
std::size_t endOfInlineImage(std::span<const std::uint8_t> content, std::size_t from);

// A matrix as PDF gives one ([a b c d e f], a point (x, y) mapped to (a x + c y + e, b x + d y + f)).
struct Matrix {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;
  // This one, then `outer` (as "cm" sets this one within `outer`'s space).
  Matrix then(const Matrix& outer) const;
  double areaScale() const;  // what an area is multiplied by
};

// A rectangle of user space, its corners ordered.
struct Box {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  double area() const;  // 0 when empty
  Box mapped(const Matrix& m) const;  // the box around the rectangle `m` maps this to
};

// A rectangle given as an array of four numbers, or a matrix of six (none given: the identity);
// nullopt for anything else (a reference among them included).
std::optional<Box> boxOf(const Value* value);
std::optional<Matrix> matrixOf(const Value* value);
// The area of `box` within `clip` (none: unclipped), at most `most`, which it also is when the
// numbers overflow.
double clippedArea(const Box& box, const std::optional<Box>& clip, double most);

// A form as the stream that draws it places it: its /Matrix, and its /BBox, which clips it.
struct FormPlace {
  Matrix matrix;
  std::optional<Box> box;
};

// What the pictures a content stream draws paint in its own space, within its clip, each draw's
// area at most `most`: inline images, and for each name drawn with "Do", the area of the unit
// square (a picture) through each draw's matrix, the sum of those matrices' area scales (for a
// form, to scale what it paints), and the area of the form's box through its matrix where
// `placeOf` gives the form's place. Where the matrix is lost (nested past what is followed, or
// overflowing) a draw paints `most`, and its entry is `lost`.
struct PaintedCalls {
  struct PerName {
    std::int64_t draws = 0;
    double unitArea = 0.0;
    double scale = 0.0;
    double boxArea = 0.0;
    bool boxKnown = false;
    bool lost = false;
  };
  PerName inlineImages;
  std::unordered_map<std::string, PerName> byName;
};
PaintedCalls paintedCallsOf(std::span<const std::uint8_t> content, const std::optional<Box>& clip, double most,
                            const std::function<std::optional<FormPlace>(const std::string&)>& placeOf);

// What the pages `pages` (their bodies) draw once their forms are expanded, from `streams`: each
// the number of an object and whether it is read as content also when it is a picture.
// Each page comes with its box where it has none of its own (one it inherits); its own /MediaBox
// (within its /CropBox) clips what its contents paint.
struct DrawnWork {
  std::int64_t bytes = 0;          // of content (PictureClaim::drawnBytes)
  std::int64_t picturePixels = 0;  // of pictures, over every draw (PictureClaim::drawnPicturePixels)
  std::int64_t paintedPixels = 0;  // by pictures, over every draw (PictureClaim::paintedPixels)
  // A picture drawn (or its mask) whose size cannot be read from its data (decodedPictureSize).
  bool pictureUnknown = false;
};
struct DrawnPage {
  std::span<const std::uint8_t> body;
  std::optional<Box> inheritedBox;
};
// `timesDrawn` gives the streams poppler draws more than once at the top of a page (the
// appearance of annotations listed several times, or shared): each such draw costs kFormDrawBytes
// and all the stream draws, again.
DrawnWork drawnWorkOf(const Found& found, std::size_t fileBytes, const std::vector<DrawnPage>& pages,
                      const std::vector<std::pair<std::int64_t, bool>>& streams,
                      const std::unordered_map<std::int64_t, std::int64_t>& timesDrawn = {});

// How many times the annotations of the page `page` (its body) have poppler draw each stream: the
// page's /Annots (an array of its own or an object of its own), each entry as often as it is
// listed, an annotation written in the array counting as one; an annotation draws every stream it
// names (its /AP's /N, and /D and /R, each state's), also through dictionaries of its own (an /AP
// or a dictionary of states given by reference), two such steps at most, but not along the keys
// that lead away from the page (leadsAway). Time and memory go by the objects read, each at most
// once a step.
std::unordered_map<std::int64_t, std::int64_t> annotationDraws(const Found& found, std::span<const std::uint8_t> page);
// Whether a reference under `key` leads to what poppler does not draw with the page: up or down
// the page tree (/Parent, /Kids), to the page an annotation sits on or a destination is (/P,
// /Dest, /D, /Pg), along a chain of actions, outlines or beads (/Next, /Prev, /First, /Last),
// or to a thumbnail (/Thumb).
bool leadsAway(std::string_view key);
// The box a page's drawing is clipped to, from its own dictionary: its /MediaBox, within its
// /CropBox where it has one; nullopt when it has no /MediaBox of its own that reads as one.
std::optional<Box> ownPageBox(std::span<const std::uint8_t> page);
// The most a single draw of a picture paints on a page drawn at a pixel a point: the largest
// bitmap a page is drawn into.
constexpr double kMostPaintedPerDraw = static_cast<double>(limits::kBitmapPixels);

}  // namespace pf::pdfscan

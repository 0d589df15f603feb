/*
 * Decides whether the EPS line reader can follow a file's body, and reads the aliases a prolog
 * gives operators. fromProlog starts from the default alias table and stores each definition it
 * recognises, keyed by the operator's full name. matches and unfollowedWord then test tokens
 * against those names and aliases, so the table has to be built from the prolog before either is
 * used. unfollowedWord tokenises a body much as PostScript does and returns the first word it
 * cannot account for. boundingBoxOf and bodyOf read the DSC markers around that body.
 */
#include "Shared/VectorParser/VectorParserEPSOperators.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_set>
#include <vector>

#include "Shared/VectorParser/VectorParserEPSReader.h"
#include "Shared/VectorParser/VectorParserText.h"

namespace {

using Text = VectorParserText;

// The operators the line reader carries out (by name or by an alias), and words that change
// nothing it reads: dictionary and save bookkeeping, the page's end, the tags Cairo writes around
// marked content, and a clip to a rectangle (Cairo clips to the page it draws within).
const std::unordered_set<std::string_view>& followedOperators()
{
  // Two-word entries such as "clip newpath" never match a single token of the body. They are there
  // because a prolog procedure "/cp {clip newpath} bd" is stored under that body, and finding it
  // here makes its alias "cp" known.
  static const std::unordered_set<std::string_view> names = {
      "moveto",  "lineto",       "curveto",        "closepath",       "newpath",      "fill",
      "eofill",  "stroke",       "clip",           "eoclip",          "clip newpath", "eoclip newpath",
      "gsave",   "grestore",     "scale",          "setlinewidth",    "setlinecap",   "setlinejoin",
      "setmiterlimit", "setrgbcolor", "setcmykcolor", "setgray",     "setdash",      "re",
      "rectfill", "cm",          "CM",             "Q",               "shfill",       "clp_npth"};
  return names;
}

const std::unordered_set<std::string_view>& harmlessWords()
{
  // "true" and "false" are also the only words besides "def" that may appear between concat and
  // the shading.
  static const std::unordered_set<std::string_view> words = {
      "def", "bind", "begin", "end", "dict", "save", "restore", "showpage", "true", "false", "null",
      "rectclip", "BDC", "EMC"};
  return words;
}

bool isDelimiter(char c)
{
  // Whitespace and PostScript's delimiter characters end a word; '/' also begins a literal name
  // and '%' a comment.
  return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '(' || c == ')' || c == '<' || c == '>' ||
         c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
}

// Whether `word` is a PostScript number: an integer, a real ("-.5", "1e-3") or a radix number
// ("16#ff").
bool isNumber(std::string_view word)
{
  // Radix form: one or more digits before '#' and at least one letter or digit after it. "#ff" and
  // "16#" are not numbers, and the characters after '#' are not checked against the base.
  if (const std::size_t hash = word.find('#'); hash != std::string_view::npos) {
    return hash > 0 && hash + 1 < word.size() &&
           std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(hash),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }) &&
           std::all_of(word.begin() + static_cast<std::ptrdiff_t>(hash) + 1, word.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
  }
  bool digits = false;
  std::size_t i = 0;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
    ++i;
  }
  while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i])) != 0) {
    ++i;
    digits = true;
  }
  if (i < word.size() && word[i] == '.') {
    ++i;
    while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i])) != 0) {
      ++i;
      digits = true;
    }
  }
  // The mantissa needs a digit on at least one side of the point, so ".5" and "5." are numbers but
  // "-" and "." are not.
  if (!digits) {
    return false;
  }
  if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
      ++i;
    }
    const std::size_t exponent = i;
    while (i < word.size() && std::isdigit(static_cast<unsigned char>(word[i])) != 0) {
      ++i;
    }
    // An exponent mark needs at least one digit after its optional sign, so "1e" and "1e+" are not
    // numbers.
    if (i == exponent) {
      return false;
    }
  }
  // Any character left over fails the test, so "1.5x" is a word and not a number.
  return i == word.size();
}

}  // namespace

// Defaults before any prolog is read. The identity entries ("re" to "re") let matches accept
// Cairo's bare operators, and a prolog definition for the same name later replaces its default
// alias.
VectorParserEPSOperators::VectorParserEPSOperators()
      : aliases_{{"fill", "f"},         {"lineto", "l"},        {"moveto", "m"},  {"curveto", "c"},
                 {"closepath", "h"},    {"stroke", "S"},        {"scale", "scale"}, {"translate", "translate"},
                 {"setcmykcolor", "cmyk"}, {"setrgbcolor", "rgb"},
                 // What Cairo's EPS output uses without a prolog definition the scan can read.
                 {"re", "re"},          {"cm", "cm"},           {"rectfill", "rectfill"}}
{
}

void VectorParserEPSOperators::store(const std::string& name, const std::string& alias)
{
  // Once the table is full, new names are dropped, but a name already present can still be
  // reassigned. A later definition of a name always replaces the earlier alias.
  if (aliases_.size() >= VectorParserEPSReader::kMaxOperatorTableSize && aliases_.find(name) == aliases_.end()) {
    return;
  }
  aliases_[name] = alias;
}

bool VectorParserEPSOperators::matches(std::string_view lastToken, std::string_view name) const
{
  if (lastToken == name) {
    return true;
  }
  const auto found = aliases_.find(name);
  // Each name holds one alias, so with fill mapped to "f" the token "f" matches "fill", while a
  // second alias for fill would replace "f".
  return found != aliases_.end() && found->second == lastToken;
}

// Reads the operator aliases a prolog defines: "/m/moveto ldf", "/l { lineto } def",
// "/cp {clip newpath} bd", "/m/moveto".
VectorParserEPSOperators VectorParserEPSOperators::fromProlog(std::string_view text)
{
  VectorParserEPSOperators table;
  std::size_t start = 0;
  // `<=` also reads a final line that has no line break. A "\r\n" pair yields an empty line
  // between its two characters, which the length test below skips.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\n\r", start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() < 4) {
      continue;
    }
    // Most lines (the drawing) are none of the three forms: skip them before copying.
    const std::size_t lastBreak = line.find_last_of(" /");
    // For "/m/moveto ldf" the last word is "ldf". For "/m/moveto" it is "moveto", and that line
    // passes only through its leading '/'.
    const std::string_view lastWordOfLine = lastBreak == std::string_view::npos ? line : line.substr(lastBreak + 1);
    if (lastWordOfLine != "ldf" && lastWordOfLine != "def" && !line.ends_with("bd") && line.front() != '/') {
      continue;
    }
    std::string blanked(line);
    // Blanking the slashes splits "/m/moveto ldf" into words. An empty piece before the name, as
    // from the blank and slash of "/m /moveto ldf", moves the alias one piece further back to "m".
    std::replace(blanked.begin(), blanked.end(), '/', ' ');
    const std::vector<std::string_view> pieces = Text::split(blanked, ' ');
    const std::string_view lastWord = pieces.empty() ? std::string_view() : pieces.back();
    if (lastWord == "ldf") {
      if (pieces.size() < 3) {
        continue;
      }
      // The "ldf" form stores the operator under its full name with the preceding word as alias:
      // moveto → m.
      const std::string_view name = pieces[pieces.size() - 2];
      std::string_view alias = pieces[pieces.size() - 3];
      if (alias.empty() && pieces.size() >= 4) {
        alias = pieces[pieces.size() - 4];
      }
      if (!name.empty() && name.size() <= kMaxOperatorLength && !alias.empty() && alias.size() <= kMaxAliasLength) {
        table.store(std::string(name), std::string(alias));
      }
    } else if (lastWord == "def" || line.ends_with("bd")) {
      std::string definition(line);
      // Normalising the blanks inside braces lets "/l { lineto } def" and "/l {lineto} def" both
      // give the body "lineto". The alias is the text from the first '/' up to '{', with its
      // blanks removed ("l").
      Text::replaceAll(definition, "{ ", "{");
      Text::replaceAll(definition, " }", "}");
      const std::size_t slash = definition.find('/');
      const std::size_t open = definition.find('{');
      const std::size_t close = definition.find('}');
      if (slash == std::string::npos || open == std::string::npos || close == std::string::npos || open < slash ||
          close < open) {
        continue;
      }
      std::string alias = definition.substr(slash + 1, open - slash - 1);
      std::erase(alias, ' ');
      std::string body = definition.substr(open + 1, close - open - 1);
      if (body.empty() || body.size() > kMaxOperatorLength || alias.empty() || alias.size() > kMaxAliasLength) {
        continue;
      }
      // A body that sets a colour word before painting counts as the paint operator alone, so its
      // alias is followed just as fill, eofill or stroke would be.
      if (body == "fCol fill") {
        body = "fill";
      } else if (body == "fCol eofill") {
        body = "eofill";
      } else if (body == "sCol stroke") {
        body = "stroke";
      }
      // Stored under the whole body, for example "clip newpath" → "cp", which is why
      // followedOperators lists those two-word bodies.
      table.store(body, alias);
    } else if (line.front() == '/') {
      // "/m/moveto" splits into "", "m" and "moveto". Exactly three parts are required, and moveto
      // is stored with the alias m.
      const std::vector<std::string_view> parts = Text::split(line, '/');
      if (parts.size() == 3 && !parts[2].empty() && parts[2].size() <= kMaxOperatorLength && !parts[1].empty() &&
          parts[1].size() <= kMaxAliasLength) {
        table.store(std::string(parts[2]), std::string(parts[1]));
      }
    }
  }
  return table;
}

std::string VectorParserEPSOperators::unfollowedWord(std::string_view body, bool letterOperators) const
{
  // Known words are the harmless words, the followed operator names, and the aliases of followed
  // names only. An alias whose operator is not followed stays unknown.
  std::unordered_set<std::string_view> known = harmlessWords();
  for (const std::string_view name : followedOperators()) {
    known.insert(name);
  }
  for (const auto& [name, alias] : aliases_) {
    if (followedOperators().contains(name)) {
      known.insert(alias);
    }
  }
  if (letterOperators) {
    for (const std::string_view letter : {"L", "C", "Y", "V", "v", "y", "sh"}) {
      known.insert(letter);
    }
  }
  // After "concat" the reader's matrix is not the file's: only a shading, which paints the clip
  // made before, may follow until the state is restored.
  bool placingShading = false;
  std::size_t dictionaryDepth = 0;
  std::size_t i = 0;
  const std::size_t size = body.size();
  while (i < size) {
    const char c = body[i];
    // Brackets and braces are skipped without being matched, so the words inside procedure bodies
    // are checked like any others.
    if (std::isspace(static_cast<unsigned char>(c)) != 0 || c == '[' || c == ']' || c == '{' || c == '}') {
      ++i;
    } else if (c == '%') {
      // A comment, DSC lines included, is skipped up to its line break or to the end of the body.
      i = body.find_first_of("\n\r", i);
      i = i == std::string_view::npos ? size : i;
    } else if (c == '(') {
      // Nested parentheses are counted and a backslash skips the next byte, so "(a(b)c)" is passed
      // over whole. An unterminated string runs to the end of the body.
      int depth = 0;
      for (; i < size; ++i) {
        if (body[i] == '\\') {
          ++i;
        } else if (body[i] == '(') {
          ++depth;
        } else if (body[i] == ')' && --depth == 0) {
          break;
        }
      }
      ++i;
    } else if (c == '<' && i + 1 < size && body[i + 1] == '<') {
      // Words inside << >> are skipped further down. A ">>" with no matching "<<" leaves the depth
      // at zero instead of wrapping round.
      ++dictionaryDepth;
      i += 2;
    } else if (c == '>' && i + 1 < size && body[i + 1] == '>') {
      dictionaryDepth = dictionaryDepth > 0 ? dictionaryDepth - 1 : 0;
      i += 2;
    } else if (c == '<') {
      // Hexadecimal data, or ASCII85 data between "<~" and "~>".
      const bool ascii85 = i + 1 < size && body[i + 1] == '~';
      // "<41>" is skipped to just after '>', and "<~...~>" to just after "~>". Without the closing
      // mark the rest of the body is consumed.
      i = body.find(ascii85 ? "~>" : ">", i + 1);
      i = i == std::string_view::npos ? size : i + (ascii85 ? 2 : 1);
    } else if (c == ')' || c == '>') {
      // A lone ')' or '>' is returned as the unfollowed word itself.
      return std::string(1, c);  // unbalanced: not text the reader can follow
    } else {
      const bool literal = c == '/';
      const std::size_t start = literal ? i + 1 : i;
      i = start;
      while (i < size && !isDelimiter(body[i])) {
        ++i;
      }
      const std::string_view word = body.substr(start, i - start);
      // A dictionary's values name what they hold (a shading's function): no drawing.
      if (literal || word.empty() || isNumber(word) || dictionaryDepth > 0) {
        continue;
      }
      // Example: "[1 0 0 1 5 5] concat /Sh0 shfill Q" is followed, because numbers and the literal
      // are skipped and shfill ends the state. "concat 0 0 m" returns "concat". The word that ends
      // the state must still be known.
      if (word == "concat") {
        placingShading = true;
        continue;
      }
      const bool restores = word == "Q" || matches(word, "grestore");
      const bool shades = word == "shfill" || (letterOperators && word == "sh");
      if (placingShading) {
        if (restores || shades) {
          placingShading = false;
        } else if (word != "def" && word != "true" && word != "false") {
          return "concat";
        }
      }
      // The first unknown word is the answer; the empty string returned at the end means every
      // word was followed.
      if (!known.contains(word)) {
        return std::string(word);
      }
    }
  }
  return {};
}

std::optional<pf::Rect> VectorParserEPSOperators::boundingBoxOf(std::string_view header)
{
  // The HiRes marker is tried first, then the integer one. "%%BoundingBox: (atend)", a box with
  // fewer than four numbers, a box without area or a box that is not finite moves on to the next
  // marker. Example: "10 20 110 70" gives origin (10,20) and size 100 × 50.
  for (std::string_view marker : {"%%HiResBoundingBox:", "%%BoundingBox:"}) {
    const std::size_t found = header.find(marker);
    if (found == std::string_view::npos) {
      continue;
    }
    std::string_view rest = header.substr(found + marker.size());
    rest = rest.substr(0, rest.find_first_of("\n\r"));
    const std::vector<std::string_view> numbers = Text::splitAtBlanks(rest);
    if (numbers.size() < 4) {
      continue;
    }
    const double left = Text::leadingDouble(numbers[0]);
    const double bottom = Text::leadingDouble(numbers[1]);
    const double right = Text::leadingDouble(numbers[2]);
    const double top = Text::leadingDouble(numbers[3]);
    const pf::Rect box(left, bottom, right - left, top - bottom);
    if (box.isFinite() && box.width() > 0.0 && box.height() > 0.0) {
      return box;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> VectorParserEPSOperators::bodyOf(std::string_view text)
{
  std::size_t start = std::string_view::npos;
  // The markers are tried in this order, so "%%EndPageSetup" is used whenever present, even when
  // "%%EndProlog" comes earlier in the text.
  for (std::string_view marker : {"%%EndPageSetup", "%%EndSetup", "%%EndProlog"}) {
    const std::size_t found = text.find(marker);
    if (found != std::string_view::npos) {
      start = found + marker.size();
      break;
    }
  }
  std::size_t end = std::string_view::npos;
  for (std::string_view marker : {"%%PageTrailer", "%%Trailer"}) {
    end = text.find(marker);
    if (end != std::string_view::npos) {
      break;
    }
  }
  if (end == std::string_view::npos) {
    // Without a trailer marker the body stops three bytes before the end of the text.
    end = text.size() >= 3 ? text.size() - 3 : 0;
  }
  // nullopt when there is no start marker, when the marker ends the text, or when a trailer marker
  // comes before the start marker.
  if (start == std::string_view::npos || start < 1 || start >= text.size() || end < 1 || end >= text.size() ||
      end < start) {
    return std::nullopt;
  }
  return text.substr(start, end - start);
}


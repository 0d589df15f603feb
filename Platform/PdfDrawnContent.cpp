// What a page draws once its forms are expanded, in bytes of content: each content stream costs
// its bytes (filters undone), each "/Name Do" a fixed cost of drawing a form (kFormDrawBytes) plus
// what the name stands for, found as poppler looks it up (the stream's own resources first, then
// the dearest object so named anywhere). The streams form a graph of names and objects whose
// costs are found once each, bottom up; a stream that comes to draw itself or cannot be read
// through is unbounded. An object that is no stream costs what poppler reads of it again each
// time it is named (readOfObject). Beside the bytes, the pixels of the pictures drawn are added up
// over every draw the same way: poppler decodes a picture again each time it is drawn. Time and
// memory go by the file's size.

#include "Platform/PdfScanParts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace pf::pdfscan {

namespace {

// The names a content stream draws with "Do", each with the number of times: the operators as a
// parser reads them (strings and comments stepped over, an inline image's data up to its "EI"),
// and besides every "/Name Do" in the bytes wherever it stands (in a string, or in an inline
// image's data, which poppler may read to another end than its first "EI"). Some may be counted
// twice, never one that poppler draws left out. Beside them, the patterns it paints with: each
// fill or stroke made while a pattern is the colour ("/Name scn", "/Name SCN", kept by q and Q
// until another colour is set) draws the pattern's cell again, as poppler draws it (5,000 fills
// with a pattern of 200 squares took it 4.2 s).
struct DrawnNames {
  std::unordered_map<std::string, std::int64_t> forms;
  std::unordered_map<std::string, std::int64_t> patterns;
};

DrawnNames drawnNames(std::span<const std::uint8_t> content)
{
  DrawnNames drawn;
  auto& names = drawn.forms;
  std::unordered_set<std::size_t> counted;  // where the operators read so begin
  // The pattern of the fill and of the stroke, empty for a colour; saved by q, restored by Q.
  struct Paint {
    std::string fill;
    std::string stroke;
  };
  Paint paint;
  std::vector<Paint> saved;
  constexpr std::size_t kMostSaved = 1024;  // deeper q are still counted, their paint not kept
  std::size_t depth = 0;
  Lexer lexer(content, 0);
  Lexer::Token previous;
  for (Lexer::Token token = lexer.next(); token.kind != Lexer::Kind::End; token = lexer.next()) {
    if (token.kind == Lexer::Kind::Word && token.text == "Do" && previous.kind == Lexer::Kind::Name) {
      ++names[decodedName(previous.text)];
      counted.insert(static_cast<std::size_t>(reinterpret_cast<const std::uint8_t*>(token.text.data()) - content.data()));
    } else if (token.kind == Lexer::Kind::Word && token.text == "ID") {
      lexer = Lexer(content, endOfInlineImage(content, lexer.at()));
    } else if (token.kind == Lexer::Kind::Word) {
      const std::string_view op = token.text;
      if (op == "scn" || op == "SCN") {
        (op == "scn" ? paint.fill : paint.stroke) =
            previous.kind == Lexer::Kind::Name ? decodedName(previous.text) : std::string();
      } else if (op == "sc" || op == "rg" || op == "g" || op == "k" || op == "cs") {
        paint.fill.clear();
      } else if (op == "SC" || op == "RG" || op == "G" || op == "K" || op == "CS") {
        paint.stroke.clear();
      } else if (op == "q") {
        if (depth++ < kMostSaved) {
          saved.push_back(paint);
        }
      } else if (op == "Q" && depth > 0) {
        if (depth-- <= kMostSaved) {
          paint = std::move(saved.back());
          saved.pop_back();
        }
      } else {
        const bool fills = op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*" || op == "b" || op == "b*";
        const bool strokes = op == "S" || op == "s" || op == "B" || op == "B*" || op == "b" || op == "b*";
        if (fills && !paint.fill.empty()) {
          ++drawn.patterns[paint.fill];
        }
        if (strokes && !paint.stroke.empty()) {
          ++drawn.patterns[paint.stroke];
        }
      }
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
  return drawn;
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
  void addPage(const DrawnPage& page)
  {
    const std::optional<Box> box = ownPageBox(page.body);
    const std::optional<Box> clip = box ? box : page.inheritedBox;
    for (const std::int64_t number : contentStreamsOf(found_, factsOf(page.body))) {
      auto& pages = pagesOf_[number];
      if (std::find(pages.begin(), pages.end(), page.body.data()) == pages.end()) {
        pages.push_back(page.body.data());
        pageBodies_[page.body.data()] = page.body;
        // A stream that is the contents of several pages is clipped by the largest of their boxes.
        auto [where, added] = contentClips_.try_emplace(number, clip);
        if (!added && (!clip || !where->second || clip->area() > where->second->area())) {
          where->second = clip && where->second ? clip : std::nullopt;
        }
      }
    }
    if (clip) {
      pageArea_ = pageArea_ ? std::max(*pageArea_, clip->area()) : clip->area();
    } else {
      pageArea_ = kMostPaintedPerDraw;
    }
  }

  // The bytes of content `streams` draw in all, and the pixels of the pictures they draw over
  // every draw: each stream the number of an object and whether it is read as content also when
  // it is a picture (a page's /Contents may name one).
  // A stream `timesDrawn` names is drawn that many times, each a form's draw.
  DrawnWork drawnBy(const std::vector<std::pair<std::int64_t, bool>>& streams,
                    const std::unordered_map<std::int64_t, std::int64_t>& timesDrawn)
  {
    DrawnWork total;
    double painted = 0.0;
    const double pageMost = std::min(pageArea_.value_or(kMostPaintedPerDraw), kMostPaintedPerDraw);
    for (const auto& [number, asContent] : streams) {
      const std::size_t node = streamNode(number, asContent);
      const auto times = timesDrawn.find(number);
      const std::int64_t draws = times == timesDrawn.end() ? 1 : std::max<std::int64_t>(1, times->second);
      const std::int64_t each = costOf(node);
      total.bytes = saturatingAdd(total.bytes, times == timesDrawn.end()
                                                   ? each
                                                   : saturatingTimes(draws, saturatingAdd(kFormDrawBytes, each)));
      total.picturePixels = saturatingAdd(total.picturePixels, saturatingTimes(draws, nodes_[node].picturePixels));
      // A page's contents paint within the page's box. A form or pattern the page draws at the top
      // (an annotation's appearance, a pattern's cell) is scaled to where it goes: each of its
      // pictures paints the page. Other streams (a Type 3 font's glyphs) paint what they paint in
      // their own space, the page at most a picture.
      const Node& drawn = nodes_[node];
      const double anywhere = static_cast<double>(drawn.picture ? 1 : drawn.pictureDraws) * pageMost;
      painted += static_cast<double>(draws) * (pagesOf_.contains(number) && !drawn.picture ? drawn.painted
                                                : drawn.picture || drawn.form       ? anywhere
                                                                                    : std::min(anywhere, drawn.painted));
      if (total.bytes >= kMostPixels) {
        break;
      }
    }
    total.pictureUnknown = pictureUnknown_;
    total.paintedPixels = painted >= static_cast<double>(kMostPixels) || !(painted >= 0.0)
                              ? kMostPixels
                              : static_cast<std::int64_t>(painted);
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
    // The pixels the pictures it draws decode to, over every draw (a picture's own, once).
    std::int64_t picturePixels = 0;
    std::int64_t ownPixels = 0;  // a picture's, drawn as one
    std::vector<std::pair<std::size_t, std::int64_t>> calls;  // node, times
    // Where each call came from: the name drawn (empty for calls not read from operators) and
    // what its draws paint in this stream's space.
    std::vector<std::string> callNames;
    PaintedCalls paintedCalls;
    bool picture = false;               // a picture drawn as one
    bool form = false;                  // a form or a pattern
    std::optional<FormPlace> place;     // a form's, where its dictionary says it
    double most = kMostPaintedPerDraw;  // what one draw within it paints at most: its clip's area
    // The pictures it draws over every draw (a picture: itself), saturating, and the area they
    // paint in its own space.
    std::int64_t pictureDraws = 0;
    double painted = 0.0;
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
      std::int64_t pixels = finished.ownPixels;
      for (const auto& [callee, times] : finished.calls) {
        cost = finished.number < 0 ? std::max(cost, nodes_[callee].cost)
                                   : saturatingAdd(cost, saturatingTimes(times, saturatingAdd(kFormDrawBytes,
                                                                                              nodes_[callee].cost)));
        pixels = finished.number < 0 ? std::max(pixels, nodes_[callee].picturePixels)
                                     : saturatingAdd(pixels, saturatingTimes(times, nodes_[callee].picturePixels));
      }
      finished.cost = cost;
      finished.picturePixels = pixels;
      paint(finished);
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
        facts = factsOf(body, true);
        if (!facts.stream) {
          continue;
        }
      }
      if (facts.image && !facts.form && !nodes_[index].asContent) {
        // A picture drawn as one: decoded whole at each draw, however small it is drawn, and so
        // are its soft mask and its mask when they are pictures.
        // One whose size its data does not tell (a picture reached only as poppler reads a damaged
        // object on into the stream after it) leaves the page unreadable, as it does met as itself.
        std::int64_t pixels = picturePixels(found_, facts, &pictureUnknown_);
        for (const ObjectFacts::Reference& reference : facts.references) {
          const auto mask = reference.key == "SMask" || reference.key == "Mask" ? found_.objects.find(reference.number)
                                                                                  : found_.objects.end();
          if (mask != found_.objects.end() && !mask->second.empty()) {
            const ObjectFacts maskFacts = factsOf(mask->second.front());
            if (maskFacts.stream && maskFacts.image) {
              pixels = saturatingAdd(pixels, picturePixels(found_, maskFacts, &pictureUnknown_));
            }
          }
        }
        nodes_[index].ownPixels = std::max(nodes_[index].ownPixels, pixels);
        nodes_[index].picture = true;
        continue;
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
      const std::optional<Box> clip = clipOf(nodes_[index].number, body);
      if (clip) {
        nodes_[index].most = std::min(clip->area(), kMostPaintedPerDraw);
      }
      if (facts.form) {
        nodes_[index].form = true;
        nodes_[index].place = placeOf(body);
      }
      const DrawnNames drawn = drawnNames(content);
      // A pattern's name is looked up among every object so named: the stream's /XObject
      // resources do not hold patterns. Where it paints is not followed (no name of a draw).
      for (const auto& [name, times] : drawn.patterns) {
        const std::size_t callee = nameNode(name);
        nodes_[index].calls.emplace_back(callee, times);
        nodes_[index].callNames.emplace_back();
      }
      for (const auto& [name, times] : drawn.forms) {
        const auto named = own ? own->find(name) : Names::const_iterator();
        const std::size_t callee =
            own && named != own->end() ? streamNode(named->second, false) : nameNode(name);
        nodes_[index].calls.emplace_back(callee, times);
        nodes_[index].callNames.push_back(name);
      }
      nodes_[index].paintedCalls = paintedCallsOf(content, clip, nodes_[index].most, [&](const std::string& name) {
        const auto named = own ? own->find(name) : Names::const_iterator();
        return own && named != own->end() ? formPlaceOf(named->second) : std::nullopt;
      });
    }
  }

  // The pictures `node` draws and the area they paint in its own space, from its callees' (done
  // before it): a picture drawn paints its unit square through each draw's matrix, a form what it
  // paints scaled by its matrices, or its box through them for each of its pictures, whichever is
  // less; whatever is placed in a way not known (a name looked up among the file's, a draw whose
  // matrix is lost, one found only loosely) paints the most a draw within the node paints for
  // each picture it draws.
  void paint(Node& node)
  {
    if (node.picture) {
      node.pictureDraws = 1;
      return;
    }
    std::int64_t draws = node.paintedCalls.inlineImages.draws;
    double painted = node.paintedCalls.inlineImages.unitArea;
    for (std::size_t i = 0; i < node.calls.size(); ++i) {
      const auto& [callee, times] = node.calls[i];
      const Node& drawn = nodes_[callee];
      const std::int64_t each = drawn.picture ? 1 : drawn.pictureDraws;
      if (node.number < 0) {
        draws = std::max(draws, each);  // one of the objects so named
        continue;
      }
      const std::int64_t pictures = saturatingTimes(times, each);
      draws = saturatingAdd(draws, pictures);
      const double worst = static_cast<double>(pictures) * node.most;
      const auto entry = i < node.callNames.size() ? node.paintedCalls.byName.find(node.callNames[i])
                                                   : node.paintedCalls.byName.end();
      if (entry == node.paintedCalls.byName.end() || entry->second.lost || entry->second.draws < times) {
        painted += worst;
      } else if (drawn.picture) {
        painted += std::min(worst, entry->second.unitArea);
      } else if (drawn.place && drawn.number >= 0) {
        double least = std::min(worst, entry->second.scale * drawn.place->matrix.areaScale() * drawn.painted);
        if (entry->second.boxKnown) {
          least = std::min(least, static_cast<double>(each) * entry->second.boxArea);
        }
        painted += std::isnan(least) ? worst : least;
      } else {
        painted += worst;
      }
    }
    node.pictureDraws = draws;
    node.painted = std::min(painted, static_cast<double>(kMostPixels));
  }

  // What clips a stream's drawing in its own space: a page's contents its page's box, a form its
  // /BBox; nullopt when not known.
  std::optional<Box> clipOf(std::int64_t number, std::span<const std::uint8_t> body)
  {
    const auto page = contentClips_.find(number);
    if (page != contentClips_.end()) {
      return page->second;
    }
    const std::optional<FormPlace> place = placeOf(body);
    return place ? place->box : std::nullopt;
  }

  // A form's matrix and box from its dictionary; nullopt when it is no form or its matrix cannot
  // be read.
  std::optional<FormPlace> placeOf(std::span<const std::uint8_t> body)
  {
    Lexer lexer(body, 0);
    const std::optional<Value> dictionary = valueOf(lexer);
    if (!dictionary || dictionary->kind != Lexer::Kind::DictionaryOpen) {
      return std::nullopt;
    }
    const Value* subtype = (*dictionary)["Subtype"];
    if (!subtype || subtype->kind != Lexer::Kind::Name || subtype->text != "Form") {
      return std::nullopt;
    }
    const std::optional<Matrix> matrix = matrixOf((*dictionary)["Matrix"]);
    if (!matrix) {
      return std::nullopt;
    }
    return FormPlace{*matrix, boxOf((*dictionary)["BBox"])};
  }

  // The place of the form object `number` (defined once), read once.
  std::optional<FormPlace> formPlaceOf(std::int64_t number)
  {
    const auto [where, added] = places_.try_emplace(number);
    if (added) {
      const auto definitions = found_.objects.find(number);
      if (definitions != found_.objects.end() && definitions->second.size() == 1) {
        where->second = placeOf(definitions->second.front());
      }
    }
    return where->second;
  }

  // What reading an object that is no stream costs poppler each time: its bytes, or, when it
  // reports something on the way, what it reads (an object left open, through the rest of the
  // file) at kReportedReadBytes a byte. An object of an object stream is read once, when its
  // stream is. What is read of all objects together is followed within contentStreamAllowance;
  // past it, the cost is unbounded.
  // `readInto`, when given, is set to the bytes read past the object's end (or, when it reports
  // something within them, to all it read but its first byte), and `asStream` to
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
    } else if (readInto != nullptr && read.reported && read.bytes > 1) {
      // Read through what the scan took for its own body and that holds other objects (a
      // string left open within its dictionary ran over the forms after it, which poppler drew
      // ten by ten, nine deep): any of them may be what poppler takes it for.
      *readInto = std::span<const std::uint8_t>(body.data() + 1, read.bytes - 1);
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
  bool pictureUnknown_ = false;  // a picture drawn whose size its data does not tell
  // The file's own objects by where their bodies begin (made when first needed).
  std::optional<std::vector<std::pair<const std::uint8_t*, std::int64_t>>> byPlace_;
  std::vector<Node> nodes_;
  std::unordered_map<std::int64_t, std::size_t> streamNodes_;
  std::unordered_map<std::string, std::size_t> nameNodes_;
  std::unordered_map<std::int64_t, std::optional<Value>> dictionaries_;
  std::unordered_map<std::int64_t, std::vector<const std::uint8_t*>> pagesOf_;  // of content streams
  std::unordered_map<const std::uint8_t*, std::span<const std::uint8_t>> pageBodies_;
  std::optional<std::unordered_map<std::string, std::vector<std::int64_t>>> namedAnywhere_;
  std::unordered_map<std::int64_t, std::optional<Box>> contentClips_;  // of pages' content streams
  std::optional<double> pageArea_;  // the largest page's, in square points
  std::unordered_map<std::int64_t, std::optional<FormPlace>> places_;
};

}  // namespace

std::size_t endOfInlineImage(std::span<const std::uint8_t> content, std::size_t from)
{
  const std::string_view text = textOf(content);
  std::size_t end = from;
  while ((end = text.find("EI", end)) != std::string_view::npos &&
         !((end == 0 || isDelimiter(content[end - 1])) && (end + 2 == content.size() || isDelimiter(content[end + 2])))) {
    end += 2;
  }
  return end == std::string_view::npos ? content.size() : end + 2;
}

std::span<const std::uint8_t> streamReadOnTo(const Found& found, std::span<const std::uint8_t> body)
{
  const std::span<const std::uint8_t> file = found.file;
  const auto within = [&](const std::uint8_t* at) {
    return std::less_equal<>()(file.data(), at) && std::less_equal<>()(at, file.data() + file.size());
  };
  if (file.empty() || body.empty() || !within(body.data()) || !within(body.data() + body.size())) {
    return {};
  }
  if (!readOfObject(file, body, contentStreamAllowance(file.size())).streamFollows) {
    return {};
  }
  return file.subspan(static_cast<std::size_t>(body.data() - file.data()));
}

DrawnWork drawnWorkOf(const Found& found, std::size_t fileBytes, const std::vector<DrawnPage>& pages,
                      const std::vector<std::pair<std::int64_t, bool>>& streams,
                      const std::unordered_map<std::int64_t, std::int64_t>& timesDrawn)
{
  DrawnContent drawnContent(found, fileBytes);
  for (const DrawnPage& page : pages) {
    drawnContent.addPage(page);
  }
  return drawnContent.drawnBy(streams, timesDrawn);
}

std::optional<Box> ownPageBox(std::span<const std::uint8_t> page)
{
  Lexer lexer(page, 0);
  const std::optional<Value> dictionary = valueOf(lexer);
  if (!dictionary || dictionary->kind != Lexer::Kind::DictionaryOpen) {
    return std::nullopt;
  }
  std::optional<Box> box = boxOf((*dictionary)["MediaBox"]);
  const std::optional<Box> crop = boxOf((*dictionary)["CropBox"]);
  if (box && crop) {
    box = Box{std::max(box->x0, crop->x0), std::max(box->y0, crop->y0), std::min(box->x1, crop->x1),
              std::min(box->y1, crop->y1)};
  }
  return box;
}

}  // namespace pf::pdfscan

#include "MorvNode/Controller/MVSvgExportBody.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementImage.h"
#include "MorvNode/Elements/MVSharedGraphicsStore.h"
#include "MorvNode/Elements/MVSvgWriter.h"
#include "Platform/Base64.h"
#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Platform/Limits.h"
#include "Platform/PackedBytes.h"
#include "Platform/Unicode.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

constexpr std::string_view kStoredVectorImageSuffix = "[NSImage]";
constexpr std::size_t kBase64LineLength = 64;
constexpr std::string_view kBackgroundID = "Artboard background";

// The general entities declared in a document type's internal subset, <!ENTITY name "value">
// (or with single quotes); the first declaration of a name binds, as XML has it.
std::map<std::string, std::string, std::less<>> declaredEntities(std::string_view doctype)
{
  std::map<std::string, std::string, std::less<>> entities;
  constexpr std::string_view kDeclaration = "<!ENTITY";
  for (std::size_t at = doctype.find(kDeclaration); at != std::string::npos; at = doctype.find(kDeclaration, at + 1)) {
    const std::size_t nameStart = doctype.find_first_not_of(" \t\r\n", at + kDeclaration.size());
    if (nameStart == std::string::npos || doctype[nameStart] == '%') {
      continue;  // a parameter entity: only used inside the document type
    }
    const std::size_t nameEnd = doctype.find_first_of(" \t\r\n", nameStart);
    const std::size_t quote = nameEnd == std::string::npos ? nameEnd : doctype.find_first_not_of(" \t\r\n", nameEnd);
    if (quote == std::string::npos || (doctype[quote] != '"' && doctype[quote] != '\'')) {
      continue;  // an external entity (SYSTEM or PUBLIC): nothing to write out
    }
    const std::size_t valueEnd = doctype.find(doctype[quote], quote + 1);
    if (valueEnd == std::string::npos) {
      break;
    }
    entities.emplace(std::string(doctype.substr(nameStart, nameEnd - nameStart)),
                     std::string(doctype.substr(quote + 1, valueEnd - quote - 1)));
  }
  return entities;
}

// Replaces the references in text that the parser left as written: character references,
// the five predefined entities and the entities the document declares, which may refer to
// earlier ones. Every byte written and every reference followed counts against one budget for
// the whole file, so nested entities cannot blow a small file up into a huge one.
class EntityExpander {
public:
  EntityExpander(std::map<std::string, std::string, std::less<>> entities, std::size_t budget)
      : entities_(std::move(entities)), budget_(budget)
  {
  }

  // nullopt for a reference to an undeclared entity, a reference loop, or an exhausted budget
  // (then `error` says which).
  std::optional<std::string> expand(std::string_view text)
  {
    std::string out;
    if (!append(text, 0, out)) {
      return std::nullopt;
    }
    return out;
  }

  std::string error;

private:
  static constexpr int kMaxNesting = 16;

  bool spend(std::size_t amount)
  {
    if (amount > budget_) {
      error = "its entities expand beyond the size limit";
      return false;
    }
    budget_ -= amount;
    return true;
  }

  bool append(std::string_view text, int nesting, std::string& out)
  {
    if (nesting > kMaxNesting) {
      error = "its entities refer to each other too deeply";
      return false;
    }
    std::size_t start = 0;
    for (std::size_t amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', start)) {
      if (!spend(amp - start + 1)) {
        return false;
      }
      out.append(text, start, amp - start);
      const std::size_t semicolon = text.find(';', amp);
      if (semicolon == std::string_view::npos) {
        error = "a reference without its end";
        return false;
      }
      const std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
      start = semicolon + 1;
      if (!name.empty() && name[0] == '#') {
        const bool hex = name.size() > 1 && name[1] == 'x';
        std::uint32_t codePoint = 0;
        const char* first = name.data() + (hex ? 2 : 1);
        const auto result = std::from_chars(first, name.data() + name.size(), codePoint, hex ? 16 : 10);
        if (result.ec != std::errc() || result.ptr != name.data() + name.size() || result.ptr == first) {
          error = "a malformed character reference";
          return false;
        }
        pf::appendCodePoint(out, pf::isXmlCharacter(codePoint) ? codePoint : pf::kReplacementCharacter);
        continue;
      }
      static const std::pair<std::string_view, char> predefined[] = {
          {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
      const auto known = std::find_if(std::begin(predefined), std::end(predefined),
                                      [&](const auto& entry) { return entry.first == name; });
      if (known != std::end(predefined)) {
        out += known->second;
        continue;
      }
      const auto declared = entities_.find(name);
      if (declared == entities_.end()) {
        error = "it refers to the undeclared entity '" + std::string(name) + "'";
        return false;
      }
      if (!append(declared->second, nesting + 1, out)) {
        return false;
      }
    }
    if (!spend(text.size() - start)) {
      return false;
    }
    out.append(text, start);
    return true;
  }

  std::map<std::string, std::string, std::less<>> entities_;
  std::size_t budget_;
};

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";

// A name without a colon as SVG files use them: an ASCII letter or "_", then letters, digits,
// "_", "-" and ".". (XML allows more; nothing SVG draws needs it.)
bool isPlainName(std::string_view name)
{
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !letter(name[0])) {
    return false;
  }
  return std::all_of(name.begin() + 1, name.end(), [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

// The prefix (when there is one) and the local part of a qualified name; no local part for a
// name that is not one.
std::pair<std::optional<std::string_view>, std::optional<std::string_view>> qualifiedName(std::string_view name)
{
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) {
    return {std::nullopt, isPlainName(name) ? std::optional(name) : std::nullopt};
  }
  const std::string_view prefix = name.substr(0, colon);
  const std::string_view local = name.substr(colon + 1);
  if (!isPlainName(prefix) || !isPlainName(local)) {
    return {std::nullopt, std::nullopt};
  }
  return {prefix, local};
}

// Hashes std::string and std::string_view alike, so that views look strings up without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// The namespace prefixes in scope during one walk of a file: each prefix's bindings, innermost
// last, and the prefixes in the order they were bound, so that an element's own bindings are
// dropped once its content is done (a copy of the scope per element would hold declarations x
// elements entries). A look-up takes the same time however many prefixes are bound: an element
// may declare thousands and use them all.
class NamespaceScope {
public:
  void bind(std::string_view prefix, std::string_view uri)
  {
    auto found = bindings_.find(prefix);
    if (found == bindings_.end()) {
      found = bindings_.emplace(std::string(prefix), std::vector<std::string>()).first;
    }
    found->second.emplace_back(uri);
    order_.push_back(&found->first);
  }
  // The URI the prefix stands for; nullptr when it is not bound.
  const std::string* bound(std::string_view prefix)
  {
    ++lookups_;
    const auto found = bindings_.find(prefix);
    return found == bindings_.end() || found->second.empty() ? nullptr : &found->second.back();
  }
  std::size_t size() const { return order_.size(); }
  // Drops the bindings made after the scope had `size` of them.
  void resize(std::size_t size)
  {
    while (order_.size() > size) {
      bindings_.find(*order_.back())->second.pop_back();
      order_.pop_back();
    }
  }
  std::size_t lookups() const { return lookups_; }

private:
  // Node-based: the keys stay where they are while others are added.
  std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>> bindings_;
  std::vector<const std::string*> order_;  // keys of bindings_
  std::size_t lookups_ = 0;
};

// The view box of a stored SVG file's root that has none, as this system's reader draws the
// file: from the origin over the page the file was read with (its width and height in pixels,
// or the extent of its content where they are relative or missing). Written into the symbol,
// so that other readers scale the file into the box of each <use> as the drawing does, instead
// of showing it at its own size; nullopt when the page is unknown or empty.
std::optional<std::string> viewBoxOfPage(const MVSharedGraphicsStore& store, const std::string& imageName)
{
  // The image the file was read into, stored beside the file while an element shows it.
  const std::optional<MVSharedGraphicObject> object = store.objectNamed(imageName);
  const auto* image = object ? std::get_if<std::shared_ptr<const pf::Image>>(&*object) : nullptr;
  if (image == nullptr || *image == nullptr) {
    return std::nullopt;
  }
  const pf::Size page = (*image)->size();
  if (!(page.width > 0) || !(page.height > 0) || !std::isfinite(page.width) || !std::isfinite(page.height)) {
    return std::nullopt;
  }
  return "0 0 " + MVSvgWriter::number(page.width) + " " + MVSvgWriter::number(page.height);
}


// Collects pugixml's output into a string.
struct StringWriter : pugi::xml_writer {
  void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string text;
};

// Ids handed out to the elements of embedded files across one export: an element keeps its
// own id while no one else has it, then gets "-2", "-3"... appended, as the export's own ids do.
class EmbeddedIDs {
public:
  explicit EmbeddedIDs(std::vector<std::string> reserved) : used_(reserved.begin(), reserved.end()) {}

  std::string claim(const std::string& base)
  {
    int& suffix = lastSuffix_[base];
    if (suffix == 0) {
      suffix = 1;
      if (used_.insert(base).second) {
        claimed_.push_back(base);
        return base;
      }
    }
    while (true) {
      std::string candidate = base + "-" + std::to_string(++suffix);
      if (used_.insert(candidate).second) {
        claimed_.push_back(candidate);
        return candidate;
      }
    }
  }
  // Every id claim() handed out, in order.
  const std::vector<std::string>& claimed() const { return claimed_; }

private:
  std::set<std::string, std::less<>> used_;
  std::map<std::string, int, std::less<>> lastSuffix_;
  std::vector<std::string> claimed_;
};

using IDMap = std::map<std::string, std::string, std::less<>>;  // an id as the file has it -> as written

bool isBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The text with each url(#id) that names a renamed id naming its new one; quotes and blanks
// inside the parentheses are kept as written.
std::string withRenamedURLs(std::string_view text, const IDMap& renamed)
{
  std::string out;
  std::size_t copied = 0;
  const auto startsURL = [&text](std::size_t at) {
    constexpr std::string_view kURL = "url(";
    for (std::size_t i = 0; i < kURL.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(text[at + i])) != kURL[i]) {
        return false;
      }
    }
    return true;
  };
  for (std::size_t at = 0; at + 4 <= text.size(); ++at) {
    if (!startsURL(at)) {
      continue;
    }
    std::size_t start = at + 4;
    while (start < text.size() && isBlank(text[start])) {
      ++start;
    }
    const char quote = start < text.size() && (text[start] == '"' || text[start] == '\'') ? text[start] : '\0';
    if (quote != '\0') {
      ++start;
    }
    if (start >= text.size() || text[start] != '#') {
      continue;
    }
    ++start;
    std::size_t end = start;
    while (end < text.size() && text[end] != ')' && (quote != '\0' ? text[end] != quote : !isBlank(text[end]))) {
      ++end;
    }
    const auto found = renamed.find(text.substr(start, end - start));
    if (found == renamed.end() || found->second == found->first) {
      continue;
    }
    out.append(text, copied, start - copied);
    out += found->second;
    copied = end;
    at = end - 1;
  }
  if (copied == 0) {
    return std::string(text);
  }
  out.append(text, copied);
  return out;
}

// A style sheet with its url(#id) references and the #id of its selectors naming the new ids.
// Only selectors are looked at for #id (in declarations "#abc" is a colour); at-rule preludes
// and comments are left as written.
// `charactersRead` grows by the characters searched for selectors.
std::string withRenamedStyleSheet(std::string_view text, const IDMap& renamed, std::size_t& charactersRead)
{
  const std::string sheet = withRenamedURLs(text, renamed);
  const auto identifierCharacter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  std::string out;
  std::size_t copied = 0;
  std::size_t preludeStart = 0;
  for (std::size_t at = 0; at < sheet.size(); ++at) {
    const char c = sheet[at];
    if (c == '/' && at + 1 < sheet.size() && sheet[at + 1] == '*') {
      const std::size_t close = sheet.find("*/", at + 2);
      at = close == std::string::npos ? sheet.size() : close + 1;
      preludeStart = at + 1;
      continue;
    }
    if (c == '"' || c == '\'') {
      const std::size_t close = sheet.find(c, at + 1);
      at = close == std::string::npos ? sheet.size() : close;
      continue;
    }
    if (c == ';' || c == '}') {
      preludeStart = at + 1;
      continue;
    }
    if (c != '{') {
      continue;
    }
    // [preludeStart, at) is a selector list unless it begins an at-rule.
    std::size_t first = preludeStart;
    while (first < at && isBlank(sheet[first])) {
      ++first;
    }
    if (first < at && sheet[first] != '@') {
      // Only the prelude is searched: a search to the end of the sheet for every rule would
      // read a large sheet once per rule.
      const std::string_view prelude = std::string_view(sheet).substr(0, at);
      charactersRead += at - first;
      for (std::size_t hash = prelude.find('#', first); hash != std::string_view::npos;
           hash = prelude.find('#', hash + 1)) {
        std::size_t end = hash + 1;
        while (end < at && identifierCharacter(sheet[end])) {
          ++end;
        }
        const auto found = renamed.find(std::string_view(sheet).substr(hash + 1, end - hash - 1));
        if (found == renamed.end() || found->second == found->first) {
          continue;
        }
        out.append(sheet, copied, hash + 1 - copied);
        out += found->second;
        copied = end;
      }
    }
    preludeStart = at + 1;
  }
  if (copied == 0) {
    return sheet;
  }
  out.append(sheet, copied);
  return out;
}

// Gives every element of an embedded file that has an id one of the export's own, keeping the
// file's id as "id_original" (unless the element has one), and makes every reference to an id
// inside the file name the new one: url(#id) in any attribute, a style attribute or a style
// sheet, #id selectors, and "#id" in href and xlink:href. The root's id becomes the symbol's.
// References to ids the file does not have are left as written.
void renameEmbeddedIDs(pugi::xml_node root, const std::string& symbolID, EmbeddedIDs& ids,
                       MVSvgExportBody::Statistics& statistics)
{
  const auto localName = [](std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  };
  struct Walker : pugi::xml_tree_walker {
    std::vector<pugi::xml_node> elements;
    bool for_each(pugi::xml_node& node) override
    {
      if (node.type() == pugi::node_element) {
        elements.push_back(node);
      }
      return true;
    }
  } walker;
  walker.elements.push_back(root);
  root.traverse(walker);  // descendants, in document order

  // The first element with an id is the one references find, as readers resolve them.
  IDMap renamed;
  for (pugi::xml_node element : walker.elements) {
    pugi::xml_attribute id = element.attribute("id");
    if (!id) {
      continue;
    }
    const std::string original = id.value();
    if (!element.attribute("id_original")) {
      element.append_attribute("id_original").set_value(original.c_str());
    }
    if (element == root || original.empty()) {
      renamed.emplace(original, element == root ? symbolID : original);
      element.remove_attribute(id);
      continue;
    }
    const std::string unique = ids.claim(original);
    renamed.emplace(original, unique);
    id.set_value(unique.c_str());
  }
  if (renamed.empty()) {
    return;
  }
  for (pugi::xml_node element : walker.elements) {
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
      const std::string_view name = attribute.name();
      if (name == "id" || name == "id_original") {
        continue;
      }
      const std::string_view value = attribute.value();
      if (localName(name) == "href") {
        std::size_t start = 0;
        while (start < value.size() && isBlank(value[start])) {
          ++start;
        }
        std::size_t end = value.size();
        while (end > start && isBlank(value[end - 1])) {
          --end;
        }
        if (start < end && value[start] == '#') {
          const auto found = renamed.find(value.substr(start + 1, end - start - 1));
          if (found != renamed.end() && found->second != found->first) {
            attribute.set_value(("#" + found->second).c_str());
          }
        }
        continue;
      }
      if (value.find('(') != std::string_view::npos) {
        const std::string rewritten = withRenamedURLs(value, renamed);
        if (rewritten != value) {
          attribute.set_value(rewritten.c_str());
        }
      }
    }
    if (localName(element.name()) == "style") {
      for (pugi::xml_node text : element.children()) {
        if (text.type() == pugi::node_pcdata || text.type() == pugi::node_cdata) {
          const std::string rewritten =
              withRenamedStyleSheet(text.value(), renamed, statistics.styleSheetCharactersRead);
          if (rewritten != text.value()) {
            text.set_value(rewritten.c_str());
          }
        }
      }
    }
  }
}

// The stored SVG file as a symbol: the file is parsed, and its root element is written back as a
// <symbol> with the symbol's id, its own ids made unique in the export (renameEmbeddedIDs, the
// file's ids kept as "id_original") with every reference inside the file following them, every
// text and attribute value expanded and made fit for XML, a repeated attribute kept once, and
// what a namespace-aware reader refuses left out (names that are no qualified names, prefixes
// never declared, reserved namespaces declared again). nullopt when the object is no sound SVG
// text (`reason` then says why when it is worth a log line).
std::optional<std::string> svgTextSymbol(const MVSharedGraphicsStore& store, const std::string& baseName,
                                         const std::string& imageName, const std::string& symbolName,
                                         EmbeddedIDs& ids, std::string& reason, MVSvgExportBody::Statistics& statistics)
{
  const std::optional<MVSharedGraphicObject> object = store.objectNamed(baseName);
  const auto* packed = object ? std::get_if<std::shared_ptr<const pf::PackedBytes>>(&*object) : nullptr;
  if (packed == nullptr || *packed == nullptr) {
    return std::nullopt;
  }
  const std::string text = [&] {
    const std::shared_ptr<const std::vector<std::uint8_t>> data = (*packed)->bytes();
    return std::string(data->begin(), data->end());
  }();
  if (!pf::isValidUTF8(text)) {
    return std::nullopt;
  }
  // References are left as written and expanded below, where the declared entities are known.
  pugi::xml_document document;
  const unsigned options = (pugi::parse_default & ~pugi::parse_escapes) | pugi::parse_doctype;
  if (!document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8)) {
    return std::nullopt;
  }
  pugi::xml_node root = document.document_element();
  if (!root || pf::lowercased(root.name()) != "svg") {
    return std::nullopt;
  }
  std::string_view doctype;
  for (const pugi::xml_node node : document.children()) {
    if (node.type() == pugi::node_doctype) {
      doctype = node.value();
    }
  }
  EntityExpander expander(declaredEntities(doctype), text.size() + pf::limits::kSvgEntityExpansionBytes);

  // The export's own root binds xlink.
  NamespaceScope scope;
  scope.bind("xml", kXmlNamespace);
  scope.bind("xlink", kXlinkNamespace);
  struct Pending {
    pugi::xml_node node;                      // empty: the end of an element's content
    std::size_t scopeSize = 0;                // for an end: the scope's size before the element
  };
  std::vector<Pending> pending{{root, 0}};
  while (!pending.empty()) {
    const Pending item = pending.back();
    pending.pop_back();
    if (!item.node) {
      scope.resize(item.scopeSize);
      continue;
    }
    pugi::xml_node node = item.node;
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      std::optional<std::string> value =
          node.type() == pugi::node_pcdata ? expander.expand(node.value()) : std::optional<std::string>(node.value());
      if (!value) {
        reason = expander.error;
        return std::nullopt;
      }
      node.set_value(MVSvgWriter::xmlText(*value).c_str());
      continue;
    }
    if (node.type() != pugi::node_element) {
      continue;
    }
    // Values first, and the element's own namespace declarations.
    struct Attribute {
      pugi::xml_attribute handle;
      std::string name;
      std::string value;
      bool kept = true;
    };
    std::vector<Attribute> attributes;
    const std::size_t scopeSize = scope.size();
    // The prefixes this element declares: a declaration repeated is left out below, so the first
    // is the one that binds (else a prefix bound to the second namespace here but written with
    // the first could give two attributes of one name in one namespace).
    std::unordered_set<std::string, TextHash, std::equal_to<>> declared;
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
      std::optional<std::string> value = expander.expand(attribute.value());
      if (!value) {
        reason = expander.error;
        return std::nullopt;
      }
      Attribute entry{attribute, attribute.name(), MVSvgWriter::xmlText(*value)};
      const auto [prefix, local] = qualifiedName(entry.name);
      if (!local) {
        entry.kept = false;  // no name a namespace-aware reader takes
      } else if (prefix == "xmlns" || (!prefix && *local == "xmlns")) {
        const bool reserved = entry.value == kXmlNamespace || entry.value == kXmlnsNamespace;
        entry.kept = !reserved && (!prefix || (!entry.value.empty() && *local != "xml" && *local != "xmlns"));
        if (entry.kept && prefix && declared.insert(std::string(*local)).second) {
          scope.bind(*local, entry.value);
        }
      }
      attributes.push_back(std::move(entry));
    }
    statistics.namespaceScopePeak = std::max(statistics.namespaceScopePeak, scope.size());
    const auto [elementPrefix, elementLocal] = qualifiedName(node.name());
    if (!elementLocal || (elementPrefix && (*elementPrefix == "xmlns" || !scope.bound(*elementPrefix)))) {
      scope.resize(scopeSize);
      node.parent().remove_child(node);  // with what it holds
      continue;
    }
    // Each attribute once, by its name and by the namespace it stands for ("uri|local"; a
    // name without a prefix stands for itself, and holds no "|").
    std::unordered_set<std::string, TextHash, std::equal_to<>> seen;
    seen.reserve(attributes.size());
    bool allKept = true;
    for (Attribute& attribute : attributes) {
      if (attribute.kept) {
        const auto [prefix, local] = qualifiedName(attribute.name);
        std::string expanded = attribute.name;
        if (prefix && *prefix != "xmlns") {
          const std::string* uri = scope.bound(*prefix);
          attribute.kept = uri != nullptr;
          expanded = uri ? *uri + "|" + std::string(*local) : expanded;
        }
        ++statistics.attributeNameLookups;
        attribute.kept = attribute.kept && seen.insert(std::move(expanded)).second;
      }
      allKept = allKept && attribute.kept;
    }
    if (allKept) {
      for (Attribute& attribute : attributes) {
        attribute.handle.set_value(attribute.value.c_str());
      }
    } else {
      // Written anew in their order: removing attributes one by one searches the element's
      // list for each.
      node.remove_attributes();
      for (const Attribute& attribute : attributes) {
        if (attribute.kept) {
          node.append_attribute(attribute.name.c_str()).set_value(attribute.value.c_str());
        }
      }
    }
    pending.push_back({pugi::xml_node(), scopeSize});
    for (const pugi::xml_node child : node.children()) {
      pending.push_back({child, 0});
    }
  }
  statistics.attributeNameLookups += scope.lookups();
  const std::string& symbolID = symbolName;  // an XML name
  renameEmbeddedIDs(root, symbolID, ids, statistics);
  if (!root.attribute("viewBox")) {
    if (const std::optional<std::string> viewBox = viewBoxOfPage(store, imageName)) {
      root.append_attribute("viewBox").set_value(viewBox->c_str());
      // Without a view box the file's own preserveAspectRatio did nothing; the drawing
      // stretches the page over the box.
      root.remove_attribute("preserveAspectRatio");
      root.append_attribute("preserveAspectRatio").set_value("none");
    }
  }
  root.set_name("symbol");
  root.prepend_attribute("id").set_value(symbolID.c_str());
  StringWriter writer;
  root.print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return writer.text + "\n";
}


// The scale at which a vector picture of `size` points is drawn for its symbol: 1, or less where
// that would give more than pf::limits::kDrawnSymbolPixels or a side over the bitmap's cap.
double drawnSymbolScale(pf::Size size)
{
  const double points = size.width * size.height;
  double scale = 1.0;
  if (points > static_cast<double>(pf::limits::kDrawnSymbolPixels)) {
    scale = std::sqrt(static_cast<double>(pf::limits::kDrawnSymbolPixels) / points);
  }
  const double longest = std::max(size.width, size.height);
  if (longest * scale > pf::limits::kBitmapSide) {
    scale = pf::limits::kBitmapSide / longest;
  }
  return scale;
}

// Appends the picture as a symbol of pixel data, placed over the image's size in points whatever
// its pixels: the file's own bytes where they show the picture as it is drawn (a still PNG or an
// upright JPEG read whole: nothing is decoded or encoded again); else the picture's own pixels as
// PNG, at the resolution it was read (a picture read reduced stays so); else, for a PDF, an EPS
// or a drawing, the picture drawn at its size, at most pf::limits::kDrawnSymbolPixels. The text grows by
// what the file or the pixels hold, never by the size the picture claims. False (logged by the
// codecs) when it cannot be drawn or encoded; `text` is left as it was then.
bool appendPictureSymbol(std::string& text, const pf::Image& image, const std::vector<std::uint8_t>* fileBytes,
                         const std::string& symbolName)
{
  const pf::Bitmap* pixels = image.isVector() ? nullptr : image.bitmap();
  std::string_view mediaType = "image/png";
  std::span<const std::uint8_t> data;
  std::optional<std::vector<std::uint8_t>> encoded;
  if (pixels != nullptr && fileBytes != nullptr) {
    if (const std::optional<std::string_view> type = pf::mediaTypeShowingAsRead(*fileBytes, *pixels)) {
      mediaType = *type;
      data = *fileBytes;
    }
  }
  if (data.empty()) {
    if (pixels != nullptr) {
      encoded = pf::encodePng(*pixels);
    } else if (const std::optional<pf::Bitmap> drawn = image.renderedBitmap(drawnSymbolScale(image.size()))) {
      encoded = pf::encodePng(*drawn);
    }
    if (!encoded) {
      return false;
    }
    data = *encoded;
  }
  const auto n = MVSvgWriter::number;
  const pf::Size size = image.size();
  // The picture fills each box that shows it, as the drawing stretches it, and the pixels fill
  // the picture, whatever their own proportions.
  text += "<symbol id='" + symbolName + "' viewBox='0 0 " + n(size.width) + " " + n(size.height) +
          "' preserveAspectRatio='none'>\n<image width=\"" + n(size.width) + "\" height=\"" + n(size.height) +
          "\" preserveAspectRatio=\"none\" xlink:href=\"data:" + std::string(mediaType) + ";base64,";
  pf::appendBase64(text, data, kBase64LineLength);
  text += "\"></image>\n</symbol>\n";
  return true;
}

}  // namespace

std::string MVSvgExportBody::artboardBackgroundString() const
{
  if (!(artboard_.backgroundOpacity > 0) || !artboard_.drawBackground) {
    return {};
  }
  const auto n = MVSvgWriter::number;
  return "<rect x=\"0\" y=\"0\" width=\"" + n(artboard_.size.width * artboard_.renderingScale) + "\" height=\"" +
         n(artboard_.size.height * artboard_.renderingScale) + "\" fill=\"" + MVSvgWriter::rgb(artboard_.backgroundColor) +
         "\" opacity=\"" + n(artboard_.backgroundOpacity) + "\" id=\"" + std::string(kBackgroundID) + "\"/>\n";
}

MVSvgExportBody::Symbols MVSvgExportBody::symbols(bool definitions) const
{
  Symbols result;
  if (store_ == nullptr || !store_->dictionaryExists() || dynamic_cast<const MVElementGroup*>(output_.get()) == nullptr) {
    return result;
  }
  const std::vector<std::string> names = output_->namesOfSharedGraphicObjects();
  if (names.empty()) {
    return result;
  }
  const std::map<std::string, std::string> symbolIDs = this->symbolIDs(names);
  // The ids of embedded files keep clear of the background's and of every symbol's.
  std::vector<std::string> reserved;
  if (!artboardBackgroundString().empty()) {
    reserved.emplace_back(kBackgroundID);
  }
  for (const auto& [name, id] : symbolIDs) {
    reserved.push_back(id);
  }
  EmbeddedIDs ids(std::move(reserved));
  std::string text = "<defs>\n";
  std::set<std::string> written;
  for (const std::string& name : names) {
    const std::string& symbolName = symbolIDs.at(name);
    // Names of one file share one symbol: a second one would repeat its id.
    if (!written.insert(symbolName).second) {
      continue;
    }
    // An image made from stored vector data: the stored file itself when it is SVG text.
    if (name.size() >= kStoredVectorImageSuffix.size() && name.ends_with(kStoredVectorImageSuffix)) {
      const std::string baseName = name.substr(0, name.size() - kStoredVectorImageSuffix.size());
      std::string reason;
      if (std::optional<std::string> symbol = svgTextSymbol(*store_, baseName, name, symbolName, ids, reason, result.statistics)) {
        text += *symbol;
        continue;
      }
      if (!reason.empty() && definitions) {
        FeedbackManager::log("Warning, svgSymbolDefinitionsString could not write stored SVG '%@' as SVG: %@",
                             baseName, reason);
      }
    }
    if (!definitions) {
      continue;  // a picture symbol holds no id but its own
    }
    // Pixel and PDF images, and stored data that is no SVG text, as the picture drawing shows.
    const std::shared_ptr<const pf::Image> image = store_->sharedElementImageNamed(name);
    if (image == nullptr) {
      continue;
    }
    // The file the image was read from, where it is stored beside it.
    std::shared_ptr<const std::vector<std::uint8_t>> fileBytes;
    if (!image->isVector() && name.ends_with(kStoredVectorImageSuffix)) {
      const std::optional<MVSharedGraphicObject> object =
          store_->objectNamed(name.substr(0, name.size() - kStoredVectorImageSuffix.size()));
      const auto* packed = object ? std::get_if<std::shared_ptr<const pf::PackedBytes>>(&*object) : nullptr;
      if (packed != nullptr && *packed != nullptr) {
        fileBytes = (*packed)->bytes();
      }
    }
    if (!appendPictureSymbol(text, *image, fileBytes.get(), symbolName)) {
      FeedbackManager::log("Warning, svgSymbolDefinitionsString could not write image '%@' as PNG", name);
    }
  }
  text += "</defs>\n";
  if (definitions) {
    result.definitions = std::move(text);
  }
  result.embeddedIDs = ids.claimed();
  return result;
}

std::map<std::string, std::string> MVSvgExportBody::symbolIDs(const std::vector<std::string>& names) const
{
  std::map<std::string, std::string> ids;
  // Each id given out, with the hash of the stored file it shows (none for an image stored
  // as such): a name of the same file shares the id, any other gets "-2", "-3"...
  std::map<std::string, std::optional<std::size_t>> shown;
  for (const std::string& name : names) {
    if (ids.contains(name)) {
      continue;
    }
    std::optional<std::size_t> hash;
    if (store_ != nullptr) {
      const std::string baseName = name.ends_with(kStoredVectorImageSuffix)
                                       ? name.substr(0, name.size() - kStoredVectorImageSuffix.size())
                                       : name;
      const std::optional<MVSharedGraphicObject> object = store_->objectNamed(baseName);
      const auto* packed = object ? std::get_if<std::shared_ptr<const pf::PackedBytes>>(&*object) : nullptr;
      if (packed != nullptr && *packed != nullptr) {
        hash = (*packed)->contentHash();
      }
    }
    const std::string base = MVElementImage::svgSymbolIDForImageName(name, hash);
    std::string id = base;
    for (int suffix = 2;; ++suffix) {
      const auto [given, fresh] = shown.emplace(id, hash);
      if (fresh || (hash && given->second == hash)) {
        break;
      }
      id = base + "-" + std::to_string(suffix);
    }
    ids.emplace(name, std::move(id));
  }
  return ids;
}

std::string MVSvgExportBody::symbolDefinitionsString() const
{
  Symbols result = symbols(true);
  embeddedIDs_ = std::move(result.embeddedIDs);
  statistics_ = result.statistics;
  return std::move(result.definitions);
}

std::string MVSvgExportBody::outputElementString() const
{
  std::string text;
  appendOutputElementString(text);
  return text;
}

void MVSvgExportBody::appendOutputElementString(std::string& text) const
{
  if (output_ == nullptr) {
    return;
  }
  // The tree's ids keep clear of the background's and the symbols' ids, and of the ids inside
  // embedded files.
  std::vector<std::string> reserved;
  if (!artboardBackgroundString().empty()) {
    reserved.emplace_back(kBackgroundID);
  }
  std::map<std::string, std::string> symbolIDs;
  if (store_ != nullptr && store_->dictionaryExists() && dynamic_cast<const MVElementGroup*>(output_.get()) != nullptr) {
    symbolIDs = this->symbolIDs(output_->namesOfSharedGraphicObjects());
    for (const auto& [name, id] : symbolIDs) {
      reserved.push_back(id);
    }
    if (!embeddedIDs_) {
      embeddedIDs_ = symbols(false).embeddedIDs;
    }
    for (const std::string& id : *embeddedIDs_) {
      reserved.push_back(MVSvgWriter::escaped(id));
    }
  }
  MVSvgWriter::appendSvgElementString(text, *output_, artboard_.renderingScale, reserved, symbolIDs);
}

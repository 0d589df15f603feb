/*
 * Turns declaration text into a map from property name to value, plus a set of names marked
 * !important. It also combines two styles so that an important declaration in the base survives a
 * plain one laid over it. Parsing is one pass that cuts the text at ':' and ';' and trims each
 * piece.
 */
#include "Shared/SVG/ODSVGStyle.h"

#include <cstdlib>

namespace {

bool isBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

ODSVGStyle ODSVGStyle::parseStyleString(std::string_view text)
{
  ODSVGStyle style;
  std::optional<std::string_view> name;
  std::optional<std::string_view> value;
  std::size_t start = 0;
  const std::size_t length = text.size();
  // Trace of "fill: red; stroke:blue": ':' gives name "fill", ';' gives value " red" and the pair
  // is stored, ':' gives " stroke", and the last byte takes "blue" as the value. A text ending in
  // ':' leaves its name unpaired, and it is dropped.
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == ';') {
      value = text.substr(start, i - start);
      start = i + 1;
    } else if (c == ':') {
      name = text.substr(start, i - start);
      start = i + 1;
    } else if (i + 1 == length) {
      value = text.substr(start);
      start = length;
    }
    if (name && value) {
      std::string property = trimString(*name);
      std::string text = trimString(*value);
      // "fill: red !important": the mark is no part of the value.
      if (const std::size_t bang = text.rfind('!'); bang != std::string::npos) {
        std::string mark = trimString(std::string_view(text).substr(bang + 1));
        // ASCII lower-casing only, so "!IMPORTANT" counts too; any other text after '!' stays in
        // the value.
        for (char& m : mark) {
          m = (m >= 'A' && m <= 'Z') ? static_cast<char>(m - 'A' + 'a') : m;
        }
        if (mark == "important") {
          text = trimString(std::string_view(text).substr(0, bang));
          style.important_.insert(property);
        }
      }
      // A repeated name overwrites the earlier value, so the last declaration wins.
      style.properties_[std::move(property)] = std::move(text);
      name.reset();
      value.reset();
    }
  }
  return style;
}

std::string ODSVGStyle::trimString(std::string_view text)
{
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

const std::vector<std::string>& ODSVGStyle::allowedColourKeys()
{
  static const std::vector<std::string> keys = {"fill", "stroke-colour", "stop-color", "stroke"};
  return keys;
}

bool ODSVGStyle::isNumeric(std::string_view text)
{
  // One sign and one point may come before the digit: "-.5" and "+3px" pass, "--5" and "e5" do
  // not.
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
  }
  return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

const std::string* ODSVGStyle::property(std::string_view name) const
{
  const auto found = properties_.find(name);
  return found == properties_.end() ? nullptr : &found->second;
}

void ODSVGStyle::setProperties(const Properties& properties, bool replaceAll)
{
  // With replaceAll false, names missing from `properties` keep their values; the important set is
  // left as it was either way.
  if (replaceAll) {
    properties_.clear();
  }
  for (const auto& [name, value] : properties) {
    properties_[name] = value;
  }
}

ODSVGStyle ODSVGStyle::mergedStyle(const ODSVGStyle& style) const
{
  ODSVGStyle merged = *this;
  for (const auto& [name, value] : style.properties_) {
    const bool important = style.isImportant(name);
    // Example: base "fill" important, overlay "fill" plain: the base value stays. If the overlay's
    // is important, it replaces the value and stays marked.
    if (isImportant(name) && !important) {
      continue;
    }
    merged.properties_[name] = value;
    if (important) {
      merged.important_.insert(name);
    }
  }
  return merged;
}

std::string ODSVGStyle::description() const
{
  std::string text = "{";
  for (const auto& [name, value] : properties_) {
    text += " " + name + " = \"" + value + "\";";
  }
  return text + " }";
}

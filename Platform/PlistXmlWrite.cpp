/*
 * Turns a PlistValue tree into the text of an XML property list. writeXmlPropertyList writes the
 * declaration, doctype and opening plist tag, and XmlWriter::write adds the value recursively with
 * one tab of indentation per level. The closing tag is added only when that walk succeeds. The
 * writer keeps in error why it stopped, and hasUnexpressibleText marks a string or key that
 * isXmlText rejects, so the caller can tell that case from the others. Null values inside arrays
 * and dictionaries are skipped with a warning, but a null at the top fails.
 */
#include "Platform/PlistXml.h"

#include <cmath>
#include <string>
#include <string_view>

#include "Platform/Base64.h"
#include "Platform/Log.h"
#include "Platform/Numbers.h"
#include "Platform/PlistXmlText.h"
#include "Platform/Unicode.h"

namespace pf::plist_detail {

namespace {

constexpr std::size_t kBase64LineLength = 76;

void appendBase64(const PlistValue::Data& bytes, const std::string& indent, std::string& out)
{
  out += base64Encoded(bytes, kBase64LineLength, indent);
}

void appendEscaped(std::string_view text, std::string& out)
{
  // Only element content is written, never attribute values, so quotes need no escaping; '>' is
  // escaped as well so that no "]]>" sequence can appear.
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '\r':
      // A bare carriage return would be turned into a line feed by any XML reader.
      out += "&#13;";
      break;
    default:
      out += c;
    }
  }
}

std::string realText(double value)
{
  if (std::isnan(value)) {
    return "nan";
  }
  if (std::isinf(value)) {
    // These spellings are among the names parseReal accepts, so they read back as the same special
    // value.
    return value > 0 ? "+infinity" : "-infinity";
  }
  return formatShortest(value);
}

class XmlWriter {
public:
  bool write(const PlistValue& value, int depth, std::string& out)
  {
    // Checked before anything is appended for this level; out may still hold its parents' tags,
    // which the caller discards on false.
    if (depth > kMaxPlistDepth) {
      error = "nesting deeper than " + std::to_string(kMaxPlistDepth) + " levels";
      return false;
    }
    // The root is at depth 0 and so unindented; children are written at depth+1, one tab further
    // in than their container's tags.
    const std::string indent(static_cast<std::size_t>(depth), '\t');
    switch (value.type()) {
    case PlistValue::Type::Null:
      error = "a null value has no property-list form";
      return false;
    case PlistValue::Type::Bool:
      out += indent + (*value.asBool() ? "<true/>\n" : "<false/>\n");
      return true;
    case PlistValue::Type::Integer:
      out += indent + "<integer>" + std::to_string(*value.asInteger()) + "</integer>\n";
      return true;
    case PlistValue::Type::Real:
      out += indent + "<real>" + realText(*value.asReal()) + "</real>\n";
      return true;
    case PlistValue::Type::String:
      if (!isXmlText(*value.asString())) {
        return unexpressible();
      }
      out += indent + "<string>";
      appendEscaped(*value.asString(), out);
      out += "</string>\n";
      return true;
    case PlistValue::Type::Date:
      out += indent + "<date>" + formatDate(*value.asDate()) + "</date>\n";
      return true;
    case PlistValue::Type::Data: {
      const std::shared_ptr<const PlistValue::Data> bytes = value.dataBytes();
      // An empty data element still gets separate opening and closing tag lines rather than a
      // self-closing tag.
      if (bytes->empty()) {
        out += indent + "<data>\n" + indent + "</data>\n";
      } else {
        out += indent + "<data>\n";
        appendBase64(*bytes, indent, out);
        out += indent + "</data>\n";
      }
      return true;
    }
    case PlistValue::Type::Uid:
      // A UID has no element of its own: it is written as a dictionary whose single key CF$UID
      // holds the integer.
      out += indent + "<dict>\n" + indent + "\t<key>CF$UID</key>\n" + indent + "\t<integer>" +
             std::to_string(*value.asUid()) + "</integer>\n" + indent + "</dict>\n";
      return true;
    case PlistValue::Type::Array: {
      const auto& array = *value.asArray();
      if (array.empty()) {
        out += indent + "<array/>\n";
        return true;
      }
      out += indent + "<array>\n";
      for (const auto& element : array) {
        // Only the null element is dropped; an array whose elements are all null is written as an
        // open and a close tag with nothing between.
        if (element.isNull()) {
          log("Warning, property list writer left out a null array element");
          continue;
        }
        if (!write(element, depth + 1, out)) {
          return false;
        }
      }
      out += indent + "</array>\n";
      return true;
    }
    case PlistValue::Type::Dictionary: {
      const auto& dictionary = *value.asDictionary();
      if (dictionary.empty()) {
        out += indent + "<dict/>\n";
        return true;
      }
      out += indent + "<dict>\n";
      for (const auto& entry : dictionary) {
        if (entry.value.isNull()) {
          log("Warning, property list writer left out the null value of key %@", entry.key);
          continue;
        }
        // The key is checked only after the null test, so the key of a skipped entry is never
        // checked.
        if (!isXmlText(entry.key)) {
          return unexpressible();
        }
        out += indent + "\t<key>";
        appendEscaped(entry.key, out);
        out += "</key>\n";
        if (!write(entry.value, depth + 1, out)) {
          return false;
        }
      }
      out += indent + "</dict>\n";
      return true;
    }
    }
    return false;
  }

  std::string error;
  bool hasUnexpressibleText = false;

private:
  bool unexpressible()
  {
    error = "a string holds characters XML cannot express";
    hasUnexpressibleText = true;
    return false;
  }
};

}  // namespace

std::optional<std::string> writeXmlPropertyList(const PlistValue& value, bool* unexpressibleText)
{
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  XmlWriter writer;
  // On false, out is dropped, so the caller never sees partial text.
  if (!writer.write(value, 0, out)) {
    // Unexpressible text is reported through the flag without logging, and only when the caller
    // passed one; every other failure, or that one without a flag, is logged with the writer's
    // error.
    if (unexpressibleText && writer.hasUnexpressibleText) {
      *unexpressibleText = true;
      return std::nullopt;
    }
    log("Error, property list XML could not be written: %@", writer.error);
    return std::nullopt;
  }
  out += "</plist>\n";
  return out;
}

}  // namespace pf::plist_detail

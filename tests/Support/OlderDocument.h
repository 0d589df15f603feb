#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/PlistValue.h"

namespace testsupport {

// A second-generation document: an artboard fed by a box of that generation (an image box, or
// `boxClass`) whose record embeds `bytes` (its "Image data") under the name
// "folder/<name> [date]", as that generation stored it.
inline pf::PlistValue::Dictionary olderDocumentEmbedding(const std::vector<std::uint8_t>& bytes,
                                                         const std::string& name = "embedded.svg",
                                                         const std::string& boxClass = "ElementImageNode")
{
  const pf::PlistValue::Dictionary layer{{"LayerID", "OutputLayer1"}, {"DisplayName", "Front"}, {"Visible", true}};
  const pf::PlistValue::Dictionary artboard{
      {"Node type name", "ReportInfoNode"}, {"Node id", "1"}, {"Output layers", pf::PlistValue::Array{layer}}};
  const pf::PlistValue::Dictionary image{{"Node type name", boxClass},
                                         {"Node id", "2"},
                                         {"Image data", pf::PlistValue::data(bytes)},
                                         {"Image name", "folder/" + name + " [2014-05-20 19:03:57 +0000]"}};
  const pf::PlistValue::Dictionary wire{{"From node id", "2"},
                                        {"From socket parameter", "Graphics"},
                                        {"To node id", "1"},
                                        {"To socket parameter", "OutputLayer1"}};
  return pf::PlistValue::Dictionary{{"Version", "2.5.0"},
                                    {"Nodes", pf::PlistValue::Array{artboard, image}},
                                    {"Connections", pf::PlistValue::Array{wire}}};
}

// Whether a saved document (current generation) has an import box holding exactly `bytes`.
inline bool importBoxHolds(const pf::PlistValue::Dictionary& file, const std::vector<std::uint8_t>& bytes)
{
  const pf::PlistValue* nodes = file.find("Nodes");
  if (nodes == nullptr || nodes->asArray() == nullptr) {
    return false;
  }
  for (const pf::PlistValue& record : *nodes->asArray()) {
    const pf::PlistValue* parameters = record.find("Parameters");
    if (parameters == nullptr || parameters->asArray() == nullptr) {
      continue;
    }
    for (const pf::PlistValue& parameter : *parameters->asArray()) {
      const pf::PlistValue* data = parameter.find("File Data");
      if (parameter.find("Parameter name") != nullptr && parameter.find("Parameter name")->stringOr() == "Import file" &&
          data != nullptr && data->dataBytes() != nullptr && *data->dataBytes() == bytes) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace testsupport

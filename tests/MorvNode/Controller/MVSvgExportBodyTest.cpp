#include "MorvNode/Controller/MVSvgExportBody.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementImage.h"
#include "MorvNode/Elements/MVSharedGraphicsStore.h"
#include "MorvNode/Elements/MVSvgWriter.h"
#include "Platform/Format.h"
#include "Platform/PackedBytes.h"
#include "Support/StrictXml.h"

namespace {

TEST(SvgExportBody, BackgroundIsOneScaledRectOnlyWhenVisible)
{
  struct Case {
    const char* name;
    bool drawBackground;
    double opacity;
    bool written;
  };
  const std::vector<Case> cases = {
      {"visible", true, 0.5, true},
      {"switched off", false, 0.5, false},
      {"transparent", true, 0.0, false},
      {"opacity not a number", true, std::nan(""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pf::Color color = pf::Color::rgb(0.2, 0.4, 0.6);
    const MVSvgExportBody body(nullptr, nullptr, {pf::Size(100.0, 50.0), 2.0, color, c.drawBackground, c.opacity});
    const std::string text = body.artboardBackgroundString();
    if (!c.written) {
      EXPECT_EQ(text, "");
      continue;
    }
    EXPECT_EQ(testsupport::xmlWellFormednessError(text), "") << text;
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(text.c_str()));
    const pugi::xml_node rect = document.child("rect");
    EXPECT_DOUBLE_EQ(rect.attribute("width").as_double(), 200.0);
    EXPECT_DOUBLE_EQ(rect.attribute("height").as_double(), 100.0);
    EXPECT_DOUBLE_EQ(rect.attribute("opacity").as_double(), 0.5);
    EXPECT_EQ(std::string(rect.attribute("fill").value()), MVSvgWriter::rgb(color));
    EXPECT_EQ(std::string(rect.attribute("id").value()), "Artboard background");
  }
}

TEST(SvgExportBody, NothingToWriteWithoutOutputOrStore)
{
  const MVSvgExportBody::Artboard artboard{pf::Size(10.0, 10.0)};
  const MVSvgExportBody empty(nullptr, nullptr, artboard);
  EXPECT_EQ(empty.outputElementString(), "");
  EXPECT_EQ(empty.symbolDefinitionsString(), "");

  // A group output without a store, or with a store that holds nothing, defines no symbols.
  const auto group = std::make_shared<MVElementGroup>();
  EXPECT_EQ(MVSvgExportBody(group, nullptr, artboard).symbolDefinitionsString(), "");
  const MVSharedGraphicsStore store;
  EXPECT_EQ(MVSvgExportBody(group, &store, artboard).symbolDefinitionsString(), "");
}

// An output showing each stored SVG file once, the files stored under their names.
struct EmbeddedFiles {
  explicit EmbeddedFiles(const std::vector<std::pair<std::string, std::string>>& files)
  {
    for (const auto& [name, text] : files) {
      store.storeSharedElementGraphicObject(std::make_shared<const pf::PackedBytes>(std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end())), name);
      auto image = std::make_shared<MVElementImage>();
      image->setElementName("Picture");
      image->setImageName(name + "[NSImage]");
      image->setWidth(8);
      image->setHeight(4);
      output->addElementWithoutRecalculatingPivot(image);
    }
  }
  // The export's body framed as the document frames it, parsed; empty when it is not well-formed.
  pugi::xml_node parsed(const MVSvgExportBody& body)
  {
    const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">" +
                             body.symbolDefinitionsString() + body.outputElementString() + "</svg>";
    EXPECT_EQ(testsupport::xmlWellFormednessError(text), "");
    return document.load_string(text.c_str()) ? document.child("svg") : pugi::xml_node();
  }

  MVSharedGraphicsStore store;
  std::shared_ptr<MVElementGroup> output = std::make_shared<MVElementGroup>();
  pugi::xml_document document;
};

// Namespace declarations are held once for the element that makes them, not once more for
// every child: a root of 300 declarations and 1,000 children holds about 300 at a time, and
// each child still sees them.
TEST(SvgExportBody, EmbeddedNamespacesAreHeldOnceWhateverTheChildren)
{
  std::string file = "<svg xmlns='http://www.w3.org/2000/svg'";
  for (int i = 0; i < 300; ++i) {
    file += " xmlns:p" + std::to_string(i) + "='urn:p" + std::to_string(i) + "'";
  }
  file += "><g xmlns:inner='urn:inner'><rect inner:k='1'/></g>";
  for (int i = 0; i < 1000; ++i) {
    file += "<rect p" + std::to_string(i % 300) + ":k='" + std::to_string(i) + "' inner:k='no'/>";
  }
  file += "<inner:rect/></svg>";
  EmbeddedFiles files({{"many.svg", file}});
  const MVSvgExportBody body(files.output, &files.store, MVSvgExportBody::Artboard{pf::Size(10.0, 10.0)});
  const pugi::xml_node svg = files.parsed(body);
  ASSERT_TRUE(svg);
  EXPECT_LE(body.statistics().namespaceScopePeak, 310u);
  const pugi::xml_node symbol = svg.child("defs").child("symbol");
  // The group's binding reached its own child and ended with the group.
  EXPECT_STREQ(symbol.child("g").child("rect").attribute("inner:k").value(), "1");
  std::size_t rects = 0;
  for (const pugi::xml_node rect : symbol.children("rect")) {
    EXPECT_FALSE(rect.attribute("inner:k")) << rects;
    const std::string name = pf::format("p%ld:k", static_cast<long>(rects % 300));
    EXPECT_EQ(rect.attribute(name.c_str()).as_int(), static_cast<int>(rects));
    ++rects;
  }
  EXPECT_EQ(rects, 1000u);
  EXPECT_FALSE(symbol.child("inner:rect"));
}

// An element of 15,000 attributes (as many namespace declarations, names in those namespaces and
// plain names) is written with one look-up per name, whatever else the element holds. Each
// attribute stays once, by its name and by the namespace its prefix stands for; names in no
// declared namespace go.
TEST(SvgExportBody, EmbeddedAttributesAreLookedUpOnceEach)
{
  constexpr int kEach = 5000;
  std::string file = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:a='urn:same' xmlns:b='urn:same'";
  for (int i = 0; i < kEach; ++i) {
    file += " xmlns:p" + std::to_string(i) + "='urn:p" + std::to_string(i) + "'";
  }
  for (int i = 0; i < kEach; ++i) {
    file += " p" + std::to_string(i) + ":k='" + std::to_string(i) + "'";
  }
  for (int i = 0; i < kEach; ++i) {
    file += " k" + std::to_string(i) + "='" + std::to_string(i) + "'";
  }
  file += " a:twice='first' b:twice='second' k7='again' none:k='lost'><rect p4999:k='inner'/></svg>";
  EmbeddedFiles files({{"many.svg", file}});
  const MVSvgExportBody body(files.output, &files.store, MVSvgExportBody::Artboard{pf::Size(10.0, 10.0)});
  const pugi::xml_node svg = files.parsed(body);
  ASSERT_TRUE(svg);
  const std::size_t attributes = 3 * kEach + 7;
  EXPECT_LE(body.statistics().attributeNameLookups, 2 * attributes);
  const pugi::xml_node symbol = svg.child("defs").child("symbol");
  EXPECT_EQ(symbol.attribute("p0:k").as_int(), 0);
  EXPECT_EQ(symbol.attribute("p4321:k").as_int(), 4321);
  EXPECT_EQ(symbol.attribute("k7").as_int(), 7);
  EXPECT_STREQ(symbol.attribute("a:twice").value(), "first");
  EXPECT_FALSE(symbol.attribute("b:twice"));
  EXPECT_FALSE(symbol.attribute("none:k"));
  EXPECT_STREQ(symbol.child("rect").attribute("p4999:k").value(), "inner");
  std::size_t written = 0;
  for (pugi::xml_attribute attribute = symbol.first_attribute(); attribute; attribute = attribute.next_attribute()) {
    ++written;
  }
  // The symbol's id, the declarations, the names in them, the plain names and a:twice.
  EXPECT_GE(written, 3u * kEach + 3);
}

// A large style sheet is read once for its #id selectors, not once per rule.
TEST(SvgExportBody, EmbeddedStyleSheetsAreReadOnce)
{
  std::string sheet;
  for (int i = 0; i < 5000; ++i) {
    sheet += ".c" + std::to_string(i) + " { fill: #abc }\n";
  }
  sheet += "#a { stroke: red }";
  const std::string file = "<svg xmlns='http://www.w3.org/2000/svg'><style>" + sheet + "</style><rect id='a'/></svg>";
  EmbeddedFiles files({{"one.svg", file}, {"two.svg", file}});
  const MVSvgExportBody body(files.output, &files.store, MVSvgExportBody::Artboard{pf::Size(10.0, 10.0)});
  const pugi::xml_node svg = files.parsed(body);
  ASSERT_TRUE(svg);
  EXPECT_LE(body.statistics().styleSheetCharactersRead, 2 * 2 * sheet.size());
  // The second file's rect yielded its id to the first's, and its sheet follows.
  const pugi::xml_node second = svg.child("defs").child("symbol").next_sibling("symbol");
  const std::string id = second.child("rect").attribute("id").value();
  EXPECT_EQ(id, "a-2");
  const std::string written = second.child("style").text().get();
  EXPECT_EQ(written.substr(written.rfind('#')), "#" + id + " { stroke: red }");
}

}  // namespace

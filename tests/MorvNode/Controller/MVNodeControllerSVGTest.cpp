#include "MorvNode/Controller/MVNodeController.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "MorvNode/Elements/MVElementImage.h"
#include "MorvNode/Elements/MVSharedGraphicsStore.h"
#include "MorvNode/Model/MVClassRegistry.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "MorvNode/Nodes/Elements/ElementNode.h"
#include "MorvNode/Nodes/Elements/ElementShapeNode.h"
#include "MorvNode/Nodes/NodeTestSupport.h"
#include "Platform/Image.h"
#include "Platform/ImageCodec.h"
#include "Platform/PackedBytes.h"
#include "Support/HostilePdf.h"
#include "Support/LogCapture.h"
#include "Support/StrictXml.h"

namespace {

// An element node whose element shows the shared image named by `imageName`.
class SharedImageNode : public ElementNode {
public:
  static const MVNodeClass& nodeClassInfo()
  {
    static const MVNodeClass info = [] {
      MVNodeClass nodeClass = ElementNode::nodeClassInfo();
      nodeClass.className = "SvgExportTestImageNode";
      nodeClass.create = [] { return std::make_unique<SharedImageNode>(); };
      return nodeClass;
    }();
    return info;
  }
  const MVNodeClass& nodeClass() const override { return nodeClassInfo(); }
  std::shared_ptr<MVElement> generateElement() override
  {
    auto image = std::make_shared<MVElementImage>();
    image->setElementName("Picture");
    image->setImageName(imageName);
    image->setWidth(8);
    image->setHeight(4);
    return image;
  }

  std::string imageName;
};

std::vector<std::uint8_t> decodedBase64(std::string_view text)
{
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> result;
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (const char c : text) {
    const std::size_t digit = alphabet.find(c);
    if (digit == std::string_view::npos) {
      continue;  // line feeds and padding
    }
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      result.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xff));
    }
  }
  return result;
}

// Stored data as an imported file's bytes are stored.
std::shared_ptr<const pf::PackedBytes> bytes(std::string_view text)
{
  return std::make_shared<const pf::PackedBytes>(
      std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end()));
}

// The symbol id of a file stored under `name` with this text.
std::string symbolID(const std::string& name, std::string_view text)
{
  return MVElementImage::svgSymbolIDForImageName(
      name, pf::PackedBytes::hashOf(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

class SvgExportTest : public NodeGraphTest {
protected:
  SvgExportTest() { MVClassRegistry::shared().registerNodeClass(SharedImageNode::nodeClassInfo()); }

  SharedImageNode* imageNode(const std::string& imageName)
  {
    auto* node = add<SharedImageNode>("SvgExportTestImageNode");
    node->imageName = imageName;
    connectToLayer(node);
    return node;
  }
  // The three strings inside a document as the export frames them, parsed.
  void parseDocument(pugi::xml_document& document)
  {
    const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n" +
                             controller().svgArtboardBackgroundString() + controller().svgSymbolDefinitionsString() +
                             controller().svgOutputElementString() + "</svg>\n";
    const pugi::xml_parse_result result = document.load_string(text.c_str());
    ASSERT_TRUE(result) << result.description() << "\n" << text;
    EXPECT_EQ(testsupport::xmlWellFormednessError(text), "") << text;
  }
};

TEST_F(SvgExportTest, BackgroundRectangleFollowsTheArtboard)
{
  regenerate();
  EXPECT_EQ(controller().svgArtboardBackgroundString(),
            "<rect x=\"0\" y=\"0\" width=\"200\" height=\"200\" fill=\"rgb(255,255,255)\" opacity=\"1\" "
            "id=\"Artboard background\"/>\n");

  artboard().backgroundColorParameter()->setColor(pf::Color::rgb(0.5, 0, 1));
  artboard().backgroundOpacityParameter()->setValue(0.25);
  artboard().sizeParameter()->setValueX(300, 150);
  regenerate();
  EXPECT_EQ(controller().svgArtboardBackgroundString(),
            "<rect x=\"0\" y=\"0\" width=\"300\" height=\"150\" fill=\"rgb(128,0,255)\" opacity=\"0.25\" "
            "id=\"Artboard background\"/>\n");

  artboard().backgroundOpacityParameter()->setValue(0);
  regenerate();
  EXPECT_EQ(controller().svgArtboardBackgroundString(), "");
  artboard().backgroundOpacityParameter()->setValue(1);
  artboard().backgroundColorParameter()->setEnabled(false);
  regenerate();
  EXPECT_EQ(controller().svgArtboardBackgroundString(), "");
}

TEST_F(SvgExportTest, OutputWithoutSharedGraphicsHasNoDefinitions)
{
  EXPECT_EQ(controller().svgOutputElementString(), "");  // no output yet
  connectToLayer(add<ElementShapeNode>("ElementShapeNode"));
  regenerate();
  controller().sharedGraphicsStore()->storeSharedElementGraphicObject(bytes("<svg />"), "unused");
  EXPECT_EQ(controller().svgSymbolDefinitionsString(), "");
  EXPECT_EQ(controller().svgOutputElementString(),
            "<g id=\"Top layer\">\n<path id=\"Rectangle\" d=\"M-15,-15 L15,-15 L15,15 L-15,15 Z\" "
            "fill=\"rgb(0,0,0)\" fill-opacity=\"1\" />\n</g>\n");
}

TEST_F(SvgExportTest, EmbeddedSvgBecomesASymbolKeepingItsIds)
{
  const std::string file = "<?xml version=\"1.0\"?>\n<SVG xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 4\">"
                           "<rect id=\"inner\" width=\"8\" height=\"4\"/></SVG>\n";
  controller().sharedGraphicsStore()->storeSharedElementGraphicObject(bytes(file), "drawing.svg");
  imageNode("drawing.svg[NSImage]");
  regenerate();

  pugi::xml_document document;
  parseDocument(document);
  const pugi::xml_node svg = document.child("svg");
  const pugi::xml_node symbol = svg.child("defs").child("symbol");
  const std::string id = symbolID("drawing.svg", file);
  EXPECT_EQ(symbol.attribute("id").value(), id);
  EXPECT_STREQ(symbol.child("rect").attribute("id_original").value(), "inner");
  EXPECT_STREQ(symbol.child("rect").attribute("id").value(), "inner");  // no one else has it
  const pugi::xml_node use = svg.child("g").child("use");
  EXPECT_EQ(use.attribute("xlink:href").value(), "#" + id);
}

// Two embedded files with the same ids, one of them also the id of an element of the output:
// every id of the export is unique, every reference inside a file finds the element of its own
// file, whatever its form, and references to ids a file does not have stay as they were.
TEST_F(SvgExportTest, EmbeddedSvgIdsAreUniqueAndTheirReferencesFollowThem)
{
  const std::string file =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' id='top' viewBox='0 0 8 4'>"
      "<style>#abc, .x #Picture { fill: url( \"#g\" ) } rect { stroke: #abc } @media print { #abc { stroke: none } }"
      "</style><style><![CDATA[ #g {} .y { clip-path:url(#c) } ]]></style>"
      "<linearGradient id='g'/><linearGradient id='h' href='#g'/><clipPath id='c'><rect/></clipPath>"
      "<rect id='abc' fill='url(#g)' clip-path='url(#c)' style='stroke:url(#h);fill:#abc'/>"
      "<rect id='Picture' mask='url(#missing)' fill='url(#top)'/>"
      "<use xlink:href='#abc'/><use href='#Picture'/><use href='#nowhere'/><a xlink:href='g'/>"
      "<rect id='abc'/></svg>";
  controller().sharedGraphicsStore()->storeSharedElementGraphicObject(bytes(file), "one.svg");
  controller().sharedGraphicsStore()->storeSharedElementGraphicObject(bytes(file), "two.svg");
  imageNode("one.svg[NSImage]");
  imageNode("two.svg[NSImage]");
  regenerate();

  pugi::xml_document document;
  parseDocument(document);
  std::map<std::string, pugi::xml_node> ids;
  for (const pugi::xpath_node found : document.select_nodes("//*[@id]")) {
    const std::string id = found.node().attribute("id").value();
    EXPECT_TRUE(ids.emplace(id, found.node()).second) << "id repeated: " << id;
  }
  const pugi::xml_node defs = document.child("svg").child("defs");
  const pugi::xml_node one = defs.find_child_by_attribute("symbol", "id", symbolID("one.svg", file).c_str());
  const pugi::xml_node two = defs.find_child_by_attribute("symbol", "id", symbolID("two.svg", file).c_str());
  ASSERT_TRUE(one && two);
  EXPECT_STREQ(one.attribute("id_original").value(), "top");
  // The first file keeps its ids where it can; the output's own elements yield to it.
  EXPECT_STREQ(one.child("linearGradient").attribute("id").value(), "g");
  EXPECT_EQ(ids["Picture"].parent(), one);

  for (const pugi::xml_node symbol : {one, two}) {
    SCOPED_TRACE(symbol.attribute("id").value());
    // The id each of the file's own ids became inside this symbol.
    std::map<std::string, std::string> renamed;
    for (const pugi::xpath_node found : symbol.select_nodes(".//*[@id_original]")) {
      renamed.emplace(found.node().attribute("id_original").value(), found.node().attribute("id").value());
    }
    ASSERT_EQ(renamed.size(), 5u);  // g, h, c, abc (twice: the first counts), Picture
    for (const auto& [original, now] : renamed) {
      ASSERT_TRUE(ids.count(now)) << original;
      EXPECT_EQ(ids[now].parent(), symbol) << original;
    }
    const std::string g = renamed["g"];
    const std::string c = renamed["c"];
    const std::string abc = renamed["abc"];
    const pugi::xml_node rect = symbol.find_child_by_attribute("rect", "id_original", "abc");
    EXPECT_EQ(std::string(rect.attribute("fill").value()), "url(#" + g + ")");
    EXPECT_EQ(std::string(rect.attribute("clip-path").value()), "url(#" + c + ")");
    EXPECT_EQ(std::string(rect.attribute("style").value()), "stroke:url(#" + renamed["h"] + ");fill:#abc");
    EXPECT_EQ(std::string(symbol.find_child_by_attribute("linearGradient", "id_original", "h").attribute("href").value()),
              "#" + g);
    const pugi::xml_node picture = symbol.find_child_by_attribute("rect", "id_original", "Picture");
    EXPECT_STREQ(picture.attribute("mask").value(), "url(#missing)");
    EXPECT_EQ(std::string(picture.attribute("fill").value()), std::string("url(#") + symbol.attribute("id").value() + ")");
    const pugi::xml_node use = symbol.child("use");
    EXPECT_EQ(std::string(use.attribute("xlink:href").value()), "#" + abc);
    EXPECT_EQ(std::string(use.next_sibling("use").attribute("href").value()), "#" + renamed["Picture"]);
    EXPECT_STREQ(use.next_sibling("use").next_sibling("use").attribute("href").value(), "#nowhere");
    EXPECT_STREQ(symbol.child("a").attribute("xlink:href").value(), "g");
    // The style sheets: selectors and url() follow, colours and at-rule preludes do not move.
    const std::string sheet = symbol.child("style").text().get();
    EXPECT_EQ(sheet, "#" + abc + ", .x #" + renamed["Picture"] + " { fill: url( \"#" + g +
                         "\" ) } rect { stroke: #abc } @media print { #" + abc + " { stroke: none } }");
    EXPECT_EQ(std::string(symbol.child("style").next_sibling("style").text().get()),
              " #" + g + " {} .y { clip-path:url(#" + c + ") } ");
  }
  // The second file's ids all moved aside.
  EXPECT_STREQ(two.child("linearGradient").attribute("id").value(), "g-2");
}

TEST_F(SvgExportTest, EmbeddedSvgWithALineBreakAfterTheTagAndDeclaredEntities)
{
  // As drawing programs write them: the attributes of the root on lines of their own, and
  // namespaces given through entities of the document type, which the symbol leaves behind.
  const std::string file = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                           "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n"
                           "  <!ENTITY ns_extend \"http://ns.example.com/Extensibility/1.0/\">\n"
                           "  <!ENTITY % parameter \"unused\">\n"
                           "  <!ENTITY ns_svg 'http://www.w3.org/2000/svg'>\n]>\n"
                           "<svg\n   xmlns:x=\"&ns_extend;\" xmlns=\"&ns_svg;\"\n   viewBox=\"0 0 8 4\">"
                           "<rect id=\"inner\" width=\"8\" height=\"4\"/></svg>\n";
  controller().sharedGraphicsStore()->storeSharedElementGraphicObject(bytes(file), "drawing.svg");
  imageNode("drawing.svg[NSImage]");
  regenerate();

  const std::string definitions = controller().svgSymbolDefinitionsString();
  EXPECT_EQ(definitions.find('&'), std::string::npos) << definitions;
  pugi::xml_document document;
  parseDocument(document);
  const pugi::xml_node symbol = document.child("svg").child("defs").child("symbol");
  EXPECT_EQ(symbol.attribute("id").value(), symbolID("drawing.svg", file));
  EXPECT_STREQ(symbol.attribute("xmlns:x").value(), "http://ns.example.com/Extensibility/1.0/");
  EXPECT_STREQ(symbol.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
  EXPECT_STREQ(symbol.attribute("viewBox").value(), "0 0 8 4");
  EXPECT_STREQ(symbol.child("rect").attribute("id_original").value(), "inner");
}

// Imports name their files "<display name> [date #n]", renewed by every import and every
// opening of the document. The symbols' ids are XML names, one per file, and every export of
// the same artwork writes the same text, however often its files were imported again.
TEST_F(SvgExportTest, SymbolIdsAreXmlNamesThatStayTheSameAcrossImports)
{
  const std::string logo = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 8 4'><rect id='r' width='8' height='4'/></svg>";
  const std::string other = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 8 4'><circle r='2'/></svg>";
  std::vector<SharedImageNode*> nodes;
  // Two files of one display name, one of them shown twice under two import names.
  const std::vector<std::pair<std::string, const std::string*>> files = {
      {"logo.svg", &logo}, {"logo.svg", &other}, {"logo.svg", &logo}};
  const auto importAll = [&](const std::string& date) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string name = files[i].first + " [" + date + " #" + std::to_string(i + 1) + "]";
      controller().sharedGraphicsStore()->storeSharedElementGraphicObject(bytes(*files[i].second), name);
      if (nodes.size() <= i) {
        nodes.push_back(imageNode(name + "[NSImage]"));
      } else {
        nodes[i]->imageName = name + "[NSImage]";
        // An edit and its reverse make the node generate its element again.
        const double rotation = nodes[i]->rotationParameter()->value();
        nodes[i]->rotationParameter()->setValue(rotation + 1);
        regenerate();
        nodes[i]->rotationParameter()->setValue(rotation);
      }
    }
    regenerate();
    return controller().svgSymbolDefinitionsString() + controller().svgOutputElementString();
  };
  const std::string first = importAll("2026-12-14 22:59:04");
  pugi::xml_document document;
  parseDocument(document);
  std::vector<std::string> symbols;
  for (const pugi::xml_node symbol : document.child("svg").child("defs").children("symbol")) {
    const std::string id = symbol.attribute("id").value();
    EXPECT_EQ(testsupport::xmlWellFormednessError("<" + id + "/>"), "") << id;
    EXPECT_EQ(id.find(':'), std::string::npos) << id;
    symbols.push_back(id);
  }
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_NE(symbols[0], symbols[1]);
  for (const pugi::xpath_node use : document.select_nodes("/svg/g//use")) {
    const std::string href = use.node().attribute("xlink:href").value();
    EXPECT_NE(std::find(symbols.begin(), symbols.end(), href.substr(1)), symbols.end()) << href;
  }
  EXPECT_EQ(importAll("2027-01-02 03:04:05"), first);
  ASSERT_TRUE(controller().outputElement());
  EXPECT_EQ(controller().outputElement()->namesOfSharedGraphicObjects().at(0), "logo.svg [2027-01-02 03:04:05 #1][NSImage]");
}

TEST_F(SvgExportTest, PixelImagesAndDataThatIsNoSvgBecomePngSymbols)
{
  std::optional<pf::Bitmap> pixels = pf::Bitmap::create(8, 4);
  ASSERT_TRUE(pixels);
  pixels->fill({255, 0, 0, 255});
  const std::optional<std::vector<std::uint8_t>> png = pf::encodePng(*pixels);
  ASSERT_TRUE(png);
  // A bitmap stored as an image, and the same picture stored as data under an "[NSImage]" name
  // (no SVG text: written as PNG as well instead of being left out).
  controller().sharedGraphicsStore()->storeSharedElementGraphicObject(
      std::make_shared<const pf::Image>(pf::Image::fromBitmap(*pixels)), "photo #1.png");
  controller().sharedGraphicsStore()->storeSharedElementGraphicObject(
      std::make_shared<const pf::PackedBytes>(std::span<const std::uint8_t>(*png)), "scan.png");
  controller().sharedGraphicsStore()->storeSharedElementGraphicObject(
      std::make_shared<const pf::Image>(pf::Image::fromBitmap(*pixels)), "scan.png[NSImage]");
  imageNode("photo #1.png");
  imageNode("scan.png[NSImage]");
  regenerate();

  pugi::xml_document document;
  parseDocument(document);
  std::vector<std::string> ids;
  for (const pugi::xml_node symbol : document.child("svg").child("defs").children("symbol")) {
    ids.push_back(symbol.attribute("id").value());
    EXPECT_STREQ(symbol.attribute("viewBox").value(), "0 0 8 4");
    const pugi::xml_node image = symbol.child("image");
    EXPECT_STREQ(image.attribute("width").value(), "8");
    const std::string href = image.attribute("xlink:href").value();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_EQ(href.rfind(prefix, 0), 0u);
    const std::string base64 = href.substr(prefix.size());
    EXPECT_EQ(base64.find(' '), 64u);  // lines of 64 characters (XML reads the line feeds as blanks)
    const auto picture = pf::decodePng(decodedBase64(base64));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->bitmap.width(), 8);
    EXPECT_EQ(picture->bitmap.pixel(3, 2).red, 255);
  }
  const std::string scan(png->begin(), png->end());
  EXPECT_EQ(ids, (std::vector<std::string>{"photo_1.png", symbolID("scan.png", scan)}));
}

// A PDF page has no pixels of its own: its symbol draws it at a pixel a point, as far as 20
// million pixels and the longest side a bitmap may have. A page of every paper size is drawn
// whole; a page the size of a wall, which a few bytes of PDF can claim, costs no more than a
// large photo, and one longer than a bitmap's side is still written.
TEST_F(SvgExportTest, PdfPagesAreDrawnForTheirSymbolsWithinAPixelBudget)
{
  const struct {
    const char* label;
    int pageWidth;
    int pageHeight;
    int width;  // of the embedded picture
    int height;
  } cases[] = {
      {"an A4 page", 595, 842, 595, 842},
      {"a page of 25 million square points", 10000, 2500, 8944, 2236},
      {"a page longer than a bitmap's side", 40000, 30, 32767, 25},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(c.pageWidth) + " " +
                             std::to_string(c.pageHeight) + "] /Contents 4 0 R >>";
    const std::string content = "1 0 0 rg 0 0 20 20 re f";
    const std::vector<std::uint8_t> pdf = hostile::assembledPdf(
        "%PDF-1.4\n", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page,
                       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
    std::optional<pf::Image> image = pf::Image::fromPdf(pdf);
    ASSERT_TRUE(image) << c.label;
    controller().sharedGraphicsStore()->storeSharedElementGraphicObject(
        std::make_shared<const pf::Image>(std::move(*image)), "page" + std::to_string(i));
    imageNode("page" + std::to_string(i));
  }
  regenerate();
  pugi::xml_document document;
  parseDocument(document);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.label);
    const pugi::xml_node symbol =
        document.child("svg").child("defs").find_child_by_attribute("symbol", "id", ("page" + std::to_string(i)).c_str());
    ASSERT_TRUE(symbol);
    EXPECT_EQ(std::string(symbol.attribute("viewBox").value()),
              "0 0 " + std::to_string(c.pageWidth) + " " + std::to_string(c.pageHeight));
    const std::string href = symbol.child("image").attribute("xlink:href").value();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_EQ(href.rfind(prefix, 0), 0u);
    const auto picture = pf::decodePng(decodedBase64(href.substr(prefix.size())));
    ASSERT_TRUE(picture);
    EXPECT_NEAR(picture->bitmap.width(), c.width, 1);
    EXPECT_NEAR(picture->bitmap.height(), c.height, 1);
    // The page's red square, in its lower left corner, is drawn.
    EXPECT_EQ(picture->bitmap.pixel(0, picture->bitmap.height() - 1).red, 255);
  }
}

// Stored SVG files that a textual rewrite turned into exports no strict reader takes.
TEST_F(SvgExportTest, HostileStoredSvgStillGivesAWellFormedExport)
{
  const std::string ns = "xmlns='http://www.w3.org/2000/svg'";
  const struct {
    const char* label;
    std::string file;
    std::string rootAttribute;  // name=value expected on the symbol, or empty
    std::string text;           // the text of the first text node, or empty
  } cases[] = {
      {"single-quoted id on the root", "<svg " + ns + " id='top'><rect id='r'/></svg>", "id_original=top", ""},
      {"an entity holding a double quote, in an attribute",
       "<!DOCTYPE svg [<!ENTITY q '\"'>]><svg " + ns + " class=\"a&q;b\"><rect/></svg>", "class=a\"b", ""},
      {"an entity defined through an earlier one",
       "<!DOCTYPE svg [<!ENTITY a 'x&lt;'><!ENTITY b '&a;&a;'>]><svg " + ns + "><text>&b;</text></svg>", "",
       "x<x<"},
      {"an svg tag inside a comment before the root",
       "<!-- <svg width='1'> --><svg " + ns + " width='2'><!-- <svg --><rect/></svg>", "width=2", ""},
      {"a repeated attribute", "<svg " + ns + " width='1' width='2'><rect/></svg>", "width=1", ""},
      {"id and id_original both present", "<svg " + ns + " id='a' id_original='b'/>", "id_original=b", ""},
      {"references to characters XML cannot hold", "<svg " + ns + "><text>&#1;&#xFFFF;ok</text></svg>", "",
       "\uFFFD\uFFFDok"},
      {"raw control characters", "<svg " + ns + "><text>a\x02" "b</text></svg>", "", "ab"},
      {"names a namespace-aware reader refuses",
       "<svg " + ns + " :a='1' b:c='2' xmlns:d='urn:d' d:e='3' xmlns:xml='urn:x' xmlns:n=''><f:g/><d:h/></svg>",
       "d:e=3", ""},
      {"one attribute under two prefixes of one namespace",
       "<svg " + ns + " xmlns:a='urn:same' xmlns:b='urn:same' a:k='1' b:k='2'/>", "a:k=1", ""},
      {"a prefix declared twice, the second time for another prefix's namespace",
       "<svg " + ns + " xmlns:a='urn:one' xmlns:a='urn:two' xmlns:b='urn:one' a:k='1' b:k='2'/>", "a:k=1", ""},
  };
  // One image node per file, all in one export.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "drawing" + std::to_string(i) + ".svg";
    controller().sharedGraphicsStore()->storeSharedElementGraphicObject(bytes(cases[i].file), name);
    imageNode(name + "[NSImage]");
  }
  regenerate();
  pugi::xml_document document;
  parseDocument(document);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.label);
    const pugi::xml_node symbol = document.child("svg").child("defs").find_child_by_attribute(
        "symbol", "id", symbolID("drawing" + std::to_string(i) + ".svg", c.file).c_str());
    ASSERT_TRUE(symbol);
    if (!c.rootAttribute.empty()) {
      const std::size_t equals = c.rootAttribute.find('=');
      EXPECT_EQ(symbol.attribute(c.rootAttribute.substr(0, equals).c_str()).value(), c.rootAttribute.substr(equals + 1));
    }
    if (!c.text.empty()) {
      EXPECT_EQ(std::string(symbol.child("text").text().get()), c.text);
    }
  }
}

TEST_F(SvgExportTest, NestedEntitiesAreExpandedOnlyUpToALimit)
{
  // Ten levels of ten references each: a few hundred bytes that stand for 10^10 characters.
  std::string file = "<!DOCTYPE svg [<!ENTITY e0 'lol'>";
  for (int level = 1; level <= 10; ++level) {
    file += "<!ENTITY e" + std::to_string(level) + " '";
    for (int i = 0; i < 10; ++i) {
      file += "&e" + std::to_string(level - 1) + ";";
    }
    file += "'>";
  }
  file += "]><svg xmlns='http://www.w3.org/2000/svg'><text>&e10;</text></svg>";
  controller().sharedGraphicsStore()->storeSharedElementGraphicObject(bytes(file), "laughs.svg");
  imageNode("laughs.svg[NSImage]");
  regenerate();
  testsupport::LogCapture log;
  pugi::xml_document document;
  parseDocument(document);
  EXPECT_FALSE(document.child("svg").child("defs").child("symbol"));
  EXPECT_EQ(log.countContaining("expand beyond the size limit"), 1);
}

TEST_F(SvgExportTest, RepeatedNamesAndSymbolNamesGiveUniqueIds)
{
  controller().sharedGraphicsStore()->storeSharedElementGraphicObject(bytes("<svg xmlns='http://www.w3.org/2000/svg'/>"),
                                                                        "Picture");
  imageNode("Picture[NSImage]");  // its element is named "Picture" too
  imageNode("Picture[NSImage]");
  // Two stored names that become one symbol name once quotes are left out, and two that become
  // one id once their ill-formed bytes are replaced.
  for (const char* name : {"a'b", "ab", "\x96'c", "\xfc" "c"}) {
    controller().sharedGraphicsStore()->storeSharedElementGraphicObject(
        bytes("<svg xmlns='http://www.w3.org/2000/svg'/>"), name);
    imageNode(std::string(name) + "[NSImage]");
  }
  regenerate();
  pugi::xml_document document;
  parseDocument(document);
  std::vector<std::string> ids;
  std::vector<pugi::xml_node> pending{document.child("svg")};
  while (!pending.empty()) {
    const pugi::xml_node node = pending.back();
    pending.pop_back();
    if (const pugi::xml_attribute id = node.attribute("id")) {
      ids.push_back(id.value());
    }
    for (const pugi::xml_node child : node.children()) {
      pending.push_back(child);
    }
  }
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << testing::PrintToString(ids);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "Picture"), 1);
}

}  // namespace

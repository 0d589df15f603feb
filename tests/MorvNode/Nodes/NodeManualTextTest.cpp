#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Controller/MVNodeCatalogue.h"
#include "MorvNode/Model/MVNodeClass.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"

namespace {

std::string manualText()
{
  std::ifstream in(std::filesystem::path(MORVALIS_RESOURCES_PATH) / "text" / "Manual.txt");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The manual's chapter on nodes: from its heading to the next page break.
std::string nodesChapter(const std::string& manual)
{
  const std::size_t start = manual.find("\n# Nodes\n");
  if (start == std::string::npos) {
    return {};
  }
  return manual.substr(start, manual.find("\n----\n", start) - start);
}

bool isWordCharacter(char c)
{
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Where `name` stands as whole words in `text`, from `from` on; npos when nowhere.
std::size_t findName(const std::string& text, const std::string& name, std::size_t from = 0)
{
  for (std::size_t at = text.find(name, from); at != std::string::npos; at = text.find(name, at + 1)) {
    const bool startsWord = at == 0 || !isWordCharacter(text[at - 1]);
    const std::size_t end = at + name.size();
    const bool endsWord = end >= text.size() || !isWordCharacter(text[end]);
    if (startsWord && endsWord) {
      return at;
    }
  }
  return std::string::npos;
}

// The manual names every node a document can hold by the name its box shows, and says what the
// list nodes do: output one input (a value, a colour, an element) chosen by an index, not a
// group of all their inputs.
TEST(NodeManualText, NamesEveryNodeAndTellsThatListsOutputOneInputByAnIndex)
{
  const std::string chapter = nodesChapter(manualText());
  ASSERT_FALSE(chapter.empty()) << "no \"# Nodes\" chapter in the manual";
  EXPECT_EQ(chapter.find("combines several inputs"), std::string::npos);
  // Every node a user can add, as the Node menu offers them.
  std::vector<const MVNodeClass*> offered;
  for (const auto& [category, classNames] : MVNodeCatalogue::nodeTypesWithCategories()) {
    for (const std::string& className : classNames) {
      for (const MVNodeClass* nodeClass : catalogueNodeClasses()) {
        if (nodeClass->className == className) {
          offered.push_back(nodeClass);
        }
      }
    }
  }
  ASSERT_GT(offered.size(), 40U);
  for (const MVNodeClass* nodeClass : offered) {
    SCOPED_TRACE(nodeClass->className + " \"" + nodeClass->displayName + "\"");
    const std::size_t named = findName(chapter, nodeClass->displayName);
    EXPECT_NE(named, std::string::npos) << "the manual does not name it";
    if (named == std::string::npos || nodeClass->toolTipText.find("from a list based on an index") == std::string::npos) {
      continue;
    }
    // What the manual says of it, up to the next comma or full stop.
    const std::size_t end = chapter.find_first_of(",.", named);
    const std::string clause = chapter.substr(named, end == std::string::npos ? std::string::npos : end - named);
    EXPECT_NE(clause.find("chosen by an index"), std::string::npos) << clause;
  }
}

// Laid out as the build lays them out, no page of the manual or the tips ends with a heading:
// each heading shares its page with the text it heads.
TEST(NodeManualText, NoPageEndsWithAHeading)
{
  struct Document {
    const char* source;
    const char* size;
  };
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  for (const Document& document : {Document{"Manual.txt", "595 842"}, Document{"GettingStarted.txt", "480 340"}}) {
    SCOPED_TRACE(document.source);
    const std::filesystem::path text = std::filesystem::path(MORVALIS_RESOURCES_PATH) / "text" / document.source;
    const std::filesystem::path layout = folder / (std::string(document.source) + ".layout");
    // As the build runs it: in a sanitizer build, the text libraries' process-wide caches are no
    // leaks of the tool's.
    const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 '") + MORVALIS_DOCUMENT_PDF_TOOL + "' '" + text.string() + "' '" +
                                (folder / (std::string(document.source) + ".pdf")).string() + "' " + document.size + " '" + layout.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream pages(layout);
    std::string page;
    int number = 0;
    while (std::getline(pages, page)) {
      ++number;
      ASSERT_FALSE(page.empty()) << "page " << number << " is empty";
      EXPECT_TRUE(page.back() != 'H' && page.back() != 'S') << "page " << number << " ends with a heading: " << page;
    }
    EXPECT_GT(number, 1);
  }
}

}  // namespace

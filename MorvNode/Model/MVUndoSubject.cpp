/*
 * Builds the words of an undo name from a node's display name and a parameter label. Both are
 * lower-cased and split into whitespace-separated words. The longest run of words that ends the
 * name and begins the label is kept only once.
 */
#include "MorvNode/Model/MVUndoSubject.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "MorvNode/Model/MVNode.h"
#include "Platform/Unicode.h"

namespace {

std::vector<std::string> wordsOf(const std::string& text)
{
  std::vector<std::string> words;
  std::istringstream stream(text);
  // Stream extraction splits on any whitespace. Runs of spaces collapse, and empty text gives no
  // words.
  for (std::string word; stream >> word;) {
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

std::string undoSubject(const MVNode* node, const std::string& label)
{
  const std::vector<std::string> nodeWords =
      wordsOf(node != nullptr ? pf::lowercased(node->displayName()) : std::string());
  const std::vector<std::string> labelWords = wordsOf(pf::lowercased(label));
  // The longest run of words that ends the node's name and starts the label is said once.
  std::size_t shared = std::min(nodeWords.size(), labelWords.size());
  // The longest overlap is tried first, shrinking to 0. With "Apply Function" and "Function", the
  // overlap is 1 and the result is "apply function".
  while (shared > 0 && !std::equal(nodeWords.end() - static_cast<std::ptrdiff_t>(shared), nodeWords.end(),
                                   labelWords.begin())) {
    --shared;
  }
  std::string subject;
  auto append = [&subject](const std::string& word) {
    // Words are rejoined with single spaces, so the original spacing is not kept.
    subject += subject.empty() ? "" : " ";
    subject += word;
  };
  std::for_each(nodeWords.begin(), nodeWords.end() - static_cast<std::ptrdiff_t>(shared), append);
  std::for_each(labelWords.begin(), labelWords.end(), append);
  return subject;
}

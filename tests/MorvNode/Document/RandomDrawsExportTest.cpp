#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "DocumentFileTestSupport.h"
#include "MorvNode/Document/MVDocument.h"
#include "Shared/RandomSource/RandomSource.h"

namespace {

const std::filesystem::path kFolder = std::filesystem::path(MORVALIS_TEST_DATA_DIR) / "RandomMarking";

// Random nodes draw afresh before each repetition and each input that is pulled again, and what
// they draw depends on how often each was evaluated: the marking that decides which of them
// draws again decides the artwork. The document holds random repeaters in a chain, beside each
// other (merged) and nested (the merge repeated again), a random value turning the chain's shape,
// a node index turning a repeated shape, a Randomize and a Randomize Colour node. Its SVG export
// was recorded when every marking pushed every random node of the graph; a marking that skips a
// node it must push draws a different artwork.
TEST_F(DocumentFileTest, RandomNodesExportTheArtworkEveryMarkingOfEveryNodeDrew)
{
  const RandomSource randomTable(RandomSource::kApplicationSeed);
  auto document = std::make_unique<MVDocument>();
  ASSERT_TRUE(document->readFromURL(kFolder / "random-nodes.mvdx"));
  document->setRandomSource(&randomTable);
  document->windowControllerDidLoadNib();
  const std::string svg = document->exportGenerateSVGString();  // as File > Export writes it
  EXPECT_EQ(svg, fileText(kFolder / "random-nodes.svg"));
}

}  // namespace

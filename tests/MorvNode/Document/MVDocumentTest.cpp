#include "MorvNode/Document/MVDocument.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Document/DocumentTestSupport.h"
#include "MorvNode/Model/MVClassRegistry.h"
#include "MorvNode/Model/MVParameterValue.h"

namespace {

using MVDocumentTest = DocumentFixture;

TEST_F(MVDocumentTest, PauseAndResumeNestWithABalancedCounter)
{
  pf::UndoManager& undoManager = *document.undoManager();
  const struct {
    const char* call;
    int state;
    bool enabled;
  } sequence[] = {
      {"pause", 0, false}, {"pause", -1, false}, {"resume", 0, false}, {"resume", 1, true},
      {"resume", 1, true},  // one too many: logged and set back to 1
      {"pause", 0, false}, {"resume", 1, true},
  };
  for (const auto& each : sequence) {
    SCOPED_TRACE(testing::Message() << each.call << " to " << each.state);
    if (std::string(each.call) == "pause") {
      document.pauseUndoRegistration();
    } else {
      document.resumeUndoRegistration();
    }
    EXPECT_EQ(document.undoRegistrationState(), each.state);
    EXPECT_EQ(document.isUndoRegistrationEnabled(), each.enabled);
    EXPECT_EQ(undoManager.isUndoRegistrationEnabled(), each.enabled);
  }
  EXPECT_EQ(log.count("Warning, resumeUndoRegistration called too many times, state 2 > 1"), 1);
}

TEST_F(MVDocumentTest, ParameterIdentifiers)
{
  MVNode* node = add("TestProcessNode");
  const std::string id = node->nodeId();
  EXPECT_EQ(document.parameterWithPresistentParameterIdentifier(id + " : Value"), node->parameterNamed("Value"));
  EXPECT_EQ(document.parameterWithPresistentParameterIdentifier(id + " : Missing"), nullptr);
  EXPECT_EQ(document.parameterWithPresistentParameterIdentifier("99 : Value"), nullptr);
  EXPECT_EQ(log.countContaining("does not seem to be correctly formatted"), 0);
  for (const std::string& bad : {id + " : Value : X", id + ":Value", std::string()}) {
    SCOPED_TRACE(bad);
    log.clear();
    EXPECT_EQ(document.parameterWithPresistentParameterIdentifier(bad), nullptr);
    EXPECT_EQ(log.count("Warning, parameterWithPresistentParameterIdentifier presistentIdentifier '" + bad +
                        "' does not seem to be correctly formatted"),
              1);
  }
  EXPECT_EQ(MVDocument::persistentIdentifier(), "Document");
}

TEST_F(MVDocumentTest, ParameterChangesUndoByIdentifierEvenAfterTheNodeCameBack)
{
  MVNode* node = add("TestProcessNode");
  const std::string id = node->nodeId();
  auto* value = dynamic_cast<MVParameterValue*>(node->parameterNamed("Value"));
  step([&] { value->setValue(4.0); });
  EXPECT_EQ(document.undoManager()->undoActionName(), "process value change");
  step([&] { controller.removeNode(node); });
  undo();  // the node comes back as a new object with the same ID
  MVNode* back = controller.nodeWithId(id);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->doubleValueForParameterNamed("Value"), 4.0);
  undo();
  EXPECT_EQ(back->doubleValueForParameterNamed("Value"), 0.0);
  redo();
  EXPECT_EQ(back->doubleValueForParameterNamed("Value"), 4.0);
}

TEST_F(MVDocumentTest, ChangesWhileLoadingRegisterNothing)
{
  MVNode* node = add("TestProcessNode");
  auto* value = dynamic_cast<MVParameterValue*>(node->parameterNamed("Value"));
  const std::string name = document.undoManager()->undoActionName();
  document.pauseUndoRegistration();
  step([&] {
    value->setValue(9.0);
    node->setEnabled(false);
    document.storeCurrentConnectionsUndoState("adding connection");
  });
  document.resumeUndoRegistration();
  EXPECT_EQ(document.undoManager()->undoActionName(), name);
  undo();
  EXPECT_TRUE(controller.nodeArray().empty());
}

TEST_F(MVDocumentTest, NodePropertiesUndoThroughTheNodeID)
{
  MVNode* node = add("TestProcessNode");
  step([&] { node->setEnabled(false); });
  undo();
  EXPECT_TRUE(node->enabled());
  redo();
  EXPECT_FALSE(node->enabled());
}

TEST_F(MVDocumentTest, UndoingADeletionPutsTheNodeBackInPlace)
{
  std::vector<MVNode*> nodes;
  for (int index = 0; index < 5; ++index) {
    nodes.push_back(add("TestProcessNode"));
  }
  const std::vector<std::string> ids = nodeIds();
  step([&] { controller.removeNode(nodes[2]); });
  undo();
  EXPECT_EQ(nodeIds(), ids);

  // Meanwhile the array shrank below that index: the node comes back last.
  step([&] { controller.removeNode(controller.nodeWithId(ids[3])); });
  document.pauseUndoRegistration();
  step([&] {
    controller.removeNode(controller.nodeWithId(ids[0]));
    controller.removeNode(controller.nodeWithId(ids[1]));
    controller.removeNode(controller.nodeWithId(ids[2]));
  });
  document.resumeUndoRegistration();
  undo();
  EXPECT_EQ(nodeIds(), (std::vector<std::string>{ids[4], ids[3]}));
}

TEST_F(MVDocumentTest, UndoAndRedoOfACreationKeepTheIDAndTheName)
{
  MVNode* node = add("TestProcessNode");
  const std::string id = node->nodeId();
  undo();
  EXPECT_TRUE(controller.nodeArray().empty());
  EXPECT_EQ(document.undoManager()->redoActionName(), "adding Process node");
  redo();
  ASSERT_EQ(nodeIds(), std::vector<std::string>{id});
  EXPECT_EQ(document.undoManager()->undoActionName(), "adding Process node");

  // A creation record whose node has gone meanwhile only logs.
  document.pauseUndoRegistration();
  step([&] { controller.removeNode(controller.nodeWithId(id)); });
  document.resumeUndoRegistration();
  undo();
  EXPECT_EQ(log.count("Warning revertNodeCreationUndoState: could not find node for nodeID " + id), 1);
}

TEST_F(MVDocumentTest, ARemovalRecordThatCannotBeRecreatedIsLogged)
{
  MVNode* node = add("TestProcessNode");
  step([&] { document.storeNodeRemovalUndoStateForNode(node, "deleting"); });
  {
    // The class is gone when the record comes back.
    ScopedNodeClass replaced(TestProcessNode::nodeClassInfo());
    MVClassRegistry::shared().unregisterNodeClass("TestProcessNode");
    undo();
  }
  EXPECT_EQ(log.count("Warning revertNodeDeletionUndoState: could not recreate node based on nodeDescription"), 1);
}

}  // namespace

TEST_F(MVDocumentTest, DeletingSeveralConnectedNodesIsOneStepThatUndoAndRedoReplayExactly)
{
  // a -> b -> c -> d, a -> d and a value wire b -> d: deleting b and c bridges a to d through
  // each of them in turn; the step keeps one record of the connections before it.
  MVNode* a = add("TestProcessNode");
  MVNode* b = add("TestProcessNode");
  MVNode* c = add("TestProcessNode");
  MVNode* d = add("TestProcessNode");
  connect(a, "Graphics", b, "Graphics");
  connect(b, "Graphics", c, "Graphics");
  connect(c, "Graphics", d, "Graphics");
  connect(a, "Value", d, "Value");
  connect(b, "Double", d, "Color");
  const std::vector<std::string> ids = nodeIds();
  const std::vector<std::string> connections = connectionList();

  step([&] { EXPECT_TRUE(controller.removeNodes({b, c})); });
  const std::vector<std::string> idsAfter = nodeIds();
  const std::vector<std::string> connectionsAfter = connectionList();
  EXPECT_EQ(idsAfter, (std::vector<std::string>{ids[0], ids[3]}));
  EXPECT_EQ(document.undoManager()->undoActionName(), "deleting nodes");

  for (int round = 0; round < 2; ++round) {
    undo();
    EXPECT_EQ(nodeIds(), ids);
    EXPECT_EQ(connectionList(), connections);
    redo();
    EXPECT_EQ(nodeIds(), idsAfter);
    EXPECT_EQ(connectionList(), connectionsAfter);
  }
}

TEST_F(MVDocumentTest, RemovingNodesRefusesTheArtboardAndKeepsTheOthersGoing)
{
  MVNode* artboard = add("ArtboardNode");
  MVNode* shape = add("TestProcessNode");
  step([&] { EXPECT_FALSE(controller.removeNodes({artboard, shape})); });
  EXPECT_EQ(nodeIds(), std::vector<std::string>{artboard->nodeId()});
  undo();
  EXPECT_EQ(controller.nodeArray().size(), 2u);
}

namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Resident memory in MiB, and its peak since the last restart (Linux).
double residentMiB(const char* field)
{
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) {
      return std::stod(line.substr(prefix.size())) / 1024.0;
    }
  }
  return 0.0;
}
#endif

// A save builds the records and the text of every node and frees them again. The application's
// heap gives back a free top only over 64 MiB, so without more the freed pages stayed resident:
// the memory a save of thousands of nodes needs comes back once the file is written. Runs in a
// process of its own, with the application's allocator settings.
TEST_F(MVDocumentTest, MemoryASaveUsedIsGivenBackOnceTheFileIsWritten)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory by design";
#else
  // The earlier tests of this program leave worker threads: the child starts afresh instead of
  // being forked from among them. It runs this test again up to here, so the document is built
  // in the child alone.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path file =
    std::filesystem::temp_directory_path() / ("morvalis-save-memory-" + std::to_string(::getpid()) + ".mvdx");
  EXPECT_EXIT(
    {
      document.pauseUndoRegistration();
      for (int index = 0; index < 12000; ++index) {
        add("EditTestShapeNode", {static_cast<double>(index % 80) * 200.0, static_cast<double>(index / 80) * 200.0});
      }
      document.resumeUndoRegistration();
      // The application's heap after its start (pf::StartupHeap): blocks under 32 MiB come from
      // the heap, and only a free top over 64 MiB goes back by itself.
      (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
      (void)mallopt(M_TRIM_THRESHOLD, 64 << 20);
      malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5";
      const double before = residentMiB("VmRSS");
      if (!document.writeToURL(file)) {
        std::exit(3);
      }
      const double used = residentMiB("VmHWM") - before;
      const double kept = residentMiB("VmRSS") - before;
      std::filesystem::remove(file);  // the child process wrote it (its own pid is in the name)
      // Exit 2: the save is too small to show anything; 1: it kept what it used.
      std::exit(used < 24.0 ? 2 : kept > 8.0 ? 1 : 0);
    },
    testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
#endif
}

}  // namespace

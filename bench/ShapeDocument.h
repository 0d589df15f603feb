#pragma once

#include <memory>
#include <utility>

#include "BenchDefaults.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/UserDefaults.h"
#include "ShapeRecords.h"

namespace bench {

// A document of `count` shape nodes in a benchmark process: quiet defaults with snapping off,
// the node classes registered and a run loop of its own made current. The records are made
// once; open() loads them as a saved document is loaded (undo registration paused), so that
// building the graph costs little beside what is measured.
struct ShapeDocument {
  explicit ShapeDocument(long count)
  {
    installBenchDefaults();
    registerNodeClasses();
    pf::RunLoop::setCurrent(&runLoop);
    {
      MVDocument source;
      source.pauseUndoRegistration();
      records = makeShapeRecords(source.nodeController(), count);
    }
    document = std::make_unique<MVDocument>();
  }
  ~ShapeDocument()
  {
    document.reset();
    pf::RunLoop::setCurrent(nullptr);
  }
  ShapeDocument(const ShapeDocument&) = delete;
  ShapeDocument& operator=(const ShapeDocument&) = delete;

  void open()
  {
    document->pauseUndoRegistration();
    document->nodeController().loadNodesFromArray(records.nodes);
    document->nodeController().loadConnectionsFromArray(records.connections);
    document->resumeUndoRegistration();
  }

  pf::ManualRunLoop runLoop;
  ShapeRecords records;
  std::unique_ptr<MVDocument> document;
};

}  // namespace bench

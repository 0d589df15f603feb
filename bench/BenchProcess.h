#pragma once

#include "BenchDefaults.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/ManualRunLoop.h"

// What a benchmark process that opens documents needs once: quiet defaults, the node classes
// registered and a run loop of its own made current. Made at the first call, kept to the end.
inline void setUpBenchProcess()
{
  struct Process {
    Process()
    {
      installBenchDefaults();
      registerNodeClasses();
      pf::RunLoop::setCurrent(&runLoop);
    }
    pf::ManualRunLoop runLoop;
  };
  static Process made;
}

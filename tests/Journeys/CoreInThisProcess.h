#pragma once

#include <filesystem>
#include <memory>

#include "MorvNode/Document/PreferenceDefaults.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/UserDefaults.h"
#include "Support/LogCapture.h"

// The core at work in the test's process for the object's lifetime: quiet (its log lines stay
// out of the test's output), on a run loop of its own, with the application's defaults kept in
// `folder` and the node classes registered.
class CoreInThisProcess {
public:
  explicit CoreInThisProcess(const std::filesystem::path& folder)
  {
    pf::RunLoop::setCurrent(&runLoop_);
    auto defaults = std::make_shared<pf::UserDefaults>(folder / "core-defaults.plist");
    defaults->registerDefaults(PreferenceDefaults::table());
    pf::UserDefaults::setStandard(defaults);
    registerNodeClasses();
  }
  ~CoreInThisProcess() { pf::RunLoop::setCurrent(nullptr); }
  CoreInThisProcess(const CoreInThisProcess&) = delete;
  CoreInThisProcess& operator=(const CoreInThisProcess&) = delete;

private:
  const testsupport::QuietLog quiet_;
  pf::ManualRunLoop runLoop_;
};

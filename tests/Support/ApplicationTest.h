#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "MorvNode/Document/PreferenceDefaults.h"
#include "MorvNode/Interface/MVDocumentController.h"
#include "MorvNode/Interface/QtRunLoop.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/UserDefaults.h"
#include "Support/OffscreenApplication.h"

namespace testsupport {

// The application as main() sets it up, offscreen: a folder of its own (made empty, removed
// afterwards), the Qt run loop, a defaults store in the folder with the preference defaults, the
// node classes registered and a document controller. At the end the controller goes first, then
// the run loop and the folder.
class ApplicationTest : public ::testing::Test {
protected:
  explicit ApplicationTest(std::filesystem::path folder)
    : folder_(std::move(folder))
  {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    pf::RunLoop::setCurrent(&loop_);
    defaults_ = std::make_shared<pf::UserDefaults>(folder_ / "defaults.plist");
    pf::UserDefaults::setStandard(defaults_);
    PreferenceDefaults::setUpPreferences(*defaults_);
    registerNodeClasses();
    controller_ = std::make_unique<MVDocumentController>();
  }
  ~ApplicationTest() override
  {
    controller_.reset();
    pf::RunLoop::setCurrent(nullptr);
    std::filesystem::remove_all(folder_);
  }

  // A folder in the system's temporary folder named for this process and the running test.
  static std::filesystem::path folderForTest(const std::string& prefix)
  {
    return std::filesystem::temp_directory_path() /
           (prefix + std::to_string(QCoreApplication::applicationPid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // Ends the controller and its windows. Closed windows delete themselves on the next pass of
  // the event loop: they go first.
  void closeDocuments()
  {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    controller_.reset();
  }

  OffscreenApplication application_;
  QtRunLoop loop_;
  std::filesystem::path folder_;
  std::shared_ptr<pf::UserDefaults> defaults_;
  std::unique_ptr<MVDocumentController> controller_;
};

}  // namespace testsupport

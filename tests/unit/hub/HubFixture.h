/*
 * Runs the real hub application on in-memory fakes, so that a test can feed it events and look at
 * what it did. StartHub has to come first, as the other helpers work on its main window. Post and
 * Advance each bring in an event and empty the message queue, so effects can be checked right
 * after the call. A test takes Mark before an event and hands it to Commands to see just what came
 * later.
 */
#pragma once
// A hub on the fakes: every facility in memory, the clock advanced by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hub/COrvAvCtrlApp.h"
#include "platform/clock/fake/FakeClock.h"
#include "platform/process/fake/FakeProcesses.h"
#include "platform/registry/fake/FakeRegistry.h"
#include "platform/sync/fake/FakeNamedMutexes.h"
#include "platform/system/fake/FakeSystemServices.h"
#include "platform/ui/fake/FakeMessageBoxes.h"
#include "platform/window/fake/FakeWindowSystem.h"

namespace orv::test {

// The order of the members matters: windows is built from clock, and platform from all the others,
// so it comes last.
struct FakePlatform {
  FakeClock clock;
  FakeWindowSystem windows{clock};
  FakeRegistry registry;
  FakeProcesses processes;
  FakeNamedMutexes mutexes;
  FakeMessageBoxes boxes;
  FakeSystemServices system;
  Platform platform{registry, windows, processes, mutexes, clock, boxes, system};
};

class HubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run in parallel out of each other's folder.
    windowsFolder_ = std::filesystem::temp_directory_path() /
                     ("orv-hub-test-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(windowsFolder_);
    std::filesystem::create_directories(windowsFolder_);
    fakes.processes.SetWindowsFolder(windowsFolder_.string());
  }
  void TearDown() override {
    // The hub goes first, while the fakes and its log folder still exist.
    app.reset();
    std::filesystem::remove_all(windowsFolder_);
  }

  // Starts a hub and runs START and the first Init Connection.
  CMainFrame& StartHub() {
    // An earlier app would be destroyed only after the new one is constructed, so tests that start
    // a second hub reset app themselves.
    app = std::make_unique<COrvAvCtrlApp>(fakes.platform);
    EXPECT_TRUE(app->InitInstance("OrvAvCtrl"));
    fakes.windows.Pump();
    return *app->MainFrame();
  }
  HWND Hub() { return app->MainFrame()->Handle(); }

  void Post(UINT msg, WPARAM wParam, LPARAM lParam) {
    fakes.windows.PostMessage(Hub(), msg, wParam, lParam);
    fakes.windows.Pump();
  }
  void Advance(int ms) {
    fakes.clock.Advance(std::chrono::milliseconds(ms));
    fakes.windows.Pump();
  }
  // The WM_COMMAND ids the hub received (sent or posted) from record `from` on.
  std::vector<UINT> Commands(std::size_t from = 0) {
    std::vector<UINT> ids;
    const auto records = fakes.windows.MessagesTo(Hub());
    for (std::size_t i = from; i < records.size(); ++i) {
      if (records[i].msg == WM_COMMAND) ids.push_back(static_cast<UINT>(records[i].wParam));
    }
    return ids;
  }
  std::size_t Mark() { return fakes.windows.MessagesTo(Hub()).size(); }

  std::filesystem::path LogPath() { return windowsFolder_ / "temp" / "OrvAvCtrl.log"; }

  FakePlatform fakes;
  std::unique_ptr<COrvAvCtrlApp> app;
  std::filesystem::path windowsFolder_;
};

}  // namespace orv::test

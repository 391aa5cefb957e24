#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/process/Processes.h"

namespace orv {

// Records every start; programs "exist" when their path was added.
class FakeProcesses final : public Processes {
 public:
  struct Started {
    std::string commandLine;
    StartOptions options;
    std::optional<std::chrono::milliseconds> waitLimit;  // of StartAndWait
  };

  std::optional<int> Start(std::string_view commandLine, StartOptions options) override;
  std::optional<int> StartAndWait(std::string_view commandLine, bool hidden,
                                  WaitLimit limit) override;
  std::string ExpandEnvironmentStrings(std::string_view text) override;
  bool PathExists(std::string_view path) override;
  bool IsWow64() override { return wow64_; }
  std::string WindowsFolder() override { return windowsFolder_; }

  void AddPath(std::string path) { paths_.insert(std::move(path)); }
  void SetEnv(std::string name, std::string value) { env_[std::move(name)] = std::move(value); }
  void SetWow64(bool value) { wow64_ = value; }
  void SetWindowsFolder(std::string folder) { windowsFolder_ = std::move(folder); }
  // When false every start fails (as for a missing program).
  void SetStartsSucceed(bool value) { startsSucceed_ = value; }
  // When true, started programs never end by themselves: StartAndWait gives
  // kEndedAtWaitLimit; a Start that waits would never return, and the fake
  // counts it in EndlessWaits instead.
  void SetProgramsHang(bool value) { programsHang_ = value; }
  int EndlessWaits() const {
    std::lock_guard lock(mutex_);
    return endlessWaits_;
  }
  std::vector<Started> Starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Started> starts_;
  std::set<std::string> paths_;
  std::map<std::string, std::string> env_;
  bool wow64_ = false;
  bool startsSucceed_ = true;
  bool programsHang_ = false;
  int endlessWaits_ = 0;
  std::string windowsFolder_ = "/tmp/orv-fake-windows";
};

}  // namespace orv

#pragma once
// A panel simulator for a whole benchmark run: on its own thread (so its
// pace is not in the measuring thread's CPU column), in a private runtime
// folder that XDG_RUNTIME_DIR points at while it lives.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/hid/linux/UniqueFd.h"
#include "sim/panel/PanelSimServer.h"

namespace orv {

class PanelSimFixture {
 public:
  explicit PanelSimFixture(std::string_view folderPrefix) {
    runtime_ = std::filesystem::temp_directory_path() /
               (std::string(folderPrefix) + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    std::string error;
    server_ = PanelSimServer::Create(*DefaultPanelSimPaths(), {}, error);
    if (server_) thread_ = std::thread([this] { server_->Run(stop_.Get()); });
  }
  ~PanelSimFixture() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_.Get(), &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    server_.reset();
    std::filesystem::remove_all(runtime_);
  }
  PanelSimFixture(const PanelSimFixture&) = delete;
  PanelSimFixture& operator=(const PanelSimFixture&) = delete;

  bool Ready() const { return server_ != nullptr; }

 private:
  std::filesystem::path runtime_;
  UniqueFd stop_{::eventfd(0, EFD_CLOEXEC)};
  std::unique_ptr<PanelSimServer> server_;
  std::thread thread_;
};

}  // namespace orv

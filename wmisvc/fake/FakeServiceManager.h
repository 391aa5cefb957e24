/*
 * Keeps the services in a map: the public flags and stopResult choose the answers, and services
 * and log show the effect afterwards. Create, Stop and Delete log the attempt before they decide
 * its outcome, so a refused call is recorded too.
 */
#pragma once
// An in-memory service manager that records what was done and can be made
// to fail at each step.
#include <map>
#include <string>
#include <vector>

#include "wmisvc/ServiceManager.h"

namespace orv {

class FakeServiceManager final : public ServiceManager {
 public:
  bool Open() override { return openSucceeds; }
  // Independent of openSucceeds, so a service can exist while the manager cannot be opened.
  bool Exists(std::string_view name) override { return services.contains(std::string(name)); }
  bool Create(std::string_view name, std::string_view programPath) override {
    log.push_back("create " + std::string(name));
    if (!createSucceeds) return false;
    services[std::string(name)] = std::string(programPath);
    return true;
  }
  bool OpenForRemoval(std::string_view) override { return openServiceSucceeds; }
  StopResult Stop(std::string_view name) override {
    log.push_back("stop " + std::string(name));
    // The entry in services stays; only Delete removes it.
    return stopResult;
  }
  bool Delete(std::string_view name) override {
    log.push_back("delete " + std::string(name));
    if (!deleteSucceeds) return false;
    services.erase(std::string(name));
    return true;
  }

  std::map<std::string, std::string> services;  // name -> program path
  std::vector<std::string> log;
  bool openSucceeds = true;
  bool createSucceeds = true;
  bool openServiceSucceeds = true;
  StopResult stopResult = StopResult::Stopped;
  bool deleteSucceeds = true;
};

}  // namespace orv

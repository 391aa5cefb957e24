#pragma once
// The service manager as the BIOS-call service's installation sees it: a
// named service that can be created, stopped and deleted.
#include <string>
#include <string_view>

namespace orv {

class ServiceManager {
 public:
  enum class StopResult { Stopped, NotRunning, StopPending, Failed };

  virtual ~ServiceManager() = default;
  // False when the service manager cannot be reached.
  virtual bool Open() = 0;
  virtual bool Exists(std::string_view name) = 0;
  // An own-process service started on demand that runs `programPath` as the
  // system account, after the message bus.
  virtual bool Create(std::string_view name, std::string_view programPath) = 0;
  // False when the installed service cannot be opened for stop and delete.
  virtual bool OpenForRemoval(std::string_view name) = 0;
  virtual StopResult Stop(std::string_view name) = 0;
  virtual bool Delete(std::string_view name) = 0;
};

}  // namespace orv

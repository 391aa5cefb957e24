#pragma once
// In-memory HID devices for unit tests: present devices with their paths,
// hardware IDs and capabilities; every output report written is recorded,
// input reports are injected by the test and handed to blocked readers.
// Thread-safe: a reader thread may wait in Read while the test injects,
// writes, removes or wakes.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/HidSystem.h"

namespace orv {

class FakeHidSystem final : public HidSystem {
 public:
  using Report = std::vector<std::uint8_t>;

  FakeHidSystem();
  ~FakeHidSystem() override;

  // HidSystem
  std::optional<std::vector<HidInterfaceInfo>> EnumerateInterfaces() override;
  std::unique_ptr<HidDevice> Open(std::string_view devicePath, HidAccess access) override;
  std::unique_ptr<HidReadEvent> CreateReadEvent() override;

  // A present device, listed in the order of adding. `caps` nullopt makes
  // GetCaps fail, as for a device whose report descriptor cannot be read.
  // Adding a path again replaces the device (handles to the old one are dead).
  void AddDevice(std::string path, std::vector<std::string> hardwareIds,
                 std::optional<HidCaps> caps);
  // The panel as the hub expects it: hardware IDs with and without revision,
  // 65-byte input and output reports.
  void AddPanel(std::string path = "/dev/hidraw-fake-panel");
  // The device disappears: enumeration loses it, blocked and later reads end
  // with Error, writes fail, opens fail.
  void RemoveDevice(std::string_view path);

  // Queues one input report (report ID first) for every handle open for
  // reading now; as with hidraw, a report sent while no reader has the device
  // open is lost.
  void InjectInput(std::string_view path, Report report);
  // Every output report written to the path, in order (report ID first),
  // across removal and re-adding.
  std::vector<Report> Written(std::string_view path) const;
  void ClearWritten(std::string_view path);
  // Write calls on the path's handles, refused ones included.
  std::size_t WriteAttempts(std::string_view path) const;
  // Called at each accepted write, on the writing thread, under the fake's
  // lock (the observer must not call back into the fake).
  void OnWrite(std::function<void(std::string_view path, const Report&)> observer);
  // Blocks until at least `count` reports were written or the time is up.
  bool WaitForWritten(std::string_view path, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Failure switches.
  void SetEnumerationFails(bool fails);
  void SetOpenFails(std::string_view path, HidAccess access, bool fails);
  void SetWritesFail(std::string_view path, bool fail);

  // Observations.
  int OpenHandles(std::string_view path) const;  // handles alive now
  int OpenCount(std::string_view path) const;    // successful opens so far
  int BlockedReaders(std::string_view path) const;
  // Blocks until `count` readers wait in Read on the device or the time is up.
  bool WaitForBlockedReaders(std::string_view path, int count,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  struct Device;
  struct Shared;
  class FakeDevice;
  class FakeReadEvent;

  // The newest device of the path, present or removed; caller holds the lock.
  std::shared_ptr<Device> Find(std::string_view path) const;

  std::shared_ptr<Shared> shared_;
  // Every device ever added, in order; removed ones stay for their records.
  std::vector<std::shared_ptr<Device>> history_;
  std::map<std::string, int, std::less<>> openCounts_;
  bool enumerationFails_ = false;
};

}  // namespace orv

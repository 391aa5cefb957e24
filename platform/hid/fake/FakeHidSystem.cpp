/*
 * Simulates HID devices in memory around one mutex and one condition variable, shared by the
 * system, its handles and its read events. A test adds a device and the code under test opens it;
 * injected reports go into one queue per read handle, where Read picks them up, and Write records
 * accepted reports by path for the test to inspect. Each state change that can end a wait notifies
 * the condition. Handles and events co-own the shared state, so the mutex outlives the system
 * object if they do.
 */
#include "platform/hid/fake/FakeHidSystem.h"

#include <algorithm>
#include <cstring>

#include "common/PanelProtocol.h"

namespace orv {

// One lock and one condition for everything, so a reader can wait for "a
// report, a wake-up or removal" at once.
struct FakeHidSystem::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  // Output reports by path; kept across removal and re-adding, so a test sees
  // everything written before and after a reconnection.
  std::map<std::string, std::vector<Report>, std::less<>> written;
  // Every Write call by path, refused ones included.
  std::map<std::string, std::size_t, std::less<>> writeAttempts;
  // Called at each accepted write, with the lock held.
  std::function<void(std::string_view path, const Report&)> onWrite;
};

// State of one added device, owned jointly by history_ and the handles opened on it. Adding a path
// again makes a new Device, so handle counts and failure switches start afresh while the records
// kept by path carry on.
struct FakeHidSystem::Device {
  std::string path;
  std::vector<std::string> hardwareIds;
  std::optional<HidCaps> caps;
  bool removed = false;
  bool writesFail = false;
  bool readOpenFails = false;
  bool writeOpenFails = false;
  int handles = 0;
  int blockedReaders = 0;
  // One queue per handle opened for reading: every reader gets every report
  // injected while it is open, as with hidraw.
  std::vector<std::shared_ptr<std::deque<Report>>> readQueues;
};

// Stays set until Reset, so it ends the Read that waits on it and later ones too. Changing the
// flag under the shared mutex keeps Set from slipping in between a reader's check and its wait.
class FakeHidSystem::FakeReadEvent final : public HidReadEvent {
 public:
  explicit FakeReadEvent(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void Set() override {
    std::lock_guard lock(shared_->mutex);
    set_ = true;
    shared_->changed.notify_all();
  }
  void Reset() override {
    std::lock_guard lock(shared_->mutex);
    set_ = false;
  }
  // The caller holds the shared mutex, as Read's wait predicate does; locking again here would
  // deadlock.
  bool IsSetLocked() const { return set_; }

 private:
  std::shared_ptr<Shared> shared_;
  bool set_ = false;
};

class FakeHidSystem::FakeDevice final : public HidDevice {
 public:
  FakeDevice(std::shared_ptr<Shared> shared, std::shared_ptr<Device> device, HidAccess access)
      : shared_(std::move(shared)), device_(std::move(device)), access_(access) {
    // Called with the lock held.
    ++device_->handles;
    // The handle and the device share the queue, so InjectInput reaches the reader through
    // readQueues. Write handles get none.
    if (access_ == HidAccess::Read) {
      queue_ = std::make_shared<std::deque<Report>>();
      device_->readQueues.push_back(queue_);
    }
  }
  // Takes the lock itself, so a handle must not be destroyed by a thread that already holds it,
  // for example inside the OnWrite observer.
  ~FakeDevice() override {
    std::lock_guard lock(shared_->mutex);
    --device_->handles;
    // For a write handle queue_ is null and matches no entry.
    std::erase(device_->readQueues, queue_);
  }

  std::optional<HidCaps> GetCaps() override {
    std::lock_guard lock(shared_->mutex);
    if (device_->removed) return std::nullopt;
    return device_->caps;
  }

  // Blocks until the event is set, the device is removed or a report is queued, and then checks
  // them in that order: a set event wins over removal, and both win over queued reports. A handle
  // not opened for reading gets Error at once.
  HidReadResult Read(std::span<std::uint8_t> buffer, HidReadEvent& wake) override {
    auto* event = dynamic_cast<FakeReadEvent*>(&wake);
    std::unique_lock lock(shared_->mutex);
    if (event == nullptr || access_ != HidAccess::Read) return {HidReadStatus::Error, 0};
    ++device_->blockedReaders;
    // Wakes WaitForBlockedReaders. The mutex is held until wait() releases it, so a test that sees
    // the raised count finds the reader really waiting.
    shared_->changed.notify_all();
    shared_->changed.wait(
        lock, [&] { return event->IsSetLocked() || device_->removed || !queue_->empty(); });
    --device_->blockedReaders;
    if (event->IsSetLocked()) return {HidReadStatus::Woken, 0};
    if (device_->removed) return {HidReadStatus::Error, 0};
    Report report = std::move(queue_->front());
    // The report leaves the queue before the size check, so one that does not fit is lost: 65
    // bytes read into a 64-byte buffer give Error, and the next Read gets the report after it.
    queue_->pop_front();
    // Like a read into a buffer too small for the report: it fails.
    if (report.size() > buffer.size()) return {HidReadStatus::Error, 0};
    std::copy(report.begin(), report.end(), buffer.begin());
    return {HidReadStatus::Ok, report.size()};
  }

  // A device without caps takes a report of any length; one from AddPanel takes only
  // kPanelReportLength bytes.
  std::optional<std::size_t> Write(std::span<const std::uint8_t> report) override {
    std::lock_guard lock(shared_->mutex);
    // Counted before the checks, so that refused calls show up in WriteAttempts.
    ++shared_->writeAttempts[device_->path];
    if (device_->removed || device_->writesFail || access_ != HidAccess::Write) {
      return std::nullopt;
    }
    // A HID write must carry exactly one whole output report.
    if (device_->caps && report.size() != device_->caps->outputReportLength) return std::nullopt;
    const Report& stored =
        shared_->written[device_->path].emplace_back(report.begin(), report.end());
    // The observer gets a reference into the record, which a later write may reallocate; it must
    // copy a report it wants to keep.
    if (shared_->onWrite) shared_->onWrite(device_->path, stored);
    shared_->changed.notify_all();
    return report.size();
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Device> device_;
  HidAccess access_;
  std::shared_ptr<std::deque<Report>> queue_;
};

FakeHidSystem::FakeHidSystem() : shared_(std::make_shared<Shared>()) {}

FakeHidSystem::~FakeHidSystem() = default;

std::shared_ptr<FakeHidSystem::Device> FakeHidSystem::Find(std::string_view path) const {
  // The newest device of that path, present or removed, so that records stay
  // readable after removal.
  for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
    if ((*it)->path == path) return *it;
  }
  return nullptr;
}

// A nullopt means enumeration failed, while no present devices give an empty list. A path added
// again moves to the end.
std::optional<std::vector<HidInterfaceInfo>> FakeHidSystem::EnumerateInterfaces() {
  std::lock_guard lock(shared_->mutex);
  if (enumerationFails_) return std::nullopt;
  std::vector<HidInterfaceInfo> list;
  for (const auto& device : history_) {
    if (!device->removed) list.push_back({device->path, device->hardwareIds});
  }
  return list;
}

std::unique_ptr<HidDevice> FakeHidSystem::Open(std::string_view devicePath, HidAccess access) {
  std::lock_guard lock(shared_->mutex);
  auto device = Find(devicePath);
  if (!device || device->removed) return nullptr;
  if ((access == HidAccess::Read && device->readOpenFails) ||
      (access == HidAccess::Write && device->writeOpenFails)) {
    return nullptr;
  }
  // Reached only when the open succeeds, so OpenCount leaves out refused ones.
  ++openCounts_[device->path];
  return std::make_unique<FakeDevice>(shared_, device, access);
}

std::unique_ptr<HidReadEvent> FakeHidSystem::CreateReadEvent() {
  return std::make_unique<FakeReadEvent>(shared_);
}

void FakeHidSystem::AddDevice(std::string path, std::vector<std::string> hardwareIds,
                              std::optional<HidCaps> caps) {
  std::lock_guard lock(shared_->mutex);
  // Open handles still own the old Device. Marking it removed makes their reads and writes fail
  // although the path is present again.
  if (auto old = Find(path); old && !old->removed) {
    old->removed = true;
  }
  auto device = std::make_shared<Device>();
  device->path = std::move(path);
  device->hardwareIds = std::move(hardwareIds);
  device->caps = caps;
  history_.push_back(std::move(device));
  // Readers blocked on the replaced device wake here and see that it is removed.
  shared_->changed.notify_all();
}

void FakeHidSystem::AddPanel(std::string path) {
  HidCaps caps;
  caps.inputReportLength = kPanelReportLength;
  caps.outputReportLength = kPanelReportLength;
  caps.featureReportLength = 0;
  caps.usagePage = 0xFF00;
  caps.usage = 0x01;
  AddDevice(std::move(path),
            {"HID\\VID_04B4&PID_8000&REV_0100&MI_01", "HID\\VID_04B4&PID_8000&MI_01"}, caps);
}

void FakeHidSystem::RemoveDevice(std::string_view path) {
  std::lock_guard lock(shared_->mutex);
  if (auto device = Find(path)) device->removed = true;
  shared_->changed.notify_all();
}

void FakeHidSystem::InjectInput(std::string_view path, Report report) {
  std::lock_guard lock(shared_->mutex);
  auto device = Find(path);
  if (!device || device->removed) return;
  // Each queue gets its own copy, so a Read on one handle takes nothing from another.
  for (auto& queue : device->readQueues) queue->push_back(report);
  shared_->changed.notify_all();
}

std::vector<FakeHidSystem::Report> FakeHidSystem::Written(std::string_view path) const {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->written.find(path);
  return it == shared_->written.end() ? std::vector<Report>{} : it->second;
}

void FakeHidSystem::ClearWritten(std::string_view path) {
  std::lock_guard lock(shared_->mutex);
  // Only the reports go; writeAttempts keeps its count, and WaitForWritten counts from zero again.
  if (auto it = shared_->written.find(path); it != shared_->written.end()) it->second.clear();
}

// Counts all reports now on record, not just those written during the wait, so a count already
// reached returns true at once.
bool FakeHidSystem::WaitForWritten(std::string_view path, std::size_t count,
                                   std::chrono::milliseconds timeout) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, timeout, [&] {
    auto it = shared_->written.find(path);
    return it != shared_->written.end() && it->second.size() >= count;
  });
}

void FakeHidSystem::SetEnumerationFails(bool fails) {
  std::lock_guard lock(shared_->mutex);
  enumerationFails_ = fails;
}

// Affects later opens only; handles already open keep working. An unknown path is ignored, so the
// device must be added first.
void FakeHidSystem::SetOpenFails(std::string_view path, HidAccess access, bool fails) {
  std::lock_guard lock(shared_->mutex);
  auto device = Find(path);
  if (!device) return;
  (access == HidAccess::Read ? device->readOpenFails : device->writeOpenFails) = fails;
}

std::size_t FakeHidSystem::WriteAttempts(std::string_view path) const {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->writeAttempts.find(path);
  return it == shared_->writeAttempts.end() ? 0 : it->second;
}

// Replaces the previous observer; an empty function turns observing off.
void FakeHidSystem::OnWrite(std::function<void(std::string_view path, const Report&)> observer) {
  std::lock_guard lock(shared_->mutex);
  shared_->onWrite = std::move(observer);
}

// Also reaches handles already open, since Write reads the flag from the Device they share.
void FakeHidSystem::SetWritesFail(std::string_view path, bool fail) {
  std::lock_guard lock(shared_->mutex);
  if (auto device = Find(path)) device->writesFail = fail;
}

// Looks at the newest device only: handles left open on a replaced one are not counted, whereas
// OpenCount adds up over all devices of the path.
int FakeHidSystem::OpenHandles(std::string_view path) const {
  std::lock_guard lock(shared_->mutex);
  auto device = Find(path);
  return device ? device->handles : 0;
}

int FakeHidSystem::OpenCount(std::string_view path) const {
  std::lock_guard lock(shared_->mutex);
  auto it = openCounts_.find(path);
  return it == openCounts_.end() ? 0 : it->second;
}

int FakeHidSystem::BlockedReaders(std::string_view path) const {
  std::lock_guard lock(shared_->mutex);
  auto device = Find(path);
  return device ? device->blockedReaders : 0;
}

// The device is looked up again at each wake-up, so the wait may begin before the path is added
// and follows a replacement.
bool FakeHidSystem::WaitForBlockedReaders(std::string_view path, int count,
                                          std::chrono::milliseconds timeout) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, timeout, [&] {
    auto device = Find(path);
    return device && device->blockedReaders >= count;
  });
}

}  // namespace orv

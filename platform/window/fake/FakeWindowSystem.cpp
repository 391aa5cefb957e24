/*
 * Keeps windows, timers and messages in memory, so that message handling can be driven step by
 * step without a real window system. PostMessage only queues; Pump takes the messages out and
 * passes them to Deliver, which calls the window's handler, while SendMessage goes to Deliver at
 * once. Timers follow the FakeClock: an advance marks the due ones as pending, and Pump turns
 * those into WM_TIMER. One mutex guards the shared state and is released before a handler or
 * presenter runs, so that these can call back into the system.
 */
#include "platform/window/fake/FakeWindowSystem.h"

#include <algorithm>
#include <cctype>

namespace orv {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: tolower is undefined for most negative values, which
  // bytes above 0x7F become where char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

class FakeWindowSystem::FakeWindow final : public Window {
 public:
  FakeWindow(FakeWindowSystem& system, HWND hwnd) : system_(system), hwnd_(hwnd) {}
  // Destroy sends WM_DESTROY to the handler, so both the handler and the window system must
  // outlive this object.
  ~FakeWindow() override { system_.Destroy(hwnd_); }
  HWND Handle() const override { return hwnd_; }
  std::string ClassName() const override { return *system_.GetClassName(hwnd_); }
  void SetTitle(std::string_view title) override {
    std::lock_guard lock(system_.mutex_);
    system_.windows_[hwnd_].title = std::string(title);
  }
  void SetPresenter(std::function<void(bool, bool)> presenter) override {
    std::lock_guard lock(system_.mutex_);
    system_.windows_[hwnd_].presenter = std::move(presenter);
  }

 private:
  FakeWindowSystem& system_;
  HWND hwnd_;
};

FakeWindowSystem::FakeWindowSystem(FakeClock& clock) : clock_(clock) {
  // The callback holds this, so the clock must not advance after this object is destroyed.
  clock_.OnAdvance([this] { OnClockAdvance(); });
}

FakeWindowSystem::~FakeWindowSystem() = default;

std::unique_ptr<Window> FakeWindowSystem::CreateWindow(std::string_view className,
                                                       std::string_view title,
                                                       MessageHandler& handler) {
  std::lock_guard lock(mutex_);
  const HWND hwnd = nextHandle_++;
  windows_[hwnd] = WindowEntry{std::string(className), std::string(title), &handler, 0, false, {}};
  creationOrder_.push_back(hwnd);
  return std::make_unique<FakeWindow>(*this, hwnd);
}

void FakeWindowSystem::Destroy(HWND hwnd) {
  MessageHandler* handler = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return;
    handler = it->second.handler;
  }
  // The window is still registered at this point, so the handler can look it up or post to it.
  // Whatever it queues for this window is dropped below.
  if (handler) handler->WindowProc(hwnd, WM_DESTROY, 0, 0);
  std::lock_guard lock(mutex_);
  windows_.erase(hwnd);
  std::erase(creationOrder_, hwnd);
  std::erase_if(timers_, [hwnd](const auto& entry) { return entry.first.first == hwnd; });
  // The log is left alone, so MessagesTo still reports the window's messages after it is gone.
  std::erase_if(queue_, [hwnd](const Record& r) { return r.hwnd == hwnd; });
}

HWND FakeWindowSystem::FindWindow(std::string_view className) {
  std::lock_guard lock(mutex_);
  const std::string wanted = Lower(className);
  // Of several windows with the same class, the one created first wins.
  for (HWND hwnd : creationOrder_) {
    if (Lower(windows_[hwnd].className) == wanted) return hwnd;
  }
  return kNoWindow;
}

std::optional<std::string> FakeWindowSystem::GetClassName(HWND hwnd) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return std::nullopt;
  return it->second.className;
}

bool FakeWindowSystem::PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(mutex_);
  if (hwnd == HWND_BROADCAST) {
    // With three windows this queues three records, which Pump delivers and counts one by one.
    // With no window at all the broadcast still succeeds.
    for (HWND target : creationOrder_) {
      log_.push_back({target, msg, wParam, lParam, false});
      queue_.push_back({target, msg, wParam, lParam, false});
    }
    return true;
  }
  if (!windows_.contains(hwnd)) {
    // A refused post is kept apart and appears neither in the log nor in the queue.
    refused_.push_back({hwnd, msg, wParam, lParam, false});
    return false;
  }
  log_.push_back({hwnd, msg, wParam, lParam, false});
  queue_.push_back({hwnd, msg, wParam, lParam, false});
  return true;
}

std::vector<FakeWindowSystem::Record> FakeWindowSystem::RefusedPosts() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

// The timeout is ignored, because the handler runs on the calling thread before this returns.
// Messages already queued stay there, so a sent message overtakes them.
std::optional<LRESULT> FakeWindowSystem::SendMessage(HWND hwnd, UINT msg, WPARAM wParam,
                                                     LPARAM lParam, std::chrono::milliseconds) {
  {
    std::lock_guard lock(mutex_);
    if (!windows_.contains(hwnd)) return std::nullopt;
    log_.push_back({hwnd, msg, wParam, lParam, true});
  }
  return Deliver(hwnd, msg, wParam, lParam);
}

std::optional<LRESULT> FakeWindowSystem::Deliver(HWND hwnd, UINT msg, WPARAM wParam,
                                                 LPARAM lParam) {
  MessageHandler* handler = nullptr;
  LRESULT foreignResult = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return std::nullopt;
    handler = it->second.handler;
    foreignResult = it->second.foreignResult;
  }
  if (!handler) return foreignResult;
  return handler->WindowProc(hwnd, msg, wParam, lParam);
}

UINT FakeWindowSystem::RegisterWindowMessage(std::string_view name) {
  // As the real table: no empty names, none beyond 255 characters.
  if (name.empty() || name.size() > 255) return 0;
  std::lock_guard lock(mutex_);
  const std::string key = Lower(name);
  auto it = atoms_.find(key);
  if (it != atoms_.end()) return it->second;
  // Ids follow the order of first use: the first name gets 0xC000, the second 0xC001. The
  // lower-case key lets a name in other capitals find the existing id.
  const UINT id = 0xC000 + static_cast<UINT>(atoms_.size());
  atoms_[key] = id;
  return id;
}

bool FakeWindowSystem::ShowWindow(HWND hwnd, int command) {
  std::function<void(bool, bool)> presenter;
  bool visible = false;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return false;
    // Any command other than SW_HIDE counts as showing the window.
    visible = command != SW_HIDE;
    it->second.visible = visible;
    presenter = it->second.presenter;
  }
  if (presenter) presenter(visible, false);
  return true;
}

bool FakeWindowSystem::SetForegroundWindow(HWND hwnd) {
  std::function<void(bool, bool)> presenter;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) return false;
    foreground_ = hwnd;
    presenter = it->second.presenter;
  }
  if (presenter) presenter(true, true);
  return true;
}

UINT_PTR FakeWindowSystem::SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs) {
  std::lock_guard lock(mutex_);
  // An id of 0 is refused, since 0 is also the failure result.
  if (!windows_.contains(hwnd) || id == 0) return 0;
  const UINT period = ClampTimerPeriod(periodMs);
  // Replacing the entry re-arms an existing timer: the due time counts from now, and an expiry not
  // yet pumped is forgotten.
  timers_[{hwnd, id}] = Timer{period, clock_.Now() + Clock::Duration(period), false};
  return id;
}

bool FakeWindowSystem::KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard lock(mutex_);
  return timers_.erase({hwnd, id}) > 0;
}

void FakeWindowSystem::PostQuitMessage(int exitCode) {
  std::lock_guard lock(mutex_);
  quitCode_ = exitCode;
}

void FakeWindowSystem::OnClockAdvance() {
  std::lock_guard lock(mutex_);
  const auto now = clock_.Now();
  for (auto& [key, timer] : timers_) {
    if (timer.due <= now) {
      timer.pending = true;
      // Windows keeps at most one WM_TIMER pending per timer.
      const auto periods = (now - timer.due) / Clock::Duration(timer.period) + 1;
      // Moves the due time past now in whole periods, which keeps the rhythm. With period 100, due
      // 100 and now 350, periods is 250 / 100 + 1 = 3 and the next due time is 400, with one
      // message pending instead of three.
      timer.due += Clock::Duration(timer.period) * periods;
    }
  }
}

// Messages that handlers post while this runs are delivered in the same call, so maxMessages also
// ends a chain in which each message posts the next. Returns how many were taken out.
int FakeWindowSystem::Pump(int maxMessages) {
  int delivered = 0;
  while (delivered < maxMessages) {
    std::optional<Record> next;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) {
        next = queue_.front();
        queue_.pop_front();
      } else {
        // Timers get their turn only when the queue is empty, and one at a time, so messages
        // posted by a timer's handler go before the next timer.
        for (auto& [key, timer] : timers_) {
          if (timer.pending) {
            timer.pending = false;
            next = Record{key.first, WM_TIMER, key.second, 0, false};
            // Timer messages do not pass through PostMessage, so they are logged here.
            log_.push_back(*next);
            break;
          }
        }
      }
    }
    if (!next) break;
    Deliver(next->hwnd, next->msg, next->wParam, next->lParam);
    ++delivered;
  }
  return delivered;
}

HWND FakeWindowSystem::AddForeignWindow(std::string_view className, LRESULT result) {
  std::lock_guard lock(mutex_);
  const HWND hwnd = nextHandle_++;
  // The null handler marks a foreign window, for which Deliver answers with the given result
  // instead of calling a window procedure.
  windows_[hwnd] = WindowEntry{std::string(className), "", nullptr, result, false, {}};
  creationOrder_.push_back(hwnd);
  return hwnd;
}

void FakeWindowSystem::RemoveForeignWindow(HWND hwnd) {
  std::lock_guard lock(mutex_);
  // Messages already queued for the window remain. Pump still takes and counts them, but Deliver
  // finds no window and does nothing.
  windows_.erase(hwnd);
  std::erase(creationOrder_, hwnd);
}

// Lists posted and sent messages in the order they were made. A posted one appears even before
// Pump has delivered it, a timer message only once Pump has taken it.
std::vector<FakeWindowSystem::Record> FakeWindowSystem::MessagesTo(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  std::vector<Record> out;
  for (const auto& r : log_) {
    if (r.hwnd == hwnd) out.push_back(r);
  }
  return out;
}

std::size_t FakeWindowSystem::QueuedCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool FakeWindowSystem::IsVisible(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(hwnd);
  return it != windows_.end() && it->second.visible;
}

// Gives the period after clamping: a timer set with 3 ms reports 10.
std::optional<UINT> FakeWindowSystem::TimerPeriod(HWND hwnd, UINT_PTR id) const {
  std::lock_guard lock(mutex_);
  auto it = timers_.find({hwnd, id});
  if (it == timers_.end()) return std::nullopt;
  return it->second.period;
}

std::string FakeWindowSystem::Title(HWND hwnd) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(hwnd);
  // An unknown window and one without a title both give an empty string.
  return it == windows_.end() ? std::string() : it->second.title;
}

}  // namespace orv

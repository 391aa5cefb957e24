/*
 * Delivers messages, show requests and timer ticks to a window procedure on the thread that owns
 * the window. LocalWindows::Post looks the handle up and queues a WindowEvent; the Qt loop of the
 * window's thread passes it to WindowCore::event, which calls the handler or the presenter and
 * then answers the event. Timers keep two records: a locked id set that callers change at once,
 * and QTimer objects that follow it through ArmTimer and DisarmTimer. LocalWindows holds plain
 * pointers, so a core has to be removed before it is destroyed.
 */
#include "platform/window/linux/WindowCore.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace orv {

// The static is initialised once, so every event shares one number reserved from Qt, and event()
// can tell it from other events before casting.
QEvent::Type WindowEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

WindowEvent::WindowEvent(Kind kind, UINT msg, WPARAM wParam, LPARAM lParam, SendReply reply)
    : QEvent(EventType()),
      kind(kind),
      msg(msg),
      wParam(wParam),
      lParam(lParam),
      reply_(std::move(reply)) {}

// Qt deletes events still pending for a destroyed receiver, so a waiting sender gets nullopt here.
// After a normal answer reply_ is empty and this does nothing.
WindowEvent::~WindowEvent() { Answer(std::nullopt); }

void WindowEvent::Answer(std::optional<LRESULT> result) {
  if (!reply_) return;
  // The member is emptied before the call, so a nested or later Answer, including the
  // destructor's, finds nothing to run and the reply goes out at most once.
  auto reply = std::move(reply_);
  reply_ = nullptr;
  reply(result);
}

WindowCore::WindowCore(HWND hwnd, std::string className, MessageHandler& handler)
    : hwnd_(hwnd), className_(std::move(className)), handler_(handler) {}

WindowCore::~WindowCore() = default;

bool WindowCore::OnWindowThread() const { return QThread::currentThread() == thread(); }

// Runs without mutex_ held on the paths from event() and the timers, so the window procedure may
// itself set or kill timers.
LRESULT WindowCore::Call(UINT msg, WPARAM wParam, LPARAM lParam) {
  return handler_.WindowProc(hwnd_, msg, wParam, lParam);
}

void WindowCore::Present(bool visible, bool foreground) {
  // The presenter is copied under the lock and run outside it. std::mutex is not recursive, so a
  // presenter calling SetPresenter or SetTimer would otherwise deadlock.
  std::function<void(bool, bool)> presenter;
  {
    std::lock_guard lock(mutex_);
    presenter = presenter_;
  }
  if (presenter) presenter(visible, foreground);
}

void WindowCore::SetPresenter(std::function<void(bool, bool)> presenter) {
  std::lock_guard lock(mutex_);
  presenter_ = std::move(presenter);
}

bool WindowCore::event(QEvent* event) {
  if (event->type() != WindowEvent::EventType()) return QObject::event(event);
  auto* message = static_cast<WindowEvent*>(event);
  switch (message->kind) {
    case WindowEvent::Kind::Message:
      message->Answer(Call(message->msg, message->wParam, message->lParam));
      break;
    case WindowEvent::Kind::Show:
      // Every show command except SW_HIDE counts as visible.
      Present(message->lParam != SW_HIDE, false);
      message->Answer(1);
      break;
    case WindowEvent::Kind::Foreground:
      Present(true, true);
      message->Answer(1);
      break;
  }
  return true;
}

UINT_PTR WindowCore::SetTimer(UINT_PTR id, UINT periodMs) {
  if (id == 0) return 0;
  const UINT period = ClampTimerPeriod(periodMs);
  {
    // The id is recorded before the work is handed over, because ArmTimer gives up when it does
    // not find it. Setting an id that is already there just restarts its timer with the new
    // period.
    std::lock_guard lock(mutex_);
    timerIds_.insert(id);
  }
  // QTimer belongs to the window thread; other threads hand the work over.
  if (OnWindowThread()) {
    ArmTimer(id, period);
  } else {
    QMetaObject::invokeMethod(
        this, [this, id, period] { ArmTimer(id, period); }, Qt::QueuedConnection);
  }
  return id;
}

bool WindowCore::KillTimer(UINT_PTR id) {
  {
    std::lock_guard lock(mutex_);
    // Erasing the id silences the timer at once, even from another thread, since the timeout
    // handler checks it; the QTimer itself is stopped later.
    if (timerIds_.erase(id) == 0) return false;
  }
  if (OnWindowThread()) {
    DisarmTimer(id);
  } else {
    QMetaObject::invokeMethod(
        this, [this, id] { DisarmTimer(id); }, Qt::QueuedConnection);
  }
  return true;
}

void WindowCore::StopTimers() {
  {
    std::lock_guard lock(mutex_);
    // With the ids gone, an ArmTimer call still queued does nothing. The stopped QTimers stay in
    // timers_ and are reused if their id is set again.
    timerIds_.clear();
  }
  for (auto& [id, timer] : timers_) timer->stop();
}

bool WindowCore::TimerLive(UINT_PTR id) {
  std::lock_guard lock(mutex_);
  return timerIds_.contains(id);
}

void WindowCore::ArmTimer(UINT_PTR id, UINT periodMs) {
  if (!TimerLive(id)) return;  // killed again before this ran
  // A reference into the map: a new id starts as a null pointer, and the assignment below stores
  // the timer in its slot.
  QTimer*& timer = timers_[id];
  if (!timer) {
    timer = new QTimer(this);
    // A coarse timer may fire up to 5 % early; a window's timer, as on
    // Windows, fires at its period or later.
    timer->setTimerType(Qt::PreciseTimer);
    // Qt keeps at most one pending timeout per timer, as Windows does with
    // WM_TIMER, however long the window thread was busy.
    connect(timer, &QTimer::timeout, this, [this, id] {
      if (TimerLive(id)) Call(WM_TIMER, id, 0);
    });
  }
  timer->start(static_cast<int>(periodMs));
}

void WindowCore::DisarmTimer(UINT_PTR id) {
  // Example: another thread kills id 5 and sets it again. Both calls are queued, DisarmTimer finds
  // 5 live and leaves the timer, then ArmTimer restarts it.
  if (TimerLive(id)) return;  // set again before this ran
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->stop();
  // The timer may be the one whose timeout is running right now.
  it->second->deleteLater();
  timers_.erase(it);
}

LocalWindows& LocalWindows::Instance() {
  static LocalWindows windows;
  return windows;
}

HWND LocalWindows::NewHandle() {
  std::lock_guard lock(mutex_);
  // The process id fills the bits above the low 16. For pid 1000 and counter 1 the handle is
  // 0x03E80001.
  const HWND base = static_cast<HWND>(::getpid()) << 16;
  for (;;) {
    counter_ = (counter_ + 1) & 0xFFFF;
    // After 0xFFFF the counter wraps to 0, which is skipped, so the low 16 bits of a handle are
    // never all zero. Handles still in the table are passed over too.
    if (counter_ == 0) continue;
    const HWND hwnd = base | counter_;
    if (!windows_.contains(hwnd)) return hwnd;
  }
}

void LocalWindows::Add(WindowCore& core) {
  std::lock_guard lock(mutex_);
  windows_[core.Handle()] = &core;
  creationOrder_.push_back(core.Handle());
  // A reused handle is live again and must stop counting as destroyed.
  destroyed_.erase(core.Handle());
}

void LocalWindows::Remove(HWND hwnd) {
  std::lock_guard lock(mutex_);
  if (windows_.erase(hwnd) != 0) destroyed_.insert(hwnd);
  std::erase(creationOrder_, hwnd);
}

bool LocalWindows::WasDestroyed(HWND hwnd) {
  std::lock_guard lock(mutex_);
  return destroyed_.contains(hwnd);
}

bool LocalWindows::Contains(HWND hwnd) {
  std::lock_guard lock(mutex_);
  return windows_.contains(hwnd);
}

std::optional<std::string> LocalWindows::ClassName(HWND hwnd) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return std::nullopt;
  return it->second->ClassName();
}

std::vector<HWND> LocalWindows::Handles() {
  std::lock_guard lock(mutex_);
  return creationOrder_;
}

HWND LocalWindows::FirstOfClass(std::string_view className) {
  const QString wanted =
      QString::fromUtf8(className.data(), static_cast<qsizetype>(className.size()));
  std::lock_guard lock(mutex_);
  // Searching in creation order makes the oldest window win when several share a class; case is
  // ignored.
  for (HWND hwnd : creationOrder_) {
    if (QString::fromStdString(windows_[hwnd]->ClassName()).compare(wanted, Qt::CaseInsensitive) ==
        0) {
      return hwnd;
    }
  }
  return kNoWindow;
}

bool LocalWindows::Post(HWND hwnd, std::unique_ptr<WindowEvent> event) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(hwnd);
  // The unsent event dies with the parameter, after the lock is released, so its nullopt reply can
  // use this table again.
  if (it == windows_.end()) return false;
  // postEvent is thread-safe and keeps the order of events to one receiver.
  QCoreApplication::postEvent(it->second, event.release());
  return true;
}

bool LocalWindows::With(HWND hwnd, const std::function<void(WindowCore&)>& fn) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return false;
  // The lock is not recursive, so `fn` must not call back into LocalWindows either.
  fn(*it->second);
  return true;
}

WindowCore* LocalWindows::OnThisThread(HWND hwnd) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(hwnd);
  if (it == windows_.end() || !it->second->OnWindowThread()) return nullptr;
  return it->second;
}

}  // namespace orv

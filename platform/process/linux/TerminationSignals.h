#pragma once
// SIGTERM, SIGINT and SIGHUP (logout, Ctrl-C, a service manager) end a
// program's message loop like a close request, so its teardown still runs
// (the hub's panel gets its screen reset) and every resource is released in
// order.
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace orv {

class TerminationSignals final : public QObject {
  Q_OBJECT

 public:
  // Calls onSignal on the Qt event loop's thread when a signal arrives.
  explicit TerminationSignals(std::function<void()> onSignal);
  ~TerminationSignals() override;

 private:
  std::function<void()> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace orv

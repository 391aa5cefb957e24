#pragma once
// Runs an sd-bus connection from the Qt event loop of the thread that makes
// the dispatcher: its socket is watched by that loop, and incoming messages
// are dispatched on that thread, with no bus thread between the socket and
// the handlers.
#include <systemd/sd-bus.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

namespace orv {

class SdBusQtDispatcher final : public QObject {
 public:
  // `bus` must outlive the dispatcher.
  explicit SdBusQtDispatcher(sd_bus* bus);
  ~SdBusQtDispatcher() override;
  SdBusQtDispatcher(const SdBusQtDispatcher&) = delete;
  SdBusQtDispatcher& operator=(const SdBusQtDispatcher&) = delete;

  // Dispatches soon: for messages a blocking call on the connection read
  // while nobody dispatched, and for writes it left queued.
  void Kick();

 private:
  void Dispatch();
  // Watches for writing only while sd-bus has queued output, and wakes for
  // its next time-out.
  void Rearm();

  sd_bus* bus_;
  std::unique_ptr<QSocketNotifier> reader_;
  std::unique_ptr<QSocketNotifier> writer_;
  QTimer timer_;
  bool dispatching_ = false;
};

}  // namespace orv

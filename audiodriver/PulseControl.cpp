/*
 * Turns libpulse's asynchronous calls into blocking ones. Start runs the libpulse loop on its own
 * thread, connects a context and subscribes to sink events. A query or command then takes the
 * loop's lock, starts an operation with a Request on its own stack, and sleeps in Wait until the
 * callback on the loop thread has filled the Request and signalled. Removed sinks and a failed
 * connection reach onLoss_ on that same thread while it holds the lock, so the handler must not
 * call back into this class.
 */
#include "audiodriver/PulseControl.h"

#include <pulse/pulseaudio.h>

#include "platform/debug/Debug.h"

namespace orv {
namespace {

constexpr std::string_view kCategory = "orv.audiodriver";

// Holds the loop's lock for a scope, so that early returns release it too. It must not be used
// inside a libpulse callback: those run on the loop thread, where taking this lock is not allowed.
class Locked {
 public:
  explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~Locked() { pa_threaded_mainloop_unlock(loop_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// What one request collects; `loop` is signalled when it is complete.
template <class T>
struct Request {
  // The callbacks get a raw pointer to this object on the caller's stack, so it must outlive the
  // operation; Wait ends or cancels the operation before returning.
  pa_threaded_mainloop* loop;
  T result{};
  bool ok = true;
};

// Shared by the commands that answer only yes or no. The answer goes into ok, and the int result
// stays unused.
void SignalSuccess(pa_context*, int success, void* data) {
  auto* request = static_cast<Request<int>*>(data);
  request->ok = success != 0;
  pa_threaded_mainloop_signal(request->loop, 0);
}

}  // namespace

std::unique_ptr<PulseControl> PulseControl::Connect(const std::string& clientName,
                                                    LossHandler onLoss) {
  std::unique_ptr<PulseControl> control(new PulseControl());
  control->onLoss_ = std::move(onLoss);
  // When Start fails halfway, the unique_ptr's destructor clears up whatever was made so far,
  // which is why it checks both pointers for null.
  if (!control->Start(clientName)) return nullptr;
  return control;
}

bool PulseControl::Start(const std::string& clientName) {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return false;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName.c_str());
  if (!context_) return false;
  pa_context_set_state_callback(
      context_,
      [](pa_context* context, void* data) {
        auto* self = static_cast<PulseControl*>(data);
        const auto state = pa_context_get_state(context);
        // Only a failure is reported. A deliberate disconnect ends in the terminated state and
        // does not count as a loss.
        if (state == PA_CONTEXT_FAILED && self->onLoss_) self->onLoss_(PA_INVALID_INDEX);
        // Wakes Start, which waits for the ready state, and also a pending Wait, which would
        // otherwise sleep on after the connection broke.
        pa_threaded_mainloop_signal(self->loop_, 0);
      },
      this);
  pa_context_set_subscribe_callback(
      context_,
      [](pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* data) {
        auto* self = static_cast<PulseControl*>(data);
        // The event type packs the kind of object and what happened to it into one value, so each
        // part is masked out before comparing. New and changed sinks are passed over.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK &&
            (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE &&
            self->onLoss_) {
          self->onLoss_(index);
        }
      },
      this);
  // Without autospawn, a missing server is a failure here and none gets started. The loop thread
  // is not running yet, so the context can be used without the lock.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    DebugLine(kCategory,
              "no sound server: " + std::string(pa_strerror(pa_context_errno(context_))));
    return false;
  }
  if (pa_threaded_mainloop_start(loop_) < 0) return false;
  // From here on the loop thread runs, so the context may be touched only under the lock. The wait
  // below gives the lock up while sleeping, which lets the state callback run.
  Locked lock(loop_);
  for (;;) {
    // The state is read before waiting, because the context may have become ready before the lock
    // was taken, and that signal would not come again.
    const auto state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      DebugLine(kCategory,
                "no sound server: " + std::string(pa_strerror(pa_context_errno(context_))));
      return false;
    }
    pa_threaded_mainloop_wait(loop_);
  }
  Request<int> request{loop_};
  return Wait(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK, SignalSuccess, &request));
}

PulseControl::~PulseControl() {
  // Stopping joins the loop thread, so this must run without the lock held and not on that thread.
  // Afterwards no callback can run concurrently, and the context is taken down without locking.
  if (loop_) pa_threaded_mainloop_stop(loop_);
  if (context_) {
    // Disconnecting changes the context's state, so the callbacks are detached first to keep them
    // from running on an object being destroyed.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseControl::Wait(pa_operation* operation) {
  // libpulse returns a null operation when it could not issue the request, for example on a
  // context that is not ready.
  if (!operation) return false;
  // Any signal on the loop wakes the wait, including one from a state change, so the operation's
  // own state decides whether to go on.
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
      // Cancelling keeps the callback from writing later into the caller's Request, which goes out
      // of scope after this failure.
      pa_operation_cancel(operation);
      pa_operation_unref(operation);
      return false;
    }
    pa_threaded_mainloop_wait(loop_);
  }
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return done;
}

bool PulseControl::Ready() {
  Locked lock(loop_);
  return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

std::string PulseControl::SocketPath() {
  Locked lock(loop_);
  const char* server = pa_context_get_server(context_);
  std::string_view path = server ? server : "";
  // "unix:/run/user/1000/pulse/native" and the same path without its prefix give the same result;
  // a "tcp:" address does not start with '/' and gives an empty string.
  if (path.starts_with("unix:")) path.remove_prefix(5);
  return path.starts_with("/") ? std::string(path) : std::string();
}

std::optional<std::string> PulseControl::DefaultSink() {
  Locked lock(loop_);
  Request<std::string> request{loop_};
  auto* operation = pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* info, void* data) {
        auto* request = static_cast<Request<std::string>*>(data);
        // The server info is valid only during the callback, so the name is copied. If the server
        // names no default sink, the result is an empty string, not nullopt.
        if (info && info->default_sink_name) request->result = info->default_sink_name;
        pa_threaded_mainloop_signal(request->loop, 0);
      },
      &request);
  if (!Wait(operation)) return std::nullopt;
  return request.result;
}

std::optional<std::vector<PulseControl::Sink>> PulseControl::Sinks() {
  Locked lock(loop_);
  Request<std::vector<Sink>> request{loop_};
  auto* operation = pa_context_get_sink_info_list(
      context_,
      [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* request = static_cast<Request<std::vector<Sink>>*>(data);
        // The callback runs once per sink with eol 0, then once more without info: positive at the
        // end, negative on error. Two sinks make three calls, and only the third signals.
        if (eol < 0) request->ok = false;
        if (info) request->result.push_back({info->index, info->name, info->owner_module});
        if (eol != 0) pa_threaded_mainloop_signal(request->loop, 0);
      },
      &request);
  // A list broken off by an error is dropped whole, so a caller never takes a partial list for the
  // full one.
  if (!Wait(operation) || !request.ok) return std::nullopt;
  return request.result;
}

std::optional<std::vector<PulseControl::Source>> PulseControl::Sources() {
  Locked lock(loop_);
  Request<std::vector<Source>> request{loop_};
  auto* operation = pa_context_get_source_info_list(
      context_,
      [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* request = static_cast<Request<std::vector<Source>>*>(data);
        if (eol < 0) request->ok = false;
        if (info) {
          // A source that monitors a sink carries that sink's index; a real input carries
          // PA_INVALID_INDEX.
          request->result.push_back(
              {info->index, info->name, info->monitor_of_sink != PA_INVALID_INDEX});
        }
        if (eol != 0) pa_threaded_mainloop_signal(request->loop, 0);
      },
      &request);
  if (!Wait(operation) || !request.ok) return std::nullopt;
  return request.result;
}

std::optional<std::vector<PulseControl::Stream>> PulseControl::Streams() {
  Locked lock(loop_);
  Request<std::vector<Stream>> request{loop_};
  auto* operation = pa_context_get_sink_input_info_list(
      context_,
      [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
        auto* request = static_cast<Request<std::vector<Stream>>*>(data);
        if (eol < 0) request->ok = false;
        if (info) {
          request->result.push_back({info->index, info->sink, info->client == PA_INVALID_INDEX});
        }
        if (eol != 0) pa_threaded_mainloop_signal(request->loop, 0);
      },
      &request);
  if (!Wait(operation) || !request.ok) return std::nullopt;
  return request.result;
}

std::optional<std::uint32_t> PulseControl::LoadModule(const std::string& name,
                                                      const std::string& arguments) {
  Locked lock(loop_);
  // Starts out invalid because 0 is a valid module index; libpulse reports a failed load with this
  // same value.
  Request<std::uint32_t> request{loop_, PA_INVALID_INDEX};
  auto* operation = pa_context_load_module(
      context_, name.c_str(), arguments.c_str(),
      [](pa_context*, std::uint32_t index, void* data) {
        auto* request = static_cast<Request<std::uint32_t>*>(data);
        request->result = index;
        pa_threaded_mainloop_signal(request->loop, 0);
      },
      &request);
  if (!Wait(operation) || request.result == PA_INVALID_INDEX) return std::nullopt;
  return request.result;
}

bool PulseControl::UnloadModule(std::uint32_t index) {
  Locked lock(loop_);
  Request<int> request{loop_};
  // Wait must come first, since it is what lets the callback fill ok. Wait fails when the
  // connection breaks; ok is false when the server refuses.
  return Wait(pa_context_unload_module(context_, index, SignalSuccess, &request)) && request.ok;
}

bool PulseControl::SetDefaultSink(const std::string& name) {
  Locked lock(loop_);
  Request<int> request{loop_};
  return Wait(pa_context_set_default_sink(context_, name.c_str(), SignalSuccess, &request)) &&
         request.ok;
}

bool PulseControl::MoveStream(std::uint32_t stream, const std::string& sinkName) {
  Locked lock(loop_);
  Request<int> request{loop_};
  // The target is given by name, so the caller needs no sink index; a stream that has ended
  // meanwhile makes the server refuse, which gives false.
  return Wait(pa_context_move_sink_input_by_name(context_, stream, sinkName.c_str(), SignalSuccess,
                                                 &request)) &&
         request.ok;
}

}  // namespace orv

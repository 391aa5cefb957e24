/*
 * Answers WMI calls from memory, with one mutex over the classes, the handler, the records and the
 * subscriptions. A notification query creates a Feed that the subscription list and the new
 * enumerator share. RaiseEvent copies an event into the matching feeds and wakes the waiters, and
 * Next takes it out again. An event raised before a query subscribes is not kept for it.
 */
#include "platform/wmi/fake/FakeWmi.h"

namespace orv {

// Holds the services by shared pointer, because Next uses their mutex and condition variable and
// may run after the caller has let go of them.
class FakeWmiEnumerator final : public WmiEventEnumerator {
 public:
  FakeWmiEnumerator(std::shared_ptr<FakeWmiServices> services,
                    std::shared_ptr<FakeWmiServices::Feed> feed)
      : services_(std::move(services)), feed_(std::move(feed)) {}

  HRESULT Next(std::chrono::milliseconds timeout, std::unique_ptr<WmiObject>& object,
               std::uint32_t& returned) override {
    std::unique_lock lock(services_->mutex_);
    returned = 0;
    // All enumerators wait on one condition variable, so a wakeup may be meant for another feed;
    // the predicate looks at this one only. It also returns at once for events queued earlier.
    if (!services_->eventArrived_.wait_for(
            lock, timeout, [&] { return feed_->broken || !feed_->events.empty(); })) {
      return WBEM_S_TIMEDOUT;
    }
    // Checked ahead of the queue: once broken, events still waiting in the feed are no longer
    // delivered.
    if (feed_->broken) {
      ++services_->brokenNextCalls_;
      return WBEM_E_TRANSPORT_FAILURE;
    }
    object = std::make_unique<WmiObject>(std::move(feed_->events.front()));
    feed_->events.pop_front();
    returned = 1;
    return WBEM_S_NO_ERROR;
  }

 private:
  std::shared_ptr<FakeWmiServices> services_;
  std::shared_ptr<FakeWmiServices::Feed> feed_;
};

void FakeWmiServices::AddClass(WmiObject definition) {
  std::lock_guard lock(mutex_);
  classes_.push_back(std::move(definition));
}

void FakeWmiServices::SetMethodHandler(MethodHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void FakeWmiServices::RaiseEvent(WmiObject event) {
  {
    std::lock_guard lock(mutex_);
    for (auto& [className, feed] : subscriptions_) {
      if (EqualsNoCase(className, event.ClassName())) feed->events.push_back(event);
    }
  }
  // Every waiter is woken, since several feeds may have received the event and each thread can
  // judge only its own.
  eventArrived_.notify_all();
}

void FakeWmiServices::BreakSubscriptions() {
  {
    std::lock_guard lock(mutex_);
    for (auto& [className, feed] : subscriptions_) feed->broken = true;
    // The enumerators still hold their feeds and see the flag there; a new query gets a fresh,
    // unbroken feed.
    subscriptions_.clear();
  }
  eventArrived_.notify_all();
}

std::vector<FakeWmiServices::Execution> FakeWmiServices::Executions() const {
  std::lock_guard lock(mutex_);
  return executions_;
}

// The caller must hold mutex_ and keep it while using the pointer, as AddClass may move the
// elements of classes_.
const WmiObject* FakeWmiServices::FindClass(std::string_view name) const {
  for (const auto& definition : classes_) {
    if (EqualsNoCase(definition.ClassName(), name)) return &definition;
  }
  return nullptr;
}

HRESULT FakeWmiServices::GetObject(std::string_view className, std::unique_ptr<WmiObject>& object) {
  std::lock_guard lock(mutex_);
  const WmiObject* definition = FindClass(className);
  if (!definition) return WBEM_E_NOT_FOUND;
  object = std::make_unique<WmiObject>(*definition);
  return WBEM_S_NO_ERROR;
}

HRESULT FakeWmiServices::ExecMethod(std::string_view objectPath, std::string_view method,
                                    const WmiObject* in, std::unique_ptr<WmiObject>& out) {
  MethodHandler handler;
  std::unique_ptr<WmiObject> outSignature;
  WmiObjectPath path;
  {
    std::lock_guard lock(mutex_);
    // Recorded ahead of all checks, so calls that fail below show up in Executions too.
    executions_.push_back({std::string(objectPath), std::string(method), in ? *in : WmiObject()});
    auto parsed = ParseWmiObjectPath(objectPath);
    if (!parsed) return WBEM_E_INVALID_OBJECT_PATH;
    path = *parsed;
    const WmiObject* definition = FindClass(path.className);
    if (!definition) return WBEM_E_NOT_FOUND;
    if (Failed(definition->GetMethod(method, nullptr, &outSignature))) return WBEM_E_INVALID_METHOD;
    handler = handler_;
  }
  // The handler runs on a copy and without the lock, so it may itself call RaiseEvent or other
  // members that take mutex_.
  if (!handler) return WBEM_E_PROVIDER_NOT_FOUND;
  HRESULT hr = handler(path, method, in ? *in : WmiObject(), *outSignature);
  if (Failed(hr)) return hr;
  // As over the real transport, only the values the provider set come back.
  std::vector<WmiObject::Property> answered;
  for (const auto& property : outSignature->Properties()) {
    if (!std::holds_alternative<std::monostate>(property.value)) answered.push_back(property);
  }
  out = std::make_unique<WmiObject>(outSignature->ClassName(), std::move(answered));
  return hr;
}

HRESULT FakeWmiServices::ExecNotificationQuery(std::string_view language, std::string_view query,
                                               long /*flags*/,
                                               std::unique_ptr<WmiEventEnumerator>& enumerator) {
  if (!EqualsNoCase(language, "WQL")) return WBEM_E_INVALID_QUERY_TYPE;
  std::string className = EventClassOfQuery(query);
  if (className.empty()) return WBEM_E_INVALID_QUERY;
  auto feed = std::make_shared<Feed>();
  {
    std::lock_guard lock(mutex_);
    // Counts queries that are then refused by the configured result, but not those with a wrong
    // language or form.
    ++notificationQueries_;
    if (Failed(notificationQueryResult_)) return notificationQueryResult_;
    subscriptions_.emplace_back(className, feed);
  }
  // shared_from_this needs an object owned by a shared_ptr, as FakeWmiLocator makes it.
  enumerator = std::make_unique<FakeWmiEnumerator>(shared_from_this(), std::move(feed));
  return WBEM_S_NO_ERROR;
}

HRESULT FakeWmiLocator::ConnectServer(std::string_view nameSpace,
                                      std::shared_ptr<WmiServices>& services) {
  // Failed attempts count as well. Successful ones all receive the same services object.
  ++connections_;
  if (LocalNamespacePath(nameSpace).empty()) return WBEM_E_INVALID_NAMESPACE;
  if (Failed(connectResult_)) return connectResult_;
  services = services_;
  return WBEM_S_NO_ERROR;
}

}  // namespace orv

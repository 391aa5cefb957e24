#pragma once
// In-memory WMI: classes added by the test, methods answered by a handler,
// events raised by the test. Records every method execution.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/wmi/Wmi.h"

namespace orv {

class FakeWmiServices final : public WmiServices,
                              public std::enable_shared_from_this<FakeWmiServices> {
 public:
  // Fills `out` (a spawned output signature) from `in`; returns the status.
  using MethodHandler = std::function<HRESULT(const WmiObjectPath& path, std::string_view method,
                                              const WmiObject& in, WmiObject& out)>;
  struct Execution {
    std::string objectPath;
    std::string method;
    WmiObject in;
  };

  void AddClass(WmiObject definition);
  void SetMethodHandler(MethodHandler handler);
  void RaiseEvent(WmiObject event);
  std::vector<Execution> Executions() const;
  // Live subscriptions (those not broken).
  std::size_t Subscriptions() const {
    std::lock_guard lock(mutex_);
    return subscriptions_.size();
  }
  // Acts as a lost connection: every existing enumerator's Next fails at
  // once from now on.
  void BreakSubscriptions();
  // The result of the next notification queries, and how many were made.
  void SetNotificationQueryResult(HRESULT hr) {
    std::lock_guard lock(mutex_);
    notificationQueryResult_ = hr;
  }
  int NotificationQueries() const {
    std::lock_guard lock(mutex_);
    return notificationQueries_;
  }
  // Next calls made on broken enumerators.
  int BrokenNextCalls() const {
    std::lock_guard lock(mutex_);
    return brokenNextCalls_;
  }

  HRESULT GetObject(std::string_view className, std::unique_ptr<WmiObject>& object) override;
  HRESULT ExecMethod(std::string_view objectPath, std::string_view method, const WmiObject* in,
                     std::unique_ptr<WmiObject>& out) override;
  HRESULT ExecNotificationQuery(std::string_view language, std::string_view query, long flags,
                                std::unique_ptr<WmiEventEnumerator>& enumerator) override;

 private:
  friend class FakeWmiEnumerator;
  const WmiObject* FindClass(std::string_view name) const;

  mutable std::mutex mutex_;
  std::condition_variable eventArrived_;
  std::vector<WmiObject> classes_;
  MethodHandler handler_;
  std::vector<Execution> executions_;
  // Events per subscription; each enumerator reads its own feed.
  struct Feed {
    std::deque<WmiObject> events;
    bool broken = false;
  };
  std::vector<std::pair<std::string, std::shared_ptr<Feed>>> subscriptions_;
  HRESULT notificationQueryResult_ = WBEM_S_NO_ERROR;
  int notificationQueries_ = 0;
  int brokenNextCalls_ = 0;
};

class FakeWmiLocator final : public WmiLocator {
 public:
  FakeWmiLocator() : services_(std::make_shared<FakeWmiServices>()) {}
  HRESULT ConnectServer(std::string_view nameSpace,
                        std::shared_ptr<WmiServices>& services) override;

  FakeWmiServices& Services() { return *services_; }
  // The result of the next connections (a failure gives no services).
  void SetConnectResult(HRESULT hr) { connectResult_ = hr; }
  int Connections() const { return connections_; }

 private:
  std::shared_ptr<FakeWmiServices> services_;
  HRESULT connectResult_ = WBEM_S_NO_ERROR;
  int connections_ = 0;
};

}  // namespace orv

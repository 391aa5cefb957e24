// The WMI facility's client side against a real provider process (the BIOS
// simulator) on a private session bus: classes and method signatures, method
// calls, events, and the failure codes a caller meets.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <memory>
#include <string>

#include "platform/wmi/linux/DbusWmi.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// The tests connect a locator to the session bus and drive the services object it hands back,
// while a Simulator held by the test plays the provider in a process of its own. A started process
// does not answer at once, so a test first polls with WaitForProvider and only then relies on
// results. Control runs the same program again as a short command that changes the running
// provider's state or makes it send an event.
const QString kSimulator = QStringLiteral(ORV_BIN_DIR "/OrvBiosSim");
// The backslashes are escaped twice, once for C++ and once for the quoted string of the object
// path, so the instance name meant is ACPI\pnp0c14\0_0.
constexpr const char* kPathDW = "OrvButtonMethodDW.InstanceName=\"ACPI\\\\pnp0c14\\\\0_0\"";

// OrvBiosSim on the session bus for the life of the object.
class Simulator {
 public:
  Simulator() {
    // FailureCodes depends on the left-out class: it expects the lookup of OrvButtonMethodDWSi to
    // fail.
    process_.start(kSimulator, {"run", "--bus", "session", "--without", "DWSi"});
    // This waits for the process to launch, not for its name on the bus. A failed launch is not
    // reported here; it shows when WaitForProvider runs out.
    process_.waitForStarted();
  }
  ~Simulator() {
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
  }
  static int Control(const QStringList& arguments) {
    QStringList all = arguments;
    all << "--bus"
        << "session";
    // Blocks until the command has ended and returns its exit code, or a negative value if it
    // could not start or crashed, so comparing with 0 catches every case.
    return QProcess::execute(kSimulator, all);
  }

 private:
  QProcess process_;
};

class DbusWmi : public ::testing::Test {
 protected:
  // A fatal assertion cannot be used in a function that returns a value, so a failed connect can
  // still return null and callers assert on the pointer.
  std::shared_ptr<WmiServices> Connect() {
    std::shared_ptr<WmiServices> services;
    EXPECT_EQ(locator_.ConnectServer("\\\\.\\ROOT\\WMI", services), WBEM_S_NO_ERROR);
    return services;
  }
  // Waits until the provider answers (it needs a moment to take its name).
  static bool WaitForProvider(WmiServices& services) {
    // 200 tries with 25 ms pauses give about 5 s, plus the time the calls take.
    for (int i = 0; i < 200; ++i) {
      std::unique_ptr<WmiObject> object;
      if (services.GetObject("OrvButtonEvent", object) == WBEM_S_NO_ERROR) return true;
      QThread::msleep(25);
    }
    return false;
  }

  // Must be the bus that Simulator names in its arguments, or the two never meet.
  DbusWmiLocator locator_{wmidbus::Bus::Session};
};

TEST_F(DbusWmi, NamespacesOfOtherMachinesAreRefused) {
  std::shared_ptr<WmiServices> services;
  EXPECT_EQ(locator_.ConnectServer("\\\\faraway\\ROOT\\WMI", services), WBEM_E_INVALID_NAMESPACE);
  EXPECT_FALSE(services);
}

TEST_F(DbusWmi, WithoutProviderCallsFailAndEventsWaitForIt) {
  // Connecting succeeds without a provider; its absence shows only in the calls that follow.
  auto services = Connect();
  ASSERT_TRUE(services);
  std::unique_ptr<WmiObject> object;
  EXPECT_EQ(services->GetObject("OrvButtonMethodDW", object), WBEM_E_PROVIDER_NOT_FOUND);
  std::unique_ptr<WmiObject> out;
  EXPECT_EQ(services->ExecMethod(kPathDW, "ExecINT", nullptr, out), WBEM_E_PROVIDER_NOT_FOUND);

  // A query made before the provider runs gets the provider's later events.
  std::unique_ptr<WmiEventEnumerator> events;
  ASSERT_EQ(services->ExecNotificationQuery("WQL", "SELECT * FROM OrvButtonEvent",
                                            WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY,
                                            events),
            WBEM_S_NO_ERROR);
  Simulator simulator;
  ASSERT_TRUE(WaitForProvider(*services));
  // An event sent by a connection that does not own the namespace's name is
  // not the BIOS's: it is dropped, and the provider's own comes through.
  ASSERT_EQ(QProcess::execute("busctl", {"--user", "emit", "/org/orvkeycenter/Wmi",
                                         "org.orvkeycenter.Wmi.Provider", "Event", "sa{sv}",
                                         "OrvButtonEvent", "1", "Param", "u", "153"}),
            0);
  // The foreign event carried 153 and this one carries 0x42, which is 66, so the value of the
  // first event received tells which of the two came through.
  ASSERT_EQ(Simulator::Control({"press", "0x42"}), 0);
  std::unique_ptr<WmiObject> event;
  std::uint32_t returned = 0;
  // Up to 20 waits of 500 ms, about 10 s. A timeout leaves the count at 0 and is retried; other
  // failure codes end the test at once.
  for (int i = 0; i < 20 && returned == 0; ++i) {
    const HRESULT hr = events->Next(500ms, event, returned);
    ASSERT_TRUE(hr == WBEM_S_NO_ERROR || hr == WBEM_S_TIMEDOUT) << std::hex << hr;
  }
  ASSERT_EQ(returned, 1u);
  WmiValue param;
  ASSERT_EQ(event->Get("Param", param), WBEM_S_NO_ERROR);
  EXPECT_EQ(WmiValueAsInt32(param), 0x42);
}

TEST_F(DbusWmi, MethodCallThroughTheSignature) {
  Simulator simulator;
  auto services = Connect();
  ASSERT_TRUE(services && WaitForProvider(*services));
  ASSERT_EQ(Simulator::Control({"set", "temperature", "0x1237"}), 0);

  std::unique_ptr<WmiObject> definition;
  ASSERT_EQ(services->GetObject("OrvButtonMethodDW", definition), WBEM_S_NO_ERROR);
  std::unique_ptr<WmiObject> signature;
  // Only the input signature is wanted, so null is passed for the output one.
  ASSERT_EQ(definition->GetMethod("ExecINT", &signature, nullptr), WBEM_S_NO_ERROR);
  std::unique_ptr<WmiObject> in;
  ASSERT_EQ(signature->SpawnInstance(in), WBEM_S_NO_ERROR);
  // The u suffixes give all four pairs one type, which the braced list needs to compile.
  for (auto [name, value] : {std::pair{"InEAX", 0x9611u}, std::pair{"InEBX", 0x2Bu},
                             std::pair{"InECX", 0x20u}, std::pair{"InEDX", 0u}}) {
    ASSERT_EQ(in->Put(name, WmiValue{value}), WBEM_S_NO_ERROR) << name;
  }
  std::unique_ptr<WmiObject> out;
  ASSERT_EQ(services->ExecMethod(kPathDW, "ExecINT", in.get(), out), WBEM_S_NO_ERROR);
  WmiValue dx, cflag;
  ASSERT_EQ(out->Get("OutEDX", dx), WBEM_S_NO_ERROR);
  ASSERT_EQ(out->Get("CFlag", cflag), WBEM_S_NO_ERROR);
  // The temperature set through Control comes back in this register, which shows that the call
  // reached the running simulator.
  EXPECT_EQ(WmiValueAsInt32(dx), 0x1237);
  EXPECT_EQ(WmiValueAsInt32(cflag), 0);
}

TEST_F(DbusWmi, FailureCodes) {
  Simulator simulator;
  auto services = Connect();
  ASSERT_TRUE(services && WaitForProvider(*services));
  std::unique_ptr<WmiObject> object;
  EXPECT_EQ(services->GetObject("NoSuchClass", object), WBEM_E_NOT_FOUND);
  // The simulator was started without the six-register class.
  EXPECT_EQ(services->GetObject("OrvButtonMethodDWSi", object), WBEM_E_NOT_FOUND);
  std::unique_ptr<WmiObject> out;
  // Path and method name are each wrong in one call and right in the other, which ties each code
  // to its cause.
  EXPECT_EQ(services->ExecMethod(kPathDW, "NoSuchMethod", nullptr, out), WBEM_E_INVALID_METHOD);
  EXPECT_EQ(services->ExecMethod("not a path", "ExecINT", nullptr, out),
            WBEM_E_INVALID_OBJECT_PATH);
  std::unique_ptr<WmiEventEnumerator> events;
  EXPECT_EQ(services->ExecNotificationQuery("SQL", "SELECT * FROM OrvButtonEvent", 0, events),
            WBEM_E_INVALID_QUERY_TYPE);
  EXPECT_EQ(services->ExecNotificationQuery("WQL", "DELETE everything", 0, events),
            WBEM_E_INVALID_QUERY);
}

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  // Must exist before the tests run, since QProcess and the bus client rely on Qt's application
  // object.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

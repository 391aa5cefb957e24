/*
 * Each test registers a library path for a class in a fake registry, then asks the COM runtime to
 * create an object from it. The runtime loads the real counter library into the test process, so
 * the tests can watch shared state, unloading and the error code for each way of failing.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/com/linux/DbusComRuntime.h"
#include "platform/process/fake/FakeProcesses.h"
#include "platform/registry/fake/FakeRegistry.h"
#include "tests/unit/platform/com/CounterServer.h"

namespace orv {
namespace {

using testcom::ICounter;
using testcom::kCounterClsid;

const std::string kLibrary = ORV_COUNTER_SERVER_PATH;

// RTLD_NOLOAD returns a handle only if the library is already loaded, so asking does not load it.
// A successful call still adds a reference, and without dlclose the check itself would keep the
// library in memory.
bool LibraryLoaded() {
  void* handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

class InProcessServer : public ::testing::Test {
 protected:
  void Register(const Guid& clsid, const std::string& path) {
    const std::string key = "CLSID\\" + clsid.ToString() + "\\InprocServer32";
    registry_.CreateKey(Hive::ClassesRoot, key);
    WriteString(registry_, Hive::ClassesRoot, key, "", path);
  }
  DWORD Next(const ComPtr<ICounter>& counter) {
    DWORD value = 0;
    EXPECT_EQ(counter->Next(&value), S_OK);
    return value;
  }

  FakeRegistry registry_;
  FakeProcesses processes_;
  // Declared after the two fakes because it is built from them, and members are constructed in
  // order of declaration.
  DbusComRuntime com_{registry_, processes_};
};

TEST_F(InProcessServer, LoadsOnceServesObjectsAndUnloadsWhenUnused) {
  Register(kCounterClsid, kLibrary);
  ComPtr<ICounter> first;
  ComPtr<ICounter> second;
  ASSERT_EQ(CreateInstanceAs(com_, kCounterClsid, CLSCTX_INPROC_SERVER, first), S_OK);
  // CLSCTX_ALL includes in-process servers, so this request reaches the same library.
  ASSERT_EQ(CreateInstanceAs(com_, kCounterClsid, CLSCTX_ALL, second), S_OK);
  // Both objects count on the one loaded copy of the library.
  EXPECT_EQ(Next(first), 1u);
  EXPECT_EQ(Next(second), 2u);

  // Objects still alive: the library must stay.
  first.Reset();
  com_.FreeUnusedLibraries();
  EXPECT_TRUE(LibraryLoaded());
  EXPECT_EQ(Next(second), 3u);

  second.Reset();
  com_.FreeUnusedLibraries();
  EXPECT_FALSE(LibraryLoaded());
}

TEST_F(InProcessServer, FailuresAreCodes) {
  ComPtr<ICounter> counter;
  EXPECT_EQ(CreateInstanceAs(com_, kCounterClsid, CLSCTX_INPROC_SERVER, counter),
            REGDB_E_CLASSNOTREG);

  Register(kCounterClsid, "/nonexistent/CounterServer.so");
  EXPECT_EQ(CreateInstanceAs(com_, kCounterClsid, CLSCTX_INPROC_SERVER, counter),
            CO_E_SERVER_EXEC_FAILURE);

  // A library without the entry point is no server.
  Register(kCounterClsid, "libm.so.6");
  EXPECT_EQ(CreateInstanceAs(com_, kCounterClsid, CLSCTX_INPROC_SERVER, counter),
            CO_E_SERVER_EXEC_FAILURE);

  // The library does not serve this class, or not this interface.
  const Guid other = GuidOf("{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}");
  Register(other, kLibrary);
  EXPECT_EQ(CreateInstanceAs(com_, other, CLSCTX_INPROC_SERVER, counter),
            CLASS_E_CLASSNOTAVAILABLE);
  // Puts the working path back over the one from the earlier step, so only the interface is wrong.
  Register(kCounterClsid, kLibrary);
  ComPtr<IClassFactory> wrongInterface;
  EXPECT_EQ(CreateInstanceAs(com_, kCounterClsid, CLSCTX_INPROC_SERVER, wrongInterface),
            E_NOINTERFACE);
  // None of the failed calls left an object behind.
  EXPECT_FALSE(counter);
}

}  // namespace
}  // namespace orv

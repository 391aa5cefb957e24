// The audio driver's interfaces as a component written in C sees them: an
// interface pointer points at a pointer to an array of functions that take
// the interface pointer first. The method numbers are the ones the driver's
// control server is known by, so a server or caller built elsewhere meets the
// same slots.
#include <gtest/gtest.h>

#include "platform/com/fake/FakeComRuntime.h"
#include "tests/support/FakeAudioDriver.h"

namespace orv::test {
namespace {

using Calls = std::vector<std::string>;

using QueryInterfaceFn = HRESULT (*)(void* self, const Guid* iid, void** object);
using CountFn = std::uint32_t (*)(void* self);
using GetAvailabilityFn = HRESULT (*)(void* self, std::int32_t* available);
using RegisterNotificationFn = HRESULT (*)(void* self, HWND window, UINT message);
using GetEffectStateFn = HRESULT (*)(void* self, std::int32_t device, std::int32_t* state);
using SetEffectStateFn = HRESULT (*)(void* self, std::int32_t device, std::int32_t state);
using SelectPresetFn = HRESULT (*)(void* self, std::int32_t device, std::int32_t preset);

// Slot `index` of the table of `object`, as the C declaration
// `struct { const struct Vtbl* lpVtbl; }` reaches it. The functions are the
// C++ methods; on this platform's ABI a method takes `this` as its first
// argument, which is what COM relies on.
template <class Fn>
Fn Slot(void* object, std::size_t index) {
  void* const* table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<Fn>(table[index]);
}

class DriverInterfaceLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { driver = RegisterFakeAudioDriver(com); }

  // The object's main interface, created as a caller does.
  void* CreateMain() {
    void* main = nullptr;
    EXPECT_EQ(com.CreateInstance(CLSID_AudioDriverControl, CLSCTX_INPROC_SERVER,
                                 IAudioDriverControl::kIid, &main),
              S_OK);
    return main;
  }
  // The interface `iid` through slot 0 of `object`.
  static void* Query(void* object, const Guid& iid) {
    void* result = nullptr;
    EXPECT_EQ(Slot<QueryInterfaceFn>(object, 0)(object, &iid, &result), S_OK);
    return result;
  }

  FakeComRuntime com;
  std::shared_ptr<FakeAudioDriverState> driver;
};

TEST_F(DriverInterfaceLayoutTest, TheUnknownMethodsAreSlotsZeroOneAndTwo) {
  void* main = CreateMain();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(Slot<CountFn>(main, 1)(main), 2u) << "slot 1 adds a reference";
  EXPECT_EQ(Slot<CountFn>(main, 2)(main), 1u) << "slot 2 releases one";
  void* effects = Query(main, IAudioEffectSwitch::kIid);
  void* presets = Query(main, IAudioEqPreset::kIid);
  ASSERT_NE(effects, nullptr);
  ASSERT_NE(presets, nullptr);
  for (void* object : {presets, effects, main}) Slot<CountFn>(object, 2)(object);
  EXPECT_EQ(driver->liveObjects, 0) << "the last release through slot 2 ends the object";
}

TEST_F(DriverInterfaceLayoutTest, EachOperationSitsAtItsMethodNumber) {
  driver->effect[3] = 0;
  void* main = CreateMain();
  ASSERT_NE(main, nullptr);
  std::int32_t available = 0;
  EXPECT_EQ(Slot<GetAvailabilityFn>(main, 8)(main, &available), S_OK);
  EXPECT_EQ(available, 1);
  EXPECT_EQ(Slot<RegisterNotificationFn>(main, 169)(main, static_cast<HWND>(0x42), 0x812C), S_OK);
  EXPECT_EQ(driver->notifyWindow, static_cast<HWND>(0x42));

  void* effects = Query(main, IAudioEffectSwitch::kIid);
  ASSERT_NE(effects, nullptr);
  std::int32_t state = -1;
  EXPECT_EQ(Slot<GetEffectStateFn>(effects, 9)(effects, 3, &state), S_OK);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(Slot<SetEffectStateFn>(effects, 10)(effects, 3, 1), S_OK);

  void* presets = Query(main, IAudioEqPreset::kIid);
  ASSERT_NE(presets, nullptr);
  EXPECT_EQ(Slot<SelectPresetFn>(presets, 10)(presets, 3, 12), S_OK);

  EXPECT_EQ(driver->calls,
            (Calls{"available", "register 0x812C", "get 3", "set 3 1", "preset 3 12"}));
  for (void* object : {presets, effects, main}) Slot<CountFn>(object, 2)(object);
  EXPECT_EQ(driver->liveObjects, 0);
}

}  // namespace
}  // namespace orv::test

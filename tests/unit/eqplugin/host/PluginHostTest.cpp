/*
 * Runs a plug-in host against an in-memory registry and COM runtime, and judges it by the plug-ins
 * it holds and by the play states that HubStates returns. The fixture registers class objects for
 * a working and a refusing plug-in. The tests then write registry entries, call Reload to bring
 * the host in line with them, and pass PlayerTracker reports to Follow. A class id with a registry
 * entry but no class object plays the plug-in that cannot be created.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "eqplugin/EqBkgdModule.h"
#include "eqplugin/host/PluginHost.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/fake/FakeComRuntime.h"
#include "platform/registry/fake/FakeRegistry.h"
#include "tests/unit/eqplugin/PluginFixture.h"

namespace orv::test {
namespace {

using States = std::vector<LPARAM>;

const Guid kRefusingClsid = GuidOf("{2B7E1D6A-0C4F-4E55-9A51-7D3C1E2F4A60}");
const Guid kMissingClsid = GuidOf("{5D0A3C9E-8B1F-4A27-B6E4-1F2A3B4C5D6E}");

// A plug-in that refuses every core.
class RefusingPlugin final : public IWMPPluginUI, public RefCounted<RefusingPlugin> {
 public:
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (iid == IUnknown::kIid || iid == IWMPPluginUI::kIid) {
      *object = static_cast<IWMPPluginUI*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return AddRefImpl(); }
  std::uint32_t Release() override { return ReleaseImpl(); }
  // Refuses a real core but accepts null, so this plug-in can be created and held while no player
  // is there and fails at the first report.
  HRESULT SetCore(IWMPCore* core) override { return core ? E_FAIL : S_OK; }
  HRESULT Create(HWND, HWND*) override { return E_NOTIMPL; }
  HRESULT Destroy() override { return E_NOTIMPL; }
  HRESULT DisplayPropertyPage(HWND) override { return E_NOTIMPL; }
  HRESULT GetProperty(std::string_view, Variant*) override { return E_NOTIMPL; }
  HRESULT SetProperty(std::string_view, const Variant*) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(const PluginMessage*) override { return E_NOTIMPL; }
};

class PluginHostTest : public PluginTest {
 protected:
  void SetUp() override {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(EqBkgdGetClassObject(kClsidOrvEQBkgd, IClassFactory::kIid, factory.ReceiveVoid(),
                                   [this] { return Windows(); }),
              S_OK);
    // Both registrations write the same cookie, which is fine because the fixture revokes neither
    // of them.
    DWORD cookie = 0;
    com_.RegisterClassObject(kClsidOrvEQBkgd, factory, REGCLS_MULTIPLEUSE, cookie);
    com_.RegisterClassObject(
        kRefusingClsid, RefCounted<ClassFactory>::Create([](const Guid& iid, void** object) {
          // The reference taken inside QueryInterface is the one handed to the caller; an unknown
          // interface id comes back as E_NOINTERFACE with a null object.
          return RefCounted<RefusingPlugin>::Create()->QueryInterface(iid, object);
        }),
        REGCLS_MULTIPLEUSE, cookie);
  }
  std::string PluginKey(const std::string& name) {
    return std::string(kUiPluginsKey) + "\\" + name;
  }
  // With std::nullopt the key is created without a Capabilities value, which is a case of its own
  // for the listing.
  void RegisterPlugin(const std::string& name, std::optional<RegValue> capabilities) {
    registry_.CreateKey(Hive::LocalMachine, PluginKey(name));
    if (capabilities) {
      registry_.SetValue(Hive::LocalMachine, PluginKey(name), "Capabilities", *capabilities);
    }
  }
  // A failed ASSERT leaves this helper but not the calling test, which would then run on without
  // the registration.
  void RegisterEqBkgd() {
    ASSERT_EQ(EqBkgdRegisterServer(registry_, windows_, "/x/libOrvEQBkgd.so"), S_OK);
  }

  // The hosts are built on these two members, so they live in the fixture and outlast a host that
  // is local to a test body.
  FakeRegistry registry_;
  FakeComRuntime com_;
};

TEST_F(PluginHostTest, OnlyWellFormedBackgroundPluginsAreListed) {
  RegisterEqBkgd();
  // DWORD 1 is accepted below, and these entries each miss it in one way: 0x40000002 has its
  // lowest bit clear, "1073741825" is 0x40000001 but stored as a string, and the binary value
  // holds the bytes of 1 under the wrong type.
  RegisterPlugin("{11111111-2222-3333-4444-555555555555}", MakeDwordValue(0x40000002));
  RegisterPlugin("{11111111-2222-3333-4444-666666666666}", MakeStringValue("1073741825"));
  RegisterPlugin("{11111111-2222-3333-4444-777777777777}",
                 MakeBinaryValue(std::vector<std::uint8_t>{1, 0, 0, 0}));
  RegisterPlugin("{11111111-2222-3333-4444-888888888888}", std::nullopt);
  RegisterPlugin("not a class", MakeDwordValue(1));
  // Listed although no class object exists for it: the listing reads the registry and creates
  // nothing.
  RegisterPlugin(kMissingClsid.ToString(), MakeDwordValue(1));
  auto listed = ReadBackgroundPlugins(registry_);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<Guid>{kMissingClsid, kClsidOrvEQBkgd}));
}

TEST_F(PluginHostTest, FeedsThePluginWhileAPlayerIsThere) {
  RegisterEqBkgd();
  PluginHost host(registry_, com_);
  host.Reload();
  EXPECT_EQ(host.LoadedPlugins(), std::vector<Guid>{kClsidOrvEQBkgd});
  PlayerTracker tracker;
  host.Follow(tracker.Report("mpv", wmppsPlaying));
  host.Follow(tracker.Report("mpv", wmppsPaused));
  host.Follow(tracker.TrackChanged("mpv"));  // paused: nothing
  host.Follow(tracker.Report("mpv", wmppsPlaying));
  host.Follow(tracker.TrackChanged("mpv"));
  // Playing gives 1, paused 0, playing again 1; the track change during play then adds 0, 0, 1.
  EXPECT_EQ(HubStates(), (States{1, 0, 1, 0, 0, 1}));
  host.Follow(tracker.Vanished("mpv"));  // SetCore(null): a final 0
  EXPECT_FALSE(host.HasCore());
  EXPECT_EQ(HubStates(), (States{1, 0, 1, 0, 0, 1, 0}));
}

TEST_F(PluginHostTest, ReloadFollowsTheRegistration) {
  RegisterEqBkgd();
  PluginHost host(registry_, com_);
  host.Reload();
  PlayerTracker tracker;
  host.Follow(tracker.Report("mpv", wmppsPlaying));

  ASSERT_EQ(EqBkgdUnregisterServer(registry_, windows_), S_OK);
  host.Reload();
  EXPECT_TRUE(host.LoadedPlugins().empty());
  // Zero shows that nothing of the plug-in module is still referenced after the reload dropped it.
  EXPECT_EQ(ModuleLock::Count(), 0);
  host.Follow(tracker.Report("mpv", wmppsPaused));
  EXPECT_EQ(HubStates(), (States{1, 0}));  // only the release's 0

  RegisterEqBkgd();
  host.Reload();
  host.Follow(tracker.Report("mpv", wmppsPlaying));
  // Loading the plug-in again while the player is paused adds no state; the new 1 comes from the
  // report of playing.
  EXPECT_EQ(HubStates(), (States{1, 0, 1}));
  host.Reload();  // unchanged: the plug-in stays as it is
  EXPECT_EQ(HubStates(), (States{1, 0, 1}));
}

TEST_F(PluginHostTest, BrokenPluginsAreSkipped) {
  RegisterPlugin(kMissingClsid.ToString(), MakeDwordValue(1));
  RegisterPlugin(kRefusingClsid.ToString(), MakeDwordValue(1));
  RegisterEqBkgd();
  PluginHost host(registry_, com_);
  host.Reload();
  // No player has been reported yet, so the refusing plug-in has not been tested; the missing
  // class already failed at creation.
  EXPECT_EQ(host.LoadedPlugins(), (std::vector<Guid>{kRefusingClsid, kClsidOrvEQBkgd}));
  PlayerTracker tracker;
  host.Follow(tracker.Report("mpv", wmppsPlaying));
  // The refusing plug-in went; the good one hears the player.
  EXPECT_EQ(host.LoadedPlugins(), std::vector<Guid>{kClsidOrvEQBkgd});
  EXPECT_EQ(HubStates(), States{1});
  // While a player is there, the refusing one is not even kept.
  host.Reload();
  EXPECT_EQ(host.LoadedPlugins(), std::vector<Guid>{kClsidOrvEQBkgd});
}

TEST_F(PluginHostTest, EndingTheHostLetsThePluginsGo) {
  RegisterEqBkgd();
  {
    PluginHost host(registry_, com_);
    host.Reload();
    PlayerTracker tracker;
    host.Follow(tracker.Report("mpv", wmppsPlaying));
  }
  // The host's destructor detaches the plug-in, which sends the final 0, and releases it.
  EXPECT_EQ(HubStates(), (States{1, 0}));
  EXPECT_EQ(ModuleLock::Count(), 0);
}

}  // namespace
}  // namespace orv::test

/*
 * Tests the plug-in's COM behaviour and what it tells the hub window. A state change travels from
 * a PlayerCore through its connection point to the plug-in's PlayStateChange, which posts a
 * message to the hub with lParam 1 for playing or 0 for stopped; HubStates reads these back in
 * order. SetCore subscribes to the new core and lets go of the one held before, which posts a 0 of
 * its own. BareCore and Outer stand in for a core that cannot be subscribed to and for an
 * aggregating object.
 */
#include <gtest/gtest.h>

#include "eqplugin/COrvEQBkgd.h"
#include "eqplugin/host/PlayerCore.h"
#include "tests/unit/eqplugin/PluginFixture.h"

namespace orv::test {
namespace {

using States = std::vector<LPARAM>;

// A core that offers no connection points.
class BareCore final : public IWMPCore, public RefCounted<BareCore> {
 public:
  // IConnectionPointContainer is refused like everything else outside the two interfaces listed,
  // so SetCore finds nothing to subscribe to.
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (iid == IUnknown::kIid || iid == IWMPCore::kIid) {
      *object = static_cast<IWMPCore*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return AddRefImpl(); }
  std::uint32_t Release() override { return ReleaseImpl(); }
  HRESULT get_playState(WMPPlayState* state) override {
    *state = wmppsUndefined;
    return S_OK;
  }
  HRESULT get_currentMediaTitle(std::string* title) override {
    title->clear();
    return S_OK;
  }
};

// An object that aggregates the plug-in and counts what reaches it.
class Outer final : public IUnknown {
 public:
  // The outer object answers IUnknown itself, which gives the whole aggregate a single identity.
  // Other requests go to the inner object's own IUnknown, which does not delegate back, so there
  // is no endless loop.
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    ++queries;
    if (iid == IUnknown::kIid) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(iid, object) : E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++references; }
  // Only counts: the object lives on the test's stack, so reaching zero must not delete it.
  std::uint32_t Release() override { return --references; }

  ComPtr<IUnknown> inner;
  int queries = 0;
  std::uint32_t references = 1;
};

TEST_F(PluginTest, AnswersOnlyItsThreeInterfaces) {
  auto plugin = NewPlugin();
  ComPtr<IUnknown> identity;
  ASSERT_EQ(QueryInterfaceAs(plugin.Get(), identity), S_OK);
  struct Case {
    const char* name;
    Guid iid;
    HRESULT result;
  };
  const Case cases[] = {
      {"IUnknown", IUnknown::kIid, S_OK},
      {"IWMPEvents", IWMPEvents::kIid, S_OK},
      {"IWMPPluginUI", IWMPPluginUI::kIid, S_OK},
      {"IWMPCore", IWMPCore::kIid, E_NOINTERFACE},
      {"IDispatch", IDispatch::kIid, E_NOINTERFACE},
      {"IClassFactory", IClassFactory::kIid, E_NOINTERFACE},
      {"IConnectionPointContainer", IConnectionPointContainer::kIid, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a non-null value so that the check below proves a refused query clears the output.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(plugin->QueryInterface(c.iid, &object), c.result);
    if (c.result != S_OK) {
      EXPECT_EQ(object, nullptr);
      continue;
    }
    // Every interface leads back to the one identity.
    ComPtr<IUnknown> viaInterface = ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(object));
    ComPtr<IUnknown> back;
    ASSERT_EQ(QueryInterfaceAs(viaInterface.Get(), back), S_OK);
    EXPECT_EQ(back.Get(), identity.Get());
  }
  EXPECT_EQ(plugin->QueryInterface(IWMPEvents::kIid, nullptr), E_POINTER);
}

TEST_F(PluginTest, AggregatedObjectDelegatesToItsOuterObject) {
  Outer outer;
  void* object = nullptr;
  // An aggregated object can be created only by asking for IUnknown, because the outer object
  // needs the inner one's non-delegating IUnknown to control its lifetime. Any other interface is
  // refused and the output stays null.
  EXPECT_EQ(COrvEQBkgd::CreateInstance(Windows(), &outer, IWMPPluginUI::kIid, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);

  ASSERT_EQ(COrvEQBkgd::CreateInstance(Windows(), &outer, IUnknown::kIid, &object), S_OK);
  outer.inner = ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(object));
  ComPtr<IWMPPluginUI> plugin;
  ASSERT_EQ(QueryInterfaceAs(outer.inner.Get(), plugin), S_OK);
  // Taken after the plugin pointer exists, so that the later difference is the events reference
  // alone. The query for events runs from plugin to outer, which counts it and passes it to inner.
  // The earlier query went straight to inner, which is why outer.queries ends at 1.
  const std::uint32_t outerReferences = outer.references;
  ComPtr<IWMPEvents> events;
  ASSERT_EQ(QueryInterfaceAs(plugin.Get(), events), S_OK);
  // The question and the reference went to the outer object.
  EXPECT_EQ(outer.queries, 1);
  EXPECT_EQ(outer.references, outerReferences + 1);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(QueryInterfaceAs(events.Get(), identity), S_OK);
  EXPECT_EQ(identity.Get(), &outer);
  events.Reset();
  plugin.Reset();
  identity.Reset();
}

TEST_F(PluginTest, PlayStatesMapToPlayingAndStopped) {
  auto plugin = NewPlugin();
  ComPtr<IWMPEvents> events;
  ASSERT_EQ(QueryInterfaceAs(plugin.Get(), events), S_OK);
  struct Case {
    std::int32_t state;
    // Expected lParam, or empty when the state must post nothing. An unknown value such as -1 is
    // ignored in the same way.
    std::optional<LPARAM> posted;
  };
  const Case cases[] = {{0, {}}, {1, 0}, {2, 0}, {3, 1},   {4, {}},  {5, {}},  {6, {}},
                        {7, {}}, {8, 0}, {9, 0}, {10, {}}, {11, {}}, {12, {}}, {-1, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    // Messages pile up in the fake over the whole loop, so each case looks at the growth and not
    // at the total.
    const std::size_t before = HubStates().size();
    events->PlayStateChange(c.state);
    const States after = HubStates();
    if (c.posted) {
      ASSERT_EQ(after.size(), before + 1);
      EXPECT_EQ(after.back(), *c.posted);
    } else {
      EXPECT_EQ(after.size(), before);
    }
  }
}

// The hub is looked up at every event: one that went away gets nothing (and
// nothing is posted to its old handle), one that came back gets the events.
TEST_F(PluginTest, AHubThatLeavesIsDroppedAndOneThatComesBackIsTold) {
  auto plugin = NewPlugin();
  auto core = PlayerCore::Create();
  ASSERT_EQ(plugin->SetCore(core.Get()), S_OK);
  core->ChangePlayState(wmppsPlaying);
  EXPECT_EQ(HubStates(), States{1});

  windows_.RemoveForeignWindow(hub_);
  core->ChangePlayState(wmppsPaused);
  core->ChangePlayState(wmppsPlaying);
  EXPECT_TRUE(windows_.RefusedPosts().empty());

  const HWND oldHub = hub_;
  hub_ = windows_.AddForeignWindow(kClassHub);
  core->ChangePlayState(wmppsPaused);
  EXPECT_EQ(plugin->SetCore(nullptr), S_OK);
  // HubStates now reads the new window. The first 0 is the pause, the second comes from giving up
  // the core; it is posted although the player was already paused, since equal states are not
  // merged.
  EXPECT_EQ(HubStates(), (States{0, 0}));
  // The old window keeps the single 1 it got before it was removed.
  EXPECT_EQ(windows_.MessagesTo(oldHub).size(), 1u);
  EXPECT_TRUE(windows_.RefusedPosts().empty());
}

TEST_F(PluginTest, SetCoreFollowsTheLatestCoreOnly) {
  auto plugin = NewPlugin();
  EXPECT_EQ(plugin->SetCore(nullptr), S_OK);
  EXPECT_EQ(HubStates(), States{});  // nothing was held, so nothing to stop

  auto first = PlayerCore::Create();
  auto second = PlayerCore::Create();
  ASSERT_EQ(plugin->SetCore(first.Get()), S_OK);
  EXPECT_EQ(first->AdvisedSinks(), 1u);
  first->ChangePlayState(wmppsPlaying);
  EXPECT_EQ(HubStates(), (States{1}));

  // Switching cores unsubscribes from the first one and posts a 0 for it, even though it was still
  // playing.
  ASSERT_EQ(plugin->SetCore(second.Get()), S_OK);
  EXPECT_EQ(HubStates(), (States{1, 0}));
  EXPECT_EQ(first->AdvisedSinks(), 0u);
  EXPECT_EQ(second->AdvisedSinks(), 1u);
  first->ChangePlayState(wmppsPlaying);  // no longer heard
  second->ChangePlayState(wmppsPlaying);
  second->ChangePlayState(wmppsPaused);
  EXPECT_EQ(HubStates(), (States{1, 0, 1, 0}));

  EXPECT_EQ(plugin->SetCore(nullptr), S_OK);
  // The pause gave the fourth value; the last 0 is for letting go of the second core.
  EXPECT_EQ(HubStates(), (States{1, 0, 1, 0, 0}));
  EXPECT_EQ(second->AdvisedSinks(), 0u);
}

TEST_F(PluginTest, PlayPausePlayStopAndATrackChange) {
  auto plugin = NewPlugin();
  auto core = PlayerCore::Create();
  ASSERT_EQ(plugin->SetCore(core.Get()), S_OK);
  for (auto state : {wmppsPlaying, wmppsPaused, wmppsPlaying, wmppsStopped, wmppsBuffering,
                     wmppsWaiting, wmppsMediaEnded, wmppsTransitioning, wmppsPlaying}) {
    core->ChangePlayState(state);
  }
  // Nine changes give seven messages: buffering and waiting post nothing, while media ended and
  // transitioning post a 0 each.
  EXPECT_EQ(HubStates(), (States{1, 0, 1, 0, 0, 0, 1}));
}

TEST_F(PluginTest, ACoreWithoutConnectionPointIsHeldButNotHeard) {
  auto plugin = NewPlugin();
  auto bare = BareCore::Create();
  // The error means that the core cannot be heard, not that it was turned down, so a caller still
  // has to let it go.
  EXPECT_EQ(plugin->SetCore(bare.Get()), E_NOINTERFACE);
  // The core is held all the same: letting it go tells the hub "stopped".
  EXPECT_EQ(plugin->SetCore(nullptr), S_OK);
  EXPECT_EQ(HubStates(), (States{0}));
}

TEST_F(PluginTest, LastReleaseWhileHoldingACoreTellsTheHubStopped) {
  auto bare = BareCore::Create();
  // The count belongs to the whole module, so the test compares with a starting value and does not
  // assume zero.
  const long locks = ModuleLock::Count();
  {
    // The inner scope drops the last reference to the plug-in before the checks that follow, while
    // the core is still alive.
    auto plugin = NewPlugin();
    EXPECT_EQ(ModuleLock::Count(), locks + 1);
    plugin->SetCore(bare.Get());
  }
  EXPECT_EQ(ModuleLock::Count(), locks);
  EXPECT_EQ(HubStates(), (States{0}));
}

TEST_F(PluginTest, UserInterfaceMethodsAreNotImplemented) {
  auto plugin = NewPlugin();
  HWND window = 0;
  Variant value;
  PluginMessage message;
  EXPECT_EQ(plugin->Create(0, &window), E_NOTIMPL);
  EXPECT_EQ(plugin->Destroy(), E_NOTIMPL);
  EXPECT_EQ(plugin->DisplayPropertyPage(0), E_NOTIMPL);
  EXPECT_EQ(plugin->SetProperty("Name", &value), E_NOTIMPL);
  EXPECT_EQ(plugin->TranslateAccelerator(&message), E_NOTIMPL);
  // The output pointer is checked first: null gives E_POINTER (0x80004003), and only a usable
  // pointer gets as far as E_NOTIMPL (0x80004001).
  EXPECT_EQ(plugin->GetProperty("Name", nullptr), static_cast<HRESULT>(0x80004003));
  EXPECT_EQ(plugin->GetProperty("Name", &value), static_cast<HRESULT>(0x80004001));
  EXPECT_TRUE(HubStates().empty());
}

}  // namespace
}  // namespace orv::test

/*
 * Tests the module's entry points: handing out the class factory, deciding whether the module can
 * unload, and writing or removing its registry keys. Registration works on a FakeRegistry, and
 * each attempt, even a failing one, broadcasts a message that the tests count at a window other
 * than the hub. Unloading depends on object and lock counts shared by the whole module, so a test
 * has to release what it creates or the next one starts with the wrong answer.
 */
#include <gtest/gtest.h>

#include "eqplugin/EqBkgdModule.h"
#include "platform/registry/fake/FakeRegistry.h"
#include "tests/unit/eqplugin/PluginFixture.h"

namespace orv::test {
namespace {

const std::string kClassKey = "CLSID\\{E4BA665E-B447-489A-8423-C5A49BD0FF2A}";
const std::string kPluginKey =
    "SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins\\{E4BA665E-B447-489A-8423-C5A49BD0FF2A}";

// Reads like the fake, refuses every change.
class ReadOnlyRegistry final : public Registry {
 public:
  explicit ReadOnlyRegistry(Registry& inner) : inner_(inner) {}
  bool KeyExists(Hive hive, std::string_view key) override { return inner_.KeyExists(hive, key); }
  // Creating a key that already exists changes nothing, so it succeeds; a missing key cannot be
  // added and reports failure.
  bool CreateKey(Hive hive, std::string_view key) override { return inner_.KeyExists(hive, key); }
  bool DeleteKey(Hive, std::string_view) override { return false; }
  std::vector<std::string> SubKeys(Hive hive, std::string_view key) override {
    return inner_.SubKeys(hive, key);
  }
  std::vector<std::string> ValueNames(Hive hive, std::string_view key) override {
    return inner_.ValueNames(hive, key);
  }
  std::optional<RegValue> QueryValue(Hive hive, std::string_view key,
                                     std::string_view name) override {
    return inner_.QueryValue(hive, key, name);
  }
  bool SetValue(Hive, std::string_view, std::string_view, const RegValue&) override {
    return false;
  }
  bool DeleteValue(Hive, std::string_view, std::string_view) override { return false; }

 private:
  // Not owned: the wrapped registry has to outlive this object.
  Registry& inner_;
};

class ModuleTest : public PluginTest {
 protected:
  // The windows that received "WMPlayer_PluginAddRemove" with 0, 0.
  int Broadcasts() {
    // Registering the same name again returns the same number, so this matches the message the
    // module broadcast.
    const UINT message = windows_.RegisterWindowMessage("WMPlayer_PluginAddRemove");
    int count = 0;
    for (const auto& record : windows_.MessagesTo(other_)) {
      // The message has to be posted; one that was sent does not count, nor does one with other
      // parameters.
      if (record.msg == message && record.wParam == 0 && record.lParam == 0 && !record.sent) {
        ++count;
      }
    }
    return count;
  }
  std::optional<std::string> Text(Hive hive, const std::string& key, const char* name) {
    return ReadString(registry_, hive, key, name);
  }

  FakeRegistry registry_;
  // Neither the hub nor known to the plug-in, so a message found here can only have come by
  // broadcast. It is created from windows_, which the base class has already constructed.
  HWND other_ = windows_.AddForeignWindow("SomePlayer");
};

TEST_F(ModuleTest, CanUnloadOnlyWithoutObjectsAndLocks) {
  EXPECT_EQ(EqBkgdCanUnloadNow(), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(EqBkgdGetClassObject(kClsidOrvEQBkgd, IClassFactory::kIid, factory.ReceiveVoid(),
                                 [this] { return Windows(); }),
            S_OK);
  // A factory alone keeps nothing loaded.
  EXPECT_EQ(EqBkgdCanUnloadNow(), S_OK);
  ComPtr<IWMPPluginUI> plugin;
  ASSERT_EQ(factory->CreateInstance(nullptr, IWMPPluginUI::kIid, plugin.ReceiveVoid()), S_OK);
  // S_FALSE is also a success code in COM, so only a comparison with the exact value tells "keep
  // loaded" from "can unload".
  EXPECT_EQ(EqBkgdCanUnloadNow(), S_FALSE);
  plugin.Reset();
  EXPECT_EQ(EqBkgdCanUnloadNow(), S_OK);
  // A lock keeps the module loaded even with no plug-in object left, until a matching
  // LockServer(false).
  factory->LockServer(true);
  EXPECT_EQ(EqBkgdCanUnloadNow(), S_FALSE);
  factory->LockServer(false);
  EXPECT_EQ(EqBkgdCanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, ServesOnlyItsOwnClass) {
  void* object = reinterpret_cast<void*>(1);
  // An unknown class and a known class asked for the wrong interface are told apart by their error
  // codes. The output starts non-null to show that the first failure clears it.
  EXPECT_EQ(EqBkgdGetClassObject(GuidOf("{19CC539C-BC2A-40CA-8054-9EAE430B4851}"),
                                 IClassFactory::kIid, &object, [this] { return Windows(); }),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(EqBkgdGetClassObject(kClsidOrvEQBkgd, IWMPEvents::kIid, &object,
                                 [this] { return Windows(); }),
            E_NOINTERFACE);
}

TEST_F(ModuleTest, RegistrationWritesTheClassAndThePluginKey) {
  // Leftovers of an older registration go with the recreated keys.
  registry_.CreateKey(Hive::LocalMachine, kPluginKey);
  // This value must be gone after registration; left in place it would be a fourth one in the
  // count below.
  WriteString(registry_, Hive::LocalMachine, kPluginKey, "Stale", "x");

  EXPECT_EQ(EqBkgdRegisterServer(registry_, windows_, "/usr/lib/orvkeycenter/libOrvEQBkgd.so"),
            S_OK);
  EXPECT_EQ(Text(Hive::ClassesRoot, kClassKey, ""), "OrvEQBkgd Class");
  EXPECT_EQ(Text(Hive::ClassesRoot, kClassKey + "\\InprocServer32", ""),
            "/usr/lib/orvkeycenter/libOrvEQBkgd.so");
  EXPECT_EQ(Text(Hive::ClassesRoot, kClassKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Text(Hive::LocalMachine, kPluginKey, "FriendlyName"),
            "res://OrvEQBkgd.dll/RT_STRING/#102");
  EXPECT_EQ(Text(Hive::LocalMachine, kPluginKey, "Description"),
            "res://OrvEQBkgd.dll/RT_STRING/#103");
  EXPECT_EQ(registry_.QueryValue(Hive::LocalMachine, kPluginKey, "Capabilities"),
            MakeDwordValue(1073741825));
  // Exactly FriendlyName, Description and Capabilities, which shows that the key was recreated and
  // not just added to.
  EXPECT_EQ(registry_.ValueNames(Hive::LocalMachine, kPluginKey).size(), 3u);
  EXPECT_EQ(Broadcasts(), 1);
  EXPECT_EQ(EqBkgdString(102), "OrvEQBkgd");
  EXPECT_EQ(EqBkgdString(103), "Description of OrvEQBkgd plugin");
}

TEST_F(ModuleTest, UnregistrationLeavesTheParentKeys) {
  const std::string sibling = "SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins\\{OTHER}";
  // A neighbour under the same parent, to show that removal takes the plug-in's own key and
  // nothing beside it.
  registry_.CreateKey(Hive::LocalMachine, sibling);
  ASSERT_EQ(EqBkgdRegisterServer(registry_, windows_, "/x/libOrvEQBkgd.so"), S_OK);
  EXPECT_EQ(EqBkgdUnregisterServer(registry_, windows_), S_OK);
  EXPECT_FALSE(registry_.KeyExists(Hive::ClassesRoot, kClassKey));
  EXPECT_FALSE(registry_.KeyExists(Hive::LocalMachine, kPluginKey));
  EXPECT_TRUE(registry_.KeyExists(Hive::ClassesRoot, "CLSID"));
  for (const char* parent : {"SOFTWARE", "SOFTWARE\\Microsoft", "SOFTWARE\\Microsoft\\MediaPlayer",
                             "SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins"}) {
    EXPECT_TRUE(registry_.KeyExists(Hive::LocalMachine, parent)) << parent;
  }
  EXPECT_TRUE(registry_.KeyExists(Hive::LocalMachine, sibling));
  // Unregistering what is not registered succeeds (the hub does so first).
  EXPECT_EQ(EqBkgdUnregisterServer(registry_, windows_), S_OK);
  // One for the registration and one for each of the two unregistrations, including the one that
  // found nothing to remove.
  EXPECT_EQ(Broadcasts(), 3);
}

TEST_F(ModuleTest, FailuresAreReportedAndStillBroadcast) {
  ReadOnlyRegistry readOnly(registry_);
  // The registry is still empty here, so the wrapper refuses the very first key.
  EXPECT_EQ(EqBkgdRegisterServer(readOnly, windows_, "/x/libOrvEQBkgd.so"), SELFREG_E_CLASS);
  EXPECT_EQ(Broadcasts(), 1);
  // A real registration is needed first, since unregistering absent keys succeeds and would not
  // show the failure.
  ASSERT_EQ(EqBkgdRegisterServer(registry_, windows_, "/x/libOrvEQBkgd.so"), S_OK);
  EXPECT_EQ(EqBkgdUnregisterServer(readOnly, windows_), SELFREG_E_CLASS);
  EXPECT_TRUE(registry_.KeyExists(Hive::ClassesRoot, kClassKey));
  // The failed registration, the good one and the failed removal each broadcast once.
  EXPECT_EQ(Broadcasts(), 3);
}

}  // namespace
}  // namespace orv::test

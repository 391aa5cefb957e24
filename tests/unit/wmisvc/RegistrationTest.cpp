// OrvWmiSvc's switches, its registry entries and its service installation.
#include <gtest/gtest.h>

#include "platform/registry/fake/FakeRegistry.h"
#include "platform/ui/fake/FakeMessageBoxes.h"
#include "wmisvc/OrvWmiRegistration.h"
#include "wmisvc/ServiceSwitches.h"
#include "wmisvc/fake/FakeServiceManager.h"

namespace orv {
namespace {

TEST(ServiceSwitches, ParsingTable) {
  struct Case {
    std::vector<std::string> args;
    ServiceSwitch expected;
  };
  // Between RegServer and UnregServer the first one decides. Service gives way to a RegServer that
  // comes after it, so finding it must not end the search. Case does not matter, both / and -
  // introduce a switch, and unknown switches such as -Embedding are passed over.
  const Case cases[] = {
      {{}, ServiceSwitch::None},
      {{"/RegServer"}, ServiceSwitch::RegServer},
      {{"-regserver"}, ServiceSwitch::RegServer},
      {{"/UNREGSERVER"}, ServiceSwitch::UnregServer},
      {{"/service"}, ServiceSwitch::Service},
      {{"-SERVICE"}, ServiceSwitch::Service},
      {{"/Service", "/RegServer"}, ServiceSwitch::RegServer},
      {{"/UnregServer", "/RegServer"}, ServiceSwitch::UnregServer},
      {{"-RegServer", "-UnregServer"}, ServiceSwitch::RegServer},
      {{"/Foo"}, ServiceSwitch::None},
      {{"-Embedding"}, ServiceSwitch::None},
      {{"RegServer"}, ServiceSwitch::None},    // no switch character
      {{"/RegServerX"}, ServiceSwitch::None},  // names are whole
      {{"/"}, ServiceSwitch::None},
  };
  for (const Case& c : cases) {
    // The first argument labels a failure; an empty list has none, hence the substitute text.
    EXPECT_EQ(ParseServiceSwitches(c.args), c.expected)
        << (c.args.empty() ? std::string("(none)") : c.args[0]);
  }
}

// Reads a string below HKCR. Without a name it reads the key's default value; a missing value
// gives nullopt, which equals no expected text.
std::optional<std::string> Text(FakeRegistry& registry, const std::string& key,
                                const std::string& name = "") {
  return ReadString(registry, Hive::ClassesRoot, key, name, 4096);
}

constexpr const char* kModule = "/usr/lib/orvkeycenter/OrvWmiSvc";

TEST(OrvWmiRegistration, KeysAndValuesOfTheClass) {
  FakeRegistry registry;
  // The last argument says whether the server runs as a service; here it is a plain local server.
  ASSERT_EQ(RegisterOrvWmiServer(registry, kModule, false), S_OK);
  // The application id and the type library share one GUID, while the class and the interface have
  // their own.
  const std::string appId = "AppID\\{CD5E070C-865F-4F03-B695-B78AF95F9A98}";
  const std::string clsid = "CLSID\\{19CC539C-BC2A-40CA-8054-9EAE430B4851}";
  const std::string lib = "TypeLib\\{CD5E070C-865F-4F03-B695-B78AF95F9A98}\\1.0";
  const std::string iface = "Interface\\{6F934DD2-BF93-4420-ACB6-D8290BF25A82}";
  struct Entry {
    std::string key, name, value;
  };
  // The module path appears in two forms: LocalServer32 holds a command line and quotes it, while
  // the type library entry holds the bare path. HELPDIR is the folder of that path.
  const Entry entries[] = {
      {appId, "", "OrvWmiSvc"},
      {"AppID\\OrvWmiSvc.EXE", "AppID", "{CD5E070C-865F-4F03-B695-B78AF95F9A98}"},
      {"OrvWmiSvc.OrvWmi.1", "", "COrvWmi Object"},
      {"OrvWmiSvc.OrvWmi.1\\CLSID", "", "{19CC539C-BC2A-40CA-8054-9EAE430B4851}"},
      {"OrvWmiSvc.OrvWmi", "", "COrvWmi Object"},
      {"OrvWmiSvc.OrvWmi\\CLSID", "", "{19CC539C-BC2A-40CA-8054-9EAE430B4851}"},
      {"OrvWmiSvc.OrvWmi\\CurVer", "", "OrvWmiSvc.OrvWmi.1"},
      {clsid, "", "COrvWmi Object"},
      {clsid, "AppID", "{CD5E070C-865F-4F03-B695-B78AF95F9A98}"},
      {clsid + "\\ProgID", "", "OrvWmiSvc.OrvWmi.1"},
      {clsid + "\\VersionIndependentProgID", "", "OrvWmiSvc.OrvWmi"},
      {clsid + "\\LocalServer32", "", "\"/usr/lib/orvkeycenter/OrvWmiSvc\""},
      {clsid + "\\LocalServer32", "ThreadingModel", "apartment"},
      {clsid + "\\TypeLib", "", "{CD5E070C-865F-4F03-B695-B78AF95F9A98}"},
      {lib, "", "OrvWmiSvc 1.0 Type Library"},
      {lib + "\\0\\win32", "", kModule},
      {lib + "\\FLAGS", "", "0"},
      {lib + "\\HELPDIR", "", "/usr/lib/orvkeycenter"},
      {iface, "", "IOrvWmi"},
      {iface + "\\ProxyStubClsid32", "", "{00020424-0000-0000-C000-000000000046}"},
      {iface + "\\TypeLib", "", "{CD5E070C-865F-4F03-B695-B78AF95F9A98}"},
      {iface + "\\TypeLib", "Version", "1.0"},
  };
  for (const Entry& e : entries) {
    EXPECT_EQ(Text(registry, e.key, e.name), e.value) << e.key << " : " << e.name;
    // Even values that look like numbers, such as the 0 under FLAGS and the version 1.0, are
    // stored as strings.
    EXPECT_EQ(registry.QueryValue(Hive::ClassesRoot, e.key, e.name)->type, RegType::Sz);
  }
  // Programmable is a marker: the key's presence is the information, and it holds no values.
  EXPECT_TRUE(registry.KeyExists(Hive::ClassesRoot, clsid + "\\Programmable"));
  EXPECT_TRUE(registry.ValueNames(Hive::ClassesRoot, clsid + "\\Programmable").empty());
  // LocalService ties the application id to a service, so a plain server must not have it.
  EXPECT_FALSE(registry.QueryValue(Hive::ClassesRoot, appId, "LocalService"));

  // As a service the AppID names it; registering again as a plain server
  // takes that away.
  ASSERT_EQ(RegisterOrvWmiServer(registry, kModule, true), S_OK);
  EXPECT_EQ(Text(registry, appId, "LocalService"), "OrvWmiSvc");
  // Registering again has to remove a value as well as write the others, or COM would go on
  // looking for a service.
  ASSERT_EQ(RegisterOrvWmiServer(registry, kModule, false), S_OK);
  EXPECT_FALSE(registry.QueryValue(Hive::ClassesRoot, appId, "LocalService"));

  // Unregistration leaves the parent keys and anything else in them.
  registry.CreateKey(Hive::ClassesRoot, "CLSID\\{00000000-0000-0000-0000-000000000001}");
  ASSERT_EQ(UnregisterOrvWmiServer(registry), S_OK);
  for (const Entry& e : entries) {
    EXPECT_FALSE(registry.KeyExists(Hive::ClassesRoot, e.key)) << e.key;
  }
  // The entries above lie under the version key 1.0; the GUID key over it must go as well.
  EXPECT_FALSE(
      registry.KeyExists(Hive::ClassesRoot, "TypeLib\\{CD5E070C-865F-4F03-B695-B78AF95F9A98}"));
  EXPECT_TRUE(registry.KeyExists(Hive::ClassesRoot, "AppID"));
  // A foreign class under the same parent shows that the removal is limited to the server's own
  // keys.
  EXPECT_TRUE(
      registry.KeyExists(Hive::ClassesRoot, "CLSID\\{00000000-0000-0000-0000-000000000001}"));
}

TEST(OrvWmiServiceInstall, SwitchesInstallAndRemoveTheService) {
  FakeRegistry registry;
  FakeServiceManager manager;
  FakeMessageBoxes boxes;
  // The first switch means unregister and the second means install as a service, so this call
  // registers the server as a service.
  EXPECT_EQ(RunRegistrationSwitch(false, true, registry, manager, boxes, kModule), S_OK);
  EXPECT_EQ(manager.services.at("OrvWmiSvc"), kModule);
  // RegServer after Service: the service is stopped and removed.
  EXPECT_EQ(RunRegistrationSwitch(false, false, registry, manager, boxes, kModule), S_OK);
  EXPECT_TRUE(manager.services.empty());
  // The service is stopped before it is deleted, and the log holds nothing beyond these three
  // steps.
  EXPECT_EQ(manager.log,
            (std::vector<std::string>{"create OrvWmiSvc", "stop OrvWmiSvc", "delete OrvWmiSvc"}));
  EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(OrvWmiServiceInstall, FailuresShowTheirMessageBoxes) {
  struct Case {
    const char* what;
    // Puts the fake manager into the failing state that the row is about.
    void (*breakIt)(FakeServiceManager&);
    bool install;  // else remove an installed service
    bool succeeds;
    // The message boxes expected, in order. An empty list means that the user must see none.
    std::vector<std::string> texts;
  };
  // A failed stop is reported but does not end the removal, so that row has both a message and
  // success. A service that was not running is no failure at all and stays silent.
  const Case cases[] = {
      {"no manager on install",
       [](FakeServiceManager& m) { m.openSucceeds = false; },
       true,
       false,
       {"Could not open Service Manager"}},
      {"no manager on removal",
       [](FakeServiceManager& m) { m.openSucceeds = false; },
       false,
       false,
       {"Could not open Service Manager"}},
      {"no manager and nothing to remove",
       [](FakeServiceManager& m) {
         m.openSucceeds = false;
         // The loop below installs a service for each removal row, so this row has to take it out
         // again. With nothing installed, an unreachable manager is no reason to fail or to show a
         // message.
         m.services.clear();
       },
       false,
       true,
       {}},
      {"create fails",
       [](FakeServiceManager& m) { m.createSucceeds = false; },
       true,
       false,
       {"Could not start service"}},
      {"cannot open service",
       [](FakeServiceManager& m) { m.openServiceSucceeds = false; },
       false,
       false,
       {"Could not open service"}},
      {"stop fails, removal goes on",
       [](FakeServiceManager& m) { m.stopResult = ServiceManager::StopResult::Failed; },
       false,
       true,
       {"Could not stop service"}},
      {"not running is no failure",
       [](FakeServiceManager& m) { m.stopResult = ServiceManager::StopResult::NotRunning; },
       false,
       true,
       {}},
      {"delete fails",
       [](FakeServiceManager& m) { m.deleteSucceeds = false; },
       false,
       false,
       {"Could not delete service"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServiceManager manager;
    FakeMessageBoxes boxes;
    // The service is put in place before breakIt runs, because one row removes it again.
    if (!c.install) manager.services["OrvWmiSvc"] = kModule;
    c.breakIt(manager);
    const bool ok = c.install ? InstallOrvWmiService(manager, boxes, kModule)
                              : RemoveOrvWmiService(manager, boxes);
    EXPECT_EQ(ok, c.succeeds);
    std::vector<std::string> texts;
    for (const auto& box : boxes.Boxes()) {
      EXPECT_EQ(box.caption, "OrvWmiSvc");
      // The boxes belong to no window.
      EXPECT_EQ(box.owner, kNoWindow);
      texts.push_back(box.text);
    }
    // Comparing the whole list also catches a surplus message, such as a second box for the same
    // failure.
    EXPECT_EQ(texts, c.texts);
  }
}

// A user who may not change the services registers the local server as long
// as no service is installed; unregistering keeps the AppID entries while a
// service that could not be removed still needs them to start.
TEST(OrvWmiServiceInstall, RegistrationWithoutRightsToTheServiceManager) {
  const std::string appId = "AppID\\{CD5E070C-865F-4F03-B695-B78AF95F9A98}";
  const std::string clsid = "CLSID\\{19CC539C-BC2A-40CA-8054-9EAE430B4851}";
  FakeRegistry registry;
  FakeServiceManager manager;
  FakeMessageBoxes boxes;
  manager.openSucceeds = false;
  // A plain registration also removes an installed service. None is installed here, so the closed
  // manager does no harm and the keys are written without a message.
  EXPECT_EQ(RunRegistrationSwitch(false, false, registry, manager, boxes, kModule), S_OK);
  EXPECT_TRUE(registry.KeyExists(Hive::ClassesRoot, clsid));
  EXPECT_TRUE(boxes.Boxes().empty());
  // Unregistering takes the same way: with no service to remove it succeeds and clears both keys.
  EXPECT_EQ(RunRegistrationSwitch(true, false, registry, manager, boxes, kModule), S_OK);
  EXPECT_FALSE(registry.KeyExists(Hive::ClassesRoot, appId));
  EXPECT_FALSE(registry.KeyExists(Hive::ClassesRoot, clsid));

  // Installed as a service by someone else; this user cannot remove it.
  manager.openSucceeds = true;
  // The manager must be open for this step, as the installation needs it. Closing it afterwards
  // gives a service that exists but cannot be removed.
  ASSERT_EQ(RunRegistrationSwitch(false, true, registry, manager, boxes, kModule), S_OK);
  manager.openSucceeds = false;
  // The result reports the failure, but the registry work is not simply abandoned: the checks
  // below find the class gone and the application id kept.
  EXPECT_NE(RunRegistrationSwitch(true, false, registry, manager, boxes, kModule), S_OK);
  EXPECT_TRUE(manager.services.contains("OrvWmiSvc"));
  // This value still names the service, so it has to stay as long as the service does.
  EXPECT_EQ(Text(registry, appId, "LocalService"), "OrvWmiSvc");
  EXPECT_TRUE(registry.KeyExists(Hive::ClassesRoot, "AppID\\OrvWmiSvc.EXE"));
  // The class entries are removed even though the service stays.
  EXPECT_FALSE(registry.KeyExists(Hive::ClassesRoot, clsid));

  // Once the service is gone, the AppID entries follow it.
  manager.openSucceeds = true;
  // The second attempt must cope with class keys that the first one already removed, and finishes
  // the rest.
  EXPECT_EQ(RunRegistrationSwitch(true, false, registry, manager, boxes, kModule), S_OK);
  EXPECT_TRUE(manager.services.empty());
  EXPECT_FALSE(registry.KeyExists(Hive::ClassesRoot, appId));
  EXPECT_FALSE(registry.KeyExists(Hive::ClassesRoot, "AppID\\OrvWmiSvc.EXE"));
}

}  // namespace
}  // namespace orv

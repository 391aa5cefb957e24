// COrvWmi on the in-memory WMI: which method class a call uses, what it
// sends and hands back, and how failures come back.
#include <gtest/gtest.h>

#include "platform/wmi/fake/FakeWmi.h"
#include "sim/bios/BiosSimulator.h"
#include "wmisvc/COrvWmi.h"

namespace orv {
namespace {

// Echoes every input register to its output and answers CFlag 7, so tests
// see exactly what crossed the WMI boundary.
HRESULT Echo(const WmiObjectPath&, std::string_view, const WmiObject& in, WmiObject& out) {
  for (const auto& property : in.Properties()) {
    // Cuts the In prefix and puts Out in its place: InEAX comes back as OutEAX.
    out.Put("Out" + property.name.substr(2), property.value);
  }
  // The tests start their flag at another value, mostly 99, so a 7 shows that it was written back.
  out.Put("CFlag", std::uint32_t{7});
  return WBEM_S_NO_ERROR;
}

struct Machine {
  // The two switches decide which method classes exist on this machine: the one with four
  // registers and the one that also has SI and DI.
  explicit Machine(bool dw, bool dwsi) {
    if (dw) locator.Services().AddClass(biosclasses::MethodClassDW());
    if (dwsi) locator.Services().AddClass(biosclasses::MethodClassDWSi());
    locator.Services().SetMethodHandler(Echo);
  }
  // Creates the object under test on this machine's locator.
  ComPtr<IOrvWmi> Create() {
    ComPtr<IOrvWmi> object;
    EXPECT_EQ(COrvWmi::CreateInstance(&locator, IOrvWmi::kIid, object.ReceiveVoid()), S_OK);
    return object;
  }
  std::vector<FakeWmiServices::Execution> Executions() { return locator.Services().Executions(); }
  // Objects are created with its address. Declare the Machine before them, so that they are
  // released first.
  FakeWmiLocator locator;
};

std::int32_t SentInput(const WmiObject& in, const char* name) {
  WmiValue value;
  EXPECT_EQ(in.Get(name, value), WBEM_S_NO_ERROR) << name;
  // Registers travel as signed 32-bit values, so 0xFFFFFFFF reads as -1 here. The fallback is a
  // number that no test expects, so an unreadable value fails the comparison.
  return WmiValueAsInt32(value).value_or(-12345);
}

TEST(COrvWmiRouting, Int15WithBothClassesUsesTheFourRegisterClass) {
  Machine machine(true, true);
  auto object = machine.Create();
  DWORD ax = 0x9611, bx = 0x2B, cx = 0x20, dx = 0, cflag = 99;
  ASSERT_EQ(object->Int15(&ax, &bx, &cx, &dx, &cflag), S_OK);
  auto runs = machine.Executions();
  ASSERT_EQ(runs.size(), 1u);
  // Backslashes are doubled inside a WMI object path, and C++ doubles them once more. The instance
  // name itself is ACPI\pnp0c14\0_0.
  EXPECT_EQ(runs[0].objectPath, "OrvButtonMethodDW.InstanceName=\"ACPI\\\\pnp0c14\\\\0_0\"");
  EXPECT_EQ(runs[0].method, "ExecINT");
  EXPECT_EQ(SentInput(runs[0].in, "InEAX"), 0x9611);
  EXPECT_EQ(SentInput(runs[0].in, "InECX"), 0x20);
  // The echo returns the registers as they were sent, so the flag is the one value that changes.
  EXPECT_EQ((std::array<DWORD, 5>{ax, bx, cx, dx, cflag}),
            (std::array<DWORD, 5>{0x9611, 0x2B, 0x20, 0, 7}));
}

TEST(COrvWmiRouting, Int15WithOnlySixRegisterClassSendsZeroSiDi) {
  Machine machine(false, true);
  auto object = machine.Create();
  DWORD ax = 0x9611, bx = 0x2B, cx = 0x21, dx = 5, cflag = 99;
  ASSERT_EQ(object->Int15(&ax, &bx, &cx, &dx, &cflag), S_OK);
  auto runs = machine.Executions();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].objectPath, "OrvButtonMethodDWSi.InstanceName=\"ACPI\\\\pnp0c14\\\\0_0\"");
  // Int15 has no SI and DI parameters, yet this class takes them. They must be sent as zero, not
  // left out: SentInput fails on a property that is missing.
  EXPECT_EQ(SentInput(runs[0].in, "InESI"), 0);
  EXPECT_EQ(SentInput(runs[0].in, "InEDI"), 0);
  EXPECT_EQ((std::array<DWORD, 5>{ax, bx, cx, dx, cflag}),
            (std::array<DWORD, 5>{0x9611, 0x2B, 0x21, 5, 7}));
}

TEST(COrvWmiRouting, MissingClassesAnswerSFalseAndLeaveOutputs) {
  struct Case {
    bool dw, dwsi;
    HRESULT int15, newInt15;
  };
  // With the four-register class alone, Int15 works and NewInt15 has no class to carry SI and DI.
  // With neither class both answer S_FALSE, which is a success code, so callers must compare with
  // S_OK to notice it.
  for (const Case& c : {Case{true, false, S_OK, S_FALSE}, Case{false, false, S_FALSE, S_FALSE}}) {
    Machine machine(c.dw, c.dwsi);
    auto object = machine.Create();
    std::array<DWORD, 7> regs{1, 2, 3, 4, 5, 6, 7};
    // NewInt15 goes first, so the registers can be compared before a working Int15 writes to them.
    EXPECT_EQ(
        object->NewInt15(&regs[0], &regs[1], &regs[2], &regs[3], &regs[4], &regs[5], &regs[6]),
        c.newInt15);
    EXPECT_EQ(regs, (std::array<DWORD, 7>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(object->Int15(&regs[0], &regs[1], &regs[2], &regs[3], &regs[6]), c.int15);
    // At most the one Int15 call reached WMI: a call without its class is answered before a method
    // is executed.
    EXPECT_EQ(machine.Executions().size(), c.int15 == S_OK ? 1u : 0u);
  }
}

TEST(COrvWmiRegisters, AllOnesTravelUnchangedBothWays) {
  Machine machine(true, true);
  auto object = machine.Create();
  std::array<DWORD, 7> regs{};
  // The value with every bit set is the one most easily damaged by a conversion between signed and
  // unsigned. It must arrive as -1 and come back as 0xFFFFFFFF.
  regs.fill(0xFFFFFFFF);
  ASSERT_EQ(object->NewInt15(&regs[0], &regs[1], &regs[2], &regs[3], &regs[4], &regs[5], &regs[6]),
            S_OK);
  EXPECT_EQ(SentInput(machine.Executions()[0].in, "InEDI"), -1);
  EXPECT_EQ(regs[0], 0xFFFFFFFFu);
  EXPECT_EQ(regs[5], 0xFFFFFFFFu);
}

TEST(COrvWmiFailures, BadAnswersAreReturnedAndTheObjectStaysUsable) {
  struct Case {
    const char* what;
    FakeWmiServices::MethodHandler handler;
    HRESULT expected;
    DWORD axAfter;  // written before the failing read, or untouched
  };
  const Case cases[] = {
      {"missing CFlag",
       [](const WmiObjectPath&, std::string_view, const WmiObject&, WmiObject& out) {
         // The registers are complete and only the flag is missing. The outputs are written as
         // they are read, so ax already holds 0x1111 when the call fails.
         out.Put("OutEAX", 0x1111);
         out.Put("OutEBX", 0);
         out.Put("OutECX", 0);
         out.Put("OutEDX", 0);
         return WBEM_S_NO_ERROR;
       },
       WBEM_E_NOT_FOUND, 0x1111},
      {"text register",
       [](const WmiObjectPath&, std::string_view, const WmiObject&, WmiObject& out) {
         // The text 12 looks like a number but is not converted; the type of the property decides.
         // AX is the first register read, so nothing has been written by then.
         out = WmiObject("__PARAMETERS", {{"OutEAX", CimType::String, std::string("12")}});
         return WBEM_S_NO_ERROR;
       },
       WBEM_E_TYPE_MISMATCH, 0x9611},
      {"provider failure",
       [](const WmiObjectPath&, std::string_view, const WmiObject&, WmiObject&) {
         // The method itself fails, so its code is passed on and no output is read.
         return WBEM_E_PROVIDER_FAILURE;
       },
       WBEM_E_PROVIDER_FAILURE, 0x9611},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine machine(true, false);
    auto object = machine.Create();
    // Replaces the echo that the Machine installed; the object was created before and sees the new
    // handler.
    machine.locator.Services().SetMethodHandler(c.handler);
    DWORD ax = 0x9611, bx = 0, cx = 0, dx = 0, cflag = 0;
    EXPECT_EQ(object->Int15(&ax, &bx, &cx, &dx, &cflag), c.expected);
    EXPECT_EQ(ax, c.axAfter);
    // The same object is called again with a good handler, so a failed call must not leave it
    // broken or disconnected.
    machine.locator.Services().SetMethodHandler(Echo);
    EXPECT_EQ(object->Int15(&ax, &bx, &cx, &dx, &cflag), S_OK);
  }
}

TEST(COrvWmiCreation, FailsOnlyWithoutAConnection) {
  ComPtr<IOrvWmi> object;
  // Without a locator there is nothing to connect through, and creation fails with the code for an
  // unregistered class.
  EXPECT_EQ(COrvWmi::CreateInstance(nullptr, IOrvWmi::kIid, object.ReceiveVoid()),
            REGDB_E_CLASSNOTREG);
  FakeWmiLocator locator;
  // Here the locator exists but refuses the connection, and its error code reaches the caller
  // unchanged.
  locator.SetConnectResult(WBEM_E_ACCESS_DENIED);
  EXPECT_EQ(COrvWmi::CreateInstance(&locator, IOrvWmi::kIid, object.ReceiveVoid()),
            WBEM_E_ACCESS_DENIED);
  EXPECT_FALSE(object);
  // A failed creation must not leave a module lock behind. The count is static, so an object
  // leaked by an earlier test in the same run would show up here too.
  EXPECT_EQ(ModuleLock::Count(), 0);
}

TEST(COrvWmiDispatch, NamesMapToIdsWithoutCase) {
  Machine machine(true, false);
  auto object = machine.Create();
  struct Case {
    const char* name;
    HRESULT hr;
    DISPID id;
  };
  for (const Case& c : {Case{"Int15", S_OK, 1}, Case{"iNT15", S_OK, 1}, Case{"NEWINT15", S_OK, 2},
                        Case{"Int16", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN}}) {
    std::string names[] = {c.name};
    // Starts at a value that is no valid answer, so the unknown name must actively write
    // DISPID_UNKNOWN.
    DISPID ids[1] = {99};
    EXPECT_EQ(object->GetIDsOfNames(names, ids), c.hr) << c.name;
    EXPECT_EQ(ids[0], c.id) << c.name;
  }
}

TEST(COrvWmiDispatch, InvokeChecksCountsAndWritesBackReferences) {
  Machine machine(true, true);
  auto object = machine.Create();
  std::uint32_t ax = 0x9611, bx = 0x2B, cflag = 99;
  // A signed reference among unsigned ones: -1 has to go out and come back with its bits
  // unchanged.
  std::int32_t dx = -1;
  // An argument passed by value is accepted as well; its result simply has nowhere to go.
  Variant cxByValue = Variant::UInt(0x20);
  // COM order: the last parameter first.
  std::vector<Variant> args = {Variant::RefUInt(&cflag), Variant::RefInt(&dx), cxByValue,
                               Variant::RefUInt(&bx), Variant::RefUInt(&ax)};
  DispParams params{args};
  EXPECT_EQ(object->Invoke(DISPID_INT15, DISPATCH_METHOD, params, nullptr, nullptr), S_OK);
  EXPECT_EQ(cflag, 7u);
  EXPECT_EQ(dx, -1);
  EXPECT_EQ(ax, 0x9611u);

  // Dropping the first element takes away the last parameter, the flag, and leaves four arguments
  // where Int15 needs five.
  DispParams tooFew{std::span(args).subspan(1)};
  EXPECT_EQ(object->Invoke(DISPID_INT15, DISPATCH_METHOD, tooFew, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  // The same five arguments are too few for NewInt15, which takes seven.
  EXPECT_EQ(object->Invoke(DISPID_NEWINT15, DISPATCH_METHOD, params, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  // The second field counts named arguments; a single one is refused even though the total is
  // right.
  DispParams named{args, 1};
  EXPECT_EQ(object->Invoke(DISPID_INT15, DISPATCH_METHOD, named, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  std::vector<Variant> badText = args;
  // Index 4 is the first parameter, ax, because the arguments stand in reverse.
  badText[4] = Variant::Text("not a number");
  DispParams bad{badText};
  std::uint32_t argError = 0;
  EXPECT_EQ(object->Invoke(DISPID_INT15, DISPATCH_METHOD, bad, nullptr, &argError),
            DISP_E_TYPEMISMATCH);
  // The reported position is the index in the reversed argument array: 4 for ax, not 0.
  EXPECT_EQ(argError, 4u);
}

TEST(COrvWmiDispatch, TypeAndClassInformation) {
  Machine machine(false, false);
  auto object = machine.Create();
  ComPtr<ITypeInfo> info;
  // There is one type description, at index 0; other indexes are refused.
  EXPECT_EQ(object->GetTypeInfo(1, info), DISP_E_BADINDEX);
  ASSERT_EQ(object->GetTypeInfo(0, info), S_OK);
  std::string name, help;
  // MEMBERID_NIL asks about the type itself, while a dispatch id, such as 2 below, asks about one
  // method.
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &help), S_OK);
  EXPECT_EQ(help, "IOrvWmi Interface");
  ASSERT_EQ(info->GetDocumentation(2, &name, &help), S_OK);
  EXPECT_EQ(name + "/" + help, "NewInt15/method NewInt15");

  ComPtr<IProvideClassInfo> classInfo;
  ASSERT_EQ(QueryInterfaceAs(object.Get(), classInfo), S_OK);
  // This puts the class description into the variable that held the interface description, so the
  // same query now gives a different help text.
  ASSERT_EQ(classInfo->GetClassInfo(info), S_OK);
  ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &help), S_OK);
  EXPECT_EQ(help, "OrvWmi Class");
  // The class id must be the one that registration writes under CLSID, or clients would find
  // another class than the object describes.
  EXPECT_EQ(info->Description().guid, GuidOf("{19CC539C-BC2A-40CA-8054-9EAE430B4851}"));
}

}  // namespace
}  // namespace orv

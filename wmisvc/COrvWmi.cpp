/*
 * Exposes two BIOS register calls as a COM automation object and carries them out as WMI method
 * calls. CreateInstance connects to the WMI namespace and prepares one input object for each of
 * two WMI classes. A scripting call goes from Invoke through InvokeOrvWmi, which unpacks the
 * variants, to Int15 or NewInt15; these choose the input object and let Execute send the registers
 * and read them back. The input objects are reused from call to call, so lock_ is held while one
 * is filled and sent.
 */
#include "wmisvc/COrvWmi.h"

#include <array>

#include "platform/debug/Debug.h"

namespace orv {

// The last number of each method entry is the argument count that InvokeOrvWmi insists on; change
// both together. GetTypeInfo and GetIDsOfNames both work from this description.
TypeDescription OrvWmiInterfaceDescription() {
  return {orvwmi::kIid,
          orvwmi::kInterfaceName,
          orvwmi::kInterfaceHelp,
          TypeKind::Dispatch,
          {{DISPID_INT15, "Int15", "method Int15", 5},
           {DISPID_NEWINT15, "NewInt15", "method NewInt15", 7}}};
}

// Copies the variants into plain registers, makes the call, and copies the registers back. The
// invocation flags are ignored, and an unknown id is reported before the arguments are looked at.
HRESULT InvokeOrvWmi(IOrvWmi& target, DISPID id, std::uint16_t /*flags*/, DispParams& params,
                     Variant* result, std::uint32_t* argError) {
  std::size_t expected = 0;
  if (id == DISPID_INT15) {
    expected = 5;
  } else if (id == DISPID_NEWINT15) {
    expected = 7;
  } else {
    return DISP_E_MEMBERNOTFOUND;
  }
  if (params.namedArgs != 0) return DISP_E_NONAMEDARGS;
  if (params.args.size() != expected) return DISP_E_BADPARAMCOUNT;
  // args[0] is the last parameter (cflag), which is only written.
  std::array<DWORD, 7> registers{};
  // Automation passes arguments last to first, so register i sits at expected - 1 - i: for Int15,
  // ax comes from args[4] and cflag from args[0].
  for (std::size_t i = 0; i < expected; ++i) {
    Variant& arg = params.args[expected - 1 - i];
    auto value = VariantToUInt32(arg);
    const bool outOnly = i == expected - 1;
    // A by-reference cflag may arrive without a usable number and then starts as 0; any other
    // argument must convert. The reported index is the position in args, so a bad bx in Int15
    // gives 3.
    if (!value && !(outOnly && (arg.vt & VT_BYREF))) {
      if (argError) *argError = static_cast<std::uint32_t>(expected - 1 - i);
      return DISP_E_TYPEMISMATCH;
    }
    registers[i] = value.value_or(0);
  }
  const HRESULT hr =
      id == DISPID_INT15
          ? target.Int15(&registers[0], &registers[1], &registers[2], &registers[3], &registers[4])
          : target.NewInt15(&registers[0], &registers[1], &registers[2], &registers[3],
                            &registers[4], &registers[5], &registers[6]);
  // Runs even when the call failed; registers the call did not change then carry their input
  // values back.
  for (std::size_t i = 0; i < expected; ++i) {
    VariantStoreUInt32(params.args[expected - 1 - i], registers[i]);
  }
  // The method's return value is its HRESULT, so a script can see S_FALSE as 1.
  if (result) *result = Variant::Int(hr);
  return hr;
}

TypeDescription OrvWmiClassDescription() {
  return {orvwmi::kClsid, orvwmi::kCoClassName, orvwmi::kCoClassHelp, TypeKind::CoClass, {}};
}

// Each object holds one module lock for its lifetime; the destructor gives it back.
COrvWmi::COrvWmi() { ModuleLock::Lock(); }

COrvWmi::~COrvWmi() {
  // The input objects came from the connection, so they go before it. Unlock is last, so that
  // everything the object owned is released while the module is still held.
  sixRegisterInput_.reset();
  fourRegisterInput_.reset();
  services_.reset();
  ModuleLock::Unlock();
}

HRESULT COrvWmi::CreateInstance(WmiLocator* locator, const Guid& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // This pointer owns the object while it is set up, so each early return below destroys it.
  ComPtr<COrvWmi> instance = RefCounted<COrvWmi>::Create();
  if (!locator) return REGDB_E_CLASSNOTREG;
  HRESULT hr = locator->ConnectServer(orvwmi::kNamespace, instance->services_);
  if (Failed(hr)) return hr;
  if (!instance->services_) return WBEM_E_FAILED;
  // A missing class or method leaves its input null; the object still works.
  hr = instance->PrepareMethodInput(orvwmi::kClassDW, instance->fourRegisterInput_);
  if (Failed(hr)) DebugLine("orv.wmisvc", "OrvButtonMethodDW not usable");
  hr = instance->PrepareMethodInput(orvwmi::kClassDWSi, instance->sixRegisterInput_);
  if (Failed(hr)) DebugLine("orv.wmisvc", "OrvButtonMethodDWSi not usable");
  // QueryInterface adds the caller's reference, and the local one goes on return. With an
  // unsupported iid only the local one existed, and the object is destroyed.
  return instance->QueryInterface(iid, object);
}

// Goes from the class definition to the input signature of its method, then spawns an instance of
// that signature to hold the values. The first failing step returns its code, with the input not
// yet set.
HRESULT COrvWmi::PrepareMethodInput(const char* className, std::unique_ptr<WmiObject>& input) {
  std::unique_ptr<WmiObject> definition;
  HRESULT hr = services_->GetObject(className, definition);
  if (Failed(hr)) return hr;
  std::unique_ptr<WmiObject> signature;
  hr = definition->GetMethod(orvwmi::kMethodExecInt, &signature, nullptr);
  if (Failed(hr)) return hr;
  return signature->SpawnInstance(input);
}

// IUnknown must give the same pointer on each request, as COM compares objects by it; here it
// shares the IOrvWmi one. The casts matter because each base may lie at a different address and
// void* forgets which was meant.
HRESULT COrvWmi::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IUnknown::kIid || iid == IDispatch::kIid || iid == IOrvWmi::kIid) {
    *object = static_cast<IOrvWmi*>(this);
  } else if (iid == IProvideClassInfo::kIid) {
    *object = static_cast<IProvideClassInfo*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT COrvWmi::GetTypeInfoCount(std::uint32_t& count) {
  count = 1;
  return S_OK;
}

HRESULT COrvWmi::GetTypeInfo(std::uint32_t index, ComPtr<ITypeInfo>& typeInfo) {
  // GetTypeInfoCount reports one description, so 0 is the only valid index.
  if (index != 0) return DISP_E_BADINDEX;
  typeInfo = MakeTypeInfo(OrvWmiInterfaceDescription());
  return S_OK;
}

HRESULT COrvWmi::GetIDsOfNames(std::span<const std::string> names, std::span<DISPID> ids) {
  return MakeTypeInfo(OrvWmiInterfaceDescription())->GetIDsOfNames(names, ids);
}

HRESULT COrvWmi::GetClassInfo(ComPtr<ITypeInfo>& typeInfo) {
  typeInfo = MakeTypeInfo(OrvWmiClassDescription());
  return S_OK;
}

HRESULT COrvWmi::Invoke(DISPID id, std::uint16_t flags, DispParams& params, Variant* result,
                        std::uint32_t* argError) {
  return InvokeOrvWmi(*this, id, flags, params, result, argError);
}

namespace {

// Reads an output property as the 32-bit integer it holds.
HRESULT ReadRegister(const WmiObject& out, const char* name, DWORD* target) {
  WmiValue value;
  HRESULT hr = out.Get(name, value);
  if (Failed(hr)) return hr;
  auto number = WmiValueAsInt32(value);
  // The target is written only after a successful conversion, so a failed read leaves the caller's
  // register alone.
  if (!number) return WBEM_E_TYPE_MISMATCH;
  *target = static_cast<DWORD>(*number);
  return S_OK;
}

}  // namespace

// Names and pointers are paired by index, so each name list must be as long as its pointer list
// and in the same order.
HRESULT COrvWmi::Execute(const char* objectPath, WmiObject& input,
                         std::span<const char* const> inNames, std::span<DWORD* const> in,
                         std::span<const char* const> outNames, std::span<DWORD* const> out) {
  // Registers travel as signed 32-bit values with the same bits.
  for (std::size_t i = 0; i < inNames.size(); ++i) {
    // 0xFFFFFFFF goes out as -1, and ReadRegister turns -1 back into 0xFFFFFFFF. Each call sets
    // every input name, so no value from an earlier call is sent again.
    HRESULT hr = input.Put(inNames[i], static_cast<std::int32_t>(*in[i]));
    if (Failed(hr)) return hr;
  }
  std::unique_ptr<WmiObject> outParameters;
  HRESULT hr = services_->ExecMethod(objectPath, orvwmi::kMethodExecInt, &input, outParameters);
  if (Failed(hr)) return hr;
  // A call can succeed without returning an output object, and there would be nothing to read.
  if (!outParameters) return WBEM_E_FAILED;
  // Inputs were all sent before this point, so the same variables can serve as outputs.
  for (std::size_t i = 0; i < outNames.size(); ++i) {
    hr = ReadRegister(*outParameters, outNames[i], out[i]);
    if (Failed(hr)) return hr;
  }
  return S_OK;
}

HRESULT COrvWmi::Int15(DWORD* ax, DWORD* bx, DWORD* cx, DWORD* dx, DWORD* cflag) {
  std::lock_guard lock(lock_);
  if (!ax || !bx || !cx || !dx || !cflag) return E_POINTER;
  // The four-register class is preferred. Without it the six-register one does the same job with
  // si and di sent as 0, and what comes back in those two is dropped.
  if (fourRegisterInput_) {
    static constexpr const char* kIn[] = {"InEAX", "InEBX", "InECX", "InEDX"};
    static constexpr const char* kOut[] = {"OutEAX", "OutEBX", "OutECX", "OutEDX", "CFlag"};
    DWORD* const in[] = {ax, bx, cx, dx};
    DWORD* const out[] = {ax, bx, cx, dx, cflag};
    return Execute(orvwmi::kPathDW, *fourRegisterInput_, kIn, in, kOut, out);
  }
  if (sixRegisterInput_) {
    DWORD si = 0;
    DWORD di = 0;
    // NewInt15 takes lock_ again on this thread, which only a recursive mutex allows.
    return NewInt15(ax, bx, cx, dx, &si, &di, cflag);
  }
  // Neither class was usable. S_FALSE is a success code, so callers have to compare with S_OK to
  // know that the registers were really exchanged.
  return S_FALSE;
}

HRESULT COrvWmi::NewInt15(DWORD* ax, DWORD* bx, DWORD* cx, DWORD* dx, DWORD* si, DWORD* di,
                          DWORD* cflag) {
  std::lock_guard lock(lock_);
  if (!ax || !bx || !cx || !dx || !si || !di || !cflag) return E_POINTER;
  // There is no fallback to the four-register class, which has no place for si and di.
  if (!sixRegisterInput_) return S_FALSE;
  static constexpr const char* kIn[] = {"InEAX", "InEBX", "InECX", "InEDX", "InESI", "InEDI"};
  static constexpr const char* kOut[] = {"OutEAX", "OutEBX", "OutECX", "OutEDX",
                                         "OutESI", "OutEDI", "CFlag"};
  DWORD* const in[] = {ax, bx, cx, dx, si, di};
  DWORD* const out[] = {ax, bx, cx, dx, si, di, cflag};
  return Execute(orvwmi::kPathDWSi, *sixRegisterInput_, kIn, in, kOut, out);
}

}  // namespace orv

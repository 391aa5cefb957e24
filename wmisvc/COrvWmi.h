#pragma once
// The BIOS-call object: turns register values into a call of the BIOS's WMI
// method "ExecINT" of "OrvButtonMethodDW" (four registers) or
// "OrvButtonMethodDWSi" (six registers) and hands back what the BIOS
// returned. Calls are serialised by the object's lock.
#include <memory>
#include <mutex>

#include "platform/wmi/Wmi.h"
#include "wmisvc/IOrvWmi.h"

namespace orv {

class COrvWmi final : public IOrvWmi, public IProvideClassInfo, public RefCounted<COrvWmi> {
 public:
  // Connects to the BIOS's namespace and prepares the two method inputs.
  // Fails only when the locator is missing or the connection fails; missing
  // method classes leave the object working with S_FALSE answers.
  static HRESULT CreateInstance(WmiLocator* locator, const Guid& iid, void** object);

  HRESULT QueryInterface(const Guid& iid, void** object) override;
  std::uint32_t AddRef() override { return AddRefImpl(); }
  std::uint32_t Release() override { return ReleaseImpl(); }

  HRESULT GetTypeInfoCount(std::uint32_t& count) override;
  HRESULT GetTypeInfo(std::uint32_t index, ComPtr<ITypeInfo>& typeInfo) override;
  HRESULT GetIDsOfNames(std::span<const std::string> names, std::span<DISPID> ids) override;
  HRESULT Invoke(DISPID id, std::uint16_t flags, DispParams& params, Variant* result,
                 std::uint32_t* argError) override;

  HRESULT GetClassInfo(ComPtr<ITypeInfo>& typeInfo) override;

  HRESULT Int15(DWORD* ax, DWORD* bx, DWORD* cx, DWORD* dx, DWORD* cflag) override;
  HRESULT NewInt15(DWORD* ax, DWORD* bx, DWORD* cx, DWORD* dx, DWORD* si, DWORD* di,
                   DWORD* cflag) override;

  // Which method inputs the creation prepared (for diagnostics and tests).
  bool HasFourRegisterInput() const { return fourRegisterInput_ != nullptr; }
  bool HasSixRegisterInput() const { return sixRegisterInput_ != nullptr; }

 private:
  friend class RefCounted<COrvWmi>;
  COrvWmi();
  ~COrvWmi();

  HRESULT PrepareMethodInput(const char* className, std::unique_ptr<WmiObject>& input);
  HRESULT Execute(const char* objectPath, WmiObject& input, std::span<const char* const> inNames,
                  std::span<DWORD* const> in, std::span<const char* const> outNames,
                  std::span<DWORD* const> out);

  std::recursive_mutex lock_;
  std::shared_ptr<WmiServices> services_;
  std::unique_ptr<WmiObject> fourRegisterInput_;
  std::unique_ptr<WmiObject> sixRegisterInput_;
};

}  // namespace orv

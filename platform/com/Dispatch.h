#pragma once
// The small automation layer the suite's objects offer: IDispatch with
// 32-bit integer arguments, type information and class information, and
// class factories.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Unknown.h"

namespace orv {

using DISPID = std::int32_t;
using MEMBERID = std::int32_t;
inline constexpr MEMBERID MEMBERID_NIL = -1;
inline constexpr DISPID DISPID_UNKNOWN = -1;

inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000B);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802B);

inline constexpr std::uint16_t DISPATCH_METHOD = 1;

enum VarType : std::uint16_t {
  VT_EMPTY = 0,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UI4 = 19,
  VT_INT = 22,
  VT_UINT = 23,
  VT_BYREF = 0x4000,
};

// A VARIANT of the kinds the suite passes. By-reference kinds point at the
// caller's storage, which the callee may write.
struct Variant {
  std::uint16_t vt = VT_EMPTY;
  std::int32_t i4 = 0;            // VT_I4, VT_INT
  std::uint32_t ui4 = 0;          // VT_UI4, VT_UINT
  bool boolean = false;           // VT_BOOL
  std::string text;               // VT_BSTR
  std::int32_t* pi4 = nullptr;    // VT_BYREF | VT_I4 / VT_INT
  std::uint32_t* pui4 = nullptr;  // VT_BYREF | VT_UI4 / VT_UINT
  Variant* pvar = nullptr;        // VT_BYREF | VT_VARIANT

  static Variant Int(std::int32_t value) {
    Variant v;
    v.vt = VT_I4;
    v.i4 = value;
    return v;
  }
  static Variant UInt(std::uint32_t value) {
    Variant v;
    v.vt = VT_UI4;
    v.ui4 = value;
    return v;
  }
  static Variant Text(std::string value) {
    Variant v;
    v.vt = VT_BSTR;
    v.text = std::move(value);
    return v;
  }
  static Variant RefUInt(std::uint32_t* value) {
    Variant v;
    v.vt = VT_BYREF | VT_UI4;
    v.pui4 = value;
    return v;
  }
  static Variant RefInt(std::int32_t* value) {
    Variant v;
    v.vt = VT_BYREF | VT_I4;
    v.pi4 = value;
    return v;
  }
};

// The 32-bit value an argument carries, or nullopt when it has no such value.
std::optional<std::uint32_t> VariantToUInt32(const Variant& value);
// Writes back into a by-reference argument; a by-value one is left alone.
void VariantStoreUInt32(Variant& value, std::uint32_t number);

// Arguments as COM orders them: args[0] is the last argument.
struct DispParams {
  std::span<Variant> args;
  std::size_t namedArgs = 0;
};

enum class TypeKind { Interface, Dispatch, CoClass };

struct TypeMember {
  MEMBERID id = MEMBERID_NIL;
  std::string name;
  std::string helpString;
  std::size_t parameterCount = 0;
};

// A description of one type: an interface or a class.
struct TypeDescription {
  Guid guid;
  std::string name;
  std::string helpString;
  TypeKind kind = TypeKind::Interface;
  std::vector<TypeMember> members;
};

class ITypeInfo : public IUnknown {
 public:
  static inline const Guid kIid = GuidOf("{00020401-0000-0000-C000-000000000046}");
  virtual const TypeDescription& Description() = 0;
  // MEMBERID_NIL gives the type's own name and help string.
  virtual HRESULT GetDocumentation(MEMBERID id, std::string* name, std::string* helpString) = 0;
  // Names compared without case, as automation does.
  virtual HRESULT GetIDsOfNames(std::span<const std::string> names, std::span<MEMBERID> ids) = 0;
};

// A type information object for a fixed description.
ComPtr<ITypeInfo> MakeTypeInfo(TypeDescription description);

class IDispatch : public IUnknown {
 public:
  static inline const Guid kIid = GuidOf("{00020400-0000-0000-C000-000000000046}");
  virtual HRESULT GetTypeInfoCount(std::uint32_t& count) = 0;
  virtual HRESULT GetTypeInfo(std::uint32_t index, ComPtr<ITypeInfo>& typeInfo) = 0;
  virtual HRESULT GetIDsOfNames(std::span<const std::string> names, std::span<DISPID> ids) = 0;
  // argError gets the index (in params.args) of a refused argument.
  virtual HRESULT Invoke(DISPID id, std::uint16_t flags, DispParams& params, Variant* result,
                         std::uint32_t* argError) = 0;
};

class IProvideClassInfo : public IUnknown {
 public:
  static inline const Guid kIid = GuidOf("{B196B283-BAB4-101A-B69C-00AA00341D07}");
  virtual HRESULT GetClassInfo(ComPtr<ITypeInfo>& typeInfo) = 0;
};

class IClassFactory : public IUnknown {
 public:
  static inline const Guid kIid = GuidOf("{00000001-0000-0000-C000-000000000046}");
  // `outer` non-null asks for aggregation, which the suite's classes refuse.
  virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;
};

}  // namespace orv

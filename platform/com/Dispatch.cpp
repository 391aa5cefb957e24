/*
 * Reads and writes 32-bit numbers held in variants, and answers questions about a type from a
 * stored description. VariantToUInt32 accepts values and references, while VariantStoreUInt32
 * writes only through references, so a by-value argument is left unchanged. TypeInfo keeps its own
 * description, which its lookups search by member id or name; MakeTypeInfo is the way to obtain
 * one.
 */
#include "platform/com/Dispatch.h"

#include <cstdlib>

#include "platform/wmi/WmiObject.h"

namespace orv {

std::optional<std::uint32_t> VariantToUInt32(const Variant& value) {
  switch (value.vt) {
    case VT_I4:
    case VT_INT:
      // Keeps the bit pattern, so -1 reads as 0xFFFFFFFF.
      return static_cast<std::uint32_t>(value.i4);
    case VT_UI4:
    case VT_UINT:
      return value.ui4;
    case VT_BOOL:
      return value.boolean ? 0xFFFFFFFFu : 0u;
    case VT_BSTR: {
      if (value.text.empty()) return std::nullopt;
      char* end = nullptr;
      // Base 0 follows the prefix: "0x10" gives 16 and "010" gives 8.
      const long long number = std::strtoll(value.text.c_str(), &end, 0);
      // Trailing text is refused. The range spans signed and unsigned 32-bit values, so "-1" and
      // "4294967295" both give 0xFFFFFFFF; strtoll clamps larger numbers to 64-bit limits, which
      // fail this test too.
      if (*end != '\0' || number < INT32_MIN || number > UINT32_MAX) return std::nullopt;
      return static_cast<std::uint32_t>(number);
    }
    case VT_BYREF | VT_I4:
    case VT_BYREF | VT_INT:
      if (!value.pi4) return std::nullopt;
      return static_cast<std::uint32_t>(*value.pi4);
    case VT_BYREF | VT_UI4:
    case VT_BYREF | VT_UINT:
      if (!value.pui4) return std::nullopt;
      return *value.pui4;
    case VT_BYREF | VT_VARIANT:
      // Refusing a reference inside the inner variant limits the recursion to one level.
      if (!value.pvar || (value.pvar->vt & VT_BYREF)) return std::nullopt;
      return VariantToUInt32(*value.pvar);
    default:
      return std::nullopt;
  }
}

void VariantStoreUInt32(Variant& value, std::uint32_t number) {
  switch (value.vt) {
    case VT_BYREF | VT_I4:
    case VT_BYREF | VT_INT:
      if (value.pi4) *value.pi4 = static_cast<std::int32_t>(number);
      break;
    case VT_BYREF | VT_UI4:
    case VT_BYREF | VT_UINT:
      if (value.pui4) *value.pui4 = number;
      break;
    case VT_BYREF | VT_VARIANT:
      // An inner variant of another kind, even a reference, is replaced whole rather than
      // followed.
      if (!value.pvar) break;
      // The variant keeps its kind when it has a 32-bit one.
      if (value.pvar->vt == VT_I4 || value.pvar->vt == VT_INT) {
        value.pvar->i4 = static_cast<std::int32_t>(number);
      } else {
        *value.pvar = Variant::UInt(number);
      }
      break;
    default:
      break;
  }
}

namespace {

class TypeInfo final : public ITypeInfo, public RefCounted<TypeInfo> {
 public:
  explicit TypeInfo(TypeDescription description) : description_(std::move(description)) {}

  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IUnknown::kIid || iid == ITypeInfo::kIid) {
      *object = static_cast<ITypeInfo*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return AddRefImpl(); }
  std::uint32_t Release() override { return ReleaseImpl(); }

  const TypeDescription& Description() override { return description_; }

  HRESULT GetDocumentation(MEMBERID id, std::string* name, std::string* helpString) override {
    // MEMBERID_NIL asks about the type itself; either output may be null when the caller doesn't
    // want it.
    if (id == MEMBERID_NIL) {
      if (name) *name = description_.name;
      if (helpString) *helpString = description_.helpString;
      return S_OK;
    }
    for (const auto& member : description_.members) {
      if (member.id != id) continue;
      if (name) *name = member.name;
      if (helpString) *helpString = member.helpString;
      return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }

  HRESULT GetIDsOfNames(std::span<const std::string> names, std::span<MEMBERID> ids) override {
    if (names.size() != ids.size() || names.empty()) return E_INVALIDARG;
    HRESULT hr = S_OK;
    // Filled before the search, so unmatched names and all parameter names keep MEMBERID_NIL.
    for (auto& id : ids) id = MEMBERID_NIL;
    // Only the member name is looked up; parameter names are not known.
    for (const auto& member : description_.members) {
      if (EqualsNoCase(member.name, names[0])) ids[0] = member.id;
    }
    // With several names the call fails even if the member was found, but ids[0] still holds its
    // id.
    if (ids[0] == MEMBERID_NIL || names.size() > 1) hr = DISP_E_UNKNOWNNAME;
    return hr;
  }

 private:
  friend class RefCounted<TypeInfo>;
  ~TypeInfo() = default;
  TypeDescription description_;
};

}  // namespace

ComPtr<ITypeInfo> MakeTypeInfo(TypeDescription description) {
  return TypeInfo::Create(std::move(description));
}

}  // namespace orv

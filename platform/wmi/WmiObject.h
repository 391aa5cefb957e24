#pragma once
// A WMI object: a class definition, an instance or a parameter set
// ("__PARAMETERS"). Property and method names are compared without case, as
// WMI does. Values are a small variant of the types the suite's providers use.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/Win32Types.h"

namespace orv {

enum class CimType { Sint32, Uint32, String, Boolean };

// std::monostate is the empty (null) value.
using WmiValue = std::variant<std::monostate, std::int32_t, std::uint32_t, std::string, bool>;

std::string_view CimTypeName(CimType type);
std::optional<CimType> CimTypeFromName(std::string_view name);
// The value as a 32-bit integer with the same bits (signed and unsigned both
// qualify); nullopt for any other type or an empty value.
std::optional<std::int32_t> WmiValueAsInt32(const WmiValue& value);

class WmiObject {
 public:
  struct Property {
    std::string name;
    CimType type = CimType::Sint32;
    WmiValue value;
  };
  struct Method {
    std::string name;
    std::vector<Property> in;   // declared input parameters
    std::vector<Property> out;  // declared output parameters
  };

  WmiObject() = default;
  WmiObject(std::string className, std::vector<Property> properties,
            std::vector<Method> methods = {}, bool isEventClass = false);
  static constexpr std::string_view kParametersClass = "__PARAMETERS";

  const std::string& ClassName() const { return className_; }
  bool IsEventClass() const { return isEventClass_; }
  const std::vector<Property>& Properties() const { return properties_; }
  const std::vector<Method>& Methods() const { return methods_; }

  // WBEM_E_NOT_FOUND for an unknown property.
  HRESULT Get(std::string_view name, WmiValue& value) const;
  // Stores a value of the declared type; a 32-bit integer fits either 32-bit
  // type with the same bits, an empty value clears. WBEM_E_NOT_FOUND for an
  // unknown property, WBEM_E_TYPE_MISMATCH for a value of another kind.
  HRESULT Put(std::string_view name, const WmiValue& value);
  // The method's input and output signatures as "__PARAMETERS" objects
  // (either pointer may be null). WBEM_E_NOT_FOUND for an unknown method.
  HRESULT GetMethod(std::string_view name, std::unique_ptr<WmiObject>* in,
                    std::unique_ptr<WmiObject>* out) const;
  // A new instance of this class with every value empty.
  HRESULT SpawnInstance(std::unique_ptr<WmiObject>& instance) const;

 private:
  const Property* Find(std::string_view name) const;
  std::string className_;
  std::vector<Property> properties_;
  std::vector<Method> methods_;
  bool isEventClass_ = false;
};

bool EqualsNoCase(std::string_view a, std::string_view b);

// An object path "Class.Key=\"value\"" with the value's escapes (\\ and \")
// resolved. nullopt for a path of another form.
struct WmiObjectPath {
  std::string className;
  std::string keyName;
  std::string keyValue;
};
std::optional<WmiObjectPath> ParseWmiObjectPath(std::string_view path);

}  // namespace orv

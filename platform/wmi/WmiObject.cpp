/*
 * Keeps classes, instances and parameter sets as one kind of object, whose properties pair a
 * declared type with a value. Names are searched in order without regard to case, and Put sends
 * each value through Coerce before storing it. Instances and method signatures are handed out as
 * emptied copies, so filling one leaves the class definition unchanged. Object paths are parsed
 * apart from this, into plain strings.
 */
#include "platform/wmi/WmiObject.h"

#include <algorithm>
#include <cctype>

#include "platform/wmi/Wmi.h"

namespace orv {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view CimTypeName(CimType type) {
  switch (type) {
    case CimType::Sint32:
      return "sint32";
    case CimType::Uint32:
      return "uint32";
    case CimType::String:
      return "string";
    case CimType::Boolean:
      return "boolean";
  }
  return "sint32";
}

std::optional<CimType> CimTypeFromName(std::string_view name) {
  for (CimType type : {CimType::Sint32, CimType::Uint32, CimType::String, CimType::Boolean}) {
    if (EqualsNoCase(name, CimTypeName(type))) return type;
  }
  return std::nullopt;
}

std::optional<std::int32_t> WmiValueAsInt32(const WmiValue& value) {
  if (const auto* s = std::get_if<std::int32_t>(&value)) return *s;
  // 4294967295 becomes -1: the bits stay and only the reading changes.
  if (const auto* u = std::get_if<std::uint32_t>(&value)) return static_cast<std::int32_t>(*u);
  return std::nullopt;
}

namespace {

// The value converted to the declared type, or nullopt when it does not fit.
std::optional<WmiValue> Coerce(CimType type, const WmiValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return value;
  switch (type) {
    case CimType::Sint32:
      if (auto v = WmiValueAsInt32(value)) return WmiValue(*v);
      return std::nullopt;
    case CimType::Uint32:
      // Goes through the signed form, so -1 is stored as 4294967295; a boolean or a text is
      // refused, not converted.
      if (auto v = WmiValueAsInt32(value)) return WmiValue(static_cast<std::uint32_t>(*v));
      return std::nullopt;
    case CimType::String:
      if (std::holds_alternative<std::string>(value)) return value;
      return std::nullopt;
    case CimType::Boolean:
      if (std::holds_alternative<bool>(value)) return value;
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<WmiObject::Property> Emptied(std::vector<WmiObject::Property> properties) {
  for (auto& property : properties) property.value = std::monostate{};
  return properties;
}

}  // namespace

// Values are stored as given; only Put converts, so the caller has to pass values that match the
// declared types.
WmiObject::WmiObject(std::string className, std::vector<Property> properties,
                     std::vector<Method> methods, bool isEventClass)
    : className_(std::move(className)),
      properties_(std::move(properties)),
      methods_(std::move(methods)),
      isEventClass_(isEventClass) {}

// The first match wins when names repeat, and the pointer is good only while properties_ is left
// alone.
const WmiObject::Property* WmiObject::Find(std::string_view name) const {
  for (const auto& property : properties_) {
    if (EqualsNoCase(property.name, name)) return &property;
  }
  return nullptr;
}

HRESULT WmiObject::Get(std::string_view name, WmiValue& value) const {
  const Property* property = Find(name);
  if (!property) return WBEM_E_NOT_FOUND;
  value = property->value;
  return WBEM_S_NO_ERROR;
}

HRESULT WmiObject::Put(std::string_view name, const WmiValue& value) {
  auto* property = const_cast<Property*>(Find(name));
  if (!property) return WBEM_E_NOT_FOUND;
  auto coerced = Coerce(property->type, value);
  if (!coerced) return WBEM_E_TYPE_MISMATCH;
  property->value = std::move(*coerced);
  return WBEM_S_NO_ERROR;
}

HRESULT WmiObject::GetMethod(std::string_view name, std::unique_ptr<WmiObject>* in,
                             std::unique_ptr<WmiObject>* out) const {
  for (const auto& method : methods_) {
    if (!EqualsNoCase(method.name, name)) continue;
    if (in) *in = std::make_unique<WmiObject>(std::string(kParametersClass), Emptied(method.in));
    if (out) *out = std::make_unique<WmiObject>(std::string(kParametersClass), Emptied(method.out));
    return WBEM_S_NO_ERROR;
  }
  return WBEM_E_NOT_FOUND;
}

HRESULT WmiObject::SpawnInstance(std::unique_ptr<WmiObject>& instance) const {
  // Methods and the event flag go along, so the instance can still answer GetMethod.
  instance = std::make_unique<WmiObject>(className_, Emptied(properties_), methods_, isEventClass_);
  return WBEM_S_NO_ERROR;
}

std::optional<WmiObjectPath> ParseWmiObjectPath(std::string_view path) {
  const auto dot = path.find('.');
  const auto equals = path.find('=');
  // Only the first dot and the first equals sign count, so the value may hold both. In
  // Cls.InstanceName="A\\b" they are at 3 and 16, which gives a key name of 16 - 3 - 1 = 12
  // characters.
  if (dot == std::string_view::npos || equals == std::string_view::npos || equals < dot ||
      dot == 0) {
    return std::nullopt;
  }
  WmiObjectPath parsed;
  parsed.className = std::string(path.substr(0, dot));
  parsed.keyName = std::string(path.substr(dot + 1, equals - dot - 1));
  std::string_view rest = path.substr(equals + 1);
  // A lone quote mark would pass as both front and back, hence the length check.
  if (parsed.keyName.empty() || rest.size() < 2 || rest.front() != '"' || rest.back() != '"') {
    return std::nullopt;
  }
  rest = rest.substr(1, rest.size() - 2);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '\\') {
      // A lone backslash escapes nothing: such a path is malformed.
      if (i + 1 >= rest.size() || (rest[i + 1] != '\\' && rest[i + 1] != '"')) return std::nullopt;
      c = rest[++i];
    } else if (c == '"') {
      return std::nullopt;
    }
    parsed.keyValue.push_back(c);
  }
  return parsed;
}

}  // namespace orv

/*
 * Translates between WMI terms and their D-Bus form: namespaces to bus names, HRESULTs to error
 * texts and back, parameter objects to variant maps and class definitions to JSON. The functions
 * come in pairs that must stay in step, because one side of the bus writes what the other reads.
 * They keep no state of their own; DefaultBus reads the environment each time it is called.
 */
#include "platform/wmi/linux/WmiDbusProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace orv::wmidbus {

Bus DefaultBus() {
  const char* name = std::getenv("ORV_WMI_BUS");
  // An unset variable and a value that BusFromName does not know both end at the system bus.
  if (name) {
    if (auto bus = BusFromName(name)) return *bus;
  }
  return Bus::System;
}

std::optional<Bus> BusFromName(std::string_view name) {
  if (EqualsNoCase(name, "system")) return Bus::System;
  if (EqualsNoCase(name, "session")) return Bus::Session;
  return std::nullopt;
}

QDBusConnection Connect(Bus bus) {
  return bus == Bus::System ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
}

// Letters are lowered, digits kept and other characters turned into underscores, so the mapping
// cannot be reversed: "ROOT\\WMI" and "root/wmi" give the same bus name.
QString BusNameForNamespace(std::string_view namespacePath) {
  QString name = QStringLiteral("org.orvkeycenter.Wmi.");
  for (char c : namespacePath) {
    // The casts to unsigned char are required, as std::isalnum and std::tolower are undefined for
    // negative char values.
    name += std::isalnum(static_cast<unsigned char>(c))
                ? QChar(static_cast<char>(std::tolower(static_cast<unsigned char>(c))))
                : QChar('_');
  }
  return name;
}

QString ErrorText(HRESULT hr, std::string_view what) {
  // The cast to unsigned keeps a failure code from being printed with a minus sign. The code is
  // padded to eight digits and ends at the first space, which is where HResultOfError cuts it off:
  // "0x80041002 no such class".
  QString text = QStringLiteral("0x%1").arg(static_cast<std::uint32_t>(hr), 8, 16, QChar('0'));
  if (!what.empty()) text += QStringLiteral(" ") + QString::fromUtf8(what.data(), what.size());
  return text;
}

HRESULT HResultOfError(std::string_view name, std::string_view message) {
  if (name == kErrorName) {
    // For "0x80041002 no such class" this takes "0x80041002". With no space in the message, find
    // returns npos and the whole text is the code.
    std::string_view code = message.substr(0, message.find(' '));
    // std::from_chars does not accept a "0x" prefix, even in base 16.
    if (code.substr(0, 2) == "0x") code.remove_prefix(2);
    std::uint32_t value = 0;
    const auto [end, failure] = std::from_chars(code.data(), code.data() + code.size(), value, 16);
    // The whole code must be hexadecimal and must be negative as an HRESULT. An error reply that
    // carries "0x00000000" therefore becomes WBEM_E_PROVIDER_FAILURE and never looks like success
    // to the client.
    if (!code.empty() && failure == std::errc() && end == code.data() + code.size() &&
        static_cast<HRESULT>(value) < 0) {
      return static_cast<HRESULT>(value);
    }
    return WBEM_E_PROVIDER_FAILURE;
  }
  constexpr std::string_view kBusErrors = "org.freedesktop.DBus.Error.";
  if (name.substr(0, kBusErrors.size()) != kBusErrors) return WBEM_E_PROVIDER_FAILURE;
  const std::string_view kind = name.substr(kBusErrors.size());
  // The bus reports this when nobody owns the called name, that is, when no provider runs for the
  // namespace.
  if (kind == "ServiceUnknown") return WBEM_E_PROVIDER_NOT_FOUND;
  if (kind == "AccessDenied") return WBEM_E_ACCESS_DENIED;
  if (kind == "NoMemory") return WBEM_E_OUT_OF_MEMORY;
  if (kind == "InvalidArgs" || kind == "InvalidSignature" || kind == "UnknownMethod" ||
      kind == "UnknownObject" || kind == "UnknownInterface") {
    return WBEM_E_INVALID_PARAMETER;
  }
  // No reply, disconnection, time-out: the provider failed the call.
  return WBEM_E_PROVIDER_FAILURE;
}

HRESULT HResultOf(const QDBusError& error) {
  return HResultOfError(error.name().toStdString(), error.message().toStdString());
}

// Each value keeps its exact D-Bus type, int as "i" and uint as "u", because ParametersFromDbus
// derives the CIM type from it. A property without a value adds no entry, so the receiver cannot
// tell it from one that was never there.
QVariantMap ToDbus(const WmiObject& parameters) {
  QVariantMap map;
  for (const auto& property : parameters.Properties()) {
    const QString name = QString::fromStdString(property.name);
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::int32_t>) {
            map.insert(name, QVariant::fromValue<int>(value));
          } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            map.insert(name, QVariant::fromValue<uint>(value));
          } else if constexpr (std::is_same_v<T, std::string>) {
            map.insert(name, QString::fromStdString(value));
          } else if constexpr (std::is_same_v<T, bool>) {
            map.insert(name, value);
          }
        },
        property.value);
  }
  return map;
}

WmiObject ParametersFromDbus(const QVariantMap& values) {
  std::vector<WmiObject::Property> properties;
  // QVariantMap is sorted by key, so the properties come out in order of name, not in the order
  // the sender's object had them.
  for (auto it = values.begin(); it != values.end(); ++it) {
    WmiObject::Property property;
    property.name = it.key().toStdString();
    const QVariant& value = it.value();
    switch (value.metaType().id()) {
      case QMetaType::Int:
        property.type = CimType::Sint32;
        property.value = static_cast<std::int32_t>(value.toInt());
        break;
      case QMetaType::UInt:
        property.type = CimType::Uint32;
        property.value = static_cast<std::uint32_t>(value.toUInt());
        break;
      case QMetaType::Bool:
        property.type = CimType::Boolean;
        property.value = value.toBool();
        break;
      default:
        property.type = CimType::String;
        property.value = value.toString().toStdString();
        break;
    }
    properties.push_back(std::move(property));
  }
  return WmiObject(std::string(WmiObject::kParametersClass), std::move(properties));
}

namespace {

// Only names and types are written: a class definition describes its properties, and any values
// they hold are dropped.
QJsonArray PropertiesToJson(const std::vector<WmiObject::Property>& properties) {
  QJsonArray array;
  for (const auto& property : properties) {
    array.append(QJsonObject{
        {"name", QString::fromStdString(property.name)},
        {"type", QString::fromUtf8(CimTypeName(property.type).data(),
                                   static_cast<int>(CimTypeName(property.type).size()))}});
  }
  return array;
}

std::optional<std::vector<WmiObject::Property>> PropertiesFromJson(const QJsonValue& value) {
  // A key that is absent is not an array either, so a definition without the list is refused,
  // while an empty list is accepted.
  if (!value.isArray()) return std::nullopt;
  std::vector<WmiObject::Property> properties;
  for (const QJsonValue& entry : value.toArray()) {
    // An entry that is not an object converts to an empty one and is then refused for its empty
    // name. One bad entry rejects the whole list.
    const QJsonObject object = entry.toObject();
    const std::string name = object.value("name").toString().toStdString();
    auto type = CimTypeFromName(object.value("type").toString().toStdString());
    if (name.empty() || !type) return std::nullopt;
    properties.push_back({name, *type, std::monostate{}});
  }
  return properties;
}

}  // namespace

// The keys written here are the ones ClassFromJson looks up, so a renamed key must change in both.
// Compact output keeps line breaks and indentation out of the reply.
QString ClassToJson(const WmiObject& definition) {
  QJsonArray methods;
  for (const auto& method : definition.Methods()) {
    methods.append(QJsonObject{{"name", QString::fromStdString(method.name)},
                               {"in", PropertiesToJson(method.in)},
                               {"out", PropertiesToJson(method.out)}});
  }
  QJsonObject object{{"class", QString::fromStdString(definition.ClassName())},
                     {"event", definition.IsEventClass()},
                     {"properties", PropertiesToJson(definition.Properties())},
                     {"methods", methods}};
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<WmiObject> ClassFromJson(const QString& json) {
  const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
  if (!document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  const std::string className = object.value("class").toString().toStdString();
  auto properties = PropertiesFromJson(object.value("properties"));
  // The definition is taken whole or not at all: no name, a bad property list or no method array
  // gives nullopt, and so does a bad method below.
  if (className.empty() || !properties || !object.value("methods").isArray()) return std::nullopt;
  std::vector<WmiObject::Method> methods;
  for (const QJsonValue& entry : object.value("methods").toArray()) {
    const QJsonObject method = entry.toObject();
    auto in = PropertiesFromJson(method.value("in"));
    auto out = PropertiesFromJson(method.value("out"));
    const std::string name = method.value("name").toString().toStdString();
    if (name.empty() || !in || !out) return std::nullopt;
    methods.push_back({name, std::move(*in), std::move(*out)});
  }
  // Only "event" is optional: if it is absent or not a boolean, toBool gives false and the class
  // counts as an ordinary one.
  return WmiObject(className, std::move(*properties), std::move(methods),
                   object.value("event").toBool());
}

}  // namespace orv::wmidbus

#pragma once
// How a WMI namespace is served on D-Bus. A provider process owns the name
// "org.orvkeycenter.Wmi.<namespace in lower case, '\\' as '_'>" and exports,
// at kObjectPath with kInterface:
//   GetClass(s className) -> s          the class definition as JSON
//   ExecMethod(s objectPath, s method, a{sv} in) -> a{sv} out
//   signal Event(s className, a{sv} properties)
// Failures are the D-Bus error kErrorName whose message starts with the
// HRESULT in hexadecimal ("0x80041002 ...").
#include <QDBusConnection>
#include <QDBusError>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <string_view>

#include "platform/wmi/Wmi.h"

namespace orv::wmidbus {

inline constexpr const char* kObjectPath = "/org/orvkeycenter/Wmi";
inline constexpr const char* kInterface = "org.orvkeycenter.Wmi.Provider";
inline constexpr const char* kErrorName = "org.orvkeycenter.Wmi.Error";

enum class Bus { System, Session };

// ORV_WMI_BUS=session selects the session bus; the system bus otherwise.
Bus DefaultBus();
std::optional<Bus> BusFromName(std::string_view name);
QDBusConnection Connect(Bus bus);

// "ROOT\\WMI" -> "org.orvkeycenter.Wmi.root_wmi".
QString BusNameForNamespace(std::string_view namespacePath);

QString ErrorText(HRESULT hr, std::string_view what = {});
// The HRESULT a WMI client reports for the D-Bus error `name` with `message`.
HRESULT HResultOfError(std::string_view name, std::string_view message);
HRESULT HResultOf(const QDBusError& error);

QVariantMap ToDbus(const WmiObject& parameters);
// A "__PARAMETERS" object with one property per entry, typed by its value;
// values of other kinds become text.
WmiObject ParametersFromDbus(const QVariantMap& values);

QString ClassToJson(const WmiObject& definition);
std::optional<WmiObject> ClassFromJson(const QString& json);

}  // namespace orv::wmidbus

#pragma once
// Identity of the BIOS-call service and its class: names, identifiers and
// the texts of its registration and type library.
#include "platform/com/Guid.h"

namespace orv::orvwmi {

inline constexpr const char* kServiceName = "OrvWmiSvc";
inline constexpr const char* kAppIdText = "{CD5E070C-865F-4F03-B695-B78AF95F9A98}";
inline constexpr const char* kClsidText = "{19CC539C-BC2A-40CA-8054-9EAE430B4851}";
inline constexpr const char* kIidText = "{6F934DD2-BF93-4420-ACB6-D8290BF25A82}";
// The type library shares its identifier with the AppID.
inline constexpr const char* kLibIdText = kAppIdText;
inline const Guid kAppId = GuidOf(kAppIdText);
inline const Guid kClsid = GuidOf(kClsidText);
inline const Guid kIid = GuidOf(kIidText);
inline const Guid kLibId = GuidOf(kLibIdText);

inline constexpr const char* kProgId = "OrvWmiSvc.OrvWmi.1";
inline constexpr const char* kVersionIndependentProgId = "OrvWmiSvc.OrvWmi";
inline constexpr const char* kClassDescription = "COrvWmi Object";
inline constexpr const char* kModuleName = "OrvWmiSvc.EXE";

inline constexpr const char* kLibraryName = "OrvWmiSvc";
inline constexpr const char* kLibraryHelp = "OrvWmiSvc 1.0 Type Library";
inline constexpr const char* kCoClassName = "OrvWmi";
inline constexpr const char* kCoClassHelp = "OrvWmi Class";
inline constexpr const char* kInterfaceName = "IOrvWmi";
inline constexpr const char* kInterfaceHelp = "IOrvWmi Interface";

// The BIOS's WMI namespace, classes, method and instances.
inline constexpr const char* kNamespace = "\\\\.\\ROOT\\WMI";
inline constexpr const char* kClassDW = "OrvButtonMethodDW";
inline constexpr const char* kClassDWSi = "OrvButtonMethodDWSi";
inline constexpr const char* kMethodExecInt = "ExecINT";
inline constexpr const char* kPathDW = "OrvButtonMethodDW.InstanceName=\"ACPI\\\\pnp0c14\\\\0_0\"";
inline constexpr const char* kPathDWSi =
    "OrvButtonMethodDWSi.InstanceName=\"ACPI\\\\pnp0c14\\\\0_0\"";
inline constexpr const char* kInstanceName = "ACPI\\pnp0c14\\0_0";
inline constexpr const char* kEventClass = "OrvButtonEvent";
inline constexpr const char* kEventParam = "Param";

}  // namespace orv::orvwmi

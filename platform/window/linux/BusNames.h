#pragma once
// Names under which windows appear on the session bus.
#include <optional>
#include <string>
#include <string_view>

#include "common/Win32Types.h"

namespace orv {

inline constexpr const char* kWindowObjectPath = "/org/orvkeycenter/Window";
inline constexpr const char* kWindowInterface = "org.orvkeycenter.Window";
inline constexpr std::string_view kWindowNamePrefix = "org.orvkeycenter.Window.";
inline constexpr std::string_view kHandleNamePrefix = "org.orvkeycenter.Hwnd.h";

// "org.orvkeycenter.Window.<class>": the class in lower case, every byte that
// a bus name element cannot hold (and '_' itself, and a leading digit) written
// as "_xx". An over-long class keeps its start and gains a hash, so every
// class maps to one valid bus name.
std::string WindowBusName(std::string_view className);

// "org.orvkeycenter.Hwnd.h<hex>", owned by the window with that handle.
std::string HandleBusName(HWND hwnd);
std::optional<HWND> HandleFromBusName(std::string_view busName);

}  // namespace orv

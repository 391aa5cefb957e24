/*
 * Reads a registration command line, finds the library file it names, and calls that library's
 * register or unregister function. Parsing never fails outright: it records an error text and sets
 * the usage flag, which the caller must check before running the request. Running resolves the
 * name to a file, loads it, looks up the entry point and calls it, and each step that can fail has
 * its own exit code and message. The library stays loaded until the outcome has been built.
 */
#include "tools/regsvr32/RegSvr32Command.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace orv {
namespace {

using RegisterFn = HRESULT (*)();

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The cast to unsigned keeps the bits of a negative code, so E_FAIL prints as 0x80004005. That is
// ten characters and the terminator, which fits the buffer.
std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(hr));
  return text;
}

// dlopen closes the library when this goes.
struct LoadedLibrary {
  // Do not copy this struct: each copy would call dlclose on the same handle.
  void* handle = nullptr;
  ~LoadedLibrary() {
    if (handle) dlclose(handle);
  }
};

// "-x" is always a switch; "/x" only while it cannot be a path, so absolute
// paths name libraries.
bool IsSwitch(std::string_view argument) {
  // "/u" and "/help" are switches, "/a.so" and "/opt/x" are libraries. A lone "/" or "-" is not a
  // switch either. A library whose name starts with '-' has to be written with a folder, as in
  // "./-x.so".
  if (argument.size() < 2) return false;
  if (argument[0] == '-') return true;
  return argument[0] == '/' && argument.size() <= 5 &&
         argument.find_first_of("/.", 1) == std::string_view::npos;
}

}  // namespace

std::string RegSvr32Usage() {
  return "Usage: RegSvr32 [/u] [/s] dllname\n"
         "/u - Unregister server\n"
         "/s - Silent; display no message boxes";
}

RegSvr32Request ParseRegSvr32Arguments(std::span<const std::string> arguments) {
  RegSvr32Request request;
  for (const std::string& argument : arguments) {
    if (IsSwitch(argument)) {
      const std::string option = Lower(std::string_view(argument).substr(1));
      if (option == "s") {
        request.silent = true;
      } else if (option == "u") {
        request.unregister = true;
      } else if (option == "?" || option == "h" || option == "help") {
        request.usage = true;
      } else {
        // Reading goes on after an error, so a later /s still counts. With several errors the last
        // one is kept.
        request.error = "Unrecognized flag: " + argument;
      }
      continue;
    }
    if (!request.library.empty()) {
      request.error = "Only one library can be named: " + argument;
      continue;
    }
    request.library = argument;
  }
  if (request.error.empty() && request.library.empty() && !request.usage) {
    request.error = "No library was named.";
  }
  // Usage with an empty error means help was asked for; usage with an error means the line was
  // unusable.
  if (!request.error.empty()) request.usage = true;
  return request;
}

std::filesystem::path ResolveLibrary(std::string_view library,
                                     const std::filesystem::path& ownFolder) {
  std::string text(library);
  std::replace(text.begin(), text.end(), '\\', '/');
  std::filesystem::path path(text);
  // The added folder also matters to dlopen, which searches the system's library paths for a name
  // without a slash.
  if (text.find('/') == std::string::npos) path = ownFolder / path;
  // With an error_code, exists reports trouble by returning false instead of throwing.
  std::error_code error;
  if (std::filesystem::exists(path, error)) return path;
  const std::string name = path.filename().string();
  // "Foo.DLL" tries libFoo.so, then Foo.so. The size test rules out a bare ".dll", whose stem
  // would be empty.
  if (name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".dll") {
    const std::string stem = name.substr(0, name.size() - 4);
    for (const std::string& candidate : {"lib" + stem + ".so", stem + ".so"}) {
      const auto resolved = path.parent_path() / candidate;
      if (std::filesystem::exists(resolved, error)) return resolved;
    }
  }
  // Nothing was found, so the first path is returned and the load reports the failure.
  return path;
}

RegSvr32Outcome RunRegSvr32(const RegSvr32Request& request,
                            const std::filesystem::path& ownFolder) {
  const std::filesystem::path file = ResolveLibrary(request.library, ownFolder);
  const char* entry = request.unregister ? "DllUnregisterServer" : "DllRegisterServer";
  const std::string& name = request.library;
  LoadedLibrary library;
  // RTLD_NOW binds all functions at once, so an unresolved symbol fails here, with a reason, and
  // not in the middle of the call.
  library.handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library.handle) {
    // Read at once, since a later dl call can replace the text; dlerror may also return null.
    const char* why = dlerror();
    return {kRegSvr32LoadFailed,
            "The module \"" + name + "\" failed to load.\n\n" + (why ? why : "unknown reason")};
  }
  auto call = reinterpret_cast<RegisterFn>(dlsym(library.handle, entry));
  if (!call) {
    return {kRegSvr32NoEntryPoint, "The module \"" + name + "\" was loaded but the entry-point " +
                                       entry + " was not found."};
  }
  const HRESULT hr = call();
  if (Failed(hr)) {
    return {kRegSvr32CallFailed, "The module \"" + name + "\" was loaded but the call to " + entry +
                                     " failed with error code " + Hex(hr) + "."};
  }
  return {kRegSvr32Ok, std::string(entry) + " in " + name + " succeeded."};
}

}  // namespace orv
